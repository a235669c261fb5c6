// The built-in MNG plug-in in the whole program on the headless screen: a
// loopback page with two EMBEDs of one animation (ImageMagick's file: three
// frames of 500 ms, played once), one at the file's size and one scaled to
// twice it on a background colour. The fresh device root's first start
// records the built-in plug-in enabled; the animation plays on the test
// clock and stays on its last frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "device/ui/driver.h"
#include "device/ui/screen.h"
#include "plugins/engine_binding.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_list.h"
#include "plugins/tests/page_fixture.h"
#include "shell/tests/program_fixture.h"

namespace {

constexpr const char* kPage = R"html(<html><head><title>MNG</title></head>
<body style="margin: 8px; background: #ffffff">
<p>Shapes</p>
<embed src="shapes.mng" type="video/x-mng" width=48 height=32>
<embed src="shapes.mng" type="video/x-mng" width=96 height=64 bgcolor="#c0c0c0">
</body></html>
)html";

std::string ReadData(const char* name) {
  std::ifstream in(std::string(PLUGIN_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The screen's pixels are 0x00BBGGRR.
bool Near(uint32_t screen, uint32_t rgb) {
  const uint32_t a = (screen & 0xFF) << 16 | (screen & 0xFF00) | (screen >> 16 & 0xFF), b = rgb;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d < -24 || d > 24) return false;
  }
  return true;
}

class MngPage : public plugintest::PluginPage {
 protected:
  bool StartSite() {
    if (!files_.ok()) return false;
    files_.Write("page.html", kPage);
    files_.Write("shapes.mng", ReadData("shapes.mng"));
    return Serve(plugintest::kTypedFileServer, {files_.folder(), "{port}"});
  }
  // Whether some pixel of the screen shows the colour.
  static bool Shows(uint32_t rgb) {
    for (int32_t y = 0; y < Ui_ScreenHeight(); ++y)
      for (int32_t x = 0; x < Ui_ScreenWidth(); ++x)
        if (Near(Ui_ScreenPixel(x, y), rgb)) return true;
    return false;
  }
  static int Count(uint32_t rgb) {
    int n = 0;
    for (int32_t y = 0; y < Ui_ScreenHeight(); ++y)
      for (int32_t x = 0; x < Ui_ScreenWidth(); ++x) n += Near(Ui_ScreenPixel(x, y), rgb);
    return n;
  }
  // Runs the test clock by `ms` in steps of 10.
  static void Play(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
      Drv_Advance(10);
      Drv_RunUntilIdle();
    }
  }
  shelltest::EngineOnTestClock clock_;
};

TEST_F(MngPage, AnEmbeddedAnimationPlaysOnceAndStaysOnItsLastFrame) {
  Start();
  CPluginList* list = Plg_PluginListOf(GetEngine());
  ASSERT_NE(list, nullptr);
  CPluginEntry* entry = list->FindByName("MNG plugin");
  ASSERT_NE(entry, nullptr) << "discovery registers the built-in plug-in";
  EXPECT_EQ(entry->IsEnabled(), 1) << "a built-in plug-in starts enabled";
  EXPECT_EQ(entry->ReadEnabledFlag(), 1);
  ASSERT_TRUE(StartSite());
  ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("page.html")).c_str())), 1);
  // The first frame: the red square, in both embeds.
  // The first frame in both embeds: the red square at its size (221
  // pixels) and at twice it.
  ASSERT_TRUE(RunUntil([&] { return Count(0xD01010) > 1000; }));
  struct Row {
    uint32_t ms;      // test-clock time after the first frame showed
    uint32_t shape;   // the colour of the frame's shape
    const char* golden;
  } rows[] = {{250, 0xD01010, "mng_embed_0250_240x320"},
              {750, 0x10A010, "mng_embed_0750_240x320"},
              {1250, 0x1030D0, "mng_embed_1250_240x320"},
              {4000, 0x1030D0, "mng_embed_4000_240x320"}};
  uint32_t now = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    Play(row.ms - now);
    now = row.ms;
    for (uint32_t colour : {0xD01010u, 0x10A010u, 0x1030D0u})
      EXPECT_EQ(Shows(colour), colour == row.shape) << std::hex << colour;
    shelltest::ExpectScreenMatches(row.golden);
  }
}

}  // namespace
