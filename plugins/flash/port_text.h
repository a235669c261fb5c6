// The Flash port's clock, dates, locale and text encodings, as the player
// core asks for them.
//
// Does not: add daylight saving to the zone offset, or report any locale
// but "ja". Texts it makes come from the current pool set, so a failed
// allocation leaves the core call by the out-of-memory jump: call these
// only inside an entry of the glue.
//
// The wall clock advances from the engine clock within a UTC day and is
// set again from the date when the day changes; it never goes back.
#pragma once

#include <cstdint>

uint32_t Flash_GetTicks();
const char* Flash_GetLocaleName();
// A new clock base: the date and time now and the engine tick with it.
void Flash_RebaseClock();
// Milliseconds since 1970-01-01 UTC; 0.0 when the date cannot be read.
double Flash_GetTimeMs();
// Local time minus UTC, ms (32400000 for UTC+9).
double Flash_GetZoneOffset();
double Flash_GetDaylightOffset();
int Flash_IsDoubleByteCodePage(int32_t code_page);
// 1 when the byte starts a two-byte Shift_JIS character.
int Flash_IsLeadByte(uint8_t byte);

// Text kinds of Flash_NativeToUtf8.
enum : int32_t {
  FLASH_TEXT_WINDOWS_1252 = 3,
  FLASH_TEXT_SHIFT_JIS = 4,  // 5 and 6 are Shift_JIS too
};
// New NUL-terminated texts (pool memory; never null): UTF-8 to ISO-8859-1
// (low byte of the flag set) or Shift_JIS; and a native text of the kind
// to UTF-8.
char* Flash_Utf8ToNative(const char* text, int32_t latin1_flag);
char* Flash_NativeToUtf8(const char* text, int32_t kind);
// Called by the core after text edits and key handling: nothing to do.
void Flash_NotifyHook(void* object, intptr_t value);

// The port's diagnostic texts go to a debug log that prints nothing;
// tests may listen (null: nobody).
using FlashDebugSink = void (*)(const char* text);
void Flash_SetDebugSink(FlashDebugSink sink);
void Flash_DebugLog(const char* text);
