/*
 * Runs the timeline of animation elements. Registering an element puts its offset values into a
 * queue sorted by time and files its event, syncbase, repeat and access key values in a hash under
 * the name they wait for. Svg_TimingService takes due events from the front; beginning an interval
 * queues the events that will repeat or end it, and begins, repeats and ends queue further events
 * for dependents of the element's id. Elements, specs and events live in one tree store,
 * dependencies in another, both addressed by CellRef. Specs have to be added before the element is
 * registered.
 */
#include "svg/timing.h"

#include <cstddef>

#include "base/bytes.h"

namespace {

// ---- Records ----

template <typename T>
T* At(const TreeStore* store, CellRef ref) {
  // The pointer is for short use. Code here keeps the CellRef across calls that may allocate and
  // asks for the pointer again afterwards; new code should do the same.
  return static_cast<T*>(Coll_TreePayload(store, ref));
}
SvgTimedElement* Element(SvgTimingGraph* graph, CellRef ref) {
  return At<SvgTimedElement>(&graph->store, ref);
}
SvgStoredTimeSpec* Spec(SvgTimingGraph* graph, CellRef ref) {
  return At<SvgStoredTimeSpec>(&graph->store, ref);
}
SvgTimingEvent* Event(SvgTimingGraph* graph, CellRef ref) {
  return At<SvgTimingEvent>(&graph->store, ref);
}
CellRef FirstChild(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node)->first_child;
}
CellRef Next(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node)->next;
}
CellRef Parent(const TreeStore* store, CellRef node) {
  return Coll_TreeLinks(store, node)->parent;
}

// A list head is a node without payload worth reading.
CellRef NewListHead(TreeStore* store) {
  return Coll_TreeNewNodeZeroed(store, 8);
}

void FreeStore(TreeStore* store) {
  // The tree goes before the pool that holds its cells.
  Coll_TreeTerm(store);
  Coll_CellPoolFree(&store->pool);
}

int AppendChild(TreeStore* store, CellRef parent, CellRef node) {
  // A reference of 0 as the place to insert before means the end of the list.
  return Coll_TreeInsertBefore(store, parent, 0, node);
}

// Times are kept within int32; sums that would leave it stay at its ends so
// that a far event is simply never due.
int32_t AddTime(int32_t a, int64_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  if (sum >= kSvgTimeUnresolved) return kSvgTimeUnresolved - 1;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

// ---- The dependency hash: keys are text spans ----

struct NameKey {
  const char* bytes;
  int32_t length;
};

const char* TextBase(const SvgTimingGraph* graph) {
  return graph->text != nullptr ? static_cast<const char*>(*graph->text) : "";
}

uintptr_t EntryKeyOf(void* record) {
  // A stored key is the address of the entry, a lookup key the address of a NameKey, so the two
  // have separate hash functions. Both must hash the same bytes in the same way, or existing names
  // would not be found.
  return reinterpret_cast<uintptr_t>(record);
}
uint32_t HashStored(void* key_context, uintptr_t stored) {
  auto* graph = static_cast<SvgTimingGraph*>(key_context);
  auto* entry = reinterpret_cast<const SvgDependencyEntry*>(stored);
  // Entries keep a position and length instead of a copy, so the text bytes must not change while
  // the graph is in use.
  return Str_HashSpan(TextBase(graph) + entry->name_offset, entry->name_length);
}
uint32_t HashLookup(uintptr_t lookup) {
  auto* key = reinterpret_cast<const NameKey*>(lookup);
  return Str_HashSpan(key->bytes, key->length);
}
int Matches(void* key_context, uintptr_t stored, uintptr_t lookup, uint32_t) {
  auto* graph = static_cast<SvgTimingGraph*>(key_context);
  auto* entry = reinterpret_cast<const SvgDependencyEntry*>(stored);
  auto* key = reinterpret_cast<const NameKey*>(lookup);
  return Str_SpanEquals(TextBase(graph) + entry->name_offset, entry->name_length, key->bytes,
                        key->length);
}
void* LockEntry(void* store, HashRef record) {
  return Coll_TreePayload(static_cast<TreeStore*>(store), static_cast<CellRef>(record));
}
void UnlockEntry(void*, HashRef) {}

// Answers 0 for an unknown name. The bucket is handed out in that case too, which lets EntryFor
// link a new entry without a second search.
CellRef FindEntry(SvgTimingGraph* graph, const char* bytes, int32_t length,
                  int32_t* out_bucket = nullptr) {
  NameKey key = {bytes, length};
  int32_t bucket = 0;
  auto found = static_cast<CellRef>(
      Coll_HashFind(&graph->hash, reinterpret_cast<uintptr_t>(&key), &bucket));
  if (out_bucket != nullptr) *out_bucket = bucket;
  return found;
}

// The entry of a name that lies in the text store (found or made).
CellRef EntryFor(SvgTimingGraph* graph, int32_t offset, int32_t length) {
  int32_t bucket;
  CellRef entry = FindEntry(graph, TextBase(graph) + offset, length, &bucket);
  if (entry != 0) return entry;
  entry = Coll_TreeNewNodeZeroed(&graph->deps, sizeof(SvgDependencyEntry));
  if (entry == 0) return 0;
  auto* record = At<SvgDependencyEntry>(&graph->deps, entry);
  record->name_offset = offset;
  record->name_length = length;
  // Linked into the bucket the lookup found: lookup keys are text spans,
  // stored keys are entries, so an insert could not compare them.
  Coll_HashLinkAt(&graph->hash, entry, record, bucket);
  return entry;
}

// ---- Events ----

void FreeEvent(SvgTimingGraph* graph, CellRef event) {
  // The caller must already have cleared any field of the element that holds this event, or a
  // later FreeIntervalEvents would free it again.
  Coll_TreeDetach(&graph->store, event);
  Coll_TreeFreeSubtree(&graph->store, event);
  graph->pending--;
}

// Links the event before the first one due strictly later, so equal times
// keep their queueing order. The place is looked for from both ends at once:
// new events are mostly due after those waiting, or (a syncbase with a
// negative offset) before them.
CellRef Queue(SvgTimingGraph* graph, uint32_t code, int32_t time, CellRef spec, CellRef element) {
  // A full queue and a failed allocation both answer 0, so callers treat them alike.
  if (graph->pending >= kSvgTimingMaxEvents) return 0;
  CellRef event = Coll_TreeNewNodeZeroed(&graph->store, sizeof(SvgTimingEvent));
  if (event == 0) return 0;
  *Event(graph, event) = {code, time, spec, element};
  TreeStore* store = &graph->store;
  CellRef front = FirstChild(store, graph->queue);
  CellRef back = Coll_TreeLastChild(store, graph->queue);
  CellRef later = 0;
  // With 10, 20, 20, 30 waiting and a new 20, the first round settles nothing; in the second, back
  // stands on the later 20, so the event goes before 30 and behind both equal times. An empty
  // queue leaves later at 0, which appends.
  while (front != 0) {
    if (Event(graph, front)->time > time) {
      later = front;
      break;
    }
    if (back != 0 && Event(graph, back)->time <= time) {
      later = Next(store, back);
      break;
    }
    front = Next(store, front);
    back = back != 0 ? Coll_TreePrevSibling(store, back) : 0;
  }
  Coll_TreeInsertBefore(store, graph->queue, later, event);
  graph->pending++;
  return event;
}

void FreeIntervalEvents(SvgTimingGraph* graph, CellRef element) {
  SvgTimedElement* e = Element(graph, element);
  // The fields are copied and zeroed first, so the element holds no reference to a freed event.
  // Dropping these events keeps an old interval from ending or repeating the next one.
  CellRef events[3] = {e->simple_end, e->repeat_dur_end, e->partial_end};
  e->simple_end = e->repeat_dur_end = e->partial_end = 0;
  for (CellRef event : events) {
    if (event != 0) FreeEvent(graph, event);
  }
}

// ---- Specs and lists ----

void ForEachSpec(SvgTimingGraph* graph, CellRef list, void (*fn)(SvgStoredTimeSpec*)) {
  if (list == 0) return;
  for (CellRef s = FirstChild(&graph->store, list); s != 0; s = Next(&graph->store, s))
    fn(Spec(graph, s));
}
void ClearUsed(SvgStoredTimeSpec* spec) {
  // used is the time at which a begin value last began the element; HandleBegin ignores the same
  // value at the same time. Clearing it when the interval ends lets the value act again.
  spec->used = kSvgTimeUnresolved;
}
void ClearUsedTimes(SvgTimingGraph* graph, CellRef element) {
  SvgTimedElement* e = Element(graph, element);
  CellRef begin = e->begin_list, end = e->end_list;
  ForEachSpec(graph, begin, ClearUsed);
  ForEachSpec(graph, end, ClearUsed);
}

int AddSpec(SvgTimingGraph* graph, CellRef element, const SvgTimeSpec* parsed, bool begin) {
  CellRef list = begin ? Element(graph, element)->begin_list : Element(graph, element)->end_list;
  if (list == 0) {
    list = NewListHead(&graph->store);
    if (list == 0) return 0;
    // Fetched after the list head was allocated, not before.
    SvgTimedElement* e = Element(graph, element);
    (begin ? e->begin_list : e->end_list) = list;
  }
  CellRef node = Coll_TreeNewNodeZeroed(&graph->store, sizeof(SvgStoredTimeSpec));
  if (node == 0) return 0;
  SvgStoredTimeSpec* stored = Spec(graph, node);
  stored->spec = *parsed;
  stored->used = kSvgTimeUnresolved;
  // An offset has its time from the start; the other kinds get theirs from whatever they wait for.
  stored->resolved = parsed->kind == SVG_SPEC_OFFSET ? parsed->offset : kSvgTimeUnresolved;
  CellRef after = 0;
  if (parsed->kind == SVG_SPEC_OFFSET) {
    // Offsets stay sorted; a new one goes behind equal times.
    int32_t time = stored->resolved;
    for (CellRef s = FirstChild(&graph->store, list); s != 0; s = Next(&graph->store, s)) {
      SvgStoredTimeSpec* other = Spec(graph, s);
      // Values of other kinds are passed over. Adding 3000 to the list 0, 5000, event gives 0,
      // 3000, 5000, event.
      if (other->spec.kind == SVG_SPEC_OFFSET && other->resolved > time) {
        after = s;
        break;
      }
    }
  }
  Coll_TreeInsertBefore(&graph->store, list, after, node);
  return 1;
}

// ---- Registration ----

int32_t DependencyKindOf(const SvgTimeSpec& spec) {
  switch (spec.kind) {
    case SVG_SPEC_EVENT:
      return spec.code;
    case SVG_SPEC_ACCESS_KEY:
      return SVG_DEP_ACCESS_KEY;
    case SVG_SPEC_SYNCBASE:
      // Code 1 is what Svg_ParseTimeSpec stores for "begin".
      return spec.code == 1 ? SVG_DEP_BEGIN : SVG_DEP_END;
    case SVG_SPEC_REPEAT:
      return SVG_DEP_REPEAT;
    default:
      return 0;
  }
}

int RegisterDependency(SvgTimingGraph* graph, CellRef element, CellRef spec_ref) {
  // Copied by value because the allocations below come before its last use.
  SvgTimeSpec spec = Spec(graph, spec_ref)->spec;
  CellRef entry = EntryFor(graph, spec.name_offset, spec.name_length);
  if (entry == 0) return 0;
  CellRef node = Coll_TreeNewNodeZeroed(&graph->deps, sizeof(SvgTimingDependency));
  if (node == 0) return 0;
  *At<SvgTimingDependency>(&graph->deps, node) = {
      element, spec_ref, DependencyKindOf(spec), spec.kind == SVG_SPEC_REPEAT ? spec.code : 0,
      spec.offset};
  // Dependents of one name hang under one entry in the order they were registered, which is also
  // the order in which their events are queued.
  AppendChild(&graph->deps, entry, node);
  return 1;
}

int RegisterList(SvgTimingGraph* graph, CellRef element, CellRef list, uint32_t offset_code) {
  for (CellRef s = FirstChild(&graph->store, list); s != 0; s = Next(&graph->store, s)) {
    SvgStoredTimeSpec* stored = Spec(graph, s);
    int ok = 1;
    if (stored->spec.kind == SVG_SPEC_OFFSET) {
      // An indefinite value is neither queued nor filed, so it does not start or end anything by
      // itself.
      ok = Queue(graph, offset_code, stored->resolved, s, element) != 0;
    } else if (stored->spec.kind != SVG_SPEC_INDEFINITE) {
      ok = RegisterDependency(graph, element, s);
    }
    if (!ok) return 0;
  }
  return 1;
}

void ResetRemaining(SvgTimedElement* e) {
  // remaining counts iterations still to run in 256ths. An unspecified count keeps the 256 set by
  // Svg_TimedElementNew, and an indefinite one is not used up.
  if (e->repeat_count.kind == SVG_TIME_DEFINITE) e->remaining = e->repeat_count.value;
  if (e->repeat_count.kind == SVG_TIME_INDEFINITE) e->remaining = kSvgTimeUnresolved;
}

// ---- Progress ----

void UpdateProgress(SvgTimingGraph* graph, CellRef element, int32_t time) {
  SvgTimedElement* e = Element(graph, element);
  if (e->state == SVG_TIMED_IDLE || e->state == SVG_TIMED_WAITING ||
      e->state == SVG_TIMED_FAILED || e->dur.kind != SVG_TIME_DEFINITE) {
    e->progress = 0;
    return;
  }
  int64_t dur = e->dur.value;
  // Also keeps the remainders below from dividing by zero.
  if (dur <= 0) {
    e->progress = kSvgProgressEnd;
    return;
  }
  int64_t into;
  if (e->state == SVG_TIMED_ACTIVE) {
    // A time before the interval's begin (a seek backwards) stands at its start.
    into = (static_cast<int64_t>(time) - e->interval_begin) % dur;
    if (into < 0) into = 0;
  } else {
    int64_t span = static_cast<int64_t>(e->interval_end) - e->interval_begin;
    into = span > 0 ? span % dur : 0;
    // An interval that ended on a whole number of iterations stands at the end of the last one,
    // not at the start of the next: with a duration of 1000, a span of 2000 gives full progress
    // and 2500 gives half.
    if (span > 0 && into == 0) into = dur;
  }
  e->progress = static_cast<int32_t>(into * kSvgProgressEnd / dur);
}

// ---- Dependents ----

bool MayBegin(const SvgTimedElement* e) {
  switch (e->state) {
    case SVG_TIMED_IDLE:
    case SVG_TIMED_WAITING:
      return true;
    default:
      // Reached by active, ended and failed elements: restart always lets them begin,
      // whenNotActive excludes the active state, and never refuses.
      if (e->restart == SVG_RESTART_ALWAYS) return true;
      return e->restart == SVG_RESTART_WHEN_NOT_ACTIVE && e->state != SVG_TIMED_ACTIVE;
  }
}

bool InBeginList(SvgTimingGraph* graph, CellRef element, CellRef spec) {
  // A dependency does not store which list its spec came from; the spec's parent node tells.
  CellRef list = Element(graph, element)->begin_list;
  return list != 0 && Parent(&graph->store, spec) == list;
}

// Queues the events of every dependency of `kind` under the entry; `check`
// skips begin-list dependents that may not begin now. 0 when out of memory.
int QueueDependents(SvgTimingGraph* graph, CellRef entry, int32_t kind, int32_t iteration,
                    int32_t time, uint32_t begin_code, uint32_t end_code, bool check) {
  int ok = 1;
  for (CellRef d = FirstChild(&graph->deps, entry); d != 0; d = Next(&graph->deps, d)) {
    // A copy, since queueing allocates while the values are still needed.
    SvgTimingDependency dep = *At<SvgTimingDependency>(&graph->deps, d);
    if (dep.kind != kind || (kind == SVG_DEP_REPEAT && dep.iteration != iteration)) continue;
    int32_t at = AddTime(time, dep.offset);
    if (InBeginList(graph, dep.element, dep.spec)) {
      if (check && !MayBegin(Element(graph, dep.element))) continue;
      // A failure is remembered, but the loop goes on so that the other dependents still get their
      // events.
      if (Queue(graph, begin_code, at, dep.spec, dep.element) == 0) ok = 0;
    } else if (Queue(graph, end_code, at, dep.spec, dep.element) == 0) {
      ok = 0;
    }
  }
  return ok;
}

int Notify(SvgTimingGraph* graph, CellRef element, int32_t kind, int32_t iteration, int32_t time) {
  SvgTimedElement* e = Element(graph, element);
  // Without an id, or without an entry for it, nobody can be waiting, which counts as success.
  if (e->id_length <= 0) return 1;
  CellRef entry = FindEntry(graph, TextBase(graph) + e->id_offset, e->id_length);
  if (entry == 0) return 1;
  bool repeat = kind == SVG_DEP_REPEAT;
  return QueueDependents(graph, entry, kind, iteration, time,
                         repeat ? SVG_EVENT_BEGIN_RAISED : SVG_EVENT_BEGIN_SYNC,
                         repeat ? SVG_EVENT_END_RAISED : SVG_EVENT_END_SYNC, true);
}

// ---- Intervals ----

CellRef QueuePartialEnd(SvgTimingGraph* graph, CellRef element, int32_t from) {
  SvgTimedElement* e = Element(graph, element);
  // With a duration of 4000 and 128 remaining, the end comes 2000 after from. The product is taken
  // in 64 bits because it can pass int32.
  int64_t span = static_cast<int64_t>(e->dur.value) * e->remaining / 256;
  return Queue(graph, SVG_EVENT_PARTIAL_END, AddTime(from, span), 0, element);
}

void UseUpIteration(SvgTimedElement* e) {
  e->remaining = e->remaining < 256 ? 0 : e->remaining - 256;
}

// The caller sets interval_begin and remaining first. A count of 2.5 with a duration of 4000
// starts with 640 remaining; the begin takes 256, the simple end at 4000 takes 256, and at 8000
// the last 128 queue a partial end at 10000.
int StartInterval(SvgTimingGraph* graph, CellRef element) {
  SvgTimedElement* e = Element(graph, element);
  int32_t begin = e->interval_begin;
  bool ok = true;
  if (e->dur.kind == SVG_TIME_DEFINITE) {
    CellRef event = Queue(graph, SVG_EVENT_SIMPLE_END, AddTime(begin, e->dur.value), 0, element);
    Element(graph, element)->simple_end = event;
    ok = event != 0;
  }
  e = Element(graph, element);
  if (ok && e->repeat_dur.kind == SVG_TIME_DEFINITE) {
    CellRef event =
        Queue(graph, SVG_EVENT_REPEAT_DUR, AddTime(begin, e->repeat_dur.value), 0, element);
    Element(graph, element)->repeat_dur_end = event;
    ok = event != 0;
  }
  e = Element(graph, element);
  if (ok && e->repeat_count.kind == SVG_TIME_DEFINITE && e->remaining > 0) {
    // A partial last iteration needs a simple duration to be a part of.
    if (e->remaining < 256 && e->dur.kind == SVG_TIME_DEFINITE) {
      CellRef event = QueuePartialEnd(graph, element, begin);
      Element(graph, element)->partial_end = event;
      ok = event != 0;
    }
    UseUpIteration(Element(graph, element));
  }
  if (ok) {
    // To the end of the started list.
    CellRef node = Element(graph, element)->started_node;
    if (node == 0) {
      node = Coll_TreeNewNodeZeroed(&graph->store, sizeof(CellRef));
      if (node != 0) {
        *At<CellRef>(&graph->store, node) = element;
        Element(graph, element)->started_node = node;
      }
    } else {
      // Moves the node of a restarted element behind the others, so the list follows the order of
      // the latest begins and holds an element once.
      Coll_TreeDetach(&graph->store, node);
    }
    ok = node != 0 && AppendChild(&graph->store, graph->started, node);
  }
  if (!ok) {
    // Gives back the events already queued, so a failed start leaves none that could fire later.
    // The caller then marks the element failed.
    FreeIntervalEvents(graph, element);
    ClearUsedTimes(graph, element);
    return 0;
  }
  e = Element(graph, element);
  e->flags |= SVG_TIMED_BEGAN;
  e->state = SVG_TIMED_ACTIVE;
  e->fill_state = SVG_FILL_NONE;
  e->interval_end = kSvgTimeUnresolved;
  return 1;
}

void EndInterval(SvgTimingGraph* graph, CellRef element, int32_t t) {
  FreeIntervalEvents(graph, element);
  ClearUsedTimes(graph, element);
  SvgTimedElement* e = Element(graph, element);
  e->interval_end = t;
  e->state = SVG_TIMED_ENDED;
  e->flags |= SVG_TIMED_ENDED_FLAG;
  e->fill_state = e->fill == 1 ? SVG_FILL_FROZEN : SVG_FILL_REMOVED;
  // Comes last because it reads the state and interval_end set above; for an ended element the
  // time argument is not used.
  UpdateProgress(graph, element, t);
}

// ---- Handlers ----

void HandleBegin(SvgTimingGraph* graph, CellRef element, CellRef spec, int32_t t, int32_t now) {
  SvgTimedElement* e = Element(graph, element);
  if (e->state == SVG_TIMED_IDLE || e->state == SVG_TIMED_WAITING) {
    e->interval_begin = t;
    // spec is 0 for a begin without a value behind it, as with Svg_TimingBeginElement or an
    // element that has no begin list.
    if (spec != 0) Spec(graph, spec)->used = t;
    bool ok = StartInterval(graph, element);
    if (ok) {
      UpdateProgress(graph, element, now);
      ok = Notify(graph, element, SVG_DEP_BEGIN, 0, t);
    }
    if (!ok) Element(graph, element)->state = SVG_TIMED_FAILED;
    return;
  }
  // Asked again here because the state may have changed since the event was queued, and key
  // presses queue without asking.
  if (!MayBegin(e)) return;
  // Take element a with the begin values 0s and a.begin and restart always: the begin at 0 queues
  // its own a.begin at 0, which restarts it once and records 0. The next a.begin at 0 stops here.
  if (spec != 0 && Spec(graph, spec)->used == t) return;
  e->interval_begin = t;
  // Must come before StartInterval, which overwrites the fields that refer to the old events. The
  // count is reset because the earlier interval has used it up.
  FreeIntervalEvents(graph, element);
  ResetRemaining(Element(graph, element));
  // Dependents hear of the begin at the time it happened, not at the time a
  // late service found it, so syncbase chains do not drift by the service
  // interval; the begin value records that time, which also ends a begin
  // notifying itself.
  if (spec != 0) Spec(graph, spec)->used = t;
  if (!StartInterval(graph, element)) {
    Element(graph, element)->state = SVG_TIMED_FAILED;
    return;
  }
  UpdateProgress(graph, element, now);
  Notify(graph, element, SVG_DEP_BEGIN, 0, t);
}

// Dependents hear of the end at the time it happened (see HandleBegin).
void EndAndNotify(SvgTimingGraph* graph, CellRef element, int32_t t) {
  // The state has to be ended before dependents are told: an element that begins on its own end
  // with restart whenNotActive would otherwise be skipped as still active.
  EndInterval(graph, element, t);
  Notify(graph, element, SVG_DEP_END, 0, t);
}

bool ShouldRepeat(const SvgTimedElement* e) {
  bool more;
  if (e->repeat_count.kind != SVG_TIME_UNSPECIFIED) {
    // Even a small rest allows another round, which the partial end then cuts short. An indefinite
    // count keeps a large remaining and goes on.
    more = e->remaining >= 1;
  } else {
    more = e->repeat_dur.kind != SVG_TIME_UNSPECIFIED;
  }
  // A definite repeatDur allows repeats only while its end event is still waiting.
  return more && (e->repeat_dur.kind != SVG_TIME_DEFINITE || e->repeat_dur_end != 0);
}

void HandleSimpleEnd(SvgTimingGraph* graph, CellRef element, int32_t t) {
  SvgTimedElement* e = Element(graph, element);
  if (e->repeat_count.kind == SVG_TIME_UNSPECIFIED && e->repeat_dur.kind == SVG_TIME_UNSPECIFIED) {
    EndAndNotify(graph, element, t);
    return;
  }
  // A simple duration of zero makes an active duration of zero whatever
  // the repeat attributes say: repeating it would end and begin again at
  // the same instant for ever.
  if (!ShouldRepeat(e) || e->dur.value <= 0) {
    EndAndNotify(graph, element, t);
    return;
  }
  // The next repetition goes on even when its events cannot be queued.
  CellRef next = Queue(graph, SVG_EVENT_SIMPLE_END, AddTime(t, Element(graph, element)->dur.value),
                       0, element);
  e = Element(graph, element);
  e->simple_end = next;
  if (e->repeat_count.kind == SVG_TIME_DEFINITE) {
    if (e->remaining > 0 && e->remaining < 256) {
      CellRef partial = QueuePartialEnd(graph, element, t);
      Element(graph, element)->partial_end = partial;
    }
    UseUpIteration(Element(graph, element));
  }
  e = Element(graph, element);
  e->iteration++;
  e->flags |= SVG_TIMED_REPEATED;
  // The first repetition reports iteration 1, which is matched with the n of repeat(n).
  Notify(graph, element, SVG_DEP_REPEAT, e->iteration, t);
}

void Dispatch(SvgTimingGraph* graph, const SvgTimingEvent& event, int32_t now) {
  CellRef element = event.element;
  switch (event.code) {
    case SVG_EVENT_BEGIN_OFFSET:
    case SVG_EVENT_BEGIN_RAISED:
    case SVG_EVENT_BEGIN_SYNC:
      HandleBegin(graph, element, event.spec, event.time, now);
      break;
    case SVG_EVENT_END_OFFSET:
    case SVG_EVENT_END_RAISED:
    case SVG_EVENT_END_SYNC:
      // An end that finds the element idle, waiting or already ended has no effect. The interval
      // events below need no such test, since ending or restarting frees them.
      if (Element(graph, element)->state == SVG_TIMED_ACTIVE)
        EndAndNotify(graph, element, event.time);
      break;
    case SVG_EVENT_SIMPLE_END:
      HandleSimpleEnd(graph, element, event.time);
      break;
    case SVG_EVENT_REPEAT_DUR:
    case SVG_EVENT_PARTIAL_END:
      EndAndNotify(graph, element, event.time);
      break;
    default:
      break;
  }
}

bool AnyActive(SvgTimingGraph* graph) {
  for (CellRef n = FirstChild(&graph->store, graph->started); n != 0; n = Next(&graph->store, n)) {
    if (Element(graph, *At<CellRef>(&graph->store, n))->state == SVG_TIMED_ACTIVE) return true;
  }
  return false;
}

}  // namespace

// ---- Interface ----

int Svg_TimingInit(SvgTimingGraph* graph, MemHandle text) {
  Mem_Set(graph, 0, sizeof(*graph));
  if (!Coll_TreeInit(&graph->store)) return 0;
  if (!Coll_TreeInit(&graph->deps)) {
    FreeStore(&graph->store);
    return 0;
  }
  graph->text = text;
  // The three heads are tested together with the hash below, so one place undoes everything.
  graph->elements = NewListHead(&graph->store);
  graph->queue = NewListHead(&graph->store);
  graph->started = NewListHead(&graph->store);
  if (graph->elements == 0 || graph->queue == 0 || graph->started == 0 ||
      !Coll_HashInit(&graph->hash, kSvgTimingBuckets,
                     static_cast<int32_t>(offsetof(SvgDependencyEntry, link)), &graph->deps, graph,
                     EntryKeyOf, HashStored, HashLookup, Matches, LockEntry, UnlockEntry,
                     graph->buckets)) {
    FreeStore(&graph->deps);
    FreeStore(&graph->store);
    Mem_Set(graph, 0, sizeof(*graph));
    return 0;
  }
  return 1;
}

void Svg_TimingTerm(SvgTimingGraph* graph) {
  // The hash goes first because its entries live in the deps store. The text handle is forgotten,
  // not freed.
  Coll_HashTerm(&graph->hash);
  FreeStore(&graph->deps);
  FreeStore(&graph->store);
  Mem_Set(graph, 0, sizeof(*graph));
}

CellRef Svg_TimedElementNew(SvgTimingGraph* graph) {
  CellRef element = Coll_TreeNewNodeZeroed(&graph->store, sizeof(SvgTimedElement));
  if (element == 0) return 0;
  SvgTimedElement* e = Element(graph, element);
  e->interval_begin = kSvgTimeUnresolved;
  e->interval_end = kSvgTimeUnresolved;
  // One whole iteration, the count of an element that does not state any. The element is outside
  // the registered list until Svg_TimedElementRegister links it.
  e->remaining = 256;
  return element;
}

SvgTimedElement* Svg_TimedElementAt(SvgTimingGraph* graph, CellRef element) {
  return Element(graph, element);
}

int Svg_TimingAddBeginSpec(SvgTimingGraph* graph, CellRef element, const SvgTimeSpec* spec) {
  return AddSpec(graph, element, spec, true);
}
int Svg_TimingAddEndSpec(SvgTimingGraph* graph, CellRef element, const SvgTimeSpec* spec) {
  return AddSpec(graph, element, spec, false);
}

int Svg_TimedElementRegister(SvgTimingGraph* graph, CellRef element) {
  if (!AppendChild(&graph->store, graph->elements, element)) return 0;
  ResetRemaining(Element(graph, element));
  CellRef end = Element(graph, element)->end_list;
  // Ends are queued before begins, so with both at 0 the end comes first, finds the element not
  // active and is dropped; the begin then runs.
  if (end != 0 && !RegisterList(graph, element, end, SVG_EVENT_END_OFFSET)) return 0;
  CellRef begin = Element(graph, element)->begin_list;
  if (begin == 0) {
    // Without begin values an element begins at 0.
    if (Queue(graph, SVG_EVENT_BEGIN_OFFSET, 0, 0, element) == 0) return 0;
    Element(graph, element)->state = SVG_TIMED_WAITING;
    return 1;
  }
  return RegisterList(graph, element, begin, SVG_EVENT_BEGIN_OFFSET);
}

int32_t Svg_TimingService(SvgTimingGraph* graph, int32_t now) {
  for (CellRef n = FirstChild(&graph->store, graph->started); n != 0;
       n = Next(&graph->store, n)) {
    CellRef element = *At<CellRef>(&graph->store, n);
    // After the call the flags of started elements tell what happened during this service: began,
    // repeated or ended.
    Element(graph, element)->flags = 0;
    UpdateProgress(graph, element, now);
  }
  if (FirstChild(&graph->store, graph->queue) == 0) return kSvgTimeUnresolved;
  for (int32_t handled = 0;; ++handled) {
    CellRef first = FirstChild(&graph->store, graph->queue);
    if (first == 0) return AnyActive(graph) ? 0 : kSvgTimeUnresolved;
    // Bounds one call, so elements that keep triggering each other at the same instant cannot hold
    // the caller for ever. The answer 0 asks for another call at once.
    if (handled == kSvgTimingEventsPerService) return 0;
    // Copied because the node is freed before the event is dispatched; handlers may then change
    // the queue freely.
    SvgTimingEvent event = *Event(graph, first);
    if (static_cast<int64_t>(now) - event.time < 0) {
      // An active element needs new progress on the next call, so no wait is suggested. Otherwise
      // an event due at 5000 gives 2000 when now is 3000.
      if (AnyActive(graph)) return 0;
      return static_cast<int32_t>(static_cast<int64_t>(event.time) - now);
    }
    // Interval events are the element's pending ones: forget them there.
    SvgTimedElement* e = Element(graph, event.element);
    if (first == e->simple_end) e->simple_end = 0;
    if (first == e->repeat_dur_end) e->repeat_dur_end = 0;
    if (first == e->partial_end) e->partial_end = 0;
    FreeEvent(graph, first);
    Dispatch(graph, event, now);
  }
}

int Svg_TimingRaiseEvent(SvgTimingGraph* graph, const char* id, int32_t length, int32_t kind,
                         int32_t time) {
  CellRef entry = FindEntry(graph, id, length);
  // 0 means that nobody waits for this id. 1 means the name is known, not that an event was
  // queued; queued ones take effect at the next Svg_TimingService.
  if (entry == 0) return 0;
  QueueDependents(graph, entry, kind, 0, time, SVG_EVENT_BEGIN_RAISED, SVG_EVENT_END_RAISED, true);
  return 1;
}

int Svg_TimingKeyPress(SvgTimingGraph* graph, uint8_t character, int32_t time) {
  // Builds the same 12 bytes that the parser stored as the name of an access key value, so the
  // ordinary lookup finds it.
  char name[12] = {'a', 'c', 'c', 'e', 's', 's', 'K', 'e', 'y', '(', static_cast<char>(character),
                   ')'};
  CellRef entry = FindEntry(graph, name, 12);
  if (entry == 0) return -5;
  QueueDependents(graph, entry, SVG_DEP_ACCESS_KEY, 0, time, SVG_EVENT_BEGIN_RAISED,
                  SVG_EVENT_END_RAISED, false);
  return 0;
}

CellRef Svg_TimingFindElement(SvgTimingGraph* graph, const char* id, int32_t length) {
  // Elements without an id have length 0 and would match an empty search. Among equal ids the one
  // registered first is found.
  if (length <= 0) return 0;
  for (CellRef e = FirstChild(&graph->store, graph->elements); e != 0;
       e = Next(&graph->store, e)) {
    SvgTimedElement* record = Element(graph, e);
    if (Str_SpanEquals(TextBase(graph) + record->id_offset, record->id_length, id, length))
      return e;
  }
  return 0;
}

int Svg_TimingBeginElement(SvgTimingGraph* graph, CellRef element, int32_t time) {
  // Only queued: the next service that reaches this time applies the restart rules. -6 stands for
  // a full queue or a failed allocation.
  return Queue(graph, SVG_EVENT_BEGIN_RAISED, time, 0, element) != 0 ? 0 : -6;
}
int Svg_TimingEndElement(SvgTimingGraph* graph, CellRef element, int32_t time) {
  return Queue(graph, SVG_EVENT_END_RAISED, time, 0, element) != 0 ? 0 : -6;
}

CellRef Svg_TimingFirstStarted(SvgTimingGraph* graph) {
  // Nodes of this list are not elements; Svg_TimingStartedElement gives the element of a node.
  // Ended elements stay in the list, so callers have to look at the state.
  return FirstChild(&graph->store, graph->started);
}
CellRef Svg_TimingNextStarted(SvgTimingGraph* graph, CellRef node) {
  return Next(&graph->store, node);
}
CellRef Svg_TimingStartedElement(SvgTimingGraph* graph, CellRef node) {
  return *At<CellRef>(&graph->store, node);
}

int32_t Svg_TimingLiveCells(const SvgTimingGraph* graph) {
  return graph->store.pool.live_cells + graph->deps.pool.live_cells;
}
