// Event targets: filling, the kind x operation dispatch, the event
// initialisers, and the port's control and plug-in tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/event_target.h"
#include "engine/tests/fake_host.h"
#include "engine/view_interface.h"
#include "port/ui/control_internal.h"
#include "port/ui/plugin_window.h"

namespace {

using Lines = std::vector<std::string>;

// The table holds `this` as its context, so the object must stay where it was built; a copy would
// still log through the original. `log` has to be set before the first event is sent.
struct Plugins {
  PluginHostHooks table{};
  Lines* log = nullptr;
  Plugins() {
    table.context = this;
    // The plug-in pointer is read as an int and printed as the plug-in's name, so whatever a test
    // passes as a plug-in must point to a live int.
    table.send_event = [](void* c, FrameRecord*, void* plugin, InputEvent* e) -> intptr_t {
      std::string line =
          "plugin " + std::to_string(*static_cast<int*>(plugin)) + " " + FakeFrames::Event(e);
      // The rectangle is added for paint events alone, which keeps the lines for keys and pens in
      // the same form as those of frames and views.
      if (e->type == ENG_EVENT_PAINT)
        line += " rect " + std::to_string(e->rect[0]) + "," + std::to_string(e->rect[1]) + " " +
                std::to_string(e->rect[2]) + "x" + std::to_string(e->rect[3]);
      static_cast<Plugins*>(c)->log->push_back(line);
      return 1;
    };
  }
};

// The view lookup is a plain function pointer that cannot capture the fixture, so the engine it
// answers with is kept here.
EngineInstance* g_view_engine = nullptr;

// Views, frames and plug-ins all write to the one log in frames_, so a single list shows both who
// received an event and in what order.
class Targets : public EngineTest {
 protected:
  // The base SetUp creates frames_ and the engine instance, both of which the lines below use.
  void SetUp() override {
    EngineTest::SetUp();
    plugins_.log = &frames_->log;
    engine_.plugins = &plugins_.table;
    g_view_engine = &engine_;
    // A view target is built from a view alone, so the engine has to be found through this lookup.
    // It answers with the same engine for whatever view it is asked about.
    Eng_SetViewEngineLookup([](EngineView*) { return g_view_engine; });
  }
  void TearDown() override {
    Eng_SetViewEngineLookup(nullptr);
    EngineTest::TearDown();
  }
  Plugins plugins_;
  // Only the address of control_ matters, as the control's identity. The value of plugin_ does
  // count: it is the 9 in the expected "plugin 9" lines.
  int control_ = 0;
  int plugin_ = 9;
};

TEST_F(Targets, InitialisersFillOrLeaveTheRecord) {
  EventTarget t;
  // Filling the record with a nonzero pattern makes any write show up in the memcmp below, even a
  // write of zero. That is how the test proves that a refused call leaves the whole record alone.
  std::memset(&t, 0x5A, sizeof t);
  const EventTarget untouched = t;
  EXPECT_EQ(Eng_InitViewTarget(&t, nullptr), 0);
  EXPECT_EQ(Eng_InitObjectTarget(&t, nullptr), 0);
  EXPECT_EQ(Eng_InitControlTarget(&t, frames_->Top(), nullptr), 0);
  EXPECT_EQ(Eng_InitControlTarget(&t, nullptr, &control_), 0);
  EXPECT_EQ(Eng_InitPluginTarget(&t, frames_->Top(), nullptr), 0);
  EXPECT_EQ(std::memcmp(&t, &untouched, sizeof t), 0);

  // The child frame is used here to show that the target keeps the frame it was given, not the top
  // one.
  ASSERT_EQ(Eng_InitControlTarget(&t, frames_->Child(), &control_), 1);
  EXPECT_EQ(t.kind, ENG_TARGET_CONTROL);
  EXPECT_EQ(t.engine, &engine_);  // reached through the frame's first word
  EXPECT_EQ(t.object, frames_->Child());
  EXPECT_EQ(t.extra, &control_);
  EXPECT_EQ(t.sub_mode, ENG_TARGET_PLAIN);
  ASSERT_EQ(Eng_InitViewTarget(&t, frames_->View()), 1);
  EXPECT_EQ(t.kind, ENG_TARGET_VIEW);
  EXPECT_EQ(t.engine, &engine_);
}

// Eight operations are sent to five targets, and all forty results are compared, including those
// where nothing must arrive. A new operation needs an expected entry for each target, in the order
// in which the targets are set up.
TEST_F(Targets, EachKindDeliversWhatItHasAnEntryFor) {
  EventTarget targets[5];
  std::memset(targets, 0, sizeof targets);
  ASSERT_EQ(Eng_InitViewTarget(&targets[0], frames_->View()), 1);
  ASSERT_EQ(Eng_InitObjectTarget(&targets[1], frames_->Top()), 1);
  ASSERT_EQ(Eng_InitControlTarget(&targets[2], frames_->Top(), &control_), 1);
  ASSERT_EQ(Eng_InitControlTarget(&targets[3], frames_->Child(), &control_), 1);
  // The second control target differs from the first in two ways, its frame and its item mode, so
  // its lines say "child" and, for keys and pens, "item 4".
  Eng_TargetSetMode(&targets[3], 4);
  ASSERT_EQ(Eng_InitPluginTarget(&targets[4], frames_->Top(), &plugin_), 1);
  const char* names[5] = {"view", "frame", "control", "control item 4", "plug-in"};

  // `deliver` is a plain function pointer, so the lambdas in the table may not capture; each gets
  // its target as the argument.
  struct Op {
    const char* name;
    void (*deliver)(EventTarget*);
    const char* expected[5];  // per kind; null: nothing
  };
  // Read by column: the view hears only keys, the frame only pens, a control everything but paint,
  // and the plug-in everything but the value change. Moves carry button -1, since no button
  // changed. The drag passes modifiers 0x2 and arrives as 0x12, because the left button bit 0x10
  // is added. The value change reports item -1 even from the control in item mode 4.
  const Op ops[] = {
      {"char a",
       [](EventTarget* t) { Eng_TargetKeyDown(t, ENG_KEY_BASE, 'a', 0); },
       {"view event type 0x1 key 0x10000 char 0x61 mods 0 at 0,0 button 0 item -1", nullptr,
        "frame event top type 0x1 key 0x10000 char 0x61 mods 0 at 0,0 button 0 item -1",
        "frame event child type 0x1 key 0x10000 char 0x61 mods 0 at 0,0 button 0 item 4",
        "plugin 9 type 0x1 key 0x10000 char 0x61 mods 0 at 0,0 button 0 item -1"}},
      {"key up",
       [](EventTarget* t) { Eng_TargetKeyUp(t, ENG_KEY_BASE + 0x25, ENG_NO_CHARACTER, 1); },
       {"view event type 0x2 key 0x10025 char 0xffff mods 0x1 at 0,0 button 0 item -1", nullptr,
        "frame event top type 0x2 key 0x10025 char 0xffff mods 0x1 at 0,0 button 0 item -1",
        "frame event child type 0x2 key 0x10025 char 0xffff mods 0x1 at 0,0 button 0 item 4",
        "plugin 9 type 0x2 key 0x10025 char 0xffff mods 0x1 at 0,0 button 0 item -1"}},
      {"pen down",
       [](EventTarget* t) { Eng_TargetPenDown(t, 3, 4, 1, 0); },
       {nullptr, "frame event top type 0x3 key 0 char 0 mods 0 at 3,4 button 1 item -1",
        "frame event top type 0x3 key 0 char 0 mods 0 at 3,4 button 1 item -1",
        "frame event child type 0x3 key 0 char 0 mods 0 at 3,4 button 1 item 4",
        "plugin 9 type 0x3 key 0 char 0 mods 0 at 3,4 button 1 item -1"}},
      {"pen up",
       [](EventTarget* t) { Eng_TargetPenUp(t, 5, 6, 0, 0); },
       {nullptr, "frame event top type 0x4 key 0 char 0 mods 0 at 5,6 button 0 item -1",
        "frame event top type 0x4 key 0 char 0 mods 0 at 5,6 button 0 item -1",
        "frame event child type 0x4 key 0 char 0 mods 0 at 5,6 button 0 item 4",
        "plugin 9 type 0x4 key 0 char 0 mods 0 at 5,6 button 0 item -1"}},
      {"pen move",
       [](EventTarget* t) { Eng_TargetPenMove(t, 7, 8, 2); },
       {nullptr, "frame event top type 0x5 key 0 char 0 mods 0x2 at 7,8 button -1 item -1",
        "frame event top type 0x5 key 0 char 0 mods 0x2 at 7,8 button -1 item -1",
        "frame event child type 0x5 key 0 char 0 mods 0x2 at 7,8 button -1 item 4",
        "plugin 9 type 0x5 key 0 char 0 mods 0x2 at 7,8 button -1 item -1"}},
      {"drag adds the left button",
       [](EventTarget* t) { Eng_TargetPenDrag(t, 1, 2, 2); },
       {nullptr, "frame event top type 0x5 key 0 char 0 mods 0x12 at 1,2 button -1 item -1",
        "frame event top type 0x5 key 0 char 0 mods 0x12 at 1,2 button -1 item -1",
        "frame event child type 0x5 key 0 char 0 mods 0x12 at 1,2 button -1 item 4",
        "plugin 9 type 0x5 key 0 char 0 mods 0x12 at 1,2 button -1 item -1"}},
      {"value changed",
       [](EventTarget* t) { Eng_TargetValueChanged(t); },
       {nullptr, nullptr, "frame event top type 0x100e key 0 char 0 mods 0 at 0,0 button 0 item -1",
        "frame event child type 0x100e key 0 char 0 mods 0 at 0,0 button 0 item -1", nullptr}},
      {"paint",
       [](EventTarget* t) { Eng_TargetPaint(t, 1, 2, 3, 4, nullptr); },
       {nullptr, nullptr, nullptr, nullptr,
        "plugin 9 type 0x7 key 0 char 0 mods 0 at 0,0 button 0 item -1 rect 1,2 3x4"}},
  };
  // The same five targets serve every operation, so a delivery that altered its target would show
  // up in later rows. The log is cleared before each delivery so that a line can belong to one
  // pair only.
  for (const Op& op : ops) {
    for (int kind = 0; kind < 5; ++kind) {
      frames_->log.clear();
      op.deliver(&targets[kind]);
      const Lines expected = op.expected[kind] != nullptr ? Lines{op.expected[kind]} : Lines{};
      EXPECT_EQ(frames_->log, expected) << op.name << " to " << names[kind];
    }
  }
}

// A negative mode turns items off by resetting sub_mode to plain, while sub_value still holds the
// 5. The key sent afterwards reports item -1, which shows that delivery goes by sub_mode and not
// by the leftover value.
TEST_F(Targets, SwitchingTheItemOffKeepsItsValue) {
  EventTarget t;
  ASSERT_EQ(Eng_InitControlTarget(&t, frames_->Top(), &control_), 1);
  Eng_TargetSetMode(&t, 5);
  Eng_TargetSetMode(&t, -1);
  EXPECT_EQ(t.sub_mode, ENG_TARGET_PLAIN);
  EXPECT_EQ(t.sub_value, 5);
  Eng_TargetKeyDown(&t, ENG_KEY_BASE, 'x', 0);
  ASSERT_EQ(frames_->log.size(), 1u);
  EXPECT_NE(frames_->log[0].find("item -1"), std::string::npos);
}

// Stale bytes of 0xEE stand in for an uninitialised record. Fields without a parameter must come
// out as zero or null, except item_index, where -1 means no item because 0 would be a real index.
TEST_F(Targets, InitialisersClearTheWholeRecord) {
  InputEvent e;
  std::memset(&e, 0xEE, sizeof e);
  Eng_InitKeyEvent(&e, ENG_EVENT_KEY_DOWN, ENG_KEY_BASE, 'a', ENG_MOD_REPEAT);
  EXPECT_EQ(e.type, 1);
  EXPECT_EQ(e.key, 0x10000);
  EXPECT_EQ(e.character, 0x61);
  EXPECT_EQ(uint32_t(e.modifiers), ENG_MOD_REPEAT);
  EXPECT_EQ(e.item_index, -1);
  EXPECT_EQ(e.value, 0);
  EXPECT_EQ(e.frame, nullptr);
  EXPECT_EQ(e.control, nullptr);
  // The record is reused without refilling, so the key 0x10000 left by the first initialiser must
  // be gone: a pen event has key 0.
  Eng_InitPenEvent(&e, ENG_EVENT_PEN_MOVE, -3, 9, 0, -1);
  EXPECT_EQ(e.x, -3);
  EXPECT_EQ(e.button, -1);
  EXPECT_EQ(e.key, 0);
  EXPECT_EQ(e.target, nullptr);
}

// The port calls the engine through two function tables. The first half goes through the plug-in
// window's table with storage owned by the caller, the second through the form control table,
// where the engine creates the target and the caller frees it.
TEST_F(Targets, ThePortWindowsReachTheTargets) {
  // Plug-in host windows: the target embedded in the window.
  const PluginWindowEngine* plugin = Port_PluginWindowEngine();
  ASSERT_NE(plugin->init_target, nullptr);
  // The window side knows the target only as a block of kEventTargetWords words, so the test
  // supplies the same raw storage and reads it back as an EventTarget.
  intptr_t words[kEventTargetWords] = {};
  auto* target = reinterpret_cast<EventTarget*>(words);
  ASSERT_EQ(plugin->init_target(target, frames_->Top(), &plugin_), 1);
  EXPECT_EQ(target->kind, ENG_TARGET_PLUGIN);
  plugin->paint(target, 0, 0, 8, 8, nullptr);
  plugin->key_down(target, ENG_KEY_BASE, 'q', 0);
  plugin->release_target(target);
  EXPECT_EQ(frames_->log,
            (Lines{"plugin 9 type 0x7 key 0 char 0 mods 0 at 0,0 button 0 item -1 rect 0,0 8x8",
                   "plugin 9 type 0x1 key 0x10000 char 0x71 mods 0 at 0,0 button 0 item -1"}));

  // Control windows: a target of their own, the item mode and the registry.
  frames_->log.clear();
  const FormControlEngine& control = Nc_Engine();
  ASSERT_NE(control.create_control_target, nullptr);
  // A control word of 0 is refused with a null target, matching the null control that
  // Eng_InitControlTarget turns down.
  EXPECT_EQ(control.create_control_target(frames_->Top(), 0), nullptr);
  EventTarget* made =
      control.create_control_target(frames_->Child(), reinterpret_cast<intptr_t>(&control_));
  ASSERT_NE(made, nullptr);
  // Item mode 2 must reach the drag event as "item 2". The drag passes modifiers 0, so the 0x10 in
  // the expected line is the added left button alone.
  control.set_mode(made, 2);
  control.pen_drag(made, 1, 1, 0);
  // Freeing before the comparison is fine, as the log holds text and no pointers to the target.
  control.free_target(made);
  EXPECT_EQ(frames_->log,
            (Lines{"frame event child type 0x5 key 0 char 0 mods 0x10 at 1,1 button -1 item 2"}));
  // Addresses are compared, so the table must hand out the engine's own registry and not a copy.
  EXPECT_EQ(control.mime_registry(), &engine_.content_types);
}

}  // namespace

namespace {

// Enter and click are requests that the dispatcher turns into pairs: Enter becomes a key down and
// a key up, a click a pen down and a pen up. Other types pass through as one event. A control
// together with a frame sends the pair to that frame; without a control, Enter falls back to the
// view and a click is dropped.
TEST_F(Targets, PreparedEventsAreRoutedByTheirFrameAndType) {
  int control = 0;
  struct Case {
    const char* what;
    intptr_t type;
    bool frame;
    bool with_control;
    Lines expected;
  };
  // In the Enter rows the key is 0x1000a, the key base 0x10000 plus 0xa. The down event carries
  // the character 0xa, while the up event carries 0xffff, the value of ENG_NO_CHARACTER.
  const Case cases[] = {
      {"Enter in a view",
       ENG_EVENT_ENTER,
       false,
       false,
       {"view event type 0x1 key 0x1000a char 0xa mods 0 at 0,0 button 0 item -1",
        "view event type 0x2 key 0x1000a char 0xffff mods 0 at 0,0 button 0 item -1"}},
      {"Enter in a frame without a control: its view",
       ENG_EVENT_ENTER,
       true,
       false,
       {"view event type 0x1 key 0x1000a char 0xa mods 0 at 0,0 button 0 item -1",
        "view event type 0x2 key 0x1000a char 0xffff mods 0 at 0,0 button 0 item -1"}},
      {"Enter on a control",
       ENG_EVENT_ENTER,
       true,
       true,
       {"frame event child type 0x1 key 0x1000a char 0xa mods 0 at 0,0 button 0 item -1",
        "frame event child type 0x2 key 0x1000a char 0xffff mods 0 at 0,0 button 0 item -1"}},
      {"a click on a control",
       ENG_EVENT_CLICK,
       true,
       true,
       {"frame event child type 0x3 key 0 char 0 mods 0 at 0,0 button 0 item -1",
        "frame event child type 0x4 key 0 char 0 mods 0 at 0,0 button 0 item -1"}},
      {"a click without a control does nothing", ENG_EVENT_CLICK, true, false, {}},
      {"other types go to the frame",
       ENG_EVENT_PEN_MOVE,
       true,
       false,
       {"frame event child type 0x5 key 0 char 0 mods 0 at 2,3 button -1 item -1"}},
      {"or to the view",
       ENG_EVENT_KEY_UP,
       false,
       false,
       {"view event type 0x2 key 0x10025 char 0xffff mods 0 at 0,0 button 0 item -1"}},
  };
  for (const Case& c : cases) {
    frames_->log.clear();
    InputEvent event;
    // Only the two pass-through types need real contents, as they are expected back unchanged.
    // Enter and click start from an empty key record, since the dispatcher supplies the key or pen
    // data itself.
    if (c.type == ENG_EVENT_PEN_MOVE)
      Eng_InitPenEvent(&event, c.type, 2, 3, 0, -1);
    else if (c.type == ENG_EVENT_KEY_UP)
      Eng_InitKeyEvent(&event, c.type, ENG_KEY_BASE + 0x25, ENG_NO_CHARACTER, 0);
    else
      Eng_InitKeyEvent(&event, c.type, 0, 0, 0);
    // Frame and control are filled in last, because the initialisers clear them.
    event.frame = c.frame ? frames_->Child() : nullptr;
    event.control = c.with_control ? &control : nullptr;
    Eng_DispatchInputEvent(&engine_, frames_->View(), &event);
    EXPECT_EQ(frames_->log, c.expected) << c.what;
  }
}

// The control entries: each builds its key or pen event with the control,
// the item index (-1 none) and the value word, and hands it to the frame.
TEST_F(Targets, TheControlEntriesCarryTheirItemAndValue) {
  // engine_.frames points at this very table, so replacing the entry takes effect at once. The
  // fixture's usual handler logs neither the value word nor the presence of a control, which are
  // what this test is about.
  frames_->table.handle_frame_event = [](void* c, FrameRecord*, InputEvent* e) {
    static_cast<FakeFrames*>(c)->Log(FakeFrames::Event(e) + " value " + std::to_string(e->value) +
                                     (e->control != nullptr ? " control" : ""));
    return intptr_t{1};
  };
  EngineInstance* e = &engine_;
  FrameRecord* f = frames_->Top();
  void* k = &control_;
  // The shared pieces stop just before the part that varies: key lines end at "item " and pen
  // lines at "button ", and each row adds the rest.
  const std::string key_down = "type 0x1 key 0x10025 char 0x61 mods 0x1 at 0,0 button 0 item ";
  const std::string key_up = "type 0x2 key 0x10025 char 0x61 mods 0x1 at 0,0 button 0 item ";
  const std::string pen = " key 0 char 0 mods 0x1 at 7,8 button ";
  const uint32_t key = ENG_KEY_BASE + 0x25;
  struct Case {
    const char* what;
    // std::function is needed here because the calls capture the engine, frame, control and key
    // from the test.
    std::function<intptr_t()> call;
    std::string expected;
  };
  // Each operation comes in three forms. The plain one leaves item -1 and value 0, the item form
  // sets the item alone, and the value form sets the value alone, so a mix-up of the two words
  // would show. The move entries take no button and report -1.
  const Case cases[] = {
      {"key down", [&] { return Eng_ControlKeyDown(e, f, k, key, 'a', 1); },
       key_down + "-1 value 0 control"},
      {"key up", [&] { return Eng_ControlKeyUp(e, f, k, key, 'a', 1); },
       key_up + "-1 value 0 control"},
      {"item key down", [&] { return Eng_ControlItemKeyDown(e, f, k, 3, key, 'a', 1); },
       key_down + "3 value 0 control"},
      {"item key up", [&] { return Eng_ControlItemKeyUp(e, f, k, 3, key, 'a', 1); },
       key_up + "3 value 0 control"},
      {"value key down", [&] { return Eng_ControlValueKeyDown(e, f, k, 77, key, 'a', 1); },
       key_down + "-1 value 77 control"},
      {"value key up", [&] { return Eng_ControlValueKeyUp(e, f, k, 77, key, 'a', 1); },
       key_up + "-1 value 77 control"},
      {"pen down", [&] { return Eng_ControlPenDown(e, f, k, 7, 8, 1, 1); },
       "type 0x3" + pen + "1 item -1 value 0 control"},
      {"pen up", [&] { return Eng_ControlPenUp(e, f, k, 7, 8, 1, 1); },
       "type 0x4" + pen + "1 item -1 value 0 control"},
      {"pen move", [&] { return Eng_ControlPenMove(e, f, k, 7, 8, 1); },
       "type 0x5" + pen + "-1 item -1 value 0 control"},
      {"item pen down", [&] { return Eng_ControlItemPenDown(e, f, k, 2, 7, 8, 1, 1); },
       "type 0x3" + pen + "1 item 2 value 0 control"},
      {"item pen up", [&] { return Eng_ControlItemPenUp(e, f, k, 2, 7, 8, 1, 1); },
       "type 0x4" + pen + "1 item 2 value 0 control"},
      {"item pen move", [&] { return Eng_ControlItemPenMove(e, f, k, 2, 7, 8, 1); },
       "type 0x5" + pen + "-1 item 2 value 0 control"},
      {"value pen down", [&] { return Eng_ControlValuePenDown(e, f, k, 55, 7, 8, 1, 1); },
       "type 0x3" + pen + "1 item -1 value 55 control"},
      {"value pen up", [&] { return Eng_ControlValuePenUp(e, f, k, 55, 7, 8, 1, 1); },
       "type 0x4" + pen + "1 item -1 value 55 control"},
      {"value pen move", [&] { return Eng_ControlValuePenMove(e, f, k, 55, 7, 8, 1); },
       "type 0x5" + pen + "-1 item -1 value 55 control"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frames_->log.clear();
    // The 1 is the frame handler's answer, so the entry must pass that result back to its caller.
    EXPECT_EQ(c.call(), 1);
    EXPECT_EQ(frames_->log, Lines{c.expected});
  }
  // Without a frame or a control nothing is sent.
  frames_->log.clear();
  // Each call leaves out a different pointer: the control, the frame, then the engine. All three
  // must answer 0 without reaching the handler.
  EXPECT_EQ(Eng_ControlValueKeyDown(e, f, nullptr, 1, key, 'a', 0), 0);
  EXPECT_EQ(Eng_ControlValuePenUp(e, nullptr, k, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(Eng_ControlValuePenMove(nullptr, f, k, 1, 0, 0, 0), 0);
  EXPECT_TRUE(frames_->log.empty());
}

}  // namespace
