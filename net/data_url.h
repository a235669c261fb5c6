// data: URLs: a scheme handler that serves a "data:" URL from the URL text
// itself. The media type and its parameters become the response's
// "Content-Type" header (the type resolver reads type and charset from it as
// for any other response); the data, base64 or percent-encoded, is decoded
// into the body in one poll.
//
// Does not: register itself (the engine initialises one record; binding it
// to the "data:" scheme is the shell's choice), check the media type, or
// resolve data: references (the URL module takes them verbatim).
//
// Job errors: -500 the URL is not a well-formed data: URL, -6 out of
// memory or the decoded data does not fit the body, -499 the data decodes
// to nothing.
#pragma once

#include <cstdint>

#include "net/load_groups.h"

enum : int32_t {
  LOAD_ERR_DATA_URL_MALFORMED = -500,
  LOAD_ERR_DATA_URL_EMPTY = -499,
  DATA_URL_BASE64 = 1,
  DATA_URL_PERCENT = 2,
};

// A span of the URL text.
struct DataUrlSpan {
  const char* text;
  int32_t length;  // 0 when absent
};

// The parts of a data: URL, spans into its text.
struct DataUrlParts {
  DataUrlSpan scheme;      // "data:" as written
  DataUrlSpan media_type;  // up to the first ";" or ","; empty for ";..." or ","
  DataUrlSpan parameters;  // with their leading ";", up to ";base64" or ","; may be empty
  DataUrlSpan data;        // everything after the "," ("#" included)
};

// 1 when the text is a well-formed data: URL (parts and encoding filled),
// else 0. Parameters without a media type ("data:;charset=x,...") are
// malformed; ";base64=..." is a parameter, not the marker.
int Url_ParseDataUrl(const char* text, int32_t length, DataUrlParts* out, int32_t* out_encoding);

// The separator base64 data uses between its lines or groups: the first of
// CR LF, a lone CR (read as LF), LF, "%20" and a space found in it; "" when
// none is.
const char* Load_DataUrlSeparator(const char* data, int32_t length);

// The decoded bytes of the data into out (at most capacity), or with out
// null their exact count.
int32_t Load_DecodeDataUrl(const DataUrlParts* parts, int32_t encoding, char* out,
                           int32_t capacity);

// The handler: open, close and poll of its own, the other slots empty.
// Answers 1.
int Load_InitDataUrlHandler(SchemeHandler* handler, intptr_t context, intptr_t registry);
