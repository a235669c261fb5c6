#include "engine/focus_navigator.h"

#include <initializer_list>

namespace {

// Keeps a navigator's settings: its mode, its engine and a step and margin for each axis, stored
// as a value with a unit. The public setters and getters share Set and Get, so the axis check
// lives in one place. Page_NavAmount converts a stored value to pixels only when a move needs it,
// so percentages follow the current view size.
constexpr int32_t kDefaultStep = 50;

bool IsAxis(int32_t axis) {
  return axis == NAV_AXIS_HORIZONTAL || axis == NAV_AXIS_VERTICAL;
}

// One axis of a value pair (steps or margins); axes outside 0-1 are
// ignored and read as 0 pixels.
void Set(int32_t* values, int32_t* units, int32_t axis, int32_t value, int32_t unit) {
  if (!IsAxis(axis)) return;
  values[axis] = value;
  units[axis] = unit;
}

int32_t Get(const int32_t* values, const int32_t* units, int32_t axis, int32_t* unit) {
  const bool ok = IsAxis(axis);
  if (unit) *unit = ok ? units[axis] : int32_t{NAV_UNIT_PIXELS};
  return ok ? values[axis] : 0;
}

}  // namespace

void Page_InitNavigator(FocusNavigator* n, EngineInstance* engine) {
  *n = FocusNavigator{};
  n->engine = engine;
  n->mode = NAV_MODE_SEARCH;
  for (int32_t axis : {NAV_AXIS_HORIZONTAL, NAV_AXIS_VERTICAL}) {
    n->step[axis] = kDefaultStep;
    n->step_unit[axis] = NAV_UNIT_PERCENT;
  }
}

void Page_TermNavigator(FocusNavigator* n) {
  // With the callback cleared, a custom mode no longer calls out and just keeps the focus.
  n->engine = nullptr;
  n->custom = nullptr;
}

void Page_SetNavParam(FocusNavigator* n, int32_t axis, int32_t value, int32_t unit) {
  Set(n->step, n->step_unit, axis, value, unit);
}

int32_t Page_GetNavParam(const FocusNavigator* n, int32_t axis, int32_t* unit) {
  return Get(n->step, n->step_unit, axis, unit);
}

void Page_SetNavMargin(FocusNavigator* n, int32_t axis, int32_t value, int32_t unit) {
  Set(n->margin, n->margin_unit, axis, value, unit);
}

int32_t Page_GetNavMargin(const FocusNavigator* n, int32_t axis, int32_t* unit) {
  return Get(n->margin, n->margin_unit, axis, unit);
}

int32_t Page_NavAmount(int32_t value, int32_t unit, int32_t extent) {
  if (unit != NAV_UNIT_PERCENT) return value;
  // The product is formed in 64 bits so it cannot overflow, and the division drops fractions: 50
  // percent of 333 is 166.
  return int32_t(int64_t(value) * extent / 100);
}
