// A headless 240x320 screen with the tests' resources, and a message pump
// that offers messages to the framework first, as its loops do.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/framework/afxwin.h"
#include "device/framework/resources.h"
#include "device/framework/shell.h"
#include "device/registry.h"
#include "device/ui/driver.h"

// Dialog, control and command ids of the tests' resources.
enum : uint32_t {
  IDD_EVERY = 100,
  IDD_PAGE_ONE = 101,
  IDD_PAGE_TWO = 102,
  IDD_PAGE_THREE = 103,
  IDM_OKCANCEL = 334,
  IDM_CONTEXT = 200,
  IDM_SOFTKEYS = 201,
  IDS_TITLE = 128,
  IDS_PAGE_TWO = 150,
  IDC_LABEL = 1000,
  IDC_NAME = 1001,
  IDC_PASSWORD = 1002,
  IDC_NUMBER = 1003,
  IDC_NOTES = 1004,
  IDC_CHECK = 1005,
  IDC_RADIO_A = 1006,
  IDC_RADIO_B = 1007,
  IDC_CHOICE = 1008,
  IDC_CITY = 1009,
  IDC_LISTBOX = 1010,
  IDC_LISTVIEW = 1011,
  IDC_TABS = 1012,
  IDC_PROGRESS = 1013,
  IDC_SPIN = 1014,
  IDC_TREE = 1015,
  IDC_PAGE_EDIT = 1100,
  IDC_PAGE_CHECK = 1101,
  ID_CMD_BACK = 32001,
  ID_CMD_FORWARD = 32002,
  ID_CMD_ZOOM_SMALL = 32003,
  ID_CMD_ZOOM_LARGE = 32004,
  ID_CMD_NOBODY = 32005,
  ID_CMD_SUB = 32006,
  ID_CMD_GREY = 32007,
  IDI_RED = 223,
  IDB_TOOLS = 132,
  IDB_KEYED = 286,
  IDB_NO_BITMAP = 240,
  IDB_MADE = 287,      // IDB_KEYED's pixels, made on first use
  IDI_MADE = 224,      // IDI_RED's pixels, made on first use
  IDB_MADE_NONE = 288, // made on first use, but nothing comes
};
// How often the test resources' pixels have been made.
extern int g_pixels_made;

// A fresh device root for the test's lifetime.
class TempRoot {
 public:
  TempRoot() {
    char pattern[] = "/tmp/larkspan-framework-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
    Dev_SetRoot(path_);
  }
  ~TempRoot() { std::filesystem::remove_all(path_); }

 private:
  std::string path_;
};

extern const AfxResourceSet kTestResources;
extern const AfxResourceSet kTestLargeResources;

class FrameworkUi : public testing::Test {
 protected:
  TempRoot root_;  // the clipboard and kernel objects live below it
  void SetUp() override {
    ASSERT_EQ(Drv_Start(240, 320), 1);
    Afx_SetProgramResources(&kTestResources);
  }
  void TearDown() override {
    Shell_Reset();
    AfxDeleteTempMap();
    Drv_Stop();
  }
  // Runs the queued input and messages through the framework's
  // pre-translation, as CWinThread::Run does.
  static void Pump() {
    MSG msg;
    for (int guard = 0; guard < 100000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
      if (msg.message == WM_QUIT) break;
      if (!Afx_PreTranslate(nullptr, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    Drv_RunUntilIdle();
  }
  // The screen point at the centre of a window.
  static POINT Centre(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static void TapOn(HWND w) {
    POINT p = Centre(w);
    Drv_Tap(p.x, p.y);
  }
};

// Readable failures.
inline void PrintTo(const CString& s, std::ostream* os) {
  *os << '"' << Dev_Utf16ToUtf8(s.Str()) << '"';
}
