// Page element records and node records: what each constructor makes, what
// linking propagates, lookups past removed records, the setters, release,
// removal, the focus number and the focus restore candidate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/page_elements.h"
#include "engine/tests/page_fixture.h"

namespace pagetest {
namespace {

// Stands at file scope because the release callbacks are lambdas without captures, which can't
// reach the fixture. SetUp zeroes it, as it outlives each test.
int32_t g_released = 0;
// Script references the release hook was given, in call order, so a test can check both which ones
// were released and how often.
std::vector<intptr_t> g_scripts_released;

// Nodes in these tests are their own sequence numbers (-1: not an element).
int32_t Sequence(PageObject*, intptr_t node) {
  // With this identity a test chooses an element's place in the document through the `node` it
  // passes: Element(3) has sequence number 3.
  return int32_t(node);
}

class PageElementsTest : public PageTest {
 protected:
  // The hooks go in after the base fixture's setup, and both recorders start empty, so what a test
  // reads comes from its own calls.
  void SetUp() override {
    PageTest::SetUp();
    g_released = 0;
    g_scripts_released.clear();
    Page_SetNodeSequenceHook(Sequence);
    Page_SetScriptReleaseHook([](PageObject*, intptr_t s) { g_scripts_released.push_back(s); });
  }
  // The base fixture is torn down first, while the hooks still stand; a script released on the way
  // still reaches a valid hook.
  void TearDown() override {
    PageTest::TearDown();
    Page_SetNodeSequenceHook(nullptr);
    Page_SetScriptReleaseHook(nullptr);
  }
  // The default node of -1 has no sequence number, so such an element never competes for the focus
  // restore. The check is an EXPECT because gtest's ASSERT macros can't be used in a function that
  // returns a value.
  CellRef Element(intptr_t node = -1, uint32_t flags = 0) {
    const CellRef e = Page_NewElementRecord(page_, 0, node, flags);
    EXPECT_NE(e, 0u);
    return e;
  }
  // E and N resolve a reference at each use; the tests keep CellRefs rather than pointers across
  // calls that make or remove records.
  PageElementRecord* E(CellRef r) { return Page_ElementAt(page_, r); }
  PageNodeRecord* N(CellRef r) { return Page_NodeRecordAt(page_, r); }
  // The fixture keeps the reference that comes with the new atom, so a caller can pass the result
  // straight on and must not release it.
  StrAtom Atom(const char* text) {
    atoms_.push_back(Str_AtomFromCStr(text));
    return atoms_.back();
  }
  // TearDown does not call this: a test that used Atom calls it as its last step. Clearing the
  // list makes a second call harmless.
  void TearDownAtoms() {
    for (StrAtom a : atoms_) Str_AtomRelease(a);
    atoms_.clear();
  }
  std::vector<StrAtom> atoms_;
};

TEST_F(PageElementsTest, ConstructorsMakeTheirKindsEventsAndFlags) {
  StrAtom url = Atom("http://example.test/");
  StrAtom target = Atom("_blank");
  // Made ahead of the table because the server-side map row refers to it and the checks after the
  // loop read its strings.
  const CellRef link = Page_NewLinkRecord(page_, url, target);
  const struct {
    const char* what;
    CellRef record;
    int16_t kind;
    int32_t event;
    uint16_t flags;
  } cases[] = {
      {"link with a URL", link, PNR_LINK, PNR_EVENT_ACTIVATE, PNR_HAS_URL},
      {"link without URL", Page_NewLinkRecord(page_, nullptr, nullptr), PNR_LINK, PNR_EVENT_NONE, 0},
      {"server-side map", Page_NewKind1Record(page_, link), PNR_SERVER_MAP, PNR_EVENT_ACTIVATE, 0},
      {"map name", Page_NewMapNameRecord(page_, "#m", 2), PNR_MAP_NAME, PNR_EVENT_NONE, 0},
      {"radio button", Page_NewIndexRecord(page_, 77), PNR_RADIO, PNR_EVENT_CLICK, 0},
      {"checkbox", Page_NewKind4Record(page_, 78), PNR_CHECKBOX, PNR_EVENT_CLICK, 0},
      {"label", Page_NewTextRecord(page_, "name", 4), PNR_LABEL, PNR_EVENT_NONE, 0},
      {"pseudo-class", Page_NewPseudoRecord(page_, PNR_PSEUDO_EVENTS | 0x4000, 5), PNR_PSEUDO,
       PNR_PSEUDO_EVENTS | 0x4000, PNR_EVENT_MASK},
      {"attribute handler", Page_NewAttrTextRecord(page_, 3, "go()", 4, 0), PNR_ATTR_HANDLER, 3, 0},
      {"script handler", Page_NewHandlerRecord(page_, 3, 900, PNR_CAPTURE), PNR_SCRIPT_HANDLER, 3,
       PNR_CAPTURE | PNR_SCRIPT_REF},
      {"marquee", Page_NewKind10Record(page_, 12), PNR_MARQUEE, PNR_EVENT_MOUSEDOWN,
       PNR_MARQUEE_MARK},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.record, 0u) << c.what;
    EXPECT_EQ(N(c.record)->kind, c.kind) << c.what;
    EXPECT_EQ(N(c.record)->event, c.event) << c.what;
    EXPECT_EQ(N(c.record)->record_flags, c.flags) << c.what;
  }
  // A link's two value words hold atoms as integers: the URL in `value`, the target in `second`.
  EXPECT_EQ(reinterpret_cast<StrAtom>(N(link)->value), url);
  EXPECT_EQ(reinterpret_cast<StrAtom>(N(link)->second), target);
  // Index 6 is the label row; a row inserted above it shifts this index.
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(N(cases[6].record)->value)), "name");
  // None of these records was linked under an element, so the test disposes of them itself: first
  // each one lets go of what it holds, then the nodes are freed.
  for (const auto& c : cases) Page_ReleaseRecord(page_, c.record);
  for (const auto& c : cases) Coll_TreeFreeSubtree(&page_->store, c.record);
  // Only the script handler held a script. The attribute handler, which has its source text and
  // nothing compiled, reports none.
  EXPECT_EQ(g_scripts_released, std::vector<intptr_t>{900});
  TearDownAtoms();
}

TEST_F(PageElementsTest, LinkingALinkWithAUrlMakesTheElementFocusable) {
  const CellRef plain = Element();
  ASSERT_EQ(Page_LinkRecord(page_, plain, Page_NewLinkRecord(page_, nullptr, nullptr)), 1);
  EXPECT_EQ(E(plain)->flags & PEL_LINK, 0u) << "a link without URL does not";
  EXPECT_FALSE(Page_IsFocusable(E(plain)));

  const CellRef link = Element();
  StrAtom url = Atom("http://example.test/a");
  ASSERT_EQ(Page_LinkRecord(page_, link, Page_NewLinkRecord(page_, url, nullptr)), 1);
  EXPECT_TRUE(Page_IsFocusable(E(link)));
  // The element already counts as a link here, so linking a second URL must leave its flags
  // exactly as they are.
  const uint32_t before = E(link)->flags;
  ASSERT_EQ(Page_LinkRecord(page_, link, Page_NewLinkRecord(page_, url, nullptr)), 1);
  EXPECT_EQ(E(link)->flags, before);

  // Each row adds one flag to a link element. PEL_SKIP_TAB is the one that separates the two
  // questions: the element can still take focus, but tabbing passes it by.
  const struct {
    uint32_t extra;
    bool focusable, tab;
  } states[] = {{0, true, true},
                {PEL_NO_RECT, false, false},
                {PEL_UNFOCUSABLE, false, false},
                {PEL_PENDING, false, false},
                {PEL_SKIP_TAB, true, false}};
  for (const auto& s : states) {
    // Assigned rather than or'ed in, so that the flag of the row before does not carry over.
    E(link)->flags = PEL_LINK | s.extra;
    EXPECT_EQ(Page_IsFocusable(E(link)) != 0, s.focusable) << s.extra;
    EXPECT_EQ(Page_IsTabFocusable(E(link)) != 0, s.tab) << s.extra;
  }

  // A page that is not focusable marks what it links; a capturing handler
  // marks the page.
  page_->flags |= PAGE_NOT_FOCUSABLE;
  const CellRef handler = Element();
  ASSERT_EQ(Page_LinkRecord(page_, handler, Page_NewHandlerRecord(page_, 3, 1, PNR_CAPTURE)), 1);
  EXPECT_NE(E(handler)->flags & PEL_UNFOCUSABLE, 0u);
  EXPECT_NE(page_->flags & PAGE_HAS_CAPTURE, 0u);
  page_->flags &= ~PAGE_NOT_FOCUSABLE;
  TearDownAtoms();
}

TEST_F(PageElementsTest, LookupsSkipRemovedRecordsAndSettersFindOrCreate) {
  const CellRef e = Element();
  const CellRef radio1 = Page_NewIndexRecord(page_, 1);
  const CellRef radio2 = Page_NewIndexRecord(page_, 2);
  // The order of linking matters: radio1 comes first among the children, so it is what a lookup by
  // kind alone finds.
  Page_LinkRecord(page_, e, radio1);
  Page_LinkRecord(page_, e, radio2);
  EXPECT_EQ(Page_FindChildRecord(page_, e, 0, PNR_RADIO), radio1);
  EXPECT_EQ(Page_FindChildRecordByValue(page_, e, PNR_RADIO, 2), radio2);
  // Only the flag is set; the record stays in the tree with its value 1. The lookup by kind must
  // now go on to radio2, and the one for value 1 must find nothing.
  N(radio1)->record_flags |= PNR_REMOVED;
  EXPECT_EQ(Page_FindChildRecord(page_, e, 0, PNR_RADIO), radio2);
  EXPECT_EQ(Page_FindChildRecordByValue(page_, e, PNR_RADIO, 1), 0u);
  EXPECT_EQ(Page_FindChildRecord(page_, e, 0, PNR_LABEL), 0u);

  // The link setter replaces the strings in place.
  const CellRef link = Page_SetLinkRecord(page_, e, Atom("http://a.test/"), Atom("t"));
  ASSERT_NE(link, 0u);
  EXPECT_NE(E(e)->flags & PEL_LINK, 0u);
  // The same reference comes back, so no second link record was made. The null target also clears
  // the old "t" instead of leaving it.
  EXPECT_EQ(Page_SetLinkRecord(page_, e, Atom("http://b.test/"), nullptr), link);
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(N(link)->value)), "http://b.test/");
  EXPECT_EQ(N(link)->second, 0);

  // A map name goes before the server-side map record and marks the image.
  const CellRef image = Element(-1, PEL_MAP_UNUSED);
  const CellRef server = Page_NewKind1Record(page_, link);
  Page_LinkRecord(page_, image, server);
  const CellRef name = Page_SetMapName(page_, image, "#map", 4);
  ASSERT_NE(name, 0u);
  // The server-side map record was linked first, yet the name is now the first child.
  EXPECT_EQ(Coll_TreeLinks(&page_->store, image)->first_child, name);
  // Masking with both bits checks two changes at once: PEL_USES_MAP was set and PEL_MAP_UNUSED,
  // given at creation, was cleared.
  EXPECT_EQ(E(image)->flags & (PEL_USES_MAP | PEL_MAP_UNUSED), uint32_t{PEL_USES_MAP});
  EXPECT_TRUE(Page_HasUsableMap(E(image)));
  EXPECT_EQ(Page_SetMapName(page_, image, "#other", 6), name);
  EXPECT_STREQ(Str_AtomText(reinterpret_cast<StrAtom>(N(name)->value)), "#other");

  // An attribute handler with a compiled script keeps it; else its text is
  // replaced by a copy.
  const CellRef attr = Page_SetAttrTextRecord(page_, e, 3, "a()", 3);
  ASSERT_NE(attr, 0u);
  EXPECT_EQ(Page_SetAttrTextRecord(page_, e, 3, "bb()", 4), attr);
  // Here `value` holds a string buffer, not an atom as in link and label records, so it is read
  // with Str_BufLength. Length 4 is "bb()", which shows that "a()" was replaced.
  EXPECT_EQ(Str_BufLength(reinterpret_cast<StrBuf>(N(attr)->value)), 4);
  Page_SetScriptRef(page_, attr, 500);
  EXPECT_EQ(Page_SetAttrTextRecord(page_, e, 3, "c()", 3), attr);
  EXPECT_EQ(N(attr)->second, 500);
  // A new script reference releases the one it replaces. The list holding just 500 also proves
  // that setting the text "c()" before this released nothing.
  Page_SetScriptRef(page_, attr, 501);
  EXPECT_EQ(g_scripts_released, std::vector<intptr_t>{500});

  const CellRef h = Page_NewHandlerRecord(page_, 4, 600, PNR_CAPTURE);
  Page_LinkRecord(page_, e, h);
  // The last argument must agree with the record's capture flag: this handler was made with
  // PNR_CAPTURE, so 1 finds it and 0 does not, though event and script are the same.
  EXPECT_EQ(Page_FindHandlerRecord(page_, e, 4, 600, 1), h);
  EXPECT_EQ(Page_FindHandlerRecord(page_, e, 4, 600, 0), 0u);

  const CellRef label = Element();
  const CellRef pair = Page_SetPairRecord(page_, label, reinterpret_cast<intptr_t>(Atom("f")), e);
  ASSERT_NE(pair, 0u);
  // Zeros are stored like other values: the existing pair record is found and its value cleared,
  // and the record itself stays.
  EXPECT_EQ(Page_SetPairRecord(page_, label, 0, 0), pair);
  EXPECT_EQ(N(pair)->value, 0);
  TearDownAtoms();
}

TEST_F(PageElementsTest, ReleaseCallsAModuleRecordsCallbackOncePerCall) {
  const CellRef e = Element();
  // The callback stands in for whatever a module record owns; each run adds one to g_released. The
  // 0x40 must arrive unchanged in the record's flags.
  const CellRef module = Page_NewCallbackRecord(
      page_, 3, 0x40, 0, [](PageObject*, PageNodeRecord*) { ++g_released; }, 24);
  ASSERT_NE(module, 0u);
  EXPECT_EQ(N(module)->record_flags, 0x40);
  Page_LinkRecord(page_, e, module);
  const CellRef quiet[] = {Page_NewKind1Record(page_, 0), Page_NewIndexRecord(page_, 1),
                           Page_NewKind4Record(page_, 2), Page_NewPseudoRecord(page_, 0x600, 3),
                           Page_NewKind10Record(page_, 4)};
  for (CellRef q : quiet) {
    Page_LinkRecord(page_, e, q);
    // A copy, not a pointer, since the release works on the record itself and a pointer would
    // compare it with itself.
    const PageNodeRecord before = *N(q);
    Page_ReleaseRecord(page_, q);
    EXPECT_EQ(N(q)->value, before.value) << "holds nothing";
  }
  // Releasing neither unlinks the record nor marks it as done, so the callback runs again on each
  // call: 1, then 2, then 3 when Page_ReleaseRecords reaches it through the page. A caller that
  // must release once has to see to that itself.
  Page_ReleaseRecord(page_, module);
  EXPECT_EQ(g_released, 1);
  Page_ReleaseRecord(page_, module);
  EXPECT_EQ(g_released, 2);
  Page_ReleaseRecords(page_);
  EXPECT_EQ(g_released, 3);
}

TEST_F(PageElementsTest, RemovalUnlinksTheOrdersAndTheFramesFocus) {
  const CellRef a = Element(), b = Element(), c = Element();
  // Primary order a <-> b <-> c, with the ends on a and c.
  E(a)->order[PEL_PRIMARY_NEXT] = b;
  // The order links are set by hand, so the test knows both directions and both ends without
  // relying on the code that builds the orders.
  E(b)->order[PEL_PRIMARY_PREV] = a;
  E(b)->order[PEL_PRIMARY_NEXT] = c;
  E(c)->order[PEL_PRIMARY_PREV] = b;
  page_->elements.order_ends[0] = a;
  page_->elements.order_ends[1] = c;
  frame_->focused_record = intptr_t(b);
  // Focus numbers count the page's element records from 0: a is 0, b is 1 and c is 2. Number 3 is
  // therefore past the end and gives 0.
  EXPECT_EQ(Page_FocusNumber(page_), 1);
  EXPECT_EQ(Page_ElementRecordAt(page_, 1), b);
  EXPECT_EQ(Page_ElementRecordAt(page_, 3), 0u);

  Page_LinkRecord(page_, b, Page_NewCallbackRecord(
                                page_, 3, 0, 0, [](PageObject*, PageNodeRecord*) { ++g_released; },
                                16));
  // b lies in the middle of the order, so its neighbours can be joined directly: a's next becomes
  // c and c's previous becomes a. The order stays valid and PAGE_ORDERS_STALE stays off.
  Page_RemoveElementRecord(page_, b);
  EXPECT_EQ(g_released, 1) << "its node records were released";
  EXPECT_EQ(E(a)->order[PEL_PRIMARY_NEXT], c);
  EXPECT_EQ(E(c)->order[PEL_PRIMARY_PREV], a);
  EXPECT_EQ(frame_->focused_record, 0);
  EXPECT_EQ(Page_FocusNumber(page_), -1);
  EXPECT_EQ(page_->flags & PAGE_ORDERS_STALE, 0u);
  // c is an end of the order. Its end entry is cleared, not moved to a, and the page is marked
  // stale instead.
  Page_RemoveElementRecord(page_, c);
  EXPECT_EQ(page_->elements.order_ends[1], 0u);
  EXPECT_NE(page_->flags & PAGE_ORDERS_STALE, 0u);
  EXPECT_EQ(Page_ElementRecordAt(page_, 0), a);
  EXPECT_EQ(Page_ElementRecordAt(page_, 1), 0u);

  // Generated area copies before an image go with Page_RemoveAreaRecords.
  const CellRef area1 = Element(-1, PEL_AREA_COPY), area2 = Element(-1, PEL_AREA_COPY);
  const CellRef image = Element(-1, PEL_USES_MAP);
  (void)area1;
  (void)area2;
  // Before the call the records are a, area1, area2, image, which puts the image at number 3; with
  // both copies gone it is number 1.
  Page_RemoveAreaRecords(page_, image);
  EXPECT_EQ(Page_ElementRecordAt(page_, 1), image);
}

TEST_F(PageElementsTest, TheRestoreCandidateIsTheNearestElement) {
  // A position of -1 afterwards means that tracking ended, which happens once a node at or past
  // the wanted position is made. For position 5 and nodes 1, 3, 6, 9: 3 is off by 2, then 6 is off
  // by 1 and wins; tracking ends there and 9 is not considered.
  const struct {
    int32_t position;
    std::vector<intptr_t> numbers;
    int candidate;  // index into numbers, -1 none
    int32_t position_after;
  } cases[] = {
      {5, {1, 3, 5, 7}, 2, -1},   // exact: tracking ends there
      {5, {1, 3, 6, 9}, 2, -1},   // 6 is nearer than 3
      {5, {1, 2, 9}, 1, -1},      // 2 is nearer than 9
      {5, {3, 7}, 0, -1},         // a tie: the earlier stays
      {5, {1, 2}, 1, 5},          // still tracking
      {-1, {1, 2}, -1, -1},       // nothing to restore
      {5, {-1, 4}, 1, 5},         // a node without number is skipped
  };
  for (const auto& c : cases) {
    // Each case needs an empty page, as the candidate is chosen while elements are being made.
    Page_Reset(page_, 0);
    ASSERT_EQ(Page_InitLists(page_, 0), 1);
    page_->elements.restore_position = c.position;
    page_->elements.restore_candidate = 0;
    std::vector<CellRef> made;
    // Creation order is the order in which candidates are weighed, so the numbers are made exactly
    // as listed.
    for (intptr_t n : c.numbers) made.push_back(Element(n));
    EXPECT_EQ(page_->elements.restore_candidate, c.candidate < 0 ? 0u : made[size_t(c.candidate)])
        << c.position;
    EXPECT_EQ(page_->elements.restore_position, c.position_after);
  }
  // Generated area copies never become the candidate.
  page_->elements.restore_position = 1;
  page_->elements.restore_candidate = 0;
  // Node 1 would match the wanted position exactly, so only the area copy flag can keep it from
  // being chosen.
  Element(1, PEL_AREA_COPY);
  EXPECT_EQ(page_->elements.restore_candidate, 0u);
}

// Records of nodes outside the document lead the list (a look passes only
// those), are no focus restore candidates, are taken over by a box (moving
// to the end) or go with their node.
TEST_F(PageElementsTest, RecordsOfNodesOutsideTheDocumentWaitForABox) {
  const CellRef in_document = Element(1);
  // Set after in_document was made, so that element is not weighed. The value 10 equals the node
  // of the first detached record, which would be an exact match if such records counted.
  page_->elements.restore_position = 10;
  page_->elements.restore_candidate = 0;
  const CellRef first = Page_DetachedNodeRecord(page_, 10, 1);
  const CellRef second = Page_DetachedNodeRecord(page_, 11, 1);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(page_->elements.restore_candidate, 0u);
  // Walks the sibling chain afresh on each call, so it shows the list as it is at that moment.
  auto order = [&] {
    std::vector<CellRef> out;
    for (CellRef r = Coll_TreeLinks(&page_->store, page_->page_records)->first_child; r != 0;
         r = Coll_TreeLinks(&page_->store, r)->next)
      out.push_back(r);
    return out;
  };
  // Each new detached record goes to the head of the list, so the later one stands first and the
  // element in the document stays behind both.
  EXPECT_EQ(order(), (std::vector<CellRef>{second, first, in_document}));
  EXPECT_EQ(E(first)->flags & (PEL_DETACHED | PEL_SKIP_TAB), uint32_t(PEL_DETACHED | PEL_SKIP_TAB));
  EXPECT_EQ(E(first)->box, 0u);
  // Found again, never made twice; a node without one gets none.
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 10, 1), first);
  // The last argument says whether a missing record may be made. With 0 this is a plain lookup:
  // node 1 has an element record but no detached one, so it gives 0, just as the unknown node 12
  // does.
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 10, 0), first);
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 1, 0), 0u);
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 12, 0), 0u);
  EXPECT_EQ(order().size(), 3u);
  // A box takes the first over.
  EXPECT_EQ(Page_AdoptDetachedRecord(page_, 77, 12, PEL_NO_RECT), 0u);
  // The flags passed in replace the old ones, so PEL_DETACHED and PEL_SKIP_TAB are both gone, and
  // a later detached lookup for node 10 finds nothing. The reference stays the same.
  EXPECT_EQ(Page_AdoptDetachedRecord(page_, 77, 10, PEL_NO_RECT), first);
  EXPECT_EQ(E(first)->box, 77u);
  EXPECT_EQ(E(first)->flags, uint32_t(PEL_NO_RECT));
  EXPECT_EQ(order(), (std::vector<CellRef>{second, in_document, first}));
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 10, 0), 0u);
  // The second goes with its node; then no look walks the list.
  Page_ForgetDetachedNode(page_, 11);
  EXPECT_EQ(order(), (std::vector<CellRef>{in_document, first}));
  EXPECT_EQ(Page_DetachedNodeRecord(page_, 11, 0), 0u);
  // The first record was already taken over by a box, so the second was the last detached one and
  // the page flag goes with it.
  EXPECT_EQ(page_->flags & PAGE_HAS_DETACHED, 0u);
}

}  // namespace
}  // namespace pagetest

namespace pagetest {
namespace {

// With the heap and the page's store full, every constructor answers 0 and
// keeps no reference on what it was given; a setter leaves the record it
// found as it was.
class PageOutOfMemoryTest : public PageElementsTest {
 protected:
  // The hoarded heap blocks and store nodes are given back before the base teardown, so it does
  // not have to run with memory exhausted.
  void TearDown() override {
    for (void* p : hog_) Mem_Free(p);
    for (CellRef r : filler_) Coll_TreeFreeSubtree(&page_->store, r);
    PageElementsTest::TearDown();
  }
  // Sizes halve from large to small, and each is asked for until it fails, so smaller requests use
  // up the gaps larger ones leave. It ends when not even 8 bytes can be had, from the heap first
  // and then from the page's store.
  void Exhaust() {
    for (int32_t size = 4096; size >= 8; size /= 2) {
      for (void* p; (p = Mem_Alloc(size)) != nullptr;) hog_.push_back(p);
    }
    for (int32_t size = 256; size >= 8; size /= 2) {
      for (CellRef r; (r = Coll_TreeNewNodeZeroed(&page_->store, size)) != 0;)
        filler_.push_back(r);
    }
  }
  std::vector<void*> hog_;
  std::vector<CellRef> filler_;
};

TEST_F(PageOutOfMemoryTest, ConstructorsFailWithoutSideEffects) {
  StrAtom url = Str_AtomFromCStr("http://example.test/kept");
  // The element and its link must exist before memory runs out: the server map constructor and the
  // map name setter need valid records to work on.
  const CellRef element = Element();
  const CellRef link = Page_SetLinkRecord(page_, element, url, nullptr);
  ASSERT_NE(link, 0u);
  Exhaust();
  // Adjusting by 0 reads the count without changing it. It is taken after the link record was
  // made, so a reference that record holds is already included.
  const int32_t refs = Str_AtomAdjustRef(url, 0);
  const std::pair<const char*, CellRef> made[] = {
      {"element", Page_NewElementRecord(page_, 0, -1, 0)},
      {"link", Page_NewLinkRecord(page_, url, url)},
      {"server map", Page_NewKind1Record(page_, link)},
      {"radio", Page_NewIndexRecord(page_, 1)},
      {"checkbox", Page_NewKind4Record(page_, 1)},
      {"pair", Page_NewPairRecord(page_, reinterpret_cast<intptr_t>(url), 0)},
      {"handler", Page_NewHandlerRecord(page_, 3, 7, 0)},
      {"module", Page_NewCallbackRecord(page_, 3, 0, 0, nullptr, 64)},
      {"marquee", Page_NewKind10Record(page_, 1)},
      {"pseudo", Page_NewPseudoRecord(page_, 0x600, 1)},
  };
  for (const auto& [what, record] : made) EXPECT_EQ(record, 0u) << what;
  // The atom was given to the link constructor twice and to the pair constructor once; a reference
  // left behind by a failed call would show as a higher count.
  EXPECT_EQ(Str_AtomAdjustRef(url, 0), refs) << "no reference kept";
  // The flag must not run ahead of the record: when the map name can't be made, the element must
  // not claim to use a map.
  EXPECT_EQ(Page_SetMapName(page_, element, "#new-map-name", 13), 0u);
  EXPECT_EQ(E(element)->flags & PEL_USES_MAP, 0u);
  const FontRequest medium = {-5, 0, 4, 0, 0, 3};
  EXPECT_EQ(Eng_GetFont(page_, nullptr, &medium, kUtf8), nullptr);
  EXPECT_TRUE(fonts_.made.empty()) << "no host font made for a record that could not be kept";
  // This atom did not come from Atom(), so the test gives back its own reference here.
  Str_AtomRelease(url);
}

}  // namespace
}  // namespace pagetest
