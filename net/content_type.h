// Settling what a load's bytes are: its MIME type and, for text, its
// charset. A ContentTypeResolver weighs, in a fixed order, the Content-Type
// header, the URL's file extension, sniffing of the first bytes, byte-order
// marks and 16-bit text, a charset declared inside the document, charset
// detection within a script group and per-group defaults. It is a
// time-sliced state machine: a run stops and answers "call again" while too
// few bytes have arrived to decide.
//
// Does not: look inside markup itself (the document builders' sniffers do,
// through ResolverCallbacks), convert text (base's converters do), or block.
//
// Results of a run: RESOLVE_DONE, RESOLVE_FAILED, RESOLVE_AGAIN. Sniffers
// answer a type id, -1 no decision, -2 need more bytes; charset operations a
// charset id, -1 or -2 alike.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/mem.h"

struct LoadHandleRecord;
struct LoadJob;
struct MimeRegistry;
struct ContentTypeResolver;

enum : int32_t {
  RESOLVE_AGAIN = 0,
  RESOLVE_DONE = 1,
  RESOLVE_FAILED = 3,
  RESOLVE_NONE = -1,      // no decision
  RESOLVE_NEED_MORE = -2, // more bytes may decide
  RESOLVE_READ_SIZE = 4096,
  RESOLVE_READ_SIZES = 5,
  RESOLVE_NO_BUDGET = 0x7FFFFFFF,
};

// The steps of a resolution, in the numbers callers and tests use.
enum ResolverState : int32_t {
  RESOLVER_DECIDE_TYPE = 0,        // type decision before sniffing
  RESOLVER_CHOOSE_SNIFF = 1,       // declared type; which sniff first
  RESOLVER_SNIFF_MARKUP = 2,
  RESOLVER_SNIFF_SIGNATURE = 3,
  RESOLVER_DECIDE_TYPE_FINAL = 4,
  RESOLVER_DECIDE_CHARSET = 5,     // before Unicode detection
  RESOLVER_DOCUMENT_CHARSET = 6,   // the document's own declaration
  RESOLVER_AFTER_UNICODE = 7,      // decision after Unicode detection
  RESOLVER_CHOOSE_GROUP = 8,
  RESOLVER_DETECT_UNICODE = 9,
  RESOLVER_DETECT_IN_GROUP = 10,
  RESOLVER_DECIDE_CHARSET_FINAL = 11,
  RESOLVER_DONE = 12,
  RESOLVER_AFTER_DOCUMENT = 13,    // decision after the declaration
};

// Resolver status bits.
enum : uint32_t {
  RESOLVER_STATUS_DONE = 1,
  RESOLVER_STATUS_FAILED = 2,
  RESOLVER_STATUS_NO_CHARSET = 4,      // the type is final; no charset is wanted
  RESOLVER_STATUS_MARKUP_TRIED = 8,
  RESOLVER_STATUS_SIGNATURE_TRIED = 16,
  RESOLVER_STATUS_DECLARATION_ASKED = 32,  // the document's declaration has been asked
};

// Indexes of the read sizes: bytes the sniffing and detecting states inspect.
enum : int32_t {
  RESOLVER_READ_SIGNATURE = 0,  // state 3
  RESOLVER_READ_MARKUP = 1,     // state 2
  RESOLVER_READ_DOCUMENT = 2,   // state 6
  RESOLVER_READ_GROUP = 3,      // state 10
  RESOLVER_READ_UNICODE = 4,    // state 9
};

using ResolverSniffFn = int32_t (*)(ContentTypeResolver* resolver, const uint8_t* bytes,
                                    int32_t length, int enough);
using ResolverDecisionFn = int32_t (*)(ContentTypeResolver* resolver, int final);
using ResolverDetectFn = int32_t (*)(ContentTypeResolver* resolver, const uint8_t* bytes,
                                     int32_t length, int enough, int32_t* out_confidence);

// How resolution is configured; owned by whoever configures it (the engine
// keeps one for documents). A null operation takes the default named.
struct ResolverCallbacks {
  MimeRegistry* mime_registry;  // class flags of types
  int32_t* script_context;      // the engine's script context; word 0 is the default group
  int32_t forced_charset;       // overrides everything after the preset; -1/-2 none
  int32_t default_group;        // group for detection when nothing else gives one; -1/-2 none
  int32_t read_sizes[RESOLVE_READ_SIZES];  // RESOLVER_READ_* order; 4096 after init
  ResolverSniffFn markup_sniff;       // the document-root sniffer; Mime_SniffMarkup
  ResolverSniffFn signature_sniff;    // Mime_SniffSignature
  ResolverDecisionFn type_decision;   // Load_DecideContentType
  ResolverDetectFn group_detection;   // Cs_DetectCharsetInGroup in the chosen group
  ResolverSniffFn custom_charset;     // META / XML declaration scanner; none: -1
  ResolverDecisionFn charset_decision;  // Load_DefaultCharsetDecision
};

// One resolution of one load; caller-owned.
struct ContentTypeResolver {
  ResolverCallbacks* callbacks;
  int32_t preset_charset;       // given by the caller (a forced charset), -1 none
  int32_t preset_group;         // given by the caller, -1 none
  LoadHandleRecord* handle;     // the load resolved, not owned
  int32_t state;                // ResolverState
  uint32_t status;              // RESOLVER_STATUS_* bits
  int32_t budget;               // ms one run may take; RESOLVE_NO_BUDGET after init
  int32_t declared_type;        // Content-Type header, else the URL's extension; -1
  int32_t sniffed_type;         // -1
  int32_t type;                 // the resolved MIME type id, -1
  int32_t group;                // script group chosen for detection, -1
  int32_t custom_charset;       // the document's declaration, -1
  int32_t detected_charset;     // detection within the group, -1
  int32_t detected_confidence;  // 0-100
  int32_t unicode_charset;      // from a mark, 16-bit text or Unicode detection, -1
  int32_t unicode_confidence;   // 0-100
  int32_t charset;              // the resolved charset id, -1
  int32_t read_sizes[RESOLVE_READ_SIZES];  // copied from the callbacks
};

struct ResolverPreset {
  int32_t charset;  // -1 none
  int32_t group;    // -1 none
};

void Load_InitResolverCallbacks(ResolverCallbacks* callbacks, int32_t* script_context,
                                MimeRegistry* mimes);
void Load_TermResolverCallbacks(ResolverCallbacks* callbacks);
int Load_InitTypeResolver(ContentTypeResolver* resolver, ResolverCallbacks* callbacks,
                          LoadHandleRecord* handle, const ResolverPreset* preset);
void Load_ResetTypeResolver(ContentTypeResolver* resolver);
// 1 for states 2, 3, 6, 9 and 10, else 0.
int Load_SetResolverReadSize(ContentTypeResolver* resolver, int32_t state, int32_t size);
// Takes the handle's content type as it stands and goes to charset
// resolution; nonzero when the type needs a charset.
int Load_ResolverTakeHeaderType(ContentTypeResolver* resolver);
int32_t Load_RunTypeResolver(ContentTypeResolver* resolver);
// Fills a TextCharset from the resolution (the script context's default
// group word goes into it).
void Load_GetResolvedCharset(ContentTypeResolver* resolver, TextCharset* out);

// The default operations.
int32_t Load_DecideContentType(ContentTypeResolver* resolver, int final);
int32_t Load_DefaultCharsetDecision(ContentTypeResolver* resolver, int final);
// The default charset of a script group: UTF-8 for 0-15, -1 outside.
int32_t Load_GroupDefaultCharset(int32_t group);

// The type a body is shown as when no resolver is configured: the declared
// type (-1 none) refined by the first bytes. A declared text/plain, text/css
// or script type is never raised to markup or a feed. -2 when more bytes
// may decide.
int32_t Load_ResolveType(const uint8_t* bytes, int32_t length, int complete, uint32_t load_flags,
                         int32_t declared);

// The whole body of a complete load as text in the TextCharset's storage
// charset (copied as bytes when its charset is unknown): a new StrBuf, empty
// while the load is incomplete or has no body, or null when out of memory.
// A TextCharset without charset takes the resolver's once it is done.
MemHandle Load_GetBodyText(LoadHandleRecord* handle, TextCharset* charset,
                           ContentTypeResolver* resolver);
