// The byte classes the CSS reader works with (ASCII only: every byte
// 0x80-0xFF belongs to an identifier, whatever the character set).
#pragma once

#include <cstdint>

// Space, tab, LF, VT, FF and CR.
inline bool Css_IsSpaceByte(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool Css_IsHexByte(uint8_t c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
// The value of a hex digit byte.
inline int Css_HexValue(uint8_t c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}
// A byte of an identifier: letters, digits, "-", "_" and 0x80-0xFF.
inline bool Css_IsIdentByte(uint8_t c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' ||
         c == '_' || c >= 0x80;
}
