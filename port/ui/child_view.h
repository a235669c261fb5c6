// Child views: the shell functions behind the view slots of the UI platform
// table (binding a frame to its page view window, the sizes the engine lays
// out in, scroll bars, the title on the window's tab, opening and closing
// browser windows, the view windows of frames, framesets and inline frames,
// the pointer shape and the soft keys of WML tasks), and the frameset
// layout of a page view window (its cells and their border windows).
//
// Does not: paint, take input or keep a back buffer (port/page_view.h does),
// decide where borders go (the document's frameset grid does, through
// ChildViewEngine), show the soft-key bar or the tabs (the shell does,
// through ChildViewShell), or own the views after the engine destroys them.
//
// Window objects: the "host", "parent window" and "container" words that the
// slots take are window objects (port/window_object.h).
//
// What a page view window needs beyond its own record (the embedded event
// target, scroll-bar state, frameset cells and grid, its two border windows
// and its eight soft-key entries) is kept here, one record per view, made on
// first use and dropped when the view is destroyed through the slots (or by
// ChildView_Forget). User-interface thread only.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "device/ui/ui.h"
#include "port/ui/window_object.h"

struct CFrameViewWnd;
struct CFrameBorderWnd;
struct EngineView;
struct EventTarget;
struct FrameRecord;
struct UiPlatformTable;

// The document's frameset grid record: four header words, then the column
// entries followed by the row entries.
struct FrameGridEntry {
  int32_t word0;      // the document's
  int32_t word1;      // the document's
  uint32_t colour;    // border colour, 0x00RRGGBB
  int32_t no_resize;  // nonzero: the border after this entry cannot be dragged
  int32_t edge;       // nonzero: the border after this entry has a 3-D edge
  int32_t resolved;   // resolved length, pixels (the cell's layout size)
  int32_t length;     // final length, pixels
};
struct FrameGridLayout {
  int32_t dragging;  // 1 while a border is dragged (sizes are left alone then)
  int32_t columns;   // column entries
  int32_t rows;      // row entries
  int32_t border;    // border width, pixels
};
static_assert(sizeof(FrameGridEntry) == 28 && sizeof(FrameGridLayout) == 16, "grid words");
FrameGridEntry* FrameGrid_Entries(FrameGridLayout* grid);

// What child views need of the engine and the document.
struct ChildViewEngine {
  // Fills the view's event target for the frame; 0 when the frame is null.
  // (The page view window releases it, port/page_view.h.)
  int (*init_object_target)(EventTarget* target, FrameRecord* frame);
  // 1 when the frame's engine view has view flag 4 (no fixed layout size).
  int (*fixed_size_off)(FrameRecord* frame);
  // 1 when the frame is its view's active frame (shown over the root view).
  int (*is_active_frame)(FrameRecord* frame);
  void (*update_frame_layout)(FrameRecord* frame);
  // The grid: byte size of a record, distribution over the available size,
  // a border drag (nonzero when moved) and the end of a drag.
  int32_t (*grid_size_of)(const FrameGridLayout* grid);
  void (*grid_distribute)(FrameGridLayout* grid, int32_t width, int32_t height, int32_t min_width,
                          int32_t min_height);
  int (*grid_move_border)(FrameGridLayout* grid, int32_t index, int32_t delta, int32_t extent,
                          int32_t fixed_extent, int32_t columns);
  void (*grid_reset_offsets)(FrameGridLayout* grid, int32_t extent, int32_t fixed_extent,
                             int32_t columns);
};
void Port_SetChildViewEngine(const ChildViewEngine* engine);  // copied; null: none

// What child views need of the shell: browser core, main frame, tabs and
// the soft-key bar.
struct ChildViewShell {
  // A new browser window for a view opened by another; nonzero with *view
  // set to its engine view.
  int (*create_window_from_opener)(const uint8_t* name, EngineView** view);
  void (*close_host_window)(void* host);
  int32_t (*tab_selection)();  // current tab, -1 when none
  void (*select_tab)(int32_t index);
  void (*update_tab_caption)();
  int (*background_new_tab)();  // preference BackGroundNewTab
  void (*set_tab_title)(CFrameViewWnd* view, const char16_t* text);
  // The address of the frame's current load in display form (NUL-terminated,
  // at most size units); 0 when the frame has no load.
  int (*display_address)(FrameRecord* frame, char16_t* out, int32_t size);
  // Clears the focused-frame view word of host (null: of whichever browser
  // window holds it) when it names view (null: whatever it names).
  void (*clear_focused_view)(void* host, CFrameViewWnd* view);
  HCURSOR (*cursor)(int32_t link);  // the application's link or standard cursor
  // Soft-key bar: its buttons, whether the view is the active one, a button's text.
  int32_t (*soft_key_buttons)();
  int (*is_active_view)(CFrameViewWnd* view);
  void (*set_soft_key_text)(int32_t button, const char16_t* text);
  int (*main_frame_closing)();
};
void Port_SetChildViewShell(const ChildViewShell* shell);  // copied; null: none

constexpr int32_t kSoftKeysPerView = 8;
constexpr int32_t kSoftKeyLabelUnits = 256;

struct SoftKeyEntry {
  intptr_t key_data;                       // the engine's element word; 0: free
  CFrameViewWnd* owner;                    // the view that added it
  char16_t label[kSoftKeyLabelUnits + 1];  // NUL-terminated
};

// Scroll-bar bits of the scroll slots.
enum : uint32_t { VIEW_BAR_H = 0x80, VIEW_BAR_V = 0x100, VIEW_BARS = 0x180 };

// A container of an inline view.
struct CInlineContainer {
  HWND window;  // plain child window; null after destruction
};

// The installed engine table (never null; its slots may be).
const ChildViewEngine* ChildView_Engine();

// ---- The slots ----

void Port_BindFrameView(CFrameViewWnd* view, FrameRecord* frame);
void Port_GetViewClientSize(CFrameViewWnd* view, int32_t* width, int32_t* height);
void Port_GetViewLayoutSize(CFrameViewWnd* view, int32_t* width, int32_t* height);
int Port_OpenWindowFromOpener(const uint8_t* name, EngineView** view);
void Port_CloseViewWindow(void* host);
void Port_SetTitle(CFrameViewWnd* view, StrBuf title, int32_t charset);
void Port_ShowScrollBars(CFrameViewWnd* view, uint32_t bars, int32_t show);
void Port_SetScrollInfo(CFrameViewWnd* view, uint32_t bars, int32_t position, int32_t page,
                        int32_t total);
int Port_CreateChildView(void* host, void* parent, intptr_t ignored, CFrameViewWnd** out_view);
int Port_SetFramesetLayout(void* host, void* parent, CFrameViewWnd* view, void* grid,
                           CFrameViewWnd** children);
void Port_ValidateView(void* host, void* parent, CFrameViewWnd* view);
void Port_DestroyChildView(CFrameViewWnd* view);
int Port_ReparentView(void* host, void* top_host_window, CFrameViewWnd* top_view,
                      CFrameViewWnd* parent_view, void* frame_host_window,
                      CFrameViewWnd* frame_view, int32_t flag);
int Port_CreateViewAt(void* host, void* parent, const Rect* rect, void** out_container,
                      CFrameViewWnd** out_view);
void Port_DestroyViewAt(void* container, CFrameViewWnd* view);
void Port_ShowViewAt(void* container, CFrameViewWnd* view, int32_t show);
void Port_MoveView(void* container, CFrameViewWnd* view, int32_t x, int32_t y);
void Port_ResizeViewAt(void* container, CFrameViewWnd* view, int32_t width, int32_t height);
void Port_SetCursor(CFrameViewWnd* view, int32_t cursor);
int Port_AddSoftKey(CFrameViewWnd* view, const uint8_t* label, int32_t length, intptr_t a,
                    intptr_t b, intptr_t c, intptr_t key_data);
void Port_RemoveSoftKeys(CFrameViewWnd* view);

// Puts the slots above into the UI table (slots 12-14, 20-34, 48, 56, 57).
void Port_FillViewSlots(UiPlatformTable* table);

// ---- Frameset layout of a page view window ----

// Takes the grid (copied) and its columns x rows cell windows, row-major.
// 1, or 0 when out of memory.
int ChildView_AdoptFrameset(CFrameViewWnd* view, const FrameGridLayout* grid,
                            CFrameViewWnd** cells);
// Drops the frameset: border windows destroyed, cells hidden and let go.
void ChildView_ReleaseFrameset(CFrameViewWnd* view);
// Places the cells and their borders over the available size, recursively.
void ChildView_LayoutFrames(CFrameViewWnd* view, int32_t width, int32_t height);
// The window showing the frame in the view's subtree, or null.
CFrameViewWnd* ChildView_FindFrameView(CFrameViewWnd* view, FrameRecord* frame);
// The view's grid copy, or null when it shows no frameset.
FrameGridLayout* ChildView_Grid(CFrameViewWnd* view);
int32_t ChildView_CellCount(CFrameViewWnd* view);
CFrameViewWnd* ChildView_Cell(CFrameViewWnd* view, int32_t index);
// The cell's border windows (right of it, below it), or null.
CFrameBorderWnd* ChildView_Border(CFrameViewWnd* view, int32_t columns);
uint32_t ChildView_ScrollBars(CFrameViewWnd* view);
const SoftKeyEntry* ChildView_SoftKey(CFrameViewWnd* view, int32_t index);
// Destroys the view's border windows, takes it out of the frameset that
// adopted it (which shows again once it has no cells left) and drops its
// record. The slots that destroy views call it after the window is gone;
// whoever destroys a view window otherwise (the browser window its root
// view) calls it likewise.
void ChildView_Forget(CFrameViewWnd* view);
