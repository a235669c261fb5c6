// The WBXML decoder: cuts a WBXML document (versions 1.x) into tokens, one
// token per step. It is a pipe filter that the WBXML SAX parser uses in
// place of the XML tokenizer.
//
// Does not: know what a tag, attribute or extension token means (the
// owner's token table decides), compare the version with a limit (any
// version is kept), or convert text. It keeps the header values (version,
// public identifier, charset) and the string table.
//
// A step that lacks bytes consumes nothing and is repeated from the same
// place when more have arrived (the header is read again from its start);
// a tag with attributes is only produced once its closing END is there.
// Step results: 0 a token, 1 more bytes needed, 2 the input ended inside a
// token or a token is malformed (a number that overflows 32 bits), 3 out of
// memory.
#pragma once

#include <cstdint>
#include <string>

#include "base/stream.h"

// Token kinds.
enum : int32_t {
  WBXML_TOKEN_TAG = 0,
  WBXML_TOKEN_LITERAL_TAG = 1,
  WBXML_TOKEN_ATTR_START = 2,
  WBXML_TOKEN_ATTR_LITERAL = 3,
  WBXML_TOKEN_ATTR_VALUE = 4,
  WBXML_TOKEN_STR_I = 5,
  WBXML_TOKEN_STR_T = 6,
  WBXML_TOKEN_EXT_I = 7,
  WBXML_TOKEN_EXT_T = 8,
  WBXML_TOKEN_EXT = 9,
  WBXML_TOKEN_ENTITY = 10,
  WBXML_TOKEN_PI = 11,
  WBXML_TOKEN_OPAQUE = 12,
  WBXML_TOKEN_HEADER = 13,
  WBXML_TOKEN_END = 14,
};

// Global token bytes.
enum : uint8_t {
  WBXML_SWITCH_PAGE = 0x00,
  WBXML_END = 0x01,
  WBXML_ENTITY = 0x02,
  WBXML_STR_I = 0x03,
  WBXML_LITERAL = 0x04,
  WBXML_EXT_I_0 = 0x40,
  WBXML_PI = 0x43,
  WBXML_LITERAL_C = 0x44,
  WBXML_EXT_T_0 = 0x80,
  WBXML_STR_T = 0x83,
  WBXML_LITERAL_A = 0x84,
  WBXML_EXT_0 = 0xC0,
  WBXML_OPAQUE = 0xC3,
  WBXML_LITERAL_AC = 0xC4,
  WBXML_TAG_CONTENT = 0x40,     // tag bit: the element has content
  WBXML_TAG_ATTRIBUTES = 0x80,  // tag bit: attributes follow, up to END
  WBXML_TAG_INDEX = 0x3F,
};

// Decoder step results.
enum : int {
  WBXML_STEP_TOKEN = 0,
  WBXML_STEP_MORE = 1,
  WBXML_STEP_MALFORMED = 2,
  WBXML_STEP_NO_MEMORY = 3,
};

// One token. The head matches the markup tokenizer's, so the parse step
// treats both alike.
struct WbxmlToken {
  FilterToken head;          // kind, charset, first byte (SWITCH_PAGE included), bytes covered
  int32_t tag_index;         // kind 0: token & 0x3F
  int32_t page;              // tag page (tags, content extensions) or attribute page
  int32_t attr_page;         // tags and PI: the attribute page their span starts with
  int32_t has_content;       // tags: bit 6
  const uint8_t* span;       // tags and PI: the attribute tokens without the END
  int32_t span_length;       // bytes
  int32_t token_byte;        // the token byte (attribute start or value, EXT_n, tags)
  int32_t ext_number;        // extensions: token & 0x0F
  uint32_t number;           // string-table offset, EXT_T value, ENTITY code point
  const uint8_t* text;       // STR_I and EXT_I string (without terminator), OPAQUE data
  int32_t text_length;       // bytes
};

struct WbxmlDecoder {
  Filter base;                // the class
  int32_t header_pending;     // 1 until the header has been read
  int32_t tag_page;           // current tag code page
  int32_t attr_page;          // current attribute code page
  int32_t version_major;      // -1 until read; high nibble + 1
  int32_t version_minor;      // -1 until read; low nibble
  int32_t charset;            // -2 until the header; then the MIBenum's charset or -1
  int32_t public_id_number;   // the header's number; 0 when given by string-table offset
  int32_t has_public_id;      // 0: none (an offset outside the string table)
  std::string public_id;      // the identifier's text (empty for unknown numbers)
  std::string string_table;   // the header's string table, bytes
  WbxmlToken token;           // the output, reset before every step
};

void Xml_WbxmlConverterInit(FilterClass* decoder_class);

// One attribute-list token at bytes (n bytes there), with *attr_page the
// attribute page (a SWITCH_PAGE in front changes it): the bytes used, 0 when
// more are needed, -1 malformed. An END is kind WBXML_TOKEN_END.
int32_t Xml_WbxmlReadAttrToken(const uint8_t* bytes, int32_t n, int32_t charset,
                               int32_t* attr_page, WbxmlToken* token);

// 1 and the string at offset (to the next terminator or the table's end)
// when 0 <= offset < length; 0 otherwise.
int Xml_WbxmlStringAt(const WbxmlDecoder* decoder, uint32_t offset, const uint8_t** bytes,
                      int32_t* length);
const char* Xml_WbxmlPublicIdText(int32_t number);  // "" for unknown numbers
int32_t Xml_WbxmlCharsetOfMib(int32_t mib);         // -1 for unknown ones
