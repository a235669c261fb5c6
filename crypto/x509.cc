// Certificate parsing, names and validity times.
#include "crypto/x509.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "crypto/cert_store.h"
#include "crypto/der.h"
#include "crypto/der_span.h"

namespace {

using namespace der_span;

// Any element of context class: its tag number and contents.
bool TakeContext(Span* s, int32_t* number, Span* contents) {
  // The length test comes first because the others read s->p[0]. A number field of 0x1F announces
  // a tag number continued in further octets, which this one-octet reader does not handle, so it
  // is refused.
  if (s->n < 1 || (s->p[0] & DER_CLASS_MASK) != DER_CONTEXT || (s->p[0] & 0x1F) == 0x1F)
    return false;
  *number = s->p[0] & 0x1F;
  // Passing the octet just read as the expected tag lets primitive and constructed elements both
  // through. An octet of 0x82 gives number 2, and so does 0xA2.
  return Take(s, s->p[0], contents);
}

// The contents of a BIT STRING body (fill count octet first) as bits 0..7.
bool LowBits(const Span& body, uint32_t* out) {
  // A body holding only the fill count has no bits to leave unused, so that count must be 0. The
  // upper bound keeps the multiplication below inside int32_t: 8 * 0x0FFFFFFF is 0x7FFFFFF8.
  if (body.n < 1 || body.p[0] > 7 || (body.n == 1 && body.p[0] != 0) || body.n - 1 > 0x0FFFFFFF)
    return false;
  // For the body 05 A0 this gives 8 * 1 - 5 = 3 bits. 0xA0 has its first and third bits set, so
  // *out becomes 1 | 4 = 5.
  const int32_t count = 8 * (body.n - 1) - body.p[0];
  *out = 0;
  // Nine named bits at most (KeyUsage ends with decipherOnly, ReasonFlags
  // with aACompromise).
  for (int32_t i = 0; i < 9 && i < count; i++)
    if (body.p[1 + i / 8] & (0x80 >> (i % 8))) *out |= 1u << i;
  return true;
}

// ---- Times ----

constexpr int32_t kMsPerDay = 86400000;
// February has its common-year length here; X509_ParseTime adds the leap day itself.
constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(int32_t year) {
  // By this rule 2000 and 2024 are leap years, while 1900 and 2023 are not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A decimal field of exactly two characters, read by the engine's number
// reader: a leading blank or sign passes, reading stops at a non-digit. The
// caller tests the range.
int32_t TwoChars(const uint8_t* p) {
  return Num_ParseInt(reinterpret_cast<const char*>(p), 2, nullptr, nullptr, 10, nullptr);
}

// ---- Names ----

int32_t NameEnd(const NameIter* iter, const uint8_t** end) {
  // Returns the size of the name's own header and sets *end just past its contents, or returns -1
  // and leaves *end unset. The iterator does not store its end, so this is worked out again from
  // name and length on each call.
  int32_t tag, length;
  const int32_t h = Der_ReadHeader(iter->name, iter->length, &tag, &length);
  if (h < 0) return -1;
  *end = iter->name + h + length;
  return h;
}

// The next attribute passing the filter: 1, 0 at the end, -1 malformed.
int NextAttribute(NameIter* iter, DerAttribute* a) {
  const uint8_t* end;
  // A null next means the iterator was never started, was reset or failed to start. That counts as
  // the end of the name, not as malformed data.
  if (!iter->next || NameEnd(iter, &end) < 0) return 0;
  for (;;) {
    // With rdn_left at 0, next stands on the header of an RDN or at the end of the name. Otherwise
    // it stands on an attribute inside the current RDN, which is how several attributes in one RDN
    // come out one call at a time.
    if (iter->rdn_left == 0) {
      if (iter->next >= end) return 0;
      int32_t tag, length;
      const int32_t h = Der_ReadHeader(iter->next, int32_t(end - iter->next), &tag, &length);
      if (h < 0) return -1;
      iter->next += h;
      iter->rdn_left = length;
      // An empty RDN has no attribute to read, so the loop moves on to the next header.
      if (length == 0) continue;
    }
    const int32_t used = Der_ReadAttribute(iter->next, iter->rdn_left, a);
    if (used < 0) return -1;
    iter->next += used;
    iter->rdn_left -= used;
    // The position has already moved past this attribute, so a rejected one is skipped and a match
    // is not returned twice.
    if (iter->filter == DER_ATTR_ANY || a->attr == iter->filter) {
      // X509_NameIterNext hands out only the value and its length; the iterator is where its
      // caller can find the string type.
      iter->string_tag = a->string_tag;
      return 1;
    }
  }
}

// PrintableStrings compare as words: outer spaces dropped, runs of spaces
// one separator, ASCII case ignored.
void Trim(const uint8_t** p, int32_t* n) {
  while (*n > 0 && ((*p)[0] <= 0x20 || (*p)[0] == 0x7F)) ++*p, --*n;
  while (*n > 0 && ((*p)[*n - 1] <= 0x20 || (*p)[*n - 1] == 0x7F)) --*n;
}

// Walks both strings together, so "  Acme   Corp" equals "ACME corp". "AcmeCorp" does not, since a
// space on one side only falls through to the character comparison and fails there.
bool SameWords(const uint8_t* a, int32_t an, const uint8_t* b, int32_t bn) {
  Trim(&a, &an);
  Trim(&b, &bn);
  int32_t i = 0, j = 0;
  while (i < an && j < bn) {
    if (a[i] == ' ' && b[j] == ' ') {
      while (i < an && a[i] == ' ') i++;
      while (j < bn && b[j] == ' ') j++;
      continue;
    }
    if (kStrLowerCase[a[i]] != kStrLowerCase[b[j]]) return false;
    i++, j++;
  }
  // If one string runs out first, the other still holds characters and the two differ.
  return i == an && j == bn;
}

// The string types must agree as well, so the same text as a PrintableString and as a UTF8String
// is not equal.
bool SameAttribute(const DerAttribute& a, const DerAttribute& b) {
  if (a.attr != b.attr || a.string_tag != b.string_tag) return false;
  // Types outside the known eight are told apart by their identifiers.
  if (a.attr == DER_ATTR_UNKNOWN &&
      (a.oid_length != b.oid_length || Mem_Compare(a.oid, b.oid, a.oid_length) != 0))
    return false;
  if (a.string_tag == DER_TAG_PRINTABLE_STRING)
    return SameWords(a.value, a.value_length, b.value, b.value_length);
  // Other string types must match octet for octet, case and spaces included. Testing the lengths
  // first keeps the comparison inside both values.
  return a.value_length == b.value_length && Mem_Compare(a.value, b.value, a.value_length) == 0;
}

// ---- Extensions ----

bool ReadKeyUsage(Span v, Certificate* c) {
  // The value must be exactly one BIT STRING with nothing after it. The value 03 02 05 A0 leaves
  // key_usage at 5, as bits 0 and 2 are set.
  Span body;
  return Take(&v, DER_TAG_BIT_STRING, &body) && v.n == 0 && LowBits(body, &c->key_usage);
}

bool ReadExtKeyUsage(Span v, Certificate* c) {
  Span list;
  if (!Take(&v, DER_TAG_SEQUENCE, &list) || v.n != 0) return false;
  while (list.n > 0) {
    Span oid;
    if (!Take(&list, DER_TAG_OID, &oid) || oid.n < 1) return false;
    // Purposes accumulate as bits, so their order and any repeats in the list make no difference.
    c->ext_key_usage |= Der_KeyPurposeOfOid(oid.p, oid.n);
  }
  return true;
}

bool ReadBasicConstraints(Span v, Certificate* c) {
  Span seq;
  if (!Take(&v, DER_TAG_SEQUENCE, &seq) || v.n != 0) return false;
  // The CA flag may be left out of the encoding, and its absence means false.
  int32_t ca = 0;
  if (Peek(seq, DER_TAG_BOOLEAN) && !Advance(&seq, Der_ReadBoolean(seq.p, seq.n, &ca)))
    return false;
  int32_t path = -1;
  if (Peek(seq, DER_TAG_INTEGER)) {
    const uint8_t* bytes;
    int32_t length, non_negative;
    if (!Advance(&seq, Der_ReadInteger(seq.p, seq.n, &bytes, &length, &non_negative))) return false;
    // One octet is taken as it is; two are joined high octet first, so 01 00 gives 256.
    if (non_negative && length <= 2) path = length == 1 ? bytes[0] : bytes[0] << 8 | bytes[1];
  }
  if (seq.n != 0) return false;
  // The field has three states: 0 from the reset means the extension was absent, 1 means a CA, and
  // 2 means it was present but not for a CA.
  c->basic_constraints = ca ? 1 : 2;
  // A path length means something only for a CA, so for other certificates it is dropped and -1,
  // no limit, stays.
  c->path_length = ca ? path : -1;
  return true;
}

// DisplayText of a user notice: IA5String or VisibleString are kept; any
// other string type is well-formed but not kept (false in *kept).
bool TakeDisplayText(Span* s, Span* text, bool* kept) {
  if (s->n < 1) return false;
  // The tag is looked at before the element is taken, because several string types are allowed
  // here and Take needs to be told which one to expect.
  const int32_t tag = s->p[0];
  if (tag != DER_TAG_IA5_STRING && tag != DER_TAG_VISIBLE_STRING && tag != DER_TAG_UTF8_STRING &&
      tag != DER_TAG_BMP_STRING)
    return false;
  if (!Take(s, tag, text)) return false;
  // This only ever clears *kept, so the caller sets it to true first. One text of another type in
  // a notice is then enough to drop the whole qualifier.
  if (tag != DER_TAG_IA5_STRING && tag != DER_TAG_VISIBLE_STRING) *kept = false;
  return true;
}

bool ReadQualifier(Span q, PolicyQualifier* out, bool* kept) {
  Span oid;
  if (!Take(&q, DER_TAG_OID, &oid) || oid.n < 1) return false;
  *out = {Der_QualifierOfOid(oid.p, oid.n), 0, nullptr, 0, nullptr};
  *kept = true;
  if (out->kind == DER_QUALIFIER_CPS) {
    Span uri;
    if (!Take(&q, DER_TAG_IA5_STRING, &uri)) return false;
    out->first = uri.p, out->first_length = uri.n;
  } else if (out->kind == DER_QUALIFIER_NOTICE) {
    Span notice;
    if (!Take(&q, DER_TAG_SEQUENCE, &notice)) return false;
    Span text;
    // Both parts of a notice are optional. The reference is a SEQUENCE and the explicit text a
    // string, so the tag tells which comes first.
    if (Peek(notice, DER_TAG_SEQUENCE)) {
      Span ref, numbers;
      if (!Take(&notice, DER_TAG_SEQUENCE, &ref) || !TakeDisplayText(&ref, &text, kept) ||
          !Take(&ref, DER_TAG_SEQUENCE, &numbers) || ref.n != 0)
        return false;
      // The notice numbers are checked for form but not stored.
      while (numbers.n > 0) {
        Span number;
        if (!Take(&numbers, DER_TAG_INTEGER, &number) || number.n < 1) return false;
      }
      out->first = text.p, out->first_length = text.n;
    }
    if (notice.n > 0) {
      if (!TakeDisplayText(&notice, &text, kept)) return false;
      out->second = text.p, out->second_length = text.n;
    }
    if (notice.n != 0) return false;
  } else {
    // Emptying the span lets the final test pass. *kept is still true, so the qualifier is stored
    // with its kind and null texts.
    q.n = 0;  // another qualifier's value is not read
  }
  return q.n == 0;
}

bool ReadPolicies(Span v, Certificate* c) {
  Span list;
  // An empty policy list is malformed, unlike an empty list of key purposes.
  if (!Take(&v, DER_TAG_SEQUENCE, &list) || v.n != 0 || list.n == 0) return false;
  for (int32_t index = 0; list.n > 0; index++) {
    Span info, oid;
    if (!Take(&list, DER_TAG_SEQUENCE, &info) || !Take(&info, DER_TAG_OID, &oid) || oid.n < 1)
      return false;
    // Later policies must still have a readable identifier, but their qualifiers are not looked
    // at.
    if (index > 0) continue;  // only the first policy is kept
    CertPolicy& p = c->policy;
    p.id = oid.p, p.id_length = oid.n;
    c->policy_count = 1;
    if (info.n == 0) continue;
    Span qualifiers;
    if (!Take(&info, DER_TAG_SEQUENCE, &qualifiers) || info.n != 0) return false;
    while (qualifiers.n > 0) {
      Span q;
      if (!Take(&qualifiers, DER_TAG_SEQUENCE, &q)) return false;
      PolicyQualifier read;
      bool kept;
      if (!ReadQualifier(q, &read, &kept)) return false;
      // At most four qualifiers are stored. Further ones are still parsed, so a malformed fifth
      // fails the extension.
      if (kept && p.qualifier_count < 4) p.qualifiers[p.qualifier_count++] = read;
    }
  }
  return true;
}

// GeneralNames: every element a context-class GeneralName.
bool CheckGeneralNames(Span names) {
  // The span is passed by value, so the caller's copy still stands at the first name afterwards.
  while (names.n > 0) {
    int32_t number;
    Span value;
    if (!TakeContext(&names, &number, &value)) return false;
  }
  return true;
}

bool ReadCrlPoints(Span v, Certificate* c) {
  Span list;
  if (!Take(&v, DER_TAG_SEQUENCE, &list) || v.n != 0) return false;
  while (list.n > 0) {
    Span point;
    if (!Take(&list, DER_TAG_SEQUENCE, &point)) return false;
    // Each point starts from zero; kind stays 0 unless a name is found below.
    CrlDistributionPoint dp = {};
    if (Peek(point, DER_CONTEXT | DER_CONSTRUCTED | 0)) {
      Span name, choice;
      if (!Take(&point, DER_CONTEXT | DER_CONSTRUCTED | 0, &name)) return false;
      if (Peek(name, DER_CONTEXT | DER_CONSTRUCTED | 0)) {
        // fullName: the first GeneralName is kept.
        if (!Take(&name, DER_CONTEXT | DER_CONSTRUCTED | 0, &choice) || !CheckGeneralNames(choice))
          return false;
        Span value;
        // An empty fullName passes CheckGeneralNames but fails here, because there is no first
        // name to take.
        if (!TakeContext(&choice, &dp.general_name_tag, &value)) return false;
        dp.kind = 1;
        dp.general_name = value.p, dp.general_name_length = value.n;
      } else {
        // nameRelativeToCRLIssuer: one RDN, held as an iterator already
        // standing on its attributes.
        Span whole;
        if (!Take(&name, DER_CONTEXT | DER_CONSTRUCTED | 1, &choice, &whole)) return false;
        // Each attribute is read once here, so a malformed one fails the parse instead of
        // surfacing later in the iteration.
        for (Span rdn = choice; rdn.n > 0;) {
          DerAttribute a;
          if (!Advance(&rdn, Der_ReadAttribute(rdn.p, rdn.n, &a))) return false;
        }
        dp.kind = 2;
        // The name is the whole [1] element, whose header lets NameEnd find the end, while next
        // and rdn_left already cover its attributes. Calling X509_NameIterInit on this iterator
        // would clear rdn_left, and the walk would then take the first attribute's header for that
        // of an RDN.
        dp.relative = {whole.n, whole.p, 0, DER_ATTR_ANY, choice.p, choice.n};
      }
      if (name.n != 0) return false;
    }
    // The tag is implicit: it replaces the BIT STRING tag, so the contents go straight to LowBits.
    if (Peek(point, DER_CONTEXT | 1)) {
      Span reasons;
      if (!Take(&point, DER_CONTEXT | 1, &reasons) || !LowBits(reasons, &dp.reasons)) return false;
    }
    if (Peek(point, DER_CONTEXT | DER_CONSTRUCTED | 2)) {
      Span issuer;
      if (!Take(&point, DER_CONTEXT | DER_CONSTRUCTED | 2, &issuer) || !CheckGeneralNames(issuer))
        return false;
    }
    if (point.n != 0) return false;
    // A point without a name is checked but not stored, and points after the fourth kept one are
    // dropped.
    if (dp.kind != 0 && c->crl_point_count < 4) c->crl_points[c->crl_point_count++] = dp;
  }
  return true;
}

bool ReadSubjectAltName(Span v, Certificate* c) {
  Span names;
  if (!Take(&v, DER_TAG_SEQUENCE, &names) || v.n != 0 || !CheckGeneralNames(names)) return false;
  // Only the list's contents are recorded, without the SEQUENCE header, so X509_SanIterNext can
  // start at offset 0 on the first name.
  c->san = names.p, c->san_length = names.n;
  return true;
}

// Readers of the extension values, by ExtKind.
using ExtensionReader = bool (*)(Span value, Certificate* c);
// ReadExtensions indexes this table without a null test. A kind added before DER_EXT_OTHER needs
// its reader here in the same position, or a null pointer or the wrong reader would be called.
constexpr ExtensionReader kExtensionReaders[DER_EXT_OTHER] = {
    ReadKeyUsage,    ReadPolicies,  ReadBasicConstraints,
    ReadExtKeyUsage, ReadCrlPoints, ReadSubjectAltName,
};

bool ReadExtensions(Span s, Certificate* c) {
  Span list;
  if (!Take(&s, DER_TAG_SEQUENCE, &list) || s.n != 0) return false;
  while (list.n > 0) {
    Span ext, oid, value;
    if (!Take(&list, DER_TAG_SEQUENCE, &ext) || !Take(&ext, DER_TAG_OID, &oid) || oid.n < 1)
      return false;
    // The critical flag may be left out, which means not critical.
    int32_t critical = 0;
    if (Peek(ext, DER_TAG_BOOLEAN) && !Advance(&ext, Der_ReadBoolean(ext.p, ext.n, &critical)))
      return false;
    if (!Take(&ext, DER_TAG_OCTET_STRING, &value) || ext.n != 0) return false;
    const int32_t kind = Der_ExtKindOfOid(oid.p, oid.n);
    if (kind == DER_EXT_OTHER) {
      // An unknown critical extension does not fail the parse; it sets a flag that the
      // certificate's user has to test. Unknown extensions that are not critical are ignored.
      if (critical) c->flags |= X509_FLAG_UNKNOWN_CRITICAL;
    } else if (!kExtensionReaders[kind](value, c)) {
      return false;
    }
  }
  return true;
}

// ---- The certificate ----

// The signature's algorithm outside the signed part must be the one named
// inside it. Early certificates name the bare digest outside (md5 for
// md5WithRSAEncryption): that digest of the same RSA signature is the same
// algorithm.
bool SameSignatureAlgorithm(uint32_t outer, uint32_t inner) {
  if (outer == inner) return true;
  // An RSA signature algorithm holds DER_ALG_RSA in its upper 16 bits and the digest in its lower
  // 16. An outer value of 1 thus matches an inner DER_ALG_RSA | 1, but not DER_ALG_RSA | 2.
  return outer != DER_ALG_UNKNOWN && outer < DER_ALG_RSA && (inner & 0xFFFF0000u) == DER_ALG_RSA &&
         (inner & 0xFFFFu) == outer;
}

// Reads the signed fields in their fixed order, each step consuming its element from tbs. Optional
// fields are recognised by tag, and anything left at the end is an error. A failure can leave the
// certificate partly filled.
bool ParseTbs(Span tbs, Certificate* c) {
  // Version 1 certificates omit the version field, so this holds unless the field is found.
  c->version = 1;
  if (Peek(tbs, DER_CONTEXT | DER_CONSTRUCTED | 0)) {
    Span explicit_version;
    const uint8_t* v;
    int32_t length, non_negative;
    if (!Take(&tbs, DER_CONTEXT | DER_CONSTRUCTED | 0, &explicit_version) ||
        Der_ReadInteger(explicit_version.p, explicit_version.n, &v, &length, &non_negative) !=
            explicit_version.n)
      return false;
    // Versions 1 to 3 are the ones there are.
    if (length != 1 || v[0] > 2) return false;
    // The encoding counts from 0, so an encoded 2 means version 3.
    c->version = v[0] + 1;
  }
  int32_t non_negative;
  const uint8_t* serial;
  if (!Advance(&tbs, Der_ReadInteger(tbs.p, tbs.n, &serial, &c->serial_length, &non_negative)))
    return false;
  c->serial = serial;
  if (!Advance(&tbs, Der_ReadAlgorithmId(tbs.p, tbs.n, &c->signature_algorithm))) return false;
  if (!TakeName(&tbs, &c->issuer)) return false;
  Span validity;
  if (!Take(&tbs, DER_TAG_SEQUENCE, &validity) || !TakeTime(&validity, &c->not_before) ||
      !TakeTime(&validity, &c->not_after) || validity.n != 0)
    return false;
  if (!TakeName(&tbs, &c->subject)) return false;
  Span spki;
  uint32_t key_algorithm;
  const uint8_t* bits;
  int32_t bit_count;
  if (!Take(&tbs, DER_TAG_SEQUENCE, &spki) ||
      !Advance(&spki, Der_ReadAlgorithmId(spki.p, spki.n, &key_algorithm)) ||
      !Advance(&spki, Der_ReadBitString(spki.p, spki.n, &bits, &bit_count)) || spki.n != 0)
    return false;
  if (key_algorithm == DER_ALG_RSA) {
    // The key must fill its bit string exactly: whole octets, with nothing after the key. Keys of
    // other algorithms are passed over, and public_key stays as ResetParsed left it.
    const int32_t octets = (bit_count + 7) / 8;
    if (bit_count % 8 != 0 || Der_ReadRsaPublicKey(bits, octets, &c->public_key) != octets)
      return false;
  }
  // The two optional unique identifiers, [1] and [2], are accepted in primitive or constructed
  // form from version 2 on. Their contents are not kept.
  if (Peek(tbs, DER_CONTEXT | 1) || Peek(tbs, DER_CONTEXT | DER_CONSTRUCTED | 1)) {
    Span id;
    if (c->version < 2 || !Take(&tbs, tbs.p[0], &id)) return false;
  }
  if (Peek(tbs, DER_CONTEXT | 2) || Peek(tbs, DER_CONTEXT | DER_CONSTRUCTED | 2)) {
    Span id;
    if (c->version < 2 || !Take(&tbs, tbs.p[0], &id)) return false;
  }
  if (Peek(tbs, DER_CONTEXT | DER_CONSTRUCTED | 3)) {
    Span extensions;
    if (c->version < 3 || !Take(&tbs, DER_CONTEXT | DER_CONSTRUCTED | 3, &extensions) ||
        !ReadExtensions(extensions, c))
      return false;
  }
  return tbs.n == 0;
}

// Clears what a parse fills, keeping the list index and the store entry.
void ResetParsed(Certificate* c) {
  const int32_t list_index = c->list_index;
  CertStoreEntry* entry = c->entry;
  // The key has to be released before the memory is cleared, or whatever it holds would be lost.
  // This also means the certificate must already have an initialised key, as X509_NewCert gives
  // it.
  Crypt_RsaKeyTerm(&c->public_key);
  Mem_Set(c, 0, sizeof *c);
  c->list_index = list_index;
  c->entry = entry;
  Crypt_RsaKeyInit(&c->public_key, RSA_KEY_REFERENCES_DER);
  c->path_length = -1;
}

}  // namespace

// Returns null if either allocation fails. Otherwise the caller owns the certificate and releases
// it with X509_FreeCert, which frees the store entry too.
Certificate* X509_NewCert(int with_entry) {
  auto* c = static_cast<Certificate*>(Mem_AllocZeroed(sizeof(Certificate)));
  if (!c) return nullptr;
  if (with_entry) {
    c->entry = static_cast<CertStoreEntry*>(Mem_AllocZeroed(sizeof(CertStoreEntry)));
    if (!c->entry) {
      Mem_Free(c);
      return nullptr;
    }
    c->entry->type = -1;
    c->entry->slot = -1;
  }
  Crypt_RsaKeyInit(&c->public_key, RSA_KEY_REFERENCES_DER);
  c->basic_constraints = 0;
  c->path_length = -1;
  return c;
}

// Accepts null. The DER buffer is not freed here; it stays with whoever passed it to
// X509_ParseCert.
void X509_FreeCert(Certificate* cert) {
  if (!cert) return;
  Crypt_RsaKeyTerm(&cert->public_key);
  if (cert->entry) Mem_Free(cert->entry);
  Mem_Free(cert);
}

// Returns 0 on success. The certificate keeps pointers into der instead of copies, so the buffer
// must stay in place and unchanged for as long as the parsed fields are used. After a failure some
// fields may already be set, so only the status tells whether they count.
uint32_t X509_ParseCert(Certificate* cert, const uint8_t* der, int32_t length) {
  ResetParsed(cert);
  Span all = {der, length}, outer, whole, tbs, tbs_whole;
  if (!der || length < 1 || !Take(&all, DER_TAG_SEQUENCE, &outer, &whole) || all.n != 0 ||
      !Take(&outer, DER_TAG_SEQUENCE, &tbs, &tbs_whole))
    return X509_STATUS_UNDECODABLE;
  cert->der = whole.p, cert->der_length = whole.n;
  // The signed part is kept with its header, because the signature is computed over the complete
  // element.
  cert->tbs = tbs_whole.p, cert->tbs_length = tbs_whole.n;
  uint32_t outer_algorithm;
  const uint8_t* signature;
  int32_t bit_count;
  // The order matters: ParseTbs fills signature_algorithm, which the comparison after it reads.
  if (!Advance(&outer, Der_ReadAlgorithmId(outer.p, outer.n, &outer_algorithm)) ||
      !Advance(&outer, Der_ReadBitString(outer.p, outer.n, &signature, &bit_count)) ||
      outer.n != 0 || !ParseTbs(tbs, cert) ||
      !SameSignatureAlgorithm(outer_algorithm, cert->signature_algorithm))
    return X509_STATUS_UNDECODABLE;
  cert->signature = signature;
  cert->signature_length = bit_count / 8;
  return 0;
}

int32_t X509_GetCertSerial(const Certificate* cert, const uint8_t** out) {
  *out = cert->serial;
  return cert->serial_length;
}

// The caller sets name and length beforehand. On failure next stays null, so a following
// X509_NameIterNext reports the end at once.
int X509_NameIterInit(NameIter* iter, int32_t filter) {
  const uint8_t* end;
  iter->filter = filter;
  iter->rdn_left = 0;
  iter->next = nullptr;
  if (!iter->name || iter->length < 1) return 0;
  const int32_t h = NameEnd(iter, &end);
  if (h < 0) return 0;
  iter->next = iter->name + h;
  return 1;
}

int32_t X509_NameIterNext(NameIter* iter, const uint8_t** value) {
  DerAttribute a;
  // The end of the name and malformed data both give -1. An empty value gives 0, so callers must
  // test for a negative result.
  if (NextAttribute(iter, &a) != 1) return -1;
  *value = a.value;
  return a.value_length;
}

// Name and length are kept, so X509_NameIterInit can start the same iterator again.
void X509_NameIterReset(NameIter* iter) {
  iter->filter = -1;
  iter->next = nullptr;
  iter->rdn_left = 0;
}

// Steps through both names together and compares attribute by attribute, so order counts. A name
// that is null, empty or without a readable header equals nothing.
int X509_NameEquals(NameIter* iter, const uint8_t* name, int32_t length) {
  NameIter other = {length, name, 0, 0, nullptr, 0};
  int equal = X509_NameIterInit(iter, DER_ATTR_ANY) && X509_NameIterInit(&other, DER_ATTR_ANY);
  while (equal) {
    DerAttribute a, b;
    const int ra = NextAttribute(iter, &a), rb = NextAttribute(&other, &b);
    // Malformed data never makes two names equal.
    if (ra < 0 || rb < 0 || ra != rb) equal = 0;
    // Both results are 0 here when the names end together, which leaves equal at 1.
    if (ra == 0 || !equal) break;
    if (!SameAttribute(a, b)) equal = 0;
  }
  // The caller's iterator is used for the walk, so any position and filter it had are lost.
  X509_NameIterReset(iter);
  return equal;
}

void X509_SanIterInit(SanIter* iter, int32_t filter) {
  iter->filter = filter;
  iter->position = 0;
}

int32_t X509_SanIterNext(const Certificate* cert, SanIter* iter, const uint8_t** value) {
  // A position of -1 marks a finished or reset iterator; only X509_SanIterInit makes it usable
  // again.
  if (iter->position < 0 || !cert->san) return -1;
  Span s = {cert->san + iter->position, cert->san_length - iter->position};
  while (s.n > 0) {
    int32_t number;
    Span v;
    if (!TakeContext(&s, &number, &v)) break;
    // The offset is saved before the filter is tested, so the next call resumes after this name
    // whether or not it matches. The same certificate must be passed throughout a walk.
    iter->position = int32_t(s.p - cert->san);
    // GeneralName tags run from 0 to 8, which leaves 9 free to select every kind.
    if (iter->filter == 9 || number == iter->filter) {
      *value = v.p;
      return v.n;
    }
  }
  iter->position = -1;
  return -1;
}

int32_t X509_SanIterReset(SanIter* iter) {
  iter->filter = -1;
  iter->position = -1;
  return -1;
}

int32_t X509_DaysFromCivil(int32_t year, int32_t month, int32_t day) {
  TimeFields fields = {};
  fields.year = year;
  // TimeFields counts months from 0, so March is passed as 2.
  fields.month = month - 1;
  fields.day = day;
  TimeValue value;
  Time_FromFields(&fields, &value);
  return value.days;
}

// Returns 1 and writes *out in UTC, or returns 0 and leaves *out untouched. The length alone
// decides the form, and the characters are then checked against it.
int X509_ParseTime(int32_t tag, const uint8_t* text, int32_t length, TimeValue* out) {
  // The forms: date and hour-minute (+2 digits of year in GeneralizedTime),
  // then optional seconds, then "Z", nothing, or a signed hhmm offset.
  const int32_t year_digits = tag == DER_TAG_UTC_TIME ? 2 : 4;
  if (tag != DER_TAG_UTC_TIME && tag != DER_TAG_GENERALIZED_TIME) return 0;
  const int32_t base = year_digits + 8;  // YY(YY)MMDDhhmm
  bool seconds, zulu = false, offset = false;
  // For a UTCTime base is 10, so the 13 characters of "240229120000Z" leave 3: seconds and a Z.
  switch (length - base) {
    case 1:
      seconds = false, zulu = true;
      break;  // hhmmZ
    case 2:
      seconds = true;
      break;  // hhmmss, no zone
    case 3:
      seconds = true, zulu = true;
      break;  // hhmmssZ
    case 5:
      seconds = false, offset = true;
      break;  // hhmm+hhmm
    case 7:
      seconds = true, offset = true;
      break;  // hhmmss+hhmm
    default:
      return 0;
  }
  int32_t year;
  if (year_digits == 2) {
    year = TwoChars(text);
    if (year < 0 || year > 99) return 0;
    // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
    year += year < 50 ? 2000 : 1900;
  } else {
    const int32_t high = TwoChars(text), low = TwoChars(text + 2);
    if (high < 0 || high > 99 || low < 0 || low > 99) return 0;
    year = high * 100 + low;
  }
  const uint8_t* p = text + year_digits;
  const int32_t month = TwoChars(p), day = TwoChars(p + 2), hour = TwoChars(p + 4),
                minute = TwoChars(p + 6);
  const int32_t second = seconds ? TwoChars(p + 8) : 0;
  // The month is tested first because it indexes the table of days. For February 2024 the limit is
  // 28 + 1 = 29.
  if (month < 1 || month > 12 || day < 1 ||
      day > kDaysInMonth[month - 1] + (month == 2 && IsLeap(year)) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  // This stands just past the minutes or seconds. In the form without a zone it points past the
  // text and is not read.
  const uint8_t* zone = p + 8 + (seconds ? 2 : 0);
  if (zulu && zone[0] != 'Z') return 0;
  int32_t shift_ms = 0;
  if (offset) {
    if (zone[0] != '+' && zone[0] != '-') return 0;
    const int32_t oh = TwoChars(zone + 1), om = TwoChars(zone + 3);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return 0;
    // An offset of +0530 is 330 minutes, or 19800000 ms; a minus sign negates it.
    shift_ms = (oh * 60 + om) * 60000 * (zone[0] == '-' ? -1 : 1);
  }
  int32_t days = X509_DaysFromCivil(year, month, day);
  // Local time is ahead of UTC by a positive offset, so the shift is subtracted. 00:30 at +0100
  // gives 1800000 - 3600000 = -1800000, which the next line turns into 84600000, or 23:30, on the
  // day before.
  int32_t ms = ((hour * 60 + minute) * 60 + second) * 1000 - shift_ms;
  if (ms < 0) ms += kMsPerDay, days--;
  // An offset is shorter than a day, so a single correction either way brings ms back into the
  // range 0 to kMsPerDay - 1.
  if (ms >= kMsPerDay) ms -= kMsPerDay, days++;
  *out = {days, ms};
  return 1;
}
