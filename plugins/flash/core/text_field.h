// What the Flash port reaches of a player core's editable text field: its
// flags and movie version, and the field operations the port's key handler,
// copy and paste call. A core attaches these beside its player table.
#pragma once

#include <cstdint>

// Field flags (the core's field record).
enum : int32_t {
  FLASH_FIELD_READ_ONLY = 1 << 3,
  FLASH_FIELD_NO_COPY = 1 << 4,
  FLASH_FIELD_MULTILINE = 1 << 5,
};

struct FlashCoreTextField {
  int32_t flags;     // FLASH_FIELD_*, and the core's
  int32_t version;   // the movie's: its text is Shift_JIS before 6, UTF-8 from 6
  void* object;      // the field's script object, for the notify hook
  void* core_state;  // the core's own record
};

// Moves and deletions by the key code that asks for them.
enum : int32_t {
  FLASH_MOVE_LEFT = 1,
  FLASH_MOVE_RIGHT = 2,
  FLASH_MOVE_LINE_START = 3,
  FLASH_MOVE_LINE_END = 4,
  FLASH_MOVE_UP = 14,
  FLASH_MOVE_DOWN = 15,
  FLASH_MOVE_PAGE_UP = 16,
  FLASH_MOVE_PAGE_DOWN = 17,
  FLASH_DELETE_BACK = 6,
  FLASH_DELETE_WORD = 7,
  FLASH_DELETE_FORWARD = 8,
};

struct FlashCoreTextFuncs {
  // The two modifier flags of the key come along.
  void (*move)(FlashCoreTextField* field, int32_t move, int32_t first, int32_t second);
  void (*toggle_overwrite)(FlashCoreTextField* field);
  void (*delete_chars)(FlashCoreTextField* field, int32_t which);
  void (*select_all)(FlashCoreTextField* field);
  // The selected bytes in the field's encoding (the field's memory); the
  // length 0 for none.
  const char* (*selection)(FlashCoreTextField* field, int32_t* length);
  void (*delete_selection)(FlashCoreTextField* field);
  // A character code: a byte below 0x100 or lead << 8 | trail.
  void (*insert_char)(FlashCoreTextField* field, uint16_t code);
  // Bytes in the field's encoding, at the caret (replacing the selection).
  void (*insert_text)(FlashCoreTextField* field, const char* text, int32_t length);
  void (*begin_edit)(FlashCoreTextField* field);
  void (*end_edit)(FlashCoreTextField* field, int32_t inserted);
  void (*refresh)(FlashCoreTextField* field);
};

void Flash_AttachCoreText(const FlashCoreTextFuncs* funcs);
const FlashCoreTextFuncs* Flash_CoreText();
