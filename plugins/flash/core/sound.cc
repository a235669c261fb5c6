// The core's sound format word and the attached sound functions.

#include "plugins/flash/core/sound.h"

namespace {
// Packs and reads the format word's low bits and keeps the attached sound table.
const FlashCoreSoundFuncs* g_sound = nullptr;
}  // namespace

// Rate code 8 with stereo and 16-bit gives 0xB; bits 4 and up survive.
void Flash_SetSoundFormat(int32_t* format, int32_t rate_code, int32_t stereo, int32_t sixteen) {
  *format = (*format & ~0xF) | (rate_code & FLASH_SOUND_RATE_MASK) | (stereo ? FLASH_SOUND_STEREO : 0) |
            (sixteen ? FLASH_SOUND_16BIT : 0);
}

int32_t Flash_SoundRate(int32_t format) {
  static const int32_t kRates[4] = {5512, 11025, 22050, 44100};
  // Masking bounds the index to 0-3: 0xB leaves 8, index 2, 22050 Hz.
  return kRates[(format & FLASH_SOUND_RATE_MASK) >> 2];
}

void Flash_AttachCoreSound(const FlashCoreSoundFuncs* funcs) { g_sound = funcs; }
const FlashCoreSoundFuncs* Flash_CoreSound() { return g_sound; }
