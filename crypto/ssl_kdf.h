// Key derivation of the SSL client: the SSL 3.0 MD5/SHA-1 construction, the
// TLS 1.0 PRF (P_MD5 XOR P_SHA-1) with its export variants, the SSL 2.0 key
// material, and the hashes that Finished and CertificateVerify carry.
//
// Does not: allocate, or check that the suites it is given make sense (the
// handshake chose them from the suite table).
//
// Results: 1 done, 0 failed (an argument out of range).
#pragma once

#include <cstdint>

struct DigestContext;
struct SslConnection;

// Adds a handshake message (header included) to both running digests.
void Ssl_HashHandshake(SslConnection* connection, const uint8_t* bytes, int32_t n);

// SSL 3.0 key material: `blocks` x 16 bytes from a 48-byte secret and two
// 32-byte randoms.
void Ssl_Ssl3Mix(int32_t blocks, const uint8_t* secret, const uint8_t* first, const uint8_t* second,
                 uint8_t* out);
int Ssl_PHash(uint32_t digest, const uint8_t* secret, int32_t secret_length, const uint8_t* seed,
              int32_t seed_length, int32_t out_length, uint8_t* out);
// Label and seed together at most 80 bytes.
int Ssl_TlsPrf(const uint8_t* secret, int32_t secret_length, const char* label,
               int32_t label_length, const uint8_t* seed, int32_t seed_length, int32_t out_length,
               uint8_t* out);
int Ssl_PrfRandoms(const uint8_t* secret, int32_t secret_length, const char* label,
                   int32_t label_length, const uint8_t* first, const uint8_t* second,
                   int32_t out_length, uint8_t* out);

int Ssl_TlsMasterSecret(SslConnection* connection);
// Fill the pending specs (and the master secret unless resuming).
int Ssl_DeriveKeysSsl3(SslConnection* connection);
int Ssl_DeriveKeysTls(SslConnection* connection);
int Ssl_DeriveKeysV2(SslConnection* connection, const uint8_t* master_key, int32_t length);

// MD5 || SHA-1 of the handshake so far (36 bytes), or with a label the 12
// bytes of the TLS Finished.
void Ssl_TlsHandshakeHash(const DigestContext* md5, const DigestContext* sha1, const char* label,
                          const uint8_t* master, uint8_t* out);
// The SSL 3.0 Finished / CertificateVerify hash over one running digest
// (16 or 20 bytes); sender "CLNT", "SRVR" or null.
void Ssl_Ssl3FinishHash(const DigestContext* digest, const char* sender, const uint8_t* master,
                        uint8_t* out);
// Fills the 46 random bytes of the pre-master secret; -6 when the generator
// fails, else 0.
int32_t Ssl_HsMakePremaster(SslConnection* connection);
