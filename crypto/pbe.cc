// Password-based encryption: the derivations and the cipher pass.
#include "crypto/pbe.h"

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "crypto/cipher.h"
#include "crypto/der.h"
#include "crypto/digest.h"

namespace {

// Encrypts or decrypts data under a key derived from a password, and computes a password-keyed
// MAC. An OID index selects a row of kSchemes; Crypt_PbeSetup checks the caller's inputs against
// that row's scheme and gathers them in a context. Crypt_PbeDecrypt derives key and IV from the
// context, by the PKCS #5 or the PKCS #12 method, and hands them to Crypt_PbeCipher. An error
// while deriving skips the cipher pass.
constexpr uint32_t kCbcRc2 = Crypt_CbcSpec(CRYPT_BLOCK_RC2);
constexpr uint32_t kCbcDes = Crypt_CbcSpec(CRYPT_BLOCK_DES);
constexpr uint32_t kCbcDes2 = Crypt_CbcSpec(CRYPT_BLOCK_DES2);
constexpr uint32_t kCbcDes3 = Crypt_CbcSpec(CRYPT_BLOCK_DES3);
constexpr uint32_t kRc4 = Crypt_StreamSpec(CRYPT_STREAM_RC4);

struct SchemeRow {
  int32_t oid;  // OidIndex of the scheme
  PbeParams params;
};

// The last two numbers of a row are the key and IV lengths in bytes. The RC4 rows carry an IV
// length of 1, for which Crypt_PbeDecrypt derives no IV.
constexpr SchemeRow kSchemes[] = {
    {DER_OID_PBE_MD2_DES, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_MD2, kCbcDes, 8, 8}},
    {DER_OID_PBE_MD5_DES, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_MD5, kCbcDes, 8, 8}},
    {DER_OID_PBE_MD2_RC2, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_MD2, kCbcRc2, 8, 8}},
    {DER_OID_PBE_MD5_RC2, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_MD5, kCbcRc2, 8, 8}},
    {DER_OID_PBE_SHA1_DES, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_SHA1, kCbcDes, 8, 8}},
    {DER_OID_PBE_SHA1_RC2, {PBE_SCHEME_PKCS5, CRYPT_DIGEST_SHA1, kCbcRc2, 8, 8}},
    {DER_OID_PBE_SHA_RC4_128, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kRc4, 16, 1}},
    {DER_OID_PBE_SHA_RC4_40, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kRc4, 5, 1}},
    {DER_OID_PBE_SHA_DES3, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kCbcDes3, 24, 8}},
    {DER_OID_PBE_SHA_DES2, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kCbcDes2, 16, 8}},
    {DER_OID_PBE_SHA_RC2_128, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kCbcRc2, 16, 8}},
    {DER_OID_PBE_SHA_RC2_40, {PBE_SCHEME_PKCS12, CRYPT_DIGEST_SHA1, kCbcRc2, 5, 8}},
};

constexpr int32_t kBlock = 64;  // v: the derivation's block for every digest

void ClearAndFree(uint8_t* block, int32_t n) {
  if (!block) return;
  Mem_Set(block, 0, n);
  Mem_Free(block);
}

// Repeats `n` bytes to fill 64 x ceil(n / 64) bytes at out.
void Fill(uint8_t* out, const uint8_t* bytes, int32_t n) {
  // Rounds up to whole blocks: an 8-byte salt is repeated eight times to fill 64 bytes, and 70
  // bytes fill 128. With n of 0 the total is 0, so the modulo is not reached.
  const int32_t total = (n + kBlock - 1) / kBlock * kBlock;
  for (int32_t i = 0; i < total; i++) out[i] = bytes[i % n];
}

}  // namespace

const PbeParams* Crypt_PbeParams(int32_t oid_index) {
  for (const SchemeRow& row : kSchemes)
    if (row.oid == oid_index) return &row.params;
  return nullptr;
}

// Keeps pointers to password and salt, not copies, so both buffers must outlive the use of the
// context. out is written only on success.
int32_t Crypt_PbeSetup(const PbeParams* params, int32_t direction, const uint8_t* password,
                       int32_t password_length, const uint8_t* salt, int32_t salt_length,
                       int32_t iterations, PbeContext* out) {
  if (!params) return PBE_ERR_FAILED;
  switch (params->scheme) {
    case PBE_SCHEME_PKCS5:
      if (salt_length != 8 || iterations < 1) return PBE_ERR_PARAMETERS;
      break;
    case PBE_SCHEME_PKCS12:
      if (iterations == 0) return PBE_ERR_PARAMETERS;
      // A negative count is taken as one iteration, while 0 is refused above; PKCS #5 refuses
      // both.
      if (iterations < 0) iterations = 1;
      break;
    case PBE_SCHEME_PBES2:
      return PBE_ERR_UNSUPPORTED;
    default:
      return PBE_ERR_FAILED;
  }
  if (iterations > CRYPT_PBE_MAX_ITERATIONS || password_length < PBE_NO_PASSWORD || salt_length < 0)
    return PBE_ERR_PARAMETERS;
  *out = {params, direction, password, password_length, salt, salt_length, iterations};
  return 0;
}

// On success the caller owns *out and must free it, and the length includes a two-byte zero
// terminator. The password ab becomes 00 61 00 62 00 00, length 6; an empty or null one gives the
// terminator alone, length 2.
int32_t Crypt_PasswordToBmp(const uint8_t* password, int32_t length, uint8_t** out,
                            int32_t* out_length) {
  if (length < 0 || length > 0x10000) return PBE_ERR_FAILED;
  // Well-formed UTF-8 becomes UTF-16 big-endian (surrogate pairs above
  // U+FFFF); bytes that are not UTF-8 stand for one character each.
  bool utf8 = true;
  for (int32_t i = 0; password && i < length;) {
    const int32_t l = Cs_CharLength(password + i, length - i, CS_UTF8);
    if (l <= 0) {
      utf8 = false;
      break;
    }
    i += l;
  }
  // No byte of either form gives more than one 16-bit unit.
  uint8_t* bmp = static_cast<uint8_t*>(Mem_AllocZeroed(length * 2 + 2));
  if (!bmp) return PBE_ERR_NO_MEMORY;
  int32_t bytes = 0;
  if (password && length > 0 && utf8) {
    CsText source = {password, length};
    bytes = Cs_Convert(bmp, &source, CS_UTF16_BE, CS_UTF8);
    if (bytes < 0) {
      Mem_Free(bmp);
      return PBE_ERR_FAILED;
    }
  } else if (password) {
    // The buffer came zeroed, so writing the odd bytes alone gives big-endian units: byte E9
    // becomes 00 E9.
    for (int32_t i = 0; i < length; i++) bmp[2 * i + 1] = password[i];
    bytes = length * 2;
  }
  const int32_t n = bytes + 2;
  *out = bmp;
  *out_length = n;
  return 0;
}

int32_t Crypt_Pkcs12DeriveKey(int32_t digest, uint8_t id, const uint8_t* password,
                              int32_t password_length, const uint8_t* salt, int32_t salt_length,
                              int32_t iterations, int32_t n, uint8_t* out) {
  DigestContext h;
  // Id 0 has to be refused: its digest length of 0 would make the modulo by u below divide by
  // zero.
  if (digest < int32_t(CRYPT_DIGEST_MD2) || digest > int32_t(CRYPT_DIGEST_SHA1) ||
      !Crypt_InitDigest(&h.algorithm, uint32_t(digest)))
    return PBE_ERR_DIGEST;
  if (iterations < 1 || iterations > CRYPT_PBE_MAX_ITERATIONS || salt_length < 0 || n < 0)
    return PBE_ERR_PARAMETERS;
  const int32_t u = int32_t(h.algorithm.length);
  uint8_t* bmp = nullptr;
  int32_t bmp_length = 0;
  // No password leaves the password part empty, while an empty password still yields its
  // terminator and so a whole block of zeros; the hashed input differs between the two.
  if (password_length != PBE_NO_PASSWORD) {
    const int32_t rc = Crypt_PasswordToBmp(password, password_length, &bmp, &bmp_length);
    if (rc < 0) return rc;
  }
  const int32_t s_length = (salt_length + kBlock - 1) / kBlock * kBlock;
  const int32_t p_length = (bmp_length + kBlock - 1) / kBlock * kBlock;
  const int32_t i_length = s_length + p_length;
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(i_length > 0 ? i_length : 1));
  if (!block) {
    ClearAndFree(bmp, bmp_length);
    return PBE_ERR_NO_MEMORY;
  }
  if (salt_length > 0) Fill(block, salt, salt_length);
  if (bmp_length > 0) Fill(block + s_length, bmp, bmp_length);
  ClearAndFree(bmp, bmp_length);
  uint8_t d[kBlock], a[CRYPT_MAX_DIGEST_LENGTH], b[kBlock];
  // The id fills the leading block, so that key, IV and MAC key come out different for the same
  // password and salt.
  Mem_Set(d, id, kBlock);
  // A pass yields one digest. For 24 bytes with SHA-1 the first pass gives 20 and the second the
  // remaining 4; in between, the input block is altered so that the next digest differs.
  for (int32_t done = 0; done < n;) {
    Crypt_DigestInit(&h);
    Crypt_DigestUpdate(&h, d, kBlock);
    Crypt_DigestUpdate(&h, block, uint32_t(i_length));
    Crypt_DigestFinal(&h, a);
    // The hash above counts as the first iteration, so a count of 1 adds none here.
    for (int32_t r = 1; r < iterations; r++) Crypt_Digest(&h, a, uint32_t(u), a);
    const int32_t take = n - done < u ? n - done : u;
    Mem_Copy(out + done, a, take);
    done += take;
    if (done >= n) break;
    for (int32_t i = 0; i < kBlock; i++) b[i] = a[i % u];
    // I_j = (I_j + B + 1) mod 2^512, big-endian.
    for (int32_t j = 0; j < i_length; j += kBlock) {
      // Starting the carry at 1 supplies the added one. A byte sum is at most 255 + 255 + 1 = 511,
      // so the carry stays 0 or 1, and dropping the last one gives the modulo.
      uint32_t carry = 1;
      for (int32_t k = kBlock - 1; k >= 0; k--) {
        carry += uint32_t(block[j + k]) + b[k];
        block[j + k] = uint8_t(carry);
        carry >>= 8;
      }
    }
  }
  Mem_Set(a, 0, int32_t(sizeof a));
  Mem_Set(b, 0, int32_t(sizeof b));
  ClearAndFree(block, i_length);
  return 0;
}

// Hashes password then salt, rehashes the digest iterations - 1 times, and returns the first 16
// bytes: eight of key, then eight of IV. Unlike the PKCS #12 method it takes the password bytes
// unconverted.
int32_t Crypt_Pkcs5DeriveKey(const PbeContext* context, uint8_t out[16]) {
  DigestContext h;
  if (!Crypt_InitDigest(&h.algorithm, uint32_t(context->params->digest))) return PBE_ERR_DIGEST;
  if (context->salt_length != 8 || context->iterations < 1 ||
      context->iterations > CRYPT_PBE_MAX_ITERATIONS)
    return PBE_ERR_PARAMETERS;
  uint8_t t[CRYPT_MAX_DIGEST_LENGTH];
  const uint32_t u = h.algorithm.length;
  // The copy below reads 16 bytes, so id 0, with its length of 0, is turned away here.
  if (u < 16) return PBE_ERR_DIGEST;
  Crypt_DigestInit(&h);
  if (context->password_length > 0)
    Crypt_DigestUpdate(&h, context->password, uint32_t(context->password_length));
  Crypt_DigestUpdate(&h, context->salt, 8);
  Crypt_DigestFinal(&h, t);
  for (int32_t r = 1; r < context->iterations; r++) Crypt_Digest(&h, t, u, t);
  Mem_Copy(out, t, 16);
  Mem_Set(t, 0, int32_t(sizeof t));
  return 0;
}

// Returns the output length or a negative code. When a block cipher encrypts, out needs room for
// up to one block more than length.
int32_t Crypt_PbeCipher(const CipherSpec* operation, const uint8_t* data, int32_t length,
                        uint8_t* out) {
  if (length < 0) return PBE_ERR_FAILED;
  CipherContext c;
  Mem_Set(&c, 0, int32_t(sizeof c));
  if (!Crypt_InitCipherContext(&c, operation)) return PBE_ERR_FAILED;
  int32_t result;
  if (operation->spec & CRYPT_SPEC_STREAM) {
    result = int32_t(Crypt_CipherUpdate(&c, data, uint32_t(length), out));
  } else {
    const int32_t block = int32_t(c.inner.block.cipher.block_length);
    if (operation->direction) {
      // Padding is always added: with 8-byte blocks, 13 bytes get three bytes of 3 and give 16,
      // while 16 bytes get a whole block of 8s and give 24.
      const int32_t pad = block - length % block;
      const int32_t whole = length - length % block;
      uint8_t last[CRYPT_MAX_BLOCK];
      Mem_Copy(last, data + whole, length - whole);
      Mem_Set(last + (length - whole), pad, pad);
      Crypt_CipherUpdate(&c, data, uint32_t(whole), out);
      Crypt_CipherUpdate(&c, last, uint32_t(block), out + whole);
      result = whole + block;
    } else if (length % block != 0) {
      result = PBE_ERR_PADDING;
    } else {
      Crypt_CipherUpdate(&c, data, uint32_t(length), out);
      result = length;
      if (length > 0) {
        const int32_t p = out[length - 1];
        if (p > length) {
          result = PBE_ERR_PADDING;
        } else {
          for (int32_t i = length - p; i < length; i++)
            if (out[i] != p) result = PBE_ERR_PADDING;
          if (result >= 0) result = length - p;
        }
      }
    }
  }
  // Padding errors also pass through here, so the cipher context is finished in that case too.
  Crypt_CipherFinal(&c);
  Mem_Set(&c, 0, int32_t(sizeof c));
  return result;
}

// The direction comes from the context, so a nonzero one makes this encrypt.
int32_t Crypt_PbeDecrypt(const PbeContext* context, const uint8_t* data, int32_t length,
                         uint8_t* out) {
  const PbeParams* params = context->params;
  uint8_t key[24 + 8];  // the longest key, or a PKCS #5 key and IV
  uint8_t iv[8];
  CipherSpec op = {
      params->cipher, uint32_t(context->direction), key, uint32_t(params->key_length), nullptr, 0};
  int32_t rc;
  if (params->scheme == PBE_SCHEME_PKCS5) {
    rc = Crypt_Pkcs5DeriveKey(context, key);
    // The single derivation filled 16 bytes of key; the second half serves as the IV.
    op.key_length = 8;
    op.iv = key + 8;
    op.iv_length = 8;
  } else if (params->scheme == PBE_SCHEME_PKCS12) {
    rc = Crypt_Pkcs12DeriveKey(params->digest, PBE_ID_KEY, context->password,
                               context->password_length, context->salt, context->salt_length,
                               context->iterations, params->key_length, key);
    if (rc == 0 && params->iv_length > 1) {
      rc = Crypt_Pkcs12DeriveKey(params->digest, PBE_ID_IV, context->password,
                                 context->password_length, context->salt, context->salt_length,
                                 context->iterations, params->iv_length, iv);
      op.iv = iv;
      op.iv_length = uint32_t(params->iv_length);
    }
  } else {
    rc = params->scheme == PBE_SCHEME_PBES2 ? PBE_ERR_UNSUPPORTED : PBE_ERR_FAILED;
  }
  if (rc == 0) rc = Crypt_PbeCipher(&op, data, length, out);
  Mem_Set(key, 0, int32_t(sizeof key));
  Mem_Set(iv, 0, int32_t(sizeof iv));
  return rc;
}

int32_t Crypt_Pkcs12Mac(int32_t digest, const uint8_t* password, int32_t password_length,
                        const uint8_t* salt, int32_t salt_length, int32_t iterations,
                        const uint8_t* data, int32_t length, uint8_t* out) {
  // Id 0 gives 0 and an unknown id -1, and both are refused, so Crypt_HmacInit below gets an id it
  // accepts. The MAC key is as long as the digest.
  const int32_t u = Crypt_DigestLength(uint32_t(digest));
  if (u <= 0) return PBE_ERR_DIGEST;
  uint8_t key[CRYPT_MAX_DIGEST_LENGTH];
  const int32_t rc = Crypt_Pkcs12DeriveKey(digest, PBE_ID_MAC, password, password_length, salt,
                                           salt_length, iterations, u, key);
  if (rc < 0) return rc;
  HmacContext hmac;
  Crypt_HmacInit(&hmac, uint32_t(digest), key, uint32_t(u));
  Crypt_Hmac(&hmac, data, uint32_t(length), out);
  Crypt_ClearHmac(&hmac);
  Mem_Set(key, 0, int32_t(sizeof key));
  return u;
}
