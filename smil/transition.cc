/*
 * Turns transition elements into records and runs media elements' transitions as timed instances,
 * with both kept as cells of the document's tree store. Parsing fills the records first, since a
 * lookup by id yields 0 before that. An owner then makes an instance and hands it to
 * Smil_RunTransition, which puts it in the element's word, lists it and schedules an event.
 * Smil_TransitionEvent answers that event, starting or stepping the instance and scheduling the
 * next one, until EndInstance tears it down. Outgoing transitions wait as a separate event timed
 * back from the element's end.
 */
#include "smil/transition.h"

#include <cstring>

#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/node.h"
#include "smil/transition_effects.h"
#include "smil/values.h"

namespace {

constexpr int32_t kDefaultDur = 1000;  // ms, for a missing or unusable dur
constexpr int32_t kFirstStepDelay = 1;  // ms from start to the first step, and between start tries
constexpr int32_t kFrameDelay = 10;     // ms between running steps
constexpr int32_t kListRootPayload = 4;
constexpr int32_t kListEntryPayload = int32_t(sizeof(CellRef));

SmilNode* NodeOf(SmilTransitions* t, CellRef element) {
  return static_cast<SmilNode*>(Doc_NodePayload(t->tree, element));
}

// The clock is unsigned 32-bit, so times are compared by subtracting and reading the difference as
// signed, which stays right across a wrap.
uint32_t Now(SmilTransitions* t) { return t->timeline->now(t->timeline->player); }

// The text points into the document's text and goes with its length; callers compare by length
// rather than look for a terminator. On false, text keeps whatever the caller had in it.
bool Attr(SmilTransitions* t, CellRef element, int32_t id, const char** text, int32_t* length) {
  int32_t offset = 0;
  if (!Doc_GetAttribute(t->tree, element, nullptr, id, VOCAB_SMIL, &offset, length)) return false;
  *text = Doc_TextBase(t->tree) + offset;
  return true;
}

bool Is(const char* text, int32_t length, const char* name) {
  // Comparing lengths first keeps memcmp within both strings and rules out prefixes. The match is
  // case-sensitive.
  return size_t(length) == std::strlen(name) && std::memcmp(text, name, size_t(length)) == 0;
}

// Subtypes by name, the first entry the default.
struct SubtypeName {
  // A null name ends a table.
  const char* name;
  int32_t subtype;
};

// Picks the subtype that belongs to the type. Types with a single subtype ignore the text; the
// others search their table and fall back to its first entry. For slideWipe, "fromTop" gives 13,
// while "fromtop" or no attribute gives 12.
int32_t SubtypeOf(int32_t type, const char* text, int32_t length, bool present) {
  static const SubtypeName kBar[] = {{"leftToRight", 1}, {"topToBottom", 2}, {nullptr, 0}};
  static const SubtypeName kBox[] = {
      {"topLeft", 3}, {"topRight", 4}, {"bottomRight", 5}, {"bottomLeft", 6}, {nullptr, 0}};
  static const SubtypeName kSnake[] = {
      {"topLeftHorizontal", 9}, {"topLeftVertical", 10}, {nullptr, 0}};
  static const SubtypeName kSlide[] = {
      {"fromLeft", 12}, {"fromTop", 13}, {"fromRight", 14}, {"fromBottom", 15}, {nullptr, 0}};
  static const SubtypeName kFade[] = {
      {"crossfade", 16}, {"fadeFromColor", 17}, {"fadeToColor", 18}, {nullptr, 0}};
  const SubtypeName* names = nullptr;
  switch (type) {
    case SMIL_TRANS_BAR_WIPE: names = kBar; break;
    case SMIL_TRANS_BOX_WIPE: names = kBox; break;
    case SMIL_TRANS_IRIS_WIPE: return SMIL_SUB_IRIS;
    case SMIL_TRANS_ELLIPSE_WIPE: return SMIL_SUB_ELLIPSE;
    case SMIL_TRANS_SNAKE_WIPE: names = kSnake; break;
    case SMIL_TRANS_CLOCK_WIPE: return SMIL_SUB_CLOCK;
    case SMIL_TRANS_PUSH_WIPE: return SMIL_SUB_FROM_LEFT;
    case SMIL_TRANS_SLIDE_WIPE: names = kSlide; break;
    default: names = kFade; break;
  }
  if (present)
    for (const SubtypeName* n = names; n->name; ++n)
      if (Is(text, length, n->name)) return n->subtype;
  return names[0].subtype;
}

// The node after `node` in document order within the tree, 0 at the end.
CellRef NextInOrder(const TreeStore* store, CellRef node) {
  const TreeLinks* links = Coll_TreeLinks(store, node);
  if (links->first_child) return links->first_child;
  // With no child to descend to, climb until an ancestor, or the node itself, has a next sibling.
  // Climbing past the root leaves node at 0 and ends the walk.
  while (node) {
    links = Coll_TreeLinks(store, node);
    if (links->next) return links->next;
    node = links->parent;
  }
  return 0;
}

// ---- The active list ----

bool List(SmilTransitions* t, CellRef instance) {
  TreeStore* store = &t->tree->store;
  // Remembers whether this call made the root, so that a failure removes it again and leaves an
  // older list alone. This keeps the rule that a nonzero active root has at least one entry.
  bool made_root = false;
  if (t->active == 0) {
    t->active = Coll_TreeNewNodeZeroed(store, kListRootPayload);
    if (t->active == 0) return false;
    made_root = true;
  }
  CellRef entry = Coll_TreeNewNodeZeroed(store, kListEntryPayload);
  // New entries go in front of the first child, so the list runs from newest to oldest.
  if (entry == 0 ||
      !Coll_TreeInsertBefore(store, t->active, Coll_TreeLinks(store, t->active)->first_child,
                             entry)) {
    if (entry) Coll_TreeFreeSubtree(store, entry);
    if (made_root) {
      Coll_TreeFreeSubtree(store, t->active);
      t->active = 0;
    }
    return false;
  }
  *static_cast<CellRef*>(Coll_TreePayload(store, entry)) = instance;
  // This back reference lets Unlist find the entry without a search, and its being nonzero is what
  // marks the instance as under way.
  Smil_InstanceAt(t, instance)->list_entry = entry;
  return true;
}

// Does nothing for an instance that is not listed, so clean-up paths can call it without checking.
// Removing the last entry also frees the root, which brings active back to 0.
void Unlist(SmilTransitions* t, CellRef instance) {
  TreeStore* store = &t->tree->store;
  TransitionInstance* i = Smil_InstanceAt(t, instance);
  CellRef entry = i->list_entry;
  if (entry == 0) return;
  i->list_entry = 0;
  Coll_TreeDetach(store, entry);
  Coll_TreeFreeSubtree(store, entry);
  if (t->active && Coll_TreeLinks(store, t->active)->first_child == 0) {
    Coll_TreeFreeSubtree(store, t->active);
    t->active = 0;
  }
}

// Every way an instance ends: unlisted, the element's word cleared (first,
// so an end function that removes the element cannot end it again), the end
// function, the cell freed.
void EndInstance(SmilTransitions* t, CellRef element, CellRef instance) {
  Unlist(t, instance);
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  // The word is cleared only if it still names this instance, so another one stored there is left
  // alone.
  if (words && words->transition == instance) words->transition = 0;
  // Cancelled before the end function runs, so a step event which that function schedules for a
  // new instance on the same element survives.
  Smil_CancelEvents(t->timeline, element, 1u << kSmilEventTransitionIn);
  SmilTransitionEndFn end = Smil_InstanceAt(t, instance)->end;
  if (end) end(Smil_InstanceAt(t, instance), t);
  // Freed last because the end function still reads the instance's payload.
  Coll_TreeFreeSubtree(&t->tree->store, instance);
}

// On failure the caller has to end the instance: without a pending event nothing would step it
// again, and it would stay listed.
bool ScheduleStep(SmilTransitions* t, CellRef element, int32_t delay) {
  if (Smil_ScheduleEvent(t->timeline, element, delay, kSmilEventTransitionIn) != 0) return true;
  if (t->hooks.add_flags) t->hooks.add_flags(t->hooks.context, kSmilPlayerErrorFlag);
  return false;
}

// Returns -1 when no transOut record is found. That differs from 0, which is the dur of a record
// whose type was missing or unknown.
int32_t TransOutDur(SmilTransitions* t, CellRef element) {
  CellRef record = Smil_FindTransition(t, element, SMIL_ATTR_TRANSOUT);
  return record ? Smil_RecordValues(t, record).dur : -1;
}

// The element's pending transOut start, null when none.
const SmilEvent* PendingTransOut(SmilTransitions* t, CellRef element) {
  for (CellRef e = Smil_FirstEvent(t->timeline); e != 0;
       e = Coll_TreeLinks(&t->tree->store, e)->next) {
    const auto* event = static_cast<const SmilEvent*>(Coll_TreePayload(&t->tree->store, e));
    if (event->element == element && event->kind == kSmilEventTransitionOut) return event;
  }
  return nullptr;
}

}  // namespace

// The words lie directly behind the SmilNode in the element's payload. What transition refers to
// depends on the element's kind, so code that wants an instance must check for a media kind first.
SmilTransitionWords* Smil_TransitionWordsOf(DomTree* tree, CellRef element) {
  int32_t kind = Smil_NodeKind(tree, element);
  if (kind != SMIL_EL_TRANSITION && !Smil_IsMediaKind(kind)) return nullptr;
  return reinterpret_cast<SmilTransitionWords*>(static_cast<char*>(Doc_NodePayload(tree, element)) +
                                                sizeof(SmilNode));
}

// Sets active to 0 without freeing anything, so it belongs before the first instance is made. The
// hooks are copied, but their context, the tree and the timeline are kept as pointers and must
// outlive t.
void Smil_InitTransitions(SmilTransitions* t, DomTree* tree, SmilTimeline* timeline,
                          const SmilTransitionHooks& hooks) {
  t->tree = tree;
  t->timeline = timeline;
  t->hooks = hooks;
  t->active = 0;
}

// ---- Records ----

int Smil_ParseTransition(SmilTransitions* t, CellRef element) {
  // Allocated before the words are looked up, because an allocation may move payloads and leave an
  // earlier pointer stale.
  CellRef cell = Coll_TreeNewNodeZeroed(&t->tree->store, int32_t(sizeof(TransitionRecord)));
  if (cell == 0) return 0;
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words == nullptr) {
    Coll_TreeFreeSubtree(&t->tree->store, cell);
    return 0;
  }
  // Parsing an element again replaces its record instead of leaking the old one.
  if (words->transition) Coll_TreeFreeSubtree(&t->tree->store, CellRef(words->transition));
  words->transition = cell;

  // The order matters: position plus one is the type number that SubtypeOf switches on, so "fade"
  // at index 8 becomes 9.
  static const char* const kTypes[] = {"barWipe",   "boxWipe",   "irisWipe",
                                       "ellipseWipe", "snakeWipe", "clockWipe",
                                       "pushWipe",  "slideWipe", "fade"};
  const char* text = nullptr;
  int32_t length = 0;
  TransitionRecord r{};
  if (!Attr(t, element, SMIL_ATTR_TYPE, &text, &length)) return 0;
  for (int32_t i = 0; i < 9; ++i)
    if (Is(text, length, kTypes[i])) r.type = i + 1;
  if (r.type == 0) return 0;
  r.dur = kDefaultDur;
  int32_t ms = 0;
  // A dur that is absent, unreadable or below 1 ms leaves the default, so "0s" runs for 1000 ms.
  if (Attr(t, element, SMIL_ATTR_DUR, &text, &length) && Smil_ParseClock(text, length, &ms) &&
      ms >= 1)
    r.dur = ms;
  // When there is no subtype, text may still point at an earlier attribute's value, so SubtypeOf
  // is told whether to look at it.
  bool present = Attr(t, element, SMIL_ATTR_SUBTYPE, &text, &length);
  r.subtype = SubtypeOf(r.type, text, length, present);
  uint32_t colour = 0;
  if (Attr(t, element, SMIL_ATTR_FADECOLOR, &text, &length) &&
      Smil_ParseColor(text, length, &colour))
    r.colour = colour;
  *static_cast<TransitionRecord*>(Coll_TreePayload(&t->tree->store, cell)) = r;
  return 1;
}

void Smil_ParseAllTransitions(SmilTransitions* t) {
  TreeStore* store = &t->tree->store;
  // Parsing allocates and may free cells during the walk. That works because n is a cell
  // reference, not an address, and NextInOrder reads the links afresh.
  for (CellRef n = store->root; n != 0; n = NextInOrder(store, n))
    if (Smil_NodeKind(t->tree, n) == SMIL_EL_TRANSITION) Smil_ParseTransition(t, n);
}

CellRef Smil_FindTransition(SmilTransitions* t, CellRef element, int32_t attr_id) {
  const char* text = nullptr;
  int32_t length = 0;
  if (!Attr(t, element, attr_id, &text, &length)) return 0;
  // Kept as an offset and added to the current text base at each comparison, so the search does
  // not depend on the text staying at one address.
  const int32_t offset = int32_t(text - Doc_TextBase(t->tree));
  TreeStore* store = &t->tree->store;
  for (CellRef n = store->root; n != 0; n = NextInOrder(store, n)) {
    if (Smil_NodeKind(t->tree, n) != SMIL_EL_TRANSITION) continue;
    const char* id = nullptr;
    int32_t id_length = 0;
    if (!Attr(t, n, SMIL_ATTR_ID, &id, &id_length) || id_length != length) continue;
    if (std::memcmp(id, Doc_TextBase(t->tree) + offset, size_t(length)) == 0)
      return CellRef(Smil_TransitionWordsOf(t->tree, n)->transition);
  }
  return 0;
}

// Returns a copy, which stays usable after later allocations in the store.
TransitionRecord Smil_RecordValues(SmilTransitions* t, CellRef record) {
  if (record == 0) return TransitionRecord{};
  return *static_cast<const TransitionRecord*>(Coll_TreePayload(&t->tree->store, record));
}

void Smil_RecordTypeSubtype(SmilTransitions* t, CellRef record, int32_t* type, int32_t* subtype) {
  const TransitionRecord r = Smil_RecordValues(t, record);
  *type = r.type;
  *subtype = r.subtype;
}

void Smil_InstanceTypeSubtype(SmilTransitions* t, const TransitionInstance* instance,
                              int32_t* type, int32_t* subtype) {
  Smil_RecordTypeSubtype(t, instance->record, type, subtype);
}

void Smil_InstanceFadeColor(SmilTransitions* t, const TransitionInstance* instance,
                            uint32_t* colour) {
  *colour = Smil_RecordValues(t, instance->record).colour;
}

// ---- Instances ----

void Smil_InitTransitionInstance(TransitionInstance* i, CellRef record, uint32_t now,
                                 intptr_t reserved, SmilTransitionStepFn step,
                                 SmilTransitionStartFn start, SmilTransitionEndFn end) {
  i->record = record;
  i->list_entry = 0;
  i->reserved = reserved;
  i->start = now;
  i->created = now;
  // Makes the first running step move start to its own time. Until then start equals created, and
  // created stays fixed so that lateness can be measured.
  i->restart = 1;
  i->progress = 0;
  i->state = kSmilInstanceWaiting;
  i->reserved8 = 1;
  i->step = step;
  i->start_fn = start;
  i->end = end;
}

// The cell belongs to the caller until Smil_RunTransition takes it; nothing here ties it to the
// element's word or the list. A size below the common part, such as 0, is raised to it.
CellRef Smil_NewTransitionInstance(SmilTransitions* t, int32_t size, CellRef record,
                                   CellRef element, intptr_t reserved, SmilTransitionStepFn step,
                                   SmilTransitionStartFn start, SmilTransitionEndFn end) {
  if (size < int32_t(sizeof(TransitionInstance))) size = int32_t(sizeof(TransitionInstance));
  CellRef cell = Coll_TreeNewNodeZeroed(&t->tree->store, size);
  if (cell == 0) return 0;
  TransitionInstance* i = Smil_InstanceAt(t, cell);
  Smil_InitTransitionInstance(i, record, Now(t), reserved, step, start, end);
  i->element = element;
  return cell;
}

TransitionInstance* Smil_InstanceAt(SmilTransitions* t, CellRef instance) {
  return static_cast<TransitionInstance*>(Coll_TreePayload(&t->tree->store, instance));
}

CellRef Smil_ElementInstance(SmilTransitions* t, CellRef element) {
  // Without this check a transition element's record would be taken for an instance.
  if (!Smil_IsMediaKind(Smil_NodeKind(t->tree, element))) return 0;
  return CellRef(Smil_TransitionWordsOf(t->tree, element)->transition);
}

// The element's word must already name the instance, as Smil_RunTransition arranges.
int Smil_StartTransition(SmilTransitions* t, CellRef element) {
  CellRef instance = Smil_ElementInstance(t, element);
  if (instance == 0) return 0;
  // Already under way: listed once, its steps already scheduled.
  if (Smil_InstanceAt(t, instance)->list_entry != 0) return 1;
  if (!List(t, instance)) return 0;
  if (Smil_ScheduleEvent(t->timeline, element, kFirstStepDelay, kSmilEventTransitionIn) == 0) {
    Unlist(t, instance);
    return 0;
  }
  return 1;
}

// Runs no end function and cancels no event, so it suits an instance whose step was not scheduled.
// For one that is running, use Smil_DropTransition.
void Smil_AbandonTransition(SmilTransitions* t, CellRef element, CellRef instance) {
  if (instance == 0) return;
  Unlist(t, instance);
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words && words->transition == instance) words->transition = 0;
  Coll_TreeFreeSubtree(&t->tree->store, instance);
}

// Takes over the instance: after a 0 the cell is gone and the caller must not touch it. Passing 0,
// as from a failed Smil_NewTransitionInstance, also gives 0 and leaves the word clear.
int Smil_RunTransition(SmilTransitions* t, CellRef element, CellRef instance) {
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  // The element's present transition wins; the newcomer is freed and the word stays as it was.
  if (words == nullptr || words->transition != 0) {
    Smil_AbandonTransition(t, element, instance);
    return 0;
  }
  words->transition = instance;
  if (!Smil_StartTransition(t, element)) {
    Smil_AbandonTransition(t, element, instance);
    return 0;
  }
  return 1;
}

// A waiting instance is started and a running one is stepped. Hooks and instance functions may
// allocate, so the instance pointer is fetched again after them.
int Smil_TransitionEvent(SmilTransitions* t, CellRef element) {
  CellRef instance = Smil_ElementInstance(t, element);
  if (instance == 0) return 1;
  TransitionInstance* i = Smil_InstanceAt(t, instance);
  if (i->state == kSmilInstanceWaiting) {
    // The pending format pass runs first so that the box question is asked of an up-to-date
    // layout.
    if (t->hooks.finish_format) t->hooks.finish_format(t->hooks.context);
    // An element without a box skips its start function and goes straight to running.
    int result = kSmilStarted;
    if (t->hooks.has_box && t->hooks.has_box(t->hooks.context, element)) {
      i = Smil_InstanceAt(t, instance);
      if (i->start_fn) {
        // A local copy, so the record pointer given to the start function holds even if that
        // function allocates.
        TransitionRecord record = Smil_RecordValues(t, i->record);
        result = i->start_fn(t, element, &record, i);
      }
    }
    // Results other than started and not yet end the instance. Not yet keeps it waiting, and the
    // next event tries again.
    if (result == kSmilStartGiveUp || (result != kSmilStarted && result != kSmilStartNotYet)) {
      EndInstance(t, element, instance);
      return 1;
    }
    if (result == kSmilStarted) Smil_InstanceAt(t, instance)->state = kSmilInstanceRunning;
    if (!ScheduleStep(t, element, kFirstStepDelay)) EndInstance(t, element, instance);
    return 1;
  }

  const uint32_t now = Now(t);
  i = Smil_InstanceAt(t, instance);
  // With created at 1000, dur 500 and the first running step at 1040, start becomes 1040 and the
  // span 500 - 40 = 460. At 1270 progress is 230 * 100 / 460 = 50, and 100 is reached at 1500,
  // which is creation plus dur.
  if (i->restart) {
    i->start = now;
    i->restart = 0;
  }
  // The span ends the transition at creation + dur however late its first
  // frame came.
  const int64_t span =
      int64_t(Smil_RecordValues(t, i->record).dur) + int32_t(i->created - i->start);
  const int32_t active =
      t->hooks.active_duration ? t->hooks.active_duration(t->hooks.context, element)
                               : kSmilIndefinite;
  // A start delayed by dur or more leaves no span: dur 1000 and a delay of 1200 give -200. Ending
  // here also keeps the division below from a zero divisor. The active duration is asked again on
  // each running step, so an element cut short ends its transition early.
  if (span < 1 || (active != kSmilIndefinite && active < span)) {
    EndInstance(t, element, instance);
    return 1;
  }
  // Widened to 64 bits before multiplying, since 32 bits would overflow after 21,474,836 ms.
  int64_t p = int64_t(int32_t(now - i->start)) * 100 / span;
  if (p < 0) p = 0;
  // The step function runs only when the percentage changes. With a span of 5000 a percent lasts
  // 50 ms, so about four in five frames draw nothing. The first running frame gives 0, equal to
  // the stored value, and is skipped too.
  if (p != i->progress) {
    // A late frame at, say, 130 percent is drawn as 100, so the final picture still appears before
    // the end.
    if (p > 100) p = 100;
    // An element that is no longer active ends its transition without another drawing.
    if (NodeOf(t, element)->state != kSmilStateActive) {
      EndInstance(t, element, instance);
      return 1;
    }
    int done = i->step ? i->step(i, t, element, int32_t(p)) : 0;
    i = Smil_InstanceAt(t, instance);
    i->progress = int32_t(p);
    if (done != 0 || p == 100) {
      EndInstance(t, element, instance);
      return 1;
    }
  }
  if (!ScheduleStep(t, element, kFrameDelay)) EndInstance(t, element, instance);
  return 1;
}

void Smil_DropTransition(SmilTransitions* t, CellRef element) {
  CellRef instance = Smil_ElementInstance(t, element);
  if (instance != 0) EndInstance(t, element, instance);
}

void Smil_StopAllTransitions(SmilTransitions* t) {
  // Each end unlists its instance; the root goes with the last entry.
  for (int guard = 0; t->active != 0 && guard < 1 << 20; ++guard) {
    CellRef entry = Coll_TreeLinks(&t->tree->store, t->active)->first_child;
    if (entry == 0) break;
    CellRef instance = *static_cast<CellRef*>(Coll_TreePayload(&t->tree->store, entry));
    // The instance supplies its element, since a list entry holds just the instance reference.
    EndInstance(t, Smil_InstanceAt(t, instance)->element, instance);
  }
}

// Counts by walking the list, and includes instances still waiting to start.
int32_t Smil_ActiveTransitionCount(SmilTransitions* t) {
  if (t->active == 0) return 0;
  int32_t n = 0;
  for (CellRef e = Coll_TreeLinks(&t->tree->store, t->active)->first_child; e != 0;
       e = Coll_TreeLinks(&t->tree->store, e)->next)
    ++n;
  return n;
}

// ---- transOut ----

int Smil_ScheduleTransOutAtBegin(SmilTransitions* t, CellRef element) {
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words == nullptr || !Smil_IsMediaKind(Smil_NodeKind(t->tree, element))) return 1;
  const int32_t d = TransOutDur(t, element);
  if (d < 0) return 1;
  const int32_t active = t->hooks.active_duration
                             ? t->hooks.active_duration(t->hooks.context, element)
                             : kSmilIndefinite;
  // A transition longer than the active duration is left out, not shortened. With 5000 active and
  // d 1000 the event lies 4000 ms ahead; when the two are equal it is due at once.
  if (active == kSmilIndefinite || d > active) return 1;
  // Drops an earlier pending start, so that beginning again does not leave two.
  Smil_CancelTransOut(t, element);
  CellRef event = Smil_ScheduleEvent(t->timeline, element, active - d, kSmilEventTransitionOut);
  if (event == 0) return 0;
  // The words are looked up again because events are cells of the same store, and scheduling one
  // may have moved the payload. After a failure the word stays 0 from the cancel above.
  Smil_TransitionWordsOf(t->tree, element)->trans_out_event = event;
  return 1;
}

int Smil_RescheduleTransOut(SmilTransitions* t, CellRef element, int32_t remaining) {
  if (!Smil_IsMediaKind(Smil_NodeKind(t->tree, element))) return 1;
  const int32_t d = TransOutDur(t, element);
  // An element already running a transition keeps it, and its transOut is not rescheduled.
  if (d < 0 || Smil_ElementInstance(t, element) != 0) return 1;
  if (t->hooks.eligible && !t->hooks.eligible(t->hooks.context, element)) return 1;
  if (const SmilEvent* e = PendingTransOut(t, element)) {
    // A pending start that already lies within d of the new end stays.
    if (int64_t(int32_t(Now(t) - e->due)) + remaining > d) return 1;
    Smil_CancelTransOut(t, element);
  }
  // With 600 ms left and d 1000 no start is made, as the transition could not finish by the
  // element's end.
  if (remaining < d) return 1;
  CellRef event = Smil_ScheduleEvent(t->timeline, element, remaining - d, kSmilEventTransitionOut);
  if (event == 0) return 0;
  Smil_TransitionWordsOf(t->tree, element)->trans_out_event = event;
  return 1;
}

// By element and kind, not by the kept reference: the timing engine cancels
// an ending element's events itself.
void Smil_CancelTransOut(SmilTransitions* t, CellRef element) {
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words == nullptr) return;
  words->trans_out_event = 0;
  // The mask has one bit per event kind, so the element's other events stay pending.
  Smil_CancelEvents(t->timeline, element, 1u << kSmilEventTransitionOut);
}

int Smil_TransOutEvent(SmilTransitions* t, CellRef element) {
  SmilTransitionWords* words = Smil_TransitionWordsOf(t->tree, element);
  if (words == nullptr) return 1;
  // This event has now fired, so the word must stop naming it, even if the start is turned down
  // below.
  words->trans_out_event = 0;
  // A transition still running, such as a transIn, wins. The transOut is then dropped, not put
  // off.
  if (words->transition != 0) return 1;
  if (t->hooks.eligible && !t->hooks.eligible(t->hooks.context, element)) return 1;
  if (t->hooks.trans_out) t->hooks.trans_out(t->hooks.context, element);
  return 1;
}

// Smil_TransitionEvent does not ask this itself; a start function that has to wait for the player
// returns kSmilStartNotYet and is tried again.
int Smil_ElementShown(const SmilTransitions* t, CellRef element) {
  return t->hooks.shown == nullptr || t->hooks.shown(t->hooks.context, element) != 0;
}
