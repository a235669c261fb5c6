// The page view window: the window that shows one engine frame. It keeps a
// 16-bit back buffer into which the engine's drawing slots draw and from
// which the screen is painted, repaints dirty areas on request, draws the
// frame-focus border, turns pen input into events for the frame's event
// target (with drag scrolling in scroll mode and tap-and-hold menus), hands
// keys to the main frame and scroll-bar actions to the engine.
//
// Does not: lay out framesets or make their border windows, create child or
// inline views (the child-view slots do), or deliver keys to its own target.
// The engine is reached only through the FrameViewEngine table; the shell
// through port/port_host.h.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "device/ui/gdi.h"

struct FrameRecord;     // engine frame (engine core); opaque here
struct EngineView;      // engine view (engine core); opaque here
struct EngineInstance;  // the engine (engine core); opaque here
struct EventTarget;     // the engine's input record for this frame (engine core)
struct PixelSurface;    // imaging/pixel_surface.h

// What the window needs of the engine.
struct FrameViewEngine {
  int (*pen_down)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_up)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_move)(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  void (*pen_drag)(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  void (*release_target)(EventTarget* target);
  // A form control's value changed (combo box or list box selection).
  void (*value_changed)(EventTarget* target);
  // Paints the frame's rectangle into the context.
  void (*paint_frame)(EngineInstance* engine, FrameRecord* frame, HDC dc, const Rect* rect);
  // 1 when the point hits; the nine-word record's word 3 (link) or 5 (element)
  // nonzero marks an active element.
  int (*hit_test)(EngineInstance* engine, FrameRecord* frame, int32_t x, int32_t y,
                  intptr_t hit[9]);
  // Scrolls by (dx, dy); the engine clamps to the document.
  void (*scroll_frame)(EngineInstance* engine, FrameRecord* frame, int32_t dx, int32_t dy);
  void (*scroll_position)(FrameRecord* frame, int32_t* x, int32_t* y);
  EngineInstance* (*engine_of)(FrameRecord* frame);
  EngineView* (*view_of)(FrameRecord* frame);
  // The view's focused frame (pen-down may change it), or null.
  FrameRecord* (*focused_frame)(EngineView* view);
  FrameRecord* (*top_frame)(EngineView* view);
  // 1 when the view's top frame is a frameset and the view has an active frame.
  int (*frameset_has_active_frame)(EngineView* view);
};
void Port_SetFrameViewEngine(const FrameViewEngine* engine);  // copied; null: none
const FrameViewEngine* Port_FrameViewEngine();

struct CFrameViewWnd {
  HWND window;                 // the window; null before creation and after destruction
  CFrameViewWnd* parent_view;  // frameset or inline parent view window, or null
  int32_t inline_mark;         // 1 for an inline view
  int32_t frame_focus;         // 1 while this frame holds the keyboard focus
  int32_t inline_layout;       // 1 for an inline view: resizes its buffer even when hidden
  HBITMAP dib;                 // back buffer, 16 bits top-down; null when none
  HGDIOBJ previous_bitmap;     // what the memory context held before
  uint16_t* bits;              // the back buffer's pixels
  Rect dirty_bounds;           // union of the dirty rectangles since the last flush
  Region dirty;                // those rectangles; 0 when none or after a failed add
  int32_t dirty_lost;          // 1 after a failed add: the next flush repaints the bounds
  Rect drawn;                  // union of what the engine drew outside a flush
  HDC memory_dc;               // context with the back buffer selected; null when none
  int32_t flushing;            // 1 while the engine paints for a flush: drawn areas ignored
  int32_t virtual_width;       // layout width, pixels; negative: 1024
  int32_t virtual_height;      // layout height, pixels; negative: 768
  int32_t border_mode;         // 0, 1 or 2 (focus border only in 2)
  int32_t resize_frozen;       // 1: WM_SIZE keeps the back buffer
  int32_t pen_x;               // last pen-down point, client pixels; drag reference
  int32_t pen_y;
  int32_t drag_scrolling;  // 1 once a scroll-mode drag passed the threshold
  FrameRecord* frame;      // the bound frame; null until bound
  EventTarget* target;     // the frame's event target (the window's user data)
  int32_t scrolling;       // 1 while this window drives an engine scroll
};

// A cleared object with border mode 2 and the host's virtual canvas size.
void FrameView_Construct(CFrameViewWnd* view);
// Registers the window class once and creates the window (WS_CHILD of parent,
// or top-level when parent is null); 1 done, 0 failed (no back buffer).
int FrameView_Create(CFrameViewWnd* view, HWND parent, uint32_t style, const RECT& rect);
// Destroys the window (when it exists) and releases the target.
void FrameView_Destruct(CFrameViewWnd* view);
// Ties the window to its frame and target; the target becomes the user data.
void FrameView_Bind(CFrameViewWnd* view, FrameRecord* frame, EventTarget* target);

int FrameView_CreateBackBuffer(CFrameViewWnd* view, int32_t width, int32_t height);
void FrameView_BlitBackBuffer(CFrameViewWnd* view, HDC dc, const Rect* rect);
void FrameView_AddDrawnRect(CFrameViewWnd* view, const Rect* rect);
void FrameView_AddDirtyRect(CFrameViewWnd* view, const Rect* rect);
// Repaints every dirty rectangle into the back buffer and copies it out.
int FrameView_FlushDirty(CFrameViewWnd* view);
void FrameView_SetBorderMode(CFrameViewWnd* view, int32_t mode);
void FrameView_DrawFocusBorder(CFrameViewWnd* view);
void FrameView_SetResizeFrozen(CFrameViewWnd* view, int32_t flag);
void FrameView_ScrollTo(CFrameViewWnd* view, int32_t x, int32_t y);
// The window object behind a window handle made here, or null.
CFrameViewWnd* FrameView_FromHandle(HWND window);
// A copy of what the back buffer holds under `rect` (client pixels) made in
// `into` (initialised; what it held is freed): `rect`'s size in the buffer's
// own format (5-6-5, or 24-bit on a deeper display), black where `rect`
// leaves the buffer. 1, or 0 without a back buffer, with an empty rectangle
// or out of memory (`into` then holds nothing).
int FrameView_CopyBackBuffer(CFrameViewWnd* view, const Rect* rect, PixelSurface* into);

// Modifier word of pen events: 1 Shift, 2 Control, 8 Alt, 16/32/64 buttons.
uint32_t Port_GetInputModifiers();
// Modifier word of key events: adds bit 31 for an auto-repeat (flag 0x4000).
uint32_t Port_GetKeyModifiers(uint32_t key_flags);
