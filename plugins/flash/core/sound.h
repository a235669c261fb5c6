// What the Flash port reaches of a player core's sound mixer: the mixer
// record with its buffer headers and format word, the device operations the
// port completes, and the few core functions the port calls back (the
// mixer's player, its block length, the channels' accounting, marking a
// buffer free). A core attaches these beside its player table.
//
// Does not: mix anything; the core fills the buffers.
#pragma once

#include <cstdint>

class FlashCorePlayer;

// A buffer header of the core: five words.
struct FlashCoreSoundBuffer {
  int32_t state;     // 0 free, 1 queued
  void* data;        // the samples
  int32_t length;    // bytes
  int32_t index;     // the buffer's index in the mixer
  int32_t sequence;  // the port's sequence number; -1 none
};

// The format word: bit 0 stereo, bit 1 16-bit samples, bits 2-3 the rate
// (0 5512, 1 11025, 2 22050, 3 44100 Hz), bits 4-7 the core's.
enum : int32_t {
  FLASH_SOUND_STEREO = 0x1,
  FLASH_SOUND_16BIT = 0x2,
  FLASH_SOUND_RATE_MASK = 0xC,
};
// Clears bits 0-3 and stores rate code (0, 4, 8 or 12) | stereo | 16-bit << 1.
void Flash_SetSoundFormat(int32_t* format, int32_t rate_code, int32_t stereo, int32_t sixteen);
int32_t Flash_SoundRate(int32_t format);  // Hz of the rate bits

// The core's mixer; the port derives its device-driving mixer from it.
class FlashCoreMixer {
 public:
  FlashCoreMixer() = default;
  virtual ~FlashCoreMixer() = default;
  // Format word, buffer count and buffer size the port prefers.
  virtual void GetPreferredFormat(int32_t* format, int32_t* buffers, int32_t* bytes) = 0;
  virtual int StartDevice() = 0;  // 1 sound can start
  virtual int StopDevice() = 0;
  virtual void PrepareBuffer(FlashCoreSoundBuffer* buffer) = 0;
  virtual void QueueBuffer(FlashCoreSoundBuffer* buffer) = 0;
  virtual void InitBufferHeader(FlashCoreSoundBuffer* buffer) = 0;
  virtual void Poll() = 0;
  virtual int32_t PlayedCount() = 0;

  int32_t format = 0;                        // the format word in force
  int32_t buffer_count = 0;                  // headers in `buffers`
  FlashCoreSoundBuffer* buffers = nullptr;   // the core's
  void* core_state = nullptr;                // the core's own record
};

struct FlashCoreSoundFuncs {
  // The player the mixer plays for; null none.
  FlashCorePlayer* (*mixer_player)(FlashCoreMixer* mixer);
  // The mixer's block length in 44.1 kHz sample frames.
  int32_t (*block_frames)(FlashCoreMixer* mixer);
  // Credits every channel with the samples it gave the buffer of this
  // index, stamped with the engine tick.
  void (*credit_channels)(FlashCoreMixer* mixer, int32_t index, uint32_t now);
  // The buffer played: free for the core again.
  void (*mark_free)(FlashCoreMixer* mixer, FlashCoreSoundBuffer* buffer);
};

// Attaches the core's sound functions (null detaches).
void Flash_AttachCoreSound(const FlashCoreSoundFuncs* funcs);
const FlashCoreSoundFuncs* Flash_CoreSound();
