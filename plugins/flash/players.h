// The port's player classes on the player core: QZ3CommonPlayer fills what
// does not depend on the browser (capabilities, navigation, mouse and key
// queries); PlatformPlayer, one per embedded movie, talks to its plug-in
// instance (stage size, window geometry, the slow-script notice and the
// FSCommand bridge to page scripts).
//
// Does not: destroy a player when its instance ends (its memory goes with
// the pools), or keep a table of URL streams (requests go straight out).
//
// Every operation runs inside an entry of the glue and allocates from the
// current pool set.
#pragma once

#include <cstdint>

#include "plugins/flash/core/core.h"
#include "plugins/npapi.h"

struct PlatformBitmap;

// The capability values every player reports.
extern const char kFlashManufacturer[];     // "ORVANE Embedded"
extern const char kFlashOperatingSystem[];  // "Larkspan/3.3 PocketPC 2003"

// 1 when the URL is a path relative to the movie.
int Flash_IsLocalPath(const char* url);

class QZ3CommonPlayer : public FlashCorePlayer {
 public:
  explicit QZ3CommonPlayer(void* core_block);
  ~QZ3CommonPlayer() override;

  // "&M=...&R=0x0&..." in a new pool text.
  static char* SetPlatformCapabilitiesString();
  // Sets the nine properties of a core capabilities object.
  static void SetPlatformCapabilities(void* capabilities);

  int StartTimer(int32_t interval, int32_t second) override;
  int DoNavigateToURL(const char* url, const char* target, const void* data,
                      int32_t length) override;
  int SetCursor(int32_t kind) override;
  int ResolveURL(const char* url, char** out) override;
  int UpdateMousePos() override;
  void ConnectionClosed() override;
  void EmptyOperation() override;
  int PlatformOperation() override;
  int KeyIsDown(int32_t) { return 0; }
  int KeyIsToggled(int32_t) { return 0; }
  int CheckWindow() { return 1; }

  // Makes or resizes the off-screen frame: 1 with pixels.
  int ResizeFrame(int32_t width, int32_t height);
  // The movie's own URL (a pool copy), which relative URLs resolve against.
  void SetMovieURL(const char* text);

  NPP npp = nullptr;              // the instance's; every browser call uses it
  int32_t depth_code = 7;         // the core's depth code for the display
  int32_t frame_format = 1;       // engine format of the frame
  PlatformBitmap* frame = nullptr;  // off-screen frame (pool memory); null until sized
  char* movie_url = nullptr;      // pool copy; null until the first stream
  char* base_url = nullptr;       // pool copy of the document's or the "base" parameter's
  uint8_t flags[2] = {};
  intptr_t words[10] = {};
};

// One URL request of the movie.
class PlatformURLStream : public FlashCoreUrlStream {
 public:
  PlatformURLStream(FlashCorePlayer* player, NPP npp);
  int RequestURL() override;

  NPP npp;
  char* url = nullptr;     // pool copy
  char* target = nullptr;  // pool copy; null: a data request
  const void* data = nullptr;  // post data; null none
  int32_t length = 0;          // its length; 0: a NUL-terminated text
  const char* content_type = nullptr;  // null: by the body's kind
  uint32_t flags = 0;          // FLASH_STREAM_*
  int32_t level = -1;          // the movie level the load goes to; -1 a clip
  intptr_t id = 0;             // the core's identifier (the browser stream's notify data)
  // A body of known length, kept as it arrives until its last byte.
  uint8_t* assembled = nullptr;
  uint32_t assembled_size = 0, assembled_capacity = 0, arrived = 0;
};
// Flag bits of a URL stream.
enum : uint32_t {
  FLASH_STREAM_KEEP_LEVEL = 0x80 | 0x100,  // kinds that keep the target level's movie
  FLASH_STREAM_AMF = 0x200,                // the body is AMF data
};

class PlatformPlayer : public QZ3CommonPlayer {
 public:
  explicit PlatformPlayer(void* core_block);
  ~PlatformPlayer() override;

  FlashCorePlayer* UrlStreamPlayer() override { return this; }
  int StartTimer(int32_t interval, int32_t second) override;
  void StopTimer() override {}
  void GetStageRect(int32_t out[4]) override;
  void GetStageRect2(int32_t out[4]) override { GetStageRect(out); }
  int SlowScriptNotice() override;
  void PresentArea() override {}
  void ScreenUpdate() override;
  void DebugFailureDialog() override;
  void PlatformNotice() override {}
  int PlatformOperation() override;

  void SetEmbedName(const char* text);
  void SetBaseURL(const char* text);
  void NsSetWindow(const NPWindow* window);
  void NsDoneWithGetURL() { request_in_progress = 0; }
  // 1 when the URL was an FSCommand and the browser took it.
  int HandleFSCommand(const char* url, const char* arguments);

  int32_t browser_minor = 0;
  int32_t embed_mode = 1;    // 1 embedded, 2 full page
  NPWindow window = {};      // the last accepted window; handle null until one came
  int32_t geometry[4] = {};  // x, y, width, height of it
  bool has_geometry = false;
  char* embed_name = nullptr;  // pool copy; null without a "name"
  uint32_t first_stream = 1;
  uint32_t movie_start = 0;
  int32_t pending_request = 0;
  uint8_t request_in_progress = 0;
};

// Makes a player on the core block in pool memory.
PlatformPlayer* Flash_NewPlayer(void* core_block);

// The script URL that calls the page's <name>_DoFSCommand with the command
// and arguments as string literals holding exactly those texts (UTF-8): a
// new pool text, or null for an invalid name.
char* Flash_FsCommandScript(const char* name, const char* command, const char* arguments);
