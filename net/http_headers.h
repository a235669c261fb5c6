// HTTP header names and header values: the built-in header table
// (net/http_headers.names), walking raw header blocks, and the small parsers
// for the values the client interprets (status line, Cache-Control,
// Keep-Alive, Content-Disposition, multipart parameters, Content-Range and
// the partial-response test of resumed downloads), numeric host addresses,
// path scopes and extension lists.
//
// Does not: allocate (except Http_UnfoldHeaders, which shrinks its buffer),
// unescape quoted pairs, decode encoded words, or read outside the spans it
// is given. Results are spans into the caller's input; out-parameters keep
// their documented start values when a parse fails.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/text_scan.h"
#include "net/http_headers.names.h"

// A part of a text; owns nothing.
struct HttpSpan {
  const char* data;  // first byte
  int32_t length;    // bytes
};

// A header mask: bit n of the little-endian 64-bit value stands for header
// id n; ids outside the table always count as enabled.
int Http_HeaderMaskHas(const uint8_t mask[8], int32_t id);

// The record of a name (its colon included, ASCII case ignored), or null.
const HttpHeaderRecord* Http_LookupHeaderName(const char* name, int32_t length);
// The table name of an id with its colon, or null outside the table.
const char* Http_HeaderName(int32_t id);

// A walk over the lines of a raw header block.
struct HttpHeaderScan {
  HttpSpan block;  // the whole block
  HttpSpan rest;   // what is not yet walked
  HttpSpan name;   // of the last line taken
  HttpSpan value;  // trimmed of surrounding blanks
};
void Http_InitHeaderScan(HttpHeaderScan* scan, const char* block, int32_t length);
// The next line: 1 when it held a name, a colon and a value; 0 otherwise
// (the line is skipped; at the end of the block rest is empty).
int Http_NextHeaderLine(HttpHeaderScan* scan);
// 1 with the spans of the first line whose name equals name (case
// ignored); 0 with the scan back at the block's start.
int Http_FindHeaderLine(HttpHeaderScan* scan, const char* name, int32_t name_length);
// By name (NUL-terminated, a trailing colon ignored) or, with name null, by
// the table name of id. 1 when found, with *block replaced by the value.
int Http_FindHeader(HttpSpan* block, const char* name, int32_t id);
// The next ";"-separated parameter of a value: name and value trimmed, a
// quoted value without its quotes. 1 when one was taken, 0 at the end.
int Http_NextParam(TextScan* scan, HttpSpan* name, HttpSpan* value);
// Joins folded lines in place (line break and blanks become one space, up
// to the empty line that ends the block) and shrinks the buffer to the new
// length plus a NUL. 0, or -6 when the buffer cannot be resized (it may
// then be joined in part).
int Http_UnfoldHeaders(MemHandle buffer, int32_t* length);
// The same joining over bytes the caller holds: the new length (a NUL is
// written behind a text that became shorter).
int32_t Http_UnfoldHeaderText(char* text, int32_t length);
int Http_IsBlankContinuation(uint8_t byte);

// The status code of the block's "HTTP/" line, with the line's offset and
// length; -1 without a block, an "HTTP/" line or a second word.
int32_t Http_ParseStatusLine(StrBuf block, int32_t* out_offset, int32_t* out_length);
// max-age (-1 when absent) and the three flags; each out may be null.
// Answers the number of directives recognised.
int32_t Http_ParseCacheControl(const char* value, int32_t length, int32_t* out_max_age,
                               int* out_no_cache, int* out_no_store, int* out_must_revalidate);
// "timeout=" seconds (given as seconds * 1000 - 500 ms) and "maxreq=";
// outs unchanged when absent.
void Http_ParseKeepAlive(const char* value, int32_t length, int32_t* out_timeout_ms,
                         int32_t* out_max);

struct DispositionParts {
  HttpSpan rest;      // in: the value; out: empty at its end
  HttpSpan type;      // the disposition type, trimmed
  HttpSpan filename;  // parameters by name, empty when absent
  HttpSpan creation_date;
  HttpSpan modification_date;
  HttpSpan read_date;
  HttpSpan size;
};
int Http_ParseDispositionParams(DispositionParts* parts);
// *value becomes the "filename" value; *out_attachment is set when the type
// is "attachment". 1, or 0 for an empty value.
int Http_ParseContentDisposition(HttpSpan* value, int* out_attachment);

struct MultipartParams {
  HttpSpan rest;  // in: the Content-Type value
  HttpSpan boundary;
  HttpSpan type;
  HttpSpan start;
  HttpSpan start_info;
};
// 1 for a "multipart/" type; 0 otherwise.
int Http_ParseMultipartParams(MultipartParams* params);

// "bytes first-last/total": 1 valid, 0 not. A total of "*" gives -1, a
// range of "*" first = last = -1.
int Http_ParseContentRange(const char* value, int32_t length, int32_t* out_first, int32_t* out_last,
                           int32_t* out_total);
// Whether a partial response fits what a resumed download expects. The
// expected ETag and Last-Modified may be null; negative numbers are not
// checked. 0 acceptable, -1 or -8 not.
int Http_CheckPartialResponse(HttpSpan block, const HttpSpan* etag, const HttpSpan* last_modified,
                              int32_t first, int32_t last, int32_t total, int32_t length);
// The range a response carries. 0, -5 without Content-Range, -8 when it
// cannot be used; on failure the outs are 0, full_length and full_length.
int Http_GetResponseRange(StrBuf block, int32_t status, int32_t full_length, int32_t* out_offset,
                          int32_t* out_length, int32_t* out_total);

// A host address as the HTTP library keeps it: family and 16 bytes (an IPv4
// address in the first four, network order).
struct HttpHostAddress {
  uint32_t family;    // 4 or 6
  uint8_t bytes[16];  // the address, big-endian
};
// Numeric IPv4 (four decimal parts, each 0-255) or IPv6 text, brackets
// allowed. 1 when the text is an address, 0 otherwise.
int Http_ParseIpAddress(const char* text, int32_t length, HttpHostAddress* out);

// Relation of two directory paths ending in "/": 0 equal, 1 a contains b,
// 2 b contains a, 3 unrelated. A null path is missing.
int Http_ComparePaths(const char* a, int32_t a_length, const char* b, int32_t b_length);

// Nonzero when the name's extension is a word of the list (spaces, commas
// and control bytes separate words; case ignored). An empty or null list
// matches every name.
int Mime_MatchExtensionList(const char* name, int32_t length, const char* list);
