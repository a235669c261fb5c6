// Window classes, the window tree, placement, focus, capture, painting and
// scroll bars; system colours, metrics and cursors.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>

#include "device/device.h"
#include "device/ui/gdi.h"
#include "device/ui/internal.h"
#include "device/ui/screen.h"
#include "device/ui/ui.h"

// Keeps one shared window state behind a single mutex: registered classes, the set of live
// windows, the front-to-back lists, focus, capture and the active window. A handle is the window's
// own address, so calls look it up in the live set under the lock before using it. The usual
// pattern is to decide and record a change under the lock, release it, and then send messages,
// since a window procedure may call straight back in. Placement changes mark areas in update
// regions, which BeginPaint later takes and clears. Destroyed windows leave the live set at once,
// but their memory waits until no send is running.
UiState& Ui_State() {
  // Allocated once and never deleted, so code that runs during static destruction can still reach
  // the state and its mutex.
  static auto* state = new UiState();
  return *state;
}

std::mutex& Ui_Lock() {
  return Ui_State().lock;
}

namespace {

UiState& S() {
  return Ui_State();
}

// Window coordinates and sizes stay within this, so that no sum overflows.
constexpr int32_t kMaxCoordinate = 1 << 24;
// With position and size both clamped, an edge built from them is at most 2^24 + 2^24 =
// 33,554,432, well inside int32_t. SetWindowPos clamps even coordinates that its flags tell it to
// ignore.
int32_t Coordinate(int32_t v) {
  return std::clamp(v, -kMaxCoordinate, kMaxCoordinate);
}
// The rectangle's size placed at (0, 0).
RECT AtOrigin(const RECT& r) {
  // The subtraction is done in 64 bits because right = 2147483647 with left = -10 would overflow
  // int32_t.
  return RECT{0, 0, Ui_Saturate(int64_t(r.right) - r.left), Ui_Saturate(int64_t(r.bottom) - r.top)};
}
// A negative size becomes 0, so a rectangle built from it can be empty but never inverted.
int32_t Extent(int32_t v) {
  return std::clamp(v, 0, kMaxCoordinate);
}

int32_t BorderOf(const UiWindow* w) {
  return (w->style & WS_BORDER) ? 1 : 0;
}

// The style bit decides this, while SiblingsOf goes by the parent pointer. CreateWindowExW and
// SetParent keep the two in step.
bool IsTop(const UiWindow* w) {
  return !(w->style & WS_CHILD);
}

// Index 0 is the frontmost window in both kinds of list. The result refers to the live list, so
// the lock must be held, and after a change of parent it names a different list.
std::vector<HWND>& SiblingsOf(UiWindow* w) {
  return w->parent ? w->parent->children : S().top;
}

// Looks in the list of the current parent, so it must run before w->parent is changed; otherwise
// the old list would keep the pointer.
void Unlink(UiWindow* w) {
  std::vector<HWND>& list = SiblingsOf(w);
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

// Puts a top-level window at the front of its band (topmost windows above
// the others) or a child at the front of its siblings.
void LinkFront(UiWindow* w) {
  std::vector<HWND>& list = SiblingsOf(w);
  size_t at = 0;
  // For an ordinary top-level window the topmost band is skipped: with [T1, T2, A] it goes to
  // index 2, giving [T1, T2, w, A]. Topmost windows and children go to index 0. The window must
  // already be out of the list, or it would appear twice.
  if (IsTop(w) && !(w->ex_style & WS_EX_TOPMOST)) {
    while (at < list.size() && (list[at]->ex_style & WS_EX_TOPMOST)) ++at;
  }
  list.insert(list.begin() + ptrdiff_t(at), w);
}

// Owned windows stay above their owner (a frame's soft-key bar over the
// frame): once the owner came to the front, its owned windows, and theirs,
// come in front of it, in the order they had.
void RaiseOwned(UiWindow* w) {
  if (!IsTop(w)) return;
  // Collected first, because the relinking below changes the very list being walked.
  std::vector<HWND> owned;
  for (HWND h : SiblingsOf(w)) {
    if (h != w && h->owner == w) owned.push_back(h);
  }
  // Walked from back to front because each LinkFront goes ahead of the one before: for owned
  // windows [B, C], C is linked first and B then lands in front of it, which keeps the order B, C.
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    Unlink(*it);
    LinkFront(*it);
  }
  // A second pass, so that windows owned by an owned window are raised after their own owner has
  // reached its new place.
  for (HWND h : owned) RaiseOwned(h);
}

// The counterpart of LinkFront: a topmost window goes to the end of the topmost band, not of the
// list. With [T1, T2, A] it lands at index 2, still above A; any other window is appended.
void LinkBack(UiWindow* w) {
  std::vector<HWND>& list = SiblingsOf(w);
  size_t at = list.size();
  if (IsTop(w) && (w->ex_style & WS_EX_TOPMOST)) {
    at = 0;
    while (at < list.size() && (list[at]->ex_style & WS_EX_TOPMOST)) ++at;
  }
  list.insert(list.begin() + ptrdiff_t(at), w);
}

// Places the window directly behind `above`, which is one index later. When `above` is not among
// the siblings the window goes to the front, so it is linked somewhere in either case.
void LinkBelow(UiWindow* w, UiWindow* above) {
  std::vector<HWND>& list = SiblingsOf(w);
  auto it = std::find(list.begin(), list.end(), above);
  if (it == list.end()) {
    LinkFront(w);
    return;
  }
  list.insert(it + 1, w);
}

// Together with Ui_ClientScreenRect and Ui_WindowScreenRect this climbs the parent chain on every
// call. Screen positions are not cached, so moving a parent moves its descendants without touching
// their rectangles.
POINT ClientOrigin(UiWindow* w) {
  RECT r = Ui_ClientScreenRect(w);
  return POINT{r.left, r.top};
}

// Adds `screen_rect` to the update region of the window and, when it does not
// clip its children, of its visible children (lock held).
void InvalidateScreenArea(UiWindow* w, const RECT& screen_rect, bool erase) {
  // Hidden windows collect no damage here; ShowWindow marks the whole window when it becomes
  // visible.
  if (!Ui_Visible(w)) return;
  RECT whole = Ui_Intersect(Ui_WindowScreenRect(w), screen_rect);
  if (Ui_RectEmpty(whole)) return;
  RECT client = Ui_ClientScreenRect(w);
  RECT inner = Ui_Intersect(whole, client);
  // For a bordered window at (0, 0) and an area (0, 0, 10, 10), `whole` is that area but `inner`
  // is (1, 1, 10, 10). The difference shows that the border or a scroll bar was touched.
  if (!EqualRect(&inner, &whole)) w->frame_dirty = true;  // the area reaches the frame
  RECT part = Ui_Intersect(client, screen_rect);
  if (!Ui_RectEmpty(part)) {
    // Update regions are kept in client coordinates, so pending damage stays with the window when
    // it moves.
    OffsetRect(&part, -client.left, -client.top);
    w->update.Add(part);
    if (erase) w->erase = true;
  }
  // The screen rectangle is passed on unchanged; each child cuts it to its own bounds.
  for (HWND child : w->children) InvalidateScreenArea(child, screen_rect, erase);
  Ui_WakeThread(w->thread);
}

// Everything under a screen area is to be painted again; what no window
// covers becomes the desktop colour at once (lock held).
void Expose(const RECT& screen_rect) {
  RECT r = Ui_Intersect(screen_rect, RECT{0, 0, Ui_ScreenWidth(), Ui_ScreenHeight()});
  if (Ui_RectEmpty(r)) return;
  UiRegion desktop;
  desktop.Set(r);
  for (HWND w : S().top) {
    if (!Ui_Visible(w)) continue;
    // Windows are marked even where another window covers them. The covered parts are cut away
    // later, when Ui_VisibleRegion works out where a window may draw.
    InvalidateScreenArea(w, r, true);
    // What remains after the visible windows are taken away is bare desktop. For an area 100 x 100
    // and a window over its upper 80 rows, the strip from y = 80 to 100 is left to be filled.
    desktop.Subtract(Ui_WindowScreenRect(w));
  }
  UiSurface screen = Ui_ScreenSurface();
  // Checked after the loop, so windows are still marked for painting when there is no screen
  // surface to fill.
  if (!screen.top) return;
  uint32_t rgb = Ui_ColourToRgb(GetSysColor(COLOR_BACKGROUND));
  for (const RECT& part : desktop.rects) {
    for (int32_t y = part.top; y < part.bottom; ++y)
      Ui_FillSpan(screen, part.left, part.right, y, rgb);
    Ui_ScreenDamage(part);
  }
}

// What a child window covered or comes to cover is its parent's to paint
// again: the windows above the parent lie wholly under it and keep their
// pixels, and one of them painting its ground later would cover the
// parent's picture, which the parent had already painted (lock held).
void ExposeChildArea(UiWindow* w, const RECT& screen_rect) {
  if (w->parent) {
    InvalidateScreenArea(w->parent, screen_rect, true);
  } else {
    Expose(screen_rect);
  }
}

void ExposeWindow(UiWindow* w) {
  Expose(Ui_WindowScreenRect(w));
}

// Follows parents and not owners, so an owned popup is its own top. Null gives null.
HWND TopOf(UiWindow* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// A disabled ancestor disables everything below it, although the descendants' own style bits stay
// clear.
bool Enabled(UiWindow* w) {
  for (UiWindow* c = w; c; c = c->parent) {
    if (c->style & WS_DISABLED) return false;
  }
  return true;
}

// Whether `w` is `ancestor` or lies below it.
bool Within(UiWindow* w, UiWindow* ancestor) {
  for (UiWindow* c = w; c; c = c->parent) {
    if (c == ancestor) return true;
  }
  return false;
}

// Tries children from front to back and descends into the first one hit, so the deepest match is
// returned. A hidden or disabled child is passed over, and the point falls to a sibling behind it
// or to `w` itself.
HWND FindChild(UiWindow* w, POINT screen) {
  for (HWND c : w->children) {
    if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
    RECT r = Ui_WindowScreenRect(c);
    if (PtInRect(&r, screen)) return FindChild(c, screen);
  }
  return w;
}

// Sends WM_SETFOCUS / WM_KILLFOCUS for a focus change decided under the lock.
void SendFocusChange(HWND old_focus, HWND new_focus) {
  // The loser hears first, and each message names the other window. The new focus is already
  // recorded, so GetFocus inside the WM_KILLFOCUS handler answers the new window. The lock must be
  // free here because Ui_Send takes it.
  if (old_focus) Ui_Send(old_focus, WM_KILLFOCUS, WPARAM(new_focus), 0);
  if (new_focus) Ui_Send(new_focus, WM_SETFOCUS, WPARAM(old_focus), 0);
}

// Makes a top-level window the active one, giving it the focus unless the
// focus is inside it already.
void Activate(HWND top) {
  HWND old_active, old_focus = nullptr, new_focus = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(top);
    // A window that is gone, disabled or marked as not activatable is passed over without any
    // message.
    if (!w || (w->ex_style & WS_EX_NOACTIVATE) || !Enabled(w)) return;
    old_active = S().active;
    S().active = w;
    // A control that already has the focus inside this window keeps it; only a focus elsewhere, or
    // none, moves to the top-level window.
    if (!S().focus || TopOf(S().focus) != w) {
      old_focus = S().focus;
      new_focus = w;
      S().focus = w;
    }
  }
  // Activating the already active window sends no WM_ACTIVATE, but a focus change decided above is
  // still delivered.
  if (old_active != top) {
    if (old_active) Ui_Send(old_active, WM_ACTIVATE, WA_INACTIVE, LPARAM(top));
    Ui_Send(top, WM_ACTIVATE, WA_ACTIVE, LPARAM(old_active));
  }
  if (new_focus) SendFocusChange(old_focus, new_focus);
}

// After the active window went away: the topmost visible enabled top-level
// window takes over (lock held); answers it.
HWND NextActive() {
  // The list runs from front to back, so the first match is the topmost one. Null means that no
  // window qualifies and none becomes active.
  for (HWND w : S().top) {
    if ((w->style & WS_VISIBLE) && Enabled(w) && !(w->ex_style & WS_EX_NOACTIVATE)) return w;
  }
  return nullptr;
}

// WM_SIZE carries the client size, while WM_MOVE carries the corner of the whole window in its
// parent's coordinates. A bordered 102 x 102 window without bars reports 100 x 100. If the WM_SIZE
// handler destroys the window, Ui_Send drops the WM_MOVE.
void SendSizeAndMove(HWND window) {
  RECT client, r;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return;
    client = Ui_ClientScreenRect(w);
    r = w->rect;
  }
  Ui_Send(window, WM_SIZE, SIZE_RESTORED,
          MAKELPARAM(client.right - client.left, client.bottom - client.top));
  Ui_Send(window, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
}

// Lists a window before its children. RedrawWindow depends on this order: a parent paints first
// and its children then paint over it.
void Collect(UiWindow* w, std::vector<HWND>* out) {
  out->push_back(w);
  for (HWND c : w->children) Collect(c, out);
}

int32_t ScrollBarSize(int bar) {
  return GetSystemMetrics(bar == SB_VERT ? SM_CXVSCROLL : SM_CYHSCROLL);
}

}  // namespace

// ---- Inner interface ----

UiWindow* Ui_Win(HWND window) {
  // The pointer is only compared with the live set and never followed, so stale handles and
  // special values such as HWND_BOTTOM give null instead of a bad read. The lock must be held, and
  // the result holds only while it is.
  if (!window) return nullptr;
  return S().windows.count(window) ? window : nullptr;
}

RECT Ui_WindowScreenRect(UiWindow* w) {
  RECT r = w->rect;
  if (w->parent) {
    POINT o = ClientOrigin(w->parent);
    OffsetRect(&r, o.x, o.y);
  }
  return r;
}

// A 100 x 100 window at (10, 10) with a border and a 13-pixel vertical bar has the client area
// (11, 11) to (96, 109), that is 85 x 98.
RECT Ui_ClientScreenRect(UiWindow* w) {
  RECT r = Ui_WindowScreenRect(w);
  int32_t b = BorderOf(w);
  r.left += b;
  r.top += b;
  r.right -= b;
  r.bottom -= b;
  if (w->bars[SB_VERT].shown) r.right -= ScrollBarSize(SB_VERT);
  if (w->bars[SB_HORZ].shown) r.bottom -= ScrollBarSize(SB_HORZ);
  // A window smaller than its border and bars gets an empty client area rather than an inverted
  // one, so sizes taken from it are never negative.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool Ui_Visible(UiWindow* w) {
  for (UiWindow* c = w; c; c = c->parent) {
    if (!c->alive || !(c->style & WS_VISIBLE)) return false;
  }
  return true;
}

// Starts from the window's rectangle on the screen and then removes whatever hides it, in screen
// coordinates. A window that is hidden, or has a hidden ancestor, leaves the region empty.
void Ui_VisibleRegion(UiWindow* w, bool whole, bool clip_children, UiRegion* out) {
  out->Clear();
  if (!Ui_Visible(w)) return;
  out->Set(Ui_Intersect(whole ? Ui_WindowScreenRect(w) : Ui_ClientScreenRect(w),
                        RECT{0, 0, Ui_ScreenWidth(), Ui_ScreenHeight()}));
  UiWindow* c = w;
  // Each level cuts the region to the parent's client area. When the loop ends `c` is the
  // top-level ancestor, which the loop over top-level windows needs as its stopping point.
  for (; c->parent; c = c->parent) {
    out->Intersect(Ui_ClientScreenRect(c->parent));
    if (c->style & WS_CLIPSIBLINGS) {
      for (HWND sibling : c->parent->children) {
        // Siblings listed before `c` are in front of it; those after it are behind and hide
        // nothing. This applies at each level whose window has WS_CLIPSIBLINGS.
        if (sibling == c) break;
        if (sibling->style & WS_VISIBLE) out->Subtract(Ui_WindowScreenRect(sibling));
      }
    }
  }
  // Top-level windows in front are cut out whatever the styles say, so a covered window cannot
  // draw over them.
  for (HWND other : S().top) {
    if (other == c) break;
    if (other->style & WS_VISIBLE) out->Subtract(Ui_WindowScreenRect(other));
  }
  if (clip_children) {
    for (HWND child : w->children) {
      if (child->style & WS_VISIBLE) out->Subtract(Ui_WindowScreenRect(child));
    }
  }
}

int32_t Ui_ScaleX(int32_t n) {
  // Adding 48, half of 96, rounds to the nearest pixel: 13 at 144 dpi is (1872 + 48) / 96 = 20,
  // where plain division would give 19.
  return (n * Ui_ScreenDpi() + 48) / 96;
}

// The procedure is read under the lock but called without it, as handlers call back into functions
// that take the same non-recursive mutex. A window that is gone answers 0.
LRESULT Ui_Send(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    proc = w->proc;
    // Counts sends in progress, nested ones and those of other threads included. While it is above
    // zero destroyed windows are kept in the graveyard, so a handler can destroy its own window
    // without the memory vanishing under the callers.
    ++S().calls;
  }
  LRESULT result = proc ? proc(window, message, wparam, lparam)
                        : DefWindowProcW(window, message, wparam, lparam);
  std::lock_guard<std::mutex> hold(S().lock);
  // Only the send that brings the count back to zero may free the destroyed windows.
  if (--S().calls == 0) {
    for (UiWindow* dead : S().graveyard) delete dead;
    S().graveyard.clear();
  }
  return result;
}

// When both bars are shown each is shortened by the other's thickness, leaving the corner free. In
// a bordered 100 x 100 window with 13-pixel bars the vertical one is (86, 1, 99, 86) and the
// horizontal one (1, 86, 86, 99), in window coordinates.
void Ui_ScrollBarRects(UiWindow* w, int bar, RECT* out) {
  RECT r = AtOrigin(Ui_WindowScreenRect(w));
  int32_t b = BorderOf(w);
  InflateRect(&r, -b, -b);
  if (bar == SB_VERT) {
    r.left = r.right - ScrollBarSize(SB_VERT);
    if (w->bars[SB_HORZ].shown) r.bottom -= ScrollBarSize(SB_HORZ);
  } else {
    r.top = r.bottom - ScrollBarSize(SB_HORZ);
    if (w->bars[SB_VERT].shown) r.right -= ScrollBarSize(SB_VERT);
  }
  *out = r;
}

// Where the thumb of a bar lies along it (window coordinates), or an empty
// rectangle when the range is empty.
RECT Ui_ScrollThumb(UiWindow* w, int bar) {
  RECT whole;
  Ui_ScrollBarRects(w, bar, &whole);
  const SCROLLINFO& si = w->bars[bar].info;
  bool vertical = bar == SB_VERT;
  // The arrow buttons are square, so their length is the bar's thickness. The thumb travels in
  // what is left between them.
  int32_t arrow = vertical ? whole.right - whole.left : whole.bottom - whole.top;
  int32_t start = (vertical ? whole.top : whole.left) + arrow;
  int32_t length = (vertical ? whole.bottom - whole.top : whole.right - whole.left) - 2 * arrow;
  // The range includes both ends, hence the + 1. It is computed in 64 bits because nMax - nMin can
  // exceed int32_t.
  int64_t range = int64_t(si.nMax) - si.nMin + 1;
  // No thumb when the bar is too short for its arrows, the range is empty or a page covers it all.
  if (length <= 0 || range <= 0 || int64_t(si.nPage) >= range) return RECT{0, 0, 0, 0};
  // On a 13 x 126 vertical bar the track is 100 long. A range of 0 to 99 with page 20 gives a
  // thumb of 100 * 20 / 100 = 20. Without a page size the thumb is as long as an arrow button.
  int32_t thumb = si.nPage ? int32_t(int64_t(length) * si.nPage / range) : arrow;
  // The minimum of half an arrow keeps the thumb large enough to hit. It is itself limited to
  // `length`, since std::clamp needs its lower bound not to exceed the upper.
  thumb = std::clamp(thumb, std::min(arrow / 2, length), length);
  // The last reachable position is a page short of the range's end. In the example above the span
  // is 80, so position 40 puts the thumb 40 pixels along the track and position 80 puts its end
  // exactly at the lower arrow.
  int64_t span = range - (si.nPage ? si.nPage : 1);
  int32_t at = span > 0 ? int32_t(int64_t(length - thumb) * (si.nPos - si.nMin) / span) : 0;
  at = std::clamp(at, 0, length - thumb);
  if (vertical) return RECT{whole.left, start + at, whole.right, start + at + thumb};
  return RECT{start + at, whole.top, start + at + thumb, whole.bottom};
}

void Ui_DrawFrame(HWND window) {
  bool border, bars[2];
  RECT whole, bar_rect[2], thumb[2];
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w || !Ui_Visible(w)) return;
    // Cleared before drawing, so damage to the frame that arrives during the drawing sets it again
    // instead of being lost.
    w->frame_dirty = false;
    border = BorderOf(w) != 0;
    // What is needed for drawing is copied under the lock, because the drawing below runs after it
    // is released.
    whole = AtOrigin(Ui_WindowScreenRect(w));
    for (int bar = 0; bar < 2; ++bar) {
      bars[bar] = w->bars[bar].shown;
      if (bars[bar]) {
        Ui_ScrollBarRects(w, bar, &bar_rect[bar]);
        thumb[bar] = Ui_ScrollThumb(w, bar);
      }
    }
  }
  if (!border && !bars[0] && !bars[1]) return;
  HDC dc = GetWindowDC(window);
  if (!dc) return;
  if (border) {
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    RECT edges[4] = {{0, 0, whole.right, 1},
                     {0, whole.bottom - 1, whole.right, whole.bottom},
                     {0, 0, 1, whole.bottom},
                     {whole.right - 1, 0, whole.right, whole.bottom}};
    for (const RECT& e : edges) FillRect(dc, &e, frame);
  }
  for (int bar = 0; bar < 2; ++bar) {
    if (!bars[bar]) continue;
    RECT r = bar_rect[bar];
    FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
    bool vertical = bar == SB_VERT;
    int32_t arrow = vertical ? r.right - r.left : r.bottom - r.top;
    RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + arrow}
                          : RECT{r.left, r.top, r.left + arrow, r.bottom};
    RECT last = vertical ? RECT{r.left, r.bottom - arrow, r.right, r.bottom}
                         : RECT{r.right - arrow, r.top, r.right, r.bottom};
    DrawFrameControl(dc, &first, DFC_SCROLL, vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT);
    DrawFrameControl(dc, &last, DFC_SCROLL, vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
    if (!Ui_RectEmpty(thumb[bar])) {
      FillRect(dc, &thumb[bar], GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(dc, &thumb[bar], BDR_RAISEDOUTER, BF_RECT);
    }
  }
  ReleaseDC(window, dc);
}

// The list is read afresh on each turn, because destroying one window can take others with it and
// its handlers may change the list. The lock is released for each DestroyWindow, which takes it
// itself.
void Ui_DestroyAllWindows() {
  for (;;) {
    HWND w;
    {
      std::lock_guard<std::mutex> hold(S().lock);
      if (S().top.empty()) break;
      w = S().top.back();
    }
    DestroyWindow(w);
  }
  std::lock_guard<std::mutex> hold(S().lock);
  S().focus = S().capture = S().active = nullptr;
  S().timers.clear();
  for (auto& [thread, queue] : S().queues) {
    queue->posted.clear();
    queue->quit = false;
  }
  // If a send is still running, the windows stay in the graveyard and the last Ui_Send to finish
  // frees them.
  if (S().calls == 0) {
    for (UiWindow* dead : S().graveyard) delete dead;
    S().graveyard.clear();
  }
}

// ---- Classes ----

uint16_t RegisterClassW(const WNDCLASSW* window_class) {
  if (!window_class || !window_class->lpszClassName) return 0;
  std::u16string name(window_class->lpszClassName, Dev_StrLen(window_class->lpszClassName));
  std::lock_guard<std::mutex> hold(S().lock);
  for (UiClass* c : S().classes) {
    if (Dev_EqualNoCase(c->name, name)) return 0;
  }
  auto* c = new UiClass();
  c->info = *window_class;
  c->name = name;
  // The stored copy must point at the name the class owns, since the caller's string may be gone
  // after this call. It is set after `name` because assigning to the string could move its buffer.
  c->info.lpszClassName = c->name.c_str();
  S().classes.push_back(c);
  return uint16_t(S().classes.size());
}

namespace {

// Compares without regard to case; a null name finds nothing. The lock must be held while the
// result is used, as UnregisterClassW deletes classes.
UiClass* FindClass(const char16_t* name) {
  if (!name) return nullptr;
  std::u16string_view n(name, Dev_StrLen(name));
  for (UiClass* c : S().classes) {
    if (Dev_EqualNoCase(c->name, n)) return c;
  }
  return nullptr;
}

}  // namespace

int UnregisterClassW(const char16_t* class_name, HINSTANCE) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiClass* c = FindClass(class_name);
  if (!c) return 0;
  // Windows keep a plain pointer to their class and read its brush and name later, so a class with
  // a live window may not be deleted.
  for (UiWindow* w : S().windows) {
    if (w->cls == c) return 0;  // still in use
  }
  S().classes.erase(std::find(S().classes.begin(), S().classes.end(), c));
  delete c;
  return 1;
}

int GetClassInfoW(HINSTANCE, const char16_t* class_name, WNDCLASSW* out) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiClass* c = FindClass(class_name);
  if (!c || !out) return 0;
  *out = c->info;
  return 1;
}

// ---- Creation and destruction ----

HWND CreateWindowExW(uint32_t ex_style, const char16_t* class_name, const char16_t* title,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, intptr_t menu_or_id, HINSTANCE instance, void* param) {
  // The window is built and linked under the lock, then told of itself by messages sent without
  // it: WM_CREATE, WM_SIZE, WM_MOVE and finally the showing. Any of those handlers may destroy it,
  // hence the repeated IsWindow checks.
  UiWindow* w;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiClass* c = FindClass(class_name);
    if (!c) return nullptr;
    if ((style & WS_CHILD) && !Ui_Win(parent)) return nullptr;
    // A null parent is fine for a top-level window, but a handle that is no longer live fails the
    // call instead of becoming the owner.
    if (parent && !Ui_Win(parent)) return nullptr;
    w = new UiWindow();
    w->cls = c;
    w->proc = c->info.lpfnWndProc;
    // The window starts hidden even if WS_VISIBLE was asked for. ShowWindow sets the bit at the
    // end, which lets it see a real change and so mark the area and activate the window.
    w->style = style & ~WS_VISIBLE;
    w->ex_style = ex_style;
    w->thread = GetCurrentThreadId();
    w->cursor = c->info.hCursor;
    if (title) w->text.assign(title, Dev_StrLen(title));
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = menu_or_id;
    } else {
      w->owner = parent;
    }
    // CW_USEDEFAULT in x alone decides: y is then ignored and both become 0. Width governs height
    // in the same way.
    if (x == CW_USEDEFAULT) {
      x = 0;
      y = 0;
    }
    if (width == CW_USEDEFAULT) {
      width = (style & WS_CHILD) ? 0 : Ui_ScreenWidth();
      height = (style & WS_CHILD) ? 0 : Ui_ScreenHeight();
    }
    x = Coordinate(x);
    y = Coordinate(y);
    w->rect = RECT{x, y, x + Extent(width), y + Extent(height)};
    // Bytes are rounded up to four-byte slots: 10 extra bytes give (10 + 3) / 4 = 3 slots, reached
    // at indexes 0, 4 and 8. A negative count gives none.
    w->extra.assign(size_t(std::max(c->info.cbWndExtra, 0) + 3) / 4, 0);
    w->bars[SB_VERT].shown = (style & WS_VSCROLL) != 0;
    w->bars[SB_HORZ].shown = (style & WS_HSCROLL) != 0;
    S().windows.insert(w);
    // Needs the parent, style and extended style set beforehand, since they choose the list and
    // the band.
    LinkFront(w);
  }
  CREATESTRUCTW cs = {param, instance, menu_or_id, parent, height,     width,
                      y,     x,        style,      title,  class_name, ex_style};
  // A handler answers -1 to refuse creation. The window is already live by then, so it goes
  // through the full DestroyWindow, WM_DESTROY included.
  if (Ui_Send(w, WM_CREATE, 0, LPARAM(&cs)) == -1) {
    DestroyWindow(w);
    return nullptr;
  }
  if (!IsWindow(w)) return nullptr;
  SendSizeAndMove(w);
  if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
  return IsWindow(w) ? w : nullptr;
}

int DestroyWindow(HWND window) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    // The flag stops re-entry: a WM_DESTROY handler that calls DestroyWindow on the same window
    // gets 0 instead of starting over.
    if (!w || w->destroying) return 0;
    w->destroying = true;
    for (HWND other : S().top) {
      if (other->owner == w) owned.push_back(other);
    }
  }
  // Owned windows go before their owner, from a copy of the list because each destruction edits
  // the real one.
  for (HWND o : owned) DestroyWindow(o);
  // Hiding comes first, while the window is still live, so the usual path repaints the area
  // beneath, takes the focus away and activates another window.
  ShowWindow(window, SW_HIDE);
  // The window hears of its end before its children do, so its handler can still reach them.
  Ui_Send(window, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    if (UiWindow* w = Ui_Win(window)) children = w->children;
  }
  for (HWND c : children) DestroyWindow(c);
  HWND old_capture = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 1;
    std::vector<HWND> all;
    Collect(w, &all);
    // Clears shared references to the window and to any descendant still attached, which would
    // otherwise outlive the memory they point to.
    for (HWND gone : all) {
      if (S().focus == gone) S().focus = nullptr;
      if (S().capture == gone) {
        S().capture = nullptr;
        old_capture = gone;
      }
      if (S().active == gone) S().active = nullptr;
      if (S().scroll_track == gone) S().scroll_track = nullptr;
    }
    Ui_RemoveTimersOf(w);
    Unlink(w);
    // Windows can still name this one as owner, for instance if a handler created them after the
    // list above was taken. The link is cut before the memory goes.
    for (HWND other : S().top) {
      if (other->owner == w) other->owner = nullptr;
    }
    w->alive = false;
    S().windows.erase(w);
    // Deletion waits for sends in progress, which may still be using the window; with none running
    // it is freed right below.
    S().graveyard.push_back(w);
    if (S().calls == 0) {
      for (UiWindow* dead : S().graveyard) delete dead;
      S().graveyard.clear();
    }
  }
  (void)old_capture;
  return 1;
}

int IsWindow(HWND window) {
  std::lock_guard<std::mutex> hold(S().lock);
  return Ui_Win(window) != nullptr;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (!proc) return DefWindowProcW(window, message, wparam, lparam);
  return proc(window, message, wparam, lparam);
}

LRESULT DefWindowProcW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // BeginPaint empties the update region even though nothing is drawn; otherwise the window
    // would stay due for painting.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      COLORREF colour;
      HBRUSH brush;
      {
        std::lock_guard<std::mutex> hold(S().lock);
        UiWindow* w = Ui_Win(window);
        if (!w) return 0;
        brush = w->cls->info.hbrBackground;
      }
      // With no brush colour the answer is 0, which BeginPaint passes on as fErase = 1: the
      // background is left to the painter.
      if (!Ui_BrushColour(brush, &colour)) return 0;
      RECT r;
      GetClientRect(window, &r);
      HBRUSH solid = CreateSolidBrush(colour);
      FillRect(reinterpret_cast<HDC>(wparam), &r, solid);
      DeleteObject(solid);
      return 1;
    }
    case WM_NCPAINT:
      Ui_DrawFrame(window);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> hold(S().lock);
      UiWindow* w = Ui_Win(window);
      if (!w) return 0;
      const auto* text = reinterpret_cast<const char16_t*>(lparam);
      w->text.assign(text ? text : u"", text ? Dev_StrLen(text) : 0);
      return 1;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> hold(S().lock);
      UiWindow* w = Ui_Win(window);
      auto* buffer = reinterpret_cast<char16_t*>(lparam);
      if (!w || !buffer || wparam == 0) return 0;
      // wParam is the buffer size in UTF-16 units with the terminator included: for the text
      // "hello" and a size of 4, three units and a zero are written and 3 is returned.
      size_t n = std::min(w->text.size(), size_t(wparam) - 1);
      std::memcpy(buffer, w->text.data(), n * sizeof(char16_t));
      buffer[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> hold(S().lock);
      UiWindow* w = Ui_Win(window);
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> hold(S().lock);
      if (UiWindow* w = Ui_Win(window)) w->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> hold(S().lock);
      UiWindow* w = Ui_Win(window);
      return w ? LRESULT(w->font) : 0;
    }
    default:
      return 0;
  }
}

// ---- Window words and text ----

intptr_t GetWindowLongW(HWND window, int32_t index) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<intptr_t>(w->proc);
    case GWL_ID:
      return w->id;
    case GWL_STYLE:
      return intptr_t(w->style);
    case GWL_EXSTYLE:
      return intptr_t(w->ex_style);
    case GWL_USERDATA:
      return w->user_data;
    default:
      // Only multiples of four inside the reserved words are accepted. A class with 8 extra bytes
      // has indexes 0 and 4; index 8 answers 0.
      if (index >= 0 && index % 4 == 0 && size_t(index / 4) < w->extra.size()) {
        return w->extra[size_t(index / 4)];
      }
      return 0;
  }
}

intptr_t SetWindowLongW(HWND window, int32_t index, intptr_t value) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<intptr_t>(w->proc);
      // Takes effect with the next message, as Ui_Send reads the procedure each time. The returned
      // old one can be chained to through CallWindowProcW.
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_ID:
      old = w->id;
      w->id = value;
      break;
    case GWL_STYLE:
      // Visibility changes go through ShowWindow.
      old = intptr_t(w->style);
      w->style = (uint32_t(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
      break;
    case GWL_EXSTYLE:
      old = intptr_t(w->ex_style);
      w->ex_style = uint32_t(value);
      break;
    case GWL_USERDATA:
      old = w->user_data;
      w->user_data = value;
      break;
    default:
      if (index >= 0 && index % 4 == 0 && size_t(index / 4) < w->extra.size()) {
        old = w->extra[size_t(index / 4)];
        w->extra[size_t(index / 4)] = value;
      }
      break;
  }
  return old;
}

int GetClassNameW(HWND window, char16_t* buffer, int32_t size) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !buffer || size <= 0) return 0;
  size_t n = std::min(w->cls->name.size(), size_t(size) - 1);
  std::memcpy(buffer, w->cls->name.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return int(n);
}

// Goes through a message rather than writing the text directly, so a window procedure can handle
// its own text; DefWindowProcW stores it otherwise.
int SetWindowTextW(HWND window, const char16_t* text) {
  return int(Ui_Send(window, WM_SETTEXT, 0, LPARAM(text)));
}

int32_t GetWindowTextW(HWND window, char16_t* buffer, int32_t size) {
  // Rejected before the cast, since a negative size would turn into a huge unsigned capacity.
  if (size <= 0) return 0;
  return int32_t(Ui_Send(window, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

int32_t GetWindowTextLengthW(HWND window) {
  return int32_t(Ui_Send(window, WM_GETTEXTLENGTH, 0, 0));
}

// ---- The tree ----

HWND GetParent(HWND window) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND window, HWND new_parent) {
  HWND old;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    // A window may not move under itself or one of its descendants: the parent links would form a
    // loop and every upward walk would run forever. Null is also the answer for a window that had
    // no parent.
    if (!w || (new_parent && (!Ui_Win(new_parent) || Within(new_parent, w)))) return nullptr;
    old = w->parent;
    // The old area is exposed before the change because the rectangle is relative to the parent.
    // The same numbers are kept under the new parent, so the window may land elsewhere on the
    // screen.
    if (Ui_Visible(w)) ExposeWindow(w);
    Unlink(w);
    w->parent = new_parent;
    if (new_parent) {
      w->style = (w->style | WS_CHILD) & ~WS_POPUP;
    } else {
      w->style &= ~WS_CHILD;
    }
    LinkFront(w);
    if (Ui_Visible(w)) ExposeWindow(w);
  }
  return old;
}

HWND GetWindow(HWND window, uint32_t relation) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return nullptr;
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  std::vector<HWND>& list = SiblingsOf(w);
  auto it = std::find(list.begin(), list.end(), w);
  switch (relation) {
    case GW_HWNDFIRST:
      return list.front();
    case GW_HWNDLAST:
      return list.back();
    case GW_HWNDNEXT:
      // Next means further back and previous means further forward, since lists start with the
      // frontmost window.
      return it + 1 < list.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
      return it > list.begin() ? *(it - 1) : nullptr;
    default:
      return nullptr;
  }
}

// Searches direct children only, from the front; with duplicate ids the frontmost child is found.
HWND GetDlgItem(HWND parent, int32_t id) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(parent);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    if (c->id == id) return c;
  }
  return nullptr;
}

// Any depth counts, but a window is not its own child.
int IsChild(HWND parent, HWND window) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  return w && Ui_Win(parent) && w != parent && Within(w, parent);
}

// A null argument matches anything. Titles must match exactly, case included, while class names
// ignore case. Only top-level windows are searched, and the frontmost match wins.
HWND FindWindowW(const char16_t* class_name, const char16_t* title) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiClass* c = class_name ? FindClass(class_name) : nullptr;
  if (class_name && !c) return nullptr;
  for (HWND w : S().top) {
    if (c && w->cls != c) continue;
    if (title && w->text != std::u16string_view(title, Dev_StrLen(title))) continue;
    return w;
  }
  return nullptr;
}

// Works on a copy so the callback can run without the lock and create or destroy windows. Those
// destroyed meanwhile are skipped and new ones are not visited.
int EnumWindows(WNDENUMPROC callback, LPARAM context) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    list = S().top;
  }
  for (HWND w : list) {
    if (IsWindow(w) && !callback(w, context)) return 0;
  }
  return 1;
}

HWND WindowFromPoint(POINT screen) {
  std::lock_guard<std::mutex> hold(S().lock);
  for (HWND w : S().top) {
    // Only visibility is tested at this level: a disabled top-level window is still hit, and hides
    // what is behind it, whereas FindChild passes over disabled children.
    if (!(w->style & WS_VISIBLE)) continue;
    RECT r = Ui_WindowScreenRect(w);
    if (PtInRect(&r, screen)) return FindChild(w, screen);
  }
  return nullptr;
}

// ---- Showing and placing ----

int ShowWindow(HWND window, int32_t command) {
  bool was, activate = false, lost_focus = false;
  HWND old_focus = nullptr, next = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    was = (w->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
      if (!was) return 0;
      // Noted before the bit is cleared, after which Ui_Visible would answer false. The area is
      // exposed only after clearing, so the window itself is not marked for painting.
      bool showing = Ui_Visible(w);
      w->style &= ~WS_VISIBLE;
      if (showing) ExposeChildArea(w, Ui_WindowScreenRect(w));
      if (S().focus && Within(S().focus, w)) {
        old_focus = S().focus;
        S().focus = nullptr;
        lost_focus = true;
      }
      if (S().capture && Within(S().capture, w)) S().capture = nullptr;
      if (S().active == w) {
        S().active = nullptr;
        // The visible bit is already clear, so NextActive cannot choose this window again.
        next = NextActive();
      }
    } else {
      // Showing a visible window changes nothing: no message is sent and it is not activated.
      if (was) return 1;
      w->style |= WS_VISIBLE;
      if (Ui_Visible(w)) {
        w->frame_dirty = true;
        InvalidateScreenArea(w, Ui_WindowScreenRect(w), true);
      }
      activate = IsTop(w) && command != SW_SHOWNA;
    }
  }
  // Sent once the lock is free, and in this order: the window learns of the change, the old focus
  // is told, and only then does another window become active.
  Ui_Send(window, WM_SHOWWINDOW, command != SW_HIDE, 0);
  if (lost_focus) Ui_Send(old_focus, WM_KILLFOCUS, 0, 0);
  if (next) Activate(next);
  if (activate) Activate(window);
  return was;
}

int IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  return w && Ui_Visible(w);
}

int SetWindowPos(HWND window, HWND insert_after, int32_t x, int32_t y, int32_t width,
                 int32_t height, uint32_t flags) {
  bool moved = false, sized = false;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    bool showing = Ui_Visible(w);
    // The old rectangle is kept, since after the move the place the window left must be painted as
    // well as the one it takes.
    RECT before = Ui_WindowScreenRect(w);
    RECT r = w->rect;
    x = Coordinate(x);
    y = Coordinate(y);
    if (!(flags & SWP_NOMOVE)) {
      moved = r.left != x || r.top != y;
      OffsetRect(&r, x - r.left, y - r.top);
    }
    if (!(flags & SWP_NOSIZE)) {
      width = Extent(width);
      height = Extent(height);
      sized = r.right - r.left != width || r.bottom - r.top != height;
      r.right = r.left + width;
      r.bottom = r.top + height;
    }
    w->rect = r;
    bool restacked = false;
    if (!(flags & SWP_NOZORDER)) {
      // Set whenever a z-order change is asked for, even if the window ends up where it was, so
      // the area is repainted in that case too.
      restacked = true;
      // The two special values are no real windows and are handled before any lookup. The topmost
      // bit must change before LinkFront, which reads it to choose the band.
      if (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
        if (IsTop(w)) {
          if (insert_after == HWND_TOPMOST) {
            w->ex_style |= WS_EX_TOPMOST;
          } else {
            w->ex_style &= ~WS_EX_TOPMOST;
          }
        }
        Unlink(w);
        LinkFront(w);
        RaiseOwned(w);
      } else if (insert_after == HWND_TOP) {
        Unlink(w);
        LinkFront(w);
        RaiseOwned(w);
      } else if (insert_after == HWND_BOTTOM) {
        Unlink(w);
        LinkBack(w);
      } else if (UiWindow* above = Ui_Win(insert_after)) {
        // A window can only be placed behind a sibling. A handle with another parent, or the
        // window itself, leaves the order as it is.
        if (above != w && above->parent == w->parent) {
          Unlink(w);
          LinkBelow(w, above);
        }
      }
    }
    // The bit is set directly rather than through ShowWindow, so WM_SHOWWINDOW is not sent and
    // neither focus nor activation changes here.
    if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    bool now_showing = Ui_Visible(w);
    if (!(flags & SWP_NOREDRAW) && (moved || sized || restacked || showing != now_showing)) {
      if (showing) ExposeChildArea(w, before);
      if (now_showing) {
        w->frame_dirty = true;
        ExposeChildArea(w, Ui_WindowScreenRect(w));
      }
    }
  }
  if (moved || sized || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
    Ui_Send(window, WM_WINDOWPOSCHANGED, 0, 0);
  }
  if (sized || moved) SendSizeAndMove(window);
  return 1;
}

int MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, int repaint) {
  return SetWindowPos(window, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : uint32_t(SWP_NOREDRAW)));
}

int BringWindowToTop(HWND window) {
  return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Accepts a child as well and acts on its top-level window. It answers 1 for a live window even
// when Activate declines it.
int SetForegroundWindow(HWND window) {
  HWND top;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    top = TopOf(w);
  }
  BringWindowToTop(top);
  Activate(top);
  return 1;
}

HWND GetForegroundWindow() {
  return GetActiveWindow();
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().active;
}

int GetWindowRect(HWND window, RECT* out) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !out) return 0;
  *out = Ui_WindowScreenRect(w);
  return 1;
}

int GetClientRect(HWND window, RECT* out) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !out) return 0;
  RECT r = Ui_ClientScreenRect(w);
  *out = RECT{0, 0, r.right - r.left, r.bottom - r.top};
  return 1;
}

int ClientToScreen(HWND window, POINT* point) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !point) return 0;
  POINT o = ClientOrigin(w);
  point->x += o.x;
  point->y += o.y;
  return 1;
}

int ScreenToClient(HWND window, POINT* point) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !point) return 0;
  POINT o = ClientOrigin(w);
  point->x -= o.x;
  point->y -= o.y;
  return 1;
}

// A null or dead handle stands for the screen, with origin (0, 0). From a client area at (10, 20)
// to one at (4, 5) each point shifts by (6, 15), and the shift is also returned, packed as x low
// and y high.
int32_t MapWindowPoints(HWND from, HWND to, POINT* points, uint32_t count) {
  std::lock_guard<std::mutex> hold(S().lock);
  POINT a = {0, 0}, b = {0, 0};
  if (UiWindow* w = Ui_Win(from)) a = ClientOrigin(w);
  if (UiWindow* w = Ui_Win(to)) b = ClientOrigin(w);
  for (uint32_t i = 0; points && i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return MAKELPARAM(a.x - b.x, a.y - b.y);
}

// ---- Focus, capture, enable ----

HWND SetFocus(HWND window) {
  HWND old;
  HWND top = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    old = S().focus;
    if (window) {
      UiWindow* w = Ui_Win(window);
      // A disabled window, or one inside a disabled parent, is refused and the focus stays where
      // it was. A null window is allowed and clears the focus.
      if (!w || !Enabled(w)) return nullptr;
      top = TopOf(w);
    }
    if (old == window) return old;
    S().focus = window;
  }
  SendFocusChange(old, window);
  if (top && GetActiveWindow() != top) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!(top->ex_style & WS_EX_NOACTIVATE)) S().active = top;
  }
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().focus;
}

HWND SetCapture(HWND window) {
  HWND old;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!Ui_Win(window)) return nullptr;
    old = S().capture;
    S().capture = window;
  }
  // The new capture is already recorded, so the old holder sees it in GetCapture. Setting the same
  // window again sends nothing.
  if (old && old != window) Ui_Send(old, WM_CAPTURECHANGED, 0, LPARAM(window));
  return old;
}

int ReleaseCapture() {
  HWND old;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    old = S().capture;
    S().capture = nullptr;
  }
  if (old) Ui_Send(old, WM_CAPTURECHANGED, 0, 0);
  return 1;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().capture;
}

int EnableWindow(HWND window, int enable) {
  bool was_disabled;
  HWND lost = nullptr;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    was_disabled = (w->style & WS_DISABLED) != 0;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
      // A focus or capture anywhere inside the disabled window is taken away, since its
      // descendants count as disabled too.
      if (S().focus && Within(S().focus, w)) {
        lost = S().focus;
        S().focus = nullptr;
      }
      if (S().capture && Within(S().capture, w)) S().capture = nullptr;
    }
  }
  if (lost) Ui_Send(lost, WM_KILLFOCUS, 0, 0);
  // True only on a real change: enabling a disabled window compares 1 with 0, while disabling it
  // again compares 1 with 1 and sends nothing.
  if (was_disabled != !enable) Ui_Send(window, WM_ENABLE, enable ? 1 : 0, 0);
  return was_disabled;
}

int IsWindowEnabled(HWND window) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  return w && Enabled(w);
}

// ---- Painting ----

int InvalidateRect(HWND window, const RECT* rect, int erase) {
  std::lock_guard<std::mutex> hold(S().lock);
  // Without a window the rectangle is in screen coordinates and everything under it is marked,
  // bare desktop included.
  if (!window) {
    Expose(rect ? *rect : RECT{0, 0, Ui_ScreenWidth(), Ui_ScreenHeight()});
    return 1;
  }
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  RECT client = Ui_ClientScreenRect(w);
  RECT area = client;
  if (rect) {
    area = *rect;
    OffsetRect(&area, client.left, client.top);
  }
  InvalidateScreenArea(w, area, erase != 0);
  // Marking exactly the client area never reaches the frame, so visible scroll bars are flagged
  // here.
  if (!rect) w->frame_dirty = w->frame_dirty || w->bars[0].shown || w->bars[1].shown;
  return 1;
}

int InvalidateRgn(HWND window, HRGN region, int erase) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o) return InvalidateRect(window, nullptr, erase);
  for (const RECT& r : o->region.rects) InvalidateRect(window, &r, erase);
  return 1;
}

int ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  if (rect) {
    w->update.Subtract(*rect);
  } else {
    w->update.Clear();
  }
  // Once no damage is left, the pending background erase goes with it.
  if (w->update.Empty()) w->erase = false;
  return 1;
}

int ValidateRgn(HWND window, HRGN region) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  if (!o) return ValidateRect(window, nullptr);
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  w->update.Subtract(o->region);
  return 1;
}

int GetUpdateRect(HWND window, RECT* out, int) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  if (out) *out = w->update.Box();
  return !w->update.Empty();
}

int32_t GetUpdateRgn(HWND window, HRGN region, int) {
  UiGdiObject* o = Ui_Object(region, UI_OBJ_REGION);
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w || !o) return ERROR;
  o->region = w->update;
  return o->region.Kind();
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  UiRegion area;
  bool erase, frame;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w || !paint) return nullptr;
    // The damage is taken and cleared before painting begins, so anything invalidated while the
    // handler paints waits for the next pass.
    area = w->update;
    erase = w->erase;
    frame = w->frame_dirty;
    w->update.Clear();
    w->erase = false;
    w->began_paint = true;
    RECT client = Ui_ClientScreenRect(w);
    // Read before the offset: rcPaint is in client coordinates, while the region used for clipping
    // the context is moved to screen coordinates.
    paint->rcPaint = area.Box();
    area.Offset(client.left, client.top);
  }
  if (frame) Ui_DrawFrame(window);
  HDC dc = Ui_NewWindowDc(window, false, &area);
  paint->hdc = dc;
  paint->fErase = 0;
  // The erase comes after the context exists, as the message carries it. A nonzero answer means
  // erased and gives fErase = 0.
  if (dc && erase) paint->fErase = Ui_Send(window, WM_ERASEBKGND, WPARAM(dc), 0) ? 0 : 1;
  return dc;
}

int EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return 0;
  return ReleaseDC(window, paint->hdc);
}

int UpdateWindow(HWND window) {
  bool paint, frame;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    paint = Ui_Visible(w) && !w->update.Empty();
    frame = Ui_Visible(w) && w->frame_dirty;
  }
  // A paint comes first because BeginPaint draws a dirty frame itself. When only the frame is
  // dirty it is drawn directly, without WM_PAINT.
  if (paint) {
    Ui_DispatchPaint(window);
  } else if (frame) {
    Ui_DrawFrame(window);
  }
  return 1;
}

int RedrawWindow(HWND window, const RECT* rect, HRGN region, uint32_t flags) {
  if (!window) return 0;
  if (flags & RDW_INVALIDATE) {
    if (region) {
      InvalidateRgn(window, region, (flags & RDW_ERASE) != 0);
    } else {
      InvalidateRect(window, rect, (flags & RDW_ERASE) != 0);
    }
  }
  if (flags & RDW_VALIDATE) ValidateRect(window, rect);
  if (flags & RDW_UPDATENOW) {
    std::vector<HWND> all;
    {
      std::lock_guard<std::mutex> hold(S().lock);
      UiWindow* w = Ui_Win(window);
      if (!w) return 0;
      if (flags & RDW_ALLCHILDREN) {
        Collect(w, &all);
      } else {
        all.push_back(w);
      }
    }
    // Works from a copy, as painting runs handlers that may change the tree; UpdateWindow checks
    // each handle again.
    for (HWND w : all) UpdateWindow(w);
  }
  return 1;
}

int32_t ScrollWindowEx(HWND window, int32_t dx, int32_t dy, const RECT* scroll, const RECT* clip,
                       HRGN update_region, RECT* update_rect, uint32_t flags) {
  RECT client;
  if (!GetClientRect(window, &client)) return ERROR;
  dx = Coordinate(dx);
  dy = Coordinate(dy);
  RECT area = scroll ? *scroll : client;
  HDC dc = Ui_NewWindowDc(window, false, nullptr);
  if (!dc) return ERROR;
  // The visible region without children: children move with the pixels.
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  RECT limit = clip ? *clip : client;
  ScrollDC(dc, dx, dy, &area, &limit, uncovered, nullptr);
  ReleaseDC(window, dc);
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (w) {
      // Pending damage moves with the pixels it belongs to.
      UiRegion moved = w->update;
      // With the whole 100 x 100 client area scrolled by dy = -10, damage at rows 50 to 60 is
      // lifted out and put back at rows 40 to 50. What leaves the clip limit is dropped.
      moved.Intersect(area);
      w->update.Subtract(area);
      moved.Offset(dx, dy);
      moved.Intersect(limit);
      w->update.Add(moved);
      if (flags & SW_SCROLLCHILDREN) {
        for (HWND c : w->children) {
          RECT before = Ui_WindowScreenRect(c);
          // Without a scroll rectangle all direct children move; with one, only those that touch
          // it. Deeper descendants follow because their rectangles are relative.
          if (!scroll || !Ui_RectEmpty(Ui_Intersect(c->rect, area))) {
            OffsetRect(&c->rect, dx, dy);
            if (Ui_Visible(c)) {
              ExposeChildArea(c, before);
              c->frame_dirty = true;
              ExposeChildArea(c, Ui_WindowScreenRect(c));
            }
          }
        }
      }
    }
  }
  UiGdiObject* u = Ui_Object(uncovered, UI_OBJ_REGION);
  // Done after the lock is released, because InvalidateRect takes it.
  if (flags & SW_INVALIDATE) {
    for (const RECT& r : u->region.rects) InvalidateRect(window, &r, (flags & SW_ERASE) != 0);
  }
  if (update_region) CombineRgn(update_region, uncovered, nullptr, RGN_COPY);
  if (update_rect) *update_rect = u->region.Box();
  // Read before DeleteObject, as `u` points into the object being deleted.
  int32_t kind = u->region.Kind();
  DeleteObject(uncovered);
  return kind;
}

// ---- Scroll bars ----

int ShowScrollBar(HWND window, int32_t bar, int show) {
  bool changed = false;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w || (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH)) return 0;
    for (int b = 0; b < 2; ++b) {
      if (bar != SB_BOTH && bar != b) continue;
      // Only a real change counts, so asking for the present state causes neither repainting nor
      // messages.
      if (w->bars[b].shown != (show != 0)) {
        w->bars[b].shown = show != 0;
        changed = true;
      }
    }
    if (changed && Ui_Visible(w)) {
      w->frame_dirty = true;
      Expose(Ui_WindowScreenRect(w));
    }
  }
  // A bar takes its room from the client area, so the window must learn its new client size.
  if (changed) SendSizeAndMove(window);
  return 1;
}

int32_t SetScrollInfo(HWND window, int32_t bar, const SCROLLINFO* info, int redraw) {
  if (!info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  int32_t pos;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return 0;
    SCROLLINFO& si = w->bars[bar].info;
    const SCROLLINFO was = si;
    if (info->fMask & SIF_RANGE) {
      si.nMin = info->nMin;
      si.nMax = info->nMax;
    }
    if (info->fMask & SIF_PAGE) si.nPage = info->nPage;
    if (info->fMask & SIF_POS) si.nPos = info->nPos;
    // The position stays within the range less a page.
    int64_t top = int64_t(si.nMax) - (si.nPage ? int64_t(si.nPage) - 1 : 0);
    // For a range of 0 to 99 with page 20 the last position is 99 - 19 = 80, so 95 becomes 80. If
    // the page exceeds the range, `top` falls below nMin and the position is nMin.
    si.nPos = int32_t(std::clamp<int64_t>(si.nPos, si.nMin, std::max<int64_t>(si.nMin, top)));
    pos = si.nPos;
    // Without redraw the bar is drawn by the next paint pass rather than at
    // once: a thumb left where it was would belie the position that taps
    // on the track are judged against.
    const bool moved = si.nMin != was.nMin || si.nMax != was.nMax || si.nPage != was.nPage ||
                       si.nPos != was.nPos;
    if (w->bars[bar].shown && (redraw || moved)) w->frame_dirty = true;
  }
  if (redraw) UpdateWindow(window);
  return pos;
}

int GetScrollInfo(HWND window, int32_t bar, SCROLLINFO* info) {
  if (!info || (bar != SB_HORZ && bar != SB_VERT)) return 0;
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(window);
  if (!w) return 0;
  const SCROLLINFO& si = w->bars[bar].info;
  if (info->fMask & SIF_RANGE) {
    info->nMin = si.nMin;
    info->nMax = si.nMax;
  }
  if (info->fMask & SIF_PAGE) info->nPage = si.nPage;
  if (info->fMask & SIF_POS) info->nPos = si.nPos;
  if (info->fMask & SIF_TRACKPOS) {
    // While this very bar is being dragged the live drag position is given; at any other time it
    // equals the set position. Fields not asked for in fMask are left untouched.
    info->nTrackPos = S().scroll_track == w && S().scroll_bar == bar ? S().track_pos : si.nPos;
  }
  return 1;
}

// ---- System colours and metrics ----

COLORREF GetSysColor(int32_t index) {
  // The handset's default scheme.
  static const COLORREF kColours[UI_SYS_COLOR_COUNT] = {
      RGB(0xC0, 0xC0, 0xC0),  // scroll bar
      RGB(0x00, 0x80, 0x80),  // background (desktop)
      RGB(0x00, 0x00, 0x80),  // active caption
      RGB(0x80, 0x80, 0x80),  // inactive caption
      RGB(0xFF, 0xFF, 0xFF),  // menu
      RGB(0xFF, 0xFF, 0xFF),  // window
      RGB(0x00, 0x00, 0x00),  // window frame
      RGB(0x00, 0x00, 0x00),  // menu text
      RGB(0x00, 0x00, 0x00),  // window text
      RGB(0xFF, 0xFF, 0xFF),  // caption text
      RGB(0xC0, 0xC0, 0xC0),  // active border
      RGB(0xC0, 0xC0, 0xC0),  // inactive border
      RGB(0x80, 0x80, 0x80),  // application workspace
      RGB(0x00, 0x00, 0x80),  // highlight
      RGB(0xFF, 0xFF, 0xFF),  // highlight text
      RGB(0xC0, 0xC0, 0xC0),  // button face
      RGB(0x80, 0x80, 0x80),  // button shadow
      RGB(0x80, 0x80, 0x80),  // grey text
      RGB(0x00, 0x00, 0x00),  // button text
      RGB(0xC0, 0xC0, 0xC0),  // inactive caption text
      RGB(0xFF, 0xFF, 0xFF),  // button highlight
      RGB(0x00, 0x00, 0x00),  // 3D dark shadow
      RGB(0xE0, 0xE0, 0xE0),  // 3D light
      RGB(0x00, 0x00, 0x00),  // tool-tip text
      RGB(0xFF, 0xFF, 0xE1),  // tool-tip background
      RGB(0xC0, 0xC0, 0xC0),  // static
      RGB(0x00, 0x00, 0x00),  // static text
  };
  // The flag is stripped so both forms work: 0x40000005 becomes 5, COLOR_WINDOW. Indexes outside
  // the table give 0, which is black.
  index &= ~int32_t(SYS_COLOR_INDEX_FLAG);
  if (index < 0 || index >= UI_SYS_COLOR_COUNT) return 0;
  return kColours[index];
}

int32_t GetSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXSCREEN:
      return Ui_ScreenWidth();
    case SM_CYSCREEN:
      return Ui_ScreenHeight();
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
      return Ui_ScaleX(13);
    case SM_CYCAPTION:
      return Ui_ScaleX(26);
    case SM_CXBORDER:
    case SM_CYBORDER:
      // Not scaled with the screen's dpi, matching the one-pixel border that BorderOf reserves and
      // Ui_DrawFrame draws.
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return Ui_ScaleX(3);
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
      return Ui_ScaleX(32);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return Ui_ScaleX(16);
    default:
      return 0;
  }
}

// ---- Cursors ----

struct UiCursor {
  uintptr_t id;  // a UI_IDC_ id
};

namespace {
// Cursor handles are addresses in this array, so they can be compared as pointers and are never
// freed. g_wait picks the wait cursor by position, so the order matters.
UiCursor g_standard[] = {{UI_IDC_ARROW}, {UI_IDC_WAIT}, {UI_IDC_SIZEWE}, {UI_IDC_SIZENS}};
UiCursor& g_wait = g_standard[1];
}  // namespace

HCURSOR LoadCursorW(HINSTANCE, const char16_t* name) {
  // The name is taken as a number and never read as text, so a real string pointer simply matches
  // no cursor and gives null.
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  for (UiCursor& cursor : g_standard) {
    if (cursor.id == id) return &cursor;
  }
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    old = S().cursor;
    S().cursor = cursor;
  }
  // The presenter is told only of a change, and after the lock is released. A null cursor is shown
  // as the arrow, though GetCursor still answers null.
  if (old != cursor) Ui_PresenterCursor(cursor ? cursor->id : UI_IDC_ARROW);
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().cursor;
}

int Ui_IsWaitCursor(HCURSOR cursor) {
  return cursor == &g_wait;
}
