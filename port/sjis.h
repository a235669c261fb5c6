// The port's own Shift_JIS conversions: one code each way and a byte string
// to UTF-16, beside the engine's character-set converters.
//
// Does not: know vendor extensions (the NEC row 13, the IBM rows and the
// user-defined area are unmapped), carry decoder state, or substitute
// anything but "?" (0x3F) for an unmapped code. The coded set is ASCII, the
// half-width katakana of JIS X 0201 and JIS X 0208 in its Shift_JIS form,
// with the wave dash U+301C, the double vertical line U+2016, the minus sign
// U+2212, the horizontal bar U+2015, the full-width reverse solidus U+FF3C
// and the Latin-1 signs U+00A2, U+00A3, U+00AC.
//
// The JIS X 0208 table itself belongs to the character-set code (its
// Shift_JIS mapping); these functions narrow that mapping to the set above.
#pragma once

#include <cstdint>

// A Shift_JIS code: a byte value below 0x100, or lead byte * 256 + trail byte.
uint32_t Port_UnicodeToSjis(uint16_t unit);
uint16_t Port_SjisToUnicode(uint32_t code);

// Converts count bytes (0xFFFFFFFF: up to the NUL) to UTF-16, one unit per
// character, and stores a 0 unit after them; out needs room for the byte
// count plus 1 units. Null bytes are an empty input. Answers the units written, plus 1 for a
// NUL-terminated input (its terminator counts). A lead byte that is the last byte of the input
// becomes "?". The two first words are not used.
uint32_t Port_SjisStringToWide(uint32_t unused1, uint32_t unused2, const uint8_t* bytes,
                               uint32_t count, uint16_t* out);
