// A recording player core and a scripted plug-in host for the Flash port's
// tests. The core logs every call the port makes of it and, on the test's
// cue, calls the port back as a core would (a frame drawn into the
// player's bitmap, an FSCommand, the slow-script notice, an allocation the
// heap cannot serve). The host gives each instance its globals, window,
// page services and platform table and logs what reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "engine/page_services.h"
#include "net/scheme.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "port/ui/plugin_table.h"
#include "port/ui/ui_table.h"

struct RecordingCore {
  std::vector<std::string> calls;
  // Quality text the core answers (null: none).
  const char* quality = nullptr;
  // An operation named here allocates more than the heap holds once it
  // has logged itself, leaving by the out-of-memory jump.
  std::string fail_in;
  int live_list_active = 1;
};
// The core the table below records into; set by the fixture.
extern RecordingCore* g_core;
extern const FlashCoreFuncs kRecordingCore;

// One frame as the core renders it: fills the player's bitmap with a
// colour (0xRRGGBB) and invalidates the whole stage.
void Rec_DrawFrame(PlatformPlayer* player, uint32_t colour);

struct FakeInstance {
  NPP_t npp = {};
  FlashInstanceData data = {};
  NPWindow window = {};
  int host_window = 0;   // its address is the instance's native window
  bool has_window = false;
};

struct FakeFlashHost {
  FlashPluginGlobals globals = {};
  PageServices services = {};
  PluginPlatformTable platform = {};
  UiPlatformTable ui = {};
  std::vector<FakeInstance*> instances;
  std::vector<std::string> log;  // invalidations, updates, URL requests, cursors, timers
  NPError url_answer = NPERR_NO_ERROR;
  TreeStore scheme_store = {};
  SchemeRegistry schemes = {};
  alignas(16) uint8_t core_block[kFlashCoreBlockBytes] = {};
};
extern FakeFlashHost* g_host;

// Installs the host's calls and the core; the pool set, the globals and
// two players are the fixture's.
void Rec_InstallHost(FakeFlashHost* host);
void Rec_RemoveHost();
// Starts an instance as the glue will: data, a player made in an entry,
// created counted. 1 when the player was made.
int Rec_StartInstance(FakeFlashHost* host, FakeInstance* instance);
