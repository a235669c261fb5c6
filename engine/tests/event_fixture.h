// A page on a real engine view with a hand-made render tree of named
// elements, a fake layout hit test (rectangles of view points to elements),
// fake forms and a recording module listener: every event a listener hears
// is logged as "type element" (with "!" for capture), so a test compares
// what the page heard with a list.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/event_target.h"
#include "engine/hit_test.h"
#include "engine/input_translation.h"
#include "engine/message.h"
#include "engine/messages.list.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/posters.h"
#include "net/load_requests.h"
#include "engine/settings.h"
#include "engine/tests/viewport_fixture.h"
#include "markup/render/render_tree.h"

namespace events {

// What a recording listener does besides logging.
enum : uint32_t {
  ACT_STOP = 1,     // stop propagation
  ACT_PREVENT = 2,  // prevent the default
  ACT_AGAIN = 4,    // ask to run again while `again` is positive
};

// `again` is a budget: Record lowers it by one each time it asks for another run, so a listener
// made with ACT_AGAIN and 2 asks twice and then stops asking. Without ACT_AGAIN the count is not
// read.
struct Listener {
  std::string element;
  uint32_t actions = 0;
  int again = 0;
};

// Apart from `changed` and `options`, which answer hooks of their own, the fields are what
// read_control copies out. The hooks match `element` and `form` by plain equality, so of two
// controls with the same element the one added first is found.
struct FakeControl {
  int32_t kind = 0;
  uint32_t flags = 0;
  CellRef element = 0;
  intptr_t form = 0;
  CellRef form_element = 0;
  void* native = nullptr;
  bool changed = false;
  std::vector<CellRef> options;
};

inline FakeControl MakeControl(int32_t kind, uint32_t flags, CellRef element, intptr_t form = 0,
                               CellRef form_element = 0) {
  FakeControl c;
  c.kind = kind;
  c.flags = flags;
  c.element = element;
  c.form = form;
  c.form_element = form_element;
  return c;
}

struct EventWorld {
  std::vector<std::string> log;
  // The page is part of the key because a record handle is resolved within a page, as in
  // Page_NodeRecordAt(page, handle).
  std::map<std::pair<PageObject*, CellRef>, Listener> listeners;  // node record -> listener
  struct Zone {
    Rect rect;
    CellRef element;
    int32_t kind;
  };
  std::vector<Zone> zones;              // first match wins
  std::vector<FakeControl> controls;    // control word = index + 1
  std::vector<std::string> form_calls;  // what the fake forms were asked
  std::vector<std::string> points;      // pointer events: "local x,y view x,y|-"
};
// Record, BoxAt and the form hooks are plain functions with no pointer to the fixture, so they
// reach the running test's world through this global. They use it without a null test, so it must
// be set for as long as a hook may be called.
inline EventWorld* g_world = nullptr;

// The callback behind the records Listen makes. It has no return value, so it answers the page by
// setting flag bits on the record after logging the event.
inline void Record(PageObject* page, CellRef handle, PageNodeRecord* record, PageEvent* event) {
  // A record that Listen did not register is ignored: no log line and no answer bits.
  auto it = g_world->listeners.find({page, handle});
  if (it == g_world->listeners.end()) return;
  Listener& l = it->second;
  const char* name = kEventTypeNames[Page_EventTypeId(event)];
  g_world->log.push_back(std::string(name) + " " + l.element +
                         ((record->record_flags & PNR_CAPTURE) ? "!" : ""));
  // Only these four types add to `points`, so its entries do not line up one to one with `log`
  // when other events are heard too.
  if (Page_EventTypeId(event) == PEV_MOUSEDOWN || Page_EventTypeId(event) == PEV_MOUSEUP ||
      Page_EventTypeId(event) == PEV_CLICK || Page_EventTypeId(event) == PEV_MOUSEMOVE) {
    const intptr_t* d = event->detail;
    g_world->points.push_back(std::to_string(d[PEV_D_X]) + "," + std::to_string(d[PEV_D_Y]) + " " +
                              ((event->flags & PEV_VIEW_POINT)
                                   ? std::to_string(d[PEV_D_VIEW_X]) + "," +
                                         std::to_string(d[PEV_D_VIEW_Y])
                                   : std::string("-")));
  }
  // The bits are ORed in, so flags already on the record, PNR_CAPTURE among them, survive. A spent
  // `again` count simply leaves PNR_LISTEN_AGAIN out.
  uint16_t bits = 0;
  if (l.actions & ACT_STOP) bits |= PNR_LISTEN_STOP;
  if (l.actions & ACT_PREVENT) bits |= PNR_LISTEN_PREVENT;
  if ((l.actions & ACT_AGAIN) && l.again > 0) {
    --l.again;
    bits |= PNR_LISTEN_AGAIN;
  }
  Page_NodeRecordAt(page, handle)->record_flags |= bits;
}

// Zones are half-open: one at 10,10 sized 20x20 takes 29,29 as local 19,19 but misses 30,30. The
// list is searched in the order it was filled, so a small zone lying over a larger one must be
// added first. On a miss `out` is left as it was.
inline int BoxAt(FrameRecord*, int32_t x, int32_t y, PageHitBox* out) {
  for (const EventWorld::Zone& z : g_world->zones) {
    const Rect& r = z.rect;
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) continue;
    *out = PageHitBox{};
    out->element = z.element;
    out->content_kind = z.kind;
    out->local_x = x - r.x;
    out->local_y = y - r.y;
    return 1;
  }
  return 0;
}

// Turns a one-based control word into its entry: word 1 is controls[0], while 0, a negative word
// or one past the end gives null. The pointer goes stale once AddControl grows the vector, so look
// it up again instead of keeping it.
inline FakeControl* Control(intptr_t word) {
  if (word <= 0 || size_t(word) > g_world->controls.size()) return nullptr;
  return &g_world->controls[size_t(word - 1)];
}

// The lambdas capture nothing so that they convert to the hook table's function pointers. Hooks
// not assigned here stay null.
inline PageFormHooks FakeForms() {
  PageFormHooks h = {};
  h.control_of_element = [](RenderTree*, CellRef element) -> intptr_t {
    for (size_t i = 0; i < g_world->controls.size(); ++i)
      if (g_world->controls[i].element == element) return intptr_t(i + 1);
    return 0;
  };
  h.read_control = [](RenderTree*, intptr_t word, FormControlInfo* out) {
    const FakeControl* c = Control(word);
    if (c == nullptr) return 0;
    out->kind = c->kind;
    out->flags = c->flags;
    out->element = c->element;
    out->native = c->native;
    out->form = c->form;
    out->form_element = c->form_element;
    return 1;
  };
  h.first_control = [](RenderTree*, intptr_t form) -> intptr_t {
    for (size_t i = 0; i < g_world->controls.size(); ++i)
      if (g_world->controls[i].form == form) return intptr_t(i + 1);
    return 0;
  };
  h.next_control = [](RenderTree*, intptr_t form, intptr_t after) -> intptr_t {
    // `after` is a one-based word, which makes it the zero-based index of the entry that follows:
    // after word 2 the search starts at index 2, the third control.
    for (size_t i = size_t(after); i < g_world->controls.size(); ++i)
      if (g_world->controls[i].form == form) return intptr_t(i + 1);
    return 0;
  };
  h.option_element = [](RenderTree*, intptr_t word, int32_t index, intptr_t selector) -> CellRef {
    const FakeControl* c = Control(word);
    if (c == nullptr) return 0;
    // A non-negative index is used directly; otherwise the selector counts options from one. Index
    // -1 with selector 3 picks options[2], and selector 0 yields -1, which the range test below
    // turns into no element.
    const int32_t i = index >= 0 ? index : int32_t(selector) - 1;
    return i >= 0 && size_t(i) < c->options.size() ? c->options[size_t(i)] : 0;
  };
  h.has_value_changed = [](RenderTree*, intptr_t word) {
    const FakeControl* c = Control(word);
    return c != nullptr && c->changed ? 1 : 0;
  };
  h.check_radio = [](RenderTree*, intptr_t word) {
    g_world->form_calls.push_back("check " + std::to_string(word));
  };
  h.toggle_control = [](RenderTree*, intptr_t word) {
    g_world->form_calls.push_back("toggle " + std::to_string(word));
  };
  h.submit = [](RenderTree*, intptr_t form, const PageEvent*) {
    g_world->form_calls.push_back("submit form " + std::to_string(form));
  };
  h.submit_from_control = [](RenderTree*, intptr_t form, intptr_t control, int32_t x, int32_t y,
                             uint32_t flags, const PageEvent*) {
    // The point is logged only when `flags` is nonzero, so a submit without it reads "submit form
    // 5 by 2" and one with it adds " at 3,4".
    g_world->form_calls.push_back("submit form " + std::to_string(form) + " by " +
                                  std::to_string(control) +
                                  (flags ? " at " + std::to_string(x) + "," + std::to_string(y)
                                         : std::string()));
  };
  h.reset_form = [](RenderTree*, intptr_t form) {
    g_world->form_calls.push_back("reset form " + std::to_string(form));
  };
  return h;
}

class EventPageTest : public ViewportPageTest {
 protected:
  // The base SetUp must run first, because vp_ and frame_ are used right after it.
  void SetUp() override {
    ViewportPageTest::SetUp();
    g_world = &world_;
    tree_ = &vp_->tree;
    frame_->flags |= FRAME_DOCUMENT;
    tree_->rootBox = Box_NewKind3(tree_, 0, 0);
    ASSERT_NE(tree_->rootBox, 0u);
    PageHitHooks hit = {};
    hit.box_at_point = BoxAt;
    Page_InstallHitHooks(&hit);
    const PageFormHooks forms = FakeForms();
    Page_SetFormHooks(&forms);
  }
  // The hooks come out before the base tears the page down, but g_world is cleared after it, so a
  // listener that runs during that teardown can still log.
  void TearDown() override {
    frame_->document_load = 0;
    Page_InstallHitHooks(nullptr);
    Page_SetFormHooks(nullptr);
    Page_SetObjectRecordHooks(nullptr);
    ViewportPageTest::TearDown();
    g_world = nullptr;
  }

  // A named element under a parent (0: the tree's root) with its page record.
  CellRef Element(const std::string& name, CellRef parent = 0, uint32_t flags = 0) {
    const CellRef e = Box_NewKind1(tree_, 0, 0);
    EXPECT_NE(e, 0u);
    EXPECT_EQ(Coll_TreeInsertBefore(&tree_->store, parent != 0 ? parent : tree_->store.root, 0, e),
              1);
    // The node word comes from a counter raised before use, so the first element gets 1 and no two
    // elements of a test share a word.
    const CellRef r = Page_GetNodeRecord(tree_, e, intptr_t(++nodes_));
    EXPECT_NE(r, 0u);
    // The flags are assigned, not ORed, so the caller's value replaces whatever the new record
    // started with.
    Page_ElementAt(page_, r)->flags = flags;
    names_[e] = name;
    return e;
  }
  CellRef RecordOf(CellRef element) { return Page_ElementPageRecord(tree_, element); }
  // Gives the element a first box that shows (a block).
  void Show(CellRef element) {
    const CellRef block = Box_NewKind11(tree_, BLOCK_CODE_BLOCK);
    ASSERT_EQ(Coll_TreeInsertBefore(&tree_->store, element, 0, block), 1);
    Box_SetRef(tree_, element, ELEM_PRINCIPAL, block);
  }
  // A recording listener on the element for each type.
  void Listen(CellRef element, std::initializer_list<int32_t> types, uint32_t actions = 0,
              int again = 0, bool capture = false) {
    // Each type gets its own record and its own Listener, so `again` is counted per type: two
    // types with again 1 may each ask once. A failed ASSERT here leaves this helper, not the test
    // that called it.
    for (int32_t type : types) {
      const CellRef n = Page_NewCallbackRecord(page_, type, capture ? PNR_CAPTURE : 0,
                                               reinterpret_cast<intptr_t>(&Record), nullptr, 16);
      ASSERT_NE(n, 0u);
      ASSERT_EQ(Page_LinkRecord(page_, RecordOf(element), n), 1);
      // The name is copied now, so the element must have come from Element first; otherwise names_
      // supplies an empty one.
      world_.listeners[{page_, n}] = Listener{names_[element], actions, again};
    }
  }
  void Zone(CellRef element, Rect rect, int32_t kind = 0) {
    world_.zones.push_back({rect, element, kind});
  }
  intptr_t AddControl(FakeControl c) {
    // The size after the push is the new control's one-based word, the form that Control and the
    // hooks expect.
    world_.controls.push_back(c);
    return intptr_t(world_.controls.size());
  }

  // Input through the frame's entry.
  void Send(intptr_t type, int32_t x, int32_t y, int32_t button = 0, uint32_t modifiers = 0) {
    InputEvent in;
    // Eng_InitPenEvent takes the modifiers before the button, the reverse of this helper's own
    // parameters.
    Eng_InitPenEvent(&in, type, x, y, modifiers, button);
    Page_InputEntry(vp_, &in);
  }
  void Key(intptr_t type, uint32_t key, uint32_t character, void* control = nullptr) {
    InputEvent in;
    Eng_InitKeyEvent(&in, type, key, character, 0);
    // Set after the initialiser, which clears the whole record, the control included.
    in.control = control;
    Page_InputEntry(vp_, &in);
  }
  void Tap(int32_t x, int32_t y) {
    Send(INPUT_PEN_DOWN, x, y);
    Send(INPUT_PEN_UP, x, y);
  }
  // Runs page ticks until the queue is empty (at most `limit` ticks).
  int Drain(int limit = 20) {
    // The limit keeps a listener that queues a new event on each run from hanging the test. A
    // result equal to `limit` may therefore mean that events are still queued.
    int ticks = 0;
    while (Page_QueuedEventCount(page_) > 0 && ticks < limit) {
      Page_ServiceEvents(page_, PAGE_EVENT_BUDGET_MS);
      ++ticks;
    }
    return ticks;
  }
  std::vector<std::string> TakeEvents() {
    std::vector<std::string> out;
    // The swap empties the log, so the next call returns only newer lines. `points` and
    // `form_calls` keep their contents.
    out.swap(world_.log);
    return out;
  }
  // The URLs of the load messages posted so far.
  std::vector<std::string> Navigations() {
    std::vector<std::string> out;
    // Messages are peeked at and stay queued, so a second call lists the earlier URLs again.
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage* m = Eng_PeekMessage(&e_, i);
      if (m == nullptr || m->type != ENG_MSG_LOAD_URL) continue;
      // The request lies inside the message, ENG_LOAD_REQUEST words from its start, which is why
      // the offset is added to an intptr_t pointer.
      const auto* request = reinterpret_cast<const LoadRequest*>(
          reinterpret_cast<const intptr_t*>(m) + ENG_LOAD_REQUEST);
      const StrAtom url = Load_RequestUrl(request);
      // A request without a URL still adds an empty string, so the size of the result equals the
      // number of load messages.
      out.push_back(url != nullptr ? Str_AtomText(url) : "");
    }
    return out;
  }
  // Applied as the host applies it, so the value reaches its component.
  void SetSetting(int32_t index, int32_t value) {
    EngineSettings record;
    Eng_InitSettings(&record, 0);
    Eng_SetSettingInt(&record, index, value);
    Eng_ApplySettings(&e_, &record, 0);
    Eng_FreeSettings(&record);
  }

  EventWorld world_;
  RenderTree* tree_ = nullptr;
  std::map<CellRef, std::string> names_;
  int nodes_ = 0;
};

}  // namespace events
