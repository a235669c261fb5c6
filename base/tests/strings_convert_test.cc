// The converting string operations: storage-charset buffers and the chunked
// builder append.
#include "base/strings_convert.h"

#include <gtest/gtest.h>

#include <string>

#include "base/charset.h"
#include "base/mem.h"
#include "base/tests/cs_test_util.h"

namespace {

std::string Text(StrBuf buf) {
  return static_cast<const char*>(*buf);
}

// Blocks move at every allocation, so an address kept across one shows.
class StringsConvert : public testing::Test {
 protected:
  void SetUp() override { Mem_SetMoveOnAllocate(1); }
  void TearDown() override { Mem_SetMoveOnAllocate(0); }
};

TEST_F(StringsConvert, BufToStorageCharset) {
  struct Case {
    int32_t id;
    const char* in;
    const char* out;
    int32_t used;
  };
  const Case cases[] = {
      {CS_SHIFT_JIS, "88 9F 41", "E4 BA 9C 41", CS_UTF8},
      {CS_ISO_8859_1, "E9", "C3 A9", CS_UTF8},
      {CS_UTF8, "61 FF 62", "61 62", CS_UTF8},
      {CS_UCS2_BE, "00 41", "41", CS_UTF8},
      {-1, "E9 41", "E9 41", -1},  // no group: copied as it stands
      {40, "41", "41", -1},
      {CS_EUC_KR, "", "", CS_UTF8},
  };
  for (const Case& c : cases) {
    std::string in = Hex(c.in);
    int32_t used = -7;
    StrBuf buf = Str_BufToStorageCharset(in.data(), int32_t(in.size()), c.id, &used);
    ASSERT_NE(buf, nullptr) << c.in;
    EXPECT_EQ(ToHex(Text(buf)), ToHex(Hex(c.out))) << c.in;
    EXPECT_EQ(used, c.used) << c.in;
    Mem_FreeBuffer(buf);
  }
}

// A text longer than one chunk converts in pieces cut at whole characters,
// to the same bytes as one conversion.
TEST_F(StringsConvert, LongTextGoesInChunksOfWholeCharacters) {
  std::string utf8;
  while (utf8.size() < 250000) utf8 += "a\xE4\xBA\x9C\xC3\xA9 \xF0\x9F\x98\x80";
  for (int32_t to : {CS_SHIFT_JIS, CS_UCS2_LE, CS_EUC_JP, CS_ISO_2022_JP, CS_WINDOWS_1252}) {
    std::string expected = Convert(CS_UTF8, to, utf8).out;
    StrBuf buf = Str_BufFromCStr("<");
    StrBuilder b;
    Str_BuilderBegin(buf, &b);
    int32_t appended = -1;
    ASSERT_EQ(Str_BuilderAppendConverted(buf, &b, utf8.data(), int32_t(utf8.size()), to, CS_UTF8,
                                         &appended),
              1);
    EXPECT_EQ(appended, int32_t(expected.size())) << to;
    EXPECT_EQ(std::string(b.data + 1, size_t(b.length - 1)), expected) << to;
    Str_BuilderEnd(buf, &b);
    Mem_FreeBuffer(buf);
  }
}

// A stateful source is converted whole: a chunk that began inside a shifted
// run would be read unshifted.
TEST_F(StringsConvert, StatefulSourceIsNotCut) {
  std::string jis = "\x1B$B";
  while (jis.size() < 120000) jis += "0!";  // one kanji, repeated
  jis += "\x1B(B";
  std::string expected = Convert(CS_ISO_2022_JP, CS_UTF8, jis).out;
  ASSERT_EQ(expected.size(), (jis.size() - 6) / 2 * 3);
  StrBuf buf = Str_BufFromCStr("");
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  ASSERT_EQ(Str_BuilderAppendConverted(buf, &b, jis.data(), int32_t(jis.size()), CS_UTF8,
                                       CS_ISO_2022_JP, nullptr),
            1);
  EXPECT_EQ(std::string(b.data, size_t(b.length)), expected);
  Str_BuilderEnd(buf, &b);
  Mem_FreeBuffer(buf);
}

TEST_F(StringsConvert, SourceFromTheBufferItself) {
  StrBuf buf = Str_BufFromCStr("caf\xC3\xA9");
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  ASSERT_EQ(Str_BuilderAppendConverted(buf, &b, b.data, b.length, CS_UCS2_BE, CS_UTF8, nullptr), 1);
  EXPECT_EQ(ToHex(std::string(b.data, size_t(b.length))),
            ToHex("caf\xC3\xA9" + Hex("00 63 00 61 00 66 00 E9")));
  Str_BuilderEnd(buf, &b);
  Mem_FreeBuffer(buf);
}

}  // namespace
