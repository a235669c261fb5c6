// A general BER decoder driven by a fixed table of type templates: the
// PKCS #7, PKCS #8 and PKCS #12 structures the certificate importer reads,
// and X.509 names and the extension values the identifier table names.
//
// Does not: copy input bytes, recurse (nesting lives on a stack of frames,
// one block each), decode values (integers, times and identifiers are read
// on demand from the element records), accept the constructed form of a
// primitive type (PKCS #7 data alone is described as a CHOICE of an OCTET
// STRING and a SEQUENCE OF its segments), give records to the elements of
// a SET OF / SEQUENCE OF (walk those with Ber_List*), nor to the components
// of a value reached through an open type (decode that value again with its
// own template). Outputs written before a failure are not to be trusted.
//
// Does: definite and indefinite lengths, tag numbers of up to 4 base-128
// octets, OPTIONAL and DEFAULT components, CHOICE, IMPLICIT and EXPLICIT
// tags, and open types (ANY DEFINED BY) resolved through the value-template
// column of the object-identifier table. A decoding writes a flat array of
// BerElement records: a SEQUENCE's own record, then its components' records
// at the offsets the table gives.
//
// Results: 0 or the negative BER_ERR_* codes below.
#pragma once

#include <cstdint>

#include "crypto/der.h"

struct OidRecord;
struct TimeValue;

enum : int32_t {
  BER_OK = 0,
  BER_ERR_INVALID = -1,       // invalid template index, no input or length below 1
  BER_ERR_END = -5,           // list walk: no element left
  BER_ERR_NO_MEMORY = -6,     // a frame or node block could not be had
  BER_ERR_KIND = -101,        // a template of an unsupported kind
  BER_ERR_TRUNCATED = -103,   // data ends early, or a container is not consumed exactly
  BER_ERR_TAG = -106,         // a tag does not match its template
  BER_ERR_TAG_NUMBER = -107,  // a tag number of more than 4 octets
  BER_ERR_LENGTH = -109,      // a length of more than 4 octets or above 2^31 - 1
  BER_ERR_EOC = -111,         // a missing or malformed end-of-contents
  BER_ERR_NO_ELEMENT = -112,  // no octets left where an element is expected
};

// Template kinds.
enum : int32_t {
  BER_ANY = 0,        // any single element, skipped
  BER_UNIVERSAL = 1,  // a = universal tag number (primitive)
  BER_SEQUENCE = 2,   // a = 16, b = output bytes, c = components (entries follow)
  BER_SET_OF = 3,     // a = 17 or 16 (SEQUENCE OF), b = output bytes; one entry follows
  BER_CHOICE = 4,     // b = output bytes, c = alternatives (entries follow)
  BER_IMPLICIT = 5,   // a = 0x80000000 + n, b = template of the tagged type
  BER_EXPLICIT = 6,   // a = 0x80000000 + n, b = template of the tagged type
  BER_ALIAS = 7,      // a = template index
  BER_OPEN = 8,       // a = index of the component entry holding the identifier
  BER_COMPONENT = 9,  // a = template, b = BER_COMPONENT_* flags, c = byte offset in the parent
};

enum : uint32_t {
  BER_COMPONENT_OPTIONAL = 1,
  BER_COMPONENT_DEFAULT = 2,
  BER_COMPONENT_SKIP = 4,
  BER_CONTEXT_TAG = 0x80000000u,  // template word a of IMPLICIT and EXPLICIT
};

struct BerTemplate {
  int32_t kind;  // BER_ANY .. BER_COMPONENT
  uint32_t a;    // by kind, above
  int32_t b;     // by kind, above
  int32_t c;     // by kind, above
};

// Element header word.
enum : uint32_t {
  BER_HEADER_LENGTH_MASK = 0xFF,  // bits 0-7: tag and length octets
  BER_ALTERNATIVE_SHIFT = 8,      // bits 8-15: the CHOICE alternative chosen
  BER_PRESENT = 1u << 16,         // the element is present
  BER_INDEFINITE = 1u << 17,      // the length was indefinite
};

struct BerElement {
  const BerTemplate* type;  // the template the element was decoded with
  uint32_t header;          // BER_HEADER_LENGTH_MASK | alternative | BER_PRESENT | BER_INDEFINITE
  const uint8_t* start;     // first tag octet, in the caller's input
  int32_t content_length;   // bytes of contents (indefinite: up to the end-of-contents octets)
};

// The type templates. One line per template: name, kind, a, b, c. Output
// sizes of SEQUENCE and CHOICE and component offsets are computed from the
// list (written 0 here); a component's word a names the template it holds.
#define LARK_BER_TEMPLATES(T)                                                              \
  T(ANY, BER_ANY, 0, 0, 0)                                                                 \
  T(BOOLEAN, BER_UNIVERSAL, 1, 0, 0)                                                       \
  T(INTEGER, BER_UNIVERSAL, 2, 0, 0)                                                       \
  T(BIT_STRING, BER_UNIVERSAL, 3, 0, 0)                                                    \
  T(OCTET_STRING, BER_UNIVERSAL, 4, 0, 0)                                                  \
  T(NULL_VALUE, BER_UNIVERSAL, 5, 0, 0)                                                    \
  T(OID, BER_UNIVERSAL, 6, 0, 0)                                                           \
  T(IA5_STRING, BER_UNIVERSAL, 22, 0, 0)                                                   \
  T(UTC_TIME, BER_UNIVERSAL, 23, 0, 0)                                                     \
  T(GENERALIZED_TIME, BER_UNIVERSAL, 24, 0, 0)                                             \
  T(BMP_STRING, BER_UNIVERSAL, 30, 0, 0)                                                   \
  T(ANY_SET, BER_SET_OF, 17, 0, 0)                                                         \
  T(ANY_SET_ELEMENT, BER_COMPONENT, BER_T_ANY, 0, 0)                                       \
  T(ANY_SEQUENCE, BER_SET_OF, 16, 0, 0)                                                    \
  T(ANY_SEQUENCE_ELEMENT, BER_COMPONENT, BER_T_ANY, 0, 0)                                  \
  /* AlgorithmIdentifier */                                                                \
  T(ALGORITHM_ID, BER_SEQUENCE, 16, 0, 2)                                                  \
  T(ALGORITHM_ID_OID, BER_COMPONENT, BER_T_OID, 0, 0)                                      \
  T(ALGORITHM_ID_PARAMETERS, BER_COMPONENT, BER_T_ALGORITHM_ID_OPEN, 1, 0)                 \
  T(ALGORITHM_ID_OPEN, BER_OPEN, BER_T_ALGORITHM_ID_OID, 0, 0)                             \
  T(ALGORITHM_ID_SET, BER_SET_OF, 17, 0, 0)                                                \
  T(ALGORITHM_ID_SET_ELEMENT, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                     \
  /* Attribute: type and SET OF values defined by the type */                              \
  T(ATTRIBUTE, BER_SEQUENCE, 16, 0, 2)                                                     \
  T(ATTRIBUTE_TYPE, BER_COMPONENT, BER_T_OID, 0, 0)                                        \
  T(ATTRIBUTE_VALUES, BER_COMPONENT, BER_T_ATTRIBUTE_VALUE_SET, 0, 0)                      \
  T(ATTRIBUTE_VALUE_SET, BER_SET_OF, 17, 0, 0)                                             \
  T(ATTRIBUTE_VALUE_ELEMENT, BER_COMPONENT, BER_T_ATTRIBUTE_VALUE, 0, 0)                   \
  T(ATTRIBUTE_VALUE, BER_OPEN, BER_T_ATTRIBUTE_TYPE, 0, 0)                                 \
  T(ATTRIBUTE_SET, BER_SET_OF, 17, 0, 0)                                                   \
  T(ATTRIBUTE_SET_ELEMENT, BER_COMPONENT, BER_T_ATTRIBUTE, 0, 0)                           \
  /* Certificate, only its outer shape */                                                  \
  T(CERTIFICATE, BER_SEQUENCE, 16, 0, 3)                                                   \
  T(CERTIFICATE_TBS, BER_COMPONENT, BER_T_ANY, 0, 0)                                       \
  T(CERTIFICATE_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                        \
  T(CERTIFICATE_SIGNATURE, BER_COMPONENT, BER_T_BIT_STRING, 0, 0)                          \
  /* ExtendedCertificateOrCertificate (any other form: alternative 1) */                   \
  T(CERTIFICATE_CHOICE, BER_CHOICE, 0, 0, 2)                                               \
  T(CERTIFICATE_CHOICE_X509, BER_COMPONENT, BER_T_CERTIFICATE, 0, 0)                       \
  T(CERTIFICATE_CHOICE_OTHER, BER_COMPONENT, BER_T_ANY, 0, 0)                              \
  T(CERTIFICATE_SET, BER_SET_OF, 17, 0, 0)                                                 \
  T(CERTIFICATE_SET_ELEMENT, BER_COMPONENT, BER_T_CERTIFICATE_CHOICE, 0, 0)                \
  /* PKCS #7 ContentInfo */                                                                \
  T(CONTENT_INFO, BER_SEQUENCE, 16, 0, 2)                                                  \
  T(CONTENT_INFO_TYPE, BER_COMPONENT, BER_T_OID, 0, 0)                                     \
  T(CONTENT_INFO_CONTENT, BER_COMPONENT, BER_T_CONTENT_INFO_EXPLICIT, 1, 0)                \
  T(CONTENT_INFO_EXPLICIT, BER_EXPLICIT, BER_CONTEXT_TAG, BER_T_CONTENT_INFO_OPEN, 0)      \
  T(CONTENT_INFO_OPEN, BER_OPEN, BER_T_CONTENT_INFO_TYPE, 0, 0)                            \
  /* SignedData */                                                                         \
  T(SIGNED_DATA, BER_SEQUENCE, 16, 0, 6)                                                   \
  T(SIGNED_DATA_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                               \
  T(SIGNED_DATA_DIGESTS, BER_COMPONENT, BER_T_ALGORITHM_ID_SET, 0, 0)                      \
  T(SIGNED_DATA_CONTENT, BER_COMPONENT, BER_T_CONTENT_INFO, 0, 0)                          \
  T(SIGNED_DATA_CERTS, BER_COMPONENT, BER_T_SIGNED_DATA_CERTS_TAG, 1, 0)                   \
  T(SIGNED_DATA_CRLS, BER_COMPONENT, BER_T_SIGNED_DATA_CRLS_TAG, 1, 0)                     \
  T(SIGNED_DATA_SIGNERS, BER_COMPONENT, BER_T_ANY_SET, 0, 0)                               \
  T(SIGNED_DATA_CERTS_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_CERTIFICATE_SET, 0)        \
  T(SIGNED_DATA_CRLS_TAG, BER_IMPLICIT, BER_CONTEXT_TAG + 1, BER_T_ANY_SET, 0)             \
  /* DigestedData */                                                                       \
  T(DIGESTED_DATA, BER_SEQUENCE, 16, 0, 4)                                                 \
  T(DIGESTED_DATA_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                             \
  T(DIGESTED_DATA_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                      \
  T(DIGESTED_DATA_CONTENT, BER_COMPONENT, BER_T_CONTENT_INFO, 0, 0)                        \
  T(DIGESTED_DATA_DIGEST, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                         \
  /* EncryptedData, EncryptedContentInfo, EnvelopedData */                                 \
  T(ENCRYPTED_DATA, BER_SEQUENCE, 16, 0, 2)                                                \
  T(ENCRYPTED_DATA_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                            \
  T(ENCRYPTED_DATA_INFO, BER_COMPONENT, BER_T_ENCRYPTED_CONTENT_INFO, 0, 0)                \
  T(ENCRYPTED_CONTENT_INFO, BER_SEQUENCE, 16, 0, 3)                                        \
  T(ENCRYPTED_CONTENT_TYPE, BER_COMPONENT, BER_T_OID, 0, 0)                                \
  T(ENCRYPTED_CONTENT_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                  \
  T(ENCRYPTED_CONTENT_BYTES, BER_COMPONENT, BER_T_ENCRYPTED_CONTENT_TAG, 1, 0)             \
  T(ENCRYPTED_CONTENT_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_OCTET_STRING, 0)           \
  T(ENVELOPED_DATA, BER_SEQUENCE, 16, 0, 3)                                                \
  T(ENVELOPED_DATA_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                            \
  T(ENVELOPED_DATA_RECIPIENTS, BER_COMPONENT, BER_T_ANY_SET, 0, 0)                         \
  T(ENVELOPED_DATA_INFO, BER_COMPONENT, BER_T_ENCRYPTED_CONTENT_INFO, 0, 0)                \
  /* PKCS #12 PFX, MacData, DigestInfo */                                                  \
  T(PFX, BER_SEQUENCE, 16, 0, 3)                                                           \
  T(PFX_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                                       \
  T(PFX_AUTH_SAFE, BER_COMPONENT, BER_T_CONTENT_INFO, 0, 0)                                \
  T(PFX_MAC_DATA, BER_COMPONENT, BER_T_MAC_DATA, 1, 0)                                     \
  T(MAC_DATA, BER_SEQUENCE, 16, 0, 3)                                                      \
  T(MAC_DATA_MAC, BER_COMPONENT, BER_T_DIGEST_INFO, 0, 0)                                  \
  T(MAC_DATA_SALT, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                                \
  T(MAC_DATA_ITERATIONS, BER_COMPONENT, BER_T_INTEGER, 2, 0)                               \
  T(DIGEST_INFO, BER_SEQUENCE, 16, 0, 2)                                                   \
  T(DIGEST_INFO_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                        \
  T(DIGEST_INFO_DIGEST, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                           \
  /* AuthenticatedSafe, SafeContents, SafeBag */                                           \
  T(AUTH_SAFE, BER_SET_OF, 16, 0, 0)                                                       \
  T(AUTH_SAFE_ELEMENT, BER_COMPONENT, BER_T_CONTENT_INFO, 0, 0)                            \
  T(SAFE_CONTENTS, BER_SET_OF, 16, 0, 0)                                                   \
  T(SAFE_CONTENTS_ELEMENT, BER_COMPONENT, BER_T_SAFE_BAG, 0, 0)                            \
  T(SAFE_BAG, BER_SEQUENCE, 16, 0, 3)                                                      \
  T(SAFE_BAG_ID, BER_COMPONENT, BER_T_OID, 0, 0)                                           \
  T(SAFE_BAG_VALUE, BER_COMPONENT, BER_T_SAFE_BAG_TAG, 0, 0)                               \
  T(SAFE_BAG_ATTRIBUTES, BER_COMPONENT, BER_T_ATTRIBUTE_SET, 1, 0)                         \
  T(SAFE_BAG_TAG, BER_EXPLICIT, BER_CONTEXT_TAG, BER_T_SAFE_BAG_OPEN, 0)                   \
  T(SAFE_BAG_OPEN, BER_OPEN, BER_T_SAFE_BAG_ID, 0, 0)                                      \
  /* CertBag; CRLBag and SecretBag have its shape */                                       \
  T(CERT_BAG, BER_SEQUENCE, 16, 0, 2)                                                      \
  T(CERT_BAG_ID, BER_COMPONENT, BER_T_OID, 0, 0)                                           \
  T(CERT_BAG_VALUE, BER_COMPONENT, BER_T_CERT_BAG_TAG, 0, 0)                               \
  T(CERT_BAG_TAG, BER_EXPLICIT, BER_CONTEXT_TAG, BER_T_CERT_BAG_OPEN, 0)                   \
  T(CERT_BAG_OPEN, BER_OPEN, BER_T_CERT_BAG_ID, 0, 0)                                      \
  T(CRL_BAG, BER_ALIAS, BER_T_CERT_BAG, 0, 0)                                              \
  T(SECRET_BAG, BER_ALIAS, BER_T_CERT_BAG, 0, 0)                                           \
  /* PKCS #8 */                                                                            \
  T(PRIVATE_KEY_INFO, BER_SEQUENCE, 16, 0, 4)                                              \
  T(PRIVATE_KEY_INFO_VERSION, BER_COMPONENT, BER_T_INTEGER, 0, 0)                          \
  T(PRIVATE_KEY_INFO_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                   \
  T(PRIVATE_KEY_INFO_KEY, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                         \
  T(PRIVATE_KEY_INFO_ATTRIBUTES, BER_COMPONENT, BER_T_PRIVATE_KEY_INFO_TAG, 1, 0)          \
  T(PRIVATE_KEY_INFO_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_ATTRIBUTE_SET, 0)           \
  T(ENCRYPTED_KEY_INFO, BER_SEQUENCE, 16, 0, 2)                                            \
  T(ENCRYPTED_KEY_INFO_ALGORITHM, BER_COMPONENT, BER_T_ALGORITHM_ID, 0, 0)                 \
  T(ENCRYPTED_KEY_INFO_DATA, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                      \
  /* Password-based encryption parameters */                                               \
  T(PKCS12_PBE_PARAMS, BER_SEQUENCE, 16, 0, 2)                                             \
  T(PKCS12_PBE_PARAMS_SALT, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                       \
  T(PKCS12_PBE_PARAMS_ITERATIONS, BER_COMPONENT, BER_T_INTEGER, 1, 0)                      \
  T(PBE_PARAMETER, BER_SEQUENCE, 16, 0, 2)                                                 \
  T(PBE_PARAMETER_SALT, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                           \
  T(PBE_PARAMETER_ITERATIONS, BER_COMPONENT, BER_T_INTEGER, 0, 0)                          \
  /* X.509 Name: RDNSequence of SETs of AttributeTypeAndValue */                           \
  T(NAME, BER_SET_OF, 16, 0, 0)                                                            \
  T(NAME_ELEMENT, BER_COMPONENT, BER_T_RDN, 0, 0)                                          \
  T(RDN, BER_SET_OF, 17, 0, 0)                                                             \
  T(RDN_ELEMENT, BER_COMPONENT, BER_T_TYPE_AND_VALUE, 0, 0)                                \
  T(TYPE_AND_VALUE, BER_SEQUENCE, 16, 0, 2)                                                \
  T(TYPE_AND_VALUE_TYPE, BER_COMPONENT, BER_T_OID, 0, 0)                                   \
  T(TYPE_AND_VALUE_VALUE, BER_COMPONENT, BER_T_TYPE_AND_VALUE_OPEN, 0, 0)                  \
  T(TYPE_AND_VALUE_OPEN, BER_OPEN, BER_T_TYPE_AND_VALUE_TYPE, 0, 0)                        \
  T(UTF8_STRING, BER_UNIVERSAL, 12, 0, 0)                                                  \
  T(PRINTABLE_STRING, BER_UNIVERSAL, 19, 0, 0)                                             \
  T(T61_STRING, BER_UNIVERSAL, 20, 0, 0)                                                   \
  T(UNIVERSAL_STRING, BER_UNIVERSAL, 28, 0, 0)                                             \
  T(ENUMERATED, BER_UNIVERSAL, 10, 0, 0)                                                   \
  T(DIRECTORY_STRING, BER_CHOICE, 0, 0, 5)                                                 \
  T(DIRECTORY_STRING_T61, BER_COMPONENT, BER_T_T61_STRING, 0, 0)                           \
  T(DIRECTORY_STRING_PRINTABLE, BER_COMPONENT, BER_T_PRINTABLE_STRING, 0, 0)               \
  T(DIRECTORY_STRING_UNIVERSAL, BER_COMPONENT, BER_T_UNIVERSAL_STRING, 0, 0)               \
  T(DIRECTORY_STRING_UTF8, BER_COMPONENT, BER_T_UTF8_STRING, 0, 0)                         \
  T(DIRECTORY_STRING_BMP, BER_COMPONENT, BER_T_BMP_STRING, 0, 0)                           \
  /* Extensions; each extnValue holds the value template of its identifier */              \
  T(EXTENSIONS, BER_SET_OF, 16, 0, 0)                                                      \
  T(EXTENSIONS_ELEMENT, BER_COMPONENT, BER_T_EXTENSION, 0, 0)                              \
  T(EXTENSION, BER_SEQUENCE, 16, 0, 3)                                                     \
  T(EXTENSION_ID, BER_COMPONENT, BER_T_OID, 0, 0)                                          \
  T(EXTENSION_CRITICAL, BER_COMPONENT, BER_T_BOOLEAN, 2, 0)                                \
  T(EXTENSION_VALUE, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                              \
  T(BASIC_CONSTRAINTS, BER_SEQUENCE, 16, 0, 2)                                             \
  T(BASIC_CONSTRAINTS_CA, BER_COMPONENT, BER_T_BOOLEAN, 2, 0)                              \
  T(BASIC_CONSTRAINTS_PATH, BER_COMPONENT, BER_T_INTEGER, 1, 0)                            \
  T(OID_SEQUENCE, BER_SET_OF, 16, 0, 0)                                                    \
  T(OID_SEQUENCE_ELEMENT, BER_COMPONENT, BER_T_OID, 0, 0)                                  \
  T(AUTHORITY_KEY_ID, BER_SEQUENCE, 16, 0, 3)                                              \
  T(AUTHORITY_KEY_ID_KEY, BER_COMPONENT, BER_T_AUTHORITY_KEY_ID_KEY_TAG, 1, 0)             \
  T(AUTHORITY_KEY_ID_ISSUER, BER_COMPONENT, BER_T_AUTHORITY_KEY_ID_ISSUER_TAG, 1, 0)       \
  T(AUTHORITY_KEY_ID_SERIAL, BER_COMPONENT, BER_T_AUTHORITY_KEY_ID_SERIAL_TAG, 1, 0)       \
  T(AUTHORITY_KEY_ID_KEY_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_OCTET_STRING, 0)        \
  T(AUTHORITY_KEY_ID_ISSUER_TAG, BER_IMPLICIT, BER_CONTEXT_TAG + 1, BER_T_ANY_SEQUENCE, 0) \
  T(AUTHORITY_KEY_ID_SERIAL_TAG, BER_IMPLICIT, BER_CONTEXT_TAG + 2, BER_T_INTEGER, 0)      \
  T(KEY_USAGE_PERIOD, BER_SEQUENCE, 16, 0, 2)                                              \
  T(KEY_USAGE_PERIOD_FROM, BER_COMPONENT, BER_T_KEY_USAGE_PERIOD_FROM_TAG, 1, 0)           \
  T(KEY_USAGE_PERIOD_TO, BER_COMPONENT, BER_T_KEY_USAGE_PERIOD_TO_TAG, 1, 0)               \
  T(KEY_USAGE_PERIOD_FROM_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_GENERALIZED_TIME, 0)   \
  T(KEY_USAGE_PERIOD_TO_TAG, BER_IMPLICIT, BER_CONTEXT_TAG + 1, BER_T_GENERALIZED_TIME, 0) \
  T(POLICY_CONSTRAINTS, BER_SEQUENCE, 16, 0, 2)                                            \
  T(POLICY_CONSTRAINTS_REQUIRE, BER_COMPONENT, BER_T_POLICY_CONSTRAINTS_REQUIRE_TAG, 1, 0) \
  T(POLICY_CONSTRAINTS_INHIBIT, BER_COMPONENT, BER_T_POLICY_CONSTRAINTS_INHIBIT_TAG, 1, 0) \
  T(POLICY_CONSTRAINTS_REQUIRE_TAG, BER_IMPLICIT, BER_CONTEXT_TAG, BER_T_INTEGER, 0)       \
  T(POLICY_CONSTRAINTS_INHIBIT_TAG, BER_IMPLICIT, BER_CONTEXT_TAG + 1, BER_T_INTEGER, 0)   \
  /* A SEQUENCE read as a whole */                                                         \
  T(SIGNED_AND_ENVELOPED_DATA, BER_ALIAS, BER_T_ANY_SEQUENCE, 0, 0)                        \
  /* PKCS #7 data: an OCTET STRING, primitive or in segments */                            \
  T(DATA_VALUE, BER_CHOICE, 0, 0, 2)                                                       \
  T(DATA_VALUE_PRIMITIVE, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)                         \
  T(DATA_VALUE_SEGMENTS, BER_COMPONENT, BER_T_OCTET_STRING_SEGMENTS, 0, 0)                 \
  T(OCTET_STRING_SEGMENTS, BER_SET_OF, 4, 0, 0)                                            \
  T(OCTET_STRING_SEGMENT, BER_COMPONENT, BER_T_OCTET_STRING, 0, 0)

enum : int32_t {
#define LARK_BER_TEMPLATE_INDEX(name, kind, a, b, c) BER_T_##name,
  LARK_BER_TEMPLATES(LARK_BER_TEMPLATE_INDEX)
#undef LARK_BER_TEMPLATE_INDEX
      BER_TEMPLATE_COUNT
};

// Element record positions inside the outputs of the roots the importer
// decodes (index into the BerElement array).
enum : int32_t {
  BER_ALGORITHM_ID_OID = 1,
  BER_ALGORITHM_ID_PARAMETERS = 2,
  BER_CONTENT_INFO_TYPE = 1,
  BER_CONTENT_INFO_CONTENT = 2,
  BER_SIGNED_DATA_CONTENT = 3,  // the inner ContentInfo (3 records)
  BER_SIGNED_DATA_CERTS = 6,
  BER_DIGESTED_DATA_CONTENT = 5,
  BER_ENCRYPTED_DATA_INFO = 2,       // EncryptedContentInfo (6 records)
  BER_ENCRYPTED_INFO_ALGORITHM = 2,  // inside EncryptedContentInfo (3 records)
  BER_ENCRYPTED_INFO_CONTENT = 5,
  BER_PFX_AUTH_SAFE = 2,
  BER_PFX_MAC_DATA = 5,
  BER_PFX_MAC_ALGORITHM = 7,
  BER_PFX_MAC_DIGEST = 10,
  BER_PFX_MAC_SALT = 11,
  BER_PFX_MAC_ITERATIONS = 12,
  BER_SAFE_BAG_ID = 1,
  BER_SAFE_BAG_VALUE = 2,
  BER_CERT_BAG_ID = 1,
  BER_CERT_BAG_VALUE = 2,
  BER_PRIVATE_KEY_INFO_ALGORITHM = 2,
  BER_PRIVATE_KEY_INFO_KEY = 5,
  BER_ENCRYPTED_KEY_INFO_ALGORITHM = 1,
  BER_ENCRYPTED_KEY_INFO_DATA = 4,
  BER_PBE_PARAMS_SALT = 1,
  BER_PBE_PARAMS_ITERATIONS = 2,
};

// The template that describes the value an identifier of the object-identifier
// table introduces, -1 for none: the table's value-template column.
constexpr int32_t Ber_OidValueTemplate(int32_t oid_index) {
  switch (oid_index) {
    case DER_OID_RSA_ENCRYPTION:
    case DER_OID_MD2_WITH_RSA:
    case DER_OID_MD5_WITH_RSA:
    case DER_OID_SHA1_WITH_RSA:
    case DER_OID_SHA1:
    case DER_OID_MD2:
    case DER_OID_MD5:
      return BER_T_NULL_VALUE;
    case DER_OID_EMAIL_ADDRESS:
    case DER_OID_SDSI_CERTIFICATE:
    case DER_OID_DOMAIN_COMPONENT:
      return BER_T_IA5_STRING;
    case DER_OID_NAME:
    case DER_OID_SURNAME:
    case DER_OID_GIVEN_NAME:
    case DER_OID_INITIALS:
    case DER_OID_GENERATION_QUALIFIER:
    case DER_OID_COMMON_NAME:
    case DER_OID_LOCALITY_NAME:
    case DER_OID_STATE_OR_PROVINCE_NAME:
    case DER_OID_ORGANIZATION_NAME:
    case DER_OID_ORGANIZATIONAL_UNIT_NAME:
    case DER_OID_TITLE:
    case DER_OID_PSEUDONYM:
      return BER_T_DIRECTORY_STRING;
    case DER_OID_COUNTRY_NAME:
    case DER_OID_DN_QUALIFIER:
    case DER_OID_SERIAL_NUMBER:
      return BER_T_PRINTABLE_STRING;
    // Extension values (the contents of extnValue).
    case DER_OID_SUBJECT_KEY_IDENTIFIER:
      return BER_T_OCTET_STRING;
    case DER_OID_KEY_USAGE:
      return BER_T_BIT_STRING;
    case DER_OID_PRIVATE_KEY_USAGE_PERIOD:
      return BER_T_KEY_USAGE_PERIOD;
    case DER_OID_BASIC_CONSTRAINTS:
      return BER_T_BASIC_CONSTRAINTS;
    case DER_OID_CRL_NUMBER:
    case DER_OID_DELTA_CRL_INDICATOR:
    case DER_OID_INHIBIT_ANY_POLICY:
      return BER_T_INTEGER;
    case DER_OID_REASON_CODE:
      return BER_T_ENUMERATED;
    case DER_OID_INVALIDITY_DATE:
      return BER_T_GENERALIZED_TIME;
    case DER_OID_AUTHORITY_KEY_IDENTIFIER:
      return BER_T_AUTHORITY_KEY_ID;
    case DER_OID_POLICY_CONSTRAINTS:
      return BER_T_POLICY_CONSTRAINTS;
    case DER_OID_EXT_KEY_USAGE:
      return BER_T_OID_SEQUENCE;
    // GeneralNames and the policy, mapping, distribution-point and
    // constraint structures: SEQUENCEs walked whole.
    case DER_OID_SUBJECT_ALT_NAME:
    case DER_OID_ISSUER_ALT_NAME:
    case DER_OID_CERTIFICATE_ISSUER:
    case DER_OID_CERTIFICATE_POLICIES:
    case DER_OID_POLICY_MAPPINGS:
    case DER_OID_CRL_DISTRIBUTION_POINTS:
    case DER_OID_NAME_CONSTRAINTS:
    case DER_OID_ISSUING_DISTRIBUTION_POINT:
      return BER_T_ANY_SEQUENCE;
    case DER_OID_CONTENT_TYPE:
    case DER_OID_SIGNED_CONTENT_TYPE:
      return BER_T_OID;
    case DER_OID_MESSAGE_DIGEST:
    case DER_OID_SIGNED_MESSAGE_DIGEST:
    case DER_OID_LOCAL_KEY_ID:
    case DER_OID_X509_CERTIFICATE:
    case DER_OID_X509_CRL:
      return BER_T_OCTET_STRING;
    case DER_OID_DATA:
      return BER_T_DATA_VALUE;
    case DER_OID_FRIENDLY_NAME:
      return BER_T_BMP_STRING;
    case DER_OID_PBE_SHA_RC4_128:
    case DER_OID_PBE_SHA_RC4_40:
    case DER_OID_PBE_SHA_DES3:
    case DER_OID_PBE_SHA_DES2:
    case DER_OID_PBE_SHA_RC2_128:
    case DER_OID_PBE_SHA_RC2_40:
      return BER_T_PKCS12_PBE_PARAMS;
    case DER_OID_PBE_MD2_DES:
    case DER_OID_PBE_MD5_DES:
    case DER_OID_PBE_MD2_RC2:
    case DER_OID_PBE_MD5_RC2:
    case DER_OID_PBE_SHA1_DES:
    case DER_OID_PBE_SHA1_RC2:
      return BER_T_PBE_PARAMETER;
    case DER_OID_KEY_BAG:
      return BER_T_PRIVATE_KEY_INFO;
    case DER_OID_PKCS8_SHROUDED_KEY_BAG:
      return BER_T_ENCRYPTED_KEY_INFO;
    case DER_OID_CERT_BAG:
      return BER_T_CERT_BAG;
    case DER_OID_CRL_BAG:
      return BER_T_CRL_BAG;
    case DER_OID_SECRET_BAG:
      return BER_T_SECRET_BAG;
    case DER_OID_SAFE_CONTENTS_BAG:
      return BER_T_SAFE_CONTENTS;
    case DER_OID_SIGNED_DATA:
      return BER_T_SIGNED_DATA;
    case DER_OID_ENVELOPED_DATA:
      return BER_T_ENVELOPED_DATA;
    case DER_OID_SIGNED_AND_ENVELOPED_DATA:
      return BER_T_SIGNED_AND_ENVELOPED_DATA;
    case DER_OID_DIGESTED_DATA:
      return BER_T_DIGESTED_DATA;
    case DER_OID_ENCRYPTED_DATA:
      return BER_T_ENCRYPTED_DATA;
    default:
      return -1;
  }
}

struct BerFrame;
struct BerOidNode;

struct BerDecoder {
  uint32_t flags;            // bit 0: list mode
  BerFrame* top;             // frame stack, newest first
  int32_t depth;             // frames on the stack
  BerOidNode* oids;          // identifiers seen, newest first
  const uint8_t* input;      // the bytes decoded
  int32_t input_length;      // bytes at input
  int32_t position;          // offset of the next octet to read
  int32_t list_template;     // list mode: the element's component entry
  const uint8_t* list_next;  // list mode: the next element
  int32_t list_left;         // list mode: bytes from list_next to the end of the list
};

// Decoding.
int32_t Ber_Decode(int32_t template_index, const uint8_t* data, int32_t length, BerElement* out);
BerElement* Ber_DecodeAlloc(int32_t template_index, const uint8_t* data, int32_t length,
                            int32_t* code);
void Ber_FreeDecoded(BerElement* output);
// Bytes of output a template's decoding writes; 0 for an invalid index.
int32_t Ber_OutputSize(int32_t template_index);
const BerTemplate* Ber_Template(int32_t template_index);  // null when invalid

// Decoder records and list walks.
void Ber_InitDecoder(BerDecoder* decoder);
void Ber_ClearDecoder(BerDecoder* decoder);
void Ber_ZeroDecoder(BerDecoder* decoder);
void Ber_TermDecoder(BerDecoder* decoder);
int32_t Ber_ListBegin(BerDecoder* decoder, const BerElement* element);  // 0, or -1
int32_t Ber_ListNext(BerDecoder* decoder, BerElement* out);
void Ber_ListEnd(BerDecoder* decoder);

// Element reading; an absent element reads as empty.
int32_t Ber_ElementLength(const BerElement* element);
const uint8_t* Ber_ElementEnd(const BerElement* element);
const uint8_t* Ber_ElementContents(const BerElement* element);
int Ber_ElementPresent(const BerElement* element);
int Ber_ElementIsTrue(const BerElement* element);
uint32_t Ber_ElementInt(const BerElement* element);
const OidRecord* Ber_ElementOidRecord(const BerElement* element);
int32_t Ber_ElementOidIndex(const BerElement* element);
int Ber_ElementBit(const BerElement* element, int32_t n);
int Ber_ElementTime(const BerElement* element, TimeValue* out);  // 1, or 0 when malformed
