// Render trees built from documents by the build jobs, and the SVG fonts
// they make; the view is a fake that keeps the reported errors.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/build.h"
#include "svg/fonts.h"
#include "svg/raster/results.h"
#include "svg/render_tree.h"
#include "svg/tests/build_fixture.h"

namespace {

using BuildFixture = SvgBuildFixture;

// Every render node made for an element hangs on its anchor, so the counts show direct drawing and
// use instances together: a rect drawn once itself and through two uses gives 1 + 2 = 3.
TEST_F(BuildFixture, ConstructionCases) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<std::pair<const char*, int>> nodes;  // id, render nodes expected
    int result;
  };
  // A use whose target doesn't exist is no failure: it builds its own node and the result is 0. A
  // use of its own ancestor would expand without end, so the build gives SVG_MALFORMED, with the
  // group built once.
  const Case cases[] = {
      {"defs are not drawn", "<defs><rect id='r' width='5' height='5'/></defs>", {{"r", 0}}, 0},
      {"use of a defs element builds it under the use",
       "<defs><rect id='r' width='5' height='5'/></defs><use id='u' xlink:href='#r'/>",
       {{"r", 1}, {"u", 1}},
       0},
      {"symbol only through use",
       "<symbol id='s'><rect id='r' width='5' height='5'/></symbol>",
       {{"s", 0}, {"r", 0}},
       0},
      {"symbol through use",
       "<symbol id='s'><rect id='r' width='5' height='5'/></symbol>"
       "<use xlink:href='#s'/>",
       {{"s", 1}, {"r", 1}},
       0},
      {"drawn directly and through a use",
       "<rect id='r' width='5' height='5'/>"
       "<use xlink:href='#r'/><use xlink:href='#r'/>",
       {{"r", 3}},
       0},
      {"switch takes the first passing child",
       "<switch id='w'><rect id='a' requiredExtensions='http://example.com/none'/>"
       "<rect id='b' width='1' height='1'/><rect id='c' width='1' height='1'/></switch>",
       {{"w", 1}, {"a", 0}, {"b", 1}, {"c", 0}},
       0},
      {"failed conditions skip the subtree",
       "<g id='g' systemLanguage='xx-none'><rect id='r' width='1' height='1'/></g>",
       {{"g", 0}, {"r", 0}},
       0},
      {"a use of its own ancestor stops the document",
       "<g id='g'><use id='u' xlink:href='#g'/></g>",
       {{"g", 1}},
       SVG_MALFORMED},
      {"a use of nothing builds only itself", "<use id='u' xlink:href='#none'/>", {{"u", 1}}, 0},
      {"text and tspan", "<text id='t'>ab<tspan id='s'>cd</tspan></text>", {{"t", 1}, {"s", 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty tree and empty errors_, or the error check at the end of the loop
    // would see those of the case before.
    Reset();
    Build(c.body);
    EXPECT_EQ(RunJobs(), c.result);
    for (const auto& [id, count] : c.nodes) EXPECT_EQ(NodeCount(id), count) << id;
    // The hook must agree with the result: a failed build has reported an error, and a successful
    // one has reported none.
    EXPECT_EQ(errors_.empty(), c.result == 0);
  }
}

TEST_F(BuildFixture, AUseInstanceHangsUnderItsUseNode) {
  // The rect stands in defs and isn't drawn there, so its one node can come only from the use.
  Build("<defs><rect id='r' width='5' height='5'/></defs><use id='u' x='10' xlink:href='#r'/>");
  ASSERT_EQ(RunJobs(), 0);
  CellRef use = FirstNode("u");
  CellRef rect = FirstNode("r");
  ASSERT_NE(use, 0u);
  EXPECT_EQ(Svg_RenderNodeKind(&tree_, use), SVG_NODE_USE);
  EXPECT_EQ(Coll_TreeLinks(&tree_.store, rect)->parent, use);
  // The node is read as SvgUseNode, which fits because its kind was checked above.
  auto* record = reinterpret_cast<SvgUseNode*>(Svg_TreeNode(&tree_, use));
  // Lengths are 24.8 fixed point, so x='10' is stored as 10 * 256 = 2560.
  EXPECT_EQ(record->x.value, 10 * 256);
}

// Each level uses the one below twice: 2^24 instances asked for, the
// bound of nodes built.
TEST_F(BuildFixture, NestedUsesStopAtTheBoundOfNodes) {
  // The text grows by one group a level while the instances double: l1 draws 2 rects, l2 draws 4,
  // l3 draws 8.
  std::string body = "<defs><rect id='l0' width='1' height='1'/>";
  for (int i = 1; i <= 24; ++i) {
    body += "<g id='l" + std::to_string(i) + "'><use xlink:href='#l" + std::to_string(i - 1) +
            "'/><use xlink:href='#l" + std::to_string(i - 1) + "'/></g>";
  }
  body += "</defs><use xlink:href='#l24'/><rect id='after' width='2' height='2'/>";
  Build(body);
  // Reaching the bound is not an error: the job still ends with 0 and simply builds no more nodes.
  ASSERT_EQ(RunJobs(), 0);
  // The count stops exactly at the bound and doesn't run past it, even though the limit is met
  // deep inside nested uses.
  EXPECT_EQ(queue_.nodes, kSvgMaxBuiltNodes);
  EXPECT_EQ(NodeCount("after"), 0);  // built after the bound was reached
}

// Elements nested 100,000 deep: the document builds, the render tree is
// built up to its bound of nodes, and the update and paint walks go
// through it, none of them exhausting the machine stack; what follows the
// nest at the top level is still read.
TEST_F(BuildFixture, ElementsNestedHundredThousandDeep) {
  constexpr int kDepth = 100000;
  // Each kind of element is nested by itself, so that every one of them has to be opened and
  // closed by the walks at full depth.
  const struct {
    const char* name;
    const char* open;  // one level
    const char* close;
  } levels[] = {{"groups", "<g>", "</g>"},
                {"links", "<a xlink:href='#x'>", "</a>"},
                {"drawings", "<svg width='50' height='50'>", "</svg>"},
                {"unknown elements", "<x>", "</x>"}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    Reset();
    std::string body;
    for (int i = 0; i < kDepth; ++i) body += level.open;
    body += "<rect id='in' width='5' height='5'/>";
    for (int i = 0; i < kDepth; ++i) body += level.close;
    body += "<rect id='after' width='2' height='2'/>";
    // Render checks that build, update and paint each return 0. The pixels are not compared;
    // getting through the nest is what counts here.
    auto canvas = Render(body, 40, 40);
    EXPECT_LE(queue_.nodes, kSvgMaxBuiltNodes);
    // Looked up in the document and not in the render tree, because the bound of nodes may be
    // spent inside the nest before the walk gets to this rect.
    EXPECT_NE(doc_->ById("after"), 0u);
  }
}

// The walk never runs ahead of the parser: it waits at the parse position
// and goes on once the parser has gone further.
TEST_F(BuildFixture, TheWalkWaitsForTheParser) {
  Build("<rect id='a' width='1' height='1'/><g id='b'><rect id='c' width='1' height='1'/></g>");
  DomTree* dom = &doc_->document()->tree;
  // The text is already parsed in full. Moving parseNode back to b makes it look as if the parser
  // still stood there, and with edge 1 the walk may build b itself but nothing inside it.
  dom->parseNode = doc_->ById("b");
  dom->parseEdge = 1;
  // SVG_LATER says the job is waiting and stays queued, which is why the second RunJobs needs no
  // new Build.
  EXPECT_EQ(RunJobs(), SVG_LATER);
  EXPECT_EQ(NodeCount("a"), 1);
  EXPECT_EQ(NodeCount("b"), 1);
  EXPECT_EQ(NodeCount("c"), 0);
  // With no parse node there is nothing left to wait for.
  dom->parseNode = 0;
  EXPECT_EQ(RunJobs(), 0);
  EXPECT_EQ(NodeCount("c"), 1);
  // The new node hangs under a group, so the walk went on inside b and did not restart at the top
  // level.
  EXPECT_EQ(Svg_RenderNodeKind(&tree_, Coll_TreeLinks(&tree_.store, FirstNode("c"))->parent),
            SVG_NODE_GROUP);
}

TEST_F(BuildFixture, LineBreaksSplitTextIntoRuns) {
  // The input has an empty line and a CR LF pair. Neither leaves an empty run behind: the two line
  // feeds after ab and the pair after cd each just separate their neighbours.
  Build("<text id='t' xml:space='preserve'>ab\n\ncd\r\nef</text>");
  ASSERT_EQ(RunJobs(), 0);
  CellRef text = FirstNode("t");
  std::vector<std::string> runs;
  // The runs are the children of the text node, linked in reading order.
  for (CellRef c = Coll_TreeLinks(&tree_.store, text)->first_child; c != 0;
       c = Coll_TreeLinks(&tree_.store, c)->next) {
    ASSERT_EQ(Svg_RenderNodeKind(&tree_, c), SVG_NODE_DRAWABLE);
    // A drawable node holds a reference to its payload, and the payload holds an offset and a
    // length into the document's text buffer. The cast to a text payload relies on each child here
    // being a run of text.
    auto* payload = static_cast<SvgTextPayload*>(Svg_TreeRecord(
        &tree_, reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(&tree_, c))->payload));
    runs.emplace_back(Doc_TextBase(&doc_->document()->tree) + payload->offset, payload->length);
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"ab", "cd", "ef"}));
}

TEST_F(BuildFixture, PresentationAttributeWinsOverStyle) {
  // Only fill is given in both places, so it shows which one wins. stroke stands in the style
  // alone and proves that the style was read at all.
  Build("<rect id='r' width='5' height='5' style='fill: #00ff00; stroke: blue' fill='red'/>");
  ASSERT_EQ(RunJobs(), 0);
  SvgPaintProps paint = Paint(FirstNode("r"));
  EXPECT_EQ(paint.fill.value, 0xFF0000u);
  EXPECT_EQ(paint.stroke.value, 0x0000FFu);
}

TEST_F(BuildFixture, GradientsInDefsAreBuiltWithTheirStops) {
  Build(
      "<defs><linearGradient id='g'><stop offset='0' stop-color='red'/>"
      "<stop offset='1.5' stop-color='blue' stop-opacity='0.5'/></linearGradient></defs>"
      "<rect id='r' width='5' height='5' fill='url(#g)'/>");
  ASSERT_EQ(RunJobs(), 0);
  // For a gradient the id word refers to the gradient node itself and not to an anchor, so
  // Anchor() would return 0 here.
  auto gradient = CellRef(Svg_ElementIdWord(doc_->document(), doc_->ById("g")));
  ASSERT_NE(gradient, 0u);
  ASSERT_EQ(Svg_RenderNodeKind(&tree_, gradient), SVG_NODE_GRADIENT);
  ASSERT_EQ(Svg_GradientStopCount(&tree_, gradient), 2);
  uint32_t rgb;
  int32_t opacity;
  Fx16 offset;
  // Index 1 is the second stop. Its offset of 1.5 lies past the end of the gradient and is clamped
  // to 1, which is 65536 in 16.16.
  Svg_GradientGetStop(&tree_, gradient, 1, &rgb, &opacity, &offset);
  // The mask leaves the 24 bits of colour and keeps the top byte out of the comparison.
  EXPECT_EQ(rgb & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(opacity, 128);
  EXPECT_EQ(offset, 65536);
  SvgPaintProps paint = Paint(FirstNode("r"));
  // url(#g) must come out as a paint server and not as a plain colour.
  EXPECT_EQ(paint.fill.kind, SVG_PAINT_SERVER);
}

// A gradient without stops of its own draws with those of the gradient it
// references, through a chain; a reference loop ends with no stops.
TEST_F(BuildFixture, GradientsWithoutStopsTakeThoseOfTheirReference) {
  // c has no stops and goes through b to a, so it gets two stops starting with red, even though b
  // is radial and the others linear. d also refers to a, but its own lime stop comes first and the
  // reference is not used for stops. x and y point at each other.
  const char kStops[] =
      "<linearGradient id='a'><stop offset='0' stop-color='red'/>"
      "<stop offset='1' stop-color='blue'/></linearGradient>"
      "<radialGradient id='b' xlink:href='#a' r='4'/>"
      "<linearGradient id='c' xlink:href='#b' x2='2'/>"
      "<linearGradient id='d' xlink:href='#a'><stop offset='0' stop-color='lime'/></linearGradient>"
      "<linearGradient id='x' xlink:href='#y'/><linearGradient id='y' xlink:href='#x'/>";
  Build(std::string("<defs>") + kStops + "</defs><rect width='5' height='5' fill='url(#c)'/>");
  ASSERT_EQ(RunJobs(), 0);
  const struct {
    const char* id;
    int32_t stops;
    uint32_t first;
  } cases[] = {{"a", 2, 0xFF0000}, {"b", 2, 0xFF0000}, {"c", 2, 0xFF0000},
               {"d", 1, 0x00FF00}, {"x", 0, 0},        {"y", 0, 0}};
  for (const auto& k : cases) {
    auto gradient = CellRef(Svg_ElementIdWord(doc_->document(), doc_->ById(k.id)));
    ASSERT_NE(gradient, 0u) << k.id;
    ASSERT_EQ(Svg_GradientStopCount(&tree_, gradient), k.stops) << k.id;
    // With no stops there is no index 0 to read.
    if (k.stops == 0) continue;
    uint32_t rgb;
    int32_t opacity;
    Fx16 offset;
    Svg_GradientGetStop(&tree_, gradient, 0, &rgb, &opacity, &offset);
    EXPECT_EQ(rgb & 0xFFFFFF, k.first) << k.id;
  }
}

// A font with a face, two glyphs, a missing glyph, a glyph without unicode
// and a kerning pair.
const char kFont[] =
    "<defs><font id='f' horiz-adv-x='500'><font-face font-family='Bar' units-per-em='1000'/>"
    "<missing-glyph horiz-adv-x='300' d='M0 0 L100 0 L100 100 Z'/>"
    "<glyph unicode='A' horiz-adv-x='600' d='M0 0 L600 0 L300 700 Z'/>"
    "<glyph unicode='V' d='M0 700 L600 700 L300 0 Z'/>"
    "<glyph d='M0 0 L1 1 Z'/>"
    "<hkern u1='A' u2='V' k='100'/></font></defs>";

TEST_F(BuildFixture, FontsBecomeFacesWithGlyphsAndKerning) {
  Build(kFont);
  // The glyph without unicode is counted as malformed but doesn't fail the build, so the job still
  // returns 0.
  ASSERT_EQ(RunJobs(), 0);
  EXPECT_EQ(queue_.tally.malformed, 1);  // the glyph without unicode
  // The faces are the children of the tree's fonts node; this document makes the first one.
  CellRef face = Coll_TreeLinks(&tree_.store, tree_.fonts)->first_child;
  ASSERT_NE(face, 0u);
  SvgFontFaceRecord* record = Svg_FontFaceAt(&tree_, face);
  // The missing glyph, A and V are expected; the glyph without unicode is left out, which makes 3
  // of the 4 elements.
  int glyphs = 0;
  for (CellRef g = Coll_TreeLinks(&tree_.store, record->glyphs)->first_child; g != 0;
       g = Coll_TreeLinks(&tree_.store, g)->next)
    ++glyphs;
  EXPECT_EQ(glyphs, 3);
  SvgDocumentPair pair = Pair();
  // The family is a list tried in turn: nothing is called Foo, so the quoted 'Bar' is matched
  // after its quotes are taken off. The 10 is the length of the whole list, and 12 * 256 is a size
  // of 12 in 24.8.
  EXPECT_EQ(Svg_FontMatch(&tree_, &pair, "Foo, 'Bar'", 10, 12 * 256, 0, 4, 0, 0, 3), face);
  // Family names are compared with regard to case, so bar doesn't find Bar.
  EXPECT_EQ(Svg_FontMatch(&tree_, &pair, "bar", 3, 12 * 256, 0, 4, 0, 0, 3), 0u);
  CellRef a = Svg_FontFindGlyph(&tree_, face, "A", 1);
  // A character without a glyph gets the font's missing glyph and not 0.
  CellRef missing = Svg_FontFindGlyph(&tree_, face, "Q", 1);
  ASSERT_NE(a, 0u);
  ASSERT_NE(missing, 0u);
  EXPECT_NE(a, missing);
  // A glyph must match the whole string it is asked for. A alone is only the start of AV, so the
  // missing glyph comes back.
  EXPECT_EQ(Svg_FontFindGlyph(&tree_, face, "AV", 2), missing);
  // The glyph's content: root, document, viewport, its outline, its group.
  auto* glyph = static_cast<SvgGlyphRecord*>(Svg_TreeRecord(&tree_, a));
  ASSERT_NE(glyph->content, 0u);
  CellRef viewport = Svg_NodeFindViewport(&tree_, glyph->content);
  ASSERT_NE(viewport, 0u);
  CellRef outline = Coll_TreeLinks(&tree_.store, viewport)->first_child;
  ASSERT_NE(outline, 0u);
  EXPECT_EQ(Svg_RenderNodeKind(&tree_, outline), SVG_NODE_DRAWABLE);

  // Advances and kerning at font size 20.
  Fx8 advance;
  // The glyph's own advance goes before the font's: 600 / 1000 x 20 = 12. V has none of its own
  // and falls back to the font's value below.
  Svg_GlyphAdvance(record, static_cast<SvgGlyphRecord*>(Svg_TreeRecord(&tree_, a)), 20 * 256,
                   &advance);
  EXPECT_EQ(advance, 12 * 256);
  CellRef v = Svg_FontFindGlyph(&tree_, face, "V", 1);
  Svg_GlyphAdvance(record, static_cast<SvgGlyphRecord*>(Svg_TreeRecord(&tree_, v)), 20 * 256,
                   &advance);
  EXPECT_EQ(advance, 10 * 256);  // the font's 500 of 1000
}

TEST(SvgFonts, MatchingScoresAndFormulas) {
  // The tree is filled by hand here, with no document, parser or pixel formats behind it.
  SvgRenderHost host = {0, nullptr, nullptr};
  SvgRenderTree tree;
  ASSERT_EQ(Svg_RenderTreeInit(&host, &tree), 1);
  // Character data of a document: family names and characters.
  static char text[] = "SansBarAVX";
  char* base = text;
  // A handle is a pointer to the pointer to the data, so the address of base serves as one. base
  // and the static text both outlast the tree.
  MemHandle handle = reinterpret_cast<MemHandle>(&base);
  // The two paths stay empty; only their addresses matter, as the part of a document pair that
  // tells one document from another.
  GeoPath path{}, other{};
  SvgFontAttrs font = {0, 0, -256, 0, 0, -256};
  // The family is a span of the text: offset 4, length 3 gives Bar. Units per em are 24.8 like the
  // other lengths.
  SvgFontFaceAttrs face = {{4, 3}, 12 * 256, 0, 4, 0, 0, 3, 1000 * 256};
  CellRef plain = Svg_TreeAddFontFace(&tree, &font, &face, &path, handle);
  // Only the style changes between the two faces, so it alone decides which of them a match
  // returns.
  face.style = 1;  // italic
  CellRef italic = Svg_TreeAddFontFace(&tree, &font, &face, &path, handle);
  ASSERT_NE(plain, 0u);
  ASSERT_NE(italic, 0u);
  // theirs shares the text but has another path, so a face of the first document must not be found
  // through it.
  SvgDocumentPair mine = {handle, &path}, theirs = {handle, &other};
  struct Case {
    const char* family;
    uint8_t style;
    const SvgDocumentPair* document;
    CellRef expected;
  };
  // Blanks and double quotes around a name are dropped. Sans does occur in the text, but no face
  // has it as its family, so the result is 0.
  const Case cases[] = {
      {"Bar", 0, &mine, plain},         {"Bar", 1, &mine, italic}, {" \"Bar\" ", 0, &mine, plain},
      {"Foo, 'Bar'", 1, &mine, italic}, {"Sans", 0, &mine, 0},     {"Bar", 0, &theirs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(Svg_FontMatch(&tree, c.document, c.family, int32_t(strlen(c.family)), 12 * 256, 0, 4,
                            c.style, 0, 3),
              c.expected);
  }
  // Kerning A V, k 100 at size 20 with 1000 units per em: 2 units.
  SvgKernAttrs kern = {{7, 1}, {8, 1}, 100 * 256};
  ASSERT_NE(Svg_FontAddKerning(&tree, plain, &kern), 0u);
  // Offsets 7, 8 and 9 pick A, V and X out of the text. The pair has an order: V before A gets no
  // adjustment, and neither does A before X, for which no pair was added.
  SvgTextSpan first = {7, 1}, second = {8, 1}, third = {9, 1};
  EXPECT_EQ(Svg_KernAdjust(&tree, plain, 20 * 256, text, &first, &second), 2 * 256);
  EXPECT_EQ(Svg_KernAdjust(&tree, plain, 20 * 256, text, &second, &first), 0);
  EXPECT_EQ(Svg_KernAdjust(&tree, plain, 20 * 256, text, &first, &third), 0);

  // Advances: the font's or units per em; units per em 0 gives the size.
  SvgFontFaceRecord record = *Svg_FontFaceAt(&tree, plain);
  SvgGlyphRecord glyph{};
  // -256 is -1 in 24.8 and marks a glyph without an advance of its own.
  glyph.attrs.horiz_adv_x = -256;
  Fx8 advance;
  Svg_GlyphAdvance(&record, &glyph, 20 * 256, &advance);
  EXPECT_EQ(advance, 20 * 256);  // no advance anywhere: one em
  // Now the font supplies it: 500 / 1000 x 20 = 10. A null glyph is allowed and takes the same
  // value.
  record.font.horiz_adv_x = 500 * 256;
  Svg_GlyphAdvance(&record, &glyph, 20 * 256, &advance);
  EXPECT_EQ(advance, 10 * 256);
  Svg_GlyphAdvance(&record, nullptr, 20 * 256, &advance);
  EXPECT_EQ(advance, 10 * 256);
  record.face.units_per_em = 0;
  Svg_GlyphAdvance(&record, &glyph, 20 * 256, &advance);
  EXPECT_EQ(advance, 20 * 256);
  GeoMatrix m;
  // With 0 units per em there is no scale to work out, and the matrix gets 0 on its diagonal.
  Svg_GlyphMatrix(&record, 20 * 256, 0, 0, 0, &m);
  EXPECT_EQ(m.m00, 0);
  EXPECT_EQ(m.m11, 0);

  // The glyph matrix: y flips, the scale is size / units per em, placed at (x, y).
  record.face.units_per_em = 1000 * 256;
  // The scale 20 / 1000 = 0.02 is 1310.72 in 16.16 and is cut to 1310. The position only changes
  // from 24.8 to 16.16.
  Svg_GlyphMatrix(&record, 20 * 256, 5 * 256, 30 * 256, 0, &m);
  EXPECT_EQ(m.m00, 1310);  // 0.02 in 16.16
  EXPECT_EQ(m.m11, -1310);
  EXPECT_EQ(m.m02, 5 * 65536);
  EXPECT_EQ(m.m12, 30 * 65536);
  record.font.horiz_origin_x = 100 * 256;
  Svg_GlyphMatrix(&record, 20 * 256, 5 * 256, 30 * 256, 0, &m);
  // The shift uses the scale already cut: 100 x 1310 = 131000, not the 131072 that an exact 0.02
  // would give.
  EXPECT_EQ(m.m02, 5 * 65536 - 131000);  // the origin moves left by 100 units x 0.02
  Svg_RenderTreeTerm(&tree);
}

}  // namespace

// Every walk tells the host whether it met malformed (3) or clamped (4) values.
TEST_F(BuildFixture, WalksPostTheirMalformedAndClampedCounts) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<int32_t> codes;
  };
  // The lists are compared whole, so the order counts as well as the codes: malformed is posted
  // before out of range, and each at most once a walk. The x of 99999999 would need 99999999 x 256
  // in 24.8, more than 32 bits hold, so it is clamped.
  const Case cases[] = {
      {"clean", "<rect width='10' height='10'/>", {}},
      {"malformed", kFont, {SVG_NOTIFY_MALFORMED}},
      {"clamped", "<svg x='99999999' width='10' height='10'/>", {SVG_NOTIFY_OUT_OF_RANGE}},
      {"both",
       std::string(kFont) + "<svg x='99999999' width='10' height='10'/>",
       {SVG_NOTIFY_MALFORMED, SVG_NOTIFY_OUT_OF_RANGE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Build(c.body);
    ASSERT_EQ(RunJobs(), 0);
    EXPECT_EQ(notified_, c.codes);
    // These counts are notices and not errors: the build returns 0 and the error hook stays
    // silent.
    EXPECT_TRUE(errors_.empty());
  }
}
