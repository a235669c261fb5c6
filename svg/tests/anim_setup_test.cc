// The animation set-up: what an animation element's attributes make of its
// animation record and timed element, and which elements it refuses (a
// refusal puts the whole document in error and tells the view).
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "svg/anim_setup.h"
#include "svg/animation.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"
#include "svg/view.h"

namespace {

// Counts calls of the error hook. It is a global because the hook is a plain function without a
// context of its own; each SetUpDoc sets it back to 0, so read it before making another.
int g_reported = 0;
void CountError(SvgView*, SvgDocument*, int32_t) {
  ++g_reported;
}
// The slots go by position and the error hook is the second. The others are null, so set-up of
// these documents has to manage without them.
const SvgViewHooks kHooks = {nullptr, CountError, nullptr, nullptr, nullptr, nullptr, nullptr};

// One document taken through animation set-up. The constructor does the whole run, and the tests
// then read result, the document's error mark and the records.
struct SetUpDoc {
  std::unique_ptr<SvgTestDocument> doc = std::make_unique<SvgTestDocument>();
  SvgView view{&kHooks, nullptr, nullptr, nullptr};
  int result = 0;

  // The body goes inside an svg root that declares the xlink prefix, which the href cases need. A
  // failed build is reported with EXPECT, since ASSERT cannot be used in a constructor.
  explicit SetUpDoc(const std::string& body) {
    g_reported = 0;
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>" +
        body + "</svg>";
    EXPECT_EQ(doc->Build(text), 1) << body;
    result = Svg_AnimSetUpDocument(&view, doc->document());
  }
  SvgDocument* d() { return doc->document(); }
  // The record of the animation element with that id (0 when refused).
  const SvgAnimationRecord* Record(const char* id) {
    // Follows the links from id to element, from its setup field to the timed element, and from
    // there to the animation record. The cast is unchecked, so the id must belong to an animation
    // element. A zero link on the way gives nullptr.
    CellRef node = doc->ById(id);
    auto* element = static_cast<SvgAnimationElement*>(static_cast<void*>(Svg_ElementAt(d(), node)));
    if (element == nullptr || element->setup == 0) return nullptr;
    CellRef record = Svg_TimedElementAt(&d()->timing, element->setup)->animation;
    return record != 0 ? Svg_AnimationAt(&d()->animation, record) : nullptr;
  }
  std::vector<int32_t> Entries(int32_t first, int32_t count) {
    std::vector<int32_t> out;
    // An empty list returns before the store is locked, so first is not looked at when there are
    // no entries.
    if (count <= 0) return out;
    // The numbers are copied out under the lock, so the caller holds no pointer into the value
    // store.
    const SvgValue* v = Svg_AnimValuesLock(&d()->animation, first);
    for (int32_t i = 0; i < count; ++i) out.push_back(v[i].number);
    Svg_AnimValuesUnlock(&d()->animation);
    return out;
  }
  // The values of a motion path, in order.
  std::vector<int32_t> PathValues(const GeoPathRange& range) {
    // Joins the values of all commands and drops the command kinds: M0 0 L0 50 gives 0, 0, 0,
    // 12800.
    std::vector<int32_t> out;
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, &d()->geometry, &range);
    while (Geo_CursorNext(&cursor)) {
      const Fx8* v = Geo_CursorValues(&cursor);
      for (int32_t i = 0; i < Geo_CursorCommand(&cursor)->value_count; ++i) out.push_back(v[i]);
    }
    Geo_CursorEnd(&cursor);
    return out;
  }
};

// For a refused row the last three fields are not compared and stand at 0.
struct Case {
  const char* name;
  const char* body;  // the element of id "a" is the one looked at
  bool refused;
  int32_t mode;       // value mode when set up
  int32_t values;     // value entries
  int32_t key_times;  // key times kept
};

TEST(AnimSetUp, AttributesMakeTheRecordOrRefuseIt) {
  // A bad list of key times does not refuse the element: the record is made with a key time count
  // of 0. The rows show a linear list dropped unless it starts at 0 and ends at 1, while discrete
  // and paced ones may end at 0.5. Three motion points still count as one value entry, because
  // they are stored together as one path.
  const Case kCases[] = {
      {"no attributeName", "<rect><animate id='a' to='5' dur='1s'/></rect>", true, 0, 0, 0},
      {"an attribute no table has", "<rect><animate id='a' attributeName='bogus' to='5'/></rect>",
       true, 0, 0, 0},
      {"set with to alone", "<rect><set id='a' attributeName='x' to='5'/></rect>", false,
       SVG_MODE_TO, 1, 0},
      {"set with from alone", "<rect><set id='a' attributeName='x' from='5'/></rect>", true, 0, 0,
       0},
      {"from and to", "<rect><animate id='a' attributeName='x' from='1' to='5'/></rect>", false,
       SVG_MODE_FROM_TO, 2, 0},
      {"from and by", "<rect><animate id='a' attributeName='x' from='1' by='5'/></rect>", false,
       SVG_MODE_FROM_BY, 2, 0},
      {"by alone", "<rect><animate id='a' attributeName='x' by='5'/></rect>", false, SVG_MODE_BY, 1,
       0},
      {"values over from",
       "<rect><animate id='a' attributeName='x' values='1;2; 3 ' from='9' to='9'/></rect>", false,
       SVG_MODE_VALUES, 3, 0},
      {"an empty item of values", "<rect><animate id='a' attributeName='x' values='1;;3'/></rect>",
       true, 0, 0, 0},
      {"a value the attribute cannot take",
       "<rect><animate id='a' attributeName='x' from='1' to='wide'/></rect>", true, 0, 0, 0},
      {"keyTimes 0;0.5;1 linear",
       "<rect><animate id='a' attributeName='x' values='1;2;3' keyTimes='0;0.5;1'/></rect>", false,
       SVG_MODE_VALUES, 3, 3},
      {"keyTimes 0.1;1 dropped",
       "<rect><animate id='a' attributeName='x' values='1;3' keyTimes='0.1;1'/></rect>", false,
       SVG_MODE_VALUES, 2, 0},
      {"keyTimes 0;0.5 linear dropped",
       "<rect><animate id='a' attributeName='x' values='1;3' keyTimes='0;0.5'/></rect>", false,
       SVG_MODE_VALUES, 2, 0},
      {"keyTimes 0;0.5 discrete",
       "<rect><animate id='a' attributeName='x' values='1;3' keyTimes='0;0.5' "
       "calcMode='discrete'/></rect>",
       false, SVG_MODE_VALUES, 2, 2},
      {"keyTimes 0;0.5 paced",
       "<rect><animate id='a' attributeName='x' values='1;3' keyTimes='0;0.5' "
       "calcMode='paced'/></rect>",
       false, SVG_MODE_VALUES, 2, 2},
      {"keyTimes decreasing",
       "<rect><animate id='a' attributeName='x' values='1;2;3' keyTimes='0;0.6;0.5' "
       "calcMode='discrete'/></rect>",
       false, SVG_MODE_VALUES, 3, 0},
      {"keyTimes that stop parsing keep the items before",
       "<rect><animate id='a' attributeName='x' values='1;2;3' keyTimes='0.2;x;1'/></rect>", false,
       SVG_MODE_VALUES, 3, 1},
      {"an unknown calcMode",
       "<rect><animate id='a' attributeName='x' to='5' calcMode='smooth'/></rect>", true, 0, 0, 0},
      {"an unknown additive",
       "<rect><animate id='a' attributeName='x' to='5' additive='add'/></rect>", true, 0, 0, 0},
      {"a fill that does not parse",
       "<rect><animate id='a' attributeName='x' to='5' fill='hold'/></rect>", true, 0, 0, 0},
      {"a begin that does not parse",
       "<rect><animate id='a' attributeName='x' to='5' begin='soon'/></rect>", true, 0, 0, 0},
      {"a dur that does not parse is not counted",
       "<rect><animate id='a' attributeName='x' to='5' dur='long'/></rect>", false, SVG_MODE_TO, 1,
       0},
      {"a transform type",
       "<rect><animateTransform id='a' attributeName='transform' type='scale' from='1' "
       "to='2'/></rect>",
       false, SVG_MODE_FROM_TO, 2, 0},
      {"a transform type that is none",
       "<rect><animateTransform id='a' attributeName='transform' type='spin' from='1' "
       "to='2'/></rect>",
       true, 0, 0, 0},
      {"a target by href",
       "<rect id='r'/><animate id='a' xlink:href='#r' attributeName='x' to='5'/>", false,
       SVG_MODE_TO, 1, 0},
      {"a target no element has",
       "<rect/><animate id='a' xlink:href='#none' attributeName='x' to='5'/>", true, 0, 0, 0},
      {"motion from values", "<rect><animateMotion id='a' values='0,0;10,0;10,10'/></rect>", false,
       SVG_MODE_VALUES, 1, 0},
      {"motion with a rotate that is no number",
       "<rect><animateMotion id='a' path='M0 0 L10 0' rotate='sideways'/></rect>", true, 0, 0, 0},
      {"motion without values", "<rect><animateMotion id='a' dur='1s'/></rect>", true, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    // All rows fail on the same lines, so the row's name is what tells them apart in the output.
    SCOPED_TRACE(c.name);
    SetUpDoc s(c.body);
    const SvgAnimationRecord* r = s.Record("a");
    // A refusal must show in four places at once: the result, the absent record, the document's
    // error mark and exactly one call of the hook.
    if (c.refused) {
      EXPECT_EQ(s.result, SVG_MALFORMED);
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(s.d()->error, 1);
      EXPECT_EQ(g_reported, 1);
      continue;
    }
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.d()->error, 0);
    EXPECT_EQ(g_reported, 0);
    // ASSERT because the lines below read through r; a failure here ends the test and the
    // remaining rows are not run.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value_mode, c.mode);
    EXPECT_EQ(r->values_count, c.values);
    EXPECT_EQ(r->key_times_count, c.key_times);
    // Holds for each accepted row, whatever its value mode.
    EXPECT_NE(r->animated, 0u);
  }
}

// Checks the stored numbers and not just their count: 0.5 becomes 128 in Fx8, and the spaces
// around an item do not matter.
TEST(AnimSetUp, KeyTimesKeepTheirFractions) {
  SetUpDoc s(
      "<rect><animate id='a' attributeName='x' values='1;2;3' keyTimes='0; 0.5 ;1'/></rect>");
  const SvgAnimationRecord* r = s.Record("a");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(s.Entries(r->key_times_first, r->key_times_count), (std::vector<int32_t>{0, 128, 256}));
}

// Whatever form the motion is written in, set-up reduces it to one path in the document's
// geometry, and the rows compare that path's numbers.
TEST(AnimSetUp, MotionPaths) {
  struct MotionCase {
    const char* name;
    const char* body;
    // SVG_TYPE_PATH when the motion came from path or mpath, SVG_TYPE_COORDS when it came from
    // from, to, by or values.
    int32_t value_type;
    std::vector<int32_t> values;  // the path's values, Fx8
  };
  // By is added to the start: from 1,2 by 3,4 ends at 4,6, stored as 1024, 1536. A lone to starts
  // at 0,0, and a single point is stored twice, so the path still has a start and an end.
  const MotionCase kCases[] = {
      {"an mpath child wins over path",
       "<path id='p' d='M0 0 L0 50'/><rect><animateMotion id='a' path='M0 0 L10 0'>"
       "<mpath xlink:href='#p'/></animateMotion></rect>",
       SVG_TYPE_PATH,
       {0, 0, 0, 50 * 256}},
      {"an mpath naming nothing leaves path",
       "<rect><animateMotion id='a' path='M0 0 L10 0'><mpath "
       "xlink:href='#none'/></animateMotion></rect>",
       SVG_TYPE_PATH,
       {0, 0, 10 * 256, 0}},
      {"from and to",
       "<rect><animateMotion id='a' from='1,2' to='3,4'/></rect>",
       SVG_TYPE_COORDS,
       {256, 512, 768, 1024}},
      {"from and by",
       "<rect><animateMotion id='a' from='1,2' by='3,4'/></rect>",
       SVG_TYPE_COORDS,
       {256, 512, 1024, 1536}},
      {"to from the origin",
       "<rect><animateMotion id='a' to='3,4'/></rect>",
       SVG_TYPE_COORDS,
       {0, 0, 768, 1024}},
      {"a single point of values",
       "<rect><animateMotion id='a' values='5,6'/></rect>",
       SVG_TYPE_COORDS,
       {1280, 1536, 1280, 1536}},
  };
  for (const MotionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUpDoc s(c.body);
    EXPECT_EQ(s.result, 0);
    const SvgAnimationRecord* r = s.Record("a");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value_type, c.value_type);
    // One entry stands for the whole motion; the points are reached through its range.
    ASSERT_EQ(r->values_count, 1);
    // The entry is copied before the unlock. Its range refers to the geometry store, which
    // PathValues walks afterwards.
    const SvgValue v = *Svg_AnimValuesLock(&s.d()->animation, r->values_first);
    Svg_AnimValuesUnlock(&s.d()->animation);
    EXPECT_EQ(s.PathValues(v.range), c.values);
  }
}

// One key point out of range drops the whole list: 0;1.5 leaves a count of 0, not 1, while the two
// key times stay.
TEST(AnimSetUp, KeyPointsOutsideZeroToOneAreDroppedAndTheAnimationStays) {
  SetUpDoc s(
      "<rect><animateMotion id='a' path='M0 0 L10 0' keyPoints='0;1.5' keyTimes='0;1' "
      "calcMode='linear'/></rect>");
  const SvgAnimationRecord* r = s.Record("a");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->key_points_count, 0);
  EXPECT_EQ(r->key_times_count, 2);
  // The same markup with 0.5 in place of 1.5 keeps both points, which shows that the range caused
  // the drop above.
  SetUpDoc kept(
      "<rect><animateMotion id='a' path='M0 0 L10 0' keyPoints='0;0.5' keyTimes='0;1' "
      "calcMode='linear'/></rect>");
  ASSERT_NE(kept.Record("a"), nullptr);
  EXPECT_EQ(kept.Record("a")->key_points_count, 2);
}

TEST(AnimSetUp, OneRefusedElementPutsItsDocumentInError) {
  // The first animation is set up; the refused second stops the walk and
  // marks the document, whose animations the view then no longer ticks.
  SetUpDoc s(
      "<rect><animate id='a' attributeName='x' to='5' dur='1s'/>"
      "<animate id='b' to='5'/><animate id='c' attributeName='y' to='5'/></rect>");
  EXPECT_EQ(s.result, SVG_MALFORMED);
  EXPECT_EQ(s.d()->error, 1);
  // One report for the document, although it holds three animations.
  EXPECT_EQ(g_reported, 1);
  // The record made before the refusal stays readable; the error does not undo earlier set-up.
  EXPECT_NE(s.Record("a"), nullptr);
  EXPECT_EQ(s.Record("b"), nullptr);
  // An element set up gets its timed element registered under its id.
  CellRef timed = Svg_TimingFindElement(&s.d()->timing, "a", 1);
  // The lookup by id still finds the first animation's timed element after the second was refused.
  EXPECT_NE(timed, 0u);
}

}  // namespace
