// A streaming MIME message parser for archives read back: RFC 822 lexical
// units, header fields with their parameters, and a tree of entities
// (multipart nesting) with their decoded bodies and the byte offsets where
// each began and ended.
//
// Does not: parse addresses or encoded words, check that a message is
// well formed beyond what it needs to split it, or share anything with the
// loader's multipart splitter (only the decoders of net/http_codec.h).
//
// Lines end at CR LF or a bare LF. Bodies: 7bit and 8bit lines end in one LF
// each; binary bodies keep their bytes exactly (the line end before a
// delimiter belongs to the delimiter); base64 and quoted-printable are
// decoded; an unknown encoding keeps nothing. Lines of any length are taken.
//
// Results: consumed bytes, 0 the message is complete, -1 a failure (a bad
// header line, a multipart without boundary, multiparts nested deeper than
// MIME_MAX_DEPTH, out of memory), after which
// the parser takes no more input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/time.h"

// ---- Lexer: each takes a span and answers a length, 0 when nothing matches.
int32_t Arch_MimeUnitLength(const char* p, int32_t n);
int32_t Arch_MimeSkipLwsp(const char* p, int32_t n);
int32_t Arch_MimeQuotedString(const char* p, int32_t n);
int32_t Arch_MimeComment(const char* p, int32_t n);
int32_t Arch_MimeSkipCfws(const char* p, int32_t n);
int32_t Arch_MimeToken(const char* p, int32_t n);
int32_t Arch_MimeFirstToken(const char* p, int32_t n, const char** token, int32_t* length);
int32_t Arch_MimeParam(const char* p, int32_t n, const char** name, int32_t* name_length,
                       const char** value, int32_t* value_length);
int32_t Arch_MimeUnstructured(const char* p, int32_t n, const char** value, int32_t* length);
int32_t Arch_MimeLineLength(const char* p, int32_t n, int* found);
// Line states: 0 line start, 1 in a value, 2 in a continuation, 3 after the
// blank line. Answers the bytes consumed, -1 for a bad line.
int32_t Arch_MimeHeaderLine(const char* p, int32_t n, int32_t state, const char** name,
                            int32_t* name_length, const char** value, int32_t* value_length,
                            int32_t* out_state);
// The line without its line end.
int Arch_MimeIsDelimiter(const char* line, int32_t length, const std::string& boundary);
int Arch_MimeIsCloseDelimiter(const char* line, int32_t length, const std::string& boundary);

// ---- Header fields.
struct MimeParam {
  std::string name;
  std::string value;
};
struct MimeField {
  std::string name;
  std::string value;  // unfolded raw value
  std::vector<MimeParam> params;
  int32_t parsed = 0;  // 0 not yet, 1 parameter form, 2 unstructured
};
struct MimeHeaderList {
  std::vector<MimeField> fields;
  int32_t line_state = 0;
};

int32_t Arch_MimeFeedHeaderLine(MimeHeaderList* list, const char* line, int32_t length);
// The first field of that whole name (case ignored), or null.
MimeField* Arch_MimeFindHeader(MimeHeaderList* list, const char* name);
int32_t Arch_MimeParseParams(MimeField* field);
void Arch_MimeParseUnstructured(MimeField* field);
const char* Arch_MimeParamValue(MimeField* field, const char* name);
int Arch_MimeIsMultipart(MimeHeaderList* list);
int32_t Arch_MimeTransferEncoding(MimeHeaderList* list);

enum : int32_t {
  MIME_MAX_DEPTH = 64,
  MIME_ENC_7BIT = 0,
  MIME_ENC_8BIT = 1,
  MIME_ENC_BINARY = 2,
  MIME_ENC_QP = 3,
  MIME_ENC_BASE64 = 4,
  MIME_ENC_UNKNOWN = 5,
};

// ---- Entities and the parser.
struct MimeEntity {
  MimeHeaderList headers;
  MimeEntity* parent = nullptr;
  std::vector<MimeEntity*> children;
  int32_t depth = 0;       // multiparts around it
  int32_t encoding = 0;
  bool multipart = false;
  bool hooked = false;     // its end was reported
  std::string boundary;
  MemHandle body = nullptr;  // decoded bytes (a buffer), null until the first
  int32_t body_length = 0;
  int32_t body_capacity = 0;
  std::string carry;        // base64 characters of an incomplete group
  std::string line_end;     // a binary body's last line end, held back
};

struct MimeParser;
using MimeEntityHook = void (*)(MimeParser* parser, MimeEntity* entity);

struct MimeParser {
  MimeEntity* root = nullptr;
  MimeEntity* parent = nullptr;   // where the next entity attaches
  MimeEntity* current = nullptr;  // the entity being read
  MimeHeaderList* headers = nullptr;  // of the entity whose headers are read
  int32_t state = 0;  // 0 headers, 1 headers complete, 2 body, 5 complete; -1 failed
  std::string boundary;
  std::string line;   // a partial line carried between calls
  int64_t stream_offset = 0;
  int64_t start_offset = -1;
  int64_t end_offset = -1;
  MimeEntityHook hook = nullptr;
  intptr_t user = 0;
};

MimeParser* Arch_MimeNewParser();
void Arch_MimeFreeParser(MimeParser* parser);
void Arch_MimeSetUser(MimeParser* parser, intptr_t user);
void Arch_MimeSetEntityHook(MimeParser* parser, MimeEntityHook hook);
// Length 0 means the end of the data.
int32_t Arch_MimeFeed(MimeParser* parser, const char* data, int32_t length);
int32_t Arch_MimeCountLeaves(const MimeEntity* entity);

// Entity queries.
const char* Arch_MimeHeaderValue(MimeEntity* entity, const char* name);  // null: absent or empty
const char* Arch_MimeHeaderParam(MimeEntity* entity, const char* name, const char* param);
const char* Arch_MimeContentType(MimeEntity* entity);  // parameter 0 of Content-Type, or null
int Arch_MimeTypeIs(MimeEntity* entity, const char* prefix);  // Content-Type begins with it
int Arch_MimeDate(MimeEntity* entity, TimeValue* out);         // 1 with the Date parsed
// The body buffer, which the caller then owns (null for an empty body).
MemHandle Arch_MimeTakeBody(MimeEntity* entity, int32_t* out_length);
