// The viewport of a frame: the scroller between the frame's laid-out
// document and the host view window that shows it. It owns the frame's
// render tree, keeps the view's client size, the document size, the scroll
// position and the scroll-bar policy, moves the view contents when the page
// scrolls (the host blits what it can, the rest is repainted), keeps the
// host's scroll bars current, holds a pending scroll target that waits for
// enough layout, and brings a URL fragment's target into view.
//
// Does not: lay out or paint (the style libraries install PageViewportHooks;
// without them a layout step reports nothing to do and painting draws only
// the blank before the first layout), translate input (the page's input
// entry does, engine/input_translation.h), or draw scroll bars (the host's
// slots 23 and 24 do).
//
// Coordinates: document coordinates are relative to the document box; view
// coordinates are document coordinates less the scroll position.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"

struct FrameRecord;
struct PageObject;
struct Viewport;

// Instance-wide viewport settings (one flag word, cleared at start-up).
enum : uint32_t { VIEWPORT_FRAGMENT_NO_FOCUS = 1 };  // a fragment's target keeps no focus
struct ViewportSettings {
  uint32_t flags;  // VIEWPORT_FRAGMENT_* bits
};

// Viewport flags.
enum : uint32_t {
  VIEWPORT_ACTIVE = 1,            // a document is set up
  VIEWPORT_MODE_ALWAYS = 2,       // creator's mode: bars always shown
  VIEWPORT_MODE_NEVER = 4,        // creator's mode: never; both: scrolling refused
  VIEWPORT_MODE_BITS = 6,
  VIEWPORT_OVERRIDE_AUTO = 8,     // override: 8 automatic, 16 always, 24 never
  VIEWPORT_OVERRIDE_ALWAYS = 16,
  VIEWPORT_OVERRIDE_BITS = 24,
  VIEWPORT_VBAR = 32,             // the vertical bar is shown
  VIEWPORT_HBAR = 64,             // the horizontal bar is shown
  VIEWPORT_SETTLED = 128,         // initial position applied (fragment or pending target)
  VIEWPORT_FIXED_BACKGROUND = 0x200,  // fixed content (a fixed background or fixed boxes): no blits
  VIEWPORT_FIXED_CONTENT = VIEWPORT_FIXED_BACKGROUND,
  VIEWPORT_KEEP_PENDING = 0x400,  // a pending target beyond a shorter document is kept
  VIEWPORT_CANVAS_READY = 0x800,  // the canvas image has a complete frame: it is painted
};

// Scroll-bar modes (Page_ScrollBarMode).
enum : int32_t { SCROLL_MODE_AUTO = 0, SCROLL_MODE_ALWAYS = 2, SCROLL_MODE_NEVER = 4,
                 SCROLL_MODE_REFUSED = 6 };

// Scroll-bar bits of the host's slots 23 and 24.
enum : uint32_t { SCROLL_BAR_H = 128, SCROLL_BAR_V = 256, SCROLL_BAR_BOTH = 384 };

enum : int32_t {
  VIEWPORT_BACKGROUND_WORDS = 28,
  VIEWPORT_ATTACHMENT_WORD = 4,  // word of the background data holding the attachment code
  // The background data is a decoration group as the style code keeps it: a
  // 4-word record head, then the group's values from this word on
  // (attachment, image use, position x and y, their units, repeat, ...).
  VIEWPORT_BACKGROUND_VALUES = 4,
  VIEWPORT_IMAGE_WORD = 5,       // word of the background data holding the image use
  VIEWPORT_ATTACHMENT_FIXED = 41,
  VIEWPORT_WHOLE_DOCUMENT = 0x7FFFFFFF,  // Page_GetPaintRect's margin for the whole document
};
constexpr uint32_t kViewportBlank = 0xFFFFFF;  // background after a reset, and the blank fill

struct Viewport {
  ViewportSettings* settings;  // the instance's, shared by all viewports
  uint32_t flags;              // VIEWPORT_* bits
  RenderTree tree;             // the frame's render tree, set up while active
  int32_t client_width;        // client size less the bars' room in automatic mode, >= 0
  int32_t client_height;
  int32_t layout_width;        // on-screen size (slot 14, else the client size), reduced alike
  int32_t layout_height;
  Rect blank;                  // last area painted blank before the first layout
  Rect spare;
  uint32_t background;         // colour 0x00RRGGBB
  intptr_t background_data[VIEWPORT_BACKGROUND_WORDS];  // handed in by the style code
  int32_t margin_width;        // set by the frame's creator, -1 none
  int32_t margin_height;
  FrameRecord* frame;          // the owner
  int32_t scroll_x;            // document point at the view's top left
  int32_t scroll_y;
  int32_t pending_x;           // scroll target applied later, -1 none
  int32_t pending_y;
  int32_t pending_extra;
  int32_t pending_mark;        // set by the history code, 0 after a reset
  int32_t pending_lock;        // -1 free
  int32_t document_width;      // size of the laid-out document
  int32_t document_height;
  // Focus restoring after a reload or history visit.
  int32_t pending_focus;       // element-record position, -1 none
  int32_t restore_position;    // element sequence number, -1 none
  intptr_t restore_candidate;  // element record, 0 none
};

// What layout and painting lend the viewport; installed by the style
// libraries (null slots: the step is left out).
struct PageViewportHooks {
  // Paints the rectangle (view coordinates) of the render tree.
  void (*paint)(Viewport* viewport, void* paint_context, const Rect* rect);
  // Repaints the rectangle (view coordinates) at once.
  void (*repaint_rect)(Viewport* viewport, const Rect* rect);
  // One layout step of the render tree: its result (1 done, -2 more).
  int32_t (*layout_step)(Viewport* viewport);
  // Finishes the render tree's formatting pass after a size change.
  void (*finish_formatting)(Viewport* viewport);
  // Moves the page's native windows (plug-ins, form controls) to the
  // positions the current scroll gives them; null while none exist.
  void (*move_native_windows)(Viewport* viewport);
};
void Page_InstallViewportHooks(const PageViewportHooks* hooks);
const PageViewportHooks* Page_ViewportHooks();

// Creation and documents.
void Page_InitViewport(Viewport* viewport, ViewportSettings* settings, FrameRecord* frame);
uint32_t Page_SetScrollMode(Viewport* viewport, int32_t margin_width, int32_t margin_height,
                            uint32_t mode);
void Page_GetScrollMode(const Viewport* viewport, int32_t* margin_width, int32_t* margin_height,
                        uint32_t* mode);
int Page_OpenViewport(Viewport* viewport);
void Page_CloseViewport(Viewport* viewport);
void Page_TermViewport(Viewport* viewport);
void Page_RestartLayout(Viewport* viewport);
int32_t Page_ViewportLayoutStep(Viewport* viewport);
void Page_UpdateClientSize(Viewport* viewport);

// The layout settings every render tree reads; their slice budgets are set
// with Lay_SetSliceBudgets (render_tree.h) when the settings are applied.
LayoutSettings* Page_LayoutSettings();

// Geometry.
int32_t Page_ScrollBarMode(const Viewport* viewport);
int32_t Page_ViewportWidth(const Viewport* viewport);
int32_t Page_ViewportHeight(const Viewport* viewport);
// {0, 0, width, height}; the frame drawing wrappers' viewport hook.
void Page_GetViewportRect(void* viewport, Rect* out);
void Page_GetPaintRect(const Viewport* viewport, int32_t margin, Rect* out);
void Page_ClampScroll(const Viewport* viewport, int32_t dx, int32_t dy, int32_t* x, int32_t* y);
void Page_ScrollDeltaForRect(const Viewport* viewport, const Rect* rect, int32_t* dx, int32_t* dy);

// Scrolling.
void Page_ScrollBy(Viewport* viewport, int32_t dx, int32_t dy, int repaint);
void Page_ScrollTo(Viewport* viewport, int32_t x, int32_t y, int repaint);
void Page_ScrollRectIntoView(Viewport* viewport, const Rect* rect);
void Page_SetPendingScroll(Viewport* viewport, int32_t x, int32_t y, int32_t extra);
void Page_SetPendingScrollToRect(Viewport* viewport, const Rect* rect);
int Page_ApplyPendingScroll(Viewport* viewport, int repaint);
int Page_ScrollToFragment(Viewport* viewport, int repaint);
int Page_FindFragmentTarget(Viewport* viewport, int* found, intptr_t* target, int repaint);
void Page_UpdateScrollBars(Viewport* viewport);
void Page_CheckVerticalBar(Viewport* viewport);
void Page_CheckHorizontalBar(Viewport* viewport);
void Page_CheckScrollBarsH(Viewport* viewport);
void Page_CheckScrollBarsV(Viewport* viewport);
void Page_OnViewportMoved(Viewport* viewport);
// The laid-out document's size, from layout after each formatting step.
void Page_SetDocumentSize(Viewport* viewport, int32_t width, int32_t height);

// Painting and input.
void Page_PaintViewport(Viewport* viewport, void* paint_context, const Rect* rect);
// Stores the canvas colour and, when data is given, its background words; a
// new canvas image starts not ready (VIEWPORT_CANVAS_READY) until its image
// code says it has a frame to show.
void Page_SetViewportBackground(Viewport* viewport, uint32_t colour, const intptr_t* data);
// The canvas background's image use, 0 none.
CellRef Page_CanvasImageUse(const Viewport* viewport);
// Opens the frame's clip to the whole viewport for invalidations outside a
// drawing pass (the wrappers clip them to the frame's clip rectangle).
void Page_ClipToViewport(Viewport* viewport);
// Whether the render tree has laid out its root for the whole document.
int Page_IsRootFinished(const Viewport* viewport);

// The frame's viewport and the page it belongs to.
Viewport* Frm_GetViewport(FrameRecord* frame);

struct FrameServices;
// Fills the viewport entries of the frame services (paint, scroll, resize).
void Page_FillViewportServices(FrameServices* services);
