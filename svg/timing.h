// The timing graph of a document's animation elements: one timed element per
// animation element, a queue of timing events in time order, and a hash of
// named dependencies through which one element's begin, end or repeat, an
// event raised on a named element, or an access key begins or ends others.
//
// Does not: read a clock (every operation is given the document time, in
// signed milliseconds from document time 0), unregister elements (they live
// as long as the document), or parse attribute texts (svg/time_values.h fills
// the elements). Every event is unlinked and freed once it has been handled,
// so a pair of elements that restart each other for ever keeps the store's
// size flat. One service pass handles at most kSvgTimingEventsPerService
// events and the queue holds at most kSvgTimingMaxEvents, so a zero-length
// loop of elements ending and beginning each other yields like any other
// work and cannot grow the queue without bound.
//
// Records are cells of the graph's tree stores, addressed by CellRef; the
// names that dependencies are filed under are spans of the document's text
// store.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "base/hash_index.h"
#include "base/mem.h"
#include "base/tree_store.h"

inline constexpr int32_t kSvgTimeUnresolved = 0x7FFFFFFF;  // also "indefinite"
inline constexpr int32_t kSvgTimingEventsPerService = 8192;
inline constexpr int32_t kSvgTimingMaxEvents = 16384;
inline constexpr int32_t kSvgProgressEnd = 65535;  // progress at the end of a simple duration

enum SvgAnimTimeKind : uint32_t {
  SVG_TIME_UNSPECIFIED = 0,  // value 0
  SVG_TIME_DEFINITE = 1,     // milliseconds, or an Fx8 count for repeatCount
  SVG_TIME_INDEFINITE = 2,   // value kSvgTimeUnresolved
};
struct SvgAnimTime {
  uint32_t kind;  // SvgAnimTimeKind
  int32_t value;
};

// One begin or end value as the parser gives it.
enum SvgTimeSpecKind : uint32_t {
  SVG_SPEC_INDEFINITE = 0,  // "indefinite", or a value that matched no form
  SVG_SPEC_EVENT = 1,       // [id "."] event [offset]; code 5-9
  SVG_SPEC_ACCESS_KEY = 2,  // accessKey(c) [offset]; code c
  SVG_SPEC_OFFSET = 3,      // a signed clock value
  SVG_SPEC_SYNCBASE = 4,    // id "." begin|end [offset]; code 1 begin, 2 end
  SVG_SPEC_REPEAT = 5,      // [id "."] repeat(n) [offset]; code n
};
struct SvgTimeSpec {
  uint32_t kind;        // SvgTimeSpecKind
  int32_t name_offset;  // span of the name in the text store: the id, or for access
  int32_t name_length;  //   keys the 12 bytes "accessKey(c)"; length 0 = none
  int32_t code;         // event code, the access key, begin/end, or the repeat iteration
  int32_t offset;       // milliseconds added to the resolved time (kind 3: the time)
};

// The stored form: a child of an element's begin or end list node.
struct SvgStoredTimeSpec {
  int32_t resolved;  // kind 3: the offset; else kSvgTimeUnresolved
  int32_t used;      // time of the last begin it caused, kSvgTimeUnresolved = none
  SvgTimeSpec spec;
};

// Event codes of the queue.
enum SvgTimingCode : uint32_t {
  SVG_EVENT_BEGIN_OFFSET = 0,   // begin at an offset value, or the implicit begin at 0
  SVG_EVENT_END_OFFSET = 1,     // end at an offset value
  SVG_EVENT_BEGIN_RAISED = 2,   // begin by a DOM event, access key, repeat or request
  SVG_EVENT_END_RAISED = 3,     // end by the same sources
  SVG_EVENT_BEGIN_SYNC = 4,     // begin by a syncbase's begin or end
  SVG_EVENT_END_SYNC = 5,       // end by a syncbase's begin or end
  SVG_EVENT_SIMPLE_END = 6,     // end of one simple duration
  SVG_EVENT_REPEAT_DUR = 7,     // end of repeatDur
  SVG_EVENT_PARTIAL_END = 8,    // end of a fractional last iteration
};
struct SvgTimingEvent {
  uint32_t code;    // SvgTimingCode
  int32_t time;     // document time, ms
  CellRef spec;     // the stored spec that caused it, 0 = none
  CellRef element;  // the timed element
};

// Dependency kinds (event kinds 5-9 double as the codes of DOM events).
enum SvgDependencyKind : int32_t {
  SVG_DEP_BEGIN = 1,      // name.begin
  SVG_DEP_END = 2,        // name.end
  SVG_DEP_REPEAT = 3,     // name.repeat(n)
  SVG_DEP_ACCESS_KEY = 4,
  SVG_DEP_BEGIN_EVENT = 5,
  SVG_DEP_END_EVENT = 6,
  SVG_DEP_ACTIVATE = 7,
  SVG_DEP_FOCUS_IN = 8,
  SVG_DEP_FOCUS_OUT = 9,
};

enum SvgTimedState : int32_t {
  SVG_TIMED_IDLE = 0,     // created, waits for a begin value
  SVG_TIMED_WAITING = 1,  // no begin attribute: the implicit begin at 0 is queued
  SVG_TIMED_ACTIVE = 2,
  SVG_TIMED_ENDED = 3,
  SVG_TIMED_FAILED = 4,   // an interval could not start (out of memory)
};
enum SvgFillState : int32_t { SVG_FILL_NONE = 0, SVG_FILL_REMOVED = 1, SVG_FILL_FROZEN = 2 };
enum SvgRestart : int32_t { SVG_RESTART_ALWAYS = 0, SVG_RESTART_WHEN_NOT_ACTIVE = 1,
                            SVG_RESTART_NEVER = 2 };
enum : uint32_t { SVG_TIMED_BEGAN = 1, SVG_TIMED_ENDED_FLAG = 2, SVG_TIMED_REPEATED = 4 };

struct SvgTimedElement {
  int32_t id_offset;        // the id attribute's span in the text store
  int32_t id_length;        //   (0 = no id)
  CellRef begin_list;       // list node of begin specs, 0 = no begin attribute
  CellRef end_list;         // list node of end specs, 0 = none
  SvgAnimTime dur;          // ms
  SvgAnimTime repeat_count; // Fx8, 256 = one iteration
  SvgAnimTime repeat_dur;   // ms
  int32_t fill;             // 0 remove, 1 freeze
  int32_t restart;          // SvgRestart
  CellRef animation;        // the animation record, set by the set-up
  int32_t state;            // SvgTimedState
  int32_t fill_state;       // SvgFillState
  uint32_t flags;           // SVG_TIMED_BEGAN | ENDED_FLAG | REPEATED, this pass only
  int32_t interval_begin;   // kSvgTimeUnresolved before the first begin
  int32_t interval_end;     // kSvgTimeUnresolved while active or before the first end
  CellRef simple_end;       // pending code-6 event, 0 = none
  CellRef repeat_dur_end;   // pending code-7 event
  int32_t remaining;        // repetitions left, Fx8; kSvgTimeUnresolved = indefinite
  CellRef partial_end;      // pending code-8 event
  int32_t iteration;        // repetitions completed since creation
  int32_t progress;         // 0..65535 of the current simple duration
  CellRef started_node;     // this element's node in the started list, 0 = never started
};

// Hash entries: one per name; their children are the dependencies.
struct SvgDependencyEntry {
  HashRef link;         // next entry of the bucket
  int32_t name_offset;  // span in the text store
  int32_t name_length;
};
struct SvgTimingDependency {
  CellRef element;    // the dependent timed element
  CellRef spec;       // its stored spec
  int32_t kind;       // SvgDependencyKind
  int32_t iteration;  // for SVG_DEP_REPEAT, else 0
  int32_t offset;     // ms
};

enum : int32_t { kSvgTimingBuckets = 32 };

struct SvgTimingGraph {
  TreeStore store;       // timed elements, specs, events, list heads
  TreeStore deps;        // hash entries and their dependencies
  HashIndex hash;        // entries by name
  HashRef buckets[kSvgTimingBuckets];
  MemHandle text;        // the document's text store, not owned
  CellRef elements;      // list head: every registered element, in order
  CellRef queue;         // list head: pending events in time order (equal
                         // times in queueing order); the first is the next due
  CellRef started;       // list head: nodes naming each element that has started,
                         // in order of first start (a restart moves it to the end)
  int32_t pending;       // events in the queue
};

// 1, or 0 with nothing kept.
int Svg_TimingInit(SvgTimingGraph* graph, MemHandle text);
void Svg_TimingTerm(SvgTimingGraph* graph);

CellRef Svg_TimedElementNew(SvgTimingGraph* graph);
// Unlocked address of an element's record (valid until the next allocation).
SvgTimedElement* Svg_TimedElementAt(SvgTimingGraph* graph, CellRef element);
// Store a parsed begin or end value in the element's begin or end list; 1,
// or 0 when out of memory.
int Svg_TimingAddBeginSpec(SvgTimingGraph* graph, CellRef element, const SvgTimeSpec* spec);
int Svg_TimingAddEndSpec(SvgTimingGraph* graph, CellRef element, const SvgTimeSpec* spec);
// 1 when both lists registered, else 0 (the element stays registered).
int Svg_TimedElementRegister(SvgTimingGraph* graph, CellRef element);

// Runs every due event; answers the milliseconds until the next service: 0
// while an element is active (or when the pass stopped at its event bound),
// else until the next pending event, kSvgTimeUnresolved when none.
int32_t Svg_TimingService(SvgTimingGraph* graph, int32_t now);

// event kind 5-9; 0 when the name has no entry, else 1.
int Svg_TimingRaiseEvent(SvgTimingGraph* graph, const char* id, int32_t length, int32_t kind,
                         int32_t time);
// -5 when no value names the key, else 0.
int Svg_TimingKeyPress(SvgTimingGraph* graph, uint8_t character, int32_t time);
CellRef Svg_TimingFindElement(SvgTimingGraph* graph, const char* id, int32_t length);
// 0, or -6 when out of memory.
int Svg_TimingBeginElement(SvgTimingGraph* graph, CellRef element, int32_t time);
int Svg_TimingEndElement(SvgTimingGraph* graph, CellRef element, int32_t time);

// The started list.
CellRef Svg_TimingFirstStarted(SvgTimingGraph* graph);
CellRef Svg_TimingNextStarted(SvgTimingGraph* graph, CellRef node);
CellRef Svg_TimingStartedElement(SvgTimingGraph* graph, CellRef node);

// Cells held by both stores (for tests and the bench).
int32_t Svg_TimingLiveCells(const SvgTimingGraph* graph);
