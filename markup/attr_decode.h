// Decoding attribute values: the sink stores values as written, so their
// readers expand character and entity references (and convert the charset)
// here, and URL attributes are resolved against a base.
//
// Does not: decide a document's base or charset (the caller passes them) or
// keep anything: every result is new (a fixed block, a StrBuf or an atom)
// and the caller's to free.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/doc_handler.h"

// Result kinds of Doc_DecodeAttr.
enum : int32_t { DOC_DECODE_BLOCK = 0, DOC_DECODE_STRBUF = 1, DOC_DECODE_ATOM = 2 };
// Decoding modes used by the readers (option words of the converter).
enum : int32_t { DOC_DECODE_TARGET = 6, DOC_DECODE_URL = 7 };

// The value with references expanded, converted from `from` to `to` with the
// option word `mode` of the parse's converter (a default HTML converter
// without a parse): a NUL-terminated Mem_Alloc block, a StrBuf or an
// interned atom by `kind`; null when it cannot be decoded or memory runs out.
void* Doc_DecodeAttr(const char* text, int32_t length, ParserInstance* instance, int32_t from,
                     int32_t to, int32_t mode, int32_t kind);
char* Doc_DecodeAttrToBlock(const char* text, int32_t length, ParserInstance* instance,
                            int32_t from, int32_t to, int32_t mode);
StrBuf Doc_DecodeAttrToStrBuf(const char* text, int32_t length, ParserInstance* instance,
                              int32_t from, int32_t to, int32_t mode);
StrAtom Doc_DecodeAttrToAtom(const char* text, int32_t length, ParserInstance* instance,
                             int32_t from, int32_t to, int32_t mode);

// The charset a URL's non-ASCII characters are written in for a document
// charset: UTF-8 for the Unicode charsets, the document's otherwise, 0 for
// none (negative).
int32_t Doc_UrlCharsetFor(int32_t document_charset);
// Resolves text against base: 0 with *out (and *url_charset), or the
// resolver's negative result.
int32_t Doc_ResolveUrlText(StrAtom base, const char* text, int32_t length, int32_t text_charset,
                           int32_t document_charset, const SchemeRegistry* schemes, StrAtom* out,
                           int32_t* url_charset);
// An attribute value as a URL: references expanded first (-8 when it cannot
// be decoded, -6 out of memory), then resolved.
int32_t Doc_ResolveUrlAttribute(StrAtom base, const char* text, int32_t length,
                                int32_t text_charset, int32_t document_charset,
                                const SchemeRegistry* schemes, ParserInstance* instance,
                                StrAtom* out, int32_t* url_charset);
