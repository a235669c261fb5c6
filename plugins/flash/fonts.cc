// Device fonts and text of the Flash port.

#include "plugins/flash/fonts.h"

#include <cstring>
#include <new>

#include "base/charset.h"
#include "base/region.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "engine/page_fonts.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/host_services.h"
#include "plugins/flash/pools.h"
#include "plugins/flash/port_text.h"
#include "port/sjis.h"
#include "port/ui/font_face.h"
#include "port/ui/font_slots.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"

namespace {

// Charset numbers for Cs_Convert. Text is kept and drawn as UTF-16, whatever encoding it was
// measured from.
constexpr int32_t kShiftJis = 1;
constexpr int32_t kUtf16Le = 33;
constexpr int32_t kFontCharset = 33;  // what the fonts are asked for with

// Null until the core attaches its table; the functions that use it answer 0 or do nothing until
// then.
const FlashCoreDeviceTextFuncs* g_device_text = nullptr;

// Japanese generic names and their faces, Shift_JIS and UTF-8.
const char kGothicSjis[] = "_\x83\x53\x83\x56\x83\x62\x83\x4E";     // _ゴシック
const char kGothicUtf8[] = "_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
const char kMonoSjis[] = "_\x93\x99\x95\x9D";                       // _等幅
const char kMonoUtf8[] = "_\xE7\xAD\x89\xE5\xB9\x85";
// Both faces are Shift_JIS bytes, as Flash_CreateNativeFont expects of a mapped name when it
// widens it.
const char kGothicFace[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";  // ＭＳ Ｐゴシック
const char kMonoFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";  // ＭＳ ゴシック

bool SameAscii(const char* a, const char* b) {
  // Only A to Z are folded, so the bytes of multi-byte names compare exactly. The loop ends at the
  // first difference or a shared NUL, so neither string is read past its end.
  for (;; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

// A memory context for measuring and drawing, with the font selected.
struct FontContext {
  // Null when no context could be made, so users test dc before drawing or measuring with it.
  HDC dc;
  HGDIOBJ old;
  explicit FontContext(CQZ3Font* font) : dc(CreateCompatibleDC(nullptr)), old(nullptr) {
    // Without a native font the context keeps its default font, and measurements are of that one.
    if (dc != nullptr && font != nullptr && font->font != nullptr) old = SelectObject(dc, font->font);
  }
  ~FontContext() {
    if (dc == nullptr) return;
    // The old object goes back before the context is deleted: the font belongs to the CQZ3Font and
    // must not stay selected.
    if (old != nullptr) SelectObject(dc, old);
    DeleteDC(dc);
  }
};

// The font record's clean-up when its pool set goes: the native font.
void CleanFontRecord(void* data) {
  auto* font = static_cast<PlatformFont*>(data);
  // Only the native font is released by hand; the face name and kept text are Flash_Alloc memory.
  // Clearing the pointer keeps a second clean-up from releasing it again.
  if (font->native != nullptr) Flash_ReleaseNativeFont(font->native);
  font->native = nullptr;
}

}  // namespace

void Flash_AttachCoreDeviceText(const FlashCoreDeviceTextFuncs* funcs) {
  g_device_text = funcs;
}
const FlashCoreDeviceTextFuncs* Flash_CoreDeviceText() { return g_device_text; }

const char* Flash_MapFontName(const char* name) {
  // The result is the argument itself or a constant string: the caller never frees it, and it may
  // live no longer than name. Names without a row here, "_sans" and "_serif" among them, pass
  // unchanged.
  if (name == nullptr) return nullptr;
  if (SameAscii(name, "_typewriter")) return "Courier New";
  if (std::strcmp(name, kGothicSjis) == 0 || std::strcmp(name, kGothicUtf8) == 0) return kGothicFace;
  if (std::strcmp(name, kMonoSjis) == 0 || std::strcmp(name, kMonoUtf8) == 0) return kMonoFace;
  return name;
}

CQZ3Font* Flash_CreateNativeFont(const char* name, const FlashFontDescription* d, int32_t charset) {
  const FlashHostServices* services = Flash_CurrentHostServices();
  PluginPlatformTable* platform = services->platform;
  if (platform == nullptr || name == nullptr || d == nullptr) return nullptr;
  const PluginPlatformOps ops = Port_PluginOps(platform);
  if (ops.create_font == nullptr) return nullptr;
  const char* mapped = Flash_MapFontName(name);
  const FontSlotTable* table = platform->glyph_cache;
  // A pixel size: no frame scale applies.
  const int32_t size = Eng_ResolveFontSize(table, Flash_CurrentFrame(), d->size);
  // The description is read as a FontRequest through a cast, so the two layouts have to agree
  // field by field.
  const auto* request = reinterpret_cast<const FontRequest*>(d);
  const FontSlot* entry =
      table != nullptr
          ? Eng_SelectFontEntry(table, mapped, int32_t(std::strlen(mapped)), request, size, charset)
          : nullptr;
  // The system is asked for the mapped face by name, in the entry's other
  // qualities.
  FontFaceRecord face = {};
  // A copy, so that putting in another face name leaves the table's own record alone. Without an
  // entry the record stays zero but for the name.
  if (entry != nullptr && entry->record != nullptr) face = *entry->record;
  uint16_t wide[LF_FACESIZE + 1] = {};
  const size_t n = std::strlen(mapped);
  // A byte gives at most one wide unit, so a shorter name fits with its NUL. One of LF_FACESIZE
  // bytes or more is not written, and the entry's own face name stands.
  if (n < LF_FACESIZE) {
    Port_SjisStringToWide(0, 0, reinterpret_cast<const uint8_t*>(mapped), uint32_t(n), wide);
    std::memcpy(face.font.elfLogFont.lfFaceName, wide, sizeof face.font.elfLogFont.lfFaceName);
    face.font.elfLogFont.lfFaceName[LF_FACESIZE - 1] = 0;
  }
  FontSlot slot = {};
  if (entry != nullptr) slot = *entry;
  // The slot points at a record on this stack frame, good only while create_font runs.
  slot.record = &face;
  return ops.create_font(0, &slot, size, reinterpret_cast<intptr_t>(mapped),
                         reinterpret_cast<const uint8_t*>(d));
}

void Flash_ReleaseNativeFont(CQZ3Font* font) {
  const FlashHostServices* services = Flash_CurrentHostServices();
  if (font == nullptr) return;
  // The platform's own release is preferred, to match the create_font that made the font; the
  // port's release serves when there is no platform or it offers none.
  PluginPlatformOps ops = {};
  if (services->platform != nullptr) ops = Port_PluginOps(services->platform);
  if (ops.release_font != nullptr)
    ops.release_font(font);
  else
    Port_ReleasePluginFont(font);
}

void Flash_GetFontMetrics(CQZ3Font* font, int32_t out[5]) {
  FontContext c(font);
  TEXTMETRICW m = {};
  if (c.dc == nullptr || !GetTextMetricsW(c.dc, &m)) {
    // A failure gives five zeros, so callers can use the values without a test.
    std::memset(out, 0, 5 * sizeof(int32_t));
    return;
  }
  out[0] = m.tmAscent;
  out[1] = m.tmDescent;
  out[2] = m.tmAscent + m.tmDescent;
  // The last two values average to the mean character width: a width of 7 gives 1 and 13, and
  // PlatformFont::Metrics makes 7 of them again.
  out[3] = 1;
  out[4] = 2 * m.tmAveCharWidth - 1;
}

int32_t Flash_MeasureText(const char16_t* text, int32_t bytes, CQZ3Font* font) {
  // The length is in bytes, and GDI gets half of it as its count of units. A result of 0 stands
  // for no text as well as for a failure.
  if (text == nullptr || bytes < 2) return 0;
  FontContext c(font);
  SIZE size = {};
  if (c.dc == nullptr || !GetTextExtentPoint32W(c.dc, text, bytes / 2, &size)) return 0;
  return size.cx;
}

void Flash_DrawText(PlatformBitmap* bitmap, int32_t x, int32_t y, const char16_t* text,
                    int32_t bytes, uint32_t colour, CQZ3Font* font, const int32_t clip[4]) {
  // The bitmap must be locked by the caller. The area under the text is copied into a DIB, GDI
  // draws over it there, and the pixels are copied back.
  if (bitmap == nullptr || bitmap->locked == nullptr || text == nullptr || bytes < 2) return;
  // The DIB takes the bitmap's own 16-bit layout, so the text's colour
  // reads back as the bitmap's.
  BITMAPINFO info = {};
  if (bitmap->depth == FLASH_DEPTH_555) {
    // For 16 bits a pixel BI_RGB already means 5-5-5; 5-6-5 has to be spelled out with the three
    // masks.
    info.bmiHeader.biCompression = BI_RGB;
  } else if (bitmap->depth == FLASH_DEPTH_565) {
    info.bmiHeader.biCompression = BI_BITFIELDS;
    info.bmiColors[0] = 0xF800;
    info.bmiColors[1] = 0x07E0;
    info.bmiColors[2] = 0x001F;
  } else {
    return;
  }
  int32_t metrics[5];
  Flash_GetFontMetrics(font, metrics);
  const int32_t width = Flash_MeasureText(text, bytes, font);
  const Rect box = {x, y, width, metrics[2]};
  const Rect limit = {clip[0], clip[1], clip[2], clip[3]};
  const Rect whole = {0, 0, bitmap->surface.width, bitmap->surface.height};
  Rect clipped, area;
  // The area is what the text box, the caller's clip and the bitmap share. Text 50 wide at x = -10
  // on a bitmap 30 wide, with a clip that covers it, gives x = 0 and width 30. This also keeps the
  // row copies below inside the bitmap.
  if (width <= 0 || !Rect_Intersect(&box, &limit, &clipped) || !Rect_Intersect(&clipped, &whole, &area))
    return;
  // DIB rows are padded to four bytes, which is two pixels here: a width of 13 is made 14, or 28
  // bytes a row.
  const int32_t even = (area.width + 1) & ~1;
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = even;
  // A negative height makes the DIB top-down, so its row r is row r of the area.
  info.bmiHeader.biHeight = -area.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biSizeImage = uint32_t(even * area.height * 2);
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) return;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib == nullptr || bits == nullptr) {
    if (dib != nullptr) DeleteObject(dib);
    DeleteDC(dc);
    return;
  }
  const int32_t row_bytes = even * 2;
  auto* copy = static_cast<uint8_t*>(bits);
  // The pixels already there go in first, because the text is drawn with a transparent background
  // and the whole area is copied back afterwards.
  for (int32_t r = 0; r < area.height; ++r)
    std::memcpy(copy + r * row_bytes, bitmap->locked + (area.y + r) * bitmap->stride + area.x * 2,
                size_t(area.width) * 2);
  HGDIOBJ old_bitmap = SelectObject(dc, dib);
  HGDIOBJ old_font = font != nullptr && font->font != nullptr ? SelectObject(dc, font->font) : nullptr;
  // The colour comes as 0xRRGGBB and each channel keeps its upper five bits: 0xFF8040 is drawn as
  // F8, 80, 40. The top byte is not read here.
  SetTextColor(dc, RGB((colour >> 16) & 0xF8, (colour >> 8) & 0xF8, colour & 0xF8));
  SetBkMode(dc, TRANSPARENT);
  const RECT cell = {0, 0, area.width, area.height};
  // Positions are relative to the area: with x = -10 and area.x = 0 the text starts at -10 and its
  // left part is cut off.
  ExtTextOutW(dc, x - area.x, y - area.y, ETO_CLIPPED, &cell, text, uint32_t(bytes / 2), nullptr);
  // Only area.width pixels of a row go back, so the padding pixel of an odd width never reaches
  // the bitmap.
  for (int32_t r = 0; r < area.height; ++r)
    std::memcpy(bitmap->locked + (area.y + r) * bitmap->stride + area.x * 2, copy + r * row_bytes,
                size_t(area.width) * 2);
  // Both old objects are selected back before the DIB and the context are deleted; the font stays
  // the caller's.
  if (old_font != nullptr) SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(dib);
  DeleteDC(dc);
}

// ---- PlatformFont ----

PlatformFont::~PlatformFont() {
  // Everything here goes back to the pools or the platform, so this has to run while the call
  // context is still usable.
  ReleaseText();
  if (native != nullptr) Flash_ReleaseNativeFont(native);
  native = nullptr;
  if (face != nullptr) Flash_Free(face);
  face = nullptr;
}

int32_t PlatformFont::KeepAndMeasure(const uint8_t* bytes, int32_t n, int32_t from) {
  // Each call replaces the kept text, and a failed one leaves none, so Draw can't show an earlier
  // run.
  ReleaseText();
  // The upper limit, 16 MiB, keeps the buffer sizes worked out below well inside an int32_t.
  if (bytes == nullptr || n <= 0 || n > (1 << 24)) return 0;
  CsText measure = {bytes, n};
  const int32_t room = Cs_Convert(nullptr, &measure, kUtf16Le, from);
  if (room <= 0 || room == INT32_MAX) return 0;
  auto* out = static_cast<char16_t*>(Flash_Alloc(room + 2));
  CsText source = {bytes, n};
  const int32_t made = Cs_Convert(reinterpret_cast<uint8_t*>(out), &source, kUtf16Le, from);
  if (made < 2 || made > room) {
    Flash_Free(out);
    return 0;
  }
  text = out;
  // A whole number of units: 7 bytes made would count as 6. The kept text is used by this length;
  // no NUL is written after it.
  text_bytes = made & ~1;
  return Flash_MeasureText(text, text_bytes, native);
}

int32_t PlatformFont::MeasureUtf16(const char16_t* units, int32_t count) {
  // The charset is the same on both sides; the conversion is what makes the pool copy that Draw
  // needs.
  return KeepAndMeasure(reinterpret_cast<const uint8_t*>(units), count * 2, kUtf16Le);
}

int32_t PlatformFont::MeasureShiftJis(const char* bytes, int32_t n) {
  return KeepAndMeasure(reinterpret_cast<const uint8_t*>(bytes), n, kShiftJis);
}

void PlatformFont::Draw(int32_t x, int32_t y, const FlashTextColour& c, PlatformBitmap* bitmap,
                        const FlashMaskRect& clip) {
  // Draws what the last measurement kept. A clip still at kNoClip draws nothing at all; it does
  // not mean an unlimited one.
  if (bitmap == nullptr || !bitmap->allocated || native == nullptr ||
      clip.left == PlatformTextRenderer::kNoClip || text == nullptr)
    return;
  if (!Flash_BitmapLock(bitmap)) return;
  const uint32_t colour = uint32_t(255 - c.alpha) << 24 | uint32_t(c.red) << 16 |
                          uint32_t(c.green) << 8 | c.blue;
  // From edges to position and size: left 10 and right 100 become x = 10, width 90.
  const int32_t box[4] = {clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
  // y is the baseline, while Flash_DrawText wants the top of the text box, which is one ascent
  // higher.
  Flash_DrawText(bitmap, x, y - ascent, text, text_bytes, colour, native, box);
  Flash_BitmapUnlock(bitmap);
}

void PlatformFont::Metrics(int32_t out[3]) {
  int32_t m[5];
  Flash_GetFontMetrics(native, m);
  out[0] = m[0];
  out[1] = m[1];
  // The mean character width, out of the pair Flash_GetFontMetrics builds for it.
  out[2] = (m[3] + m[4]) / 2;
}

void PlatformFont::ReleaseText() {
  // The pointer and length are reset together, so calling this again does nothing.
  if (text != nullptr) Flash_Free(text);
  text = nullptr;
  text_bytes = 0;
}

PlatformFont* Flash_NewFont(const FlashCoreTextFormat* format, const char* name) {
  if (format == nullptr || name == nullptr || name[0] == '\0') return nullptr;
  // Registered before the record is allocated, so a pool set that goes early still releases the
  // native font.
  Flash_SetFontRecordCleanup(CleanFontRecord);
  FlashPoolSet* set = Flash_GetCallContext()->pool_set;
  if (set == nullptr) return nullptr;
  void* block = Flash_PoolAlloc(set, int32_t(sizeof(PlatformFont)), FLASH_KIND_FONT);
  // Built in place in a pool block: it has to go through Flash_DeleteFont, not through delete.
  auto* font = new (block) PlatformFont;
  const size_t n = std::strlen(name);
  font->face = static_cast<char*>(Flash_Alloc(int32_t(n) + 1));
  std::memcpy(font->face, name, n + 1);
  // The format's height is in twentieths: 240 gives 12. A negative height counts by its size.
  const int32_t height = format->height / 20;
  FlashFontDescription d = {height < 0 ? -height : height, 0, 4,
                            uint8_t(format->flags & FLASH_FORMAT_ITALIC ? 1 : 0), 0,
                            uint8_t(format->flags & FLASH_FORMAT_BOLD ? 6 : 3)};
  // This may come back null. The record is returned all the same, and Draw then shows nothing.
  font->native = Flash_CreateNativeFont(name, &d, kFontCharset);
  int32_t m[5];
  Flash_GetFontMetrics(font->native, m);
  font->ascent = m[0];
  return font;
}

void Flash_DeleteFont(PlatformFont* font) {
  if (font == nullptr) return;
  // The destructor runs by hand before the block goes back, as the pool knows nothing of the
  // native font, face or text. The pool set is the current context's, so it must be the one the
  // font was made in.
  font->~PlatformFont();
  Flash_PoolFree(Flash_GetCallContext()->pool_set, font, FLASH_KIND_FONT);
}

void Flash_FindFont(FlashCoreTextFormat* format, int32_t version) {
  if (format == nullptr) return;
  // The font in the format is deleted first, so the format passed in must own it.
  Flash_DeleteFont(format->font);
  format->font = nullptr;
  const char* face = format->face;
  if (face != nullptr && face[0] != '\0') {
    // From version 6 the name is UTF-8; the system knows Shift_JIS names.
    const char* name = version >= 6 ? Flash_Utf8ToNative(face, 0) : face;
    format->font = Flash_NewFont(format, name);
    // From version 6 the name is a converted string to be freed here; before that it is the
    // format's own face, which must be left alone.
    if (name != face) Flash_Free(const_cast<char*>(name));
    if (format->font != nullptr) return;
  }
  // Reached only when the face is empty or gave no font. The comparison is exact, case included.
  const bool arial = face != nullptr && std::strcmp(face, "Arial") == 0;
  const char* fallback = nullptr;
  // Version 0 is treated like 6 and up: the fallback kind decides, and a kind other than 1 or 2
  // leaves the format without a font. Versions 1 to 5 go by the Japanese flag and always get a
  // fallback name.
  if (version == 0 || version > 5) {
    if (format->fallback_kind == 1) fallback = arial ? "_sans" : "_serif";
    if (format->fallback_kind == 2) fallback = kGothicSjis;
  } else {
    fallback = (format->flags & FLASH_FORMAT_JAPANESE) ? kGothicSjis : arial ? "_sans" : "_serif";
  }
  if (fallback != nullptr) format->font = Flash_NewFont(format, fallback);
  if (format->font == nullptr) Flash_DebugLog("Find font failed %s");
}

// ---- PlatformTextRenderer ----

TextRendererBase::~TextRendererBase() = default;

PlatformTextRenderer::~PlatformTextRenderer() = default;

void PlatformTextRenderer::SetFormat(const FlashCoreTextFormat& f, int32_t version) {
  // The font attached to the copy is the renderer's own; whatever the
  // core's format points at is not, and is never deleted here.
  PlatformFont* attached = format.font;
  // The assignment overwrites the font pointer too, so the renderer's own is put back at once. In
  // mode 1 Flash_FindFont then deletes it and makes a new one for the new format.
  format = f;
  format.font = attached;
  if (mode == 1) Flash_FindFont(&format, version);
}

int32_t PlatformTextRenderer::MeasureRun(char16_t* run, int32_t count, int32_t version) {
  const int32_t width = MeasureKeeping(run, count, version);
  // The text kept by the measurement is dropped, as nothing is drawn here; DrawRun calls
  // MeasureKeeping directly so that it survives until Draw.
  if (format.font != nullptr) format.font->ReleaseText();
  return width;
}

int32_t PlatformTextRenderer::MeasureKeeping(char16_t* run, int32_t count, int32_t version) {
  PlatformFont* font = format.font;
  if (font == nullptr || run == nullptr || count <= 0) return 0;
  if (version >= 6) {
    // A one-character password run: the bullet has no Shift_JIS form.
    if (count == 1 && run[0] == u'\u2022') run[0] = u'\u30FB';
    return font->MeasureUtf16(run, count);
  }
  // Before version 6 the run goes through Shift_JIS and back, so that the width is that of the
  // characters this encoding can hold.
  CsText measure = {reinterpret_cast<const uint8_t*>(run), count * 2};
  const int32_t room = Cs_Convert(nullptr, &measure, kShiftJis, kUtf16Le);
  if (room <= 0 || room == INT32_MAX) return 0;
  auto* sjis = static_cast<char*>(Flash_Alloc(room + 1));
  CsText source = {reinterpret_cast<const uint8_t*>(run), count * 2};
  const int32_t made = Cs_Convert(reinterpret_cast<uint8_t*>(sjis), &source, kShiftJis, kUtf16Le);
  const int32_t width = made > 0 && made <= room ? font->MeasureShiftJis(sjis, made) : 0;
  Flash_Free(sjis);
  return width;
}

void PlatformTextRenderer::DrawRun(int32_t x, int32_t y, char16_t* run, int32_t count,
                                   int32_t version, const FlashTextColour& colour) {
  PlatformFont* font = format.font;
  if (font == nullptr) return;
  // The measurement is also what leaves the text in the font for Draw; a run of no width is not
  // drawn.
  if (MeasureKeeping(run, count, version) > 0) {
    FlashMaskRect c = clip;
    // The overlap of both clips: the larger left and top, the smaller right and bottom. A clip
    // from 10 to 100 with the state's 40 to 200 gives 40 to 100.
    if (state.has_clip && c.left != kNoClip) {
      c.left = c.left > state.clip.left ? c.left : state.clip.left;
      c.top = c.top > state.clip.top ? c.top : state.clip.top;
      c.right = c.right < state.clip.right ? c.right : state.clip.right;
      c.bottom = c.bottom < state.clip.bottom ? c.bottom : state.clip.bottom;
    }
    // The state's bitmap has precedence; the renderer's own is used when there is none.
    font->Draw(x, y, colour, state.bitmap != nullptr ? state.bitmap : bitmap, c);
  }
  font->ReleaseText();
}

void PlatformTextRenderer::ChangeClip(const FlashMaskRect& r) {
  if (mode != 1) return;
  // Only the first change after a restore saves the clip, so several in a row still return to the
  // one before them.
  if (!saved) {
    saved_clip = clip;
    saved = 1;
  }
  // Without a clip so far, the new rectangle is taken whole; later ones can only narrow it.
  if (clip.left == kNoClip) {
    clip = r;
    return;
  }
  clip.left = clip.left > r.left ? clip.left : r.left;
  clip.top = clip.top > r.top ? clip.top : r.top;
  clip.right = clip.right < r.right ? clip.right : r.right;
  clip.bottom = clip.bottom < r.bottom ? clip.bottom : r.bottom;
}

void PlatformTextRenderer::TakeState(const FlashDrawState& s) {
  state = s;
  // The new state starts without a clip, so ChangeClip has to set one before text can be drawn. A
  // saved clip is left as it is.
  if (mode == 1) clip.left = kNoClip;
}

void PlatformTextRenderer::RestoreState(const FlashDrawState& s) {
  state = s;
  if (mode != 1) return;
  // This ends what ChangeClip began: the saved clip returns and the next change saves afresh.
  if (saved) {
    clip = saved_clip;
    saved = 0;
  } else {
    clip.left = kNoClip;
  }
}

void PlatformTextRenderer::DrawGlyphMask(const FlashMaskRect& r, const uint8_t* mask,
                                         int32_t skip_bits, int32_t tail_bits,
                                         const FlashTextColour& c) {
  PlatformBitmap* target = Target();
  // A missing mask must stop here, because FillRect uses a null mask to ask for the plain
  // rectangle.
  if (target != nullptr && mask != nullptr)
    Flash_DrawMask(target, c.red, c.green, c.blue, &r, mask, skip_bits, tail_bits);
}

void PlatformTextRenderer::FillRect(const FlashMaskRect& r, const FlashTextColour& c) {
  PlatformBitmap* target = Target();
  if (target != nullptr) Flash_DrawMask(target, c.red, c.green, c.blue, &r, nullptr, 0, 0);
}

void PlatformTextRenderer::FontMetrics(int32_t out[3]) {
  if (format.font != nullptr)
    format.font->Metrics(out);
  else
    TextRendererBase::FontMetrics(out);
}

intptr_t PlatformTextRenderer::PassToFormat(int which, intptr_t argument) {
  // which must be a valid index into format_ops; an empty entry gives 0.
  if (g_device_text == nullptr || g_device_text->format_ops[which] == nullptr) return 0;
  // The operation gets the renderer's own copy of the format, not the one the core passed to
  // SetFormat.
  return g_device_text->format_ops[which](&format, argument);
}

// ---- PlatformFonts ----

int PlatformFonts::Init(intptr_t, intptr_t, intptr_t v) {
  Flash_DebugLog("PlatformFonts::Init %s");
  value = v;
  font = nullptr;
  return 0;
}

void PlatformFonts::DrawString(PlatformBitmap*) { Flash_DebugLog("PlatformFonts::DrawString"); }

int Flash_FrameHasDeviceText(FlashCorePlayer* player, int32_t flag1, int32_t flag2) {
  // With both flags off the answer is no, without asking the core.
  if (!flag1 && !flag2) return 0;
  return g_device_text != nullptr && player != nullptr && g_device_text->device_text_count(player) > 0
             ? 1
             : 0;
}

void Flash_RenderWithDeviceText(FlashCorePlayer* player, PlatformBitmap* bitmap,
                                const FlashMaskRect& clip, const int32_t placement[2]) {
  if (g_device_text == nullptr || player == nullptr) return;
  // The state lives on this stack frame, so the core may use it only during the call below.
  FlashDrawState state = {bitmap, 1, clip, {placement[0], placement[1]}, 1};
  g_device_text->render_display_list(player, &state);
  state.active = 0;
}
