/*
 * Scans mail-style header fields, addresses, parameters and multipart boundary lines in a buffer
 * that may be cut at any byte. Without final_flag, a scanner that reaches the end too early
 * answers MIME_SCAN_MORE and leaves the caller's scan where it was, so the call can be repeated
 * with more bytes; with the flag, the end of the buffer is the end of the input. Larger scanners
 * get this by running smaller ones on a copy of the scan and storing it back once the outcome is
 * known. Tokens and event spans point into the input and live only as long as it does.
 */
#include "net/mime_scan.h"

#include "base/bytes.h"
#include "base/mem.h"

namespace {

inline bool IsBlank(uint8_t b) {
  return b == ' ' || b == '\t';
}
inline bool IsControl(uint8_t b) {
  return b < 0x20 || b == 0x7F;
}
// The RFC 822 specials.
inline bool IsSpecial(uint8_t b) {
  switch (b) {
    case '(': case ')': case '<': case '>': case '@': case ',': case ';': case ':':
    case '\\': case '"': case '.': case '[': case ']':
      return true;
    default:
      return false;
  }
}

inline uint8_t At(const MimeScan* s, int32_t i) {
  return static_cast<uint8_t>(s->text.rest[i]);
}
// A negative rest_length counts as nothing left, so the offset loops that take their limit from
// here don't run.
inline int32_t Left(const MimeScan* s) {
  return s->text.rest_length > 0 ? s->text.rest_length : 0;
}
// There is no bounds check; callers pass an n that they have already measured against Left.
inline void Consume(MimeScan* s, int32_t n) {
  s->text.rest += n;
  s->text.rest_length -= n;
}
inline void SetToken(MimeScan* s, const char* at, int32_t length) {
  s->text.token = at;
  s->text.token_length = length;
}
inline void SetToken2(MimeScan* s, const char* at, int32_t length) {
  s->token2 = at;
  s->token2_length = length;
}

// The line-end test at offset i of rest.
int LineEndAt(const MimeScan* s, int32_t i, int final_flag, bool strict) {
  int32_t n = Left(s);
  if (i >= n) return final_flag ? MIME_LINE_END_OF_INPUT : MIME_LINE_MORE;
  uint8_t b = At(s, i);
  if (b == '\r') {
    if (i + 1 < n) {
      // A CR as the last byte of a cut buffer can't be judged yet, since its LF may come with the
      // next bytes. Counting it as a lone CR would make that LF a second line end.
      if (At(s, i + 1) == '\n') return 2;
    } else if (!final_flag) {
      return MIME_LINE_MORE;
    }
    return strict ? MIME_LINE_LONE : 1;
  }
  if (b == '\n') return strict ? MIME_LINE_LONE : 1;
  return 0;
}

// Where a word of the given kind ends, from offset i.
int32_t RunEnd(const MimeScan* s, int32_t i, uint32_t options, bool token_kind) {
  int32_t n = Left(s);
  while (i < n) {
    uint8_t b = At(s, i);
    if (b == ' ' || IsControl(b)) break;
    if ((options & MIME_OPT_HIGH_ENDS) && b >= 0x80) break;
    if (token_kind) {
      if (b != '.' && IsSpecial(b)) break;
      if (b == '/' || b == '?' || b == '=') break;
    } else {
      if (IsSpecial(b)) break;
      if ((options & MIME_OPT_NO_COMMENTS) && (b == '?' || b == '&' || b == '=')) break;
    }
    ++i;
  }
  return i;
}

}  // namespace

int Mime_LineEnd(MimeScan* scan, int final_flag, int strict) {
  return LineEndAt(scan, 0, final_flag, strict != 0);
}

// Takes blanks and folds, where a fold is a line end followed by a blank. In " \r\n\tx" the blank
// is 1 byte, the line end 2 and the tab 1, so the token has 4 bytes and rest starts at "x". The
// token may be empty.
int Mime_SkipFoldingSpace(MimeScan* scan, int final_flag, uint32_t options) {
  const bool strict = options & MIME_OPT_STRICT_LINES;
  int32_t n = Left(scan), i = 0;
  for (;;) {
    while (i < n && IsBlank(At(scan, i))) ++i;
    if (i >= n) {
      if (!final_flag) return MIME_SCAN_MORE;
      break;
    }
    int le = LineEndAt(scan, i, final_flag, strict);
    if (le == MIME_LINE_MORE) return MIME_SCAN_MORE;
    if (le <= 0) break;
    // The line end is the last thing in the buffer, so whether it is a fold depends on the next
    // byte. At the end of the input it is no fold and stays unread.
    if (i + le >= n) {
      if (!final_flag) return MIME_SCAN_MORE;
      break;
    }
    // Leaving before i is moved keeps the line end in rest, where the caller can still see that
    // the field is over.
    if (!IsBlank(At(scan, i + le))) break;  // the field ends here
    i += le;
  }
  SetToken(scan, scan->text.rest, i);
  Consume(scan, i);
  return MIME_SCAN_FOUND;
}

// Skips any mix of folding space and parenthesised comments; the token covers everything skipped.
// With MIME_OPT_NO_COMMENTS it skips nothing at all, not even blanks, and still answers found.
int Mime_SkipCfws(MimeScan* scan, int final_flag, uint32_t options) {
  const char* start = scan->text.rest;
  if (options & MIME_OPT_NO_COMMENTS) {
    SetToken(scan, start, 0);
    return MIME_SCAN_FOUND;
  }
  MimeScan s = *scan;
  for (;;) {
    int r = Mime_SkipFoldingSpace(&s, final_flag, options);
    if (r != MIME_SCAN_FOUND) return r;
    if (Left(&s) == 0 || At(&s, 0) != '(') break;
    r = Mime_ScanDelimited(&s, final_flag, options, MIME_DELIM_COMMENT);
    // An unclosed comment makes the whole skip malformed, and *scan keeps its old position because
    // only the copy has moved.
    if (r != MIME_SCAN_FOUND) return r;
  }
  *scan = s;
  SetToken(scan, start, int32_t(s.text.rest - start));
  return MIME_SCAN_FOUND;
}

// Scans a quoted string, comment or literal with its delimiters; the token includes both. If the
// first byte opens none of the allowed kinds, the answer is still found, but with an empty token
// and nothing consumed, so callers have to look at the length.
int Mime_ScanDelimited(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed) {
  const char* start = scan->text.rest;
  uint32_t kind = 0;
  uint8_t close = 0;
  if (Left(scan) > 0) {
    switch (At(scan, 0)) {
      case '"': kind = MIME_DELIM_QUOTED; close = '"'; break;
      case '(': kind = MIME_DELIM_COMMENT; close = ')'; break;
      case '[': kind = MIME_DELIM_LITERAL; close = ']'; break;
      default: break;
    }
  }
  if (!(kind & allowed)) {
    SetToken(scan, start, 0);
    return MIME_SCAN_FOUND;
  }
  MimeScan s = *scan;
  Consume(&s, 1);
  int r = Mime_ScanDelimitedBody(&s, final_flag, options, kind);
  if (r != MIME_SCAN_FOUND) return r;
  if (Left(&s) == 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  // The body can also stop at a line end that closes the field, or at a "[" inside a literal.
  // Neither is the closing byte, so the construct is malformed.
  if (At(&s, 0) != close) return MIME_SCAN_MALFORMED;
  Consume(&s, 1);
  *scan = s;
  SetToken(scan, start, int32_t(s.text.rest - start));
  return MIME_SCAN_FOUND;
}

// Scans up to, but not including, the closing byte of the given kind; MIME_DELIM_TEXT has none and
// runs to the end of the field. A final input that ends first is still found, and
// Mime_ScanDelimited then notices the missing closer.
int Mime_ScanDelimitedBody(MimeScan* scan, int final_flag, uint32_t options, uint32_t kind) {
  const bool strict = options & MIME_OPT_STRICT_LINES;
  int32_t n = Left(scan), i = 0, depth = 0;
  while (i < n) {
    uint8_t b = At(scan, i);
    if (b == '\r' || b == '\n') {
      int le = LineEndAt(scan, i, final_flag, strict);
      if (le == MIME_LINE_MORE) return MIME_SCAN_MORE;
      if (le == MIME_LINE_LONE) return MIME_SCAN_MALFORMED;
      // As with folding space, a line end at the end of the buffer needs one more byte to show
      // whether the field continues.
      if (i + le >= n) {
        if (!final_flag) return MIME_SCAN_MORE;
        break;
      }
      if (!IsBlank(At(scan, i + le))) break;  // the line break ends the field
      i += le;                                // a fold belongs to the text
      continue;
    }
    if (kind != MIME_DELIM_TEXT && b == '\\') {
      if (i + 1 >= n) {
        if (!final_flag) return MIME_SCAN_MORE;
        // At the end of the input, a backslash with nothing after it is taken as an ordinary last
        // byte.
        ++i;
        break;
      }
      // Both bytes are passed over together, so an escaped quote, bracket or parenthesis neither
      // closes the text nor changes the depth.
      i += 2;  // a quoted pair
      continue;
    }
    if (kind == MIME_DELIM_QUOTED && b == '"') break;
    if (kind == MIME_DELIM_LITERAL && (b == '[' || b == ']')) break;
    if (kind == MIME_DELIM_COMMENT) {
      if (b == '(') {
        ++depth;
      } else if (b == ')') {
        // Comments nest. For "(a(b)c)" the body starts at "a"; the inner "(" raises depth to 1,
        // its ")" brings it back to 0, and the last ")" ends the body, leaving the token "a(b)c".
        if (depth == 0) break;
        --depth;
      }
    }
    ++i;
  }
  // Reaching the end of a cut buffer without a stopping byte means that the text may go on.
  if (i >= n && !final_flag) return MIME_SCAN_MORE;
  SetToken(scan, scan->text.rest, i);
  Consume(scan, i);
  return MIME_SCAN_FOUND;
}

int Mime_ScanUnstructured(MimeScan* scan, int final_flag, uint32_t options) {
  return Mime_ScanDelimitedBody(scan, final_flag, options, MIME_DELIM_TEXT);
}

// Scans one word with the comments and folding space around it. The token is the bare word, with
// its delimiters if it is quoted or a literal, and token2 the whole stretch consumed. An empty
// word is malformed, so a found word has at least one byte.
int Mime_ScanWord(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed) {
  const char* start = scan->text.rest;
  MimeScan s = *scan;
  int r = Mime_SkipCfws(&s, final_flag, options);
  if (r != MIME_SCAN_FOUND) return r;
  if (Left(&s) == 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  const char* word = s.text.rest;
  int32_t word_length = 0;
  uint8_t b = At(&s, 0);
  // A quote or bracket whose kind isn't allowed falls to the other branch, where RunEnd stops at
  // once and the empty word is rejected.
  if ((b == '"' && (allowed & MIME_WORD_QUOTED)) || (b == '[' && (allowed & MIME_WORD_LITERAL))) {
    r = Mime_ScanDelimited(&s, final_flag, options, MIME_DELIM_QUOTED | MIME_DELIM_LITERAL);
    if (r != MIME_SCAN_FOUND) return r;
    word_length = s.text.token_length;
  } else if (allowed & (MIME_WORD_TOKEN | MIME_WORD_ATOM)) {
    int32_t end = RunEnd(&s, 0, options, allowed & MIME_WORD_TOKEN);
    if (end >= Left(&s) && !final_flag) return MIME_SCAN_MORE;  // the word may go on
    word_length = end;
    Consume(&s, end);
  }
  if (word_length == 0) return MIME_SCAN_MALFORMED;
  r = Mime_SkipCfws(&s, final_flag, options);
  if (r != MIME_SCAN_FOUND) return r;
  *scan = s;
  SetToken(scan, word, word_length);
  SetToken2(scan, start, int32_t(s.text.rest - start));
  return MIME_SCAN_FOUND;
}

// Scans words joined by dots. Each word takes the space and comments around it, so "a . b" is
// accepted and its token runs from "a" to "b" with the blanks inside. token2 also covers what
// surrounds the whole.
int Mime_ScanDotWords(MimeScan* scan, int final_flag, uint32_t options, uint32_t allowed) {
  const char* start = scan->text.rest;
  MimeScan s = *scan;
  int r = Mime_ScanWord(&s, final_flag, options, allowed);
  if (r != MIME_SCAN_FOUND) return r;
  const char* first = s.text.token;
  const char* last_end = s.text.token + s.text.token_length;
  for (;;) {
    if (Left(&s) == 0) {
      if (!final_flag) return MIME_SCAN_MORE;
      break;
    }
    if (At(&s, 0) != '.') break;
    // The dot and the word after it are tried on a second copy. For a final "a.b." the last try
    // fails, s still stands before the second dot, and the token is "a.b" with "." left in rest.
    MimeScan t = s;
    Consume(&t, 1);
    r = Mime_ScanWord(&t, final_flag, options, allowed);
    if (r == MIME_SCAN_MORE) return r;
    if (r != MIME_SCAN_FOUND) break;  // a "." that no word follows is not taken
    last_end = t.text.token + t.text.token_length;
    s = t;
  }
  *scan = s;
  SetToken(scan, first, int32_t(last_end - first));
  SetToken2(scan, start, int32_t(s.text.rest - start));
  return MIME_SCAN_FOUND;
}

namespace {

// local-part "@" domain; the token spans both.
int ScanAddrSpec(MimeScan* scan, int final_flag, uint32_t options) {
  MimeScan s = *scan;
  int r = Mime_ScanDotWords(&s, final_flag, options, MIME_WORD_ATOM | MIME_WORD_QUOTED);
  if (r != MIME_SCAN_FOUND) return r;
  const char* first = s.text.token;
  // The domain has to follow, so a lone local part is malformed at the end of the input and
  // unfinished before it.
  if (Left(&s) == 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  if (At(&s, 0) != '@') return MIME_SCAN_MALFORMED;
  Consume(&s, 1);
  r = Mime_ScanDotWords(&s, final_flag, options, MIME_WORD_ATOM | MIME_WORD_LITERAL);
  if (r != MIME_SCAN_FOUND) return r;
  const char* last_end = s.text.token + s.text.token_length;
  *scan = s;
  // token2 still holds the domain's stretch from the last Mime_ScanDotWords; Mime_ScanAddress
  // replaces it.
  SetToken(scan, first, int32_t(last_end - first));
  return MIME_SCAN_FOUND;
}

// Expects the byte at the front (after nothing): consumed and CFWS after it.
int Expect(MimeScan* s, int final_flag, uint32_t options, uint8_t byte) {
  if (Left(s) == 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  if (At(s, 0) != byte) return MIME_SCAN_MALFORMED;
  Consume(s, 1);
  return Mime_SkipCfws(s, final_flag, options);
}

// phrase "<" [route ":"] addr-spec ">"
int ScanAngleAddress(MimeScan* scan, int final_flag, uint32_t options) {
  MimeScan s = *scan;
  int r = Mime_SkipCfws(&s, final_flag, options);
  if (r != MIME_SCAN_FOUND) return r;
  const char* phrase = s.text.rest;
  const char* phrase_end = phrase;
  // If the input runs out before "<", the loop just ends and Expect decides between more and
  // malformed.
  while (Left(&s) > 0 && At(&s, 0) != '<') {
    r = Mime_ScanWord(&s, final_flag, options, MIME_WORD_ATOM | MIME_WORD_QUOTED);
    if (r != MIME_SCAN_FOUND) return r;
    // The end of the last word is kept so that the space and comments before "<" stay out of the
    // phrase.
    phrase_end = s.text.token + s.text.token_length;
  }
  r = Expect(&s, final_flag, options, '<');
  if (r != MIME_SCAN_FOUND) return r;
  if (Left(&s) > 0 && At(&s, 0) == '@') {  // a route: "@" domains separated by ","
    for (;;) {
      r = Expect(&s, final_flag, options, '@');
      if (r != MIME_SCAN_FOUND) return r;
      r = Mime_ScanDotWords(&s, final_flag, options, MIME_WORD_ATOM | MIME_WORD_LITERAL);
      if (r != MIME_SCAN_FOUND) return r;
      if (Left(&s) == 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
      if (At(&s, 0) != ',') break;
      Consume(&s, 1);
      r = Mime_SkipCfws(&s, final_flag, options);
      if (r != MIME_SCAN_FOUND) return r;
    }
    r = Expect(&s, final_flag, options, ':');
    if (r != MIME_SCAN_FOUND) return r;
  }
  r = ScanAddrSpec(&s, final_flag, options);
  if (r != MIME_SCAN_FOUND) return r;
  const char* spec = s.text.token;
  int32_t spec_length = s.text.token_length;
  r = Expect(&s, final_flag, options, '>');
  if (r != MIME_SCAN_FOUND) return r;
  *scan = s;
  SetToken(scan, spec, spec_length);
  SetToken2(scan, phrase, int32_t(phrase_end - phrase));
  return MIME_SCAN_FOUND;
}

}  // namespace

// Tries a plain address first and the angle form second, both from the same start. A plain address
// leaves token2 empty, which tells the caller that no phrase was given. MIME_OPT_BARE_ADDRESSES
// rules out the second try.
int Mime_ScanAddress(MimeScan* scan, int final_flag, uint32_t options) {
  MimeScan s = *scan;
  int r = ScanAddrSpec(&s, final_flag, options);
  if (r == MIME_SCAN_FOUND) {
    *scan = s;
    SetToken2(scan, s.text.token, 0);
    return r;
  }
  if (options & MIME_OPT_BARE_ADDRESSES) return r;
  int angle = ScanAngleAddress(scan, final_flag, options);
  // A cut "a@b" is unfinished as a plain address but malformed in the angle form, since no word
  // can start at "@". The plain form may still succeed with more bytes, so its answer counts.
  if (angle == MIME_SCAN_MALFORMED && r == MIME_SCAN_MORE) return r;
  return angle;
}

// Takes addresses separated by commas for as long as they parse. One good address is enough for
// success; with none, the token is empty, rest doesn't move and the answer is malformed.
int Mime_ScanAddressList(TextScan* scan, int final_flag, int options) {
  const char* start = scan->rest;
  MimeScan s = {*scan, nullptr, 0};
  const char* taken_end = nullptr;  // end of the last address taken
  MimeScan after = s;               // the scan right behind it
  for (;;) {
    MimeScan t = s;
    int r = Mime_ScanAddress(&t, final_flag, uint32_t(options));
    if (r == MIME_SCAN_MORE) return r;
    if (r != MIME_SCAN_FOUND) break;
    taken_end = t.text.token + t.text.token_length;
    // after is saved before the comma is consumed. If no valid address follows the comma, the list
    // ends at this point and the comma stays in rest.
    after = t;
    if (Left(&t) == 0) {
      // A comma and another address may still arrive, so a list that reaches the end of a cut
      // buffer isn't settled.
      if (!final_flag) return MIME_SCAN_MORE;
      break;
    }
    if (At(&t, 0) != ',') break;
    Consume(&t, 1);
    s = t;
  }
  if (!taken_end) {
    scan->token = start;
    scan->token_length = 0;
    return MIME_SCAN_MALFORMED;
  }
  scan->token = start;
  scan->token_length = int32_t(taken_end - start);
  scan->rest = after.text.rest;
  scan->rest_length = after.text.rest_length;
  return MIME_SCAN_FOUND;
}

namespace {

// Skips a malformed field: its line and the continuation lines after it.
int SkipMalformedField(MimeScan* scan, int final_flag) {
  int32_t n = Left(scan), i = 0;
  for (;;) {
    while (i < n && At(scan, i) != '\r' && At(scan, i) != '\n') ++i;
    if (i >= n) {
      if (!final_flag) return MIME_SCAN_MORE;
      break;
    }
    i += (At(scan, i) == '\r' && i + 1 < n && At(scan, i + 1) == '\n') ? 2 : 1;
    if (At(scan, i - 1) == '\r' && i >= n && !final_flag) return MIME_SCAN_MORE;  // LF may follow
    if (i >= n) {
      if (!final_flag) return MIME_SCAN_MORE;  // a continuation may follow
      break;
    }
    // A line that starts with a blank continues the bad field and is skipped with it; any other
    // byte starts something new.
    if (!IsBlank(At(scan, i))) break;
  }
  SetToken(scan, scan->text.rest, i);
  SetToken2(scan, scan->text.rest, 0);
  Consume(scan, i);
  return MIME_SCAN_MALFORMED;
}

}  // namespace

// Scans one "name: value" field with its line end; the token is the value and token2 the name. A
// malformed field is consumed with its continuation lines, so the next call starts behind it. With
// no input left and final_flag set, the answer is malformed and nothing is consumed, so a loop has
// to check for the end itself.
int Mime_ScanHeaderField(MimeScan* scan, int final_flag, uint32_t options) {
  const bool strict = options & MIME_OPT_STRICT_LINES;
  int32_t n = Left(scan), i = 0;
  while (i < n) {
    uint8_t b = At(scan, i);
    if (b == ':' || b == ' ' || IsControl(b) || ((options & MIME_OPT_HIGH_ENDS) && b >= 0x80))
      break;
    ++i;
  }
  if (i >= n && !final_flag) return MIME_SCAN_MORE;
  // The colon has to follow the name directly; an empty name, a blank before the colon or a line
  // without a colon makes the field malformed.
  if (i == 0 || i >= n || At(scan, i) != ':') return SkipMalformedField(scan, final_flag);
  MimeScan s = *scan;
  Consume(&s, i + 1);
  while (Left(&s) > 0 && IsBlank(At(&s, 0))) Consume(&s, 1);
  // In "Subject: hi\r\nX" the colon is at 7, so 8 bytes and one blank are consumed and the value
  // is "hi". The "X" proves that the line end is no fold. Without it, a cut buffer answers more.
  int r = Mime_ScanUnstructured(&s, final_flag, options);
  if (r == MIME_SCAN_MORE) return r;
  if (r != MIME_SCAN_FOUND) return SkipMalformedField(scan, final_flag);
  const char* value = s.text.token;
  int32_t value_length = s.text.token_length;
  int le = LineEndAt(&s, 0, final_flag, strict);
  if (le == MIME_LINE_MORE) return MIME_SCAN_MORE;
  if (le == MIME_LINE_LONE) return SkipMalformedField(scan, final_flag);
  // At the end of the input there is no line end to take, and the value simply stops there.
  if (le > 0) Consume(&s, le);
  const char* name = scan->text.rest;
  *scan = s;
  SetToken(scan, value, value_length);
  SetToken2(scan, name, i);
  return MIME_SCAN_FOUND;
}

namespace {

// From offset i, the next ";" outside double quotes, or n. *open is set
// when a quoted string runs to the end.
int32_t NextSemicolon(const MimeScan* s, int32_t i, bool* open) {
  int32_t n = Left(s);
  *open = false;
  while (i < n) {
    uint8_t b = At(s, i);
    if (b == ';') return i;
    if (b == '"') {
      ++i;
      while (i < n && At(s, i) != '"') i += (At(s, i) == '\\') ? 2 : 1;
      if (i >= n) {
        *open = true;
        return n;
      }
    }
    ++i;
  }
  return n;
}

// Trims line breaks as well as blanks, because a folded value can have them at either end.
inline void TrimBlanks(const char** p, int32_t* n) {
  while (*n > 0 && (IsBlank(uint8_t(**p)) || **p == '\r' || **p == '\n')) {
    ++*p;
    --*n;
  }
  while (*n > 0 && (IsBlank(uint8_t((*p)[*n - 1])) || (*p)[*n - 1] == '\r' || (*p)[*n - 1] == '\n'))
    --*n;
}

}  // namespace

// Takes the parameter after the next ";", passing over whatever stands before it; the token is the
// value and token2 the name. Rest is left on the following ";", ready for the next call. Quotes
// stay in the value. A missing ";" in final input, or a parameter without "=", is malformed and
// leaves the scan unmoved.
int Mime_ScanParameter(MimeScan* scan, int final_flag, uint32_t options) {
  bool open;
  int32_t n = Left(scan);
  int32_t first = NextSemicolon(scan, 0, &open);
  if (first >= n) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  int32_t stop = NextSemicolon(scan, first + 1, &open);
  if (stop >= n && !final_flag) return MIME_SCAN_MORE;
  const char* p = scan->text.rest + first + 1;
  // For "a/b; c=d; e=f", first is 3 and stop is 8, so length is 8 - 3 - 1 = 4 for " c=d". Trimming
  // leaves "c=d", with the name "c" and the value "d".
  int32_t length = stop - first - 1;
  TrimBlanks(&p, &length);
  // An empty parameter, as in ";;", is found with empty name and value and is consumed, so a
  // caller's loop still moves on.
  if (length == 0) {
    SetToken(scan, p, 0);
    SetToken2(scan, p, 0);
    Consume(scan, stop);
    return MIME_SCAN_FOUND;
  }
  // A scan over just this parameter lets RunEnd find the end of the name without running into the
  // next one.
  MimeScan inner = {{p, length, p, 0}, p, 0};
  int32_t name_end = RunEnd(&inner, 0, options, true);
  int32_t j = name_end;
  while (j < length && IsBlank(uint8_t(p[j]))) ++j;
  if (name_end == 0 || j >= length || p[j] != '=') return MIME_SCAN_MALFORMED;
  const char* value = p + j + 1;
  int32_t value_length = length - j - 1;
  TrimBlanks(&value, &value_length);
  SetToken(scan, value, value_length);
  SetToken2(scan, p, name_end);
  Consume(scan, stop);
  return MIME_SCAN_FOUND;
}

// ---- Header fields and boundaries -----------------------------------------------------------

int Mime_ReadHeaderField(MimeScan* scan, int final_flag, uint32_t options, MimeEvent* event) {
  const char* start = scan->text.rest;
  MimeScan s = *scan;
  event->token.kind = MIME_EVENT_NONE;
  int r = Mime_ScanHeaderField(&s, final_flag, options);
  if (r == MIME_SCAN_MORE) return r;
  if (r != MIME_SCAN_FOUND) {
    *scan = s;  // the malformed lines are consumed
    return r;
  }
  // Is this the last field? An empty line or the end of the input follows.
  int le = LineEndAt(&s, 0, final_flag, options & MIME_OPT_STRICT_LINES);
  // A field can't be reported until it is known whether it is the last one, so a cut buffer holds
  // it back and the next call scans it again.
  if (le == MIME_LINE_MORE) return MIME_SCAN_MORE;
  event->token.kind = (le > 0 || le == MIME_LINE_END_OF_INPUT) ? MIME_EVENT_LAST_FIELD
                                                                : MIME_EVENT_FIELD;
  event->span1 = {start, int32_t(s.text.rest - start)};
  event->span2 = {s.token2, s.token2_length};
  event->span3 = {s.text.token, s.text.token_length};
  *scan = s;
  return MIME_SCAN_FOUND;
}

// Answers 1 and the first "boundary" parameter if the field is Content-Type, otherwise 0. The
// field has been read in full, so the parameters are scanned as final input.
int Mime_FindBoundaryParam(MultipartFilter*, const MimeEvent* field, MimeSpan* out_boundary) {
  if (!Str_SpanEqualsCStrNoCase(field->span2.data, field->span2.length, "content-type")) return 0;
  MimeScan s = {{field->span3.data, field->span3.length, field->span3.data, 0}, nullptr, 0};
  for (;;) {
    int r = Mime_ScanParameter(&s, 1, 0);
    if (r == MIME_SCAN_MALFORMED) {
      // Skip the parameter without "=" and go on with the next one.
      bool open;
      // A malformed answer leaves the scan unmoved, so it has to be advanced here. Starting at 1
      // when a ";" is in front makes sure that the search passes it; otherwise the loop would find
      // the same one forever. No further ";" means no parameters are left.
      int32_t next = NextSemicolon(&s, Left(&s) > 0 && At(&s, 0) == ';' ? 1 : 0, &open);
      if (next >= Left(&s)) return 0;
      Consume(&s, next);
      continue;
    }
    if (r != MIME_SCAN_FOUND) return 0;
    if (Str_SpanEqualsCStrNoCase(s.token2, s.token2_length, "boundary")) {
      const char* v = s.text.token;
      int32_t n = s.text.token_length;
      // Only the outer quotes are removed; escapes inside stay as they are. The length test keeps
      // a single quote byte from being taken as both ends.
      if (n >= 2 && v[0] == '"' && v[n - 1] == '"') {
        ++v;
        n -= 2;
      }
      *out_boundary = {v, n};
      return 1;
    }
    if (Left(&s) == 0) return 0;
  }
}

// Matches a line end, "--", the boundary, an optional "--" and trailing blanks. The line end in
// front belongs to the delimiter and not to the body before it; bare_start permits its absence.
// Nothing is consumed unless the whole line matches.
int Mime_MatchBoundaryLine(MimeScan* scan, int final_flag, StrAtom boundary, uint32_t options,
                           MimeEvent* event, int bare_start) {
  const bool strict = options & MIME_OPT_STRICT_LINES;
  const char* b = Str_AtomText(boundary);
  int32_t blen = Str_AtomLength(boundary);
  int32_t n = Left(scan);
  int32_t i = 0;
  int le = LineEndAt(scan, 0, final_flag, strict);
  if (le > 0) {
    i = le;
  } else if (le == MIME_LINE_MORE) {
    return MIME_SCAN_MORE;
  } else if (!(bare_start && le == 0)) {
    return MIME_SCAN_MALFORMED;
  }
  // "--" and the boundary, byte for byte; a cut match waits for more.
  auto match = [&](const char* text, int32_t length) -> int {
    int32_t k = 0;
    while (k < length && i + k < n) {
      if (uint8_t(scan->text.rest[i + k]) != uint8_t(text[k])) return MIME_SCAN_MALFORMED;
      ++k;
    }
    if (k < length) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
    i += length;
    return MIME_SCAN_FOUND;
  };
  int r = match("--", 2);
  if (r != MIME_SCAN_FOUND) return r;
  const char* text_at = scan->text.rest + i;
  r = match(b, blen);
  if (r != MIME_SCAN_FOUND) return r;
  bool closing = false;
  // One "-" behind the boundary commits to the closing form, so with the boundary "abc" the line
  // "--abc-x" is malformed.
  if (i < n && At(scan, i) == '-') {
    r = match("--", 2);
    if (r != MIME_SCAN_FOUND) return r;
    closing = true;
  }
  // Other text behind the boundary means a longer string that merely starts like it: "--abcd"
  // doesn't match "abc".
  if (i < n && !IsBlank(At(scan, i)) && At(scan, i) != '\r' && At(scan, i) != '\n')
    return MIME_SCAN_MALFORMED;
  while (i < n && IsBlank(At(scan, i))) ++i;
  // This also catches a buffer cut right after the boundary, where "--", blanks or the line end
  // may still come.
  int tail = LineEndAt(scan, i, final_flag, strict);
  if (tail == MIME_LINE_MORE) return MIME_SCAN_MORE;
  if (tail <= 0 && tail != MIME_LINE_END_OF_INPUT) return MIME_SCAN_MALFORMED;
  event->token.kind = closing ? MIME_EVENT_CLOSE : MIME_EVENT_DELIMITER;
  // The line end behind the boundary isn't counted in i and stays in rest. For "\r\n--abc--\r\n",
  // i goes 2, 4, 7, 9, so span1 has 9 bytes and the last CR LF remains, where it can also start
  // the next boundary match.
  event->span1 = {scan->text.rest, i};
  event->span2 = {text_at, blen};
  SetToken(scan, scan->text.rest, i);
  Consume(scan, i);
  return MIME_SCAN_FOUND;
}
