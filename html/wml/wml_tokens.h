// The WBXML token tables of WML (code page 0 of WML 1.3): what the WBXML
// parser asks to turn binary WML into the events and text of textual WML.
// Tag, attribute-start and attribute-value tokens come from the lists
// wml_tag_tokens.names, wml_attr_start_tokens.names and
// wml_attr_value_tokens.names; the variable-reference extensions become
// reference text ("$(x:esc)"), and every literal '$' of a string or entity
// is doubled so that substitution gives it back as one '$'.
//
// Does not: decode WBXML (the parser does), or know code pages other than 0
// (their tokens are unknown).
#pragma once

#include <cstdint>

#include "markup/wbxml_parser.h"

// The name a token table answers for a token outside its range.
extern const char kWmlUnknownToken[];  // ">UNKNOWN<"

// Texts of the tables, for callers and tests (null when the token is
// outside the table's range; an unused token gives an empty text).
const char* Wml_TagTokenName(int32_t page, int32_t token);
// Attribute start: the name, and the value prefix in *prefix ("" none).
const char* Wml_AttrStartTokenName(int32_t page, int32_t token, const char** prefix);
const char* Wml_AttrValueTokenText(int32_t page, int32_t token);

// The reference text of extension `number` (0 esc, 1 unesc, 2 noesc) over
// a variable name, as a new[] buffer of name length + 9 bytes. 0 ok (text
// and length set), -8 malformed (another code page, an empty name, another
// number), -6 out of memory.
int Wml_ExtensionText(int32_t page, int32_t number, const uint8_t* name, intptr_t length,
                      uint8_t** text, intptr_t* text_length);

// The filled table (static; the context word is not used).
const WbxmlTokenFuncs* Wml_TokenFuncs();
