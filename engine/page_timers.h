// Page timers, blinking text and marquees. Each page keeps one ordered list
// of timers serviced from its service step: the blink timer, one per
// marquee, and the WML and SMIL players' timers. Armed timers come first in
// ascending due tick (equal ticks in the order they were started), disarmed
// ones at the end; only the first is looked at and at most one fires per
// call. Ticks are engine ticks compared by signed difference, so the
// counter may wrap; a paused engine clock holds every timer.
//
// Does not: find or read marquee boxes, restyle elements or measure their
// rectangles (layout installs PageAnimationHooks; without them marquees do
// not move and blink records keep an empty rectangle), run WML or SMIL
// timers (their players install the hooks), or decide who holds blinking
// or marquees (PAGE_BLINK_HELD and PAGE_MARQUEES_HELD are only tested).
//
// Records live in the page's store: timers under the first spare list
// root, blink records under the second, marquee links under the third.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"

struct PageObject;

// Timer kinds.
enum : int32_t {
  PAGE_TIMER_BLINK = 0,
  PAGE_TIMER_WML = 1,
  PAGE_TIMER_SMIL = 2,
  PAGE_TIMER_MARQUEE = 3,
};
// Timer flags.
enum : uint32_t { PAGE_TIMER_ARMED = 1, PAGE_TIMER_PERIODIC = 2 };

// Page flags used here.
enum : uint32_t {
  PAGE_BLINK_PHASE = 8,          // toggled by every blink step; painting follows it
  PAGE_BLINK_HELD = 0x40000,     // the blink step leaves the phase clear
  PAGE_MARQUEES_HELD = 0x80000,  // no marquee is set up or moved
};

enum : int32_t { PAGE_TIMER_IDLE = 0x7FFFFFFF };

struct PageTimer {
  int32_t kind;    // PAGE_TIMER_*
  uint32_t flags;  // PAGE_TIMER_* bits
  uint32_t due;    // engine tick at which it fires
  int32_t period;  // ms, used when a periodic timer starts with a negative delay
};

// Marquee codes of the marquee box.
enum : int32_t {
  MARQUEE_DISPLAY = 146,       // the display code that animates
  MARQUEE_SLIDE = 147,
  MARQUEE_ALTERNATE = 148,
  MARQUEE_BEHAVIOUR_156 = 156,
  MARQUEE_BEHAVIOUR_157 = 157,
  MARQUEE_LTR = 71,            // x increases
  MARQUEE_RTL = 99,            // x decreases
  MARQUEE_UP = 152,            // y decreases
  MARQUEE_DOWN = 153,          // y increases
  MARQUEE_ENDLESS = -1,
};

struct MarqueeTimer {
  PageTimer head;
  int32_t start;      // travel range on the direction's axis
  int32_t end;
  int32_t x;          // offset of the moving box
  int32_t y;
  int32_t loops;      // left; MARQUEE_ENDLESS, 0 finished
  int32_t direction;  // MARQUEE_LTR, _RTL, _UP, _DOWN
  intptr_t element;   // the marquee content element
  int32_t grow;       // repaint margin; 0 clips to the marquee box
};

// Blink record flags.
enum : uint32_t { BLINK_STOPPED = 1, BLINK_REMOVED = 2 };
struct BlinkRecord {
  intptr_t element;     // render element record
  Rect rect;            // document coordinates: the area to repaint
  uint32_t flags;       // BLINK_* bits
  uint32_t stop_tick;   // blinking stops after it (when a duration is set)
};

// Marquee link flags.
enum : uint32_t { MARQUEE_DEFERRED = 1, MARQUEE_REMOVED = 2, MARQUEE_COLLECTED = 4 };
struct MarqueeLink {
  intptr_t element;  // the marquee content element
  CellRef timer;     // its MarqueeTimer
  uint32_t flags;    // MARQUEE_* bits
};

// Set-up modes.
enum : int32_t { MARQUEE_AFTER_LAYOUT = 1, MARQUEE_VISIBLE_CHANGED = 2, MARQUEE_RESTART = 3 };

// What the four boxes of a marquee tell (layout reads them).
struct MarqueeBoxes {
  int32_t layout_class;    // of the content element's first box; 37 and 38 are marquees
  int32_t display;         // MARQUEE_DISPLAY animates
  int32_t behaviour;       // MARQUEE_SLIDE, _ALTERNATE, 156, 157, anything else scrolls
  int32_t direction;       // MARQUEE_LTR ...
  int32_t loop_count;      // MARQUEE_ENDLESS or a count
  int32_t amount;          // pixels per step
  int32_t delay;           // ms per step
  uint32_t rest;           // bit 0: after the last loop the content rests at the insets
  int32_t left_inset;      // clip box: left border + left padding
  int32_t top_inset;
  int32_t inner_width;     // clip box content width
  int32_t inner_height;    // clip box height less its top and bottom insets
  int32_t content_width;   // content box size
  int32_t content_height;
  int32_t clip_visible;    // the clip box's visibility is "visible"
  Rect content_rect;       // content box, document coordinates, at the current offset
  Rect clip_rect;          // clip box, document coordinates
};
enum : int32_t { MARQUEE_CLASS_A = 37, MARQUEE_CLASS_B = 38 };

struct PageAnimationHooks {
  // Reads the marquee boxes of a content element: 1, or 0 when it has none.
  int (*read_marquee)(PageObject* page, intptr_t element, MarqueeBoxes* out);
  // Sets the moving box's position.
  void (*move_marquee)(PageObject* page, intptr_t element, int32_t x, int32_t y);
  // Restyles an element with a change code (32 ends its blinking, 0 restarts).
  void (*restyle)(PageObject* page, intptr_t element, int32_t change);
  // The element's blink area in document coordinates; 0 when it has no boxes.
  int (*blink_rect)(PageObject* page, intptr_t element, Rect* out);
  // The WML timer task: nonzero when it has work.
  int (*wml_timer)(PageObject* page);
  // The SMIL player's timer: its wake-up wish in ms.
  int32_t (*smil_timer)(PageObject* page);
};
void Page_InstallAnimationHooks(const PageAnimationHooks* hooks);
// The WML module's card-timer task, kept apart from the animation hooks
// (which the layout installs as a set): used when those leave it null.
void Page_SetWmlTimerHook(int (*hook)(PageObject* page));
// The SMIL player's timer likewise: the hook the animation hooks' slot
// falls back to, so the player joins without clearing the layout's hooks.
void Page_SetSmilTimerHook(int32_t (*hook)(PageObject* page));

// Timers.
CellRef Page_NewTimer(PageObject* page, int32_t size, int32_t kind);
CellRef Page_NewBlinkTimer(PageObject* page);
PageTimer* Page_Timer(const PageObject* page, CellRef timer);  // valid until the next allocation
uint32_t Page_StartTimer(PageObject* page, CellRef timer, int32_t delay);
void Page_StopTimer(PageObject* page, CellRef timer);
int Page_IsTimerArmed(const PageObject* page, CellRef timer);
CellRef Page_FindTimerOfKind(PageObject* page, int32_t kind);
int32_t Page_RunTimers(PageObject* page);
int32_t Page_FireTimer(PageObject* page, CellRef timer);

// Blinking.
CellRef Page_FindAnimRecord(PageObject* page, intptr_t element);
CellRef Page_GetAnimRecord(PageObject* page, intptr_t element);
void Page_RemoveAnimRecord(PageObject* page, intptr_t element);
BlinkRecord* Page_BlinkRecord(const PageObject* page, CellRef record);
void Page_UpdateAnimRects(PageObject* page);
int32_t Page_BlinkStep(PageObject* page, CellRef timer);
void Page_UpdateVisibleTimers(PageObject* page, const Rect* visible);

// Marquees.
// Whether the page keeps marquees (their content moves between layout passes).
int Page_HasMarquees(const PageObject* page);
CellRef Page_FindMarqueeLink(PageObject* page, intptr_t element);
CellRef Page_GetMarqueeRecord(PageObject* page, intptr_t element);
void Page_RemoveMarquee(PageObject* page, intptr_t element);
MarqueeLink* Page_MarqueeLink(const PageObject* page, CellRef link);
MarqueeTimer* Page_MarqueeTimer(const PageObject* page, CellRef link);
// The travel range on the direction's axis for a behaviour.
void Page_MarqueeTravel(int32_t behaviour, int32_t direction, int32_t inner, int32_t size,
                        int32_t* start, int32_t* end);
void Page_SetupMarquee(PageObject* page, CellRef link, int32_t mode);
void Page_RestartMarquees(PageObject* page, int32_t mode, const Rect* rect);
int32_t Page_MarqueeStep(PageObject* page, CellRef timer);
int Page_GetMarqueeRect(PageObject* page, CellRef link, Rect* out);
void Page_MoveMarqueeContent(PageObject* page, CellRef link, int32_t x, int32_t y);
// The page records of the marquee's content, collected once per layout
// (they move with it): 1, or 0 when out of memory.
int Page_CollectMarqueeContent(PageObject* page, CellRef link);
void Page_ForgetMarqueeContent(PageObject* page, CellRef link);
void Page_ForgetAllMarqueeContent(PageObject* page);
