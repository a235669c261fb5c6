// Page scripts that write random markup: a page of random markup whose
// scripts run in the script host (a real script runtime, one page
// environment whose window carries the host's document.write and writeln)
// and write random markup, which may hold scripts that write again, parsed
// through the parse driver in random chunks. Traps when a pass crashes or
// hangs, when the document does not end, or when the tree is not well
// formed after any pass.
//
// Input: byte 0 the chunk size, then segments split by 0x01 bytes: even
// segments are markup as they stand, odd ones become a script that writes
// the segment (escaped byte by byte into a string literal), with writeln
// when the segment's length is odd. Markup inside a written segment may
// hold further scripts of its own.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/views.h"
#include "fuzz/doc_fuzz_support.h"
#include "markup/doc_driver.h"
#include "markup/html_builder.h"
#include "markup/script_text.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "script/native.h"

namespace {

constexpr size_t kMaxInput = 1 << 13;

struct Engine : HtmlDocFuzzBase {
  ScriptModule module{};
  std::unique_ptr<FrameRecord> frame;
  alignas(PageModuleSlot) unsigned char slot_room[sizeof(PageModuleSlot)] = {};
  PageModuleSlot* slot() { return reinterpret_cast<PageModuleSlot*>(slot_room); }
};

Engine* g_engine = nullptr;

// ---- The page's script module, on a bare frame ----

void* GetModule(void*, void*, int32_t, int initialise) {
  PageModuleSlot* slot = g_engine->slot();
  if (slot->environment == 0 && initialise &&
      !Bind_CreatePageEnvironment(slot, nullptr, 0, g_engine->frame.get()))
    return nullptr;
  return slot->environment != 0 ? slot : nullptr;
}
void StepModules(void*, void*) {
  PageModuleSlot* slot = g_engine->slot();
  if (slot->environment == 0) return;
  Bind_ModuleNextWakeTime(&g_engine->module.ops);
  Bind_RunScripts(slot, 0);
}
LoadHandle PendingLoad(void*, void*) { return nullptr; }

// Every object of the page leads to the chain's current document.
DocumentRecord* FrameDocument(void*, FrameRecord*) {
  return g_engine->chain.current;
}
int FrameLoading(void*, FrameRecord*) { return 0; }

void PutNative(ScriptContext* context, JsObject on, const char* name, NativeFunction native) {
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, 1, nullptr, nullptr, nullptr,
                                    nullptr, name);
  if (f == 0) return;
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, on, name, int32_t(std::char_traits<char>::length(name)), &value, 0);
  Js_AdjustLock(context->runtime, f, -1);
}

// The window stands in for the document object: write, writeln, open and
// close lead to the frame's document through it.
void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  JsObject global = context->environment->global;
  PutNative(context, global, "write", Bind_DocumentWrite);
  PutNative(context, global, "writeln", Bind_DocumentWriteln);
  const JsValue self = Js_ObjectValue(context->runtime, global);
  Js_DefineProperty(context, global, "document", 8, &self, 0);
}

// ---- Checks ----

void CheckAll() {
  DocumentRecord* r = g_engine->chain.current;
  if (r == nullptr || r->tree.store.root == 0) return;
  int count = 0;
  DocFuzzCheckTree(&r->tree, r->tree.store.root, 0, &count);
}

// The page: markup segments as they stand, script segments as writes.
std::string MakePage(const uint8_t* data, size_t size) {
  std::string page;
  bool script = false;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != 0x01) continue;
    const size_t n = i - start;
    if (!script) {
      page.append(reinterpret_cast<const char*>(data + start), n);
    } else {
      page += (n & 1) ? "<script>writeln('" : "<script>document.write('";
      for (size_t k = start; k < i; ++k) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", data[k]);
        page += hex;
      }
      page += "')</script>";
    }
    script = !script;
    start = i + 1;
  }
  return page;
}

Engine* Setup() {
  static Engine engine;
  if (!HtmlDocFuzzInit(&engine)) return nullptr;
  // The host's own hooks, on the bare frame's slot.
  engine.scripts = *Bind_DocScriptHooks();
  engine.scripts.get_module = GetModule;
  engine.scripts.step_modules = StepModules;
  engine.scripts.pending_load = PendingLoad;
  engine.scripts.run_external = nullptr;
  engine.scripts.queue_deferred = nullptr;
  engine.scripts.document_loaded = nullptr;
  engine.pool.scripts = &engine.scripts;
  Bind_InitPageModule(&engine.module, nullptr);
  const int32_t screen[kScreenWords] = {240, 320, 0, 0, 240, 320, 16, 16};
  const BindingList none = {};
  if (!Bind_ModuleAttach(&engine.module.ops, reinterpret_cast<intptr_t>(screen),
                         reinterpret_cast<intptr_t>(&none), 0))
    return nullptr;
  engine.module.host.wrapper_host.frameDocument = FrameDocument;
  engine.module.host.wrapper_host.frameLoading = FrameLoading;
  engine.frame = std::make_unique<FrameRecord>();
  engine.slot()->module = &engine.module.ops;
  Bind_SetEnvironmentObserver(OnEnvironment);
  return &engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = Setup();
  if (e == nullptr || size < 2 || size > kMaxInput) return 0;
  SetFuzzInput(data, size);
  g_engine = e;
  const int32_t chunk = 1 + data[0] % 61;
  const std::string page = MakePage(data + 1, size - 1);
  LoadHandle handle = HtmlDocFuzzBegin(e, e->frame.get());
  if (handle == nullptr) return 0;
  const int32_t length = int32_t(page.size());
  for (int32_t at = 0; at < length; at += chunk) {
    const int32_t n = length - at < chunk ? length - at : chunk;
    Load_AppendMemoryData(handle, page.data() + at, n);
    Load_Service(&e->loader, nullptr);
    int32_t wake = 0;
    Doc_ChainService(&e->chain, &wake);
    CheckAll();
  }
  Load_FinishMemoryData(handle);
  const int ended = HtmlDocFuzzDrain(e, length, CheckAll);
  // Text written after the end waits for its deadline; nothing else may
  // hold the document open.
  Require(ended || (e->chain.current->flags & DOC_WRITTEN_WAITING));
  Doc_ChainClear(&e->chain);
  Load_ReleaseHandle(handle);
  Bind_ReleasePageEnvironment(e->slot());
  return 0;
}
