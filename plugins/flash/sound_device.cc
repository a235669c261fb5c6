// The Flash port's sound device over the waveform-output functions.

#include "plugins/flash/sound_device.h"

#include <cstring>

#include "base/mem.h"
#include "device/system.h"

namespace {

// Owns a waveform-output device and its buffers from allocation to release. The calls go in order:
// create the record, open it, write, close, destroy; a null handle marks a record that is not
// open, and a write to it does nothing. A buffer is free again once the driver has cleared
// WHDR_INQUEUE in its header. The ring function and the allocator hooks are globals shared by all
// devices.
FlashSoundRing g_ring = nullptr;
void* (*g_allocate)(int32_t) = nullptr;
void (*g_release)(void*) = nullptr;

bool Hooked() { return g_allocate != nullptr && g_release != nullptr; }
void* Allocate(int32_t size) {
  if (Hooked()) {
    void* p = g_allocate(size);
    // Hook memory is cleared to match Mem_AllocZeroed: the code relies on a new record having a
    // null handle, null buffer pointers and zero flags.
    if (p != nullptr) std::memset(p, 0, size_t(size));
    return p;
  }
  return Mem_AllocZeroed(size_t(size));
}
void Release(void* p) {
  if (p == nullptr) return;
  if (Hooked())
    g_release(p);
  else
    Mem_Free(p);
}

bool Queued(const WAVEHDR& h) {
  return (__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & WHDR_INQUEUE) != 0;
}

// Frees the buffers the driver no longer holds; 1 when none is left.
int FreeIdleBuffers(FlashSoundDevice* d) {
  int left = 0;
  for (WAVEHDR& h : d->headers) {
    if (h.lpData == nullptr) continue;
    if (Queued(h)) {
      ++left;
      continue;
    }
    Release(h.lpData);
    // Null marks the slot as freed, so the repeated calls from Flash_SoundDestroyDevice do not
    // free it twice.
    h.lpData = nullptr;
  }
  return left == 0;
}

}  // namespace

void Flash_SoundSetBufferRing(FlashSoundRing ring) { g_ring = ring; }

int32_t Flash_SoundSystem() { return 0; }

int Flash_SoundInit() {
  g_allocate = nullptr;
  g_release = nullptr;
  return 1;
}

void Flash_SoundTerm() {}

// Change the hooks while no device exists: Release looks at the current ones, so a block must be
// released under the hooks it was allocated with.
void Flash_SoundSetAllocator(void* (*allocate)(int32_t), void (*release)(void*)) {
  g_allocate = allocate;
  g_release = release;
}

FlashSoundDevice* Flash_SoundCreateDevice() {
  auto* d = static_cast<FlashSoundDevice*>(Allocate(int32_t(sizeof(FlashSoundDevice))));
  if (d == nullptr) return nullptr;
  for (WAVEHDR& h : d->headers) {
    h.lpData = static_cast<char*>(Allocate(kFlashSoundBufferBytes));
    if (h.lpData == nullptr) {
      // Slots not reached yet are null from the zero fill, and Release ignores null, so the whole
      // ring can be walked.
      for (WAVEHDR& x : d->headers) Release(x.lpData);
      Release(d);
      return nullptr;
    }
    h.dwBufferLength = kFlashSoundBufferBytes;
  }
  return d;
}

int Flash_SoundOpenDevice(FlashSoundDevice* d, int32_t, const FlashSoundFormat* f) {
  if (d == nullptr || f == nullptr || d->handle != nullptr) return 0;
  WAVEFORMATEX w = {};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = f->channels;
  w.nSamplesPerSec = uint32_t(f->rate);
  w.wBitsPerSample = f->bits;
  // Bytes per frame over all channels: 2 channels of 16 bits give 4, and at 44100 Hz the next line
  // gives 176400 bytes a second.
  w.nBlockAlign = uint16_t(f->channels * f->bits / 8);
  w.nAvgBytesPerSec = w.nBlockAlign * uint32_t(f->rate);
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, WAVE_MAPPER, &w, reinterpret_cast<uintptr_t>(Flash_SoundDeviceCallback),
                  reinterpret_cast<uintptr_t>(d), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    return 0;
  d->handle = handle;
  for (WAVEHDR& h : d->headers)
    if (h.lpData != nullptr) waveOutPrepareHeader(handle, &h, sizeof h);
  d->format = *f;
  d->format.unsigned_samples = f->bits == 16 ? 0 : 1;
  return 1;
}

int32_t Flash_SoundWrite(FlashSoundDevice* d, const void* data, int32_t length) {
  if (d == nullptr || d->handle == nullptr || data == nullptr || length <= 0 || g_ring == nullptr)
    return 0;
  const auto* from = static_cast<const char*>(data);
  int32_t done = 0;
  while (done < length) {
    // A slot outside the ring ends the write early, and the caller gets the bytes done so far.
    const int slot = g_ring(d);
    if (slot < 0 || slot >= kFlashSoundBuffers) break;
    WAVEHDR& h = d->headers[slot];
    // The header was prepared for its earlier contents, so it is unprepared before its length and
    // flags change and prepared again below.
    waveOutUnprepareHeader(d->handle, &h, sizeof h);
    // One slot takes at most 12288 bytes: 20000 bytes go out as 12288 and 7712, and the short rest
    // still uses up a whole slot.
    const int32_t n = length - done < kFlashSoundBufferBytes ? length - done : kFlashSoundBufferBytes;
    std::memcpy(h.lpData, from + done, size_t(n));
    h.dwBufferLength = uint32_t(n);
    h.dwBytesRecorded = 0;
    h.dwUser = 0;
    h.dwFlags = 0;
    h.dwLoops = 0;
    h.lpNext = nullptr;
    h.reserved = 0;
    if (waveOutPrepareHeader(d->handle, &h, sizeof h) == WAVERR_STILLPLAYING) break;
    if (waveOutWrite(d->handle, &h, sizeof h) != MMSYSERR_NOERROR) break;
    ++d->written;
    done += n;
  }
  return done;
}

int32_t Flash_SoundReset(FlashSoundDevice* d) {
  if (d == nullptr || d->handle == nullptr) return 0;
  // Counted before waveOutReset, which takes the buffers out of the queue and so clears the flag
  // tested here.
  int32_t pending = 0;
  for (const WAVEHDR& h : d->headers)
    if (h.lpData != nullptr && Queued(h)) pending += int32_t(h.dwBufferLength);
  waveOutReset(d->handle);
  d->written = 0;
  d->reserved = 0;
  return pending;
}

void Flash_SoundCloseDevice(FlashSoundDevice* d) {
  if (d == nullptr || d->handle == nullptr) return;
  // The reset must come first, since waveOutUnprepareHeader and waveOutClose refuse while buffers
  // are still queued. The record and its buffers stay allocated for Flash_SoundDestroyDevice.
  Flash_SoundReset(d);
  for (WAVEHDR& h : d->headers)
    if (h.lpData != nullptr) waveOutUnprepareHeader(d->handle, &h, sizeof h);
  waveOutClose(d->handle);
  d->handle = nullptr;
}

int Flash_SoundDestroyDevice(FlashSoundDevice* d, int wait) {
  if (d == nullptr) return 0;
  if (!FreeIdleBuffers(d)) {
    if (!wait && !Hooked()) return 0;
    // A driver that never hands its buffers back must not hold the window:
    // after 2 s the device is reset, which returns them all.
    for (int step = 0; step < 20 && !FreeIdleBuffers(d); ++step) Sleep(100);
    if (d->handle != nullptr) waveOutReset(d->handle);
    for (WAVEHDR& h : d->headers) {
      Release(h.lpData);
      h.lpData = nullptr;
    }
  }
  // Covers a record destroyed while still open; after Flash_SoundCloseDevice the handle is null
  // already.
  if (d->handle != nullptr) {
    waveOutClose(d->handle);
    d->handle = nullptr;
  }
  Release(d);
  return 1;
}

void Flash_SoundDeviceCallback(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t,
                               uintptr_t) {
  // The driver also reports opening and closing through this function; those messages are dropped.
  if (message != WOM_DONE) return;
  auto* d = reinterpret_cast<FlashSoundDevice*>(instance);
  if (d == nullptr || d->completion == nullptr || d->completion_argument == nullptr) return;
  // Flash_SoundReset sets the count to 0, so a completion arriving after it is not passed on.
  if (d->written >= 1) {
    --d->written;
    d->completion(d->completion_argument);
  }
}
