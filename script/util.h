// Small stores of the script engine: a stack of fixed-size records in one
// fixed block (the parser's stacks), ordered lists of names over a shared
// word list, the release of an array of values, and the runtime's clock
// record.
//
// The clock joins the wall clock's whole seconds with the engine ticks'
// milliseconds (see Js_ClockNow).
//
// Does not: move records between pushes unless the block grows.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/slot_list.h"
#include "script/base_link.h"
#include "script/value.h"

struct JsRecordStack {
  char* base;            // start of the block (fixed heap block)
  char* top;             // the top record; base - aligned size when empty
  int16_t count;         // records held
  int16_t capacity;      // records the block holds
  int16_t record_size;   // bytes copied per push
  int16_t aligned_size;  // record size rounded up to a multiple of 8
};

int Js_RecordStackInit(JsRecordStack* stack, int32_t record_size);  // 1, or 0
void Js_RecordStackFree(JsRecordStack* stack);
void* Js_RecordStackPush(JsRecordStack* stack, const void* record);  // the new top, or 0
void* Js_RecordStackPop(JsRecordStack* stack);  // the new top, 0 when now empty

// An ordered list of words (atoms or code handles) whose entries are
// elements of a shared one-word SlotList; a list's entries follow each other
// in the ring from `first` to `last`.
struct JsNameList {
  SlotList* store;  // the shared word list the entries live in
  int32_t first;    // first entry's position, 0 when empty
  int32_t last;     // last entry's position, 0 when empty
  int32_t count;    // entries
};

int Js_NameListInitStore(SlotList* store);  // a one-word SlotList; 1, or 0
void Js_NameListInit(JsNameList* list, SlotList* store);
int32_t Js_NameListAppend(JsNameList* list, uintptr_t word);  // position, 0 no memory
uintptr_t Js_NameListWord(const JsNameList* list, int32_t position);
int32_t Js_NameListNext(const JsNameList* list, int32_t position);  // 0 after the last
void Js_NameListFree(JsNameList* list);  // removes the entries; the words are the caller's

// Releases every value of a GrowArray of JsValues and empties it.
void Js_FreeValueArray(GrowArray* array);

void Js_ClearWord(int32_t* word);

enum : uint32_t {
  JS_CLOCK_SMOOTH = 1,      // a base has been read: wall-clock seconds with tick milliseconds
  JS_CLOCK_CALIBRATED = 2,  // the tick base matches a wall-clock second
};

struct JsClock {
  uint32_t flags;       // JS_CLOCK_*; cleared at start
  TimeValue base;       // wall-clock time at the base tick
  uint32_t base_ticks;  // tick count at the base time
  uint32_t read_ticks;  // tick count at the last reading
};

int Js_ClockNow(JsClock* clock, TimeValue* out);  // 1, or 0 when the clock fails
