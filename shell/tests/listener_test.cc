// The browser's request listener: engine messages built word by word, the
// prompts answered from the test driver's script, and what the listener
// hands to the engine's default handling.
#include "shell/browser_listener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "device/kernel.h"
#include "device/process.h"
#include "engine/message_words.h"
#include "engine/messages.list.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/views.h"
#include "net/http_auth.h"
#include "net/load_requests.h"
#include "net/loader_services.h"
#include "net/post_body.h"
#include "shell/browser_app.h"
#include "shell/connection.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/engine_host.h"
#include "shell/error_texts.h"
#include "shell/tests/fixture.h"
#include "shell/url_policy.h"

namespace {

using namespace eng_words;

// What reached the default handling: the answer, with its texts copied.
struct Handled {
  // Run sets this to -1 when Default was not called, so a test can tell a swallowed message from
  // one that was passed on.
  intptr_t type;
  // The words are copied as numbers. Any of them that held a pointer may be stale once Run has
  // released the message, so tests compare these words and read the texts from the strings below.
  MessageAnswer answer;
  std::string text1, text2;  // answer words 1 and 2 read as texts (credentials, prompt)
};

// Replaces the last step of the listener: Default records each answer and goes no further, so a
// test sees exactly what the listener decided for the engine.
class TestListener : public CBrowserRequestListener {
 public:
  intptr_t Default(EngineMessage* message, MessageAnswer* answer) override {
    // Copies the answer at the moment of the call, before the caller can change it or release what
    // it points to.
    Handled h{message->type, *answer, {}, {}};
    // Word 1 is a text pointer for these two types; for other types it may be a plain number, so
    // it must not be followed.
    const bool texts =
        message->type == ENG_MSG_CREDENTIALS || message->type == ENG_MSG_SCRIPT_PROMPT;
    // A refused log-in or prompt leaves the word at 0, and building a string from a null pointer
    // is undefined. The check leaves text1 empty instead.
    if (texts && answer->words[1]) h.text1 = reinterpret_cast<const char*>(answer->words[1]);
    if (message->type == ENG_MSG_CREDENTIALS && answer->words[2])
      h.text2 = reinterpret_cast<const char*>(answer->words[2]);
    // Entries stay in call order, which lets Run and the certificate test take the newest one with
    // back().
    handled.push_back(h);
    return 1;
  }
  std::vector<Handled> handled;
};

// Gives each test a fresh application, core and attached listener. A test builds a message,
// scripts the replies with Drv_AnswerPrompts, sends it through Run, then checks the returned
// answer and the prompts that Asked reports.
class Listener : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The application is made before the core, and TearDown destroys them in the opposite order.
    app_ = std::make_unique<CBrowserApp>();
    core_ = std::make_unique<CBrowserCore>();
    // Attach points the listener at this core and sets flags on it, so it has to follow the core's
    // creation.
    listener_.Attach(core_.get());
  }
  void TearDown() override {
    // Several tests install a table of dialogs and end without removing it. Clearing it here also
    // covers a test that an ASSERT left early.
    Shell_SetPromptDialogs(nullptr);
    // This member is static and outlives the listener, so a choice remembered in one test would
    // carry over to the next unless it is put back to -1.
    CBrowserRequestListener::s_rememberedWindowChoice = -1;
    core_.reset();
    app_.reset();
    ShellTest::TearDown();
  }
  // An atom the message owns (its release gives the reference back).
  static intptr_t Owned(const char* text) {
    // The reference is handed to the message as a word. Callers do not release it themselves,
    // because Eng_ReleaseMessage in Run does.
    return reinterpret_cast<intptr_t>(Str_AtomFromCStr(text));
  }
  static intptr_t Buf(const std::string& text) {
    // The length comes from the string, so the bytes are passed on as they are, including
    // eight-bit ones. As with Owned, the message takes over the buffer.
    return reinterpret_cast<intptr_t>(Str_BufFromBytes(text.data(), int32_t(text.size())));
  }
  static EngineMessage Message(intptr_t type) {
    // The struct starts uninitialised, so Eng_InitMessage must run before the type or any word is
    // set; otherwise the release would work on garbage.
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = type;
    return m;
  }
  // Runs the message through the dispatcher with the type's preset answer
  // and gives back what reached the default handling (type -1: nothing).
  Handled Run(EngineMessage* m) {
    MessageAnswer answer{};
    // The listener may leave an answer untouched, so the type's preset has to be in place before
    // the dispatch for the recorded answer to mean anything.
    Eng_PresetAnswer(m, &answer);
    // Comparing the count before and after the dispatch shows whether Default ran for this
    // message. Looking at back() alone could return the answer to an earlier one.
    const size_t before = listener_.handled.size();
    Shell_DispatchToListener(&listener_, m, &answer);
    Handled h{-1, {}, {}, {}};
    if (listener_.handled.size() > before) h = listener_.handled.back();
    // Releases what Owned and Buf gave the message. It comes after the answer is recorded, since
    // answer texts may point into the message; afterwards m can be assigned a new message.
    Eng_ReleaseMessage(m);
    return h;
  }
  // The prompts shown since the last call.
  std::vector<DrvPrompt> Asked() {
    // Relies on the driver's list growing during a test. If the first call returned two prompts,
    // seen_ is 2 and the next call starts at index 2, so each prompt is reported once.
    std::vector<DrvPrompt> shown(Drv_Prompts().begin() + long(seen_), Drv_Prompts().end());
    seen_ = Drv_Prompts().size();
    return shown;
  }

  std::unique_ptr<CBrowserApp> app_;
  std::unique_ptr<CBrowserCore> core_;
  TestListener listener_;
  size_t seen_ = 0;
};

// The ask flags must be on after Attach; they are fields of the core, not of the listener.
TEST_F(Listener, AttachSetsTheAskFlags) {
  EXPECT_EQ(listener_.m_core, core_.get());
  EXPECT_EQ(core_->m_askBeforeLaunching, 1);
  EXPECT_EQ(core_->m_askBeforeNewWindow, 1);
  EXPECT_EQ(core_->m_askBeforeScriptWindow, 1);
  EXPECT_EQ(core_->m_errorShown, 0);
}

TEST_F(Listener, LoadsByScheme) {
  // With mail switched off, the mailto: row is simply refused and no mail program is started.
  Shell_SetMailOptions(0, 0);
  const struct {
    const char* url;
    const char* referer;  // the page the load comes from; null: the user's own
    intptr_t answer;
  } cases[] = {
      {"http://a.example/", nullptr, 1},
      {"https://a.example/", "http://a.example/", 1},
      {"javascript:void(0)", "http://a/", 1},
      {"pict:top.html", nullptr, 1},
      {"file:///Windows/a.htm", nullptr, 1},
      {"file:///Windows/a.htm", "file:///b.htm", 1},
      {"file:///Windows/a.htm", "http://a/", 0},
      {"file:///Windows/a.htm", "https://a/", 0},
      {"ftp://a.example/f", nullptr, 0},
      {"data:text/html,x", "http://a/", 0},
      {"tel:+15550100", nullptr, 0},
      {"mailto:a@x.example", nullptr, 0},
      {"a.example/page", nullptr, 0},
  };
  for (const auto& c : cases) {
    // The load request lies inside the message, starting at word ENG_LOAD_REQUEST, so the message
    // is addressed as an array of words to reach it.
    EngineMessage m = Message(ENG_MSG_LOAD_URL);
    auto* request =
        reinterpret_cast<LoadRequest*>(reinterpret_cast<intptr_t*>(&m) + ENG_LOAD_REQUEST);
    // The message owns its request: released with it.
    request->words[LREQ_URL] = Owned(c.url);
    if (c.referer) request->words[LREQ_REFERER] = Owned(c.referer);
    Handled h = Run(&m);
    // A refused load still reaches the default handling; the refusal is carried by answer word 0,
    // not by dropping the message.
    EXPECT_EQ(h.type, ENG_MSG_LOAD_URL) << c.url;
    EXPECT_EQ(h.answer.words[0], c.answer) << c.url << " from " << (c.referer ? c.referer : "-");
  }
  // Nothing asked: no window shows a secured page, and mailto: is off.
  EXPECT_TRUE(Asked().empty());
}

// A page's mailto: link reaches a fake mail program, each field one
// argument, the addresses with ";" between them; it never loads.
TEST_F(Listener, MailtoGoesToTheMailProgram) {
  // The script writes to a ".part" name and renames it at the end. The wait below tests for the
  // final name, so it cannot read a half-written record.
  const std::string record = root_ + "/mail-args";
  const std::string script = root_ + "/fake-mail.sh";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                        << record << ".part'\nmv '" << record << ".part' '" << record << "'\n";
  // Without the execute permission the script could not be started as a program.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  // Puts the script behind the device path of the mail program, so starting that path runs the
  // script with the listener's arguments.
  ASSERT_EQ(Dev_InstallProgram(script, u"\\Windows\\tmail.exe"), 1);
  Shell_SetMailOptions(1, 0);
  // Turns off the question before mail opens; no reply is scripted here and Asked must be empty at
  // the end.
  Shell_SetConfirmAtMailOpen(0);
  EngineMessage m = Message(ENG_MSG_LOAD_URL);
  auto* request =
      reinterpret_cast<LoadRequest*>(reinterpret_cast<intptr_t*>(&m) + ENG_LOAD_REQUEST);
  request->words[LREQ_URL] = Owned("mailto:ann@x.example,bob@y.example?subject=Hi&cc=c@x.example");
  request->words[LREQ_REFERER] = Owned("http://a.example/");
  // The answer is 0 although the link worked: the mail program takes over, so the engine must not
  // load the URL.
  EXPECT_EQ(Run(&m).answer.words[0], 0);
  // Waits up to 1000 x 10 ms, about ten seconds, for the other process. If it gives up, no lines
  // are read and the comparison with want fails.
  for (int i = 0; i < 1000 && access(record.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  std::vector<std::string> lines;
  // Empty lines are kept, which matters because the empty Body and Bcc values are arguments of
  // their own.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::vector<std::string> want = {"-To",      "ann@x.example;bob@y.example",
                                         "-Body",    "",
                                         "-Cc",      "c@x.example",
                                         "-Bcc",     "",
                                         "-Subject", "Hi"};
  // The comma between the two addresses in the URL arrives as ";" and the fields come in a fixed
  // order, with Body and Bcc present though the URL has neither.
  EXPECT_EQ(lines, want);
  EXPECT_TRUE(Asked().empty());
  // The mail settings are not part of the fixture, so they are set back by hand here.
  Shell_SetMailOptions(0, 0);
  Shell_SetConfirmAtMailOpen(1);
}

// The shown cookie is cut at 100 characters: 99 appear whole, while exactly 100 already get the
// five dots, and so does the longer one.
TEST_F(Listener, CookieQuestion) {
  const std::string ninety_nine(99, 'c'), hundred(100, 'd');
  const struct {
    std::string cookie;
    int32_t reply;
    intptr_t answer;
    std::u16string shown;
  } cases[] = {
      {"id=1", IDYES, 1, u"id=1"},
      {ninety_nine, IDNO, 0, std::u16string(99, u'c')},
      {hundred, IDYES, 1, std::u16string(100, u'd') + u"....."},
      {hundred + "tail", IDYES, 1, std::u16string(100, u'd') + u"....."},
      {"\xe9t\xe9", IDYES, 1, u"\u00e9t\u00e9"},  // eight-bit text in the device's code page
  };
  for (const auto& c : cases) {
    // One reply per case, given before the message runs, because the prompt is answered during the
    // dispatch.
    Drv_AnswerPrompts({c.reply});
    EngineMessage m = Message(ENG_MSG_COOKIE_PROMPT);
    Eng_SetMessageWord(&m, W_COOKIE_URL, Owned("http://a/"));
    Eng_SetMessageWord(&m, W_COOKIE_TEXT, Buf(c.cookie));
    Handled h = Run(&m);
    EXPECT_EQ(h.answer.words[0], c.answer) << c.cookie;
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, u"Cookie");
    EXPECT_EQ(asked[0].type, uint32_t(MB_YESNO));
    // The fixed part is 40 characters and the longest quoted cookie 105, so the longest expected
    // text is 145 and the cut at 240 removes nothing from it.
    EXPECT_EQ(asked[0].text.substr(0, 240),
              (u"Accept cookie?\nURL : http://a/\nCookie : " + c.shown).substr(0, 240));
  }
}

// The prompt may give the URL and the body's size, but a field's value, such as a password, must
// not show up in it.
TEST_F(Listener, PostQuestionShowsTheSizeNeverTheBody) {
  PostBody* body = Http_NewPostBody(POST_KIND_FIELDS, 0);
  ASSERT_NE(body, nullptr);
  // The numbers 8 and 7 are the byte lengths of the name and the value; 0 means the field was
  // added.
  ASSERT_EQ(Http_AddPostField(body, "password", 8, "hunter2", 7), 0);
  for (int32_t reply : {IDYES, IDNO}) {
    Drv_AnswerPrompts({reply});
    EngineMessage m = Message(ENG_MSG_POST_CONFIRM);
    Eng_SetMessageWord(&m, W_HTTP_URL, Owned("http://a/f"));
    // Each message gets a reference of its own, since Run gives one back on release. The test
    // keeps the first reference through both rounds and drops it after the loop.
    Eng_SetMessageWord(&m, W_CONFIRM_BODY, reinterpret_cast<intptr_t>(Http_RetainPostBody(body)));
    Handled h = Run(&m);
    EXPECT_EQ(h.answer.words[0], reply == IDYES ? 1 : 0);
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, kShellResendCaption);
    EXPECT_EQ(asked[0].text, Shell_PostConfirmText(u"http://a/f", body->length));
    EXPECT_EQ(asked[0].text.find(u"hunter2"), std::u16string::npos);
    EXPECT_NE(asked[0].text.find(u"URL : http://a/f\nPostData : "), std::u16string::npos);
  }
  Http_ReleasePostBody(body);
}

TEST_F(Listener, ServerCertificateNamesEveryProblem) {
  const struct {
    uint32_t problems;
    std::vector<int32_t> replies;  // empty: nobody answers
    intptr_t answer;
  } cases[] = {
      {0x2 | 0x4, {IDYES}, 1},
      {0x2 | 0x4, {}, 0},  // the default button is No
      {0x1, {IDNO}, 0},
      {0x80000000u, {IDYES}, 1},  // no text of its own
  };
  for (const auto& c : cases) {
    // An empty list scripts no reply, so the prompt's default button decides and the answer is 0.
    Drv_AnswerPrompts(c.replies);
    EngineMessage m = Message(ENG_MSG_SERVER_CERT);
    Eng_SetMessageWord(&m, W_CERT_REASON, intptr_t(c.problems));
    // Does the steps of Run by hand, because Run releases the message and the problem word has to
    // be read from it after the dispatch.
    MessageAnswer answer{};
    Eng_PresetAnswer(&m, &answer);
    Shell_DispatchToListener(&listener_, &m, &answer);
    // The engine is told the whole problem word, not its first bit.
    EXPECT_EQ(uint32_t(Eng_MessageWord(&m, W_CERT_REASON)), c.problems);
    Eng_ReleaseMessage(&m);
    EXPECT_EQ(listener_.handled.back().answer.words[0], c.answer) << c.problems;
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, kShellCertCaption);
    EXPECT_EQ(asked[0].text, Shell_ServerCertPromptText(c.problems));
    EXPECT_EQ(asked[0].type, kShellCertPromptStyle);
  }
  // 0x6 is 0x2 | 0x4, so the text must carry both explanations, not just that of the first bit
  // found.
  EXPECT_NE(Shell_ServerCertPromptText(0x6).find(u"(CN does not match the host name)"),
            std::u16string::npos);
  EXPECT_NE(Shell_ServerCertPromptText(0x6).find(u"(This certificate has expired)"),
            std::u16string::npos);
}

// The authentication dialog of a test: answers as told, records what it saw.
struct AuthScript {
  // The value ScriptedAuth returns: 1 for OK, 0 for Cancel.
  int ok = 1;
  std::u16string user = u"ann", password = u"secret";
  int remember_user = 1, remember_password = 0;
  int runs = 0;
  // The prompt as the listener filled it, before the script's own values went in; tests read the
  // realm, URL and suggested user here.
  ShellAuthPrompt seen;
};
// The dialog entry is a plain function with no context argument, so the script reaches it through
// this global. It must be set before a dialog can run.
AuthScript* g_auth = nullptr;
int ScriptedAuth(ShellAuthPrompt* p) {
  ++g_auth->runs;
  // Copied before the fields are overwritten, or the listener's suggestion would be lost.
  g_auth->seen = *p;
  p->user = g_auth->user;
  p->password = g_auth->password;
  p->remember_user = g_auth->remember_user;
  p->remember_password = g_auth->remember_password;
  // The fields are filled even when the result is Cancel, which lets the tests check that the
  // listener ignores them then.
  return g_auth->ok;
}

TEST_F(Listener, Credentials) {
  // Builds a proxy log-in unless told otherwise. A null user or password leaves its word unset,
  // and with both unset the listener has to ask.
  auto message = [&](const char* user, const char* password, intptr_t target = AUTH_PROXY) {
    EngineMessage m = Message(ENG_MSG_CREDENTIALS);
    Eng_SetMessageWord(&m, W_AUTH_VALUE_6, target);
    Eng_SetMessageWord(&m, W_AUTH_CHALLENGE, Buf("Basic realm=\"Staff\""));
    Eng_SetMessageWord(&m, W_AUTH_REALM, Buf("Staff"));
    if (user) Eng_SetMessageWord(&m, W_AUTH_USER, Buf(user));
    if (password) Eng_SetMessageWord(&m, W_AUTH_PASSWORD, Buf(password));
    Eng_SetMessageWord(&m, W_AUTH_URL, Owned("http://a/private/"));
    return m;
  };
  // Stored for this proxy and realm (found by the engine with the
  // message): answered without a dialog.
  AuthScript script;
  g_auth = &script;
  ShellPromptDialogs dialogs{};
  dialogs.http_auth = ScriptedAuth;
  Shell_SetPromptDialogs(&dialogs);
  EngineMessage m = message("bob", "pw");
  Handled h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 1);
  EXPECT_EQ(h.text1, "bob");
  EXPECT_EQ(h.text2, "pw");
  // The user and password came with the message and the target is a proxy, so the dialog must not
  // have run.
  EXPECT_EQ(script.runs, 0);

  // Asked: OK hands over what was entered and what the boxes say.
  m = message(nullptr, nullptr);
  h = Run(&m);
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(script.seen.realm, u"Staff");
  EXPECT_EQ(script.seen.url, u"http://a/private/");
  EXPECT_EQ(h.answer.words[0], 1);
  EXPECT_EQ(h.text1, "ann");
  EXPECT_EQ(h.text2, "secret");
  // Words 3 and 4 carry the two boxes: the name is to be remembered, the password is not, as in
  // the AuthScript defaults.
  EXPECT_EQ(h.answer.words[3], 1);
  EXPECT_EQ(h.answer.words[4], 0);

  // Cancel keeps nothing, whatever the boxes say.
  script.ok = 0;
  // Both boxes are now ticked and a user is still filled in, so the zeros below can only come from
  // the listener heeding Cancel.
  script.remember_password = 1;
  m = message(nullptr, nullptr);
  h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 0);
  EXPECT_EQ(h.answer.words[1], 0);
  EXPECT_EQ(h.answer.words[3], 0);
  EXPECT_EQ(h.answer.words[4], 0);

  // Without the dialog the log-in is cancelled.
  Shell_SetPromptDialogs(nullptr);
  m = message(nullptr, nullptr);
  h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 0);
  // Still 2, from the accepted and the cancelled dialog; the last message ran none.
  EXPECT_EQ(script.runs, 2);
  g_auth = nullptr;
}

// What the saved-log-in store was given: url, realm, user, password per save.
std::vector<std::u16string>* g_kept = nullptr;

// An accepted log-in is kept in the saved-log-in store as its option boxes
// say; a cancelled one keeps nothing. A server's log-in suggested by the
// message alone is not sent unasked: only what the engine holds for the
// server is (none here), so the dialog opens with the suggestion.
TEST_F(Listener, AnAcceptedLoginIsKeptAsItsBoxesSay) {
  std::vector<std::u16string> kept;
  g_kept = &kept;
  // Only the third entry, the one that saves, is given. It captures nothing and so reaches the
  // test's vector through g_kept.
  const ShellAuthStore store = {
      nullptr, nullptr,
      [](void*, const std::u16string& url, const std::u16string& realm, const std::u16string& user,
         const std::u16string& password) {
        // Each save appends four texts, so a second save in the same case would make eight and
        // fail the comparison.
        g_kept->insert(g_kept->end(), {url, realm, user, password});
      }};
  Shell_SetAuthStore(&store);
  AuthScript script;
  g_auth = &script;
  ShellPromptDialogs dialogs{};
  dialogs.http_auth = ScriptedAuth;
  Shell_SetPromptDialogs(&dialogs);
  struct Case {
    const char* what;
    int ok, remember_user, remember_password;
    std::vector<std::u16string> kept;
  };
  const Case cases[] = {
      {"name and password", 1, 1, 1, {u"http://a/private/", u"Staff", u"ann", u"secret"}},
      {"the name only", 1, 1, 0, {u"http://a/private/", u"Staff", u"ann", u""}},
      {"neither box", 1, 0, 0, {}},
      {"cancelled with both boxes", 0, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector is shared by the cases, and a save left from the one before would count against
    // this one.
    kept.clear();
    script.ok = c.ok;
    script.remember_user = c.remember_user;
    script.remember_password = c.remember_password;
    const int runs = script.runs;
    EngineMessage m = Message(ENG_MSG_CREDENTIALS);
    Eng_SetMessageWord(&m, W_AUTH_VALUE_6, AUTH_SERVER);
    Eng_SetMessageWord(&m, W_AUTH_CHALLENGE, Buf("Basic realm=\"Staff\""));
    Eng_SetMessageWord(&m, W_AUTH_REALM, Buf("Staff"));
    // The message suggests bob and pw, yet for AUTH_SERVER the dialog must still open, with bob
    // filled in.
    Eng_SetMessageWord(&m, W_AUTH_USER, Buf("bob"));
    Eng_SetMessageWord(&m, W_AUTH_PASSWORD, Buf("pw"));
    Eng_SetMessageWord(&m, W_AUTH_URL, Owned("http://a/private/"));
    const Handled h = Run(&m);
    EXPECT_EQ(script.runs, runs + 1);
    EXPECT_EQ(script.seen.user, u"bob");
    EXPECT_EQ(h.answer.words[0], c.ok);
    // With just the name box ticked, the save still happens but with an empty password; with
    // neither box, or after Cancel, nothing is saved.
    EXPECT_EQ(kept, c.kept);
  }
  // The store is a local of this test and TearDown does not reset it, so it has to be taken out
  // before the test returns.
  Shell_SetAuthStore(nullptr);
  g_auth = nullptr;
  g_kept = nullptr;
}

TEST_F(Listener, ScriptDialogsAndWindowsRefuseWithoutTheirDialogs) {
  EngineMessage m = Message(ENG_MSG_SCRIPT_CONFIRM);
  Eng_SetMessageWord(&m, W_SCRIPT_TEXT, Buf("Sure?"));
  EXPECT_EQ(Run(&m).answer.words[0], 0);
  m = Message(ENG_MSG_SCRIPT_PROMPT);
  Eng_SetMessageWord(&m, W_SCRIPT_TEXT, Buf("Name?"));
  Eng_SetMessageWord(&m, W_PROMPT_DEFAULT, Buf("x"));
  Handled h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 0);
  EXPECT_EQ(h.answer.words[1], 0);
  m = Message(ENG_MSG_SCRIPT_ALERT);
  Eng_SetMessageWord(&m, W_SCRIPT_TEXT, Buf("Hi"));
  // An alert has no answer to refuse, so even without a dialog it must reach the default handling.
  EXPECT_EQ(Run(&m).type, ENG_MSG_SCRIPT_ALERT);  // the script goes on
  m = Message(ENG_MSG_CLIENT_CERT);
  EXPECT_EQ(Run(&m).answer.words[0], SHELL_NO_CLIENT_CERT);
  // A script's window that no user action asked for, with popups off.
  m = Message(ENG_MSG_OPEN_WINDOW);
  Eng_SetMessageWord(&m, W_OPEN_BY, 8);
  h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 0);
  EXPECT_EQ(h.answer.words[1], 0);
  // The last window never closes.
  m = Message(ENG_MSG_CLOSE_WINDOW);
  Eng_SetMessageWord(&m, W_CLOSE_VALUE, 2);
  EXPECT_EQ(Run(&m).answer.words[0], 0);
  // Covers all the messages above: a missing dialog must not be replaced by a message box.
  EXPECT_TRUE(Asked().empty());

  // With the dialogs: the prompt's entered text goes back.
  ShellPromptDialogs dialogs{};
  // The value argument works both ways: it arrives holding the page's default and leaves holding
  // the entered text.
  dialogs.prompt = [](const std::u16string& text, std::u16string* value, int*) {
    *value = text + u" " + *value + u"!";
    return 1;
  };
  Shell_SetPromptDialogs(&dialogs);
  m = Message(ENG_MSG_SCRIPT_PROMPT);
  Eng_SetMessageWord(&m, W_SCRIPT_TEXT, Buf("Name?"));
  Eng_SetMessageWord(&m, W_PROMPT_DEFAULT, Buf("\xc3\xa9x"));
  h = Run(&m);
  EXPECT_EQ(h.answer.words[0], 1);
  // The text "Name?", a blank, the default and "!" joined. The accented letter goes in as UTF-8,
  // passes through the dialog as UTF-16 and must come back as the same two bytes.
  EXPECT_EQ(h.text1, "Name? \xc3\xa9x!");
}

// A question is expected just for the step from http to https with the setting on. The unasked
// rows must let the redirect go on with answer 1.
TEST_F(Listener, ProtocolChangeOnRedirect) {
  const struct {
    const char* from;
    const char* to;
    int32_t confirm;  // ConfirmAtProtocolChange
    std::vector<int32_t> replies;
    intptr_t answer;
    bool asked;
  } cases[] = {
      {"http://a/", "https://a/", 1, {IDNO}, 0, true},
      {"http://a/", "https://a/", 1, {IDYES}, 1, true},
      {"http://a/", "https://a/", 0, {}, 1, false},
      {"https://a/", "http://a/", 1, {}, 1, false},  // the page shown is not secured
      {"http://a/", "http://b/", 1, {}, 1, false},
  };
  for (const auto& c : cases) {
    Shell_SetConfirmAtProtocolChange(c.confirm);
    Drv_AnswerPrompts(c.replies);
    EngineMessage m = Message(ENG_MSG_REDIRECT);
    Eng_SetMessageWord(&m, W_REDIRECT_URL, Owned(c.from));
    Eng_SetMessageWord(&m, W_REDIRECT_LOCATION, Owned(c.to));
    EXPECT_EQ(Run(&m).answer.words[0], c.answer) << c.from << " -> " << c.to;
    // Checked in every row, since a prompt that nobody expected could otherwise hide behind a
    // correct answer.
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.from << " -> " << c.to;
    if (c.asked) {
      EXPECT_EQ(asked[0].text, kShellOpenSecuredText);
      EXPECT_EQ(asked[0].caption, kShellBrowserWarning);
      EXPECT_EQ(asked[0].type, uint32_t(MB_YESNO | MB_ICONEXCLAMATION));
    }
  }
}

TEST_F(Listener, OneFailureMessagePerBusyPeriod) {
  // State 0 begins a busy period and state 2 ends it, as the checks of m_busy below show.
  auto busy = [&](intptr_t state) {
    EngineMessage m = Message(ENG_MSG_BUSY_STATE);
    Eng_SetMessageWord(&m, W_BUSY_STATE, state);
    Run(&m);
  };
  auto load_error = [&](intptr_t code) {
    EngineMessage m = Message(ENG_MSG_LOAD_ERROR);
    // A load error carries its code in the message's target field, not in a word.
    m.target = code;
    return Run(&m);
  };
  busy(0);
  EXPECT_EQ(core_->m_busy, 1);
  EXPECT_EQ(load_error(-197).type, ENG_MSG_LOAD_ERROR);
  load_error(-191);  // a second frame of the same page: passed on silently
  std::vector<DrvPrompt> asked = Asked();
  // Two failures, one prompt: it holds the text for -197, the first code, and the later -191 does
  // not replace it.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, Shell_LoadErrorText(-197));
  EXPECT_EQ(asked[0].caption, kShellErrorCaption);
  EXPECT_EQ(asked[0].type, uint32_t(MB_OK | MB_ICONEXCLAMATION));
  busy(2);
  EXPECT_EQ(core_->m_busy, 0);
  // A new busy period may tell again.
  busy(0);
  // The start of a period clears the mark that kept the second failure quiet, so the next one is
  // told.
  EXPECT_EQ(core_->m_errorShown, 0);
  load_error(-178);
  asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  // This code has no text of its own and falls back to "unknown".
  EXPECT_EQ(asked[0].text, u"Cannot load page. \n\nType:unknown");
}

// A connection manager with no path and no dial that succeeds.
const ShellConnectionManager kNoNetwork = {
    [](const char16_t*, DevGuid* destination) -> int32_t {
      *destination = {};
      // Success with an empty destination, so the listener goes on to ask for a connection.
      return 0;
    },
    [](const ShellConnectionRequest*, DevHandle* connection) -> int32_t {
      *connection = CreateEventW(1, 1, nullptr);
      // The request itself succeeds and hands out a real event handle, which the release entry
      // below closes. The failure comes later, from the status call.
      return 0;
    },
    [](DevHandle, uint32_t* status) -> int32_t {
      *status = 0x21;  // failed
      // The query succeeds; it is the status it reports that says the connection failed.
      return 0;
    },
    [](DevHandle connection, int32_t) -> int32_t { return CloseHandle(connection) ? 0 : -1; },
    nullptr,
    1000,
};

TEST_F(Listener, ConnectionFailureToldOncePerBusyPeriod) {
  Shell_SetConnectionManager(&kNoNetwork);
  // Dialing is automatic and its dialog is off, so the one prompt the test sees is the failure
  // message.
  Shell_SetAutoDialup(1);
  Shell_SetDialogOnDial(0);
  // Unlike the helper in the test before, this one returns answer word 0: for state 1 that is 1
  // when the load may go on and 0 when it is refused.
  auto busy = [&](intptr_t state) {
    EngineMessage m = Message(ENG_MSG_BUSY_STATE);
    Eng_SetMessageWord(&m, W_BUSY_STATE, state);
    return Run(&m).answer.words[0];
  };
  busy(0);
  EXPECT_EQ(busy(1), 0);
  EXPECT_EQ(busy(1), 0);  // later loads of the period: refused silently
  std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kShellCannotLoadText);
  EXPECT_EQ(asked[0].caption, kShellBrowserWarning);
  EXPECT_EQ(asked[0].type, uint32_t(MB_OK | MB_ICONEXCLAMATION));
  // Ends the period and starts another, which clears the record that the failure was already told.
  busy(2);
  busy(0);
  EXPECT_EQ(busy(1), 0);
  EXPECT_EQ(Asked().size(), 1u);  // a new period tells again
  // With the network there, the load goes on without a word.
  Shell_SetConnectionManager(nullptr);
  // A new period is needed here too, so that the refusal from the last one does not decide the
  // answer.
  busy(2);
  busy(0);
  EXPECT_EQ(busy(1), 1);
  EXPECT_TRUE(Asked().empty());
  // The connection state is kept outside the fixture, so it is reset for the tests that follow.
  Shell_ResetNetConnection();
}

TEST_F(Listener, InputAndContentErrors) {
  const struct {
    intptr_t subtype;
    bool handled;          // reaches the default handling
    const char16_t* type;  // the message's type text; null: no message
  } cases[] = {
      {0, false, nullptr},
      {1, true, nullptr},
      {3, true, u"error 3"},
      {5, true, u"bad url"},
      {7, true, u"HTTPS/HTTP inclusion in HTTP/HTTPS document"},
  };
  for (const auto& c : cases) {
    // All cases share one core. Without this reset the message for subtype 3 would silence the one
    // for subtype 5.
    core_->m_errorShown = 0;
    core_->m_stoppedByInputError = 0;
    EngineMessage m = Message(ENG_MSG_INPUT_NOTICE);
    Eng_SetMessageWord(&m, ENG_NOTICE_SUBTYPE, c.subtype);
    // Subtype 0 is swallowed, which Run reports as -1; it leaves its trace in
    // m_stoppedByInputError instead.
    EXPECT_EQ(Run(&m).type, c.handled ? ENG_MSG_INPUT_NOTICE : -1) << c.subtype;
    EXPECT_EQ(core_->m_stoppedByInputError, c.subtype == 0 ? 1 : 0);
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), c.type ? 1u : 0u) << c.subtype;
    if (c.type) {
      EXPECT_EQ(asked[0].text, Shell_FormatErrorText(u"", c.type));
    }
  }
  // WML errors by their subtype.
  EngineMessage m = Message(ENG_MSG_WML_ERRORS);
  // A WML error's subtype travels in the aux field, whereas an input notice has it in a word.
  m.aux = 4;
  core_->m_errorShown = 0;
  Run(&m);
  const std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, Shell_FormatErrorText(u"", u"WML Infinite loop"));
}

// Read by the captureless callback the test installs, so the test can change the reported memory
// state between calls.
int g_below_limit = 0;

// Two separate reports are tested: the monitor's warning, which needs a main frame to show, and
// the engine's own lack of memory. Both go by m_errorShown.
TEST_F(Listener, LowMemoryWarningsOncePerBusyPeriod) {
  // No monitor: no warning.
  EXPECT_EQ(core_->CheckLowMemory(), 0);
  EXPECT_TRUE(Asked().empty());
  core_->m_memoryBelowLimit = [] { return g_below_limit; };
  g_below_limit = 1;
  EXPECT_EQ(core_->CheckLowMemory(), 0);
  EXPECT_EQ(core_->CheckLowMemory(), 0);
  std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 0u);  // no main frame to own the warning
  // The warning counts as given although no frame could show it, so it is not tried again in this
  // period.
  EXPECT_EQ(core_->m_errorShown, 1);

  // The engine ran out of its heap: reported once the period is over.
  core_->m_errorShown = 0;
  g_below_limit = 0;
  // The same flag that an input notice of subtype 0 sets. With the monitor quiet, it alone drives
  // the message below.
  core_->m_stoppedByInputError = 1;
  // While the core is busy the report is held back and the flag stays set; the next check after
  // m_busy drops to 0 shows it and clears the flag.
  core_->m_busy = 1;
  core_->CheckLowMemory();
  EXPECT_TRUE(Asked().empty());
  core_->m_busy = 0;
  core_->CheckLowMemory();
  EXPECT_EQ(core_->m_stoppedByInputError, 0);
  asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kShellOutOfMemoryText);
  EXPECT_EQ(asked[0].caption, u"Browser Error");
  EXPECT_EQ(asked[0].type, uint32_t(MB_ICONHAND));
  core_->ReportLowMemory();  // the port's report in the same period: no second message
  EXPECT_TRUE(Asked().empty());
}

// The limit is 100 characters, and reaching it already adds the dots: 99 stay as they are, while
// 100 and 101 both give 100 plus five dots.
TEST(ListenerTexts, QuotedTextsAreCut) {
  EXPECT_EQ(Shell_CutQuotedText(u""), u"");
  EXPECT_EQ(Shell_CutQuotedText(std::u16string(99, u'a')), std::u16string(99, u'a'));
  EXPECT_EQ(Shell_CutQuotedText(std::u16string(100, u'a')), std::u16string(100, u'a') + u".....");
  EXPECT_EQ(Shell_CutQuotedText(std::u16string(101, u'a')), std::u16string(100, u'a') + u".....");
  EXPECT_EQ(Shell_PostConfirmText(u"http://a/", 12),
            u"You need to resend data to view the page.\nResend data?\nURL : http://a/\n"
            u"PostData : 12 bytes");
}

}  // namespace

namespace {

// Which location changes leave the raised frame: a frame set or a new page
// in it; a new page elsewhere by the cause the engine reports.
TEST(ListenerRules, LocationChangesThatLeaveTheActiveFrame) {
  // Builds a small frame tree without an engine: a root with two children, all tied to one view.
  // The records own nothing of each other and live until the test ends.
  auto view = std::make_unique<EngineView>();
  auto root = std::make_unique<FrameRecord>();
  auto left = std::make_unique<FrameRecord>();
  auto right = std::make_unique<FrameRecord>();
  for (FrameRecord* f : {root.get(), left.get(), right.get()}) f->view = view.get();
  // The parent link is what lets the rule climb from the right frame to the root when the right
  // frame has no document.
  left->parent = right->parent = root.get();
  view->root = root.get();
  struct Case {
    const char* name;
    FrameRecord* active;  // raised frame, null none
    FrameRecord* frame;   // where the change happened
    intptr_t kind;
    int16_t cause;
    // Its meaning depends on the cause: for 3 the bit 0x2000 decides, so 0x2000 leaves and 0x1000
    // stays; for 4 the value is an event number, and 23 leaves while 7 stays.
    intptr_t detail;
    uint32_t right_flags, root_flags;  // FRAME_DOCUMENT or 0
    // For cause 0 the page flags of the nearest frame with a document decide. If right has none
    // and the root's page is PAGE_KEPT, the root's flag counts and the raised frame stays.
    uint32_t right_page, root_page;    // page flags
    int leaves;
  };
  const uint32_t doc = FRAME_DOCUMENT;
  const Case cases[] = {
      {"frame set in the raised frame", left.get(), left.get(), NAV_LOCATION_FRAMESET, 0, 0, doc,
       doc, 0, 0, 1},
      {"frame set elsewhere", left.get(), right.get(), NAV_LOCATION_FRAMESET, 0, 0, doc, doc, 0, 0,
       0},
      {"new page in the raised frame", left.get(), left.get(), NAV_LOCATION_COMMITTED, 0, 0, doc,
       doc, 0, 0, 1},
      {"focusable notice", left.get(), left.get(), NAV_LOCATION_FOCUSABLE, 0, 0, doc, doc, 0, 0, 0},
      {"re-created page", left.get(), left.get(), NAV_LOCATION_RECREATED, 0, 0, doc, doc, 0, 0, 0},
      {"new page elsewhere by itself", left.get(), right.get(), NAV_LOCATION_COMMITTED, 0, 0, doc,
       doc, 0, 0, 1},
      {"a refresh elsewhere", left.get(), right.get(), NAV_LOCATION_COMMITTED, 0, 0, doc, doc,
       PAGE_REFRESH_KIND, 0, 0},
      {"a page made again elsewhere", left.get(), right.get(), NAV_LOCATION_COMMITTED, 0, 0, doc,
       doc, PAGE_KEPT, 0, 0},
      {"nearest document is the parent's, kept", left.get(), right.get(), NAV_LOCATION_COMMITTED, 0,
       0, 0, doc, PAGE_REFRESH_KIND, PAGE_KEPT, 0},
      {"no document up the chain", left.get(), right.get(), NAV_LOCATION_COMMITTED, 0, 0, 0, 0,
       PAGE_KEPT, PAGE_KEPT, 1},
      {"script cause with its bit", left.get(), right.get(), NAV_LOCATION_COMMITTED, 3, 0x2000, doc,
       doc, PAGE_KEPT, 0, 1},
      {"script cause without it", left.get(), right.get(), NAV_LOCATION_COMMITTED, 3, 0x1000, doc,
       doc, 0, 0, 0},
      {"an input event", left.get(), right.get(), NAV_LOCATION_COMMITTED, 4, 23, doc, doc,
       PAGE_KEPT, 0, 1},
      {"another event", left.get(), right.get(), NAV_LOCATION_COMMITTED, 4, 7, doc, doc, 0, 0, 0},
      {"an unknown cause", left.get(), right.get(), NAV_LOCATION_COMMITTED, 5, 23, doc, doc, 0, 0,
       0},
      {"none raised: the top frame counts", nullptr, root.get(), NAV_LOCATION_COMMITTED, 4, 7, doc,
       doc, 0, 0, 1},
  };
  for (const Case& c : cases) {
    // The records are reused, so everything a case depends on is set again for each one. The left
    // frame's flags are not set, since no row varies them.
    view->active_frame = c.active;
    right->flags = c.right_flags;
    root->flags = c.root_flags;
    right->page.flags = c.right_page;
    root->page.flags = c.root_page;
    EXPECT_EQ(Shell_LocationLeavesActiveFrame(c.frame, c.kind, c.cause, c.detail), c.leaves)
        << c.name;
  }
  // A change without a frame leaves nothing, and the call must cope with the null pointer.
  EXPECT_EQ(Shell_LocationLeavesActiveFrame(nullptr, NAV_LOCATION_COMMITTED, 0, 0), 0);
}

}  // namespace
