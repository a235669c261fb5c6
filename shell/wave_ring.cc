// The wave-output buffer ring.

#include "shell/wave_ring.h"

#include "plugins/flash/sound_device.h"

int Shell_NextWaveBuffer(FlashSoundDevice* device) {
  if (device == nullptr) return -1;
  const int start = int(uint32_t(device->next) % kFlashSoundBuffers);
  for (int k = 0; k < kFlashSoundBuffers; ++k) {
    const int slot = (start + k) % kFlashSoundBuffers;
    const WAVEHDR& h = device->headers[slot];
    // The device clears the in-queue flag from its own thread.
    if (h.lpData == nullptr || (__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & WHDR_INQUEUE) != 0)
      continue;
    device->next = (slot + 1) % kFlashSoundBuffers;
    return slot;
  }
  return -1;
}
