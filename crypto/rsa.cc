// RSA over the big integers: raw operations, PKCS #1 v1.5 blocks, signatures
// and key generation.
#include "crypto/rsa.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "crypto/bignum.h"
#include "crypto/der.h"
#include "crypto/digest.h"
#include "crypto/random.h"

namespace {

// Rounds up, so 5 bytes take 2 words.
uint32_t WordsFor(uint32_t bytes) {
  return (bytes + 3) / 4;
}

// Clears a temporary that may hold secret values, and frees it.
void Wipe(BigInt* x) {
  // Clears the whole allocation and not just the digits in use, since a longer earlier value may
  // have left digits above them.
  if (x) Mem_Set(x->digits, 0, int32_t(x->alloc * sizeof(uint32_t)));
  Crypt_BnFree(x);
}

// Maps a big-integer failure to an RSA result.
int FromBn(int rc) {
  // Codes other than BN_ERR_NO_MEMORY, such as BN_ERR_VALUE, all become RSA_ERR_FAILED.
  return rc == BN_OK ? RSA_OK : rc == BN_ERR_NO_MEMORY ? RSA_ERR_NO_MEMORY : RSA_ERR_FAILED;
}

// A BigInt loaded from a key part or a span; null with *rc set on failure.
BigInt* Load(const uint8_t* bytes, uint32_t n, uint32_t words, int* rc) {
  // On success *rc is left as it was, so the caller must start it at RSA_OK. The caller owns the
  // result.
  BigInt* x = Crypt_BnNew(words);
  if (!x) {
    *rc = RSA_ERR_NO_MEMORY;
    return nullptr;
  }
  if (!Crypt_BnFromBytes(x, bytes, n)) {
    Crypt_BnFree(x);
    *rc = RSA_ERR_NUMBERS;
    return nullptr;
  }
  return x;
}

// A random r in [1, n) that has an inverse modulo n, with r^-1 in `inverse`.
int BlindingFactor(const BigInt* n, BigInt* r, BigInt* inverse, BigInt* scratch) {
  // Draws again when r is 0 or 1 or has no inverse. Other failures end the search at once, and 64
  // unlucky draws give BN_ERR_VALUE.
  for (int tries = 0; tries < 64; tries++) {
    int rc = Crypt_BnRandomWords(scratch, n->used);
    if (rc == BN_OK) rc = Crypt_BnMod(r, scratch, n);
    if (rc != BN_OK) return rc;
    // 0 has no inverse, and 1 would leave the input unchanged.
    if (Crypt_BnCompareWord(r, 1) <= 0) continue;
    rc = Crypt_BnModInverse(inverse, r, n);
    if (rc == 1 || rc == BN_OK) return BN_OK;
    if (rc != BN_ERR_VALUE) return rc;
  }
  return BN_ERR_VALUE;
}

// out = in^exponent mod n as k bytes. With `blind`, the input is first
// multiplied by r^e for a fresh random r and the result by r^-1, so the
// time the exponentiation takes says nothing about the input.
int RawOp(const RsaKey* key, const RsaPart& exponent, bool blind, const uint8_t* in,
          uint32_t in_length, uint8_t* out) {
  const RsaPart& modulus = key->parts[RSA_N];
  const uint32_t k = modulus.length;
  if (k == 0 || exponent.length == 0) return RSA_ERR_NUMBERS;
  // Blinding raises r to the public exponent, so a private operation needs e in the key as well as
  // n and d.
  if (blind && key->parts[RSA_E].length == 0) return RSA_ERR_NUMBERS;
  if (in_length > k) return RSA_ERR_TOO_LONG;
  int rc = RSA_OK;
  // Each load runs only if the one before it succeeded, so rc keeps the first failure.
  BigInt* x = Load(in, in_length, WordsFor(k), &rc);
  BigInt* e = x ? Load(exponent.bytes, exponent.length, WordsFor(exponent.length), &rc) : nullptr;
  BigInt* m = e ? Load(modulus.bytes, k, WordsFor(k) + 1, &rc) : nullptr;
  // Room for the double-length product of two numbers below n, and four words more: a modulus of
  // 32 words gives 68.
  const uint32_t wide = m ? 2 * m->used + 4 : 0;
  BigInt* result = m ? Crypt_BnNew(wide) : nullptr;
  BigInt *r = nullptr, *r_inverse = nullptr, *t = nullptr, *pub = nullptr;
  if (m && !result) rc = RSA_ERR_NO_MEMORY;
  if (result && blind) {
    const RsaPart& pe = key->parts[RSA_E];
    pub = Load(pe.bytes, pe.length, WordsFor(pe.length), &rc);
    r = Crypt_BnNew(wide), r_inverse = Crypt_BnNew(wide), t = Crypt_BnNew(wide);
    if (pub && (!r || !r_inverse || !t)) rc = RSA_ERR_NO_MEMORY;
  }
  // The tables belong to m and serve the exponentiations below, so they are made first and
  // released before m itself is freed.
  if (rc == RSA_OK && Crypt_BnWantsPrecompute(m, e)) rc = FromBn(Crypt_BnPrecompute(m));
  if (rc == RSA_OK && blind) {
    // x = x · r^e mod n.
    rc = FromBn(BlindingFactor(m, r, r_inverse, t));
    // Here result is only a scratch place for r^e; t was scratch for the draw and now takes the
    // blinded input.
    if (rc == RSA_OK) rc = FromBn(Crypt_BnModExp(result, r, pub, m));
    if (rc == RSA_OK) rc = FromBn(Crypt_BnModMul(t, x, result, m));
    // x has room for just k bytes, which is enough because the product was reduced modulo n.
    if (rc == RSA_OK) rc = FromBn(Crypt_BnCopy(x, t));
  }
  if (rc == RSA_OK) rc = FromBn(Crypt_BnModExp(result, x, e, m));
  if (rc == RSA_OK && blind) {
    // (x · r^e)^d is x^d · r, so r^-1 leaves x^d. With n = 33, e = 3, d = 7, x = 2 and r = 5: r^e
    // is 26, the blinded input 19, its power 13, and 13 · 20 mod 33 = 29 = 2^7 mod 33.
    rc = FromBn(Crypt_BnModMul(t, result, r_inverse, m));
    if (rc == RSA_OK) rc = FromBn(Crypt_BnCopy(result, t));
  }
  if (rc == RSA_OK && !Crypt_BnToBytes(result, out, k)) rc = RSA_ERR_NUMBERS;
  if (m) Crypt_BnFreePrecompute(m);
  // Reached on success and failure alike; numbers that were never made are null here.
  BigInt* all[] = {x, e, m, result, r, r_inverse, t, pub};
  for (BigInt* v : all) Wipe(v);
  return rc;
}

// Pads data into a k-byte block of `type` (1: FF bytes; 2: random non-zero
// bytes from the pool). Returns the block or null with *rc set.
uint8_t* PadBlock(uint32_t k, int type, RandomPool* pool, const uint8_t* data, uint32_t length,
                  int* rc) {
  // Eleven is the three fixed bytes plus at least eight of padding, so k = 128 takes up to 117
  // bytes of data. k is tested first because k - 11 would wrap below zero.
  if (k < 11 || length > k - 11) {
    *rc = RSA_ERR_TOO_LONG;
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(Mem_Alloc(int32_t(k)));
  if (!block) {
    *rc = RSA_ERR_NO_MEMORY;
    return nullptr;
  }
  block[0] = 0x00;
  block[1] = uint8_t(type);
  // For k = 128 and 36 data bytes this is 89, and the data starts at offset 92.
  const uint32_t pad = k - length - 3;
  if (type == 1) {
    Mem_Set(block + 2, 0xFF, int32_t(pad));
  } else {
    if (!Crypt_RngGenerate(pool, block + 2, pad)) {
      Mem_Free(block);
      *rc = RSA_ERR_FAILED;
      return nullptr;
    }
    // Unpad takes the first zero as the separator, so a zero within the padding would cut the
    // message in the wrong place.
    for (uint32_t i = 0; i < pad; i++)
      if (block[2 + i] == 0) block[2 + i] = 0x01;
  }
  block[2 + pad] = 0x00;
  Mem_Copy(block + 3 + pad, data, int32_t(length));
  return block;
}

// Runs the raw operation on a block and strips padding of `type`.
int Unpad(const RsaKey* key, bool private_op, int type, const uint8_t* in, uint32_t length,
          uint8_t* out, uint32_t out_size, uint32_t* out_length) {
  *out_length = 0;
  const uint32_t k = key->parts[RSA_N].length;
  if (length > k) return RSA_ERR_TOO_LONG;
  // The two leading bytes are read below without a further length check.
  if (k < 2) return RSA_ERR_NUMBERS;
  auto* block = static_cast<uint8_t*>(Mem_Alloc(int32_t(k)));
  if (!block) return RSA_ERR_NO_MEMORY;
  int rc = private_op ? Crypt_RsaPrivateOp(key, in, length, block)
                      : Crypt_RsaPublicOp(key, in, length, block);
  if (rc == RSA_OK) {
    // Scanning starts after the type byte. Type 1 stops at the first byte that is not FF, type 2
    // at the first zero; i then has to stand on the separator.
    uint32_t i = 2;
    if (block[0] != 0x00 || block[1] != type) {
      rc = RSA_ERR_PADDING;
    } else if (type == 1) {
      while (i < k && block[i] == 0xFF) i++;
    } else {
      while (i < k && block[i] != 0x00) i++;
    }
    // A block without its 0x00 separator is bad padding.
    if (rc == RSA_OK && (i >= k || block[i] != 0x00)) rc = RSA_ERR_PADDING;
    if (rc == RSA_OK) {
      // With k = 128 and the separator at 91 this is 36. A separator in the last byte gives an
      // empty message, which is a success.
      const uint32_t data = k - (i + 1);
      // Data too big for out is refused whole, not cut short, and *out_length stays 0.
      if (data > out_size) {
        rc = RSA_ERR_TOO_LONG;
      } else {
        Mem_Copy(out, block + i + 1, int32_t(data));
        *out_length = data;
      }
    }
  }
  Mem_Set(block, 0, int32_t(k));
  Mem_Free(block);
  return rc;
}

// The upper 16 bits hold the signature kind, the lower 16 the digest id. An id accepted here can
// still be refused by Crypt_DigestOf, so both users also check for a digest length of 0.
bool ValidAlgorithm(uint32_t algorithm) {
  const uint32_t kind = algorithm >> 16, digest = algorithm & 0xFFFF;
  return (kind == RSA_SIG_PKCS1 || kind == RSA_SIG_OIW) && digest >= 1 && digest <= 4;
}

}  // namespace

// Needed before any other call on a new key, since the others read flags to decide whether to free
// a buffer. It does not free what the key held; use Crypt_RsaKeyTerm for that.
void Crypt_RsaKeyInit(RsaKey* key, uint32_t flags) {
  Mem_Set(key, 0, sizeof *key);
  key->flags = flags;
}

void Crypt_RsaKeyTerm(RsaKey* key) {
  Crypt_RsaKeyFreeBuffer(key);
}

// Overwrites the buffer pointer without freeing an earlier buffer, so free that first, as SetSizes
// does. Failure shows only as a null buffer. The size limit comes from the signed length Mem_Alloc
// takes.
void Crypt_RsaKeyAllocBuffer(RsaKey* key, uint32_t n) {
  key->buffer = n <= 0x7FFFFFFF ? static_cast<uint8_t*>(Mem_Alloc(int32_t(n))) : nullptr;
  if (key->buffer) {
    key->flags |= RSA_KEY_OWNS_BUFFER;
    key->buffer_length = n;
  } else {
    key->flags &= ~RSA_KEY_OWNS_BUFFER;
    key->buffer_length = 0;
  }
}

// Does nothing to the bytes or parts of a key that owns no buffer. For an owned one the parts are
// reset too, since they point into the freed block.
void Crypt_RsaKeyFreeBuffer(RsaKey* key) {
  if (key->flags & RSA_KEY_OWNS_BUFFER) {
    // Owned buffers may hold private parts.
    Mem_Set(key->buffer, 0, int32_t(key->buffer_length));
    Mem_Free(key->buffer);
    key->buffer = nullptr;
    key->buffer_length = 0;
    for (RsaPart& part : key->parts) part = {0, nullptr};
  }
  key->flags &= ~RSA_KEY_OWNS_BUFFER;
}

namespace {

// One owned buffer holding parts of the given lengths, in part order.
int SetSizes(RsaKey* key, const uint32_t* lengths, int count) {
  // The old buffer goes first, so a failure below leaves the key without one.
  Crypt_RsaKeyFreeBuffer(key);
  // Summed in 64 bits, because eight 32-bit lengths could wrap a 32-bit total and yield too small
  // a buffer.
  uint64_t total = 0;
  for (int i = 0; i < count; i++) total += lengths[i];
  if (total > 0x7FFFFFFF) return 0;
  Crypt_RsaKeyAllocBuffer(key, uint32_t(total));
  if (!key->buffer) return 0;
  key->flags &= ~RSA_KEY_REFERENCES_DER;
  uint8_t* at = key->buffer;
  for (int i = 0; i < RSA_PART_COUNT; i++) {
    // Parts lie end to end: lengths 128 and 3 put the second at offset 128 of 131 bytes. Only the
    // places are set here; the caller fills in the bytes.
    key->parts[i] = i < count ? RsaPart{lengths[i], at} : RsaPart{0, nullptr};
    if (i < count) at += lengths[i];
  }
  return 1;
}

}  // namespace

int Crypt_RsaSetPublicSizes(RsaKey* key, uint32_t modulus_length, uint32_t exponent_length) {
  const uint32_t lengths[2] = {modulus_length, exponent_length};
  return SetSizes(key, lengths, 2);
}

int Crypt_RsaSetPrivateSizes(RsaKey* key, uint32_t n, uint32_t d, uint32_t e, uint32_t p,
                             uint32_t q, uint32_t exponent1, uint32_t exponent2,
                             uint32_t coefficient) {
  // The arguments come as n, d, e but are stored as n, e, d, the order of key->parts.
  const uint32_t lengths[RSA_PART_COUNT] = {n, e, d, p, q, exponent1, exponent2, coefficient};
  return SetSizes(key, lengths, RSA_PART_COUNT);
}

int Crypt_RsaKeyFromDer(RsaKey* key, const uint8_t* der, uint32_t length) {
  if (length > 0x7FFFFFFF) return 0;
  return Der_ReadRsaPrivateKey(der, int32_t(length), key) > 0 ? 1 : 0;
}

// The source must not rest on the destination's owned buffer, which is freed first. By reference,
// the destination points at the source's bytes without owning them, so those bytes must outlive
// it.
int Crypt_RsaCopyPublicKey(const RsaKey* source, int by_reference, RsaKey* destination) {
  Crypt_RsaKeyFreeBuffer(destination);
  const RsaPart n = source->parts[RSA_N], e = source->parts[RSA_E];
  if (by_reference) {
    for (RsaPart& part : destination->parts) part = {0, nullptr};
    destination->parts[RSA_N] = n;
    destination->parts[RSA_E] = e;
    return 1;
  }
  if (!Crypt_RsaSetPublicSizes(destination, n.length, e.length)) return 0;
  // Relies on the layout SetSizes makes: e follows n directly.
  Mem_Copy(destination->buffer, n.bytes, int32_t(n.length));
  Mem_Copy(destination->buffer + n.length, e.bytes, int32_t(e.length));
  return 1;
}

// Writes as many bytes as the modulus has, whatever the length of the input.
int Crypt_RsaPublicOp(const RsaKey* key, const uint8_t* in, uint32_t in_length, uint8_t* out) {
  return RawOp(key, key->parts[RSA_E], false, in, in_length, out);
}

// Uses n, d and e alone; the primes and the other private parts play no role here.
int Crypt_RsaPrivateOp(const RsaKey* key, const uint8_t* in, uint32_t in_length, uint8_t* out) {
  return RawOp(key, key->parts[RSA_D], true, in, in_length, out);
}

// out needs room for a full modulus length, which is also the length reported. The random padding
// makes equal messages encrypt differently.
int Crypt_RsaPublicEncrypt(const RsaKey* key, RandomPool* pool, const uint8_t* data,
                           uint32_t length, uint8_t* out, uint32_t* out_length) {
  *out_length = 0;
  const uint32_t k = key->parts[RSA_N].length;
  int rc = RSA_OK;
  uint8_t* block = PadBlock(k, 2, pool, data, length, &rc);
  if (!block) return rc;
  rc = Crypt_RsaPublicOp(key, block, k, out);
  // The block holds the message in clear.
  Mem_Set(block, 0, int32_t(k));
  Mem_Free(block);
  if (rc == RSA_OK) *out_length = k;
  return rc;
}

// Type 1 padding is fixed and the blinding cancels out, so equal input gives equal output. No
// random bytes are drawn for the padding, hence the null pool.
int Crypt_RsaPrivateEncrypt(const RsaKey* key, const uint8_t* data, uint32_t length, uint8_t* out,
                            uint32_t* out_length) {
  *out_length = 0;
  const uint32_t k = key->parts[RSA_N].length;
  int rc = RSA_OK;
  uint8_t* block = PadBlock(k, 1, nullptr, data, length, &rc);
  if (!block) return rc;
  rc = Crypt_RsaPrivateOp(key, block, k, out);
  Mem_Free(block);
  if (rc == RSA_OK) *out_length = k;
  return rc;
}

// Recovers what Crypt_RsaPrivateEncrypt wrapped, so it expects type 1 padding.
int Crypt_RsaPublicDecrypt(const RsaKey* key, const uint8_t* block, uint32_t length, uint8_t* out,
                           uint32_t out_size, uint32_t* out_length) {
  return Unpad(key, false, 1, block, length, out, out_size, out_length);
}

// Counterpart of Crypt_RsaPublicEncrypt, with type 2 padding.
int Crypt_RsaPrivateDecrypt(const RsaKey* key, const uint8_t* block, uint32_t length, uint8_t* out,
                            uint32_t out_size, uint32_t* out_length) {
  return Unpad(key, true, 2, block, length, out, out_size, out_length);
}

// Returns the digest's length, or 0 with out untouched for an id outside the range.
uint32_t Crypt_DigestOf(uint32_t id, const uint8_t* data, uint32_t length, uint8_t* out) {
  if (id < CRYPT_DIGEST_MD2 || id > CRYPT_DIGEST_SHA1) return 0;
  DigestContext c;
  Crypt_InitDigest(&c.algorithm, id);
  Crypt_Digest(&c, data, length, out);
  return c.algorithm.length;
}

// Returns 1 for a match and 0 for everything else, including a failed operation or lack of memory.
int Crypt_RsaVerify(const RsaKey* key, uint32_t algorithm, const uint8_t* data, uint32_t length,
                    const uint8_t* signature, uint32_t signature_length) {
  if (!ValidAlgorithm(algorithm)) return 0;
  const uint32_t id = algorithm & 0xFFFF;
  // A SHA-1 DigestInfo takes 35 bytes. Longer recovered data makes the decryption fail, and so the
  // signature.
  uint8_t decrypted[36];
  uint32_t decrypted_length;
  if (Crypt_RsaPublicDecrypt(key, signature, signature_length, decrypted, sizeof decrypted,
                             &decrypted_length) != RSA_OK)
    return 0;
  uint8_t digest[CRYPT_MAX_DIGEST_LENGTH];
  const uint32_t digest_length = Crypt_DigestOf(id, data, length, digest);
  uint32_t parsed_id;
  const uint8_t* parsed;
  int32_t parsed_length;
  const int32_t used =
      Der_ReadDigestInfo(decrypted, int32_t(decrypted_length), &parsed_id, &parsed, &parsed_length);
  // The structure must fill the recovered data exactly, so trailing bytes fail. Both lengths are
  // compared before the bytes, which keeps the comparison inside the parsed digest.
  return used == int32_t(decrypted_length) && parsed_id == id && digest_length != 0 &&
         uint32_t(parsed_length) == digest_length &&
         Mem_Compare(parsed, digest, int32_t(digest_length)) == 0;
}

// Returns the signature length, which is the modulus length, or -1. out has no size argument, so
// the caller must provide that much room. The signature kind is checked but does not change the
// result.
int Crypt_RsaSign(const RsaKey* key, uint32_t algorithm, const uint8_t* data, uint32_t length,
                  uint8_t* out) {
  if (!ValidAlgorithm(algorithm)) return -1;
  const uint32_t id = algorithm & 0xFFFF;
  uint8_t digest[CRYPT_MAX_DIGEST_LENGTH];
  const uint32_t digest_length = Crypt_DigestOf(id, data, length, digest);
  uint8_t info[52];
  // The first call, with a null target, only measures, so that info cannot overflow. A negative
  // result passes this test and is caught after the second call.
  if (digest_length == 0 ||
      Der_WriteDigestInfo(id, digest, int32_t(digest_length), nullptr) > int32_t(sizeof info))
    return -1;
  const int32_t info_length = Der_WriteDigestInfo(id, digest, int32_t(digest_length), info);
  uint32_t out_length;
  if (info_length < 0 ||
      Crypt_RsaPrivateEncrypt(key, info, uint32_t(info_length), out, &out_length) != RSA_OK)
    return -1;
  return int(out_length);
}

namespace {

// Draws a prime of `words` words with its top two bits set and p - 1 coprime
// to e. 1 found, 0 try again, negative on failure.
int DrawPrime(BigInt* p, uint32_t words, const BigInt* e, BigInt* p_minus_1) {
  int rc = Crypt_BnRandomWords(p, words);
  if (rc != BN_OK) return rc;
  // Two factors of at least 0xC0000000 multiply to at least 0x9000000000000000, a full 64 bits;
  // with only the top bit set the product could be one bit short.
  p->digits[words - 1] |= 0xC0000000u;
  rc = Crypt_BnNextPrime(p);
  if (rc != 1) return rc;
  rc = Crypt_BnCopy(p_minus_1, p);
  if (rc == BN_OK) rc = Crypt_BnSubWord(p_minus_1, 1);
  if (rc != BN_OK) return rc;
  // Without a common factor e has an inverse modulo p - 1, which the private exponents need. The
  // caller reuses p_minus_1.
  return Crypt_BnIsCoprime(p_minus_1, e);
}

// 65537 has 17 bits and so takes 3 bytes.
uint32_t ByteLength(const BigInt* x) {
  return (Crypt_BnBitLength(x) + 7) / 8;
}

}  // namespace

// Returns 1 or 0. The key is not touched until all eight numbers are ready, so an earlier failure
// leaves its old contents in place.
int Crypt_RsaGenerateKey(RsaKey* key, uint32_t exponent, uint32_t bits) {
  // Two primes of bits / 2 with their top two bits set always give a
  // modulus of exactly `bits` bits, so only multiples of 64 can be made.
  if (bits < 128 || bits > 16384 || bits % 64 != 0 || exponent < 3 || !(exponent & 1)) return 0;
  // Words per prime: 1024 bits give 16, which is 512 bits each.
  const uint32_t h = (bits + 31) / 64;
  // Twice the words of the modulus plus three: 1024 bits give 64 + 3 = 67.
  const uint32_t wide = (((bits + 31) / 16) & ~1u) + 3;
  BigInt* v[10] = {};
  int rc = BN_OK;
  for (BigInt*& x : v)
    if (!(x = Crypt_BnNew(wide))) rc = BN_ERR_NO_MEMORY;
  BigInt *e = v[0], *p = v[1], *q = v[2], *n = v[3], *p1 = v[4], *q1 = v[5], *phi = v[6], *d = v[7],
         *exp1 = v[8], *exp2 = v[9];
  BigInt *coefficient = nullptr, *t = nullptr;
  if (rc == BN_OK) {
    coefficient = Crypt_BnNew(wide);
    t = Crypt_BnNew(wide);
    if (!coefficient || !t) rc = BN_ERR_NO_MEMORY;
  }
  if (rc == BN_OK) e->digits[0] = exponent;
  int found = 0;
  for (int attempts = 0; rc == BN_OK && !found && attempts < 1000; attempts++) {
    int got = DrawPrime(p, h, e, p1);
    if (got < 0) rc = got;
    if (got != 1) continue;
    // Keeps p and redraws q until it is usable and differs from p, since equal primes would make n
    // a square.
    do {
      got = DrawPrime(q, h, e, q1);
      if (got < 0) rc = got;
    } while (rc == BN_OK && (got != 1 || Crypt_BnCompare(p, q) == 0));
    if (rc == BN_OK) rc = Crypt_BnMul(n, p, q);
    if (rc == BN_OK && Crypt_BnBitLength(n) == bits) found = 1;
  }
  if (rc == BN_OK && found) {
    // Ordered so that p > q, with p1 and q1 swapped along. The array v keeps its own pointers, so
    // the cleanup is not affected.
    if (Crypt_BnCompare(p, q) < 0) {
      BigInt* s = p;
      p = q, q = s;
      s = p1, p1 = q1, q1 = s;
    }
    rc = Crypt_BnMul(phi, p1, q1);
    // For p = 11, q = 3 and e = 3, phi is 20 and d is 7; exp1 is 7 (modulo 10), exp2 is 1 (modulo
    // 2), and the coefficient is 4, as 3 · 4 = 12 is 1 modulo 11.
    if (rc == BN_OK) rc = Crypt_BnModInverse(d, e, phi);
    if (rc == BN_OK) rc = Crypt_BnModInverse(exp1, e, p1);
    if (rc == BN_OK) rc = Crypt_BnModInverse(exp2, e, q1);
    if (rc == BN_OK) rc = Crypt_BnModInverse(coefficient, q, p);
  }
  int ok = 0;
  if (rc == BN_OK && found) {
    // In the order of key->parts, unlike the argument order of the call below.
    const BigInt* parts[RSA_PART_COUNT] = {n, e, d, p, q, exp1, exp2, coefficient};
    if (Crypt_RsaSetPrivateSizes(key, ByteLength(n), ByteLength(d), ByteLength(e), ByteLength(p),
                                 ByteLength(q), ByteLength(exp1), ByteLength(exp2),
                                 ByteLength(coefficient))) {
      ok = 1;
      for (int i = 0; i < RSA_PART_COUNT; i++)
        if (!Crypt_BnToBytes(parts[i], const_cast<uint8_t*>(key->parts[i].bytes),
                             key->parts[i].length))
          ok = 0;
      // A partly filled key is not left behind.
      if (!ok) Crypt_RsaKeyFreeBuffer(key);
    }
  }
  for (BigInt* x : v) Wipe(x);
  Wipe(coefficient);
  Wipe(t);
  return ok;
}
