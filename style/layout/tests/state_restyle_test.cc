// Pseudo-class states over a real page: the page's state listener restyles
// an element through layout's restyle for states, so a hover rule changes
// the colour its text is painted in, and leaving the state gives the old
// colour back; on the headless screen a focus rule's background is what the
// block is painted in. Removing the element's boxes and records afterwards
// leaves the page record without a link to it; blink records follow
// restyles.
#include <gtest/gtest.h>

#include "device/ui/driver.h"
#include "engine/focus_items.h"
#include "engine/hit_test.h"
#include "engine/input_translation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/tests/headless_view.h"
#include "engine/viewport.h"
#include "markup/render/layout_hooks.h"
#include "port/ui/frame_draw.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_hooks.h"
#include "style/layout/box_removal.h"
#include "style/layout/box_style.h"
#include "style/layout/format_driver.h"
#include "style/layout/page_animation.h"
#include "style/layout/restyle.h"
#include "style/layout/tests/box_tree_checks.h"
#include "style/layout/tests/stand_in_style.h"
#include "style/paint/paint.h"
#include "style/paint/tests/painted_view_test.h"

namespace {

constexpr uint32_t kLinkColour = 0x0000EE;
constexpr uint32_t kHoverColour = 0xCC0000;

DeclStore* g_store = nullptr;

CellRef ColourBlock(uint32_t colour) {
  CellRef block = 0;
  DeclWriter w;
  Css_BeginDeclWrite(&w, g_store, &block, 0, 0x80);
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  Css_SetColor(&w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, colour);
  Css_EndDeclWrite(&w);
  return block;
}

class StateRestyleTest : public PaintedViewTest {
 protected:
  void SetUp() override {
    PaintedViewTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Css_InitDeclStore(&decls_, nullptr, nullptr), 1);
    g_store = &decls_;
    Lay_FillBoxHooks(&hooks_);
    Lay_AddFormattingHooks(&hooks_);
    hooks_.computeRootStyle = stand_in_style::ComputeRoot;
    hooks_.computeElementStyle = stand_in_style::ComputeElement;
    Box_InstallLayoutHooks(&hooks_);
    Page_SetRestyleForStateFn(Lay_RestyleForState);
    tree_ = &vp_->tree;
    tree_->declarations = &decls_;
    CellRef root_style = ColourBlock(0);
    root_ = Box_BuildRoot(tree_, root_style);
    Css_ReleaseBlock(&root_style, &decls_);
    ASSERT_NE(root_, 0u);
    CellRef style = ColourBlock(kLinkColour);
    ASSERT_EQ(Lay_OpenElementBox(tree_, root_, nullptr, 0, style, &link_), 1);
    Css_ReleaseBlock(&style, &decls_);
    ASSERT_EQ(Lay_CloseElementBox(tree_, nullptr, link_), 1);
    page_ = &frame_->page;
    record_ = Page_NewElementRecord(page_, link_, 0x55, PEL_LINK | PEL_STATE_LINK);
    ASSERT_NE(record_, 0u);
    Box_SetRef(tree_, link_, ELEM_PAGE_RECORD, record_);
  }
  void TearDown() override {
    Lay_SetStateStyleFn(nullptr);
    Page_SetRestyleForStateFn(nullptr);
    // The render tree gives its blocks back before the store goes.
    if (vp_) Page_CloseViewport(vp_);
    if (g_store) Css_FreeDeclStore(&decls_);
    g_store = nullptr;
    Box_InstallLayoutHooks(nullptr);
    HeadlessViewTest::TearDown();
  }
  uint32_t TextColour() {
    CellRef end = Box_GetRef(tree_, Box_GetRef(tree_, link_, ELEM_PRINCIPAL), BLOCK_FLOW);
    return static_cast<uint32_t>(Box_GetI32(tree_, end, MARK_COLOR));
  }

  DeclStore decls_ = {};
  LayoutHooks hooks_ = {};
  RenderTree* tree_ = nullptr;
  PageObject* page_ = nullptr;
  CellRef root_ = 0;
  CellRef link_ = 0;
  CellRef record_ = 0;
};

TEST_F(StateRestyleTest, AHoverRuleChangesThePaintedColour) {
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(TextColour(), kLinkColour);
  // Without the document's state declarations the look stays.
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_MOUSEOVER), 1);
  EXPECT_EQ(TextColour(), kLinkColour);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_MOUSEOUT), 1);

  static int calls = 0;
  calls = 0;
  Lay_SetStateStyleFn([](RenderTree*, CellRef item, intptr_t node, CellRef element, int32_t state,
                         CellRef* out) {
    ++calls;
    EXPECT_EQ(node, 0x55);
    if (element != item) return 1;
    *out = ColourBlock((state & PSEUDO_HOVER) ? kHoverColour : kLinkColour);
    return 1;
  });
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_MOUSEOVER), 1);
  EXPECT_EQ(TextColour(), kHoverColour);
  EXPECT_GE(calls, 1);
  // A colour is a repaint: the layer is not formatted again.
  CellRef layer = tree_->rootBox;
  EXPECT_EQ(Box_GetI32(tree_, layer, LAYER_STATE) & LAYER_REFORMAT_ALL, 0);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_MOUSEOUT), 1);
  EXPECT_EQ(TextColour(), kLinkColour);
  EXPECT_EQ(box_checks::CheckTree(tree_), "");

  // The element goes: its page record is marked (its state record loses
  // its style, releasable children go) and dropped, and nothing names the
  // freed record any more.
  CellRef pseudo = Page_NewPseudoRecord(page_, PNR_PSEUDO_EVENTS, 0x77);
  CellRef marquee = Page_NewKind10Record(page_, 5);
  ASSERT_NE(pseudo, 0u);
  ASSERT_NE(marquee, 0u);
  ASSERT_EQ(Page_LinkRecord(page_, record_, pseudo), 1);
  ASSERT_EQ(Page_LinkRecord(page_, record_, marquee), 1);
  Lay_RemoveSubtreeBoxes(tree_, link_);
  Lay_DetachPageRecord(tree_, link_);
  EXPECT_TRUE(Page_ElementAt(page_, record_)->flags & PEL_PENDING);
  EXPECT_EQ(Page_NodeRecordAt(page_, pseudo)->value, 0);
  EXPECT_EQ(Coll_TreeLinks(&page_->store, record_)->first_child, pseudo);
  EXPECT_EQ(Coll_TreeLinks(&page_->store, pseudo)->next, 0u);
  Lay_ForgetSubtree(tree_, link_);
  EXPECT_EQ(Page_ElementAt(page_, record_)->box, 0u);
  Lay_DropPageRecord(tree_, link_);
  EXPECT_EQ(Box_GetRef(tree_, link_, ELEM_PAGE_RECORD), 0u);
  Lay_FreeElementRecord(tree_, link_);
  link_ = 0;
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
}

// Events still queued for an element when its records are freed go with
// them: none is dispatched later to the freed records (whose cells the next
// element may already be using).
int g_clicks_heard = 0;
void PausingClickListener(PageObject* page, CellRef handle, PageNodeRecord*, PageEvent*) {
  // The first click pauses its dispatch, so the clicks behind it wait.
  if (++g_clicks_heard == 1) Page_NodeRecordAt(page, handle)->record_flags |= PNR_LISTEN_AGAIN;
}

TEST_F(StateRestyleTest, FreeingAnElementDropsTheEventsQueuedForIt) {
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  g_clicks_heard = 0;
  CellRef listener = Page_NewCallbackRecord(page_, PEV_CLICK, 0,
                                            reinterpret_cast<intptr_t>(&PausingClickListener),
                                            nullptr, 16);
  ASSERT_NE(listener, 0u);
  ASSERT_EQ(Page_LinkRecord(page_, record_, listener), 1);
  for (int i = 0; i < 2; ++i) {
    PageEvent e;
    Page_InitEvent(&e, PEV_CLICK);
    ASSERT_EQ(Page_DispatchEvent(tree_, link_, &e), 1);
  }
  ASSERT_EQ(g_clicks_heard, 1);
  ASSERT_EQ(Page_QueuedEventCount(page_), 2);

  // The element goes as a script's removal takes it away.
  Lay_ForgetSubtree(tree_, link_);
  Lay_RemoveSubtreeBoxes(tree_, link_);
  Lay_DetachPageRecord(tree_, link_);
  Lay_DropPageRecord(tree_, link_);
  Lay_FreeElementRecord(tree_, link_);
  link_ = 0;
  EXPECT_EQ(Page_QueuedEventCount(page_), 0);
  Page_ServiceEvents(page_, 1000);
  EXPECT_EQ(g_clicks_heard, 1);
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
}

// A focused link is drawn highlighted even when the page gives :focus no
// rule of its own: the restyle for the focus state puts the focus bits on
// the link's own element, and the blur takes them away. Other focused
// elements keep their looks.
TEST_F(StateRestyleTest, AFocusedLinkCarriesTheFocusBitsWithoutAFocusRule) {
  Lay_SetStateStyleFn([](RenderTree*, CellRef item, intptr_t, CellRef element, int32_t,
                         CellRef* out) {
    // The same declarations in every state: the page styles no state.
    if (element == item) *out = ColourBlock(kLinkColour);
    return 1;
  });
  struct Case {
    const char* what;
    uint32_t flags;
    uint32_t focused_bits;
  } const cases[] = {
      {"link", PEL_LINK | PEL_STATE_LINK, DECO_FOCUS | DECO_FOCUSED_LINK},
      {"visited link", PEL_LINK | PEL_STATE_VISITED, DECO_FOCUS | DECO_FOCUSED_LINK},
      {"form control", PEL_LINK | PEL_FORM_CONTROL, 0},
  };
  const uint32_t kFocusBits = DECO_FOCUS | DECO_FOCUSED_LINK;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Page_ElementAt(page_, record_)->flags = c.flags;
    ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
    EXPECT_EQ(Lay_DecorationFlags(tree_, link_) & kFocusBits, 0u);
    EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_FOCUS), 1);
    EXPECT_EQ(Lay_DecorationFlags(tree_, link_) & kFocusBits, c.focused_bits);
    EXPECT_EQ(TextColour(), kLinkColour);
    EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_BLUR), 1);
    EXPECT_EQ(Lay_DecorationFlags(tree_, link_) & kFocusBits, 0u);
  }
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
}

// Where the page's own rules give a focused link a look of its own, that
// look shows instead of the highlight; the blur brings the plain look back.
TEST_F(StateRestyleTest, APageFocusRuleTakesThePlaceOfTheHighlight) {
  Lay_SetStateStyleFn(
      [](RenderTree*, CellRef item, intptr_t, CellRef element, int32_t state, CellRef* out) {
        if (element == item)
          *out = ColourBlock((state & PSEUDO_FOCUS) ? kHoverColour : kLinkColour);
        return 1;
      });
  const uint32_t kFocusBits = DECO_FOCUS | DECO_FOCUSED_LINK;
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_FOCUS), 1);
  EXPECT_EQ(TextColour(), kHoverColour);
  EXPECT_EQ(Lay_DecorationFlags(tree_, link_) & kFocusBits, 0u);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record_, 7, PAGE_EVENT_BLUR), 1);
  EXPECT_EQ(TextColour(), kLinkColour);
  EXPECT_EQ(Lay_DecorationFlags(tree_, link_) & kFocusBits, 0u);
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
}

}  // namespace

namespace {

CellRef BlinkBlock(bool blink) {
  CellRef block = ColourBlock(kLinkColour);
  DeclWriter w;
  Css_BeginDeclWrite(&w, g_store, &block, 0, 0x80);
  Css_SetBits(&w, CSS_PROP_TEXT_DECORATION, 0, CSS_CODE_VALUE, blink ? DECO_BLINK : 0u);
  Css_EndDeclWrite(&w);
  return block;
}

// Blinking added by a restyle gets the element a blink record in the page;
// blinking taken away marks it removed.
TEST_F(StateRestyleTest, BlinkRecordsFollowTheRestyles) {
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(Lay_PageHasBlinkRecord(tree_, link_), 0);
  CellRef on = BlinkBlock(true);
  ASSERT_EQ(Lay_ApplyStyleChange(tree_, 0, link_, on, 1), 1);
  Css_ReleaseBlock(&on, &decls_);
  EXPECT_EQ(Lay_PageHasBlinkRecord(tree_, link_), 1);
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  CellRef off = BlinkBlock(false);
  ASSERT_EQ(Lay_ApplyStyleChange(tree_, 0, link_, off, 1), 1);
  Css_ReleaseBlock(&off, &decls_);
  EXPECT_EQ(Lay_PageHasBlinkRecord(tree_, link_), 0);
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
}

}  // namespace

// The page's marquee records, declared here: their header's marquee codes
// share names with box construction's.
CellRef Page_GetMarqueeRecord(PageObject* page, intptr_t element);
int Page_CollectMarqueeContent(PageObject* page, CellRef link);

namespace {

bool MakeMarqueeWithContent(PageObject* page, CellRef element) {
  const CellRef link = Page_GetMarqueeRecord(page, intptr_t(element));
  return link && Page_CollectMarqueeContent(page, link) == 1;
}

// A box that only moved lets every marquee collect its content records
// again where it next looks.
TEST_F(StateRestyleTest, AMoveLetsMarqueesCollectTheirContentAgainAndRefreshesLists) {
  auto placed = [](int32_t left) {
    CellRef block = ColourBlock(kLinkColour);
    DeclWriter w;
    Css_BeginDeclWrite(&w, g_store, &block, 0, 0x80);
    Css_SetKeyword(&w, CSS_PROP_POSITION, 0, CSS_KW_RELATIVE);
    Css_SetNumber(&w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 50);
    Css_SetNumber(&w, CSS_PROP_LEFT, CSS_UNIT_PX, CSS_CODE_VALUE, left);
    Css_EndDeclWrite(&w);
    return block;
  };
  CellRef start = placed(0);
  ASSERT_EQ(Lay_ApplyStyleChange(tree_, 0, link_, start, 1), 1);
  Css_ReleaseBlock(&start, &decls_);
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  ASSERT_TRUE(MakeMarqueeWithContent(page_, link_));
  ASSERT_EQ(Lay_PageMarqueeHoldsContent(tree_, link_), 1);
  // The page's list geometry of the element, made stale on purpose.
  const CellRef geometry = Page_FollowGeometry(page_, link_);
  ASSERT_NE(geometry, 0u);
  Page_GeometryRecordAt(page_, geometry)->reach = -7;
  CellRef moved = placed(10);
  uint32_t flags = 0;
  ASSERT_EQ(Css_CompareBlocks(Box_GetRef(tree_, link_, ELEM_STYLE_FIRST), moved, &decls_, &flags),
            int{CSS_CHANGE_MOVE});
  ASSERT_EQ(Lay_ApplyStyleChange(tree_, 0, link_, moved, 1), 1);
  Css_ReleaseBlock(&moved, &decls_);
  EXPECT_EQ(Lay_PageMarqueeHoldsContent(tree_, link_), 0);
  EXPECT_EQ(Page_GeometryRecordAt(page_, geometry)->reach, Page_GetRingOutset(frame_, link_));
  EXPECT_EQ(box_checks::CheckTree(tree_), "");
}

}  // namespace

namespace {

constexpr uint32_t kPlainBackground = 0x3366CC;
constexpr uint32_t kFocusBackground = 0xEECC22;

CellRef BackgroundBlock(uint32_t background) {
  CellRef block = 0;
  DeclWriter w;
  Css_BeginDeclWrite(&w, g_store, &block, 0, 0x80);
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  Css_SetNumber(&w, CSS_PROP_HEIGHT, CSS_UNIT_PX, CSS_CODE_VALUE, 40);
  Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, background);
  Css_EndDeclWrite(&w);
  return block;
}

// On the headless screen: a :focus rule's background is what the block is
// painted in while the element holds the focus, and the plain one after.
TEST_F(StateRestyleTest, AFocusRuleChangesThePaintedBackground) {
  CellRef style = BackgroundBlock(kPlainBackground);
  CellRef box = 0;
  ASSERT_EQ(Lay_OpenElementBox(tree_, root_, nullptr, 0, style, &box), 1);
  Css_ReleaseBlock(&style, &decls_);
  ASSERT_EQ(Lay_CloseElementBox(tree_, nullptr, box), 1);
  CellRef record = Page_NewElementRecord(page_, box, 0x66, PEL_LINK);
  ASSERT_NE(record, 0u);
  Lay_SetStateStyleFn([](RenderTree*, CellRef item, intptr_t, CellRef element, int32_t state,
                         CellRef* out) {
    if (element == item) *out = BackgroundBlock((state & PSEUDO_FOCUS) ? kFocusBackground : kPlainBackground);
    return 1;
  });
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  Page_SetDocumentSize(vp_, 240, 320);
  // The block is 40 px tall; what lies below it is not painted by it.
  int32_t x = 0, y = 0;
  Lay_AddAncestorOffsets(tree_, Box_GetRef(tree_, box, ELEM_PRINCIPAL), &x, &y);
  ASSERT_EQ(Box_GetI32(tree_, Box_GetRef(tree_, box, ELEM_PRINCIPAL), BLOCK_HEIGHT), 40);
  RepaintView();
  COLORREF plain = Drv_Pixel(x + 20, y + 20);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record, 7, PAGE_EVENT_FOCUS), 1);
  RepaintView();
  COLORREF focused = Drv_Pixel(x + 20, y + 20);
  EXPECT_NE(focused, plain);
  EXPECT_EQ(Page_OnPseudoEvent(page_, record, 7, PAGE_EVENT_BLUR), 1);
  RepaintView();
  EXPECT_EQ(Drv_Pixel(x + 20, y + 20), plain);
  EXPECT_NE(Drv_Pixel(x + 20, y + 20), Drv_Pixel(x + 20, y + 60));
}

}  // namespace
