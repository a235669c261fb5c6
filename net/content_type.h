// Settling the character set of a load's text: byte-order marks, the
// Content-Type charset, declarations inside the document (META, the XML
// declaration) found through hooks, 16-bit text without a mark, and a
// default by script group.
//
// Does not: look inside markup itself (the document builders' sniffers do,
// through ResolverHooks), guess among 8-bit charsets by statistics, or
// convert text (base's converters do).
//
// Results: CHARSET_DONE with the charset, CHARSET_AGAIN when more bytes may
// change the answer (never once the load is complete).
#pragma once

#include <cstdint>

#include "base/mem.h"

enum : int32_t {
  CHARSET_AGAIN = 0,
  CHARSET_DONE = 1,
  CHARSET_FAILED = 3,
  CHARSET_DECL_NONE = -1,       // a hook found no declaration
  CHARSET_DECL_NEED_MORE = -2,  // a hook needs more bytes to decide
  CHARSET_PROBE_BYTES = 1024,   // bytes looked at for a declaration or 16-bit text
};

// Sniffers the document builders provide; either may be null.
struct ResolverHooks {
  void* context;
  // The charset declared inside the text (META for HTML, the XML
  // declaration for XML types): a charset id, CHARSET_DECL_NONE or
  // CHARSET_DECL_NEED_MORE.
  int32_t (*declared_charset)(void* context, const uint8_t* bytes, int32_t length, int32_t type);
};

struct CharsetQuery {
  const uint8_t* bytes;    // the first bytes of the body
  int32_t length;          // bytes available
  int complete;            // 1: no more bytes will come
  int32_t type;            // the resolved MIME type id, -1 none
  int32_t forced;          // a charset the consumer forces, -2 none
  int32_t header_charset;  // from the Content-Type header, -1 none
  int32_t fallback;        // the default of the user's script group
};

// The charset of a text; CHARSET_DONE with *out set, or CHARSET_AGAIN.
int32_t Load_ResolveCharset(const CharsetQuery* query, const ResolverHooks* hooks,
                            int32_t* out);

// The type a body is shown as: the declared type (-1 none) refined by the
// first bytes. A declared text/plain, text/css or script type is never
// raised to markup or a feed. MIME_NEED_MORE when more bytes may decide.
int32_t Load_ResolveType(const uint8_t* bytes, int32_t length, int complete, uint32_t load_flags,
                         int32_t declared);

struct LoadHandleRecord;

// The unread body of a load as text in charset `to`, converted from `from`
// (-1: copied as bytes): a new StrBuf, empty while the load is incomplete or
// has no body, or null when out of memory or the conversion fails.
MemHandle Load_GetBodyText(LoadHandleRecord* handle, int32_t from, int32_t to);
