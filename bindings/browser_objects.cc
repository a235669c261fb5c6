// The browser objects' remaining members and the document's browser
// members (cookie, lastModified, clear).
#include "bindings/browser_objects.h"

#include <cstring>

#include "base/mem.h"
#include "base/time.h"
#include "bindings/host_items.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/script_messages.h"
#include "bindings/window.h"
#include "engine/cert_lists.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "net/http_library.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "plugins/plugin_registry.h"
#include "script/jsstring.h"

namespace {

constexpr int32_t kUtf8 = 31;                   // character-set id of engine text
constexpr uint32_t kStopLoads = 0x80000;        // stop's flags: the loads of the tree
constexpr uint32_t kBlankFromScript = 0x40000;  // clear()'s load kind
constexpr int32_t kDateTextRoom = 41;           // lastModified: 40 characters and the NUL
// A frame of a frameset whose name and parent stand for the window.
constexpr uint32_t kFramesetFrame = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;
constexpr uint32_t kParentStop = FRAME_OUTER_FRAMESET | FRAME_HAS_OBJECTS;
// A frame with this flag reads as having no opener, even when its opener field is set.
constexpr uint32_t kOpenerHidden = FRAME_KEPT;
constexpr int32_t kHistoryKind = 1;  // HostKind of History
constexpr int32_t kMimeTypeKind = 4;
constexpr int32_t kPluginKind = 7;

// The member name of a property record of the object's module.
const char* MemberName(const PageScriptEnv* env, int32_t kind, const PropertyRecord* record) {
  // name_offset counts from the start of the module's shared name text. Without a module the
  // result is "", which equals none of the names the handlers compare with, so they fall through
  // to their default branch.
  const BindingModule* module = Bind_ModuleOfKind(env->host, kind);
  return module != nullptr ? module->properties->names + record->name.name_offset : "";
}

bool Is(const char* member, const char* name) {
  return std::strcmp(member, name) == 0;
}

// Accepts a null frame and a frame without a class, so callers can pass on the result of
// Bind_ObjectFrame unchecked and test only the engine.
EngineInstance* EngineOf(const FrameRecord* frame) {
  return frame != nullptr && frame->frame_class != nullptr ? frame->frame_class->engine : nullptr;
}

// The frame whose script is running, which can differ from the window the method was called on;
// window.open resolves against this one when it navigates an existing frame.
FrameRecord* CallerFrame(ScriptContext* context) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  return env != nullptr ? env->frame : nullptr;
}

// A null text becomes the empty string, so getters need no case of their own for "not set". The
// lock keeps the block in place while its raw address is read. The buffer stays the caller's to
// free.
bool SetBufText(ScriptContext* context, StrBuf text, JsValue* out) {
  if (text == nullptr) return Bind_StringValue(context, "", 0, out);
  Mem_LockHandle(text);
  const bool done = Bind_StringValue(context, static_cast<const char*>(*text), Str_BufLength(text), out);
  Mem_UnlockHandle(text);
  return done;
}

// The text of a value, converted; null after a failure that ended the
// script. One reference is the caller's.
ScriptString ValueText(ScriptContext* context, const JsValue* value) {
  // The two failures differ: a failed conversion is only passed on, while a conversion that ends
  // in something other than a string ends the script here. In both cases the caller just returns.
  // On success it must drop the reference with Js_AddStringRef(text, -1).
  JsValue text;
  if (!Js_ValueToStringValue(context, value, &text)) return nullptr;
  if (text.tag != JS_TAG_STRING) {
    Js_ReleaseValue(&text);
    Js_AbortScript(context);
    return nullptr;
  }
  return text.string;
}

int32_t ReturnUndefined(ScriptContext* context) {
  Js_ReturnUndefined(context);
  return 0;
}

// The window object of a frame in the environment's table into `out`
// (null for no frame).
void WindowOf(ScriptContext* context, PageScriptEnv* env, FrameRecord* frame, JsValue* out) {
  if (frame == nullptr) {
    *out = Js_Null();
    return;
  }
  Bind_WrapWindow(&env->wrappers, context, 0, out, frame, 0);
}

// ---- Status texts: one keyed record of the view ----

struct StatusTexts {
  // The head must stay the first member, because the release and copy callbacks receive a
  // KeyedRecord pointer and cast it to this type.
  KeyedRecord head;      // key kStatusTextsKey; release frees both texts
  StrBuf status;         // window.status, owned, null for none
  StrBuf default_status; // window.defaultStatus, owned, null for none
};

void ReleaseStatusTexts(KeyedRecord* record) {
  auto* r = reinterpret_cast<StatusTexts*>(record);
  if (r->status != nullptr) Mem_FreeBuffer(r->status);
  if (r->default_status != nullptr) Mem_FreeBuffer(r->default_status);
  // With both pointers cleared, a second release of the same record frees nothing.
  r->status = r->default_status = nullptr;
}

// A copy of the record owns copies of the texts.
int CopyStatusTexts(const KeyedRecord* source, KeyedRecord* target) {
  // The target's text pointers are overwritten without being freed, so on entry they must not be
  // texts that the target owns.
  const auto* from = reinterpret_cast<const StatusTexts*>(source);
  auto* to = reinterpret_cast<StatusTexts*>(target);
  to->status = from->status != nullptr ? Str_BufDuplicate(from->status) : nullptr;
  to->default_status = from->default_status != nullptr ? Str_BufDuplicate(from->default_status) : nullptr;
  // A null copy counts as a failure only where the source had a text. With no status and a default
  // status that was duplicated, the copy succeeds; if one of two duplicates fails, the other is
  // freed again and 0 is returned.
  const bool copied = (from->status == nullptr || to->status != nullptr) &&
                      (from->default_status == nullptr || to->default_status != nullptr);
  if (!copied) ReleaseStatusTexts(target);
  return copied ? 1 : 0;
}

StatusTexts* FindStatusTexts(EngineInstance* engine, EngineView* view) {
  // A view whose keyed field is 0 has nothing to search, so it reads the same as a view without
  // this record.
  if (engine == nullptr || view == nullptr || view->keyed == 0) return nullptr;
  const CellRef cell = Eng_KeyedRecordFind(engine, kStatusTextsKey, view->keyed);
  return cell != 0 ? static_cast<StatusTexts*>(Coll_TreePayload(&engine->cells, cell)) : nullptr;
}

// Stores a copy of the text as one of the view's two texts; false when out
// of memory.
bool StoreStatusText(EngineInstance* engine, EngineView* view, bool default_text,
                     const char* bytes, int32_t length) {
  // The copy is made before the old text is touched, so running out of memory leaves the previous
  // status in place.
  StrBuf copy = Str_BufFromBytes(bytes, length);
  if (copy == nullptr) return false;
  if (StatusTexts* r = FindStatusTexts(engine, view); r != nullptr) {
    // The existing record is changed in place and its other text stays as it was.
    StrBuf& slot = default_text ? r->default_status : r->status;
    if (slot != nullptr) Mem_FreeBuffer(slot);
    slot = copy;
    return true;
  }
  // A first assignment creates the record with one text set. The other stays null, which
  // Bind_BomStatus reads back as the empty string.
  StatusTexts record = {};
  if (!Eng_InitKeyedRecordHeader(&record.head, kStatusTextsKey, ReleaseStatusTexts,
                                 int32_t(sizeof record), CopyStatusTexts)) {
    Mem_FreeBuffer(copy);
    return false;
  }
  (default_text ? record.default_status : record.status) = copy;
  // The failing paths free copy themselves. After a successful put it must not be freed here,
  // since the stored record holds it and ReleaseStatusTexts frees it.
  if (Eng_KeyedRecordPut(engine, &record.head, int32_t(sizeof record), view->keyed) == 0) {
    Mem_FreeBuffer(copy);
    return false;
  }
  return true;
}

// ---- Windows ----

// The window's parent as scripts see it: walking up from the frame's
// parent, the first frame of a frameset holder or with objects, else the
// topmost frame reached; the frame itself without a parent.
FrameRecord* ParentWindowFrame(FrameRecord* frame) {
  FrameRecord* up = frame->parent;
  // Returning the frame itself is how Bind_BomRelatedWindow learns that there is no parent. For a
  // chain top, middle, frame, the result is middle if it has one of the kParentStop flags, else
  // top.
  if (up == nullptr) return frame;
  while ((up->flags & kParentStop) == 0 && up->parent != nullptr) up = up->parent;
  return up;
}

int32_t HistoryLength(FrameRecord* frame) {
  if (frame == nullptr || frame->view == nullptr || frame->view->history.history_class == nullptr)
    return 0;
  SessionHistory* history = &frame->view->history;
  int32_t n = 0;
  // The list is counted outward from position 0 in both directions, and each loop ends at the
  // first missing entry. Entries at -2, -1, 0 and 1 give 2 + 2 = 4; position 0 belongs to the
  // second loop alone, so it is not counted twice.
  for (int32_t at = -1; Hist_EntryAt(history, at) != nullptr; --at) ++n;
  for (int32_t at = 0; Hist_EntryAt(history, at) != nullptr; ++at) ++n;
  return n;
}

// ---- The document ----

HttpLibrary* JarOf(FrameRecord* frame) {
  // Null stands both for a frame without an engine and for cookies switched off. The cookie
  // handler then reads the empty string and drops what is assigned. The jar belongs to the engine,
  // so frames of one engine share it.
  EngineInstance* engine = EngineOf(frame);
  if (engine == nullptr || (engine->second_options & ENG_SECOND_COOKIES_OFF) != 0) return nullptr;
  return &engine->http_handler.library;
}

bool IsBreak(char c) {
  return c == '\r' || c == '\n';
}

// The text of the frame's document's last modification into `out`:
// the Last-Modified header, else the response date in local time; false
// when there is neither.
bool LastModifiedText(FrameRecord* frame, char* out, int32_t room, int32_t* length) {
  const auto handle = reinterpret_cast<LoadHandle>(frame->document_load);
  if (handle == nullptr) return false;
  LoadJob* job = handle->job;
  int32_t offset = 0, n = 0;
  if (job != nullptr && job->response != nullptr && job->response->header_block != nullptr &&
      Load_FindResponseHeader(job, "Last-Modified", 0, &offset, &n)) {
    // The header's value is copied as the server sent it, without parsing or conversion to local
    // time, and the offset counts from the start of the header block. A value longer than room is
    // cut. No NUL is added; the caller's zeroed, one byte larger buffer supplies it.
    StrBuf block = job->response->header_block;
    if (n > room) n = room;
    Mem_LockHandle(block);
    std::memcpy(out, static_cast<const char*>(*block) + offset, size_t(n));
    Mem_UnlockHandle(block);
    *length = n;
    return true;
  }
  TimeValue when = {};
  // The current time is the last resort, so a document with neither header nor response date reads
  // as modified now, and false comes back only if the clock fails as well.
  if (!Load_GetResponseDate(handle, &when) && !Time_Now(&when)) return false;
  TimeFields fields = {};
  Time_ToLocalFields(&when, &fields);
  *length = Time_Format(out, room, "%A, %B %d, %Y %H:%M:%S", &fields);
  // The formatted length may exceed what fits beside a NUL. With a room of 40, a length of 45 is
  // reported as 39, so the caller never reads past the buffer; a negative length makes the
  // function return false.
  if (*length > room - 1) *length = room - 1;
  return *length >= 0;
}

// ---- window.open's message ----

// An argument converted to an atom (null for an empty text); false while
// the conversion goes on or after the script ended.
bool ArgAtom(ScriptContext* context, JsValueStack* arguments, int32_t i, StrAtom* out) {
  *out = nullptr;
  // An argument that was not given leaves the atom null and still counts as success, the same
  // outcome as an empty text. That makes open() and open("") equal for the caller.
  if (i >= arguments->count) return true;
  ScriptString text = Js_GetArgString(context, arguments, i);
  // Nothing is aborted here: the conversion is either still going on or has already ended the
  // script. The caller has to return at once without setting a result.
  if (text == nullptr) return false;
  if (Js_StringLength(text) == 0) return true;
  Mem_LockHandle(text);
  *out = Str_AtomFromBytes(Js_StringText(text), Js_StringLength(text));
  Mem_UnlockHandle(text);
  if (*out == nullptr) {
    Js_AbortScript(context);
    return false;
  }
  return true;
}

// Releases the atoms on every way out of Bind_BomOpen, including a return after only the first or
// second argument was converted. Plain copies of these pointers are valid only as long as this
// object lives.
class Atoms {
 public:
  ~Atoms() {
    for (StrAtom a : atoms_)
      if (a != nullptr) Str_AtomRelease(a);
  }
  StrAtom atoms_[3] = {};
};

}  // namespace

// ---- Property handlers ----

int Bind_BomNavigatorString(ScriptContext* context, PageScriptEnv* env, JsObject, int32_t kind,
                            const PropertyRecord* record, JsValue* value, int mode) {
  // A call without a value asks whether the property is writable, and 0 means no. The other
  // handlers in this file follow the same convention. An assignment that still arrives returns 1
  // and changes nothing.
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  // The names must stand in the order of the host's texts array, because the index of the matching
  // name picks the text.
  static const char* const kNames[NAV_TEXTS] = {"appCodeName", "appName", "appVersion",
                                                "language", "platform"};
  const char* member = MemberName(env, kind, record);
  for (int32_t i = 0; i < NAV_TEXTS; ++i)
    if (Is(member, kNames[i])) SetBufText(context, env->host->texts[i], value);
  return 1;
}

int Bind_BomPluginText(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  const char* member = MemberName(env, kind, record);
  if (Is(member, "userAgent")) {
    StrAtom agent = env->host->user_agent;
    // The comma makes the handler return 1 whatever Bind_StringValue returns, so a failure there
    // is not reported as an unhandled property.
    if (agent == nullptr) return Bind_StringValue(context, "", 0, value), 1;
    Mem_LockHandle(agent);
    Bind_StringValue(context, Str_AtomText(agent), Str_AtomLength(agent), value);
    Mem_UnlockHandle(agent);
    return 1;
  }
  // The registry's texts of the plug-in or type the object stands for.
  const PluginRegistryAccess* r = Bind_PluginRegistry(env->host);
  // A record of 0 means the object has no registry entry, and the text then stays empty. The
  // registry's function pointers are tested one by one, since each of them may be null.
  const intptr_t at = Bind_PluginObjectRecord(env, context, object, kind);
  const char* text = "";
  if (at != 0 && kind == kPluginKind && r->Plg_PluginText != nullptr) {
    text = r->Plg_PluginText(
        r->registry, at, Is(member, "filename") ? PLUGIN_TEXT_FILENAME : PLUGIN_TEXT_DESCRIPTION);
  } else if (at != 0 && kind == kMimeTypeKind && r->Plg_MimeTypeText != nullptr) {
    text = r->Plg_MimeTypeText(r->registry, at,
                               Is(member, "type")       ? MIME_TYPE_TEXT_TYPE
                               : Is(member, "suffixes") ? MIME_TYPE_TEXT_SUFFIXES
                                                        : MIME_TYPE_TEXT_DESCRIPTION);
  }
  // The registry has to return a NUL-terminated text and not null, because its length is measured
  // with strlen.
  return Bind_StringValue(context, text, int32_t(std::strlen(text)), value), 1;
}

int Bind_BomCookieEnabled(ScriptContext*, PageScriptEnv* env, JsObject, int32_t,
                          const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  // This reports the host's flag and not the engine option that JarOf tests, so changing one does
  // not change the other.
  if (mode == BIND_MODE_GET) *value = Js_Bool((env->host->flags & HOST_COOKIE_MODE) != 0);
  return 1;
}

int Bind_BomEnabledPlugin(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                          const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_GET && Bind_EnabledPlugin(env, context, object, value) != BIND_OK)
    Js_AbortScript(context);
  return 1;
}

int Bind_BomListObject(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  // window.frames is the window object itself, so window.frames.length arrives at Bind_BomLength
  // with that same object. The other members are wrapped as the kind that their property record
  // names.
  if (Is(MemberName(env, kind, record), "frames")) {
    *value = Js_ObjectValue(context->runtime, object);
    return 1;
  }
  Bind_WrapPropertyValue(&env->wrappers, context, object, record, record->result_kind, value);
  return 1;
}

int Bind_BomRelatedWindow(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  const char* member = MemberName(env, kind, record);
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  // The object already in hand is returned without wrapping it anew. An object that has lost its
  // frame also answers with itself, for top and parent too.
  if (Is(member, "self") || Is(member, "window") || frame == nullptr) {
    *value = Js_ObjectValue(context->runtime, object);
    return 1;
  }
  if (Is(member, "top")) {
    // The walk starts at the view's root where there is one and goes on up through parents, so the
    // result is a frame with no parent at all.
    FrameRecord* top = frame->view != nullptr && frame->view->root != nullptr ? frame->view->root
                                                                               : frame;
    while (top->parent != nullptr) top = top->parent;
    WindowOf(context, env, top, value);
    return 1;
  }
  FrameRecord* parent = ParentWindowFrame(frame);
  if (parent == frame) {
    *value = Js_ObjectValue(context->runtime, object);
    return 1;
  }
  WindowOf(context, env, parent, value);
  return 1;
}

int Bind_BomClosed(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                   const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  // The object can outlive its window, so the answer comes from the wrapper's own table and
  // generation and needs no live frame. The order of the tests matters: the generation is looked
  // up only after the table and the generation reference have proved to be present.
  WrapperTable* table = Bind_ObjectTable(context->runtime, object);
  const CellRef generation = Bind_ObjectGeneration(context->runtime, object);
  const bool closed = table == nullptr || generation == 0 ||
                      (Bind_GenerationAt(table, generation)->flags & DOC_GEN_DESTROYED) != 0;
  *value = Js_Bool(closed);
  return 1;
}

int Bind_BomScreen(ScriptContext*, PageScriptEnv* env, JsObject, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  static const char* const kNames[kScreenWords] = {"width",      "height",     "availTop",
                                                   "availLeft",  "availWidth", "availHeight",
                                                   "colorDepth", "pixelDepth"};
  // The host's screen where it gives one, else the device's.
  const int32_t* given = env->host->engine != nullptr ? env->host->engine->screen_words : nullptr;
  // For each name, the index into the host's words, or -1 where the host gives none. availWidth is
  // entry 4 and maps to given[2]: 1024 there is returned as it is, while 0 falls back to the
  // device's screen[4]. availTop maps to -1 and comes from the device in every case. This table,
  // kNames and the host's screen array must keep one order.
  const int32_t given_index[kScreenWords] = {0, 1, -1, -1, 2, 3, -1, -1};
  const char* member = MemberName(env, kind, record);
  for (int32_t i = 0; i < kScreenWords; ++i) {
    if (!Is(member, kNames[i])) continue;
    const int32_t g = given_index[i];
    *value = Js_Int(given != nullptr && g >= 0 && given[g] > 0 ? given[g] : env->host->screen[i]);
  }
  return 1;
}

int Bind_BomLength(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  int32_t n = 0;
  // For a window the length is the number of frame elements in its document, and it stays 0 when
  // the object has no frame or no document. Kinds other than windows and the history are counted
  // as plug-in lists.
  if (kind == HOST_KIND_WINDOW || kind == HOST_KIND_WINDOW_COLLECTION) {
    DocumentRecord* document = nullptr;
    if (frame != nullptr && Bind_ObjectDocument(context->runtime, object, &document))
      n = Bind_FrameElementCount(document);
  } else if (kind == kHistoryKind) {
    n = HistoryLength(frame);
  } else {
    n = Bind_PluginListLength(env, context, object, kind);
  }
  *value = Js_Int(n);
  return 1;
}

int Bind_BomStatus(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode) {
  // A null value asks for writability, and both status texts answer yes.
  if (value == nullptr) return 1;
  const bool default_text = Is(MemberName(env, kind, record), "defaultStatus");
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  EngineView* view = frame != nullptr ? frame->view : nullptr;
  EngineInstance* engine = EngineOf(frame);
  if (mode == BIND_MODE_GET) {
    const StatusTexts* r = FindStatusTexts(engine, view);
    // The record may be missing, or present with only the other text set; SetBufText turns both
    // cases into the empty string.
    SetBufText(context, r == nullptr ? nullptr : default_text ? r->default_status : r->status,
               value);
    return 1;
  }
  ScriptString text = ValueText(context, value);
  if (text == nullptr) return 1;
  Mem_LockHandle(text);
  // A window without a view counts as stored, so the assignment is quietly ignored there. The
  // script is ended only when the text could not be kept.
  const bool stored = view == nullptr ||
                      StoreStatusText(engine, view, default_text, Js_StringText(text),
                                      Js_StringLength(text));
  Mem_UnlockHandle(text);
  Js_AddStringRef(text, -1);
  if (!stored) Js_AbortScript(context);
  return 1;
}

int Bind_BomName(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                 const PropertyRecord*, JsValue* value, int mode) {
  // One handler serves several kinds, and only a window's name may be assigned.
  if (value == nullptr) return kind == HOST_KIND_WINDOW ? 1 : 0;
  if (kind == kPluginKind) {  // read-only
    const intptr_t plugin = Bind_PluginObjectRecord(env, context, object, kind);
    const PluginRegistryAccess* r = Bind_PluginRegistry(env->host);
    const char* text = plugin != 0 && r->Plg_PluginText != nullptr
                           ? r->Plg_PluginText(r->registry, plugin, PLUGIN_TEXT_NAME)
                           : "";
    if (mode == BIND_MODE_GET) Bind_StringValue(context, text, int32_t(std::strlen(text)), value);
    return 1;
  }
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  // A window that has lost its frame reads as an empty name and ignores assignments.
  if (kind != HOST_KIND_WINDOW || frame == nullptr) {
    if (mode == BIND_MODE_GET) Bind_StringValue(context, "", 0, value);
    return 1;
  }
  if (mode == BIND_MODE_GET) {
    StrAtom name = frame->name;
    if (name == nullptr) return Bind_StringValue(context, "", 0, value), 1;
    Mem_LockHandle(name);
    Bind_StringValue(context, Str_AtomText(name), Str_AtomLength(name), value);
    Mem_UnlockHandle(name);
    return 1;
  }
  ScriptString text = ValueText(context, value);
  if (text == nullptr) return 1;
  // Frames with either frameset flag keep their name. The value was converted to text before this
  // test, so a conversion that fails or ends the script does so for these frames too.
  if ((frame->flags & kFramesetFrame) == 0) {
    Mem_LockHandle(text);
    StrAtom name = Str_AtomFromBytes(Js_StringText(text), Js_StringLength(text));
    Mem_UnlockHandle(text);
    // The new atom is made before the old one is released, so running out of memory leaves the
    // frame with its old name.
    if (name == nullptr) {
      Js_AbortScript(context);
    } else {
      if (frame->name != nullptr) Str_AtomRelease(frame->name);
      frame->name = name;
    }
  }
  Js_AddStringRef(text, -1);
  return 1;
}

int Bind_BomOpener(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                   const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  if (mode == BIND_MODE_PUT) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  FrameRecord* opener = frame != nullptr && (frame->flags & kOpenerHidden) == 0 ? frame->opener
                                                                                : nullptr;
  WindowOf(context, env, opener, value);
  return 1;
}

int Bind_BomViewMetric(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                       const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  if (mode == BIND_MODE_PUT) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  // Without a frame the value stays as the caller passed it in, and the call still counts as
  // handled.
  if (frame == nullptr) return 1;
  const char* member = MemberName(env, kind, record);
  if (Is(member, "innerHeight")) *value = Js_Int(Page_ViewportHeight(&frame->viewport));
  else if (Is(member, "innerWidth")) *value = Js_Int(Page_ViewportWidth(&frame->viewport));
  else if (Is(member, "scrollX")) *value = Js_Int(frame->scroll.x);
  else if (Is(member, "scrollY")) *value = Js_Int(frame->scroll.y);
  return 1;
}

// Handles the property without touching the value, for reads and assignments alike, and answers 0
// when asked for writability.
int Bind_BomUnanswered(ScriptContext*, PageScriptEnv*, JsObject, int32_t, const PropertyRecord*,
                       JsValue* value, int) {
  return value == nullptr ? 0 : 1;
}

int Bind_HtmlDocumentCookie(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                            const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  StrAtom url = frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
  HttpLibrary* jar = JarOf(frame);
  if (mode == BIND_MODE_GET) {
    // The jar is told whether the page came over https, so that it can choose the cookies to show.
    // The header buffer is owned here and freed once its text has been copied into the script
    // value.
    StrBuf header = jar != nullptr && url != nullptr
                        ? Http_GetCookieHeader(jar, url, Url_IsHttps(url))
                        : nullptr;
    SetBufText(context, header, value);
    if (header != nullptr) Mem_FreeBuffer(header);
    return 1;
  }
  ScriptString text = ValueText(context, value);
  if (text == nullptr) return 1;
  const int32_t length = Js_StringLength(text);
  // The cut text is never longer than the original, so length bytes are enough. An empty
  // assignment allocates nothing and hands the jar "" with a length of 0.
  char* cut = length > 0 ? static_cast<char*>(Mem_Alloc(length)) : nullptr;
  if (length > 0 && cut == nullptr) {
    Js_AddStringRef(text, -1);
    Js_AbortScript(context);
    return 1;
  }
  Mem_LockHandle(text);
  const int32_t n = Bind_CutCookieText(Js_StringText(text), length, cut);
  Mem_UnlockHandle(text);
  // The string can be let go before the jar is called, because cut holds its own copy of the
  // characters.
  Js_AddStringRef(text, -1);
  if (jar != nullptr && url != nullptr &&
      Http_SetCookieFromText(jar, url, cut != nullptr ? cut : "", n) == BIND_NO_MEMORY)
    Js_AbortScript(context);
  if (cut != nullptr) Mem_Free(cut);
  return 1;
}

int Bind_HtmlLastModified(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                          const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode == BIND_MODE_PUT) return 1;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  // The buffer starts zeroed and one byte less than its size is offered as room, so the text stays
  // NUL-terminated even when a header fills all 40 characters.
  char text[kDateTextRoom] = {};
  int32_t length = 0;
  if (frame != nullptr && LastModifiedText(frame, text, kDateTextRoom - 1, &length))
    Bind_StringValue(context, text, length, value);
  else
    Bind_StringValue(context, "", 0, value);
  return 1;
}

// ---- Natives ----

int32_t Bind_BomOpen(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  // Every given argument is a text first.
  Atoms given;
  // A return from inside the loop sets no result, because the conversion goes on or the script has
  // ended. Atoms made so far are released by given.
  for (int32_t i = 0; i < 3; ++i)
    if (!ArgAtom(context, arguments, i, &given.atoms_[i])) return 0;
  StrAtom url = given.atoms_[0], name = given.atoms_[1], features = given.atoms_[2];
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  if (env == nullptr || frame == nullptr) return ReturnUndefined(context);
  // The native is entered again after a suspension, so the arguments are converted anew and the
  // wait state tells which pass this is. While an answer is pending, or another script is the
  // waiter, the call suspends; the answered case is handled next.
  if (Bind_WaitKind(env, WAIT_PENDING) >= 0 || Bind_IsOtherWaiter(env, context)) {
    Js_SuspendNative(context);
    return 0;
  }
  if (Bind_WaitKind(env, WAIT_ANSWERED) == WAIT_OPEN) {
    // The answer is the new window's frame, carried as an integer. It is read before the wait is
    // ended, and a null frame makes open return null.
    auto* opened = reinterpret_cast<FrameRecord*>(Bind_WaitResult(env, 0, 0));
    Bind_EndHostWait(env);
    JsValue result = Js_Null();
    if (opened != nullptr && !Bind_WrapWindow(&env->wrappers, context, 0, &result, opened, 0)) {
      // No Window object for it: the window opened for nobody is closed
      // again and the script ends.
      Bind_RequestCloseWindow(context, 0, opened->view, opened);
      Js_AbortScript(context);
      return 0;
    }
    Js_SetResult(context, &result);
    return 0;
  }
  // A name that resolves to an existing frame reuses it: no window is opened and the features are
  // ignored. Without a URL the frame is returned as it stands; with one it is navigated first.
  FrameRecord* target =
      name != nullptr && frame->view != nullptr ? Page_ResolveTarget(frame->view, frame, name)
                                                : nullptr;
  if (target != nullptr) {
    JsValue result = Js_Undefined();
    if (!Bind_WrapWindow(&env->wrappers, context, 0, &result, target, 0)) return 0;
    if (url != nullptr) {
      FrameRecord* caller = CallerFrame(context);
      // An existing frame is navigated relative to the document of the calling script, while a new
      // window's URL is resolved further down against the document of the window that open was
      // called on.
      StrAtom base = caller != nullptr ? Frm_GetDocumentUrl(caller) : nullptr;
      if (Bind_NavigateFromScript(context, result.word, target, caller, base, 0,
                                  Str_AtomText(url), Str_AtomLength(url)) != 0)
        return 0;
    }
    Js_SetResult(context, &result);
    return 0;
  }
  // No URL means no load request, so the window is asked for with a null request.
  if (url == nullptr) {
    Bind_RequestOpenWindow(context, self, env, frame, name, features, nullptr);
    return 0;
  }
  LoaderContext* loader = frame->frame_class != nullptr ? frame->frame_class->loader : nullptr;
  StrAtom document_url = Frm_GetDocumentUrl(frame);
  int32_t charset = frame->frame_class != nullptr ? Frm_GetDocumentCharset(frame, 0) : -1;
  // A negative character set means that the document has none to offer, or that the frame has no
  // class; the URL is then read as engine text.
  if (charset < 0) charset = kUtf8;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  const int32_t made =
      loader == nullptr
          ? LOAD_ERR_NOT_FOUND
          : Load_InitRequestRelative(&request, loader, SCRIPT_LOAD_FROM_SCRIPT, LOAD_METHOD_GET,
                                     document_url, document_url, Str_AtomText(url),
                                     Str_AtomLength(url), charset, nullptr);
  // Only running out of memory ends the script. Other failures, such as a URL that can't be made
  // into a request or a missing loader, make open return null.
  if (made == LOAD_ERR_NO_MEMORY) {
    Js_AbortScript(context);
    return 0;
  }
  if (made != 0) {
    Js_ReturnNull(context);
    return 0;
  }
  Bind_RequestOpenWindow(context, self, env, frame, name, features, &request);
  // The request lives on this stack frame and is freed right after the call, so
  // Bind_RequestOpenWindow has to take what it needs before it returns.
  Load_FreeRequest(&request);
  return 0;
}

int32_t Bind_BomFocus(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  if (frame != nullptr && frame->view != nullptr) Page_SetActiveFrame(frame->view, frame);
  return ReturnUndefined(context);
}

int32_t Bind_BomFind(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnBoolean(context, 1);
  return 0;
}

int32_t Bind_BomStop(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  if (frame != nullptr && frame->frame_class != nullptr) Frm_StopTree(frame, kStopLoads);
  return ReturnUndefined(context);
}

// Whether an enabled plug-in takes the Java applet type.
int32_t Bind_BomJavaEnabled(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  static constexpr char kJava[] = "application/x-java";
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  const PluginRegistryAccess* r = env != nullptr ? Bind_PluginRegistry(env->host) : nullptr;
  const intptr_t type =
      r != nullptr ? r->Plg_FindMimeType(r->registry, kJava, int32_t(sizeof kJava - 1)) : 0;
  // The test of type comes first for a reason: type is 0 whenever r is null, so r is followed only
  // when a registry exists.
  Js_ReturnBoolean(context, type != 0 && r->Plg_PluginOfType != nullptr &&
                                r->Plg_PluginOfType(r->registry, type) != 0);
  return 0;
}

int32_t Bind_BomTaintEnabled(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnBoolean(context, 0);
  return 0;
}

// The registry looks for plug-ins again; the argument (as a boolean) is
// its reload flag.
int32_t Bind_BomRefreshPlugins(ScriptContext* context, JsObject, JsObject, JsValueStack* args) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  const PluginRegistryAccess* r = env != nullptr ? Bind_PluginRegistry(env->host) : nullptr;
  // Without an argument the rescan runs with a reload flag of 0.
  int32_t reload = 0;
  if (args != nullptr && args->count > 0) {
    JsValue flag;
    Js_CopyArg(args, 0, &flag);
    reload = Js_ToBoolean(&flag);
  }
  if (r != nullptr && r->Plg_Rescan != nullptr) r->Plg_Rescan(r->registry, reload);
  return ReturnUndefined(context);
}

int32_t Bind_BomNothing(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  return ReturnUndefined(context);
}

int32_t Bind_HtmlClear(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  // A frame without a class is left alone and the call returns undefined. When the blank page
  // can't be loaded, the script ends.
  if (frame != nullptr && frame->frame_class != nullptr &&
      !Frm_LoadAboutBlank(frame, nullptr, kBlankFromScript)) {
    Js_AbortScript(context);
    return 0;
  }
  return ReturnUndefined(context);
}

// ---- Shared work ----

int32_t Bind_CutCookieText(const char* text, int32_t length, char* out) {
  // Each part between semicolons is kept up to its first line break, and the rest of that part is
  // dropped. "a=1", CR, LF, "X;b=2" has 10 characters: the first part ends at 6 and is cut at 3,
  // then ";" and "b=2" follow, which gives "a=1;b=2" and 7. The output needs room for length
  // bytes; with a length of 0 the loop doesn't run, so out may be null.
  int32_t n = 0;
  int32_t start = 0;
  while (start < length) {
    int32_t end = start;
    while (end < length && text[end] != ';') ++end;
    int32_t cut = start;
    while (cut < end && !IsBreak(text[cut])) ++cut;
    std::memcpy(out + n, text + start, size_t(cut - start));
    n += cut - start;
    if (end < length) out[n++] = ';';  // a ";"-terminated part keeps its ";"
    // Steps over the semicolon. After a last part without one, start becomes length + 1, which
    // ends the loop just as well.
    start = end + 1;
  }
  return n;
}
