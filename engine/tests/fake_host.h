// A test host for the engine core: a ten-slot one-shot timer provider,
// recording frame services for one view with a small frame tree, and a
// loader that knows the "http:" scheme only. Everything is recorded in
// order as short text lines, so a test compares what happened with a list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings.h"
#include "engine/event_target.h"
#include "engine/frame_services.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "net/loader_services.h"
#include "net/url.h"

// Ten one-shot slots with ids 100-109; a fired timer frees its slot.
struct TenSlotTimers {
  // A slot is free exactly when its callback is null, so a timer must be scheduled with a callback
  // that is not null.
  struct Slot {
    TimerCallback callback = nullptr;
    void* argument = nullptr;
    int32_t delay = 0;
  };
  // The provider carries `this` as its context, so the object must not be copied or moved while an
  // engine uses it.
  TimerProvider provider{Schedule, Cancel, this};
  Slot slots[10];
  int32_t refuse = 0;  // nonzero: schedule answers 0
  // A history of every delay accepted, in order. Firing or cancelling a timer does not remove its
  // entry.
  std::vector<int32_t> armed_delays;

  // Takes the lowest free slot and returns 100 plus its index, so the first timer gets 100. The
  // answer is 0 when `refuse` is set or all ten slots are taken, and nothing is recorded then.
  static uint32_t Schedule(TimerProvider* p, int32_t ms, TimerCallback callback, void* argument) {
    auto* self = static_cast<TenSlotTimers*>(p->context);
    if (self->refuse) return 0;
    for (int32_t i = 0; i < 10; ++i) {
      if (self->slots[i].callback != nullptr) continue;
      self->slots[i] = {callback, argument, ms};
      self->armed_delays.push_back(ms);
      return uint32_t(100 + i);
    }
    return 0;
  }
  // Ids outside 100 to 109 are ignored. Ids are reused: once timer 103 has fired, the next timer
  // put in slot 3 is 103 again, and a late cancel of the old id would remove it.
  static void Cancel(TimerProvider* p, uint32_t id) {
    auto* self = static_cast<TenSlotTimers*>(p->context);
    if (id >= 100 && id < 110) self->slots[id - 100] = Slot{};
  }
  int32_t Armed() const {
    int32_t n = 0;
    for (const Slot& s : slots) n += s.callback != nullptr;
    return n;
  }
  // Fires the first armed timer; false when none is armed.
  bool FireOne() {
    // "First" means the lowest slot, not the shortest delay or the earliest timer armed.
    for (Slot& s : slots) {
      if (s.callback == nullptr) continue;
      // The slot is copied and freed before the call, so a callback that arms a new timer finds
      // room, even when all ten slots were taken.
      Slot fired = s;
      s = Slot{};
      fired.callback(fired.argument);
      return true;
    }
    return false;
  }
  // Fires until nothing is armed or only a delayed timer is (at most n).
  int32_t FireZeroDelays(int32_t n = 50) {
    int32_t fired = 0;
    while (fired < n) {
      bool any = false;
      // The search starts over from slot 0 after each firing, so a callback that arms itself again
      // in a low slot runs before timers in higher ones. The cap `n` ends the loop when callbacks
      // keep doing so.
      for (Slot& s : slots) {
        if (s.callback == nullptr || s.delay != 0) continue;
        Slot f = s;
        s = Slot{};
        f.callback(f.argument);
        any = true;
        ++fired;
        break;
      }
      if (!any) break;
    }
    return fired;
  }
};

// A frame: its first word points to a record whose first word is the engine.
struct FakeFrame {
  // Must stay the first field: the engine is reached from a frame through its first word, by way
  // of `owner` to the engine pointer in FakeFrames.
  EngineInstance** owner;
  uint32_t flags = 0;
  FakeFrame* parent = nullptr;
  FakeFrame* next = nullptr;  // depth-first order inside the view
  intptr_t host_id = 0;
};

struct FakeView {
  uint32_t flags = 0;
  int32_t pending = 0;
  intptr_t host_word = 0;
  FakeFrame* top = nullptr;
  StrAtom url = nullptr;  // the top frame's document load URL, or null
  intptr_t load_kind = 0;
};

// Two frames, top and its child, in a single view. The engine sees them through opaque EngineView
// and FrameRecord pointers, which the service functions cast back. The plain fields below are the
// answers a test may set before it drives the engine.
struct FakeFrames {
  EngineInstance* engine = nullptr;
  FrameServices table{};
  FakeView view;
  // Both frames point at this object's `engine` member, and the table holds `this`, so a
  // FakeFrames has to stay at one address for its whole life.
  FakeFrame top{&engine}, child{&engine};
  std::vector<std::string> log;
  int32_t tick_next = ENG_IDLE;  // what every frame tick answers as next
  int32_t tick_state = 0;
  int32_t image_loads_next = ENG_IDLE;  // what service_loads answers
  int32_t step_answer = 1;
  // Copied into start_load's `taken` output, apart from start_result, which is the function's
  // return value.
  int start_takes_over = 0;
  int32_t start_result = 0;
  int request_close_takes = 0;
  int32_t content_answer = 0;
  int about_blank_ok = 1;
  int keeps_page = 0;  // the top page has something built to keep

  explicit FakeFrames(EngineInstance* e) : engine(e) {
    top.next = &child;
    child.parent = &top;
    top.host_id = 11;
    child.host_id = 12;
    view.top = &top;
    view.host_word = 0x5000;
    FrameServices t = {};
    t.context = this;
    // The one view sits in the base ring. Other rings answer null, and next_view ends the walk
    // after it.
    t.first_view = [](void* c, int32_t ring) -> EngineView* {
      return ring == ENG_RING_BASE ? reinterpret_cast<EngineView*>(&Self(c)->view) : nullptr;
    };
    t.next_view = [](void*, EngineView*) -> EngineView* { return nullptr; };
    t.top_frame = [](void*, EngineView* v) { return F(V(v)->top); };
    t.view_of = [](void* c, FrameRecord*) { return reinterpret_cast<EngineView*>(&Self(c)->view); };
    t.parent_frame = [](void*, FrameRecord* f) { return F(Fr(f)->parent); };
    t.next_frame = [](void*, FrameRecord*, FrameRecord* f) { return F(Fr(f)->next); };
    // Flags are handed out by address, so what the engine sets lands directly in the fake view or
    // frame, where a test can read it.
    t.view_flags = [](void*, EngineView* v) { return &V(v)->flags; };
    t.frame_flags = [](void*, FrameRecord* f) { return &Fr(f)->flags; };
    t.view_host_word = [](void*, EngineView* v) { return V(v)->host_word; };
    t.frame_host_id = [](void*, FrameRecord* f) { return Fr(f)->host_id; };
    t.pending_loads = [](void*, EngineView* v) { return V(v)->pending; };
    // `d` is a signed change, so a start and its matching end cancel out in `pending`, while the
    // log keeps both lines.
    t.change_pending_loads = [](void* c, EngineView* v, int32_t d, FrameRecord*, intptr_t,
                                int32_t kind) {
      V(v)->pending += d;
      Self(c)->Log("pending " + std::to_string(d) + " kind " + std::to_string(kind));
    };
    // Besides logging, this posts a real load message to the engine, so a test can check the queue
    // as well as the log.
    t.load_request = [](void* c, FrameRecord* f, LoadRequest* r) {
      Self(c)->Log("load request " + Name(c, f));
      return Eng_PostLoadUrl(Self(c)->engine, f, nullptr, r, 0, 7, nullptr);
    };
    t.start_load = [](void* c, FrameRecord* f, LoadRequest* r, const ActionOrigin*, intptr_t key,
                      intptr_t, int* taken) {
      // Word 0 of the request is read as its URL atom, the layout that FakeLoader writes.
      Self(c)->Log("start load " + Name(c, f) + " url " +
                   Str_AtomText(reinterpret_cast<StrAtom>(r->words[0])) + " key " +
                   std::to_string(key));
      *taken = Self(c)->start_takes_over;
      return Self(c)->start_result;
    };
    t.child_load_done = [](void* c, FrameRecord*, FrameRecord* child) {
      Self(c)->Log("child load done " + Name(c, child));
    };
    t.request_close = [](void* c, FrameRecord*, EngineView*, intptr_t value) {
      Self(c)->Log("request close " + std::to_string(value));
      return Self(c)->request_close_takes;
    };
    t.apply_view_option = [](void* c, FrameRecord*, const intptr_t o[4]) {
      Self(c)->Log("view option " + std::to_string(o[0]) + " " + std::to_string(o[1]));
    };
    t.top_load_url = [](void*, EngineView* v, intptr_t* kind) {
      *kind = V(v)->load_kind;
      return V(v)->url;
    };
    t.reset_navigation = [](void* c, EngineView*) { Self(c)->Log("reset navigation"); };
    t.load_about_blank = [](void* c, FrameRecord* f, StrAtom url, intptr_t kind) {
      Self(c)->Log("about blank " + Name(c, f) + " " + Str_AtomText(url) + " kind " +
                   std::to_string(kind));
      return Self(c)->about_blank_ok;
    };
    t.keep_page = [](void* c, EngineView*) {
      Self(c)->Log(Self(c)->keeps_page ? "stop and keep top" : "nothing to keep");
      return Self(c)->keeps_page;
    };
    t.view_step = [](void* c, EngineView*) { return Self(c)->step_answer; };
    // Ticks are answered but not logged, so they leave no lines among the recorded calls.
    t.tick = [](void* c, FrameRecord*, int32_t* next) {
      *next = Self(c)->tick_next;
      return Self(c)->tick_state;
    };
    t.run_content_handler = [](void* c, FrameRecord* f) {
      Self(c)->Log("content " + Name(c, f));
      return Self(c)->content_answer;
    };
    t.end_load = [](void* c, FrameRecord* f, int32_t state) {
      Self(c)->Log("end load " + Name(c, f) + " " + std::to_string(state));
    };
    t.service_loads = [](void* c, FrameRecord* f, int32_t mode) {
      // The " modal" suffix reflects the frame's flag at the moment of the call, which lets a test
      // see whether the bit was set during the pass.
      Self(c)->Log("loads " + Name(c, f) + " mode " + std::to_string(mode) +
                   ((Fr(f)->flags & ENG_FRAME_MODAL_PASS) ? " modal" : ""));
      return Self(c)->image_loads_next;
    };
    t.repaint_lock = [](void* c, FrameRecord* f, int32_t d) {
      Self(c)->Log("lock " + Name(c, f) + " " + std::to_string(d));
    };
    t.flush_repaint = [](void* c, FrameRecord* f) { Self(c)->Log("flush " + Name(c, f)); };
    t.handle_view_event = [](void* c, EngineView*, InputEvent* e) {
      Self(c)->Log("view event " + Event(e));
      return intptr_t{1};
    };
    t.handle_frame_event = [](void* c, FrameRecord* f, InputEvent* e) {
      Self(c)->Log("frame event " + Name(c, f) + " " + Event(e));
      return intptr_t{1};
    };
    t.paint_viewport = [](void* c, FrameRecord* f, void*, const Rect* r) {
      Self(c)->Log("paint " + Name(c, f) + " " + std::to_string(r->x) + "," + std::to_string(r->y) +
                   " " + std::to_string(r->width) + "x" + std::to_string(r->height));
    };
    t.hit_test = [](void* c, FrameRecord* f, void* node, int32_t x, int32_t y, intptr_t out[9]) {
      Self(c)->Log("hit " + Name(c, f) + (node ? " node" : " point") + " " + std::to_string(x) +
                   "," + std::to_string(y));
      // Just the first of the nine output words is written; the others keep whatever the caller
      // put there.
      out[0] = 1;
    };
    table = t;
  }

  // These casts are valid only for pointers that came from this object's own view and frames, as
  // nothing checks them.
  static FakeFrames* Self(void* c) { return static_cast<FakeFrames*>(c); }
  static FakeView* V(EngineView* v) { return reinterpret_cast<FakeView*>(v); }
  static FakeFrame* Fr(FrameRecord* f) { return reinterpret_cast<FakeFrame*>(f); }
  static FrameRecord* F(FakeFrame* f) { return reinterpret_cast<FrameRecord*>(f); }
  static std::string Name(void* c, FrameRecord* f) {
    return Fr(f) == &Self(c)->top ? "top" : Fr(f) == &Self(c)->child ? "child" : "?";
  }
  // With the # flag a nonzero hexadecimal field gets its 0x prefix, but zero prints as a bare 0.
  // Expected lines therefore read "key 0x10000" but "key 0". The casts to long make the arguments
  // fit the format whatever the field widths are.
  static std::string Event(const InputEvent* e) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "type %#lx key %#lx char %#lx mods %#lx at %ld,%ld button %ld item %ld",
                  long(e->type), long(e->key), long(e->character), long(e->modifiers), long(e->x),
                  long(e->y), long(e->button), long(e->item_index));
    return text;
  }
  void Log(const std::string& line) { log.push_back(line); }
  EngineView* View() { return reinterpret_cast<EngineView*>(&view); }
  FrameRecord* Top() { return F(&top); }
  FrameRecord* Child() { return F(&child); }
};

// A loader that takes "http:" URLs and refuses every other scheme. Word 0
// of a request holds its URL atom (one reference).
struct FakeLoader {
  LoaderServices table{};
  std::vector<std::string> log;
  int32_t service_next = ENG_IDLE;
  int32_t waiting = 0;

  FakeLoader() {
    LoaderServices t = {};
    t.context = this;
    t.init_request = [](void*, LoadRequest* r, intptr_t, int32_t, StrAtom, StrAtom url, int32_t,
                        intptr_t) -> int32_t {
      // A refused URL returns before word 0 is written, so no reference is taken for it.
      if (!Url_IsHttp(url)) return -8;
      // The request owns this reference until FreeRequest gives it back.
      r->words[0] = reinterpret_cast<intptr_t>(Str_AtomAddRef(url));
      return 0;
    };
    t.free_request = FreeRequest;
    t.service = [](void* c, int32_t* waiting) {
      *waiting = static_cast<FakeLoader*>(c)->waiting;
      return static_cast<FakeLoader*>(c)->service_next;
    };
    table = t;
  }
  // Word 0 is zeroed after the release, so freeing the same request twice drops the reference
  // once.
  static void FreeRequest(LoadRequest* r) {
    if (r->words[0] != 0) Str_AtomRelease(reinterpret_cast<StrAtom>(r->words[0]));
    r->words[0] = 0;
  }
};

// An engine with the recording frame services installed; fixtures add
// what their tests need in their own SetUp after this one's.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    // The frames need the address of the engine, and the engine then points at their table, so
    // they are built once the instance is ready.
    frames_ = new FakeFrames(&engine_);
    engine_.frames = &frames_->table;
  }
  void TearDown() override {
    // The instance ends while the fake frames still exist, because it holds a pointer into their
    // table and may call it on the way out. The library is closed last, mirroring SetUp.
    Eng_TermInstance(&engine_);
    delete frames_;
    Eng_TermLibrary();
  }
  EngineInstance engine_;
  FakeFrames* frames_ = nullptr;
};
