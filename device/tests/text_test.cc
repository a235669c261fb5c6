/*
 * Checks that UTF-8 text with a two-byte character survives conversion.
 */
#include <gtest/gtest.h>
#include "device/device.h"
TEST(Text, RoundTrip) { EXPECT_EQ(Dev_Utf16ToUtf8(Dev_Utf8ToUtf16("a\xc3\xa9")), "a\xc3\xa9"); }
