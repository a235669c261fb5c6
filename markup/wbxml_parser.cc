/*
 * Turns WBXML tokens into SAX events. WbxmlStep lets Xml_StepParser run the decoder and hand
 * tokens to Dispatch, which picks a handler by token kind. The handlers ask the function table in
 * the parser's WbxmlTokenPair what a code means, convert the text to target_charset and call the
 * Sax_ functions. Open elements live on parser->scopes, which supplies the name for an END token.
 * The header must come first, because it settles the charset and lets the table accept or refuse
 * the document. The strings in wbxml_state are scratch space that the next tag, attribute or
 * string overwrites.
 */
#include "markup/wbxml_parser.h"

#include <cstring>
#include <new>

#include "base/cs_names.h"
#include "base/cs_unicode.h"

namespace {

constexpr int32_t kMaxEntityBytes = 24;  // the longest text of one character

// What reading one attribute ended with, beyond a handler answer.
constexpr int kAttrOk = 0;

WbxmlParserState* StateOf(SaxParser* parser) { return parser->wbxml_state; }
// The cast relies on the filter being the first member of WbxmlDecoder.
WbxmlDecoder* DecoderOf(SaxParser* parser) { return reinterpret_cast<WbxmlDecoder*>(parser->filter); }

const uint8_t* U(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

void SetState(SaxParser* parser, uint32_t state) {
  // Bits outside SAX_STATE_MASK are kept.
  parser->state = (parser->state & ~SAX_STATE_MASK) | state;
}

WbxmlQuery NewQuery() {
  WbxmlQuery query{};
  // Charsets start at -1 because TakeText takes any value from 0 up as a charset the table has
  // named.
  query.ext_charset = query.opaque_charset = query.string_charset = -1;
  query.text1.charset = query.text2.charset = -1;
  return query;
}

// Appends text converted between charsets; running out of memory on the way
// unwinds to the step, which answers 3.
void Append(std::string* out, const uint8_t* bytes, intptr_t n, int32_t from, int32_t to) {
  if (bytes == nullptr || n <= 0) return;
  if (!Xml_AppendInCharset(out, bytes, int32_t(n), from, to)) throw std::bad_alloc();
}

// Frees a table's answer text when the table gave it away.
void FreeText(WbxmlText* text) {
  // An owned text must come from new[]. The reset afterwards makes a second call harmless, so
  // DropTexts can follow TakeText on the same query.
  if (text->owned) delete[] text->bytes;
  *text = WbxmlText{-1, nullptr, 0, 0};
}
// Appends a table's answer text in the target charset, converted from the
// charset the table reports; a text without one is in `from` (-1: taken as
// it is).
void TakeText(SaxParser* parser, WbxmlText* text, std::string* out, int32_t from = -1) {
  int32_t target = StateOf(parser)->target_charset;
  int32_t source = text->charset >= 0 ? text->charset : from >= 0 ? from : target;
  Append(out, text->bytes, text->length, source, target);
  FreeText(text);
}
// Appends a table's answer text as it is.
void TakeTextAsIs(WbxmlText* text, std::string* out) {
  // Used for entity and attribute extension answers: there the query already told the table the
  // target charset, so no conversion follows.
  if (text->bytes != nullptr && text->length > 0)
    out->append(reinterpret_cast<const char*>(text->bytes), size_t(text->length));
  FreeText(text);
}
void DropTexts(WbxmlQuery* query) {
  FreeText(&query->text1);
  FreeText(&query->text2);
}

int32_t DocumentCharset(SaxParser* parser) {
  return reinterpret_cast<const WbxmlDecoder*>(parser->filter)->charset;
}

// The character of an entity in the target charset: 1, or 0 when it cannot
// be encoded.
int EntityText(SaxParser* parser, uint32_t code, std::string* out) {
  WbxmlParserState* state = StateOf(parser);
  const WbxmlTokenFuncs* funcs = state->pair.funcs;
  // A table with its own entity function decides alone; the built-in conversion is not tried when
  // it fails. In both ways `out` is left unchanged on failure, and the text must be 1 to
  // kMaxEntityBytes bytes long.
  if (funcs->entity != nullptr) {
    WbxmlQuery query = NewQuery();
    query.entity_charset = state->target_charset;
    query.entity_code = code;
    int answer = funcs->entity(&state->pair, &query);
    bool fits = answer == 0 && query.text1.length >= 1 && query.text1.length <= kMaxEntityBytes;
    if (fits) TakeTextAsIs(&query.text1, out);
    DropTexts(&query);
    return fits ? 1 : 0;
  }
  // Built in a local string first, so that a text of unsuitable size does not reach `out`.
  std::string text;
  if (!Xml_AppendCodePoint(&text, code, state->target_charset) || text.empty() ||
      text.size() > size_t(kMaxEntityBytes))
    return 0;
  out->append(text);
  return 1;
}

int Fatal(SaxParser* parser, int kind, const char* name) {
  Xml_RaiseError(parser, kind, name);
  return SAX_FATAL;
}

// Reads one attribute (name into attr_name, value into text) from the span
// at *at: 0, or SAX_FATAL / SAX_NO_MEMORY.
int ReadAttribute(SaxParser* parser, const WbxmlToken* owner, int32_t* at, int32_t* page) {
  WbxmlParserState* state = StateOf(parser);
  const WbxmlTokenFuncs* funcs = state->pair.funcs;
  WbxmlDecoder* decoder = DecoderOf(parser);
  const uint8_t* span = owner->span;
  int32_t length = owner->span_length;
  state->attr_name.clear();
  state->text.clear();
  WbxmlToken token{};
  int32_t used = Xml_WbxmlReadAttrToken(span + *at, length - *at, decoder->charset, page, &token);
  if (used <= 0) {
    if (!parser->ignore_grammar_error) return Fatal(parser, SAX_ERROR_RULE, "41");
    *at = length;  // the rest is skipped; the empty name fails the tag
    return kAttrOk;
  }
  *at += used;
  if (token.head.kind == WBXML_TOKEN_ATTR_LITERAL) {
    const uint8_t* bytes;
    int32_t n;
    // An offset outside the string table leaves the name empty, which CollectAttributes and the
    // processing instruction case turn into a fatal error.
    if (Xml_WbxmlStringAt(decoder, token.number, &bytes, &n))
      Append(&state->attr_name, bytes, n, decoder->charset, state->target_charset);
  } else if (token.head.kind == WBXML_TOKEN_ATTR_START) {
    WbxmlQuery query = NewQuery();
    query.page = token.page;
    query.value = token.token_byte;
    int known = funcs->attributeStart ? funcs->attributeStart(&state->pair, &query) : 0;
    // A missing function counts as an unknown code. Unknown codes are fatal even when grammar
    // errors are ignored.
    if (!known) {
      DropTexts(&query);
      return Fatal(parser, SAX_ERROR_VC, "AttrValType");
    }
    // A start code can carry the beginning of the value as well as the name: a table may answer
    // "align" in text1 and "left" in text2, and later pieces are appended to "left".
    TakeText(parser, &query.text1, &state->attr_name);
    TakeText(parser, &query.text2, &state->text);
  } else {
    // A value piece without a name in front is fatal, whatever ignore_grammar_error says.
    return Fatal(parser, SAX_ERROR_RULE, "41");
  }
  while (*at < length) {
    // The token is read on a copy of the page, since it may belong to the next attribute. In the
    // span 05 85 06 the first call takes 05 and 85, sees 06 at offset 2 and stops with *at still
    // 2. A page switch in front of 06 would likewise be left for the next call to read again.
    int32_t next_page = *page;
    used = Xml_WbxmlReadAttrToken(span + *at, length - *at, decoder->charset, &next_page, &token);
    if (used <= 0) {
      if (!parser->ignore_grammar_error) return Fatal(parser, SAX_ERROR_RULE, "41");
      *at = length;
      // The empty name makes CollectAttributes fail the tag, as for an unreadable first token.
      state->attr_name.clear();
      state->text.clear();
      return kAttrOk;
    }
    if (token.head.kind == WBXML_TOKEN_ATTR_START || token.head.kind == WBXML_TOKEN_ATTR_LITERAL)
      break;  // the next attribute
    *page = next_page;
    *at += used;
    WbxmlQuery query = NewQuery();
    query.page = token.page;
    switch (token.head.kind) {
      case WBXML_TOKEN_ATTR_VALUE: {
        query.value = token.token_byte;
        int known = funcs->attributeValue ? funcs->attributeValue(&state->pair, &query) : 0;
        if (!known) {
          DropTexts(&query);
          return Fatal(parser, SAX_ERROR_VC, "AttrValType");
        }
        TakeText(parser, &query.text1, &state->text);
        break;
      }
      case WBXML_TOKEN_STR_I:
      case WBXML_TOKEN_STR_T: {
        const uint8_t* bytes = token.text;
        int32_t n = token.text_length;
        // Inline strings bring their own bytes; table strings are looked up here. When grammar
        // errors are ignored, a bad offset drops this piece and the rest of the value is still
        // read.
        if (token.head.kind == WBXML_TOKEN_STR_T && !Xml_WbxmlStringAt(decoder, token.number, &bytes, &n)) {
          if (!parser->ignore_grammar_error) return Fatal(parser, SAX_ERROR_RULE, "41");
          break;
        }
        if (funcs->attrString == nullptr) {
          Append(&state->text, bytes, n, decoder->charset, state->target_charset);
          break;
        }
        query.string_charset = decoder->charset;
        query.string_bytes = bytes;
        query.string_length = n;
        int answer = funcs->attrString(&state->pair, &query);
        // The answer -6 stands for memory running out and bypasses the grammar rules below.
        if (answer == -6) return SAX_NO_MEMORY;
        if (answer != 0) {
          DropTexts(&query);
          // Only -8 is forgiven when grammar errors are ignored, and then just this string is left
          // out; other nonzero answers stay fatal.
          if (answer == -8 && parser->ignore_grammar_error) break;
          return Fatal(parser, SAX_ERROR_RULE, "41");
        }
        // An answer that names no charset is taken to be in the document's, the one its input was
        // passed in.
        TakeText(parser, &query.text1, &state->text, decoder->charset);
        break;
      }
      case WBXML_TOKEN_EXT_I:
      case WBXML_TOKEN_EXT_T:
      case WBXML_TOKEN_EXT: {
        const uint8_t* bytes = token.text;
        int32_t n = token.text_length;
        if (token.head.kind == WBXML_TOKEN_EXT_T && !Xml_WbxmlStringAt(decoder, token.number, &bytes, &n)) {
          // A bad offset does not fail here: the table is still asked, with no text. Content
          // extensions treat the same case as a grammar error.
          bytes = nullptr;
          n = 0;
        }
        if (funcs->attrExtension == nullptr) break;
        std::string converted;  // the extension string in the target charset
        Append(&converted, bytes, n, decoder->charset, state->target_charset);
        // The two kinds that carry a string pass -1 and are told apart by ext_number; the
        // single-byte kind passes its whole token byte.
        query.value = token.head.kind == WBXML_TOKEN_EXT ? token.token_byte : -1;
        query.ext_charset = state->target_charset;
        query.ext_number = token.ext_number;
        // Points into `converted`, so it is good for the duration of the call; an empty string is
        // passed as null.
        query.ext_bytes = converted.empty() ? nullptr : U(converted.data());
        query.ext_length = intptr_t(converted.size());
        int answer = funcs->attrExtension(&state->pair, &query);
        if (answer != 0) {
          DropTexts(&query);
          return Fatal(parser, SAX_ERROR_RULE, "41");
        }
        TakeTextAsIs(&query.text1, &state->text);
        break;
      }
      case WBXML_TOKEN_ENTITY:
        if (!EntityText(parser, token.number, &state->text) && !parser->ignore_grammar_error)
          return Fatal(parser, SAX_ERROR_RULE, "67");
        break;
      case WBXML_TOKEN_OPAQUE: {
        // Opaque data is dropped when the table has no function for it. Otherwise it is passed on
        // unconverted.
        if (funcs->attrOpaque == nullptr) break;
        query.opaque_charset = decoder->charset;
        query.opaque_bytes = token.text;
        query.opaque_length = token.text_length;
        int answer = funcs->attrOpaque(&state->pair, &query);
        if (answer != 0) {
          DropTexts(&query);
          if (answer == -8 && parser->ignore_grammar_error) break;
          return Fatal(parser, SAX_ERROR_RULE, "41");
        }
        TakeText(parser, &query.text1, &state->text, decoder->charset);
        break;
      }
      default:
        return Fatal(parser, SAX_ERROR_RULE, "41");
    }
    // Frees answer texts that no case took, such as a text2 set by a value function.
    DropTexts(&query);
  }
  return kAttrOk;
}

int CollectAttributes(SaxParser* parser, const WbxmlToken* token, SaxAttributes* list) {
  WbxmlParserState* state = StateOf(parser);
  int32_t at = 0;
  // The starting page must come from the token: by now decoder->attr_page already holds the page
  // in force at the end of the list.
  int32_t page = token->attr_page;
  while (at < token->span_length) {
    int answer = ReadAttribute(parser, token, &at, &page);
    if (answer != kAttrOk) return answer;
    if (state->attr_name.empty()) return Fatal(parser, SAX_ERROR_WFC, "");
    // WBXML names have no namespace here, so the same name serves as local and qualified name.
    int32_t added = Xml_AttrAdd(list, nullptr, state->attr_name.data(),
                                int32_t(state->attr_name.size()), state->attr_name.data(),
                                int32_t(state->attr_name.size()), state->text.data(),
                                int32_t(state->text.size()));
    // With grammar errors ignored, a repeated name does not stop the list from being read further.
    if (added == SAX_ATTR_DUPLICATE && !parser->ignore_grammar_error)
      return Fatal(parser, SAX_ERROR_WFC, "UniqueAttSpec");
  }
  return 0;
}

int EndElement(SaxParser* parser) {
  // An END with nothing open is an error, or is skipped when grammar errors are ignored.
  if (parser->scopes.empty()) {
    if (parser->ignore_grammar_error) return 0;
    return Fatal(parser, SAX_ERROR_RULE, "42");
  }
  // A copy, so the name passed to the handler does not depend on the scope stack.
  std::string name = parser->scopes.back().qualified_name;
  SaxText uri{U(""), 0};
  SaxText q{U(name.data()), intptr_t(name.size())};
  int answer = Sax_EndElement(parser, &uri, &q, &q);
  // The scope is closed and the state moved on whatever the handler answered; that answer is
  // returned afterwards. Closing the last scope puts the parser in the epilog.
  Xml_CloseScope(parser);
  SetState(parser, parser->scopes.empty() ? SAX_STATE_EPILOG : SAX_STATE_AFTER_END_TAG);
  return answer;
}

// Works in a fixed order: find the name, open the scope, collect the attributes, report the start.
// A tag without the content bit has no END token of its own, so its end is reported here too.
int HandleTag(SaxParser* parser, const WbxmlToken* token) {
  WbxmlParserState* state = StateOf(parser);
  WbxmlDecoder* decoder = DecoderOf(parser);
  state->name.clear();
  if (token->head.kind == WBXML_TOKEN_LITERAL_TAG) {
    const uint8_t* bytes;
    int32_t n;
    if (!Xml_WbxmlStringAt(decoder, token->number, &bytes, &n)) {
      if (parser->ignore_grammar_error) return 0;
      return Fatal(parser, SAX_ERROR_RULE, "39");
    }
    Append(&state->name, bytes, n, decoder->charset, state->target_charset);
  } else {
    WbxmlQuery query = NewQuery();
    query.page = token->page;
    query.value = token->tag_index;
    const WbxmlTokenFuncs* funcs = state->pair.funcs;
    int known = funcs->elementName ? funcs->elementName(&state->pair, &query) : 0;
    if (known) TakeText(parser, &query.text1, &state->name);
    DropTexts(&query);
    // Unlike a literal name with a bad offset, an unknown tag code is fatal even when grammar
    // errors are ignored.
    if (!known) return Fatal(parser, SAX_ERROR_VC, "ElementValid");
  }
  Xml_OpenScope(parser, state->name.data(), int32_t(state->name.size()));
  SaxAttributes list{};
  int answer = CollectAttributes(parser, token, &list);
  if (answer != 0) return answer;
  SaxText uri{U(""), 0};
  // The name is taken from the scope entry, the same place EndElement reads it from, so start and
  // end report the same name.
  SaxText q{U(parser->scopes.back().qualified_name.data()),
            intptr_t(parser->scopes.back().qualified_name.size())};
  bool content = token->has_content != 0;
  if (content && parser->callbacks && parser->callbacks->isEmptyElement &&
      parser->callbacks->isEmptyElement(parser->callbacks, &uri, &q, &q)) {
    if (!parser->ignore_grammar_error) return Fatal(parser, SAX_ERROR_WFC, "ElementTypeMatch");
    content = false;
  }
  answer = Sax_StartElement(parser, &uri, &q, &q, &list);
  SetState(parser, SAX_STATE_AFTER_START_TAG);
  // SAX_AGAIN does not stop an empty element from being closed. If the start answers SAX_AGAIN and
  // the end 0, SAX_AGAIN is returned; a nonzero answer from the end takes its place.
  if (answer != 0 && answer != SAX_AGAIN) return answer;
  if (content) return answer;
  int end = EndElement(parser);
  return end != 0 ? end : answer;
}

int DeliverText(SaxParser* parser, const std::string& text) {
  int answer = Sax_Characters(parser, U(text.data()), int32_t(text.size()));
  // Text outside the root element is passed on too, but does not change the state.
  if (answer == 0 && !parser->scopes.empty()) SetState(parser, SAX_STATE_AFTER_TEXT);
  return answer;
}

int HandleString(SaxParser* parser, const uint8_t* bytes, int32_t n) {
  WbxmlParserState* state = StateOf(parser);
  const WbxmlTokenFuncs* funcs = state->pair.funcs;
  state->text.clear();
  int32_t document = DocumentCharset(parser);
  // Without a table function the string goes straight from the document charset to the target;
  // with one, the function sees the raw bytes and its answer is converted.
  if (funcs->contentString == nullptr) {
    Append(&state->text, bytes, n, document, state->target_charset);
  } else {
    WbxmlQuery query = NewQuery();
    query.string_charset = document;
    query.string_bytes = bytes;
    query.string_length = n;
    int answer = funcs->contentString(&state->pair, &query);
    if (answer == -6) return SAX_NO_MEMORY;
    if (answer != 0) {
      DropTexts(&query);
      // Here any failure except -6 skips the string when grammar errors are ignored, where
      // attribute strings forgive just -8.
      if (parser->ignore_grammar_error) return 0;
      return Fatal(parser, SAX_ERROR_RULE, "43");
    }
    TakeText(parser, &query.text1, &state->text, document);
    DropTexts(&query);
  }
  return DeliverText(parser, state->text);
}

int HandleHeader(SaxParser* parser) {
  WbxmlParserState* state = StateOf(parser);
  WbxmlDecoder* decoder = DecoderOf(parser);
  // No target chosen means the document's own charset, so text passes through without a change of
  // charset. This has to happen before any text is converted.
  if (state->target_charset == -1) state->target_charset = decoder->charset;
  if (parser->callbacks && parser->callbacks->encodingDeclared)
    parser->callbacks->encodingDeclared(parser->callbacks, decoder->charset);
  // With grammar errors ignored, parsing goes on and the table is asked about an empty identifier.
  if (!decoder->has_public_id && !parser->ignore_grammar_error)
    return Fatal(parser, SAX_ERROR_RULE, "75");
  const std::string& id = decoder->public_id;
  const WbxmlTokenFuncs* funcs = state->pair.funcs;
  // A table without selectDocument accepts no document at all.
  int accepted = funcs->selectDocument
                     ? funcs->selectDocument(&state->pair, U(id.data()), int32_t(id.size()))
                     : 0;
  if (!accepted) return Fatal(parser, SAX_ERROR_VC, "RootElementType");
  return 0;
}

int HandleContentExtension(SaxParser* parser, const WbxmlToken* token) {
  WbxmlParserState* state = StateOf(parser);
  const WbxmlTokenFuncs* funcs = state->pair.funcs;
  const uint8_t* bytes = token->text;
  int32_t n = token->text_length;
  if (token->head.kind == WBXML_TOKEN_EXT_T &&
      !Xml_WbxmlStringAt(DecoderOf(parser), token->number, &bytes, &n)) {
    if (parser->ignore_grammar_error) return 0;
    return Fatal(parser, SAX_ERROR_RULE, "43");
  }
  // The offset is checked first, so a bad one is an error even for a table that takes no
  // extensions.
  if (funcs->contentExtension == nullptr) return 0;
  std::string converted;  // the extension string in the target charset
  Append(&converted, bytes, n, DocumentCharset(parser), state->target_charset);
  WbxmlQuery query = NewQuery();
  query.page = token->page;
  query.value = token->head.kind == WBXML_TOKEN_EXT ? token->token_byte : -1;
  query.ext_charset = state->target_charset;
  query.ext_number = token->ext_number;
  query.ext_bytes = converted.empty() ? nullptr : U(converted.data());
  query.ext_length = intptr_t(converted.size());
  // The function receives the parser and can raise events itself. Texts it leaves in the query are
  // freed, not delivered, and its answer is mapped to a parser result.
  int answer = Xml_MapHandlerAnswer(funcs->contentExtension(&state->pair, parser, &query));
  DropTexts(&query);
  return answer;
}

int Dispatch(SaxParser* parser, FilterToken* head, PipeSource*) {
  auto* token = reinterpret_cast<WbxmlToken*>(head);
  WbxmlDecoder* decoder = DecoderOf(parser);
  // Process filled in the mode before the token was read, so for the header it still held the
  // value from before the charset was known.
  token->head.mode = decoder->charset;
  switch (token->head.kind) {
    case WBXML_TOKEN_HEADER:
      return HandleHeader(parser);
    case WBXML_TOKEN_TAG:
    case WBXML_TOKEN_LITERAL_TAG:
      return HandleTag(parser, token);
    case WBXML_TOKEN_END:
      return EndElement(parser);
    case WBXML_TOKEN_STR_I:
      return HandleString(parser, token->text, token->text_length);
    case WBXML_TOKEN_STR_T: {
      // The bytes point into the decoder's string table, from where HandleString treats them like
      // an inline string.
      const uint8_t* bytes;
      int32_t n;
      if (!Xml_WbxmlStringAt(decoder, token->number, &bytes, &n)) {
        if (parser->ignore_grammar_error) return 0;
        return Fatal(parser, SAX_ERROR_RULE, "43");
      }
      return HandleString(parser, bytes, n);
    }
    case WBXML_TOKEN_EXT_I:
    case WBXML_TOKEN_EXT_T:
    case WBXML_TOKEN_EXT:
      return HandleContentExtension(parser, token);
    case WBXML_TOKEN_ENTITY: {
      std::string text;
      if (!EntityText(parser, token->number, &text)) {
        if (parser->ignore_grammar_error) return 0;
        return Fatal(parser, SAX_ERROR_RULE, "67");
      }
      return DeliverText(parser, text);
    }
    case WBXML_TOKEN_PI: {
      WbxmlParserState* state = StateOf(parser);
      int32_t at = 0;
      int32_t page = token->attr_page;
      // The span of a processing instruction is read as a single attribute, its name becoming the
      // target and its value the data. ReadAttribute stops in front of a second attribute, which
      // leaves `at` short of the end and is an error.
      if (token->span_length > 0) {
        int answer = ReadAttribute(parser, token, &at, &page);
        if (answer != kAttrOk) return answer;
      }
      if (at < token->span_length || state->attr_name.empty())
        return Fatal(parser, SAX_ERROR_RULE, "41");
      SaxText target{U(state->attr_name.data()), intptr_t(state->attr_name.size())};
      SaxText data{U(state->text.data()), intptr_t(state->text.size())};
      return Sax_ProcessingInstruction(parser, &target, &data);
    }
    // Opaque data in content is skipped without an event; the attribute functions are the ones
    // that get to see it.
    case WBXML_TOKEN_OPAQUE:
      return 0;
    default:
      return Fatal(parser, SAX_ERROR_RULE, "43");
  }
}

int WbxmlStep(SaxParser* parser, PipeSource* input) {
  if (parser->wbxml_state == nullptr) return SAX_INTERNAL;
  // Append and the string members can throw deep inside a handler. Catching it here keeps
  // exceptions from leaving the step and gives the caller an ordinary result.
  try {
    return Xml_StepParser(parser, input, Dispatch, nullptr);
  } catch (const std::bad_alloc&) {
    return SAX_NO_MEMORY;
  }
}

void WbxmlRelease(SaxParser* parser) {
  Strm_DeleteFilter(parser->filter);
  // With both pointers cleared, a later step answers SAX_INTERNAL and does not touch freed memory.
  parser->filter = nullptr;
  delete parser->wbxml_state;
  parser->wbxml_state = nullptr;
}

}  // namespace

int Xml_SetWbxmlTokenFuncs(WbxmlTokenPair* pair, const WbxmlTokenFuncs* funcs, void* context) {
  // Both are stored as pointers, so the table and the context must outlive the parsers that use
  // the pair.
  pair->funcs = funcs;
  pair->context = context;
  return 1;
}

void Xml_InitWbxmlTokenSource(SaxTokenSource* source, const FilterClass* decoder_class) {
  *source = SaxTokenSource{};
  source->step = WbxmlStep;
  source->release = WbxmlRelease;
  source->filter_class = decoder_class;
}

int Xml_InitWbxmlParser(SaxParser* parser, const SaxTokenSource* source,
                        const WbxmlTokenPair* pair, void* owner) {
  // Checked first, as the handlers use funcs without a null test; single functions inside the
  // table may be null.
  if (pair == nullptr || pair->funcs == nullptr) return 0;
  if (!Xml_InitParser(parser, source, owner)) return 0;
  // The pair is copied, so later changes to the caller's pair do not reach this parser. The target
  // charset starts at -1, to be filled in by HandleHeader.
  parser->wbxml_state = new (std::nothrow) WbxmlParserState{*pair, -1, {}, {}, {}};
  // A parser is of no use without both its state and its decoder, so a failure of either takes
  // down what Xml_InitParser built.
  if (parser->wbxml_state == nullptr || parser->filter == nullptr) {
    Xml_TermParser(parser);
    return 0;
  }
  std::string name = std::string(kSaxOwnFeaturePrefix) + "wbxml";
  Xml_SetFeature(parser, name.data(), int32_t(name.size()), 1);
  return 1;
}

void Xml_SetWbxmlTargetCharset(SaxParser* parser, int32_t charset) {
  // Best called between Xml_InitWbxmlParser and the first step: text already converted keeps its
  // old charset, and -1 is replaced by the document's charset only when the header is handled.
  if (parser->wbxml_state != nullptr) parser->wbxml_state->target_charset = charset;
}

const WbxmlDecoder* Xml_WbxmlDecoderOf(const SaxParser* parser) {
  // The parser keeps ownership; the pointer ends with WbxmlRelease.
  return reinterpret_cast<const WbxmlDecoder*>(parser->filter);
}
