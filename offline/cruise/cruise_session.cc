// The engine side of an Auto-Cruise run.
#include "offline/cruise/cruise_session.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/mem.h"
#include "engine/hit_test.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "html/meta_refresh.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "offline/archive/archive.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/page_collector.h"
#include "port/files.h"

namespace {

constexpr uint32_t kStylesOff = 0x60;
constexpr uint32_t kScriptsOff = 0x400;
constexpr uint32_t kPageLoadFlags = 0x2000;
constexpr uint32_t kRobotsLoadFlags = 0x10002000;
// Where a load message keeps its request.
constexpr int32_t kLoadRequestWord = 6;

void Release(StrAtom atom) {
  if (atom != nullptr) Str_AtomRelease(atom);
}

void ClearWalk(CruiseSession* s) {
  for (CruiseLink& link : s->links) {
    Release(link.url);
    Release(link.referer);
  }
  s->links.clear();
  s->next_link = 0;
  s->walking = 0;
  if (s->robots != nullptr) Load_ReleaseHandle(s->robots);
  s->robots = nullptr;
}

intptr_t Callback(MessageHandlerRecord* handler, EngineMessage* m, MessageAnswer* a) {
  return Cruise_OnCrawlerMessage(static_cast<CruiseSession*>(handler->context), m, a);
}

// The entry's filter flags on the view: images, style sheets, scripts and
// plug-ins each on unless the entry ignores them.
void ApplyUrlSettings(CruiseSession* s, uint32_t flags) {
  EngineView* v = Cruise_View(s);
  Eng_SetViewImages(s->engine, v, !(flags & CRUISE_IGNORE_IMAGES));
  Eng_SetViewStyleFlags(s->engine, v, (flags & CRUISE_IGNORE_CSS) ? kStylesOff : 0);
  Eng_SetViewScriptFlags(s->engine, v, (flags & CRUISE_IGNORE_SCRIPT) ? kScriptsOff : 0);
  Eng_SetViewPlugins(s->engine, v, !(flags & CRUISE_IGNORE_PLUGINS));
}

template <typename Fn>
void ForEachDocumentFrame(EngineView* v, Fn fn) {
  if (v == nullptr || v->root == nullptr) return;
  FrameIterator it;
  Frm_IterBegin(&it, v->root, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  do {
    Frm_IterNext(&it, &f, &phase, 0);
    if (phase == 1 && f->document_load != 0 && (f->page.flags & PAGE_LISTS)) fn(f);
  } while (!Frm_IterAtEnd(&it, v->root, 0));
}

// A frame's META refresh target becomes a pending URL at the same depth;
// neither the link filter nor robots.txt apply to it. 0 out of memory.
int CollectRefreshTargets(CruiseSession* s) {
  int ok = 1;
  const CruisePending& current = s->core.current;
  ForEachDocumentFrame(Cruise_View(s), [&](FrameRecord* f) {
    StrAtom target = f->page.refresh_url;
    StrAtom document = Frm_GetDocumentUrl(f);
    if (!ok || target == nullptr || !Cruise_IsCandidateUrl(target, document)) return;
    if (!Cruise_AddPending(&s->core, current.entry, target, document, current.depth)) ok = 0;
  });
  return ok;
}

// The element's next link record after `link`, 0 after the last.
CellRef NextLinkRecord(PageObject* page, CellRef element, CellRef link) {
  const CellRef next = Coll_TreeLinks(&page->store, link)->next;
  return next != 0 ? Page_FindChildRecord(page, element, next, PNR_LINK) : 0;
}

// Every link of every frame with a document, without its fragment.
int GatherLinks(CruiseSession* s) {
  int ok = 1;
  ForEachDocumentFrame(Cruise_View(s), [&](FrameRecord* f) {
    if (!ok) return;
    const int nofollow = (f->page.flags & HTML_PAGE_NO_FOLLOW) != 0;
    ok = Cruise_GatherPageLinks(&f->page, Frm_GetDocumentUrl(f), nofollow, &s->links);
  });
  return ok;
}

// Finishes the robots.txt load of the link's site: CRUISE_STEP_AGAIN while
// it runs, 0 once its answer is taken, or the failure.
int32_t PollRobots(CruiseSession* s, StrAtom url) {
  if (s->robots == nullptr) {
    StrAtom robots_url = Cruise_RobotsUrl(url);
    if (robots_url == nullptr) return CRUISE_STEP_NO_MEMORY;
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    int32_t r = Load_InitRequest(&request, &s->engine->loader_context, kRobotsLoadFlags,
                                 LOAD_METHOD_GET, nullptr, robots_url, 0, nullptr);
    Str_AtomRelease(robots_url);
    if (r != 0) return r;
    LoadHandle handle = nullptr;
    r = Load_StartRequest(&s->engine->loader_context, &request, &handle);
    Load_FreeRequest(&request);
    if (r != 0) return r;
    s->robots = handle;
  }
  const int32_t wait = Eng_OffscreenServiceStep(s->engine, nullptr, &s->handler);
  if (!Load_IsComplete(s->robots)) return wait == 0x7FFFFFFF ? CRUISE_STEP_WAIT : CRUISE_STEP_AGAIN;
  LoadHandle h = s->robots;
  const int32_t status = h->job != nullptr && h->job->error == 0 ? h->job->status_code : -1;
  int32_t length = status >= 200 ? Load_GetReceivedLength(h) : 0;
  MemHandle data = length > 0 ? Load_GetDataBuffer(h) : nullptr;
  if (data != nullptr) length = std::min(length, Mem_BufferSize(data));
  const char* bytes = data != nullptr ? static_cast<const char*>(Mem_LockBuffer(data)) : nullptr;
  const int32_t outcome =
      Cruise_TakeRobotsAnswer(&s->core, url, status, bytes, bytes != nullptr ? length : 0);
  if (data != nullptr) Mem_UnlockBuffer(data);
  Load_ReleaseHandle(h);
  s->robots = nullptr;
  if (outcome == -6) return CRUISE_STEP_NO_MEMORY;
  return outcome == CRUISE_ROBOTS_SKIP ? CRUISE_STEP_NO_PAGE : 0;
}

// One link: the filter, the site's robots.txt (fetched once per site),
// then the pending list. 0 considered, or what stops the walk.
int32_t ConsiderLink(CruiseSession* s, const CruiseLink& link) {
  if (!Cruise_FilterLink(&s->core, link.url, link.referer, link.nofollow)) return 0;
  const CruiseEntry* entry = Cruise_CurrentEntry(&s->core);
  if (entry == nullptr) return 0;
  if (!(entry->flags & CRUISE_IGNORE_ROBOTS_TXT)) {
    int32_t verdict = s->robots == nullptr ? Cruise_CheckRobots(&s->core, link.url) : CRUISE_NO_SITE;
    if (verdict == CRUISE_NO_SITE) {
      const int32_t r = PollRobots(s, link.url);
      if (r != 0) return r;
      verdict = Cruise_CheckRobots(&s->core, link.url);
    }
    if (verdict == CRUISE_DISALLOWED) return 0;
  }
  const CruisePending& current = s->core.current;
  if (!Cruise_AddPending(&s->core, current.entry, link.url, link.referer, current.depth + 1))
    return CRUISE_STEP_NO_MEMORY;
  return 0;
}

}  // namespace

int Cruise_GatherPageLinks(PageObject* page, StrAtom document, int nofollow,
                           std::vector<CruiseLink>* out) {
  if (page->page_records == 0) return 1;
  for (CellRef element = Coll_TreeLinks(&page->store, page->page_records)->first_child;
       element != 0; element = Coll_TreeLinks(&page->store, element)->next) {
    const PageElementRecord* record = Page_ElementAt(page, element);
    if (record->kind != PAGE_RECORD_ELEMENT) continue;
    // Neither a rectangle nor a box: the element is not in the document
    // (a script made it and never placed it), so no one can follow it.
    if ((record->flags & PEL_NO_RECT) && record->box == 0) continue;
    for (CellRef link = Page_FindChildRecord(page, element, 0, PNR_LINK); link != 0;
         link = NextLinkRecord(page, element, link)) {
      StrAtom url = nullptr;
      StrAtom bare = nullptr;
      if (!Page_GetLinkRecordUrl(page, link, &url)) continue;
      if (Url_StripFragment(url, &bare) != 0 || bare == nullptr) continue;
      if (document != nullptr) Str_AtomAddRef(document);
      try {
        out->push_back(CruiseLink{bare, document, nofollow});
      } catch (const std::bad_alloc&) {
        Release(bare);
        Release(document);
        return 0;
      }
    }
  }
  return 1;
}

int Cruise_InitCrawler(CruiseSession* s, EngineInstance* e, uint32_t cache_mode, int32_t mode) {
  Cruise_InitCrawlerCore(&s->core);
  s->engine = e;
  s->walking = 0;
  s->next_link = 0;
  s->robots = nullptr;
  s->job_open = 0;
  if (!Eng_OffscreenJobOpen(&s->job, e, cache_mode)) {
    Cruise_TermCrawlerCore(&s->core);
    s->engine = nullptr;
    return 0;
  }
  s->job_open = 1;
  s->job.collect = 0;  // the step ends as soon as the page is in
  Eng_InitMessageHandler(&s->handler, e, Callback, s);
  Eng_OffscreenJobSetHandler(&s->job, &s->handler);
  s->saved_fetch_mode = Eng_GetFetchMode(e);
  Eng_SetFetchMode(e, ENG_FETCH_CRAWLING);
  // The crawl's loads leave the user's cache as it was: what they fetch
  // goes into the saved pages, and a run of many pages would push what the
  // user browsed out of the cache.
  if (EngineView* view = Cruise_View(s)) {
    view->state |= VIEW_STATE_MARKS_REQUESTS;
    // A saved page has every image, not only those a screen would show.
    Eng_SetViewLoadArea(e, view, VIEW_LOAD_AREA_UNLIMITED);
  }
  PageCollector* collector = Arch_EngineCollector(e);
  s->saved_store_mode = collector != nullptr ? collector->mode : 1;
  Arch_SetStoreMode(e, mode == 6 || mode == 7 ? mode : 1);
  return 1;
}

void Cruise_TermCrawler(CruiseSession* s) {
  if (s->engine == nullptr) return;
  ClearWalk(s);
  Arch_SetStoreMode(s->engine, s->saved_store_mode);
  Eng_SetFetchMode(s->engine, s->saved_fetch_mode);
  if (s->job_open) {
    if (EngineView* view = Cruise_View(s)) view->state &= ~uint32_t{VIEW_STATE_MARKS_REQUESTS};
    Eng_OffscreenJobClose(&s->job);
  }
  Eng_TermMessageHandler(&s->handler);
  s->job_open = 0;
  Cruise_TermCrawlerCore(&s->core);
  s->engine = nullptr;
}

int Cruise_AddStart(CruiseSession* s, StrAtom url, int32_t max_depth, uint32_t flags,
                    StrAtom referer) {
  return Cruise_AddStartUrl(&s->core, url, max_depth, flags, referer);
}

StrAtom Cruise_NextPage(CruiseSession* s) {
  ClearWalk(s);
  StrAtom url = Cruise_NextUrl(&s->core);
  if (url == nullptr) return nullptr;
  if (const CruiseEntry* entry = Cruise_CurrentEntry(&s->core)) ApplyUrlSettings(s, entry->flags);
  return url;
}

int32_t Cruise_StartLoad(CruiseSession* s) {
  StrAtom url = Cruise_GetCurrentUrl(&s->core);
  if (url == nullptr) return CRUISE_NO_CURRENT;
  const char* text = Str_AtomText(url);
  return Eng_OffscreenJobLoad(&s->job, LOAD_METHOD_GET, text, Str_AtomLength(url),
                              Cruise_GetCurrentReferer(&s->core), -1, nullptr, kPageLoadFlags);
}

int32_t Cruise_Step(CruiseSession* s) {
  if (!s->walking) {
    const int32_t r = Eng_OffscreenJobStep(&s->job);
    if (s->job.cert_refused) {
      // Nobody saw the certificate: the page is skipped and reported.
      Cruise_RefuseCurrent(&s->core);
      return CRUISE_STEP_REFUSED;
    }
    if (r == ENG_JOB_LOADING) return s->job.last_wait == 0x7FFFFFFF ? CRUISE_STEP_WAIT
                                                                     : CRUISE_STEP_AGAIN;
    if (r != ENG_JOB_DONE) return CRUISE_STEP_NO_PAGE;
    if (!CollectRefreshTargets(s) || !GatherLinks(s)) {
      ClearWalk(s);
      return CRUISE_STEP_NO_MEMORY;
    }
    s->walking = 1;
  }
  while (s->next_link < s->links.size()) {
    const int32_t r = ConsiderLink(s, s->links[s->next_link]);
    if (r == CRUISE_STEP_AGAIN || r == CRUISE_STEP_WAIT) return r;
    if (r != 0) {
      ClearWalk(s);
      return r;
    }
    ++s->next_link;
  }
  ClearWalk(s);
  return CRUISE_STEP_DONE;
}

EngineView* Cruise_View(CruiseSession* s) {
  return Eng_OffscreenSessionView(&s->job);
}

intptr_t Cruise_OnCrawlerMessage(CruiseSession* s, EngineMessage* m, MessageAnswer* a) {
  // The crawl and the program share one queue: what is about another view
  // (a page the user has open) goes to its owner, or that view would never
  // hear its loads end. The network's questions stay with the crawler.
  if (s->others != nullptr && m->type != ENG_MSG_COOKIE_PROMPT &&
      m->type != ENG_MSG_HTTP_CONTROL && m->type != ENG_MSG_CREDENTIALS &&
      m->type != ENG_MSG_SERVER_CERT) {
    const MessageFilter mine = {ENG_FILTER_VIEW_ALL, reinterpret_cast<intptr_t>(Cruise_View(s)), 0,
                                0};
    if (!Eng_MessageMatches(&s->engine->queue, m, &mine))
      return s->others->callback(s->others, m, a);
  }
  // A navigation the page starts itself (a script, a refresh firing, a
  // form it submits) would take the page away before it is saved: its URL
  // joins the pending list instead. The crawler's own loads name no source
  // frame; a frameset's own subframe loads are let through.
  const bool page_started =
      m->type == ENG_MSG_LOAD_URL &&
      (Eng_MessageWord(m, 1) != 0 ||
       (Eng_MessageWord(m, ENG_LOAD_SOURCE) != 0 && Cruise_View(s) != nullptr &&
        m->target == reinterpret_cast<intptr_t>(Cruise_View(s)->root)));
  if (page_started) {
    const auto* request =
        reinterpret_cast<const LoadRequest*>(reinterpret_cast<const intptr_t*>(m) +
                                             kLoadRequestWord);
    StrAtom url = Load_RequestUrl(request);
    auto* frame = reinterpret_cast<FrameRecord*>(m->target);
    StrAtom referer = frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
    const CruisePending& current = s->core.current;
    if (url != nullptr && current.url != nullptr && Cruise_IsCandidateUrl(url, referer))
      (void)Cruise_AddPending(&s->core, current.entry, url, referer, current.depth);
    a->words[0] = 0;
    return Eng_DefaultHandleMessage(s->engine, m, a);
  }
  // Nobody is there to ask: a site's cookies are taken (its later pages
  // may need them) and its plug-in content is let load, so the saved page
  // is the page the user would have seen.
  if (m->type == ENG_MSG_COOKIE_PROMPT || m->type == ENG_MSG_PLUGIN_REQUEST) a->words[0] = 1;
  return Eng_OffscreenJobHandleMessage(&s->job, m, a);
}

int Cruise_SavePage(CruiseSession* s, const char* path, CruiseRoomCheck room,
                    void* room_context) {
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  // A saved page keeps what offline browsing needs of each response: its
  // status line, type, ETag and Last-Modified; not the whole header block
  // or the server's certificates.
  int ok = Arch_SaveFramePage(s->engine, Cruise_View(s), &context, ARCH_CAPTURE_HTTP_FIELDS) == 0;
  if (ok && room != nullptr) {
    // Measured before anything is written: the writer then starts afresh.
    const int64_t before = context.total;
    const int32_t size = Arch_WriteArchive(&context, ARCH_FORMAT_MHT, nullptr, 0);
    context.total = before;
    ok = size >= 0 && room(room_context, size);
  }
  ok = ok && Arch_BeginStoreSave(s->engine, &context, path, int32_t(std::strlen(path))) == 1;
  int result = ok ? CRUISE_SAVE_DONE : CRUISE_SAVE_FAILED;
  if (ok) {
    PortFile file = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_REPLACE);
    if (file == PORT_INVALID_FILE) result = CRUISE_SAVE_NO_FILE;
    ok = file != PORT_INVALID_FILE;
    char buffer[4096];
    for (int32_t guard = 0; ok && guard < (1 << 20); ++guard) {
      const int32_t n = Arch_WriteArchive(&context, ARCH_FORMAT_MHT, buffer, int32_t(sizeof buffer));
      if (n < 0) ok = 0;
      if (n <= 0) break;
      if (Port_FileWrite(file, buffer, n) != n) ok = 0;
    }
    if (file != PORT_INVALID_FILE) Port_FileClose(file);
    // A file that was not written whole (or not made) is no copy of the page.
    if (!ok) Arch_DropFilePage(s->engine, path, int32_t(std::strlen(path)));
    if (!ok && result == CRUISE_SAVE_DONE) result = CRUISE_SAVE_FAILED;
  }
  Arch_FreeArchiveContext(&context);
  return result;
}
