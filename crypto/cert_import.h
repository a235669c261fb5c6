// Certificate-file import: PKCS #7 certificate bundles (kind 0) and PKCS #12
// files with a private key (kind 1), as resumable state machines the shell
// steps until they finish.
//
// Does not: read PEM/base64 text, files of PBES2 (AES) encryption (refused
// with IMPORT_ERR_ALGORITHM), PFX files protected by a public-key signature
// rather than a password MAC, keys other than RSA, or bag attributes. The
// file bytes are the caller's and must stay in place until the import ends;
// nothing reaches the stores before the final step.
//
// Does: pause with IMPORT_PASSWORD when a password is needed (none given, or
// the one given was wrong) and with IMPORT_VERIFIED after verifying the
// chain, then add the certificates, and the private key with its
// certificate, to the store-backed list set as the target.
//
// Step results: IMPORT_AGAIN, IMPORT_OK, or a negative code below.
#pragma once

#include <cstdint>

#include "crypto/ber.h"

struct CertList;

enum : int32_t {
  IMPORT_OK = 0,
  IMPORT_FINISHED = -1,  // finished: state 8, an unknown bag or content type
  IMPORT_AGAIN = -2,     // go on: call Step again
  IMPORT_NO_MEMORY = -6,
  IMPORT_UNSUPPORTED = -10001,    // integrity mode, key type, certificate type, PKCS #5 v2
  IMPORT_ERR_ALGORITHM = -10002,  // the encryption algorithm or its digest is not supported
  IMPORT_ERR_KEY = -10004,        // the key does not decode, or no certificate matches it
  IMPORT_ERR_DECODE = -10005,     // a structure does not decode
  IMPORT_VERIFIED = -10010,       // paused after verifying; answer with X509_ImporterConfirm
  IMPORT_PASSWORD = -10011,       // a password is needed; answer with X509_ImporterSetPassword
  IMPORT_NO_CERTIFICATE = -10020,
  IMPORT_NO_KEY = -10022,
  IMPORT_ERR_PARAMETERS = -10503,  // bad encryption parameters
  IMPORT_ERR_CERT_TYPE = -11202,   // a certificate bag's type is not in the identifier table
  IMPORT_ERR_MAC = -11205,         // the MAC does not match (wrong password)
};

enum : int32_t { IMPORT_PKCS7 = 0, IMPORT_PKCS12 = 1, IMPORT_STATES = 9 };

// Importer flags.
enum : uint32_t {
  IMPORT_NEED_PASSWORD = 1,     // Step answers IMPORT_PASSWORD
  IMPORT_NO_PASSWORD_FORM = 2,  // the empty password matched as no password at all
  IMPORT_VERIFY_PAUSE = 4,      // Step answers IMPORT_VERIFIED
  IMPORT_OWNS_KEY = 8,          // the key block is the importer's
  IMPORT_PFX_DECODED = 0x10000,
  IMPORT_SAFE_CONTENTS_OPEN = 0x20000,
  IMPORT_AUTH_SAFE_OPEN = 0x40000,
};

// Integrity modes of a PFX; only IMPORT_MODE_PASSWORD is supported.
enum : int32_t {
  IMPORT_MODE_NONE = 0,        // data without macData
  IMPORT_MODE_PUBLIC_KEY = 1,  // signedData
  IMPORT_MODE_PASSWORD = 2,    // data with macData
  IMPORT_MODE_OTHER = 3,
};

// Record counts of the decoded roots.
enum : int32_t {
  BER_CONTENT_INFO_RECORDS = 3,
  BER_PFX_RECORDS = 13,
  BER_SAFE_BAG_RECORDS = 4,
  BER_CERT_CHOICE_RECORDS = 7,
  BER_SIGNED_DATA_RECORDS = 9,
};

struct CertImporter;
using ImporterBeginFn = int32_t (*)(CertImporter* importer, const uint8_t* data, int32_t length);
using ImporterEndFn = void (*)(CertImporter* importer);
using ImporterStateFn = int32_t (*)(CertImporter* importer);

// A walk over the ContentInfos of an AuthenticatedSafe.
struct SafeWalker {
  BerDecoder decoder;                                 // list walk over the AuthenticatedSafe
  BerElement content_info[BER_CONTENT_INFO_RECORDS];  // the current ContentInfo
  uint8_t* data;                                      // its data: decrypted block or null
  int32_t data_length;                                // bytes at data
};

struct Pkcs7Area {
  BerElement content_info[BER_CONTENT_INFO_RECORDS];  // the bundle's ContentInfo
  BerElement signed_data[BER_SIGNED_DATA_RECORDS];    // its SignedData
  BerElement element[BER_CERT_CHOICE_RECORDS];        // the current certificate
  BerDecoder walker;                                  // over the certificates
};

struct Pkcs12Area {
  BerElement pfx[BER_PFX_RECORDS];       // the PFX
  int32_t mode;                          // IMPORT_MODE_*
  const uint8_t* auth_data;              // the AuthenticatedSafe encoding (MAC input)
  int32_t auth_length;                   // bytes at auth_data
  uint8_t* auth_block;                   // auth_data joined from segments, or null
  BerElement auth_safe[1];               // the AuthenticatedSafe
  SafeWalker safes;                      // walk over it
  BerElement safe_contents[1];           // the current SafeContents
  BerDecoder bags;                       // walk over its bags
  BerElement bag[BER_SAFE_BAG_RECORDS];  // the current bag
};

struct CertImporter {
  uint32_t flags;                         // IMPORT_NEED_PASSWORD .. IMPORT_AUTH_SAFE_OPEN
  int32_t state;                          // 0..8
  const uint8_t* data;                    // the file bytes, the caller's
  int32_t length;                         // bytes at data
  CertList* target;                       // kind 3 list of the stores
  CertList* result;                       // kind 2 list of the certificates found
  uint32_t status;                        // verification status of the result
  uint8_t* key;                           // DER RSAPrivateKey, or null
  int32_t key_length;                     // bytes at key; -1 none
  uint8_t* password;                      // copy of the password (UTF-8), or null
  int32_t password_length;                // bytes at password; -1 none
  ImporterBeginFn begin;                  // nonzero: success
  ImporterEndFn end;                      // frees the kind's own blocks
  ImporterStateFn states[IMPORT_STATES];  // one per state
  int32_t kind;                           // IMPORT_PKCS7 or IMPORT_PKCS12
  union {
    Pkcs7Area pkcs7;
    Pkcs12Area pkcs12;
  };
};

// The importer.
CertImporter* X509_NewImporter(int32_t kind);  // free with Mem_Free after X509_ImporterEnd
int32_t X509_ImporterBegin(CertImporter* importer, const uint8_t* data, int32_t length);
void X509_ImporterSetTarget(CertImporter* importer, CertList* list);
int32_t X509_ImporterSetPassword(CertImporter* importer, const uint8_t* bytes, int32_t length);
void X509_ImporterConfirm(CertImporter* importer, int go_on);
const uint8_t* X509_ImporterSetKey(CertImporter* importer, uint8_t* key, int32_t length);
int32_t X509_ImporterStep(CertImporter* importer);
void X509_ImporterEnd(CertImporter* importer);

// PKCS #7.
int32_t Pkcs7_DecodeContentInfo(BerElement* out, const uint8_t* data, int32_t length);
int32_t Pkcs7_ContentType(const BerElement* content_info);
// Decodes the content into a new output (Ber_FreeDecoded).
int32_t Pkcs7_DecodeContent(const BerElement* content_info, BerElement** out);
int32_t Pkcs7_GetData(const BerElement* content_info, const uint8_t* password,
                      int32_t password_length, const uint8_t** data, int32_t* length,
                      uint8_t** block);
int32_t Pkcs7_Decrypt(const BerElement* encrypted_content_info, const uint8_t* password,
                      int32_t password_length, uint8_t** data, int32_t* length);
void Pkcs7_FreeData(uint8_t* block, int32_t length);

// PKCS #12.
int32_t Pkcs12_DecodePfx(BerElement* out, const uint8_t* data, int32_t length);
int32_t Pkcs12_IntegrityMode(const BerElement* pfx);
int32_t Pkcs12_CheckMac(const BerElement* pfx, const uint8_t* auth_safe, int32_t length,
                        const uint8_t* password, int32_t password_length);
// The AuthenticatedSafe's encoding goes to data; block receives the block
// it was joined into when the file held it in segments (free with
// Pkcs7_FreeData), else null.
int32_t Pkcs12_DecodeAuthSafe(const BerElement* pfx, BerElement* out, const uint8_t** data,
                              int32_t* length, uint8_t** block);
int32_t Pkcs12_NextSafeContents(SafeWalker* walker, const uint8_t* password,
                                int32_t password_length, BerElement* out);
void Pkcs12_FreeSafeContents(SafeWalker* walker);
int32_t Pkcs12_BagType(const BerElement* bag);
int32_t Pkcs12_GetBagValue(const BerElement* bag, const uint8_t* password, int32_t password_length,
                           const uint8_t** data, int32_t* length, int32_t* kind, uint8_t** block);
void Pkcs12_FreeBagValue(uint8_t* block, int32_t length);
