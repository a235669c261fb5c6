// Inner parts of the window system shared by its sources: regions, pixel
// surfaces, the records behind windows, contexts and objects, and the
// screen's state. Only device/ui's own sources include this header.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "device/kernel.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"
#include "device/ui/ui.h"

// ---- Rectangles and regions ----

inline int32_t Ui_Saturate(int64_t v) {
  return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}
inline bool Ui_RectEmpty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}
RECT Ui_Intersect(const RECT& a, const RECT& b);  // empty rectangles come back as {0,0,0,0}
RECT Ui_Bounds(const RECT& a, const RECT& b);     // the empty one is left out

// A set of pixels kept as non-overlapping rectangles.
struct UiRegion {
  std::vector<RECT> rects;  // disjoint, none empty

  bool Empty() const { return rects.empty(); }
  RECT Box() const;
  void Clear() { rects.clear(); }
  void Set(const RECT& r);
  void Add(const RECT& r);
  void Subtract(const RECT& r);
  void Intersect(const RECT& r);
  void Add(const UiRegion& other);
  void Subtract(const UiRegion& other);
  void Intersect(const UiRegion& other);
  void Offset(int32_t dx, int32_t dy);
  bool Contains(int32_t x, int32_t y) const;
  bool Touches(const RECT& r) const;
  bool Equals(const UiRegion& other) const;
  int Kind() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
};

// ---- Pixel surfaces ----

enum UiPixelFormat : int {
  UI_PIX_565 = 1,   // 16 bits, red 11-15, green 5-10, blue 0-4
  UI_PIX_555 = 2,   // 16 bits, red 10-14, green 5-9, blue 0-4
  UI_PIX_X888 = 3,  // 32 bits, 0x00RRGGBB
};
struct UiSurface {
  uint8_t* top = nullptr;   // first byte of the top row
  int32_t pitch = 0;        // bytes from a row to the one below (negative: bottom-up)
  int32_t width = 0;        // pixels
  int32_t height = 0;       // pixels
  int format = UI_PIX_565;  // a UiPixelFormat
};
// Colours cross these calls as 0x00RRGGBB.
uint32_t Ui_ReadPixel(const UiSurface& s, int32_t x, int32_t y);
void Ui_WritePixel(const UiSurface& s, int32_t x, int32_t y, uint32_t rgb);
void Ui_FillSpan(const UiSurface& s, int32_t x0, int32_t x1, int32_t y, uint32_t rgb);
inline uint32_t Ui_ColourToRgb(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF Ui_RgbToColour(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
// What a colour becomes when stored in that format and read back.
uint32_t Ui_Quantise(int format, uint32_t rgb);

// ---- GDI objects ----

struct UiFont;
enum UiObjectKind : int { UI_OBJ_BITMAP = 1, UI_OBJ_BRUSH, UI_OBJ_PEN, UI_OBJ_FONT, UI_OBJ_REGION };
struct UiGdiObject {
  int kind = 0;          // a UiObjectKind
  bool stock = false;    // never deleted
  int32_t selected = 0;  // contexts that hold it selected
  // Bitmap.
  UiSurface surface;           // its pixels
  uint8_t* storage = nullptr;  // owned pixel block
  size_t storage_size = 0;     // its bytes
  int32_t bits_per_pixel = 0;  // 16 or 32
  // Brush and pen.
  COLORREF colour = 0;  // 0x00BBGGRR
  bool null = false;    // NULL_BRUSH, NULL_PEN
  // Font.
  UiFont* font = nullptr;  // owned
  // Region.
  UiRegion region;
};
// Answers the object when it is a live object of that kind (0: any).
UiGdiObject* Ui_Object(HGDIOBJ object, int kind);
HGDIOBJ Ui_NewObject(int kind);
// The colour a brush argument stands for (a brush, or a system colour index
// + 1, with or without SYS_COLOR_INDEX_FLAG). False for the null brush.
bool Ui_BrushColour(HBRUSH brush, COLORREF* colour);

// ---- Contexts ----

struct UiDcState {
  HGDIOBJ pen, brush, font;  // selected objects
  COLORREF text, bk;         // colours
  int32_t bk_mode;           // TRANSPARENT or OPAQUE
  bool has_clip;             // a clip region was selected
  UiRegion clip;             // that region, device coordinates
  POINT position;            // current position for LineTo
};
struct UiDc {
  bool is_window = false;    // drawing onto the screen for a window
  HWND window = nullptr;     // that window (null: the whole screen)
  HGDIOBJ bitmap = nullptr;  // memory context: the selected bitmap
  UiSurface surface;         // where pixels go
  POINT origin = {0, 0};     // device position of logical (0, 0)
  UiRegion visible;          // device coordinates; the most a drawing may touch
  UiRegion effective;        // visible ∩ clip, device coordinates
  UiDcState state;
  std::vector<UiDcState> saved;  // SaveDC stack
};
UiDc* Ui_Dc(HDC dc);  // the context when it is live
void Ui_DcRecomputeClip(UiDc* dc);
// Marks screen pixels as changed for the presenter.
void Ui_ScreenDamage(const RECT& screen_rect);
void Ui_DcDamage(UiDc* dc, const RECT& device_rect);
HDC Ui_NewWindowDc(HWND window, bool whole_window, const UiRegion* limit);

// ---- Fonts (font.cc) ----

// Draws text in the context's font at device position (x, y) = top-left of
// the cell; answers the advance. Glyphs are clipped to dc->effective and to
// `clip` when given (device coordinates).
int32_t Ui_FontDrawText(UiDc* dc, UiFont* font, int32_t x, int32_t y, const char16_t* text,
                        int32_t count, const int32_t* dx, const RECT* clip, uint32_t rgb);
int32_t Ui_FontAdvances(UiFont* font, const char16_t* text, int32_t count, int32_t* ends);
void Ui_FontMetrics(UiFont* font, TEXTMETRICW* out);
void Ui_FreeFont(UiFont* font);
void Ui_FontDescription(UiFont* font, LOGFONTW* out);
// Whether the font found a face (it is matched here on its first use).
bool Ui_FontUsable(UiFont* font);
UiFont* Ui_DcFont(UiDc* dc);  // the selected font or the system font

// ---- Windows ----

struct UiClass {
  WNDCLASSW info;  // as registered, with the name copied below
  std::u16string name;
};
struct UiScrollBar {
  bool shown = false;  // the bar takes room
  SCROLLINFO info = {sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
};
struct UiWindow {
  UiClass* cls = nullptr;
  WNDPROC proc = nullptr;
  uint32_t style = 0;          // WS_ bits
  uint32_t ex_style = 0;       // WS_EX_ bits
  HWND parent = nullptr;       // children: the parent
  HWND owner = nullptr;        // top-level windows: the owner
  std::vector<HWND> children;  // topmost first
  RECT rect = {0, 0, 0, 0};    // parent client (child) or screen coordinates
  std::u16string text;
  intptr_t id = 0;              // children's id
  intptr_t user_data = 0;       // GWL_USERDATA
  std::vector<intptr_t> extra;  // cbWndExtra words
  UiRegion update;              // client coordinates
  bool erase = false;           // the update region wants WM_ERASEBKGND
  bool frame_dirty = false;     // border and scroll bars want drawing
  bool began_paint = false;     // BeginPaint ran during the current WM_PAINT
  bool alive = true;            // false once destroyed
  bool destroying = false;
  uint32_t thread = 0;   // owning thread
  HFONT font = nullptr;  // WM_SETFONT
  UiScrollBar bars[2];   // SB_HORZ, SB_VERT
  HCURSOR cursor = nullptr;
};

struct UiTimer {
  HWND window;        // null: a thread timer
  uintptr_t id;       // the caller's id, or the one SetTimer made
  uint32_t interval;  // ms between firings
  uint32_t due;       // GetTickCount of the next firing
  TIMERPROC proc;     // called instead of posting WM_TIMER, or null
  uint32_t thread;    // thread whose loop fires it
  bool once;          // removed after firing
};

// One thread's messages.
struct UiQueue {
  uint32_t thread = 0;           // its GetCurrentThreadId
  std::deque<MSG> posted;        // PostMessageW, oldest first
  bool quit = false;             // PostQuitMessage ran
  int32_t quit_code = 0;         // its exit code
  std::condition_variable wake;  // signalled on every post, invalidation or input
};

// Everything the window system keeps, under one lock.
struct UiState {
  std::mutex lock;                        // never held while a window procedure runs
  std::vector<UiClass*> classes;          // registered classes, owned
  std::unordered_set<UiWindow*> windows;  // live windows
  std::vector<HWND> top;                  // top-level windows, topmost first
  HWND focus = nullptr;                   // keyboard focus
  HWND capture = nullptr;                 // pen capture
  HWND active = nullptr;                  // active top-level window
  std::vector<UiWindow*> graveyard;       // destroyed, freed when no procedure runs
  int32_t calls = 0;                      // window procedures running now
  std::vector<UiTimer> timers;
  uintptr_t next_timer_id = 1;            // for thread timers
  std::map<uint32_t, UiQueue*> queues;    // by thread, owned
  HCURSOR cursor = nullptr;               // the cursor shown
  HWND scroll_track = nullptr;            // window whose scroll bar the pen holds
  int32_t scroll_bar = 0;                 // SB_HORZ or SB_VERT
  int32_t scroll_part = 0;                // SB_ code of the part held
  int32_t track_pos = 0;                  // thumb position while dragged
  POINT track_start = {0, 0};             // pen position when the thumb was taken
  int32_t track_start_pos = 0;            // scroll position then
  uint8_t keys[256] = {};                 // 1 while the virtual key is down
  uint32_t pen_down_time = 0;             // GetTickCount of the last pen-down input
  std::atomic<uint32_t> input_thread{0};  // the thread that took the screen
  UiPromptScript script = nullptr;        // modal prompt answers
  void* script_context = nullptr;
};
UiState& Ui_State();
std::mutex& Ui_Lock();
UiWindow* Ui_Win(HWND window);  // the window when alive (lock held)
// Window and client rectangles in screen coordinates (lock held).
RECT Ui_WindowScreenRect(UiWindow* w);
RECT Ui_ClientScreenRect(UiWindow* w);
bool Ui_Visible(UiWindow* w);  // with all ancestors
// What of the window (client area or whole) is visible on the screen.
void Ui_VisibleRegion(UiWindow* w, bool whole, bool clip_children, UiRegion* out);
// The screen surface (lock held or the screen started).
UiSurface Ui_ScreenSurface();
int32_t Ui_ScaleX(int32_t n);  // (n * dpi + 48) / 96
LRESULT Ui_Send(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
void Ui_DrawFrame(HWND window);                             // border and scroll bars
void Ui_ScrollBarRects(UiWindow* w, int bar, RECT* whole);  // window coordinates
RECT Ui_ScrollThumb(UiWindow* w, int bar);                  // window coordinates
// Message-loop parts (message.cc). Lock held for the first two.
void Ui_WakeThread(uint32_t thread);
void Ui_RemoveTimersOf(UiWindow* w);
void Ui_DispatchPaint(HWND window);  // sends WM_PAINT, validating when nobody painted
// Presenter parts (screen.cc).
void Ui_PresenterCursor(uintptr_t id);  // a UI_IDC_ id
// Waits up to `milliseconds` for host input when the presenter can (answers
// 1), else answers 0 at once.
int Ui_PresenterWait(uint32_t milliseconds);
void Ui_PresenterWake();  // ends such a wait early; any thread
// Waits up to `milliseconds` for host input or a watched socket of the
// calling thread `me` (its ready functions run), whichever comes first
// (host_wait.cc).
void Ui_WaitHostAndWatches(uint32_t me, uint32_t milliseconds);
void Ui_DropInput();      // removes the next queued input, due or not
// Window-system teardown (window.cc), called by Ui_Stop.
void Ui_DestroyAllWindows();
void Ui_ResetInputState();
// When the next timer of a thread falls due; 0 when it has none.
int Ui_NextTimerDue(uint32_t thread, uint32_t* due);
// Runs the test driver's queued call of that number (driver.cc); the loop
// that takes a UI_INPUT_CALL input runs it in the input's turn.
void Ui_RunDriverCall(uint32_t number);
