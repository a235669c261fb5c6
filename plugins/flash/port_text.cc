// Clock, dates and text encodings of the Flash port.

#include "plugins/flash/port_text.h"

#include <cstring>

#include "base/charset.h"
#include "base/time.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/pools.h"
#include "port/clock.h"

namespace {

constexpr int32_t kCharsetShiftJis = 1;
constexpr int32_t kCharsetLatin1 = 4;
constexpr int32_t kCharsetUtf8 = 31;
constexpr double kMsPerDay = 86400000.0;

// Null drops the log texts.
FlashDebugSink g_sink = nullptr;
// Shared by all call contexts, so the answers never go back from one context to another either.
double g_last_time = 0.0;  // the latest answer of the wall clock

// windows-1252 bytes 0x80-0x9F as UTF-8; the five the code page leaves
// undefined stand for the C1 controls of the same value.
struct Cp1252Entry {
  uint8_t length;
  uint8_t bytes[3];
};
constexpr Cp1252Entry kCp1252[32] = {
    {3, {0xE2, 0x82, 0xAC}}, {2, {0xC2, 0x81}},       {3, {0xE2, 0x80, 0x9A}},
    {2, {0xC6, 0x92}},       {3, {0xE2, 0x80, 0x9E}}, {3, {0xE2, 0x80, 0xA6}},
    {3, {0xE2, 0x80, 0xA0}}, {3, {0xE2, 0x80, 0xA1}}, {2, {0xCB, 0x86}},
    {3, {0xE2, 0x80, 0xB0}}, {2, {0xC5, 0xA0}},       {3, {0xE2, 0x80, 0xB9}},
    {2, {0xC5, 0x92}},       {2, {0xC2, 0x8D}},       {2, {0xC5, 0xBD}},
    {2, {0xC2, 0x8F}},       {2, {0xC2, 0x90}},       {3, {0xE2, 0x80, 0x98}},
    {3, {0xE2, 0x80, 0x99}}, {3, {0xE2, 0x80, 0x9C}}, {3, {0xE2, 0x80, 0x9D}},
    {3, {0xE2, 0x80, 0xA2}}, {3, {0xE2, 0x80, 0x93}}, {3, {0xE2, 0x80, 0x94}},
    {2, {0xCB, 0x9C}},       {3, {0xE2, 0x84, 0xA2}}, {2, {0xC5, 0xA1}},
    {3, {0xE2, 0x80, 0xBA}}, {2, {0xC5, 0x93}},       {2, {0xC2, 0x9D}},
    {2, {0xC5, 0xBE}},       {2, {0xC5, 0xB8}},
};

// A fresh allocation each time, never a shared constant, so callers can pass any result to
// Flash_Free.
char* EmptyText() {
  auto* text = static_cast<char*>(Flash_Alloc(1));
  text[0] = '\0';
  return text;
}

// Measures, allocates measured + 1, converts, ends with a NUL.
char* ConvertWith(const char* text, int32_t to, int32_t from) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  const size_t n = std::strlen(text);
  // CsText carries an int32_t length, so a longer text gives an empty result.
  if (n == 0 || n > size_t(INT32_MAX)) return EmptyText();
  CsText measure = {bytes, int32_t(n)};
  const int32_t measured = Cs_Convert(nullptr, &measure, to, from);
  // INT32_MAX is refused because measured + 1 would overflow.
  if (measured <= 0 || measured == INT32_MAX) return EmptyText();
  auto* out = static_cast<char*>(Flash_Alloc(measured + 1));
  // A new descriptor for the second pass, so nothing the measuring call did to the first one
  // carries over.
  CsText source = {bytes, int32_t(n)};
  const int32_t produced = Cs_Convert(reinterpret_cast<uint8_t*>(out), &source, to, from);
  if (produced <= 0) {
    Flash_Free(out);
    return EmptyText();
  }
  // The index is held to measured, the last byte of the allocation: with 6 measured the block has
  // 7 bytes and the NUL goes to out[6] at the latest.
  out[produced < measured ? produced : measured] = '\0';
  return out;
}

}  // namespace

uint32_t Flash_GetTicks() {
  return Port_GetEngineTicks();
}

const char* Flash_GetLocaleName() {
  return "ja";
}

// Stores the wall clock and the tick count of the same moment. Flash_GetTimeMs adds elapsed ticks
// to this pair, so both must be set together.
void Flash_RebaseClock() {
  FlashCallContext* c = Flash_GetCallContext();
  Time_Now(&c->clock_base);
  c->clock_ticks = Port_GetEngineTicks();
}

// Base time plus elapsed ticks, not the wall clock itself: a clock change within the same day is
// not followed until the day number differs. Answers 0 when the wall clock fails, leaving
// g_last_time as it was.
double Flash_GetTimeMs() {
  TimeValue now;
  if (!Time_Now(&now)) return 0.0;
  FlashCallContext* c = Flash_GetCallContext();
  // Rebases for a day earlier or later; this must come before elapsed is computed, since it
  // replaces both base values.
  if (now.days != c->clock_base.days) Flash_RebaseClock();
  // The engine clock wraps at 2^32; the difference stays right.
  const uint32_t elapsed = Port_GetEngineTicks() - c->clock_ticks;
  // Unsigned subtraction carries over the wrap: base ticks 0xFFFFFFF0 and current ticks 0x10 give
  // 32.
  double value = double(c->clock_base.days) * kMsPerDay + double(c->clock_base.milliseconds) +
                 double(elapsed);
  // A rebase can land before the previous answer; that answer is then repeated until time catches
  // up.
  if (value < g_last_time) value = g_last_time;
  g_last_time = value;
  return value;
}

double Flash_GetZoneOffset() {
  // The bias is in minutes with the opposite sign: -540 gives +32400000 ms.
  return -double(Port_GetTimeZoneBias()) * 60000.0;
}

double Flash_GetDaylightOffset() {
  return 0.0;
}

int Flash_IsDoubleByteCodePage(int32_t) {
  return 1;
}

int Flash_IsLeadByte(uint8_t byte) {
  // 0xA0 to 0xDF answer 0, because Shift JIS keeps its single-byte katakana there.
  return (byte >= 0x80 && byte <= 0x9F) || byte >= 0xE0 ? 1 : 0;
}

char* Flash_Utf8ToNative(const char* text, int32_t latin1_flag) {
  if (text == nullptr) return EmptyText();
  // Only the low byte of the flag counts, so 0x100 still selects Shift JIS.
  return ConvertWith(text, (latin1_flag & 0xFF) ? kCharsetLatin1 : kCharsetShiftJis, kCharsetUtf8);
}

// Shift JIS goes through the charset converter, windows-1252 through the table here. Null and
// other kinds give an empty text, never null.
char* Flash_NativeToUtf8(const char* text, int32_t kind) {
  if (text == nullptr) return EmptyText();
  if (kind >= FLASH_TEXT_SHIFT_JIS && kind <= 6) return ConvertWith(text, kCharsetUtf8, kCharsetShiftJis);
  if (kind != FLASH_TEXT_WINDOWS_1252) return EmptyText();
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t length = 0;
  // Must count exactly what the loop below writes, as the buffer has no spare room. "A" followed
  // by 0xE9 counts 1 + 2, so 4 bytes are allocated.
  for (const uint8_t* p = bytes; *p != 0; ++p)
    length += *p < 0x80 ? 1 : *p < 0xA0 ? kCp1252[*p - 0x80].length : 2;
  if (length > size_t(INT32_MAX - 1)) return EmptyText();
  auto* out = static_cast<uint8_t*>(Flash_Alloc(int32_t(length + 1)));
  uint8_t* w = out;
  for (const uint8_t* p = bytes; *p != 0; ++p) {
    // From 0xA0 up the byte equals its code point and becomes two bytes: 0xE9 turns into 0xC3
    // 0xA9.
    if (*p < 0x80) {
      *w++ = *p;
    } else if (*p < 0xA0) {
      const Cp1252Entry& e = kCp1252[*p - 0x80];
      std::memcpy(w, e.bytes, e.length);
      w += e.length;
    } else {
      *w++ = uint8_t(0xC0 | (*p >> 6));
      *w++ = uint8_t(0x80 | (*p & 0x3F));
    }
  }
  *w = 0;
  return reinterpret_cast<char*>(out);
}

void Flash_NotifyHook(void*, intptr_t) {}

void Flash_SetDebugSink(FlashDebugSink sink) {
  g_sink = sink;
}

void Flash_DebugLog(const char* text) {
  if (g_sink != nullptr) g_sink(text);
}
