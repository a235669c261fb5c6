// The frame drawing wrappers: the engine's only way to reach the UI platform
// table. Each wrapper takes the frame (or view) it works for, finds the
// view's table, adds the host-side handles the frame carries and calls one
// slot.
//
// Does not: draw, measure or keep anything of its own; decide what a slot
// does (port/ui_table.h says); or call a slot that the table left empty (the
// wrapper then answers 0 and does nothing).
//
// Drawing wrappers first clip what they are asked to draw against the
// frame's clip rectangle and call the host only when something is left, so a
// host never sees drawing outside the frame's visible area. Results: the
// slot's result where it has one; otherwise 1 when the slot was called (or
// nothing was left to draw of an overlapping request) and 0 when it was not.
//
// Repaints: an invalidation marks the frame's repaint as pending; the flush
// runs it once, and not at all while the frame's repaint hold is above 0.
//
// The records below are the fields of the engine's frame and view records
// that the wrappers read and write; the engine core keeps them current.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "port/ui/ui_table.h"

struct ViewDrawState;

// A frame's bit: an invalidation whose repaint is still pending.
constexpr uint32_t kFramePendingRepaint = 0x200000;

struct FrameDrawState {
  FrameRecord* record;         // the engine frame these fields belong to (bound by slot 12)
  ViewDrawState* view;         // the frame's engine view
  void* host_window;           // window object its view window lives in (inline: the container)
  CFrameViewWnd* view_window;  // the drawing target handed to every view slot
  Rect clip;                   // current clip, view client coordinates
  Rect visible;                // visible rectangle, set at the start of each drawing pass
  void* viewport;              // the frame's viewport state, read through the viewport hook
  uint32_t flags;              // frame flag word; kFramePendingRepaint is the wrappers'
  int32_t repaint_hold;        // while > 0 pending repaints are not flushed
  FrameDrawState* parent;      // parent frame, null for a top frame
};

struct ViewDrawState {
  UiPlatformTable* table;     // the view's UI platform table
  void* host_window;          // the view's host (its browser window object)
  FrameDrawState* top_frame;  // the view's top frame
};

// The frame's viewport rectangle {0, 0, viewport width, viewport height},
// installed by the page layer. Without it a drawing pass keeps the visible
// rectangle it had.
using FrmViewportRectFn = void (*)(void* viewport, Rect* out);
void Frm_SetViewportRectFn(FrmViewportRectFn function);

// ---- Fonts and text measurement (no clipping) ----

FontSlotTable* Frm_GetGlyphCache(FrameDrawState* frame);
int Frm_GetButtonLabel(FrameDrawState* frame, int32_t kind, int32_t label, const uint8_t** text,
                       int32_t* length);
CQZ3Font* Frm_CreateFont(FrameDrawState* frame, const FontSlot* slot, int32_t size,
                         const uint8_t* face, const uint8_t* description, int32_t charset);
int Frm_ReleaseFont(FrameDrawState* frame, CQZ3Font* font);
int Frm_GetFontMetrics(FrameDrawState* frame, CQZ3Font* font, int32_t out[4]);
int Frm_FillWidthTable(FrameDrawState* frame, CQZ3Font* font, int32_t charset, int16_t table[256]);
int32_t Frm_GetTextWidth(FrameDrawState* frame, CQZ3Font* font, const uint8_t* text, int32_t length,
                         int32_t charset);
int Frm_ReservedQuery(FrameDrawState* frame, intptr_t word, int32_t* a, int32_t* b, int32_t* c);

// ---- Drawing (clipped) ----

// Opens a pass: the drawing context, and the visible and clip rectangles set
// to the viewport. Null when the slot is empty.
HDC Frm_BeginDraw(FrameDrawState* frame, intptr_t context);
int Frm_EndDraw(FrameDrawState* frame, HDC dc);
// A text run with its top-left at (x, y). `bidi` holds the run's direction
// flags (DOC_BIDI_*, from the element's direction and unicode-bidi). The
// host's text slot draws every run in its stored order and takes no
// direction, so the flags stop here: the host is handed the other eleven
// arguments unchanged, only when the text box meets the clip.
int Frm_DrawText(FrameDrawState* frame, HDC dc, CQZ3Font* font, const uint8_t* text, int32_t length,
                 int32_t charset, int32_t x, int32_t y, int32_t width, int32_t height,
                 uint32_t colour, uint32_t bidi);
int Frm_FillRect(FrameDrawState* frame, HDC dc, const Rect* rect, uint32_t colour);
int Frm_BlitSurface(FrameDrawState* frame, HDC dc, PixelSurface* surface, const Rect* dest,
                    int32_t sx, int32_t sy);
int Frm_TileSurface(FrameDrawState* frame, HDC dc, PixelSurface* surface, const Rect* rect,
                    int32_t ox, int32_t oy, int32_t repeat_x, int32_t repeat_y);
int Frm_DrawBevel(FrameDrawState* frame, HDC dc, const Rect* outer, const Rect* inner,
                  const uint32_t colours[4], const int32_t styles[4]);
int Frm_DrawFocusRect(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t width);
int Frm_DrawListMarker(FrameDrawState* frame, HDC dc, int32_t code, const Rect* rect,
                       uint32_t colour);
int Frm_ScrollView(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t dx, int32_t dy);
int Frm_ScrollViewAndValidate(FrameDrawState* frame, HDC dc, const Rect* rect, int32_t dx,
                              int32_t dy);
int Frm_InvalidateRect(FrameDrawState* frame, const Rect* rect);
int Frm_FlushRepaint(FrameDrawState* frame);
// The host's clip box narrowed to the visible rectangle becomes the frame's
// clip; answers whether they overlap.
int Frm_GetClipRect(FrameDrawState* frame, HDC dc, Rect* out);
int Frm_SetClipRect(FrameDrawState* frame, HDC dc, const Rect* rect);

// ---- Views and windows (no clipping) ----

int Frm_UiSetTitle(FrameDrawState* frame, StrBuf title, int32_t charset);
int Frm_ShowHideScrollBars(FrameDrawState* frame, uint32_t bars, int32_t show);
int Frm_SetScrollPosition(FrameDrawState* frame, uint32_t bars, int32_t position, int32_t page,
                          int32_t total);
int Frm_GetViewClientSize(FrameDrawState* frame, int32_t* width, int32_t* height);
int Frm_GetViewLayoutSize(FrameDrawState* frame, int32_t* width, int32_t* height);
int Frm_SetCursor(FrameDrawState* frame, int32_t cursor);
int Frm_CreateChildView(FrameDrawState* frame, CFrameViewWnd** out_view);
int Frm_SetFramesetLayout(FrameDrawState* frame, void* grid, CFrameViewWnd** children);
int Frm_ValidateView(FrameDrawState* frame);
int Frm_DestroyChildView(FrameDrawState* frame);
int Frm_ReparentView(FrameDrawState* frame, int32_t flag);
int Frm_CreateViewAt(FrameDrawState* frame, const Rect* rect, void** out_container,
                     CFrameViewWnd** out_view);
int Frm_DestroyViewAt(FrameDrawState* frame);
int Frm_ShowViewAt(FrameDrawState* frame, int32_t show);
int Frm_MoveView(FrameDrawState* frame, int32_t x, int32_t y);
int Frm_ResizeViewAt(FrameDrawState* frame, int32_t width, int32_t height);
// Ties the view window to the frame (the engine record of frame).
int Frm_BindFrameView(ViewDrawState* view, CFrameViewWnd* window, FrameDrawState* frame);
int Frm_CloseViewWindow(ViewDrawState* view);
int Frm_AddSoftKey(FrameDrawState* frame, const uint8_t* label, int32_t length, intptr_t a,
                   intptr_t b, intptr_t c, intptr_t key_data);
int Frm_RemoveSoftKeys(FrameDrawState* frame);

// ---- Native form controls (the frame only selects the table) ----

void* Frm_CreateNativeControl(FrameDrawState* frame, void* description, intptr_t a, intptr_t b);
int Frm_UpdateNativeControl(FrameDrawState* frame, void* control, void* request);
int Frm_ReadNativeControl(FrameDrawState* frame, void* control, void* query);
intptr_t Frm_AddListOption(FrameDrawState* frame, void* select, void* option, intptr_t more);
int Frm_RemoveListOption(FrameDrawState* frame, void* select, void* option, int32_t index);
int Frm_AddOptionGroup(FrameDrawState* frame, void* select, void* group, intptr_t more,
                       void** handle);
int Frm_RemoveOptionGroup(FrameDrawState* frame, void* select, void* group, void* handle);
int Frm_ShowNativeControl(FrameDrawState* frame, void* control, intptr_t ignored, int32_t show);
int Frm_MoveNativeControl(FrameDrawState* frame, void* control, intptr_t ignored, int32_t x,
                          int32_t y);
int Frm_DestroyControlWindow(FrameDrawState* frame, void* control, intptr_t ignored);
int Frm_FocusNativeControl(FrameDrawState* frame, void* control);
int Frm_ControlFocusMoved(FrameDrawState* frame, void* old_host, CFrameViewWnd* old_view,
                          void* old_control, void* new_host, CFrameViewWnd* new_view,
                          void* new_control);

// ---- Tables ----

void Frm_ClearUiTable(UiPlatformTable* table);
void Frm_ClearPluginTable(PluginPlatformTable* table);
