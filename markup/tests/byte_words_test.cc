// The word and block tests of the markup scanners against a plain byte
// loop: every stop byte at every position of a block, at every offset of
// the buffer, and counts over lengths around the block and round sizes.
#include "markup/byte_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using byte_words::kBlockBytes;

int32_t FirstOfFourByLoop(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  for (int32_t i = 0; i < kBlockBytes; ++i)
    if (p[i] == a || p[i] == b || p[i] == c || p[i] == d) return i;
  return kBlockBytes;
}

TEST(ByteWordsTest, FirstOfFourFindsTheFirstStopAnywhere) {
  // Fillers next to the stops and the bytes that upset word tricks (a byte
  // one above or below a stop, 0x00, 0x80, 0xFF).
  const uint8_t kFillers[] = {'a', 0x00, 0x80, 0xFF, '\n' + 1, '\r' - 1, '<' - 1, '&' + 1};
  const uint8_t kStops[] = {'\n', '\r', '<', '&'};
  std::vector<uint8_t> buffer(3 * kBlockBytes);
  for (uint8_t filler : kFillers) {
    for (int32_t offset = 0; offset < kBlockBytes; ++offset) {
      for (int32_t at = -1; at < kBlockBytes; ++at) {
        for (uint8_t stop : kStops) {
          std::fill(buffer.begin(), buffer.end(), filler);
          if (at >= 0) buffer[size_t(offset + at)] = stop;
          // A second stop after the first must not be the one found.
          if (at >= 0 && at + 1 < kBlockBytes) buffer[size_t(offset + at + 1)] = '&';
          const uint8_t* p = buffer.data() + offset;
          ASSERT_EQ(byte_words::FirstOfFour(p, '\n', '\r', '<', '&'),
                    FirstOfFourByLoop(p, '\n', '\r', '<', '&'))
              << "filler " << int(filler) << " offset " << offset << " at " << at;
        }
      }
    }
  }
}

TEST(ByteWordsTest, CountByteCountsEveryMatch) {
  struct Case {
    int64_t length;  // bytes counted
    int32_t every;   // a match every this many bytes
  };
  // Around a block, around a word, and past the 255 blocks a counter holds.
  const Case kCases[] = {{0, 1},   {1, 1},   {7, 2},     {8, 3},     {15, 1},    {16, 1},
                         {17, 5},  {31, 2},  {33, 1},    {4079, 1},  {4080, 1},  {4081, 1},
                         {4096, 7}, {9000, 1}, {65537, 3}, {70000, 64}, {100, 1000}};
  for (const Case& c : kCases) {
    std::vector<uint8_t> bytes(size_t(c.length) + 1, 'x');
    int64_t expected = 0;
    for (int64_t i = 0; i < c.length; i += c.every) {
      bytes[size_t(i)] = '\n';
      ++expected;
    }
    bytes[size_t(c.length)] = '\n';  // one past the end: not counted
    EXPECT_EQ(byte_words::CountByte(bytes.data(), c.length, '\n'), expected)
        << "length " << c.length << " every " << c.every;
  }
}

}  // namespace
