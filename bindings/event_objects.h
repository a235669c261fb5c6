// Event objects and listener registration: the one script class "Event"
// whatever the event's interface, the record behind each Event object, the
// properties of delivered events by interface (plain, UI, mouse, key), the
// three methods stopPropagation, preventDefault and initEvent, createEvent's
// interface names, and the bodies of addEventListener, removeEventListener,
// attachEvent, detachEvent and the on-type handler properties.
//
// Kept on purpose, though the DOM recommendation differs: writing
// cancelBubble stops the propagation whatever the value (false too);
// attachEvent wants the "on" form of a name and ignores a plain name; the
// event types submit and reset do not bubble and are cancelable; no event
// has "detail" or "fromElement"; types without an interface kind (the
// engine's own, such as "script_scheme") cannot be named by scripts.
//
// Does not: walk the phases or run handlers (bindings/events.h and the page
// event queue do), or bind the on-type properties of elements (the element
// bindings call Bind_EventHandlerProperty).
//
// Listener lists. A window, its document and its BODY element share the
// document-level list: the page record of the document's root element,
// where the markup's BODY handlers (onload ...) already live. Any other
// node keeps its listeners under its own element's page record, made on
// first use; a node without a render record takes no listener (adding one
// succeeds without effect).
//
// Failures: lack of memory ends the script (Js_AbortScript); unknown names
// are ignored.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "engine/page_events.h"
#include "script/native.h"

struct FrameRecord;
struct JsClassOps;
struct PageObject;
struct PageScriptEnv;

// The record's flag word.
enum : uint32_t {
  EVENT_REC_WINDOW_TARGET = 1,  // the event is the document's own load or unload: the window is its target
};

// Interface kinds are the PEV_KIND_* numbers of the event type list.
// The private record of one Event object (a fixed block the object's
// finalizer frees). Script-made events keep their type and their own
// bubbles and cancelable bits in the embedded event.
struct EventRecord {
  uint32_t flags;      // EVENT_REC_* bits
  int32_t kind;        // PEV_KIND_*
  FrameRecord* frame;  // the frame of the page whose environment made the object
  intptr_t env;        // the environment's id in its host (not its address)
  PageEvent event;     // zero at creation; initEvent sets type and flags
};

// The tag of the internal value that carries the record: host data, no
// script value type.
enum : uint32_t { EVENT_VALUE_TAG = 1024 };

// Fills the class record of Event objects (class number 15).
void Bind_InitEventClassOps(JsClassOps* ops);
// A new Event object of the kind, locked once; 0 on failure (the script
// was ended when memory ran out).
JsObject Bind_NewEventObject(ScriptContext* context, int32_t kind, PageScriptEnv* env);
int Bind_IsEventObject(ScriptRuntime* runtime, JsObject object);
// The record behind an Event object (valid while the object lives), null
// for other objects.
EventRecord* Bind_GetEventRecord(ScriptRuntime* runtime, JsObject object);
int32_t Bind_EventKindOfType(int32_t type_id);
// "UIEvents" 3, "MouseEvents" 1, "KeyEvents" 2 (exact case), anything else 0.
int32_t Bind_EventKindOfInterface(const char* name, int32_t length);
void Bind_SetEventFlags(ScriptRuntime* runtime, JsObject object, uint32_t bits);
uint32_t Bind_GetEventFlags(ScriptRuntime* runtime, JsObject object);
// A type id by name: with strip_on the name must start with "on", which is
// dropped. -1 for unknown names and for types no script may name.
int32_t Bind_EventTypeOfName(const char* name, int32_t length, int strip_on);

// The properties of a delivered event (read-only unless said otherwise).
// `target` (0: null) is the target object, `view` the window (0: null),
// `related` the related target of mouseover and mouseout.
int Bind_DefineEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                               JsObject target);
int Bind_DefineUiEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                                 JsObject target, JsObject view);
int Bind_DefineMouseEventProperties(ScriptContext* context, JsObject object,
                                    const PageEvent* event, JsObject target, JsObject view,
                                    JsObject related);
int Bind_DefineKeyEventProperties(ScriptContext* context, JsObject object, const PageEvent* event,
                                  JsObject target, JsObject view);
// "currentNode" and "eventPhase", read-only, before each listener.
int Bind_SetEventPhase(ScriptContext* context, JsObject object, JsObject current, int32_t phase);
// ORs PEV_STOPPED or PEV_PREVENTED into the page event that the object's
// page is dispatching, only while the handler being served runs in this
// context with this event object.
void Bind_SetDispatchFlag(PageObject* page, ScriptContext* context, JsObject object,
                          uint32_t flag);

// ---- Listener registration ----

enum : uint16_t { EVENT_CAPTURE = 8 };  // the capture bit of a listener record

// The page and the element page record whose list holds the target's
// listeners (made when `create` is set); 0 when there is none.
CellRef Bind_FindListenerOwner(ScriptContext* context, JsObject target, int create,
                               PageObject** page);
// Registers `function` (a callable object, else nothing happens) for the
// type; capture is EVENT_CAPTURE or 0. 1 done or ignored, 0 the script
// ended.
int Bind_AddEventListener(ScriptContext* context, JsObject target, JsObject function,
                          int32_t type, uint16_t capture);
void Bind_RemoveEventListener(ScriptContext* context, JsObject target, JsObject function,
                              int32_t type, uint16_t capture);
// An on-type property: mode BIND_MODE_GET reads the handler function (null
// when none) into `value`; BIND_MODE_PUT stores a callable value, any other
// value clears the handler. 1 done, 0 failed (the script ended).
int Bind_EventHandlerProperty(ScriptContext* context, JsObject target, int32_t type,
                              JsValue* value, int mode);

// The window's onblur, onfocus, onload and onunload (a PropertyHandler of
// bindings/modules.h; the type comes from the property's name).
int Bind_WindowEventHandler(ScriptContext* context, PageScriptEnv* env, JsObject object,
                            int32_t kind, const struct PropertyRecord* record, JsValue* value,
                            int mode);

// ---- Natives (NativeFunction signature) ----

// Event methods; a `self` that is no Event object answers undefined.
int32_t Bind_EventStopPropagation(ScriptContext* context, JsObject self, JsObject function,
                                  JsValueStack* arguments);
int32_t Bind_EventPreventDefault(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments);
int32_t Bind_EventInit(ScriptContext* context, JsObject self, JsObject function,
                       JsValueStack* arguments);
// addEventListener(type, f, capture), removeEventListener(type, f,
// capture), attachEvent("ontype", f), detachEvent("ontype", f) of nodes
// and windows.
int32_t Bind_AddEventListenerNative(ScriptContext* context, JsObject self, JsObject function,
                                    JsValueStack* arguments);
int32_t Bind_RemoveEventListenerNative(ScriptContext* context, JsObject self, JsObject function,
                                       JsValueStack* arguments);
int32_t Bind_AttachEvent(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
int32_t Bind_DetachEvent(ScriptContext* context, JsObject self, JsObject function,
                         JsValueStack* arguments);
// document.createEvent(interface) and node.dispatchEvent(event).
int32_t Bind_DocumentCreateEvent(ScriptContext* context, JsObject self, JsObject function,
                                 JsValueStack* arguments);
int32_t Bind_NodeDispatchEvent(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments);
