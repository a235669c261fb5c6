/*
 * Turns CSS text into a store of selectors and declaration lists, reading in place with one
 * cursor, p->pos, that scanners, skippers and statement parsers share. Css_ParseSheetText splits a
 * sheet into at-rules and rule sets; a rule set reads its selectors, then its block, and files the
 * selectors in buckets by subject element. Parsed objects live in the store's arena and go
 * together, while unescaped token text shares one held buffer that the next escaped token
 * overwrites. Css_OpenParser has to run first: it sets the environment and loads the built-in
 * rules.
 */
#include "style/css_parser.h"

#include <cstring>
#include <initializer_list>

#include "base/bytes.h"
#include "base/charset.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"
#include "style/css_chars.h"

// ---- Arena ----

struct CssArenaChunk {
  // Links the chunk into one of two lists of its arena: those in use, or the spare ones kept by
  // Css_ArenaClear.
  CssArenaChunk* next;
  int32_t size;  // bytes after the header
  // With 8-byte pointers this fills the header to 16 bytes, a multiple of the 8 that blocks are
  // rounded to.
  int32_t pad;
};

namespace {

constexpr int32_t kChunkSize = 8192;
constexpr int32_t kMaxNesting = 16;   // @media blocks inside each other
constexpr int32_t kHeldMinimum = 64;  // first size of the held text
// Added rules precede every parsed declaration of the same order.
constexpr int32_t kBuiltinSequenceDrop = 0x40000000;
constexpr uint32_t kReplacement = 0xFFFD;

// The pseudo bits that restrict the properties of a rule.
constexpr uint32_t kFirstLetterBit = 1u << CSS_PSEUDO_FIRST_LETTER;
constexpr uint32_t kFirstLineBit = 1u << CSS_PSEUDO_FIRST_LINE;

// The class bits combine as "or": with CSS_CC_SPACE | CSS_CC_DIGIT both a tab and "7" are in the
// class.
inline bool InClass(uint8_t c, uint32_t cls) {
  return ((cls & CSS_CC_SPACE) && Css_IsSpaceByte(c)) ||
         ((cls & CSS_CC_IDENT) && Css_IsIdentByte(c)) || ((cls & CSS_CC_HEX) && Css_IsHexByte(c)) ||
         ((cls & CSS_CC_DIGIT) && c >= '0' && c <= '9');
}

void SkipComments(CssParser* p) {
  // A loop, because one comment may directly follow another.
  while (p->end - p->pos >= 2 && p->pos[0] == '/' && p->pos[1] == '*') {
    const char* at = p->pos + 2;
    while (at + 1 < p->end && !(at[0] == '*' && at[1] == '/')) ++at;
    p->pos = at + 1 < p->end ? at + 2 : p->end;  // unterminated: the rest is comment
  }
}

// This moves the position over comments as well as testing it, so afterwards *p->pos is a byte
// outside a comment, or the text has ended.
inline bool AtEnd(CssParser* p) {
  SkipComments(p);
  return p->pos >= p->end;
}
// Gives 0-255 for a byte and -1 at the end; the unsigned cast keeps bytes from 0x80 up from
// looking like the end. The position is left on the byte answered, so a caller consumes it with
// ++p->pos.
inline int Peek(CssParser* p) {
  SkipComments(p);
  return p->pos < p->end ? static_cast<uint8_t>(*p->pos) : -1;
}

// Makes room for n bytes of held text.
bool HoldRoom(CssParser* p, int32_t n) {
  if (n <= p->held_capacity) return true;
  int32_t size = n < kHeldMinimum ? kHeldMinimum : n;
  char* held = static_cast<char*>(Mem_Alloc(size));
  if (!held) {
    p->error |= CSS_ERROR_NO_MEMORY;
    return false;
  }
  // Freed after the new block is in hand, so a failed allocation leaves the old text and capacity
  // intact. The old contents are not carried over: tokens that point into them end here, and room
  // must be asked for before the first byte is written.
  Mem_Free(p->held);
  p->held = held;
  p->held_capacity = size;
  return true;
}

// Appends a character code: one byte up to 255, UTF-8 above (a code that
// is no character becomes U+FFFD). Answers the bytes written.
int32_t PutCode(char* out, uint32_t code) {
  // The replacement then takes the three-byte path below and comes out as EF BF BD.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code <= 0xFF) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  // Example: 0x3B1 gives 0xC0 | 0x0E and 0x80 | 0x31, the bytes CE B1.
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  // Example: 0x20AC gives E2 82 AC.
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  // Four bytes is the longest result, so callers must leave that much room at out.
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

// Reads the escape at *at (the backslash) into out; answers the bytes
// written (0 for a dropped line end or a backslash at the end) and moves *at.
int32_t ReadEscape(const char** at, const char* end, char* out) {
  const char* s = *at + 1;
  if (s >= end) {
    *at = s;
    return 0;
  }
  uint8_t c = static_cast<uint8_t>(*s);
  if (c == '\n' || c == '\f') {
    *at = s + 1;
    return 0;
  }
  // CR LF is one line end; taking the CR alone would leave the LF in the text.
  if (c == '\r') {
    *at = s + 1 < end && s[1] == '\n' ? s + 2 : s + 1;
    return 0;
  }
  if (Css_IsHexByte(c)) {
    uint32_t code = 0;
    int digits = 0;
    // Six digits at most, which also keeps the code within 24 bits. "\000041b" stops after the
    // sixth digit and gives "A" followed by a plain "b".
    while (s < end && digits < 6 && Css_IsHexByte(static_cast<uint8_t>(*s))) {
      code = code * 16 + static_cast<uint32_t>(Css_HexValue(static_cast<uint8_t>(*s)));
      ++s;
      ++digits;
    }
    // One space after the digits belongs to the escape, which lets "\41 b" mean "Ab" and not the
    // single code 0x41B. CR LF counts as one space.
    if (s < end && Css_IsSpaceByte(static_cast<uint8_t>(*s))) {
      if (*s == '\r' && s + 1 < end && s[1] == '\n') ++s;
      ++s;
    }
    *at = s;
    return PutCode(out, code);
  }
  *at = s + 1;
  // Just one byte is copied. For a longer UTF-8 character the remaining bytes are 0x80 and up, and
  // the caller's loop copies them as ordinary bytes.
  out[0] = static_cast<char>(c);
  return 1;
}

char* ArenaText(CssArena* arena, const char* text, int32_t length) {
  // The extra byte stays zero because the arena clears its blocks, so the copy is also
  // NUL-terminated. Null means out of memory.
  char* copy = static_cast<char*>(Css_ArenaAlloc(arena, length + 1));
  if (copy) std::memcpy(copy, text, static_cast<size_t>(length));
  return copy;
}

}  // namespace

void* Css_ArenaAlloc(CssArena* arena, int32_t size) {
  if (size < 0) return nullptr;
  // Rounds up to a multiple of 8, so blocks handed out one after another keep that spacing: 1
  // becomes 8, 13 becomes 16.
  size = (size + 7) & ~7;
  if (size > arena->left) {
    // A request of 100 bytes opens an 8192-byte chunk that later requests share; one of 20000 gets
    // a chunk of just its own rounded size.
    int32_t body = size > kChunkSize ? size : kChunkSize;
    CssArenaChunk* chunk = nullptr;
    // Looks at the first spare chunk alone. If that one is too small it stays on the list and a
    // new chunk is allocated.
    if (arena->spare && arena->spare->size >= body) {
      chunk = arena->spare;
      arena->spare = chunk->next;
      // A reused chunk keeps its real size, so a large one is not shortened to the request.
      body = chunk->size;
    } else {
      chunk = static_cast<CssArenaChunk*>(
          Mem_Alloc(static_cast<int32_t>(sizeof(CssArenaChunk)) + body));
    }
    if (!chunk) return nullptr;
    // The new chunk becomes the current one; whatever was left in the previous chunk stays unused
    // until the arena is cleared.
    chunk->next = arena->chunks;
    chunk->size = body;
    arena->chunks = chunk;
    arena->at = reinterpret_cast<uint8_t*>(chunk + 1);
    arena->left = body;
  }
  void* block = arena->at;
  // Cleared for each block, since a spare chunk still holds its former contents. The parser relies
  // on this for null links, empty lists and zero counts in fresh objects.
  std::memset(block, 0, static_cast<size_t>(size));
  arena->at += size;
  arena->left -= size;
  return block;
}

// Moves the chunks to the spare list without freeing them. Pointers into the arena must be dropped
// before this call, because later allocations hand the same bytes out again.
void Css_ArenaClear(CssArena* arena) {
  while (arena->chunks) {
    CssArenaChunk* next = arena->chunks->next;
    arena->chunks->next = arena->spare;
    arena->spare = arena->chunks;
    arena->chunks = next;
  }
  arena->at = nullptr;
  // With nothing left, the next non-empty request has to fetch a chunk, which also replaces the
  // null position.
  arena->left = 0;
}

void Css_ArenaFree(CssArena* arena) {
  // Brings the chunks in use onto the spare list, so that the one loop below frees both kinds.
  Css_ArenaClear(arena);
  while (arena->spare) {
    CssArenaChunk* next = arena->spare->next;
    Mem_Free(arena->spare);
    arena->spare = next;
  }
}

int32_t Css_CharStep(const CssParser* p, const char* at) {
  // The result is the number of bytes to step: 0 at the end of the text, otherwise between 1 and
  // the bytes left.
  int32_t left = static_cast<int32_t>(p->end - at);
  if (left <= 1) return left > 0 ? 1 : 0;
  auto c = static_cast<uint8_t>(*at);
  // A backslash and the byte behind it go together, so a skipper passes over "\}" without seeing a
  // closing brace.
  if (c == '\\') return 2;
  // UTF-8 can be walked byte by byte, since its trail bytes are 0x80 and up and cannot be mistaken
  // for punctuation. In other multibyte charsets a trail byte may equal an ASCII one such as the
  // backslash, so the whole character is stepped over.
  if (c < 0x80 || p->charset == CS_UTF8 || !(Cs_Info(p->charset)->flags & CS_FLAG_MULTIBYTE)) {
    return 1;
  }
  int32_t n = Cs_CharLength(reinterpret_cast<const uint8_t*>(at), left, p->charset);
  // A negative length is used by its magnitude.
  if (n < 0) n = -n;
  if (n == 0) n = left;  // the text ends inside the character
  return n < left ? n : left;
}

// An origin other than the three kinds of sheet is ranked as a style attribute.
uint32_t Css_ImportanceClass(uint32_t origin) {
  switch (origin) {
    case CSS_ORIGIN_DEFAULT:
      return CSS_IMPORTANT_DEFAULT;
    case CSS_ORIGIN_USER:
      return CSS_IMPORTANT_USER;
    case CSS_ORIGIN_AUTHOR:
      return CSS_IMPORTANT_AUTHOR;
    default:
      return CSS_IMPORTANT_STYLE_ATTRIBUTE;
  }
}

// ---- Environment ----

int Css_InitEnvironment(CssEnvironment* env, CssPropertyNameReader reader) {
  // Meant for a fresh environment: sheet buffers it already held would be lost here without being
  // freed. Clearing also leaves both filters null, which the parser takes as "accept".
  std::memset(env, 0, sizeof(*env));
  env->device[CSS_DEVICE_PPI] = 96;
  env->device[CSS_DEVICE_THICK] = 6;
  env->device[CSS_DEVICE_MEDIUM] = 4;
  env->device[CSS_DEVICE_THIN] = 2;
  env->read_property_name = reader ? reader : Css_ReadPropertyName;
  Css_InitParserTable(env);
  return 1;
}

void Css_FreeEnvironment(CssEnvironment* env) {
  if (env->default_sheet) Mem_FreeBuffer(env->default_sheet);
  if (env->user_sheet) Mem_FreeBuffer(env->user_sheet);
  env->default_sheet = nullptr;
  env->user_sheet = nullptr;
}

static int SetSheet(StrBuf* slot, const char* text, int32_t length) {
  // The copy is made before the old sheet is freed, so a failure answers 0 and keeps the old text.
  // Null or empty text is no failure: it empties the slot and answers 1.
  StrBuf copy = text && length > 0 ? Str_BufFromBytes(text, length) : nullptr;
  if (text && length > 0 && !copy) return 0;
  if (*slot) Mem_FreeBuffer(*slot);
  *slot = copy;
  return 1;
}

int Css_SetDefaultSheetText(CssEnvironment* env, const char* text, int32_t length) {
  // LoadBuiltinSheets parses this text when a parser is opened or reset; rules that an open parser
  // already holds do not change here.
  return SetSheet(&env->default_sheet, text, length);
}

int Css_SetUserSheetText(CssEnvironment* env, const char* text, int32_t length) {
  return SetSheet(&env->user_sheet, text, length);
}

void Css_SetDeviceValues(CssEnvironment* env, int16_t ppi, int16_t thick, int16_t medium,
                         int16_t thin) {
  // A parser works on its own copy, made by CopyDevice when it is opened or reset, so an open
  // parser keeps the former values until then.
  env->device[CSS_DEVICE_PPI] = ppi;
  env->device[CSS_DEVICE_THICK] = thick;
  env->device[CSS_DEVICE_MEDIUM] = medium;
  env->device[CSS_DEVICE_THIN] = thin;
}

// ---- Scanning ----

int Css_Scan(CssParser* p, int mode, uint8_t* out, uint8_t c, uint32_t char_class) {
  // Comments are passed in each mode, so even a mere test may move the position.
  SkipComments(p);
  switch (mode) {
    case CSS_SCAN_PEEK:
      // The end reads as 0 here, the same as a NUL byte; CSS_SCAN_MORE tells the two apart.
      return p->pos < p->end ? static_cast<uint8_t>(*p->pos) : 0;
    case CSS_SCAN_MORE:
      return p->pos < p->end;
    case CSS_SCAN_TAKE:
      if (p->pos >= p->end) return 0;
      if (out) *out = static_cast<uint8_t>(*p->pos);
      return 1;
    case CSS_SCAN_IS_NEXT:
      Css_SkipSpace(p);
      return p->pos < p->end && static_cast<uint8_t>(*p->pos) == c;
    case CSS_SCAN_EAT: {
      Css_SkipSpace(p);
      // Space on both sides is consumed whether or not the byte is there, so a caller that must
      // return to its starting point has to save the position first.
      int taken = p->pos < p->end && static_cast<uint8_t>(*p->pos) == c;
      if (taken) ++p->pos;
      Css_SkipSpace(p);
      return taken;
    }
    case CSS_SCAN_SKIP_CLASS:
      while (p->pos < p->end && InClass(static_cast<uint8_t>(*p->pos), char_class)) {
        ++p->pos;
        // A comment inside a run does not end it: with the space class, blanks on both sides of a
        // comment are skipped together.
        SkipComments(p);
      }
      return p->pos < p->end;
    case CSS_SCAN_SKIP_NOT_CLASS:
      while (p->pos < p->end && !InClass(static_cast<uint8_t>(*p->pos), char_class)) {
        // Steps by whole characters, so that a trail byte is not tested against the class by
        // itself.
        p->pos += Css_CharStep(p, p->pos);
        SkipComments(p);
      }
      return p->pos < p->end;
    default:
      return 0;
  }
}

void Css_SkipSpace(CssParser* p) {
  // Space and comments may alternate, so both are tried again after each step until neither moves
  // the position.
  for (;;) {
    SkipComments(p);
    if (p->pos < p->end && Css_IsSpaceByte(static_cast<uint8_t>(*p->pos))) {
      ++p->pos;
      continue;
    }
    return;
  }
}

int Css_ReadIdentifier(CssParser* p, CssToken* out) {
  SkipComments(p);
  if (p->pos < p->end && (*p->pos == '"' || *p->pos == '\'') && !(p->env->flags & CSS_ENV_STRICT)) {
    // Lenient: a quoted string stands where an identifier is expected.
    const char* start = p->pos;
    // An empty string does not count as a name. The position is then put back, but an error bit
    // set for an unclosed string stays.
    if (Css_ReadString(p, out) && out->length > 0) return 1;
    p->pos = start;
    return 0;
  }
  const char* s = p->pos;
  const char* end = p->end;
  // Find where the identifier ends first, so that the held text of an
  // escaped one is sized by the identifier and not by the rest of the sheet.
  bool escaped = false;
  const char* stop = s;
  while (stop < end) {
    uint8_t c = static_cast<uint8_t>(*stop);
    if (Css_IsIdentByte(c)) {
      stop += Css_CharStep(p, stop);
    } else if (c == '\\' && stop + 1 < end) {
      escaped = true;
      char scratch[4];
      // The escape is decoded into scratch just to find its end. Using the same function as the
      // second pass guarantees that both agree on where the identifier stops; four bytes is the
      // most it writes.
      ReadEscape(&stop, end, scratch);
    } else {
      break;
    }
  }
  // Without escapes the token points into the sheet text itself, so it lasts as long as that text
  // does and no copy is made.
  if (!escaped) {
    if (stop == s) return 0;
    out->text = s;
    out->length = static_cast<int32_t>(stop - s);
    p->pos = stop;
    return 1;
  }
  // Unescape into the held text: never longer than the source, except that
  // a short escape may give up to four bytes; 2x the span is always enough.
  int64_t room = 2 * static_cast<int64_t>(stop - s) + 4;
  // Example of growth: "\0" is two bytes but becomes the three of U+FFFD, while the room asked for
  // is 2 * 2 + 4 = 8. The limit keeps the 64-bit size within int32_t.
  if (room > 0x7FFFFFF0 || !HoldRoom(p, static_cast<int32_t>(room))) return 0;
  char* held = p->held;
  int32_t n = 0;
  const char* at = s;
  while (at < stop) {
    uint8_t c = static_cast<uint8_t>(*at);
    if (Css_IsIdentByte(c)) {
      // Copies a whole character at a time, so that its trail bytes are not examined as separate
      // bytes.
      for (int32_t step = Css_CharStep(p, at); step > 0; --step) held[n++] = *at++;
    } else {
      n += ReadEscape(&at, end, held + n);
    }
  }
  if (n == 0) {
    // Only line continuations: nothing read, but they are consumed.
    p->pos = at;
    return 0;
  }
  out->text = held;
  out->length = n;
  p->pos = at;
  return 1;
}

int Css_ReadString(CssParser* p, CssToken* out) {
  SkipComments(p);
  if (p->pos >= p->end || (*p->pos != '"' && *p->pos != '\'')) return 0;
  char quote = *p->pos;
  const char* s = p->pos + 1;
  const char* at = s;
  bool escaped = false;
  while (at < p->end && *at != quote) {
    if (*at == '\\') {
      escaped = true;
      // Stepping over the byte behind a backslash keeps an escaped quote from closing the string;
      // a backslash at the very end counts alone.
      at += at + 1 < p->end ? 2 : 1;
    } else {
      at += Css_CharStep(p, at);
    }
  }
  bool closed = at < p->end;
  // An unclosed string runs to the end of the text and is still answered as read; the error bit is
  // what tells the caller. StepString, used for skipping, stops at the line end instead.
  if (!closed) p->error |= CSS_ERROR_STATEMENT;
  const char* stop = at;
  p->pos = closed ? at + 1 : at;
  // The token leaves out the quotes. Without escapes it points into the sheet, otherwise into the
  // held text, which the next escaped token replaces.
  if (!escaped) {
    out->text = s;
    out->length = static_cast<int32_t>(stop - s);
    return 1;
  }
  int64_t room = 2 * static_cast<int64_t>(stop - s) + 4;
  if (room > 0x7FFFFFF0 || !HoldRoom(p, static_cast<int32_t>(room))) return 0;
  int32_t n = 0;
  at = s;
  while (at < stop) {
    if (*at == '\\') {
      // A lone backslash at the end of an unclosed string is dropped.
      if (at + 1 >= stop) break;
      n += ReadEscape(&at, stop, p->held + n);
    } else {
      for (int32_t step = Css_CharStep(p, at); step > 0 && at < stop; --step) p->held[n++] = *at++;
    }
  }
  out->text = p->held;
  out->length = n;
  return 1;
}

int Css_ReadUrl(CssParser* p, CssToken* out) {
  // At "url": the name, optional space, "(", a string or raw text, ")".
  const char* start = p->pos;
  if (p->end - p->pos < 3 || !Str_SpanEqualsNoCase(p->pos, 3, "url", 3)) return 0;
  p->pos += 3;
  Css_SkipSpace(p);
  if (p->pos >= p->end || *p->pos != '(') {
    // Without a "(" this is some other word, so the position goes back for the caller to try
    // another reading. Failures after the "(" leave the position where they occurred.
    p->pos = start;
    return 0;
  }
  ++p->pos;
  Css_SkipSpace(p);
  if (p->pos < p->end && (*p->pos == '"' || *p->pos == '\'')) {
    if (!Css_ReadString(p, out)) return 0;
    Css_SkipSpace(p);
    if (p->pos >= p->end || *p->pos != ')') {
      p->error |= CSS_ERROR_STATEMENT;
      return 0;
    }
    ++p->pos;
    return 1;
  }
  const char* s = p->pos;
  // Raw text runs to the first ")" that has no backslash before it. A missing ")" uses up the rest
  // of the text and is an error.
  const char* at = s;
  while (at < p->end && *at != ')') at += Css_CharStep(p, at);
  if (at >= p->end) {
    p->pos = at;
    p->error |= CSS_ERROR_STATEMENT;
    return 0;
  }
  // Trailing space is cut here and leading space was skipped above, so "url( a.css )" gives
  // "a.css".
  const char* stop = at;
  while (stop > s && Css_IsSpaceByte(static_cast<uint8_t>(stop[-1]))) --stop;
  p->pos = at + 1;
  out->text = s;
  out->length = static_cast<int32_t>(stop - s);
  return 1;
}

static const void* LookupElement(const CssParser* p, const char* name, int32_t length) {
  // An owner with name bindings has them searched in place of the HTML tag table.
  if (p->owner && p->owner->vocabularies) {
    return Doc_LookupNameInBindings(p->owner->vocabularies, name, length, 1);
  }
  return Doc_LookupHtmlTag(name, length);
}

const void* Css_ReadDictionaryWord(CssParser* p, int dictionary) {
  CssToken word;
  // A word that was read but is not in the dictionary stays consumed. Null therefore does not mean
  // that the position is unchanged; callers that care compare it themselves.
  if (!Css_ReadIdentifier(p, &word)) return nullptr;
  switch (dictionary) {
    case CSS_DICT_COLOR_NAMES:
      return Doc_LookupColorName(word.text, word.length);
    case CSS_DICT_ELEMENT_NAMES:
      return LookupElement(p, word.text, word.length);
    default:
      return Css_LookupDictionaryWord(dictionary, word.text, word.length);
  }
}

const CssPropertyRecord* Css_ReadPropertyName(CssParser* p) {
  // The default reader; Css_ParseDeclaration calls it through env->read_property_name, so an
  // environment can supply another.
  return static_cast<const CssPropertyRecord*>(Css_ReadDictionaryWord(p, CSS_DICT_PROPERTIES));
}

// ---- Skipping ----

namespace {

// Steps over a quoted string at the position. An unclosed string ends at
// the end of its line (the line break is not consumed), so that what
// follows on the next lines is read again; a backslash protects the next
// character, a line break included.
void StepString(CssParser* p) {
  char quote = *p->pos++;
  while (p->pos < p->end && *p->pos != quote) {
    const char c = *p->pos;
    if (c == '\n' || c == '\r' || c == '\f') return;
    if (c == '\\' && p->end - p->pos > 1) ++p->pos;
    p->pos += Css_CharStep(p, p->pos);
  }
  if (p->pos < p->end) ++p->pos;
}

// Steps over url( ... ) at the position when it is one; answers whether it was.
bool StepUrl(CssParser* p) {
  // The "(" must follow directly, unlike in Css_ReadUrl. A "url (" is left to the bracket counting
  // of the caller.
  if (p->end - p->pos < 4 || !Str_SpanEqualsNoCase(p->pos, 3, "url", 3) || p->pos[3] != '(') {
    return false;
  }
  // An address is stepped over as a unit because a raw one may hold ";" or "}": the semicolon in
  // "url(a;b)" must not end the declaration.
  p->pos += 4;
  while (p->pos < p->end && *p->pos != ')') {
    if (*p->pos == '"' || *p->pos == '\'') {
      StepString(p);
    } else {
      p->pos += Css_CharStep(p, p->pos);
    }
  }
  if (p->pos < p->end) ++p->pos;
  return true;
}

// To the next ";" or "}" at nesting depth 0, outside strings and url();
// neither is consumed.
void SkipDeclarationRest(CssParser* p) {
  // Counts the three kinds of bracket together. In "x(1;2); y" the first semicolon lies at depth 1
  // and is passed, and the skip stops at the second.
  int depth = 0;
  while (!AtEnd(p)) {
    char c = *p->pos;
    if (c == '"' || c == '\'') {
      StepString(p);
    } else if ((c == 'u' || c == 'U') && StepUrl(p)) {
      continue;
    } else if (c == '{' || c == '(' || c == '[') {
      ++depth;
      ++p->pos;
    } else if (c == '}' || c == ')' || c == ']') {
      // A "}" at depth 0 belongs to the enclosing block and must be left for it; a stray ")" or
      // "]" there is stepped over.
      if (depth == 0 && c == '}') return;
      if (depth > 0) --depth;
      ++p->pos;
    } else if (c == ';' && depth == 0) {
      return;
    } else {
      p->pos += Css_CharStep(p, p->pos);
    }
  }
}

// To the next "," or "{" (or "}"), byte by byte, outside strings; not consumed.
void SkipToSelectorEnd(CssParser* p) {
  while (!AtEnd(p)) {
    char c = *p->pos;
    if (c == ',' || c == '{' || c == '}') return;
    // Strings are passed whole, so the comma in [title="a,b"] does not split the selector.
    if (c == '"' || c == '\'') {
      StepString(p);
    } else {
      p->pos += Css_CharStep(p, p->pos);
    }
  }
}

// Skips an unknown at-rule: to the next ";" at depth 0 or past the "}"
// that closes its first block. A "}" at depth 0 ends it unconsumed.
void SkipAtRule(CssParser* p) {
  int depth = 0;
  while (!AtEnd(p)) {
    char c = *p->pos;
    if (c == '"' || c == '\'') {
      StepString(p);
      continue;
    }
    // A semicolon ends the rule just when no block is open: "@x a;" ends there, while "@x { a; b
    // }" goes on to its closing brace.
    if (c == ';' && depth == 0) {
      ++p->pos;
      return;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // This brace closes an enclosing @media block, whose loop still has to see it.
      if (depth == 0) return;
      if (--depth == 0) {
        ++p->pos;
        return;
      }
    }
    p->pos += Css_CharStep(p, p->pos);
  }
  // Reached when the text ends before the rule does.
  p->error |= CSS_ERROR_STATEMENT;
}

// Compares exact bytes, upper and lower case being different, and neither skips comments nor moves
// the position.
bool StartsWith(const CssParser* p, const char* word) {
  size_t n = std::strlen(word);
  return static_cast<size_t>(p->end - p->pos) >= n && std::memcmp(p->pos, word, n) == 0;
}

// Space, comments and the markup markers that may stand between statements.
void SkipSpaceAndMarkers(CssParser* p) {
  // Markers and space may follow each other in any mix. Opening and closing markers are not paired
  // up.
  for (;;) {
    Css_SkipSpace(p);
    if (StartsWith(p, "<!--")) {
      p->pos += 4;
    } else if (StartsWith(p, "-->")) {
      p->pos += 3;
    } else if (StartsWith(p, "<![CDATA[")) {
      p->pos += 9;
    } else if (StartsWith(p, "]]>")) {
      p->pos += 3;
    } else {
      return;
    }
  }
}

}  // namespace

// ---- Media ----

uint32_t Css_ParseMediaList(CssParser* p, uint8_t terminator) {
  uint32_t mask = 0;
  for (;;) {
    Css_SkipSpace(p);
    int c = Peek(p);
    // The terminator is left for the caller. A list ended by ";" also stops at a brace, so an
    // @import without its semicolon does not read on into the next block.
    if (c < 0 || c == terminator || (terminator == ';' && (c == '{' || c == '}'))) break;
    if (c == ',') {
      ++p->pos;
      continue;
    }
    CssToken word;
    const char* before = p->pos;
    if (Css_ReadIdentifier(p, &word)) {
      const MediaTypeRecord* media = Doc_LookupMediaType(word.text, word.length);
      if (media) {
        // One bit for each medium: an id of 2 adds 4. An empty list, or one of unknown words
        // alone, answers 0, and the callers decide what that means.
        mask |= 1u << media->id;
        continue;
      }
    }
    // A word no dictionary knows, or a stray byte.
    p->error |= CSS_ERROR_STATEMENT;
    // Guarantees progress when the byte starts no identifier; a word that was read has moved the
    // position already.
    if (p->pos == before) ++p->pos;
  }
  return mask;
}

int Css_MediaApplies(const CssParser* p, uint32_t mask) {
  // Without an owner the view gets bit 0 and so takes the rules of whatever medium.
  uint32_t view = p->owner ? p->owner->media_mask : 1;
  // Bit 0 on either side matches everything. A view of 4 accepts masks 4 and 5 but not 2. A view
  // with bit 0 accepts even mask 0, which is why the @media branch tests for 0 itself.
  return (view & mask) != 0 || (view & 1) || (mask & 1);
}

// ---- Declarations ----

int Css_ParseDeclaration(CssParser* p, CssDeclList* holder) {
  const char* start = p->pos;
  const CssPropertyRecord* property = p->env->read_property_name(p);
  if (!property || !Css_Scan(p, CSS_SCAN_EAT, nullptr, ':', 0)) {
    p->error |= CSS_ERROR_STATEMENT;
    // A bracket or quote where the name should start opens a group that
    // the skip must step over whole; stepping past its opener would let
    // the skip stop at a "}" inside it.
    if (p->pos == start && !AtEnd(p) && !std::strchr(";}{([\"'", *p->pos)) ++p->pos;
    SkipDeclarationRest(p);
    return 0;
  }
  uint32_t groups = p->owner ? p->owner->media_groups : static_cast<uint32_t>(CSS_GROUP_ALL);
  // A property is left out when none of its groups is among those of the owner's media.
  bool dropped = (property->groups & groups) == 0;
  if ((p->pseudo_mask & kFirstLineBit) && !(property->flags & CSS_PF_FIRST_LINE)) dropped = true;
  if ((p->pseudo_mask & kFirstLetterBit) && !(property->flags & CSS_PF_FIRST_LETTER)) {
    dropped = true;
  }
  // Leaving a property out is no error: the value is skipped unread and the answer is 1.
  if (dropped) {
    SkipDeclarationRest(p);
    return 1;
  }
  CssPropertyParseFn parse = p->env->parsers[property->id];
  // Properties without a parser of their own take a single value.
  if (!parse) parse = Css_ParseSingleValue;
  if (parse(p, property->id, holder)) {
    Css_SkipSpace(p);
    return 1;
  }
  p->error |= CSS_ERROR_STATEMENT;
  // Brings the position to the ";" or "}" after the bad value, so the block can go on with the
  // next declaration.
  SkipDeclarationRest(p);
  return 0;
}

int Css_ParseDeclarationBlock(CssParser* p, CssDeclList* holder) {
  // A missing "{" is the one case that answers 0. A bad declaration inside the block just sets the
  // error bit, and those around it are kept.
  if (!Css_Scan(p, CSS_SCAN_EAT, nullptr, '{', 0)) {
    p->error |= CSS_ERROR_STATEMENT;
    return 0;
  }
  for (;;) {
    Css_SkipSpace(p);
    int c = Peek(p);
    if (c < 0) {
      p->error |= CSS_ERROR_STATEMENT;  // no closing brace: the declarations stay
      return 1;
    }
    if (c == '}') {
      ++p->pos;
      return 1;
    }
    if (c == ';') {
      ++p->pos;
      continue;
    }
    const char* before = p->pos;
    Css_ParseDeclaration(p, holder);
    // Makes sure the loop advances even if the declaration consumed nothing.
    if (p->pos == before) ++p->pos;
  }
}

// ---- Selectors ----

namespace {

struct SelectorBuild {
  CssCompound* subject;  // the compound parsed last
  int32_t compounds;
};

// Reads one simple selector at "#", ".", "[" or ":". 1 done, 0 failed,
// -6 out of memory.
int ParseSimpleSelector(CssParser* p, CssSimpleSelector** tail, uint32_t* ids, uint32_t* classes) {
  CssArena* arena = &p->store.arena;
  auto* simple = static_cast<CssSimpleSelector*>(Css_ArenaAlloc(arena, sizeof(CssSimpleSelector)));
  // Answers -6 for lack of memory so the caller can tell it from bad syntax. The part is linked
  // through tail just on success; after a failure it stays unlinked in the arena.
  if (!simple) return -6;
  char lead = *p->pos++;
  CssToken word;
  switch (lead) {
    case '#':
      if (!Css_ReadIdentifier(p, &word)) return 0;
      simple->kind = CSS_SEL_ID;
      ++*ids;
      break;
    case '.': {
      // A class name is an identifier, which never starts with a digit
      // (".1" is no class selector and drops its rule).
      const char* at = p->pos;
      // A hyphen in front makes no difference: ".-1x" is refused as well.
      if (at < p->end && *at == '-') ++at;
      if (at < p->end && *at >= '0' && *at <= '9') return 0;
      if (!Css_ReadIdentifier(p, &word)) return 0;
      // A class becomes a word test on the "class" attribute, so ".note" and "[class~=note]" have
      // the same form and can share a stored selector.
      simple->kind = CSS_SEL_ATTR_WORD;
      simple->name = "class";
      simple->name_length = 5;
      ++*classes;
      break;
    }
    case '[': {
      Css_SkipSpace(p);
      CssToken name;
      if (!Css_ReadIdentifier(p, &name)) return 0;
      // Copied before the value is read, because an escaped value may overwrite the held text that
      // holds the name.
      simple->name = ArenaText(arena, name.text, name.length);
      if (!simple->name) return -6;
      simple->name_length = name.length;
      Css_SkipSpace(p);
      int c = Peek(p);
      if (c == ']') {
        ++p->pos;
        simple->kind = CSS_SEL_ATTR_PRESENT;
        ++*classes;
        *tail = simple;
        return 1;
      }
      if (c == '=') {
        simple->kind = CSS_SEL_ATTR_EQUALS;
        p->pos += 1;
      } else if ((c == '~' || c == '|') && p->end - p->pos >= 2 && p->pos[1] == '=') {
        simple->kind = c == '~' ? CSS_SEL_ATTR_WORD : CSS_SEL_ATTR_DASH;
        p->pos += 2;
      } else {
        return 0;
      }
      Css_SkipSpace(p);
      c = Peek(p);
      if (c == '"' || c == '\'') {
        if (!Css_ReadString(p, &word)) return 0;
      } else if (!Css_ReadIdentifier(p, &word)) {
        return 0;
      }
      Css_SkipSpace(p);
      if (Peek(p) != ']') return 0;
      ++p->pos;
      ++*classes;
      break;
    }
    default: {  // ':'
      CssToken name;
      if (!Css_ReadIdentifier(p, &name)) return 0;
      const CssPseudoRecord* pseudo = Css_LookupPseudo(name.text, name.length);
      if (!pseudo) return 0;
      simple->pseudo = pseudo;
      simple->kind = CSS_SEL_PSEUDO;
      if (pseudo->id == CSS_PSEUDO_LANG) {
        // The "(" must come without space before it; the argument itself may have space around it.
        if (Peek(p) != '(') return 0;
        ++p->pos;
        Css_SkipSpace(p);
        if (!Css_ReadIdentifier(p, &word)) return 0;
        Css_SkipSpace(p);
        if (Peek(p) != ')') return 0;
        ++p->pos;
        simple->kind = CSS_SEL_LANG;
        simple->value = ArenaText(arena, word.text, word.length);
        if (!simple->value) return -6;
        simple->value_length = word.length;
      }
      // Collected over the whole selector, not just this compound; ParseRuleSet clears it before
      // each selector.
      p->pseudo_mask |= 1u << pseudo->id;
      ++*classes;
      *tail = simple;
      return 1;
    }
  }
  // Shared end for ids, classes and attribute values. The word may lie in the held text, so it is
  // copied before another token is read.
  simple->value = ArenaText(arena, word.text, word.length);
  if (!simple->value) return -6;
  simple->value_length = word.length;
  *tail = simple;
  return 1;
}

bool IsClassName(const CssSimpleSelector* s) {
  // Case is ignored, so "[CLASS~=x]" gets the same class key as ".x". An id part has no name and
  // answers false.
  return s->name && s->name_length == 5 && Str_SpanEqualsNoCase(s->name, 5, "class", 5);
}

// Class key, needs, hash and ancestor mask of a parsed selector.
void FinishSelector(CssSelector* sel) {
  uint32_t hash = 0;
  // Only the subject's own parts are looked at; compounds to its left count in the ancestor mask
  // alone.
  for (const CssSimpleSelector* s = sel->chain->parts; s; s = s->next) {
    // A rough hash to narrow the search for a shared selector. Two parts of one kind cancel out,
    // which is harmless because SameSelector has the last word.
    hash ^= 1u << s->kind;
    if (s->kind == CSS_SEL_ID) {
      sel->class_key |= 1u << 31;
      sel->needs |= CSS_SELF_NEEDS_ID;
    } else if (IsClassName(s)) {
      // Dash matches compare a prefix, so only presence can be keyed.
      if (s->kind == CSS_SEL_ATTR_PRESENT || s->kind == CSS_SEL_ATTR_DASH) {
        // Sets the 31 class bits at once, leaving bit 31 to ids.
        sel->class_key |= 0x7FFFFFFF;
      } else {
        uint32_t h = Str_HashSpanNoCase(s->value, s->value_length);
        // Classes use bits 0 to 30: a hash of 40 gives 40 % 31 = 9, bit 9. Different classes may
        // share a bit, so the key can suggest a match but not prove one.
        sel->class_key |= 1u << (h % 31);
        hash ^= h;
      }
      sel->needs |= CSS_SELF_NEEDS_CLASS;
    }
  }
  sel->hash = hash;
  // Ancestor mask, from the leftmost compound to the one before the subject.
  CssCompound* order[64];
  int32_t n = 0;
  for (CssCompound* c = sel->chain->left; c && n < 64; c = c->left) order[n++] = c;
  uint32_t mask = 0;
  bool wild = n == 64;  // a chain too long to walk counts as wild
  // Runs backwards since order[0] is the compound next to the subject. For "div p em" with element
  // indexes 35 for div and 5 for p, the bits are 35 & 31 = 3 and 5, giving 8 + 32 = 40.
  for (int32_t i = n - 1; i >= 0; --i) {
    CssCompound* c = order[i];
    if (!c->element) wild = true;
    // A compound before "+" is a sibling of what follows, not an ancestor, so it adds no bit of
    // its own.
    if (c->combinator != CSS_COMB_ADJACENT) {
      mask |= c->element ? 1u << (c->element_index & 31) : 2u;
    }
    // Once a compound without an element name is met, the mask stays full: no particular element
    // can be required.
    if (wild) mask = 0xFFFFFFFF;
  }
  sel->ancestor_mask = mask;
}

// One selector up to "," or "{". Null on failure (the position is then at
// the next ",", "{" or "}").
CssSelector* ParseSelector(CssParser* p, int* out_of_memory) {
  CssArena* arena = &p->store.arena;
  CssCompound* last = nullptr;
  Css_SkipSpace(p);
  for (;;) {
    auto* compound = static_cast<CssCompound*>(Css_ArenaAlloc(arena, sizeof(CssCompound)));
    if (!compound) {
      *out_of_memory = 1;
      return nullptr;
    }
    // Set by hand, because the zero from the arena would read as an element's index.
    compound->element_index = -1;
    // The chain runs from right to left: the subject comes first and left leads to what stands
    // before it.
    compound->left = last;
    uint32_t ids = 0, classes = 0, elements = 0;
    bool named = false;
    int c = Peek(p);
    if (c == '*') {
      ++p->pos;
      named = true;
    } else if (c >= 0 && (Css_IsIdentByte(static_cast<uint8_t>(c)) || c == '\\')) {
      CssToken name;
      if (!Css_ReadIdentifier(p, &name)) {
        p->error |= CSS_ERROR_STATEMENT;
        SkipToSelectorEnd(p);
        return nullptr;
      }
      const void* element = LookupElement(p, name.text, name.length);
      // The filter is asked just about names that were found, and a refusal is treated like an
      // unknown element. Either one fails this selector.
      if (element && p->env->element_name_filter &&
          !p->env->element_name_filter(p, name.text, name.length)) {
        element = nullptr;
      }
      if (!element) {
        p->error |= CSS_ERROR_STATEMENT;
        SkipToSelectorEnd(p);
        return nullptr;
      }
      compound->element = element;
      compound->element_index = Doc_NameId(element);
      named = true;
      elements = 1;
    }
    CssSimpleSelector** tail = &compound->parts;
    for (;;) {
      // Looks at the position without skipping space, because "p.x" is one compound and "p .x" is
      // two.
      if (p->pos >= p->end) break;
      char lead = *p->pos;
      if (lead != '#' && lead != '.' && lead != '[' && lead != ':') break;
      int r = ParseSimpleSelector(p, tail, &ids, &classes);
      if (r < 0) {
        *out_of_memory = 1;
        return nullptr;
      }
      if (r == 0) {
        p->error |= CSS_ERROR_STATEMENT;
        SkipToSelectorEnd(p);
        return nullptr;
      }
      tail = &(*tail)->next;
    }
    // An empty compound is an error. This catches a selector that starts with a combinator and
    // also one that ends with it, as in "p > {".
    if (!named && !compound->parts) {
      p->error |= CSS_ERROR_STATEMENT;
      SkipToSelectorEnd(p);
      return nullptr;
    }
    // Adds up over the compounds, from the start value that ParseRuleSet set for the origin.
    p->order = Css_AddSpecificity(p->order, ids, classes, elements);
    last = compound;
    // What follows: a combinator, the end, or a descendant compound.
    const char* before = p->pos;
    Css_SkipSpace(p);
    c = Peek(p);
    if (c == '+' || c == '>') {
      ++p->pos;
      Css_SkipSpace(p);
      compound->combinator = c == '+' ? CSS_COMB_ADJACENT : CSS_COMB_CHILD;
      continue;
    }
    if (c < 0 || c == ',' || c == '{') break;
    // Something was skipped and no combinator or end follows, so the next compound is a
    // descendant: "div p" gets here, "div{" has left the loop. If nothing was skipped, the byte
    // cannot continue a selector.
    if (p->pos != before) {
      compound->combinator = CSS_COMB_DESCENDANT;
      continue;
    }
    p->error |= CSS_ERROR_STATEMENT;
    SkipToSelectorEnd(p);
    return nullptr;
  }
  // `last` is the subject; the combinator of a compound relates it to the
  // one on its right, which is where it was recorded above.
  auto* sel = static_cast<CssSelector*>(Css_ArenaAlloc(arena, sizeof(CssSelector)));
  if (!sel) {
    *out_of_memory = 1;
    return nullptr;
  }
  sel->chain = last;
  sel->order = p->order;
  sel->pseudo_mask = p->pseudo_mask;
  // Points into the selector itself, so a selector must not be copied or moved once this is set.
  sel->rules_tail = &sel->rules;
  // Comes last, since it reads the finished chain with its combinators.
  FinishSelector(sel);
  return sel;
}

bool SameText(const char* a, int32_t al, const char* b, int32_t bl) {
  if (al != bl) return false;
  // Absent texts are null with length 0, and memcmp must not be given null pointers.
  return al == 0 || std::memcmp(a, b, static_cast<size_t>(al)) == 0;
}

bool SameSelector(const CssSelector* a, const CssSelector* b) {
  // Cheap tests first. The order is part of the identity, so selectors that look alike but rank
  // differently stay apart.
  if (a->order != b->order || a->pseudo_mask != b->pseudo_mask ||
      a->ancestor_mask != b->ancestor_mask) {
    return false;
  }
  const CssCompound* x = a->chain;
  const CssCompound* y = b->chain;
  for (; x && y; x = x->left, y = y->left) {
    if (x->element != y->element || x->combinator != y->combinator) return false;
    const CssSimpleSelector* s = x->parts;
    const CssSimpleSelector* t = y->parts;
    for (; s && t; s = s->next, t = t->next) {
      if (s->kind != t->kind || s->pseudo != t->pseudo ||
          !SameText(s->name, s->name_length, t->name, t->name_length) ||
          !SameText(s->value, s->value_length, t->value, t->value_length)) {
        return false;
      }
    }
    // One list of parts is longer than the other.
    if (s || t) return false;
  }
  return !x && !y;
}

uint32_t SharingHash(const CssSelector* sel) {
  // Built from values that are equal whenever SameSelector holds, so identical selectors land in
  // the same chain. The shift drops pointer bits that alignment tends to keep at zero.
  return sel->hash ^ sel->order ^ (sel->pseudo_mask * 31u) ^
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sel->chain->element) >> 3);
}
using SelectorIndex = CssShareIndex<CssSelector, &CssSelector::next_same_hash, SharingHash>;

CssBucket* BucketFor(CssRuleStore* store, const void* element, bool create) {
  // Selectors whose subject names no element share one bucket outside the table. Null is answered
  // if it does not exist and create is off, or if memory runs out.
  if (!element) {
    if (!store->unnamed && create) {
      store->unnamed = static_cast<CssBucket*>(Css_ArenaAlloc(&store->arena, sizeof(CssBucket)));
      if (store->unnamed) store->unnamed->tail = &store->unnamed->first;
    }
    return store->unnamed;
  }
  uint32_t slot =
      static_cast<uint32_t>((reinterpret_cast<uintptr_t>(element) >> 3) % CSS_ELEMENT_BUCKETS);
  CssBucket** link = &store->buckets[slot];
  for (; *link; link = &(*link)->next) {
    if ((*link)->element == element) return *link;
  }
  if (!create) return nullptr;
  auto* b = static_cast<CssBucket*>(Css_ArenaAlloc(&store->arena, sizeof(CssBucket)));
  if (!b) return nullptr;
  b->element = element;
  // Points into the bucket itself while it is empty, so that appending the first selector needs no
  // special case.
  b->tail = &b->first;
  *link = b;  // buckets keep the order their first rules came in
  return b;
}

// Adds a selector with a rule entry for the list; an identical selector
// already stored takes the entry instead. 1 done, 0 out of memory.
int AddRuleEntry(CssRuleStore* store, CssSelector* sel, CssDeclList* list,
                 CssRuleEntry** previous_of_rule) {
  auto* entry = static_cast<CssRuleEntry*>(Css_ArenaAlloc(&store->arena, sizeof(CssRuleEntry)));
  if (!entry) return 0;
  entry->declarations = list;
  // Ties together the entries of one rule: "h1, h2 { ... }" makes two entries with the same
  // declarations, the first leading to the second.
  if (*previous_of_rule) (*previous_of_rule)->next_of_rule = entry;
  *previous_of_rule = entry;
  for (CssSelector* s = SelectorIndex::Chain(&store->selectors, SharingHash(sel)); s;
       s = s->next_same_hash) {
    if (SameSelector(s, sel)) {
      *s->rules_tail = entry;
      // Entries are appended, so those of a shared selector stay in the order they were added.
      s->rules_tail = &entry->next_of_selector;
      return 1;
    }
  }
  CssBucket* bucket = BucketFor(store, sel->chain->element, true);
  if (!bucket) return 0;
  sel->rules = entry;
  sel->rules_tail = &entry->next_of_selector;
  // The index comes before the bucket: if adding fails, the selector is not yet in the bucket
  // list.
  if (!SelectorIndex::Add(&store->selectors, sel, CSS_SELECTOR_BUCKETS)) return 0;
  *bucket->tail = sel;
  // The selector must arrive with next_in_bucket null, as it is now the end of the list.
  bucket->tail = &sel->next_in_bucket;
  store->any_ancestor_mask |= sel->ancestor_mask;
  ++store->selector_count;
  return 1;
}

// ---- Statements ----

int ParseStatement(CssParser* p, CssSheetContext* context, bool store);

// The import rule after "@import": 1 done, 0 an error.
int ParseImportRule(CssParser* p, CssSheetContext* context, bool hand_over,
                    const char* rule_start) {
  Css_SkipSpace(p);
  CssToken target;
  int c = Peek(p);
  bool have = false;
  if (c == '"' || c == '\'') {
    have = Css_ReadString(p, &target);
  } else if (c == 'u' || c == 'U') {
    // Whatever is neither a string nor url() leaves have false, and the rule is skipped.
    have = Css_ReadUrl(p, &target);
  }
  if (!have) {
    SkipAtRule(p);
    return 0;
  }
  // Copy the target before the media list may replace the held text.
  char local[512];
  StrAtom url = nullptr;
  // Unless the import is to be handed over and there is someone to take it, the rule is read for
  // its syntax alone and no copy is needed.
  bool resolve = hand_over && context && p->owner && p->owner->Page_AddImportedSheet;
  int32_t length = target.length;
  const char* text = target.text;
  char* copy = nullptr;
  if (resolve) {
    // Up to 512 bytes stay on the stack; 513 or more go to the heap and are freed at the end.
    if (length <= static_cast<int32_t>(sizeof(local))) {
      std::memcpy(local, text, static_cast<size_t>(length));
      text = local;
    } else {
      copy = static_cast<char*>(Mem_Alloc(length));
      if (!copy) return 0;
      std::memcpy(copy, text, static_cast<size_t>(length));
      text = copy;
    }
  }
  uint32_t media = Css_ParseMediaList(p, ';');
  // An import that names no medium gets bit 0, which Css_MediaApplies treats as a match for
  // everything.
  if (media == 0) media = 1;
  int ok = 1;
  if (!Css_Scan(p, CSS_SCAN_EAT, nullptr, ';', 0)) {
    p->error |= CSS_ERROR_STATEMENT;
    // The missing semicolon shows in the answer, but the sheet is still handed over below.
    ok = 0;
  }
  if (resolve) {
    int32_t r = -1;
    if (p->owner->Doc_ResolveUrlText) {
      r = p->owner->Doc_ResolveUrlText(p->owner->page, p->base_url, text, length, p->charset, &url);
    } else {
      url = Str_AtomFromBytes(text, length);
      r = url ? 0 : -6;
    }
    if (r == 0 && url) {
      p->owner->Page_AddImportedSheet(p->owner->page, static_cast<int32_t>(rule_start - p->start),
                                      context->sheet, url, media, context->order);
    }
    // Gives up this function's own reference, whether or not the page was told about the sheet.
    if (url) Str_AtomRelease(url);
  }
  if (copy) Mem_Free(copy);
  return ok;
}

int ParseRuleSet(CssParser* p, bool store) {
  // Statement errors of earlier rules are cleared so that the answer at the end speaks for this
  // rule; a memory error must survive for the outer loops.
  p->error &= CSS_ERROR_NO_MEMORY;
  CssSelector* first = nullptr;
  CssSelector** tail = &first;
  bool failed = false;
  bool refused = false;
  for (;;) {
    // Rank and pseudo bits start afresh for each selector of the list, since ParseSelector adds to
    // them.
    p->order = Css_InitSpecificity(p->origin);
    p->pseudo_mask = 0;
    int out_of_memory = 0;
    CssSelector* sel = ParseSelector(p, &out_of_memory);
    if (out_of_memory) {
      p->error |= CSS_ERROR_NO_MEMORY;
      return 0;
    }
    if (!sel) {
      // Reading goes on after a bad selector: in "p, $x, em { ... }" the other two still count,
      // unless the environment is strict.
      failed = true;
    } else if (!refused) {
      if (p->env->selector_filter &&
          !p->env->selector_filter(p, static_cast<int32_t>(p->origin), sel)) {
        // From the refused selector on nothing more is collected, while those before it stay. The
        // rest is still parsed, to reach the block.
        refused = true;
      } else {
        *tail = sel;
        // Until the selectors are stored, next_in_bucket serves as the link of this temporary
        // list.
        tail = &sel->next_in_bucket;
      }
    }
    int c = Peek(p);
    if (c == ',') {
      ++p->pos;
      continue;
    }
    break;
  }
  if (failed && (p->env->flags & CSS_ENV_STRICT)) first = nullptr;
  // Each selector's declarations are restricted by its own first-line or
  // first-letter pseudo-element only: a list mixing restrictions reads its
  // block once for each restriction it holds, so that "div" beside
  // "p:first-line" keeps its margins. Every reading gives the declarations
  // the same sequence numbers.
  constexpr uint32_t kRestricting = kFirstLineBit | kFirstLetterBit;
  struct Reading {
    uint32_t restriction;  // pseudo bits that drop properties
    // Two restricting bits give at most four combinations, so four readings always suffice.
    CssDeclList* list;     // the block read under them
  } readings[4];
  int32_t reading_count = 0;
  const char* block = p->pos;
  const char* block_end = nullptr;
  const int32_t sequence = p->sequence;
  auto read_under = [&](uint32_t restriction) -> CssDeclList* {
    // Selectors under the same restriction share one list, and the block is not read again for
    // them.
    for (int32_t i = 0; i < reading_count; ++i)
      if (readings[i].restriction == restriction) return readings[i].list;
    auto* list = static_cast<CssDeclList*>(Css_ArenaAlloc(&p->store.arena, sizeof(CssDeclList)));
    if (!list) return nullptr;
    // Back to the "{" and to the same first sequence number for this further reading.
    p->pos = block;
    p->sequence = sequence;
    p->pseudo_mask = restriction;
    Css_ParseDeclarationBlock(p, list);
    p->pseudo_mask = 0;
    block_end = p->pos;
    readings[reading_count++] = {restriction, list};
    return list;
  };
  if (!store) first = nullptr;  // the block is only stepped over
  // With no selector to store, the block is still read once: that moves the position past it and
  // sets block_end, and the list is left unused.
  if (!first && !read_under(0)) {
    p->error |= CSS_ERROR_NO_MEMORY;
    return 0;
  }
  int stored = 0;
  CssRuleEntry* previous = nullptr;
  CssSelector* next;
  for (CssSelector* s = first; s; s = next) {
    // Saved first, because the link is cleared here and then belongs to the bucket.
    next = s->next_in_bucket;
    s->next_in_bucket = nullptr;
    // In "div, p:first-line { ... }" div reads under 0 and p under the first-line bit, so the
    // block is read twice.
    CssDeclList* list = read_under(s->pseudo_mask & kRestricting);
    if (!list) {
      p->error |= CSS_ERROR_NO_MEMORY;
      return 0;
    }
    // A selector without a single kept declaration is not stored.
    if (!list->first) continue;
    if (AddRuleEntry(&p->store, s, list, &previous)) {
      stored = 1;
    } else {
      p->error |= CSS_ERROR_NO_MEMORY;
    }
  }
  p->pos = block_end;
  // One stored selector makes the rule a success even if some of its declarations were bad; with
  // nothing stored, the error bit decides.
  return stored || !(p->error & CSS_ERROR_STATEMENT);
}

int ParseAtRule(CssParser* p, CssSheetContext* context, bool store, bool imports_allowed) {
  const char* rule_start = p->pos;
  ++p->pos;  // '@'
  CssToken name;
  const CssAtRuleRecord* rule = nullptr;
  if (Css_ReadIdentifier(p, &name)) rule = Css_LookupAtRule(name.text, name.length);
  if (!rule) {
    SkipAtRule(p);
    return !(p->error & CSS_ERROR_STATEMENT);
  }
  switch (rule->id) {
    case CSS_AT_IMPORT:
      // The import is passed on just in the import pass and among the leading rules; elsewhere it
      // is only stepped over.
      return ParseImportRule(p, context, imports_allowed && context && context->import_pass,
                             rule_start);
    case CSS_AT_MEDIA: {
      uint32_t mask = Css_ParseMediaList(p, '{');
      if (mask == 0) p->error |= CSS_ERROR_STATEMENT;
      // Gathers the media named in the sheet, including those that do not apply to this view.
      if (context) context->media |= mask;
      if (Peek(p) != '{') {
        SkipAtRule(p);
        return 0;
      }
      ++p->pos;
      if (p->depth >= kMaxNesting) {
        // Back onto the "{", so that SkipAtRule counts it and passes the whole block. This happens
        // at the seventeenth level and bounds the recursion.
        --p->pos;
        SkipAtRule(p);
        return 0;
      }
      ++p->depth;
      // A block that does not apply is parsed like the others to find its end, but stores nothing,
      // and the same then holds for blocks nested in it.
      bool inner_store = store && mask != 0 && Css_MediaApplies(p, mask);
      for (;;) {
        SkipSpaceAndMarkers(p);
        int c = Peek(p);
        if (c < 0) {
          p->error |= CSS_ERROR_STATEMENT;
          break;
        }
        if (c == '}') {
          ++p->pos;
          break;
        }
        const char* before = p->pos;
        const int parsed = ParseStatement(p, context, inner_store);
        // The bit stays in p->error, where the loops further out find it; the answer of this rule
        // does not show it.
        if (p->error & CSS_ERROR_NO_MEMORY) break;
        // The statement failed on its first byte. The debris is skipped up to a space, ";", ">" or
        // "}".
        if (!parsed && p->pos == before) {
          while (!AtEnd(p) && *p->pos != ';' && *p->pos != '>' && *p->pos != '}' &&
                 static_cast<uint8_t>(*p->pos) > ' ') {
            ++p->pos;
          }
          // A "}" is left alone, since the loop needs it to close this block.
          if (!AtEnd(p) && *p->pos != '}') ++p->pos;
          if (p->pos == before) ++p->pos;
        }
      }
      --p->depth;
      return 1;
    }
    case CSS_AT_PAGE:
    case CSS_AT_FONT_FACE: {
      if (rule->id == CSS_AT_PAGE) {
        Css_SkipSpace(p);
        CssToken page_name;
        if (Peek(p) >= 0 && Css_IsIdentByte(static_cast<uint8_t>(*p->pos))) {
          Css_ReadIdentifier(p, &page_name);
        }
        Css_SkipSpace(p);
        if (Peek(p) == ':') {
          ++p->pos;
          const CssPseudoRecord* pseudo =
              static_cast<const CssPseudoRecord*>(Css_ReadDictionaryWord(p, CSS_DICT_PSEUDOS));
          if (pseudo && pseudo->kind == CSS_PSEUDO_PAGE) p->pseudo_mask = 1u << pseudo->id;
        }
      }
      // The declarations are checked and stepped over, but no selector is made, so they do not
      // become a rule.
      CssDeclList discarded = {nullptr, nullptr};
      int ok = Css_ParseDeclarationBlock(p, &discarded);
      // Cleared so that the page's pseudo bit does not restrict what is read next.
      p->pseudo_mask = 0;
      if (!ok) SkipAtRule(p);
      return ok;
    }
    case CSS_AT_CHARSET:
    default:
      SkipAtRule(p);
      return 1;
  }
}

int ParseStatement(CssParser* p, CssSheetContext* context, bool store) {
  // The last argument keeps an @import that follows other rules or sits inside @media from being
  // handed over.
  if (Peek(p) == '@') return ParseAtRule(p, context, store, false);
  return ParseRuleSet(p, store);
}

}  // namespace

int Css_ParseSheetText(CssParser* p, const char* text, int32_t length, CssSheetContext* context) {
  if (!text || length <= 0) return 1;
  p->start = text;
  p->pos = text;
  p->end = text + length;
  p->error = 0;
  p->depth = 0;
  p->pseudo_mask = 0;
  // The import pass starts at the top whatever resume says; a rule pass goes on where the last
  // call left off.
  const int32_t from = context && !context->import_pass ? context->resume : 0;
  // Zero from here on means "finished"; it is set again just when the call stops early.
  if (context) context->resume = 0;
  if (from > 0) {
    if (from >= length) return 1;
    p->pos = text + from;
  } else {
    Css_SkipSpace(p);
    if (StartsWith(p, "@charset")) {
      p->pos += 8;
      Css_SkipSpace(p);
      CssToken name;
      if (Css_ReadString(p, &name) && Css_Scan(p, CSS_SCAN_EAT, nullptr, ';', 0)) {
        // The sheet's charset was settled by its loader; the rule is read only.
      } else {
        SkipAtRule(p);
      }
    }
    SkipSpaceAndMarkers(p);
    // More than seven bytes must remain because the byte after "@import" is examined: it must not
    // be part of an identifier, or "@imports" would be taken for an import.
    while (p->end - p->pos > 7 && p->pos[0] == '@' &&
           Str_SpanEqualsNoCase(p->pos + 1, 6, "import", 6) &&
           !Css_IsIdentByte(static_cast<uint8_t>(p->pos[7]))) {
      ParseAtRule(p, context, true, true);
      SkipSpaceAndMarkers(p);
    }
    // An import pass ends before the first rule. The sheet needs another call with import_pass off
    // to have its rules read.
    if (context && context->import_pass) return 1;
  }
  const int32_t chunk = context ? context->chunk : 0;
  // With a chunk of 4000 in a 10000-byte sheet, the first statement boundary at or after 4000 ends
  // the call, say at 4120; the next call starts there and aims for 8120. A remainder no longer
  // than the chunk is read to its end.
  const char* stop = chunk > 0 && chunk < p->end - p->pos ? p->pos + chunk : nullptr;
  for (;;) {
    SkipSpaceAndMarkers(p);
    if (AtEnd(p)) break;
    const char* before = p->pos;
    // Tested between statements alone, so a statement is not split and the call may run past the
    // chunk.
    if (stop != nullptr && before >= stop) {
      context->resume = static_cast<int32_t>(before - text);
      // The answer is the same 1 as for a finished sheet; a resume above zero is what asks for
      // another call.
      return 1;
    }
    const int parsed = ParseStatement(p, context, true);
    if (p->error & CSS_ERROR_NO_MEMORY) {
      // What was stored stays; the sheet counts as read.
      if (context) context->resume = 0;
      return -6;
    }
    if (!parsed) {
      p->error |= CSS_ERROR_STATEMENT;
      if (p->pos == before) {
        while (!AtEnd(p) && *p->pos != ';' && *p->pos != '>' && *p->pos != '}' &&
               static_cast<uint8_t>(*p->pos) > ' ') {
          ++p->pos;
        }
        // At the top level no block is open, so unlike in @media a stray "}" is stepped over too.
        if (!AtEnd(p)) ++p->pos;
        if (p->pos == before) ++p->pos;
      }
    }
  }
  return 1;
}

int Css_ParseAuthorSheet(CssParser* p, CssSheetContext* sheet) {
  p->origin = CSS_ORIGIN_AUTHOR;
  p->base_url = sheet->base_url;
  p->charset = sheet->charset;
  // Declarations go to the same arena as the rules that point to them, so both end together.
  p->decl_arena = &p->store.arena;
  return Css_ParseSheetText(p, sheet->text, sheet->length, sheet);
}

// ---- Built-in rules and the parser's life ----

int Css_AddRule(CssParser* p, const void* element, int32_t element_index,
                const CssSimpleSelector* simple, const CssPropertyRecord* property,
                const DeclarationRecord* value, int64_t order) {
  CssArena* arena = &p->store.arena;
  auto* compound = static_cast<CssCompound*>(Css_ArenaAlloc(arena, sizeof(CssCompound)));
  auto* sel = static_cast<CssSelector*>(Css_ArenaAlloc(arena, sizeof(CssSelector)));
  auto* list = static_cast<CssDeclList*>(Css_ArenaAlloc(arena, sizeof(CssDeclList)));
  if (!compound || !sel || !list) return 0;
  compound->element = element;
  compound->element_index = element ? element_index : -1;
  uint32_t ids = 0, classes = 0;
  if (simple) {
    auto* copy = static_cast<CssSimpleSelector*>(Css_ArenaAlloc(arena, sizeof(CssSimpleSelector)));
    if (!copy) return 0;
    *copy = *simple;
    // The rule takes a single simple selector; whatever the caller's one was linked to is left
    // out.
    copy->next = nullptr;
    // The texts are copied, so the caller's may go away after the call. The pseudo record is
    // shared by pointer and has to stay.
    if (simple->name) copy->name = ArenaText(arena, simple->name, simple->name_length);
    if (simple->value) copy->value = ArenaText(arena, simple->value, simple->value_length);
    if ((simple->name && !copy->name) || (simple->value && !copy->value)) return 0;
    compound->parts = copy;
    if (simple->kind == CSS_SEL_ID) {
      ids = 1;
    } else {
      classes = 1;
    }
    if (simple->pseudo) sel->pseudo_mask = 1u << simple->pseudo->id;
  }
  sel->chain = compound;
  // A negative order asks for the usual rank from origin and counts; zero or more is used as
  // given.
  sel->order =
      order < 0 ? Css_AddSpecificity(Css_InitSpecificity(p->origin), ids, classes, element ? 1 : 0)
                : static_cast<uint32_t>(order);
  sel->rules_tail = &sel->rules;
  FinishSelector(sel);
  // The declaration, stored under the rule's order with a lowered sequence.
  uint32_t saved_order = p->order;
  int32_t saved_sequence = p->sequence;
  CssArena* saved_arena = p->decl_arena;
  p->order = sel->order;
  p->decl_arena = arena;
  // A saved sequence of 5 becomes 5 - 1073741824, far below the numbers that parsed declarations
  // get.
  p->sequence = saved_sequence - kBuiltinSequenceDrop;
  CssDeclEntry entry;
  Css_InitDeclEntry(&entry, property->id);
  entry.flags = 0;
  DeclRecordBuffer buffer;
  std::memset(&buffer, 0, sizeof(buffer));
  // Records differ in size by kind, so just the part that belongs to this kind is read from the
  // caller.
  std::memcpy(&buffer, value, static_cast<size_t>(Css_RecordSize(value->kind)));
  int ok = Css_StoreValues(p, 1, &entry, &buffer, list);
  // Restored before the result is tested, so that a failure does not leave the parser with the
  // borrowed values.
  p->order = saved_order;
  p->sequence = saved_sequence;
  p->decl_arena = saved_arena;
  if (!ok) return 0;
  CssRuleEntry* previous = nullptr;
  return AddRuleEntry(&p->store, sel, list, &previous);
}

static int LoadBuiltinSheets(CssParser* p) {
  const HtmlElementInfo* anchor = Doc_LookupHtmlTag("a", 1);
  const CssPropertyRecord* color = Css_PropertyById(CSS_PROP_COLOR);
  DeclRecordBuffer blue;
  std::memset(&blue, 0, sizeof(blue));
  blue.record.property = CSS_PROP_COLOR;
  blue.record.kind = CSS_KIND_COLOR;
  blue.record.keyword = CSS_CODE_VALUE;
  blue.record.value = 0x0000FF;
  p->origin = CSS_ORIGIN_DEFAULT;
  for (int pseudo : {CSS_PSEUDO_LINK, CSS_PSEUDO_VISITED}) {
    CssSimpleSelector simple = {};
    simple.kind = CSS_SEL_PSEUDO;
    simple.pseudo = &kCssPseudoRecords[pseudo];
    // The explicit order of 0 bypasses the computed rank, so the selector's own specificity does
    // not raise these rules.
    if (!Css_AddRule(p, anchor, Doc_NameId(anchor), &simple, color, &blue.record, 0)) return 0;
  }
  uint32_t flags = p->owner ? p->owner->css_flags : 0;
  p->decl_arena = &p->store.arena;
  StrBuf sheets[2] = {p->env->default_sheet, p->env->user_sheet};
  uint32_t skip[2] = {CSS_VIEW_NO_DEFAULT_SHEET, CSS_VIEW_NO_USER_SHEET};
  for (int i = 0; i < 2; ++i) {
    // An owner's flags can leave out either sheet independently of the other.
    if (!sheets[i] || (flags & skip[i])) continue;
    p->origin = i == 0 ? CSS_ORIGIN_DEFAULT : CSS_ORIGIN_USER;
    const char* text = static_cast<const char*>(Mem_LockBuffer(sheets[i]));
    // Without a context there are no chunks and no import is handed over, so the sheet is read in
    // one go. The buffer stays locked meanwhile because tokens point into it; texts of selectors
    // are copied to the arena.
    Css_ParseSheetText(p, text, Str_BufLength(sheets[i]), nullptr);
    Mem_UnlockBuffer(sheets[i]);
  }
  // These pointed into a buffer that is now unlocked.
  p->start = p->pos = p->end = nullptr;
  return 1;
}

static void ClearStore(CssRuleStore* store, bool keep_memory) {
  // Has to come first: the atoms are reached through the table and its values, which the lines
  // below take away.
  CssValueIndex::ForEach(&store->values, [](CssValue* v) {
    uint8_t kind = v->value.record.kind;
    if (kind == CSS_KIND_TEXT || kind == CSS_KIND_URL) {
      StrAtom atom = Css_RecordAtom(&v->value.record);
      if (atom) Str_AtomRelease(atom);
    }
  });
  Css_FreeShareTable(&store->values);
  Css_FreeShareTable(&store->selectors);
  Css_FreeShareTable(&store->lists);
  // The arena is carried around the memset in a local copy; clearing it with the store would lose
  // the chunks it keeps.
  CssArena arena = store->arena;
  if (keep_memory) {
    Css_ArenaClear(&arena);
  } else {
    Css_ArenaFree(&arena);
  }
  std::memset(store, 0, sizeof(*store));
  store->arena = arena;
}

static void CopyDevice(CssParser* p) {
  std::memcpy(p->device, p->env->device, sizeof(p->device));
}

int Css_OpenParser(CssParser* p, CssEnvironment* env, const CssOwner* owner) {
  // Nothing is freed here, so a parser that was open before must be closed first. The environment
  // and the owner are kept as pointers and have to outlive the parser.
  std::memset(p, 0, sizeof(*p));
  p->env = env;
  p->owner = owner;
  CopyDevice(p);
  p->decl_arena = &p->store.arena;
  if (!LoadBuiltinSheets(p)) {
    ClearStore(&p->store, false);
    return 0;
  }
  return 1;
}

void Css_ResetParser(CssParser* p) {
  CopyDevice(p);
  Mem_Free(p->held);
  p->held = nullptr;
  p->held_capacity = 0;
  p->start = p->pos = p->end = nullptr;
  p->error = 0;
  // Numbering starts over, which fits because the declarations numbered so far are dropped with
  // the store.
  p->sequence = 0;
  p->order = 0;
  p->pseudo_mask = 0;
  p->depth = 0;
  // The chunks move to the spare list, so reading the next sheets can reuse them without new
  // allocations.
  ClearStore(&p->store, true);
  p->decl_arena = &p->store.arena;
  // The built-in rules went with the store and are read again, which also picks up sheet texts
  // changed in the environment.
  LoadBuiltinSheets(p);
}

void Css_CloseParser(CssParser* p) {
  // Frees what the parser owns. The environment and the owner belong to the caller and are left
  // alone.
  ClearStore(&p->store, false);
  Css_ArenaFree(&p->attribute_arena);
  Mem_Free(p->list_scratch);
  p->list_scratch = nullptr;
  Mem_Free(p->held);
  p->held = nullptr;
  p->held_capacity = 0;
}
