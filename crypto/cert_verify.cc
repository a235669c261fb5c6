// Certificate verification: signature links, the single checks, chains and
// their trust anchors, and CRLs.
#include "crypto/cert_verify.h"

#include "base/bytes.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/der.h"
#include "crypto/der_span.h"
#include "crypto/rsa.h"

namespace {

using namespace der_span;

// X509_NameEquals takes its first iterator by mutable pointer, so a local copy is handed in and
// the caller's const name stays as it was.
bool NamesEqual(const NameIter& a, const NameIter& b) {
  NameIter copy = a;
  return X509_NameEquals(&copy, b.name, b.length) != 0;
}

// Compares names only and proves nothing about the signature; SelfSigned adds that proof where it
// matters.
bool SelfNamed(const Certificate* c) {
  return NamesEqual(c->issuer, c->subject);
}

// Names itself as issuer and its own key checks its signature.
bool SelfSigned(const Certificate* c) {
  // The cheap tests come first: the RSA operation runs only when the names agree and the algorithm
  // is known.
  return SelfNamed(c) && c->signature_algorithm != DER_ALG_UNKNOWN &&
         Crypt_RsaVerify(&c->public_key, c->signature_algorithm, c->tbs, uint32_t(c->tbs_length),
                         c->signature, uint32_t(c->signature_length));
}

// The same object is equal without reading it. Otherwise the lengths must agree first, so that the
// byte comparison stays inside both buffers.
bool SameCertificate(const Certificate* a, const Certificate* b) {
  return a == b ||
         (a->der_length == b->der_length && Mem_Compare(a->der, b->der, a->der_length) == 0);
}

// Without a time the answer is "outside", so a missing clock never passes as valid. Both ends are
// inclusive: a time equal to notBefore or notAfter is inside.
bool OutsidePeriod(const Certificate* c, const TimeValue* now) {
  return !now || X509_CompareTime(now, &c->not_before) < 0 ||
         X509_CompareTime(now, &c->not_after) > 0;
}

// MD2 and MD5 can be forged: a signature made with them proves nothing.
bool WeakDigest(uint32_t algorithm) {
  const uint32_t digest = algorithm & 0xFFFF;
  return digest == DER_ALG_MD2 || digest == DER_ALG_MD5;
}

// Reads n bytes from both sides without looking for a NUL, so the caller must have compared the
// lengths before.
bool SameText(const uint8_t* a, const char* b, int32_t n, bool fold) {
  for (int32_t i = 0; i < n; i++) {
    const uint8_t x = a[i], y = uint8_t(b[i]);
    if (fold ? kStrLowerCase[x] != kStrLowerCase[y] : x != y) return false;
  }
  return true;
}

// Meant for failing codes only: 0 would come out as a store error too. Where STORE_ERR_EMPTY from
// a find has its own meaning, callers test for it first.
uint32_t MemoryOrStore(int32_t rc) {
  return rc == STORE_ERR_NO_MEMORY ? X509_STATUS_NO_MEMORY : X509_STATUS_STORE_ERROR;
}

bool IsOpen(const StoreLinkSet* links) {
  return links && (links->flags & 1);
}

}  // namespace

// One refusing bit is enough: 0x4 (outside the period) alone gives 0, while 0x5 gives 1 because
// 0x1 (no anchor) is among the failures.
int X509_MustRefuse(uint32_t status) {
  return (status & X509_STATUS_FAILURES) != 0;
}

int X509_CompareTime(const TimeValue* a, const TimeValue* b) {
  // Milliseconds only break a tie between equal days, so {10, 500} is before {11, 0}. This order
  // holds as long as milliseconds stay below one day.
  if (a->days != b->days) return a->days < b->days ? -1 : 1;
  if (a->milliseconds != b->milliseconds) return a->milliseconds < b->milliseconds ? -1 : 1;
  return 0;
}

// ---- Single checks ----

uint32_t X509_CheckIssuer(const Certificate* cert, const Certificate* issuer, uint32_t flags) {
  // With no issuer there is no link to check; 0 then means "not checked", not "verified".
  if (!issuer) return 0;
  // A wrong name ends the check before any RSA work, so this finding comes without a word on the
  // signature.
  if (!NamesEqual(cert->issuer, issuer->subject)) return X509_STATUS_CHAIN;
  uint32_t status = 0;
  const uint32_t algorithm = cert->signature_algorithm;
  // A certificate checked against itself is an anchor or is refused as one:
  // trust never rests on that signature, so a weak digest is no finding there.
  if (algorithm == DER_ALG_UNKNOWN || (WeakDigest(algorithm) && !SameCertificate(cert, issuer)))
    status |= X509_STATUS_BAD_ALGORITHM;
  else if (!Crypt_RsaVerify(&issuer->public_key, algorithm, cert->tbs, uint32_t(cert->tbs_length),
                            cert->signature, uint32_t(cert->signature_length)))
    status |= X509_STATUS_BAD_SIGNATURE;
  // Catches two certificates that name each other as issuer. A self-named certificate checked
  // against itself would also meet this condition, so such calls pass flags of 0.
  if ((flags & X509_CHECK_MUTUAL_ISSUER) && NamesEqual(cert->subject, issuer->issuer))
    status |= X509_STATUS_CHAIN;
  return status;
}

uint32_t X509_CheckHost(const Certificate* cert, const char* host, int32_t host_length) {
  if (!host) return X509_STATUS_HOST_MISMATCH;
  // The host must be NUL-terminated even when a length is given, because the length can only
  // shorten it: for "example.com" (11 bytes), 7 compares "example", 20 still compares 11 bytes,
  // and a negative value means the whole text.
  int32_t n = Str_Length(host);
  if (host_length >= 0 && host_length < n) n = host_length;
  // An empty host would otherwise equal a name of length zero.
  if (n == 0) return X509_STATUS_HOST_MISMATCH;
  // The DNS names of subjectAltName decide when there are any; the
  // commonNames only stand in for them. Lengths must be equal, so neither a
  // prefix nor a name with an embedded NUL ever matches.
  SanIter san;
  // 2 is the context tag number of dNSName in a GeneralName.
  X509_SanIterInit(&san, 2);
  bool any_dns = false;
  const uint8_t* value;
  for (int32_t length; (length = X509_SanIterNext(cert, &san, &value)) >= 0;) {
    any_dns = true;
    if (length == n && SameText(value, host, n, true)) return 0;
  }
  if (any_dns) return X509_STATUS_HOST_MISMATCH;
  // The walk changes the iterator, so it runs on a copy of the subject. In the loop below a
  // PrintableString is compared without regard to case, any other accepted string type byte for
  // byte.
  NameIter cn = cert->subject;
  if (!X509_NameIterInit(&cn, DER_ATTR_COMMON_NAME)) return X509_STATUS_HOST_MISMATCH;
  // Only a common name held as text can name the host.
  for (int32_t length; (length = X509_NameIterNext(&cn, &value)) >= 0;)
    if (length == n && Der_IsNameStringTag(cn.string_tag) &&
        SameText(value, host, n, cn.string_tag == DER_TAG_PRINTABLE_STRING))
      return 0;
  return X509_STATUS_HOST_MISMATCH;
}

uint32_t X509_CheckPathLength(const Certificate* cert, int32_t depth) {
  // Depth is the place in the chain, 0 being the end certificate, which signs no other and so
  // needs no CA rights.
  if (depth <= 0) return 0;
  // Before version 3 nothing says a certificate may sign others: only a root
  // (signing itself, and trusted only as an anchor) acts as a CA.
  if (cert->version < 3) return SelfSigned(cert) ? 0 : X509_STATUS_CONSTRAINTS;
  // Only the value 1 counts as a CA; a version 3 certificate with any other value is refused as an
  // issuer.
  if (cert->basic_constraints != 1) return X509_STATUS_CONSTRAINTS;
  // A negative path_length sets no limit. Otherwise it bounds the CAs between this one and the end
  // certificate, which are depth - 1: with path_length 0, depth 1 passes (0 > 0 is false) and
  // depth 2 fails (1 > 0).
  if (cert->path_length >= 0 && depth - 1 > cert->path_length) return X509_STATUS_CONSTRAINTS;
  return 0;
}

uint32_t X509_CheckKeyUsage(const Certificate* cert, uint32_t needed) {
  // Older versions carry no extensions, and a key_usage of 0 is taken as no restriction.
  if (cert->version < 3 || cert->key_usage == 0) return 0;
  // The right to sign certificates contradicts not being a CA, so this is a finding whatever usage
  // the caller needs.
  if ((cert->key_usage & X509_KU_KEY_CERT_SIGN) && cert->basic_constraints != 1)
    return X509_STATUS_KEY_USAGE;
  // Every needed bit must be present: for a need of 4, a usage of 5 passes and a usage of 1 does
  // not.
  return (cert->key_usage & needed) == needed ? 0 : X509_STATUS_KEY_USAGE;
}

uint32_t X509_CheckExtKeyUsage(const Certificate* cert, int32_t role) {
  if (cert->version < 3 || cert->ext_key_usage == 0) return 0;
  // The role values double as bits of ext_key_usage, so X509_ROLE_BOTH (3) demands both the server
  // and the client bit.
  const uint32_t needed = uint32_t(role) & 3;
  return (cert->ext_key_usage & needed) == needed ? 0 : X509_STATUS_KEY_USAGE;
}

uint32_t X509_CheckKeySize(const Certificate* cert) {
  const RsaPart& n = cert->public_key.parts[RSA_N];
  // A DER integer with its top bit set carries a leading zero byte, which must not count towards
  // the key size.
  uint32_t at = 0;
  while (at < n.length && n.bytes[at] == 0) at++;
  if (at == n.length) return 0;  // no RSA key: the key exchange refuses it
  // Counts the full bytes after the first nonzero one, then the significant bits of that byte. For
  // 129 bytes starting 00 80, at is 1: 127 * 8 + (32 - 24) = 1024, which passes; starting 00 7F it
  // gives 1016 + 7 = 1023, which is weak. The return above keeps __builtin_clz from an undefined
  // zero argument and the index inside the modulus.
  const uint32_t bits = (n.length - at - 1) * 8 + uint32_t(32 - __builtin_clz(n.bytes[at]));
  return bits < X509_MIN_RSA_BITS ? X509_STATUS_WEAK_KEY : 0;
}

// Gathers the findings on one certificate without stopping at the first. The signature link is not
// among them: callers combine this with X509_CheckIssuer.
uint32_t X509_CheckCert(const Certificate* cert, int32_t role, uint32_t flags, int32_t depth,
                        const char* host, int32_t host_length, const TimeValue* now,
                        StoreLinkSet* links) {
  uint32_t status = OutsidePeriod(cert, now) ? X509_STATUS_NOT_IN_PERIOD : 0;
  // Anything above the end certificate has signed the one below it, so it needs the right to sign
  // certificates.
  if (depth >= 1 && (flags & X509_CHECK_KEY_USAGE))
    status |= X509_CheckKeyUsage(cert, X509_KU_KEY_CERT_SIGN);
  if (depth == 0 && role == X509_ROLE_SERVER) {
    // A null host skips the test here, whereas X509_CheckHost called directly answers a null host
    // with a mismatch.
    if ((flags & X509_CHECK_HOST) && host) status |= X509_CheckHost(cert, host, host_length);
    if (flags & X509_CHECK_KEY_USAGE) status |= X509_CheckKeyUsage(cert, X509_KU_KEY_ENCIPHERMENT);
    // A short key is a problem of the certificate itself: no check flag
    // turns it off.
    status |= X509_CheckKeySize(cert);
  }
  // A client proves possession of its key by signing, hence a different usage bit from the
  // server's.
  if (depth == 0 && role == X509_ROLE_CLIENT && (flags & X509_CHECK_KEY_USAGE))
    status |= X509_CheckKeyUsage(cert, X509_KU_DIGITAL_SIGNATURE);
  if ((flags & X509_CHECK_CONSTRAINTS) &&
      !((flags & X509_CHECK_SELF_SIGNED_PATH) && SelfNamed(cert)))
    status |= X509_CheckPathLength(cert, depth);
  // Unlike the tests above, these apply at every depth of a server chain. Null links leave out
  // revocation, while a set that is given but not open yields X509_STATUS_STORE_ERROR.
  if (role == X509_ROLE_SERVER) {
    if (flags & X509_CHECK_EXT_KEY_USAGE) status |= X509_CheckExtKeyUsage(cert, role);
    if ((flags & X509_CHECK_REVOCATION) && links)
      status |= X509_CheckRevocation(links, cert, role, now, nullptr);
  }
  if (cert->flags & X509_FLAG_UNKNOWN_CRITICAL) status |= X509_STATUS_CRITICAL_EXT;
  return status;
}

// ---- Chains ----

uint32_t X509_VerifyList(CertList* list, uint32_t flags, const char* host, int32_t host_length,
                         const TimeValue* now, StoreLinkSet* links) {
  const int32_t count = X509_CertListCount(list);
  // An empty list has no findings here; X509_VerifyChain adds X509_STATUS_NO_ANCHOR for it, so do
  // not read this 0 as success.
  if (count == 0) return 0;
  const int32_t role =
      X509_GetListKind(list) == CERT_LIST_SERVER ? X509_ROLE_SERVER : X509_ROLE_CLIENT;
  Certificate* cert;
  uint32_t failed = X509_GetCert(list, 0, &cert);
  if (failed) X509_OrEntryStatus(list, 0, failed);
  // The loop owns one fetched certificate, `cert`, at the start of each round. It fetches the
  // successor, checks the pair, releases `cert` and passes the successor on, so each one is
  // fetched once and released once.
  for (int32_t i = 0; failed == 0 && i < count; i++) {
    uint32_t status;
    if (i + 1 < count) {
      Certificate* next;
      // If the successor cannot be had, the failure is noted on its entry and `cert` must still be
      // released. Entry i then gets no status from this round, but `failed` reaches the caller
      // through `all`.
      failed = X509_GetCert(list, i + 1, &next);
      if (failed) {
        X509_OrEntryStatus(list, i + 1, failed);
        X509_ReleaseCert(list, cert);
        break;
      }
      status = X509_CheckIssuer(cert, next, flags) |
               X509_CheckCert(cert, role, flags, i, host, host_length, now, links);
      X509_ReleaseCert(list, cert);
      // Ownership moves on here; the next round or the last branch releases it.
      cert = next;
    } else {
      status = X509_CheckCert(cert, role, flags, i, host, host_length, now, links);
      // The last certificate has no successor, so a self-named one is checked with its own key.
      // Flags are 0 because X509_CHECK_MUTUAL_ISSUER would report every self-named certificate as
      // a broken chain.
      if (SelfNamed(cert)) status |= X509_CheckIssuer(cert, cert, 0);
      X509_ReleaseCert(list, cert);
    }
    X509_OrEntryStatus(list, i, status);
  }
  // Starting from `failed` keeps a fetch failure in the result; the rest is read back from the
  // status of the entries.
  uint32_t all = failed;
  for (int32_t k = 0; k < count; k++) all |= X509_GetEntryStatus(list, k);
  return all;
}

// Looks for a stored root whose subject is the certificate's issuer, then checks use, signature
// and period. Slot and index stay -1 until the entry has been found and read, but are set even
// when the status holds findings: they tell that an anchor exists, not that it passed.
uint32_t X509_FindAnchor(StoreLinkSet* links, const Certificate* cert, int32_t role, uint32_t flags,
                         const TimeValue* now, int32_t* slot, int32_t* index) {
  (void)flags;
  *slot = -1, *index = -1;
  if (!IsOpen(links)) return X509_STATUS_STORE_ERROR;
  const CertMatch m = {1u << STORE_TYPE_ROOT, STORE_MATCH_SUBJECT, &cert->issuer, 0};
  int32_t s, i;
  const int32_t rc = X509_StoreFind(links, &m, &s, &i);
  // No match is a finding about the chain; other errors are failures of the stores and are
  // reported apart.
  if (rc == STORE_ERR_EMPTY) return X509_STATUS_NO_ANCHOR;
  if (rc != 0) return MemoryOrStore(rc);
  CertStoreEntry e;
  const int32_t got = X509_StoreGet(links, s, i, &e);
  if (got != 0) return MemoryOrStore(got);
  uint32_t status = 0;
  // Role and use bits share their values (server and web are 1, client is 2), so the role serves
  // as a mask. X509_ROLE_BOTH requires both uses.
  const uint32_t wanted = uint32_t(role) & (STORE_USE_WEB | STORE_USE_CLIENT);
  if ((e.use & wanted) != wanted) {
    status = X509_STATUS_ANCHOR_NOT_TRUSTED;
  } else {
    Certificate* anchor = X509_NewCert(0);
    if (!anchor) {
      status = X509_STATUS_NO_MEMORY;
    } else if (X509_ParseCert(anchor, e.der, e.der_length) != 0) {
      status = X509_STATUS_UNDECODABLE;
    } else {
      status = X509_CheckIssuer(cert, anchor, 0);
      // The anchor's period has its own bit, apart from X509_STATUS_NOT_IN_PERIOD of the chain's
      // certificates.
      if (OutsidePeriod(anchor, now)) status |= X509_STATUS_ANCHOR_EXPIRED;
    }
    // Also reached with a null anchor after a failed allocation, so X509_FreeCert has to accept
    // null. The store entry is released afterwards, once nothing works on its DER any more.
    X509_FreeCert(anchor);
  }
  X509_StoreRelease(links, s, i, &e);
  *slot = s, *index = i;
  return status;
}

// Verifies the list, finds the stored root for its last certificate, then checks that root as one
// more step of the chain and appends it when the list did not already end in a self-named
// certificate. Findings add up in the returned status, and the list may have grown by one entry.
uint32_t X509_VerifyChain(StoreLinkSet* links, CertList* list, uint32_t flags, const char* host,
                          int32_t host_length, const TimeValue* now) {
  if (!IsOpen(links)) return X509_STATUS_STORE_ERROR;
  uint32_t status = X509_VerifyList(list, flags, host, host_length, now, links);
  // Taken before the root is appended, since it also serves as the root's depth below.
  const int32_t count = X509_CertListCount(list);
  Certificate* last;
  // An empty chain has nothing to trust: it is never a success.
  const uint32_t failed = X509_GetCert(list, count - 1, &last);
  if (failed) return status | failed | (count == 0 ? X509_STATUS_NO_ANCHOR : 0);
  const int32_t role =
      X509_GetListKind(list) == CERT_LIST_SERVER ? X509_ROLE_SERVER : X509_ROLE_CLIENT;
  int32_t slot, index;
  status |= X509_FindAnchor(links, last, role, flags, now, &slot, &index);
  // Must be read before the release, after which `last` is no longer ours to use.
  const bool self_signed = SelfNamed(last);
  X509_ReleaseCert(list, last);
  // Without an anchor there is nothing to check or append; status already holds the reason.
  if (slot < 0) return status;
  Certificate* anchor = X509_NewCert(1);
  if (!anchor) return status | X509_STATUS_NO_MEMORY;
  // X509_FindAnchor released its view of the entry, so it is fetched again, this time into the
  // entry of the new certificate.
  const int32_t rc = X509_StoreGet(links, slot, index, anchor->entry);
  if (rc != 0) {
    X509_FreeCert(anchor);
    return status | MemoryOrStore(rc);
  }
  uint32_t anchor_status;
  if (X509_ParseCert(anchor, anchor->entry->der, anchor->entry->der_length) != 0) {
    anchor_status = X509_STATUS_UNDECODABLE;
  } else {
    // The root sits at depth `count`, just above the list. If the list already ends in a
    // self-named certificate, that one was tested at count - 1, and testing it again one deeper
    // would be wrong: for a server and a root with path_length 0, depth 1 passes but depth 2 would
    // give 1 > 0. The constraints flag is therefore dropped in that case.
    anchor_status = X509_CheckIssuer(anchor, anchor, 0) |
                    X509_CheckCert(anchor, role,
                                   self_signed ? flags & ~uint32_t(X509_CHECK_CONSTRAINTS) : flags,
                                   count, nullptr, 0, now, links);
    // A list ending in a self-named certificate needs no second root. The copy is made while the
    // store entry is still held, because its DER is the source.
    if (!self_signed) {
      const int32_t at =
          X509_AddCertCopy(list, anchor->entry->der, anchor->entry->der_length, CERT_ENTRY_STORE);
      if (at < 0)
        anchor_status = X509_STATUS_NO_MEMORY;
      else
        X509_OrEntryStatus(list, at, anchor_status);
    }
  }
  // The entry lives in `anchor`, so it goes back to the store before the certificate is freed.
  X509_StoreRelease(links, slot, index, anchor->entry);
  X509_FreeCert(anchor);
  return status | anchor_status;
}

// ---- CRLs ----

CrlRecord* X509_NewCrl() {
  auto* crl = static_cast<CrlRecord*>(Mem_AllocZeroed(sizeof(CrlRecord)));
  // Zeroed fields would read as a real time, day 0, so absence needs a mark of its own.
  if (crl) crl->next_update = {-1, -1};
  return crl;
}

void X509_FreeCrl(CrlRecord* crl) {
  Mem_Free(crl);
}

// Reads a CertificateList into the record. Its pointers lead into `der`, which must outlive the
// record. On -1 some fields may already be filled, so the record is usable only after 0.
int32_t X509_ParseCrl(CrlRecord* crl, const uint8_t* der, int32_t length) {
  *crl = CrlRecord{};
  crl->next_update = {-1, -1};
  if (!der || length < 1) return -1;
  Span all = {der, length}, outer, whole, tbs, tbs_whole;
  // Bytes left over after the outer SEQUENCE make the input invalid.
  if (!Take(&all, DER_TAG_SEQUENCE, &outer, &whole) || all.n != 0 ||
      !Take(&outer, DER_TAG_SEQUENCE, &tbs, &tbs_whole))
    return -1;
  uint32_t outer_algorithm;
  int32_t used = Der_ReadAlgorithmId(outer.p, outer.n, &outer_algorithm);
  if (used < 0) return -1;
  outer.p += used, outer.n -= used;
  const uint8_t* signature;
  int32_t bit_count;
  used = Der_ReadBitString(outer.p, outer.n, &signature, &bit_count);
  // The signature must fill the rest of the outer SEQUENCE exactly; a negative error code fails
  // this comparison as well.
  if (used != outer.n) return -1;
  crl->version = 1;
  // The version is optional: absent means version 1, and when present it must be the single byte
  // 1, which stands for version 2.
  if (Peek(tbs, DER_TAG_INTEGER)) {
    const uint8_t* v;
    int32_t n, non_negative;
    used = Der_ReadInteger(tbs.p, tbs.n, &v, &n, &non_negative);
    if (used < 0 || !non_negative || n != 1 || v[0] != 1) return -1;
    tbs.p += used, tbs.n -= used;
    crl->version = 2;
  }
  used = Der_ReadAlgorithmId(tbs.p, tbs.n, &crl->algorithm);
  // The outer algorithm lies outside the signed bytes, so it counts only if the signed copy inside
  // says the same.
  if (used < 0 || crl->algorithm != outer_algorithm) return -1;
  tbs.p += used, tbs.n -= used;
  if (!TakeName(&tbs, &crl->issuer) || !TakeTime(&tbs, &crl->this_update)) return -1;
  if ((Peek(tbs, DER_TAG_UTC_TIME) || Peek(tbs, DER_TAG_GENERALIZED_TIME)) &&
      !TakeTime(&tbs, &crl->next_update))
    return -1;
  if (Peek(tbs, DER_TAG_SEQUENCE)) {
    Span revoked;
    if (!Take(&tbs, DER_TAG_SEQUENCE, &revoked)) return -1;
    // Stored before the loop, which uses up the span while checking the form of each entry.
    crl->revoked = revoked.p, crl->revoked_length = revoked.n;
    while (revoked.n > 0) {
      Span entry, serial, extensions;
      TimeValue when;
      if (!Take(&revoked, DER_TAG_SEQUENCE, &entry) || !Take(&entry, DER_TAG_INTEGER, &serial) ||
          serial.n < 1 || !TakeTime(&entry, &when))
        return -1;
      if (entry.n > 0 && (!Take(&entry, DER_TAG_SEQUENCE, &extensions) || entry.n != 0)) return -1;
    }
  }
  // Version 1 has no extensions: the block is then left unread and the test for leftover bytes
  // refuses it.
  if (crl->version == 2 && Peek(tbs, DER_CONTEXT | DER_CONSTRUCTED | 0)) {
    Span extensions;
    if (!Take(&tbs, DER_CONTEXT | DER_CONSTRUCTED | 0, &extensions)) return -1;
  }
  if (tbs.n != 0) return -1;
  crl->der = whole.p, crl->der_length = whole.n;
  crl->tbs = tbs_whole.p, crl->tbs_length = tbs_whole.n;
  // The bit string is counted in bits, the record in octets: 2048 bits become 256.
  crl->signature = signature, crl->signature_length = bit_count / 8;
  return 0;
}

int32_t X509_CrlIssuerNext(CrlRecord* crl, int32_t filter, int started, const uint8_t** value) {
  // The position is kept in crl->issuer itself, so a record supports one walk at a time: pass 0
  // for `started` on the first call, nonzero afterwards. A negative answer ends the walk and
  // resets the iterator.
  if (!started && !X509_NameIterInit(&crl->issuer, filter)) return -1;
  const int32_t n = X509_NameIterNext(&crl->issuer, value);
  if (n < 0) X509_NameIterReset(&crl->issuer);
  return n;
}

int X509_CrlFindSerial(const CrlRecord* crl, int32_t serial_length, const uint8_t* serial,
                       TimeValue* revoked_at) {
  // A CRL without a revoked list, or a missing serial, means "not found".
  if (!crl->revoked || serial_length < 1 || !serial) return 0;
  Span revoked = {crl->revoked, crl->revoked_length};
  while (revoked.n > 0) {
    Span entry, number;
    TimeValue when;
    if (!Take(&revoked, DER_TAG_SEQUENCE, &entry) || !Take(&entry, DER_TAG_INTEGER, &number) ||
        !TakeTime(&entry, &when))
      return 0;
    // Serials are compared as raw contents bytes, length first, so 00 8F and 8F differ.
    // `revoked_at` is written only on a match.
    if (number.n == serial_length && Mem_Compare(number.p, serial, serial_length) == 0) {
      if (revoked_at) *revoked_at = when;
      return 1;
    }
  }
  return 0;
}

int32_t X509_VerifyCrlSignature(StoreLinkSet* links, const CrlRecord* crl, void*) {
  if (!IsOpen(links)) return -7;
  // The signer is a stored root or CA whose subject is the CRL's issuer.
  const CertMatch m = {(1u << STORE_TYPE_ROOT) | (1u << STORE_TYPE_CA), STORE_MATCH_SUBJECT,
                       &crl->issuer, 0};
  int32_t slot, index;
  const int32_t rc = X509_StoreFind(links, &m, &slot, &index);
  if (rc == STORE_ERR_EMPTY) return -6;
  if (rc != 0) return rc == STORE_ERR_NO_MEMORY ? -9 : -7;
  CertStoreEntry e;
  const int32_t got = X509_StoreGet(links, slot, index, &e);
  if (got != 0) return got == STORE_ERR_NO_MEMORY ? -9 : -7;
  int32_t result;
  Certificate* signer = nullptr;
  // The use bit is tested before any decoding: a signer not marked for CRLs is refused whatever
  // its signature says.
  if (!(e.use & STORE_USE_CRL)) {
    result = -8;
  } else if (!(signer = X509_NewCert(0))) {
    result = -9;
  } else if (X509_ParseCert(signer, e.der, e.der_length) != 0) {
    result = -1;
  } else {
    // Unlike X509_CheckIssuer there is no exception for weak digests here, since belief in the CRL
    // rests on this very signature.
    const bool valid =
        crl->algorithm != DER_ALG_UNKNOWN && !WeakDigest(crl->algorithm) &&
        Crypt_RsaVerify(&signer->public_key, crl->algorithm, crl->tbs, uint32_t(crl->tbs_length),
                        crl->signature, uint32_t(crl->signature_length));
    result = valid ? 0 : -4;
  }
  // `signer` is still null when the use bit was missing or memory ran out.
  X509_FreeCert(signer);
  X509_StoreRelease(links, slot, index, &e);
  return result;
}

uint32_t X509_CheckRevocation(StoreLinkSet* links, const Certificate* cert, int32_t role,
                              const TimeValue* now, TimeValue* revoked_at) {
  if (!IsOpen(links)) return X509_STATUS_STORE_ERROR;
  const CertMatch m = {1u << STORE_TYPE_CRL, STORE_MATCH_ISSUER, &cert->issuer, 0};
  int32_t slot, index;
  const int32_t rc = X509_StoreFind(links, &m, &slot, &index);
  if (rc == STORE_ERR_EMPTY) return X509_STATUS_NO_CRL;
  if (rc != 0) return MemoryOrStore(rc);
  CertStoreEntry e;
  const int32_t got = X509_StoreGet(links, slot, index, &e);
  if (got != 0) return MemoryOrStore(got);
  uint32_t status;
  // The CRL's own entry must carry the use bits of the role; otherwise it is treated like a CRL
  // that is not there.
  const uint32_t wanted = uint32_t(role) & (STORE_USE_WEB | STORE_USE_CLIENT);
  CrlRecord* crl = nullptr;
  if ((e.use & wanted) != wanted) {
    status = X509_STATUS_NO_CRL;
  } else if (!(crl = X509_NewCrl())) {
    status = X509_STATUS_NO_MEMORY;
  } else if (X509_ParseCrl(crl, e.der, e.der_length) != 0) {
    status = X509_STATUS_UNDECODABLE;
  } else if (X509_VerifyCrlSignature(links, crl, nullptr) != 0 || !now ||
             X509_CompareTime(now, &crl->this_update) < 0 ||
             (!(crl->next_update.days == -1 && crl->next_update.milliseconds == -1) &&
              X509_CompareTime(now, &crl->next_update) > 0)) {
    // A CRL nobody trusted signed, or one not yet or no longer current,
    // says nothing either way.
    status = X509_STATUS_NO_CRL;
  } else {
    // Reached only once signature and dates have passed, so `revoked_at` stays untouched for a CRL
    // that was not believed. A nextUpdate of {-1, -1} sets no upper time limit.
    status = X509_CrlFindSerial(crl, cert->serial_length, cert->serial, revoked_at)
                 ? X509_STATUS_REVOKED
                 : 0;
  }
  // The record points into the entry's DER, so it goes before the entry is released.
  X509_FreeCrl(crl);
  X509_StoreRelease(links, slot, index, &e);
  return status;
}
