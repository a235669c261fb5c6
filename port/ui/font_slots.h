// Font slots: the ready-made fonts of every character set that has faces,
// one per size range, weight, slant and rendering quality, each with its
// width table and vertical metrics, built once at start-up. Widths and
// metrics come from the glyph cache file of the face and character set when
// it has them, and are measured (and the file written) when not. A slot
// whose character set has a cache file is read from it, and makes its font,
// the first time it is asked for (Port_SlotFont): a start makes thousands of
// slots of a dozen character sets and draws with a few of one or two.
//
// Does not: choose a slot for a request (the engine's font lookup does), or
// make fonts of sizes and faces other than the slots' own (the create-font
// slot does).
//
// A start that had to write a new cache file asks the user to restart the
// device (a reboot request, which ends the emulated device session) or
// closes the program.
#pragma once

#include <cstdint>

#include "port/ui/font_face.h"
#include "port/ui/glyph_cache.h"

struct FontSlotGroup;  // the slots of one character set not yet read from its cache file

struct FontSlot {
  int32_t charset;               // 0: engine character-set id
  const char16_t* face;          // 1: face name (the face record's field)
  int32_t min_size;              // 2: smallest pixel size served (0: any)
  int32_t max_size;              // 3: largest pixel size served
  int32_t min_weight;            // 4: smallest weight class (weight / 100 - 1; negative: any)
  int32_t max_weight;            // 5: largest weight class
  int32_t reserved6;             // 6: 0
  int32_t reserved7;             // 7: 0
  uint8_t* slants;               // 8: accepted slant bytes (1 italic, 0 upright); malloc
  int32_t slant_count;           // 9: entries in slants (1)
  uint8_t* styles;               // 10: accepted further style values; null (any)
  int32_t style_count;           // 11: 0
  CQZ3Font* font;                // 12: the font, keep flag set
  int32_t* metrics;              // 13: ascent, descent, ascent + descent, ascent / 2; malloc
  int16_t* widths;               // 14: 256-entry width table, read only: slots with equal
                                 //     tables share one, freed with the last of them
  const FontFaceRecord* record;  // 15: the face record the slot was made from
  // Words 12-14 are filled on first use (Port_SlotFont) while these say so:
  FontSlotGroup* group;          // widths and metrics not yet read: the group that reads
                                 // them from its cache file; null once read
  int32_t font_pending;          // 1: font not made yet; made with this quality
  uint8_t quality;
};

struct FontSlotTable {
  int32_t zero;            // 0: 0
  int32_t language_mark;   // 1: 12 on a Japanese device, else 13
  int32_t sizes[8];        // 2-9: pixel sizes of the engine's size levels 1-8
  FontSlot* main;          // 10: main slot block
  int32_t main_count;      // 11: its slots
  FontSlot* fallback;      // 12: default slot block (one character set)
  int32_t fallback_count;  // 13: its slots
};

constexpr int32_t kFontSlotSizes = 24;
extern const int32_t kFontSlotSizeList[kFontSlotSizes];

// Builds the registry and every slot; answers the process-wide table.
FontSlotTable* Port_SetUpFontSlots();
// What an install does before the first start: writes the glyph cache file
// of every face and character set the set-up would use that has none yet,
// asking nothing, and frees what it made. Answers the number of files
// written. A start that follows finds every file and asks nothing.
int32_t Port_BuildGlyphCacheFiles();
int32_t Port_FillCharsetSlots(uint8_t charset, int32_t engine_id, FontSlot* first);
int32_t Port_FillSizeSlots(FontSlot* first, uint8_t charset, int32_t engine_id,
                           const FontFaceRecord* record, int bold, int italic, int cleartype,
                           GlyphCacheFile* cache);
int Port_FillFontSlot(FontSlot* slot, uint8_t charset, int32_t engine_id,
                      const FontFaceRecord* record, int32_t size, int32_t next_size, int bold,
                      int italic, int cleartype, GlyphCacheFile* cache);
void Port_FreeFontSlots();
int Port_ClearFontSlot(FontSlot* slot);
// The slot made whole and its font: the first use of a slot reads the widths
// and metrics of its character set's slots from their cache file (measuring
// what the file lacks, and writing it anew then) and makes this slot's font.
// Null when the slot has no font (or it cannot be made). Every reader of
// words 12-14 asks here first.
CQZ3Font* Port_SlotFont(const FontSlot* slot);
// The cache key of a slot: size, bold, italic, ClearType as decimal digits.
uint32_t Port_GlyphCacheKey(int32_t size, int bold, int italic, int cleartype);
// The number of "*.ar" files in the font folder.
int32_t Port_CountGlyphCacheFiles();
