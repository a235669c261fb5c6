/*
 * Serves the WBXML parser through one static callback table: each callback reads a token or string
 * from the query and leaves its text there, except content extensions, which go straight to the
 * SAX parser as characters. Names and values come from the token lists through an index built on
 * first use. Literal strings and entities get their '$' doubled, while extensions are written with
 * a single '$', so later substitution can tell a variable reference from plain text. Each text
 * also says whether its bytes are borrowed (last member 0) or a new[] buffer handed over with it
 * (1).
 */
#include "html/wml/wml_tokens.h"

#include <cstring>
#include <new>
#include <string>

#include "html/wml/wml_attr_start_tokens.names.h"
#include "html/wml/wml_attr_value_tokens.names.h"
#include "html/wml/wml_tag_tokens.names.h"
#include "html/wml/wml_vocab.h"

const char kWmlUnknownToken[] = ">UNKNOWN<";

namespace {

// Token ranges of code page 0.
constexpr int32_t kTagFirst = 0x1B, kTagLast = 0x3F;
constexpr int32_t kAttrStartFirst = 0x05, kAttrStartLast = 0x64;
constexpr int32_t kAttrValueFirst = 0x85, kAttrValueLast = 0xA1;
// Extra bytes of an extension text: "$(" and ":unesc)".
constexpr intptr_t kExtensionRoom = 9;

// Per token byte the record index of a list, -1 for none; built once.
struct TokenIndex {
  int16_t tag[256];
  int16_t attr_start[256];
  int16_t attr_value[256];
  TokenIndex() {
    // Filled before the lists are read, because 0 is a valid record index and could not mark an
    // unused token. Should a list name a token twice, the later record wins.
    for (int i = 0; i < 256; ++i) tag[i] = attr_start[i] = attr_value[i] = -1;
    for (int16_t i = 0; i < kWmlTagTokenCount; ++i) tag[kWmlTagTokenRecords[i].token] = i;
    for (int16_t i = 0; i < kWmlAttrStartTokenCount; ++i)
      attr_start[kWmlAttrStartTokenRecords[i].token] = i;
    for (int16_t i = 0; i < kWmlAttrValueTokenCount; ++i)
      attr_value[kWmlAttrValueTokenRecords[i].token] = i;
  }
};
const TokenIndex& Index() {
  // Built at the first lookup; C++ guarantees a single construction even when several threads
  // arrive together.
  static const TokenIndex index;
  return index;
}

// The bytes are borrowed, so they must outlive the query. The callbacks here pass only string
// literals and the static name lists.
WbxmlText Constant(const char* text, intptr_t length) {
  return WbxmlText{-1, reinterpret_cast<const uint8_t*>(text), length, 0};
}
WbxmlText Constant(const char* text) { return Constant(text, intptr_t(std::strlen(text))); }

// An owned copy of `text` (0 ok, -6 out of memory).
int Owned(const std::string& text, int32_t charset, WbxmlText* out) {
  // No terminator is written: the length in the result is the only end mark.
  auto* bytes = new (std::nothrow) uint8_t[text.size() + 1];
  if (bytes == nullptr) return -6;
  std::memcpy(bytes, text.data(), text.size());
  *out = WbxmlText{charset, bytes, intptr_t(text.size()), 1};
  return 0;
}

// A string with every '$' doubled: handed on unchanged when it has none.
int DoubleDollars(const uint8_t* bytes, intptr_t n, int32_t charset, WbxmlText* out) {
  // Without a '$' the result points at the caller's own bytes and lives no longer than they do.
  // Null or a length of 0 or less also ends here, before memchr could see it, and gives length 0.
  if (bytes == nullptr || n <= 0 || std::memchr(bytes, '$', size_t(n)) == nullptr) {
    *out = WbxmlText{charset, bytes, n > 0 ? n : 0, 0};
    return 0;
  }
  std::string text;
  for (intptr_t i = 0; i < n; ++i) {
    text.push_back(char(bytes[i]));
    // "a$b" (3 bytes) becomes "a$$b" (4 bytes), which Wml_ParseVarRefs reads as one "$$" reference
    // and substitution turns back into "a$b".
    if (bytes[i] == '$') text.push_back('$');
  }
  return Owned(text, charset, out);
}

int SelectDocument(WbxmlTokenPair*, const uint8_t* id, int32_t length) {
  return Wml_IsWmlPublicId(reinterpret_cast<const char*>(id), length);
}

int ElementName(WbxmlTokenPair*, WbxmlQuery* q) {
  // Null means out of range and puts the unknown text in the query; an empty name means an unused
  // token in range. Both answer 0, only a real name answers 1.
  const char* name = Wml_TagTokenName(q->page, q->value);
  q->text1 = Constant(name != nullptr ? name : kWmlUnknownToken);
  return name != nullptr && *name != '\0' ? 1 : 0;
}

int AttributeStart(WbxmlTokenPair*, WbxmlQuery* q) {
  const char* prefix = "";
  const char* name = Wml_AttrStartTokenName(q->page, q->value, &prefix);
  if (name == nullptr) q->text1 = Constant(kWmlUnknownToken);
  if (name == nullptr || *name == '\0') return 0;
  const char* eq = std::strchr(name, '=');
  // The list entry holds name and value prefix in one string, so an entry "a=b" gives text1 "a" by
  // cutting the length at '=', and text2 "b". Without '=' the whole entry is the name and text2 is
  // empty.
  q->text1 = Constant(name, eq != nullptr ? eq - name : intptr_t(std::strlen(name)));
  q->text2 = Constant(prefix);
  return 1;
}

int AttributeValue(WbxmlTokenPair*, WbxmlQuery* q) {
  const char* text = Wml_AttrValueTokenText(q->page, q->value);
  if (text == nullptr) q->text1 = Constant(kWmlUnknownToken);
  if (text == nullptr || *text == '\0') return 0;
  q->text1 = Constant(text);
  return 1;
}

int Extension(WbxmlQuery* q) {
  uint8_t* text = nullptr;
  intptr_t n = 0;
  int r = Wml_ExtensionText(q->page, q->ext_number, q->ext_bytes, q->ext_length, &text, &n);
  if (r != 0) return r;
  // The buffer allocated by Wml_ExtensionText passes to the query, hence the owned mark.
  q->text1 = WbxmlText{-1, text, n, 1};
  return 0;
}

int AttrExtension(WbxmlTokenPair*, WbxmlQuery* q) {
  // Only the extension tokens with a string carry a variable name.
  if (q->value != -1) return -8;
  return Extension(q);
}

int ContentExtension(WbxmlTokenPair*, SaxParser* parser, WbxmlQuery* q) {
  int r = q->value == -1 ? Extension(q) : -8;
  // Kept apart from the malformed case so that running out of memory is not reported as an error
  // in the deck.
  if (r == -6) return SAX_HANDLER_NO_MEMORY;
  if (r != 0) {
    // A malformed reference is a parse error of the deck, shown as such.
    Xml_RaiseError(parser, SAX_ERROR_RULE, "43");
    return SAX_HANDLER_FATAL;
  }
  return Sax_Characters(parser, q->text1.bytes, int32_t(q->text1.length));
}

int ContentString(WbxmlTokenPair*, WbxmlQuery* q) {
  return DoubleDollars(q->string_bytes, q->string_length, q->string_charset, &q->text1);
}

int Entity(WbxmlTokenPair*, WbxmlQuery* q) {
  std::string text;
  // The code is read as one UTF-16 unit.
  if (!Xml_AppendCodePoint(&text, q->entity_code & 0xFFFF, q->entity_charset) || text.empty())
    return -8;
  // Checked after the conversion to the target charset. Entity code 36 is '$' and leaves as "$$",
  // just as a literal one in a string does.
  if (text.find('$') != std::string::npos) {
    std::string doubled;
    for (char c : text) {
      doubled.push_back(c);
      if (c == '$') doubled.push_back('$');
    }
    text.swap(doubled);
  }
  return Owned(text, q->entity_charset, &q->text1);
}

// Filled by position, so the order must match the members of WbxmlTokenFuncs. ContentString serves
// two of the slots.
const WbxmlTokenFuncs kFuncs = {
    nullptr,        SelectDocument,   ElementName,   AttributeStart,
    AttributeValue, AttrExtension,    ContentExtension, ContentString,
    ContentString,  Entity,           nullptr,
};

}  // namespace

const char* Wml_TagTokenName(int32_t page, int32_t token) {
  // The range check also keeps the index into the 256-entry table in bounds, so it must come
  // before the lookup.
  if (page != 0 || token < kTagFirst || token > kTagLast) return nullptr;
  int16_t i = Index().tag[token];
  return i < 0 ? "" : kWmlTagTokenNames + kWmlTagTokenRecords[i].name_offset;
}

const char* Wml_AttrStartTokenName(int32_t page, int32_t token, const char** prefix) {
  *prefix = "";
  if (page != 0 || token < kAttrStartFirst || token > kAttrStartLast) return nullptr;
  int16_t i = Index().attr_start[token];
  if (i < 0) return "";
  const char* name = kWmlAttrStartTokenNames + kWmlAttrStartTokenRecords[i].name_offset;
  const char* eq = std::strchr(name, '=');
  // The prefix points into the name's own bytes, and the returned name still contains the '=' and
  // what follows. Callers that want the bare name cut it there, as AttributeStart does.
  if (eq != nullptr) *prefix = eq + 1;
  return name;
}

const char* Wml_AttrValueTokenText(int32_t page, int32_t token) {
  if (page != 0 || token < kAttrValueFirst || token > kAttrValueLast) return nullptr;
  int16_t i = Index().attr_value[token];
  return i < 0 ? "" : kWmlAttrValueTokenNames + kWmlAttrValueTokenRecords[i].name_offset;
}

int Wml_ExtensionText(int32_t page, int32_t number, const uint8_t* name, intptr_t length,
                      uint8_t** text, intptr_t* text_length) {
  // Indexed by the extension number, so the order is fixed. The longest entries have 7 characters,
  // which with "$(" make up the 9 of kExtensionRoom.
  static const char* const kConversions[] = {":esc)", ":unesc)", ":noesc)"};
  if (page != 0 || name == nullptr || length <= 0 || number < 0 || number > 2) return -8;
  auto* out = new (std::nothrow) uint8_t[size_t(length + kExtensionRoom)];
  if (out == nullptr) return -6;
  size_t at = 0;
  out[at++] = '$';
  out[at++] = '(';
  std::memcpy(out + at, name, size_t(length));
  at += size_t(length);
  // Name "x" with number 1 gives "$(x:unesc)", 10 bytes, exactly filling the 1 + 9 allocated;
  // number 0 gives "$(x:esc)" and uses 8. The text has no terminator.
  size_t tail = std::strlen(kConversions[number]);
  std::memcpy(out + at, kConversions[number], tail);
  *text = out;
  *text_length = intptr_t(at + tail);
  return 0;
}

const WbxmlTokenFuncs* Wml_TokenFuncs() { return &kFuncs; }
