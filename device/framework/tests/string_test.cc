#include <gtest/gtest.h>

#include "device/framework/afx.h"

TEST(FrameworkString, Basics) {
  CString s(u"  Hello, World  ");
  s.Trim();
  EXPECT_EQ(s, u"Hello, World");
  EXPECT_EQ(s.Find(u"World"), 7);
  EXPECT_EQ(s.Find(u'o', 5), 8);
  EXPECT_EQ(s.ReverseFind(u'o'), 8);
  EXPECT_EQ(s.Left(5), u"Hello");
  EXPECT_EQ(s.Mid(7), u"World");
  EXPECT_EQ(s.Right(5), u"World");
}
