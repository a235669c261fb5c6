// What the Flash glue asks of a player core beyond the player base: the
// settings an object's parameters make, the URL streams of a player, the
// play and list steps, pen and key input, and the timelines, variables and
// properties page scripts reach. A core attaches this table beside its
// player table (core.h); without it the glue makes no player.
//
// Does not: interpret anything itself. Timelines are the core's opaque
// objects; texts the core answers are new pool texts the glue frees.
//
// Every operation runs inside a protected entry of the glue (the core may
// leave by the out-of-memory jump).
#pragma once

#include <cstdint>

class FlashCorePlayer;
class FlashCoreUrlStream;
struct FlashCoreKey;

// The player settings an object's parameters name.
enum : int32_t {
  FLASH_SETTING_LOOP = 1,
  FLASH_SETTING_SCALE = 2,        // the scale mode word: mode in bits 0-1, alignment 16-128
  FLASH_SETTING_SPEED_LIMIT = 3,
  FLASH_SETTING_DEVICE_FONT = 4,
  FLASH_SETTING_MENU = 5,
};

// Pen input kinds the core takes (the plug-in event kinds).
enum : int32_t {
  FLASH_MOUSE_DOWN = 3,
  FLASH_MOUSE_UP = 4,
  FLASH_MOUSE_MOVE = 5,
};

struct FlashCoreGlueFuncs {
  // ---- Set-up from parameters ----
  void (*set_setting)(FlashCorePlayer* player, int32_t setting, int32_t value);
  void (*set_play)(FlashCorePlayer* player, int32_t play);  // 1 play, 0 stop
  void (*set_background)(FlashCorePlayer* player, uint8_t red, uint8_t green, uint8_t blue,
                         uint8_t alpha, int32_t mode);
  // Decodes "a=1&b=2" into the variables of the movie at the level.
  void (*decode_variables)(FlashCorePlayer* player, const char* text, int32_t level,
                           int32_t version);
  void (*set_script_access)(FlashCorePlayer* player, const char* text);
  // The SWF version of the root movie (0 before it is known).
  int32_t (*movie_version)(FlashCorePlayer* player);

  // ---- URL streams: the core hands out identifiers (never 0) ----
  intptr_t (*register_stream)(FlashCorePlayer* player, FlashCoreUrlStream* stream);
  // The stream of an identifier; null none.
  FlashCoreUrlStream* (*find_stream)(FlashCorePlayer* player, intptr_t id);
  // Opens a load of the URL into the level; 1 opened.
  int (*open_stream)(FlashCoreUrlStream* stream, const char* url, int32_t level);
  // The URL under which a request's data arrives.
  void (*set_stream_url)(FlashCoreUrlStream* stream, const char* url);
  void (*set_stream_length)(FlashCoreUrlStream* stream, uint32_t total);
  // Hands bytes to the stream of the identifier (the core's global stream
  // table); 0 when no stream has it.
  int (*push_stream)(void* core_block, intptr_t id, const void* bytes, int32_t length);
  void (*end_stream)(FlashCoreUrlStream* stream, int32_t failed);
  // The request form of a URL for the movie's version: a new pool text, or
  // null when it cannot be made.
  char* (*request_text)(FlashCorePlayer* player, const char* url, int32_t version);
  // Removes the movie at a level (level 0 resets the whole player).
  void (*remove_level)(FlashCorePlayer* player, int32_t level);
  // Bytes received of the root movie and its total length (0 unknown).
  uint32_t (*bytes_loaded)(FlashCorePlayer* player);
  uint32_t (*total_length)(FlashCorePlayer* player);

  // ---- Steps ----
  void (*housekeeping)(FlashCorePlayer* player);
  void (*play_step)(FlashCorePlayer* player);
  void (*list_step)(void* core_block);

  // ---- Input ----
  void (*key_dispatch)(FlashCorePlayer* player, const FlashCoreKey* key);
  void (*mouse)(FlashCorePlayer* player, int32_t kind, int32_t x, int32_t y);
  int32_t (*cursor_kind)(FlashCorePlayer* player);

  // ---- Timelines (null target: the root timeline) ----
  void* (*find_target)(FlashCorePlayer* player, const char* path);
  int32_t (*is_playing)(void* timeline);
  void (*set_playing)(void* timeline, int32_t play);
  // 1 when the root timeline holds frames and is live.
  int32_t (*has_frames)(FlashCorePlayer* player);
  int32_t (*current_frame)(void* timeline);
  void (*goto_frame)(void* timeline, int32_t frame);
  int32_t (*frames_loaded)(void* timeline);
  // The frame of a label; -1 none.
  int32_t (*find_label)(void* timeline, const char* label);
  // Runs a frame's actions in the timeline's context.
  void (*call_frame)(void* timeline, int32_t frame);
  // The player is inside its own action processing.
  int32_t (*busy)(FlashCorePlayer* player);
  void (*run_actions)(FlashCorePlayer* player);
  void (*pan)(FlashCorePlayer* player, int32_t x, int32_t y, int32_t mode);
  void (*zoom)(FlashCorePlayer* player, int32_t percent);
  void (*zoom_rect)(FlashCorePlayer* player, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);
  void (*load_movie)(FlashCorePlayer* player, double layer, const char* url);

  // ---- Variables and properties ----
  void (*set_variable)(FlashCorePlayer* player, const char* name, const char* value);
  // A new pool text, or null when the variable is not found.
  char* (*get_variable)(FlashCorePlayer* player, const char* name);
  void (*set_property)(void* timeline, int32_t property, const char* value);
  char* (*get_property)(void* timeline, int32_t property);
  double (*get_property_number)(void* timeline, int32_t property);

  // ---- The call guard ----
  void (*guard_enter)(FlashCorePlayer* player);
  void (*guard_leave)(FlashCorePlayer* player);
  // The permission test for the root timeline; 1 allowed.
  int32_t (*permitted)(FlashCorePlayer* player);
};

// Attaches the table (null detaches it); it must outlive its use.
void Flash_AttachGlueCore(const FlashCoreGlueFuncs* funcs);
const FlashCoreGlueFuncs* Flash_GlueCore();
// Discovery registers the Flash plug-in while both tables are attached.
void Flash_UpdateRegistrar();
