// Documents made again: reloading a tree, re-creating a document from its
// load, re-formatting after a settings or character-set change, child frame
// sources; and the smaller navigation entries (replacing a pending load,
// stopping scripts, windows opened for a page).
#include <cstring>

#include "base/mem.h"
#include "engine/focus_order.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/url.h"
#include "port/ui/ui_table.h"

namespace {

constexpr int32_t kStepwiseLayout = 2;
constexpr int32_t kLayoutSubStateWaiting = 4;
constexpr uint32_t kTargetWindowKind = 8;
constexpr uint32_t kTargetWindowLoad = 0x140000;

// The frame keeps its load handles as plain words, so a zero word becomes a null handle and the
// callers test for that.
LoadHandle Handle(intptr_t word) {
  return reinterpret_cast<LoadHandle>(word);
}

// A null handle counts as not silent, so a caller that adjusts the pending-load count treats it
// like an ordinary load.
bool Silent(LoadHandle h) {
  return h != nullptr && (h->flags & NAV_KIND_SILENT) != 0;
}

EngineInstance* Engine(const FrameRecord* f) {
  return f->frame_class->engine;
}

}  // namespace

// Builds a request that repeats the load: same method, referer, fragment character set and body,
// with the caller's flags. The request is zeroed before the first check, so it holds defined words
// even when the call fails early; Frm_ReloadTree relies on this when it frees the request after an
// error. On success the caller owns what the request holds and gives it back with
// Load_FreeRequest.
int32_t Frm_RequestFromLoad(FrameRecord* f, LoadHandle h, uint32_t flags, LoadRequest* r) {
  std::memset(r, 0, sizeof *r);
  LoaderContext* loader = f->frame_class->loader;
  if (loader == nullptr || h == nullptr || h->job == nullptr) return LOAD_ERR_GENERIC;
  StrAtom url = Load_GetFullUrl(h);
  if (url == nullptr) return LOAD_ERR_NO_MEMORY;
  const int32_t made = Load_InitRequest(r, loader, flags, h->job->method, h->referer, url,
                                        h->fragment_charset, nullptr);
  // The reference from Load_GetFullUrl is given back before the result is tested, so the failing
  // path drops it too.
  Str_AtomRelease(url);
  if (made != 0) return made;
  // The body is shared by reference, so a repeated POST sends the same data and the old load may
  // go before the new one ends.
  if (h->job->body != nullptr)
    r->words[LREQ_BODY] = reinterpret_cast<intptr_t>(Http_RetainPostBody(h->job->body));
  return 0;
}

// Puts h in the place of the load the frame waits for. With none pending this is a plain
// Frm_SetLoadContext; otherwise the handle is exchanged in place and the old one released. No
// reference is taken on h here: the frame stores the handle as it was given.
void Frm_ReplacePendingLoad(FrameRecord* f, LoadHandle h, int abort_old) {
  LoadHandle old = Handle(f->pending_load);
  if (old == nullptr) {
    Frm_SetLoadContext(f, h);
    return;
  }
  // The new load is counted before the old one is taken off, so the exchange does not bring the
  // count to zero: 1 goes to 2 and back to 1, not to 0 and back to 1. Silent loads are outside the
  // count, so each side is tested by itself.
  if (!Silent(h)) Page_ChangePendingLoads(f->view, +1, f, h, NAV_COUNT_PENDING);
  if (!Silent(old)) Page_ChangePendingLoads(f->view, -1, f, nullptr, NAV_COUNT_PENDING);
  // Aborting needs a live handle, so it comes before the release, which may drop the last
  // reference.
  if (abort_old) Load_Abort(old);
  Load_ReleaseHandle(old);
  f->pending_load = reinterpret_cast<intptr_t>(h);
  f->pending_load_state = -1;
  Frm_PostLoadState(f, 1, 0);
}

// Without block the frame gives up its module slots and may run scripts again. With block the
// frame and its page are marked as well, and the messages still queued for the frame are cancelled
// so that none of them arrives afterwards.
void Frm_StopScripts(FrameRecord* f, int block) {
  Page_ReleaseModuleSlots(&f->page);
  if (!block) return;
  f->flags |= FRAME_SCRIPTS_BLOCKED;
  f->page.flags |= PAGE_FROZEN;
  Eng_CancelFrameMessages(Engine(f), f, 0);
}

// The walk meets each frame on the way in and on the way out; acting on the way in stops a parent
// before its children.
void Frm_StopScriptsTree(FrameRecord* top, int block) {
  for (FrameWalk w(top, 1); w.Next();) {
    if (w.Entering()) Frm_StopScripts(w.frame, block);
  }
}

// Makes the document again from the load the frame already has, without a new request. A given
// character-set pair is copied into the frame and marked as kept, which lets Frm_DefaultChildLoad
// pass it on to child frames; null leaves the earlier pair alone. Returns 0 when there is no
// document load, the page lists cannot be made or the restart hook refuses.
int Frm_RestartDocument(FrameRecord* f, const intptr_t* charset_pair, int quiet) {
  LoadHandle doc = Handle(f->document_load);
  if (doc == nullptr) return 0;
  Frm_ApplyDocumentFlags(f, Load_GetContentType(doc));
  // The mark is used up here. Whoever needs it, as Frm_DefaultChildLoad does, must read it before
  // this call.
  f->flags &= ~FRAME_FORCED_CHARSET;
  if (charset_pair != nullptr) {
    f->charset_pair[0] = charset_pair[0];
    f->charset_pair[1] = charset_pair[1];
    f->charset_pair_kept = 1;
  }
  if (f->page.flags & PAGE_LISTS) Page_Reset(&f->page, 1);
  if (!Page_InitLists(&f->page, 1)) return 0;
  const FrameDocumentHooks* d = f->frame_class->documents;
  // A refusal leaves fresh lists with no document behind them, so the page is reset again before
  // the failure is reported.
  if (d != nullptr && d->restart != nullptr && !d->restart(d->context, f, charset_pair)) {
    Page_Reset(&f->page, 0);
    return 0;
  }
  // The document is made anew: parsed, laid out and finished again, in a
  // viewport opened again (leaving the old one closed it).
  f->flags = (f->flags | FRAME_DOCUMENT) &
             ~(FRAME_PARSED | FRAME_FINISHED | FRAME_KEPT | FRAME_STOP_ALL);
  Page_OpenViewport(&f->viewport);
  if (!Silent(doc)) Page_ChangePendingLoads(f->view, +1, f, nullptr, NAV_COUNT_DOCUMENT);
  EngineInstance* e = Engine(f);
  Eng_PostLocationChanged(e, f, quiet ? NAV_LOCATION_COMMITTED : NAV_LOCATION_RECREATED);
  if (Frm_CanTakeFocus(f)) Eng_PostLocationChanged(e, f, NAV_LOCATION_FOCUSABLE);
  return 1;
}

// Reloads each frame of the tree that has a document. A silent document has no request to repeat:
// it is marked as reloading and, when a source frame is given, made again in place. Others are
// requested again with the cache flags. Running out of memory ends the walk at once; another
// failure is remembered, the remaining frames are still tried, and LOAD_ERR_REFUSED is returned at
// the end.
int32_t Frm_ReloadTree(FrameRecord* top, FrameRecord* source, uint32_t cache_flags) {
  bool all_posted = true;
  for (FrameWalk w(top, 1); w.Next();) {
    if (!w.Entering()) continue;
    FrameRecord* f = w.frame;
    LoadHandle doc = Handle(f->document_load);
    if (doc == nullptr) continue;
    f->flags &= ~FRAME_RELOAD_MARK;
    bool requested = false;
    if (Silent(doc)) {
      // Frm_DefaultChildLoad looks for this mark on the parent's document and then reloads the
      // existing child instead of re-creating it.
      doc->flags |= NAV_KIND_RELOAD;
      if (source != nullptr && !Frm_RestartDocument(f, nullptr, 1)) return LOAD_ERR_NO_MEMORY;
    } else {
      LoadRequest r;
      const int32_t made = Frm_RequestFromLoad(f, doc, cache_flags | NAV_KIND_RELOAD, &r);
      if (made == LOAD_ERR_NO_MEMORY) return LOAD_ERR_NO_MEMORY;
      if (made != 0 || !Frm_LoadRequest(f, source, &r, 0)) all_posted = false;
      // Set even when Frm_LoadRequest refused, so the children are skipped once a request could be
      // built. If none could be built and source is null, the walk goes on into the children and
      // reloads them one by one.
      if (made == 0) requested = true;
      Load_FreeRequest(&r);
    }
    // The new parent document loads its own frames.
    if (requested || source != nullptr) Frm_IterSkipChildren(&w.it);
  }
  return all_posted ? 0 : LOAD_ERR_REFUSED;
}

// Decides how a child frame gets its document. An existing child is made again when its parent
// carries the reload mark, or reloaded when the parent's document is a reload; a new child is
// tried against the history. LOAD_ERR_NOT_FOUND hands the choice back to the caller.
int32_t Frm_DefaultChildLoad(FrameRecord* parent, FrameRecord* child, uint32_t load_flags,
                             StrAtom, int32_t, int32_t a, int32_t b, int32_t mode) {
  if (!(child->flags & FRAME_NEW_CHILD)) {
    if (parent->flags & FRAME_RELOAD_MARK) {
      // A child marked for a forced re-parse is read in its parent's
      // character set, as the user chose it for the whole frameset.
      const bool forced = (child->flags & FRAME_FORCED_CHARSET) && parent->charset_pair_kept;
      // The forced mark was read above because the restart clears it. A child without the mark
      // passes null and keeps the pair it had.
      if (!Frm_RestartDocument(child, forced ? parent->charset_pair : nullptr, 0))
        return LOAD_ERR_NO_MEMORY;
      Frm_SetViewportPair(child, a, b, mode);
      return 0;
    }
    child->flags &= ~FRAME_RELOAD_MARK;
    LoadHandle parent_doc = Handle(parent->document_load);
    if (parent_doc != nullptr && (parent_doc->flags & NAV_KIND_RELOAD)) {
      const int32_t result = Frm_ReloadTree(child, nullptr, load_flags);
      // A refusal becomes LOAD_ERR_GENERIC, so it cannot be mistaken for LOAD_ERR_NOT_FOUND, the
      // answer that sends the caller to the source URL.
      return result == 0 || result == LOAD_ERR_NO_MEMORY ? result : LOAD_ERR_GENERIC;
    }
  }
  // A new child of a frameset reached through the history loads what the
  // entry saved for it; otherwise the caller loads the source URL itself.
  if (!(child->flags & FRAME_NEW_CHILD)) return LOAD_ERR_NOT_FOUND;
  const int32_t restored = Frm_HistoryLoadChild(parent, child, load_flags);
  if (restored == 0 || restored == LOAD_ERR_NOT_FOUND) return restored;
  return LOAD_ERR_GENERIC;
}

// Readies one frame for being made again. The mark set first is what Frm_DefaultChildLoad tests on
// the parent, so it is set even on a nested frameset or a frame without a document, where nothing
// else is done.
void Frm_PrepareReformat(FrameRecord* f, const FrameReformat* record) {
  f->flags |= FRAME_RELOAD_MARK;
  LoadHandle doc = Handle(f->document_load);
  if (doc == nullptr || (f->flags & FRAME_NESTED_FRAMESET)) return;
  if (record->mode == FRAME_REFORMAT_LAYOUT_MODE) {
    if (doc->fragment == nullptr)
      Frm_SetScrollTarget(f, f->scroll.x, f->scroll.y, Page_FocusNumber(&f->page));
    // The page is built again in its new mode: the focused element is
    // found again by its place in the document, when it has one of its own.
    int32_t before = -1, after = -1, image_before = -1, image_after = -1;
    Page_GetNodePositions(&f->page, CellRef(f->focused_record), &before, &after, &image_before,
                          &image_after);
    // Equal positions such as 12 and 12 give one place to return to; 12 and 15, or -1 and -1,
    // leave the restore fields as they were.
    if (before >= 0 && before == after) {
      f->page.elements.restore_position = before;
      f->page.elements.restore_candidate = 0;
    }
    if (f->layout_mode == kStepwiseLayout && f->layout_sub_state == kLayoutSubStateWaiting)
      f->layout_mode = f->target_layout_mode;
    return;
  }
  if (record->mode == FRAME_REFORMAT_CHARSET) f->flags |= FRAME_FORCED_CHARSET;
  // The layout fields are kept aside and put back at the end, so neither applying the document
  // flags nor stopping the frame can change the mode the page is rebuilt in.
  const int32_t layout_mode = f->layout_mode;
  const int32_t target_mode = f->target_layout_mode;
  const int32_t sub_state = f->layout_sub_state;
  const uint32_t stop = Frm_ApplyDocumentFlags(f, Load_GetContentType(doc));
  Frm_Stop(f, FRAME_STOP_WORK | FRAME_STOP_STARTS);
  // The stop bits name the load kinds in the page's own abort bits.
  if (stop != 0) Page_AbortLoadsOfKinds(&f->page, stop);
  f->layout_mode = layout_mode;
  f->target_layout_mode = target_mode;
  f->layout_sub_state = sub_state;
}

// Makes the tree again from a target frame. Normally the target is top. For a layout-mode change
// in a view that still has layout work, the targets are the outermost frames waiting in stepwise
// layout, and frames outside them are left alone.
void Frm_ReformatTree(FrameRecord* top, const FrameReformat* record) {
  const bool search = record->mode == FRAME_REFORMAT_LAYOUT_MODE &&
                      (top->view->state & ENG_VIEW_LAYOUT_WORK) != 0;
  FrameRecord* target = search ? nullptr : top;
  for (FrameWalk w(top, 1); w.Next();) {
    FrameRecord* f = w.frame;
    if (w.Entering()) {
      if (search && target == nullptr && f->layout_mode == kStepwiseLayout &&
          f->layout_sub_state == kLayoutSubStateWaiting)
        target = f;
      continue;
    }
    if (target == nullptr) continue;
    // This runs on the way out, so children are prepared before their parent. With top A and
    // children B and C the order is B, C, A; at A the tree is reset and the document restarted,
    // when the walk no longer needs the children.
    Frm_PrepareReformat(f, record);
    if (f != target) continue;
    Frm_ResetTree(f, FRAME_RESET_KEEP);
    Frm_RestartDocument(f, record->mode == FRAME_REFORMAT_CHARSET ? record->charset_pair : nullptr,
                        0);
    // Clearing the target lets a search go on and find another waiting frame beside this one.
    target = nullptr;
    if (!search) return;
  }
}

int Frm_RequestOpenWindow(FrameRecord* f, StrAtom target_name, StrAtom features,
                          LoadRequest* request) {
  Frm_PrepareRequest(f, request);
  return Eng_PostOpenWindow(Engine(f), f, target_name, features, 0, request, 0, 0, nullptr,
                            nullptr);
}

// Asks the host for a new view and ties its root frame to the opener. Returns null when the host
// has no such hook, refuses, or answers no usable view; otherwise the root frame, renamed if a
// target name was given.
FrameRecord* Frm_OpenTargetView(FrameRecord* opener, StrAtom target_name, MemHandle request_data,
                                uint32_t kind) {
  const UiPlatformTable* ui = opener->view->ui;
  if (ui == nullptr || ui->open_window_from_opener == nullptr) return nullptr;
  const auto* data =
      request_data != nullptr ? static_cast<const uint8_t*>(Mem_LockHandle(request_data)) : nullptr;
  // The host reads the opener's view from the word (the new view inherits
  // its settings) and answers the new view in it.
  EngineView* view = opener->view;
  const int opened = ui->open_window_from_opener(data, &view);
  if (request_data != nullptr) Mem_UnlockHandle(request_data);
  // The word still holding the opener's own view means the host put no new view there.
  if (!opened || view == nullptr || view == opener->view || view->root == nullptr) return nullptr;
  FrameRecord* root = view->root;
  root->opener = opener;
  if (target_name != nullptr) {
    if (root->name != nullptr) Str_AtomRelease(root->name);
    root->name = Str_AtomAddRef(target_name);
  }
  // The placeholder mark is set only if the blank page could be loaded.
  if (kind == kTargetWindowKind && Frm_LoadAboutBlank(root, nullptr, kTargetWindowLoad))
    root->next_flags |= FRAME_PLACEHOLDER;
  return root;
}

namespace {

// A load of the page's own records (the host approves it as the frame's
// options say) for a URL attribute resolved against the base.
int32_t LoadResourceOfType(PageObject* p, StrAtom base, const char* text, int32_t length,
                           int16_t type, CellRef* out) {
  constexpr uint32_t kMediaRequest = 0x160;
  *out = 0;
  FrameRecord* f = p->frame;
  LoaderContext* loader = f->frame_class->loader;
  if (loader == nullptr || text == nullptr || length < 0) return LOAD_ERR_REFUSED;
  StrAtom url = nullptr;
  int32_t scheme = -1;
  const int32_t resolved =
      Url_ResolveRelative(base, text, length, loader->scheme_registry, &url, &scheme);
  // A resolver that succeeds without giving a URL is treated as a refusal, so a null URL does not
  // reach the request.
  if (resolved != 0 || url == nullptr) return resolved != 0 ? resolved : LOAD_ERR_REFUSED;
  LoadRequest r;
  const int32_t charset = Frm_GetDocumentCharset(f, 0);
  const int32_t made =
      Load_InitRequest(&r, loader, kMediaRequest, LOAD_METHOD_GET, Frm_GetDocumentUrl(f), url,
                       charset < 0 ? 31 : charset, Handle(f->document_load));
  Str_AtomRelease(url);
  if (made != 0) return made == LOAD_ERR_NO_MEMORY ? LOAD_ERR_NO_MEMORY : LOAD_ERR_REFUSED;
  const int32_t started = Page_StartLoad(p, &r, type, 0, PAGE_START_EXISTING, out);
  Load_FreeRequest(&r);
  // Page_StartLoad's -1 is passed on as no memory; other negative answers become a refusal. The
  // request is freed before these tests, on all outcomes.
  if (started == -1) return LOAD_ERR_NO_MEMORY;
  if (started < 0) return LOAD_ERR_REFUSED;
  Page_SetLoadRecordType(p, *out, type);
  return 0;
}

}  // namespace

int32_t Page_LoadMediaResource(PageObject* p, StrAtom base, const char* text, int32_t length,
                               CellRef* out) {
  return LoadResourceOfType(p, base, text, length, LOAD_TYPE_MEDIA, out);
}

int32_t Page_LoadPluginData(PageObject* p, StrAtom base, const char* text, int32_t length,
                            CellRef* out) {
  return LoadResourceOfType(p, base, text, length, LOAD_TYPE_PLUGIN_DATA, out);
}
