// The engine instance: set-up order, undoing a failed set-up, teardown that
// leaves nothing behind, and the built-in images.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/mem.h"
#include "base/random.h"
#include "base/text_build.h"
#include "engine/cert_lists.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/message_words.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "engine/wap_profile.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_format.h"
#include "markup/doc_sniff.h"
#include "markup/html_dom.h"
#include "markup/wap_profile.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/url.h"
#include "port/ui/child_view.h"

namespace {

// The leak checks compare this total before and after. The largest free block is read but not
// used, since it can change when the same amount is free in other pieces.
int32_t FreeBytes() {
  int32_t free_bytes = 0, largest = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  return free_bytes;
}

// The library is started before each test and ended after it, so an instance made in a test body
// has to be torn down before that body ends.
class Instance : public testing::Test {
 protected:
  void SetUp() override { Eng_InitLibrary(); }
  void TearDown() override { Eng_TermLibrary(); }
};

// The whole list is compared, so a step that is added, dropped, renamed or moved shows up here.
// Order matters twice, because a failed set-up is undone in reverse.
TEST_F(Instance, StepsInOrder) {
  int32_t count = 0;
  const EngineStep* steps = Eng_InstanceSteps(&count);
  std::vector<std::string> names;
  for (int32_t i = 0; i < count; ++i) names.push_back(steps[i].name);
  const std::vector<std::string> expected = {
      "applied settings",
      "cell store",
      "keyed-record root",
      "script charset context",
      "content-type registry",
      "scheme registry",
      "resolver callbacks",
      "instance words",
      "SSL context",
      "loader",
      "built-in scheme handlers",
      "archive group class",
      "HTTP scheme handler",
      "SSL reference",
      "XML tokenizer",
      "vocabularies",
      "DOM settings",
      "document records",
      "text options",
      "HTML tokenizer",
      "auto-link builder",
      "HTML builder",
      "single-object builder",
      "browsing modes",
      "HTML layout handler",
      "page services",
      "script module",
      "image decoders",
      "expired-content text",
      "message queue",
      "views",
      "content dispatch",
      "plug-in host",
      "offscreen display",
      "page collector",
      "SMIL player",
      "halt word",
      "wake handler",
      "memory reserve",
      "default settings",
      "low-memory callback",
  };
  EXPECT_EQ(names, expected);
}

// The library start: the random generator seeded with 1, and the text
// builder's reference scanner installed (before it, no reference expands).
std::string ExpandWith(EngineInstance* engine, const std::string& in) {
  TextConverter converter;
  Cs_InitTextConverter(&converter, &engine->derived.text_options, engine);
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  const auto n = static_cast<int32_t>(in.size());
  // The output gets the input's size plus 8 spare bytes. The references used here shrink when
  // expanded, for example "&#65;" from five bytes to one.
  std::string out(in.size() + 8, '\0');
  const int32_t written =
      Cs_ExpandText(&converter, reinterpret_cast<uint8_t*>(out.data()), p, n, CS_UTF8, CS_UTF8, 0);
  Cs_TermTextConverter(&converter);
  // The string is cut to the bytes written. A result of 0 or below gives an empty string; a
  // negative number cast directly to size_t would ask for a huge one.
  out.resize(size_t(written > 0 ? written : 0));
  return out;
}

// This uses TEST and not the fixture, because the state before the library start has to be seen
// first.
TEST(InstanceLibrary, StartSeedsAndInstallsTheScanner) {
  // The scanner is state of the whole process, and an earlier test may have installed it. Removing
  // it gives the "before" case, in which "&amp;" passes through unchanged.
  Cs_SetMarkupScanner(nullptr, nullptr);
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  EXPECT_EQ(ExpandWith(&engine, "a &amp; b"), "a &amp; b");
  // The first number after seed 1 is noted, then the generator is moved away with seed 77. If the
  // library start did not seed with 1 again, the next number would come from the 77 sequence.
  Num_SeedRandom(1);
  const int32_t first = Num_NextRandom();
  Num_SeedRandom(77);
  Eng_InitLibrary();
  EXPECT_EQ(Num_NextRandom(), first);
  EXPECT_EQ(ExpandWith(&engine, "a &amp; b &#65;"), "a & b A");
  Eng_TermInstance(&engine);
  Eng_TermLibrary();
}

// Besides single start values, this checks how the parts are wired inside the instance: ssl_in_use
// points at the embedded context, and the MNG decoder borrows the instance's own PNG and JPEG
// decoders. Those are pointers into the instance itself, so it cannot be copied or moved as plain
// bytes once set up.
TEST_F(Instance, BuildsTheLandedModules) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  EXPECT_EQ(engine.flags, 0u);
  EXPECT_EQ(engine.ssl_in_use, &engine.ssl);
  EXPECT_NE(engine.keyed_root, 0u);
  EXPECT_EQ(engine.content_types.next_id, 20001);
  EXPECT_EQ(Url_LookupScheme(&engine.schemes, "file:", 5), SCHEME_FILE);
  EXPECT_NE(Doc_FindVocabulary(&engine.vocabularies, VOCAB_HTML), nullptr);
  EXPECT_STREQ(static_cast<const char*>(*engine.expired_text),
               "<html><body>Content is expired.</body></html>");
  // A lower limit only, as the heap may round a block's size up.
  EXPECT_GE(Mem_HandleSize(engine.reserve), ENG_MEMORY_RESERVE);
  EXPECT_EQ(engine.mng.png, &engine.png);
  EXPECT_EQ(engine.mng.jpeg, &engine.jpeg);
  EXPECT_EQ(Eng_GetMessageCount(&engine), 0);
  EXPECT_EQ(engine.wake, nullptr);
  EXPECT_EQ(engine.halt, 0u);
  Eng_TermInstance(&engine);
}

// Each step's init and undo go through a recording wrapper; step N's init
// can be made to fail.
struct StepLog {
  // The unwrapped step table, which the wrappers call through. WrappedSteps sets it, so that has
  // to run before any wrapped step does.
  const EngineStep* real = nullptr;
  // The index of the step whose init shall fail; -1 matches no step, so all of them run for real.
  int32_t fail_at = -1;
  std::vector<std::pair<char, int32_t>> calls;  // 'i' init, 'u' undo
};
// Steps are plain functions that receive nothing but the instance, so the log has to be reachable
// without a parameter. It outlives each test, which is why the tests clear calls in each round and
// set fail_at back to -1 at the end.
StepLog& Log() {
  static StepLog log;
  return log;
}

// The call is logged before the failure is decided, so the failing step appears in the log too.
// Its real init is not run, which means it leaves nothing behind that would need undoing.
template <int32_t N>
int WrappedInit(EngineInstance* instance) {
  Log().calls.push_back({'i', N});
  if (N == Log().fail_at) return 0;
  return Log().real[N].init(instance);
}
// The wrapper is present even for a step that has no undo of its own. The log therefore shows the
// full reverse order without gaps.
template <int32_t N>
void WrappedUndo(EngineInstance* instance) {
  Log().calls.push_back({'u', N});
  if (Log().real[N].undo != nullptr) Log().real[N].undo(instance);
}

// An upper limit for the wrapper table, which is built at compile time. The list checked above has
// 41 steps, so there is room for 7 more before this must grow.
constexpr int32_t kMaxSteps = 48;
// Each index needs its own pair of functions, since a plain function pointer cannot carry the step
// number. The pack expansion builds pair N from WrappedInit<N> and WrappedUndo<N>, so position and
// step number agree.
template <int32_t... N>
constexpr std::array<std::pair<int (*)(EngineInstance*), void (*)(EngineInstance*)>, kMaxSteps>
Wrappers(std::integer_sequence<int32_t, N...>) {
  return {{{WrappedInit<N>, WrappedUndo<N>}...}};
}
constexpr auto kWrappers = Wrappers(std::make_integer_sequence<int32_t, kMaxSteps>());

std::vector<EngineStep> WrappedSteps() {
  int32_t count = 0;
  const EngineStep* steps = Eng_InstanceSteps(&count);
  Log().real = steps;
  // More steps than wrappers fails the test with a hint, and the count is cut so that the loop
  // below does not read past the table.
  if (count > kMaxSteps) {
    ADD_FAILURE() << count << " steps: raise kMaxSteps";
    count = kMaxSteps;
  }
  // The steps are copied, so name and must_succeed keep their real values and only the two
  // function pointers are replaced; the engine's own table is not touched.
  std::vector<EngineStep> wrapped(steps, steps + count);
  for (int32_t i = 0; i < count; ++i) {
    wrapped[i].init = kWrappers[i].first;
    wrapped[i].undo = kWrappers[i].second;
  }
  return wrapped;
}

// Lets each required step fail in turn and checks the call order, the heap and the step count
// after each round.
TEST_F(Instance, FailedStepUndoesTheDoneOnesInReverse) {
  std::vector<EngineStep> steps = WrappedSteps();
  const auto count = static_cast<int32_t>(steps.size());
  ASSERT_LE(count, kMaxSteps);
  // A first round warms up what the heap keeps once made (handle pages).
  {
    EngineInstance engine;
    ASSERT_EQ(Eng_InitInstance(&engine), 1);
    Eng_TermInstance(&engine);
  }
  int failures = 0;
  for (int32_t fail = 0; fail < count; ++fail) {
    if (!steps[fail].must_succeed) continue;
    ++failures;
    Log().calls.clear();
    Log().fail_at = fail;
    // Measured anew in each round and after the warm-up, so the comparison covers just this one
    // failed set-up.
    const int32_t before = FreeBytes();
    EngineInstance engine;
    EXPECT_EQ(Eng_RunInstanceSteps(&engine, steps.data(), count), 0) << steps[fail].name;
    // With step 2 failing, the expected log is i0 i1 i2 u1 u0: the failing step was tried but not
    // done, so the undo starts one before it.
    std::vector<std::pair<char, int32_t>> expected;
    for (int32_t i = 0; i <= fail; ++i) expected.push_back({'i', i});
    for (int32_t i = fail - 1; i >= 0; --i) expected.push_back({'u', i});
    EXPECT_EQ(Log().calls, expected) << steps[fail].name;
    EXPECT_EQ(FreeBytes(), before) << steps[fail].name;
    // A count of 0 marks the instance as not set up, so no Eng_TermInstance follows in this round.
    EXPECT_EQ(engine.steps_done, 0);
  }
  // Guards against an empty pass: if the steps lost their must_succeed marks, the loop would skip
  // them all and check nothing.
  EXPECT_GE(failures, 8);
  Log().fail_at = -1;
}

// The counterpart for optional steps: set-up reports success and counts all steps as done,
// although the real init of one never ran. Teardown then has to cope with an instance that lacks
// what that step would have made.
TEST_F(Instance, StepsThatNeedNotSucceedDoNotStopTheSetUp) {
  std::vector<EngineStep> steps = WrappedSteps();
  const auto count = static_cast<int32_t>(steps.size());
  for (int32_t fail = 0; fail < count; ++fail) {
    if (steps[fail].must_succeed) continue;
    Log().calls.clear();
    Log().fail_at = fail;
    EngineInstance engine;
    EXPECT_EQ(Eng_RunInstanceSteps(&engine, steps.data(), count), 1) << steps[fail].name;
    EXPECT_EQ(engine.steps_done, count);
    Eng_TermInstance(&engine);
  }
  Log().fail_at = -1;
}

// What a running instance collects is all given back: queued and popped
// messages, a heap spare buffer, applied texts and atoms.
void NoDrop(EngineMessage*) {}

TEST_F(Instance, TermLeavesNothingAllocated) {
  {
    // The same warm-up as in the failed-step test: handle pages that the heap keeps after first
    // use would otherwise look like a leak.
    EngineInstance warm;
    ASSERT_EQ(Eng_InitInstance(&warm), 1);
    Eng_TermInstance(&warm);
  }
  const int32_t before = FreeBytes();
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  for (int i = 0; i < 40; ++i) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = 21;
    m.drop = NoDrop;
    // The 14 messages at i = 0, 3, ..., 39 carry a 24 byte block of their own, which
    // ENG_MSG_DATA_COPY marks as belonging to the message. The test does not free these blocks, so
    // a forgotten one shows in the final byte count.
    if (i % 3 == 0) {
      m.type = 200;
      m.flags = ENG_MSG_DATA_COPY;
      m.target = reinterpret_cast<intptr_t>(Mem_Alloc(24));
    }
    ASSERT_EQ(Eng_PostMessage(&engine, &m), 1);
  }
  // Five messages are popped and 35 stay queued. The test releases neither kind, so teardown has
  // to give back both.
  for (int i = 0; i < 5; ++i) ASSERT_NE(Eng_PopMessage(&engine, 0), nullptr);
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  ASSERT_EQ(Eng_SetSettingText(&settings, ENG_SET_USER_AGENT, "Larkspan"), 1);
  ASSERT_EQ(Eng_SetSettingAtom(&settings, ENG_SET_PROXY_HOST, "proxy"), 1);
  Eng_ApplySettings(&engine, &settings, 0);
  // The settings set is freed while the instance still runs, so whatever the instance keeps of the
  // user agent and the proxy host has to be given back by the instance itself.
  Eng_FreeSettings(&settings);
  Eng_TermInstance(&engine);
  EXPECT_EQ(FreeBytes(), before);
}

// An instance that cannot serve http, https or its built-in schemes does not
// report a good start.
TEST_F(Instance, SchemeHandlersMustStart) {
  int32_t count = 0;
  const EngineStep* steps = Eng_InstanceSteps(&count);
  for (const char* name : {"built-in scheme handlers", "HTTP scheme handler"}) {
    const EngineStep* step = nullptr;
    // The step is looked up by name so that the test does not depend on its position. A renamed
    // step leaves the pointer null and fails at the assertion, not silently.
    for (int32_t i = 0; i < count; ++i) {
      if (std::string(steps[i].name) == name) step = &steps[i];
    }
    ASSERT_NE(step, nullptr) << name;
    EXPECT_EQ(step->must_succeed, 1) << name;
  }
}

// Records still kept at teardown are released as a removal would: what they
// own goes back.
int g_keyed_released = 0;
// The release callback receives only the record, so the count has to live outside it.
void CountRelease(KeyedRecord*) {
  ++g_keyed_released;
}

TEST_F(Instance, TeardownReleasesKeptKeyedRecords) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  g_keyed_released = 0;
  const CellRef lists[2] = {Frm_NewKeyedList(&engine), Frm_NewKeyedList(&engine)};
  // The header must come first, with the owner's data right behind it, because the record is
  // passed by its header and the full size of both.
  struct {
    KeyedRecord head;
    intptr_t data;
  } record;
  // Two keys in two lists make four records. The same local variable is refilled for each, so the
  // four releases at the end come from the records the engine kept and not from this one.
  for (uint32_t key : {1u, 2u}) {
    for (CellRef list : lists) {
      ASSERT_NE(list, 0u);
      ASSERT_EQ(Eng_InitKeyedRecordHeader(&record.head, key, CountRelease, int32_t(sizeof record),
                                          nullptr),
                1);
      ASSERT_NE(Eng_KeyedRecordPut(&engine, &record.head, int32_t(sizeof record), list), 0u);
    }
  }
  Eng_TermInstance(&engine);
  EXPECT_EQ(g_keyed_released, 4);
}

// A queued message owns what it carries: a load request's address, referer
// and body, and the body an open-address notice holds, go back when the
// message is handled or left in the queue at the end. Kept, they made every
// new address visited live for good.
TEST_F(Instance, QueuedMessagesGiveBackTheirAddressesAndBodies) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // The test keeps one reference of its own to each of the two atoms and the body. A count of 1
  // later on therefore means that nobody else still holds it.
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/queued?v=1");
  StrAtom referer = Str_AtomFromCStr("http://127.0.0.1/from");
  PostBody* body = Http_NewPostBody(0, 0);
  ASSERT_NE(body, nullptr);
  const auto word = [](const void* p) { return reinterpret_cast<intptr_t>(p); };

  const LoaderServices* l = engine.loader;
  LoadRequest request;
  ASSERT_EQ(l->init_request(l->context, &request, 0, LOAD_METHOD_GET, referer, url, 0, 0), 0);
  // The request gets a reference of its own, separate from the test's, so that releasing the
  // message can give it back.
  request.words[LREQ_BODY] = word(Http_RetainPostBody(body));
  EngineMessage m;
  Eng_InitMessage(&m);
  m.type = ENG_MSG_LOAD_URL;
  // All words of the request are copied into the message, and with them what the request owns.
  // That is why the request itself is not freed afterwards: doing both would drop the same
  // references twice.
  for (size_t i = 0; i < sizeof request.words / sizeof request.words[0]; ++i)
    Eng_SetMessageWord(&m, ENG_LOAD_REQUEST + int32_t(i), request.words[i]);
  Eng_ReleaseMessage(&m);
  // Adjusting by 0 changes nothing and returns the current count.
  EXPECT_EQ(Str_AtomAdjustRef(url, 0), 1) << "the request's address";
  EXPECT_EQ(Str_AtomAdjustRef(referer, 0), 1) << "the request's referer";
  EXPECT_EQ(body->ref_count, 1) << "the request's body";

  const intptr_t summary[7] = {0, word(url), word(referer), 0, word(body), 1, 0};
  // Unlike the message above, which was given the request's references, posting takes its own: the
  // body goes from 1 to 2 while the test still holds its part.
  ASSERT_EQ(Eng_PostOpenUrl(&engine, 0, summary), 1);
  EXPECT_EQ(body->ref_count, 2) << "the queued notice holds the body";
  // The notice is still queued at this point, so this covers the other path, in which teardown and
  // not a handler gives the references back.
  Eng_TermInstance(&engine);
  EXPECT_EQ(Str_AtomAdjustRef(url, 0), 1) << "the notice's address";
  EXPECT_EQ(Str_AtomAdjustRef(referer, 0), 1) << "the notice's referer";
  EXPECT_EQ(body->ref_count, 1) << "the notice's body";
  Http_ReleasePostBody(body);
  Str_AtomRelease(referer);
  Str_AtomRelease(url);
}

// The HTTP library's events reach the engine: network-status notices for
// the kinds the mask setting names, and a closed connection cancels its
// waiting certificate questions.
TEST_F(Instance, HttpLibraryEventsReachTheEngine) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  HttpLibrary* library = &engine.http_handler.library;
  // The library reports through these three pointers, and the calls below go straight through
  // them, so they have to be in place first.
  ASSERT_NE(library->event_callback, nullptr);
  ASSERT_NE(library->closed_handler, nullptr);
  ASSERT_NE(library->wake_hook, nullptr);
  StrAtom text = Str_AtomFromCStr("connecting");
  // The low byte of the event picks the mask bit. Event 2 needs bit 2 and posts 1 << 2 = 4; 0x105
  // has low byte 5 and posts 1 << 5 = 32. Event 40 lies beyond the 32 bits, so even a full mask
  // lets nothing through.
  struct Case {
    uint32_t mask;
    int32_t event;
    intptr_t bit;  // of the notice posted; 0 none
  } cases[] = {
      {0, 2, 0}, {1u << 2, 2, 4}, {1u << 2, 3, 0}, {1u << 5, 0x105, 32}, {0xFFFFFFFF, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    // The mask is written straight into the applied settings and takes effect with the next event,
    // so no settings pass is needed between the cases.
    engine.applied[ENG_SET_NETWORK_STATUS_MASK] = intptr_t(c.mask);
    library->event_callback(nullptr, text, c.event, library->event_user);
    ASSERT_EQ(Eng_GetMessageCount(&engine), c.bit ? 1 : 0);
    if (c.bit) {
      EngineMessage* m = Eng_PopMessage(&engine, 0);
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->type, ENG_MSG_NETWORK_STATUS);
      EXPECT_EQ(Eng_MessageWord(m, eng_words::W_STATUS_BIT), c.bit);
      EXPECT_EQ(Eng_MessageWord(m, eng_words::W_STATUS_TEXT), reinterpret_cast<intptr_t>(text));
      // The popped message is finished the way a host would do it, with a preset answer and the
      // default handling. The queue is then empty again, which the count check of the next case
      // relies on.
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      Eng_DefaultHandleMessage(&engine, m, &answer);
    }
  }
  const auto connection = reinterpret_cast<SslHandle>(intptr_t{0x5150});
  // The two handles are made-up numbers that serve only to tell the connections apart. Closing the
  // first has to remove its question and leave the one for 0x6160 waiting.
  ASSERT_EQ(Eng_PostServerCertPrompt(&engine, intptr_t{0x5150}, 1, nullptr), 1);
  ASSERT_EQ(Eng_PostServerCertPrompt(&engine, intptr_t{0x6160}, 1, nullptr), 1);
  library->closed_handler(connection, library->closed_user);
  ASSERT_EQ(Eng_GetMessageCount(&engine), 1);
  EXPECT_EQ(Eng_PeekMessage(&engine, 0)->target, intptr_t{0x6160});
  Str_AtomRelease(text);
  Eng_TermInstance(&engine);
}

TEST_F(Instance, SharedSslContext) {
  SslContext shared;
  // The shared context belongs to the test: it is started before the instance and ended after it,
  // because the instance and its HTTP library point into it all the while.
  ASSERT_EQ(Ssl_InitContext(&shared, 0), 1);
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstanceSharedSsl(&engine, &shared), 1);
  EXPECT_EQ(engine.ssl_in_use, &shared);
  // The HTTP library connects in the shared context and hears of its
  // connections' ends there; the embedded context is left alone.
  HttpLibrary* library = &engine.http_handler.library;
  EXPECT_EQ(library->connections.ssl_context, &shared);
  EXPECT_NE(library->closed_handler, nullptr);
  EXPECT_NE(shared.close, nullptr);
  EXPECT_EQ(shared.close_user, library);
  EXPECT_EQ(engine.ssl.close, nullptr);
  // A certificate question asked later goes to the shared context too.
  Eng_SetServerCertHook(&engine);
  EXPECT_NE(shared.server_cert, nullptr);
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  // The applied version setting has to arrive in the shared context too. Value 4 leaves exactly
  // SSL_OPT_TLS1 among the version bits.
  Eng_SetSettingInt(&settings, ENG_SET_SSL_VERSIONS, 4);
  Eng_ApplySettings(&engine, &settings, 0);
  EXPECT_EQ(Ssl_TestContextFlags(&shared, SSL_OPT_VERSIONS), SSL_OPT_TLS1);
  // The shared variant of the teardown goes with the shared set-up. The context is still there
  // afterwards, so its owner ends it on the next line.
  Eng_TermInstanceSharedSsl(&engine);
  Ssl_TermContext(&shared);
}

// A page-services stand-in: the instance's own GIF decoder, a format table
// and three image slots.
struct FakePage {
  // Borrowed, not owned: the callback for decoders reaches through it to the instance's GIF
  // decoder, so the instance has to outlive the page's use of it.
  EngineInstance* engine;
  PixelFormatRegistry formats;
  ImageFormatTable table;
  // Handles to decoded images, null while a slot is empty. The engine writes here through the slot
  // callback, and the fixture destroys what is left.
  MemHandle images[ENG_BUILTIN_IMAGE_SLOTS] = {};
};
// The callbacks cast their first argument back to FakePage, so a copy of this table is usable only
// once its services pointer has been set to one. The fixture does that in SetUp.
const PageServicesHooks kFakePageHooks = {
    nullptr,
    [](void* s, int32_t type) -> const ImageDecoderFuncs* {
      // Only GIF has a decoder here; other types get null, which the PNG case further down uses to
      // show a decode without a decoder.
      return type == MIME_IMAGE_GIF ? &static_cast<FakePage*>(s)->engine->gif.funcs : nullptr;
    },
    [](void* s) { return &static_cast<FakePage*>(s)->table; },
    [](void* s, int32_t slot) { return &static_cast<FakePage*>(s)->images[slot]; },
    nullptr,
    nullptr,
};

class BuiltinImages : public Instance {
 protected:
  void SetUp() override {
    Instance::SetUp();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    page_.engine = &engine_;
    // The registry comes first, because the format table is started on top of it.
    Pix_InitFormatRegistry(&page_.formats);
    Img_InitFormatTable(&page_.table, &page_.formats);
    hooks_ = kFakePageHooks;
    hooks_.services = &page_;
  }
  void TearDown() override {
    // Teardown runs in the reverse order of the set-up: first the images, then the format table,
    // then the registry below it, and the instance with its decoder last.
    for (MemHandle& image : page_.images) {
      if (image) Img_Destroy(image);
    }
    Img_TermFormatTable(&page_.table);
    Pix_TermFormatRegistry(&page_.formats);
    Eng_TermInstance(&engine_);
    Instance::TearDown();
  }
  EngineInstance engine_;
  FakePage page_;
  PageServicesHooks hooks_;
};

TEST_F(BuiltinImages, NoPageServicesNoImages) {
  // Set to null explicitly, so the result does not depend on what the set-up steps may have put
  // there.
  engine_.page_services = nullptr;
  EXPECT_EQ(Eng_LoadBuiltinIcons(&engine_), 0);
}

// The two icons are 16 by 16 with a single frame and fill slots 0 and 1. The third slot must stay
// empty, since it is not the icons' place.
TEST_F(BuiltinImages, IconsDecodeIntoSlotsZeroAndOne) {
  engine_.page_services = &hooks_;
  ASSERT_EQ(Eng_LoadBuiltinIcons(&engine_), 1);
  for (int32_t slot = 0; slot < 2; ++slot) {
    ASSERT_NE(page_.images[slot], nullptr);
    EXPECT_EQ(Img_Width(page_.images[slot]), 16);
    EXPECT_EQ(Img_Height(page_.images[slot]), 16);
    EXPECT_EQ(Img_FrameCount(page_.images[slot]), 1);
  }
  EXPECT_EQ(page_.images[2], nullptr);
}

TEST_F(BuiltinImages, SlotsAndBadData) {
  engine_.page_services = &hooks_;
  int32_t length = 0;
  // An icon's own bytes serve as a GIF known to be good, so the failures below come from the slot,
  // the type or the damage and not from the data.
  const uint8_t* gif = Eng_BuiltinIcon(0, &length);
  ASSERT_NE(gif, nullptr);
  // Slots run from 0 to 2, so 3 and -1 are just outside on either side and are refused before any
  // image is stored.
  EXPECT_EQ(Eng_DecodeBuiltinImage(&engine_, 3, MIME_IMAGE_GIF, gif, length), 0);
  EXPECT_EQ(Eng_DecodeBuiltinImage(&engine_, -1, MIME_IMAGE_GIF, gif, length), 0);
  EXPECT_EQ(Eng_DecodeBuiltinImage(&engine_, 0, MIME_IMAGE_PNG, gif, length), 0);  // no decoder
  ASSERT_EQ(Eng_DecodeBuiltinImage(&engine_, 2, MIME_IMAGE_GIF, gif, length), 1);
  // Kept without a comparison: once the first image is destroyed, its handle value may be handed
  // out again, so a different value cannot be demanded.
  MemHandle first = page_.images[2];
  // A second decode replaces (and destroys) the first image.
  ASSERT_EQ(Eng_DecodeBuiltinImage(&engine_, 2, MIME_IMAGE_GIF, gif, length), 1);
  EXPECT_NE(page_.images[2], nullptr);
  (void)first;
  // Cut-off or damaged bytes fail and leave the slot as it was.
  MemHandle kept = page_.images[2];
  // A GIF starts with a 6 byte signature and version, followed by a 7 byte screen descriptor. The
  // cuts at 6 and 13 therefore end right after each of these, the third ends in the middle, and
  // the last lacks only the final two bytes.
  for (int32_t cut : {6, 13, length / 2, length - 2}) {
    EXPECT_EQ(Eng_DecodeBuiltinImage(&engine_, 2, MIME_IMAGE_GIF, gif, cut), 0) << cut;
    EXPECT_EQ(page_.images[2], kept);
  }
  std::vector<uint8_t> bad(gif, gif + length);
  // Offset 3 is the first character of the version, right after "GIF". The rest stays intact, so
  // the header check alone has to catch it.
  bad[3] = 'X';  // not a GIF signature
  EXPECT_EQ(Eng_DecodeBuiltinImage(&engine_, 2, MIME_IMAGE_GIF, bad.data(), length), 0);
  EXPECT_EQ(page_.images[2], kept);
}

TEST_F(Instance, WakeAndPlatformTables) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  EXPECT_EQ(Eng_WakeHost(&engine), 0);
  int woken = 0;
  // The handler returns the counter after adding one, so the 1 from the next call shows both that
  // it ran once and that its result is passed on. Before it is set, waking returns 0.
  Eng_SetWakeHandler(
      &engine, [](void* a) -> intptr_t { return ++*static_cast<int*>(a); }, &woken);
  EXPECT_EQ(Eng_WakeHost(&engine), 1);
  // Made-up addresses that are stored and compared but not followed in this test.
  auto* ui = reinterpret_cast<const UiPlatformTable*>(0x1000);
  auto* plugin = reinterpret_cast<const PluginPlatformTable*>(0x2000);
  // There are three table slots, so 2 is the last valid index and 3 is refused. The main tables
  // are slot 0, and slot 1 stays null because nothing sets it.
  EXPECT_EQ(Eng_SetPlatformTables(&engine, 3, ui, plugin), 0);
  EXPECT_EQ(Eng_SetPlatformTables(&engine, 2, ui, plugin), 1);
  EXPECT_EQ(Eng_SetMainPlatformTables(&engine, ui, plugin), 1);
  EXPECT_EQ(engine.ui_tables[0], ui);
  EXPECT_EQ(engine.plugin_tables[2], plugin);
  EXPECT_EQ(engine.ui_tables[1], nullptr);
  Eng_TermInstance(&engine);
}

}  // namespace

namespace {

// The instance's own loader serves a load through the engine's hook table.
TEST_F(Instance, LoaderTableServesAPictogramLoad) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  ASSERT_NE(engine.loader, nullptr);
  EXPECT_EQ(engine.document_resolver.script_context, &engine.script_charset);
  EXPECT_EQ(engine.document_resolver.default_group, CS_GROUP_JAPANESE);
  const LoaderServices* l = engine.loader;
  StrAtom url = Str_AtomFromCStr("pict:///core/action/find");
  LoadRequest request;
  EXPECT_EQ(l->has_scheme_handler(l->context, url), 0) << "the shell binds handlers";
  // The instance has the handler ready but does not bind it itself. Only after this call does the
  // loader know the scheme, as the two has_scheme_handler checks show.
  ASSERT_EQ(Load_RegisterSchemeHandler(&engine.loader_context, SCHEME_PICT,
                                       &engine.pict_handler.base),
            1);
  EXPECT_EQ(l->has_scheme_handler(l->context, url), 1);
  ASSERT_EQ(l->init_request(l->context, &request, 0, LOAD_METHOD_GET, nullptr, url, 0, 0), 0);
  intptr_t load = 0;
  ASSERT_EQ(l->start_request(l->context, &request, &load), 0);
  // The request can be freed as soon as the load has started; from here on the load is followed by
  // its handle alone.
  l->free_request(&request);
  LoadStatus status{};
  // A fixed number of passes in place of waiting for the end: a load that hangs then fails at the
  // status checks and does not block the test run.
  for (int pass = 0; pass < 8; ++pass) {
    int32_t waiting = 0;
    l->service(l->context, &waiting);
  }
  ASSERT_EQ(l->load_status(load, &status), 1);
  EXPECT_EQ(status.complete, 1);
  EXPECT_EQ(status.has_data, 1);
  EXPECT_EQ(status.job_error, 0);
  // The hook table hands out the load as a plain number, so it is cast back to a handle for the
  // release.
  Load_ReleaseHandle(reinterpret_cast<LoadHandle>(load));
  Str_AtomRelease(url);
  Eng_TermInstance(&engine);
}

}  // namespace

// Parses `text` as a finished memory load of `type` through the instance's
// record pool with the handler of `pair`; 1 once the document ended. The
// caller clears the chain and releases the load.
static int ParseInInstance(EngineInstance* engine, DocTypePair* pair, const char* url, int32_t type,
                           const std::string& text, DocumentChain* chain, LoadHandle* load) {
  StrAtom atom = Str_AtomFromCStr(url);
  int32_t made = Load_NewMemoryHandle(&engine->loader_context, atom, type, -2, 0, load);
  // Released before the result is checked, so the atom goes back on the failure path too.
  Str_AtomRelease(atom);
  if (made != 0) return 0;
  // The whole text is added and the load closed before parsing begins, so the chain does not have
  // to wait for data.
  Load_AppendMemoryData(*load, text.data(), static_cast<int32_t>(text.size()));
  Load_FinishMemoryData(*load);
  Doc_InitChain(chain, &engine->doc_pool_ref);
  if (Doc_ChainBegin(chain, *load, pair) != 1) return 0;
  // At most 100 service passes. A document that does not end returns 0, and the caller's assertion
  // fails instead of looping for ever.
  for (int i = 0; i < 100; i++) {
    int32_t wake = 0x7FFFFFFF;
    if (Doc_ChainService(chain, &wake)) return 1;
  }
  return 0;
}

// The document layer of an instance: a text/plain load parsed through the
// instance's record pool and plain-text builder.
TEST_F(Instance, PlainTextDocumentThroughTheInstance) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // Chains take their records from the pool through this reference, so it has to point at the
  // instance's own pool.
  EXPECT_EQ(engine.doc_pool_ref, &engine.doc_pool);
  EXPECT_EQ(engine.doc_pool.count, DOC_POOL_RECORDS);
  EXPECT_EQ(engine.dom_settings.registry, &engine.vocabularies);
  // Documents and the loader's job types resolve through the document sniffers.
  EXPECT_EQ(engine.document_resolver.markup_sniff, Doc_SniffRootType);
  EXPECT_EQ(engine.document_resolver.custom_charset, Doc_SniffMetaCharset);
  EXPECT_EQ(engine.loader_context.resolver_callbacks, &engine.document_resolver);
  EXPECT_EQ(engine.auto_link.base.resolverCallbacks, &engine.document_resolver);
  DocumentClass plain_class = {nullptr, nullptr};
  // A pair joins the builder that makes the tree with a document class. The class has no functions
  // here, as only the tree is of interest.
  DocTypePair pair = {&engine.auto_link.base, &plain_class};
  DocumentChain chain;
  LoadHandle load = nullptr;
  ASSERT_EQ(ParseInInstance(&engine, &pair, "about:notes", MIME_TEXT_PLAIN, "one\r\ntwo", &chain,
                            &load),
            1);
  DomTree* tree = &chain.first.tree;
  EXPECT_TRUE(tree->flags & DOM_TREE_COMPLETE);
  // The load was text/plain, yet the tree is typed as HTML: the builder wraps the text in html,
  // body and pre elements.
  EXPECT_EQ(tree->mimeType, MIME_TEXT_HTML);
  // html > body > pre > text
  CellRef html = Coll_TreeLinks(&tree->store, tree->store.root)->first_child;
  // The first child of html is the head, so its next sibling is the body.
  CellRef body = Coll_TreeLinks(&tree->store, Coll_TreeLinks(&tree->store, html)->first_child)->next;
  CellRef pre = Coll_TreeLinks(&tree->store, body)->first_child;
  CellRef text = Coll_TreeLinks(&tree->store, pre)->first_child;
  auto* t = static_cast<DomTextPayload*>(Doc_NodePayload(tree, text));
  // Text lives in one buffer for the whole tree, and a node holds only an offset and a length, so
  // the string is built from both. The line end "\r\n" became "\n", which turns 8 source
  // characters into 7.
  EXPECT_EQ(std::string(Doc_TextBase(tree) + t->offset, t->length), "one\ntwo");
  // The chain goes before the load it was begun on; the helper leaves both to its caller.
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(load);
  Eng_TermInstance(&engine);
}

// An HTML load parsed through the instance's record pool and HTML builder.
TEST_F(Instance, HtmlDocumentThroughTheInstance) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // The XHTML option is on by default. The WAP profile test relies on this start value when it
  // checks that the option gets cleared.
  EXPECT_EQ(engine.html_builder.sinkOptions, uint32_t(HTML_BUILDER_XHTML));
  ASSERT_NE(engine.object_builder.imageDecoderFor, nullptr);
  EXPECT_EQ(engine.object_builder.imageDecoderFor(MIME_IMAGE_PNG), 1);
  EXPECT_EQ(engine.object_builder.imageDecoderFor(MIME_TEXT_HTML), 0);
  DocumentClass html_class = {nullptr, nullptr};
  DocTypePair pair = {&engine.html_builder.base, &html_class};
  DocumentChain chain;
  LoadHandle load = nullptr;
  ASSERT_EQ(ParseInInstance(&engine, &pair, "about:page", MIME_TEXT_HTML,
                            "<title>t</title><p>one<p>two &amp; three", &chain, &load),
            1);
  DomTree* tree = &chain.first.tree;
  EXPECT_TRUE(tree->flags & DOM_TREE_COMPLETE);
  StrBuf markup = nullptr;
  // The source leaves out html, head and body and closes no paragraph. The serialized text
  // therefore shows what the builder added, and that the second p ended the first. The ampersand
  // is a single character in the tree and is escaped again on output.
  ASSERT_EQ(Doc_SerializeRange(tree, Doc_RootElement(tree), 0, DOC_SERIALIZE_OUTER, &markup), 0);
  EXPECT_STREQ(static_cast<const char*>(*markup),
               "<html><head><title>t</title></head><body><p>one</p><p>two &amp; three</p></body>"
               "</html>");
  // The serializer hands over a new buffer, which the caller has to free.
  Mem_FreeBuffer(markup);
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(load);
  Eng_TermInstance(&engine);
}

// The WAP profile is installed whole or not at all: without a WML layer,
// or when the WML share fails, the Accept line, the type decision and the
// HTML builder's options stay as they were.
TEST_F(Instance, WapProfileInstallsWholeOrNotAtAll) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // Reads the buffer pointer anew on each call, since installing a profile may put another buffer
  // in its place. A missing text reads as empty.
  auto accept = [&]() -> std::string {
    StrBuf text = engine.http_handler.library.accept_text;
    return text ? std::string(static_cast<const char*>(*text), size_t(Str_BufLength(text))) : "";
  };
  ASSERT_EQ(engine.http_ready, 1);
  const std::string before = accept();
  ResolverDecisionFn decision = engine.document_resolver.type_decision;
  struct Wml {
    int answer;
    const void* settings = nullptr;
    int calls = 0;
  } wml{0};
  WmlProfileInstaller installer{&wml, [](void* c, EngineInstance*, const void* settings) {
                                  auto* w = static_cast<Wml*>(c);
                                  ++w->calls;
                                  w->settings = settings;
                                  return w->answer;
                                }};
  const int settings = 5;
  EXPECT_EQ(Eng_InstallWapProfile(&engine, &settings, nullptr), 0);
  EXPECT_EQ(Eng_InstallWapProfile(&engine, &settings, &installer), 0);
  // One call after two attempts: without an installer there is nothing to call, and the failing
  // one is asked exactly once. The checks after it show that its failure left the rest alone.
  EXPECT_EQ(wml.calls, 1);
  EXPECT_EQ(accept(), before);
  EXPECT_EQ(engine.document_resolver.type_decision, decision);
  EXPECT_EQ(engine.html_builder.sinkOptions, uint32_t(HTML_BUILDER_XHTML));
  // The same installer now succeeds, so the later changes come from its answer and not from a
  // different set-up. The settings pointer has to reach it unchanged.
  wml.answer = 1;
  EXPECT_EQ(Eng_InstallWapProfile(&engine, &settings, &installer), 1);
  EXPECT_EQ(wml.settings, &settings);
  EXPECT_EQ(accept(), kDocWapAcceptLine);
  EXPECT_EQ(engine.document_resolver.type_decision, Doc_WapDecideContentType);
  EXPECT_EQ(engine.html_builder.sinkOptions & HTML_BUILDER_XHTML, 0u);
  Eng_TermInstance(&engine);
}

// The child views' frameset grid entries are the document's frame layout
// operations: distribution, a border drag and the end of it.
TEST(ChildViewGrid, EntriesWorkOnTheViewsGrid) {
  const ChildViewEngine* cv = Eng_ChildViewHooks();
  ASSERT_NE(cv->grid_size_of, nullptr);
  // A grid is one block: the header, then the columns, then the rows. Two columns and one row make
  // three entries, so entries[2] is the row.
  struct {
    FrameGridLayout header;
    FrameGridEntry entries[3];
  } grid{};
  grid.header.columns = 2;
  grid.header.rows = 1;
  grid.entries[0].word0 = 100;  // 100 pixels
  grid.entries[1].word0 = 1;    // 1*
  grid.entries[1].word1 = 2;
  grid.entries[2].word0 = 50;   // 50%
  grid.entries[2].word1 = 1;
  // The size follows from the column and row counts in the header, so these have to be set before
  // the call.
  EXPECT_EQ(cv->grid_size_of(&grid.header), int32_t(sizeof grid));
  // The fixed column takes its 100 pixels first, and the 1* column gets the rest of the width, 240
  // - 100 = 140.
  cv->grid_distribute(&grid.header, 240, 300, 0, 0);
  EXPECT_EQ(grid.entries[0].length, 100);
  EXPECT_EQ(grid.entries[1].length, 140);
  EXPECT_EQ(grid.entries[2].length, 300);  // a lone percent row fills the height
  // Moving border 0 by 20 takes from one neighbour what it gives to the other: 100 + 20 = 120 and
  // 140 - 20 = 120, so the sum stays 240.
  EXPECT_EQ(cv->grid_move_border(&grid.header, 0, 20, 240, 240, 1), 1);
  EXPECT_EQ(grid.entries[0].length, 120);
  EXPECT_EQ(grid.entries[1].length, 120);
  // A move by 200 would need more than the 120 pixels the second column has, so it is refused with
  // 0.
  EXPECT_EQ(cv->grid_move_border(&grid.header, 0, 200, 240, 240, 1), 0);
  // The end of a drag writes the current lengths back into the definition. The second column was
  // 1* and is now a fixed 120 pixels, with the unit word back at 0.
  cv->grid_reset_offsets(&grid.header, 240, 240, 1);
  EXPECT_EQ(grid.entries[1].word0, 120);
  EXPECT_EQ(grid.entries[1].word1, 0);
}

// A document load of the URL through the instance's loader, run until it
// is complete.
void LoadDocument(EngineInstance* engine, const char* address, LoadHandle* out) {
  // ASSERT macros can only be used in a function that returns void, which is why the handle goes
  // out through a pointer. They also leave only this function, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  StrAtom url = Str_AtomFromCStr(address);
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &engine->loader_context, LOAD_KIND_DOCUMENT,
                             LOAD_METHOD_GET, nullptr, url, CS_UTF8, nullptr),
            0);
  // The request keeps its own hold on the address once it is set up, so the local reference can go
  // before the load starts.
  Str_AtomRelease(url);
  ASSERT_EQ(Load_StartRequest(&engine->loader_context, &request, out), 0);
  Load_FreeRequest(&request);
  // Ends at completion or after 100 passes. Reaching the limit raises no failure here, so a caller
  // that depends on completion has to check the load itself.
  for (int pass = 0; pass < 100 && !Load_IsComplete(*out); ++pass)
    Load_Service(&engine->loader_context, nullptr);
}

// Loads resolve through the document sniffers the instance installs: a
// body without a declared type is typed by its root element, and a page's
// META element decides its charset.
TEST_F(Instance, LoadsResolveThroughTheDocumentSniffers) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // A file without extension: neither a header nor a name gives its type.
  const char rss[] = "<?xml version=\"1.0\"?>\n<!-- news --><rss version=\"2.0\"><channel>";
  PortFile file = Port_FileOpen("/feed", PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
  ASSERT_NE(file, PORT_INVALID_FILE);
  // The size less one leaves out the string's closing null byte, which is not part of the
  // document.
  Port_FileWrite(file, rss, static_cast<int32_t>(sizeof rss - 1));
  Port_FileClose(file);
  // The file scheme, too, has to be bound to the instance's handler before a load can use it.
  ASSERT_EQ(Load_RegisterSchemeHandler(&engine.loader_context, SCHEME_FILE,
                                       &engine.file_handler.base),
            1);
  LoadHandle feed = nullptr;
  ASSERT_NO_FATAL_FAILURE(LoadDocument(&engine, "file:///feed", &feed));
  // The type comes from the rss root element, so the sniffer has to get past the XML declaration
  // and the comment in front of it.
  EXPECT_EQ(Load_GetContentType(feed), MIME_APPLICATION_RSS_XML);
  Load_ReleaseHandle(feed);

  StrAtom url = Str_AtomFromCStr("about:page");
  LoadHandle page = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&engine.loader_context, url, MIME_TEXT_HTML, -2, 0, &page), 0);
  Str_AtomRelease(url);
  const char html[] = "<html><meta http-equiv=\"Content-Type\" "
                      "content=\"text/html; charset=koi8-r\"><p>\xcd\xc9\xd2";
  Load_AppendMemoryData(page, html, static_cast<int32_t>(sizeof html - 1));
  Load_FinishMemoryData(page);
  ContentTypeResolver resolver;
  // The resolver is driven by hand here: it is set up on the finished load, takes over the
  // declared type, and then runs. One run has to be enough, because all the data is already there.
  Load_InitTypeResolver(&resolver, &engine.document_resolver, page, nullptr);
  Load_ResolverTakeHeaderType(&resolver);
  EXPECT_EQ(Load_RunTypeResolver(&resolver), RESOLVE_DONE);
  // The expected value is looked up by name, so the test does not depend on the number the charset
  // has.
  EXPECT_EQ(resolver.charset, Cs_FindCharset("koi8-r", 6)->id);
  Load_ReleaseHandle(page);
  Eng_TermInstance(&engine);
}

// The instance's URL side: its scheme registry converts host names in other
// scripts once "fUseIDN" turns URL_OPT_IDN on, and its data: handler is
// ready but left unbound until the shell binds it.
TEST_F(Instance, HostNamesConvertAndDataUrlsWaitForTheShell) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  // The options are written straight into the registry, which stands for what the setting would
  // do; URL_OPT_UTF8 is set along with it.
  engine.schemes.options = URL_OPT_IDN | URL_OPT_UTF8;
  // The literal is split after \xBC because the next letter, c, is itself a hex digit and would be
  // read as part of the escape.
  const char ref[] = "http://B\xC3\xBC" "cher.test:81/";
  StrAtom url = nullptr;
  ASSERT_EQ(Url_ResolveAndEncode(nullptr, ref, int32_t(sizeof ref - 1), CS_UTF8, CS_UTF8,
                                 &engine.schemes, &url),
            0);
  // Only the label with the non-ASCII letter is converted, and it is lowered in case on the way.
  // The "test" label and the port 81 stay as they were.
  EXPECT_EQ(std::string(Str_AtomText(url), size_t(Str_AtomLength(url))),
            "http://xn--bcher-kva.test:81/");
  Str_AtomRelease(url);

  // Looked up before the registration, to show that the handler exists in the instance but is not
  // yet bound.
  EXPECT_EQ(Load_FindSchemeHandler(&engine.loader_context, nullptr, SCHEME_DATA), nullptr);
  ASSERT_EQ(Load_RegisterSchemeHandler(&engine.loader_context, SCHEME_DATA,
                                       &engine.data_url_handler),
            1);
  LoadHandle page = nullptr;
  ASSERT_NO_FATAL_FAILURE(LoadDocument(&engine, "data:text/html,<p>A%20B", &page));
  EXPECT_TRUE(Load_IsFinishedOk(page));
  EXPECT_EQ(Load_GetContentType(page), MIME_TEXT_HTML);
  // After the comma the address holds "<p>A%20B"; the escape becomes a single space, which leaves
  // "<p>A B", 6 bytes.
  EXPECT_EQ(Load_GetReceivedLength(page), 6);
  Load_ReleaseHandle(page);
  Eng_TermInstance(&engine);
}
