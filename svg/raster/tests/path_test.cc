// Command lists: writing, completeness, cursors, copies, comparisons, value
// access and transform-list products. Every case runs twice: as it is, and
// with the heap moving every unlocked block at each allocation, so that an
// address kept across an append fails.
#include "svg/raster/path.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/mem.h"

namespace {

// Whole units to Fx8, which has 256 steps to the unit: Px(10) is 2560.
constexpr Fx8 Px(int v) { return v * 256; }

class PathTest : public ::testing::TestWithParam<bool> {
 public:
  // A command with its own copy of its values, so that it stays valid after the path's arrays
  // move.
  struct Command {
    int kind;
    int relative;
    std::vector<Fx8> values;
  };

 protected:
  void SetUp() override {
    // Switched on before the path is made, so that the path's first allocations already run under
    // it.
    Mem_SetMoveOnAllocate(GetParam() ? 1 : 0);
    ASSERT_EQ(Geo_PathInit(&path_), 1);
  }
  void TearDown() override {
    Geo_PathFree(&path_);
    // The setting belongs to the heap, not to the path, and would carry over into later tests.
    // TearDown runs even when SetUp or the test body failed.
    Mem_SetMoveOnAllocate(0);
  }

  // Writes the commands as one range.
  GeoPathRange Write(const std::vector<Command>& commands, GeoPath* path = nullptr) {
    GeoPathWriter writer;
    GeoPathRange range;
    // The writer keeps the address of the range and fills it in at Geo_WriterEnd, so the range has
    // no useful content before that.
    Geo_WriterBegin(&writer, path ? path : &path_, &range);
    for (const Command& c : commands) {
      // This runs before each command is added, so every command but the last of a list must have
      // a complete number of values. Only a final command may be left incomplete, as the rotate in
      // TransformListProducts is.
      EXPECT_EQ(Geo_PathLastCommandComplete(&writer), 1);
      EXPECT_EQ(Geo_WriterAddCommand(&writer, c.kind, c.relative), 0);
      for (Fx8 v : c.values) EXPECT_EQ(Geo_WriterAddValue(&writer, v), 0);
    }
    Geo_WriterEnd(&writer);
    return range;
  }

  // The commands of a range, read back through a cursor.
  std::vector<Command> Read(const GeoPathRange& range, GeoPath* path = nullptr) {
    std::vector<Command> out;
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, path ? path : &path_, &range);
    // A cursor starts before the first command, so the first step comes before the first read, and
    // an empty range yields nothing.
    while (Geo_CursorNext(&cursor)) {
      const GeoPathCommand* c = Geo_CursorCommand(&cursor);
      const Fx8* v = Geo_CursorValues(&cursor);
      // The values are copied out because the cursor's addresses do not outlive the walk.
      out.push_back({c->kind, c->relative, std::vector<Fx8>(v, v + c->value_count)});
    }
    // The step that finds no further command already drops the addresses; Geo_CursorEnd is still
    // called afterwards.
    EXPECT_EQ(cursor.commands, nullptr);
    Geo_CursorEnd(&cursor);
    return out;
  }

  static void ExpectSame(const std::vector<Command>& a, const std::vector<Command>& b) {
    // A fatal failure returns from this helper only, which keeps the loop from indexing past the
    // shorter list; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].kind, b[i].kind) << i;
      EXPECT_EQ(a[i].relative, b[i].relative) << i;
      EXPECT_EQ(a[i].values, b[i].values) << i;
    }
  }

  GeoPath path_;
};

// M 0 0 L 10 10 Z
const std::vector<PathTest::Command> kTriangle = {
    {GEO_MOVETO, 0, {0, 0}}, {GEO_LINETO, 0, {Px(10), Px(10)}}, {GEO_CLOSEPATH, 0, {}}};

TEST_P(PathTest, WritingARange) {
  GeoPathRange earlier = Write({{GEO_NUMBERS, 0, {1, 2, 3}}});
  EXPECT_EQ(earlier.first, 0);
  EXPECT_EQ(earlier.count, 1);
  GeoPathRange range = Write(kTriangle);
  EXPECT_EQ(range.first, 1);
  EXPECT_EQ(range.count, 3);
  ExpectSame(Read(range), kTriangle);
  GeoPathCommand command;
  // The index counts through the whole path, not the range: one earlier command, the moveto and
  // the lineto come before the closepath.
  Coll_GrowArrayGet(&path_.commands, 3, &command);
  EXPECT_EQ(command.kind, GEO_CLOSEPATH);
  // Three numbers, two moveto values and two lineto values make 7. A command without values still
  // gets the position where its values would start.
  EXPECT_EQ(command.first_value, 7);  // values follow those of the command before
  EXPECT_EQ(command.value_count, 0);
  EXPECT_EQ(Geo_PathValueCount(&path_), 7);

  // Points, whole or Fx8.
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path_, &range);
  // While a range is being written it reads -1, -1, which differs from the 0, -1 of a failed
  // range.
  EXPECT_EQ(range.first, -1);  // no range yet
  EXPECT_EQ(range.count, -1);
  ASSERT_EQ(Geo_WriterAddCommand(&writer, GEO_MOVETO, 1), 0);
  GeoPoint p = {5, -6};
  EXPECT_EQ(Geo_WriterAddPoint(&writer, &p), 0);
  // The whole-number form multiplies by 256, while Geo_WriterAddPoint stores its Fx8 values as
  // they are.
  EXPECT_EQ(Geo_WriterAddPointInt(&writer, 7, -8), 0);
  Geo_WriterEnd(&writer);
  ExpectSame(Read(range), {{GEO_MOVETO, 1, {5, -6, Px(7), Px(-8)}}});
}

TEST_P(PathTest, AValueBeforeAnyCommandFailsTheRange) {
  Write(kTriangle);  // a command of an earlier range does not count
  GeoPathWriter writer;
  GeoPathRange range;
  Geo_WriterBegin(&writer, &path_, &range);
  // Values attach to the last command of the writer's own range. Without that rule this one would
  // be added to the triangle's closepath.
  EXPECT_EQ(Geo_WriterAddValue(&writer, 5), -8);
  EXPECT_EQ(writer.error, 1);
  GeoPoint p = {1, 2};
  EXPECT_EQ(Geo_WriterAddPoint(&writer, &p), -8);
  EXPECT_EQ(Geo_WriterExtendValues(&writer, 2), -8);
  // The flag is sticky: later commands are kept but the range reports failed.
  EXPECT_EQ(Geo_WriterAddCommand(&writer, GEO_LINETO, 0), 0);
  EXPECT_EQ(Geo_WriterAddValue(&writer, 5), 0);
  Geo_WriterEnd(&writer);
  // A failed range gives no clue to where its commands are, although they remain in the path.
  EXPECT_EQ(range.first, 0);
  EXPECT_EQ(range.count, -1);
  // This form ignores the error flag and reports what was written: the one lineto after the
  // triangle's three commands.
  Geo_WriterEndRange(&writer);
  EXPECT_EQ(range.first, 3);
  EXPECT_EQ(range.count, 1);
  EXPECT_EQ(Geo_PathCommandCount(&path_), 4);
}

TEST_P(PathTest, CompleteCounts) {
  struct Case {
    int kind;
    std::vector<int> complete, incomplete;
  };
  // Drawing commands accept whole repeats of their group, such as 6 or 12 values for a curve and 7
  // or 14 for an arc. Transforms do not repeat, so a matrix with 12 values is incomplete. Point
  // and number lists may be empty, and a lineto may not.
  const Case cases[] = {
      {GEO_MOVETO, {2, 4, 10}, {0, 1, 3}},
      {GEO_CLOSEPATH, {0}, {1, 2}},
      {GEO_LINETO, {2, 6}, {0, 1, 3}},
      {GEO_HLINETO, {1, 2, 5}, {0}},
      {GEO_VLINETO, {1, 3}, {0}},
      {GEO_CURVETO, {6, 12}, {0, 4, 7}},
      {GEO_SMOOTH_CURVETO, {4, 8}, {0, 2, 6}},
      {GEO_QUADTO, {4, 12}, {0, 3, 5}},
      {GEO_SMOOTH_QUADTO, {2, 4}, {0, 1, 5}},
      {GEO_ARC, {7, 14}, {0, 6, 8}},
      {GEO_MATRIX, {6}, {0, 5, 7, 12}},
      {GEO_TRANSLATE, {1, 2}, {0, 3}},
      {GEO_SCALE, {1, 2}, {0, 3}},
      {GEO_ROTATE, {1, 3}, {0, 2, 4}},  // rotate(45 10) is incomplete, rotate(45 10 10) complete
      {GEO_SKEW_X, {1}, {0, 2}},
      {GEO_SKEW_Y, {1}, {0, 2}},
      {GEO_POINTS, {0, 2, 8}, {1, 3}},
      {GEO_POINTS_OTHER, {0, 4}, {1}},
      {GEO_NUMBERS, {0, 1, 2, 3, 7}, {}},
      {GEO_NOT_A_COMMAND, {}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    for (bool want : {true, false}) {
      for (int n : want ? c.complete : c.incomplete) {
        GeoPathWriter writer;
        GeoPathRange range;
        Geo_WriterBegin(&writer, &path_, &range);
        // The answer concerns this range only: it is 1 even when the previous round left an
        // incomplete command at the end of the same path.
        EXPECT_EQ(Geo_PathLastCommandComplete(&writer), 1);  // nothing added yet
        ASSERT_EQ(Geo_WriterAddCommand(&writer, c.kind, 0), 0);
        for (int i = 0; i < n; ++i) ASSERT_EQ(Geo_WriterAddValue(&writer, i), 0);
        EXPECT_EQ(Geo_PathLastCommandComplete(&writer), want ? 1 : 0)
            << "kind " << c.kind << " with " << n << " values";
        Geo_WriterEnd(&writer);
      }
    }
  }
}

TEST_P(PathTest, ExtendingShrinkingAndWindows) {
  GeoPathWriter writer;
  GeoPathRange range;
  Geo_WriterBegin(&writer, &path_, &range);
  ASSERT_EQ(Geo_WriterAddCommand(&writer, GEO_POINTS, 0), 0);
  ASSERT_EQ(Geo_WriterAddValue(&writer, 11), 0);
  EXPECT_EQ(Geo_WriterExtendValues(&writer, 3), 0);
  EXPECT_EQ(Geo_WriterShrinkValues(&writer, 2), 0);
  Fx8* address;
  int32_t count;
  // One value added, three appended and two cut leave 2. The address is good only until the
  // unlock, so nothing may be appended in between.
  Geo_WriterLockValues(&writer, &address, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(address[0], 11);
  EXPECT_EQ(address[1], 0);  // new values are 0
  address[1] = 22;
  Geo_WriterUnlockValues(&writer);

  // Reserve 5000 values (the array grows past its first steps), fill 3000.
  GeoValueWindow window;
  ASSERT_EQ(Geo_WriterReserve(&writer, &window, 5000), 1);
  // The address points at the command's first value, so new values start at index previous, here
  // 2. The caller counts what it writes in filled.
  EXPECT_EQ(window.previous, 2);
  EXPECT_EQ(window.reserved, 5000);
  for (int i = 0; i < 3000; ++i) window.address[window.previous + window.filled++] = i;
  // Releasing cuts the 2000 values that were reserved but not filled, leaving 2 + 3000. It also
  // clears the address, so the window cannot be written through by mistake.
  EXPECT_EQ(Geo_WriterRelease(&writer, &window), 0);
  EXPECT_EQ(window.address, nullptr);
  Geo_WriterEnd(&writer);
  EXPECT_EQ(Geo_PathValueCount(&path_), 3002);
  std::vector<Command> read = Read(range);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0].values.size(), 3002u);
  EXPECT_EQ(read[0].values[1], 22);
  EXPECT_EQ(read[0].values[3001], 2999);

  // Without a command there is nothing to reserve into.
  Geo_WriterBegin(&writer, &path_, &range);
  // The failed reservation also marks the writer, which is why the range ends with a count of -1.
  EXPECT_EQ(Geo_WriterReserve(&writer, &window, 4), 0);
  EXPECT_EQ(window.address, nullptr);
  Geo_WriterEnd(&writer);
  EXPECT_EQ(range.count, -1);
  // A command cannot shrink below its own values.
  Geo_WriterBegin(&writer, &path_, &range);
  ASSERT_EQ(Geo_WriterAddCommand(&writer, GEO_NUMBERS, 0), 0);
  ASSERT_EQ(Geo_WriterAddValue(&writer, 1), 0);
  // A refused shrink changes nothing: the value 1 stays and brings the total to 3003, even though
  // its range is reported as failed.
  EXPECT_EQ(Geo_WriterShrinkValues(&writer, 2), -8);
  Geo_WriterEnd(&writer);
  EXPECT_EQ(range.count, -1);
  EXPECT_EQ(Geo_PathValueCount(&path_), 3003);
}

TEST_P(PathTest, LargePathsSurviveMovingBuffers) {
  // Many small appends, so that both arrays grow (and may move) many times.
  std::vector<Command> commands;
  // The values i and -i tie each command to its place, so a read from a stale or shifted address
  // shows up as a mismatch.
  for (int i = 0; i < 1500; ++i)
    commands.push_back({i % 3 == 0 ? GEO_MOVETO : GEO_LINETO, i & 1, {i, -i}});
  GeoPathRange range = Write(commands);
  EXPECT_EQ(range.count, 1500);
  ExpectSame(Read(range), commands);
  GeoPathRange copy;
  // Source and destination are the same arrays here, so growing the destination can move the
  // source in the middle of the copy.
  EXPECT_EQ(Geo_PathCopyRange(&path_, &range, &path_, &copy, 1), 0);
  EXPECT_EQ(copy.first, 1500);
  ExpectSame(Read(copy), commands);
}

TEST_P(PathTest, CopyingRanges) {
  GeoPathRange range = Write(kTriangle);
  // Into its own path: a duplicate after the existing commands.
  GeoPathRange copy;
  ASSERT_EQ(Geo_PathCopyRange(&path_, &range, &path_, &copy, 1), 0);
  EXPECT_EQ(copy.first, 3);
  EXPECT_EQ(copy.count, 3);
  ExpectSame(Read(copy), kTriangle);
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &range, &path_, &copy, 1), 1);

  // Into another path, without values: the same counts of zero values.
  GeoPath other;
  ASSERT_EQ(Geo_PathInit(&other), 1);
  // One command beforehand makes the copy start at 1, so a copy that kept the source's position
  // would be noticed.
  Write({{GEO_NUMBERS, 0, {9}}}, &other);
  ASSERT_EQ(Geo_PathCopyRange(&path_, &range, &other, &copy, 0), 0);
  EXPECT_EQ(copy.first, 1);
  ExpectSame(Read(copy, &other),
             {{GEO_MOVETO, 0, {0, 0}}, {GEO_LINETO, 0, {0, 0}}, {GEO_CLOSEPATH, 0, {}}});
  // The last argument says whether values count. Kinds, flags and value counts agree, but the
  // lineto has 10 10 on one side and 0 0 on the other.
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &range, &other, &copy, 0), 1);
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &range, &other, &copy, 1), 0);
  EXPECT_EQ(Geo_PathCopyValues(&path_, &range, &other, &copy), 0);
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &range, &other, &copy, 1), 1);

  // An empty range copies to an empty range; a failed one is refused.
  GeoPathRange empty = {2, 0};
  ASSERT_EQ(Geo_PathCopyRange(&path_, &empty, &other, &copy, 1), 0);
  EXPECT_EQ(copy.count, 0);
  // A failed range, one that was begun but not ended, and one that starts on the last of the
  // path's six commands and runs past the end.
  const GeoPathRange bad[] = {{0, -1}, {-1, -1}, {5, 4}};
  for (const GeoPathRange& b : bad) {
    EXPECT_EQ(Geo_PathCopyRange(&path_, &b, &other, &copy, 1), -8);
    EXPECT_EQ(copy.first, 0);
    EXPECT_EQ(copy.count, -1);
    EXPECT_EQ(Geo_PathCopyRange(&path_, &b, &path_, &copy, 1), -8);
    EXPECT_EQ(copy.count, -1);
  }
  // TearDown frees only path_, so this second path is freed here.
  Geo_PathFree(&other);
}

TEST_P(PathTest, ComparingAndCopyingValues) {
  GeoPathRange upper = Write({{GEO_MOVETO, 0, {1, 2}}, {GEO_LINETO, 0, {3, 4}}});
  GeoPathRange lower = Write({{GEO_MOVETO, 1, {0, 0}}, {GEO_LINETO, 1, {0, 0}}});
  // Differing only in the relative flag: unequal, yet the values copy.
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &upper, &path_, &lower, 0), 0);
  // Copying values needs matching kinds and value counts only, which lets absolute and relative
  // forms of one shape exchange values.
  EXPECT_EQ(Geo_PathCopyValues(&path_, &upper, &path_, &lower), 0);
  ExpectSame(Read(lower), {{GEO_MOVETO, 1, {1, 2}}, {GEO_LINETO, 1, {3, 4}}});

  GeoPathRange shorter = {lower.first, 1};
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &upper, &path_, &upper, 1), 1);
  // A shorter range is unequal from either side, even though its commands match as far as they go.
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &upper, &path_, &shorter, 0), 0);
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &shorter, &path_, &upper, 0), 0);
  // The destination ends first: -8; the source ends first: done.
  EXPECT_EQ(Geo_PathCopyValues(&path_, &upper, &path_, &shorter), -8);
  // The single moveto is copied and the walk ends without error; the rest of the destination is
  // left alone. Both movetos hold 1 2 by now.
  EXPECT_EQ(Geo_PathCopyValues(&path_, &shorter, &path_, &upper), 0);

  GeoPathRange other_kind = Write({{GEO_LINETO, 0, {5, 6}}, {GEO_LINETO, 0, {7, 8}}});
  // Four values in total, as in the upper range, but split 4 and 0 instead of 2 and 2: counts are
  // compared command by command.
  GeoPathRange other_count = Write({{GEO_MOVETO, 0, {5, 6, 7, 8}}, {GEO_LINETO, 0, {}}});
  EXPECT_EQ(Geo_PathCopyValues(&path_, &upper, &path_, &other_kind), -8);
  EXPECT_EQ(Geo_PathCopyValues(&path_, &upper, &path_, &other_count), -8);
  EXPECT_EQ(Geo_PathRangesEqual(&path_, &upper, &path_, &other_kind, 0), 0);
}

TEST_P(PathTest, ReadingAndPatchingValues) {
  // This extra command shifts the triangle to position 1, so an index taken from the start of the
  // path instead of the range would read the wrong command.
  Write({{GEO_NUMBERS, 0, {42}}});
  GeoPathRange range = Write(kTriangle);
  Fx8 v = -1;
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 1, 1, &v), 0);
  EXPECT_EQ(v, Px(10));
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 1, 2, &v), -8);  // the lineto has 2 values
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 2, 0, &v), -8);  // closepath has none
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 3, 0, &v), -8);  // past the range
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, -1, 0, &v), -8);
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 0, -1, &v), -8);
  EXPECT_EQ(Geo_PathSetValue(&path_, &range, 0, 1, 77), 0);
  // Value 2 of the moveto would be the slot of the lineto's first value, so writing it would
  // damage the next command.
  EXPECT_EQ(Geo_PathSetValue(&path_, &range, 0, 2, 77), -8);
  EXPECT_EQ(Geo_PathGetValue(&path_, &range, 0, 1, &v), 0);
  EXPECT_EQ(v, 77);
  GeoPathRange failed = kGeoRangeFailed;
  EXPECT_EQ(Geo_PathGetValue(&path_, &failed, 0, 0, &v), -8);
}

TEST_P(PathTest, CursorsResume) {
  GeoPathRange range = Write(kTriangle);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, &path_, &range);
  EXPECT_EQ(cursor.index, -1);
  ASSERT_EQ(Geo_CursorNext(&cursor), 1);
  ASSERT_EQ(Geo_CursorNext(&cursor), 1);
  // The copy keeps the position. The addresses in it are no use once the original has ended and
  // the path has grown.
  GeoPathCursor saved = cursor;
  Geo_CursorEnd(&cursor);
  // Appending between the two walks may move the arrays.
  Write({{GEO_NUMBERS, 0, std::vector<Fx8>(3000, 5)}});
  GeoPathCursor resumed;
  // Resuming takes up the saved position with fresh addresses. The current command can be read at
  // once, without a step first.
  Geo_CursorResume(&resumed, &saved);
  EXPECT_EQ(Geo_CursorCommand(&resumed)->kind, GEO_LINETO);
  EXPECT_EQ(Geo_CursorValues(&resumed)[0], Px(10));
  ASSERT_EQ(Geo_CursorNext(&resumed), 1);
  EXPECT_EQ(Geo_CursorCommand(&resumed)->kind, GEO_CLOSEPATH);
  EXPECT_EQ(Geo_CursorNext(&resumed), 0);
  // At the end the index returns to -1, the same as before the first step, so only the result of
  // Geo_CursorNext tells the two apart.
  EXPECT_EQ(resumed.index, -1);
  EXPECT_EQ(resumed.values, nullptr);
  Geo_CursorEnd(&resumed);
}

TEST_P(PathTest, TransformListProducts) {
  // translate(10 20) scale(2) maps (1, 1) to (12, 22).
  GeoPathRange range =
      Write({{GEO_TRANSLATE, 0, {Px(10), Px(20)}}, {GEO_SCALE, 0, {Px(2)}}});
  GeoMatrix m;
  ASSERT_EQ(Geo_MatrixFromTransformList(&path_, &range, &m), 0);
  // The last transform in the list acts first: (1, 1) is scaled to (2, 2) and then moved to (12,
  // 22). The opposite order would give (22, 42).
  GeoPoint p = {Px(1), Px(1)}, out;
  Geo_TransformPoints(&m, &p, &out, 1, 1);
  EXPECT_EQ(out.x, Px(12));
  EXPECT_EQ(out.y, Px(22));
  // Commands that are no transform, and an empty list, give the identity.
  GeoMatrix identity;
  Geo_MatrixIdentity(&identity);
  // The rotate has two values, and a complete one has 1 or 3, so it is passed over like the lineto
  // and the call still succeeds.
  range = Write({{GEO_LINETO, 0, {1, 2}}, {GEO_ROTATE, 0, {Px(45), Px(10)}}});
  ASSERT_EQ(Geo_MatrixFromTransformList(&path_, &range, &m), 0);
  EXPECT_EQ(Geo_MatrixEquals(&m, &identity), 1);
  GeoPathRange none = kGeoRangeNone;
  ASSERT_EQ(Geo_MatrixFromTransformList(&path_, &none, &m), 0);
  EXPECT_EQ(Geo_MatrixEquals(&m, &identity), 1);
}

INSTANTIATE_TEST_SUITE_P(Heap, PathTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "MovingBlocks" : "Plain"; });

TEST(PathInitTest, CommandsAreTwelveBytes) {
  EXPECT_EQ(sizeof(GeoPathCommand), 12u);
  // A pointer and 12 bytes for the three counts, with 4 bytes of padding where pointers take 8: 24
  // bytes in that case, 16 with 4-byte pointers.
  EXPECT_EQ(sizeof(GeoValueWindow), sizeof(void*) + 12 + (sizeof(void*) == 8 ? 4 : 0));
}

}  // namespace
