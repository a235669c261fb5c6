// DER reading and writing, and the object-identifier tables. Identifiers are
// written once, in dotted form, and encoded at compile time.
#include "crypto/der.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "crypto/ber.h"
#include "crypto/rsa.h"

namespace {

// ---- Compile-time identifier encoding ----

struct OidBytes {
  // All values are built in constant expressions, so an identifier too long for this array stops
  // the build instead of overrunning it.
  uint8_t b[24];  // DER contents, or (for algorithms) OID element + NULL
  int32_t n;      // bytes used
};

// Advances the caller's pointer past the digits and one following dot, so repeated calls walk the
// arcs from left to right until the pointer rests on the terminating zero.
constexpr uint32_t ParseArc(const char*& s) {
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + uint32_t(*s++ - '0');
  if (*s == '.') s++;
  return v;
}

constexpr void PutArc(OidBytes& o, uint32_t v) {
  // A 32-bit value splits into at most five 7-bit groups.
  uint8_t tmp[5] = {};
  int k = 0;
  // Runs at least once, so an arc of 0 still yields one byte.
  do {
    tmp[k++] = uint8_t(v & 0x7F);
    v >>= 7;
  } while (v != 0);
  // Groups were collected lowest first and are emitted highest first, with the top bit set on each
  // except the last. For example 113549 splits into 6, 0x77 and 0x0D and is written as 86 F7 0D.
  while (k > 0) {
    k--;
    o.b[o.n++] = uint8_t(tmp[k] | (k > 0 ? 0x80 : 0));
  }
}

constexpr OidBytes EncodeOid(const char* dotted) {
  OidBytes o{};
  const char* s = dotted;
  const uint32_t first = ParseArc(s);
  const uint32_t second = ParseArc(s);
  // The first two arcs share one value: 1.2 gives 42 (byte 2A) and 2.5 gives 85 (byte 55).
  PutArc(o, first * 40 + second);
  while (*s) PutArc(o, ParseArc(s));
  return o;
}

// An AlgorithmIdentifier's contents: the OBJECT IDENTIFIER, then NULL.
constexpr OidBytes EncodeAlgorithm(const char* dotted) {
  // The outer SEQUENCE header is left out, because the reader compares after stripping it and the
  // writer adds it. For 1.3.14.3.2.26 the result is the nine bytes 06 05 2B 0E 03 02 1A 05 00.
  const OidBytes oid = EncodeOid(dotted);
  OidBytes o{};
  o.b[o.n++] = DER_TAG_OID;
  o.b[o.n++] = uint8_t(oid.n);
  for (int32_t i = 0; i < oid.n; i++) o.b[o.n++] = oid.b[i];
  o.b[o.n++] = DER_TAG_NULL;
  o.b[o.n++] = 0;
  return o;
}

// A hash usable at compile time (FNV-1a).
constexpr uint32_t HashBytes(const uint8_t* b, int32_t n) {
  // The table builder and Der_LookupOid must both use this function; hashing differently on either
  // side would send lookups to the wrong bucket.
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
  return h;
}

// Lengths are compared first, so the byte comparison covers exactly n bytes and an identifier that
// is merely a prefix of another does not match.
bool Same(const OidBytes& o, const uint8_t* p, int32_t n) {
  return o.n == n && Mem_Compare(o.b, p, n) == 0;
}

// ---- The fixed tables ----

struct AlgorithmRow {
  uint32_t id;
  OidBytes contents;
};
constexpr AlgorithmRow kAlgorithms[] = {
    {DER_ALG_RSA, EncodeAlgorithm("1.2.840.113549.1.1.1")},
    {DER_ALG_MD2, EncodeAlgorithm("1.2.840.113549.2.2")},
    {DER_ALG_MD5, EncodeAlgorithm("1.2.840.113549.2.5")},
    {DER_ALG_SHA1, EncodeAlgorithm("1.3.14.3.2.26")},
    {DER_ALG_MD2_RSA, EncodeAlgorithm("1.2.840.113549.1.1.2")},
    {DER_ALG_MD5_RSA, EncodeAlgorithm("1.2.840.113549.1.1.4")},
    {DER_ALG_SHA1_RSA, EncodeAlgorithm("1.2.840.113549.1.1.5")},
    {DER_ALG_SHA1_RSA_OIW, EncodeAlgorithm("1.3.14.3.2.29")},
};

// Rows in NameAttr order.
constexpr OidBytes kNameAttrs[DER_ATTR_COUNT] = {
    EncodeOid("2.5.4.6"),  EncodeOid("2.5.4.8"),
    EncodeOid("2.5.4.7"),  EncodeOid("2.5.4.9"),
    EncodeOid("2.5.4.10"), EncodeOid("2.5.4.11"),
    EncodeOid("2.5.4.3"),  EncodeOid("1.2.840.113549.1.9.1"),
};

// Rows in ExtKind order.
constexpr OidBytes kExtKinds[DER_EXT_OTHER] = {
    EncodeOid("2.5.29.15"), EncodeOid("2.5.29.32"), EncodeOid("2.5.29.19"),
    EncodeOid("2.5.29.37"), EncodeOid("2.5.29.31"), EncodeOid("2.5.29.17"),
};

// Each row has a bit of its own, so the purposes found in a list can be combined in one mask.
struct PurposeRow {
  uint32_t bit;
  OidBytes oid;
};
constexpr PurposeRow kPurposes[] = {
    {1, EncodeOid("1.3.6.1.5.5.7.3.1")},  {2, EncodeOid("1.3.6.1.5.5.7.3.2")},
    {4, EncodeOid("1.3.6.1.5.5.7.3.3")},  {8, EncodeOid("1.3.6.1.5.5.7.3.4")},
    {16, EncodeOid("1.3.6.1.5.5.7.3.8")}, {32, EncodeOid("1.3.6.1.5.5.7.3.9")},
};

constexpr OidBytes kQualifiers[2] = {EncodeOid("1.3.6.1.5.5.7.2.1"),
                                     EncodeOid("1.3.6.1.5.5.7.2.2")};

// The hashed object-identifier table: 78 records in 32 buckets.
constexpr int32_t kOidBuckets = 32;
// The array is sized by DER_OID_COUNT, so the count and the list must change together. Extra rows
// do not compile, and a missing row leaves a null pointer that the compile-time encoder cannot
// read.
constexpr const char* kOidDotted[DER_OID_COUNT] = {
#define LARK_DER_OID_TEXT(name, dotted) dotted,
    LARK_DER_OIDS(LARK_DER_OID_TEXT)
#undef LARK_DER_OID_TEXT
};

// A struct wrapper, because a function cannot return a bare array.
struct OidEncodings {
  OidBytes b[DER_OID_COUNT];
};
constexpr OidEncodings EncodeAll() {
  OidEncodings e{};
  for (int32_t i = 0; i < DER_OID_COUNT; i++) e.b[i] = EncodeOid(kOidDotted[i]);
  return e;
}
// Kept as a named object of static lifetime because the records in kOidTable point into these
// bytes rather than holding copies.
constexpr OidEncodings kOidBytes = EncodeAll();

struct OidTable {
  OidRecord records[DER_OID_COUNT];
  // Index of the first record in each chain, or -1 for an empty bucket.
  int16_t buckets[kOidBuckets];
};

constexpr OidTable BuildOidTable() {
  OidTable t{};
  for (int32_t b = 0; b < kOidBuckets; b++) t.buckets[b] = -1;
  // Linked from the last row back, so each bucket's chain ascends and the
  // first of two equal identifiers is the one found.
  for (int32_t i = DER_OID_COUNT - 1; i >= 0; i--) {
    const OidBytes& o = kOidBytes.b[i];
    const uint32_t h = HashBytes(o.b, o.n);
    // The mask replaces a modulo and is only right while kOidBuckets is a power of two.
    const int32_t b = int32_t(h & (kOidBuckets - 1));
    // The bucket's old head becomes this record's next link, and the line below makes this record
    // the new head.
    t.records[i] = {o.b, o.n, h, t.buckets[b], int16_t(i), Ber_OidValueTemplate(i)};
    t.buckets[b] = int16_t(i);
  }
  return t;
}
constexpr OidTable kOidTable = BuildOidTable();

// ---- Reading helpers ----

// Reads an element whose DerTag equals `tag` and whose class bits are the
// universal ones; hands back its contents.
int32_t ReadUniversal(const uint8_t* p, int32_t n, int32_t tag, const uint8_t** contents,
                      int32_t* length) {
  return Der_ReadElement(p, n, tag, contents, length);
}

int32_t ReadString(const uint8_t* p, int32_t n, int32_t tag, const uint8_t** bytes,
                   int32_t* length) {
  return ReadUniversal(p, n, tag, bytes, length);
}

// ---- Writing helpers ----

// Measures or writes tag + length + contents, where the contents are written
// by the caller afterwards. Returns the header size or DER_ERR_WRITE.
int32_t WriteHeader(int32_t identifier, int32_t length, uint8_t* out) {
  // A null out means measure only, here and in the other writers. A negative length turns into a
  // huge unsigned value, which Der_WriteLength refuses.
  const int32_t l = Der_WriteLength(uint32_t(length), out ? out + 1 : nullptr);
  if (l < 0) return DER_ERR_WRITE;
  if (out) out[0] = uint8_t(identifier);
  return 1 + l;
}

// Whole element of `length` content bytes copied from `bytes`.
int32_t WriteSimple(int32_t identifier, const uint8_t* bytes, int32_t n, uint8_t* out) {
  if (n < 0) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(identifier, n, out);
  if (h < 0 || h > 0x7FFFFFFF - n) return DER_ERR_WRITE;
  if (out) Mem_Copy(out + h, bytes, n);
  return h + n;
}

// Adds a measured size to a total, failing on a failed part or overflow.
bool Add(int32_t* total, int32_t part) {
  // The limit is the same as that of Der_WriteLength, so a total that passes can be given a
  // header. Testing by subtraction avoids overflowing the sum, and a part too large by itself
  // makes the right side negative and fails too.
  if (part < 0 || *total > 0x0FFFFFFF - part) return false;
  *total += part;
  return true;
}

int32_t WriteAttrOid(int32_t attr, uint8_t* out) {
  const OidBytes& o = kNameAttrs[attr];
  return WriteSimple(DER_TAG_OID, o.b, o.n, out);
}

}  // namespace

// ---- Readers ----

int32_t Der_ReadTag(const uint8_t* p, int32_t n, int32_t* tag) {
  // Only the low six bits are handed back: the class is dropped and the constructed bit kept, so
  // 0xA3 gives 0x23. Callers that care about the class compare the raw octet, as Der_ReadElement
  // does.
  if (n < 1) return DER_ERR_MALFORMED;
  *tag = p[0] & 0x3F;
  return 1;
}

// Returns the size of the length field itself. On success the contents are known to fit in the
// bytes that follow it, which is why callers can add header and length without a further bounds
// check.
int32_t Der_ReadLength(const uint8_t* p, int32_t n, int32_t* length) {
  if (n < 1) return DER_ERR_MALFORMED;
  const uint8_t first = p[0];
  if (first < 0x80) {
    if (first > n - 1) return DER_ERR_MALFORMED;
    *length = first;
    return 1;
  }
  const int32_t octets = first & 0x7F;
  // Zero octets would be the indefinite form, which DER does not allow; more than four cannot fit
  // in v; and the octets themselves must lie inside the span.
  if (octets == 0 || octets > 4 || octets > n - 1) return DER_ERR_MALFORMED;
  uint32_t v = 0;
  // Big-endian: 82 01 0A gives 266 from two octets, and the field takes three bytes in all.
  for (int32_t i = 1; i <= octets; i++) v = v << 8 | p[i];
  // Refused because the result is handed back as a signed 32-bit value.
  if (v & 0x80000000u) return DER_ERR_MALFORMED;
  if (int64_t(v) > int64_t(n) - 1 - octets) return DER_ERR_MALFORMED;
  *length = int32_t(v);
  return 1 + octets;
}

int32_t Der_ReadHeader(const uint8_t* p, int32_t n, int32_t* tag, int32_t* length) {
  if (Der_ReadTag(p, n, tag) < 0) return DER_ERR_MALFORMED;
  // The tag read succeeded, so n is at least 1 and the remaining count cannot go negative.
  const int32_t l = Der_ReadLength(p + 1, n - 1, length);
  return l < 0 ? DER_ERR_MALFORMED : 1 + l;
}

int32_t Der_ReadElement(const uint8_t* p, int32_t n, int32_t identifier, const uint8_t** contents,
                        int32_t* length) {
  // Compares the whole identifier octet, so the class and constructed bits must match as well as
  // the tag number.
  if (n < 1 || p[0] != identifier) return DER_ERR_MALFORMED;
  int32_t tag;
  const int32_t h = Der_ReadHeader(p, n, &tag, length);
  if (h < 0) return DER_ERR_MALFORMED;
  *contents = p + h;
  // The size of the whole element, so a caller reaches the next one by adding it to p. The
  // contents pointer refers to the input; nothing is copied.
  return h + *length;
}

int32_t Der_ReadInteger(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length,
                        int32_t* non_negative) {
  const int32_t used = ReadUniversal(p, n, DER_TAG_INTEGER, contents, length);
  // An INTEGER needs at least one content byte, and the sign test below reads it.
  if (used < 0 || *length < 1) return DER_ERR_MALFORMED;
  *non_negative = (*contents)[0] < 0x80;
  return used;
}

int32_t Der_ReadUnsignedInteger(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length) {
  int32_t non_negative;
  const int32_t used = Der_ReadInteger(p, n, bytes, length, &non_negative);
  // The leading zeros are then stripped, so 02 02 00 80 yields the single byte 80 while the return
  // value still counts all 4 bytes. A value of zero strips down to nothing and is reported as
  // malformed.
  if (used < 0 || !non_negative) return DER_ERR_MALFORMED;
  while (*length > 0 && (*bytes)[0] == 0) ++*bytes, --*length;
  return *length > 0 ? used : DER_ERR_MALFORMED;
}

int32_t Der_ReadBitString(const uint8_t* p, int32_t n, const uint8_t** bits, int32_t* bit_count) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = ReadUniversal(p, n, DER_TAG_BIT_STRING, &contents, &length);
  if (used < 0 || length < 1) return DER_ERR_MALFORMED;
  // The first content byte counts the unused bits at the end. In 03 02 07 80 it is 7, which leaves
  // 8 - 7 = 1 bit; with no data bytes after it, it has to be 0.
  const int32_t fill = contents[0];
  // The bit count must fit in 31 bits as well as the bytes.
  if (fill > 7 || (length == 1 && fill != 0) || length - 1 > 0x0FFFFFFF) return DER_ERR_MALFORMED;
  *bits = contents + 1;
  *bit_count = 8 * (length - 1) - fill;
  return used;
}

int32_t Der_ReadOctetString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length) {
  return ReadUniversal(p, n, DER_TAG_OCTET_STRING, bytes, length);
}

int32_t Der_ReadSequence(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length) {
  return ReadUniversal(p, n, DER_TAG_SEQUENCE, contents, length);
}

int32_t Der_ReadObjectId(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length) {
  const int32_t used = ReadUniversal(p, n, DER_TAG_OID, contents, length);
  // An identifier with no content bytes is refused, so callers get at least one byte on success.
  return used < 0 || *length < 1 ? DER_ERR_MALFORMED : used;
}

int32_t Der_ReadBoolean(const uint8_t* p, int32_t n, int32_t* value) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = ReadUniversal(p, n, DER_TAG_BOOLEAN, &contents, &length);
  if (used < 0 || length < 1) return DER_ERR_MALFORMED;
  *value = 0;
  // One nonzero byte anywhere in the contents makes the value 1.
  for (int32_t i = 0; i < length; i++)
    if (contents[i]) *value = 1;
  return used;
}

int32_t Der_ReadAlgorithmId(const uint8_t* p, int32_t n, uint32_t* id) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = Der_ReadSequence(p, n, &contents, &length);
  if (used < 0) return DER_ERR_MALFORMED;
  *id = DER_ALG_UNKNOWN;
  for (const AlgorithmRow& row : kAlgorithms)
    if (Same(row.contents, contents, length)) *id = row.id;
  return used;
}

namespace {

// Reads `count` unsigned INTEGERs that must fill the span exactly.
bool ReadIntegers(const uint8_t* p, int32_t n, RsaPart* parts, int count) {
  for (int i = 0; i < count; i++) {
    const uint8_t* bytes;
    int32_t length;
    const int32_t used = Der_ReadUnsignedInteger(p, n, &bytes, &length);
    if (used < 0) return false;
    // Points into the input, so the DER bytes must outlive the key that receives the part.
    parts[i] = {uint32_t(length), bytes};
    p += used, n -= used;
  }
  return n == 0;
}

}  // namespace

int32_t Der_ReadRsaPublicKey(const uint8_t* p, int32_t n, RsaKey* key) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = Der_ReadSequence(p, n, &contents, &length);
  RsaPart parts[2];
  if (used < 0 || !ReadIntegers(contents, length, parts, 2)) return DER_ERR_MALFORMED;
  key->parts[RSA_N] = parts[0];
  key->parts[RSA_E] = parts[1];
  return used;
}

int32_t Der_ReadRsaPrivateKey(const uint8_t* p, int32_t n, RsaKey* key) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = Der_ReadSequence(p, n, &contents, &length);
  if (used < 0) return DER_ERR_MALFORMED;
  const uint8_t* version;
  int32_t version_length, non_negative;
  // Read with Der_ReadInteger because the unsigned reader refuses zero, which is the version
  // Der_WriteRsaPrivateKey writes. The value is checked for sign only.
  const int32_t v = Der_ReadInteger(contents, length, &version, &version_length, &non_negative);
  if (v < 0 || !non_negative) return DER_ERR_MALFORMED;
  RsaPart parts[RSA_PART_COUNT];
  if (!ReadIntegers(contents + v, length - v, parts, RSA_PART_COUNT)) return DER_ERR_MALFORMED;
  // Done only once the whole structure has parsed, so malformed input leaves the key as it was.
  Crypt_RsaKeyFreeBuffer(key);
  for (int i = 0; i < RSA_PART_COUNT; i++) key->parts[i] = parts[i];
  // The flag and the buffer fields record that the parts refer to the DER at p instead of separate
  // storage, so p has to stay valid while the key is in use.
  key->flags |= RSA_KEY_REFERENCES_DER;
  key->buffer = const_cast<uint8_t*>(p);
  key->buffer_length = uint32_t(used);
  return used;
}

int32_t Der_ReadDigestInfo(const uint8_t* p, int32_t n, uint32_t* id, const uint8_t** digest,
                           int32_t* length) {
  const uint8_t* contents;
  int32_t content_length;
  const int32_t used = Der_ReadSequence(p, n, &contents, &content_length);
  if (used < 0) return DER_ERR_MALFORMED;
  const int32_t a = Der_ReadAlgorithmId(contents, content_length, id);
  if (a < 0) return DER_ERR_MALFORMED;
  const int32_t o = Der_ReadOctetString(contents + a, content_length - a, digest, length);
  // The algorithm and the digest must fill the SEQUENCE exactly; trailing bytes are malformed.
  // Success does not imply a known algorithm, since id may be DER_ALG_UNKNOWN.
  if (o < 0 || a + o != content_length) return DER_ERR_MALFORMED;
  return used;
}

// An empty string passes. Characters such as '@', '*' and '_' are outside the set, which is why an
// e-mail address cannot be written as a PrintableString.
int Der_IsPrintable(const uint8_t* bytes, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    const uint8_t c = bytes[i];
    if (Str_IsAlnum(c)) continue;
    switch (c) {
      case ' ':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '+':
      case ',':
      case '-':
      case '.':
      case '/':
      case ':':
      case '=':
      case '?':
        continue;
      default:
        return 0;
    }
  }
  return 1;
}

int32_t Der_ReadUtf8String(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length) {
  return ReadString(p, n, DER_TAG_UTF8_STRING, bytes, length);
}

int32_t Der_ReadPrintableString(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length) {
  const int32_t used = ReadString(p, n, DER_TAG_PRINTABLE_STRING, bytes, length);
  // The outputs are already filled in when the character check fails, so they mean nothing unless
  // the return value is positive.
  return used < 0 || !Der_IsPrintable(*bytes, *length) ? DER_ERR_MALFORMED : used;
}

int32_t Der_ReadTeletexString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length) {
  return ReadString(p, n, DER_TAG_TELETEX_STRING, bytes, length);
}

int32_t Der_ReadIa5String(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length) {
  return ReadString(p, n, DER_TAG_IA5_STRING, bytes, length);
}

int32_t Der_ReadUniversalString(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length) {
  return ReadString(p, n, DER_TAG_UNIVERSAL_STRING, bytes, length);
}

int32_t Der_ReadBmpString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length) {
  return ReadString(p, n, DER_TAG_BMP_STRING, bytes, length);
}

// Fills the attribute with pointers into the input. An unrecognised identifier is kept with
// DER_ATTR_UNKNOWN and its raw bytes, so such names can still be read.
int32_t Der_ReadAttribute(const uint8_t* p, int32_t n, DerAttribute* attr) {
  const uint8_t* contents;
  int32_t length;
  const int32_t used = Der_ReadSequence(p, n, &contents, &length);
  if (used < 0) return DER_ERR_MALFORMED;
  const int32_t o = Der_ReadObjectId(contents, length, &attr->oid, &attr->oid_length);
  if (o < 0) return DER_ERR_MALFORMED;
  attr->attr = Der_NameAttrOfOid(attr->oid, attr->oid_length);
  contents += o, length -= o;
  // The switch below looks at the value's identifier octet, so at least one byte must follow the
  // object identifier.
  if (length < 1) return DER_ERR_MALFORMED;
  using StringReader = int32_t (*)(const uint8_t*, int32_t, const uint8_t**, int32_t*);
  StringReader read;
  switch (contents[0]) {
    case DER_TAG_UTF8_STRING:
      read = Der_ReadUtf8String;
      break;
    case DER_TAG_PRINTABLE_STRING:
      read = Der_ReadPrintableString;
      break;
    case DER_TAG_TELETEX_STRING:
      read = Der_ReadTeletexString;
      break;
    case DER_TAG_IA5_STRING:
      read = Der_ReadIa5String;
      break;
    case DER_TAG_UNIVERSAL_STRING:
      read = Der_ReadUniversalString;
      break;
    case DER_TAG_BMP_STRING:
      read = Der_ReadBmpString;
      break;
    default: {
      // Any other type (NumericString, BIT STRING, ...) is kept whole: its
      // contents, compared by bytes under its tag.
      int32_t tag, value_length;
      const int32_t h = Der_ReadHeader(contents, length, &tag, &value_length);
      // The value must reach exactly to the end of the SEQUENCE, the same rule the string types
      // get from the s != length test below.
      if (h < 0 || h + value_length != length) return DER_ERR_MALFORMED;
      attr->string_tag = contents[0];
      attr->value = contents + h;
      attr->value_length = value_length;
      return used;
    }
  }
  attr->string_tag = contents[0];
  const int32_t s = read(contents, length, &attr->value, &attr->value_length);
  if (s < 0 || s != length) return DER_ERR_MALFORMED;
  return used;
}

bool Der_IsNameStringTag(int32_t tag) {
  // These are the six types Der_ReadAttribute has string readers for; the two lists need to change
  // together.
  switch (tag) {
    case DER_TAG_UTF8_STRING:
    case DER_TAG_PRINTABLE_STRING:
    case DER_TAG_TELETEX_STRING:
    case DER_TAG_IA5_STRING:
    case DER_TAG_UNIVERSAL_STRING:
    case DER_TAG_BMP_STRING:
      return true;
    default:
      return false;
  }
}

int32_t Der_NameAttrOfOid(const uint8_t* oid, int32_t n) {
  // The row number is the result, so the table order has to match the NameAttr values.
  for (int32_t i = 0; i < DER_ATTR_COUNT; i++)
    if (Same(kNameAttrs[i], oid, n)) return i;
  return DER_ATTR_UNKNOWN;
}

int32_t Der_ExtKindOfOid(const uint8_t* oid, int32_t n) {
  for (int32_t i = 0; i < DER_EXT_OTHER; i++)
    if (Same(kExtKinds[i], oid, n)) return i;
  return DER_EXT_OTHER;
}

uint32_t Der_KeyPurposeOfOid(const uint8_t* oid, int32_t n) {
  for (const PurposeRow& row : kPurposes)
    if (Same(row.oid, oid, n)) return row.bit;
  // No bit set, so adding an unknown purpose to a mask changes nothing.
  return 0;
}

int32_t Der_QualifierOfOid(const uint8_t* oid, int32_t n) {
  if (Same(kQualifiers[0], oid, n)) return DER_QUALIFIER_CPS;
  if (Same(kQualifiers[1], oid, n)) return DER_QUALIFIER_NOTICE;
  return DER_QUALIFIER_OTHER;
}

// ---- Writers ----

int32_t Der_WriteLength(uint32_t length, uint8_t* out) {
  if (length < 0x80) {
    if (out) out[0] = uint8_t(length);
    return 1;
  }
  // Holds lengths to 28 bits, leaving room for the writers to add header sizes in 32-bit signed
  // arithmetic.
  if (length > 0x0FFFFFFF) return DER_ERR_WRITE;
  const int32_t octets = length < 0x100 ? 1 : length < 0x10000 ? 2 : length < 0x1000000 ? 3 : 4;
  if (out) {
    out[0] = uint8_t(0x80 | octets);
    // Fills from the last octet backwards, low byte first. A length of 300 is 0x12C and comes out
    // as 82 01 2C.
    for (int32_t i = 0; i < octets; i++) out[octets - i] = uint8_t(length >> (8 * i));
  }
  return 1 + octets;
}

int32_t Der_WriteInteger(int non_negative, const uint8_t* bytes, int32_t n, uint8_t* out) {
  // Takes big-endian bytes and a sign. An empty magnitude can only mean zero, written as 02 01 00,
  // so an empty negative is refused.
  if (n < 0 || (n == 0 && !non_negative)) return DER_ERR_WRITE;
  // A sign octet goes in front when the first byte would read with the
  // wrong sign (and for an empty magnitude, which is zero).
  int32_t pad = -1;
  if (n == 0)
    pad = 0x00;
  else if (non_negative && bytes[0] >= 0x80)
    pad = 0x00;
  else if (!non_negative && bytes[0] < 0x80)
    pad = 0xFF;
  // One more than n when a sign octet is needed: the non-negative byte 80 becomes 02 02 00 80.
  // Leading zeros supplied by the caller are kept.
  const int32_t length = n + (pad >= 0);
  if (length > 0x0FFFFFFF) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_INTEGER, length, out);
  if (h < 0) return DER_ERR_WRITE;
  if (out) {
    uint8_t* at = out + h;
    if (pad >= 0) *at++ = uint8_t(pad);
    Mem_Copy(at, bytes, n);
  }
  return h + length;
}

int32_t Der_WriteBitString(const uint8_t* bytes, int32_t bit_count, uint8_t* out) {
  // The largest count accepted makes 0x0FFFFFFE octets, and the unused-bits byte brings that to
  // 0x0FFFFFFF, exactly the most Der_WriteLength takes.
  if (bit_count < 0 || bit_count > 0x7FFFFFF0) return DER_ERR_WRITE;
  // Rounds up to whole octets. Twelve bits take two, and the byte stored ahead of them says 4 are
  // unused.
  const int32_t octets = int32_t((int64_t(bit_count) + 7) / 8);
  const int32_t h = WriteHeader(DER_TAG_BIT_STRING, octets + 1, out);
  if (h < 0) return DER_ERR_WRITE;
  if (out) {
    out[h] = uint8_t(bit_count % 8 ? 8 - bit_count % 8 : 0);
    Mem_Copy(out + h + 1, bytes, octets);
  }
  return h + 1 + octets;
}

int32_t Der_WriteOctetString(const uint8_t* bytes, int32_t n, uint8_t* out) {
  return WriteSimple(DER_TAG_OCTET_STRING, bytes, n, out);
}

int32_t Der_WriteIa5String(const uint8_t* bytes, int32_t n, uint8_t* out) {
  return WriteSimple(DER_TAG_IA5_STRING, bytes, n, out);
}

int32_t Der_WritePrintableString(const uint8_t* bytes, int32_t n, uint8_t* out) {
  if (n < 0 || !Der_IsPrintable(bytes, n)) return DER_ERR_WRITE;
  return WriteSimple(DER_TAG_PRINTABLE_STRING, bytes, n, out);
}

int32_t Der_WriteAlgorithmId(uint32_t id, uint8_t* out) {
  // The stored contents already hold the identifier and NULL, so only the SEQUENCE header is
  // added. An id without a row is an error here, unlike in the reader.
  for (const AlgorithmRow& row : kAlgorithms)
    if (row.id == id) return WriteSimple(DER_TAG_SEQUENCE, row.contents.b, row.contents.n, out);
  return DER_ERR_WRITE;
}

namespace {

// A SEQUENCE of the key's parts [first, first + count) as non-negative
// INTEGERs, optionally after a version 0.
int32_t WriteKeySequence(const RsaKey* key, int count, bool version, uint8_t* out) {
  static const uint8_t kZero = 0;
  int32_t body = 0;
  if (version && !Add(&body, Der_WriteInteger(1, &kZero, 1, nullptr))) return DER_ERR_WRITE;
  for (int i = 0; i < count; i++) {
    const RsaPart& part = key->parts[i];
    // Empty parts are refused, in line with Der_ReadUnsignedInteger, which does not accept zero.
    // The upper limit also keeps the casts to int32_t in range.
    if (part.length == 0 || part.length > 0x0FFFFFFF) return DER_ERR_WRITE;
    if (!Add(&body, Der_WriteInteger(1, part.bytes, int32_t(part.length), nullptr)))
      return DER_ERR_WRITE;
  }
  const int32_t h = WriteHeader(DER_TAG_SEQUENCE, body, out);
  if (h < 0 || h > 0x0FFFFFFF - body) return DER_ERR_WRITE;
  if (out) {
    // The results here need no checks, because the measuring pass made the same calls with the
    // same input.
    uint8_t* at = out + h;
    if (version) at += Der_WriteInteger(1, &kZero, 1, at);
    for (int i = 0; i < count; i++)
      at += Der_WriteInteger(1, key->parts[i].bytes, int32_t(key->parts[i].length), at);
  }
  return h + body;
}

}  // namespace

int32_t Der_WriteRsaPublicKey(const RsaKey* key, uint8_t* out) {
  return WriteKeySequence(key, 2, false, out);
}

int32_t Der_WriteRsaPrivateKey(const RsaKey* key, uint8_t* out) {
  return WriteKeySequence(key, RSA_PART_COUNT, true, out);
}

int32_t Der_WriteSubjectPublicKeyInfo(uint32_t id, const RsaKey* key, uint8_t* out) {
  const int32_t alg = Der_WriteAlgorithmId(id, nullptr);
  const int32_t key_size = Der_WriteRsaPublicKey(key, nullptr);
  if (alg < 0 || key_size < 0) return DER_ERR_WRITE;
  // The key size is at most 0x0FFFFFFF, so multiplying by 8 still fits in 31 bits. The bytes
  // pointer may be null because nothing is copied while measuring.
  const int32_t bits = Der_WriteBitString(nullptr, key_size * 8, nullptr);
  int32_t body = 0;
  if (bits < 0 || !Add(&body, alg) || !Add(&body, bits)) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_SEQUENCE, body, out);
  if (h < 0 || h > 0x0FFFFFFF - body) return DER_ERR_WRITE;
  if (out) {
    // The bit string writer copies from finished bytes, so the key is encoded into a temporary
    // buffer first. Only the writing pass allocates, so it can fail after measuring succeeded,
    // with the outer header already in out.
    auto* encoded = static_cast<uint8_t*>(Mem_Alloc(key_size));
    if (!encoded) return DER_ERR_WRITE;
    Der_WriteRsaPublicKey(key, encoded);
    uint8_t* at = out + h;
    at += Der_WriteAlgorithmId(id, at);
    Der_WriteBitString(encoded, key_size * 8, at);
    Mem_Free(encoded);
  }
  return h + body;
}

int32_t Der_WriteDigestInfo(uint32_t id, const uint8_t* digest, int32_t n, uint8_t* out) {
  const int32_t alg = Der_WriteAlgorithmId(id, nullptr);
  const int32_t octets = Der_WriteOctetString(digest, n, nullptr);
  int32_t body = 0;
  // A failed measurement is negative, and Add turns it into an error, so neither size is tested
  // separately above.
  if (!Add(&body, alg) || !Add(&body, octets)) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_SEQUENCE, body, out);
  if (h < 0 || h > 0x0FFFFFFF - body) return DER_ERR_WRITE;
  if (out) {
    uint8_t* at = out + h;
    at += Der_WriteAlgorithmId(id, at);
    Der_WriteOctetString(digest, n, at);
  }
  return h + body;
}

namespace {

// One AttributeTypeAndValue SEQUENCE; its size, or DER_ERR_WRITE.
int32_t WriteAttribute(const DerAttribute& a, uint8_t* out) {
  // Guards the kNameAttrs index and refuses DER_ATTR_UNKNOWN. The identifier is written from that
  // table, not from the oid bytes held in the attribute.
  if (a.attr < 0 || a.attr >= DER_ATTR_COUNT) return DER_ERR_WRITE;
  const bool ia5 = a.string_tag == DER_TAG_IA5_STRING;
  // Only two string types are written. An e-mail address must be IA5String, and other attributes
  // may be IA5String or PrintableString, so a name read with another type, such as UTF8String,
  // cannot be written back here.
  if (!ia5 && (a.attr == DER_ATTR_EMAIL || a.string_tag != DER_TAG_PRINTABLE_STRING))
    return DER_ERR_WRITE;
  const int32_t oid = WriteAttrOid(a.attr, nullptr);
  const int32_t value = ia5 ? Der_WriteIa5String(a.value, a.value_length, nullptr)
                            : Der_WritePrintableString(a.value, a.value_length, nullptr);
  int32_t body = 0;
  if (!Add(&body, oid) || !Add(&body, value)) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_SEQUENCE, body, out);
  if (h < 0 || h > 0x0FFFFFFF - body) return DER_ERR_WRITE;
  if (out) {
    uint8_t* at = out + h;
    at += WriteAttrOid(a.attr, at);
    if (ia5)
      Der_WriteIa5String(a.value, a.value_length, at);
    else
      Der_WritePrintableString(a.value, a.value_length, at);
  }
  return h + body;
}

// The SET holding one attribute.
int32_t WriteRdn(const DerAttribute& a, uint8_t* out) {
  // Measured first because the SET header needs the inner size; the attribute is then written
  // directly behind it.
  const int32_t inner = WriteAttribute(a, nullptr);
  if (inner < 0) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_SET, inner, out);
  if (h < 0 || h > 0x0FFFFFFF - inner) return DER_ERR_WRITE;
  if (out) WriteAttribute(a, out + h);
  return h + inner;
}

}  // namespace

int32_t Der_WriteName(const DerAttribute* attrs, int32_t count, uint8_t* out) {
  int32_t body = 0;
  // Attributes are written in the order given, one SET each. With a count of 0 the loop adds
  // nothing and the result is an empty SEQUENCE of two bytes.
  for (int32_t i = 0; i < count; i++)
    if (!Add(&body, WriteRdn(attrs[i], nullptr))) return DER_ERR_WRITE;
  const int32_t h = WriteHeader(DER_TAG_SEQUENCE, body, out);
  if (h < 0 || h > 0x0FFFFFFF - body) return DER_ERR_WRITE;
  if (out) {
    uint8_t* at = out + h;
    for (int32_t i = 0; i < count; i++) at += WriteRdn(attrs[i], at);
  }
  return h + body;
}

// ---- Object identifiers ----

const OidRecord* Der_LookupOid(const uint8_t* contents, int32_t n) {
  if (n < 1) return nullptr;
  const uint32_t h = HashBytes(contents, n);
  // Follows the chain by index until -1. An empty bucket starts at -1, so the loop body is
  // skipped.
  for (int16_t i = kOidTable.buckets[h & (kOidBuckets - 1)]; i >= 0;
       i = kOidTable.records[i].next) {
    const OidRecord& r = kOidTable.records[i];
    // The stored hash and the length reject most other records cheaply, and the byte comparison
    // settles the match, since different identifiers can share a hash. The pointer returned refers
    // to the constant table, so there is nothing to free.
    if (r.hash == h && r.length == n && Mem_Compare(r.bytes, contents, n) == 0) return &r;
  }
  return nullptr;
}

int32_t Der_OidIndex(const OidRecord* record) {
  // Accepts null, so the result of Der_LookupOid can be passed in unchecked and a failed lookup
  // becomes -1.
  return record ? record->index : -1;
}
