/*
 * Checks the string layer: atoms, which are shared and reference-counted so that equal text yields
 * the same handle; buffers, which are resizable NUL-terminated text behind a handle; and the
 * builder, which appends to a buffer between a Begin and an End call. Atoms and buffers live in
 * movable memory, so the fixture makes blocks move at allocations and many cases pass an operation
 * bytes from its own target. The caller releases the references it takes and frees its buffers.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/mem.h"

namespace {

// Goes through the handle at the moment of the call and copies the text, so no address outlives
// the next allocation. The copy stops at the first zero byte.
std::string Text(StrBuf buf) {
  return static_cast<const char*>(*buf);
}

// Uses the stored length, because an atom may contain zero bytes.
std::string AtomString(StrAtom atom) {
  return std::string(Str_AtomText(atom), Str_AtomLength(atom));
}

// Every test runs with the heap moving each unlocked movable block at every
// allocation, so that an address kept across an allocation shows at once.
class Strings : public testing::Test {
 protected:
  void SetUp() override { Mem_SetMoveOnAllocate(1); }
  // The setting belongs to the heap and not to the fixture, so it is switched off again for
  // whatever runs next.
  void TearDown() override { Mem_SetMoveOnAllocate(0); }
};

// Two different lengths of text that fall into the same atom bucket.
std::pair<std::string, std::string> SameBucketPair() {
  std::map<uint32_t, std::string> seen;
  for (int i = 0;; ++i) {
    std::string s = std::string("k").append(std::to_string(i));
    if (i % 2) s += "-longer";
    // The low eight bits select one of the 256 buckets the table starts with.
    uint32_t bucket = Str_HashSpan(s.data(), static_cast<int32_t>(s.size())) & 255;
    auto it = seen.find(bucket);
    // A collision counts only if the lengths differ, since the caller needs one text that is
    // clearly the shorter.
    if (it != seen.end() && it->second.size() != s.size()) return {it->second, s};
    seen[bucket] = s;
  }
}

TEST_F(Strings, InternAndRelease) {
  StrAtom a = Str_AtomFromCStr("href");
  StrAtom b = Str_AtomFromBytes("href", 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Both calls returned one handle, and the block behind it counts two references.
  EXPECT_EQ(static_cast<StrAtomBlock*>(*a)->ref_count, 2);
  EXPECT_EQ(Str_AtomLength(a), 4);
  EXPECT_EQ(Str_AtomHash(a), Str_HashSpan("href", 4));
  EXPECT_NE(Str_AtomFromCStr("HREF"), a);
  Str_AtomRelease(Str_AtomFromCStr("HREF"));
  Str_AtomRelease(Str_AtomFromCStr("HREF"));
  EXPECT_EQ(Str_AtomRelease(a), 1);
  EXPECT_EQ(Str_AtomRelease(b), 0);
  StrAtom c = Str_AtomFromCStr("href");
  EXPECT_EQ(static_cast<StrAtomBlock*>(*c)->ref_count, 1) << "a fresh atom after the last release";
  EXPECT_EQ(Str_AtomAddRef(c), c);
  // Strm_AddRef-style counting made it 2 on the line above, and one adjustment by -2 brings it to
  // 0, the same as two releases.
  EXPECT_EQ(Str_AtomAdjustRef(c, -2), 0);
}

TEST_F(Strings, AtomComparisons) {
  StrAtom a = Str_AtomFromCStr("Content-Type");
  EXPECT_TRUE(Str_AtomEqualsSpan(a, "Content-Type", 12));
  EXPECT_FALSE(Str_AtomEqualsSpan(a, "content-type", 12));
  EXPECT_TRUE(Str_AtomEqualsSpanNoCase(a, "content-TYPE", 12));
  // Ignoring case does not relax the length: 11 bytes cannot match an atom of 12.
  EXPECT_FALSE(Str_AtomEqualsSpanNoCase(a, "content-typ", 11));
  StrBuf buf = Str_BufFromCStr("Content-Type");
  EXPECT_TRUE(Str_AtomEqualsBuf(a, buf));
  StrAtom from_buf = Str_AtomFromBuf(buf);
  EXPECT_EQ(from_buf, a);
  EXPECT_FALSE(Str_AtomIsBlank(a));
  StrAtom blank = Str_AtomFromCStr(" \t\r\n");
  EXPECT_TRUE(Str_AtomIsBlank(blank));
  StrAtom empty = Str_AtomFromCStr("");
  EXPECT_TRUE(Str_AtomIsBlank(empty));
  EXPECT_EQ(Str_AtomLength(empty), 0);
  Str_AtomRelease(empty);
  Str_AtomRelease(blank);
  Str_AtomRelease(from_buf);
  Str_AtomRelease(a);
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, NullBytesGiveZeros) {
  StrAtom a = Str_AtomFromBytes(nullptr, 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(AtomString(a), std::string(4, '\0'));
  // The hash was taken over the zeros actually stored, so real zero bytes lead to the same atom.
  // This is its second reference, and the adjustment by -2 below gives back both.
  EXPECT_EQ(Str_AtomFromBytes("\0\0\0\0", 4), a) << "the same text, found by its bytes";
  EXPECT_EQ(Str_AtomHash(a), Str_HashSpan("\0\0\0\0", 4));
  Str_AtomAdjustRef(a, -2);

  StrBuf buf = Str_BufFromBytes(nullptr, 3);
  // The text reads as empty because its first byte is zero, but the block still has room for the
  // three bytes and a terminator.
  EXPECT_EQ(Str_BufLength(buf), 0);
  EXPECT_EQ(Mem_BufferSize(buf) >= 4, true);
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, BucketChainsRunShortestFirst) {
  auto [first, second] = SameBucketPair();
  const std::string& longer = first.size() > second.size() ? first : second;
  const std::string& shorter = first.size() > second.size() ? second : first;
  // The longer atom goes in first, so merely appending new atoms to the chain would leave the
  // order wrong.
  StrAtom l = Str_AtomFromCStr(longer.c_str());
  StrAtom s = Str_AtomFromCStr(shorter.c_str());
  // The shorter one, made later, goes in front of the longer one.
  StrAtom after = static_cast<StrAtomBlock*>(*s)->next;
  while (after && after != l) after = static_cast<StrAtomBlock*>(*after)->next;
  EXPECT_EQ(after, l);
  EXPECT_EQ(Str_AtomFromCStr(longer.c_str()), l);
  Str_AtomAdjustRef(l, -2);
  Str_AtomRelease(s);
}

// Past the first 256 buckets the table grows: every atom made before a growth
// is still found, ordered chains included, and each is freed on its last
// release.
TEST_F(Strings, ManyAtomsSurviveTheTableGrowing) {
  // The "-x" on every third number mixes the lengths, so the chains have an order that a growth
  // must preserve.
  std::vector<StrAtom> atoms;
  for (int i = 0; i < 5000; ++i) {
    std::string s = std::to_string(i);
    if (i % 3 == 0) s += "-x";
    atoms.push_back(Str_AtomFromCStr(s.c_str()));
    ASSERT_NE(atoms.back(), nullptr);
  }
  for (int i = 0; i < 5000; ++i) {
    std::string s = std::to_string(i);
    if (i % 3 == 0) s += "-x";
    StrAtom again = Str_AtomFromCStr(s.c_str());
    EXPECT_EQ(again, atoms[i]) << s;
    EXPECT_EQ(AtomString(again), s);
    Str_AtomRelease(again);
  }
  // Even entries go by their last release. Odd ones are unlinked by hand first, which answers 1
  // only for an atom found in its bucket, and their memory is then freed directly.
  for (int i = 0; i < 5000; i += 2) EXPECT_EQ(Str_AtomRelease(atoms[i]), 0);
  for (int i = 1; i < 5000; i += 2) {
    EXPECT_EQ(Str_AtomUnlink(atoms[i]), 1) << "still in its bucket";
    Mem_FreeHandle(atoms[i]);
  }
  // "0-x" was entry 0, so the release loop freed it; a count of 1 shows that a new atom was made.
  StrAtom fresh = Str_AtomFromCStr("0-x");
  EXPECT_EQ(static_cast<StrAtomBlock*>(*fresh)->ref_count, 1) << "the old one was freed";
  Str_AtomRelease(fresh);
}

TEST_F(Strings, AnAtomOutsideItsBucketIsNotFreed) {
  StrAtom a = Str_AtomFromCStr("orphan");
  EXPECT_EQ(Str_AtomUnlink(a), 1);
  EXPECT_EQ(Str_AtomUnlink(a), 0);
  // The count reaches 0, but an atom that is not in its bucket is not freed, so the test has to
  // free the handle itself at the end.
  EXPECT_EQ(Str_AtomRelease(a), 0);
  EXPECT_EQ(AtomString(a), "orphan") << "still readable: not freed";
  // The lookup goes through the bucket, where the orphan no longer is, so equal text gives a
  // second, different atom.
  StrAtom b = Str_AtomFromCStr("orphan");
  EXPECT_NE(b, a);
  Str_AtomRelease(b);
  Mem_FreeHandle(a);
}

// Random interning and releasing, large atoms included, against a model.
TEST_F(Strings, AtomsAgainstAModel) {
  // A fixed seed makes a failing run repeatable.
  std::mt19937 rng(3);
  std::map<std::string, std::pair<StrAtom, int>> model;
  for (int step = 0; step < 3000; ++step) {
    int k = rng() % 40;
    std::string text = std::string("atom").append(std::to_string(k));
    if (k % 7 == 0) text += std::string(2100 + k, 'x');  // a movable block
    auto it = model.find(text);
    // Unknown text has to be interned; known text is interned again about two times in three and
    // otherwise released, so counts tend to rise but some atoms still go and come back.
    if (it == model.end() || rng() % 3) {
      StrAtom a = Str_AtomFromBytes(text.data(), static_cast<int32_t>(text.size()));
      ASSERT_NE(a, nullptr);
      if (it != model.end()) {
        ASSERT_EQ(a, it->second.first);
        ++it->second.second;
      } else {
        model[text] = {a, 1};
      }
    } else {
      int left = Str_AtomRelease(it->second.first);
      ASSERT_EQ(left, it->second.second - 1);
      if (left == 0)
        model.erase(it);
      else
        --it->second.second;
    }
    // Reading back the live atoms after each step shows damage from a moved block at the step that
    // caused it.
    for (auto& [t, entry] : model) ASSERT_EQ(AtomString(entry.first), t);
  }
  for (auto& [t, entry] : model) ASSERT_EQ(Str_AtomAdjustRef(entry.first, -entry.second), 0);
}

TEST_F(Strings, Buffers) {
  StrBuf a = Str_BufFromCStr("Hello");
  StrBuf b = Str_BufDuplicate(a);
  EXPECT_NE(a, b);
  EXPECT_EQ(Text(b), "Hello");
  EXPECT_TRUE(Str_BufEqualsBuf(a, b));
  EXPECT_TRUE(Str_BufEqualsCStr(a, "Hello"));
  EXPECT_FALSE(Str_BufEqualsCStr(a, "Hell"));
  EXPECT_TRUE(Str_BufEqualsSpan(a, "Hello!", 5));
  EXPECT_TRUE(Str_BufEqualsCStrNoCase(a, "hELLO"));
  EXPECT_TRUE(Str_BufEqualsSpanNoCase(a, "HELLO", 5));
  EXPECT_EQ(Str_BufHash(a), Str_HashCStr("Hello"));
  EXPECT_FALSE(Str_BufIsBlank(a));
  // Assigning keeps the handle and returns it, so other holders of the handle see the new text.
  EXPECT_EQ(Str_BufAssignCStr(b, "HELLO"), b);
  EXPECT_TRUE(Str_BufEqualsBufNoCase(a, b));
  EXPECT_FALSE(Str_BufEqualsBuf(a, b));
  EXPECT_EQ(Str_BufAssignBytes(b, " \t ", 3), b);
  EXPECT_TRUE(Str_BufIsBlank(b));
  EXPECT_EQ(Str_BufAssignBuf(b, a), b);
  EXPECT_EQ(Text(b), "Hello");
  EXPECT_EQ(Str_BufAssignBytes(b, nullptr, 2), b);
  EXPECT_EQ(Str_BufLength(b), 0);
  // Two bytes and a terminator need 3, yet the size reads 8, just as it does for the 6 bytes of
  // "axybc" in the Appends test.
  EXPECT_EQ(Mem_BufferSize(b), 8);
  Mem_FreeBuffer(a);
  Mem_FreeBuffer(b);
}

TEST_F(Strings, AssignFromItself) {
  std::string big(5000, 'a');
  big += "tail";
  StrBuf buf = Str_BufFromCStr(big.c_str());
  // A piece from inside the buffer, taken while the block may move or shrink.
  const char* inside = static_cast<const char*>(*buf) + 4000;
  EXPECT_EQ(Str_BufAssignBytes(buf, inside, 1004), buf);
  EXPECT_EQ(Text(buf), std::string(1000, 'a') + "tail");
  EXPECT_EQ(Str_BufAssignBytes(buf, static_cast<const char*>(*buf), 3), buf);
  EXPECT_EQ(Text(buf), "aaa");
  EXPECT_EQ(Str_BufAssignBuf(buf, buf), buf);
  EXPECT_EQ(Text(buf), "aaa");
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, Appends) {
  StrBuf buf = Str_BufFromCStr("a");
  StrBuf other = Str_BufFromCStr("b");
  StrAtom atom = Str_AtomFromCStr("c");
  EXPECT_EQ(Str_BufAppendCStr(buf, "x"), 1);
  EXPECT_EQ(Str_BufAppendBytes(buf, "yz", 1), 1);
  EXPECT_EQ(Str_BufAppendBuf(buf, other), 1);
  EXPECT_EQ(Str_BufAppendAtom(buf, atom), 1);
  EXPECT_EQ(Text(buf), "axybc");
  EXPECT_EQ(Mem_BufferSize(buf), 8) << "End trims the buffer to fit";
  // Source and target are the same block, which has to grow; the text to copy is the five bytes
  // present before the call.
  EXPECT_EQ(Str_BufAppendBuf(buf, buf), 1);
  EXPECT_EQ(Text(buf), "axybcaxybc");
  Str_AtomRelease(atom);
  Mem_FreeBuffer(other);
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, InsertBytes) {
  struct Case {
    const char* text;
    int32_t position;
    const char* bytes;
    int result;
    const char* after;
  } cases[] = {
      {"abc", 0, "XY", 1, "XYabc"}, {"abc", 1, "XY", 1, "aXYbc"}, {"abc", 3, "XY", 1, "abcXY"},
      {"abc", -1, "XY", 0, "abc"},  {"abc", 4, "XY", 0, "abc"},   {"", 0, "XY", 1, "XY"},
      {"abc", 1, "", 1, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " @" + std::to_string(c.position));
    StrBuf buf = Str_BufFromCStr(c.text);
    EXPECT_EQ(Str_BufInsertBytes(buf, c.position, c.bytes, Str_Length(c.bytes)), c.result);
    EXPECT_EQ(Text(buf), c.after);
    Mem_FreeBuffer(buf);
  }
  std::string big(3000, 'q');
  StrBuf buf = Str_BufFromCStr(std::string("ab").append(big).c_str());
  // The source "abq" spans the insertion point at 1. Making the gap shifts part of it, so copying
  // naively afterwards would pick up the wrong bytes.
  EXPECT_EQ(Str_BufInsertBytes(buf, 1, static_cast<const char*>(*buf), 3), 1);
  EXPECT_EQ(Text(buf), std::string("aabqb").append(big)) << "bytes from the buffer itself";
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, DeleteRangeAndRemoveByte) {
  struct Case {
    const char* text;
    int32_t position, count, result;
    const char* after;
  } cases[] = {
      {"abcdef", 1, 2, 2, "adef"},       {"abcdef", 3, 3, 3, "abc"},
      {"abcdef", 3, 99, 3, "abc"},       {"abcdef", 6, 1, 0, "abcdef"},
      {"abcdef", 0, 6, 6, ""},           {"abcdef", -1, 2, 0, "abcdef"},
      {"abcdef", 2, 0, 0, "abcdef"},     {"abcdef", 2, -3, 0, "abcdef"},
      {"abcdef", 2, INT32_MAX, 4, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + "," + std::to_string(c.count));
    StrBuf buf = Str_BufFromCStr(c.text);
    EXPECT_EQ(Str_BufDeleteRange(buf, c.position, c.count), c.result);
    EXPECT_EQ(Text(buf), c.after);
    Mem_FreeBuffer(buf);
  }
  StrBuf buf = Str_BufFromCStr("a-b--c-");
  EXPECT_EQ(Str_BufRemoveByte(buf, '-'), 4);
  EXPECT_EQ(Text(buf), "abc");
  EXPECT_EQ(Str_BufRemoveByte(buf, 'z'), 0);
  Mem_FreeBuffer(buf);
}

// Works in two passes: a null dst asks only for the size, and the call with a real address then
// writes that many bytes.
int32_t WriteStars(void* context, char* dst) {
  int n = *static_cast<int*>(context);
  if (dst) Mem_Set(dst, '*', n);
  return n;
}

TEST_F(Strings, BuilderAppends) {
  StrBuf buf = Str_BufFromCStr("");
  StrBuf other = Str_BufFromCStr("a b%");
  StrAtom atom = Str_AtomFromCStr("atom");
  StrBuilder b;
  // Begin answers the length already in the buffer, 0 here, and End answers the final length.
  EXPECT_EQ(Str_BuilderBegin(buf, &b), 0);
  int stars = 3;
  EXPECT_TRUE(Str_BuilderAppendChar(buf, &b, '['));
  // A value above one byte goes in as two bytes, high one first; 'x' on the next line goes in as
  // one.
  EXPECT_TRUE(Str_BuilderAppendDbcsChar(buf, &b, 0x8140));
  EXPECT_TRUE(Str_BuilderAppendDbcsChar(buf, &b, 'x'));
  EXPECT_TRUE(Str_BuilderAppendInt(buf, &b, -42));
  EXPECT_TRUE(Str_BuilderAppendNumber(buf, &b, 255, 16, '0', 4, 1));
  EXPECT_TRUE(Str_BuilderAppendHex(buf, &b, "\x12\xef", 2, 0));
  EXPECT_TRUE(Str_BuilderAppendPercentEncoded(buf, &b, "a/b", 3, 1));
  EXPECT_TRUE(Str_BuilderAppendBufPercentEncoded(buf, &b, other, 0));
  // A "%" without two hex digits after it is dropped, so "%41%" gives "A" and "a b%" on the next
  // line gives "a b".
  EXPECT_TRUE(Str_BuilderAppendPercentDecoded(buf, &b, "%41%", 4));
  EXPECT_TRUE(Str_BuilderAppendBufPercentDecoded(buf, &b, other));
  // Runs of white space become one space, and the last argument of 1 also drops those at both
  // ends, leaving "x y".
  EXPECT_TRUE(Str_BuilderAppendCollapsed(buf, &b, "  x \t y  ", 9, 1));
  EXPECT_TRUE(Str_BuilderAppendWith(buf, &b, WriteStars, &stars));
  EXPECT_TRUE(Str_BuilderAppendAtom(buf, &b, atom));
  EXPECT_TRUE(Str_BuilderAppendBuf(buf, &b, other));
  EXPECT_TRUE(Str_BuilderAppendCStr(buf, &b, "]"));
  std::string expect = "[\x81\x40x-4200FF12efa%2Fba%20b%25Aa bx y***atoma b%]";
  EXPECT_EQ(Str_BuilderEnd(buf, &b), static_cast<int32_t>(expect.size()));
  EXPECT_EQ(Text(buf), expect);
  Str_AtomRelease(atom);
  Mem_FreeBuffer(other);
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, BuilderAppendsItsOwnText) {
  StrBuf buf = Str_BufFromCStr("%41 ");
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  // Ten doublings turn 4 bytes into 4096. The source is the buffer being extended, so it moves
  // whenever the buffer has to grow.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Str_BuilderAppendBuf(buf, &b, buf));  // doubles
  ASSERT_TRUE(Str_BuilderAppendBufPercentDecoded(buf, &b, buf));
  // The flag is 0 here, so the trailing space of "%41 %41 " is kept.
  ASSERT_TRUE(Str_BuilderAppendCollapsed(buf, &b, b.data, 8, 0));
  Str_BuilderEnd(buf, &b);
  std::string doubled;
  for (int i = 0; i < 1024; ++i) doubled += "%41 ";
  std::string decoded;
  for (int i = 0; i < 1024; ++i) decoded += "A ";
  EXPECT_EQ(Text(buf), doubled + decoded + "%41 %41 ");
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, ReserveGrowsByAtLeast2040) {
  StrBuf buf = Str_BufFromCStr("1234567");  // capacity 8 = length + 1
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  ASSERT_EQ(Mem_BufferSize(buf), 8);
  // Seven characters and the terminator fill all 8 bytes, so this one forces a growth. The extra
  // room of at least 2040 then takes the 2000 that follow, which need 8 + 2000 + 1 bytes in total.
  ASSERT_TRUE(Str_BuilderAppendChar(buf, &b, '8'));
  EXPECT_GE(Mem_BufferSize(buf), 8 + 2040);
  int32_t capacity = Mem_BufferSize(buf);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(Str_BuilderAppendChar(buf, &b, 'x'));
  EXPECT_EQ(Mem_BufferSize(buf), capacity) << "no resize while there is room";
  Str_BuilderEnd(buf, &b);
  EXPECT_EQ(Str_BufLength(buf), 2008);
  Mem_FreeBuffer(buf);
}

TEST_F(Strings, AFailedAppendLeavesTheText) {
  StrBuf buf = Str_BufFromCStr("keep");
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  // Adding the existing 4 bytes and a terminator goes beyond INT32_MAX, so the sum must be refused
  // and not wrapped to a small size.
  EXPECT_EQ(Str_BuilderReserve(buf, &b, INT32_MAX - 2), 0);
  EXPECT_EQ(Str_BuilderReserve(buf, &b, INT32_MAX), 0);
  // The writer asks for 100 MiB, which cannot be reserved, so the append answers 0. The builder
  // stays usable: its length is still 4 and the next character lands right after "keep".
  EXPECT_EQ(Str_BuilderAppendWith(
                buf, &b, [](void*, char*) -> int32_t { return 100 << 20; }, nullptr),
            0);
  EXPECT_EQ(b.length, 4);
  EXPECT_TRUE(Str_BuilderAppendChar(buf, &b, '!'));
  Str_BuilderEnd(buf, &b);
  EXPECT_EQ(Text(buf), "keep!");
  Mem_FreeBuffer(buf);
}

}  // namespace
