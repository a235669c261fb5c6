/*
 * Tests the store that keeps CSS declarations as shared, reference-counted blocks. A DeclWriter
 * starts from the block a reference names, collects records in a scratch block, and on ending
 * replaces the reference with a cell that equal writes share; aborting leaves the reference alone.
 * Iterators then walk the stored records for the checks. The later tests build on this with
 * merging, inheritance, initial values and the change levels between two blocks. Begin, puts and
 * end must come in that order, and references have to be released before the live cell count is
 * checked.
 */
#include "style/decl_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "style/css_vocabulary.h"
#include "style/decl_getters.h"

namespace {

using Writes = std::function<void(DeclWriter*)>;

// Owns one store per test and the references the test made through Block. Blocks that a test
// writes through its own CellRef are released by the test itself.
class DeclBlockTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Css_InitDeclStore(&store_, nullptr, nullptr), 1); }
  void TearDown() override {
    // A slot that a test has already released holds 0, and releasing that again does nothing. The
    // count below then fails for a reference leaked anywhere in the test.
    for (CellRef& ref : held_) Css_ReleaseBlock(&ref, &store_);
    EXPECT_EQ(store_.pool.live_cells, 0);
    Css_FreeDeclStore(&store_);
  }

  // Writes a block into *ref through one writer.
  int Write(CellRef* ref, const Writes& writes, CellRef parent = 0, uint8_t level = 0) {
    DeclWriter writer;
    // When the writer cannot begin, the writes are not run and 0 is answered. A nonzero *ref also
    // serves as the starting content, so writing to it again changes its block instead of starting
    // empty.
    if (!Css_BeginDeclWrite(&writer, &store_, ref, parent, level)) return 0;
    writes(&writer);
    return Css_EndDeclWrite(&writer);
  }

  // A new held block.
  CellRef Block(const Writes& writes, CellRef parent = 0, uint8_t level = 0) {
    // The slot is added before the write because the writer works on its address until the end.
    // The callback must not call Block itself, since a growing vector could move the slot. The
    // returned value is a copy and goes stale when the slot is written again.
    held_.push_back(0);
    EXPECT_EQ(Write(&held_.back(), writes, parent, level), 1);
    return held_.back();
  }

  // Takes no reference, so the pointer is good only while some holder keeps the cell alive.
  DeclBlock* Peek(CellRef ref) {
    return reinterpret_cast<DeclBlock*>(Coll_CellPeek(&store_.pool, ref));
  }

  // Lists the property ids in stored order, which is the order of first puts. An empty reference
  // gives an empty list, as the iterator then begins with null.
  std::vector<int> Ids(CellRef ref) {
    std::vector<int> ids;
    DeclIterator iter;
    for (DeclarationRecord* r = Css_DeclIterBegin(&iter, &ref, &store_); r; r = Css_DeclNext(r)) {
      ids.push_back(r->property);
    }
    return ids;
  }

  DeclStore store_;
  // Indexes follow the order of the Block calls, and tests use them to reach a certain slot, such
  // as held_[0] for the first block.
  std::vector<CellRef> held_;
};

TEST_F(DeclBlockTest, EqualBlocksAreShared) {
  Writes ab = [](DeclWriter* w) {
    Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
    Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000);
  };
  Writes ba = [](DeclWriter* w) {
    Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000);
    Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
  };
  CellRef first = Block(ab);
  CellRef second = Block(ab);
  CellRef reversed = Block(ba);
  // The second write finds the identical block, so both slots name one cell with a count of 2.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Peek(first)->ref_count, 2);
  EXPECT_NE(first, reversed);  // the bytes differ
  EXPECT_EQ(Peek(reversed)->ref_count, 1);
  // Equality goes by property and ignores the order of records, while sharing needs the same
  // bytes. That is why two equal blocks may live in two cells.
  EXPECT_TRUE(Css_BlocksEqual(first, reversed, &store_));
  // Two records of 8 bytes and the 8-byte end record, which counts as used.
  EXPECT_EQ(Peek(first)->used, 3 * 8);
  EXPECT_EQ(store_.pool.live_cells, 2);
}

TEST_F(DeclBlockTest, EmptyWriteReleasesTheDestination) {
  CellRef ref = 0;
  ASSERT_EQ(Write(&ref, [](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_FLOAT, 0, CSS_KW_LEFT); }),
            1);
  ASSERT_NE(ref, 0u);
  DeclWriter writer;
  ASSERT_EQ(Css_BeginDeclWrite(&writer, &store_, &ref, 0, 0), 1);
  // The presence mask has to be cleared together with the records, as the two must describe the
  // same set of properties.
  writer.scratch->used = 0;  // as if every record had been taken out
  for (uint32_t& word : writer.scratch->presence) word = 0;
  // Ending with no records stores no empty block: the old cell is released and the reference
  // becomes 0, which stands for "no declarations".
  EXPECT_EQ(Css_EndDeclWrite(&writer), 1);
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(store_.pool.live_cells, 0);

  ASSERT_EQ(Write(&ref, [](DeclWriter*) {}), 1);  // nothing put, nothing stored
  EXPECT_EQ(ref, 0u);
}

TEST_F(DeclBlockTest, AbortLeavesTheDestination) {
  CellRef ref = Block([](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_FLOAT, 0, CSS_KW_LEFT); });
  CellRef before = ref;
  DeclWriter writer;
  // The writer is begun on the held slot itself, so a write that leaked through before the abort
  // would show in held_.back().
  ASSERT_EQ(Css_BeginDeclWrite(&writer, &store_, &held_.back(), 0, 0), 1);
  Css_SetKeyword(&writer, CSS_PROP_FLOAT, 0, CSS_KW_RIGHT);
  Css_AbortDeclWrite(&writer);
  EXPECT_EQ(held_.back(), before);
  EXPECT_EQ(Ids(before), std::vector<int>{CSS_PROP_FLOAT});
}

TEST_F(DeclBlockTest, RewriteKeepsTheFirstPosition) {
  CellRef ref = Block([](DeclWriter* w) {
    Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 10);
    Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
    // The put finds the width already present and changes that record, so there are two records
    // and not three, and width stays ahead of display.
    Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 20);
  });
  EXPECT_EQ(Ids(ref), (std::vector<int>{CSS_PROP_WIDTH, CSS_PROP_DISPLAY}));
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, &store_);
  EXPECT_EQ(Css_GetWidth(&iter, nullptr), 20);
}

TEST_F(DeclBlockTest, RewriteWithAnotherSizeMovesTheTail) {
  // A producer that breaks the one-size-per-property rule must not corrupt
  // the records that follow.
  StrAtom text = Str_AtomFromCStr("serif");
  CellRef ref = Block([&](DeclWriter* w) {
    Css_SetKeyword(w, CSS_PROP_FONT_FAMILY, 0, CSS_KW_INHERIT);
    Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
    // The keyword record took 8 bytes and the text record takes 16. Display, which began at byte
    // 8, has to move to 16, and float then goes to 24.
    Css_SetString(w, CSS_PROP_FONT_FAMILY, 0, CSS_CODE_VALUE, text);
    Css_SetKeyword(w, CSS_PROP_FLOAT, 0, CSS_KW_LEFT);
  });
  EXPECT_EQ(Ids(ref), (std::vector<int>{CSS_PROP_FONT_FAMILY, CSS_PROP_DISPLAY, CSS_PROP_FLOAT}));
  // The grown text record, display, float and the end record: 40 bytes.
  EXPECT_EQ(Peek(ref)->used, 16 + 8 + 8 + 8);
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, &store_);
  EXPECT_EQ(Css_GetDisplay(&iter), CSS_KW_BLOCK);
  StrAtom family;
  CssFontRecord font;
  Css_GetFont(&iter, &family, &font);
  EXPECT_EQ(family, text);
  Str_AtomRelease(text);
}

// A put may be refused for a bad id or kind, for a lock or for lack of room. The three kinds of
// refusal follow each other in one writer, so the room left in the last part depends on the
// records put before it.
TEST_F(DeclBlockTest, RefusedPuts) {
  CellRef ref = 0;
  DeclWriter writer;
  ASSERT_EQ(Css_BeginDeclWrite(&writer, &store_, &ref, 0, 0), 1);
  EXPECT_EQ(Css_PutDeclaration(&writer, CSS_PROPERTY_NONE, CSS_KIND_KEYWORD, 0, 0), nullptr);
  EXPECT_EQ(Css_PutDeclaration(&writer, CSS_PROPERTY_END, CSS_KIND_KEYWORD, 0, 0), nullptr);
  EXPECT_EQ(Css_PutDeclaration(&writer, -1, CSS_KIND_KEYWORD, 0, 0), nullptr);
  // Kinds end at 11. Css_RecordSize still answers 8 for kind 12, so the size alone does not show
  // that a kind is valid.
  EXPECT_EQ(Css_PutDeclaration(&writer, CSS_PROP_WIDTH, 12, 0, 0), nullptr);
  EXPECT_EQ(Css_SetKeyword(&writer, CSS_PROP_CLEAR, CSS_DECL_LOCKED, CSS_KW_BOTH), 1);
  EXPECT_EQ(Css_SetKeyword(&writer, CSS_PROP_CLEAR, 0, CSS_KW_LEFT), 0);  // locked

  // The record format ends at the largest cell; with ninety properties a
  // block never gets there, so a lower limit shows what a put past it does.
  writer.limit = static_cast<int32_t>(sizeof(DeclBlock)) + 8 + 8 + 8;
  EXPECT_EQ(Css_SetKeyword(&writer, CSS_PROP_FLOAT, 0, CSS_KW_LEFT), 1);
  EXPECT_EQ(Css_SetPair(&writer, CSS_PROP_BORDER_SPACING, 0, CSS_CODE_VALUE, 1, 2, 0, 0), 0);
  EXPECT_EQ(Css_SetKeyword(&writer, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK), 0);
  // Counts the puts lost for lack of room, here the pair and display. The locked put and the bad
  // ids above are not counted.
  EXPECT_EQ(writer.dropped, 2);
  // A rewrite of the same size needs no further room, so it works even in a full block.
  EXPECT_EQ(Css_SetKeyword(&writer, CSS_PROP_FLOAT, 0, CSS_KW_RIGHT), 1);  // in place
  ASSERT_EQ(Css_EndDeclWrite(&writer), 1);
  EXPECT_EQ(Ids(ref), (std::vector<int>{CSS_PROP_CLEAR, CSS_PROP_FLOAT}));
  EXPECT_LE(static_cast<int32_t>(sizeof(DeclBlock)) + Peek(ref)->used, CSS_BLOCK_MAX);
  Css_ReleaseBlock(&ref, &store_);
}

// The flags byte is split: the low five bits come from the caller and the top three hold the level
// given when the writer began. Here 31 | 0xA0 gives 0xBF.
TEST_F(DeclBlockTest, LevelsAndLocks) {
  CellRef ref = Block(
      [](DeclWriter* w) {
        Css_SetKeyword(w, CSS_PROP_DISPLAY, 31, CSS_KW_BLOCK);  // flags above 31 are the level's
        Css_SetColor(w, CSS_PROP_COLOR, CSS_DECL_LOCKED, CSS_CODE_VALUE, 0x00FF00);
      },
      0, 0xA0);
  DeclIterator iter;
  DeclarationRecord* r = Css_DeclIterBegin(&iter, &ref, &store_);
  EXPECT_EQ(r->flags, 31 | 0xA0);
  uint8_t flags;
  EXPECT_EQ(Css_GetDisplayAndFlags(&iter, &flags), CSS_KW_BLOCK);
  EXPECT_EQ(flags, 31 | 0xA0);

  // The locked colour survives a put, a merge and inheritance.
  CellRef parent =
      Block([](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x0000FF); });
  CellRef other =
      Block([](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x123456); });
  // The writer begins over the stored block, so the locked colour is in the scratch before the
  // first put. Put and single inheritance report the refusal with 0; merge and full inheritance
  // just pass the colour over.
  ASSERT_EQ(Write(
                &held_[0],
                [&](DeclWriter* w) {
                  EXPECT_EQ(Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 1), 0);
                  Css_MergeDeclarations(w, other);
                  Css_InheritDeclarations(w);
                  EXPECT_EQ(Css_InheritProperty(w, CSS_PROP_COLOR), 0);
                },
                parent),
            1);
  Css_DeclIterBegin(&iter, &held_[0], &store_);
  EXPECT_EQ(Css_GetColor(&iter), 0x00FF00u);
}

// The presence mask names exactly the properties a block has: one bit
// each, so that properties 32 apart are told apart without a search.
TEST_F(DeclBlockTest, PresenceMaskIsExact) {
  CellRef ref = Block([](DeclWriter* w) {
    Css_SetKeyword(w, CSS_PROP_BACKGROUND_ATTACHMENT, 0, CSS_KW_FIXED);  // id 0
    Css_SetKeyword(w, CSS_PROP_FONT_FAMILY, 0, CSS_KW_INHERIT);          // id 32
    Css_SetKeyword(w, CSS_PROP_POSITION, 0, CSS_KW_ABSOLUTE);            // id 64
  });
  // The word is id / 32 and the bit id % 32, so ids 0, 32 and 64 all use bit 0, each in its own
  // word. A mask that folded them together could not tell them apart.
  EXPECT_EQ(Peek(ref)->presence[0], 1u);
  EXPECT_EQ(Peek(ref)->presence[1], 1u);
  EXPECT_EQ(Peek(ref)->presence[2], 1u);
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, &store_);
  struct Case {
    int32_t id;
    int keyword;  // -1 absent
  } cases[] = {
      {CSS_PROP_BACKGROUND_ATTACHMENT, CSS_KW_FIXED}, {CSS_PROP_FONT_FAMILY, CSS_KW_INHERIT},
      {CSS_PROP_POSITION, CSS_KW_ABSOLUTE},          {CSS_PROP_BORDER_COLLAPSE, -1},
      {CSS_PROP_COLOR, -1},                          {CSS_PROP_MIN_WIDTH, -1},
      {CSS_PROP_FLOAT, -1},                          {CSS_PROP_PADDING_LEFT, -1},
      {CSS_PROPERTY_COUNT, -1},                      {-1, -1},
      {255, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Ids outside the property range, 90, 255 and -1, must be answered with null and not looked up
    // in the mask.
    const DeclarationRecord* r = Css_FindDeclaration(&iter, c.id);
    if (c.keyword < 0) {
      EXPECT_EQ(r, nullptr);
    } else {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->keyword, c.keyword);
    }
  }
}

TEST_F(DeclBlockTest, LastReleaseFreesTheBlock) {
  Writes w = [](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_CLEAR, 0, CSS_KW_BOTH); };
  CellRef a = 0, b = 0;
  ASSERT_EQ(Write(&a, w), 1);
  // Assigning takes a further reference to the same cell and copies no records, hence the count of
  // 2.
  ASSERT_EQ(Css_AssignBlock(&b, a, &store_), 1);
  EXPECT_EQ(Peek(a)->ref_count, 2);
  Css_ReleaseBlock(&a, &store_);
  // Release also clears the caller's reference, so the same variable can be released or written
  // again.
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(store_.pool.live_cells, 1);
  Css_ReleaseBlock(&b, &store_);
  EXPECT_EQ(store_.pool.live_cells, 0);
  // A later identical block is a new cell, found again by the sharing table.
  CellRef c = 0, d = 0;
  // The sharing table must have forgotten the freed block, or this write would find a cell that is
  // gone. The write after it has to find the new one.
  ASSERT_EQ(Write(&c, w), 1);
  ASSERT_EQ(Write(&d, w), 1);
  EXPECT_EQ(c, d);
  EXPECT_EQ(Peek(c)->ref_count, 2);
  Css_ReleaseBlock(&c, &store_);
  Css_ReleaseBlock(&d, &store_);
  // Css_ClearBlockRef is given no store, so it only zeroes the variable and drops no reference.
  // The 7 names no block here.
  CellRef e = 7;
  Css_ClearBlockRef(&e);
  EXPECT_EQ(e, 0u);
}

TEST_F(DeclBlockTest, BlocksHoldTheirTexts) {
  StrAtom url = Str_AtomFromCStr("http://example.test/a.png");
  // The count before the first write is the baseline, since the test itself holds a reference to
  // the text.
  int32_t base = static_cast<StrAtomBlock*>(*url)->ref_count;
  CellRef ref = Block(
      [&](DeclWriter* w) { Css_SetUrl(w, CSS_PROP_BACKGROUND_IMAGE, 0, CSS_CODE_VALUE, url); });
  CellRef again = Block(
      [&](DeclWriter* w) { Css_SetUrl(w, CSS_PROP_BACKGROUND_IMAGE, 0, CSS_CODE_VALUE, url); });
  EXPECT_EQ(ref, again);
  // The second write ends in the existing cell, so the extra text reference it needed on the way
  // has been dropped again. Two block holders still make one text reference.
  EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, base + 1);  // one per stored block
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, &store_);
  EXPECT_EQ(Css_GetBackgroundImage(&iter), url);
  // The first release only lowers the block's count; the second frees the block and with it the
  // text reference. Both slots are 0 afterwards, which TearDown accepts.
  Css_ReleaseBlock(&held_[0], &store_);
  Css_ReleaseBlock(&held_[1], &store_);
  EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, base);

  // Freeing the store drops what its blocks still hold.
  DeclStore other;
  ASSERT_EQ(Css_InitDeclStore(&other, nullptr, nullptr), 1);
  CellRef kept = 0;
  DeclWriter writer;
  ASSERT_EQ(Css_BeginDeclWrite(&writer, &other, &kept, 0, 0), 1);
  Css_SetString(&writer, CSS_PROP_CONTENT, 0, CSS_CODE_VALUE, url);
  ASSERT_EQ(Css_EndDeclWrite(&writer), 1);
  EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, base + 1);
  // Frees the store while kept still refers to a block in it. The text count must return to the
  // baseline, and kept must not be used after this.
  Css_FreeDeclStore(&other);
  EXPECT_EQ(static_cast<StrAtomBlock*>(*url)->ref_count, base);
  Str_AtomRelease(url);
}

TEST_F(DeclBlockTest, InheritAndMerge) {
  CellRef parent = Block([](DeclWriter* w) {
    Css_SetColor(w, CSS_PROP_COLOR, CSS_DECL_LOCKED, CSS_CODE_VALUE, 0xABCDEF);  // inherited
    Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 100);          // not inherited
    Css_SetNumber(w, CSS_PROP_FONT_SIZE, CSS_UNIT_PERCENT, CSS_CODE_VALUE, 150);
    Css_SetNumber(w, CSS_PROP_HEIGHT, CSS_UNIT_PX, CSS_CODE_VALUE, 7);
  });
  // The parent reaches the child through the writer: Css_InheritDeclarations copies from the block
  // given at the start. Width and height stay behind because they are not inherited properties.
  CellRef child = Block([](DeclWriter* w) { Css_InheritDeclarations(w); }, parent);
  DeclIterator iter;
  DeclarationRecord* r = Css_DeclIterBegin(&iter, &held_.back(), &store_);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Ids(child), (std::vector<int>{CSS_PROP_COLOR, CSS_PROP_FONT_SIZE}));
  EXPECT_EQ(r->flags, CSS_DECL_INHERITED);  // lock dropped, inherited set
  DeclarationRecord* size = Css_FindDeclaration(&iter, CSS_PROP_FONT_SIZE);
  // Copying the 150% would leave a percentage already applied in the parent to be applied again in
  // the child. The record says inherit instead, and its unit bits are cleared.
  EXPECT_EQ(size->keyword, CSS_KW_INHERIT);  // a percentage is the child's to compute
  EXPECT_EQ(size->flags & CSS_DECL_UNIT_MASK, 0);

  // The gap level marks declarations that yield to a record of level 0x80 but replace one of the
  // handler level. Their inherit values are resolved against the writer's parent during the merge.
  CellRef other = Block(
      [](DeclWriter* w) {
        Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_BLOCK);
        Css_SetKeyword(w, CSS_PROP_FLOAT, 0, CSS_KW_LEFT);
        Css_SetNumber(w, CSS_PROP_WIDTH, 0, CSS_KW_INHERIT, 0);       // takes the parent's
        Css_SetNumber(w, CSS_PROP_MARGIN_TOP, 0, CSS_KW_INHERIT, 0);  // parent lacks it
      },
      0, CSS_LEVEL_GAP);
  CellRef base = Block(
      [](DeclWriter* w) {
        Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, CSS_KW_INLINE);  // level 0xC0: a gap record wins
      },
      0, CSS_LEVEL_HANDLER);
  CellRef kept = Block(
      [](DeclWriter* w) {
        Css_SetKeyword(w, CSS_PROP_FLOAT, 0, CSS_KW_RIGHT);  // level 0x80: kept
      },
      0, 0x80);
  CellRef merged = 0;
  // The order matters: base and kept must be in the scratch before the gap block is merged over
  // them.
  ASSERT_EQ(Write(
                &merged,
                [&](DeclWriter* w) {
                  Css_MergeDeclarations(w, base);
                  Css_MergeDeclarations(w, kept);
                  Css_MergeDeclarations(w, other);
                },
                parent),
            1);
  Css_DeclIterBegin(&iter, &merged, &store_);
  // Margin-top is missing because its inherit had no parent value to take. Width is there with the
  // parent's 100.
  EXPECT_EQ(Ids(merged), (std::vector<int>{CSS_PROP_DISPLAY, CSS_PROP_FLOAT, CSS_PROP_WIDTH}));
  EXPECT_EQ(Css_GetDisplay(&iter), CSS_KW_BLOCK);
  // The merged display takes its value from the gap record but keeps the level of the record it
  // replaced.
  EXPECT_EQ(Css_FindDeclaration(&iter, CSS_PROP_DISPLAY)->flags & CSS_DECL_LEVEL_MASK,
            CSS_LEVEL_HANDLER);
  EXPECT_EQ(Css_GetFloat(&iter), CSS_KW_RIGHT);
  EXPECT_EQ(Css_GetWidth(&iter, nullptr), 100);
  Css_ReleaseBlock(&merged, &store_);
}

TEST_F(DeclBlockTest, CopyStoresBackThroughSharing) {
  Writes blue = [](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x0000FF); };
  CellRef blue_ref = Block(blue);
  CellRef red_ref =
      Block([](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF0000); });
  DeclIterator iter;
  DeclarationRecord* r = Css_DeclCopyBegin(&iter, &held_[1], &store_);
  ASSERT_NE(r, nullptr);
  // The edit goes into the copy's record. Writing into a stored cell would change the block for
  // its other holders and leave it filed under its old content.
  r->value = 0x0000FF;
  EXPECT_EQ(Css_DeclCopyEnd(&iter), 1);
  // Storing the copy runs through the same sharing as a writer: the edited bytes now equal the
  // blue block, so the slot moves there. red_ref still has the old cell's number and must not be
  // used any more.
  EXPECT_EQ(held_[1], blue_ref);
  EXPECT_EQ(Peek(blue_ref)->ref_count, 2);
  EXPECT_EQ(store_.pool.live_cells, 1);  // the red block went with its last holder
  (void)red_ref;
}

TEST_F(DeclBlockTest, ElementDeclarationRaw) {
  CellRef ref = Block([](DeclWriter* w) {
    Css_PutDeclaration(w, CSS_PROP_CLIP, CSS_KIND_RECT, 0, CSS_CODE_VALUE);
  });
  DeclRecordBuffer buffer;
  // Filling the buffer with a nonzero pattern makes sure that the zero found later in words[3] was
  // written by the call and was not there before.
  std::memset(&buffer, 0xEE, sizeof(buffer));
  // The wanted property is passed in through the buffer that also receives the answer, so it has
  // to be set before the call.
  buffer.record.property = CSS_PROP_CLIP;
  EXPECT_EQ(Css_GetElementDeclarationRaw(ref, &store_, &buffer), 1);
  EXPECT_EQ(buffer.record.kind, CSS_KIND_RECT);
  EXPECT_EQ(buffer.words[3], 0u);
  buffer.record.property = CSS_PROP_COLOR;
  // For an absent property the buffer keeps the id asked for but gets kind 0 and the absent code.
  // The values of the rectangle read before must not linger in those fields.
  EXPECT_EQ(Css_GetElementDeclarationRaw(ref, &store_, &buffer), 0);
  EXPECT_EQ(buffer.record.property, CSS_PROP_COLOR);
  EXPECT_EQ(buffer.record.kind, 0);
  EXPECT_EQ(buffer.record.keyword, CSS_CODE_ABSENT);
  EXPECT_EQ(Css_GetElementDeclarationRaw(0, &store_, &buffer), 0);
  DeclarationRecord empty;
  Css_InitEmptyDeclaration(&empty);
  EXPECT_EQ(empty.property, CSS_PROPERTY_NONE);
  EXPECT_EQ(empty.keyword, CSS_CODE_VALUE);
}

TEST_F(DeclBlockTest, InitialValues) {
  int16_t medium = 5;
  CssDefaults defaults = kCssBuiltinDefaults;
  // The two changed defaults show that the store's own defaults are used: color answers 0x112233,
  // and the font size passes its negative code -4 through unchanged.
  defaults.color = 0x112233;
  defaults.font_size = -4;
  DeclStore store;
  ASSERT_EQ(Css_InitDeclStore(&store, &medium, &defaults), 1);
  struct Case {
    int id;
    // Also the return value: 0 means that the property has no fixed initial value. The buffer is
    // then not checked.
    int fixed;
    uint8_t kind, keyword, flags;
    uint32_t value;
  } cases[] = {
      {CSS_PROP_DISPLAY, 1, CSS_KIND_KEYWORD, CSS_KW_INLINE, 0, 0},
      {CSS_PROP_FONT_SIZE, 1, CSS_KIND_INTEGER, CSS_CODE_VALUE, 0, static_cast<uint32_t>(-4)},
      {CSS_PROP_WAP_MARQUEE_LOOP, 1, CSS_KIND_INTEGER, CSS_CODE_VALUE, 0, 1},
      {CSS_PROP_OUTLINE_WIDTH, 1, CSS_KIND_INTEGER, CSS_CODE_VALUE, 0, 5},
      {CSS_PROP_COLOR, 1, CSS_KIND_COLOR, CSS_CODE_VALUE, 0, 0x112233},
      {CSS_PROP_BACKGROUND_COLOR, 1, CSS_KIND_COLOR, CSS_CODE_VALUE, 0, 0xFF000000u},
      {CSS_PROP_OUTLINE_COLOR, 1, CSS_KIND_COLOR, CSS_KW_INVERT, 0, 0xFF000000u},
      {CSS_PROP_TEXT_DECORATION, 1, CSS_KIND_BITS, CSS_CODE_VALUE, 0, 0},
      {CSS_PROP_BACKGROUND_POSITION, 1, CSS_KIND_PAIR, CSS_CODE_VALUE, 0, 4u | 4u << 16},
      {CSS_PROP_BORDER_TOP_COLOR, 0, 0, 0, 0, 0},
      {CSS_PROP_VERTICAL_ALIGN, 0, 0, 0, 0, 0},
      {CSS_PROP_EMPTY_CELLS, 0, 0, 0, 0, 0},
      {90, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    DeclRecordBuffer buffer;
    ASSERT_EQ(Css_GetInitialValue(&store, c.id, &buffer), c.fixed);
    if (!c.fixed) continue;
    EXPECT_EQ(buffer.record.property, c.id);
    EXPECT_EQ(buffer.record.kind, c.kind);
    EXPECT_EQ(buffer.record.keyword, c.keyword);
    EXPECT_EQ(buffer.record.flags, c.flags);
    EXPECT_EQ(buffer.record.value, c.value);
  }
  DeclRecordBuffer family;
  ASSERT_EQ(Css_GetInitialValue(&store, CSS_PROP_FONT_FAMILY, &family), 1);
  // The family record is given out although its text handle is null, so a caller has to be ready
  // for a missing atom.
  EXPECT_EQ(Css_RecordAtom(&family.record), nullptr);
  Css_FreeDeclStore(&store);
}

// Equality looks at what a declaration means, not at its raw bytes. A zero number is equal in
// every unit tried here, but 5 px and 5 percent differ, and unit bits on a colour count. Lock and
// level are ignored, except that a gap record equals only another gap record.
TEST_F(DeclBlockTest, RecordEquality) {
  auto record = [](uint8_t kind, uint8_t flags, uint8_t keyword, uint32_t value) {
    DeclRecordBuffer b = {};
    b.record = {CSS_PROP_WIDTH, kind, flags, keyword, value};
    return b;
  };
  struct Case {
    DeclRecordBuffer a, b;
    int equal;
  } cases[] = {
      {record(2, 0, 176, 5), record(2, 0, 176, 5), 1},
      {record(2, 0, 176, 5), record(2, 0, 176, 6), 0},
      {record(2, 0, 176, 0), record(2, 4, 176, 0), 1},  // 0 px is 0 %
      {record(3, 1, 176, 0), record(3, 2, 176, 0), 1},
      {record(2, 0, 176, 5), record(2, 4, 176, 5), 0},
      {record(6, 0, 176, 0), record(6, 4, 176, 0), 0},  // units count outside numbers
      {record(2, 0, 176, 5), record(3, 0, 176, 5), 0},
      {record(1, 0, 12, 0), record(1, 0, 82, 0), 0},
      {record(1, 0x20 | 8 | 16, 12, 0), record(1, 0xC0, 12, 0), 1},  // lock and level aside
      {record(1, 0xE0, 12, 0), record(1, 0xC0, 12, 0), 0},           // but gap records
      {record(1, 0xE0, 12, 0), record(1, 0xE8, 12, 0), 1},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(Css_RecordsEqual(&cases[i].a.record, &cases[i].b.record), cases[i].equal) << i;
    // Equality has to be symmetric, so each pair is also compared the other way round.
    EXPECT_EQ(Css_RecordsEqual(&cases[i].b.record, &cases[i].a.record), cases[i].equal) << i;
  }
}

// Change levels of a block comparison: old and new blocks from their writes.
TEST_F(DeclBlockTest, CompareBlocks) {
  auto px = [](int id, int value) {
    // Captures by value, because the returned function runs long after the id and value parameters
    // are gone.
    return [=](DeclWriter* w) { Css_SetNumber(w, id, CSS_UNIT_PX, CSS_CODE_VALUE, value); };
  };
  auto kw = [](int id, int keyword) {
    return [=](DeclWriter* w) { Css_SetKeyword(w, id, 0, keyword); };
  };
  auto both = [](Writes a, Writes b) {
    return [=](DeclWriter* w) {
      a(w);
      b(w);
    };
  };
  Writes nothing = [](DeclWriter*) {};
  Writes fixed = px(CSS_PROP_WIDTH, 100);
  Writes fixed_h = px(CSS_PROP_HEIGHT, 50);
  struct Case {
    const char* what;
    Writes old_writes, new_writes;
    // 0 is no change, 1 a repaint, 2 a move, 3 a new layout and 4 a rebuild. A lone left or top
    // stays at 2 if the width or height is set, as the box then only moves; with an auto size, or
    // with the opposite side changed too, it is 3.
    int level;
    uint32_t flags;
  } cases[] = {
      {"same", fixed, fixed, 0, 0},
      {"left alone, fixed width", both(fixed, px(CSS_PROP_LEFT, 1)),
       both(fixed, px(CSS_PROP_LEFT, 9)), 2, 0},
      {"left alone, auto width", px(CSS_PROP_LEFT, 1), px(CSS_PROP_LEFT, 9), 3, 0},
      {"left and right", both(fixed, px(CSS_PROP_LEFT, 1)),
       both(fixed, both(px(CSS_PROP_LEFT, 2), px(CSS_PROP_RIGHT, 3))), 3, 0},
      {"left and top", both(fixed, both(fixed_h, px(CSS_PROP_LEFT, 1))),
       both(fixed, both(fixed_h, both(px(CSS_PROP_LEFT, 2), px(CSS_PROP_TOP, 3)))), 2, 0},
      {"display", nothing, kw(CSS_PROP_DISPLAY, CSS_KW_BLOCK), 4, 0},
      {"color", nothing,
       [](DeclWriter* w) { Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0xFF); }, 1, 0},
      {"top, auto height", nothing, px(CSS_PROP_TOP, 4), 3, 0},
      {"top, fixed height", fixed_h, both(fixed_h, px(CSS_PROP_TOP, 4)), 2, 0},
      {"top and bottom", fixed_h, both(fixed_h, both(px(CSS_PROP_TOP, 4), px(CSS_PROP_BOTTOM, 4))),
       3, 0},
      {"margin", nothing, px(CSS_PROP_MARGIN_TOP, 3), 3, 0},
      {"restates the initial value", nothing, px(CSS_PROP_MARGIN_TOP, 0), 0, 0},
      {"z-index", px(CSS_PROP_Z_INDEX, 1), px(CSS_PROP_Z_INDEX, 2), 1, 1},
      {"border style shows", nothing, kw(CSS_PROP_BORDER_TOP_STYLE, CSS_KW_SOLID), 3, 0},
      {"border style, both visible", kw(CSS_PROP_BORDER_TOP_STYLE, CSS_KW_DASHED),
       kw(CSS_PROP_BORDER_TOP_STYLE, CSS_KW_SOLID), 1, 0},
      {"none to hidden", kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_NONE),
       kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_HIDDEN), 1, 0},
      {"hidden border width",
       both(kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_HIDDEN), px(CSS_PROP_BORDER_LEFT_WIDTH, 2)),
       both(kw(CSS_PROP_BORDER_LEFT_STYLE, CSS_KW_HIDDEN), px(CSS_PROP_BORDER_LEFT_WIDTH, 6)), 3,
       0},  // a width change is a layout change whatever the style
      {"focus bits", nothing,
       [](DeclWriter* w) { Css_SetFlagBits(w, CSS_PROP_FOCUS_BITS, 0, 0x40, 1); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CellRef a = 0, b = 0;
    ASSERT_EQ(Write(&a, c.old_writes), 1);
    ASSERT_EQ(Write(&b, c.new_writes), 1);
    // A start value of 99 shows that the call writes the flags even when the blocks are equal.
    uint32_t flags = 99;
    EXPECT_EQ(Css_CompareBlocks(a, b, &store_, &flags), c.level);
    EXPECT_EQ(flags, c.flags);
    // The reverse comparison must agree on whether something changed. It is not held to the same
    // level.
    EXPECT_EQ(Css_CompareBlocks(b, a, &store_, &flags) >= 1, c.level >= 1);
    Css_ReleaseBlock(&a, &store_);
    Css_ReleaseBlock(&b, &store_);
  }
}

TEST_F(DeclBlockTest, BlocksEqualSkipsFocusAndUsesInitialValues) {
  CellRef a = Block([](DeclWriter* w) {
    Css_SetNumber(w, CSS_PROP_MARGIN_TOP, 0, CSS_CODE_VALUE, 0);  // the initial value
    Css_SetFlagBits(w, CSS_PROP_FOCUS_BITS, 0, 0x10, 1);
  });
  // A block that only restates initial values equals no block at all, and focus bits do not count.
  // Css_CompareBlocks differs here: it reports a focus change as level 1.
  EXPECT_TRUE(Css_BlocksEqual(a, 0, &store_));
  EXPECT_TRUE(Css_BlocksEqual(0, a, &store_));
  CellRef b = Block([](DeclWriter* w) {
    // Without a fixed initial value there is nothing to compare the absent side with, so the
    // record makes the blocks unequal even though its value is 0.
    Css_SetColor(w, CSS_PROP_BORDER_TOP_COLOR, 0, CSS_CODE_VALUE, 0);  // no fixed initial value
  });
  EXPECT_FALSE(Css_BlocksEqual(b, 0, &store_));
}

TEST_F(DeclBlockTest, PutWithLevel) {
  CellRef parent = Block([](DeclWriter* w) {
    Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x808080);
    Css_SetNumber(w, CSS_PROP_WIDTH, 0, CSS_CODE_VALUE, 100);
  });
  // The record is filled by position: property, kind, flags, keyword, value. Keyword 176 in the
  // rows is the code for "see the value field".
  auto rec = [](int id, uint8_t kind, uint8_t flags, uint8_t keyword, uint32_t value) {
    DeclarationRecord r = {static_cast<uint8_t>(id), kind, flags, keyword, value};
    return r;
  };
  CellRef ref = 0;
  DeclWriter w;
  // One writer serves all the rows, so the rows depend on each other and must keep their order.
  // The width put next makes the later left and right count as moves.
  ASSERT_EQ(Css_BeginDeclWrite(&w, &store_, &ref, parent, 0), 1);
  Css_SetNumber(&w, CSS_PROP_WIDTH, 0, CSS_CODE_VALUE, 100);
  Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, CSS_DECL_LOCKED, CSS_CODE_VALUE, 1);
  struct Case {
    const char* what;
    DeclarationRecord record;
    int level;
    uint32_t flags;
  } cases[] = {
      {"restates the parent", rec(CSS_PROP_COLOR, 6, 0, 176, 0x808080), 0, 0},
      {"now equal to the scratch", rec(CSS_PROP_COLOR, 6, 0, 176, 0x808080), 0, 0},
      {"repaint", rec(CSS_PROP_COLOR, 6, 0, 176, 0x000001), 1, 0},
      {"locked", rec(CSS_PROP_BACKGROUND_COLOR, 6, 0, 176, 2), 0, 0},
      {"rebuild", rec(CSS_PROP_DISPLAY, 1, 0, CSS_KW_BLOCK, 0), 4, 0},
      {"reformat", rec(CSS_PROP_PADDING_TOP, 2, 0, 176, 3), 3, 0},
      {"initial value restated", rec(CSS_PROP_MARGIN_TOP, 2, 0, 176, 0), 0, 0},
      {"moves on a fixed width", rec(CSS_PROP_LEFT, 2, 0, 176, 5), 2, 0},
      {"right alone, fixed width", rec(CSS_PROP_RIGHT, 2, 0, 176, 5), 2, 0},
      {"top then, fixed width, auto height", rec(CSS_PROP_TOP, 2, 0, 176, 5), 3, 0},
      {"z-index", rec(CSS_PROP_Z_INDEX, 2, 0, 176, 3), 1, 1},
  };
  // A put is compared with the scratch record, then with the parent's and then with the initial
  // value. Colour 0x808080 first matches the parent and the second time the scratch, both level 0.
  // Right is judged by itself, so it stays at 2 although left was put just before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t flags = 99;
    EXPECT_EQ(Css_PutDeclarationWithLevel(&w, &c.record, &flags), c.level);
    EXPECT_EQ(flags, c.flags);
  }
  // Nothing so far touched the font; only the font-size put below sets this mark.
  EXPECT_EQ(w.font_changed, 0);
  DeclarationRecord size = rec(CSS_PROP_FONT_SIZE, 2, 0, 176, 20);
  uint32_t flags;
  EXPECT_EQ(Css_PutDeclarationWithLevel(&w, &size, &flags), 3);
  EXPECT_EQ(w.font_changed, 1);
  ASSERT_EQ(Css_EndDeclWrite(&w), 1);
  // Level 0 does not mean that nothing was stored: the colour and margin-top records were added
  // although they only restated known values. The locked background colour kept its record and its
  // place.
  EXPECT_EQ(Ids(ref), (std::vector<int>{CSS_PROP_WIDTH, CSS_PROP_BACKGROUND_COLOR, CSS_PROP_COLOR,
                                        CSS_PROP_DISPLAY, CSS_PROP_PADDING_TOP, CSS_PROP_MARGIN_TOP,
                                        CSS_PROP_LEFT, CSS_PROP_RIGHT, CSS_PROP_TOP,
                                        CSS_PROP_Z_INDEX, CSS_PROP_FONT_SIZE}));
  Css_ReleaseBlock(&ref, &store_);
}

TEST_F(DeclBlockTest, FlagBitsAndCopies) {
  CellRef source = Block([](DeclWriter* w) {
    Css_SetPair(w, CSS_PROP_BORDER_SPACING, CSS_DECL_LOCKED | 0x60, CSS_CODE_VALUE, 3, 4,
                CSS_UNIT_PX, CSS_UNIT_EM);
  });
  CellRef ref = Block([&](DeclWriter* w) {
    Css_SetFlagBits(w, CSS_PROP_TEXT_DECORATION, 0, 1 | 4, 1);
    // The last argument 0 clears bits: 1 | 4 is 5, and taking out 4 leaves 1, the value checked
    // below.
    Css_SetFlagBits(w, CSS_PROP_TEXT_DECORATION, 0, 4, 0);
    Css_SetFlagBits(w, CSS_PROP_FOCUS_BITS, 0, 0x40, 0);  // a new record starts empty
    DeclIterator iter;
    // Reading held_[0] inside the callback works because Block has already grown the vector before
    // it runs the writes.
    Css_CopyDeclaration(w, Css_DeclIterBegin(&iter, &held_[0], &store_), 0x80 | 3);
  });
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, &store_);
  EXPECT_EQ(Css_GetTextDecoration(&iter), 1u);
  DeclarationRecord* pair = Css_FindDeclaration(&iter, CSS_PROP_BORDER_SPACING);
  // The copy takes its level, 0x80, from the flags argument and its lock from the source. The 3 in
  // the argument and the 0x60 given to the source are both gone.
  EXPECT_EQ(pair->flags, 0x80 | CSS_DECL_LOCKED);
  EXPECT_EQ(Css_PairValue(pair, 1), 4);
  EXPECT_EQ(Css_PairUnit(pair, 1), CSS_UNIT_EM);
  (void)source;
}

TEST_F(DeclBlockTest, LockedIteration) {
  CellRef ref = Block([](DeclWriter* w) { Css_SetKeyword(w, CSS_PROP_CLEAR, 0, CSS_KW_BOTH); });
  DeclIterator iter;
  DeclarationRecord* first = Css_DeclIterBeginLocked(&iter, &ref, &store_);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->keyword, CSS_KW_BOTH);
  EXPECT_EQ(Css_DeclNext(first), nullptr);
  // Every begin in this test has its matching end, also for an empty reference, where the begin
  // answered null.
  Css_DeclIterEnd(&iter);
  CellRef none = 0;
  EXPECT_EQ(Css_DeclIterBeginLocked(&iter, &none, &store_), nullptr);
  Css_DeclIterEnd(&iter);
  EXPECT_EQ(Css_DeclCopyBegin(&iter, &none, &store_), nullptr);
  // Ending a copy of nothing reports 0, as there was no block to store back.
  EXPECT_EQ(Css_DeclCopyEnd(&iter), 0);
}

// Random writes against a model: the stored block holds each property once,
// in first-put order, with its last value, and two blocks are one cell
// exactly when their records are the same.
TEST_F(DeclBlockTest, RandomWritesMatchAModel) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(19);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  static const int kIds[] = {
      CSS_PROP_COLOR,       CSS_PROP_WIDTH,   CSS_PROP_CLIP,    CSS_PROP_BACKGROUND_POSITION,
      CSS_PROP_FONT_FAMILY, CSS_PROP_DISPLAY, CSS_PROP_Z_INDEX, CSS_PROP_FOCUS_BITS};
  StrAtom texts[2] = {Str_AtomFromCStr("a"), Str_AtomFromCStr("b")};
  // Holds what the block should contain: ids in the order of their first put, and for each id the
  // bytes of its last record.
  struct Model {
    std::vector<int> order;
    std::map<int, std::vector<uint8_t>> bytes;
  };
  std::vector<std::pair<CellRef, std::vector<uint8_t>>> stored;
  for (int round = 0; round < 300; ++round) {
    Model model;
    CellRef ref = 0;
    DeclWriter w;
    ASSERT_EQ(Css_BeginDeclWrite(&w, &store_, &ref, 0, 0), 1);
    // One to ten puts, never none, so ref names a real cell when the block is read below.
    int puts = 1 + static_cast<int>(below(10));
    for (int i = 0; i < puts; ++i) {
      int id = kIds[below(8)];
      // Any kind for any property: sizes change under rewrites.
      static const uint8_t kKinds[] = {1, 2, 7, 9, 11};
      uint8_t kind = kKinds[below(5)];
      uint32_t value = below(3);
      DeclarationRecord* r = Css_PutDeclaration(&w, id, kind, 0, CSS_CODE_VALUE);
      ASSERT_NE(r, nullptr);
      // A text record must hold a real handle, because the store counts references through it. The
      // values 0, 1 and 2 pick texts 0, 1 and 0.
      if (kind == CSS_KIND_TEXT) {
        std::memcpy(reinterpret_cast<uint8_t*>(r) + 8, &texts[value & 1], sizeof(StrAtom));
      } else {
        r->value = value;
      }
      // The bytes are copied right after the put, as a later put may move the record and leave r
      // pointing at something else.
      std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(r),
                                 reinterpret_cast<uint8_t*>(r) + Css_RecordSize(kind));
      if (!model.bytes.count(id)) model.order.push_back(id);
      model.bytes[id] = bytes;
    }
    ASSERT_EQ(Css_EndDeclWrite(&w), 1);
    std::vector<uint8_t> expected;
    for (int id : model.order) {
      expected.insert(expected.end(), model.bytes[id].begin(), model.bytes[id].end());
    }
    DeclBlock* block = Peek(ref);
    // The 8 is the end record, which the model does not hold.
    ASSERT_EQ(block->used, static_cast<int32_t>(expected.size()) + 8);
    EXPECT_EQ(std::memcmp(block + 1, expected.data(), expected.size()), 0);
    for (auto& [other, other_bytes] : stored) {
      // Checks both directions: the same bytes must share a cell, and different bytes must not.
      // The stored references keep all earlier cells alive, so a cell number cannot be reused for
      // other content and match by accident.
      EXPECT_EQ(other == ref, other_bytes == expected);
    }
    stored.push_back({ref, expected});
  }
  // The blocks hold references to the two texts, so they go first and the test's own text
  // references last.
  for (auto& entry : stored) Css_ReleaseBlock(&entry.first, &store_);
  Str_AtomRelease(texts[0]);
  Str_AtomRelease(texts[1]);
}

// A writer begun over a stored block knows the block's properties: a put of
// one of them rewrites its record, also among ids that share presence bits.
TEST_F(DeclBlockTest, RewritesOverAStoredBlockFindTheRecord) {
  struct Case {
    int first;   // put into the stored block
    int second;  // the same presence bit (id + 32), put into it as well
  } cases[] = {
      {CSS_PROP_BACKGROUND_ATTACHMENT, CSS_PROP_FONT_FAMILY},
      {CSS_PROP_FONT_FAMILY, CSS_PROP_POSITION},
      {CSS_PROP_BACKGROUND_ATTACHMENT, CSS_PROP_POSITION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Makes sure that the pair really uses the same bit position within a mask word, since the
    // case would prove nothing otherwise.
    ASSERT_EQ(c.first % 32, c.second % 32);
    CellRef ref = Block([&](DeclWriter* w) {
      Css_SetNumber(w, c.first, CSS_UNIT_PX, CSS_CODE_VALUE, 1);
      Css_SetNumber(w, c.second, CSS_UNIT_PX, CSS_CODE_VALUE, 2);
    });
    // The second write goes over the same slot in reverse order, so neither record is found just
    // by being next in line. Width is new and has to land at the end.
    ASSERT_EQ(Write(&held_.back(),
                    [&](DeclWriter* w) {
                      Css_SetNumber(w, c.second, CSS_UNIT_PX, CSS_CODE_VALUE, 20);
                      Css_SetNumber(w, c.first, CSS_UNIT_PX, CSS_CODE_VALUE, 10);
                      Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PX, CSS_CODE_VALUE, 30);
                    }),
              1);
    // The slot may name another cell after the write, so the local copy is read again.
    ref = held_.back();
    EXPECT_EQ(Ids(ref), (std::vector<int>{c.first, c.second, CSS_PROP_WIDTH}));
    DeclIterator iter;
    Css_DeclIterBegin(&iter, &ref, &store_);
    // Both values are checked because a rewrite that hit the wrong one of the two records would
    // leave the ids in order and only mix up the numbers.
    EXPECT_EQ(Css_FindDeclaration(&iter, c.first)->value, 10u);
    EXPECT_EQ(Css_FindDeclaration(&iter, c.second)->value, 20u);
    Css_DeclIterEnd(&iter);
  }
}

}  // namespace
