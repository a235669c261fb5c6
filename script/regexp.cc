// The pattern compiler builds a tree in the store without recursion; a search
// turns the tree into a flat program once and runs it with an explicit
// backtracking stack whose records hold the position and a copy of every
// register (captures, group entries, repetition counters, look-ahead marks).
#include "script/regexp.h"

#include <cstring>

#include "base/charset.h"
#include "base/cs_names.h"
#include "base/cs_text.h"
#include "base/mem.h"
#include "base/strings.h"

namespace {

constexpr int32_t kUtf8 = CS_UTF8;
constexpr int32_t kMaxDepth = 256;                  // open groups a pattern may nest
constexpr int64_t kStepBase = int64_t{1} << 21;     // matcher steps every search may take
constexpr int64_t kStepsPerByte = 64;               // more steps per byte of text searched
constexpr int32_t kMaxStackInts = 4 * 1024 * 1024;  // backtracking stack bound (16 MB)
constexpr int32_t kFirstStackInts = 256;            // 1 KB, below the whole-page blocks

// ---------------------------------------------------------------------------
// Characters

struct Text {
  // Borrowed bytes; the view does not own them.
  const uint8_t* bytes;
  int32_t length;
  int32_t charset;
  int ascii_single;  // a byte below 0x80 is a character by itself
  int ignore_case;
  int multiline;
};

// Answers 0 at the end of the text and otherwise at least 1 but no more than the bytes left, so a
// loop that moves by it both advances and stays inside. A three-byte character cut off after two
// bytes counts as two.
int32_t CharLen(const Text& t, int32_t pos) {
  int32_t n = t.length - pos;
  if (n <= 0) return 0;
  if (t.ascii_single && t.bytes[pos] < 0x80) return 1;
  int32_t r = Cs_CharLength(t.bytes + pos, n, t.charset);
  if (r < 1) return 1;
  return r > n ? n : r;
}

// Packs up to four bytes, first byte highest. This is not a Unicode code point: the UTF-8 bytes C3
// A9 give 0xC3A9, not 0xE9. Class ranges and case comparison work on these packed codes.
uint32_t CodeOf(const uint8_t* bytes, int32_t n) {
  uint32_t code = 0;
  for (int32_t i = 0; i < n && i < 4; i++) code = code << 8 | bytes[i];
  return code;
}

bool IsDigit(uint32_t c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(uint32_t c) {
  return c == ' ' || (c >= 9 && c <= 13);
}
bool IsWord(uint32_t c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
uint8_t AsciiLower(uint8_t c) {
  return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c;
}

// The code of a character after a case change; its own code when the
// character set cannot map it.
uint32_t CaseCode(const Text& t, const uint8_t* bytes, int32_t n, int upper) {
  uint8_t out[8];
  int32_t k = Cs_PutCharCaseMapped(bytes, n, out, t.charset, upper);
  return k > 0 ? CodeOf(out, k) : CodeOf(bytes, n);
}

// Compares the characters of a pattern text with the text at pos, ignoring
// case when asked; answers the text bytes consumed or -1.
int32_t CompareAt(const Text& t, int32_t pos, const uint8_t* lit, int32_t n) {
  if (!t.ignore_case) {
    // Comparing the length first keeps memcmp within the text.
    if (t.length - pos < n || std::memcmp(t.bytes + pos, lit, size_t(n)) != 0) return -1;
    return n;
  }
  int32_t p = pos, q = 0;
  // A second view over the literal lets CharLen measure its characters with the same character
  // set, bounded by the literal's own end.
  Text pattern = t;
  pattern.bytes = lit;
  pattern.length = n;
  while (q < n) {
    if (p >= t.length) return -1;
    // Shortcut for two ASCII bytes; it needs ascii_single, as a low byte may otherwise be part of
    // a longer character.
    if (lit[q] < 0x80 && t.bytes[p] < 0x80 && t.ascii_single) {
      if (AsciiLower(lit[q]) != AsciiLower(t.bytes[p])) return -1;
      p++, q++;
      continue;
    }
    // Characters are equal when their bytes agree or their lower-case codes do. The two may differ
    // in byte length, so each side advances by its own.
    int32_t lq = CharLen(pattern, q), lp = CharLen(t, p);
    if (!(lq == lp && std::memcmp(lit + q, t.bytes + p, size_t(lq)) == 0) &&
        CaseCode(t, lit + q, lq, 0) != CaseCode(t, t.bytes + p, lp, 0))
      return -1;
    p += lp, q += lq;
  }
  // With case ignored this can differ from n, which is why callers move by the answer and not by
  // the literal's length.
  return p - pos;
}

// The bytes of an escaped code in the pattern's character set.
int32_t EncodeCode(uint32_t v, int32_t charset, uint8_t* out) {
  // Takes values up to 0xFFFF, the most four hex digits give, and writes at most three bytes. In
  // UTF-8, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC. Elsewhere the value is taken as the
  // character's own code, high byte first.
  if (v < 0x80) {
    out[0] = uint8_t(v);
    return 1;
  }
  if (charset == kUtf8) {
    if (v < 0x800) {
      out[0] = uint8_t(0xC0 | v >> 6);
      out[1] = uint8_t(0x80 | (v & 0x3F));
      return 2;
    }
    out[0] = uint8_t(0xE0 | v >> 12);
    out[1] = uint8_t(0x80 | (v >> 6 & 0x3F));
    out[2] = uint8_t(0x80 | (v & 0x3F));
    return 3;
  }
  if (v < 0x100) {
    out[0] = uint8_t(v);
    return 1;
  }
  out[0] = uint8_t(v >> 8);
  out[1] = uint8_t(v);
  return 2;
}

// ---------------------------------------------------------------------------
// Nodes

RegexNode ReadNode(const RegexStore* store, CellRef ref) {
  // Nodes are handled as copies, so a change counts only after WriteNode has put it back.
  RegexNode node;
  std::memcpy(&node, Coll_TreePayload(store, ref), sizeof node);
  return node;
}

void WriteNode(RegexStore* store, CellRef ref, const RegexNode& node) {
  std::memcpy(Coll_TreePayload(store, ref), &node, sizeof node);
}

// The new node hangs nowhere yet. Until it is appended, freeing the root does not free it, so
// error paths must do that themselves.
CellRef NewNode(RegexStore* store, int32_t kind) {
  CellRef ref = Coll_TreeNewNodeZeroed(store, int32_t(sizeof(RegexNode)));
  if (ref) {
    RegexNode node = {};
    node.kind = kind;
    WriteNode(store, ref, node);
  }
  return ref;
}

CellRef FirstChild(const RegexStore* store, CellRef ref) {
  return Coll_TreeLinks(store, ref)->first_child;
}
CellRef NextSibling(const RegexStore* store, CellRef ref) {
  return Coll_TreeLinks(store, ref)->next;
}

// A node owns its text buffer, whether literal bytes or class pairs. Subtrees that may hold such
// nodes have to be freed with this callback, or the buffers leak.
void FreeNodeText(RegexStore* store, CellRef ref, void*) {
  RegexNode node = ReadNode(store, ref);
  if (node.text) Mem_FreeBuffer(node.text);
}

// Appends node as the last child of parent.
void Append(RegexStore* store, CellRef parent, CellRef node) {
  Coll_TreeInsertAfter(store, parent, Coll_TreeLastChild(store, parent), node);
}

// Puts replacement (a child of old) in old's place and frees old.
void Replace(RegexStore* store, CellRef old, CellRef replacement) {
  // The replacement is detached before old is freed, or it would go with it. It is inserted while
  // old is still in the tree, because old marks the place.
  CellRef parent = Coll_TreeLinks(store, old)->parent;
  Coll_TreeDetach(store, replacement);
  Coll_TreeInsertAfter(store, parent, old, replacement);
  Coll_TreeDetach(store, old);
  Coll_TreeFreeSubtreeWith(store, old, FreeNodeText, nullptr);
}

// ---------------------------------------------------------------------------
// Parser

struct Frame {
  // Equal to alt for the pattern itself and for a group without capture, neither of which has a
  // node of its own.
  CellRef holder;  // the group or look-ahead node, or the alternation itself
  CellRef alt;     // the alternation being read
  CellRef seq;     // the branch being read
};

struct Parser {
  RegexStore* store;
  Text pattern;
  int32_t pos;
  // A negative value means that the pattern runs to the end of the text.
  int32_t delimiter;
  // Also the highest number a back-reference may name at this point of the pattern.
  int32_t groups;  // capturing groups opened so far
  int32_t error;
  // Reused from class to class and freed once by Js_RegexCompile.
  uint32_t* pairs;  // class pairs being collected (fixed block)
  int32_t pair_count;
  // Counted in single numbers, while pair_count counts pairs of two.
  int32_t pair_capacity;
};

bool AtEnd(const Parser& p) {
  // Asked only where an item or a repetition sign may begin. ParseClass and the escape readers
  // test the length alone, so a delimiter inside brackets or after a backslash is an ordinary
  // character.
  return p.pos >= p.pattern.length ||
         (p.delimiter >= 0 && p.pattern.bytes[p.pos] == uint32_t(p.delimiter));
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the escape after a backslash that yields one character (not a class
// escape, boundary or back-reference): its bytes into out. Answers the byte
// count, or 0 when the backslash ends the pattern.
int32_t ReadCharEscape(Parser* p, uint8_t* out) {
  // On entry pos is at the character after the backslash; on success it is past the escape. The
  // buffer must have room for 8 bytes.
  const Text& t = p->pattern;
  if (p->pos >= t.length) return 0;
  uint8_t c = t.bytes[p->pos];
  uint32_t v;
  switch (c) {
    case 'f':
      v = 12;
      break;
    case 'n':
      v = 10;
      break;
    case 'r':
      v = 13;
      break;
    case 't':
      v = 9;
      break;
    case 'v':
      v = 11;
      break;
    case '0':
      v = 0;
      break;
    case 'c':
      // The low five bits of the letter give the control code: \cJ is 0x4A & 31 = 10. Without a
      // letter after it, the 'c' stands for itself.
      if (p->pos + 1 < t.length &&
          ((t.bytes[p->pos + 1] | 32) >= 'a' && (t.bytes[p->pos + 1] | 32) <= 'z')) {
        p->pos += 2;
        out[0] = uint8_t(t.bytes[p->pos - 1] & 31);
        return 1;
      }
      v = 'c';
      break;
    case 'x':
    case 'u': {
      int digits = c == 'x' ? 2 : 4;
      uint32_t value = 0;
      int i = 0;
      for (; i < digits && p->pos + 1 + i < t.length; i++) {
        int h = HexValue(t.bytes[p->pos + 1 + i]);
        if (h < 0) break;
        value = value << 4 | uint32_t(h);
      }
      // With too few hex digits the letter stands for itself and pos stays before the digits: \x4
      // reads as 'x', then '4' as the next character.
      if (i == digits) {
        p->pos += 1 + digits;
        return EncodeCode(value, t.charset, out);
      }
      v = c;
      break;
    }
    default: {
      // Any other character stands for itself and is taken whole, so a multi-byte character after
      // a backslash is not split.
      int32_t n = CharLen(t, p->pos);
      std::memcpy(out, t.bytes + p->pos, size_t(n > 8 ? 8 : n));
      p->pos += n;
      return n > 8 ? 8 : n;
    }
  }
  p->pos++;
  return EncodeCode(v, t.charset, out);
}

bool AddPair(Parser* p, uint32_t low, uint32_t high) {
  // Capacity starts at 16 numbers, room for 8 pairs, and doubles when the next pair does not fit.
  if (p->pair_count * 2 + 2 > p->pair_capacity) {
    int32_t capacity = p->pair_capacity ? p->pair_capacity * 2 : 16;
    void* grown = p->pairs ? Mem_Realloc(p->pairs, capacity * 4) : Mem_Alloc(capacity * 4);
    if (!grown) return false;
    p->pairs = static_cast<uint32_t*>(grown);
    p->pair_capacity = capacity;
  }
  p->pairs[p->pair_count * 2] = low;
  p->pairs[p->pair_count * 2 + 1] = high;
  p->pair_count++;
  return true;
}

// One class member: a code (answer 1), a class escape (answer 2, its bit and
// negation in *escape / *negated), or a malformed end (answer 0).
int ReadClassMember(Parser* p, uint32_t* code, int32_t* escape, int* negated) {
  const Text& t = p->pattern;
  if (p->pos >= t.length) return 0;
  if (t.bytes[p->pos] != '\\') {
    int32_t n = CharLen(t, p->pos);
    *code = CodeOf(t.bytes + p->pos, n);
    p->pos += n;
    return 1;
  }
  p->pos++;
  if (p->pos >= t.length) return 0;
  uint8_t c = t.bytes[p->pos];
  static const char kEscapes[] = "dDsSwW";
  const char* hit = std::strchr(kEscapes, c);
  // The test of c is needed because strchr also finds the terminating NUL when c is 0.
  if (hit && c) {
    // The string holds pairs of plain and negated letters: 'S' is at index 3, so it gives bit 1 <<
    // 1 with negated 1. This relies on the class bits for digit, space and word being 1, 2 and 4.
    int index = int(hit - kEscapes);
    *escape = 1 << (index / 2);
    *negated = index & 1;
    p->pos++;
    return 2;
  }
  // Inside brackets \b is the backspace character; the word boundary exists only outside.
  if (c == 'b') {
    p->pos++;
    *code = 8;
    return 1;
  }
  uint8_t bytes[8];
  int32_t n = ReadCharEscape(p, bytes);
  if (n == 0) return 0;
  *code = CodeOf(bytes, n);
  return 1;
}

// Reads a class after its '['; answers the node or 0 (error set).
CellRef ParseClass(Parser* p) {
  const Text& t = p->pattern;
  int negated = 0;
  if (p->pos < t.length && t.bytes[p->pos] == '^') {
    negated = 1;
    p->pos++;
  }
  // Plain and negated escapes are gathered apart from the pairs; ClassTest joins the three.
  int32_t escapes = 0, negated_escapes = 0;
  p->pair_count = 0;
  bool first = true;
  for (;;) {
    if (p->pos >= t.length) {
      p->error = REGEX_ERR_SYNTAX;
      return 0;
    }
    // A ']' straight after the '[' or '[^' is a member, not the end: "[]a]" holds ']' and 'a'.
    if (t.bytes[p->pos] == ']' && !first) {
      p->pos++;
      break;
    }
    first = false;
    uint32_t low = 0;
    int32_t escape = 0;
    int neg = 0;
    int kind = ReadClassMember(p, &low, &escape, &neg);
    if (kind == 0) {
      p->error = REGEX_ERR_SYNTAX;
      return 0;
    }
    if (kind == 2) {
      (neg ? negated_escapes : escapes) |= escape;
      continue;
    }
    uint32_t high = low;
    // A '-' just before the closing ']' does not start a range; the next turn of the loop adds it
    // as a member.
    if (p->pos + 1 < t.length && t.bytes[p->pos] == '-' && t.bytes[p->pos + 1] != ']') {
      int32_t save = p->pos;
      p->pos++;
      uint32_t end = 0;
      int end_kind = ReadClassMember(p, &end, &escape, &neg);
      if (end_kind == 0) {
        p->error = REGEX_ERR_SYNTAX;
        return 0;
      }
      if (end_kind == 1) {
        // Both ends are packed codes, so order means byte order. "z-a" is refused, while "a-a" is
        // a range of one.
        if (end < low) {
          p->error = REGEX_ERR_SYNTAX;
          return 0;
        }
        high = end;
      } else {
        p->pos = save;  // "a-\d": the '-' is a member of its own
      }
    }
    if (!AddPair(p, low, high)) {
      p->error = REGEX_ERR_MEMORY;
      return 0;
    }
  }
  // Each pair takes 8 bytes. A class made of escapes alone has no buffer and a null text.
  MemHandle pairs = p->pair_count ? Mem_NewBuffer(p->pair_count * 8) : nullptr;
  if (p->pair_count && !pairs) {
    p->error = REGEX_ERR_MEMORY;
    return 0;
  }
  if (pairs) std::memcpy(*pairs, p->pairs, size_t(p->pair_count) * 8);
  CellRef ref = NewNode(p->store, REGEX_CLASS);
  if (!ref) {
    if (pairs) Mem_FreeBuffer(pairs);
    p->error = REGEX_ERR_MEMORY;
    return 0;
  }
  RegexNode node = ReadNode(p->store, ref);
  // Generate copies these fields into OP_CLASS: a negated, b escapes, c negated escapes, d pair
  // count.
  node.a = negated;
  node.b = escapes;
  node.c = negated_escapes;
  node.d = p->pair_count;
  node.text = pairs;
  WriteNode(p->store, ref, node);
  return ref;
}

// On 0 nothing is left behind; the callers set the error, as lack of memory is the one cause.
CellRef NewLiteral(Parser* p, const uint8_t* bytes, int32_t n) {
  StrBuf text = Str_BufFromBytes(reinterpret_cast<const char*>(bytes), n);
  if (!text) return 0;
  CellRef ref = NewNode(p->store, REGEX_LITERAL);
  if (!ref) {
    Mem_FreeBuffer(text);
    return 0;
  }
  RegexNode node = ReadNode(p->store, ref);
  node.a = n;
  node.text = text;
  WriteNode(p->store, ref, node);
  return ref;
}

// Reads one item where an item is expected. Answers the node, or 0 with the
// error set.
CellRef ParseAtom(Parser* p) {
  // The caller has made sure that an item begins at pos, so this byte exists.
  const Text& t = p->pattern;
  uint8_t c = t.bytes[p->pos];
  int32_t kind = -1;
  switch (c) {
    case '.':
      kind = REGEX_ANY;
      break;
    case '^':
      kind = REGEX_LINE_START;
      break;
    case '$':
      kind = REGEX_LINE_END;
      break;
    // A repetition sign where an item is expected has nothing to repeat. This also catches the
    // second sign in "a**", since ParseRepeat takes one repetition per item.
    case '*':
    case '+':
    case '?':
      p->error = REGEX_ERR_SYNTAX;
      return 0;
    case '[': {
      p->pos++;
      return ParseClass(p);
    }
    case '\\': {
      p->pos++;
      if (p->pos >= t.length) {
        p->error = REGEX_ERR_SYNTAX;
        return 0;
      }
      uint8_t e = t.bytes[p->pos];
      static const char kEscapes[] = "bBdDsSwW";
      const char* hit = e ? std::strchr(kEscapes, e) : nullptr;
      if (hit) {
        p->pos++;
        // The string lists the letters in the order of the node kinds that start at
        // REGEX_WORD_BOUNDARY; reordering either one alone would give wrong nodes.
        CellRef ref = NewNode(p->store, REGEX_WORD_BOUNDARY + int32_t(hit - kEscapes));
        if (!ref) p->error = REGEX_ERR_MEMORY;
        return ref;
      }
      if (e >= '1' && e <= '9') {
        int64_t number = 0;
        // Reading stops once the number exceeds the groups opened so far, which also keeps it from
        // overflowing. With 3 groups open, \12 reads 1, then 12, and is refused; with 12 groups it
        // names the twelfth.
        while (p->pos < t.length && IsDigit(t.bytes[p->pos]) && number <= p->groups) {
          number = number * 10 + (t.bytes[p->pos] - '0');
          p->pos++;
        }
        if (number > p->groups) {
          p->error = REGEX_ERR_SYNTAX;
          return 0;
        }
        CellRef ref = NewNode(p->store, REGEX_BACKREF);
        if (!ref) {
          p->error = REGEX_ERR_MEMORY;
          return 0;
        }
        RegexNode node = ReadNode(p->store, ref);
        // Stored counting from 0, like the number in a group node.
        node.a = int32_t(number - 1);
        WriteNode(p->store, ref, node);
        return ref;
      }
      uint8_t bytes[8];
      int32_t n = ReadCharEscape(p, bytes);
      CellRef ref = NewLiteral(p, bytes, n);
      if (!ref) p->error = REGEX_ERR_MEMORY;
      return ref;
    }
    default: {
      int32_t n = CharLen(t, p->pos);
      CellRef ref = NewLiteral(p, t.bytes + p->pos, n);
      if (!ref) p->error = REGEX_ERR_MEMORY;
      p->pos += n;
      return ref;
    }
  }
  // The kinds set in the switch are all one byte long, so one step moves past them.
  p->pos++;
  CellRef ref = NewNode(p->store, kind);
  if (!ref) p->error = REGEX_ERR_MEMORY;
  return ref;
}

bool ReadNumber(Parser* p, int32_t* out) {
  const Text& t = p->pattern;
  if (p->pos >= t.length || !IsDigit(t.bytes[p->pos])) return false;
  int64_t value = 0;
  while (p->pos < t.length && IsDigit(t.bytes[p->pos])) {
    value = value * 10 + (t.bytes[p->pos] - '0');
    // Held one below REGEX_UNBOUNDED, so that a huge written number neither overflows nor reads as
    // "no limit".
    if (value > REGEX_UNBOUNDED - 1) value = REGEX_UNBOUNDED - 1;
    p->pos++;
  }
  *out = int32_t(value);
  return true;
}

// After an item: reads an optional repetition and wraps the item in it.
// Answers false with the error set.
bool ParseRepeat(Parser* p, CellRef seq, CellRef item) {
  // The item must already be in seq, because the repetition is inserted next to it.
  const Text& t = p->pattern;
  if (AtEnd(*p)) return true;
  int32_t min, max;
  uint8_t c = t.bytes[p->pos];
  if (c == '*') {
    min = 0, max = REGEX_UNBOUNDED, p->pos++;
  } else if (c == '+') {
    min = 1, max = REGEX_UNBOUNDED, p->pos++;
  } else if (c == '?') {
    min = 0, max = 1, p->pos++;
  } else if (c == '{') {
    p->pos++;
    if (!ReadNumber(p, &min)) return true;  // a lone '{' is dropped
    // "{3}" means 3 to 3, "{2,}" means 2 without limit and "{2,5}" means 2 to 5. A maximum below
    // the minimum is refused below.
    max = min;
    if (p->pos < t.length && t.bytes[p->pos] == ',') {
      p->pos++;
      if (!ReadNumber(p, &max)) max = REGEX_UNBOUNDED;
    }
    if (p->pos >= t.length || t.bytes[p->pos] != '}' || max < min) {
      p->error = REGEX_ERR_SYNTAX;
      return false;
    }
    p->pos++;
  } else {
    return true;
  }
  int32_t greedy = 1;
  // A '?' after the repetition sign makes it lazy: it tries to leave before it tries another
  // round.
  if (!AtEnd(*p) && t.bytes[p->pos] == '?') {
    greedy = 0;
    p->pos++;
  }
  CellRef rep = NewNode(p->store, REGEX_REPEAT);
  if (!rep) {
    p->error = REGEX_ERR_MEMORY;
    return false;
  }
  RegexNode node = ReadNode(p->store, rep);
  node.a = min;
  node.b = max;
  node.c = greedy;
  // Placeholders; Annotate fills d, e and f when the whole tree is known.
  node.d = -1;
  node.f = -1;
  WriteNode(p->store, rep, node);
  Coll_TreeInsertAfter(p->store, seq, item, rep);
  Append(p->store, rep, item);
  return true;
}

// Merges adjacent literals of a branch and replaces a branch of one item by
// the item, an empty one by an empty node.
bool FinishSequence(RegexStore* store, CellRef seq) {
  CellRef child = FirstChild(store, seq);
  while (child) {
    CellRef next = NextSibling(store, child);
    RegexNode a = ReadNode(store, child);
    // Merging waits until the branch is complete because a repetition binds to one character: in
    // "ab*" the 'b' is already wrapped by now and stays apart from the 'a'.
    if (next && a.kind == REGEX_LITERAL && ReadNode(store, next).kind == REGEX_LITERAL) {
      RegexNode b = ReadNode(store, next);
      // Room for both texts and the terminator, which the copy below brings along with the second
      // text.
      if (!Mem_ResizeBuffer(a.text, a.a + b.a + 1)) return false;
      std::memcpy(static_cast<uint8_t*>(*a.text) + a.a, *b.text, size_t(b.a) + 1);
      a.a += b.a;
      WriteNode(store, child, a);
      Coll_TreeDetach(store, next);
      Coll_TreeFreeSubtreeWith(store, next, FreeNodeText, nullptr);
      // Stays on the same child, so that it takes in a whole run of literals: 'a', 'b', 'c' become
      // "ab", then "abc".
      continue;
    }
    child = next;
  }
  CellRef first = FirstChild(store, seq);
  // An empty branch, as after the bar in "a|", still needs a node to hold its place as an
  // alternative.
  if (!first) {
    CellRef empty = NewNode(store, REGEX_EMPTY);
    if (!empty) return false;
    Append(store, seq, empty);
    Replace(store, seq, empty);
  } else if (!NextSibling(store, first)) {
    Replace(store, seq, first);
  }
  return true;
}

bool FinishAlternation(RegexStore* store, CellRef alt) {
  // With one branch no choice is needed, so the alternation gives way to it. Its own reference is
  // dead afterwards.
  CellRef first = FirstChild(store, alt);
  if (first && !NextSibling(store, first)) Replace(store, alt, first);
  return true;
}

// Fixed byte width of a node, -1 when variable.
int32_t NodeWidth(const RegexStore* store, CellRef ref) {
  RegexNode node = ReadNode(store, ref);
  switch (node.kind) {
    case REGEX_LITERAL:
      return node.a;
    // These three match single-byte characters alone, see CharTest. Their negations, '.' and
    // classes may take a longer character and so count as variable.
    case REGEX_DIGIT:
    case REGEX_SPACE:
    case REGEX_WORD:
      return 1;
    case REGEX_EMPTY:
    case REGEX_LINE_START:
    case REGEX_LINE_END:
    case REGEX_WORD_BOUNDARY:
    case REGEX_NOT_WORD_BOUNDARY:
      return 0;
    case REGEX_SEQUENCE: {
      int32_t sum = 0;
      for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c)) {
        int32_t w = NodeWidth(store, c);
        if (w < 0) return -1;
        sum += w;
      }
      return sum;
    }
    default:
      return -1;
  }
}

// Fills the repetitions' group ranges and widths; answers the lowest and
// number of groups below ref through *low / *count.
void Annotate(RegexStore* store, CellRef ref, int32_t* low, int32_t* high) {
  // Works from the leaves up. A repetition records the groups inside it, so that each round can
  // clear them: for "(?:(a)(b))*" d is 0 and e is 2. Without groups inside, d is -1 and e is 0.
  RegexNode node = ReadNode(store, ref);
  if (node.kind == REGEX_GROUP) {
    if (node.a < *low) *low = node.a;
    if (node.a > *high) *high = node.a;
  }
  int32_t inner_low = 0x7FFFFFFF, inner_high = -1;
  for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c))
    Annotate(store, c, &inner_low, &inner_high);
  if (inner_low < *low) *low = inner_low;
  if (inner_high > *high) *high = inner_high;
  if (node.kind == REGEX_REPEAT) {
    node.d = inner_high >= 0 ? inner_low : -1;
    node.e = inner_high >= 0 ? inner_high - inner_low + 1 : 0;
    node.f = NodeWidth(store, FirstChild(store, ref));
    WriteNode(store, ref, node);
  }
}

// Opens a group: the holder (a group or look-ahead node, or none) in the
// current branch, then its alternation and first branch.
bool OpenFrame(Parser* p, Frame* frame, CellRef parent_seq, CellRef holder) {
  CellRef alt = NewNode(p->store, REGEX_ALTERNATION);
  CellRef seq = alt ? NewNode(p->store, REGEX_SEQUENCE) : 0;
  // Neither node is in the tree yet, so they are freed here; everything already attached goes with
  // the root. They hold no text, so plain freeing is enough.
  if (!seq) {
    p->error = REGEX_ERR_MEMORY;
    if (alt) Coll_TreeFreeSubtree(p->store, alt);
    if (holder) Coll_TreeFreeSubtree(p->store, holder);
    return false;
  }
  Append(p->store, alt, seq);
  if (holder) {
    Append(p->store, parent_seq, holder);
    Append(p->store, holder, alt);
  } else {
    Append(p->store, parent_seq, alt);
  }
  *frame = Frame{holder ? holder : alt, alt, seq};
  return true;
}

// Returns the root even after an error, so that Js_RegexCompile can free the partial tree;
// p->error tells whether the tree is usable. The answer is 0 only when the root itself could not
// be made.
CellRef Parse(Parser* p) {
  RegexStore* store = p->store;
  const Text& t = p->pattern;
  CellRef root = NewNode(store, REGEX_ROOT);
  if (!root) {
    p->error = REGEX_ERR_MEMORY;
    return 0;
  }
  // One frame for the pattern itself and one for each open group, in place of recursion.
  Frame frames[kMaxDepth + 1];
  int32_t depth = 0;
  if (!OpenFrame(p, &frames[0], root, 0)) return root;
  for (;;) {
    Frame& f = frames[depth];
    if (AtEnd(*p)) break;
    uint8_t c = t.bytes[p->pos];
    if (c == '|') {
      p->pos++;
      // This may replace and free the sequence, so f.seq must not be used again before the new
      // branch is stored in it.
      if (!FinishSequence(store, f.seq)) {
        p->error = REGEX_ERR_MEMORY;
        return root;
      }
      f.seq = NewNode(store, REGEX_SEQUENCE);
      if (!f.seq) {
        p->error = REGEX_ERR_MEMORY;
        return root;
      }
      Append(store, f.alt, f.seq);
      continue;
    }
    if (c == ')') {
      if (depth == 0) {
        p->error = REGEX_ERR_SYNTAX;
        return root;
      }
      p->pos++;
      CellRef holder = f.holder;
      // Settled before finishing, which may free the alternation and leave f.alt dead.
      bool plain = holder == f.alt;
      if (!FinishSequence(store, f.seq) || !FinishAlternation(store, f.alt)) {
        p->error = REGEX_ERR_MEMORY;
        return root;
      }
      depth--;
      // A group without capture leaves its content in its place.
      CellRef item = plain ? Coll_TreeLastChild(store, frames[depth].seq) : holder;
      // The closed group is an item of the branch around it, so a repetition sign after ')'
      // applies to the whole group.
      if (!ParseRepeat(p, frames[depth].seq, item)) return root;
      continue;
    }
    if (c == '(') {
      if (depth == kMaxDepth) {
        p->error = REGEX_ERR_SYNTAX;
        return root;
      }
      p->pos++;
      CellRef holder = 0;
      int32_t kind = REGEX_GROUP;
      if (p->pos < t.length && t.bytes[p->pos] == '?') {
        uint8_t k = p->pos + 1 < t.length ? t.bytes[p->pos + 1] : 0;
        if (k != ':' && k != '=' && k != '!') {
          p->error = REGEX_ERR_SYNTAX;
          return root;
        }
        p->pos += 2;
        // The kind -1 marks a group that gets no node; its alternation goes straight into the
        // branch around it.
        kind = k == ':' ? -1 : REGEX_LOOKAHEAD;
        if (kind == REGEX_LOOKAHEAD) holder = NewNode(store, kind);
        if (holder) {
          RegexNode node = ReadNode(store, holder);
          node.a = k;
          WriteNode(store, holder, node);
        }
      } else {
        holder = NewNode(store, kind);
        if (holder) {
          RegexNode node = ReadNode(store, holder);
          // Groups are numbered by their opening parenthesis: in "((a)b)" the outer one is 0 and
          // the inner one 1.
          node.a = p->groups++;
          WriteNode(store, holder, node);
        }
      }
      // A zero holder is an error only if a node was wanted; for "(?:" it is the normal case.
      if ((kind >= 0 && !holder) || !OpenFrame(p, &frames[depth + 1], f.seq, holder)) {
        p->error = REGEX_ERR_MEMORY;
        return root;
      }
      depth++;
      continue;
    }
    CellRef item = ParseAtom(p);
    if (!item) return root;
    Append(store, f.seq, item);
    if (!ParseRepeat(p, f.seq, item)) return root;
  }
  // The pattern ended inside an open group.
  if (depth != 0) {
    p->error = REGEX_ERR_SYNTAX;
    return root;
  }
  if (!FinishSequence(store, frames[0].seq) || !FinishAlternation(store, frames[0].alt)) {
    p->error = REGEX_ERR_MEMORY;
    return root;
  }
  int32_t low = 0x7FFFFFFF, high = -1;
  // Has to follow the finishing steps, since they still change what a repetition holds.
  Annotate(store, root, &low, &high);
  RegexNode node = ReadNode(store, root);
  // The root keeps the group count in b; its a is for the flags, which are 0 until
  // Js_RegexSetFlags is called.
  node.b = p->groups;
  WriteNode(store, root, node);
  return root;
}

// ---------------------------------------------------------------------------
// Program

enum : int32_t {
  OP_MATCH,
  OP_LITERAL,     // x pool offset, y bytes
  OP_CHAR_TEST,   // x node kind (ANY, DIGIT .. NOT_WORD)
  OP_CLASS,       // x pool offset of pairs, y pair count, z negated, w escapes, v negated escapes
  OP_ASSERT,      // x node kind (anchors and boundaries)
  OP_BACKREF,     // x group (0-based)
  OP_OPEN,        // x group
  OP_CLOSE,       // x group
  OP_SPLIT,       // x alternative to keep
  OP_JUMP,        // x target
  OP_REP_INIT,    // x repetition
  OP_REP_TEST,    // x repetition, y exit, z minimum, w maximum, v greedy
  OP_REP_ITER,    // x repetition, y first group, z group count
  OP_REP_END,     // x repetition, y test, z minimum
  OP_FIXED,       // x minimum, y maximum, z width (the body instruction follows)
  OP_LOOK_START,  // x look-ahead, y continuation, z '=' or '!'
  OP_LOOK_END,    // x look-ahead, z '=' or '!'
};

struct Inst {
  int32_t op;
  int32_t x, y, z, w, v;
};

struct Program {
  // Start of the one block that also holds the pool, so freeing it frees both.
  Inst* code;  // null while measuring
  uint8_t* pool;
  int32_t count;
  int32_t pool_size;
  int32_t repeats;
  int32_t looks;
  int32_t groups;
  int ignore_case;
};

int32_t Emit(Program* g, Inst inst) {
  // The count advances while measuring as well, so instruction indexes are the same in both
  // passes.
  if (g->code) g->code[g->count] = inst;
  return g->count++;
}

int32_t PoolCopy(Program* g, const void* bytes, int32_t n) {
  // Offsets and not pointers go into the instructions; like the instruction count, the size grows
  // in both passes.
  int32_t at = g->pool_size;
  if (g->pool && n) std::memcpy(g->pool + at, bytes, size_t(n));
  g->pool_size += n;
  return at;
}

void Patch(Program* g, int32_t at, int32_t field, int32_t value) {
  // Nothing is stored yet while measuring, so there is nothing to patch.
  if (!g->code) return;
  Inst& inst = g->code[at];
  (field == 0 ? inst.x : field == 1 ? inst.y : inst.z) = value;
}

// The program of a node; allocates nothing, so peeks stay valid.
void Generate(Program* g, const RegexStore* store, CellRef ref) {
  // Runs twice over the same tree, and both runs must emit exactly the same number of instructions
  // and pool bytes, as the first sizes the block for the second.
  RegexNode node = ReadNode(store, ref);
  switch (node.kind) {
    case REGEX_ROOT:
      Generate(g, store, FirstChild(store, ref));
      Emit(g, {OP_MATCH, 0, 0, 0, 0, 0});
      return;
    case REGEX_ALTERNATION: {
      // For "a|b|c" the code is 0 split to 3, 1 a, 2 jump, 3 split to 6, 4 b, 5 jump, 6 c. Each
      // jump holds the index of the one before until the end, 7, is known; the loop below then
      // walks 5, 2 and patches both.
      int32_t last_jump = -1;  // the jumps to the end, chained through x
      for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c)) {
        CellRef next = NextSibling(store, c);
        int32_t split = next ? Emit(g, {OP_SPLIT, 0, 0, 0, 0, 0}) : -1;
        Generate(g, store, c);
        if (next) {
          last_jump = Emit(g, {OP_JUMP, last_jump, 0, 0, 0, 0});
          Patch(g, split, 0, g->count);
        }
      }
      while (last_jump >= 0 && g->code) {
        int32_t previous = g->code[last_jump].x;
        Patch(g, last_jump, 0, g->count);
        last_jump = previous;
      }
      return;
    }
    case REGEX_SEQUENCE:
      for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c)) Generate(g, store, c);
      return;
    case REGEX_GROUP:
      Emit(g, {OP_OPEN, node.a, 0, 0, 0, 0});
      Generate(g, store, FirstChild(store, ref));
      Emit(g, {OP_CLOSE, node.a, 0, 0, 0, 0});
      return;
    case REGEX_EMPTY:
      return;
    case REGEX_LITERAL: {
      int32_t at = PoolCopy(g, node.text ? *node.text : nullptr, node.a);
      Emit(g, {OP_LITERAL, at, node.a, 0, 0, 0});
      return;
    }
    case REGEX_BACKREF:
      Emit(g, {OP_BACKREF, node.a, 0, 0, 0, 0});
      return;
    case REGEX_ANY:
    case REGEX_DIGIT:
    case REGEX_NOT_DIGIT:
    case REGEX_SPACE:
    case REGEX_NOT_SPACE:
    case REGEX_WORD:
    case REGEX_NOT_WORD:
      Emit(g, {OP_CHAR_TEST, node.kind, 0, 0, 0, 0});
      return;
    case REGEX_LINE_START:
    case REGEX_LINE_END:
    case REGEX_WORD_BOUNDARY:
    case REGEX_NOT_WORD_BOUNDARY:
      Emit(g, {OP_ASSERT, node.kind, 0, 0, 0, 0});
      return;
    case REGEX_CLASS: {
      // Pairs are read as 32-bit numbers, so they start at a multiple of 4: after 5 bytes of
      // literals the pool continues at 8.
      g->pool_size = (g->pool_size + 3) & ~3;
      int32_t at = PoolCopy(g, node.text ? *node.text : nullptr, node.d * 8);
      Emit(g, {OP_CLASS, at, node.d, node.a, node.b, node.c});
      return;
    }
    case REGEX_LOOKAHEAD: {
      int32_t look = g->looks++;
      int32_t start = Emit(g, {OP_LOOK_START, look, 0, node.a, 0, 0});
      Generate(g, store, FirstChild(store, ref));
      Emit(g, {OP_LOOK_END, look, 0, node.a, 0, 0});
      // The continuation lies behind OP_LOOK_END, where a negative look-ahead goes on when its
      // body fails.
      Patch(g, start, 1, g->count);
      return;
    }
    case REGEX_REPEAT: {
      CellRef body = FirstChild(store, ref);
      RegexNode inner = ReadNode(store, body);
      bool simple = inner.kind == REGEX_LITERAL || inner.kind == REGEX_DIGIT ||
                    inner.kind == REGEX_SPACE || inner.kind == REGEX_WORD;
      // OP_FIXED keeps one record for a whole run and steps back by a constant width. That rules
      // out lazy repetitions, groups inside, bodies of no width, and literals with case ignored,
      // whose match may differ in byte length.
      if (node.c && node.e == 0 && node.f > 0 && simple &&
          !(g->ignore_case && inner.kind == REGEX_LITERAL)) {
        // A greedy run of one fixed-width test backs off by its width.
        Emit(g, {OP_FIXED, node.a, node.b, node.f, 0, 0});
        Generate(g, store, body);
        return;
      }
      int32_t r = g->repeats++;
      Emit(g, {OP_REP_INIT, r, 0, 0, 0, 0});
      // The layout is init, test, iteration start, body, end. The end jumps back to the test, and
      // the test's exit is patched to the instruction after the end.
      int32_t test = Emit(g, {OP_REP_TEST, r, 0, node.a, node.b, node.c});
      Emit(g, {OP_REP_ITER, r, node.d, node.e, 0, 0});
      Generate(g, store, body);
      Emit(g, {OP_REP_END, r, test, node.a, 0, 0});
      Patch(g, test, 1, g->count);
      return;
    }
    default:
      return;
  }
}

bool BuildProgram(const RegexStore* store, CellRef root, Program* g) {
  RegexNode node = ReadNode(store, root);
  *g = Program{};
  // Must be set before each pass: Generate picks OP_FIXED or the general loop by it, and a
  // difference would make the measured size wrong.
  g->ignore_case = (node.a & REGEX_IGNORE_CASE) != 0;
  Generate(g, store, root);
  int32_t count = g->count, pool_size = g->pool_size;
  void* block = Mem_Alloc(int32_t(sizeof(Inst)) * count + pool_size + 4);
  if (!block) return false;
  *g = Program{};
  g->ignore_case = (node.a & REGEX_IGNORE_CASE) != 0;
  g->code = static_cast<Inst*>(block);
  g->pool = reinterpret_cast<uint8_t*>(g->code + count);
  g->groups = node.b;
  Generate(g, store, root);
  return true;
}

// ---------------------------------------------------------------------------
// Matcher

struct Machine {
  const Program* program;
  Text text;
  int32_t regs;        // registers per record
  int32_t cap_base;    // captures: (start, length) per group, start -1 unset
  int32_t open_base;   // group entry positions
  int32_t rep_base;    // (count, iteration start) per repetition
  int32_t look_base;   // stack mark per look-ahead
  int32_t* reg;        // the live registers
  int32_t* stack;      // records: pc, position, aux, registers
  int32_t stack_size;  // ints in use
  int32_t stack_capacity;
  // One budget for the whole search; Run does not refill it when the next start position is tried.
  int64_t steps_left;
  // Set when steps, stack or memory ran out, so that a caller can tell this from a text that does
  // not match.
  int gave_up;
};

bool Push(Machine* m, int32_t pc, int32_t pos, int32_t aux) {
  // A record is three numbers and a full copy of the registers. With 7 registers that makes 10, so
  // the first stack of 256 holds 25 records.
  int32_t need = m->stack_size + 3 + m->regs;
  if (need > m->stack_capacity) {
    if (need > kMaxStackInts) {
      m->gave_up = 1;
      return false;
    }
    // The first stack is a small block: most searches never outgrow it, and
    // a whole-page block would be committed and given back at every search.
    int32_t capacity = m->stack_capacity ? m->stack_capacity * 2 : kFirstStackInts;
    while (capacity < need) capacity *= 2;
    // Doubling may pass the bound, but need was checked against it above, so the capped size still
    // suffices.
    if (capacity > kMaxStackInts) capacity = kMaxStackInts;
    void* grown = m->stack ? Mem_Realloc(m->stack, capacity * 4) : Mem_Alloc(capacity * 4);
    if (!grown) {
      m->gave_up = 1;
      return false;
    }
    m->stack = static_cast<int32_t*>(grown);
    m->stack_capacity = capacity;
  }
  int32_t* r = m->stack + m->stack_size;
  r[0] = pc;
  r[1] = pos;
  r[2] = aux;
  // Because of this copy, backtracking needs no undo steps: captures, counters and marks all come
  // back at once.
  std::memcpy(r + 3, m->reg, size_t(m->regs) * 4);
  m->stack_size = need;
  return true;
}

// Tests one character at pos; answers its length or -1.
int32_t CharTest(const Machine* m, const Inst& inst, int32_t pos) {
  const Text& t = m->text;
  int32_t n = CharLen(t, pos);
  // At the end of the text there is no character to test, so negated tests such as \D fail as
  // well.
  if (n == 0) return -1;
  uint32_t code = CodeOf(t.bytes + pos, n);
  // Packed codes drop leading zero bytes: a two-byte character 00 31 has code 0x31, and without
  // this test it would pass as the digit '1'.
  bool single = n == 1;
  bool hit;
  switch (inst.x) {
    case REGEX_ANY:
      hit = code != 10 && code != 13;
      break;
    case REGEX_DIGIT:
      hit = single && IsDigit(code);
      break;
    case REGEX_NOT_DIGIT:
      hit = !(single && IsDigit(code));
      break;
    case REGEX_SPACE:
      hit = single && IsSpace(code);
      break;
    case REGEX_NOT_SPACE:
      hit = !(single && IsSpace(code));
      break;
    case REGEX_WORD:
      hit = single && IsWord(code);
      break;
    default:
      hit = !(single && IsWord(code));
      break;
  }
  return hit ? n : -1;
}

bool InPairs(const uint32_t* pairs, int32_t count, uint32_t code) {
  for (int32_t i = 0; i < count; i++)
    if (code >= pairs[2 * i] && code <= pairs[2 * i + 1]) return true;
  return false;
}

int32_t ClassTest(const Machine* m, const Inst& inst, int32_t pos) {
  const Text& t = m->text;
  int32_t n = CharLen(t, pos);
  if (n == 0) return -1;
  uint32_t code = CodeOf(t.bytes + pos, n);
  int32_t escapes = inst.w, negated = inst.v;
  // An escape together with its negation, as in [\s\S], covers every character.
  bool hit = (escapes & negated) != 0;
  if (!hit && code < 256) {
    hit = ((escapes & REGEX_CLASS_DIGIT) && IsDigit(code)) ||
          ((escapes & REGEX_CLASS_SPACE) && IsSpace(code)) ||
          ((escapes & REGEX_CLASS_WORD) && IsWord(code)) ||
          ((negated & REGEX_CLASS_DIGIT) && !IsDigit(code)) ||
          ((negated & REGEX_CLASS_SPACE) && !IsSpace(code)) ||
          ((negated & REGEX_CLASS_WORD) && !IsWord(code));
  }
  if (!hit && inst.y) {
    // Instructions are 24 bytes and class pairs start on a 4-byte boundary.
    const uint32_t* pairs = reinterpret_cast<const uint32_t*>(m->program->pool + inst.x);
    hit = InPairs(pairs, inst.y, code);
    // Both cases are tried because the pair may be written in either: 'q' falls into A-Z as 'Q',
    // and 'Q' into a-z as 'q'.
    if (!hit && t.ignore_case) {
      hit = InPairs(pairs, inst.y, CaseCode(t, t.bytes + pos, n, 1)) ||
            InPairs(pairs, inst.y, CaseCode(t, t.bytes + pos, n, 0));
    }
  }
  // Negation comes last, over the joined result of escapes, pairs and case variants.
  if (inst.z) hit = !hit;
  return hit ? n : -1;
}

bool LineBreak(uint8_t c) {
  return c == 10 || c == 13;
}

bool Assert(const Machine* m, int32_t kind, int32_t pos) {
  const Text& t = m->text;
  switch (kind) {
    case REGEX_LINE_START:
      return pos == 0 || (t.multiline && LineBreak(t.bytes[pos - 1]));
    case REGEX_LINE_END:
      // The test for the end comes first, so that the byte at pos is read only inside the text.
      return pos == t.length || (t.multiline && LineBreak(t.bytes[pos]));
    default: {
      // Both ends of the text count as non-word, so "ab" has a boundary at 0 and at 2. This looks
      // at single bytes, not whole characters.
      bool before = pos > 0 && IsWord(t.bytes[pos - 1]);
      bool after = pos < t.length && IsWord(t.bytes[pos]);
      return (before != after) == (kind == REGEX_WORD_BOUNDARY);
    }
  }
}

// One instruction that consumes: its length at pos, or -1.
int32_t Consume(const Machine* m, const Inst& inst, int32_t pos) {
  // The caller passes one of three opcodes; the default stands for OP_CLASS.
  switch (inst.op) {
    case OP_LITERAL:
      return CompareAt(m->text, pos, m->program->pool + inst.x, inst.y);
    case OP_CHAR_TEST:
      return CharTest(m, inst, pos);
    default:
      return ClassTest(m, inst, pos);
  }
}

// Runs the program from pc 0 at start; answers the end offset or -1.
int32_t Run(Machine* m, int32_t start) {
  const Inst* code = m->program->code;
  int32_t* reg = m->reg;
  // The machine is used again for each start position, so nothing of the last attempt may remain
  // in registers or stack.
  for (int32_t i = 0; i < m->regs; i++) reg[i] = 0;
  for (int32_t g = 0; g <= m->program->groups; g++) reg[m->cap_base + 2 * g] = -1;
  m->stack_size = 0;
  int32_t pc = 0, pos = start;
  for (;;) {
    // Counts every instruction, including those that consume nothing.
    if (--m->steps_left < 0) {
      m->gave_up = 1;
      return -1;
    }
    const Inst& inst = code[pc];
    bool ok = true;
    switch (inst.op) {
      case OP_MATCH:
        // The captures remain in the registers, where FillMatch reads them.
        return pos;
      case OP_LITERAL:
      case OP_CHAR_TEST:
      case OP_CLASS: {
        int32_t n = Consume(m, inst, pos);
        if (n < 0) {
          ok = false;
        } else {
          pos += n;
          pc++;
        }
        break;
      }
      case OP_ASSERT:
        ok = Assert(m, inst.x, pos);
        pc++;
        break;
      case OP_BACKREF: {
        if (inst.x >= m->program->groups) {
          ok = false;
          break;
        }
        // Capture slot 0 belongs to the whole match, so group x is in slot x + 1.
        int32_t s = reg[m->cap_base + 2 * (inst.x + 1)];
        int32_t len = reg[m->cap_base + 2 * (inst.x + 1) + 1];
        // A group that is unset or captured nothing matches the empty text here, so the reference
        // succeeds without moving.
        if (s >= 0 && len > 0) {
          int32_t n = CompareAt(m->text, pos, m->text.bytes + s, len);
          if (n < 0)
            ok = false;
          else
            pos += n;
        }
        pc++;
        break;
      }
      case OP_OPEN:
        // The entry is kept apart from the capture, so a back-reference inside the group still
        // sees the previous capture until the group closes.
        reg[m->open_base + inst.x] = pos;
        pc++;
        break;
      case OP_CLOSE: {
        int32_t s = reg[m->open_base + inst.x];
        reg[m->cap_base + 2 * (inst.x + 1)] = s;
        reg[m->cap_base + 2 * (inst.x + 1) + 1] = pos - s;
        pc++;
        break;
      }
      case OP_SPLIT:
        // Saves the next alternative with the present position and goes on with the first, so
        // branches are tried from left to right.
        if (!Push(m, inst.x, pos, 0)) return -1;
        pc++;
        break;
      case OP_JUMP:
        pc = inst.x;
        break;
      case OP_REP_INIT:
        reg[m->rep_base + 2 * inst.x] = 0;
        pc++;
        break;
      case OP_REP_TEST: {
        int32_t count = reg[m->rep_base + 2 * inst.x];
        // For {2,4} the counts 0 and 1 enter the body without a choice, 2 and 3 leave a record for
        // the other way, and 4 goes to the exit.
        if (count < inst.z) {
          pc++;
        } else if (count < inst.w) {
          // Greedy enters the body and saves the exit; lazy takes the exit and saves the body at
          // pc + 1.
          if (inst.v) {
            if (!Push(m, inst.y, pos, 0)) return -1;
            pc++;
          } else {
            if (!Push(m, pc + 1, pos, 0)) return -1;
            pc = inst.y;
          }
        } else {
          pc = inst.y;
        }
        break;
      }
      case OP_REP_ITER:
        // Captures from an earlier round must not outlive it: "(?:(a)|b)*" on "ab" ends with its
        // group unset, because the second round took 'b'.
        for (int32_t g = 0; g < inst.z; g++) {
          reg[m->cap_base + 2 * (inst.y + g + 1)] = -1;
          reg[m->cap_base + 2 * (inst.y + g + 1) + 1] = 0;
        }
        reg[m->rep_base + 2 * inst.x + 1] = pos;
        pc++;
        break;
      case OP_REP_END: {
        int32_t& count = reg[m->rep_base + 2 * inst.x];
        // Without this, a body that can match nothing would loop in place, as in "(?:a?)*". Empty
        // rounds are still accepted up to the minimum.
        if (pos == reg[m->rep_base + 2 * inst.x + 1] && count >= inst.z) {
          ok = false;  // an empty iteration past the minimum
        } else {
          count++;
          pc = inst.y;
        }
        break;
      }
      case OP_FIXED: {
        // The instruction after this one is the body; it is run from here and skipped over
        // afterwards.
        const Inst& body = code[pc + 1];
        int32_t count = 0, p = pos;
        while (count < inst.y && Consume(m, body, p) == inst.z) {
          p += inst.z;
          count++;
          // Each round is paid for, so a long run uses up the budget like an ordinary loop.
          m->steps_left--;
        }
        if (count < inst.x) {
          ok = false;
          break;
        }
        // A pc of -2 or less marks a run that can give back rounds: pc 5 is stored as -7, and -2 -
        // (-7) gives 5 again. The value -1 is taken by positive look-aheads.
        if (count > inst.x && !Push(m, -2 - pc, p, count)) return -1;
        pos = p;
        pc += 2;
        break;
      }
      case OP_LOOK_START:
        // The mark is the stack size before the record is pushed, so it is also that record's
        // place.
        reg[m->look_base + inst.x] = m->stack_size;
        // If the body fails, backtracking reaches this record. A negative look-ahead then
        // continues behind itself at the old position; a positive one has failed, and its -1 sends
        // the search on to older records.
        if (!Push(m, inst.z == '=' ? -1 : inst.y, pos, 0)) return -1;
        pc++;
        break;
      case OP_LOOK_END: {
        int32_t mark = reg[m->look_base + inst.x];
        int32_t saved_pos = m->stack[mark + 1];
        // Drops the look-ahead's own record too. For '!' this matters: the failure below must fall
        // back to what came before the look-ahead, not to its continuation.
        m->stack_size = mark;  // what the body left to try is dropped
        if (inst.z == '=') {
          // The position goes back but the registers stay, so captures made inside a positive
          // look-ahead can be used after it.
          pos = saved_pos;
          pc++;
        } else {
          ok = false;
        }
        break;
      }
    }
    while (!ok) {
      // Backtrack: the newest record restores its position and registers.
      if (m->stack_size == 0) return -1;
      // Backtracking costs steps as well, since patterns can spend most of their time here.
      if (--m->steps_left < 0) {
        m->gave_up = 1;
        return -1;
      }
      int32_t top = m->stack_size - 3 - m->regs;
      int32_t* r = m->stack + top;
      // The record is popped but its numbers stay readable, as nothing is pushed before they are
      // used.
      m->stack_size = top;
      if (r[0] == -1) continue;  // a positive look-ahead whose body failed
      std::memcpy(reg, r + 3, size_t(m->regs) * 4);
      pos = r[1];
      if (r[0] >= 0) {
        pc = r[0];
        ok = true;
        break;
      }
      // A fixed-width run gives back one iteration.
      int32_t fixed = -2 - r[0];
      int32_t count = r[2] - 1;
      pos -= code[fixed].z;
      // For "a+" that took "aaa" the record holds 3. The first return leaves 2 and keeps the
      // record, since 2 is above the minimum 1; the second leaves 1 and drops it.
      if (count > code[fixed].x) {
        m->stack_size = top + 3 + m->regs;
        r[1] = pos;
        r[2] = count;
      }
      pc = fixed + 2;
      ok = true;
    }
  }
}

// On failure MachineTerm may still be called, as the machine is zeroed first and null blocks are
// skipped.
bool MachineInit(Machine* m, const Program* g, const uint8_t* text, int32_t length, int32_t charset,
                 uint32_t flags, int64_t steps) {
  *m = Machine{};
  m->program = g;
  m->text = Text{text,
                 length,
                 charset,
                 !(Cs_Info(charset)->flags & CS_FLAG_NO_ASCII_SINGLE),
                 (flags & REGEX_IGNORE_CASE) != 0,
                 (flags & REGEX_MULTILINE) != 0};
  // With one group, one repetition and no look-ahead, captures take registers 0 to 3, the group
  // entry 4 and the repetition 5 and 6, so regs is 7.
  m->cap_base = 0;
  m->open_base = 2 * (g->groups + 1);
  m->rep_base = m->open_base + g->groups;
  m->look_base = m->rep_base + 2 * g->repeats;
  m->regs = m->look_base + g->looks;
  m->reg = static_cast<int32_t*>(Mem_Alloc(m->regs * 4 + 4));
  m->steps_left = steps;
  return m->reg != nullptr;
}

void MachineTerm(Machine* m) {
  if (m->reg) Mem_Free(m->reg);
  if (m->stack) Mem_Free(m->stack);
}

void FillMatch(const Machine* m, int32_t start, int32_t end, RegexMatch* out) {
  // Valid only right after a Run that matched, while the registers hold its captures. Span 0 comes
  // from the arguments because the program does not record the whole match.
  out->flags = REGEX_MATCH_FOUND;
  out->start = start;
  out->bytes_left = m->text.length - start;
  for (int32_t i = 0; i < out->capacity; i++) out->spans[i] = RegexSpan{-1, 0};
  out->spans[0] = RegexSpan{start, end - start};
  for (int32_t g = 1; g <= m->program->groups && g < out->capacity; g++)
    out->spans[g] = RegexSpan{m->reg[2 * g], m->reg[2 * g + 1]};
}

void ClearMatch(RegexMatch* out, int gave_up) {
  if (!out) return;
  out->flags = gave_up ? uint32_t(REGEX_MATCH_GAVE_UP) : 0u;
  out->start = 0;
  out->bytes_left = 0;
  for (int32_t i = 0; i < out->capacity; i++) out->spans[i] = RegexSpan{-1, 0};
}

// Whether the literals the pattern needs occur in the text from start.
bool Satisfiable(const RegexStore* store, CellRef ref, const Text& t, int32_t start) {
  // A cheap test before the matcher starts. False means that no start position can match; true
  // promises nothing, since neither the order nor the distance of the literals is looked at: "a.b"
  // passes on "ba".
  RegexNode node = ReadNode(store, ref);
  switch (node.kind) {
    case REGEX_ROOT:
    case REGEX_GROUP:
      return Satisfiable(store, FirstChild(store, ref), t, start);
    case REGEX_SEQUENCE:
      for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c))
        if (!Satisfiable(store, c, t, start)) return false;
      return true;
    case REGEX_ALTERNATION:
      for (CellRef c = FirstChild(store, ref); c; c = NextSibling(store, c))
        if (Satisfiable(store, c, t, start)) return true;
      return false;
    case REGEX_REPEAT:
      // A repetition that may run zero times needs none of its literals; likewise a negative
      // look-ahead, which succeeds when its body is absent.
      return node.a == 0 || Satisfiable(store, FirstChild(store, ref), t, start);
    case REGEX_LOOKAHEAD:
      return node.a == '!' || Satisfiable(store, FirstChild(store, ref), t, start);
    case REGEX_LITERAL: {
      const uint8_t* lit = static_cast<const uint8_t*>(*node.text);
      if (node.a == 0) return true;
      if (!t.ignore_case) {
        const void* hit = memmem(t.bytes + start, size_t(t.length - start), lit, size_t(node.a));
        return hit != nullptr;
      }
      for (int32_t p = start; p < t.length; p += CharLen(t, p))
        if (CompareAt(t, p, lit, node.a) >= 0) return true;
      return false;
    }
    default:
      return true;
  }
}

int64_t StepBudget(int32_t bytes) {
  // For 1000 bytes this gives 2,097,152 + 64,000 = 2,161,152 steps, so the work grows with the
  // length of the text and not with the number of ways to match.
  return kStepBase + kStepsPerByte * int64_t(bytes < 0 ? 0 : bytes);
}

}  // namespace

CellRef Js_RegexCompile(RegexStore* store, const uint8_t* text, int32_t length, int32_t charset,
                        int32_t end_delimiter, int32_t* out_end, int32_t* out_left,
                        int32_t* out_error) {
  // Parses without regard to flags, which are set on the root later.
  Parser p = {};
  p.store = store;
  p.pattern = Text{text,    length < 0 ? 0 : length,
                   charset, !(Cs_Info(charset)->flags & CS_FLAG_NO_ASCII_SINGLE),
                   0,       0};
  p.delimiter = end_delimiter;
  CellRef root = Parse(&p);
  if (p.pairs) Mem_Free(p.pairs);
  // With a delimiter the pattern has to end at one, and the end moves past it: for "ab/gi" and '/'
  // it is 3, where the flags begin.
  if (p.error == 0 && end_delimiter >= 0) {
    if (p.pos >= p.pattern.length)
      p.error = REGEX_ERR_SYNTAX;
    else
      p.pos++;
  }
  // The end and the bytes left are given after an error too, and then tell where parsing stopped.
  if (out_end) *out_end = p.pos;
  if (out_left) *out_left = p.pattern.length - p.pos;
  if (out_error) *out_error = p.error;
  if (p.error) {
    if (root) Coll_TreeFreeSubtreeWith(store, root, FreeNodeText, nullptr);
    return 0;
  }
  return root;
}

uint32_t Js_RegexParseFlags(const uint8_t* text, int32_t length, int32_t* out_end,
                            int32_t* out_left) {
  uint32_t flags = 0;
  int32_t pos = 0;
  while (pos < length && pos < 3) {
    uint32_t bit = text[pos] == 'g'   ? uint32_t(REGEX_GLOBAL)
                   : text[pos] == 'i' ? uint32_t(REGEX_IGNORE_CASE)
                   : text[pos] == 'm' ? uint32_t(REGEX_MULTILINE)
                                      : 0u;
    // An unknown or repeated letter ends the flags without an error: "gig" stops at 2. The caller
    // learns from the end position whether something follows.
    if (bit == 0 || (flags & bit)) break;
    flags |= bit;
    pos++;
  }
  if (out_end) *out_end = pos;
  if (out_left) *out_left = length - pos;
  return flags;
}

void Js_RegexSetFlags(RegexStore* store, CellRef root, uint32_t flags) {
  RegexNode node = ReadNode(store, root);
  // The three flags share the root's a. A change takes effect at the next search, since each
  // search builds its program anew.
  node.a = int32_t(flags & 7);
  WriteNode(store, root, node);
}

uint32_t Js_RegexFlags(const RegexStore* store, CellRef root) {
  return uint32_t(ReadNode(store, root).a);
}

int32_t Js_RegexGroupCount(const RegexStore* store, CellRef root) {
  return ReadNode(store, root).b;
}

void Js_RegexFree(RegexStore* store, CellRef root) {
  if (root) Coll_TreeFreeSubtreeWith(store, root, FreeNodeText, nullptr);
}

RegexMatch* Js_NewRegexMatch(const RegexStore* store, CellRef root) {
  // One span for the whole match and one per group.
  int32_t capacity = Js_RegexGroupCount(store, root) + 1;
  auto* match = static_cast<RegexMatch*>(
      Mem_AllocZeroed(int32_t(sizeof(RegexMatch)) + capacity * int32_t(sizeof(RegexSpan))));
  if (!match) return nullptr;
  match->capacity = capacity;
  // The spans lie in the same block behind the record, so one call frees both.
  match->spans = reinterpret_cast<RegexSpan*>(match + 1);
  ClearMatch(match, 0);
  return match;
}

void Js_FreeRegexMatch(RegexMatch* match) {
  if (match) Mem_Free(match);
}

int32_t Js_RegexSearch(RegexStore* store, CellRef root, const uint8_t* text, int32_t length,
                       int32_t* in_out_last_index, int32_t charset, RegexMatch* out) {
  uint32_t flags = Js_RegexFlags(store, root);
  // Only a global pattern continues from the last index; others search from the beginning. The
  // index is reset to 0 right after, and stays so unless a match is found.
  int32_t offset = (flags & REGEX_GLOBAL) ? *in_out_last_index : 0;
  *in_out_last_index = 0;
  ClearMatch(out, 0);
  // An offset equal to the length is allowed, because an empty match can still occur there.
  if (offset < 0 || offset > length) return -1;
  Program program;
  Machine m;
  if (!BuildProgram(store, root, &program)) return -1;
  int32_t found = -1;
  if (MachineInit(&m, &program, text, length, charset, flags, StepBudget(length - offset))) {
    if (Satisfiable(store, root, m.text, offset)) {
      for (;;) {
        int32_t end = Run(&m, offset);
        if (end >= 0) {
          found = offset;
          *in_out_last_index = end;
          if (out) FillMatch(&m, offset, end, out);
          break;
        }
        // The end of the text has been tried as a start too by the time this stops the loop. When
        // the budget is gone, further starts would fail at once.
        if (m.gave_up || offset >= length) break;
        // Moves by a whole character, so that no attempt starts in the middle of one.
        offset = Js_RegexNextOffset(text, length, offset, charset);
      }
    }
    if (found < 0 && m.gave_up) ClearMatch(out, 1);
  }
  MachineTerm(&m);
  Mem_Free(program.code);
  return found;
}

// Makes one attempt at start and does not move on. It answers the end of the match, where
// Js_RegexSearch answers its start, and it neither reads nor sets a last index.
int32_t Js_RegexMatchAt(RegexStore* store, CellRef root, const uint8_t* text, int32_t length,
                        int32_t start, int32_t charset, RegexMatch* out) {
  ClearMatch(out, 0);
  if (start < 0 || start > length) return -1;
  Program program;
  if (!BuildProgram(store, root, &program)) return -1;
  Machine m;
  int32_t end = -1;
  if (MachineInit(&m, &program, text, length, charset, Js_RegexFlags(store, root),
                  StepBudget(length - start))) {
    end = Run(&m, start);
    if (end >= 0 && out) FillMatch(&m, start, end, out);
    if (end < 0 && m.gave_up) ClearMatch(out, 1);
  }
  MachineTerm(&m);
  Mem_Free(program.code);
  return end;
}

int32_t Js_RegexNextOffset(const uint8_t* text, int32_t length, int32_t offset, int32_t charset) {
  // Going one past the end lets a caller's loop over empty matches stop, as Js_RegexSearch refuses
  // an offset beyond the length.
  if (offset >= length) return offset + 1;
  Text t = {text, length, charset, !(Cs_Info(charset)->flags & CS_FLAG_NO_ASCII_SINGLE), 0, 0};
  return offset + CharLen(t, offset);
}

int32_t Js_RegexCharOffset(const uint8_t* text, int32_t length, int32_t count, int32_t charset) {
  const Text t = {text, length, charset, !(Cs_Info(charset)->flags & CS_FLAG_NO_ASCII_SINGLE), 0, 0};
  int32_t pos = 0;
  // Turns a count of characters into a byte offset: in the UTF-8 bytes 61 C3 A9 62, two characters
  // end at 3. A count beyond the text gives its length.
  for (int32_t i = 0; i < count && pos < length; i++) pos += CharLen(t, pos);
  return pos;
}
