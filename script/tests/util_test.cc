#include "script/util.h"

#include <cstring>
#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/runtime.h"
#include "script/tests/script_test.h"

namespace {

TEST(RecordStack, GrowsByAPageOfRecords) {
  JsRecordStack stack;
  ASSERT_EQ(Js_RecordStackInit(&stack, 12), 1);
  EXPECT_EQ(stack.aligned_size, 16);
  EXPECT_EQ(stack.capacity, 256);
  EXPECT_EQ(Js_RecordStackPop(&stack), nullptr);
  char record[12];
  for (int i = 0; i < 257; ++i) {
    std::memset(record, i & 0xFF, sizeof record);
    void* top = Js_RecordStackPush(&stack, record);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top, stack.top);
  }
  EXPECT_EQ(stack.capacity, 512);
  while (stack.count < 512) Js_RecordStackPush(&stack, stack.top);
  char* top = stack.top;
  std::memset(top, 0x77, 12);
  ASSERT_NE(Js_RecordStackPush(&stack, top), nullptr);  // the copy of the top survives growing
  EXPECT_EQ(stack.capacity, 768);
  EXPECT_EQ(stack.top[11], 0x77);
  while (stack.count > 257) Js_RecordStackPop(&stack);
  EXPECT_EQ(stack.count, 257);
  EXPECT_EQ(static_cast<unsigned char*>(Js_RecordStackPop(&stack))[0], 255);
  while (stack.count > 1) Js_RecordStackPop(&stack);
  EXPECT_EQ(stack.top[11], 0);
  EXPECT_EQ(Js_RecordStackPop(&stack), nullptr);  // popping the last record
  Js_RecordStackFree(&stack);
  EXPECT_EQ(stack.count, 0);
  EXPECT_EQ(stack.capacity, 0);
  EXPECT_EQ(Js_RecordStackInit(&stack, 0), 0);
}

TEST(Clock, ReadsTheWallClock) {
  JsClock clock{};
  TimeValue now;
  Fake_InstallClock();
  setenv("TZ", "UTC", 1);
  tzset();
  g_fake_now = TimeValue{20000, 4000};
  EXPECT_EQ(Js_ClockNow(&clock, &now), 1);
  EXPECT_EQ(now.days, 20000);
  EXPECT_EQ(now.milliseconds, 4000);
  g_fake_clock_fails = 1;
  EXPECT_EQ(Js_ClockNow(&clock, &now), 0);
  EXPECT_EQ(now.days, 0);
  g_fake_clock_fails = 0;
  int32_t word = 7;
  Js_ClearWord(&word);
  EXPECT_EQ(word, 0);
}

// Readings have millisecond resolution once a change of second has been seen
// moments after an earlier reading, and never run past the wall clock's
// second.
TEST(Clock, TicksGiveTheMilliseconds) {
  JsClock clock{};
  Fake_InstallClock();
  setenv("TZ", "UTC", 1);
  tzset();
  g_fake_tick_step = 0;
  struct Step {
    int32_t second;    // the wall clock, seconds into day 20000
    uint32_t ticks;    // the engine ticks at the reading
    int32_t expected;  // milliseconds into the day read
  };
  const Step steps[] = {
      {100, 0, 100000},     // the first reading: whole seconds
      {100, 300, 100000},   // not calibrated yet
      {101, 900, 101000},   // a new second, but 600 ms after the last reading
      {101, 910, 101000},   // still not calibrated
      {101, 1915, 101000},
      {102, 1920, 102000},  // the second changed within 10 ms of the last reading
      {102, 2170, 102250},
      {102, 2919, 102999},
      {102, 4000, 102999},  // never past the second the wall clock is in
      {103, 4010, 103000},
      {103, 4011, 103001},
      {105, 9000, 105000},  // a jump of seconds starts afresh
      {105, 9100, 105000},
  };
  for (const Step& step : steps) {
    g_fake_now = TimeValue{20000, step.second * 1000};
    g_fake_ticks = step.ticks;
    TimeValue now;
    ASSERT_EQ(Js_ClockNow(&clock, &now), 1);
    EXPECT_EQ(now.days, 20000);
    EXPECT_EQ(now.milliseconds, step.expected) << step.ticks;
  }
}

TEST(NameList, ListsShareOneStore) {
  SlotList store;
  ASSERT_EQ(Js_NameListInitStore(&store), 1);
  JsNameList a, b;
  Js_NameListInit(&a, &store);
  Js_NameListInit(&b, &store);
  EXPECT_EQ(a.count, 0);
  ASSERT_NE(Js_NameListAppend(&a, 1), 0);
  ASSERT_NE(Js_NameListAppend(&b, 10), 0);
  ASSERT_NE(Js_NameListAppend(&a, 2), 0);
  ASSERT_NE(Js_NameListAppend(&b, 20), 0);
  ASSERT_NE(Js_NameListAppend(&a, 3), 0);
  auto words = [](const JsNameList& list) {
    std::vector<uintptr_t> out;
    for (int32_t p = list.first; p != 0; p = Js_NameListNext(&list, p)) {
      out.push_back(Js_NameListWord(&list, p));
    }
    return out;
  };
  EXPECT_EQ(words(a), (std::vector<uintptr_t>{1, 2, 3}));  // insertion order
  EXPECT_EQ(words(b), (std::vector<uintptr_t>{10, 20}));
  Js_NameListFree(&a);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.first, 0);
  EXPECT_EQ(words(b), (std::vector<uintptr_t>{10, 20}));
  EXPECT_EQ(store.count, 2);
  Js_NameListFree(&b);
  EXPECT_EQ(store.count, 0);
  Coll_SlotListFree(&store);
}

TEST(ValueArray, FreeReleasesEveryValue) {
  GrowArray array;
  ASSERT_EQ(Coll_GrowArrayInit(&array, sizeof(JsValue), 64), 1);
  ScriptString s = Js_NewStringFromCString("held");
  StrAtom atom = Str_AtomFromBytes("held-name", 9);
  JsValue values[3] = {Js_Int(1), Js_Undefined(), Js_Undefined()};
  values[1].tag = JS_TAG_STRING;
  values[1].string = s;
  values[2].tag = JS_TAG_NAME;
  values[2].atom = Str_AtomAddRef(atom);
  Js_RetainString(s);
  ASSERT_EQ(Coll_GrowArrayAppend(&array, values, 3), 0);
  Js_FreeValueArray(&array);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(Js_GetStringRefCount(s), 1);
  EXPECT_EQ(Fake_AtomCount(atom), 1);
  Js_FreeValueArray(&array);  // empty: nothing to do
  Js_AddStringRef(s, -1);
  Str_AtomAdjustRef(atom, -1);
  Coll_GrowArrayFree(&array);
}

std::string Format(const char* format, intptr_t argument) {
  int32_t n = Js_FormatMessage(nullptr, 0, format, argument);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  EXPECT_EQ(Js_FormatMessage(out.data(), n + 1, format, argument), n);
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  out.resize(static_cast<size_t>(n));
  return out;
}

TEST(FormatMessage, Directives) {
  StrAtom foo = Str_AtomFromBytes("foo", 3);
  EXPECT_EQ(Format("%F is not defined", reinterpret_cast<intptr_t>(foo)), "foo is not defined");
  EXPECT_EQ(Format("%F is not defined", 0), " is not defined");
  EXPECT_EQ(Format("radix %d is out of range", 37), "radix 37 is out of range");
  EXPECT_EQ(Format("'%s' is not an object", reinterpret_cast<intptr_t>("prototype")),
            "'prototype' is not an object");
  EXPECT_EQ(Format("100%% of %d and %d", 5), "100% of 5 and ");  // a second directive ends it
  EXPECT_EQ(Format("odd %q end %", 0), "odd  end ");
  char small[4];
  EXPECT_EQ(Js_FormatMessage(small, 4, "abcd", 0), 0);  // no room for the NUL
  Str_AtomAdjustRef(foo, -1);
}

}  // namespace
