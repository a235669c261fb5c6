// Animation of region attributes: animate and animateColor elements inside
// a media element change its sound level, position, size or background
// colour over time. Each running animation is one SmilAnimation record,
// stepped every 10 ms on the player's clock (event kind 11); each step turns
// the value for its progress into a style declaration for the target's box,
// or a sound level for the target's plug-in, and the end freezes or restores
// the value.
//
// Does not: restyle boxes or talk to plug-ins itself (the player's hooks
// do), animate anything but the seven attributes below, or interpolate other
// than linearly in integers. One animation that cannot start or apply its
// value fails, and the timing engine then stops the presentation.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "markup/dom_tree.h"
#include "smil/timing.h"

// A value as a style declaration holds it.
struct SmilAnimValue {
  int32_t property;  // style property id (kSmilPropNone for the sound level)
  int32_t kind;      // kSmilValueLength or kSmilValueColour; 0 none
  int32_t unit;      // length unit (kSmilUnit*), 0 for colours
  int32_t value;     // the length, or 0xRRGGBB (0xFF000000 transparent)
};
enum : int32_t { kSmilValueLength = 2, kSmilValueColour = 6 };

// Style property ids the attributes map to.
enum : int32_t {
  kSmilPropBackgroundColor = 1,
  kSmilPropHeight = 40,
  kSmilPropLeft = 41,
  kSmilPropTop = 73,
  kSmilPropWidth = 78,
  kSmilPropNone = 94,
};

struct SmilAnimation {
  CellRef animate;        // the animate element
  uintptr_t box;          // the target's box being restyled; 0 when none (finished)
  uint32_t created;       // clock ms
  uint32_t start;         // clock ms the progress counts from
  int32_t restart;        // 1 until the first step sets `start`
  int32_t dur;            // the animate element's simple duration, kSmilIndefinite none
  int32_t progress;       // percent of the last step
  int32_t sound;          // 1 when the attribute is soundLevel
  int32_t sound_from;     // soundLevel only: percent (default 100)
  int32_t sound_to;
  SmilAnimValue from;     // lengths and colours
  SmilAnimValue to;
  SmilAnimValue base;     // what the target had before: put back on removal
  CellRef event;          // the pending kind-11 event, 0 when none
};

struct SmilAnimationHooks {
  void* context;
  CellRef (*box_of)(void* context, CellRef element);  // the element's box, 0 none
  // 1 while `box` is still in the tree as the element's box (a box the
  // element no longer shows is gone, or about to go).
  int (*box_in_tree)(void* context, CellRef element, CellRef box);
  // The declaration of `property` the element's box has now: 1 found.
  int (*current_value)(void* context, CellRef element, int32_t property, SmilAnimValue* out);
  uint32_t (*box_background)(void* context, CellRef element);  // 0xFF000000 transparent
  // Applies the value to the element's box: 1 done.
  int (*restyle)(void* context, CellRef element, CellRef box, const SmilAnimValue* value);
  // Sends the level (percent) to the element's plug-in: 1 done.
  int (*sound_level)(void* context, CellRef element, int32_t level);
  // 1 when the element's media play through a plug-in (audio, video, a
  // plug-in animation).
  int (*plugin_media)(void* context, CellRef element);
};

struct SmilAnimations {
  DomTree* tree;
  SmilTimeline* timeline;
  SmilAnimationHooks hooks;
};

void Smil_InitAnimations(SmilAnimations* a, DomTree* tree, SmilTimeline* timeline,
                         const SmilAnimationHooks& hooks);

// The words behind the SmilNode fields of an animate element.
struct SmilAnimateWords {
  uintptr_t animation;  // the running SmilAnimation record, 0 none
  uintptr_t target;     // the element it animates once bound, 0 unbound
};
SmilAnimateWords* Smil_AnimateWordsOf(DomTree* tree, CellRef element);

// The attribute id of an attributeName (exact bytes), -1 when not animatable.
int32_t Smil_AnimatedAttrId(const char* text, int32_t length);
// Style property of an attribute id; kSmilPropNone for any other.
int32_t Smil_AttrToCssProperty(int32_t attr_id);
// 1 when `attr_id` may be animated by an element of `kind` (animateColor
// takes only the colours).
int Smil_AttrAllowed(int32_t kind, int32_t attr_id);

// Binds an animate element to its parent (animation, audio, img, text or
// textstream); 1 bound, 0 not. Binds every one of the document with All.
int Smil_BindAnimate(SmilAnimations* a, CellRef animate);
void Smil_BindAllAnimates(SmilAnimations* a);

// The element begins: 1, or 0 when the record cannot be made or scheduled.
int Smil_StartAnimation(SmilAnimations* a, CellRef animate);
// The kind-11 step: 1, or 0 when applying a value failed.
int Smil_AnimationEvent(SmilAnimations* a, CellRef animate);
// The animate element ends with fill freeze: its end value stays.
void Smil_FreezeAnimation(SmilAnimations* a, CellRef animate);
// The animate element is removed: the base value is put back. 1, or 0 when
// putting back failed.
int Smil_RemoveAnimation(SmilAnimations* a, CellRef animate);
// The target goes: the records of its animate children are freed, nothing
// restored.
void Smil_StopChildAnimations(SmilAnimations* a, CellRef element);
void Smil_FreeAnimation(SmilAnimations* a, CellRef animate);
const SmilAnimation* Smil_AnimationOf(SmilAnimations* a, CellRef animate);

// The value an animation child sets at the media element's very start: 1
// with *out, 0 none.
int Smil_FindBeginValue(SmilAnimations* a, CellRef media, int32_t attr_id, SmilAnimValue* out);
// The first show of a media element: the begin values of top, left, width,
// height and backgroundColor applied to its box. 1, or 0 when a restyle failed.
int Smil_ApplyInitialValues(SmilAnimations* a, CellRef media);
