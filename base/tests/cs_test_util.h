// Helpers shared by the character-set tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/charset.h"

struct ConvertResult {
  std::string out;   // bytes written
  int32_t result;    // Cs_Convert's answer
  int32_t consumed;  // source bytes consumed
  int32_t measured;  // the measuring call's answer
};

// Measures, then converts into a buffer of exactly the measured size (so a
// write past the bound is caught by the address checker).
inline ConvertResult Convert(int32_t from, int32_t to, const std::string& source) {
  ConvertResult r;
  const auto* bytes = reinterpret_cast<const uint8_t*>(source.data());
  CsText text = {bytes, int32_t(source.size())};
  r.measured = Cs_Convert(nullptr, &text, to, from);
  std::vector<uint8_t> dst(size_t(r.measured > 1 ? r.measured : 1));
  text = {bytes, int32_t(source.size())};
  r.result = Cs_Convert(dst.data(), &text, to, from);
  r.consumed = text.length;
  if (r.result > 0) r.out.assign(reinterpret_cast<const char*>(dst.data()), size_t(r.result));
  EXPECT_LE(r.result, r.measured) << "from " << from << " to " << to;
  return r;
}

// "41 FF 42" -> bytes.
inline std::string Hex(const char* text) {
  std::string out;
  int nibbles = 0, value = 0;
  for (const char* p = text; *p; ++p) {
    int d = *p >= '0' && *p <= '9'   ? *p - '0'
            : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
            : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                                     : -1;
    if (d < 0) continue;
    value = value * 16 + d;
    if (++nibbles == 2) {
      out.push_back(char(value));
      nibbles = value = 0;
    }
  }
  return out;
}

inline std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// One conversion with its expected output (hex) and consumed length (-1: the
// whole source).
struct ConvertCase {
  const char* what;
  int32_t from, to;
  const char* in;
  const char* out;
  int32_t consumed = -1;
};

template <size_t N>
void ExpectConversions(const ConvertCase (&cases)[N]) {
  for (const ConvertCase& c : cases) {
    std::string in = Hex(c.in);
    ConvertResult r = Convert(c.from, c.to, in);
    EXPECT_EQ(ToHex(r.out), ToHex(Hex(c.out))) << c.what;
    EXPECT_EQ(r.consumed, c.consumed < 0 ? int32_t(in.size()) : c.consumed) << c.what;
  }
}
