// A plug-in library for the tests: it logs every call it gets (one line
// each, appended to the file named by NPTEST_LOG), paints its "color"
// argument through the browser's services table, takes its data as a file,
// asks for one more URL with NPN_GetURLNotify and posts with
// NPN_PostURLNotify, and offers the script method "echo". Loading it writes
// the file named by NPTEST_MARKER, so a test sees whether it was ever run.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/npapi.h"

// The library gives the host its functions in NP_GetEntryPoints and receives the browser's in
// NP_Initialize; after that the host calls it through the table. New attaches an Instance to the
// NPP, the other calls find it in pdata, and Destroy frees it. The first stream triggers two
// further requests, whose streams come back through the same functions. Tests compare the log text
// exactly, so a changed, added or reordered line breaks them.
#define NPTEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Borrowed from the host: set by NP_Initialize and cleared by NP_Shutdown. The pointer is kept,
// not a copy, so the table has to stay alive between the two.
NPNetscapeFuncs* g_browser = nullptr;

// The file is opened and closed for each line, so a test can read the log while the library is
// still loaded. Without the variable nothing is written.
void Log(const std::string& line) {
  const char* path = std::getenv("NPTEST_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

struct Instance {
  uint32_t color = 0x808080;
  // Set by the first stream, so that the streams it asks for do not ask for more in turn.
  bool asked = false;
  std::string data;
};

// The loader runs this when the library is loaded, before any entry point can be called. The file
// stays empty; only its existence counts.
__attribute__((constructor)) void WriteMarker() {
  const char* path = std::getenv("NPTEST_MARKER");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "w")) std::fclose(f);
}

NPError New(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[],
            NPSavedData*) {
  auto* instance = new Instance();
  for (int16_t i = 0; i < argc; ++i)
    if (argn[i] && argv[i] && std::strcmp(argn[i], "color") == 0)
      instance->color = uint32_t(std::strtoul(argv[i][0] == '#' ? argv[i] + 1 : argv[i], nullptr, 16));
  npp->pdata = instance;
  Log("New " + std::string(type) + " mode " + std::to_string(mode));
  return NPERR_NO_ERROR;
}

NPError Destroy(NPP npp, NPSavedData**) {
  delete static_cast<Instance*>(npp->pdata);
  // Cleared so that the NPP does not keep a pointer to the freed instance.
  npp->pdata = nullptr;
  Log("Destroy");
  return NPERR_NO_ERROR;
}

NPError SetWindow(NPP, NPWindow* window) {
  Log("SetWindow " + std::to_string(window->width) + "x" + std::to_string(window->height));
  return NPERR_NO_ERROR;
}

NPError NewStream(NPP npp, NPMIMEType type, NPStream* stream, uint8_t, uint16_t* stype) {
  auto* instance = static_cast<Instance*>(npp->pdata);
  // notifyData is logged as a number, which tells the streams apart: 0 for the embedded data, 7
  // and 8 for the requests made below.
  Log("NewStream " + std::string(type) + " notify " +
      std::to_string(reinterpret_cast<intptr_t>(stream->notifyData)));
  *stype = NP_ASFILE;
  if (!instance->asked && g_browser) {
    // The first stream asks for more: once by GET, once by POST.
    instance->asked = true;
    // The null target asks for the answer as a stream to this plug-in and not in a window. The 7
    // is no real address, only a mark that returns in notifyData.
    const NPError got = g_browser->geturlnotify(npp, "extra.txt", nullptr,
                                                reinterpret_cast<void*>(7));
    static const char kPost[] = "X-Test: 1\r\n\r\nabc";
    // sizeof counts the closing zero byte, so one is taken off: 9 bytes of header, 4 of line ends
    // and 3 of body make 16. The 0 after the buffer says that it holds the data itself and not a
    // file name.
    const NPError posted = g_browser->posturlnotify(npp, "post", nullptr, sizeof kPost - 1,
                                                    kPost, 0, reinterpret_cast<void*>(8));
    Log("GetURLNotify " + std::to_string(got) + " PostURLNotify " + std::to_string(posted));
  }
  return NPERR_NO_ERROR;
}

int32_t WriteReady(NPP, NPStream*) {
  Log("WriteReady");
  // Offers room for 65536 bytes, so the short test data arrives in a single Write.
  return 1 << 16;
}

int32_t Write(NPP npp, NPStream*, int32_t offset, int32_t len, void* buffer) {
  auto* instance = static_cast<Instance*>(npp->pdata);
  instance->data.append(static_cast<const char*>(buffer), size_t(len));
  Log("Write " + std::to_string(offset) + " " + std::to_string(len));
  // Returning the full length tells the host that everything was taken; a smaller number would
  // leave the rest to be delivered again.
  return len;
}

void StreamAsFile(NPP, NPStream*, const char* name) {
  std::string content;
  // A null name or a file that does not open is logged as size 0, the same as an empty file.
  if (FILE* f = name ? std::fopen(name, "rb") : nullptr) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
    std::fclose(f);
  }
  Log("StreamAsFile " + std::to_string(content.size()));
}

NPError DestroyStream(NPP, NPStream*, NPReason reason) {
  Log("DestroyStream " + std::to_string(reason));
  return NPERR_NO_ERROR;
}

// Paints the whole window in the instance's colour through the platform
// table's fill slot (word 11).
int16_t HandleEvent(NPP npp, void* event) {
  auto* e = static_cast<PluginEvent*>(event);
  // A tap is only logged; it then leaves through the return of 0 below, as not handled.
  if (e->kind == PLUGIN_EVENT_PEN_DOWN) Log("PenDown");
  if (e->kind != PLUGIN_EVENT_PAINT || !g_browser) return 0;
  const intptr_t* services = nullptr;
  if (g_browser->getvalue(npp, NPN_VARIABLE_SERVICES, &services) != NPERR_NO_ERROR || !services)
    return 0;
  using TableFn = void* (*)(NPP);
  // The services are function addresses stored as integers. This one has to be called with the
  // instance to get its platform table, and may return null.
  void* table = reinterpret_cast<TableFn>(services[PLUGIN_SERVICE_PLATFORM_TABLE])(npp);
  if (!table) return 0;
  struct Rect {
    int32_t left, top, right, bottom;
  } rect = {e->rect[0], e->rect[1], e->rect[0] + e->rect[2], e->rect[1] + e->rect[3]};
  using FillFn = void (*)(intptr_t, intptr_t, const Rect*, uint32_t);
  auto fill = reinterpret_cast<FillFn>(static_cast<void**>(table)[11]);
  if (fill) fill(0, e->target, &rect, static_cast<Instance*>(npp->pdata)->color);
  Log("Paint");
  return 1;
}

// "echo": the first argument back, as a string.
int32_t Echo(NPP, const char*, const char*, int32_t argc, const char* const* argv,
             PluginScriptValue* result) {
  Log("echo " + std::string(argc > 0 ? argv[0] : ""));
  const std::string text = argc > 0 ? argv[0] : "";
  // The copy is made with the browser's allocator because the host frees the result later; the
  // extra byte holds the closing zero.
  auto* copy = static_cast<char*>(g_browser->memalloc(uint32_t(text.size() + 1)));
  if (!copy) return -6;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  result->type = PLUGIN_SCRIPT_STRING;
  result->value = reinterpret_cast<intptr_t>(copy);
  return 0;
}

const PluginScriptMethod kMethods[] = {{"echo", Echo, "returns its argument"}};
// The 1 is the length of kMethods and has to change with it. Both tables are static, so they last
// as long as the library is loaded.
const PluginScriptTable kScripting = {1, kMethods, 0, nullptr, "test plug-in"};

NPError GetValue(NPP, int32_t variable, void* value) {
  if (variable != NPP_VARIABLE_SCRIPTING || !value) return NPERR_GENERIC_ERROR;
  // For this variable, value is not a place for a result but a registrar, and the script table is
  // handed over by calling it back. Other variables are refused before anything is logged.
  auto* registrar = static_cast<PluginScriptRegistrar*>(value);
  Log("GetValue scripting");
  return registrar->register_table(registrar->holder, &kScripting) == 0 ? NPERR_NO_ERROR
                                                                         : NPERR_GENERIC_ERROR;
}

}  // namespace

NPTEST_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  Log("NP_GetEntryPoints");
  // A smaller structure would lack some of the fields set below, so it is refused before the first
  // write.
  if (!funcs || funcs->size < sizeof(NPPluginFuncs)) return NPERR_GENERIC_ERROR;
  funcs->version = 11;
  funcs->newp = New;
  funcs->destroy = Destroy;
  funcs->setwindow = SetWindow;
  funcs->newstream = NewStream;
  funcs->destroystream = DestroyStream;
  funcs->asfile = StreamAsFile;
  funcs->writeready = WriteReady;
  funcs->write = Write;
  funcs->event = HandleEvent;
  funcs->getvalue = GetValue;
  return NPERR_NO_ERROR;
}

NPTEST_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
  Log("NP_Initialize");
  if (!browser || browser->size < sizeof(NPNetscapeFuncs)) return NPERR_GENERIC_ERROR;
  g_browser = browser;
  return NPERR_NO_ERROR;
}

NPTEST_EXPORT NPError NP_Shutdown() {
  Log("NP_Shutdown");
  g_browser = nullptr;
  return NPERR_NO_ERROR;
}
