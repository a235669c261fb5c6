// The recording core's glue operations (settings, URL streams, steps,
// input, timelines, variables, properties, the call guard) and a scripted
// glue host (notifying requests, timers, fills and blits), for the tests
// of the Flash plug-in's glue. Calls are logged into the recording core's
// log (recording_core.h), host actions into the fake host's.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/tests/recording_core.h"

struct RecordingTimeline {
  std::string path;
  int32_t frame = 0;
  int32_t loaded = 10;
  int32_t playing = 1;
};

// A frame's pixels and size: a resize may give the same address again, and
// a frame of a new size is drawn again as a core redraws it.
struct RecFrameKey {
  const void* pixels = nullptr;
  int32_t width = -1, height = -1;
  bool operator==(const RecFrameKey&) const = default;
};
inline RecFrameKey Rec_FrameKey(const PlatformBitmap* frame) {
  return {frame->surface.pixels, frame->surface.width, frame->surface.height};
}

struct RecordingGlue {
  std::vector<FlashCoreUrlStream*> streams;  // identifier = index + 1
  std::vector<std::string> pushed;           // bytes of each push, in order
  std::map<std::string, std::string> variables;
  // Each player draws its frames in its background colour (0xRRGGBB).
  std::map<const FlashCorePlayer*, uint32_t> colours;
  std::map<const FlashCorePlayer*, RecFrameKey> drawn;  // the frame last drawn into
  bool log_steps = true;  // play and list steps logged
  // Run after each play step (once its frame is drawn) and after each key
  // dispatch, when set: what a movie does beyond drawing its frame.
  std::function<void(PlatformPlayer*)> after_step;
  std::function<void(FlashCorePlayer*, const FlashCoreKey*)> after_key;
  RecordingTimeline root{"", 0, 10, 1};
  RecordingTimeline clip{"/clip", 0, 10, 1};
  int32_t version = 6;
  uint32_t loaded = 0, total = 0;
  int32_t permitted = 1;
  int32_t busy = 0;
  int32_t cursor = 0;
  // Host side.
  int32_t display_format = 4;
  int32_t timer_interval = 0;
  PixelSurface* placeholder = nullptr;
  const PixelSurface* frame = nullptr;  // a blit of it logs "frame", of any other "other"
  std::vector<std::string> posts;  // buffers handed to the post request, whole
};
extern RecordingGlue* g_glue;
extern const FlashCoreGlueFuncs kRecordingGlue;
extern const FlashGlueHost kRecordingGlueHost;

// Installs both (and the recording glue record); Rec_RemoveGlue undoes it.
void Rec_InstallGlue(RecordingGlue* glue);
void Rec_RemoveGlue();
