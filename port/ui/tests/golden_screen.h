// The headless screen compared with a golden PNG file. A pixel differs when
// a channel is off by more than the tolerance (the screen is 16-bit, so
// channels round); on failure the screen and a difference image
// (differing pixels red on a dimmed copy) are written under /tmp. With
// LARK_UPDATE_GOLDEN set the screen becomes the golden instead.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "device/ui/driver.h"

namespace golden {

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

constexpr int kChannelTolerance = 8;

// `folder` is the golden's folder under the source tree, `name` its base
// name; at most `max_different` pixels may differ.
inline void ExpectScreenMatches(const std::string& folder, const std::string& name,
                                int32_t max_different = 0) {
  const char* source = std::getenv("LARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "LARK_SOURCE_DIR is not set";
  const std::string golden = std::string(source) + "/" + folder + "/" + name + ".png";
  // The process id keeps two trees testing at once apart.
  const std::string actual_path =
      "/tmp/larkspan-" + name + "-" + std::to_string(getpid()) + "-actual.png";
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
  if (different > max_different) {
    const std::string diff_path =
        "/tmp/larkspan-" + name + "-" + std::to_string(getpid()) + "-diff.png";
    WritePng(diff_path, diff);
    ADD_FAILURE() << different << " pixels differ from " << golden << "; screen " << actual_path
                  << ", difference " << diff_path;
  } else {
    std::remove(actual_path.c_str());
  }
}

}  // namespace golden
