// What the Flash port reaches of a player core's device text: the text
// format a field's runs are drawn with, the run colour, the drawing state
// of a frame, and the core's device-text list and display-list rendering.
#pragma once

#include <cstdint>

#include "plugins/flash/bitmap.h"

class FlashCorePlayer;
class PlatformFont;

// Text format flags.
enum : int32_t {
  FLASH_FORMAT_BOLD = 1 << 0,
  FLASH_FORMAT_ITALIC = 1 << 1,
  FLASH_FORMAT_JAPANESE = 1 << 6,  // no face: the Japanese generic face
};

struct FlashCoreTextFormat {
  int32_t height;         // twips; the sign is the core's
  int32_t flags;          // FLASH_FORMAT_* and the core's
  const char* face;       // in the movie's encoding; null or empty: none
  int32_t fallback_kind;  // the field's: 1 sans or serif, 2 Japanese, else none
  PlatformFont* font;     // the attached device font; null none
};

struct FlashTextColour {
  uint8_t red, green, blue, alpha;
};

// A frame's drawing state while the core renders its display list.
struct FlashDrawState {
  PlatformBitmap* bitmap;  // the target
  int32_t has_clip;        // 1: `clip` bounds every run
  FlashMaskRect clip;
  int32_t placement[2];    // the core's placement words
  int32_t active;          // 1 while the frame renders
};

struct FlashCoreDeviceTextFuncs {
  // Entries in the player's device-text list.
  int32_t (*device_text_count)(FlashCorePlayer* player);
  // Renders the display list with the state; device-text runs reach the
  // port's text renderer.
  void (*render_display_list)(FlashCorePlayer* player, FlashDrawState* state);
  // The core's own text-format operations a renderer passes its format
  // and argument on to (null: answers 0).
  intptr_t (*format_ops[3])(FlashCoreTextFormat* format, intptr_t argument);
};

void Flash_AttachCoreDeviceText(const FlashCoreDeviceTextFuncs* funcs);
const FlashCoreDeviceTextFuncs* Flash_CoreDeviceText();
