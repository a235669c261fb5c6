// The built-in MNG plug-in over a scripted host: registration, the frames it
// shows as the clock runs (ImageMagick's files with -loop), the decoder it
// makes, painting before data, the background under transparent pixels, and
// a tap on its link.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "plugins/mng_plugin.h"
#include "plugins/plugin_host.h"
#include "plugins/tests/host_env.h"
#include "port/ui/plugin_window.h"
#include "port/ui/ui_table.h"

namespace {

// The tests play animations through the plug-in without a screen, by putting recording functions
// into the platform table it draws with. Create makes an instance, Feed hands it a file as a
// stream, Run moves a fake clock and services timers, and Paint sends a paint event and returns
// the colour that Fill or Blit recorded. Those functions share one Screen through a global pointer
// that is valid between SetUp and TearDown. A second global counts decoders, which shows whether a
// loop was decoded again or replayed from kept frames.
std::string ReadData(const char* name) {
  std::ifstream in(std::string(PLUGIN_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the plug-in drew through the platform table.
struct Screen {
  std::vector<std::string> calls;
  uint32_t shown = 0;  // the colour at (0, 0) of the last blit or fill
  int32_t width = 0, height = 0;
};
// The table's functions are plain function pointers without a context argument, so they reach the
// current test's Screen through this pointer.
Screen* g_screen = nullptr;
int g_decoders = 0;

void Fill(intptr_t, HDC, const Rect* r, uint32_t colour) {
  g_screen->calls.push_back("fill");
  g_screen->shown = colour;
  g_screen->width = r->width;
  g_screen->height = r->height;
}
// Records the first pixel in the surface's memory, which stands for the whole frame because the
// test frames are compared by a single colour. The pixels may be read only between Pix_Lock and
// Pix_Unlock; memcpy takes four bytes without assuming alignment.
void Blit(intptr_t, HDC, PixelSurface* surface, const Rect* r, int32_t, int32_t) {
  g_screen->calls.push_back("blit");
  uint8_t* pixels = Pix_Lock(surface, nullptr, nullptr);
  uint32_t v = 0;
  std::memcpy(&v, pixels, 4);
  Pix_Unlock(surface);
  g_screen->shown = v;
  g_screen->width = r->width;
  g_screen->height = r->height;
}
void Invalidate(CPluginHostWnd*, const Rect*) { g_screen->calls.push_back("invalidate"); }
void Update(CPluginHostWnd*) { g_screen->calls.push_back("update"); }

// Stands in the decoder table in place of Img_MngCreate and passes the call on, so decoding works
// as usual while each new decoder is counted.
MemHandle CountedCreate(const ImageDecoderFuncs* funcs) {
  ++g_decoders;
  return Img_MngCreate(funcs);
}

class MngPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    g_screen = &screen_;
    g_decoders = 0;
    engine_ = std::make_unique<EngineInstance>();
    // The order follows the arguments: the format table takes the pixel registry, and the MNG
    // functions take the PNG and JPEG ones, so those are set up first.
    Pix_InitFormatRegistry(&engine_->pages.pixels);
    Img_InitFormatTable(&engine_->pages.formats, &engine_->pages.pixels);
    Img_PngInitFuncs(&engine_->png);
    Img_JpegInitFuncs(&engine_->jpeg);
    Img_MngInitFuncs(&engine_->mng, &engine_->png, &engine_->jpeg);
    // This comes after Img_MngInitFuncs, which sets up the table and would otherwise overwrite the
    // counting function.
    engine_->mng.funcs.create = CountedCreate;
    ASSERT_TRUE(OpenScriptedHost(&host_, engine_.get(), &env_));
    // The window only needs a non-null address that outlives the call. The Invalidate and Update
    // functions here ignore it, so nothing reads the int behind it.
    host_.env.create_window = [](void*, PluginInstance*, void** native) -> void* {
      static int window;
      *native = nullptr;
      return &window;
    };
    table_.slots[9] = reinterpret_cast<void*>(Fill);
    table_.slots[10] = reinterpret_cast<void*>(Blit);
    table_.slots[11] = reinterpret_cast<void*>(Invalidate);
    table_.slots[12] = reinterpret_cast<void*>(Update);
    static PluginPlatformTable* table;
    // Assigned apart from the declaration on purpose: an initialiser of a static runs once per
    // process, while each test has a new fixture and so a new table_.
    table = &table_;
    host_.env.platform_table = [](void*, PluginInstance*) -> void* { return table; };
    ASSERT_EQ(Plg_RegisterMngPlugin(&host_), 1);
  }
  void TearDown() override {
    // The host closes before the tables its instances decode with, and those end in the reverse
    // order of SetUp. g_screen is cleared last, so a drawing call made during closing still has a
    // Screen.
    CloseScriptedHost(&host_, &env_);
    Img_TermFormatTable(&engine_->pages.formats);
    Pix_TermFormatRegistry(&engine_->pages.pixels);
    g_screen = nullptr;
  }

  PluginInstance* Create(std::vector<std::string> names = {},
                         std::vector<std::string> values = {}) {
    PluginObjectParams p{};
    p.page = &page_;
    // Each instance gets a new element number, so several can live on one page and Feed can
    // address its stream by i->element.
    p.element = ++element_;
    p.document_url = "http://127.0.0.1:8000/page.html";
    p.mime_type = "video/x-mng";
    p.names = std::move(names);
    p.values = std::move(values);
    p.width = 8;
    p.height = 6;
    PluginInstance* out = nullptr;
    EXPECT_EQ(Plg_CreateObjectInstance(&host_, p, &out), 0);
    return out;
  }
  void Feed(PluginInstance* i, const std::string& bytes) {
    auto source = std::make_unique<FakeSource>();
    source->type = "video/x-mng";
    source->data = bytes;
    // A failed assertion here ends only Feed, not the test that called it.
    ASSERT_NE(Plg_AddStream(&host_, &page_, i->element, true, std::move(source), i, nullptr),
              nullptr);
    RunAllStreams(&host_);
  }
  // Paints the full 8 by 6 area. The top byte is masked off so that only the colour is compared.
  // If the plug-in draws nothing, the previous colour comes back, so tests that depend on the
  // drawing also check the recorded calls.
  uint32_t Paint(PluginInstance* i) {
    PluginEvent e{};
    e.kind = PLUGIN_EVENT_PAINT;
    e.rect[2] = 8;
    e.rect[3] = 6;
    e.minus_one = -1;
    Plg_SendEvent(&host_, i, &e);
    return screen_.shown & 0xFFFFFF;
  }
  // Runs the clock by `ms` and services the instances' timers.
  void Run(uint32_t ms) {
    // Small steps let timers fire close to their due time: Run(100) gives ten rounds of service,
    // where one jump of 100 would give a single one.
    for (uint32_t t = 0; t < ms; t += 10) {
      env_.now += 10;
      Plg_ServiceInstances(&host_);
    }
  }

  // Declared first and so destroyed last, after the host that was opened with a pointer to it.
  std::unique_ptr<EngineInstance> engine_;
  PluginPlatformTable table_{};
  Screen screen_;
  Env env_;
  PluginHost host_;
  int page_ = 0;
  intptr_t element_ = 0;
};

TEST_F(MngPlugin, RegistersItsTypeAndSuffix) {
  PluginRecord* p = Plg_FindPluginByName(&host_, "MNG plugin", 10);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(Plg_BufText(p->descriptor->description), "MNG plugin for using internal decoder");
  PluginTypeEntry* entry = nullptr;
  // No type is given, so the match rests on the suffix of the file name, and upper-case MNG has to
  // match as well. The 8 is the length of "clip.MNG".
  EXPECT_EQ(Plg_FindPlugin(&host_, nullptr, 0, nullptr, 0, "clip.MNG", 8, &entry), p);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(Str_AtomText(entry->mime_type), "video/x-mng");
}

TEST_F(MngPlugin, PaintBeforeTheDataFillsTheBackground) {
  struct Case {
    const char* name;
    std::vector<std::string> names, values;
    uint32_t colour;
  } cases[] = {
      {"no bgcolor: black", {}, {}, 0x000000},
      {"bgcolor", {"BGCOLOR"}, {"#00ff00"}, 0x00FF00},
      {"a colour name", {"bgcolor"}, {"navy"}, 0x000080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance* i = Create(c.names, c.values);
    ASSERT_NE(i, nullptr);
    // Creating the instance and the cases before it may have left calls in the list; clearing it
    // makes the check for exactly one fill meaningful.
    screen_.calls.clear();
    EXPECT_EQ(Paint(i), c.colour);
    EXPECT_EQ(screen_.calls, std::vector<std::string>{"fill"});
    EXPECT_EQ(screen_.width, 8);
    EXPECT_EQ(screen_.height, 6);
  }
}

TEST_F(MngPlugin, PlaysItsLoopsAndStaysOnTheLastFrame) {
  // Five frames of 100 ms (red, lime, blue, yellow, cyan), played twice;
  // the file's loop delay of one tick keeps the last frame 100 ms longer.
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  Feed(i, ReadData("five_loop2.mng"));
  std::vector<uint32_t> seen;
  // Samples are taken at 0, 100, up to 1400 ms. One loop lasts 600 ms, or six samples, so two
  // loops fill twelve and the last three must repeat cyan.
  for (int step = 0; step < 15; ++step) {
    seen.push_back(Paint(i));
    Run(100);
  }
  const std::vector<uint32_t> kLoop = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0x00FFFF};
  std::vector<uint32_t> expected = kLoop;
  expected.insert(expected.end(), kLoop.begin(), kLoop.end());
  while (expected.size() < seen.size()) expected.push_back(0x00FFFF);
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(i->timer, nullptr) << "a finished animation wants no service";
  EXPECT_EQ(g_decoders, 2) << "the second loop is decoded again, by a decoder of its own";
}

TEST_F(MngPlugin, AtMostTheShownFrameAndTwoAheadAreKept) {
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  Feed(i, ReadData("five_loop2.mng"));
  int32_t most = 0;
  // Thirty steps of 50 ms cover 1500 ms, past the 1200 ms of both loops, so the largest count
  // includes the change of loop and the end state can be checked afterwards.
  for (int step = 0; step < 30; ++step) {
    most = std::max(most, Plg_MngFramesHeld(&i->npp));
    Paint(i);
    Run(50);
  }
  EXPECT_EQ(most, 3);
  // On the last frame of the last loop only that frame remains.
  EXPECT_EQ(Plg_MngFramesHeld(&i->npp), 1);
  EXPECT_EQ(Paint(i), 0x00FFFFu);
}

TEST_F(MngPlugin, TwoFramesLoopForEverWithOneDecoder) {
  PluginInstance* i = Create();
  ASSERT_NE(i, nullptr);
  Feed(i, ReadData("two_forever.mng"));
  std::vector<uint32_t> seen;
  for (int step = 0; step < 9; ++step) {
    seen.push_back(Paint(i));
    Run(100);
  }
  // Red shows for 100 ms and blue for 200, so the nine samples hold three whole rounds of 300 ms.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0x0000FF,
                                         0x0000FF, 0xFF0000, 0x0000FF, 0x0000FF}));
  EXPECT_NE(i->timer, nullptr);
  // Both frames fit among those the plug-in may keep, so later rounds show them again without a
  // new decoder.
  EXPECT_EQ(g_decoders, 1);
  EXPECT_EQ(Plg_MngFramesHeld(&i->npp), 2) << "both frames stay decoded";
}

TEST_F(MngPlugin, DataThatIsNoImageLeavesTheBackground) {
  PluginInstance* i = Create({"bgcolor"}, {"#123456"});
  ASSERT_NE(i, nullptr);
  std::string damaged = ReadData("five_loop2.mng").substr(0, 40);
  // Byte 1 is the M of the MNG signature, so the data fails at its very start and not only because
  // it is cut to 40 bytes.
  damaged[1] = 'X';
  Feed(i, damaged);
  Run(200);
  screen_.calls.clear();
  EXPECT_EQ(Paint(i), 0x123456u);
  EXPECT_EQ(screen_.calls, std::vector<std::string>{"fill"});
  EXPECT_EQ(i->timer, nullptr);
}

TEST_F(MngPlugin, ATapFollowsTheLink) {
  PluginInstance* with = Create({"href", "target"}, {"next.html", "_blank"});
  PluginInstance* plain = Create();
  PluginInstance* self = Create({"HREF"}, {"self.html"});
  for (PluginInstance* i : {with, plain, self}) {
    PluginEvent e{};
    e.kind = PLUGIN_EVENT_PEN_DOWN;
    e.minus_one = -1;
    Plg_SendEvent(&host_, i, &e);
  }
  // Three taps give two requests: the instance without a link stays silent. Relative addresses are
  // resolved against the document's URL, a missing target becomes _self, and HREF counts the same
  // as href.
  EXPECT_EQ(env_.loads, (std::vector<std::string>{"_blank http://127.0.0.1:8000/next.html",
                                                  "_self http://127.0.0.1:8000/self.html"}));
}

// The top byte is transparency, not opacity: 0 keeps the pixel and 255 shows only the background.
// The results fit (c * (255 - t) + b * t) / 255 rounded to nearest; for t 128, c 200, b 0 that is
// 25400 / 255 = 99.6, hence 100.
TEST(MngComposite, TransparentPixelsTakeTheBackground) {
  struct Case {
    uint32_t pixel, background, out;
  } cases[] = {
      {0x80C8C8C8, 0x000000, 0x646464},  // t 128, c 200, b 0: 100
      {0x00123456, 0xFFFFFF, 0x123456},  // opaque: unchanged
      {0xFF123456, 0xABCDEF, 0xABCDEF},  // transparent: the background
      {0x80000000, 0xFFFFFF, 0x808080},  // t 128, c 0, b 255: 128
  };
  for (const Case& c : cases) EXPECT_EQ(Plg_MngComposite(c.pixel, c.background), c.out);
}

}  // namespace
