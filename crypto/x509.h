// X.509 certificates (versions 1 to 3) parsed into a record of spans, the
// attributes of distinguished names, their comparison, and validity times.
//
// Does not: copy the certificate (every span points into the caller's DER,
// which must stay in place and locked while the record is used), verify
// signatures or chains, read extensions beyond the six listed below (others
// only raise a flag when critical), or accept BER.
//
// Does: reject anything malformed with X509_STATUS_UNDECODABLE, including a
// malformed value of one of the six extensions it reads, so that a broken
// keyUsage never passes for "no restriction". Validity dates in UTCTime and
// GeneralizedTime both read as UTC dates. Name attributes of types outside
// the eight known ones keep their identifier, so two different attributes
// never compare equal.
#pragma once

#include <cstdint>

#include "base/time.h"  // TimeValue: days since 1970-01-01 and milliseconds into the day
#include "crypto/rsa.h"

struct CertStoreEntry;  // crypto/cert_store.h

// A position over a DER Name; also how a certificate holds its names.
struct NameIter {
  int32_t length;       // bytes of the whole Name encoding (tag, length, contents)
  const uint8_t* name;  // the Name's tag octet
  int32_t string_tag;   // string tag of the value returned last
  int32_t filter;       // NameAttr, 9 any, -1 reset
  const uint8_t* next;  // next unread octet, null when not positioned
  int32_t rdn_left;     // bytes left in the current RelativeDistinguishedName
};

// A position over the GeneralNames of a subjectAltName.
struct SanIter {
  int32_t filter;    // GeneralName tag number, 9 any, -1 reset
  int32_t position;  // offset of the next GeneralName in the span, -1 reset
};

struct CrlDistributionPoint {
  int32_t kind;                 // 1 fullName, 2 nameRelativeToCRLIssuer
  int32_t general_name_length;  // kind 1: bytes of the GeneralName's value
  const uint8_t* general_name;  // kind 1: the value
  int32_t general_name_tag;     // kind 1: the GeneralName's tag number
  NameIter relative;            // kind 2: the relative name (a SET of attributes)
  uint32_t reasons;             // ReasonFlags bits 0..7
};

struct PolicyQualifier {
  int32_t kind;          // DER_QUALIFIER_CPS, _NOTICE or _OTHER
  int32_t first_length;  // CPS: the URI; notice: the noticeRef organization
  const uint8_t* first;
  int32_t second_length;  // notice: the explicitText
  const uint8_t* second;
};

struct CertPolicy {
  int32_t id_length;  // bytes of the policy identifier contents
  const uint8_t* id;
  int32_t qualifier_count;  // 0..4
  PolicyQualifier qualifiers[4];
};

struct Certificate {
  int32_t list_index;            // entry of the CertList it came from
  CertStoreEntry* entry;         // travels with a certificate from a store, else null
  uint32_t flags;                // X509_FLAG_*
  int32_t version;               // 1, 2 or 3
  int32_t serial_length;         // bytes of the serial number contents
  const uint8_t* serial;         // INTEGER contents, sign not examined
  uint32_t signature_algorithm;  // AlgorithmId named inside the TBSCertificate
  NameIter issuer;               // the issuer Name
  TimeValue not_before;          // UTC
  TimeValue not_after;           // UTC
  NameIter subject;              // the subject Name
  RsaKey public_key;             // modulus and exponent spans for rsaEncryption keys, else empty
  const uint8_t* der;            // the whole certificate
  int32_t der_length;            // bytes at der
  const uint8_t* tbs;            // the TBSCertificate, tag and length included
  int32_t tbs_length;            // bytes at tbs
  const uint8_t* signature;      // first signature octet
  int32_t signature_length;      // whole signature octets
  int32_t basic_constraints;     // 0 absent, 1 cA TRUE, 2 cA FALSE or absent in the extension
  int32_t path_length;           // -1 when none
  uint32_t key_usage;            // KeyUsage bits 0..8 (1 digitalSignature .. 256 decipherOnly)
  uint32_t ext_key_usage;        // 1 serverAuth, 2 clientAuth, 4 codeSigning, 8 email,
                                 // 16 timeStamping, 32 OCSPSigning
  int32_t san_length;            // bytes of the subjectAltName GeneralNames contents
  const uint8_t* san;            // those contents, or null
  int32_t crl_point_count;       // 0..4
  CrlDistributionPoint crl_points[4];
  int32_t policy_count;  // 0..1
  CertPolicy policy;     // the first PolicyInformation
};

constexpr uint32_t X509_FLAG_UNKNOWN_CRITICAL = 1;       // an unread extension is critical
constexpr uint32_t X509_STATUS_UNDECODABLE = 0x2000000;  // the certificate cannot be decoded

Certificate* X509_NewCert(int with_entry);
void X509_FreeCert(Certificate* cert);
uint32_t X509_ParseCert(Certificate* cert, const uint8_t* der, int32_t length);
int32_t X509_GetCertSerial(const Certificate* cert, const uint8_t** out);

// Names. The iterator's first two fields hold the Name.
int X509_NameIterInit(NameIter* iter, int32_t filter);
int32_t X509_NameIterNext(NameIter* iter, const uint8_t** value);
void X509_NameIterReset(NameIter* iter);
int X509_NameEquals(NameIter* iter, const uint8_t* name, int32_t length);

// subjectAltName GeneralNames, filtered by tag number (9 any).
void X509_SanIterInit(SanIter* iter, int32_t filter);
int32_t X509_SanIterNext(const Certificate* cert, SanIter* iter, const uint8_t** value);
int32_t X509_SanIterReset(SanIter* iter);

// Reads the contents of a UTCTime (tag 23) or GeneralizedTime (tag 24) as a
// UTC time; 1, or 0 when the text is not a valid time of that type.
int X509_ParseTime(int32_t tag, const uint8_t* text, int32_t length, TimeValue* out);
// Days from 1970-01-01 to a Gregorian date (month 1-12).
int32_t X509_DaysFromCivil(int32_t year, int32_t month, int32_t day);
