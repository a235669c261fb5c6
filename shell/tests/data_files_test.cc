// The engine's data files: the visited-link file (missing reads nothing, a
// write that cannot make the file says so, a write replaces the file whole
// and leaves no backup behind, what was written reads back), a failed
// write that keeps the previous file byte for byte, and the enciphered
// password, cookie, web-data and certificate files with the engine's
// stores behind them.
#include "shell/data_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/mem.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/cipher.h"
#include "crypto/root_certs.h"
#include "device/files.h"
#include "engine/cert_lists.h"
#include "engine/data_stores.h"
#include "engine/instance.h"
#include "net/http_handler.h"
#include "net/password_db.h"
#include "offline/webdata/webdata.h"
#include "shell/browser_app.h"
#include "shell/dialogs/common/platform.h"
#include "shell/storage_cipher.h"
#include "shell/tests/fixture.h"

namespace {

// Runs on the bare ShellTest fixture with neither an application object nor an engine, so the test
// passes null for both and has to make the install folder itself.
class VisitedFile : public ShellTest {};

// The install folder's file names as device paths.
std::u16string InstallPath(const char16_t* name) {
  // No separator is put between folder and name, so the two must already hold one between them.
  const CString folder = Shell_GetInstallDir();
  return std::u16string(static_cast<const char16_t*>(folder)) + name;
}

// Makes the install folder, each level in turn.
void MakeInstallFolder() {
  const CString install = Shell_GetInstallDir();
  const std::u16string folder = static_cast<const char16_t*>(install);
  // The search starts at index 1 so that a leading backslash does not count as an empty first
  // level. For \A\B it finds index 2 and makes \A, then finds nothing; substr(0, npos) is the
  // whole path, so \A\B is made before the loop ends.
  for (size_t at = folder.find(u'\\', 1); ; at = folder.find(u'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str());  // may be there already
    if (at == std::u16string::npos) break;
  }
}

TEST_F(VisitedFile, WritesThroughABackupThatDoesNotStay) {
  // Filled beforehand so that the check for an empty vector proves the failed read cleared it.
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(Shell_ReadVisitedFile(nullptr, &bytes), 0);  // no file yet
  EXPECT_TRUE(bytes.empty());
  // No install folder: the file cannot be made.
  ASSERT_EQ(GetFileAttributesW(Shell_GetInstallDir()), INVALID_FILE_ATTRIBUTES);
  const uint8_t one[1] = {1};
  EXPECT_EQ(Shell_WriteVisitedFile(nullptr, one, 1), 0);
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().text, kShellCannotSaveFileText);
  EXPECT_EQ(Drv_Prompts().back().caption, kShellFileWriteErrorCaption);
  MakeInstallFolder();
  // The long text comes first: a write that only overwrote the start of the file would leave 4993
  // old bytes behind the 7 of the second text.
  const std::string contents[] = {std::string(5000, 'a'), "shorter"};
  for (const std::string& text : contents) {
    ASSERT_EQ(Shell_WriteVisitedFile(nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                                     int32_t(text.size())),
              1);
    EXPECT_EQ(ReadDeviceFile(InstallPath(kShellVisitedFile).c_str()), text);
    EXPECT_TRUE(ReadDeviceFile(InstallPath(kShellVisitedBackup).c_str()).empty());
    ASSERT_EQ(Shell_ReadVisitedFile(nullptr, &bytes), 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
  }
  // Without an engine nothing is loaded or saved.
  EXPECT_EQ(Shell_LoadVisitedLinks(nullptr), 0);
  EXPECT_EQ(Shell_SaveVisitedLinks(nullptr), 0);
}

// ---- The enciphered files with an engine behind them ----

class DataFiles : public ShellTest {
 protected:
  // The application object with its StorageInstallText is in place before the engine starts. The
  // enciphered files depend on that text: the tests change it to play another installation, and
  // files written before then no longer load.
  void SetUp() override {
    ShellTest::SetUp();
    Eng_InitLibrary();
    app_ = std::make_unique<CBrowserApp>();
    app_->m_strAppName = kShellProfileName;
    app_->SetRegistryKey(kShellMaker);
    app_->m_prefs.v.StorageInstallText = u"this installation's own text, 48 bytes long....";
    engine_ = std::make_unique<EngineInstance>();
    ASSERT_EQ(Eng_InitInstance(engine_.get()), 1);
    MakeInstallFolder();
  }
  // Undoes SetUp in reverse: the instance is terminated while its object and the application still
  // exist, and the library goes last.
  void TearDown() override {
    Eng_TermInstance(engine_.get());
    engine_.reset();
    app_.reset();
    Eng_TermLibrary();
    ShellTest::TearDown();
  }
  static std::string File(const char16_t* name) { return ReadDeviceFile(InstallPath(name).c_str()); }
  // The ASSERT leaves only this helper, so after a failed write the calling test is marked as
  // failed but runs on.
  static void PutFile(const char16_t* name, const std::string& bytes) {
    ASSERT_EQ(Shell_WriteInstallFile(name, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     int32_t(bytes.size())),
              1);
  }
  // Passing 0 selects deciphering. The output is as long as the input, so the zero bytes that
  // filled the last block are still at the end, and callers compare a prefix or count the padding
  // in.
  static std::string Deciphered(const std::string& sealed) {
    std::string plain(sealed.size(), '\0');
    Shell_StorageCipher(reinterpret_cast<const uint8_t*>(sealed.data()), int32_t(sealed.size()), 0,
                        reinterpret_cast<uint8_t*>(plain.data()));
    return plain;
  }
  // Points into engine_, so the result is good only while that instance lives.
  HttpLibrary* Library() { return &engine_->http_handler.library; }
  // Puts a Basic log-in for port 80 straight into the engine's credentials, so the password tests
  // need no HTTP exchange.
  void AddLogin(const char* host, const char* user, const char* password) {
    Auth_AddCredentials(&Library()->credentials, AUTH_SERVER, AUTH_BASIC, host,
                        int32_t(strlen(host)), 80, user, password, "/", 1, "realm", "", 1, 1);
  }

  std::unique_ptr<CBrowserApp> app_;
  std::unique_ptr<EngineInstance> engine_;
};

TEST_F(DataFiles, FailedWritesKeepThePreviousFileAndSaySo) {
  const struct {
    const char16_t* file;
    // Both writers share this signature, so one sequence of steps serves the two files and only
    // the expected message differs.
    int (*write)(CBrowserCore*, const uint8_t*, int32_t);
    const char16_t* message;
  } cases[] = {{kShellVisitedFile, Shell_WriteVisitedFile, kShellCannotSaveFileText},
               {kShellCookieFile, Shell_WriteCookieFile, kShellCannotSaveCookieText}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.file));
    // The length 17 is given because the text holds a zero byte (8 + 1 + 8), where a plain C
    // string would end. The comparison later shows that bytes after a zero survive too.
    const std::string old = std::string("previous\0contents", 17) + std::string(3000, 'p');
    ASSERT_EQ(c.write(nullptr, reinterpret_cast<const uint8_t*>(old.data()), int32_t(old.size())),
              1);
    // A folder where the temporary would go: the new content cannot be
    // written.
    const std::u16string temporary = InstallPath(c.file) + kShellTemporarySuffix;
    ASSERT_TRUE(CreateDirectoryW(temporary.c_str()));
    // Counted just before the failing write, so that exactly one new prompt can be demanded
    // whatever earlier cases showed.
    const size_t prompts = Drv_Prompts().size();
    const std::string next = "next";
    EXPECT_EQ(c.write(nullptr, reinterpret_cast<const uint8_t*>(next.data()), 4), 0);
    EXPECT_EQ(File(c.file), old);
    ASSERT_EQ(Drv_Prompts().size(), prompts + 1);
    EXPECT_EQ(Drv_Prompts().back().text, c.message);
    EXPECT_EQ(Drv_Prompts().back().caption, kShellFileWriteErrorCaption);
    // With the obstacle gone the same call must succeed, which shows that the failure left nothing
    // behind that blocks later writes.
    RemoveDirectoryW(temporary.c_str());
    EXPECT_EQ(c.write(nullptr, reinterpret_cast<const uint8_t*>(next.data()), 4), 1);
    EXPECT_EQ(File(c.file), next);
  }
}

TEST_F(DataFiles, PasswordFile) {
  // No kept log-in: an empty file.
  PutFile(kShellPasswordFile, "old");
  EXPECT_EQ(Shell_SavePasswordStore(engine_.get()), 1);
  EXPECT_EQ(File(kShellPasswordFile), "");
  // A kept log-in: enciphered whole; its plain form is the blob.
  AddLogin("h.example", "user", "pass");
  EXPECT_EQ(Shell_SavePasswordStore(engine_.get()), 1);
  const std::string sealed = File(kShellPasswordFile);
  // The cipher works on blocks of 8 bytes, so the sealed size is always a multiple of 8.
  EXPECT_EQ(sealed.size() % 8, 0u);
  EXPECT_NE(sealed.substr(0, 8), "QZ30PWDB");
  EXPECT_EQ(Deciphered(sealed).substr(0, 8), "QZ30PWDB");
  // Empties the credentials, so that the one host counted after the load comes from the file and
  // not from AddLogin.
  Auth_RemoveHosts(&Library()->credentials, nullptr, 0, -1, AUTH_BOTH_TARGETS);
  EXPECT_EQ(Shell_LoadPasswordStore(engine_.get()), 1);
  EXPECT_EQ(Library()->credentials.host_count, 1);
  // A plain blob still loads; the next save enciphers it.
  const int32_t size = Eng_SavePasswords(engine_.get(), nullptr, 0);
  std::string plain(size_t(size), '\0');
  Eng_SavePasswords(engine_.get(), reinterpret_cast<uint8_t*>(plain.data()), size);
  PutFile(kShellPasswordFile, plain);
  Auth_RemoveHosts(&Library()->credentials, nullptr, 0, -1, AUTH_BOTH_TARGETS);
  EXPECT_EQ(Shell_LoadPasswordStore(engine_.get()), 1);
  EXPECT_EQ(Library()->credentials.host_count, 1);
  EXPECT_EQ(Shell_SavePasswordStore(engine_.get()), 1);
  // Only the first plain.size() bytes are compared, since the deciphered text may be longer by the
  // padding.
  EXPECT_EQ(Deciphered(File(kShellPasswordFile)).substr(0, plain.size()), plain);
  // Another installation's file is not read as a blob.
  app_->m_prefs.v.StorageInstallText = u"another installation";
  EXPECT_EQ(Shell_LoadPasswordStore(engine_.get()), 0);
}

TEST_F(DataFiles, CookieFile) {
  CookieJar* jar = &Library()->cookies;
  // Session cookies only: the marker alone.
  const std::string session = "s=1";
  // 17 is the length of the address and 3 that of the cookie text; both are passed as counted
  // strings.
  Cookie_StoreFromHeader(jar, "http://a.example/", 17, session.data(), 3);
  EXPECT_EQ(Shell_SaveCookies(nullptr, engine_.get()), 1);
  // The marker has 9 bytes, and 7 zero bytes fill it up to 16, two whole blocks.
  EXPECT_EQ(Deciphered(File(kShellCookieFile)), std::string("QZ3COOKIE") + std::string(7, '\0'));
  // The tab inside the value is deliberate. The value is the last field of the exported line, so a
  // tab in it does not shift the fields before it.
  const std::string kept = "k=v\tw; expires=Fri, 01 Jan 2099 00:00:00 GMT";
  Cookie_StoreFromHeader(jar, "http://a.example/", 17, kept.data(), int32_t(kept.size()));
  EXPECT_EQ(Shell_SaveCookies(nullptr, engine_.get()), 1);
  EXPECT_EQ(File(kShellCookieBackup), "");  // no backup stays
  // Drops both cookies from memory, so the export below shows what the file alone held: the dated
  // cookie is back, and the session cookie s=1 is not.
  Cookie_ClearJar(jar);
  // The deciphered text ends at its first zero byte: the padding is no line.
  EXPECT_EQ(Shell_LoadCookies(nullptr, engine_.get()), 1);
  int32_t length = 0;
  // The export returns a handle, read through one more dereference, and its length comes
  // separately. The test owns the buffer and frees it.
  StrBuf text = Eng_ExportCookies(engine_.get(), &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*text), size_t(length)),
            "a.example\t/\t1\t01 Jan 2099 00:00:00 GMT\tk\tv\tw\n");
  Mem_FreeBuffer(text);
  // A text without the marker (another key, damage) is ignored.
  Cookie_ClearJar(jar);
  app_->m_prefs.v.StorageInstallText = u"another installation";
  EXPECT_EQ(Shell_LoadCookies(nullptr, engine_.get()), 0);
  EXPECT_EQ(jar->count, 0);
}

TEST_F(DataFiles, WebDataFile) {
  WebDataStore store;
  ASSERT_EQ(Store_InitWebData(&store), 1);
  // Nothing to write: an empty file.
  PutFile(kShellWebDataFile, "old");
  EXPECT_EQ(Shell_SaveWebData(&store), 1);
  const std::string written = File(kShellWebDataFile);
  // An empty file is demanded only if the store itself reports nothing to write, so the check does
  // not assume that a store without entries has size 0.
  if (Store_SaveWebData(&store, nullptr, 0) == 0) {
    EXPECT_EQ(written, "");
  }
  Store_SetDigestCallbacks(&store, Shell_StorageDigest, Shell_StorageEncodeValue,
                           Shell_StorageDecodeValue);
  Store_CheckDataDigest(&store, "key text 12!", 12);
  // An entry is described by tagged parts: the page address, the control's name and the value,
  // each passed as an integer-sized handle.
  WebDataKey key;
  Store_KeyInit(&key, 4);
  StrAtom url = Str_AtomFromCStr("http://a.example/form");
  StrAtom control = Str_AtomFromCStr("q");
  Store_KeyAdd(&key, intptr_t(url), WDK_URL);
  Store_KeyAdd(&key, intptr_t(control), WDK_CONTROL);
  Store_KeyAdd(&key, intptr_t(Str_BufFromCStr("typed value")), WDK_VALUE);
  ASSERT_EQ(Store_AddEntry(&store, &key), 1);
  Store_KeyFree(&key);
  EXPECT_EQ(Shell_SaveWebData(&store), 1);
  const std::string sealed = File(kShellWebDataFile);
  EXPECT_EQ(sealed.find("typed value"), std::string::npos);  // enciphered
  EXPECT_NE(Deciphered(sealed).find("typed value"), std::string::npos);  // values unchanged inside
  // This second store gets no digest callbacks, yet must load the same number of entries, so
  // reading the file back does not depend on them.
  WebDataStore back;
  ASSERT_EQ(Store_InitWebData(&back), 1);
  EXPECT_EQ(Shell_LoadWebData(&back), 1);
  EXPECT_EQ(back.count, store.count);
  Store_TermWebData(&back);
  Store_TermWebData(&store);
  // The test's own references to the atoms, given up only after both stores are terminated.
  Str_AtomRelease(url);
  Str_AtomRelease(control);
}

// The certificate file's records, written by hand: the three words, the
// strings and the zero bytes, enciphered as one chain.
std::string CertFile(const std::vector<std::string>& ders, uint32_t announced,
                     int32_t bad_length_at = -1) {
  // The records are first joined in plain form and enciphered together, then cut apart again, so
  // the length of each one is remembered on the way.
  std::string plain_blocks;
  std::vector<size_t> lengths;
  for (const std::string& der : ders) {
    // The 24 bytes are six words of 4 bytes, among them the sizes of the name and the certificate
    // that follow them.
    std::string block(24, '\0');
    // Writes a word with its lowest byte first, whatever the byte order of the machine: 16 becomes
    // 10 00 00 00 in hex.
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) block[at + size_t(i)] = char(v >> (8 * i));
    };
    const std::string name = "user certificate";
    put(0, STORE_USE_WEB);
    put(4, uint32_t(STORE_TYPE_ROOT) | 0x400);
    put(8, 1);
    put(12, uint32_t(name.size()));
    put(16, uint32_t(der.size()));
    put(20, 0);
    block += name + der;
    // Rounds up to whole blocks. With the 16-byte name and a certificate of 1001 bytes the block
    // has 1041 bytes, and (1041 + 7) / 8 * 8 gives 1048, so 7 zero bytes are added.
    block.resize((block.size() + 7) / 8 * 8, '\0');
    lengths.push_back(block.size());
    plain_blocks += block;
  }
  std::string sealed(plain_blocks.size(), '\0');
  // One cipher runs over all records without a restart, so each record's first block is chained to
  // the end of the record before it. A reader has to decipher them in file order with one cipher
  // as well.
  BlockModeCipher* cipher = Shell_OpenCertCipher(1);
  Crypt_BlockModeUpdate(cipher, reinterpret_cast<const uint8_t*>(plain_blocks.data()),
                        uint32_t(plain_blocks.size()), reinterpret_cast<uint8_t*>(sealed.data()));
  Shell_CloseCertCipher(cipher);
  std::string file(4, '\0');
  // The count is the caller's and not ders.size(), so a file can announce more records than it
  // holds.
  for (int i = 0; i < 4; ++i) file[size_t(i)] = char(announced >> (8 * i));
  size_t at = 0;
  for (size_t r = 0; r < lengths.size(); ++r) {
    // True lengths are multiples of 8, so one less never is: 1048 becomes 1047. Only the stored
    // length is falsified, the data stays whole. The default of -1 matches no record.
    const uint32_t n = int32_t(r) == bad_length_at ? uint32_t(lengths[r] - 1) : uint32_t(lengths[r]);
    for (int i = 0; i < 4; ++i) file += char(n >> (8 * i));
    file += sealed.substr(at, lengths[r]);
    at += lengths[r];
  }
  return file;
}

// Counts the store entries that are not flagged as deleted and have first equal to 1. A result of
// -1 means the list could not be had, which keeps it apart from an empty list.
int32_t UserCertCount(EngineInstance* engine) {
  CertList* list = nullptr;
  if (Eng_GetCertList(engine, &list) != 0) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < X509_CertListCount(list); ++i) {
    CertListEntry e;
    X509_GetEntry(list, i, &e);
    if ((e.flags & CERT_ENTRY_STORE) && !(e.flags & CERT_ENTRY_DELETED) && e.first == 1) ++n;
  }
  // The list taken from the engine is handed back once the counting is done; the early return
  // above has no list to give back.
  Eng_SetCertList(engine, list);
  return n;
}

TEST_F(DataFiles, CertificateFile) {
  std::vector<std::string> ders;
  // Built-in root certificates serve as samples, because the load must find real DER data to make
  // certificates of.
  for (int i = 0; i < 3; ++i) {
    const AddCertRecord* root = X509_RootTable[i];
    ders.emplace_back(reinterpret_cast<const char*>(root->der), size_t(root->der_length));
  }
  // The files are built here, under the key that SetUp's text gives. With the bad length at index
  // 1, record 0 loads and record 2 is never reached, hence 1.
  const struct {
    const char* what;
    std::string file;
    int32_t loaded;
  } cases[] = {
      {"three records", CertFile(ders, 3), 3},
      {"three announced, two present", CertFile({ders[0], ders[1]}, 3), 2},
      {"a length that is no multiple of 8 ends the load", CertFile(ders, 3, 1), 1},
      {"empty file", "", 0},
      {"short count", "\x01\x00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a fresh instance, otherwise certificates from the case before would be
    // counted again.
    Eng_TermInstance(engine_.get());
    ASSERT_EQ(Eng_InitInstance(engine_.get()), 1);
    PutFile(kShellCertFile, c.file);
    EXPECT_EQ(Shell_LoadCertStore(engine_.get()), c.loaded);
    EXPECT_EQ(UserCertCount(engine_.get()), c.loaded);
  }
  // What was loaded is saved again and reads back; no user certificate
  // leaves an empty file.
  EXPECT_EQ(Shell_SaveCertStore(engine_.get()), 0);
  EXPECT_EQ(File(kShellCertFile), "");
  PutFile(kShellCertFile, CertFile(ders, 3));
  ASSERT_EQ(Shell_LoadCertStore(engine_.get()), 3);
  EXPECT_EQ(Shell_SaveCertStore(engine_.get()), 3);
  const std::string saved = File(kShellCertFile);
  // The count 3 with its lowest byte first; the explicit length keeps the zero bytes in the
  // expected string.
  EXPECT_EQ(saved.substr(0, 4), std::string("\x03\0\0\0", 4));
  // A new instance forgets the three certificates, so the next load has to get them from the saved
  // file.
  Eng_TermInstance(engine_.get());
  ASSERT_EQ(Eng_InitInstance(engine_.get()), 1);
  EXPECT_EQ(Shell_LoadCertStore(engine_.get()), 3);
  // Another installation's key makes no certificate of the records.
  Eng_TermInstance(engine_.get());
  ASSERT_EQ(Eng_InitInstance(engine_.get()), 1);
  // Changed only now, so the file on disk is still enciphered under the former text and its
  // records decipher to nothing usable.
  app_->m_prefs.v.StorageInstallText = u"another installation";
  EXPECT_EQ(Shell_LoadCertStore(engine_.get()), 0);
}

}  // namespace
