// Certificate verification and CRLs: status bits for each certificate of a
// chain, the trust anchor from the stores, and the CRL reader.
//
// Does not: reject anything (findings are status bits; the caller decides,
// with X509_MustRefuse naming the findings whose default answer is no),
// follow CRL distribution points or OCSP, interpret wildcards in host names,
// or check name constraints and policies.
//
// Does: check every signature link, and refuse the weak MD2 and MD5 digests
// on any link that trust rests on (a certificate checked against itself is
// not such a link); match the host against the subjectAltName DNS names, or
// the commonNames when there are none, by exact length; treat certificates
// older than version 3 as CAs only when they sign themselves (a root, which
// is trusted only when it is an anchor in the stores); believe a CRL only
// when a stored certificate trusted for CRLs signed it and the time lies
// between its thisUpdate and nextUpdate.
#pragma once

#include <cstdint>

#include "crypto/x509.h"

struct CertList;
struct StoreLinkSet;

constexpr uint32_t X509_STATUS_NO_ANCHOR = 0x1;  // no stored root issued the last certificate
constexpr uint32_t X509_STATUS_HOST_MISMATCH =
    0x2;  // no name of the server's certificate is the host
constexpr uint32_t X509_STATUS_NOT_IN_PERIOD =
    0x4;  // outside notBefore..notAfter, or no time given
constexpr uint32_t X509_STATUS_ANCHOR_EXPIRED = 0x8;  // the trust anchor is outside its period
constexpr uint32_t X509_STATUS_NO_CRL = 0x100;        // no usable CRL of the issuer is stored
constexpr uint32_t X509_STATUS_REVOKED = 0x200;       // listed in the issuer's CRL
constexpr uint32_t X509_STATUS_WEAK_KEY = 0x400;  // the server's RSA key is shorter than 1024 bits
constexpr uint32_t X509_STATUS_CONSTRAINTS = 0x10000;  // a CA that is not one, or path too long
constexpr uint32_t X509_STATUS_KEY_USAGE =
    0x20000;  // key usage or extended key usage forbids the role
constexpr uint32_t X509_STATUS_CRITICAL_EXT = 0x80000;  // an unknown critical extension
constexpr uint32_t X509_STATUS_NO_MEMORY = 0x1000000;   // memory ran out during the check
// X509_STATUS_UNDECODABLE = 0x2000000 is in x509.h
constexpr uint32_t X509_STATUS_STORE_ERROR = 0x4000000;    // the stores are not open or failed
constexpr uint32_t X509_STATUS_BAD_SIGNATURE = 0x8000000;  // the signature does not verify
constexpr uint32_t X509_STATUS_ANCHOR_NOT_TRUSTED =
    0x10000000;  // anchor or entry lacks the wanted use
constexpr uint32_t X509_STATUS_BAD_ALGORITHM =
    0x20000000;                                     // unknown or refused signature algorithm
constexpr uint32_t X509_STATUS_CHAIN = 0x40000000;  // issuer Name is not the next subject

// Findings that leave nothing to trust: a user may still be offered the
// choice, but the default answer is refusal.
constexpr uint32_t X509_STATUS_FAILURES =
    X509_STATUS_NO_ANCHOR | X509_STATUS_NO_MEMORY | X509_STATUS_UNDECODABLE |
    X509_STATUS_STORE_ERROR | X509_STATUS_BAD_SIGNATURE | X509_STATUS_ANCHOR_NOT_TRUSTED |
    X509_STATUS_BAD_ALGORITHM | X509_STATUS_CHAIN | X509_STATUS_WEAK_KEY;

// Check flags.
enum : uint32_t {
  X509_CHECK_HOST = 1,
  X509_CHECK_KEY_USAGE = 2,
  X509_CHECK_CONSTRAINTS = 4,
  X509_CHECK_REVOCATION = 8,
  X509_CHECK_EXT_KEY_USAGE = 16,
  X509_CHECK_MUTUAL_ISSUER = 32,     // flag a subject equal to its issuer's issuer
  X509_CHECK_SELF_SIGNED_PATH = 64,  // skip the path length test of a self-signed certificate
  X509_CHECK_DEFAULT = 23,
};

// Roles.
enum : int32_t { X509_ROLE_SERVER = 1, X509_ROLE_CLIENT = 2, X509_ROLE_BOTH = 3 };

// Key usage bits.
enum : uint32_t {
  X509_KU_DIGITAL_SIGNATURE = 1,
  X509_KU_KEY_ENCIPHERMENT = 4,
  X509_KU_KEY_CERT_SIGN = 32,
};

struct CrlRecord {
  const uint8_t* der;        // the whole CertificateList
  int32_t der_length;        // bytes at der
  const uint8_t* tbs;        // the TBSCertList, tag included
  int32_t tbs_length;        // bytes at tbs
  const uint8_t* signature;  // signature octets
  int32_t signature_length;  // octets
  int32_t version;           // 1 or 2
  uint32_t algorithm;        // AlgorithmId of the signature
  NameIter issuer;           // the issuer Name
  TimeValue this_update;     // UTC
  TimeValue next_update;     // UTC; {-1, -1} when absent
  const uint8_t* revoked;    // contents of revokedCertificates, or null
  int32_t revoked_length;    // bytes at revoked, 0 when absent
};

// 1 when the status holds a finding whose default answer is refusal.
int X509_MustRefuse(uint32_t status);

// -1, 0 or 1 as a is before, equal to or after b.
int X509_CompareTime(const TimeValue* a, const TimeValue* b);

uint32_t X509_CheckIssuer(const Certificate* cert, const Certificate* issuer, uint32_t flags);
uint32_t X509_CheckCert(const Certificate* cert, int32_t role, uint32_t flags, int32_t depth,
                        const char* host, int32_t host_length, const TimeValue* now,
                        StoreLinkSet* links);
uint32_t X509_CheckHost(const Certificate* cert, const char* host, int32_t host_length);
uint32_t X509_CheckPathLength(const Certificate* cert, int32_t depth);
uint32_t X509_CheckKeyUsage(const Certificate* cert, uint32_t needed);
uint32_t X509_CheckExtKeyUsage(const Certificate* cert, int32_t role);
// X509_STATUS_WEAK_KEY when the certificate's RSA modulus has fewer than
// X509_MIN_RSA_BITS significant bits; 0 otherwise (also without an RSA key).
constexpr uint32_t X509_MIN_RSA_BITS = 1024;
uint32_t X509_CheckKeySize(const Certificate* cert);
uint32_t X509_VerifyList(CertList* list, uint32_t flags, const char* host, int32_t host_length,
                         const TimeValue* now, StoreLinkSet* links);
uint32_t X509_FindAnchor(StoreLinkSet* links, const Certificate* cert, int32_t role, uint32_t flags,
                         const TimeValue* now, int32_t* slot, int32_t* index);
uint32_t X509_VerifyChain(StoreLinkSet* links, CertList* list, uint32_t flags, const char* host,
                          int32_t host_length, const TimeValue* now);
// The revocation status of one certificate; the date of revocation goes to
// `revoked_at` when given.
uint32_t X509_CheckRevocation(StoreLinkSet* links, const Certificate* cert, int32_t role,
                              const TimeValue* now, TimeValue* revoked_at);

// CRLs.
CrlRecord* X509_NewCrl();
void X509_FreeCrl(CrlRecord* crl);
int32_t X509_ParseCrl(CrlRecord* crl, const uint8_t* der, int32_t length);
int32_t X509_CrlIssuerNext(CrlRecord* crl, int32_t filter, int started, const uint8_t** value);
int X509_CrlFindSerial(const CrlRecord* crl, int32_t serial_length, const uint8_t* serial,
                       TimeValue* revoked_at);
// 0 valid, -4 invalid, -1 the signer does not decode, -6 no signer stored,
// -8 the signer is not trusted for CRLs, -9 no memory, -7 store failure.
int32_t X509_VerifyCrlSignature(StoreLinkSet* links, const CrlRecord* crl, void* user);
