#include "plugins/engine_binding.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "device/device.h"
#include "device/modules.h"
#include "device/ui/ui.h"
#include "engine/content_dispatch.h"
#include "engine/document_hooks.h"
#include "engine/event_target.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/view_commands.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "html/object_params.h"
#include "markup/attr_decode.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "plugins/instance_queries.h"
#include "plugins/instance_window.h"
#include "plugins/mng_plugin.h"
#include "plugins/object_plugins.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_library.h"
#include "plugins/plugin_list.h"
#include "plugins/plugin_loader.h"
#include "plugins/svg_plugin.h"
#include "port/clock.h"
#include "port/ui/frame_draw.h"
#include "port/ui/plugin_table.h"
#include "port/ui/plugin_window.h"
#include "port/ui/ui_table.h"
#include "style/layout/atomic_inline.h"
#include "style/paint/paint.h"

namespace {

constexpr int32_t kIdle = 0x7FFFFFFF;
constexpr uint32_t kObjectDataFlags = 0x160;
constexpr uint32_t kPluginRequestFlags = 0x80060;
constexpr uint32_t kSingleObjectPage = 0x40;
constexpr int32_t kAllowed = 16;  // the answer handler's state for "allowed"
constexpr int kObjectBoxRecord = 10;  // the plug-in object box's word naming its embed record

struct EngineHost {
  PluginHost host;
  PluginHostHooks hooks;
  EngineInstance* engine;
  CPluginList list;         // built once, after discovery
  bool shell_host = false;  // the shell's loading callbacks serve this instance
};

// Hosts of the live engine instances, newest last (the object host's
// lookups that name no page use the newest).
std::vector<EngineHost*>& Hosts() {
  static std::vector<EngineHost*> hosts;
  return hosts;
}

EngineInstance* EngineOfFrame(const void* frame) {
  return frame ? static_cast<const FrameRecord*>(frame)->frame_class->engine : nullptr;
}

PluginHost* HostOfPage(PageObject* page) {
  if (!page || !page->frame) return nullptr;
  return Plg_HostOf(EngineOfFrame(page->frame));
}

EngineInstance* Engine(void* context) {
  return static_cast<EngineHost*>(context)->engine;
}

// ---- A stream source over a load handle ----

class LoadSource : public PluginStreamSource {
 public:
  LoadSource(EngineInstance* engine, LoadHandle load) : engine_(engine), load_(load) {}
  // Through a job reference the stream has no handle of its own.
  LoadHandle LoadHandleOf() override { return ref_ ? nullptr : load_; }
  bool ReadsThroughJob() override { return ref_ != nullptr; }
  ~LoadSource() override {
    Unlock();
    if (ref_) {
      Load_ReleaseRef(ref_);
    } else if (load_) {
      Load_ReleaseHandle(load_);
    }
  }
  bool ShareJob() override {
    if (ref_) return true;
    LoadRef* ref = nullptr;
    if (Load_NewRef(load_, &ref) != 0 || ref == nullptr) return false;
    Unlock();
    Load_ReleaseHandle(load_);
    ref_ = ref;
    // The reading operations go through a view of the reference.
    load_ = Load_ViewRef(ref_, &view_);
    return true;
  }
  void Consume(int32_t n) override {
    if (ref_) Load_ConsumeData(load_, n);
  }
  int HeadersReady() override {
    const int32_t state = Load_GetJobState(load_);
    const bool ended = EndState() != 0;
    // The type settles after the headers (-2 until then).
    if ((state >= JOB_STATE_HEADERS || state == JOB_STATE_LOCAL_FILE) &&
        (Load_GetContentType(load_) != -2 || ended))
      return InnerTypeSettled(ended);
    return ended ? -1 : 0;
  }
  // DRM-wrapped content read through the load names the type it wraps once
  // the agent has read it (which needs the whole body); without an agent,
  // or when it refuses, the stream goes on under the wrapper's type.
  int InnerTypeSettled(bool ended) {
    if (ref_ || !Load_IsDrmContent(load_) || load_->drm_info != nullptr) return 1;
    intptr_t argument = 0;
    Load_InitDrmArg(&argument);
    return Load_GetDrmInfo(load_, argument, nullptr) == LOAD_ERR_NOT_COMPLETE && !ended ? 0 : 1;
  }
  const char* TypeText() override {
    const int32_t id = Load_GetContentType(load_);
    // A type the registry does not know has no text: the stream names it
    // as unknown, whatever the response declared.
    return id >= 0 ? Mime_GetTypeName(&engine_->content_types, id) : nullptr;
  }
  int32_t TotalLength() override { return Load_GetTotalLength(load_); }
  int32_t Received() override { return std::max(0, Load_GetReceivedLength(load_)); }
  const uint8_t* Lock(int32_t offset) override {
    Unlock();
    // Through a job reference the buffer holds the unread bytes only.
    if (ref_) offset -= Load_GetReceivedLength(load_) - Load_GetUnreadLength(load_);
    if (offset < 0) return nullptr;
    locked_ = Load_GetDataBuffer(load_);
    if (!locked_) return nullptr;
    return static_cast<const uint8_t*>(Mem_LockHandle(locked_)) + offset;
  }
  void Unlock() override {
    if (locked_) Mem_UnlockHandle(locked_);
    locked_ = nullptr;
  }
  int EndState() override {
    if (Load_IsStopped(load_)) return 3;
    if (Load_IsFailed(load_)) return 2;
    return Load_IsComplete(load_) ? 1 : 0;
  }
  void Abort() override {
    if (ref_) {
      Load_StopJob(load_);
    } else {
      Load_Abort(load_);
    }
  }
  std::string Url() override { return Str_AtomText(Load_GetFullUrl(load_)); }
  LoadHandle Load() const { return load_; }

 private:
  EngineInstance* engine_;
  LoadHandle load_;
  LoadRef* ref_ = nullptr;  // the shared job reference, once taken
  LoadHandleRecord view_{};
  MemHandle locked_ = nullptr;
};

// ---- The environment ----

FrameRecord* FrameOf(PluginInstance* instance) {
  return static_cast<FrameRecord*>(instance->frame);
}

int PostRequest(void* context, PluginHost* host, PluginInstance* instance, int32_t type_id) {
  PluginRecord* plugin = instance->chosen;
  const PluginDescriptor* d = plugin->descriptor;
  return Eng_PostPluginRequest(Engine(context), reinterpret_cast<intptr_t>(host),
                               reinterpret_cast<intptr_t>(plugin),
                               reinterpret_cast<intptr_t>(instance),
                               reinterpret_cast<intptr_t>(instance->frame), type_id,
                               instance->type_text.c_str(), nullptr, Plg_BufText(d->name),
                               Plg_BufText(d->description));
}

// The queued start questions of an instance: each one met is counted.
struct QuestionsOf {
  PluginInstance* instance;
  int found;
};

int IsQuestionOf(const EngineMessage* message, intptr_t argument) {
  auto* of = reinterpret_cast<QuestionsOf*>(argument);
  if (message->type != ENG_MSG_PLUGIN_REQUEST ||
      Eng_MessageWord(message, eng_words::W_PLUGIN_REQUEST) !=
          reinterpret_cast<intptr_t>(of->instance))
    return 0;
  ++of->found;
  return 1;
}

int CancelRequest(void* context, PluginHost*, PluginInstance* instance) {
  QuestionsOf of{instance, 0};
  const MessageFilter filter = {ENG_FILTER_TEST, reinterpret_cast<intptr_t>(&of),
                                reinterpret_cast<intptr_t>(&IsQuestionOf), 0};
  Eng_CancelMessages(&Engine(context)->queue, &filter);
  return of.found > 0 ? 1 : 0;
}

void* CreateWindow(void*, PluginInstance* instance, void** native) {
  FrameRecord* f = FrameOf(instance);
  if (!f || !f->view || !f->view->plugins) return nullptr;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (!ops.create_window) return nullptr;
  // Every plug-in gets a host window: its paint and input reach the
  // plug-in's event function. The plug-in's NPWindow names the window's
  // native handle, in which a plug-in may make windows of its own.
  intptr_t record[4] = {0, 0, 0, 0};
  CPluginHostWnd* window = ops.create_window(f->drawing_target, instance->width, instance->height,
                                             f, instance, record);
  if (window) {
    *native = window->window;
  } else {
    // The instance goes on without a window; the user is told.
    Eng_PostInputError(f->frame_class->engine, ENG_NOTICE_ENGINE, nullptr,
                       ENG_NOTICE_CONTENT_ERROR_2, nullptr, 0);
  }
  return window;
}

void ResizeWindow(void*, PluginInstance* instance) {
  FrameRecord* f = FrameOf(instance);
  if (!f || !f->view || !f->view->plugins) return;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (ops.resize_window)
    ops.resize_window(f->drawing_target, static_cast<CPluginHostWnd*>(instance->port_window),
                      instance->width, instance->height);
}

void DestroyWindow(void*, PluginInstance* instance) {
  FrameRecord* f = FrameOf(instance);
  if (!f || !f->view || !f->view->plugins) return;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (ops.destroy_window) ops.destroy_window(static_cast<CPluginHostWnd*>(instance->port_window));
}

std::string ResolveUrl(void* context, PluginInstance* instance, const char* text) {
  StrAtom base = Frm_GetDocumentUrl(FrameOf(instance));
  StrAtom out = nullptr;
  int32_t scheme = -1;
  if (Url_ResolveRelative(base, text, int32_t(std::strlen(text)), &Engine(context)->schemes, &out,
                          &scheme) != 0 ||
      !out)
    return std::string();
  std::string resolved = Str_AtomText(out);
  Str_AtomRelease(out);
  return resolved;
}

// A request of the instance's document for a resolved URL: 0, or the
// plug-in interface code.
NPError InitRequest(EngineInstance* engine, PluginInstance* instance, LoadRequest* request,
                    uint32_t flags, const std::string& url, int post,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::string& body) {
  StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
  if (!atom) return NPERR_OUT_OF_MEMORY_ERROR;
  std::memset(request, 0, sizeof *request);
  const int32_t made = Load_InitRequest(request, &engine->loader_context, flags,
                                        post ? int32_t(LOAD_METHOD_POST) : int32_t(LOAD_METHOD_GET),
                                        Frm_GetDocumentUrl(FrameOf(instance)), atom, -1, nullptr);
  Str_AtomRelease(atom);
  if (made != 0) return made == LOAD_ERR_NO_MEMORY ? NPError(NPERR_OUT_OF_MEMORY_ERROR) : NPError(NPERR_GENERIC_ERROR);
  bool ok = true;
  for (auto& [name, value] : headers)
    ok = ok && Load_AddRequestHeader(request, name.data(), int32_t(name.size()), value.data(),
                                     int32_t(value.size()));
  if (ok && post)
    ok = Load_SetRequestRawBody(request, nullptr, body.data(), int32_t(body.size())) != 0;
  if (!ok) {
    Load_FreeRequest(request);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  return NPERR_NO_ERROR;
}

PluginStreamSource* StartLoad(void* context, PluginInstance* instance, const std::string& url,
                              int post,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              const std::string& body, NPError* result) {
  EngineInstance* engine = Engine(context);
  LoadRequest request;
  *result = InitRequest(engine, instance, &request, kPluginRequestFlags, url, post, headers, body);
  if (*result != NPERR_NO_ERROR) return nullptr;
  LoadHandle load = nullptr;
  const int32_t started = Load_StartRequest(&engine->loader_context, &request, &load);
  Load_FreeRequest(&request);
  if (started != 0 || !load) {
    *result = started == LOAD_ERR_NO_MEMORY ? NPError(NPERR_OUT_OF_MEMORY_ERROR) : NPError(NPERR_GENERIC_ERROR);
    return nullptr;
  }
  auto* source = new (std::nothrow) LoadSource(engine, load);
  if (!source) {
    Load_Abort(load);
    Load_ReleaseHandle(load);
    *result = NPERR_OUT_OF_MEMORY_ERROR;
  }
  return source;
}

FrameRecord* TargetFrame(PluginInstance* instance, const std::string& target) {
  FrameRecord* f = FrameOf(instance);
  if (!f || target.empty()) return nullptr;
  StrAtom name = Str_AtomFromBytes(target.data(), int32_t(target.size()));
  if (!name) return nullptr;
  FrameRecord* found = Page_ResolveTarget(f->view, f, name);
  Str_AtomRelease(name);
  return found;
}

std::string TargetOrigin(void*, PluginInstance* instance, const std::string& target) {
  FrameRecord* frame = TargetFrame(instance, target);
  return frame ? Plg_OriginOf(Str_AtomText(Frm_GetDocumentUrl(frame))) : std::string();
}

NPError LoadInTarget(void* context, PluginInstance* instance, const std::string& url,
                     const std::string& target, int post,
                     const std::vector<std::pair<std::string, std::string>>& headers,
                     const std::string& body) {
  EngineInstance* engine = Engine(context);
  LoadRequest request;
  NPError made =
      InitRequest(engine, instance, &request, kPluginRequestFlags, url, post, headers, body);
  if (made != NPERR_NO_ERROR) return made;
  FrameRecord* frame = TargetFrame(instance, target);
  int done = 0;
  if (frame) {
    done = Frm_LoadRequest(frame, FrameOf(instance), &request, 0);
  } else {
    StrAtom name = Str_AtomFromBytes(target.data(), int32_t(target.size()));
    FrameRecord* from = FrameOf(instance);
    done = name && from && Frm_RequestOpenWindow(from, name, nullptr, &request);
    if (name) Str_AtomRelease(name);
  }
  Load_FreeRequest(&request);
  return done ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

// The instance's box is drawn again (the whole view when it has none
// yet): its paint shows and places the window, which a start answered after
// the box was first drawn has only now.
void Invalidate(void*, PluginInstance* instance) {
  FrameRecord* f = FrameOf(instance);
  if (!f || !f->drawing_target) return;
  Viewport* vp = &f->viewport;
  const DomTree* dom = vp->tree.document;
  CellRef record = 0;
  if (dom && instance->node && Doc_NodeType(dom, CellRef(instance->node)) == &kDomElementType)
    record =
        CellRef(static_cast<const DomElementPayload*>(Doc_NodePayload(dom, CellRef(instance->node)))
                    ->renderRecord);
  Rect rect = {};
  if (!record || !Page_GetElementRect(f, record, &rect)) Page_GetViewportRect(vp, &rect);
  Page_ClipToViewport(vp);
  Frm_InvalidateRect(&f->draw, &rect);
  Frm_FlushRepaint(&f->draw);
  Eng_WakeHost(f->frame_class->engine);
}

// A refused start: the OBJECT or APPLET is built again with its content.
void Refused(void*, PluginInstance* instance) {
  Html_ShowObjectContent(FrameOf(instance), CellRef(instance->node));
}

bool MakeTempFile(void*, std::string* device_name, std::string* host_path) {
  char* name = Port_MakeTempFileName();
  if (!name) return false;
  *device_name = name;
  Port_FreeTempFileName(name);
  const std::u16string wide = Dev_Utf8ToUtf16(*device_name);
  *host_path = Dev_HostFilePath(wide.c_str());
  return !host_path->empty();
}

uint32_t Ticks(void*) {
  return Port_GetEngineTicks();
}

void Wake(void* context) {
  Eng_WakeHost(Engine(context));
}

int32_t LookupType(void* context, const char* text) {
  return Mime_LookupType(&Engine(context)->content_types, text, int32_t(std::strlen(text)),
                         MIME_BY_NAME);
}

// Handler 0 is a binding too: a type no handler served before the plug-in
// took it goes back to none (its documents take the default's way).
intptr_t BindType(void* context, int32_t type_id, intptr_t handler) {
  CellRef previous = 0;
  Frm_SetContentHandler(&Engine(context)->doc_types, type_id, CellRef(handler), &previous);
  return intptr_t(previous);
}

intptr_t TypeHandler(void* context, int32_t type_id) {
  return intptr_t(DocType_EntryForType(&Engine(context)->doc_types, type_id));
}

PluginMessageBoxFn& MessageBoxHook() {
  static PluginMessageBoxFn hook = nullptr;
  return hook;
}

// Owned by the shell's main frame when the shell has said how.
void ReportLoadError(void*) {
  const char16_t* text = u"Error occurred loading plug-in.";
  if (PluginMessageBoxFn box = MessageBoxHook()) {
    box(text, u"Browser Error", MB_ICONSTOP);
  } else {
    MessageBoxW(nullptr, text, u"Browser Error", MB_ICONSTOP);
  }
}

intptr_t AppliedSetting(void* context, int32_t id) {
  return id >= 0 && id < ENG_SETTING_COUNT ? Engine(context)->applied[id] : 0;
}

std::string AppliedText(void* context, int32_t id) {
  const intptr_t value = AppliedSetting(context, id);
  if (!value) return std::string();
  // The proxy host is kept as an atom, the exception list as a text.
  return id == 118 ? Str_AtomText(reinterpret_cast<StrAtom>(value))
                   : Plg_BufText(reinterpret_cast<StrBuf>(value));
}

std::string BaseUrl(void*, PluginInstance* instance) {
  StrAtom base = Plg_GetBaseUrlAtom(&instance->npp);
  return base ? std::string(Str_AtomText(base), size_t(Str_AtomLength(base))) : std::string();
}

void* PlatformTable(void*, PluginInstance* instance) {
  FrameRecord* f = FrameOf(instance);
  return f && f->view ? const_cast<PluginPlatformTable*>(f->view->plugins) : nullptr;
}

// A script's plugins.refresh(true): the views that hold instances load
// again (switching a plug-in on or off is the options page's).
void Rescan(void* context) {
  Plg_ReloadPluginViews(&static_cast<EngineHost*>(context)->host, 1);
}

// ---- The engine's hooks ----

int32_t Service(void* context) {
  PluginHost* host = &static_cast<EngineHost*>(context)->host;
  int32_t next = Plg_ServiceStreams(host);
  Plg_ServiceInstances(host);
  return std::min(next, Plg_NextInstanceTimer(host));
}

int32_t ServiceIdle(void*) {
  return kIdle;
}

CellRef ObjectRecordOf(FrameRecord* frame, PluginInstance* instance);

intptr_t SendEvent(void* context, FrameRecord*, void* plugin, InputEvent* event) {
  PluginHost* host = &static_cast<EngineHost*>(context)->host;
  auto* instance = static_cast<PluginInstance*>(plugin);
  if (!Plg_IsLive(host, instance)) return 0;
  PluginEvent e{};
  e.kind = int32_t(event->type);
  e.x = int32_t(event->x);
  e.y = int32_t(event->y);
  e.modifiers = int32_t(event->modifiers);
  e.key = int32_t(event->key);
  e.character = int32_t(event->character);
  for (int i = 0; i < 4; ++i) e.rect[i] = int32_t(event->rect[i]);
  e.target = reinterpret_cast<intptr_t>(event->target);
  e.button = int32_t(event->button);
  if (e.kind == PLUGIN_EVENT_PEN_DOWN) {
    // The pen goes down only on a plug-in that stands in the page: its
    // object takes the page's focus, as a tap on any other item would.
    int32_t x, y, w, h;
    FrameRecord* frame = FrameOf(instance);
    if (!frame || !Plg_GetInstanceRect(instance, &x, &y, &w, &h)) return 0;
    const CellRef record = ObjectRecordOf(frame, instance);
    if (record != 0 && frame->view) Page_SetFocus(frame->view, frame, intptr_t(record), 0, 0, 0);
    if (!Plg_IsLive(host, instance)) return 0;  // a focus handler ended it
  }
  return Plg_SendEvent(host, instance, &e);
}

void SetRequestState(intptr_t host, intptr_t request, int32_t state) {
  auto* h = reinterpret_cast<PluginHost*>(host);
  for (EngineHost* e : Hosts())
    if (&e->host == h) Plg_AnswerStart(h, reinterpret_cast<PluginInstance*>(request),
                                       state == kAllowed);
}

int RunRequest(intptr_t, intptr_t, StrBuf, intptr_t) {
  return 1;  // the answer started every instance that waited on it
}

void SetUserAgent(void* context, const char* text) {
  Plg_SetUserAgent(&static_cast<EngineHost*>(context)->host, text);
}

int SetTypeMode(void* context, int32_t content_type, int enable, int full_page) {
  return Plg_SetTypeFlags(&static_cast<EngineHost*>(context)->host, content_type, enable,
                          full_page);
}

int SetClassIdMode(void* context, const char* class_id, int32_t length, int enable) {
  return Plg_SetClassIdEnabled(&static_cast<EngineHost*>(context)->host, class_id, length,
                               enable);
}

int FocusElement(void* context, PageObject* page, intptr_t node) {
  if (node == 0) return 0;
  for (auto& i : static_cast<EngineHost*>(context)->host.instances)
    if (i->page == page && i->node == node) return Plg_FocusInstanceWindow(i.get());
  return 0;
}

void CountLoad(void*, void* page, int32_t delta) {
  FrameRecord* f = static_cast<PageObject*>(page)->frame;
  if (f != nullptr && f->view != nullptr)
    Page_ChangePendingLoads(f->view, delta, f, nullptr, NAV_COUNT_RESOURCE);
}

void AbortDocumentLoad(void*, void* page) {
  FrameRecord* f = static_cast<PageObject*>(page)->frame;
  if (f != nullptr && f->document_load != 0) Load_Abort(reinterpret_cast<LoadHandle>(f->document_load));
}

void PageReset(void* context, PageObject* page) {
  Plg_DestroyPageInstances(&static_cast<EngineHost*>(context)->host, page);
}

void StopLoads(void* context, PageObject* page) {
  Plg_StopPageStreams(&static_cast<EngineHost*>(context)->host, page);
}

void PageStreamLoads(void* context, PageObject* page, void (*visit)(void*, LoadHandle),
                     void* argument) {
  for (const auto& stream : static_cast<EngineHost*>(context)->host.streams) {
    if (stream->page != page || !stream->object_data) continue;
    if (const auto* source = dynamic_cast<const LoadSource*>(stream->source.get()))
      visit(argument, source->Load());
  }
}

int Start(EngineInstance* engine) {
  auto* e = new (std::nothrow) EngineHost();
  if (!e) return 0;
  try {
    Hosts().push_back(e);
  } catch (const std::bad_alloc&) {
    delete e;
    return 0;
  }
  e->engine = engine;
  Plg_InitHost(&e->host, engine);
  PluginHostEnv& env = e->host.env;
  env.context = e;
  env.post_request = PostRequest;
  env.cancel_request = CancelRequest;
  env.create_window = CreateWindow;
  env.resize_window = ResizeWindow;
  env.destroy_window = DestroyWindow;
  env.start_load = StartLoad;
  env.load_in_target = LoadInTarget;
  env.target_origin = TargetOrigin;
  env.invalidate = Invalidate;
  env.refused = Refused;
  env.make_temp_file = MakeTempFile;
  env.ticks = Ticks;
  env.wake = Wake;
  env.resolve_url = ResolveUrl;
  env.lookup_type = LookupType;
  env.bind_type = BindType;
  env.type_handler = TypeHandler;
  env.full_page_handler = intptr_t(
      DocType_GetDocEntry(&engine->doc_types, reinterpret_cast<intptr_t>(&engine->object_builder.base), 0));
  env.report_load_error = ReportLoadError;
  env.applied_setting = AppliedSetting;
  env.applied_text = AppliedText;
  env.platform_table = PlatformTable;
  env.base_url = BaseUrl;
  env.rescan = Rescan;
  env.count_load = CountLoad;
  env.abort_document_load = AbortDocumentLoad;
  e->hooks = PluginHostHooks{};
  e->hooks.context = e;
  e->hooks.service = Service;
  e->hooks.service_idle = ServiceIdle;
  e->hooks.send_event = SendEvent;
  e->hooks.set_request_state = SetRequestState;
  e->hooks.run_request = RunRequest;
  e->hooks.page_reset = PageReset;
  e->hooks.stop_loads = StopLoads;
  e->hooks.page_stream_loads = PageStreamLoads;
  e->hooks.registry = &e->host.access;
  e->hooks.set_user_agent = SetUserAgent;
  e->hooks.set_type_mode = SetTypeMode;
  e->hooks.set_class_id_mode = SetClassIdMode;
  e->hooks.focus_element = FocusElement;
  engine->plugins = &e->hooks;
  // Settings applied before the host started: their user agent.
  if (const intptr_t agent = engine->applied[ENG_SET_USER_AGENT]) {
    StrBuf buf = reinterpret_cast<StrBuf>(agent);
    Plg_SetUserAgent(&e->host, static_cast<const char*>(Mem_LockBuffer(buf)));
    Mem_UnlockBuffer(buf);
  }
  return 1;
}

void End(EngineInstance* engine) {
  auto& hosts = Hosts();
  for (auto it = hosts.begin(); it != hosts.end(); ++it) {
    EngineHost* e = *it;
    if (e->engine != engine) continue;
    if (engine->plugins == &e->hooks) engine->plugins = nullptr;
    Plg_TermHost(&e->host);
    hosts.erase(it);
    delete e;
    return;
  }
}

const PluginModuleHooks kModule = {Start, End};

// ---- The object host ----

intptr_t FindPlugin(void*, const char* type, int32_t type_length, const char* class_id,
                    int32_t class_id_length, const char* url, int32_t url_length,
                    intptr_t* type_entry) {
  *type_entry = 0;
  if (Hosts().empty()) return 0;
  PluginTypeEntry* entry = nullptr;
  PluginRecord* plugin = Plg_FindPlugin(&Hosts().back()->host, type, type_length, class_id,
                                        class_id_length, url, url_length, &entry);
  *type_entry = reinterpret_cast<intptr_t>(entry);
  return reinterpret_cast<intptr_t>(plugin);
}

// A new object-data stream of the page over a running load; `own` when
// the host started the load for it (it then counts in the view's pending
// loads), not for a frame's document load handed over.
int32_t AddObjectStream(PluginHost* host, PageObject* page, LoadHandle load, intptr_t element,
                        bool own) {
  auto* source = new (std::nothrow) LoadSource(EngineOfFrame(page->frame), load);
  if (!source) return -6;
  PluginStream* stream = Plg_AddStream(host, page, element, true,
                                       std::unique_ptr<PluginStreamSource>(source), nullptr, nullptr);
  if (!stream) return -6;
  if (own) Plg_CountStreamLoad(host, stream);
  for (auto& i : host->instances)
    if (i->page == page && i->element == element) Plg_BindObjectStream(host, i.get());
  return 0;
}

int32_t LoadObjectData(void*, PageObject* page, StrAtom base, const char* url, int32_t length,
                       int32_t, intptr_t embed_record, LoadHandle* load) {
  *load = nullptr;
  PluginHost* host = HostOfPage(page);
  if (!host) return -8;
  page->flags |= PAGE_HAS_PLUGIN_DATA;
  // A document shown in an OBJECT's own frame starts no embedded content
  // of its own.
  if (page->frame && (static_cast<FrameRecord*>(page->frame)->flags & FRAME_OBJECT)) return 0;
  EngineInstance* engine = EngineOfFrame(page->frame);
  StrAtom resolved = nullptr;
  // The attribute is read in the document's charset, as the page's own
  // links are (a SMIL page has no HTML state: UTF-8).
  const HtmlLayoutState* state = Html_StateOfFrame(page->frame);
  const int32_t charset = state && state->page.charset >= 0 ? state->page.charset : int32_t{CS_UTF8};
  const int32_t made = Doc_ResolveUrlAttribute(base, url, length, charset, charset,
                                               &engine->schemes, nullptr, &resolved, nullptr);
  if (made != 0 || !resolved) {
    if (resolved) Str_AtomRelease(resolved);
    return made == -6 ? -6 : -8;
  }
  // An object of the page's own URL would load the page into itself, in
  // whatever form the URL is written.
  StrAtom own = Frm_GetDocumentUrl(page->frame);
  const bool single = (page->flags & kSingleObjectPage) != 0;
  if (!single && own && Url_Equal(own, resolved, URL_PART_ALL)) {
    Str_AtomRelease(resolved);
    return -8;
  }
  LoadRequest request;
  int32_t started = Page_InitDocumentRequest(page, &request, kObjectDataFlags, resolved);
  Str_AtomRelease(resolved);
  if (started != 0) return started == LOAD_ERR_NO_MEMORY ? -6 : -8;
  LoadHandle handle = nullptr;
  started = Load_StartRequest(&engine->loader_context, &request, &handle);
  Load_FreeRequest(&request);
  if (started != 0 || !handle) return started == LOAD_ERR_NO_MEMORY ? -6 : -8;
  const int32_t added = AddObjectStream(host, page, handle, embed_record, true);
  if (added != 0) {
    Load_Abort(handle);
    Load_ReleaseHandle(handle);
  }
  return added;
}

int32_t StreamFrameLoad(void*, PageObject* page, StrAtom, LoadHandle load, intptr_t embed_record) {
  PluginHost* host = HostOfPage(page);
  if (!host) return -8;
  return AddObjectStream(host, page, load, embed_record, false);
}

int CreateInstance(void*, PageObject* page, intptr_t embed_record, const ObjectParamList* args,
                   int32_t width, int32_t height, intptr_t* window) {
  PluginHost* host = HostOfPage(page);
  if (!host) return -1;
  for (auto& i : host->instances) {
    if (i->page != page || i->element != embed_record) continue;
    if (i->width != width || i->height != height) Plg_SetInstanceSize(host, i.get(), width, height);
    *window = reinterpret_cast<intptr_t>(i->port_window);
    return 1;
  }
  try {
    PluginObjectParams p{};
    p.frame = page->frame;
    p.page = page;
    p.element = embed_record;
    p.node = static_cast<const EmbedRecord*>(Coll_TreePayload(&page->store, CellRef(embed_record)))
                 ->value;
    p.document_url = Str_AtomText(Frm_GetDocumentUrl(page->frame));
    if (args) {
      if (args->url) p.data_url.assign(args->url, size_t(std::max(0, args->url_length)));
      if (args->type) p.mime_type.assign(args->type, size_t(std::max(0, args->type_length)));
      if (args->class_id)
        p.class_id.assign(args->class_id, size_t(std::max(0, args->class_id_length)));
      for (int32_t k = 0; k < args->count; ++k) {
        p.names.emplace_back(args->names[k] ? args->names[k] : "");
        p.values.emplace_back(args->values[k] ? args->values[k] : "");
      }
    }
    p.width = width;
    p.height = height;
    p.full_page = (page->flags & kSingleObjectPage) != 0;
    PluginInstance* instance = nullptr;
    const int32_t made = Plg_CreateObjectInstance(host, p, &instance);
    if (made == -6) return 0;
    // The site was refused before: the element shows its content.
    if (made == -8 && !Html_ShowObjectContent(page->frame, CellRef(p.node))) return 0;
    if (made != 0 || !instance) return -1;
    *window = reinterpret_cast<intptr_t>(instance->port_window);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Shows or hides the instance's window (a no-op without one).
void ShowInstanceWindow(PluginInstance* instance, bool show) {
  FrameRecord* f = FrameOf(instance);
  if (!instance->port_window || !f || !f->view || !f->view->plugins) return;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (ops.show_window)
    ops.show_window(0, static_cast<CPluginHostWnd*>(instance->port_window), show ? 1 : 0);
  if (show) {
    instance->flags |= PLUGIN_INSTANCE_SHOWN;
  } else {
    instance->flags &= ~uint32_t{PLUGIN_INSTANCE_SHOWN};
  }
}

void HideObjectWindow(void*, PageObject* page, intptr_t embed_record) {
  PluginHost* host = HostOfPage(page);
  PluginInstance* instance = host ? Plg_FindElementInstance(host, page, embed_record) : nullptr;
  if (instance) ShowInstanceWindow(instance, false);
}

void DestroyObjectInstance(void*, PageObject* page, intptr_t embed_record) {
  if (PluginHost* host = HostOfPage(page)) Plg_DestroyElementInstances(host, page, embed_record);
}

int32_t CallObjectInstance(void*, PageObject* page, intptr_t embed_record, int query,
                           int32_t code, intptr_t argument) {
  PluginHost* host = HostOfPage(page);
  PluginInstance* instance = host ? Plg_FindElementInstance(host, page, embed_record) : nullptr;
  return instance ? Plg_InstanceCall(host, instance, query, code, argument) : -5;
}

const PluginObjectHost kObjectHost = {
    nullptr,        FindPlugin,       LoadObjectData,        StreamFrameLoad,
    CreateInstance, HideObjectWindow, DestroyObjectInstance, CallObjectInstance};

// ---- Windows over their boxes ----

// The instance a plug-in object box stands for (its record word names the
// element's embed record), null none.
PluginInstance* InstanceOfBox(RenderTree* tree, CellRef item) {
  auto* page = static_cast<PageObject*>(tree->page);
  PluginHost* host = HostOfPage(page);
  if (!host || Box_Kind(tree, item) != BOX_KIND_PLUGIN) return nullptr;
  return Plg_FindElementInstance(host, page, intptr_t(Box_GetRef(tree, item, kObjectBoxRecord)));
}

// The focus record of the instance's object, 0 when the object is no
// focus item of the page.
CellRef ObjectRecordOf(FrameRecord* frame, PluginInstance* instance) {
  PageObject* page = &frame->page;
  for (int32_t n = 0; CellRef record = Page_ElementRecordAt(page, n); ++n) {
    const PageElementRecord* element = Page_ElementAt(page, record);
    if ((element->flags & PEL_PLUGIN) && element->node == instance->node) return record;
  }
  return 0;
}

// Moves the window to the content rectangle (view coordinates); the
// NPWindow follows, so the plug-in's box queries answer where it shows.
void PlaceInstanceWindow(PluginInstance* instance, const Rect* content) {
  FrameRecord* f = FrameOf(instance);
  if (!f || !f->view || !f->view->plugins) return;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (ops.move_window)
    ops.move_window(0, static_cast<CPluginHostWnd*>(instance->port_window), content->x, content->y);
  instance->window.x = content->x;
  instance->window.y = content->y;
}

void ShowBoxWindow(RenderTree* tree, uint32_t, CellRef item, const Rect* content) {
  PluginInstance* instance = InstanceOfBox(tree, item);
  if (!instance || !instance->port_window) return;
  PlaceInstanceWindow(instance, content);
  if (!(instance->flags & PLUGIN_INSTANCE_SHOWN)) ShowInstanceWindow(instance, true);
}

void HideBoxWindow(RenderTree* tree, uint32_t, CellRef item) {
  PluginInstance* instance = InstanceOfBox(tree, item);
  if (instance && (instance->flags & PLUGIN_INSTANCE_SHOWN)) ShowInstanceWindow(instance, false);
}

// A shown window follows its box; a hidden one waits for the paint.
void MoveBoxWindow(RenderTree* tree, uint32_t, CellRef item, const Rect* content) {
  PluginInstance* instance = InstanceOfBox(tree, item);
  if (instance && instance->port_window && (instance->flags & PLUGIN_INSTANCE_SHOWN))
    PlaceInstanceWindow(instance, content);
}

const PaintWindowHooks kWindowHooks = {ShowBoxWindow, HideBoxWindow, MoveBoxWindow};

// The instance takes the size its box is laid out at: the box's size comes
// from the page's scaled lengths and the line's width, so a window kept at
// the size the element asked for would leave part of its box blank, or
// stand out of it.
void SetBoxObjectSize(RenderTree* tree, CellRef item, int32_t width, int32_t height) {
  PluginInstance* instance = InstanceOfBox(tree, item);
  if (instance && (instance->width != width || instance->height != height))
    Plg_SetInstanceSize(HostOfPage(static_cast<PageObject*>(tree->page)), instance, width, height);
}

const lay::PluginSizeHooks kSizeHooks = {SetBoxObjectSize};

void* InstanceWindow(void* instance) {
  for (EngineHost* e : Hosts())
    for (auto& i : e->host.instances)
      if (i.get() == instance) return i->port_window;
  return nullptr;
}

// ---- The browser core's discovery ----

// The host of an engine the shell set up, or null.
EngineHost* ShellHostOf(EngineInstance* engine) {
  for (EngineHost* e : Hosts())
    if (e->engine == engine && e->shell_host && engine->plugins == &e->hooks) return e;
  return nullptr;
}

int RegisterBuiltins(void*, EngineInstance* engine, const void*) {
  EngineHost* e = ShellHostOf(engine);
  if (!e) return 0;
  // The order decides which plug-in a shared type goes to and the order
  // of the list and of navigator.plugins.
  Plg_RegisterMngPlugin(&e->host);
  if (PluginBuiltinRegistrar flash = Plg_FlashRegistrarSlot()) flash(&e->host);
  Plg_RegisterSvgPlugin(&e->host, &engine->font_services);
  return 1;
}

int LoadLibrary(void*, EngineInstance* engine, const char16_t* path) {
  EngineHost* e = ShellHostOf(engine);
  return e ? Plg_RegisterLibraryPlugin(&e->host, path) : 0;
}

void BuildList(void*, EngineInstance* engine) {
  if (EngineHost* e = ShellHostOf(engine)) e->list.Build(&e->host);
}

void SetTypeHandling(void*, EngineInstance* engine, int32_t type_id, int32_t mode) {
  if (EngineHost* e = ShellHostOf(engine)) Plg_SetTypeHandling(&e->host, type_id, mode);
}

const PluginLoader kLoader = {nullptr, RegisterBuiltins, LoadLibrary, BuildList, SetTypeHandling};

}  // namespace

void Plg_InstallEngineHost() {
  Eng_SetPluginModuleHooks(&kModule);
  Plg_InstallObjectHost(&kObjectHost);
  Plg_InstallInstanceWindow(InstanceWindow);
  Paint_InstallPluginWindowHooks(&kWindowHooks);
  lay::Lay_InstallPluginSizeHooks(&kSizeHooks);
}

void Plg_SetMessageBoxHook(PluginMessageBoxFn hook) {
  MessageBoxHook() = hook;
}

void Plg_RemoveEngineHost() {
  if (Eng_PluginModuleHooks() == &kModule) Eng_SetPluginModuleHooks(nullptr);
  if (Plg_ObjectHostSlot() == &kObjectHost) Plg_InstallObjectHost(nullptr);
  if (Plg_InstanceWindowSlot() == InstanceWindow) Plg_InstallInstanceWindow(nullptr);
  if (Plg_GetLoader() == &kLoader) Plg_SetLoader(nullptr);
  if (Paint_PluginWindowHooks() == &kWindowHooks) Paint_InstallPluginWindowHooks(nullptr);
  if (lay::Lay_PluginSizeHooks() == &kSizeHooks) lay::Lay_InstallPluginSizeHooks(nullptr);
}

int Plg_InitShellHost(EngineInstance* engine) {
  if (!Plg_HostOf(engine)) return 0;
  for (EngineHost* e : Hosts())
    if (e->engine == engine) e->shell_host = true;
  Plg_SetLoader(&kLoader);
  return 1;
}

void Plg_TermShellHost(EngineInstance* engine) {
  bool others = false;
  for (EngineHost* e : Hosts()) {
    if (e->engine != engine) {
      others |= e->shell_host;
      continue;
    }
    if (!e->shell_host) continue;
    // Pages normally took their instances with them; what is left ends
    // now, while the libraries' callers still stand.
    for (auto& plugin : e->host.plugins) Plg_DestroyPluginInstances(&e->host, plugin.get());
    e->shell_host = false;
  }
  if (!others && Plg_GetLoader() == &kLoader) Plg_SetLoader(nullptr);
}

int Plg_FocusInstanceWindow(PluginInstance* instance) {
  FrameRecord* f = instance ? FrameOf(instance) : nullptr;
  if (!f || !instance->port_window || !f->view || !f->view->plugins) return 0;
  const PluginPlatformOps ops = Port_PluginOps(f->view->plugins);
  if (!ops.focus_window) return 0;
  ops.focus_window(0, static_cast<CPluginHostWnd*>(instance->port_window));
  return 1;
}

CPluginList* Plg_PluginListOf(EngineInstance* engine) {
  for (EngineHost* e : Hosts())
    if (e->engine == engine) return &e->list;
  return nullptr;
}

PluginHost* Plg_HostOf(EngineInstance* engine) {
  if (!engine || !engine->plugins) return nullptr;
  for (EngineHost* e : Hosts())
    if (e->engine == engine) return &e->host;
  return nullptr;
}

int Plg_VisibleInstanceRect(FrameRecord* frame, const PluginInstance* instance, const Rect* rect,
                            Rect* out) {
  Rect box{};
  if (frame == nullptr || !Plg_GetInstanceRect(instance, &box.x, &box.y, &box.width, &box.height))
    return 0;
  Rect view;
  if (rect != nullptr) {
    view = *rect;
  } else {
    Page_GetViewportRect(&frame->viewport, &view);
  }
  return Rect_Intersect(&box, &view, out) ? 1 : 0;
}

void Plg_ReloadPluginViews(PluginHost* host, int reload) {
  auto* engine = static_cast<EngineInstance*>(host->engine);
  const FrameServices* f = engine ? engine->frames : nullptr;
  if (!reload || !f || !f->first_view || !f->next_view || !f->view_of) return;
  // The views are chosen first: a reload destroys the instances it finds.
  std::vector<EngineView*> views;
  for (int32_t ring : {ENG_RING_BASE, ENG_RING_HOST}) {
    for (EngineView* view = f->first_view(f->context, ring); view != nullptr;
         view = f->next_view(f->context, view)) {
      for (auto& instance : host->instances) {
        auto* frame = static_cast<FrameRecord*>(instance->frame);
        if (frame && f->view_of(f->context, frame) == view) {
          views.push_back(view);
          break;
        }
      }
    }
  }
  for (EngineView* view : views) Eng_ReloadView(engine, view, 0);
}
