// The focus orders: position order with its reverse order for equal keys,
// and tab indexes in front of the document order.
#include "engine/focus_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<intptr_t> Records(const std::vector<FocusOrderItem>& items) {
  std::vector<intptr_t> out;
  for (const FocusOrderItem& item : items) out.push_back(item.record);
  return out;
}

TEST(FocusOrder, PositionOrder) {
  struct Case {
    std::vector<FocusOrderItem> items;  // in record order
    std::vector<intptr_t> expect;
  } cases[] = {
      {{{1, 50, 0, 0}, {2, 10, 0, 0}, {3, 30, 0, 0}}, {2, 3, 1}},
      {{{1, 10, 20, 0}, {2, 10, 5, 0}}, {2, 1}},                       // same top: start x
      {{{1, 10, 5, 0}, {2, 10, 5, 0}, {3, 10, 5, 0}}, {3, 2, 1}},      // equal keys: reversed
      {{{1, -5, 0, 0}, {2, 0, 0, 0}, {3, -10, 0, 0}}, {3, 1, 2}},      // signed
      {{}, {}},
  };
  for (Case& c : cases) {
    Page_SortPositionOrder(c.items.data(), int32_t(c.items.size()));
    EXPECT_EQ(Records(c.items), c.expect);
  }
}

TEST(FocusOrder, TabIndexesGoFirst) {
  struct Case {
    std::vector<FocusOrderItem> items;  // in document order
    std::vector<intptr_t> expect;
  } cases[] = {
      // Tab indexes 3, 1, 0, 2: 1, 2, 3, then the one without.
      {{{1, 0, 0, 3}, {2, 0, 0, 1}, {3, 0, 0, 0}, {4, 0, 0, 2}}, {2, 4, 1, 3}},
      // Equal tab indexes keep document order; the rest too.
      {{{1, 0, 0, 0}, {2, 0, 0, 5}, {3, 0, 0, 0}, {4, 0, 0, 5}, {5, 0, 0, -1}}, {2, 4, 1, 3, 5}},
      {{{1, 0, 0, 0}, {2, 0, 0, 0}}, {1, 2}},
  };
  for (Case& c : cases) {
    Page_SortTabIndexOrder(c.items.data(), int32_t(c.items.size()));
    EXPECT_EQ(Records(c.items), c.expect);
  }
}

}  // namespace
