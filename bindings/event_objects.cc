// The Event class, its record and properties, its methods, createEvent and
// dispatchEvent, and listener registration on nodes, documents and windows.
#include "bindings/event_objects.h"

#include <cmath>
#include <cstring>

#include "base/mem.h"
#include "base/time.h"
#include "bindings/bom_props.names.h"
#include "bindings/collections.h"
#include "bindings/dom_exceptions.h"
#include "bindings/element_props.h"
#include "bindings/modules.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/input_translation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "script/jsstring.h"
#include "script/number.h"

namespace {

constexpr uint32_t kReadOnly = JS_ATTR_READ_ONLY;
constexpr uint32_t kMethodAttributes = 2;
constexpr int64_t kMsPerDay = 86400000;

// Engine button codes and the numbers scripts see for them.
constexpr intptr_t kEngineButtonFirst = 1;
constexpr intptr_t kEngineButtonSecond = 2;
constexpr int32_t kScriptButtonFirst = 2;
constexpr int32_t kScriptButtonSecond = 1;

// Key modifier bits.
constexpr intptr_t kShiftBit = 1;
constexpr intptr_t kControlBit = 2;
constexpr intptr_t kMetaBit = 4;
constexpr intptr_t kAltBit = 8;

// The address of this function also serves as the class mark: Bind_IsEventObject recognises an
// event by comparing its class's name handler with it. Another class that used the same function
// would pass for an event and have its internal value read as an EventRecord.
const char* EventClassName(ScriptRuntime*, JsObject) {
  return "Event";
}

PageScriptEnv* ContextEnv(ScriptContext* context) {
  return Bind_EnvOf(context->environment);
}

// The page the record's environment belongs to, null when it is gone.
PageObject* RecordPage(ScriptContext* context, const EventRecord* record) {
  PageScriptEnv* caller = ContextEnv(context);
  // The record stores the environment's id, not a pointer to it, so the lookup through the running
  // context's host finds nothing once that environment is gone. The null page that results makes
  // Bind_SetDispatchFlag do nothing.
  PageScriptEnv* env = caller != nullptr ? Bind_EnvById(caller->host, int32_t(record->env)) : nullptr;
  return env != nullptr ? env->page : nullptr;
}

// Writes of other names go straight to the default put. cancelBubble is marked on the running
// listener first and then stored as well, so a script can read back the value it wrote. An object
// without an event record gets a TypeError, and nothing is stored.
int EventPut(ScriptContext* context, JsObject object, StrAtom name, const JsValue* value,
             uint32_t attributes) {
  ScriptRuntime* runtime = context->runtime;
  EventRecord* record = Bind_GetEventRecord(runtime, object);
  if (record == nullptr) {
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  // Any write of cancelBubble stops the propagation, false included.
  if (std::strcmp(Str_AtomText(name), "cancelBubble") == 0)
    Bind_SetDispatchFlag(RecordPage(context, record), context, object, PEV_STOPPED);
  return Js_DefaultPut(context, object, name, value, attributes);
}

// Releases the EventRecord the object owns. The tag test covers an object whose record was never
// attached, and resetting the value to undefined keeps a second call from freeing the same memory
// and makes Bind_GetEventRecord answer null from then on.
void EventFinalize(ScriptRuntime* runtime, JsObject object) {
  JsValue value;
  Js_GetInternalValue(runtime, object, &value);
  if (value.tag != EVENT_VALUE_TAG || value.native == nullptr) return;
  Mem_Free(value.native);
  const JsValue cleared = Js_Undefined();
  Js_SetInternalValue(runtime, object, &cleared);
}

// The number after each name is its length in bytes, for instance 9 for initEvent, and must change
// together with the name.
const JsDefinition kEventMethods[] = {
    {Js_DefineMethod, "stopPropagation", 15, Bind_EventStopPropagation, kMethodAttributes, 0},
    {Js_DefineMethod, "preventDefault", 14, Bind_EventPreventDefault, kMethodAttributes, 0},
    {Js_DefineMethod, "initEvent", 9, Bind_EventInit, kMethodAttributes, 0},
};

// Defines one property, read-only unless the caller passes other attributes. The bool result lets
// callers chain definitions with &&, so the first failure skips the rest; properties already
// defined stay on the object.
bool Define(ScriptContext* context, JsObject object, const char* name, const JsValue& value,
            uint32_t attributes = kReadOnly) {
  return Js_DefineProperty(context, object, name, int32_t(std::strlen(name)), &value, attributes) !=
         0;
}

// Object handle 0 stands for no object here, and scripts see it as null rather than undefined.
JsValue ObjectOrNull(ScriptContext* context, JsObject object) {
  return object != 0 ? Js_ObjectValue(context->runtime, object) : Js_Null();
}

// Milliseconds since 1970 (0 when the clock cannot be read); NaN in the
// integer-only profile, whose numbers cannot hold them.
JsValue TimeStamp(ScriptContext* context) {
  JsValue out;
  if (Js_EnvironmentFlags(context->environment) & JS_ENV_INTEGER_ONLY) {
    Js_MakeNormalNumber(&out, std::nan(""));
    return out;
  }
  TimeValue now = {};
  if (!Time_Now(&now)) return Js_Int(0);
  // The product is formed in 64 bits, since 25 days already give 2160000000, beyond a 32-bit
  // integer. Day 1 with 5 milliseconds gives 86400005.
  Js_MakeNormalNumber(&out, double(int64_t(now.days) * kMsPerDay + now.milliseconds));
  return out;
}

// The handle is tested before the object record is read, and the class table before its call
// entry, so the order of the conditions matters. Anything without a call handler counts as no
// function: ListenerCall ignores it and Bind_EventHandlerProperty takes it as a request to clear.
bool IsCallable(ScriptRuntime* runtime, const JsValue* value) {
  return value->tag == JS_TAG_OBJECT && value->word != 0 &&
         Js_ObjectRecord(runtime, value->word)->ops != nullptr &&
         Js_ObjectRecord(runtime, value->word)->ops->call != nullptr;
}

// ---- Listener owners ----

// The node a node object stands for, 0 for other objects.
CellRef NodeOfObject(ScriptRuntime* runtime, JsObject object) {
  WrapperTable* table = Bind_ObjectTable(runtime, object);
  const CellRef ref = Bind_ObjectWrapper(runtime, object);
  // Objects outside the wrapper table have no record to look at, so this test must come before
  // Bind_WrapperAt. The second key is taken as a node reference only for records of kind
  // WRAP_NODE.
  if (table == nullptr || ref == 0) return 0;
  const WrapperRecord* record = Bind_WrapperAt(table, ref);
  return record->kind == WRAP_NODE ? CellRef(record->keyB) : 0;
}

bool TreeUp(const RenderTree* tree) {
  return tree != nullptr && tree->store.root != 0;
}

// The document-level list: the root element's page record, which the
// markup's BODY handlers share. Before the root exists (a script of the head) the handlers wait on
// a record of the document node, which the root takes over when it is built.
CellRef DocumentLevelRecord(FrameRecord* frame, int create) {
  RenderTree* tree = &frame->viewport.tree;
  DomTree* dom = Html_FrameDocumentTree(frame);
  // Without a document root there is nothing to hang a list on, not even a detached record,
  // because that record is keyed by the root node.
  if (dom == nullptr || dom->store.root == 0) return 0;
  if (!TreeUp(tree) || tree->rootElement == 0)
    return Page_DetachedNodeRecord(&frame->page, intptr_t(dom->store.root), create);
  // A plain lookup must not build a record. Reading a handler or removing a listener passes create
  // 0 and takes the answer 0 to mean that nothing is registered.
  if (!create) return Page_ElementPageRecord(tree, tree->rootElement);
  return Page_GetNodeRecord(tree, tree->rootElement, intptr_t(dom->store.root));
}

// Finds the record that holds an element's listeners. It answers 0 for nodes that are not elements
// and while the render tree has no root, and callers then leave the listener lists alone.
CellRef ElementRecordOfNode(FrameRecord* frame, CellRef node, int create) {
  RenderTree* tree = &frame->viewport.tree;
  DomTree* dom = Html_FrameDocumentTree(frame);
  if (!TreeUp(tree) || dom == nullptr || node == 0) return 0;
  if (Doc_NodeType(dom, node) != &kDomElementType) return 0;
  const auto* element = static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node));
  const auto render = CellRef(element->renderRecord);
  // A node without a box yet (an image a script made) keeps its listeners
  // on a record of its own, which its first box takes over.
  if (render == 0) return Page_DetachedNodeRecord(&frame->page, intptr_t(node), create);
  // With create set, the record belongs to the render element. The lookup below tries that record
  // first and then the node's detached one, so listeners registered before the element had a box
  // are still found.
  if (create) return Page_GetNodeRecord(tree, render, intptr_t(node));
  const CellRef record = Page_ElementPageRecord(tree, render);
  return record != 0 ? record : Page_DetachedNodeRecord(&frame->page, intptr_t(node), 0);
}

// Objects of this host kind use the document-level list instead of an element list, and ForBody
// marks their records so that they can be told apart from the document's and the window's.
constexpr int32_t kHostKindBody = 284;

// The kind-7 record of a type in an owner's list, 0 none.
CellRef HandlerRecord(PageObject* page, CellRef owner, int32_t type) {
  return Page_FirstChildOfEvent(page, owner, PNR_ATTR_HANDLER, type);
}

// PNR_FOR_BODY when the listener is the BODY's, which shares the document's
// list, else 0.
uint16_t ForBody(ScriptRuntime* runtime, JsObject target) {
  return Bind_ObjectKind(runtime, target) == kHostKindBody ? uint16_t(PNR_FOR_BODY) : 0;
}

// The old mark is cleared before the new one is set because records are reused. One emptied by a
// BODY listener may next serve the document, and would otherwise keep claiming to be the BODY's.
void MarkForBody(PageObject* page, CellRef record, uint16_t for_body) {
  PageNodeRecord* n = Page_NodeRecordAt(page, record);
  n->record_flags = uint16_t((n->record_flags & ~PNR_FOR_BODY) | for_body);
}

// A handler record keeps the function as a bare number, so the lock is what stands for that
// reference. It is taken once for each function stored, after the record is in place; 0, a cleared
// handler, has nothing to lock.
void LockFunction(ScriptRuntime* runtime, JsObject function) {
  if (function != 0) Js_AdjustLock(runtime, function, 1);
}

// The listener natives' shared part: type name, function and capture.
// Answers undefined in every case.
int32_t ListenerCall(ScriptContext* context, JsObject self, JsValueStack* arguments, int strip_on,
                     bool add, bool capture_argument) {
  if (arguments->count >= 2) {
    ScriptString name = Js_GetArgString(context, arguments, 0);
    // No name string means the argument could not be turned into one, so the native leaves without
    // setting a result.
    if (name == nullptr) return 0;
    const int32_t type =
        Bind_EventTypeOfName(Js_StringText(name), Js_StringLength(name), strip_on);
    JsValue function;
    Js_CopyArg(arguments, 1, &function);
    // The third argument counts only for the natives that ask for it. The attachEvent pair passes
    // false and so always works with capture 0, whatever else the script supplied.
    const uint16_t capture = capture_argument && arguments->count > 2 &&
                                     Js_GetArgBoolean(arguments, 2)
                                 ? EVENT_CAPTURE
                                 : 0;
    // An unknown event type or a value that cannot be called is ignored without an error, and the
    // script still gets undefined. Only a failed registration returns early, because the script
    // has been aborted by then.
    if (type >= 0 && IsCallable(context->runtime, &function)) {
      if (add) {
        if (!Bind_AddEventListener(context, self, function.word, type, capture)) return 0;
      } else {
        Bind_RemoveEventListener(context, self, function.word, type, capture);
      }
    }
  }
  Js_ReturnUndefined(context);
  return 0;
}

}  // namespace

// ---- The class ----

void Bind_InitEventClassOps(JsClassOps* ops) {
  *ops = JsClassOps{};
  // Apart from the name, put and finalize entries, the handlers set here are the engine's
  // defaults. The properties defined below are therefore ordinary ones on the object, and only
  // writes are intercepted.
  ops->class_number = HOST_CLASS_EVENT;
  ops->name = EventClassName;
  ops->type_of = Js_DefaultTypeOf;
  ops->get = Js_DefaultGet;
  ops->put = EventPut;
  ops->query = Js_DefaultQuery;
  ops->has = Js_DefaultHas;
  ops->remove = Js_DefaultDelete;
  ops->default_value = Js_DefaultValue;
  ops->enumerate = Js_DefaultEnumerate;
  ops->finalize = EventFinalize;
}

// Makes an event object with its record and methods, but without event properties; the Bind_Define
// functions add those. The caller receives the object with one lock and must drop it, as
// Bind_DocumentCreateEvent does. The answer is 0 without an environment or when any step fails.
JsObject Bind_NewEventObject(ScriptContext* context, int32_t kind, PageScriptEnv* env) {
  if (env == nullptr) return 0;
  auto* record = static_cast<EventRecord*>(Mem_AllocZeroed(sizeof(EventRecord)));
  if (record == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  record->kind = kind;
  record->frame = env->frame;
  record->env = env->id;
  JsObject object = Js_NewPlainObject(context, JS_GEN_YOUNG);
  if (object == 0) {
    // The record is not attached to an object yet, so no finalizer would free it.
    Mem_Free(record);
    return 0;
  }
  ScriptRuntime* runtime = context->runtime;
  Js_SetClassOps(runtime, object, &env->host->event_object_ops);
  JsValue value = Js_Undefined();
  value.tag = EVENT_VALUE_TAG;
  value.native = record;
  // From here on the object owns the record. The failure path below therefore only drops the lock
  // and leaves the record to EventFinalize; freeing it there too would release it twice.
  Js_SetInternalValue(runtime, object, &value);
  if (!Js_DefineTable(context, object, kEventMethods,
                      int32_t(sizeof kEventMethods / sizeof kEventMethods[0]))) {
    Js_AdjustLock(runtime, object, -1);
    return 0;
  }
  return object;
}

int Bind_IsEventObject(ScriptRuntime* runtime, JsObject object) {
  if (object == 0) return 0;
  const JsClassOps* ops = Js_ObjectRecord(runtime, object)->ops;
  // The class table sits in each host, so its address differs between hosts. Comparing the name
  // handler recognises events whichever host's table they use.
  return ops != nullptr && ops->name == EventClassName ? 1 : 0;
}

// The way from a script object to its record. Null means the object is no event or its record has
// been released, so callers must test the result before use.
EventRecord* Bind_GetEventRecord(ScriptRuntime* runtime, JsObject object) {
  if (!Bind_IsEventObject(runtime, object)) return nullptr;
  JsValue value;
  Js_GetInternalValue(runtime, object, &value);
  return value.tag == EVENT_VALUE_TAG ? static_cast<EventRecord*>(value.native) : nullptr;
}

int32_t Bind_EventKindOfType(int32_t type_id) {
  // The range is checked before the table is read, so a type of -1, which stands for no type,
  // gives PEV_KIND_NONE.
  return type_id >= 0 && type_id < PAGE_EVENT_TYPES ? kEventTypeKinds[type_id] : PEV_KIND_NONE;
}

// The whole name must match, letter case included: "UIEvents" with 8 bytes is found, "UIEvent"
// with 7 is not. The lengths are compared first, so memcmp stays within both texts.
int32_t Bind_EventKindOfInterface(const char* name, int32_t length) {
  const struct {
    const char* name;
    int32_t kind;
  } kInterfaces[] = {{"UIEvents", PEV_KIND_UI}, {"MouseEvents", PEV_KIND_MOUSE},
                     {"KeyEvents", PEV_KIND_KEY}};
  for (const auto& i : kInterfaces) {
    if (int32_t(std::strlen(i.name)) == length && std::memcmp(i.name, name, size_t(length)) == 0)
      return i.kind;
  }
  return PEV_KIND_NONE;
}

// Bits are only added to those already set; nothing is cleared here. Objects that are not events
// are left alone.
void Bind_SetEventFlags(ScriptRuntime* runtime, JsObject object, uint32_t bits) {
  if (EventRecord* r = Bind_GetEventRecord(runtime, object); r != nullptr) r->flags |= bits;
}

uint32_t Bind_GetEventFlags(ScriptRuntime* runtime, JsObject object) {
  const EventRecord* r = Bind_GetEventRecord(runtime, object);
  return r != nullptr ? r->flags : 0;
}

// Turns an event name into its type id, or -1. With strip_on the name must begin with a lower-case
// "on", which is cut off: "onclick" of length 7 is looked up as "click" of length 5, while plain
// "click" is refused. Types that belong to no event kind are refused as well, so scripts cannot
// register for them.
int32_t Bind_EventTypeOfName(const char* name, int32_t length, int strip_on) {
  if (name == nullptr) return -1;
  if (strip_on) {
    if (length < 2 || name[0] != 'o' || name[1] != 'n') return -1;
    name += 2;
    length -= 2;
  }
  const NameRecord* found = Bind_FindEventType(name, length);
  if (found == nullptr || Bind_EventKindOfType(found->id) == PEV_KIND_NONE) return -1;
  return found->id;
}

// ---- Properties ----

int Bind_DefineEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                               JsObject target) {
  const int32_t type = Page_EventTypeId(event);
  const uint32_t flags = event->flags;
  const JsValue target_value = ObjectOrNull(context, target);
  // An event without a type gives -1, which must not index the name table; its type property
  // becomes the empty string.
  const char* name = type >= 0 ? kEventTypeNames[type] : "";
  // cancelBubble is the one property defined with attributes 0 instead of read-only, because
  // scripts stop propagation by assigning it and EventPut stores the assigned value.
  bool ok = Define(context, object, "CAPTURING_PHASE", Js_Int(PEV_PHASE_CAPTURE)) &&
            Define(context, object, "AT_TARGET", Js_Int(PEV_PHASE_TARGET)) &&
            Define(context, object, "BUBBLING_PHASE", Js_Int(PEV_PHASE_BUBBLE)) &&
            Js_DefineStringProperty(context, object, "type", 4, name,
                                    int32_t(std::strlen(name)), kReadOnly) != 0 &&
            Define(context, object, "target", target_value) &&
            Define(context, object, "srcElement", target_value) &&
            Define(context, object, "bubbles", Js_Bool((flags & PEV_BUBBLES) != 0)) &&
            Define(context, object, "cancelable", Js_Bool((flags & PEV_CANCELABLE) != 0)) &&
            Define(context, object, "cancelBubble", Js_Bool(0), 0) &&
            Define(context, object, "timeStamp", TimeStamp(context));
  return ok ? 1 : 0;
}

// Each interface builds on the one below it: the base properties come first, then view, and the
// mouse and key functions call this one before adding their own. A failure in a lower layer skips
// everything above it.
int Bind_DefineUiEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                                 JsObject target, JsObject view) {
  return Bind_DefineEventProperties(context, object, event, target) &&
                 Define(context, object, "view", ObjectOrNull(context, view))
             ? 1
             : 0;
}

int Bind_DefineMouseEventProperties(ScriptContext* context, JsObject object,
                                    const PageEvent* event, JsObject target, JsObject view,
                                    JsObject related) {
  if (!Bind_DefineUiEventProperties(context, object, event, target, view)) return 0;
  // The offset is local to the box under the pen; the client point is in
  // the page view, where the pen gave one.
  const auto ox = int32_t(event->detail[PEV_D_X]);
  const auto oy = int32_t(event->detail[PEV_D_Y]);
  // Without a view point the offset stands in for the client position, so the coordinates are
  // always numbers.
  const bool in_view = (event->flags & PEV_VIEW_POINT) != 0;
  const auto x = in_view ? int32_t(event->detail[PEV_D_VIEW_X]) : ox;
  const auto y = in_view ? int32_t(event->detail[PEV_D_VIEW_Y]) : oy;
  const FrameRecord* frame = nullptr;
  if (EventRecord* record = Bind_GetEventRecord(context->runtime, object); record != nullptr)
    frame = record->frame;
  // The scroll position comes from the frame kept in the event's record and counts as 0 when there
  // is none. A client y of 40 in a view scrolled down by 100 gives a pageY of 140.
  const int32_t scroll_x = frame != nullptr ? frame->viewport.scroll_x : 0;
  const int32_t scroll_y = frame != nullptr ? frame->viewport.scroll_y : 0;
  const intptr_t b = event->detail[PEV_D_BUTTON];
  // The numbering is swapped on the way to scripts: engine button 1 is reported as 2, engine
  // button 2 as 1, and anything else as 0.
  const int32_t button = b == kEngineButtonFirst    ? kScriptButtonFirst
                         : b == kEngineButtonSecond ? kScriptButtonSecond
                                                    : 0;
  // The screen, client and plain coordinates all carry the same point; only pageX and pageY add
  // the scroll position, and only offsetX and offsetY stay relative to the box.
  const bool ok = Define(context, object, "screenX", Js_Int(x)) &&
                  Define(context, object, "clientX", Js_Int(x)) &&
                  Define(context, object, "x", Js_Int(x)) &&
                  Define(context, object, "screenY", Js_Int(y)) &&
                  Define(context, object, "clientY", Js_Int(y)) &&
                  Define(context, object, "y", Js_Int(y)) &&
                  Define(context, object, "offsetX", Js_Int(ox)) &&
                  Define(context, object, "offsetY", Js_Int(oy)) &&
                  Define(context, object, "pageX", Js_Int(x + scroll_x)) &&
                  Define(context, object, "pageY", Js_Int(y + scroll_y)) &&
                  Define(context, object, "button", Js_Int(button)) &&
                  Define(context, object, "relatedTarget", ObjectOrNull(context, related));
  return ok ? 1 : 0;
}

int Bind_DefineKeyEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                                  JsObject target, JsObject view) {
  if (!Bind_DefineUiEventProperties(context, object, event, target, view)) return 0;
  // The modifiers arrive as one bit mask. A value of 5, for instance, is 1 plus 4 and sets
  // shiftKey and metaKey while ctrlKey and altKey are false.
  const intptr_t modifiers = event->detail[PEV_D_KEY_MODIFIERS];
  const bool ok =
      Define(context, object, "keyCode", Js_Int(int32_t(event->detail[PEV_D_KEY_CODE]))) &&
      Define(context, object, "charCode", Js_Int(int32_t(event->detail[PEV_D_KEY_CHAR]))) &&
      Define(context, object, "shiftKey", Js_Bool((modifiers & kShiftBit) != 0)) &&
      Define(context, object, "ctrlKey", Js_Bool((modifiers & kControlBit) != 0)) &&
      Define(context, object, "metaKey", Js_Bool((modifiers & kMetaBit) != 0)) &&
      Define(context, object, "altKey", Js_Bool((modifiers & kAltBit) != 0));
  return ok ? 1 : 0;
}

// Both properties are defined anew rather than assigned, since scripts see them as read-only. A
// current object of 0 makes currentNode null.
int Bind_SetEventPhase(ScriptContext* context, JsObject object, JsObject current, int32_t phase) {
  return Define(context, object, "currentNode", ObjectOrNull(context, current)) &&
                 Define(context, object, "eventPhase", Js_Int(phase))
             ? 1
             : 0;
}

void Bind_SetDispatchFlag(PageObject* page, ScriptContext* context, JsObject object,
                          uint32_t flag) {
  if (page == nullptr || object == 0) return;
  int32_t type = -1;
  CellRef item = 0;
  // The mark belongs to a running listener, so a call made while no script item is running has no
  // effect.
  if (!Bind_FindRunningItem(page, context, &type, &item)) return;
  const auto* run = static_cast<const ScriptItem*>(Coll_TreePayload(&page->store, item));
  // The running item must be a handler that is working on this very event object. Calling
  // stopPropagation on an event kept from an earlier dispatch, or on one just created, therefore
  // cannot affect the listener now running.
  if (run->kind != SCRIPT_ITEM_HANDLER || run->event != object || run->listener == 0) return;
  // The queue takes the listener's marks once its run has ended.
  PageNodeRecord* listener = Page_NodeRecordAt(page, run->listener);
  if (flag & PEV_STOPPED) listener->record_flags |= PNR_LISTEN_STOP;
  if (flag & PEV_PREVENTED) listener->record_flags |= PNR_LISTEN_PREVENT;
}

// ---- Registration ----

CellRef Bind_FindListenerOwner(ScriptContext* context, JsObject target, int create,
                               PageObject** page) {
  *page = nullptr;
  ScriptRuntime* runtime = context->runtime;
  // From here on an answer of 0 means there is no list for this target. The page pointer may
  // already be set in that case, so callers must test the owner, not the page.
  if (!Bind_IsLiveHostObject(runtime, target)) return 0;
  FrameRecord* frame = Bind_ObjectFrame(runtime, target);
  if (frame == nullptr || !(frame->page.flags & PAGE_LISTS)) return 0;
  *page = &frame->page;
  const int32_t kind = Bind_ObjectKind(runtime, target);
  // Window, document and BODY share one list, so a listener added through any of them lands on the
  // same owner record.
  if (kind == HOST_KIND_WINDOW || kind == HOST_KIND_HTML_DOCUMENT || kind == kHostKindBody)
    return DocumentLevelRecord(frame, create);
  return ElementRecordOfNode(frame, NodeOfObject(runtime, target), create);
}

// Registers a function for one type and phase. The answer 1 means the script may go on, even when
// the target has no list and nothing was registered; 0 means the script was aborted for lack of
// memory.
int Bind_AddEventListener(ScriptContext* context, JsObject target, JsObject function,
                          int32_t type, uint16_t capture) {
  ScriptRuntime* runtime = context->runtime;
  PageObject* page = nullptr;
  const CellRef owner = Bind_FindListenerOwner(context, target, 1, &page);
  if (owner == 0) return 1;
  // The module is fetched before any handler record is made or changed, so a failure here leaves
  // the handlers as they were.
  if (Page_GetModule(page, kScriptModuleId, 1) == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  const auto script = intptr_t(function);
  const uint16_t for_body = ForBody(runtime, target);
  // The same function with the same type and capture is kept once, and a repeated call takes no
  // second lock. The same function with the other capture value counts as a separate listener.
  if (Page_FindHandlerRecord(page, owner, type, script, capture) != 0) return 1;
  // Script reference 0 finds a record that Bind_RemoveEventListener emptied. Filling it again
  // keeps the list from growing when a page adds and removes listeners repeatedly.
  if (const CellRef empty = Page_FindHandlerRecord(page, owner, type, 0, capture); empty != 0) {
    Page_SetScriptRef(page, empty, script);
    MarkForBody(page, empty, for_body);
    LockFunction(runtime, function);
    return 1;
  }
  const CellRef record =
      Page_NewHandlerRecord(page, type, script, uint16_t((capture ? PNR_CAPTURE : 0) | for_body));
  if (record == 0 || !Page_LinkRecord(page, owner, record)) {
    if (record != 0) {
      Page_NodeRecordAt(page, record)->second = 0;  // the function was not locked yet
      Page_ReleaseRecord(page, record);
    }
    Js_AbortScript(context);
    return 0;
  }
  LockFunction(runtime, function);
  return 1;
}

void Bind_RemoveEventListener(ScriptContext* context, JsObject target, JsObject function,
                              int32_t type, uint16_t capture) {
  PageObject* page = nullptr;
  const CellRef owner = Bind_FindListenerOwner(context, target, 0, &page);
  // Function 0 has to be turned away, because a search for it would match an already emptied
  // record. The owner was looked up without create, so removing from a target that never had
  // listeners builds nothing.
  if (owner == 0 || function == 0) return;
  const CellRef record = Page_FindHandlerRecord(page, owner, type, intptr_t(function), capture);
  // The record stays, empty, for the next listener of the same type.
  if (record != 0) Page_SetScriptRef(page, record, 0);
}

// Reads or writes the single handler a target has for a type, as properties such as onclick do.
// Unlike Bind_AddEventListener, a write replaces the earlier handler instead of adding another.
// The answer is 1 when done and 0 when the call was suspended or the script aborted.
int Bind_EventHandlerProperty(ScriptContext* context, JsObject target, int32_t type,
                              JsValue* value, int mode) {
  ScriptRuntime* runtime = context->runtime;
  // While the parser changes the node's part of the document its records
  // may move: the call waits and runs again.
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (Bind_ObjectDocumentAndNode(runtime, target, &document, &node) &&
      Bind_IsDocumentBusy(document, node)) {
    Js_SuspendNative(context);
    return 0;
  }
  PageObject* page = nullptr;
  if (mode == BIND_MODE_GET) {
    *value = Js_Null();
    const CellRef owner = Bind_FindListenerOwner(context, target, 0, &page);
    const CellRef record = owner != 0 ? HandlerRecord(page, owner, type) : 0;
    if (record == 0) return 1;
    const PageNodeRecord* n = Page_NodeRecordAt(page, record);
    // The second field holds a function handle only while PNR_SCRIPT_REF is set. A handler that is
    // still markup text, or one that was cleared, reads as null.
    if ((n->record_flags & PNR_SCRIPT_REF) && n->second != 0)
      *value = Js_ObjectValue(runtime, JsObject(n->second));
    return 1;
  }
  const CellRef owner = Bind_FindListenerOwner(context, target, 1, &page);
  if (owner == 0) return 1;
  if (Page_GetModule(page, kScriptModuleId, 1) == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  CellRef record = HandlerRecord(page, owner, type);
  if (record == 0) {
    // A new record starts as empty handler text and is linked first; the function is set below, on
    // the same path that overwrites an existing handler. Until then it refers to no function, so a
    // failed link can release it directly.
    record = Page_NewAttrTextRecord(page, type, "", 0, 0);
    if (record == 0 || !Page_LinkRecord(page, owner, record)) {
      if (record != 0) Page_ReleaseRecord(page, record);
      Js_AbortScript(context);
      return 0;
    }
  }
  const JsObject function = IsCallable(runtime, value) ? value->word : 0;
  // A value that is no function clears the handler, text from the markup too.
  Page_SetScriptRef(page, record, intptr_t(function));
  // The record may have been written through another object that shares the list, so the BODY mark
  // is set afresh from the present target on each write.
  MarkForBody(page, record, ForBody(runtime, target));
  LockFunction(runtime, function);
  return 1;
}

int Bind_WindowEventHandler(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                            const PropertyRecord* record, JsValue* value, int mode) {
  if (record == nullptr || value == nullptr) return 1;
  // The handler name is cut out of the shared name table by offset and length and still has its
  // "on" prefix, hence the strip_on argument of 1 below.
  const char* name = kBomPropTable.names + record->name.name_offset;
  const int32_t type = Bind_EventTypeOfName(name, int32_t(record->name.length), 1);
  if (type < 0) return 0;
  return Bind_EventHandlerProperty(context, object, type, value, mode);
}

// ---- Natives ----

int32_t Bind_EventStopPropagation(ScriptContext* context, JsObject self, JsObject,
                                  JsValueStack*) {
  // Calling the method on an object that is no event is ignored and answers undefined, whereas a
  // property write without a record throws.
  if (const EventRecord* r = Bind_GetEventRecord(context->runtime, self); r != nullptr)
    Bind_SetDispatchFlag(RecordPage(context, r), context, self, PEV_STOPPED);
  Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_EventPreventDefault(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  if (const EventRecord* r = Bind_GetEventRecord(context->runtime, self); r != nullptr)
    Bind_SetDispatchFlag(RecordPage(context, r), context, self, PEV_PREVENTED);
  Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_EventInit(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  ScriptRuntime* runtime = context->runtime;
  // The object is checked before the arguments are converted, so a foreign object returns
  // undefined without its arguments being looked at.
  if (Bind_GetEventRecord(runtime, self) == nullptr) {
    Js_ReturnUndefined(context);
    return 0;
  }
  ScriptString name = Js_GetArgString(context, arguments, 0);
  if (name == nullptr) return 0;
  const NameRecord* found = Bind_FindEventType(Js_StringText(name), Js_StringLength(name));
  const bool bubbles = arguments->count > 1 && Js_GetArgBoolean(arguments, 1);
  const bool cancelable = arguments->count > 2 && Js_GetArgBoolean(arguments, 2);
  // The record is fetched again after the conversions instead of being kept from the check above,
  // because turning an object argument into a string can run script.
  EventRecord* record = Bind_GetEventRecord(runtime, self);
  // Only a type of the object's own interface takes.
  if (found != nullptr && Bind_EventKindOfType(found->id) != PEV_KIND_NONE &&
      Bind_EventKindOfType(found->id) == record->kind) {
    record->event.type = Page_EventType(found->id);
    // The flags are replaced, not added to: a second initEvent with bubbles true and cancelable
    // false leaves only PEV_BUBBLES, whatever the first call had set.
    record->event.flags = (bubbles ? PEV_BUBBLES : 0u) | (cancelable ? PEV_CANCELABLE : 0u);
    const PageEvent event = record->event;
    // Defining the whole base set again also resets cancelBubble to false and takes a new time
    // stamp. There is no target yet, so target and srcElement become null.
    if (!Bind_DefineEventProperties(context, self, &event, 0)) return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

// The listener pair takes plain type names such as "click" and honours the third argument as the
// capture choice.
int32_t Bind_AddEventListenerNative(ScriptContext* context, JsObject self, JsObject,
                                    JsValueStack* arguments) {
  return ListenerCall(context, self, arguments, 0, true, true);
}

int32_t Bind_RemoveEventListenerNative(ScriptContext* context, JsObject self, JsObject,
                                       JsValueStack* arguments) {
  return ListenerCall(context, self, arguments, 0, false, true);
}

// The attachEvent pair expects the "on" form of the name, so "onclick" registers for the same type
// as "click" does above, in the same list.
int32_t Bind_AttachEvent(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  return ListenerCall(context, self, arguments, 1, true, false);
}

int32_t Bind_DetachEvent(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  return ListenerCall(context, self, arguments, 1, false, false);
}

int32_t Bind_DocumentCreateEvent(ScriptContext* context, JsObject, JsObject,
                                 JsValueStack* arguments) {
  ScriptString name = Js_GetArgString(context, arguments, 0);
  if (name == nullptr) return 0;
  const int32_t kind = Bind_EventKindOfInterface(Js_StringText(name), Js_StringLength(name));
  if (kind == PEV_KIND_NONE) {
    Bind_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return 0;
  }
  const JsObject object = Bind_NewEventObject(context, kind, ContextEnv(context));
  if (object == 0) return 0;
  // The object is handed over as the result before its creation lock is dropped; in the other
  // order nothing would hold it in between. Its event has no type until initEvent sets one.
  Js_ReturnObject(context, object);
  Js_AdjustLock(context->runtime, object, -1);
  return 0;
}

int32_t Bind_NodeDispatchEvent(ScriptContext* context, JsObject self, JsObject,
                               JsValueStack* arguments) {
  ScriptRuntime* runtime = context->runtime;
  FrameRecord* frame = Bind_ObjectFrame(runtime, self);
  DomTree* dom = frame != nullptr ? Html_FrameDocumentTree(frame) : nullptr;
  const CellRef node = NodeOfObject(runtime, self);
  CellRef box = 0;
  if (dom != nullptr && node != 0 && Doc_NodeType(dom, node) == &kDomElementType)
    box = CellRef(static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
  // A box can be non-zero only when the frame and its document exist, so the frame needs no
  // further test here. For a node without a box nothing is dispatched and the argument is not
  // examined.
  if (box != 0 && TreeUp(&frame->viewport.tree)) {
    JsValue argument = Js_Undefined();
    if (arguments->count > 0) Js_CopyArg(arguments, 0, &argument);
    const EventRecord* record =
        argument.tag == JS_TAG_OBJECT ? Bind_GetEventRecord(runtime, argument.word) : nullptr;
    // An event from createEvent that was never initialised, or whose initEvent named a type of
    // another interface, still has no type and is refused here with a TypeError.
    if (record == nullptr || record->event.type == nullptr) {
      Js_ThrowError(context, JS_TYPE_ERROR);
      return 0;
    }
    // The dispatch works on a copy, so what it changes in the event does not reach the record
    // behind the script's object.
    PageEvent event = record->event;
    Page_DispatchEvent(&frame->viewport.tree, box, &event);
  }
  Js_ReturnBoolean(context, 1);
  return 0;
}
