// The plug-in host of an engine instance: the registry of plug-ins (the
// built-in ones and the libraries the shell finds), their instances on
// pages, the data streams that feed them and the two browser tables they
// call back through.
//
// Does not: draw (instances draw through the platform table of their
// view), decide which element is an object (the HTML handling asks through
// the object host), or load anything itself: loads, start questions and
// windows go through the host's environment table, which the engine
// binding fills (plugins/engine_binding.h) and tests replace.
//
// Limits: one host per engine instance; every call runs on the engine's
// thread. A library plug-in starts on a site only after the user allowed
// it (the answer is kept per site and plug-in for the run); a built-in
// plug-in starts at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/strings.h"
#include "plugins/npapi.h"
#include "plugins/plugin_registry.h"

struct PluginHost;
struct PluginRecord;
// The text of an engine string buffer ("" for none); read without moving.
inline const char* Plg_BufText(StrBuf buf) {
  return buf ? static_cast<const char*>(*buf) : "";
}
struct PluginInstance;
struct PluginStream;
struct ObjectParamList;

// The registration record a plug-in fills and hands to Plg_RegisterPlugin.
// The registry copies it whole (size bytes), so a plug-in may append
// private words after `private_word`.
struct PluginDescriptor {
  uint32_t size;   // bytes, private words included; at least sizeof(PluginDescriptor)
  uint32_t flags;  // bit 0: streams read through a shared job reference
  StrBuf name;
  StrBuf description;
  StrBuf mime_types;         // '|'-separated
  StrBuf suffixes;           // '|'-separated, one extension list per type ("svg, svgz")
  StrBuf class_ids;          // '|'-separated, or null
  StrBuf type_descriptions;  // '|'-separated, one per type
  // Called before the plug-in's first instance (nonzero: ready) and after
  // its last one.
  int (*global_init)(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
  void (*global_shutdown)(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
  NPPluginFuncs funcs;      // the plug-in's functions; unimplemented ones null
  NP_ShutdownFn np_shutdown;  // libraries: their NP_Shutdown
  StrAtom library_path;     // libraries: the device path (UTF-8); null for built-ins
  void* module;             // libraries: the loaded module while instances live
  intptr_t reserved[3];     // the registry's own words; 0
  intptr_t private_word;    // the plug-in's global state
};

// One MIME type of a plug-in.
enum : uint32_t {
  PLUGIN_TYPE_DISABLED = 1,
  PLUGIN_TYPE_FULL_PAGE = 2,
};
struct PluginTypeEntry {
  uint32_t flags;       // PLUGIN_TYPE_* bits
  StrAtom mime_type;
  StrAtom suffixes;
  StrBuf description;
  intptr_t previous_handler;  // the document handler of the type before the plug-in took it
  PluginRecord* owner;
};

struct PluginClassIdEntry {
  uint32_t flags;  // bit 0 disabled
  StrAtom class_id;
};

struct PluginRecord {
  std::unique_ptr<intptr_t[]> words;  // the descriptor's copy (size bytes, rounded up)
  PluginDescriptor* descriptor;       // = words
  std::vector<PluginTypeEntry> types;
  std::vector<PluginClassIdEntry> class_ids;
  std::vector<PluginInstance*> instances;  // bound ones, in creation order
};

// Instance flags.
enum : uint32_t {
  PLUGIN_INSTANCE_WINDOWLESS = 1,
  PLUGIN_INSTANCE_WINDOWED = 2,
  PLUGIN_INSTANCE_AUX_CLOSING = 4,  // auxiliary records wait to be closed
  PLUGIN_INSTANCE_POSTED = 8,    // the start question has been asked
  PLUGIN_INSTANCE_ALLOWED = 16,  // the user (or the kind of plug-in) allowed the start
  PLUGIN_INSTANCE_REFUSED = 32,  // refused, or it failed to start
  PLUGIN_INSTANCE_JOB_STREAMS = 64,
  PLUGIN_INSTANCE_STARTED = 128,  // NPP_New succeeded
  PLUGIN_INSTANCE_SHOWN = 256,    // its window shows over its box
};

// A record the host keeps with an instance for the code that made it: its
// close function (which frees it) runs once the record is marked to be
// closed, in the next service pass, or when the instance goes.
enum : uint32_t { PLUGIN_AUX_CLOSE = 1 };
struct PluginAuxRecord {
  uint32_t flags;  // PLUGIN_AUX_CLOSE: to be closed
  void (*close)(PluginHost* host, PluginAuxRecord* record);
};

struct PluginInstance {
  NPP_t npp = {};        // fixed for the instance's life
  NPWindow window = {};
  uint32_t flags = 0;
  PluginHost* host = nullptr;
  PluginRecord* plugin = nullptr;  // null while unbound
  PluginRecord* chosen = nullptr;  // the plug-in it waits to start with (the user's answer)
  void* frame = nullptr;           // the owning frame (FrameRecord)
  void* page = nullptr;            // its page (PageObject)
  intptr_t element = 0;            // the object element's embed record
  intptr_t node = 0;               // the element's DOM node (scripts find the instance by it)
  std::string origin;              // scheme://host:port of the document, for the start question
  std::string document_url;
  std::string type_text;  // the type the plug-in was chosen by (class id text when by class id)
  std::vector<std::string> names, values;  // the element's arguments
  int32_t width = 0, height = 0;
  bool no_box = false;
  bool full_page = false;  // the single-object page of a plug-in document
  void* port_window = nullptr;
  int32_t call_depth = 0;
  // The one periodic timer (services 11 and 12).
  void (*timer)(NPP npp) = nullptr;
  int32_t timer_interval = 0;
  uint32_t timer_due = 0;
  // A built-in plug-in's wait for loads whose progress it reads itself:
  // every service pass (the network's wake runs one when bytes come) asks
  // `wake_ready`, and once it answers true the wait ends and `wake` runs.
  bool (*wake_ready)(NPP npp) = nullptr;
  void (*wake)(NPP npp) = nullptr;
  // The script members the plug-in registered (variable 100), made on the
  // first script access.
  std::unique_ptr<struct PluginScripting> scripting;
  // The auxiliary record and list (see PluginAuxRecord), closed with the
  // instance.
  PluginAuxRecord* aux_record = nullptr;
  std::vector<PluginAuxRecord*> aux_list;
};

// What the host asks of its surroundings. The engine binding fills it for
// a running engine; tests fill their own.
struct PluginHostEnv {
  void* context;
  // Posts the start question for the instance; 1 posted, 0 not.
  int (*post_request)(void* context, PluginHost* host, PluginInstance* instance,
                      int32_t type_id);
  // Makes the instance's window (null: none) with its native handle.
  void* (*create_window)(void* context, PluginInstance* instance, void** native);
  void (*resize_window)(void* context, PluginInstance* instance);
  void (*destroy_window)(void* context, PluginInstance* instance);
  // Starts a load of the resolved URL for the instance's page: the stream
  // source, or null (*result the plug-in interface code).
  struct PluginStreamSource* (*start_load)(void* context, PluginInstance* instance,
                                           const std::string& url, int post,
                                           const std::vector<std::pair<std::string, std::string>>& headers,
                                           const std::string& body, NPError* result);
  // Loads the request (with the plug-in's extra header lines) into the
  // named target frame of the instance (or a new window): the plug-in
  // interface code.
  NPError (*load_in_target)(void* context, PluginInstance* instance, const std::string& url,
                            const std::string& target, int post,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body);
  // The origin of the frame a target names from the instance's frame ("",
  // none there: a new window).
  std::string (*target_origin)(void* context, PluginInstance* instance, const std::string& target);
  // The instance's rectangle must be drawn again.
  void (*invalidate)(void* context, PluginInstance* instance);
  // The instance's start was refused (or failed) after its element was
  // built: the element shows what it shows without a plug-in. Null: the
  // box stays empty.
  void (*refused)(void* context, PluginInstance* instance);
  // A new temporary file name (device form) and its host path; false when
  // none can be made.
  bool (*make_temp_file)(void* context, std::string* device_name, std::string* host_path);
  // Engine ticks in milliseconds.
  uint32_t (*ticks)(void* context);
  // Asks for an engine service pass soon, so that the next wake-up is
  // reckoned again (a timer armed outside the pass, by a script's call).
  void (*wake)(void* context);
  // Resolves the URL text against the document URL; "" when it is bad.
  std::string (*resolve_url)(void* context, PluginInstance* instance, const char* text);
  // The MIME id of a type text (-1 none), and binding a MIME id to the
  // single-object document handler or back to another: the previous.
  int32_t (*lookup_type)(void* context, const char* text);
  intptr_t (*bind_type)(void* context, int32_t type_id, intptr_t handler);
  intptr_t (*type_handler)(void* context, int32_t type_id);  // the handler bound now
  intptr_t full_page_handler;  // the single-object document handler
  // Library plug-ins: an error box ("Error occurred loading plug-in.").
  void (*report_load_error)(void* context);
  // Applied engine settings for the services table: a number, or a text.
  intptr_t (*applied_setting)(void* context, int32_t id);
  std::string (*applied_text)(void* context, int32_t id);
  // The platform table of the instance's view (null none).
  void* (*platform_table)(void* context, PluginInstance* instance);
  // The document's base URL ("" none: the document URL serves).
  std::string (*base_url)(void* context, PluginInstance* instance);
  // Reads the plug-ins' records again (a script's plugins.refresh(true)):
  // the shell's list with its enabled flags. Null: nothing to read.
  void (*rescan)(void* context);
  // Takes back the start question posted for the instance while it still
  // waits to be asked (the instance goes): 1 taken back, 0 none waited.
  // Null: nothing can be taken back.
  int (*cancel_request)(void* context, PluginHost* host, PluginInstance* instance);
  // Raises (+1) or lowers (-1) the pending loads of the page's view: a
  // stream's own load keeps the view busy until it ends. Null: nothing
  // counts.
  void (*count_load)(void* context, void* page, int32_t delta);
  // Gives up the document load of the page's frame (the plug-in of a
  // single-object page wants no more of it). Null: nothing to give up.
  void (*abort_document_load)(void* context, void* page);
};

struct PluginHost {
  void* engine = nullptr;          // the owning EngineInstance
  StrBuf user_agent = nullptr;     // copy, null until set
  const NPNetscapeFuncs* browser = nullptr;
  const intptr_t* services = nullptr;  // the services table, at its size word
  std::vector<std::unique_ptr<PluginRecord>> plugins;         // registration order
  std::vector<std::unique_ptr<PluginInstance>> instances;     // all, bound or not
  std::vector<std::unique_ptr<PluginStream>> streams;
  // The files of finished as-file streams (page, host path): a plug-in may
  // read one after NPP_DestroyStream; each goes with its page.
  std::vector<std::pair<void*, std::string>> kept_files;
  PluginHostEnv env = {};
  PluginRegistryAccess access = {};
  // The user's start answers for the run: (origin, plug-in name) -> allowed.
  std::map<std::pair<std::string, std::string>, bool> site_answers;
  // Start questions asked and not yet answered: (origin, plug-in name).
  std::vector<std::pair<std::string, std::string>> open_questions;
};

// ---- Host and registry ----
int Plg_InitHost(PluginHost* host, void* engine);
void Plg_InstallBrowserTables(PluginHost* host);
void Plg_TermHost(PluginHost* host);
int Plg_SetUserAgent(PluginHost* host, const char* text);
int Plg_RegisterPlugin(PluginHost* host, const PluginDescriptor* descriptor);
// Lookup: class id, then MIME type, then file-name suffix. *out_entry gets
// the matching type entry (null for a class-id match or none).
PluginRecord* Plg_FindPlugin(PluginHost* host, const char* mime, int32_t mime_length,
                             const char* class_id, int32_t class_id_length,
                             const char* file_name, int32_t file_length,
                             PluginTypeEntry** out_entry);
// Enumeration, in registration order: null (or 0) past the end.
PluginRecord* Plg_FirstPlugin(const PluginHost* host);
int32_t Plg_CountPlugins(const PluginHost* host);
PluginRecord* Plg_PluginAt(const PluginHost* host, int32_t index);
int32_t Plg_CountTypes(const PluginRecord* plugin);
PluginTypeEntry* Plg_TypeAt(PluginRecord* plugin, int32_t index);
// The plug-in's entry of exactly that type text.
PluginTypeEntry* Plg_FindTypeInPlugin(PluginRecord* plugin, const char* text, int32_t length);
// Type and class-id entries over all plug-ins.
int32_t Plg_CountAllTypes(const PluginHost* host);
PluginTypeEntry* Plg_FirstTypeEntry(const PluginHost* host);
PluginClassIdEntry* Plg_FirstClassIdEntry(const PluginHost* host);
PluginRecord* Plg_FindPluginByName(const PluginHost* host, const char* name, int32_t length);
PluginTypeEntry* Plg_TypeAtGlobal(const PluginHost* host, int32_t index);
PluginTypeEntry* Plg_FindTypeEntry(const PluginHost* host, const char* text, int32_t length);
// The owner of an enabled entry, null for a disabled one.
PluginRecord* Plg_TypeEntryOwner(const PluginTypeEntry* entry);
int Plg_SetTypeFlags(PluginHost* host, int32_t type_id, int enable, int full_page);
int Plg_IsTypeEnabled(const PluginHost* host, int32_t type_id);
// The type's handling mode: 0 gives its documents back to the handler it
// had before a plug-in took it (the full-page flag cleared), any other
// mode to the plug-in; enabling stays as it is. 0 when no plug-in has it.
int Plg_SetTypeHandling(PluginHost* host, int32_t type_id, int32_t mode);
// 1 when a class-id entry matched (the first one is set), else 0.
int Plg_SetClassIdEnabled(PluginHost* host, const char* text, int32_t length, int enable);
const char* Plg_PluginName(const PluginRecord* plugin);
// True when the plug-in is a library (it asks before it starts on a site).
bool Plg_IsLibraryPlugin(const PluginRecord* plugin);

// ---- Instances ----
// The arguments and geometry an object hands to a new instance.
struct PluginObjectParams {
  void* frame;
  void* page;
  intptr_t element;
  std::string document_url;
  std::string data_url;
  std::string mime_type;
  std::string class_id;
  std::vector<std::string> names, values;
  intptr_t node;
  int32_t width, height;
  bool no_box;
  bool full_page;
};
// 0 with *out, -6 out of memory, or Plg_StartInstance's failure.
int32_t Plg_CreateObjectInstance(PluginHost* host, const PluginObjectParams& params,
                                 PluginInstance** out);
// 0 started, -2 waiting for the user's answer, -8 refused, -1 failed.
int32_t Plg_StartInstance(PluginHost* host, PluginRecord* plugin, PluginTypeEntry* entry,
                          PluginInstance* instance);
void Plg_SetInstanceFlags(PluginHost* host, PluginInstance* instance, uint32_t bits);
// Whether the start request of the instance is a question for the user
// (a library's code would run); a built-in's request is allowed unasked.
bool Plg_RequestAsksUser(const PluginHost* host, const PluginInstance* instance);
// The user's answer to an instance's start question.
void Plg_AnswerStart(PluginHost* host, PluginInstance* instance, bool allowed);
void Plg_DestroyInstance(PluginHost* host, PluginInstance* instance);
void Plg_FreeInstance(PluginHost* host, PluginInstance* instance);
// Every instance and stream of a page (leaving or tearing down its
// document).
void Plg_DestroyPageInstances(PluginHost* host, void* page);
// The instances and streams of one element (embed record) of the page.
void Plg_DestroyElementInstances(PluginHost* host, void* page, intptr_t element);
// Every instance of the plug-in, wherever it shows (the plug-in is being
// switched off): its library is let go with the last one.
void Plg_DestroyPluginInstances(PluginHost* host, PluginRecord* plugin);
// The instance of an element of the page, null none.
PluginInstance* Plg_FindElementInstance(const PluginHost* host, const void* page, intptr_t element);
// Where the instance's window stands in its view (x, y of the NPWindow
// and its size); false for an instance without a window or not placed.
bool Plg_GetInstanceRect(const PluginInstance* instance, int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height);
void Plg_SetInstanceSize(PluginHost* host, PluginInstance* instance, int32_t width,
                         int32_t height);
int16_t Plg_SendEvent(PluginHost* host, PluginInstance* instance, PluginEvent* event);
// A command (query 0) or a query (query 1) through the plug-in's extension
// entries: 0 when the low 16 bits of its answer are 0, -1 otherwise, -5
// when it has no such entry or has not started.
int32_t Plg_InstanceCall(PluginHost* host, PluginInstance* instance, int query, int32_t code,
                         intptr_t argument);
// Runs due timers and the waits whose loads moved: 0x7FFFFFFF.
// Plg_NextInstanceTimer: ms to the next timer.
int32_t Plg_ServiceInstances(PluginHost* host);
// The instance waits without a timer until `ready` answers true in a
// service pass, then `wake` runs once; a null `ready` ends the wait.
void Plg_WakeInstanceWhen(NPP npp, bool (*ready)(NPP npp), void (*wake)(NPP npp));
// The instance's auxiliary record (one; a record already set is closed
// first) and its list. False when the list cannot grow (nothing kept).
void Plg_SetAuxRecord(PluginHost* host, PluginInstance* instance, PluginAuxRecord* record);
bool Plg_AddAuxRecord(PluginInstance* instance, PluginAuxRecord* record);
// Marks a record of the list to be closed in the next service pass.
void Plg_MarkAuxRecordClosed(PluginInstance* instance, PluginAuxRecord* record);
int32_t Plg_NextInstanceTimer(PluginHost* host);
int32_t Plg_GetInstanceValue(PluginHost* host, PluginInstance* instance, int32_t variable,
                             void* value);
// NPP_SetValue: 0 when the plug-in answers 0, -1 any other answer, -5 no
// such function or the instance has not started.
int32_t Plg_SetInstanceValue(PluginHost* host, PluginInstance* instance, int32_t variable,
                             void* value);
// Finds the instance of a plug-in call (NPP.ndata), or between calls the
// started instance whose NPP this is; null for any other.
PluginInstance* Plg_InstanceOfNpp(NPP npp);
bool Plg_IsLive(const PluginHost* host, const PluginInstance* instance);
// scheme://host[:port] of a URL in lower case: the site a start answer is
// kept for; "" for a URL without one.
std::string Plg_OriginOf(const std::string& url);

// Every call into a plug-in is bracketed by these: NPP.ndata (and the
// stream's url) are set for the call only.
struct PluginCallContext {
  PluginInstance* instance;
  PluginStream* stream;
};
void Plg_BeginInstanceCall(PluginInstance* instance, PluginStream* stream,
                           PluginCallContext* context);
void Plg_EndInstanceCall(PluginCallContext* context);

// ---- Streams ----
// Where a stream's bytes come from (a page load in the running program).
struct PluginStreamSource {
  virtual ~PluginStreamSource() = default;
  // 1 the headers are in and the type settled; 0 not yet; -1 the load
  // ended without them.
  virtual int HeadersReady() = 0;
  virtual const char* TypeText() = 0;  // null: a type the registry does not know
  virtual int32_t TotalLength() = 0;   // -1 unknown
  virtual int32_t Received() = 0;      // body bytes so far
  // The received bytes from offset on, valid until Unlock.
  virtual const uint8_t* Lock(int32_t offset) = 0;
  virtual void Unlock() = 0;
  // 0 running, 1 complete, 2 failed, 3 aborted.
  virtual int EndState() = 0;
  virtual void Abort() = 0;
  virtual std::string Url() = 0;
  // The network load the bytes come from; null when there is none.
  virtual struct LoadHandleRecord* LoadHandleOf() { return nullptr; }
  // True once the bytes are read through a shared job reference: the
  // stream then has no load buffer of its own to lend.
  virtual bool ReadsThroughJob() { return false; }
  // Reads the job from now on through a shared job reference, the load
  // handle released: the bytes the plug-in took are given back to the job
  // (Consume), so the job holds only what is still unread. False when the
  // reference cannot be made; a source without a job keeps reading as it
  // did.
  virtual bool ShareJob() { return true; }
  virtual void Consume(int32_t) {}
};

enum : int32_t {
  STREAM_WAITING = 0,
  STREAM_NEW = 1,
  STREAM_DELIVERING = 2,
  STREAM_RECEIVED = 3,
  STREAM_FINISHING = 4,
  STREAM_DESTROYED = 5,
  STREAM_FAILED = 6,
  STREAM_CLOSED = 7,
};

struct PluginStream {
  bool object_data = false;  // the element's own data
  int32_t state = STREAM_WAITING;
  uint16_t type = NP_NORMAL;
  PluginInstance* instance = nullptr;  // null until known
  void* page = nullptr;
  intptr_t element = 0;
  std::unique_ptr<NPStream> np;  // after NPP_NewStream
  int32_t delivered = 0;
  void* notify_data = nullptr;
  std::unique_ptr<PluginStreamSource> source;
  std::string url;      // locked into np->url during calls
  std::string mime;     // the type handed to NPP_NewStream
  int temp_fd = -1;     // as-file streams
  std::string temp_device_name, temp_host_path;
  bool stopped = false;  // the user stopped its page's loads: ends as a user break
  bool counted = false;  // in its view's pending loads until its load ends
};

// A new stream of the page from a source; the element's data when
// object_data. Null out of memory.
PluginStream* Plg_AddStream(PluginHost* host, void* page, intptr_t element, bool object_data,
                            std::unique_ptr<PluginStreamSource> source,
                            PluginInstance* instance, void* notify_data);
// Gives the element's object-data stream its instance.
void Plg_BindObjectStream(PluginHost* host, PluginInstance* instance);
// One step of the stream's state machine: 0 again, 0x7FFFFFFF nothing to do.
int32_t Plg_ServiceStream(PluginHost* host, PluginStream* stream);
// Deletes the kept files of finished as-file streams of the page (null:
// of every page).
void Plg_DeleteKeptFiles(PluginHost* host, void* page);
// Counts the stream's load (one the host started for it) in its view's
// pending loads.
void Plg_CountStreamLoad(PluginHost* host, PluginStream* stream);
// Counts a counted stream's load out of its view's pending loads once:
// when the load has ended, or at once when `ending` (the stream ends or
// goes, and its load with it).
void Plg_StreamLoadDone(PluginHost* host, PluginStream* stream, bool ending);
// Every stream: the smallest answer.
int32_t Plg_ServiceStreams(PluginHost* host);
void Plg_CloseStream(PluginHost* host, PluginStream* stream);
// The page's loads were stopped: each of its streams still receiving ends
// now (NPP_DestroyStream with NPRES_USER_BREAK once NPP_NewStream ran) and
// its load is given up.
void Plg_StopPageStreams(PluginHost* host, void* page);
// NPN_DestroyStream.
NPError Plg_DestroyStreamByPlugin(PluginHost* host, PluginStream* stream);

// ---- Browser tables ----
const NPNetscapeFuncs* Plg_BrowserFuncs();
const intptr_t* Plg_ServicesTable();  // 16 words, word 0 the size
void Plg_GetVersion(int* plugin_major, int* plugin_minor, int* browser_major,
                    int* browser_minor);
// The header lines at the start of an NPN_PostURLNotify buffer: 1 read
// (headers and body filled), 0 refused (a line without ':', a control
// byte, or a name the browser sets itself).
int Plg_ReadPostBuffer(const char* buffer, uint32_t length,
                       std::vector<std::pair<std::string, std::string>>* headers,
                       std::string* body);
// The URL request of NPN_GetURL(Notify) and NPN_PostURL(Notify).
NPError Plg_StartUrlRequest(PluginHost* host, PluginInstance* instance, const char* url,
                            const char* target, int post, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            void* notify_data);

// ---- Script members (the registry access's scripting slots) ----
struct PluginScripting {
  struct Member {
    std::string name, description;
    PluginScriptFn method;      // methods
    PluginScriptGetter getter;  // properties
    PluginScriptSetter setter;
  };
  std::vector<Member> methods, properties;
  std::string description;
};
void Plg_FillScriptAccess(PluginRegistryAccess* access);
