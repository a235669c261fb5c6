// Queues, the message loop, timers, input routing, tap-and-hold and prompt
// scripts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

#include "device/system.h"
#include "device/ui/internal.h"
#include "device/watch.h"

namespace {

UiState& S() {
  return Ui_State();
}

UiQueue* QueueOf(uint32_t thread) {
  UiQueue*& q = S().queues[thread];
  if (!q) {
    q = new UiQueue();
    q->thread = thread;
  }
  return q;
}

// The thread whose loop serves the window: its owner, or the caller for no
// window. False for a window that is gone (lock held).
bool OwnerThread(HWND window, uint32_t* thread) {
  if (!window) {
    *thread = GetCurrentThreadId();
    return true;
  }
  UiWindow* w = Ui_Win(window);
  if (!w) return false;
  *thread = w->thread;
  return true;
}

bool Matches(const MSG& m, HWND window, uint32_t first, uint32_t last) {
  if (window && m.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

POINT LastPen() {
  // The pen position goes with every message, as on the handset.
  static POINT none = {0, 0};
  return none;
}

MSG Make(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  MSG m = {window, message, wparam, lparam, GetTickCount(), LastPen()};
  return m;
}

bool Enabled(UiWindow* w) {
  for (UiWindow* c = w; c; c = c->parent) {
    if (c->style & WS_DISABLED) return false;
  }
  return true;
}

// Appends `w` to `closing` after the shown top-level windows of its thread
// that it owns while they disable it (a modal window's owner is disabled).
void CloseOwnedFirst(HWND w, std::vector<HWND>* closing, int depth) {
  constexpr int kDeepestModal = 16;  // nested questions; owners never form a ring
  if (depth < kDeepestModal && !Enabled(w)) {
    for (HWND owned : S().top) {
      if (owned->owner == w && owned->thread == w->thread && (owned->style & WS_VISIBLE))
        CloseOwnedFirst(owned, closing, depth + 1);
    }
  }
  closing->push_back(w);
}

UiWindow* TopOf(UiWindow* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

UiWindow* Hit(POINT screen) {
  for (HWND w : S().top) {
    if (!(w->style & WS_VISIBLE)) continue;
    RECT r = Ui_WindowScreenRect(w);
    if (!PtInRect(&r, screen)) continue;
    UiWindow* at = w;
    for (bool deeper = true; deeper;) {
      deeper = false;
      for (HWND c : at->children) {
        if (!(c->style & WS_VISIBLE) || (c->style & WS_DISABLED)) continue;
        RECT cr = Ui_WindowScreenRect(c);
        if (PtInRect(&cr, screen)) {
          at = c;
          deeper = true;
          break;
        }
      }
    }
    return at;
  }
  return nullptr;
}

uint32_t PenFlags() {
  uint32_t flags = 0;
  if (S().keys[VK_LBUTTON]) flags |= MK_LBUTTON;
  if (S().keys[VK_SHIFT]) flags |= MK_SHIFT;
  if (S().keys[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

// Scroll-bar parts under a pen-down; answers the SB_ code, or -1 when the
// point is on no bar (lock held). 5 (SB_THUMBTRACK) for the thumb.
int32_t BarPart(UiWindow* w, POINT screen, int32_t* bar) {
  RECT wr = Ui_WindowScreenRect(w);
  POINT p = {screen.x - wr.left, screen.y - wr.top};
  for (int32_t b = 0; b < 2; ++b) {
    if (!w->bars[b].shown) continue;
    RECT r;
    Ui_ScrollBarRects(w, b, &r);
    if (!PtInRect(&r, p)) continue;
    *bar = b;
    bool vertical = b == SB_VERT;
    int32_t arrow = vertical ? r.right - r.left : r.bottom - r.top;
    int32_t along = vertical ? p.y : p.x;
    int32_t start = vertical ? r.top : r.left, end = vertical ? r.bottom : r.right;
    if (along < start + arrow) return SB_LINEUP;
    if (along >= end - arrow) return SB_LINEDOWN;
    RECT thumb = Ui_ScrollThumb(w, b);
    if (Ui_RectEmpty(thumb)) return -1;
    if (PtInRect(&thumb, p)) return SB_THUMBTRACK;
    return along < (vertical ? thumb.top : thumb.left) ? SB_PAGEUP : SB_PAGEDOWN;
  }
  return -1;
}

// The scroll position a thumb dragged by `delta` pixels stands for (lock held).
int32_t ThumbPosition(UiWindow* w, int32_t bar, int32_t delta) {
  RECT r;
  Ui_ScrollBarRects(w, bar, &r);
  RECT thumb = Ui_ScrollThumb(w, bar);
  bool vertical = bar == SB_VERT;
  int32_t arrow = vertical ? r.right - r.left : r.bottom - r.top;
  int32_t length = (vertical ? r.bottom - r.top : r.right - r.left) - 2 * arrow;
  int32_t size = vertical ? thumb.bottom - thumb.top : thumb.right - thumb.left;
  const SCROLLINFO& si = w->bars[bar].info;
  int64_t span = int64_t(si.nMax) - si.nMin + 1 - (si.nPage ? si.nPage : 1);
  if (length - size <= 0 || span <= 0) return si.nPos;
  int64_t pos = S().track_start_pos + int64_t(delta) * span / (length - size);
  return int32_t(std::clamp<int64_t>(pos, si.nMin, si.nMin + span));
}

void SendScroll(HWND window, int32_t bar, int32_t code, int32_t pos) {
  Ui_Send(window, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL,
          WPARAM(uint32_t(code) | (uint32_t(uint16_t(pos)) << 16)), 0);
}

void Activate(HWND top) {
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(top);
    if (!w || w == S().active || (w->ex_style & WS_EX_NOACTIVATE)) return;
  }
  SetForegroundWindow(top);
}

// Turns one raw input into a message for this thread (answer true), or
// handles, forwards or drops it (answer false).
bool Route(const UiInput& in, MSG* out) {
  uint32_t me = GetCurrentThreadId();
  HWND target = nullptr;
  HWND activate = nullptr;
  uint32_t message = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
  POINT screen = {in.x, in.y};
  int32_t scroll_code = -1, scroll_bar = 0, scroll_pos = 0, scroll_end = 0;
  HCURSOR class_cursor = nullptr;  // the pen's window's cursor, or none
  {
    std::lock_guard<std::mutex> hold(S().lock);
    switch (in.kind) {
      case UI_INPUT_PEN_DOWN:
      case UI_INPUT_PEN_MOVE:
      case UI_INPUT_PEN_UP: {
        if (in.kind == UI_INPUT_PEN_DOWN) {
          S().keys[VK_LBUTTON] = 1;
          S().pen_down_time = in.time;
        }
        if (in.kind == UI_INPUT_PEN_UP) S().keys[VK_LBUTTON] = 0;
        if (UiWindow* t = Ui_Win(S().scroll_track)) {
          // The pen holds a scroll bar.
          scroll_bar = S().scroll_bar;
          if (S().scroll_part == SB_THUMBTRACK) {
            int32_t delta =
                scroll_bar == SB_VERT ? in.y - S().track_start.y : in.x - S().track_start.x;
            S().track_pos = ThumbPosition(t, scroll_bar, delta);
            scroll_pos = S().track_pos;
            scroll_code = in.kind == UI_INPUT_PEN_UP ? SB_THUMBPOSITION : SB_THUMBTRACK;
          }
          // The bar is let go once its last messages are sent: the thumb's
          // final position is the tracking position they are read with.
          if (in.kind == UI_INPUT_PEN_UP) scroll_end = 1;
          target = t;
          break;
        }
        UiWindow* w = Ui_Win(S().capture);
        if (!w) w = Hit(screen);
        if (!w || !Enabled(w)) return false;
        // A window holding the pen still has its own scroll bars worked
        // by it (an open list's bar).
        if (in.kind == UI_INPUT_PEN_DOWN && (!S().capture || Hit(screen) == w)) {
          int32_t part = BarPart(w, screen, &scroll_bar);
          if (part >= 0) {
            S().scroll_track = w;
            S().scroll_bar = scroll_bar;
            S().scroll_part = part;
            S().track_start = screen;
            S().track_start_pos = w->bars[scroll_bar].info.nPos;
            S().track_pos = S().track_start_pos;
            scroll_code = part == SB_THUMBTRACK ? -1 : part;
            target = w;
            activate = TopOf(w);
            break;
          }
        }
        target = w;
        class_cursor = w->cursor;
        RECT client = Ui_ClientScreenRect(w);
        lparam = MAKELPARAM(screen.x - client.left, screen.y - client.top);
        wparam = PenFlags();
        message = in.kind == UI_INPUT_PEN_DOWN ? WM_LBUTTONDOWN
                  : in.kind == UI_INPUT_PEN_UP ? WM_LBUTTONUP
                                               : WM_MOUSEMOVE;
        if (in.kind == UI_INPUT_PEN_DOWN) activate = TopOf(w);
        break;
      }
      case UI_INPUT_KEY_DOWN:
      case UI_INPUT_KEY_UP:
      case UI_INPUT_CHAR: {
        UiWindow* w = Ui_Win(S().focus);
        if (!w) w = Ui_Win(S().active);
        uint32_t key = in.key & 0xFF;
        bool was_down = S().keys[key] != 0;
        if (in.kind == UI_INPUT_KEY_DOWN) S().keys[key] = 1;
        if (in.kind == UI_INPUT_KEY_UP) S().keys[key] = 0;
        if (!w || !Enabled(w)) return false;
        target = w;
        if (in.kind == UI_INPUT_CHAR) {
          message = WM_CHAR;
          wparam = in.key & 0xFFFF;
          lparam = 1;
        } else if (in.kind == UI_INPUT_KEY_DOWN) {
          message = WM_KEYDOWN;
          wparam = key;
          lparam = 1 | (was_down ? 0x40000000 : 0);
        } else {
          message = WM_KEYUP;
          wparam = key;
          lparam = LPARAM(0xC0000001u);
        }
        break;
      }
      case UI_INPUT_QUIT: {
        // The host window was closed: every unowned top-level window is asked
        // to close. One that a modal window disables (a question, a dialog,
        // a sheet) waits for it, so the shown windows it owns are asked
        // first, the innermost first: each answers as its close says (a box
        // with its default), its loop ends, and the close goes on.
        std::vector<HWND> closing;
        for (HWND w : S().top) {
          if (!w->owner) CloseOwnedFirst(w, &closing, 0);
        }
        for (HWND w : closing) {
          QueueOf(w->thread)->posted.push_back(Make(w, WM_CLOSE, 0, 0));
          Ui_WakeThread(w->thread);
        }
        return false;
      }
      default:
        return false;
    }
  }
  if (activate) Activate(activate);
  // Shown before the window hears of the pen, so a window that picks its
  // own cursor on a move (a link) has the last word.
  if (class_cursor && !Ui_IsWaitCursor(GetCursor())) SetCursor(class_cursor);
  if (scroll_code >= 0 || scroll_end) {
    if (scroll_code >= 0) SendScroll(target, scroll_bar, scroll_code, scroll_pos);
    if (scroll_end) {
      {
        std::lock_guard<std::mutex> hold(S().lock);
        S().scroll_track = nullptr;
      }
      SendScroll(target, scroll_bar, SB_ENDSCROLL, 0);
    }
    return false;
  }
  if (!message) return false;
  MSG m = {target, message, wparam, lparam, in.time, screen};
  std::lock_guard<std::mutex> hold(S().lock);
  UiWindow* w = Ui_Win(target);
  if (!w) return false;
  if (w->thread != me) {
    QueueOf(w->thread)->posted.push_back(m);
    Ui_WakeThread(w->thread);
    return false;
  }
  *out = m;
  return true;
}

// The first window of this thread that wants painting, parents before their
// children and lower windows before higher ones (lock held). Windows whose
// frame alone is stale come back in `frames`.
UiWindow* FindPaint(UiWindow* w, uint32_t me, HWND only, std::vector<HWND>* frames) {
  if (!(w->style & WS_VISIBLE)) return nullptr;
  if (w->thread == me && (!only || only == w)) {
    if (!w->update.Empty()) return w;
    if (w->frame_dirty) frames->push_back(w);
  }
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (UiWindow* found = FindPaint(*it, me, only, frames)) return found;
  }
  return nullptr;
}

// Sleeps until a message is posted, the next timer or queued input is due, a
// watched socket is ready (its ready function runs) or `cap` ms passed.
void Wait(uint32_t me, uint32_t cap) {
  uint32_t delay = cap;
  uint32_t now = GetTickCount();
  {
    std::lock_guard<std::mutex> hold(S().lock);
    for (const UiTimer& t : S().timers) {
      if (t.thread != me) continue;
      int32_t left = int32_t(t.due - now);
      delay = std::min(delay, uint32_t(std::max(left, 0)));
    }
  }
  const bool watching = Dev_WatchCount(me) > 0;
  if (me == S().input_thread) {
    uint32_t when;
    if (Ui_NextInputTime(&when)) {
      delay = std::min(delay, uint32_t(std::max(int32_t(when - now), 0)));
    }
    if (watching && Ui_PresenterKind() == UI_PRESENTER_SDL) {
      Ui_WaitHostAndWatches(me, delay);
      return;
    }
    if (!watching && Ui_PresenterWait(delay)) return;
  }
  {
    std::unique_lock<std::mutex> hold(S().lock);
    UiQueue* q = QueueOf(me);
    if (!q->posted.empty() || q->quit) return;
    if (!watching) {
      q->wake.wait_for(hold, std::chrono::milliseconds(delay));
      return;
    }
  }
  // A post from now on interrupts the wait (Ui_WakeThread).
  Dev_WaitWatches(delay);
}

// A loop that polls for messages instead of waiting (a modal step loop
// that works between its peeks), or one that timers keep busy, never lets
// the screen go idle: what it draws reaches the host screen here, as a
// handset shows drawing at once, at most once a frame so that polling
// stays cheap.
void PresentWhilePolling() {
  constexpr uint32_t kFrameMs = 16;
  static uint32_t last = 0;
  const uint32_t now = GetTickCount();
  if (now - last < kFrameMs) return;
  last = now;
  Ui_Present();
}

}  // namespace

void Ui_WakeThread(uint32_t thread) {
  auto it = S().queues.find(thread);
  if (it != S().queues.end()) it->second->wake.notify_all();
  Dev_InterruptWatchWait(thread);
  if (thread == S().input_thread) Ui_PresenterWake();
}

void Ui_RemoveTimersOf(UiWindow* w) {
  auto& timers = S().timers;
  timers.erase(
      std::remove_if(timers.begin(), timers.end(), [&](const UiTimer& t) { return t.window == w; }),
      timers.end());
}

void Ui_ResetInputState() {
  std::lock_guard<std::mutex> hold(S().lock);
  std::fill(std::begin(S().keys), std::end(S().keys), 0);
  S().scroll_track = nullptr;
}

void Ui_DispatchPaint(HWND window) {
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w) return;
    w->began_paint = false;
  }
  Ui_Send(window, WM_PAINT, 0, 0);
  bool frame = false;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    UiWindow* w = Ui_Win(window);
    if (!w || w->began_paint) return;
    // Nobody painted: the damage is dropped so that the loop goes idle.
    w->update.Clear();
    w->erase = false;
    frame = w->frame_dirty;
  }
  if (frame) Ui_DrawFrame(window);
}

// ---- Sending and posting ----

LRESULT SendMessageW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    Ui_DispatchPaint(window);
    return 0;
  }
  return Ui_Send(window, message, wparam, lparam);
}

int PostMessageW(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> hold(S().lock);
  uint32_t thread;
  if (!OwnerThread(window, &thread)) return 0;
  QueueOf(thread)->posted.push_back(Make(window, message, wparam, lparam));
  Ui_WakeThread(thread);
  return 1;
}

int PostThreadMessageW(uint32_t thread_id, uint32_t message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::mutex> hold(S().lock);
  QueueOf(thread_id)->posted.push_back(Make(nullptr, message, wparam, lparam));
  Ui_WakeThread(thread_id);
  return 1;
}

void PostQuitMessage(int32_t exit_code) {
  std::lock_guard<std::mutex> hold(S().lock);
  UiQueue* q = QueueOf(GetCurrentThreadId());
  q->quit = true;
  q->quit_code = exit_code;
}

// ---- The loop ----

int PeekMessageW(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove) {
  if (!msg) return 0;
  uint32_t me = GetCurrentThreadId();
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(S().lock);
      UiQueue* q = QueueOf(me);
      for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
        if (!Matches(*it, window, first, last)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) q->posted.erase(it);
        return 1;
      }
    }
    // Input only for an unfiltered peek on the thread that has the screen.
    if (me == S().input_thread && !window && first == 0 && last == 0) {
      Ui_PresenterWait(0);  // whatever the host has for us by now
      UiInput in;
      if (Ui_TakeInput(&in)) {
        if (in.kind == UI_INPUT_CALL) {
          Ui_RunDriverCall(in.key);  // no lock is held: the call may queue more
          continue;
        }
        MSG m;
        if (Route(in, &m)) {
          *msg = m;
          if (!(remove & PM_REMOVE)) {
            std::lock_guard<std::mutex> hold(S().lock);
            QueueOf(me)->posted.push_front(m);
          }
          return 1;
        }
        continue;
      }
    }
    std::vector<HWND> frames;
    HWND paint = nullptr;
    {
      std::lock_guard<std::mutex> hold(S().lock);
      UiQueue* q = QueueOf(me);
      if (q->quit && (first == 0 || (WM_QUIT >= first && WM_QUIT <= last))) {
        *msg = Make(nullptr, WM_QUIT, WPARAM(q->quit_code), 0);
        if (remove & PM_REMOVE) q->quit = false;
        return 1;
      }
      if (first == 0 || (WM_PAINT >= first && WM_PAINT <= last)) {
        for (auto it = S().top.rbegin(); it != S().top.rend() && !paint; ++it) {
          paint = FindPaint(*it, me, window, &frames);
        }
      }
    }
    for (HWND f : frames) Ui_DrawFrame(f);
    if (paint) {
      *msg = Make(paint, WM_PAINT, 0, 0);
      return 1;
    }
    if (first == 0 || (WM_TIMER >= first && WM_TIMER <= last)) {
      uint32_t now = GetTickCount();
      bool found = false;
      {
        std::lock_guard<std::mutex> hold(S().lock);
        UiTimer* due = nullptr;
        for (UiTimer& t : S().timers) {
          if (t.thread != me || (window && t.window != window)) continue;
          if (int32_t(now - t.due) < 0) continue;
          if (!due || int32_t(t.due - due->due) < 0) due = &t;
        }
        if (due) {
          *msg = Make(due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
          if (remove & PM_REMOVE) {
            if (due->once) {
              S().timers.erase(S().timers.begin() + (due - S().timers.data()));
            } else {
              due->due = now + std::max<uint32_t>(due->interval, 1);
            }
          }
          found = true;
        }
      }
      if (found) {
        // Every paint is done by now (they come before timers), so the
        // screen is whole: timers due on and on must not keep it from the
        // host screen.
        if (me == S().input_thread) PresentWhilePolling();
        return 1;
      }
    }
    // Nothing else to do: a watched socket that is ready by now runs its
    // ready function, which may post or arm a timer.
    if (first == 0 && last == 0 && !window && Dev_WatchCount(me) > 0 && Dev_WaitWatches(0) > 0)
      continue;
    if (me == S().input_thread) PresentWhilePolling();
    return 0;
  }
}

int GetMessageW(MSG* msg, HWND window, uint32_t first, uint32_t last) {
  if (!msg) return -1;
  if (window && !IsWindow(window)) return -1;
  uint32_t me = GetCurrentThreadId();
  for (;;) {
    if (PeekMessageW(msg, window, first, last, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
    if (me == S().input_thread) Ui_Present();
    // Every post, timer, input and watched socket wakes the wait: no
    // time-out of its own, so that an idle program sleeps.
    Wait(me, INFINITE);
  }
}

int Ui_WaitMessage(uint32_t milliseconds) {
  MSG m;
  if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return 1;
  uint32_t me = GetCurrentThreadId();
  if (me == S().input_thread) Ui_Present();
  Wait(me, milliseconds);
  return PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
}

int TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return 0;
  char16_t c;
  switch (msg->wParam) {
    case VK_RETURN:
      c = u'\r';
      break;
    case VK_BACK:
      c = 8;
      break;
    case VK_TAB:
      c = u'\t';
      break;
    case VK_ESCAPE:
      c = 27;
      break;
    default:
      return 0;
  }
  std::lock_guard<std::mutex> hold(S().lock);
  MSG m = *msg;
  m.message = WM_CHAR;
  m.wParam = c;
  QueueOf(GetCurrentThreadId())->posted.push_front(m);
  return 1;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (msg->message == WM_PAINT) {
    Ui_DispatchPaint(msg->hwnd);
    return 0;
  }
  return Ui_Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- Timers ----

namespace {

uintptr_t AddTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC proc, bool once) {
  uint32_t now = GetTickCount();
  std::lock_guard<std::mutex> hold(S().lock);
  uint32_t thread;
  if (!OwnerThread(window, &thread)) return 0;
  for (UiTimer& t : S().timers) {
    if (t.window == window && t.id == id && (window || t.thread == thread)) {
      t.interval = milliseconds;
      t.due = now + milliseconds;
      t.proc = proc;
      t.once = once;
      Ui_WakeThread(thread);
      return window ? 1 : id;
    }
  }
  if (!window) {
    // Thread timers get ids of their own, kept clear of the small ids
    // windows use.
    id = 0x10000 + S().next_timer_id++;
  }
  S().timers.push_back(UiTimer{window, id, milliseconds, now + milliseconds, proc, thread, once});
  Ui_WakeThread(thread);
  return window ? 1 : id;
}

}  // namespace

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC proc) {
  uintptr_t r = AddTimer(window, id, milliseconds, proc, false);
  return window && r ? (id ? id : 1) : r;
}

uintptr_t Ui_SetOneShotTimer(HWND window, uintptr_t id, uint32_t milliseconds, TIMERPROC proc) {
  uintptr_t r = AddTimer(window, id, milliseconds, proc, true);
  return window && r ? (id ? id : 1) : r;
}

int Ui_NextTimerDue(uint32_t thread, uint32_t* due) {
  std::lock_guard<std::mutex> hold(S().lock);
  bool found = false;
  for (const UiTimer& t : S().timers) {
    if (t.thread != thread) continue;
    if (!found || int32_t(t.due - *due) < 0) *due = t.due;
    found = true;
  }
  return found;
}

int KillTimer(HWND window, uintptr_t id) {
  std::lock_guard<std::mutex> hold(S().lock);
  uint32_t me = GetCurrentThreadId();
  auto& timers = S().timers;
  for (auto it = timers.begin(); it != timers.end(); ++it) {
    if (it->window == window && it->id == id && (window || it->thread == me)) {
      timers.erase(it);
      return 1;
    }
  }
  return 0;
}

// ---- Keys ----

int16_t GetKeyState(int32_t virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  std::lock_guard<std::mutex> hold(S().lock);
  return S().keys[virtual_key] ? int16_t(0x8000) : int16_t(0);
}

int16_t GetAsyncKeyState(int32_t virtual_key) {
  return GetKeyState(virtual_key);
}

// ---- Tap and hold ----

int32_t Ui_TapAndHoldTolerance() {
  return Ui_ScaleX(5);
}

int Ui_RecognizeTapAndHold(HWND window, POINT client_point) {
  POINT origin = client_point;
  if (!ClientToScreen(window, &origin)) return 0;
  uint32_t start;
  {
    // The hold counts from the pen-down being handled, not from now.
    std::lock_guard<std::mutex> hold(S().lock);
    start = S().keys[VK_LBUTTON] ? S().pen_down_time : GetTickCount();
  }
  int32_t tolerance = Ui_TapAndHoldTolerance();
  for (;;) {
    UiInput in;
    if (Ui_PeekInput(&in)) {
      if (int32_t(in.time - start) >= int32_t(UI_TAP_AND_HOLD_MS)) return 1;
      if (in.kind == UI_INPUT_PEN_MOVE && std::abs(in.x - origin.x) <= tolerance &&
          std::abs(in.y - origin.y) <= tolerance) {
        Ui_DropInput();  // a wobble of the pen
        continue;
      }
      return 0;
    }
    if (Ui_PresenterKind() != UI_PRESENTER_SDL) return 1;  // nobody lifts the pen
    uint32_t held = GetTickCount() - start;
    if (held >= UI_TAP_AND_HOLD_MS) return 1;
    Ui_PresenterWait(std::min<uint32_t>(UI_TAP_AND_HOLD_MS - held, 20));
  }
}

// ---- Prompt scripts ----

void Ui_SetPromptScript(UiPromptScript script, void* context) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().script = script;
  S().script_context = context;
}

int Ui_AskPromptScript(const char16_t* kind, const char16_t* caption, const char16_t* text,
                       uint32_t type, int32_t* answer) {
  UiPromptScript script;
  void* context;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    script = S().script;
    context = S().script_context;
  }
  if (!script || !answer) return 0;
  return script(context, kind, caption, text, type, answer);
}
