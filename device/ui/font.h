// Fonts and text measurement over FreeType, with the host's fonts found
// through fontconfig.
//
// Does not: render sub-pixel (ClearType quality draws grey anti-aliasing),
// kern, shape complex scripts or lay out right-to-left text: each UTF-16
// character (a surrogate pair counts as one, its second unit advancing 0)
// gets its own glyph and advance. Only scalable faces exist. Characters the
// chosen face lacks come from the best host face that has them (Japanese,
// Chinese and Korean from the CJK face the build installs); when no face has
// a character, the face's missing-glyph box is drawn.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

// Character sets the way the platform numbers them.
enum : uint8_t {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SHIFTJIS_CHARSET = 128,
  HANGUL_CHARSET = 129,
  GB2312_CHARSET = 134,
  CHINESEBIG5_CHARSET = 136,
  GREEK_CHARSET = 161,
  TURKISH_CHARSET = 162,
  BALTIC_CHARSET = 186,
  RUSSIAN_CHARSET = 204,
  EASTEUROPE_CHARSET = 238,
};
enum : int32_t { FW_NORMAL = 400, FW_BOLD = 700 };
enum : uint8_t {
  DEFAULT_QUALITY = 0,
  NONANTIALIASED_QUALITY = 3,
  ANTIALIASED_QUALITY = 4,
  CLEARTYPE_QUALITY = 5,
  CLEARTYPE_COMPAT_QUALITY = 6,
};
enum : uint8_t { DEFAULT_PITCH = 0, FIXED_PITCH = 1, VARIABLE_PITCH = 2 };
enum : uint8_t { FF_DONTCARE = 0x00, FF_ROMAN = 0x10, FF_SWISS = 0x20, FF_MODERN = 0x30 };
constexpr int32_t LF_FACESIZE = 32;
constexpr int32_t LF_FULLFACESIZE = 64;

struct LOGFONTW {
  int32_t lfHeight;          // < 0: character (em) height in pixels; > 0: cell height; 0: default
  int32_t lfWidth;           // ignored (0)
  int32_t lfEscapement;      // ignored (0)
  int32_t lfOrientation;     // ignored (0)
  int32_t lfWeight;          // 100-900; 0 = FW_NORMAL
  uint8_t lfItalic;          // nonzero: italic
  uint8_t lfUnderline;       // nonzero: underlined
  uint8_t lfStrikeOut;       // nonzero: struck out
  uint8_t lfCharSet;         // a _CHARSET value; picks the face for its script
  uint8_t lfOutPrecision;    // kept, not used
  uint8_t lfClipPrecision;   // kept, not used
  uint8_t lfQuality;         // NONANTIALIASED_QUALITY draws without anti-aliasing
  uint8_t lfPitchAndFamily;  // pitch bits | FF_ family
  char16_t lfFaceName[LF_FACESIZE];  // family name, NUL-terminated; empty: the default
};

struct TEXTMETRICW {
  int32_t tmHeight;            // ascent + descent
  int32_t tmAscent;            // pixels above the base line
  int32_t tmDescent;           // pixels below it
  int32_t tmInternalLeading;   // tmHeight - em height
  int32_t tmExternalLeading;   // extra line gap the face asks for
  int32_t tmAveCharWidth;      // advance of 'x'
  int32_t tmMaxCharWidth;      // the face's largest advance
  int32_t tmWeight;            // 400, 700, ...
  int32_t tmOverhang;          // 0
  int32_t tmDigitizedAspectX;  // dots per inch
  int32_t tmDigitizedAspectY;  // dots per inch
  char16_t tmFirstChar;        // 0x20
  char16_t tmLastChar;         // 0xFFFD
  char16_t tmDefaultChar;      // 0xFFFD
  char16_t tmBreakChar;        // 0x20
  uint8_t tmItalic;            // nonzero: italic
  uint8_t tmUnderlined;
  uint8_t tmStruckOut;
  uint8_t tmPitchAndFamily;  // as LOGFONTW, plus TMPF_TRUETYPE
  uint8_t tmCharSet;
};
struct NEWTEXTMETRICW {
  TEXTMETRICW tm;      // the face at the enumerated size
  uint32_t ntmFlags;   // 0
  uint32_t ntmSizeEM;  // em height in pixels of the enumerated size
  uint32_t ntmCellHeight;
  uint32_t ntmAvgWidth;
};
struct ENUMLOGFONTW {
  LOGFONTW elfLogFont;
  char16_t elfFullName[LF_FULLFACESIZE];  // family and style
  char16_t elfStyle[LF_FACESIZE];         // "Regular", "Bold", ...
};
enum : uint8_t { TMPF_TRUETYPE = 0x04 };
enum : uint32_t { RASTER_FONTTYPE = 1, DEVICE_FONTTYPE = 2, TRUETYPE_FONTTYPE = 4 };

HFONT CreateFontIndirectW(const LOGFONTW* description);
int GetTextMetricsW(HDC dc, TEXTMETRICW* out);  // of the selected font
// Widths of the text (count units) in the selected font. `fit` receives how
// many units fit in max_extent (when given), `dx` each unit's end position
// (all units), `size` the whole extent.
int GetTextExtentExPointW(HDC dc, const char16_t* text, int32_t count, int32_t max_extent,
                          int32_t* fit, int32_t* dx, SIZE* size);
int GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t count, SIZE* size);

// Every scalable family of the host once per character set it covers
// (ANSI, Japanese, Korean, simplified and traditional Chinese, Greek,
// Turkish, Baltic, Cyrillic, Central European), as TrueType faces at a 16
// pixel em, ordered by family name and then character set. Only a null family
// enumerates families; a name enumerates that family's records. The callback
// answers 0 to stop; the last answer is returned.
using FONTENUMPROCW = int (*)(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics,
                              uint32_t font_type, LPARAM context);
int EnumFontFamiliesW(HDC dc, const char16_t* family, FONTENUMPROCW callback, LPARAM context);

// Whether the host has a face for a family name of its own: an installed
// family, a generic family (serif, sans-serif, monospace, cursive,
// fantasy), or a name the font configuration maps to a face of that kind
// (a metric-compatible face for "Courier New", "Arial", ...). A name it
// only answers with its default face is not known.
int Ui_FontFamilyKnown(const char16_t* family);

// Whether the font's own face (the one matched to it, before any fallback
// face) has every code unit of text: measuring those characters later, in
// any order, adds no fallback face to the font. 0 when the font has no face.
int Ui_FontFaceHasAll(HFONT font, const char16_t* text, int32_t count);

// For tests and diagnostics: the host file (and face index) a font uses for
// code point `c`, or 0 when none of its faces has it. The buffer gets a
// NUL-terminated UTF-8 path.
int Ui_FontFileFor(HFONT font, uint32_t c, char* path, int32_t size, int32_t* face_index,
                   int32_t* pixel_em);
