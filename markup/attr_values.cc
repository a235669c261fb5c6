/*
 * Reads stored attribute text in place and turns it into numbers, codes and spans, with a default
 * for text it does not know. The frameset part works on a DocFrameLayout whose column entries come
 * before its row entries: Doc_FrameGridDistribute works out each group's lengths,
 * Doc_DistributeLengths fills computed and then final_size, and a border move adjusts both. One
 * entry reader splits input masks for both counting and matching, so the two agree on what a valid
 * mask is. The DocFrameGrid functions manage a record that owns its two texts and its entry block.
 */
#include "markup/attr_values.h"

#include <cstddef>
#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/num_format.h"
#include "markup/tokenizer.h"
#include "markup/vocabulary.h"

namespace {

constexpr int32_t kInt16Min = -32768;
constexpr int32_t kInt16Max = 32767;

bool IsWhite(uint8_t b) {
  return Str_IsControlOrBlank(b) != 0;
}

// Sets a null, empty or negative span to length 0 but leaves the pointer alone, so a null text can
// still reach KeywordIs, which tests for it.
void Trim(const char** text, int32_t* n) {
  if (*text == nullptr || *n < 1) {
    *n = 0;
    return;
  }
  Str_SpanTrimSpace(text, n);
}

bool KeywordIs(const char* text, int32_t n, const char* keyword) {
  return text != nullptr && Str_SpanEqualsCStrNoCase(text, n, keyword) != 0;
}

}  // namespace

// ---- Numbers ----

int32_t Doc_ParseInt16(const char* text, int32_t n, const char** end, int32_t* left) {
  int overflow = 0;
  int32_t v = Num_ParseInt(text, text ? n : 0, end, left, 10, &overflow);
  if (v < kInt16Min) return kInt16Min;
  if (v > kInt16Max) return kInt16Max;
  return v;
}

int32_t Doc_ParseUInt15(const char* text, int32_t n, const char** end, int32_t* left) {
  int overflow = 0;
  uint32_t v = Num_ParseUInt(text, text ? n : 0, end, left, 10, &overflow);
  // Overflow and large values both end at the upper bound, so "70000" gives 32767. Callers rely on
  // this range when they multiply the result.
  if (overflow || v > uint32_t(kInt16Max)) return kInt16Max;
  return int32_t(v);
}

// ---- Attribute texts ----

void Doc_AttrScanInit(const char* text, int32_t length, AttrScan* scan) {
  const char* p = text;
  int32_t n = text ? length : 0;
  if (n > 0) Str_SpanSkipSpace(&p, &n);
  *scan = AttrScan{p, n > 0 ? n : 0, nullptr, 0, nullptr, 0};
}

// Runs the tokenizer's attribute scanner on the unread text and copies out its name and token, the
// token being the value. The scan record changes only after every check has passed, so a call that
// returns 0 leaves the previous attribute in place.
int Doc_AttrScanNext(AttrScan* scan) {
  if (scan->rest == nullptr || scan->rest_length < 1) return 0;
  XmlAttrScan attr = {{scan->rest, scan->rest_length, nullptr, 0}, nullptr, 0};
  uint32_t flags = 0;
  int32_t code = 0;
  if (Xml_ScanAttribute(&attr, 1, 0, &flags, &code) != XML_STEP_TOKEN) return 0;
  // A walk that does not advance (a stray ">") ends here.
  if (attr.scan.rest == scan->rest) return 0;
  if (attr.name_length < 1 && attr.scan.token == nullptr) return 0;  // only white space left
  scan->rest = attr.scan.rest;
  scan->rest_length = attr.scan.rest_length > 0 ? attr.scan.rest_length : 0;
  scan->value = attr.scan.token;
  // An attribute without a value gets a null pointer and length 0, while an empty value can be
  // told apart by its pointer.
  scan->value_length = attr.scan.token ? attr.scan.token_length : 0;
  scan->name = attr.name;
  scan->name_length = attr.name_length;
  return 1;
}

// The first match wins, so a repeated attribute is read from its earliest occurrence. Without a
// match neither output is written.
int Doc_FindAttrInText(const char* text, int32_t length, const char* name, const char** value,
                       int32_t* value_length) {
  AttrScan scan;
  Doc_AttrScanInit(text, length, &scan);
  while (Doc_AttrScanNext(&scan)) {
    if (Str_SpanEqualsCStrNoCase(scan.name, scan.name_length, name)) {
      if (value) *value = scan.value;
      if (value_length) *value_length = scan.value_length;
      return 1;
    }
  }
  return 0;
}

// Only the same quote character closes the value, and whatever follows it is dropped: "it's" x in
// double quotes becomes it's. The result still points into the caller's text.
void Doc_SpanUnquote(const char** text, int32_t* n) {
  const char* p = *text;
  int32_t length = *n;
  if (p == nullptr || length < 1 || (*p != '"' && *p != '\'')) return;
  char quote = *p++;
  --length;
  int32_t close = 0;
  while (close < length && p[close] != quote) ++close;
  *text = p;
  *n = close;
}

// ---- Keywords ----

int32_t Doc_ParseInputType(const char* text, int32_t n) {
  // The index in this table is the returned code, so the order must follow the DOC_INPUT_ values.
  static const char* const kTypes[] = {"text",  "password", "checkbox", "radio", "submit",
                                       "reset", "file",     "hidden",   "image", "button"};
  Trim(&text, &n);
  for (int32_t i = 0; i < int32_t(sizeof kTypes / sizeof kTypes[0]); ++i)
    if (KeywordIs(text, n, kTypes[i])) return i;
  return DOC_INPUT_TEXT;
}

int32_t Doc_ParseScrolling(const char* text, int32_t n) {
  Trim(&text, &n);
  if (KeywordIs(text, n, "yes")) return DOC_SCROLLING_YES;
  if (KeywordIs(text, n, "no")) return DOC_SCROLLING_NO;
  return DOC_SCROLLING_AUTO;
}

int Doc_ParseYesNoNumber(const char* text, int32_t n) {
  // Tested before trimming because a missing value means yes.
  if (text == nullptr) return 1;
  Trim(&text, &n);
  if (KeywordIs(text, n, "no")) return 0;
  const char* end = nullptr;
  int overflow = 0;
  int32_t v = Num_ParseInt(text, n, &end, nullptr, 10, &overflow);
  // A moved end pointer shows that digits were read, which separates a real zero from text such as
  // "abc". Trailing text does not matter, so "0px" also gives 0.
  if (end != text && v == 0 && !overflow) return 0;
  return 1;
}

int32_t Doc_ParseAlignKeyword(const char* text, int32_t n, int vertical) {
  struct Keyword {
    const char* name;
    int32_t code;
  };
  // Two pairs need care here: absmiddle shares the code of middle, but absbottom maps to the
  // text-bottom code and not to bottom.
  static const Keyword kVertical[] = {
      {"middle", DOC_ALIGN_MIDDLE},     {"absmiddle", DOC_ALIGN_MIDDLE},
      {"top", DOC_ALIGN_TOP},           {"texttop", DOC_ALIGN_TEXT_TOP},
      {"bottom", DOC_ALIGN_BOTTOM},     {"absbottom", DOC_ALIGN_TEXT_BOTTOM},
      {"baseline", DOC_ALIGN_BASELINE},
  };
  static const Keyword kHorizontal[] = {
      {"left", DOC_ALIGN_LEFT}, {"right", DOC_ALIGN_RIGHT}, {"center", DOC_ALIGN_CENTER}};
  if (text == nullptr || n < 1) return DOC_ALIGN_NONE;
  const Keyword* table = vertical ? kVertical : kHorizontal;
  size_t count = vertical ? sizeof kVertical / sizeof kVertical[0]
                          : sizeof kHorizontal / sizeof kHorizontal[0];
  for (size_t i = 0; i < count; ++i)
    if (KeywordIs(text, n, table[i].name)) return table[i].code;
  return DOC_ALIGN_NONE;
}

// With a prefix, "text/x-javascript" loses 5 and then 2 bytes before the name is compared.
// "application/javascript" is refused, since that branch requires the "x-".
int Doc_IsScriptType(const char* text, int32_t n, int with_prefix) {
  if (text == nullptr || n < 1) return 0;
  if (with_prefix) {
    if (Str_SpanStartsWithCStrNoCase(text, n, "text/")) {
      text += 5;
      n -= 5;
      if (Str_SpanStartsWithCStrNoCase(text, n, "x-")) {
        text += 2;
        n -= 2;
      }
    } else if (Str_SpanStartsWithCStrNoCase(text, n, "application/x-")) {
      text += 14;
      n -= 14;
    } else {
      return 0;
    }
  }
  // Only "javascript" is compared as a prefix, which lets versioned names such as "javascript1.2"
  // through; the other names must match in full.
  return Str_SpanStartsWithCStrNoCase(text, n, "javascript") || KeywordIs(text, n, "jscript") ||
         KeywordIs(text, n, "ecmascript") || KeywordIs(text, n, "livescript");
}

// Direction is independent of the other two flags, which exclude each other because unicode_bidi
// holds one code. Right-to-left with an override gives 1 | 4 = 5.
uint32_t Doc_BidiFlags(int32_t direction, int32_t unicode_bidi) {
  uint32_t flags = 0;
  if (direction == DOC_CSS_RTL) flags |= DOC_BIDI_RTL;
  if (unicode_bidi == DOC_CSS_EMBED) flags |= DOC_BIDI_EMBED;
  if (unicode_bidi == DOC_CSS_BIDI_OVERRIDE) flags |= DOC_BIDI_OVERRIDE;
  return flags;
}

// ---- Lists ----

uint32_t Doc_MediaListMatches(const char* text, int32_t n) {
  Trim(&text, &n);
  uint32_t mask = 0;
  int32_t i = 0;
  while (i < n) {
    int32_t start = i;
    while (i < n && text[i] != ',') ++i;
    const char* item = text + start;
    int32_t length = i - start;
    // Stepping over the comma before any continue below guarantees that the loop advances, even
    // for empty items.
    ++i;  // past the comma
    Trim(&item, &length);
    // The lookup uses just the first word of an item, so "screen and more" is looked up as
    // "screen".
    int32_t word = 0;
    while (word < length && !IsWhite(uint8_t(item[word]))) ++word;
    if (word < 1) continue;
    const MediaTypeRecord* media = Doc_LookupMediaType(item, word);
    if (media == nullptr) continue;
    int32_t id = Doc_NameId(media);
    // The mask has 32 bits, and a shift by a negative or larger id would be undefined.
    if (id >= 0 && id < 32) mask |= 1u << id;
  }
  return mask;
}

// Can run twice: once with both arrays null to learn the count, then again to fill arrays of that
// size. They need at least one slot, since an empty list still writes entry 0. "50%,*,100" gives
// 50 percent, 1 relative and 100 pixels.
int32_t Doc_ParseLengthList(const char* text, int32_t n, int32_t* values, int32_t* units) {
  int32_t count = 0;
  int32_t i = 0;
  if (text == nullptr) n = 0;
  while (i < n) {
    while (i < n && (text[i] == ',' || IsWhite(uint8_t(text[i])))) ++i;
    if (i >= n) break;
    int32_t start = i;
    while (i < n && text[i] != ',' && !IsWhite(uint8_t(text[i]))) ++i;
    if (values != nullptr || units != nullptr) {
      const char* end = nullptr;
      int32_t left = 0;
      int32_t value = Doc_ParseUInt15(text + start, i - start, &end, &left);
      int32_t unit = DOC_LENGTH_PIXELS;
      // The end pointer may sit on the item's last boundary, so left is tested before the unit
      // character is read. Other trailing text is ignored: "20px" is 20 pixels.
      if (left > 0 && *end == '%') {
        unit = DOC_LENGTH_PERCENT;
      } else if (left > 0 && *end == '*') {
        unit = DOC_LENGTH_RELATIVE;
        if (value == 0) value = 1;
      }
      if (values) values[count] = value;
      if (units) units[count] = unit;
    }
    ++count;
  }
  if (count == 0) {
    if (values) values[0] = 1;
    if (units) units[0] = DOC_LENGTH_RELATIVE;
    count = 1;
  }
  return count;
}

// ---- Frameset geometry ----

DocFrameLayoutEntry* Doc_FrameLayoutEntries(DocFrameLayout* layout) {
  // The entries follow the header in the same block, so a layout must be allocated with the size
  // from Doc_FrameGridLayoutSize.
  return reinterpret_cast<DocFrameLayoutEntry*>(layout + 1);
}

int32_t Doc_FrameGridLayoutSize(int32_t rows, int32_t columns) {
  if (rows < 0) rows = 0;
  if (columns < 0) columns = 0;
  // With a 16-byte header and 28-byte entries, 2 rows and 3 columns need 16 + 5 * 28 = 156 bytes.
  return int32_t(sizeof(DocFrameLayout) + size_t(rows + columns) * sizeof(DocFrameLayoutEntry));
}

int32_t Doc_FrameGridLayoutSizeOf(const DocFrameLayout* layout) {
  // The size function takes rows first, whereas the layout stores columns as its first group.
  return Doc_FrameGridLayoutSize(layout->second_count, layout->first_count);
}

namespace {

// Gives `rest` to the entries of `unit` in [first, first + count): in
// proportion to their values when `sum` is at least 1, else equally; the
// division remainder goes to the last of them. With `replace` the share
// becomes the entry's size, else it is added to it.
void ShareOut(DocFrameLayoutEntry* e, int32_t first, int32_t count, int32_t unit, int64_t rest,
              int64_t sum, int32_t members, bool replace) {
  // Keeps the equal split below from dividing by zero.
  if (members < 1) return;
  int64_t given = 0;
  int32_t last = -1;
  for (int32_t i = first; i < first + count; ++i) {
    if (e[i].unit != unit) continue;
    // Integer division rounds down, so the shares can fall short of rest. Sharing 100 among three
    // equal entries gives 33 each, and the last one then receives the missing pixel. The 64-bit
    // product keeps large lengths from overflowing.
    int64_t share = sum >= 1 ? rest * e[i].value / sum : rest / members;
    e[i].computed = int32_t(replace ? share : e[i].computed + share);
    given += share;
    last = i;
  }
  if (last >= 0) e[last].computed += int32_t(rest - given);
}

}  // namespace

// Sizes the entries against available, then scales them to total. Percentages and pixels get their
// sizes first, and relative entries take the space left: with 600 available, "100,50%,*" becomes
// 100, 300 and 200. The value of available must be at least 1 whenever it differs from total,
// because it is the divisor of the scaling.
void Doc_DistributeLengths(DocFrameLayout* layout, int32_t total, int32_t available, int32_t first,
                           int32_t count) {
  DocFrameLayoutEntry* e = Doc_FrameLayoutEntries(layout);
  int64_t pixel_total = 0, percent_values = 0, percent_sizes = 0, share_total = 0;
  int32_t pixels = 0, percents = 0, relatives = 0;
  for (int32_t i = first; i < first + count; ++i) {
    int64_t value = e[i].value > 0 ? e[i].value : 0;
    switch (e[i].unit) {
      case DOC_GRID_PERCENT:
        e[i].computed = int32_t(value * available / 100);
        percent_values += value;
        percent_sizes += e[i].computed;
        ++percents;
        break;
      case DOC_GRID_RELATIVE:
        e[i].computed = 0;
        share_total += value;
        ++relatives;
        break;
      default:
        e[i].computed = int32_t(value);
        pixel_total += value;
        ++pixels;
        break;
    }
  }
  int64_t used = pixel_total + percent_sizes;
  // The order of these cases decides who absorbs a mismatch. Relative entries take a surplus; if
  // there is none to take they stay at 0 and the pixel or percent entries are refitted.
  if (used == available) {
    // Nothing to share out.
  } else if (relatives > 0 && used < available) {
    ShareOut(e, first, count, DOC_GRID_RELATIVE, available - used, share_total, relatives, true);
  } else if (percents == 0) {
    // Without percentages the pixel lengths act as weights: 100 and 300 over 800 available become
    // 200 and 600.
    ShareOut(e, first, count, DOC_GRID_PIXELS, available, pixel_total, pixels, true);
  } else if (pixel_total >= available) {
    // The pixel entries already fill the space, so percentages drop to 0 and the pixels are scaled
    // to fit.
    for (int32_t i = first; i < first + count; ++i)
      if (e[i].unit == DOC_GRID_PERCENT) e[i].computed = 0;
    ShareOut(e, first, count, DOC_GRID_PIXELS, available, pixel_total, pixels, true);
  } else {
    // Pixel lengths stay as written and percentages divide what remains by weight. With 500
    // available, "100,20%,20%" gives each percentage 200 and not 100.
    ShareOut(e, first, count, DOC_GRID_PERCENT, available - pixel_total, percent_values, percents,
             true);
  }
  // Scale to the window.
  int64_t given = 0;
  for (int32_t i = first; i < first + count; ++i) {
    e[i].final_size =
        total == available ? e[i].computed : int32_t(int64_t(e[i].computed) * total / available);
    given += e[i].final_size;
  }
  // Rounding down can lose pixels, so the last entry takes the difference. Sizes 101, 101 and 398
  // scaled from 600 to 300 become 50, 50 and 199, and the last is raised to 200.
  if (count > 0 && total != available) e[first + count - 1].final_size += int32_t(total - given);
}

// Sizes both groups, columns against the width and rows against the height. A fixed layout returns
// untouched, so sizes set by a border move survive.
void Doc_FrameGridDistribute(DocFrameLayout* layout, int32_t width, int32_t height,
                             int32_t virtual_width, int32_t virtual_height) {
  if (layout->fixed != 0) return;
  DocFrameLayoutEntry* e = Doc_FrameLayoutEntries(layout);
  struct Group {
    int32_t first, count, length, virtual_length;
  } groups[2] = {{0, layout->first_count, width, virtual_width},
                 {layout->first_count, layout->second_count, height, virtual_height}};
  for (const Group& g : groups) {
    if (g.count < 1) continue;
    // There is one border between neighbours and none outside. Three columns with 5-pixel borders
    // in a 300-pixel window on a 600-pixel canvas leave total 290 and available 590.
    int64_t borders = int64_t(g.count - 1) * layout->border;
    // Taking the larger length keeps available at or above total, so the later scaling never
    // enlarges.
    int64_t larger = g.length > g.virtual_length ? g.length : g.virtual_length;
    int64_t available = larger - borders;
    int64_t total = g.length - borders;
    // Without room the whole group is set to 0, which also keeps a zero or negative divisor away
    // from Doc_DistributeLengths.
    if (available < 1 || total < 0) {
      for (int32_t i = g.first; i < g.first + g.count; ++i) e[i].computed = e[i].final_size = 0;
      continue;
    }
    Doc_DistributeLengths(layout, int32_t(total), int32_t(available), g.first, g.count);
  }
}

int Doc_FrameGridMoveBorder(DocFrameLayout* layout, int32_t index, int32_t delta,
                            int32_t window_length, int32_t virtual_length, int first_group) {
  int32_t first = first_group ? 0 : layout->first_count;
  int32_t count = first_group ? layout->first_count : layout->second_count;
  // The last entry of a group has no border after it.
  if (index < 0 || index + 1 >= count) return 0;
  DocFrameLayoutEntry* a = Doc_FrameLayoutEntries(layout) + first + index;
  DocFrameLayoutEntry* b = a + 1;
  int64_t new_a = int64_t(a->final_size) + delta;
  int64_t new_b = int64_t(b->final_size) - delta;
  // Both sizes are checked before either is stored, so a refused move changes nothing.
  if (new_a < 1 || new_b < 1) return 0;
  a->final_size = int32_t(new_a);
  b->final_size = int32_t(new_b);
  if (window_length == virtual_length) {
    a->computed += delta;
    b->computed -= delta;
    return 1;
  }
  // On a canvas of another size, the first neighbour is scaled back up and the second gets the
  // remainder, which preserves their sum. With window 300, canvas 600, sizes 100 and 200 and delta
  // 20, computed goes from 200 and 400 to 240 and 360.
  int64_t sum = int64_t(a->computed) + b->computed;
  int64_t window = window_length > 0 ? window_length : 0;
  int64_t larger = virtual_length > window ? virtual_length : window;
  // A window without length cannot serve as divisor, so half the new size is used instead.
  int64_t computed_a = window < 1 ? new_a / 2 : new_a * larger / window;
  a->computed = int32_t(computed_a);
  b->computed = int32_t(sum - computed_a);
  return 1;
}

// Turns the current computed sizes into the group's specification, so a later distribution starts
// from them. The written percentages and relative shares are overwritten.
void Doc_FrameGridResetOffsets(DocFrameLayout* layout, int32_t, int32_t, int first_group) {
  int32_t first = first_group ? 0 : layout->first_count;
  int32_t count = first_group ? layout->first_count : layout->second_count;
  DocFrameLayoutEntry* e = Doc_FrameLayoutEntries(layout);
  for (int32_t i = first; i < first + count; ++i) {
    e[i].value = e[i].computed;
    e[i].unit = DOC_GRID_PIXELS;
  }
}

// ---- Other values ----

namespace {

// A character that is no hexadecimal digit counts as 0, so a malformed colour still yields a
// value.
int32_t HexOrZero(uint8_t c) {
  int32_t v = Num_DigitValue(c);
  return v >= 0 && v < 16 ? v : 0;
}

}  // namespace

uint32_t Doc_ParseHtmlColor(const char* text, int32_t n) {
  Trim(&text, &n);
  if (n < 1) return kDocNoColor;
  // Names are tried first, on the whole text; a leading "#" is removed only after that.
  if (const ColorNameRecord* named = Doc_LookupColorName(text, n)) return named->rgb;
  if (*text == '#') {
    ++text;
    --n;
  }
  if (n < 4) return 0;
  // Splits the digits into three parts, rounded up, and uses the first two digits of each. Twelve
  // digits "ffff88880000" have parts of 4 and give ff8800; "abcd" has parts of 2 and gives abcd00,
  // since the missing blue part counts as 0.
  int32_t part_length = (n + 2) / 3;
  int32_t pos = 0;
  uint32_t color = 0;
  for (int part = 0; part < 3; ++part) {
    int32_t left = n - pos;
    uint32_t value = 0;
    if (left > 0) {
      // The first digit is the high half, so a part with one digit left reads "e" as e0.
      value = uint32_t(HexOrZero(uint8_t(text[pos]))) << 4;
      if (left > 1) value |= uint32_t(HexOrZero(uint8_t(text[pos + 1])));
    }
    color = color << 8 | value;
    if (left >= part_length) pos += part_length;
  }
  return color;
}

// Reads a delay, separators and an optional URL: "5; url='next.html'" gives 5000 and the span
// next.html. That span points into text, which must outlive its use.
int Doc_ParseRefreshContent(const char* text, int32_t n, int32_t* delay_ms, const char** url,
                            int32_t* url_length) {
  *delay_ms = -1;
  *url = nullptr;
  *url_length = 0;
  if (text == nullptr || n < 1) return 0;
  Str_SpanSkipSpace(&text, &n);
  const char* end = nullptr;
  int32_t left = 0;
  // The clamp to 32767 keeps the conversion to milliseconds within 32 bits.
  int32_t seconds = Doc_ParseUInt15(text, n, &end, &left);
  if (end == text) return 0;
  *delay_ms = seconds * 1000;
  text = end;
  n = left;
  // A fraction is skipped, not rounded: "2.5" gives 2000 ms.
  if (n > 0 && *text == '.') {
    do {
      ++text;
      --n;
    } while (n > 0 && Str_IsDigit(uint8_t(*text)));
  }
  while (n > 0 &&
         (*text == '\t' || *text == '\n' || *text == '\r' || *text == ' ' || *text == ';')) {
    ++text;
    --n;
  }
  // The delay alone is a valid result, so a missing or incomplete URL part still returns 1 with a
  // null url.
  if (n < 1 || !Str_SpanStartsWithCStrNoCase(text, n, "url")) return 1;
  TextScan scan = {text + 3, n - 3, nullptr, 0};
  if (!Xml_ScanEquals(&scan) || scan.rest_length < 1) return 1;
  const char* value = scan.rest;
  int32_t length = scan.rest_length;
  Doc_SpanUnquote(&value, &length);
  *url = value;
  *url_length = length;
  return 1;
}

// ---- WML input format masks ----

namespace {

bool MaskPunctOrSpace(uint8_t b) {
  return b == ' ' || Str_IsPunct(b);
}

// A mask entry: a code with how many characters it may take.
struct MaskEntry {
  uint8_t code;     // A a N n X x M m, or 0 for a literal
  uint8_t literal;  // the character a "\c" entry takes
  int32_t at_most;  // characters it may take (1 for a plain entry)
  bool open;        // "*": any number
};

// Reads the entry at mask[*i]; false for a malformed mask.
bool NextMaskEntry(const char* mask, int32_t length, int32_t* i, MaskEntry* e) {
  // Needs *i below length. A failed read leaves *i where it was, so callers have to stop on false
  // or they would read the same entry again.
  uint8_t c = uint8_t(mask[*i]);
  *e = MaskEntry{0, 0, 1, false};
  if (Doc_IsInputMaskCode(c)) {
    e->code = c;
    *i += 1;
    return true;
  }
  if (c == '\\') {
    if (*i + 1 >= length) return false;
    e->literal = uint8_t(mask[*i + 1]);
    *i += 2;
    return true;
  }
  if (c == '*') {
    // Only as the last two characters.
    if (*i + 2 != length || !Doc_IsInputMaskCode(uint8_t(mask[*i + 1]))) return false;
    e->code = uint8_t(mask[*i + 1]);
    e->open = true;
    *i += 2;
    return true;
  }
  if (Str_IsDigit(c)) {
    int32_t j = *i;
    int32_t count = 0;
    while (j < length && Str_IsDigit(uint8_t(mask[j]))) {
      // Further digits are skipped once the count reaches a million, which keeps it below ten
      // million and clear of overflow.
      if (count < 1000000) count = count * 10 + (mask[j] - '0');
      ++j;
    }
    // A count and a code, only as the last entry.
    if (j + 1 != length || !Doc_IsInputMaskCode(uint8_t(mask[j]))) return false;
    e->code = uint8_t(mask[j]);
    e->at_most = count;
    *i = j + 1;
    return true;
  }
  return false;
}

// Code 0 marks an escaped character, which must match exactly, case included.
bool EntryAccepts(const MaskEntry& e, uint8_t b) {
  return e.code ? Doc_MaskCodeAccepts(e.code, b) != 0 : b == e.literal;
}

}  // namespace

int Doc_IsInputMaskCode(uint8_t b) {
  switch (b) {
    case 'A':
    case 'a':
    case 'N':
    case 'n':
    case 'X':
    case 'x':
    case 'M':
    case 'm':
      return 1;
    default:
      return 0;
  }
}

int Doc_MaskUpperOk(uint8_t b) {
  return Str_IsUpper(b) || MaskPunctOrSpace(b);
}
int Doc_MaskLowerOk(uint8_t b) {
  return Str_IsLower(b) || MaskPunctOrSpace(b);
}
int Doc_MaskNumericOk(uint8_t b) {
  return Str_IsDigit(b) || MaskPunctOrSpace(b);
}
int Doc_MaskUpperOrDigit(uint8_t b) {
  return Str_IsDigit(b) || Doc_MaskUpperOk(b);
}
int Doc_MaskLowerOrDigit(uint8_t b) {
  return Str_IsDigit(b) || Doc_MaskLowerOk(b);
}

// "N" takes digits alone, while "n" also allows punctuation and space. An unknown code accepts
// nothing.
int Doc_MaskCodeAccepts(uint8_t code, uint8_t b) {
  switch (code) {
    case 'A':
      return Doc_MaskUpperOk(b);
    case 'a':
      return Doc_MaskLowerOk(b);
    case 'N':
      return Str_IsDigit(b) ? 1 : 0;
    case 'n':
      return Doc_MaskNumericOk(b);
    case 'X':
      return Doc_MaskUpperOrDigit(b);
    case 'x':
      return Doc_MaskLowerOrDigit(b);
    case 'M':
    case 'm':
      return Str_IsAlnum(b) || MaskPunctOrSpace(b) ? 1 : 0;
    default:
      return 0;
  }
}

// An entry with a count adds one, whatever its number, and an open entry adds none: "NN*a" and
// "N3a" both give 2 and 1 more than their tail requires or 2 in all.
int32_t Doc_CountInputMaskEntries(const char* mask, int32_t length) {
  if (mask == nullptr || length < 1) return 0;
  int32_t count = 0;
  int32_t i = 0;
  while (i < length) {
    MaskEntry e;
    if (!NextMaskEntry(mask, length, &i, &e)) return -1;
    if (!e.open) ++count;
  }
  return count;
}

// Walks text and mask together, one character per plain entry. The count comes first because it
// validates the mask, which lets the loop ignore the reader's result.
int Doc_InputSpanMatchesMask(const char* text, int32_t n, const char* mask, int32_t length) {
  int32_t entries = Doc_CountInputMaskEntries(mask, length);
  if (entries <= 0) return 1;
  if (length == 2 && Str_SpanEqualsCStrNoCase(mask, length, "*m")) return 1;
  if (text == nullptr || n < 0) n = 0;
  int32_t t = 0;
  int32_t i = 0;
  while (i < length) {
    MaskEntry e;
    NextMaskEntry(mask, length, &i, &e);  // the mask was checked above
    // When the text ends early, its length decides: "12" fits "NN*a", which asks for 2 characters,
    // but not "NNN", which asks for 3.
    if (t >= n) return n >= entries ? 1 : 0;
    // Open and counted entries come last in a valid mask, so taking as many characters as possible
    // cannot starve a later entry.
    if (e.open || e.at_most != 1) {
      int32_t taken = 0;
      while (t < n && (e.open || taken < e.at_most)) {
        if (!EntryAccepts(e, uint8_t(text[t]))) return 0;
        ++t;
        ++taken;
      }
      continue;
    }
    if (!EntryAccepts(e, uint8_t(text[t]))) return 0;
    ++t;
  }
  // Leftover text fails: for "A3n" the text "B12345" uses B, 1, 2 and 3 and still has two
  // characters.
  return t < n ? 0 : 1;
}

int Doc_InputMatchesMask(StrBuf text, const char* mask, int32_t length) {
  const char* bytes = text ? static_cast<const char*>(*text) : "";
  return Doc_InputSpanMatchesMask(bytes, Str_BufLength(text), mask, length);
}

// ---- The frame-grid record ----

void Doc_FrameGridClear(DocFrameGrid* grid, int keep) {
  if (!keep) {
    if (grid->rows) Str_AtomRelease(grid->rows);
    if (grid->cols) Str_AtomRelease(grid->cols);
    Mem_Free(grid->entries);
  }
  *grid = DocFrameGrid{};
}

void Doc_FrameGridMove(DocFrameGrid* dst, DocFrameGrid* src) {
  // Clearing dst would otherwise release the very contents about to be moved.
  if (dst == src) return;
  Doc_FrameGridClear(dst, 0);
  *dst = *src;
  Doc_FrameGridClear(src, 1);
}

int Doc_FrameGridCopy(DocFrameGrid* dst, const DocFrameGrid* src) {
  if (dst == src) return 1;
  Doc_FrameGridClear(dst, 0);
  if (src->rows == nullptr || src->cols == nullptr || src->row_count < 0 || src->column_count < 0)
    return 0;
  // Summed in 64 bits so that two large counts cannot wrap before the size check.
  int64_t count = int64_t(src->row_count) + src->column_count;
  int64_t size = count * int64_t(sizeof(DocFrameGridEntry));
  DocFrameGridEntry* entries = nullptr;
  if (count > 0) {
    if (src->entries == nullptr || size > 0x7FFFFFFF) return 0;
    // Allocated before any reference is taken, so a failure has nothing to undo and dst stays
    // cleared.
    entries = static_cast<DocFrameGridEntry*>(Mem_Alloc(int32_t(size)));
    if (entries == nullptr) return 0;
    std::memcpy(entries, src->entries, size_t(size));
  }
  *dst = *src;
  // The struct copy brought over src's own pointers; these lines replace them with references and
  // a block that dst owns, so each record can be cleared separately.
  dst->rows = Str_AtomAddRef(src->rows);
  dst->cols = Str_AtomAddRef(src->cols);
  dst->entries = entries;
  return 1;
}
