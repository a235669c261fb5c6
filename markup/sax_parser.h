// The SAX parser: turns markup tokens into SAX-style events for a handler
// (document, element, character, prefix-mapping, comment, CDATA, DOCTYPE and
// entity events, and fatal errors), namespace-aware at all times.
//
// Does not: read bytes itself (it pulls tokens from a token filter over a
// caller's PipeSource: the XML tokenizer, or the WBXML decoder), read a DTD
// (an internal subset is skipped, its entities stay unknown and its
// attribute defaults unapplied), validate content models, report "xmlns"
// attributes, or call any error slot but fatalError. White space after a
// start tag, before an end tag and outside the root element is ignorable
// white space; text arrives cut at line ends.
//
// It runs time-sliced: Xml_Parse steps token by token until a budget of
// milliseconds is used up and then returns so the caller can come back.
//
// Results of Xml_Parse: 1 call again, 2 finished (endDocument delivered; a
// finished parser answers 2 again and delivers nothing), 3 out of memory,
// 4 internal failure, 8 fatal parse error (already given to fatalError).
// Final input with elements still open is a fatal error ("xml/rule-39"): the
// handlers have seen everything that arrived, but a truncated document never
// passes for complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/stream.h"
#include "markup/tokenizer.h"

// Xml_Parse results.
enum : int {
  SAX_AGAIN = 1,
  SAX_FINISHED = 2,
  SAX_NO_MEMORY = 3,
  SAX_INTERNAL = 4,
  SAX_CONTINUE = 6,  // a step's answer: take the next token
  SAX_FATAL = 8,
};

// Handler answers.
enum : int {
  SAX_GO_ON = 0,
  SAX_PAUSE = 2,
  SAX_HANDLER_NO_MEMORY = 3,
  SAX_HANDLER_FATAL = 7,
};

// Feature and property lookup answers.
enum : int {
  SAX_FEATURE_DONE = 0,
  SAX_FEATURE_UNRECOGNIZED = 6,
  SAX_FEATURE_UNSUPPORTED = 7,
};

// Parse states (the low six bits of the state word).
enum : uint32_t {
  SAX_STATE_NOT_STARTED = 0,
  SAX_STATE_PROLOG = 1,
  SAX_STATE_AFTER_START_TAG = 2,
  SAX_STATE_AFTER_END_TAG = 4,  // elements still open
  SAX_STATE_AFTER_TEXT = 8,
  SAX_STATE_EPILOG = 16,  // the outermost element has ended
  SAX_STATE_FINISHED = 32,
  SAX_STATE_MASK = 0x3F,
};

// Error kinds of Xml_RaiseError.
enum : int { SAX_ERROR_RULE = 0, SAX_ERROR_WFC = 1, SAX_ERROR_VC = 2 };

struct SaxText {
  const uint8_t* bytes;  // into the input window or the parser's buffers; valid during the call
  intptr_t length;       // bytes
};

struct SaxLocator {
  int32_t line;            // from 1
  int32_t column;          // from 1, in characters
  std::string public_id;   // empty: none
  std::string system_id;   // empty: none
};

struct SaxException {
  std::string id;       // the exception prefix, then "xml/rule-N", "xml/wfc-Name" or "xml/vc-Name"
  SaxLocator locator;   // where the parser stood when it was raised
};

// The prefix of every error id.
extern const char kSaxExceptionPrefix[];
// Feature and property name prefixes.
extern const char kSaxFeaturePrefix[];
extern const char kSaxPropertyPrefix[];
extern const char kSaxOwnFeaturePrefix[];
extern const char kSaxOwnPropertyPrefix[];

struct HandlerRef;
struct SaxAttributes;
struct TextConverter;

// The content handler's slots; a null slot counts as answer 0.
struct ContentHandler {
  int (*release)(HandlerRef* ref);  // by the owner only
  int (*startDocument)(HandlerRef* ref);
  int (*endDocument)(HandlerRef* ref);
  int (*startElement)(HandlerRef* ref, const SaxText* uri, const SaxText* local_name,
                      const SaxText* qualified_name, SaxAttributes* attributes);
  int (*endElement)(HandlerRef* ref, const SaxText* uri, const SaxText* local_name,
                    const SaxText* qualified_name);
  int (*characters)(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length);
  int (*ignorableWhitespace)(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length);
  int (*processingInstruction)(HandlerRef* ref, const SaxText* target, const SaxText* data);
  int (*unused)(HandlerRef* ref);  // never called
  int (*startPrefixMapping)(HandlerRef* ref, const SaxText* prefix, const SaxText* uri);
  int (*endPrefixMapping)(HandlerRef* ref, const SaxText* prefix);
  int (*setDocumentLocator)(HandlerRef* ref, const SaxLocator* locator);  // answer ignored
};

struct LexicalHandler {
  int (*release)(HandlerRef* ref);
  int (*comment)(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length);
  int (*startCDATA)(HandlerRef* ref);
  int (*endCDATA)(HandlerRef* ref);
  int (*startDTD)(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
                  const SaxText* system_id);
  int (*endDTD)(HandlerRef* ref);
  int (*startEntity)(HandlerRef* ref, const SaxText* name);
  int (*endEntity)(HandlerRef* ref, const SaxText* name);
};

struct ErrorHandler {
  int (*release)(HandlerRef* ref);
  int (*warning)(HandlerRef* ref, const SaxException* exception);  // never called
  int (*error)(HandlerRef* ref, const SaxException* exception);    // never called
  int (*fatalError)(HandlerRef* ref, const SaxException* exception);  // exception may be null
};

struct HandlerRef {
  const void* table;  // a ContentHandler, LexicalHandler or ErrorHandler
  void* context;      // the owner's record
};

struct SaxParser;

// Document-type knowledge the owner adds through the "callbacks" property.
struct SaxCallbacks {
  void* context;  // the owner's word
  void (*encodingDeclared)(SaxCallbacks* callbacks, int32_t charset);
  int (*isEmptyElement)(SaxCallbacks* callbacks, const SaxText* uri, const SaxText* local_name,
                        const SaxText* qualified_name);
  // Delivers a reference's text itself; answers a handler answer.
  int (*resolveEntity)(SaxCallbacks* callbacks, uint8_t* out, const uint8_t* name,
                       int32_t name_length, int32_t charset, int32_t reserved);
};

// The attribute list handed to startElement; valid during the call only.
struct SaxAttribute {
  std::string uri;         // namespace URI
  int32_t has_uri;         // 0: no namespace (none declared, or an undeclared prefix)
  int32_t qname_offset;    // into text, bytes
  int32_t qname_length;    // bytes
  int32_t local_length;    // bytes; the tail of the qualified name
  int32_t value_offset;    // into text, bytes
  int32_t value_length;    // bytes
};
struct SaxAttributes {
  std::vector<SaxAttribute> items;  // in the tag's order
  std::string text;                 // per attribute its qualified name, then its value
  int32_t locked;                   // nonzero while Xml_AttrGet may be used
};

enum : int { SAX_ATTR_QNAME = 0, SAX_ATTR_LOCAL = 1, SAX_ATTR_VALUE = 2 };
enum : int {
  SAX_ATTR_DUPLICATE = -2,  // same namespace and local name already there
  SAX_ATTR_NO_NAME = -3,    // both names empty
};

int32_t Xml_AttrCount(const SaxAttributes* list);
int Xml_AttrLock(SaxAttributes* list);  // 1, or 0 without a list
void Xml_AttrUnlock(SaxAttributes* list);
// The namespace URI, or null for none.
const std::string* Xml_AttrNamespace(const SaxAttributes* list, int32_t index);
// 1 and the span for `which` (SAX_ATTR_*), or 0 (not locked, bad index or which).
int Xml_AttrGet(const SaxAttributes* list, int32_t index, const uint8_t** bytes, int32_t* length,
                int which);
// The index of an attribute or -1: by qualified name, or by namespace (null:
// none) and local name.
int32_t Xml_AttrFind(const SaxAttributes* list, const std::string* uri, const char* name,
                     int32_t length, int by_qualified_name);
// The new index, SAX_ATTR_DUPLICATE or SAX_ATTR_NO_NAME. An empty qualified
// name stores the local name as both names.
int32_t Xml_AttrAdd(SaxAttributes* list, const std::string* uri, const char* local,
                    int32_t local_length, const char* qname, int32_t qname_length,
                    const char* value, int32_t value_length);

// One token filter kind and its step.
using SaxStepFn = int (*)(SaxParser* parser, PipeSource* input);
using SaxReleaseFn = void (*)(SaxParser* parser);
using SaxFeatureHookFn = int (*)(SaxParser* parser, const char* name, int32_t length,
                                 intptr_t* value);
struct SaxTokenSource {
  SaxStepFn step;              // one parse step
  SaxReleaseFn release;        // terminates the token filter and its buffers
  SaxFeatureHookFn getFeature;  // optional, after the built-in names
  SaxFeatureHookFn setFeature;
  SaxFeatureHookFn getProperty;
  SaxFeatureHookFn setProperty;
  const FilterClass* filter_class;  // of the token filter
};

// The input: a pipe source whose mode word is the charset id, plus the two
// document ids.
struct SaxInputSource {
  PipeSource pipe;        // the bytes; final flag: nothing follows the window's end
  std::string public_id;  // empty: none
  std::string system_id;  // empty: none
};

// A namespace binding of one open element.
struct SaxBinding {
  std::string prefix;  // empty: the default namespace
  std::string uri;     // empty: an undeclaration
};
struct SaxScope {
  std::string qualified_name;         // of the element
  std::vector<SaxBinding> bindings;  // in declaration order
  // The index of the nearest enclosing scope with bindings, -1 none: a
  // prefix lookup skips the scopes that declare nothing, so a document
  // nested thousands deep is not searched level by level for every name.
  int32_t outer = -1;
};

struct WbxmlParserState;  // the WBXML parser's additions (wbxml_parser.h)

struct SaxParser {
  const SaxTokenSource* source;  // the token filter kind
  void* owner;                   // the owner's word; not used by the parser
  uint32_t state;                // SAX_STATE_* in the low six bits
  SaxLocator locator;            // just behind the token being delivered
  SaxException* last_error;      // owned; replaced at every error
  HandlerRef* content_handler;   // stored by the owner, or null
  HandlerRef* error_handler;     // stored by the owner, or null
  HandlerRef* lexical_handler;   // the "lexical-handler" property
  int32_t is_standalone;         // features, 0 or nonzero
  int32_t parameter_entities;
  int32_t namespaces;
  int32_t namespace_prefixes;
  int32_t validation;
  SaxCallbacks* callbacks;  // the "callbacks" property
  TextConverter* cdata_formatter;  // the "cdata-formatter" property: its entity hook resolves
                                   // names beyond the predefined ones; not owned
  int32_t wbxml;            // own features
  int32_t ignore_grammar_error;
  int32_t permit_invalid_reference;
  Filter* filter;                  // the token filter, owned
  std::vector<SaxScope> scopes;    // open elements, outermost first
  std::string scratch;             // attribute values, expanded references
  WbxmlParserState* wbxml_state;   // the WBXML additions, or null
};

void Xml_InitTokenSource(SaxTokenSource* source, const FilterClass* xml_tokenizer_class);

// 1 ok, 0 out of memory.
int Xml_InitParser(SaxParser* parser, const SaxTokenSource* source, void* owner);
void Xml_TermParser(SaxParser* parser);

int Xml_SetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value);
int Xml_GetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t* value);
int Xml_SetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value);
int Xml_GetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t* value);

// Empty tables, for an owner to fill with the slots it needs.
void Xml_ClearContentFuncs(ContentHandler* table);
void Xml_ClearErrorFuncs(ErrorHandler* table);
void Xml_ClearLexicalFuncs(LexicalHandler* table);
void Xml_SetContentHandler(HandlerRef* ref, const ContentHandler* table, void* context);
void Xml_SetErrorHandler(HandlerRef* ref, const ErrorHandler* table, void* context);
void Xml_SetLexicalHandler(HandlerRef* ref, const LexicalHandler* table, void* context);

void Xml_InitInputSource(SaxInputSource* input, uint8_t* bytes, int32_t size, int32_t charset,
                         int32_t final_flag);
// Points the input at new bytes, keeping the read position inside them.
void Xml_SetInputData(SaxInputSource* input, uint8_t* data, int32_t size, int32_t final_flag);
void Xml_SetInputCharset(SaxInputSource* input, int32_t charset);
int32_t Xml_GetInputCharset(const SaxInputSource* input);
// Replace an id with a copy of the bytes (none: cleared); 1 ok, 0 out of memory.
int Xml_SetInputPublicId(SaxInputSource* input, const uint8_t* bytes, int32_t n);
int Xml_SetInputSystemId(SaxInputSource* input, const uint8_t* bytes, int32_t n);
void Xml_TermInputSource(SaxInputSource* input);

// See the results above; a budget below 0 means no limit, 0 one token.
int Xml_Parse(SaxParser* parser, SaxInputSource* input, int32_t budget);

// Raises "xml/rule-N" (kind 0, name the number), "xml/wfc-name" or
// "xml/vc-name"; returns fatalError's answer.
int Xml_RaiseError(SaxParser* parser, int kind, const char* name);

// Shared with the WBXML parser.
int Xml_MapHandlerAnswer(int answer);
// Lines and columns over a run of bytes; columns count characters of `charset`.
void Xml_CountPosition(SaxLocator* locator, const uint8_t* bytes, int32_t length, int32_t charset);
// Text conversion of the parsers (both append to *out): a code point
// encoded in `charset` (0 when the charset has no such character), and text
// converted between two charsets (0 when it cannot be; unknown charsets and
// equal ones copy the bytes as they are).
int Xml_AppendCodePoint(std::string* out, uint32_t code, int32_t charset);
int Xml_AppendInCharset(std::string* out, const uint8_t* bytes, int32_t n, int32_t from, int32_t to);
// Namespace operations.
int Xml_OpenScope(SaxParser* parser, const char* qualified_name, int32_t length);
int32_t Xml_CloseScope(SaxParser* parser);  // the new depth
// The URI bound to a prefix, or null.
const std::string* Xml_LookupPrefix(const SaxParser* parser, const char* prefix, int32_t length);
// Content handler calls (a missing handler or slot answers 0), mapped.
int Sax_StartElement(SaxParser* parser, const SaxText* uri, const SaxText* local,
                     const SaxText* qname, SaxAttributes* attributes);
int Sax_EndElement(SaxParser* parser, const SaxText* uri, const SaxText* local,
                   const SaxText* qname);
int Sax_Characters(SaxParser* parser, const uint8_t* text, int32_t length);
int Sax_ProcessingInstruction(SaxParser* parser, const SaxText* target, const SaxText* data);
// The whole step behind both token sources, given the token callback.
using SaxTokenFn = int (*)(SaxParser* parser, FilterToken* token, PipeSource* input);
using SaxTokenErrorFn = void (*)(SaxParser* parser);
int Xml_StepParser(SaxParser* parser, PipeSource* input, SaxTokenFn on_token,
                   SaxTokenErrorFn on_error);
// The XML token source's token callback and its error report: an owner
// that wraps the callback (to see each token) hands the token on to it.
int Xml_DispatchToken(SaxParser* parser, FilterToken* token, PipeSource* input);
void Xml_ReportTokenError(SaxParser* parser);
