// The soft-key bar: a dialog bar of eight buttons (two rows of four) at the
// bottom of the main window that shows the soft keys a WML deck declared
// for the active browser window. The keys themselves live with the page
// view windows (port/ui/child_view.h keeps eight slots per view); the bar's
// buttons are a view of the active window's slots, rewritten on every
// Refresh and whenever a key of the active window is added or removed.
// Tapping a button hands the slot's task back to the engine in the frame
// that declared it.
//
// Does not: decide when the bar shows (the browser window does, from its
// top frame's content type), or run tasks itself (SoftKeyBarHost does).
// A ninth key is refused; a label is cut at 255 characters.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

struct CFrameViewWnd;
struct ChildViewShell;

// What the bar needs of the main frame. Every operation may be null.
struct SoftKeyBarHost {
  void* context;  // first argument of each
  // The page view of the active browser window's top frame, or null.
  CFrameViewWnd* (*active_page_view)(void* context);
  // Lays the active browser window out again (it shows or hides the bar);
  // nothing when there is none.
  void (*layout_active_window)(void* context);
  // The main frame's view area window.
  HWND (*view_area)(void* context);
  // Nonzero while the main frame is being destroyed.
  int (*closing)(void* context);
  // Runs a soft key's task in the frame of the view that declared it.
  void (*run_task)(void* context, CFrameViewWnd* owner, intptr_t task);
};

enum : uint32_t {
  kSoftKeyBarTemplate = 177,  // dialog template and bar id
  kSoftKeyHiddenEdit = 1918,
  kSoftKeyButtons = 8,
  kSoftKeyLabelMax = 255,  // characters a button shows at most
};
// The control ids of slots 0-7.
inline constexpr uint32_t kSoftKeyButtonIds[kSoftKeyButtons] = {1264, 1265, 1266, 1267,
                                                                 1270, 1273, 1276, 1279};

class CSoftKeyBar : public CDialogBar {
 public:
  CSoftKeyBar() = default;
  ~CSoftKeyBar() override;

  // Made from template 177 as a hidden child of the frame.
  BOOL CreateBar(CWnd* frame);
  void SetHost(const SoftKeyBarHost* host);  // copied; null: none

  // The engine's soft keys, through the page view's slots: 1 stored, 0
  // refused (all eight taken, or no button for the slot).
  int AddSoftKey(CFrameViewWnd* view, const uint8_t* label, int32_t length, intptr_t task);
  void RemoveSoftKeys(CFrameViewWnd* view);
  void OnSoftKey(int slot);
  CWnd* GetButton(int slot) const;  // null outside 0-7 or before the bar exists
  // Puts a label on a slot's button (cut at kSoftKeyLabelMax).
  void SetButtonText(int slot, const char16_t* text);
  void Refresh();
  // The buttons again for the active page, its window laid out again: after
  // a page finished loading and after a window closed.
  void RefreshForPage() { Refresh(); }
  void NoteHeight();
  void ShowBar();
  void HideBar();

  // The port's soft-key words of ChildViewShell, answered by this bar.
  static void FillPortHooks(ChildViewShell* shell);
  // The bar those hooks use (the main frame's), or null.
  static void SetCurrent(CSoftKeyBar* bar);
  static CSoftKeyBar* Current();

  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

  int32_t m_shownOnce = 0;   // set by Refresh
  int32_t m_barHeight = 40;  // pixels; replaced by the measured height when 0

 private:
  SoftKeyBarHost m_host{};
};
