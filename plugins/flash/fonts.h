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

class PlatformTextRenderer {
 public:
  PlatformTextRenderer() = default;
  virtual ~PlatformTextRenderer();
  // Copies the format; in device-font mode finds its font.
  void SetFormat(const FlashCoreTextFormat& format, int32_t version);
  int32_t MeasureRun(char16_t* text, int32_t count, int32_t version);
  void DrawRun(int32_t x, int32_t y, char16_t* text, int32_t count, int32_t version,
               const FlashTextColour& colour);
  // A clip change: the first saves the clip in force.
  void ChangeClip(const FlashMaskRect& rect);
  // Takes the core's state; the first clears the clip, the second gives the
  // saved one back.
  void TakeState(const FlashDrawState& state);
  void RestoreState(const FlashDrawState& state);
  void FillRect(const FlashMaskRect& rect, const FlashTextColour& colour);

  FlashCoreTextFormat format = {};
  PlatformBitmap* bitmap = nullptr;
  int32_t mode = 1;  // 1: device-font text
  FlashDrawState state = {};
  FlashMaskRect clip = {kNoClip, 0, 0, 0};
  FlashMaskRect saved_clip = {kNoClip, 0, 0, 0};
  int32_t saved = 0;

  static constexpr int32_t kNoClip = int32_t(0x80000000u);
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
