// The recording core's mixer and the shared test clock.

#include "plugins/flash/tests/recording_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "device/system.h"
#include "port/clock.h"

namespace {

// Feeds the port a 440 Hz tone, supplies a clock that tests control, and compares a finished
// recording with the same tone. Mix fills buffers in state 0, sets them to 1 and queues them;
// MarkFree sets them back to 0, which lets a later Mix use them again. Rec_ToneSample serves both
// the mixing and the check, so samples can be compared exactly. RecClock feeds one tick counter to
// both the port's and the device's clock.
FlashCorePlayer* Player(FlashCoreMixer* m) { return static_cast<RecordingMixer*>(m)->player; }
int32_t BlockFrames(FlashCoreMixer* m) { return static_cast<RecordingMixer*>(m)->block_frames; }
void Credit(FlashCoreMixer* m, int32_t index, uint32_t) {
  static_cast<RecordingMixer*>(m)->log.push_back("credit " + std::to_string(index));
}
void MarkFree(FlashCoreMixer* m, FlashCoreSoundBuffer* b) {
  static_cast<RecordingMixer*>(m)->log.push_back("free " + std::to_string(b->index) + " #" +
                                                 std::to_string(b->sequence));
  b->state = 0;
}
const FlashCoreSoundFuncs kSound = {Player, BlockFrames, Credit, MarkFree};

// One line of a command's output, without its line feed.
std::string FirstLine(const std::string& command) {
  std::string out;
  // A command that can't be started or prints nothing gives an empty string.
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    if (std::fgets(line, sizeof line, p) != nullptr) out = line;
    pclose(p);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

uint32_t PortTicks(void* c) { return static_cast<RecClock*>(c)->ticks.load(); }
// Ignores the clock object, so this time stands still while the ticks move. DevNow answers the
// same number times a thousand.
int64_t PortNow(void*) { return 1800000000; }
uint64_t DevNow(void*) { return 1800000000000ull; }
uint32_t DevTicks(void* c) { return static_cast<RecClock*>(c)->ticks.load(); }
// Passes the wait to the test clock and does not block the thread.
void DevSleep(void* c, uint32_t ms) { static_cast<RecClock*>(c)->Advance(ms); }

}  // namespace

RecordingMixer::RecordingMixer() {
  buffer_count = 4;
  buffers = headers;
  for (int k = 0; k < 4; ++k) {
    memory[k].assign(8192, 0);
    // The header keeps a raw pointer into memory[k], so that storage is sized first and must not
    // be resized later.
    headers[k] = {0, memory[k].data(), 8192, k, 0};
    InitBufferHeader(&headers[k]);
  }
}

void RecordingMixer::Mix() {
  for (FlashCoreSoundBuffer& b : headers) {
    if (b.state != 0 || tone_done >= tone_frames) continue;
    // A frame is two 16-bit samples, 4 bytes, so a buffer holds 2048 frames. A tone of 5000 frames
    // fills buffers with 2048, 2048 and 904 frames; the last has length 3616 and the fourth buffer
    // stays free.
    const int64_t frames = std::min<int64_t>(8192 / 4, tone_frames - tone_done);
    auto* out = static_cast<uint8_t*>(b.data);
    for (int64_t f = 0; f < frames; ++f) {
      const int16_t s = Rec_ToneSample(tone_done + f);
      for (int c = 0; c < 2; ++c) {
        // Both channels get the same sample, low byte first: -2 is written as 0xFE, 0xFF.
        out[f * 4 + c * 2] = uint8_t(s);
        out[f * 4 + c * 2 + 1] = uint8_t(uint16_t(s) >> 8);
      }
    }
    tone_done += frames;
    b.length = int32_t(frames * 4);
    b.state = 1;
    // Queued only once data, length and state are complete.
    QueueBuffer(&b);
  }
}

void Rec_AttachMixer(bool attach) { Flash_AttachCoreSound(attach ? &kSound : nullptr); }
const FlashCoreSoundFuncs* Rec_MixerFuncs() { return &kSound; }

void RecClock::Install() {
  // Both clocks receive this object as their context, so it must stay alive until Remove.
  const PortClockSource port = {PortTicks, PortNow, this, nullptr};
  Port_SetClockSource(&port);
  const DevClock dev = {DevNow, DevTicks, DevSleep, this};
  Dev_SetClock(&dev);
}

void RecClock::Remove() {
  Port_SetClockSource(nullptr);
  Dev_SetClock(nullptr);
}

int16_t Rec_ToneSample(int64_t frame) {
  // The peak of 12000 fits 16 bits. Frame 0 gives 0, and frame 25, about a quarter period in,
  // gives 12000.
  return int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(frame) / 44100.0)));
}

RecToneCheck Rec_CheckToneRecording(const std::string& path, int64_t frames) {
  RecToneCheck check;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  check.bytes = wav.size();
  for (int64_t f = 0; f < frames && check.first_wrong < 0; ++f) {
    // Samples start after a 44-byte header, so frame 0 needs 48 bytes. A file that ends early is
    // reported at the first frame it lacks, and one that can't be read at frame 0.
    if (wav.size() < size_t(44 + (f + 1) * 4)) {
      check.first_wrong = f;
      break;
    }
    const uint8_t* p = &wav[size_t(44 + f * 4)];
    const int16_t s = Rec_ToneSample(f);
    // Both channels must match to the bit; the loop ends at the first frame that differs.
    if (int16_t(p[0] | p[1] << 8) != s || int16_t(p[2] | p[3] << 8) != s) check.first_wrong = f;
  }
  // Asks for rate, channels, bits and sample count in that order, joined by spaces, as in "44100 2
  // 16 5000".
  for (const char* what : {"-r", "-c", "-b", "-s"})
    check.soxi += (check.soxi.empty() ? "" : " ") +
                  FirstLine(std::string("soxi ") + what + " '" + path + "'");
  return check;
}
