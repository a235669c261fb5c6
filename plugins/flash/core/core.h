// What the Flash port reaches of a player core: the player base class whose
// operations the port's players complete, the URL-stream base, the core
// block with its live list, the quality text and the display objects. A
// core makes itself known once, at start, by attaching its entry table;
// its mixer, text-field and device-text tables come with it, so whatever
// attaches a core gives every page sound and text at once.
//
// Does not: play anything. No core ships with the program: nothing attaches
// a table, so Flash_CoreAttached() stays 0 and the Flash plug-in is never
// registered. Tests attach a recording core.
//
// Limits: one core per process; the table is read on the user-interface
// thread only. Every operation is called inside a protected entry of the
// glue: it may leave through the out-of-memory jump, so a core function
// must not hold objects with destructors across an allocation.
#pragma once

#include <cstdint>

class FlashCorePlayer;
struct FlashCoreDeviceTextFuncs;
struct FlashCoreSoundFuncs;
struct FlashCoreTextFuncs;
struct NPP_t;

// The core's global state: a zero-filled block of this size owned by the
// glue; its contents are the core's (its live list among them).
constexpr int32_t kFlashCoreBlockBytes = 1952;

// A key as the core takes it: the eight words the port's key translation
// fills.
struct FlashCoreKey {
  int32_t code;       // core key code
  int32_t code_again; // the same code
  int32_t special;    // 1 a mapped key, 0 a character
  int32_t shift[2];   // bit 0 of the event's modifier word, twice
  int32_t zero[2];
  int32_t down;       // 1 key down, 0 key up
};

// The core's player operations by role, in the order of the player's
// virtual table where they sit in it.
struct FlashCoreFuncs {
  // Sets up the core's part of a new player on the core block; 1 done.
  int (*construct_player)(FlashCorePlayer* player, void* core_block);
  // Releases every object of the player (its destructor's first step).
  void (*destroy_player)(FlashCorePlayer* player);
  void (*key_up)(FlashCorePlayer* player, const FlashCoreKey* key);
  void (*key_down)(FlashCorePlayer* player, const FlashCoreKey* key);
  // The core's own screen update (the platform's calls it).
  void (*screen_update)(FlashCorePlayer* player);
  // The quality text: set, and read back ("LOW", "MEDIUM", "HIGH",
  // "BEST", or null).
  void (*set_quality)(FlashCorePlayer* player, const char* text);
  const char* (*quality)(FlashCorePlayer* player);
  // Drops the player's cached display objects.
  void (*release_display_objects)(FlashCorePlayer* player);
  // Recomputes the view for the current stage size.
  void (*recompute_view)(FlashCorePlayer* player);
  // Redraws the whole stage.
  void (*redraw)(FlashCorePlayer* player);
  // A URL request of the movie (the core resolves it and may hand it to
  // the player's navigation); target null for a data request.
  void (*request_url)(FlashCorePlayer* player, const char* url, const char* target);
  // Tells the connection object the player holds (null none) a state.
  void (*connection_state)(FlashCorePlayer* player, int32_t state);

  // Releases a core object the port holds (a bitmap's attachment).
  void (*release_object)(void* object);
  // Sets a property of a capabilities object, as a number or a string.
  void (*set_number)(void* object, const char* name, double value);
  void (*set_text)(void* object, const char* name, const char* value);

  // Core block: the live list of players and media objects.
  int (*live_list_active)(void* core_block);
  void (*live_list_remove_instance)(void* core_block, NPP_t* npp);
  void (*live_list_release_all)(void* core_block);

  // The core's other tables (null: the core has none): its mixer
  // (core/sound.h), its editable text fields (core/text_field.h) and its
  // device text (core/device_text.h).
  const FlashCoreSoundFuncs* sound;
  const FlashCoreTextFuncs* text;
  const FlashCoreDeviceTextFuncs* device_text;
};

// Attaches the core (null detaches it) with its other tables: attaching
// replaces whatever mixer, text-field and device-text tables were attached
// before, detaching removes them. The tables must outlive their use.
void Flash_AttachCore(const FlashCoreFuncs* funcs);
// The attached table, or null.
const FlashCoreFuncs* Flash_Core();
inline int Flash_CoreAttached() { return Flash_Core() != nullptr ? 1 : 0; }

// The core's player class. The port's QZ3CommonPlayer derives from it; the
// operations the core implements itself reach the attached table. The core
// keeps its own state behind `core_state`.
class FlashCorePlayer {
 public:
  explicit FlashCorePlayer(void* core_block);
  virtual ~FlashCorePlayer();

  // Slots in table order; "core" ones answer through the attached table.
  virtual void KeyUp(const FlashCoreKey* key);                    // core
  virtual void KeyDown(const FlashCoreKey* key);                  // core
  virtual FlashCorePlayer* UrlStreamPlayer() = 0;
  virtual int StartTimer(int32_t interval, int32_t second) = 0;
  virtual void StopTimer() = 0;
  virtual int DoNavigateToURL(const char* url, const char* target, const void* data,
                              int32_t length) = 0;
  virtual void GetStageRect(int32_t out[4]) = 0;  // {x min, x max, y min, y max}
  virtual void GetStageRect2(int32_t out[4]) = 0;
  virtual int SlowScriptNotice() = 0;
  virtual void PresentArea() = 0;
  virtual int SetCursor(int32_t kind) = 0;
  virtual void ScreenUpdate();                                    // core
  virtual void DebugFailureDialog() = 0;
  virtual void PlatformNotice() = 0;
  virtual int ResolveURL(const char* url, char** out) = 0;
  virtual int UpdateMousePos() = 0;
  virtual void ConnectionClosed() = 0;
  virtual void EmptyOperation() = 0;
  virtual int PlatformOperation() = 0;

  void* core_block() const { return core_block_; }
  void* core_state = nullptr;  // the core's own record of the player

 private:
  void* core_block_;  // the glue's core block the player was made on
};

// The URL-stream base: one request of the movie.
class FlashCoreUrlStream {
 public:
  explicit FlashCoreUrlStream(FlashCorePlayer* player) : player_(player) {}
  virtual ~FlashCoreUrlStream() = default;
  // Starts the request; 1 when it went out.
  virtual int RequestURL() = 0;
  FlashCorePlayer* player() const { return player_; }

 private:
  FlashCorePlayer* player_;  // the player the stream belongs to
};
