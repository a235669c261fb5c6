// The loader table's HTTP slots: stored logins, cookies the host accepted,
// and answers for loads that no longer exist.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/mem.h"
#include "net/http_confirm.h"
#include "net/http_handler.h"
#include "net/loader_services.h"
#include "port/tests/device_root.h"

namespace {

// Gives each test its own handler, a slot table bound to it and one page URL. The table holds a
// pointer to h_, so its slots can be used just while the handler is initialised.
class HostAnswers : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    // A fatal failure here keeps the test body from running, so no test calls through a table that
    // was not filled.
    ASSERT_EQ(Http_InitHandler(&h_, 0, 0), 1);
    Http_FillAnswerServices(&table_, &h_);
    url_ = Str_AtomFromCStr("http://example.com/docs/page.html");
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the atom and the handler go before the base fixture they were
    // created under.
    Str_AtomRelease(url_);
    Http_TermHandler(&h_);
    PortDeviceTest::TearDown();
  }
  HttpSchemeHandler h_;
  LoaderServices table_ = {};
  StrAtom url_ = nullptr;
};

TEST_F(HostAnswers, EverySlotIsFilledAndANullHandlerEmptiesThem) {
  EXPECT_EQ(table_.http, &h_);
  EXPECT_NE(table_.needs_post_confirmation, nullptr);
  EXPECT_NE(table_.stored_credentials, nullptr);
  EXPECT_NE(table_.store_cookie, nullptr);
  EXPECT_NE(table_.resume_after_confirm, nullptr);
  EXPECT_NE(table_.cancel_after_confirm, nullptr);
  EXPECT_NE(table_.answer_redirect, nullptr);
  EXPECT_NE(table_.cancel_redirect, nullptr);
  EXPECT_NE(table_.answer_credentials, nullptr);
  EXPECT_NE(table_.cancel_credentials, nullptr);
  // Filling again with no handler clears the slots set by the first fill. TearDown works on h_
  // directly and does not depend on the table.
  Http_FillAnswerServices(&table_, nullptr);
  EXPECT_EQ(table_.http, nullptr);
  EXPECT_EQ(table_.stored_credentials, nullptr);
  EXPECT_EQ(table_.answer_credentials, nullptr);
  EXPECT_EQ(table_.cancel_credentials, nullptr);
}

TEST_F(HostAnswers, StoredLoginsAreFoundByTheRealmsOwnLength) {
  // The 0 after the URL files the login under the server; a 1 there means the proxy. The final 1
  // and 0 come back below as keep_user and keep_password.
  ASSERT_NE(
      Http_AddCredentials(&h_.library, url_, 0, AUTH_BASIC, "user", "secret", "lark", "", 1, 0),
      nullptr);
  // The length decides where the realm ends, so "larkspur" with length 4 is looked up as "lark".
  // The match is exact, so "lar" finds nothing. A negative length or a null realm is a miss.
  const struct {
    const char* realm;
    int32_t length;
    const char* user;  // null: nothing found
  } cases[] = {
      {"lark", 4, "user"}, {"larkspur", 4, "user"},  // the realm's text is not terminated where it
                                                     // ends
      {"lar", 3, nullptr}, {"other", 5, nullptr},   {"lark", -1, nullptr}, {nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    StrBuf user = nullptr, password = nullptr;
    // Seeded with -1 so that a miss has to write the 0 expected below.
    intptr_t keep_user = -1, keep_password = -1;
    table_.stored_credentials(table_.http, c.realm, c.length, url_, AUTH_SERVER, &user, &password,
                              &keep_user, &keep_password);
    if (c.user == nullptr) {
      EXPECT_EQ(user, nullptr) << c.realm;
      EXPECT_EQ(password, nullptr) << c.realm;
      EXPECT_EQ(keep_user, 0);
      continue;
    }
    ASSERT_NE(user, nullptr) << c.realm;
    EXPECT_STREQ(static_cast<const char*>(*user), c.user);
    EXPECT_EQ(keep_user, 1);
    EXPECT_EQ(keep_password, 0);
    // The buffers handed back belong to the caller, which has to free both.
    Mem_FreeBuffer(user);
    if (password != nullptr) Mem_FreeBuffer(password);
  }
  // The record form of the same lookup.
  HttpCredentialRecord found;
  // This form takes a terminated realm and fills a record that must be released with
  // Http_FreeCredentialRecord. The release also clears the user pointer, which lets the record be
  // used for another lookup.
  ASSERT_EQ(Http_LookupCredentials(&h_.library, url_, 0, "lark", &found), 1);
  EXPECT_STREQ(static_cast<const char*>(*found.user), "user");
  Http_FreeCredentialRecord(&found);
  EXPECT_EQ(found.user, nullptr);
  EXPECT_EQ(Http_LookupCredentials(&h_.library, url_, 1, "lark", &found), 0) << "not the proxy";
}

TEST_F(HostAnswers, AProxyChallengeFindsTheProxysLogin) {
  {
    // Without a proxy there is no proxy login to find.
    StrBuf user = nullptr, password = nullptr;
    intptr_t keep_user = -1, keep_password = -1;
    table_.stored_credentials(table_.http, "gate", 4, url_, AUTH_PROXY, &user, &password,
                              &keep_user, &keep_password);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(keep_user, 0);
  }
  StrAtom proxy = Str_AtomFromCStr("proxy.test");
  // The proxy has to be set before its login is added, because that login is filed under the proxy
  // in force. The two numbers are its ports, and http and https use different ones.
  ASSERT_TRUE(Http_SetProxy(&h_.library, proxy, 3128, 3129, ""));
  // The test gives up its own reference at once, while the proxy setting stays in use for the rest
  // of the test.
  Str_AtomRelease(proxy);
  ASSERT_NE(Http_AddCredentials(&h_.library, url_, 0, AUTH_BASIC, "user", "secret", "lark", "", 1, 0),
            nullptr);
  // Added with the http URL, so it is filed under the port used for http. The https row therefore
  // misses it although realm and target are right.
  ASSERT_NE(Http_AddCredentials(&h_.library, url_, 1, AUTH_BASIC, "gatekeeper", "open", "gate", "",
                                1, 1),
            nullptr);
  StrAtom secure = Str_AtomFromCStr("https://example.com/docs/page.html");
  // Realm and target must both fit. The two middle rows ask for an existing realm on behalf of the
  // wrong party and get nothing, which keeps a proxy from receiving the server's login and the
  // reverse.
  const struct {
    const char* what;
    StrAtom url;
    intptr_t target;
    const char* realm;
    const char* user;  // null: nothing found
  } cases[] = {
      {"the proxy's realm asked by the proxy", url_, AUTH_PROXY, "gate", "gatekeeper"},
      {"the proxy's realm asked by the server", url_, AUTH_SERVER, "gate", nullptr},
      {"the server's realm asked by the proxy", url_, AUTH_PROXY, "lark", nullptr},
      {"the server's realm asked by the server", url_, AUTH_SERVER, "lark", "user"},
      {"https goes through the proxy's other port", secure, AUTH_PROXY, "gate", nullptr},
  };
  for (const auto& c : cases) {
    StrBuf user = nullptr, password = nullptr;
    intptr_t keep_user = -1, keep_password = -1;
    table_.stored_credentials(table_.http, c.realm, int32_t(std::strlen(c.realm)), c.url, c.target,
                              &user, &password, &keep_user, &keep_password);
    if (c.user == nullptr) {
      EXPECT_EQ(user, nullptr) << c.what;
      EXPECT_EQ(password, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(user, nullptr) << c.what;
    EXPECT_STREQ(static_cast<const char*>(*user), c.user) << c.what;
    Mem_FreeBuffer(user);
    if (password != nullptr) Mem_FreeBuffer(password);
  }
  Str_AtomRelease(secure);
}

TEST_F(HostAnswers, AnAcceptedCookieIsStored) {
  const char text[] = "flavour=larkspur; path=/";
  table_.store_cookie(table_.http, 0, url_, text, int32_t(std::strlen(text)));
  // The header text holds just the name and value; the path attribute decides where the cookie
  // applies and is not sent back. The caller frees the buffer.
  StrBuf header = Http_GetCookieHeader(&h_.library, url_, 0);
  ASSERT_NE(header, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*header), "flavour=larkspur");
  Mem_FreeBuffer(header);
  // This call and the next have no expectation of their own: a missing URL or a negative length
  // has to be tolerated without a crash.
  table_.store_cookie(table_.http, 0, nullptr, text, 5);  // nothing to store it under
  table_.store_cookie(table_.http, 0, url_, text, -1);
}

TEST_F(HostAnswers, AnswersForALoadThatHasClosedDoNothing) {
  // The test starts no load, so the handler's list is empty and this id cannot match one.
  const intptr_t gone = 4242;
  EXPECT_EQ(table_.needs_post_confirmation(table_.http, gone), 0);
  table_.resume_after_confirm(table_.http, gone);
  table_.cancel_after_confirm(table_.http, gone);
  table_.answer_redirect(table_.http, gone, LOAD_METHOD_GET, url_);
  table_.cancel_redirect(table_.http, gone);
  // Carries a complete login for realm "lark", so the lookup at the end would find it if the
  // answer were stored without its load.
  table_.answer_credentials(table_.http, gone, AUTH_SERVER, AUTH_BASIC, "", 0, "lark", 4, "user",
                            "secret", 0, 0, 1, 1);
  table_.cancel_credentials(table_.http, gone);
  // An answer must not create a load entry for an id it cannot find.
  EXPECT_EQ(h_.loads, nullptr);
  HttpCredentialRecord found;
  EXPECT_EQ(Http_LookupCredentials(&h_.library, url_, 0, "lark", &found), 0)
      << "no login stored for a load that is gone";
}

}  // namespace
