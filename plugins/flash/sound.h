// The Flash port's mixer: the core's mixer completed with a sound device.
// When sound starts it opens the device in the mixer's format; each buffer
// the core fills goes to the device as soon as device buffers are free
// (pending until then); the port estimates when each buffer has played,
// and on each poll hands played buffers back to the core. The glue's frame
// clock ticks the core meanwhile so that it refills in time.
//
// Does not: wait for the device to report a buffer played (the estimate
// rules), or play sound of the core's 5.5 kHz rate at that rate when the
// device cannot (the format must open unchanged, or sound stays off).
#pragma once

#include <cstdint>

#include "plugins/flash/core/sound.h"
#include "plugins/flash/sound_device.h"

class PlatformSoundMix : public FlashCoreMixer {
 public:
  PlatformSoundMix();
  ~PlatformSoundMix() override;

  void GetPreferredFormat(int32_t* format, int32_t* buffers, int32_t* bytes) override;
  int StartDevice() override;
  int StopDevice() override;
  void PrepareBuffer(FlashCoreSoundBuffer* buffer) override;
  void QueueBuffer(FlashCoreSoundBuffer* buffer) override;
  void InitBufferHeader(FlashCoreSoundBuffer* buffer) override;
  void Poll() override;
  int32_t PlayedCount() override;

  // Closes the device: the queues go, the frame clock stops. 1.
  int CloseDevice();

  struct FinishNode {
    FinishNode* next;
    uint32_t finish;  // engine tick the buffer has played by
  };
  struct PendingNode {
    PendingNode* next;
    FlashCoreSoundBuffer* buffer;
  };

  FlashSoundDevice* device = nullptr;  // null when closed
  int32_t opened_flag = 0;             // cleared on each successful open
  int32_t next_sequence = 0;
  int32_t played = 0;                  // buffers finished
  int32_t play_ms = 0;                 // of an 8192-byte buffer in the open format
  int32_t last_finish = -1;            // engine tick the last queued buffer ends; -1 none
  FinishNode* finish_head = nullptr;
  FinishNode* finish_tail = nullptr;
  PendingNode* pending_head = nullptr;
  PendingNode* pending_tail = nullptr;

 private:
  int OpenDevice();
  bool SendBuffer(FlashCoreSoundBuffer* buffer);
  void ClearQueues();
};

// The rate code the device's rate stands for: 0, 4, 8 or 12 (8 for a
// rate of no band).
int32_t Flash_SoundRateCode(int32_t rate);
// Milliseconds `length` bytes play for in the format.
int32_t Flash_SoundPlayMs(int32_t length, int32_t rate, int32_t channels, int32_t bits);
