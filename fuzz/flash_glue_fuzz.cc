// An embedded movie fed outside input: an argument list of known and
// unknown names with arbitrary values, then stream writes with arbitrary
// offsets, lengths and announced totals, each from a buffer of exactly its
// length. The recording core stands in for the player. Nothing may crash or
// read outside a buffer.
//
// Input: a count byte, then per entry a name selector byte and a value up
// to a NUL; the rest is records of seven bytes {operation, total (2),
// offset (2), length (2)}.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "plugins/flash/glue.h"
#include "plugins/flash/tests/recording_glue.h"

namespace {

FlashPluginDescriptor g_descriptor;

FlashPluginGlobals* LockGlobals(NPP npp) {
  for (FakeInstance* i : g_host->instances)
    if (&i->npp == npp) return &g_descriptor.globals;
  return nullptr;
}

const char* const kNames[] = {"loop",   "play",       "bgcolor", "flashvars", "AllowScriptAccess",
                              "quality", "scale",     "salign",  "speedlimit", "devicefont",
                              "menu",   "name",       "base",    "swliveconnect", "src",
                              "PARAM",  "movie",      "type"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    return true;
  }();
  (void)ready;
  if (size > 4096) return 0;
  RecordingCore core;
  FakeFlashHost host;
  RecordingGlue glue;
  FakeInstance instance;
  g_core = &core;
  Rec_InstallHost(&host);
  FlashHostCalls calls = *Flash_Host();
  calls.lock_globals = LockGlobals;
  Flash_SetHostCalls(&calls);
  Rec_InstallGlue(&glue);
  std::memset(&g_descriptor, 0, sizeof g_descriptor);
  g_descriptor.base.size = sizeof g_descriptor;
  g_descriptor.globals.hooks = &kFlashHostHooks;
  Flash_GlobalInit(nullptr, nullptr, &g_descriptor.base);
  host.instances.push_back(&instance);

  // The argument list.
  size_t at = 0;
  const size_t count = size > 0 ? data[at++] % 12 : 0;
  std::vector<std::string> texts;
  std::vector<int> has_value;
  for (size_t k = 0; k < count && at < size; ++k) {
    const uint8_t pick = data[at++];
    const size_t end = std::find(data + at, data + size, uint8_t(0)) - data;
    const std::string value(reinterpret_cast<const char*>(data + at), end - at);
    at = end < size ? end + 1 : size;
    texts.push_back(pick < 3 * (sizeof kNames / sizeof kNames[0])
                        ? kNames[pick % (sizeof kNames / sizeof kNames[0])]
                        : value);
    texts.push_back(value);
    has_value.push_back(pick & 1 ? 1 : (pick % 7 != 0));
  }
  std::vector<char*> names, values;
  for (size_t k = 0; k < has_value.size(); ++k) {
    names.push_back(texts[2 * k].data());
    values.push_back(has_value[k] ? texts[2 * k + 1].data() : nullptr);
  }
  Flash_New(nullptr, &instance.npp, NP_EMBED, int16_t(names.size()), names.data(), values.data(),
            nullptr);
  instance.has_window = true;
  instance.window.window = &instance.host_window;
  instance.window.width = 24;
  instance.window.height = 16;
  Flash_SetWindow(&instance.npp, &instance.window);

  // Streams.
  NPStream stream = {};
  stream.url = "http://127.0.0.1/m.swf";
  bool open = false;
  while (at + 7 <= size) {
    const uint8_t op = data[at];
    const uint32_t total = uint32_t(data[at + 1]) << 8 | data[at + 2];
    const int32_t offset = int32_t(uint32_t(data[at + 3]) << 8 | data[at + 4]) - 16;
    const int32_t length = int32_t(uint32_t(data[at + 5]) << 8 | data[at + 6]) % 2048 - 8;
    at += 7;
    switch (op % 5) {
      case 0: {
        if (open) Flash_DestroyStream(&instance.npp, &stream, NPReason(op >> 7));
        stream = {};
        stream.url = "http://127.0.0.1/m.swf";
        stream.notifyData = reinterpret_cast<void*>(intptr_t(op >> 3));
        uint16_t type;
        Flash_NewStream(&instance.npp, nullptr, &stream, 0, &type);
        open = true;
        break;
      }
      case 1:
        stream.end = total;
        Flash_WriteReady(&instance.npp, &stream);
        break;
      case 2:
      case 3: {
        // Exactly the bytes the call names.
        std::vector<uint8_t> bytes(length > 0 ? size_t(length) : 0, op);
        Flash_Write(&instance.npp, &stream, offset, length, bytes.empty() ? nullptr : bytes.data());
        break;
      }
      case 4: {
        PluginEvent event = {};
        event.kind = 1 + op % 7;
        event.key = 0x10000 + total;
        event.character = offset;
        event.rect[2] = 24;
        event.rect[3] = 16;
        Flash_HandleEvent(&instance.npp, &event);
        Flash_Tick(&instance.npp);
        break;
      }
    }
  }
  if (open) Flash_DestroyStream(&instance.npp, &stream, 0);
  Flash_Destroy(&instance.npp, nullptr);
  Flash_GlobalShutdown(nullptr, nullptr, &g_descriptor.base);
  Rec_RemoveGlue();
  Rec_RemoveHost();
  g_core = nullptr;
  return 0;
}
