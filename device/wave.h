// Waveform-audio output: one device that takes PCM blocks, plays them in
// order on the device clock (GetTickCount, which tests may drive) and hands
// each back, flagged done, with a buffer-done message from its driver
// thread.
//
// Does not: drive a sound card (nothing of the program makes a sound),
// loop, pause, or change pitch and volume. A test may record what plays as
// a WAV file instead (Dev_WaveOutRecordTo).
//
// Limits: 8- and 16-bit PCM, one or two channels, 1000 to 192000 Hz. The
// callback runs on the driver thread and must not call these functions.
#pragma once

#include <cstdint>
#include <string>

// A block header in the platform's published layout; the address words are
// pointer-sized.
struct WAVEHDR {
  char* lpData;              // the samples
  uint32_t dwBufferLength;   // bytes in lpData
  uint32_t dwBytesRecorded;  // input only
  uintptr_t dwUser;          // the caller's
  uint32_t dwFlags;          // WHDR_*
  uint32_t dwLoops;          // not used
  WAVEHDR* lpNext;           // the driver's
  uintptr_t reserved;        // the driver's
};

enum : uint32_t {
  WHDR_DONE = 0x01,      // handed back by the driver
  WHDR_PREPARED = 0x02,
  WHDR_BEGINLOOP = 0x04,
  WHDR_ENDLOOP = 0x08,
  WHDR_INQUEUE = 0x10,   // the driver holds the block
};

struct WAVEFORMATEX {
  uint16_t wFormatTag;       // WAVE_FORMAT_PCM
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;  // nBlockAlign x nSamplesPerSec
  uint16_t nBlockAlign;      // nChannels x wBitsPerSample / 8
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};

enum : uint16_t { WAVE_FORMAT_PCM = 1 };

using MMRESULT = uint32_t;
enum : MMRESULT {
  MMSYSERR_NOERROR = 0,
  MMSYSERR_BADDEVICEID = 2,
  MMSYSERR_ALLOCATED = 4,
  MMSYSERR_INVALHANDLE = 5,
  MMSYSERR_NODRIVER = 6,
  MMSYSERR_NOMEM = 7,
  MMSYSERR_INVALFLAG = 10,
  MMSYSERR_INVALPARAM = 11,
  WAVERR_BADFORMAT = 32,
  WAVERR_STILLPLAYING = 33,
  WAVERR_UNPREPARED = 34,
};

// Driver messages.
enum : uint32_t {
  WOM_OPEN = 0x3BB,
  WOM_CLOSE = 0x3BC,
  WOM_DONE = 0x3BD,  // 957: parameter 1 is the header
};

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
enum : uint32_t {
  CALLBACK_NULL = 0,
  CALLBACK_FUNCTION = 0x30000,
};

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance,
                             uintptr_t param1, uintptr_t param2);

// Opens the device (WAVE_MAPPER or 0). With CALLBACK_FUNCTION `callback`
// is a WaveOutProc called with `instance` for every message; the open and
// close messages come on the caller's thread, buffer-done ones from the
// driver thread.
MMRESULT waveOutOpen(HWAVEOUT* device, uint32_t device_id, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags);
// STILLPLAYING while a block is queued.
MMRESULT waveOutClose(HWAVEOUT device);
// STILLPLAYING for a queued header.
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, uint32_t size);
// Queues a prepared header; it plays after those queued before it.
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, uint32_t size);
// Hands every queued block back at once, unplayed.
MMRESULT waveOutReset(HWAVEOUT device);

// ---- For tests ----

// Records every block played by devices opened from now on into one WAV
// file (its header rewritten after each block, so the file is whole at any
// time); an empty path stops recording.
void Dev_WaveOutRecordTo(const std::string& host_path);
// Makes the next opens fail with MMSYSERR_ALLOCATED (1) or lets them
// succeed (0).
void Dev_WaveOutRefuseOpens(int refuse);
// Hands back, on the driver thread, every block whose time has come on the
// device clock, and answers once their messages have been delivered.
void Dev_WaveOutSettle(HWAVEOUT device);
