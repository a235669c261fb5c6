// The record of a SMIL element: the element payload of the document tree
// followed by the player's timing fields. The tree's size callback gives
// every SMIL element at least this much room; media elements get more
// behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/tree_store.h"
#include "markup/dom_tree.h"

// Kinds of one timing attribute, a bit each, in a 4-bit field of the
// timing flag word.
enum : uint32_t {
  kSmilKindUnspecified = 1,  // no usable value
  kSmilKindIndefinite = 2,   // "indefinite"
  kSmilKindValue = 4,        // an offset or a duration
  kSmilKindEvent = 8,        // waits for another element, a user event or a key
};

// Shifts of the five kind fields in the timing flag word.
enum : int {
  kSmilShiftBegin = 0,
  kSmilShiftEnd = 4,
  kSmilShiftDur = 8,
  kSmilShiftRepeatCount = 12,
  kSmilShiftRepeatDur = 16,
};

// The other bits of the timing flag word.
enum : uint32_t {
  kSmilBeginResolved = 0x100000,       // begin time known
  kSmilEndResolved = 0x200000,         // end time known
  kSmilComputedDurValid = 0x400000,    // computed duration holds a value
  kSmilScheduledByParent = 0x800000,   // parent begin time known
  kSmilEndRequested = 0x1000000,       // end asked for while a min limit is pending
  kSmilEndedByEndValue = 0x2000000,    // ended by its end value
  kSmilMediaFailed = 0x10000000,       // media could not be fetched: skipped
  kSmilKindFields = 0xFFFFF,           // the five kind fields
  kSmilAllUnspecified = 0x11111,       // every kind field unspecified
};

// Element states.
enum : int32_t {
  kSmilStateNew = 0,
  kSmilStateLoading = 1,
  kSmilStateIdle = 3,
  kSmilStateWaiting = 4,  // a begin event is pending
  kSmilStateActive = 5,
};

// Shown values.
enum : int32_t { kSmilHidden = 0, kSmilShown = 1, kSmilFrozen = 2 };

// Fill values.
enum : int32_t { kSmilFillRemove = 0, kSmilFillFreeze = 1 };

struct SmilNode {
  DomElementPayload element;  // the tree's element payload; its render word holds the box
  int32_t state;              // kSmilState*
  uint32_t timing;            // kind fields and flags above
  int32_t begin_offset;       // ms, kSmilIndefinite when none
  int32_t dur;                // simple duration, ms
  int32_t end_offset;         // ms
  int32_t repeat_dur;         // ms
  CellRef min_event;          // pending SmilEvent records, 0 = none
  CellRef max_event;
  CellRef simple_end_event;
  CellRef repeat_end_event;
  int32_t repeat_left;        // iterations left, 24.8 fixed point
  uint32_t parent_begin;      // presentation-clock ms
  uint32_t end_time;          // presentation-clock ms
  uint32_t begin_time;        // presentation-clock ms
  int32_t computed_dur;       // ms, valid with kSmilComputedDurValid
  int32_t fill;               // kSmilFill*
  int32_t shown;              // kSmilHidden, kSmilShown or kSmilFrozen
};
// The timing fields are 17 words behind the element payload.
static_assert(offsetof(SmilNode, shown) + 4 - sizeof(DomElementPayload) == 17 * 4,
              "SmilNode timing fields");

// The kind of the field at `shift` of a timing word.
inline uint32_t Smil_Kind(uint32_t timing, int shift) { return (timing >> shift) & 0xF; }
// The word with the field at `shift` set to `kind`.
inline uint32_t Smil_WithKind(uint32_t timing, int shift, uint32_t kind) {
  return (timing & ~(uint32_t(0xF) << shift)) | (kind << shift);
}

// The SMIL element id (SMIL_EL_*) of a node of a tree, -1 for the document
// node, text and elements of other vocabularies.
int32_t Smil_NodeKind(const DomTree* tree, CellRef node);
// The media elements: animation, audio, img, ref, text, textstream, video.
bool Smil_IsMediaKind(int32_t kind);

// The payload size of a record of a SMIL document (the tree's size
// callback): the document node keeps two more words (the root box and the
// root element box); a SMIL element gets the SmilNode fields and, for
// media, layout, region, transition and animation elements, the further
// words of its kind (pointer-sized); other nodes keep `default_size`.
int32_t Smil_NodeRecordSize(uint32_t kind, const NameRef* name, int32_t default_size);
