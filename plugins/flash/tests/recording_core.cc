// The recording core and scripted host of the Flash port's tests.

#include "plugins/flash/tests/recording_core.h"

#include <cstring>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/port_text.h"

// Stands in for both neighbours of the port: the core below it and the plug-in host above it. What
// the port asks of the core becomes text lines in g_core->calls, and host actions become lines in
// g_host->log, so a test can compare them in order. The functions find their state through these
// two globals, so g_core must be set before a core operation runs, and Rec_InstallHost must run
// before Rec_StartInstance. Rec_RemoveHost detaches the tables before it tears the host's
// registries down.
RecordingCore* g_core = nullptr;
FakeFlashHost* g_host = nullptr;

namespace {

// Logs the call, then leaves by the jump when the test asked for it here.
// No object with a destructor lives in the callers across this.
void Call(const char* name) {
  // Logged before the failure below, so the operation that fails still shows up as the last call
  // made.
  g_core->calls.emplace_back(name);
  // The whole text must match, as in "redraw". Operations that push their line directly, such as
  // the key and quality ones, don't come through here and so ignore fail_in.
  if (g_core->fail_in == name) Flash_Alloc(64 << 20);
}

int Construct(FlashCorePlayer*, void*) {
  Call("construct player");
  return 1;
}
void Destroy(FlashCorePlayer*) { Call("destroy player"); }
void KeyUp(FlashCorePlayer*, const FlashCoreKey* key) {
  g_core->calls.push_back("key up " + std::to_string(key->code));
}
void KeyDown(FlashCorePlayer*, const FlashCoreKey* key) {
  g_core->calls.push_back("key down " + std::to_string(key->code));
}
void ScreenUpdate(FlashCorePlayer*) { Call("screen update"); }
void SetQuality(FlashCorePlayer*, const char* text) {
  g_core->calls.push_back(std::string("set quality ") + text);
}
const char* Quality(FlashCorePlayer*) { return g_core->quality; }
void ReleaseDisplayObjects(FlashCorePlayer*) { Call("release display objects"); }
void RecomputeView(FlashCorePlayer*) { Call("recompute view"); }
void Redraw(FlashCorePlayer*) { Call("redraw"); }
void RequestUrl(FlashCorePlayer*, const char* url, const char* target) {
  g_core->calls.push_back(std::string("request ") + url + " " + (target ? target : "(none)"));
}
void ConnectionState(FlashCorePlayer*, int32_t state) {
  g_core->calls.push_back("connection " + std::to_string(state));
}
void ReleaseObject(void*) { Call("release object"); }
void SetNumber(void*, const char* name, double value) {
  g_core->calls.push_back(std::string(name) + "=" + std::to_string(int(value)));
}
void SetText(void*, const char* name, const char* value) {
  g_core->calls.push_back(std::string(name) + "=\"" + value + "\"");
}
int LiveListActive(void*) { return g_core->live_list_active; }
void LiveListRemove(void*, NPP_t*) { Call("live list remove instance"); }
void LiveListReleaseAll(void*) { Call("live list release all"); }

// ---- The host ----

FakeInstance* Find(NPP npp) {
  // Matches the address of the NPP_t inside the FakeInstance, so a copy of that NPP_t is not
  // found, nor is an instance that was not started on this host.
  for (FakeInstance* i : g_host->instances)
    if (&i->npp == npp) return i;
  return nullptr;
}

FlashPluginGlobals* LockGlobals(NPP npp) {
  return Find(npp) != nullptr ? &g_host->globals : nullptr;
}
void UnlockGlobals(NPP) {}
void* HostWindow(NPP npp) {
  FakeInstance* i = Find(npp);
  // The address of the int host_window serves as the window handle, and InstanceIndex later turns
  // it back into an instance number. Clearing has_window makes both window queries answer null.
  return i != nullptr && i->has_window ? &i->host_window : nullptr;
}
const NPWindow* Window(NPP npp) {
  FakeInstance* i = Find(npp);
  return i != nullptr && i->has_window ? &i->window : nullptr;
}
PageServices* Services(NPP) { return &g_host->services; }
PluginPlatformTable* Platform(NPP) { return &g_host->platform; }
NPError GetUrl(NPP, const char* url, const char* target) {
  g_host->log.push_back(std::string("get ") + url + " " + (target ? target : "(none)"));
  // The request is logged even when the scripted answer is an error.
  return g_host->url_answer;
}
void ClearTimer(NPP) { g_host->log.emplace_back("clear timer"); }
const SchemeRegistry* Schemes(NPP) { return &g_host->schemes; }

int InstanceIndex(const void* window) {
  // The number is the position in start order, so the first instance started logs as 0 and an
  // unknown window as -1. A 30x40 rectangle at 10,20 in it reads "invalidate 0 10,20 30x40".
  for (size_t k = 0; k < g_host->instances.size(); ++k)
    if (&g_host->instances[k]->host_window == window) return int(k);
  return -1;
}
void InvalidateOp(CPluginHostWnd* window, const Rect* r) {
  g_host->log.push_back("invalidate " + std::to_string(InstanceIndex(window)) + " " +
                        std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                        std::to_string(r->width) + "x" + std::to_string(r->height));
}
void UpdateOp(CPluginHostWnd* window) {
  g_host->log.push_back("update " + std::to_string(InstanceIndex(window)));
}
void SetCursorOp(CFrameViewWnd*, int32_t shape) {
  g_host->log.push_back("cursor " + std::to_string(shape));
}

// The fake platform table's operations, as the host's wrappers call them.
void InvalidateVia(NPP npp, void* window, const Rect* rect) {
  // The operations are read out of the platform table on each call, so a test that changes the
  // slots after installing sees the change take effect. A null operation is skipped.
  const PluginPlatformOps ops = Port_PluginOps(Platform(npp));
  if (ops.invalidate_rect != nullptr) ops.invalidate_rect(static_cast<CPluginHostWnd*>(window), rect);
}
void UpdateVia(NPP npp, void* window) {
  const PluginPlatformOps ops = Port_PluginOps(Platform(npp));
  if (ops.update_window != nullptr) ops.update_window(static_cast<CPluginHostWnd*>(window));
}

// Filled by position: the order must follow the fields of FlashHostCalls.
const FlashHostCalls kHost = {LockGlobals, UnlockGlobals, HostWindow, Window,
                              Services,    Platform,      GetUrl,     ClearTimer,
                              Schemes,     InvalidateVia, UpdateVia};

int32_t MakePlayer(NPP npp, PlatformPlayer*, void*) {
  // Needs npp->pdata already pointing at the instance data. The links between player and instance
  // are made only after Flash_NewPlayer returns, so a jump out of it leaves data->player as it
  // was.
  auto* data = static_cast<FlashInstanceData*>(npp->pdata);
  PlatformPlayer* player = Flash_NewPlayer(g_host->core_block);
  player->npp = npp;
  data->player = player;
  return 1;
}

}  // namespace

const FlashCoreFuncs kRecordingCore = {
    Construct,  Destroy,          KeyUp,          KeyDown,       ScreenUpdate,
    SetQuality, Quality,          ReleaseDisplayObjects, RecomputeView, Redraw,
    RequestUrl, ConnectionState,  ReleaseObject,  SetNumber,     SetText,
    LiveListActive, LiveListRemove, LiveListReleaseAll,
    nullptr,    nullptr,          nullptr,
};

void Rec_DrawFrame(PlatformPlayer* player, uint32_t colour) {
  PlatformBitmap* frame = player->frame;
  // The lock is held only to read the surface size, and is given back before Flash_DrawMask works
  // on the same bitmap.
  if (frame == nullptr || !Flash_BitmapLock(frame)) return;
  const FlashMaskRect all = {0, frame->surface.width, 0, frame->surface.height};
  Flash_BitmapUnlock(frame);
  // The casts keep the low byte of each shift: 0x336699 is drawn as 0x33, 0x66, 0x99.
  Flash_DrawMask(frame, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), &all,
                 nullptr, 0, 0);
  Flash_InvalidateRect(player, 0, 0, frame->surface.width, frame->surface.height);
}

void Rec_InstallHost(FakeFlashHost* host) {
  g_host = host;
  Pix_InitFormatRegistry(&host->services.pixels);
  // The scheme registry is built on this store, so the store is set up first; Rec_RemoveHost takes
  // them down in the opposite order.
  Coll_TreeInit(&host->scheme_store);
  Url_InitSchemeRegistry(&host->schemes, &host->scheme_store);
  PluginPlatformOps ops = {};
  ops.invalidate_rect = InvalidateOp;
  ops.update_window = UpdateOp;
  // The typed operations are copied byte for byte into the table's slots, where Port_PluginOps
  // finds them again. Operations not set above stay null.
  std::memcpy(host->platform.slots, &ops, sizeof ops);
  host->ui.set_cursor = SetCursorOp;
  host->platform.ui = &host->ui;
  Flash_SetHostCalls(&kHost);
  Flash_AttachCore(&kRecordingCore);
  Flash_ResetCallContext();
}

void Rec_RemoveHost() {
  Flash_AttachCore(nullptr);
  Flash_SetHostCalls(nullptr);
  Pix_TermFormatRegistry(&g_host->services.pixels);
  Url_TermSchemeRegistry(&g_host->schemes);
  Coll_TreeTerm(&g_host->scheme_store);
  // Cleared last, because the teardown calls above still reach their registries through it.
  g_host = nullptr;
}

int Rec_StartInstance(FakeFlashHost* host, FakeInstance* instance) {
  // Listed before the player is made, so that host calls arriving during its construction can find
  // the instance.
  host->instances.push_back(instance);
  instance->npp.pdata = &instance->data;
  instance->data.state = FLASH_INSTANCE_RUNNING;
  instance->data.pool_set = host->globals.pool_set;
  // Counted whether or not the player is made below.
  ++host->globals.created;
  // The player is made inside an entry as the glue makes it; the entry's
  // gate wants a player, so this one sets the context up itself.
  FlashCallContext* c = Flash_GetCallContext();
  c->pool_set = host->globals.pool_set;
  ++c->depth;
  // Volatile because it is written after setjmp: a plain local changed there would have no defined
  // value after a longjmp.
  volatile int made = 0;
  // An allocation failure inside MakePlayer comes back here with a nonzero setjmp result. The call
  // is then skipped and made stays 0.
  if (setjmp(c->jump) == 0) made = MakePlayer(&instance->npp, nullptr, nullptr);
  // Reached on both ways out, so the depth is balanced after a failure too.
  --c->depth;
  c->pool_set = nullptr;
  return made;
}
