/*
 * Turns bytes into Base64 text and back, and decodes quoted-printable text one line at a time.
 * Encoding uses one function twice: a call with a null output gives the size, the caller makes
 * room, and a second call writes. The append functions do this on a StrBuilder, and
 * Http_Base64ToBuf wraps one of them around a new buffer. Base64 decoding goes through a 256-entry
 * table from byte to 6-bit value; the one for the default alphabet is built on first use and kept.
 * The quoted-printable decoder stands apart and keeps no state between calls.
 */
#include "net/http_codec.h"

#include "base/bytes.h"

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kNotInAlphabet = 0xFF;
// At most 603979774 bytes, which encode to 805306368 characters, so (n + 2) / 3 * 4 cannot
// overflow.
constexpr int32_t kMaxEncodeInput = 0x5FFFFFFF / 4 * 3 / 2;  // output sizes stay in 31 bits

const uint8_t* DefaultTable() {
  static uint8_t table[256];
  static bool made = false;
  if (!made) {
    Http_Base64DecodeTable(nullptr, table);
    made = true;
  }
  return table;
}

int HexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

}  // namespace

// The answer 0 stands for an empty input and also for a length out of range; a caller that must
// tell them apart tests n itself.
int32_t Http_Base64Encode(char* output, const uint8_t* bytes, int32_t n, const char* alphabet,
                          int32_t line_length, const char* separator) {
  if (n < 0 || n > kMaxEncodeInput) return 0;
  const char* a = alphabet ? alphabet : kBase64Alphabet;
  const char* sep = separator ? separator : "\r\n";
  const int32_t sep_length = line_length > 0 ? Str_Length(sep) : 0;
  const int32_t chars = (n + 2) / 3 * 4;
  if (!output) {
    if (line_length <= 0) return chars;
    // A started line counts as a whole one: 4 bytes give 8 characters, and with a line length of 6
    // and a 2-byte separator that is 2 lines and 8 + 4 = 12 bytes. The sum is 64 bits wide because
    // short lines with a long separator can pass 31 bits.
    int64_t lines = chars == 0 ? 0 : (int64_t(chars) + line_length - 1) / line_length;
    int64_t total = chars + lines * sep_length;
    return total > INT32_MAX ? 0 : int32_t(total);
  }
  int32_t out = 0, column = 0;
  auto put = [&](char c) {
    output[out++] = c;
    if (line_length > 0 && ++column == line_length) {
      Mem_Copy(output + out, sep, sep_length);
      out += sep_length;
      column = 0;
    }
  };
  for (int32_t i = 0; i < n; i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indexes. The single byte 0x4D gives 0x4D0000,
    // indexes 19 and 16, and so "TQ==".
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < n) v |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < n) v |= bytes[i + 2];
    put(a[(v >> 18) & 63]);
    put(a[(v >> 12) & 63]);
    put(i + 1 < n ? a[(v >> 6) & 63] : '=');
    put(i + 2 < n ? a[v & 63] : '=');
  }
  // Ends a partly filled last line; after a full one the separator is already written and column
  // is 0.
  if (line_length > 0 && column > 0) {
    Mem_Copy(output + out, sep, sep_length);
    out += sep_length;
  }
  return out;
}

StrBuf Http_Base64ToBuf(const uint8_t* bytes, int32_t n) {
  StrBuf buf = Str_BufFromBytes(nullptr, 0);
  if (!buf) return nullptr;
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  int ok = Http_AppendBase64(buf, &b, bytes, n);
  Str_BuilderEnd(buf, &b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return nullptr;
  }
  return buf;
}

int Http_AppendBase64(StrBuf buf, StrBuilder* builder, const uint8_t* bytes, int32_t n) {
  // Tested here because the encoder's 0 for a bad length would otherwise pass as an empty text.
  if (n < 0 || n > kMaxEncodeInput) return 0;
  int32_t size = Http_Base64Encode(nullptr, bytes, n, nullptr, 0, nullptr);
  if (!Str_BuilderReserve(buf, builder, size)) return 0;
  builder->length += Http_Base64Encode(builder->data + builder->length, bytes, n, nullptr, 0,
                                       nullptr);
  return 1;
}

int Http_AppendBase64Text(StrBuf buf, StrBuilder* builder, const char* text) {
  if (!text) text = "";
  return Http_AppendBase64(buf, builder, reinterpret_cast<const uint8_t*>(text), Str_Length(text));
}

int Http_AppendBase64Buf(StrBuf buf, StrBuilder* builder, StrBuf other) {
  if (!other) return Http_AppendBase64(buf, builder, nullptr, 0);
  // The other buffer may move while this one grows: measure, reserve, then read it.
  int32_t n = Str_BufLength(other);
  // Measuring depends on n alone and never reads the bytes, so null will do.
  int32_t size = Http_Base64Encode(nullptr, nullptr, n, nullptr, 0, nullptr);
  if (!Str_BuilderReserve(buf, builder, size)) return 0;
  builder->length += Http_Base64Encode(builder->data + builder->length,
                                       static_cast<const uint8_t*>(*other), n, nullptr, 0, nullptr);
  return 1;
}

void Http_Base64DecodeTable(const char* alphabet, uint8_t table[256]) {
  const char* a = alphabet ? alphabet : kBase64Alphabet;
  Mem_Set(table, kNotInAlphabet, 256);
  for (int i = 0; i < 64 && a[i]; ++i) table[uint8_t(a[i])] = uint8_t(i);
}

int32_t Http_Base64Decode(const char* text, int32_t length, uint8_t* output, int32_t capacity,
                          const char* separator, const uint8_t* table) {
  if (!text || length < 1) return 0;
  if (!table) table = DefaultTable();
  const int32_t sep_length = separator ? Str_Length(separator) : 0;
  int32_t produced = 0, i = 0, have = 0;
  uint32_t group = 0;
  auto emit = [&](uint8_t byte) -> bool {
    if (output) {
      if (produced >= capacity) return false;
      output[produced] = byte;
    }
    ++produced;
    return true;
  };
  while (i < length) {
    if (sep_length > 0 && length - i >= sep_length && Mem_Compare(text + i, separator, sep_length) == 0)
      i += sep_length;
    // The separator may have been the last thing in the text, so the end is tested again before
    // the read.
    if (i >= length || text[i] == '=') break;
    uint8_t v = table[uint8_t(text[i++])];
    if (v == kNotInAlphabet) continue;
    group = group << 6 | v;
    if (++have == 4) {
      if (!emit(uint8_t(group >> 16)) || !emit(uint8_t(group >> 8)) || !emit(uint8_t(group)))
        return produced;
      have = 0;
      group = 0;
    }
  }
  // Two characters left over carry 12 bits, one byte and 4 spare bits; three carry 18, two bytes
  // and 2 spare. "TQ" gives 19 << 6 | 16 = 1232, and 1232 >> 4 = 77, the letter M. A single one
  // holds too few bits and is dropped.
  if (have == 2) {
    emit(uint8_t(group >> 4));
  } else if (have == 3) {
    if (emit(uint8_t(group >> 10))) emit(uint8_t(group >> 2));
  }
  return produced;
}

int32_t Http_Base64DecodeLines(const char* text, int32_t length, uint8_t* output,
                               int32_t* out_length) {
  int32_t capacity = out_length ? *out_length : 0;
  int32_t n = Http_Base64Decode(text, length, output, output ? capacity : 0, "\r\n", nullptr);
  if (out_length) *out_length = n;
  return length > 0 ? length : 0;
}

int32_t Http_QuotedPrintableDecode(const char* text, int32_t length, uint8_t* output,
                                   int32_t* out_length) {
  *out_length = 0;
  if (!text || length < 2) return 0;
  bool has_line_end = false;
  // The line end is looked for first, so that an incomplete line consumes nothing and writes
  // nothing.
  for (int32_t k = 0; k + 1 < length; ++k) {
    if (text[k] == '\r' && text[k + 1] == '\n') {
      has_line_end = true;
      break;
    }
  }
  if (!has_line_end) return 0;
  // Each step writes at most as many bytes as it consumes, which is why an output of the input's
  // length is enough.
  int32_t out = 0, i = 0;
  int32_t held_at = -1;  // start of a run of blanks not yet written
  auto flush = [&](int32_t until) {
    if (held_at < 0) return;
    for (int32_t k = held_at; k < until; ++k) output[out++] = uint8_t(text[k]);
    held_at = -1;
  };
  while (i < length) {
    uint8_t b = uint8_t(text[i]);
    if (b == '\r' && i + 1 < length && text[i + 1] == '\n') {
      held_at = -1;  // trailing blanks of a line are dropped
      output[out++] = '\r';
      output[out++] = '\n';
      i += 2;
      break;
    }
    if (b == ' ' || b == '\t') {
      if (held_at < 0) held_at = i;
      ++i;
      continue;
    }
    flush(i);
    if (b == '=') {
      if (i + 1 >= length) {
        output[out++] = '=';
        ++i;
        continue;
      }
      if (text[i + 1] == '\r' && i + 2 < length && text[i + 2] == '\n') {
        i += 3;  // a soft line break
        break;
      }
      // A valid hi proves that i + 2 is inside the text, so lo can be read without a second test.
      // "=3D" gives 3 << 4 | 13 = 61, an equals sign.
      int hi = i + 2 < length ? HexValue(uint8_t(text[i + 1])) : -1;
      int lo = hi >= 0 ? HexValue(uint8_t(text[i + 2])) : -1;
      if (lo >= 0) {
        output[out++] = uint8_t(hi << 4 | lo);
        i += 3;
      } else {
        output[out++] = '=';  // the bytes after it are taken as they come
        ++i;
      }
      continue;
    }
    if ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) output[out++] = b;
    ++i;  // other bytes are dropped
  }
  flush(i);
  *out_length = out;
  return i;
}
