// Waveform-audio output on the device clock, with a driver thread per open
// device that hands played blocks back.

#include "device/wave.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "device/system.h"

// The lock guards the two queues, the counters and `stopping`. A block leaves `queue` for `done`
// under it, and the driver sends messages from `done` with it released. The format, callback and
// instance are set before the driver starts and stay unchanged, so waveOutClose may read the
// callback without the lock.
struct WaveOutDevice {
  std::mutex lock;
  std::condition_variable wake;     // the driver: a block came, a reset, a settle, the end
  std::condition_variable settled;  // Dev_WaveOutSettle: the driver went round
  std::thread driver;
  bool stopping = false;
  WAVEFORMATEX format = {};
  WaveOutProc callback = nullptr;
  uintptr_t instance = 0;
  std::deque<WAVEHDR*> queue;  // playing order; each header's reserved word is its due tick
  std::deque<WAVEHDR*> done;   // handed back, message not yet sent
  uint32_t start_tick = 0;     // device clock when the queue last started from empty
  uint64_t queued_bytes = 0;   // bytes written since then
  // Settle requests take rising tickets from settle_asked; settle_served is the highest ticket
  // covered by a complete driver round.
  uint64_t settle_asked = 0, settle_served = 0;
  std::FILE* recording = nullptr;
  uint32_t recorded = 0;       // data bytes in the recording
};

namespace {

// Released before any device lock is taken, so the two kinds of lock never nest.
std::mutex g_lock;  // the live devices and the test settings
std::set<WaveOutDevice*> g_devices;
std::string g_record_path;
int g_refuse = 0;

// The header is the caller's memory and its flags may be polled without the device lock. Acquire
// here pairs with release in SetFlags: whoever sees WHDR_DONE also sees what was written before
// it.
uint32_t Flags(const WAVEHDR* h) { return __atomic_load_n(&h->dwFlags, __ATOMIC_ACQUIRE); }
void SetFlags(WAVEHDR* h, uint32_t flags) { __atomic_store_n(&h->dwFlags, flags, __ATOMIC_RELEASE); }

// The handle is looked up, not dereferenced, so a null or already closed one is refused without
// touching its memory.
bool Live(HWAVEOUT device) {
  std::lock_guard<std::mutex> g(g_lock);
  return device != nullptr && g_devices.count(device) != 0;
}

// Low byte first whatever the host's order, as RIFF wants: 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The 44-byte header of a PCM WAV file holding `data_bytes`.
void WriteWavHeader(std::FILE* f, const WAVEFORMATEX& fmt, uint32_t data_bytes) {
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 1000 data bytes give 1036.
  Put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, WAVE_FORMAT_PCM);
  Put16(h + 22, fmt.nChannels);
  Put32(h + 24, fmt.nSamplesPerSec);
  Put32(h + 28, fmt.nAvgBytesPerSec);
  Put16(h + 32, fmt.nBlockAlign);
  Put16(h + 34, fmt.wBitsPerSample);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
  std::fseek(f, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, f);
}

void Record(WaveOutDevice* d, const WAVEHDR* h) {
  if (d->recording == nullptr || h->dwBufferLength == 0) return;
  // The header rewrite leaves the file position just after the header, so each block must seek to
  // the end first or it would overwrite earlier samples.
  std::fseek(d->recording, 0, SEEK_END);
  std::fwrite(h->lpData, 1, h->dwBufferLength, d->recording);
  d->recorded += h->dwBufferLength;
  WriteWavHeader(d->recording, d->format, d->recorded);
  std::fflush(d->recording);
}

// Hands back every block whose due tick has come (under the device lock).
void Retire(WaveOutDevice* d) {
  const uint32_t now = GetTickCount();
  while (!d->queue.empty()) {
    WAVEHDR* h = d->queue.front();
    // The signed difference survives the tick counter's wrap: due 0xFFFFFFFE and now 5 give 7, so
    // the block is due. It holds while the two lie less than 2^31 ms apart. Due ticks follow queue
    // order, so the first block not yet due ends the search.
    if (int32_t(now - uint32_t(h->reserved)) < 0) break;
    d->queue.pop_front();
    // The samples are written out before the flags change: once WHDR_DONE shows, the caller may
    // reuse the buffer.
    Record(d, h);
    SetFlags(h, (Flags(h) & ~uint32_t(WHDR_INQUEUE)) | WHDR_DONE);
    d->done.push_back(h);
  }
}

void DriverLoop(WaveOutDevice* d) {
  std::unique_lock<std::mutex> l(d->lock);
  for (;;) {
    // Taken before Retire, so a request arriving during this round's callbacks is not counted as
    // served by it.
    const uint64_t asked = d->settle_asked;
    Retire(d);
    while (!d->done.empty()) {
      WAVEHDR* h = d->done.front();
      d->done.pop_front();
      WaveOutProc callback = d->callback;
      const uintptr_t instance = d->instance;
      // Callbacks run unlocked so that other threads can write or reset meanwhile. Blocks a reset
      // adds to `done` in that time are picked up by the loop's next test.
      l.unlock();
      if (callback != nullptr) callback(d, WOM_DONE, instance, reinterpret_cast<uintptr_t>(h), 0);
      l.lock();
    }
    if (d->settle_served != asked) {
      d->settle_served = asked;
      d->settled.notify_all();
    }
    // Tested after `done` is drained, so closing still delivers the messages of blocks already
    // handed back.
    if (d->stopping) return;
    // A settle asked while a callback ran notified nobody; sleeping now could miss it, so go round
    // again.
    if (d->settle_asked != asked) continue;
    // The device clock may be a test's, which moves without waking anyone:
    // while blocks play, look again at least every 5 ms.
    if (d->queue.empty())
      d->wake.wait(l);
    else
      d->wake.wait_for(l, std::chrono::milliseconds(5));
  }
}

// The derived fields must agree: 16-bit stereo at 44100 Hz needs a block align of 4 and 176400
// bytes a second. This also keeps the divisor in waveOutWrite above zero.
bool FormatOk(const WAVEFORMATEX* f) {
  return f->wFormatTag == WAVE_FORMAT_PCM && (f->nChannels == 1 || f->nChannels == 2) &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 1000 &&
         f->nSamplesPerSec <= 192000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 &&
         f->nAvgBytesPerSec == uint32_t(f->nBlockAlign) * f->nSamplesPerSec;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* out, uint32_t device_id, const WAVEFORMATEX* format,
                     uintptr_t callback, uintptr_t instance, uint32_t flags) {
  if (out == nullptr || format == nullptr) return MMSYSERR_INVALPARAM;
  *out = nullptr;
  if (device_id != WAVE_MAPPER && device_id != 0) return MMSYSERR_BADDEVICEID;
  if (flags != CALLBACK_NULL && flags != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (flags == CALLBACK_FUNCTION && callback == 0) return MMSYSERR_INVALPARAM;
  if (!FormatOk(format)) return WAVERR_BADFORMAT;
  std::string path;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_refuse) return MMSYSERR_ALLOCATED;
    path = g_record_path;
  }
  auto* d = new WaveOutDevice;
  d->format = *format;
  if (flags == CALLBACK_FUNCTION) {
    d->callback = reinterpret_cast<WaveOutProc>(callback);
    d->instance = instance;
  }
  if (!path.empty()) {
    d->recording = std::fopen(path.c_str(), "wb");
    if (d->recording != nullptr) WriteWavHeader(d->recording, d->format, 0);
  }
  // Started after the fields above are filled, because the driver reads them at once.
  d->driver = std::thread(DriverLoop, d);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_devices.insert(d);
  }
  *out = d;
  // Sent once the handle is registered and stored in `*out`.
  if (d->callback != nullptr) d->callback(d, WOM_OPEN, d->instance, 0, 0);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT d) {
  if (!Live(d)) return MMSYSERR_INVALHANDLE;
  {
    std::lock_guard<std::mutex> l(d->lock);
    // Looks at blocks still playing, not at `done`; after waveOutReset a close can go ahead at
    // once.
    if (!d->queue.empty()) return WAVERR_STILLPLAYING;
    d->stopping = true;
    d->wake.notify_all();
  }
  d->driver.join();  // it delivers what was handed back first
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_devices.erase(d);
  }
  if (d->callback != nullptr) d->callback(d, WOM_CLOSE, d->instance, 0, 0);
  if (d->recording != nullptr) std::fclose(d->recording);
  delete d;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
  if (!Live(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR) || h->lpData == nullptr) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  const uint32_t f = Flags(h);
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SetFlags(h, f | WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
  if (!Live(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  const uint32_t f = Flags(h);
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  SetFlags(h, f & ~uint32_t(WHDR_PREPARED));
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT d, WAVEHDR* h, uint32_t size) {
  if (!Live(d)) return MMSYSERR_INVALHANDLE;
  if (h == nullptr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> l(d->lock);
  const uint32_t f = Flags(h);
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (f & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // After a gap the clock starts afresh, so a late block gets its full playing time instead of
  // being due already.
  if (d->queue.empty()) {
    d->start_tick = GetTickCount();
    d->queued_bytes = 0;
  }
  d->queued_bytes += h->dwBufferLength;
  // Due ticks come from the running total, so rounding does not add up. At 176400 bytes a second,
  // three 1000-byte blocks are due 5, 11 and 17 ms after the start; rounding each alone would give
  // 15 for the last.
  h->reserved = uintptr_t(d->start_tick + uint32_t(d->queued_bytes * 1000 / d->format.nAvgBytesPerSec));
  h->lpNext = nullptr;
  SetFlags(h, (f & ~uint32_t(WHDR_DONE)) | WHDR_INQUEUE);
  d->queue.push_back(h);
  d->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT d) {
  if (!Live(d)) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> l(d->lock);
  // These blocks bypass Retire and so are not recorded. They queue behind blocks already in
  // `done`, which keeps the messages in order.
  for (WAVEHDR* h : d->queue) {
    SetFlags(h, (Flags(h) & ~uint32_t(WHDR_INQUEUE)) | WHDR_DONE);
    d->done.push_back(h);
  }
  d->queue.clear();
  d->wake.notify_all();
  return MMSYSERR_NOERROR;
}

// The path is read at open, so devices already open keep the file they have.
void Dev_WaveOutRecordTo(const std::string& host_path) {
  std::lock_guard<std::mutex> g(g_lock);
  g_record_path = host_path;
}

void Dev_WaveOutRefuseOpens(int refuse) {
  std::lock_guard<std::mutex> g(g_lock);
  g_refuse = refuse;
}

void Dev_WaveOutSettle(HWAVEOUT d) {
  if (!Live(d)) return;
  std::unique_lock<std::mutex> l(d->lock);
  // The wait ends when a round that began after this ticket has finished, its callbacks included.
  const uint64_t ticket = ++d->settle_asked;
  d->wake.notify_all();
  // The driver serves a settle within one round; the bound only keeps a
  // wedged callback from holding the caller for ever.
  d->settled.wait_for(l, std::chrono::seconds(5),
                      [&] { return d->settle_served >= ticket || d->stopping; });
}
