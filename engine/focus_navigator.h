// The focus navigator's parameters: how far a direction key moves the view
// and how far ahead it looks for the next link or control, per axis, in
// pixels or in percent of the view's extent. The shell keeps three (step
// navigation, a second mode, page scrolling) and re-applies the scroll
// amounts from the preferences when they change.
//
// Page_NavigateFocus moves the focus between the page's focusable items by
// direction and geometry, scrolls when nothing is in reach, or both, in one
// of six built-in modes (or the owner's function from NAV_MODE_CUSTOM). It
// reads and moves the page through NavPageHooks, which the page side
// installs.
//
// Frame sets: the keys move in the view's focus frame (a frame set's top
// frame has no items of its own). Image-map areas take part as the area
// records the page builds in front of their image.
//
// Does not (yet): step from one frame of a frame set into the next, or
// bring a row's end into view before a sideways step.
#pragma once

#include <cstdint>

#include "base/region.h"

struct EngineInstance;
struct EngineView;
struct FocusNavigator;

// Directions of a move.
enum : int32_t { NAV_UP = 0, NAV_DOWN = 1, NAV_LEFT = 2, NAV_RIGHT = 3 };
// Axes of the parameters.
enum : int32_t { NAV_AXIS_HORIZONTAL = 0, NAV_AXIS_VERTICAL = 1 };
// Units of a step or margin.
enum : int32_t { NAV_UNIT_PIXELS = 0, NAV_UNIT_PERCENT = 1 };
// Modes: 0-5 built in; from NAV_MODE_CUSTOM the owner's function decides.
enum : int32_t {
  NAV_MODE_ORDER = 0,      // a walk through the item orders
  NAV_MODE_SEARCH = 1,     // directional search
  NAV_MODE_GEOMETRIC = 2,  // geometric search
  NAV_MODE_ALIGNED = 3,    // next item with alignment
  NAV_MODE_PAGE = 4,       // paging
  NAV_MODE_PAGE_2 = 5,     // paging
  NAV_MODE_CUSTOM = 100,
};
// Flags.
enum : uint32_t {
  NAV_ALTERNATIVE_ORDERS = 1,  // the alternative item orders under the layout flag
  NAV_WRAP = 2,                // take the first visible item; paging wraps at the edges
  NAV_LOST_OUTSIDE = 4,        // an item outside the view counts as lost; maps; paging moves focus
  NAV_FOCUS_NATIVE = 8,        // a text-entry control's native control takes the focus too
  NAV_NO_HORIZONTAL = 16,      // the page counts as no wider than the view
};

using FocusNavigatorFn = intptr_t (*)(FocusNavigator* navigator, EngineView* view,
                                      int32_t direction);

struct FocusNavigator {
  EngineInstance* engine;   // the owner's engine
  FocusNavigatorFn custom;  // modes from NAV_MODE_CUSTOM, null none
  int32_t mode;             // NAV_MODE_*
  uint32_t flags;           // NAV_* flags
  int32_t step[2];          // per axis: how far one move scrolls
  int32_t step_unit[2];     // NAV_UNIT_*
  int32_t margin[2];        // per axis: how far ahead an item is still in reach
  int32_t margin_unit[2];   // NAV_UNIT_*
};

// Mode 1, no flags, steps 50 percent, margins 0 pixels.
void Page_InitNavigator(FocusNavigator* navigator, EngineInstance* engine);
void Page_TermNavigator(FocusNavigator* navigator);
// Axis outside 0-1: nothing set, 0 (and unit 0) read.
void Page_SetNavParam(FocusNavigator* navigator, int32_t axis, int32_t value, int32_t unit);
int32_t Page_GetNavParam(const FocusNavigator* navigator, int32_t axis, int32_t* unit);
void Page_SetNavMargin(FocusNavigator* navigator, int32_t axis, int32_t value, int32_t unit);
int32_t Page_GetNavMargin(const FocusNavigator* navigator, int32_t axis, int32_t* unit);
// A step or margin in pixels for a view extent on its axis (percent
// rounds toward zero).
int32_t Page_NavAmount(int32_t value, int32_t unit, int32_t extent);

// ---- Moving the focus ----

// Item state bits: an item is a candidate when its bits under
// NAV_STATE_MASK are exactly NAV_STATE_CANDIDATE.
enum : uint32_t {
  NAV_STATE_MASK = 0x1028003,
  NAV_STATE_CANDIDATE = 1,
  NAV_STATE_MUST_SHOW = 0x40000,  // takes the focus only while it meets the view
};
// Item orders: 2 for up and left, 3 for down and right; 0 and 1 replace
// them under NAV_ALTERNATIVE_ORDERS and NAV_LAYOUT_ALTERNATIVE_ORDERS.
enum : int32_t { NAV_ORDER_ALT_BACK = 0, NAV_ORDER_ALT_FORWARD = 1, NAV_ORDER_BACK = 2,
                 NAV_ORDER_FORWARD = 3 };
// The page layout's flags as the navigator reads them.
enum : uint32_t {
  NAV_LAYOUT_LINE_POSITIONS = 1,      // items carry line bottoms and starts
  NAV_LAYOUT_ALTERNATIVE_ORDERS = 2,  // the alternative orders are built
};
// Line start or bottom of an item that has none.
constexpr int32_t kNavNoLine = 0x7FFFFFFF;

struct NavItemInfo {
  uint32_t state;      // NAV_STATE_* bits
  int32_t shown;       // nonzero when the item's box is shown
  Rect rect;           // page coordinates
  int32_t line_start;  // x at which the item begins on its first line, kNavNoLine none
  int32_t line_bottom; // bottom of its line, kNavNoLine none
  int32_t text_entry;  // nonzero for a text-entry control
};

// The page's side of navigation. Items are the page's words (0 none).
// Every slot may be null: no page, no items, nothing moves.
struct NavPageHooks {
  void* context;
  // The visible rectangle (scroll position, viewport size) and the
  // document's size: 0 when the view shows no page.
  int (*geometry)(void* context, EngineView* view, Rect* visible, int32_t* doc_width,
                  int32_t* doc_height);
  uint32_t (*layout_flags)(void* context, EngineView* view);  // NAV_LAYOUT_*
  intptr_t (*focused)(void* context, EngineView* view);       // the focused item
  // Nonzero when the top frame's focus is on a node that is no item.
  int (*has_focused_node)(void* context, EngineView* view);
  intptr_t (*first)(void* context, EngineView* view, int32_t order);
  intptr_t (*next)(void* context, EngineView* view, intptr_t item, int32_t order);
  int (*item)(void* context, EngineView* view, intptr_t item, NavItemInfo* out);
  // The focus description's neighbour of the focused item in a direction
  // with the view scrolled by (dx, dy), and whether it can take the focus.
  intptr_t (*neighbour)(void* context, EngineView* view, int32_t direction, int32_t dx,
                        int32_t dy, int* can_focus);
  // Focus the item (0: clear the focus) with the view scrolled by (dx, dy):
  // nonzero when it took.
  int (*set_focus)(void* context, EngineView* view, intptr_t item, int32_t dx, int32_t dy);
  void (*focus_native)(void* context, EngineView* view, intptr_t item);
  void (*scroll_by)(void* context, EngineView* view, int32_t dx, int32_t dy);
  void (*scroll_to)(void* context, EngineView* view, int32_t x, int32_t y);
  // Remembers the item to focus once it comes into view.
  void (*set_pending)(void* context, EngineView* view, intptr_t item);
  // Nonzero when the view's top frame is a frame set.
  int (*frame_set)(void* context, EngineView* view);
  // Moves the focus into the frame set's first frame (`last` 0: the way
  // down and right lead) or its last one (up, left), onto its first item in
  // that direction (the frame itself when it has none). Nonzero when the
  // focus moved.
  int (*edge_frame)(void* context, EngineView* view, int last);
  // Gives the view's focus to the frame the keys move in when it does not
  // hold it (its focused item kept): nonzero when the focus moved.
  int (*focus_frame)(void* context, EngineView* view);
};
void Page_SetNavPageHooks(const NavPageHooks* hooks);  // copied; null: none
// Installs the page's own side: the view's focus frame (else its top frame)
// with its element records as items, moved through the focus entries.
void Page_InstallNavigation();

// How far the view moves toward an item on one axis (item start a, length
// al; view start b, length bl; step s, limit l). `forward`: the travel is
// down or right; `strict` keeps long items and those ahead still.
int32_t Page_NavScrollAmount(int32_t a, int32_t al, int32_t b, int32_t bl, int32_t s, int32_t l,
                             int forward, int strict);
// The same for the first move toward an item that already meets the view.
int32_t Page_NavFirstMoveAmount(int32_t a, int32_t al, int32_t b, int32_t bl, int32_t s,
                                int32_t l, int forward);

// Directions of a classification, as bits.
enum : int32_t { NAV_CLASS_UP = 1, NAV_CLASS_DOWN = 2, NAV_CLASS_LEFT = 4, NAV_CLASS_RIGHT = 8 };
struct NavClass {
  int32_t bits;       // NAV_CLASS_*, 0 none
  int32_t dx, dy;     // gaps or twice the centre offsets
  int32_t secondary;  // distance across the direction
};
// Where an item lies from the focused one (both clipped to the view when
// both meet it); `direction` picks the secondary distance of intersecting
// rectangles, `pass` 1 gives concentric rectangles no direction.
NavClass Page_NavClassify(const Rect* item, const Rect* focused, const Rect* view,
                          int32_t direction, int32_t pass);

// Focuses the item with the view scrolled by (dx, dy); a text-entry
// control's native control takes the focus first under NAV_FOCUS_NATIVE,
// and again when the page refuses. Wakes the host. Nonzero when it took.
int Page_FocusItemAndScroll(FocusNavigator* navigator, EngineView* view, intptr_t item,
                            int32_t dx, int32_t dy);
// Moves the focus and/or the view in a direction: the item that has the
// focus afterwards, 0 none. No navigator: the focus description's
// neighbour or a 30-pixel scroll.
intptr_t Page_NavigateFocus(EngineInstance* engine, EngineView* view, FocusNavigator* navigator,
                            int32_t direction);
