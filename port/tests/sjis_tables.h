// Shift_JIS tables from python3's codecs, for the port's Shift_JIS tests: the
// character-set code's mapping that the port narrows (a stand-in until that
// code is linked in), and what the port must answer for every input.
#pragma once

#include <cstdint>
#include <vector>

struct SjisTables {
  std::vector<int32_t> cs_decode;    // 2-byte code -> code point, -1
  std::vector<int32_t> cs_encode;    // code point -> byte or 2-byte code, -1
  std::vector<int32_t> port_encode;  // unit -> Port_UnicodeToSjis
  std::vector<int32_t> port_decode;  // code -> Port_SjisToUnicode
  bool ok = false;                   // python3 ran
};

// Made once, on first use.
const SjisTables& GetSjisTables();
