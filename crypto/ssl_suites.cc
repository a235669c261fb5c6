/*
 * Holds the suite, cipher and MAC tables and the functions that look things up in them. A suite is
 * known by its row number in kSslSuites, and that row's cipher and mac fields index the other two
 * tables. The writers turn the rows of a configuration into code bytes, and the finders go back
 * from code bytes to a row, searching only that configuration, so a suite that is not configured
 * is not found. Row ranges carry meaning: 0 is the null suite, 1 to 6 are SSL 2.0 kinds and 7 to
 * 17 SSL 3.0/TLS suites.
 */
#include "crypto/ssl_suites.h"

#include "crypto/cipher.h"
#include "crypto/digest.h"

// Row order is fixed by IsV2Row, IsV3Row and the stored configurations, so moving a row changes
// what they mean. The numbers after the code are cipher row, MAC row and key exchange: 8, 2, 1 is
// AES with a 16-byte key, SHA-1 and RSA.
const SslSuite kSslSuites[SSL_SUITE_COUNT] = {
    {"NULL_WITH_NULL_NULL", {0x00, 0x00, 0x00}, 0, 0, 0},
    {"SSL2_RC4_128_EXPORT40_WITH_MD5", {0x02, 0x00, 0x80}, 1, 1, 1},
    {"SSL2_RC2_128_CBC_EXPORT40_WITH_MD5", {0x04, 0x00, 0x80}, 3, 1, 1},
    {"SSL2_RC4_128_WITH_MD5", {0x01, 0x00, 0x80}, 2, 1, 1},
    {"SSL2_RC2_128_CBC_WITH_MD5", {0x03, 0x00, 0x80}, 4, 1, 1},
    {"SSL2_DES_64_CBC_WITH_MD5", {0x06, 0x00, 0x40}, 6, 1, 1},
    {"SSL2_DES_192_EDE3_CBC_WITH_MD5", {0x07, 0x00, 0xC0}, 7, 1, 1},
    {"RSA_WITH_NULL_MD5", {0x00, 0x00, 0x01}, 0, 1, 1},
    {"RSA_WITH_NULL_SHA", {0x00, 0x00, 0x02}, 0, 2, 1},
    {"RSA_EXPORT_WITH_RC4_40_MD5", {0x00, 0x00, 0x03}, 1, 1, 1},
    {"RSA_EXPORT_WITH_RC2_CBC_40_MD5", {0x00, 0x00, 0x06}, 3, 1, 1},
    {"RSA_EXPORT_WITH_DES40_CBC_SHA", {0x00, 0x00, 0x08}, 5, 2, 1},
    {"RSA_WITH_RC4_128_MD5", {0x00, 0x00, 0x04}, 2, 1, 1},
    {"RSA_WITH_RC4_128_SHA", {0x00, 0x00, 0x05}, 2, 2, 1},
    {"RSA_WITH_DES_CBC_SHA", {0x00, 0x00, 0x09}, 6, 2, 1},
    {"RSA_WITH_3DES_EDE_CBC_SHA", {0x00, 0x00, 0x0A}, 7, 2, 1},
    {"RSA_WITH_AES_128_CBC_SHA", {0x00, 0x00, 0x2F}, 8, 2, 1},
    {"RSA_WITH_AES_256_CBC_SHA", {0x00, 0x00, 0x35}, 9, 2, 1},
};

// Export rows take less from the key block than the cipher needs: RC4 in row 1 takes 5 bytes and
// is keyed with 16.
const SslCipher kSslCiphers[10] = {
    {3, Crypt_StreamSpec(CRYPT_STREAM_NONE), 0, 0, 0, 1},
    {3, Crypt_StreamSpec(CRYPT_STREAM_RC4), 5, 16, 0, 1},
    {1, Crypt_StreamSpec(CRYPT_STREAM_RC4), 16, 16, 0, 1},
    {2, Crypt_CbcSpec(CRYPT_BLOCK_RC2), 5, 16, 8, 8},
    {0, Crypt_CbcSpec(CRYPT_BLOCK_RC2), 16, 16, 8, 8},
    {2, Crypt_CbcSpec(CRYPT_BLOCK_DES), 5, 8, 8, 8},
    {0, Crypt_CbcSpec(CRYPT_BLOCK_DES), 8, 8, 8, 8},
    {0, Crypt_CbcSpec(CRYPT_BLOCK_DES3), 24, 24, 8, 8},
    {0, Crypt_CbcSpec(CRYPT_BLOCK_AES), 16, 16, 16, 16},
    {0, Crypt_CbcSpec(CRYPT_BLOCK_AES), 32, 32, 16, 16},
};

const SslMac kSslMacs[3] = {
    {CRYPT_DIGEST_NONE, 0, 0},
    {CRYPT_DIGEST_MD5, 16, 48},
    {CRYPT_DIGEST_SHA1, 20, 40},
};

namespace {

bool ValidRow(int32_t suite) {
  return suite >= 0 && suite < SSL_SUITE_COUNT;
}

bool IsV2Row(int32_t row) {
  return row >= 1 && row <= 6;
}

bool IsV3Row(int32_t row) {
  return row >= 7 && row < SSL_SUITE_COUNT;
}

}  // namespace

// An invalid row falls back to row 0, so the pointer is never null.
const SslCipher* Ssl_SuiteCipher(int32_t suite) {
  return &kSslCiphers[kSslSuites[ValidRow(suite) ? suite : 0].cipher];
}

const SslMac* Ssl_SuiteMac(int32_t suite) {
  return &kSslMacs[kSslSuites[ValidRow(suite) ? suite : 0].mac];
}

int Ssl_SuiteIsExport(int32_t suite) {
  // Cipher row 0 carries the export flag as well; suite > 0 keeps the null suite from counting as
  // export.
  return suite > 0 && (Ssl_SuiteCipher(suite)->flags & SSL_CIPHER_EXPORT) ? 1 : 0;
}

int32_t Ssl_WriteSpecsV2(const SslSuiteConfig* config, uint8_t* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < config->v2_count && i < SSL_V2_SLOTS; i++) {
    if (!IsV2Row(config->v2[i])) continue;
    if (out)
      for (int b = 0; b < 3; b++) out[n + b] = kSslSuites[config->v2[i]].code[b];
    // Advances with a null out too, so a measuring call and a writing call agree. Rows outside the
    // SSL 2.0 range are skipped and take no space.
    n += 3;
  }
  return n;
}

int32_t Ssl_WriteSuites(const SslSuiteConfig* config, int two_byte, uint8_t* out) {
  const int32_t width = two_byte ? 2 : 3;
  int32_t n = 0;
  for (int32_t i = 0; i < config->v3_count && i < SSL_V3_SLOTS; i++) {
    if (!IsV3Row(config->v3[i])) continue;
    // The index takes the last width bytes of the code: row 16 gives 00 2F with width 2 and 00 00
    // 2F with width 3.
    if (out)
      for (int b = 0; b < width; b++) out[n + b] = kSslSuites[config->v3[i]].code[3 - width + b];
    n += width;
  }
  return n;
}

int32_t Ssl_FindSpecV2(const SslSuiteConfig* config, const uint8_t* code) {
  for (int32_t i = 0; i < config->v2_count && i < SSL_V2_SLOTS; i++) {
    const int32_t row = config->v2[i];
    if (IsV2Row(row) && kSslSuites[row].code[0] == code[0] && kSslSuites[row].code[1] == code[1] &&
        kSslSuites[row].code[2] == code[2])
      return row;
  }
  return -1;
}

int32_t Ssl_FindSuite(const SslSuiteConfig* config, const uint8_t* code) {
  for (int32_t i = 0; i < config->v3_count && i < SSL_V3_SLOTS; i++) {
    const int32_t row = config->v3[i];
    // Only the last two code bytes are compared; the first is 00 in each of rows 7 to 17.
    if (IsV3Row(row) && kSslSuites[row].code[1] == code[0] && kSslSuites[row].code[2] == code[1])
      return row;
  }
  return -1;
}

uint32_t Ssl_PadLength(int32_t cipher, uint32_t length) {
  if (cipher < 0 || cipher > 9) return 0;
  const uint32_t block = kSslCiphers[cipher].block;
  // The outer modulo turns a full block into none: for block 8, length 21 gives 3 and length 24
  // gives 0, not 8.
  return block <= 1 ? 0 : (block - length % block) % block;
}

int Ssl_SuiteConfigValid(const SslSuiteConfig* config) {
  // The counts come first because the loops below use them as array bounds without a slot limit.
  if (config->v2_count < 0 || config->v2_count > SSL_V2_SLOTS || config->v3_count < 0 ||
      config->v3_count > SSL_V3_SLOTS)
    return 0;
  for (int32_t i = 0; i < config->v2_count; i++) {
    if (!IsV2Row(config->v2[i])) return 0;
    // Comparing with the earlier slots only is enough to meet every pair once.
    for (int32_t j = 0; j < i; j++)
      if (config->v2[j] == config->v2[i]) return 0;
  }
  for (int32_t i = 0; i < config->v3_count; i++) {
    if (!IsV3Row(config->v3[i])) return 0;
    for (int32_t j = 0; j < i; j++)
      if (config->v3[j] == config->v3[i]) return 0;
  }
  return 1;
}
