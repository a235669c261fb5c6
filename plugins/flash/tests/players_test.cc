// The port's players: what the core asks of them (capabilities, local
// paths, navigation, the stage, the slow-script notice, FSCommand,
// pointer shapes) and what they ask of the core (a new window).

#include <gtest/gtest.h>

#include <cstring>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/tests/port_fixture.h"
#include "plugins/flash/tests/recording_glue.h"

namespace {

using Strings = std::vector<std::string>;
using PlayerFixture = PortFixture;

// Results out of an entry: texts are copied before the entry ends.
std::string g_result;
// Entry bodies write their text through this pointer. Each assign replaces the whole text, so a
// test has to read g_result before its next Enter.
std::string* const g_text = &g_result;

// The capability text belongs to the caller: it is copied first and then given back with
// Flash_Free.
int32_t CapabilityText(NPP, PlatformPlayer*, void*) {
  char* text = QZ3CommonPlayer::SetPlatformCapabilitiesString();
  g_text->assign(text);
  Flash_Free(text);
  return 0;
}

TEST_F(PlayerFixture, TheCapabilityTextAndProperties) {
  ASSERT_EQ(Enter(&a_, CapabilityText), FLASH_ENTRY_DONE);
  EXPECT_EQ(g_result,
            "&M=ORVANE Embedded&R=0x0&DP=72&COL=color&AR=1.0&I=point&OS=Larkspan/3.3 PocketPC "
            "2003&L=ja");
  int object = 0;
  QZ3CommonPlayer::SetPlatformCapabilities(&object);
  // Text values are expected in quotes and numbers bare, so this also pins the kind of each
  // property: screenDPI goes over as a number, pixelAspectRatio as a text.
  EXPECT_EQ(core_.calls,
            (Strings{"screenResolutionX=0", "screenResolutionY=0", "screenDPI=72",
                     "pixelAspectRatio=\"1.0\"", "os=\"Larkspan/3.3 PocketPC 2003\"",
                     "manufacturer=\"ORVANE Embedded\"", "screenColor=\"color\"",
                     "input=\"point\"", "language=\"ja\""}));
}

// Schemes count in any letter case. A drive is a letter followed by ':' or '|', so "1.swf", with a
// dot in second place, stays local. A double backslash makes a path not local, a single leading
// slash does not. "a" and "" are too short for any of these tests and must come out local.
TEST(FlashPlayers, LocalPaths) {
  const struct {
    const char* url;
    int local;
  } cases[] = {
      {"images/a.swf", 1}, {"HTTP://host/a.swf", 0}, {"https://h/a.swf", 0}, {"Ftp://h/a", 0},
      {"rtmp://h/s", 0},   {"c:\\a.swf", 0},         {"c|/a.swf", 0},       {"1.swf", 1},
      {"\\\\share\\a.swf", 0}, {"/a.swf", 1},        {"a", 1},              {"", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Flash_IsLocalPath(c.url), c.local) << c.url;
}

struct ResolveCase {
  const char* movie;  // the movie's URL
  const char* base;   // the "base" parameter; null none
  const char* url;
  const char* expected;
};

// The cases share one player, so both URLs are set anew each time, and a null base clears the one
// before. ResolveURL must hand back a text even for an empty URL, because assign cannot take a
// null; that text is the caller's to free.
int32_t Resolve(NPP, PlatformPlayer* player, void* argument) {
  const auto* c = static_cast<const ResolveCase*>(argument);
  player->SetMovieURL(c->movie);
  player->SetBaseURL(c->base);
  char* out = nullptr;
  player->ResolveURL(c->url, &out);
  g_text->assign(out);
  Flash_Free(out);
  return 0;
}

TEST_F(PlayerFixture, UrlsResolveAgainstTheMovieOrItsBase) {
  // A base of "." means the movie's own directory. An absolute URL passes through unchanged,
  // capitals included, and an empty URL stays empty instead of turning into the base.
  const ResolveCase cases[] = {
      {"http://h/dir/movie.swf", nullptr, "a.swf", "http://h/dir/a.swf"},
      {"http://h/dir/movie.swf", nullptr, "images/b.jpg", "http://h/dir/images/b.jpg"},
      {"http://h/dir/movie.swf", nullptr, "http://other/x.swf", "http://other/x.swf"},
      {"http://h/dir/movie.swf", nullptr, "HTTP://Other/x.swf", "HTTP://Other/x.swf"},
      {"http://h/dir/movie.swf", ".", "a.swf", "http://h/dir/a.swf"},
      {"http://h/dir/movie.swf", "http://base/x/", "a.swf", "http://base/x/a.swf"},
      {"http://h/dir/movie.swf", "http://base/x/", "", ""},
  };
  for (const ResolveCase& c : cases) {
    // Enter carries a plain void pointer, hence the cast; Resolve turns it back to const and only
    // reads the case.
    ASSERT_EQ(Enter(&a_, Resolve, const_cast<ResolveCase*>(&c)), FLASH_ENTRY_DONE);
    EXPECT_EQ(g_result, c.expected) << c.url << " base " << (c.base ? c.base : "(none)");
  }
}

int32_t Navigate(NPP, PlatformPlayer* player, void* target) {
  return player->DoNavigateToURL("next.html", static_cast<const char*>(target), nullptr, 0);
}

TEST_F(PlayerFixture, NavigationWithoutATargetGoesToTheFrameItself) {
  Flash_SetGlueHost(&kRecordingGlueHost);
  int32_t result = 0;
  ASSERT_EQ(Enter(&a_, Navigate, const_cast<char*>(""), &result), FLASH_ENTRY_DONE);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Enter(&a_, Navigate, const_cast<char*>("_blank"), &result), FLASH_ENTRY_DONE);
  host_.url_answer = NPERR_GENERIC_ERROR;  // a failed request is still answered 1
  ASSERT_EQ(Enter(&a_, Navigate, const_cast<char*>("_top"), &result), FLASH_ENTRY_DONE);
  EXPECT_EQ(result, 1);
  // The empty target is logged as _self, the named ones as they are. The failing request is in the
  // log as well: the answer 1 says that it was made, not that it succeeded.
  EXPECT_EQ(host_.log, (Strings{"get-notify next.html _self 0", "get-notify next.html _blank 0",
                                "get-notify next.html _top 0"}));
  // The test set the glue host itself, on top of the fixture, so it also takes it away for the
  // tests that follow.
  Flash_SetGlueHost(nullptr);
}

// The four numbers are the horizontal range and then the vertical one: a window of 120 by 90 gives
// 0, 120, 0, 90, not two corner points.
int32_t Stage(NPP, PlatformPlayer* player, void* out) {
  player->GetStageRect(static_cast<int32_t*>(out));
  return 0;
}

int32_t SetWindow(NPP, PlatformPlayer* player, void* window) {
  player->NsSetWindow(static_cast<NPWindow*>(window));
  return 0;
}

TEST_F(PlayerFixture, TheStageIs200SquareUntilAWindowComes) {
  int32_t rect[4] = {};
  ASSERT_EQ(Enter(&a_, Stage, rect), FLASH_ENTRY_DONE);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 200, 0, 200}));
  // This only fills in the instance's NPWindow. The player learns of it in the next entry, through
  // NsSetWindow.
  Window(&a_, 120, 90);
  ASSERT_EQ(Enter(&a_, SetWindow, &a_.window), FLASH_ENTRY_DONE);
  ASSERT_EQ(Enter(&a_, Stage, rect), FLASH_ENTRY_DONE);
  EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), (std::vector<int32_t>{0, 120, 0, 90}));
}

TEST_F(PlayerFixture, ANewGeometryResizesReleasesRecomputesAndRedrawsOnce) {
  Window(&a_, 64, 48);
  ASSERT_EQ(Enter(&a_, SetWindow, &a_.window), FLASH_ENTRY_DONE);
  // The order counts: display objects are released before the view is recomputed, and the redraw
  // comes last, when the new view is in place.
  EXPECT_EQ(core_.calls, (Strings{"release display objects", "recompute view", "redraw"}));
  ASSERT_NE(a_.data.player->frame, nullptr);
  EXPECT_EQ(a_.data.player->frame->surface.width, 64);
  // The same geometry again, even under another handle: nothing.
  NPWindow same = a_.window;
  same.window = &b_.host_window;
  ASSERT_EQ(Enter(&a_, SetWindow, &same), FLASH_ENTRY_DONE);
  // One change of geometry makes three calls, so a count still at 3 means that the second
  // NsSetWindow was ignored, and the 6 below means one more full round.
  EXPECT_EQ(core_.calls.size(), 3u);
  // A move is a new geometry.
  same.x = 10;
  ASSERT_EQ(Enter(&a_, SetWindow, &same), FLASH_ENTRY_DONE);
  EXPECT_EQ(core_.calls.size(), 6u);
}

int32_t SlowScript(NPP, PlatformPlayer* player, void*) {
  return player->SlowScriptNotice();
}

TEST_F(PlayerFixture, ASlowScriptShowsOneAlertToTheTopFrame) {
  int32_t result = 0;
  ASSERT_EQ(Enter(&a_, SlowScript, nullptr, &result), FLASH_ENTRY_DONE);
  EXPECT_EQ(result, 1);
  // The whole list is compared, so a second alert or another call to the core would fail here too.
  EXPECT_EQ(core_.calls,
            (Strings{"request javascript:alert(\"A script in this movie is causing Macromedia Flash "
                     "Player 6 to run slowly. If it continues to run, your computer may become "
                     "unresponsive. This script will be aborted...\") _top"}));
}

struct FsCase {
  const char* name;  // null: no "name" parameter
  const char* url;
  const char* arguments;
  int32_t answer;
  const char* sent;  // null: nothing sent
};

// The embed name is set for each case, null included, so that no case runs with the name of the
// one before it.
int32_t FsCommand(NPP, PlatformPlayer* player, void* argument) {
  const auto* c = static_cast<const FsCase*>(argument);
  player->SetEmbedName(c->name);
  return player->HandleFSCommand(c->url, c->arguments);
}

TEST_F(PlayerFixture, FsCommandsCallThePageWithTheMoviesExactTexts) {
  const FsCase cases[] = {
      {"m", "FSCommand:play", "x", 1, "javascript:m_DoFSCommand('play','x')"},
      {"m", "fscommand:quit", "", 1, "javascript:m_DoFSCommand('quit','')"},
      {nullptr, "FSCommand:play", "x", 0, nullptr},
      {"m", "http://h/a", "x", 0, nullptr},
      {"m", "FSCommand:it's", "a\\b\nc\r%41 #", 1,
       "javascript:m_DoFSCommand('it\\u0027s','a\\u005Cb\\u000Ac\\u000D\\u002541\\u0020\\u0023')"},
      {"m", "FSCommand:x", "\xE2\x80\xA8\xF0\x9F\x98\x80\xC3", 1,
       "javascript:m_DoFSCommand('x','\\u2028\\uD83D\\uDE00\\u00C3')"},
      {"bad name", "FSCommand:x", "", 0, nullptr},
  };
  for (const FsCase& c : cases) {
    // Cleared for each case, so that a refused command must leave the log empty and not just add
    // nothing visible.
    host_.log.clear();
    int32_t answer = -1;
    ASSERT_EQ(Enter(&a_, FsCommand, const_cast<FsCase*>(&c), &answer), FLASH_ENTRY_DONE);
    EXPECT_EQ(answer, c.answer) << c.url;
    EXPECT_EQ(host_.log, c.sent ? Strings{std::string("get ") + c.sent + " _self"} : Strings{})
        << c.url;
  }
  // The browser refusing the URL answers 0.
  host_.url_answer = NPERR_GENERIC_ERROR;
  int32_t answer = -1;
  // The first case was answered 1 in the loop, so the 0 here can only come from the browser's
  // error.
  ASSERT_EQ(Enter(&a_, FsCommand, const_cast<FsCase*>(&cases[0]), &answer), FLASH_ENTRY_DONE);
  EXPECT_EQ(answer, 0);
}

// The kind travels in the pointer value itself; nothing is dereferenced.
int32_t Cursor(NPP, PlatformPlayer* player, void* kind) {
  return player->SetCursor(int32_t(reinterpret_cast<intptr_t>(kind)));
}

TEST_F(PlayerFixture, PointerShapesByCursorKind) {
  for (intptr_t kind : {0, 1, 2, 3, 4, 5, -1}) {
    int32_t answer = 0;
    ASSERT_EQ(Enter(&a_, Cursor, reinterpret_cast<void*>(kind), &answer), FLASH_ENTRY_DONE);
    EXPECT_EQ(answer, 1);
  }
  // Kinds 2, 3 and 4 share one shape, and 5 and -1 get the same shape as kind 1.
  EXPECT_EQ(host_.log, (Strings{"cursor 82", "cursor 32", "cursor 90", "cursor 90", "cursor 90",
                                "cursor 32", "cursor 32"}));
  host_.platform.ui = nullptr;  // no table: nothing happens
  int32_t answer = -1;
  // The null argument is kind 0, which was answered 1 above while the table was there.
  ASSERT_EQ(Enter(&a_, Cursor, nullptr, &answer), FLASH_ENTRY_DONE);
  EXPECT_EQ(answer, 0);
}

// Several answers are packed into one number: StartTimer in the hundreds, UpdateMousePos in the
// tens, PlatformOperation in the units, and 1000 if the stream player is the player itself. The
// expected 1100 is thus 1000 + 1 * 100, with 0 from the other two.
int32_t Misc(NPP, PlatformPlayer* player, void*) {
  player->DebugFailureDialog();
  player->ConnectionClosed();
  player->ScreenUpdate();
  return player->StartTimer(100, 400) * 100 + player->UpdateMousePos() * 10 +
         player->PlatformOperation() + (player->UrlStreamPlayer() == player ? 1000 : 0);
}

TEST_F(PlayerFixture, TheSmallOperations) {
  int32_t answer = 0;
  ASSERT_EQ(Enter(&a_, Misc, nullptr, &answer), FLASH_ENTRY_DONE);
  EXPECT_EQ(answer, 1100);
  EXPECT_EQ(core_.calls, (Strings{"connection -1", "screen update"}));
}

// Depth and format are set before NsSetWindow, which creates the frame. The pixels can be read
// only between lock and unlock, so the first one is copied out. Full red has its five bits at the
// top of a 565 pixel: 31 << 11 = 0xF800.
int32_t Frame(NPP, PlatformPlayer* player, void*) {
  player->depth_code = FLASH_DEPTH_565;
  player->frame_format = 4;
  player->NsSetWindow(&player->window);
  Rec_DrawFrame(player, 0xFF0000);
  Flash_BitmapLock(player->frame);
  uint16_t first = 0;
  std::memcpy(&first, player->frame->locked, 2);
  Flash_BitmapUnlock(player->frame);
  return first;
}

TEST_F(PlayerFixture, AFrameTheCoreDrawsReachesTheWindow) {
  Window(&b_, 30, 20);
  // Frame passes the player its own window record, so the geometry has to be in there beforehand.
  b_.data.player->window = b_.window;
  int32_t first = 0;
  ASSERT_EQ(Enter(&b_, Frame, nullptr, &first), FLASH_ENTRY_DONE);
  EXPECT_EQ(first, 0xF800);
  EXPECT_EQ(host_.log, (Strings{"invalidate 1 0,0 30x20", "update 1"}));
}

}  // namespace
