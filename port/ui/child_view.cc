/*
 * Creates, binds, sizes, scrolls and destroys page view windows, and handles framesets, inline
 * frames and soft keys for them. What a view's own record does not hold sits in a ViewState on one
 * global list: StateOf makes it on first need, and ChildView_Forget removes it when DeleteView
 * tears the view down. The engine and the shell are reached through two tables of optional
 * callbacks, each tested before it is called. Framesets need ChildView_AdoptFrameset first, which
 * stores the grid and cells, and then ChildView_LayoutFrames, which places them and works down
 * through nested cells. Port_FillViewSlots publishes the entry points in the platform table.
 */
#include "port/ui/child_view.h"

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "port/text_convert.h"
#include "port/ui/draw.h"
#include "port/ui/frameset_border.h"
#include "port/ui/page_view.h"
#include "port/ui/plugin_window.h"
#include "port/ui/port_host.h"
#include "port/ui/ui_table.h"

namespace {

// Both tables are held by value: the setters copy the caller's struct, so it need not outlive the
// call.
ChildViewEngine g_engine;
ChildViewShell g_shell;

// What a page view window needs beyond its own record.
struct ViewState {
  // The search key for Find, compared as an address.
  CFrameViewWnd* view;                       // the view this belongs to
  ViewState* next;                           // list of every view's record
  // Stored inside the record, so the pointer given to FrameView_Bind stays good until DropState
  // frees the record.
  intptr_t target[kEventTargetWords];        // the view's event target (kind 1: frame)
  uint32_t bars;                             // scroll bars shown: VIEW_BAR_H | VIEW_BAR_V
  uint32_t previous_bars;                    // their state before the last change
  // Both borders are recorded with the cell to their left or above them, although their
  // parent_view is the frameset view.
  CFrameBorderWnd* vertical_border;          // border right of this cell, or null
  CFrameBorderWnd* horizontal_border;        // border below this cell, or null
  CFrameViewWnd* adopted_by;                 // the frameset view that holds this cell, or null
  // An entry is null where the caller supplied no view; the views themselves are not owned by this
  // array.
  CFrameViewWnd** cells;                     // frameset cells, row-major (malloc)
  int32_t cell_count;                        // cells in use
  int32_t cell_capacity;                     // cells allocated
  FrameGridLayout* grid;                     // copy of the frameset grid (malloc), or null
  SoftKeyEntry soft_keys[kSoftKeysPerView];  // the view's soft keys
};

// Head of the list; new records go in front, and there is no lock.
ViewState* g_states;

// Never creates a record, so queries and teardown use it. A null view finds nothing, because
// StateOf makes no record for one.
ViewState* Find(const CFrameViewWnd* view) {
  for (ViewState* state = g_states; state; state = state->next) {
    if (state->view == view) return state;
  }
  return nullptr;
}

// Finds the record or adds a zeroed one, which means no bars, borders, cells, grid or soft keys.
// Null for a null view or when memory runs out, so callers must test the result.
ViewState* StateOf(CFrameViewWnd* view) {
  if (!view) return nullptr;
  if (ViewState* state = Find(view)) return state;
  auto* state = static_cast<ViewState*>(calloc(1, sizeof(ViewState)));
  if (!state) return nullptr;
  state->view = view;
  state->next = g_states;
  g_states = state;
  return state;
}

void DropState(ViewState* state) {
  // Walks the links rather than the records, so unlinking the first record needs no special case.
  for (ViewState** link = &g_states; *link; link = &(*link)->next) {
    if (*link == state) {
      *link = state->next;
      break;
    }
  }
  // Frees the array of cell pointers, not the views it points to. Borders are not deleted here
  // either; DestroyBorders has to run before.
  free(state->cells);
  free(state->grid);
  free(state);
}

// The slots are cleared so that PlaceBorder makes new windows if the cell is laid out again.
void DestroyBorders(ViewState* state) {
  FrameBorder_Delete(state->vertical_border);
  FrameBorder_Delete(state->horizontal_border);
  state->vertical_border = nullptr;
  state->horizontal_border = nullptr;
}

// A client rectangle starts at 0,0, so right and bottom serve as width and height. A null window
// makes GetClientRect fail and leaves the result all zero.
RECT ClientOf(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return rect;
}

int FrameSelectionState() {
  const PortHost* host = Port_Host();
  return host->frame_selection_state && host->frame_selection_state();
}

constexpr char16_t kContainerClass[] = u"LarkspanInlineFrame";

CFrameViewWnd* NewView() {
  auto* view = static_cast<CFrameViewWnd*>(calloc(1, sizeof(CFrameViewWnd)));
  if (view) FrameView_Construct(view);
  return view;
}

// The memory goes last, since both steps before it take the view. Forgetting it first also keeps a
// stale record from matching a later view allocated at the same address.
void DeleteView(CFrameViewWnd* view) {
  FrameView_Destruct(view);
  ChildView_Forget(view);
  free(view);
}

// Hides the container; the area it covered is validated on the parent,
// whose contents the engine repaints itself.
void HideContainer(CInlineContainer* container) {
  // The rectangle is taken before hiding. Validating it removes that area from the parent's update
  // region, so hiding causes no paint request for it.
  if (!container || !container->window || !IsWindowVisible(container->window)) return;
  RECT place = Port_PlaceInParent(container->window, nullptr);
  ShowWindow(container->window, SW_HIDE);
  if (HWND parent = GetParent(container->window)) ValidateRect(parent, &place);
}

// Converts UTF-8 text to UTF-16 into out (at most units, NUL-terminated).
void ToWide(const uint8_t* text, int32_t length, char16_t* out, int32_t units) {
  // Terminated at once, so each early return leaves an empty string. out must have room for units
  // + 1 elements, because a full-length text puts its terminator at out[units].
  out[0] = 0;
  if (!text || length <= 0) return;
  // The list frees the converted buffer when this function returns, so the text is copied out
  // first. With an explicit length the count leaves out the terminator: 5 ASCII bytes give a count
  // of 5, and the zero goes to out[5].
  CTextConvList list;
  int32_t count = 0;
  const char16_t* wide = list.ToWideN(reinterpret_cast<const char*>(text), length, 31, &count);
  if (!wide) return;
  if (count > units) count = units;
  std::memcpy(out, wide, size_t(count) * sizeof(char16_t));
  out[count] = 0;
}

}  // namespace

// The entries follow the header directly in the same allocation, first one per column and then one
// per row.
FrameGridEntry* FrameGrid_Entries(FrameGridLayout* grid) {
  return reinterpret_cast<FrameGridEntry*>(grid + 1);
}

void Port_SetChildViewEngine(const ChildViewEngine* engine) {
  g_engine = engine ? *engine : ChildViewEngine{};
}

void Port_SetChildViewShell(const ChildViewShell* shell) {
  g_shell = shell ? *shell : ChildViewShell{};
}

const ChildViewEngine* ChildView_Engine() {
  return &g_engine;
}

// ---- Binding, sizes, browser windows, title ----

void Port_BindFrameView(CFrameViewWnd* view, FrameRecord* frame) {
  // Without a record there is no place for the event target, so when memory runs out the view
  // stays unbound.
  ViewState* state = StateOf(view);
  if (!state) return;
  auto* target = reinterpret_cast<EventTarget*>(state->target);
  if (g_engine.init_object_target) g_engine.init_object_target(target, frame);
  FrameView_Bind(view, frame, target);
}

void Port_GetViewClientSize(CFrameViewWnd* view, int32_t* width, int32_t* height) {
  const RECT client = ClientOf(view ? view->window : nullptr);
  if (width) *width = client.right;
  if (height) *height = client.bottom;
}

// Answers the virtual size where one applies, otherwise the client size. Inline views, frames with
// fixed size turned off and the frame selection state use the client size. Width and height are
// decided separately: with a 240 by 300 client area, a virtual size of 800 by -1 answers 800 by
// 300.
void Port_GetViewLayoutSize(CFrameViewWnd* view, int32_t* width, int32_t* height) {
  const RECT client = ClientOf(view ? view->window : nullptr);
  const bool fixed =
      view && !view->inline_mark &&
      !(g_engine.fixed_size_off && view->frame && g_engine.fixed_size_off(view->frame)) &&
      !FrameSelectionState();
  if (width) *width = fixed && view->virtual_width >= 0 ? view->virtual_width : client.right;
  if (height) *height = fixed && view->virtual_height >= 0 ? view->virtual_height : client.bottom;
}

int Port_OpenWindowFromOpener(const uint8_t* name, EngineView** view) {
  if (!g_shell.create_window_from_opener) return 0;
  // Read before the window is made, because opening one may change the selected tab. Without the
  // callback it is -1, which fails the range test below and skips the reselection.
  const int32_t selection = g_shell.tab_selection ? g_shell.tab_selection() : -1;
  const int result = g_shell.create_window_from_opener(name, view);
  // A new window opened in the background goes behind the current tab.
  if (g_shell.background_new_tab && g_shell.background_new_tab() && selection >= 0 &&
      selection <= 4) {
    if (g_shell.select_tab) g_shell.select_tab(selection);
    if (g_shell.update_tab_caption) g_shell.update_tab_caption();
  }
  return result;
}

void Port_CloseViewWindow(void* host) {
  if (g_shell.close_host_window) g_shell.close_host_window(host);
}

void Port_SetTitle(CFrameViewWnd* view, StrBuf title, int32_t) {
  if (!view || !title) return;
  constexpr int32_t kUnits = 1024;
  char16_t text[kUnits + 1];
  // A handle that cannot be locked counts as an empty title, which leads to the address fallback
  // below. The length scan stops after 1 << 20 bytes even if no terminator turns up.
  const auto* bytes = static_cast<const uint8_t*>(Mem_LockHandle(title));
  ToWide(bytes, bytes ? int32_t(strnlen(reinterpret_cast<const char*>(bytes), 1 << 20)) : 0, text,
         kUnits);
  Mem_UnlockHandle(title);
  // A title that yields no text is replaced by the frame's display address. If that call fails,
  // the text is emptied again in case the buffer was partly written.
  if (!text[0] && g_shell.display_address && view->frame &&
      !g_shell.display_address(view->frame, text, kUnits)) {
    text[0] = 0;
  }
  if (g_shell.set_tab_title) g_shell.set_tab_title(view, text);
}

// ---- Scroll bars ----

void Port_ShowScrollBars(CFrameViewWnd* view, uint32_t bars, int32_t show) {
  ViewState* state = StateOf(view);
  if (!state || !view->window) return;
  // Saved before the switch so that the end can tell whether anything changed. With both bars
  // shown, hiding the vertical one leaves VIEW_BAR_H, which differs, so the back buffer is made
  // anew; showing a bar already shown leaves it alone.
  state->previous_bars = state->bars;
  switch (bars & VIEW_BARS) {
    case VIEW_BARS:
      ShowScrollBar(view->window, SB_HORZ, show);
      ShowScrollBar(view->window, SB_VERT, show);
      state->bars = show ? uint32_t(VIEW_BARS) : 0u;
      break;
    case VIEW_BAR_H:
    case VIEW_BAR_V:
      ShowScrollBar(view->window,
                    (bars & VIEW_BARS) == VIEW_BAR_H ? int32_t(SB_HORZ) : int32_t(SB_VERT), show);
      state->bars = show ? state->bars | (bars & VIEW_BARS) : state->bars & ~(bars & VIEW_BARS);
      break;
    default:
      return;
  }
  // The back buffer fits the area the bars leave.
  if (state->bars != state->previous_bars) {
    // Measured after ShowScrollBar, since a visible bar takes its space out of the client area.
    const RECT client = ClientOf(view->window);
    FrameView_CreateBackBuffer(view, client.right, client.bottom);
  }
}

void Port_SetScrollInfo(CFrameViewWnd* view, uint32_t bars, int32_t position, int32_t page,
                        int32_t total) {
  if (!view || !view->window) return;
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  // SIF_DISABLENOSCROLL greys out a bar that has nothing to scroll instead of removing it, so the
  // client area keeps its size.
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range is inclusive, hence the minus one. With total 1000 and page 200, nMax is 999 and the
  // furthest position Windows allows is 999 - 200 + 1 = 800.
  info.nMax = total - 1;
  info.nPage = uint32_t(page);
  info.nPos = position;
  switch (bars & VIEW_BARS) {
    case VIEW_BARS:
      SetScrollInfo(view->window, SB_HORZ, &info, 0);
      SetScrollInfo(view->window, SB_VERT, &info, 0);
      break;
    case VIEW_BAR_H:
      SetScrollInfo(view->window, SB_HORZ, &info, 0);
      break;
    case VIEW_BAR_V:
      SetScrollInfo(view->window, SB_VERT, &info, 0);
      break;
    default:
      break;
  }
}

// ---- Frame views ----

int Port_CreateChildView(void* host, void* parent, intptr_t, CFrameViewWnd** out_view) {
  (void)host;
  if (!out_view) return 0;
  *out_view = nullptr;
  // The view starts with an empty rectangle and gets its size later. *out_view stays null unless
  // both the object and its window could be made.
  CFrameViewWnd* view = NewView();
  if (!view) return 0;
  uint32_t style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (Port_Host()->smart_frame) style |= WS_BORDER;
  if (!FrameView_Create(view, Port_HandleOf(parent), style, RECT{0, 0, 0, 0})) {
    DeleteView(view);
    return 0;
  }
  *out_view = view;
  return 1;
}

int Port_SetFramesetLayout(void*, void*, CFrameViewWnd* view, void* grid,
                           CFrameViewWnd** children) {
  if (!view || !view->window) return 1;
  ChildView_AdoptFrameset(view, static_cast<const FrameGridLayout*>(grid), children);
  // The whole window is measured, not its client area, because the cells are siblings that take
  // its place, scroll bars and border included.
  RECT window{};
  GetWindowRect(view->window, &window);
  const int32_t width = window.right - window.left;
  const int32_t height = window.bottom - window.top;
  ChildView_LayoutFrames(view, width, height);
  // The cells cover the view.
  if (IsWindowVisible(view->window)) ShowWindow(view->window, SW_HIDE);
  if (Port_Host()->offscreen) FrameView_CreateBackBuffer(view, width, height);
  return 1;
}

void Port_ValidateView(void* host, void*, CFrameViewWnd* view) {
  if (!view || !view->window) return;
  // Turns a frameset back into a plain page: the cells are hidden and detached before the view
  // that they covered is shown. Validating the whole window then drops its pending paint.
  ChildView_ReleaseFrameset(view);
  ShowWindow(view->window, SW_SHOW);
  ValidateRect(view->window, nullptr);
  if (g_shell.clear_focused_view) g_shell.clear_focused_view(host, nullptr);
}

void Port_DestroyChildView(CFrameViewWnd* view) {
  if (!view) return;
  // The shell lets go of the view while the object still exists.
  if (g_shell.clear_focused_view) g_shell.clear_focused_view(nullptr, view);
  DeleteView(view);
}

int Port_ReparentView(void*, void* top_host_window, CFrameViewWnd* top_view,
                      CFrameViewWnd* parent_view, void* frame_host_window,
                      CFrameViewWnd* frame_view, int32_t flag) {
  if (!frame_view || !frame_view->window) return 1;
  HWND window = frame_view->window;
  // A nonzero flag gives the frame the whole top window; zero puts it back among its parent's
  // cells.
  if (flag) {
    // The frame takes over the whole window.
    HWND top_host = Port_HandleOf(top_host_window);
    if (top_host) SetParent(window, top_host);
    const RECT area = ClientOf(top_host);
    // The frame is sized and laid out at the bottom of the z-order and raised only afterwards. The
    // zeros in the second call are ignored because of SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(window, HWND_BOTTOM, 0, 0, area.right, area.bottom, SWP_SHOWWINDOW);
    ChildView_LayoutFrames(frame_view, area.right, area.bottom);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetFocus(window);
    if (top_view) {
      // Takes on the top view's virtual size, so that Port_GetViewLayoutSize answers for this
      // frame as it did for the page it replaces.
      frame_view->virtual_width = top_view->virtual_width;
      frame_view->virtual_height = top_view->virtual_height;
    }
    return 1;
  }
  // The frame goes back into its frameset.
  if (HWND frame_host = Port_HandleOf(frame_host_window)) SetParent(window, frame_host);
  RECT area{};
  // The frame is first stretched over the parent's window size; laying out the parent below then
  // gives it its own cell rectangle, unless the engine reports it as the active frame.
  if (parent_view && parent_view->window) GetWindowRect(parent_view->window, &area);
  SetWindowPos(window, HWND_BOTTOM, 0, 0, area.right - area.left, area.bottom - area.top,
               SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
  if (parent_view && parent_view->window) {
    SetFocus(parent_view->window);
    // Over the parent's window size, as when the frameset was laid out first.
    ChildView_LayoutFrames(parent_view, area.right - area.left, area.bottom - area.top);
  }
  return 1;
}

// ---- Inline frames ----

int Port_CreateViewAt(void*, void* parent, const Rect* rect, void** out_container,
                      CFrameViewWnd** out_view) {
  HWND parent_window = Port_HandleOf(parent);
  if (!rect || !out_container || !out_view || !parent_window ||
      !Port_RegisterClassOnce(kContainerClass, DefWindowProcW, 0, nullptr)) {
    return 0;
  }
  // Later steps test what earlier ones produced instead of returning, so a failure at any point
  // reaches the one cleanup at the end.
  auto* container = static_cast<CInlineContainer*>(calloc(1, sizeof(CInlineContainer)));
  CFrameViewWnd* view = container ? NewView() : nullptr;
  if (container) {
    // Made without WS_VISIBLE, so the inline frame stays hidden until Port_ShowViewAt.
    container->window = CreateWindowExW(
        0, kContainerClass, u"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect->x, rect->y,
        rect->width, rect->height, parent_window, 0, nullptr, nullptr);
  }
  if (view && container->window) {
    // parent serves both as the source of the window handle and as a view, so callers must pass a
    // view object here.
    view->parent_view = static_cast<CFrameViewWnd*>(parent);
    view->inline_mark = 1;
    view->inline_layout = 1;
    // Negative means no virtual size; ChildView_LayoutFrames passes 1024 by 768 to the engine
    // instead.
    view->virtual_width = -1;
    view->virtual_height = -1;
    if (FrameView_Create(view, container->window,
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                         RECT{0, 0, rect->width, rect->height})) {
      *out_container = container;
      *out_view = view;
      return 1;
    }
  }
  // The view goes before the container's window, because destroying a window also destroys its
  // children, and the view's window is one of them.
  if (view) DeleteView(view);
  if (container && container->window) DestroyWindow(container->window);
  free(container);
  return 0;
}

void Port_DestroyViewAt(void* container_object, CFrameViewWnd* view) {
  auto* container = static_cast<CInlineContainer*>(container_object);
  // Hidden first, while the container still has a place to validate on the parent. The view, the
  // container's window and its memory then go from the inside out.
  HideContainer(container);
  if (view) DeleteView(view);
  if (container) {
    if (container->window) DestroyWindow(container->window);
    free(container);
  }
}

void Port_ShowViewAt(void* container_object, CFrameViewWnd*, int32_t show) {
  auto* container = static_cast<CInlineContainer*>(container_object);
  if (!container || !container->window) return;
  if (show) {
    ShowWindow(container->window, SW_SHOW);
  } else {
    HideContainer(container);
  }
}

void Port_MoveView(void* container_object, CFrameViewWnd*, int32_t x, int32_t y) {
  auto* container = static_cast<CInlineContainer*>(container_object);
  if (!container || !container->window) return;
  // Only the size is taken from the current place; the position comes from the caller.
  const RECT place = Port_PlaceInParent(container->window, nullptr);
  MoveWindow(container->window, x, y, place.right - place.left, place.bottom - place.top, 1);
}

void Port_ResizeViewAt(void* container_object, CFrameViewWnd* view, int32_t width, int32_t height) {
  auto* container = static_cast<CInlineContainer*>(container_object);
  if (!container || !container->window || !view || !view->window) return;
  RECT now{};
  GetWindowRect(view->window, &now);
  // An unchanged size returns before any window is moved, which spares a repaint and a new layout
  // of nested frames.
  if (now.right - now.left == width && now.bottom - now.top == height) return;
  const RECT place = Port_PlaceInParent(container->window, nullptr);
  // The container keeps its position and takes the new size, the view fills it from 0,0, and any
  // frameset inside is laid out to match.
  MoveWindow(container->window, place.left, place.top, width, height, 1);
  MoveWindow(view->window, 0, 0, width, height, 1);
  ChildView_LayoutFrames(view, width, height);
}

// ---- Pointer and soft keys ----

void Port_SetCursor(CFrameViewWnd*, int32_t cursor) {
  constexpr int32_t kPointer = 90;  // the "pointer" keyword: a link
  HCURSOR shape = g_shell.cursor ? g_shell.cursor(cursor == kPointer) : nullptr;
  // Without a shape the current pointer stays as it is.
  if (shape) SetCursor(shape);
}

// Puts the key in the first free slot and answers 0 when there is none. A slot counts as taken
// while its key_data is nonzero, so a caller must pass a nonzero value to hold one.
int Port_AddSoftKey(CFrameViewWnd* view, const uint8_t* label, int32_t length, intptr_t, intptr_t,
                    intptr_t, intptr_t key_data) {
  ViewState* state = StateOf(view);
  if (!state) return 0;
  int32_t index = 0;
  while (index < kSoftKeysPerView && state->soft_keys[index].key_data) ++index;
  const int32_t buttons = g_shell.soft_key_buttons ? g_shell.soft_key_buttons() : 0;
  // The number of buttons limits the slots too: with two buttons and the first two slots taken,
  // index is 2 and the key is refused. Without the callback there are no buttons, so nothing is
  // added.
  if (index == kSoftKeysPerView || index >= buttons) return 0;
  SoftKeyEntry& entry = state->soft_keys[index];
  ToWide(label, length, entry.label, kSoftKeyLabelUnits);
  entry.key_data = key_data;
  entry.owner = view;
  // The buttons are shared by all views, so a view that is not active just stores its label in its
  // record.
  if (g_shell.is_active_view && g_shell.is_active_view(view) && g_shell.set_soft_key_text) {
    g_shell.set_soft_key_text(index, entry.label);
  }
  return 1;
}

void Port_RemoveSoftKeys(CFrameViewWnd* view) {
  if (g_shell.main_frame_closing && g_shell.main_frame_closing()) return;
  ViewState* state = Find(view);
  if (!state) return;
  // Asked once before the loop. For the active view each slot's button is blanked, including slots
  // that held no key.
  const bool active = g_shell.is_active_view && g_shell.is_active_view(view);
  for (int32_t i = 0; i < kSoftKeysPerView; ++i) {
    state->soft_keys[i].key_data = 0;
    state->soft_keys[i].owner = nullptr;
    state->soft_keys[i].label[0] = 0;
    if (active && g_shell.set_soft_key_text) g_shell.set_soft_key_text(i, u"");
  }
}

// Fills just the slots named here and leaves the rest of the table alone; table must not be null.
void Port_FillViewSlots(UiPlatformTable* table) {
  table->bind_frame_view = Port_BindFrameView;
  table->get_view_client_size = Port_GetViewClientSize;
  table->get_view_layout_size = Port_GetViewLayoutSize;
  table->open_window_from_opener = Port_OpenWindowFromOpener;
  table->close_view_window = Port_CloseViewWindow;
  table->set_title = Port_SetTitle;
  table->show_scroll_bars = Port_ShowScrollBars;
  table->set_scroll_info = Port_SetScrollInfo;
  table->create_child_view = Port_CreateChildView;
  table->set_frameset_layout = Port_SetFramesetLayout;
  table->validate_view = Port_ValidateView;
  table->destroy_child_view = Port_DestroyChildView;
  table->reparent_view = Port_ReparentView;
  table->create_view_at = Port_CreateViewAt;
  table->destroy_view_at = Port_DestroyViewAt;
  table->show_view_at = Port_ShowViewAt;
  table->move_view = Port_MoveView;
  table->resize_view_at = Port_ResizeViewAt;
  table->set_cursor = Port_SetCursor;
  table->add_soft_key = Port_AddSoftKey;
  table->remove_soft_keys = Port_RemoveSoftKeys;
}

// ---- Frameset layout ----

int ChildView_AdoptFrameset(CFrameViewWnd* view, const FrameGridLayout* grid,
                            CFrameViewWnd** cells) {
  ViewState* state = StateOf(view);
  // The product is taken in 64 bits so that it cannot wrap: 70000 by 70000 is 4.9 billion, beyond
  // int32_t. Once it passes, the 32-bit cell count below is at most 4096.
  if (!state || !grid || grid->columns < 0 || grid->rows < 0 ||
      int64_t(grid->columns) * grid->rows > 4096) {
    return 0;
  }
  const int32_t entries = grid->columns + grid->rows;
  // The size covers the header and the entries behind it. Without the callback it is computed: 2
  // columns and 3 rows need 5 entries.
  const int32_t size = g_engine.grid_size_of
                           ? g_engine.grid_size_of(grid)
                           : int32_t(sizeof(FrameGridLayout) + sizeof(FrameGridEntry) * entries);
  // grid must not be the view's own stored copy, which is freed here before the new contents are
  // read. If a later allocation fails, the view is left with no grid and no cells, which layout
  // treats as a plain page.
  free(state->grid);
  state->grid = static_cast<FrameGridLayout*>(malloc(size_t(size)));
  // A frameset is adopted whole: cells of an earlier one are not kept.
  state->cell_count = 0;
  if (!state->grid) return 0;
  const int32_t count = grid->columns * grid->rows;
  // The array grows but never shrinks, so a smaller frameset reuses it. A failed realloc leaves
  // the old block in place, still matching cell_capacity.
  if (count > state->cell_capacity) {
    auto* grown =
        static_cast<CFrameViewWnd**>(realloc(state->cells, size_t(count) * sizeof(void*)));
    if (!grown) {
      free(state->grid);
      state->grid = nullptr;
      return 0;
    }
    state->cells = grown;
    state->cell_capacity = count;
  }
  for (int32_t i = 0; i < count; ++i) {
    CFrameViewWnd* cell = cells ? cells[i] : nullptr;
    // Null cells keep their slot, because layout matches cells to grid places by counting row by
    // row.
    state->cells[state->cell_count++] = cell;
    if (!cell) continue;
    cell->parent_view = view;
    // The way back to the frameset, which lets ChildView_Forget take a destroyed cell out of this
    // list.
    if (ViewState* cell_state = StateOf(cell)) cell_state->adopted_by = view;
    // A cell released from an earlier frameset was hidden by ChildView_ReleaseFrameset and has to
    // be shown again.
    if (cell->window && !IsWindowVisible(cell->window)) ShowWindow(cell->window, SW_SHOW);
  }
  std::memcpy(state->grid, grid, size_t(size));
  return 1;
}

// Detaches the cells without deleting them; their owner still has to destroy them. The cell array
// and its capacity stay for the next frameset.
void ChildView_ReleaseFrameset(CFrameViewWnd* view) {
  ViewState* state = Find(view);
  if (!state) return;
  for (int32_t i = 0; i < state->cell_count; ++i) {
    CFrameViewWnd* cell = state->cells[i];
    if (!cell) continue;
    if (ViewState* cell_state = Find(cell)) {
      DestroyBorders(cell_state);
      cell_state->adopted_by = nullptr;
    }
    if (cell->window && IsWindowVisible(cell->window)) ShowWindow(cell->window, SW_HIDE);
    cell->parent_view = nullptr;
  }
  state->cell_count = 0;
  free(state->grid);
  state->grid = nullptr;
}

namespace {

// Makes (when missing) and places one border window of a cell.
void PlaceBorder(CFrameBorderWnd** slot, CFrameViewWnd* owner, HWND parent, int32_t index,
                 int32_t columns, const FrameGridEntry& entry, const FrameGridEntry& next,
                 const RECT& place) {
  // Later layouts just move an existing border, so colour, edge and resize settings stay as they
  // were at creation until DestroyBorders.
  if (!*slot) {
    CFrameBorderWnd* border = FrameBorder_New();
    if (!border) return;
    // The colour comes from the entry before the border, while an edge or a resize ban on either
    // side is enough to apply to it.
    if (!FrameBorder_Create(border, parent, index, columns, Port_PlatformColour(entry.colour),
                            entry.edge || next.edge ? 1 : 0,
                            entry.no_resize || next.no_resize ? 1 : 0)) {
      // The slot stays null after a failure, so the next layout tries again.
      FrameBorder_Delete(border);
      return;
    }
    border->parent_view = owner;
    *slot = border;
  }
  MoveWindow((*slot)->window, place.left, place.top, place.right - place.left,
             place.bottom - place.top, 1);
}

}  // namespace

void ChildView_LayoutFrames(CFrameViewWnd* view, int32_t width, int32_t height) {
  if (!view) return;
  // Runs for every view reached that has a frame, before the grid is looked at; a view without a
  // grid is done after this step.
  if (g_engine.update_frame_layout && view->frame) g_engine.update_frame_layout(view->frame);
  ViewState* state = Find(view);
  if (!state || !state->grid || !view->window) return;
  FrameGridLayout* grid = state->grid;
  if (g_engine.grid_distribute) {
    // Works on the stored copy before any length is read from it. Without the callback, the
    // lengths copied at adoption stand.
    g_engine.grid_distribute(grid, width, height,
                             view->virtual_width < 0 ? 1024 : view->virtual_width,
                             view->virtual_height < 0 ? 768 : view->virtual_height);
  }
  // The cells are siblings of the view, placed in the parent's client coordinates.
  HWND parent = GetParent(view->window);
  // Screen position minus the parent's client origin gives parent coordinates: a view at 110,90 in
  // a parent whose client area starts at 100,60 begins at 10,30.
  POINT origin{0, 0};
  if (parent) ClientToScreen(parent, &origin);
  RECT window{};
  GetWindowRect(view->window, &window);
  const int32_t x0 = window.left - origin.x;
  const int32_t y0 = window.top - origin.y;
  const int32_t b = grid->border;
  const int32_t m = grid->columns;
  const int32_t n = grid->rows;
  const FrameGridEntry* columns = FrameGrid_Entries(grid);
  const FrameGridEntry* rows = columns + m;
  int32_t next = 0;
  int32_t y = y0;
  for (int32_t r = 0; r < n; ++r) {
    int32_t x = x0;
    const int32_t row_length = rows[r].length;
    // The cell count is checked as well, because ChildView_Forget may have left fewer cells than
    // the grid has places.
    for (int32_t c = 0; c < m && next < state->cell_count; ++c) {
      CFrameViewWnd* cell = state->cells[next++];
      const int32_t column_length = columns[c].length;
      // The engine's active frame keeps its window and size, but its borders are still placed and
      // the cells after it still leave room for it.
      const bool active =
          cell && cell->frame && g_engine.is_active_frame && g_engine.is_active_frame(cell->frame);
      if (cell && cell->window && !active) {
        MoveWindow(cell->window, x, y, column_length, row_length, 1);
      }
      ViewState* cell_state = cell ? StateOf(cell) : nullptr;
      // Borders go between cells, so the last column has none on its right. With x at 0, a column
      // length of 100 and a border of 4, the strip runs from 100 to 104 and the next cell starts
      // at 104. It reaches one border width below the row, filling the corner that the horizontal
      // strip leaves open.
      if (cell_state && b > 0 && c < m - 1) {
        PlaceBorder(&cell_state->vertical_border, view, parent, c, 1, columns[c], columns[c + 1],
                    RECT{x + column_length, y, x + column_length + b, y + row_length + b});
      }
      if (cell_state && b > 0 && r < n - 1) {
        PlaceBorder(&cell_state->horizontal_border, view, parent, r, 0, rows[r], rows[r + 1],
                    RECT{x, y + row_length, x + column_length, y + row_length + b});
      }
      if (cell && !active) {
        // Set before going down, since the nested call hands these values to grid_distribute for
        // the cell's own grid.
        cell->virtual_width = columns[c].resolved;
        cell->virtual_height = rows[r].resolved;
        ChildView_LayoutFrames(cell, column_length, row_length);
      }
      x += column_length + b;
    }
    y += row_length + b;
  }
}

// Depth first, testing the view itself before its cells in row order. A null frame matches the
// first view not bound to one.
CFrameViewWnd* ChildView_FindFrameView(CFrameViewWnd* view, FrameRecord* frame) {
  if (!view) return nullptr;
  if (view->frame == frame) return view;
  ViewState* state = Find(view);
  for (int32_t i = 0; state && i < state->cell_count; ++i) {
    if (CFrameViewWnd* found = ChildView_FindFrameView(state->cells[i], frame)) return found;
  }
  return nullptr;
}

// Kept here beside the child list: the flag goes down to every cell.
void FrameView_SetResizeFrozen(CFrameViewWnd* view, int32_t flag) {
  if (!view) return;
  view->resize_frozen = flag;
  // A view without a record has no cells, so the flag stops there; null cells end at the first
  // test.
  ViewState* state = Find(view);
  for (int32_t i = 0; state && i < state->cell_count; ++i)
    FrameView_SetResizeFrozen(state->cells[i], flag);
}

// The pointer is borrowed: adopting or releasing a frameset, or forgetting the view, frees what it
// points to.
FrameGridLayout* ChildView_Grid(CFrameViewWnd* view) {
  ViewState* state = Find(view);
  return state ? state->grid : nullptr;
}

// Counts empty slots too, so ChildView_Cell may answer null for an index below this.
int32_t ChildView_CellCount(CFrameViewWnd* view) {
  ViewState* state = Find(view);
  return state ? state->cell_count : 0;
}

CFrameViewWnd* ChildView_Cell(CFrameViewWnd* view, int32_t index) {
  ViewState* state = Find(view);
  return state && index >= 0 && index < state->cell_count ? state->cells[index] : nullptr;
}

// Takes the cell beside the border, not the frameset view. Nonzero columns picks the border on its
// right, zero the one below.
CFrameBorderWnd* ChildView_Border(CFrameViewWnd* view, int32_t columns) {
  ViewState* state = Find(view);
  if (!state) return nullptr;
  return columns ? state->vertical_border : state->horizontal_border;
}

uint32_t ChildView_ScrollBars(CFrameViewWnd* view) {
  ViewState* state = Find(view);
  return state ? state->bars : 0;
}

const SoftKeyEntry* ChildView_SoftKey(CFrameViewWnd* view, int32_t index) {
  ViewState* state = Find(view);
  // An unused slot is still answered, with key_data 0; null means no record or an index out of
  // range.
  if (!state || index < 0 || index >= kSoftKeysPerView) return nullptr;
  return &state->soft_keys[index];
}

void ChildView_Forget(CFrameViewWnd* view) {
  ViewState* state = Find(view);
  if (!state) return;
  DestroyBorders(state);
  // Out of the frameset that adopted it: its parent shows again once empty.
  if (CFrameViewWnd* parent = state->adopted_by) {
    if (ViewState* parent_state = Find(parent)) {
      // Closes the gap in place and keeps the order: removing B from A, B, C leaves A, C and a
      // count of 2.
      int32_t kept = 0;
      for (int32_t i = 0; i < parent_state->cell_count; ++i) {
        if (parent_state->cells[i] != view) parent_state->cells[kept++] = parent_state->cells[i];
      }
      parent_state->cell_count = kept;
      // With the last cell gone the grid goes too, so layout treats the parent as a plain page
      // again.
      if (kept == 0) {
        free(parent_state->grid);
        parent_state->grid = nullptr;
      }
    }
    if (parent->window && !IsWindowVisible(parent->window)) ShowWindow(parent->window, SW_SHOW);
  }
  // Its own cells no longer have a frameset to belong to.
  for (int32_t i = 0; i < state->cell_count; ++i) {
    CFrameViewWnd* cell = state->cells[i];
    if (!cell) continue;
    // Otherwise forgetting the cell later would follow adopted_by to a view that has been freed.
    if (ViewState* cell_state = Find(cell)) cell_state->adopted_by = nullptr;
    cell->parent_view = nullptr;
  }
  // Last, because the steps above still read the record's borders, cells and parent.
  DropState(state);
}
