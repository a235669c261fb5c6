// The one-byte charsets: every byte 80-FF against the C library's iconv, with
// the browser's own differences from those tables listed as exceptions.
#include "base/cs_onebyte.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/cs_unicode.h"
#include "base/tests/cs_test_util.h"

namespace {

// The value is neither a code point nor a byte, so one marker serves both directions. The tests
// compare it directly with the results of Cs_OneByteDecodeValue and Cs_OneByteEncodeValue, which
// therefore have to return -1 for a missing mapping.
constexpr int32_t kNone = -1;

// One row describes the expected behaviour of a charset: start from the iconv table and let the
// exceptions win. The expected decoding and its inverse are both derived from it, so no separate
// encoding table has to be kept.
struct OneByteSet {
  int32_t id;
  const char* iconv_name;             // the reference table
  std::map<int, int32_t> exceptions;  // byte -> code point or kNone
};

// Leaves 80 to 9F without characters, for the charsets that do not decode this range to the C1
// control characters.
std::map<int, int32_t> NoC1() {
  std::map<int, int32_t> m;
  for (int b = 0x80; b < 0xA0; ++b) m[b] = kNone;
  return m;
}
// Works on its own copy of the first map, and an entry of the second replaces one for the same
// byte. For ISO-8859-10 this keeps the 32 empty control cells and adds BD as U+2014.
std::map<int, int32_t> With(std::map<int, int32_t> m, std::map<int, int32_t> more) {
  for (auto [b, v] : more) m[b] = v;
  return m;
}

// The tests below loop over this list, so a new row is at once checked for decoding, encoding,
// conversion within its group and the direct Unicode paths. The list is built on the first call
// and then shared by reference.
const std::vector<OneByteSet>& Sets() {
  static const std::vector<OneByteSet> sets = {
      {CS_US_ASCII, "ASCII", {}},
      {CS_ISO_8859_1, "ISO-8859-1", {}},
      {CS_WINDOWS_1252, "CP1252", {}},
      {CS_ISO_8859_4, "ISO-8859-4", NoC1()},
      {CS_WINDOWS_1257, "CP1257", {}},
      {CS_ISO_8859_2, "ISO-8859-2", NoC1()},
      {CS_WINDOWS_1250, "CP1250", {{0x88, 0x20AC}}},
      {CS_ISO_8859_5, "ISO-8859-5", NoC1()},
      {CS_WINDOWS_1251, "CP1251", {}},
      {CS_KOI8_R, "KOI8-R", {}},
      // The 1987 edition.
      {CS_ISO_8859_7,
       "ISO-8859-7",
       {{0xA1, 0x02BD}, {0xA2, 0x02BC}, {0xA4, kNone}, {0xA5, kNone}, {0xAA, kNone}}},
      {CS_WINDOWS_1253, "CP1253", {{0x9F, 0x0178}}},
      {CS_ISO_8859_10, "ISO-8859-10", With(NoC1(), {{0xBD, 0x2014}})},
      {CS_ISO_8859_3,
       "ISO-8859-3",
       {{0xC3, 0x00C3}, {0xD0, 0x00D0}, {0xE3, 0x00E3}, {0xF0, 0x00F0}}},
      {CS_WINDOWS_874, "CP874", {}},
      {CS_ISO_8859_9, "CP1254", {}},  // decodes as windows-1254
      {CS_WINDOWS_1254, "CP1254", {}},
      {CS_ISO_8859_6, "ISO-8859-6", NoC1()},
      {CS_WINDOWS_1256, "CP1256", {}},
      {CS_ISO_8859_8, "ISO-8859-8", With(NoC1(), {{0xAF, 0x203E}, {0xFD, kNone}, {0xFE, kNone}})},
      {CS_ISO_8859_8_I, "ISO-8859-8", With(NoC1(), {{0xAF, 0x203E}, {0xFD, kNone}, {0xFE, kNone}})},
      {CS_WINDOWS_1255,
       "CP1255",
       {{0xD9, 0x05C9},
        {0xDA, 0x05CA},
        {0xDB, 0x05CB},
        {0xDC, 0x05CC},
        {0xDD, 0x05CD},
        {0xDE, 0x05CE},
        {0xDF, 0x05CF}}},
  };
  return sets;
}

// The reference decoding of byte b, or kNone.
int32_t IconvByte(const char* name, int b) {
  // UCS-4 comes out big-endian and without a byte order mark, which the size check and the
  // assembly of the value below rely on.
  iconv_t cd = iconv_open("UCS-4", name);
  EXPECT_NE(cd, iconv_t(-1)) << name;
  char in[1] = {char(b)};
  unsigned char out[8];
  char* src = in;
  char* dst = reinterpret_cast<char*>(out);
  size_t src_left = 1, dst_left = sizeof out;
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  // Flush: the windows-1255 converter holds a letter back for a following
  // combining mark.
  if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  // Four of the eight output bytes must be left, which means exactly one character was written. No
  // output, or more than one character, counts as no mapping.
  if (r == size_t(-1) || dst_left != 4) return kNone;
  return int32_t(out[0]) << 24 | out[1] << 16 | out[2] << 8 | out[3];
}

// The expected table: the reference with the exceptions applied.
std::vector<int32_t> Expected(const OneByteSet& set) {
  std::vector<int32_t> table(256);
  for (int b = 0; b < 256; ++b) {
    auto e = set.exceptions.find(b);
    // Bytes below 80 stand for themselves whatever the reference says, so an exception in that
    // range would have no effect.
    table[b] = b < 0x80 ? b : e != set.exceptions.end() ? e->second : IconvByte(set.iconv_name, b);
  }
  return table;
}

// Tells which encoders write U+0000 as a zero byte; the others drop it. windows-1254 is absent
// because the callers pass the charset that does its writing, ISO-8859-9.
bool WritesNul(int32_t id) {
  return id == CS_US_ASCII || id == CS_ISO_8859_1 || id == CS_WINDOWS_1252 || id == CS_ISO_8859_9;
}

// Each byte is decoded by the table function and by the bridge to UCS-2, and then all 256 go
// through the conversion entry as one text. The expected UTF-8 for that last step is built along
// the way.
TEST(OneByte, DecodeTablesMatchTheReference) {
  for (const OneByteSet& set : Sets()) {
    std::vector<int32_t> expected = Expected(set);
    std::string all, utf8;
    for (int b = 0; b < 256; ++b) {
      all.push_back(char(b));
      EXPECT_EQ(Cs_OneByteDecodeValue(set.id, uint8_t(b)), expected[b])
          << Cs_Name(set.id) << " byte " << b;
      // The bridge agrees with the table.
      CharInfo c, unit;
      Cs_ReadChar(&c, reinterpret_cast<const uint8_t*>(&all[size_t(b)]), 1, set.id);
      // A byte without a character still has length 1; only the bridge reports that there is
      // nothing to write.
      EXPECT_EQ(c.length, 1);
      int32_t length = kCsBridges[set.id].to_ucs2(&c, &unit);
      EXPECT_EQ(length > 0 ? unit.bytes[0] << 8 | unit.bytes[1] : kNone, expected[b])
          << Cs_Name(set.id) << " byte " << b;
      // Such a byte adds nothing to the expected UTF-8, yet the consumed count below still has to
      // reach 256.
      if (expected[b] == kNone) continue;
      uint32_t v = uint32_t(expected[b]);
      // UTF-8 is put together by hand so that the expectation does not depend on the code under
      // test. U+00E9 gives C0 | 3 = C3 and 80 | 29 = A9. Three bytes are the longest form needed,
      // as these tables stay below U+10000.
      if (v < 0x80) {
        utf8.push_back(char(v));
      } else if (v < 0x800) {
        utf8 += {char(0xC0 | v >> 6), char(0x80 | (v & 0x3F))};
      } else {
        utf8 += {char(0xE0 | v >> 12), char(0x80 | (v >> 6 & 0x3F)), char(0x80 | (v & 0x3F))};
      }
    }
    // The whole table through the conversion entry.
    ConvertResult r = Convert(set.id, CS_UTF8, all);
    EXPECT_EQ(r.out, utf8) << Cs_Name(set.id);
    EXPECT_EQ(r.consumed, 256);
  }
}

TEST(OneByte, EncodingIsTheInverseWithTheLowerByte) {
  for (const OneByteSet& set : Sets()) {
    std::vector<int32_t> expected = Expected(set);
    std::map<int32_t, int> inverse;
    // Going downwards lets the lower byte overwrite the higher one when two bytes share a
    // character. In windows-1250 both 88 and 80 are the euro, and 80 remains.
    for (int b = 255; b >= 0; --b)
      if (expected[b] != kNone) inverse[expected[b]] = b;
    // windows-1254 is written through ISO-8859-9.
    int32_t writer = set.id == CS_WINDOWS_1254 ? CS_ISO_8859_9 : set.id;
    // Byte 00 decodes to U+0000 in each set, but only some encoders write it back, so the plain
    // inverse would expect too much.
    if (!WritesNul(writer)) inverse.erase(0);
    std::string ucs2, bytes;
    for (uint32_t v = 0; v < 0x10000; ++v) {
      auto it = inverse.find(int32_t(v));
      int32_t want = it == inverse.end() ? kNone : it->second;
      // This check stands before the two skips, so surrogates and U+FEFF are also tested here,
      // though they are left out of the bulk text.
      ASSERT_EQ(Cs_OneByteEncodeValue(writer, v), want) << Cs_Name(set.id) << " U+" << v;
      // Lone surrogates are not characters and would not pass through a UCS-2 text as single
      // units.
      if (v >= 0xD800 && v < 0xE000) continue;
      // U+FEFF doubles as the byte order mark, so it is kept out of the converted text.
      if (v == 0xFEFF) continue;
      ucs2 += {char(v >> 8), char(v)};
      if (want != kNone) bytes.push_back(char(want));
    }
    // The whole plane through the conversion entry (bridges and chains).
    ConvertResult r = Convert(CS_UCS2_BE, set.id, ucs2);
    EXPECT_EQ(ToHex(r.out), ToHex(bytes)) << Cs_Name(set.id);
    CharInfo unit = {CS_UCS2_BE, 14, 0, 2, {0x00, 0x00}}, out;
    // The entry is null where a charset is written through another one, so it must be tested
    // before the call.
    if (kCsBridges[set.id].from_ucs2) {
      EXPECT_EQ(kCsBridges[set.id].from_ucs2(&unit, &out) > 0, WritesNul(writer));
    }
  }
}

TEST(OneByte, InGroupConversionMapsByCharacter) {
  for (const OneByteSet& from : Sets()) {
    for (const OneByteSet& to : Sets()) {
      // Group 0 means that a charset belongs to no group, so two such sets must not be taken as
      // related.
      if (Cs_Group(from.id) != Cs_Group(to.id) || Cs_Group(from.id) == 0) continue;
      std::string all, want;
      for (int b = 0; b < 256; ++b) {
        all.push_back(char(b));
        int32_t v = Cs_OneByteDecodeValue(from.id, uint8_t(b));
        // Within a group ASCII bytes are copied, including 00, even for targets that drop U+0000
        // coming from Unicode. Converting a set to itself keeps bytes that have no character as
        // well.
        if (from.id == to.id || b < 0x80) {
          want.push_back(char(b));
          continue;
        }
        // Other bytes are matched by character: C0 in windows-1251 is U+0410, which koi8-r holds
        // at E1. A byte that fails in either step is dropped.
        int32_t mapped = v < 0 ? kNone : Cs_OneByteEncodeValue(to.id, uint32_t(v));
        if (mapped != kNone) want.push_back(char(mapped));
      }
      ConvertResult r = Convert(from.id, to.id, all);
      EXPECT_EQ(ToHex(r.out), ToHex(want)) << Cs_Name(from.id) << " to " << Cs_Name(to.id);
      EXPECT_EQ(r.consumed, 256);
    }
  }
}

// The UCS-2 columns are big-endian pairs. Many rows that lose a character have a 41 after it,
// which shows that the conversion drops just that character and carries on.
const ConvertCase kCases[] = {
    {"koi8-r A3", CS_KOI8_R, CS_UCS2_BE, "A3 A0", "04 51 25 50"},
    {"koi8-r from U+2552", CS_UCS2_BE, CS_KOI8_R, "25 52", "A2"},
    {"ISO-8859-5 FD", CS_ISO_8859_5, CS_UCS2_BE, "FD", "00 A7"},
    {"ISO-8859-4 CC", CS_ISO_8859_4, CS_UCS2_BE, "CC", "01 16"},
    {"ISO-8859-7 A4 has no character", CS_ISO_8859_7, CS_UTF8, "A4 41", "41"},
    {"U+011F to ISO-8859-9", CS_UCS2_BE, CS_ISO_8859_9, "01 1F", "F0"},
    {"windows-1254 to ISO-8859-9 unchanged", CS_WINDOWS_1254, CS_ISO_8859_9, "F0 FD FE DD DE",
     "F0 FD FE DD DE"},
    // Byte A1 of ISO-8859-2 is another letter (U+0104): the character is
    // dropped, never written as the byte of its own value.
    {"U+00A1 dropped by ISO-8859-2", CS_UCS2_BE, CS_ISO_8859_2, "00 A1 00 41", "41"},
    {"U+0104 in ISO-8859-2", CS_UCS2_BE, CS_ISO_8859_2, "01 04", "A1"},
    {"U+00A1 dropped by windows-1251", CS_UCS2_BE, CS_WINDOWS_1251, "00 A1 00 41", "41"},
    {"U+0000 dropped by windows-1251", CS_UCS2_BE, CS_WINDOWS_1251, "00 00 00 41", "41"},
    {"U+0000 kept by ISO-8859-1", CS_UCS2_BE, CS_ISO_8859_1, "00 00", "00"},
    {"windows-1251 C0 to koi8-r", CS_WINDOWS_1251, CS_KOI8_R, "C0", "E1"},
    {"windows-1251 C0 to ISO-8859-5", CS_WINDOWS_1251, CS_ISO_8859_5, "C0", "B0"},
    {"US-ASCII 80 to UTF-8", CS_US_ASCII, CS_UTF8, "80", ""},
    {"a missing Latin-1 letter is dropped, not remapped", CS_UTF8, CS_ISO_8859_2, "C3 80 41", "41"},
    {"a missing Latin-1 letter in Greek", CS_UTF8, CS_ISO_8859_7, "C3 A9", ""},
    {"US-ASCII gets no high bytes", CS_UTF8, CS_US_ASCII, "C3 A9 41", "41"},
    {"euro in windows-1250 from its lower byte", CS_UCS2_BE, CS_WINDOWS_1250, "20 AC", "80"},
    {"windows-1250 88 is the euro too", CS_WINDOWS_1250, CS_UTF8, "88", "E2 82 AC"},
};

TEST(OneByte, EdgeCases) {
  ExpectConversions(kCases);
}

// In the sets that classify their bytes, control codes give 1, other ASCII 2, the range around 85
// gives 4 and high letters 5. Class 0 is what remains for a high byte of US-ASCII and for the sets
// whose codec has no length function.
TEST(OneByte, DecoderClasses) {
  struct {
    int32_t id;
    uint8_t byte;
    int32_t klass;
  } cases[] = {{CS_WINDOWS_1252, 0x09, 1}, {CS_WINDOWS_1252, 0x41, 2}, {CS_WINDOWS_1252, 0x85, 4},
               {CS_WINDOWS_1252, 0xE9, 5}, {CS_US_ASCII, 0xE9, 0},     {CS_KOI8_R, 0x85, 0},
               {CS_WINDOWS_874, 0xA1, 0},  {CS_ISO_8859_8_I, 0xE0, 5}};
  for (const auto& c : cases) {
    CharInfo info;
    EXPECT_EQ(Cs_ReadChar(&info, &c.byte, 1, c.id), 1);
    EXPECT_EQ(info.klass, c.klass) << Cs_Name(c.id) << " " << int(c.byte);
    EXPECT_EQ(info.charset, c.id);
  }
  // A null length function is a valid entry: the loop above reads both charsets one byte at a time
  // all the same. Code that calls through this table has to allow for it.
  EXPECT_EQ(kCsCodecs[CS_KOI8_R].length, nullptr);
  EXPECT_EQ(kCsCodecs[CS_WINDOWS_874].length, nullptr);
  // windows-1254 has no encoder of its own; the substitute names the charset its text is written
  // in.
  EXPECT_EQ(kCsBridges[CS_WINDOWS_1254].from_ucs2, nullptr);
  EXPECT_EQ(kCsBridges[CS_WINDOWS_1254].target_substitute, CS_ISO_8859_9);
}

}  // namespace

namespace {

// The direct paths between one-byte and Unicode charsets give what the
// character-wise bridge conversion gives, on random text both ways.
TEST(OneByte, DirectPathsMatchTheBridges) {
  // The fixed seed makes each run use the same texts, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 0 to 63, so empty text is possible. As the bytes are random, the Unicode
    // direction also meets malformed and truncated sequences, which both paths must treat alike.
    std::string text(rng() % 64, '\0');
    for (char& c : text) c = char(rng());
    for (const OneByteSet& set : Sets()) {
      // This relies on the ids from CS_UTF8 to CS_UCS4_LE being consecutive and all of them
      // Unicode forms.
      for (int32_t unicode = CS_UTF8; unicode <= CS_UCS4_LE; ++unicode) {
        for (int direction = 0; direction < 2; ++direction) {
          int32_t from = direction ? unicode : set.id, to = direction ? set.id : unicode;
          if (!kCsBridges[to].from_ucs2) continue;  // windows-1254 is written through a chain
          const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
          int32_t n = int32_t(text.size()), used_bridge, used_direct;
          // Four bytes per source byte cover the widest case, one byte turned into a UCS-4 unit.
          // The extra byte keeps data() from being null for empty text, which would turn the
          // writing call into a measuring one.
          std::vector<uint8_t> bridge(text.size() * 4 + 1), direct(text.size() * 4 + 1);
          int32_t a = Cs_ConvertCharwise(bytes, n, from, bridge.data(), to, &used_bridge);
          int32_t b = direction
                          ? Cs_UnicodeToOneByte(bytes, n, from, direct.data(), to, &used_direct)
                          : Cs_OneByteToUnicode(bytes, n, from, direct.data(), to, &used_direct);
          // The counts must agree before the contents are compared, since each range below is cut
          // to its own count.
          ASSERT_EQ(a, b) << Cs_Name(from) << " to " << Cs_Name(to);
          ASSERT_EQ(used_bridge, used_direct);
          ASSERT_EQ(std::string(bridge.begin(), bridge.begin() + a),
                    std::string(direct.begin(), direct.begin() + b));
          // Measuring agrees with writing.
          ASSERT_EQ(Cs_ConvertCharwise(bytes, n, from, nullptr, to, &used_bridge), a);
          ASSERT_EQ(direction ? Cs_UnicodeToOneByte(bytes, n, from, nullptr, to, &used_direct)
                              : Cs_OneByteToUnicode(bytes, n, from, nullptr, to, &used_direct),
                    b);
        }
      }
    }
  }
}

// Long ASCII runs go to UTF-8 a word at a time: a byte above 0x7F (or a
// NUL) at every position of a run, and runs of every length, still convert
// as the character-wise bridge converts them.
TEST(OneByte, AsciiRunsCutAtEveryPositionMatchTheBridge) {
  // E9, 80 and FF have the high bit set but mean different things from set to set, or nothing at
  // all. NUL is ASCII and has to pass through as an ordinary byte.
  for (const uint8_t odd : {uint8_t(0xE9), uint8_t(0x80), uint8_t(0xFF), uint8_t(0)}) {
    // Up to 40 bytes gives runs shorter than a word, exact multiples of one, and each possible
    // remainder after several words.
    for (int32_t length = 0; length <= 40; ++length) {
      // Position -1 stands for a run without the odd byte, and it is the only pass for length 0.
      for (int32_t at = -1; at < length; ++at) {
        std::string text(size_t(length), 'a');
        // The letters change from place to place, so bytes that are swapped, repeated or skipped
        // show up in the comparison.
        for (int32_t i = 0; i < length; ++i) text[size_t(i)] = char('A' + i % 26);
        if (at >= 0) text[size_t(at)] = char(odd);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (const OneByteSet& set : Sets()) {
          int32_t used_bridge, used_direct;
          std::vector<uint8_t> bridge(text.size() * 4 + 1), direct(text.size() * 4 + 1);
          int32_t a =
              Cs_ConvertCharwise(bytes, length, set.id, bridge.data(), CS_UTF8, &used_bridge);
          int32_t b =
              Cs_OneByteToUnicode(bytes, length, set.id, direct.data(), CS_UTF8, &used_direct);
          ASSERT_EQ(a, b) << Cs_Name(set.id) << " length " << length << " at " << at;
          ASSERT_EQ(used_bridge, used_direct);
          ASSERT_EQ(std::string(bridge.begin(), bridge.begin() + a),
                    std::string(direct.begin(), direct.begin() + b));
          // The measuring call must count the same bytes as the writing one, wherever the run is
          // broken.
          ASSERT_EQ(b, Cs_OneByteToUnicode(bytes, length, set.id, nullptr, CS_UTF8, &used_direct));
        }
      }
    }
  }
}

}  // namespace
