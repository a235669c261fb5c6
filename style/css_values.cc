// Property values: numbers with units, colours, strings, URLs, keywords,
// and the shorthands with the order in which they assign sub-properties.
#include <cstring>
#include <initializer_list>

#include "base/bytes.h"
#include "markup/vocabulary.h"
#include "style/css_chars.h"
#include "style/css_parser.h"

namespace {

// Largest whole part a number can have. Css_ReadNumber clamps to it after each digit, so the
// running value never passes 327679, and the largest product formed from it, 3276799 * 256 =
// 838860544, still fits in an int32_t.
constexpr int32_t kSaturatedInteger = 32767;
constexpr int32_t kMaxSequence = 0x3FFFFFFF;  // leaves room for the style-attribute raises
// The top byte is set, while hex and rgb() colours fill only the low 24 bits, so neither of those
// notations can produce this value by accident.
constexpr uint32_t kTransparent = 0xFF000000;
constexpr int32_t kPercentToByte = 652;  // 24.8 percentage x 652 / 65536: 100% is 254

// Keyword codes the value parsers name.
enum : uint8_t {
  kCodeInherit = CSS_KW_INHERIT,
  kCodeNone = CSS_KW_NONE,
  kCodeNormal = CSS_KW_NORMAL,
  kCode400 = CSS_KW_400,
  kCodeBold = CSS_KW_BOLD,
};

// Decides whether a unit name may follow a number. Digits are identifier bytes but cannot begin a
// name, and a backslash can, because it opens an escape.
inline bool StartsIdent(uint8_t c) {
  return (Css_IsIdentByte(c) && !(c >= '0' && c <= '9')) || c == '\\';
}

// There is no range check here. Css_InitValue and Css_InitDeclEntry pass their index straight
// through, so it must already lie between 0 and kCssPropertyCount - 1.
inline const CssPropertyRecord* Prop(int32_t index) {
  return &kCssPropertyRecords[index];
}

// Returns the byte as 0 to 255 and the end of the text as -1, so a NUL byte in a sheet is not
// mistaken for the end. Css_Scan has to run before the comparison with p->end, since the answer is
// taken from the position and end it leaves.
int PeekByte(CssParser* p) {
  Css_Scan(p, CSS_SCAN_MORE, nullptr, 0, 0);
  return p->pos < p->end ? static_cast<uint8_t>(*p->pos) : -1;
}

// Moves the position past white space even when the answer is false, so a caller that wants to go
// back must have saved it. "!" counts as an end because Css_StoreValues reads the importance mark
// itself, after the value.
bool AtTerminator(CssParser* p) {
  Css_SkipSpace(p);
  int c = PeekByte(p);
  return c < 0 || c == '!' || c == ';' || c == '}';
}

bool TokenIs(const CssToken& t, const char* word) {
  return Str_SpanEqualsCStrNoCase(t.text, t.length, word) != 0;
}

bool Strict(const CssParser* p) {
  return (p->env->flags & CSS_ENV_STRICT) != 0;
}

// A converted value (inches to pixels, seconds to milliseconds) saturates
// where a number written in the converted unit would: beyond the largest
// number a sheet can give, it is the largest whole one, so a declaration
// written back as text reads back the same.
int32_t Saturate(int64_t v) {
  // Both limits are in 1/256 units. The largest readable number, 32767.99, is 3276799 * 256 / 100
  // = 8388605, and the largest whole one is 32767 * 256 = 8388352. At 96 pixels per inch 400in
  // gives 38400 * 256 = 9830400, which is over the first limit and becomes 8388352, that is
  // 32767px.
  constexpr int64_t kLargestRead = (int64_t{kSaturatedInteger} * 100 + 99) * 256 / 100;
  constexpr int64_t kLargestWhole = int64_t{kSaturatedInteger} * 256;
  if (v > kLargestRead) return static_cast<int32_t>(kLargestWhole);
  if (v < -kLargestRead) return static_cast<int32_t>(-kLargestWhole);
  return static_cast<int32_t>(v);
}

// Stores the pointer at byte 8 and moves the caller's reference into the record; an atom already
// there is not released. Bytes 4 to 7 are cleared because ShareValue hashes and compares records
// byte by byte, and leftovers there would keep equal texts apart.
void SetAtom(DeclRecordBuffer* value, StrAtom atom) {
  std::memset(reinterpret_cast<uint8_t*>(value) + 4, 0, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(value) + 8, &atom, sizeof(atom));
}

// The offset counts bytes from the start of the buffer. Pairs keep their two numbers at 8 and 12,
// and a clip rectangle its four sides at 12, 16, 20 and 24.
void SetWord(DeclRecordBuffer* value, int32_t offset, int32_t word) {
  std::memcpy(reinterpret_cast<uint8_t*>(value) + offset, &word, 4);
}

// Css_InitValue wipes the whole buffer first, so a value that may own an atom has to be released
// before it is turned into a keyword.
void SetKeyword(DeclRecordBuffer* value, int32_t index, uint8_t code) {
  Css_InitValue(value, index);
  value->record.keyword = code;
}

// "inherit" standing alone as the whole value.
bool MatchInherit(CssParser* p) {
  const char* start = p->pos;
  Css_SkipSpace(p);
  CssToken word;
  // The end check comes last so that "inherit" followed by another word is no match and the
  // position goes back to where it was. "inherit !important" does match, and the mark is left for
  // Css_StoreValues to read.
  if (Css_ReadIdentifier(p, &word) && TokenIs(word, "inherit") && AtTerminator(p)) return true;
  p->pos = start;
  return false;
}

// Entries and values of a shorthand's sub-properties, none assigned yet.
void InitGroup(CssDeclEntry* entries, DeclRecordBuffer* values, const int32_t* subs,
               int32_t count) {
  // A sub-property the shorthand's text does not mention keeps CSS_DF_NO_VALUE and is still handed
  // to Css_StoreValues. It then becomes a declaration with a null value, which replaces an earlier
  // one of the same property in the list.
  for (int32_t i = 0; i < count; ++i) {
    Css_InitDeclEntry(&entries[i], subs[i]);
    Css_InitValue(&values[i], subs[i]);
  }
}

// Stores every sub-property as "inherit".
int StoreInherit(CssParser* p, int32_t count, const int32_t* subs, CssDeclList* holder) {
  // Twelve is the largest group passed in: "border" with three kinds of value on four sides. A
  // longer shorthand needs larger arrays here.
  CssDeclEntry entries[12];
  DeclRecordBuffer values[12];
  for (int32_t i = 0; i < count; ++i) {
    Css_InitDeclEntry(&entries[i], subs[i]);
    entries[i].flags = 0;
    SetKeyword(&values[i], subs[i], kCodeInherit);
  }
  return Css_StoreValues(p, count, entries, values, holder);
}

// Drops the atoms of values that were parsed but will not be stored. Entries without a value are
// passed over, so it can be called at any point after InitGroup, however many sub-properties have
// been read by then.
void ReleaseAll(DeclRecordBuffer* values, const CssDeclEntry* entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!(entries[i].flags & CSS_DF_NO_VALUE)) Css_ReleaseValue(&values[i]);
  }
}

// Makes an atom of a token. A NUL byte becomes U+FFFD: value texts are
// written back into NUL-terminated text, which would end there.
bool TokenAtom(CssParser* p, const CssToken& t, StrAtom* out) {
  if (!std::memchr(t.text, 0, static_cast<size_t>(t.length))) {
    *out = Str_AtomFromBytes(t.text, t.length);
    if (*out == nullptr) p->error |= CSS_ERROR_NO_MEMORY;
    return *out != nullptr;
  }
  // Each NUL grows from one byte to three, so three times the length is the worst case. The
  // product is formed in 64 bits because it could overflow an int32_t. For the three bytes a, NUL,
  // b nine bytes are allocated and five used.
  int64_t size = static_cast<int64_t>(t.length) * 3;
  char* copy = size <= 0x7FFFFFF0 ? static_cast<char*>(Mem_Alloc(static_cast<int32_t>(size))) : nullptr;
  if (!copy) {
    p->error |= CSS_ERROR_NO_MEMORY;
    return false;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < t.length; ++i) {
    if (t.text[i]) {
      copy[n++] = t.text[i];
    } else {
      copy[n++] = '\xEF';
      copy[n++] = '\xBF';
      copy[n++] = '\xBD';
    }
  }
  *out = Str_AtomFromBytes(copy, n);
  Mem_Free(copy);
  if (*out == nullptr) p->error |= CSS_ERROR_NO_MEMORY;
  return *out != nullptr;
}

// Text from the position up to "!", ";" or "}" outside strings (not
// consumed). *bad is set when a string is not closed or a backslash ends
// the text: such a text would not read back as itself.
CssToken RawText(CssParser* p, bool* bad) {
  const char* s = p->pos;
  *bad = false;
  while (p->pos < p->end) {
    char c = *p->pos;
    if (c == '!' || c == ';' || c == '}') break;
    // Inside quotes the characters "!", ";" and "}" are plain text. For "A;B", serif; the scan
    // passes the first semicolon and stops at the second, so the text returned is "A;B", serif
    // with its quotes.
    if (c == '"' || c == '\'') {
      char quote = c;
      ++p->pos;
      while (p->pos < p->end && *p->pos != quote) {
        if (*p->pos == '\\' && p->pos + 1 >= p->end) *bad = true;
        p->pos += Css_CharStep(p, p->pos);
      }
      if (p->pos < p->end) {
        ++p->pos;
      } else {
        *bad = true;
      }
      continue;
    }
    if (c == '\\' && p->pos + 1 >= p->end) *bad = true;
    p->pos += Css_CharStep(p, p->pos);
  }
  // The span points into the parser's own text and nothing is copied. A caller that wants to keep
  // it has to make an atom of it.
  return {s, static_cast<int32_t>(p->pos - s)};
}

// ---- Value sharing ----

uint32_t RecordHash(const DeclarationRecord* r) {
  // Only the bytes that the record's kind uses are hashed, and for texts these include the atom's
  // pointer. Two equal texts therefore share a record only if they have the same atom, and unused
  // bytes must be zero, which Css_InitValue sees to.
  return Str_HashSpan(reinterpret_cast<const char*>(r), Css_RecordSize(r->kind));
}

// Finds or adds the shared record for a value. On success the value's reference has been used up:
// moved into the new record, or released because an equal record exists. On null the caller still
// owns the value and must release it, as StoreDeclaration does.
const CssValue* ShareValue(CssParser* p, DeclRecordBuffer* value) {
  CssRuleStore* store = &p->store;
  int32_t size = Css_RecordSize(value->record.kind);
  uint32_t hash = RecordHash(&value->record);
  if (!(p->env->flags & CSS_ENV_UNSHARED_VALUES)) {
    for (CssValue* v = CssValueIndex::Chain(&store->values, hash); v; v = v->link) {
      // The hash is compared first because it is cheap and rules out nearly all other records in
      // the chain. The kind must match before the bytes are compared, since the kind decides how
      // many bytes are valid on both sides.
      if (v->hash == hash && v->value.record.kind == value->record.kind &&
          std::memcmp(&v->value, value, static_cast<size_t>(size)) == 0) {
        Css_ReleaseValue(value);  // the shared record holds its own reference
        return v;
      }
    }
  }
  auto* v = static_cast<CssValue*>(Css_ArenaAlloc(&store->arena, sizeof(CssValue)));
  if (!v) return nullptr;
  std::memcpy(&v->value, value, static_cast<size_t>(size));
  v->hash = hash;
  // With CSS_ENV_UNSHARED_VALUES the search is skipped, but the record is linked all the same, so
  // the table still lists it. If linking fails, the arena record stays behind unused and the
  // reference remains the caller's.
  if (!CssValueIndex::Add(&store->values, v, CSS_VALUE_BUCKETS)) return nullptr;
  return v;
}

// Takes over the value on every path: it is stored, or released here. The result is 1 when the
// declaration was stored or deliberately dropped and 0 only when memory ran out, so
// Css_StoreValues must not release this value again after a failure.
int StoreDeclaration(CssParser* p, CssDeclEntry* entry, DeclRecordBuffer* value, bool important,
                     CssDeclList* holder) {
  bool has_value = !(entry->flags & CSS_DF_NO_VALUE);
  if (entry->property->property == CSS_PROPERTY_NONE) {
    // A known name with nothing of its own to store (the page-break
    // properties): read, accepted, and nothing kept.
    if (has_value) Css_ReleaseValue(value);
    return 1;
  }
  uint32_t order = p->order | (important ? Css_ImportanceClass(p->origin) : 0);
  CssDeclaration probe = {};
  probe.property = entry->property;
  probe.order = order;
  probe.flags = static_cast<uint16_t>(entry->flags | (important ? CSS_DF_IMPORTANT : 0));
  // The filter sees a bitwise copy of the value that holds no reference of its own, so the copy is
  // not released. A refusal drops the declaration but returns 1, so the remaining parts of a
  // shorthand are still stored.
  if (p->env->declaration_filter) {
    CssValue shown = {};
    if (has_value) shown.value = *value;
    if (!p->env->declaration_filter(p, &probe, has_value ? &shown : nullptr)) {
      if (has_value) Css_ReleaseValue(value);
      return 1;
    }
  }
  // Keeps one declaration per property in the list. After "color: red !important" a plain "color:
  // blue" is dropped here, while a second important one takes the place of the first. Properties
  // are compared by the address of their table record.
  for (CssDeclaration** link = &holder->first; *link; link = &(*link)->next) {
    CssDeclaration* old = *link;
    if (old->property != entry->property) continue;
    if ((old->flags & CSS_DF_IMPORTANT) && !important) {
      if (has_value) Css_ReleaseValue(value);
      return 1;
    }
    *link = old->next;  // the old one lives in the arena until it is cleared
    break;
  }
  // Declarations come from p->decl_arena, but the values they point to come from the store's
  // arena, where they are shared. The declaration arena can therefore not outlive the store that
  // holds the values.
  auto* decl = static_cast<CssDeclaration*>(Css_ArenaAlloc(p->decl_arena, sizeof(CssDeclaration)));
  if (!decl) {
    if (has_value) Css_ReleaseValue(value);
    p->error |= CSS_ERROR_STATEMENT | CSS_ERROR_NO_MEMORY;
    return 0;
  }
  *decl = probe;
  if (has_value) {
    decl->value = ShareValue(p, value);
    if (!decl->value) {
      Css_ReleaseValue(value);
      p->error |= CSS_ERROR_STATEMENT | CSS_ERROR_NO_MEMORY;
      return 0;
    }
  }
  // Not capped at 16 bits: a page's sheets may hold more declarations than
  // that, and later ones must keep winning ties.
  decl->sequence = p->sequence;
  // At the cap the counter stands still instead of running into the range kept for style
  // attributes.
  if (p->sequence < kMaxSequence) ++p->sequence;
  // New declarations go to the front, so the list runs from the latest to the earliest. The
  // sequence number, not the place in the list, records the order of the source.
  decl->next = holder->first;
  holder->first = decl;
  return 1;
}

// ---- Numbers ----

bool LooksLikeNumber(const CssParser* p) {
  // Accepts the same beginnings as Css_ReadNumber, including several signs in a row and a leading
  // point, as in "+-.5", but consumes nothing. A sign followed by a letter is left to be read as a
  // word.
  const char* s = p->pos;
  while (s < p->end && (*s == '+' || *s == '-')) ++s;
  if (s < p->end && *s >= '0' && *s <= '9') return true;
  return s + 1 < p->end && *s == '.' && s[1] >= '0' && s[1] <= '9';
}

// A class without its own case counts as a frequency, so a newly added class needs a case here
// before AcceptNumber can treat it properly.
uint16_t ClassBit(uint8_t cls) {
  switch (cls) {
    case CSS_NUM_INTEGER:
      return CSS_ACC_INTEGER;
    case CSS_NUM_NUMBER:
      return CSS_ACC_NUMBER;
    case CSS_NUM_PERCENT:
      return CSS_ACC_PERCENT;
    case CSS_NUM_LENGTH:
      return CSS_ACC_LENGTH;
    case CSS_NUM_ANGLE:
      return CSS_ACC_ANGLE;
    case CSS_NUM_TIME:
      return CSS_ACC_TIME;
    default:
      return CSS_ACC_FREQUENCY;
  }
}

// Puts a number into a record by the property's accepted classes.
bool AcceptNumber(const CssPropertyRecord* prop, CssNumber n, DeclRecordBuffer* value) {
  if (n.value < 0 && (prop->flags & CSS_PF_NO_NEGATIVE)) return false;
  uint16_t acc = prop->accepts;
  // A number with a unit or a percent sign is refused if the property does not take its class. A
  // bare number is converted to the first class the property does take, in the order tested below,
  // so "12" becomes 12px for a property that takes lengths but no plain numbers.
  if (!(acc & ClassBit(n.cls))) {
    if (n.cls != CSS_NUM_INTEGER && n.cls != CSS_NUM_NUMBER) return false;
    // A converted number loses its fraction, cut towards zero. "12.7" is read as 3251; 3251 / 256
    // is 12, and 12 * 256 = 3072, so a length property gets 12px.
    n.value = n.value / 256 * 256;
    n.cls = CSS_NUM_INTEGER;
    if (acc & CSS_ACC_INTEGER) {
      n.cls = CSS_NUM_INTEGER;
    } else if (acc & CSS_ACC_NUMBER) {
      n.cls = CSS_NUM_NUMBER;
    } else if (acc & CSS_ACC_LENGTH) {
      n.cls = CSS_NUM_LENGTH;
      n.unit = CSS_UNIT_PX;
    } else if (acc & CSS_ACC_ANGLE) {
      n.cls = CSS_NUM_ANGLE;
    } else if (acc & CSS_ACC_TIME) {
      n.cls = CSS_NUM_TIME;
    } else if (acc & CSS_ACC_FREQUENCY) {
      n.cls = CSS_NUM_FREQUENCY;
    } else if (acc & CSS_ACC_PERCENT) {
      n.cls = CSS_NUM_PERCENT;
    } else {
      return false;
    }
  }
  DeclarationRecord* r = &value->record;
  r->keyword = CSS_CODE_VALUE;
  // Integers, percentages and pixels are stored whole, the rest in 1/256 units, and the record's
  // kind tells the two apart. "1.5px" is read as 384 and stored as 1; "1.5em" keeps 384 with its
  // unit. A negative value is stored in two's complement in the unsigned field.
  switch (n.cls) {
    case CSS_NUM_INTEGER:
      r->kind = CSS_KIND_INTEGER;
      r->flags = CSS_UNIT_NUMBER;
      r->value = static_cast<uint32_t>(n.value / 256);
      break;
    case CSS_NUM_PERCENT:
      r->kind = CSS_KIND_INTEGER;
      r->flags = CSS_UNIT_PERCENT;
      r->value = static_cast<uint32_t>(n.value / 256);
      break;
    case CSS_NUM_LENGTH:
      if (n.unit == CSS_UNIT_PX) {
        r->kind = CSS_KIND_INTEGER;
        r->flags = CSS_UNIT_PX;
        r->value = static_cast<uint32_t>(n.value / 256);
      } else {
        r->kind = CSS_KIND_SCALED;
        r->flags = n.unit;
        r->value = static_cast<uint32_t>(n.value);
      }
      break;
    // No unit needs to be kept for angles, times and frequencies: Css_ReadNumberWithUnit has
    // already turned them into degrees, milliseconds and hertz.
    default:  // number, angle, time, frequency
      r->kind = CSS_KIND_SCALED;
      r->flags = CSS_UNIT_NUMBER;
      r->value = static_cast<uint32_t>(n.value);
      break;
  }
  return true;
}

// ---- Colours ----

bool HexColor(const char* s, int32_t n, bool strict, uint32_t* rgb) {
  // The caller guarantees that the first n bytes are hex digits; nothing is checked here. Zero
  // digits are no colour, and strict mode takes just the three-digit and six-digit forms.
  if (n == 0) return false;
  if (strict && n != 3 && n != 6) return false;
  // In the short form each digit is doubled, and 17 is hex 11: "f80" gives 15 * 17 = 255, 8 * 17 =
  // 136 and 0, which is the same as ff8800.
  if (n == 3) {
    uint32_t r = static_cast<uint32_t>(Css_HexValue(static_cast<uint8_t>(s[0])));
    uint32_t g = static_cast<uint32_t>(Css_HexValue(static_cast<uint8_t>(s[1])));
    uint32_t b = static_cast<uint32_t>(Css_HexValue(static_cast<uint8_t>(s[2])));
    *rgb = (r * 17) << 16 | (g * 17) << 8 | (b * 17);
    return true;
  }
  uint32_t v = 0;
  // Other lengths keep their last six digits, because the mask drops whatever is shifted past 24
  // bits. "12345678" gives 345678, and "ff" gives 0000ff, a blue.
  for (int32_t i = 0; i < n; ++i) v = ((v << 4) | static_cast<uint32_t>(Css_HexValue(static_cast<uint8_t>(s[i])))) & 0xFFFFFF;
  *rgb = v;
  return true;
}

// The position must stand on the bracket, which Css_ParseColor has just checked. A false result
// leaves the position in the middle of the arguments, so the caller has to go back.
bool RgbFunction(CssParser* p, uint32_t* rgb) {
  ++p->pos;  // '('
  uint32_t parts[3];
  for (int i = 0; i < 3; ++i) {
    Css_SkipSpace(p);
    if (i > 0 && PeekByte(p) == ',') {
      ++p->pos;
      Css_SkipSpace(p);
    }
    CssNumber n;
    if (!Css_ReadNumberWithUnit(p, &n)) return false;
    int64_t v;
    if (n.cls == CSS_NUM_PERCENT) {
      // Percentages arrive in 1/256 units: 50% is 12800, and 12800 * 652 / 65536 gives 127.
      v = static_cast<int64_t>(n.value) * kPercentToByte / 65536;
    } else if (n.cls == CSS_NUM_INTEGER || n.cls == CSS_NUM_NUMBER) {
      v = n.value / 256;
    } else if (n.cls == CSS_NUM_LENGTH) {
      v = n.value;
    } else {
      return false;
    }
    // Parts out of range are clamped, not refused: 300 becomes 255 and -5 becomes 0. This also
    // keeps each part within its own byte of the packed colour.
    parts[i] = static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  Css_SkipSpace(p);
  if (PeekByte(p) == ')') {
    ++p->pos;
  } else {
    p->error |= CSS_ERROR_STATEMENT;  // the value is kept
  }
  *rgb = parts[0] << 16 | parts[1] << 8 | parts[2];
  return true;
}

// ---- One value ----

bool ReadKeyword(CssParser* p, const CssPropertyRecord* prop, const CssToken& word,
                 DeclRecordBuffer* value) {
  const auto* kw =
      static_cast<const CssKeywordRecord*>(Css_LookupDictionaryWord(CSS_DICT_KEYWORDS, word.text, word.length));
  if (!kw) return false;
  // "inherit" is governed by a flag of the property and not by its keyword list, so it is tested
  // before the list is consulted.
  if (kw->code == kCodeInherit) {
    if (prop->flags & CSS_PF_NO_INHERIT) return false;
  } else if (!Css_PropertyAcceptsKeyword(prop, kw)) {
    return false;
  } else if (kw->code >= CSS_CODE_VALUE && prop->property != CSS_PROPERTY_NONE) {
    // A word with no stored code is only read for a property that stores
    // nothing (the page-break properties).
    return false;
  }
  DeclarationRecord* r = &value->record;
  // The keyword is written before the checks below, so a false result can leave it in the record.
  // ParseOneValue initialises the value again after a refusal.
  r->keyword = kw->code;
  switch (prop->id) {
    case CSS_PROP_FONT_WEIGHT:
      // Weights such as 400 are keywords that begin with a digit. Followed by "%" the word is a
      // percentage instead, which is no weight.
      if (word.text[0] >= '0' && word.text[0] <= '9' && PeekByte(p) == '%') return false;
      break;
    case CSS_PROP_FONT_SIZE: {
      // A named size is stored as a pixel number and not as a keyword. "medium" becomes -5 with
      // the unit px, held as FFFFFFFB in the unsigned field, so code that reads font sizes has to
      // tell these negative steps from real sizes.
      static const struct {
        uint8_t code;
        int8_t step;
      } kSizes[] = {{CSS_KW_XX_SMALL, -8}, {CSS_KW_X_SMALL, -7}, {CSS_KW_SMALL, -6},
                    {CSS_KW_MEDIUM, -5},   {CSS_KW_LARGE, -4},   {CSS_KW_X_LARGE, -3},
                    {CSS_KW_XX_LARGE, -2}};
      for (const auto& size : kSizes) {
        if (size.code == kw->code) {
          r->kind = CSS_KIND_INTEGER;
          r->flags = CSS_UNIT_PX;
          r->keyword = CSS_CODE_VALUE;
          r->value = static_cast<uint32_t>(static_cast<int32_t>(size.step));
          return true;
        }
      }
      r->flags = CSS_UNIT_NUMBER;  // larger, smaller, inherit
      break;
    }
    case CSS_PROP_BORDER_TOP_WIDTH:
    case CSS_PROP_BORDER_RIGHT_WIDTH:
    case CSS_PROP_BORDER_BOTTOM_WIDTH:
    case CSS_PROP_BORDER_LEFT_WIDTH:
    case CSS_PROP_OUTLINE_WIDTH: {
      // thin, medium and thick are replaced by the device's pixel widths while parsing, so a
      // stored rule keeps the widths of the device it was read for. Other words, such as inherit,
      // stay keywords.
      int device = kw->code == CSS_KW_THIN     ? CSS_DEVICE_THIN
                   : kw->code == CSS_KW_MEDIUM ? CSS_DEVICE_MEDIUM
                   : kw->code == CSS_KW_THICK  ? CSS_DEVICE_THICK
                                               : -1;
      if (device >= 0) {
        r->kind = CSS_KIND_INTEGER;
        r->flags = CSS_UNIT_PX;
        r->keyword = CSS_CODE_VALUE;
        r->value = static_cast<uint32_t>(static_cast<int32_t>(p->device[device]));
      }
      break;
    }
    default:
      break;
  }
  return true;
}

bool ResolveUrl(CssParser* p, const CssToken& text, StrAtom* out) {
  // Relative addresses can be resolved only with both the owner's callback and a base URL; without
  // either, the text is kept as written. The callback reports success with 0, and a null atom
  // counts as failure even then.
  if (p->owner && p->owner->Doc_ResolveUrlText && p->base_url) {
    return p->owner->Doc_ResolveUrlText(p->owner->page, p->base_url, text.text, text.length,
                                        p->charset, out) == 0 &&
           *out;
  }
  return TokenAtom(p, text, out);
}

// Looks without consuming. The byte after "url" must be a bracket or a space, so a longer word
// that merely begins with these letters is left to the later alternatives.
bool AtUrl(const CssParser* p) {
  return p->end - p->pos >= 4 && Str_SpanEqualsNoCase(p->pos, 3, "url", 3) &&
         (p->pos[3] == '(' || Css_IsSpaceByte(static_cast<uint8_t>(p->pos[3])));
}

// Tries the alternatives in a fixed order and takes the first that fits. A false result may leave
// the position and the record half changed, but never with an atom in it, so Css_ParseValue can
// put both back without releasing anything.
bool ParseOneValue(CssParser* p, DeclRecordBuffer* value, int32_t index) {
  const CssPropertyRecord* prop = Prop(index);
  const char* start = p->pos;
  int c = PeekByte(p);
  if (c < 0) return false;
  // 1. A quoted string.
  if ((c == '"' || c == '\'') && (prop->accepts & CSS_ACC_STRING)) {
    CssToken text;
    StrAtom atom;
    if (!Css_ReadString(p, &text) || !TokenAtom(p, text, &atom)) return false;
    value->record.kind = CSS_KIND_TEXT;
    SetAtom(value, atom);
    return true;
  }
  // 2. url().
  if ((prop->functions[0] & (1u << CSS_FN_URL)) && AtUrl(p)) {
    CssToken text;
    StrAtom atom;
    if (!Css_ReadUrl(p, &text)) {
      p->error |= CSS_ERROR_STATEMENT;
      return false;
    }
    if (!ResolveUrl(p, text, &atom)) return false;
    value->record.kind = CSS_KIND_URL;
    SetAtom(value, atom);
    return true;
  }
  // 3. A number.
  if (LooksLikeNumber(p)) {
    CssNumber n;
    if (Css_ReadNumberWithUnit(p, &n) && AcceptNumber(prop, n, value)) return true;
    // A refused number is read again from its first byte, because its digits may still form a
    // colour without "#" or a keyword such as a font weight.
    p->pos = start;
    Css_InitValue(value, index);
  }
  // 4. A colour.
  if (prop->accepts & CSS_ACC_COLOR) {
    uint32_t rgb;
    bool ok;
    if (c == '#') {
      ok = Css_ParseColor(p, nullptr, &rgb);
    } else {
      CssToken word;
      ok = Css_ReadIdentifier(p, &word) && Css_ParseColor(p, &word, &rgb);
    }
    if (ok) {
      value->record.kind = CSS_KIND_COLOR;
      value->record.value = rgb;
      return true;
    }
    p->pos = start;
  }
  CssToken word;
  if (!Css_ReadIdentifier(p, &word)) return false;
  // 5. A function.
  if (PeekByte(p) == '(') {
    const CssFunctionRecord* fn =
        static_cast<const CssFunctionRecord*>(Css_LookupDictionaryWord(CSS_DICT_FUNCTIONS, word.text, word.length));
    // rgb() is read by the colour alternative only: a malformed one is no
    // colour and must not be stored as text in a colour property.
    if (!fn || !Css_PropertyAcceptsFunction(prop, fn) || fn->id == CSS_FN_RGB) return false;
    // The function is not evaluated. Its text, from the name to the first closing bracket outside
    // a string, is stored whole, and skipping strings keeps a bracket in quotes from ending it too
    // early.
    while (p->pos < p->end && *p->pos != ')') {
      if (*p->pos == '"' || *p->pos == '\'') {
        CssToken skipped;
        Css_ReadString(p, &skipped);
      } else {
        p->pos += Css_CharStep(p, p->pos);
      }
    }
    if (p->pos >= p->end) {
      p->error |= CSS_ERROR_STATEMENT;
      return false;
    }
    ++p->pos;
    CssToken text = {start, static_cast<int32_t>(p->pos - start)};
    StrAtom atom;
    if (!TokenAtom(p, text, &atom)) return false;
    value->record.kind = CSS_KIND_TEXT;
    SetAtom(value, atom);
    return true;
  }
  // 6. A keyword.
  if (ReadKeyword(p, prop, word, value)) return true;
  // ReadKeyword may have set the keyword code before it refused the word; a text record must start
  // from a clean value.
  Css_InitValue(value, index);
  // 7. Any identifier.
  if (prop->accepts & CSS_ACC_IDENT) {
    StrAtom atom;
    if (!TokenAtom(p, word, &atom)) return false;
    value->record.kind = CSS_KIND_TEXT;
    SetAtom(value, atom);
    return true;
  }
  return false;
}

// ---- Shorthand pieces ----

// A value with the sub-property's rules; the position is kept on failure.
bool TryValue(CssParser* p, DeclRecordBuffer* value, CssDeclEntry* entry, int32_t index) {
  DeclRecordBuffer fresh;
  // Parsing into a separate buffer leaves an earlier value of the sub-property intact when this
  // word does not fit. The last argument switches off the strict check for the end of the value,
  // since more words of the shorthand may follow.
  if (!Css_ParseValue(p, &fresh, index, 1)) return false;
  if (!(entry->flags & CSS_DF_NO_VALUE)) Css_ReleaseValue(value);  // a later word wins
  *value = fresh;
  entry->flags &= static_cast<uint16_t>(~CSS_DF_NO_VALUE);
  return true;
}

// A word tried as each sub-property in turn; the first that takes it keeps it.
bool TryEach(CssParser* p, DeclRecordBuffer* values, CssDeclEntry* entries, const int32_t* subs,
             int count) {
  // The order of the sub-properties matters: a word that two of them would accept goes to the
  // earlier one, even if that one already has a value.
  for (int i = 0; i < count; ++i) {
    if (TryValue(p, &values[i], &entries[i], subs[i])) return true;
  }
  return false;
}

// One item of a position: a number or one of the five keywords.
enum PositionWord : int { kPosNumber, kPosLeft, kPosCenter, kPosRight, kPosTop, kPosBottom };
// The value and unit are set only for kPosNumber. For the keywords they are left uninitialised and
// must not be read.
struct PositionItem {
  int word;
  int32_t value;
  uint16_t unit;
};

bool ReadPositionItem(CssParser* p, PositionItem* item) {
  const char* start = p->pos;
  Css_SkipSpace(p);
  if (LooksLikeNumber(p)) {
    CssNumber n;
    if (!Css_ReadNumberWithUnit(p, &n) || n.cls == CSS_NUM_ANGLE || n.cls == CSS_NUM_TIME ||
        n.cls == CSS_NUM_FREQUENCY) {
      p->pos = start;
      return false;
    }
    item->word = kPosNumber;
    // Position pairs hold whole numbers, so 12.7px becomes 12. A number without a unit counts as
    // pixels.
    item->value = n.value / 256;
    item->unit = CSS_UNIT_PX;
    if (n.cls == CSS_NUM_PERCENT) item->unit = CSS_UNIT_PERCENT;
    if (n.cls == CSS_NUM_LENGTH) item->unit = n.unit;
    return true;
  }
  CssToken word;
  if (Css_ReadIdentifier(p, &word)) {
    static const struct {
      const char* name;
      int word;
    } kWords[] = {{"left", kPosLeft},
                  {"center", kPosCenter},
                  {"right", kPosRight},
                  {"top", kPosTop},
                  {"bottom", kPosBottom}};
    for (const auto& w : kWords) {
      if (TokenIs(word, w.name)) {
        item->word = w.word;
        return true;
      }
    }
  }
  p->pos = start;
  return false;
}

// Left and top are 0, right and bottom 100, and centre takes the default of 50. The word
// kPosNumber would also give 50, so the caller has to handle numbers first.
int32_t KeywordPercent(int word) {
  switch (word) {
    case kPosLeft:
    case kPosTop:
      return 0;
    case kPosRight:
    case kPosBottom:
      return 100;
    default:
      return 50;
  }
}
// Centre belongs to neither axis, so both this test and Vertical are false for it.
// ParsePositionPair relies on that to let it stand for either one.
bool Horizontal(int w) {
  return w == kPosLeft || w == kPosRight;
}
bool Vertical(int w) {
  return w == kPosTop || w == kPosBottom;
}

}  // namespace

// A position pair (x then y) into a kind-9 record of background-position.
static bool ParsePositionPair(CssParser* p, DeclRecordBuffer* value) {
  const char* start = p->pos;
  PositionItem a, b;
  if (!ReadPositionItem(p, &a)) return false;
  bool two = ReadPositionItem(p, &b);
  int32_t x, y;
  uint16_t ux = CSS_UNIT_PERCENT, uy = CSS_UNIT_PERCENT;
  // With a single item the other axis is centred: "10px" gives 10px 50%, "top" gives 50% 0% and
  // "left" gives 0% 50%.
  if (!two) {
    if (a.word == kPosNumber) {
      x = a.value, ux = a.unit, y = 50;
    } else if (Vertical(a.word)) {
      x = 50, y = KeywordPercent(a.word);
    } else {
      x = KeywordPercent(a.word), y = 50;
    }
  } else if (a.word == kPosNumber && b.word == kPosNumber) {
    x = a.value, ux = a.unit, y = b.value, uy = b.unit;
  } else if (a.word == kPosNumber) {
    // A number in first place is the x value, so only a vertical word or "center" may follow.
    // "10px left" is refused as a whole and the position restored; the number is not taken alone.
    if (Horizontal(b.word)) {
      p->pos = start;
      return false;
    }
    x = a.value, ux = a.unit, y = KeywordPercent(b.word);
  } else if (b.word == kPosNumber) {
    // The mirrored case: a number in second place is the y value, so "top 10px" is refused, while
    // "left 10px" gives 0% and 10px.
    if (Vertical(a.word)) {
      p->pos = start;
      return false;
    }
    x = KeywordPercent(a.word), y = b.value, uy = b.unit;
  } else if (a.word == kPosTop && b.word == kPosTop) {
    p->pos = start;
    return false;
  } else if ((Horizontal(a.word) && Vertical(b.word)) || (Vertical(a.word) && Horizontal(b.word))) {
    // Two keywords of different axes may come in either order: "bottom left" and "left bottom"
    // both give x = 0 and y = 100.
    int h = Horizontal(a.word) ? a.word : b.word;
    int v = Vertical(a.word) ? a.word : b.word;
    x = KeywordPercent(h), y = KeywordPercent(v);
  } else if (a.word == kPosCenter || b.word == kPosCenter) {
    // The word that is not "center" decides its own axis and the other one gets 50: "center top"
    // gives 50% 0%. With two centres `other` is itself a centre, and both axes become 50.
    int other = a.word == kPosCenter ? b.word : a.word;
    x = Vertical(other) ? 50 : KeywordPercent(other);
    y = Vertical(other) ? KeywordPercent(other) : 50;
  } else {
    x = 0, y = 0;  // two keywords of one axis
  }
  Css_InitValue(value, CSS_PROP_BACKGROUND_POSITION);
  value->record.kind = CSS_KIND_PAIR;
  // The x unit is in the low 16 bits and the y unit in the high 16, with the numbers at bytes 8
  // and 12. ParseBorderSpacing writes the same layout, so the two have to change together.
  value->record.value = static_cast<uint32_t>(ux) | static_cast<uint32_t>(uy) << 16;
  SetWord(value, 8, x);
  SetWord(value, 12, y);
  return true;
}

// ---- Numbers (interfaces) ----

int Css_ReadNumber(CssParser* p, CssNumber* out) {
  Css_Scan(p, CSS_SCAN_MORE, nullptr, 0, 0);
  const char* start = p->pos;
  const char* s = p->pos;
  bool negative = false;
  // Each minus flips the sign, so "--5" is 5 and "+-5" is -5.
  while (s < p->end && (*s == '+' || *s == '-')) {
    if (*s == '-') negative = !negative;
    ++s;
  }
  int32_t integer = 0;
  bool digits = false;
  while (s < p->end && *s >= '0' && *s <= '9') {
    integer = integer * 10 + (*s - '0');
    if (integer > kSaturatedInteger) integer = kSaturatedInteger;
    digits = true;
    ++s;
  }
  bool point = false;
  int32_t hundredths = 0;
  // Two decimals are kept and further digits are skipped without rounding: "1.257" has 25
  // hundredths. A point without a digit after it is not taken by this branch.
  if (s + 1 < p->end && *s == '.' && s[1] >= '0' && s[1] <= '9') {
    point = true;
    ++s;
    hundredths = (*s++ - '0') * 10;
    if (s < p->end && *s >= '0' && *s <= '9') hundredths += *s++ - '0';
    while (s < p->end && *s >= '0' && *s <= '9') ++s;
    digits = true;
  } else if (digits && s < p->end && *s == '.' && !(s + 1 < p->end && Css_IsIdentByte(static_cast<uint8_t>(s[1])))) {
    point = true;  // "5." is a number
    ++s;
  }
  if (!digits) {
    p->pos = start;
    return 0;
  }
  // Converts to 1/256 units: "1.5" is 150 * 256 / 100 = 384. The sign is applied after the
  // division, so a fraction is cut towards zero in the same way for positive and negative numbers.
  int32_t v = (integer * 100 + hundredths) * 256 / 100;
  out->value = negative ? -v : v;
  out->cls = point ? CSS_NUM_NUMBER : CSS_NUM_INTEGER;
  out->unit = CSS_UNIT_NUMBER;
  p->pos = s;
  return 1;
}

// Reads a number and brings its unit to a common base: pixels, degrees, milliseconds or hertz.
// When it returns 0 after an unknown or refused unit, the position is already past the number, so
// callers save their own start and go back.
int Css_ReadNumberWithUnit(CssParser* p, CssNumber* out) {
  if (!Css_ReadNumber(p, out)) return 0;
  if (p->pos < p->end && *p->pos == '%') {
    ++p->pos;
    out->cls = CSS_NUM_PERCENT;
    out->unit = CSS_UNIT_PERCENT;
    return 1;
  }
  if (p->pos >= p->end || !StartsIdent(static_cast<uint8_t>(*p->pos))) return 1;
  CssToken name;
  const CssUnitRecord* unit = nullptr;
  if (Css_ReadIdentifier(p, &name)) unit = Css_LookupUnit(name.text, name.length);
  if (!unit) return 0;
  // Refused units apply from the author origin upwards; sheets of lower origins may still use
  // them.
  if (p->origin >= CSS_ORIGIN_AUTHOR && p->env->refused_units[unit->id]) return 0;
  // The conversions multiply in 64 bits, since a large number times the resolution would overflow
  // an int32_t. Saturate brings the result back into range.
  int64_t v = out->value;
  int64_t ppi = p->device[CSS_DEVICE_PPI];
  out->unit = CSS_UNIT_PX;
  switch (unit->id) {
    // em and ex cannot be converted here because they depend on the element's font. The number
    // stays as written and the unit goes with it.
    case CSS_UNITNAME_EM:
      out->unit = CSS_UNIT_EM;
      break;
    case CSS_UNITNAME_EX:
      out->unit = CSS_UNIT_EX;
      break;
    case CSS_UNITNAME_IN:
      v = v * ppi;
      break;
    case CSS_UNITNAME_CM:
      // One inch is taken as 256/100 cm. At 96 pixels per inch 1cm is 256 * 96 * 100 / 256 = 9600,
      // or 37.5 pixels; a millimetre is a tenth of that.
      v = v * ppi * 100 / 256;
      break;
    case CSS_UNITNAME_MM:
      v = v * ppi * 10 / 256;
      break;
    case CSS_UNITNAME_PT:
      // An inch has 72 points and 6 picas. At 96 pixels per inch 12pt is 3072 * 96 / 72 = 4096,
      // which is 16 pixels.
      v = v * ppi / 72;
      break;
    case CSS_UNITNAME_PC:
      v = v * ppi / 6;
      break;
    case CSS_UNITNAME_RAD:
      // The factors are degrees in 1/256 units: 14668 / 256 is about 57.3 degrees to a radian, and
      // 230 / 256 below is about 0.9 to a grad.
      v = v * 14668 / 256;
      break;
    case CSS_UNITNAME_GRAD:
      v = v * 230 / 256;
      break;
    case CSS_UNITNAME_S:
    case CSS_UNITNAME_KHZ:
      // Seconds become milliseconds and kilohertz become hertz: 1.5s is 384 * 1000 = 384000, or
      // 1500ms. From about 33 seconds on the result saturates at 32767ms.
      v = v * 1000;
      break;
    default:  // px, deg, ms, Hz
      break;
  }
  out->value = Saturate(v);
  switch (unit->unit_class) {
    case CSS_UNITCLASS_LENGTH:
      out->cls = CSS_NUM_LENGTH;
      break;
    case CSS_UNITCLASS_ANGLE:
      out->cls = CSS_NUM_ANGLE;
      break;
    case CSS_UNITCLASS_TIME:
      out->cls = CSS_NUM_TIME;
      break;
    default:
      out->cls = CSS_NUM_FREQUENCY;
      break;
  }
  return 1;
}

// Works in two ways. With a token, the word has been read already and the caller restores the
// position if it is no colour. Without one, the digits are read from the position, which is
// restored here on failure.
int Css_ParseColor(CssParser* p, const CssToken* token, uint32_t* rgb) {
  bool strict = Strict(p);
  if (token && token->length > 0) {
    if (TokenIs(*token, "rgb") && PeekByte(p) == '(') return RgbFunction(p, rgb);
    if (const ColorNameRecord* name = Doc_LookupColorName(token->text, token->length)) {
      *rgb = name->rgb;
      return 1;
    }
    if (!(p->env->flags & CSS_ENV_NO_SYSTEM_COLORS)) {
      if (const CssSystemColorRecord* sys = Css_LookupSystemColor(token->text, token->length)) {
        *rgb = Css_SystemColorRgb(sys, p->env->system_colors);
        return 1;
      }
    }
    if (TokenIs(*token, "transparent")) {
      *rgb = kTransparent;
      return 1;
    }
    if (strict) return 0;
    // Outside strict mode the leading hex digits of an unknown word make a colour: "fade" gives
    // 00fade and "abc" gives aabbcc. A word that begins with no hex digit leaves n at 0, which
    // HexColor refuses.
    int32_t n = 0;
    while (n < token->length && Css_IsHexByte(static_cast<uint8_t>(token->text[n]))) ++n;
    return HexColor(token->text, n, false, rgb);
  }
  const char* start = p->pos;
  if (PeekByte(p) == '#') {
    ++p->pos;
  } else if (strict) {
    return 0;
  }
  const char* s = p->pos;
  while (p->pos < p->end && Css_IsIdentByte(static_cast<uint8_t>(*p->pos)) && *p->pos != '\\') ++p->pos;
  int32_t n = static_cast<int32_t>(p->pos - s);
  // Unlike the word form above, one byte that is not a hex digit spoils the whole run: "#12g" is
  // refused and not read as "12". Setting n to 0 also ends the loop.
  for (int32_t i = 0; i < n; ++i) {
    if (!Css_IsHexByte(static_cast<uint8_t>(s[i]))) n = 0;
  }
  if (!HexColor(s, n, strict, rgb)) {
    p->pos = start;
    return 0;
  }
  return 1;
}

// ---- Values (interfaces) ----

void Css_InitValue(DeclRecordBuffer* value, int32_t index) {
  // The whole buffer is cleared, not just the fields in use, since records are compared and hashed
  // as bytes. An atom held by the old value is lost, so it must be released first.
  std::memset(value, 0, sizeof(*value));
  const CssPropertyRecord* prop = Prop(index);
  value->record.property = prop->property;
  value->record.kind = prop->kind;
  value->record.keyword = CSS_CODE_VALUE;
}

void Css_InitDeclEntry(CssDeclEntry* entry, int32_t index) {
  entry->property = Prop(index);
  entry->flags = CSS_DF_NO_VALUE;
}

void Css_ReleaseValue(DeclRecordBuffer* value) {
  uint8_t kind = value->record.kind;
  // Only these two kinds hold an atom. Setting it to null afterwards makes a second release of the
  // same value harmless.
  if (kind != CSS_KIND_TEXT && kind != CSS_KIND_URL) return;
  StrAtom atom = Css_RecordAtom(&value->record);
  if (atom) Str_AtomRelease(atom);
  SetAtom(value, nullptr);
}

// Returns 1 with a value the caller now owns, or 0 with the value reset and the position after the
// leading space, so that another property can be tried on the same text.
int Css_ParseValue(CssParser* p, DeclRecordBuffer* value, int32_t index, int in_shorthand) {
  if (index < 0 || index >= kCssPropertyCount) return 0;
  Css_InitValue(value, index);
  Css_SkipSpace(p);
  const char* start = p->pos;
  if (!ParseOneValue(p, value, index)) {
    p->pos = start;
    Css_InitValue(value, index);
    return 0;
  }
  Css_SkipSpace(p);
  // In strict mode a lone value must be all there is before "!", ";" or "}". Shorthands pass
  // in_shorthand and check the end themselves after their last word.
  if (Strict(p) && !in_shorthand && !AtTerminator(p)) {
    Css_ReleaseValue(value);
    p->pos = start;
    Css_InitValue(value, index);
    return 0;
  }
  return 1;
}

int Css_StoreValues(CssParser* p, int32_t count, CssDeclEntry* entries, DeclRecordBuffer* values,
                    CssDeclList* holder) {
  Css_SkipSpace(p);
  bool important = false;
  if (PeekByte(p) == '!') {
    ++p->pos;
    Css_SkipSpace(p);
    // Another word after "!" marks the statement as faulty, but the values are still stored,
    // without importance.
    if (p->end - p->pos >= 9 && std::memcmp(p->pos, "important", 9) == 0) {
      p->pos += 9;
      important = true;
    } else {
      p->error |= CSS_ERROR_STATEMENT;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!StoreDeclaration(p, &entries[i], &values[i], important, holder)) {
      // StoreDeclaration has already disposed of value i, so only those after it are released. The
      // declarations stored before it stay in the list.
      ReleaseAll(values + i + 1, entries + i + 1, count - i - 1);
      return 0;
    }
  }
  return 1;
}

// Stores a declaration that names the property but carries no value: the entry keeps
// CSS_DF_NO_VALUE, so the declaration's value pointer stays null.
int Css_StoreEmptyValue(CssParser* p, int32_t index, CssDeclList* holder) {
  CssDeclEntry entry;
  Css_InitDeclEntry(&entry, index);
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  return Css_StoreValues(p, 1, &entry, &value, holder);
}

int Css_ParseSingleValue(CssParser* p, int32_t index, CssDeclList* holder) {
  CssDeclEntry entry;
  DeclRecordBuffer value;
  Css_InitDeclEntry(&entry, index);
  if (!Css_ParseValue(p, &value, index, 0)) return 0;
  // Clearing the flags marks the value as present. Were it left out, StoreDeclaration would ignore
  // the value and never release its atom.
  entry.flags = 0;
  return Css_StoreValues(p, 1, &entry, &value, holder);
}

// ---- Per-property parsers ----

namespace {

int StoreAll(CssParser* p, int32_t count, CssDeclEntry* entries, DeclRecordBuffer* values,
             CssDeclList* holder) {
  return Css_StoreValues(p, count, entries, values, holder);
}

// Stores one assigned value of the property.
int StoreOne(CssParser* p, int32_t index, DeclRecordBuffer* value, CssDeclList* holder) {
  CssDeclEntry entry;
  Css_InitDeclEntry(&entry, index);
  entry.flags = 0;
  return Css_StoreValues(p, 1, &entry, value, holder);
}

// Reads one to four values and spreads them over top, right, bottom and left. Nothing is stored
// until the whole text has been read, so a bad fourth value drops the declaration and not just one
// side.
int FourSides(CssParser* p, const int32_t subs[4], CssDeclList* holder) {
  if (MatchInherit(p)) return StoreInherit(p, 4, subs, holder);
  CssDeclEntry entries[4];
  DeclRecordBuffer values[4];
  int32_t n = 0;
  const char* start = p->pos;
  while (n < 4) {
    Css_SkipSpace(p);
    int c = PeekByte(p);
    if (c < 0 || c == '!' || c == ';' || c == '}') break;
    // Outside strict mode commas between the values are stepped over.
    if (c == ',' && !Strict(p)) {
      ++p->pos;
      continue;
    }
    if (!Css_ParseValue(p, &values[n], subs[n], 1)) break;
    ++n;
  }
  // Fails for an empty value, a word that does not fit and a fifth value alike, since each leaves
  // the loop with no value read or with text before the terminator.
  if (n == 0 || !AtTerminator(p)) {
    p->pos = start;
    return 0;
  }
  // The row is the number of values less one, the columns are top, right, bottom and left. "1px
  // 2px 3px" uses the row 0, 1, 2, 1, so the left side repeats the 2px of the right.
  static const int kFrom[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
  DeclRecordBuffer sides[4];
  for (int i = 0; i < 4; ++i) {
    // Copying a record adds no reference to an atom, so this spreading suits only properties whose
    // values hold none. The copied record still names the property it was read for, hence the next
    // line.
    sides[i] = values[kFrom[n - 1][i]];
    sides[i].record.property = Prop(subs[i])->property;
    Css_InitDeclEntry(&entries[i], subs[i]);
    entries[i].flags = 0;
  }
  return StoreAll(p, 4, entries, sides, holder);
}

const int32_t kMarginSides[4] = {CSS_PROP_MARGIN_TOP, CSS_PROP_MARGIN_RIGHT, CSS_PROP_MARGIN_BOTTOM,
                                 CSS_PROP_MARGIN_LEFT};
const int32_t kPaddingSides[4] = {CSS_PROP_PADDING_TOP, CSS_PROP_PADDING_RIGHT,
                                  CSS_PROP_PADDING_BOTTOM, CSS_PROP_PADDING_LEFT};
const int32_t kColorSides[4] = {CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_RIGHT_COLOR,
                                CSS_PROP_BORDER_BOTTOM_COLOR, CSS_PROP_BORDER_LEFT_COLOR};
const int32_t kStyleSides[4] = {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                                CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_LEFT_STYLE};
const int32_t kWidthSides[4] = {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_RIGHT_WIDTH,
                                CSS_PROP_BORDER_BOTTOM_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH};

int ParseMargin(CssParser* p, int32_t, CssDeclList* h) {
  return FourSides(p, kMarginSides, h);
}
int ParsePadding(CssParser* p, int32_t, CssDeclList* h) {
  return FourSides(p, kPaddingSides, h);
}
int ParseBorderColor(CssParser* p, int32_t, CssDeclList* h) {
  return FourSides(p, kColorSides, h);
}
int ParseBorderStyle(CssParser* p, int32_t, CssDeclList* h) {
  return FourSides(p, kStyleSides, h);
}
int ParseBorderWidth(CssParser* p, int32_t, CssDeclList* h) {
  return FourSides(p, kWidthSides, h);
}

// "border" (sides 0-3) or one side: width, style and colour words.
int BorderSides(CssParser* p, int first_side, int side_count, CssDeclList* holder) {
  int32_t subs[12];
  int32_t n = 0;
  for (int g = 0; g < 3; ++g) {
    const int32_t* group = g == 0 ? kWidthSides : g == 1 ? kStyleSides : kColorSides;
    // The list goes by group and then by side, so a value's index is group * side_count + side.
    // For "border" the widths are 0 to 3, the styles 4 to 7 and the colours 8 to 11.
    for (int s = 0; s < side_count; ++s) subs[n++] = group[first_side + s];
  }
  if (MatchInherit(p)) return StoreInherit(p, n, subs, holder);
  CssDeclEntry entries[12];
  DeclRecordBuffer values[12];
  InitGroup(entries, values, subs, n);
  const char* start = p->pos;
  bool any = false;
  bool given[3] = {false, false, false};
  while (!AtTerminator(p)) {
    // Each word is tried as a width, then a style, then a colour. A word of
    // a group given already ("red solid red", "1px 2px") drops the whole
    // declaration: it is not tried as a later group, where a quirks colour
    // would read the digits of a second width.
    int group = -1;
    for (int g = 0; g < 3 && group < 0; ++g) {
      if (TryValue(p, &values[g * side_count], &entries[g * side_count], subs[g * side_count]))
        group = g;
    }
    if (group < 0 || given[group]) {
      p->pos = start;
      return 0;
    }
    given[group] = true;
    any = true;
    // The word was parsed for the group's first side; the other sides get copies with their own
    // property number. With a single side the loop does nothing.
    for (int s = 1; s < side_count; ++s) {
      int32_t i = group * side_count + s;
      values[i] = values[group * side_count];
      values[i].record.property = Prop(subs[i])->property;
      entries[i].flags = 0;
    }
  }
  if (!any) return 0;
  return StoreAll(p, n, entries, values, holder);
}

int ParseBorder(CssParser* p, int32_t, CssDeclList* h) {
  return BorderSides(p, 0, 4, h);
}
// The second argument indexes the side arrays above: 0 is top, 1 right, 2 bottom and 3 left.
int ParseBorderTop(CssParser* p, int32_t, CssDeclList* h) {
  return BorderSides(p, 0, 1, h);
}
int ParseBorderRight(CssParser* p, int32_t, CssDeclList* h) {
  return BorderSides(p, 1, 1, h);
}
int ParseBorderBottom(CssParser* p, int32_t, CssDeclList* h) {
  return BorderSides(p, 2, 1, h);
}
int ParseBorderLeft(CssParser* p, int32_t, CssDeclList* h) {
  return BorderSides(p, 3, 1, h);
}

int ParseBackground(CssParser* p, int32_t, CssDeclList* holder) {
  // Order of trial after the position: image, attachment, colour, repeat.
  static const int32_t kSubs[5] = {CSS_PROP_BACKGROUND_IMAGE, CSS_PROP_BACKGROUND_ATTACHMENT,
                                   CSS_PROP_BACKGROUND_COLOR, CSS_PROP_BACKGROUND_REPEAT,
                                   CSS_PROP_BACKGROUND_POSITION};
  if (MatchInherit(p)) return StoreInherit(p, 5, kSubs, holder);
  CssDeclEntry entries[5];
  DeclRecordBuffer values[5];
  InitGroup(entries, values, kSubs, 5);
  const char* start = p->pos;
  bool any = false;
  while (!AtTerminator(p)) {
    DeclRecordBuffer pair;
    // The position is tried first and takes up to two items at once, so its two parts must stand
    // next to each other. A refused pair leaves the position alone, and the word then goes to the
    // other four. A later pair simply overwrites an earlier one, as pairs hold no atom.
    if (ParsePositionPair(p, &pair)) {
      values[4] = pair;
      entries[4].flags = 0;
      any = true;
      continue;
    }
    if (!TryEach(p, values, entries, kSubs, 4)) {
      // An image read before the bad word may own an atom for its URL, which would otherwise never
      // be released.
      ReleaseAll(values, entries, 5);
      p->pos = start;
      return 0;
    }
    any = true;
  }
  if (!any) return 0;
  return StoreAll(p, 5, entries, values, holder);
}

int ParseBackgroundPosition(CssParser* p, int32_t index, CssDeclList* holder) {
  if (MatchInherit(p)) return StoreInherit(p, 1, &index, holder);
  DeclRecordBuffer value;
  Css_SkipSpace(p);
  if (!ParsePositionPair(p, &value)) return 0;
  if (Strict(p) && !AtTerminator(p)) return 0;
  return StoreOne(p, index, &value, holder);
}

// A font-weight keyword; "normal" is 400.
bool ReadFontWeight(CssParser* p, DeclRecordBuffer* value, CssDeclEntry* entry) {
  if (!TryValue(p, value, entry, CSS_PROP_FONT_WEIGHT)) return false;
  if (value->record.keyword == kCodeNormal) value->record.keyword = kCode400;
  return true;
}

// The family text: "inherit", or everything up to "!", ";" or "}".
bool ReadFamilyText(CssParser* p, DeclRecordBuffer* value) {
  Css_InitValue(value, CSS_PROP_FONT_FAMILY);
  Css_SkipSpace(p);
  if (MatchInherit(p)) {
    value->record.keyword = kCodeInherit;
    return true;
  }
  bool bad;
  CssToken text = RawText(p, &bad);
  if (bad) {
    p->error |= CSS_ERROR_STATEMENT;
    return false;
  }
  // Trailing space is dropped: it would grow by one on every rewrite.
  while (text.length > 0 && Css_IsSpaceByte(static_cast<uint8_t>(text.text[text.length - 1]))) --text.length;
  if (text.length == 0) return false;
  StrAtom atom;
  if (!TokenAtom(p, text, &atom)) return false;
  value->record.kind = CSS_KIND_TEXT;
  SetAtom(value, atom);
  return true;
}

int ParseFontFamily(CssParser* p, int32_t index, CssDeclList* holder) {
  DeclRecordBuffer value;
  if (!ReadFamilyText(p, &value)) return 0;
  return StoreOne(p, index, &value, holder);
}

int ParseFontWeight(CssParser* p, int32_t index, CssDeclList* holder) {
  CssDeclEntry entry;
  DeclRecordBuffer value;
  Css_InitDeclEntry(&entry, index);
  Css_InitValue(&value, index);
  Css_SkipSpace(p);
  if (!ReadFontWeight(p, &value, &entry)) return 0;
  if (Strict(p) && !AtTerminator(p)) return 0;
  return StoreAll(p, 1, &entry, &value, holder);
}

int ParseFont(CssParser* p, int32_t, CssDeclList* holder) {
  // These names index kSubs, entries and values alike, so the order must match kSubs. The last two
  // are never assigned by the text; the shorthand only resets them.
  enum { kStyle, kVariant, kWeight, kSize, kLineHeight, kFamily, kStretch, kAdjust, kCount };
  static const int32_t kSubs[kCount] = {CSS_PROP_FONT_STYLE,   CSS_PROP_FONT_VARIANT,
                                        CSS_PROP_FONT_WEIGHT,  CSS_PROP_FONT_SIZE,
                                        CSS_PROP_LINE_HEIGHT,  CSS_PROP_FONT_FAMILY,
                                        CSS_PROP_FONT_STRETCH, CSS_PROP_FONT_SIZE_ADJUST};
  if (MatchInherit(p)) return StoreInherit(p, kCount, kSubs, holder);
  CssDeclEntry entries[kCount];
  DeclRecordBuffer values[kCount];
  InitGroup(entries, values, kSubs, kCount);
  const char* start = p->pos;
  Css_SkipSpace(p);
  {
    const char* at = p->pos;
    CssToken word;
    if (Css_ReadIdentifier(p, &word)) {
      static const char* const kSystemFonts[] = {"caption", "icon", "menu", "message-box",
                                                 "small-caption", "status-bar"};
      for (const char* name : kSystemFonts) {
        // A system font name assigns nothing itself: all eight sub-properties are stored without a
        // value, just as InitGroup left them.
        if (TokenIs(word, name)) return StoreAll(p, kCount, entries, values, holder);
      }
    }
    p->pos = at;
  }
  bool normal_seen = false;
  bool sized = false;
  while (!AtTerminator(p)) {
    const char* at = p->pos;
    CssToken word;
    if (Css_ReadIdentifier(p, &word) && TokenIs(word, "normal")) {
      // "normal" fits style, variant and weight equally, so it is only noted here and given out at
      // the end, when it is known which of them are still open.
      normal_seen = true;
      continue;
    }
    p->pos = at;
    // The weight is tried before the size, so in "700 12px Arial" the first number is the weight.
    // The size closes this part of the shorthand, and the loop ends there whether or not it was
    // found.
    if (TryValue(p, &values[kStyle], &entries[kStyle], kSubs[kStyle]) ||
        TryValue(p, &values[kVariant], &entries[kVariant], kSubs[kVariant]) ||
        ReadFontWeight(p, &values[kWeight], &entries[kWeight])) {
      continue;
    }
    if (TryValue(p, &values[kSize], &entries[kSize], kSubs[kSize])) sized = true;
    break;
  }
  if (!sized) {
    p->pos = start;
    return 0;
  }
  Css_SkipSpace(p);
  if (PeekByte(p) == '/') {
    ++p->pos;
    Css_SkipSpace(p);
    if (!TryValue(p, &values[kLineHeight], &entries[kLineHeight], kSubs[kLineHeight])) {
      ReleaseAll(values, entries, kCount);
      p->pos = start;
      return 0;
    }
  }
  // A family is required: "12px" alone drops the declaration. The family text runs up to the
  // terminator, so nothing of the shorthand can follow it.
  if (!ReadFamilyText(p, &values[kFamily])) {
    ReleaseAll(values, entries, kCount);
    p->pos = start;
    return 0;
  }
  entries[kFamily].flags = 0;
  if (normal_seen) {
    for (int i : {kStyle, kVariant, kWeight}) {
      // In "normal bold 12px Arial" the weight is already given, so only style and variant become
      // normal. Without the word "normal", parts left out are stored with no value instead.
      if (!(entries[i].flags & CSS_DF_NO_VALUE)) continue;
      Css_InitValue(&values[i], kSubs[i]);
      values[i].record.keyword = i == kWeight ? kCode400 : kCodeNormal;
      entries[i].flags = 0;
    }
  }
  return StoreAll(p, kCount, entries, values, holder);
}

int ParseListStyle(CssParser* p, int32_t, CssDeclList* holder) {
  static const int32_t kSubs[3] = {CSS_PROP_LIST_STYLE_TYPE, CSS_PROP_LIST_STYLE_POSITION,
                                   CSS_PROP_LIST_STYLE_IMAGE};
  if (MatchInherit(p)) return StoreInherit(p, 3, kSubs, holder);
  CssDeclEntry entries[3];
  DeclRecordBuffer values[3];
  InitGroup(entries, values, kSubs, 3);
  const char* start = p->pos;
  bool none = false, any = false;
  while (!AtTerminator(p)) {
    const char* at = p->pos;
    CssToken word;
    // "none" is caught before the sub-properties are tried; otherwise the first one that accepts
    // it would take it, even where the image was meant.
    if (Css_ReadIdentifier(p, &word) && TokenIs(word, "none")) {
      none = any = true;
      continue;
    }
    p->pos = at;
    if (!TryEach(p, values, entries, kSubs, 3)) {
      ReleaseAll(values, entries, 3);
      p->pos = start;
      return 0;
    }
    any = true;
  }
  if (!any) return 0;
  if (none) {
    // "none" names the type or the image: it fills whichever was not given.
    for (int i : {0, 2}) {
      // In "none disc" the type is given, so only the image becomes none; "none" alone sets both.
      if (!(entries[i].flags & CSS_DF_NO_VALUE)) continue;
      SetKeyword(&values[i], kSubs[i], kCodeNone);
      entries[i].flags = 0;
    }
  }
  return StoreAll(p, 3, entries, values, holder);
}

int ParseTextDecoration(CssParser* p, int32_t index, CssDeclList* holder) {
  if (MatchInherit(p)) return StoreInherit(p, 1, &index, holder);
  static const struct {
    const char* name;
    uint32_t bit;
  } kWords[] = {{"none", 0}, {"underline", 1}, {"overline", 2}, {"line-through", 4}, {"blink", 8}};
  uint32_t bits = 0;
  bool any = false;
  const char* start = p->pos;
  while (!AtTerminator(p)) {
    const char* at = p->pos;
    CssToken word;
    bool known = false;
    if (Css_ReadIdentifier(p, &word)) {
      for (const auto& w : kWords) {
        if (TokenIs(word, w.name)) {
          // "none" clears what came before it but not what follows: "underline none overline" ends
          // with 2, and "underline overline" with 1 | 2 = 3.
          bits = w.bit ? bits | w.bit : 0;
          known = any = true;
          break;
        }
      }
    }
    if (known) continue;
    if (Strict(p)) {
      p->pos = start;
      return 0;
    }
    // An unknown word has moved the position already, but a byte that begins no word has not;
    // without this step the loop would never end.
    if (p->pos == at) ++p->pos;  // quirks: the stray text is stepped over
  }
  if (!any) return 0;
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  value.record.kind = CSS_KIND_BITS;
  value.record.value = bits;
  return StoreOne(p, index, &value, holder);
}

int ParseClip(CssParser* p, int32_t index, CssDeclList* holder) {
  if (MatchInherit(p)) return StoreInherit(p, 1, &index, holder);
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  value.record.kind = CSS_KIND_RECT;
  const char* start = p->pos;
  Css_SkipSpace(p);
  CssToken word;
  if (!Css_ReadIdentifier(p, &word)) return 0;
  if (TokenIs(word, "auto")) {
    for (int side = 0; side < 4; ++side) SetWord(&value, 12 + 4 * side, 0);
    return StoreOne(p, index, &value, holder);
  }
  if (!TokenIs(word, "rect") || PeekByte(p) != '(') {
    p->pos = start;
    return 0;
  }
  ++p->pos;
  // The record holds four unit bytes at 8 to 11, followed by four words from byte 12 on, in the
  // order the sides are written.
  uint8_t* units = reinterpret_cast<uint8_t*>(&value) + 8;
  for (int side = 0; side < 4; ++side) {
    Css_SkipSpace(p);
    if (side > 0 && PeekByte(p) == ',') {
      ++p->pos;
      Css_SkipSpace(p);
    }
    const char* at = p->pos;
    CssToken w;
    if (Css_ReadIdentifier(p, &w) && TokenIs(w, "auto")) {
      units[side] = CSS_UNIT_PX;
      SetWord(&value, 12 + 4 * side, 0);
      continue;
    }
    p->pos = at;
    CssNumber n;
    DeclRecordBuffer one;
    // Each side is checked by the rules of the "top" property, using a scratch record. Its unit
    // and number are then copied over, so pixels are whole and em values stay in 1/256 units.
    Css_InitValue(&one, CSS_PROP_TOP);
    if (!LooksLikeNumber(p) || !Css_ReadNumberWithUnit(p, &n) || n.cls == CSS_NUM_PERCENT ||
        !AcceptNumber(Prop(CSS_PROP_TOP), n, &one)) {
      p->pos = start;
      return 0;
    }
    units[side] = static_cast<uint8_t>(one.record.flags & CSS_UNIT_MASK);
    SetWord(&value, 12 + 4 * side, static_cast<int32_t>(one.record.value));
  }
  Css_SkipSpace(p);
  if (PeekByte(p) != ')') {
    p->pos = start;
    return 0;
  }
  ++p->pos;
  return StoreOne(p, index, &value, holder);
}

int ParseBorderSpacing(CssParser* p, int32_t index, CssDeclList* holder) {
  if (MatchInherit(p)) return StoreInherit(p, 1, &index, holder);
  int32_t v[2];
  uint16_t u[2];
  int n = 0;
  while (n < 2) {
    Css_SkipSpace(p);
    CssNumber num;
    const char* at = p->pos;
    if (!LooksLikeNumber(p) || !Css_ReadNumberWithUnit(p, &num)) {
      p->pos = at;
      break;
    }
    if (num.value < 0 || num.cls == CSS_NUM_PERCENT || num.cls == CSS_NUM_ANGLE ||
        num.cls == CSS_NUM_TIME || num.cls == CSS_NUM_FREQUENCY) {
      return 0;
    }
    v[n] = num.value / 256;
    u[n] = num.cls == CSS_NUM_LENGTH ? num.unit : static_cast<uint8_t>(CSS_UNIT_PX);
    ++n;
  }
  // An empty value returns 1, so the declaration counts as accepted although no record is made.
  if (n == 0) return AtTerminator(p) ? 1 : 0;  // nothing to store
  if (n == 1) {
    // A single length serves both directions: "2px" is stored as 2px 2px.
    v[1] = v[0];
    u[1] = u[0];
  }
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  value.record.kind = CSS_KIND_PAIR;
  value.record.value = static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 16;
  SetWord(&value, 8, v[0]);
  SetWord(&value, 12, v[1]);
  return StoreOne(p, index, &value, holder);
}

int ParseContent(CssParser* p, int32_t index, CssDeclList* holder) {
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  value.record.kind = CSS_KIND_TEXT;
  Css_SkipSpace(p);
  int c = PeekByte(p);
  CssToken text;
  // Only a string at the start is kept. For anything else the record stays a text with a null
  // atom, which Css_ReleaseValue can handle.
  if ((c == '"' || c == '\'') && Css_ReadString(p, &text)) {
    StrAtom atom;
    if (!TokenAtom(p, text, &atom)) return 0;
    SetAtom(&value, atom);
  }
  bool bad;
  // Moves the position to the terminator, so that Css_StoreValues finds a following "!important".
  RawText(p, &bad);  // anything else is not kept
  return StoreOne(p, index, &value, holder);
}

int ParseShortcutKey(CssParser* p, int32_t index, CssDeclList* holder) {
  DeclRecordBuffer value;
  Css_InitValue(&value, index);
  Css_SkipSpace(p);
  const char* at = p->pos;
  CssToken word;
  // "none" counts as the keyword only when it stands alone. Otherwise the position goes back and
  // the word becomes part of the key text.
  if (Css_ReadIdentifier(p, &word) && TokenIs(word, "none") && AtTerminator(p)) {
    value.record.keyword = kCodeNone;
    return StoreOne(p, index, &value, holder);
  }
  p->pos = at;
  int c = PeekByte(p);
  CssToken text;
  if (c == '"' || c == '\'') {
    if (!Css_ReadString(p, &text)) return 0;
  } else {
    bool bad;
    text = RawText(p, &bad);
    if (bad) return 0;
    while (text.length > 0 && Css_IsSpaceByte(static_cast<uint8_t>(text.text[text.length - 1]))) --text.length;
    if (text.length == 0) return 0;
  }
  StrAtom atom;
  if (!TokenAtom(p, text, &atom)) return 0;
  value.record.kind = CSS_KIND_TEXT;
  SetAtom(&value, atom);
  return StoreOne(p, index, &value, holder);
}

// Returns 0 whatever the text says, moves nothing and stores nothing. Having it in the table gives
// these names a parser of their own instead of a null slot.
int RejectDeclaration(CssParser*, int32_t, CssDeclList*) {
  return 0;
}

}  // namespace

void Css_InitParserTable(CssEnvironment* env) {
  static const struct {
    int32_t index;
    CssPropertyParseFn parse;
  } kTable[] = {
      {CSS_NAME_BACKGROUND, ParseBackground},
      {CSS_PROP_BACKGROUND_POSITION, ParseBackgroundPosition},
      {CSS_NAME_BORDER, ParseBorder},
      {CSS_NAME_BORDER_TOP, ParseBorderTop},
      {CSS_NAME_BORDER_RIGHT, ParseBorderRight},
      {CSS_NAME_BORDER_BOTTOM, ParseBorderBottom},
      {CSS_NAME_BORDER_LEFT, ParseBorderLeft},
      {CSS_NAME_BORDER_COLOR, ParseBorderColor},
      {CSS_NAME_BORDER_STYLE, ParseBorderStyle},
      {CSS_NAME_BORDER_WIDTH, ParseBorderWidth},
      {CSS_NAME_MARGIN, ParseMargin},
      {CSS_NAME_PADDING, ParsePadding},
      {CSS_NAME_FONT, ParseFont},
      {CSS_PROP_FONT_FAMILY, ParseFontFamily},
      {CSS_PROP_FONT_WEIGHT, ParseFontWeight},
      {CSS_NAME_LIST_STYLE, ParseListStyle},
      {CSS_PROP_TEXT_DECORATION, ParseTextDecoration},
      {CSS_PROP_CLIP, ParseClip},
      {CSS_PROP_BORDER_SPACING, ParseBorderSpacing},
      {CSS_PROP_CONTENT, ParseContent},
      {CSS_PROP_WAP_ACCESSKEY, ParseShortcutKey},
      {CSS_PROP_COUNTER_INCREMENT, RejectDeclaration},
      {CSS_PROP_COUNTER_RESET, RejectDeclaration},
      {CSS_PROP_CURSOR, RejectDeclaration},
      {CSS_NAME_MARKS, RejectDeclaration},
      {CSS_NAME_OUTLINE, RejectDeclaration},
      {CSS_PROP_QUOTES, RejectDeclaration},
      {CSS_NAME_SIZE, RejectDeclaration},
      {CSS_PROP_TEXT_SHADOW, RejectDeclaration},
  };
  // Clears every slot before filling in the rows, so a name without a row is left null and a
  // repeated call gives the same table. The row index is used unchecked and must lie within
  // env->parsers.
  for (auto& slot : env->parsers) slot = nullptr;
  for (const auto& row : kTable) env->parsers[row.index] = row.parse;
}
