// Page timers, blinking text and marquees.
#include "engine/page_timers.h"

#include <algorithm>
#include <cstddef>

#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "port/clock.h"
#include "port/ui/frame_draw.h"

namespace {

PageAnimationHooks g_hooks;
int (*g_wml_timer)(PageObject*) = nullptr;
int32_t (*g_smil_timer)(PageObject*) = nullptr;

// Where the lists live among the page's spare roots.
enum : int { kTimerRoot = 0, kBlinkRoot = 1, kMarqueeRoot = 2 };
constexpr int32_t kForever = -1;                   // blink duration: blink for ever
constexpr uint32_t kServicesStillHidden = 128;     // hidden marquees do not move
constexpr int32_t kChangeEndBlink = 32;            // restyle codes
constexpr int32_t kChangeRestart = 0;

TreeStore* Store(PageObject* p) {
  return &p->store;
}
CellRef Root(const PageObject* p, int which) {
  return (p->flags & PAGE_LISTS) ? p->more_lists[which] : 0;
}
CellRef First(const PageObject* p, CellRef parent) {
  return parent != 0 ? Coll_TreeLinks(&p->store, parent)->first_child : 0;
}
CellRef Next(const PageObject* p, CellRef node) {
  return Coll_TreeLinks(&p->store, node)->next;
}

// Engine ticks compare by signed difference: a is later than b.
bool Later(uint32_t a, uint32_t b) {
  return int32_t(a - b) > 0;
}

int32_t Setting(const PageObject* p, int32_t index) {
  const FrameRecord* f = p->frame;
  if (f != nullptr && f->frame_class != nullptr && f->frame_class->engine != nullptr)
    return int32_t(f->frame_class->engine->applied[index]);
  return kEngSettingInfo[index].default_value;
}
int32_t BlinkDuration(const PageObject* p) {
  return Setting(p, ENG_SET_PAGE_TIMER_6);
}

bool DrawingSuspended(const PageObject* p) {
  const FrameRecord* f = p->frame;
  return f != nullptr && f->view != nullptr && (f->view->state & VIEW_STATE_HOLD_DRAWING) != 0;
}

// The viewport rectangle in view coordinates and the scroll position.
void ViewArea(const PageObject* p, Rect* view, int32_t* sx, int32_t* sy) {
  *view = Rect{};
  *sx = *sy = 0;
  if (p->frame == nullptr) return;
  Viewport* vp = Frm_GetViewport(p->frame);
  Page_GetViewportRect(vp, view);
  *sx = vp->scroll_x;
  *sy = vp->scroll_y;
}

FrameDrawState* Draw(PageObject* p) {
  return p->frame != nullptr ? &p->frame->draw : nullptr;
}

bool Vertical(int32_t direction) {
  return direction == MARQUEE_UP || direction == MARQUEE_DOWN;
}

bool ReadBoxes(PageObject* p, intptr_t element, MarqueeBoxes* b) {
  *b = MarqueeBoxes{};
  return g_hooks.read_marquee != nullptr && g_hooks.read_marquee(p, element, b) != 0;
}

// Blink records and marquee links both start with their element.
CellRef FindByElement(PageObject* p, int root, intptr_t element) {
  static_assert(offsetof(BlinkRecord, element) == 0 && offsetof(MarqueeLink, element) == 0);
  for (CellRef r = First(p, Root(p, root)); r != 0; r = Next(p, r)) {
    if (*static_cast<const intptr_t*>(Coll_TreePayload(&p->store, r)) == element) return r;
  }
  return 0;
}

CellRef LinkOfTimer(PageObject* p, CellRef timer) {
  for (CellRef l = First(p, Root(p, kMarqueeRoot)); l != 0; l = Next(p, l)) {
    if (Page_MarqueeLink(p, l)->timer == timer) return l;
  }
  return 0;
}

void Invalidate(PageObject* p, const Rect* r) {
  FrameDrawState* d = Draw(p);
  if (d == nullptr) return;
  Page_ClipToViewport(Frm_GetViewport(p->frame));
  Frm_InvalidateRect(d, r);
}
void Flush(PageObject* p) {
  FrameDrawState* d = Draw(p);
  if (d != nullptr) Frm_FlushRepaint(d);
}

}  // namespace

void Page_SetWmlTimerHook(int (*hook)(PageObject* page)) { g_wml_timer = hook; }
void Page_SetSmilTimerHook(int32_t (*hook)(PageObject* page)) { g_smil_timer = hook; }

void Page_InstallAnimationHooks(const PageAnimationHooks* hooks) {
  g_hooks = hooks != nullptr ? *hooks : PageAnimationHooks{};
}

// ---- Timers ----

PageTimer* Page_Timer(const PageObject* p, CellRef timer) {
  return static_cast<PageTimer*>(Coll_TreePayload(&p->store, timer));
}

CellRef Page_NewTimer(PageObject* p, int32_t size, int32_t kind) {
  const CellRef root = Root(p, kTimerRoot);
  if (root == 0 || size < int32_t(sizeof(PageTimer))) return 0;
  const CellRef t = Coll_TreeNewNodeZeroed(Store(p), size);
  if (t == 0) return 0;
  Page_Timer(p, t)->kind = kind;
  Coll_TreeInsertBefore(Store(p), root, 0, t);
  return t;
}

CellRef Page_NewBlinkTimer(PageObject* p) {
  return Page_NewTimer(p, int32_t(sizeof(PageTimer)), PAGE_TIMER_BLINK);
}

uint32_t Page_StartTimer(PageObject* p, CellRef timer, int32_t delay) {
  const CellRef root = Root(p, kTimerRoot);
  PageTimer* t = Page_Timer(p, timer);
  if (delay < 0 && (t->flags & PAGE_TIMER_PERIODIC)) delay = t->period;
  if (delay < 0) delay = 0;
  const uint32_t due = Port_GetEngineTicks() + uint32_t(delay);
  t->due = due;
  t->flags |= PAGE_TIMER_ARMED;
  Coll_TreeDetach(Store(p), timer);
  CellRef before = First(p, root);
  for (; before != 0; before = Next(p, before)) {
    const PageTimer* other = Page_Timer(p, before);
    if (!(other->flags & PAGE_TIMER_ARMED) || Later(other->due, due)) break;
  }
  Coll_TreeInsertBefore(Store(p), root, before, timer);
  return due;
}

void Page_StopTimer(PageObject* p, CellRef timer) {
  const CellRef root = Root(p, kTimerRoot);
  Page_Timer(p, timer)->flags &= ~PAGE_TIMER_ARMED;
  Coll_TreeDetach(Store(p), timer);
  Coll_TreeInsertBefore(Store(p), root, 0, timer);
}

int Page_IsTimerArmed(const PageObject* p, CellRef timer) {
  return timer != 0 && (Page_Timer(p, timer)->flags & PAGE_TIMER_ARMED) != 0;
}

CellRef Page_FindTimerOfKind(PageObject* p, int32_t kind) {
  for (CellRef t = First(p, Root(p, kTimerRoot)); t != 0; t = Next(p, t)) {
    if (Page_Timer(p, t)->kind == kind) return t;
  }
  return 0;
}

int32_t Page_FireTimer(PageObject* p, CellRef timer) {
  switch (Page_Timer(p, timer)->kind) {
    case PAGE_TIMER_BLINK:
      return Page_BlinkStep(p, timer);
    case PAGE_TIMER_WML: {
      int (*hook)(PageObject*) = g_hooks.wml_timer != nullptr ? g_hooks.wml_timer : g_wml_timer;
      return hook != nullptr && hook(p) ? 0 : PAGE_TIMER_IDLE;
    }
    case PAGE_TIMER_SMIL: {
      int32_t (*hook)(PageObject*) = g_hooks.smil_timer != nullptr ? g_hooks.smil_timer : g_smil_timer;
      return hook != nullptr ? hook(p) : PAGE_TIMER_IDLE;
    }
    case PAGE_TIMER_MARQUEE:
      return Page_MarqueeStep(p, timer);
    default:
      return PAGE_TIMER_IDLE;
  }
}

int32_t Page_RunTimers(PageObject* p) {
  const CellRef root = Root(p, kTimerRoot);
  if (root == 0) return PAGE_TIMER_IDLE;
  int32_t wish = PAGE_TIMER_IDLE;
  CellRef first = First(p, root);
  if (first != 0) {
    PageTimer* t = Page_Timer(p, first);
    if ((t->flags & PAGE_TIMER_ARMED) && !Later(t->due, Port_GetEngineTicks())) {
      Page_StopTimer(p, first);
      wish = Page_FireTimer(p, first);
    }
  }
  first = First(p, root);
  if (first == 0) return PAGE_TIMER_IDLE;
  const PageTimer* t = Page_Timer(p, first);
  if (!(t->flags & PAGE_TIMER_ARMED)) return wish;
  int32_t left = int32_t(t->due - Port_GetEngineTicks());
  if (left < 0) left = 0;
  return std::min(left, wish);
}

// ---- Blinking ----

BlinkRecord* Page_BlinkRecord(const PageObject* p, CellRef record) {
  return static_cast<BlinkRecord*>(Coll_TreePayload(&p->store, record));
}

CellRef Page_FindAnimRecord(PageObject* p, intptr_t element) {
  return FindByElement(p, kBlinkRoot, element);
}

CellRef Page_GetAnimRecord(PageObject* p, intptr_t element) {
  CellRef r = Page_FindAnimRecord(p, element);
  if (r == 0) {
    const CellRef root = Root(p, kBlinkRoot);
    if (root == 0) return 0;
    r = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(BlinkRecord)));
    if (r == 0) return 0;
    BlinkRecord* b = Page_BlinkRecord(p, r);
    b->element = element;
    // With a duration, blinking starts only once the text is seen.
    if (BlinkDuration(p) != kForever) b->flags = BLINK_STOPPED;
    Coll_TreeInsertBefore(Store(p), root, 0, r);
  }
  Page_BlinkRecord(p, r)->flags &= ~BLINK_REMOVED;
  return r;
}

void Page_RemoveAnimRecord(PageObject* p, intptr_t element) {
  const CellRef r = Page_FindAnimRecord(p, element);
  if (r == 0) return;
  BlinkRecord* b = Page_BlinkRecord(p, r);
  b->flags |= BLINK_REMOVED;
  b->rect = Rect{};
}

void Page_UpdateAnimRects(PageObject* p) {
  for (CellRef r = First(p, Root(p, kBlinkRoot)); r != 0; r = Next(p, r)) {
    const BlinkRecord* b = Page_BlinkRecord(p, r);
    if (b->flags & BLINK_REMOVED) continue;
    Rect rect{};
    if (g_hooks.blink_rect == nullptr || !g_hooks.blink_rect(p, b->element, &rect)) rect = Rect{};
    Page_BlinkRecord(p, r)->rect = rect;
  }
}

int32_t Page_BlinkStep(PageObject* p, CellRef timer) {
  if (DrawingSuspended(p)) return PAGE_TIMER_IDLE;
  if (!(p->flags & PAGE_BLINK_PHASE) && (p->flags & PAGE_BLINK_HELD)) return PAGE_TIMER_IDLE;
  p->flags ^= PAGE_BLINK_PHASE;
  const bool phase = (p->flags & PAGE_BLINK_PHASE) != 0;
  Rect view;
  int32_t sx, sy;
  ViewArea(p, &view, &sx, &sy);
  const uint32_t now = Port_GetEngineTicks();
  const bool limited = BlinkDuration(p) != kForever;
  bool invalidated = false;
  for (CellRef r = First(p, Root(p, kBlinkRoot)); r != 0; r = Next(p, r)) {
    BlinkRecord* b = Page_BlinkRecord(p, r);
    if (b->flags & BLINK_REMOVED) continue;
    if (limited && !(b->flags & BLINK_STOPPED) && phase && Later(now, b->stop_tick)) {
      b->flags |= BLINK_STOPPED;
      const intptr_t element = b->element;
      if (g_hooks.restyle != nullptr) g_hooks.restyle(p, element, kChangeEndBlink);
      b = Page_BlinkRecord(p, r);
    }
    if (b->flags & BLINK_STOPPED) continue;
    Rect area = b->rect;
    Rect_Offset(&area, -sx, -sy);
    if (Rect_Intersect(&area, &view, nullptr)) {
      Invalidate(p, &area);
      invalidated = true;
    }
  }
  if (invalidated) Flush(p);
  // The off phase waits for text in view, so blinking costs nothing meanwhile.
  if (phase) {
    Page_StartTimer(p, timer, Setting(p, ENG_SET_PAGE_WORD_7));
  } else if (invalidated) {
    Page_StartTimer(p, timer, Setting(p, ENG_SET_PAGE_TIMER_8));
  }
  return PAGE_TIMER_IDLE;
}

void Page_UpdateVisibleTimers(PageObject* p, const Rect* visible) {
  bool any = visible == nullptr;
  if (visible != nullptr) {
    const int32_t duration = BlinkDuration(p);
    for (CellRef r = First(p, Root(p, kBlinkRoot)); r != 0; r = Next(p, r)) {
      BlinkRecord* b = Page_BlinkRecord(p, r);
      if ((b->flags & BLINK_REMOVED) || !Rect_Intersect(&b->rect, visible, nullptr)) continue;
      any = true;
      if ((b->flags & BLINK_STOPPED) && duration != kForever) {
        b->stop_tick = Port_GetEngineTicks() + uint32_t(duration);
        b->flags &= ~BLINK_STOPPED;
        const intptr_t element = b->element;
        if (g_hooks.restyle != nullptr) g_hooks.restyle(p, element, kChangeRestart);
      }
    }
  }
  const CellRef timer = Page_FindTimerOfKind(p, PAGE_TIMER_BLINK);
  if (timer == 0) return;
  if (!any) {
    Page_StopTimer(p, timer);
  } else if (!Page_IsTimerArmed(p, timer)) {
    Page_StartTimer(p, timer, Setting(p, ENG_SET_PAGE_TIMER_8));
  }
}

// ---- Marquees ----

MarqueeLink* Page_MarqueeLink(const PageObject* p, CellRef link) {
  return static_cast<MarqueeLink*>(Coll_TreePayload(&p->store, link));
}

MarqueeTimer* Page_MarqueeTimer(const PageObject* p, CellRef link) {
  return static_cast<MarqueeTimer*>(Coll_TreePayload(&p->store, Page_MarqueeLink(p, link)->timer));
}

int Page_HasMarquees(const PageObject* p) {
  return First(p, Root(p, kMarqueeRoot)) != 0 ? 1 : 0;
}

CellRef Page_FindMarqueeLink(PageObject* p, intptr_t element) {
  return FindByElement(p, kMarqueeRoot, element);
}

CellRef Page_GetMarqueeRecord(PageObject* p, intptr_t element) {
  CellRef l = Page_FindMarqueeLink(p, element);
  if (l == 0) {
    const CellRef root = Root(p, kMarqueeRoot);
    if (root == 0) return 0;
    const CellRef t = Page_NewTimer(p, int32_t(sizeof(MarqueeTimer)), PAGE_TIMER_MARQUEE);
    if (t == 0) return 0;
    auto* mt = static_cast<MarqueeTimer*>(Coll_TreePayload(Store(p), t));
    mt->loops = MARQUEE_ENDLESS;
    mt->element = element;
    l = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(MarqueeLink)));
    if (l == 0) {
      Coll_TreeDetach(Store(p), t);
      Coll_TreeFreeSubtree(Store(p), t);
      return 0;
    }
    MarqueeLink* link = Page_MarqueeLink(p, l);
    link->element = element;
    link->timer = t;
    if (Setting(p, ENG_SET_PAGE_WORD_143) != 0) link->flags = MARQUEE_DEFERRED;
    Coll_TreeInsertBefore(Store(p), root, 0, l);
  }
  Page_MarqueeLink(p, l)->flags &= ~MARQUEE_REMOVED;
  return l;
}

void Page_RemoveMarquee(PageObject* p, intptr_t element) {
  const CellRef l = Page_FindMarqueeLink(p, element);
  if (l == 0) return;
  Page_MarqueeLink(p, l)->flags |= MARQUEE_REMOVED;
  Page_StopTimer(p, Page_MarqueeLink(p, l)->timer);
  Page_ForgetMarqueeContent(p, l);
}

void Page_MarqueeTravel(int32_t behaviour, int32_t direction, int32_t inner, int32_t size,
                        int32_t* start, int32_t* end) {
  const int32_t spare = inner - size;
  switch (behaviour) {
    case MARQUEE_SLIDE:
      if (direction == MARQUEE_DOWN || direction == MARQUEE_LTR) {
        *start = -size;
        *end = std::max(spare, 0);
      } else {
        *start = std::min(spare, 0);
        *end = inner;
      }
      return;
    case MARQUEE_ALTERNATE:
      *start = std::min(spare, 0);
      *end = std::max(spare, 0);
      return;
    case MARQUEE_BEHAVIOUR_156:
      *start = inner <= size ? -size : 0;
      *end = 0;
      return;
    case MARQUEE_BEHAVIOUR_157:
      *start = std::min(spare, 0);
      *end = 0;
      return;
    default:
      *start = -size;
      *end = inner;
      return;
  }
}

int Page_GetMarqueeRect(PageObject* p, CellRef link, Rect* out) {
  MarqueeBoxes b;
  *out = Rect{};
  if (!ReadBoxes(p, Page_MarqueeLink(p, link)->element, &b)) return 0;
  *out = Rect{b.clip_rect.x + b.left_inset, b.clip_rect.y + b.top_inset, b.inner_width,
              b.inner_height};
  return 1;
}

int Page_CollectMarqueeContent(PageObject* p, CellRef link) {
  if (Page_MarqueeLink(p, link)->flags & MARQUEE_COLLECTED) return 1;
  const CellRef element = CellRef(Page_MarqueeLink(p, link)->element);
  const RenderTree* t = p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
  if (t != nullptr && element != 0 && t->store.root != 0) {
    TreeWalker walker;
    Coll_TreeWalkInit(&walker, element, 1);
    for (;;) {
      CellRef node;
      int edge;
      Coll_TreeWalkNext(&walker, &t->store, &node, &edge);
      if (node == 0 || (node == element && edge == 0)) break;
      if (edge != 1 || Box_Kind(t, node) != BOX_KIND_ELEMENT) continue;
      const CellRef record = Page_RecordOfElement(p, node);
      if (record == 0) continue;
      const CellRef word = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(CellRef)));
      if (word == 0) {
        Page_ForgetMarqueeContent(p, link);
        return 0;
      }
      *static_cast<CellRef*>(Coll_TreePayload(Store(p), word)) = record;
      Coll_TreeInsertBefore(Store(p), link, 0, word);
    }
  }
  Page_MarqueeLink(p, link)->flags |= MARQUEE_COLLECTED;
  return 1;
}

void Page_ForgetMarqueeContent(PageObject* p, CellRef link) {
  CellRef c = First(p, link);
  while (c != 0) {
    const CellRef next = Next(p, c);
    Coll_TreeDetach(Store(p), c);
    Coll_TreeFreeSubtree(Store(p), c);
    c = next;
  }
  Page_MarqueeLink(p, link)->flags &= ~MARQUEE_COLLECTED;
}

void Page_ForgetAllMarqueeContent(PageObject* p) {
  for (CellRef l = First(p, Root(p, kMarqueeRoot)); l != 0; l = Next(p, l))
    Page_ForgetMarqueeContent(p, l);
}

void Page_MoveMarqueeContent(PageObject* p, CellRef link, int32_t x, int32_t y) {
  Page_CollectMarqueeContent(p, link);
  const intptr_t element = Page_MarqueeLink(p, link)->element;
  MarqueeTimer* t = Page_MarqueeTimer(p, link);
  const int32_t dx = x - t->x, dy = y - t->y;
  t->x = x;
  t->y = y;
  if (g_hooks.move_marquee != nullptr) g_hooks.move_marquee(p, element, x, y);
  if (dx == 0 && dy == 0) return;
  for (CellRef c = First(p, link); c != 0; c = Next(p, c))
    Page_OffsetElementRecord(p, *static_cast<CellRef*>(Coll_TreePayload(Store(p), c)), dx, dy);
}

void Page_SetupMarquee(PageObject* p, CellRef link, int32_t mode) {
  MarqueeBoxes b;
  if (!ReadBoxes(p, Page_MarqueeLink(p, link)->element, &b)) return;
  const CellRef timer = Page_MarqueeLink(p, link)->timer;
  const bool active = !DrawingSuspended(p) && b.display == MARQUEE_DISPLAY && b.loop_count != 0;
  if (!active) {
    Page_MoveMarqueeContent(p, link, b.left_inset, b.top_inset);
    Page_StopTimer(p, timer);
    return;
  }
  if (p->flags & PAGE_MARQUEES_HELD) return;
  const bool armed = Page_IsTimerArmed(p, timer) != 0;
  if (Page_MarqueeTimer(p, link)->loops == 0 && mode == MARQUEE_VISIBLE_CHANGED) return;
  bool setup = true;
  bool run = true;
  MarqueeLink* l = Page_MarqueeLink(p, link);
  if (!(l->flags & MARQUEE_DEFERRED)) {
    if (mode == MARQUEE_VISIBLE_CHANGED || mode == MARQUEE_RESTART) {
      setup = false;
    } else if (mode == MARQUEE_AFTER_LAYOUT && armed) {
      setup = run = false;
    }
  } else if (mode == MARQUEE_VISIBLE_CHANGED) {
    l->flags &= ~MARQUEE_DEFERRED;
  } else {
    setup = run = false;
  }
  if (setup) {
    const bool hidden = (p->services != nullptr && (p->services->flags & kServicesStillHidden)) &&
                        !b.clip_visible;
    const bool reset = !armed || hidden;
    const bool vertical = Vertical(b.direction);
    const int32_t inner = vertical ? b.inner_height : b.inner_width;
    const int32_t size = vertical ? b.content_height : b.content_width;
    int32_t start, end;
    Page_MarqueeTravel(b.behaviour, b.direction, inner, size, &start, &end);
    MarqueeTimer* t = Page_MarqueeTimer(p, link);
    t->loops = b.loop_count;
    t->direction = b.direction;
    const bool alternate = b.behaviour == MARQUEE_ALTERNATE;
    if (!vertical) {
      t->start = start + b.left_inset;
      t->end = end + b.left_inset;
      t->y = b.top_inset;
      if (reset) {
        const bool forward = b.direction == MARQUEE_LTR;
        t->x = forward ? t->start : t->end;
        // One step back, so that the first step lands on the start.
        if (alternate) t->x += forward ? -b.amount : b.amount;
      }
    } else {
      t->start = start + b.top_inset;
      t->end = end + b.top_inset;
      t->x = b.left_inset;
      if (reset) {
        const bool forward = b.direction == MARQUEE_DOWN;
        t->y = forward ? t->start : t->end;
        if (alternate) t->y += forward ? -b.amount : b.amount;
      }
    }
  }
  if (run && !Page_IsTimerArmed(p, timer)) Page_StartTimer(p, timer, b.delay);
}

void Page_RestartMarquees(PageObject* p, int32_t mode, const Rect* rect) {
  const RenderTree* t = p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
  for (CellRef l = First(p, Root(p, kMarqueeRoot)); l != 0; l = Next(p, l)) {
    if (Page_MarqueeLink(p, l)->flags & MARQUEE_REMOVED) continue;
    if (!Page_CollectMarqueeContent(p, l)) return;  // out of memory: the walk stops
    if (rect != nullptr) {
      Rect area;
      if (!Page_GetMarqueeRect(p, l, &area) || !Rect_Intersect(&area, rect, nullptr)) continue;
    }
    Page_SetupMarquee(p, l, mode);
    // Marquees nested in this one's content start with it.
    for (CellRef c = First(p, l); c != 0 && t != nullptr; c = Next(p, c)) {
      const CellRef record = *static_cast<CellRef*>(Coll_TreePayload(Store(p), c));
      const CellRef element = Page_ElementAt(p, record)->box;
      if (element == 0 || CellRef(Page_MarqueeLink(p, l)->element) == element) continue;
      const int32_t layout_class = Box_GetI32(t, element, ELEM_CLASS) & 0xFF;
      if (layout_class != MARQUEE_CLASS_A && layout_class != MARQUEE_CLASS_B) continue;
      const CellRef nested = Page_FindMarqueeLink(p, intptr_t(element));
      if (nested != 0 && nested != l) Page_SetupMarquee(p, nested, mode);
    }
  }
}

int32_t Page_MarqueeStep(PageObject* p, CellRef timer) {
  const CellRef link = LinkOfTimer(p, timer);
  if (link == 0 || (p->flags & PAGE_MARQUEES_HELD)) return PAGE_TIMER_IDLE;
  if (Page_MarqueeTimer(p, link)->loops == 0) return PAGE_TIMER_IDLE;
  MarqueeBoxes b;
  if (!ReadBoxes(p, Page_MarqueeLink(p, link)->element, &b)) return PAGE_TIMER_IDLE;
  if (b.layout_class != MARQUEE_CLASS_A && b.layout_class != MARQUEE_CLASS_B)
    return PAGE_TIMER_IDLE;
  MarqueeTimer* t = Page_MarqueeTimer(p, link);
  if (DrawingSuspended(p)) {
    // Back to the start of the range; no re-arm until drawing resumes.
    if (Vertical(t->direction)) {
      Page_MoveMarqueeContent(p, link, t->x, t->start);
    } else {
      Page_MoveMarqueeContent(p, link, t->start, t->y);
    }
    return PAGE_TIMER_IDLE;
  }
  const bool visible = b.clip_visible != 0;
  if (!visible && p->services != nullptr && (p->services->flags & kServicesStillHidden))
    return PAGE_TIMER_IDLE;
  const int32_t old_x = t->x, old_y = t->y;
  int32_t x = t->x, y = t->y;
  bool at_end;
  switch (t->direction) {
    case MARQUEE_LTR:
      at_end = x >= t->end;
      x = std::min(x + b.amount, t->end);
      break;
    case MARQUEE_UP:
      at_end = y <= t->start;
      y = std::max(y - b.amount, t->start);
      break;
    case MARQUEE_DOWN:
      at_end = y >= t->end;
      y = std::min(y + b.amount, t->end);
      break;
    default:
      at_end = x <= t->start;
      x = std::max(x - b.amount, t->start);
      break;
  }
  if (at_end) {
    if (t->loops > 0) --t->loops;
    if (t->loops == 0) {
      if (b.rest & 1) {
        x = b.left_inset;
        y = b.top_inset;
      } else if (t->direction == MARQUEE_DOWN) {
        y = t->end;
      } else if (t->direction == MARQUEE_UP) {
        y = t->start;
      } else if (t->direction == MARQUEE_LTR) {
        x = t->end;
      } else {
        x = t->start;
      }
    } else {
      if (b.behaviour == MARQUEE_ALTERNATE) {
        switch (t->direction) {
          case MARQUEE_LTR: t->direction = MARQUEE_RTL; break;
          case MARQUEE_RTL: t->direction = MARQUEE_LTR; break;
          case MARQUEE_UP: t->direction = MARQUEE_DOWN; break;
          case MARQUEE_DOWN: t->direction = MARQUEE_UP; break;
          default: break;
        }
      }
      switch (t->direction) {
        case MARQUEE_LTR: x = t->start; break;
        case MARQUEE_DOWN: y = t->start; break;
        case MARQUEE_UP: y = t->end; break;
        default: x = t->end; break;
      }
    }
  }
  const int32_t loops = t->loops;
  Page_MoveMarqueeContent(p, link, x, y);
  // Repaint the old and new content places, clipped to the marquee.
  Rect moved = b.content_rect;
  Rect_Offset(&moved, x - old_x, y - old_y);
  Rect area;
  Rect_UnionAll(&b.content_rect, &moved, &area);
  int32_t grow = Page_MarqueeTimer(p, link)->grow;
  if (grow != 0) {
    Rect_Inset(&area, -grow, -grow);
  } else {
    Rect_Intersect(&area, &b.clip_rect, &area);
  }
  Rect view;
  int32_t sx, sy;
  ViewArea(p, &view, &sx, &sy);
  Rect_Offset(&area, -sx, -sy);
  if (visible && !Rect_IsEmpty(&area)) {
    Invalidate(p, &area);
    Flush(p);
  }
  if (loops != 0) {
    Rect clip = b.clip_rect;
    Rect_Offset(&clip, -sx, -sy);
    if (Setting(p, ENG_SET_PAGE_WORD_143) == 0 || Rect_Intersect(&clip, &view, nullptr))
      Page_StartTimer(p, timer, b.delay);
  }
  return PAGE_TIMER_IDLE;
}
