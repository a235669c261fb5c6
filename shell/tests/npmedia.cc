// A media plug-in library for the SMIL tests ("npmedia.dll"): it plays
// video/x-larkspan-media and audio/x-larkspan-media by filling its area
// with its "color" param (default grey), logs its arguments and the
// commands it gets (one line each, appended to the file named by
// NPMEDIA_LOG) and answers query 1 "finished" once its clip has played:
// SMIL_CLIPEND less SMIL_CLIPBEGIN ms (1000 without them), counted on the
// player's 200 ms polls while it is not paused. A "refuse" param names a
// command it answers 1 to (refused).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/npapi.h"

#define NPMEDIA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

NPNetscapeFuncs* g_browser = nullptr;

void Log(const std::string& line) {
  const char* path = std::getenv("NPMEDIA_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

struct Instance {
  uint32_t color = 0x808080;
  int32_t clip_begin = 0;
  int32_t clip_end = 1000;
  int32_t played = 0;  // ms, by polls
  int32_t refuse = 0;  // a command answered 1
  bool paused = false;
};

NPError New(NPMIMEType type, NPP npp, uint16_t, int16_t argc, char* argn[], char* argv[],
            NPSavedData*) {
  auto* instance = new Instance();
  Log("New " + std::string(type));
  for (int16_t i = 0; i < argc; ++i) {
    const std::string name = argn[i] ? argn[i] : "";
    Log(argv[i] ? "arg " + name + "=" + argv[i] : "arg " + name);
    if (!argv[i]) continue;
    if (name == "color")
      instance->color = uint32_t(std::strtoul(argv[i][0] == '#' ? argv[i] + 1 : argv[i], nullptr, 16));
    else if (name == "SMIL_CLIPBEGIN")
      instance->clip_begin = std::atoi(argv[i]);
    else if (name == "SMIL_CLIPEND")
      instance->clip_end = std::atoi(argv[i]);
    else if (name == "refuse")
      instance->refuse = std::atoi(argv[i]);
  }
  npp->pdata = instance;
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  delete static_cast<Instance*>(npp->pdata);
  npp->pdata = nullptr;
  Log("Destroy");
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP, NPWindow*) { return NPERR_NO_ERROR; }

NPError NewStream(NPP, NPMIMEType, NPStream*, uint8_t, uint16_t* stype) {
  *stype = NP_NORMAL;
  return NPERR_NO_ERROR;
}
NPError DestroyStream(NPP, NPStream*, NPReason) { return NPERR_NO_ERROR; }
int32_t WriteReady(NPP, NPStream*) { return 1 << 16; }
int32_t Write(NPP, NPStream*, int32_t, int32_t len, void*) { return len; }

// Fills the area in the instance's colour through the platform table's
// fill slot (word 11).
int16_t HandleEvent(NPP npp, void* event) {
  auto* e = static_cast<PluginEvent*>(event);
  if (e->kind != PLUGIN_EVENT_PAINT || !g_browser) return 0;
  const intptr_t* services = nullptr;
  if (g_browser->getvalue(npp, NPN_VARIABLE_SERVICES, &services) != NPERR_NO_ERROR || !services)
    return 0;
  using TableFn = void* (*)(NPP);
  void* table = reinterpret_cast<TableFn>(services[PLUGIN_SERVICE_PLATFORM_TABLE])(npp);
  if (!table) return 0;
  struct Rect {
    int32_t left, top, right, bottom;
  } rect = {e->rect[0], e->rect[1], e->rect[0] + e->rect[2], e->rect[1] + e->rect[3]};
  using FillFn = void (*)(intptr_t, intptr_t, const Rect*, uint32_t);
  auto fill = reinterpret_cast<FillFn>(static_cast<void**>(table)[11]);
  if (fill) fill(0, e->target, &rect, static_cast<Instance*>(npp->pdata)->color);
  return 1;
}

int32_t Command(NPP npp, int32_t command, intptr_t argument) {
  auto* instance = static_cast<Instance*>(npp->pdata);
  std::string line = "command " + std::to_string(command);
  if (command == 8 && argument) {
    const auto* area = reinterpret_cast<const int32_t*>(argument);
    line += " " + std::to_string(area[0]) + "," + std::to_string(area[1]) + "," +
            std::to_string(area[2]) + "," + std::to_string(area[3]);
  } else if ((command == 9 || command == 10) && argument) {
    line += " " + std::to_string(*reinterpret_cast<const int32_t*>(argument));
  }
  Log(line);
  if (!instance || command == instance->refuse) return 1;
  if (command == 3) instance->paused = true;
  if (command == 4) instance->paused = false;
  return 0;
}

int32_t Query(NPP npp, int32_t query, intptr_t) {
  auto* instance = static_cast<Instance*>(npp->pdata);
  if (!instance || query != 1) return 0;
  if (!instance->paused) instance->played += 200;
  return instance->played >= instance->clip_end - instance->clip_begin ? 1 : 0;
}

}  // namespace

NPMEDIA_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  if (!funcs || funcs->size < sizeof(NPPluginFuncs)) return NPERR_GENERIC_ERROR;
  funcs->version = 11;
  funcs->newp = New;
  funcs->destroy = Destroy;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->event = HandleEvent;
  funcs->command = Command;
  funcs->query = Query;
  return NPERR_NO_ERROR;
}

NPMEDIA_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
  if (!browser || browser->size < sizeof(NPNetscapeFuncs)) return NPERR_GENERIC_ERROR;
  g_browser = browser;
  return NPERR_NO_ERROR;
}

NPMEDIA_EXPORT NPError NP_Shutdown() {
  g_browser = nullptr;
  return NPERR_NO_ERROR;
}
