// The engine's persistent stores as bytes for the host: the cookie jar's
// persistent cookies as their export text, and the kept log-ins of the
// credential store as the password-store blob. The host keeps the bytes
// between runs (enciphered, in its own files) and hands them back at
// start.
//
// Does not: touch files. Without an HTTP handler (a failed set-up step)
// every entry answers as for an empty store and changes nothing.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/instance.h"

// A new buffer with the export text (empty for no persistent cookies) and
// its length; null (length 0) without a handler or when memory ran out.
StrBuf Eng_ExportCookies(EngineInstance* instance, int32_t* out_length);
// Nonzero when every line was read; 0 when one was malformed (skipped),
// memory ran out, or there is no handler.
int Eng_ImportCookies(EngineInstance* instance, const char* text, int32_t length);
// A count that moves whenever a cookie is stored or removed (it wraps): the
// host compares it with the count it last saved at. 0 without a handler.
uint32_t Eng_CookieChanges(EngineInstance* instance);

// Buffer null: the bytes of the blob; else writes it and answers its
// length. 0 without a handler or when no log-in is kept (nothing to store).
int32_t Eng_SavePasswords(EngineInstance* instance, uint8_t* buffer, int32_t size);
// 0 loaded; the blob's negative codes (net/password_db.h), -1 without a
// handler.
int32_t Eng_LoadPasswords(EngineInstance* instance, const uint8_t* bytes, int32_t length);
