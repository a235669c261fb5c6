// Timing attributes of SMIL elements: dur, begin, end, repeatCount,
// repeatDur, fill, min and max read into a SmilNode's timing fields, and the
// grammar of begin and end value lists.
//
// Does not: resolve values that wait for something (another element's
// begin or end, a user event, a key press); the reader hands them to the
// caller's register_value, which files them. Never fails as a whole: a
// value it cannot read is skipped, a list whose value cannot be filed
// leaves its own attribute unspecified.
#pragma once

#include <cstdint>

#include "smil/node.h"

// SmilTimeValue flags.
enum : uint32_t {
  kSmilValueOffset = 1,      // offset holds ms
  kSmilValueSyncbase = 2,    // id names another element
  kSmilValueEvent = 4,       // event names what to wait for
  kSmilValueKey = 8,         // key holds the character of a key press
  kSmilValueIndefinite = 16, // "indefinite"
};

// One begin or end value as parsed.
struct SmilTimeValue {
  uint32_t flags;      // kSmilValue*
  int32_t offset;      // ms (kSmilIndefinite for "indefinite")
  const char* id;      // syncbase element id, inside the attribute text
  int32_t id_length;   // bytes
  const char* event;   // event name, inside the attribute text
  int32_t event_length;
  int32_t key;         // printable ASCII character, 0 when none
};

// Token kinds of the value tokenizer.
enum SmilTimeToken : int32_t {
  kSmilTokenClock = 0,
  kSmilTokenName = 1,
  kSmilTokenDot = 2,
  kSmilTokenSemicolon = 3,
  kSmilTokenPlus = 4,
  kSmilTokenMinus = 5,
  kSmilTokenHash = 6,
  kSmilTokenStar = 7,
  kSmilTokenAccesskey = 8,  // "accesskey" followed by "("
  kSmilTokenIndefinite = 9,
  kSmilTokenOpen = 10,
  kSmilTokenClose = 11,
  kSmilTokenId = 12,        // "id" followed by "("
  kSmilTokenEnd = 13,
  kSmilTokenStart = 14,     // before the first token
  kSmilTokenOther = 15,     // a byte no token starts with
};

// The next token of [*p, stop): its kind, its text in *text/*length; *p
// moves past it (never past stop; always forward unless at the end).
SmilTimeToken Smil_NextTimeToken(const char** p, const char* stop, const char** text,
                                 int32_t* length);

// One value (no ";"): 1 with *value filled when at least one flag is set.
int Smil_ParseTimeValue(const char* text, int32_t length, SmilTimeValue* value);

// The event names values may name: 1 for "activateEvent", "focusInEvent",
// "focusOutEvent", "begin", "end", "beginEvent" and "endEvent".
int Smil_IsTimingEventName(const char* name, int32_t length);

// Where the reader finds the element's attributes and files its waiting
// values.
struct SmilTimingSource {
  void* context;
  // The text of attribute `attr_id` (SMIL_ATTR_*): 1 with its span, 0 when
  // the element has none.
  int (*attribute)(void* context, int32_t attr_id, const char** text, int32_t* length);
  // Files a syncbase value (kSmilValueSyncbase) or a key press
  // (kSmilValueKey) of attribute `attr_id` (begin or end): 1 filed, 0 when
  // it could not be (no memory).
  int (*register_value)(void* context, int32_t attr_id, const SmilTimeValue* value);
  int32_t element_kind;  // SMIL_EL_* of the element
  int32_t parent_kind;   // SMIL_EL_* of its parent, -1 when none or not SMIL
  int32_t default_dur;   // ms for animate/animateColor without dur; kSmilIndefinite = none
};

// Resets the timing fields: every kind unspecified, begin offset 0, the
// durations and end offset indefinite, the resolved and event-derived bits
// cleared (the media-failed bit stays).
void Smil_ResetTiming(SmilNode* node);

// Reads repeatCount, repeatDur, dur, begin and end (in that order), the
// class's default duration for animate/animateColor, then fill.
void Smil_ReadTiming(const SmilTimingSource* source, SmilNode* node);

// Reads one begin (SMIL_ATTR_BEGIN) or end (SMIL_ATTR_END) list into the
// node: 1 read (even when every value was skipped), 0 when a value could
// not be filed, which leaves the attribute unspecified.
int Smil_ReadTimeList(const SmilTimingSource* source, SmilNode* node, int32_t attr_id,
                      const char* text, int32_t length);

// fill: kSmilFillRemove or kSmilFillFreeze from its text (null when
// absent) and the node's kinds as read.
int32_t Smil_FillOf(const SmilNode* node, const char* text, int32_t length);

// repeatCount in 24.8 fixed point: kSmilIndefinite for "indefinite", 0 when
// absent (null) or not wholly a number.
int32_t Smil_RepeatCountOf(const char* text, int32_t length);

// min and max limits in ms: min 0 when absent or invalid, max indefinite
// when absent or invalid; a min above max gives 0 and indefinite.
void Smil_MinMaxOf(const char* min_text, int32_t min_length, const char* max_text,
                   int32_t max_length, int32_t* min, int32_t* max);

// Files the waiting values of an element of a document tree. `text` is the
// attribute's text as read (a copy: the value's spans point into it) and
// `text_offset` where that text stands in the tree's text store, so that
// the filed value can keep store offsets. 1 filed, 0 no memory.
struct SmilTimingRegistrar {
  void* context;
  int (*file)(void* context, CellRef element, int32_t attr_id, const SmilTimeValue* value,
              const char* text, int32_t text_offset);
};

// Reads the timing attributes of a SMIL element of `tree` into its own
// record (a SmilNode: the tree's size callback must be
// Smil_NodeRecordSize). Filing may allocate in the tree: nothing of the
// tree is held across it.
void Smil_ReadElementTiming(DomTree* tree, CellRef element, int32_t default_dur,
                            const SmilTimingRegistrar* registrar);
