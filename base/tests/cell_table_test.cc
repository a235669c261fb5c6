#include "base/cell_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Random inserts, overwrites and erases against a standard map: erasing
// moves later entries of a probe run back, and no search may stop early.
TEST(CellTable, FollowsAMapThroughInsertsAndErases) {
  CellTable<int32_t> table;
  std::map<CellRef, int32_t> model;
  std::mt19937 rng(7);
  for (int step = 0; step < 20000; ++step) {
    // Few distinct keys, so runs collide and erase often.
    const CellRef key = 1 + rng() % 3000;
    const int32_t value = static_cast<int32_t>(rng() % 1000);
    switch (rng() % 3) {
      case 0: {
        auto [held, added] = table.Insert(key, value);
        auto [at, model_added] = model.emplace(key, value);
        ASSERT_EQ(added, model_added) << "step " << step;
        ASSERT_EQ(*held, at->second) << "step " << step;
        break;
      }
      case 1:
        table.Set(key, value);
        model[key] = value;
        break;
      default:
        table.Erase(key);
        model.erase(key);
    }
  }
  for (CellRef key = 1; key <= 3000; ++key) {
    const int32_t* found = table.Find(key);
    auto it = model.find(key);
    ASSERT_EQ(found != nullptr, it != model.end()) << "key " << key;
    if (found) {
      EXPECT_EQ(*found, it->second) << "key " << key;
    }
  }
  EXPECT_EQ(table.Find(0), nullptr);
  table.Clear();
  EXPECT_EQ(table.Find(model.begin()->first), nullptr);
  EXPECT_TRUE(table.Insert(model.begin()->first, 1).second) << "usable after Clear";
}

}  // namespace
