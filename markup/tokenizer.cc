#include "markup/tokenizer.h"

#include <cstddef>

#include "base/bytes.h"
#include "base/charset.h"
#include "markup/byte_words.h"

namespace {

inline bool IsSpace(uint8_t b) {
  return Str_IsControlOrBlank(b);
}

inline bool Lenient(uint32_t mode) {
  return (mode & XML_TOK_LENIENT) != 0;
}
// Strict in effect: the strict bit without the lenient one.
inline bool Strict(uint32_t mode) {
  return (mode & (XML_TOK_STRICT | XML_TOK_LENIENT)) == XML_TOK_STRICT;
}
// The raw-text bit in force (they act only with LENIENT).
inline uint32_t Raw(uint32_t mode) {
  return Lenient(mode) ? mode & XML_TOK_RAW_MASK : 0;
}

// First occurrence of the pattern in bytes[from, n), or -1.
int32_t Find(const uint8_t* bytes, int32_t n, int32_t from, const char* pattern,
             int32_t pattern_length) {
  int32_t last = n - pattern_length;
  int32_t i = from;
  while (i <= last) {
    const void* hit = Mem_FindByte(bytes + i, pattern[0], last - i + 1);
    if (hit == nullptr) return -1;
    i = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes);
    if (Mem_Compare(bytes + i, pattern, pattern_length) == 0) return i;
    ++i;
  }
  return -1;
}

int32_t FindByte(const uint8_t* bytes, int32_t n, int32_t from, uint8_t byte) {
  if (from >= n) return -1;
  const void* hit = Mem_FindByte(bytes + from, byte, n - from);
  return hit ? static_cast<int32_t>(static_cast<const uint8_t*>(hit) - bytes) : -1;
}

int32_t SkipSpace(const uint8_t* bytes, int32_t n, int32_t i) {
  while (i < n && IsSpace(bytes[i])) ++i;
  return i;
}

// Whether bytes[0, n) is a proper prefix of the pattern.
bool IsPrefixOf(const uint8_t* bytes, int32_t n, const char* pattern, int32_t pattern_length) {
  return n < pattern_length && Mem_Compare(bytes, pattern, n) == 0;
}

inline void SetSpan(MarkupSpan* span, const uint8_t* data, int32_t length) {
  span->data = data;
  span->length = length;
}

// Starts a token of `kind` at `bytes` with every span empty there, so that
// every token handed out has every field set, whatever its kind uses.
void BeginToken(MarkupToken* token, int32_t kind, const uint8_t* bytes) {
  token->head.kind = kind;
  token->head.data = bytes;
  token->head.length = 0;
  SetSpan(&token->name, bytes, 0);
  SetSpan(&token->data, bytes, 0);
  SetSpan(&token->system_id, bytes, 0);
  SetSpan(&token->subset, bytes, 0);
}

inline const uint8_t* U(const char* p) {
  return reinterpret_cast<const uint8_t*>(p);
}
inline const char* C(const uint8_t* p) {
  return reinterpret_cast<const char*>(p);
}

// The bytes that stop a text run: line ends always; "<" and "&" as the mode
// says. Index: 1 when "<" stops, plus 2 when "&" stops.
struct TextStops {
  bool stop[4][256];
  constexpr TextStops() : stop() {
    for (int k = 0; k < 4; ++k) {
      stop[k][uint8_t('\r')] = stop[k][uint8_t('\n')] = true;
      stop[k][uint8_t('<')] = (k & 1) != 0;
      stop[k][uint8_t('&')] = (k & 2) != 0;
    }
  }
};
constexpr TextStops kTextStops;

}  // namespace

// ---- Classes and filter operations ----

void Xml_TokenizerInit(MarkupTokenizerClass* tokenizer_class) {
  Strm_InitFilterClass(&tokenizer_class->base, sizeof(MarkupTokenizer), Xml_TokenizerOutput,
                       Xml_TokenizerProcess, Xml_TokenizerSetMode, Xml_TokenizerReset, nullptr);
  tokenizer_class->initial_flags = 0;
}

void Xml_TokenizerInitHtml(MarkupTokenizerClass* tokenizer_class) {
  Xml_TokenizerInit(tokenizer_class);
  tokenizer_class->base.process = Xml_NextTokenHtml;
  tokenizer_class->base.init = Xml_ResetHtmlTokenizer;
}

void Xml_TokenizerInitXml(MarkupTokenizerClass* tokenizer_class) {
  Xml_TokenizerInit(tokenizer_class);
  tokenizer_class->base.init = Xml_ResetXmlTokenizer;
}

void Xml_TokenizerRelease(MarkupTokenizer*) {}
void Xml_TokenizerReleaseHtml(MarkupTokenizer*) {}
void Xml_TokenizerReleaseXml(MarkupTokenizer*) {}

int Xml_TokenizerReset(Filter* filter, const FilterClass* filter_class) {
  auto* tokenizer = reinterpret_cast<MarkupTokenizer*>(filter);
  // Only a tokenizer class carries the initial flags after its filter words.
  tokenizer->flags = reinterpret_cast<const MarkupTokenizerClass*>(filter_class)->initial_flags;
  tokenizer->error_code = 0;
  return 1;
}

int Xml_ResetHtmlTokenizer(Filter* filter, const FilterClass* filter_class) {
  Xml_TokenizerReset(filter, filter_class);
  auto* html = reinterpret_cast<HtmlTokenizer*>(filter);
  html->base.flags |= XML_TOK_LENIENT;
  html->expected_end = nullptr;
  html->raw_detect = 0;
  return 1;
}

int Xml_ResetXmlTokenizer(Filter* filter, const FilterClass* filter_class) {
  Xml_TokenizerReset(filter, filter_class);
  reinterpret_cast<MarkupTokenizer*>(filter)->flags |= XML_TOK_XML_SYNTAX | XML_TOK_STRICT;
  return 1;
}

void Xml_TokenReset(MarkupToken* token) {
  Strm_ResetToken(&token->head);
}

void Xml_TokenizerSetMode(Filter* filter, int32_t charset) {
  auto* tokenizer = reinterpret_cast<MarkupTokenizer*>(filter);
  Xml_TokenReset(&tokenizer->token);
  tokenizer->token.head.mode = charset;
}

FilterToken* Xml_TokenizerOutput(Filter* filter) {
  return &reinterpret_cast<MarkupTokenizer*>(filter)->token.head;
}

int Xml_TokenizerProcess(Filter* filter, PipeSource* source) {
  auto* tokenizer = reinterpret_cast<MarkupTokenizer*>(filter);
  return Xml_NextToken(tokenizer->flags, source, &tokenizer->token, &tokenizer->flags,
                       &tokenizer->error_code);
}

int Xml_NextTokenOfTokenizer(const MarkupTokenizer* tokenizer, PipeSource* source,
                             MarkupToken* token) {
  uint32_t scratch_flags = tokenizer->flags;
  int32_t scratch_code = 0;
  return Xml_NextToken(tokenizer->flags, source, token, &scratch_flags, &scratch_code);
}

int Xml_NextTokenHtml(Filter* filter, PipeSource* source) {
  auto* html = reinterpret_cast<HtmlTokenizer*>(filter);
  int result = Xml_TokenizerProcess(filter, source);
  if (result != XML_STEP_TOKEN || !html->raw_detect) return result;
  MarkupTokenizer* base = &html->base;
  MarkupToken* token = &base->token;
  uint32_t raw = base->flags & XML_TOK_RAW_MASK;
  if (token->head.kind == XML_TOKEN_END_TAG && raw != 0) {
    if (html->expected_end == nullptr) {
      base->flags &= ~XML_TOK_RAW_MASK;
    } else if (Str_SpanEqualsCStrNoCase(C(token->name.data), token->name.length,
                                        html->expected_end)) {
      base->flags &= ~XML_TOK_RAW_MASK;
      html->expected_end = nullptr;
    } else {
      const uint8_t* start = token->head.data;
      int32_t length = token->head.length;
      BeginToken(token, XML_TOKEN_TEXT, start);
      token->head.length = length;
      SetSpan(&token->name, start, length);
    }
  } else if (token->head.kind == XML_TOKEN_START_TAG && raw == 0 && token->name.length > 0) {
    static const struct {
      const char* name;
      uint32_t bit;
    } kRawElements[] = {{"plaintext", XML_TOK_RAW_PLAIN}, {"script", XML_TOK_RAW_CDATA},
                        {"style", XML_TOK_RAW_CDATA},     {"title", XML_TOK_RAW_RCDATA},
                        {"textarea", XML_TOK_RAW_RCDATA}, {"xmp", XML_TOK_RAW_CDATA}};
    uint8_t first = kStrLowerCase[token->name.data[0]];
    for (const auto& element : kRawElements) {
      if (uint8_t(element.name[0]) != first) continue;
      if (!Str_SpanEqualsCStrNoCase(C(token->name.data), token->name.length, element.name))
        continue;
      base->flags |= element.bit;
      html->expected_end = element.name;
      break;
    }
  }
  return result;
}

// ---- The step ----

namespace {

// HTML text that has gone on for a long way without a line end while more
// may come (a word of megabytes) is handed on in pieces that end at a
// character boundary: waiting for its end would hold the whole text in the
// reader and scan it again from its start for every piece that arrives. Only
// UTF-8 text outside raw elements, whose boundaries the bytes show. Answers
// the step: a piece, or XML_STEP_MORE.
constexpr int32_t kLongTextPiece = 1 << 16;
int LongTextPiece(const uint8_t* bytes, int32_t n, uint32_t mode, int32_t charset,
                  MarkupToken* token) {
  if (n < kLongTextPiece || !Lenient(mode) || Raw(mode) != 0 || charset != CS_UTF8)
    return XML_STEP_MORE;
  int32_t cut = n - 1;  // before the last character, which may still be arriving
  while (cut > 0 && (bytes[cut] & 0xC0) == 0x80) --cut;
  if (cut > 0 && bytes[cut - 1] == '\r') --cut;  // a LF may follow it
  if (cut <= 0) return XML_STEP_MORE;
  BeginToken(token, XML_TOKEN_TEXT, bytes);
  token->head.length = cut;
  SetSpan(&token->name, bytes, cut);
  return XML_STEP_TOKEN;
}

// HTML text that waits for its line end while the input stalls (its server
// holds the rest) goes on as far as it came, so that the reader sees it:
// all of it in any charset whose text comes in whole characters, short of a
// UTF-8 character whose last bytes are missing, and of a CR that a LF may
// follow. Raw text (a script, a title) waits for its end as before. Answers
// the step: a piece, or XML_STEP_MORE.
int HeldTextPiece(const uint8_t* bytes, int32_t n, uint32_t mode, int32_t charset,
                  MarkupToken* token) {
  if (!(mode & XML_TOK_HAND_ON_TEXT) || !Lenient(mode) || Raw(mode) != 0) return XML_STEP_MORE;
  int32_t cut = n;
  if (charset == CS_UTF8) {
    int32_t lead = n - 1;
    while (lead > 0 && (bytes[lead] & 0xC0) == 0x80) --lead;
    const uint8_t b = bytes[lead];
    const int32_t size = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (n - lead < size) cut = lead;
  }
  if (cut > 0 && bytes[cut - 1] == '\r') --cut;
  if (cut <= 0) return XML_STEP_MORE;
  BeginToken(token, XML_TOKEN_TEXT, bytes);
  token->head.length = cut;
  SetSpan(&token->name, bytes, cut);
  return XML_STEP_TOKEN;
}

}  // namespace

int Xml_NextToken(uint32_t mode, PipeSource* source, MarkupToken* token, uint32_t* error_flags,
                  int32_t* error_code) {
  ByteWindow* window = Strm_SourceWindow(source);
  const uint8_t* bytes = window->data ? window->data + window->read : nullptr;
  int32_t n = window->end - window->read;
  int final = source->final_flag != 0;
  // Every scanner starts its token itself: only a step that answers before
  // one runs (or recovers from what it cannot tell) starts an empty one here.
  if (n < 1 || bytes == nullptr) {
    BeginToken(token, XML_TOKEN_NONE, bytes);
    return XML_STEP_MORE;
  }

  uint8_t first = bytes[0];
  if (first == '&') return Xml_ScanReference(bytes, n, final, mode, token, error_flags, error_code);
  if (first != '<') {
    int step = Xml_ScanText(bytes, n, final, mode, token);
    if (step == XML_STEP_MORE) step = LongTextPiece(bytes, n, mode, source->mode, token);
    return step == XML_STEP_MORE ? HeldTextPiece(bytes, n, mode, source->mode, token) : step;
  }
  if (n < 2) {
    BeginToken(token, XML_TOKEN_NONE, bytes);
    if (!final) return XML_STEP_MORE;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, XML_ERR_ELEMENT,
                            1);
  }
  uint8_t second = bytes[1];
  if (second == '/' || Str_IsAlnum(second))
    return Xml_ScanTag(bytes, n, final, mode, token, error_flags, error_code);
  if (second == '?')
    return Xml_ScanProcessingInstruction(bytes, n, final, mode, token, error_flags, error_code);
  if (second != '!') return Xml_ScanText(bytes, n, final, mode, token);

  if (n >= 4 && bytes[2] == '-' && bytes[3] == '-')
    return Xml_ScanComment(bytes, n, final, mode, token, error_flags, error_code);
  if (n >= 9 && Mem_Compare(bytes, "<!DOCTYPE", 9) == 0)
    return Xml_ScanDoctype(bytes, n, final, mode, token, error_flags, error_code);
  if (n >= 9 && Mem_Compare(bytes, "<![CDATA[", 9) == 0)
    return Xml_ScanCdata(bytes, n, final, mode, token, error_flags, error_code);
  // Too few bytes to tell the declaration apart while they may still grow
  // into one of the three.
  if (IsPrefixOf(bytes, n, "<!--", 4) || IsPrefixOf(bytes, n, "<!DOCTYPE", 9) ||
      IsPrefixOf(bytes, n, "<![CDATA[", 9)) {
    BeginToken(token, XML_TOKEN_NONE, bytes);
    if (!final) return XML_STEP_MORE;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, XML_ERR_ELEMENT,
                            1);
  }
  return Xml_ScanBadDeclaration(bytes, n, final, mode, token, error_flags, error_code);
}

int Xml_RecoverToken(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                     uint32_t* error_flags, int32_t* error_code, int32_t code, int32_t bad_end) {
  *error_code = code;
  if (bad_end < 1) bad_end = 1;
  if (bad_end > n) bad_end = n;
  uint32_t drop = 0;
  if (Strict(mode)) {
    drop = 1;
  } else if ((mode & XML_TOK_DROP_MASK) != 0) {
    switch (token->head.kind) {
      case XML_TOKEN_START_TAG:
      case XML_TOKEN_END_TAG:
      case XML_TOKEN_EMPTY_TAG:
        drop = mode & XML_TOK_DROP_TAG;
        break;
      case XML_TOKEN_REFERENCE:
        drop = mode & XML_TOK_DROP_REFERENCE;
        break;
      case XML_TOKEN_PI:
        drop = mode & XML_TOK_DROP_PI;
        break;
      case XML_TOKEN_COMMENT:
        drop = mode & XML_TOK_DROP_COMMENT;
        break;
      case XML_TOKEN_CDATA:
        drop = mode & XML_TOK_DROP_CDATA;
        break;
      case XML_TOKEN_DOCTYPE:
        drop = mode & XML_TOK_DROP_DOCTYPE;
        break;
      default:
        break;
    }
  }
  if (drop != 0) {
    BeginToken(token, XML_TOKEN_NONE, bytes);
    token->head.length = bad_end;
    *error_flags |= XML_TOK_ERROR;
    return XML_STEP_MALFORMED;
  }
  *error_flags &= ~XML_TOK_ERROR;
  return Xml_ScanText(bytes, n, final, mode, token);
}

// ---- Text and references ----

int Xml_ScanText(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token) {
  uint32_t raw = Raw(mode);
  int lt_ends = (raw & XML_TOK_RAW_PLAIN) == 0;
  int amp_ends = (raw & (XML_TOK_RAW_PLAIN | XML_TOK_RAW_CDATA)) == 0;
  const bool* stop = kTextStops.stop[lt_ends | amp_ends << 1];
  // The stops for the word scan: one that does not stop stands in as LF.
  const uint8_t lt = lt_ends ? '<' : '\n';
  const uint8_t amp = amp_ends ? '&' : '\n';
  BeginToken(token, XML_TOKEN_TEXT, bytes);
  int32_t i = (bytes[0] == '<' || bytes[0] == '&') ? 1 : 0;
  int32_t cut = 0;  // just past the last line end seen
  int32_t length = -1;
  while (i < n) {
    // A block at a time up to the next byte that may stop the run.
    if (n - i >= byte_words::kBlockBytes) {
      int32_t run = byte_words::FirstOfFour(bytes + i, '\n', '\r', lt, amp);
      i += run;
      if (run == byte_words::kBlockBytes) continue;
    }
    uint8_t b = bytes[i];
    if (!stop[b]) {
      ++i;
      continue;
    }
    if (b == '\n') {
      cut = ++i;
    } else if (b == '\r') {
      if (i + 1 >= n) {
        if (!final) break;  // a LF may follow in the next bytes
        cut = ++i;
      } else {
        i += bytes[i + 1] == '\n' ? 2 : 1;
        cut = i;
      }
    } else {
      length = i;  // "<" or "&" ends the run
      break;
    }
  }
  if (length < 0) {
    if (final) {
      length = n;
    } else if (cut > 0) {
      length = cut;
    } else {
      return XML_STEP_MORE;
    }
  }
  token->head.length = length;
  SetSpan(&token->name, bytes, length);
  return XML_STEP_TOKEN;
}

int Xml_ScanReference(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                      uint32_t* error_flags, int32_t* error_code) {
  if (Raw(mode) & (XML_TOK_RAW_PLAIN | XML_TOK_RAW_CDATA))
    return Xml_ScanText(bytes, n, final, mode, token);
  BeginToken(token, XML_TOKEN_REFERENCE, bytes);
  int32_t code = XML_ERR_REFERENCE;
  int32_t end = 0;  // end of the name or number
  if (n >= 2 && Str_IsNameStart(bytes[1])) {
    end = 2;
    while (end < n && Str_IsNameChar(bytes[end])) ++end;
    code = XML_ERR_ENTITY_REF;
  } else if (n >= 2 && bytes[1] == '#') {
    code = XML_ERR_CHAR_REF;
    if (n >= 3 && Str_IsDigit(bytes[2])) {
      end = 3;
      while (end < n && Str_IsDigit(bytes[end])) ++end;
    } else if (n >= 4 && (bytes[2] == 'x' || bytes[2] == 'X') && Str_IsHexDigit(bytes[3])) {
      end = 4;
      while (end < n && Str_IsHexDigit(bytes[end])) ++end;
    } else if (!final && (n < 3 || (n < 4 && (bytes[2] == 'x' || bytes[2] == 'X')))) {
      return XML_STEP_MORE;
    }
  } else if (n < 2 && !final) {
    return XML_STEP_MORE;
  }
  if (end == 0) {
    // Nothing usable after "&" or "&#": a ";" right there goes with it.
    int32_t bad = code == XML_ERR_CHAR_REF ? 2 : 1;
    if (bad < n && bytes[bad] == ';') ++bad;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, code, bad);
  }
  if (end >= n && !final) return XML_STEP_MORE;  // the name may go on
  SetSpan(&token->name, bytes + 1, end - 1);
  if (end < n && bytes[end] == ';') {
    token->head.length = end + 1;
    return XML_STEP_TOKEN;
  }
  if (Strict(mode))
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, code, end);
  token->head.length = end;
  return XML_STEP_TOKEN;
}

// ---- Attributes ----

namespace {

int AttrFail(uint32_t* error_flags, int32_t* error_code) {  // a malformed attribute
  *error_code = XML_ERR_ATTRIBUTE;
  *error_flags |= XML_TOK_ERROR;
  return XML_STEP_MALFORMED;
}

// Out of bytes inside an attribute: wait, or fail at the end of input.
int AttrOut(int final, uint32_t* error_flags, int32_t* error_code) {
  return final ? AttrFail(error_flags, error_code) : XML_STEP_MORE;
}

}  // namespace

int Xml_ScanAttribute(XmlAttrScan* attr, int final, uint32_t mode, uint32_t* error_flags,
                      int32_t* error_code) {
  const uint8_t* b = U(attr->scan.rest);
  int32_t n = attr->scan.rest_length > 0 ? attr->scan.rest_length : 0;
  // At the end of input the end of the bytes ends a name or value: that is
  // how the attribute text of a finished tag is read again.
  int32_t i = SkipSpace(b, n, 0);
  int32_t name_start = i;
  while (i < n && !IsSpace(b[i]) && b[i] != '=' && b[i] != '>') ++i;
  if (i >= n && !final) return XML_STEP_MORE;
  int32_t name_end = i;
  int32_t rest = i;
  const uint8_t* value = nullptr;
  int32_t value_length = 0;
  if (i < n && b[i] == '>' && name_end - name_start > 1 && b[name_end - 1] == '/') {
    --name_end;  // "b/>": the "/" belongs to the tag
    rest = name_end;
  } else if (i < n) {
    i = SkipSpace(b, n, i);
    if (i >= n && !final) return XML_STEP_MORE;
    if (i >= n || b[i] != '=') {
      rest = i;
    } else {
      i = SkipSpace(b, n, i + 1);
      if (i >= n && !final) return XML_STEP_MORE;
      uint8_t c = i < n ? b[i] : '>';
      if (c == '"' || c == '\'') {
        int32_t close = FindByte(b, n, i + 1, c);
        value = b + i + 1;
        if (close < 0) {
          if (!final) return XML_STEP_MORE;
          value_length = n - i - 1;  // the attribute ends with the input
          rest = n;
        } else {
          value_length = close - i - 1;
          rest = SkipSpace(b, n, close + 1);
        }
      } else if (c == '>') {
        value = b + i;  // empty
        rest = i;
      } else {
        if (Strict(mode)) return AttrFail(error_flags, error_code);
        int32_t v = i;
        while (i < n && !IsSpace(b[i]) && b[i] != '>') ++i;
        if (i >= n && !final) return XML_STEP_MORE;
        // In XML syntax a=b/> ends an empty-element tag.
        if (i < n && b[i] == '>' && (mode & XML_TOK_XML_SYNTAX) && i - v > 1 && b[i - 1] == '/')
          --i;
        value = b + v;
        value_length = i - v;
        rest = i;
      }
    }
  }
  attr->name = C(b + name_start);
  attr->name_length = name_end - name_start;
  attr->scan.token = C(value);
  attr->scan.token_length = value_length;
  attr->scan.rest = C(b + rest);
  attr->scan.rest_length = n - rest;
  return XML_STEP_TOKEN;
}

int Xml_ScanAttributes(XmlAttrScan* attr, int final, uint32_t mode, uint32_t* error_flags,
                       int32_t* error_code) {
  for (;;) {
    const uint8_t* b = U(attr->scan.rest);
    int32_t n = attr->scan.rest_length > 0 ? attr->scan.rest_length : 0;
    int32_t i = SkipSpace(b, n, 0);
    attr->scan.rest = C(b + i);
    attr->scan.rest_length = n - i;
    if (i >= n) return AttrOut(final, error_flags, error_code);
    if (b[i] == '>') return XML_STEP_TOKEN;
    if (b[i] == '/') {
      if (i + 1 >= n) return AttrOut(final, error_flags, error_code);
      if (b[i + 1] == '>') return XML_STEP_TOKEN;
    }
    int result = Xml_ScanAttribute(attr, final, mode, error_flags, error_code);
    if (result != XML_STEP_TOKEN) return result;
  }
}

int Xml_ScanEquals(TextScan* scan) {
  const uint8_t* b = U(scan->rest);
  int32_t n = scan->rest_length > 0 ? scan->rest_length : 0;
  int32_t i = SkipSpace(b, n, 0);
  if (i >= n || b[i] != '=') return 0;
  i = SkipSpace(b, n, i + 1);
  scan->token = scan->rest;
  scan->token_length = i;
  scan->rest = C(b + i);
  scan->rest_length = n - i;
  return 1;
}

// ---- Tags ----

namespace {

bool AllNameChars(const uint8_t* b, int32_t n) {
  if (n < 1) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!Str_IsNameChar(b[i])) return false;
  return true;
}

int ScanTagAs(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
              uint32_t* error_flags, int32_t* error_code, bool declaration) {
  uint32_t raw = Raw(mode);
  if (raw & XML_TOK_RAW_PLAIN) return Xml_ScanText(bytes, n, final, mode, token);
  bool end_tag = n >= 2 && bytes[1] == '/' && !declaration;
  BeginToken(token, end_tag ? XML_TOKEN_END_TAG : XML_TOKEN_START_TAG, bytes);
  if (!end_tag && raw != 0) return Xml_ScanText(bytes, n, final, mode, token);
  int32_t code = declaration ? XML_ERR_ELEMENT : end_tag ? XML_ERR_END_TAG : XML_ERR_START_TAG;
  auto out_of_bytes = [&]() -> int {
    if (!final) return XML_STEP_MORE;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, code, n);
  };

  int32_t name_start = end_tag ? 2 : 1;
  int32_t i = name_start;
  while (i < n && !IsSpace(bytes[i]) && bytes[i] != '>') ++i;
  if (i >= n) return out_of_bytes();
  int32_t name_end = i;
  if (bytes[i] == '>' && name_end > name_start && bytes[name_end - 1] == '/') i = --name_end;
  if (!AllNameChars(bytes + name_start, name_end - name_start)) {
    if (raw != 0 || Strict(mode)) {
      int32_t close = FindByte(bytes, n, name_end, '>');
      if (close < 0) return out_of_bytes();
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, code,
                              close + 1);
    }
    name_end = name_start;  // produced with an empty name, for the sink to ignore
  }
  SetSpan(&token->name, bytes + name_start, name_end - name_start);
  SetSpan(&token->data, bytes + i, 0);

  i = SkipSpace(bytes, n, i);
  if (i >= n) return out_of_bytes();
  int32_t slash = -1;  // position of the "/" of "/>"
  int32_t close = -1;  // position of the ">"
  if (bytes[i] == '>') {
    close = i;
  } else if (bytes[i] == '/' && i + 1 < n && bytes[i + 1] == '>') {
    slash = i;
    close = i + 1;
  } else if (bytes[i] == '/' && i + 1 >= n) {
    return out_of_bytes();
  } else {
    if (end_tag && Strict(mode)) {
      int32_t gt = FindByte(bytes, n, i, '>');
      if (gt < 0) return out_of_bytes();
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code,
                              XML_ERR_END_TAG, gt + 1);
    }
    XmlAttrScan attr = {{C(bytes + i), n - i, nullptr, 0}, nullptr, 0};
    int result = Xml_ScanAttributes(&attr, final, mode, error_flags, error_code);
    if (result == XML_STEP_MORE) return result;
    if (result != XML_STEP_TOKEN) {
      // The bad part runs to the tag's end as far as it can be told, so that
      // the result does not depend on how the input was cut.
      int32_t gt = FindByte(bytes, n, i, '>');
      if (gt < 0 && !final) return XML_STEP_MORE;
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code,
                              XML_ERR_ATTRIBUTE, gt < 0 ? n : gt + 1);
    }
    int32_t at = static_cast<int32_t>(U(attr.scan.rest) - bytes);
    SetSpan(&token->data, bytes + i, at - i);
    if (bytes[at] == '/') {
      slash = at;
      close = at + 1;
    } else {
      close = at;
    }
  }
  if (slash >= 0 && (mode & XML_TOK_XML_SYNTAX)) {
    if (!end_tag) {
      token->head.kind = XML_TOKEN_EMPTY_TAG;
    } else if (Strict(mode)) {
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code,
                              XML_ERR_END_TAG, close + 1);
    }
  }
  token->head.length = close + 1;
  return XML_STEP_TOKEN;
}

}  // namespace

int Xml_ScanTag(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                uint32_t* error_flags, int32_t* error_code) {
  return ScanTagAs(bytes, n, final, mode, token, error_flags, error_code, false);
}

int Xml_ScanBadDeclaration(const uint8_t* bytes, int32_t n, int final, uint32_t mode,
                           MarkupToken* token, uint32_t* error_flags, int32_t* error_code) {
  BeginToken(token, XML_TOKEN_NONE, bytes);
  if (Strict(mode)) {
    // Fatal for an XML parser; the bad part ends with the declaration's ">"
    // (or the input), however the input was cut.
    int32_t gt = FindByte(bytes, n, 2, '>');
    if (gt < 0 && !final) return XML_STEP_MORE;
    *error_code = XML_ERR_ELEMENT;
    *error_flags |= XML_TOK_ERROR;
    token->head.length = gt < 0 ? n : gt + 1;
    return XML_STEP_MALFORMED;
  }
  int result = ScanTagAs(bytes, n, final, mode, token, error_flags, error_code, true);
  // A well-formed declaration is consumed and ignored. Text that a raw-text
  // mode or a recovery made of it stays text, as the same bytes are when a
  // text run reaches over them.
  if (result == XML_STEP_TOKEN && token->head.kind != XML_TOKEN_TEXT) {
    int32_t length = token->head.length;
    BeginToken(token, XML_TOKEN_NONE, bytes);
    token->head.length = length;
  }
  return result;
}

// ---- Processing instructions, comments, CDATA ----

int Xml_ScanProcessingInstruction(const uint8_t* bytes, int32_t n, int final, uint32_t mode,
                                  MarkupToken* token, uint32_t* error_flags, int32_t* error_code) {
  if (Raw(mode)) return Xml_ScanText(bytes, n, final, mode, token);
  BeginToken(token, XML_TOKEN_PI, bytes);
  int32_t data_end = -1, close = -1;
  if (n >= 3) {
    if (mode & XML_TOK_XML_SYNTAX) {
      data_end = Find(bytes, n, 2, "?>", 2);
      close = data_end < 0 ? -1 : data_end + 1;
    } else {
      close = FindByte(bytes, n, 2, '>');
      data_end = close;
      if (close > 2 && bytes[close - 1] == '?') --data_end;
    }
  }
  if (close < 0) {
    if (!final) return XML_STEP_MORE;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, XML_ERR_PI, n);
  }
  int32_t target_end = 2;
  while (target_end < data_end && !IsSpace(bytes[target_end])) ++target_end;
  int32_t data = SkipSpace(bytes, data_end, target_end);
  SetSpan(&token->name, bytes + 2, target_end - 2);
  SetSpan(&token->data, bytes + data, data_end - data);
  token->head.length = close + 1;
  return XML_STEP_TOKEN;
}

int Xml_ScanComment(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                    uint32_t* error_flags, int32_t* error_code) {
  uint32_t raw = Raw(mode);
  if (raw & (XML_TOK_RAW_PLAIN | XML_TOK_RAW_RCDATA))
    return Xml_ScanText(bytes, n, final, mode, token);
  BeginToken(token, XML_TOKEN_COMMENT, bytes);
  int32_t end = Find(bytes, n, 4, "-->", 3);
  int32_t length;
  if (end >= 0) {
    length = end + 3;
  } else if (!final) {
    return XML_STEP_MORE;
  } else {
    // The input ends inside the comment: the first ">" closes it, unless
    // strict; inside a script it is text.
    end = Strict(mode) ? -1 : FindByte(bytes, n, 4, '>');
    if (end < 0)
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code,
                              XML_ERR_COMMENT, n);
    if (raw & XML_TOK_RAW_CDATA) return Xml_ScanText(bytes, n, final, mode, token);
    length = end + 1;
  }
  SetSpan(&token->name, bytes + 4, end - 4);
  token->head.length = length;
  return XML_STEP_TOKEN;
}

int Xml_ScanCdata(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                  uint32_t* error_flags, int32_t* error_code) {
  // XHTML recognises sections inside scripts; plaintext has none.
  uint32_t raw = Raw(mode);
  if ((raw & XML_TOK_RAW_PLAIN) || (raw && !(mode & XML_TOK_XML_SYNTAX)))
    return Xml_ScanText(bytes, n, final, mode, token);
  BeginToken(token, XML_TOKEN_CDATA, bytes);
  int32_t end = Find(bytes, n, 9, "]]>", 3);
  int32_t length;
  if (end >= 0) {
    length = end + 3;
  } else if (!final) {
    return XML_STEP_MORE;
  } else if (Strict(mode) || (mode & XML_TOK_DROP_CDATA)) {
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code,
                            XML_ERR_CDATA_END, n);
  } else {
    end = length = n;  // the section runs to the end of input
  }
  SetSpan(&token->name, bytes + 9, end - 9);
  token->head.length = length;
  return XML_STEP_TOKEN;
}

// ---- DOCTYPE ----

int Xml_ScanExternalId(TextScan* scan, int system_only, MarkupSpan* public_id,
                       MarkupSpan* system_id) {
  const uint8_t* b = U(scan->rest);
  int32_t n = scan->rest_length > 0 ? scan->rest_length : 0;
  const char* keyword = system_only ? "SYSTEM" : "PUBLIC";
  if (n < 6) return Mem_Compare(b, keyword, n) == 0 ? 1 : 2;
  if (Mem_Compare(b, keyword, 6) != 0) return 2;
  // A keyword, white space, then one quoted literal (two for PUBLIC, the
  // second optional).
  int32_t i = 6;
  MarkupSpan literal[2] = {{b, 0}, {b, 0}};
  int32_t count = system_only ? 1 : 2;
  int32_t found = 0;
  for (; found < count; ++found) {
    int32_t j = SkipSpace(b, n, i);
    if (j >= n) return 1;
    if (j == i || (b[j] != '"' && b[j] != '\'')) {
      if (found == 0) return 2;
      break;  // PUBLIC without a system literal
    }
    int32_t close = FindByte(b, n, j + 1, b[j]);
    if (close < 0) return 1;
    SetSpan(&literal[found], b + j + 1, close - j - 1);
    i = close + 1;
  }
  if (system_only) {
    SetSpan(public_id, b + 6, 0);
    *system_id = literal[0];
  } else {
    *public_id = literal[0];
    *system_id = found == 2 ? literal[1] : MarkupSpan{b + i, 0};
  }
  scan->token = scan->rest;
  scan->token_length = i;
  scan->rest = C(b + i);
  scan->rest_length = n - i;
  return found < count ? 3 : 0;
}

int Xml_SkipInternalSubset(TextScan* scan) {
  const uint8_t* b = U(scan->rest);
  int32_t n = scan->rest_length > 0 ? scan->rest_length : 0;
  int32_t depth = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (b[i] == '[') {
      ++depth;
    } else if (b[i] == ']' && --depth == 0) {
      scan->token = C(b + 1);
      scan->token_length = i - 1;
      scan->rest = C(b + i + 1);
      scan->rest_length = n - i - 1;
      return 1;
    }
  }
  return 0;
}

int Xml_ScanDoctype(const uint8_t* bytes, int32_t n, int final, uint32_t mode, MarkupToken* token,
                    uint32_t* error_flags, int32_t* error_code) {
  if (Raw(mode)) return Xml_ScanText(bytes, n, final, mode, token);
  BeginToken(token, XML_TOKEN_DOCTYPE, bytes);
  bool strict = Strict(mode);
  auto out_of_bytes = [&]() -> int {
    if (!final) return XML_STEP_MORE;
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, XML_ERR_DOCTYPE,
                            n);
  };
  int32_t i = SkipSpace(bytes, n, 9);
  if (i >= n) return out_of_bytes();
  int32_t name_start = i;
  while (i < n && !IsSpace(bytes[i]) && bytes[i] != '>') ++i;
  if (i >= n) return out_of_bytes();
  if (strict && (name_start == 9 || i == name_start))
    return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, XML_ERR_DOCTYPE,
                            i + 1);
  SetSpan(&token->name, bytes + name_start, i - name_start);
  SetSpan(&token->data, bytes + i, 0);
  SetSpan(&token->system_id, bytes + i, 0);
  SetSpan(&token->subset, bytes + i, 0);
  for (;;) {
    i = SkipSpace(bytes, n, i);
    if (i >= n) return out_of_bytes();
    uint8_t c = bytes[i];
    if (c == '>') break;
    int32_t error = XML_ERR_DOCTYPE;
    TextScan scan = {C(bytes + i), n - i, nullptr, 0};
    if (c == 'S' || c == 'P') {
      int result = Xml_ScanExternalId(&scan, c == 'S', &token->data, &token->system_id);
      if (result == 1) return out_of_bytes();
      if (result == 0 || (result == 3 && !strict)) {
        i = static_cast<int32_t>(U(scan.rest) - bytes);
        continue;
      }
      error = XML_ERR_EXTERNAL_ID;
    } else if (c == '[') {
      if (!Xml_SkipInternalSubset(&scan)) return out_of_bytes();
      SetSpan(&token->subset, U(scan.token), scan.token_length);
      i = static_cast<int32_t>(U(scan.rest) - bytes);
      continue;
    }
    if (strict)
      return Xml_RecoverToken(bytes, n, final, mode, token, error_flags, error_code, error, i + 1);
    // Lenient: step over the item to the next white space or ">".
    ++i;
    while (i < n && !IsSpace(bytes[i]) && bytes[i] != '>') ++i;
  }
  token->head.length = i + 1;
  return XML_STEP_TOKEN;
}

// ---- The XML declaration and named characters ----

namespace {

// A quoted value at the start of the rest: 1 and advanced (token = value).
int ScanQuotedValue(TextScan* scan) {
  const uint8_t* b = U(scan->rest);
  int32_t n = scan->rest_length > 0 ? scan->rest_length : 0;
  if (n < 1 || (b[0] != '"' && b[0] != '\'')) return 0;
  int32_t close = FindByte(b, n, 1, b[0]);
  if (close < 0) return 0;
  scan->token = C(b + 1);
  scan->token_length = close - 1;
  scan->rest = C(b + close + 1);
  scan->rest_length = n - close - 1;
  return 1;
}

// `keyword` = quoted value: 1 and advanced (token = value), else 0 unchanged.
int ScanPseudoAttribute(TextScan* scan, const char* keyword) {
  int32_t k = Str_Length(keyword);
  if (!Str_SpanStartsWith(scan->rest, scan->rest_length, keyword, k)) return 0;
  TextScan s = {scan->rest + k, scan->rest_length - k, nullptr, 0};
  if (!Xml_ScanEquals(&s) || !ScanQuotedValue(&s)) return 0;
  *scan = s;
  return 1;
}

}  // namespace

int Xml_ScanEncodingDecl(TextScan* scan) {
  TextScan s = *scan;
  if (!ScanPseudoAttribute(&s, "encoding") || s.token_length < 1) return 0;
  const uint8_t* v = U(s.token);
  if (!Str_IsAlpha(v[0])) return 0;
  for (int32_t i = 1; i < s.token_length; ++i)
    if (!Str_IsAlnum(v[i]) && v[i] != '.' && v[i] != '_' && v[i] != '-') return 0;
  *scan = s;
  return 1;
}

int Xml_ScanStandaloneDecl(TextScan* scan, int32_t* standalone) {
  TextScan s = *scan;
  if (!ScanPseudoAttribute(&s, "standalone")) return 0;
  int32_t flag;
  if (Str_SpanEqualsCStr(s.token, s.token_length, "yes")) {
    flag = 1;
  } else if (Str_SpanEqualsCStr(s.token, s.token_length, "no")) {
    flag = 0;
  } else {
    return 0;
  }
  if (standalone) *standalone = flag;
  *scan = s;
  return 1;
}

int Xml_ParseXmlDeclaration(const uint8_t* text, int32_t length, int32_t, MarkupSpan* version,
                            MarkupSpan* encoding, int32_t* standalone) {
  TextScan scan = {C(text), length, nullptr, 0};
  if (!ScanPseudoAttribute(&scan, "version") || !AllNameChars(U(scan.token), scan.token_length))
    return 0;
  if (version) SetSpan(version, U(scan.token), scan.token_length);
  bool seen_encoding = false, seen_standalone = false;
  for (;;) {
    const uint8_t* b = U(scan.rest);
    int32_t n = scan.rest_length > 0 ? scan.rest_length : 0;
    int32_t i = SkipSpace(b, n, 0);
    if (i >= n) return 1;
    if (i == 0) return 0;  // pseudo-attributes are separated by white space
    scan.rest = C(b + i);
    scan.rest_length = n - i;
    if (!seen_encoding && Xml_ScanEncodingDecl(&scan)) {
      seen_encoding = true;
      if (encoding) SetSpan(encoding, U(scan.token), scan.token_length);
    } else if (!seen_standalone && Xml_ScanStandaloneDecl(&scan, standalone)) {
      seen_standalone = true;
    } else {
      return 0;
    }
  }
}

int Xml_DecodeNamedChar(const char* name, int32_t length, uint32_t* code_point) {
  static const struct {
    const char* name;
    uint32_t code;
  } kNames[] = {{"amp", 38}, {"apos", 39}, {"gt", 62}, {"lt", 60}, {"quot", 34}};
  uint32_t code = 0;
  int found = 0;
  if (length >= 2 && name[0] == '#') {
    int hex = name[1] == 'x' || name[1] == 'X';
    int32_t i = hex ? 2 : 1;
    found = i < length;
    for (; i < length && found; ++i) {
      int digit = Num_DigitValue(uint8_t(name[i]));
      if (digit < 0 || digit >= (hex ? 16 : 10)) {
        found = 0;
      } else {
        code = code * (hex ? 16 : 10) + uint32_t(digit);
        if (code > 0x10FFFF) found = 0;
      }
    }
  } else {
    for (const auto& entry : kNames) {
      if (length > 0 && name[0] == entry.name[0] &&
          Str_SpanEqualsCStrNoCase(name, length, entry.name)) {
        code = entry.code;
        found = 1;
        break;
      }
    }
  }
  if (!found) code = 0;
  if (code_point) *code_point = code;
  return found;
}
