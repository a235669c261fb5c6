// The data files' cipher, its key material and the web-data callbacks.
#include "shell/storage_cipher.h"

#include <cstring>
#include <new>

#include "base/mem.h"
#include "crypto/cipher.h"
#include "crypto/digest.h"
#include "crypto/random.h"
#include "device/device.h"
#include "net/http_codec.h"
#include "shell/preferences.h"

namespace {

constexpr uint32_t kCipherBlock = 8;
constexpr uint32_t kIvUsed = 8;  // the chain starts from the IV's first 8 bytes
constexpr int kDigestRounds = 5;
constexpr char16_t kSection[] = u"BrowserPref";
constexpr char16_t kInstallTextEntry[] = u"StorageInstallText";

// The UTF-8 bytes of a text into a zero-filled buffer, cut at its size.
void FillFrom(const std::u16string& text, uint8_t* out, size_t size) {
  std::memset(out, 0, size);
  const std::string bytes = Dev_Utf16ToUtf8(text);
  std::memcpy(out, bytes.data(), bytes.size() < size ? bytes.size() : size);
}

}  // namespace

// Looks in the loaded preferences, then in the profile, and only then makes a new text from random
// bytes. Empty when there is no preference store or the random source fails; nothing is stored
// then, so a later call tries again.
std::string Shell_StorageInstallText() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  if (!prefs) return {};
  CString text = prefs->v.StorageInstallText;
  // Read again before making one: the store may not have been loaded yet,
  // and a text made over a kept one would lock every file away.
  if (text.IsEmpty() && prefs->app)
    text = prefs->app->GetProfileString(kSection, kInstallTextEntry, u"");
  if (text.IsEmpty()) {
    uint8_t random[kStorageInstallRandomBytes];
    if (!Crypt_SecureRandom(random, sizeof random)) return {};
    // Base64 turns three bytes into four characters, so 30 bytes need 40 and the terminator. The
    // formula leaves no room for padding, so the byte count should stay a multiple of three.
    char encoded[kStorageInstallRandomBytes * 4 / 3 + 1] = {};
    Http_Base64Encode(encoded, random, kStorageInstallRandomBytes, nullptr, 0, nullptr);
    std::memset(random, 0, sizeof random);
    text = CString(Dev_Utf8ToUtf16(encoded));
    // On disk at once: files enciphered with it before a crash must open
    // in the next run.
    if (prefs->app) {
      prefs->app->WriteProfileString(kSection, kInstallTextEntry, text);
      prefs->FlushProfile();
    }
  }
  prefs->v.StorageInstallText = text;
  return Dev_Utf16ToUtf8(text.Str());
}

// On success the caller owns both buffers and returns them through Shell_FreeStorageKey; on
// failure both pointers are null and both lengths 0.
int Shell_BuildStorageKey(uint8_t** key, int32_t* key_length, uint8_t** iv, int32_t* iv_length) {
  *key = *iv = nullptr;
  *key_length = *iv_length = 0;
  const std::string text = Shell_StorageInstallText();
  auto* k = static_cast<uint8_t*>(Mem_Alloc(kStorageKeyBytes));
  auto* v = static_cast<uint8_t*>(Mem_Alloc(kStorageIvBytes));
  if (!k || !v) {
    Mem_Free(k);
    Mem_Free(v);
    return 0;
  }
  // An empty preference (a store not loaded yet) is the built-in value.
  CPreferencesStore* prefs = Shell_GetPreferences();
  const bool key_set = prefs && !prefs->v.StorageKey.IsEmpty();
  const bool iv_set = prefs && !prefs->v.StorageIV.IsEmpty();
  FillFrom(key_set ? prefs->v.StorageKey.Str() : kDefaultStorageKey, k, kStorageKeyBytes);
  FillFrom(iv_set ? prefs->v.StorageIV.Str() : kDefaultStorageIV, v, kStorageIvBytes);
  const size_t n = text.size();
  // The install text replaces the front of the key, and bytes beyond its end keep the preference
  // or built-in value. Text longer than the key runs on into the IV, and what exceeds both is
  // dropped.
  std::memcpy(k, text.data(), n < size_t(kStorageKeyBytes) ? n : size_t(kStorageKeyBytes));
  if (n > size_t(kStorageKeyBytes)) {
    const size_t more = (n < size_t(kStorageKeyBytes + kStorageIvBytes) ? n
                                                                        : size_t(kStorageKeyBytes +
                                                                                 kStorageIvBytes)) -
                        kStorageKeyBytes;
    std::memcpy(v, text.data() + kStorageKeyBytes, more);
  }
  *key = k;
  *iv = v;
  *key_length = kStorageKeyBytes;
  *iv_length = kStorageIvBytes;
  return 1;
}

// Clears the fixed sizes before freeing, so it takes only buffers made by Shell_BuildStorageKey;
// either may be null.
void Shell_FreeStorageKey(uint8_t* key, uint8_t* iv) {
  if (key) std::memset(key, 0, kStorageKeyBytes);
  if (iv) std::memset(iv, 0, kStorageIvBytes);
  Mem_Free(key);
  Mem_Free(iv);
}

BlockModeCipher* Shell_OpenCertCipher(int direction) {
  auto* cipher = static_cast<BlockModeCipher*>(Mem_AllocZeroed(sizeof(BlockModeCipher)));
  uint8_t *key = nullptr, *iv = nullptr;
  int32_t key_length = 0, iv_length = 0;
  // The key is not built when the allocation failed, and a failed build leaves nothing to free, so
  // only the cipher is released here.
  if (!cipher || !Shell_BuildStorageKey(&key, &key_length, &iv, &iv_length)) {
    Mem_Free(cipher);
    return nullptr;
  }
  const CipherSpec spec = {Crypt_CbcSpec(CRYPT_BLOCK_DES3), direction ? 1u : 0u, key,
                           uint32_t(key_length), iv, kIvUsed};
  const int made = Crypt_InitBlockModeCipher(cipher, &spec);
  // Released before the result is tested, so both outcomes clear the key. The cipher must not need
  // these buffers after its initialisation.
  Shell_FreeStorageKey(key, iv);
  if (!made) {
    std::memset(cipher, 0, sizeof *cipher);
    Mem_Free(cipher);
    return nullptr;
  }
  return cipher;
}

void Shell_CloseCertCipher(BlockModeCipher* cipher) {
  if (!cipher) return;
  Crypt_BlockModeFinal(cipher);
  // Has to run before the memset, which wipes the clear pointer too.
  if (cipher->clear) cipher->clear(cipher);
  std::memset(cipher, 0, sizeof *cipher);
  Mem_Free(cipher);
}

// With a null output it only answers the size needed, which is length rounded up to whole blocks:
// 13 gives 16, and 16 stays 16. Zero means failure, but also an empty input.
int32_t Shell_StorageCipher(const uint8_t* input, int32_t length, int direction, uint8_t* output) {
  // The upper limit keeps the rounded size within int32_t.
  if (length < 0 || length > INT32_MAX - int32_t(kCipherBlock)) return 0;
  const int32_t blocks = int32_t((uint32_t(length) + kCipherBlock - 1) / kCipherBlock * kCipherBlock);
  if (!output) return blocks;
  BlockModeCipher* cipher = Shell_OpenCertCipher(direction);
  if (!cipher) return 0;
  uint32_t written = Crypt_BlockModeUpdate(cipher, input, uint32_t(length), output);
  const uint8_t zeros[kCipherBlock] = {};
  // Fills the last block with zeros, three of them for a length of 13. The output does not record
  // how many were added, so the caller has to keep the true length.
  written += Crypt_BlockModeUpdate(cipher, zeros, uint32_t(blocks - length), output + written);
  Shell_CloseCertCipher(cipher);
  return int32_t(written);
}

// Feeds the constant and the data five times into one running MD5 rather than digesting a digest.
// Null or empty data leaves just the constant; a null out answers the size.
int32_t Shell_StorageDigest(const uint8_t* data, int32_t length, uint8_t* out) {
  if (!out) return kStorageDigestBytes;
  DigestContext context;
  if (!Crypt_InitDigest(&context.algorithm, CRYPT_DIGEST_MD5)) return 0;
  Crypt_DigestInit(&context);
  for (int round = 0; round < kDigestRounds; ++round) {
    Crypt_DigestUpdate(&context, kStorageDigestConstant, sizeof kStorageDigestConstant - 1);
    if (data && length > 0) Crypt_DigestUpdate(&context, data, uint32_t(length));
  }
  Crypt_DigestFinal(&context, out);
  return kStorageDigestBytes;
}

// Copies the value unchanged; a null out answers the length needed.
int32_t Shell_StorageEncodeValue(const uint8_t* value, int32_t length, const uint8_t*, int32_t,
                                 uint8_t* out) {
  if (length < 0) return 0;
  if (out && length > 0) std::memcpy(out, value, size_t(length));
  return length;
}

// The counterpart of Shell_StorageEncodeValue: the bytes are taken as they are, and a negative
// length counts as empty.
StrBuf Shell_StorageDecodeValue(const uint8_t* bytes, int32_t length, const uint8_t*, int32_t) {
  return Str_BufFromBytes(reinterpret_cast<const char*>(bytes), length < 0 ? 0 : length);
}
