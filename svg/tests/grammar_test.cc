/*
 * Checks the SVG value parsers: numbers, lengths, path data, transforms, viewBox, aspect ratio,
 * colours, paints, font keywords and style text. Most tests walk a table of short strings, call
 * one parser with the text and its length, and compare the result code (0 for accepted, -8 for
 * refused) and then the output. Outputs are often preloaded with odd values so that a refused text
 * can be seen to leave them untouched. Path, transform and length lists go through a writer into a
 * shared GeoPath and are read back by cursor as a compact string. Too large a number is not a
 * refusal: it is clamped and counted.
 */
#include "svg/grammar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svg/names.h"
#include "svg/raster/results.h"

namespace {

// Casts the size because the path and style parsers take their lengths as int32_t, while size() is
// unsigned and may be wider.
int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }

TEST(SvgGrammar, Numbers) {
  struct Case {
    const char* text;
    int result;
    Fx8 value;
    int32_t clamps;
  };
  // Values are in 1/256 units, truncated toward zero: 0.1 is 25.6 and gives 25. Digits past the
  // third decimal are dropped first, so 1.23456 counts as 1.234 and gives 315, where the full
  // number would give 316. A second point ends the number quietly (1.2.3 is 1.2), but a blank, a
  // unit or an inner plus sign refuses it. An exponent loses its own fraction, so 1e2.7 is 100.
  // 4194303 is the largest whole number here stored as it is; 4194304 counts one clamp and gives
  // 0x7FFFFF.
  const Case cases[] = {
      {"0.1", 0, 25, 0},          {"1.5", 0, 384, 0},        {"-0.5", 0, -128, 0},
      {"3.999", 0, 1023, 0},      {".5", 0, 128, 0},         {"5.", 0, 1280, 0},
      {".", 0, 0, 0},             {"+2", 0, 512, 0},         {"-", -8, 0, 0},
      {"+", -8, 0, 0},            {"", -8, 0, 0},            {"1 ", -8, 0, 0},
      {" 1", -8, 0, 0},           {"1.2.3", 0, 307, 0},      {"1.23456", 0, 315, 0},
      {"40000", 0, 40000 * 256, 0}, {"4194303", 0, 4194303 * 256, 0},
      {"4194304", 0, 0x7FFFFF, 1}, {"5000000", 0, 0x7FFFFF, 1}, {"-5000000", 0, -0x7FFFFF, 1},
      {"99999999999999999999", 0, 0x7FFFFF, 1},
      {"1e3", 0, 256000, 0},      {"2.5E-1", 0, 64, 0},      {"1e2.7", 0, 25600, 0},
      {"1e", -8, 0, 0},           {"e5", -8, 0, 0},          {"1e-3", 0, 0, 0},
      {"5e-1", 0, 128, 0},        {"1e0.5", 0, 256, 0},      {"1e10", 0, 0x7FFFFF, 1},
      {"-1.5e1", 0, -3840, 0},    {"1e1e1", 0, 0x7FFFFF, 1}, {"5+3", -8, 0, 0},
      {"12px", -8, 0, 0},         {"0x10", -8, 0, 0},        {"1e-99999", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Fx8 value = 12345;
    // Starts at -1 so that an expected 0 proves the parser wrote the count rather than left it
    // alone.
    int32_t clamps = -1;
    EXPECT_EQ(Svg_ParseNumber(c.text, std::strlen(c.text), &value, &clamps), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(clamps, c.clamps) << c.text;
    } else {
      EXPECT_EQ(value, 12345) << c.text << ": a refused number leaves the output alone";
    }
  }
  Fx16 v16;
  EXPECT_EQ(Svg_ParseNumber16("1.2345", 6, &v16, nullptr), 0);
  // The 16.16 form keeps a fourth decimal: 0.2345 gives 15368 of 65536, where 0.234 would give
  // only 15335.
  EXPECT_EQ(v16, 1 * 65536 + 2345 * 65536 / 10000);
  int32_t clamps;
  // Its range is much smaller than that of the 1/256 form: 16384 is already clamped here, while
  // 40000 passes above.
  EXPECT_EQ(Svg_ParseNumber16("16384", 5, &v16, &clamps), 0);
  EXPECT_EQ(clamps, 1);
}

TEST(SvgGrammar, NumberList) {
  GrowArray array;
  ASSERT_TRUE(Coll_GrowArrayInit(&array, sizeof(Fx8), 0));
  // Has no starting value, so the parser has to set the count itself; adding to what is there
  // would give an undefined result.
  int32_t clamps;
  EXPECT_EQ(Svg_ParseNumberList("1, 2 3\t4", 8, &array, &clamps), 0);
  ASSERT_EQ(array.count, 4);
  Fx8 third;
  Coll_GrowArrayGet(&array, 2, &third);
  // Index 2 is the third number: 3 * 256 = 768. Commas, blanks and tabs all separate.
  EXPECT_EQ(third, 768);
  // A comma must stand between two numbers, so neither a doubled nor a trailing one is accepted.
  EXPECT_EQ(Svg_ParseNumberList("1,,2", 4, &array, &clamps), -8);
  EXPECT_EQ(Svg_ParseNumberList("1,", 2, &array, &clamps), -8);
  EXPECT_EQ(Svg_ParseNumberList("9000000", 7, &array, &clamps), 0);
  EXPECT_EQ(clamps, 1);
  Coll_GrowArrayFree(&array);
}

TEST(SvgGrammar, Lengths) {
  struct Case {
    const char* text;
    int result;
    Fx8 value;
    int32_t unit;
  };
  // The unit is reported beside the number without conversion: 1in stays 256 with SVG_UNIT_IN. An
  // e followed by digits is an exponent, so 1e2em is 100 em, while a bare 1e is refused. Units
  // must touch the number, and 4PX shows that their case matters.
  const Case cases[] = {
      {"10%", 0, 2560, SVG_UNIT_PERCENT}, {"10 %", -8, 0, 0},          {"12pt", 0, 3072, SVG_UNIT_PT},
      {"1e2em", 0, 25600, SVG_UNIT_EM},   {"1e", -8, 0, 0},            {"5E", -8, 0, 0},
      {"3", 0, 768, SVG_UNIT_NONE},       {"1in", 0, 256, SVG_UNIT_IN}, {"2kHz", 0, 512, SVG_UNIT_KHZ},
      {"4PX", -8, 0, 0},                  {"10 px", -8, 0, 0},         {"px", -8, 0, 0},
      {"%", -8, 0, 0},                    {"", -8, 0, 0},              {"-2.5s", 0, -640, SVG_UNIT_S},
  };
  for (const Case& c : cases) {
    // The unit 99 marks an untouched output; the refused cases check that it survives.
    SvgLength length = {7, 99};
    EXPECT_EQ(Svg_ParseLength(c.text, std::strlen(c.text), &length, nullptr), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(length.value, c.value) << c.text;
      EXPECT_EQ(length.unit, c.unit) << c.text;
    } else {
      EXPECT_EQ(length.unit, 99) << c.text;
    }
  }
  Fx8 a = 1, b = 1;
  EXPECT_EQ(Svg_ParseLengthPair("1in, 50%", 8, &a, &b, nullptr), 0);
  // Unlike the single length, the pair converts units: an inch is 90 user units. A percentage
  // keeps just its number, so 50% gives 50.
  EXPECT_EQ(a, 90 * 256);
  EXPECT_EQ(b, 50 * 256);
  EXPECT_EQ(Svg_ParseLengthPair("7", 1, &a, &b, nullptr), -8);
  EXPECT_EQ(Svg_ParseLengthPair("7 ", 2, &a, &b, nullptr), -8);
  // The first length of "7" is readable, yet a keeps its old value: a pair is stored whole or not
  // at all.
  EXPECT_EQ(a, 90 * 256);
}

// A path with one writer, and the commands it holds as text: "M0 10,-20;L0
// 30,40;Z0" (kind letter, relative flag, values as numbers).
class PathFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Geo_PathInit(&path_)); }
  void TearDown() override { Geo_PathFree(&path_); }

  // Runs one parser between begin and end of a writer. The end call is made after a refusal too,
  // since that is when the tests look for the void range (count -1) in range_. The parser gets a
  // real counter even if the caller wants none.
  int Parse(int (*parser)(const char*, int32_t, GeoPathWriter*, int32_t*), const std::string& text,
            int32_t* clamps = nullptr) {
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, &path_, &range_);
    int32_t local;
    int result = parser(text.data(), Len(text), &writer, clamps ? clamps : &local);
    Geo_WriterEnd(&writer);
    return result;
  }

  // Lists the commands of the latest range in order. The kind is written as its number, with an r
  // when relative, so "m 1 2" reads "0r 1,2".
  std::string Commands() {
    std::string out;
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, &path_, &range_);
    while (Geo_CursorNext(&cursor)) {
      const GeoPathCommand* c = Geo_CursorCommand(&cursor);
      if (!out.empty()) out += ";";
      out += std::to_string(c->kind) + (c->relative ? "r" : "");
      const Fx8* v = Geo_CursorValues(&cursor);
      for (int32_t i = 0; i < c->value_count; ++i) {
        out += i ? "," : " ";
        // Whole values are divided back to units; others keep their raw form, so 0.5 shows as
        // 128/256 and no rounding can hide a difference of 1/256.
        out += v[i] % 256 == 0 ? std::to_string(v[i] / 256) : std::to_string(v[i]) + "/256";
      }
    }
    Geo_CursorEnd(&cursor);
    return out;
  }

  GeoPath path_;
  // Names the commands last written to path_. Parse and the tests that drive a writer themselves
  // replace it through the writer, and Commands reads it.
  GeoPathRange range_ = kGeoRangeNone;
};

TEST_F(PathFixture, PathData) {
  struct Case {
    const char* text;
    int result;
    const char* commands;  // when it parses
  };
  // Numbers may touch where a sign or second point starts the next one: 0.5.5 is two halves. Arc
  // flags are single digits, so in "0112 16" the arc reads 0, 1, 12, 16, while M0112 is plain 112.
  // A flag of 2 gets through. Only a small e is an exponent in path data, unlike in plain numbers.
  // Further coordinate pairs stay in the same command instead of becoming line commands, and an
  // incomplete group refuses the whole text.
  const Case cases[] = {
      {"M10-20L30,40z", 0, "0 10,-20;2 30,40;1r"},
      {"  m 1 2 l3 4 ", 0, "0r 1,2;2r 3,4"},
      {"M1e-5 2", 0, "0 0,2"},
      {"M1e2-5", 0, "0 100,-5"},
      {"M-1e1-2", 0, "0 -10,-2"},
      {"M1E-5 2", -8, nullptr},
      {"M10", -8, nullptr},
      {"L1 2", 0, "2 1,2"},
      {"M0.5.5", 0, "0 128/256,128/256"},
      {"M1.5.5.5 1", 0, "0 384/256,128/256,128/256,1"},
      {"M1.5.5.5", -8, nullptr},
      {"M0 0A5 5 0 0112 16", 0, "0 0,0;9 5,5,0,0,1,12,16"},
      {"M0 0a5 5 30 11.5.5", 0, "0 0,0;9r 5,5,30,1,1,128/256,128/256"},
      {"M0 0A5 5 0 1.0 1 2 3", -8, nullptr},
      {"M7 1A3 3 0 01.5 1", 0, "0 7,1;9 3,3,0,0,1,128/256,1"},
      {"M0 0A5 5 0 2 1 2 3", 0, "0 0,0;9 5,5,0,2,1,2,3"},
      {"M0112 5", 0, "0 112,5"},
      {"M5+3 1", -8, nullptr},
      {"", -8, nullptr},
      {"X1 2", -8, nullptr},
      {"1 2", -8, nullptr},
      {"M1 2 3", -8, nullptr},
      {"M1 2Z3", -8, nullptr},
      {"M1 2z", 0, "0 1,2;1r"},
      {"M0 0A5 5 0 1 1 10 10", 0, "0 0,0;9 5,5,0,1,1,10,10"},
      {"M0 0H5V6h-1v-2C1 2 3 4 5 6S1 2 3 4Q1 2 3 4T5 6", 0,
       "0 0,0;3 5;4 6;3r -1;4r -2;5 1,2,3,4,5,6;6 1,2,3,4;7 1,2,3,4;8 5,6"},
      {"M1,2e", -8, nullptr},
  };
  for (const Case& c : cases) {
    GeoPathRange before = range_;
    (void)before;
    EXPECT_EQ(Parse(Svg_ParsePathData, c.text), c.result) << c.text;
    if (c.result == 0) {
      // The cases share one path, so an accepted text after a refused one also shows that a new
      // writer starts afresh.
      EXPECT_EQ(Commands(), c.commands) << c.text;
    } else {
      EXPECT_EQ(range_.first, 0) << c.text << ": a failed list is void";
      EXPECT_EQ(range_.count, -1) << c.text;
    }
  }
  int32_t clamps = 0;
  EXPECT_EQ(Parse(Svg_ParsePathData, "M5000000 1 L 1 9000000", &clamps), 0);
  // One clamp for 5000000 and one for 9000000, summed over the commands while the parse still
  // succeeds.
  EXPECT_EQ(clamps, 2);
}

TEST_F(PathFixture, PathSegmentAndLengthList) {
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path_, &range_);
  EXPECT_EQ(Svg_ParsePathSegment("3 4", 3, GEO_LINETO, &writer, nullptr), 0);
  // The length list adds its values to the command opened last, so a command has to be added
  // before it is parsed.
  EXPECT_EQ(Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0), 0);
  EXPECT_EQ(Svg_ParseLengthList("1in 2, 50% ,3pt", 15, &writer, nullptr), 0);
  Geo_WriterEnd(&writer);
  // Lengths are stored in user units at 90 to the inch: 3pt is 3 * 90 / 72 = 3.75, which is
  // 960/256.
  EXPECT_EQ(Commands(), "2 3,4;18 90,2,50,960/256");

  Geo_WriterBegin(&writer, &path_, &range_);
  EXPECT_EQ(Geo_WriterAddCommand(&writer, GEO_MOVETO, 0), 0);
  EXPECT_EQ(Svg_ParseLengthList("1 2 3", 5, &writer, nullptr), -8);  // odd point count
  Geo_WriterEnd(&writer);
  // The refusal voids the range once the writer ends, including the command that had been added
  // successfully.
  EXPECT_EQ(range_.count, -1);
  Geo_WriterBegin(&writer, &path_, &range_);
  EXPECT_EQ(Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0), 0);
  EXPECT_EQ(Svg_ParseLengthList("1 x 3", 5, &writer, nullptr), -8);
  Geo_WriterEnd(&writer);
  EXPECT_EQ(range_.count, -1);
}

TEST_F(PathFixture, TransformLists) {
  struct Case {
    const char* text;
    int result;
    const char* commands;
  };
  // The functions map to kinds 10 to 15, and the argument count is checked: rotate takes one or
  // three, not two. Names are case-sensitive. Plain words after the last function are ignored, but
  // a bracket without a name refuses the list.
  const Case cases[] = {
      {"translate(10) rotate(45, 5 5)", 0, "11 10;13 45,5,5"},
      {"matrix(1 0 0 1 5 6),scale(2)", 0, "10 1,0,0,1,5,6;12 2"},
      {"skewX(30)skewY(-10) junk after", 0, "14 30;15 -10"},
      {"translate()", -8, nullptr},
      {"rotate(1, 2)", -8, nullptr},
      {"foo(1)", -8, nullptr},
      {"translate 10", -8, nullptr},
      {"(10)", -8, nullptr},
      {"translate(1) (2)", -8, nullptr},
      {"translate(1", -8, nullptr},
      {"Translate(1)", -8, nullptr},
      {"", -8, nullptr},
      {"scale(1 x)", -8, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(Svg_ParseTransformList, c.text), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(Commands(), c.commands) << c.text;
    } else {
      EXPECT_EQ(range_.count, -1) << c.text;
    }
  }
  GeoMatrix m;
  ASSERT_EQ(Svg_ParseTransformMatrix("translate(10 20) scale(2)", 25, &m, nullptr), 0);
  EXPECT_EQ(m.m00, 2 * 65536);
  // The list multiplies from left to right, so the scale leaves the translation at 10 and 20; the
  // reverse order would give 20 and 40. Elements are 16.16.
  EXPECT_EQ(m.m02, 10 * 65536);
  EXPECT_EQ(m.m12, 20 * 65536);
  EXPECT_EQ(Svg_ParseTransformMatrix("bad", 3, &m, nullptr), -8);
}

TEST(SvgGrammar, ViewBox) {
  Fx8 box[4] = {1, 2, 3, 4};
  int32_t clamps;
  EXPECT_EQ(Svg_ParseViewBox("0 0, 100\t50 ignored", 19, box, &clamps), 0);
  EXPECT_EQ(box[2], 100 * 256);
  EXPECT_EQ(box[3], 50 * 256);
  // A zero width and negative height are passed on, so a caller has to check the size before
  // dividing by it.
  EXPECT_EQ(Svg_ParseViewBox("0 -10 0 -5", 10, box, &clamps), 0);  // not refused here
  EXPECT_EQ(box[3], -5 * 256);
  EXPECT_EQ(Svg_ParseViewBox("0 0 100", 7, box, &clamps), -8);
  EXPECT_EQ(Svg_ParseViewBox("0 0 100 x", 9, box, &clamps), -8);
  EXPECT_EQ(box[3], -5 * 256);
  EXPECT_EQ(Svg_ParseViewBox("0 0 5000000 5000000", 19, box, &clamps), 0);
  EXPECT_EQ(clamps, 2);
}

TEST(SvgGrammar, AspectRatio) {
  struct Case {
    const char* text;
    int result;
    uint32_t flags;
    int32_t align;
  };
  // Flag 1 is defer and flag 2 is slice, so both give 3; meet sets nothing. The alignments listed
  // fit 2 + x + 3 * y, with Min, Mid and Max as 0, 1 and 2: xMidYMid is 2 + 1 + 3 = 6, and none is
  // 1. An alignment is required, while an unknown word after it is ignored.
  const Case cases[] = {
      {"defer xMidYMid slice", 0, 3, 6}, {"xMidYMid meet", 0, 0, 6}, {"none", 0, 0, 1},
      {"xMaxYMax", 0, 0, 10},            {"meet", -8, 0, 0},          {"defer", -8, 0, 0},
      {"", -8, 0, 0},                    {"xminymin", -8, 0, 0},      {"xMinYMax  slice", 0, 2, 8},
      {"xMinYMin bogus", 0, 0, 2},
  };
  for (const Case& c : cases) {
    SvgAspectRatio value = {77, 77};
    EXPECT_EQ(Svg_ParseAspectRatio(c.text, std::strlen(c.text), &value), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(value.flags, c.flags) << c.text;
      EXPECT_EQ(value.align, c.align) << c.text;
    } else {
      EXPECT_EQ(value.align, 77) << c.text;
    }
  }
}

TEST(SvgGrammar, Colours) {
  struct Case {
    const char* text;
    int result;
    SvgColor color;
  };
  // Short hexadecimal digits are doubled, so #0a3 is 00AA33. Components are cut to whole numbers
  // and held to 0..255: 50% is 127.5 and gives 7F, 300 gives FF and -5 gives 00. Text after the
  // third component, even a missing bracket, does not matter. Names ignore case.
  const Case cases[] = {
      {"#FFF", 0, 0xFFFFFF},
      {"#0a3", 0, 0x00AA33},
      {"#12", -8, 0},
      {"#1234", -8, 0},
      {"#12345g", -8, 0},
      {"#a1B2c3", 0, 0xA1B2C3},
      {"rgb(100%, 0, 50%)", 0, 0xFF007F},
      {"rgb(300, -5, 10)", 0, 0xFF000A},
      {"rgb( 1 2 3 )", 0, 0x010203},
      {"rgb(1,2)", -8, 0},
      {"rgb(%,2,3)", -8, 0},
      {"rgb 1,2,3", -8, 0},
      {"rgb(1.9, 2, 3, 0.5", 0, 0x010203},
      {"RED", 0, 0xFF0000},
      {"cornflowerblue", 0, 0x6495ED},
      {"notacolour", -8, 0},
      {"", -8, 0},
  };
  for (const Case& c : cases) {
    SvgColor color = 0xDEAD;
    EXPECT_EQ(Svg_ParseColor(c.text, std::strlen(c.text), &color, nullptr), c.result) << c.text;
    EXPECT_EQ(color, c.result == 0 ? c.color : 0xDEAD) << c.text;
  }
}

TEST(SvgGrammar, Paints) {
  struct Case {
    const char* text;
    int allowed;
    int result;
    int current, inherit, has_color, has_ref;
    SvgColor color;
    const char* reference;
  };
  // The allowed column says whether a url() reference may be used; other forms pass without it.
  // What follows the reference is a fallback: red sets a colour, while an unknown word is dropped
  // and the reference kept. A plain none is accepted with all four indicators at 0.
  const Case cases[] = {
      {"url(#g) red", 1, 0, 0, 0, 1, 1, 0xFF0000, "#g"},
      {"url( #g )", 1, 0, 0, 0, 0, 1, 0, "#g"},
      {"url(#g) none", 1, 0, 0, 0, 0, 1, 0, "#g"},
      {"url(#g) currentColor", 1, 0, 1, 0, 0, 1, 0, "#g"},
      {"url(#g) bogus", 1, 0, 0, 0, 0, 1, 0, "#g"},
      {"url(#g", 1, -8, 0, 0, 0, 0, 0, nullptr},
      {"url(#g)", 0, -8, 0, 0, 0, 0, 0, nullptr},
      {"inherit", 1, 0, 0, 1, 0, 0, 0, nullptr},
      {"none", 1, 0, 0, 0, 0, 0, 0, nullptr},
      {"currentColor", 0, 0, 1, 0, 0, 0, 0, nullptr},
      {"#123", 0, 0, 0, 0, 1, 0, 0x112233, nullptr},
      {"fill", 1, -8, 0, 0, 0, 0, 0, nullptr},
      {"uri(#g)", 1, -8, 0, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SvgPaintDesc paint = {};
    paint.color = 0xDEAD;
    ASSERT_EQ(Svg_ParsePaint(c.text, std::strlen(c.text), &paint, c.allowed), c.result) << c.text;
    if (c.result != 0) {
      EXPECT_EQ(paint.color, 0xDEADu) << c.text;
      continue;
    }
    EXPECT_EQ(paint.is_current_color, c.current) << c.text;
    EXPECT_EQ(paint.is_inherit, c.inherit) << c.text;
    EXPECT_EQ(paint.has_color, c.has_color) << c.text;
    EXPECT_EQ(paint.has_reference, c.has_ref) << c.text;
    // The colour is compared only when has_color is set, because paint.color started as 0xDEAD and
    // the table's 0 says nothing for the other forms.
    if (c.has_color) {
      EXPECT_EQ(paint.color, c.color) << c.text;
    }
    if (c.reference) {
      // The reference is a pointer with a length, so the string is built from both rather than
      // relying on a terminator.
      EXPECT_EQ(std::string(paint.reference, paint.reference_length), c.reference) << c.text;
    }
  }
}

TEST(SvgGrammar, FontKeywords) {
  // The code functions take a keyword id, not text, so each word is looked up first.
  auto kw = [](const char* text) { return Svg_KeywordId(text, std::strlen(text)); };
  uint8_t code = 99;
  struct Case {
    int (*fn)(int32_t, uint8_t*);
    const char* keyword;
    int result;
    uint8_t code;
  };
  // A word known to one property is still refused by another, as bold is for the style. With no
  // inherited weight to work from, bolder and lighter get fixed codes one above and one below
  // normal: 4 and 2 around 3.
  const Case cases[] = {
      {Svg_FontStyleCode, "oblique", 0, 2},     {Svg_FontStyleCode, "bold", -8, 0},
      {Svg_FontVariantCode, "small-caps", 0, 1}, {Svg_FontStretchCode, "narrower", 0, 4},
      {Svg_FontStretchCode, "ultra-condensed", 0, 8}, {Svg_FontWeightCode, "900", 0, 8},
      {Svg_FontWeightCode, "bolder", 0, 4},     {Svg_FontWeightCode, "lighter", 0, 2},
      {Svg_FontWeightCode, "normal", 0, 3},     {Svg_FontWeightCode, "italic", -8, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fn(kw(c.keyword), &code), c.result) << c.keyword;
    if (c.result == 0) {
      EXPECT_EQ(code, c.code) << c.keyword;
    }
  }
}

TEST(SvgGrammar, StyleAndTally) {
  struct Seen {
    std::vector<std::string> pairs;
    int answer_for_stop;
  } seen{{}, -1};
  // Captures nothing, so that it can be passed as a plain function pointer; its state travels
  // through the context argument.
  auto callback = [](const char* name, int32_t nl, const char* value, int32_t vl, void* context) {
    Seen* s = static_cast<Seen*>(context);
    std::string n(name, nl);
    s->pairs.push_back(n + "=" + std::string(value, vl));
    // The cast keeps each return an int, as a lambda without a declared return type needs them to
    // agree.
    if (n == "skip") return static_cast<int>(SVG_ABSENT);
    if (n == "stop") return s->answer_for_stop;
    return 0;
  };
  const std::string style = " fill : red ;stroke:url(#a);; skip: 1; bare ;stop:x;after:y";
  // SVG_ABSENT lets the walk go on, but the -1 answered for stop ends it and becomes the result,
  // so after is never reported. Blanks around names and values are trimmed, and empty entries and
  // the colonless bare are passed over.
  EXPECT_EQ(Svg_ParseStyle(style.data(), Len(style), callback, &seen), -1);
  const std::vector<std::string> want = {"fill=red", "stroke=url(#a)", "skip=1", "stop=x"};
  EXPECT_EQ(seen.pairs, want);

  SvgParseTally tally;
  Svg_TallyClear(&tally);
  // A malformed value is counted and turned into 0, so one bad attribute does not stop the caller,
  // whereas running out of memory is handed back.
  EXPECT_EQ(Svg_TallyResult(&tally, SVG_MALFORMED, 0), 0);
  EXPECT_EQ(Svg_TallyResult(&tally, SVG_DONE, 2), 0);
  EXPECT_EQ(Svg_TallyResult(&tally, SVG_NO_MEMORY, 1), SVG_NO_MEMORY);
  EXPECT_EQ(tally.malformed, 1);
  // 0 + 2 + 1: the clamps are added even on the call that reports the memory failure.
  EXPECT_EQ(tally.out_of_range, 3);
  // The tally is optional; without one a malformed value still becomes 0.
  EXPECT_EQ(Svg_TallyResult(nullptr, SVG_MALFORMED, 5), 0);
}

}  // namespace
