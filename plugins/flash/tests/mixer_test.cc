// The port's mixer on the sound device: the format it prefers and opens,
// buffers sent whole or kept pending, the estimate that frees the core's
// buffers, and a tone played through the device into a WAV recording that
// sox reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "plugins/flash/port_text.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/tests/port_fixture.h"
#include "plugins/flash/tests/recording_glue.h"
#include "plugins/flash/tests/recording_mixer.h"
#include "shell/wave_ring.h"

namespace {

std::vector<std::string>* g_debug = nullptr;
void Debug(const char* text) {
  if (g_debug != nullptr) g_debug->emplace_back(text);
}

class Mixer : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    clock_.Install();
    Rec_AttachMixer(true);
    Flash_SoundInit();
    Flash_SoundSetBufferRing(Shell_NextWaveBuffer);
    g_debug = &debug_;
    Flash_SetDebugSink(Debug);
    mixer_.player = a_.data.player;
    g_glue = &glue_;
    Flash_SetGlueHost(&kRecordingGlueHost);
  }
  void TearDown() override {
    mixer_.StopDevice();
    Flash_SetGlueHost(nullptr);
    g_glue = nullptr;
    Flash_SetDebugSink(nullptr);
    g_debug = nullptr;
    Flash_SoundSetBufferRing(nullptr);
    Dev_WaveOutRefuseOpens(0);
    Dev_WaveOutRecordTo("");
    Rec_AttachMixer(false);
    clock_.Remove();
    PortFixture::TearDown();
  }
  // Time passes; the device hands back what played; the core polls.
  void Pass(uint32_t ms) {
    clock_.Advance(ms);
    if (mixer_.device != nullptr) Dev_WaveOutSettle(mixer_.device->handle);
    mixer_.Poll();
  }
  int Queued() const {
    int n = 0;
    for (const WAVEHDR& h : mixer_.device->headers) n += (h.dwFlags & WHDR_INQUEUE) != 0;
    return n;
  }

  RecClock clock_;
  RecordingGlue glue_;
  RecordingMixer mixer_;
  std::vector<std::string> debug_;
};

TEST_F(Mixer, OpensTheDeviceInThePreferredFormatAndClocksTheRefill) {
  int32_t format = 0, buffers = 0, bytes = 0;
  mixer_.GetPreferredFormat(&format, &buffers, &bytes);
  EXPECT_EQ(format, FLASH_SOUND_STEREO | FLASH_SOUND_16BIT | 12);
  EXPECT_EQ(buffers, 4);
  EXPECT_EQ(bytes, 8192);
  ASSERT_EQ(mixer_.StartDevice(), 1);
  ASSERT_NE(mixer_.device, nullptr);
  const FlashSoundFormat& f = mixer_.device->format;
  EXPECT_EQ(f.rate, 44100);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.unsigned_samples, 0);
  EXPECT_EQ(f.channels * f.bits / 8, 4);             // block align
  EXPECT_EQ(f.rate * f.channels * f.bits / 8, 176400);  // bytes per second
  EXPECT_EQ(mixer_.play_ms, 46);
  // A block of 2048 frames plays 46 ms: the first tick half of it from
  // now, then every quarter.
  const uint32_t now = Flash_GetTicks() & 0x7FFFFFFF;
  EXPECT_EQ(host_.globals.frame_due, now + 23);
  EXPECT_EQ(host_.globals.frame_interval, 11u);
  // The instance had no timer: it gets one at that interval.
  EXPECT_EQ(std::count(host_.log.begin(), host_.log.end(), "timer 11"), 1) << host_.log.size();
  // Stopping twice answers 1 both times and switches the clock off.
  EXPECT_EQ(mixer_.StopDevice(), 1);
  EXPECT_EQ(mixer_.StopDevice(), 1);
  EXPECT_EQ(mixer_.device, nullptr);
  EXPECT_EQ(host_.globals.frame_due, 0u);
}

TEST_F(Mixer, StartFailsWithoutADeviceOrAPlayer) {
  mixer_.GetPreferredFormat(nullptr, nullptr, nullptr);
  Dev_WaveOutRefuseOpens(1);
  EXPECT_EQ(mixer_.StartDevice(), 0);
  EXPECT_EQ(mixer_.device, nullptr);
  ASSERT_FALSE(debug_.empty());
  EXPECT_EQ(debug_.back(), "Unable to open sound port");
  Dev_WaveOutRefuseOpens(0);
  mixer_.player = nullptr;
  EXPECT_EQ(mixer_.StartDevice(), 0);
  EXPECT_EQ(mixer_.device, nullptr);
  mixer_.player = a_.data.player;
  EXPECT_EQ(mixer_.StartDevice(), 1);
}

TEST_F(Mixer, RatesAndPlayTimes) {
  struct Rate {
    int32_t hz, code;
  };
  const Rate rates[] = {{5512, 0},  {11025, 4}, {22050, 8}, {44100, 12}, {30000, 8},
                        {8000, 8},  {48000, 8}, {47999, 12}, {0, 8}};
  for (const Rate& r : rates) EXPECT_EQ(Flash_SoundRateCode(r.hz), r.code) << r.hz;
  // Each buffer's play time follows its own length and sample size.
  struct Play {
    int32_t length, rate, channels, bits, ms;
  };
  const Play plays[] = {{8192, 44100, 2, 16, 46},  {8192, 22050, 1, 8, 371},
                        {4096, 11025, 1, 16, 185}, {13000, 44100, 2, 16, 73},
                        {0, 44100, 2, 16, 0},      {8192, 0, 2, 16, 0}};
  for (const Play& p : plays)
    EXPECT_EQ(Flash_SoundPlayMs(p.length, p.rate, p.channels, p.bits), p.ms) << p.length;
  int32_t format = 0xF0;
  Flash_SetSoundFormat(&format, 8, 1, 0);
  EXPECT_EQ(format, 0xF0 | 8 | 1);
  EXPECT_EQ(Flash_SoundRate(format), 22050);
}

TEST_F(Mixer, ABufferGoesWholeOrWaitsAndPlayedBuffersComeBackBySequence) {
  mixer_.GetPreferredFormat(nullptr, nullptr, nullptr);
  ASSERT_EQ(mixer_.StartDevice(), 1);
  // Seven device buffers taken: 13,000 bytes need two, so they wait.
  std::vector<char> filler(7 * 12288, 0);
  ASSERT_EQ(Flash_SoundWrite(mixer_.device, filler.data(), int32_t(filler.size())), 7 * 12288);
  std::vector<uint8_t> big(13000, 1);
  FlashCoreSoundBuffer& b = mixer_.headers[0];
  b = {1, big.data(), 13000, 0, -1};
  mixer_.QueueBuffer(&b);
  EXPECT_EQ(b.sequence, 0);
  EXPECT_EQ(Queued(), 7);
  ASSERT_NE(mixer_.pending_head, nullptr);
  // 12288 bytes play 69 ms: with the first device buffer back there are
  // two free, and the poll sends the pending buffer.
  Pass(69);
  EXPECT_EQ(mixer_.pending_head, nullptr);
  EXPECT_EQ(Queued(), 6 + 2);
  EXPECT_EQ(mixer_.log, std::vector<std::string>{"credit 0"});
  // 13,000 bytes play 73 ms from when they went.
  Pass(72);
  EXPECT_EQ(mixer_.PlayedCount(), 0);
  EXPECT_EQ(b.state, 1);
  Pass(1);
  EXPECT_EQ(mixer_.PlayedCount(), 1);
  EXPECT_EQ(b.state, 0);
  EXPECT_EQ(mixer_.log.back(), "free 0 #0");
}

TEST_F(Mixer, FourBuffersPlayInTurn) {
  mixer_.GetPreferredFormat(nullptr, nullptr, nullptr);
  ASSERT_EQ(mixer_.StartDevice(), 1);
  mixer_.tone_frames = 4 * 2048;
  mixer_.Mix();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mixer_.headers[k].sequence, k);
  EXPECT_EQ(Queued(), 4);
  struct Step {
    uint32_t pass;
    int32_t played;
  };
  const Step steps[] = {{45, 0}, {1, 1}, {45, 1}, {1, 2}, {92, 4}};
  for (const Step& s : steps) {
    Pass(s.pass);
    EXPECT_EQ(mixer_.PlayedCount(), s.played);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mixer_.headers[k].state, k < s.played ? 0 : 1) << k;
  }
  EXPECT_EQ(mixer_.last_finish, -1);
}

TEST_F(Mixer, TheDeviceResetsAndIsDestroyedWithinTwoSeconds) {
  FlashSoundDevice* d = Flash_SoundCreateDevice();
  ASSERT_NE(d, nullptr);
  for (const WAVEHDR& h : d->headers) {
    EXPECT_NE(h.lpData, nullptr);
    EXPECT_EQ(h.dwBufferLength, 12288u);
  }
  const FlashSoundFormat f = {-1, 22050, 1, 8, 0, 0};
  ASSERT_EQ(Flash_SoundOpenDevice(d, Flash_SoundSystem(), &f), 1);
  EXPECT_EQ(d->format.unsigned_samples, 1);
  std::vector<char> data(20000, 0x40);
  EXPECT_EQ(Flash_SoundWrite(d, data.data(), 20000), 20000);
  EXPECT_EQ(d->written, 2);
  EXPECT_EQ(d->next, 2);
  // Reset answers the bytes still queued.
  EXPECT_EQ(Flash_SoundReset(d), 20000);
  EXPECT_EQ(d->written, 0);
  Flash_SoundCloseDevice(d);
  EXPECT_EQ(d->handle, nullptr);
  // A buffer the driver never hands back: without waiting the record
  // stays; waiting gives up after 2 s and frees it all.
  d->headers[5].dwFlags = WHDR_INQUEUE;
  EXPECT_EQ(Flash_SoundDestroyDevice(d, 0), 0);
  EXPECT_EQ(d->headers[5].lpData != nullptr, true);
  EXPECT_EQ(d->headers[0].lpData, nullptr);  // the idle ones went
  const uint32_t before = clock_.ticks;
  EXPECT_EQ(Flash_SoundDestroyDevice(d, 1), 1);
  EXPECT_EQ(clock_.ticks - before, 2000u);
}

TEST_F(Mixer, AToneReachesTheDeviceRecordingSampleForSample) {
  const std::string path =
      testing::TempDir() + "flash_tone_" + std::to_string(getpid()) + ".wav";
  Dev_WaveOutRecordTo(path);
  mixer_.GetPreferredFormat(nullptr, nullptr, nullptr);
  ASSERT_EQ(mixer_.StartDevice(), 1);
  mixer_.tone_frames = 44100;  // one second
  // Ticks of the frame clock: the core mixes into what the poll freed.
  for (int tick = 0; tick < 400 && (mixer_.tone_done < mixer_.tone_frames || mixer_.PlayedCount() < 22);
       ++tick) {
    mixer_.Mix();
    Pass(host_.globals.frame_interval);
  }
  EXPECT_EQ(mixer_.tone_done, 44100);
  EXPECT_EQ(mixer_.PlayedCount(), 22);  // 21 whole buffers and the rest
  Pass(100);
  mixer_.StopDevice();

  const RecToneCheck check = Rec_CheckToneRecording(path, 44100);
  EXPECT_EQ(check.bytes, 44u + 44100 * 4);
  EXPECT_EQ(check.first_wrong, -1);
  EXPECT_EQ(check.soxi, "44100 2 16 44100");  // rate, channels, bits, samples
  std::remove(path.c_str());
}

}  // namespace
