// Record stacks and the runtime clock.
#include "script/util.h"

#include "base/bytes.h"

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

int Js_ClockNow(JsClock*, TimeValue* out) {
  return Time_Now(out);
}
