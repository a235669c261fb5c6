// Posters and default handling: presets by type, what each poster owns and
// gives back, cancelled messages, and the decisions carried out.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "engine/page.h"
#include "engine/posters.h"
#include "markup/sax_parser.h"
#include "engine/tests/fake_host.h"
#include "net/load_requests.h"

namespace {

using Lines = std::vector<std::string>;

// Shared base of the tests: an engine with a fake frame side, and a wake handler that counts its
// calls in wakes_.
class Answers : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The handler is a plain function pointer and cannot capture, so the counter's address travels
    // as its context.
    Eng_SetWakeHandler(
        &engine_, [](void* n) -> intptr_t { return ++*static_cast<int*>(n); }, &wakes_);
  }
  // Posts nothing: a message of a type with the given words, as popped.
  static EngineMessage Make(intptr_t type,
                            std::initializer_list<std::pair<int32_t, intptr_t>> words) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = type;
    for (auto [n, v] : words) Eng_SetMessageWord(&m, n, v);
    return m;
  }
  // Counts since the fixture was set up; a test that wants the wakes of one step sets it to 0 just
  // before that step.
  int wakes_ = 0;
};

// The messages are built by hand and not queued. Each row gives the words the preset reads and the
// first three answer words it must leave behind.
TEST_F(Answers, EveryTypeStartsFromItsPreset) {
  struct Case {
    const char* what;
    intptr_t type;
    // Pairs of message word and value. For a redirect, word 5 is the status and word 7 the method.
    std::vector<std::pair<int32_t, intptr_t>> words;
    intptr_t expected[3];
  };
  // A marker no preset writes: a word still 77 afterwards was left alone. A 307 with method 3
  // gives 1, 3, 77; a 302 with the same method gives 1, 1, 77; an alert leaves all three at 77.
  const intptr_t U = 77;  // untouched
  const Case cases[] = {
      {"load a URL", 0, {}, {1, U, U}},
      {"sub-resource", 1, {}, {1, U, U}},
      {"history", 2, {}, {1, U, U}},
      {"cookie", 3, {}, {0, U, U}},
      {"HTTP control", 4, {}, {0, U, U}},
      {"307 keeps the method", 5, {{5, 307}, {7, 3}}, {1, 3, U}},
      {"302 becomes GET", 5, {{5, 302}, {7, 3}}, {1, 1, U}},
      {"POST confirmation", 6, {}, {0, U, U}},
      {"credentials", 7, {}, {0, 0, 0}},
      {"server certificate", 8, {}, {0, U, U}},
      {"client certificate", 9, {}, {-1, U, U}},
      {"alert", 10, {}, {U, U, U}},
      {"confirm", 11, {}, {0, U, U}},
      {"prompt", 12, {}, {0, 0, U}},
      {"new window", 13, {}, {0, 1, U}},
      {"close window", 14, {}, {1, U, U}},
      {"plug-in request", 15, {}, {0, U, U}},
      {"a notice", 30, {}, {U, U, U}},
      {"caller-defined", 500, {}, {U, U, U}},
  };
  for (const Case& c : cases) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = c.type;
    for (auto [n, v] : c.words) Eng_SetMessageWord(&m, n, v);
    MessageAnswer answer;
    // The whole answer is filled with the marker first, otherwise a word the preset skipped could
    // not be told from one it set.
    for (intptr_t& w : answer.words) w = U;
    Eng_PresetAnswer(&m, &answer);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(answer.words[i], c.expected[i]) << c.what << " word " << i;
  }
}

TEST_F(Answers, AHandlerSeesThePresetAndACancelledMessageIsOnlyReleased) {
  // Static because the handler below cannot capture; it copies the answer out as it found it.
  static MessageAnswer seen;
  MessageHandlerRecord record;
  ASSERT_EQ(Eng_InitMessageHandler(
                &record, &engine_,
                [](MessageHandlerRecord*, EngineMessage*, MessageAnswer* a) {
                  seen = *a;
                  return intptr_t{0};
                },
                nullptr),
            1);
  // A 307 with method 2 is preset to go on with the same method, so the handler must find 1 and 2
  // already in place before it decides anything.
  EngineMessage m = Make(ENG_MSG_REDIRECT, {{5, 307}, {7, 2}});
  Eng_CallMessageHandler(&record, &m);
  EXPECT_EQ(seen.words[0], 1);
  EXPECT_EQ(seen.words[1], 2);

  // Cancelled while the host was asking: only released, nobody woken, no
  // window closed.
  EngineMessage close = Make(ENG_MSG_CLOSE_WINDOW, {});
  close.target = reinterpret_cast<intptr_t>(frames_->View());
  // Marked by hand, as if the message had been cancelled after it left the queue.
  close.flags |= ENG_MSG_CANCELLED;
  // A yes would normally ask the frame to close, so the empty log below shows that the decision
  // was not carried out.
  MessageAnswer yes = {{1}};
  EXPECT_EQ(Eng_DefaultHandleMessage(&engine_, &close, &yes), 1);
  // A released message has its type set back to none, which is how the test sees the release.
  EXPECT_EQ(close.type, ENG_MESSAGE_NONE);
  EXPECT_EQ(wakes_, 0);
  EXPECT_TRUE(frames_->log.empty());
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
}

TEST_F(Answers, CloseAndViewOptionDecisions) {
  struct Case {
    const char* what;
    intptr_t decision;
    // What the fake frame answers to the close request: 1 keeps the closing with the page, so no
    // window-closed notice may follow; 0 lets the default handling finish it.
    int frame_takes_it;
    Lines log;
    int32_t posted;  // window-closed notices posted
  };
  const Case cases[] = {
      {"refused", 0, 0, {}, 0},
      {"the page takes the closing on itself", 1, 1, {"request close 2"}, 0},
      {"closed at once", 1, 0, {"request close 2"}, 1},
  };
  for (const Case& c : cases) {
    frames_->log.clear();
    frames_->request_close_takes = c.frame_takes_it;
    // The 2 is the value that comes back in the logged "request close 2".
    ASSERT_EQ(Eng_PostCloseWindow(&engine_, frames_->Top(), frames_->View(), 2, nullptr), 1);
    EngineMessage* m = Eng_PopMessage(&engine_, 0);
    ASSERT_NE(m, nullptr);
    const MessageAnswer answer = {{c.decision}};
    // Reset after the post, so that only wakes from the default handling are counted.
    wakes_ = 0;
    EXPECT_EQ(Eng_DefaultHandleMessage(&engine_, m, &answer), 1) << c.what;
    // Even a refused closing has to wake the host, so this holds for all three rows.
    EXPECT_GE(wakes_, 1) << c.what;
    EXPECT_EQ(frames_->log, c.log) << c.what;
    ASSERT_EQ(Eng_GetMessageCount(&engine_), c.posted) << c.what;
    if (c.posted) {
      EngineMessage closed;
      ASSERT_EQ(Eng_TakeMessage(&engine_, 0, &closed), 1);
      EXPECT_EQ(closed.type, ENG_MSG_WINDOW_CLOSED);
      EXPECT_EQ(closed.target, 0x5000);
      // A taken message belongs to the test and is released by hand; the popped one above was
      // released by the default handling.
      Eng_ReleaseMessage(&closed);
    }
  }
  const intptr_t option[4] = {3, 9, 0, 0};
  frames_->log.clear();
  ASSERT_EQ(Eng_PostViewOption(&engine_, frames_->Top(), option), 1);
  EngineMessage* m = Eng_PopMessage(&engine_, 0);
  // The option is carried out although the answer is all zeros: this message asks the host for no
  // decision.
  const MessageAnswer none = {};
  Eng_DefaultHandleMessage(&engine_, m, &none);
  EXPECT_EQ(frames_->log, (Lines{"view option 3 9"}));
}

// Script dialogs: the answer reaches the script side, which then resumes.
struct Scripts {
  // The table's context points back at this object, so it must not be copied or moved once built.
  // All hooks write to one log, which also fixes their order.
  ScriptDialogHooks table{};
  Lines log;
  Scripts() {
    table.context = this;
    table.resume_script = [](void* c, intptr_t s, int32_t phase, intptr_t value) {
      static_cast<Scripts*>(c)->log.push_back("resume " + std::to_string(s) + " " +
                                              std::to_string(phase) + " " + std::to_string(value));
    };
    table.set_dialog_answer = [](void* c, intptr_t, const MessageAnswer* a) {
      static_cast<Scripts*>(c)->log.push_back("answer " + std::to_string(a->words[0]));
    };
    table.set_dialog_text = [](void* c, intptr_t, StrBuf text) {
      static_cast<Scripts*>(c)->log.push_back(std::string("text ") +
                                              static_cast<const char*>(*text));
      // The hook receives the buffer as its own and has to free it after reading it.
      Mem_FreeBuffer(text);
    };
  }
};

TEST_F(Answers, ScriptDialogsCopyTheirTextsAndResumeTheScript) {
  Scripts scripts;
  engine_.scripts = &scripts.table;
  // The numbers 5 to 8 name the scripts; they return as the first number of each logged resume.
  ASSERT_EQ(Eng_PostScriptAlert(&engine_, 5, frames_->Top(), "hi", 2, nullptr, nullptr), 1);
  ASSERT_EQ(Eng_PostScriptConfirm(&engine_, 6, frames_->Top(), "sure?", 5, nullptr, nullptr), 1);
  ASSERT_EQ(Eng_PostScriptPrompt(&engine_, 7, nullptr, "name?", 5, "bob", 3, nullptr, nullptr), 1);
  ASSERT_EQ(Eng_PostScriptPrompt(&engine_, 8, nullptr, "why?", 4, "", 0, nullptr, nullptr), 1);
  EngineMessage copy;
  // Index 2 is the first prompt, whose word 7 holds the default text. Copying leaves the message
  // queued, so it is still there to be answered below.
  ASSERT_EQ(Eng_CopyMessage(&engine_, 2, &copy), 1);
  EXPECT_STREQ(static_cast<const char*>(*reinterpret_cast<StrBuf>(Eng_MessageWord(&copy, 7))),
               "bob");

  // Passed to the default handling as a bare pointer in answer word 1.
  const char entered[] = "alice";
  // The last prompt is answered yes without a text: it enters an empty one
  // and the script goes on.
  const MessageAnswer answers[] = {
      {{0}}, {{1}}, {{1, reinterpret_cast<intptr_t>(entered)}}, {{1, 0}}};
  for (const MessageAnswer& a : answers) {
    EngineMessage* m = Eng_PopMessage(&engine_, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Eng_DefaultHandleMessage(&engine_, m, &a), 1);
  }
  // The order matters: the decision or text is handed over first, then the script is resumed in
  // phase 1 and phase 2. The alert sends no answer and ends with the same two phases, even though
  // its answer word was 0.
  EXPECT_EQ(scripts.log, (Lines{"resume 5 1 0", "resume 5 2 1", "answer 1", "resume 6 1 0",
                                "resume 6 2 1", "text alice", "resume 7 1 0", "resume 7 2 1",
                                "text ", "resume 8 1 0", "resume 8 2 1"}));
}

TEST_F(Answers, PostersFoldCodesAndTheNoticesGoWhereTheySay) {
  StrAtom url = Str_AtomFromCStr("http://u/");
  // Read straight from the atom's block; the counts below are compared with this one, so other
  // holders of the same text do not matter.
  const int32_t before = static_cast<StrAtomBlock*>(*url)->ref_count;
  struct Case {
    intptr_t code;
    intptr_t reported;
  };
  // Codes -8, -1 and -10 are reported as -1, while -11 and -179 pass through unchanged.
  for (const Case c :
       {Case{-8, -1}, Case{-1, -1}, Case{-10, -1}, Case{-11, -11}, Case{-179, -179}}) {
    ASSERT_EQ(Eng_PostLoadError(&engine_, frames_->Child(), c.code, 0, url, 0xC000, 0, 1), 1);
    EngineMessage m;
    ASSERT_EQ(Eng_TakeMessage(&engine_, 0, &m), 1);
    EXPECT_EQ(m.target, c.reported) << c.code;
    EXPECT_EQ(Eng_MessageWord(&m, 7), 12);  // the child's host id
    EXPECT_EQ(Eng_MessageWord(&m, 13), 1);
    // The queued message holds exactly one reference of its own, next to the test's.
    EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, before + 1);
    Eng_ReleaseMessage(&m);  // gives the atom back
    EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, before);
  }
  // Out of memory goes first, in its held-back cell, without a wake; other
  // subtypes are posted and wake the host.
  wakes_ = 0;
  ASSERT_EQ(
      Eng_PostInputError(&engine_, ENG_NOTICE_FRAME, frames_->Child(), ENG_NOTICE_TOO_BIG, url, 0),
      1);
  EXPECT_EQ(wakes_, 1);
  // Answers 0 although the notice is queued, and leaves the wake count at the 1 of the post
  // before.
  EXPECT_EQ(Eng_PostInputError(&engine_, ENG_NOTICE_ENGINE, nullptr,
                               ENG_NOTICE_OUT_OF_MEMORY_IMAGES, nullptr, 0),
            0);
  EXPECT_EQ(wakes_, 1);
  EngineMessage first;
  // Posted second, yet read at index 0: the out-of-memory notice overtakes the one already
  // waiting.
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &first), 1);
  EXPECT_EQ(Eng_MessageWord(&first, ENG_NOTICE_SUBTYPE), ENG_NOTICE_OUT_OF_MEMORY_IMAGES);
  EngineMessage second;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 1, &second), 1);
  // The poster was given only the child frame; the view word is filled in from it.
  EXPECT_EQ(Eng_MessageWord(&second, ENG_NOTICE_FRAME_WORD),
            reinterpret_cast<intptr_t>(frames_->Child()));
  EXPECT_EQ(Eng_MessageWord(&second, ENG_NOTICE_VIEW_WORD),
            reinterpret_cast<intptr_t>(frames_->View()));
  // Ending the instance releases what is queued, the atom among it.
  Eng_TermInstance(&engine_);
  EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, before);
  Str_AtomRelease(url);
  // Set up again so that the fixture is left with an initialised instance.
  ASSERT_EQ(Eng_InitInstance(&engine_), 1);
}

TEST_F(Answers, ActionOriginsKeepTheFirstKind) {
  ActionOrigin origin;
  // The record starts uninitialised and must be cleared first, because setting it keeps an earlier
  // first kind.
  Eng_ClearActionOrigin(&origin);
  Eng_SetActionOrigin(&origin, 3, 30);
  // The first call filled both pairs with 3 and 30; this one replaces only the current pair.
  Eng_SetActionOrigin(&origin, 5, 50);
  EXPECT_EQ(origin.kind, 5);
  EXPECT_EQ(origin.value, 50);
  EXPECT_EQ(origin.first_kind, 3);
  EXPECT_EQ(origin.first_value, 30);
  ActionOrigin copy;
  // Copying from null is allowed and gives a zeroed origin.
  Eng_CopyActionOrigin(&copy, nullptr);
  EXPECT_EQ(copy.kind, 0);
  EXPECT_EQ(copy.first_value, 0);
}

TEST_F(Answers, CallerDefinedMessagesRunTheirCallback) {
  // Static because neither callback can capture, and set to 0 here so that a repeated run in the
  // same process starts afresh.
  static int calls, releases;
  calls = releases = 0;
  const int data = 42;
  ASSERT_EQ(Eng_PostCustomMessage(
                &engine_, 600, 1, nullptr,
                [](EngineInstance*, EngineMessage* m, MessageAnswer*) -> intptr_t {
                  ++calls;
                  // The message's target leads to the posted data, so the callback reads 42 there.
                  return *reinterpret_cast<const int*>(m->target);
                },
                [](EngineMessage*) { ++releases; }, nullptr, &data, sizeof data),
            1);
  EngineMessage* m = Eng_PopMessage(&engine_, 0);
  const MessageAnswer answer = {};
  // The callback's own result is what the default handling returns.
  EXPECT_EQ(Eng_DefaultHandleMessage(&engine_, m, &answer), 42);
  EXPECT_EQ(calls, 1);
  // The default handling also released the message, which runs the release callback once.
  EXPECT_EQ(releases, 1);
}

}  // namespace

namespace {

// A loader that records the answers the default handling carries to it.
struct AnswerLoader {
  // Value-initialised: a hook this loader does not set stays null, and a test may add its own.
  LoaderServices table{};
  Lines log;
  // What start_request answers; a test makes it negative to fake a load that cannot start.
  int32_t start_result = 0;
  AnswerLoader() {
    table.context = this;
    // Writes the load number 0x77 (119) whatever the result, so a test can check that a failed
    // start does not report it.
    table.start_request = [](void* c, LoadRequest*, intptr_t* load) {
      *load = 0x77;
      return static_cast<AnswerLoader*>(c)->start_result;
    };
    // This hook and the ones after it find the loader through Self(), not through the context, so
    // only one loader may be alive at a time.
    table.answer_redirect = [](void*, intptr_t request, intptr_t method, StrAtom location) {
      Self()->log.push_back("redirect " + std::to_string(request) + " method " +
                            std::to_string(method) + " to " + Str_AtomText(location));
    };
    table.cancel_redirect = [](void*, intptr_t request) {
      Self()->log.push_back("cancel redirect " + std::to_string(request));
    };
    table.resume_after_confirm = [](void*, intptr_t request) {
      Self()->log.push_back("resume " + std::to_string(request));
    };
    table.cancel_after_confirm = [](void*, intptr_t request) {
      Self()->log.push_back("end " + std::to_string(request));
    };
    table.store_cookie = [](void*, intptr_t request, StrAtom url, const char* text,
                            int32_t length) {
      Self()->log.push_back("cookie " + std::to_string(request) + " " + Str_AtomText(url) + " " +
                            std::string(text, size_t(length)));
    };
    // The realm comes with a length, but user and password are read as C strings. The handling
    // must therefore pass empty texts, not null, when the host gave none.
    table.answer_credentials = [](void*, intptr_t request, intptr_t, intptr_t, const char*, int32_t,
                                  const char* realm, int32_t realm_length, const char* user,
                                  const char* password, intptr_t, intptr_t port, intptr_t,
                                  intptr_t) {
      Self()->log.push_back("login " + std::to_string(request) + " " +
                            std::string(realm, size_t(realm_length)) + " " + user + ":" + password +
                            " port " + std::to_string(port));
    };
    table.cancel_credentials = [](void*, intptr_t request) {
      Self()->log.push_back("give up " + std::to_string(request));
    };
    current = this;
  }
  // Cleared so that no later hook call can reach a destroyed loader.
  ~AnswerLoader() { current = nullptr; }
  static AnswerLoader* Self() { return current; }
  static inline AnswerLoader* current = nullptr;
};

// Hands the popped message to the default handling with the preset answer
// changed only where the case says.
intptr_t Answer(EngineInstance* engine, const std::vector<std::pair<int, intptr_t>>& words) {
  EngineMessage* m = Eng_PopMessage(engine, 0);
  // A value the tests use to tell an empty queue from a result of the handling.
  if (m == nullptr) return -100;
  MessageAnswer answer = {};
  // The preset comes first, so an empty list of words stands for a host that changed nothing.
  Eng_PresetAnswer(m, &answer);
  for (auto [n, v] : words) answer.words[n] = v;
  return Eng_DefaultHandleMessage(engine, m, &answer);
}

// Each row posts one question, answers it and expects exactly one call to the loader. The number
// in the post is the request and must return in the logged line.
TEST_F(Answers, HttpQuestionsCarryTheHostsDecisionToTheRequest) {
  AnswerLoader loader;
  engine_.loader = &loader.table;
  StrAtom url = Str_AtomFromCStr("http://a/");
  StrAtom there = Str_AtomFromCStr("http://b/");
  const char user[] = "ann";
  const char password[] = "pw";
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas cannot capture, so the engine and both atoms are
    // passed in.
    int (*post)(EngineInstance*, StrAtom, StrAtom);
    // Only the words the host changes; with an empty list the preset decides.
    std::vector<std::pair<int, intptr_t>> answer;
    const char* expected;
  };
  const Case cases[] = {
      {"307 untouched keeps the method",
       [](EngineInstance* e, StrAtom u, StrAtom t) {
         // Status 307, method 3: the preset keeps 3, where the 302 in the next row turns it into
         // 1.
         return Eng_PostHttpCallback(e, 1, 307, 0, 3, u, t);
       },
       {},
       "redirect 1 method 3 to http://b/"},
      {"302 untouched becomes GET",
       [](EngineInstance* e, StrAtom u, StrAtom t) {
         return Eng_PostHttpCallback(e, 2, 302, 0, 3, u, t);
       },
       {},
       "redirect 2 method 1 to http://b/"},
      {"a refused redirect is cancelled",
       [](EngineInstance* e, StrAtom u, StrAtom t) {
         return Eng_PostHttpCallback(e, 3, 301, 0, 3, u, t);
       },
       {{0, 0}},
       "cancel redirect 3"},
      {"POST confirmation preset refuses",
       [](EngineInstance* e, StrAtom u, StrAtom) { return Eng_PostPostConfirm(e, 4, u, 0); },
       {},
       "end 4"},
      {"HTTP control allowed",
       [](EngineInstance* e, StrAtom u, StrAtom) { return Eng_PostHttpControl(e, 5, u, 0, 0); },
       {{0, 1}},
       "resume 5"},
      {"a cookie allowed",
       [](EngineInstance* e, StrAtom u, StrAtom) {
         return Eng_PostCookiePrompt(e, 6, u, "k=v", 3);
       },
       {{0, 1}},
       "cookie 6 http://a/ k=v"},
      {"credentials preset gives up",
       [](EngineInstance* e, StrAtom u, StrAtom) {
         // The preset for credentials is a refusal, so the untouched answer must end in a give-up,
         // not in a login with empty texts.
         return Eng_PostAuthRequest(e, 7, 0, 0, "Basic", 5, "realm", 5, u, nullptr, 8080);
       },
       {},
       "give up 7"},
      {"credentials retried with the answer",
       [](EngineInstance* e, StrAtom u, StrAtom) {
         return Eng_PostAuthRequest(e, 8, 0, 0, "Basic", 5, "realm", 5, u, nullptr, 8080);
       },
       {{0, 1}, {1, reinterpret_cast<intptr_t>(user)}, {2, reinterpret_cast<intptr_t>(password)}},
       "login 8 realm ann:pw port 8080"},
      // A yes without a name or a password still answers the request, which
      // would otherwise wait with no question left to answer.
      {"credentials without a user name",
       [](EngineInstance* e, StrAtom u, StrAtom) {
         return Eng_PostAuthRequest(e, 9, 0, 0, "Basic", 5, "realm", 5, u, nullptr, 8080);
       },
       {{0, 1}, {1, 0}, {2, reinterpret_cast<intptr_t>(password)}},
       "login 9 realm :pw port 8080"},
      {"credentials without a password",
       [](EngineInstance* e, StrAtom u, StrAtom) {
         return Eng_PostAuthRequest(e, 10, 0, 0, "Basic", 5, "realm", 5, u, nullptr, 8080);
       },
       {{0, 1}, {1, reinterpret_cast<intptr_t>(user)}, {2, 0}},
       "login 10 realm ann: port 8080"},
  };
  // Taken while only the test holds the atom. Each round has to return to this count, so a
  // reference kept by one question shows in its own row.
  const int32_t refs = static_cast<StrAtomBlock*>(*url)->ref_count;
  for (const Case& c : cases) {
    loader.log.clear();
    ASSERT_EQ(c.post(&engine_, url, there), 1) << c.what;
    // Checks only that there was a message to answer; the logged line tells what came of it.
    EXPECT_NE(Answer(&engine_, c.answer), -100) << c.what;
    EXPECT_EQ(loader.log, Lines{c.expected}) << c.what;
    EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, refs) << c.what;  // given back
  }
  Str_AtomRelease(url);
  Str_AtomRelease(there);
}

// A content processor that refuses URLs naming "blocked" and gives a result
// for those naming "hit".
struct UrlProcessor {
  // The records are static because the factory's callbacks cannot capture.
  static inline std::vector<std::string> seen;  // URL and charset of each check
  // The result of the latest check, kept until take_result hands it over. Each check overwrites
  // it, so a hit does not leak into the next URL.
  static inline intptr_t pending = 0;
  static inline std::vector<intptr_t> freed;
  static ContentProcessorFactory Factory() {
    // Starts a test with empty records; calling Factory is therefore part of the set-up.
    seen.clear();
    freed.clear();
    ContentProcessorFactory f = {};
    f.create = [](void*, FrameRecord*, int32_t, int32_t*) -> intptr_t { return 1; };
    f.check = [](void*, intptr_t, StrAtom url, int32_t charset) -> int32_t {
      const std::string text = Str_AtomText(url);
      seen.push_back(text + " " + std::to_string(charset));
      pending = text.find("hit") != std::string::npos ? 0x55 : 0;
      return text.find("blocked") != std::string::npos ? -8 : 0;
    };
    f.take_result = [](void*, intptr_t, intptr_t* out) -> int32_t {
      *out = pending;
      return 0;
    };
    f.free_result = [](void*, intptr_t result) { freed.push_back(result); };
    return f;
  }
};

// Loads and redirects pass the installed content processor before they are
// posted: a refused URL posts nothing, a hit travels with the message, and
// a result nobody takes is given back with the message.
TEST_F(Answers, LoadsAndRedirectsPassTheContentProcessor) {
  const ContentProcessorFactory factory = UrlProcessor::Factory();
  Eng_SetContentProcessor(&engine_, &factory);
  auto post_load = [&](const char* url) {
    LoadRequest request = {};
    request.words[LREQ_URL] = reinterpret_cast<intptr_t>(Str_AtomFromCStr(url));
    return Eng_PostLoadUrl(&engine_, frames_->Top(), nullptr, &request, 0, 0, nullptr);
  };
  auto post_redirect = [&](const char* url) {
    StrAtom from = Str_AtomFromCStr(url);
    StrAtom to = Str_AtomFromCStr("http://next/");
    const int posted = Eng_PostHttpCallback(&engine_, 1, 302, 0, 1, from, to);
    // Both atoms are released right after the post, so a queued redirect has to hold references of
    // its own.
    Str_AtomRelease(from);
    Str_AtomRelease(to);
    return posted;
  };
  // Anything the refusals left queued is the processor's failure notice.
  auto no_message_of = [&](intptr_t type) {
    // Also empties the queue, so that the next pop finds the message of the next post.
    while (EngineMessage* m = Eng_PopMessage(&engine_, 0)) {
      EXPECT_NE(m->type, type);
      MessageAnswer answer = {};
      Eng_DefaultHandleMessage(&engine_, m, &answer);
    }
  };
  EXPECT_EQ(post_load("http://blocked/"), 0);
  no_message_of(ENG_MSG_LOAD_URL);
  EXPECT_EQ(post_redirect("http://blocked/"), 0);
  no_message_of(ENG_MSG_REDIRECT);
  EXPECT_EQ(UrlProcessor::seen, (Lines{"http://blocked/ 4", "http://blocked/ 4"}));

  for (intptr_t type : {ENG_MSG_LOAD_URL, ENG_MSG_REDIRECT}) {
    SCOPED_TRACE(type);
    // Once with the result taken by the test and once left in the message.
    for (bool take : {true, false}) {
      UrlProcessor::freed.clear();
      ASSERT_EQ(type == ENG_MSG_LOAD_URL ? post_load("http://hit/") : post_redirect("http://hit/"),
                1);
      EngineMessage* m = Eng_PopMessage(&engine_, 0);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(m->type, type);
      EXPECT_EQ(Eng_MessageProcessorHit(m), 1);
      if (take) {
        // From here the result is the test's, and releasing the message must not free it too.
        EXPECT_EQ(Eng_TakeProcessorResult(m), 0x55);
      }
      // The zeroed answer skips the preset and so refuses the load or redirect; only the release
      // matters here.
      MessageAnswer answer = {};
      Eng_DefaultHandleMessage(&engine_, m, &answer);
      // A result left in the message is freed exactly once, a taken one not at all.
      EXPECT_EQ(UrlProcessor::freed, take ? std::vector<intptr_t>{} : std::vector<intptr_t>{0x55});
    }
  }
  // Not taken by the processor: posted with no hit.
  ASSERT_EQ(post_redirect("http://plain/"), 1);
  EngineMessage* m = Eng_PopMessage(&engine_, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Eng_MessageProcessorHit(m), 0);
  MessageAnswer answer = {};
  Eng_DefaultHandleMessage(&engine_, m, &answer);
  // The factory is a local of this test, so it is uninstalled before it goes out of scope.
  Eng_SetContentProcessor(&engine_, nullptr);
}

TEST_F(Answers, AProxysChallengeLooksUpTheProxysStoredLogin) {
  AnswerLoader loader;
  static std::vector<intptr_t> targets;
  targets.clear();
  // Reports no stored login by clearing all four outputs, and records only which target was asked
  // about.
  loader.table.stored_credentials = [](void*, const char*, int32_t, StrAtom, intptr_t target,
                                       StrBuf* user, StrBuf* password, intptr_t* w14,
                                       intptr_t* w15) {
    targets.push_back(target);
    *user = *password = nullptr;
    *w14 = *w15 = 0;
  };
  engine_.loader = &loader.table;
  StrAtom url = Str_AtomFromCStr("http://a/");
  // The second value of the question is the challenge's target: 0 server, 1 proxy.
  for (intptr_t target : {0, 1}) {
    ASSERT_EQ(Eng_PostAuthRequest(&engine_, 9, 0, target, "Basic", 5, "realm", 5, url, nullptr, -1),
              1);
    EXPECT_NE(Answer(&engine_, {}), -100);
  }
  // One lookup for each question, in posting order, with the target passed through unchanged.
  EXPECT_EQ(targets, (std::vector<intptr_t>{0, 1}));
  Str_AtomRelease(url);
}

TEST_F(Answers, ASubResourceLoadReachesItsResourceRecord) {
  AnswerLoader loader;
  engine_.loader = &loader.table;
  static Lines decided;
  decided.clear();
  // Receives the resource record and the number of its load, where 0 means that no load was
  // started.
  frames_->table.resource_decided = [](void*, FrameRecord*, intptr_t record, intptr_t load) {
    decided.push_back(std::to_string(record) + " gets " + std::to_string(load));
  };
  struct Case {
    intptr_t decision;
    // Lets the allowed load start (0) or fail (-6).
    int32_t start_result;
    intptr_t result;
    Lines pending;
    const char* decided;
  };
  const Case cases[] = {
      {1, 0, 1, {"pending 1 kind 1", "pending 1 kind 1", "pending -1 kind 1"}, "40 gets 119"},
      {1, -6, 0, {"pending 1 kind 1", "pending -1 kind 1"}, "40 gets 0"},
      {0, 0, 1, {"pending 1 kind 1", "pending -1 kind 1"}, "40 gets 0"},
  };
  // Row by row: an allowed load counts 1 for the message and 1 for the load, then gives the
  // message's back, leaving 1. A failed start and a refusal both end at 0 and report load 0, but
  // only the failure makes the handling answer 0.
  for (const Case& c : cases) {
    frames_->log.clear();
    decided.clear();
    loader.start_result = c.start_result;
    LoadRequest request = {};
    // 40 is the resource record, which must come back in the decided line.
    ASSERT_EQ(Eng_PostLoadRequest(&engine_, frames_->Child(), &request, 40, 0, 0, nullptr), 1);
    EXPECT_EQ(Answer(&engine_, {{0, c.decision}}), c.result);
    EXPECT_EQ(frames_->log, c.pending);
    EXPECT_EQ(decided, Lines{c.decided});
  }
  // A sub-resource nobody answers gives its count back through its drop
  // handler.
  frames_->log.clear();
  LoadRequest request = {};
  ASSERT_EQ(Eng_PostLoadRequest(&engine_, frames_->Child(), &request, 41, 0, 0, nullptr), 1);
  // Cancelling drops the message unanswered, so no load is started and only the message's own
  // count is given back.
  Eng_CancelFrameMessages(&engine_, frames_->Child(), 0);
  EXPECT_EQ(frames_->log, (Lines{"pending 1 kind 1", "pending -1 kind 1"}));
}

TEST_F(Answers, PostersHoldWhatTheirLinesSayAndGiveItBack) {
  StrAtom atom = Str_AtomFromCStr("_top");
  StrAtom blank = Str_AtomFromCStr("_blank");
  auto refs = [](StrAtom a) { return static_cast<StrAtomBlock*>(*a)->ref_count; };
  const int32_t before = refs(atom), blank_before = refs(blank);
  // The atom stands in two of the seven words, and the message takes a reference for each.
  const intptr_t summary[7] = {
      0, reinterpret_cast<intptr_t>(atom), reinterpret_cast<intptr_t>(atom), 0, 0, 0, 0};
  ASSERT_EQ(
      Eng_PostOpenWindow(&engine_, frames_->Top(), blank, atom, 0, nullptr, 0, 0, nullptr, nullptr),
      1);
  ASSERT_EQ(Eng_PostOpenWindow(&engine_, frames_->Top(), atom, nullptr, 0, nullptr, 0, 0, nullptr,
                               nullptr),
            1);
  ASSERT_EQ(Eng_PostPluginRequest(&engine_, 1, 2, 3, 4, 5, "a", atom, "b", nullptr), 1);
  ASSERT_EQ(Eng_PostFrameLoadState(&engine_, frames_->Child(), 3, atom), 1);
  ASSERT_EQ(Eng_PostOpenUrl(&engine_, 0, summary), 1);
  ASSERT_EQ(Eng_PostElementText(&engine_, 0, frames_->Top(), atom), 1);
  ASSERT_EQ(Eng_PostProcessorAnswer(&engine_, 1, frames_->Top(), 0, atom, 0), 1);
  ASSERT_EQ(Eng_PostProcessorError(&engine_, 0, 0, 0, atom, -8), 1);
  ASSERT_EQ(Eng_PostFormControlMessage(&engine_, frames_->Child(), "YYYY", "12"), 1);
  ASSERT_EQ(Eng_PostServerCertPrompt(&engine_, 0, 1, nullptr), 1);
  EXPECT_EQ(refs(blank), blank_before);  // "_blank" is stored as none
  // The nine: one for each of the two window posts, one each for the plug-in request and the load
  // state, two for the open URL, and one each for the element text, the processor's answer and its
  // error. The form control and certificate posts take none.
  EXPECT_EQ(refs(atom), before + 9);
  EngineMessage first;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &first), 1);
  // Word 5 is the window name and is empty for "_blank"; word 6 holds the other atom.
  EXPECT_EQ(Eng_MessageWord(&first, 5), 0);
  EXPECT_EQ(Eng_MessageWord(&first, 6), reinterpret_cast<intptr_t>(atom));
  EngineMessage second;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 1, &second), 1);
  // Any name other than "_blank", such as "_top", is kept.
  EXPECT_EQ(Eng_MessageWord(&second, 5), reinterpret_cast<intptr_t>(atom));
  while (Eng_GetMessageCount(&engine_) > 0) Answer(&engine_, {});
  EXPECT_EQ(refs(atom), before);
  // Notices that are switched off answer 1 and post nothing.
  EXPECT_EQ(Eng_PostLocationChanged(&engine_, frames_->Top(), 0), 1);
  EXPECT_EQ(Eng_PostProgress(&engine_, frames_->View()), 1);
  EXPECT_EQ(Eng_PostDownloadProgress(&engine_, 3), 1);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  // The three notices have separate switches: an applied setting, an instance flag and a download
  // flag.
  engine_.applied[ENG_SET_LOCATION_NOTICES] = 1;
  engine_.flags |= ENG_INSTANCE_PROGRESS;
  engine_.download_flags |= ENG_DOWNLOAD_PROGRESS;
  // The poster asks the frame side for the byte counts; 100 and 400 must turn up in words 5 and 6.
  frames_->table.download_progress = [](void*, intptr_t, intptr_t* received, intptr_t* total) {
    *received = 100;
    *total = 400;
  };
  EXPECT_EQ(Eng_PostLocationChanged(&engine_, frames_->Top(), 0), 1);
  EXPECT_EQ(Eng_PostProgress(&engine_, frames_->View()), 1);
  EXPECT_EQ(Eng_PostDownloadProgress(&engine_, 3), 1);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 3);
  EngineMessage progress;
  // Index 2 is the third post, the download notice, whose target is the download number 3.
  ASSERT_EQ(Eng_CopyMessage(&engine_, 2, &progress), 1);
  EXPECT_EQ(progress.target, 3);
  EXPECT_EQ(Eng_MessageWord(&progress, 5), 100);
  EXPECT_EQ(Eng_MessageWord(&progress, 6), 400);
  Str_AtomRelease(atom);
  Str_AtomRelease(blank);
}

TEST_F(Answers, AProcessorResultCanBeTakenOut) {
  ASSERT_EQ(Eng_PostProcessorResult(&engine_, 0, frames_->Top(), 0, 0), 1);
  EngineMessage* m = Eng_PopMessage(&engine_, 0);
  // Word 6 is where a message keeps its processor result; it is filled by hand, as no processor is
  // installed.
  Eng_SetMessageWord(m, 6, 0x1234);
  EXPECT_EQ(Eng_TakeProcessorResult(m), 0x1234);
  // Taking clears the word, so a second take gives 0 and the message no longer counts as a hit.
  EXPECT_EQ(Eng_TakeProcessorResult(m), 0);
  EXPECT_EQ(Eng_MessageProcessorHit(m), 0);
  // Nobody answers this message, so the test releases it itself.
  Eng_ReleaseMessage(m);
}

}  // namespace

namespace {

// A view history of two frames whose target entry is the child's.
struct History {
  // Tells the first read of the frame list from the later ones; a test sets it to 0 before each
  // new post.
  int32_t reads = 0;
  int32_t second_count = 2;  // what the second read of the list gives
  StrAtom url = Str_AtomFromCStr("http://h/back");
  Lines log;
  // The hooks ignore their context and work on this one, so only one history may be alive at a
  // time.
  static inline History* current = nullptr;
  static inline std::vector<intptr_t> released;
  History() { current = this; }
  ~History() {
    Str_AtomRelease(url);
    current = nullptr;
  }
  void Install(FrameServices* t) {
    t->history_position = [](void*, EngineView*) { return intptr_t{4}; };
    // The list is read twice for each post. The first read says 2, the second second_count, so a
    // test can make the history change in between.
    t->history_frame_list = [](void*, EngineView*, intptr_t, HistoryFrameEntry* e, int32_t cap) {
      History* h = current;
      const int32_t count = h->reads++ == 0 ? 2 : h->second_count;
      // Writes only when given room and not past its capacity: frame 1 with cache use 501, then
      // frame 2 with 502.
      for (int32_t i = 0; e != nullptr && i < count && i < cap; ++i) e[i] = {i + 1, 501 + i, 0};
      return count;
    };
    // Hands out a reference of its own for the URL. The cache use 502 is that of the second list
    // entry, which makes the child the target.
    t->history_target = [](void*, EngineView*, intptr_t, StrAtom* url, StrAtom* second,
                           intptr_t* cache) {
      *url = Str_AtomAddRef(current->url);
      *second = nullptr;
      *cache = 502;
    };
    t->history_clear_busy = [](void*, EngineView*) { current->log.push_back("not busy"); };
    t->history_complete = [](void*, EngineView*, const EngineMessage* m,
                             const HistoryFrameEntry* list, int32_t count,
                             const ActionOrigin* origin, intptr_t decision) -> intptr_t {
      current->log.push_back("complete step " + std::to_string(Eng_MessageWord(m, 5)) + " at " +
                             std::to_string(Eng_MessageWord(m, 7)) + " frames " +
                             std::to_string(count) + " first " + std::to_string(list[0].frame) +
                             " origin " + std::to_string(origin->kind) + " decision " +
                             std::to_string(decision));
      // A result found nowhere else in the test, so it shows that the handling passes the
      // history's answer through.
      return 7;
    };
  }
};

TEST_F(Answers, AHistoryNavigationCarriesItsFrameListToTheHistory) {
  History history;
  history.Install(&frames_->table);
  MessageOwnerHooks owners = {};
  // Records each cache use given back, so the test can compare them with the 501 and 502 handed
  // out.
  owners.release_cache_use = [](intptr_t entry) { History::released.push_back(entry); };
  Eng_SetMessageOwnerHooks(&owners);
  History::released.clear();
  const int32_t refs = static_cast<StrAtomBlock*>(*history.url)->ref_count;

  ActionOrigin origin = {};
  Eng_SetActionOrigin(&origin, 3, 0);
  ASSERT_EQ(Eng_PostHistoryGo(&engine_, frames_->View(), -1, 1, &origin), 1);
  EngineMessage copy;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &copy), 1);
  // Word 11 is the number of frames in the list.
  EXPECT_EQ(Eng_MessageWord(&copy, 11), 2);
  EXPECT_EQ(Eng_MessageWord(&copy, 13), 502);  // the target's entry is in the list
  EXPECT_EQ(Eng_MessageWord(&copy, 14), reinterpret_cast<intptr_t>(history.url));
  // The preset for history is 1, which is the decision that reaches the history below.
  EXPECT_EQ(Answer(&engine_, {}), 7);
  EXPECT_EQ(history.log, (Lines{"complete step -1 at 4 frames 2 first 1 origin 3 decision 1"}));
  // Both uses are given back once, even though the navigation was carried out.
  EXPECT_EQ(History::released, (std::vector<intptr_t>{501, 502}));
  EXPECT_EQ(static_cast<StrAtomBlock*>(*history.url)->ref_count, refs);

  // The history changed between the two reads: no post, the uses written
  // are given back.
  History::released.clear();
  history.reads = 0;
  history.second_count = 1;
  // The first read promises 2 entries and the second writes 1. The post is given up, and only the
  // use 501 that was written is released.
  EXPECT_EQ(Eng_PostHistoryGo(&engine_, frames_->View(), -1, 1, nullptr), 0);
  EXPECT_EQ(Eng_GetMessageCount(&engine_), 0);
  EXPECT_EQ(History::released, (std::vector<intptr_t>{501}));

  // A navigation nobody answers clears the busy mark.
  history.reads = 0;
  history.second_count = 2;
  history.log.clear();
  ASSERT_EQ(Eng_PostHistoryGo(&engine_, frames_->View(), 1, 0, nullptr), 1);
  // The filter matches every message, so the navigation is dropped without an answer.
  Eng_CancelMatching(&engine_, std::array<MessageFilter, 1>{{{ENG_FILTER_ALL, 0, 0, 0}}}.data());
  EXPECT_EQ(history.log, (Lines{"not busy"}));
  EXPECT_EQ(static_cast<StrAtomBlock*>(*history.url)->ref_count, refs);
  // The hooks are shared beyond this test and point to its records, so they are removed again.
  Eng_SetMessageOwnerHooks(nullptr);
}

}  // namespace

namespace {

// An XML parse error carries its text, URL and place; a WML error its
// subtype and frame; both give back what they hold.
TEST_F(Answers, XmlAndWmlErrorsCarryTheirRecords) {
  SaxException exception;
  // The id carries the common prefix; the posted text must be the part after it, "xml/vc-element".
  exception.id = std::string(kSaxExceptionPrefix) + "xml/vc-element";
  exception.locator.line = 5;
  exception.locator.column = 4;
  exception.locator.system_id = "http://deck.test/d.wml";
  StrAtom url = Str_AtomFromCStr("http://deck.test/d.wml");
  auto refs = [](StrAtom a) { return static_cast<StrAtomBlock*>(*a)->ref_count; };
  const int32_t before = refs(url);
  ASSERT_EQ(Eng_PostXmlError(&engine_, 8, &exception), 1);
  // A missing exception still posts a message, with no URL in it.
  ASSERT_EQ(Eng_PostXmlError(&engine_, 8, nullptr), 1);
  ASSERT_EQ(Eng_PostWmlError(&engine_, frames_->Top(), 2), 1);
  // Equal texts share one atom, so the message's reference to the system id shows in the count of
  // the test's own atom.
  EXPECT_EQ(refs(url), before + 1);
  EngineMessage m;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 0, &m), 1);
  EXPECT_EQ(m.type, ENG_MSG_XML_ERROR);
  EXPECT_EQ(m.aux, 8);
  auto text = reinterpret_cast<StrBuf>(Eng_MessageWord(&m, ENG_XML_ERROR_TEXT));
  ASSERT_NE(text, nullptr);
  // Compared by the buffer's length, so a wrong length is caught as well as wrong characters.
  EXPECT_EQ(std::string(static_cast<const char*>(*text), size_t(Str_BufLength(text))),
            "xml/vc-element");
  EXPECT_EQ(Eng_MessageWord(&m, ENG_XML_ERROR_URL), reinterpret_cast<intptr_t>(url));
  EXPECT_EQ(Eng_MessageWord(&m, ENG_XML_ERROR_LINE), 5);
  EXPECT_EQ(Eng_MessageWord(&m, ENG_XML_ERROR_COLUMN), 4);
  EngineMessage empty;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 1, &empty), 1);
  EXPECT_EQ(Eng_MessageWord(&empty, ENG_XML_ERROR_URL), 0);
  EngineMessage wml;
  ASSERT_EQ(Eng_CopyMessage(&engine_, 2, &wml), 1);
  EXPECT_EQ(wml.type, ENG_MSG_WML_ERRORS);
  EXPECT_EQ(wml.aux, 2);
  EXPECT_EQ(wml.target, reinterpret_cast<intptr_t>(frames_->Top()));
  // An access denial carries the deck's URL, the referrer (empty: none),
  // the domain and the path; the heap checks see the copies given back.
  const std::string_view texts[4] = {"http://deck.test/d.wml", {}, "example.com", "/a"};
  ASSERT_EQ(Eng_PostWmlAccessDenied(&engine_, frames_->Top(), texts), 1);
  EngineMessage denied;
  // Index 3: the two XML errors and the first WML error are still queued in front.
  ASSERT_EQ(Eng_CopyMessage(&engine_, 3, &denied), 1);
  EXPECT_EQ(denied.type, ENG_MSG_WML_ERRORS);
  EXPECT_EQ(denied.aux, 2);
  for (int32_t i = 0; i < 4; ++i) {
    // The four texts lie in consecutive words, starting at the URL's.
    auto copy = reinterpret_cast<StrBuf>(Eng_MessageWord(&denied, ENG_WML_DENIED_URL + i));
    // The empty referrer gets a buffer too, one of length 0 and not a null word.
    ASSERT_NE(copy, nullptr) << i;
    EXPECT_EQ(std::string(static_cast<const char*>(*copy), size_t(Str_BufLength(copy))),
              std::string(texts[i]))
        << i;
  }
  while (Eng_GetMessageCount(&engine_) > 0) Answer(&engine_, {});
  EXPECT_EQ(refs(url), before);
  Str_AtomRelease(url);
}

}  // namespace
