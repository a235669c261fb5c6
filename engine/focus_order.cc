// The focus orders of a page.
#include "engine/focus_order.h"

#include <algorithm>

namespace {

// Signed comparison of (y, x).
bool Smaller(const FocusOrderItem& a, const FocusOrderItem& b) {
  if (a.key_y != b.key_y) return a.key_y < b.key_y;
  return a.key_x < b.key_x;
}

}  // namespace

void Page_SortPositionOrder(FocusOrderItem* items, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const FocusOrderItem item = items[i];
    // Walk from the end of the sorted part towards its front until an item
    // strictly smaller than this one; it goes right after that one.
    int32_t j = i;
    while (j > 0 && !Smaller(items[j - 1], item)) {
      items[j] = items[j - 1];
      --j;
    }
    items[j] = item;
  }
}

void Page_SortTabIndexOrder(FocusOrderItem* items, int32_t count) {
  std::stable_partition(items, items + count,
                        [](const FocusOrderItem& item) { return item.tab_index > 0; });
  const auto first_plain =
      std::find_if(items, items + count, [](const FocusOrderItem& item) { return item.tab_index <= 0; });
  std::stable_sort(items, first_plain, [](const FocusOrderItem& a, const FocusOrderItem& b) {
    return a.tab_index < b.tab_index;
  });
}
