// The sound device under the Flash port's mixer: one waveform-output device
// with a ring of eight 12288-byte buffers. A write fills as many free
// buffers as it needs, in ring order; the buffer to use next is the shell's
// choice (Flash_SoundSetBufferRing).
//
// Does not: mix, convert formats, or call anyone when a buffer comes back
// (no completion callback is ever installed; the port's clock decides when
// buffers are free again).
#pragma once

#include <cstdint>

#include "device/wave.h"

constexpr int32_t kFlashSoundBuffers = 8;
constexpr int32_t kFlashSoundBufferBytes = 12288;

struct FlashSoundFormat {
  int32_t device_id;          // -1 the default device
  int32_t rate;               // Hz
  uint16_t channels;
  uint16_t bits;              // per sample
  uint16_t unsigned_samples;  // 1 for 8-bit
  uint16_t reserved;
};

struct FlashSoundDevice {
  FlashSoundFormat format;
  void (*completion)(void* argument);  // never set; completions without one are ignored
  void* completion_argument;
  int32_t written;                     // buffers written since the last reset
  int32_t reserved;
  int32_t next;                        // ring index of the next buffer to try
  HWAVEOUT handle;                     // null when closed
  WAVEHDR headers[kFlashSoundBuffers];  // each owns a 12288-byte buffer
};

// The ring's choice: the slot to fill next, or -1.
using FlashSoundRing = int (*)(FlashSoundDevice* device);
// Installs the choice (null: none, so nothing is written).
void Flash_SoundSetBufferRing(FlashSoundRing ring);

int32_t Flash_SoundSystem();  // 0
int Flash_SoundInit();        // clears the allocator hooks; 1
void Flash_SoundTerm();
// With both set, the record and its buffers come from them.
void Flash_SoundSetAllocator(void* (*allocate)(int32_t size), void (*release)(void* data));

// A zero-filled record with eight zero-filled buffers; null when any
// allocation failed (nothing kept).
FlashSoundDevice* Flash_SoundCreateDevice();
// Opens the default output for the descriptor and prepares the buffers: 1,
// or 0.
int Flash_SoundOpenDevice(FlashSoundDevice* device, int32_t system, const FlashSoundFormat* format);
// Copies the data into free buffers and writes them: the bytes written.
int32_t Flash_SoundWrite(FlashSoundDevice* device, const void* data, int32_t length);
// Every queued buffer comes back: the bytes they held.
int32_t Flash_SoundReset(FlashSoundDevice* device);
void Flash_SoundCloseDevice(FlashSoundDevice* device);
// Frees the buffers and the record: 1. Without `wait`, a buffer still
// queued keeps everything and answers 0. With it, waits in 100 ms steps
// for at most 2 s, then resets the device and frees all.
int Flash_SoundDestroyDevice(FlashSoundDevice* device, int wait);
// The driver's callback (argument: the record).
void Flash_SoundDeviceCallback(HWAVEOUT handle, uint32_t message, uintptr_t instance,
                               uintptr_t param1, uintptr_t param2);
