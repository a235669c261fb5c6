// Record stacks and the runtime clock.
#include "script/util.h"

#include "base/bytes.h"
#include "port/clock.h"

int Js_RecordStackInit(JsRecordStack* stack, int32_t record_size) {
  Mem_Set(stack, 0, sizeof *stack);
  if (record_size <= 0 || record_size > 4096) return 0;
  stack->record_size = static_cast<int16_t>(record_size);
  stack->aligned_size = static_cast<int16_t>((record_size + 7) & ~7);
  stack->capacity = static_cast<int16_t>(4096 / stack->aligned_size);
  stack->base = static_cast<char*>(Mem_Alloc(stack->capacity * int32_t{stack->aligned_size}));
  if (stack->base == nullptr) {
    stack->capacity = 0;
    return 0;
  }
  stack->top = stack->base - stack->aligned_size;
  return 1;
}

void Js_RecordStackFree(JsRecordStack* stack) {
  if (stack->base != nullptr) Mem_Free(stack->base);
  stack->base = stack->top = nullptr;
  stack->count = 0;
  stack->capacity = 0;
}

void* Js_RecordStackPush(JsRecordStack* stack, const void* record) {
  if (stack->base == nullptr) return nullptr;
  if (stack->count == stack->capacity) {
    int32_t capacity = stack->capacity + 4096 / stack->aligned_size;
    if (capacity > INT16_MAX) return nullptr;
    // A record pushed from the stack itself (a copy of the top) moves with it.
    const char* source = static_cast<const char*>(record);
    int32_t used = stack->count * int32_t{stack->aligned_size};
    int inside = source >= stack->base && source < stack->base + used;
    intptr_t offset = source - stack->base;
    void* base = Mem_Realloc(stack->base, capacity * int32_t{stack->aligned_size});
    if (base == nullptr) return nullptr;
    stack->base = static_cast<char*>(base);
    stack->capacity = static_cast<int16_t>(capacity);
    if (inside) record = stack->base + offset;
  }
  char* top = stack->base + stack->count * int32_t{stack->aligned_size};
  Mem_Copy(top, record, stack->record_size);
  ++stack->count;
  stack->top = top;
  return top;
}

void* Js_RecordStackPop(JsRecordStack* stack) {
  if (stack->count == 0) return nullptr;
  --stack->count;
  stack->top = stack->base + (stack->count - 1) * int32_t{stack->aligned_size};
  return stack->count != 0 ? stack->top : nullptr;
}

int Js_NameListInitStore(SlotList* store) {
  return Coll_SlotListInitWords(store);
}

void Js_NameListInit(JsNameList* list, SlotList* store) {
  *list = JsNameList{store, 0, 0, 0};
}

int32_t Js_NameListAppend(JsNameList* list, uintptr_t word) {
  // After the list's own last entry, so that its entries stay together even
  // when other lists share the ring; a first entry goes at the ring's end.
  int32_t position = list->last != 0 ? Coll_SlotListInsertWordAfter(list->store, list->last, word)
                                     : Coll_SlotListInsertWordBefore(list->store, 0, word);
  if (position == 0) return 0;
  if (list->first == 0) list->first = position;
  list->last = position;
  ++list->count;
  return position;
}

uintptr_t Js_NameListWord(const JsNameList* list, int32_t position) {
  return Coll_SlotGetWord(&list->store->pool, position);
}

int32_t Js_NameListNext(const JsNameList* list, int32_t position) {
  return position == list->last ? 0 : Coll_SlotListNext(list->store, position);
}

void Js_NameListFree(JsNameList* list) {
  for (int32_t position = list->first, left = list->count; left > 0; --left) {
    int32_t next = Coll_SlotListNext(list->store, position);
    Coll_SlotListRemove(list->store, position);
    position = next;
  }
  list->first = list->last = 0;
  list->count = 0;
}

void Js_FreeValueArray(GrowArray* array) {
  void* base = nullptr;
  int32_t count = Coll_GrowArrayLock(array, 0, &base);
  for (int32_t i = 0; i < count; ++i) {
    Js_ReleaseValue(static_cast<JsValue*>(Coll_GrowArrayElement(array, i, base)));
  }
  if (count > 0) Mem_UnlockBuffer(array->buffer);
  Coll_GrowArrayClear(array);
}

void Js_ClearWord(int32_t* word) {
  *word = 0;
}

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr uint32_t kCalibrationWindowMs = 50;  // a second change seen this soon pins the ticks

int64_t MillisecondsOf(const TimeValue& t) {
  return int64_t{t.days} * kDayMs + t.milliseconds;
}

TimeValue TimeOf(int64_t ms) {
  int64_t days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
  return TimeValue{static_cast<int32_t>(days), static_cast<int32_t>(ms - days * kDayMs)};
}

}  // namespace

// The wall clock may answer whole seconds only (a device that keeps no
// milliseconds); the engine ticks count milliseconds. When a reading finds the wall clock in the next second and the previous
// reading was only moments before, the second began between the two: the
// ticks then say how far into the second later readings are, never past its
// end. Until then readings are the whole second.
int Js_ClockNow(JsClock* clock, TimeValue* out) {
  TimeValue wall;
  if (!Time_Now(&wall)) {
    *out = wall;
    return 0;
  }
  const uint32_t ticks = Port_GetEngineTicks();
  const int64_t now = MillisecondsOf(wall);
  const int64_t base = MillisecondsOf(clock->base);
  const uint32_t since_read = ticks - clock->read_ticks;
  clock->read_ticks = ticks;
  if (!(clock->flags & JS_CLOCK_SMOOTH) || now != base) {
    const bool next_second = (clock->flags & JS_CLOCK_SMOOTH) && now == base + 1000;
    clock->flags = JS_CLOCK_SMOOTH;
    if (next_second && since_read <= kCalibrationWindowMs) clock->flags |= JS_CLOCK_CALIBRATED;
    clock->base = wall;
    clock->base_ticks = ticks;
    *out = wall;
    return 1;
  }
  int64_t into = clock->flags & JS_CLOCK_CALIBRATED ? int64_t{ticks - clock->base_ticks} : 0;
  if (into > 999) into = 999;
  *out = TimeOf(now + into);
  return 1;
}
