// The document sniffers the loader's type and charset resolution calls
// before a document is parsed: the root-element sniffer that tells a
// document's type from its first element, DOCTYPE or XML declaration, and
// the charset sniffer that finds an XML declaration's encoding or a META
// element's charset. Both run one HTML tokenizer pass over the bytes
// received so far and stop at the first decision.
//
// Does not: keep state between calls (each call scans the bytes from the
// start), read past the bytes given, or change anything but the resolver's
// charset word (the root sniffer records an XML declaration's encoding there
// when none is known yet).
//
// Results: a MIME type or charset id; -2 the bytes were scanned without a
// decision (the resolver waits for more unless the data is complete); -1 the
// scan failed, or (charset sniffer) the type is neither HTML nor XML.
#pragma once

#include <cstdint>

#include "markup/tokenizer.h"
#include "net/content_type.h"

enum : int32_t {
  DOC_SNIFF_FAILED = -1,
  DOC_SNIFF_UNDECIDED = -2,
};

// The record of one sniff.
struct DocSniffResult {
  ContentTypeResolver* resolver;  // the resolver sniffed for
  int32_t type;                   // decided MIME type id, -2 none yet
  int32_t charset;                // decided charset id, -2 none yet
  int32_t xmlDeclaration;         // 1 once an XML declaration was seen
};

// Per token: 2 decided (the scan stops), 0 go on.
using DocSniffTokenFn = int (*)(DocSniffResult* result, const MarkupToken* token);

// Both sniffers have the form of the resolver's sniff operations: the
// engine installs Doc_SniffRootType as its markup sniff and
// Doc_SniffMetaCharset as its custom charset operation. They read the
// resolver's MIME registry (through its callbacks; none: built-in types
// only) and type, and the root sniffer writes its charset word.
int32_t Doc_SniffRootType(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t n,
                          int enough);
int32_t Doc_SniffMetaCharset(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t n,
                             int enough);
// The pump's result (STRM_PUMP_*) of one tokenizer pass over the bytes.
int Doc_SniffTokens(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t n, int enough,
                    DocSniffTokenFn sink, DocSniffResult* result);
int Doc_SniffRootToken(DocSniffResult* result, const MarkupToken* token);
int Doc_SniffMetaToken(DocSniffResult* result, const MarkupToken* token);

