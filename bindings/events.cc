// Handler items under queued page events: starting, stepping and ending a
// handler's script, the event object of an event and a handler's scope.
#include "bindings/events.h"

#include <cstring>

#include "bindings/event_objects.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/input_translation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "script/code.h"
#include "script/codegen.h"
#include "script/object.h"

namespace {

constexpr char kHandlerParameter[] = "event";
constexpr char kHandlerContextName[] = "Event";

TreeStore* Store(PageObject* page) {
  return &page->store;
}

ScriptItem* ItemAt(PageObject* page, CellRef item) {
  return static_cast<ScriptItem*>(Coll_TreePayload(Store(page), item));
}

CellRef FirstChild(PageObject* page, CellRef node) {
  return node != 0 ? Coll_TreeLinks(Store(page), node)->first_child : 0;
}

// The event item of a queued event (its last child), 0 none.
CellRef EventItemOf(PageObject* page, CellRef queued) {
  const CellRef first = FirstChild(page, queued);
  if (first == 0) return 0;
  const CellRef last = Coll_TreeLinks(Store(page), first)->previous;
  return ItemAt(page, last)->kind == SCRIPT_ITEM_EVENT ? last : 0;
}

PageScriptEnv* SlotEnv(PageModuleSlot* slot) {
  return slot != nullptr && slot->environment != 0 ? &Bind_Slot(slot)->env : nullptr;
}

DomTree* DocumentTree(const PageScriptEnv* env) {
  return env->frame != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
}

bool IsElement(const DomTree* dom, CellRef node) {
  return Doc_NodeType(dom, node) == &kDomElementType;
}

// The element node whose render record is `render`, 0 none.
CellRef ElementOfRender(PageScriptEnv* env, CellRef render) {
  DomTree* dom = DocumentTree(env);
  if (dom == nullptr || render == 0) return 0;
  // The element's page record names its node when it has one.
  RenderTree* tree = &env->frame->viewport.tree;
  if (const CellRef record = Page_ElementPageRecord(tree, render); record != 0) {
    const auto node = CellRef(Page_ElementAt(env->page, record)->node);
    if (node != 0 && IsElement(dom, node) &&
        static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord == render)
      return node;
  }
  // Otherwise a walk over the document in tree order.
  const CellRef root = dom->store.root;
  for (CellRef n = root; n != 0;) {
    if (IsElement(dom, n) &&
        static_cast<const DomElementPayload*>(Doc_NodePayload(dom, n))->renderRecord == render)
      return n;
    const TreeLinks* l = Coll_TreeLinks(&dom->store, n);
    if (l->first_child != 0) {
      n = l->first_child;
      continue;
    }
    while (n != 0 && n != root && Coll_TreeLinks(&dom->store, n)->next == 0)
      n = Coll_TreeLinks(&dom->store, n)->parent;
    n = n != 0 && n != root ? Coll_TreeLinks(&dom->store, n)->next : 0;
  }
  return 0;
}

// The object of a node of the env's current document: the document node as
// HTMLDocument. 0 when it cannot be had.
JsObject NodeObject(PageScriptEnv* env, ScriptContext* context, CellRef node) {
  DomTree* dom = DocumentTree(env);
  if (dom == nullptr || node == 0) return 0;
  const CellRef generation = Bind_FindGeneration(&env->wrappers, env->frame);
  const bool document = node == dom->store.root;
  JsValue out = Js_Undefined();
  if (!Bind_WrapNode(&env->wrappers, context, generation, node, document ? 1 : 0,
                     document ? HOST_KIND_HTML_DOCUMENT : -1, &out))
    return 0;
  return out.tag == JS_TAG_OBJECT ? out.word : 0;
}

int32_t TagOf(const DomTree* dom, CellRef node) {
  return IsElement(dom, node) ? Doc_HtmlTagOf(dom, node) : -1;
}

// The document's BODY element (a child of its root element), 0 none.
CellRef BodyOf(const DomTree* dom) {
  const CellRef root = dom->store.root;
  for (CellRef top = Coll_TreeLinks(&dom->store, root)->first_child; top != 0;
       top = Coll_TreeLinks(&dom->store, top)->next) {
    if (!IsElement(dom, top)) continue;
    for (CellRef c = Coll_TreeLinks(&dom->store, top)->first_child; c != 0;
         c = Coll_TreeLinks(&dom->store, c)->next) {
      if (TagOf(dom, c) == HTML_TAG_BODY) return c;
    }
  }
  return 0;
}

// The enclosing FORM of a form control, 0 none.
CellRef EnclosingForm(const DomTree* dom, CellRef node) {
  for (CellRef n = Coll_TreeLinks(&dom->store, node)->parent; n != 0;
       n = Coll_TreeLinks(&dom->store, n)->parent) {
    if (TagOf(dom, n) == HTML_TAG_FORM) return n;
  }
  return 0;
}

bool IsFormControl(const DomTree* dom, CellRef node) {
  const int32_t tag = TagOf(dom, node);
  return tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT || tag == HTML_TAG_SELECT ||
         tag == HTML_TAG_TEXTAREA;
}

// The scope chain of a handler given as text, innermost first: the this
// object, the node's ancestors (a form control's form first), the document
// and the window. One reference held, null on lack of memory.
MemHandle HandlerScope(PageScriptEnv* env, ScriptContext* context, CellRef node, JsObject self) {
  const JsObject window = env->script_env->global;
  // Gathered innermost first, linked from the outside in.
  constexpr int32_t kMaxDepth = 256;
  JsObject chain[kMaxDepth];
  int32_t count = 0;
  chain[count++] = self;
  DomTree* dom = DocumentTree(env);
  if (self != window && dom != nullptr && node != 0) {
    const CellRef root = dom->store.root;
    CellRef n = node;
    while (n != 0 && n != root && count < kMaxDepth - 1) {
      const CellRef form = IsFormControl(dom, n) ? EnclosingForm(dom, n) : 0;
      n = form != 0 ? form : Coll_TreeLinks(&dom->store, n)->parent;
      if (n == 0 || (n != root && !IsElement(dom, n))) break;
      const JsObject object = NodeObject(env, context, n);
      if (object == 0) return nullptr;
      chain[count++] = object;
    }
  }
  MemHandle scope = Js_NewScopeNode(window, nullptr);
  for (int32_t i = count - 1; i >= 0 && scope != nullptr; --i) {
    if (chain[i] == window) continue;
    MemHandle inner = Js_NewScopeNode(chain[i], scope);
    Js_ReleaseScope(scope, -1);
    scope = inner;
  }
  return scope;
}

// A handler text as a function of "event" in the handler's scope, or 0.
JsObject CompileHandler(PageScriptEnv* env, ScriptContext* context, const char* text,
                        int32_t length, CellRef node, JsObject self) {
  MemHandle scope = HandlerScope(env, context, node, self);
  if (scope == nullptr) return 0;
  JsObject function =
      Js_CompileFunction(context, JS_GEN_YOUNG, scope, text, length, 1, JS_CODE_FUNCTION);
  Js_ReleaseScope(scope, -1);
  if (function != 0 && !Js_SetFunctionParams(context, function, kHandlerParameter,
                                             int32_t(sizeof kHandlerParameter) - 1)) {
    Js_AdjustLock(env->runtime, function, -1);
    return 0;
  }
  return function;
}

void SetWindowEvent(PageScriptEnv* env, ScriptContext* context, JsObject event) {
  const JsValue value = event != 0 ? Js_ObjectValue(env->runtime, event) : Js_Null();
  Js_DefineProperty(context, env->script_env->global, "event", 5, &value, 0);
}

// Frees an item that never joined its event.
void DropItem(PageObject* page, CellRef item) {
  Coll_TreeFreeSubtree(Store(page), item);
}

// The event item of the queued event, made with the event's object on the
// first listener; 0 when that fails.
CellRef EventItem(PageObject* page, PageModuleSlot* slot, CellRef queued,
                  const PageEvent* event) {
  if (const CellRef found = EventItemOf(page, queued); found != 0) return found;
  const CellRef item = Coll_TreeNewNodeZeroed(Store(page), int32_t(sizeof(ScriptItem)));
  if (item == 0) return 0;
  const JsObject object = Bind_CreateEventObject(slot, event);
  if (object == 0 || !Coll_TreeInsertBefore(Store(page), queued, 0, item)) {
    if (object != 0) Bind_UnlockScriptObject(slot, object);
    DropItem(page, item);
    return 0;
  }
  ScriptItem* record = ItemAt(page, item);
  record->kind = SCRIPT_ITEM_EVENT;
  record->event = object;
  return item;
}

}  // namespace

// ---- The queue's hooks ----

void Bind_StartHandler(PageObject* page, CellRef queued, CellRef element, CellRef node,
                       PageEvent* event) {
  PageModuleSlot* slot = Page_GetModule(page, kScriptModuleId, 1);
  if (slot == nullptr || SlotEnv(slot) == nullptr) return;
  // What the listener runs: a function, or the text of an attribute.
  const PageNodeRecord* n = Page_NodeRecordAt(page, node);
  const bool has_function = (n->record_flags & PNR_SCRIPT_REF) != 0;
  const auto function = has_function ? JsObject(n->second) : 0;
  const auto text = has_function ? StrBuf(nullptr) : reinterpret_cast<StrBuf>(n->value);
  if (has_function ? function == 0 : text == nullptr) return;
  const CellRef holder = EventItem(page, slot, queued, event);
  if (holder == 0) return;
  const JsObject object = ItemAt(page, holder)->event;
  const CellRef item = Coll_TreeNewNodeZeroed(Store(page), int32_t(sizeof(ScriptItem)));
  if (item == 0) return;
  // The run is the event's first child: the queue steps that one.
  if (!Coll_TreeInsertBefore(Store(page), queued, FirstChild(page, queued), item)) {
    DropItem(page, item);
    return;
  }
  ScriptItem* record = ItemAt(page, item);
  record->kind = SCRIPT_ITEM_HANDLER;
  record->element = element;
  record->listener = node;
  record->phase = int32_t(event->phase);
  record->event = object;
  ScriptContext* context = nullptr;
  if (text != nullptr) {
    // Locked: the text stays put while the handler compiles.
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
    context = Bind_RunEventHandler(slot, element, bytes, Str_BufLength(text), 0, object,
                                   int32_t(event->phase), n->record_flags);
    Mem_UnlockBuffer(text);
  } else {
    context = Bind_RunEventHandler(slot, element, nullptr, 0, function, object,
                                   int32_t(event->phase), n->record_flags);
  }
  if (context == nullptr) {
    // A handler that cannot start counts as served.
    Coll_TreeDetach(Store(page), item);
    DropItem(page, item);
    return;
  }
  ItemAt(page, item)->context = context;
  Page_NodeRecordAt(page, node)->record_flags |= PNR_LISTEN_SCRIPT_RUN;
}

int Bind_StepHandler(PageObject* page, CellRef run, int32_t* wakeup) {
  ScriptContext* context = ItemAt(page, run)->context;
  if (context == nullptr) return 1;
  const int32_t wake = Bind_RunPageScripts(page);
  if (wake < *wakeup) *wakeup = wake;
  if (!Bind_IsScriptRunnable(&page->module, context)) return 1;
  // Run by another road (the module step), it is looked at again soon.
  *wakeup = 0;
  return 0;
}

void Bind_FinishHandlerItem(PageObject* page, CellRef run) {
  ScriptItem* item = ItemAt(page, run);
  PageModuleSlot* slot = &page->module;
  if (item->kind == SCRIPT_ITEM_EVENT) {
    const JsObject object = item->event;
    item->event = 0;
    // A script may keep the object; it stays usable but acts on nothing.
    if (object != 0) Bind_UnlockScriptObject(slot, object);
    return;
  }
  ScriptContext* context = item->context;
  const CellRef listener = item->listener;
  item->context = nullptr;
  if (context == nullptr) return;
  const CellRef queued = Coll_TreeLinks(Store(page), run)->parent;
  const PageEvent* event = queued != 0 ? Page_QueuedEvent(page, queued) : nullptr;
  Bind_FinishEventHandler(slot, context, listener, event);
}

// ---- Module operations ----

JsObject Bind_CreateEventObject(PageModuleSlot* slot, const PageEvent* event) {
  PageScriptEnv* env = SlotEnv(slot);
  if (env == nullptr || env->frame == nullptr) return 0;
  ScriptContext* context = Js_NewContext(env->script_env);
  if (context == nullptr) return 0;
  if (Js_PrepareContext(context) != 1) {
    Js_DestroyContext(context);
    return 0;
  }
  const int32_t type = Page_EventTypeId(event);
  const int32_t kind = Bind_EventKindOfType(type);
  JsObject object = Bind_NewEventObject(context, kind, env);
  if (object != 0) {
    RenderTree* tree = &env->frame->viewport.tree;
    const JsObject window = env->script_env->global;
    // The document's own load and unload reach its root element: their
    // target is the window.
    const bool document_event = (type == PEV_LOAD || type == PEV_UNLOAD) &&
                                !(event->flags & PEV_DETACHED) &&
                                (event->target == 0 || CellRef(event->target) == tree->rootElement);
    CellRef node = 0;
    if (event->flags & PEV_DETACHED) {
      node = CellRef(Page_ElementAt(env->page, CellRef(event->target))->node);
    } else if (!document_event) {
      node = ElementOfRender(env, CellRef(event->target));
    }
    const JsObject target = node != 0 ? NodeObject(env, context, node) : 0;
    int ok = 1;
    switch (kind) {
      case PEV_KIND_MOUSE: {
        JsObject related = 0;
        if (type == PEV_MOUSEOVER || type == PEV_MOUSEOUT) {
          const CellRef other = ElementOfRender(env, CellRef(event->related));
          related = other != 0 ? NodeObject(env, context, other) : 0;
        }
        ok = Bind_DefineMouseEventProperties(context, object, event, target, window, related);
        break;
      }
      case PEV_KIND_KEY:
        ok = Bind_DefineKeyEventProperties(context, object, event, target, window);
        break;
      case PEV_KIND_UI:
        ok = Bind_DefineUiEventProperties(context, object, event, target, window);
        break;
      default:
        if (document_event) {
          Bind_SetEventFlags(env->runtime, object, EVENT_REC_WINDOW_TARGET);
          ok = Bind_DefineEventProperties(context, object, event, window);
        } else {
          ok = Bind_DefineEventProperties(context, object, event, target);
        }
        break;
    }
    if (!ok) {
      Js_AdjustLock(env->runtime, object, -1);
      object = 0;
    }
  }
  Js_DestroyContext(context);
  return object;
}

ScriptContext* Bind_RunEventHandler(PageModuleSlot* slot, CellRef element, const char* text,
                                    int32_t length, JsObject function, JsObject event,
                                    int32_t phase, uint16_t listener_flags) {
  PageScriptEnv* env = SlotEnv(slot);
  if (env == nullptr || env->page == nullptr || element == 0) return nullptr;
  ScriptRuntime* runtime = env->runtime;
  // Errors of the handler name it.
  const char* name = runtime->default_name;
  runtime->default_name = kHandlerContextName;
  ScriptContext* context = Js_NewContext(env->script_env);
  runtime->default_name = name;
  if (context == nullptr) return nullptr;
  bool ok = Js_PrepareContext(context) == 1;
  // The this object: the listener's node, the document node standing for
  // the window (its own load and unload), for the BODY that registered the
  // handler there, or for the HTMLDocument.
  const JsObject window = env->script_env->global;
  DomTree* dom = DocumentTree(env);
  const auto node = CellRef(Page_ElementAt(env->page, element)->node);
  JsObject self = 0;
  if (ok && dom != nullptr && node == dom->store.root) {
    const CellRef body = (listener_flags & PNR_FOR_BODY) ? BodyOf(dom) : 0;
    self = event != 0 && (Bind_GetEventFlags(runtime, event) & EVENT_REC_WINDOW_TARGET)
               ? window
               : NodeObject(env, context, body != 0 ? body : node);
  } else if (ok) {
    self = NodeObject(env, context, node);
  }
  ok = ok && self != 0;
  JsObject callee = function;
  if (ok && text != nullptr) {
    const CellRef scope_node = dom != nullptr && node == dom->store.root ? BodyOf(dom) : node;
    callee = CompileHandler(env, context, text, length, self == window ? 0 : scope_node, self);
    ok = callee != 0;
  }
  if (ok && event != 0) ok = Bind_SetEventPhase(context, event, self, phase) != 0;
  if (ok) {
    SetWindowEvent(env, context, event);
    JsValueStack* w = &context->frame.window;
    const JsValue argument = event != 0 ? Js_ObjectValue(runtime, event) : Js_Null();
    ok = Js_PushValue(context, w, &argument) != 0;
    if (ok) {
      w->pending_count = 1;
      w->callee_index = -1;
      ok = Js_CallFunction(context, self, callee, w) != 0;
      if (!ok) Js_StopContext(context);
    }
  }
  if (text != nullptr && callee != 0) Js_AdjustLock(runtime, callee, -1);
  if (!ok) {
    SetWindowEvent(env, context, 0);
    Js_DestroyContext(context);
    return nullptr;
  }
  return context;
}

void Bind_FinishEventHandler(PageModuleSlot* slot, ScriptContext* context, CellRef listener,
                             const PageEvent* event) {
  PageScriptEnv* env = SlotEnv(slot);
  if (context == nullptr) return;
  PageObject* page = env != nullptr ? env->page : nullptr;
  if (page != nullptr && event != nullptr && listener != 0 &&
      Page_NodeRecordAt(page, listener)->kind == PNR_ATTR_HANDLER) {
    JsValue result;
    const int32_t state = Js_GetContextResult(context, &result);
    const bool completed =
        !Js_ContextIsRunning(context) && (state == JS_STATE_NORMAL || state == JS_STATE_RETURNED);
    if (completed && result.tag == JS_TAG_BOOLEAN) {
      // An on-type handler answering false cancels; for mouseover, true.
      const bool cancel = Page_EventTypeId(event) == PEV_MOUSEOVER ? result.word != 0
                                                                   : result.word == 0;
      if (cancel) Page_NodeRecordAt(page, listener)->record_flags |= PNR_LISTEN_PREVENT;
    }
  }
  if (env != nullptr) SetWindowEvent(env, context, 0);
  Bind_ResetScriptContext(slot, context);
}

// ---- Installation ----

namespace {

// A listener record gives back the lock on its function.
void ReleaseFunction(PageObject* page, intptr_t script) {
  PageScriptEnv* env = Bind_PageEnv(page);
  if (env != nullptr && script != 0) Js_AdjustLock(env->runtime, JsObject(script), -1);
}

}  // namespace

void Bind_InstallEventHooks() {
  Page_SetScriptReleaseHook(ReleaseFunction);
}

void Bind_RemoveEventHooks() {
  Page_SetScriptReleaseHook(nullptr);
}

