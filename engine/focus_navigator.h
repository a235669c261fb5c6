// The focus navigator's parameters: how far a direction key moves the view
// and how far ahead it looks for the next link or control, per axis, in
// pixels or in percent of the view's extent. The shell keeps three (step
// navigation, a second mode, page scrolling) and re-applies the scroll
// amounts from the preferences when they change.
//
// Does not (yet): move the focus or scroll (the directional search and
// the paging modes have not landed); the records hold the policy only.
#pragma once

#include <cstdint>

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
