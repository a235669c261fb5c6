// The markup tokenizer: one scanner for HTML and XML that cuts 8-bit markup
// into start, end and empty-element tags, text runs, character and entity
// references, processing instructions, comments, CDATA sections and
// DOCTYPE declarations.
//
// Does not: copy or allocate (a token is spans into the caller's bytes,
// valid until the input advances), keep any state between steps beyond its
// mode word, error code and, for HTML, the expected raw-text end tag, parse
// attributes into values for the caller (the attribute scanner does that on
// demand), decode references, validate names beyond the name-character
// sets, or read a DTD. Bytes 0x80-0xFF belong to no name set.
//
// It is a pipe filter (base/stream.h): a pump hands it the bytes that have
// arrived, and each step produces one token, asks for more input without
// consuming anything, or reports a malformed construct that the caller may
// skip by the token's length. A step that asked for more input is simply
// repeated from the same position when more bytes have arrived; the
// source's final flag tells it that no more will come. Text arrives cut at
// line ends, so an unfinished line waits for its end, for markup or for the
// end of input; a CR at the end of the bytes waits for a possible LF. While
// the input stalls (XML_TOK_HAND_ON_TEXT) such a line goes on as far as it
// came, short of a half character or a CR; a half tag or reference waits.
//
// The scanners answer the step results below; `error_flags` is the mode word
// that receives XML_TOK_ERROR and `error_code` the production number of the
// XML 1.0 rule a malformed construct breaks.
#pragma once

#include <cstdint>

#include "base/stream.h"
#include "base/text_scan.h"

// Token kinds.
enum : int32_t {
  XML_TOKEN_NONE = -1,  // nothing, or a swallowed malformed construct
  XML_TOKEN_START_TAG = 0,
  XML_TOKEN_END_TAG = 1,
  XML_TOKEN_EMPTY_TAG = 2,
  XML_TOKEN_TEXT = 3,
  XML_TOKEN_REFERENCE = 4,
  XML_TOKEN_PI = 5,
  XML_TOKEN_COMMENT = 6,
  XML_TOKEN_CDATA = 7,
  XML_TOKEN_DOCTYPE = 8,
};

// Mode flags.
enum : uint32_t {
  XML_TOK_LENIENT = 0x1,       // HTML rules: malformed markup becomes text; raw bits act
  XML_TOK_XML_SYNTAX = 0x2,    // "/>" makes an empty-element tag; a PI ends at "?>"
  XML_TOK_STRICT = 0x4,        // malformed markup is an error (without LENIENT)
  XML_TOK_RAW_PLAIN = 0x8,     // plaintext: everything to the end of input is text
  XML_TOK_RAW_RCDATA = 0x10,   // title/textarea: only references and end tags
  XML_TOK_RAW_CDATA = 0x20,    // script/style: only end tags and comments
  XML_TOK_DROP_PI = 0x40,      // a malformed construct of this kind is dropped
  XML_TOK_DROP_TAG = 0x80,     //   instead of becoming text
  XML_TOK_DROP_CDATA = 0x100,  //   (CDATA: an unterminated section is malformed too)
  XML_TOK_DROP_COMMENT = 0x200,
  XML_TOK_DROP_DOCTYPE = 0x400,
  XML_TOK_DROP_REFERENCE = 0x800,
  XML_TOK_ERROR = 0x1000,     // the last step reported malformed markup
  XML_TOK_HAND_ON_TEXT = 0x2000,  // HTML outside raw text: no more input for now, so text that
                                  //   waits for its line end goes on up to the bytes' end
  XML_TOK_RAW_MASK = 0x38,    // the three raw-text bits, mutually exclusive
  XML_TOK_DROP_MASK = 0xFC0,  // the six drop bits
};

// Error codes: XML 1.0 production numbers.
enum : int32_t {
  XML_ERR_COMMENT = 15,
  XML_ERR_PI = 16,
  XML_ERR_CDATA_START = 19,
  XML_ERR_CDATA_END = 21,
  XML_ERR_DOCTYPE = 28,
  XML_ERR_ELEMENT = 39,  // markup after "<"
  XML_ERR_START_TAG = 40,
  XML_ERR_ATTRIBUTE = 41,
  XML_ERR_END_TAG = 42,
  XML_ERR_CHAR_REF = 66,
  XML_ERR_REFERENCE = 67,
  XML_ERR_ENTITY_REF = 68,
  XML_ERR_EXTERNAL_ID = 75,
};

// Step results (the filter statuses of base/stream.h).
enum : int {
  XML_STEP_TOKEN = STRM_TOKEN,     // a token is ready
  XML_STEP_MORE = STRM_NEED_MORE,  // nothing consumed; discard the token
  XML_STEP_MALFORMED = STRM_USED,  // kind -1; skip `length` bytes to go on
};

struct MarkupSpan {
  const uint8_t* data;  // into the input
  int32_t length;       // bytes
};

// One token. The head is what the pump reads: kind (XML_TOKEN_*), mode (the
// charset id of the input, the source's mode word), data (first byte) and
// length (input bytes the token consumes). Every step sets every span:
// those a kind does not use are empty at the token's first byte. The
// scanners leave the head's mode (the charset) to the caller.
struct MarkupToken {
  FilterToken head;      // kind, charset, start, consumed length
  MarkupSpan name;       // tag name; text; reference name after "&" (with "#" or
                         //   "#x", without ";"); PI target; comment, CDATA
                         //   content; DOCTYPE name
  MarkupSpan data;       // tag attribute text (unparsed, up to ">" or "/>");
                         //   PI data; DOCTYPE public identifier
  MarkupSpan system_id;  // DOCTYPE system identifier
  MarkupSpan subset;     // DOCTYPE internal subset, between "[" and "]"
};

// A filter class with the tokenizer's initial mode flags.
struct MarkupTokenizerClass {
  FilterClass base;        // size, output, process, set mode, init (reset), no term
  uint32_t initial_flags;  // 0 in both classes
};

// The filter object. An HTML tokenizer is an HtmlTokenizer, always embedded
// in its user's record: its two words lie beyond the class's instance size.
struct MarkupTokenizer {
  Filter base;         // the class
  uint32_t flags;      // XML_TOK_* mode flags; the tokenizer sets XML_TOK_ERROR
  int32_t error_code;  // XML_ERR_* of the last malformed construct, 0 after init
  MarkupToken token;   // the filter's output
};
struct HtmlTokenizer {
  MarkupTokenizer base;      // the common tokenizer
  const char* expected_end;  // raw-text end tag that ends raw text (static name), or null
  int32_t raw_detect;        // nonzero: start tags switch the raw-text bits themselves
};

// An attribute text scan: rest, then the value (token) and the name.
struct XmlAttrScan {
  TextScan scan;        // rest: unscanned attribute text; token: the value (null: none)
  const char* name;     // the attribute's name
  int32_t name_length;  // bytes
};

// Classes.
void Xml_TokenizerInit(MarkupTokenizerClass* tokenizer_class);
void Xml_TokenizerInitHtml(MarkupTokenizerClass* tokenizer_class);
void Xml_TokenizerInitXml(MarkupTokenizerClass* tokenizer_class);
void Xml_TokenizerRelease(MarkupTokenizer* tokenizer);  // the three do nothing
void Xml_TokenizerReleaseHtml(MarkupTokenizer* tokenizer);
void Xml_TokenizerReleaseXml(MarkupTokenizer* tokenizer);

// Filter operations (Filter* is a MarkupTokenizer, or an HtmlTokenizer for
// the HTML forms). The resets answer 1.
int Xml_TokenizerReset(Filter* tokenizer, const FilterClass* tokenizer_class);
int Xml_ResetHtmlTokenizer(Filter* tokenizer, const FilterClass* tokenizer_class);
int Xml_ResetXmlTokenizer(Filter* tokenizer, const FilterClass* tokenizer_class);
void Xml_TokenizerSetMode(Filter* tokenizer, int32_t charset);
FilterToken* Xml_TokenizerOutput(Filter* tokenizer);
int Xml_TokenizerProcess(Filter* tokenizer, PipeSource* source);
int Xml_NextTokenHtml(Filter* tokenizer, PipeSource* source);

void Xml_TokenReset(MarkupToken* token);  // kind -1, charset -1, start 0, length 0
// One step with the tokenizer's mode into a caller's token; the tokenizer's
// own state does not change.
int Xml_NextTokenOfTokenizer(const MarkupTokenizer* tokenizer, PipeSource* source,
                             MarkupToken* token);
// One step over the source's unread bytes.
int Xml_NextToken(uint32_t mode, PipeSource* source, MarkupToken* token, uint32_t* error_flags,
                  int32_t* error_code);

// The scanners, each at the first byte of its construct (n >= 1).
int Xml_ScanText(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token);
int Xml_ScanReference(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                      uint32_t* error_flags, int32_t* error_code);
int Xml_ScanTag(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                uint32_t* error_flags, int32_t* error_code);
int Xml_ScanProcessingInstruction(const uint8_t* bytes, int32_t n, int final, uint32_t mode,
                                  MarkupToken* token, uint32_t* error_flags, int32_t* error_code);
int Xml_ScanComment(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                    uint32_t* error_flags, int32_t* error_code);
int Xml_ScanDoctype(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                    uint32_t* error_flags, int32_t* error_code);
int Xml_ScanCdata(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                  uint32_t* error_flags, int32_t* error_code);
int Xml_ScanBadDeclaration(const uint8_t* bytes, int32_t n, int final, uint32_t mode,
                           MarkupToken* token, uint32_t* error_flags, int32_t* error_code);
// The common recovery from a construct that breaks rule `code` and whose bad
// part ends `bad_end` bytes after its start (>= 1), entered with the
// construct's kind in the token: an error (strict), a drop (drop bits) or a
// rescan as text.
int Xml_RecoverToken(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                     uint32_t* error_flags, int32_t* error_code, int32_t code, int32_t bad_end);

// Attributes. One attribute, or all up to the ">" or "/>" that ends the tag
// (the rest is left at it); same results. A missing value has a null token.
// With `final` the end of the text ends a name or value, so a tag's
// attribute text (its data span) reads again attribute by attribute; an
// empty name means only white space was left.
int Xml_ScanAttribute(XmlAttrScan* scan, int final, uint32_t mode, uint32_t* error_flags,
                      int32_t* error_code);
int Xml_ScanAttributes(XmlAttrScan* scan, int final, uint32_t mode, uint32_t* error_flags,
                       int32_t* error_code);
// Skips white space, "=" and white space: 1 and advanced (the token is the
// skipped span) when an "=" was there, else 0 and unchanged.
int Xml_ScanEquals(TextScan* scan);

// DOCTYPE parts over a rest that starts at the keyword or the "[": 0 done
// (rest after it), 1 more bytes needed, 2 malformed. The external id fills
// the identifiers (the public one empty for SYSTEM); a PUBLIC id without a
// system literal answers 3 (a strict DOCTYPE rejects it).
int Xml_ScanExternalId(TextScan* scan, int system_only, MarkupSpan* public_id,
                       MarkupSpan* system_id);
// The subset between "[" and its balancing "]" (nested brackets counted) as
// the token: 1 found, 0 when the bytes end first.
int Xml_SkipInternalSubset(TextScan* scan);

// The data of an "xml" processing instruction: 1 well formed (the spans are
// the values inside the quotes), 0 not. Outputs may be null.
int Xml_ParseXmlDeclaration(const uint8_t* text, int32_t length, int32_t charset,
                            MarkupSpan* version, MarkupSpan* encoding, int32_t* standalone);
// At "encoding" / "standalone" with their value: 1 and advanced (token =
// value), else 0.
int Xml_ScanEncodingDecl(TextScan* scan);
int Xml_ScanStandaloneDecl(TextScan* scan, int32_t* standalone);

// The five XML entities ("amp", "apos", "gt", "lt", "quot": first letter
// lower case, the rest in any case) and numeric references ("#65",
// "#x41"): 1 and the code point, or 0 (code 0). Numbers above 0x10FFFF are
// refused.
int Xml_DecodeNamedChar(const char* name, int32_t length, uint32_t* code_point);
