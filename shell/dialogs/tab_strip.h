// The tab strip: one owner-drawn tab per browser window across the top of
// the main window's view area, each with the window's title and a close
// box at its right end. A tap on a close box (pressed, and released inside
// it) asks the engine to close that window; a tap elsewhere selects the tab.
// The strip is shown only while two or more windows exist, and never keeps
// the keyboard focus.
//
// Does not: keep the list of windows or close anything itself: the main
// frame owns the windows (tab i is its i-th window) and answers through
// TabStripHost. Titles are cut at the text rectangle without an ellipsis.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

// What the strip needs of the main frame. Every operation may be null.
struct TabStripHost {
  void* context;                              // first argument of each
  int32_t (*window_count)(void* context);     // browser windows of the main frame
  void (*close_window)(void* context, int32_t index);  // close request for window i
  void (*focus_active_page)(void* context);   // focus to the active window's page view
  void (*tab_changed)(void* context);         // caption update, then the soft keys
  HWND (*view_area)(void* context);           // the main frame's view area window
  HINSTANCE (*bitmap_module)(void* context);  // where bitmap 328 lives; null: the program
};

enum : uint32_t {
  kTabCloseBoxBitmap = 328,  // the close box twice: normal, then pressed (24 x 12)
  kTabStripStyle = 0x56002400,
  kTabTextUnits = 512,
};

class CBrowserWindowTab : public CTabCtrl {
  DECLARE_DYNAMIC(CBrowserWindowTab)

 public:
  CBrowserWindowTab() = default;
  ~CBrowserWindowTab() override;

  void SetHost(const TabStripHost* host);  // copied; null: none

  // Hides the strip with fewer than two windows, else shows it one text
  // line plus 7 units high across the view area. The height (0 hidden or
  // without a DC).
  int32_t UpdateLayout();
  CRect GetItemDrawRect(int index) const;
  CRect GetCloseBoxRect(const CRect& item) const;
  void InvalidateItem(int index);

  void DrawItem(DRAWITEMSTRUCT* item) override;
  void OnSize(UINT type, int cx, int cy);
  void OnSetFocus(CWnd* old);
  void OnSelChange(NMHDR* header, LRESULT* result);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnCaptureChanged(CWnd* window);

  CPoint m_downPoint;       // the last pen-down point, client pixels
  CRect m_pressedBox;       // the pressed close box
  int m_pressedIndex = -1;  // tab whose close box is pressed; -1 none
  uint8_t m_inside = 0;     // 1 while the pen is inside the pressed box
  CString m_unused;         // kept for the record's layout

  // Scaled sizes for a dpi pair (96-dpi pixels scaled in integer division).
  struct Metrics {
    int32_t box;          // close box side
    int32_t box_inset;    // close box right inset
    int32_t dx, dy;       // tab item inset
    int32_t drop;         // unfocused tab drop
    int32_t margin_x;     // strip margin, horizontal
    int32_t margin_y;     // strip margin, vertical
    int32_t extra;        // extra height over one text line
  };
  static Metrics MetricsFor(int32_t dpi_x, int32_t dpi_y);

 private:
  Metrics m_metrics = MetricsFor(96, 96);
  TabStripHost m_host{};
  DECLARE_MESSAGE_MAP()
};
