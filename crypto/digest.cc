// MD2, MD5 and SHA-1, their descriptors, and HMAC.
#include "crypto/digest.h"

#include <cstring>

namespace {

// Hashes byte streams with three digests and builds a keyed MAC on top of them. Init, update and
// final work on a caller-owned state; MD5 and SHA-1 share the buffering and padding templates and
// differ in compression, chaining words and byte order, while MD2 does its own 16-byte buffering.
// kDigests maps an algorithm id to these functions, and the generic calls reach them through
// pointers copied into a context. HMAC hashes its two key pads once at init and copies the saved
// states for each message, so the order is init, start, updates, final.
inline uint32_t Rotl(uint32_t x, int n) {
  // The count must stay within 1 to 31: a count of 0 would shift right by 32 bits, which is
  // undefined.
  return (x << n) | (x >> (32 - n));
}

// Assembles the word from single bytes, so neither host byte order nor alignment of p matters:
// bytes 01 02 03 04 give 0x04030201.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The shared update of MD5 and SHA-1: count the bytes, complete a waiting
// block, compress whole blocks straight from the input, keep the rest.
template <typename State, void (*Compress)(uint32_t*, const uint8_t*)>
void UpdateBlocks(State* s, uint32_t* chain, const uint8_t* bytes, uint32_t length) {
  // The low six bits of the byte count are the fill of the block, so they must be read before the
  // count moves on. After 70 bytes, 6 are waiting.
  uint32_t waiting = s->count[0] & 63;
  uint32_t low = s->count[0] + length;
  // A sum below the old value shows that the addition wrapped: 0xFFFFFFF0 plus 0x20 gives 0x10, so
  // one is carried into the high word.
  if (low < s->count[0]) s->count[1]++;
  s->count[0] = low;
  if (waiting != 0) {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 reach the tail copy.
    // Shorter input is just appended, and the early return keeps that copy from overwriting the
    // start of the block.
    uint32_t take = 64 - waiting;
    if (length < take) {
      memcpy(s->block + waiting, bytes, length);
      return;
    }
    memcpy(s->block + waiting, bytes, take);
    Compress(chain, s->block);
    bytes += take, length -= take;
  }
  for (; length >= 64; bytes += 64, length -= 64) Compress(chain, bytes);
  if (length != 0) memcpy(s->block, bytes, length);
}

// Appends 0x80, zeros and the 64-bit bit count (stored by `store_length`),
// compressing one or two blocks.
template <typename State, void (*Compress)(uint32_t*, const uint8_t*)>
void PadBlocks(State* s, uint32_t* chain, bool big_endian) {
  uint32_t waiting = s->count[0] & 63;
  uint32_t bits_low = s->count[0] << 3;
  // Turns bytes into bits: the three bits shifted out of the low word move into the high one.
  // 0x20000000 bytes give low 0 and high 1.
  uint32_t bits_high = s->count[1] << 3 | s->count[0] >> 29;
  s->block[waiting++] = 0x80;
  // The length field needs the last 8 bytes. With 55 bytes waiting the marker makes 56 and one
  // block is enough; with 56 it makes 57, so this block is compressed and the length goes into a
  // second one.
  if (waiting > 56) {
    memset(s->block + waiting, 0, 64 - waiting);
    Compress(chain, s->block);
    waiting = 0;
  }
  memset(s->block + waiting, 0, 56 - waiting);
  // Byte order and word order change together: SHA-1 puts the high word first, MD5 the low word.
  if (big_endian) {
    StoreBe32(s->block + 56, bits_high);
    StoreBe32(s->block + 60, bits_low);
  } else {
    StoreLe32(s->block + 56, bits_low);
    StoreLe32(s->block + 60, bits_high);
  }
  Compress(chain, s->block);
}

// ---- MD2 ----

// The substitution table built from the digits of pi.
const uint8_t kMd2Pi[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,
    243, 192, 199, 115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212,
    224, 22,  103, 66,  111, 24,  138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160,
    251, 245, 142, 187, 47,  238, 122, 169, 104, 121, 145, 21,  178, 7,   63,  148, 194, 16,  137,
    11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,  53,  62,  204, 231, 191, 247, 151,
    3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,  170, 198, 79,  184,
    56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,  100,
    113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246,
    28,  70,  97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249,
    206, 186, 197, 234, 38,  44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129,
    77,  82,  106, 220, 55,  200, 108, 193, 171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120,
    136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254, 59,  0,   29,  57,  242, 239, 183, 14,
    102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,  80,  180, 143, 237, 31,
    26,  219, 153, 141, 51,  159, 17,  131, 20,
};

// Compresses the block in x[16..31] and folds it into the checksum.
void Md2Compress(Md2State* s) {
  uint8_t* x = s->x;
  uint8_t last = s->checksum[15];
  // The checksum is folded before the rounds because they overwrite all 48 bytes of x, the message
  // block included. Each new checksum byte also feeds the table lookup for the next one.
  for (int j = 0; j < 16; j++) {
    x[32 + j] = x[16 + j] ^ x[j];
    last = s->checksum[j] ^= kMd2Pi[x[16 + j] ^ last];
  }
  uint32_t t = 0;
  // t carries over from byte to byte and from round to round, so a change in one byte spreads to
  // those after it. The mask keeps t a valid index into the 256-entry table: 250 plus 17 becomes
  // 11.
  for (int round = 0; round < 18; round++) {
    for (int k = 0; k < 48; k++) t = x[k] ^= kMd2Pi[t];
    t = (t + round) & 0xFF;
  }
}

// ---- MD5 ----

#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Selects by z: where a bit of z is set the bit of x is taken, otherwise that of y. MD5_F selects
// in the same way, by x between y and z.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements without braces, so it cannot be the body of an unbraced if or loop.
// The name f is pasted onto MD5_ to choose the mixing function.
#define MD5_STEP(f, a, b, c, d, m, s, t) \
  a += MD5_##f(b, c, d) + (m) + (t);     \
  a = Rotl(a, s) + b

// The calls rotate the argument order instead of moving the four working words, so the roles are
// back in place after four steps. The 64 steps form four groups of 16, one for each mixing
// function, and must keep their order because a step reads what earlier ones wrote.
void Md5Compress(uint32_t* chain, const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; i++) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3];
  MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);
  // This group takes the message words with a stride of 5 from word 1, modulo 16: 1, 6, 11, 0. The
  // next goes by 3 from word 5, the last by 7 from word 0.
  MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);
  MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);
  MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);
  chain[0] += a, chain[1] += b, chain[2] += c, chain[3] += d;
}

// ---- SHA-1 ----

#define SHA1_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_PARITY(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
// Keeps the 80-word schedule in a ring of 16, where the word from 16 steps back sits in the slot
// being replaced. For i = 16 it combines w[13], w[8], w[2] and w[0] and stores into w[0]. Since it
// writes w, it must run once for each i, in rising order.
#define SHA1_SCHEDULE(w, i) \
  (w[(i)&15] = Rotl(w[((i)-3) & 15] ^ w[((i)-8) & 15] ^ w[((i)-14) & 15] ^ w[(i)&15], 1))
// m appears once in the expansion, which matters because a schedule expression passed there
// changes w. b is rotated only after f has read its old value.
#define SHA1_STEP(f, a, b, c, d, e, k, m)   \
  e += Rotl(a, 5) + f(b, c, d) + (k) + (m); \
  b = Rotl(b, 30)

// The argument names rotate as in MD5, here with a cycle of five steps. The 80 steps run in groups
// of 20, using CH, PARITY, MAJ and PARITY again, with a new constant for each group.
void Sha1Compress(uint32_t* chain, const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; i++) w[i] = LoadBe32(block + 4 * i);
  uint32_t a = chain[0], b = chain[1], c = chain[2], d = chain[3], e = chain[4];
  SHA1_STEP(SHA1_CH, a, b, c, d, e, 0x5a827999, w[0]);
  SHA1_STEP(SHA1_CH, e, a, b, c, d, 0x5a827999, w[1]);
  SHA1_STEP(SHA1_CH, d, e, a, b, c, 0x5a827999, w[2]);
  SHA1_STEP(SHA1_CH, c, d, e, a, b, 0x5a827999, w[3]);
  SHA1_STEP(SHA1_CH, b, c, d, e, a, 0x5a827999, w[4]);
  SHA1_STEP(SHA1_CH, a, b, c, d, e, 0x5a827999, w[5]);
  SHA1_STEP(SHA1_CH, e, a, b, c, d, 0x5a827999, w[6]);
  SHA1_STEP(SHA1_CH, d, e, a, b, c, 0x5a827999, w[7]);
  SHA1_STEP(SHA1_CH, c, d, e, a, b, 0x5a827999, w[8]);
  SHA1_STEP(SHA1_CH, b, c, d, e, a, 0x5a827999, w[9]);
  SHA1_STEP(SHA1_CH, a, b, c, d, e, 0x5a827999, w[10]);
  SHA1_STEP(SHA1_CH, e, a, b, c, d, 0x5a827999, w[11]);
  SHA1_STEP(SHA1_CH, d, e, a, b, c, 0x5a827999, w[12]);
  SHA1_STEP(SHA1_CH, c, d, e, a, b, 0x5a827999, w[13]);
  SHA1_STEP(SHA1_CH, b, c, d, e, a, 0x5a827999, w[14]);
  SHA1_STEP(SHA1_CH, a, b, c, d, e, 0x5a827999, w[15]);
  SHA1_STEP(SHA1_CH, e, a, b, c, d, 0x5a827999, SHA1_SCHEDULE(w, 16));
  SHA1_STEP(SHA1_CH, d, e, a, b, c, 0x5a827999, SHA1_SCHEDULE(w, 17));
  SHA1_STEP(SHA1_CH, c, d, e, a, b, 0x5a827999, SHA1_SCHEDULE(w, 18));
  SHA1_STEP(SHA1_CH, b, c, d, e, a, 0x5a827999, SHA1_SCHEDULE(w, 19));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0x6ed9eba1, SHA1_SCHEDULE(w, 20));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0x6ed9eba1, SHA1_SCHEDULE(w, 21));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0x6ed9eba1, SHA1_SCHEDULE(w, 22));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0x6ed9eba1, SHA1_SCHEDULE(w, 23));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0x6ed9eba1, SHA1_SCHEDULE(w, 24));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0x6ed9eba1, SHA1_SCHEDULE(w, 25));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0x6ed9eba1, SHA1_SCHEDULE(w, 26));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0x6ed9eba1, SHA1_SCHEDULE(w, 27));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0x6ed9eba1, SHA1_SCHEDULE(w, 28));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0x6ed9eba1, SHA1_SCHEDULE(w, 29));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0x6ed9eba1, SHA1_SCHEDULE(w, 30));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0x6ed9eba1, SHA1_SCHEDULE(w, 31));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0x6ed9eba1, SHA1_SCHEDULE(w, 32));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0x6ed9eba1, SHA1_SCHEDULE(w, 33));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0x6ed9eba1, SHA1_SCHEDULE(w, 34));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0x6ed9eba1, SHA1_SCHEDULE(w, 35));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0x6ed9eba1, SHA1_SCHEDULE(w, 36));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0x6ed9eba1, SHA1_SCHEDULE(w, 37));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0x6ed9eba1, SHA1_SCHEDULE(w, 38));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0x6ed9eba1, SHA1_SCHEDULE(w, 39));
  SHA1_STEP(SHA1_MAJ, a, b, c, d, e, 0x8f1bbcdc, SHA1_SCHEDULE(w, 40));
  SHA1_STEP(SHA1_MAJ, e, a, b, c, d, 0x8f1bbcdc, SHA1_SCHEDULE(w, 41));
  SHA1_STEP(SHA1_MAJ, d, e, a, b, c, 0x8f1bbcdc, SHA1_SCHEDULE(w, 42));
  SHA1_STEP(SHA1_MAJ, c, d, e, a, b, 0x8f1bbcdc, SHA1_SCHEDULE(w, 43));
  SHA1_STEP(SHA1_MAJ, b, c, d, e, a, 0x8f1bbcdc, SHA1_SCHEDULE(w, 44));
  SHA1_STEP(SHA1_MAJ, a, b, c, d, e, 0x8f1bbcdc, SHA1_SCHEDULE(w, 45));
  SHA1_STEP(SHA1_MAJ, e, a, b, c, d, 0x8f1bbcdc, SHA1_SCHEDULE(w, 46));
  SHA1_STEP(SHA1_MAJ, d, e, a, b, c, 0x8f1bbcdc, SHA1_SCHEDULE(w, 47));
  SHA1_STEP(SHA1_MAJ, c, d, e, a, b, 0x8f1bbcdc, SHA1_SCHEDULE(w, 48));
  SHA1_STEP(SHA1_MAJ, b, c, d, e, a, 0x8f1bbcdc, SHA1_SCHEDULE(w, 49));
  SHA1_STEP(SHA1_MAJ, a, b, c, d, e, 0x8f1bbcdc, SHA1_SCHEDULE(w, 50));
  SHA1_STEP(SHA1_MAJ, e, a, b, c, d, 0x8f1bbcdc, SHA1_SCHEDULE(w, 51));
  SHA1_STEP(SHA1_MAJ, d, e, a, b, c, 0x8f1bbcdc, SHA1_SCHEDULE(w, 52));
  SHA1_STEP(SHA1_MAJ, c, d, e, a, b, 0x8f1bbcdc, SHA1_SCHEDULE(w, 53));
  SHA1_STEP(SHA1_MAJ, b, c, d, e, a, 0x8f1bbcdc, SHA1_SCHEDULE(w, 54));
  SHA1_STEP(SHA1_MAJ, a, b, c, d, e, 0x8f1bbcdc, SHA1_SCHEDULE(w, 55));
  SHA1_STEP(SHA1_MAJ, e, a, b, c, d, 0x8f1bbcdc, SHA1_SCHEDULE(w, 56));
  SHA1_STEP(SHA1_MAJ, d, e, a, b, c, 0x8f1bbcdc, SHA1_SCHEDULE(w, 57));
  SHA1_STEP(SHA1_MAJ, c, d, e, a, b, 0x8f1bbcdc, SHA1_SCHEDULE(w, 58));
  SHA1_STEP(SHA1_MAJ, b, c, d, e, a, 0x8f1bbcdc, SHA1_SCHEDULE(w, 59));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0xca62c1d6, SHA1_SCHEDULE(w, 60));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0xca62c1d6, SHA1_SCHEDULE(w, 61));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0xca62c1d6, SHA1_SCHEDULE(w, 62));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0xca62c1d6, SHA1_SCHEDULE(w, 63));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0xca62c1d6, SHA1_SCHEDULE(w, 64));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0xca62c1d6, SHA1_SCHEDULE(w, 65));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0xca62c1d6, SHA1_SCHEDULE(w, 66));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0xca62c1d6, SHA1_SCHEDULE(w, 67));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0xca62c1d6, SHA1_SCHEDULE(w, 68));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0xca62c1d6, SHA1_SCHEDULE(w, 69));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0xca62c1d6, SHA1_SCHEDULE(w, 70));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0xca62c1d6, SHA1_SCHEDULE(w, 71));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0xca62c1d6, SHA1_SCHEDULE(w, 72));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0xca62c1d6, SHA1_SCHEDULE(w, 73));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0xca62c1d6, SHA1_SCHEDULE(w, 74));
  SHA1_STEP(SHA1_PARITY, a, b, c, d, e, 0xca62c1d6, SHA1_SCHEDULE(w, 75));
  SHA1_STEP(SHA1_PARITY, e, a, b, c, d, 0xca62c1d6, SHA1_SCHEDULE(w, 76));
  SHA1_STEP(SHA1_PARITY, d, e, a, b, c, 0xca62c1d6, SHA1_SCHEDULE(w, 77));
  SHA1_STEP(SHA1_PARITY, c, d, e, a, b, 0xca62c1d6, SHA1_SCHEDULE(w, 78));
  SHA1_STEP(SHA1_PARITY, b, c, d, e, a, 0xca62c1d6, SHA1_SCHEDULE(w, 79));
  chain[0] += a, chain[1] += b, chain[2] += c, chain[3] += d, chain[4] += e;
}

// These fill the row for id 0, so generic callers need no null test on the function pointers.
// NullFinal leaves the output buffer as it was.
void NullInit(void*) {}
void NullUpdate(void*, const uint8_t*, uint32_t) {}
void NullFinal(void*, uint8_t*) {}

struct DigestEntry {
  uint32_t length;
  DigestInitFn init;
  DigestUpdateFn update;
  DigestFinalFn final;
};

// Indexed by algorithm id.
const DigestEntry kDigests[] = {
    {0, NullInit, NullUpdate, NullFinal},
    {16, Crypt_Md2Init, Crypt_Md2Update, Crypt_Md2Final},
    {16, Crypt_Md5Init, Crypt_Md5Update, Crypt_Md5Final},
    {20, Crypt_Sha1Init, Crypt_Sha1Update, Crypt_Sha1Final},
};
// Follows the table, so a new row is accepted by itself; its position must equal its CRYPT_DIGEST_
// value.
constexpr uint32_t kDigestCount = sizeof kDigests / sizeof kDigests[0];

// Also used with MD2, which compresses 16 bytes at a time, so a pad there spans four blocks.
constexpr uint32_t kHmacBlock = 64;

}  // namespace

void Crypt_Md2Init(void* state) {
  memset(state, 0, sizeof(Md2State));
}

void Crypt_Md2Update(void* state, const uint8_t* bytes, uint32_t length) {
  auto* s = static_cast<Md2State*>(state);
  while (length != 0) {
    // waiting is 0 to 15 here, so take is at least 1 and the loop advances. On an empty state, 20
    // bytes give one compression and leave 4 waiting.
    uint32_t take = 16 - s->waiting;
    if (take > length) take = length;
    memcpy(s->x + 16 + s->waiting, bytes, take);
    s->waiting += take, bytes += take, length -= take;
    if (s->waiting == 16) {
      Md2Compress(s);
      s->waiting = 0;
    }
  }
}

void Crypt_Md2Final(void* state, uint8_t* out) {
  auto* s = static_cast<Md2State*>(state);
  // Padding is always added, its length being the byte value: 13 waiting bytes get three bytes of
  // 3, and an empty block gets sixteen of 16.
  uint8_t pad = uint8_t(16 - s->waiting);
  memset(s->x + 16 + s->waiting, pad, pad);
  Md2Compress(s);
  // The checksum goes through as one last block, copied only now because compressing the padded
  // block has just updated it.
  memcpy(s->x + 16, s->checksum, 16);
  Md2Compress(s);  // also folds into the checksum, which is not used again
  if (out) memcpy(out, s->x, 16);
  memset(s, 0, sizeof *s);
}

// block is left as it is: the count says how many of its bytes are valid, and that is 0.
void Crypt_Md5Init(void* state) {
  auto* s = static_cast<Md5State*>(state);
  s->abcd[0] = 0x67452301, s->abcd[1] = 0xefcdab89, s->abcd[2] = 0x98badcfe;
  s->abcd[3] = 0x10325476;
  s->count[0] = s->count[1] = 0;
}

void Crypt_Md5Update(void* state, const uint8_t* bytes, uint32_t length) {
  auto* s = static_cast<Md5State*>(state);
  UpdateBlocks<Md5State, Md5Compress>(s, s->abcd, bytes, length);
}

void Crypt_Md5Final(void* state, uint8_t* out) {
  auto* s = static_cast<Md5State*>(state);
  PadBlocks<Md5State, Md5Compress>(s, s->abcd, false);
  if (out)
    for (int i = 0; i < 4; i++) StoreLe32(out + 4 * i, s->abcd[i]);
  memset(s, 0, sizeof *s);
}

void Crypt_Sha1Init(void* state) {
  auto* s = static_cast<Sha1State*>(state);
  s->h[0] = 0x67452301, s->h[1] = 0xefcdab89, s->h[2] = 0x98badcfe, s->h[3] = 0x10325476;
  s->h[4] = 0xc3d2e1f0;
  s->count[0] = s->count[1] = 0;
}

void Crypt_Sha1Update(void* state, const uint8_t* bytes, uint32_t length) {
  auto* s = static_cast<Sha1State*>(state);
  UpdateBlocks<Sha1State, Sha1Compress>(s, s->h, bytes, length);
}

void Crypt_Sha1Final(void* state, uint8_t* out) {
  auto* s = static_cast<Sha1State*>(state);
  PadBlocks<Sha1State, Sha1Compress>(s, s->h, true);
  // With a null out the message is still padded and the state cleared; just the digest is dropped.
  if (out)
    for (int i = 0; i < 5; i++) StoreBe32(out + 4 * i, s->h[i]);
  memset(s, 0, sizeof *s);
}

// Id 0 yields 0 rather than -1, so a caller that needs a real digest must test for a result above
// 0.
int Crypt_DigestLength(uint32_t id) {
  return id < kDigestCount ? int(kDigests[id].length) : -1;
}

int Crypt_InitDigest(DigestAlgorithm* descriptor, uint32_t id) {
  if (id >= kDigestCount) return 0;
  const DigestEntry& e = kDigests[id];
  *descriptor = {id, e.length, e.init, e.update, e.final};
  return 1;
}

// The members of the state union share one address, so this pointer suits whichever state type the
// chosen function casts it to.
void Crypt_DigestInit(DigestContext* context) {
  context->algorithm.init(&context->state);
}

void Crypt_DigestUpdate(DigestContext* context, const void* bytes, uint32_t length) {
  context->algorithm.update(&context->state, static_cast<const uint8_t*>(bytes), length);
}

void Crypt_DigestFinal(DigestContext* context, uint8_t* out) {
  context->algorithm.final(&context->state, out);
}

// The input is consumed before final writes, so out may be the same buffer as bytes; the iterated
// hashing in the key derivations relies on this. The descriptor survives, so the context can be
// used again at once.
void Crypt_Digest(DigestContext* context, const void* bytes, uint32_t length, uint8_t* out) {
  Crypt_DigestInit(context);
  Crypt_DigestUpdate(context, bytes, length);
  Crypt_DigestFinal(context, out);
}

void Crypt_ClearDigest(DigestContext* context) {
  memset(context, 0, sizeof *context);
}

// Works for both context types because algorithm is the first member of each and id is its first
// member; moving either breaks the cast.
uint32_t Crypt_DigestAlgorithmId(const void* context) {
  return static_cast<const DigestAlgorithm*>(context)->id;
}

int Crypt_HmacInit(HmacContext* context, uint32_t id, const void* key, uint32_t key_length) {
  if (!Crypt_InitDigest(&context->algorithm, id)) return 0;
  if (id == CRYPT_DIGEST_NONE) return 1;
  const DigestAlgorithm& a = context->algorithm;
  uint8_t hashed_key[CRYPT_MAX_DIGEST_LENGTH];
  // A key of exactly 64 bytes is used as it is. One of 65 bytes under SHA-1 shrinks to 20, and the
  // other 44 bytes of the pad stay zero. inner is scratch space here and is started afresh below.
  if (key_length > kHmacBlock) {
    a.init(&context->inner);
    a.update(&context->inner, static_cast<const uint8_t*>(key), key_length);
    a.final(&context->inner, hashed_key);
    key = hashed_key;
    key_length = a.length;
  }
  uint8_t inner_pad[kHmacBlock], outer_pad[kHmacBlock];
  memset(inner_pad, 0, kHmacBlock);
  if (key_length != 0) memcpy(inner_pad, key, key_length);
  // The outer byte must be taken before the inner one changes in place. A key byte of 0x0B gives
  // 0x57 in the outer pad and 0x3D in the inner.
  for (uint32_t i = 0; i < kHmacBlock; i++) {
    outer_pad[i] = inner_pad[i] ^ 0x5C;
    inner_pad[i] ^= 0x36;
  }
  // The states left after hashing the pads are what the context keeps of the key; messages start
  // from copies of them.
  a.init(&context->inner);
  a.update(&context->inner, inner_pad, kHmacBlock);
  a.init(&context->outer);
  a.update(&context->outer, outer_pad, kHmacBlock);
  memset(hashed_key, 0, sizeof hashed_key);
  memset(inner_pad, 0, kHmacBlock);
  memset(outer_pad, 0, kHmacBlock);
  return 1;
}

void Crypt_HmacStart(HmacContext* context) {
  if (context->algorithm.id == CRYPT_DIGEST_NONE) return;
  // Copying leaves inner intact for the next message under the same key, and discards whatever an
  // unfinished message left in working.
  context->working = context->inner;
}

void Crypt_HmacUpdate(HmacContext* context, const void* bytes, uint32_t length) {
  context->algorithm.update(&context->working, static_cast<const uint8_t*>(bytes), length);
}

void Crypt_HmacFinal(HmacContext* context, uint8_t* out) {
  const DigestAlgorithm& a = context->algorithm;
  if (a.id == CRYPT_DIGEST_NONE) return;
  // out holds the inner digest until the outer hash has read it, so it must not be null here,
  // unlike in the plain finals.
  a.final(&context->working, out);
  // The final has just zeroed working, so the outer state can take its place; the result is the
  // hash of outer pad and inner digest.
  context->working = context->outer;
  a.update(&context->working, out, a.length);
  a.final(&context->working, out);
}

void Crypt_Hmac(HmacContext* context, const void* bytes, uint32_t length, uint8_t* out) {
  Crypt_HmacStart(context);
  Crypt_HmacUpdate(context, bytes, length);
  Crypt_HmacFinal(context, out);
}

// The saved pad states and the descriptor both go, so the context must be keyed again before use.
void Crypt_ClearHmac(HmacContext* context) {
  memset(context, 0, sizeof *context);
}
