// The recording core's mixer: four 8192-byte buffers it fills with a tone,
// its player, its block length, and the channel accounting and buffer
// freeing it logs; and one test clock that drives both the engine ticks and
// the device clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/flash/sound.h"

class FlashCorePlayer;

struct RecordingMixer : PlatformSoundMix {
  FlashCorePlayer* player = nullptr;  // null: the mixer has none
  int32_t block_frames = 2048;
  FlashCoreSoundBuffer headers[4] = {};
  std::vector<uint8_t> memory[4];
  std::vector<std::string> log;  // "credit 2", "free 2 #5"
  // The tone still to mix: frames at 44.1 kHz, 16-bit stereo.
  int64_t tone_frames = 0, tone_done = 0;

  RecordingMixer();
  // Fills every free buffer with the tone's next frames and queues it, as
  // the core does on a tick.
  void Mix();
};

// Installs the core's sound functions for RecordingMixer (null removes).
void Rec_AttachMixer(bool attach);
// The mixer functions, for a core that carries its tables.
const FlashCoreSoundFuncs* Rec_MixerFuncs();

// The test clock: engine ticks and the device clock move together.
struct RecClock {
  std::atomic<uint32_t> ticks{5000};
  void Install();
  void Remove();
  void Advance(uint32_t ms) { ticks += ms; }
};

// The sample of a 440 Hz tone at a frame (16-bit, both channels equal).
int16_t Rec_ToneSample(int64_t frame);

// What a WAV recording of the tone holds: its size in bytes, the first
// frame that is not the tone's (-1 none), and soxi's rate, channels, bits
// and samples ("44100 2 16 44100").
struct RecToneCheck {
  size_t bytes = 0;
  int64_t first_wrong = -1;
  std::string soxi;
};
RecToneCheck Rec_CheckToneRecording(const std::string& path, int64_t frames);
