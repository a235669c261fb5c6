// Fonts over FreeType; faces found, matched and enumerated through
// fontconfig.
#include "device/ui/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <initializer_list>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "device/device.h"
#include "device/ui/font_answers.h"
#include "device/ui/internal.h"

#if defined(LARK_CHECKED)
// fontconfig keeps a few bytes of its configuration unreachable once it has
// parsed it; that is its business, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif

namespace {

// The character sets the platform's font enumeration reports, each with the
// fontconfig language that picks a face for it and characters a face must
// have to count as covering it.
struct CharsetInfo {
  uint8_t charset;       // the platform's value
  const char* language;  // fontconfig language tag
  uint32_t samples[2];   // code points a covering face has
};
constexpr CharsetInfo kCharsets[] = {
    {ANSI_CHARSET, "en", {0x0041, 0x00E9}},           {SHIFTJIS_CHARSET, "ja", {0x3042, 0x4E9C}},
    {HANGUL_CHARSET, "ko", {0xAC00, 0xD55C}},         {GB2312_CHARSET, "zh-cn", {0x4E2D, 0x56FD}},
    {CHINESEBIG5_CHARSET, "zh-tw", {0x4E2D, 0x570B}}, {GREEK_CHARSET, "el", {0x03B1, 0x03A9}},
    {TURKISH_CHARSET, "tr", {0x011F, 0x0130}},        {BALTIC_CHARSET, "lt", {0x0101, 0x0173}},
    {RUSSIAN_CHARSET, "ru", {0x0431, 0x0416}},        {EASTEUROPE_CHARSET, "cs", {0x0151, 0x010D}},
};

const CharsetInfo* FindCharset(uint8_t charset) {
  for (const CharsetInfo& c : kCharsets) {
    if (c.charset == charset) return &c;
  }
  return nullptr;
}

constexpr size_t kMaxFallbackFaces = 8;
constexpr size_t kMaxCachedGlyphs = 2048;  // per font

// One opened face file, shared by every font that uses it.
struct Face {
  FT_Face face = nullptr;
  std::string file;                         // host path
  int32_t index = 0;                        // face index in the file
  int32_t win_ascent = 0, win_descent = 0;  // font units; 0 when the face has no OS/2 table
  int32_t users = 0;                        // fonts sized from it
};

struct FontFace {
  Face* face;    // shared
  FT_Size size;  // this font's size of it
};

struct Glyph {
  int32_t face = 0;     // index into UiFont::faces
  uint32_t index = 0;   // glyph index
  int32_t advance = 0;  // pixels
  bool rendered = false;
  int32_t left = 0, top = 0, width = 0, rows = 0;  // bitmap placement, pixels
  std::vector<uint8_t> coverage;                   // width x rows, 0-255
};

// What fontconfig answered for one request, so that the engine's many fonts
// of one face cost one match. Its weight and slant are not kept: for a
// family without a bold or italic face fontconfig labels the regular face
// bold or oblique, so those are read from the face itself (FaceIsBold,
// FaceIsItalic).
struct Match {
  std::string file;
  int32_t index;
};

std::mutex& FontLock() {
  static auto* lock = new std::mutex();
  return *lock;
}
FT_Library g_library;
std::map<std::pair<std::string, int32_t>, Face*>* g_faces;
std::map<std::tuple<std::string, int32_t, int32_t, int32_t>, Match>* g_matches;

bool StartLocked() {
  if (g_library) return true;
  if (FT_Init_FreeType(&g_library) != 0) return false;
  g_faces = new std::map<std::pair<std::string, int32_t>, Face*>();
  g_matches = new std::map<std::tuple<std::string, int32_t, int32_t, int32_t>, Match>();
  return true;
}

// The font configuration, read on the first question the kept answers
// cannot answer (font_answers.h).
void ConfigurationLocked() {
  static bool read = false;
  if (!read) {
    read = true;
    FcInit();
  }
  font_answers::ConfigurationRead();
}

// Numbers and texts joined into a kept key or answer; the last part may
// hold anything storable, the others are numbers.
std::string Joined(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '|';
    out += part;
  }
  return out;
}

// Splits a kept answer made by Joined into `count` parts (the last takes
// the rest); false when it has fewer.
bool Split(const std::string& text, size_t count, std::vector<std::string>* parts) {
  parts->clear();
  size_t at = 0;
  while (parts->size() + 1 < count) {
    const size_t bar = text.find('|', at);
    if (bar == std::string::npos) return false;
    parts->push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  parts->push_back(text.substr(at));
  return true;
}

bool ToInt(const std::string& text, int32_t* out) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end || v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}

Face* OpenFace(const std::string& file, int32_t index) {
  auto key = std::make_pair(file, index);
  auto it = g_faces->find(key);
  if (it != g_faces->end()) return it->second;
  FT_Face ft = nullptr;
  if (FT_New_Face(g_library, file.c_str(), index, &ft) != 0 || !FT_IS_SCALABLE(ft)) {
    if (ft) FT_Done_Face(ft);
    (*g_faces)[key] = nullptr;
    return nullptr;
  }
  FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
  auto* face = new Face();
  face->face = ft;
  face->file = file;
  face->index = index;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      face->win_ascent = os2->usWinAscent;
      face->win_descent = os2->usWinDescent;
    }
  }
  if (face->win_ascent == 0) {
    face->win_ascent = ft->ascender;
    face->win_descent = -ft->descender;
  }
  (*g_faces)[key] = face;
  return face;
}

// The face name as UTF-8; a name that fills the field without a NUL ends
// there.
std::string FaceName(const LOGFONTW& lf) {
  size_t n = 0;
  while (n < size_t(LF_FACESIZE) && lf.lfFaceName[n]) ++n;
  return Dev_Utf16ToUtf8(std::u16string_view(lf.lfFaceName, n));
}

FcPattern* RequestPattern(const LOGFONTW& lf) {
  FcPattern* p = FcPatternCreate();
  std::string family = FaceName(lf);
  if (family.empty()) family = "sans-serif";
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  int32_t weight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(std::min(weight, 1000)));
  FcPatternAddInteger(p, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  if (const CharsetInfo* c = FindCharset(lf.lfCharSet)) {
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(c->language));
    FcPatternAddLangSet(p, FC_LANG, langs);
    FcLangSetDestroy(langs);
  }
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

bool MatchFont(const LOGFONTW& lf, Match* out) {
  std::string name = FaceName(lf);
  auto key = std::make_tuple(name, lf.lfWeight, int32_t(lf.lfItalic != 0), int32_t(lf.lfCharSet));
  auto it = g_matches->find(key);
  if (it != g_matches->end()) {
    *out = it->second;
    return !out->file.empty();
  }
  const std::string question =
      Joined({"match", std::to_string(lf.lfWeight), std::to_string(int32_t(lf.lfItalic != 0)),
              std::to_string(int32_t(lf.lfCharSet)), name});
  std::vector<std::string> parts;
  const std::string* kept = font_answers::Find(question);
  if (kept && Split(*kept, 2, &parts) && ToInt(parts[0], &out->index)) {
    out->file = parts[1];
    (*g_matches)[key] = *out;
    return !out->file.empty();
  }
  ConfigurationLocked();
  FcPattern* p = RequestPattern(lf);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  Match match = {"", 0};
  if (m) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
      match.file = reinterpret_cast<const char*>(file);
    }
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    match.index = index;
    FcPatternDestroy(m);
  }
  (*g_matches)[key] = match;
  font_answers::Keep(question, Joined({std::to_string(match.index), match.file}));
  *out = match;
  return !match.file.empty();
}

// Whether the opened face is drawn bold or slanted by its own design; a
// face that is not gets emboldened or obliqued when such a font is asked
// for. The weight class decides where the face has one (a semibold face is
// not emboldened again; some old faces count it 1-9), else the face's
// style flags.
bool FaceIsBold(const Face* face) {
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face->face, FT_SFNT_OS2))) {
    int32_t weight = os2->usWeightClass;
    if (weight > 0 && weight < 10) weight *= 100;
    if (weight > 0) return weight >= 600;
  }
  return (face->face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
}

bool FaceIsItalic(const Face* face) {
  return (face->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;  // italic or oblique
}

int32_t CeilDiv64(FT_Pos v) {
  return int32_t((v + 63) >> 6);
}

}  // namespace

struct UiFont {
  LOGFONTW lf;                      // as asked
  std::vector<FontFace> faces;      // [0] the matched face, then fallbacks
  FcFontSet* candidates = nullptr;  // fallback faces in order of preference; owned
  bool candidates_made = false;
  int32_t em = 0;  // pixels
  int32_t ascent = 0, descent = 0, external_leading = 0;
  int32_t average = -1, maximum = 0;  // advances, pixels; average -1 until first asked
  bool embolden = false, oblique = false, mono = false;
  // A font is matched to a face the first time it is measured or drawn:
  // the engine makes thousands at start-up and uses a few.
  bool matched = false;  // the match was tried
  bool usable = false;   // and found a face
  // Glyphs by code point, made with the first glyph: most of the fonts made
  // at start-up never draw one.
  std::unique_ptr<std::unordered_map<uint32_t, Glyph>> glyphs;
  int32_t missing_advance = -1;  // of the first face's missing glyph; -1 until loaded
};

namespace {

bool AddFace(UiFont* font, Face* face) {
  FT_Size size;
  if (FT_New_Size(face->face, &size) != 0) return false;
  FT_Activate_Size(size);
  if (FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(font->em)) != 0) {
    FT_Done_Size(size);
    return false;
  }
  font->faces.push_back(FontFace{face, size});
  face->users++;
  return true;
}

// The question a fallback face answers: the request (as fontconfig is
// asked for the candidates, its size aside) and the character.
std::string FallbackQuestion(const LOGFONTW& lf, uint32_t c) {
  return Joined({"fallback", std::to_string(lf.lfWeight), std::to_string(int32_t(lf.lfItalic != 0)),
                 std::to_string(int32_t(lf.lfCharSet)), std::to_string(c), FaceName(lf)});
}

// The fallback face kept for the font's request and c, added to the font:
// its slot, or -1 when none is kept (or it will not open as kept); 0 in
// *none when the kept answer is that no face has c.
int32_t KeptFallback(UiFont* font, uint32_t c, bool* none) {
  *none = false;
  const std::string* kept = font_answers::Find(FallbackQuestion(font->lf, c));
  if (!kept) return -1;
  if (*kept == "-") {
    *none = true;
    return -1;
  }
  std::vector<std::string> parts;
  int32_t index = 0;
  if (!Split(*kept, 2, &parts) || !ToInt(parts[0], &index)) return -1;
  Face* face = OpenFace(parts[1], index);
  if (!face || FT_Get_Char_Index(face->face, c) == 0 || !AddFace(font, face)) return -1;
  return int32_t(font->faces.size() - 1);
}

// The face slot that has code point c: the matched face, else a fallback.
int32_t FaceFor(UiFont* font, uint32_t c) {
  for (size_t i = 0; i < font->faces.size(); ++i) {
    if (FT_Get_Char_Index(font->faces[i].face->face, c) != 0) return int32_t(i);
  }
  // Control characters are never drawn, and the configuration lists them in
  // no face's characters: searching the fallbacks for one (as measuring the
  // ASCII range does for every new font) would only read the configuration
  // and sort every face to find none.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return -1;
  if (font->faces.size() >= kMaxFallbackFaces) return -1;
  // Every font measures one ideograph for its width table: the face found
  // for a request and character is kept, and a font of another size asks
  // no sort of every face (nor a start the configuration).
  if (!font->candidates_made) {
    bool none = false;
    const int32_t slot = KeptFallback(font, c, &none);
    if (slot >= 0 || none) return slot;
    font->candidates_made = true;
    ConfigurationLocked();
    FcPattern* p = RequestPattern(font->lf);
    FcResult result;
    font->candidates = FcFontSort(nullptr, p, FcTrue, nullptr, &result);
    FcPatternDestroy(p);
  }
  if (!font->candidates) return -1;
  for (int i = 0; i < font->candidates->nfont; ++i) {
    FcPattern* m = font->candidates->fonts[i];
    FcCharSet* set = nullptr;
    if (FcPatternGetCharSet(m, FC_CHARSET, 0, &set) != FcResultMatch || !FcCharSetHasChar(set, c)) {
      continue;
    }
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(m, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    Face* face = OpenFace(reinterpret_cast<const char*>(file), index);
    if (!face || FT_Get_Char_Index(face->face, c) == 0) continue;
    for (size_t k = 0; k < font->faces.size(); ++k) {
      if (font->faces[k].face == face) return int32_t(k);
    }
    if (!AddFace(font, face)) return -1;
    font_answers::Keep(FallbackQuestion(font->lf, c),
                       Joined({std::to_string(index), reinterpret_cast<const char*>(file)}));
    return int32_t(font->faces.size() - 1);
  }
  font_answers::Keep(FallbackQuestion(font->lf, c), "-");
  return -1;
}

FT_Int32 LoadFlags(const UiFont* font) {
  return FT_LOAD_DEFAULT | (font->mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
}

// The glyph loaded in the face's slot slanted and emboldened as the font
// asks, the way it is drawn.
void ShapeLoaded(UiFont* font, FT_Face face) {
  if (font->oblique) FT_GlyphSlot_Oblique(face->glyph);
  if (font->embolden) FT_GlyphSlot_Embolden(face->glyph);
}

// The shaped glyph in the face's slot rendered into g's coverage.
void RenderLoaded(UiFont* font, FT_Face face, Glyph* g) {
  if (FT_Render_Glyph(face->glyph, font->mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
    return;
  const FT_Bitmap& b = face->glyph->bitmap;
  g->left = face->glyph->bitmap_left;
  g->top = face->glyph->bitmap_top;
  g->width = int32_t(b.width);
  g->rows = int32_t(b.rows);
  g->coverage.assign(size_t(g->width) * size_t(g->rows), 0);
  for (int32_t y = 0; y < g->rows; ++y) {
    const uint8_t* row = b.buffer + intptr_t(y) * b.pitch;
    for (int32_t x = 0; x < g->width; ++x) {
      uint8_t v = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                     : row[x];
      g->coverage[size_t(y) * g->width + size_t(x)] = v;
    }
  }
}

// The glyph of code point c; valid until the next call for this font.
Glyph* GlyphFor(UiFont* font, uint32_t c, bool render) {
  if (!font->glyphs) font->glyphs = std::make_unique<std::unordered_map<uint32_t, Glyph>>();
  auto& glyphs = *font->glyphs;
  auto it = glyphs.find(c);
  if (it == glyphs.end()) {
    // A page of rare characters must not grow the cache for ever.
    if (glyphs.size() >= kMaxCachedGlyphs) glyphs.clear();
    Glyph g;
    int32_t slot = FaceFor(font, c);
    g.face = slot < 0 ? 0 : slot;
    FT_Face face = font->faces[size_t(g.face)].face->face;
    g.index = slot < 0 ? 0 : FT_Get_Char_Index(face, c);
    if (g.index == 0 && g.face == 0 && font->missing_advance >= 0) {
      // Every character no face has is the first face's missing glyph: it
      // is loaded once (measuring the ASCII range meets 33 such).
      g.advance = font->missing_advance;
    } else {
      FT_Activate_Size(font->faces[size_t(g.face)].size);
      if (FT_Load_Glyph(face, g.index, LoadFlags(font)) == 0) {
        // Drawn at its first use, the one load measures and renders it: a
        // slant leaves the advance as it is, emboldening widens it alike.
        if (render) {
          ShapeLoaded(font, face);
        } else if (font->embolden) {
          FT_GlyphSlot_Embolden(face->glyph);
        }
        g.advance = int32_t((face->glyph->advance.x + 32) >> 6);
        if (render) {
          g.rendered = true;
          RenderLoaded(font, face, &g);
        }
      }
      if (g.index == 0 && g.face == 0) font->missing_advance = g.advance;
    }
    it = glyphs.emplace(c, std::move(g)).first;
  }
  Glyph* g = &it->second;
  if (render && !g->rendered) {
    g->rendered = true;
    FT_Face face = font->faces[size_t(g->face)].face->face;
    FT_Activate_Size(font->faces[size_t(g->face)].size);
    if (FT_Load_Glyph(face, g->index, LoadFlags(font)) != 0) return g;
    ShapeLoaded(font, face);
    RenderLoaded(font, face, g);
  }
  return g;
}

// Walks UTF-16 units as code points: a surrogate pair is one character whose
// second unit advances 0; a lone surrogate draws as U+FFFD.
template <typename F>
void ForCodePoints(const char16_t* text, int32_t count, F each) {
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c = text[i];
    int32_t units = 1;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      units = 2;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    each(i, units, c);
    i += units - 1;
  }
}

// Finds the font's face and sizes it; false when no face fits.
// Sizes the font from the face; false when it cannot be.
bool SizeFromFace(UiFont* font, Face* face) {
  const LOGFONTW& lf = font->lf;
  int32_t units_em = face->face->units_per_EM ? face->face->units_per_EM : 2048;
  int32_t cell = face->win_ascent + face->win_descent;
  if (lf.lfHeight < 0) {
    font->em = -lf.lfHeight;
  } else if (lf.lfHeight > 0) {
    font->em = int32_t(std::lround(double(lf.lfHeight) * units_em / (cell > 0 ? cell : units_em)));
  } else {
    font->em = 12 * Ui_ScreenDpi() / 96;
  }
  font->em = std::clamp(font->em, 1, 1000);
  int32_t weight = lf.lfWeight <= 0 ? FW_NORMAL : lf.lfWeight;
  font->embolden = weight >= 600 && !FaceIsBold(face);
  font->oblique = lf.lfItalic && !FaceIsItalic(face);
  font->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
  if (!AddFace(font, face)) return false;
  font->ascent = int32_t(std::ceil(double(face->win_ascent) * font->em / units_em));
  font->descent = int32_t(std::ceil(double(face->win_descent) * font->em / units_em));
  int32_t line_gap = face->face->height - (face->face->ascender - face->face->descender);
  font->external_leading =
      line_gap > 0 ? int32_t(std::lround(double(line_gap) * font->em / units_em)) : 0;
  font->maximum =
      CeilDiv64(FT_MulFix(face->face->max_advance_width, font->faces[0].size->metrics.x_scale));
  // The average advance loads a glyph: left until the metrics are asked
  // for, since most fonts made at start-up are never measured.
  return true;
}

bool MatchAndSize(UiFont* font) {
  Match match;
  if (!MatchFont(font->lf, &match)) return false;
  Face* face = OpenFace(match.file, match.index);
  return face && SizeFromFace(font, face);
}

// The font matched to its face (on first use), or null when none fits.
UiFont* Ready(UiFont* font) {
  if (!font->matched) {
    font->matched = true;
    font->usable = MatchAndSize(font);
  }
  return font->usable ? font : nullptr;
}

// Whether any face can be had at all: the system font's request, which
// falls back on the default family, finds one.
bool AnyFaceLocked() {
  static int known = -1;
  if (known < 0) {
    LOGFONTW lf = {};
    lf.lfWeight = FW_NORMAL;
    Match match;
    known = MatchFont(lf, &match) && OpenFace(match.file, match.index) ? 1 : 0;
  }
  return known == 1;
}

// A font of the description, matched on first use; null when no face can be
// had.
UiFont* MakeFont(const LOGFONTW& lf) {
  if (!StartLocked() || !AnyFaceLocked()) return nullptr;
  auto* font = new UiFont();
  font->lf = lf;
  return font;
}

// A font matched now; null when no face fits.
UiFont* MakeMatchedFont(const LOGFONTW& lf) {
  UiFont* font = MakeFont(lf);
  if (font && !Ready(font)) {
    delete font;
    return nullptr;
  }
  return font;
}

// A font of the given face file, sized now; null when it cannot be opened.
UiFont* MakeFontOfFace(const LOGFONTW& lf, const std::string& file, int32_t index) {
  UiFont* font = MakeFont(lf);
  if (!font) return nullptr;
  font->matched = true;
  Face* face = OpenFace(file, index);
  font->usable = face && SizeFromFace(font, face);
  if (!font->usable) {
    delete font;  // sized from no face
    return nullptr;
  }
  return font;
}

void MetricsOf(UiFont* font, TEXTMETRICW* tm) {
  if (!Ready(font)) {
    std::memset(tm, 0, sizeof(*tm));
    return;
  }
  if (font->average < 0) font->average = GlyphFor(font, 'x', false)->advance;
  std::memset(tm, 0, sizeof(*tm));
  tm->tmAscent = font->ascent;
  tm->tmDescent = font->descent;
  tm->tmHeight = font->ascent + font->descent;
  tm->tmInternalLeading = std::max(0, tm->tmHeight - font->em);
  tm->tmExternalLeading = font->external_leading;
  tm->tmAveCharWidth = font->average;
  tm->tmMaxCharWidth = std::max(font->maximum, font->average);
  tm->tmWeight = font->lf.lfWeight <= 0 ? FW_NORMAL : font->lf.lfWeight;
  tm->tmDigitizedAspectX = Ui_ScreenDpi();
  tm->tmDigitizedAspectY = Ui_ScreenDpi();
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFD;
  tm->tmDefaultChar = 0xFFFD;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = font->lf.lfItalic ? 1 : 0;
  tm->tmUnderlined = font->lf.lfUnderline ? 1 : 0;
  tm->tmStruckOut = font->lf.lfStrikeOut ? 1 : 0;
  tm->tmPitchAndFamily = uint8_t((font->lf.lfPitchAndFamily & 0xF0) | TMPF_TRUETYPE |
                                 (FT_IS_FIXED_WIDTH(font->faces[0].face->face) ? 0 : 1));
  tm->tmCharSet = font->lf.lfCharSet;
}

void CopyName(char16_t* out, size_t capacity, const std::string& utf8) {
  std::u16string s = Dev_Utf8ToUtf16(utf8);
  size_t n = std::min(s.size(), capacity - 1);
  std::memcpy(out, s.data(), n * sizeof(char16_t));
  out[n] = 0;
}

}  // namespace

// ---- Inner interface ----

void Ui_FreeFont(UiFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> hold(FontLock());
  for (FontFace& f : font->faces) {
    FT_Done_Size(f.size);
    f.face->users--;
  }
  if (font->candidates) FcFontSetDestroy(font->candidates);
  delete font;
}

void Ui_FontDescription(UiFont* font, LOGFONTW* out) {
  *out = font->lf;
}

bool Ui_FontUsable(UiFont* font) {
  std::lock_guard<std::mutex> hold(FontLock());
  return Ready(font) != nullptr;
}

void Ui_FontMetrics(UiFont* font, TEXTMETRICW* out) {
  std::lock_guard<std::mutex> hold(FontLock());
  MetricsOf(font, out);
}

int32_t Ui_FontAdvances(UiFont* font, const char16_t* text, int32_t count, int32_t* ends) {
  std::lock_guard<std::mutex> hold(FontLock());
  int32_t x = 0;
  if (!Ready(font)) {
    if (ends) std::fill(ends, ends + count, 0);
    return 0;
  }
  ForCodePoints(text, count, [&](int32_t i, int32_t units, uint32_t c) {
    x += GlyphFor(font, c, false)->advance;
    for (int32_t k = 0; k < units; ++k) {
      if (ends) ends[i + k] = x;
    }
  });
  return x;
}

int32_t Ui_FontDrawText(UiDc* dc, UiFont* font, int32_t x, int32_t y, const char16_t* text,
                        int32_t count, const int32_t* dx, const RECT* clip, uint32_t rgb) {
  std::lock_guard<std::mutex> hold(FontLock());
  if (!Ready(font)) return 0;
  int32_t pen = x, baseline = y + font->ascent;
  RECT drawn = {0, 0, 0, 0};
  ForCodePoints(text, count, [&](int32_t i, int32_t units, uint32_t c) {
    Glyph* g = GlyphFor(font, c, true);
    int32_t gx = pen + g->left, gy = baseline - g->top;
    RECT box = {gx, gy, gx + g->width, gy + g->rows};
    if (clip) box = Ui_Intersect(box, *clip);
    for (const RECT& part : dc->effective.rects) {
      RECT r = Ui_Intersect(part, box);
      for (int32_t py = r.top; py < r.bottom; ++py) {
        const uint8_t* row = g->coverage.data() + size_t(py - gy) * g->width;
        for (int32_t px = r.left; px < r.right; ++px) {
          uint32_t a = row[px - gx];
          if (a == 0) continue;
          uint32_t out = rgb;
          if (a < 255) {
            uint32_t d = Ui_ReadPixel(dc->surface, px, py);
            out = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
              uint32_t s = (rgb >> shift) & 0xFF, t = (d >> shift) & 0xFF;
              out |= ((s * a + t * (255 - a) + 127) / 255) << shift;
            }
          }
          Ui_WritePixel(dc->surface, px, py, out);
        }
      }
    }
    drawn = Ui_Bounds(drawn, box);
    int32_t advance = g->advance;
    if (dx) {
      advance = 0;
      for (int32_t k = 0; k < units; ++k) advance += dx[i + k];
    }
    pen += advance;
  });
  // Underline and strike-out lines across the run.
  int32_t thickness = std::max(1, font->em / 14);
  auto line = [&](int32_t top) {
    RECT r = {x, top, pen, top + thickness};
    if (clip) r = Ui_Intersect(r, *clip);
    for (const RECT& part : dc->effective.rects) {
      RECT p = Ui_Intersect(part, r);
      for (int32_t py = p.top; py < p.bottom; ++py)
        Ui_FillSpan(dc->surface, p.left, p.right, py, rgb);
    }
    drawn = Ui_Bounds(drawn, r);
  };
  if (font->lf.lfUnderline) line(baseline + std::max(1, font->descent / 3));
  if (font->lf.lfStrikeOut) line(baseline - font->ascent / 3);
  if (!Ui_RectEmpty(drawn)) Ui_DcDamage(dc, drawn);
  return pen - x;
}

// ---- Public calls ----

HFONT CreateFontIndirectW(const LOGFONTW* description) {
  if (!description) return nullptr;
  UiFont* font;
  {
    std::lock_guard<std::mutex> hold(FontLock());
    font = MakeFont(*description);
  }
  if (!font) return nullptr;
  HGDIOBJ o = Ui_NewObject(UI_OBJ_FONT);
  o->font = font;
  return o;
}

int GetTextMetricsW(HDC handle, TEXTMETRICW* out) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || !out) return 0;
  UiFont* font = Ui_DcFont(dc);
  if (!font) return 0;
  Ui_FontMetrics(font, out);
  return 1;
}

int GetTextExtentExPointW(HDC handle, const char16_t* text, int32_t count, int32_t max_extent,
                          int32_t* fit, int32_t* dx, SIZE* size) {
  UiDc* dc = Ui_Dc(handle);
  if (!dc || count < 0 || (count > 0 && !text)) return 0;
  UiFont* font = Ui_DcFont(dc);
  if (!font) return 0;
  std::vector<int32_t> ends(size_t(count) + 1, 0);
  int32_t width = Ui_FontAdvances(font, text, count, ends.data());
  if (dx) std::memcpy(dx, ends.data(), size_t(count) * sizeof(int32_t));
  if (fit) {
    int32_t n = 0;
    while (n < count && ends[size_t(n)] <= max_extent) ++n;
    *fit = n;
  }
  if (size) {
    TEXTMETRICW tm;
    Ui_FontMetrics(font, &tm);
    *size = SIZE{width, tm.tmHeight};
  }
  return 1;
}

int GetTextExtentPoint32W(HDC dc, const char16_t* text, int32_t count, SIZE* size) {
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

namespace {

// The file and family fontconfig matches for a family name; empty when
// nothing matches. The font lock is held.
std::pair<std::string, std::string> MatchFamilyLocked(const std::string& family) {
  FcPattern* p = FcPatternCreate();
  FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  std::pair<std::string, std::string> found;
  FcChar8* text = nullptr;
  if (m && FcPatternGetString(m, FC_FILE, 0, &text) == FcResultMatch)
    found.first = reinterpret_cast<const char*>(text);
  if (m && FcPatternGetString(m, FC_FAMILY, 0, &text) == FcResultMatch)
    found.second = reinterpret_cast<const char*>(text);
  if (m) FcPatternDestroy(m);
  return found;
}

}  // namespace

// The family fontconfig gives for a plain sans-serif request; empty when
// none matches. The font lock is held.
static std::string DefaultFamilyLocked() {
  return MatchFamilyLocked("sans-serif").second;
}

namespace {

// Closes the faces the enumeration opened that no font uses: it measures
// every family once, and a face file left open stays in the resident set
// (a CJK collection alone is most of a megabyte) for a family no page may
// name. A font that asks for one later opens it again.
class EnumeratedFaces {
 public:
  EnumeratedFaces() {
    std::lock_guard<std::mutex> hold(FontLock());
    if (g_faces) {
      for (const auto& entry : *g_faces) before_.push_back(entry.second);
    }
  }
  ~EnumeratedFaces() {
    std::lock_guard<std::mutex> hold(FontLock());
    if (!g_faces) return;
    for (auto it = g_faces->begin(); it != g_faces->end();) {
      Face* face = it->second;
      if (face && face->users == 0 &&
          std::find(before_.begin(), before_.end(), face) == before_.end()) {
        FT_Done_Face(face->face);
        delete face;
        it = g_faces->erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  std::vector<const Face*> before_;
};

}  // namespace

namespace {

struct EnumFamily {
  std::string style;  // of its most regular face
  int32_t style_weight = 1000;
  bool covers[std::size(kCharsets)] = {};
};
// The face a family is measured by: the one a request for the family,
// regular and upright, is matched to (upright first, then the nearest
// weight, then the nearest width; the first listed of equals), chosen from
// the list rather than by a match of its own for each family, which cost
// more than the rest of the enumeration together.
struct EnumRegular {
  std::string file;
  int32_t index = 0;
  int32_t rank[3] = {1 << 30, 0, 0};  // slant, weight and width distances
};
struct FamilyList {
  std::map<std::string, EnumFamily> families;
  std::map<std::string, EnumRegular> regular;
  std::string default_family;
};

// The families the configuration lists, with the character sets each
// covers and its regular face. The font lock is held.
void ListFamiliesLocked(FamilyList* list) {
  auto& families = list->families;
  auto& regular = list->regular;
  ConfigurationLocked();
  FcPattern* p = FcPatternCreate();
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_CHARSET, nullptr);
  FcFontSet* set = FcFontList(nullptr, p, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* name = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &name) != FcResultMatch) continue;
    std::string n = reinterpret_cast<const char*>(name);
    if (n.empty() || n[0] == '@') continue;
    EnumFamily& f = families[n];
    FcCharSet* chars = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch) {
      for (size_t k = 0; k < std::size(kCharsets); ++k) {
        if (FcCharSetHasChar(chars, kCharsets[k].samples[0]) &&
            FcCharSetHasChar(chars, kCharsets[k].samples[1])) {
          f.covers[k] = true;
        }
      }
    }
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    int distance = std::abs(weight - FC_WEIGHT_REGULAR);
    FcChar8* style = nullptr;
    if (distance < f.style_weight &&
        FcPatternGetString(set->fonts[i], FC_STYLE, 0, &style) == FcResultMatch) {
      f.style_weight = distance;
      f.style = reinterpret_cast<const char*>(style);
    }
  }
  if (set) FcFontSetDestroy(set);
  // The faces again, one each (the list above merges faces alike in what
  // it asks for, and its order names the families' styles).
  os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_SLANT, FC_WEIGHT, FC_WIDTH, nullptr);
  p = FcPatternCreate();
  FcPatternAddBool(p, FC_SCALABLE, FcTrue);
  set = FcFontList(nullptr, p, os);
  FcObjectSetDestroy(os);
  FcPatternDestroy(p);
  for (int i = 0; set && i < set->nfont; ++i) {
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    int distance = std::abs(weight - FC_WEIGHT_REGULAR);
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
      int slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL, index = 0;
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      FcPatternGetInteger(set->fonts[i], FC_WIDTH, 0, &width);
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      const int32_t rank[3] = {slant == FC_SLANT_ROMAN ? 0 : 1, distance,
                               std::abs(width - FC_WIDTH_NORMAL)};
      // Any of the face's family names finds it, as in a match.
      FcChar8* also = nullptr;
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &also) == FcResultMatch;
           ++k) {
        EnumRegular& r = regular[reinterpret_cast<const char*>(also)];
        if (std::lexicographical_compare(rank, rank + 3, r.rank, r.rank + 3)) {
          r.file = reinterpret_cast<const char*>(file);
          r.index = index;
          std::copy(rank, rank + 3, r.rank);
        }
      }
    }
  }
  if (set) FcFontSetDestroy(set);
  list->default_family = DefaultFamilyLocked();
}

// The list as one kept answer: records apart by 0x1C, fields by 0x1D.
// Empty when a name holds a separator (then it is not kept).
std::string EncodeFamilies(const FamilyList& list) {
  std::string out = "D\x1d" + list.default_family;
  for (const auto& [name, f] : list.families) {
    uint32_t covers = 0;
    for (size_t k = 0; k < std::size(kCharsets); ++k) covers |= f.covers[k] ? 1u << k : 0;
    out += "\x1c" "F\x1d" + name + "\x1d" + f.style + "\x1d" + std::to_string(covers);
  }
  for (const auto& [name, r] : list.regular) {
    out += "\x1c" "R\x1d" + name + "\x1d" + r.file + "\x1d" + std::to_string(r.index);
  }
  return out;
}

bool DecodeFamilies(const std::string& text, FamilyList* list) {
  std::vector<std::string> records, fields;
  auto split = [](const std::string& t, char sep, std::vector<std::string>* out) {
    out->clear();
    size_t at = 0;
    for (;;) {
      const size_t end = t.find(sep, at);
      out->push_back(t.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) return;
      at = end + 1;
    }
  };
  split(text, '\x1c', &records);
  bool seen_default = false;
  for (const std::string& record : records) {
    split(record, '\x1d', &fields);
    int32_t number = 0;
    if (fields.size() == 2 && fields[0] == "D") {
      list->default_family = fields[1];
      seen_default = true;
    } else if (fields.size() == 4 && fields[0] == "F" && ToInt(fields[3], &number)) {
      EnumFamily& f = list->families[fields[1]];
      f.style = fields[2];
      for (size_t k = 0; k < std::size(kCharsets); ++k) f.covers[k] = (number >> k) & 1;
    } else if (fields.size() == 4 && fields[0] == "R" && ToInt(fields[3], &number)) {
      EnumRegular& r = list->regular[fields[1]];
      r.file = fields[2];
      r.index = number;
    } else {
      return false;
    }
  }
  return seen_default;
}

bool Separable(const std::string& text) {
  return text.find_first_of("\x1c\x1d") == std::string::npos;
}

// The list from the kept answer, else from the configuration (and kept).
void FamiliesLocked(FamilyList* list) {
  const std::string question = "families";
  if (const std::string* kept = font_answers::Find(question)) {
    if (DecodeFamilies(*kept, list)) return;
    *list = FamilyList();
  }
  ListFamiliesLocked(list);
  bool plain = Separable(list->default_family);
  for (const auto& [name, f] : list->families) plain = plain && Separable(name) && Separable(f.style);
  for (const auto& [name, r] : list->regular) plain = plain && Separable(name) && Separable(r.file);
  if (plain) font_answers::Keep(question, EncodeFamilies(*list));
}

// The question for a family's metrics as the enumeration measures them:
// they follow the face files (kept answers go when a font folder changes),
// the rasteriser's version and the screen's density.
std::string FamilyMetricsQuestion(const std::string& family) {
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(g_library, &major, &minor, &patch);
  return Joined({"metrics", std::to_string(major), std::to_string(minor), std::to_string(patch),
                 std::to_string(Ui_ScreenDpi()), std::to_string(sizeof(TEXTMETRICW)), family});
}

// The metrics and pitch a family was measured with before; false when not
// kept. Measuring opens the face and loads a glyph of it: the most of an
// enumeration that finds the families kept.
bool KeptFamilyMetrics(const std::string& family, TEXTMETRICW* tm, bool* fixed) {
  std::lock_guard<std::mutex> hold(FontLock());
  const std::string* kept = font_answers::Find(FamilyMetricsQuestion(family));
  std::vector<std::string> parts;
  if (!kept || !Split(*kept, 2, &parts) || (parts[0] != "0" && parts[0] != "1") ||
      parts[1].size() != 2 * sizeof(TEXTMETRICW)) {
    return false;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(tm);
  for (size_t i = 0; i < sizeof(TEXTMETRICW); ++i) {
    const std::string pair = parts[1].substr(2 * i, 2);
    char* end = nullptr;
    const unsigned long v = std::strtoul(pair.c_str(), &end, 16);
    if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
    bytes[i] = uint8_t(v);
  }
  *fixed = parts[0] == "1";
  return true;
}

void KeepFamilyMetrics(const std::string& family, const TEXTMETRICW& tm, bool fixed) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&tm);
  for (size_t i = 0; i < sizeof(TEXTMETRICW); ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  std::lock_guard<std::mutex> hold(FontLock());
  ConfigurationLocked();
  font_answers::Keep(FamilyMetricsQuestion(family), Joined({fixed ? "1" : "0", hex}));
}

}  // namespace

int EnumFontFamiliesW(HDC, const char16_t* family, FONTENUMPROCW callback, LPARAM context) {
  if (!callback) return 0;
  EnumeratedFaces opened;
  FamilyList list;
  const auto& families = list.families;
  const auto& regular = list.regular;
  const std::string& default_family = list.default_family;
  {
    std::lock_guard<std::mutex> hold(FontLock());
    if (!StartLocked()) return 0;
    FamiliesLocked(&list);
  }
  std::string only = family ? Dev_Utf16ToUtf8(std::u16string_view(family, Dev_StrLen(family))) : "";
  // The system's default family comes first: a caller that takes the first
  // face it was told of (its preferred face is not installed) gets the face
  // the system itself would choose, not whichever family sorts first.
  std::vector<const std::pair<const std::string, EnumFamily>*> order;
  for (const auto& entry : families) {
    if (entry.first == default_family) order.insert(order.begin(), &entry);
    else order.push_back(&entry);
  }
  int answer = 1;
  for (const auto* entry : order) {
    const std::string& name = entry->first;
    const EnumFamily& f = entry->second;
    if (family && name != only) continue;
    ENUMLOGFONTW elf = {};
    NEWTEXTMETRICW ntm = {};
    CopyName(elf.elfLogFont.lfFaceName, LF_FACESIZE, name);
    elf.elfLogFont.lfHeight = -16;
    elf.elfLogFont.lfWeight = FW_NORMAL;
    elf.elfLogFont.lfQuality = DEFAULT_QUALITY;
    bool made = false;
    for (size_t k = 0; k < std::size(kCharsets); ++k) {
      if (!f.covers[k]) continue;
      if (!made) {
        made = true;
        bool fixed = false;
        if (!KeptFamilyMetrics(name, &ntm.tm, &fixed)) {
          UiFont* font;
          {
            std::lock_guard<std::mutex> hold(FontLock());
            const auto face = regular.find(name);
            font = face != regular.end() && !face->second.file.empty()
                       ? MakeFontOfFace(elf.elfLogFont, face->second.file, face->second.index)
                       : MakeMatchedFont(elf.elfLogFont);
            if (font) MetricsOf(font, &ntm.tm);
          }
          if (!font) break;
          fixed = FT_IS_FIXED_WIDTH(font->faces[0].face->face);
          Ui_FreeFont(font);
          KeepFamilyMetrics(name, ntm.tm, fixed);
        }
        elf.elfLogFont.lfPitchAndFamily =
            fixed ? uint8_t(FIXED_PITCH | uint8_t(FF_MODERN)) : uint8_t(VARIABLE_PITCH);
        ntm.ntmSizeEM = 16;
        ntm.ntmCellHeight = uint32_t(ntm.tm.tmHeight);
        ntm.ntmAvgWidth = uint32_t(ntm.tm.tmAveCharWidth);
        CopyName(elf.elfStyle, LF_FACESIZE, f.style.empty() ? "Regular" : f.style);
        CopyName(elf.elfFullName, LF_FULLFACESIZE,
                 name + " " + (f.style.empty() ? "Regular" : f.style));
      }
      elf.elfLogFont.lfCharSet = kCharsets[k].charset;
      ntm.tm.tmCharSet = kCharsets[k].charset;
      answer = callback(&elf, &ntm, TRUETYPE_FONTTYPE, context);
      if (!answer) return 0;
    }
  }
  return answer;
}

namespace {

bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int Ui_FontFamilyKnown(const char16_t* family) {
  if (!family || !family[0]) return 0;
  const std::string name = Dev_Utf16ToUtf8(std::u16string_view(family, Dev_StrLen(family)));
  for (const char* generic : {"serif", "sans-serif", "monospace", "cursive", "fantasy"})
    if (SameNoCase(name, generic)) return 1;
  std::lock_guard<std::mutex> hold(FontLock());
  if (!StartLocked()) return 0;
  // Pages name the same few families on every font they make: each name is
  // matched once, as faces are.
  static auto* answers = new std::map<std::string, int>();
  std::string key = name;
  for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto kept = answers->find(key);
  if (kept != answers->end()) return kept->second;
  const std::string question = Joined({"known", key});
  if (const std::string* answer = font_answers::Find(question)) {
    if (*answer == "0" || *answer == "1") return (*answers)[key] = *answer == "1" ? 1 : 0;
  }
  ConfigurationLocked();
  const auto match = MatchFamilyLocked(name);
  int known = 0;
  if (!match.first.empty()) {
    // An unknown name falls through to the default face; a known one is
    // bound to a face of its own kind.
    known = SameNoCase(match.second, name) || match.first != MatchFamilyLocked("sans-serif").first;
  }
  (*answers)[key] = known;
  font_answers::Keep(question, known ? "1" : "0");
  return known;
}

int Ui_FontFaceHasAll(HFONT handle, const char16_t* text, int32_t count) {
  UiGdiObject* o = Ui_Object(handle, UI_OBJ_FONT);
  if (!o || count < 0 || (count > 0 && !text)) return 0;
  std::lock_guard<std::mutex> hold(FontLock());
  if (!Ready(o->font)) return 0;
  FT_Face face = o->font->faces[0].face->face;
  for (int32_t i = 0; i < count; ++i) {
    if (FT_Get_Char_Index(face, text[i]) == 0) return 0;
  }
  return 1;
}

int Ui_FontFileFor(HFONT handle, uint32_t c, char* path, int32_t size, int32_t* face_index,
                   int32_t* pixel_em) {
  UiGdiObject* o = Ui_Object(handle, UI_OBJ_FONT);
  if (!o || !path || size <= 0) return 0;
  std::lock_guard<std::mutex> hold(FontLock());
  if (!Ready(o->font)) return 0;
  int32_t slot = FaceFor(o->font, c);
  if (slot < 0) return 0;
  const Face* face = o->font->faces[size_t(slot)].face;
  if (int32_t(face->file.size()) >= size) return 0;
  std::memcpy(path, face->file.c_str(), face->file.size() + 1);
  if (face_index) *face_index = face->index;
  if (pixel_em) *pixel_em = o->font->em;
  return 1;
}
