/*
 * Steps attribute animations by turning elapsed clock time into a percentage and handing the value
 * for it to the player's hooks. Binding stores the media parent as the target, starting gathers
 * the from, to and base values into a record in the tree store, and a timeline event then brings
 * the steps, one scheduling the next until 100 percent. The record is reached through the words
 * behind the animate element, and code resolves it again after a hook has run. Smil_FreeAnimation
 * cancels the pending event before the record goes, so no step is left waiting for a freed record.
 */
#include "smil/region_animation.h"

#include <cstring>

#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/layout_values.h"
#include "smil/node.h"
#include "smil/regions.h"
#include "smil/values.h"

namespace {

constexpr int32_t kFirstStepDelay = 1;  // ms from the begin to the first step
constexpr int32_t kFrameDelay = 10;     // ms between steps
// Has bits above the 24 of an RGB value, so it cannot equal a real 0xRRGGBB colour, black
// included.
constexpr uint32_t kTransparent = 0xFF000000;
constexpr int32_t kFullLevel = 100;

SmilNode* NodeOf(SmilAnimations* a, CellRef element) {
  return static_cast<SmilNode*>(Doc_NodePayload(a->tree, element));
}
// Resolves a record reference to its payload. Callers hold the reference across hook and
// scheduling calls and ask again afterwards, instead of keeping the pointer.
SmilAnimation* RecordAt(SmilAnimations* a, CellRef record) {
  return static_cast<SmilAnimation*>(Coll_TreePayload(&a->tree->store, record));
}
uint32_t Now(SmilAnimations* a) { return a->timeline->now(a->timeline->player); }

// On success the span points into the document's text and is bounded by *length, not by a
// terminating zero. Element 0 is answered with false, so a failed lookup can be passed straight
// in.
bool Attr(SmilAnimations* a, CellRef element, int32_t id, const char** text, int32_t* length) {
  int32_t offset = 0;
  if (element == 0 ||
      !Doc_GetAttribute(a->tree, element, nullptr, id, VOCAB_SMIL, &offset, length))
    return false;
  *text = Doc_TextBase(a->tree) + offset;
  return true;
}

bool IsColourAttr(int32_t id) {
  return id == SMIL_ATTR_BACKGROUNDCOLOR || id == SMIL_ATTR_BACKGROUND_COLOR;
}

// False stands for an absent attribute as well as for one that does not parse; callers treat both
// alike and fall back to their default.
bool ParseLengthAttr(SmilAnimations* a, CellRef element, int32_t id, SmilLength* out) {
  const char* text = nullptr;
  int32_t length = 0;
  return Attr(a, element, id, &text, &length) && Smil_ParseLength(text, length, out);
}

// "inherit" counts as a failure here, because it names no colour number that a step could start
// from or move to.
bool ParseColourAttr(SmilAnimations* a, CellRef element, int32_t id, uint32_t* out) {
  const char* text = nullptr;
  int32_t length = 0;
  int inherit = 0;
  return Attr(a, element, id, &text, &length) && Smil_ParseColorAttr(text, length, out, &inherit) &&
         !inherit;
}

// The animated attribute's id into *id: true when it is one the element may
// animate.
bool AnimatedAttrOf(SmilAnimations* a, CellRef animate, int32_t* id) {
  const char* text = nullptr;
  int32_t length = 0;
  if (!Attr(a, animate, SMIL_ATTR_ATTRIBUTENAME, &text, &length)) return false;
  *id = Smil_AnimatedAttrId(text, length);
  // An unknown name gives -1 and stops at the first test. A known one can still be refused by the
  // element's kind: animateColor with attributeName "left" is false, animate with "left" is true.
  return *id >= 0 && Smil_AttrAllowed(Smil_NodeKind(a->tree, animate), *id);
}

// Also the guard for Smil_AnimateWordsOf: the extra words are read behind the node of these two
// kinds and no other.
bool IsAnimateKind(int32_t kind) {
  return kind == SMIL_EL_ANIMATE || kind == SMIL_EL_ANIMATECOLOR;
}

CellRef TargetOf(SmilAnimations* a, CellRef animate) {
  SmilAnimateWords* words = Smil_AnimateWordsOf(a->tree, animate);
  return words ? CellRef(words->target) : 0;
}

// Audio and video count by kind alone, while an animation element depends on the hook. Without
// that hook it is treated as a box to restyle.
bool PlaysThroughPlugin(SmilAnimations* a, CellRef element) {
  const int32_t kind = Smil_NodeKind(a->tree, element);
  if (kind == SMIL_EL_AUDIO || kind == SMIL_EL_VIDEO) return true;
  return kind == SMIL_EL_ANIMATION && a->hooks.plugin_media &&
         a->hooks.plugin_media(a->hooks.context, element);
}

uint32_t BoxBackground(SmilAnimations* a, CellRef element) {
  return a->hooks.box_background ? a->hooks.box_background(a->hooks.context, element)
                                 : kTransparent;
}

// The value the target has now, else the default of its kind.
SmilAnimValue CurrentOrDefault(SmilAnimations* a, CellRef target, int32_t property) {
  SmilAnimValue v{property, 0, 0, 0};
  // A hook that answers 0 may have touched v, so the default below is built from scratch.
  if (a->hooks.current_value && a->hooks.current_value(a->hooks.context, target, property, &v))
    return v;
  v = SmilAnimValue{property, kSmilValueLength, 0, 0};
  if (property == kSmilPropBackgroundColor) {
    const uint32_t colour = BoxBackground(a, target);
    // The transparent marker becomes white because the steps blend three colour channels and have
    // no transparency; its low 24 bits alone would read as black.
    v = SmilAnimValue{property, kSmilValueColour, 0,
                      int32_t(colour == kTransparent ? 0xFFFFFFu : colour)};
  }
  return v;
}

// The base value: the region's own attribute when the target has a region.
SmilAnimValue BaseValue(SmilAnimations* a, CellRef target, int32_t attr_id, int32_t property) {
  const CellRef region = Smil_RegionOf(a->tree, target);
  if (region != 0) {
    if (IsColourAttr(attr_id)) {
      uint32_t colour = kTransparent;
      // The second spelling is tried when the first is absent, malformed or "inherit". With
      // neither usable the base stays transparent, so removal puts back no colour instead of an
      // invented one.
      if (!ParseColourAttr(a, region, SMIL_ATTR_BACKGROUNDCOLOR, &colour) &&
          !ParseColourAttr(a, region, SMIL_ATTR_BACKGROUND_COLOR, &colour))
        colour = kTransparent;
      return SmilAnimValue{property, kSmilValueColour, 0, int32_t(colour)};
    }
    SmilLength length{attr_id == SMIL_ATTR_SOUNDLEVEL ? kFullLevel : 0, 0};
    // The default is set again because a failed parse is not relied on to leave `length` as it
    // was.
    if (!ParseLengthAttr(a, region, attr_id, &length))
      length = SmilLength{attr_id == SMIL_ATTR_SOUNDLEVEL ? kFullLevel : 0, 0};
    return SmilAnimValue{property, kSmilValueLength, length.unit, length.value};
  }
  // A sound level has no style property, so the box cannot be asked for a current value; full
  // level is assumed.
  if (attr_id == SMIL_ATTR_SOUNDLEVEL)
    return SmilAnimValue{kSmilPropNone, kSmilValueLength, 0, kFullLevel};
  return CurrentOrDefault(a, target, property);
}

// The value for `p` percent; 0 when it cannot be applied.
int ApplyValue(SmilAnimations* a, CellRef record, int32_t p) {
  // A copy, so the numbers used below stay put while the hooks run.
  SmilAnimation r = *RecordAt(a, record);
  const CellRef target = TargetOf(a, r.animate);
  if (PlaysThroughPlugin(a, target)) {
    // Media in a plug-in have no box style to change here: a position, size or colour animation on
    // them counts as applied and does nothing.
    if (!r.sound) return 1;
    // The product is taken in 64 bits and the division drops the fraction. From 100 to 0 at 25
    // percent gives 100 + (-2500 / 100) = 75.
    const int32_t level = int32_t(r.sound_from + int64_t(r.sound_to - r.sound_from) * p / 100);
    return a->hooks.sound_level && a->hooks.sound_level(a->hooks.context, target, level);
  }
  SmilAnimValue v = r.from;
  if (r.from.kind == kSmilValueLength) {
    // The change is truncated toward zero, not the sum: from 15 to 0 at 50 percent is 15 + (-750 /
    // 100) = 15 - 7 = 8, while from 0 to 15 is 7.
    v.value = int32_t(r.from.value + int64_t(r.to.value - r.from.value) * p / 100);
  } else if (r.from.kind == kSmilValueColour) {
    const uint32_t f = uint32_t(r.from.value), t = uint32_t(r.to.value);
    uint32_t out = 0;
    // Blends red, green and blue apart, since blending the whole number would let one channel's
    // change run into its neighbour. Bits above the 24 are dropped.
    for (int shift = 0; shift < 24; shift += 8)
      out |= uint32_t(Smil_Lerp(int32_t((f >> shift) & 0xFF), int32_t((t >> shift) & 0xFF), p))
             << shift;
    v.value = int32_t(out);
  } else {
    // A record whose `from` has no kind ends here, for example a soundLevel animation whose target
    // does not play through a plug-in.
    return 0;
  }
  return a->hooks.restyle && a->hooks.restyle(a->hooks.context, target, CellRef(r.box), &v);
}

// Step 4's test: the animate element is still running.
bool StillRunning(SmilAnimations* a, const SmilAnimation& r) {
  const SmilNode* n = NodeOf(a, r.animate);
  const uint32_t end = Smil_Kind(n->timing, kSmilShiftEnd);
  // An end that is unspecified, indefinite or an event not yet resolved answers no, however much
  // of the duration is left.
  if (end == kSmilKindUnspecified || end == kSmilKindIndefinite) return false;
  if (end == kSmilKindEvent && !(n->timing & kSmilEndResolved)) return false;
  // Added in 64 bits so that a long duration cannot overflow. Created at 1000 with dur 2000, it
  // still runs at 2999 and no longer at 3000.
  return int64_t(r.created) + r.dur - int64_t(Now(a)) > 0;
}

bool Schedule(SmilAnimations* a, CellRef animate, CellRef record, int32_t delay) {
  const CellRef event = Smil_ScheduleEvent(a->timeline, animate, delay, kSmilEventRegionAnimation);
  // The record is resolved after the event is made, not before. A failed schedule stores 0, which
  // tells Smil_FreeAnimation that there is nothing to cancel.
  RecordAt(a, record)->event = event;
  return event != 0;
}

CellRef RecordOf(SmilAnimations* a, CellRef animate) {
  SmilAnimateWords* words = Smil_AnimateWordsOf(a->tree, animate);
  return words ? CellRef(words->animation) : 0;
}

}  // namespace

// Tree and timeline are borrowed and must outlive the animations. The hooks are copied, but their
// context pointer has to stay good as well.
void Smil_InitAnimations(SmilAnimations* a, DomTree* tree, SmilTimeline* timeline,
                         const SmilAnimationHooks& hooks) {
  a->tree = tree;
  a->timeline = timeline;
  a->hooks = hooks;
}

SmilAnimateWords* Smil_AnimateWordsOf(DomTree* tree, CellRef element) {
  // The kind is tested before the cast, because a node of another kind has no such words behind
  // its SmilNode. Callers take null as "not an animate element".
  if (!IsAnimateKind(Smil_NodeKind(tree, element))) return nullptr;
  return reinterpret_cast<SmilAnimateWords*>(static_cast<char*>(Doc_NodePayload(tree, element)) +
                                             sizeof(SmilNode));
}

int32_t Smil_AnimatedAttrId(const char* text, int32_t length) {
  static const struct {
    const char* name;
    int32_t id;
  } kNames[] = {{"soundLevel", SMIL_ATTR_SOUNDLEVEL},
                {"backgroundColor", SMIL_ATTR_BACKGROUNDCOLOR},
                {"background-color", SMIL_ATTR_BACKGROUND_COLOR},
                {"top", SMIL_ATTR_TOP},
                {"left", SMIL_ATTR_LEFT},
                {"width", SMIL_ATTR_WIDTH},
                {"height", SMIL_ATTR_HEIGHT}};
  // Lengths are compared first, so "topmost" does not pass as "top" and memcmp does not read
  // beyond the given span.
  for (const auto& n : kNames)
    if (size_t(length) == std::strlen(n.name) && std::memcmp(text, n.name, size_t(length)) == 0)
      return n.id;
  return -1;
}

int32_t Smil_AttrToCssProperty(int32_t attr_id) {
  switch (attr_id) {
    case SMIL_ATTR_LEFT: return kSmilPropLeft;
    case SMIL_ATTR_BACKGROUND_COLOR:
    case SMIL_ATTR_BACKGROUNDCOLOR: return kSmilPropBackgroundColor;
    case SMIL_ATTR_HEIGHT: return kSmilPropHeight;
    case SMIL_ATTR_TOP: return kSmilPropTop;
    case SMIL_ATTR_WIDTH: return kSmilPropWidth;
    // soundLevel comes out here too, as it goes to a plug-in and not into a style declaration.
    default: return kSmilPropNone;
  }
}

int Smil_AttrAllowed(int32_t kind, int32_t attr_id) {
  if (kind == SMIL_EL_ANIMATECOLOR) return IsColourAttr(attr_id);
  return kind == SMIL_EL_ANIMATE && attr_id >= 0;
}

int Smil_BindAnimate(SmilAnimations* a, CellRef animate) {
  SmilAnimateWords* words = Smil_AnimateWordsOf(a->tree, animate);
  if (words == nullptr) return 0;
  const CellRef parent = Coll_TreeLinks(&a->tree->store, animate)->parent;
  switch (Smil_NodeKind(a->tree, parent)) {
    case SMIL_EL_ANIMATION:
    case SMIL_EL_AUDIO:
    case SMIL_EL_IMG:
    case SMIL_EL_TEXT:
    case SMIL_EL_TEXTSTREAM:
      break;
    default:
      // A refused parent leaves the target word untouched; with the target still 0,
      // Smil_StartAnimation will not start the element.
      return 0;
  }
  words->target = parent;
  NodeOf(a, animate)->state = kSmilStateIdle;
  return 1;
}

void Smil_BindAllAnimates(SmilAnimations* a) {
  TreeStore* store = &a->tree->store;
  // Walks the tree in document order without recursion: down to the first child, else up until a
  // node has a next sibling. Climbing past the root gives 0 and ends the loop. An animate that
  // cannot be bound is passed over.
  for (CellRef n = store->root; n != 0;) {
    if (IsAnimateKind(Smil_NodeKind(a->tree, n))) Smil_BindAnimate(a, n);
    const TreeLinks* l = Coll_TreeLinks(store, n);
    if (l->first_child) {
      n = l->first_child;
      continue;
    }
    while (n != 0 && Coll_TreeLinks(store, n)->next == 0) n = Coll_TreeLinks(store, n)->parent;
    if (n != 0) n = Coll_TreeLinks(store, n)->next;
  }
}

int Smil_StartAnimation(SmilAnimations* a, CellRef animate) {
  int32_t attr_id = -1;
  if (!AnimatedAttrOf(a, animate, &attr_id)) return 0;
  const CellRef target = TargetOf(a, animate);
  if (target == 0) return 0;
  // A restart replaces the running record. The old one goes before the current value is read, and
  // stays gone even if the new start fails below.
  Smil_FreeAnimation(a, animate);

  // Built on the stack, so the early returns that follow have no half-filled record to clean up.
  SmilAnimation r{};
  r.animate = animate;
  // A target without a box is no error here; the first step finds box 0 and takes the finished
  // path.
  r.box = a->hooks.box_of ? a->hooks.box_of(a->hooks.context, target) : 0;
  r.created = r.start = Now(a);
  r.restart = 1;
  const SmilNode* n = NodeOf(a, animate);
  r.dur = Smil_Kind(n->timing, kSmilShiftDur) == kSmilKindValue ? n->dur : kSmilIndefinite;
  const int32_t property = Smil_AttrToCssProperty(attr_id);
  // Read before the first step changes the target, since this is what removal puts back.
  r.base = BaseValue(a, target, attr_id, property);

  if (attr_id == SMIL_ATTR_SOUNDLEVEL) {
    r.sound = 1;
    SmilLength from{kFullLevel, 0}, to{0, 0};
    // A missing `from` means full level and a missing `to` fails the start: with to='20' alone the
    // sound goes from 100 to 20.
    r.sound_from = ParseLengthAttr(a, animate, SMIL_ATTR_FROM, &from) ? from.value : kFullLevel;
    if (!ParseLengthAttr(a, animate, SMIL_ATTR_TO, &to)) return 0;
    r.sound_to = to.value;
  } else {
    // Both ends start as the current value, which also fills in property and kind; the attributes
    // then replace the numbers.
    r.from = r.to = CurrentOrDefault(a, target, property);
    if (IsColourAttr(attr_id)) {
      if (r.from.kind != kSmilValueColour) return 0;
      uint32_t colour = 0;
      // Without a usable `from` the fade starts at what is seen behind the media: the box's own
      // background or, if that is transparent, the root-layout's.
      if (!ParseColourAttr(a, animate, SMIL_ATTR_FROM, &colour)) {
        colour = BoxBackground(a, target);
        if (colour == kTransparent) colour = Smil_RootBackground(a->tree);
      }
      r.from.value = int32_t(colour);
      if (!ParseColourAttr(a, animate, SMIL_ATTR_TO, &colour)) return 0;
      r.to.value = int32_t(colour);
    } else {
      if (r.from.kind != kSmilValueLength) return 0;
      SmilLength length{0, 0};
      if (!ParseLengthAttr(a, animate, SMIL_ATTR_TO, &length)) return 0;
      r.to.unit = length.unit;
      r.to.value = length.value;
      // Without `from` the animation starts at the current value already placed in r.from.
      if (ParseLengthAttr(a, animate, SMIL_ATTR_FROM, &length)) {
        r.from.unit = length.unit;
        r.from.value = length.value;
      }
    }
  }

  const CellRef record = Coll_TreeNewNodeZeroed(&a->tree->store, int32_t(sizeof(SmilAnimation)));
  if (record == 0) return 0;
  *RecordAt(a, record) = r;
  // The record is filed before scheduling, so that Smil_FreeAnimation can find and free it when no
  // event can be made.
  Smil_AnimateWordsOf(a->tree, animate)->animation = record;
  if (!Schedule(a, animate, record, kFirstStepDelay)) {
    Smil_FreeAnimation(a, animate);
    return 0;
  }
  NodeOf(a, animate)->state = kSmilStateActive;
  return 1;
}

int Smil_AnimationEvent(SmilAnimations* a, CellRef animate) {
  const CellRef record = RecordOf(a, animate);
  if (record == 0) return 1;
  SmilAnimation* r = RecordAt(a, record);
  // This event has fired, so there is nothing left to cancel. It must be cleared before a new one
  // is scheduled below.
  r->event = 0;
  const CellRef target = TargetOf(a, animate);
  // Stepping stops when there is no box, when the media element is no longer active, or when the
  // box has left the tree.
  bool finished = r->box == 0 || NodeOf(a, target)->state != kSmilStateActive ||
                  (a->hooks.box_in_tree && !a->hooks.box_in_tree(a->hooks.context, target, CellRef(r->box)));
  if (!finished) {
    const uint32_t now = Now(a);
    int64_t span = r->dur;
    // Progress counts from the first step, not from the begin. With dur 2000 and a first step at
    // 1001, that step shows 0 percent, 1501 shows 25 and 3001 shows 100. The shortened span serves
    // this step alone: if the lateness has used up the whole duration, the value jumps to 100 at
    // once.
    if (r->restart) {
      r->start = now;
      span += int32_t(r->created - r->start);
    }
    int64_t p = 100;
    // A span below 1 keeps p at 100, which also avoids dividing by zero.
    if (span >= 1) {
      // The unsigned difference read as signed stays right when the millisecond clock wraps round.
      p = int64_t(int32_t(now - r->start)) * 100 / span;
      if (p > 100) p = 100;
      if (p < 0) p = 0;
    }
    if (!ApplyValue(a, record, int32_t(p))) {
      // Box 0 marks the animation as finished, so a later event or removal does not touch the
      // target again.
      RecordAt(a, record)->box = 0;
      return 0;
    }
    // Resolved afresh, since the pointer taken before the hooks ran is not used after them.
    r = RecordAt(a, record);
    r->progress = int32_t(p);
    r->restart = 0;
    // At 100 percent no event follows; the record stays, with its base value, until the element is
    // frozen, removed or freed.
    if (p < 100) {
      if (Schedule(a, animate, record, kFrameDelay)) return 1;
      RecordAt(a, record)->box = 0;
      return 0;
    }
    return 1;
  }
  // Finished early: a frozen animation that stopped short shows its end.
  SmilAnimation copy = *r;
  if (NodeOf(a, animate)->fill == kSmilFillFreeze && copy.progress < 100 &&
      !StillRunning(a, copy)) {
    // Asked for again because the kept box may be the one that has gone; the end value goes to the
    // box the element has now.
    CellRef box = a->hooks.box_of ? a->hooks.box_of(a->hooks.context, target) : 0;
    if (box != 0) {
      RecordAt(a, record)->box = box;
      if (!ApplyValue(a, record, 100)) return 0;
      RecordAt(a, record)->progress = 100;
    }
  }
  return 1;
}

void Smil_FreezeAnimation(SmilAnimations* a, CellRef animate) {
  const CellRef record = RecordOf(a, animate);
  if (record == 0) return;
  const SmilNode* n = NodeOf(a, animate);
  // A simple end still pending means the duration was cut short, and then the end value is not
  // forced.
  const bool end_pending = n->simple_end_event != 0;
  if (!end_pending && n->fill == kSmilFillFreeze && RecordAt(a, record)->progress < 100) {
    const CellRef box = a->hooks.box_of ? a->hooks.box_of(a->hooks.context, TargetOf(a, animate))
                                        : 0;
    if (box != 0) {
      RecordAt(a, record)->box = box;
      ApplyValue(a, record, 100);
    }
  }
  // Freed without restoring the base, so the target keeps what was last applied.
  Smil_FreeAnimation(a, animate);
}

int Smil_RemoveAnimation(SmilAnimations* a, CellRef animate) {
  const CellRef record = RecordOf(a, animate);
  if (record == 0 || RecordAt(a, record)->box == 0) return 1;
  // A copy, because the base value is handed to a hook and the record is freed further down.
  const SmilAnimation r = *RecordAt(a, record);
  const CellRef target = TargetOf(a, animate);
  int ok = 1;
  // The base goes back by the way the steps came: sound to a plug-in, style to a box. Other
  // pairings changed nothing and count as restored.
  if (r.sound) {
    if (PlaysThroughPlugin(a, target))
      ok = a->hooks.sound_level && a->hooks.sound_level(a->hooks.context, target, r.base.value);
  } else if (!PlaysThroughPlugin(a, target)) {
    ok = a->hooks.restyle && a->hooks.restyle(a->hooks.context, target, CellRef(r.box), &r.base);
  }
  Smil_FreeAnimation(a, animate);
  return ok;
}

void Smil_StopChildAnimations(SmilAnimations* a, CellRef element) {
  // Direct children suffice, as an animate is bound to its own parent. Freeing takes the record
  // and not the child, so the link to the next sibling holds.
  for (CellRef c = Coll_TreeLinks(&a->tree->store, element)->first_child; c != 0;
       c = Coll_TreeLinks(&a->tree->store, c)->next)
    if (IsAnimateKind(Smil_NodeKind(a->tree, c))) Smil_FreeAnimation(a, c);
}

void Smil_FreeAnimation(SmilAnimations* a, CellRef animate) {
  const CellRef record = RecordOf(a, animate);
  if (record == 0) return;
  // By element and kind, not by the kept reference: the timing engine may
  // have cancelled the element's events already.
  if (RecordAt(a, record)->event != 0)
    Smil_CancelEvents(a->timeline, animate, 1u << kSmilEventRegionAnimation);
  Coll_TreeFreeSubtree(&a->tree->store, record);
  // Cleared so that a second free or a late event finds no record and returns quietly.
  Smil_AnimateWordsOf(a->tree, animate)->animation = 0;
}

// The pointer leads into the tree store and must not be kept beyond the record; null when nothing
// is running.
const SmilAnimation* Smil_AnimationOf(SmilAnimations* a, CellRef animate) {
  const CellRef record = RecordOf(a, animate);
  return record ? RecordAt(a, record) : nullptr;
}

int Smil_FindBeginValue(SmilAnimations* a, CellRef media, int32_t attr_id, SmilAnimValue* out) {
  for (CellRef c = Coll_TreeLinks(&a->tree->store, media)->first_child; c != 0;
       c = Coll_TreeLinks(&a->tree->store, c)->next) {
    if (!IsAnimateKind(Smil_NodeKind(a->tree, c))) continue;
    const char* text = nullptr;
    int32_t length = 0;
    int32_t begin = 0;
    // A begin that is absent or no plain clock value counts as 0, thus as the very start.
    if (!Attr(a, c, SMIL_ATTR_BEGIN, &text, &length) ||
        !Smil_ParseClockValue(text, length, &begin))
      begin = 0;
    int32_t id = -1;
    if (!AnimatedAttrOf(a, c, &id)) return 0;  // the search ends here
    // The first child in document order that matches and has a usable `from` wins. One with a
    // later begin, such as 2s, is passed over.
    if (begin != 0 || id != attr_id) continue;
    if (IsColourAttr(id)) {
      uint32_t colour = 0;
      if (!ParseColourAttr(a, c, SMIL_ATTR_FROM, &colour)) continue;
      *out = SmilAnimValue{kSmilPropBackgroundColor, kSmilValueColour, 0, int32_t(colour)};
      return 1;
    }
    SmilLength from{0, 0};
    if (!ParseLengthAttr(a, c, SMIL_ATTR_FROM, &from)) continue;
    *out = SmilAnimValue{Smil_AttrToCssProperty(id), kSmilValueLength, from.unit, from.value};
    return 1;
  }
  return 0;
}

int Smil_ApplyInitialValues(SmilAnimations* a, CellRef media) {
  if (PlaysThroughPlugin(a, media)) return 1;
  static const int32_t kOrder[] = {SMIL_ATTR_TOP, SMIL_ATTR_LEFT, SMIL_ATTR_WIDTH,
                                   SMIL_ATTR_HEIGHT, SMIL_ATTR_BACKGROUNDCOLOR};
  const CellRef box = a->hooks.box_of ? a->hooks.box_of(a->hooks.context, media) : 0;
  // Nothing is shown yet, so there is nothing to set and this is no failure.
  if (box == 0) return 1;
  for (int32_t id : kOrder) {
    SmilAnimValue v{};
    // A property without a begin value is skipped. A failed restyle stops at once, leaving the
    // values applied before it in place.
    if (Smil_FindBeginValue(a, media, id, &v) &&
        !(a->hooks.restyle && a->hooks.restyle(a->hooks.context, media, box, &v)))
      return 0;
  }
  return 1;
}
