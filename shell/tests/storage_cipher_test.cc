// The data files' cipher and digest: block lengths, round trips under one
// installation text and not another, which key bytes the text reaches,
// the installation text made once and kept, and agreement with openssl
// enc (the cipher) and python3's hashlib (the digest).
#include "shell/storage_cipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/mem.h"
#include "net/tests/python_files.h"
#include "shell/browser_app.h"
#include "shell/preferences.h"
#include "shell/tests/fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The first call passes no output buffer and only asks for the length; the second one writes. The
// byte 0xEE past the end must survive, which shows that the cipher writes no further than the
// length it reported. That extra byte also keeps the buffer non-empty when the length is 0, so the
// second call still gets a real pointer.
Bytes Cipher(const Bytes& in, int direction) {
  const int32_t size = Shell_StorageCipher(in.data(), int32_t(in.size()), direction, nullptr);
  Bytes out(size_t(size) + 1, 0xEE);  // one guard byte
  EXPECT_EQ(Shell_StorageCipher(in.data(), int32_t(in.size()), direction, out.data()), size);
  EXPECT_EQ(out.back(), 0xEE);
  out.pop_back();
  return out;
}

// Two lowercase digits per byte, high half first (0x4C gives "4c"), the form that openssl's -K and
// -iv take and hexdigest() prints.
std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

struct KeyBytes {
  Bytes key, iv;
};
// Copies both buffers into vectors before Shell_FreeStorageKey releases them, so the result stays
// valid across later calls under other texts.
KeyBytes Key() {
  uint8_t *key = nullptr, *iv = nullptr;
  int32_t key_length = 0, iv_length = 0;
  EXPECT_EQ(Shell_BuildStorageKey(&key, &key_length, &iv, &iv_length), 1);
  EXPECT_EQ(key_length, 32);
  EXPECT_EQ(iv_length, 16);
  KeyBytes out{Bytes(key, key + key_length), Bytes(iv, iv + iv_length)};
  Shell_FreeStorageKey(key, iv);
  return out;
}

class StorageCipher : public ShellTest {
 protected:
  // The application object is built after the base fixture and destroyed before it. Its name and
  // registry key are set here because the installation text test goes through the profile.
  void SetUp() override {
    ShellTest::SetUp();
    app_ = std::make_unique<CBrowserApp>();
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
  }
  void TearDown() override {
    app_.reset();
    ShellTest::TearDown();
  }
  // Changes only the value in memory; the profile keeps whatever it held.
  void UseText(const std::u16string& text) { app_->m_prefs.v.StorageInstallText = text.c_str(); }

  std::unique_ptr<CBrowserApp> app_;
};

TEST_F(StorageCipher, BlockLengths) {
  // Lengths round up to whole blocks of 8: 13 gives 16 and 17 gives 24, while 16 stays 16 because
  // a full block gets no extra padding block. A negative length gives 0.
  const struct {
    int32_t length, block;
  } cases[] = {{0, 0}, {1, 8}, {13, 16}, {16, 16}, {17, 24}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Shell_StorageCipher(nullptr, c.length, 1, nullptr), c.block);
    // The length -1 stops at the query above; as a size_t it would ask for an enormous vector.
    if (c.length >= 0) {
      EXPECT_EQ(Cipher(Bytes(size_t(c.length), 'x'), 1).size(), size_t(c.block));
    }
  }
}

TEST_F(StorageCipher, RoundTripOnlyUnderTheSameInstallationText) {
  // 24 bytes are three whole blocks, so the text comes back without padding and can be compared
  // directly.
  Bytes plain(24);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 37 + 1);
  UseText(u"one installation");
  const Bytes sealed = Cipher(plain, 1);
  EXPECT_NE(sealed, plain);
  EXPECT_EQ(Cipher(sealed, 0), plain);
  UseText(u"another installation");
  EXPECT_NE(Cipher(sealed, 0), plain);
  // 13 bytes come back with three zero bytes after them.
  UseText(u"one installation");
  // The sealed form does not record the length: 13 bytes fill a 16-byte block and all 16 come
  // back, so a caller has to know where its data ends.
  Bytes thirteen(plain.begin(), plain.begin() + 13);
  Bytes padded = thirteen;
  padded.resize(16, 0);
  EXPECT_EQ(Cipher(Cipher(thirteen, 1), 0), padded);
}

TEST_F(StorageCipher, TextReachesKeyThenIv) {
  UseText(u"x");  // a one-byte text
  const KeyBytes one = Key();
  // The change from 'b' to 'c' comes exactly at byte 48, so any byte used from beyond the limit
  // would show up as a 'c'.
  const std::u16string forty(40, u'a'), sixty = std::u16string(48, u'b') + std::u16string(12, u'c');
  // The text fills the 32 key bytes first and then the 16 IV bytes: 40 bytes give 32 and 8, and 60
  // bytes give 32 and 16 with 12 left over.
  const struct {
    std::u16string text;
    size_t key_bytes;  // key bytes the text sets from the start
    size_t iv_bytes;   // IV bytes the text sets from the start
  } cases[] = {{u"abc", 3, 0}, {std::u16string(32, u'k'), 32, 0}, {forty, 32, 8}, {sixty, 32, 16}};
  const KeyBytes builtin = [] {
    Shell_SetPreferences(nullptr);  // no store: the built-in values alone
    KeyBytes k = Key();
    return k;
  }();
  // Has to follow the lambda above, which left no store installed; UseText writes to this store
  // and would otherwise have no effect on the key.
  Shell_SetPreferences(&app_->m_prefs);
  EXPECT_EQ(Bytes(builtin.key.begin(), builtin.key.begin() + 1), Bytes(1, 'L'));
  EXPECT_EQ(one.key[0], 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    UseText(c.text);
    const KeyBytes k = Key();
    // Narrowing each unit to a char gives UTF-8 only because these texts are plain ASCII.
    const std::string utf8(c.text.begin(), c.text.end());
    EXPECT_EQ(Bytes(k.key.begin(), k.key.begin() + long(c.key_bytes)),
              Bytes(utf8.begin(), utf8.begin() + long(c.key_bytes)));
    // A short text replaces bytes rather than the whole key: after "abc", key bytes 3 to 31 are
    // still the built-in ones.
    EXPECT_EQ(Bytes(k.key.begin() + long(c.key_bytes), k.key.end()),
              Bytes(builtin.key.begin() + long(c.key_bytes), builtin.key.end()));
    EXPECT_EQ(Bytes(k.iv.begin(), k.iv.begin() + long(c.iv_bytes)),
              Bytes(utf8.begin() + 32, utf8.begin() + 32 + long(c.iv_bytes)));
    EXPECT_EQ(Bytes(k.iv.begin() + long(c.iv_bytes), k.iv.end()),
              Bytes(builtin.iv.begin() + long(c.iv_bytes), builtin.iv.end()));
  }
  // Text beyond 48 bytes is not used.
  UseText(sixty);
  const KeyBytes long_text = Key();
  UseText(sixty.substr(0, 48));
  const KeyBytes cut = Key();
  EXPECT_EQ(long_text.key, cut.key);
  EXPECT_EQ(long_text.iv, cut.iv);
}

TEST_F(StorageCipher, InstallationTextIsMadeOnceAndKept) {
  const std::string made = Shell_StorageInstallText();
  // 48 characters are just enough for the 32 key bytes and the 16 IV bytes.
  EXPECT_EQ(made.size(), 48u);
  EXPECT_EQ(Shell_StorageInstallText(), made);
  // Kept in the profile at once: a store that was never loaded finds it.
  auto other = std::make_unique<CPreferencesStore>(app_.get());
  Shell_SetPreferences(other.get());
  EXPECT_EQ(Shell_StorageInstallText(), made);
  // The lasting store is put back before the other one is destroyed, so the shell is not left
  // pointing at a freed object.
  Shell_SetPreferences(&app_->m_prefs);
  other.reset();
  // Another installation (an empty profile) makes another text.
  app_->m_prefs.v.StorageInstallText = u"";
  // Both copies have to be emptied, the one in memory and the one in the profile, or the earlier
  // text would be found again.
  app_->WriteProfileString(u"BrowserPref", u"StorageInstallText", u"");
  EXPECT_NE(Shell_StorageInstallText(), made);
}

TEST_F(StorageCipher, AgreesWithOpensslEnc) {
  UseText(u"The quick brown fox jumps over the lazy dog!");  // 44 bytes: key and IV
  const KeyBytes k = Key();
  // Triple DES takes a 24-byte key and an 8-byte IV, so only the front of the 32 and 16 built
  // bytes goes to openssl. The IV used is therefore text bytes 32 to 39.
  const std::string key_hex = Hex(k.key.data(), 24), iv_hex = Hex(k.iv.data(), 8);
  const std::string text = "QZ3COOKIEa.example\t/\t1\t01 Jan 2027 00:00:00 GMT\tn\tv\n";
  const Bytes plain(text.begin(), text.end());
  const Bytes sealed = Cipher(plain, 1);
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  const std::string in = files.Write("sealed.bin", std::string(sealed.begin(), sealed.end()));
  const std::string out = files.folder() + "/plain.bin";
  // The padding is zeros, not the kind openssl expects, so -nopad is needed to have every
  // decrypted byte written out unchecked.
  const std::string command = "openssl enc -d -des-ede3-cbc -nopad -K " + key_hex + " -iv " +
                              iv_hex + " -in " + in + " -out " + out;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string want = text;
  // The 52 bytes of text were sealed as 56, so four zero bytes follow it in the decrypted file.
  want.resize(sealed.size(), '\0');
  EXPECT_EQ(files.Read("plain.bin"), want);
}

TEST_F(StorageCipher, DigestIsStableSaltedAndMatchesHashlib) {
  const std::string data = "WebDataKey text";
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  EXPECT_EQ(Shell_StorageDigest(bytes, int32_t(data.size()), nullptr), 16);
  uint8_t first[16], second[16];
  EXPECT_EQ(Shell_StorageDigest(bytes, int32_t(data.size()), first), 16);
  EXPECT_EQ(Shell_StorageDigest(bytes, int32_t(data.size()), second), 16);
  EXPECT_EQ(Hex(first, 16), Hex(second, 16));
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  bool ok = false;
  // The first line printed is the plain MD5 of the data, the second the MD5 of constant and data
  // joined and repeated five times.
  const std::string script =
      "import hashlib, sys\n"
      "c, d = sys.argv[1].encode(), sys.argv[2].encode()\n"
      "print(hashlib.md5(d).hexdigest())\n"
      "print(hashlib.md5((c + d) * 5).hexdigest())\n";
  const std::string printed =
      files.Run(script, std::string(kStorageDigestConstant) + " '" + data + "'", &ok);
  ASSERT_TRUE(ok) << printed;
  // Each digest is 32 digits, so the newline is at index 32 and the second digest starts at 33.
  const std::string plain_md5 = printed.substr(0, 32), rounds = printed.substr(33, 32);
  EXPECT_NE(Hex(first, 16), plain_md5);
  EXPECT_EQ(Hex(first, 16), rounds);
}

TEST_F(StorageCipher, ValuesPassUnchanged) {
  const std::string value = "typed value";
  const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
  for (const char* key : {"", "one key", "another key"}) {
    SCOPED_TRACE(key);
    const auto* k = reinterpret_cast<const uint8_t*>(key);
    const int32_t n = int32_t(value.size());
    EXPECT_EQ(Shell_StorageEncodeValue(bytes, n, k, int32_t(strlen(key)), nullptr), n);
    // Filled with '?' so that a byte the encoder fails to write shows in the comparison.
    std::string out(value.size(), '?');
    EXPECT_EQ(Shell_StorageEncodeValue(bytes, n, k, int32_t(strlen(key)),
                                       reinterpret_cast<uint8_t*>(out.data())),
              n);
    EXPECT_EQ(out, value);
    // Decoding returns a new buffer that the caller has to free.
    StrBuf decoded = Shell_StorageDecodeValue(bytes, n, k, int32_t(strlen(key)));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(*decoded), size_t(Str_BufLength(decoded))),
              value);
    Mem_FreeBuffer(decoded);
  }
}

}  // namespace
