// The transition renderers on small pictures: what each step copies, where
// the wipes end, the dissolve mask, the clock hand and the fades' mixing.
#include "smil/transition_effects.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "smil/tests/transition_test_support.h"

namespace {

using smiltest::Picture;

struct Pair {
  int32_t type;
  int32_t subtype;
};

const Pair kEveryPair[] = {{1, 1}, {1, 2}, {2, 3},  {2, 4},  {2, 5},  {2, 6},  {3, 7},
                           {4, 8}, {5, 9}, {5, 10}, {6, 11}, {7, 12}, {8, 12}, {8, 13},
                           {8, 14}, {8, 15}, {9, 16}, {9, 17}, {9, 18}};

void Draw(bool outgoing, Pair pair, uint32_t colour, Picture& s1, Picture& s2, Picture& t,
          int32_t p0, int32_t p1) {
  (outgoing ? Smil_DrawTransitionOut : Smil_DrawTransitionIn)(
      pair.type, pair.subtype, colour, s1.surface(), s2.surface(), t.surface(), p0, p1);
}

// A step whose progress went back draws nothing, for every pair both ways.
TEST(TransitionEffects, ProgressGoingBackDrawsNothing) {
  for (int32_t format : {1, 6}) {
    for (Pair pair : kEveryPair) {
      for (bool outgoing : {false, true}) {
        Picture s1(format, 12, 9), s2(format, 12, 9), t(format, 12, 9);
        s1.FillPattern(1);
        s2.FillPattern(2);
        t.FillPattern(3);
        std::vector<uint8_t> before = t.Pixels();
        Draw(outgoing, pair, 0x123456, s1, s2, t, 60, 40);
        EXPECT_EQ(t.Pixels(), before) << pair.type << "/" << pair.subtype << " out " << outgoing;
        EXPECT_TRUE(Smil_IsTransitionPair(pair.type, pair.subtype));
      }
    }
  }
  EXPECT_FALSE(Smil_IsTransitionPair(7, 13));
  EXPECT_FALSE(Smil_IsTransitionPair(1, 3));
  EXPECT_FALSE(Smil_IsTransitionPair(0, 0));
  EXPECT_FALSE(Smil_IsTransitionPair(10, 16));
}

// The incremental wipes stepped from 0 to 100 leave the target equal to the
// picture they reveal (S1 coming in, S2 going out), and never write outside
// it, whatever the size: heights and widths that are no multiple of 8 and
// sides below 8 (a snake there counts one block column or row).
TEST(TransitionEffects, WipesSteppedToTheEndEqualTheirSource) {
  struct Case {
    Pair pair;
    int32_t w, h;
  } cases[] = {
      {{1, 1}, 16, 16}, {{1, 2}, 16, 16},  {{1, 1}, 7, 3},   {{2, 3}, 16, 12}, {{2, 4}, 16, 12},
      {{2, 5}, 16, 12}, {{2, 6}, 16, 12},  {{2, 5}, 5, 7},   {{5, 9}, 24, 20}, {{5, 10}, 24, 20},
      {{5, 9}, 20, 13}, {{5, 10}, 13, 21}, {{5, 9}, 5, 3},   {{5, 10}, 5, 3},  {{5, 9}, 7, 40},
      {{5, 10}, 40, 7}, {{5, 9}, 1, 1},    {{6, 11}, 16, 16}, {{6, 11}, 24, 10}, {{3, 7}, 16, 16},
      {{4, 8}, 16, 16}, {{4, 8}, 20, 20},
  };
  for (int32_t format : {1, 4}) {
    for (const Case& c : cases) {
      for (bool outgoing : {false, true}) {
        Picture s1(format, c.w, c.h), s2(format, c.w, c.h), t(format, c.w, c.h);
        s1.FillPattern(1);
        s2.FillPattern(2);
        t.FillPattern(3);
        int32_t last = 0;
        for (int32_t p = 0; p <= 100; p += 7) {
          Draw(outgoing, c.pair, 0, s1, s2, t, last, p);
          last = p;
        }
        Draw(outgoing, c.pair, 0, s1, s2, t, last, 100);
        std::string what = std::to_string(c.pair.type) + "/" + std::to_string(c.pair.subtype) +
                           " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " format " +
                           std::to_string(format) + (outgoing ? " out" : " in");
        EXPECT_EQ(t.Pixels(), (outgoing ? s2 : s1).Pixels()) << what;
        EXPECT_TRUE(t.GuardsIntact()) << what;
      }
    }
  }
}

// barWipe leftToRight copies exactly the columns the bar gained.
TEST(TransitionEffects, BarWipeCopiesOnlyTheNewBand) {
  struct Case {
    int32_t p0, p1, x0, x1;
  } cases[] = {{30, 30, 0, 0}, {0, 30, 0, 6}, {30, 55, 6, 11}, {55, 100, 11, 20}};
  for (const Case& c : cases) {
    Picture a(2, 20, 4), b(2, 20, 4), t(2, 20, 4);
    a.FillPattern(1);
    t.FillPattern(3);
    Picture before(2, 20, 4);
    before.FillPattern(3);
    Smil_DrawTransitionIn(1, 1, 0, a.surface(), b.surface(), t.surface(), c.p0, c.p1);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(t.At(x, y), (x >= c.x0 && x < c.x1 ? a : before).At(x, y))
            << c.p0 << "->" << c.p1 << " at " << x << "," << y;
  }
}

// ellipseWipe: radius 0 draws nothing; at 100 the disc covers a square's corners.
TEST(TransitionEffects, EllipseWipeFromNothingToTheCorners) {
  Picture a(1, 20, 20), b(1, 20, 20), t(1, 20, 20);
  a.FillPattern(1);
  t.FillPattern(3);
  std::vector<uint8_t> before = t.Pixels();
  Smil_DrawTransitionIn(4, 8, 0, a.surface(), b.surface(), t.surface(), 0, 0);
  EXPECT_EQ(t.Pixels(), before);
  Smil_DrawTransitionIn(4, 8, 0, a.surface(), b.surface(), t.surface(), 0, 100);
  for (auto [x, y] : {std::pair{0, 0}, {19, 0}, {0, 19}, {19, 19}}) EXPECT_EQ(t.At(x, y), a.At(x, y));
  EXPECT_EQ(t.Pixels(), a.Pixels());
}

// clockWipe: at 25 the hand stands at three o'clock, so the whole top-right
// quarter comes in and nothing else; at 100 it is in the fourth quadrant.
TEST(TransitionEffects, ClockWipeQuartersAndEdges) {
  for (int32_t y = 0; y < 8; ++y) EXPECT_EQ(Smil_ClockEdge(402, y, 16, 16), 16) << y;
  EXPECT_EQ(Smil_ClockEdge(1206, 12, 16, 16), 0);
  EXPECT_EQ(Smil_ClockEdge(0, 3, 16, 16), 8);  // twelve o'clock: the middle column
  EXPECT_EQ(Smil_ClockEdge(201, 0, 16, 16), 15);  // near 45 degrees: 254/256 columns a row
  EXPECT_EQ(Smil_ClockEdge(201, 4, 16, 16), 11);
  EXPECT_EQ(Smil_ClockEdge(380, 0, 16, 16), 16);  // past the edge: limited to it
  EXPECT_EQ(Smil_ClockEdge(1300, 0, 16, 16), 0);  // fourth quadrant: limited to 0
  struct Case {
    int32_t p;
    int32_t left, right, top, bottom;  // the area that must equal A
  } cases[] = {{25, 8, 16, 0, 8}, {100, 0, 8, 0, 16}};
  for (const Case& c : cases) {
    Picture a(1, 16, 16), b(1, 16, 16), t(1, 16, 16), before(1, 16, 16);
    a.FillPattern(1);
    t.FillPattern(3);
    before.FillPattern(3);
    Smil_DrawTransitionIn(6, 11, 0, a.surface(), b.surface(), t.surface(), 0, c.p);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        EXPECT_EQ(t.At(x, y), (in ? a : before).At(x, y)) << c.p << " at " << x << "," << y;
      }
  }
}

TEST(TransitionEffects, DissolveMaskGrowsOneEntryPerThirteenth) {
  struct Case {
    int32_t p;
    std::vector<int> entries;
  } cases[] = {{0, {8}},
               {7, {8}},
               {8, {0, 8}},
               {16, {0, 2, 8}},
               {50, {0, 2, 4, 7, 8, 9, 12}},
               {92, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}},
               {93, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
               {100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}};
  for (const Case& c : cases) {
    uint8_t mask[kSmilDissolveMaskSize];
    Smil_FillDissolveMask(mask, c.p);
    std::vector<int> set;
    for (int i = 0; i < kSmilDissolveMaskSize; ++i)
      if (mask[i]) set.push_back(i);
    EXPECT_EQ(set, c.entries) << c.p;
  }
}

// Crossfade at 0 copies the pixels whose counter (from 1, not reset at row
// ends) is 8 modulo 13; at 100 every pixel. Going out, the target is first
// the outgoing picture.
TEST(TransitionEffects, CrossfadeCopiesByTheRunningCounter) {
  for (int32_t format : {1, 2, 6, 10}) {
    for (bool outgoing : {false, true}) {
      Picture s1(format, 11, 5), s2(format, 11, 5), t(format, 11, 5), before(format, 11, 5);
      s1.FillPattern(1);
      s2.FillPattern(2);
      t.FillPattern(3);
      before.FillPattern(3);
      Draw(outgoing, {9, 16}, 0, s1, s2, t, 0, 0);
      Picture& copied = outgoing ? s2 : s1;
      Picture& kept = outgoing ? s1 : before;
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 11; ++x) {
          int32_t k = y * 11 + x + 1;
          EXPECT_EQ(t.At(x, y), (k % 13 == 8 ? copied : kept).At(x, y)) << format << " " << k;
        }
      Draw(outgoing, {9, 16}, 0, s1, s2, t, 0, 100);
      EXPECT_EQ(t.Pixels(), copied.Pixels()) << format;
    }
  }
}

// Fades mix every channel in integers; a transparent pixel of A shows B.
TEST(TransitionEffects, FadesMixWithTheColour) {
  struct Case {
    int32_t format, subtype, p;
    uint32_t colour, a, expected;
  } cases[] = {
      {1, 17, 0, 0x00FF8040, 0x00102030, 0x00FF8040},    // fromColor at 0: the colour
      {1, 17, 100, 0x00FF8040, 0x00102030, 0x00102030},  // fromColor at 100: the picture
      {2, 18, 100, 0x00FF8040, 0x00102030, 0x00FF8040},  // toColor at 100: the colour
      {1, 17, 50, 0x00000000, 0x00C86433, 0x00643219},   // halves, rounded down
      {1, 18, 25, 0x00FFFFFF, 0x00000000, 0x003F3F3F},
      {6, 17, 0, 0x00FF8040, 0x0421, 0x7C00 | 0x10 << 5 | 0x08},
      {10, 18, 100, 0x00FF8040, 0x0421, 0x7C00 | 0x10 << 5 | 0x08},
      {6, 17, 50, 0x00000000, 0x7FFF, 0x3DEF},
  };
  for (const Case& c : cases) {
    Picture a(c.format, 3, 2), b(c.format, 3, 2), t(c.format, 3, 2);
    a.Fill(c.a);
    b.FillPattern(2);
    t.FillPattern(3);
    uint32_t transparent = a.bytes() == 4 ? 0xFF000000 : 0x8000;
    a.Set(1, 1, transparent);
    Smil_DrawTransitionIn(9, c.subtype, c.colour, a.surface(), b.surface(), t.surface(), 0, c.p);
    EXPECT_EQ(t.At(0, 0), c.expected) << c.format << " " << c.subtype << " " << c.p;
    EXPECT_EQ(t.At(2, 1), c.expected);
    EXPECT_EQ(t.At(1, 1), b.At(1, 1)) << "a transparent pixel shows the second picture";
  }
}

// Push and slide, pixel by pixel against their definitions (d = 3 of 10
// columns, or 2 of 7 rows).
TEST(TransitionEffects, PushAndSlideMoveWholePictures) {
  const int32_t w = 10, h = 7, p = 30;
  struct Case {
    Pair pair;
    bool outgoing;
  } cases[] = {{{7, 12}, false}, {{7, 12}, true},  {{8, 12}, false}, {{8, 13}, false},
               {{8, 14}, false}, {{8, 15}, false}, {{8, 12}, true},  {{8, 13}, true},
               {{8, 14}, true},  {{8, 15}, true}};
  for (const Case& c : cases) {
    Picture s1(1, w, h), s2(1, w, h), t(1, w, h), before(1, w, h);
    s1.FillPattern(1);
    s2.FillPattern(2);
    t.FillPattern(3);
    before.FillPattern(3);
    Draw(c.outgoing, c.pair, 0, s1, s2, t, 0, p);
    int32_t dx = w * p / 100, dy = h * p / 100;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t want = 0;
        if (c.pair.type == 7) {
          Picture& a = c.outgoing ? s2 : s1;
          Picture& b = c.outgoing ? s1 : s2;
          want = x < dx ? a.At(x + w - dx, y) : b.At(x - dx, y);
        } else if (!c.outgoing) {
          switch (c.pair.subtype) {
            case 12: want = x < dx ? s1.At(x + w - dx, y) : before.At(x, y); break;
            case 14: want = x >= w - dx ? s1.At(x - (w - dx), y) : before.At(x, y); break;
            case 13: want = y < dy ? s1.At(x, y + h - dy) : before.At(x, y); break;
            default: want = y >= h - dy ? s1.At(x, y - (h - dy)) : before.At(x, y); break;
          }
        } else {
          switch (c.pair.subtype) {
            case 12: want = x >= dx ? s1.At(x - dx, y) : s2.At(x + w - dx, y); break;
            case 14: want = x < w - dx ? s1.At(x + dx, y) : s2.At(x - (w - dx), y); break;
            case 13: want = y >= dy ? s1.At(x, y - dy) : s2.At(x, y + h - dy); break;
            default: want = y < h - dy ? s1.At(x, y + dy) : s2.At(x, y - (h - dy)); break;
          }
        }
        EXPECT_EQ(t.At(x, y), want) << c.pair.type << "/" << c.pair.subtype << " out "
                                    << c.outgoing << " at " << x << "," << y;
      }
  }
}

// Pictures the effects do not work in are never changed: formats outside
// 1-10 for every pair, formats other than 1, 2, 6 and 10 for the fades, and
// pictures that disagree in size or format.
TEST(TransitionEffects, UnsupportedOrMismatchedPicturesStayUnchanged) {
  for (int32_t format : {11, 14, 21, 25, 27}) {
    for (Pair pair : kEveryPair) {
      Picture s1(format, 8, 8), s2(format, 8, 8), t(format, 8, 8);
      std::vector<uint8_t> before = t.Pixels();
      Draw(false, pair, 0, s1, s2, t, 0, 100);
      Draw(true, pair, 0, s1, s2, t, 0, 100);
      EXPECT_EQ(t.Pixels(), before) << format;
    }
  }
  for (int32_t format : {3, 4, 5, 8, 9}) {
    for (Pair pair : {Pair{9, 16}, Pair{9, 17}, Pair{9, 18}}) {
      Picture s1(format, 8, 8), s2(format, 8, 8), t(format, 8, 8);
      s1.FillPattern(1);
      s2.FillPattern(2);
      t.FillPattern(3);
      std::vector<uint8_t> before = t.Pixels();
      Draw(true, pair, 0, s1, s2, t, 0, 100);
      EXPECT_EQ(t.Pixels(), before) << format << " " << pair.subtype;
    }
  }
  struct Case {
    int32_t format, w, h;
  } others[] = {{1, 8, 9}, {1, 9, 8}, {6, 8, 8}, {2, 8, 8}};
  for (const Case& c : others) {
    Picture s1(c.format, c.w, c.h), s2(1, 8, 8), t(1, 8, 8);
    s1.FillPattern(1);
    t.FillPattern(3);
    std::vector<uint8_t> before = t.Pixels();
    for (Pair pair : kEveryPair) Draw(false, pair, 0, s1, s2, t, 0, 100);
    EXPECT_EQ(t.Pixels(), before) << c.format << " " << c.w << "x" << c.h;
    EXPECT_TRUE(t.GuardsIntact());
  }
  Picture s(1, 8, 8), t(1, 8, 8);
  Smil_DrawTransitionIn(1, 1, 0, nullptr, nullptr, t.surface(), 0, 100);
  Smil_DrawTransitionOut(7, 12, 0, s.surface(), nullptr, t.surface(), 0, 100);
  Smil_DrawTransitionOut(7, 12, 0, s.surface(), s.surface(), nullptr, 0, 100);
}

TEST(TransitionEffects, TangentTableEntries) {
  EXPECT_EQ(Smil_TanEntry(0), 0);
  EXPECT_EQ(Smil_TanEntry(100), 32757);
  EXPECT_EQ(Smil_TanEntry(101), -32757);
  EXPECT_EQ(Smil_TanEntry(50), 254);  // 256 tan(50 pi / 201), truncated
  EXPECT_EQ(Smil_TanEntry(201), 0);
}

// The committed table is what tools/gen_smil_tan_table.py writes.
TEST(TransitionEffects, CommittedTangentTableMatchesItsGenerator) {
  const char* root = std::getenv("LARK_SOURCE_DIR");
  ASSERT_FALSE(root == nullptr) << "LARK_SOURCE_DIR is not set";
  std::string scratch = ::testing::TempDir() + "smil_tan_table.inc";
  std::string command = std::string("python3 '") + root + "/tools/gen_smil_tan_table.py' '" +
                        scratch + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3 cannot run the generator";
  auto read = [](const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
      std::fclose(f);
    }
    return text;
  };
  std::string generated = read(scratch);
  std::remove(scratch.c_str());
  EXPECT_FALSE(generated.empty());
  EXPECT_EQ(generated, read(std::string(root) + "/smil/transition_tan_table.inc"))
      << "run tools/gen_smil_tan_table.py";
}

}  // namespace
