// A few windows on the headless screen, saved as PNG and read back.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"

namespace {

// Paints panels with one window procedure that picks the picture by window id, then checks that
// the screen and the PNG saved from it hold the same pixels. The test starts the headless driver,
// creates a popup with two children, runs until idle so that the painting is done, samples known
// points, saves the file and decodes it with libpng. The comparison reads the live screen, so it
// has to finish before Drv_Stop.
LRESULT PanelProc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcW(w, message, wparam, lparam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  switch (GetWindowLongW(w, GWL_ID)) {
    case 1: {  // a red disc on yellow
      HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0)), red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(dc, &client, yellow);
      HGDIOBJ old = SelectObject(dc, red);
      Ellipse(dc, 10, 10, 70, 70);
      SelectObject(dc, old);
      DeleteObject(yellow);
      DeleteObject(red);
      break;
    }
    case 2: {  // a label and a ticked box
      FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
      SetBkMode(dc, TRANSPARENT);
      RECT text = {30, 0, client.right, client.bottom};
      DrawTextW(dc, u"Remember me", -1, &text, DT_SINGLELINE | DT_VCENTER);
      RECT box = {4, 4, 24, 24};
      DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
      break;
    }
    default:
      FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
      break;
  }
  EndPaint(w, &ps);
  return 0;
}

// On failure the result is empty and width and height are left alone, so the caller's zeros fail
// its size checks before any pixel is indexed. The row stride of 0 means tightly packed rows,
// three bytes a pixel.
std::vector<uint8_t> ReadPng(const std::string& path, uint32_t* width, uint32_t* height) {
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

TEST(Screenshot, AFewWindowsSaveAsTheyShow) {
  ASSERT_EQ(Drv_Start(240, 320), 1);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PanelProc;
  wc.lpszClassName = u"Panel";
  RegisterClassW(&wc);
  HWND main = CreateWindowExW(0, u"Panel", u"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr, nullptr);
  CreateWindowExW(0, u"Panel", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 82, 82, main, 1,
                  nullptr, nullptr);
  CreateWindowExW(0, u"Panel", u"", WS_CHILD | WS_VISIBLE, 20, 120, 200, 28, main, 2, nullptr,
                  nullptr);
  Drv_RunUntilIdle();
  EXPECT_EQ(Drv_Pixel(0, 0), RGB(255, 255, 255));          // the main window
  // The border is one pixel wide, so the child's client area starts at (21, 21). The disc spans 10
  // to 70 there, which puts its centre at 21 + 40.
  EXPECT_EQ(Drv_Pixel(20, 20), RGB(0, 0, 0));              // the child's border
  EXPECT_EQ(Drv_Pixel(22, 22), RGB(255, 255, 0));          // outside the disc
  EXPECT_EQ(Drv_Pixel(21 + 40, 21 + 40), RGB(255, 0, 0));  // the disc's centre
  EXPECT_EQ(Drv_Pixel(24, 124), RGB(0, 0, 0));             // the check box frame
  std::string path = ::testing::TempDir() + "ui_screenshot.png";
  ASSERT_EQ(Drv_SavePng(path.c_str()), 1);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgb = ReadPng(path, &w, &h);
  ASSERT_EQ(w, 240u);
  ASSERT_EQ(h, 320u);
  int mismatches = 0, label_ink = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(y * w + x) * 3];
      COLORREF c = RGB(p[0], p[1], p[2]);
      mismatches += c != Drv_Pixel(int32_t(x), int32_t(y));
      // Text starts 30 pixels into the child at x = 20, hence 50, which keeps the check box out of
      // the count. The child's bottom left pixel serves as the background colour.
      if (x >= 50 && y >= 120 && y < 148) label_ink += c != Drv_Pixel(20, 148 - 1);
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(label_ink, 50);  // the label was drawn
  std::remove(path.c_str());
  Drv_Stop();
}

}  // namespace
