// Device fonts and text of the Flash port: text fields that use device
// fonts are measured and drawn with the handset's fonts. A font object per
// text format (found by face name with fallbacks), a text renderer the
// core's fields draw runs through, and the native services under them: a
// font made through the plug-in platform table, metrics, measuring, and
// drawing into a device-independent copy of the bitmap's pixels in the
// bitmap's own 16-bit layout.
//
// Does not: draw outline text (the core does), draw device text on 24- or
// 32-bit bitmaps, or keep a font past its pool set. Japanese face names are
// Shift_JIS text.
//
// Font objects live in the Flash pools: create them inside an entry.
#pragma once

#include <cstdint>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/core/device_text.h"

struct CQZ3Font;
class FlashCorePlayer;

// The face the system is asked for: "_typewriter" -> "Courier New", the
// Japanese generic gothic and monospace names (Shift_JIS or UTF-8) -> their
// faces (Shift_JIS); any other name unchanged. ASCII case is not counted.
const char* Flash_MapFontName(const char* name);

// The description: {size px, 0, 4, italic, 0, weight class 3 or 6}.
struct FlashFontDescription {
  int32_t size;
  int32_t zero;
  uint8_t four, italic, zero2, weight;
};
static_assert(sizeof(FlashFontDescription) == 12, "the engine's font request");

CQZ3Font* Flash_CreateNativeFont(const char* name, const FlashFontDescription* description,
                                 int32_t charset);
void Flash_ReleaseNativeFont(CQZ3Font* font);
// {ascent, descent, ascent + descent, 1, 2 x average width - 1}, of the
// default font for null.
void Flash_GetFontMetrics(CQZ3Font* font, int32_t out[5]);
int32_t Flash_MeasureText(const char16_t* text, int32_t bytes, CQZ3Font* font);
// Draws into the locked bitmap, clipped to `clip` {x, y, width, height}
// and to the bitmap.
void Flash_DrawText(PlatformBitmap* bitmap, int32_t x, int32_t y, const char16_t* text,
                    int32_t bytes, uint32_t colour, CQZ3Font* font, const int32_t clip[4]);

class PlatformFont {
 public:
  PlatformFont() = default;
  virtual ~PlatformFont();
  // The width of the text, kept converted to UTF-16 for the draw.
  virtual int32_t MeasureUtf16(const char16_t* text, int32_t count);
  virtual int32_t MeasureShiftJis(const char* text, int32_t bytes);
  virtual void Draw(int32_t x, int32_t y, const FlashTextColour& colour, PlatformBitmap* bitmap,
                    const FlashMaskRect& clip);
  // ascent, descent, average width.
  virtual void Metrics(int32_t out[3]);
  virtual void ReleaseText();

  CQZ3Font* native = nullptr;
  char16_t* text = nullptr;  // pool memory
  int32_t text_bytes = 0;
  char* face = nullptr;      // pool copy of the name asked for
  intptr_t reserved[3] = {};
  int32_t ascent = 0;

 private:
  int32_t KeepAndMeasure(const uint8_t* bytes, int32_t n, int32_t from);
};

// A font for the format under the name (null: none for an empty name);
// Deleted with Flash_DeleteFont.
PlatformFont* Flash_NewFont(const FlashCoreTextFormat* format, const char* name);
void Flash_DeleteFont(PlatformFont* font);
// Finds and attaches the format's font (the previous one goes).
void Flash_FindFont(FlashCoreTextFormat* format, int32_t version);

// The core's text-renderer interface: every operation does nothing.
class TextRendererBase {
 public:
  TextRendererBase() = default;
  virtual ~TextRendererBase();
  // Fills the mask's set bits in the colour (see Flash_DrawMask).
  virtual void DrawGlyphMask(const FlashMaskRect&, const uint8_t*, int32_t, int32_t,
                             const FlashTextColour&) {}
  virtual void TakeState(const FlashDrawState&) {}
  virtual void RestoreState(const FlashDrawState&) {}
  virtual int32_t MeasureRun(char16_t*, int32_t, int32_t) { return 0; }
  virtual void DrawRun(int32_t, int32_t, char16_t*, int32_t, int32_t, const FlashTextColour&) {}
  virtual void FillRect(const FlashMaskRect&, const FlashTextColour&) {}
  // ascent, descent, average width.
  virtual void FontMetrics(int32_t out[3]) { out[0] = out[1] = out[2] = 0; }
  virtual intptr_t FormatOp0(intptr_t) { return 0; }
  virtual intptr_t FormatOp1(intptr_t) { return 0; }
  virtual intptr_t FormatOp2(intptr_t) { return 0; }
  virtual int32_t FormatHeight() { return 0; }
};

class PlatformTextRenderer : public TextRendererBase {
 public:
  PlatformTextRenderer() = default;
  ~PlatformTextRenderer() override;
  // Copies the format (keeping the font this renderer attached); in
  // device-font mode finds its font, which replaces that one.
  void SetFormat(const FlashCoreTextFormat& format, int32_t version);
  // The run's width; the converted text is released after it.
  int32_t MeasureRun(char16_t* text, int32_t count, int32_t version) override;
  void DrawRun(int32_t x, int32_t y, char16_t* text, int32_t count, int32_t version,
               const FlashTextColour& colour) override;
  // A clip change: the first saves the clip in force.
  void ChangeClip(const FlashMaskRect& rect);
  // Takes the core's state; the first clears the clip, the second gives the
  // saved one back.
  void TakeState(const FlashDrawState& state) override;
  void RestoreState(const FlashDrawState& state) override;
  // Both clipped to the bitmap of the state (else the renderer's).
  void DrawGlyphMask(const FlashMaskRect& rect, const uint8_t* mask, int32_t skip_bits,
                     int32_t tail_bits, const FlashTextColour& colour) override;
  void FillRect(const FlashMaskRect& rect, const FlashTextColour& colour) override;
  // Of the attached font (zeros without one).
  void FontMetrics(int32_t out[3]) override;
  // Passed on to the core's text-format operations with this format.
  intptr_t FormatOp0(intptr_t argument) override { return PassToFormat(0, argument); }
  intptr_t FormatOp1(intptr_t argument) override { return PassToFormat(1, argument); }
  intptr_t FormatOp2(intptr_t argument) override { return PassToFormat(2, argument); }
  int32_t FormatHeight() override { return format.height; }

  FlashCoreTextFormat format = {};
  PlatformBitmap* bitmap = nullptr;
  int32_t mode = 1;  // 1: device-font text
  FlashDrawState state = {};
  FlashMaskRect clip = {kNoClip, 0, 0, 0};
  FlashMaskRect saved_clip = {kNoClip, 0, 0, 0};
  int32_t saved = 0;

  static constexpr int32_t kNoClip = int32_t(0x80000000u);

 private:
  // Measures the run and leaves its converted text in the font.
  int32_t MeasureKeeping(char16_t* text, int32_t count, int32_t version);
  intptr_t PassToFormat(int which, intptr_t argument);
  PlatformBitmap* Target() { return state.bitmap != nullptr ? state.bitmap : bitmap; }
};

class PlatformFonts {
 public:
  int Init(intptr_t, intptr_t, intptr_t value);
  // Draws nothing: no font is ever held here.
  void DrawString(PlatformBitmap* bitmap);
  void* font = nullptr;
  intptr_t value = 0;
};

// 1 when the frame has device text to render through the port.
int Flash_FrameHasDeviceText(FlashCorePlayer* player, int32_t flag1, int32_t flag2);
// Renders the frame's display list through a drawing state on the bitmap.
void Flash_RenderWithDeviceText(FlashCorePlayer* player, PlatformBitmap* bitmap,
                                const FlashMaskRect& clip, const int32_t placement[2]);
