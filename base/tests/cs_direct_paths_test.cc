// The direct conversion paths (whole-text loops of the Japanese, Korean and
// Chinese charsets to and from UTF-8, the ISO-2022-JP loop, the block copies
// of ASCII between UTF-8 and UCS-2) against the general paths they shortcut,
// on random mixed text cut at every position.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "base/charset.h"
#include "base/cs_unicode.h"
#include "base/tests/cs_test_util.h"

namespace {

// Turns the direct paths off for its lifetime.
struct GeneralPathsOnly {
  GeneralPathsOnly() { Cs_SetDirectPaths(0); }
  ~GeneralPathsOnly() { Cs_SetDirectPaths(1); }
};

using Rng = std::mt19937;

int Pick(Rng& rng, int n) {
  return int(rng() % uint32_t(n));
}

void AddAscii(Rng& rng, std::string* s) {
  int n = 1 + Pick(rng, 24);
  for (int i = 0; i < n; ++i) {
    int kind = Pick(rng, 20);
    // Mostly printable, now and then a control, the escape or a shift byte.
    s->push_back(kind == 0 ? char(Pick(rng, 0x20)) : kind == 1 ? '\x1B' : char(0x20 + Pick(rng, 0x5F)));
  }
}

void AddUtf8(std::string* s, uint32_t v) {
  uint8_t bytes[4];
  int32_t k = Cs_PutUtf8(v, bytes);
  s->append(reinterpret_cast<const char*>(bytes), size_t(k));
}

// Byte ranges of the two-byte charsets: lead bytes and second bytes that
// their length functions take, with some of every other value.
void AddTwoByte(Rng& rng, std::string* s, int32_t charset) {
  int n = 1 + Pick(rng, 12);
  for (int i = 0; i < n; ++i) {
    uint8_t lead, second;
    switch (charset) {
      case CS_SHIFT_JIS:
        lead = uint8_t(Pick(rng, 2) ? 0x81 + Pick(rng, 0x1F) : 0xE0 + Pick(rng, 0x1D));
        second = uint8_t(0x40 + Pick(rng, 0xBD));
        if (Pick(rng, 8) == 0) {  // a half-width katakana byte
          s->push_back(char(0xA1 + Pick(rng, 0x3F)));
          continue;
        }
        break;
      case CS_EUC_JP:
        lead = uint8_t(Pick(rng, 10) == 0 ? 0x8E + Pick(rng, 2) : 0xA1 + Pick(rng, 0x5E));
        second = uint8_t(0xA1 + Pick(rng, 0x5E));
        if (lead == 0x8F) s->push_back(char(lead)), lead = uint8_t(0xA1 + Pick(rng, 0x5E));
        break;
      case CS_KS_C_5601:
      case CS_GBK:
        lead = uint8_t(0x81 + Pick(rng, 0x7E));
        second = uint8_t(0x40 + Pick(rng, 0xBF));
        break;
      case CS_BIG5:
        lead = uint8_t(0xA1 + Pick(rng, 0x59));
        second = uint8_t(Pick(rng, 2) ? 0x40 + Pick(rng, 0x3F) : 0xA1 + Pick(rng, 0x5E));
        break;
      default:  // EUC-KR, GB2312: both bytes A1-FE
        lead = uint8_t(0xA1 + Pick(rng, 0x5E));
        second = uint8_t(0xA1 + Pick(rng, 0x5E));
        break;
    }
    s->push_back(char(lead));
    s->push_back(char(second));
  }
}

void AddIso2022Jp(Rng& rng, std::string* s) {
  static const char* const kEscapes[] = {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I",
                                         "\x1B$(B", "\x1B|",  "\x1B$",  "\x1B(",  "\x0E",
                                         "\x0F",    "\x1BN"};
  switch (Pick(rng, 4)) {
    case 0:
      s->append(kEscapes[Pick(rng, 12)]);
      break;
    case 1:
      AddAscii(rng, s);
      break;
    default: {
      int n = 1 + Pick(rng, 16);
      for (int i = 0; i < n; ++i) s->push_back(char(Pick(rng, 16) ? 0x21 + Pick(rng, 0x5E) : Pick(rng, 0x100)));
    }
  }
}

void AddUnicodeText(Rng& rng, std::string* s) {
  int n = 1 + Pick(rng, 10);
  for (int i = 0; i < n; ++i) {
    switch (Pick(rng, 10)) {
      case 0:
        AddUtf8(s, 0x80 + uint32_t(Pick(rng, 0x780)));  // two bytes
        break;
      case 1:
        AddUtf8(s, 0x10000 + uint32_t(Pick(rng, 0x1000)));  // four bytes
        break;
      case 2: {  // a form that is not well formed
        static const char* const kBad[] = {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xEF\xBB\xBF",
                                           "\xF8\x88\x80\x80\x80", "\xC3", "\xE6\x97", "\x80"};
        s->append(kBad[Pick(rng, 8)]);
        break;
      }
      case 3:  // punctuation and symbols of the Japanese, Korean and Chinese code pages
        AddUtf8(s, 0x2000 + uint32_t(Pick(rng, 0x1400)));
        break;
      case 4:  // full-width and half-width forms
        AddUtf8(s, 0xFF00 + uint32_t(Pick(rng, 0xF0)));
        break;
      default:  // kana, Hangul and ideographs
        AddUtf8(s, 0x3040 + uint32_t(Pick(rng, 0x8000)));
        break;
    }
  }
}

std::string MixedText(Rng& rng, int32_t charset) {
  std::string s;
  while (s.size() < 90) {
    int kind = Pick(rng, 10);
    if (charset == CS_ISO_2022_JP) {
      AddIso2022Jp(rng, &s);
    } else if (charset == CS_UTF8 || charset == CS_UCS2_BE || charset == CS_UCS2_LE) {
      if (kind < 4) AddAscii(rng, &s);
      else AddUnicodeText(rng, &s);
    } else if (kind < 4) {
      AddAscii(rng, &s);
    } else if (kind < 8) {
      AddTwoByte(rng, &s, charset);
    } else {
      s.push_back(char(0x80 + Pick(rng, 0x80)));  // a byte of any kind
    }
  }
  if (charset == CS_UCS2_BE || charset == CS_UCS2_LE) {
    // Its UCS-2 form (the units of the text's characters, surrogates of the
    // characters above FFFF and all), with a stray unit now and then.
    std::string units;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    CsText text = {p, int32_t(s.size())};
    std::string utf16(s.size() * 2 + 8, '\0');
    int32_t k = Cs_Convert(reinterpret_cast<uint8_t*>(utf16.data()), &text,
                           charset == CS_UCS2_BE ? CS_UTF16_BE : CS_UTF16_LE, CS_UTF8);
    utf16.resize(size_t(k > 0 ? k : 0));
    if (Pick(rng, 2)) utf16.insert(size_t(Pick(rng, int(utf16.size()) / 2 + 1)) * 2, "\xFE\xFF\xD8\x00");
    return utf16;
  }
  return s;
}

void ExpectSameOnEveryCut(int32_t from, int32_t to, const std::string& text) {
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    std::string piece = text.substr(0, cut);
    ConvertResult direct = Convert(from, to, piece);
    ConvertResult general;
    {
      GeneralPathsOnly off;
      general = Convert(from, to, piece);
    }
    ASSERT_EQ(direct.result, general.result) << from << "->" << to << " " << ToHex(piece);
    ASSERT_EQ(direct.consumed, general.consumed) << from << "->" << to << " " << ToHex(piece);
    ASSERT_EQ(direct.measured, general.measured) << from << "->" << to << " " << ToHex(piece);
    ASSERT_EQ(ToHex(direct.out), ToHex(general.out)) << from << "->" << to << " " << ToHex(piece);
  }
}

TEST(DirectPaths, EqualTheGeneralPathsOnMixedText) {
  struct Pair {
    int32_t from, to;
  };
  const Pair pairs[] = {
      {CS_SHIFT_JIS, CS_UTF8}, {CS_EUC_JP, CS_UTF8},     {CS_ISO_2022_JP, CS_UTF8},
      {CS_EUC_KR, CS_UTF8},    {CS_KS_C_5601, CS_UTF8},  {CS_GB2312, CS_UTF8},
      {CS_GBK, CS_UTF8},       {CS_BIG5, CS_UTF8},       {CS_UTF8, CS_SHIFT_JIS},
      {CS_UTF8, CS_EUC_JP},    {CS_UTF8, CS_EUC_KR},     {CS_UTF8, CS_KS_C_5601},
      {CS_UTF8, CS_GB2312},    {CS_UTF8, CS_GBK},        {CS_UTF8, CS_BIG5},
      {CS_UTF8, CS_UCS2_BE},   {CS_UTF8, CS_UCS2_LE},    {CS_UCS2_BE, CS_UTF8},
      {CS_UCS2_LE, CS_UTF8},
  };
  Rng rng(77);
  for (const Pair& pair : pairs) {
    for (int round = 0; round < 8; ++round) {
      ExpectSameOnEveryCut(pair.from, pair.to, MixedText(rng, pair.from));
      if (HasFatalFailure()) return;
    }
  }
}

// Long ASCII runs cross the block loops' boundaries at every alignment.
TEST(DirectPaths, AsciiBlocksAtEveryAlignment) {
  Rng rng(5);
  for (int32_t charset : {CS_UTF8, CS_SHIFT_JIS, CS_GBK, CS_EUC_KR}) {
    std::string text;
    for (int i = 0; i < 70; ++i) text.push_back(char(0x20 + Pick(rng, 0x5F)));
    text += charset == CS_UTF8 ? "\xE6\x97\xA5" : "\xB0\xA1";
    for (int i = 0; i < 40; ++i) text.push_back(char(0x20 + Pick(rng, 0x5F)));
    for (size_t start = 0; start < 20; ++start) {
      std::string piece = text.substr(start);
      if (charset == CS_UTF8) {
        ExpectSameOnEveryCut(CS_UTF8, CS_UCS2_BE, piece);
        ExpectSameOnEveryCut(CS_UTF8, CS_SHIFT_JIS, piece);
      } else {
        ExpectSameOnEveryCut(charset, CS_UTF8, piece);
      }
      if (HasFatalFailure()) return;
    }
  }
  std::string ucs2;
  for (int i = 0; i < 60; ++i) ucs2 += std::string("\0", 1) + char(0x20 + Pick(rng, 0x5F));
  ucs2 += "\x65\xE5";
  for (int i = 0; i < 40; ++i) ucs2 += std::string("\0", 1) + char(0x20 + Pick(rng, 0x5F));
  for (size_t start = 0; start < 34; start += 2)
    ExpectSameOnEveryCut(CS_UCS2_BE, CS_UTF8, ucs2.substr(start));
}

}  // namespace
