// The WBXML parser: a SaxParser whose token filter is the WBXML decoder and
// whose token callback turns WBXML tokens into the same SAX events the XML
// parser produces, so one content handler serves a document in either form.
//
// Does not: know any vocabulary (tag, attribute and extension tokens mean
// what the owner's WbxmlTokenFuncs table says; an unknown one is a validity
// error even when tolerant) or use namespaces (every uri is empty).
// Texts reach the handlers in the target charset: the document's unless the
// owner sets another (typically its storage charset, from its
// encodingDeclared callback); names, strings, string-table texts, opaque data
// and the tables' answers are converted into it from the charset they come
// in, and entities are encoded in it.
// A document that ends with elements open or inside a token is a fatal
// error (result 8); the handlers have seen everything before it.
#pragma once

#include <cstdint>
#include <string>

#include "markup/sax_parser.h"
#include "markup/wbxml_decoder.h"

// A text a token table answers with.
struct WbxmlText {
  int32_t charset;       // its charset id; -1: none, taken as it is (constant ASCII names)
  const uint8_t* bytes;  // null: empty
  intptr_t length;       // bytes
  int32_t owned;         // nonzero: the parser frees bytes (with delete[]) after the question
};

// One question to the token table, set up fresh for every question.
struct WbxmlQuery {
  int32_t page;                    // code page
  int32_t value;                   // token, or extension value (-1 for EXT_I and EXT_T)
  int32_t ext_charset;             // target charset for extensions, -1 otherwise
  int32_t ext_number;              // extension number 0-2
  const uint8_t* ext_bytes;        // extension string
  intptr_t ext_length;             // bytes
  int32_t opaque_charset;          // -1 otherwise
  const uint8_t* opaque_bytes;     // opaque data
  intptr_t opaque_length;          // bytes
  intptr_t reserved[2];            // no slot reads or writes them
  WbxmlText text1;                 // output: the name, the value, the text
  WbxmlText text2;                 // output: attribute start's value prefix
  int32_t string_charset;          // -1 otherwise
  const uint8_t* string_bytes;     // a string token's bytes
  intptr_t string_length;          // bytes
  int32_t entity_charset;          // target charset of an entity
  uint32_t entity_code;            // its code point
};

struct WbxmlTokenPair;
// The owner's token table; a null slot means the parser's own handling where
// there is one, and an unknown token otherwise.
struct WbxmlTokenFuncs {
  int (*release)(WbxmlTokenPair* pair);
  int (*selectDocument)(WbxmlTokenPair* pair, const uint8_t* public_id, int32_t length);
  int (*elementName)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*attributeStart)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*attributeValue)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*attrExtension)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*contentExtension)(WbxmlTokenPair* pair, SaxParser* parser, WbxmlQuery* query);
  int (*contentString)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*attrString)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*entity)(WbxmlTokenPair* pair, WbxmlQuery* query);
  int (*attrOpaque)(WbxmlTokenPair* pair, WbxmlQuery* query);
};

struct WbxmlTokenPair {
  const WbxmlTokenFuncs* funcs;  // the table
  void* context;                 // the owner's record
};

struct WbxmlParserState {
  WbxmlTokenPair pair;     // the token table
  int32_t target_charset;  // of every text handed to handlers; -1 until the header
  std::string name;        // element name being delivered
  std::string attr_name;   // attribute name being read
  std::string text;        // attribute value or character data
};

int Xml_SetWbxmlTokenFuncs(WbxmlTokenPair* pair, const WbxmlTokenFuncs* funcs, void* context);
void Xml_InitWbxmlTokenSource(SaxTokenSource* source, const FilterClass* decoder_class);
// 1 ok, 0 failure (also for a null pair).
int Xml_InitWbxmlParser(SaxParser* parser, const SaxTokenSource* source,
                        const WbxmlTokenPair* pair, void* owner);
// The charset every text is handed on in (-1: the document's, set when the
// header is read); an owner sets it at the latest from encodingDeclared.
void Xml_SetWbxmlTargetCharset(SaxParser* parser, int32_t charset);
// The decoder of a WBXML parser (header values, string table).
const WbxmlDecoder* Xml_WbxmlDecoderOf(const SaxParser* parser);
