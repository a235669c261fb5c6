// Focus items (ring widths, ring rectangles, states, image and object
// uses) and the shell's hit test over element records and a fake layout's
// boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/focus_items.h"
#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/page_elements.h"
#include "engine/page_services.h"
#include "engine/tests/viewport_fixture.h"
#include "engine/view_interface.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"

namespace {

// Checks which ring a focus item gets, which rectangle it reports, when it counts as shown or in
// view, and what the hit test answers for a point. Tests write flags and rectangles straight into
// page records, hang boxes on the render tree where visibility matters, then compare results as
// short text. HitTests builds on the same fixture and adds a link element with an image element
// inside it. Its hooks answer from the global g_hit, so a test fills g_hit before it asks for a
// hit. Hooks and g_hit outlive a single test, so they are set in SetUp and the hooks are taken out
// again in TearDown.
class FocusItems : public ViewportPageTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first, because the loop below already writes through page_.
    ViewportPageTest::SetUp();
    // Distinct widths show which ring was taken.
    for (int i = 0; i < PAGE_FOCUS_RINGS; ++i) page_->services->ring_widths[i] = i + 1;
  }
  // Passes 0 as the element, so the record has no box and its geometry is just the rectangle
  // written here. The node value matters only where records must be matched with each other, as
  // with an area and its copies.
  CellRef Record(uint32_t flags, Rect rect, intptr_t node = 1) {
    const CellRef r = Page_NewElementRecord(page_, 0, node, flags);
    EXPECT_NE(r, 0u);
    Page_ElementAt(page_, r)->rect = rect;
    return r;
  }
  // Gives the record an element whose first box is a visible block.
  CellRef Shown(CellRef r) {
    // Builds the chain a visibility check walks: record, element, first box. Both boxes are put
    // into the tree before the references to them are set, and without the ELEM_PRINCIPAL
    // reference the item would count as not shown.
    RenderTree* t = &vp_->tree;
    const CellRef element = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, element), 1);
    const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, element, 0, block), 1);
    Box_SetRef(t, element, ELEM_PRINCIPAL, block);
    Page_ElementAt(page_, r)->box = element;
    return r;
  }
};

// The fixture sets width i + 1 for ring i, so an expected 2 means the ring at index 1 and an
// expected 0 means that no ring applies. PEL_RING_INSIDE moves a form control from width 2 to
// width 1.
TEST_F(FocusItems, RingWidths) {
  struct Case {
    int32_t kind;
    uint32_t flags;
    int32_t expect;
  } cases[] = {
      {FOCUS_ITEM_IMAGE_USE, 0, 1},
      {FOCUS_ITEM_OBJECT_USE, 0, 4},
      {FOCUS_ITEM_ELEMENT, PEL_FRAME, 3},
      {FOCUS_ITEM_ELEMENT, PEL_FORM_CONTROL, 2},
      {FOCUS_ITEM_ELEMENT, PEL_FORM_CONTROL | PEL_RING_INSIDE, 1},
      {FOCUS_ITEM_ELEMENT, PEL_AREA_COPY, 1},
      {FOCUS_ITEM_ELEMENT, PEL_PLUGIN, 4},
      {FOCUS_ITEM_ELEMENT, PEL_BLOCK | PEL_LINK, 1},
      {FOCUS_ITEM_ELEMENT, PEL_LINK | PEL_STATE_LINK, 0},     // plain links
      {FOCUS_ITEM_ELEMENT, PEL_FRAME | PEL_FORM_CONTROL, 0},  // several bits
      {7, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Page_FocusRingWidth(page_, c.kind, c.flags), c.expect) << c.kind << "/" << c.flags;
}

// FOCUS_RECT_RING grows the record's rectangle by the ring on each side, while FOCUS_RECT_PLACE
// returns it as it is. For the form control with ring 2, 10,10,20,20 becomes 10 - 2 = 8 for the
// origin and 20 + 2 * 2 = 24 for the size.
TEST_F(FocusItems, RingRectangles) {
  struct Case {
    uint32_t flags;
    int32_t mode;
    const char* expect;  // rectangle, ring width; "none" when there is none
  } cases[] = {
      {PEL_FORM_CONTROL, FOCUS_RECT_RING, "8,8,24,24 2"},
      {PEL_FORM_CONTROL, FOCUS_RECT_PLACE, "10,10,20,20 2"},
      {PEL_LINK | PEL_STATE_LINK, FOCUS_RECT_PLACE, "10,10,20,20 0"},
      {PEL_LINK | PEL_STATE_LINK, FOCUS_RECT_RING, "10,10,20,20 0"},  // no ring for a link
      {PEL_LINK | PEL_STATE_LINK | PEL_AREA, FOCUS_RECT_RING, "9,9,22,22 1"},
      {PEL_LINK | PEL_STATE_LINK | PEL_HAS_CONTROL, FOCUS_RECT_RING, "10,10,20,20 0"},
      {PEL_NO_RECT | PEL_FORM_CONTROL, FOCUS_RECT_RING, "none"},
      {PEL_VIEWPORT_FIXED | PEL_FORM_CONTROL, FOCUS_RECT_PLACE, "10,-90,20,20 2"},
  };
  // Only the viewport-fixed row reacts to this scroll: its y of 10 comes back as 10 - 100 = -90.
  // The other rows keep their y, which shows that ordinary rectangles do not depend on the scroll
  // position.
  vp_->scroll_y = 100;
  for (const Case& c : cases) {
    const CellRef r = Record(c.flags, Rect{10, 10, 20, 20});
    Rect out;
    // Starts at a value no row expects, so a call that succeeds without writing the ring width
    // shows up in the text. The rectangle is read only after a successful call, since it is left
    // unset here.
    int32_t ring = -1;
    std::string got = Page_GetFocusItemPosition(page_, r, &out, &ring, c.mode)
                          ? RectText(&out) + " " + std::to_string(ring)
                          : "none";
    EXPECT_EQ(got, c.expect) << c.flags << " mode " << c.mode;
  }
  // The link ring of a link holding a control once the services allow it.
  page_->services->flags |= PAGE_SERVICES_RING_FORMS;
  const CellRef r = Record(PEL_LINK | PEL_STATE_LINK | PEL_HAS_CONTROL, Rect{10, 10, 20, 20});
  Rect out;
  int32_t ring = 0;
  ASSERT_EQ(Page_GetFocusItemPosition(page_, r, &out, &ring, FOCUS_RECT_RING), 1);
  // The link now takes the width at index 1, the one form controls get in RingWidths, and not the
  // width 1 of a plain default ring.
  EXPECT_EQ(ring, 2);
  // Item 0 means no item, so the lookup by item value reports failure and not an empty rectangle.
  EXPECT_EQ(Page_GetFocusItemRect(page_, 0, &out, &ring, FOCUS_RECT_RING), 0);
}

TEST_F(FocusItems, AnAreaRingCoversItsCopies) {
  // The area has no rectangle of its own (PEL_NO_RECT); node 42 is what ties the first two copies
  // to it. The copy with node 43 would stretch the result to x 510 if it were counted.
  const CellRef area = Record(PEL_LINK | PEL_STATE_LINK | PEL_AREA | PEL_NO_RECT, Rect{}, 42);
  Record(PEL_LINK | PEL_AREA_COPY, Rect{30, 30, 10, 10}, 42);
  Record(PEL_LINK | PEL_AREA_COPY, Rect{100, 30, 10, 10}, 42);
  Record(PEL_LINK | PEL_AREA_COPY, Rect{500, 500, 10, 10}, 43);  // another area
  Rect out;
  // The two copies span x 30 to 110 and y 30 to 40, so their union is 30,30,80,10. The ring of 1
  // on each side makes it 29,29,82,12. The ring width output is optional, hence the null.
  ASSERT_EQ(Page_GetFocusItemPosition(page_, area, &out, nullptr, FOCUS_RECT_RING), 1);
  EXPECT_EQ(RectText(&out), "29,29,82,12");
  // Placing does not fall back on the copies: without a rectangle of its own the area has nothing
  // to return in this mode.
  EXPECT_EQ(Page_GetFocusItemPosition(page_, area, &out, nullptr, FOCUS_RECT_PLACE), 0);
}

TEST_F(FocusItems, InViewAfterAScroll) {
  // The size must be set before the checks, as scroll positions are clamped against it: 1000 - 300
  // leaves 700 as the largest y.
  Page_SetDocumentSize(vp_, 240, 1000);  // the view is 240 x 300
  const CellRef r = Shown(Record(PEL_LINK, Rect{10, 650, 20, 20}));
  // At scroll 0 the view covers y 0 to 300 and the item starts at 650. At 400 it covers 400 to
  // 700, which holds the item's 650 to 670. The scroll position is an argument, so nothing is
  // really scrolled.
  EXPECT_FALSE(Page_IsFocusItemInView(page_, r, 0, 0, nullptr));
  EXPECT_TRUE(Page_IsFocusItemInView(page_, r, 0, 400, nullptr));
  // Past the end the test uses the clamped end position.
  const CellRef end = Shown(Record(PEL_LINK, Rect{10, 980, 20, 20}));
  // 5000 is cut to 700, so the view covers 700 to 1000 and the item at 980 to 1000 is inside it.
  EXPECT_TRUE(Page_IsFocusItemInView(page_, end, 0, 5000, nullptr));
  const Rect above{0, 0, 10, 10};
  // The same clamped view, 700 to 1000, leaves out a rectangle at the top of the page, so clamping
  // does not simply make the answer true.
  EXPECT_FALSE(Page_RectInScrolledView(frame_, &above, 0, 5000));
}

// Only an item whose element's first box is visible counts as shown, and so
// as in view.
TEST_F(FocusItems, ShownFollowsTheFirstBoxVisibility) {
  Page_SetDocumentSize(vp_, 240, 1000);
  RenderTree* t = &vp_->tree;
  const CellRef element = Box_NewKind1(t, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, element), 1);
  // The record is tied to the element at creation, while the element still has no first box. That
  // lets the test watch the answer change as the box and then its style are added.
  const CellRef r = Page_NewElementRecord(page_, element, 1, PEL_LINK);
  Page_ElementAt(page_, r)->rect = Rect{10, 10, 20, 20};
  EXPECT_EQ(Page_IsFocusItemShown(page_, r), 0);  // no box yet
  const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, element, 0, block), 1);
  Box_SetRef(t, element, ELEM_PRINCIPAL, block);
  EXPECT_EQ(Page_IsFocusItemShown(page_, r), 1);
  EXPECT_TRUE(Page_IsFocusItemInView(page_, r, 0, 0, nullptr));
  StyleRecord buf;
  // The style group is read, changed in one value and written back whole, so the block's other
  // values in that group stay as they were.
  Lay_GetStyleGroup(t, block, BLOCK_STYLE1, 1, &buf);
  buf.value[S1_VISIBILITY] = CSS_KW_HIDDEN;
  ASSERT_EQ(Lay_SetStyleGroup(t, block, BLOCK_STYLE1, &buf), 1);
  EXPECT_EQ(Page_IsFocusItemShown(page_, r), 0);
  Rect out;
  EXPECT_FALSE(Page_IsFocusItemInView(page_, r, 0, 0, &out));
  EXPECT_EQ(RectText(&out), "10,10,20,20");  // the rectangle still comes back
  // Record 0 is a valid question with the answer no, so callers need not test for it first.
  EXPECT_EQ(Page_IsFocusItemShown(page_, 0), 0);
}

// Whatever their visibility, table parts never count as a shown first box:
// only the kinds that carry a visibility word of their own do.
TEST_F(FocusItems, ShownOnlyForBoxesWithAVisibility) {
  // Each case has its own element and record and the same wiring as the visible block, so the kind
  // of the first box is the only thing that can change the answer.
  RenderTree* t = &vp_->tree;
  struct Case {
    const char* what;
    // The lambdas capture nothing, which is what lets them convert to this plain function pointer;
    // each one receives the tree as its argument.
    CellRef (*make)(RenderTree*);
    int shown;
  } const cases[] = {
      {"block", [](RenderTree* tree) { return Box_NewKind11(tree, BLOCK_CODE_BLOCK); }, 1},
      {"table", [](RenderTree* tree) { return Box_NewKind12(tree); }, 0},
      {"cell", [](RenderTree* tree) { return Box_NewKind16(tree); }, 0},
      {"float band", [](RenderTree* tree) { return Box_NewKind10(tree); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CellRef element = Box_NewKind1(t, 0, 0);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, element), 1);
    const CellRef box = c.make(t);
    ASSERT_NE(box, 0u);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, element, 0, box), 1);
    Box_SetRef(t, element, ELEM_PRINCIPAL, box);
    const CellRef r = Page_NewElementRecord(page_, element, 1, PEL_LINK);
    EXPECT_EQ(Page_IsFocusItemShown(page_, r), c.shown);
  }
}

// Image and object uses that are focus items of their own: the box that
// shows the image or plug-in gives their rectangle, the default or the
// object ring their ring, and the element that holds them whether they are
// shown; they stay apart from the element records.
TEST_F(FocusItems, ImageAndObjectUsesGoByTheBoxThatShowsThem) {
  RenderTree* t = &vp_->tree;
  Page_SetDocumentSize(vp_, 240, 1000);
  const CellRef layer = Box_NewKind3(t, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, layer), 1);
  t->rootBox = layer;
  const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, layer, 0, block), 1);
  // Positions add up from the block to the shown box: x is 100 + 20 + 7 = 127 and y is 200 + 30 +
  // 8 = 238. The size 30 by 40 is the shown box's own.
  Box_SetI32Words(t, block, BLOCK_X, {100, 200, 200, 300});
  const CellRef container = Box_InsertKind19(t, block, 0);
  Box_SetI32(t, container, CONT_X, 20);
  Box_SetI32(t, container, CONT_Y, 30);
  Box_SetI32(t, container, CONT_LINE_WIDTH, 180);
  Box_SetI32(t, container, CONT_HEIGHT, 50);
  const CellRef mark = Box_InsertKind20(t, container, 0);
  const CellRef shown = Box_InsertKind23(t, container, 0, BoxWord(mark), 0);
  // Two steps lead from the element to the rectangle: the element refers to the mark, and the mark
  // refers through FLOW_SHOWN to the box with the geometry. Visibility is set on the mark further
  // down, not on the shown box.
  Box_SetRef(t, mark, FLOW_SHOWN, shown);
  Box_SetI32Words(t, shown, OBJ_X, {7, 8, 30, 40});
  const CellRef element = Box_NewKind1(t, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, element), 1);
  Box_SetRef(t, element, ELEM_PRINCIPAL, mark);

  struct Case {
    const char* what;
    int32_t kind;
    int32_t mode;
    const char* rect;
    int32_t ring;
  } const cases[] = {
      {"image placed", FOCUS_ITEM_IMAGE_USE, FOCUS_RECT_PLACE, "127,238,30,40", 1},
      // The ring lies inside the box's border: taken in by the ring, then
      // grown by it again (this box has no border).
      {"image ring", FOCUS_ITEM_IMAGE_USE, FOCUS_RECT_RING, "127,238,30,40", 1},
      {"object placed", FOCUS_ITEM_OBJECT_USE, FOCUS_RECT_PLACE, "127,238,30,40", 4},
      {"object ring", FOCUS_ITEM_OBJECT_USE, FOCUS_RECT_RING, "127,238,30,40", 4},
      {"object inner", FOCUS_ITEM_OBJECT_USE, FOCUS_RECT_BLOCK, "131,242,22,32", 4},
  };
  // The inner object rectangle is the placed one taken in by the ring of 4: 127 + 4 = 131, 238 + 4
  // = 242, 30 - 8 = 22 and 40 - 8 = 32.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CellRef use = Page_NewUseRecord(page_, c.kind, element, 1);
    ASSERT_NE(use, 0u);
    Rect r;
    int32_t ring = -1;
    ASSERT_EQ(Page_GetFocusItemPosition(page_, use, &r, &ring, c.mode), 1);
    EXPECT_EQ(RectText(&r), c.rect);
    EXPECT_EQ(ring, c.ring);
    // The use record's reference also serves as an item value, so the lookup by item must find the
    // same kind of record.
    EXPECT_EQ(Page_GetFocusItemRect(page_, intptr_t(use), &r, nullptr, c.mode), 1);
    EXPECT_EQ(Page_IsFocusItemShown(page_, use), 1);
    EXPECT_TRUE(Page_IsFocusItemInView(page_, use, 0, 0, nullptr));
    // At scroll 600 the view starts well below the box, which ends at y 238 + 40 = 278. The page
    // is long enough that 600 is not clamped.
    EXPECT_FALSE(Page_IsFocusItemInView(page_, use, 0, 600, nullptr));
  }
  // The uses are not element records.
  EXPECT_EQ(Coll_TreeLinks(&page_->store, page_->page_records)->first_child, 0u);
  // A use record must be of the image or object kind; asking for the element kind creates nothing
  // and returns 0.
  EXPECT_EQ(Page_NewUseRecord(page_, FOCUS_ITEM_ELEMENT, element, 1), 0u);
  const CellRef image = Page_NewUseRecord(page_, FOCUS_ITEM_IMAGE_USE, element, 1);
  Rect r;
  // A hidden element hides its use.
  StyleRecord buf;
  Lay_GetStyleGroup(t, mark, FLOW_STYLE3, 3, &buf);
  buf.value[S3_VISIBILITY] = CSS_KW_HIDDEN;
  ASSERT_EQ(Lay_SetStyleGroup(t, mark, FLOW_STYLE3, &buf), 1);
  EXPECT_EQ(Page_IsFocusItemShown(page_, image), 0);
  // A box not laid out yet, and no element, give no rectangle.
  Box_SetI32(t, shown, OBJ_Y, BOX_LOWEST);
  EXPECT_EQ(Page_GetFocusItemPosition(page_, image, &r, nullptr, FOCUS_RECT_PLACE), 0);
  EXPECT_EQ(Page_GetItemBoxRect(t, page_, image, &r, 1, 0), 0);
  // A use without an element can be created, but there is no path from it to a box, so it has
  // neither a rectangle nor a shown state.
  const CellRef bare = Page_NewUseRecord(page_, FOCUS_ITEM_OBJECT_USE, 0, 1);
  EXPECT_EQ(Page_GetFocusItemPosition(page_, bare, &r, nullptr, FOCUS_RECT_RING), 0);
  EXPECT_EQ(Page_IsFocusItemShown(page_, bare), 0);
}

// The state column uses its own numbering, apart from the PEL flags: 2 is link, 4 visited, 8
// hover, 16 active and 32 focus. A visited link under the mouse thus gives 4 | 8. Pressed has no
// bit there, so pressing a button changes the flags and asks for a repaint but leaves the state at
// 0.
TEST_F(FocusItems, PseudoStates) {
  struct Case {
    uint32_t flags;
    int32_t event;
    uint32_t expect;
    int changed, repaint;
    int32_t state;
  } cases[] = {
      {PEL_STATE_LINK, PAGE_EVENT_ACTIVATE, PEL_STATE_LINK | PEL_STATE_ACTIVE, 1, 1, 2 | 16},
      {PEL_PRESSABLE, PAGE_EVENT_MOUSEDOWN, PEL_PRESSABLE | PEL_PRESSED, 1, 1, 0},
      {0, PAGE_EVENT_MOUSEDOWN, 0, 0, 0, 0},
      {PEL_PRESSABLE | PEL_PRESSED, PAGE_EVENT_MOUSEUP, PEL_PRESSABLE, 1, 1, 0},
      {PEL_STATE_VISITED, PAGE_EVENT_MOUSEOVER, PEL_STATE_VISITED | PEL_STATE_HOVER, 1, 1, 4 | 8},
      // mouseout on a pressed button clears hover and pressed at once
      {PEL_PRESSABLE | PEL_PRESSED | PEL_STATE_HOVER, PAGE_EVENT_MOUSEOUT, PEL_PRESSABLE, 1, 1, 0},
      {PEL_STATE_HOVER, PAGE_EVENT_MOUSEOUT, 0, 1, 1, 0},
      {PEL_FORM_CONTROL, PAGE_EVENT_FOCUS, PEL_FORM_CONTROL | PEL_STATE_FOCUS, 1, 1, 32},
      // blur clears active together with focus
      {PEL_FORM_CONTROL | PEL_STATE_FOCUS | PEL_STATE_ACTIVE, PAGE_EVENT_BLUR, PEL_FORM_CONTROL, 1,
       1, 0},
      {PEL_NO_RECT, PAGE_EVENT_FOCUS, PEL_NO_RECT | PEL_STATE_FOCUS, 1, 0, 32},  // no ring
      {PEL_STATE_LINK, 99, PEL_STATE_LINK, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const CellRef r = Record(c.flags, Rect{0, 0, 10, 10});
    int32_t state = -1;
    // The repaint answer is compared in every row, so the call must write it even when nothing
    // changed.
    int repaint = -1;
    EXPECT_EQ(Page_UpdatePseudoFlags(page_, r, c.event, &state, &repaint), c.changed)
        << c.flags << " " << c.event;
    EXPECT_EQ(Page_ElementAt(page_, r)->flags, c.expect) << c.flags << " " << c.event;
    EXPECT_EQ(repaint, c.repaint) << c.flags << " " << c.event;
    // The state is compared only after a change; in the rows without one, the 0 in that column is
    // not checked.
    if (c.changed) {
      EXPECT_EQ(state, c.state) << c.flags << " " << c.event;
    }
  }
}

// State events restyle through the style layer's hook and repaint the
// ring where the view shows it; an event that changes nothing does neither.
TEST_F(FocusItems, PseudoEventsRestyleAndRepaintTheRing) {
  Page_SetDocumentSize(vp_, 240, 2000);
  vp_->scroll_y = 300;
  const CellRef r = Record(PEL_LINK | PEL_BLOCK | PEL_STATE_LINK, Rect{10, 400, 20, 20});
  // The hook is a plain function pointer and cannot capture the fixture, so it reaches the log
  // through g_page_host. The listener value 7 is handed through unchanged.
  Page_SetRestyleForStateFn([](PageObject*, CellRef record, intptr_t listener, int32_t state) {
    g_page_host->log.push_back("restyle " + std::to_string(record) + " " +
                               std::to_string(listener) + " " + std::to_string(state));
  });
  // Drops whatever the setup logged, so that log[0] is the first effect of the event: the restyle
  // comes before the ring's repaint.
  host_.log.clear();
  EXPECT_EQ(Page_OnPseudoEvent(page_, r, 7, PAGE_EVENT_MOUSEOVER), 1);
  std::vector<std::string> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "restyle " + std::to_string(r) + " 7 " +
                        std::to_string(PSEUDO_LINK | PSEUDO_HOVER));
  // The ring (default width 1) in view coordinates.
  EXPECT_NE(std::find(log.begin(), log.end(), "invalidate 9,99,22,22"), log.end())
      << ::testing::PrintToString(log);
  // The hover bit is already set, so the second event changes nothing and must return 0 with an
  // empty log.
  EXPECT_EQ(Page_OnPseudoEvent(page_, r, 7, PAGE_EVENT_MOUSEOVER), 0);
  EXPECT_TRUE(TakeLog().empty());
  Page_SetRestyleForStateFn(nullptr);
  EXPECT_EQ(Page_OnPseudoEvent(page_, r, 7, PAGE_EVENT_MOUSEOUT), 1);  // no hook: flags only
  EXPECT_EQ(Page_ElementAt(page_, r)->flags & PEL_STATE_HOVER, 0u);
}

TEST_F(FocusItems, ImagePointsAndQueries) {
  // The sizes hold the image's own 100 by 50 and then the shown 200 by 100, so a point is scaled
  // by one half: 10,20 becomes 5,10.
  const ImageSizes sizes{100, 50, 200, 100};
  int32_t x = 10, y = 20;
  Page_ScalePointToImage(frame_, &sizes, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 10);
  // Doubling the zoom halves the result once more. The exact x would be 2.5, and the expected 2
  // shows that the fraction is dropped.
  frame_->display.zoom_scale = 512;  // shown at twice the size
  x = 10;
  y = 20;
  Page_ScalePointToImage(frame_, &sizes, &x, &y);
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, 5);
  StrAtom url = Str_AtomFromCStr("http://host/map");
  // The point is appended as it is: a negative y is neither clamped nor refused. The query is an
  // atom of its own, released apart from the URL.
  StrAtom query = Page_BuildIsmapQuery(url, 5, -10);
  ASSERT_NE(query, nullptr);
  EXPECT_STREQ(Str_AtomText(query), "http://host/map?5,-10");
  Str_AtomRelease(query);
  Str_AtomRelease(url);
}

// ---- The hit test ----

PageHitBox g_hit;
PageHitHooks HitHooks() {
  PageHitHooks h{};
  // The coordinates are ignored and g_hit decides everything; a zero element stands for a point
  // with nothing under it.
  h.box_at_point = [](FrameRecord*, int32_t, int32_t, PageHitBox* out) {
    *out = g_hit;
    return g_hit.element != 0 ? 1 : 0;
  };
  h.link_text = [](FrameRecord*, CellRef) { return Str_BufFromCStr("link text"); };
  return h;
}

class HitTests : public FocusItems {
 protected:
  void SetUp() override {
    FocusItems::SetUp();
    const PageHitHooks hooks = HitHooks();
    Page_InstallHitHooks(&hooks);
    RenderTree* t = &vp_->tree;
    // The image element sits inside the link element, so a hit on the image can find the link only
    // by going up the tree.
    link_ = Box_NewKind1(t, 0, 0);
    image_ = Box_NewKind1(t, 0, 0);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, link_), 1);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, link_, 0, image_), 1);
    // g_hit is a global, so values from the test before would leak in without this reset.
    g_hit = PageHitBox{};
  }
  void TearDown() override {
    Page_InstallHitHooks(nullptr);
    FocusItems::TearDown();
  }
  // The point 5,5 has no effect on the answer, as the box hook ignores it; tests set g_hit.local_x
  // and local_y instead. The caller must pass the result to Page_FreeHitTestInfo.
  HitTestInfo Hit() {
    intptr_t words[ENG_HIT_WORDS];
    EXPECT_EQ(Eng_HitTest(&e_, frame_, 5, 5, words), 1);
    HitTestInfo info;
    // The engine answers in an array of words, and copying the bytes avoids reading that array
    // through another type. HitTestInfo must therefore not be larger than ENG_HIT_WORDS words.
    std::memcpy(&info, words, sizeof info);
    return info;
  }
  CellRef link_ = 0, image_ = 0;
};

TEST_F(HitTests, IsmapImageInsideALink) {
  StrAtom url = Str_AtomFromCStr("http://host/map");
  StrAtom src = Str_AtomFromCStr("http://host/i.png");
  const CellRef a = Page_NewElementRecord(page_, link_, 1, PEL_STATE_LINK);
  const CellRef link_record = Page_SetLinkRecord(page_, a, url, nullptr);
  ASSERT_NE(link_record, 0u);
  const CellRef img = Page_NewElementRecord(page_, image_, 2, 0);
  // Ties the image's record to the link's record through a record in between.
  ASSERT_EQ(Page_LinkRecord(page_, img, Page_NewKind1Record(page_, link_record)), 1);
  g_hit.element = image_;
  g_hit.content_kind = HIT_BOX_IMAGE;
  // The point 10,20 lies in the shown image of 200 by 100 and is scaled to its own 100 by 50,
  // which gives the 5,10 in the expected query.
  g_hit.local_x = 10;
  g_hit.local_y = 20;
  g_hit.image_url = src;
  g_hit.image = ImageSizes{100, 50, 200, 100};
  HitTestInfo info = Hit();
  EXPECT_EQ(info.flags, HIT_KIND_IMAGE | HIT_QUERY_URL | HIT_OWNED_URL);
  ASSERT_NE(info.url, nullptr);
  EXPECT_STREQ(Str_AtomText(info.url), "http://host/map?5,10");
  EXPECT_EQ(info.image_url, src);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.image_url_text), "http://host/i.png");
  // The query was built for this answer, as HIT_OWNED_URL says, so freeing the info releases it
  // and clears the pointer. The link's URL and the image URL remain the test's to release.
  Page_FreeHitTestInfo(&info);
  EXPECT_EQ(info.url, nullptr);
  Str_AtomRelease(url);
  Str_AtomRelease(src);
}

// A tap on an image that uses a map follows the area under the point to the
// image's own area record, with the area's URL.
TEST_F(HitTests, ImageMapAreasTakeTheTap) {
  RenderTree* t = &vp_->tree;
  const CellRef area_element = Box_NewKind1(t, 0, 0);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, area_element), 1);
  StrAtom url = Str_AtomFromCStr("http://host/area");
  const CellRef area =
      Page_NewElementRecord(page_, area_element, 7, PEL_LINK | PEL_AREA | PEL_NO_RECT | PEL_STATE_LINK);
  ASSERT_NE(Page_SetLinkRecord(page_, area, url, nullptr), 0u);
  const CellRef img = Page_NewElementRecord(page_, image_, 2, PEL_USES_MAP);
  ASSERT_NE(Page_SetMapName(page_, img, "m", 1), 0u);
  const CellRef map = Page_AddElementName(page_, "m", 1, NAME_NAME | NAME_MAP, 0x99, 0);
  // The circle is given in the image's own pixels. With the image shown at twice its size, centre
  // 20,20 and radius 5 become 40,40 and 10, so the tap at 40,40 hits and the one at 2,2 misses.
  // The 6 and 7 match the lengths of the strings before them.
  Page_AddMapArea(page_, map, intptr_t(area_element), "circle", 6, "20,20,5", 7, 1, 0);
  const Rect origin{0, 0, 200, 100};
  const ImageSizes twice{100, 50, 200, 100};
  ASSERT_EQ(Page_BuildAreaRecords(page_, img, &origin, &twice), 1);
  // The record built for the area is placed directly before the image's record, and it is this
  // copy, not the area's own record, that the hit reports.
  const CellRef copy = Coll_TreeLinks(&page_->store, img)->previous;
  g_hit.element = image_;
  g_hit.content_kind = HIT_BOX_IMAGE;
  g_hit.image = twice;
  struct Case {
    int32_t x, y;
    bool frame_focused;
    intptr_t record;
    intptr_t flags;
  } cases[] = {
      {40, 40, false, intptr_t(copy), HIT_KIND_IMAGE | HIT_LINK},  // the circle's centre
      {40, 40, true, intptr_t(copy), HIT_KIND_IMAGE | HIT_LINK | HIT_FOCUSED},
      {2, 2, false, 0, HIT_KIND_IMAGE},  // outside every area: the image alone
  };
  for (const Case& c : cases) {
    g_hit.local_x = c.x;
    g_hit.local_y = c.y;
    view_->focus_frame = c.frame_focused ? frame_ : nullptr;
    // HIT_FOCUSED needs the view's focus on this frame as well as the copy as the frame's focused
    // record, so both are set or cleared together.
    frame_->focused_record = c.frame_focused ? intptr_t(copy) : 0;
    HitTestInfo info = Hit();
    EXPECT_EQ(info.focus_record, c.record) << c.x;
    EXPECT_EQ(info.flags, c.flags) << c.x;
    if (c.record != 0) {
      ASSERT_NE(info.url, nullptr);
      EXPECT_STREQ(Str_AtomText(info.url), "http://host/area");
    }
    Page_FreeHitTestInfo(&info);
  }
  view_->focus_frame = nullptr;
  frame_->focused_record = 0;
  Str_AtomRelease(url);
}

TEST_F(HitTests, ALinkWithoutHrefAndTheFocus) {
  const CellRef a = Page_NewElementRecord(page_, link_, 1, PEL_LINK | PEL_STATE_LINK);
  // The link record exists but has no URL. The answer still carries a URL atom, made for it and
  // marked HIT_OWNED_URL, so callers can read the text without a null check.
  ASSERT_NE(Page_SetLinkRecord(page_, a, nullptr, nullptr), 0u);
  g_hit.element = image_;  // the point lies on the link's content
  struct Case {
    bool frame_has_focus, record_focused;
    intptr_t focused_flag;
  } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, HIT_FOCUSED}};
  for (const Case& c : cases) {
    // The first two cases set only one half of the condition: a focused record in a frame without
    // the view's focus, then the reverse. Neither may report the link as focused.
    view_->focus_frame = c.frame_has_focus ? frame_ : nullptr;
    frame_->focused_record = c.record_focused ? intptr_t(a) : 0;
    HitTestInfo info = Hit();
    EXPECT_EQ(info.flags, HIT_KIND_BOX | HIT_LINK | HIT_OWNED_URL | c.focused_flag);
    EXPECT_EQ(info.focused, c.focused_flag ? 1 : 0);
    EXPECT_EQ(info.focus_record, intptr_t(a));
    ASSERT_NE(info.url, nullptr);
    EXPECT_STREQ(Str_AtomText(info.url), "");
    ASSERT_NE(info.link_text, nullptr);
    EXPECT_STREQ(static_cast<const char*>(*info.link_text), "link text");
    Page_FreeHitTestInfo(&info);
    EXPECT_EQ(info.link_text, nullptr);
  }
  view_->focus_frame = nullptr;
  frame_->focused_record = 0;
}

TEST_F(HitTests, LinkUrlsAndEmptyAnswers) {
  StrAtom url = Str_AtomFromCStr("http://host/next");
  // Only PEL_STATE_LINK is set here, without PEL_LINK, and the hit still counts as a link.
  const CellRef a = Page_NewElementRecord(page_, link_, 1, PEL_STATE_LINK);
  Page_SetLinkRecord(page_, a, url, nullptr);
  g_hit.element = image_;
  g_hit.content_kind = HIT_BOX_CELL;
  HitTestInfo info = Hit();
  EXPECT_EQ(info.flags, HIT_KIND_CELL | HIT_LINK);
  EXPECT_EQ(info.url, url);  // the link's own: not released by the info
  Page_FreeHitTestInfo(&info);
  EXPECT_STREQ(Str_AtomText(url), "http://host/next");
  // Nothing under the point: an empty answer.
  g_hit = PageHitBox{};
  // Hit() also checks that the call returns 1, so a miss is a successful call with an empty answer
  // and not an error.
  info = Hit();
  EXPECT_EQ(info.flags, 0);
  EXPECT_EQ(info.url, nullptr);
  // A record handed in stands for its element.
  intptr_t words[ENG_HIT_WORDS];
  // g_hit is empty by now, so the link and its URL can come only from the record passed in place
  // of a node.
  EXPECT_EQ(Eng_HitTestNode(&e_, frame_, reinterpret_cast<void*>(intptr_t(a)), words), 1);
  std::memcpy(&info, words, sizeof info);
  EXPECT_EQ(info.focus_record, intptr_t(a));
  EXPECT_EQ(info.url, url);
  Page_FreeHitTestInfo(&info);
  Str_AtomRelease(url);
}

}  // namespace
