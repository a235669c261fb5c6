// The two string operations that convert between character sets: a new
// buffer in the storage charset, and a builder append through Cs_Convert.
//
// Does not: substitute characters (what the target lacks is dropped, as in
// every conversion), or cut a stateful source (ISO-2022-JP) into chunks: a
// chunk that starts inside a shifted run would be read unshifted.
#pragma once

#include <cstdint>

#include "base/strings.h"

// A new buffer holding `bytes` converted from charset `id` to the storage
// charset of its script group (UTF-8 for every group); for an id outside the
// registry the bytes are copied as they stand and the charset used is -1.
// *out_id (when given) receives the charset used. Null when out of memory or
// when the conversion fails (nothing is left allocated).
StrBuf Str_BufToStorageCharset(const char* bytes, int32_t length, int32_t id, int32_t* out_id);

// Appends `bytes` converted from charset `from` to `to`. Long texts between
// two different charsets of the registry go in chunks of whole source
// characters, at most 102400 / (the target's maximum bytes per character)
// bytes each, so no step measures or writes more than about 100 KB at once.
// *out_appended (when given) receives the bytes appended. 1 done; 0 when no
// room could be made or the conversion failed (the builder is unchanged).
int Str_BuilderAppendConverted(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                               int32_t to, int32_t from, int32_t* out_appended);
