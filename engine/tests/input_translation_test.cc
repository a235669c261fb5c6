// Input translation: pen and key input on a hand-made page becomes page
// events on its elements, heard by recording listeners; clicks, drags,
// keys, labels, Enter in a form, shortcut keys and select commits run
// their default actions through fake forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image_maps.h"
#include "engine/link_targets.h"
#include "engine/tests/event_fixture.h"
#include "engine/viewport.h"

namespace {

using events::ACT_PREVENT;
using events::EventPageTest;
using events::FakeControl;

using Lines = std::vector<std::string>;

// These four are what a_ and b_ listen for from the start. Mouseover and mouseout are left out, so
// a test that expects them has to add its own listeners.
constexpr std::initializer_list<int32_t> kPointer = {PEV_MOUSEDOWN, PEV_MOUSEUP, PEV_CLICK,
                                                     PEV_MOUSEMOVE};

// Two boxes stacked without a gap: a_ covers y 0 to 49 and b_ y 50 to 99, both x 0 to 99. So
// (10,48) hits a_, (10,52) hits b_ and (150,10) hits neither. Each test sends input to this page,
// calls Drain, then compares what TakeEvents returns, one "event element" line for each event
// heard, in order.
class InputTest : public EventPageTest {
 protected:
  void SetUp() override {
    EventPageTest::SetUp();
    body_ = Element("body");
    a_ = Element("a", body_);
    b_ = Element("b", body_);
    Zone(a_, Rect{0, 0, 100, 50});
    Zone(b_, Rect{0, 50, 100, 50});
    Listen(a_, kPointer);
    Listen(b_, kPointer);
  }
  // Cell references, where 0 means no cell. SetUp fills them before each test body runs.
  CellRef body_ = 0, a_ = 0, b_ = 0;
};

// One pen gesture: its inputs and what the elements heard.
struct Step {
  intptr_t type;
  int32_t x, y;
  // 0 is the primary button; the cases use 1 for a non-primary one, which has its own drag rule.
  int32_t button;
};

// The cases share one page, so each must end with the pen up and its events taken; otherwise the
// next case would start in mid-gesture or compare leftovers.
TEST_F(InputTest, TapsClicksAndDrags) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Lines heard;
  };
  // The default threshold is 10 pixels and inclusive. From (10,10) to (20,10) is 10 and still
  // clicks; to (16,18) is 6 across and 8 down, again 10 in a straight line. At (21,10) the
  // distance is 11 and the click is lost for good, even though the pen comes up where it went
  // down. The move from (10,48) to (10,52) is only 4, but press and release hit different
  // elements, so it gives no click either.
  const Case cases[] = {
      {"tap", {{INPUT_PEN_DOWN, 10, 10, 0}, {INPUT_PEN_UP, 10, 10, 0}},
       {"mousedown a", "mouseup a", "click a"}},
      {"within the threshold",
       {{INPUT_PEN_DOWN, 10, 10, 0}, {INPUT_PEN_DRAG, 20, 10, 0}, {INPUT_PEN_UP, 20, 10, 0}},
       {"mousedown a", "mousemove a", "mouseup a", "click a"}},
      {"diagonal on the threshold",
       {{INPUT_PEN_DOWN, 10, 10, 0}, {INPUT_PEN_DRAG, 16, 18, 0}, {INPUT_PEN_UP, 16, 18, 0}},
       {"mousedown a", "mousemove a", "mouseup a", "click a"}},
      {"past the threshold",
       {{INPUT_PEN_DOWN, 10, 10, 0}, {INPUT_PEN_DRAG, 21, 10, 0}, {INPUT_PEN_UP, 10, 10, 0}},
       {"mousedown a", "mousemove a", "mouseup a"}},
      {"onto another element",
       {{INPUT_PEN_DOWN, 10, 48, 0}, {INPUT_PEN_DRAG, 10, 52, 0}, {INPUT_PEN_UP, 10, 52, 0}},
       {"mousedown a", "mousemove b", "mouseup b"}},
      {"a non-primary drag still clicks",
       {{INPUT_PEN_DOWN, 10, 10, 1}, {INPUT_PEN_DRAG, 60, 10, 1}, {INPUT_PEN_UP, 60, 10, 1}},
       {"mousedown a", "mousemove a", "mouseup a", "click a"}},
      {"nothing under the pen", {{INPUT_PEN_DOWN, 150, 10, 0}, {INPUT_PEN_UP, 150, 10, 0}}, {}},
  };
  for (const Case& c : cases) {
    // The whole gesture goes in before the single Drain, so the heard list shows the order across
    // its steps and not just within one.
    for (const Step& s : c.steps) Send(s.type, s.x, s.y, s.button);
    Drain();
    EXPECT_EQ(TakeEvents(), c.heard) << c.name;
  }
}

// Pen events give their point twice: local to the box under the pen, and
// in the view; moves are in view coordinates both ways.
TEST_F(InputTest, PenEventsCarryTheirPointInTheView) {
  // Emptied so that the comparison at the end covers exactly the four events of this gesture.
  world_.points.clear();
  Send(INPUT_PEN_DOWN, 10, 60);
  // A step of 2 across and 1 down stays under the drag threshold, so the click still follows and
  // its point can be checked too.
  Send(INPUT_PEN_DRAG, 12, 61);
  Send(INPUT_PEN_UP, 12, 61);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"mousedown b", "mousemove b", "mouseup b", "click b"}));
  // The local point comes first, then the view point. Box b starts at y 50, so the press at 10,60
  // is 10,10 inside it and the release at 12,61 is 12,11. The click repeats the release point.
  EXPECT_EQ(world_.points, (Lines{"10,10 10,60", "12,61 12,61", "12,11 12,61", "12,11 12,61"}));
}

// A 50 pixel drag with button 1 sets RT_DRAG, and the release leaves it set. The mark is cleared
// by the next press, so code that reads the flag between gestures can still see the old drag.
TEST_F(InputTest, TheDragMarkOfANonPrimaryButtonStaysUntilTheNextPress) {
  Send(INPUT_PEN_DOWN, 10, 10, 1);
  Send(INPUT_PEN_DRAG, 60, 10, 1);
  Send(INPUT_PEN_UP, 60, 10, 1);
  // Read without a Drain: the flag changes while the input is being translated, not when the
  // queued page events run.
  EXPECT_TRUE(tree_->flags & RT_DRAG);
  Send(INPUT_PEN_DOWN, 10, 10, 0);
  EXPECT_FALSE(tree_->flags & RT_DRAG);
  Send(INPUT_PEN_UP, 10, 10, 0);
  Drain();
  // The second tap must still click, which shows that the mark left by the first gesture does not
  // count against the next one.
  EXPECT_EQ(TakeEvents().back(), "click a");
}

TEST_F(InputTest, TheDragThresholdIsASetting) {
  // With the threshold at 2, the 3 pixel drag below is already too far. Under the default of 10
  // the same gesture would click.
  SetSetting(ENG_SET_LAYOUT_WORD_35, 2);
  Send(INPUT_PEN_DOWN, 10, 10);
  Send(INPUT_PEN_DRAG, 13, 10);
  Send(INPUT_PEN_UP, 13, 10);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"mousedown a", "mousemove a", "mouseup a"}));
}

TEST_F(InputTest, PointerInputOffDropsPenInputButNotKeys) {
  // Value 2 of this setting turns pointer input off; the hover test sets the same setting to 1 to
  // turn tracking on.
  SetSetting(ENG_SET_LAYOUT_FLAG_LOW, 2);
  Listen(body_, {PEV_KEYDOWN});
  // Keys need both links: the view's focus_frame has to be this frame, and the frame's
  // focused_record has to name the element's record. Without the first, the key would reach no
  // element and the test could not tell keys from pen input.
  view_->focus_frame = frame_;
  frame_->focused_record = intptr_t(RecordOf(body_));
  Tap(10, 10);
  Send(INPUT_PEN_MOVE, 10, 60);
  Key(INPUT_KEY_DOWN, ENG_KEY_BASE + 65, ENG_NO_CHARACTER);
  Drain();
  // SetUp has a_ and b_ listening for pointer events, so their absence here means that the tap and
  // the move were dropped, not that nobody listened.
  EXPECT_EQ(TakeEvents(), (Lines{"keydown body"}));
}

// On a change of element the move is delivered first, to the new element, then mouseout to the old
// one and mouseover to the new one. The release ends the hover as well: b hears mouseout after
// mouseup, and hoveredElement goes back to 0.
TEST_F(InputTest, HoverTrackingGivesOverAndOut) {
  Listen(a_, {PEV_MOUSEOVER, PEV_MOUSEOUT});
  Listen(b_, {PEV_MOUSEOVER, PEV_MOUSEOUT});
  SetSetting(ENG_SET_LAYOUT_FLAG_LOW, 1);
  Send(INPUT_PEN_DOWN, 10, 10);
  Send(INPUT_PEN_DRAG, 10, 60);
  Send(INPUT_PEN_UP, 10, 60);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"mouseover a", "mousedown a", "mousemove b", "mouseout a",
                                 "mouseover b", "mouseup b", "mouseout b"}));
  EXPECT_EQ(tree_->hoveredElement, 0u);
}

// The step is a fifth of the view, rounded down: 240 / 5 = 48 across and 268 / 5 = 53 down. From
// 500 the first two moves go left to 452 and 404, the third down to 553, and the fourth back up to
// 500.
TEST_F(InputTest, DraggingOutsideTheViewScrollsAFifthPerMove) {
  host_.client_width = 240;
  host_.client_height = 268;
  // Scroll bars are ruled out before the client size is taken over, so the view is the full 240 by
  // 268. The two assertions guard this, since the expected steps depend on it.
  Page_SetScrollMode(vp_, -1, -1, SCROLL_MODE_NEVER);
  Page_UpdateClientSize(vp_);
  // A document much larger than the view leaves room on all sides of 500,500, so no step below is
  // cut short at an end.
  Page_SetDocumentSize(vp_, 2000, 2000);
  ASSERT_EQ(Page_ViewportWidth(vp_), 240);
  ASSERT_EQ(Page_ViewportHeight(vp_), 268);
  Page_ScrollTo(vp_, 500, 500, 0);
  struct Case {
    int32_t x, y;
    int32_t scroll_x, scroll_y;
  };
  // The offsets carry over from case to case, so the order matters. The edges differ: -1 already
  // scrolls up, while x 240 or y 268, exactly the view's size, does not scroll on that axis and
  // 269 does.
  const Case cases[] = {
      {-3, 100, 452, 500},   // left of the view
      {-3, 268, 404, 500},   // on the bottom edge: outside, but no vertical scroll
      {100, 269, 404, 553},  // below
      {240, -1, 404, 500},   // on the right edge, above
      {100, 100, 404, 500},  // inside: nothing
  };
  Send(INPUT_PEN_DOWN, 10, 10);
  for (const Case& c : cases) {
    Send(INPUT_PEN_DRAG, c.x, c.y);
    // Scrolling happens inside Send, so the offsets can be read before any Drain.
    EXPECT_EQ(vp_->scroll_x, c.scroll_x) << c.x << "," << c.y;
    EXPECT_EQ(vp_->scroll_y, c.scroll_y) << c.x << "," << c.y;
  }
  // A move without the button held scrolls nothing.
  Send(INPUT_PEN_MOVE, -3, 100);
  EXPECT_EQ(vp_->scroll_x, 404);
  Send(INPUT_PEN_UP, 10, 10);
  Drain();
  EXPECT_EQ(TakeEvents().back(), "mouseup a");  // the point left the view: no click
}

// The key code and the character are judged separately. A code above ENG_KEY_BASE gives keydown or
// keyup, and a character gives keypress on the way down, so one input can yield two events,
// keydown first. ENG_KEY_BASE by itself counts as no key: with a character it gives only keypress,
// and on release nothing.
TEST_F(InputTest, KeysGiveDownPressAndUp) {
  Listen(a_, {PEV_KEYDOWN, PEV_KEYPRESS, PEV_KEYUP});
  view_->focus_frame = frame_;
  frame_->focused_record = intptr_t(RecordOf(a_));
  struct Case {
    intptr_t type;
    uint32_t key, character;
    Lines heard;
  };
  const Case cases[] = {
      {INPUT_KEY_DOWN, ENG_KEY_BASE, 'a', {"keypress a"}},
      {INPUT_KEY_DOWN, ENG_KEY_BASE + 65, ENG_NO_CHARACTER, {"keydown a"}},
      {INPUT_KEY_DOWN, ENG_KEY_BASE + 65, 'a', {"keydown a", "keypress a"}},
      {INPUT_KEY_UP, ENG_KEY_BASE + 65, ENG_NO_CHARACTER, {"keyup a"}},
      {INPUT_KEY_UP, ENG_KEY_BASE, 'a', {}},
  };
  for (const Case& c : cases) {
    Key(c.type, c.key, c.character);
    Drain();
    EXPECT_EQ(TakeEvents(), c.heard) << c.key << " " << c.character;
  }
  // Another frame holds the focus: the keys reach no element here.
  view_->focus_frame = nullptr;
  // The frame's focused_record still names a_ here; the view's focus_frame alone stops the key.
  Key(INPUT_KEY_DOWN, ENG_KEY_BASE + 65, 'a');
  Drain();
  EXPECT_TRUE(TakeEvents().empty());
}

// The frame has the focus but focused_record is left unset, so the key falls back to body_, the
// top of the element tree.
TEST_F(InputTest, WithoutAFocusedRecordKeysGoToTheTopElement) {
  Listen(body_, {PEV_KEYDOWN});
  view_->focus_frame = frame_;
  Key(INPUT_KEY_DOWN, ENG_KEY_BASE + 65, ENG_NO_CHARACTER);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"keydown body"}));
}

// Enter in a text field the host names: the form's first enabled submit or
// image button submits it.
TEST_F(InputTest, EnterInATextFieldSubmitsThroughTheFirstUsableButton) {
  // Controls are numbered from 1 in the order they are added. The text field is 1 and the buttons
  // follow, so "by 3" names the second button: the disabled submit, or the reset button, is number
  // 2 and is passed over. An image button also sends a point, 0,0 here because no pen was
  // involved.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, uint32_t>> buttons;  // kind, flags, in form order
    std::string expect;
  };
  const Case cases[] = {
      {"first enabled submit", {{FORM_CONTROL_SUBMIT, FORM_CONTROL_DISABLED}, {FORM_CONTROL_SUBMIT, 0}},
       "submit form 7 by 3"},
      {"image button", {{FORM_CONTROL_RESET, 0}, {FORM_CONTROL_IMAGE, 0}}, "submit form 7 by 3 at 0,0"},
      {"none", {{FORM_CONTROL_RESET, 0}}, ""},
  };
  for (const Case& c : cases) {
    // Clearing the controls restarts the numbering at 1, and clearing the calls keeps an earlier
    // submit from passing for this one. The form elements of earlier rounds stay in the tree.
    world_.controls.clear();
    world_.form_calls.clear();
    const CellRef form = Element("form", body_);
    const CellRef field = Element("field", form, PEL_LINK | PEL_FORM_CONTROL);
    const intptr_t field_control = AddControl(events::MakeControl(FORM_CONTROL_TEXT, 0, field, 7, form));
    for (const auto& [kind, flags] : c.buttons) {
      const CellRef button = Element("button", form, PEL_LINK | PEL_FORM_CONTROL);
      AddControl(events::MakeControl(kind, flags, button, 7, form));
    }
    // The event itself names the control, so no focus has to be set up for Enter to find the
    // field.
    Key(INPUT_KEY_DOWN, ENG_KEY_ENTER, '\r', reinterpret_cast<void*>(field_control));
    Drain();
    const std::string got = world_.form_calls.empty() ? "" : world_.form_calls.back();
    EXPECT_EQ(got, c.expect) << c.name;
  }
}

TEST_F(InputTest, ClicksOnButtonsSubmitAndReset) {
  const CellRef form = Element("form", body_);
  const CellRef submit = Element("submit", form, PEL_LINK | PEL_FORM_CONTROL);
  const CellRef reset = Element("reset", form, PEL_LINK | PEL_FORM_CONTROL);
  const CellRef off = Element("off", form, PEL_LINK | PEL_FORM_CONTROL);
  AddControl(events::MakeControl(FORM_CONTROL_SUBMIT, 0, submit, 3, form));
  AddControl(events::MakeControl(FORM_CONTROL_RESET, 0, reset, 3, form));
  AddControl(events::MakeControl(FORM_CONTROL_SUBMIT, FORM_CONTROL_DISABLED, off, 3, form));
  Listen(form, {PEV_SUBMIT, PEV_RESET});
  // The zone of a_ covers x 0 to 99 and y 0 to 49, which includes all three tap points below, so
  // the old zones have to go first.
  world_.zones.clear();
  Zone(submit, Rect{0, 0, 10, 10});
  Zone(reset, Rect{10, 0, 10, 10});
  Zone(off, Rect{20, 0, 10, 10});
  Tap(5, 5);
  Tap(15, 5);
  Tap(25, 5);
  Drain();
  // Submit and reset are heard on the form, not on the button that was tapped. The third tap lands
  // on the disabled button and gives neither an event nor a form call.
  EXPECT_EQ(TakeEvents(), (Lines{"submit form", "reset form"}));
  EXPECT_EQ(world_.form_calls, (Lines{"submit form 3 by 1", "reset form 3"}));
}

TEST_F(InputTest, APreventedSubmitSubmitsNothing) {
  const CellRef form = Element("form", body_);
  const CellRef submit = Element("submit", form, PEL_LINK | PEL_FORM_CONTROL);
  AddControl(events::MakeControl(FORM_CONTROL_SUBMIT, 0, submit, 3, form));
  // ACT_PREVENT makes the listener cancel the default action. The event is still heard, but the
  // form call that would follow it is not made.
  Listen(form, {PEV_SUBMIT}, ACT_PREVENT);
  world_.zones.clear();
  Zone(submit, Rect{0, 0, 10, 10});
  Tap(5, 5);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"submit form"}));
  EXPECT_TRUE(world_.form_calls.empty());
}

// A label forwards its click to a shown, focusable control and focuses it.
TEST_F(InputTest, LabelsClickAndFocusTheirControl) {
  // Both conditions are needed: the control must be shown, and its record must carry PEL_LINK. If
  // one is missing, the label hears its own click and nothing is forwarded, focused or toggled.
  struct Case {
    const char* name;
    bool shown;
    uint32_t flags;
    Lines heard;
    bool focused;
  };
  const Case cases[] = {
      {"shown checkbox", true, PEL_LINK | PEL_FORM_CONTROL, {"click label", "click box"}, true},
      {"hidden checkbox", false, PEL_LINK | PEL_FORM_CONTROL, {"click label"}, false},
      {"not focusable", true, PEL_FORM_CONTROL, {"click label"}, false},
  };
  frame_->document_load = 1;  // a document is shown: the focus may move
  int n = 0;
  for (const Case& c : cases) {
    // Elements and names of earlier rounds stay on the page, so each round uses a new id, box0 to
    // box2. With a repeated id the label could find an older box.
    const std::string id = "box" + std::to_string(n++);
    const CellRef box = Element("box", body_, c.flags);
    if (c.shown) Show(box);
    ASSERT_NE(Page_AddElementName(page_, id.c_str(), int32_t(id.size()), NAME_NAME | NAME_ID, intptr_t(box), 1),
              0u);
    const CellRef label = Element("label", body_);
    // The label's record stores the atom's address as a plain number, so the test keeps its
    // reference until the tap has been handled and the results are checked.
    StrAtom atom = Str_AtomFromCStr(id.c_str());
    const CellRef label_record = Page_NewPairRecord(page_, reinterpret_cast<intptr_t>(atom), 0);
    ASSERT_NE(label_record, 0u);
    ASSERT_EQ(Page_LinkRecord(page_, RecordOf(label), label_record), 1);
    Listen(label, {PEV_CLICK});
    Listen(box, {PEV_CLICK});
    // The number 42 comes back in the form call "toggle 42", which proves that the forwarded click
    // ran the box's own default action and did not merely reach its listener.
    const CellRef toggle = Page_NewKind4Record(page_, 42);
    ASSERT_EQ(Page_LinkRecord(page_, RecordOf(box), toggle), 1);
    world_.zones.clear();
    Zone(label, Rect{0, 0, 50, 50});
    world_.form_calls.clear();
    // Without this reset, the focus set by an earlier round would still be there when the next one
    // is judged.
    frame_->focused_record = 0;
    Tap(5, 5);
    Drain();
    EXPECT_EQ(TakeEvents(), c.heard) << c.name;
    EXPECT_EQ(frame_->focused_record == intptr_t(RecordOf(box)), c.focused) << c.name;
    EXPECT_EQ(world_.form_calls, c.focused ? Lines{"toggle 42"} : Lines{}) << c.name;
    Str_AtomRelease(atom);
  }
}

// The link and the first area both have 's', and the area comes first in the tree; the link still
// wins because the area carries PEL_NO_RECT. Such an area is taken only when nothing with a
// rectangle matches, as with 'q'. PEL_SKIP_TAB takes an element out of the search altogether.
TEST_F(InputTest, ShortcutKeysFoldCaseAndPreferElementsWithRectangles) {
  frame_->document_load = 1;
  struct Case {
    const char* name;
    intptr_t key;
    Lines heard;
  };
  const CellRef area = Element("area", body_, PEL_LINK | PEL_AREA | PEL_NO_RECT);
  const CellRef link = Element("link", body_, PEL_LINK);
  const CellRef other = Element("other", body_, PEL_LINK | PEL_AREA | PEL_NO_RECT);
  const CellRef skipped = Element("skipped", body_, PEL_LINK | PEL_SKIP_TAB);
  Page_ElementAt(page_, RecordOf(area))->shortcut = 's';
  Page_ElementAt(page_, RecordOf(link))->shortcut = 's';
  Page_ElementAt(page_, RecordOf(other))->shortcut = 'q';
  Page_ElementAt(page_, RecordOf(skipped))->shortcut = 'z';
  for (CellRef e : {area, link, other, skipped}) Listen(e, {PEV_CLICK});
  const Case cases[] = {
      {"upper case finds the link, not the area", 'S', {"click link"}},
      {"an area alone is taken", 'q', {"click other"}},
      {"a skipped element is not", 'z', {}},
      {"nothing has it", 'x', {}},
  };
  for (const Case& c : cases) {
    const int taken = Page_HandleShortcutKey(tree_, c.key);
    Drain();
    // The return value says whether an element took the key: 1 exactly when a click follows, 0
    // otherwise.
    EXPECT_EQ(taken, c.heard.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(TakeEvents(), c.heard) << c.name;
  }
  // With RT_TARGETS_OFF set, even 's', which was found a moment ago, is no longer taken.
  tree_->flags |= RT_TARGETS_OFF;
  EXPECT_EQ(Page_HandleShortcutKey(tree_, 's'), 0);
  EXPECT_EQ(Page_HandleShortcutKey(nullptr, 's'), 0);  // no page: nothing taken, no crash
}

// Each commit gives a pick, but change comes before it only if the control reports a changed
// value. The second round commits with nothing changed and must give the pick alone.
TEST_F(InputTest, ACommittedSelectGivesChangeThenPick) {
  const CellRef select = Element("select", body_);
  Listen(select, {PEV_CHANGE, PEV_PICK});
  for (bool changed : {true, false}) {
    world_.controls.clear();
    FakeControl c = events::MakeControl(FORM_CONTROL_SELECT, 0, select, 0, 0);
    c.changed = changed;
    const intptr_t control = AddControl(c);
    InputEvent in;
    // A commit has no point, so the pen fields are all 0; the control set afterwards is what leads
    // to the select element.
    Eng_InitPenEvent(&in, INPUT_SELECT_COMMIT, 0, 0, 0, 0);
    in.control = reinterpret_cast<void*>(control);
    Page_InputEntry(vp_, &in);
    Drain();
    EXPECT_EQ(TakeEvents(), changed ? (Lines{"change select", "pick select"}) : Lines{"pick select"});
  }
}

TEST_F(InputTest, ExplicitTargetsNameOptionsAndSkipDisabledControls) {
  const CellRef select = Element("select", body_);
  const CellRef first = Element("first", select);
  const CellRef second = Element("second", select);
  FakeControl c = events::MakeControl(FORM_CONTROL_SELECT, 0, select, 0, 0);
  c.options = {first, second};
  const intptr_t control = AddControl(c);
  // The third argument is an option index counted from 0, so 1 names the second option. With -1 no
  // option is named, and the fourth argument decides: 1 gives the first option, 0 the select
  // itself.
  EXPECT_EQ(Page_ExplicitTargetBox(tree_, control, 1, 0), second);
  EXPECT_EQ(Page_ExplicitTargetBox(tree_, control, -1, 1), first);
  EXPECT_EQ(Page_ExplicitTargetBox(tree_, control, -1, 0), select);
  // A disabled control gives no target, even for an option that was found before. A control number
  // that does not exist, such as 99, gives 0 as well.
  world_.controls[0].flags = FORM_CONTROL_DISABLED;
  EXPECT_EQ(Page_ExplicitTargetBox(tree_, control, 1, 0), 0u);
  EXPECT_EQ(Page_ExplicitTargetBox(tree_, 99, 1, 0), 0u);
}

TEST_F(InputTest, AnImageMapAreaTakesTheTapAndTheFocusGoesToItsCopy) {
  frame_->document_load = 1;
  const CellRef image = Element("image", body_);
  const CellRef area = Element("area", body_, PEL_LINK | PEL_AREA | PEL_NO_RECT);
  Listen(area, {PEV_CLICK});
  Listen(image, {PEV_CLICK});
  // The pieces are tied by the name "m": the map is registered under it, the area is added to that
  // map with its shape and coordinates, and the image then refers to the name.
  const CellRef map = Page_AddElementName(page_, "m", 1, NAME_NAME | NAME_MAP, 0x99, 0);
  ASSERT_NE(map, 0u);
  ASSERT_NE(Page_AddMapArea(page_, map, intptr_t(area), "rect", 4, "0,0,10,10", 9, 1, 0), 0u);
  ASSERT_NE(Page_SetMapName(page_, RecordOf(image), "m", 1), 0u);
  // The image's own copy of the area, in front of the image's record.
  const CellRef copy = Page_NewElementRecord(page_, area, 99, PEL_LINK | PEL_AREA_COPY);
  ASSERT_NE(copy, 0u);
  // The new record already has a place in the tree, and a cell can have only one, so it is taken
  // out before it is inserted in front of the image's record.
  Coll_TreeDetach(&page_->store, copy);
  ASSERT_EQ(Coll_TreeInsertBefore(&page_->store, page_->page_records, RecordOf(image), copy), 1);
  world_.zones.clear();
  // The zone is marked as an image hit and covers 50 by 50, while the area covers only 10 by 10.
  // So (5,5) goes to the area, and (30,30), outside the area but inside the image, goes to the
  // image.
  Zone(image, Rect{0, 0, 50, 50}, HIT_BOX_IMAGE);
  Tap(5, 5);
  Tap(30, 30);
  Drain();
  EXPECT_EQ(TakeEvents(), (Lines{"click area", "click image"}));
  // The area has a record of its own besides the copy. Asked for together with the image, the copy
  // must be found, since it belongs to this use of the map.
  EXPECT_EQ(Page_FindFocusRecord(tree_, image, area), copy);
}

TEST_F(InputTest, ThePointerShapeFollowsLinks) {
  std::vector<int32_t> shapes;
  // A static local needs no capture, so the lambda stays convertible to a plain function pointer.
  // It is set back to null at the end because shapes dies with the test.
  static std::vector<int32_t>* g_shapes = nullptr;
  g_shapes = &shapes;
  table_.set_cursor = [](CFrameViewWnd*, int32_t cursor) { g_shapes->push_back(cursor); };
  StrAtom url = Str_AtomFromCStr("http://host/x");
  // Both the flag and the link record are set, making a_ a link with an address; b_ gets neither,
  // so moving onto it brings the arrow back.
  Page_ElementAt(page_, RecordOf(a_))->flags |= PEL_STATE_LINK;
  ASSERT_NE(Page_SetLinkRecord(page_, RecordOf(a_), url, nullptr), 0u);
  Send(INPUT_PEN_MOVE, 10, 10);
  Send(INPUT_PEN_MOVE, 10, 60);
  EXPECT_EQ(shapes, (std::vector<int32_t>{CURSOR_LINK, CURSOR_ARROW}));
  Str_AtomRelease(url);
  g_shapes = nullptr;
}

TEST_F(InputTest, NodeRecordsFollowTheElementsFirstBox) {
  const CellRef e = Element("e", body_);
  const CellRef r = RecordOf(e);
  EXPECT_EQ(Box_GetRef(tree_, e, ELEM_PAGE_RECORD), r);
  struct Case {
    const char* name;
    uint32_t kind;  // of the first box, 0 none
    uint32_t before, after;
  };
  // The refresh recomputes only the box bits from the first box: a block sets both, a replaced box
  // drops PEL_BLOCK, and a flow box clears both but leaves PEL_LINK alone. With no box,
  // PEL_PENDING turns into PEL_NO_RECT.
  const Case cases[] = {
      {"block", BOX_KIND_BLOCK, 0, PEL_OWN_BOX | PEL_BLOCK},
      {"replaced", BOX_KIND_INLINE_OBJECT, PEL_BLOCK, PEL_OWN_BOX},
      {"flow", BOX_KIND_FLOW, PEL_OWN_BOX | PEL_BLOCK | PEL_LINK, PEL_LINK},
      {"pending becomes no rectangle", 0, PEL_PENDING, PEL_NO_RECT},
  };
  for (const Case& c : cases) {
    CellRef box = 0;
    if (c.kind == BOX_KIND_BLOCK) box = Box_NewKind11(tree_, BLOCK_CODE_BLOCK);
    if (c.kind == BOX_KIND_INLINE_OBJECT) box = Box_NewKind23(tree_, 0, 0);
    if (c.kind == BOX_KIND_FLOW) box = Box_NewKind20(tree_);
    Box_SetRef(tree_, e, ELEM_PRINCIPAL, box);
    Page_ElementAt(page_, r)->flags = c.before;
    Page_RefreshNodeRecordFlags(tree_, e);
    EXPECT_EQ(Page_ElementAt(page_, r)->flags, c.after) << c.name;
    // The old flags are put back so that the next call has the same work to do. Page_GetNodeRecord
    // must refresh a record it finds, not just return it.
    Page_ElementAt(page_, r)->flags = c.before;
    EXPECT_EQ(Page_GetNodeRecord(tree_, e, 5), r) << c.name;  // found, not made again
    EXPECT_EQ(Page_ElementAt(page_, r)->flags, c.after) << c.name;
  }
  // A new record: flags 2 and the box bits.
  const CellRef fresh = Box_NewKind1(tree_, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&tree_->store, body_, 0, fresh), 1);
  Box_SetRef(tree_, fresh, ELEM_PRINCIPAL, Box_NewKind11(tree_, BLOCK_CODE_BLOCK));
  const CellRef made = Page_GetNodeRecord(tree_, fresh, 9);
  ASSERT_NE(made, 0u);
  EXPECT_EQ(Page_ElementAt(page_, made)->flags, PEL_NO_RECT | PEL_OWN_BOX | PEL_BLOCK);
  // The third argument becomes the new record's node, and box points back to the element cell, not
  // to the block box hung below it.
  EXPECT_EQ(Page_ElementAt(page_, made)->node, 9);
  EXPECT_EQ(Page_ElementAt(page_, made)->box, fresh);
}

}  // namespace
