// Cipher descriptors, the chaining mode and the generic cipher context.
#include "crypto/cipher.h"

#include <cstring>

namespace {

void NullStreamInit(void*, const uint8_t*, uint32_t) {}
// The pass-through cipher. memmove tolerates overlapping buffers, and identical buffers or a zero
// length need no copy at all.
void NullStreamProcess(void*, const uint8_t* in, uint32_t length, uint8_t* out) {
  if (in != out && length != 0) memmove(out, in, length);
}
void NullStreamTerm(void*) {}

struct StreamEntry {
  StreamInitFn init;
  StreamProcessFn process;
  StreamTermFn term;
};

// Indexed by stream cipher id.
const StreamEntry kStreams[] = {
    {NullStreamInit, NullStreamProcess, NullStreamTerm},
    {Crypt_Rc4SetKey, Crypt_Rc4Process, Crypt_Rc4Clear},
};

// One row supplies everything Crypt_InitBlockCipher needs for an id. block_length is also the IV
// length a spec must give, so a row with a wrong value would refuse every correct spec.
struct BlockEntry {
  uint32_t block_length;
  BlockSetKeyFn set_key;
  BlockFn encrypt;
  BlockFn decrypt;
};

// Indexed by block cipher id.
const BlockEntry kBlocks[] = {
    {8, Crypt_Rc2SetKey, Crypt_Rc2EncryptBlock, Crypt_Rc2DecryptBlock},
    {8, Crypt_DesSetKey, Crypt_DesEncryptBlock, Crypt_DesDecryptBlock},
    {8, Crypt_Des2SetKey, Crypt_Des2EncryptBlock, Crypt_Des2DecryptBlock},
    {8, Crypt_Des3SetKey, Crypt_Des3EncryptBlock, Crypt_Des3DecryptBlock},
    {16, Crypt_AesSetKey, Crypt_AesEncryptBlock, Crypt_AesDecryptBlock},
};

inline void Xor(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) out[i] = a[i] ^ b[i];
}

// CBC over whole blocks; in and out may be the same buffer.
void CbcEncrypt(BlockModeCipher* m, const uint8_t* in, uint32_t length, uint8_t* out) {
  // The caller passes a multiple of the block length; a shorter tail is left unprocessed. Because
  // chain is updated after each block, a later call carries on exactly where this one stopped.
  const BlockCipher& c = m->cipher;
  const uint32_t b = c.block_length;
  uint8_t t[CRYPT_MAX_BLOCK];
  for (; length >= b; in += b, out += b, length -= b) {
    // The XOR goes into t, not out, so the input stays unchanged until the cipher writes the
    // block.
    Xor(t, in, m->chain, b);
    c.encrypt_block(&c.schedule, t, out);
    memcpy(m->chain, out, b);
  }
}

void CbcDecrypt(BlockModeCipher* m, const uint8_t* in, uint32_t length, uint8_t* out) {
  const BlockCipher& c = m->cipher;
  const uint32_t b = c.block_length;
  uint8_t t[CRYPT_MAX_BLOCK], next[CRYPT_MAX_BLOCK];
  for (; length >= b; in += b, out += b, length -= b) {
    c.decrypt_block(&c.schedule, in, t);
    // The ciphertext block is saved before out is written. With in == out the XOR below replaces
    // it with plaintext, and the next block needs the ciphertext as its chaining value.
    memcpy(next, in, b);
    Xor(out, t, m->chain, b);
    memcpy(m->chain, next, b);
  }
}

// Clears the IV, chain and key schedule only. The waiting input and its count are reset by
// Crypt_BlockModeFinal, and the function pointers stay set.
void CbcClear(BlockModeCipher* m) {
  memset(m->iv, 0, sizeof m->iv);
  memset(m->chain, 0, sizeof m->chain);
  memset(&m->cipher.schedule, 0, sizeof m->cipher.schedule);
}

int InitStream(CipherInner* inner, const CipherSpec* spec) {
  return Crypt_InitStreamCipher(&inner->stream, spec);
}
uint32_t UpdateStream(CipherInner* inner, const uint8_t* in, uint32_t length, uint8_t* out) {
  return Crypt_StreamUpdate(&inner->stream, in, length, out);
}
int FinalStream(CipherInner* inner) {
  return Crypt_StreamFinal(&inner->stream);
}

int InitBlockMode(CipherInner* inner, const CipherSpec* spec) {
  return Crypt_InitBlockModeCipher(&inner->block, spec);
}
uint32_t UpdateBlockMode(CipherInner* inner, const uint8_t* in, uint32_t length, uint8_t* out) {
  return Crypt_BlockModeUpdate(&inner->block, in, length, out);
}
int FinalBlockMode(CipherInner* inner) {
  return Crypt_BlockModeFinal(&inner->block);
}

}  // namespace

int Crypt_InitCipherContext(CipherContext* context, const CipherSpec* spec) {
  // The stream bit picks the member of the inner union, and the three pointers set here keep later
  // updates and finals on that same member. For a stream spec the chaining mode bits are not
  // examined.
  if (spec->spec & CRYPT_SPEC_STREAM) {
    context->init = InitStream, context->update = UpdateStream, context->final = FinalStream;
    context->kind = 1;
  } else {
    context->init = InitBlockMode, context->update = UpdateBlockMode;
    context->final = FinalBlockMode;
    context->kind = 0;
  }
  return context->init(&context->inner, spec);
}

uint32_t Crypt_CipherUpdate(CipherContext* context, const uint8_t* in, uint32_t length,
                            uint8_t* out) {
  return context->update(&context->inner, in, length, out);
}

int Crypt_CipherFinal(CipherContext* context) {
  return context->final(&context->inner);
}

int Crypt_InitStreamCipher(StreamCipher* cipher, const CipherSpec* spec) {
  const uint32_t id = spec->spec & CRYPT_SPEC_ID_MASK;
  // Bounds the id by the table size, so a row added to kStreams is accepted without a change here.
  if (id >= sizeof kStreams / sizeof kStreams[0]) return 0;
  const StreamEntry& e = kStreams[id];
  cipher->id = id;
  cipher->init = e.init, cipher->process = e.process, cipher->term = e.term;
  // Stream key setup returns nothing, so an unusable key length cannot be reported from here; only
  // an unknown id gives 0.
  cipher->init(&cipher->state, spec->key, spec->key_length);
  return 1;
}

uint32_t Crypt_StreamUpdate(StreamCipher* cipher, const uint8_t* in, uint32_t length,
                            uint8_t* out) {
  cipher->process(&cipher->state, in, length, out);
  return length;
}

int Crypt_StreamFinal(StreamCipher* cipher) {
  cipher->term(&cipher->state);
  return 1;
}

int Crypt_InitBlockCipher(BlockCipher* cipher, const CipherSpec* spec) {
  const uint32_t id = spec->spec & CRYPT_SPEC_ID_MASK;
  if (id >= sizeof kBlocks / sizeof kBlocks[0]) return 0;
  const BlockEntry& e = kBlocks[id];
  // The IV length is the block length the chaining mode works in; any other
  // would chain over the wrong number of bytes or overrun the 16-byte blocks.
  if (spec->iv_length != e.block_length) return 0;
  cipher->id = id;
  cipher->set_key = e.set_key, cipher->encrypt_block = e.encrypt;
  cipher->decrypt_block = e.decrypt;
  cipher->block_length = spec->iv_length;
  return cipher->set_key(&cipher->schedule, spec->key, spec->key_length);
}

int Crypt_InitBlockModeCipher(BlockModeCipher* cipher, const CipherSpec* spec) {
  // The shift binds tighter than the mask. Crypt_CbcSpec(4) is 0x10004, which shifts down to 1,
  // CRYPT_MODE_CBC, while the low 16 bits keep AES id 4.
  if ((spec->spec >> CRYPT_SPEC_MODE_SHIFT & CRYPT_SPEC_MODE_MASK) != CRYPT_MODE_CBC) return 0;
  cipher->mode = CRYPT_MODE_CBC;
  cipher->init = Crypt_InitBlockModeCipher;
  cipher->encrypt = CbcEncrypt, cipher->decrypt = CbcDecrypt, cipher->clear = CbcClear;
  cipher->direction = spec->direction;
  cipher->waiting = 0;
  // Must come before the copies below: it accepts only an IV length equal to the block length, 8
  // or 16, which is what keeps both copies within their 16-byte arrays.
  if (!Crypt_InitBlockCipher(&cipher->cipher, spec)) return 0;
  memcpy(cipher->iv, spec->iv, spec->iv_length);
  memcpy(cipher->chain, spec->iv, spec->iv_length);
  return 1;
}

uint32_t Crypt_BlockModeUpdate(BlockModeCipher* cipher, const uint8_t* in, uint32_t length,
                               uint8_t* out) {
  const uint32_t b = cipher->cipher.block_length;
  BlockModeRunFn run = cipher->direction ? cipher->encrypt : cipher->decrypt;
  uint32_t written = 0;
  // With bytes waiting, output runs ahead of input by that many bytes, so
  // each block is gathered in `partial` and the input it would overwrite is
  // taken first; this keeps in == out working.
  while (cipher->waiting != 0 && cipher->waiting + length >= b) {
    // With 8-byte blocks, 3 bytes waiting and 20 more arriving, fill is 5. The next 3 bytes become
    // the new carry and 8 bytes go out, leaving 12. A second round leaves 4, and 3 + 4 is short of
    // a block, so 16 bytes are written and 7 wait.
    const uint32_t fill = b - cipher->waiting;
    uint8_t block[CRYPT_MAX_BLOCK];
    memcpy(block, cipher->partial, cipher->waiting);
    memcpy(block + cipher->waiting, in, fill);
    in += fill, length -= fill;
    // Carrying as many bytes as were waiting keeps input consumed level with output written. When
    // less input is left, all of it is carried and the loop ends.
    const uint32_t carry = length < cipher->waiting ? length : cipher->waiting;
    if (carry != 0) memcpy(cipher->partial, in, carry);
    in += carry, length -= carry;
    cipher->waiting = carry;
    run(cipher, block, b, out);
    out += b, written += b;
  }
  const uint32_t whole = length - length % b;
  // Whole blocks run straight from the input only if nothing was waiting on entry; if the loop
  // above empties the carry, no input is left either.
  if (cipher->waiting == 0 && whole != 0) {
    run(cipher, in, whole, out);
    in += whole, length -= whole, written += whole;
  }
  // Fewer than a block's worth of bytes remain in total here, counting those already waiting, so
  // partial cannot overflow and waiting stays below the block length.
  if (length != 0) memcpy(cipher->partial + cipher->waiting, in, length);
  cipher->waiting += length;
  return written;
}

int Crypt_BlockModeFinal(BlockModeCipher* cipher) {
  // Taken before the reset below, since waiting is about to become 0. The key schedule is wiped
  // too, so the record needs a new init before further use.
  const int clean = cipher->waiting == 0;
  cipher->clear(cipher);
  memset(cipher->partial, 0, sizeof cipher->partial);
  cipher->waiting = 0;
  return clean;
}
