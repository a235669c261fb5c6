// The registry, the charset state, the reader and the conversion core.
#include "base/charset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/tests/cs_test_util.h"

namespace {

// The length excludes the terminator, since the lookup takes a counted name. A null name can't go
// through here because of strlen, so the null case below calls Cs_FindCharset directly.
const CharsetInfo* Find(const char* name) {
  return Cs_FindCharset(name, int32_t(strlen(name)));
}

TEST(CharsetRegistry, RecordsFollowTheTable) {
  struct Row {
    int32_t id;
    const char* name;
    int32_t group;
    int width, max, min, flags;
  };
  // In these rows a non-zero width goes with equal max and min, as in 4, 4, 4 for UCS-4. The
  // encodings of varying length have width 0, including UTF-16LE with 2 to 4 bytes. Flags are
  // compared as whole values, so an extra bit fails too.
  const Row rows[] = {
      {0, "US-ASCII", 0, 1, 1, 1, 0},
      {1, "Shift_JIS", 1, 0, 2, 1, 4},
      {3, "ISO-2022-JP", 1, 0, 0, 1, 3},
      {8, "GB2312", 3, 0, 2, 1, 0},
      {10, "GB18030", 3, 0, 4, 1, 4},
      {23, "windows-874", 11, 1, 1, 1, 0},
      {29, "ISO-8859-8-i", 14, 1, 1, 1, 0},
      {31, "UTF-8", 15, 0, 6, 1, 4},
      {33, "UTF-16LE", 15, 0, 4, 2, 6},
      {35, "ISO-10646-UCS-2_LE", 15, 2, 2, 2, 2},
      {37, "ISO-10646-UCS-4_LE", 15, 4, 4, 4, 2},
  };
  // The name table's header also states 28 as its record size, so adding or widening a field must
  // stop the build here until the tables match.
  static_assert(sizeof(CharsetInfo) == 28);
  for (const Row& row : rows) {
    const CharsetInfo* info = Cs_Info(row.id);
    EXPECT_EQ(info->id, row.id);
    EXPECT_STREQ(Cs_Name(row.id), row.name);
    EXPECT_EQ(info->length, int32_t(strlen(row.name)));
    EXPECT_EQ(info->group, row.group) << row.name;
    EXPECT_EQ(info->unit_width, row.width) << row.name;
    EXPECT_EQ(info->max_bytes, row.max) << row.name;
    EXPECT_EQ(info->min_bytes, row.min) << row.name;
    EXPECT_EQ(info->flags, row.flags) << row.name;
  }
  // Ids on either side of the table give the address of one shared record rather than null, so a
  // caller may read its fields without a test. 37 is the last id with a row above, and 38 is
  // already unknown.
  EXPECT_EQ(Cs_Info(-1), &kUnknownCharsetInfo);
  EXPECT_EQ(Cs_Info(38), &kUnknownCharsetInfo);
  EXPECT_EQ(kUnknownCharsetInfo.id, 0xFFFF);
  EXPECT_EQ(kUnknownCharsetInfo.group, -1);
  // EXPECT_STREQ tells null from an empty string, so this also holds that an unknown id's name can
  // be read.
  EXPECT_STREQ(Cs_Name(40), "");
}

TEST(CharsetRegistry, NameTableIsBuiltByTheNoCaseRule) {
  const NameTableHeader* header = kCsNameTable.header;
  EXPECT_EQ(header->record_size, 28);
  EXPECT_EQ(header->bucket_count, 32);
  // The mask is the bucket count less one, which picks a bucket only because 32 is a power of two.
  EXPECT_EQ(header->mask, 31);
  for (int32_t id = 0; id < kCsCharsetCount; ++id) {
    const CharsetInfo* info = Cs_Info(id);
    uint32_t hash = Str_HashSpanNoCase(Cs_Name(id), info->length);
    // A record keeps just the low 16 bits of its hash. The bucket comes from the low 5, so the
    // kept part is still enough to find it.
    EXPECT_EQ(info->hash, hash & 0xFFFF) << Cs_Name(id);
    // The record is reachable from its bucket.
    int16_t i = kCsNameTable.buckets[hash & 31];
    while (i != kNameTableEnd && i != id) i = Cs_Info(i)->next;
    // The walk ends at this id or at the end mark. A record linked into the wrong bucket therefore
    // shows up as kNameTableEnd here.
    EXPECT_EQ(i, id) << Cs_Name(id);
  }
}

// Case is ignored but nothing else is: a missing hyphen, a trailing blank or text after an alias
// makes the name unknown.
TEST(CharsetRegistry, FindsNamesAndTheThreeAliases) {
  struct Case {
    const char* name;
    int32_t id;  // -1: not found
  };
  const Case cases[] = {
      {"UTF-8", 31},  {"utf-8", 31},        {"Utf-8", 31},     {"shift_jis", 1},  {"SHIFT_JIS", 1},
      {"x-sjis", 1},  {"X-SJIS", 1},        {"x-euc-jp", 2},   {"ISO8859-1", 4},  {"iso8859-1", 4},
      {"KOI8-R", 18}, {"iso-8859-8-I", 29}, {"UTF8", -1},      {"Shift-JIS", -1}, {"latin1", -1},
      {"", -1},       {"UTF-8 ", -1},       {"ISO8859-2", -1}, {"x-sjis-x", -1},
  };
  for (const Case& c : cases) {
    const CharsetInfo* info = Find(c.name);
    if (c.id < 0) {
      EXPECT_EQ(info, nullptr) << c.name;
    } else {
      ASSERT_NE(info, nullptr) << c.name;
      EXPECT_EQ(info->id, c.id) << c.name;
    }
  }
  // The exact lookup leaves the aliases out. The same name gives id 1 through Cs_FindCharset.
  EXPECT_EQ(Cs_FindCharsetExact("x-sjis", 6), nullptr);
  EXPECT_EQ(Cs_FindCharset(nullptr, 0), nullptr);
}

// Each bit is checked both ways over all 256 values, so a bit set outside its range fails as well.
// The bool casts are needed because the mask yields the bit's own value, not 1.
TEST(CharsetRegistry, ByteClassesMatchTheirRanges) {
  auto in = [](int b, int lo, int hi) { return b >= lo && b <= hi; };
  for (int b = 0; b < 256; ++b) {
    uint32_t c = kCsByteClass[b];
    EXPECT_EQ(bool(c & 0x1), in(b, 0x20, 0x7E)) << b;
    EXPECT_EQ(bool(c & 0x2), in(b, 0xA1, 0xFE)) << b;
    EXPECT_EQ(bool(c & 0x10), in(b, 0, 0x1F) || b == 0x7F) << b;
    EXPECT_EQ(bool(c & 0x40), in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) << b;
    EXPECT_EQ(bool(c & 0x80), in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC)) << b;
    EXPECT_EQ(bool(c & 0x1000), in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) << b;
    EXPECT_EQ(bool(c & 0x2000), in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE)) << b;
    EXPECT_EQ(bool(c & 0x4000), in(b, 0xC0, 0xDF)) << b;
    EXPECT_EQ(bool(c & 0x8000), in(b, 0x80, 0xBF)) << b;
    // D8 to DF are the high bytes of UTF-16 surrogates, and this bit is clear for just those eight
    // values.
    EXPECT_EQ(bool(c & 0x100000), !in(b, 0xD8, 0xDF)) << b;
    EXPECT_EQ(bool(c & 0x200000), true) << b;
    // Narrower than bit 0x4000 by C0 and C1, which in UTF-8 could begin only overlong pairs.
    EXPECT_EQ(bool(c & 0x400000), in(b, 0xC2, 0xDF)) << b;
  }
}

// The steps build on one another: each call starts from the charset and group the one before it
// left in tc.
TEST(CharsetState, SetTextCharsetTakesTheDefaultGroupForUnicode) {
  int32_t context;
  Cs_InitScriptContext(&context, CS_GROUP_JAPANESE);
  TextCharset tc;
  Cs_InitTextCharset(&context, &tc);
  EXPECT_EQ(tc.charset, -1);
  EXPECT_EQ(tc.group, -1);
  // Storage is US-ASCII while no charset has been set, and UTF-8 once one has, as checked further
  // down.
  EXPECT_EQ(Cs_StorageCharset(&tc), CS_US_ASCII);
  Cs_SetTextCharset(&tc, CS_UTF8);
  EXPECT_EQ(tc.charset, CS_UTF8);
  EXPECT_EQ(tc.group, CS_GROUP_JAPANESE);
  Cs_SetTextCharset(&tc, CS_WINDOWS_1251);
  EXPECT_EQ(tc.group, CS_GROUP_CYRILLIC);
  // Setting -1 changes nothing: the charset and group of the previous call stay.
  Cs_SetTextCharset(&tc, -1);
  EXPECT_EQ(tc.charset, CS_WINDOWS_1251);
  EXPECT_EQ(tc.group, CS_GROUP_CYRILLIC);
  EXPECT_EQ(Cs_StorageCharset(&tc), CS_UTF8);
  // An id outside the registry has no group of its own, so the context's default group is taken,
  // as for Unicode.
  Cs_SetTextCharset(&tc, 77);
  EXPECT_EQ(tc.group, CS_GROUP_JAPANESE);
}

TEST(CharsetState, DocumentTextGoesToStorage) {
  int32_t context = CS_GROUP_WESTERN;
  TextCharset tc;
  Cs_InitTextCharset(&context, &tc);
  // Unknown group: only the leading plain run is taken.
  std::string plain = "ab\tc\xE9z";
  uint8_t out[16];
  // The length goes in as the bytes on offer and comes back as the bytes consumed, so the text has
  // to be set up again before the next call.
  CsText text = {reinterpret_cast<const uint8_t*>(plain.data()), int32_t(plain.size())};
  // The tab counts as plain, so the run is "ab", tab and "c", and it ends before E9.
  EXPECT_EQ(Cs_ConvertDocumentText(&tc, out, &text), 4);
  EXPECT_EQ(text.length, 4);
  Cs_SetTextCharset(&tc, CS_WINDOWS_1252);
  text = {reinterpret_cast<const uint8_t*>(plain.data()), int32_t(plain.size())};
  // The six source bytes become seven, as E9 turns into C3 A9. The return value counts output and
  // text.length counts input.
  int32_t n = Cs_ConvertDocumentText(&tc, out, &text);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), "ab\tc\xC3\xA9z");
  EXPECT_EQ(text.length, 6);
}

TEST(CharsetReader, AdvanceOverUcs2CountsWholeUnits) {
  std::string bytes = Hex("00 41 00 42 00");
  TextSpan span;
  Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(bytes.data()), 5, CS_UCS2_BE);
  CharReader reader;
  ASSERT_EQ(Cs_OpenCharReader(&span, &reader), 1);
  int32_t count = -1;
  // Three characters are asked for but five bytes hold only two units. The odd last byte is left
  // unread, so the position stays at 4.
  EXPECT_EQ(Cs_ReaderAdvance(&reader, 3, &count, 1, 0), CS_READER_END);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(reader.position, 4);
  EXPECT_EQ(reader.index, 2);
}

TEST(CharsetReader, StepStopsAtAnInvalidSequenceAndSkipsItNext) {
  std::string bytes = Hex("41 FF 42 E3 81");
  TextSpan span;
  Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(bytes.data()), 5, CS_UTF8);
  CharReader reader;
  ASSERT_EQ(Cs_OpenCharReader(&span, &reader), 1);
  int32_t count;
  // Counting bytes and told to stop, the reader passes 41 and halts in front of FF without
  // consuming it.
  EXPECT_EQ(Cs_ReaderAdvance(&reader, 5, &count, 0, 1), CS_READER_INVALID);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(reader.position, 1);
  EXPECT_EQ(reader.current, 1);
  // With stop off, the step goes over the FF that halted the advance. Without it, the next
  // advance, which has stop on, would halt at the same byte.
  EXPECT_EQ(Cs_ReaderStep(&reader, 0), 0);
  EXPECT_EQ(Cs_ReaderAdvance(&reader, 10, &count, 1, 1), CS_READER_END);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(reader.position, 3);  // before the cut-off E3 81
  // The skipped FF has its place in the index: 41, FF and 42 make three, though the last advance
  // counted only 42.
  EXPECT_EQ(reader.index, 3);
}

// Stretches of ASCII pass in one go: every answer, count and position is
// what stepping one character at a time gives, at every limit.
TEST(CharsetReader, AdvanceOverAsciiStretchesMatchesSteppingOneByOne) {
  // The non-ASCII part sits at or near the end of an ASCII stretch, so a fast pass that runs one
  // byte too far is caught. The last case changes state through escape sequences.
  const struct {
    int32_t charset;
    std::string bytes;
  } cases[] = {
      {CS_UTF8, "abc"},
      {CS_UTF8, "ab\xC3\xA9" "cd"},
      {CS_UTF8, "abc\xFF" "de"},
      {CS_UTF8, "a\xE3\x81"},
      {CS_SHIFT_JIS, "ab\x82\xA0" "cd"},
      {CS_ISO_2022_JP, "ab\x1B$B\x30\x21\x1B(Bcd"},
  };
  for (const auto& c : cases) {
    const int32_t length = int32_t(c.bytes.size());
    TextSpan span;
    Cs_InitTextSpan(&span, reinterpret_cast<const uint8_t*>(c.bytes.data()), length, c.charset);
    // The limits run from 0, where nothing may move, to one past the length, which can't be met by
    // counting bytes.
    for (int32_t n = 0; n <= length + 1; ++n) {
      for (int count_chars = 0; count_chars < 2; ++count_chars) {
        for (int stop = 0; stop < 2; ++stop) {
          CharReader reader, step;
          ASSERT_EQ(Cs_OpenCharReader(&span, &reader), 1);
          // Both readers start from the same span; one takes the whole advance and the other
          // supplies the expected answer.
          ASSERT_EQ(Cs_OpenCharReader(&span, &step), 1);
          int32_t count = -1;
          const int32_t result = Cs_ReaderAdvance(&reader, n, &count, count_chars, stop);
          int32_t passed = 0, expect = 0;
          // A byte limit may fall inside a character, which is then passed whole. For "ab", C3 A9,
          // "cd" and n = 3, two bytes are passed after "ab", the next step adds two, and the count
          // is 4.
          while (passed < n) {
            const int32_t before = step.position;
            expect = Cs_ReaderStep(&step, stop);
            // A step that fails adds nothing to the count, and its code is the answer expected
            // from the advance.
            if (expect != 0) break;
            passed += count_chars ? 1 : step.position - before;
          }
          const std::string where = c.bytes + " n=" + std::to_string(n) +
                                    " chars=" + std::to_string(count_chars) +
                                    " stop=" + std::to_string(stop);
          EXPECT_EQ(result, expect) << where;
          EXPECT_EQ(count, passed) << where;
          EXPECT_EQ(reader.position, step.position) << where;
          EXPECT_EQ(reader.index, step.index) << where;
          EXPECT_EQ(reader.current, step.current) << where;
        }
      }
    }
  }
}

TEST(CharsetReader, CharLengthAndReadChar) {
  const uint8_t euro[] = {0xE2, 0x82, 0xAC, 0x41};
  EXPECT_EQ(Cs_CharLength(euro, 4, CS_UTF8), 3);
  // Zero means more bytes are needed, as for an empty input below; a negative answer means the
  // bytes are invalid.
  EXPECT_EQ(Cs_CharLength(euro, 2, CS_UTF8), 0);
  EXPECT_EQ(Cs_CharLength(euro + 3, 1, CS_UTF8), 1);
  const uint8_t overlong[] = {0xC0, 0x80};
  EXPECT_EQ(Cs_CharLength(overlong, 2, CS_UTF8), -2);  // not taken by the pair fast path
  EXPECT_EQ(Cs_CharLength(euro, 0, CS_UTF8), 0);
  CharInfo c;
  EXPECT_EQ(Cs_ReadChar(&c, euro, 4, CS_UTF8), 3);
  EXPECT_EQ(c.klass, 11);
  EXPECT_EQ(c.aux, 3);
  const uint8_t bom[] = {0xEF, 0xBB, 0xBF};
  EXPECT_EQ(Cs_ReadChar(&c, bom, 3, CS_UTF8), 3);  // skipped, but counted
  // The sign marks the skipped mark in the record, while the return value stays positive so that a
  // caller can still move on by it.
  EXPECT_EQ(c.length, -3);
  const uint8_t high = 0xE9;
  EXPECT_EQ(Cs_ReadChar(&c, &high, 1, 77), 1);  // unknown id: one byte
  EXPECT_EQ(c.klass, 0);
}

// Conversions named by the behaviour they show.
const ConvertCase kConvertCases[] = {
    {"same id drops an invalid byte", 31, 31, "41 FF 42", "41 42", 3},
    {"cut-off tail is not consumed", 31, 31, "41 E3 81", "41", 1},
    {"cut-off tail across groups", 31, 17, "41 E3 81", "41", 1},
    {"unknown source copies as target", 40, 31, "41 C3 A9 FF", "41 C3 A9", 4},
    {"unknown target copies in source", 31, 40, "41 C3 A9 FF", "41 C3 A9", 4},
    {"both unknown copy bytes", -1, 77, "41 FF", "41 FF", 2},
    {"group 0 copies whole characters", 5, 4, "80 41 E9", "80 41 E9", 3},
    {"windows-1252 to UTF-8", 5, 31, "80 41 E9 81", "E2 82 AC 41 C3 A9", 4},
    {"UTF-8 to windows-1252", 31, 5, "E2 82 AC 41 C3 A9", "80 41 E9", 6},
    {"pivot across one-byte groups", 17, 5, "C0 41", "41", 2},
    {"pivot keeps shared characters", 17, 14, "A0 41", "A0 41", 2},
    {"to windows-1254 through ISO-8859-9", 31, 25, "C4 9F 41", "F0 41", 3},
    {"from ISO-8859-8-i through ISO-8859-8", 29, 31, "E0 41", "D7 90 41", 2},
    {"to ISO-8859-8-i through ISO-8859-8", 31, 29, "D7 90 41", "E0 41", 3},
    {"one-byte pivot chain to windows-1254", 17, 25, "41 42", "41 42", 2},
    {"astral character leaves the group as nothing", 31, 4, "41 F0 9F 98 80 42", "41 42", 6},
    {"UCS-4 LE to ISO-8859-1", 37, 4, "41 00 00 00", "41", 4},
    {"UTF-16LE mark alone", 33, 31, "FF FE", "", 2},
    {"US-ASCII 80 has no character", 0, 31, "80 41", "41", 2},
};

// Each case gives the source id, the target id, input and output in hex, and the bytes consumed. A
// dropped byte is consumed, but a cut-off tail is not: "41 E3 81" reports 1.
TEST(CsConvert, Table) {
  ExpectConversions(kConvertCases);
}

TEST(CsConvertMeasure, CountsCharactersTimesTheTargetMaximum) {
  // The Japanese measures (UTF-8 "abc" into Shift_JIS is 6) are checked
  // with their codecs, in cs_japanese_test.cc.
  std::string abc = "abc";
  CsText text = {reinterpret_cast<const uint8_t*>(abc.data()), 3};
  // A null output asks for the size only: three characters at up to 4 bytes each. The target comes
  // before the source here, the reverse of the Convert helper used below.
  EXPECT_EQ(Cs_Convert(nullptr, &text, CS_UCS4_BE, CS_UTF8), 12);
  EXPECT_EQ(text.length, 3);
  std::string two = "\xC3\xA9\xFF";  // one character and one invalid byte: two
  text = {reinterpret_cast<const uint8_t*>(two.data()), 3};
  // Two characters at UTF-16's maximum of 4 bytes, although the real output would be smaller.
  EXPECT_EQ(Cs_Convert(nullptr, &text, CS_UTF16_BE, CS_UTF8), 8);
  text = {reinterpret_cast<const uint8_t*>(two.data()), 3};
  EXPECT_EQ(Cs_Convert(nullptr, &text, CS_UTF8, CS_UTF8), 3);  // a copy measures its source
}

TEST(CsConvertAvailable, EveryRegisteredFamilyIsInThisBuild) {
  for (int32_t id = 0; id < kCsCharsetCount; ++id) EXPECT_EQ(Cs_CharsetAvailable(id), 1) << id;
  // The unknown id counts as available too; conversions with it copy bytes, as the table above
  // shows.
  EXPECT_EQ(Cs_CharsetAvailable(-1), 1);
}

// The charsets of this build.
std::vector<int32_t> AvailableIds() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id < kCsCharsetCount; ++id)
    if (Cs_CharsetAvailable(id)) ids.push_back(id);
  return ids;
}

// Text cut at a character boundary converts the same in two pieces as whole;
// the consumed length tells the caller where the next piece starts.
TEST(CsConvertChunks, EveryCutGivesTheSameOutput) {
  std::mt19937 rng(7);
  const std::vector<int32_t> ids = AvailableIds();
  const std::string samples[] = {
      "plain ASCII text",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x96\xD0\xB8 \xCE\xB1",
      Hex("41 FF 42 C0 80 ED A0 80 E3 81 81 F4 90 80 80 43"),
  };
  for (const std::string& utf8 : samples) {
    for (int32_t from : ids) {
      // A stateful charset cut inside a shifted run starts its next piece
      // unshifted; its chunks are cut where it is back in ASCII (see
      // cs_japanese_test.cc).
      if (Cs_Info(from)->flags & CS_FLAG_STATEFUL) continue;
      // The UTF-8 sample is first turned into the source charset, where characters it lacks drop
      // out. What remains is the input to be cut.
      ConvertResult source = Convert(CS_UTF8, from, utf8);
      const std::string& in = source.out;
      for (int32_t to : {CS_UTF8, CS_UTF16_LE, CS_UCS2_BE, CS_WINDOWS_1252, CS_WINDOWS_1251,
                         CS_WINDOWS_1254, CS_ISO_8859_8_I, CS_UCS4_LE}) {
        ConvertResult whole = Convert(from, to, in);
        // Both ends are included, so either piece may be empty.
        for (size_t cut = 0; cut <= in.size(); ++cut) {
          ConvertResult first = Convert(from, to, in.substr(0, cut));
          // The second piece starts at the consumed length, not at the cut. Cutting "caf\xC3\xA9"
          // after C3 consumes 3 bytes of UTF-8, and the rest begins with C3 again; starting at the
          // cut would lose the character.
          ConvertResult rest = Convert(from, to, in.substr(size_t(first.consumed)));
          ASSERT_EQ(ToHex(first.out + rest.out), ToHex(whole.out))
              << "from " << from << " to " << to << " cut " << cut;
        }
      }
    }
  }
}

// Random bytes through every pair: the measure bounds the write, and the
// output is text the target reads back unchanged.
TEST(CsConvertRandom, OutputIsValidInTheTarget) {
  // The fixed seed makes a failing round repeat.
  std::mt19937 rng(11);
  const std::vector<int32_t> ids = AvailableIds();
  for (int round = 0; round < 60; ++round) {
    std::string in(rng() % 24, '\0');
    // Three bytes in four are 80 or above, so multi-byte sequences, whole and broken, come up
    // often. Lengths run from 0 to 23.
    for (char& c : in) c = char(rng() % 4 ? 0x80 + rng() % 0x80 : rng() % 0x80);
    for (int32_t from : ids) {
      for (int32_t to : ids) {
        ConvertResult r = Convert(from, to, in);
        ASSERT_GE(r.result, 0);
        ASSERT_LE(r.consumed, int32_t(in.size()));
        // Within the Chinese groups text passes as it stands, invalid bytes too.
        int32_t group = Cs_Group(from);
        // This exception comes after the checks on result and consumed length, which therefore
        // hold for these pairs too.
        if (group == Cs_Group(to) &&
            (group == CS_GROUP_SIMPLIFIED_CHINESE || group == CS_GROUP_TRADITIONAL_CHINESE))
          continue;
        // Converting a charset to itself drops invalid bytes, so output that comes back unchanged
        // held none.
        ConvertResult again = Convert(to, to, r.out);
        ASSERT_EQ(ToHex(again.out), ToHex(r.out)) << "from " << from << " to " << to;
      }
    }
  }
}

}  // namespace

namespace {

std::string ReadWhole(const std::string& path) {
  std::string text;
  FILE* f = fopen(path.c_str(), "rb");
  // The path is part of the answer, so a file absent from both places still compares as different.
  if (!f) return "<missing " + path + ">";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  return text;
}

// The committed tables are exactly what tools/gen_charset_tables.py makes
// from tools/charsets.names and its reference codecs.
TEST(CharsetTables, CommittedFilesAreUpToDate) {
  const char* source = getenv("LARK_SOURCE_DIR");
  // Without the variable or the interpreter the test fails rather than being skipped. The null
  // test must come first, because the next line builds a string from the pointer.
  ASSERT_FALSE(!source || system("python3 -c '' 2>/dev/null") != 0) << "no python3";
  std::string root = source;
  // The generator writes to a scratch directory, so the committed files are only read.
  std::string scratch = testing::TempDir() + "charset_tables";
  std::string command =
      "python3 '" + root + "/tools/gen_charset_tables.py' '" + scratch + "' >/dev/null";
  ASSERT_EQ(system(command.c_str()), 0);
  for (const char* name :
       {"cs_names.h", "cs_names.cc", "cs_tables_onebyte.inc", "cs_tables_cjk.inc"}) {
    EXPECT_EQ(ReadWhole(scratch + "/" + name), ReadWhole(root + "/base/" + name))
        << name << " differs: run tools/gen_charset_tables.py";
  }
}

}  // namespace

namespace {

// A chained conversion that cannot get its intermediate buffers stops with
// CS_ERR_NO_MEMORY and reports only the bytes converted before that run.
TEST(CsConvertNoMemory, ChainReportsNoMemory) {
  std::vector<void*> held;
  // Large blocks go first, then halves down to 8 bytes, each size until it is refused. The small
  // sizes use up the gaps the larger ones could not fill.
  for (int32_t size = 1 << 20; size >= 8; size /= 2) {
    for (void* p; (p = Mem_Alloc(size)) != nullptr;) held.push_back(p);
  }
  std::string cyrillic = "\xC0\xC1";
  uint8_t out[8];
  CsText text = {reinterpret_cast<const uint8_t*>(cyrillic.data()), 2};
  // These charsets belong to different one-byte groups, so the text goes through a pivot and needs
  // intermediate buffers. The result is kept and checked only after the memory is given back.
  int32_t result = Cs_Convert(out, &text, CS_WINDOWS_1252, CS_WINDOWS_1251);
  for (void* p : held) Mem_Free(p);
  EXPECT_EQ(result, CS_ERR_NO_MEMORY);
  EXPECT_EQ(text.length, 0);
  text = {reinterpret_cast<const uint8_t*>(cyrillic.data()), 2};
  // With memory available the same call succeeds with no output but consumes both bytes. An empty
  // result is thus told from a failed one by its code and by text.length.
  EXPECT_EQ(Cs_Convert(out, &text, CS_WINDOWS_1252, CS_WINDOWS_1251), 0);  // no such letters
  EXPECT_EQ(text.length, 2);
}

}  // namespace
