// Page fonts and text measurement: the page's list of font records, one per
// distinct (family list, request, pixel size) it used, each holding the host
// font, its metrics and a copy of the per-byte width table; the choice of a
// host font-table entry for a family list; the logical font sizes and the
// frame's text scales; and the page value list (interned family names and
// resolved URLs kept for the page's lifetime).
//
// Does not: build the host's font table (the port does at start-up), draw
// text, or keep a font past the page: the records and the host fonts they
// made go when the page is reset. A font record is a movable block named by
// a FontHandle that never changes while the page lives; its address is valid
// until the engine heap next allocates.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/mem.h"
#include "base/strings.h"
#include "engine/page.h"

struct CQZ3Font;
struct FontSlot;
struct FontSlotTable;

// What the style code asks a text run's font by (12 bytes, the same layout
// as the declaration getters' font description).
struct FontRequest {
  int32_t size;      // pixels when 0 or more (0 means 1); -n: logical size n of the table
  uint32_t second;   // compared when cached records are matched
  uint8_t style_a;   // compared when cached records are matched
  uint8_t slant;     // 0 normal, 1 italic, 2 oblique
  uint8_t style_b;   // must be listed by an entry that restricts it
  uint8_t weight;    // 0-8 for weights 100-900
};
static_assert(sizeof(FontRequest) == 12);

using FontHandle = MemHandle;

enum : int32_t {
  FONT_WIDTHS = 256,
  FONT_LOGICAL_SIZES = 8,
  FONT_METRIC_ASCENT = 0,
  FONT_METRIC_DESCENT = 1,
  FONT_METRIC_HEIGHT = 2,   // ascent + descent: the em size
  FONT_METRIC_X_HEIGHT = 3,
};

struct FontRecord {
  StrAtom family;         // the family list it was asked with (one reference), null none
  FontRequest request;    // copy of the request
  int32_t pixel_size;     // the resolved size
  int32_t charset;        // the charset it measures in
  CQZ3Font* font;         // the host font
  int32_t owns_font;      // 1: made for this record, released with the page
  int32_t metrics[4];     // FONT_METRIC_*, as the host's metrics slot reports them
  int16_t* widths;        // FONT_WIDTHS widths by byte (Mem_Alloc, owned), negative: ask the host
                          // (kWidthMeasureOnce: once, then kept here); null none
  CellRef cell;           // the record's node in the page's font list
};

// The charset's rule for the byte length of a character.
struct TextLengthRule {
  int32_t ascii_single;   // 1: a byte below 128 stands alone
  uint32_t lead_mask;     // byte classes (kCsByteClass) of a two-byte lead, 0 none
  uint32_t trail_mask;    // and of its trail byte
  // Bytes of the character at `bytes` (n left): 0 ends the measurement
  // with 0; -n skips n bytes without width. Null: 1.
  int32_t (*length)(void* state, const uint8_t* bytes, int32_t n);
  void* state;
};
// The rule of a charset id (its length function through Cs_CharLength).
void Eng_TextLengthRuleFor(int32_t charset, TextLengthRule* out);

// Page value kinds.
enum : uint8_t { PAGE_VALUE_FREE = 0, PAGE_VALUE_STRING = 2, PAGE_VALUE_URL = 3 };
enum : int32_t { PAGE_VALUE_SLOTS = 16 };

int32_t Eng_ResolveFontSize(const FontSlotTable* table, const FrameRecord* frame, int32_t size);
FontHandle Eng_GetFont(PageObject* page, StrAtom family, const FontRequest* request,
                       int32_t charset);
// The record of a handle (unlocked); the handle of a font-list node.
FontRecord* Eng_FontRecord(FontHandle font);
FontHandle Eng_FontAtCell(const PageObject* page, CellRef cell);
const FontSlot* Eng_SelectFontEntry(const FontSlotTable* table, const char* family,
                                    int32_t family_length, const FontRequest* request,
                                    int32_t size, int32_t charset);
// by_name 0: the name is not tested; may answer null only then when the
// table has no secondary entries.
const FontSlot* Eng_MatchFontEntry(const FontSlotTable* table, int by_name, const char* name,
                                   int32_t length, const FontRequest* request, int32_t size,
                                   int32_t charset);
// Calls `visit` with each family name of a comma-separated list, trimmed
// and unquoted; stops when it answers nonzero and answers that.
int Eng_ForEachFamily(const char* list, int32_t length,
                      int (*visit)(const char* name, int32_t length, void* context),
                      void* context);
int32_t Eng_MeasureText(FrameRecord* frame, const FontRecord* font, const uint8_t* text,
                        int32_t length, uint32_t flags, const TextLengthRule* rule);

StrAtom Eng_InternFontFamily(PageObject* page, const char* bytes, int32_t length);
int32_t Eng_ResolvePageUrl(PageObject* page, StrAtom base, const char* text, int32_t length,
                           StrAtom* out);
int Eng_KeepPageValue(PageObject* page, uint8_t kind, intptr_t value);

// Releases the host fonts, width tables and family references of the
// page's fonts, and the values of its value list (a reset then frees the
// nodes with the store).
void Page_ReleaseFonts(PageObject* page);
void Page_ReleaseValues(PageObject* page);
