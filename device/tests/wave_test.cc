// Waveform-audio output: formats the device takes, blocks played in order
// on the device clock and handed back from the driver thread, the
// still-playing refusals, reset, and the WAV recording.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "device/system.h"
#include "device/wave.h"

namespace {

// A hand-moved tick counter stands in for the device clock, so playback takes no real time and
// each millisecond boundary can be tested exactly. The fixture installs that clock, and the tests
// open devices with Listen as callback and heard_ as its instance value. The playing test writes
// blocks, sets the ticks, calls Dev_WaveOutSettle and then compares the log in heard_ and the
// header flags with what that moment should give. Callbacks come from another thread, so the ticks
// are atomic and the log has a lock.
struct TestClock {
  std::atomic<uint32_t> ticks{1000};
  static uint64_t Now(void* c) { return static_cast<TestClock*>(c)->ticks.load(); }
  static uint32_t Ticks(void* c) { return static_cast<TestClock*>(c)->ticks.load(); }
  static void Sleep(void* c, uint32_t ms) { static_cast<TestClock*>(c)->ticks += ms; }
};

// Log of one device's callbacks. Listen appends to done and threads together, so index k in both
// belongs to the same returned block, while messages also holds the open and close notices.
struct Heard {
  std::mutex lock;
  std::vector<uint32_t> messages;
  std::vector<WAVEHDR*> done;
  std::vector<std::thread::id> threads;
};

// The instance value given to waveOutOpen comes back here as the Heard to fill; p1 is a header
// pointer only for WOM_DONE, so it is read only then.
void Listen(HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t) {
  auto* heard = reinterpret_cast<Heard*>(instance);
  std::lock_guard<std::mutex> g(heard->lock);
  heard->messages.push_back(message);
  if (message == WOM_DONE) {
    heard->done.push_back(reinterpret_cast<WAVEHDR*>(p1));
    heard->threads.push_back(std::this_thread::get_id());
  }
}

// Derives the two dependent fields so that they agree with the rest: 2 channels of 16 bits at
// 44100 Hz give a block align of 4 and 176400 bytes per second.
WAVEFORMATEX Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX f = {};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = uint16_t(channels * bits / 8);
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

class WaveOut : public testing::Test {
 protected:
  void SetUp() override {
    DevClock c = {TestClock::Now, TestClock::Ticks, TestClock::Sleep, &clock_};
    Dev_SetClock(&c);
  }
  void TearDown() override {
    // These settings outlive a single test, and TearDown runs even after a failed ASSERT, so they
    // are undone here. The clock has to go before clock_ is destroyed with the fixture.
    Dev_WaveOutRecordTo("");
    Dev_WaveOutRefuseOpens(0);
    Dev_SetClock(nullptr);
  }
  TestClock clock_;
  Heard heard_;
};

TEST_F(WaveOut, OpensOnlyPlayablePcm) {
  struct Case {
    const char* what;
    WAVEFORMATEX format;
    uint32_t device_id, flags;
    MMRESULT expect;
  };
  WAVEFORMATEX odd_align = Pcm(2, 44100, 16);
  // One frame is 4 bytes here; the other fields stay consistent, so only the align can cause the
  // refusal.
  odd_align.nBlockAlign = 2;
  WAVEFORMATEX odd_rate = Pcm(2, 44100, 16);
  // Should be 176400, four bytes for each of the 44100 frames.
  odd_rate.nAvgBytesPerSec = 44100;
  WAVEFORMATEX not_pcm = Pcm(1, 8000, 8);
  not_pcm.wFormatTag = 3;
  const Case cases[] = {
      {"16-bit stereo 44.1 kHz", Pcm(2, 44100, 16), WAVE_MAPPER, CALLBACK_FUNCTION, MMSYSERR_NOERROR},
      {"8-bit mono 22.05 kHz on device 0", Pcm(1, 22050, 8), 0, CALLBACK_FUNCTION, MMSYSERR_NOERROR},
      {"no callback", Pcm(1, 11025, 8), WAVE_MAPPER, CALLBACK_NULL, MMSYSERR_NOERROR},
      {"three channels", Pcm(3, 44100, 16), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"12-bit samples", Pcm(1, 44100, 12), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"block align", odd_align, WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"bytes per second", odd_rate, WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"not PCM", not_pcm, WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"rate 500", Pcm(1, 500, 8), WAVE_MAPPER, CALLBACK_FUNCTION, WAVERR_BADFORMAT},
      {"device 3", Pcm(1, 8000, 8), 3, CALLBACK_FUNCTION, MMSYSERR_BADDEVICEID},
      {"window callback", Pcm(1, 8000, 8), WAVE_MAPPER, 0x10000, MMSYSERR_INVALFLAG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWAVEOUT d = nullptr;
    EXPECT_EQ(waveOutOpen(&d, c.device_id, &c.format, reinterpret_cast<uintptr_t>(Listen),
                          reinterpret_cast<uintptr_t>(&heard_), c.flags),
              c.expect);
    // A refused open must leave the handle null, not just return an error.
    EXPECT_EQ(d != nullptr, c.expect == MMSYSERR_NOERROR);
    if (d != nullptr) {
      EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
    }
  }
  // The same format opened in the table above, so the refusal can only come from this setting.
  Dev_WaveOutRefuseOpens(1);
  HWAVEOUT d = nullptr;
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  EXPECT_EQ(waveOutOpen(&d, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(waveOutClose(d), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveOut, BlocksPlayInOrderOnTheDeviceClockAndComeBackFromTheDriver) {
  // The process id keeps test processes running side by side from sharing a recording.
  const std::string path = testing::TempDir() + "wave_test_" + std::to_string(getpid()) + ".wav";
  Dev_WaveOutRecordTo(path);
  const WAVEFORMATEX f = Pcm(2, 44100, 16);
  HWAVEOUT d = nullptr;
  ASSERT_EQ(waveOutOpen(&d, WAVE_MAPPER, &f, reinterpret_cast<uintptr_t>(Listen),
                        reinterpret_cast<uintptr_t>(&heard_), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<std::vector<char>> data(3, std::vector<char>(8192));
  WAVEHDR h[3] = {};
  for (int k = 0; k < 3; ++k) {
    // Each block starts 7 higher than the one before, so blocks recorded in the wrong order fail
    // the byte comparison at the end.
    for (size_t i = 0; i < data[k].size(); ++i) data[k][i] = char(k * 7 + i);
    h[k].lpData = data[k].data();
    h[k].dwBufferLength = 8192;
    EXPECT_EQ(waveOutWrite(d, &h[k], sizeof h[k]), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(d, &h[k], sizeof h[k]), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(d, &h[k], sizeof h[k]), MMSYSERR_NOERROR);
    // Exact equality also proves that WHDR_DONE is not set yet.
    EXPECT_EQ(h[k].dwFlags, uint32_t(WHDR_PREPARED | WHDR_INQUEUE));
  }
  // A queued block can be neither prepared again, unprepared, nor left by
  // a close.
  EXPECT_EQ(waveOutPrepareHeader(d, &h[0], sizeof h[0]), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(d, &h[0], sizeof h[0]), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutClose(d), WAVERR_STILLPLAYING);

  // 8192 bytes at 176400 bytes/s: each block plays 46.4 ms.
  struct Step {
    uint32_t at;     // ms after the writes
    size_t played;   // blocks handed back by then
  };
  // The blocks end at 46.4, 92.9 and 139.3 ms and are expected back at 46, 92 and 139, the whole
  // milliseconds below. The 138 step catches a clock that adds up rounded blocks, since 3 * 46 is
  // 138.
  const Step steps[] = {{45, 0}, {46, 1}, {91, 1}, {92, 2}, {138, 2}, {139, 3}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    clock_.ticks = 1000 + s.at;
    // Settle before taking the lock: Listen needs the same lock to log a block, so holding it here
    // could block the driver thread.
    Dev_WaveOutSettle(d);
    std::lock_guard<std::mutex> g(heard_.lock);
    EXPECT_EQ(heard_.done.size(), s.played);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ((h[k].dwFlags & WHDR_INQUEUE) == 0, k < s.played) << k;
  }
  {
    // The inner scope releases the lock before the write and reset below, which bring further
    // callbacks.
    std::lock_guard<std::mutex> g(heard_.lock);
    ASSERT_EQ(heard_.done.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(heard_.done[k], &h[k]);
      EXPECT_NE(heard_.threads[k], std::this_thread::get_id());
      // The header stays prepared after playing, which is why h[0] can be written again without
      // another prepare.
      EXPECT_EQ(h[k].dwFlags, uint32_t(WHDR_PREPARED | WHDR_DONE));
    }
  }

  // Reset hands a queued block back unplayed: it is not recorded.
  ASSERT_EQ(waveOutWrite(d, &h[0], sizeof h[0]), MMSYSERR_NOERROR);
  // The ticks have not moved since the write, so the block cannot have finished by itself.
  EXPECT_EQ(waveOutReset(d), MMSYSERR_NOERROR);
  EXPECT_EQ(h[0].dwFlags, uint32_t(WHDR_PREPARED | WHDR_DONE));
  for (WAVEHDR& x : h) EXPECT_EQ(waveOutUnprepareHeader(d, &x, sizeof x), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(d), MMSYSERR_NOERROR);
  // Three blocks played and one returned by the reset make four WOM_DONE.
  const std::vector<uint32_t> expect = {WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE};
  EXPECT_EQ(heard_.messages, expect);

  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // A 44-byte header, the three blocks and one spare byte: a recording that also held the reset
  // block would fill the spare byte and fail the size check.
  std::vector<uint8_t> wav(44 + 3 * 8192 + 1);
  const size_t got = std::fread(wav.data(), 1, wav.size(), file);
  std::fclose(file);
  // Removed before the checks, so that a failing one leaves no file behind.
  std::remove(path.c_str());
  ASSERT_EQ(got, 44u + 3 * 8192);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(wav.data()), 4), "RIFF");
  EXPECT_EQ(wav[22], 2);                                        // channels
  // Little-endian, lowest byte first: 44100 is 0xAC44, stored as 0x44, 0xAC, 0.
  EXPECT_EQ(wav[24] | wav[25] << 8 | wav[26] << 16, 44100);     // rate
  EXPECT_EQ(wav[34], 16);                                       // bits
  EXPECT_EQ(wav[40] | wav[41] << 8 | wav[42] << 16, 3 * 8192);  // data bytes
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(std::memcmp(wav.data() + 44 + k * 8192, data[k].data(), 8192), 0) << k;
}

}  // namespace
