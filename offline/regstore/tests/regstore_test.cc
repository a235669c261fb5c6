// The tree, its content sizes and item lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "offline/regstore/regstore.h"
#include "offline/regstore/tests/fixture.h"

namespace {

using RegStoreTest = RegStoreFixture;

// A readable picture of the tree, independent of sibling order.
std::string Dump(const RegKey* key) {
  // The map sorts by name, which is what makes the picture independent of order. The "v " and "k "
  // prefixes keep a value and a child key of the same name from overwriting each other.
  std::map<std::string, std::string> parts;
  for (const RegValue* v = key->values; v; v = v->next) {
    std::string d = "v" + std::to_string(v->type) + ":";
    d += std::to_string(v->number) + "|" + v->text + "|" +
         std::string(v->bytes.begin(), v->bytes.end());
    for (const std::string& s : v->strings) d += "|m" + s;
    parts["v " + v->name] = d;
  }
  // A key without values or children still shows, as "{}", so a reload that lost an empty key
  // would be noticed.
  for (const RegKey* k = key->child; k; k = k->next) parts["k " + k->name] = "{" + Dump(k) + "}";
  std::string out;
  for (const auto& [name, text] : parts) out += name + "=" + text + ";";
  return out;
}

TEST_F(RegStoreTest, PathsResolveWithoutOuterSlashesAndWholeNames) {
  ASSERT_EQ(Store_RegSetDword(&store_, "a/b", "n", 7), 1);
  // Slashes at either end are ignored, even doubled ones. "a" gives 0 although the key exists,
  // because "n" is held one level further down.
  struct Case {
    const char* path;
    int found;
  } cases[] = {{"a/b", 1}, {"/a/b/", 1}, {"a/b/", 1}, {"//a/b", 1}, {"ab", 0}, {"a/bb", 0},
               {"a", 0},   {"b", 0}};
  for (const Case& c : cases) {
    uint32_t n = 0;
    EXPECT_EQ(Store_RegGetDword(&store_, c.path, "n", &n), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(n, 7u);
    }
  }
  // "ab" must not find a key named "a" (a prefix of the component).
  ASSERT_EQ(Store_RegSetDword(&store_, "a", "x", 1), 1);
  uint32_t n = 0;
  EXPECT_EQ(Store_RegGetDword(&store_, "ab", "x", &n), 0);
  EXPECT_EQ(Store_RegGetDword(&store_, "/a", "x", &n), 1);
}

// The flag goes up on a change and down on a successful save. Setting a value to what it already
// holds returns 1 but leaves the flag down, so a caller cannot read the return value as "something
// changed".
TEST_F(RegStoreTest, ChangedFlagFollowsRealChanges) {
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 0);
  ASSERT_EQ(Store_RegSetDword(&store_, "k", "d", 5), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 1);
  ASSERT_EQ(Store_SaveRegStore(&store_, "/c.reg", 0), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 0);
  // The same dword again changes nothing.
  ASSERT_EQ(Store_RegSetDword(&store_, "k", "d", 5), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 0);
  ASSERT_EQ(Store_RegSetString(&store_, "k", "s", "t"), 1);
  ASSERT_EQ(Store_SaveRegStore(&store_, "/c.reg", 0), 1);
  ASSERT_EQ(Store_RegSetString(&store_, "k", "s", "t"), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 0);
  ASSERT_EQ(Store_RegSetDword(&store_, "k", "d", 6), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 1);
}

TEST_F(RegStoreTest, TypesAreChecked) {
  ASSERT_EQ(Store_RegSetDword(&store_, "k", "d", 5), 1);
  ASSERT_EQ(Store_RegSetString(&store_, "k", "s", "text"), 1);
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_EQ(Store_RegSetBinary(&store_, "k", "b", bytes, 3), 1);
  ASSERT_EQ(Store_RegSetMultiCount(&store_, "k", "m", 2), 1);
  EXPECT_EQ(Store_RegSetMultiCount(&store_, "k", "m", 2), 0);  // already so
  uint32_t n = 0;
  const std::string* text = nullptr;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  // Each typed getter answers only for its own type; a value of another type gives 0, just as a
  // missing one would.
  EXPECT_EQ(Store_RegGetDword(&store_, "k", "s", &n), 0);
  EXPECT_EQ(Store_RegGetString(&store_, "k", "d", &text), 0);
  EXPECT_EQ(Store_RegGetBinary(&store_, "k", "m", &data, &length), 0);
  EXPECT_EQ(Store_RegGetMultiCount(&store_, "k", "b", &length), 0);
  ASSERT_EQ(Store_RegGetString(&store_, "k", "s", &text), 1);
  EXPECT_EQ(*text, "text");
  ASSERT_EQ(Store_RegGetBinary(&store_, "k", "b", &data, &length), 1);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(data[2], 3);
  ASSERT_EQ(Store_RegSetMultiItem(&store_, "k", "m", 1, "two"), 1);
  // The count is 2, so the valid items are 0 and 1. Setting an item past the end is refused and
  // does not grow the value.
  EXPECT_EQ(Store_RegSetMultiItem(&store_, "k", "m", 2, "x"), 0);
  ASSERT_EQ(Store_RegGetMultiItem(&store_, "k", "m", 1, &text), 1);
  EXPECT_EQ(*text, "two");
  int32_t type = -1;
  const void* any = nullptr;
  // The untyped getter reports any type. For a multi value the length is the number of strings,
  // not of bytes.
  ASSERT_EQ(Store_RegGetValue(&store_, "k", "m", &any, &length, &type), 1);
  EXPECT_EQ(type, REG_TYPE_MULTI);
  EXPECT_EQ(length, 2);
  // A value changes type when set with another.
  ASSERT_EQ(Store_RegSetString(&store_, "k", "d", "now text"), 1);
  ASSERT_EQ(Store_RegGetValue(&store_, "k", "d", &any, &length, &type), 1);
  EXPECT_EQ(type, REG_TYPE_STRING);
  EXPECT_EQ(Store_RegStoreFileSize(&store_), Store_RegStoreFileSize(&store_));
}

TEST_F(RegStoreTest, RenamesAndDeletesKeepSizes) {
  ASSERT_EQ(Store_RegSetDword(&store_, "a/b/c", "d", 1), 1);
  ASSERT_EQ(Store_RegSetString(&store_, "a/b", "s", "hello"), 1);
  ASSERT_EQ(Store_RegSetDword(&store_, "a/x", "d", 2), 1);
  EXPECT_EQ(Store_RegRenameKey(&store_, "a/b", "x"), 0);  // taken
  EXPECT_EQ(Store_RegRenameKey(&store_, "a/none", "y"), 0);
  // With NUL and padding "b" takes 4 bytes and "longer-name" takes 12, so the key and those above
  // it must grow by 8. The comparison with the saved file further down would show a size that was
  // missed.
  ASSERT_EQ(Store_RegRenameKey(&store_, "a/b", "longer-name"), 1);
  uint32_t n = 0;
  EXPECT_EQ(Store_RegGetDword(&store_, "a/longer-name/c", "d", &n), 1);
  // Renaming a value to its own name counts as a name already taken.
  EXPECT_EQ(Store_RegRenameValue(&store_, "a/longer-name", "s", "s"), 0);
  ASSERT_EQ(Store_RegRenameValue(&store_, "a/longer-name", "s", "t"), 1);
  ASSERT_EQ(Store_RegDeleteKey(&store_, "a/x"), 1);
  EXPECT_EQ(Store_RegDeleteKey(&store_, "a/x"), 0);
  ASSERT_EQ(Store_RegDeleteValue(&store_, "a/longer-name/c", "d"), 1);
  ASSERT_EQ(Store_SaveRegStore(&store_, "/r.reg", 0), 1);
  // No checksum is on, so the counted size has to equal the file's length with nothing added.
  EXPECT_EQ(int32_t(Read("r.reg").size()), Store_RegStoreFileSize(&store_));
  // Deleting a key takes its whole subtree along, which leaves the bare 4-byte 'P' header.
  ASSERT_EQ(Store_RegDeleteKey(&store_, "a"), 1);
  EXPECT_EQ(Store_RegStoreFileSize(&store_), 4);
}

TEST_F(RegStoreTest, ViewsWorkBelowTheirKeyAndMarkTheStore) {
  RegStore view;
  // The path does not exist yet in this empty store; opening the view makes it.
  ASSERT_EQ(Store_OpenRegView(&store_, "apps/browser", &view), 1);
  // A view is only a window on part of a store: it has no file size and cannot be saved. Its
  // changes go straight into the store, and the store's flag is the one that goes up.
  EXPECT_EQ(Store_RegStoreFileSize(&view), -1);
  EXPECT_EQ(Store_SaveRegStore(&view, "/v.reg", 0), 0);
  ASSERT_EQ(Store_RegSetDword(&view, "opts", "n", 3), 1);
  EXPECT_EQ(Store_RegStoreIsChanged(&store_), 1);
  uint32_t n = 0;
  EXPECT_EQ(Store_RegGetDword(&store_, "apps/browser/opts", "n", &n), 1);
  EXPECT_EQ(n, 3u);
  // The key a view works below cannot be deleted through the view.
  EXPECT_EQ(Store_RegDeleteKey(&view, "/"), 0);
  Store_ClearRegStore(&view);
  // A cleared view finds nothing any more, not even the value set through it above.
  EXPECT_EQ(Store_RegGetDword(&view, "opts", "n", &n), 0);
}

// ---- Item lists ----

std::vector<std::string> Items(RegItemList* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < Store_ItemListCount(list); ++i) {
    const std::string* text = nullptr;
    // A missing field gives a placeholder instead of being left out, so the items after it keep
    // their positions in the comparison.
    out.push_back(Store_ItemListGetField(list, i, 0, &text) ? *text : "<none>");
  }
  return out;
}

TEST_F(RegStoreTest, ItemListAppendRemoveFindSwap) {
  RegItemList list;
  EXPECT_EQ(Store_InitItemList(&list, nullptr, 1), 0);
  EXPECT_EQ(Store_InitItemList(&list, &store_, 0), 0);
  // Two fields to an item, so field numbers 0 and 1 are valid and 2 is refused below. The item
  // index is bounded by the count in the same way: 3 is refused while three items exist.
  ASSERT_EQ(Store_InitItemList(&list, &store_, 2), 1);
  EXPECT_EQ(Store_ItemListCount(&list), 0);
  for (const char* text : {"a", "b", "c"}) {
    int32_t index = Store_ItemListAppend(&list);
    ASSERT_GE(index, 0);
    ASSERT_EQ(Store_ItemListSetField(&list, index, 0, text), 1);
  }
  EXPECT_EQ(Store_ItemListSetField(&list, 3, 0, "x"), 0);
  EXPECT_EQ(Store_ItemListSetField(&list, 0, 2, "x"), 0);
  EXPECT_EQ(Store_ItemListFind(&list, 0, 0, "b"), 1);
  // The second argument is the index to start from; "b" is item 1, so a search from 2 misses it.
  EXPECT_EQ(Store_ItemListFind(&list, 2, 0, "b"), -1);
  ASSERT_EQ(Store_ItemListSwap(&list, 0, 2), 1);
  EXPECT_EQ(Items(&list), (std::vector<std::string>{"c", "b", "a"}));
  // Removing an item moves the later ones down, so indexes taken before a removal no longer hold.
  ASSERT_EQ(Store_ItemListRemove(&list, 0), 1);
  EXPECT_EQ(Items(&list), (std::vector<std::string>{"b", "a"}));
  uint32_t count = 0;
  // The count is an ordinary dword in the list's own key, so other code working on that key can
  // change it.
  ASSERT_EQ(Store_RegGetDword(&store_, "", "NumOfItems", &count), 1);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Store_ItemListRemove(&list, 2), 0);
}

// A swap works by renames through the name "tmp". When one fails, those already done have to be
// reversed, or item 0 would be lost under the temporary name.
TEST_F(RegStoreTest, FailedSwapIsUndone) {
  RegItemList list;
  ASSERT_EQ(Store_InitItemList(&list, &store_, 1), 1);
  for (const char* text : {"a", "b"}) {
    int32_t index = Store_ItemListAppend(&list);
    ASSERT_EQ(Store_ItemListSetField(&list, index, 0, text), 1);
  }
  // Item 1 is missing behind the count's back: the second rename fails.
  ASSERT_EQ(Store_RegRenameValue(&store_, "", "1", "elsewhere"), 1);
  EXPECT_EQ(Store_ItemListSwap(&list, 0, 1), 0);
  const std::string* text = nullptr;
  ASSERT_EQ(Store_ItemListGetField(&list, 0, 0, &text), 1);
  EXPECT_EQ(*text, "a");
  int32_t type = 0;
  // No "tmp" value may be left behind.
  EXPECT_EQ(Store_RegGetValue(&store_, "", "tmp", nullptr, nullptr, &type), 0);
}

TEST_F(RegStoreTest, AppendWithoutCountStartsAtZero) {
  RegItemList list;
  ASSERT_EQ(Store_InitItemList(&list, &store_, 1), 1);
  // A value that is not an item must not be taken for one when the count is missing: the first
  // index is still 0.
  ASSERT_EQ(Store_RegSetString(&store_, "", "other", "x"), 1);
  EXPECT_EQ(Store_ItemListAppend(&list), 0);
  EXPECT_EQ(Store_ItemListAppend(&list), 1);
}

// A damaged count far above the items a file holds counts only what can be
// there, so listing, finding and appending end at once.
TEST_F(RegStoreTest, CountAboveTheValuesHeldIsBounded) {
  RegItemList list;
  ASSERT_EQ(Store_InitItemList(&list, &store_, 1), 1);
  for (const char* text : {"a", "b"}) {
    int32_t index = Store_ItemListAppend(&list);
    ASSERT_EQ(Store_ItemListSetField(&list, index, 0, text), 1);
  }
  ASSERT_EQ(Store_RegSetDword(&store_, "", "NumOfItems", 0x7FFFFFF0u), 1);
  // Three values are held, "0", "1" and the count itself, and the answer is the two that can be
  // items.
  EXPECT_EQ(Store_ItemListCount(&list), 2);
  EXPECT_EQ(Items(&list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Store_ItemListFind(&list, 0, 0, "missing"), -1);
  // Append goes on from the bounded count and not from the stored number, so the new item lands
  // right after the last real one.
  EXPECT_EQ(Store_ItemListAppend(&list), 2);
  ASSERT_EQ(Store_ItemListSetField(&list, 2, 0, "c"), 1);
  EXPECT_EQ(Items(&list), (std::vector<std::string>{"a", "b", "c"}));
}

// After every random change the counted size equals the saved file, and a
// reload gives the same tree.
TEST_F(RegStoreTest, RandomChangesKeepSizesExact) {
  // The fixed seed brings a failing step back on the next run.
  std::mt19937 random(12345);
  // The paths lie inside one another, so deleting "a" also has to take the sizes of "a/b" and
  // "a/b/c" off the store.
  const char* paths[] = {"", "a", "a/b", "a/b/c", "x", "x/yy", "long-key-name/z"};
  const char* names[] = {"", "n", "name", "NumOfItems", "0", "value-name-9"};
  // The array is taken by reference; passed by value it would become a pointer and the sizeof
  // division would give a wrong count.
  auto pick = [&](auto& array) { return array[random() % (sizeof array / sizeof array[0])]; };
  for (int step = 0; step < 300; ++step) {
    const char* path = pick(paths);
    const char* name = pick(names);
    // Lengths from 0 to 10 cover every padding remainder, the empty text included.
    std::string text(random() % 11, char('a' + random() % 26));
    // Results are ignored on purpose. Many steps are refused, such as a multi item on a value of
    // another type, and the checks below must hold after those too.
    switch (random() % 9) {
      case 0:
        // With three possible numbers the same one is often set twice, which exercises the path
        // that changes nothing.
        Store_RegSetDword(&store_, path, name, random() % 3);
        break;
      case 1:
        Store_RegSetString(&store_, path, name, text.c_str());
        break;
      case 2:
        // The file keeps a binary's padded length only.
        text.resize(text.size() & ~size_t(3));
        Store_RegSetBinary(&store_, path, name, reinterpret_cast<const uint8_t*>(text.data()),
                           int32_t(text.size()));
        break;
      case 3:
        Store_RegSetMultiCount(&store_, path, name, int32_t(random() % 4));
        break;
      case 4:
        Store_RegSetMultiItem(&store_, path, name, int32_t(random() % 3), text.c_str());
        break;
      case 5:
        Store_RegDeleteValue(&store_, path, name);
        break;
      case 6:
        // Deletes of whole keys are made rarer, since they would otherwise keep the tree nearly
        // empty.
        if (random() % 4 == 0) Store_RegDeleteKey(&store_, path);
        break;
      case 7:
        Store_RegRenameValue(&store_, path, name, pick(names));
        break;
      case 8:
        Store_RegSetChecksum(&store_, random() % 2);
        break;
    }
    ASSERT_EQ(Store_SaveRegStore(&store_, "/random.reg", 0), 1);
    const int32_t checksum = store_.checksum ? 4 : 0;
    ASSERT_EQ(int32_t(Read("random.reg").size()), Store_RegStoreFileSize(&store_) + checksum)
        << "step " << step;
    RegStore again;
    Store_InitRegStore(&again);
    ASSERT_EQ(Store_LoadRegStore(&again, "/random.reg"), 1) << "step " << step;
    // Dump is compared and not the lists themselves, because a load turns the order of siblings
    // around.
    EXPECT_EQ(Dump(&again.root), Dump(&store_.root)) << "step " << step;
    EXPECT_EQ(Store_RegStoreFileSize(&again), Store_RegStoreFileSize(&store_));
    Store_ClearRegStore(&again);
  }
}

}  // namespace
