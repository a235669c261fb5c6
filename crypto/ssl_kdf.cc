/*
 * Turns handshake secrets into the keys both directions of a connection use, and computes the
 * hashes that prove the handshake was seen intact. The SSL 3.0 path mixes nested SHA-1 and MD5,
 * the TLS path runs an HMAC-based PRF, and the SSL 2.0 path uses MD5 with a counter digit. The
 * derivations read the suite from the pending read spec and fill both pending specs, so the suite
 * must be set first. Unless the session is resuming, the SSL 3.0 and TLS paths first replace the
 * premaster with a 48-byte master secret.
 */
#include "crypto/ssl_kdf.h"

#include <cstring>

#include "crypto/digest.h"
#include "crypto/random.h"
#include "crypto/ssl_conn.h"

// Both digests must see the same bytes in the same order, since the finish hashes combine an MD5
// and a SHA-1 result.
void Ssl_HashHandshake(SslConnection* c, const uint8_t* bytes, int32_t n) {
  Crypt_DigestUpdate(&c->md5, bytes, uint32_t(n));
  Crypt_DigestUpdate(&c->sha1, bytes, uint32_t(n));
}

// Writes 16 bytes to out per block, each MD5(secret, SHA1(letters, secret, first, second)). The
// secret must be 48 bytes and each random 32.
void Ssl_Ssl3Mix(int32_t blocks, const uint8_t* secret, const uint8_t* first, const uint8_t* second,
                 uint8_t* out) {
  uint8_t letters[26];
  uint8_t inner[20];
  for (int32_t i = 0; i < blocks && i < 26; i++) {
    // Block 0 is salted with "A", block 1 with "BB", block 2 with "CCC"; the 26-letter alphabet
    // caps the count.
    memset(letters, 'A' + i, size_t(i) + 1);
    uint8_t state[sizeof(Sha1State)];
    Crypt_Sha1Init(state);
    Crypt_Sha1Update(state, letters, uint32_t(i) + 1);
    Crypt_Sha1Update(state, secret, 48);
    Crypt_Sha1Update(state, first, 32);
    Crypt_Sha1Update(state, second, 32);
    Crypt_Sha1Final(state, inner);
    uint8_t md5[sizeof(Md5State)];
    Crypt_Md5Init(md5);
    Crypt_Md5Update(md5, secret, 48);
    Crypt_Md5Update(md5, inner, 20);
    Crypt_Md5Final(md5, out + 16 * i);
  }
}

// Expands a secret to any length by chaining: a is the HMAC of the seed, then of the previous a,
// and each output block is the HMAC of a followed by the seed.
int Ssl_PHash(uint32_t digest, const uint8_t* secret, int32_t secret_length, const uint8_t* seed,
              int32_t seed_length, int32_t out_length, uint8_t* out) {
  HmacContext h;
  if (!Crypt_HmacInit(&h, digest, secret, uint32_t(secret_length))) return 0;
  const int32_t size = Crypt_DigestLength(digest);
  uint8_t a[CRYPT_MAX_DIGEST_LENGTH], block[CRYPT_MAX_DIGEST_LENGTH];
  Crypt_Hmac(&h, seed, uint32_t(seed_length), a);
  for (int32_t done = 0; done < out_length; done += size) {
    Crypt_HmacStart(&h);
    Crypt_HmacUpdate(&h, a, uint32_t(size));
    Crypt_HmacUpdate(&h, seed, uint32_t(seed_length));
    Crypt_HmacFinal(&h, block);
    // The last block is cut to fit: 48 bytes from SHA-1 come as 20, 20 and 8.
    const int32_t n = out_length - done < size ? out_length - done : size;
    memcpy(out + done, block, size_t(n));
    Crypt_Hmac(&h, a, uint32_t(size), a);
  }
  Crypt_ClearHmac(&h);
  return 1;
}

// XORs an MD5 expansion of the secret's first half with a SHA-1 expansion of its second. Returns 0
// when a length is out of range or an HMAC cannot be set up. The out buffer must not overlap the
// secret, because the first expansion is written before the second half is read.
int Ssl_TlsPrf(const uint8_t* secret, int32_t secret_length, const char* label,
               int32_t label_length, const uint8_t* seed, int32_t seed_length, int32_t out_length,
               uint8_t* out) {
  // Holds label and seed together; the longest use here, a 16-byte label with two randoms, fills
  // all 80 bytes.
  uint8_t joined[80];
  if (label_length < 0 || seed_length < 0 || label_length + seed_length > 80 || out_length < 0 ||
      out_length > 256 || secret_length < 0)
    return 0;
  memcpy(joined, label, size_t(label_length));
  if (seed_length) memcpy(joined + label_length, seed, size_t(seed_length));
  // Halves round up, so an odd secret shares its middle byte: length 5 gives bytes 0-2 and 2-4,
  // while 48 splits cleanly into 24 and 24.
  const int32_t half = (secret_length + 1) / 2;
  uint8_t sha[256];
  if (!Ssl_PHash(CRYPT_DIGEST_MD5, secret, half, joined, label_length + seed_length, out_length,
                 out) ||
      !Ssl_PHash(CRYPT_DIGEST_SHA1, secret + secret_length / 2, half, joined,
                 label_length + seed_length, out_length, sha))
    return 0;
  for (int32_t i = 0; i < out_length; i++) out[i] ^= sha[i];
  return 1;
}

// The order of the two randoms matters: the master secret takes the client's first, the key block
// the server's.
int Ssl_PrfRandoms(const uint8_t* secret, int32_t secret_length, const char* label,
                   int32_t label_length, const uint8_t* first, const uint8_t* second,
                   int32_t out_length, uint8_t* out) {
  uint8_t seed[64];
  memcpy(seed, first, 32);
  memcpy(seed + 32, second, 32);
  return Ssl_TlsPrf(secret, secret_length, label, label_length, seed, 64, out_length, out);
}

int Ssl_TlsMasterSecret(SslConnection* c) {
  return Ssl_PrfRandoms(c->premaster, 48, "master secret", 13, c->client_random, c->server_random,
                        48, c->master);
}

namespace {

struct Sizes {
  // MAC secret length, key bytes taken from the key block, final key length and IV length. For
  // export suites m is the short material that is later stretched to k.
  uint32_t h, m, k, v;
  bool stream, exported;
};

Sizes SizesOf(const SslConnection* c) {
  const int32_t suite = c->specs[SSL_SPEC_PENDING_READ].suite;
  const SslCipher* cipher = Ssl_SuiteCipher(suite);
  return {Ssl_SuiteMac(suite)->length,
          cipher->key_material,
          cipher->key_length,
          cipher->iv_length,
          (cipher->flags & SSL_CIPHER_STREAM) != 0,
          (cipher->flags & SSL_CIPHER_EXPORT) != 0};
}

// Splits the key block: MAC secrets, then (non-export) keys, then IVs.
const uint8_t* Split(SslConnection* c, const Sizes& s, const uint8_t* block) {
  // This is the client side, so the first half of each pair, the client's, goes to the write spec
  // and the second to the read spec.
  SslCipherSpec* w = &c->specs[SSL_SPEC_PENDING_WRITE];
  SslCipherSpec* r = &c->specs[SSL_SPEC_PENDING_READ];
  w->mac_secret_length = r->mac_secret_length = s.h;
  memcpy(w->mac_secret, block, s.h);
  memcpy(r->mac_secret, block + s.h, s.h);
  block += 2 * s.h;
  w->key_length = r->key_length = s.m;
  memcpy(w->key, block, s.m);
  memcpy(r->key, block + s.m, s.m);
  block += 2 * s.m;
  w->iv_length = r->iv_length = s.v;
  // A stream cipher takes no IV bytes, which is why callers leave them out of the block size.
  if (!s.stream) {
    memcpy(w->iv, block, s.v);
    memcpy(r->iv, block + s.v, s.v);
    block += 2 * s.v;
  }
  return block;
}

// Hashes a, b and, unless it is null, c2; b and c2 are 32-byte randoms.
void Md5Of3(const uint8_t* a, uint32_t na, const uint8_t* b, const uint8_t* c2, uint8_t* out) {
  uint8_t st[sizeof(Md5State)];
  Crypt_Md5Init(st);
  Crypt_Md5Update(st, a, na);
  Crypt_Md5Update(st, b, 32);
  if (c2) Crypt_Md5Update(st, c2, 32);
  Crypt_Md5Final(st, out);
}

}  // namespace

int Ssl_DeriveKeysSsl3(SslConnection* c) {
  const Sizes s = SizesOf(c);
  // A resumed session must already have its master secret in place; only a full handshake derives
  // it, as three 16-byte blocks.
  if (!(c->options & SSL_OPT_RESUMING))
    Ssl_Ssl3Mix(3, c->premaster, c->client_random, c->server_random, c->master);
  uint32_t size = s.stream ? 2 * (s.m + s.h) : 2 * (s.v + s.m + s.h);
  // Rounds up to whole MD5 blocks: 16-byte keys with 20-byte MAC secrets and no IV need 72 bytes,
  // so 80 are made in 5 blocks.
  size = (size + 15) / 16 * 16;
  uint8_t block[160];
  if (size > sizeof block) return 0;
  Ssl_Ssl3Mix(int32_t(size / 16), c->master, c->server_random, c->client_random, block);
  Split(c, s, block);
  if (s.exported) {
    SslCipherSpec* w = &c->specs[SSL_SPEC_PENDING_WRITE];
    SslCipherSpec* r = &c->specs[SSL_SPEC_PENDING_READ];
    uint8_t out[16];
    // Each export key is hashed with its sender's random first, so the two directions differ. One
    // MD5 result supplies it, so k can be at most 16.
    Md5Of3(w->key, s.m, c->client_random, c->server_random, out);
    memcpy(w->key, out, s.k);
    Md5Of3(r->key, s.m, c->server_random, c->client_random, out);
    memcpy(r->key, out, s.k);
    w->key_length = r->key_length = s.k;
    if (s.v) {
      // Export IVs come from the public randoms alone and replace those Split copied from the
      // block.
      Md5Of3(c->client_random, 32, c->server_random, nullptr, out);
      memcpy(w->iv, out, s.v);
      Md5Of3(c->server_random, 32, c->client_random, nullptr, out);
      memcpy(r->iv, out, s.v);
    }
  }
  memset(block, 0, sizeof block);
  return 1;
}

int Ssl_DeriveKeysTls(SslConnection* c) {
  const Sizes s = SizesOf(c);
  if (!(c->options & SSL_OPT_RESUMING) && !Ssl_TlsMasterSecret(c)) return 0;
  const uint32_t size = s.stream ? 2 * (s.m + s.h) : 2 * (s.v + s.m + s.h);
  uint8_t block[256];  // the PRF's largest output
  if (!Ssl_PrfRandoms(c->master, 48, "key expansion", 13, c->server_random, c->client_random,
                      int32_t(size), block))
    return 0;
  Split(c, s, block);
  if (s.exported) {
    SslCipherSpec* w = &c->specs[SSL_SPEC_PENDING_WRITE];
    SslCipherSpec* r = &c->specs[SSL_SPEC_PENDING_READ];
    // The stretched key goes through a separate buffer because the PRF still reads the short key
    // while writing its output.
    uint8_t key[32];
    // Unlike the key block, both export keys use the client random first; the label alone
    // separates the directions.
    if (!Ssl_PrfRandoms(w->key, int32_t(s.m), "client write key", 16, c->client_random,
                        c->server_random, int32_t(s.k), key))
      return 0;
    memcpy(w->key, key, s.k);
    if (!Ssl_PrfRandoms(r->key, int32_t(s.m), "server write key", 16, c->client_random,
                        c->server_random, int32_t(s.k), key))
      return 0;
    memcpy(r->key, key, s.k);
    w->key_length = r->key_length = s.k;
    if (s.v) {
      uint8_t ivs[32];
      // The IV block uses a zero-length secret, so this array only provides a valid pointer and
      // its byte is never read.
      static const uint8_t kEmpty[1] = {0};
      if (!Ssl_PrfRandoms(kEmpty, 0, "IV block", 8, c->client_random, c->server_random,
                          int32_t(2 * s.v), ivs))
        return 0;
      memcpy(w->iv, ivs, s.v);
      memcpy(r->iv, ivs + s.v, s.v);
    }
  }
  memset(block, 0, sizeof block);
  return 1;
}

// Derives SSL 2.0 keys straight from the master key. Returns 0 if the master key or the server
// random exceeds 32 bytes.
int Ssl_DeriveKeysV2(SslConnection* c, const uint8_t* master_key, int32_t length) {
  const int32_t suite = c->specs[SSL_SPEC_PENDING_READ].suite;
  const uint32_t k = Ssl_SuiteCipher(suite)->key_length;
  uint8_t material[64];
  if (length < 0 || length > 32 || c->server_random_length > 32) return 0;
  // Makes enough 16-byte blocks for two keys: k = 16 takes digits '0' and '1', k = 24 also '2'.
  // The 64-byte buffer limits k to 32.
  for (uint32_t i = 0; i * 16 < 2 * k; i++) {
    uint8_t st[sizeof(Md5State)];
    const uint8_t digit = uint8_t('0' + i);
    Crypt_Md5Init(st);
    Crypt_Md5Update(st, master_key, uint32_t(length));
    Crypt_Md5Update(st, &digit, 1);
    // Only 16 bytes of client random enter the hash: the last 16 of a 32-byte one, otherwise the
    // first 16.
    Crypt_Md5Update(st, c->client_random + (c->client_random_length == 32 ? 16 : 0), 16);
    Crypt_Md5Update(st, c->server_random, c->server_random_length);
    Crypt_Md5Final(st, material + 16 * i);
  }
  SslCipherSpec* r = &c->specs[SSL_SPEC_PENDING_READ];
  SslCipherSpec* w = &c->specs[SSL_SPEC_PENDING_WRITE];
  // The read key comes first here, the reverse of the order in Split.
  memcpy(r->key, material, k);
  memcpy(w->key, material + k, k);
  r->key_length = w->key_length = k;
  // The key doubles as the MAC secret.
  r->mac_secret_length = w->mac_secret_length = k < 20 ? k : 20;
  memcpy(r->mac_secret, r->key, r->mac_secret_length);
  memcpy(w->mac_secret, w->key, w->mac_secret_length);
  return 1;
}

// Writes 36 raw bytes (MD5, then SHA-1) when label is null, otherwise 12 bytes of PRF output.
// Working on copies lets the running digests go on absorbing later messages.
void Ssl_TlsHandshakeHash(const DigestContext* md5, const DigestContext* sha1, const char* label,
                          const uint8_t* master, uint8_t* out) {
  DigestContext m = *md5, s = *sha1;
  uint8_t both[36];
  Crypt_DigestFinal(&m, both);
  Crypt_DigestFinal(&s, both + 16);
  if (!label) {
    memcpy(out, both, 36);
    return;
  }
  Ssl_TlsPrf(master, 48, label, int32_t(strlen(label)), both, 36, 12, out);
}

// Computes hash(master, pad2, hash(messages, sender, master, pad1)) on a copy of the running
// digest. A null sender is left out; otherwise exactly 4 bytes are read.
void Ssl_Ssl3FinishHash(const DigestContext* digest, const char* sender, const uint8_t* master,
                        uint8_t* out) {
  // The pads are 48 bytes for MD5 and 40 for SHA-1.
  const uint32_t pad = Crypt_DigestAlgorithmId(digest) == CRYPT_DIGEST_MD5 ? 48 : 40;
  uint8_t pad1[48], pad2[48], inner[CRYPT_MAX_DIGEST_LENGTH];
  memset(pad1, 0x36, sizeof pad1);
  memset(pad2, 0x5C, sizeof pad2);
  DigestContext d = *digest;
  if (sender) Crypt_DigestUpdate(&d, sender, 4);
  Crypt_DigestUpdate(&d, master, 48);
  Crypt_DigestUpdate(&d, pad1, pad);
  Crypt_DigestFinal(&d, inner);
  Crypt_DigestInit(&d);
  Crypt_DigestUpdate(&d, master, 48);
  Crypt_DigestUpdate(&d, pad2, pad);
  Crypt_DigestUpdate(&d, inner, d.algorithm.length);
  Crypt_DigestFinal(&d, out);
}

// Fills bytes 2 to 47 with random data and leaves the first two alone; in the RSA key exchange
// those carry the client's protocol version.
int32_t Ssl_HsMakePremaster(SslConnection* c) {
  return Crypt_RngGenerate(&c->context->random, c->premaster + 2, 46) ? 0 : SSL_ERR_NO_MEMORY;
}
