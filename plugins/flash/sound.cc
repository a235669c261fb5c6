// The Flash port's mixer on the sound device.

#include "plugins/flash/sound.h"

#include "base/mem.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/players.h"
#include "plugins/flash/port_text.h"

namespace {

// Feeds the core mixer's filled buffers to the sound device and works out by the clock when they
// have played. StartDevice opens the device and sets the frame clock; QueueBuffer then numbers a
// buffer and either sends it or leaves it pending. A sent buffer adds a finish node, and Poll
// turns nodes that are due into the count of played buffers, retries the pending ones and hands
// back those numbered below the count. Numbers, count and queues depend on one another, so they
// are reset together.
constexpr int32_t kCoreBufferBytes = 8192;
constexpr int32_t kCoreBuffers = 4;

// Engine ticks on 31 bits, as the frame clock keeps them.
uint32_t Now31() { return Flash_GetTicks() & 0x7FFFFFFF; }
// a - b on 31 bits, signed.
int32_t Diff31(uint32_t a, uint32_t b) { return int32_t((a - b) << 1) >> 1; }

// The instance whose player the mixer plays for, or null.
NPP InstanceOf(FlashCoreMixer* mixer) {
  // dynamic_cast of null gives null, so a missing sound table, a mixer without a player and a
  // player of another class all end in null.
  const FlashCoreSoundFuncs* sound = Flash_CoreSound();
  FlashCorePlayer* core_player = sound != nullptr ? sound->mixer_player(mixer) : nullptr;
  auto* player = dynamic_cast<PlatformPlayer*>(core_player);
  return player != nullptr ? player->npp : nullptr;
}

}  // namespace

// The limits themselves lie outside the bands: 44100 gives 12 and 22050 gives 8, while 48000 falls
// through to the final 8.
int32_t Flash_SoundRateCode(int32_t rate) {
  if (rate > 5000 && rate < 6000) return 0;
  if (rate > 10000 && rate < 12000) return 4;
  if (rate > 20000 && rate < 24000) return 8;
  if (rate > 40000 && rate < 48000) return 12;
  return 8;
}

int32_t Flash_SoundPlayMs(int32_t length, int32_t rate, int32_t channels, int32_t bits) {
  // For 16-bit stereo at 44100 Hz this is 176400 bytes a second, so 8192 bytes last 8192000 /
  // 176400 = 46 ms, cut down from 46.4. Fewer than 8 bits divide to 0, which the next test catches
  // before the division.
  const int64_t per_second = int64_t(rate) * channels * (bits / 8);
  if (length <= 0 || per_second <= 0) return 0;
  return int32_t(int64_t(length) * 1000 / per_second);
}

PlatformSoundMix::PlatformSoundMix() = default;

PlatformSoundMix::~PlatformSoundMix() {
  if (device != nullptr) CloseDevice();
  // Buffers can be pending with no device, since QueueBuffer stores what SendBuffer refuses, so
  // the queues are cleared even when CloseDevice was not needed.
  ClearQueues();
}

// Frees the list nodes but not the core's buffers they point to. The tails must become null along
// with the heads, because appending goes through the tail whenever it is not null.
void PlatformSoundMix::ClearQueues() {
  while (finish_head != nullptr) {
    FinishNode* n = finish_head;
    finish_head = n->next;
    Mem_Free(n);
  }
  finish_tail = nullptr;
  while (pending_head != nullptr) {
    PendingNode* n = pending_head;
    pending_head = n->next;
    Mem_Free(n);
  }
  pending_tail = nullptr;
}

void PlatformSoundMix::GetPreferredFormat(int32_t* out_format, int32_t* buffers, int32_t* bytes) {
  next_sequence = 0;
  played = 0;
  last_finish = -1;
  ClearQueues();
  Flash_SetSoundFormat(&format, 12, 1, 1);
  if (out_format != nullptr) *out_format = format;
  if (buffers != nullptr) *buffers = kCoreBuffers;
  if (bytes != nullptr) *bytes = kCoreBufferBytes;
}

int PlatformSoundMix::OpenDevice() {
  // An open device answers 0 as well, so a second StartDevice stops there and leaves the playing
  // sound alone.
  if (device != nullptr) return 0;
  next_sequence = 0;
  played = 0;
  last_finish = -1;
  ClearQueues();
  const FlashSoundFormat wanted = {-1, Flash_SoundRate(format),
                                   uint16_t(format & FLASH_SOUND_STEREO ? 2 : 1),
                                   uint16_t(format & FLASH_SOUND_16BIT ? 16 : 8), 0, 0};
  device = Flash_SoundCreateDevice();
  if (device != nullptr && !Flash_SoundOpenDevice(device, Flash_SoundSystem(), &wanted)) {
    Flash_SoundDestroyDevice(device, 1);
    device = nullptr;
  }
  if (device == nullptr) {
    Flash_DebugLog("Unable to open sound port");
    return 0;
  }
  const FlashSoundFormat& got = device->format;
  Flash_SetSoundFormat(&format, Flash_SoundRateCode(got.rate), got.channels == 2, got.bits == 16);
  play_ms = Flash_SoundPlayMs(kCoreBufferBytes, got.rate, got.channels, got.bits);
  last_finish = -1;
  opened_flag = 0;
  return 1;
}

int PlatformSoundMix::StartDevice() {
  // OpenDevice overwrites the format with the one taken from the device. The request is kept to
  // compare with it and is put back on a mismatch, so the next start asks for the same format
  // again.
  const int32_t requested = format;
  if (!OpenDevice()) return 0;
  if (format != requested) {
    Flash_DebugLog("Open changed sound format! No sound will play.");
    CloseDevice();
    format = requested;
    return 0;
  }
  const FlashCoreSoundFuncs* sound = Flash_CoreSound();
  if (sound == nullptr || sound->mixer_player(this) == nullptr) {
    CloseDevice();
    return 0;
  }
  // One core block's play time, from its length in 44.1 kHz frames.
  const int64_t frames = sound->block_frames(this);
  // 2890137 is 44.1 frames per millisecond times 65536, and adding half of it rounds to nearest.
  // For 2048 frames, (134217728 + 1445068) / 2890137 gives 46 ms: the first tick is then due in 23
  // ms and the interval is 11 ms.
  const int32_t block_ms = int32_t((frames * 65536 + 2890137 / 2) / 2890137);
  const uint32_t now = Now31();
  // Through the glue, so the instance's timer runs at least this often.
  if (NPP npp = InstanceOf(this)) {
    uint32_t due = (now + uint32_t(block_ms / 2)) & 0x7FFFFFFF;
    if (due == 0) due = 1;  // 0 means no clock
    Flash_SetFrameDue(npp, due);
    Flash_SetFrameInterval(npp, uint32_t(block_ms / 4));
  }
  return 1;
}

int PlatformSoundMix::CloseDevice() {
  Flash_DebugLog("CloseDevice called");
  // The frame clock stops before the device goes, and also when no device is open.
  if (NPP npp = InstanceOf(this)) Flash_SetFrameDue(npp, 0);
  if (device != nullptr) {
    ClearQueues();
    Flash_SoundCloseDevice(device);
    Flash_SoundDestroyDevice(device, 1);
    device = nullptr;
  }
  return 1;
}

int PlatformSoundMix::StopDevice() { return CloseDevice(); }

void PlatformSoundMix::PrepareBuffer(FlashCoreSoundBuffer*) {}

void PlatformSoundMix::InitBufferHeader(FlashCoreSoundBuffer* buffer) {
  // -1 marks a buffer that was not queued yet; Poll passes over negative numbers.
  if (buffer != nullptr) buffer->sequence = -1;
}

bool PlatformSoundMix::SendBuffer(FlashCoreSoundBuffer* buffer) {
  if (device == nullptr || buffer == nullptr || buffer->data == nullptr || buffer->length <= 0)
    return false;
  // The whole buffer goes or none of it: a part written now would play
  // again when the rest is retried.
  int32_t free_bytes = 0;
  // Slots count whole: a core buffer of 8192 bytes needs one free slot of 12288. The flags are
  // read atomically because the driver changes them on its own.
  for (const WAVEHDR& h : device->headers)
    if (h.lpData != nullptr && (__atomic_load_n(&h.dwFlags, __ATOMIC_ACQUIRE) & WHDR_INQUEUE) == 0)
      free_bytes += kFlashSoundBufferBytes;
  if (free_bytes < buffer->length) return false;
  if (Flash_SoundWrite(device, buffer->data, buffer->length) < buffer->length) return false;
  const uint32_t now = Now31();
  // Buffers play one after another, so the new one starts at the previous end, or now if that has
  // passed. With now 1000 and 46 ms to play, a previous end of 1030 gives 1076, and one of 990
  // gives 1046.
  if (last_finish == -1 || Diff31(uint32_t(last_finish), now) < 0) last_finish = int32_t(now);
  const FlashSoundFormat& f = device->format;
  last_finish = int32_t((uint32_t(last_finish) + uint32_t(Flash_SoundPlayMs(buffer->length, f.rate,
                                                                           f.channels, f.bits))) &
                        0x7FFFFFFF);
  if (const FlashCoreSoundFuncs* sound = Flash_CoreSound())
    sound->credit_channels(this, buffer->index, now);
  auto* node = static_cast<FinishNode*>(Mem_Alloc(sizeof(FinishNode)));
  if (node == nullptr) {
    ++played;  // no node to wait on: count it played now
    return true;
  }
  *node = {nullptr, uint32_t(last_finish)};
  (finish_tail != nullptr ? finish_tail->next : finish_head) = node;
  finish_tail = node;
  return true;
}

void PlatformSoundMix::QueueBuffer(FlashCoreSoundBuffer* buffer) {
  if (buffer == nullptr) return;
  // Sends directly just when nothing is pending; otherwise this buffer would overtake older ones.
  if (pending_head == nullptr && SendBuffer(buffer)) {
    buffer->sequence = next_sequence++;
    return;
  }
  if (auto* node = static_cast<PendingNode*>(Mem_Alloc(sizeof(PendingNode)))) {
    *node = {nullptr, buffer};
    (pending_tail != nullptr ? pending_tail->next : pending_head) = node;
    pending_tail = node;
  }
  buffer->sequence = next_sequence++;
}

void PlatformSoundMix::Poll() {
  const uint32_t now = Now31();
  // Finish ticks rise along the list, so the first node not yet due ends the loop. Diff31 holds
  // across the clock's wrap: finish 5 against now 0x7FFFFFFE gives 7, still 7 ms ahead.
  while (finish_head != nullptr && Diff31(finish_head->finish, now) <= 0) {
    FinishNode* n = finish_head;
    finish_head = n->next;
    Mem_Free(n);
    ++played;
  }
  if (finish_head == nullptr) {
    finish_tail = nullptr;
    last_finish = -1;
  }
  while (pending_head != nullptr && SendBuffer(pending_head->buffer)) {
    PendingNode* n = pending_head;
    pending_head = n->next;
    Mem_Free(n);
  }
  if (pending_head == nullptr) pending_tail = nullptr;
  const FlashCoreSoundFuncs* sound = Flash_CoreSound();
  if (sound == nullptr || buffers == nullptr) return;
  for (int32_t k = 0; k < buffer_count; ++k) {
    FlashCoreSoundBuffer* b = &buffers[k];
    // Numbers start at 0, so with 3 buffers played those numbered 0, 1 and 2 go back to the core.
    if (b->state == 1 && b->sequence >= 0 && b->sequence < played) sound->mark_free(this, b);
  }
}

int32_t PlatformSoundMix::PlayedCount() { return played; }
