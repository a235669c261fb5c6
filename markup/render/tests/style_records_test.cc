/*
 * Checks how render records hold their style groups: a holder's word is 0 for the type's default
 * record or names a counted record in the tree's style pool, shared by holders with equal values.
 * Tests read a group, change values and store it, then look at the holder's word, the record's
 * refs and the pool's live cells. Further cases cover locks while memory moves, the extents
 * record, the tear-down of the tree and the comparison of groups. Blocks made in a test are freed
 * there, except where the tear-down itself is tested.
 */
#include <gtest/gtest.h>

#include "markup/render/tests/render_fixture.h"

namespace render_test {
namespace {

TEST_F(RenderTest, DefaultRecordsHoldTheInitialValues) {
  struct Case {
    uint32_t type;
    int32_t values;
    std::vector<std::pair<int, int32_t>> fields;
  };
  // The fields are samples, not whole records. Index 23 for type 1 and index 8 for type 4 are the
  // last words of their records, 24 and 9 words long.
  const Case cases[] = {
      {0, 17, {{S0_CLEAR, 82}, {S0_TEXT_ALIGN, 63}, {S0_EXTRA_HEIGHT, -1},
               {S0_MAX_WIDTH, 0x7FFFFFFF}, {S0_MIN_WIDTH, 0}, {S0_MAX_HEIGHT, 0x7FFFFFFF},
               {S0_WHITE_SPACE, 83}, {S0_BORDER_TOP, 0}}},
      {1, 24, {{SB_ATTACHMENT, 102}, {SB_UNIT_X, 4}, {SB_UNIT_Y, 4}, {SB_REPEAT, 93},
               {SB_COLOR, STYLE_COLOR_NONE}, {SB_BORDER_STYLE + 3, 82}, {S1_OVERFLOW, 138},
               {S1_VISIBILITY, 138}, {23, 0}}},
      {2, 26, {{S2_VALIGN, 13}, {S2_FIXED_WIDTH, -1}, {S2_FIXED_HEIGHT, -1}, {S2_DIRECTION, 71},
               {S2_UNICODE_BIDI, 83}, {S2_LINE_HEIGHT, 0}}},
      {3, 19, {{SB_UNIT_X, 0}, {SB_COLOR, STYLE_COLOR_NONE}, {SB_BORDER_STYLE, 82},
               {S3_OVERLINE, STYLE_COLOR_NONE}, {S3_LINE_THROUGH, STYLE_COLOR_NONE},
               {S3_VISIBILITY, 138}}},
      {4, 9, {{S4_VALIGN, 74}, {S4_BORDER_TOP, 0}, {8, 0}}},
      {5, 17, {{SB_ATTACHMENT, 102}, {SB_REPEAT, 93}, {SB_BORDER_STYLE + 2, 82},
               {S5_VISIBILITY, 138}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const StyleRecord* record = Box_DefaultStyle(c.type);
    // The same pointer, not just equal values: the settings table and Box_DefaultStyle must lead
    // to one record.
    EXPECT_EQ(settings_.defaults[c.type], record);
    EXPECT_EQ(Box_StyleValueCount(c.type), c.values);
    // Type 4, for example, has 9 values and so takes the header plus 36 bytes.
    EXPECT_EQ(Box_StyleRecordBytes(c.type), STYLE_HEADER_BYTES + 4 * c.values);
    EXPECT_EQ(record->type, c.type);
    // Default records are not counted, whoever reads them.
    EXPECT_EQ(record->refs, 0u);
    EXPECT_EQ(record->hash, 0u);
    for (auto [field, value] : c.fields) EXPECT_EQ(record->value[field], value) << field;
  }
}

// Comparing pointers shows that no copy is made for a holder that was never styled. The block is
// read for types 0 and 1, the cell for 4 and 5, the flow for 2 and 3.
TEST_F(RenderTest, AHolderWordOfZeroReadsTheDefault) {
  CellRef block = Box_NewKind11(&tree_, 16);
  const StyleRecord* s = Box_GetStyle0(&tree_, block);
  EXPECT_EQ(s, Box_DefaultStyle(0));
  EXPECT_EQ(s->value[S0_MAX_WIDTH], 0x7FFFFFFF);
  EXPECT_EQ(s->value[S0_MIN_WIDTH], 0);
  EXPECT_EQ(s->value[S0_WHITE_SPACE], 83);
  EXPECT_EQ(s->value[S0_CLEAR], 82);
  // A lock on a holder without a record of its own gives the default record too.
  EXPECT_EQ(Box_LockStyle1(&tree_, block), Box_DefaultStyle(1));
  Box_UnlockStyle1(&tree_, block);
  CellRef cell = Box_NewKind16(&tree_);
  EXPECT_EQ(Box_GetStyle4(&tree_, cell), Box_DefaultStyle(4));
  EXPECT_EQ(Box_GetStyle5(&tree_, cell), Box_DefaultStyle(5));
  CellRef flow = Box_NewKind20(&tree_);
  EXPECT_EQ(Box_GetStyle2(&tree_, flow), Box_DefaultStyle(2));
  EXPECT_EQ(Box_GetStyle3(&tree_, flow), Box_DefaultStyle(3));
  Box_ReleaseStyle3(&tree_, flow);
  for (CellRef r : {block, cell, flow}) Box_FreeSubtree(&tree_, r);
}

// Follows one record's count: 1 with a, 2 when b stores equal values, 1 when b goes back to the
// defaults, 2 again, then 1 once b differs.
TEST_F(RenderTest, EqualGroupsShareOneCountedRecord) {
  CellRef a = Box_NewKind11(&tree_, 16);
  CellRef b = Box_NewKind11(&tree_, 16);
  SetStyle0(a, {{S0_PADDING_TOP, 4}});
  CellRef shared = R(a, BLOCK_STYLE0);
  ASSERT_NE(shared, 0u);
  EXPECT_EQ(Box_StyleAt(&tree_, shared)->refs, 1u);
  SetStyle0(b, {{S0_PADDING_TOP, 4}});
  EXPECT_EQ(R(b, BLOCK_STYLE0), shared);
  EXPECT_EQ(Box_StyleAt(&tree_, shared)->refs, 2u);
  EXPECT_EQ(tree_.stylePool.live_cells, 1);
  // Storing the same values again into a holder changes nothing.
  SetStyle0(b, {});
  EXPECT_EQ(Box_StyleAt(&tree_, shared)->refs, 2u);
  // The defaults: word 0, the shared record back to one holder.
  SetStyle0(b, {{S0_PADDING_TOP, 0}});
  EXPECT_EQ(R(b, BLOCK_STYLE0), 0u);
  EXPECT_EQ(Box_StyleAt(&tree_, shared)->refs, 1u);
  // Restyling one of two sharers leaves the other's record alone.
  SetStyle0(b, {{S0_PADDING_TOP, 4}});
  // Only the clear value is named here, but padding 4 stays: the change is laid over what b
  // already holds. The result is a second record, so two cells are live.
  SetStyle0(b, {{S0_CLEAR, CSS_KW_LEFT}});
  CellRef own = R(b, BLOCK_STYLE0);
  EXPECT_NE(own, shared);
  EXPECT_EQ(R(a, BLOCK_STYLE0), shared);
  EXPECT_EQ(Box_StyleAt(&tree_, shared)->refs, 1u);
  EXPECT_EQ(Box_GetStyle0(&tree_, b)->value[S0_PADDING_TOP], 4);
  EXPECT_EQ(Box_GetStyle0(&tree_, b)->value[S0_CLEAR], CSS_KW_LEFT);
  EXPECT_EQ(tree_.stylePool.live_cells, 2);
  // A record of another type with the same words is not shared.
  CellRef flow = Box_NewKind20(&tree_);
  StyleRecord group;
  // The same read, change and store steps work for a group of any holder; the field and the type
  // number must fit each other.
  Lay_GetStyleGroup(&tree_, flow, FLOW_STYLE2, 2, &group);
  group.value[S2_SIZE] = 12;
  ASSERT_EQ(Lay_SetStyleGroup(&tree_, flow, FLOW_STYLE2, &group), 1);
  EXPECT_EQ(Box_GetStyle2(&tree_, flow)->value[S2_SIZE], 12);
  EXPECT_EQ(Box_GetStyle2(&tree_, flow)->type, 2u);
  // Freeing the holders frees the records.
  for (CellRef r : {a, b, flow}) Box_FreeSubtree(&tree_, r);
  EXPECT_EQ(tree_.stylePool.live_cells, 0);
}

// Storing compares with the record last stored of the type before it
// searches the index: that record may have been freed since, and its cell
// made again for a record of other values or another type.
TEST_F(RenderTest, TheLastStoredRecordIsNotTakenOnceFreed) {
  struct Case {
    const char* name;
    bool other_type;  // the freed cell is made again for a type 1 record
  };
  // Both rounds store padding 4, free its only holder and store padding 4 again. They differ in
  // whether another record is made in between.
  for (const Case c : {Case{"freed cell left free", false}, Case{"freed cell made again", true}}) {
    SCOPED_TRACE(c.name);
    CellRef a = Box_NewKind11(&tree_, 16);
    CellRef b = Box_NewKind11(&tree_, 16);
    SetStyle0(a, {{S0_PADDING_TOP, 4}});
    Box_FreeSubtree(&tree_, a);
    ASSERT_EQ(tree_.stylePool.live_cells, 0);
    CellRef other = 0;
    if (c.other_type) {
      StyleRecord paint;
      Lay_GetStyleGroup(&tree_, b, BLOCK_STYLE1, 1, &paint);
      paint.value[SB_COLOR] = 0x123456;
      // This type 1 record is stored while the freed cell is available, so that cell may now hold
      // other words.
      ASSERT_EQ(Lay_SetStyleGroup(&tree_, b, BLOCK_STYLE1, &paint), 1);
      other = R(b, BLOCK_STYLE1);
    }
    // The same values again: a new counted record, not the freed one.
    SetStyle0(b, {{S0_PADDING_TOP, 4}});
    const CellRef again = R(b, BLOCK_STYLE0);
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, other);
    EXPECT_EQ(Box_StyleAt(&tree_, again)->refs, 1u);
    EXPECT_EQ(Box_StyleAt(&tree_, again)->type, 0u);
    EXPECT_EQ(Box_GetStyle0(&tree_, b)->value[S0_PADDING_TOP], 4);
    // Two cells when the type 1 record lives beside the new type 0 record, otherwise one.
    EXPECT_EQ(tree_.stylePool.live_cells, c.other_type ? 2 : 1);
    // A second holder of those values shares the record.
    CellRef d = Box_NewKind11(&tree_, 16);
    // Shows that the new record can be found again by its values after the old one was freed.
    SetStyle0(d, {{S0_PADDING_TOP, 4}});
    EXPECT_EQ(R(d, BLOCK_STYLE0), again);
    EXPECT_EQ(Box_StyleAt(&tree_, again)->refs, 2u);
    // Takes the count from 2 to 1, and d's free then ends the record.
    Box_FreeSubtree(&tree_, b);
    Box_FreeSubtree(&tree_, d);
    EXPECT_EQ(tree_.stylePool.live_cells, 0);
  }
}

TEST_F(RenderTest, LockedStyleSurvivesAllocation) {
  CellRef a = Box_NewKind11(&tree_, 16);
  SetStyle0(a, {{S0_BORDER_LEFT, 3}});
  const StyleRecord* locked = Box_LockStyle0(&tree_, a);
  // While this is on, allocations move memory, so a pointer held without a lock could go stale. It
  // is a setting without a tree argument and is turned off again before the check.
  Mem_SetMoveOnAllocate(1);
  CellRef b = Box_NewKind11(&tree_, 16);
  SetStyle0(b, {{S0_BORDER_LEFT, 9}});
  Mem_SetMoveOnAllocate(0);
  // Read through the old pointer, and before the unlock, after which the record may move.
  EXPECT_EQ(locked->value[S0_BORDER_LEFT], 3);
  Box_UnlockStyle0(&tree_, a);
  Box_FreeSubtree(&tree_, a);
  Box_FreeSubtree(&tree_, b);
}

TEST_F(RenderTest, ExtentsAreMadeOnFirstUseAndOnlyGrow) {
  CellRef box = Box_NewKind11(&tree_, 16);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, box), 0x7FFFFFFF);
  // Setting the limit a box already reads as its default makes no extents record.
  EXPECT_EQ(Box_SetExtentLimit(&tree_, box, 0x7FFFFFFF), 1);
  EXPECT_EQ(R(box, BLOCK_EXTENTS), 0u);
  // The first raise makes the record: extent 1 becomes 7, the others read 0 and the limit keeps
  // its default.
  ASSERT_EQ(Box_RaiseExtent1(&tree_, box, 7), 1);
  ASSERT_NE(R(box, BLOCK_EXTENTS), 0u);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 0), 0);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 1), 7);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 2), 0);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 3), 0);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, box), 0x7FFFFFFF);
  // Succeeds without lowering anything: 3 is below 7, so 7 stays.
  EXPECT_EQ(Box_RaiseExtent1(&tree_, box, 3), 1);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 1), 7);
  EXPECT_EQ(Box_RaiseExtent0(&tree_, box, 2), 1);
  EXPECT_EQ(Box_RaiseExtent2(&tree_, box, 5), 1);
  EXPECT_EQ(Box_RaiseExtent3(&tree_, box, 6), 1);
  EXPECT_EQ(Box_SetExtentLimit(&tree_, box, 40), 1);
  EXPECT_EQ(Box_GetExtentLimit(&tree_, box), 40);
  EXPECT_EQ(Box_GetExtent(&tree_, box, 3), 6);
  int32_t live = tree_.store.pool.live_cells;
  Box_FreeSubtree(&tree_, box);
  // Two cells go, the box and its extents record.
  EXPECT_EQ(tree_.store.pool.live_cells, live - 2);
}

// Block a is not freed first, so the tear-down has a live block and a live style record to drop.
// The tree can then be set up again and starts with an empty style pool.
TEST_F(RenderTest, StyleTableEndsWithTheTree) {
  CellRef a = Box_NewKind11(&tree_, 16);
  SetStyle0(a, {{S0_BORDER_LEFT, 1}});
  Box_TermRenderTree(&tree_);
  EXPECT_EQ(tree_.stylePool.store.page_count, 0);
  EXPECT_EQ(tree_.store.pool.store.page_count, 0);
  ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
  EXPECT_EQ(tree_.stylePool.live_cells, 0);
}

TEST_F(RenderTest, EqualityNeedsTypeHashAndEveryWord) {
  StyleRecord a, b;
  auto equal = [&] {
    // The records are on the stack, so their addresses are passed as integers, and no tree is
    // needed to compare them.
    return Lay_StyleGroupsEqual(nullptr, reinterpret_cast<uintptr_t>(&a),
                                reinterpret_cast<uintptr_t>(&b), 0);
  };
  Lay_GetStyleGroup(&tree_, 0, 0, 0, &a);
  Lay_GetStyleGroup(&tree_, 0, 0, 0, &b);
  EXPECT_EQ(equal(), 1);
  // Type 0 has 17 words, so index 16 is the last one and index 20 lies beyond them.
  b.value[16] = 1;  // the last word counts
  EXPECT_EQ(equal(), 0);
  b.value[16] = a.value[16];
  b.value[20] = 5;  // past the type's words: not compared
  EXPECT_EQ(equal(), 1);
  b.hash = 1;
  EXPECT_EQ(equal(), 0);
  b.hash = a.hash;
  // Type 5 has 17 words as well, so nothing but the type tells the two records apart here.
  b.type = 5;
  EXPECT_EQ(equal(), 0);
}

}  // namespace
}  // namespace render_test
