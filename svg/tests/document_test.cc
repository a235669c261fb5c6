// SVG documents made by the test builder: records and categories, the
// set-up of conditions, transforms, outlines and text positions, stops,
// white-space modes, titles, attribute value types and initial values.
// Every case runs twice, the second time with the heap moving every
// unlocked block at each allocation, so that an address kept across an
// allocation shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/mem.h"
#include "svg/attr_types.h"
#include "svg/document.h"
#include "svg/raster/results.h"
#include "svg/setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

// Fixed point with 8 fraction bits: 5 becomes 1280 and 0.5 becomes 128. The cast drops what is
// finer than 1/256.
constexpr Fx8 F(double v) {
  return static_cast<Fx8>(v * 256);
}

// root_attrs is joined straight onto the last namespace attribute, so a non-empty one must begin
// with a space.
std::string Svg(const std::string& body, const std::string& root_attrs = "") {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'" +
         root_attrs + ">" + body + "</svg>";
}

// Holds one document at a time and sets the heap's mode from the test parameter. Each Build
// replaces the document, so refs and tallies taken from the one before must not be used after it.
class DocumentTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { Mem_SetMoveOnAllocate(GetParam() ? 1 : 0); }
  // The mode belongs to the heap, not to the fixture: left on, it would carry over into tests that
  // do not use this fixture.
  void TearDown() override { Mem_SetMoveOnAllocate(0); }

  // Building and parsing are judged apart: Build still answers 1 for a text whose parse ends in
  // SAX_FATAL, so a test of refused markup passes the parse result it expects. The new builder is
  // constructed before the old one is destroyed, so both exist for a moment.
  SvgTestDocument* Build(const std::string& text, int expected_parse = SAX_FINISHED) {
    doc_ = std::make_unique<SvgTestDocument>();
    EXPECT_EQ(doc_->Build(text), 1);
    EXPECT_EQ(doc_->parse_result(), expected_parse) << text;
    return doc_.get();
  }
  SvgDocument* D() { return doc_->document(); }
  // Reports a missing id but does not stop the test; the caller goes on with ref 0.
  CellRef E(const char* id) {
    CellRef e = doc_->ById(id);
    EXPECT_NE(e, 0u) << id;
    return e;
  }
  const SvgElementTally* TallyOf(CellRef element) {
    for (const SvgElementTally& t : doc_->elements()) {
      if (t.element == element) return &t;
    }
    return nullptr;
  }

  // "kind/flags: values; ..." of a range in the document's geometry.
  std::string Range(const GeoPathRange& range) {
    // A negative count marks an outline or list that could not be made; it is answered before a
    // cursor is opened on it.
    if (range.count < 0) return "void";
    std::string out;
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, &D()->geometry, &range);
    while (Geo_CursorNext(&cursor)) {
      const GeoPathCommand* c = Geo_CursorCommand(&cursor);
      if (!out.empty()) out += "; ";
      out += std::to_string(c->kind) + ":";
      const Fx8* v = Geo_CursorValues(&cursor);
      for (int32_t i = 0; i < c->value_count; ++i) {
        out += " ";
        // Whole units print without a fraction, others with six decimals: 2560 gives "10", 128
        // gives "0.500000". The remainder test holds for negative values too, so -2560 gives
        // "-10".
        out += v[i] % 256 == 0 ? std::to_string(v[i] / 256) : std::to_string(v[i] / 256.0);
      }
    }
    Geo_CursorEnd(&cursor);
    return out;
  }

  std::unique_ptr<SvgTestDocument> doc_;
};

TEST_P(DocumentTest, CategoriesAndPayloadSizesByElement) {
  struct Case {
    const char* markup;
    int32_t category;
  };
  // The beginning of a name does not decide: animateTransform is an animation, animateClock is
  // not. Gradients and titles fall under OTHER together with blink, while star and missing-glyph
  // count as shapes.
  const Case cases[] = {
      {"<g id='e'/>", SVG_CATEGORY_CONTAINER},
      {"<a id='e'/>", SVG_CATEGORY_CONTAINER},
      {"<symbol id='e'/>", SVG_CATEGORY_CONTAINER},
      {"<path id='e'/>", SVG_CATEGORY_SHAPE},
      {"<star id='e'/>", SVG_CATEGORY_SHAPE},
      {"<missing-glyph id='e'/>", SVG_CATEGORY_SHAPE},
      {"<tspan id='e'/>", SVG_CATEGORY_TEXT},
      {"<use id='e'/>", SVG_CATEGORY_REFERENCE},
      {"<image id='e'/>", SVG_CATEGORY_REFERENCE},
      {"<animateTransform id='e'/>", SVG_CATEGORY_ANIMATION},
      {"<animateClock id='e'/>", SVG_CATEGORY_OTHER},
      {"<linearGradient id='e'/>", SVG_CATEGORY_OTHER},
      {"<title id='e'/>", SVG_CATEGORY_OTHER},
      {"<blink id='e'/>", SVG_CATEGORY_OTHER},
  };
  for (const Case& c : cases) {
    Build(Svg(c.markup));
    CellRef e = E("e");
    EXPECT_EQ(Svg_NodeCategory(D(), e), c.category) << c.markup;
    // The record holds at least the category's words.
    EXPECT_GE(Coll_CellSize(e) - COLL_TREE_HEADER, Svg_CategorySize(c.category)) << c.markup;
    EXPECT_EQ(Svg_IsRenderable(Svg_ElementAt(D(), e)),
              c.category == 1 || c.category == 3 || c.category == 4 || c.category == 5);
  }
  EXPECT_EQ(Svg_NodeCategory(D(), D()->tree.store.root), SVG_CATEGORY_DOCUMENT);
  // Text and named nodes take their category from the node kind alone, so no element name is
  // passed. A kind without a category adds nothing to its record, which keeps the base size it was
  // given.
  EXPECT_EQ(Svg_ElementCategory(DOM_KIND_TEXT, nullptr), SVG_CATEGORY_CHARACTERS);
  EXPECT_EQ(Svg_ElementCategory(DOM_KIND_NAMED, nullptr), SVG_CATEGORY_NONE);
  EXPECT_EQ(Svg_RecordSize(DOM_KIND_NAMED, nullptr, DOM_NAMED_SIZE), DOM_NAMED_SIZE);
}

TEST_P(DocumentTest, ConditionsOfEachElement) {
  struct Case {
    const char* attrs;
    int32_t condition;
  };
  // A missing attribute passes, but an empty requiredFeatures fails. One matching language is
  // enough: "fr" alone fails, while "fr, en-GB" passes through its second entry.
  const Case cases[] = {
      {"", 1},
      {" systemLanguage='fr'", 0},
      {" systemLanguage='fr, en-GB'", 1},
      {" requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape'", 1},
      // An unlisted feature decides before the language is looked at.
      {" requiredFeatures='http://example.com/f' systemLanguage='en'", 0},
      {" requiredExtensions='http://example.com/x'", 0},
      {" requiredFeatures=''", 0},
  };
  for (const Case& c : cases) {
    Build(Svg(std::string("<g id='e'") + c.attrs + "/>"));
    EXPECT_EQ(Svg_ElementCondition(D(), E("e")), c.condition) << c.attrs;
  }
}

TEST_P(DocumentTest, SetUpKeepsTransformsAndOutlines) {
  Build(
      Svg("<rect id='r' transform='rotate(' width='10' height='5'/>"
          "<rect id='w' width='wide' height='5'/>"
          "<g id='g' transform='translate(5) scale(2)'/>"
          "<polygon id='odd' points='1 2 3 4 5'/>"
          "<polyline id='pl' points='1,2 3,4'/>"
          "<polygon id='pg' points='1,2 3,4 5,6'/>"
          "<path id='p' d='M1 2L3 4z'/>"
          "<circle id='c' cx='5' cy='5' r='2'/>"
          "<text id='t' x='10 20 30' dy='1'/>"));
  // A malformed transform: one counted, identity, the outline still built.
  CellRef r = E("r");
  EXPECT_EQ(TallyOf(r)->tally.malformed, 1);
  // Less than 1 rather than exactly 0: the test leaves open whether a refused transform is stored
  // as an empty or as a void range.
  EXPECT_LT(Svg_ElementTransform(D(), r).count, 1);
  // Read in order, the outline goes 10 across (kind 3), 5 down (kind 4), 10 back (kind 3 with -10)
  // and closes (kind 1). Each kind 9 in between is a corner, here with zero radii and no
  // displacement because the rect has no rx or ry.
  EXPECT_EQ(Range(Svg_ElementOutline(D(), r)),
            "0: 0 0; 0: 0 0; 9: 0 0 0 0 1 0 0; 3: 10; 9: 0 0 0 0 1 0 0; 4: 5; "
            "9: 0 0 0 0 1 0 0; 3: -10; 9: 0 0 0 0 1 0 0; 1:");
  // A width that is no length is unset (counted): a degenerate outline.
  EXPECT_EQ(TallyOf(E("w"))->tally.malformed, 1);
  // Commands keep the order of the source, and an argument left out is not filled in: translate(5)
  // holds one value, not "5 0".
  EXPECT_EQ(Range(Svg_ElementTransform(D(), E("g"))), "11: 5; 12: 2");
  // Five numbers: no outline, counted; the set-up itself goes on.
  EXPECT_EQ(Range(Svg_ElementOutline(D(), E("odd"))), "void");
  EXPECT_EQ(TallyOf(E("odd"))->tally.malformed, 1);
  EXPECT_EQ(TallyOf(E("odd"))->result, 0);
  // All points go into a single kind 0 command. A polygon differs from a polyline only by the
  // closing kind 1, whereas path data gets one command for each of its letters.
  EXPECT_EQ(Range(Svg_ElementOutline(D(), E("pl"))), "0: 1 2 3 4");
  EXPECT_EQ(Range(Svg_ElementOutline(D(), E("pg"))), "0: 1 2 3 4 5 6; 1:");
  EXPECT_EQ(Range(Svg_ElementOutline(D(), E("p"))), "0: 1 2; 2: 3 4; 1:");
  EXPECT_GT(Svg_ElementOutline(D(), E("c")).count, 0);
  // Text: x one number-list command; the lists left empty get their defaults.
  auto* text = reinterpret_cast<SvgTextElement*>(Svg_ElementAt(D(), E("t")));
  // The lists are copied out of the record at once. Nothing after this line relies on the record's
  // address, which an allocation may change when the heap moves its blocks.
  SvgTextPositions lists = text->positions;
  EXPECT_EQ(Range(lists.lists[SVG_TEXT_X]), "18: 10 20 30");
  EXPECT_EQ(Range(lists.lists[SVG_TEXT_DY]), "18: 1");
  EXPECT_EQ(Range(lists.lists[SVG_TEXT_Y]), "18: 0");
  EXPECT_EQ(Range(lists.lists[SVG_TEXT_ROTATE]), "18: 0");
}

// A missing points attribute is graver than a bad one. Five numbers leave a void outline, a count
// of one malformed value and a set-up result of 0; no attribute at all makes the set-up fail and
// ends the parse. The refused element is still tallied, as the last in the list.
TEST_P(DocumentTest, APolygonWithoutPointsIsRefused) {
  Build(Svg("<polygon id='p'/>"), SAX_FATAL);
  EXPECT_EQ(doc_->elements().back().result, SVG_MALFORMED);
  Build(Svg("<polyline/>"), SAX_FATAL);
  EXPECT_EQ(doc_->elements().back().result, SVG_MALFORMED);
}

TEST_P(DocumentTest, StopsReadTheirAttributesAndStyle) {
  struct Case {
    const char* attrs;
    int result;
    SvgColor color;
    Fx8 opacity;
    Fx16 offset;
    int32_t malformed;
  };
  // Opacity has 8 fraction bits and offset 16, so 0.5 is 128 in one and 32768 in the other, and
  // 50% equals 0.5. Offsets are not limited to 0..1: 2 gives 131072 and -0.5 gives -32768. Without
  // an offset the stop is refused, yet its colour has been read and nothing is counted; an
  // unreadable offset is refused and counted. currentColor gives black here, and an inherited
  // opacity gives 256, which is fully opaque.
  const Case cases[] = {
      {" offset='0.5' style='stop-color:red; stop-opacity:0.5'", 0, 0xFF0000, 128, 32768, 0},
      // An unlisted property first ends the walk: the stop stays black.
      {" offset='0' style='fancy:1; stop-color:red'", 0, 0, 256, 0, 1},
      {" offset='50%' stop-color='#00f' stop-opacity='inherit'", 0, 0x0000FF, 256, 32768, 0},
      {" offset='2' stop-color='currentColor'", 0, 0, 256, 2 * 65536, 0},
      {" offset='-0.5'", 0, 0, 256, -32768, 0},
      {" stop-color='red'", SVG_MALFORMED, 0xFF0000, 256, 0, 0},
      {" offset='x'", SVG_MALFORMED, 0, 256, 0, 1},
  };
  for (const Case& c : cases) {
    Build(Svg(std::string("<linearGradient><stop id='s'") + c.attrs + "/></linearGradient>"));
    // Starts at 1, a colour no case expects, so a call that leaves it unwritten shows.
    SvgColor color = 1;
    Fx16 offset = 0;
    Fx8 opacity = 0;
    SvgParseTally tally;
    Svg_TallyClear(&tally);
    EXPECT_EQ(Svg_ReadStop(D(), E("s"), &color, &offset, &opacity, &tally), c.result) << c.attrs;
    EXPECT_EQ(color, c.color) << c.attrs;
    EXPECT_EQ(opacity, c.opacity) << c.attrs;
    // After a refusal the offset is not compared; colour and opacity are, since they hold their
    // values even then.
    if (c.result == 0) {
      EXPECT_EQ(offset, c.offset) << c.attrs;
    }
    EXPECT_EQ(tally.malformed, c.malformed) << c.attrs;
  }
}

TEST_P(DocumentTest, StopsAreCountedAndIndexed) {
  Build(
      Svg("<radialGradient id='g'><stop id='a' offset='0'/><desc/>"
          "<stop id='b' offset='1'/></radialGradient>"));
  // Only stop elements count: desc stands between the two, so b is the third child but has index
  // 1.
  EXPECT_EQ(Svg_StopCount(D(), E("g")), 2);
  int32_t index = -1;
  EXPECT_EQ(Svg_StopIndex(D(), E("b"), &index), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Svg_StopIndex(D(), D()->tree.store.root, &index), SVG_MALFORMED);
  SvgGradientAttrs attrs;
  EXPECT_EQ(Svg_ReadGradientAttrs(D(), E("g"), &attrs, nullptr), 0);
  EXPECT_EQ(attrs.type, SVG_GRADIENT_RADIAL);
  // A stop is not a gradient, and the reader refuses it. The null tally in both calls shows that
  // counting is optional.
  EXPECT_EQ(Svg_ReadGradientAttrs(D(), E("a"), &attrs, nullptr), SVG_MALFORMED);
}

// For text and title, the nearest element from the node upwards whose xml:space is exactly
// "default" or "preserve" decides, and without one the mode is default. The remaining elements
// ignore the attribute: script and handler stay raw, while desc, g and the document node drop
// white space even under a root that preserves it.
TEST_P(DocumentTest, WhiteSpaceModesWalkTheAncestors) {
  Build(
      Svg("<text id='t1'><tspan id='s1'/></text>"
          "<g xml:space='default'><text id='t2'/></g>"
          "<g xml:space='PRESERVE'><text id='t3'/></g>"
          "<desc id='d'/><g id='g'/><script id='sc'/><handler id='h'/><title id='ti'/>",
          " xml:space='preserve'"));
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("t1")), SVG_SPACE_PRESERVE);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("s1")), SVG_SPACE_PRESERVE);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("t2")), SVG_SPACE_DEFAULT);
  // Another letter case says nothing at its level: the root decides.
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("t3")), SVG_SPACE_PRESERVE);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("d")), SVG_SPACE_DROP);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("g")), SVG_SPACE_DROP);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("sc")), SVG_SPACE_RAW);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("h")), SVG_SPACE_RAW);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("ti")), SVG_SPACE_PRESERVE);
  EXPECT_EQ(Svg_XmlSpaceMode(D(), D()->tree.store.root), SVG_SPACE_DROP);
  Build(Svg("<text id='t'/>"));
  EXPECT_EQ(Svg_XmlSpaceMode(D(), E("t")), SVG_SPACE_DEFAULT);
}

TEST_P(DocumentTest, TitlesAreDirectChildrenOfTheRoot) {
  struct Case {
    std::string text;
    int result;
    const char* title;
  };
  // Only text directly inside the title is joined, so "A ", a tspan and "C" give "A C". A title
  // that holds nothing but a tspan exists with an empty text and answers 0, which differs from
  // SVG_ABSENT. Titles deeper than the root's children are passed over.
  const Case cases[] = {
      {Svg("<g><title>inner</title></g><title>A <tspan>b</tspan>C</title>"), 0, "A C"},
      {Svg("<g><title>inner</title></g>"), SVG_ABSENT, ""},
      {Svg("<title><tspan>only</tspan></title>"), 0, ""},
      // The root need not be svg.
      {"<g xmlns='http://www.w3.org/2000/svg'><title>T</title></g>", 0, "T"},
  };
  for (const Case& c : cases) {
    Build(c.text);
    StrBuf title = nullptr;
    EXPECT_EQ(Svg_GetDocumentTitle(D(), &title), c.result) << c.text;
    if (c.result == 0) {
      ASSERT_NE(title, nullptr);
      // The buffer is a handle: the address of the text is fetched through it where it is used,
      // not kept. The caller owns the buffer and frees it.
      EXPECT_EQ(std::string(static_cast<const char*>(*title)), c.title) << c.text;
      Mem_FreeBuffer(title);
    }
  }
}

TEST_P(DocumentTest, RootSizeZoomAndPanAndLookups) {
  Build(Svg("<g id='a'><rect id='b' width='1' height='1'/></g><rect id='c'/>",
            " width='50%' zoomAndPan=' disable ' externalResourcesRequired='true'"));
  SvgLength width, height;
  ASSERT_EQ(Svg_GetDocumentSize(D(), &width, &height), 0);
  // The missing height reads as 100 percent, not as unset or zero.
  EXPECT_EQ(width.unit, SVG_UNIT_PERCENT);
  EXPECT_EQ(width.value, F(50));
  EXPECT_EQ(height.unit, SVG_UNIT_PERCENT);
  EXPECT_EQ(height.value, F(100));
  // The blanks around "disable" do not matter. Disable is 1, and a root without the attribute
  // gives 2, as the end of this test shows. A value set by hand replaces the one from the markup.
  EXPECT_EQ(Svg_GetZoomAndPan(D()), 1);
  Svg_SetZoomAndPan(D(), 2);
  EXPECT_EQ(Svg_GetZoomAndPan(D()), 2);
  // Asked of b, answered from the root: the attribute counts for everything below the element that
  // carries it.
  EXPECT_EQ(Svg_ExternalResourcesRequired(D(), E("b")), 1);
  EXPECT_EQ(Svg_FindElementById(D(), "c", 1), E("c"));
  EXPECT_EQ(Svg_FindElementById(D(), "C", 1), 0u);
  EXPECT_EQ(Svg_FindElementByIdInTree(&D()->tree, "b", 1), E("b"));
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, D()->tree.store.root, 1);
  // The walker keeps its place between calls, so the same search repeated yields b, then c, then 0
  // at the end of the tree.
  EXPECT_EQ(Svg_FindElementByName(D(), "rect", 4, &walker, 0), E("b"));
  EXPECT_EQ(Svg_FindElementByName(D(), "rect", 4, &walker, 0), E("c"));
  EXPECT_EQ(Svg_FindElementByName(D(), "rect", 4, &walker, 0), 0u);
  EXPECT_EQ(Svg_SubtreeIsDrawable(D(), E("a")), 1);
  EXPECT_EQ(Svg_SubtreeIsDrawable(D(), D()->tree.store.root), 0);

  // No elements: 0, computed again later.
  Build("<?xml version='1.0'?><!-- none -->");
  EXPECT_EQ(Svg_GetZoomAndPan(D()), 0);
  // A stored 0 means "not yet known", so the answer for a document without elements must not be
  // kept as if it were final.
  EXPECT_EQ(D()->zoom_and_pan, 0);
  EXPECT_EQ(Svg_GetDocumentSize(D(), &width, &height), SVG_ABSENT);
  Build(Svg(""));
  EXPECT_EQ(Svg_GetZoomAndPan(D()), 2);
}

// A created element goes through the same set-up as a parsed one, so a polygon is refused here too
// for want of points. Names are matched by letter case, which rules out "Rect". The new element
// has no parent; putting it into the tree is left to the caller.
TEST_P(DocumentTest, CreatedElementsAreSetUpButNotInserted) {
  Build(Svg(""));
  CellRef element = 0;
  EXPECT_EQ(Svg_CreateElement(D(), "rect", 4, &element), 0);
  EXPECT_EQ(Svg_NodeElementId(D(), element), SVG_EL_RECT);
  EXPECT_EQ(Coll_TreeLinks(&D()->tree.store, element)->parent, 0u);
  EXPECT_EQ(Svg_CreateElement(D(), "Rect", 4, &element), SVG_MALFORMED);
  EXPECT_EQ(Svg_CreateElement(D(), "polygon", 7, &element), SVG_MALFORMED);
}

TEST_P(DocumentTest, LinksAndChangeSets) {
  Build(Svg("<g id='a'/>"));
  TreeStore store;
  // The links live in a tree store of their own, apart from the document, and the element only
  // keeps the ref of its holder. Before the first link there is no holder, and the search below
  // answers 0 for it.
  ASSERT_EQ(Coll_TreeInit(&store), 1);
  CellRef a = E("a");
  EXPECT_EQ(Svg_LinkFind(&store, Svg_GetLinkHolder(D(), a), SVG_LINK_REFERENCED), 0u);
  EXPECT_NE(Svg_LinkAddShown(&store, D(), a), 0u);
  EXPECT_EQ(Svg_LinkEnsureReferenced(&store, D(), a), 1);
  // The second call finds the link already there. That no second one is made shows further down,
  // where the release visits two links: one shown, one referenced.
  EXPECT_EQ(Svg_LinkEnsureReferenced(&store, D(), a), 1);
  CellRef holder = Svg_GetLinkHolder(D(), a);
  ASSERT_NE(holder, 0u);
  CellRef shown = Svg_LinkFind(&store, holder, SVG_LINK_SHOWN);
  EXPECT_EQ(static_cast<SvgLinkRecord*>(Coll_TreePayload(&store, shown))->resource_id, 1);
  int calls = 0;
  Svg_LinkRelease(
      D(), &store,
      [](TreeStore*, CellRef, SvgLinkRecord* link, void* context) {
        ++*static_cast<int*>(context);
        EXPECT_NE(link->document, nullptr);
      },
      a, &calls);
  // Each link is handed to the callback while its record can still be read. Afterwards the element
  // has no holder and the store's pool is empty.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Svg_GetLinkHolder(D(), a), 0u);
  EXPECT_EQ(Coll_CellPoolIsEmpty(&store.pool), 1);
  Coll_TreeTerm(&store);

  SvgChangeSet set;
  Svg_ChangeSetInit(&set, D());
  EXPECT_EQ(set.next_time, 0x7FFFFFFF);
  EXPECT_EQ(Svg_ChangeSetAdd(&set, a), 1);
  // A repeat of the last entry reports success but is not stored, so the count stays 1.
  EXPECT_EQ(Svg_ChangeSetAdd(&set, a), 1);
  EXPECT_EQ(set.elements.count, 1);
  // A repeat further back stays until the set is made unique.
  EXPECT_EQ(Svg_ChangeSetAdd(&set, a + 8), 1);
  EXPECT_EQ(Svg_ChangeSetAdd(&set, a), 1);
  EXPECT_EQ(set.elements.count, 3);
  // The list is now a, a + 8, a; making it unique leaves two entries. The set takes a + 8 as a
  // plain number, so it need not be an element.
  Svg_ChangeSetUnique(&set);
  EXPECT_EQ(set.elements.count, 2);
  Svg_ChangeSetTerm(&set);
}

TEST_P(DocumentTest, InitialValuesAndParsedValues) {
  Build(Svg("<pattern id='pat'/><linearGradient id='lg'/>"));
  struct Case {
    int32_t element, attr;
    const char* text;
    int result;
    int32_t word0, word1;
  };
  // A paint server that cannot be used falls back to the colour after it, or to black when none is
  // given. "inherit" gives a property its initial value but is malformed for x, which is not a
  // property. Keywords are matched by letter case, and lengths keep their unit: 5mm stays 1280 in
  // millimetres.
  const Case cases[] = {
      {SVG_EL_RECT, SVG_AT_FILL, "inherit", 0, SVG_PAINT_COLOR, 0},
      {SVG_EL_RECT, SVG_AT_X, "inherit", SVG_MALFORMED, -7, -7},
      {SVG_EL_RECT, SVG_AT_STROKE_DASHARRAY, "none", 0, 0, -1},
      {SVG_EL_RECT, SVG_AT_FILL, "none", 0, SVG_PAINT_NONE, 0},
      {SVG_EL_RECT, SVG_AT_FILL, "url(#pat)", 0, SVG_PAINT_COLOR, 0},
      {SVG_EL_RECT, SVG_AT_FILL, "url(#pat) #00ff00", 0, SVG_PAINT_COLOR, 0x00FF00},
      // A gradient without a render node yet paints its fallback too.
      {SVG_EL_RECT, SVG_AT_FILL, "url(#lg) red", 0, SVG_PAINT_COLOR, 0xFF0000},
      {SVG_EL_RECT, SVG_AT_FILL, "currentColor", 0, SVG_PAINT_CURRENT_COLOR, 0},
      {SVG_EL_RECT, SVG_AT_STROKE_LINECAP, "round", 0, SVG_KW_ROUND, -7},
      {SVG_EL_RECT, SVG_AT_STROKE_LINECAP, "Round", SVG_MALFORMED, -7, -7},
      {SVG_EL_RECT, SVG_AT_OPACITY, "0.5", 0, 128, -7},
      {SVG_EL_RECT, SVG_AT_STOP_COLOR, "#123456", 0, 0x123456, -7},
      {SVG_EL_RECT, SVG_AT_WIDTH, "5mm", 0, F(5), SVG_UNIT_MM},
      {SVG_EL_RECT, SVG_AT_FONT_SIZE_ADJUST, "none", 0, 256, 0},
  };
  for (const Case& c : cases) {
    SvgAttrInfo info;
    ASSERT_EQ(Svg_GetAttrInfo(c.element, c.attr, &info), 0);
    SvgValue value;
    // A marker for words left alone. Types that fill one word leave -7 in the second, and a
    // refused text leaves both untouched.
    value.words[0] = value.words[1] = -7;
    EXPECT_EQ(Svg_ParseAttrValue(D(), &info, c.text, int32_t(strlen(c.text)), &value, nullptr),
              c.result)
        << c.text;
    EXPECT_EQ(value.words[0], c.word0) << c.text;
    EXPECT_EQ(value.words[1], c.word1) << c.text;
  }
  // A gradient whose render node is set is a paint server.
  auto* lg = Svg_ElementAt(D(), E("lg"));
  // The pointer leads into a block that may move, so it is used at once, before anything can
  // allocate again.
  lg->dom.renderRecord = 77;
  SvgValue value;
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_FILL, SVG_EL_RECT, "url(#lg)", 8, &value, nullptr), 0);
  EXPECT_EQ(value.paint.kind, SVG_PAINT_SERVER);
  EXPECT_EQ(value.paint.value, 77u);
  // Text values are the trimmed span.
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_HREF, SVG_EL_USE, "  #a ", 5, &value, nullptr), 0);
  // The two words are offset and length within the given text: "  #a " starts at 2 and is 2 long.
  // The text itself is not copied into the value.
  EXPECT_EQ(value.words[0], 2);
  EXPECT_EQ(value.words[1], 2);
  // "inherit" on a text-typed property names no family: it is the initial
  // value (an empty text), not a family called "inherit".
  EXPECT_EQ(
      Svg_ParseAttrSpan(D(), SVG_AT_FONT_FAMILY, SVG_EL_TEXT, " inherit ", 9, &value, nullptr), 0);
  EXPECT_EQ(value.words[0], 0);
  EXPECT_EQ(value.words[1], 0);
  // Only the lower-case word is the keyword; with a capital it is an ordinary family name of 7
  // characters.
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_FONT_FAMILY, SVG_EL_TEXT, "Inherit", 7, &value, nullptr),
            0);
  EXPECT_EQ(value.words[1], 7);
  // Lists: x on text one kind-18 command; points one kind-0 command.
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_X, SVG_EL_TEXT, "10 20 30", 8, &value, nullptr), 0);
  EXPECT_EQ(Range(value.range), "18: 10 20 30");
  EXPECT_EQ(
      Svg_ParseAttrSpan(D(), SVG_AT_POINTS, SVG_EL_POLYGON, "10,20 30,40", 11, &value, nullptr), 0);
  EXPECT_EQ(Range(value.range), "0: 10 20 30 40");
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_VIEWBOX, SVG_EL_SVG, "0 0 4 3", 7, &value, nullptr), 0);
  EXPECT_EQ(Range(value.range), "0: 0 0 4 3");
  const Fx8 box[4] = {F(1), F(2), F(3), F(4)};
  // Four numbers already in fixed point give the same single kind 0 command as a parsed viewBox.
  EXPECT_EQ(Svg_SetViewBoxValues(box, &D()->geometry, &value.range), 0);
  EXPECT_EQ(Range(value.range), "0: 1 2 3 4");
  EXPECT_EQ(Svg_ParseAttrSpan(D(), SVG_AT_D, SVG_EL_PATH, "M0 0 L", 6, &value, nullptr),
            SVG_MALFORMED);
  // The path fails as a whole: the valid "M0 0" before the bare L is not kept, and the range is
  // marked void.
  EXPECT_EQ(value.range.count, -1);
}

TEST_P(DocumentTest, FontRecordsTakeTheirDefaults) {
  Build(
      Svg("<font id='f' horiz-adv-x='500'><font-face id='ff' font-family='Sans'"
          " units-per-em='2048' font-weight='bold' font-style='sideways' font-size='x'/>"
          "<glyph id='gl' unicode='a' glyph-name='a1' vert-adv-y='7'/>"
          "<hkern id='k' u1='a' u2='b' k='-20'/><font-face id='plain'/></font>"));
  SvgParseTally tally;
  Svg_TallyClear(&tally);
  SvgFontAttrs font;
  EXPECT_EQ(Svg_ReadFontAttrs(D(), E("f"), &font, &tally), 0);
  EXPECT_EQ(font.horiz_adv_x, F(500));
  // An advance that is not given reads as -1, so that it differs from a true 0; origins simply
  // start at 0.
  EXPECT_EQ(font.vert_adv_y, F(-1));
  EXPECT_EQ(font.horiz_origin_x, 0);
  SvgFontFaceAttrs face;
  EXPECT_EQ(Svg_ReadFontFaceAttrs(D(), E("ff"), &face, &tally), 0);
  EXPECT_EQ(face.units_per_em, F(2048));
  // Weights are stored as hundreds less one: 700 gives 6, and the default of 400 gives 3.
  EXPECT_EQ(face.weight, 6);  // bold is 700
  EXPECT_EQ(face.style, 0);   // a keyword font-style does not take: counted, default kept
  EXPECT_EQ(face.size, F(12));
  EXPECT_EQ(face.family.length, 4);
  // One for font-style and one for font-size; the font element, read into the same tally, added
  // none.
  EXPECT_EQ(tally.malformed, 2);
  EXPECT_EQ(Svg_ReadFontFaceAttrs(D(), E("plain"), &face, nullptr), 0);
  // Absent is offset -1, because 0 would be a possible place in the text.
  EXPECT_EQ(face.family.offset, -1);
  EXPECT_EQ(face.stretch, 4);
  EXPECT_EQ(face.weight, 3);
  SvgGlyphAttrs glyph;
  EXPECT_EQ(Svg_ReadGlyphAttrs(D(), E("gl"), &glyph, nullptr), 0);
  EXPECT_EQ(glyph.unicode.length, 1);
  EXPECT_EQ(glyph.name.length, 2);
  EXPECT_EQ(glyph.horiz_adv_x, F(-1));
  EXPECT_EQ(glyph.vert_adv_y, F(7));
  SvgKernAttrs kern;
  EXPECT_EQ(Svg_ReadKernAttrs(D(), E("k"), &kern, nullptr), 0);
  EXPECT_EQ(kern.k, F(-20));
  // Strings in these records are offsets into the document's text, not pointers, so they stay good
  // when the buffer moves. The base is fetched at the moment of use, and the length is needed
  // because the span has no terminator of its own.
  EXPECT_EQ(std::string(Doc_TextBase(&D()->tree) + kern.u2.offset, size_t(kern.u2.length)), "b");
}

TEST(AttrTypes, TheTableByPair) {
  struct Case {
    int32_t element, attr, type;
    uint32_t flags;
  };
  // The element decides as well as the attribute: x is a list on text but one length on rect,
  // rotate is a list on tspan but a keyword on animateMotion, and d carries the 64 flag on path
  // but not on glyph.
  const Case cases[] = {
      {SVG_EL_RECT, SVG_AT_FILL, SVG_TYPE_PAINT, 129},
      {SVG_EL_RECT, SVG_AT_SOLID_COLOR, SVG_TYPE_COLOR, 1},
      {SVG_EL_TEXT, SVG_AT_X, SVG_TYPE_COORDS, 2 | 32 | 128},
      {SVG_EL_RECT, SVG_AT_X, SVG_TYPE_LENGTH, 128},
      {SVG_EL_TSPAN, SVG_AT_ROTATE, SVG_TYPE_COORDS, 2 | 32 | 128},
      {SVG_EL_ANIMATEMOTION, SVG_AT_ROTATE, SVG_TYPE_KEYWORD, 128},
      {SVG_EL_PATH, SVG_AT_D, SVG_TYPE_PATH, 64 | 128},
      {SVG_EL_GLYPH, SVG_AT_D, SVG_TYPE_PATH, 128},
      {SVG_EL_POLYGON, SVG_AT_POINTS, SVG_TYPE_COORDS, 64 | 128},
      {SVG_EL_RECT, SVG_AT_STROKE_DASHARRAY, SVG_TYPE_DASHES, 1 | 2 | 16 | 128},
      {SVG_EL_LINEARGRADIENT, SVG_AT_GRADIENTTRANSFORM, SVG_TYPE_TRANSFORM, 0},
      {SVG_EL_SVG, SVG_AT_VIEWBOX, SVG_TYPE_VIEWBOX, 128},
      {SVG_EL_RECT, SVG_AT_CLASS, SVG_TYPE_TEXT, 0},
      {SVG_EL_RECT, SVG_AT_TRANSFORM, SVG_TYPE_TEXT, 0},
  };
  for (const Case& c : cases) {
    SvgAttrInfo info;
    Svg_GetAttrInfo(c.element, c.attr, &info);
    EXPECT_EQ(info.type, c.type) << c.attr;
    EXPECT_EQ(info.flags, c.flags) << c.attr;
  }
  // A property and a plain attribute are asked about separately: fill is animatable as the first
  // and not as the second, width as the second. Being a property does not make overflow
  // animatable.
  EXPECT_TRUE(Svg_AttrIsAnimatableProperty(SVG_EL_RECT, SVG_AT_FILL));
  EXPECT_FALSE(Svg_AttrIsAnimatableAttribute(SVG_EL_RECT, SVG_AT_FILL));
  EXPECT_TRUE(Svg_AttrIsAnimatableAttribute(SVG_EL_RECT, SVG_AT_WIDTH));
  EXPECT_TRUE(Svg_AttrIsProperty(SVG_EL_RECT, SVG_AT_OVERFLOW));
  EXPECT_FALSE(Svg_AttrIsAnimatable(SVG_EL_RECT, SVG_AT_OVERFLOW));
  SvgValue initial;
  Svg_AttrInitialValue(SVG_EL_TEXT, SVG_AT_FONT_SIZE, &initial);
  EXPECT_EQ(initial.length.value, F(12));
  EXPECT_EQ(initial.length.unit, SVG_UNIT_PX);
}

// The document borrows the settings through the vocabulary, so both must be initialised before it
// and outlive it. Term drops the pointer to the settings without ending them.
TEST(DocumentLife, InitAndTermLeaveNothing) {
  DomSettings settings;
  Doc_InitDomSettings(&settings, nullptr);
  SvgVocabularySet vocabulary;
  Svg_VocabularySetInit(&vocabulary, &settings);
  SvgDocument document;
  ASSERT_EQ(Svg_DocumentInit(&document, &vocabulary, 9), 1);
  EXPECT_EQ(document.resource_id, 9);
  EXPECT_EQ(document.tree.settings, &settings);
  // A width not given is unset, which differs from a length of 0; x starts as a plain number
  // without a unit.
  EXPECT_EQ(document.outer_width.unit, SVG_UNIT_UNSET);
  EXPECT_EQ(document.outer_x.unit, SVG_UNIT_NONE);
  EXPECT_EQ(Svg_FindRootElement(&document), 0u);
  Svg_DocumentAttachView(&document, &vocabulary);
  EXPECT_EQ(document.attached, 1);
  Svg_DocumentTerm(&document);
  EXPECT_EQ(document.tree.textBuffer, nullptr);
  EXPECT_EQ(document.tree.settings, nullptr);
}

// Runs each fixture test with the heap still and with it moving; the suffix in the test name tells
// which one failed.
INSTANTIATE_TEST_SUITE_P(Moves, DocumentTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("MovingHeap") : std::string("Still");
                         });

}  // namespace
