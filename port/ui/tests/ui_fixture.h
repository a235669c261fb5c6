// A fresh device root with the program's install folder, the engine heap
// (from the test main), a headless screen and the port's host record at its
// defaults, for the tests of fonts, drawing and the page view window.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/files.h"
#include "device/process.h"
#include "device/system.h"
#include "device/ui/driver.h"
#include "device/ui/font.h"
#include "port/ui/font_face.h"
#include "port/ui/port_host.h"

class PortUiTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-portui-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    Dev_SetModulePath(u"\\Program Files\\Larkspan33\\Larkspan33.exe");
    CreateDirectoryW(u"\\Program Files");
    CreateDirectoryW(u"\\Program Files\\Larkspan33");
    Port_ResetHost();
    Port_SetFontSource(nullptr);
    ASSERT_EQ(Drv_Start(width_, height_), 1);
  }
  void TearDown() override {
    Drv_Stop();
    Port_SetFontSource(nullptr);
    Port_ResetHost();
    std::filesystem::remove_all(root_);
  }

  int32_t width_ = 240;  // screen size
  int32_t height_ = 320;
  std::string root_;  // host path of the temporary device root
};

// Installs a font source that registers only the listed faces: a family in
// one platform character set each.
struct ListedFace {
  std::u16string family;  // face name as enumerated
  uint8_t charset;        // platform character set
};
void UseOnlyFaces(std::vector<ListedFace> faces);
