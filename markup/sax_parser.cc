/*
 * Turns markup tokens into SAX callbacks on the owner's handler tables. Xml_Parse repeats the
 * source's step; for XML that leads to Xml_StepParser, which takes one token from the filter,
 * moves the locator and the window past it and hands it to Xml_DispatchToken. The token handlers
 * share the stack of open elements with their namespace bindings, and state bits that decide which
 * white space is ignorable. Handler answers are mapped to SAX codes, where 0 means go on.
 * Xml_InitParser comes before the first parse and Xml_TermParser after the last.
 */
#include "markup/sax_parser.h"

#include <cstring>
#include <new>

#include "base/charset.h"
#include "base/cs_names.h"
#include "base/cs_text.h"
#include "base/cs_unicode.h"
#include "base/text_build.h"
#include "port/clock.h"

const char kSaxExceptionPrefix[] = "http://xml.org/sax/exception/";
const char kSaxFeaturePrefix[] = "http://xml.org/sax/features/";
const char kSaxPropertyPrefix[] = "http://xml.org/sax/properties/";
const char kSaxOwnFeaturePrefix[] = "http://larkspan.invalid/sax/features/";
const char kSaxOwnPropertyPrefix[] = "http://larkspan.invalid/sax/properties/";

namespace {

constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
constexpr int32_t kMaxReferenceBytes = 24;  // the longest expansion a reference may have

const char* C(const uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }
const uint8_t* U(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Borrows the bytes without copying: the result is good only while the token or string behind it
// stays unchanged.
SaxText Text(const char* bytes, intptr_t length) { return SaxText{U(bytes), length}; }
SaxText Text(const std::string& text) { return Text(text.data(), intptr_t(text.size())); }

// Null when no handler is set. The table in the reference may be null too, so callers test the
// table first and then the slot they want.
const ContentHandler* Content(const SaxParser* parser) {
  return parser->content_handler ? static_cast<const ContentHandler*>(parser->content_handler->table)
                                 : nullptr;
}
const LexicalHandler* Lexical(const SaxParser* parser) {
  return parser->lexical_handler ? static_cast<const LexicalHandler*>(parser->lexical_handler->table)
                                 : nullptr;
}

// Wider than XML's own white space: every byte up to 0x20 counts, and so does 0x7F.
bool IsWhite(uint8_t byte) { return byte <= 0x20 || byte == 0x7F; }

bool StartsWith(const char* name, int32_t length, const char* prefix) {
  auto n = int32_t(std::strlen(prefix));
  // The length is tested first because names come as spans without a closing NUL; memcmp must not
  // run past a short one.
  return length >= n && std::memcmp(name, prefix, size_t(n)) == 0;
}
bool SpanIs(const char* name, int32_t length, const char* word) {
  return int32_t(std::strlen(word)) == length && std::memcmp(name, word, size_t(length)) == 0;
}

// A feature or property name: the word it stores.
struct NamedWord {
  const char* name;
  // A pointer to a member lets one table serve both reading and setting.
  int32_t SaxParser::*word;
};

// Answers 0 done, 6 not under the prefix, 7 under it but unknown.
int LookupWord(SaxParser* parser, const char* prefix, const NamedWord* words, int count,
               const char* name, int32_t length, intptr_t* value, bool set) {
  if (!StartsWith(name, length, prefix)) return SAX_FEATURE_UNRECOGNIZED;
  auto n = int32_t(std::strlen(prefix));
  for (int i = 0; i < count; ++i) {
    if (!SpanIs(name + n, length - n, words[i].name)) continue;
    // A set keeps only whether the value is zero: setting 5 reads back as 1.
    if (set)
      parser->*words[i].word = *value != 0;
    else
      *value = parser->*words[i].word;
    return SAX_FEATURE_DONE;
  }
  return SAX_FEATURE_UNSUPPORTED;
}

// Feature passes the length of this table as a literal 5 and that of the next one as 3. A row
// added to either is not searched until its number grows too.
const NamedWord kStandardFeatures[] = {
    {"is-standalone", &SaxParser::is_standalone},
    {"lexical-handler/parameter-entities", &SaxParser::parameter_entities},
    {"namespaces", &SaxParser::namespaces},
    {"namespace-prefixes", &SaxParser::namespace_prefixes},
    {"validation", &SaxParser::validation},
};
const NamedWord kOwnFeatures[] = {
    {"wbxml", &SaxParser::wbxml},
    {"ignore-grammer-error", &SaxParser::ignore_grammar_error},
    {"permit-invalid-reference", &SaxParser::permit_invalid_reference},
};

// Looks in the standard names, then in the parser's own, and asks the source's hook last.
int Feature(SaxParser* parser, const char* name, int32_t length, intptr_t* value, bool set) {
  intptr_t scratch = 0;
  // With a null value pointer the look-up works on a scratch word, so a read can ask merely
  // whether a name is known.
  if (value == nullptr) value = &scratch;
  int answer = LookupWord(parser, kSaxFeaturePrefix, kStandardFeatures, 5, name, length, value, set);
  if (answer != SAX_FEATURE_DONE)
    answer = LookupWord(parser, kSaxOwnFeaturePrefix, kOwnFeatures, 3, name, length, value, set);
  SaxFeatureHookFn hook = set ? parser->source->setFeature : parser->source->getFeature;
  // The hook is asked about names that neither table has, and its answer then replaces the
  // table's.
  if (answer != SAX_FEATURE_DONE && hook != nullptr) answer = hook(parser, name, length, value);
  return answer;
}

// Properties hold pointers.
int Property(SaxParser* parser, const char* name, int32_t length, intptr_t* value, bool set) {
  intptr_t scratch = 0;
  if (value == nullptr) value = &scratch;
  int answer = SAX_FEATURE_UNRECOGNIZED;
  if (StartsWith(name, length, kSaxPropertyPrefix)) {
    auto n = int32_t(std::strlen(kSaxPropertyPrefix));
    answer = SAX_FEATURE_UNSUPPORTED;
    // The pointer is stored as it comes and is not owned: the handler reference must outlive its
    // use by the parser, and a value of 0 takes the handler away.
    if (SpanIs(name + n, length - n, "lexical-handler")) {
      if (set)
        parser->lexical_handler = reinterpret_cast<HandlerRef*>(*value);
      else
        *value = reinterpret_cast<intptr_t>(parser->lexical_handler);
      answer = SAX_FEATURE_DONE;
    }
  }
  if (answer != SAX_FEATURE_DONE && StartsWith(name, length, kSaxOwnPropertyPrefix)) {
    auto n = int32_t(std::strlen(kSaxOwnPropertyPrefix));
    answer = SAX_FEATURE_UNSUPPORTED;
    if (SpanIs(name + n, length - n, "callbacks")) {
      if (set)
        parser->callbacks = reinterpret_cast<SaxCallbacks*>(*value);
      else
        *value = reinterpret_cast<intptr_t>(parser->callbacks);
      answer = SAX_FEATURE_DONE;
    } else if (SpanIs(name + n, length - n, "cdata-formatter")) {
      if (set)
        parser->cdata_formatter = reinterpret_cast<TextConverter*>(*value);
      else
        *value = reinterpret_cast<intptr_t>(parser->cdata_formatter);
      answer = SAX_FEATURE_DONE;
    }
  } else if (answer != SAX_FEATURE_DONE) {
    answer = SAX_FEATURE_UNRECOGNIZED;
  }
  SaxFeatureHookFn hook = set ? parser->source->setProperty : parser->source->getProperty;
  if (answer != SAX_FEATURE_DONE && hook != nullptr) answer = hook(parser, name, length, value);
  return answer;
}

// Lets the charset library count where it can. Otherwise it counts the bytes that do not have the
// form 10xxxxxx: of C3 A9 only C3 counts, so the pair takes one column.
int CharsetColumns(const uint8_t* bytes, int32_t length, int32_t charset) {
  if (charset != CS_UTF8 && charset >= 0 && Cs_CharsetAvailable(charset))
    return Cs_CountChars(bytes, length, charset);
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++i)
    if ((bytes[i] & 0xC0) != 0x80) ++count;  // a multi-byte character counts once
  return count;
}

// ---- namespaces ----

// The URI of an element (default namespace applies) or attribute name, and
// the local name's start. Null: no namespace.
const std::string* ResolveName(const SaxParser* parser, const char* qname, int32_t length,
                               bool element, int32_t* local_offset) {
  // Static, so that a pointer to it stays good after the return. Null comes back only for a prefix
  // that no open element binds; a name without a prefix gets this empty string at least.
  static const std::string kEmpty;
  const void* colon = std::memchr(qname, ':', size_t(length));
  if (colon != nullptr) {
    // For a:id the prefix length is 1 and the local name starts at offset 2.
    auto prefix_length = int32_t(static_cast<const char*>(colon) - qname);
    *local_offset = prefix_length + 1;
    return Xml_LookupPrefix(parser, qname, prefix_length);
  }
  *local_offset = 0;
  // The default namespace does not apply to attributes, so one without a prefix is in no namespace
  // even where an element would be in one.
  if (!element) return &kEmpty;
  const std::string* uri = Xml_LookupPrefix(parser, "", 0);
  return uri ? uri : &kEmpty;
}

// Takes xmlns and xmlns:p, but not a longer name such as xmlnsp.
bool IsNamespaceAttribute(const char* name, int32_t length) {
  return SpanIs(name, length, "xmlns") || StartsWith(name, length, "xmlns:");
}

bool IsReservedPrefix(const char* prefix, int32_t length) {
  // Setting bit 0x20 folds capitals to small letters, so XML and xmlfoo are both reserved.
  return length >= 3 && (prefix[0] | 0x20) == 'x' && (prefix[1] | 0x20) == 'm' &&
         (prefix[2] | 0x20) == 'l';
}

// Next attribute of a tag's attribute text: 1 found, 0 end (or a scan that stops).
int NextAttribute(XmlAttrScan* scan) {
  // Skipped here so that white space at the end of a tag reads as the end of its attributes and is
  // not handed to the scanner.
  while (scan->scan.rest_length > 0 && IsWhite(uint8_t(scan->scan.rest[0]))) {
    ++scan->scan.rest;
    --scan->scan.rest_length;
  }
  if (scan->scan.rest_length <= 0) return 0;
  // Set afresh for each attribute, because the scanner is also given this word to write to.
  uint32_t flags = XML_TOK_XML_SYNTAX | XML_TOK_STRICT;
  int32_t code = 0;
  if (Xml_ScanAttribute(scan, 1, flags, &flags, &code) != XML_STEP_TOKEN) return 0;
  return scan->name_length > 0 ? 1 : 0;
}

// The scan borrows the token's bytes. A start tag is walked twice, each time from a new scan: once
// for the namespace declarations, once for the attributes.
XmlAttrScan BeginAttributes(const MarkupToken* token) {
  return XmlAttrScan{{C(token->data.data), token->data.length, nullptr, 0}, nullptr, 0};
}

// Needs the element's scope to be open already, since bindings go into the last one. It runs over
// the whole tag before any name is resolved, so a prefix may be used ahead of its declaration in
// the same tag.
int DeclareNamespaces(SaxParser* parser, const MarkupToken* token) {
  XmlAttrScan scan = BeginAttributes(token);
  while (NextAttribute(&scan)) {
    if (!IsNamespaceAttribute(scan.name, scan.name_length)) continue;
    // xmlns:a has 7 characters: the prefix starts at 6 and is 1 long. Plain xmlns has 5, which
    // gives an empty prefix and so the default namespace.
    const char* prefix = scan.name + (scan.name_length > 5 ? 6 : 5);
    int32_t prefix_length = scan.name_length > 5 ? scan.name_length - 6 : 0;
    // Neither stored nor reported; Xml_LookupPrefix answers for xml by itself.
    if (IsReservedPrefix(prefix, prefix_length)) continue;
    SaxBinding binding;
    binding.prefix.assign(prefix, size_t(prefix_length));
    // An attribute that has no value binds its prefix to an empty URI.
    if (scan.scan.token != nullptr) binding.uri.assign(scan.scan.token, size_t(scan.scan.token_length));
    parser->scopes.back().bindings.push_back(binding);
    const ContentHandler* table = Content(parser);
    if (table && table->startPrefixMapping) {
      const SaxBinding& stored = parser->scopes.back().bindings.back();
      SaxText p = Text(stored.prefix), u = Text(stored.uri);
      int answer = Xml_MapHandlerAnswer(table->startPrefixMapping(parser->content_handler, &p, &u));
      // A pause cannot be honoured in the middle of a tag: whatever is neither go on nor out of
      // memory becomes SAX_INTERNAL.
      if (answer != 0) return answer == SAX_NO_MEMORY ? SAX_NO_MEMORY : SAX_INTERNAL;
    }
  }
  return 0;
}

// Reports the ends in the order of declaration. It reads the last scope, so it must run before
// Xml_CloseScope.
int EndPrefixMappings(SaxParser* parser) {
  SaxScope& scope = parser->scopes.back();
  const ContentHandler* table = Content(parser);
  for (const SaxBinding& binding : scope.bindings) {
    if (!table || !table->endPrefixMapping) continue;
    SaxText p = Text(binding.prefix);
    int answer = Xml_MapHandlerAnswer(table->endPrefixMapping(parser->content_handler, &p));
    if (answer != 0) return answer == SAX_NO_MEMORY ? SAX_NO_MEMORY : SAX_INTERNAL;
  }
  scope.bindings.clear();
  return 0;
}

// The code point of a reference's name: the five predefined names and
// numeric references, then what the cdata formatter's entity hook knows.
bool ResolveReference(const SaxParser* parser, const char* name, int32_t length, uint32_t* code) {
  if (Xml_DecodeNamedChar(name, length, code)) return *code != 0;  // &#0; is no character in XML
  return parser->cdata_formatter != nullptr &&
         Cs_LookupEntity(parser->cdata_formatter, name, length, 1, code, 0) && *code != 0;
}

// Expands references and turns line ends and tabs into spaces: 1, or 0 on
// a reference that cannot be expanded.
int ExpandAttributeValue(const SaxParser* parser, const char* value, int32_t length,
                         int32_t charset, std::string* out) {
  out->clear();
  for (int32_t i = 0; i < length; ++i) {
    char c = value[i];
    if (c == '&') {
      // In a&lt;b the ampersand is at 1, the name has 2 characters and i moves on by 3 to the
      // semicolon; the loop's own step then reaches b. An ampersand with no semicolon after it
      // fails the whole value.
      const void* semi = std::memchr(value + i + 1, ';', size_t(length - i - 1));
      if (semi == nullptr) return 0;
      auto name_length = int32_t(static_cast<const char*>(semi) - (value + i + 1));
      uint32_t code = 0;
      if (!ResolveReference(parser, value + i + 1, name_length, &code)) return 0;
      // What a reference expands to is not looked at again: &#10; stays a line feed instead of
      // becoming a space, and an ampersand from &#38; starts no new reference.
      if (!Xml_AppendCodePoint(out, code, charset)) return 0;
      i += name_length + 1;
    } else if (c == '\r') {
      out->push_back(' ');
      // A carriage return and line feed pair gives one space, not two.
      if (i + 1 < length && value[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t') {
      out->push_back(' ');
    } else {
      out->push_back(c);
    }
  }
  return 1;
}

// Collects the tag's attributes into the list: 0, 3 or 7 (error raised).
int CollectAttributes(SaxParser* parser, const MarkupToken* token, SaxAttributes* list) {
  XmlAttrScan scan = BeginAttributes(token);
  while (NextAttribute(&scan)) {
    if (IsNamespaceAttribute(scan.name, scan.name_length)) continue;
    const char* raw = scan.scan.token ? scan.scan.token : "";
    int32_t raw_length = scan.scan.token ? scan.scan.token_length : 0;
    // The scratch string is reused for each attribute. That works because Xml_AttrAdd copies the
    // value into the list before the next round overwrites it.
    if (!ExpandAttributeValue(parser, raw, raw_length, token->head.mode, &parser->scratch)) {
      if (parser->ignore_grammar_error) return 0;
      Xml_RaiseError(parser, SAX_ERROR_RULE, "67");
      return SAX_FATAL;
    }
    int32_t local_offset = 0;
    const std::string* uri = ResolveName(parser, scan.name, scan.name_length, false, &local_offset);
    int32_t added = Xml_AttrAdd(list, uri, scan.name + local_offset, scan.name_length - local_offset,
                                scan.name, scan.name_length, parser->scratch.data(),
                                int32_t(parser->scratch.size()));
    // Duplicates are judged by namespace and local name: a:id and b:id clash when both prefixes
    // stand for the same URI.
    if (added == SAX_ATTR_DUPLICATE) {
      Xml_RaiseError(parser, SAX_ERROR_WFC, "UniqueAttSpec");
      return SAX_FATAL;
    }
    if (added == SAX_ATTR_NO_NAME) {
      Xml_RaiseError(parser, SAX_ERROR_WFC, "");
      return SAX_FATAL;
    }
  }
  return 0;
}

void SetState(SaxParser* parser, uint32_t state) {
  // Bits outside the mask are kept.
  parser->state = (parser->state & ~SAX_STATE_MASK) | state;
}
uint32_t State(const SaxParser* parser) { return parser->state & SAX_STATE_MASK; }

// ---- token handling ----

int HandleTag(SaxParser* parser, const MarkupToken* token) {
  // One path for all three kinds of tag: a start tag runs the first half, an end tag the second
  // and an empty element both.
  int32_t kind = token->head.kind;
  const char* qname = C(token->name.data);
  int32_t qname_length = token->name.length;
  bool starts = kind == XML_TOKEN_START_TAG || kind == XML_TOKEN_EMPTY_TAG;
  bool ends = kind != XML_TOKEN_START_TAG;
  if (starts) {
    // The scope must be there before the declarations, which go into it.
    if (!Xml_OpenScope(parser, qname, qname_length)) return SAX_NO_MEMORY;
    int answer = DeclareNamespaces(parser, token);
    if (answer != 0) return answer;
    // Lives for this call only, so a handler that wants the attributes later must copy them.
    SaxAttributes list{};
    answer = CollectAttributes(parser, token, &list);
    if (answer != 0) return answer;
    int32_t local_offset = 0;
    // Resolved after the tag's declarations, so an xmlns on the element applies to its own name.
    // An unbound prefix is passed on as an empty URI.
    const std::string* uri_atom = ResolveName(parser, qname, qname_length, true, &local_offset);
    SaxText uri = uri_atom ? Text(*uri_atom) : Text("", 0);
    SaxText local = Text(qname + local_offset, qname_length - local_offset);
    SaxText q = Text(qname, qname_length);
    // The owner may know that an element has no content though it is written as a plain start tag.
    // With grammar errors ignored it is ended at once; otherwise it is an error.
    if (kind == XML_TOKEN_START_TAG && parser->callbacks && parser->callbacks->isEmptyElement &&
        parser->callbacks->isEmptyElement(parser->callbacks, &uri, &local, &q)) {
      if (!parser->ignore_grammar_error) {
        Xml_RaiseError(parser, SAX_ERROR_WFC, "ElementTypeMatch");
        return SAX_FATAL;
      }
      ends = true;
    }
    answer = Sax_StartElement(parser, &uri, &local, &q, &list);
    SetState(parser, SAX_STATE_AFTER_START_TAG);
    if (answer != 0) {
      // A pause after an empty element's start must still end it: take the
      // end on the next call by leaving nothing half done.
      if (ends && answer == SAX_AGAIN) {
        // A pause from the end handler needs no separate answer, since the pause from the start is
        // returned below anyway. Other failures are returned at once.
        int end_answer = Sax_EndElement(parser, &uri, &local, &q);
        if (end_answer != 0 && end_answer != SAX_AGAIN) return end_answer;
        end_answer = EndPrefixMappings(parser);
        Xml_CloseScope(parser);
        // No open element left means that the document element has ended and only the epilog may
        // follow.
        SetState(parser, parser->scopes.empty() ? SAX_STATE_EPILOG : SAX_STATE_AFTER_END_TAG);
        if (end_answer != 0) return end_answer;
      }
      return answer;
    }
    if (!ends) return 0;
  }
  // An end tag must match the innermost open element byte for byte, so letter case counts. An
  // element that was just started passes, because its scope was opened with the same name.
  if (parser->scopes.empty() ||
      !SpanIs(qname, qname_length, parser->scopes.back().qualified_name.c_str()) ||
      int32_t(parser->scopes.back().qualified_name.size()) != qname_length) {
    if (parser->ignore_grammar_error) return 0;
    Xml_RaiseError(parser, SAX_ERROR_WFC, "ElementTypeMatch");
    return SAX_FATAL;
  }
  int32_t local_offset = 0;
  const std::string* uri_atom = ResolveName(parser, qname, qname_length, true, &local_offset);
  // A copy, because the resolved pointer may lead into the bindings that EndPrefixMappings clears.
  std::string uri_copy = uri_atom ? *uri_atom : std::string();
  SaxText uri = Text(uri_copy);
  SaxText local = Text(qname + local_offset, qname_length - local_offset);
  SaxText q = Text(qname, qname_length);
  int answer = Sax_EndElement(parser, &uri, &local, &q);
  // A pause does not return yet: the element has been reported as ended, so its mappings and scope
  // must go before the caller hears of the pause.
  if (answer != 0 && answer != SAX_AGAIN) return answer;
  int mapping = EndPrefixMappings(parser);
  Xml_CloseScope(parser);
  SetState(parser, parser->scopes.empty() ? SAX_STATE_EPILOG : SAX_STATE_AFTER_END_TAG);
  if (mapping != 0) return mapping;
  return answer;
}

int Ignorable(SaxParser* parser, const uint8_t* text, int32_t length) {
  const ContentHandler* table = Content(parser);
  // An empty run makes no call, and without a handler for it the white space is dropped.
  if (length <= 0 || !table || !table->ignorableWhitespace) return 0;
  return Xml_MapHandlerAnswer(table->ignorableWhitespace(parser->content_handler, text, 0, length));
}

// The next token is an end tag (looked at without consuming it).
bool EndTagFollows(SaxParser* parser, PipeSource* input) {
  // Reads on from a copy of the window, so the real input does not move. Xml_StepParser has
  // already stepped past the current text, so the copy starts at the next token. If the bytes at
  // hand hold no complete token the answer is false and the white space goes out as text.
  ByteWindow copy = *Strm_SourceWindow(input);
  PipeSource peek;
  Strm_InitSourceOnWindow(&peek, &copy, input->mode, input->final_flag);
  MarkupToken token;
  uint32_t flags = XML_TOK_XML_SYNTAX | XML_TOK_STRICT;
  int32_t code = 0;
  (void)parser;
  return Xml_NextToken(flags, &peek, &token, &flags, &code) == XML_STEP_TOKEN &&
         token.head.kind == XML_TOKEN_END_TAG;
}

// Splits the text into ignorable white space and characters. After a start tag and before an end
// tag, two spaces, hi, a space and a line feed give lead 2, characters of length 2 and trail 2.
int HandleText(SaxParser* parser, const MarkupToken* token, PipeSource* input) {
  const uint8_t* text = token->name.data;
  int32_t length = token->name.length;
  uint32_t state = State(parser);
  bool outside = state == SAX_STATE_PROLOG || state == SAX_STATE_EPILOG;
  // Leading white space is ignorable only outside the document element and right after a start
  // tag. After text or an end tag it is content: in <b>x</b> y the space before y is kept.
  if (outside || state == SAX_STATE_AFTER_START_TAG) {
    int32_t lead = 0;
    while (lead < length && IsWhite(text[lead])) ++lead;
    int answer = Ignorable(parser, text, lead);
    if (answer != 0) return answer;
    text += lead;
    length -= lead;
  }
  if (length == 0) return 0;
  int32_t trail = 0;
  // The last byte is tested first, so the look ahead at the next token is made only when its
  // answer matters.
  if (IsWhite(text[length - 1]) && EndTagFollows(parser, input)) {
    while (trail < length && IsWhite(text[length - 1 - trail])) ++trail;
  }
  // Only white space may stand in the prolog or epilog, and the leading run was reported above;
  // what remains is an error.
  if (outside) {
    if (parser->ignore_grammar_error) return 0;
    Xml_RaiseError(parser, SAX_ERROR_RULE, "1");
    return SAX_FATAL;
  }
  // Text that is white throughout has trail equal to length here: no characters are sent and the
  // state stays as it was.
  if (length - trail > 0) {
    int answer = Sax_Characters(parser, text, length - trail);
    if (answer != 0) return answer;
    SetState(parser, SAX_STATE_AFTER_TEXT);
  }
  return Ignorable(parser, text + length - trail, trail);
}

int HandleReference(SaxParser* parser, const MarkupToken* token) {
  const char* name = C(token->name.data);
  int32_t length = token->name.length;
  uint32_t code = 0;
  // The expansion is in the input's charset, as every other text is.
  std::string expanded;
  if (!ResolveReference(parser, name, length, &code) ||
      !Xml_AppendCodePoint(&expanded, code, token->head.mode)) {
    if (parser->permit_invalid_reference) {
      int answer = Sax_Characters(parser, U("&"), 1);
      if (answer != 0) return answer;
      return Sax_Characters(parser, U(name), length);
    }
    if (parser->ignore_grammar_error) return 0;
    Xml_RaiseError(parser, SAX_ERROR_RULE, "67");
    return SAX_FATAL;
  }
  // Keeps the copy below within its buffer, which has one byte more for the closing NUL.
  if (expanded.size() > size_t(kMaxReferenceBytes)) return SAX_INTERNAL;
  if (parser->callbacks && parser->callbacks->resolveEntity) {
    // The owner delivers the text itself, from the expansion it is handed
    // (NUL-terminated: no reference expands to a NUL).
    uint8_t buffer[kMaxReferenceBytes + 1] = {};
    std::memcpy(buffer, expanded.data(), expanded.size());
    return Xml_MapHandlerAnswer(parser->callbacks->resolveEntity(
        parser->callbacks, buffer, U(name), length, token->head.mode, 0));
  }
  int answer = Sax_Characters(parser, U(expanded.data()), int32_t(expanded.size()));
  // After a reference, white space counts as content: in <a>&lt; b</a> the space before b is
  // delivered as characters. The prolog and epilog states are left alone, since only a tag ends
  // them.
  if (answer == 0 && State(parser) != SAX_STATE_PROLOG && State(parser) != SAX_STATE_EPILOG)
    SetState(parser, SAX_STATE_AFTER_TEXT);
  return answer;
}

int HandleXmlDeclaration(SaxParser* parser, const MarkupToken* token) {
  MarkupSpan version{}, encoding{};
  int32_t standalone = 0;
  if (!Xml_ParseXmlDeclaration(token->data.data, token->data.length, token->head.mode, &version,
                               &encoding, &standalone)) {
    if (parser->ignore_grammar_error) return 0;
    Xml_RaiseError(parser, SAX_ERROR_RULE, "23");
    return SAX_FATAL;
  }
  // Any other result leaves the flag as it was, so a value set as a feature stays.
  if (standalone == 1) parser->is_standalone = 1;
  if (encoding.data != nullptr && encoding.length > 0 && parser->callbacks &&
      parser->callbacks->encodingDeclared) {
    // Switching the input's charset is the owner's affair.
    const CharsetInfo* info = Cs_FindCharsetExact(C(encoding.data), encoding.length);
    // The owner is told only of a charset that is known and differs from the one the token was
    // read in. An unknown name is passed over without an error.
    if (info != nullptr && int32_t(info->id) != token->head.mode)
      parser->callbacks->encodingDeclared(parser->callbacks, int32_t(info->id));
  }
  return 0;
}

int Lex(SaxParser*, int answer) { return Xml_MapHandlerAnswer(answer); }

}  // namespace

int Xml_DispatchToken(SaxParser* parser, FilterToken* head, PipeSource* input) {
  // Relies on the filter being the markup tokenizer, whose tokens begin with the common head. The
  // input already stands behind this token.
  auto* token = reinterpret_cast<MarkupToken*>(head);
  const LexicalHandler* lexical = Lexical(parser);
  HandlerRef* ref = parser->lexical_handler;
  switch (token->head.kind) {
    case XML_TOKEN_START_TAG:
    case XML_TOKEN_END_TAG:
    case XML_TOKEN_EMPTY_TAG:
      return HandleTag(parser, token);
    case XML_TOKEN_TEXT:
      return HandleText(parser, token, input);
    case XML_TOKEN_REFERENCE: {
      // Numeric references begin with a number sign and get no entity events, only their
      // character.
      bool named = token->name.length > 0 && token->name.data[0] != '#';
      SaxText name = Text(C(token->name.data), token->name.length);
      if (named && lexical && lexical->startEntity) {
        int answer = Lex(parser, lexical->startEntity(ref, &name));
        if (answer != 0) return answer;
      }
      int answer = HandleReference(parser, token);
      if (answer != 0) return answer;
      if (named && lexical && lexical->endEntity) return Lex(parser, lexical->endEntity(ref, &name));
      return 0;
    }
    case XML_TOKEN_PI: {
      // Compares the whole target, so xml-stylesheet goes on as an ordinary instruction.
      if (SpanIs(C(token->name.data), token->name.length, "xml"))
        return HandleXmlDeclaration(parser, token);
      SaxText target = Text(C(token->name.data), token->name.length);
      SaxText data = Text(C(token->data.data), token->data.length);
      return Sax_ProcessingInstruction(parser, &target, &data);
    }
    case XML_TOKEN_COMMENT:
      if (!lexical || !lexical->comment) return 0;
      return Lex(parser, lexical->comment(ref, token->name.data, 0, token->name.length));
    case XML_TOKEN_CDATA: {
      int answer = 0;
      if (lexical && lexical->startCDATA) answer = Lex(parser, lexical->startCDATA(ref));
      // The content is sent as it stands: no references are expanded and no white space is split
      // off as ignorable.
      if (answer == 0) answer = Sax_Characters(parser, token->name.data, token->name.length);
      if (answer == 0 && lexical && lexical->endCDATA) answer = Lex(parser, lexical->endCDATA(ref));
      if (answer == 0 && State(parser) != SAX_STATE_PROLOG && State(parser) != SAX_STATE_EPILOG)
        SetState(parser, SAX_STATE_AFTER_TEXT);
      return answer;
    }
    case XML_TOKEN_DOCTYPE: {
      SaxText name = Text(C(token->name.data), token->name.length);
      SaxText public_id = Text(C(token->data.data), token->data.length);
      SaxText system_id = Text(C(token->system_id.data), token->system_id.length);
      int answer = 0;
      // The start and the end are reported one right after the other, from a single token that
      // holds the name and both ids.
      if (lexical && lexical->startDTD)
        answer = Lex(parser, lexical->startDTD(ref, &name, &public_id, &system_id));
      if (answer == 0 && lexical && lexical->endDTD) answer = Lex(parser, lexical->endDTD(ref));
      return answer;
    }
    default:
      // Other kinds of token are consumed without a callback.
      return 0;
  }
}

void Xml_ReportTokenError(SaxParser* parser) {
  auto* tokenizer = reinterpret_cast<MarkupTokenizer*>(parser->filter);
  // Without a code from the tokenizer the rule is 39, the one Xml_StepParser also raises for a
  // document that is cut short.
  std::string code = std::to_string(tokenizer->error_code > 0 ? tokenizer->error_code : 39);
  Xml_RaiseError(parser, SAX_ERROR_RULE, code.c_str());
}

namespace {

// The scope stack, attribute list and strings allocate as they grow. A failed allocation anywhere
// below becomes an answer here, so the exception does not reach the caller of Xml_Parse.
int XmlStep(SaxParser* parser, PipeSource* input) {
  try {
    return Xml_StepParser(parser, input, Xml_DispatchToken, Xml_ReportTokenError);
  } catch (const std::bad_alloc&) {
    return SAX_NO_MEMORY;
  }
}

void XmlRelease(SaxParser* parser) {
  Strm_DeleteFilter(parser->filter);
  // Cleared, so that a later step finds no filter and answers SAX_INTERNAL.
  parser->filter = nullptr;
}

}  // namespace

// Handlers may answer 0 or 1 to go on. An answer that is not listed is treated as an internal
// error rather than as success.
int Xml_MapHandlerAnswer(int answer) {
  switch (answer) {
    case 0:
    case 1:
      return 0;
    case SAX_PAUSE:
      return SAX_AGAIN;
    case SAX_HANDLER_NO_MEMORY:
      return SAX_NO_MEMORY;
    case SAX_HANDLER_FATAL:
      return SAX_FATAL;
    default:
      return SAX_INTERNAL;
  }
}

void Xml_CountPosition(SaxLocator* locator, const uint8_t* bytes, int32_t length, int32_t charset) {
  int32_t line_start = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') continue;
    if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n') ++i;
    ++locator->line;
    locator->column = 1;
    line_start = i + 1;
  }
  locator->column += CharsetColumns(bytes + line_start, length - line_start, charset);
}

int Xml_OpenScope(SaxParser* parser, const char* qualified_name, int32_t length) {
  int32_t outer = -1;
  if (!parser->scopes.empty()) {
    const SaxScope& parent = parser->scopes.back();
    // Points at the nearest enclosing scope that has bindings, so look-ups skip the rest. If a
    // declares a prefix, b inside it none, and c is inside b, then c gets index 0, that of a. An
    // index, unlike a pointer, stays good when the vector grows.
    outer = parent.bindings.empty() ? parent.outer : int32_t(parser->scopes.size()) - 1;
  }
  parser->scopes.push_back(SaxScope{std::string(qualified_name, size_t(length)), {}, outer});
  return 1;
}

// Answers the number of elements still open; on an empty stack it does nothing and answers 0.
int32_t Xml_CloseScope(SaxParser* parser) {
  if (!parser->scopes.empty()) parser->scopes.pop_back();
  return int32_t(parser->scopes.size());
}

// Searches from the innermost element outwards, so an inner declaration hides an outer one for the
// same prefix. An empty prefix asks for the default namespace.
const std::string* Xml_LookupPrefix(const SaxParser* parser, const char* prefix, int32_t length) {
  static const std::string kXml = kXmlNamespace;
  if (SpanIs(prefix, length, "xml")) return &kXml;
  for (int32_t at = int32_t(parser->scopes.size()) - 1; at >= 0;) {
    const SaxScope& scope = parser->scopes[size_t(at)];
    for (const SaxBinding& binding : scope.bindings) {
      // An empty URI is a match too: xmlns="" inside an element with a default namespace takes its
      // children out of it, because the search stops here.
      if (int32_t(binding.prefix.size()) == length &&
          std::memcmp(binding.prefix.data(), prefix, size_t(length)) == 0)
        return &binding.uri;
    }
    at = scope.outer;
  }
  return nullptr;
}

// This and the three functions after it are the way from tokens to the content table. A missing
// table or slot counts as go on, so an owner fills in only the events it wants.
int Sax_StartElement(SaxParser* parser, const SaxText* uri, const SaxText* local,
                     const SaxText* qname, SaxAttributes* attributes) {
  const ContentHandler* table = Content(parser);
  if (!table || !table->startElement) return 0;
  return Xml_MapHandlerAnswer(
      table->startElement(parser->content_handler, uri, local, qname, attributes));
}

int Sax_EndElement(SaxParser* parser, const SaxText* uri, const SaxText* local,
                   const SaxText* qname) {
  const ContentHandler* table = Content(parser);
  if (!table || !table->endElement) return 0;
  return Xml_MapHandlerAnswer(table->endElement(parser->content_handler, uri, local, qname));
}

int Sax_Characters(SaxParser* parser, const uint8_t* text, int32_t length) {
  const ContentHandler* table = Content(parser);
  if (!table || !table->characters) return 0;
  return Xml_MapHandlerAnswer(table->characters(parser->content_handler, text, 0, length));
}

int Sax_ProcessingInstruction(SaxParser* parser, const SaxText* target, const SaxText* data) {
  const ContentHandler* table = Content(parser);
  if (!table || !table->processingInstruction) return 0;
  return Xml_MapHandlerAnswer(table->processingInstruction(parser->content_handler, target, data));
}

// ---- attribute lists ----

int32_t Xml_AttrCount(const SaxAttributes* list) { return int32_t(list->items.size()); }

// Xml_AttrGet refuses to answer until this was called, because it hands out pointers into the
// list's text. The lock is a flag and not a count: one unlock ends it however often it was taken.
int Xml_AttrLock(SaxAttributes* list) {
  if (list == nullptr) return 0;
  list->locked = 1;
  return 1;
}

void Xml_AttrUnlock(SaxAttributes* list) { list->locked = 0; }

const std::string* Xml_AttrNamespace(const SaxAttributes* list, int32_t index) {
  if (index < 0 || index >= Xml_AttrCount(list)) return nullptr;
  const SaxAttribute& item = list->items[size_t(index)];
  // The parser stores an attribute without a prefix with an empty URI, so for its lists null means
  // a prefix that is not bound, or an index out of range.
  return item.has_uri ? &item.uri : nullptr;
}

int Xml_AttrGet(const SaxAttributes* list, int32_t index, const uint8_t** bytes, int32_t* length,
                int which) {
  if (!list->locked || index < 0 || index >= Xml_AttrCount(list)) return 0;
  const SaxAttribute& item = list->items[size_t(index)];
  const uint8_t* base = U(list->text.data());
  switch (which) {
    case SAX_ATTR_QNAME:
      *bytes = base + item.qname_offset;
      *length = item.qname_length;
      return 1;
    // The local name is not stored apart; it is the tail of the qualified name. For a:id, with
    // lengths 4 and 2, it starts 2 bytes in.
    case SAX_ATTR_LOCAL:
      *bytes = base + item.qname_offset + item.qname_length - item.local_length;
      *length = item.local_length;
      return 1;
    case SAX_ATTR_VALUE:
      *bytes = base + item.value_offset;
      *length = item.value_length;
      return 1;
    default:
      return 0;
  }
}

// A search by qualified name pays no heed to the URI. Otherwise null and an empty URI are
// different: null matches only items stored without one. The answer is the first match, or -1.
int32_t Xml_AttrFind(const SaxAttributes* list, const std::string* uri, const char* name,
                     int32_t length, int by_qualified_name) {
  for (int32_t i = 0; i < Xml_AttrCount(list); ++i) {
    const SaxAttribute& item = list->items[size_t(i)];
    const char* qname = list->text.data() + item.qname_offset;
    if (by_qualified_name) {
      if (item.qname_length == length && std::memcmp(qname, name, size_t(length)) == 0) return i;
      continue;
    }
    const char* local = qname + item.qname_length - item.local_length;
    if (item.local_length != length || std::memcmp(local, name, size_t(length)) != 0) continue;
    bool same_space = (uri == nullptr && !item.has_uri) ||
                      (uri != nullptr && item.has_uri && *uri == item.uri);
    if (same_space) return i;
  }
  return -1;
}

int32_t Xml_AttrAdd(SaxAttributes* list, const std::string* uri, const char* local,
                    int32_t local_length, const char* qname, int32_t qname_length,
                    const char* value, int32_t value_length) {
  if (local_length <= 0 && qname_length <= 0) return SAX_ATTR_NO_NAME;
  // With only a local name given, it serves as the qualified name too.
  if (qname_length <= 0) {
    qname = local;
    qname_length = local_length;
  }
  // Tested before anything is appended, so a refused attribute leaves the list as it was.
  if (Xml_AttrFind(list, uri, local, local_length, 0) >= 0) return SAX_ATTR_DUPLICATE;
  SaxAttribute item{};
  item.has_uri = uri != nullptr;
  if (uri != nullptr) item.uri = *uri;
  // Offsets, not pointers, because the text may move as it grows. Adding a:id with value 7 to an
  // empty list gives the text a:id7, with the name at 0, the value at 4 and the answer 0.
  item.qname_offset = int32_t(list->text.size());
  item.qname_length = qname_length;
  item.local_length = local_length;
  list->text.append(qname, size_t(qname_length));
  item.value_offset = int32_t(list->text.size());
  item.value_length = value_length;
  list->text.append(value, size_t(value_length));
  list->items.push_back(std::move(item));
  return int32_t(list->items.size()) - 1;
}

// ---- the parser ----

void Xml_InitTokenSource(SaxTokenSource* source, const FilterClass* xml_tokenizer_class) {
  *source = SaxTokenSource{};
  // The feature and property hooks stay null, so for this source the parser's own tables have the
  // last word on names.
  source->step = XmlStep;
  source->release = XmlRelease;
  source->filter_class = xml_tokenizer_class;
}

// Overwrites the fields without freeing what they held, so a parser that was used before must go
// through Xml_TermParser first. The source is kept by pointer and must outlive the parser.
int Xml_InitParser(SaxParser* parser, const SaxTokenSource* source, void* owner) {
  parser->source = source;
  parser->owner = owner;
  parser->state = SAX_STATE_NOT_STARTED;
  parser->locator = SaxLocator{0, 0, {}, {}};
  parser->last_error = nullptr;
  parser->content_handler = parser->error_handler = parser->lexical_handler = nullptr;
  parser->is_standalone = parser->parameter_entities = parser->namespaces = 0;
  // The one feature that starts switched on.
  parser->namespace_prefixes = 1;
  parser->validation = 0;
  parser->callbacks = nullptr;
  parser->cdata_formatter = nullptr;
  parser->wbxml = parser->ignore_grammar_error = parser->permit_invalid_reference = 0;
  parser->scopes.clear();
  parser->scratch.clear();
  parser->wbxml_state = nullptr;
  parser->filter = source->filter_class ? Strm_NewFilter(source->filter_class) : nullptr;
  // Fails only when the source names a filter class and no filter could be made; a source without
  // a class works with a null filter.
  return parser->filter != nullptr || source->filter_class == nullptr ? 1 : 0;
}

void Xml_TermParser(SaxParser* parser) {
  // The source's release frees what its step works with. Elements still open are dropped
  // afterwards without end callbacks.
  if (parser->source && parser->source->release) parser->source->release(parser);
  delete parser->last_error;
  parser->last_error = nullptr;
  parser->scopes.clear();
}

int Xml_SetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t value) {
  return Feature(parser, name, length, &value, true);
}
int Xml_GetFeature(SaxParser* parser, const char* name, int32_t length, intptr_t* value) {
  return Feature(parser, name, length, value, false);
}
int Xml_SetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t value) {
  return Property(parser, name, length, &value, true);
}
int Xml_GetProperty(SaxParser* parser, const char* name, int32_t length, intptr_t* value) {
  return Property(parser, name, length, value, false);
}

// Leaves every slot null, which the callers take as an event nobody wants. Start from this and
// fill in single slots.
void Xml_ClearContentFuncs(ContentHandler* table) { *table = ContentHandler{}; }
void Xml_ClearErrorFuncs(ErrorHandler* table) { *table = ErrorHandler{}; }
void Xml_ClearLexicalFuncs(LexicalHandler* table) { *table = LexicalHandler{}; }

// The reference holds its table as an untyped pointer that is cast back on use. These three
// setters fix the type for each role, so a reference filled by one must not be installed in the
// place of another.
void Xml_SetContentHandler(HandlerRef* ref, const ContentHandler* table, void* context) {
  *ref = HandlerRef{table, context};
}
void Xml_SetErrorHandler(HandlerRef* ref, const ErrorHandler* table, void* context) {
  *ref = HandlerRef{table, context};
}
void Xml_SetLexicalHandler(HandlerRef* ref, const LexicalHandler* table, void* context) {
  *ref = HandlerRef{table, context};
}

void Xml_InitInputSource(SaxInputSource* input, uint8_t* bytes, int32_t size, int32_t charset,
                         int32_t final_flag) {
  Strm_InitSource(&input->pipe, bytes, size, charset, final_flag);
  input->public_id.clear();
  input->system_id.clear();
}

// Brings in the next piece of the same document; unlike Xml_InitInputSource it keeps the ids.
void Xml_SetInputData(SaxInputSource* input, uint8_t* data, int32_t size, int32_t final_flag) {
  Strm_SetSourceData(&input->pipe, data, size, final_flag);
}

void Xml_SetInputCharset(SaxInputSource* input, int32_t charset) { input->pipe.mode = charset; }
int32_t Xml_GetInputCharset(const SaxInputSource* input) { return input->pipe.mode; }

// The id is copied; null bytes or a length of 0 or less store an empty one. Xml_Parse takes over
// both ids before the document starts, so a later change does not reach the locator.
int Xml_SetInputPublicId(SaxInputSource* input, const uint8_t* bytes, int32_t n) {
  input->public_id.assign(reinterpret_cast<const char*>(bytes), bytes && n > 0 ? size_t(n) : 0);
  return 1;
}
int Xml_SetInputSystemId(SaxInputSource* input, const uint8_t* bytes, int32_t n) {
  input->system_id.assign(reinterpret_cast<const char*>(bytes), bytes && n > 0 ? size_t(n) : 0);
  return 1;
}

void Xml_TermInputSource(SaxInputSource* input) {
  input->public_id.clear();
  input->system_id.clear();
}

int Xml_AppendCodePoint(std::string* out, uint32_t code, int32_t charset) {
  uint8_t utf8[4];
  int32_t n = Cs_PutUtf8(code, utf8);
  if (n < 1) return 0;
  // One-byte charsets without the character would take a substitute.
  if (charset == CS_US_ASCII && code >= 0x80) return 0;
  // 0xE9 passes here, 0x20AC does not. A refusal makes the reference count as one that cannot be
  // expanded.
  if (charset == CS_ISO_8859_1 && code >= 0x100) return 0;
  return Xml_AppendInCharset(out, utf8, n, CS_UTF8, charset);
}

// Converts in two passes, one to learn the room needed and one to write, and leaves out as it was
// when a pass fails.
int Xml_AppendInCharset(std::string* out, const uint8_t* bytes, int32_t n, int32_t from, int32_t to) {
  if (n < 1) return 1;
  // With equal charsets, or one that is unknown or not available, the bytes are appended unchanged
  // and that counts as success.
  if (from < 0 || to < 0 || from == to || !Cs_CharsetAvailable(from) || !Cs_CharsetAvailable(to)) {
    out->append(reinterpret_cast<const char*>(bytes), size_t(n));  // nothing to convert with
    return 1;
  }
  CsText measure{bytes, n};
  int32_t bound = Cs_Convert(nullptr, &measure, to, from);
  if (bound < 0) return 0;
  size_t at = out->size();
  out->resize(at + size_t(bound));
  // A fresh view for the second pass, since the converter is given the first one by pointer and
  // may move it.
  CsText text{bytes, n};
  int32_t written = bound > 0 ? Cs_Convert(reinterpret_cast<uint8_t*>(&(*out)[at]), &text, to, from) : 0;
  if (written < 0) {
    out->resize(at);
    return 0;
  }
  // The first pass gives a bound, so what was not written is cut off.
  out->resize(at + size_t(written));
  return 1;
}

int Xml_RaiseError(SaxParser* parser, int kind, const char* name) {
  static const char* const kKinds[] = {"xml/rule-", "xml/wfc-", "xml/vc-"};
  delete parser->last_error;
  // The locator is copied, so the exception keeps its position while the parser's moves on. For an
  // error found in a token that position is behind the token. The exception belongs to the parser
  // and lasts until the next error or Xml_TermParser.
  parser->last_error = new SaxException{
      std::string(kSaxExceptionPrefix) + kKinds[kind < 0 || kind > 2 ? 0 : kind] + name,
      parser->locator};
  HandlerRef* ref = parser->error_handler;
  auto* table = ref ? static_cast<const ErrorHandler*>(ref->table) : nullptr;
  if (!table || !table->fatalError) return 0;
  // The handler's answer does not rescue the parse: the code in this file that raises an error
  // goes on to return SAX_FATAL whatever it says.
  return table->fatalError(ref, parser->last_error);
}

// Does one unit of work per call: the start of the document, one token, or the end. SAX_CONTINUE
// asks for another call, SAX_AGAIN hands control back to the owner.
int Xml_StepParser(SaxParser* parser, PipeSource* input, SaxTokenFn on_token,
                   SaxTokenErrorFn on_error) {
  if (parser->filter == nullptr) return SAX_INTERNAL;
  uint32_t state = State(parser);
  if (state == SAX_STATE_FINISHED) return SAX_FINISHED;
  ByteWindow* window = Strm_SourceWindow(input);
  const ContentHandler* table = Content(parser);
  if (state == SAX_STATE_NOT_STARTED) {
    parser->locator.line = 1;
    parser->locator.column = 1;
    // Bytes the owner has already read past, ahead of the first step, still count towards the
    // position.
    if (window->data != nullptr) Xml_CountPosition(&parser->locator, window->data, window->read, input->mode);
    if (table && table->setDocumentLocator)
      table->setDocumentLocator(parser->content_handler, &parser->locator);
    int answer = table && table->startDocument
                     ? Xml_MapHandlerAnswer(table->startDocument(parser->content_handler))
                     : 0;
    if (answer != 0) return answer;
    SetState(parser, SAX_STATE_PROLOG);
    return SAX_CONTINUE;
  }
  if (window->data != nullptr && window->read < window->end) {
    // Set before each token, because the owner may change the input's charset between two of them,
    // for instance when told of a declared encoding.
    Strm_FilterSetMode(parser->filter, input->mode);
    int result = Strm_FilterProcess(parser->filter, input);
    FilterToken* token = Strm_FilterOutput(parser->filter);
    if (token == nullptr) return SAX_INTERNAL;
    if (result == STRM_TOKEN || result == STRM_USED) {
      int32_t consumed = token->length;
      // The length comes from the filter; it is checked against what is left so that the read
      // position cannot pass the end.
      if (consumed < 0 || consumed > window->end - window->read) return SAX_INTERNAL;
      Xml_CountPosition(&parser->locator, window->data + window->read, consumed, input->mode);
      // Moved before the token is handled, for two reasons: EndTagFollows looks at what comes next
      // from here, and a token whose handler asks for a pause is not read a second time.
      window->read += consumed;
    }
    switch (result) {
      case STRM_TOKEN: {
        int answer = on_token(parser, token, input);
        return answer == 0 ? SAX_CONTINUE : answer;
      }
      case STRM_NEED_MORE:
        // More bytes may complete the token, so the owner is asked for them and the read position
        // stays where it is.
        if (!input->final_flag) return SAX_AGAIN;
        // Final input the filter cannot finish: a truncated construct.
        if (on_error) on_error(parser);
        return SAX_FATAL;
      case STRM_USED:
        if (on_error) on_error(parser);
        return SAX_FATAL;
      case STRM_SUSPEND:
        return SAX_NO_MEMORY;
      default:
        return SAX_INTERNAL;
    }
  }
  // All bytes are used up but the input is not marked final, so this is a wait for more and not
  // yet the end.
  if (!input->final_flag) return SAX_AGAIN;
  if (!parser->scopes.empty()) {
    // Elements still open: the document is cut short.
    Xml_RaiseError(parser, SAX_ERROR_RULE, "39");
    return SAX_FATAL;
  }
  int answer = table && table->endDocument
                   ? Xml_MapHandlerAnswer(table->endDocument(parser->content_handler))
                   : 0;
  if (answer != 0) return answer;
  // From now on further calls answer SAX_FINISHED at the top, so endDocument is not reported
  // again.
  SetState(parser, SAX_STATE_FINISHED);
  return SAX_FINISHED;
}

// SAX_AGAIN can mean a handler's pause, a need for more input or a used-up budget; in each case
// the owner calls again with the same parser.
int Xml_Parse(SaxParser* parser, SaxInputSource* input, int32_t budget) {
  if (parser->source == nullptr || parser->source->step == nullptr) return SAX_INTERNAL;
  if (State(parser) == SAX_STATE_NOT_STARTED) {
    // The locator the document starts with names the input's ids.
    parser->locator.public_id = input->public_id;
    parser->locator.system_id = input->system_id;
  }
  uint32_t started = Port_GetEngineTicks();
  for (;;) {
    int answer = parser->source->step(parser, &input->pipe);
    if (answer != SAX_CONTINUE) return answer;
    // Tested after a step, so even a budget of 0 makes some progress; a negative budget sets no
    // limit. The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
    // 0x10 it is 32.
    if (budget >= 0 && Port_GetEngineTicks() - started >= uint32_t(budget)) return SAX_AGAIN;
  }
}
