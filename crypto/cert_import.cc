// The certificate importer and the PKCS #7 and PKCS #12 readers under it.
#include "crypto/cert_import.h"

#include "base/time.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cert_verify.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/pbe.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"


namespace {

// A null block is ignored, and a length of zero or less skips the clearing but still frees.
// Callers rely on both: password_length and key_length rest at -1 beside a null pointer, and an
// empty password still has a one-byte block. Clearing comes first because these blocks hold
// passwords, private keys and decrypted data.
void ClearAndFree(uint8_t* block, int32_t n) {
  if (!block) return;
  if (n > 0) Mem_Set(block, 0, n);
  Mem_Free(block);
}

// A decoding failure of the readers below.
int32_t DecodeFailed(int32_t rc) {
  // Running out of memory keeps its own code so that a caller can tell it from malformed input.
  return rc == BER_ERR_NO_MEMORY ? IMPORT_NO_MEMORY : IMPORT_ERR_DECODE;
}

// Decodes an element's whole encoding with a template.
int32_t DecodeElement(const BerElement* element, int32_t template_index, BerElement* out) {
  // Absence counts as a decoding error here, so a caller for whom the element is optional must
  // test for it first, as SetupPbe does with the parameters.
  if (!Ber_ElementPresent(element)) return IMPORT_ERR_DECODE;
  const int32_t rc = Ber_Decode(template_index, element->start, Ber_ElementLength(element), out);
  return rc < 0 ? DecodeFailed(rc) : 0;
}

// An INTEGER element as an iteration count: -1 when absent, -2 when it is
// negative or does not fit 31 bits.
int32_t IterationCount(const BerElement* e) {
  if (!Ber_ElementPresent(e)) return -1;
  const uint8_t* p = Ber_ElementContents(e);
  int32_t n = e->content_length;
  // DER integers are signed, so a set top bit in the first byte means a negative number. The test
  // has to come before leading zeros are dropped: 00 80 00 is positive and gives 32768, while 80
  // 00 is negative and gives -2.
  if (n < 1 || (p[0] & 0x80)) return -2;
  while (n > 1 && p[0] == 0) p++, n--;
  // At most four bytes with a clear top bit are left, so the shifts below cannot overflow. For 07
  // D0 the loop goes from 7 to 7 * 256 + 208 = 2000.
  if (n > 4 || (n == 4 && (p[0] & 0x80))) return -2;
  uint32_t v = 0;
  for (int32_t i = 0; i < n; i++) v = v << 8 | p[i];
  return int32_t(v);
}

// Decodes the parameters of a password-based scheme and sets up its context.
int32_t SetupPbe(const BerElement* algorithm, const uint8_t* password, int32_t password_length,
                 PbeContext* context) {
  const int32_t oid = Ber_ElementOidIndex(&algorithm[BER_ALGORITHM_ID_OID]);
  const PbeParams* params = Crypt_PbeParams(oid);
  if (!params) return IMPORT_ERR_ALGORITHM;
  const BerElement* parameters = &algorithm[BER_ALGORITHM_ID_PARAMETERS];
  // Zero-filled because the decode below is skipped when the algorithm carries no parameters, yet
  // the salt and the iteration count are read either way.
  BerElement decoded[3] = {};
  if (Ber_ElementPresent(parameters)) {
    const int32_t rc = DecodeElement(parameters, Ber_OidValueTemplate(oid), decoded);
    if (rc < 0) return rc;
  }
  const BerElement* salt = &decoded[BER_PBE_PARAMS_SALT];
  const int32_t iterations = IterationCount(&decoded[BER_PBE_PARAMS_ITERATIONS]);
  // Only a malformed count is refused here; an absent one goes on to Crypt_PbeSetup as -1.
  if (iterations == -2) return IMPORT_ERR_PARAMETERS;
  return Crypt_PbeSetup(params, 0, password, password_length, Ber_ElementContents(salt),
                        salt->content_length, iterations, context);
}

// Decrypts `data` into a new block; the block is freed on failure.
int32_t Decrypt(const PbeContext* context, const BerElement* data, uint8_t** out,
                int32_t* out_length) {
  // The ciphertext is read as one run of bytes, so it must be in primitive form. In constructed
  // form the contents would include the tags and lengths of the segments.
  if (!Ber_ElementPresent(data) || (data->start[0] & DER_CONSTRUCTED)) return IMPORT_ERR_DECODE;
  const int32_t n = data->content_length;
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(n > 0 ? n : 1));
  if (!block) return IMPORT_NO_MEMORY;
  // A result of zero or more is the plaintext length. Negative codes go back unchanged, because
  // WrongPassword later has to recognize PBE_ERR_PADDING among them.
  const int32_t rc = Crypt_PbeDecrypt(context, Ber_ElementContents(data), n, block);
  if (rc < 0) {
    ClearAndFree(block, n);
    return rc;
  }
  *out = block;
  *out_length = rc;
  return 0;
}

bool SelfIssued(const uint8_t* der, int32_t length, bool* self) {
  // The certificate is parsed into a temporary object just to compare its issuer and subject. When
  // parsing fails, *self is false and the return value tells the caller not to use it.
  Certificate* c = X509_NewCert(0);
  if (!c) return false;
  const bool ok = X509_ParseCert(c, der, length) == 0;
  // Names compare by the name rule (PrintableString case and spaces do not
  // count), as the chain walk compares them.
  *self = ok && X509_NameEquals(&c->issuer, c->subject.name, c->subject.length) != 0;
  X509_FreeCert(c);
  return ok;
}

// Adds a certificate to the result list as an owned copy, typed 0 when it
// issued itself and 1 otherwise.
int32_t AddResult(CertImporter* im, const uint8_t* der, int32_t length) {
  bool self;
  if (!SelfIssued(der, length, &self)) return IMPORT_ERR_DECODE;
  // For PKCS #12 this type is provisional: CheckResult later retypes the certificate that goes
  // with the key as a client certificate.
  const int32_t at = X509_AddCertCopy(im->result, der, length,
                                      self ? uint32_t(STORE_TYPE_ROOT) : uint32_t(STORE_TYPE_CA));
  return at < 0 ? IMPORT_NO_MEMORY : 0;
}

// The octets of an OCTET STRING in constructed form, joined into a new block.
int32_t JoinSegments(const BerElement* content, const uint8_t** data, int32_t* length,
                     uint8_t** block) {
  BerElement segments[1];
  int32_t rc = DecodeElement(content, BER_T_OCTET_STRING_SEGMENTS, segments);
  if (rc < 0) return rc;
  BerDecoder walker;
  Ber_InitDecoder(&walker);
  BerElement segment;
  // The list is walked twice, first to add up the lengths and then to copy. Segments of 3 and 5
  // octets give a block of 8, with the second copied to offset 3. The caller owns the block, and
  // *data points to the same bytes.
  int32_t total = 0;
  if (Ber_ListBegin(&walker, segments) == 0)
    while ((rc = Ber_ListNext(&walker, &segment)) == 0) total += segment.content_length;
  uint8_t* joined = static_cast<uint8_t*>(Mem_Alloc(total > 0 ? total : 1));
  if (!joined) {
    Ber_ListEnd(&walker);
    return IMPORT_NO_MEMORY;
  }
  int32_t at = 0;
  if (Ber_ListBegin(&walker, segments) == 0)
    while (Ber_ListNext(&walker, &segment) == 0) {
      Mem_Copy(joined + at, Ber_ElementContents(&segment), segment.content_length);
      at += segment.content_length;
    }
  Ber_ListEnd(&walker);
  *block = joined;
  *data = joined;
  *length = total;
  return 0;
}

// The password length the derivations are given.
int32_t PasswordLength(const CertImporter* im) {
  // Pkcs12Mac sets this flag when an empty password matched only as an absent one. PKCS #12
  // derives from two zero bytes for an empty password and from nothing for an absent one, so the
  // keys differ and the later decryptions must use the form that passed the MAC.
  return (im->flags & IMPORT_NO_PASSWORD_FORM) ? int32_t(PBE_NO_PASSWORD) : im->password_length;
}

int32_t Fail(CertImporter* im, int32_t code) {
  // State 8 runs Finished, so the error code is returned once and the steps after it return
  // IMPORT_FINISHED.
  im->state = 8;
  return code;
}

// Fills every state slot that a kind does not use, as well as the final state 8. It leaves the
// state as it is, so further steps give the same answer.
int32_t Finished(CertImporter*) {
  return IMPORT_FINISHED;
}

// ---- States shared by both kinds ----

// State 5: the result must hold a certificate and, for PKCS #12, a key that
// decodes and belongs to one of them.
int32_t CheckResult(CertImporter* im) {
  if (X509_CertListCount(im->result) == 0) return Fail(im, IMPORT_NO_CERTIFICATE);
  if (im->kind == IMPORT_PKCS12) {
    // The state stays at 5 instead of going through Fail, so the caller can supply a key with
    // X509_ImporterSetKey and step again.
    if (!im->key) return IMPORT_NO_KEY;
    RsaKey key;
    Crypt_RsaKeyInit(&key, 0);
    // The chain is ordered only if the key decodes. The temporary RsaKey is released on both
    // outcomes, before the result is judged.
    const bool ok = Crypt_RsaKeyFromDer(&key, im->key, uint32_t(im->key_length)) &&
                    X509_OrderChainByKey(im->result, &key);
    Crypt_RsaKeyTerm(&key);
    if (!ok) return Fail(im, IMPORT_ERR_KEY);
    // After the ordering, entry 0 is taken as the key's certificate. StoreResult recognizes it by
    // the client type set here. Only the type bits are replaced, so CERT_ENTRY_OWNED survives,
    // without which StoreResult would skip the entry.
    CertListEntry e;
    X509_GetEntry(im->result, 0, &e);
    e.flags = (e.flags & ~CERT_ENTRY_TYPE_MASK) | STORE_TYPE_CLIENT;
    X509_SetEntry(im->result, 0, &e);
  }
  im->state = 6;
  return IMPORT_AGAIN;
}

// State 6: verify the chain and pause.
int32_t VerifyResult(CertImporter* im) {
  TimeValue now;
  const bool have_now = Time_Now(&now) != 0;
  // The outcome is only recorded in status and does not end the import by itself. The pause flag
  // makes X509_ImporterStep repeat IMPORT_VERIFIED until X509_ImporterConfirm either lets state 7
  // run or moves on to state 8.
  im->status = X509_VerifyList(im->result, 0, nullptr, 0, have_now ? &now : nullptr, nullptr);
  im->flags |= IMPORT_VERIFY_PAUSE;
  im->state = 7;
  return IMPORT_VERIFIED;
}

// State 7: store every certificate; the key goes with its certificate.
int32_t StoreResult(CertImporter* im) {
  const int32_t n = X509_CertListCount(im->result);
  int32_t stored = 0;
  for (int32_t i = 0; i < n; i++) {
    CertListEntry e;
    X509_GetEntry(im->result, i, &e);
    // In an owned entry, `first` is used as a memory handle and `second` as the length, so entries
    // without the flag are passed over.
    if (!(e.flags & CERT_ENTRY_OWNED)) continue;
    const MemHandle h = reinterpret_cast<MemHandle>(e.first);
    const int32_t type = int32_t(e.flags & CERT_ENTRY_TYPE_MASK);
    const bool with_key = im->kind == IMPORT_PKCS12 && type == STORE_TYPE_CLIENT;
    // A bundle's certificates are authorities to trust for web sites; a
    // PKCS #12 file's are for user authentication.
    uint32_t use = im->kind == IMPORT_PKCS7 ? STORE_USE_WEB : STORE_USE_CLIENT;
    if (with_key) use |= STORE_USE_KEY;
    AddCertRecord r = {1,
                       type,
                       use,
                       nullptr,
                       static_cast<const uint8_t*>(Mem_LockHandle(h)),
                       int32_t(e.second),
                       with_key ? im->key : nullptr,
                       with_key ? im->key_length : 0};
    // The record points straight into the locked memory, so the handle is unlocked only after this
    // call returns. A certificate that cannot be added does not stop the loop.
    if (X509_AddCertDer(im->target, &r, 1) >= 0) stored++;
    Mem_UnlockHandle(h);
  }
  // The state advances whatever was stored, so another step cannot store the list twice. One
  // certificate stored out of three still gives IMPORT_OK; none gives IMPORT_FINISHED.
  im->state = 8;
  return stored > 0 ? IMPORT_OK : IMPORT_FINISHED;
}

// ---- Kind 0: PKCS #7 bundles ----

int32_t Pkcs7Begin(CertImporter* im, const uint8_t*, int32_t) {
  // Zeroing drops any pointers in the area without freeing them, so the kind's end function must
  // have run before. X509_ImporterBegin calls them in that order.
  Mem_Set(&im->pkcs7, 0, int32_t(sizeof im->pkcs7));
  return 1;
}

void Pkcs7End(CertImporter* im) {
  Ber_ClearDecoder(&im->pkcs7.walker);
}

// A bundle passes through states 0, 3, 5, 6 and 7; slots 1, 2 and 4 stay Finished for this kind.
// Content other than signed data ends the import with IMPORT_FINISHED, not with a decoding error.
int32_t Pkcs7Decode(CertImporter* im) {
  Pkcs7Area& a = im->pkcs7;
  int32_t rc = Pkcs7_DecodeContentInfo(a.content_info, im->data, im->length);
  if (rc < 0) return Fail(im, rc);
  if (Pkcs7_ContentType(a.content_info) != DER_OID_SIGNED_DATA) return Fail(im, IMPORT_FINISHED);
  rc = DecodeElement(&a.content_info[BER_CONTENT_INFO_CONTENT], BER_T_SIGNED_DATA, a.signed_data);
  if (rc < 0) return Fail(im, rc);
  im->state = 3;
  return IMPORT_AGAIN;
}

int32_t Pkcs7Collect(CertImporter* im) {
  Pkcs7Area& a = im->pkcs7;
  const BerElement* certs = &a.signed_data[BER_SIGNED_DATA_CERTS];
  if (!Ber_ElementPresent(certs)) return Fail(im, IMPORT_NO_CERTIFICATE);
  if (Ber_ListBegin(&a.walker, certs) < 0) return Fail(im, IMPORT_ERR_DECODE);
  int32_t rc;
  while ((rc = Ber_ListNext(&a.walker, a.element)) == 0) {
    // Alternative 0 is an X.509 certificate; other forms are passed over.
    const BerElement* cert = &a.element[1];
    if ((cert->header >> BER_ALTERNATIVE_SHIFT & 0xFF) != 0) continue;
    // One certificate that cannot be added ends the whole import, even if earlier ones were
    // already in the result list.
    const int32_t added = AddResult(im, cert->start, Ber_ElementLength(cert));
    if (added < 0) {
      Ber_ListEnd(&a.walker);
      return Fail(im, added);
    }
  }
  Ber_ListEnd(&a.walker);
  // The loop stops on any nonzero code, and only BER_ERR_END means that the list was read to its
  // end. A list without X.509 certificates gets past this point and is reported by CheckResult.
  if (rc != BER_ERR_END) return Fail(im, DecodeFailed(rc));
  im->state = 5;
  return IMPORT_AGAIN;
}

// ---- Kind 1: PKCS #12 ----

int32_t Pkcs12Begin(CertImporter* im, const uint8_t*, int32_t) {
  Mem_Set(&im->pkcs12, 0, int32_t(sizeof im->pkcs12));
  return 1;
}

void Pkcs12End(CertImporter* im) {
  Pkcs12Area& a = im->pkcs12;
  Ber_ClearDecoder(&a.bags);
  Pkcs12_FreeSafeContents(&a.safes);
  Ber_ClearDecoder(&a.safes.decoder);
  // The block is null unless Pkcs7_GetData had to build one, and then this call does nothing. The
  // pointer is reset afterwards because both X509_ImporterBegin and X509_ImporterEnd come through
  // here.
  Pkcs7_FreeData(a.auth_block, a.auth_length);
  a.auth_block = nullptr;
}

int32_t Pkcs12Decode(CertImporter* im) {
  Pkcs12Area& a = im->pkcs12;
  int32_t rc = Pkcs12_DecodePfx(a.pfx, im->data, im->length);
  if (rc < 0) return Fail(im, rc);
  a.mode = Pkcs12_IntegrityMode(a.pfx);
  // auth_data is kept because Pkcs12Mac computes the MAC over exactly these bytes. It may point
  // into auth_block, so that block must live until Pkcs12End.
  rc = Pkcs12_DecodeAuthSafe(a.pfx, a.auth_safe, &a.auth_data, &a.auth_length, &a.auth_block);
  if (rc < 0) return Fail(im, rc);
  im->flags |= IMPORT_PFX_DECODED;
  im->state = 1;
  return IMPORT_AGAIN;
}

int32_t Pkcs12Mac(CertImporter* im) {
  Pkcs12Area& a = im->pkcs12;
  // Files with a public-key signature or with no MAC stop here, so states 2 to 4 are reached only
  // after a password MAC has matched.
  if (a.mode != IMPORT_MODE_PASSWORD) return Fail(im, IMPORT_UNSUPPORTED);
  // A null password means none was given, while an empty one is a non-null block of length 0. The
  // flag makes the following steps return IMPORT_PASSWORD until X509_ImporterSetPassword clears
  // it.
  if (!im->password) {
    im->flags |= IMPORT_NEED_PASSWORD;
    return IMPORT_AGAIN;
  }
  int32_t rc =
      Pkcs12_CheckMac(a.pfx, a.auth_data, a.auth_length, im->password, im->password_length);
  if (rc == IMPORT_ERR_MAC && im->password_length == 0) {
    // An empty password may have been written as no password at all.
    rc = Pkcs12_CheckMac(a.pfx, a.auth_data, a.auth_length, im->password, PBE_NO_PASSWORD);
    if (rc == 0) im->flags |= IMPORT_NO_PASSWORD_FORM;
  }
  if (rc == IMPORT_ERR_MAC) {
    // A wrong password: forget it so that the next step asks again.
    ClearAndFree(im->password, im->password_length);
    im->password = nullptr;
    im->password_length = -1;
    // The state is still 1, so the next step finds no password and raises IMPORT_NEED_PASSWORD,
    // and the step after that reports it to the caller.
    return IMPORT_AGAIN;
  }
  if (rc < 0) return Fail(im, rc);
  im->state = 2;
  return IMPORT_AGAIN;
}

// A wrong password found while decrypting: ask again, and take up the same
// element with the new one.
int32_t AskAgain(CertImporter* im, BerDecoder* walker, const uint8_t* next, int32_t left) {
  // The caller saved this position before Ber_ListNext moved on, so putting it back makes the same
  // element come out again. The state is left alone: after a new password the same handler
  // resumes, and certificates added earlier are not added twice.
  walker->list_next = next;
  walker->list_left = left;
  ClearAndFree(im->password, im->password_length);
  im->password = nullptr;
  im->password_length = -1;
  // The no-password form belonged to the password just dropped and must not carry over to the next
  // one.
  im->flags = (im->flags | IMPORT_NEED_PASSWORD) & ~IMPORT_NO_PASSWORD_FORM;
  return IMPORT_PASSWORD;
}

// Two codes lead to another prompt: padding that did not check out after decryption, and no
// password held. Other negative codes go to Fail.
bool WrongPassword(int32_t rc) {
  return rc == PBE_ERR_PADDING || rc == IMPORT_PASSWORD;
}

// States 2, 3 and 4 form a loop, run once for each safe: a file with two safes goes 2, 3, 4, 2, 3,
// 4, 2 and then 5. The flag keeps the list open across steps; without it, each return from state 4
// would start again at the first safe.
int32_t Pkcs12NextSafe(CertImporter* im) {
  Pkcs12Area& a = im->pkcs12;
  if (!(im->flags & IMPORT_AUTH_SAFE_OPEN)) {
    if (Ber_ListBegin(&a.safes.decoder, a.auth_safe) < 0) return Fail(im, IMPORT_ERR_DECODE);
    im->flags |= IMPORT_AUTH_SAFE_OPEN;
  }
  // The position is read after the list is opened and before it advances, as AskAgain needs it.
  const uint8_t* next = a.safes.decoder.list_next;
  const int32_t left = a.safes.decoder.list_left;
  const int32_t rc =
      Pkcs12_NextSafeContents(&a.safes, im->password, PasswordLength(im), a.safe_contents);
  if (rc == BER_ERR_END) {
    Ber_ListEnd(&a.safes.decoder);
    im->flags &= ~IMPORT_AUTH_SAFE_OPEN;
    im->state = 5;
    return IMPORT_AGAIN;
  }
  if (WrongPassword(rc)) return AskAgain(im, &a.safes.decoder, next, left);
  if (rc < 0) return Fail(im, rc);
  if (Ber_ListBegin(&a.bags, a.safe_contents) < 0) return Fail(im, IMPORT_ERR_DECODE);
  im->flags |= IMPORT_SAFE_CONTENTS_OPEN;
  im->state = 3;
  return IMPORT_AGAIN;
}

// Copies key bytes into a block the importer owns, unless a key is held.
int32_t TakeKey(CertImporter* im, const uint8_t* key, int32_t length) {
  // HandleBag makes the test for a held key before it calls this. IMPORT_OWNS_KEY tells FreeCommon
  // to clear and free the copy; a key from X509_ImporterSetKey is stored without that flag.
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (!copy) return IMPORT_NO_MEMORY;
  Mem_Copy(copy, key, length);
  im->key = copy;
  im->key_length = length;
  im->flags |= IMPORT_OWNS_KEY;
  return 0;
}

int32_t HandleBag(CertImporter* im, const BerElement* bag) {
  const int32_t type = Pkcs12_BagType(bag);
  switch (type) {
    case DER_OID_KEY_BAG:
    case DER_OID_PKCS8_SHROUDED_KEY_BAG: {
      if (im->key) return 0;  // the first key found wins
      if (type == DER_OID_PKCS8_SHROUDED_KEY_BAG && !im->password) return IMPORT_PASSWORD;
      const uint8_t* data;
      int32_t length, kind;
      uint8_t* block = nullptr;
      int32_t rc =
          Pkcs12_GetBagValue(bag, im->password, PasswordLength(im), &data, &length, &kind, &block);
      if (rc < 0) return rc;
      rc = TakeKey(im, data, length);
      // TakeKey works on its own copy, so the decrypted block is cleared and freed whether or not
      // the copy succeeded. For an unencrypted key bag the block is null and nothing happens.
      Pkcs12_FreeBagValue(block, length);
      return rc;
    }
    case DER_OID_CERT_BAG: {
      const uint8_t* data;
      int32_t length, kind;
      uint8_t* block = nullptr;
      const int32_t rc =
          Pkcs12_GetBagValue(bag, im->password, PasswordLength(im), &data, &length, &kind, &block);
      if (rc < 0) return rc;
      if (kind != DER_OID_X509_CERTIFICATE) return IMPORT_UNSUPPORTED;
      // Certificate bags never set the block, so there is nothing to release after the bytes are
      // added.
      return AddResult(im, data, length);
    }
    // These known bag types are skipped and the import goes on, while an unknown type ends it with
    // IMPORT_FINISHED.
    case DER_OID_CRL_BAG:
    case DER_OID_SECRET_BAG:
    case DER_OID_SAFE_CONTENTS_BAG:
      return 0;
    default:
      return IMPORT_FINISHED;
  }
}

int32_t Pkcs12Bags(CertImporter* im) {
  Pkcs12Area& a = im->pkcs12;
  while (true) {
    // Taken before each advance, so that a wrong password on the third bag resumes at the third
    // bag and not at the first.
    const uint8_t* next = a.bags.list_next;
    const int32_t left = a.bags.list_left;
    int32_t rc = Ber_ListNext(&a.bags, a.bag);
    if (rc == BER_ERR_END) break;
    if (rc < 0) return Fail(im, DecodeFailed(rc));
    rc = HandleBag(im, a.bag);
    if (WrongPassword(rc)) return AskAgain(im, &a.bags, next, left);
    if (rc < 0) return Fail(im, rc);
  }
  Ber_ListEnd(&a.bags);
  im->state = 4;
  return IMPORT_AGAIN;
}

int32_t Pkcs12CloseSafe(CertImporter* im) {
  // The key and the certificates were copied while the bags were read, so the decrypted contents
  // can be cleared now. State 2 then looks for the next safe.
  Pkcs12_FreeSafeContents(&im->pkcs12.safes);
  im->flags &= ~IMPORT_SAFE_CONTENTS_OPEN;
  im->state = 2;
  return IMPORT_AGAIN;
}

}  // namespace

// ---- PKCS #7 ----

int32_t Pkcs7_DecodeContentInfo(BerElement* out, const uint8_t* data, int32_t length) {
  const int32_t rc = Ber_Decode(BER_T_CONTENT_INFO, data, length, out);
  return rc < 0 ? DecodeFailed(rc) : 0;
}

int32_t Pkcs7_ContentType(const BerElement* content_info) {
  return Ber_ElementOidIndex(&content_info[BER_CONTENT_INFO_TYPE]);
}

// The content type's OID selects the template for the content. On success the caller owns *out and
// releases it with Ber_FreeDecoded, as Pkcs7_GetData does.
int32_t Pkcs7_DecodeContent(const BerElement* content_info, BerElement** out) {
  const int32_t value = Ber_OidValueTemplate(Pkcs7_ContentType(content_info));
  if (value < 0) return IMPORT_FINISHED;
  const BerElement* content = &content_info[BER_CONTENT_INFO_CONTENT];
  if (!Ber_ElementPresent(content)) return IMPORT_ERR_DECODE;
  int32_t rc;
  *out = Ber_DecodeAlloc(value, content->start, Ber_ElementLength(content), &rc);
  return *out ? 0 : DecodeFailed(rc);
}

int32_t Pkcs7_Decrypt(const BerElement* info, const uint8_t* password, int32_t password_length,
                      uint8_t** data, int32_t* length) {
  if (!password) return IMPORT_PASSWORD;
  const BerElement* algorithm = &info[BER_ENCRYPTED_INFO_ALGORITHM];
  if (!Crypt_PbeParams(Ber_ElementOidIndex(&algorithm[BER_ALGORITHM_ID_OID])))
    return IMPORT_ERR_ALGORITHM;
  // SetupPbe would accept an algorithm without parameters, but encrypted content does not, so the
  // test is made here.
  if (!Ber_ElementPresent(&algorithm[BER_ALGORITHM_ID_PARAMETERS])) return IMPORT_FINISHED;
  PbeContext context;
  const int32_t rc = SetupPbe(algorithm, password, password_length, &context);
  if (rc < 0) return rc;
  return Decrypt(&context, &info[BER_ENCRYPTED_INFO_CONTENT], data, length);
}

// On success *block is null when *data points at bytes that already existed, and otherwise holds a
// new block that the caller must free with Pkcs7_FreeData. It is reset first so that a failure
// leaves nothing to free.
int32_t Pkcs7_GetData(const BerElement* content_info, const uint8_t* password,
                      int32_t password_length, const uint8_t** data, int32_t* length,
                      uint8_t** block) {
  *block = nullptr;
  const int32_t type = Pkcs7_ContentType(content_info);
  const BerElement* content = &content_info[BER_CONTENT_INFO_CONTENT];
  if (type == DER_OID_DATA) {
    // Keeping the constructed bit on both sides accepts an OCTET STRING in either form: 0x04 and
    // 0x24 pass, while 0x30 is compared with 0x24 and refused.
    if (!Ber_ElementPresent(content) ||
        content->start[0] != (DER_TAG_OCTET_STRING | (content->start[0] & DER_CONSTRUCTED)))
      return IMPORT_ERR_DECODE;
    if (content->start[0] & DER_CONSTRUCTED) return JoinSegments(content, data, length, block);
    *data = Ber_ElementContents(content);
    *length = content->content_length;
    return 0;
  }
  // This range test depends on the OID constants being in order, from signed data to encrypted
  // data, with the other decodable types between them.
  if (type < DER_OID_SIGNED_DATA || type > DER_OID_ENCRYPTED_DATA) return IMPORT_FINISHED;
  BerElement* decoded;
  int32_t rc = Pkcs7_DecodeContent(content_info, &decoded);
  if (rc < 0) return rc;
  switch (type) {
    case DER_OID_SIGNED_DATA:
    case DER_OID_DIGESTED_DATA: {
      // The inner content must be plain data, so the recursion goes one level deep and ends in the
      // first branch.
      const BerElement* inner = &decoded[type == DER_OID_SIGNED_DATA ? BER_SIGNED_DATA_CONTENT
                                                                     : BER_DIGESTED_DATA_CONTENT];
      rc = Pkcs7_ContentType(inner) == DER_OID_DATA
               ? Pkcs7_GetData(inner, password, password_length, data, length, block)
               : IMPORT_FINISHED;
      break;
    }
    case DER_OID_ENCRYPTED_DATA: {
      int32_t n = 0;
      rc = Pkcs7_Decrypt(&decoded[BER_ENCRYPTED_DATA_INFO], password, password_length, block, &n);
      if (rc == 0) *data = *block, *length = n;
      break;
    }
    default:
      rc = IMPORT_FINISHED;  // enveloped: decoded, but no data for us
      break;
  }
  Ber_FreeDecoded(decoded);
  return rc;
}

void Pkcs7_FreeData(uint8_t* block, int32_t length) {
  ClearAndFree(block, length);
}

// ---- PKCS #12 ----

int32_t Pkcs12_DecodePfx(BerElement* out, const uint8_t* data, int32_t length) {
  const int32_t rc = Ber_Decode(BER_T_PFX, data, length, out);
  return rc < 0 ? DecodeFailed(rc) : 0;
}

// The mode follows from the outer content type: plain data is protected by a password MAC or by
// nothing, and signed data by a public key.
int32_t Pkcs12_IntegrityMode(const BerElement* pfx) {
  const int32_t type = Pkcs7_ContentType(&pfx[BER_PFX_AUTH_SAFE]);
  if (type == DER_OID_DATA)
    return Ber_ElementPresent(&pfx[BER_PFX_MAC_DATA]) ? IMPORT_MODE_PASSWORD : IMPORT_MODE_NONE;
  return type == DER_OID_SIGNED_DATA ? IMPORT_MODE_PUBLIC_KEY : IMPORT_MODE_OTHER;
}

int32_t Pkcs12_CheckMac(const BerElement* pfx, const uint8_t* auth_safe, int32_t length,
                        const uint8_t* password, int32_t password_length) {
  int32_t digest;
  switch (Ber_ElementOidIndex(&pfx[BER_PFX_MAC_ALGORITHM + BER_ALGORITHM_ID_OID])) {
    case DER_OID_SHA1:
      digest = CRYPT_DIGEST_SHA1;
      break;
    case DER_OID_MD5:
      digest = CRYPT_DIGEST_MD5;
      break;
    default:
      return IMPORT_ERR_ALGORITHM;
  }
  int32_t iterations = IterationCount(&pfx[BER_PFX_MAC_ITERATIONS]);
  // An absent count stands for 1, the default in PKCS #12. An explicit 0 and the -2 of a malformed
  // count are refused below, and the upper limit bounds the time a file can make the derivation
  // take.
  if (iterations == -1) iterations = 1;
  if (iterations < 1 || iterations > CRYPT_PBE_MAX_ITERATIONS) return IMPORT_ERR_PARAMETERS;
  const BerElement* stored = &pfx[BER_PFX_MAC_DIGEST];
  const BerElement* salt = &pfx[BER_PFX_MAC_SALT];
  uint8_t mac[CRYPT_MAX_DIGEST_LENGTH];
  const int32_t n = Crypt_Pkcs12Mac(digest, password, password_length, Ber_ElementContents(salt),
                                    salt->content_length, iterations, auth_safe, length, mac);
  if (n < 0) return n;
  // Lengths are compared first, so a stored digest of 16 octets against a 20-octet SHA-1 MAC is a
  // mismatch before any bytes are read.
  const bool same =
      stored->content_length == n && Mem_Compare(mac, Ber_ElementContents(stored), n) == 0;
  return same ? 0 : IMPORT_ERR_MAC;
}

int32_t Pkcs12_DecodeAuthSafe(const BerElement* pfx, BerElement* out, const uint8_t** data,
                              int32_t* length, uint8_t** block) {
  const BerElement* info = &pfx[BER_PFX_AUTH_SAFE];
  const int32_t type = Pkcs7_ContentType(info);
  if (type != DER_OID_DATA && type != DER_OID_SIGNED_DATA) return IMPORT_FINISHED;
  // No password is needed: of the two types let through, plain data is read directly and signed
  // data must wrap plain data, so the decrypting branch is not reached.
  int32_t rc = Pkcs7_GetData(info, nullptr, -1, data, length, block);
  if (rc < 0) return rc;
  if (*length < 1) return IMPORT_ERR_DECODE;
  // If this decode fails, *block may already be set and stays with the caller; in the importer,
  // Pkcs12End frees it.
  rc = Ber_Decode(BER_T_AUTH_SAFE, *data, *length, out);
  return rc < 0 ? DecodeFailed(rc) : 0;
}

int32_t Pkcs12_NextSafeContents(SafeWalker* walker, const uint8_t* password,
                                int32_t password_length, BerElement* out) {
  // The walker has room for one decrypted block, so the previous safe's contents must go before
  // the next are fetched.
  Pkcs12_FreeSafeContents(walker);
  int32_t rc = Ber_ListNext(&walker->decoder, walker->content_info);
  // Returned unconverted, because Pkcs12NextSafe has to tell the end of the list from a failure.
  if (rc == BER_ERR_END) return rc;
  if (rc < 0) return DecodeFailed(rc);
  const uint8_t* data;
  int32_t length;
  rc =
      Pkcs7_GetData(walker->content_info, password, password_length, &data, &length, &walker->data);
  if (rc < 0) return rc;
  // A length is recorded only for a block the walker owns. Contents that lie in existing bytes
  // leave it at 0.
  walker->data_length = walker->data ? length : 0;
  rc = length > 0 ? Ber_Decode(BER_T_SAFE_CONTENTS, data, length, out) : BER_ERR_INVALID;
  if (rc < 0) {
    // A wrong password through RC4 shows only here.
    Pkcs12_FreeSafeContents(walker);
    return DecodeFailed(rc);
  }
  return 0;
}

// Resetting both fields makes a second call do nothing, which matters because Pkcs12CloseSafe,
// Pkcs12_NextSafeContents and Pkcs12End each call this.
void Pkcs12_FreeSafeContents(SafeWalker* walker) {
  ClearAndFree(walker->data, walker->data_length);
  walker->data = nullptr;
  walker->data_length = 0;
}

int32_t Pkcs12_BagType(const BerElement* bag) {
  return Ber_ElementOidIndex(&bag[BER_SAFE_BAG_ID]);
}

int32_t Pkcs12_GetBagValue(const BerElement* bag, const uint8_t* password, int32_t password_length,
                           const uint8_t** data, int32_t* length, int32_t* kind, uint8_t** block) {
  *block = nullptr;
  const BerElement* value = &bag[BER_SAFE_BAG_VALUE];
  switch (Pkcs12_BagType(bag)) {
    case DER_OID_KEY_BAG: {
      BerElement info[7];
      int32_t rc = DecodeElement(value, BER_T_PRIVATE_KEY_INFO, info);
      if (rc < 0) return rc;
      if (Ber_ElementOidIndex(&info[BER_PRIVATE_KEY_INFO_ALGORITHM + BER_ALGORITHM_ID_OID]) !=
          DER_OID_RSA_ENCRYPTION)
        return IMPORT_UNSUPPORTED;
      *data = Ber_ElementContents(&info[BER_PRIVATE_KEY_INFO_KEY]);
      *length = info[BER_PRIVATE_KEY_INFO_KEY].content_length;
      *kind = DER_OID_RSA_ENCRYPTION;
      // *data refers to the bag's own encoding and the block stays null, so the caller must copy
      // the key before that memory goes away.
      return 0;
    }
    case DER_OID_PKCS8_SHROUDED_KEY_BAG: {
      if (!password) return IMPORT_PASSWORD;
      BerElement info[5];
      int32_t rc = DecodeElement(value, BER_T_ENCRYPTED_KEY_INFO, info);
      if (rc < 0) return rc;
      PbeContext context;
      rc = SetupPbe(&info[BER_ENCRYPTED_KEY_INFO_ALGORITHM], password, password_length, &context);
      if (rc < 0) return rc;
      uint8_t* plain;
      int32_t plain_length;
      rc = Decrypt(&context, &info[BER_ENCRYPTED_KEY_INFO_DATA], &plain, &plain_length);
      if (rc < 0) return rc;
      BerElement key_info[7];
      // An empty plaintext counts as invalid input and is not passed to the decoder.
      rc = plain_length > 0 ? Ber_Decode(BER_T_PRIVATE_KEY_INFO, plain, plain_length, key_info)
                            : BER_ERR_INVALID;
      if (rc < 0) {
        ClearAndFree(plain, plain_length);
        return DecodeFailed(rc);
      }
      const BerElement* key = &key_info[BER_PRIVATE_KEY_INFO_KEY];
      if (Ber_ElementOidIndex(&key_info[BER_PRIVATE_KEY_INFO_ALGORITHM + BER_ALGORITHM_ID_OID]) !=
          DER_OID_RSA_ENCRYPTION) {
        ClearAndFree(plain, plain_length);
        return IMPORT_UNSUPPORTED;
      }
      const int32_t n = key->content_length;
      // The key was decoded out of `plain`, so it is copied before `plain` is cleared. The check
      // for a failed allocation waits until after the clearing, so that path releases the
      // plaintext too.
      uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(n > 0 ? n : 1));
      if (copy) Mem_Copy(copy, Ber_ElementContents(key), n);
      ClearAndFree(plain, plain_length);
      if (!copy) return IMPORT_NO_MEMORY;
      *block = copy;
      *data = copy;
      *length = n;
      *kind = DER_OID_RSA_ENCRYPTION;
      return 0;
    }
    case DER_OID_CERT_BAG: {
      BerElement cert_bag[3];
      const int32_t rc = DecodeElement(value, BER_T_CERT_BAG, cert_bag);
      if (rc < 0) return rc;
      const int32_t id = Ber_ElementOidIndex(&cert_bag[BER_CERT_BAG_ID]);
      if (id < 0) return IMPORT_ERR_CERT_TYPE;
      const BerElement* cert = &cert_bag[BER_CERT_BAG_VALUE];
      if (!Ber_ElementPresent(cert) || cert->type->kind != BER_UNIVERSAL) return IMPORT_ERR_DECODE;
      *data = Ber_ElementContents(cert);
      *length = cert->content_length;
      *kind = id;
      // Any known certificate type is returned with its OID index in *kind; HandleBag is what
      // insists on X.509.
      return 0;
    }
    default:
      return IMPORT_UNSUPPORTED;
  }
}

void Pkcs12_FreeBagValue(uint8_t* block, int32_t length) {
  ClearAndFree(block, length);
}

// ---- The importer ----

CertImporter* X509_NewImporter(int32_t kind) {
  if (kind != IMPORT_PKCS7 && kind != IMPORT_PKCS12) return nullptr;
  // Zeroed memory gives state 0, no flags and a null result list, so a step before
  // X509_ImporterBegin ends with IMPORT_FINISHED.
  auto* im = static_cast<CertImporter*>(Mem_AllocZeroed(int32_t(sizeof(CertImporter))));
  if (!im) return nullptr;
  im->kind = kind;
  im->key_length = -1;
  im->password_length = -1;
  // Every slot gets a handler before the kind's own are filled in, so X509_ImporterStep can call
  // through the table without a null check.
  for (ImporterStateFn& s : im->states) s = Finished;
  if (kind == IMPORT_PKCS7) {
    im->begin = Pkcs7Begin;
    im->end = Pkcs7End;
    im->states[0] = Pkcs7Decode;
    im->states[3] = Pkcs7Collect;
  } else {
    im->begin = Pkcs12Begin;
    im->end = Pkcs12End;
    im->states[0] = Pkcs12Decode;
    im->states[1] = Pkcs12Mac;
    im->states[2] = Pkcs12NextSafe;
    im->states[3] = Pkcs12Bags;
    im->states[4] = Pkcs12CloseSafe;
  }
  im->states[5] = CheckResult;
  im->states[6] = VerifyResult;
  im->states[7] = StoreResult;
  return im;
}

namespace {

void FreeCommon(CertImporter* im) {
  if (im->result) X509_FreeCertList(im->result);
  im->result = nullptr;
  // A key supplied by the caller is only forgotten, not freed. This test reads im->flags, so the
  // flags must not be reset before this runs.
  if (im->flags & IMPORT_OWNS_KEY) ClearAndFree(im->key, im->key_length);
  im->key = nullptr;
  im->key_length = -1;
  ClearAndFree(im->password, im->password_length);
  im->password = nullptr;
  im->password_length = -1;
}

}  // namespace

int32_t X509_ImporterBegin(CertImporter* im, const uint8_t* data, int32_t length) {
  if (!im || !data || length < 1) return 0;
  // The order matters: FreeCommon needs the old flags to know who owns the key, and the end
  // function must free the old area before begin zeroes it.
  FreeCommon(im);
  im->end(im);
  im->state = 0;
  im->flags = 0;
  // The pointer is stored and the bytes are not copied, so the caller's buffer must stay valid
  // while the import runs.
  im->data = data;
  im->length = length;
  // Starting an import also clears the target, the password and the key, so their setters have to
  // be called after this function.
  im->target = nullptr;
  im->status = 0;
  im->result = X509_NewCertList(CERT_LIST_CLIENT);
  if (!im->result) return 0;
  const int32_t rc = im->begin(im, data, length);
  if (!rc) {
    X509_FreeCertList(im->result);
    im->result = nullptr;
  }
  return rc;
}

void X509_ImporterSetTarget(CertImporter* im, CertList* list) {
  im->target = list;
}

int32_t X509_ImporterSetPassword(CertImporter* im, const uint8_t* bytes, int32_t length) {
  // An empty password, with non-null bytes and length 0, is valid and does not count as
  // cancelling.
  if (!bytes || length < 0) {
    // Cancelled: the next step ends the import.
    im->flags &= ~IMPORT_NEED_PASSWORD;
    im->state = 8;
    return 0;
  }
  uint8_t* copy = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (!copy) {
    im->state = 8;
    return 0;
  }
  // The copy is made before the old password is cleared, so `bytes` may even point into the old
  // one.
  Mem_Copy(copy, bytes, length);
  ClearAndFree(im->password, im->password_length);
  im->password = copy;
  im->password_length = length;
  // A new password starts in its ordinary form; Pkcs12Mac sets the no-password form again if only
  // that one matches.
  im->flags &= ~(IMPORT_NEED_PASSWORD | IMPORT_NO_PASSWORD_FORM);
  return 1;
}

void X509_ImporterConfirm(CertImporter* im, int go_on) {
  im->flags &= ~IMPORT_VERIFY_PAUSE;
  if (!go_on) im->state = 8;
}

const uint8_t* X509_ImporterSetKey(CertImporter* im, uint8_t* key, int32_t length) {
  // A key already held is kept and returned, and the new one is not taken. Null means the key was
  // accepted; it stays the caller's to free and must outlive its use in states 5 and 7.
  if (im->key) return im->key;
  im->key = key;
  im->key_length = length;
  return nullptr;
}

int32_t X509_ImporterStep(CertImporter* im) {
  // Both pauses are answered before any state runs, so repeated steps change nothing until
  // X509_ImporterSetPassword or X509_ImporterConfirm is called.
  if (im->flags & IMPORT_NEED_PASSWORD) return IMPORT_PASSWORD;
  if (im->flags & IMPORT_VERIFY_PAUSE) return IMPORT_VERIFIED;
  // The state indexes the handler table, so a value out of range is turned into the final state.
  if (im->state < 0 || im->state > 8) im->state = 8;
  if (!im->result) return Fail(im, IMPORT_FINISHED);
  return im->states[im->state](im);
}

void X509_ImporterEnd(CertImporter* im) {
  // Releases what the importer holds but not the CertImporter itself, which can be started again
  // with X509_ImporterBegin.
  FreeCommon(im);
  im->end(im);
}
