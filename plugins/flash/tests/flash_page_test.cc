// Flash in the whole program on the headless screen. The program attaches
// no player core, so Flash is not registered: a loopback page's Flash
// OBJECT shows its fallback content, its EMBED an empty box, and scripts
// find no Flash type. Then the recording core, on the test clock, drives
// PlatformPlayers in built-in test plug-ins as the glue will: each frame
// reaches the screen through the bitmap, the invalidation and the host's
// blit; an FSCommand reaches the page's <name>_DoFSCommand with the movie's
// exact texts; an out-of-memory jump ends one of two movies of different
// registrations and the other plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "plugins/engine_binding.h"
#include "plugins/flash/bitmap.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/tests/recording_core.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/page_fixture.h"
#include "port/ui/plugin_table.h"
#include "port/ui/tests/golden_screen.h"
#include "shell/browser_window.h"
#include "shell/tests/program_fixture.h"

namespace {

constexpr const char* kFallbackPage = R"html(<html><head><title>Flash</title></head>
<body style="margin: 8px; background: #ffffff">
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width=120 height=60>
<param name=movie value="movie.swf"><p>No Flash here</p></object>
<embed src="movie.swf" type="application/x-shockwave-flash" width=120 height=60
 style="border: 1px solid #000000">
<p id=out></p>
<script>
var m = navigator.mimeTypes["application/x-shockwave-flash"];
document.getElementById("out").appendChild(document.createTextNode(String(m)));
document.title = typeof m;
</script>
</body></html>
)html";

// Two movies of two registrations; the page's FSCommand handler puts the
// UTF-16 code units of the texts it receives into the title.
constexpr const char* kMoviesPage = R"html(<html><head><title>Movies</title>
<script>
function codes(text) {
  var units = [];
  for (var i = 0; i < text.length; i++) units.push(text.charCodeAt(i));
  return units.join(",");
}
function m_DoFSCommand(command, args) {
  document.title = "fs|" + codes(command) + "|" + codes(args);
}
</script></head>
<body style="margin: 0; background: #ffffff">
<embed name=m type="application/x-recording-flash" width=80 height=40 colour="ff0000"><br>
<embed name=n type="application/x-recording-flash-2" width=80 height=40 colour="0000ff">
</body></html>
)html";

// ---- The test glue: what the Flash glue does, kept to what the test needs ----

struct Movie {
  NPP npp;
  uint32_t colour;
  int32_t frames;   // frames drawn
  bool fail_next;   // the next frame's allocation fails
};
Movie g_movies[4];
int g_movie_count = 0;

Movie* MovieOf(NPP npp) {
  for (int k = 0; k < g_movie_count; ++k)
    if (g_movies[k].npp == npp) return &g_movies[k];
  return nullptr;
}

using TimerFn = uint32_t (*)(NPP, int32_t, void (*)(NPP));
constexpr int kSetTimerService = 12;
constexpr int32_t kFrameMs = 40;

int GlobalInit(PluginHost*, PluginRecord*, PluginDescriptor* record) {
  FlashPluginGlobals& g = reinterpret_cast<FlashPluginDescriptor*>(record)->globals;
  g.core_block = Mem_AllocZeroed(kFlashCoreBlockBytes);
  g.pool_set = static_cast<FlashPoolSet*>(Mem_AllocZeroed(int32_t(sizeof(FlashPoolSet))));
  if (g.core_block == nullptr || g.pool_set == nullptr) return 0;
  Flash_PoolSetInit(g.pool_set);
  g.created = g.finished = 0;
  g.failed = 0;
  g.initialised = 1;
  Flash_ResetCallContext();
  return 1;
}

void GlobalShutdown(PluginHost*, PluginRecord*, PluginDescriptor* record) {
  FlashPluginGlobals& g = reinterpret_cast<FlashPluginDescriptor*>(record)->globals;
  if (g.pool_set != nullptr) {
    Flash_PoolSetRelease(g.pool_set);
    Mem_Free(g.pool_set);
    g.pool_set = nullptr;
  }
  Mem_Free(g.core_block);
  g.core_block = nullptr;
  g.failed = 0;
  g.initialised = 0;
}

int32_t DrawBody(NPP npp, PlatformPlayer* player, void*) {
  Movie* movie = MovieOf(npp);
  // A request no pool serves leaves by the jump (one the heap could not
  // serve would do the same, and bring the engine's low-memory reload).
  if (movie->fail_next) Flash_Alloc(0x10000000);
  ++movie->frames;
  Rec_DrawFrame(player, movie->colour);
  return 0;
}

void Tick(NPP npp) {
  Flash_RunProtected(npp, DrawBody, nullptr, nullptr);
}

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t argc, char** names, char** values,
            NPSavedData*) {
  npp->pdata = nullptr;
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr || g->failed) return NPERR_NO_ERROR;  // runs without a player
  auto* data = static_cast<FlashInstanceData*>(Mem_AllocZeroed(int32_t(sizeof(FlashInstanceData))));
  if (data == nullptr) return NPERR_NO_ERROR;
  data->pool_set = g->pool_set;
  data->state = FLASH_INSTANCE_RUNNING;
  npp->pdata = data;
  ++g->created;
  Movie& movie = g_movies[g_movie_count++];
  movie = {npp, 0, 0, false};
  for (int16_t k = 0; k < argc; ++k)
    if (std::strcmp(names[k], "colour") == 0) movie.colour = uint32_t(std::strtoul(values[k], nullptr, 16));
  // The player is made in the instance's pools with the jump armed.
  FlashCallContext* c = Flash_GetCallContext();
  c->pool_set = g->pool_set;
  ++c->depth;
  if (setjmp(c->jump) == 0) {
    PlatformPlayer* player = Flash_NewPlayer(g->core_block);
    player->npp = npp;
    player->depth_code = FLASH_DEPTH_565;
    player->frame_format = 4;
    for (int16_t k = 0; k < argc; ++k)
      if (std::strcmp(names[k], "name") == 0) player->SetEmbedName(values[k]);
    data->player = player;
  }
  --c->depth;
  c->pool_set = nullptr;
  const intptr_t* services = Plg_ServicesTable();
  reinterpret_cast<TimerFn>(services[kSetTimerService])(npp, kFrameMs, Tick);
  return NPERR_NO_ERROR;
}

int32_t WindowBody(NPP, PlatformPlayer* player, void* window) {
  player->NsSetWindow(static_cast<const NPWindow*>(window));
  return 0;
}

NPError SetWindow(NPP npp, NPWindow* window) {
  int32_t result = 0;
  return Flash_RunProtected(npp, WindowBody, window, &result) == FLASH_ENTRY_DONE ? 0 : 2;
}

NPError Destroy(NPP npp, NPSavedData** saved) {
  return Flash_Destroy(npp, saved);
}

// Paint: the frame as it is, or white where there is no movie.
int16_t HandleEvent(NPP npp, void* event) {
  auto* e = static_cast<PluginEvent*>(event);
  if (e->kind != PLUGIN_EVENT_PAINT) return 0;
  PluginPlatformTable* table = Flash_Host()->platform_table(npp);
  if (table == nullptr) return 0;
  const PluginPlatformOps ops = Port_PluginOps(table);
  const Rect rect = {e->rect[0], e->rect[1], e->rect[2], e->rect[3]};
  auto* data = static_cast<FlashInstanceData*>(npp->pdata);
  PlatformPlayer* player = Flash_CheckInstance(npp) && data->player ? data->player : nullptr;
  if (player != nullptr && player->frame != nullptr && player->frame->allocated) {
    ops.blit_surface(0, reinterpret_cast<HDC>(e->target), &player->frame->surface, &rect, rect.x,
                     rect.y);
    return 1;
  }
  ops.fill_rect(0, reinterpret_cast<HDC>(e->target), &rect, 0xFFFFFF);
  return 0;
}

FlashPluginDescriptor Describe(const char* name, const char* type) {
  FlashPluginDescriptor d{};
  d.base.size = sizeof d;
  d.base.name = Str_BufFromCStr(name);
  d.base.description = Str_BufFromCStr("recording core");
  d.base.mime_types = Str_BufFromCStr(type);
  d.base.suffixes = Str_BufFromCStr("rec");
  d.base.type_descriptions = Str_BufFromCStr("recorded movie");
  d.base.global_init = GlobalInit;
  d.base.global_shutdown = GlobalShutdown;
  d.base.funcs.size = sizeof d.base.funcs;
  d.base.funcs.newp = New;
  d.base.funcs.destroy = Destroy;
  d.base.funcs.setwindow = SetWindow;
  d.base.funcs.event = HandleEvent;
  return d;
}

// ---- The fixture ----

class FlashPage : public plugintest::PluginPage {
 protected:
  void TearDown() override {
    Flash_AttachCore(nullptr);
    g_core = nullptr;
    g_movie_count = 0;
    plugintest::PluginPage::TearDown();
  }
  void Serve(const std::string& name, const std::string& page) {
    Start();
    ASSERT_TRUE(files_.ok());
    files_.Write(name, page);
    files_.Write("movie.swf", "FWS");
    ASSERT_TRUE(PluginPage::Serve(shelltest::kLoggingServer,
                                  {files_.folder(), files_.folder() + "/log", "{port}"}));
  }
  // The screen pixel inside a movie's box, 10 pixels in from its corner.
  COLORREF MoviePixel(int k) {
    PluginInstance* instance = Plg_InstanceOfNpp(g_movies[k].npp);
    int32_t x = 0, y = 0, width = 0, height = 0;
    if (instance == nullptr || !Plg_GetInstanceRect(instance, &x, &y, &width, &height))
      return RGB(1, 2, 3);
    RECT r = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &r);
    return Drv_Pixel(r.left + x + 10, r.top + y + 10);
  }
};

TEST_F(FlashPage, WithoutACoreTheObjectShowsItsFallbackAndTheEmbedAnEmptyBox) {
  ASSERT_EQ(Flash_CoreAttached(), 0);
  Serve("flash.html", kFallbackPage);
  ASSERT_TRUE(Open("flash.html"));
  ASSERT_TRUE(RunUntil([&] { return Title() == "undefined"; })) << Title();
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(Plg_FindTypeEntry(host, "application/x-shockwave-flash", 29), nullptr);
  RepaintAll();
  golden::ExpectScreenMatches("plugins/flash/tests/golden", "flash_fallback_240x320");
}

TEST_F(FlashPage, TheRecordingCoreDrivesTwoPlayersOnThePage) {
  RecordingCore core;
  g_core = &core;
  Flash_AttachCore(&kRecordingCore);
  Serve("movies.html", kMoviesPage);
  PluginHost* host = Plg_HostOf(GetEngine());
  ASSERT_NE(host, nullptr);
  FlashPluginDescriptor one = Describe("Recording Movie", "application/x-recording-flash");
  FlashPluginDescriptor two = Describe("Recording Movie 2", "application/x-recording-flash-2");
  ASSERT_EQ(Plg_RegisterPlugin(host, &one.base), 1);
  ASSERT_EQ(Plg_RegisterPlugin(host, &two.base), 1);
  ASSERT_TRUE(Open("movies.html"));
  ASSERT_TRUE(RunUntil([&] { return g_movie_count == 2 && g_movies[0].frames >= 2 &&
                                    g_movies[1].frames >= 2; }));
  // Each frame reaches the screen through its window's invalidation alone.
  EXPECT_TRUE(RunUntil([&] {
    return MoviePixel(0) == RGB(255, 0, 0) && MoviePixel(1) == RGB(0, 0, 255);
  }));
  EXPECT_TRUE(std::find(core.calls.begin(), core.calls.end(), "redraw") != core.calls.end());

  // The movie's FSCommand reaches the page's handler with its exact texts.
  struct Texts {
    const char* url;
    const char* arguments;
  };
  static const Texts kTexts = {"FSCommand:say \"it's\"", "a\\b\nc\r%41 \xE2\x80\xA8 end"};
  auto send = [](NPP, PlatformPlayer* player, void* texts) -> int32_t {
    const auto* t = static_cast<const Texts*>(texts);
    return player->HandleFSCommand(t->url, t->arguments);
  };
  int32_t sent = 0;
  ASSERT_EQ(Flash_RunProtected(g_movies[0].npp, send, const_cast<Texts*>(&kTexts), &sent),
            FLASH_ENTRY_DONE);
  EXPECT_EQ(sent, 1);
  const std::string expected =
      "fs|115,97,121,32,34,105,116,39,115,34|97,92,98,10,99,13,37,52,49,32,8232,32,101,110,100";
  EXPECT_TRUE(RunUntil([&] { return Title() == expected; })) << Title();

  // Out of memory in the first movie: it ends and shows white; the second,
  // of its own registration, plays on.
  g_movies[0].fail_next = true;
  ASSERT_TRUE(RunUntil([&] {
    auto* data = static_cast<FlashInstanceData*>(g_movies[0].npp->pdata);
    return data == nullptr || data->state == FLASH_INSTANCE_ENDED;
  }));
  const int32_t before = g_movies[1].frames;
  ASSERT_TRUE(RunUntil([&] { return g_movies[1].frames >= before + 3; }));
  EXPECT_TRUE(RunUntil([&] { return MoviePixel(0) == RGB(255, 255, 255); }));
  EXPECT_EQ(MoviePixel(1), RGB(0, 0, 255));
  EXPECT_EQ(g_movie_count, 2);  // the page stayed
}

}  // namespace
