// Font faces and the font registry: the device's TrueType faces, one record
// per face and character set, filed by the platform's character-set number
// with the preferred face first and a copy of it named "serif".
//
// Does not: create fonts (the font slots do, port/font_slots.h), measure
// anything, or look at bitmap or vertical ("@") faces.
//
// CQZ3Font is the font object that every slot and every font made on demand
// lives in: a platform font plus the block it owns (its width cache) and the
// keep flag that tells a shared slot font from one made on demand.
#pragma once

#include <cstdint>

#include "device/ui/font.h"

struct CQZ3Font {
  HFONT font;         // the platform font; null until attached
  void* owned_block;  // width cache (12,288 bytes, malloc) or null; freed with the font
  int32_t keep;       // 1: belongs to the font-slot table, never destroyed by a release
  int16_t* widths;    // per-font file: 256-entry width table; not set by the constructor
  int32_t* metrics;   // per-font file: four metric words; not set by the constructor
};

// A new font object with no platform font and no owned block; null when out
// of memory.
CQZ3Font* Port_NewFont(int32_t keep);
// Destroys the object: deletes the platform font and frees the owned block.
void Port_DeleteFont(CQZ3Font* font);
// Leaves a font with the keep flag alone; destroys any other.
void Port_ReleaseFontObject(CQZ3Font* font);

// One registered face in one character set: the enumerated logical font and
// text metrics, byte for byte.
struct FontFaceRecord {
  ENUMLOGFONTW font;       // logical font, full name, style name
  NEWTEXTMETRICW metrics;  // enumeration text metrics
  FontFaceRecord* next;    // all-faces list, registration order
};
static_assert(sizeof(ENUMLOGFONTW) + sizeof(NEWTEXTMETRICW) == 360, "face record contents");

// The records of one character set, in list order (the head is the face the
// slots use).
struct FontCharsetList {
  uint8_t charset;           // platform character-set number
  int32_t count;             // records in the list
  int32_t capacity;          // entries allocated
  FontFaceRecord** records;  // malloc block, list order
  FontCharsetList* next;     // the registry's list of lists, creation order
};

struct FontRegistry {
  FontFaceRecord* first;             // all-faces list
  FontFaceRecord* last;              // its tail
  int32_t count;                     // records in it
  FontCharsetList* lists;            // every character-set list, creation order
  FontCharsetList* by_charset[256];  // the map: charset number -> its list or null
};

// The process-wide registry.
FontRegistry* Port_FontRegistry();

// The faces of the device. Defaults to the platform's font enumeration over
// the main window; a different source (same records) may be installed.
using PortFontSource = int32_t (*)(FontRegistry* registry);
void Port_SetFontSource(PortFontSource source);  // null: the platform's enumeration

void Port_BuildFontRegistry();
int32_t Port_EnumerateFonts(FontRegistry* registry);
int Port_FontEnumCallback(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics,
                          uint32_t font_type, LPARAM registry);
int Port_RegisterFontFace(FontRegistry* registry, const ENUMLOGFONTW* font,
                          const NEWTEXTMETRICW* metrics);
int Port_PromoteFontFace(FontRegistry* registry, uint8_t charset, const char16_t* face);
int Port_AddFontAlias(FontRegistry* registry, uint8_t charset, const char16_t* face,
                      const char16_t* alias);
void Port_FreeFontRegistry(FontRegistry* registry);

// The list of a character set, or null.
FontCharsetList* Port_FontList(FontRegistry* registry, uint8_t charset);
