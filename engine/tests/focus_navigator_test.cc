// The navigator's parameters: defaults, steps and margins per axis, axes
// out of range, and amounts in pixels and percent.
#include "engine/focus_navigator.h"

#include <gtest/gtest.h>

namespace {

TEST(FocusNavigator, DefaultsAndParameters) {
  FocusNavigator n;
  Page_InitNavigator(&n, nullptr);
  EXPECT_EQ(n.mode, NAV_MODE_SEARCH);
  EXPECT_EQ(n.flags, 0u);
  EXPECT_EQ(n.custom, nullptr);
  int32_t unit = -1;
  for (int32_t axis : {NAV_AXIS_HORIZONTAL, NAV_AXIS_VERTICAL}) {
    EXPECT_EQ(Page_GetNavParam(&n, axis, &unit), 50);
    EXPECT_EQ(unit, NAV_UNIT_PERCENT);
    EXPECT_EQ(Page_GetNavMargin(&n, axis, &unit), 0);
    EXPECT_EQ(unit, NAV_UNIT_PIXELS);
  }
  struct Case {
    int32_t axis;
    int32_t value;
    int32_t unit;
    int32_t step_read;  // what the axis reads back
  } cases[] = {
      {NAV_AXIS_HORIZONTAL, 20, NAV_UNIT_PIXELS, 20},
      {NAV_AXIS_VERTICAL, 90, NAV_UNIT_PERCENT, 90},
      {2, 7, NAV_UNIT_PIXELS, 0},   // no such axis: nothing set
      {-1, 7, NAV_UNIT_PIXELS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    Page_SetNavParam(&n, c.axis, c.value, c.unit);
    Page_SetNavMargin(&n, c.axis, c.value + 1, c.unit);
    EXPECT_EQ(Page_GetNavParam(&n, c.axis, &unit), c.step_read);
    EXPECT_EQ(unit, c.step_read ? c.unit : NAV_UNIT_PIXELS);
    EXPECT_EQ(Page_GetNavMargin(&n, c.axis, &unit), c.step_read ? c.value + 1 : 0);
  }
  // The other axis kept its own values.
  EXPECT_EQ(n.step[NAV_AXIS_HORIZONTAL], 20);
  EXPECT_EQ(n.step_unit[NAV_AXIS_HORIZONTAL], NAV_UNIT_PIXELS);
  Page_TermNavigator(&n);
}

TEST(FocusNavigator, AmountsInPixelsAndPercent) {
  struct Case {
    int32_t value, unit, extent, pixels;
  } cases[] = {
      {30, NAV_UNIT_PIXELS, 320, 30},
      {10, NAV_UNIT_PERCENT, 320, 32},
      {90, NAV_UNIT_PERCENT, 319, 287},  // toward zero
      {-10, NAV_UNIT_PERCENT, 25, -2},
      {100, NAV_UNIT_PERCENT, 2000000000, 2000000000},  // no overflow on the way
  };
  for (const Case& c : cases) EXPECT_EQ(Page_NavAmount(c.value, c.unit, c.extent), c.pixels);
}

}  // namespace
