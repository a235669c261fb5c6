// Pen, key and paint events of a Flash instance.

#include <cstring>

#include "imaging/pixel_surface.h"
#include "plugins/flash/bitmap.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/players.h"

namespace {

// One engine key code and the core's code for it; Flash_KeyToCore searches the rows in order and
// takes the first match.
struct KeyRow {
  int32_t engine;
  int32_t core;
};
// The core codes are the ones ControlKey in edit.cc switches on: 0x10025 gives 1, a move left, and
// 0x1FFCD gives 10, copy.
constexpr KeyRow kKeys[] = {
    {0x10008, 8},   {0x10009, 18},  {0x1000A, 13},  {0x1000C, 7},   {0x10014, 23},
    {0x1001B, 19},  {0x10020, 32},  {0x10023, 4},   {0x10024, 3},   {0x10025, 1},
    {0x10026, 14},  {0x10027, 2},   {0x10028, 15},  {0x1007F, 6},   {0x10090, 24},
    {0x10091, 25},  {0x1009B, 5},   {0x1F000, 53},  {0x1F001, 54},  {0x1F002, 55},
    {0x1FFCD, 10},  {0x1FFCF, 11},  {0x1FFD1, 9},
    // Enter as the plug-in's own window reports it (the return key plus
    // 0x10000); 0x1000A above is the engine's Enter.
    {0x1000D, 13},
};

constexpr uint32_t kWhite = 0xFFFFFF;

int32_t InputBody(NPP npp, PlatformPlayer* player, void* argument) {
  // Runs under Flash_RunProtected; a nonzero result means handled. The host's filter is asked
  // first, then its override, and only then is the event dispatched here.
  auto* event = static_cast<PluginEvent*>(argument);
  FlashInstanceData* data = static_cast<FlashInstanceData*>(npp->pdata);
  const FlashHostHooks* hooks = data->hooks;
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  if (glue == nullptr) return 0;
  if (hooks != nullptr && hooks->event_filter != nullptr) {
    int handled = 0;
    // A filter that returns zero ends the event with its own handled value; nonzero lets it go on.
    if (!hooks->event_filter(npp, event, &handled)) return handled;
  }
  if (hooks != nullptr && hooks->event_override != nullptr)
    return hooks->event_override(npp, event, hooks);
  switch (event->kind) {
    case PLUGIN_EVENT_KEY_DOWN:
    case PLUGIN_EVENT_KEY_UP: {
      FlashCoreKey key = {};
      // The host's translation goes first. Flash_KeyToCore runs when there is none or it declines,
      // and clears the record before filling it.
      if (hooks == nullptr || hooks->key_translation == nullptr ||
          !hooks->key_translation(npp, event, &key))
        Flash_KeyToCore(event, &key);
      if (event->kind == PLUGIN_EVENT_KEY_DOWN) {
        // Code 0 means no key for the player, as for keypad digits. A key down then reaches nobody
        // but still counts as handled; a key up is passed on regardless.
        if (key.code != 0) {
          player->KeyDown(&key);
          glue->key_dispatch(player, &key);
        }
      } else {
        player->KeyUp(&key);
      }
      break;
    }
    case PLUGIN_EVENT_PEN_DOWN:
    case PLUGIN_EVENT_PEN_UP:
      // The two pen kinds go in unmapped, so their values have to be ones the core's mouse call
      // takes; only the move is translated.
      glue->mouse(player, event->kind, int16_t(event->x), int16_t(event->y));
      break;
    case PLUGIN_EVENT_PEN_MOVE:
      glue->mouse(player, FLASH_MOUSE_MOVE, int16_t(event->x), int16_t(event->y));
      // The cursor is asked for after the move, so that it fits the new position.
      player->SetCursor(glue->cursor_kind(player));
      break;
    default:
      return 0;
  }
  return 1;
}

int32_t PaintBody(NPP npp, PlatformPlayer* player, void* argument) {
  auto* event = static_cast<PluginEvent*>(argument);
  const FlashGlueHost* host = Flash_GlueHost();
  const Rect rect = {event->rect[0], event->rect[1], event->rect[2], event->rect[3]};
  PlatformBitmap* frame = player->frame;
  // Before a frame exists the area is painted white, and that counts as a finished paint.
  if (frame == nullptr || !frame->allocated) {
    host->fill(npp, event->target, &rect, kWhite);
    return 1;
  }
  const int32_t display = host->display_format(npp);
  if (display >= 25 && display <= 28) {
    PixelSurface copy;
    Pix_InitSurface(&copy, frame->surface.registry);
    // A display format the pixel library cannot convert to draws the frame
    // as it is.
    if (Pix_MakeCopy(&copy, display, frame->surface.width, frame->surface.height,
                     &frame->surface))
      host->blit(npp, event->target, &copy, &rect, rect.x, rect.y);
    else
      host->blit(npp, event->target, &frame->surface, &rect, rect.x, rect.y);
    // Both calls run whether or not the copy was made, so the surface is wound up on either path.
    Pix_FreePixels(&copy);
    Pix_TermSurface(&copy);
  } else {
    host->blit(npp, event->target, &frame->surface, &rect, rect.x, rect.y);
  }
  return 1;
}

// White, and the engine's plug-in picture in the corner.
void PaintPlaceholder(NPP npp, const PluginEvent* event) {
  // Drawn outside the protected call, when PaintBody could not run to its end.
  const FlashGlueHost* host = Flash_GlueHost();
  const Rect rect = {event->rect[0], event->rect[1], event->rect[2], event->rect[3]};
  host->fill(npp, event->target, &rect, kWhite);
  PixelSurface* picture = host->placeholder(npp, 1);
  if (picture == nullptr) return;
  // Five pixels in from the left and top, at the picture's own size.
  const Rect at = {5, 5, picture->width, picture->height};
  host->blit(npp, event->target, picture, &at, 0, 0);
}

}  // namespace

void Flash_KeyToCore(const void* raw, FlashCoreKey* key) {
  const auto* event = static_cast<const PluginEvent*>(raw);
  std::memset(key, 0, sizeof *key);
  const int32_t code = event->key;
  // Keypad digits never reach the player.
  if (code >= 0x10060 && code <= 0x10069) return;
  int32_t core = 0;
  int32_t special = 0;
  if (code >= 0x10070 && code <= 0x1007B) {
    // Twelve codes in a row: 0x10070 gives 41 and 0x1007B gives 52, just below the 53 of 0x1F000
    // in kKeys.
    core = 41 + (code - 0x10070);
    special = 1;
  } else {
    for (const KeyRow& row : kKeys) {
      if (row.engine != code) continue;
      core = row.core;
      special = 1;
      break;
    }
  }
  if (!special) {
    // A key up takes the low 16 bits of the key code, so 0x10041 gives 0x41; a key down takes the
    // event's character.
    core = event->kind == PLUGIN_EVENT_KEY_UP ? (code & 0xFFFF) : event->character;
    // Control characters and 0xFFFF become code 0, which InputBody does not send on as a key down.
    if (core < 32 || core == 0xFFFF) core = 0;
  }
  key->code = core;
  key->code_again = core;
  key->special = special;
  // Both modifier flags come from the same bit.
  key->shift[0] = key->shift[1] = event->modifiers & 1;
  key->down = event->kind == PLUGIN_EVENT_KEY_DOWN ? 1 : 0;
}

int16_t Flash_HandleEvent(NPP npp, void* raw) {
  auto* event = static_cast<PluginEvent*>(raw);
  if (npp == nullptr || event == nullptr) return 0;
  if (event->kind == PLUGIN_EVENT_PAINT) {
    int32_t result = 0;
    // Painting does not arm the timer. If the body did not finish, the placeholder is drawn and 0
    // returned.
    if (Flash_RunProtected(npp, PaintBody, event, &result) == FLASH_ENTRY_DONE) return 1;
    PaintPlaceholder(npp, event);
    return 0;
  }
  int32_t handled = 0;
  if (Flash_RunProtected(npp, InputBody, event, &handled) != FLASH_ENTRY_DONE) return 0;
  if (handled) Flash_GlueHost()->set_timer(npp, 1, Flash_Tick);
  // Compared before narrowing: a hook's result of 0x10000 cast straight to int16_t would read as
  // 0.
  return int16_t(handled != 0);
}
