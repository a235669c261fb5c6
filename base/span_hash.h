// A fast hash of a span of bytes for in-memory sharing indexes (style
// records, declaration blocks): tens of thousands of lookups a page, each
// over a hundred bytes or more. Only equal spans need equal hashes: these
// indexes compare the bytes themselves and are never walked in order, and
// the value is never stored outside the process. Text names and anything
// kept on file hash with Str_HashSpan instead.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Str_HashSpanFast(const void* bytes, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t h = 0x9E3779B9u ^ static_cast<uint32_t>(length);
  int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, p + i, 4);
    h ^= word;
    h *= 0x01000193u;
    h ^= h >> 15;
  }
  for (; i < length; ++i) {
    h ^= p[i];
    h *= 0x01000193u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}
