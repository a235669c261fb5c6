// The SVG player over the view: documents from memory on a test clock,
// stepped until idle; pan clamping, the key table, pausing, zoomAndPan,
// focus events that begin animations, activation and its links.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/font_service.h"
#include "net/scheme.h"
#include "port/clock.h"
#include "svg/build.h"
#include "svg/player.h"
#include "svg/raster/results.h"
#include "svg/render_tree.h"
#include "svg/tests/render_file.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/view_machine.h"

namespace {

// The test clock in milliseconds. It moves when a test adds to it and is not put back between
// tests, so checks compare against a time read earlier rather than a fixed value.
uint32_t g_ticks = 1000;

struct Recorder {
  std::vector<std::string> urls;
};
// RecordUrl is a plain function with no object behind it, so it finds the current test's recorder
// here. SetUp sets it before the player exists and TearDown clears it after the player is gone.
Recorder* g_recorder = nullptr;

// Takes the place of the browser's navigation: the address is copied by its explicit length, so
// the recorded string does not depend on how long the atom lives. The last argument is ignored.
int RecordUrl(SvgPlayer*, StrAtom url, StrAtom) {
  g_recorder->urls.emplace_back(Str_AtomText(url), size_t(Str_AtomLength(url)));
  return 0;
}

// Enter activates; Tab moves the focus; the rest is the player's table.
int KeyCommand(SvgPlayer* player, const SvgKeyEvent* event) {
  // A result of 0 means the player's own table took the key, so Tab moves the focus only when that
  // table has left it alone. Both paths return 0, which is why tests expect 0 from
  // Svg_PlayerDispatchKey.
  if (Svg_PlayerKeyToShortcut(player, event) == 0) return 0;
  if (event->code == 0x10009) Svg_PlayerFocusNext(player);
  return 0;
}

// Owns one engine and one player for each test. Members are plain structs brought up by SetUp and
// taken down by TearDown, so a test that ends the player itself must initialise it again before it
// returns.
class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first function supplies the ticks from g_ticks and the second answers a constant 0, so
    // no real time enters a test and document times are repeatable.
    const PortClockSource clock = {[](void*) { return g_ticks; }, [](void*) { return int64_t(0); },
                                   nullptr, nullptr};
    Port_SetClockSource(&clock);
    g_recorder = &recorder_;
    engine_ = Svg_EngineNew();
    ASSERT_NE(engine_, nullptr);
    Svg_EngineSetPageServices(engine_, SvgTest_Registry());
    // The scheme registry is built on this tree store, so the store must be ready first and is
    // torn down after the registry.
    ASSERT_TRUE(Coll_TreeInit(&scheme_store_));
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &scheme_store_), 1);
    // The null loader means no fetch can succeed here. Tests that need an image or a second
    // drawing attach it by hand.
    Svg_EngineSetLoader(engine_, nullptr, &schemes_);
    Svg_ViewInstall(engine_);
    globals_ = SvgPluginGlobals{engine_, SvgTest_Registry(), 1, RecordUrl, KeyCommand};
    Svg_PlayerInit(&player_, &globals_, 27);
    // The other numbers depend on this window: a drawing 160 wide leaves 60 to pan, and one of 100
    // by 80 fills it exactly.
    Svg_PlayerSetWindowSize(&player_, 100, 80);
  }
  // Undoes SetUp in dependency order: the player uses the engine, the engine was given the
  // registry, and the registry lies on the store. Changing the order would leave a later step
  // working on something already freed.
  void TearDown() override {
    Svg_PlayerTerm(&player_);
    Svg_EngineFree(engine_);
    Url_TermSchemeRegistry(&schemes_);
    Coll_TreeTerm(&scheme_store_);
    Port_SetClockSource(nullptr);
    g_recorder = nullptr;
  }
  // Wraps the text in a finished memory source, hands it to the player and steps until idle. True
  // therefore means that the document was opened and has settled at the current tick, not merely
  // that it was accepted.
  bool Open(const std::string& text) {
    StrAtom url = Str_AtomFromCStr("http://example.test/a/drawing.svg");
    SvgMemorySource* source = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
    // The local reference is dropped before the null check, so neither path leaks it.
    Str_AtomRelease(url);
    if (source == nullptr) return false;
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                           int32_t(text.size()));
    // A refused source still belongs to the caller and is released here. Once the open succeeds
    // the test no longer touches it.
    if (!Svg_PlayerOpen(&player_, &source->base)) {
      Svg_SourceRelease(&source->base);
      return false;
    }
    return Idle();
  }
  // Steps until the player wants no service before the clock moves, or has
  // run whole cycles at this time with nothing left to do but ticks.
  bool Idle() {
    // Counts the passes that found no outstanding requests. It is not reset in between, so the
    // three passes need not follow one another.
    int complete = 0;
    for (int i = 0; i < 200; ++i) {
      const int result = Svg_PlayerStep(&player_);
      // Zero, SVG_LATER and SVG_OUT_OF_TIME are the ordinary results of a step. Anything else
      // fails the test at once, with the player's state in the message.
      if (result != 0 && result != SVG_LATER && result != SVG_OUT_OF_TIME) {
        ADD_FAILURE() << "step " << result << " state " << player_.state;
        return false;
      }
      // A delay other than 0 says that nothing is due at this tick. The clock stands still while
      // this loop runs, so more steps would gain nothing.
      if (result != SVG_OUT_OF_TIME && Svg_PlayerNextServiceDelay(&player_) != 0) return true;
      // A document with running animations can ask for service again at once for as long as it
      // plays, so the delay alone would never end the loop. Three passes without requests count as
      // idle instead.
      if (result != SVG_OUT_OF_TIME && player_.presentation != nullptr &&
          !Svg_PresentationHasRequests(player_.presentation) && ++complete >= 3)
        return true;
    }
    // After 200 steps without settling the document counts as stuck, which turns an endless wait
    // into a test failure.
    return false;
  }
  // Moves the clock and lets the player catch up. The ASSERT leaves this helper and not the
  // calling test, which then runs on with the failure recorded.
  void Advance(uint32_t ms) {
    g_ticks += ms;
    ASSERT_TRUE(Idle());
  }
  // Reads through the presentation, so it may be called only once a document has been opened.
  SvgView* View() { return &player_.presentation->view; }
  SvgDocument* Document() { return Svg_PresentationMainDocument(player_.presentation); }
  int32_t PanX() { return View()->pan_x; }
  // Finds the element by id in the document's timing data, then walks the list of started timed
  // elements looking for it. The answer reflects the last step, so the clock must be advanced
  // before a new begin can be seen.
  bool Started(const char* id) {
    SvgDocument* d = Document();
    CellRef wanted = Svg_TimingFindElement(&d->timing, id, int32_t(strlen(id)));
    for (CellRef n = Svg_TimingFirstStarted(&d->timing); n != 0;
         n = Svg_TimingNextStarted(&d->timing, n))
      if (Svg_TimingStartedElement(&d->timing, n) == wanted) return true;
    return false;
  }

  Recorder recorder_;
  TreeStore scheme_store_{};
  SchemeRegistry schemes_{};
  SvgEngine* engine_ = nullptr;
  // Players are given the address of this struct, and Reopen and the two-player test pass it
  // again, so it must outlive each of them.
  SvgPluginGlobals globals_{};
  SvgPlayer player_{};
};

// In the 100 by 80 window 60 pixels lie hidden to the right and none below, so horizontal pans end
// at 60.
constexpr const char* kWide = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="80"
 zoomAndPan="magnify"><rect width="160" height="80" fill="red"/></svg>)svg";

TEST(PlayerClamp, PanStopsAtTheContentsEdges) {
  struct Case {
    // The columns are the window's span, the content's span, the step asked for and the step
    // granted. For 0..100 over 0..160 and a step of 80, the content reaches 160 - 100 = 60 past
    // the window, so 60 is granted.
    int32_t w0, w1, c0, c1, d, expected;
  } cases[] = {
      {0, 100, 0, 160, 50, 50},      // room enough
      {0, 100, 0, 160, 80, 60},      // only the gap to the right edge
      {0, 100, 20, 90, 50, 20},      // content inside the window, starting right of it
      {0, 100, 0, 90, 50, 0},        // nothing to reveal
      {0, 100, -40, 100, -50, -40},  // back to the left edge, no further
      {0, 100, 0, 100, -10, 0},     {0, 100, 10, 200, -10, 0},  // left edge already inside
  };
  for (const Case& c : cases)
    EXPECT_EQ(Svg_PlayerClampPan(c.w0, c.w1, c.c0, c.c1, c.d), c.expected)
        << c.c0 << ".." << c.c1 << " by " << c.d;
}

// Without a document the calls must be harmless: a step succeeds, and the delay is the largest
// 32-bit value, meaning no service is wanted.
TEST_F(PlayerFixture, ACycleWithoutADocumentDoesNothing) {
  EXPECT_EQ(Svg_PlayerStep(&player_), 0);
  EXPECT_EQ(Svg_PlayerNextServiceDelay(&player_), 0x7FFFFFFF);
  EXPECT_EQ(Svg_PlayerPan(&player_, 10, 0), 0);
  EXPECT_EQ(Svg_PlayerFocusNext(&player_), 0);
}

TEST_F(PlayerFixture, PanningIsClampedAndZeroChangesNothing) {
  ASSERT_TRUE(Open(kWide));
  // The steps add up: 0, then 50, then 50 more cut to 60 at the right edge, then -100 stopped at
  // 0, and a further -10 changes nothing.
  const struct { int32_t dx, pan; } steps[] = {{0, 0}, {50, 50}, {50, 60}, {-100, 0}, {-10, 0}};
  for (const auto& s : steps) {
    Svg_PlayerPan(&player_, s.dx, 0);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(PanX(), s.pan) << s.dx;
  }
  // The surface shows the drawing moved: still red at the left edge.
  Rect dirty;
  Svg_PlayerGetDirty(&player_, &dirty);
  EXPECT_FALSE(Rect_IsEmpty(&dirty));
}

// Zero means consumed and SVG_ABSENT means left to others. Code 0x10030 is consumed as kind 1 but
// not as kind 2, and 0x1002F, one below the first digit, marks the lower end of the digit range.
TEST_F(PlayerFixture, DigitStarAndHashAreAlwaysConsumed) {
  ASSERT_TRUE(Open(kWide));
  const struct {
    int32_t kind, code, result;
  } keys[] = {{1, 0x10030, 0},          {1, 0x10039, 0},          {1, 0x10097, 0},
              {1, 0x10208, 0},          {1, 0x1000A, 0},          {1, 0x1000D, 0},
              {1, 0x10041, SVG_ABSENT}, {2, 0x10030, SVG_ABSENT}, {1, 0x1002F, SVG_ABSENT}};
  for (const auto& k : keys) {
    const SvgKeyEvent event{k.kind, k.code};
    EXPECT_EQ(Svg_PlayerKeyToShortcut(&player_, &event), k.result) << std::hex << k.code;
  }
}

TEST_F(PlayerFixture, PausingKeepsTheDocumentTime) {
  ASSERT_TRUE(Open(kWide));
  Svg_PlayerPause(&player_);
  // Read after the pause, so the comparison starts from the frozen time.
  const int32_t before = player_.clock.document_time;
  g_ticks += 500;
  Svg_PlayerStep(&player_);
  EXPECT_EQ(player_.clock.document_time, before);
  Svg_PlayerResume(&player_);
  // The 500 ms that passed during the pause must not be made up after the resume: the document
  // moves on by these 40 ms, not by 540.
  g_ticks += 40;
  Svg_PlayerStep(&player_);
  EXPECT_EQ(player_.clock.document_time, before + 40);
}

TEST_F(PlayerFixture, ZoomAndPanDisableRefusesPanZoomAndRotateButNotReset) {
  ASSERT_TRUE(Open(R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="80"
 zoomAndPan="disable"><rect width="160" height="80" fill="red"/></svg>)svg"));
  Svg_PlayerPan(&player_, 30, 0);
  Svg_PlayerZoom(&player_, 200);
  Svg_PlayerRotate(&player_, 90);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(PanX(), 0);
  EXPECT_EQ(View()->user_transform.parameters.scale, 256);
  EXPECT_EQ(View()->user_transform.parameters.rotation, 0);
  // With the flag off the document's zoomAndPan is ignored and the same calls work. A scale of 256
  // stands for 100 percent, so 200 percent gives 512, and a turn of 360 degrees comes back to 0.
  player_.honour_zoom_and_pan = 0;
  Svg_PlayerZoom(&player_, 200);
  Svg_PlayerRotate(&player_, 360);
  EXPECT_EQ(View()->user_transform.parameters.scale, 512);
  EXPECT_EQ(View()->user_transform.parameters.rotation, 0);
  player_.honour_zoom_and_pan = 1;
  // The flag is on again, so zooming would be refused, yet the reset still brings the scale from
  // 512 back to 256.
  Svg_PlayerResetView(&player_);
  EXPECT_EQ(View()->user_transform.parameters.scale, 256);
}

TEST_F(PlayerFixture, AResizeMidPaintRestartsOnAWhiteSurface) {
  ASSERT_TRUE(Open(kWide));
  Svg_PlayerInvalidate(&player_);
  // Puts the player in the middle of a paint by hand, since Open leaves it settled. The rectangle
  // covers the whole old surface of 100 by 80.
  player_.state = SVG_PLAYER_PAINT;
  player_.paint_rect = Rect{0, 0, 100, 80};
  ASSERT_EQ(Svg_PlayerSetWindowSize(&player_, 120, 90), 1);
  EXPECT_EQ(player_.state, SVG_PLAYER_CYCLE);
  // The pending rectangle described the old surface, so it must be dropped with it. The player
  // starts a new cycle and paints at the new size.
  EXPECT_TRUE(Rect_IsEmpty(&player_.paint_rect));
  EXPECT_EQ(player_.surface.width, 120);
  ASSERT_TRUE(Idle());
}

// A link: focus moves onto it by Tab, Enter follows it and raises activate;
// animations wait for its focusin and activate.
constexpr const char* kLinks = R"svg(<svg xmlns="http://www.w3.org/2000/svg"
 xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="80">
 <a id="go" xlink:href="next.html"><rect x="5" y="5" width="30" height="30" fill="blue"/></a>
 <a id="js" xlink:href="javascript:alert(1)"><rect x="50" y="5" width="30" height="30"/></a>
 <rect id="r" x="5" y="50" width="20" height="20" fill="red">
  <set id="onfocus" attributeName="fill" to="green" begin="go.focusin"/>
  <set id="onactivate" attributeName="width" to="40" begin="go.activate"/>
 </rect></svg>)svg";

// Keys travel the real path: dispatch calls KeyCommand, which moves the focus or lets the player's
// table activate. The resulting events are then picked up by the steps in Idle and Advance.
TEST_F(PlayerFixture, FocusBeginsAnAnimationAndActivationFollowsTheLink) {
  ASSERT_TRUE(Open(kLinks));
  EXPECT_FALSE(Started("onfocus"));
  const SvgKeyEvent tab{1, 0x10009}, enter{1, 0x1000D};
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &tab), 0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(Svg_PlayerHasFocus(&player_), 1);
  // The clock has to move before the animation that waits for the focus event is seen as started.
  Advance(10);
  EXPECT_TRUE(Started("onfocus"));
  // Gaining the focus must not count as activation, so the second animation still waits.
  EXPECT_FALSE(Started("onactivate"));
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &enter), 0);
  ASSERT_TRUE(Idle());
  Advance(10);
  EXPECT_TRUE(Started("onactivate"));
  ASSERT_EQ(recorder_.urls.size(), 1u);
  // The link's relative address is resolved against the document's own, so next.html replaces
  // drawing.svg in the same directory.
  EXPECT_EQ(recorder_.urls[0], "http://example.test/a/next.html");
  // The next link's address is a script: never followed.
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &tab), 0);
  // Had the focus stayed on the first link, this Enter would have recorded its address again and
  // made the count 2.
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &enter), 0);
  ASSERT_TRUE(Idle());
  EXPECT_EQ(recorder_.urls.size(), 1u);
}

// A font service that records the frame each call is made for: fonts are a
// fixed 10 pixels high and 6 wide a byte; drawing counts the runs.
struct FontCalls {
  // Font creation and drawing both append here, so the test can check the frame at either stage.
  std::vector<FrameRecord*> frames;
  int drawn = 0;
};
FontCalls* g_font_calls = nullptr;
// Its address serves as the font handle. The value is never read.
int g_font = 0;

// Refusing a font when there is no frame makes a missing text context visible: the text would then
// not be drawn.
void* RecordCreate(void*, FrameRecord* frame, const char*, const FontServiceDescription*, int32_t) {
  g_font_calls->frames.push_back(frame);
  return frame != nullptr ? &g_font : nullptr;
}
void RecordRelease(void*, FrameRecord*, void*) {}
// The width depends on the byte count alone, so the five bytes of "words" measure 30 pixels
// whatever the font size.
int32_t RecordWidth(void*, FrameRecord*, void*, const uint8_t*, int32_t length, int32_t) {
  return 6 * length;
}
int32_t RecordMetrics(void*, FrameRecord*, void*, int32_t out[5]) {
  const int32_t words[5] = {8, 2, 10, 0, 0};
  for (int i = 0; i < 5; ++i) out[i] = words[i];
  return out[0];
}
void RecordDraw(void*, FrameRecord* frame, PixelSurface*, void*, const uint8_t*, int32_t, int32_t,
                int32_t, int32_t, int32_t, int32_t, uint32_t) {
  g_font_calls->frames.push_back(frame);
  ++g_font_calls->drawn;
}

// Device-font text is measured and drawn with the frame the presentation
// was given for text: without it the service has no fonts to offer.
TEST_F(PlayerFixture, DeviceTextUsesThePresentationsFrame) {
  FontCalls calls;
  g_font_calls = &calls;
  const FontServiceFuncs funcs = {RecordCreate, RecordRelease, RecordWidth, RecordMetrics,
                                  RecordDraw};
  // The table and the recorder must be in place before the document is stepped, because building
  // the text asks for fonts.
  Svg_EngineSetTextFuncs(engine_, const_cast<FontServiceFuncs*>(&funcs));
  StrAtom url = Str_AtomFromCStr("http://example.test/a/text.svg");
  SvgMemorySource* source = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  Str_AtomRelease(url);
  ASSERT_NE(source, nullptr);
  const std::string text = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="80">
<text x="10" y="40" font-size="10" font-family="Sans">words</text></svg>)svg";
  ASSERT_EQ(Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                                   int32_t(text.size())),
            0);
  ASSERT_TRUE(Svg_PlayerOpen(&player_, &source->base));
  // An address known to differ from null and from other frames. The recording functions store and
  // compare it without looking behind it.
  auto* frame = reinterpret_cast<FrameRecord*>(&calls);  // only compared
  // The context must be set after the open has made the presentation and before the first step.
  // Open() steps at once, which is why this test builds its source by hand.
  Svg_ViewSetTextContext(View(), frame);
  ASSERT_TRUE(Idle());
  EXPECT_NE(player_.presentation, nullptr);
  // One run of text in one paint gives a single draw call, so a second one would mean that the
  // text was painted twice.
  EXPECT_EQ(calls.drawn, 1);
  ASSERT_FALSE(calls.frames.empty());
  for (FrameRecord* seen : calls.frames) EXPECT_EQ(seen, frame);
  g_font_calls = nullptr;
}

// A document whose bytes come in parts: the test says when the rest came.
struct HeldSource {
  // Must stay the first member: the callbacks receive a pointer to this base and cast it back to
  // the whole struct.
  SvgDataSource base;
  std::string bytes;
  // Read by the describe, poll and progress callbacks alike, so changing it in one place tells the
  // player that the rest has come.
  int32_t status;
};

void HeldRelease(SvgDataSource*) {}  // the test owns it
void HeldDescribe(SvgDataSource* source, SvgFetchView* out) {
  auto* held = reinterpret_cast<HeldSource*>(source);
  // Made once and kept for the whole run, so each description can hand out the same atom without
  // passing on a reference.
  static StrAtom url = Str_AtomFromCStr("http://example.test/held.svg");
  *out = SvgFetchView{url,
                      reinterpret_cast<const uint8_t*>(held->bytes.data()),
                      int32_t(held->bytes.size()),
                      SVG_MIME_SVG,
                      -2,
                      held->status};
}
void HeldReleaseData(SvgDataSource*) {}
// Zero means that the load is finished, SVG_LATER that more is to come.
int HeldPoll(SvgDataSource* source) {
  return reinterpret_cast<HeldSource*>(source)->status == SVG_LOAD_COMPLETE ? 0 : SVG_LATER;
}
// Doubling the size leaves the lowest bit free for completion, so the number changes when bytes
// arrive and also when a load ends without new ones: 100 bytes give 200 while receiving and 201
// when complete.
uint32_t HeldProgress(SvgDataSource* source) {
  auto* held = reinterpret_cast<HeldSource*>(source);
  return uint32_t(held->bytes.size()) * 2 + (held->status == SVG_LOAD_COMPLETE ? 1 : 0);
}

// While the document waits for more bytes of a source that announces them
// (the plug-in's stream, whose writes ask for a service) or of a load over
// the loader whose progress can be read (watched in each service pass),
// the player wants no service; a load that can tell neither is asked again
// at once. Once the rest came the player is idle either way.
TEST_F(PlayerFixture, WaitingForAStreamNeedsNoService) {
  // Only its address matters: a loader pointer that is not null makes the source count as a load
  // rather than an announced stream.
  int loader_context = 0;
  const struct {
    const char* name;
    void* loader;
    uint32_t (*progress)(SvgDataSource*);
    int32_t delay_while_held;
  } cases[] = {{"announced stream", nullptr, nullptr, 0x7FFFFFFF},
               {"polled load", &loader_context, nullptr, 0},
               {"watched load", &loader_context, HeldProgress, 0x7FFFFFFF}};
  const std::string first =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"80\">"
      "<rect width=\"40\" height=\"40\" fill=\"blue\"/>";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SvgFetchTable table = {HeldRelease, HeldDescribe, HeldReleaseData, HeldPoll, c.loader,
                           0,           c.progress};
    // The source and its table live on the stack for one case, and HeldRelease frees nothing, so
    // the player has to be closed before the loop body ends.
    HeldSource source{{&table}, first, SVG_LOAD_RECEIVING};
    ASSERT_TRUE(Svg_PlayerOpen(&player_, &source.base));
    int result = SVG_OUT_OF_TIME;
    // Repeats only while a slice ran out of time, so the first other result is kept for the check
    // that the player is waiting for data.
    for (int i = 0; i < 200 && result == SVG_OUT_OF_TIME; ++i) result = Svg_PlayerStep(&player_);
    ASSERT_EQ(result, SVG_LATER);
    // True for a source without a loader, which announces its bytes, and for a load with readable
    // progress. The load that has neither must be polled, hence its delay of 0.
    const bool waits = c.loader == nullptr || c.progress != nullptr;
    EXPECT_EQ(Svg_PlayerWaitsForData(&player_), waits ? 1 : 0);
    EXPECT_EQ(Svg_PlayerNextServiceDelay(&player_), c.delay_while_held);
    EXPECT_EQ(Svg_PlayerWatchedLoads(&player_), c.progress != nullptr ? 1 : 0);
    const uint32_t progress = Svg_PlayerLoadProgress(&player_);
    // Appending may move the string's buffer, so the pointer given out earlier no longer counts.
    // HeldDescribe takes a new one on each call.
    source.bytes += "<rect x=\"50\" width=\"40\" height=\"40\" fill=\"red\"/></svg>";
    source.status = SVG_LOAD_COMPLETE;
    // The watched load's count moves with its bytes: the plug-in's pass
    // sees it and asks for a service.
    if (c.progress) {
      EXPECT_NE(Svg_PlayerLoadProgress(&player_), progress);
    }
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Svg_PlayerWaitsForData(&player_), 0);
    EXPECT_EQ(Svg_PlayerNextServiceDelay(&player_), 0x7FFFFFFF);
    // Lets go of the source while it still exists and leaves the same player ready for the next
    // case.
    Svg_PlayerClose(&player_);
  }
}

TEST(ScriptUrls, AreKnownInEveryDisguise) {
  // Letter case, leading blanks or control characters and a tab inside the word do not hide the
  // scheme, but the colon is required and the scheme must come first. In "\x01javascript" the
  // escape ends at the j, which is no hex digit.
  const struct {
    const char* text;
    int expected;
  } cases[] = {{"javascript:alert(1)", 1},
               {"  JavaScript:x", 1},
               {"java\tscript:x", 1},
               {"\x01javascript:x", 1},
               {"javascript", 0},
               {"http://x/javascript:", 0},
               {"", 0},
               {"vbscript:x", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(Svg_IsScriptUrl(c.text, int32_t(strlen(c.text))), c.expected) << c.text;
}

}  // namespace

// ---- What animation ticks change beyond the element's own nodes ----

std::vector<int32_t>* g_notified = nullptr;
void RecordNotify(void*, const SvgRequest* request) {
  // The kind is tested first because the notify part of a request has meaning for that kind alone.
  if (request->kind == SVG_REQUEST_NOTIFY) g_notified->push_back(request->notify.value.code);
}

class PlayerTickFixture : public PlayerFixture {
 protected:
  void SetUp() override {
    PlayerFixture::SetUp();
    g_notified = &notified_;
    // Set after the base SetUp, because the player is initialised there.
    Svg_PlayerSetNotify(&player_, RecordNotify, nullptr);
  }
  void TearDown() override {
    g_notified = nullptr;
    PlayerFixture::TearDown();
  }
  // Runs the view's update passes at document time now, without layout or
  // paint: whatever is damaged afterwards the ticks damaged.
  int RunViewAt(int32_t now) {
    // Sets the document's time directly, past the player's clock, so a test can jump to any moment
    // without moving g_ticks.
    Svg_PresentationSetTime(player_.presentation, now);
    Svg_ViewClearDamage(View());
    int result = 0;
    for (int i = 0; i < 8; ++i) {
      result = Svg_ViewUpdateStep(View());
      // Success does not end the loop: all eight passes run unless one fails, so work that one
      // pass leaves behind is done by the next. The last result is returned.
      if (result != 0 && result != SVG_OUT_OF_TIME && result != SVG_LATER) break;
    }
    return result;
  }
  // A fresh player for each case of a table.
  bool Reopen(const std::string& text) {
    // A newly initialised player has neither window size nor notify function, so both are set
    // again. The collected notifications are kept, which lets a test check at its end that no case
    // raised one.
    Svg_PlayerTerm(&player_);
    Svg_PlayerInit(&player_, &globals_, 27);
    Svg_PlayerSetWindowSize(&player_, 100, 80);
    Svg_PlayerSetNotify(&player_, RecordNotify, nullptr);
    return Open(text);
  }
  CellRef Element(const char* id) {
    CellRef found = Svg_FindElementById(Document(), id, int32_t(strlen(id)));
    EXPECT_NE(found, 0u) << id;
    return found;
  }
  bool Drawn(const char* id) {
    // The element's render record leads to the nodes drawn for it. No record, or a record with no
    // nodes, both mean that it is not drawn; for an element in defs, the nodes are those of its
    // instances.
    auto anchor = static_cast<CellRef>(Svg_ElementAt(Document(), Element(id))->dom.renderRecord);
    return anchor != 0 && Svg_AnchorFirst(Svg_ViewTree(View()), anchor) != 0;
  }
  std::vector<int32_t> notified_;
};

constexpr const char* kHead =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )svg"
    R"svg(width="100" height="80">)svg";

// The empty values list makes the animation invalid. The document is marked as in error and
// exactly one notification goes out.
TEST_F(PlayerTickFixture, ARefusedAnimationPutsTheDocumentInErrorWithCodeThree) {
  ASSERT_TRUE(Open(std::string(kHead) +
                   "<rect width='10' height='10'><animate attributeName='x' values='' "
                   "dur='1s'/></rect></svg>"));
  EXPECT_EQ(Document()->error, 1);
  ASSERT_EQ(notified_.size(), 1u);
  EXPECT_EQ(notified_[0], SVG_NOTIFY_MALFORMED);
}

TEST_F(PlayerTickFixture, AnimatedGradientsAndStopsRepaintTheView) {
  struct Case {
    const char* name;
    const char* animation;  // inside the gradient or its first stop
    bool in_stop;
  };
  const Case cases[] = {
      {"stop colour", "<animateColor attributeName='stop-color' from='red' to='blue' dur='4s'/>",
       true},
      {"stop offset", "<animate attributeName='offset' from='0' to='1' dur='4s'/>", true},
      {"gradient x2", "<animate attributeName='x2' from='1' to='0.5' dur='4s'/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The animation goes either directly into the gradient or into its first stop. The rectangle
    // itself is never animated, so any damage must have come through its fill.
    std::string text = std::string(kHead) + "<defs><linearGradient id='g'>" +
                       (c.in_stop ? "" : c.animation) + "<stop offset='0' stop-color='red'>" +
                       (c.in_stop ? c.animation : "") +
                       "</stop><stop offset='1' stop-color='green'/></linearGradient></defs>"
                       "<rect width='100' height='80' fill='url(#g)'/></svg>";
    ASSERT_TRUE(Reopen(text));
    // Halfway through the 4 seconds, where each animated value differs from its start: the offset
    // is 0.5 and x2 is 0.75. Damage over the full 100 by 80 shows that the change reached the
    // rectangle.
    ASSERT_EQ(RunViewAt(2000), 0);
    EXPECT_EQ(View()->damage.width, 100);
    EXPECT_EQ(View()->damage.height, 80);
  }
  EXPECT_TRUE(notified_.empty());
}

TEST_F(PlayerTickFixture, AnimatingAUsesHrefBuildsItsNewInstance) {
  ASSERT_TRUE(Open(std::string(kHead) +
                   "<defs><rect id='a' width='10' height='10' fill='red'/>"
                   "<circle id='b' r='5' fill='blue'/></defs>"
                   "<use id='u' xlink:href='#a'>"
                   "<set attributeName='xlink:href' to='#b' begin='1s'/></use></svg>"));
  EXPECT_TRUE(Drawn("a"));
  EXPECT_FALSE(Drawn("b"));
  // Past the begin at 1 s, the instance of the first shape must be gone and that of the second
  // built, within the update passes alone.
  ASSERT_EQ(RunViewAt(1500), 0);
  EXPECT_TRUE(Drawn("b"));
  EXPECT_FALSE(Drawn("a"));
  EXPECT_TRUE(notified_.empty());
}

// The image's resource is handed over as the loader would once decoded (the
// fixture has no loader, so the fetch itself fails first).
TEST_F(PlayerTickFixture, AnimatingAnImagesBoxMovesItsDrawable) {
  ASSERT_TRUE(Open(std::string(kHead) +
                   "<image id='i' width='40' height='30' xlink:href='pixels.png'>"
                   "<set attributeName='x' to='20' begin='1s'/>"
                   "<set attributeName='width' to='60' begin='1s'/></image></svg>"));
  // Sixteen zero bytes are enough for an image resource here, as nothing is painted from it in
  // this test.
  MemHandle pixels = Mem_NewHandleZeroed(16);
  ASSERT_NE(pixels, nullptr);
  SvgElementRef* request = Svg_ElementRefNew(Document(), Element("i"));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(Svg_ViewAttachImage(player_.presentation, request, pixels), 0);
  // The reference names the element for the attach call and is not needed afterwards.
  Svg_ElementRefRelease(request);
  SvgRenderTree* tree = Svg_ViewTree(View());
  auto anchor = static_cast<CellRef>(Svg_ElementAt(Document(), Element("i"))->dom.renderRecord);
  ASSERT_NE(anchor, 0u);
  CellRef group = Svg_AnchorFirst(tree, anchor);
  ASSERT_NE(group, 0u);
  CellRef drawable = Coll_TreeLinks(&tree->store, group)->first_child;
  ASSERT_NE(drawable, 0u);
  // Looks up the payload on each call instead of keeping a pointer, so it sees what the ticks
  // changed. Lengths resolve to fixed point with 8 fraction bits: 40 is held as 10240, and
  // shifting by 8 gives 40 again.
  auto box = [&](int32_t slot) {
    Fx8 v = 0;
    CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, drawable))->payload;
    auto* image = static_cast<SvgImagePayload*>(Svg_TreeRecord(tree, payload));
    Svg_LengthResolve(&image->lengths[slot], 256, &v);
    return v >> 8;
  };
  EXPECT_EQ(box(0), 0);
  EXPECT_EQ(box(2), 40);
  ASSERT_EQ(RunViewAt(1500), 0);
  EXPECT_EQ(box(0), 20);
  EXPECT_EQ(box(2), 60);
  // The height has no animation, so it must keep its 30 while x and width change.
  EXPECT_EQ(box(3), 30);
  // The view may still refer to the pixels, so the player ends before the handle is freed. It is
  // initialised again because TearDown terminates it once more.
  Svg_PlayerTerm(&player_);
  Svg_PlayerInit(&player_, &globals_, 27);
  Mem_FreeHandle(pixels);
}

// Each kind of script must be noticed by itself: a script element, a handler element, or just an
// event attribute on an ordinary shape. The view has to report the same as the document.
TEST_F(PlayerTickFixture, ScriptedContentMarksTheDocumentAndTheView) {
  struct Case {
    const char* name;
    const char* body;
    int32_t scripted;
  };
  const Case cases[] = {
      {"plain", "<rect width='10' height='10'/>", 0},
      {"script element", "<script>x()</script>", 1},
      {"handler element", "<handler>x()</handler>", 1},
      {"event attribute", "<rect width='10' height='10' onclick='x()'/>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Reopen(std::string(kHead) + c.body + "</svg>"));
    EXPECT_EQ(Document()->scripted, c.scripted);
    EXPECT_EQ(Svg_ViewScripted(View()), c.scripted);
  }
}

// A focusable element shown only through a use, with no link around it:
// activating its instance raises activate on it and follows nothing.
TEST_F(PlayerTickFixture, ActivatingAFocusableInstanceRaisesActivate) {
  // The animation waits on the id of the definition, while the focus lies on the instance made by
  // the use. It starts only if the event raised on the instance reaches the original element.
  ASSERT_TRUE(Open(std::string(kHead) +
                   "<defs><rect id='t' width='30' height='30' focusable='true'/></defs>"
                   "<use xlink:href='#t'/>"
                   "<rect id='r' x='50' width='20' height='20' fill='red'>"
                   "<set id='on' attributeName='fill' to='green' begin='t.activate'/></rect>"
                   "</svg>"));
  const SvgKeyEvent tab{1, 0x10009}, enter{1, 0x1000D};
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &tab), 0);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(Svg_PlayerHasFocus(&player_), 1);
  EXPECT_FALSE(Started("on"));
  ASSERT_EQ(Svg_PlayerDispatchKey(&player_, &enter), 0);
  ASSERT_TRUE(Idle());
  Advance(10);
  EXPECT_TRUE(Started("on"));
  EXPECT_TRUE(recorder_.urls.empty());
}

// With time to spare, the slice that finishes a document's build also runs
// its scan: the document has its place in the time list at once.
TEST_F(PlayerTickFixture, TheSliceThatFinishesABuildAlsoScans) {
  SvgSettings settings;
  // The settings are read in full and written back with one word changed, so the others keep their
  // values.
  Svg_EngineGetSettings(engine_, &settings);
  // A budget this large keeps the slice from being cut off between the build and the scan.
  settings.words[SVG_SETTING_LAYOUT_BUDGET] = 600000;
  Svg_EngineSetSettings(engine_, &settings);
  // Open() would step on until idle and pass the moment of interest, so the source is built here
  // and the loop below looks after each single step.
  StrAtom url = Str_AtomFromCStr("http://example.test/a/drawing.svg");
  SvgMemorySource* source = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  Str_AtomRelease(url);
  ASSERT_NE(source, nullptr);
  const std::string text = std::string(kHead) +
                           "<rect width='10' height='10'><set attributeName='x' to='5' "
                           "begin='1s'/></rect></svg>";
  Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                         int32_t(text.size()));
  ASSERT_TRUE(Svg_PlayerOpen(&player_, &source->base));
  bool built = false;
  for (int i = 0; i < 200 && !built; ++i) {
    Svg_PlayerStep(&player_);
    if (player_.presentation == nullptr || View()->builds == nullptr) continue;
    // No jobs left and a tree with content mark the step that finished the build. The time list is
    // checked before another step could fill it.
    if (View()->builds->jobs.count == 0 && Svg_TreeHasContent(Svg_ViewTree(View()))) {
      built = true;
      ASSERT_NE(Document(), nullptr);
      EXPECT_NE(Svg_TimeListFind(&View()->times, Document()), 0u);
    }
  }
  // Without this, a build that was never seen to finish would skip the checks above and still
  // pass.
  EXPECT_TRUE(built);
}

// An image showing a drawing: the drawing comes from a second player, as
// the loader would hand it over once parsed.
TEST_F(PlayerTickFixture, AnimatingAnImagesBoxRefitsTheDrawingItShows) {
  SvgPlayer other{};
  Svg_PlayerInit(&other, &globals_, 27);
  Svg_PlayerSetWindowSize(&other, 10, 10);
  {
    StrAtom url = Str_AtomFromCStr("http://example.test/a/inner.svg");
    SvgMemorySource* source = Svg_MemorySourceNew(url, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
    Str_AtomRelease(url);
    ASSERT_NE(source, nullptr);
    const std::string inner = std::string(kHead) + "<rect width='10' height='10'/></svg>";
    Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(inner.data()),
                           int32_t(inner.size()));
    ASSERT_TRUE(Svg_PlayerOpen(&other, &source->base));
    // Idle steps the fixture's own player, so the second one is simply given a fixed number of
    // steps.
    for (int i = 0; i < 50; ++i) Svg_PlayerStep(&other);
  }
  // The drawing still belongs to the second player, which must therefore live until the first has
  // let go of it.
  SvgDocument* shown = Svg_PresentationMainDocument(other.presentation);
  ASSERT_NE(shown, nullptr);
  ASSERT_TRUE(Open(std::string(kHead) +
                   "<image id='i' width='40' height='30' xlink:href='inner.svg'>"
                   "<set attributeName='x' to='20' begin='1s'/>"
                   "<set attributeName='width' to='60' begin='1s'/></image></svg>"));
  SvgElementRef* request = Svg_ElementRefNew(Document(), Element("i"));
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(Svg_ViewAttachDocument(player_.presentation, request, shown), 0);
  Svg_ElementRefRelease(request);
  // Before the begin at 1 s the drawing must already be fitted to the image's original box, at 0
  // with a width of 40.
  ASSERT_EQ(RunViewAt(500), 0);
  auto lengths = [&](const SvgLength& x, const SvgLength& width) {
    Fx8 rx = 0, rw = 0;
    Svg_LengthResolve(&x, 256, &rx);
    Svg_LengthResolve(&width, 256, &rw);
    return std::pair<int32_t, int32_t>(rx >> 8, rw >> 8);
  };
  EXPECT_EQ(lengths(shown->outer_x, shown->outer_width), std::make_pair(0, 40));
  ASSERT_EQ(RunViewAt(1500), 0);
  // The new box is written into the shown document, and the viewport node checked below must carry
  // the same 20 and 60. The two would drift apart if only one were updated.
  EXPECT_EQ(lengths(shown->outer_x, shown->outer_width), std::make_pair(20, 60));
  SvgRenderTree* tree = Svg_ViewTree(View());
  auto anchor = static_cast<CellRef>(Svg_ElementAt(Document(), Element("i"))->dom.renderRecord);
  CellRef viewport = Svg_NodeFindViewport(tree, Svg_AnchorFirst(tree, anchor));
  ASSERT_NE(viewport, 0u);
  SvgViewportAttrs attrs;
  Svg_NodeGetViewportAttrs(tree, viewport, &attrs);
  EXPECT_EQ(lengths(attrs.x, attrs.width), std::make_pair(20, 60));
  // This view lets go of the drawing before its own player frees it.
  Svg_PlayerTerm(&player_);
  // Gives TearDown a live player to terminate.
  Svg_PlayerInit(&player_, &globals_, 27);
  Svg_PlayerTerm(&other);
}

// A view keeps as many documents as its drawing brings (each SVG image a
// drawing shows is one): there is no fixed number past which it fails.
class ManyDocuments : public PlayerFixture {
 protected:
  // gtest runs TearDown before it destroys the fixture and its members, so the player has ended by
  // the time these documents are freed.
  std::vector<std::unique_ptr<SvgTestDocument>> extra_;  // outlive the player
};

TEST_F(ManyDocuments, AViewTakesMoreDocumentsThanItsFirstRoom) {
  ASSERT_TRUE(
      Open("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='80'>"
           "<rect width='10' height='10'/></svg>"));
  constexpr int kDocuments = 40;
  for (int i = 0; i < kDocuments; ++i) {
    extra_.push_back(std::make_unique<SvgTestDocument>());
    ASSERT_EQ(extra_.back()->Build("<svg xmlns='http://www.w3.org/2000/svg' width='5' "
                                   "height='5'><rect width='5' height='5'/></svg>"),
              1);
    // Each document is added while the view already holds the main one and those before it, so the
    // view ends up with 41 in all.
    ASSERT_EQ(Svg_ViewAddDocument(player_.presentation, extra_.back()->document()), 0) << i;
  }
  // The view builds and scans them all without failing.
  Advance(10);
  // Adding a document again keeps its place.
  EXPECT_EQ(Svg_ViewAddDocument(player_.presentation, extra_.back()->document()), 0);
}
