// The attached player core and the player base's own operations.

#include "plugins/flash/core/core.h"

#include "plugins/flash/core/device_text.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/core/sound.h"
#include "plugins/flash/core/text_field.h"

namespace {
// Holds the one attached table, through which the player base forwards construction, keys and
// screen updates; with none attached those calls do nothing. Attaching passes the sound, text and
// device-text tables on too, or null for each on detach.
const FlashCoreFuncs* g_core = nullptr;
}

void Flash_AttachCore(const FlashCoreFuncs* funcs) {
  g_core = funcs;
  Flash_AttachCoreSound(funcs != nullptr ? funcs->sound : nullptr);
  Flash_AttachCoreText(funcs != nullptr ? funcs->text : nullptr);
  Flash_AttachCoreDeviceText(funcs != nullptr ? funcs->device_text : nullptr);
  // Comes after g_core is stored, since the registrar slot is chosen from Flash_Core().
  Flash_UpdateRegistrar();
}

const FlashCoreFuncs* Flash_Core() {
  return g_core;
}

FlashCorePlayer::FlashCorePlayer(void* core_block) : core_block_(core_block) {
  // Derived overrides are not in place yet, so the core must not call the pure virtual slots from
  // here.
  if (g_core != nullptr) g_core->construct_player(this, core_block);
}

FlashCorePlayer::~FlashCorePlayer() = default;

void FlashCorePlayer::KeyUp(const FlashCoreKey* key) {
  if (g_core != nullptr) g_core->key_up(this, key);
}

void FlashCorePlayer::KeyDown(const FlashCoreKey* key) {
  if (g_core != nullptr) g_core->key_down(this, key);
}

void FlashCorePlayer::ScreenUpdate() {
  if (g_core != nullptr) g_core->screen_update(this);
}
