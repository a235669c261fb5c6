// View input hooks: the entries' delivery and action stage, the setters'
// class range, and the engine's report of input the page has seen.
#include "engine/view_input_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/page_events.h"
#include "engine/views.h"
#include "plugins/instance_window.h"
#include "port/ui/page_view.h"

namespace {

// What the test and action saw, and what they answer.
struct Recorder {
  // The default answers let the action run and have the entry report 1, since an action answer of
  // 0 becomes a result of 1.
  intptr_t test_answer = 1;
  intptr_t action_answer = 0;
  int tests = 0;
  int actions = 0;
  // The test and the action both overwrite this, so it holds the event of whichever ran last.
  HookEvent last{};
};
// The callbacks are plain functions, so they find the current fixture's recorder here. It is set
// only between SetUp and TearDown.
Recorder* g_recorder = nullptr;

intptr_t RecordingTest(ViewInputHooks*, HookEvent* e, intptr_t) {
  ++g_recorder->tests;
  // The event is copied because the pointer is only known to be good during the call.
  g_recorder->last = *e;
  return g_recorder->test_answer;
}

intptr_t RecordingAction(ViewInputHooks*, HookEvent* e) {
  ++g_recorder->actions;
  g_recorder->last = *e;
  return g_recorder->action_answer;
}

// A hook that answers 0 keeps the event from its target and sends it to the action stage, while a
// nonzero answer lets it be delivered.
intptr_t Refuse(ViewInputHooks*, HookEvent*) { return 0; }

// An engine with one view and its top frame, reachable as the engine
// reaches them.
class ViewInputHooksTest : public testing::Test {
 protected:
  // Eng_HookDispatch is handed only a frame and has to find the engine and its hooks from there,
  // so the frame, its class, the view and the engine must be linked first.
  void SetUp() override {
    g_recorder = &recorder_;
    engine_ = std::make_unique<EngineInstance>();
    frame_class_.engine = engine_.get();
    frame_.frame_class = &frame_class_;
    frame_.view = &view_;
    view_.root = &frame_;
    ASSERT_EQ(Eng_InitInputHooks(&hooks_, engine_.get()), 1);
  }
  // The first test has already ended the hooks itself by the time this runs, so Eng_TermInputHooks
  // has to accept a second call.
  void TearDown() override {
    Eng_TermInputHooks(&hooks_);
    g_recorder = nullptr;
  }

  Recorder recorder_;
  std::unique_ptr<EngineInstance> engine_;
  FrameClass frame_class_{};
  FrameRecord frame_{};
  EngineView view_{};
  ViewInputHooks hooks_{};
};

TEST_F(ViewInputHooksTest, InitInstallsInTheEngineAndTermClears) {
  EXPECT_EQ(engine_->input_hooks, &hooks_);
  EXPECT_EQ(engine_->hook_dispatch, &Eng_HookDispatch);
  for (intptr_t c = 0; c < HOOK_CLASSES; ++c) {
    // A fresh table delivers through the default hook for every class and has neither a test nor
    // an action, so an action stage reached at this point has nothing to run.
    EXPECT_EQ(hooks_.hook[c], &Eng_InputDefaultHook);
    EXPECT_EQ(hooks_.test[c], nullptr);
    EXPECT_EQ(hooks_.action[c], nullptr);
  }
  Eng_TermInputHooks(&hooks_);
  EXPECT_EQ(engine_->input_hooks, nullptr);
  EXPECT_EQ(engine_->hook_dispatch, nullptr);
}

TEST_F(ViewInputHooksTest, SettersRefuseClassesOutsideTheSix) {
  // These are the two values just outside the valid range, which runs from 0 to HOOK_CLASSES - 1.
  for (intptr_t c : {intptr_t{-1}, intptr_t{HOOK_CLASSES}}) {
    EXPECT_EQ(Eng_SetInputHook(&hooks_, c, Refuse), 0);
    EXPECT_EQ(Eng_SetInputTestAction(&hooks_, c, RecordingTest, RecordingAction), 0);
  }
  EXPECT_EQ(Eng_SetInputHook(&hooks_, HOOK_PEN_MOVE, Refuse), 1);
  EXPECT_EQ(hooks_.hook[HOOK_PEN_MOVE], &Refuse);
  EXPECT_EQ(Eng_SetInputTestAction(&hooks_, HOOK_KEY_DOWN, RecordingTest, RecordingAction), 1);
}

TEST_F(ViewInputHooksTest, EntriesDeliverOrRunTheActionStage) {
  // The entry's result is the reverse of the action's answer: an action that answers 0 gives 1,
  // and one that answers 5 gives 0. When the test refuses, no action runs and the result is 0. A
  // delivered event gives back what the target answers.
  struct Case {
    const char* what;
    bool with_target;
    bool hook_refuses;
    intptr_t test_answer, action_answer;
    intptr_t result;
    int actions;
    intptr_t flags;  // as the action sees them; -1: no action ran
  } cases[] = {
      {"no target: the action stage", false, false, 1, 0, 1, 1, 0},
      {"an action answering nonzero", false, false, 1, 5, 0, 1, 0},
      {"the test refuses", false, false, 0, 0, 0, 0, 0},
      {"a target the hook lets through: delivered", true, false, 1, 0, 0, 0, -1},
      {"a target the hook refuses: the action stage", true, true, 1, 0, 1, 1, 0},
  };
  EventTarget target{};
  ASSERT_EQ(Eng_InitObjectTarget(&target, &frame_), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_ = Recorder{};
    recorder_.test_answer = c.test_answer;
    recorder_.action_answer = c.action_answer;
    // The hook is set again for each case because hooks_ is shared by the whole loop and would
    // keep the previous case's choice.
    Eng_SetInputHook(&hooks_, HOOK_KEY_DOWN, c.hook_refuses ? Refuse : Eng_InputDefaultHook);
    Eng_SetInputTestAction(&hooks_, HOOK_KEY_DOWN, RecordingTest, RecordingAction);
    // A frame target takes no keys: a delivery answers 0.
    EXPECT_EQ(Eng_InputKeyDown(&hooks_, c.with_target ? &target : nullptr, 40, 2), c.result);
    EXPECT_EQ(recorder_.actions, c.actions);
    // In the case where the test refuses, no action runs but the expected flags are still 0. The
    // event checked there is the one RecordingTest saw.
    if (c.flags >= 0) {
      EXPECT_EQ(recorder_.last.flags, c.flags);
      EXPECT_EQ(recorder_.last.event_class, HOOK_KEY_DOWN);
      EXPECT_EQ(recorder_.last.key, 40);
      // A key event has no character, so the slot that serves as x for the pen holds HOOK_NO_CHAR.
      EXPECT_EQ(recorder_.last.x, HOOK_NO_CHAR);
      EXPECT_EQ(recorder_.last.modifiers, 2);
      EXPECT_EQ(recorder_.last.engine, engine_.get());
      EXPECT_EQ(recorder_.last.kind, c.with_target ? HOOK_TARGET_FRAME : HOOK_TARGET_NONE);
      if (c.with_target) {
        EXPECT_EQ(recorder_.last.frame, &frame_);
        EXPECT_EQ(recorder_.last.view, &view_);
      }
    }
  }
}

// The view windows' pointer events reach the engine through the installed
// hooks, which decide per class; without hooks they go to the target.
TEST_F(ViewInputHooksTest, ViewWindowPointerEventsPassTheHooks) {
  EventTarget target{};
  ASSERT_EQ(Eng_InitObjectTarget(&target, &frame_), 1);
  // The view windows call the engine through this table, so the test uses the same path and not
  // the Eng_Input functions directly.
  const FrameViewEngine* windows = Eng_FrameViewHooks();
  struct Case {
    const char* what;
    intptr_t event_class;
    // The three calls take different arguments, so each is wrapped to be sent the same way. The
    // wrappers refer to the locals above and must not outlive them.
    std::function<int()> send;
  } cases[] = {
      {"pen down", HOOK_PEN_DOWN, [&] { return windows->pen_down(&target, 5, 6, 0, 16); }},
      {"pen up", HOOK_PEN_UP, [&] { return windows->pen_up(&target, 5, 6, 0, 16); }},
      {"pen move", HOOK_PEN_MOVE, [&] { return windows->pen_move(&target, 5, 6, 16); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_ = Recorder{};
    recorder_.test_answer = 1;
    // Refusing the event forces it into the action stage, where the recorder can see it. A
    // delivered event would leave no trace in the recorder.
    Eng_SetInputHook(&hooks_, c.event_class, Refuse);
    Eng_SetInputTestAction(&hooks_, c.event_class, RecordingTest, RecordingAction);
    EXPECT_EQ(c.send(), 1);
    EXPECT_EQ(recorder_.actions, 1);
    EXPECT_EQ(recorder_.last.event_class, c.event_class);
    EXPECT_EQ(recorder_.last.x, 5);
    EXPECT_EQ(recorder_.last.y, 6);
    // Putting the default hook back also clears the way for the last part of the test, which sends
    // another pen down.
    Eng_SetInputHook(&hooks_, c.event_class, Eng_InputDefaultHook);
  }
  // With the hooks ended the same call must bypass the test and the action, so the fresh recorder
  // stays at 0.
  Eng_TermInputHooks(&hooks_);
  recorder_ = Recorder{};
  windows->pen_down(&target, 5, 6, 0, 16);
  EXPECT_EQ(recorder_.actions, 0);
  // The hooks are installed again so that the fixture ends in the state SetUp made.
  ASSERT_EQ(Eng_InitInputHooks(&hooks_, engine_.get()), 1);
}

TEST_F(ViewInputHooksTest, EntriesFillTheirEvents) {
  // The entries are called without a target, which leads straight to the action stage, so each
  // class needs a recording pair for its event to be seen.
  for (intptr_t c = 0; c < HOOK_CLASSES; ++c)
    Eng_SetInputTestAction(&hooks_, c, RecordingTest, RecordingAction);
  // The classes share the same few fields. A character goes into x with HOOK_NO_KEY as its key,
  // and a key code goes into key with HOOK_NO_CHAR as its x. Pen down and up store their fifth
  // argument in key, here 1 and 0, while a pen move has no such argument and stores -1.
  struct Case {
    intptr_t event_class;
    intptr_t key, x, y;
  } cases[] = {
      {HOOK_CHAR, HOOK_NO_KEY, 'a', 0}, {HOOK_KEY_UP, 41, HOOK_NO_CHAR, 0},
      {HOOK_PEN_DOWN, 1, 10, 20},       {HOOK_PEN_UP, 0, 11, 21},
      {HOOK_PEN_MOVE, -1, 12, 22},
  };
  // The recorder is not reset between the cases. The expected values differ from case to case, so
  // an event left over from the previous one would fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event_class);
    switch (c.event_class) {
      case HOOK_CHAR: Eng_InputChar(&hooks_, nullptr, 'a', 0); break;
      case HOOK_KEY_UP: Eng_InputKeyUp(&hooks_, nullptr, 41, 0); break;
      case HOOK_PEN_DOWN: Eng_InputPenDown(&hooks_, nullptr, 10, 20, 1, 0); break;
      case HOOK_PEN_UP: Eng_InputPenUp(&hooks_, nullptr, 11, 21, 0, 0); break;
      default: Eng_InputPenMove(&hooks_, nullptr, 12, 22, 0); break;
    }
    EXPECT_EQ(recorder_.last.event_class, c.event_class);
    EXPECT_EQ(recorder_.last.key, c.key);
    EXPECT_EQ(recorder_.last.x, c.x);
    EXPECT_EQ(recorder_.last.y, c.y);
  }
}

TEST_F(ViewInputHooksTest, TheEnginesReportRunsTheShellsAction) {
  // The engine's own navigation test decides here, and only the action records, so the recorder's
  // event is set only when the action really ran. No other class has an action.
  Eng_SetInputTestAction(&hooks_, HOOK_KEY_DOWN, Eng_InputNavTest, RecordingAction);
  // An answer of 1 has two sources. Either the page handled the event, which takes both
  // PEV_CANCELABLE and PEV_PREVENTED, or the action ran and answered 0. The actions column tells
  // them apart. A kind of -1 means there is no recorded event to check.
  struct Case {
    const char* what;
    int32_t type;
    uint32_t flags;
    intptr_t extra;
    int answer;
    int actions;
    intptr_t kind;
  } cases[] = {
      {"a key the page left alone: the action", PEV_KEYDOWN, 0, 0, 1, 1, HOOK_TARGET_VIEW},
      {"a key the page handled: refused, answered 1", PEV_KEYDOWN,
       PEV_CANCELABLE | PEV_PREVENTED, 0, 1, 0, -1},
      {"only prevented: not handled", PEV_KEYDOWN, PEV_PREVENTED, 0, 1, 1, HOOK_TARGET_VIEW},
      {"a key for a control: the test refuses", PEV_KEYDOWN, PEV_EXPLICIT, 7, 0, 0, -1},
      {"a pointer event: no action for its class", PEV_MOUSEDOWN, 0, 0, 0, 0, -1},
      {"another type the page handled", PEV_CLICK, PEV_CANCELABLE | PEV_PREVENTED, 0, 1, 0, -1},
      {"another type left alone", PEV_CLICK, PEV_CANCELABLE, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder_ = Recorder{};
    PageEvent event;
    Page_InitEvent(&event, c.type);
    event.flags = c.flags;
    // The key code travels in the event's detail and must come out as the key of the hook event.
    event.detail[PEV_D_KEY_CODE] = 38;
    EXPECT_EQ(Eng_HookDispatch(&frame_, &event, c.extra), c.answer);
    EXPECT_EQ(recorder_.actions, c.actions);
    if (c.kind >= 0) {
      EXPECT_EQ(recorder_.last.kind, c.kind);
      EXPECT_EQ(recorder_.last.flags, HOOK_FROM_ENGINE);
      EXPECT_EQ(recorder_.last.key, 38);
      EXPECT_EQ(recorder_.last.view, &view_);
      EXPECT_EQ(recorder_.last.frame, &frame_);
    }
  }
  // The shell's test would take the engine's pointer event (a frame event
  // the page left alone).
  HookEvent pointer{};
  pointer.kind = HOOK_TARGET_FRAME;
  pointer.flags = HOOK_FROM_ENGINE;
  // The test function is called directly, because no action is installed for the pointer classes
  // and the dispatch above therefore shows nothing of its answer.
  EXPECT_EQ(Eng_InputNavTest(&hooks_, &pointer, HOOK_PEN_DOWN), 1);
  // The default hook refuses events marked HOOK_FROM_ENGINE, which report input the page has
  // already seen. With the mark removed the same event goes through to its target.
  EXPECT_EQ(Eng_InputDefaultHook(&hooks_, &pointer), 0);
  pointer.flags = 0;
  EXPECT_EQ(Eng_InputDefaultHook(&hooks_, &pointer), 1);
  EXPECT_EQ(Eng_InputAlways(), 1);
}

// Where the event came from: a form control gives its DOM node (as the
// forms tell it), a plug-in instance its window (as the plug-in host tells
// it); anything else, or an unknown control, gives nothing.
TEST_F(ViewInputHooksTest, FocusNodeAndPluginWindowOfAnEvent) {
  // Only the addresses of these two matter. They are static so that the lambda without captures
  // below can use them.
  static int plugin_window = 0;
  static int instance = 0;
  PageFormHooks forms{};
  forms.read_control = [](RenderTree*, intptr_t control, FormControlInfo* out) {
    if (control != 7) return 0;
    out->node = 0x4242;
    return 1;
  };
  Page_SetFormHooks(&forms);
  Plg_InstallInstanceWindow([](void* i) -> void* { return i == &instance ? &plugin_window : nullptr; });
  struct Case {
    const char* name;
    intptr_t kind;
    void* extra;
    bool frame;
    intptr_t node;
    void* window;
  };
  // The frame and view cases carry an extra value that would resolve under another kind, 7 as a
  // control and the instance as a plug-in. They show that the kind is checked before the extra
  // value is used.
  const Case cases[] = {
      {"a known control", HOOK_TARGET_CONTROL, reinterpret_cast<void*>(7), true, 0x4242, nullptr},
      {"an unknown control", HOOK_TARGET_CONTROL, reinterpret_cast<void*>(8), true, 0, nullptr},
      {"a control event without its control", HOOK_TARGET_CONTROL, nullptr, true, 0, nullptr},
      {"a control event without a frame", HOOK_TARGET_CONTROL, reinterpret_cast<void*>(7), false, 0,
       nullptr},
      {"a plug-in instance", HOOK_TARGET_PLUGIN, &instance, true, 0, &plugin_window},
      {"a plug-in event without its instance", HOOK_TARGET_PLUGIN, nullptr, true, 0, nullptr},
      {"a frame", HOOK_TARGET_FRAME, reinterpret_cast<void*>(7), true, 0, nullptr},
      {"a view", HOOK_TARGET_VIEW, &instance, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookEvent e{};
    e.kind = c.kind;
    e.extra = c.extra;
    e.frame = c.frame ? &frame_ : nullptr;
    // Both questions are put to every event, so a control must not yield a window and a plug-in
    // must not yield a node.
    EXPECT_EQ(Eng_InputFocusNode(&e), c.node);
    EXPECT_EQ(Eng_InputPluginWindow(&e), c.window);
  }
  EXPECT_EQ(Eng_InputFocusNode(nullptr), 0);
  EXPECT_EQ(Eng_InputPluginWindow(nullptr), nullptr);
  // Without a plug-in host no instance has a window.
  Plg_InstallInstanceWindow(nullptr);
  HookEvent e{};
  e.kind = HOOK_TARGET_PLUGIN;
  e.extra = &instance;
  EXPECT_EQ(Eng_InputPluginWindow(&e), nullptr);
  // The form hooks are a local of this test, so they are taken out before it ends.
  Page_SetFormHooks(nullptr);
}

}  // namespace
