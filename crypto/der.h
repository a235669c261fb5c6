// ASN.1 DER over byte spans in memory: readers that hand back spans into the
// input, measure-or-write writers, and the fixed object-identifier tables of
// the certificate, key and PKCS code.
//
// Does not: read BER (indefinite lengths are rejected), read tags of more than
// one octet, insist on minimal length encodings, copy input, or allocate
// (except one temporary block in Der_WriteSubjectPublicKeyInfo). A span
// returned by a reader points into the caller's bytes.
//
// Readers take a pointer and the number of bytes available, never read past
// them, and return the bytes consumed (header plus contents) or a negative
// value, DER_ERR_MALFORMED. Their outputs are unspecified after
// a failure. Writers take an output pointer that may be null: with null they
// only measure; either way they return the size, or DER_ERR_WRITE.
#pragma once

#include <cstdint>

struct RsaKey;

enum : int32_t {
  DER_ERR_MALFORMED = -1,  // malformed or truncated input
  DER_ERR_WRITE = -2,      // a writer cannot encode the length or the value
};

// Identifier octets (DerTag is the low six bits: constructed bit and number).
enum : int32_t {
  DER_TAG_BOOLEAN = 1,
  DER_TAG_INTEGER = 2,
  DER_TAG_BIT_STRING = 3,
  DER_TAG_OCTET_STRING = 4,
  DER_TAG_NULL = 5,
  DER_TAG_OID = 6,
  DER_TAG_UTF8_STRING = 12,
  DER_TAG_PRINTABLE_STRING = 19,
  DER_TAG_TELETEX_STRING = 20,
  DER_TAG_IA5_STRING = 22,
  DER_TAG_UTC_TIME = 23,
  DER_TAG_GENERALIZED_TIME = 24,
  DER_TAG_VISIBLE_STRING = 26,
  DER_TAG_UNIVERSAL_STRING = 28,
  DER_TAG_BMP_STRING = 30,
  DER_TAG_SEQUENCE = 48,
  DER_TAG_SET = 49,
  DER_CONSTRUCTED = 0x20,  // identifier bit: constructed encoding
  DER_CONTEXT = 0x80,      // identifier class bits 10: context-specific
  DER_CLASS_MASK = 0xC0,   // identifier class bits
};

// AlgorithmId: digest id (low 16 bits) and public-key scheme (high 16 bits).
enum : uint32_t {
  DER_ALG_UNKNOWN = 0,
  DER_ALG_MD2 = 1,
  DER_ALG_MD5 = 2,
  DER_ALG_SHA1 = 3,
  DER_ALG_RSA = 0x10000,          // rsaEncryption
  DER_ALG_MD2_RSA = 0x10001,      // md2WithRSAEncryption
  DER_ALG_MD5_RSA = 0x10002,      // md5WithRSAEncryption
  DER_ALG_SHA1_RSA = 0x10003,     // sha1WithRSAEncryption
  DER_ALG_SHA1_RSA_OIW = 0x20003  // sha1WithRSASignature (OIW)
};

// NameAttr: attribute types of distinguished names.
enum : int32_t {
  DER_ATTR_UNKNOWN = -1,  // any type outside the eight below
  DER_ATTR_COUNTRY = 0,
  DER_ATTR_STATE = 1,
  DER_ATTR_LOCALITY = 2,
  DER_ATTR_STREET = 3,
  DER_ATTR_ORGANIZATION = 4,
  DER_ATTR_ORG_UNIT = 5,
  DER_ATTR_COMMON_NAME = 6,
  DER_ATTR_EMAIL = 7,
  DER_ATTR_COUNT = 8,
  DER_ATTR_ANY = 9,  // filter value: every attribute
};

// ExtKind: certificate extensions the certificate parser reads.
enum : int32_t {
  DER_EXT_KEY_USAGE = 0,
  DER_EXT_POLICIES = 1,
  DER_EXT_BASIC_CONSTRAINTS = 2,
  DER_EXT_EXT_KEY_USAGE = 3,
  DER_EXT_CRL_POINTS = 4,
  DER_EXT_SUBJECT_ALT_NAME = 5,
  DER_EXT_OTHER = 6,
};

// Policy qualifier kinds.
enum : int32_t { DER_QUALIFIER_CPS = 0, DER_QUALIFIER_NOTICE = 1, DER_QUALIFIER_OTHER = 2 };

// One AttributeTypeAndValue, as read or as given to Der_WriteName (which
// reads only attr, string_tag and the value).
struct DerAttribute {
  int32_t attr;          // NameAttr, DER_ATTR_UNKNOWN for other types
  int32_t oid_length;    // bytes of the type's identifier contents
  const uint8_t* oid;    // the identifier contents (no tag and length)
  int32_t string_tag;    // the value's identifier octet: a string type, or any other
                         // type kept whole (see Der_IsNameStringTag)
  int32_t value_length;  // bytes of the value
  const uint8_t* value;  // the value's contents
};

// The object identifiers the key, certificate and PKCS code recognise, in
// OidIndex order: the enum name and the dotted form. Rows 49 and 50 repeat
// rows 44 and 45 for the signed-attribute forms; a lookup finds the first.
#define LARK_DER_OIDS(X)                                  \
  X(NAME, "2.5.4.41")                                     \
  X(SURNAME, "2.5.4.4")                                   \
  X(GIVEN_NAME, "2.5.4.42")                               \
  X(INITIALS, "2.5.4.43")                                 \
  X(GENERATION_QUALIFIER, "2.5.4.44")                     \
  X(COMMON_NAME, "2.5.4.3")                               \
  X(LOCALITY_NAME, "2.5.4.7")                             \
  X(STATE_OR_PROVINCE_NAME, "2.5.4.8")                    \
  X(ORGANIZATION_NAME, "2.5.4.10")                        \
  X(ORGANIZATIONAL_UNIT_NAME, "2.5.4.11")                 \
  X(TITLE, "2.5.4.12")                                    \
  X(DN_QUALIFIER, "2.5.4.46")                             \
  X(COUNTRY_NAME, "2.5.4.6")                              \
  X(SERIAL_NUMBER, "2.5.4.5")                             \
  X(PSEUDONYM, "2.5.4.65")                                \
  X(DOMAIN_COMPONENT, "0.9.2342.19200300.100.1.25")       \
  X(SUBJECT_KEY_IDENTIFIER, "2.5.29.14")                  \
  X(KEY_USAGE, "2.5.29.15")                               \
  X(PRIVATE_KEY_USAGE_PERIOD, "2.5.29.16")                \
  X(SUBJECT_ALT_NAME, "2.5.29.17")                        \
  X(ISSUER_ALT_NAME, "2.5.29.18")                         \
  X(BASIC_CONSTRAINTS, "2.5.29.19")                       \
  X(CRL_NUMBER, "2.5.29.20")                              \
  X(REASON_CODE, "2.5.29.21")                             \
  X(INVALIDITY_DATE, "2.5.29.24")                         \
  X(DELTA_CRL_INDICATOR, "2.5.29.27")                     \
  X(ISSUING_DISTRIBUTION_POINT, "2.5.29.28")              \
  X(CERTIFICATE_ISSUER, "2.5.29.29")                      \
  X(NAME_CONSTRAINTS, "2.5.29.30")                        \
  X(CRL_DISTRIBUTION_POINTS, "2.5.29.31")                 \
  X(CERTIFICATE_POLICIES, "2.5.29.32")                    \
  X(POLICY_MAPPINGS, "2.5.29.33")                         \
  X(AUTHORITY_KEY_IDENTIFIER, "2.5.29.35")                \
  X(POLICY_CONSTRAINTS, "2.5.29.36")                      \
  X(EXT_KEY_USAGE, "2.5.29.37")                           \
  X(INHIBIT_ANY_POLICY, "2.5.29.54")                      \
  X(RSA_ENCRYPTION, "1.2.840.113549.1.1.1")               \
  X(MD2_WITH_RSA, "1.2.840.113549.1.1.2")                 \
  X(MD5_WITH_RSA, "1.2.840.113549.1.1.4")                 \
  X(SHA1_WITH_RSA, "1.2.840.113549.1.1.5")                \
  X(SHA1, "1.3.14.3.2.26")                                \
  X(MD2, "1.2.840.113549.2.2")                            \
  X(MD5, "1.2.840.113549.2.5")                            \
  X(EMAIL_ADDRESS, "1.2.840.113549.1.9.1")                \
  X(CONTENT_TYPE, "1.2.840.113549.1.9.3")                 \
  X(MESSAGE_DIGEST, "1.2.840.113549.1.9.4")               \
  X(SIGNING_TIME, "1.2.840.113549.1.9.5")                 \
  X(FRIENDLY_NAME, "1.2.840.113549.1.9.20")               \
  X(LOCAL_KEY_ID, "1.2.840.113549.1.9.21")                \
  X(SIGNED_CONTENT_TYPE, "1.2.840.113549.1.9.3")          \
  X(SIGNED_MESSAGE_DIGEST, "1.2.840.113549.1.9.4")        \
  X(PBE_SHA_RC4_128, "1.2.840.113549.1.12.1.1")           \
  X(PBE_SHA_RC4_40, "1.2.840.113549.1.12.1.2")            \
  X(PBE_SHA_DES3, "1.2.840.113549.1.12.1.3")              \
  X(PBE_SHA_DES2, "1.2.840.113549.1.12.1.4")              \
  X(PBE_SHA_RC2_128, "1.2.840.113549.1.12.1.5")           \
  X(PBE_SHA_RC2_40, "1.2.840.113549.1.12.1.6")            \
  X(KEY_BAG, "1.2.840.113549.1.12.10.1.1")                \
  X(PKCS8_SHROUDED_KEY_BAG, "1.2.840.113549.1.12.10.1.2") \
  X(CERT_BAG, "1.2.840.113549.1.12.10.1.3")               \
  X(CRL_BAG, "1.2.840.113549.1.12.10.1.4")                \
  X(SECRET_BAG, "1.2.840.113549.1.12.10.1.5")             \
  X(SAFE_CONTENTS_BAG, "1.2.840.113549.1.12.10.1.6")      \
  X(X509_CERTIFICATE, "1.2.840.113549.1.9.22.1")          \
  X(SDSI_CERTIFICATE, "1.2.840.113549.1.9.22.2")          \
  X(X509_CRL, "1.2.840.113549.1.9.23.1")                  \
  X(PBE_MD2_DES, "1.2.840.113549.1.5.1")                  \
  X(PBE_MD5_DES, "1.2.840.113549.1.5.3")                  \
  X(PBE_MD2_RC2, "1.2.840.113549.1.5.4")                  \
  X(PBE_MD5_RC2, "1.2.840.113549.1.5.6")                  \
  X(PBE_SHA1_DES, "1.2.840.113549.1.5.10")                \
  X(PBE_SHA1_RC2, "1.2.840.113549.1.5.11")                \
  X(DATA, "1.2.840.113549.1.7.1")                         \
  X(SIGNED_DATA, "1.2.840.113549.1.7.2")                  \
  X(ENVELOPED_DATA, "1.2.840.113549.1.7.3")               \
  X(SIGNED_AND_ENVELOPED_DATA, "1.2.840.113549.1.7.4")    \
  X(DIGESTED_DATA, "1.2.840.113549.1.7.5")                \
  X(ENCRYPTED_DATA, "1.2.840.113549.1.7.6")

// OidIndex: a record's position in the table.
enum : int32_t {
#define LARK_DER_OID_INDEX(name, dotted) DER_OID_##name,
  LARK_DER_OIDS(LARK_DER_OID_INDEX)
#undef LARK_DER_OID_INDEX
      DER_OID_COUNT  // 78
};

// One record of the object-identifier table.
struct OidRecord {
  const uint8_t* bytes;    // the identifier's DER contents
  int32_t length;          // bytes at `bytes`
  uint32_t hash;           // hash of the bytes; the bucket is its low 5 bits
  int16_t next;            // next record in the bucket, -1 at the end
  int16_t index;           // OidIndex
  int32_t value_template;  // template of the value the identifier introduces (ber.h); -1 none
};

// ---- Readers ----

int32_t Der_ReadTag(const uint8_t* p, int32_t n, int32_t* tag);
int32_t Der_ReadLength(const uint8_t* p, int32_t n, int32_t* length);
int32_t Der_ReadHeader(const uint8_t* p, int32_t n, int32_t* tag, int32_t* length);
// Any element whose identifier octet equals `identifier` exactly (class
// bits included): its contents span.
int32_t Der_ReadElement(const uint8_t* p, int32_t n, int32_t identifier, const uint8_t** contents,
                        int32_t* length);
int32_t Der_ReadInteger(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length,
                        int32_t* non_negative);
int32_t Der_ReadUnsignedInteger(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length);
int32_t Der_ReadBitString(const uint8_t* p, int32_t n, const uint8_t** bits, int32_t* bit_count);
int32_t Der_ReadOctetString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length);
int32_t Der_ReadSequence(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length);
int32_t Der_ReadObjectId(const uint8_t* p, int32_t n, const uint8_t** contents, int32_t* length);
int32_t Der_ReadBoolean(const uint8_t* p, int32_t n, int32_t* value);  // any nonzero octet: 1
int32_t Der_ReadAlgorithmId(const uint8_t* p, int32_t n, uint32_t* id);
int32_t Der_ReadRsaPublicKey(const uint8_t* p, int32_t n, RsaKey* key);
int32_t Der_ReadRsaPrivateKey(const uint8_t* p, int32_t n, RsaKey* key);
int32_t Der_ReadDigestInfo(const uint8_t* p, int32_t n, uint32_t* id, const uint8_t** digest,
                           int32_t* length);
int32_t Der_ReadUtf8String(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length);
int32_t Der_ReadPrintableString(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length);
int32_t Der_ReadTeletexString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length);
int32_t Der_ReadIa5String(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length);
int32_t Der_ReadUniversalString(const uint8_t* p, int32_t n, const uint8_t** bytes,
                                int32_t* length);
int32_t Der_ReadBmpString(const uint8_t* p, int32_t n, const uint8_t** bytes, int32_t* length);
// One AttributeTypeAndValue. A value of one of the six string types is read
// by its string reader; a value of any other type is kept whole (its
// contents under its identifier octet), so names holding them still compare.
int32_t Der_ReadAttribute(const uint8_t* p, int32_t n, DerAttribute* attr);
// True for the six string types a name's text is read from.
bool Der_IsNameStringTag(int32_t tag);

// 1 when every byte may stand in a PrintableString (ampersand included).
int Der_IsPrintable(const uint8_t* bytes, int32_t n);

// Classification of identifier contents by the fixed tables.
int32_t Der_NameAttrOfOid(const uint8_t* oid, int32_t n);     // NameAttr or -1
int32_t Der_ExtKindOfOid(const uint8_t* oid, int32_t n);      // ExtKind, 6 for others
uint32_t Der_KeyPurposeOfOid(const uint8_t* oid, int32_t n);  // its bit, 0 for others
int32_t Der_QualifierOfOid(const uint8_t* oid, int32_t n);    // qualifier kind

// ---- Writers ----

int32_t Der_WriteLength(uint32_t length, uint8_t* out);
int32_t Der_WriteInteger(int non_negative, const uint8_t* bytes, int32_t n, uint8_t* out);
int32_t Der_WriteBitString(const uint8_t* bytes, int32_t bit_count, uint8_t* out);
int32_t Der_WriteOctetString(const uint8_t* bytes, int32_t n, uint8_t* out);
int32_t Der_WriteIa5String(const uint8_t* bytes, int32_t n, uint8_t* out);
int32_t Der_WritePrintableString(const uint8_t* bytes, int32_t n, uint8_t* out);
int32_t Der_WriteAlgorithmId(uint32_t id, uint8_t* out);
int32_t Der_WriteRsaPublicKey(const RsaKey* key, uint8_t* out);
int32_t Der_WriteRsaPrivateKey(const RsaKey* key, uint8_t* out);
int32_t Der_WriteSubjectPublicKeyInfo(uint32_t id, const RsaKey* key, uint8_t* out);
int32_t Der_WriteDigestInfo(uint32_t id, const uint8_t* digest, int32_t n, uint8_t* out);
int32_t Der_WriteName(const DerAttribute* attrs, int32_t count, uint8_t* out);

// ---- Object identifiers ----

const OidRecord* Der_LookupOid(const uint8_t* contents, int32_t n);  // null when unknown
int32_t Der_OidIndex(const OidRecord* record);
