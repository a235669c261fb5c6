// What the host switches on in a made instance: the HTTP handler's asking
// options, the client's questions, the character fallback of engine text
// written in other charsets, and the fetch mode word.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/data_stores.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/messages.list.h"
#include "net/http_confirm.h"
#include "net/http_handler.h"
#include "net/http_library.h"
#include "net/load_requests.h"

namespace {

// Stands for the host's fallback: the copyright sign in Shift_JIS and the
// C1 codes in windows-1252, as single bytes.
int TestFallback(uint32_t code, int32_t charset, const uint8_t** out, int32_t* length) {
  static const uint8_t kCopyright[] = {'(', 'c', ')'};
  // The caller receives a pointer, so the byte has to outlive the call. The next C1 answer
  // overwrites it, so the bytes must be used before the fallback is asked again.
  static uint8_t single;
  if (charset == CS_SHIFT_JIS && code == 0xA9) {
    *out = kCopyright;
    *length = 3;
    return 1;
  }
  // The answer is the code itself as one byte: U+0081 gives 0x81. Returning 1 means a replacement
  // was supplied; 0 leaves the character to be dropped.
  if (charset == CS_WINDOWS_1252 && code >= 0x80 && code <= 0x9F) {
    single = uint8_t(code);
    *out = &single;
    *length = 1;
    return 1;
  }
  return 0;
}

// Plain conversion without the engine's fallback, used to build expected values. The first call,
// with no destination, gives a size to allocate; the second fills the string.
std::string Convert(const std::string& utf8, int32_t to) {
  CsText text = {reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size())};
  const int32_t bound = Cs_Convert(nullptr, &text, to, CS_UTF8);
  std::string out(size_t(bound > 0 ? bound : 0), '\0');
  // The descriptor was passed by address to the measuring call, so it is set up afresh to make the
  // second call start at the first byte again.
  text = {reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size())};
  const int32_t n = Cs_Convert(reinterpret_cast<uint8_t*>(out.data()), &text, to, CS_UTF8);
  // The first result serves just as an upper bound, so the string is cut to what was written; a
  // negative result becomes an empty string.
  out.resize(size_t(n > 0 ? n : 0));
  return out;
}

// Measures with a null destination, then writes, and requires both calls to return the same size.
// Unlike the bound in Convert, this measure has to be exact, since a caller allocates precisely
// that much.
std::string Encode(const EngineInstance* e, const std::string& utf8, int32_t to) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const int32_t size = Eng_EncodeText(e, bytes, int32_t(utf8.size()), to, nullptr);
  EXPECT_GE(size, 0);
  // For a measured size of 5 the string holds 6 bytes, and the last must still be '#' after the
  // write; a write one byte too long would change it. The resize at the end removes the guard.
  std::string out(size_t(size > 0 ? size : 0) + 1, '#');  // one guard byte
  const int32_t n =
      Eng_EncodeText(e, bytes, int32_t(utf8.size()), to, reinterpret_cast<uint8_t*>(out.data()));
  EXPECT_EQ(n, size) << "the measure is exact";
  EXPECT_EQ(out.back(), '#');
  out.resize(size_t(n > 0 ? n : 0));
  return out;
}

TEST(EncodeText, FallbackStandsForWhatTheTargetLacks) {
  EngineInstance e = {};
  // The expected kanji bytes come from the converter, and the size check keeps a failed conversion
  // from turning the expectation into an empty string.
  const std::string sjis_nichi = Convert("\xE6\x97\xA5", CS_SHIFT_JIS);
  ASSERT_EQ(sjis_nichi.size(), 2u);
  // Each row gives the result with and without the fallback. For "a©b" in Shift_JIS the fallback
  // turns one character into three bytes, "a(c)b", while without it the sign vanishes. The euro
  // row is equal in both columns because windows-1252 has that character itself. Literals such as
  // "\xC2\xA9" "b" are split because b is a hex digit and would be read into the escape.
  const struct {
    const char* name;
    std::string utf8;
    int32_t to;
    std::string with_fallback, without;
  } cases[] = {
      {"copyright in Shift_JIS", "a\xC2\xA9" "b", CS_SHIFT_JIS, "a(c)b", "ab"},
      {"kanji kept around it", "\xE6\x97\xA5\xC2\xA9\xE6\x97\xA5", CS_SHIFT_JIS,
       sjis_nichi + "(c)" + sjis_nichi, sjis_nichi + sjis_nichi},
      {"C1 code in windows-1252", "x\xC2\x81y", CS_WINDOWS_1252, "x\x81y", "xy"},
      {"euro sign has its own byte", "\xE2\x82\xAC", CS_WINDOWS_1252, "\x80", "\x80"},
      {"no fallback for this charset", "\xC2\xA9\xE2\x98\x83", CS_US_ASCII, "", ""},
      {"invalid sequence dropped", "a\xFF" "b", CS_SHIFT_JIS, "ab", "ab"},
      {"cut last character dropped", "ab\xE6\x97", CS_SHIFT_JIS, "ab", "ab"},
      {"UTF-8 target copies", "a\xC2\xA9", CS_UTF8, "a\xC2\xA9", "a\xC2\xA9"},
      {"empty", "", CS_SHIFT_JIS, "", ""},
  };
  for (const auto& c : cases) {
    // The previous row left the fallback installed, so it is removed before the plain result is
    // checked.
    e.char_fallback = nullptr;
    EXPECT_EQ(Encode(&e, c.utf8, c.to), c.without) << c.name;
    Eng_SetCharFallback(&e, TestFallback);
    EXPECT_EQ(Encode(&e, c.utf8, c.to), c.with_fallback) << c.name;
  }
  EXPECT_EQ(Encode(nullptr, "a\xC2\xA9", CS_SHIFT_JIS), "a");  // no instance: no fallback
}

TEST(EncodeText, StatefulTargetConvertsRunsWhole) {
  // ISO-2022-JP: the runs on either side of a replaced character are
  // converted as they would be alone, escapes included.
  EngineInstance e = {};
  // This fallback ignores the charset and answers for U+00A9 alone, so the kanji on both sides
  // must go through the normal conversion.
  Eng_SetCharFallback(&e, [](uint32_t code, int32_t, const uint8_t** out, int32_t* length) {
    static const uint8_t kStar[] = {'*'};
    if (code != 0xA9) return 0;
    *out = kStar;
    *length = 1;
    return 1;
  });
  const std::string left = "\xE6\x97\xA5\xE6\x9C\xAC", right = "\xE8\xAA\x9E";
  // In ISO-2022-JP the meaning of a byte depends on the last escape, so a star placed inside a
  // double-byte run would be read as half a character. Joining two separate conversions as the
  // expected value exposes shift state carried across the star.
  EXPECT_EQ(Encode(&e, left + "\xC2\xA9" + right, CS_ISO_2022_JP),
            Convert(left, CS_ISO_2022_JP) + "*" + Convert(right, CS_ISO_2022_JP));
}

TEST(FetchMode, WordKeepsWhatTheHostSets) {
  EngineInstance e = {};
  EXPECT_EQ(Eng_GetFetchMode(&e), 0);
  Eng_SetFetchMode(&e, ENG_FETCH_OFFLINE);
  EXPECT_EQ(Eng_GetFetchMode(&e), ENG_FETCH_OFFLINE);
  Eng_SetFetchMode(&e, ENG_FETCH_ONLINE);
  EXPECT_EQ(Eng_GetFetchMode(&e), ENG_FETCH_ONLINE);
  EXPECT_EQ(Eng_GetFetchMode(nullptr), 0);
}

class HttpQuestions : public testing::Test {
 protected:
  // The library is initialised before the instance, and TearDown undoes this in reverse order. The
  // tests expect the setters to return 1, which needs the HTTP handler to be ready, so that is
  // asserted here.
  void SetUp() override {
    Eng_InitLibrary();
    engine_ = std::make_unique<EngineInstance>();
    ASSERT_EQ(Eng_InitInstance(engine_.get()), 1);
    ASSERT_TRUE(engine_->http_ready);
  }
  void TearDown() override {
    Eng_TermInstance(engine_.get());
    // The instance's memory goes after Eng_TermInstance has finished with it and before the
    // library is shut down.
    engine_.reset();
    Eng_TermLibrary();
  }
  std::unique_ptr<EngineInstance> engine_;
};

TEST_F(HttpQuestions, SwitchesReachTheHandler) {
  EngineInstance* e = engine_.get();
  HttpSchemeHandler* h = &e->http_handler;
  // Kept so that the later comparisons also prove that the other option bits stay as they were.
  const uint32_t before = h->options;
  EXPECT_EQ(before & (HTTP_HANDLER_ASK_REDIRECT | HTTP_HANDLER_ASK_AUTH), 0u);
  EXPECT_EQ(Eng_SetHttpOption8(e), 1);
  EXPECT_EQ(h->options, before | HTTP_HANDLER_ASK_REDIRECT);
  EXPECT_EQ(Eng_SetHttpOption16(e), 1);
  EXPECT_EQ(h->options, before | HTTP_HANDLER_ASK_REDIRECT | HTTP_HANDLER_ASK_AUTH);

  // The instance asks about POST data from the start; the call keeps it.
  ASSERT_NE(h->post_confirm, nullptr);
  EXPECT_EQ(Eng_SetPostConfirmHook(e), 1);
  EXPECT_NE(h->post_confirm, nullptr);
  EXPECT_EQ(h->post_confirm_user, e);

  EXPECT_EQ(h->library.server_cert_handler, nullptr);
  EXPECT_EQ(h->library.client_cert_handler, nullptr);
  EXPECT_EQ(Eng_SetServerCertHook(e), 1);
  EXPECT_EQ(Eng_SetClientCertHook(e), 1);
  EXPECT_NE(h->library.server_cert_handler, nullptr);
  EXPECT_NE(h->library.client_cert_handler, nullptr);
  EXPECT_EQ(h->library.server_cert_user, e);
  EXPECT_EQ(h->library.client_cert_user, e);
  // One call removes both certificate handlers, whereas each was installed by its own setter.
  Eng_DisableCertPrompts(e);
  EXPECT_EQ(h->library.server_cert_handler, nullptr);
  EXPECT_EQ(h->library.client_cert_handler, nullptr);
}

// The host's session-cache table reaches the context the HTTP connections
// use; an incomplete table is refused and null leaves the context without one.
TEST_F(HttpQuestions, SessionCacheOpsReachTheConnectionsContext) {
  EngineInstance* e = engine_.get();
  SslContext* context = e->http_handler.library.connections.ssl_context;
  ASSERT_NE(context, nullptr);
  SslSessionCacheOps table = {};
  // The callbacks are there for their addresses: the test makes no connection and compares
  // pointers in the context.
  table.store = [](void*, const SslCacheKey*, const SslSession*) { return int32_t(0); };
  table.lookup = [](void*, const SslCacheKey*, SslSession*) { return int32_t(-5); };
  table.remove = [](void*, const SslCacheKey*) {};
  table.clear = [](void*) {};
  // Copied from the full table so that the missing store entry is the one reason for the refusal.
  SslSessionCacheOps incomplete = table;
  incomplete.store = nullptr;
  EXPECT_EQ(Eng_SetSslExternalOps(e, &incomplete), 0);
  EXPECT_EQ(Eng_SetSslExternalOps(e, &table), 1);
  EXPECT_EQ(context->cache_ops.lookup, table.lookup);
  // Null is a valid request that returns 1 and clears the table, unlike an incomplete table, which
  // returns 0.
  EXPECT_EQ(Eng_SetSslExternalOps(e, nullptr), 1);
  EXPECT_EQ(context->cache_ops.lookup, nullptr);
}

// With the host in control every POST body is asked about as message type
// 4, and the load waits; the other kinds of load are never asked about.
TEST_F(HttpQuestions, TheControlHookAsksAboutEveryPost) {
  EngineInstance* e = engine_.get();
  HttpSchemeHandler* h = &e->http_handler;
  // Remembered so the test can tell the two hooks apart and recognise this one when its setter
  // restores it.
  const HttpPostConfirmFn conditional = h->post_confirm;
  ASSERT_EQ(Eng_SetHttpControlHook(e), 1);
  ASSERT_NE(h->post_confirm, nullptr);
  EXPECT_NE(h->post_confirm, conditional);
  EXPECT_EQ(h->post_confirm_user, e);
  // The queue need not be empty at this point: the new message is expected at the end, so the old
  // count is also its index for the pop.
  const int32_t before = Eng_GetMessageCount(e);
  constexpr intptr_t kLoad = 77;
  // The hook is called directly with an arbitrary load value, which must come back as the
  // message's target. HTTP_HOOK_LATER tells the handler that the answer is still to come.
  EXPECT_EQ(h->post_confirm(kLoad, nullptr, LOAD_METHOD_POST, nullptr, h->post_confirm_user),
            HTTP_HOOK_LATER);
  ASSERT_EQ(Eng_GetMessageCount(e), before + 1);
  EngineMessage* m = Eng_PopMessage(e, before);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, ENG_MSG_HTTP_CONTROL);
  EXPECT_EQ(m->target, kLoad);
  // A popped message belongs to the caller, who has to release it.
  Eng_ReleaseMessage(m);
  // The conditional hook comes back with its own setter.
  EXPECT_EQ(Eng_SetPostConfirmHook(e), 1);
  EXPECT_EQ(h->post_confirm, conditional);
}

TEST(HttpQuestionsWithoutHandler, ChangeNothing) {
  // A zeroed instance has http_ready at 0, so each setter must return 0 and leave the handler's
  // options untouched. The null calls must return without touching an instance.
  EngineInstance e = {};
  EXPECT_EQ(Eng_SetHttpOption8(&e), 0);
  EXPECT_EQ(Eng_SetHttpOption16(&e), 0);
  EXPECT_EQ(Eng_SetPostConfirmHook(&e), 0);
  EXPECT_EQ(Eng_SetHttpControlHook(&e), 0);
  EXPECT_EQ(Eng_SetServerCertHook(&e), 0);
  EXPECT_EQ(Eng_SetClientCertHook(&e), 0);
  EXPECT_EQ(e.http_handler.options, 0u);
  EXPECT_EQ(Eng_SetHttpOption8(nullptr), 0);
  Eng_DisableCertPrompts(nullptr);
}

}  // namespace

namespace {

// The stores as bytes: what one instance gives, another takes back.
TEST_F(HttpQuestions, CookiesAndPasswordsTravelAsBytes) {
  EngineInstance* e = engine_.get();
  HttpLibrary* l = &e->http_handler.library;
  const std::string line = "a.example\t/\t1\t01 Jan 2099 00:00:00 GMT\tn\tv\n";
  // The exported text must equal this line byte for byte, tabs and final newline included.
  EXPECT_EQ(Eng_ImportCookies(e, line.data(), int32_t(line.size())), 1);
  int32_t length = 0;
  StrBuf text = Eng_ExportCookies(e, &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*text), size_t(length)), line);
  // The exported buffer is the caller's to free.
  Mem_FreeBuffer(text);

  Auth_AddCredentials(&l->credentials, AUTH_SERVER, AUTH_BASIC, "h", 1, 80, "u", "p", "/", 1, "r",
                      "", 1, 1);
  const int32_t size = Eng_SavePasswords(e, nullptr, 0);
  std::string blob(size_t(size), '\0');
  ASSERT_EQ(Eng_SavePasswords(e, reinterpret_cast<uint8_t*>(blob.data()), size), size);
  // Without this removal the entry added above would satisfy the final count even if the load did
  // nothing.
  Auth_RemoveHosts(&l->credentials, nullptr, 0, -1, AUTH_BOTH_TARGETS);
  // Loading passwords reports success as 0 and failure as -1, while the cookie import returns 1
  // for success.
  EXPECT_EQ(Eng_LoadPasswords(e, reinterpret_cast<const uint8_t*>(blob.data()), size), 0);
  EXPECT_EQ(l->credentials.host_count, 1);
}

TEST(StoresWithoutHandler, AnswerEmpty) {
  EngineInstance e = {};
  // Starts at a nonzero value so that the 0 checked below proves the export wrote it.
  int32_t length = 5;
  EXPECT_EQ(Eng_ExportCookies(&e, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(Eng_ImportCookies(&e, "x", 1), 0);
  EXPECT_EQ(Eng_SavePasswords(nullptr, nullptr, 0), 0);
  EXPECT_EQ(Eng_LoadPasswords(&e, reinterpret_cast<const uint8_t*>("QZ30PWDB\0\0\0\0"), 12), -1);
}

}  // namespace

namespace {

// The cache folder as the host's preference hands it over: exactly the
// given bytes, one trailing separator dropped.
TEST_F(HttpQuestions, CacheFolderTakesTheGivenBytes) {
  EngineInstance* e = engine_.get();
  const std::string folder = "\\Program Files\\Larkspan33\\cache\\and more";
  // The separator before "and" is at index 31, so 32 bytes are passed, ending in that separator,
  // and 31 must be stored. The text continues after them, so code that read up to the terminating
  // zero instead of using the length would store too much.
  const int32_t length = int32_t(folder.find("\\and"));  // up to the separator before it
  EXPECT_EQ(Eng_SetCacheFolder(e, folder.data(), length + 1), 0);
  StrBuf directory = e->http_handler.cache.disk.directory;
  ASSERT_NE(directory, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*directory), size_t(Str_BufLength(directory))),
            folder.substr(0, size_t(length)));
  // A null folder with a nonzero length is refused with -1, as is an instance whose HTTP handler
  // was never set up.
  EXPECT_EQ(Eng_SetCacheFolder(e, nullptr, 3), -1);
  EngineInstance none = {};
  EXPECT_EQ(Eng_SetCacheFolder(&none, "x", 1), -1);
}

}  // namespace
