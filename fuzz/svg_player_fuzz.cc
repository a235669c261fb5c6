// An SVG player over a document from the input (the bytes before the first
// NUL, mutated like any text), then the rest of the input as a run of
// operations: keys through the plug-in's key table, pan, zoom, rotation,
// reset, focus moves, activation, shortcut keys, timed elements by id,
// resizes, pauses and clock steps, each followed by service cycles. No
// crash, every cycle ends within its bound, and after every cycle the
// player either wants service again (a delay of 0 or more) or is idle
// (0x7FFFFFFF) or has dropped the document, as the plug-in's timer
// re-arms or stops.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/strings.h"
#include "imaging/pixel_surface.h"
#include "port/clock.h"
#include "svg/player.h"
#include "svg/raster/results.h"
#include "svg/view_machine.h"

namespace {

uint32_t g_ticks = 0;

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Ready() {
  static bool ready = [] {
    MemRegion region = {nullptr, 32 * 1024 * 1024};
    if (Mem_InitHeapOverRegions(&region, -1) == nullptr) return false;
    static const PortClockSource clock = {[](void*) { return g_ticks; },
                                          [](void*) { return int64_t(0); }, nullptr, nullptr};
    Port_SetClockSource(&clock);
    return true;
  }();
  return ready;
}

PixelFormatRegistry* Registry() {
  static PixelFormatRegistry registry = [] {
    PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return r;
  }();
  return &registry;
}

int NoUrl(SvgPlayer*, StrAtom, StrAtom) { return 0; }

// The plug-in's key table in small: Tab and P move the focus, arrows pan,
// I and O zoom, L and R rotate, keypad 0 resets; shortcut keys first.
int Keys(SvgPlayer* player, const SvgKeyEvent* event) {
  if (Svg_PlayerKeyToShortcut(player, event) == 0) return 0;
  switch (event->code) {
    case 0x10009: Svg_PlayerFocusNext(player); break;
    case 0x10050: Svg_PlayerFocusPrevious(player); break;
    case 0x10025: Svg_PlayerPan(player, -50, 0); break;
    case 0x10027: Svg_PlayerPan(player, 50, 0); break;
    case 0x10026: Svg_PlayerPan(player, 0, -50); break;
    case 0x10028: Svg_PlayerPan(player, 0, 50); break;
    case 0x10049: Svg_PlayerZoom(player, 80); break;
    case 0x1004F: Svg_PlayerZoom(player, 125); break;
    case 0x1004C: Svg_PlayerRotate(player, -45); break;
    case 0x10052: Svg_PlayerRotate(player, 45); break;
    case 0x10060: Svg_PlayerResetView(player); break;
    default: break;
  }
  return 0;
}

constexpr int32_t kKeyCodes[] = {0x10009, 0x10050, 0x10025, 0x10027, 0x10026, 0x10028,
                                 0x10049, 0x1004F, 0x1004C, 0x10052, 0x10060, 0x1000D,
                                 0x10030, 0x10035, 0x10097, 0x10208};

// Service cycles as the plug-in's timer runs them; false when the document
// was dropped.
bool Serve(SvgPlayer* player) {
  for (int i = 0; i < 64; ++i) {
    if (player->presentation == nullptr) return false;
    const int result = Svg_PlayerStep(player);
    if (result != 0 && result != SVG_LATER && result != SVG_OUT_OF_TIME) {
      Svg_PlayerClose(player);
      return false;
    }
    const int32_t delay = Svg_PlayerNextServiceDelay(player);
    Require(delay >= 0);
    if (result == SVG_OUT_OF_TIME) continue;
    if (delay != 0) return true;
    g_ticks += 1;  // the timer's least delay
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!Ready()) return 0;
  size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  const uint8_t* ops = split < size ? data + split + 1 : data + size;
  const size_t op_count = split < size ? size - split - 1 : 0;

  SvgEngine* engine = Svg_EngineNew();
  if (engine == nullptr) return 0;
  Svg_EngineSetPageServices(engine, Registry());
  SvgSettings settings;
  Svg_EngineGetSettings(engine, &settings);
  settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
  Svg_EngineSetSettings(engine, &settings);
  Svg_ViewInstall(engine);
  SvgPluginGlobals globals{engine, Registry(), 1, NoUrl, Keys};
  SvgPlayer player;
  Svg_PlayerInit(&player, &globals, 27);
  Svg_PlayerSetWindowSize(&player, 40, 30);
  SvgMemorySource* source = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  if (source != nullptr) {
    Svg_MemorySourceAppend(source, data, int32_t(split));
    if (!Svg_PlayerOpen(&player, &source->base)) Svg_SourceRelease(&source->base);
  }
  bool open = Serve(&player);
  for (size_t i = 0; i + 1 < op_count && open && i < 256; i += 2) {
    const uint8_t op = ops[i], arg = ops[i + 1];
    const int32_t signed_arg = int32_t(int8_t(arg));
    switch (op % 14) {
      case 0: {
        const SvgKeyEvent key{1, kKeyCodes[arg % (sizeof(kKeyCodes) / sizeof(kKeyCodes[0]))]};
        Svg_PlayerDispatchKey(&player, &key);
        break;
      }
      case 1: Svg_PlayerPan(&player, signed_arg, 0); break;
      case 2: Svg_PlayerPan(&player, 0, signed_arg); break;
      case 3: Svg_PlayerZoom(&player, arg); break;
      case 4: Svg_PlayerRotate(&player, signed_arg * 7); break;
      case 5: Svg_PlayerResetView(&player); break;
      case 6: Svg_PlayerFocusNext(&player); break;
      case 7: Svg_PlayerFocusPrevious(&player); break;
      case 8: Svg_PlayerActivateFocus(&player); break;
      case 9: Svg_PlayerShortcutKey(&player, arg); break;
      case 10: {
        const char id[2] = {char('a' + arg % 4), 0};
        if (arg & 0x80) {
          Svg_PlayerEndElement(&player, id, 1);
        } else {
          Svg_PlayerBeginElement(&player, id, 1);
        }
        break;
      }
      case 11: Svg_PlayerSetWindowSize(&player, 1 + arg % 64, 1 + (arg / 4) % 48); break;
      case 12: Svg_PlayerTogglePause(&player); break;
      default: g_ticks += uint32_t(arg) * 10; break;
    }
    open = Serve(&player);
  }
  Svg_PlayerTerm(&player);
  Svg_EngineFree(engine);
  return 0;
}
