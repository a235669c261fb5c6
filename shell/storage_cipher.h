// The protection of the engine's data files that can hold personal data
// (passwords, saved web data, cookies, user certificates): one symmetric
// cipher over a whole file, the key material it is built from, and the
// digest and value callbacks of the web-data store.
//
// The cipher is triple DES with three keys in CBC mode, a fresh chain per
// call, over the data extended with zero bytes to a multiple of 8 (nothing
// marks the end: every reader finds the end of its data by its own
// structure). Its key material is built for every call and wiped after it:
// 32 key bytes (DES keys from bytes 0-7, 8-15, 16-23) and 16 IV bytes (the
// chain starts from the first 8), first the preferences StorageKey and
// StorageIV, then overwritten by the installation text: its first 32 bytes
// over the key, the next 16 over the IV.
//
// The installation text is the preference StorageInstallText: made once
// from the kernel's random generator when it is empty and written to the
// profile and flushed to disk at once, so two installations never share a
// key and a file enciphered before a crash opens in the next run. Without a
// preferences store (or a random generator) the text is empty and the
// preferences' built-in values alone make the key.
//
// Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/strings.h"

struct BlockModeCipher;

enum : int32_t {
  kStorageKeyBytes = 32,
  kStorageIvBytes = 16,
  kStorageDigestBytes = 16,
  kStorageInstallRandomBytes = 36,  // their Base64 text is 48 bytes: key and IV
};

// The digest's constant: stored digests need it unchanged.
inline constexpr char kStorageDigestConstant[9] = "Lk33dgst";

// The installation text as UTF-8 (made and kept when missing); empty
// without a preferences store.
std::string Shell_StorageInstallText();

// Fresh key material (the caller wipes and frees it with
// Shell_FreeStorageKey): 1, or 0 with all four outputs 0 when memory ran
// out.
int Shell_BuildStorageKey(uint8_t** key, int32_t* key_length, uint8_t** iv, int32_t* iv_length);
void Shell_FreeStorageKey(uint8_t* key, uint8_t* iv);

// Output null: the block length (length rounded up to a multiple of 8).
// Else enciphers (direction 1) or deciphers (0) and answers the bytes
// written, the block length; 0 when the key material or the cipher could
// not be made (nothing is written then) or the length is negative.
int32_t Shell_StorageCipher(const uint8_t* input, int32_t length, int direction, uint8_t* output);

// One chain over several blocks (the certificate file): open, run
// Crypt_BlockModeUpdate over whole blocks, close (wipes and frees). Null
// when it cannot be made.
BlockModeCipher* Shell_OpenCertCipher(int direction);
void Shell_CloseCertCipher(BlockModeCipher* cipher);

// The web-data store's callbacks: a 16-byte digest (MD5 over five rounds
// of an 8-byte constant and the data; out may be null), values copied
// unchanged (the key text is not used), and a new buffer with the bytes.
int32_t Shell_StorageDigest(const uint8_t* data, int32_t length, uint8_t* out);
int32_t Shell_StorageEncodeValue(const uint8_t* value, int32_t length, const uint8_t* key,
                                 int32_t key_length, uint8_t* out);
StrBuf Shell_StorageDecodeValue(const uint8_t* bytes, int32_t length, const uint8_t* key,
                                int32_t key_length);
