// Page fonts: size resolution, entry matching, the page's font records, text
// measurement and the page value list.
#include "engine/page_fonts.h"

#include <cstring>

#include "base/random.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/url.h"
#include "port/ui/font_slots.h"
#include "port/ui/frame_draw.h"

namespace {

// Pixel sizes of the logical sizes when the host gives no table.
constexpr int32_t kFallbackSizes[FONT_LOGICAL_SIZES] = {16, 15, 14, 14, 13, 12, 12, 10};

TreeStore* Store(PageObject* p) {
  return &p->store;
}

// A cell of 0 stands for no node and answers no child. NextSibling makes no such test, so its cell
// must be a real one.
CellRef FirstChild(const PageObject* p, CellRef r) {
  return r != 0 ? Coll_TreeLinks(&p->store, r)->first_child : 0;
}
CellRef NextSibling(const PageObject* p, CellRef r) {
  return Coll_TreeLinks(&p->store, r)->next;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The entry's face name equals the name, unit by unit.
bool FaceEquals(const char16_t* face, const char* name, int32_t length) {
  // An entry without a face name matches no family, so a search by name passes over it.
  if (face == nullptr) return false;
  int32_t i = 0;
  for (; i < length; ++i) {
    // Name bytes are widened unsigned, so byte 0xE9 compares as unit 0x00E9. The test for 0 stops
    // the walk at the end of a shorter face before anything behind it is read.
    if (face[i] == 0 || face[i] != char16_t(uint8_t(name[i]))) return false;
  }
  // The face must end where the name ends: "Arial" does not match the face "Arial Black".
  return face[i] == 0;
}

// A missing or empty list sets no restriction and accepts every value.
bool Listed(const uint8_t* list, int32_t count, uint8_t value) {
  if (list == nullptr || count <= 0) return true;
  for (int32_t i = 0; i < count; ++i) {
    if (list[i] == value) return true;
  }
  return false;
}

// Size, weight, slant and style tests of an entry.
bool Fits(const FontSlot& e, const FontRequest* r, int32_t size) {
  // A min_size of 0 switches off both size limits, and a negative min_weight both weight limits.
  // Otherwise the bounds are inclusive.
  if (e.min_size != 0 && (size < e.min_size || size > e.max_size)) return false;
  if (e.min_weight >= 0 && (r->weight < e.min_weight || r->weight > e.max_weight)) return false;
  return Listed(e.slants, e.slant_count, r->slant) && Listed(e.styles, e.style_count, r->style_b);
}

// Carries the arguments of Eng_MatchFontEntry through the untyped context of Eng_ForEachFamily,
// and the entry found back out.
struct FamilySearch {
  const FontSlotTable* table;
  const FontRequest* request;
  int32_t size;
  int32_t charset;
  const FontSlot* found;
};

// A nonzero answer ends the walk over the list, so the first family in page order with a fitting
// entry wins, even if a later one would fit too.
int TryFamily(const char* name, int32_t length, void* context) {
  auto* s = static_cast<FamilySearch*>(context);
  s->found = Eng_MatchFontEntry(s->table, 1, name, length, s->request, s->size, s->charset);
  return s->found != nullptr ? 1 : 0;
}

// A slot's ready font is drawn at the slot's own size; it serves requests
// up to this many pixels above that (the small steps between slot sizes).
constexpr int32_t kReadyFontSlack = 2;

// Whether the entry's ready font draws the request as asked: at about its
// size (the last slot serves every size from its own up) and in a family
// the page named, when the list names one the table holds.
// The slot's font is asked for last: a slot makes it on first use.
bool ReadyFontServes(const FontSlotTable* t, const FontSlot* entry, const char* family,
                     int32_t family_length, const FontRequest* r, int32_t size, int32_t charset) {
  // With a min_size of 12, sizes 12 and 13 pass, while 14 differs by 2 and gets a font made by the
  // host. An entry with min_size 0 passes at any size.
  if (entry->min_size != 0 && size - entry->min_size >= kReadyFontSlack) return false;
  if (family != nullptr && family_length > 0) {
    FamilySearch search = {t, r, size, charset, nullptr};
    // The entry may come from the match without a name. Repeating the search by name tells the
    // cases apart: if no listed family is in the table, the host gets the chance to make the font
    // the page named.
    if (Eng_ForEachFamily(family, family_length, TryFamily, &search) == 0) return false;
  }
  return Port_SlotFont(entry) != nullptr;
}

int32_t HostWidth(FrameRecord* f, const FontRecord* font, const uint8_t* text, int32_t length) {
  return f != nullptr ? Frm_GetTextWidth(&f->draw, font->font, text, length, font->charset) : 0;
}

// The width of byte b from the table; an entry the host left for its first
// use is measured now (the byte alone, as the host would have for the
// table) and kept.
int32_t TableWidth(FrameRecord* f, const FontRecord* font, uint8_t b) {
  // Only the kWidthMeasureOnce mark is replaced by a measured width. Any other negative entry is
  // returned as it is, which tells Eng_MeasureText to have the host measure the whole character.
  // The font is const, but its table is reached through a pointer and can still be filled in.
  int16_t w = font->widths[b];
  if (w == kWidthMeasureOnce && f != nullptr) {
    w = int16_t(HostWidth(f, font, &b, 1));
    font->widths[b] = w;
  }
  return w;
}

// Both the asked size and the resolved pixels must agree. Logical size -3 may resolve to other
// pixels once the frame's scales change, and then needs a record of its own. Families are compared
// as atoms, by pointer and not by text.
bool SameRecord(const FontRecord* r, StrAtom family, const FontRequest* q, int32_t pixels) {
  const FontRequest& a = r->request;
  return a.size == q->size && r->pixel_size == pixels && a.style_a == q->style_a &&
         a.slant == q->slant && a.style_b == q->style_b && a.weight == q->weight &&
         a.second == q->second && r->family == family;
}

// The state is the charset number itself stored in a pointer, not an address. A length of 0
// becomes 1 because Eng_MeasureText gives up the whole text on 0.
int32_t CharsetLength(void* state, const uint8_t* bytes, int32_t n) {
  const int32_t length = Cs_CharLength(bytes, n, int32_t(reinterpret_cast<intptr_t>(state)));
  return length == 0 ? 1 : length;
}

// Only a font made by Frm_CreateFont is released; a slot's ready font stays with its slot. The
// width table is the record's own copy in both cases. The handle goes last, as the record is
// reached through it.
void FreeFont(PageObject* p, FontHandle h) {
  FontRecord* r = Eng_FontRecord(h);
  if (r->owns_font && r->font != nullptr && p->frame != nullptr)
    Frm_ReleaseFont(&p->frame->draw, r->font);
  if (r->widths != nullptr) Mem_Free(r->widths);
  if (r->family != nullptr) Str_AtomRelease(r->family);
  Mem_FreeHandle(h);
}

// The address points into the page's store and holds only until the next allocation there, so
// callers read or write the handle through it at once.
FontHandle* NodeHandle(const PageObject* p, CellRef node) {
  return static_cast<FontHandle*>(Coll_TreePayload(&p->store, node));
}

}  // namespace

// Positive sizes are pixels already, 0 becomes 1 pixel, and negative ones count into the table of
// logical sizes: without a host table, -1 gives 16 and -3 gives 14. A null frame leaves out the
// scaling.
int32_t Eng_ResolveFontSize(const FontSlotTable* table, const FrameRecord* f, int32_t size) {
  int32_t pixels = size;
  if (size == 0) {
    pixels = 1;
  } else if (size < 0) {
    // INT32_MIN has no positive counterpart, so it is caught before the negation. Sizes beyond the
    // table use its last entry.
    int32_t n = size == INT32_MIN ? FONT_LOGICAL_SIZES : -size;
    if (n > FONT_LOGICAL_SIZES) n = FONT_LOGICAL_SIZES;
    pixels = table != nullptr ? table->sizes[n - 1] : kFallbackSizes[n - 1];
  }
  if (f != nullptr) {
    if (f->display.flags_a & VIEW_A_TEXT_SCALE) pixels = Frm_ScaleTextSize(f, pixels);
    // Works on the result of the text scale, so a frame with both flags gets both factors.
    if (f->display.flags_a & VIEW_A_ZOOM) pixels = Frm_ScaleImageSize(f, pixels);
  }
  return pixels;
}

// Searching by name looks only at the main entries of the charset and may find nothing. Without a
// name the fallback entries follow, and the first of them is the last resort even if it does not
// fit; null then means no table or no fallbacks.
const FontSlot* Eng_MatchFontEntry(const FontSlotTable* t, int by_name, const char* name,
                                   int32_t length, const FontRequest* r, int32_t size,
                                   int32_t charset) {
  if (t == nullptr) return nullptr;
  int32_t i = 0;
  while (i < t->main_count && t->main[i].charset != charset) ++i;
  // Entries of one charset must lie next to each other in the main table: the scan starts at the
  // first and stops at the first entry of another charset.
  for (; i < t->main_count && t->main[i].charset == charset; ++i) {
    const FontSlot& e = t->main[i];
    if (by_name && !FaceEquals(e.face, name, length)) continue;
    if (Fits(e, r, size)) return &e;
  }
  if (by_name) return nullptr;
  for (int32_t j = 0; j < t->fallback_count; ++j) {
    if (Fits(t->fallback[j], r, size)) return &t->fallback[j];
  }
  return t->fallback_count > 0 ? &t->fallback[0] : nullptr;
}

// Calls visit for each name of a comma-separated list, without outer blanks and quotes, until one
// call answers nonzero. The list "'Courier New' , serif" gives Courier New, then serif. Names
// point into the list and are not terminated, hence the length.
int Eng_ForEachFamily(const char* list, int32_t length,
                      int (*visit)(const char* name, int32_t length, void* context),
                      void* context) {
  if (list == nullptr || length <= 0) return 0;
  int32_t start = 0;
  while (start <= length) {
    int32_t end = start;
    while (end < length && list[end] != ',') ++end;
    int32_t a = start, b = end;
    while (a < b && IsSpace(list[a])) ++a;
    while (b > a && IsSpace(list[b - 1])) --b;
    // Both ends must carry the same mark, and the length test keeps a single quote character from
    // counting as its own pair.
    if (b - a >= 2 && (list[a] == '"' || list[a] == '\'') && list[b - 1] == list[a]) {
      // Blanks inside the quotes are no part of a face name either.
      ++a;
      --b;
      while (a < b && IsSpace(list[a])) ++a;
      while (b > a && IsSpace(list[b - 1])) --b;
    }
    // Empty names, as from ",," or a trailing comma, are skipped, so visit gets at least one
    // character.
    if (b > a) {
      const int answer = visit(list + a, b - a, context);
      if (answer != 0) return answer;
    }
    start = end + 1;
  }
  return 0;
}

// The named families are tried in order first; only when none fits does the match ignore names and
// reach the fallback entries.
const FontSlot* Eng_SelectFontEntry(const FontSlotTable* t, const char* family,
                                    int32_t family_length, const FontRequest* r, int32_t size,
                                    int32_t charset) {
  FamilySearch search = {t, r, size, charset, nullptr};
  if (Eng_ForEachFamily(family, family_length, TryFamily, &search)) return search.found;
  return Eng_MatchFontEntry(t, 0, nullptr, 0, r, size, charset);
}

FontRecord* Eng_FontRecord(FontHandle h) {
  return h != nullptr ? static_cast<FontRecord*>(*h) : nullptr;
}

FontHandle Eng_FontAtCell(const PageObject* p, CellRef cell) {
  return cell != 0 ? *NodeHandle(p, cell) : nullptr;
}

// Returns the page's existing record for an equal request or makes one. The page's font list owns
// the handle and Page_ReleaseFonts frees it, so callers must not. The new node joins the list only
// at the very end, so a failure on the way leaves the list unchanged.
FontHandle Eng_GetFont(PageObject* p, StrAtom family, const FontRequest* request,
                       int32_t charset) {
  if (!(p->flags & PAGE_LISTS) || p->font_list == 0 || p->frame == nullptr) return nullptr;
  FrameRecord* f = p->frame;
  const FontSlotTable* table = Frm_GetGlyphCache(&f->draw);
  // A pixel size comes from the computed style with the frame's scales
  // applied already; only a logical size is scaled here.
  const int32_t pixels = Eng_ResolveFontSize(table, request->size < 0 ? f : nullptr, request->size);
  for (CellRef c = FirstChild(p, p->font_list); c != 0; c = NextSibling(p, c)) {
    FontHandle h = *NodeHandle(p, c);
    if (SameRecord(Eng_FontRecord(h), family, request, pixels)) return h;
  }
  const char* text = family != nullptr ? Str_AtomText(family) : nullptr;
  const int32_t text_length = family != nullptr ? Str_AtomLength(family) : 0;
  const FontSlot* entry = Eng_SelectFontEntry(table, text, text_length, request, pixels, charset);
  if (entry == nullptr) return nullptr;

  FontHandle h = Mem_NewHandleZeroed(int32_t(sizeof(FontRecord)));
  if (h == nullptr) return nullptr;
  const CellRef node = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(FontHandle)));
  if (node == 0) {
    Mem_FreeHandle(h);
    return nullptr;
  }
  *NodeHandle(p, node) = h;
  FontRecord* r = Eng_FontRecord(h);
  r->request = *request;
  r->pixel_size = pixels;
  r->charset = charset;
  r->cell = node;
  // Otherwise the host makes a font at the size, from the family list (a
  // monospace face for "monospace", say) or the entry's face.
  if (ReadyFontServes(table, entry, text, text_length, request, pixels, charset)) {
    // The zeroed record keeps owns_font at 0 here, so FreeFont leaves the slot's font alone.
    r->font = Port_SlotFont(entry);
    if (entry->metrics != nullptr) std::memcpy(r->metrics, entry->metrics, sizeof r->metrics);
    if (entry->widths != nullptr) {
      auto* widths = static_cast<int16_t*>(Mem_Alloc(FONT_WIDTHS * int32_t(sizeof(int16_t))));
      // The table is copied because TableWidth writes measured widths into it and FreeFont frees
      // it. If the allocation fails the font still works: a null table makes Eng_MeasureText ask
      // the host.
      if (widths != nullptr) std::memcpy(widths, entry->widths, FONT_WIDTHS * sizeof(int16_t));
      Eng_FontRecord(h)->widths = widths;
    }
  } else {
    CQZ3Font* font = Frm_CreateFont(&f->draw, entry, pixels, reinterpret_cast<const uint8_t*>(text),
                                    reinterpret_cast<const uint8_t*>(request), charset);
    if (font == nullptr) {
      // The node is not in the list yet, so freeing it and the handle undoes everything.
      Coll_TreeFreeSubtree(Store(p), node);
      Mem_FreeHandle(h);
      return nullptr;
    }
    r = Eng_FontRecord(h);
    r->font = font;
    r->owns_font = 1;
    int32_t metrics[4] = {};
    Frm_GetFontMetrics(&f->draw, font, metrics);
    // The record is looked up through its handle again after the host calls instead of trusting
    // the earlier address.
    std::memcpy(Eng_FontRecord(h)->metrics, metrics, sizeof metrics);
    auto* widths = static_cast<int16_t*>(Mem_Alloc(FONT_WIDTHS * int32_t(sizeof(int16_t))));
    if (widths != nullptr && !Frm_FillWidthTable(&f->draw, font, charset, widths)) {
      Mem_Free(widths);
      widths = nullptr;
    }
    Eng_FontRecord(h)->widths = widths;
  }
  // The reference is taken once nothing can fail any more, so the error paths have none to give
  // back. FreeFont releases it.
  Eng_FontRecord(h)->family = family != nullptr ? Str_AtomAddRef(family) : nullptr;
  Coll_TreeInsertBefore(Store(p), p->font_list, 0, node);
  return h;
}

// Sets up the three tests of Eng_MeasureText: single ASCII bytes, lead and trail classes, and
// CharsetLength for what those leave undecided.
void Eng_TextLengthRuleFor(int32_t charset, TextLengthRule* out) {
  const CharsetInfo* info = Cs_Info(charset);
  out->ascii_single = (info->flags & CS_FLAG_NO_ASCII_SINGLE) ? 0 : 1;
  out->lead_mask = info->first_mask;
  out->trail_mask = info->second_mask;
  out->length = CharsetLength;
  out->state = reinterpret_cast<void*>(intptr_t{charset});
}

// Adds up the widths of the characters, taking each from the table by its first byte. Without a
// rule every byte counts as one character.
int32_t Eng_MeasureText(FrameRecord* f, const FontRecord* font, const uint8_t* text,
                        int32_t length, uint32_t, const TextLengthRule* rule) {
  if (font == nullptr || text == nullptr || length <= 0) return 0;
  if (font->widths == nullptr) return HostWidth(f, font, text, length);
  const int16_t* widths = font->widths;
  int32_t width = 0;
  int32_t i = 0;
  // The lead and trail test reads the byte after the current one, so the loop needs two bytes
  // left. A last single byte is handled below.
  while (length - i >= 2) {
    const uint8_t b = text[i];
    int32_t n = 1;
    if (rule != nullptr && rule->ascii_single && b < 0x80) {
      n = 1;
    } else if (rule != nullptr && rule->lead_mask != 0 && (kCsByteClass[b] & rule->lead_mask) &&
               (kCsByteClass[text[i + 1]] & rule->trail_mask)) {
      n = 2;
    } else if (rule != nullptr && rule->length != nullptr) {
      n = rule->length(rule->state, text + i, length - i);
      if (n == 0) return 0;
      if (n < 0) {
        // Bytes without width; never past the end.
        i += -n < length - i ? -n : length - i;
        continue;
      }
      // A character cut off by the end of the text counts only the bytes present.
      if (n > length - i) n = length - i;
    }
    // For a character of several bytes the lead byte's entry stands for the whole: a width of 12
    // adds 12 once and the loop moves on n bytes. If the entry stays negative, the host measures
    // all n bytes together.
    const int32_t w = widths[b] >= 0 ? widths[b] : TableWidth(f, font, b);
    width += w >= 0 ? w : HostWidth(f, font, text + i, n);
    i += n;
  }
  if (i < length) {
    const uint8_t b = text[i];
    const int32_t w = widths[b] >= 0 ? widths[b] : TableWidth(f, font, b);
    width += w >= 0 ? w : HostWidth(f, font, text + i, 1);
  }
  return width;
}

// On 1 the page has taken over the caller's reference and Page_ReleaseValues gives it back; on 0
// the caller still owns it and must release it. Equal values are not merged.
int Eng_KeepPageValue(PageObject* p, uint8_t kind, intptr_t value) {
  // Page_ReleaseValues declares the same layout for itself, so the two must change together.
  struct Chunk {
    uint8_t kinds[PAGE_VALUE_SLOTS];
    intptr_t values[PAGE_VALUE_SLOTS];
  };
  if (!(p->flags & PAGE_LISTS) || p->value_list == 0) return 0;
  const CellRef last = Coll_TreeLastChild(Store(p), p->value_list);
  if (last != 0) {
    auto* c = static_cast<Chunk*>(Coll_TreePayload(Store(p), last));
    for (int32_t i = 0; i < PAGE_VALUE_SLOTS; ++i) {
      if (c->kinds[i] != PAGE_VALUE_FREE) continue;
      c->kinds[i] = kind;
      c->values[i] = value;
      return 1;
    }
  }
  // No free slot in the last chunk, or no chunk yet. The new chunk is zeroed, and its unused slots
  // count as free only as long as PAGE_VALUE_FREE is 0.
  const CellRef chunk = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(Chunk)));
  if (chunk == 0) return 0;
  auto* c = static_cast<Chunk*>(Coll_TreePayload(Store(p), chunk));
  c->kinds[0] = kind;
  c->values[0] = value;
  Coll_TreeInsertBefore(Store(p), p->value_list, 0, chunk);
  return 1;
}

// The atom returned belongs to the page's value list; a caller who wants it beyond
// Page_ReleaseValues needs a reference of its own.
StrAtom Eng_InternFontFamily(PageObject* p, const char* bytes, int32_t length) {
  StrAtom atom = Str_AtomFromBytes(bytes, length);
  if (atom == nullptr) return nullptr;
  if (!Eng_KeepPageValue(p, PAGE_VALUE_STRING, reinterpret_cast<intptr_t>(atom))) {
    Str_AtomRelease(atom);
    return nullptr;
  }
  return atom;
}

// Answers 0 with a URL the page's value list owns, or a negative code with *out null: -5 without a
// frame or a resulting URL, -6 when the URL could not be kept, else the resolver's own code.
int32_t Eng_ResolvePageUrl(PageObject* p, StrAtom base, const char* text, int32_t length,
                           StrAtom* out) {
  *out = nullptr;
  if (p->frame == nullptr) return -5;
  const int32_t charset = Frm_GetDocumentCharset(p->frame, 0);
  LoaderContext* loader = p->frame->frame_class->loader;
  const SchemeRegistry* schemes = loader != nullptr ? loader->scheme_registry : nullptr;
  StrAtom url = nullptr;
  const int32_t r = Url_ResolveAndEncode(base, text, length, charset < 0 ? 31 : charset,
                                         charset < 0 ? 31 : charset, schemes, &url);
  if (r < 0) return r;
  if (url == nullptr) return -5;
  if (!Eng_KeepPageValue(p, PAGE_VALUE_URL, reinterpret_cast<intptr_t>(url))) {
    Str_AtomRelease(url);
    return -6;
  }
  *out = url;
  return 0;
}

// Call it while the page still has its frame, which FreeFont needs to release host-made fonts. The
// list node itself stays.
void Page_ReleaseFonts(PageObject* p) {
  if (p->font_list == 0) return;
  CellRef c = FirstChild(p, p->font_list);
  while (c != 0) {
    // The sibling and the handle are both read before the node that holds them is freed.
    const CellRef next = NextSibling(p, c);
    FontHandle h = *NodeHandle(p, c);
    Coll_TreeDetach(Store(p), c);
    Coll_TreeFreeSubtree(Store(p), c);
    if (h != nullptr) FreeFont(p, h);
    c = next;
  }
}

void Page_ReleaseValues(PageObject* p) {
  if (p->value_list == 0) return;
  struct Chunk {
    uint8_t kinds[PAGE_VALUE_SLOTS];
    intptr_t values[PAGE_VALUE_SLOTS];
  };
  for (CellRef c = FirstChild(p, p->value_list); c != 0; c = NextSibling(p, c)) {
    auto* chunk = static_cast<Chunk*>(Coll_TreePayload(Store(p), c));
    for (int32_t i = 0; i < PAGE_VALUE_SLOTS; ++i) {
      const uint8_t kind = chunk->kinds[i];
      const intptr_t value = chunk->values[i];
      // The slot is emptied before its atom is released, so a second pass finds nothing to release
      // twice. The chunks stay in the list and can be filled again.
      chunk->kinds[i] = PAGE_VALUE_FREE;
      chunk->values[i] = 0;
      if ((kind == PAGE_VALUE_STRING || kind == PAGE_VALUE_URL) && value != 0)
        Str_AtomRelease(reinterpret_cast<StrAtom>(value));
      // The payload address is fetched anew after each release rather than kept across it.
      chunk = static_cast<Chunk*>(Coll_TreePayload(Store(p), c));
    }
  }
}
