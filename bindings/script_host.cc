// The script host module: attach and detach, the page environments, script
// compilation and the scheduler run, the host object classes and the
// permission check between frames.
#include "bindings/script_host.h"

#include <cstring>

#include "base/mem.h"
#include "bindings/dom_exceptions.h"
#include "bindings/event_objects.h"
#include "bindings/host_constructors.h"
#include "bindings/host_items.h"
#include "bindings/page_scripts.h"
#include "bindings/timer_contexts.h"
#include "bindings/script_messages.h"
#include "engine/instance.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/url.h"
#include "port/clock.h"
#include "script/code.h"
#include "script/codegen.h"
#include "script/global.h"
#include "script/jsstring.h"
#include "script/native.h"

namespace {

// Implements the script module of the engine: one runtime and ScriptHost for the module, and one
// PageScriptEnv in each page's slot that has scripting. Bind_InitPageModule fills the operation
// table; attaching must succeed before an environment can be created, and the environment must
// exist before scripts compile or run. Bind_RunScripts spends a time budget shared by the pages
// and renewed at the start of each service pass. Property access by scripts arrives at the
// Bind_Host functions, which resolve the wrapper, look up own properties and binding tables, and
// ask Bind_CallHostHook whether one frame may touch another's objects.
constexpr int32_t kUtf8 = 31;  // character-set id of engine text

// One observer for the whole process. It is called once for each environment that is set up
// successfully, before the setup context is destroyed.
BindEnvironmentObserver g_observer = nullptr;

// Starting values of the navigator texts, copied at attach. The order is part of the interface:
// Bind_SetNavigatorString replaces entry index - 1, so its index 1 is the first text here.
const char* const kDefaultTexts[NAV_TEXTS] = {"Mozilla", "ORVANE Larkspan", "3.3", "", "Pocket PC"};

// The environment record is embedded in the slot and holds valid data just while the environment
// word is set. Nearly every entry below goes through this test, which makes a page without
// scripting answer null, 0 or idle.
PageScriptEnv* EnvOf(PageModuleSlot* slot) {
  return slot->environment != 0 ? &Bind_Slot(slot)->env : nullptr;
}

// A missing frame does not count as torn down.
bool FrameTornDown(const FrameRecord* frame) {
  return frame != nullptr && (frame->flags & FRAME_SCRIPTS_BLOCKED) != 0;
}

// ---- The environment list ----

int32_t AddEnv(ScriptHost* host, PageScriptEnv* env) {
  // Ids are positions counted from 1, so that 0 can mean failure. Freed places are used first: in
  // a list of A, null, C the new environment gets id 2. As a result an id may later name a
  // different environment.
  for (int32_t i = 0; i < host->env_count; ++i) {
    if (host->envs[i] == nullptr) {
      host->envs[i] = env;
      return i + 1;
    }
  }
  if (host->env_count == host->env_capacity) {
    const int32_t capacity = host->env_capacity > 0 ? host->env_capacity * 2 : 8;
    // The old array stays valid when growing fails, and the environments listed so far keep their
    // ids.
    auto* grown = static_cast<PageScriptEnv**>(
        Mem_Realloc(host->envs, int32_t(sizeof(PageScriptEnv*)) * capacity));
    if (grown == nullptr) return 0;
    host->envs = grown;
    host->env_capacity = capacity;
  }
  host->envs[host->env_count++] = env;
  return host->env_count;
}

void RemoveEnv(ScriptHost* host, PageScriptEnv* env) {
  // The entry is cleared, not closed up, so the ids of the others stay right. The comparison lets
  // an environment that was not added, with id 0, pass through here unharmed during a failed
  // creation.
  if (env->id > 0 && env->id <= host->env_count && host->envs[env->id - 1] == env)
    host->envs[env->id - 1] = nullptr;
  env->id = 0;
}

// ---- What the wrapper tables ask of the frames ----

DocumentRecord* FrameDocumentHook(void*, FrameRecord* frame) {
  if (frame == nullptr || !(frame->flags & FRAME_DOCUMENT)) return nullptr;
  return Html_FrameDocumentRecord(frame);
}

int FrameLoadingHook(void*, FrameRecord* frame) {
  if (frame == nullptr) return 0;
  // A frame is loading while a new document is pending, or when its load is set but the document
  // itself has not been flagged yet.
  if (frame->pending_load != 0) return 1;
  return frame->document_load != 0 && !(frame->flags & FRAME_DOCUMENT);
}

// A node no script can reach again takes its waiting page record along
// (listeners given to an image a script made and dropped).
void NodeGoneHook(void*, FrameRecord* frame, CellRef node) {
  if (frame != nullptr) Page_ForgetDetachedNode(&frame->page, intptr_t(node));
}

// ---- Host classes ----

// A class record whose operations are the engine's defaults.
JsClassOps DefaultOps(intptr_t class_number) {
  // Operations not set here, such as finalize, keep_alive and trace, stay null.
  JsClassOps ops = {};
  ops.class_number = class_number;
  ops.name = Js_DefaultClassName;
  ops.type_of = Js_DefaultTypeOf;
  ops.get = Js_DefaultGet;
  ops.put = Js_DefaultPut;
  ops.query = Js_DefaultQuery;
  ops.has = Js_DefaultHas;
  ops.remove = Js_DefaultDelete;
  ops.default_value = Js_DefaultValue;
  ops.enumerate = Js_DefaultEnumerate;
  return ops;
}

void FillClassRecords(ScriptHost* host) {
  JsClassOps& h = host->host_object_ops;
  h = JsClassOps{};
  h.class_number = HOST_CLASS_OBJECT;
  h.name = Bind_HostClassName;
  h.type_of = Bind_HostTypeOf;
  h.get = Bind_HostGet;
  h.put = Bind_HostPut;
  h.query = Bind_HostQuery;
  h.has = Bind_HostHas;
  h.remove = Bind_HostDelete;
  h.default_value = Bind_HostDefaultValue;
  h.enumerate = Bind_HostEnumerate;
  h.finalize = Bind_HostFinalize;
  h.keep_alive = Bind_HostKeepAlive;
  h.trace = Bind_HostMarkRelated;

  JsClassOps& c = host->constructor_ops;
  c = DefaultOps(HOST_CLASS_CONSTRUCTOR);
  c.name = Bind_HostClassName;
  c.type_of = Bind_HostTypeOf;
  c.get = Bind_ConstructorGet;
  c.has = Bind_ConstructorHas;
  // A name that the constructor does not have is reported as read-only instead of absent. The
  // absent bit is dropped from the answer; other results pass unchanged.
  c.query = [](ScriptContext* context, JsObject object, StrAtom name) -> uint32_t {
    const uint32_t bits = Js_DefaultQuery(context, object, name);
    return (bits & JS_ATTR_ABSENT) && !(bits & JS_ATTR_READ_ONLY) ? JS_ATTR_READ_ONLY : bits;
  };

  Bind_InitEventClassOps(&host->event_object_ops);
}

void FreeTexts(ScriptHost* host) {
  // Also used when attaching fails halfway: the entries not filled yet are null and are skipped.
  for (StrBuf& text : host->texts) {
    if (text != nullptr) Mem_FreeBuffer(text);
    text = nullptr;
  }
}

// The script of a context: the env whose engine environment it runs in.
PageScriptEnv* ContextEnv(ScriptContext* context) {
  return context != nullptr ? Bind_EnvOf(context->environment) : nullptr;
}

// ---- The permission check ----

StrAtom DocumentUrl(const FrameRecord* frame) {
  return frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
}

// Kinds that a page of another origin may not touch: the HTML document and
// every class that is a Node, a NodeList or a NamedNodeMap. Without the DOM
// module every DOM kind counts.
bool IsNodeLike(const ScriptHost* host, int32_t kind) {
  if (kind == HOST_KIND_HTML_DOCUMENT) return true;
  // The bits above the low eight of a kind are its module: 0x0203 belongs to module 2. This
  // decides when no module is registered that could answer the class question.
  if (Bind_ModuleOfKind(host, kind) == nullptr) return (kind >> 8) == BIND_MODULE_DOM;
  return Bind_KindIsA(host, kind, HOST_KIND_NODE) || Bind_KindIsA(host, kind, HOST_KIND_NODE_LIST) ||
         Bind_KindIsA(host, kind, HOST_KIND_NAMED_NODE_MAP);
}

// The host of a host object, or null.
const ScriptHost* ObjectHost(ScriptRuntime* runtime, JsObject object) {
  PageScriptEnv* env = Bind_ObjectEnv(runtime, object);
  return env != nullptr ? env->host : nullptr;
}

// The member `name` of a host object's kind, or BIND_MEMBER_NONE.
int FindMemberOf(ScriptRuntime* runtime, JsObject object, StrAtom name, BindingMember* out) {
  return Bind_FindMember(ObjectHost(runtime, object), Bind_ObjectKind(runtime, object),
                         Str_AtomText(name), Str_AtomLength(name), out);
}

// A method's function object: the native with its arity, its module's guard
// and its record (the guard's and the native's data).
JsObject MakeMethodFunction(ScriptContext* context, void* data) {
  // The member record is a local of Bind_HostGet and is gone when the function object is used.
  // What the function keeps is therefore the method record, the native and the name from the
  // binding table, not a pointer to this copy.
  const auto* member = static_cast<const BindingMember*>(data);
  return Js_NewNativeFunction(context, JS_GEN_YOUNG, member->native,
                              int32_t(member->method->arity), nullptr, nullptr,
                              member->module->checkMethodCall,
                              const_cast<MethodRecord*>(member->method), member->name);
}

// Calls a property's handler; a read finds undefined in its slot first.
int CallHandler(ScriptContext* context, JsObject object, const BindingMember* member,
                JsValue* value, int mode) {
  ScriptRuntime* runtime = context->runtime;
  if (member->handler == nullptr) return 0;
  // The slot is set before the handler runs, so a handler that leaves it alone yields undefined.
  // In put mode the value is the input and stays untouched.
  if (mode == BIND_MODE_GET) *value = Js_Undefined();
  return member->handler(context, Bind_ObjectEnv(runtime, object), object,
                         Bind_ObjectKind(runtime, object), member->property, value, mode);
}

bool IsVersionName(ScriptRuntime* runtime, JsObject object, StrAtom name) {
  // "version" is offered just in environments created with the JS_ENV_VERSION flag, and
  // Bind_HostEnumerate uses the same condition.
  PageScriptEnv* env = Bind_ObjectEnv(runtime, object);
  return env != nullptr && (Js_EnvironmentFlags(env->script_env) & JS_ENV_VERSION) &&
         std::strcmp(Str_AtomText(name), "version") == 0;
}

// Enumeration cursors past the object's own properties: -1 - the running
// member index (properties, then methods), then the end after "version".
constexpr int32_t kMemberCursor = -1;
constexpr int32_t kEnumerationOver = INT32_MIN;

bool NameIs(const BindingMember* member, const char* text) {
  // A null member is allowed, since the permission check is also asked about names that are not in
  // the tables.
  return member != nullptr && member->name != nullptr && std::strcmp(member->name, text) == 0;
}

}  // namespace

void Bind_SetEnvironmentObserver(BindEnvironmentObserver observer) {
  g_observer = observer;
}

// ---- Module operations ----

void Bind_InitPageModule(ScriptModule* module, EngineInstance* engine) {
  *module = ScriptModule{};
  // The engine must be set before attaching, which passes it to the runtime. Slice and pass
  // budgets start equal, so scripts can run even before the first service pass.
  module->engine = engine;
  module->slice_budget_ms = kScriptSliceBudgetMs;
  module->pass_budget_ms = kScriptSliceBudgetMs;
  PageModule& ops = module->ops;
  ops.attach = Bind_ModuleAttach;
  ops.set_property = Bind_SetNavigatorString;
  ops.detach = Bind_ModuleDetach;
  ops.page_left = Bind_ModuleFrameLeft;
  ops.query_node = Bind_ModuleNodeQuery;
  ops.notify_frame = Bind_ModuleSubtreeChanged;
  ops.next_wakeup = Bind_ModuleNextWakeTime;
  ops.idle = Bind_ModuleIdleWork;
  ops.create_environment = Bind_CreatePageEnvironment;
  ops.run_slice = Bind_RunScripts;
  ops.release_environment = Bind_ReleasePageEnvironment;
  ops.release_slot = Bind_ReleaseModuleSlot;
  // The operation table carries contexts as integers; these wrappers just convert them, and a null
  // context becomes 0.
  ops.compile = [](PageModuleSlot* slot, const char* text, int32_t length, int32_t first_line) {
    return reinterpret_cast<intptr_t>(Bind_CompileScript(slot, text, length, first_line));
  };
  ops.reset_context = [](PageModuleSlot* slot, intptr_t context) {
    Bind_ResetScriptContext(slot, reinterpret_cast<ScriptContext*>(context));
  };
  ops.is_runnable = [](PageModuleSlot* slot, intptr_t context) {
    return Bind_IsScriptRunnable(slot, reinterpret_cast<ScriptContext*>(context));
  };
  ops.has_work = Bind_PageHasScriptWork;
}

int Bind_ModuleAttach(PageModule* page_module, intptr_t screen, intptr_t bindings,
                      intptr_t plugin_host) {
  ScriptModule* module = Bind_Module(page_module);
  module->id = kScriptModuleId;
  // The runtime stays in a local until nothing more can fail. module->runtime is thus either null
  // or fully set up, which is what the other operations test.
  auto* runtime = static_cast<ScriptRuntime*>(Mem_AllocZeroed(sizeof(ScriptRuntime)));
  if (runtime == nullptr) return 0;
  if (Js_InitRuntime(runtime, module->engine) != 1) {
    Mem_Free(runtime);
    return 0;
  }
  ScriptHost* host = &module->host;
  *host = ScriptHost{};
  for (int32_t i = 0; i < NAV_TEXTS; ++i) {
    host->texts[i] = Str_BufFromCStr(kDefaultTexts[i]);
    // Undone in reverse order: the texts copied so far, the runtime's contents, then its memory.
    if (host->texts[i] == nullptr) {
      FreeTexts(host);
      Js_TermRuntime(runtime);
      Mem_Free(runtime);
      return 0;
    }
  }
  module->runtime = runtime;
  host->engine = module->engine;
  if (const auto* list = reinterpret_cast<const BindingList*>(bindings); list != nullptr) {
    // The count is held between 0 and kBindingSlots, the size of the table: -1 becomes 0, and a
    // longer list is cut off at the last slot.
    host->bindings.count = list->count < 0 ? 0 : list->count > kBindingSlots ? kBindingSlots
                                                                              : list->count;
    for (int32_t i = 0; i < host->bindings.count; ++i) host->bindings.modules[i] = list->modules[i];
  }
  host->plugin_host = plugin_host;
  FillClassRecords(host);
  Bind_InitWrapperHost(&host->wrapper_host);
  host->wrapper_host.hostOps = &host->host_object_ops;
  host->wrapper_host.constructorOps = &host->constructor_ops;
  host->wrapper_host.frameDocument = FrameDocumentHook;
  host->wrapper_host.frameLoading = FrameLoadingHook;
  // The host passes itself as hook context, though the frame hooks above work from the frame
  // alone.
  host->wrapper_host.hookContext = host;
  host->wrapper_host.nodeGone = NodeGoneHook;
  // The caller must supply as many bytes as host->screen holds; without a pointer the values stay
  // zero.
  if (const auto* words = reinterpret_cast<const int32_t*>(screen); words != nullptr)
    std::memcpy(host->screen, words, sizeof host->screen);
  return 1;
}

int Bind_SetNavigatorString(PageModule* page_module, int32_t index, intptr_t value) {
  ScriptHost* host = &Bind_Module(page_module)->host;
  // The engine hands its settings' text buffers; the user agent is kept as
  // an interned string.
  StrBuf source = reinterpret_cast<StrBuf>(value);
  // Index 0 is the user agent, where a null value clears it. Indexes 1 to NAV_TEXTS are the texts,
  // where null gives an empty one. Other indexes are ignored and count as success.
  if (index == 0) {
    StrAtom atom = source != nullptr ? Str_AtomFromBuf(source) : nullptr;
    if (source != nullptr && atom == nullptr) return 0;
    if (host->user_agent != nullptr) Str_AtomRelease(host->user_agent);
    host->user_agent = atom;
    return 1;
  }
  if (index < 1 || index > NAV_TEXTS) return 1;
  // The copy is made before the old text is freed, so running out of memory leaves the previous
  // value in place.
  StrBuf copy = source != nullptr ? Str_BufDuplicate(source) : Str_BufFromCStr("");
  if (copy == nullptr) return 0;
  if (host->texts[index - 1] != nullptr) Mem_FreeBuffer(host->texts[index - 1]);
  host->texts[index - 1] = copy;
  return 1;
}

void Bind_ModuleDetach(PageModule* page_module) {
  ScriptModule* module = Bind_Module(page_module);
  ScriptHost* host = &module->host;
  // Timers go before the runtime, since they refer to contexts in it. Clearing module->runtime
  // afterwards makes the wake-up and idle calls answer idle, and keeps new environments from being
  // created.
  Bind_FreeTimerList(&host->timers);
  if (module->runtime != nullptr) {
    Js_TermRuntime(module->runtime);
    Mem_Free(module->runtime);
    module->runtime = nullptr;
  }
  FreeTexts(host);
  if (host->user_agent != nullptr) Str_AtomRelease(host->user_agent);
  host->user_agent = nullptr;
  // Frees the list itself. The environment records live in the page slots and are not freed here.
  Mem_Free(host->envs);
  host->envs = nullptr;
  host->env_count = host->env_capacity = 0;
}

void Bind_ModuleFrameLeft(PageModule* page_module, FrameRecord* frame, int destroyed) {
  Bind_NoteFrameLeft(&Bind_Module(page_module)->host.wrapper_host, frame, destroyed);
}

void Bind_ModuleNodeQuery(PageModule* page_module, FrameRecord* frame, intptr_t node,
                          int* answer) {
  Bind_IsNodeReferenced(&Bind_Module(page_module)->host.wrapper_host, frame, CellRef(node),
                        answer);
}

void Bind_ModuleSubtreeChanged(PageModule* page_module, FrameRecord* frame, intptr_t) {
  Bind_ResetLiveCollections(&Bind_Module(page_module)->host.wrapper_host, frame);
}

int32_t Bind_ModuleNextWakeTime(PageModule* page_module) {
  // A service pass begins: its scripts share one budget.
  ScriptModule* module = Bind_Module(page_module);
  module->pass_budget_ms = module->slice_budget_ms;
  if (module->runtime == nullptr) return kScriptIdle;
  // Fires what is due and passes on the wake-up wish of the timers.
  return Bind_FireDueTimer(&module->host);
}

int32_t Bind_ModuleIdleWork(PageModule* page_module) {
  ScriptModule* module = Bind_Module(page_module);
  ScriptRuntime* runtime = module->runtime;
  if (runtime == nullptr) return kScriptIdle;
  // Finished timers are completed before the collection, so what they held can already be
  // collected in it.
  const int32_t wake = Bind_CompleteTimers(&module->host);
  if (runtime->flags & JS_RT_COLLECT_WANTED) Js_CollectGarbage(runtime, JS_GEN_YOUNG);
  return wake;
}

int Bind_CreatePageEnvironment(PageModuleSlot* slot, TreeStore*, intptr_t, FrameRecord* frame) {
  ScriptModule* module = slot->module != nullptr ? Bind_Module(slot->module) : nullptr;
  if (module == nullptr || module->runtime == nullptr || frame == nullptr) return 0;
  // A slot that has an environment already is a success, so callers may ask repeatedly.
  if (slot->environment != 0) return 1;
  ScriptRuntime* runtime = module->runtime;
  const DomTree* tree = Html_FrameDocumentTree(frame);
  // The document's charset is taken when it has one, else UTF-8. It is read once; the environment
  // does not follow a later change.
  const int32_t charset = tree != nullptr && tree->textCharset >= 0 ? tree->textCharset : kUtf8;
  ScriptEnvironment* script_env = Js_NewEnvironment(runtime, charset);
  if (script_env == nullptr) return 0;
  PageScriptEnv* env = &Bind_Slot(slot)->env;
  *env = PageScriptEnv{};
  // The link back to the page record is set before any context exists, because Bind_EnvOf finds
  // the page of a script through it.
  Js_SetEnvironmentHostData(script_env, env);
  // This context serves the setup alone and is destroyed before the method returns. Page scripts
  // get their own from Bind_CompileScript.
  ScriptContext* context = Js_NewContext(script_env);
  if (context == nullptr || Js_PrepareContext(context) != 1) {
    // So far just the engine's environment exists, so the full cleanup at the end is not needed.
    Js_DestroyEnvironment(script_env);
    return 0;
  }
  env->host = &module->host;
  env->module = module;
  env->runtime = runtime;
  env->script_env = script_env;
  env->page = &frame->page;
  env->empty_string = Js_NewString("", 0);
  bool ok = env->empty_string != nullptr &&
            Bind_InitWrapperTable(&env->wrappers, &module->host.wrapper_host, runtime, env);
  // Remembers that the wrapper table was set up, since ok may still turn false later and the
  // cleanup must end the table only in that case.
  const bool table = ok;
  if (ok) env->id = AddEnv(&module->host, env);
  ok = ok && env->id != 0;
  // The global object becomes the frame's window, with Node and event.
  JsObject global = ok ? Js_InitGlobalObject(script_env, context) : 0;
  ok = global != 0 && Bind_WrapWindow(&env->wrappers, context, global, nullptr, frame, 1) == 1;
  // Gives back the lock that came with the global object, whether or not wrapping it as the window
  // succeeded.
  if (global != 0) Js_AdjustLock(runtime, global, -1);
  if (ok) env->frame = frame;
  JsValue node = Js_Undefined();
  // From here on each step runs only if the ones before it succeeded, so the first failure falls
  // through to the cleanup with ok false.
  ok = ok && Bind_WrapConstructor(&env->wrappers, context, HOST_KIND_NODE, &node) == 1;
  ok = ok && Js_DefineProperty(context, global, "Node", 4, &node, JS_ATTR_DONT_ENUM) != 0;
  const JsValue null_value = Js_Null();
  ok = ok && Js_DefineProperty(context, global, "event", 5, &null_value, 0) != 0;
  if (ok) {
    // The observer may call methods that go through EnvOf, which needs this word. It is cleared
    // again until the setup context is gone, and then set for good at the end.
    slot->environment = reinterpret_cast<intptr_t>(script_env);
    if (g_observer != nullptr) g_observer(env, context);
    slot->environment = 0;
  }
  Js_DestroyContext(context);
  if (!ok) {
    // Takes apart what was built, in reverse order and by its own tests: RemoveEnv copes with id
    // 0, and the string may be null. The record is cleared last, so the slot can be tried again.
    if (table) Bind_TermWrapperTable(&env->wrappers);
    RemoveEnv(&module->host, env);
    if (env->empty_string != nullptr) Js_AddStringRef(env->empty_string, -1);
    Js_DestroyEnvironment(script_env);
    *env = PageScriptEnv{};
    return 0;
  }
  slot->environment = reinterpret_cast<intptr_t>(script_env);
  return 1;
}

ScriptContext* Bind_CompileScript(PageModuleSlot* slot, const char* text, int32_t length,
                                  int32_t first_line) {
  PageScriptEnv* env = EnvOf(slot);
  // Null stands both for a page without an environment and for text that did not compile; callers
  // treat the two alike.
  if (env == nullptr) return nullptr;
  return Js_CompileInContext(env->script_env, text, length, 0, first_line, JS_CODE_GLOBAL, nullptr,
                             0);
}

// Runs the scheduler of the runtime, which the pages share, within what is left of the pass
// budget. The page's own environment is used to reach the module and to stop when its frame has
// scripts blocked.
int32_t Bind_RunScripts(PageModuleSlot* slot, intptr_t) {
  PageScriptEnv* env = EnvOf(slot);
  if (env == nullptr || FrameTornDown(env->frame)) return kScriptIdle;
  ScriptModule* module = env->module;
  // What this pass has left; once spent, the next pass goes on.
  if (module->pass_budget_ms <= 0) {
    // The budget is spent: 0 asks to be called again at once if any context of the runtime could
    // still go on, and idle is returned if none can. Aborted contexts are not waited for.
    for (ScriptContext* c = env->runtime->contexts; c != nullptr; c = c->next) {
      if (Js_ContextIsRunning(c) && c->state != JS_STATE_ABORTED) return 0;
    }
    return kScriptIdle;
  }
  const uint32_t began = Port_GetEngineTicks();
  const int32_t wake = Js_RunScripts(env->runtime, module->pass_budget_ms, -1);
  // A run may overshoot: with 50 ms left and 60 used, -10 remains, and the next call takes the
  // branch above. The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0
  // to 0x10 is 32.
  module->pass_budget_ms -= int32_t(Port_GetEngineTicks() - began);
  return wake;
}

void Bind_ResetScriptContext(PageModuleSlot*, ScriptContext* context) {
  // Null is accepted; Bind_QueueScriptTask relies on this when compilation failed. For any other
  // context the pointer is dead after the call, so the caller must drop its copy.
  if (context == nullptr) return;
  // Must come before the context ends, as the wait is looked up by the context pointer.
  Bind_ForgetWaiter(Bind_EnvOf(context->environment), context);
  // Ended as a timer's run is: reset, destroyed, a collection asked for.
  Bind_EndTimerContext(context);
}

void Bind_ReleasePageEnvironment(PageModuleSlot* slot) {
  PageScriptEnv* env = EnvOf(slot);
  if (env == nullptr) {
    slot->environment = 0;
    return;
  }
  // The page's store may be gone already: its event queue released the
  // script items it held before.
  Bind_RemoveEnvTimers(env->host, env);
  // The order matters: timers, texts, waits and wrappers are given up while env still names its
  // host and runtime. The record is cleared after that, and the engine's environment goes last.
  Bind_FreeDeferredScripts(env);
  Bind_ReleaseHostWaits(env);
  Bind_TermWrapperTable(&env->wrappers);
  RemoveEnv(env->host, env);
  if (env->empty_string != nullptr) Js_AddStringRef(env->empty_string, -1);
  // Saved because the record that holds it is cleared before the environment is destroyed.
  ScriptEnvironment* script_env = env->script_env;
  *env = PageScriptEnv{};
  slot->environment = 0;
  Js_DestroyEnvironment(script_env);
}

void Bind_DiscardScriptObject(PageModuleSlot* slot, JsObject object) {
  PageScriptEnv* env = EnvOf(slot);
  if (env == nullptr || object == 0) return;
  // The object is emptied while the caller's lock still holds it, and then that lock is dropped.
  // Bind_UnlockScriptObject drops the lock without emptying the object.
  Js_ResetObject(env->runtime, object, 1);
  Js_AdjustLock(env->runtime, object, -1);
}

void Bind_UnlockScriptObject(PageModuleSlot* slot, JsObject object) {
  PageScriptEnv* env = EnvOf(slot);
  if (env != nullptr && object != 0) Js_AdjustLock(env->runtime, object, -1);
}

int Bind_IsScriptRunnable(PageModuleSlot* slot, ScriptContext* context) {
  PageScriptEnv* env = EnvOf(slot);
  // Blocked scripts count as not runnable, so a task waiting on this answer ends rather than
  // staying in the queue.
  if (env == nullptr || context == nullptr || FrameTornDown(env->frame)) return 0;
  return Js_ContextIsRunning(context) && context->state != JS_STATE_ABORTED ? 1 : 0;
}

int Bind_PageHasScriptWork(PageModuleSlot* slot) {
  PageScriptEnv* env = EnvOf(slot);
  if (env == nullptr || FrameTornDown(env->frame)) return 0;
  // Timers count as work even while no script runs. Unlike the spent-budget test in
  // Bind_RunScripts, the loop below looks at contexts of this environment alone.
  if (Bind_EnvHasTimers(env->host, env)) return 1;
  for (ScriptContext* c = env->runtime->contexts; c != nullptr; c = c->next) {
    if (c->environment == env->script_env && Js_ContextIsRunning(c) && c->state != JS_STATE_ABORTED)
      return 1;
  }
  return 0;
}

void Bind_ReleaseModuleSlot(PageModuleSlot* slot, PageModule*) {
  // Its timers, the dialogs it waits for and their queued messages, and
  // the scripts it still runs (a loop that would go on after Stop).
  if (PageScriptEnv* env = EnvOf(slot); env != nullptr) {
    Bind_RemoveEnvTimers(env->host, env);
    Bind_ReleaseHostWaits(env);
    for (ScriptContext* c = env->runtime->contexts; c != nullptr; c = c->next) {
      // Scripts are aborted but not destroyed; the environment stays until
      // Bind_ReleasePageEnvironment. Contexts of other pages in the same runtime are left alone.
      if (c->environment == env->script_env && Js_ContextIsRunning(c)) Js_AbortScript(c);
    }
  }
}

PageScriptEnv* Bind_PageEnv(PageObject* page) {
  return page != nullptr ? EnvOf(&page->module) : nullptr;
}

PageScriptEnv* Bind_EnvOf(const ScriptEnvironment* environment) {
  return environment != nullptr ? static_cast<PageScriptEnv*>(environment->host_data) : nullptr;
}

PageScriptEnv* Bind_EnvById(ScriptHost* host, int32_t id) {
  // Null for id 0, for one past the list and for a removed environment, so a stored id can be
  // checked after its page has gone.
  return id > 0 && id <= host->env_count ? host->envs[id - 1] : nullptr;
}

// ---- Host objects ----

PageScriptEnv* Bind_ObjectEnv(ScriptRuntime* runtime, JsObject object) {
  // Goes from the object to its wrapper table and from there to the table's owner, which is the
  // environment given when the table was set up.
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  return table != nullptr ? static_cast<PageScriptEnv*>(table->owner) : nullptr;
}

int Bind_ObjectDocument(ScriptRuntime* runtime, JsObject object, DocumentRecord** out) {
  *out = nullptr;
  FrameRecord* frame = Bind_ObjectFrame(runtime, object);
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const WrapperHost* host = table != nullptr ? table->host : nullptr;
  if (frame == nullptr || host == nullptr || host->frameDocument == nullptr) return 0;
  *out = host->frameDocument(host->hookContext, frame);
  return *out != nullptr ? 1 : 0;
}

// Answers 1 when the calling script may do the operation. The same frame, a frame on either side
// without a loaded document, a blank target and a target of the same origin all pass. Past that
// the kind of object decides, and a URL that is missing on either side counts as another origin.
int Bind_CallHostHook(ScriptContext* context, JsObject object, const BindingMember* member,
                      int32_t operation) {
  ScriptRuntime* runtime = context->runtime;
  PageScriptEnv* caller = ContextEnv(context);
  FrameRecord* g = caller != nullptr ? caller->frame : nullptr;
  FrameRecord* f = Bind_ObjectFrame(runtime, object);
  if (f == g || f == nullptr || g == nullptr || f->document_load == 0 || g->document_load == 0)
    return 1;
  StrAtom target = DocumentUrl(f);
  StrAtom own = DocumentUrl(g);
  if (Bind_IsAboutBlank(target)) return 1;
  if (target != nullptr && own != nullptr && Bind_SameOrigin(target, own)) return 1;
  const int32_t kind = Bind_ObjectKind(runtime, object);
  switch (kind) {
    case HOST_KIND_WINDOW:
      // Across origins a window gives access to the members in its tables, but not to names that
      // scripts have defined on it, which arrive here with a null member.
      return member != nullptr ? 1 : 0;
    case HOST_KIND_LOCATION:
      // A script may send a window of another origin elsewhere but not read where it is. toString
      // and valueOf are refused along with the reads because they would yield the address as text;
      // other methods may be called.
      if (operation == HOST_OP_PUT) return 1;
      if (operation == HOST_OP_GET) return 0;
      return NameIs(member, "toString") || NameIs(member, "valueOf") ? 0 : 1;
    default:
      return IsNodeLike(ObjectHost(runtime, object), kind) ? 0 : 1;
  }
}

// Parsed and compared part by part, so "ABOUT:BLANK" is the blank page too
// while "about:blank#x" is not.
int Bind_IsAboutBlank(StrAtom url) {
  static constexpr char kBlank[] = "about:blank";
  return url != nullptr &&
                 Url_CompareText(url, kBlank, int32_t(sizeof kBlank - 1), URL_PART_ALL) != 0
             ? 1
             : 0;
}

int Bind_SameOrigin(StrAtom a, StrAtom b) {
  // Compares the text in front of the path byte by byte, so two URLs differing just in path or
  // query match. One that spells out its port and one that leaves it off have prefixes of
  // different length and do not match. Neither argument may be null; callers test that first.
  const char* ta = Str_AtomText(a);
  const char* tb = Str_AtomText(b);
  UrlParts pa, pb;
  Url_Parse(ta, Str_AtomLength(a), &pa);
  Url_Parse(tb, Str_AtomLength(b), &pb);
  const int32_t na = int32_t(pa.path_and_query.text - ta);
  const int32_t nb = int32_t(pb.path_and_query.text - tb);
  return na == nb && std::memcmp(ta, tb, size_t(na)) == 0 ? 1 : 0;
}

void Bind_RaiseInhibited(ScriptContext* context) {
  Bind_ThrowInhibited(context);
}

bool Bind_StringValue(ScriptContext* context, const char* bytes, int32_t length, JsValue* out) {
  ScriptString string = Js_NewString(bytes, length);
  if (string == nullptr) {
    *out = Js_Undefined();
    Js_AbortScript(context);
    return false;
  }
  Js_MakeStringValue(out, string);
  return true;
}

const char* Bind_HostClassName(ScriptRuntime* runtime, JsObject object) {
  const char* name = Bind_KindClassName(ObjectHost(runtime, object), Bind_ObjectKind(runtime, object));
  // The fallback serves objects whose kind has no class name in the binding tables.
  return name != nullptr ? name : "Object";
}

const char* Bind_HostTypeOf(ScriptRuntime*, JsObject) {
  return "object";
}

// Looks in a fixed order: own script properties, then methods and properties of the binding
// tables, then named or indexed items. A return of 0 means not found, refused or aborted.
int Bind_HostGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out) {
  ScriptRuntime* runtime = context->runtime;
  const int live = Bind_IsLiveHostObject(runtime, object);
  // Own properties are checked for permission before they are read, with no member to name, so a
  // window of another origin refuses them.
  if (live && Js_DefaultHas(context, object, name) &&
      !Bind_CallHostHook(context, object, nullptr, HOST_OP_GET)) {
    Bind_RaiseInhibited(context);
    return 0;
  }
  if (live) {
    // The window is brought up to date before it is resolved, so that the lookups below work on
    // its present state.
    if (Bind_ObjectKind(runtime, object) == HOST_KIND_WINDOW &&
        !Bind_RefreshWindowGeneration(runtime, object)) {
      Js_AbortScript(context);
      return 0;
    }
    object = Bind_ResolveHostObject(runtime, object);
  }
  if (Js_DefaultGet(context, object, name, out)) return 1;
  BindingMember member;
  const int found = FindMemberOf(runtime, object, name, &member);
  if (!live) {
    // What a closed window still answers.
    if (Bind_ObjectKind(runtime, object) != HOST_KIND_WINDOW || found != BIND_MEMBER_PROPERTY ||
        std::strcmp(member.name, "closed") != 0)
      return 0;
    CallHandler(context, object, &member, out, BIND_MODE_GET);
    return 1;
  }
  if (found == BIND_MEMBER_METHOD) {
    if (!Bind_CallHostHook(context, object, &member, HOST_OP_CALL)) {
      Bind_RaiseInhibited(context);
      return 0;
    }
    // One function object per page environment and method; a failure to
    // make it has aborted the script and leaves undefined.
    Bind_WrapMethod(Bind_ObjectTable(runtime, object), context, member.name, MakeMethodFunction,
                    &member, out);
    return 1;
  }
  if (found == BIND_MEMBER_PROPERTY) {
    // A named item of a document or form hides its property.
    const int32_t kind = Bind_ObjectKind(runtime, object);
    // Named items are tried first for documents and forms alone: a form with a field called
    // "action" answers with the field rather than with its property. For other kinds the property
    // wins and items come last.
    if ((kind == HOST_KIND_HTML_DOCUMENT || kind == HOST_KIND_HTML_FORM_ELEMENT) &&
        Bind_GetItem(context, object, name, out))
      return 1;
    if (!Bind_CallHostHook(context, object, &member, HOST_OP_GET)) {
      Bind_RaiseInhibited(context);
      return 0;
    }
    CallHandler(context, object, &member, out, BIND_MODE_GET);
    return 1;
  }
  return Bind_GetItem(context, object, name, out);
}

int Bind_HostPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
                 uint32_t attributes) {
  ScriptRuntime* runtime = context->runtime;
  JsValue stored = *value;
  // A host object given as value is stored in its resolved form. If its frame has no document yet,
  // the script is suspended and nothing is stored in this call.
  if (stored.tag == JS_TAG_OBJECT && Bind_IsLiveHostObject(runtime, stored.word)) {
    stored.word = Bind_ResolveHostObject(runtime, stored.word);
    FrameRecord* frame = Bind_ObjectFrame(runtime, stored.word);
    if (frame != nullptr && frame->document_load == 0) {
      Js_SuspendNative(context);
      return 1;
    }
  }
  if (!Bind_IsLiveHostObject(runtime, object)) {
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 1;
  }
  BindingMember member;
  // Methods are not caught here, so assigning to a method's name can go on to store an own
  // property. Bind_HostGet looks at own properties first, and the new value then hides the method.
  if (FindMemberOf(runtime, object, name, &member) == BIND_MEMBER_PROPERTY) {
    if (!Bind_CallHostHook(context, object, &member, HOST_OP_PUT)) {
      Bind_RaiseInhibited(context);
      return 0;
    }
    CallHandler(context, object, &member, &stored, BIND_MODE_PUT);
    return 1;
  }
  // A member the element's plug-in offers.
  const int32_t plugin = Bind_PutPluginMember(context, object, name, &stored, nullptr);
  // BIND_NOT_FOUND alone lets the search go on. Other results settle the put, and running out of
  // memory gives 0.
  if (plugin == BIND_NO_MEMORY) return 0;
  if (plugin != BIND_NOT_FOUND) return 1;
  // options[i] = value on a select list.
  const int32_t indexed = Bind_HasIndexedItem(context, object, name, &stored);
  if (indexed == BIND_NO_MEMORY) return 0;
  if (indexed != BIND_NOT_FOUND) return 1;
  // What is left is an own property set by a script, asked for without a member as in
  // Bind_HostGet.
  if (!Bind_CallHostHook(context, object, nullptr, HOST_OP_PUT)) {
    Bind_RaiseInhibited(context);
    return 0;
  }
  return Js_DefaultPut(context, Bind_ResolveHostObject(runtime, object), name, &stored,
                       attributes);
}

uint32_t Bind_HostQuery(ScriptContext* context, JsObject object, StrAtom name) {
  ScriptRuntime* runtime = context->runtime;
  // Own properties are asked on the resolved object, and their attributes stand whenever the name
  // is present.
  if (Bind_IsLiveHostObject(runtime, object)) object = Bind_ResolveHostObject(runtime, object);
  const uint32_t bits = Js_DefaultQuery(context, object, name);
  if (!(bits & JS_ATTR_ABSENT)) return bits;
  if (!Bind_IsLiveHostObject(runtime, object)) return JS_ATTR_ABSENT;
  BindingMember member;
  const int found = FindMemberOf(runtime, object, name, &member);
  // A method is present and writable, which fits Bind_HostPut letting scripts replace it.
  if (found == BIND_MEMBER_METHOD) return 0;
  if (found == BIND_MEMBER_PROPERTY) {
    // A property that may not be written across origins is reported as absent.
    if (!Bind_CallHostHook(context, object, &member, HOST_OP_PUT)) return JS_ATTR_ABSENT;
    const uint32_t flags = member.property->flags;
    uint32_t answer = 0;
    if (flags & BIND_PROP_READONLY) answer |= JS_ATTR_READ_ONLY;
    // BIND_PROP_ASK leaves the decision to the handler: it is called in put mode with a null
    // value, and 0 means read-only. A handler with this flag must therefore cope with a null value
    // and change nothing.
    if ((flags & BIND_PROP_ASK) && member.handler != nullptr &&
        member.handler(context, Bind_ObjectEnv(runtime, object), object,
                       Bind_ObjectKind(runtime, object), member.property, nullptr,
                       BIND_MODE_PUT) == 0)
      answer |= JS_ATTR_READ_ONLY;
    if (flags & BIND_PROP_STRING) answer |= JS_ATTR_STRING_TYPED;
    if (flags & BIND_PROP_NUMBER) answer |= JS_ATTR_NUMBER_TYPED;
    if (answer != 0) return answer;
  }
  // A null value turns the two put helpers into questions: does the item exist, and which
  // attributes does the plug-in's member have.
  if (Bind_HasIndexedItem(context, object, name, nullptr) == BIND_OK) return 0;
  uint32_t plugin = 0;
  if (Bind_PutPluginMember(context, object, name, nullptr, &plugin) == BIND_OK) return plugin;
  if (IsVersionName(runtime, object, name)) return JS_ATTR_READ_ONLY;
  return JS_ATTR_ABSENT;
}

int Bind_HostHas(ScriptContext* context, JsObject object, StrAtom name) {
  ScriptRuntime* runtime = context->runtime;
  const int live = Bind_IsLiveHostObject(runtime, object);
  if (live) object = Bind_ResolveHostObject(runtime, object);
  if (Js_DefaultHas(context, object, name)) return 1;
  BindingMember member;
  // An object that is no longer live answers for its own properties alone, apart from "closed",
  // which just Bind_HostGet knows.
  if (!live) return 0;
  if (FindMemberOf(runtime, object, name, &member) != BIND_MEMBER_NONE) return 1;
  JsValue item = Js_Undefined();
  const int found = Bind_GetItem(context, object, name, &item);
  // The item is fetched only to see whether it exists, so a string made for the answer has to be
  // given back. An item that is undefined counts as missing.
  if (item.tag == JS_TAG_STRING) Js_DropUnownedString(&item);
  return found && item.tag != JS_TAG_UNDEFINED ? 1 : 0;
}

int Bind_HostDelete(ScriptContext* context, JsObject object, StrAtom name) {
  ScriptRuntime* runtime = context->runtime;
  if (Bind_IsLiveHostObject(runtime, object)) {
    // Deleting needs the same right as writing an own property; without it 0 is returned and the
    // property stays.
    if (!Bind_CallHostHook(context, object, nullptr, HOST_OP_PUT)) return 0;
    object = Bind_ResolveHostObject(runtime, object);
  }
  return Js_DefaultDelete(context, object, name);
}

int Bind_HostDefaultValue(ScriptContext* context, JsObject object, int hint, int attempt) {
  ScriptRuntime* runtime = context->runtime;
  const int live = Bind_IsLiveHostObject(runtime, object);
  if (live) object = Bind_ResolveHostObject(runtime, object);
  // The engine's answer stands: 1 means a conversion call was started.
  return Js_DefaultValue(context, object, hint, attempt);
}

StrAtom Bind_HostEnumerate(ScriptContext* context, JsObject object, int32_t* cursor) {
  // The own script properties, then the module's properties and methods for
  // the object's class in table order, then "version".
  if (*cursor == kEnumerationOver) return nullptr;
  if (*cursor >= 0) {
    // A null name means that the own properties are used up, and the same call goes straight on to
    // the members.
    if (StrAtom name = Js_DefaultEnumerate(context, object, cursor)) return name;
    *cursor = kMemberCursor;
  }
  ScriptRuntime* runtime = context->runtime;
  // Turns the cursor back into an index: -1 gives 0 and -6 gives 5. If the lookup then moves the
  // index on to 6, the cursor is stored as -7.
  int32_t index = kMemberCursor - *cursor;
  BindingMember member;
  StrAtom name = nullptr;
  if (Bind_NextMember(ObjectHost(runtime, object), Bind_ObjectKind(runtime, object), &index,
                      &member) != BIND_MEMBER_NONE) {
    *cursor = kMemberCursor - index;
    name = Str_AtomFromBytes(member.name, member.length);
  } else {
    *cursor = kEnumerationOver;
    PageScriptEnv* env = Bind_ObjectEnv(runtime, object);
    if (env == nullptr || !(Js_EnvironmentFlags(env->script_env) & JS_ENV_VERSION)) return nullptr;
    name = Str_AtomFromCStr("version");
  }
  // Null also marks the end of the names, so a failed allocation aborts the script instead of
  // passing for a complete list.
  if (name == nullptr) Js_AbortScript(context);
  return name;
}
