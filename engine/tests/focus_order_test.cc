// The focus orders: position order with its reverse order for equal keys,
// and tab indexes in front of the document order.
#include "engine/focus_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/page_elements.h"
#include "engine/tests/viewport_fixture.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "net/load_jobs.h"
#include "style/css_keywords.names.h"

namespace {

std::vector<intptr_t> Records(const std::vector<FocusOrderItem>& items) {
  std::vector<intptr_t> out;
  for (const FocusOrderItem& item : items) out.push_back(item.record);
  return out;
}

TEST(FocusOrder, PositionOrder) {
  struct Case {
    std::vector<FocusOrderItem> items;  // in record order
    std::vector<intptr_t> expect;
  } cases[] = {
      {{{1, 50, 0, 0}, {2, 10, 0, 0}, {3, 30, 0, 0}}, {2, 3, 1}},
      {{{1, 10, 20, 0}, {2, 10, 5, 0}}, {2, 1}},                       // same top: start x
      {{{1, 10, 5, 0}, {2, 10, 5, 0}, {3, 10, 5, 0}}, {3, 2, 1}},      // equal keys: reversed
      {{{1, -5, 0, 0}, {2, 0, 0, 0}, {3, -10, 0, 0}}, {3, 1, 2}},      // signed
      {{}, {}},
  };
  for (Case& c : cases) {
    Page_SortPositionOrder(c.items.data(), int32_t(c.items.size()));
    EXPECT_EQ(Records(c.items), c.expect);
  }
}

TEST(FocusOrder, TabIndexesGoFirst) {
  struct Case {
    std::vector<FocusOrderItem> items;  // in document order
    std::vector<intptr_t> expect;
  } cases[] = {
      // Tab indexes 3, 1, 0, 2: 1, 2, 3, then the one without.
      {{{1, 0, 0, 3}, {2, 0, 0, 1}, {3, 0, 0, 0}, {4, 0, 0, 2}}, {2, 4, 1, 3}},
      // Equal tab indexes keep document order; the rest too.
      {{{1, 0, 0, 0}, {2, 0, 0, 5}, {3, 0, 0, 0}, {4, 0, 0, 5}, {5, 0, 0, -1}}, {2, 4, 1, 3, 5}},
      {{{1, 0, 0, 0}, {2, 0, 0, 0}}, {1, 2}},
  };
  for (Case& c : cases) {
    Page_SortTabIndexOrder(c.items.data(), int32_t(c.items.size()));
    EXPECT_EQ(Records(c.items), c.expect);
  }
}

}  // namespace

// ---- Orders over a page's element records ----

namespace {

class RecordOrders : public ViewportPageTest {
 protected:
  void SetUp() override {
    ViewportPageTest::SetUp();
    Page_SetDocumentSize(vp_, 240, 2000);
    // The focus moves only within a frame that shows a document.
    frame_->document_load = reinterpret_cast<intptr_t>(&handle_);
  }
  void TearDown() override {
    frame_->document_load = 0;
    ViewportPageTest::TearDown();
  }
  LoadHandleRecord handle_{};
  // A render element in document order and its record (made in any order).
  // Its first box is a block whose default style is visible: it is shown.
  CellRef Element() {
    const CellRef e = BareElement();
    RenderTree* t = &vp_->tree;
    const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, e, 0, block), 1);
    Box_SetRef(t, e, ELEM_PRINCIPAL, block);
    return e;
  }
  CellRef BareElement() {
    RenderTree* t = &vp_->tree;
    const CellRef e = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, e), 1);
    return e;
  }
  CellRef Record(CellRef element, int32_t y, int32_t tab_index = 0, uint32_t flags = PEL_LINK) {
    const CellRef r = Page_NewElementRecord(page_, element, intptr_t(element), flags);
    EXPECT_NE(r, 0u);
    PageElementRecord* e = Page_ElementAt(page_, r);
    e->rect = Rect{10, y, 20, 20};
    e->start_x = 10;
    e->start_y = y + 20;
    e->tab_index = tab_index;
    return r;
  }
  std::vector<CellRef> Walk(int32_t direction) {
    std::vector<CellRef> out;
    for (CellRef r = Page_NextFocusItemInView(page_, 0, direction, nullptr, nullptr); r != 0;
         r = Page_NextFocusItemInView(page_, r, direction, nullptr, nullptr))
      out.push_back(r);
    return out;
  }
};

TEST_F(RecordOrders, DocumentOrderOnlyByDefault) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  const CellRef a = Element(), b = Element(), c = Element();
  const CellRef rc = Record(c, 10), ra = Record(a, 50), rb = Record(b, 30);
  Page_BuildFocusOrders(page_);
  EXPECT_EQ(Walk(FOCUS_PRIMARY_FORWARD), (std::vector<CellRef>{ra, rb, rc}));
  EXPECT_EQ(Walk(FOCUS_PRIMARY_BACK), (std::vector<CellRef>{rc, rb, ra}));
  EXPECT_TRUE(Walk(FOCUS_SECONDARY_FORWARD).empty());
  EXPECT_TRUE(Walk(FOCUS_SECONDARY_BACK).empty());
  EXPECT_EQ(page_->flags & PAGE_ORDERS_STALE, 0u);
}

TEST_F(RecordOrders, PositionOrderAndBoth) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_BOTH;  // position primary, document secondary
  const CellRef a = Element(), b = Element(), c = Element();
  const CellRef ra = Record(a, 50), rb = Record(b, 10), rc = Record(c, 10);
  Page_BuildFocusOrders(page_);
  // Same top and start x: the later record first.
  EXPECT_EQ(Walk(FOCUS_PRIMARY_FORWARD), (std::vector<CellRef>{rc, rb, ra}));
  EXPECT_EQ(Walk(FOCUS_SECONDARY_FORWARD), (std::vector<CellRef>{ra, rb, rc}));
}

TEST_F(RecordOrders, TabIndexesFirst) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  e_.applied[ENG_SET_IMAGE_MAP_FOCUS] = 1;  // tab indexes on
  const CellRef e3 = Element(), e1 = Element(), e0 = Element(), e2 = Element();
  const CellRef r3 = Record(e3, 10, 3), r1 = Record(e1, 20, 1), r0 = Record(e0, 30, 0),
                r2 = Record(e2, 40, 2);
  Page_BuildFocusOrders(page_);
  EXPECT_EQ(Walk(FOCUS_PRIMARY_FORWARD), (std::vector<CellRef>{r1, r2, r3, r0}));
  EXPECT_EQ(Page_FirstTabIndexRecord(page_), r1);
  // The initial focus takes the lowest tab index when the preference is on.
  frame_->display.flags_b |= 0x800;
  Page_RestoreFocus(page_);
  EXPECT_EQ(frame_->focused_record, intptr_t(r1));
}

TEST_F(RecordOrders, AreaRecordsOfAnImage) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  // AREA elements draw no box: their copies show as part of the image.
  const CellRef image = Element(), area_element = BareElement(), no_link = BareElement();
  const CellRef area_record = Record(area_element, 0, 0, PEL_AREA | PEL_NO_RECT);
  Record(no_link, 0, 0, PEL_AREA | PEL_NO_RECT);
  const CellRef img = Record(image, 200, 0, PEL_USES_MAP);
  ASSERT_NE(Page_SetMapName(page_, img, "m", 1), 0u);
  const CellRef map = Page_AddElementName(page_, "m", 1, NAME_NAME | NAME_MAP, 0x99, 0);
  Page_AddMapArea(page_, map, intptr_t(area_element), "circle", 6, "20,20,5", 7, 1, 0);
  Page_AddMapArea(page_, map, intptr_t(no_link), "rect", 4, "0,0,5,5", 7, 0, 0);  // no link
  const Rect origin{100, 200, 200, 100};
  const ImageSizes twice{100, 50, 200, 100};
  EXPECT_EQ(Page_BuildAreaRecords(page_, img, &origin, &twice), 1);
  // The copy sits right before the image: a 20 by 20 square at (30, 30).
  CellRef copy = Coll_TreeLinks(&page_->store, img)->previous;
  const PageElementRecord* e = Page_ElementAt(page_, copy);
  EXPECT_EQ(e->flags & (PEL_LINK | PEL_AREA_COPY), PEL_LINK | PEL_AREA_COPY);
  EXPECT_EQ(RectText(&e->rect), "130,230,20,20");
  EXPECT_EQ(e->start_y, 250);
  EXPECT_EQ(e->node, Page_ElementAt(page_, area_record)->node);
  // The document order takes the areas at the image's place.
  Page_BuildFocusOrders(page_);
  EXPECT_EQ(Walk(FOCUS_PRIMARY_FORWARD), std::vector<CellRef>{copy});
  // Rebuilding replaces the copies and keeps the focus on the new one.
  frame_->focused_record = intptr_t(copy);
  EXPECT_EQ(Page_BuildAreaRecords(page_, img, &origin, &twice), 1);
  copy = Coll_TreeLinks(&page_->store, img)->previous;
  EXPECT_EQ(frame_->focused_record, intptr_t(copy));
}

TEST_F(RecordOrders, FocusComesBackAfterAHistoryVisit) {
  const CellRef a = Element(), b = Element();
  Record(a, 10);
  const CellRef rb = Record(b, 1500);  // out of view
  vp_->pending_focus = 1;             // the second record had the focus
  Page_RestoreFocus(page_);           // even with the preference off
  EXPECT_EQ(frame_->focused_record, intptr_t(rb));
  EXPECT_EQ(vp_->pending_focus, -1);
  // With the preference on, a focus out of view is dropped and the first
  // item in view chosen instead.
  frame_->focused_record = 0;
  vp_->pending_focus = 1;
  frame_->display.flags_b |= 0x800;
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  Page_BuildFocusOrders(page_);
  Page_RestoreFocus(page_);
  EXPECT_NE(frame_->focused_record, intptr_t(rb));
  EXPECT_NE(frame_->focused_record, 0);
}

}  // namespace

namespace {

class AfterLayout : public RecordOrders {
 protected:
  // A render element whose block sits at (x, y) inside the root layer.
  CellRef Placed(int32_t x, int32_t y, int32_t w, int32_t h, CellRef parent = 0) {
    RenderTree* t = &vp_->tree;
    if (layer_ == 0) {
      layer_ = Box_NewKind3(t, 0, 0);
      EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, layer_), 1);
      t->rootBox = layer_;
    }
    const CellRef block = Box_NewKind11(t, BLOCK_CODE_BLOCK);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, layer_, 0, block), 1);
    Box_SetI32(t, block, BLOCK_X, x);
    Box_SetI32(t, block, BLOCK_Y, y);
    Box_SetI32(t, block, BLOCK_WIDTH, w);
    Box_SetI32(t, block, BLOCK_HEIGHT, h);
    const CellRef e = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, parent != 0 ? parent : t->store.root, 0, e), 1);
    Box_SetRef(t, e, ELEM_PRINCIPAL, block);
    return e;
  }
  CellRef layer_ = 0;
};

TEST_F(AfterLayout, RecordsTakeTheirBoxesAndTheOrdersFollow) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  const CellRef link = Placed(5, 100, 50, 20);
  const CellRef inner = Placed(0, 0, 0, 0);  // an empty box adds nothing
  (void)inner;
  const CellRef r = Page_NewElementRecord(page_, link, 1, PEL_LINK | PEL_OWN_BOX);
  Page_AfterLayout(page_);
  const PageElementRecord* e = Page_ElementAt(page_, r);
  EXPECT_EQ(RectText(&e->rect), "5,100,50,20");
  EXPECT_EQ(e->start_x, 5);
  EXPECT_EQ(e->start_y, 120);
  EXPECT_EQ(e->flags & PEL_NO_RECT, 0u);
  EXPECT_EQ(Page_NextFocusItemInView(page_, 0, FOCUS_PRIMARY_FORWARD, nullptr, nullptr), r);
  // Moved by a marquee, the record follows.
  Page_OffsetElementRecord(page_, r, 10, -5);
  EXPECT_EQ(RectText(&Page_ElementAt(page_, r)->rect), "15,95,50,20");
}

TEST_F(AfterLayout, RecordRectsFollowMovedBoxesWithoutALayoutPass) {
  const CellRef link = Placed(5, 100, 50, 20);
  const CellRef r = Page_NewElementRecord(page_, link, 1, PEL_LINK | PEL_OWN_BOX);
  const CellRef image = Placed(20, 200, 100, 50);
  const CellRef area_element = Element();
  Page_NewElementRecord(page_, area_element, 2, PEL_AREA | PEL_NO_RECT);
  const CellRef img = Page_NewElementRecord(page_, image, 3, PEL_USES_MAP);
  ASSERT_NE(Page_SetMapName(page_, img, "m", 1), 0u);
  const CellRef map = Page_AddElementName(page_, "m", 1, NAME_NAME | NAME_MAP, 0x99, 0);
  Page_AddMapArea(page_, map, intptr_t(area_element), "circle", 6, "20,20,5", 7, 1, 0);
  Page_AfterLayout(page_);
  const CellRef copy = Coll_TreeLinks(&page_->store, img)->previous;
  ASSERT_NE(Page_ElementAt(page_, copy)->flags & PEL_AREA_COPY, 0u);
  EXPECT_EQ(RectText(&Page_ElementAt(page_, copy)->rect), "35,215,10,10");
  const CellRef first = Page_NextFocusItemInView(page_, 0, FOCUS_PRIMARY_FORWARD, nullptr, nullptr);
  // A style change moves both boxes down by 30.
  RenderTree* t = &vp_->tree;
  for (CellRef e : {link, image}) {
    const CellRef block = Box_GetRef(t, e, ELEM_PRINCIPAL);
    Box_SetI32(t, block, BLOCK_Y, Box_GetI32(t, block, BLOCK_Y) + 30);
  }
  Page_UpdateRecordRects(page_);
  EXPECT_EQ(RectText(&Page_ElementAt(page_, r)->rect), "5,130,50,20");
  EXPECT_EQ(Page_ElementAt(page_, r)->start_y, 150);
  EXPECT_EQ(Coll_TreeLinks(&page_->store, img)->previous, copy);  // the same copy, moved
  EXPECT_EQ(RectText(&Page_ElementAt(page_, copy)->rect), "35,245,10,10");
  EXPECT_EQ(RectText(&Page_ElementAt(page_, img)->rect), "20,230,100,50");
  EXPECT_EQ(Page_NextFocusItemInView(page_, 0, FOCUS_PRIMARY_FORWARD, nullptr, nullptr), first);
}

TEST_F(AfterLayout, LayoutsOffsetsPlaceBoxesWhenInstalled) {
  // The stand-in adds (1000, 2000) for every box it is asked about and
  // reports a fixed flow for boxes below y 100.
  static int32_t asked_y;
  Page_SetBoxOffsetsFn([](RenderTree* t, CellRef box, int32_t* x, int32_t* y) {
    asked_y = Box_Kind(t, box) == BOX_KIND_BLOCK ? Box_GetI32(t, box, BLOCK_Y) : -1;
    *x += 1000;
    *y += 2000;
    return asked_y >= 100 ? int32_t{BOX_OFFSETS_FIXED} : 0;
  });
  RenderTree* t = &vp_->tree;
  const CellRef top = Placed(5, 10, 50, 20);
  const CellRef low = Placed(5, 150, 50, 20);
  // An image inside the low block: its own position plus the block's.
  const CellRef image = Box_InsertKind23(t, Box_GetRef(t, low, ELEM_PRINCIPAL), 0, 0, 0);
  Box_SetI32(t, image, OBJ_X, 7);
  Box_SetI32(t, image, OBJ_Y, 8);
  Box_SetI32(t, image, OBJ_WIDTH, 30);
  Box_SetI32(t, image, OBJ_HEIGHT, 40);
  struct Case {
    CellRef box;
    const char* rect;
    int fixed;
  } cases[] = {
      {Box_GetRef(t, top, ELEM_PRINCIPAL), "1000,2000,50,20", 0},  // layout counts the block
      {Box_GetRef(t, low, ELEM_PRINCIPAL), "1000,2000,50,20", 1},
      {image, "1007,2008,30,40", 1},
  };
  for (const Case& c : cases) {
    Rect r;
    int fixed = -1;
    ASSERT_EQ(Page_PlaceBox(t, c.box, &r, &fixed), 1);
    EXPECT_EQ(RectText(&r), c.rect);
    EXPECT_EQ(fixed, c.fixed) << c.rect;
  }
  GeometryResult g;
  EXPECT_EQ(Page_BoxGeometry(t, low, 1, &g), 1);
  EXPECT_NE(g.flags & GEOMETRY_FIXED, 0u);
  Page_SetBoxOffsetsFn(nullptr);
  Rect r;
  int fixed = 0;
  ASSERT_EQ(Page_PlaceBox(t, image, &r, &fixed), 1);
  EXPECT_EQ(RectText(&r), "12,158,30,40");  // without layout: the positions added up
}

TEST_F(AfterLayout, ABoxNotLaidOutStopsThePass) {
  const CellRef late = Placed(0, BOX_LOWEST, 10, 10);
  GeometryResult g;
  EXPECT_EQ(Page_BoxGeometry(&vp_->tree, late, 1, &g), -2);
  EXPECT_TRUE(Rect_IsEmpty(&g.rect));
  EXPECT_EQ(g.first_left, kGeometryUnset);
  EXPECT_EQ(g.baseline, INT32_MAX);
  const CellRef r = Page_NewElementRecord(page_, late, 1, PEL_LINK | PEL_OWN_BOX);
  EXPECT_EQ(Page_UpdateElementRecord(page_, r), -2);
  EXPECT_NE(Page_ElementAt(page_, r)->flags & PEL_NO_RECT, 0u);
  page_->flags |= PAGE_ORDERS_STALE;
  Page_AfterLayout(page_);
  EXPECT_NE(page_->flags & PAGE_ORDERS_STALE, 0u);  // the orders stay as they were
}

TEST_F(AfterLayout, OnlyRecordsFromWhereFormattingWalkedAreMeasuredAgain) {
  e_.applied[ENG_SET_FOCUS_BITS] = TAB_ORDER_DOCUMENT_PRIMARY;
  RenderTree* t = &vp_->tree;
  const CellRef a = Placed(0, 0, 50, 20), b = Placed(0, 100, 50, 20), c = Placed(0, 200, 50, 20);
  const CellRef late = Placed(0, BOX_LOWEST, 50, 20), after = Placed(0, 400, 50, 20);
  CellRef records[5];
  const CellRef elements[5] = {a, b, c, late, after};
  for (int i = 0; i < 5; ++i)
    records[i] = Page_NewElementRecord(page_, elements[i], i + 1, PEL_LINK | PEL_OWN_BOX);
  auto block = [&](CellRef element) { return Box_GetRef(t, element, ELEM_PRINCIPAL); };
  auto top = [&](int i) { return Page_ElementAt(page_, records[i])->rect.y; };
  auto move_all = [&](int32_t dy) {
    for (CellRef e : elements) {
      if (Box_GetI32(t, block(e), BLOCK_Y) != BOX_LOWEST)
        Box_SetI32(t, block(e), BLOCK_Y, Box_GetI32(t, block(e), BLOCK_Y) + dy);
    }
  };
  auto walked_from = [&](CellRef element) {
    t->walkedWhole = 0;
    t->walkedFrom = block(element);
    t->walkedFromEdge = 1;
  };
  // Nothing noted: every record is measured, up to the box not laid out.
  Page_AfterLayout(page_);
  EXPECT_EQ(top(0), 0);
  EXPECT_EQ(top(2), 200);
  EXPECT_NE(Page_ElementAt(page_, records[3])->flags & PEL_NO_RECT, 0u);
  // A walk from b: the boxes before it kept their places, the rest are
  // measured again; the record that stopped the last pass is measured too.
  Box_SetI32(t, block(late), BLOCK_Y, 300);
  move_all(5);
  walked_from(b);
  Page_AfterLayout(page_);
  EXPECT_EQ(top(0), 0);
  EXPECT_EQ(top(1), 105);
  EXPECT_EQ(top(2), 205);
  EXPECT_EQ(top(3), 305);
  EXPECT_EQ(top(4), 405);
  EXPECT_EQ(t->walkedFrom, 0u);  // taken
  // Records the last pass measured keep their rectangles up to where the
  // next walk began.
  move_all(5);
  walked_from(after);
  Page_AfterLayout(page_);
  EXPECT_EQ(top(3), 305);
  EXPECT_EQ(top(4), 410);
  // Without a place (another layer walked, a full pass) all are measured,
  // and so with nothing noted at all.
  t->walkedWhole = 1;
  Page_AfterLayout(page_);
  EXPECT_EQ(top(0), 10);
  EXPECT_EQ(top(3), 310);
  move_all(1);
  Page_AfterLayout(page_);
  EXPECT_EQ(top(0), 11);
  // The orders hold every record either way.
  EXPECT_EQ(Walk(FOCUS_PRIMARY_FORWARD).size(), 5u);
}

}  // namespace

namespace {

// Element rectangles over placed boxes: own, element, subtree, ring outset,
// the scroll box clip and the inner rectangle.
class ElementRects : public AfterLayout {
 protected:
  void SetClass(CellRef element, int32_t cls) {
    Box_SetI32(&vp_->tree, element, ELEM_CLASS, cls);
  }
  CellRef Block(CellRef element) { return Box_GetRef(&vp_->tree, element, ELEM_PRINCIPAL); }
  // Stores style words of one group in the box.
  void Style(CellRef box, int word, uint32_t type, std::initializer_list<std::pair<int, int32_t>> v) {
    StyleRecord buf;
    Lay_GetStyleGroup(&vp_->tree, box, word, type, &buf);
    for (const auto& [i, value] : v) buf.value[i] = value;
    ASSERT_EQ(Lay_SetStyleGroup(&vp_->tree, box, word, &buf), 1);
  }
};

TEST_F(ElementRects, OwnAndElementRectangles) {
  const CellRef root = Placed(0, 0, 240, 2000);
  Box_SetI32(&vp_->tree, Block(root), BLOCK_CODE, BLOCK_CODE_ROOT);
  Page_NewElementRecord(page_, root, 1, PEL_BLOCK);
  const CellRef link = Placed(5, 100, 50, 20);
  Page_NewElementRecord(page_, link, 2, PEL_LINK | PEL_BLOCK);  // default ring: 1
  const CellRef apart = Placed(200, 300, 10, 10, link);
  SetClass(apart, 5);
  const CellRef hidden = Placed(0, 0, 1, 1, link);  // class 0: its subtree draws nothing
  const CellRef under = Placed(0, 900, 10, 10, hidden);
  SetClass(under, 5);
  const CellRef plain = Placed(0, 1500, 10, 10, link);  // an ordinary class adds nothing
  SetClass(plain, 3);

  Rect r;
  // The root block stands for the viewport, without any ring.
  ASSERT_EQ(Page_GetElementOwnRect(frame_, root, &r), 1);
  EXPECT_EQ(RectText(&r), "0,0," + std::to_string(Page_ViewportWidth(vp_)) + "," +
                              std::to_string(Page_ViewportHeight(vp_)));
  ASSERT_EQ(Page_GetElementOwnRect(frame_, link, &r), 1);
  EXPECT_EQ(RectText(&r), "4,99,52,22");
  vp_->scroll_y = 50;
  ASSERT_EQ(Page_GetElementRect(frame_, link, &r), 1);
  EXPECT_EQ(RectText(&r), "4,49,206,211");  // united with the class-5 box, in view coordinates
  // Without a placed box: empty.
  EXPECT_EQ(Page_GetElementOwnRect(frame_, Placed(0, BOX_LOWEST, 5, 5), &r), 0);
  EXPECT_TRUE(Rect_IsEmpty(&r));
}

TEST_F(ElementRects, SubtreeTakesEachBlockOnceAndEntersTheRest) {
  const CellRef top = BareElement();  // no box of its own: entered
  const CellRef a = Placed(10, 10, 20, 20, top);
  Placed(500, 500, 5, 5, a);  // inside a's block: skipped
  const CellRef wrapper = BareElement();
  Coll_TreeDetach(&vp_->tree.store, wrapper);
  ASSERT_EQ(Coll_TreeInsertBefore(&vp_->tree.store, top, 0, wrapper), 1);
  Placed(100, 40, 10, 10, wrapper);
  Rect r;
  ASSERT_EQ(Page_GetSubtreeRect(&vp_->tree, top, &r), 1);
  EXPECT_EQ(RectText(&r), "10,10,100,40");
  ASSERT_EQ(Page_GetSubtreeRect(&vp_->tree, a, &r), 1);
  EXPECT_EQ(RectText(&r), "10,10,20,20");
  EXPECT_EQ(Page_GetSubtreeRect(&vp_->tree, BareElement(), &r), 0);
}

TEST_F(ElementRects, RingOutsetCountsAreasStickingOut) {
  const CellRef image = Placed(20, 20, 40, 40);
  // Area copies stand right before the image's record.
  const CellRef area = Page_NewElementRecord(page_, image, 9, PEL_AREA_COPY | PEL_LINK);
  Page_ElementAt(page_, area)->rect = Rect{15, 30, 10, 10};  // 5 left of the image
  const CellRef r = Page_NewElementRecord(page_, image, 3, PEL_USES_MAP);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(Page_GetRingOutset(frame_, image), 5 + 1);
  // Areas inside the image: the default ring alone.
  Page_ElementAt(page_, area)->rect = Rect{25, 25, 10, 10};
  EXPECT_EQ(Page_GetRingOutset(frame_, image), 1);
  // A focusable record: its own ring; nothing at all: 0.
  Page_ElementAt(page_, r)->flags = PEL_LINK | PEL_FORM_CONTROL;
  EXPECT_EQ(Page_GetRingOutset(frame_, image), 1);
  EXPECT_EQ(Page_GetRingOutset(frame_, Element()), 0);
}

// The rectangles of a focus item that come from its boxes: a block box's
// own in the block mode, the live boxes of an item fixed to the viewport,
// and the inside of the border for a ring drawn there.
TEST_F(ElementRects, FocusItemRectanglesFromTheBoxes) {
  const CellRef e = Placed(40, 50, 100, 30);
  Style(Block(e), BLOCK_STYLE0, 0,
        {{S0_BORDER_TOP, 2}, {S0_BORDER_RIGHT, 2}, {S0_BORDER_BOTTOM, 2}, {S0_BORDER_LEFT, 2}});
  vp_->scroll_y = 100;
  struct Case {
    uint32_t flags;
    Rect stored;  // what the last layout left in the record
    int32_t mode;
    const char* expect;  // rectangle and ring width, "none" when none
  } cases[] = {
      {PEL_LINK | PEL_BLOCK, {1, 2, 3, 4}, FOCUS_RECT_BLOCK, "40,50,100,30 1"},
      {PEL_LINK | PEL_BLOCK, {1, 2, 3, 4}, FOCUS_RECT_PLACE, "1,2,3,4 1"},
      {PEL_LINK | PEL_FORM_CONTROL | PEL_OWN_BOX | PEL_VIEWPORT_FIXED,
       {1, 2, 3, 4},
       FOCUS_RECT_PLACE,
       "40,-50,100,30 1"},
      {PEL_LINK | PEL_FORM_CONTROL | PEL_OWN_BOX | PEL_VIEWPORT_FIXED,
       {1, 2, 3, 4},
       FOCUS_RECT_RING,
       "39,49,102,32 1"},
      {PEL_LINK | PEL_FORM_CONTROL | PEL_RING_INSIDE,
       {40, 50, 100, 30},
       FOCUS_RECT_RING,
       "42,52,96,26 1"},
      {PEL_LINK | PEL_FORM_CONTROL | PEL_RING_INSIDE,
       {40, 50, 100, 30},
       FOCUS_RECT_BLOCK,
       "43,53,94,24 1"},
      {PEL_LINK | PEL_FORM_CONTROL | PEL_RING_INSIDE,
       {40, 50, 100, 30},
       FOCUS_RECT_PLACE,
       "40,50,100,30 1"},
  };
  for (const Case& c : cases) {
    const CellRef r = Page_NewElementRecord(page_, e, 1, c.flags);
    ASSERT_NE(r, 0u);
    Page_ElementAt(page_, r)->rect = c.stored;
    Rect out;
    int32_t ring = -1;
    const std::string got = Page_GetFocusItemPosition(page_, r, &out, &ring, c.mode)
                                ? RectText(&out) + " " + std::to_string(ring)
                                : "none";
    EXPECT_EQ(got, c.expect) << c.flags << " mode " << c.mode;
  }
  // A fixed item whose boxes have no place yet is nowhere.
  Box_SetI32(&vp_->tree, Block(e), BLOCK_Y, BOX_LOWEST);
  const CellRef unplaced =
      Page_NewElementRecord(page_, e, 1, PEL_LINK | PEL_OWN_BOX | PEL_VIEWPORT_FIXED);
  Rect out;
  EXPECT_EQ(Page_GetFocusItemPosition(page_, unplaced, &out, nullptr, FOCUS_RECT_PLACE), 0);
}

TEST_F(ElementRects, ScrollBoxClipAndInnerRect) {
  const CellRef e = Placed(10, 10, 100, 50);
  const CellRef box = Block(e);
  Style(box, BLOCK_STYLE0, 0,
        {{S0_BORDER_TOP, 2}, {S0_BORDER_RIGHT, 3}, {S0_BORDER_BOTTOM, 4}, {S0_BORDER_LEFT, 5},
         {S0_PADDING_LEFT, 10}});
  struct Case {
    Rect rect;
    int shown;
  } cases[] = {
      {{30, 20, 5, 5}, 1},   // inside the content
      {{10, 10, 15, 5}, 0},  // on the border and padding only
      {{0, 0, 5, 5}, 0},     // outside
      {{100, 50, 50, 50}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Page_ClipToScrollBox(&vp_->tree, box, &c.rect), c.shown) << RectText(&c.rect);
  }
  Style(box, BLOCK_STYLE1, 1, {{S1_VISIBILITY, CSS_KW_HIDDEN}});
  EXPECT_EQ(Page_ClipToScrollBox(&vp_->tree, box, &cases[0].rect), 0);

  Rect r{0, 0, 100, 50};
  Page_BoxInnerRect(&vp_->tree, box, 0, &r);
  EXPECT_EQ(RectText(&r), "5,2,92,44");
  r = Rect{0, 0, 100, 50};
  Page_BoxInnerRect(&vp_->tree, box, 30, &r);  // the radius stops at half the size
  EXPECT_EQ(RectText(&r), "35,24,32,0");
}

// Offset rectangles and content boxes over a hand-built tree: a block in a
// block, an image shown by a mark in a line container, a table cell, an
// inline element and a row group.
class OffsetRects : public ElementRects {
 protected:
  void SetUp() override {
    ElementRects::SetUp();
    if (HasFatalFailure()) return;
    RenderTree* t = &vp_->tree;
    outer_ = Placed(100, 200, 200, 300);
    SetClass(outer_, 2);
    block_ = Placed(5, 10, 50, 20);
    Move(Block(block_), Block(outer_));
    SetClass(block_, 2);
    // The image: a mark in the outer block's flow, its box in a container.
    const CellRef container = Box_InsertKind19(t, Block(outer_), 0);
    Box_SetI32(t, container, CONT_X, 20);
    Box_SetI32(t, container, CONT_Y, 30);
    Box_SetI32(t, container, CONT_LINE_WIDTH, 180);
    Box_SetI32(t, container, CONT_HEIGHT, 50);
    const CellRef mark = Box_InsertKind20(t, container, 0);
    image_box_ = Box_InsertKind23(t, container, 0, BoxWord(mark), 0);
    Box_SetRef(t, mark, FLOW_SHOWN, image_box_);
    Box_SetI32(t, image_box_, OBJ_X, 7);
    Box_SetI32(t, image_box_, OBJ_Y, 8);
    Box_SetI32(t, image_box_, OBJ_WIDTH, 30);
    Box_SetI32(t, image_box_, OBJ_HEIGHT, 40);
    image_ = Element(mark, 8);
    // The cell: its content block in a flow two levels below the cell box.
    const CellRef cell = Box_InsertKind16(t, Block(outer_), 0);
    for (int w : {7, 8, 9, 10}) Box_SetI32(t, cell, w, 50 + 10 * (w - 7));
    const CellRef flow = Box_AddKind8Group(t, cell);
    const CellRef content = Box_InsertKind11(t, flow, 0, BLOCK_CODE_CELL);
    cell_ = Element(content, 18);
    inline_ = Element(Box_InsertKind20(t, container, 0), 7);
    row_group_ = Element(0, 16);
  }
  void Move(CellRef box, CellRef parent) {
    RenderTree* t = &vp_->tree;
    Coll_TreeDetach(&t->store, box);
    ASSERT_EQ(Coll_TreeInsertBefore(&t->store, parent, 0, box), 1);
  }
  CellRef Element(CellRef principal, int32_t cls) {
    RenderTree* t = &vp_->tree;
    const CellRef e = Box_NewKind1(t, 0, 0);
    EXPECT_EQ(Coll_TreeInsertBefore(&t->store, t->store.root, 0, e), 1);
    Box_SetRef(t, e, ELEM_PRINCIPAL, principal);
    SetClass(e, cls);
    return e;
  }
  CellRef outer_ = 0, block_ = 0, image_ = 0, image_box_ = 0, cell_ = 0, inline_ = 0,
          row_group_ = 0;
};

TEST_F(OffsetRects, ByLayoutClass) {
  struct Case {
    const char* name;
    CellRef element;
    int relative;
    const char* rect;
  } cases[] = {
      {"block", block_, 0, "5,10,50,20"},
      {"block placed", block_, 1, "105,210,50,20"},
      {"image", image_, 0, "7,8,30,40"},
      {"image placed", image_, 1, "127,238,30,40"},
      {"cell", cell_, 0, "50,60,70,80"},
      {"cell placed", cell_, 1, "150,260,70,80"},
      {"inline element", inline_, 1, "0,0,0,0"},
      {"row group", row_group_, 1, "0,0,0,0"},
  };
  for (const Case& c : cases) {
    Rect r{1, 1, 1, 1};
    EXPECT_EQ(Page_GetOffsetRect(&vp_->tree, c.element, c.relative, &r), 0) << c.name;
    EXPECT_EQ(RectText(&r), c.rect) << c.name;
  }
  // A box without a position yet.
  Box_SetI32(&vp_->tree, image_box_, OBJ_Y, BOX_LOWEST);
  Rect r;
  EXPECT_EQ(Page_GetOffsetRect(&vp_->tree, image_, 0, &r), -2);
  EXPECT_EQ(RectText(&r), "0,0,0,0");
}

TEST_F(OffsetRects, AnInlineElementCoversItsLinesFromStartToEnd) {
  RenderTree* t = &vp_->tree;
  // A link from x 40 on its first line to x 32 on the next, in the
  // container at (20, 30) of the outer block at (100, 200).
  const CellRef container = Coll_TreeLinks(&t->store, image_box_)->parent;
  const CellRef mark = Box_InsertKind20(t, container, 0);
  const CellRef start = Box_InsertKind30(t, container, 0, mark);
  Box_SetRef(t, mark, FLOW_SHOWN, start);
  const CellRef end = Box_InsertKind31(t, container, 0, mark);
  ASSERT_EQ(Box_GetRef(t, start, INLINE_END), end);
  const CellRef link = Element(mark, 7);
  GeometryResult g;
  Rect r;
  // Not on a line yet: no rectangle, and nothing waits for it.
  ASSERT_EQ(Page_BoxGeometry(t, link, 1, &g), 1);
  EXPECT_EQ(RectText(&g.rect), "0,0,0,0");
  // Words: x, y, edge width, height, then the start's right edge or the
  // end's left edge on its line.
  const int words[] = {OBJ_X, OBJ_Y, 4, 5};
  const int32_t start_words[] = {40, 0, 2, 16}, end_words[] = {30, 20, 2, 16};
  for (int i = 0; i < 4; ++i) {
    Box_SetI32(t, start, words[i], start_words[i]);
    Box_SetI32(t, end, words[i], end_words[i]);
  }
  Box_SetI32(t, start, 7, 180);
  Box_SetI32(t, end, 6, 0);
  ASSERT_EQ(Page_BoxGeometry(t, link, 1, &g), 1);
  EXPECT_EQ(RectText(&g.rect), "120,230,180,36");
  EXPECT_EQ(g.first_left, 120);
  EXPECT_EQ(Page_GetOffsetRect(t, link, 0, &r), 0);
  EXPECT_EQ(RectText(&r), "120,230,180,36");
  ASSERT_EQ(Page_GetElementOwnRect(frame_, link, &r), 1);
  EXPECT_EQ(RectText(&r), "120,230,180,36");
  // On one line: the start reaches the end's right edge.
  Box_SetI32(t, start, 7, 72);
  Box_SetI32(t, end, OBJ_X, 70);
  Box_SetI32(t, end, OBJ_Y, 0);
  Box_SetI32(t, end, 6, 40);
  ASSERT_EQ(Page_BoxGeometry(t, link, 1, &g), 1);
  EXPECT_EQ(RectText(&g.rect), "160,230,32,16");
  // A link's page record takes the rectangle after layout.
  const CellRef record = Page_NewElementRecord(page_, link, 1, PEL_LINK | PEL_OWN_BOX);
  Page_AfterLayout(page_);
  EXPECT_EQ(RectText(&Page_ElementAt(page_, record)->rect), "160,230,32,16");
  EXPECT_EQ(Page_ElementAt(page_, record)->flags & PEL_NO_RECT, 0u);
}

TEST_F(OffsetRects, ReplacedContentCountsInGeometry) {
  EXPECT_EQ(Page_ElementContentBox(&vp_->tree, image_), image_box_);
  GeometryResult g;
  ASSERT_EQ(Page_BoxGeometry(&vp_->tree, image_, 1, &g), 1);
  EXPECT_EQ(RectText(&g.rect), "127,238,30,40");
  EXPECT_EQ(g.flags, uint32_t{GEOMETRY_IMAGE});
  Rect own;
  ASSERT_EQ(Page_GetElementOwnRect(frame_, image_, &own), 1);
  EXPECT_EQ(RectText(&own), "127,238,30,40");
  ASSERT_EQ(Page_GetElementOwnRect(frame_, cell_, &own), 1);
  EXPECT_EQ(RectText(&own), "150,260,70,80");
}

TEST_F(AfterLayout, NodePositionsAroundARecord) {
  // Nodes from 100 up carry the sequence number node - 100; others none.
  Page_SetNodeSequenceHook(
      [](PageObject*, intptr_t node) { return node >= 100 ? int32_t(node - 100) : -1; });
  const CellRef a = Page_NewElementRecord(page_, Placed(0, 0, 1, 1), 1, 0);    // no number
  const CellRef b = Page_NewElementRecord(page_, Placed(0, 0, 1, 1), 104, 0);  // 4
  const CellRef c = Page_NewElementRecord(page_, Placed(0, 0, 1, 1), 2, 0);    // no number
  Placed(0, 0, 1, 1);                                                          // no record
  const CellRef d = Page_NewElementRecord(page_, Placed(0, 0, 1, 1), 109, 0);  // 9
  const CellRef e = Page_NewElementRecord(page_, Placed(0, 0, 1, 1), 3, 0);    // no number
  struct Case {
    CellRef record;
    int32_t before, after;
  } cases[] = {
      {a, 0, 4},    // nothing before: 0 once something follows
      {b, 4, 4},    // its own number
      {c, 4, 9},
      {d, 9, 9},
      {e, 9, -1},   // nothing after
  };
  for (const Case& k : cases) {
    int32_t before = -2, after = -2, ib = -2, ia = -2;
    Page_GetNodePositions(page_, k.record, &before, &after, &ib, &ia);
    EXPECT_EQ(before, k.before) << k.record;
    EXPECT_EQ(after, k.after) << k.record;
    EXPECT_EQ(ib, -1);
    EXPECT_EQ(ia, -1);
  }
  // An area copy also reports the image that follows its copies.
  const CellRef copy = Page_NewElementRecord(page_, 0, 107, PEL_AREA_COPY);
  Coll_TreeDetach(&page_->store, copy);
  ASSERT_EQ(Coll_TreeInsertBefore(&page_->store, page_->page_records, c, copy), 1);
  int32_t before, after, ib, ia;
  Page_GetNodePositions(page_, copy, &before, &after, &ib, &ia);
  EXPECT_EQ(before, 7);
  EXPECT_EQ(after, 7);
  EXPECT_EQ(ib, 4);  // the image c has no number: its neighbours
  EXPECT_EQ(ia, 9);
  Page_SetNodeSequenceHook(nullptr);
  Page_GetNodePositions(page_, b, &before, &after, &ib, &ia);
  EXPECT_EQ(before, -1);  // without the document's numbers nothing is known
  EXPECT_EQ(after, -1);
}

TEST_F(OffsetRects, ARowCountsTheCellsItStarts) {
  RenderTree* t = &vp_->tree;
  const CellRef row = Box_NewKind15(t);
  ASSERT_EQ(Coll_TreeInsertBefore(&t->store, Block(outer_), 0, row), 1);
  const struct {
    int32_t x, y, w, h, row_span;
  } cells[] = {
      {30, 5, 20, 10, 1},
      {0, 0, 10, 40, 1},   // the first cell gives the first left
      {60, 0, 500, 500, 0},  // a span of 0 starts nothing here
      {90, 2, 0, 30, 1},   // no width
  };
  std::vector<CellRef> made;
  for (const auto& c : cells) {
    const CellRef cell = Box_InsertKind16(t, row, 0);
    Box_SetI32(t, cell, 1, c.row_span);
    for (int w = 7; w <= 10; ++w) Box_SetI32(t, cell, w, (&c.x)[w - 7]);
    made.push_back(cell);
  }
  const CellRef element = Element(row, 17);
  GeometryResult g;
  ASSERT_EQ(Page_BoxGeometry(t, element, 1, &g), 1);
  EXPECT_EQ(RectText(&g.rect), "100,200,50,40");  // the row's cells in the outer block
  EXPECT_EQ(g.first_left, 130);
  // A cell without a position holds the whole geometry back.
  Box_SetI32(t, made[1], 8, BOX_LOWEST);
  EXPECT_EQ(Page_BoxGeometry(t, element, 1, &g), -2);
  EXPECT_TRUE(Rect_IsEmpty(&g.rect));
}

}  // namespace
