// The password-store blob: its layout for the cases that matter, what a
// save and load keep, and what a damaged blob costs.
#include "net/password_db.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "net/http_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Word(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void Text(Bytes* b, const std::string& s) {
  b->insert(b->end(), s.begin(), s.end());
}
Bytes Head() {
  Bytes b;
  Text(&b, "QZ30PWDB");
  Word(&b, 0);
  return b;
}
// A host record with one realm holding a user name and a password.
void Host(Bytes* b, const std::string& host, const std::string& realm = "r") {
  Word(b, uint32_t(host.size()));
  Text(b, host);
  Word(b, 80);
  Word(b, 0);
  Word(b, 1 | 2 | 4);
  Word(b, uint32_t(realm.size()));
  Word(b, 4);
  Word(b, 4);
  Text(b, realm);
  Text(b, "dXNl");  // "use"
  Text(b, "cHc=");  // "pw"
  Word(b, 0);
  Word(b, 0);
}

class PasswordDb : public ::testing::Test {
 protected:
  void SetUp() override { Auth_InitStore(&store_, 5); }
  void TearDown() override { Auth_TermStore(&store_); }

  CredentialRealm* Add(const char* host, const char* realm, const char* user,
                       const char* password, int keep_user, int keep_password) {
    return Auth_AddCredentials(&store_, AUTH_SERVER, AUTH_BASIC, host, int32_t(strlen(host)), 80,
                               user, password, "/", 1, realm, "", keep_user, keep_password);
  }
  Bytes Save(CredentialStore* store) {
    const int32_t size = Auth_SavePasswordDb(store, nullptr, 0);
    Bytes out(size_t(size > 0 ? size : 0));
    EXPECT_EQ(Auth_SavePasswordDb(store, out.data(), size), size);
    return out;
  }
  int32_t Load(CredentialStore* store, const Bytes& b) {
    return Auth_LoadPasswordDb(store, b.data(), int32_t(b.size()));
  }
  static std::vector<std::string> Hosts(CredentialStore* store) {
    std::vector<std::string> out;
    for (CredentialHost* h = store->hosts; h; h = h->next)
      out.emplace_back(Str_AtomText(h->host), size_t(Str_AtomLength(h->host)));
    return out;
  }

  CredentialStore store_{};
};

TEST_F(PasswordDb, LayoutOfWhatIsWritten) {
  // An empty store: magic, header length 0, end word.
  Bytes empty = Head();
  Word(&empty, 0);
  EXPECT_EQ(Save(&store_), empty);
  // A user name kept alone: flag 2 without 4, no password length.
  Add("h", "realm", "ab", "secret", 1, 0);
  // A kept user name of zero length and no password: no realm record.
  Add("h", "other", "", "x", 1, 0);
  Bytes want = Head();
  Word(&want, 1);
  Text(&want, "h");
  Word(&want, 80);
  Word(&want, 0);
  Word(&want, 1 | 2 | 8);
  Word(&want, 5);
  Word(&want, 4);
  Text(&want, "realm");
  Text(&want, "YWI=");
  Word(&want, 0);
  Word(&want, 0);
  Word(&want, 0);
  EXPECT_EQ(Save(&store_), want);
}

TEST_F(PasswordDb, SaveAndLoadKeepHostsRealmsAndBytes) {
  std::string odd;
  for (int i = 0; i < 256; ++i) odd += char(i == 0 ? 1 : i);
  Add("one", "r1", "u1", "p1", 1, 1);
  Add("one", "r2", "u2", odd.c_str(), 1, 1);
  Add("two", "r", "u", "p", 0, 1);
  const Bytes blob = Save(&store_);
  CredentialStore back{};
  Auth_InitStore(&back, 5);
  Add("gone", "r", "u", "p", 1, 1);  // replaced by the load
  ASSERT_EQ(Load(&back, blob), 0);
  EXPECT_EQ(Hosts(&back), (std::vector<std::string>{"two", "one"}));
  // The realms come back oldest first, as they were.
  EXPECT_EQ(Save(&back), blob);
  StrBuf user = nullptr, password = nullptr;
  int keep_user = 0, keep_password = 0;
  ASSERT_EQ(Auth_GetSavedLogin(&back, AUTH_SERVER, "one", 3, 80, "r2", &user, &password,
                               &keep_user, &keep_password),
            1);
  EXPECT_EQ(std::string(static_cast<const char*>(*password), size_t(Str_BufLength(password))), odd);
  EXPECT_EQ(keep_user + keep_password, 2);
  Mem_FreeBuffer(user);
  Mem_FreeBuffer(password);
  // A restored log-in is not sent until the user confirms it again.
  EXPECT_EQ(Auth_FindForRequest(&back, AUTH_SERVER, "one", 3, 80, "/", 1, nullptr), nullptr);
  Auth_TermStore(&back);
}

TEST_F(PasswordDb, AnyPasswordBytesSurvive) {
  // Every byte value a text can hold (credentials are texts: no zero
  // byte), from a blob as a file gives it.
  std::string password;
  for (int i = 1; i < 256; ++i) password += char(i);
  char encoded[400] = {};
  const int32_t n = Http_Base64Encode(encoded, reinterpret_cast<const uint8_t*>(password.data()),
                                      255, nullptr, 0, nullptr);
  Bytes blob = Head();
  Word(&blob, 1);
  Text(&blob, "h");
  Word(&blob, 80);
  Word(&blob, 0);
  Word(&blob, 1 | 4);
  Word(&blob, 1);
  Word(&blob, uint32_t(n));
  Text(&blob, "r");
  Text(&blob, std::string(encoded, size_t(n)));
  Word(&blob, 0);
  Word(&blob, 0);
  Word(&blob, 0);
  ASSERT_EQ(Load(&store_, blob), 0);
  StrBuf user = nullptr, kept = nullptr;
  ASSERT_EQ(Auth_GetSavedLogin(&store_, AUTH_SERVER, "h", 1, 80, "r", &user, &kept, nullptr,
                               nullptr),
            1);
  EXPECT_EQ(std::string(static_cast<const char*>(*kept), size_t(Str_BufLength(kept))), password);
  Mem_FreeBuffer(user);
  Mem_FreeBuffer(kept);
  EXPECT_EQ(Save(&store_), blob);
}

TEST_F(PasswordDb, DamagedBlobs) {
  struct Case {
    const char* what;
    Bytes blob;
    int32_t result;
    std::vector<std::string> hosts;
  };
  Bytes twelve = Head();
  Bytes header = Head();
  header[8] = 4;
  Text(&header, "abcd");
  Word(&header, 0);
  Bytes cut = Head();
  Host(&cut, "first");
  Host(&cut, "second");
  cut.resize(cut.size() - 10);
  Bytes magic = Head();
  magic[0] = 'X';
  Bytes port = Head();
  Host(&port, "p");
  port[12 + 4 + 1] = 0xFF;  // port word
  port[12 + 4 + 3] = 0x7F;
  Bytes six = Head();
  for (const char* h : {"h1", "h2", "h3", "h4", "h5", "h6"}) Host(&six, h);
  Word(&six, 0);
  const Case cases[] = {
      {"twelve bytes", twelve, 0, {}},
      {"header length 4", header, AUTH_DB_HEADER, {}},
      // The cut host was made before its realm failed; the first keeps its realm.
      {"cut record", cut, AUTH_DB_MALFORMED, {"second", "first"}},
      {"wrong magic", magic, AUTH_DB_MALFORMED, {"kept"}},
      {"port out of range", port, AUTH_DB_MALFORMED, {}},
      {"six hosts", six, 0, {"h6", "h5", "h4", "h3", "h2"}},
      {"short", Bytes(11, 'Q'), AUTH_DB_MALFORMED, {"kept"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CredentialStore store{};
    Auth_InitStore(&store, 5);
    Auth_AddCredentials(&store, AUTH_SERVER, AUTH_BASIC, "kept", 4, 80, "u", "p", "/", 1, "r", "",
                        1, 1);
    EXPECT_EQ(Load(&store, c.blob), c.result);
    EXPECT_EQ(Hosts(&store), c.hosts);
    if (c.blob == cut) {
      StrBuf user = nullptr, password = nullptr;
      EXPECT_EQ(Auth_GetSavedLogin(&store, AUTH_SERVER, "first", 5, 80, "r", &user, &password,
                                   nullptr, nullptr),
                1);
      Mem_FreeBuffer(user);
      Mem_FreeBuffer(password);
    }
    Auth_TermStore(&store);
  }
}

TEST_F(PasswordDb, SmallBufferLeavesRecordsOut) {
  Add("aaaa", "r", "u", "p", 1, 1);
  Add("bb", "r", "u", "p", 1, 1);
  const Bytes whole = Save(&store_);
  // Room for the head, the first (least recent) host and the end word only.
  Bytes small(whole.size() - 1);
  const int32_t n = Auth_SavePasswordDb(&store_, small.data(), int32_t(small.size()));
  small.resize(size_t(n));
  CredentialStore back{};
  Auth_InitStore(&back, 5);
  EXPECT_EQ(Load(&back, small), 0);
  EXPECT_EQ(Hosts(&back), (std::vector<std::string>{"aaaa"}));
  Auth_TermStore(&back);
}

}  // namespace
