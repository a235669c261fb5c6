// Running event handlers: the script side of the page event queue. The
// queue walks the capture, target and bubbling phases and hands every
// listener record that is a script handler (an HTML event attribute or an
// on-type property, node record kind 7; a listener added by a script, kind
// 8) to Bind_StartHandler; it steps the run with Bind_StepHandler until it
// ends and only then serves the next listener.
//
// Under a queued event the host keeps two kinds of items: the handler item
// of the run under way (always the first child, so the queue steps it) and
// one event item, the last child, that holds the event's one Event object
// for every listener of that event. The queue releases both with the event.
//
// Kept on purpose: an on-type handler that returns false cancels the
// default action, and for "mouseover" true does; handlers see the event as
// their single argument "event" and as window.event, which is null again
// once the handler ends; the scope of a handler given as text is the
// element, then the enclosing form for BUTTON, INPUT, SELECT and TEXTAREA,
// the element's ancestors, the document and last the window; the
// document's own load and unload events have the window as target and as
// this object of the handlers of the document-level list.
//
// Results of a handler (its stop and cancel marks) reach the queue through
// the listener's node record (PNR_LISTEN_STOP, PNR_LISTEN_PREVENT), which
// the queue reads when the run has ended.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "engine/page_events.h"
#include "script/native.h"

struct PageModuleSlot;
struct PageObject;

// The queue's hooks (engine/page_events.h PageScriptEventHooks).
void Bind_StartHandler(PageObject* page, CellRef queued, CellRef element, CellRef node,
                       PageEvent* event);
// 1 when the handler has ended (or never ran), 0 while it runs; *wakeup is
// lowered to the ms the scheduler wants.
int Bind_StepHandler(PageObject* page, CellRef run, int32_t* wakeup);
// The end of a handler item or of the event item: the handler's return
// value is taken, window.event cleared and the context destroyed; the event
// item gives its Event object back.
void Bind_FinishHandlerItem(PageObject* page, CellRef run);

// The Event object of a page event (its class by the type's interface
// kind, its properties, its target), locked once; 0 on failure.
JsObject Bind_CreateEventObject(PageModuleSlot* slot, const PageEvent* event);
// Starts the handler of a listener of the element record `element` (text
// compiled as a function of "event", or a function) with the event object;
// `listener_flags` are the listener record's (PNR_FOR_BODY picks BODY over
// the document as the this object of a document-level handler). The started
// context, or null when nothing could be started.
ScriptContext* Bind_RunEventHandler(PageModuleSlot* slot, CellRef element, const char* text,
                                    int32_t length, JsObject function, JsObject event,
                                    int32_t phase, uint16_t listener_flags);
// Ends a handler's context: with `listener` (a kind-7 record) and a script
// that completed, its boolean result cancels the default action; window.event
// becomes null and the context is destroyed.
void Bind_FinishEventHandler(PageModuleSlot* slot, ScriptContext* context, CellRef listener,
                             const PageEvent* event);

// The release of the functions listener records hold (installed with the
// script host).
void Bind_InstallEventHooks();
void Bind_RemoveEventHooks();
