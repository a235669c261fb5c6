/*
 * Checks that a driver started at 240 by 320 reports that width, then stops it.
 */
#include <gtest/gtest.h>

#include "device/ui/driver.h"
#include "device/ui/gdi.h"

TEST(UiSmoke, StartsAndStops) {
  ASSERT_EQ(Drv_Start(240, 320), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  Drv_Stop();
}
