// The font service table over the page's fixed-metric font table, the SMIL
// operations on frames without a presentation and with a stand-in player,
// and the engine clock's pause.
#include <gtest/gtest.h>

#include <string>

#include "engine/font_service.h"
#include "engine/smil_interface.h"
#include "engine/tests/page_fixture.h"
#include "port/tests/manual_clock.h"

namespace pagetest {
namespace {

// The font hook below captures nothing, so it hands the face to the test through this variable.
std::string g_face;  // the face of the last font the service made

TEST_F(PageTest, FontServiceSlotsOverTheFrameFontTable) {
  FontServiceFuncs service;
  ASSERT_EQ(Eng_InitFontServiceFuncs(&service), 1);
  EXPECT_EQ(service.draw_text, nullptr) << "drawing is the host's";
  // This replaces the fixture's font creation so that the face and the pixel size the service
  // settled on can be checked.
  fonts_.ui.create_font = [](CFrameViewWnd*, const FontSlot* slot, int32_t size, const uint8_t*,
                             const uint8_t*, int32_t) {
    g_face.clear();
    // The face is a zero-terminated string of 16-bit characters. Narrowing each one to char is
    // enough for the plain ASCII names used here.
    for (const char16_t* c = slot->face; *c != 0; ++c) g_face += char(*c);
    Fonts()->made.push_back(size);
    // The handle is a made-up number: 16 for the first font, 32 for the second. The size is added
    // to the list beforehand, so the count is at least 1 and the handle is not null.
    return reinterpret_cast<CQZ3Font*>(intptr_t(Fonts()->made.size()) * 16);
  };
  struct Case {
    const char* families;
    int32_t size;
    const char* face;
    int32_t pixels;
  };
  const Case cases[] = {
      {"Nothing, \"Alpha\"", 12, "Alpha", 12},  // a quoted second family
      {"Unknown, Missing", 14, "Alpha", 14},    // none known: the default
      {nullptr, 0, "Alpha", 1},                 // size 0 means 1
      {"Alpha", -3, "Alpha", 14},               // a logical size
  };
  for (const Case& c : cases) {
    const FontServiceDescription description = {c.size, 0, 0x03000004};
    void* font = service.create_font(nullptr, frame_, c.families, &description, kUtf8);
    ASSERT_NE(font, nullptr) << c.size;
    EXPECT_EQ(g_face, c.face) << (c.families ? c.families : "(none)");
    EXPECT_EQ(fonts_.made.back(), c.pixels);
    // The -1 filling makes a slot that the service never writes stand out. Only the last three
    // slots are checked, and the third must equal the pixel size of the font.
    int32_t metrics[5] = {-1, -1, -1, -1, -1};
    service.metrics(nullptr, frame_, font, metrics);
    EXPECT_EQ(metrics[2], c.pixels);
    EXPECT_EQ(metrics[3], 0);
    EXPECT_EQ(metrics[4], 0);
    const uint8_t text[] = "abcd";
    EXPECT_EQ(service.text_width(nullptr, frame_, font, text, 4, kUtf8), 4 * kHostWidthPerByte);
    // The count is taken just before the release, so the check asks for exactly one release by
    // this call.
    const int32_t released = fonts_.released;
    service.release_font(nullptr, frame_, font);
    EXPECT_EQ(fonts_.released, released + 1);
  }
  auto draw = [](void*, FrameRecord*, PixelSurface*, void*, const uint8_t*, int32_t, int32_t,
                 int32_t, int32_t, int32_t, int32_t, uint32_t) {};
  Eng_SetTextDrawFunc(&service, draw);
  EXPECT_NE(service.draw_text, nullptr);
  Eng_TermTextDrawFuncs(&service);
}

// The operations have different ways of saying there is no presentation. Counts and current
// positions answer -1, slide commands answer 0, and pausing, slide information, clipping and
// metadata answer -8. Callers that test for failure need the right one of the three.
TEST_F(PageTest, SmilOperationsOnAnHtmlFrameChangeNothing) {
  Eng_SetSmilPlayerHooks(nullptr);
  // The sevens act as a marker: Frm_SmilGetState must fail without writing into the caller's
  // record.
  int32_t state[SMIL_STATE_WORDS] = {7, 7, 7, 7, 7};
  int32_t info[SMIL_SLIDE_WORDS] = {};
  int32_t length = 0;
  char buffer[8];
  const Rect clip = {0, 0, 10, 10};
  EXPECT_EQ(Frm_IsSmilPresentation(frame_), 0);
  EXPECT_EQ(Frm_SmilSlideCount(frame_), -1);
  EXPECT_EQ(Frm_SmilCurrentSlide(frame_), -1);
  EXPECT_EQ(Frm_SmilGoToSlide(frame_, 2), 0);
  EXPECT_EQ(Frm_SmilRestartSlide(frame_), 0);
  EXPECT_EQ(Frm_SmilPreviousSlide(frame_), 0);
  EXPECT_EQ(Frm_SmilNextSlide(frame_), 0);
  EXPECT_EQ(Frm_SmilGoToPosition(frame_, state), 0);
  EXPECT_EQ(Frm_SmilGoToPositionAfter(frame_, state), 0);
  EXPECT_EQ(Frm_SmilGetState(frame_, state), 0);
  EXPECT_EQ(Frm_SmilPendingCount(frame_), -1);
  EXPECT_EQ(Frm_SmilPause(frame_), -8);
  EXPECT_EQ(Frm_SmilResume(frame_), -8);
  EXPECT_EQ(Frm_SmilIsPaused(frame_), 0);
  EXPECT_EQ(Frm_SmilCurrentSlideInfo(frame_, info), -8);
  EXPECT_EQ(Frm_SmilSlideInfo(frame_, 0, info), -8);
  EXPECT_EQ(Frm_SmilShowSlide(frame_, 0), -8);
  EXPECT_EQ(Frm_SmilSetClip(frame_, &clip), -8);
  EXPECT_EQ(Frm_SmilGetMeta(frame_, "author", 6, buffer, 8, &length), -8);
  EXPECT_EQ(state[0], 7) << "the state record stays untouched";
  EXPECT_EQ(Eng_SmilFirstSlide(&e_, view_), 0);
  EXPECT_EQ(Eng_SmilLastSlide(&e_, view_), 0);
  EXPECT_EQ(Eng_SmilNextSlide(&e_, view_), 0);
  EXPECT_EQ(Eng_SmilSlideCount(&e_, view_), -1);
  EXPECT_EQ(Eng_SmilCurrentSlide(&e_, view_), -1);
  EXPECT_EQ(Eng_SmilRestart(&e_, view_), 0);
  int32_t view_state[SMIL_VIEW_WORDS] = {5, 5, 5, 5, 5, 5};
  Eng_SmilGetViewState(&e_, view_, view_state);
  EXPECT_EQ(view_state[0], 5);
  // The refused slide commands above must not leave the engine with a pending one. With a player,
  // a successful command sets this to 1.
  EXPECT_EQ(e_.smil_pending, 0);
  // The volume is kept in the engine even when no player is there to hear it.
  EXPECT_EQ(Eng_SetSmilSoundVolume(&e_, 100), 0);
  EXPECT_EQ(e_.smil_volume, 100);
  // A zeroed iterator has no media to walk, so the first step already answers 0.
  SmilMediaIterator walk = {};
  int32_t media[SMIL_MEDIA_WORDS];
  EXPECT_EQ(Eng_SmilNextMediaObject(&walk, media), 0);
}

// A stand-in player for the frame under test: slides 0 .. count - 1.
struct FakePlayer {
  FrameRecord* frame;
  int32_t count;
  // The value -1 means that no slide has been shown yet.
  int32_t current = -1;
  int32_t volume = 0;
  std::vector<int32_t> commands;
};
FakePlayer* g_player = nullptr;

// The SmilPlayer pointer handed out is really a FakePlayer, and the other hooks cast it back.
// Hooks that are not assigned stay null.
SmilPlayerHooks FakeHooks() {
  SmilPlayerHooks hooks = {};
  hooks.presentation = [](FrameRecord* f) -> SmilPlayer* {
    return g_player != nullptr && f == g_player->frame ? reinterpret_cast<SmilPlayer*>(g_player)
                                                       : nullptr;
  };
  hooks.slide_count = [](SmilPlayer* p) { return reinterpret_cast<FakePlayer*>(p)->count; };
  hooks.current_slide = [](SmilPlayer* p) { return reinterpret_cast<FakePlayer*>(p)->current; };
  hooks.command = [](SmilPlayer* p, int32_t command, int32_t slide, const int32_t*, int32_t) {
    auto* player = reinterpret_cast<FakePlayer*>(p);
    player->commands.push_back(command);
    // Only a direct jump moves the current slide. SMIL_NEXT_SLIDE is merely logged, which is why
    // the test looks at the last command for it and not at the position.
    if (command == SMIL_GO_TO_SLIDE) player->current = slide;
    return 1;
  };
  hooks.media_event = [](SmilPlayer* p, int32_t event, int32_t value) {
    if (event == SMIL_VOLUME_EVENT) reinterpret_cast<FakePlayer*>(p)->volume = value;
    return 0;
  };
  return hooks;
}

TEST_F(PageTest, SlideCommandsReachThePlayer) {
  static const SmilPlayerHooks hooks = FakeHooks();
  FakePlayer player{frame_, 4, -1, 0, {}};
  g_player = &player;
  Eng_SetSmilPlayerHooks(&hooks);
  // As long as this is 0 a slide command answers 1 without reaching the player, as the end of the
  // test shows.
  frame_->document_load = 1;  // the presentation's document
  EXPECT_EQ(Frm_IsSmilPresentation(frame_), 1);
  EXPECT_EQ(Eng_SmilSlideCount(&e_, view_), 4);
  EXPECT_EQ(Eng_SmilLastSlide(&e_, view_), 1);
  EXPECT_EQ(player.current, 3) << "the last slide is count - 1";
  EXPECT_EQ(e_.smil_pending, 1);
  EXPECT_EQ(Eng_SmilFirstSlide(&e_, view_), 1);
  EXPECT_EQ(player.current, 0);
  EXPECT_EQ(Eng_SmilNextSlide(&e_, view_), 1);
  EXPECT_EQ(player.commands.back(), SMIL_NEXT_SLIDE);
  EXPECT_EQ(Eng_SetSmilSoundVolume(&e_, 70), 0);
  EXPECT_EQ(player.volume, 70);
  // With a count of 0 the last slide would be 0 - 1 = -1, so both calls have to give up before
  // they send a command.
  player.count = 0;
  player.commands.clear();
  EXPECT_EQ(Eng_SmilFirstSlide(&e_, view_), 0) << "no slides: nothing to go to";
  EXPECT_EQ(Eng_SmilLastSlide(&e_, view_), 0);
  EXPECT_TRUE(player.commands.empty());
  frame_->document_load = 0;
  EXPECT_EQ(Eng_SmilNextSlide(&e_, view_), 1) << "no document: done, doing nothing";
  EXPECT_TRUE(player.commands.empty());
  // The hooks and the global reach a player that lives on this test's stack, so both are reset
  // before it goes away.
  Eng_SetSmilPlayerHooks(nullptr);
  g_player = nullptr;
}

TEST_F(PageTest, SmilOptionsApplyOnlyChangedValues) {
  SmilOptions options;
  Eng_InitSmilOptions(&options);
  // The 9 stands for an option already in force. Slot 1 carries a new value 6 but no changed mark,
  // so the 9 must survive, while the marked slot 0 becomes 5.
  e_.smil_options[1] = 9;
  options.values[0] = 5;
  options.values[1] = 6;
  options.changed[0] = 1;
  // The player hears of them, with their changed flags.
  static const SmilOptions* heard = nullptr;
  // A lambda without captures can write to a local variable only if that variable is static.
  static EngineInstance* engine = nullptr;
  SmilPlayerHooks hooks{};
  hooks.set_options = [](EngineInstance* e, const SmilOptions* o) {
    engine = e;
    heard = o;
  };
  Eng_SetSmilPlayerHooks(&hooks);
  Eng_SetSmilOptions(&e_, &options);
  // The hook table is a local of this test and is taken out as soon as the call is done.
  Eng_SetSmilPlayerHooks(nullptr);
  EXPECT_EQ(engine, &e_);
  EXPECT_EQ(heard, &options);
  EXPECT_EQ(e_.smil_options[0], 5);
  EXPECT_EQ(e_.smil_options[1], 9);
  // Clearing resets the values but keeps the changed marks, so slot 0 now reads as changed with
  // value 0.
  Eng_ClearSmilOptionValues(&options);
  EXPECT_EQ(options.values[0], 0);
  EXPECT_EQ(options.changed[0], 1);
  Eng_TermSmilOptions(&options);
}

TEST_F(PageTest, APausedClockLosesNoTime) {
  ManualClock clock(1000);
  // The raw clock runs from 1000 to 6000 during the pause and then to 6020. The engine's ticks
  // must advance by 20 and not by 5020, so this reading has to be taken before the pause.
  const uint32_t before = Port_GetEngineTicks();
  Eng_PauseClock(&e_);
  EXPECT_EQ(e_.clock_paused, 1);
  clock.ticks += 5000;
  Eng_ResumeClock(&e_);
  EXPECT_EQ(e_.clock_paused, 0);
  clock.ticks += 20;
  EXPECT_EQ(Port_GetEngineTicks() - before, 20u) << "the five paused seconds do not count";
}

}  // namespace
}  // namespace pagetest
