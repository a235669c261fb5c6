// An embedded movie's object and embed parameters.

#include <cstring>

#include "base/bytes.h"
#include "base/num_format.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/core/glue_core.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/players.h"

namespace {

bool Is(const char* name, const char* wanted) {
  return Str_CompareNoCase(name, wanted) == 0;
}

// A character that is no hex digit counts as 0, so malformed colours still give a value.
int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

// Only "true", "yes" in either case and non-zero numbers are true: "-1" gives 1, while "0", "on"
// and null give 0.
int Flash_ParseBool(const char* text) {
  if (text == nullptr) return 0;
  if (Is(text, "true") || Is(text, "yes")) return 1;
  const char c = text[0];
  if (c == '-' || c == '+' || (c >= '0' && c <= '9'))
    return Num_ParseInt(text, int32_t(std::strlen(text)), nullptr, nullptr, 10, nullptr) != 0;
  return 0;
}

// "FF" gives 16 * 15 + 15 = 255. Both characters are read, so the caller must make sure they
// exist.
int32_t Flash_HexPair(const char* two) {
  return 16 * DigitValue(two[0]) + DigitValue(two[1]);
}

// Settings are applied in list order as they are met; the movie URL is chosen only after the loop,
// from the positions of three names.
void Flash_ApplyParameters(PlatformPlayer* player, int32_t count, const char* const* names,
                           const char* const* values, FlashPluginGlobals* globals,
                           const char** movie_url) {
  const FlashCoreGlueFuncs* glue = Flash_GlueCore();
  const FlashCoreFuncs* core = Flash_Core();
  // The scale word is carried across the loop: the mode sits in the low bits (0 to 3) and the
  // salign letters add bits above it. "noborder" followed by salign "TL" gives 1 | 64 | 16 = 81.
  int32_t scale = 0;
  int32_t src = -1, param = -1, movie = -1;
  for (int32_t k = 0; k < count; ++k) {
    const char* name = names[k];
    const char* value = values[k];
    if (name == nullptr) continue;
    // PARAM counts by its position alone, so it may come without a value.
    if (value == nullptr && !Is(name, "PARAM")) continue;
    if (Is(name, "loop")) {
      glue->set_setting(player, FLASH_SETTING_LOOP, Flash_ParseBool(value));
    } else if (Is(name, "play")) {
      glue->set_play(player, Flash_ParseBool(value));
    } else if (Is(name, "bgcolor")) {
      const char* hex = value[0] == '#' ? value + 1 : value;
      // Six digits must be present before three pairs are read: "#336699" gives 51, 102, 153. A
      // shorter text leaves the background as it was.
      if (std::strlen(hex) >= 6)
        glue->set_background(player, uint8_t(Flash_HexPair(hex)), uint8_t(Flash_HexPair(hex + 2)),
                             uint8_t(Flash_HexPair(hex + 4)), 255, 3);
    } else if (Is(name, "flashvars")) {
      glue->decode_variables(player, value, 0, glue->movie_version(player));
    } else if (Is(name, "AllowScriptAccess")) {
      glue->set_script_access(player, value);
    } else if (Is(name, "quality")) {
      core->set_quality(player, value);
    } else if (Is(name, "scale")) {
      // Replaces the whole word: an salign given before is lost.
      const char* const kModes[] = {"showall", "noborder", "exactfit", "noscale"};
      for (int32_t m = 0; m < 4; ++m) {
        if (!Is(value, kModes[m])) continue;
        scale = m;
        glue->set_setting(player, FLASH_SETTING_SCALE, scale);
      }
    } else if (Is(name, "salign")) {
      for (const char* c = value; *c != 0; ++c) {
        const char u = (*c >= 'a' && *c <= 'z') ? char(*c - 'a' + 'A') : *c;
        if (u == 'L') scale |= 16;
        if (u == 'T') scale |= 64;
        if (u == 'R') scale |= 32;
        if (u == 'B') scale |= 128;
      }
      glue->set_setting(player, FLASH_SETTING_SCALE, scale);
    } else if (Is(name, "speedlimit")) {
      int32_t limit = 0;
      // Reading stops at the first non-digit, so "15x" gives 15. Once the number exceeds
      // 214748363, a further digit pins it at 0x7FFFFFFF instead of overflowing.
      for (const char* c = value; *c >= '0' && *c <= '9'; ++c)
        limit = limit > (0x7FFFFFFF - 9) / 10 ? 0x7FFFFFFF : limit * 10 + (*c - '0');
      glue->set_setting(player, FLASH_SETTING_SPEED_LIMIT, limit);
    } else if (Is(name, "devicefont")) {
      glue->set_setting(player, FLASH_SETTING_DEVICE_FONT, Flash_ParseBool(value));
    } else if (Is(name, "menu")) {
      glue->set_setting(player, FLASH_SETTING_MENU, Flash_ParseBool(value));
    } else if (Is(name, "name")) {
      player->SetEmbedName(value);
    } else if (Is(name, "base")) {
      if (value[0] != 0) player->SetBaseURL(value);
    } else if (Is(name, "swliveconnect")) {
      // The flag is only set here; a false value does not clear it for the other instances that
      // share the globals.
      if (Flash_ParseBool(value) && globals != nullptr) globals->live_connect = 1;
    } else if (Is(name, "src")) {
      if (src < 0) src = k;
    } else if (Is(name, "PARAM")) {
      // The last PARAM counts, but the first src and the first movie.
      param = k;
    } else if (Is(name, "movie")) {
      if (movie < 0) movie = k;
    }
  }
  // Without a PARAM entry the caller's URL stays. With one, src decides if it is there at all: for
  // src, PARAM, movie (0, 1, 2) nothing is set, since src precedes PARAM and movie is not
  // consulted.
  if (param < 0) return;
  if (src >= 0) {
    if (src > param) *movie_url = values[src];
  } else if (movie > param) {
    *movie_url = values[movie];
  }
}
