// The frame buffer, the presenters and the raw input queue.
#include "device/ui/screen.h"

#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "device/system.h"
#include "device/ui/internal.h"
#include "device/ui/presenter.h"

namespace {

// Leaf locks: nothing else is taken while they are held.
std::mutex g_pixels_lock;  // the damage rectangle
std::mutex g_input_lock;   // the input queue

// Ui_ScreenSurface hands out pointers into this vector, so resizing it invalidates every surface
// taken before.
std::vector<uint16_t> g_frame;  // 5-6-5 pixels, rows top-down
std::atomic<int32_t> g_width{0}, g_height{0};
RECT g_damage = {0, 0, 0, 0};  // changed since the last present
// Kept in order of arrival, not of time: an input due later holds back those queued behind it.
std::deque<UiInput> g_input;
// Non-null means the screen is started. Users load it once into a local, so it cannot turn null
// between the test and the call.
std::atomic<const UiPresenter*> g_presenter{nullptr};

// Headless: the frame buffer is the whole screen.
int HeadlessStart(int32_t, int32_t, int32_t) {
  return 1;
}
void HeadlessStop() {}
void HeadlessPresent(const uint16_t*, int32_t, int32_t, const RECT&) {}
int HeadlessWait(uint32_t) {
  return 0;
}
void HeadlessWake() {}
void HeadlessCursor(uintptr_t) {}
const UiPresenter kHeadless = {UI_PRESENTER_HEADLESS, HeadlessStart, HeadlessStop,  HeadlessPresent,
                               HeadlessWait,          HeadlessWake,  HeadlessCursor};

int32_t EnvInt(const char* name, int32_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  // Text that is not a number gives 0 rather than the fallback; Ui_Start then turns a scale of 0
  // into 1.
  return int32_t(std::strtol(v, nullptr, 10));
}

bool SizeFromEnv(int32_t* width, int32_t* height) {
  const char* v = std::getenv("LARKSPAN_SCREEN");
  if (!v || !*v) return false;
  int w = 0, h = 0;
  // The outputs are written only when both numbers were read, so the caller's defaults survive a
  // malformed value.
  if (std::sscanf(v, "%dx%d", &w, &h) != 2) return false;
  *width = w;
  *height = h;
  return true;
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wl && *wl);
}

}  // namespace

int Ui_Start(const UiStartOptions* options) {
  UiStartOptions o = options ? *options : UiStartOptions{0, 0, UI_PRESENTER_AUTO, 0};
  if (g_presenter) return 0;
  // One missing dimension replaces both: 320 by 0 does not keep the 320.
  if (o.width <= 0 || o.height <= 0) {
    o.width = 480;
    o.height = 640;
    SizeFromEnv(&o.width, &o.height);
  }
  // The limits apply to the short and long side, so either orientation passes: 640x480 is
  // accepted, while 600x600 fails because its short side exceeds 480.
  if (std::min(o.width, o.height) < 240 || std::max(o.width, o.height) > 640 ||
      std::min(o.width, o.height) > 480) {
    return 0;
  }
  if (o.scale <= 0) o.scale = EnvInt("LARKSPAN_SCALE", 1);
  if (o.scale < 1 || o.scale > 4) o.scale = 1;
  int kind = o.presenter;
  // The environment is consulted only when the options leave the choice open, and an unknown value
  // leaves it automatic.
  if (kind == UI_PRESENTER_AUTO) {
    const char* forced = std::getenv("LARKSPAN_PRESENTER");
    if (forced && std::strcmp(forced, "headless") == 0) kind = UI_PRESENTER_HEADLESS;
    if (forced && std::strcmp(forced, "sdl") == 0) kind = UI_PRESENTER_SDL;
  }
  const UiPresenter* presenter = &kHeadless;
  if (kind == UI_PRESENTER_SDL || (kind == UI_PRESENTER_AUTO && HasDisplay())) {
    const UiPresenter* sdl = Ui_SdlPresenter();
    // An automatic choice falls back to headless when SDL2 cannot start; an explicit request fails
    // instead, before any screen state has changed.
    if (sdl && sdl->start(o.width, o.height, o.scale)) {
      presenter = sdl;
    } else if (kind == UI_PRESENTER_SDL) {
      return 0;
    }
  }
  {
    std::lock_guard<std::mutex> hold(g_pixels_lock);
    g_frame.assign(size_t(o.width) * size_t(o.height), 0);
    g_width = o.width;
    g_height = o.height;
    // Marks the whole screen as damaged so that the first present shows all of it.
    g_damage = RECT{0, 0, o.width, o.height};
  }
  {
    std::lock_guard<std::mutex> hold(g_input_lock);
    g_input.clear();
  }
  Ui_ResetInputState();
  {
    std::lock_guard<std::mutex> hold(Ui_Lock());
    Ui_State().input_thread = GetCurrentThreadId();
    // Published only after the frame buffer, size and input queue are ready, together with the
    // thread that Ui_PushInput wakes.
    g_presenter = presenter;
  }
  InvalidateRect(nullptr, nullptr, 1);  // the desktop
  return 1;
}

void Ui_Stop() {
  if (!g_presenter) return;
  Ui_DestroyAllWindows();
  const UiPresenter* presenter;
  {
    std::lock_guard<std::mutex> hold(Ui_Lock());
    presenter = g_presenter;
    // Cleared before stop() runs, so calls that load the presenter from here on find none. The
    // stop itself runs outside Ui_Lock.
    g_presenter = nullptr;
    Ui_State().input_thread = 0;
    Ui_State().cursor = nullptr;
  }
  presenter->stop();
  {
    // Emptied after the presenter has stopped, which also drops input it queued up to that point.
    std::lock_guard<std::mutex> hold(g_input_lock);
    g_input.clear();
  }
  std::lock_guard<std::mutex> hold(g_pixels_lock);
  g_width = 0;
  g_height = 0;
  g_frame.clear();
  // clear() alone would keep the capacity; this asks for the memory back.
  g_frame.shrink_to_fit();
}

int Ui_IsStarted() {
  return g_presenter != nullptr;
}

int Ui_PresenterKind() {
  const UiPresenter* p = g_presenter;
  return p ? p->kind : 0;
}

int32_t Ui_ScreenWidth() {
  return g_width;
}

int32_t Ui_ScreenHeight() {
  return g_height;
}

int32_t Ui_ScreenDpi() {
  int32_t w = g_width, h = g_height;
  // The shorter side decides, whatever the orientation: 640x480 gives 192, 320x480 gives 96.
  return w > 0 && std::min(w, h) >= 480 ? 192 : 96;
}

UiSurface Ui_ScreenSurface() {
  UiSurface s;
  if (g_frame.empty()) return s;
  s.top = reinterpret_cast<uint8_t*>(g_frame.data());
  s.width = g_width;
  s.height = g_height;
  s.pitch = s.width * 2;
  s.format = UI_PIX_565;
  return s;
}

void Ui_ScreenDamage(const RECT& r) {
  std::lock_guard<std::mutex> hold(g_pixels_lock);
  // Damage is a single bounding box, so small changes in two opposite corners cause the full
  // screen to be presented. Clipping matters because the SDL2 presenter computes its source
  // pointer from this rectangle.
  g_damage = Ui_Bounds(g_damage, Ui_Intersect(r, RECT{0, 0, g_width, g_height}));
}

COLORREF Ui_ScreenPixel(int32_t x, int32_t y) {
  UiSurface s = Ui_ScreenSurface();
  if (!s.top || x < 0 || y < 0 || x >= s.width || y >= s.height) return CLR_INVALID;
  return Ui_RgbToColour(Ui_ReadPixel(s, x, y));
}

void Ui_Present() {
  const UiPresenter* p = g_presenter;
  if (!p) return;
  RECT damage;
  {
    std::lock_guard<std::mutex> hold(g_pixels_lock);
    damage = g_damage;
    // Taken and reset under one lock, so damage reported while the presenter is drawing is kept
    // for the next present. The presenter is called after the lock is released.
    g_damage = RECT{0, 0, 0, 0};
  }
  if (!Ui_RectEmpty(damage)) p->present(g_frame.data(), g_width, g_height, damage);
}

int Ui_SaveScreenPng(const char* host_path) {
  UiSurface s = Ui_ScreenSurface();
  if (!s.top || !host_path) return 0;
  std::vector<uint8_t> rgb(size_t(s.width) * size_t(s.height) * 3);
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) {
      uint32_t v = Ui_ReadPixel(s, x, y);
      uint8_t* p = &rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(s.width);
  image.height = png_uint_32(s.height);
  image.format = PNG_FORMAT_RGB;
  // The first 0 asks for no conversion to 8 bits, as the data already is; the second, a row stride
  // of 0, means rows are packed without padding.
  int ok = png_image_write_to_file(&image, host_path, 0, rgb.data(), 0, nullptr);
  png_image_free(&image);
  return ok ? 1 : 0;
}

// ---- Presenter parts ----

void Ui_PresenterCursor(uintptr_t id) {
  if (const UiPresenter* p = g_presenter) p->cursor(id);
}

int Ui_PresenterWait(uint32_t milliseconds) {
  const UiPresenter* p = g_presenter;
  return p ? p->wait(milliseconds) : 0;
}

void Ui_PresenterWake() {
  if (const UiPresenter* p = g_presenter) p->wake();
}

// ---- Raw input ----

void Ui_PushInput(const UiInput& input) {
  {
    // This lock must be released before Ui_Lock is taken, since it is a leaf lock. Queueing comes
    // before the wake so that the woken thread finds the input.
    std::lock_guard<std::mutex> hold(g_input_lock);
    g_input.push_back(input);
  }
  std::lock_guard<std::mutex> hold(Ui_Lock());
  Ui_WakeThread(Ui_State().input_thread);
}

// Ignores the time stamp, so it also answers input that Ui_TakeInput would not hand out yet.
int Ui_PeekInput(UiInput* out) {
  std::lock_guard<std::mutex> hold(g_input_lock);
  if (g_input.empty()) return 0;
  if (out) *out = g_input.front();
  return 1;
}

int Ui_TakeInput(UiInput* out) {
  uint32_t now = GetTickCount();
  std::lock_guard<std::mutex> hold(g_input_lock);
  // The signed difference stays right when the tick count wraps: at 0xFFFFFFFB, an input stamped 5
  // is 10 ms ahead and waits. This holds for distances below 2^31 ms.
  if (g_input.empty() || int32_t(g_input.front().time - now) > 0) return 0;
  if (out) *out = g_input.front();
  g_input.pop_front();
  return 1;
}

// Removes the front input whether or not its time has come.
void Ui_DropInput() {
  std::lock_guard<std::mutex> hold(g_input_lock);
  if (!g_input.empty()) g_input.pop_front();
}

int Ui_NextInputTime(uint32_t* time) {
  std::lock_guard<std::mutex> hold(g_input_lock);
  if (g_input.empty()) return 0;
  // This is the time of the front entry, the one Ui_TakeInput tests, which need not be the
  // earliest in the queue.
  if (time) *time = g_input.front().time;
  return 1;
}
