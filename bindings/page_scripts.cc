// Script tasks, script items, the script URL hook, deferred and external
// scripts, the initiator record and the document writing natives.
#include "bindings/page_scripts.h"

#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "bindings/events.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_events.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/attr_values.h"
#include "markup/script_text.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "script/jsstring.h"

namespace {

// Turns script text from "javascript:" URLs, deferred elements and external loads into compiled
// contexts that wait as items in the page's event queue, and steps, cancels and identifies them
// there. Bind_QueueScriptTask is the shared entry: it hangs a ScriptItem under a new PageEvent,
// and the event queue comes back through kEventHooks to step and finish it. The write levels of a
// document reach the same scheduler through kDocHooks. An item owns its context until that is
// reset and the pointer set to null, which is how the other methods recognise an ended script. The
// writing natives may suspend and be entered again, keeping their place in the context's native
// state.
constexpr char kScheme[] = "javascript:";
// Ten letters and the colon. The script text of a URL starts at this offset, so the number must
// follow kScheme.
constexpr int32_t kSchemeLength = 11;
// Keeps bits 12 to 23 of a request's flag word: 0x12345678 gives 0x345000. The same mask is used
// when a URL is queued and when its running script is asked for its initiator, so both report the
// same detail.
constexpr uint32_t kInitiatorDetailMask = 0xFFF000;
constexpr int32_t kScriptLoadKind = 21;  // sub-resource load kind of scripts

TreeStore* Store(PageObject* page) {
  return &page->store;
}

// Methods hand cell refs around and look the pointer up again after a script has run, rather than
// holding it across the run.
ScriptItem* ItemAt(PageObject* page, CellRef item) {
  return static_cast<ScriptItem*>(Coll_TreePayload(Store(page), item));
}

// Null when the page has no frame, so a caller must test the result or the frame before it uses
// the engine.
EngineInstance* EngineOf(const PageObject* page) {
  return page->frame != nullptr ? page->frame->frame_class->engine : nullptr;
}

// With create 0 this is a plain lookup; with 1 a missing slot is asked for. Callers take null to
// mean that the page has no scripting.
PageModuleSlot* SlotOf(PageObject* page, int create) {
  return Page_GetModule(page, kScriptModuleId, create);
}

CellRef FirstChild(PageObject* page, CellRef node) {
  return node != 0 ? Coll_TreeLinks(Store(page), node)->first_child : 0;
}

// Siblings form a ring: the last child's next leads back to the first. Of children A, B and C, C's
// next is A, which equals the parent's first child and ends the walk with 0; an only child points
// to itself and ends it likewise.
CellRef NextSibling(PageObject* page, CellRef node) {
  const TreeLinks* l = Coll_TreeLinks(Store(page), node);
  const CellRef first = l->parent != 0 ? Coll_TreeLinks(Store(page), l->parent)->first_child : 0;
  return l->next != first ? l->next : 0;
}

// Frees the texts of the deferred scripts not yet queued.
void FreeDeferred(PageScriptEnv* env) {
  for (int32_t i = 0; i < env->deferred_count; ++i) {
    // Entries that Bind_RunDeferredScripts has taken are null and stay in the array, so they are
    // stepped over here.
    if (env->deferred[i].text != nullptr) Mem_FreeBuffer(env->deferred[i].text);
  }
  Mem_Free(env->deferred);
  // Pointer, count and capacity are cleared together: a second call finds nothing to free, and
  // queueing can start again from an empty array.
  env->deferred = nullptr;
  env->deferred_count = env->deferred_capacity = 0;
}


bool StartsWithScheme(const char* text, int32_t length) {
  // A URL of exactly eleven bytes still passes; its script is the empty text.
  if (length < kSchemeLength) return false;
  for (int32_t i = 0; i < kSchemeLength; ++i) {
    char c = text[i];
    // Just ASCII capitals are folded, so "JavaScript:" matches. Nothing is trimmed, and a leading
    // blank makes the match fail.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// ---- The event queue's hooks ----

int StepRun(PageObject* page, CellRef run, int32_t* wakeup) {
  const ScriptItem* item = ItemAt(page, run);
  if (item->kind == SCRIPT_ITEM_HANDLER) return Bind_StepHandler(page, run, wakeup);
  // Text and event items have no script to step, so they report themselves ended at once and do
  // not hold up their event.
  if (item->kind != SCRIPT_ITEM_TASK) return 1;
  int32_t wake = kScriptIdle;
  const int ended = Bind_StepScriptTask(page, run, &wake);
  // The wish is merged as a minimum. If 100 is already noted and the task wants 40, 40 stays; a
  // task that wants 200 changes nothing.
  if (wake < *wakeup) *wakeup = wake;
  return ended;
}

void FinishRun(PageObject* page, CellRef run) {
  const int32_t kind = ItemAt(page, run)->kind;
  // These two kinds involve an Event object, which Bind_ReleaseScriptItem does not deal with, so
  // they end through the event module.
  if (kind == SCRIPT_ITEM_HANDLER || kind == SCRIPT_ITEM_EVENT)
    Bind_FinishHandlerItem(page, run);
  else
    Bind_ReleaseScriptItem(page, run);
}

// Filled by position: start, step, finish. The order must match the fields of
// PageScriptEventHooks.
const PageScriptEventHooks kEventHooks = {Bind_StartHandler, StepRun, FinishRun};

// ---- The write levels' hooks ----

void* GetModule(void*, void* frame, int32_t, int initialise) {
  auto* f = static_cast<FrameRecord*>(frame);
  return SlotOf(&f->page, initialise);
}

void StepModules(void*, void* frame) {
  auto* f = static_cast<FrameRecord*>(frame);
  PageModuleSlot* slot = SlotOf(&f->page, 0);
  // The slot is looked up without creating it, and a page with no environment has nothing to run.
  // The wake-up wish is dropped here.
  if (slot != nullptr && slot->environment != 0) Bind_RunPageScripts(&f->page);
}

// The context travels through the write levels as a plain integer. A failed compilation arrives
// there as 0, and Release accepts that 0 again.
intptr_t Compile(void*, void* module, const char* text, int32_t length,
                 const DocCompileOptions* options) {
  return reinterpret_cast<intptr_t>(Bind_CompileScript(static_cast<PageModuleSlot*>(module), text,
                                                       length, options->firstLine));
}

void Release(void*, void* module, intptr_t script) {
  Bind_ResetScriptContext(static_cast<PageModuleSlot*>(module),
                          reinterpret_cast<ScriptContext*>(script));
}

int Running(void*, void* module, intptr_t script) {
  return Bind_IsScriptRunnable(static_cast<PageModuleSlot*>(module),
                               reinterpret_cast<ScriptContext*>(script));
}

LoadHandle PendingLoad(void*, void* frame) {
  return reinterpret_cast<LoadHandle>(static_cast<FrameRecord*>(frame)->pending_load);
}

int32_t RunExternal(void*, void* frame, StrAtom base, const char* url, int32_t length,
                    int32_t charset) {
  return Bind_RunExternalScript(&static_cast<FrameRecord*>(frame)->page, base, url, length,
                                charset);
}

int QueueDeferred(void*, void* frame, const char* text, int32_t length, int32_t first_line) {
  return Bind_QueueDeferredScript(&static_cast<FrameRecord*>(frame)->page, text, length,
                                  first_line);
}

void DocumentLoaded(void*, void* frame) {
  Bind_RunDeferredScripts(&static_cast<FrameRecord*>(frame)->page);
}

// Filled by position, so a hook added to DocScriptHooks needs its entry at the same place here.
// The leading null goes with the first parameter of the hooks, which they leave unused.
const DocScriptHooks kDocHooks = {nullptr,     GetModule,   StepModules,   Compile,
                                  Release,     Running,     PendingLoad,   RunExternal,
                                  QueueDeferred, DocumentLoaded};

// ---- Writing ----

// The document record of the object's frame, or null.
DocumentRecord* DocumentOfObject(ScriptContext* context, JsObject self, FrameRecord** frame) {
  *frame = Bind_ObjectFrame(context->runtime, self);
  DocumentRecord* record = nullptr;
  // The return value can be ignored, because a failed lookup leaves record null.
  Bind_ObjectDocument(context->runtime, self, &record);
  return record;
}

// Shared body of write and writeln. The first entry joins the arguments and hands the text to the
// document; if that reports -2, native state 0 is set to 1 and the script suspended. On re-entry
// the text is already with the document, so the level is flushed instead and nothing is written
// twice.
int32_t Write(ScriptContext* context, JsObject self, JsValueStack* arguments, bool newline) {
  FrameRecord* frame = nullptr;
  DocumentRecord* record = DocumentOfObject(context, self, &frame);
  if (record == nullptr) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const auto script = reinterpret_cast<intptr_t>(context);
  int32_t result;
  if (Js_GetNativeState(context, 0) == 0) {
    for (int32_t i = 0; i < arguments->count; ++i) {
      // No result is set when an argument gives no string. Native state 0 is still 0, so a later
      // entry would start again from the first argument.
      if (Js_GetArgString(context, arguments, i) == nullptr) return 0;
    }
    ScriptString text = Js_JoinArgs(arguments, 0, arguments->count, "", 0);
    if (text == nullptr) {
      Js_AbortScript(context);
      return 0;
    }
    if (newline) {
      // The joined text is copied into a string one byte longer: "ab" becomes three bytes, 'a',
      // 'b' and the newline. The shorter string's reference is dropped whether or not the copy
      // succeeds.
      ScriptString longer = Js_NewString(nullptr, Js_StringLength(text) + 1);
      if (longer == nullptr) {
        Js_AddStringRef(text, -1);
        Js_AbortScript(context);
        return 0;
      }
      std::memcpy(Js_StringText(longer), Js_StringText(text), size_t(Js_StringLength(text)));
      Js_StringText(longer)[Js_StringLength(text)] = '\n';
      Js_AddStringRef(text, -1);
      text = longer;
    }
    PageScriptEnv* caller = Bind_EnvOf(context->environment);
    // The written text is passed on with the URL of the frame whose script is calling, which need
    // not be the frame being written to. Without such a frame it is null.
    StrAtom url = caller != nullptr && caller->frame != nullptr
                      ? Frm_GetDocumentUrl(caller->frame)
                      : nullptr;
    const char* bytes = Js_LockStringText(text);
    // The bytes stay locked for just this call; afterwards the lock and the reference are given
    // up, whatever the result was.
    result = Doc_Write(record, bytes, Js_StringLength(text), context->charset, script, url);
    Mem_UnlockBuffer(text);
    Js_AddStringRef(text, -1);
  } else {
    result = Doc_FlushScriptLevel(record, script);
  }
  if (result == -2) {
    // The state must be set before suspending, since it is what sends the next entry to the flush.
    // A flush that again answers -2 passes through here once more.
    Js_SetNativeState(context, 0, 1);
    Js_SuspendNative(context);
    return 0;
  }
  if (result == -6) {
    Js_AbortScript(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

}  // namespace

int32_t Bind_RunPageScripts(PageObject* page) {
  EngineInstance* e = EngineOf(page);
  // The instance flag keeps runs from nesting: a call that arrives while a script is running gets
  // idle and runs nothing.
  if (e == nullptr || (e->flags & ENG_INSTANCE_IN_MODULES)) return kScriptIdle;
  e->flags |= ENG_INSTANCE_IN_MODULES;
  // This drives the scheduler for the whole script runtime, so contexts of other pages may advance
  // as well.
  const int32_t wake = Bind_RunScripts(&page->module, 0);
  e->flags &= ~ENG_INSTANCE_IN_MODULES;
  return wake;
}

// ---- Initiators ----

void Bind_SetInitiator(NavInitiator* record, int32_t kind, int32_t detail) {
  // The latest kind and detail are overwritten on each call, while the first pair is kept once
  // set. A handler (4) that leads to a script URL (3) ends as kind 3, first_kind 4.
  record->kind = kind;
  record->detail = detail;
  if (record->first_kind == 0) {
    record->first_kind = kind;
    record->first_detail = detail;
  }
}

// ---- Script URLs ----

int Bind_HandleScriptUrl(FrameRecord* frame, LoadRequest* request, const intptr_t* initiator,
                         int* not_handled) {
  *not_handled = 1;
  // not_handled starts as 1, so the early returns below leave the request to its caller. The
  // return value is 0 on every path and carries no outcome.
  StrAtom url = Load_RequestUrl(request);
  if (frame == nullptr || url == nullptr) return 0;
  const char* text = Str_AtomText(url);
  const int32_t length = Str_AtomLength(url);
  if (!StartsWithScheme(text, length)) return 0;
  StrAtom maker = reinterpret_cast<StrAtom>(request->words[LREQ_REFERER]);
  StrAtom target = Frm_GetDocumentUrl(frame);
  // A script's navigation that carries no maker URL cannot show it is of
  // the target's origin: it runs nothing in a document with one. Requests
  // of the user (typed, bookmarks) carry no maker and are not a script's.
  const bool from_script = (uint32_t(request->words[LREQ_FLAGS]) & SCRIPT_LOAD_FROM_SCRIPT) != 0;
  // A target with no URL, or the blank page, takes the script from anyone. Otherwise a request
  // that names its maker must be of the same origin, and one without a maker must not come from a
  // script.
  if (target != nullptr && !Bind_IsAboutBlank(target) &&
      (maker != nullptr ? !Bind_SameOrigin(maker, target) : from_script))
    return 0;
  NavInitiator record = {};
  // The caller's words must cover a full NavInitiator. They are copied first so that the URL step
  // is added to the chain and the first initiator is preserved.
  if (initiator != nullptr) std::memcpy(&record, initiator, sizeof record);
  Bind_SetInitiator(&record, INITIATOR_URL,
                    int32_t(uint32_t(request->words[LREQ_FLAGS]) & kInitiatorDetailMask));
  // The text after the scheme, escapes left as they are.
  // With scripts off or blocked there is nothing to run and the URL is
  // taken; a task that could not be queued (no memory, a script that does
  // not compile) leaves the request unhandled, never reported as run.
  if (!(frame->page.flags & PAGE_LISTS) || SlotOf(&frame->page, 1) == nullptr ||
      Bind_QueueScriptTask(&frame->page, text + kSchemeLength, length - kSchemeLength, 1, request,
                           &record))
    *not_handled = 0;
  return 0;
}

// ---- Script tasks ----

int Bind_QueueScriptTask(PageObject* page, const char* text, int32_t length, int32_t first_line,
                         const LoadRequest* request, const NavInitiator* initiator) {
  // Without the page lists or the root of the event queue there is nowhere to hang a task.
  if (!(page->flags & PAGE_LISTS) || page->events == 0) return 0;
  PageModuleSlot* slot = SlotOf(page, 1);
  if (slot == nullptr) return 0;
  // Both nodes are made before compiling and stay unlinked for now, so a failure up to the first
  // insert can free them one by one.
  const CellRef queued = Coll_TreeNewNodeZeroed(Store(page), int32_t(sizeof(PageEvent)));
  const CellRef item = queued != 0 ? Coll_TreeNewNodeZeroed(Store(page), int32_t(sizeof(ScriptItem)))
                                   : 0;
  ScriptContext* context =
      item != 0 ? Bind_CompileScript(slot, text, length, first_line) : nullptr;
  if (context == nullptr || !Coll_TreeInsertBefore(Store(page), queued, 0, item)) {
    // The context may be null here, when compilation failed or was not reached; the reset accepts
    // that.
    Bind_ResetScriptContext(slot, context);
    if (item != 0) Coll_TreeFreeSubtree(Store(page), item);
    if (queued != 0) Coll_TreeFreeSubtree(Store(page), queued);
    return 0;
  }
  PageEvent event;
  Page_InitEvent(&event, PEV_SCRIPT_SCHEME);
  if (initiator != nullptr) {
    static_assert(sizeof(NavInitiator) <= sizeof event.initiator, "initiator words");
    std::memcpy(event.initiator, initiator, sizeof *initiator);
    // PEV_DERIVED marks the initiator words as filled. Bind_FillInitiator reads them just when
    // this flag is set.
    event.flags |= PEV_DERIVED;
  }
  *Page_QueuedEvent(page, queued) = event;
  ScriptItem* record = ItemAt(page, item);
  record->kind = SCRIPT_ITEM_TASK;
  // Tells a deferred or external script from a URL later on: both are tasks under the same event
  // type, and this field decides between INITIATOR_TASK and INITIATOR_URL.
  record->no_request = request == nullptr ? 1 : 0;
  record->request_flags = request != nullptr ? uint32_t(request->words[LREQ_FLAGS]) : 0;
  record->context = context;
  // The event joins the queue last, when its item is complete, so the queue does not hold a
  // half-built task. If this insert fails, the item's context is reset first, because freeing the
  // subtree gives back just the cells.
  if (!Coll_TreeInsertBefore(Store(page), page->events, 0, queued)) {
    Bind_ReleaseScriptItem(page, item);
    Coll_TreeFreeSubtree(Store(page), queued);
    return 0;
  }
  // The pump sleeps until something is due: the task is, even when no
  // navigation or event of the page is under way to carry it.
  const FrameRecord* frame = page->frame;
  if (frame != nullptr && frame->view != nullptr && frame->view->engine != nullptr)
    Eng_WakeHost(frame->view->engine);
  return 1;
}

// Runs one slice and then looks at whether this context can still go on. A script that finished,
// was aborted, or whose frame has its scripts blocked counts as ended, and its context is given
// up.
int Bind_StepScriptTask(PageObject* page, CellRef item, int32_t* wake) {
  *wake = kScriptIdle;
  ScriptContext* context = ItemAt(page, item)->context;
  // Cancelling clears the context but leaves the item in the queue; such an item ends here without
  // running.
  if (context == nullptr) return 1;
  PageModuleSlot* slot = &page->module;
  *wake = Bind_RunPageScripts(page);
  if (Bind_IsScriptRunnable(slot, context)) return 0;
  Bind_ResetScriptContext(slot, context);
  // The item is looked up anew after the run. Clearing the pointer keeps a later release from
  // resetting the same context twice.
  ItemAt(page, item)->context = nullptr;
  return 1;
}

// ---- Deferred and external scripts ----

int Bind_QueueDeferredScript(PageObject* page, const char* text, int32_t length,
                             int32_t first_line) {
  // Asking with create 1 comes first, since the environment fetched below exists only within a
  // slot.
  if (SlotOf(page, 1) == nullptr || length < 0) return 0;
  PageScriptEnv* env = Bind_PageEnv(page);
  if (env == nullptr) return 0;
  if (env->deferred_count == env->deferred_capacity) {
    // Capacity goes 4, 8, 16 and so on. The old array stays in place when growing fails, so the
    // texts already kept are not lost.
    const int32_t capacity = env->deferred_capacity > 0 ? env->deferred_capacity * 2 : 4;
    auto* grown = static_cast<DeferredText*>(
        Mem_Realloc(env->deferred, int32_t(sizeof(DeferredText)) * capacity));
    if (grown == nullptr) return 0;
    env->deferred = grown;
    env->deferred_capacity = capacity;
  }
  // The text is copied because it has to outlast the caller's buffer until the document has
  // loaded. The count rises after the copy succeeded, so no entry without a text is added.
  StrBuf copy = Str_BufFromBytes(text, length);
  if (copy == nullptr) return 0;
  env->deferred[env->deferred_count++] = DeferredText{copy, first_line};
  return 1;
}

void Bind_RunDeferredScripts(PageObject* page) {
  PageScriptEnv* env = Bind_PageEnv(page);
  if (env == nullptr) return;
  // Queueing may not add texts, but the array is read by index all the same.
  for (int32_t i = 0; i < env->deferred_count; ++i) {
    StrBuf text = env->deferred[i].text;
    if (text == nullptr) continue;
    // The entry is emptied before queueing, so this loop alone owns the text and FreeDeferred
    // cannot free it again. The count stays as it is; a second call skips the emptied entries.
    env->deferred[i].text = nullptr;
    const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
    // The result is not looked at: a text that does not compile is dropped, and the ones after it
    // are still queued.
    Bind_QueueScriptTask(page, bytes, Str_BufLength(text), env->deferred[i].first_line, nullptr,
                         nullptr);
    Mem_UnlockBuffer(text);
    Mem_FreeBuffer(text);
  }
}

// BIND_ABORT means the load is still under way; its record is then not marked consumed, and the
// call can be repeated. Once the load has ended or is given up, the record is marked so, whether
// or not a task results.
int32_t Bind_RunExternalScript(PageObject* page, StrAtom base, const char* url, int32_t length,
                               int32_t charset) {
  FrameRecord* frame = page->frame;
  if (frame == nullptr) return BIND_BAD_INPUT;
  EngineInstance* e = EngineOf(page);
  StrAtom resolved = nullptr;
  const int32_t document_charset = Frm_GetDocumentCharset(frame, 0);
  // The element's charset wins when it is 0 or more, then the document's, then UTF-8. The same
  // order is used below for decoding the body.
  const int32_t failed = Url_ResolveAndEncode(
      base, url, length, charset >= 0 ? charset : document_charset,
      document_charset >= 0 ? document_charset : int32_t(CS_UTF8), &e->schemes, &resolved);
  if (failed != 0 || resolved == nullptr) return failed != 0 ? failed : BIND_BAD_INPUT;
  CellRef record = 0;
  const int32_t started = Page_LoadSubresource(page, resolved, kScriptLoadKind, &record);
  // Our reference is released right after the start, before the result is tested, so that no
  // return below has to do it.
  Str_AtomRelease(resolved);
  if (started != 0) return started;
  if (record == 0) return BIND_BAD_INPUT;
  LoadRecord* rec = Page_Record(page, record);
  // A load that failed ends here: the element is done and the page goes on.
  if (rec->load != nullptr && Load_IsFailed(rec->load)) {
    rec->flags |= LOAD_RECORD_CONSUMED;
    return BIND_BAD_INPUT;
  }
  if (!Page_IsLoadRecordDone(page, record)) {
    // A server out of reach fails the script now instead of when the name
    // lookup or the connection times out: the parser waits for it, and the
    // page would stay blank meanwhile.
    if (rec->load == nullptr || !Load_ServerOutOfReach(rec->load)) return BIND_ABORT;
    rec->flags |= LOAD_RECORD_CONSUMED;
    Page_StopLoadRecord(page, record);
    return BIND_BAD_INPUT;
  }
  rec->flags |= LOAD_RECORD_CONSUMED;
  LoadHandle load = rec->load;
  constexpr int32_t kFirstHttpError = 400;
  // Status 399 still passes and 400 does not, so the body of an error page is not run as a script.
  if (load == nullptr || Load_GetError(load) != 0 || Load_GetStatusCode(load) >= kFirstHttpError)
    return BIND_BAD_INPUT;
  // Any content type is taken as script; the text is decoded in the given
  // charset, else the document's.
  int32_t group = Cs_Group(document_charset >= 0 ? document_charset : int32_t(CS_UTF8));
  const int32_t chosen = charset >= 0 ? charset : document_charset >= 0 ? document_charset
                                                                        : int32_t(CS_UTF8);
  TextCharset tc = {&group, -1, int16_t(chosen), int16_t(Cs_Group(chosen))};
  MemHandle text = Load_GetBodyText(load, &tc, nullptr);
  if (text == nullptr) return BIND_NO_MEMORY;
  const auto buf = reinterpret_cast<StrBuf>(text);
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(buf));
  // Compilation happens inside this call, so the decoded text can be freed straight after. A
  // script that does not compile gives BIND_BAD_INPUT, just as a failed load does.
  const int queued = Bind_QueueScriptTask(page, bytes, Str_BufLength(buf), 1, nullptr, nullptr);
  Mem_UnlockBuffer(buf);
  Mem_FreeBuffer(buf);
  return queued ? BIND_OK : BIND_BAD_INPUT;
}

// ---- Cancellation ----

void Bind_ReleaseScriptItem(PageObject* page, CellRef item) {
  ScriptItem* record = ItemAt(page, item);
  switch (record->kind) {
    case SCRIPT_ITEM_TASK:
    case SCRIPT_ITEM_HANDLER:
      if (record->context != nullptr) {
        ScriptContext* context = record->context;
        // The item forgets the context before it is reset, so a search during the reset does not
        // find a context that is being torn down.
        record->context = nullptr;
        Bind_ResetScriptContext(&page->module, context);
      }
      break;
    case SCRIPT_ITEM_TEXT:
      if (record->text != nullptr) Mem_FreeBuffer(record->text);
      record->text = nullptr;
      break;
    default:
      break;
  }
}

// Releases the items of all queued events, running or waiting, and the deferred texts. The nodes
// remain, which keeps the sibling links valid during the walk; the event queue finds the tasks
// ended when it steps them.
void Bind_CancelPendingScripts(PageObject* page) {
  if ((page->flags & PAGE_LISTS) && page->events != 0) {
    for (CellRef q = FirstChild(page, page->events); q != 0; q = NextSibling(page, q)) {
      for (CellRef run = FirstChild(page, q); run != 0; run = NextSibling(page, run))
        Bind_ReleaseScriptItem(page, run);
    }
  }
  if (PageScriptEnv* env = Bind_PageEnv(page); env != nullptr) FreeDeferred(env);
}

// Narrower than Bind_CancelPendingScripts: it ends the first item of the first event, the one at
// the head of the queue, and frees the deferred texts. Events further back keep their scripts.
void Bind_StopPageScripts(PageObject* page) {
  if (SlotOf(page, 0) == nullptr) return;
  if ((page->flags & PAGE_LISTS) && page->events != 0) {
    const CellRef first = FirstChild(page, page->events);
    const CellRef run = first != 0 ? FirstChild(page, first) : 0;
    if (run != 0) Bind_ReleaseScriptItem(page, run);
  }
  if (PageScriptEnv* env = Bind_PageEnv(page); env != nullptr) FreeDeferred(env);
}

void Bind_FreeDeferredScripts(PageScriptEnv* env) {
  FreeDeferred(env);
}

int Bind_FindRunningItem(PageObject* page, ScriptContext* context, int32_t* type, CellRef* item) {
  *type = -1;
  *item = 0;
  // A null context must be turned away, since ended items hold null too and would match it.
  if (context == nullptr || !(page->flags & PAGE_LISTS) || page->events == 0) return 0;
  for (CellRef q = FirstChild(page, page->events); q != 0; q = NextSibling(page, q)) {
    for (CellRef run = FirstChild(page, q); run != 0; run = NextSibling(page, run)) {
      if (ItemAt(page, run)->context != context) continue;
      *type = Page_EventTypeId(Page_QueuedEvent(page, q));
      *item = run;
      return 1;
    }
  }
  return 0;
}

// The kinds run from 1 to 5 and fit the 16-bit fields; the details keep their 32 bits.
ActionOrigin Bind_ScriptOrigin(ScriptContext* context) {
  NavInitiator initiator;
  Bind_FillInitiator(context, &initiator);
  ActionOrigin origin = {};
  origin.kind = int16_t(initiator.kind);
  origin.value = initiator.detail;
  origin.first_kind = int16_t(initiator.first_kind);
  origin.first_value = initiator.first_detail;
  return origin;
}

void Bind_FillInitiator(ScriptContext* context, NavInitiator* out) {
  *out = NavInitiator{};
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  if (env == nullptr || env->page == nullptr) return;
  PageObject* page = env->page;
  int32_t type = -1;
  CellRef item = 0;
  // The queue is asked first, then the parser's write levels, then the timers. If none knows the
  // context, the record stays zeroed.
  if (Bind_FindRunningItem(page, context, &type, &item)) {
    const CellRef queued = Coll_TreeLinks(Store(page), item)->parent;
    const PageEvent* event = Page_QueuedEvent(page, queued);
    // Inherited words go in before this script's own step is added. For a URL opened by a handler,
    // first_kind stays 4 while kind becomes 3.
    if (event->flags & PEV_DERIVED) std::memcpy(out, event->initiator, sizeof *out);
    const ScriptItem* record = ItemAt(page, item);
    if (type != PEV_SCRIPT_SCHEME)
      Bind_SetInitiator(out, INITIATOR_HANDLER, type);
    else if (record->no_request)
      Bind_SetInitiator(out, INITIATOR_TASK, 0);
    else
      Bind_SetInitiator(out, INITIATOR_URL, int32_t(record->request_flags & kInitiatorDetailMask));
    return;
  }
  DocumentRecord* record = env->frame != nullptr ? Html_FrameDocumentRecord(env->frame) : nullptr;
  if (record != nullptr && Doc_IsScriptLevel(record, reinterpret_cast<intptr_t>(context)))
    Bind_SetInitiator(out, INITIATOR_PARSE, 0);
  else if (Bind_FindTimerByContext(env->host, context) != nullptr)
    Bind_SetInitiator(out, INITIATOR_TIMER, 0);
}

// ---- Document writing ----

int32_t Bind_DocumentWrite(ScriptContext* context, JsObject self, JsObject,
                           JsValueStack* arguments) {
  return Write(context, self, arguments, false);
}

int32_t Bind_DocumentWriteln(ScriptContext* context, JsObject self, JsObject,
                             JsValueStack* arguments) {
  return Write(context, self, arguments, true);
}

int32_t Bind_DocumentOpen(ScriptContext* context, JsObject self, int32_t mime_type) {
  FrameRecord* frame = nullptr;
  DocumentRecord* record = DocumentOfObject(context, self, &frame);
  if (record != nullptr) Doc_Open(record, reinterpret_cast<intptr_t>(context), mime_type);
  Js_ReturnUndefined(context);
  return 0;
}

int32_t Bind_DocumentCloseBegin(ScriptContext* context, JsObject self, LoadHandle* wait) {
  *wait = nullptr;
  FrameRecord* frame = nullptr;
  DocumentRecord* record = DocumentOfObject(context, self, &frame);
  // No document means nothing to close: the result is BIND_OK with wait null, and the native
  // returns undefined.
  if (record == nullptr) return BIND_OK;
  return Doc_Close(record, reinterpret_cast<intptr_t>(context), wait) ? BIND_OK : BIND_NO_MEMORY;
}

// The handle must not be null: an empty pending_load would equal it and answer 0 for as long as
// the frame is idle. Bind_DocumentClose returns before waiting when there is no handle.
int Bind_DocumentCloseWait(ScriptContext* context, JsObject self, LoadHandle wait) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, self);
  PageScriptEnv* caller = Bind_EnvOf(context->environment);
  const CellRef generation = Bind_ObjectGeneration(context->runtime, self);
  PageScriptEnv* owner = Bind_ObjectEnv(context->runtime, self);
  const DocGeneration* g =
      owner != nullptr && generation != 0 ? Bind_GenerationAt(&owner->wrappers, generation) : nullptr;
  if ((g != nullptr && (g->flags & DOC_GEN_DESTROYED)) || frame == nullptr ||
      (caller != nullptr && caller->frame == frame))
    return 1;
  // Waits while the written document is still on its way into the frame.
  const auto handle = reinterpret_cast<intptr_t>(wait);
  // The handle moves from pending_load to document_load as the frame takes the document over. In
  // the first place the wait goes on; in the second it ends once the document has DOC_ENDED. If it
  // is in neither, another load has taken its place and waiting is over.
  if (frame->pending_load == handle) return 0;
  if (frame->document_load == handle) {
    DocumentRecord* shown = Html_FrameDocumentRecord(frame);
    return shown == nullptr || (shown->flags & DOC_ENDED) ? 1 : 0;
  }
  return 1;
}

int32_t Bind_DocumentClose(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  // State 0 tells the first entry from later ones, and state 1 keeps the load handle. The stream
  // is thus closed once, and each re-entry just checks the load and suspends again while it is
  // needed.
  if (Js_GetNativeState(context, 0) == 0) {
    LoadHandle wait = nullptr;
    if (Bind_DocumentCloseBegin(context, self, &wait) != BIND_OK) {
      Js_AbortScript(context);
      return 0;
    }
    if (wait == nullptr) {
      Js_ReturnUndefined(context);
      return 0;
    }
    Js_SetNativeState(context, 0, 1);
    Js_SetNativeState(context, 1, reinterpret_cast<intptr_t>(wait));
    Js_SuspendNative(context);
    return 0;
  }
  const auto wait = reinterpret_cast<LoadHandle>(Js_GetNativeState(context, 1));
  if (!Bind_DocumentCloseWait(context, self, wait)) {
    Js_SuspendNative(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}

// ---- Installation ----

const DocScriptHooks* Bind_DocScriptHooks() {
  return &kDocHooks;
}

void Bind_InstallPageScriptHooks() {
  Page_SetScriptEventHooks(&kEventHooks);
}

// After this the event queue has no hooks into this module; Bind_InstallPageScriptHooks sets them
// again.
void Bind_RemovePageScriptHooks() {
  Page_SetScriptEventHooks(nullptr);
}
