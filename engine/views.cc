// Views: creation from the settings or an opener, the class rings, scales.
#include "engine/browsing_modes.h"
#include "engine/views.h"

#include <cstring>
#include <initializer_list>

#include "base/mem.h"
#include "base/random.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/hit_test.h"
#include "engine/history_frames.h"
#include "engine/settings.h"
#include "style/css_vocabulary.h"

namespace {

// Creates, links and destroys views, and publishes them to the rest of the engine through a table
// of service callbacks. Page_CreateView allocates a zeroed record, InitView fills its display
// block and root frame and links it into its class's circular ring, and then history and the
// class's init hook are set up. Eng_InitViews must run first, because it prepares the frame pool,
// both view classes and the service table. Destruction goes through Page_DestroyView, which
// unlinks the view; a null next pointer marks a view that is in no ring.
intptr_t Setting(const EngineInstance* e, int32_t index) {
  return e->applied[index];
}

// Inherit mask 1 bits: which values a view opened from another takes from
// its opener instead of the settings.
enum : uint32_t {
  INHERIT_TEXT_SCALE = 0x1,
  INHERIT_ZOOM = 0x2,
  INHERIT_A_BIT_2 = 0x4,
  INHERIT_A_BIT_3 = 0x8,
  INHERIT_B_BIT_0 = 0x10,
  INHERIT_B_BIT_1 = 0x20,
  INHERIT_B_BIT_2 = 0x40,
  INHERIT_B_STYLE = 0x80,
  INHERIT_B_SCRIPT = 0x100,
  INHERIT_B_BIT_11 = 0x200,
  INHERIT_A_BIT_4 = 0x400,
  INHERIT_WORD_132 = 0x800,
  INHERIT_WORD_119 = 0x1000,
  INHERIT_IMAGE_SCALE = 0x2000,
  INHERIT_DECODE_MARGIN = 0x4000,
  INHERIT_LAYOUT_MODE = 0x8000,
  INHERIT_MEDIA = 0x10000,
  INHERIT_A_BIT_9 = 0x20000,
  INHERIT_A_BIT_10 = 0x40000,
  // These bits belong to the second mask, ENG_SET_INHERIT_MASK_2. Their values overlap those of
  // the first mask, so they must be tested against m2, not m1.
  INHERIT2_A_BIT_7 = 0x1,
  INHERIT2_A_BIT_8 = 0x2,
};

// One bit of a word: the opener's when inherited, else as the condition says.
uint32_t Bit(uint32_t bit, bool inherit, uint32_t opener_word, bool condition) {
  if (inherit) return opener_word & bit;
  return condition ? bit : 0;
}

// Without an opener both masks are zero, so every value comes from the settings and the empty
// block behind o contributes nothing. Scales are filled before the flags because the scale flags
// are derived from them.
void FillDisplayBlock(EngineView* v, const EngineInstance* e, const EngineView* opener) {
  const uint32_t m1 = opener ? uint32_t(Setting(e, ENG_SET_INHERIT_MASK)) : 0;
  const uint32_t m2 = opener ? uint32_t(Setting(e, ENG_SET_INHERIT_MASK_2)) : 0;
  const ViewDisplayBlock none = {};
  const ViewDisplayBlock& o = opener ? opener->display : none;
  ViewDisplayBlock& d = v->display;
  auto on = [&](int32_t index) { return Setting(e, index) != 0; };

  d.text_scale = (m1 & INHERIT_TEXT_SCALE) ? o.text_scale : int32_t(Setting(e, ENG_SET_TEXT_SCALE));
  // The setting names do not line up with the fields: zoom_scale reads ENG_SET_IMAGE_SCALE, while
  // image_scale reads ENG_SET_THIRD_SCALE.
  d.zoom_scale = (m1 & INHERIT_ZOOM) ? o.zoom_scale : int32_t(Setting(e, ENG_SET_IMAGE_SCALE));
  d.image_scale =
      (m1 & INHERIT_IMAGE_SCALE) ? o.image_scale : int32_t(Setting(e, ENG_SET_THIRD_SCALE));
  d.media_mask = (m1 & INHERIT_MEDIA) ? o.media_mask : uint32_t(Setting(e, ENG_SET_VIEW_WORD_7));
  // Derived from the mask just chosen, inherited or not, so the two stay in step, as they do in
  // Page_SetViewMediaMask.
  d.media_features = Css_MediaGroupsOf(d.media_mask);
  d.word_132 = (m1 & INHERIT_WORD_132) ? o.word_132 : Setting(e, ENG_SET_VIEW_WORD_9);
  d.word_119 = (m1 & INHERIT_WORD_119) ? o.word_119 : Setting(e, ENG_SET_VIEW_WORD_12);
  d.decode_margin =
      (m1 & INHERIT_DECODE_MARGIN) ? o.decode_margin : int32_t(Setting(e, ENG_SET_VIEW_WORD_10));
  // No inherit bit covers this value; it comes from the settings even when there is an opener.
  d.load_margin = int32_t(Setting(e, ENG_SET_LOAD_AREA));

  uint32_t a = 0;
  // Scale and flag test the same inherit bit, so both come from the opener or both from the
  // settings. In the second case the flag is set only if the scale differs from VIEW_SCALE_ONE.
  a |= Bit(VIEW_A_TEXT_SCALE, m1 & INHERIT_TEXT_SCALE, o.flags_a, d.text_scale != VIEW_SCALE_ONE);
  a |= Bit(VIEW_A_ZOOM, m1 & INHERIT_ZOOM, o.flags_a, d.zoom_scale != VIEW_SCALE_ONE);
  a |= Bit(VIEW_A_FIT, m1 & INHERIT_A_BIT_2, o.flags_a, on(ENG_SET_VIEW_OPTION2_4));
  // Settings whose names end in _OFF work inverted here: a zero setting turns the view's flag on.
  a |= Bit(VIEW_A_BIT_3, m1 & INHERIT_A_BIT_3, o.flags_a, !on(ENG_SET_VIEW_OPTION2_8_OFF));
  a |= Bit(VIEW_A_PLUGINS_OFF, m1 & INHERIT_A_BIT_4, o.flags_a, !on(ENG_SET_VIEW_OPTION2_16_OFF));
  // This bit and the next ignore the opener, since inherit is fixed at false.
  a |= Bit(VIEW_A_BIT_5, false, 0, !on(ENG_SET_VIEW_OPTION2_32_OFF));
  a |= Bit(VIEW_A_BIT_6, false, 0, !on(ENG_SET_VIEW_OPTION2_64_OFF));
  a |= Bit(VIEW_A_NO_WORD_WRAP, m2 & INHERIT2_A_BIT_7, o.flags_a, !on(ENG_SET_VIEW_OPTION2_80_OFF));
  a |= Bit(VIEW_A_NO_KINSOKU, m2 & INHERIT2_A_BIT_8, o.flags_a, !on(ENG_SET_VIEW_OPTION2_100_OFF));
  a |= Bit(VIEW_A_BIT_9, m1 & INHERIT_A_BIT_9, o.flags_a, on(ENG_SET_COOKIES));
  a |= Bit(VIEW_A_BIT_10, m1 & INHERIT_A_BIT_10, o.flags_a, on(ENG_SET_SEND_REFERER));
  d.flags_a = a;

  uint32_t b = (m1 & INHERIT_B_STYLE) ? (o.flags_b & VIEW_B_STYLE_BITS)
                                      : uint32_t(Setting(e, ENG_SET_STYLE_INHIBIT_BITS));
  b |= (m1 & INHERIT_B_SCRIPT) ? (o.flags_b & VIEW_B_SCRIPT_BITS)
                               : uint32_t(Setting(e, ENG_SET_SCRIPT_BITS));
  // The setting words above are taken whole and may carry these four bits. Bit can only add a bit,
  // so they are cleared first and then decided solely by the lines below.
  b &= ~(VIEW_B_IMAGES_OFF | VIEW_B_BIT_1 | VIEW_B_NO_ANIMATION | VIEW_B_SET_FOCUS);
  b |= Bit(VIEW_B_IMAGES_OFF, m1 & INHERIT_B_BIT_0, o.flags_b, !on(ENG_SET_IMAGES));
  b |= Bit(VIEW_B_BIT_1, m1 & INHERIT_B_BIT_1, o.flags_b, !on(ENG_SET_VIEW_OPTION3_2_OFF));
  b |= Bit(VIEW_B_NO_ANIMATION, m1 & INHERIT_B_BIT_2, o.flags_b, !on(ENG_SET_ANIMATIONS));
  b |= Bit(VIEW_B_SET_FOCUS, m1 & INHERIT_B_BIT_11, o.flags_b, on(ENG_SET_VIEW_OPTION3_800));
  d.flags_b = b;
}

// Expects a zeroed record. Returns 0 with the keyed list already released, or 1 with the view
// linked; linking comes last, so a failed view never appears in the ring.
int InitView(EngineView* v, ViewClass* c, EngineInstance* e, void* host_context, void* host_window,
             CFrameViewWnd* target, EngineView* opener, int32_t kind) {
  v->keyed = Frm_NewKeyedList(e);
  if (v->keyed == 0) return 0;
  v->view_class = c;
  v->frame_limit = FRAME_VIEW_LIMIT;
  v->depth_limit = FRAME_DEPTH_LIMIT;
  v->frame_count = 0;
  v->engine = e;
  // A kind outside the range leaves both tables null, as the zeroed record had them, and
  // v->draw.table then becomes null too.
  if (kind >= 0 && kind < ENG_DISPLAY_KINDS) {
    v->ui = e->ui_tables[kind];
    v->plugins = e->plugin_tables[kind];
  }
  v->host_context = host_context;
  v->busy_loads = 0;
  v->pending_loads = 0;
  Page_ResetProgress(&v->progress);
  v->progress.percent = 100;  // idle
  v->page_byte_limit = c->page_byte_limit;
  v->state = Setting(e, ENG_SET_VIEW_FLAG_4) != 0 ? uint32_t{VIEW_STATE_FLAG_4} : 0u;
  v->display = ViewDisplayBlock{};
  FillDisplayBlock(v, e, opener);

  v->draw.table = const_cast<UiPlatformTable*>(v->ui);
  v->draw.host_window = host_window;
  FrameRecord* root = Frm_Create(c->frame_class, v, nullptr, target);
  // Page_CreateView only frees the record after a failure here and does not call Page_DestroyView,
  // so the keyed list has to be given back on this path.
  if (root == nullptr) {
    Frm_ReleaseKeyedList(e, v->keyed);
    v->keyed = 0;
    return 0;
  }
  root->host_window = host_window;
  root->draw.host_window = host_window;
  root->scroll.pair_a = root->scroll.pair_b = -1;
  root->scroll.pair_mode = 0;
  v->root = root;
  v->draw.top_frame = &root->draw;
  v->capture_frame = v->hover_frame = nullptr;
  v->focus_frame = root;
  v->selection_frame = v->active_frame = v->saved_active_frame = nullptr;
  // The layout mode lies outside the display block, so FillDisplayBlock does not cover it and its
  // inherit bit is tested here.
  v->layout_mode = (opener != nullptr && (Setting(e, ENG_SET_INHERIT_MASK) & INHERIT_LAYOUT_MODE))
                       ? opener->layout_mode
                       : e->default_layout_mode;
  // The first view points to itself. Later ones go in right after the head, which stays put:
  // adding C to A, B gives A, C, B and back to A.
  if (c->ring == nullptr) {
    c->ring = v;
    v->next = v;
  } else {
    v->next = c->ring->next;
    c->ring->next = v;
  }
  return 1;
}

// When the class has a ring, v must be in it: the walk starts at v and follows next until it comes
// round to v's predecessor.
void Unlink(EngineView* v) {
  ViewClass* c = v->view_class;
  if (c->ring == nullptr) return;
  if (v->next == v) {
    if (c->ring == v) c->ring = nullptr;
    v->next = nullptr;
    return;
  }
  EngineView* p = v;
  while (p->next != v) p = p->next;
  p->next = v->next;
  // If the head leaves, the next view takes over, so c->ring does not point at a removed view.
  if (c->ring == v) c->ring = v->next;
  v->next = nullptr;
}

// Sets a scale to n/d in units of VIEW_SCALE_ONE, so 3 and 2 give one and a half times that unit.
// A ratio of 1 clears the flag bit, any other accepted ratio sets it; a bit of 0 leaves the flags
// alone.
void SetScale(EngineView* v, int32_t* scale, uint32_t bit, int32_t n, int32_t d) {
  // Refuses a zero or opposite signs and keeps the old scale. The multiplication is unsigned so
  // that overflow wraps in a defined way; 65536 by 65536 wraps to 0 and is refused as well.
  const int64_t product = int64_t(int32_t(uint32_t(n) * uint32_t(d)));
  if (product <= 0) return;
  if (bit != 0 && n == d) {
    *scale = VIEW_SCALE_ONE;
    v->display.flags_a &= ~bit;
    return;
  }
  *scale = int32_t(int64_t(n) * VIEW_SCALE_ONE / d);
  v->display.flags_a |= bit;
}

// Frame services: the rings and trees as the pump and the posters walk them.
EngineViews* Views(void* c) {
  return static_cast<EngineViews*>(c);
}
// Returns the ring's head, or null for an empty ring or an unknown ring number.
EngineView* FirstView(void* c, int32_t ring) {
  if (ring == ENG_RING_BASE) return Views(c)->standard.ring;
  if (ring == ENG_RING_HOST) return Views(c)->host.ring;
  return nullptr;
}
// Turns the circular ring into a list with an end: once the next view would be the head again, the
// walk is over.
EngineView* NextView(void*, EngineView* v) {
  return v->next == v->view_class->ring ? nullptr : v->next;
}
FrameRecord* TopFrame(void*, EngineView* v) {
  return v->root;
}
EngineView* ViewOf(void*, FrameRecord* f) {
  return f->view;
}

// What the queue's filters ask of the frames: a frame's view (the view and
// frame-load rules), and giving back the cache-entry use of a frame a
// filter strips from a history navigation's frame list.
void* ViewOfFrame(const void* frame) {
  return static_cast<const FrameRecord*>(frame)->view;
}
void ReleaseCacheUse(EngineInstance* e, intptr_t cache_entry) {
  if (e != nullptr && e->http_ready && cache_entry != 0)
    Cache_AdjustEntryUse(&e->http_handler.cache, cache_entry, -1);
}
const MessageFrameHooks kQueueFrameHooks = {ViewOfFrame, ReleaseCacheUse};
FrameRecord* ParentFrame(void*, FrameRecord* f) {
  return f->parent;
}
// Walks the tree parents first: down to the first child, else to the next sibling, else up to the
// nearest ancestor that has one. The climb stops at top, so top's own siblings are not visited. f
// must not be null on entry.
FrameRecord* NextFrame(void*, FrameRecord* top, FrameRecord* f) {
  if (f->first_child != nullptr) return f->first_child;
  for (; f != nullptr && f != top; f = f->parent) {
    if (f->next_sibling != nullptr) return f->next_sibling;
  }
  return nullptr;
}
// Hands out the address of the state word, so callers can change the flags as well as read them.
uint32_t* ViewFlags(void*, EngineView* v) {
  return &v->state;
}
uint32_t* FrameFlags(void*, FrameRecord* f) {
  return &f->flags;
}
intptr_t ViewHostWord(void*, EngineView* v) {
  return reinterpret_cast<intptr_t>(v->host_context);
}
intptr_t FrameHostId(void*, FrameRecord* f) {
  return reinterpret_cast<intptr_t>(f->drawing_target);
}
int32_t PendingLoads(void*, EngineView* v) {
  return v->pending_loads;
}

// The host class: host-navigated views, whose host option word
// (host_options, read by start loads and the visit recorder) starts at 0,
// with a word of their own after the base record.
struct HostView {
  // Must stay the first member: the rings and services handle the record as an EngineView, and
  // HostInit casts that pointer back to HostView.
  EngineView base;
  intptr_t word;
};
int HostInit(EngineView* v) {
  v->state |= VIEW_STATE_HOST_NAVIGATED;
  v->host_options = 0;
  // Valid only because the host class's record_size is sizeof(HostView), which makes
  // Page_CreateView allocate room for this word.
  reinterpret_cast<HostView*>(v)->word = -1;
  return 1;
}
void HostDestroy(EngineView*) {}

}  // namespace

void Page_InitViewClass(ViewClass* c, FrameClass* frame_class, intptr_t history_class) {
  *c = ViewClass{};
  c->frame_class = frame_class;
  c->history_class = history_class;
  c->reserved[0] = c->reserved[1] = -1;
  c->page_byte_limit = -1;
  // A class with a longer record has to raise this after the call, since the call resets the whole
  // class.
  c->record_size = int32_t(sizeof(EngineView));
}

EngineView* Page_CreateView(ViewClass* c, EngineInstance* e, void* host_context, void* host_window,
                            CFrameViewWnd* target, EngineView* opener, int32_t kind) {
  FrameClass* fc = c->frame_class;
  // Counts the root frame about to be opened: with a limit of 10, a view is allowed at 9 open
  // frames and refused with a notice at 10.
  if (fc->open_frames + 1 > fc->frame_limit) {
    Eng_PostInputError(e, ENG_NOTICE_ENGINE, nullptr, ENG_NOTICE_CONTENT_ERROR_2, nullptr, 0);
    return nullptr;
  }
  auto* v = static_cast<EngineView*>(Mem_AllocZeroed(c->record_size));
  if (v == nullptr) return nullptr;
  if (InitView(v, c, e, host_context, host_window, target, opener, kind) == 0) {
    Mem_Free(v);
    return nullptr;
  }
  if (c->history_class != 0)
    Hist_Init(&v->history, reinterpret_cast<HistoryClass*>(c->history_class), e, v,
              Frm_HistoryOps());
  // By now the view has a root frame, is linked and may have a history, so a refusing hook needs
  // the full teardown. open_views has not been raised yet and so is not lowered.
  if (c->init_hook != nullptr && c->init_hook(v) == 0) {
    Page_DestroyView(v);
    Mem_Free(v);
    return nullptr;
  }
  ++e->open_views;
  return v;
}

// Tears down the contents but neither frees the record nor lowers open_views; the caller does both
// where needed. Queued messages for the view are cancelled here, before the record can be freed.
void Page_DestroyView(EngineView* v) {
  Hist_Term(&v->history);
  if (v->root != nullptr) Frm_ResetTree(v->root, FRAME_RESET_DESTROY);
  v->root = nullptr;
  Eng_CancelViewMessages(v->engine, v);
  if (v->view_class->destroy_hook != nullptr) v->view_class->destroy_hook(v);
  Unlink(v);
  Frm_ReleaseKeyedList(v->engine, v->keyed);
  v->keyed = 0;
}

void Page_DeleteView(EngineView* v) {
  if (v == nullptr) return;
  // Read before the teardown, because Unlink sets next to null. A linked view has a non-null next
  // even when alone, as it then points to itself.
  const bool counted = v->next != nullptr;
  EngineInstance* e = v->engine;
  Page_DestroyView(v);
  if (counted && e->open_views > 0) --e->open_views;
  Mem_Free(v);
}

void Page_SetViewTextScale(EngineView* v, int32_t n, int32_t d) {
  SetScale(v, &v->display.text_scale, VIEW_A_TEXT_SCALE, n, d);
}
void Page_SetViewZoomScale(EngineView* v, int32_t n, int32_t d) {
  SetScale(v, &v->display.zoom_scale, VIEW_A_ZOOM, n, d);
}
// Passes no flag bit, so the image scale changes without a mark in flags_a.
void Page_SetViewImageScale(EngineView* v, int32_t n, int32_t d) {
  SetScale(v, &v->display.image_scale, 0, n, d);
}

void Page_SetViewMediaMask(EngineView* v, uint32_t mask) {
  v->display.media_mask = mask;
  v->display.media_features = Css_MediaGroupsOf(mask);
}

// Clears the previous holder's selection if it is another frame, then also that of f, so the new
// holder starts without one. A null f just leaves the view with no selection frame.
void Page_SetSelectionFrame(EngineView* v, FrameRecord* f) {
  const FrameDocumentHooks* d = v->view_class->frame_class->documents;
  auto clear = [d](FrameRecord* holder) {
    if (holder != nullptr && d != nullptr && d->clear_selection != nullptr)
      d->clear_selection(d->context, holder);
  };
  if (v->selection_frame != nullptr && v->selection_frame != f) clear(v->selection_frame);
  v->selection_frame = f;
  clear(f);
}

// Returns 0 if the frame pool cannot be allocated, with the instance's service and queue hooks
// still untouched.
int Eng_InitViews(EngineInstance* e, EngineViews* views) {
  *views = EngineViews{};
  auto* pool =
      static_cast<FrameRecord*>(Mem_AllocZeroed(int32_t(sizeof(FrameRecord) * FRAME_POOL)));
  if (pool == nullptr) return 0;
  Frm_InitFrameClass(&views->frames, e, pool);
  views->frames.loader = &e->loader_context;
  views->frames.page_services = &e->pages;
  Hist_InitClass(&views->history, nullptr);
  const auto history = reinterpret_cast<intptr_t>(&views->history);
  // Both classes share one frame class, so views of either kind count against the same frame
  // limit.
  Page_InitViewClass(&views->standard, &views->frames, history);
  Page_InitViewClass(&views->host, &views->frames, history);
  // These overrides must follow Page_InitViewClass, which would reset them.
  views->host.record_size = int32_t(sizeof(HostView));
  views->host.init_hook = HostInit;
  views->host.destroy_hook = HostDestroy;
  Eng_InitVisitedSettings(&views->visited_settings);
  Eng_InitVisitedStore(&views->standard.visited, &views->visited_settings);
  Eng_InitVisitedStore(&views->host.visited, &views->visited_settings);
  FrameServices& s = views->services;
  s.context = views;
  s.first_view = FirstView;
  s.next_view = NextView;
  s.top_frame = TopFrame;
  s.view_of = ViewOf;
  s.parent_frame = ParentFrame;
  s.next_frame = NextFrame;
  s.view_flags = ViewFlags;
  s.frame_flags = FrameFlags;
  s.view_host_word = ViewHostWord;
  s.frame_host_id = FrameHostId;
  s.pending_loads = PendingLoads;
  Frm_FillNavigationServices(&s);
  Page_FillProgressServices(&s);
  Page_FillViewportServices(&s);
  Page_FillHitTestServices(&s);
  Page_FillInputServices(&s);
  Page_FillHistoryServices(&s);
  Frm_FillModeServices(&s);
  // Published only after the table is completely filled.
  e->frames = &views->services;
  e->queue.frame_hooks = &kQueueFrameHooks;
  return 1;
}

void Eng_TermViews(EngineInstance* e, EngineViews* views) {
  // Deleting the head moves the ring on to the next view until it is null. The class's visited
  // store is closed only after its views are gone.
  for (ViewClass* c : {&views->standard, &views->host}) {
    while (c->ring != nullptr) Page_DeleteView(c->ring);
    Eng_TermVisitedStore(&c->visited);
  }
  // Both pointers are cleared only if they are still the ones Eng_InitViews installed, so a
  // replacement set by other code survives.
  if (e->frames == &views->services) e->frames = nullptr;
  if (e->queue.frame_hooks == &kQueueFrameHooks) e->queue.frame_hooks = nullptr;
  Frm_HistoryReleaseHeld();
  // Freed only after the loop above has destroyed the views and their frame trees.
  Mem_Free(views->frames.pool);
  views->frames.pool = nullptr;
}

namespace {

// Refuses null arguments, except the opener, before anything is allocated. The host is woken even
// if creation then fails.
EngineView* CreateFor(EngineInstance* e, ViewClass* c, void* host_context, void* host_window,
                      CFrameViewWnd* target, EngineView* opener) {
  if (e == nullptr || host_context == nullptr || host_window == nullptr || target == nullptr) {
    return nullptr;
  }
  EngineView* v = Page_CreateView(c, e, host_context, host_window, target, opener, 0);
  Eng_WakeHost(e);
  return v;
}

}  // namespace

EngineView* Eng_CreateView(EngineInstance* e, void* host_context, void* host_window,
                           CFrameViewWnd* target) {
  // The class address is formed only when e is not null; CreateFor then turns a null instance into
  // a null result.
  return CreateFor(e, e != nullptr ? &e->views.standard : nullptr, host_context, host_window,
                   target, nullptr);
}

EngineView* Eng_CreateViewFromOpener(EngineInstance* e, void* host_context, void* host_window,
                                     CFrameViewWnd* target, EngineView* opener) {
  // A null opener is accepted and gives the same result as Eng_CreateView.
  return CreateFor(e, e != nullptr ? &e->views.standard : nullptr, host_context, host_window,
                   target, opener);
}

EngineView* Eng_CreateHostView(EngineInstance* e, void* host_context, void* host_window,
                               CFrameViewWnd* target) {
  return CreateFor(e, e != nullptr ? &e->views.host : nullptr, host_context, host_window, target,
                   nullptr);
}

void Eng_DestroyView(EngineInstance* e, EngineView* v) {
  // A view of another instance is not this one's to free.
  if (e == nullptr || v == nullptr || v->engine != e) return;
  // Every frame stops its loads and work before the tree goes away.
  if (v->root != nullptr) Frm_StopTree(v->root, FRAME_STOP_ALL);
  // Frees v and lowers the open-view count, so v must not be used afterwards; the wake-up below
  // needs only e.
  Page_DeleteView(v);
  Eng_WakeHost(e);
}
