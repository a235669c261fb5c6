// The MIME lexer, header fields and the entity parser.
#include "offline/archive/mime_parser.h"

#include <cstring>

#include "net/http_codec.h"

namespace {

// The longest line kept across two pieces of the stream. Far above what an
// encoded body's lines hold (76 bytes) and room for long unencoded lines of
// saved pages, which a piece may cut anywhere.
constexpr size_t kMaxPartialLine = size_t(1) << 20;

bool IsLwsp(uint8_t c) { return c == ' ' || c == '\t'; }
bool IsCtl(uint8_t c) { return c < 32 || c == 127; }
// The zero test is needed because strchr also finds the terminator of its list. '/' is not special
// here, so "text/html" reads as one token.
bool IsSpecial(uint8_t c) { return c && std::strchr("()<>@,;:\\\"[]?=", c) != nullptr; }
bool IsNameChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// Folds ASCII letters alone and reads n bytes of both texts, so callers check the lengths first.
bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Lower(uint8_t(a[i])) != Lower(uint8_t(b[i]))) return false;
  return true;
}

// A line end at p: 2 for CR LF, 1 for a lone CR or LF, 0 otherwise.
int32_t LineEnd(const char* p, int32_t n) {
  if (n <= 0) return 0;
  if (p[0] == '\r') return n > 1 && p[1] == '\n' ? 2 : 1;
  return p[0] == '\n' ? 1 : 0;
}

}  // namespace

// ---- Lexer ----

int32_t Arch_MimeUnitLength(const char* p, int32_t n) {
  if (n <= 0) return 0;
  const int32_t end = LineEnd(p, n);
  if (end == 0) return 1;
  // A fold is one unit: CR LF followed by two blanks gives 4, so a scanner stepping by units does
  // not stop inside it.
  if (end < n && IsLwsp(uint8_t(p[end]))) return end + Arch_MimeSkipLwsp(p + end, n - end);
  return end;
}

int32_t Arch_MimeSkipLwsp(const char* p, int32_t n) {
  int32_t i = 0;
  while (i < n && IsLwsp(uint8_t(p[i]))) ++i;
  return i;
}

// The length includes both quotes; 0 means no quoted string starts here. A backslash takes the
// next byte with it, so an escaped quote does not end the string. Without an end quote it runs to
// n.
int32_t Arch_MimeQuotedString(const char* p, int32_t n) {
  if (n <= 0 || p[0] != '"') return 0;
  int32_t i = 1;
  while (i < n) {
    if (p[i] == '"') return i + 1;
    if (p[i] == '\\' && i + 1 < n) {
      i += 2;
      continue;
    }
    i += Arch_MimeUnitLength(p + i, n - i);
  }
  return n;
}

// Comments nest, so a depth is kept: "(a(b)c)x" answers 7, just after the bracket that brings it
// back to 0. An unclosed comment runs to n.
int32_t Arch_MimeComment(const char* p, int32_t n) {
  if (n <= 0 || p[0] != '(') return 0;
  int32_t depth = 0;
  int32_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '\\' && i + 1 < n) {
      i += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return i + 1;
    i += Arch_MimeUnitLength(p + i, n - i);
  }
  return n;
}

// Alternates between blanks and comments, and ends when neither advances.
int32_t Arch_MimeSkipCfws(const char* p, int32_t n) {
  int32_t i = 0;
  for (;;) {
    int32_t step = Arch_MimeSkipLwsp(p + i, n - i);
    if (step == 0) step = Arch_MimeComment(p + i, n - i);
    if (step == 0) return i;
    i += step;
  }
}

// Bytes from 128 up count as token characters; a tab ends the token through the control test.
int32_t Arch_MimeToken(const char* p, int32_t n) {
  int32_t i = 0;
  while (i < n) {
    const auto c = uint8_t(p[i]);
    if (IsCtl(c) || c == ' ' || IsSpecial(c)) break;
    ++i;
  }
  return i;
}

// For "text/html; charset=x" the token is the first 9 bytes and the answer is 11, where the
// parameter's name starts. On 0 the outputs are left unset.
int32_t Arch_MimeFirstToken(const char* p, int32_t n, const char** token, int32_t* length) {
  int32_t i = Arch_MimeSkipCfws(p, n);
  const int32_t t = Arch_MimeToken(p + i, n - i);
  if (t == 0) return 0;
  *token = p + i;
  *length = t;
  i += t;
  i += Arch_MimeSkipCfws(p + i, n - i);
  if (i < n && p[i] == ';') ++i;
  return i + Arch_MimeSkipCfws(p + i, n - i);
}

// Reads one name=value pair and the semicolon after it. 0 means no complete pair, possibly with
// name already set, so callers test the answer first. The value points into the input, and escapes
// inside quotes stay as written.
int32_t Arch_MimeParam(const char* p, int32_t n, const char** name, int32_t* name_length,
                       const char** value, int32_t* value_length) {
  int32_t i = Arch_MimeSkipCfws(p, n);
  const int32_t t = Arch_MimeToken(p + i, n - i);
  if (t == 0) return 0;
  *name = p + i;
  *name_length = t;
  i += t;
  i += Arch_MimeSkipCfws(p + i, n - i);
  if (i >= n || p[i] != '=') return 0;
  ++i;
  i += Arch_MimeSkipCfws(p + i, n - i);
  const int32_t q = Arch_MimeQuotedString(p + i, n - i);
  // A quoted value may be empty, an unquoted one may not. For "utf-8" in quotes q is 7 and the
  // value has 5 bytes.
  if (q > 0) {
    *value = p + i + 1;
    *value_length = q >= 2 && p[i + q - 1] == '"' ? q - 2 : q - 1;
    i += q;
  } else {
    const int32_t v = Arch_MimeToken(p + i, n - i);
    if (v == 0) return 0;
    *value = p + i;
    *value_length = v;
    i += v;
  }
  i += Arch_MimeSkipCfws(p + i, n - i);
  if (i < n && p[i] == ';') ++i;
  return i + Arch_MimeSkipCfws(p + i, n - i);
}

int32_t Arch_MimeUnstructured(const char* p, int32_t n, const char** value, int32_t* length) {
  const int32_t i = Arch_MimeSkipCfws(p, n);
  if (i >= n) return 0;
  *value = p + i;
  *length = n - i;
  return n;
}

// Only LF ends a line here; a lone CR does not, although LineEnd accepts one. With found at 0, the
// n bytes are a partial line.
int32_t Arch_MimeLineLength(const char* p, int32_t n, int* found) {
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] == '\n') {
      *found = 1;
      return i + 1;
    }
  }
  *found = 0;
  return n;
}

// state says where the previous piece stopped: 0 at a line's start, 1 inside a field's value, 2
// inside a continuation, 3 after the blank line that ends the headers. For "Subject: hi" with CR
// LF at state 0, the name has 7 bytes, the value is " hi" and the answer is 13. A null name means
// the text belongs to an earlier field.
int32_t Arch_MimeHeaderLine(const char* p, int32_t n, int32_t state, const char** name,
                            int32_t* name_length, const char** value, int32_t* value_length,
                            int32_t* out_state) {
  *name = nullptr;
  *name_length = 0;
  *value = nullptr;
  *value_length = 0;
  *out_state = state;
  if (state == 3 || n <= 0) return 0;
  int32_t i = 0;
  if (state == 0) {
    const int32_t end = LineEnd(p, n);
    if (end > 0) {
      *out_state = 3;
      return end;
    }
    if (IsLwsp(uint8_t(p[0]))) {
      // The first blank marks the continuation and is dropped; the rest joins the field's value
      // directly.
      i = 1;
      state = 2;
    } else {
      while (i < n && p[i] != ':') {
        if (!IsNameChar(uint8_t(p[i]))) return -1;
        ++i;
      }
      if (i >= n) return -1;  // a name without its colon
      if (i == 0) return -1;  // an empty name
      *name = p;
      *name_length = i;
      ++i;
      state = 1;
    }
  }
  const int32_t start = i;
  while (i < n && LineEnd(p + i, n - i) == 0) ++i;
  *value = p + start;
  *value_length = i - start;
  *out_state = state;
  // Without a line end the state stays 1 or 2, and further bytes continue the same value.
  if (i < n) {
    i += LineEnd(p + i, n - i);
    *out_state = 0;
  }
  return i;
}

namespace {

// The line's text after "--" + boundary, or null when it is no delimiter.
const char* AfterBoundary(const char* line, int32_t length, const std::string& b) {
  // An empty boundary matches nothing. Text after the boundary is not checked here, so trailing
  // blanks are accepted.
  const auto bl = int32_t(b.size());
  if (bl == 0 || length < bl + 2 || line[0] != '-' || line[1] != '-') return nullptr;
  if (std::memcmp(line + 2, b.data(), b.size()) != 0) return nullptr;
  return line + 2 + bl;
}

}  // namespace

int Arch_MimeIsDelimiter(const char* line, int32_t length, const std::string& boundary) {
  return AfterBoundary(line, length, boundary) != nullptr;
}

// A closing line also passes Arch_MimeIsDelimiter, so this test has to come first.
int Arch_MimeIsCloseDelimiter(const char* line, int32_t length, const std::string& boundary) {
  const char* rest = AfterBoundary(line, length, boundary);
  return rest && line + length - rest >= 2 && rest[0] == '-' && rest[1] == '-';
}

// ---- Header fields ----

int32_t Arch_MimeFeedHeaderLine(MimeHeaderList* list, const char* line, int32_t length) {
  const char* name;
  const char* value;
  int32_t name_length, value_length, state;
  const int32_t used = Arch_MimeHeaderLine(line, length, list->line_state, &name, &name_length,
                                           &value, &value_length, &state);
  if (used < 0) return -1;
  if (name) {
    list->fields.emplace_back();
    list->fields.back().name.assign(name, size_t(name_length));
  } else if (state != 3 && list->fields.empty()) {
    return -1;  // a continuation before any field
  }
  if (value && value_length > 0) {
    if (list->fields.empty()) return -1;
    // Appended rather than assigned, because a folded field collects its value over several lines.
    list->fields.back().value.append(value, size_t(value_length));
  }
  list->line_state = state;
  return used;
}

MimeField* Arch_MimeFindHeader(MimeHeaderList* list, const char* name) {
  const size_t n = std::strlen(name);
  for (MimeField& f : list->fields)
    if (f.name.size() == n && EqualNoCase(f.name.data(), name, n)) return &f;
  return nullptr;
}

// Entry 0 holds the leading token as its name, and the attributes start at 1: "text/html;
// charset=x" gives {text/html, empty} and {charset, x}. The parse runs once; a malformed pair ends
// it and keeps those read before.
int32_t Arch_MimeParseParams(MimeField* field) {
  if (field->parsed) return int32_t(field->params.size());
  field->parsed = 1;
  const char* p = field->value.data();
  auto n = int32_t(field->value.size());
  const char* token;
  int32_t length;
  int32_t used = Arch_MimeFirstToken(p, n, &token, &length);
  if (used == 0) return 0;
  field->params.push_back({std::string(token, size_t(length)), std::string()});
  for (;;) {
    const char* name;
    const char* value;
    int32_t name_length, value_length;
    const int32_t step =
        Arch_MimeParam(p + used, n - used, &name, &name_length, &value, &value_length);
    if (step == 0) break;
    field->params.push_back(
        {std::string(name, size_t(name_length)), std::string(value, size_t(value_length))});
    used += step;
    if (used >= n) break;
  }
  return int32_t(field->params.size());
}

// Shares params and the parsed mark with Arch_MimeParseParams, so whichever runs first decides
// what the field holds. MakeEntity parses Content-Type the other way, so Arch_MimeHeaderValue
// answers just its type.
void Arch_MimeParseUnstructured(MimeField* field) {
  if (field->parsed) return;
  field->parsed = 2;
  const char* value;
  int32_t length;
  if (Arch_MimeUnstructured(field->value.data(), int32_t(field->value.size()), &value, &length)) {
    // The text up to the end of the header, trailing blanks dropped.
    while (length > 0 && IsLwsp(uint8_t(value[length - 1]))) --length;
    if (length > 0) field->params.push_back({std::string(value, size_t(length)), std::string()});
  }
}

// The field must have been parsed already. The search starts at 1 because entry 0 is the leading
// token.
const char* Arch_MimeParamValue(MimeField* field, const char* name) {
  const size_t n = std::strlen(name);
  for (size_t i = 1; i < field->params.size(); ++i) {
    const MimeParam& p = field->params[i];
    if (p.name.size() == n && EqualNoCase(p.name.data(), name, n)) return p.value.c_str();
  }
  return nullptr;
}

int Arch_MimeIsMultipart(MimeHeaderList* list) {
  MimeField* f = Arch_MimeFindHeader(list, "Content-Type");
  if (!f || Arch_MimeParseParams(f) < 1) return 0;
  const std::string& t = f->params[0].name;
  return t.size() >= 10 && EqualNoCase(t.data(), "multipart/", 10);
}

// The answer is an index into the list, whose order must therefore match the MIME_ENC_ values. A
// missing field means 7bit.
int32_t Arch_MimeTransferEncoding(MimeHeaderList* list) {
  MimeField* f = Arch_MimeFindHeader(list, "Content-Transfer-Encoding");
  if (!f || Arch_MimeParseParams(f) < 1) return MIME_ENC_7BIT;
  const std::string& t = f->params[0].name;
  static const char* const kNames[] = {"7bit", "8bit", "binary", "quoted-printable", "base64"};
  for (int32_t i = 0; i < 5; ++i) {
    const size_t n = std::strlen(kNames[i]);
    if (t.size() == n && EqualNoCase(t.data(), kNames[i], n)) return i;
  }
  return MIME_ENC_UNKNOWN;
}

// ---- Entities ----

namespace {

// Capacity doubles from 256: with 200 bytes held and 400 to add it goes to 512, then 1024. The
// 64-bit check comes first, so the 32-bit sums after it cannot overflow. A zero or negative n adds
// nothing and succeeds.
bool Append(MimeEntity* e, const char* bytes, int32_t n) {
  if (n <= 0) return true;
  if (int64_t(e->body_length) + n > 0x7FFFFFF0) return false;
  if (e->body_length + n > e->body_capacity) {
    int64_t capacity = e->body_capacity ? int64_t(e->body_capacity) * 2 : 256;
    while (capacity < e->body_length + n) capacity *= 2;
    if (capacity > 0x7FFFFFF0) capacity = 0x7FFFFFF0;
    if (!e->body) {
      e->body = Mem_NewBuffer(int32_t(capacity));
      if (!e->body) return false;
    } else if (!Mem_ResizeBuffer(e->body, int32_t(capacity))) {
      return false;
    }
    e->body_capacity = int32_t(capacity);
  }
  std::memcpy(static_cast<char*>(Mem_LockBuffer(e->body)) + e->body_length, bytes, size_t(n));
  Mem_UnlockBuffer(e->body);
  e->body_length += n;
  return true;
}

const uint8_t* Base64Table() {
  static uint8_t table[256];
  static bool made = false;
  if (!made) {
    Http_Base64DecodeTable(nullptr, table);
    made = true;
  }
  return table;
}

// Decodes the carried characters in whole groups (all of them at the end).
bool FlushBase64(MimeEntity* e, bool final) {
  std::string& c = e->carry;
  // Four characters make 3 bytes, so a line may leave a rest. Of "QUJDRA" the first four give
  // "ABC" and "RA" is carried over; at the end it is padded to "RA==" and gives "D".
  size_t whole = final ? c.size() : c.size() / 4 * 4;
  if (whole == 0) return true;
  if (final && whole % 4 != 0) c.append(4 - whole % 4, '=');
  whole = final ? c.size() : whole;
  std::string out(whole / 4 * 3 + 3, '\0');
  const int32_t n = Http_Base64Decode(c.data(), int32_t(whole), reinterpret_cast<uint8_t*>(&out[0]),
                                      int32_t(out.size()), nullptr, Base64Table());
  c.erase(0, whole);
  return Append(e, out.data(), n);
}

// One body line with its line end (none for a last piece).
bool DecodeLine(MimeEntity* e, const char* line, int32_t n) {
  int32_t content = n;
  if (content > 0 && line[content - 1] == '\n') --content;
  if (content > 0 && line[content - 1] == '\r' && content < n) --content;
  // A CR was removed only with an LF behind it, so a lone CR stays data. ended is false when the
  // line had no LF.
  const bool ended = content < n;
  switch (e->encoding) {
    case MIME_ENC_7BIT:
    case MIME_ENC_8BIT:
      return Append(e, line, content) && (!ended || Append(e, "\n", 1));
    case MIME_ENC_BINARY: {
      // The line end is held back until the next line shows it is no
      // delimiter's.
      if (!Append(e, e->line_end.data(), int32_t(e->line_end.size()))) return false;
      e->line_end.assign(line + content, size_t(n - content));
      return Append(e, line, content);
    }
    case MIME_ENC_QP: {
      // The decoder reads lines ending in CR LF.
      std::string text(line, size_t(content));
      text += "\r\n";
      std::string out(text.size() + 2, '\0');
      int32_t produced = 0;
      Http_QuotedPrintableDecode(text.data(), int32_t(text.size()),
                                 reinterpret_cast<uint8_t*>(&out[0]), &produced);
      // Takes the added line end off again when the line had none of its own.
      if (!ended && produced >= 2 && out[size_t(produced) - 2] == '\r') produced -= 2;
      return Append(e, out.data(), produced);
    }
    case MIME_ENC_BASE64: {
      const uint8_t* table = Base64Table();
      for (int32_t i = 0; i < content; ++i) {
        const auto c = uint8_t(line[i]);
        // Blanks and stray bytes are dropped; '=' is let through explicitly so that padding
        // reaches the decoder.
        if (table[c] != 0xFF || c == '=') e->carry.push_back(char(c));
      }
      return FlushBase64(e, false);
    }
    default:
      // With an unknown encoding the line is passed over without failing the message.
      return true;
  }
}

// The end of an entity's body: held-back bytes are decoded; a binary line
// end is kept only at the end of the whole message.
bool FinishBody(MimeEntity* e, bool keep_line_end) {
  if (keep_line_end && !Append(e, e->line_end.data(), int32_t(e->line_end.size()))) return false;
  e->line_end.clear();
  if (e->encoding == MIME_ENC_BASE64) return FlushBase64(e, true);
  return true;
}

// A body handed out by Arch_MimeTakeBody is null here, so it is not freed twice. The depth check
// in MakeEntity bounds the recursion.
void FreeEntity(MimeEntity* e) {
  for (MimeEntity* child : e->children) FreeEntity(child);
  if (e->body) Mem_FreeBuffer(e->body);
  delete e;
}

// A multipart can end its text twice, at its first delimiter and again after its closing line; the
// mark keeps the hook to one call.
void RunHook(MimeParser* p, MimeEntity* e) {
  if (e->hooked) return;
  e->hooked = true;
  if (p->hook) p->hook(p, e);
}

// Headers are complete: the entity joins the tree.
int32_t MakeEntity(MimeParser* p) {
  auto* e = new (std::nothrow) MimeEntity;
  if (!e) return -1;
  if (p->headers) {
    e->headers = std::move(*p->headers);
    delete p->headers;
    p->headers = nullptr;
  }
  MimeField* type = Arch_MimeFindHeader(&e->headers, "Content-Type");
  if (type) Arch_MimeParseParams(type);
  e->encoding = Arch_MimeTransferEncoding(&e->headers);
  e->multipart = Arch_MimeIsMultipart(&e->headers) != 0;
  if (!p->root) {
    p->root = e;
  } else {
    // Later entities hang under the multipart whose delimiter introduced them.
    MimeEntity* parent = p->parent ? p->parent : p->root;
    e->parent = parent;
    e->depth = parent->depth + 1;
    // Joined before the depth check, so a refused entity is still freed with the tree.
    parent->children.push_back(e);
    // The tree is walked recursively: a forged nesting cannot run the
    // stack out.
    if (e->depth > MIME_MAX_DEPTH) return -1;
  }
  p->current = e;
  if (e->multipart) {
    const char* b = type ? Arch_MimeParamValue(type, "boundary") : nullptr;
    // Without a boundary the parts cannot be told apart, so the whole message fails.
    if (!b || !*b) return -1;
    e->boundary = b;
    // From here lines are tested against this boundary and new entities become its children. In a
    // single-part message the boundary stays empty, and all that follows the headers is body.
    p->parent = e;
    p->boundary = e->boundary;
  }
  p->state = 2;
  return 0;
}

// One complete line (with its line end). 0 on, 1 the message is complete,
// -1 failure.
int32_t Step(MimeParser* p, const char* line, int32_t n) {
  // State 0 reads headers, 1 marks their end, 2 reads a body and 5 is complete; Arch_MimeFeed adds
  // -1 for failure.
  if (p->state == 5) return 1;
  if (p->state == 0) {
    if (p->start_offset == -1) p->start_offset = p->stream_offset;
    if (!p->headers) {
      p->headers = new (std::nothrow) MimeHeaderList;
      if (!p->headers) return -1;
    }
    int32_t used = 0;
    // Lines arrive cut at LF, but a lone CR also ends a header line, so one line may yield several
    // fields.
    while (used < n && p->headers->line_state != 3) {
      const int32_t step = Arch_MimeFeedHeaderLine(p->headers, line + used, n - used);
      if (step <= 0) return -1;
      used += step;
    }
    p->stream_offset += n;
    if (p->headers->line_state == 3) {
      p->state = 1;
      if (MakeEntity(p) != 0) return -1;
    }
    return 0;
  }
  // Body lines: the line without its line end is tested for delimiters.
  int32_t content = n;
  if (content > 0 && line[content - 1] == '\n') --content;
  if (content > 0 && line[content - 1] == '\r') --content;
  MimeEntity* e = p->current;
  const bool in_multipart = !p->boundary.empty();
  if (in_multipart && Arch_MimeIsCloseDelimiter(line, content, p->boundary)) {
    // Saved before the count moves on: the part ends where the delimiter line begins.
    const int64_t line_start = p->stream_offset;
    p->stream_offset += n;
    if (!FinishBody(e, false)) return -1;
    if (p->end_offset == -1) p->end_offset = line_start;
    RunHook(p, e);
    // Reset after the hook, which reads them; the next header line sets the start again.
    p->start_offset = p->end_offset = -1;
    // The multipart just closed reads its epilogue; its own parent's
    // boundary is sought again.
    MimeEntity* closed = e->multipart && e->boundary == p->boundary ? e : p->parent;
    if (!closed || closed == p->root || !closed->parent) {
      p->current = closed ? closed : p->root;
      // The root's closing line ends the message, and nothing after it is parsed.
      p->state = 5;
      return 1;
    }
    // One level up: the closed multipart becomes current and takes the following lines until a
    // delimiter of the enclosing one appears.
    p->parent = closed->parent;
    p->boundary = p->parent->boundary;
    p->current = closed;
    p->state = 2;
    return 0;
  }
  if (in_multipart && Arch_MimeIsDelimiter(line, content, p->boundary)) {
    if (p->end_offset == -1) p->end_offset = p->stream_offset;
    p->stream_offset += n;
    if (!FinishBody(e, false)) return -1;
    RunHook(p, e);
    p->start_offset = p->end_offset = -1;
    // When the text before the first part has just ended, parent is already the multipart itself.
    // Otherwise the next entity becomes a sibling of the one just finished.
    if (!(e->multipart && e->boundary == p->boundary)) p->parent = e->parent ? e->parent : p->root;
    p->current = nullptr;
    p->state = 0;
    return 0;
  }
  p->stream_offset += n;
  return DecodeLine(e, line, n) ? 0 : -1;
}

}  // namespace

MimeParser* Arch_MimeNewParser() { return new (std::nothrow) MimeParser; }

void Arch_MimeFreeParser(MimeParser* p) {
  if (!p) return;
  if (p->root) FreeEntity(p->root);
  delete p->headers;
  delete p;
}

void Arch_MimeSetUser(MimeParser* p, intptr_t user) { p->user = user; }
void Arch_MimeSetEntityHook(MimeParser* p, MimeEntityHook hook) { p->hook = hook; }

// Cuts the data into lines for Step and answers the bytes consumed. Failure is final: once the
// state is -1, later calls fail at once.
int32_t Arch_MimeFeed(MimeParser* p, const char* data, int32_t length) {
  if (p->state < 0) return -1;
  if (p->state == 5) return 0;
  if (length == 0) {
    // The end of the data: a last line without line end is read too.
    if (!p->line.empty()) {
      std::string last;
      last.swap(p->line);
      if (Step(p, last.data(), int32_t(last.size())) < 0) {
        p->state = -1;
        return -1;
      }
    }
    // Data that stops inside a body is accepted: the rest is decoded and the entity stays in the
    // tree. The hook runs here for the root alone, so a part cut short is not reported.
    if (p->state == 2 && p->current) {
      const bool whole = p->current == p->root;
      if (!FinishBody(p->current, true)) {
        p->state = -1;
        return -1;
      }
      if (whole) {
        if (p->end_offset == -1) p->end_offset = p->stream_offset;
        RunHook(p, p->current);
      }
    }
    p->state = 5;
    return 0;
  }
  int32_t used = 0;
  while (used < length) {
    int found = 0;
    const int32_t n = Arch_MimeLineLength(data + used, length - used, &found);
    if (!found) {
      // A partial line waits for the rest, up to a bound: a stream of
      // bytes without a line end fails instead of filling the memory.
      if (p->line.size() + size_t(n) > kMaxPartialLine) {
        p->state = -1;
        return -1;
      }
      p->line.append(data + used, size_t(n));
      used += n;
      break;
    }
    int32_t result;
    if (!p->line.empty()) {
      if (p->line.size() + size_t(n) > kMaxPartialLine) {
        p->state = -1;
        return -1;
      }
      // Joining the pieces before Step lets a delimiter cut between two calls still be recognised.
      p->line.append(data + used, size_t(n));
      std::string whole;
      whole.swap(p->line);
      result = Step(p, whole.data(), int32_t(whole.size()));
    } else {
      result = Step(p, data + used, n);
    }
    used += n;
    if (result < 0) {
      p->state = -1;
      return -1;
    }
    // The count stops after the closing line, so the caller can tell which bytes were left over.
    if (result == 1) return used > 0 ? used : 0;
  }
  return used;
}

// A multipart without children counts as one leaf, and null as none.
int32_t Arch_MimeCountLeaves(const MimeEntity* e) {
  if (!e) return 0;
  if (e->children.empty()) return 1;
  int32_t n = 0;
  for (const MimeEntity* c : e->children) n += Arch_MimeCountLeaves(c);
  return n;
}

// Null for an absent field and for an empty one alike. The text belongs to the entity and is gone
// once the parser is freed.
const char* Arch_MimeHeaderValue(MimeEntity* e, const char* name) {
  MimeField* f = Arch_MimeFindHeader(&e->headers, name);
  if (!f) return nullptr;
  Arch_MimeParseUnstructured(f);
  return f->params.empty() || f->params[0].name.empty() ? nullptr : f->params[0].name.c_str();
}

const char* Arch_MimeHeaderParam(MimeEntity* e, const char* name, const char* param) {
  MimeField* f = Arch_MimeFindHeader(&e->headers, name);
  if (!f) return nullptr;
  Arch_MimeParseParams(f);
  return Arch_MimeParamValue(f, param);
}

const char* Arch_MimeContentType(MimeEntity* e) {
  MimeField* f = Arch_MimeFindHeader(&e->headers, "Content-Type");
  if (!f || Arch_MimeParseParams(f) < 1) return nullptr;
  return f->params[0].name.c_str();
}

// Tests a prefix, so "text/html" also accepts a longer type name beginning with it.
int Arch_MimeTypeIs(MimeEntity* e, const char* prefix) {
  const char* type = Arch_MimeContentType(e);
  const size_t n = std::strlen(prefix);
  return type && std::strlen(type) >= n && EqualNoCase(type, prefix, n);
}

// Looks at this entity's own Date, not at those of the multiparts around it.
int Arch_MimeDate(MimeEntity* e, TimeValue* out) {
  const char* date = Arch_MimeHeaderValue(e, "Date");
  return date && Time_Parse(date, int32_t(std::strlen(date)), 2, out);
}

// Ownership passes to the caller: the entity forgets the buffer, and a second call answers null
// with length 0. The spare room left by doubling is trimmed first.
MemHandle Arch_MimeTakeBody(MimeEntity* e, int32_t* out_length) {
  MemHandle body = e->body;
  *out_length = e->body_length;
  if (body && e->body_capacity != e->body_length) Mem_ResizeBuffer(body, e->body_length);
  e->body = nullptr;
  e->body_length = e->body_capacity = 0;
  return body;
}
