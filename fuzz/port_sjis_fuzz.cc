// The port's own Shift_JIS conversions. Checks: a byte string converts into
// exactly its byte count plus one units (the output is sized so, so a write
// past it is caught) and ends with a 0 unit; up to a NUL, the NUL-ended form
// converts as the counted one and counts its terminator; a code's character
// converts back to a code of the same character, and a character's code
// back to a character of the same code.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/sjis.h"

namespace {

constexpr uint16_t kUnmapped = 0x3F;  // "?"

void Check(bool ok) {
  if (!ok) std::abort();
}

// `length` is the byte count; `count` what the call is given (the same, or
// 0xFFFFFFFF for a NUL-ended text).
std::vector<uint16_t> Convert(const uint8_t* bytes, uint32_t length, uint32_t count,
                              uint32_t* answer) {
  std::vector<uint16_t> out(size_t(length) + 1, 0xA5A5);
  *answer = Port_SjisStringToWide(0, 0, bytes, count, out.data());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  const uint32_t count = uint32_t(size);
  uint32_t written = 0;
  std::vector<uint16_t> counted = Convert(data, count, count, &written);
  Check(written <= count && counted[written] == 0);
  for (uint32_t i = 0; i < written; ++i) {
    const uint16_t unit = counted[i];
    if (unit == kUnmapped) continue;
    const uint32_t code = Port_UnicodeToSjis(unit);
    Check(code != kUnmapped && Port_SjisToUnicode(code) == unit);
  }

  // The same bytes up to the first NUL, NUL-ended.
  const uint32_t text_length = uint32_t(strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<uint8_t> text(data, data + text_length);
  text.push_back(0);
  uint32_t with_terminator = 0;
  std::vector<uint16_t> ended = Convert(text.data(), text_length, 0xFFFFFFFFu, &with_terminator);
  uint32_t prefix_written = 0;
  std::vector<uint16_t> prefix = Convert(data, text_length, text_length, &prefix_written);
  Check(with_terminator == prefix_written + 1);
  Check(std::memcmp(ended.data(), prefix.data(), (prefix_written + 1) * sizeof(uint16_t)) == 0);

  // Single codes and characters, two bytes at a time.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint32_t code = uint32_t(data[i]) << 8 | data[i + 1];
    for (uint32_t c : {code, uint32_t(data[i])}) {
      const uint16_t unit = Port_SjisToUnicode(c);
      if (unit != kUnmapped) Check(Port_SjisToUnicode(Port_UnicodeToSjis(unit)) == unit);
    }
    const uint16_t unit = uint16_t(code);
    const uint32_t back = Port_UnicodeToSjis(unit);
    Check(back <= 0xFFFF);
    if (back != kUnmapped) Check(Port_UnicodeToSjis(Port_SjisToUnicode(back)) == back);
  }
  // No bytes: nothing but the terminator.
  uint16_t single = 0xA5A5;
  Check(Port_SjisStringToWide(0, 0, nullptr, 5, &single) == 0 && single == 0);
  return 0;
}
