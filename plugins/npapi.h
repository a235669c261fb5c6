// The published plug-in interface records, as plug-in libraries compiled
// against them lay them out on this machine: every address word is
// pointer-sized, and each table's size word gives its real size here.
//
// Does not: carry the scripting-object (NPObject) half of the interface or
// the Java entries; the browser answers those with fixed values.
#pragma once

#include <cstdint>

using NPError = int16_t;
using NPReason = int16_t;
using NPMIMEType = char*;

enum : NPError {
  NPERR_NO_ERROR = 0,
  NPERR_GENERIC_ERROR = 1,
  NPERR_OUT_OF_MEMORY_ERROR = 5,
};

enum : NPReason {
  NPRES_DONE = 0,
  NPRES_NETWORK_ERR = 1,
  NPRES_USER_BREAK = 2,
};

// Stream types a plug-in asks for in NPP_NewStream.
enum : uint16_t {
  NP_NORMAL = 1,
  NP_SEEK = 2,
  NP_ASFILE = 3,
  NP_ASFILEONLY = 4,
};

// Instance modes of NPP_New.
enum : uint16_t {
  NP_EMBED = 1,
  NP_FULL = 2,
};

// The browser's private variables.
enum : int32_t {
  NPN_VARIABLE_SERVICES = 101,   // NPN_GetValue: the services table
  NPN_VARIABLE_WINDOWLESS = 102,  // NPN_SetValue: nonzero windowless, 0 windowed
  NPP_VARIABLE_SCRIPTING = 100,  // NPP_GetValue: the plug-in registers its script members
};

struct NPP_t {
  void* pdata;  // the plug-in's
  void* ndata;  // the host's instance, during a call into the plug-in only
};
using NPP = NPP_t*;

struct NPRect {
  uint16_t top, left, bottom, right;
};

struct NPWindow {
  void* window;  // native handle
  int32_t x, y;
  uint32_t width, height;
  NPRect clipRect;  // not set by the host
  int32_t type;     // not set by the host
};

struct NPStream {
  void* pdata;         // the plug-in's
  void* ndata;         // the block itself
  const char* url;     // during a call into the plug-in only; null between calls
  uint32_t end;        // expected total length, 0 when unknown
  uint32_t lastmodified;  // 0
  void* notifyData;
  // Host words after the published part.
  void* host;      // the plug-in host
  void* record;    // the host's stream record
};

struct NPSavedData {
  int32_t len;
  void* buf;
};

struct NPPluginFuncs {
  uint16_t size;     // sizeof(NPPluginFuncs)
  uint16_t version;
  NPError (*newp)(NPMIMEType type, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                  char* argv[], NPSavedData* saved);
  NPError (*destroy)(NPP instance, NPSavedData** save);
  NPError (*setwindow)(NPP instance, NPWindow* window);
  NPError (*newstream)(NPP instance, NPMIMEType type, NPStream* stream, uint8_t seekable,
                       uint16_t* stype);
  NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
  void (*asfile)(NPP instance, NPStream* stream, const char* fname);
  int32_t (*writeready)(NPP instance, NPStream* stream);
  int32_t (*write)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
  void (*print)(NPP instance, void* print);
  int16_t (*event)(NPP instance, void* event);
  void (*urlnotify)(NPP instance, const char* url, NPReason reason, void* notifyData);
  void* javaClass;
  NPError (*getvalue)(NPP instance, int32_t variable, void* value);
  NPError (*setvalue)(NPP instance, int32_t variable, void* value);
  // Two entries after the published ones: a command or a query of the
  // host (media players: 2 freeze, 3 pause, 4 resume, 8 the area to leave
  // alone, 9 a host command; query 1 finished) with its argument. The
  // answer's low 16 bits are 0 for done (command) or no (query).
  int32_t (*command)(NPP instance, int32_t command, intptr_t argument);
  int32_t (*query)(NPP instance, int32_t query, intptr_t argument);
};

struct NPNetscapeFuncs {
  uint16_t size;     // sizeof(NPNetscapeFuncs)
  uint16_t version;  // 9
  NPError (*geturl)(NPP instance, const char* url, const char* target);
  NPError (*posturl)(NPP instance, const char* url, const char* target, uint32_t len,
                     const char* buf, uint8_t file);
  NPError (*requestread)(NPStream* stream, void* ranges);
  NPError (*newstream)(NPP instance, NPMIMEType type, const char* target, NPStream** stream);
  int32_t (*write)(NPP instance, NPStream* stream, int32_t len, void* buffer);
  NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
  int32_t (*status)(NPP instance, const char* message);
  const char* (*uagent)(NPP instance);
  void* (*memalloc)(uint32_t size);
  void (*memfree)(void* ptr);
  uint32_t (*memflush)(uint32_t size);
  void (*reloadplugins)(uint8_t reload);
  void* (*getJavaEnv)();
  void* (*getJavaPeer)(NPP instance);
  NPError (*geturlnotify)(NPP instance, const char* url, const char* target, void* notifyData);
  NPError (*posturlnotify)(NPP instance, const char* url, const char* target, uint32_t len,
                           const char* buf, uint8_t file, void* notifyData);
  NPError (*getvalue)(NPP instance, int32_t variable, void* value);
  NPError (*setvalue)(NPP instance, int32_t variable, void* value);
  void (*invalidaterect)(NPP instance, NPRect* rect);
  void (*invalidateregion)(NPP instance, void* region);
  void (*forceredraw)(NPP instance);
};
constexpr uint16_t kBrowserFuncsVersion = 9;

// The three exports of a plug-in library.
using NP_GetEntryPointsFn = NPError (*)(NPPluginFuncs* funcs);
using NP_InitializeFn = NPError (*)(NPNetscapeFuncs* browser);
using NP_ShutdownFn = NPError (*)();

// The event record of NPP_HandleEvent: 16 words. Pointer kinds: x, y in
// words 2 and 3, modifiers 4, button 15 (0 left, 1 right, 2 middle, -1 a
// move). Key kinds: modifiers 4, key code 5, character 6. Paint: the
// rectangle in words 7-10 and the drawing target in word 11. Word 13 is
// -1 and word 14 is 0 in every event.
enum : int32_t {
  PLUGIN_EVENT_KEY_DOWN = 1,
  PLUGIN_EVENT_KEY_UP = 2,
  PLUGIN_EVENT_PEN_DOWN = 3,
  PLUGIN_EVENT_PEN_UP = 4,
  PLUGIN_EVENT_PEN_MOVE = 5,
  PLUGIN_EVENT_PAINT = 7,
};
struct PluginEvent {
  int32_t kind;
  int32_t reserved1;
  int32_t x, y;
  int32_t modifiers;
  int32_t key;
  int32_t character;
  int32_t rect[4];   // x, y, width, height (paint)
  intptr_t target;   // the drawing target (paint)
  int32_t reserved12;
  int32_t minus_one;  // -1
  int32_t zero;       // 0
  int32_t button;
};

// Words of the services table (NPN_GetValue variable 101): word 0 its size
// in bytes, then the services, each called with the instance's NPP first.
enum : int32_t {
  PLUGIN_SERVICE_DOCUMENT_URL = 1,  // char* () copy, NPN_MemFree it
  PLUGIN_SERVICE_BASE_URL = 2,
  PLUGIN_SERVICE_PROXY_HOST = 3,
  PLUGIN_SERVICE_NO_PROXY_HOSTS = 4,
  PLUGIN_SERVICE_USE_PROXY = 5,        // int32_t ()
  PLUGIN_SERVICE_HTTP_PROXY_PORT = 6,
  PLUGIN_SERVICE_HTTPS_PROXY_PORT = 7,
  PLUGIN_SERVICE_HTTP11_OVER_PROXY = 8,
  PLUGIN_SERVICE_PLATFORM_TABLE = 9,   // void* ()
  PLUGIN_SERVICE_LOCK_STREAM = 10,     // const void* (NPStream*, int32_t* length)
  PLUGIN_SERVICE_UNLOCK_STREAM = 11,   // void (NPStream*)
  PLUGIN_SERVICE_SET_TIMER = 12,       // uint32_t (int32_t ms, void (*)(NPP)): now
  PLUGIN_SERVICE_CLEAR_TIMER = 13,     // void ()
  PLUGIN_SERVICE_PRIVATE_WORD = 14,    // intptr_t ()
  PLUGIN_SERVICE_FONT = 15,            // void* (families, description, charset)
  PLUGIN_SERVICE_WORDS = 16,
};

// Script members of a plug-in: asked for with NPP_GetValue(npp, 100,
// registrar), the plug-in calls registrar->register_table with its table
// (read during the call only; the texts and functions must live as long as
// the library stays loaded).
enum : int32_t {
  PLUGIN_SCRIPT_NULL = 1,
  PLUGIN_SCRIPT_BOOLEAN = 2,
  PLUGIN_SCRIPT_NUMBER = 3,  // a signed 32-bit integer
  PLUGIN_SCRIPT_STRING = 4,  // a NUL-terminated text from NPN_MemAlloc; the browser frees it
  PLUGIN_SCRIPT_OBJECT = 5,  // a script object of the page's engine holding one lock, which
                             // passes to the browser (methods only)
  PLUGIN_SCRIPT_SCRIPT = 6,  // script text (NPN_MemAlloc) run in the caller; its value answers
};
struct PluginScriptValue {
  int32_t type;    // PLUGIN_SCRIPT_*; anything else is undefined
  intptr_t value;
};
// Answers 0 success, -2 busy (the script waits and calls again), -3 abort
// the script quietly; anything else aborts it.
using PluginScriptFn = int32_t (*)(NPP npp, const char* name, const char* description,
                                   int32_t argc, const char* const* argv,
                                   PluginScriptValue* result);
using PluginScriptGetter = int32_t (*)(NPP npp, const char* name, PluginScriptValue* result);
using PluginScriptSetter = int32_t (*)(NPP npp, const char* name, const char* value);
struct PluginScriptMethod {
  const char* name;
  PluginScriptFn function;
  const char* description;
};
struct PluginScriptProperty {
  const char* name;
  PluginScriptGetter getter;
  PluginScriptSetter setter;
  const char* description;
};
struct PluginScriptTable {
  int32_t method_count;
  const PluginScriptMethod* methods;
  int32_t property_count;
  const PluginScriptProperty* properties;
  const char* description;
};
struct PluginScriptRegistrar {
  void* holder;
  // 0, or 5 when the members could not be recorded.
  int32_t (*register_table)(void* holder, const PluginScriptTable* table);
};
