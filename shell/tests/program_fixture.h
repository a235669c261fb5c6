// The whole program on the headless screen, and screens compared with
// golden PNG files of shell/tests/golden (LARK_UPDATE_GOLDEN=1 rewrites
// them).
#pragma once

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device/ui/screen.h"
#include "shell/browser_app.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/program.h"
#include "shell/tests/fixture.h"

namespace shelltest {

// ---- PNG files ----

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
};

inline bool ReadPng(const std::string& path, Image* image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image->width = int32_t(png.width);
  image->height = int32_t(png.height);
  image->rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image->rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}

inline bool WritePng(const std::string& path, const Image& image) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  png.width = uint32_t(image.width);
  png.height = uint32_t(image.height);
  png.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

// Compares the screen with a golden file. A pixel differs when a channel
// is off by more than kChannelTolerance; at most kMaxDifferent pixels may.
// On failure the screen and a difference image (differing pixels red on a
// dimmed copy) are written beside the test's working folder.
constexpr int kChannelTolerance = 8;
constexpr int32_t kMaxDifferent = 0;
inline void ExpectScreenMatches(const std::string& name) {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "LARK_SOURCE_DIR is not set";
  const std::string golden = std::string(source) + "/shell/tests/golden/" + name + ".png";
  const std::string actual_path = "/tmp/larkspan-" + name + "-actual.png";
  ASSERT_EQ(Drv_SavePng(actual_path.c_str()), 1);
  Image actual;
  ASSERT_TRUE(ReadPng(actual_path, &actual));
  if (std::getenv("LARK_UPDATE_GOLDEN")) {
    ASSERT_TRUE(WritePng(golden, actual));
    return;
  }
  Image expected;
  ASSERT_TRUE(ReadPng(golden, &expected)) << "missing golden " << golden;
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  Image diff = actual;
  int32_t different = 0;
  for (size_t i = 0; i < actual.rgb.size(); i += 3) {
    bool off = false;
    for (size_t c = 0; c < 3; ++c)
      off |= std::abs(int(actual.rgb[i + c]) - int(expected.rgb[i + c])) > kChannelTolerance;
    if (off) {
      ++different;
      diff.rgb[i] = 255, diff.rgb[i + 1] = 0, diff.rgb[i + 2] = 0;
    } else {
      for (size_t c = 0; c < 3; ++c) diff.rgb[i + c] = uint8_t(diff.rgb[i + c] / 3 + 170);
    }
  }
  if (different > kMaxDifferent) {
    const std::string diff_path = "/tmp/larkspan-" + name + "-diff.png";
    WritePng(diff_path, diff);
    ADD_FAILURE() << different << " pixels differ from " << golden << "; screen " << actual_path
                  << ", difference " << diff_path;
  } else {
    std::remove(actual_path.c_str());
  }
}

// ---- The program on the headless screen ----

class Program : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Shell_PrepareProgram();
    app_ = std::make_unique<CBrowserApp>();
  }
  void TearDown() override {
    if (started_) Shell_EndProgram(app_.get());
    app_.reset();
    Shell_SetStartParts(nullptr);
    ShellTest::TearDown();
  }
  void Start() {
    started_ = Shell_StartProgram(app_.get(), u"") == 1;
    ASSERT_TRUE(started_);
    Drv_RunUntilIdle();
    frame_ = Shell_GetMainFrame();
    core_ = GetBrowserCore();
    ASSERT_NE(frame_, nullptr);
    ASSERT_NE(core_, nullptr);
  }
  std::unique_ptr<CBrowserApp> app_;
  bool started_ = false;
  CMainFrame* frame_ = nullptr;
  CBrowserCore* core_ = nullptr;
};

}  // namespace shelltest
