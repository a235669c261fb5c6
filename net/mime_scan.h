// RFC 822 scanning and the multipart splitter: the operations that read
// header fields, MIME parameters, words and mail addresses from message
// text, and the filter that cuts a MIME entity (message/rfc822, multipart/*)
// into header fields, preamble, part boundaries, part data, the closing
// delimiter and the epilogue, nested multiparts included.
//
// Does not: decode encoded words or transfer encodings, unescape quoted
// pairs, copy anything (every result is a span into the caller's bytes), or
// allocate except for the boundaries the splitter keeps (interned atoms).
//
// A scan consumes from the front of rest and leaves its result in the token
// spans; on any answer but FOUND it leaves rest where it was (a malformed
// header field is the exception: the skipped lines are consumed and given as
// the token). Answers: MIME_SCAN_FOUND, MIME_SCAN_MORE (the input ended but
// more may follow; only when the input is not final), MIME_SCAN_MALFORMED,
// MIME_SCAN_NO_MEMORY.
#pragma once

#include <cstdint>

#include "base/stream.h"
#include "base/strings.h"
#include "base/text_scan.h"

// A TextScan with a second token span.
struct MimeScan {
  TextScan text;          // rest, rest_length, token, token_length
  const char* token2;     // second result span (a name, a word with its white space)
  int32_t token2_length;  // its length in bytes
};

enum : int {
  MIME_SCAN_FOUND = 0,
  MIME_SCAN_MORE = 1,
  MIME_SCAN_MALFORMED = 2,
  MIME_SCAN_NO_MEMORY = 3,
};

// Option bits, given to every operation.
enum : uint32_t {
  MIME_OPT_STRICT_LINES = 1,    // a lone LF or CR is malformed (else a line end of length 1)
  MIME_OPT_HIGH_ENDS = 2,       // bytes 0x80-0xFF end names and words
  MIME_OPT_NO_COMMENTS = 4,     // no comments, no white space between words; "?&=" end atoms
  MIME_OPT_BARE_ADDRESSES = 8,  // addresses are bare addr-specs
};

// Answers of Mime_LineEnd besides the break length (1 or 2) and 0 (no line
// break at the start of rest).
enum : int {
  MIME_LINE_MORE = -2,          // a CR is the last byte (or nothing is left) and more may follow
  MIME_LINE_LONE = -8,          // a lone LF or CR under MIME_OPT_STRICT_LINES
  MIME_LINE_END_OF_INPUT = -9,  // nothing left of final input
};

// Delimited kinds (Mime_ScanDelimited's allowed set, Mime_ScanDelimitedBody's kind).
enum : uint32_t {
  MIME_DELIM_COMMENT = 2,   // "(" ... ")", nesting
  MIME_DELIM_QUOTED = 4,    // double quotes
  MIME_DELIM_LITERAL = 8,   // "[" ... "]"
  MIME_DELIM_TEXT = 16,     // unstructured text up to the line break that ends the field
};

// Word kinds of Mime_ScanWord.
enum : uint32_t {
  MIME_WORD_ATOM = 1,      // RFC 822 atom
  MIME_WORD_QUOTED = 4,    // quoted string
  MIME_WORD_LITERAL = 8,   // domain literal
  MIME_WORD_TOKEN = 32,    // MIME token ("." allowed; "/", "?", "=" end it)
};

int Mime_LineEnd(MimeScan* scan, int final_flag, int strict);
int Mime_SkipFoldingSpace(MimeScan* scan, int final_flag, uint32_t options);
int Mime_SkipCfws(MimeScan* scan, int final_flag, uint32_t options);
int Mime_ScanDelimited(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed);
int Mime_ScanDelimitedBody(MimeScan* scan, int final_flag, uint32_t options, uint32_t kind);
int Mime_ScanUnstructured(MimeScan* scan, int final_flag, uint32_t options);
// Token: the word; token2: the word with the white space around it.
int Mime_ScanWord(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed);
int Mime_ScanDotWords(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed);
// Token: the addr-spec; token2: the display phrase (empty for a bare one).
int Mime_ScanAddress(MimeScan* scan, int final_flag, uint32_t options);
// Addresses separated by ","; the token spans those read. On FOUND rest
// stands right behind the last address taken. Fits Strm_SetMailAddressScanner.
int Mime_ScanAddressList(TextScan* scan, int final_flag, int options);
// "name:" and its unstructured value (leading blanks skipped) through the
// line break: token2 the name, token the value.
int Mime_ScanHeaderField(MimeScan* scan, int final_flag, uint32_t options);
// The next ";" name "=" value: token2 the name, token the raw value. Rest
// stops at the ";" that follows the parameter.
int Mime_ScanParameter(MimeScan* scan, int final_flag, uint32_t options);

// A span of the splitter's input.
struct MimeSpan {
  const char* data;  // first byte, inside the source window
  int32_t length;    // bytes
};

// Event kinds.
enum : int32_t {
  MIME_EVENT_NONE = -1,
  MIME_EVENT_FIELD = 0,       // span1 the field through its line end, span2 name, span3 value
  MIME_EVENT_LAST_FIELD = 1,  // the same; an empty line or the end of the input follows
  MIME_EVENT_PREAMBLE = 2,    // span1
  MIME_EVENT_DELIMITER = 3,   // span1 the line with the line break before it, span2 the boundary
  MIME_EVENT_DATA = 4,        // span1: part data, or the body of an entity that is not multipart
  MIME_EVENT_CLOSE = 5,       // "--" boundary "--": as MIME_EVENT_DELIMITER
  MIME_EVENT_EPILOGUE = 6,    // span1
};

// What the splitter produced. The token is what the pump sees: its kind is
// the event kind and its data and length cover all input the call used, so
// that the pump consumes exactly that.
struct MimeEvent {
  FilterToken token;  // kind, mode, consumed input
  MimeSpan span1;
  MimeSpan span2;
  MimeSpan span3;
};

struct MultipartFilter;
// Asked for every header field: nonzero with the boundary when the field
// names one.
using MimeHeaderHookFn = int (*)(MultipartFilter* filter, const MimeEvent* field,
                                 MimeSpan* out_boundary);

struct MultipartFilterClass {
  FilterClass base;              // the six filter words
  uint32_t options;              // MIME_OPT_* bits copied into each filter at init
  MimeHeaderHookFn header_hook;  // null: Mime_FindBoundaryParam
};

// Splitter states; the values are the state words the splitter keeps.
enum : int32_t {
  MIME_STATE_TOP_HEADERS = 17,         // header fields of the top-level entity
  MIME_STATE_TOP_HEADERS_DONE = 4113,  // passed through: multipart or not
  MIME_STATE_SINGLE = 18,              // not multipart: all input is data
  MIME_STATE_PREAMBLE_START = 260,     // before the first delimiter, nothing given yet
  MIME_STATE_PREAMBLE = 4,             // preamble given in part
  MIME_STATE_AFTER_DELIMITER = 289,    // the line break ending a delimiter line is next
  MIME_STATE_PART_HEADERS = 33,        // header fields of a part
  MIME_STATE_PART_HEADERS_DONE = 4129, // passed through: nested multipart or data
  MIME_STATE_DATA_START = 290,         // part data, nothing given yet
  MIME_STATE_DATA = 34,                // part data given in part
  MIME_STATE_NESTED_EPILOGUE_START = 264,  // after a nested multipart's closing delimiter
  MIME_STATE_NESTED_EPILOGUE = 8,          // its epilogue given in part
  MIME_STATE_EPILOGUE = 4104,              // after the outermost closing delimiter
};

// Boundaries held in the record before the heap array is used.
constexpr int32_t kMimeInlineBoundaries = 4;

struct MultipartFilter {
  Filter base;               // the class
  uint32_t options;          // MIME_OPT_* bits
  int32_t state;             // MIME_STATE_*
  StrAtom current;           // boundary of the multipart whose parts are read (a reference), or null
  MimeEvent event;           // the last event
  int16_t count;             // boundaries on the stack
  int16_t heap_capacity;     // entries of heap
  StrAtom inline_stack[kMimeInlineBoundaries];  // the first four (one reference each)
  StrAtom* heap;             // the fifth and later (Mem_Alloc'd), grown 16 at a time
};

// Splitter answers (Mime_SplitterProcess), matching the pipe's codes.
enum : int {
  MIME_SPLIT_EVENT = 0,      // an event is ready
  MIME_SPLIT_MORE = 1,       // more input is needed
  MIME_SPLIT_USED = 2,       // input used without an event (malformed lines skipped, an
                             // empty line passed): the token covers it; with nothing left
                             // of final input, nothing could be produced
  MIME_SPLIT_NO_MEMORY = 3,  // a boundary could not be kept
  MIME_SPLIT_FAILED = 4,     // nothing can be done with this input (STRM_ERROR)
};

void Mime_InitMultipartClass(MultipartFilterClass* filter_class);
FilterToken* Mime_SplitterOutput(Filter* filter);
int Mime_SplitterProcess(Filter* filter, PipeSource* source);
int Mime_PushBoundary(MultipartFilter* filter, const char* text, int32_t length);
void Mime_SkipTopHeaders(MultipartFilter* filter);
int32_t Mime_BoundaryDepth(const MultipartFilter* filter);

// Header field and delimiter helpers the splitter is made of.
int Mime_ReadHeaderField(MimeScan* scan, int final_flag, uint32_t options, MimeEvent* event);
int Mime_FindBoundaryParam(MultipartFilter* filter, const MimeEvent* field,
                           MimeSpan* out_boundary);
// A delimiter line of the boundary at the start of rest (a line break first,
// unless bare_start): FOUND with the event (kind 3 or 5) and rest behind the
// line (its closing line break left in rest), MORE, or MALFORMED when it is
// no delimiter line.
int Mime_MatchBoundaryLine(MimeScan* scan, int final_flag, StrAtom boundary, uint32_t options,
                           MimeEvent* event, int bare_start);
