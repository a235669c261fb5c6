// Animation records, base and current values, animated value computation,
// and transform and motion animation, over documents made by the test
// builder whose animation elements are set up from their attribute texts.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/anim_compute.h"
#include "svg/animation.h"
#include "svg/attr_types.h"
#include "svg/current_values.h"
#include "svg/raster/results.h"
#include "svg/tests/anim_test_setup.h"
#include "svg/tests/svg_test_builder.h"

namespace {

// The root declares the xlink prefix, so test bodies can use xlink:href without declaring it
// themselves.
std::string Doc(const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>" +
         body + "</svg>";
}

// Holds one document and the answers of its animation set-up. A test calls Build, then Apply with
// a sample, and then reads base or current values. Build may be called again within a test: it
// replaces both the document and the list, so references taken from the earlier document must not
// be used any more.
class AnimFixture : public ::testing::Test {
 protected:
  void Build(const std::string& body) {
    doc_ = std::make_unique<SvgTestDocument>();
    ASSERT_EQ(doc_->Build(Doc(body)), 1);
    anims_ = SvgTest_SetUpAnimations(d());
  }
  SvgDocument* d() { return doc_->document(); }
  CellRef Id(const char* id) { return doc_->ById(id); }

  // Every animation in order, from its base, at one sample.
  int Apply(const SvgAnimSample& sample) {
    // All records go back to their base before anything is computed, because several animations
    // can share one. Resetting inside the second loop would wipe what an earlier animation had
    // just put there, and a sum would have nothing to add to.
    for (const SvgTestAnimation& a : anims_) {
      if (a.animation == 0) continue;
      CellRef attr = Svg_AnimationAt(&d()->animation, a.animation)->animated;
      EXPECT_EQ(Svg_AnimAttrResetToBase(&d()->animation, &d()->geometry, attr), 0);
    }
    for (const SvgTestAnimation& a : anims_) {
      if (a.animation == 0) continue;
      int result = Svg_AnimComputeValue(d(), a.animation, &sample);
      // The first failure ends the pass and becomes its result, which the list table compares with
      // the expected error.
      if (result != 0) return result;
    }
    return 0;
  }
  Fx8 Current(const char* id, int32_t attr) {
    SvgValue v{};
    EXPECT_EQ(Svg_GetCurrentValue(d(), Id(id), attr, &v), 0) << id;
    // For a length this is the Fx8 value; for a paint it is the kind, so colours need a look at
    // the paint's value word as well.
    return v.words[0];
  }
  GeoMatrix Transform(const char* id) {
    GeoMatrix m;
    Svg_GetCurrentTransform(d(), Id(id), &m);
    return m;
  }
  // Motion has a record of its own in the element's list, apart from the transform record, so this
  // reads the motion matrix alone, without the element's own transform.
  GeoMatrix Motion(const char* id) {
    CellRef list = Svg_ElementAt(d(), Id(id))->animated;
    CellRef r = Svg_AnimAttrFindKind(&d()->animation, list, SVG_ANIMATTR_MOTION);
    EXPECT_NE(r, 0u);
    return static_cast<SvgAnimMotionAttr*>(Svg_AnimAttrAt(&d()->animation, r))->animated;
  }

  std::unique_ptr<SvgTestDocument> doc_;
  std::vector<SvgTestAnimation> anims_;
};

// Full progress, 65535. Its integer half is 32767, which the tables use as the middle.
constexpr int32_t S = kSvgProgressEnd;
// A sample on the scale of S, so At(S) is the end of an iteration. With the defaults it is active,
// unfrozen and in its first iteration; iteration counts from 0, and fill is 1 for frozen and 2 for
// removed, as SvgTest_Sample writes it.
SvgAnimSample At(int32_t progress, int32_t iteration = 0, int32_t fill = 0, int32_t inactive = 0) {
  return {progress, S, iteration, fill, inactive};
}

// ---- Records ----

TEST_F(AnimFixture, RecordsRefuseWhatTheirKindCannotAnimate) {
  Build("<rect id='r' x='1' width='4' height='4' transform='rotate(5)'>"
        "<animate attributeName='transform' to='1'/>"
        "<animateTransform attributeName='x' type='translate' to='1'/>"
        "<animateColor attributeName='x' to='red'/>"
        "<animateColor attributeName='fill' to='red'/>"
        "</rect>");
  // Refused elements still have an entry, so the indexes below follow the order in the markup.
  ASSERT_EQ(anims_.size(), 4u);
  // A transform needs animateTransform, x is no transform, and x is no colour; only the last
  // pairing, animateColor on fill, fits its attribute.
  EXPECT_EQ(anims_[0].result, SVG_MALFORMED);
  EXPECT_EQ(anims_[1].result, SVG_MALFORMED);
  EXPECT_EQ(anims_[2].result, SVG_MALFORMED);
  EXPECT_EQ(anims_[3].result, 0);
}

TEST_F(AnimFixture, RecordsAreSharedByKindOrKeptPerAttribute) {
  Build("<rect id='r' x='1' width='4' height='4'>"
        "<animate attributeName='x' to='3'/><animate attributeName='width' to='8'/>"
        "<animate attributeName='fill' to='red'/><animate attributeName='stroke' to='blue'/>"
        "</rect><circle id='c' r='2'><animate attributeName='r' to='5'/></circle>");
  ASSERT_EQ(anims_.size(), 5u);
  // Reads the record an animation writes to. Two animations with equal references work on the same
  // record.
  auto attr_of = [&](int i) { return Svg_AnimationAt(&d()->animation, anims_[i].animation)->animated; };
  EXPECT_EQ(attr_of(0), attr_of(1));  // x and width: one rect record
  EXPECT_NE(attr_of(2), attr_of(3));  // fill and stroke: one each
  EXPECT_EQ(static_cast<SvgAnimAttrHeader*>(Svg_AnimAttrAt(&d()->animation, attr_of(0)))->kind,
            SVG_ANIMATTR_RECT);
  CellRef list = Svg_ElementAt(d(), Id("c"))->animated;
  // The lookup asks for the general shape kind, yet the record found carries the specific kind in
  // its header, here the circle.
  CellRef found = Svg_AnimAttrFindKind(&d()->animation, list, SVG_ANIMATTR_SHAPE);
  EXPECT_EQ(found, attr_of(4));
  EXPECT_EQ(static_cast<SvgAnimAttrHeader*>(Svg_AnimAttrAt(&d()->animation, found))->kind,
            SVG_ANIMATTR_CIRCLE);
}

TEST_F(AnimFixture, AnElementsAnimatedAttributesAreReleasedAlone) {
  Build("<a id='a' xlink:href='one.svg'><rect id='r' x='1' width='4' height='4'/></a>");
  SvgAnimationContext* context = &d()->animation;
  // Each record is made through a copy of the element's list word: the
  // element's payload may move while the other store grows.
  auto create = [&](const char* id, uint32_t kind, int32_t attr) {
    CellRef list = Svg_ElementAt(d(), Id(id))->animated;
    const CellRef record = Svg_AnimAttrCreate(context, &list, kind, attr);
    Svg_ElementAt(d(), Id(id))->animated = list;
    return record;
  };
  // The anchor gets two records, one of them with a text set on it, so the release below has more
  // than one entry and more than plain numbers to give back.
  const CellRef text = create("a", SVG_ANIMATTR_TEXT, SVG_AT_XLINK_HREF);
  ASSERT_NE(text, 0u);
  ASSERT_EQ(Svg_AnimAttrSetText(context, text, "two.svg", 7), 0);
  ASSERT_NE(create("a", SVG_ANIMATTR_VALUE, SVG_AT_OPACITY), 0u);
  ASSERT_NE(create("r", SVG_ANIMATTR_RECT, SVG_AT_X), 0u);
  // Kept to show afterwards that the other element's list word is unchanged.
  const CellRef r_holder = Svg_ElementAt(d(), Id("r"))->animated;

  Svg_ReleaseAnimatedAttributes(d(), Id("a"));
  EXPECT_EQ(Svg_ElementAt(d(), Id("a"))->animated, 0u);
  // The other element keeps its records; a second release does nothing.
  EXPECT_EQ(Svg_ElementAt(d(), Id("r"))->animated, r_holder);
  // An unchanged list word alone would not show that its record survived, so the record is looked
  // up through it too.
  EXPECT_NE(Svg_AnimAttrFindKind(context, r_holder, SVG_ANIMATTR_RECT), 0u);
  Svg_ReleaseAnimatedAttributes(d(), Id("a"));
  // Releasing the second element must empty its list in turn, although the first one's records
  // have gone already.
  Svg_ReleaseAnimatedAttributes(d(), Id("r"));
  EXPECT_EQ(Svg_ElementAt(d(), Id("r"))->animated, 0u);
  // New records can be made again afterwards.
  EXPECT_NE(create("r", SVG_ANIMATTR_RECT, SVG_AT_X), 0u);
}

// Needs no document: the kind follows from the element and the attribute alone. The same attribute
// name can lead to different kinds, as width would on a rect and on an svg, and an attribute that
// can't be animated, such as id, gives the none kind.
TEST(AnimValueTypes, ByElementAndAttribute) {
  struct Case {
    int32_t element, attr;
    uint32_t kind;
  };
  const Case cases[] = {
      {SVG_EL_G, SVG_AT_TRANSFORM, SVG_ANIMATTR_TRANSFORM},
      {SVG_EL_RECT, SVG_AT_FILL, SVG_ANIMATTR_VALUE},
      {SVG_EL_RECT, SVG_AT_RY, SVG_ANIMATTR_RECT},
      {SVG_EL_A, SVG_AT_TARGET, SVG_ANIMATTR_TEXT},
      {SVG_EL_SVG, SVG_AT_WIDTH, SVG_ANIMATTR_BOX},
      {SVG_EL_SVG, SVG_AT_VIEWBOX, SVG_ANIMATTR_VIEWBOX},
      {SVG_EL_USE, SVG_AT_XLINK_HREF, SVG_ANIMATTR_TEXT},
      {SVG_EL_TEXT, SVG_AT_DX, SVG_ANIMATTR_POSITIONS},
      {SVG_EL_POLYGON, SVG_AT_POINTS, SVG_ANIMATTR_PATH},
      {SVG_EL_LINE, SVG_AT_Y2, SVG_ANIMATTR_LINE},
      {SVG_EL_ELLIPSE, SVG_AT_CX, SVG_ANIMATTR_ELLIPSE},
      {SVG_EL_STAR, SVG_AT_IR, SVG_ANIMATTR_STAR},
      {SVG_EL_RECT, SVG_AT_OPACITY, SVG_ANIMATTR_VALUE},
      {SVG_EL_RECT, SVG_AT_ID, SVG_ANIMATTR_NONE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Svg_AnimValueTypeOf(c.element, c.attr), c.kind) << c.element << " " << c.attr;
  // Motion names no attribute, hence the -1: the animation's own kind decides.
  EXPECT_EQ(Svg_AnimKindFor(SVG_ANIM_MOTION, SVG_EL_G, -1), SVG_ANIMATTR_MOTION);
}

// ---- Base and current values ----

TEST_F(AnimFixture, BaseAndCurrentValues) {
  Build("<rect id='plain' width='1' height='1'/><rect id='none' fill='none' width='1' height='1'/>"
        "<rect id='r' x='4' width='10' height='10'><set attributeName='x' to='7'/></rect>"
        "<svg id='inner' x='3'><set attributeName='x' to='9'/></svg>"
        "<polygon id='bad' points='1 2 3'/>");
  SvgValue v{};
  // Starts at a value that is neither answer, so a call that left it untouched would fail the
  // first check.
  int32_t specified = -1;
  ASSERT_EQ(Svg_GetBaseValue(d(), Id("plain"), SVG_AT_FILL, &v, &specified), 0);
  // An absent fill still yields a value, black as a colour of kind 1, and only the flag tells it
  // from a written one. The written "none" is the reverse: flag 1, kind 0.
  EXPECT_EQ(specified, 0);
  EXPECT_EQ(v.paint.kind, 1);
  EXPECT_EQ(v.paint.value, 0u);
  ASSERT_EQ(Svg_GetBaseValue(d(), Id("none"), SVG_AT_FILL, &v, &specified), 0);
  EXPECT_EQ(specified, 1);
  EXPECT_EQ(v.paint.kind, 0);
  // The points of a malformed list: the element's outline range, void.
  ASSERT_EQ(Svg_GetBaseValue(d(), Id("bad"), SVG_AT_POINTS, &v, nullptr), 0);
  EXPECT_EQ(v.range.count, -1);

  ASSERT_EQ(Apply(At(0)), 0);
  // A set applies its value from progress 0 on. The base stays readable beside it: 7 x 256 is the
  // current x and 4 x 256 the base.
  EXPECT_EQ(Current("r", SVG_AT_X), 7 * 256);
  ASSERT_EQ(Svg_GetBaseValue(d(), Id("r"), SVG_AT_X, &v, nullptr), 0);
  EXPECT_EQ(v.length.value, 4 * 256);
  // svg x is no pair the animated values answer once its box record exists.
  EXPECT_EQ(Svg_GetCurrentValue(d(), Id("inner"), SVG_AT_X, &v), SVG_ABSENT);
  // The position of an inner svg is read through its box, which holds the animated 9 rather than
  // the base 3.
  SvgBoxGeom box;
  ASSERT_EQ(Svg_GetCurrentBox(d(), Id("inner"), &box), 0);
  EXPECT_EQ(box.x.value, 9 * 256);
}

TEST_F(AnimFixture, LinkTextsOfAnAnchor) {
  Build("<a id='l' href='one.svg' target='_self'><set attributeName='target' to='_blank'/>"
        "<set attributeName='href' to='two.svg'/><rect width='1' height='1'/></a>"
        "<a id='plain' href='three.svg'/>");
  // A span is an offset and a length into the document's text. The base pointer is fetched afresh
  // on each call, and the string is a copy.
  auto text = [&](const int32_t span[2]) {
    return std::string(Doc_TextBase(&d()->tree) + span[0], span[1]);
  };
  // Checked before the first Apply: each record starts with the element's own text as its base,
  // and target and href have separate records.
  for (const SvgTestAnimation& a : anims_) {
    ASSERT_EQ(a.result, 0);
    CellRef attr = Svg_AnimationAt(&d()->animation, a.animation)->animated;
    auto* record = static_cast<SvgAnimTextAttr*>(Svg_AnimAttrAt(&d()->animation, attr));
    EXPECT_EQ(record->header.kind, SVG_ANIMATTR_TEXT);
    EXPECT_EQ(text(record->base), record->header.attr_id == SVG_AT_TARGET ? "_self" : "one.svg");
  }
  ASSERT_EQ(Apply(At(0)), 0);
  int32_t span[2];
  ASSERT_EQ(Svg_GetCurrentTargetSpan(d(), Id("l"), span), 0);
  EXPECT_EQ(text(span), "_blank");
  // The plain getters keep answering with the base after the animation has written its text.
  ASSERT_EQ(Svg_GetTargetSpan(d(), Id("l"), span), 0);
  EXPECT_EQ(text(span), "_self");
  ASSERT_EQ(Svg_GetCurrentHrefSpan(d(), Id("l"), span), 0);
  EXPECT_EQ(text(span), "two.svg");
  // A missing target is reported as absent, not as an empty span.
  EXPECT_EQ(Svg_GetTargetSpan(d(), Id("plain"), span), SVG_ABSENT);
  StrAtom atom = nullptr;
  ASSERT_EQ(Svg_GetHrefAtom(d(), Id("plain"), &atom), 0);
  EXPECT_STREQ(Str_AtomText(atom), "three.svg");
  // The getter hands out a reference that the caller must release, after the last use of its text.
  Str_AtomRelease(atom);
}

// ---- Value computation ----

struct ValueCase {
  const char* name;
  const char* body;  // a rect 'r' with its animations
  int32_t attr;
  SvgAnimSample sample;
  Fx8 expected;  // the first word of the current value
  Fx8 tolerance = 0;
};

// With three discrete values the steps lie at 21845 and 43690, so 20000, 30000 and 50000 fall one
// in each third. With two, 32766 still gives the first value and 32767 the second. Accumulating
// from 10 by 5 in iteration 2 gives 10 + 2 x 5 = 20. A to-animation at progress 0 shows where it
// starts: at the base 4 when it replaces, at the 50 set below it when it sums.
TEST_F(AnimFixture, ValuesAsTheTableSays) {
  // The key time rows need a tolerance because 0.8 is held as 204/256: at 40 % the value is 10 x
  // 0.4 / 0.797, about 5.02, or 1285 in Fx8 where 1280 is expected.
  const ValueCase cases[] = {
      {"values linear, half", "<animate attributeName='x' values='0;10;20'/>", SVG_AT_X, At(32767),
       10 * 256},
      {"values linear, end", "<animate attributeName='x' values='0;10;20'/>", SVG_AT_X, At(S),
       20 * 256},
      {"discrete, first third", "<animate attributeName='x' calcMode='discrete' values='0;10;20'/>",
       SVG_AT_X, At(20000), 0},
      {"discrete, second third", "<animate attributeName='x' calcMode='discrete' values='0;10;20'/>",
       SVG_AT_X, At(30000), 10 * 256},
      {"discrete, last third", "<animate attributeName='x' calcMode='discrete' values='0;10;20'/>",
       SVG_AT_X, At(50000), 20 * 256},
      {"discrete, end", "<animate attributeName='x' calcMode='discrete' values='0;10;20'/>",
       SVG_AT_X, At(S), 20 * 256},
      {"keyTimes, 40 %", "<animate attributeName='x' values='0;10;20' keyTimes='0;0.8;1'/>",
       SVG_AT_X, At(S * 4 / 10), 5 * 256, 16},  // key times are Fx8 fractions
      {"keyTimes, 80 %", "<animate attributeName='x' values='0;10;20' keyTimes='0;0.8;1'/>",
       SVG_AT_X, At(S * 204 / 256), 10 * 256, 16},  // 0.8 is 204/256
      {"to, replace", "<set attributeName='x' to='50'/><animate attributeName='x' to='20'/>",
       SVG_AT_X, At(0), 4 * 256},
      {"to, sum", "<set attributeName='x' to='50'/><animate attributeName='x' to='20' additive='sum'/>",
       SVG_AT_X, At(0), 50 * 256},
      {"by, accumulate", "<animate attributeName='x' from='10' by='5' accumulate='sum'/>", SVG_AT_X,
       At(0, 2), 20 * 256},
      {"from-to, discrete before half",
       "<animate attributeName='x' calcMode='discrete' from='1' to='9'/>", SVG_AT_X, At(32766),
       256},
      {"from-to, discrete from half",
       "<animate attributeName='x' calcMode='discrete' from='1' to='9'/>", SVG_AT_X, At(32767),
       9 * 256},
      {"frozen", "<animate attributeName='x' from='1' to='9'/>", SVG_AT_X, At(S, 0, 1, 1), 9 * 256},
      {"removed", "<animate attributeName='x' from='1' to='9'/>", SVG_AT_X, At(S, 0, 2, 1),
       4 * 256},
      {"set red", "<set attributeName='fill' to='red'/>", SVG_AT_FILL, At(12345), 1},
      {"colour half-way", "<animateColor attributeName='fill' from='#000000' to='#ff0000'/>",
       SVG_AT_FILL, At(32767), 1},
  };
  for (const ValueCase& c : cases) {
    // A new document for each row, so no animation or record of an earlier row takes part.
    Build(std::string("<rect id='r' x='4' width='10' height='10'>") + c.body + "</rect>");
    ASSERT_EQ(Apply(c.sample), 0) << c.name;
    // For the two fill rows this compares the paint kind only; the colours themselves are checked
    // after the loop.
    EXPECT_NEAR(Current("r", c.attr), c.expected, c.tolerance) << c.name;
  }
  // Colours: the value word.
  Build("<rect id='r' width='1' height='1'><set attributeName='fill' to='red'/></rect>");
  ASSERT_EQ(Apply(At(0)), 0);
  SvgValue v{};
  ASSERT_EQ(Svg_GetCurrentValue(d(), Id("r"), SVG_AT_FILL, &v), 0);
  EXPECT_EQ(v.paint.value, 0xFF0000u);
  Build("<rect id='r' width='1' height='1'>"
        "<animateColor attributeName='fill' from='#000000' to='#ff0000'/></rect>");
  ASSERT_EQ(Apply(At(32767)), 0);
  ASSERT_EQ(Svg_GetCurrentValue(d(), Id("r"), SVG_AT_FILL, &v), 0);
  // Half of red's 255 is 127.498, cut to 127, or 0x7F.
  EXPECT_EQ(v.paint.value >> 16, 0x7Fu);
}

TEST_F(AnimFixture, ARectWidthAnimatesItsSlotAndKeepsTheBase) {
  Build("<rect id='r' x='4' width='10' height='10'><animate attributeName='width' from='10' "
        "to='30'/></rect>");
  ASSERT_EQ(Apply(At(32767)), 0);
  SvgValue v{};
  ASSERT_EQ(Svg_GetCurrentValue(d(), Id("r"), SVG_AT_WIDTH, &v), 0);
  // In Fx8 the sum is 2560 + 5120 x 32767 / 65535 = 5119.96, and the fraction is cut off, which
  // leaves one less than 20 x 256.
  EXPECT_EQ(v.length.value, 5119);  // 10 + 20 x 32767 / 65535
  ASSERT_EQ(Svg_GetBaseValue(d(), Id("r"), SVG_AT_WIDTH, &v, nullptr), 0);
  EXPECT_EQ(v.length.value, 10 * 256);
}

// ---- List values ----

// The values of a range, command after command.
std::vector<double> ListValues(GeoPath* path, const GeoPathRange& range) {
  std::vector<double> out;
  GeoPathCursor cursor;
  // The cursor has to be ended after the walk, so the loop has no early return. Geo_CursorNext
  // comes before each read, the first one included.
  Geo_CursorBegin(&cursor, path, &range);
  while (Geo_CursorNext(&cursor)) {
    const Fx8* values = Geo_CursorValues(&cursor);
    // Commands differ in how many values they carry, so the count is asked of each one.
    for (int32_t i = 0; i < Geo_CursorCommand(&cursor)->value_count; ++i)
      out.push_back(values[i] / 256.0);
  }
  Geo_CursorEnd(&cursor);
  return out;
}

// Within a unit in the last place of an Fx8 (interpolations truncate).
void ExpectList(const std::vector<double>& got, const std::vector<double>& want,
                const char* name) {
  // The sizes must match before the loop, which indexes both lists by the length of the wanted
  // one.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1 / 256.0) << name;
}

// One row of the list table. The expected list is in whole units, not Fx8, and is not looked at
// when an error is expected.
struct ListCase {
  const char* name;
  const char* body;  // an element 'e' with its animations
  SvgAnimSample sample;
  std::vector<double> expected;  // the current list; empty when the result is an error
  int result = 0;
};

TEST_F(AnimFixture, ListValuesAddAndAccumulate) {
  // The base list is 10 20. A plain by adds to it, giving 10 + 4 and 20 + 6, while from-by
  // replaces it unless additive is sum: 1 + 2 = 3 without, 13 with.
  const std::string text = "<text id='e' x='10 20'>";
  const std::string line = "<polyline id='e' points='0 0 10 10'>";
  // Accumulation adds the end value once per finished iteration: in iteration 3 at progress 0, 3 x
  // (1, 2) = (3, 6). With by at the end of iteration 2, x is 10 + 1 + 2 x 1 = 13. Lists of
  // different lengths can't be added. That error comes from the computation: had the set-up
  // dropped the animation, Apply would skip it and return 0.
  const ListCase cases[] = {
      {"replace", "<animate attributeName='x' from='1 2' to='3 4'/>", At(0), {1, 2}},
      {"sum over the base", "<animate attributeName='x' from='1 2' to='3 4' additive='sum'/>",
       At(32768), {12, 23}},
      {"by", "<animate attributeName='x' by='4 6'/>", At(S), {14, 26}},
      {"by, half-way", "<animate attributeName='x' by='4 6'/>", At(32768), {12, 23}},
      {"from-by", "<animate attributeName='x' from='1 1' by='2 4'/>", At(S), {3, 5}},
      {"from-by, sum", "<animate attributeName='x' from='1 1' by='2 4' additive='sum'/>", At(S),
       {13, 25}},
      {"values, sum", "<animate attributeName='x' values='1 1;3 3;5 5' additive='sum'/>",
       At(32767), {13, 23}},
      {"accumulate, third repeat",
       "<animate attributeName='x' from='0 0' to='1 2' accumulate='sum'/>", At(0, 3), {3, 6}},
      {"accumulate, by", "<animate attributeName='x' by='1 2' accumulate='sum'/>", At(S, 2),
       {13, 26}},
      {"sum on a sum",
       "<animate attributeName='x' by='1 1'/><animate attributeName='x' by='2 2' "
       "additive='sum'/>",
       At(S), {13, 23}},
      {"sum of unequal lengths", "<animate attributeName='x' from='1' to='2' additive='sum'/>",
       At(0), {}, SVG_MALFORMED},
      {"by of unequal length", "<animate attributeName='x' by='1 2 3'/>", At(0), {},
       SVG_MALFORMED},
  };
  for (const ListCase& c : cases) {
    Build(text + c.body + "</text>");
    SvgTextPositions base;
    Svg_GetBaseTextPositions(d(), Id("e"), &base);
    // The base and the store's sizes are taken after the set-up and before the first computation,
    // as the state that both passes must leave as it was.
    const std::vector<double> base_values = ListValues(&d()->geometry, base.lists[0]);
    const int32_t commands = Geo_PathCommandCount(&d()->geometry);
    const int32_t values = Geo_PathValueCount(&d()->geometry);
    // Twice: neither the base nor the animations' own values change.
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(Apply(c.sample), c.result) << c.name;
      // A computation has to work in room that already exists. If it appended commands or values
      // instead, the geometry store would grow with each tick.
      EXPECT_EQ(Geo_PathCommandCount(&d()->geometry), commands) << c.name;
      EXPECT_EQ(Geo_PathValueCount(&d()->geometry), values) << c.name;
      EXPECT_EQ(ListValues(&d()->geometry, base.lists[0]), base_values) << c.name;
      // After an expected failure there is no current list to compare, but the checks above still
      // hold: a failed sum must not touch the base or the store either.
      if (c.result != 0) continue;
      SvgTextPositions current;
      Svg_GetCurrentTextPositions(d(), Id("e"), &current);
      ExpectList(ListValues(&d()->geometry, current.lists[0]), c.expected, c.name);
    }
  }
  // Points of a polyline add the same way.
  Build(line + "<animate attributeName='points' by='5 5 5 5' accumulate='sum'/></polyline>");
  // Half of 5 plus one finished iteration of 5 is 7.5, added to 0 and to 10.
  ASSERT_EQ(Apply(At(32768, 1)), 0);
  ExpectList(ListValues(&d()->geometry, Svg_GetCurrentOutline(d(), Id("e"))),
             {7.5, 7.5, 17.5, 17.5}, "points");
  // Path data adds by keeping the first operand: a sum animates as replace.
  Build("<path id='e' d='M1 1 L1 1'><animate attributeName='d' from='M0 0 L10 10' "
        "to='M10 10 L20 20' additive='sum'/></path>");
  // Half-way between the two paths lies 5 5 15 15; had the base path of ones been added, it would
  // be 6 6 16 16.
  ASSERT_EQ(Apply(At(32768)), 0);
  ExpectList(ListValues(&d()->geometry, Svg_GetCurrentOutline(d(), Id("e"))), {5, 5, 15, 15},
             "path data");
  // A viewBox gets ranges of its own to animate.
  Build("<svg id='e' viewBox='0 0 10 10'><animate attributeName='viewBox' from='0 0 10 10' "
        "to='10 10 30 30'/></svg>");
  ASSERT_EQ(anims_.size(), 1u);
  // On failure the message shows the reason the set-up gave for dropping the animation.
  ASSERT_NE(anims_[0].animation, 0u) << anims_[0].result;
  ASSERT_EQ(Apply(At(S)), 0);
  GeoRect box;
  ASSERT_EQ(Svg_GetCurrentViewBox(d(), Id("e"), &box), 0);
  EXPECT_EQ(box.x, 10 * 256);
  EXPECT_EQ(box.height, 30 * 256);
}

// ---- Transforms ----

void ExpectMatrix(const GeoMatrix& m, std::initializer_list<double> want, const char* name) {
  // Steps through the matrix as six consecutive elements, row by row, so a wanted list is written
  // m00 m01 m02 m10 m11 m12 with the translation third and sixth. It relies on the fields lying in
  // that order, and the list must hold no more than six numbers.
  const Fx16* got = &m.m00;
  int i = 0;
  for (double w : want) {
    EXPECT_NEAR(got[i] / 65536.0, w, 0.01) << name << " element " << i;
    ++i;
  }
}

TEST_F(AnimFixture, TransformAnimations) {
  Build("<rect id='s' width='1' height='1'>"
        "<animateTransform attributeName='transform' type='scale' from='1' to='2'/></rect>"
        "<rect id='rot' width='1' height='1' transform='translate(10,0)'>"
        "<animateTransform attributeName='transform' type='rotate' by='90'/></rect>"
        "<rect id='acc' width='1' height='1'>"
        "<animateTransform attributeName='transform' type='translate' from='0' to='10' "
        "accumulate='sum'/></rect>"
        "<rect id='val' width='1' height='1'>"
        "<animateTransform attributeName='transform' type='translate' values='0 0;10 20;30 0'/>"
        "</rect>");
  // One sample serves all four: half-way through iteration 2. The iteration matters only to the
  // accumulating one.
  ASSERT_EQ(Apply(At(32767, 2)), 0);
  ExpectMatrix(Transform("s"), {1.5, 0, 0, 0, 1.5, 0}, "scale");
  // Half of 90 degrees, with cosine and sine 0.7071, joins the base transform instead of replacing
  // it, so the translation by 10 remains.
  ExpectMatrix(Transform("rot"), {0.7071, -0.7071, 10, 0.7071, 0.7071, 0}, "rotate by");
  // Half of 10 is 5, plus two finished iterations of 10: 25.
  ExpectMatrix(Transform("acc"), {1, 0, 25, 0, 1, 0}, "accumulate");
  // The middle of three values is reached at half the time, so this is exactly 10 20.
  ExpectMatrix(Transform("val"), {1, 0, 10, 0, 1, 20}, "values");
}

// ---- Motion ----

TEST_F(AnimFixture, MotionAnimations) {
  // The cases differ in how time becomes distance. Without a calcMode the motion is paced, so
  // thirds and paced share one path but end at different points: linear gives each segment equal
  // time, paced gives time by length.
  Build("<rect id='auto' width='1' height='1'>"
        "<animateMotion path='M0 0 L100 0 L100 100' rotate='auto'/></rect>"
        "<rect id='rev' width='1' height='1'>"
        "<animateMotion path='M0 0 L100 0' rotate='auto-reverse'/></rect>"
        "<rect id='one' width='1' height='1'><animateMotion values='5,5'/></rect>"
        "<rect id='thirds' width='1' height='1'>"
        "<animateMotion calcMode='linear' path='M0 0 L10 0 L10 100 L20 100'/></rect>"
        "<rect id='paced' width='1' height='1'>"
        "<animateMotion path='M0 0 L10 0 L10 100 L20 100'/></rect>"
        "<rect id='keys' width='1' height='1'>"
        "<animateMotion calcMode='linear' keyPoints='0;0.5;1' keyTimes='0;0.5;1' "
        "path='M0 0 L100 0 L100 100'/></rect>"
        "<rect id='fixed' width='1' height='1'>"
        "<animateMotion path='M0 0 L100 0' rotate='30'/></rect>");
  // 65535 x 3 / 4 is cut to 49151; adding 1 puts the sample just past three quarters instead of
  // just short of it.
  ASSERT_EQ(Apply(At(S * 3 / 4 + 1)), 0);
  // Three quarters of 200 (Manhattan) along: (100, 50) heading down.
  ExpectMatrix(Motion("auto"), {0, -1, 100, 1, 0, 50}, "auto");
  // 75 of 100 units along. The path heads along x, and the reverse turns that by 180 degrees,
  // which negates both diagonal elements.
  ExpectMatrix(Motion("rev"), {-1, 0, 75, 0, -1, 0}, "auto-reverse");
  // A single value gives no path to move along: the matrix stays the identity, without a
  // translation by 5 5.
  ExpectMatrix(Motion("one"), {1, 0, 0, 0, 1, 0}, "one point");
  // Linear: a third of the time per segment; three quarters is a quarter
  // into the third segment.
  ExpectMatrix(Motion("thirds"), {1, 0, 12.5, 0, 1, 100}, "thirds");
  // Paced: 90 of 120 units: 80 down the long segment.
  ExpectMatrix(Motion("paced"), {1, 0, 10, 0, 1, 80}, "paced");
  // keyPoints: at 3/4 of the time, 3/4 of the length.
  ExpectMatrix(Motion("keys"), {1, 0, 100, 0, 1, 50}, "key points");
  // A number for rotate is a fixed angle whatever the heading: cosine and sine of 30 degrees, at
  // 75 units along.
  ExpectMatrix(Motion("fixed"), {0.866, -0.5, 75, 0.5, 0.866, 0}, "fixed angle");
}

}  // namespace
