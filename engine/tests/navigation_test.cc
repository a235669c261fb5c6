// Navigation, page objects, load records, page services and the content
// processor, driven through the instance's loader with file: and about:
// documents, a recording host table, a recording document side and a
// recording content dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/tests/notice_text.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/scheme.h"
#include "net/url.h"
#include "port/files.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

namespace {

struct Recorder {
  std::vector<std::string> log;      // host and document side calls
  std::vector<std::string> notices;  // messages taken from the queue
  int approve = 1;                   // the host's answer to types 0 and 1
  int handles_events = 0;            // documents have unload handlers
  int focusable = 1;
  std::vector<FrameRecord*> unloads;  // frames whose unload event is queued
  int dispatch_result_override = 0;
  int32_t leave_result = 0;  // the document's leave check: its answer
  int leave_go_on = 1;       // and whether the navigation goes on
  std::vector<std::string> leave_asked;  // the URLs it was asked about
};
Recorder* g_rec = nullptr;

UiPlatformTable MakeTable() {
  UiPlatformTable t = {};
  t.set_title = [](CFrameViewWnd*, StrBuf title, int32_t) {
    g_rec->log.push_back("title '" + std::string(static_cast<const char*>(*title)) + "'");
  };
  return t;
}

FrameDocumentHooks MakeDocs() {
  FrameDocumentHooks d = {};
  d.begin = [](void*, FrameRecord*, LoadHandle load, intptr_t, intptr_t) {
    g_rec->log.push_back("begin " + Text(load != nullptr && load->job ? load->job->url : nullptr));
    return 1;
  };
  d.leave = [](void*, FrameRecord*, int32_t mode) {
    g_rec->log.push_back("leave " + std::to_string(mode));
  };
  d.handles_events = [](void*, FrameRecord*) { return g_rec->handles_events; };
  d.queue_unload = [](void*, FrameRecord* f, FrameRecord*, int32_t) {
    g_rec->unloads.push_back(f);
    return 1;
  };
  d.focusable = [](void*, FrameRecord*) { return g_rec->focusable; };
  d.restart = [](void*, FrameRecord*, const intptr_t* pair) {
    g_rec->log.push_back(pair != nullptr ? "restart with charset " + std::to_string(pair[0])
                                         : "restart");
    return 1;
  };
  d.clear_selection = [](void*, FrameRecord* f) {
    g_rec->log.push_back("clear selection " + std::to_string(f->depth));
  };
  d.navigate = [](void*, FrameRecord*, LoadRequest*, StrAtom url, int* go_on) {
    g_rec->leave_asked.push_back(Text(url));
    *go_on = g_rec->leave_go_on;
    return g_rec->leave_result;
  };
  return d;
}

// The content dispatch: every ready load is committed as a document.
int32_t Dispatch(FrameRecord* f) {
  auto* h = reinterpret_cast<LoadHandle>(f->pending_load);
  g_rec->log.push_back("dispatch " + Text(h->job->url) + " " +
                       std::to_string(Load_GetContentType(h)));
  return Frm_CommitPendingLoad(f, 0, 0);
}

StrAtom Atom(const char* text) {
  return Str_AtomFromCStr(text);
}

class Navigation : public PortDeviceTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Mem_SetMoveOnAllocate(GetParam());
    g_rec = &rec_;
    table_ = MakeTable();
    docs_ = MakeDocs();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.ui_tables[0] = &table_;
    e_.applied[ENG_SET_LOCATION_NOTICES] = 1;
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Dispatch;
    ASSERT_EQ(Load_RegisterSchemeHandler(&e_.loader_context, SCHEME_FILE, &e_.file_handler.base), 1);
    ASSERT_EQ(
        Load_RegisterSchemeHandler(&e_.loader_context, SCHEME_ABOUT, &e_.empty_doc_handler.base), 1);
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
    WriteFile("/page.html", "<html><body>page</body></html>");
    WriteFile("/next.html", "<html><body>next</body></html>");
    WriteFile("/img.gif", "GIF89a");
  }
  void TearDown() override {
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Mem_SetMoveOnAllocate(0);
    g_rec = nullptr;
    PortDeviceTest::TearDown();
  }
  static void WriteFile(const char* path, const std::string& body) {
    PortFile file = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    ASSERT_NE(file, PORT_INVALID_FILE);
    Port_FileWrite(file, body.data(), int32_t(body.size()));
    Port_FileClose(file);
  }
  // A GET request for the URL; its owner frees it.
  void Request(LoadRequest* r, const char* url, uint32_t flags = 0) {
    std::memset(r, 0, sizeof *r);
    StrAtom atom = Atom(url);
    ASSERT_EQ(Load_InitRequest(r, &e_.loader_context, flags, LOAD_METHOD_GET, nullptr, atom, 31,
                               nullptr),
              0);
    Str_AtomRelease(atom);
  }
  int Navigate(FrameRecord* f, const char* url, uint32_t flags = 0) {
    LoadRequest r;
    Request(&r, url, flags);
    const int posted = Frm_LoadRequest(f, nullptr, &r, 0);
    Load_FreeRequest(&r);
    return posted;
  }
  // Takes every queued message: notices are written down, decisions get
  // the recorder's answer through the default handling.
  void Drain() {
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      rec_.notices.push_back(Describe(m));
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      answer.words[0] = rec_.approve;
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  // Service passes and message handling until nothing is left to do.
  void Run(int32_t passes = 400) {
    for (int32_t i = 0; i < passes; ++i) {
      Drain();
      const int32_t next = Eng_RunEngine(&e_);
      if (Eng_GetMessageCount(&e_) == 0 && next == ENG_IDLE && view_->pending_loads == 0) return;
    }
    Drain();
  }
  int32_t Count(const std::string& notice) const {
    int32_t n = 0;
    for (const std::string& s : rec_.notices) n += s == notice;
    return n;
  }
  // Commits a file document in the root and clears the records.
  void Show(const char* url) {
    ASSERT_EQ(Navigate(root_, url), 1);
    Run();
    ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), url);
    rec_.notices.clear();
    rec_.log.clear();
  }

  Recorder rec_;
  UiPlatformTable table_;
  FrameDocumentHooks docs_;
  EngineInstance e_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
};

TEST_P(Navigation, FileDocumentThroughTheFrameEndToEnd) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  // The request waits for the host as a load-URL message, counted: the
  // view's first load also says that it is busy.
  EXPECT_EQ(Eng_GetMessageCount(&e_), 2);
  EXPECT_EQ(view_->pending_loads, 1);
  EXPECT_EQ(root_->pending_load, 0);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_TRUE(root_->flags & FRAME_DOCUMENT);
  EXPECT_TRUE(root_->flags & FRAME_FINISHED);
  EXPECT_TRUE(root_->page.flags & PAGE_LISTS);
  EXPECT_EQ(view_->pending_loads, 0);
  // Lifecycle notices in order: the host's decision, the load started,
  // its states, the commit, the location, the load's end.
  const std::vector<std::string> expected = {
      "type 0",  "busy 0",     "busy 1",     "event 0", "state 0", "state 8",
      "event 1", "location 0", "location 2", "event 2", "busy 2"};
  EXPECT_EQ(rec_.notices, expected);
  const std::vector<std::string> log = {"dispatch file:///page.html 10",
                                        "leave 1", "begin file:///page.html", "title ''"};
  EXPECT_EQ(rec_.log, log);
  // A second document replaces the first: the old one is left.
  rec_.notices.clear();
  rec_.log.clear();
  ASSERT_EQ(Navigate(root_, "file:///next.html"), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  EXPECT_EQ(rec_.log.front(), "dispatch file:///next.html 10");
  EXPECT_EQ(Count("event 1"), 1);
  EXPECT_EQ(view_->pending_loads, 0);
}

TEST_P(Navigation, HostRefusalUncountsThePendingLoad) {
  rec_.approve = 0;
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  for (FrameRecord* f : {root_, child}) {
    ASSERT_EQ(Navigate(f, "file:///page.html"), 1);
    EXPECT_EQ(view_->pending_loads, 1);
    Run();
    EXPECT_EQ(view_->pending_loads, 0);
    EXPECT_EQ(f->pending_load, 0);
    EXPECT_EQ(f->document_load, 0);
  }
  EXPECT_EQ(rec_.notices, (std::vector<std::string>{"type 0", "busy 0", "busy 2", "type 0",
                                                    "busy 0", "busy 2"}));
}

// A child frame's page starts frozen while its parent's page is frozen (a
// script dialog or a window being opened holds the parent), and so does
// each document it shows while the parent stays frozen.
TEST_P(Navigation, AChildsPageStartsFrozenUnderAFrozenParent) {
  Show("file:///page.html");
  for (const bool frozen : {true, false}) {
    SCOPED_TRACE(frozen ? "parent frozen" : "parent running");
    if (frozen)
      root_->page.flags |= PAGE_FROZEN;
    else
      root_->page.flags &= ~uint32_t{PAGE_FROZEN};
    FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ((child->page.flags & PAGE_FROZEN) != 0, frozen) << "created";
    child->parent = nullptr;
    Frm_RelinkChild(root_, nullptr, child);
    for (const char* url : {"file:///page.html", "file:///next.html"}) {
      ASSERT_EQ(Navigate(child, url), 1);
      Run();
      ASSERT_EQ(Text(Frm_GetDocumentUrl(child)), url);
      EXPECT_EQ((child->page.flags & PAGE_FROZEN) != 0, frozen) << url;
    }
  }
  root_->page.flags &= ~uint32_t{PAGE_FROZEN};
}

// A first load that cannot start: the host hears of the error and a frame
// that never showed a document gets an empty placeholder meanwhile.
TEST_P(Navigation, FailedFirstLoadShowsAPlaceholder) {
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  child->flags |= FRAME_NEW_CHILD;
  e_.views.frames.start_load_hook = [](FrameRecord*, LoadRequest*, LoadHandle*) {
    return int32_t{-5};
  };
  ASSERT_EQ(Navigate(child, "file:///page.html"), 1);
  Drain();
  EXPECT_EQ(Count("type 27"), 1);
  ASSERT_NE(child->pending_load, 0);
  EXPECT_TRUE(child->next_flags & FRAME_PLACEHOLDER);
  e_.views.frames.start_load_hook = nullptr;
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(child)), "about:blank");
  EXPECT_TRUE(child->flags & FRAME_PLACEHOLDER);
  EXPECT_EQ(Count("event 0"), 0);  // the placeholder is silent
  // A frame that has shown a document only reports the error.
  e_.views.frames.start_load_hook = [](FrameRecord*, LoadRequest*, LoadHandle*) {
    return int32_t{-5};
  };
  ASSERT_EQ(Navigate(child, "file:///page.html"), 1);
  Drain();
  EXPECT_EQ(Count("type 27"), 2);
  EXPECT_EQ(child->pending_load, 0);
  e_.views.frames.start_load_hook = nullptr;
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// The shown document's layout is asked before every approved load: it
// goes on only when the layout says so, else the frame answers its result
// and forgets the history load it was given.
TEST_P(Navigation, TheShownDocumentMayRefuseToBeLeft) {
  Show("file:///page.html");
  struct Case {
    int32_t result;
    int go_on;
    int32_t answer;  // of the start
    int started;
  } cases[] = {
      {-8, 0, -8, 0},  // refused
      {0, 0, 0, 0},    // held without an error
      {-6, 1, -6, 0},  // out of memory ends it even when told to go on
      {0, 1, 0, 1},    // let through: the load starts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    rec_.leave_result = c.result;
    rec_.leave_go_on = c.go_on;
    rec_.leave_asked.clear();
    LoadRequest r;
    Request(&r, "file:///next.html");
    int started = -1;
    // A refused history load forgets its entry (the load let through
    // carries none: this test keeps no history).
    EXPECT_EQ(Frm_StartRequest(root_, &r, nullptr, c.started ? 0 : 5, &started), c.answer);
    Load_FreeRequest(&r);
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(rec_.leave_asked, std::vector<std::string>{"file:///next.html"});
    EXPECT_EQ(root_->pending_load != 0, c.started == 1);
    EXPECT_EQ(root_->history_marker, 0);
  }
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  // Through the host, a refused navigation leaves the page and the count.
  rec_.leave_result = -8;
  rec_.leave_go_on = 0;
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_EQ(view_->pending_loads, 0);
}

TEST_P(Navigation, AboutBlankCommitsOnTheNextTick) {
  ASSERT_EQ(Frm_LoadAboutBlank(root_, nullptr, 0), 1);
  EXPECT_NE(root_->pending_load, 0);
  Eng_RunEngine(&e_);
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "about:blank");
  EXPECT_EQ(rec_.log.front(), "dispatch about:blank 10");
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
  // A silent placeholder is neither counted nor reported as events.
  ASSERT_EQ(Frm_LoadAboutBlank(root_, nullptr, NAV_KIND_SILENT), 1);
  EXPECT_EQ(view_->pending_loads, 0);
  rec_.notices.clear();
  Run();
  EXPECT_EQ(Count("event 1"), 0);
  EXPECT_EQ(Count("event 0"), 0);
}

TEST_P(Navigation, SameDocumentLoads) {
  StrAtom http = Atom("http://a.test/p");
  ASSERT_EQ(Frm_LoadMemoryDocument(root_, http, 10, "<p>x</p>", 8, -2, 0), 1);
  Str_AtomRelease(http);
  Load_FinishMemoryData(reinterpret_cast<LoadHandle>(root_->pending_load));
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "http://a.test/p");
  LoadJob* shown = reinterpret_cast<LoadHandle>(root_->document_load)->job;
  const int32_t shown_method = shown->method;
  struct Case {
    const char* what;
    const char* url;
    uint32_t flags;
    int32_t method;
    int32_t shown_method;  // how the shown document came
    intptr_t form;         // the request's form word
    int same;
  } cases[] = {
      {"fragment only", "http://a.test/p#part", 0, LOAD_METHOD_GET, LOAD_METHOD_GET, 0, 1},
      {"no fragment", "http://a.test/p", 0, LOAD_METHOD_GET, LOAD_METHOD_GET, 0, 0},
      {"other document", "http://a.test/q#part", 0, LOAD_METHOD_GET, LOAD_METHOD_GET, 0, 0},
      {"reload with a fragment", "http://a.test/p#part", NAV_KIND_RELOAD, LOAD_METHOD_GET,
       LOAD_METHOD_GET, 0, 0},
      {"history load over HTTP", "http://a.test/p#part", NAV_KIND_HISTORY_2, LOAD_METHOD_GET,
       LOAD_METHOD_GET, 0, 0},
      {"POST while the document came by GET", "http://a.test/p#part", 0, LOAD_METHOD_POST,
       LOAD_METHOD_GET, 0, 0},
      {"a link to a part of a page that came by POST", "http://a.test/p#part", 0,
       LOAD_METHOD_GET, LOAD_METHOD_POST, 0, 1},
      {"a form sent by GET to the page's fragment", "http://a.test/p#part", 0, LOAD_METHOD_GET,
       LOAD_METHOD_GET, 1, 0},
  };
  for (const Case& c : cases) {
    LoadRequest r;
    Request(&r, c.url, c.flags);
    r.words[LREQ_METHOD] = c.method;
    r.words[LREQ_EXTRA_WORD] = c.form;
    shown->method = c.shown_method;
    EXPECT_EQ(Frm_IsSameDocumentLoad(root_, &r), c.same) << c.what;
    Load_FreeRequest(&r);
  }
  shown->method = shown_method;
  // On a page of no server, a form sent to the page's own fragment is sent.
  Show("file:///page.html");
  for (const intptr_t form : {0, 1}) {
    LoadRequest r;
    Request(&r, "file:///page.html#part");
    r.words[LREQ_EXTRA_WORD] = form;
    EXPECT_EQ(Frm_IsSameDocumentLoad(root_, &r), form ? 0 : 1) << "form word " << form;
    Load_FreeRequest(&r);
  }
}

TEST_P(Navigation, FragmentLinkScrollsWithoutFetchingAndReloadFetches) {
  Show("file:///page.html");
  ASSERT_EQ(Navigate(root_, "file:///page.html#part"), 1);
  Drain();
  EXPECT_EQ(root_->pending_load, 0);  // nothing fetched
  auto* doc = reinterpret_cast<LoadHandle>(root_->document_load);
  ASSERT_NE(doc->fragment, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*doc->fragment), "#part");
  EXPECT_EQ(Count("event 1"), 1);
  EXPECT_EQ(view_->pending_loads, 0);
  // A reload of the same URL with its fragment fetches again.
  ASSERT_EQ(Navigate(root_, "file:///page.html#part", NAV_KIND_RELOAD), 1);
  Drain();
  EXPECT_NE(root_->pending_load, 0);
  Run();
  EXPECT_EQ(rec_.log.front(), "dispatch file:///page.html 10");
}

TEST_P(Navigation, UnloadHandlerDelaysTheCommit) {
  Show("file:///page.html");
  rec_.handles_events = 1;
  ASSERT_EQ(Navigate(root_, "file:///next.html"), 1);
  for (int i = 0; i < 20 && rec_.unloads.empty(); ++i) {
    Drain();
    Eng_RunEngine(&e_);
  }
  ASSERT_EQ(rec_.unloads.size(), 1u);
  // The ticks come back while the handler runs: no commit.
  for (int i = 0; i < 3; ++i) Eng_RunEngine(&e_);
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_NE(root_->pending_load, 0);
  // The unload event's default action: the commit follows.
  root_->flags |= FRAME_UNLOAD_DONE;
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  EXPECT_EQ(rec_.unloads.size(), 1u);
  // A frame without handlers commits in the same tick.
  rec_.handles_events = 0;
  ASSERT_EQ(Frm_LoadAboutBlank(root_, nullptr, 0), 1);
  Eng_RunEngine(&e_);
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "about:blank");
}

TEST_P(Navigation, StopPostsTheFinalStateOnce) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Drain();  // approved: the load is pending, not yet serviced
  ASSERT_NE(root_->pending_load, 0);
  EXPECT_EQ(view_->pending_loads, 1);
  rec_.notices.clear();
  Frm_Stop(root_, FRAME_STOP_LOADS);
  Frm_Stop(root_, FRAME_STOP_LOADS);
  Drain();
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_EQ(view_->pending_loads, 0);
  EXPECT_EQ(Count("state 6"), 1);
  EXPECT_EQ(Count("event 2"), 1);
}

TEST_P(Navigation, DestroyingAViewStopsItsFrames) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Drain();
  ASSERT_NE(root_->pending_load, 0);
  Eng_DestroyView(&e_, view_);
  view_ = nullptr;
  EXPECT_EQ(e_.views.standard.ring, nullptr);
  EXPECT_EQ(Eng_GetMessageCount(&e_), 0);  // the view's notices went with it
}

// Sub-resources: sharing, approval, refusal of the document's own URL and
// records kept over a restart.
TEST_P(Navigation, SubresourceSharingAndApproval) {
  Show("file:///page.html");
  PageObject* page = &root_->page;
  LoadRequest r;
  CellRef first = 0, second = 0;
  Request(&r, "file:///img.gif");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &first), 1);
  Load_FreeRequest(&r);
  Page_SetLoadRecordType(page, first, LOAD_TYPE_IMAGE);
  EXPECT_EQ(view_->pending_loads, 1);
  Request(&r, "file:///img.gif");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &second), 1);
  Load_FreeRequest(&r);
  ASSERT_NE(first, second);
  LoadHandle a = Page_Record(page, first)->load;
  LoadHandle b = Page_Record(page, second)->load;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->job, b->job);  // a clone on one fetch
  EXPECT_EQ(view_->pending_loads, 2);
  // Mode 0 answers the existing record.
  CellRef existing = 0;
  Request(&r, "file:///img.gif");
  EXPECT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_EXISTING, &existing), 0);
  Load_FreeRequest(&r);
  EXPECT_EQ(existing, first);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
  EXPECT_TRUE(Page_IsLoadRecordDone(page, first));

  // Approval for images: one load-request message, a second request waits.
  root_->display.word_119 = 1;
  rec_.notices.clear();
  CellRef waiting = 0, shared = 0;
  Request(&r, "file:///next.html");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &waiting), 1);
  Load_FreeRequest(&r);
  Page_SetLoadRecordType(page, waiting, LOAD_TYPE_IMAGE);
  EXPECT_EQ(Page_Record(page, waiting)->flags & LOAD_RECORD_APPROVAL, uint32_t{LOAD_RECORD_APPROVAL});
  EXPECT_EQ(Page_Record(page, waiting)->load, nullptr);
  Request(&r, "file:///next.html");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &shared), 1);
  Load_FreeRequest(&r);
  EXPECT_TRUE(Page_Record(page, shared)->flags & LOAD_RECORD_SHARED_WAIT);
  EXPECT_TRUE(Page_Record(page, waiting)->flags & LOAD_RECORD_SHARED_WAIT);
  EXPECT_FALSE(Page_IsLoadRecordDone(page, shared));
  EXPECT_EQ(Eng_GetMessageCount(&e_), 2);  // with the view's busy state
  Drain();  // the host approves
  EXPECT_EQ(rec_.notices, (std::vector<std::string>{"type 1", "busy 0", "busy 1"}));
  ASSERT_NE(Page_Record(page, waiting)->load, nullptr);
  ASSERT_NE(Page_Record(page, shared)->load, nullptr);
  EXPECT_EQ(Page_Record(page, waiting)->load->job, Page_Record(page, shared)->load->job);
  EXPECT_EQ(Page_Record(page, waiting)->flags & (LOAD_RECORD_APPROVAL | LOAD_RECORD_SHARED_WAIT), 0u);
  EXPECT_EQ(Page_Record(page, shared)->flags & LOAD_RECORD_SHARED_WAIT, 0u);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// A load the page asks the host to approve carries the script that made the
// change (the page's current initiator), and nothing once that is cleared.
TEST_P(Navigation, AnApprovedLoadCarriesThePagesCurrentInitiator) {
  Show("file:///page.html");
  PageObject* page = &root_->page;
  root_->display.word_119 = 1;  // images wait for the host
  ActionOrigin handler = {};
  Eng_SetActionOrigin(&handler, 4, 3);  // an event handler of a click
  Eng_SetActionOrigin(&handler, 5, 0);  // then a timer
  struct Case {
    const char* url;
    const ActionOrigin* set;
    intptr_t kinds, value, first_value;
  };
  const Case cases[] = {
      {"file:///a.gif", &handler, 5 | (4 << 16), 0, 3},
      {"file:///b.gif", nullptr, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Page_SetInitiator(page, c.set);
    LoadRequest r;
    Request(&r, c.url);
    CellRef record = 0;
    ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), 1);
    Load_FreeRequest(&r);
    std::vector<intptr_t> words;  // the load request's origin words
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      const EngineMessage* m = Eng_PeekMessage(&e_, i);
      if (m == nullptr) continue;
      if (m->type == ENG_MSG_LOAD_RESOURCE)
        words = {Eng_MessageWord(m, 34) & 0xFFFFFFFF, Eng_MessageWord(m, 35),
                 Eng_MessageWord(m, 36)};
      Eng_UnpeekMessage(&e_, i);
    }
    EXPECT_EQ(words, (std::vector<intptr_t>{c.kinds, c.value, c.first_value}));
    Drain();
  }
  Page_SetInitiator(page, nullptr);
  EXPECT_EQ(page->initiator.kind, 0);
  Run();
}

TEST_P(Navigation, SubresourceRefusalsAndReuse) {
  Show("file:///page.html");
  PageObject* page = &root_->page;
  CellRef r = 0;
  // A sheet with the document's own URL is refused.
  EXPECT_EQ(Page_LoadSubresource(page, Frm_GetDocumentUrl(root_), 20, &r), -8);
  EXPECT_EQ(Page_LoadSubresource(page, Frm_GetDocumentUrl(root_), 21, &r), -8);
  EXPECT_EQ(Page_LoadRecordCount(page), 0);
  StrAtom script = Atom("file:///next.html");
  ASSERT_EQ(Page_LoadSubresource(page, script, 21, &r), 0);
  EXPECT_EQ(Page_Record(page, r)->type, LOAD_TYPE_SCRIPT);
  EXPECT_TRUE(page->flags & PAGE_HAS_SCRIPTS);
  LoadHandle load = Page_Record(page, r)->load;
  // A restart on the same load keeps the record with its load; the next
  // document's request for the same URL takes it over.
  Page_Reset(page, 1);
  EXPECT_TRUE(page->flags & PAGE_KEPT);
  ASSERT_EQ(Page_InitLists(page, 1), 1);
  ASSERT_EQ(Page_LoadRecordCount(page), 1);
  CellRef again = 0;
  ASSERT_EQ(Page_LoadSubresource(page, script, 21, &again), 0);
  EXPECT_EQ(again, r);
  EXPECT_EQ(Page_Record(page, again)->load, load);
  EXPECT_EQ(Page_LoadRecordCount(page), 1);
  Str_AtomRelease(script);
  // Kinds out of range and a type too large for its record.
  CellRef bad = 0;
  EXPECT_EQ(Page_NewLoadRecord(page, 6, nullptr, nullptr, 0, &bad), -8);
  EXPECT_EQ(Page_NewLoadRecord(page, 9, nullptr, nullptr, 0, &bad), -8);
  ASSERT_EQ(Page_NewLoadRecord(page, 2, nullptr, nullptr, 0, &bad), 0);
  EXPECT_EQ(Page_SetLoadRecordType(page, bad, LOAD_TYPE_IMAGE), 0);
  EXPECT_EQ(Page_SetLoadRecordType(page, bad, LOAD_TYPE_SCRIPT), 1);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

TEST_P(Navigation, MixedContentCheck) {
  StrAtom https = Atom("https://a.test/");
  ASSERT_EQ(Frm_LoadMemoryDocument(root_, https, 10, "<p>x</p>", 8, -2, 0), 1);
  Load_FinishMemoryData(reinterpret_cast<LoadHandle>(root_->pending_load));
  Run();
  rec_.notices.clear();
  // An HTTP image on an HTTPS page: refused with one code-7 notice.
  LoadRequest r;
  CellRef record = 0;
  Request(&r, "http://b.test/i.gif");
  EXPECT_EQ(Page_StartLoad(&root_->page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), -2);
  Load_FreeRequest(&r);
  EXPECT_EQ(record, 0u);
  Drain();
  EXPECT_EQ(Count("notice 7"), 1);
  // The check itself: only the HTTP resource of an HTTPS page is refused.
  StrAtom http = Atom("http://b.test/i.gif");
  StrAtom secure = Atom("https://b.test/i.gif");
  EXPECT_EQ(Page_MixedContentCheck(root_, secure, https), 1);
  EXPECT_EQ(Page_MixedContentCheck(root_, http, http), 1);
  EXPECT_EQ(Page_MixedContentCheck(root_, secure, http), 1);
  Drain();
  EXPECT_EQ(Count("notice 7"), 1);
  // Setting 1 switches the check off: the load is started (no HTTP handler
  // serves it here) and no notice is posted.
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetSettingInt(&settings, ENG_SET_PAGE_SERVICES_OPTION, 1);
  Eng_ApplySettings(&e_, &settings, 0);
  Eng_FreeSettings(&settings);
  EXPECT_EQ(e_.pages.security, nullptr);
  Request(&r, "http://b.test/i.gif");
  Page_StartLoad(&root_->page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record);
  Load_FreeRequest(&r);
  Drain();
  EXPECT_EQ(Count("notice 7"), 1);
  for (StrAtom a : {http, secure, https}) Str_AtomRelease(a);
  Run();
}

TEST_P(Navigation, DecoderRegistry) {
  PageServices* s = &e_.pages;
  EXPECT_EQ(s->decoder_count, 6);
  const int32_t order[] = {14, 15, 17, 19, 37, 18};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(s->decoders[i].content_type, order[i]);
  EXPECT_EQ(Eng_FindDecoder(s, 14)->funcs, &e_.gif.funcs);
  EXPECT_EQ(Eng_FindDecoder(s, 19)->funcs, &e_.mng.funcs);
  EXPECT_EQ(Eng_FindDecoder(s, 99), nullptr);
  EXPECT_EQ(Eng_FindDecoder(s, PAGE_DECODER_FREE), &s->decoders[6]);
  EXPECT_EQ(e_.page_services->find_decoder(e_.page_services->services, 17), &e_.png);
  for (int32_t type = 100; type < 110; ++type) EXPECT_EQ(Page_RegisterDecoder(s, type, &e_.bmp), 1);
  EXPECT_EQ(Page_RegisterDecoder(s, 200, &e_.bmp), 0);  // the seventeenth
  EXPECT_EQ(s->decoder_count, 16);
  EXPECT_EQ(Eng_FindDecoder(s, PAGE_DECODER_FREE), nullptr);
  // The built-in icons decode through the registry.
  EXPECT_EQ(Eng_LoadBuiltinIcons(&e_), 1);
  EXPECT_NE(s->builtin_images[0], nullptr);
}

// The engine's style environment starts at 96 pixels per inch and border
// widths of 6, 4 and 2; a device record replaces all four values.
TEST_P(Navigation, StyleDeviceOfTheEngine) {
  PageServices* s = &e_.pages;
  const int16_t start[4] = {96, 6, 4, 2};
  EXPECT_EQ(std::memcmp(s->style_environment.device, start, sizeof start), 0);
  EXPECT_NE(s->style_environment.read_property_name, nullptr);
  const int16_t small[4] = {72, 5, 3, 1};
  Page_SetStyleDevice(s, small);
  EXPECT_EQ(std::memcmp(s->style_environment.device, small, sizeof small), 0);
  Page_SetStyleDevice(s, nullptr);  // nothing to copy: kept
  EXPECT_EQ(std::memcmp(s->style_environment.device, small, sizeof small), 0);
}

// A page module that counts its calls.
struct FakeModule {
  PageModule ops;
  int attaches = 0;
  int environments = 0;
  int releases = 0;
  int slot_releases = 0;
  int wakeups = 0;
  std::vector<std::string> properties;  // set-property calls: id and text
};
FakeModule* g_module = nullptr;

PageModule MakeModule() {
  PageModule m = {};
  m.attach = [](PageModule*, intptr_t, intptr_t, intptr_t) { return ++g_module->attaches, 1; };
  m.next_wakeup = [](PageModule*) { return ++g_module->wakeups, int32_t{250}; };
  m.create_environment = [](PageModuleSlot* slot, TreeStore*, intptr_t, FrameRecord*) {
    slot->environment = ++g_module->environments;
    return 1;
  };
  m.release_environment = [](PageModuleSlot* slot) {
    ++g_module->releases;
    slot->environment = 0;
  };
  m.release_slot = [](PageModuleSlot*, PageModule*) { ++g_module->slot_releases; };
  m.run_slice = [](PageModuleSlot*, intptr_t) { return int32_t{40}; };
  m.set_property = [](PageModule*, int32_t id, intptr_t value) {
    g_module->properties.push_back(
        std::to_string(id) + " " +
        static_cast<const char*>(*reinterpret_cast<StrBuf>(value)));
    return 1;
  };
  return m;
}

TEST_P(Navigation, PageModuleRegistrationAndSlots) {
  // The instance keeps the module until it ends, after the test body.
  static FakeModule module;
  static FakeModule other;
  module = FakeModule{};
  other = FakeModule{};
  g_module = &module;
  module.ops = MakeModule();
  other.ops = MakeModule();
  PageServices* s = &e_.pages;
  ASSERT_EQ(Page_AttachModule(s, &module.ops, 0, 0, 0), 1);
  EXPECT_EQ(module.attaches, 1);
  // A second module is refused without its attach being called.
  EXPECT_EQ(Page_AttachModule(s, &other.ops, 0, 0, 0), 0);
  EXPECT_EQ(module.attaches, 1);
  Show("file:///page.html");
  PageObject* page = &root_->page;
  // Disabled (setting 121 is 0): no slot, but the pass still asks it.
  Page_EnableModule(s, &module.ops, 0);
  EXPECT_EQ(Page_GetModule(page, 0, 1), nullptr);
  EXPECT_EQ(Page_ModulesNextWakeup(s), 250);
  EXPECT_GE(module.wakeups, 1);
  Page_EnableModule(s, &module.ops, 1);
  // Scripts off in the frame: nothing is created.
  root_->display.flags_b |= 0x200;
  EXPECT_EQ(Page_GetModule(page, 0, 1), nullptr);
  root_->display.flags_b &= ~0x200u;
  root_->flags |= FRAME_SCRIPTS_BLOCKED;
  EXPECT_EQ(Page_GetModule(page, 0, 1), nullptr);
  root_->flags &= ~FRAME_SCRIPTS_BLOCKED;
  EXPECT_EQ(module.environments, 0);
  PageModuleSlot* slot = Page_GetModule(page, 0, 1);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(Page_GetModule(page, 0, 1), slot);
  EXPECT_EQ(module.environments, 1);
  EXPECT_EQ(Page_RunModules(page, 0), 40);
  // Scripts stopped and blocked (a dialog's "Disable JavaScript on this
  // page"): the slot is released, its environment stays the page's until
  // the page is left, and is released then, once.
  Frm_StopScriptsTree(root_, 1);
  EXPECT_EQ(module.slot_releases, 1);
  EXPECT_NE(slot->environment, 0);
  EXPECT_EQ(module.releases, 0);
  EXPECT_EQ(Page_GetModule(page, 0, 1), nullptr);
  // Leaving the page releases the environment.
  ASSERT_EQ(Frm_LoadAboutBlank(root_, nullptr, 0), 1);
  Run();
  EXPECT_EQ(module.releases, 1);
  // The user agent and navigator texts reach the module as properties.
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  ASSERT_EQ(Eng_SetSettingText(&settings, ENG_SET_USER_AGENT, "Larkspan/3.3"), 1);
  ASSERT_EQ(Eng_SetSettingText(&settings, ENG_SET_NAVIGATOR_TEXT_2, "Pocket"), 1);
  Eng_ApplySettings(&e_, &settings, 0);
  Eng_FreeSettings(&settings);
  EXPECT_EQ(module.properties, (std::vector<std::string>{"2 Pocket", "0 Larkspan/3.3"}));
}

// The content processor: a factory whose processor takes "ad" URLs. The
// processors that check a navigation's URL before it is posted (made for no
// frame) are counted apart and take nothing.
struct FakeProcessor {
  int refuse_create = 0;
  int fail_checks = 0;
  int created = 0;
  int destroyed = 0;
  int results = 0;
  int url_checks = 0;
};
FakeProcessor* g_processor = nullptr;
constexpr intptr_t kUrlProcessor = 1000;

ContentProcessorFactory MakeFactory() {
  ContentProcessorFactory f = {};
  f.create = [](void*, FrameRecord* frame, int32_t, int32_t* error) -> intptr_t {
    if (frame == nullptr) return kUrlProcessor;
    if (g_processor->refuse_create) {
      *error = -9;
      return 0;
    }
    return ++g_processor->created;
  };
  f.destroy = [](void*, intptr_t p) {
    if (p != kUrlProcessor) ++g_processor->destroyed;
  };
  f.check = [](void*, intptr_t p, StrAtom url, int32_t) -> int32_t {
    if (p == kUrlProcessor) {
      ++g_processor->url_checks;
      return 0;
    }
    if (g_processor->fail_checks) return -5;
    return std::strstr(Str_AtomText(url), "ad") != nullptr ? 2 : 0;
  };
  f.take_result = [](void*, intptr_t p, intptr_t* out) {
    if (p == kUrlProcessor) {
      *out = 0;
      return int32_t{0};
    }
    *out = 0x77;
    ++g_processor->results;
    return int32_t{0};
  };
  f.free_result = [](void*, intptr_t) {};
  return f;
}

TEST_P(Navigation, ContentProcessorMessages) {
  FakeProcessor processor;
  g_processor = &processor;
  ContentProcessorFactory factory = MakeFactory();
  WriteFile("/ad.gif", "GIF89a");
  // Without a factory no processor messages are ever posted.
  Show("file:///page.html");
  LoadRequest r;
  CellRef record = 0;
  Request(&r, "file:///ad.gif");
  ASSERT_EQ(Page_StartLoad(&root_->page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), 1);
  Load_FreeRequest(&r);
  EXPECT_NE(Page_Record(&root_->page, record)->load, nullptr);
  Run();
  EXPECT_EQ(Count("type 34") + Count("type 35") + Count("type 36"), 0);

  Eng_SetContentProcessor(&e_, &factory);
  Show("file:///next.html");
  EXPECT_EQ(processor.created, 1);
  EXPECT_GT(processor.url_checks, 0) << "the navigation passed the processor first";
  // A document made again from its load keeps its processor.
  FrameReformat settings = {FRAME_REFORMAT_SETTINGS, 0, {0, 0}};
  Frm_ReformatTree(root_, &settings);
  Run();
  EXPECT_EQ(processor.created, 1);
  EXPECT_EQ(processor.destroyed, 0);
  EXPECT_EQ(view_->pending_loads, 0);
  PageObject* page = &root_->page;
  Request(&r, "file:///ad.gif");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), 1);
  Load_FreeRequest(&r);
  EXPECT_EQ(Page_Record(page, record)->load, nullptr);  // the processor took it
  EXPECT_EQ(Page_Record(page, record)->processor & LOAD_PROCESSOR_KIND, 2u);
  // The tick hands the record to the host (34); the answer -1 restarts it.
  Eng_RunEngine(&e_);
  ASSERT_EQ(Eng_GetMessageCount(&e_), 1);
  EngineMessage* m = Eng_PopMessage(&e_, 0);
  EXPECT_EQ(Describe(m), "processor answer 2 file:///ad.gif");
  MessageAnswer answer = {{-1}};
  Eng_DefaultHandleMessage(&e_, m, &answer);
  EXPECT_NE(Page_Record(page, record)->load, nullptr);
  EXPECT_TRUE(Page_Record(page, record)->processor & LOAD_PROCESSOR_REREQUESTED);
  Run();
  EXPECT_EQ(Count("type 35"), 1);  // the result, once the document finished
  EXPECT_EQ(processor.results, 1);
  EXPECT_EQ(view_->pending_loads, 0);

  // Answer kind 11 marks every record answered; nothing restarts.
  Show("file:///page.html");
  page = &root_->page;
  Request(&r, "file:///ad.gif");
  ASSERT_EQ(Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), 1);
  Load_FreeRequest(&r);
  Page_ProcessorAnswer(page, nullptr, PROCESSOR_ANSWER_ALL);
  EXPECT_TRUE(page->processor_flags & PROCESSOR_ALL_ANSWERED);
  EXPECT_EQ(Page_Record(page, record)->load, nullptr);
  Run();
  EXPECT_EQ(Count("type 34"), 0);

  // A failing check and a refused creation post processor errors (36).
  processor.fail_checks = 1;
  Show("file:///next.html");
  Request(&r, "file:///img.gif");
  EXPECT_EQ(Page_StartLoad(&root_->page, &r, LOAD_TYPE_IMAGE, 0, PAGE_START_SHARE, &record), -2);
  Load_FreeRequest(&r);
  EXPECT_TRUE(root_->page.processor_flags & PROCESSOR_FAILED);
  Drain();
  EXPECT_EQ(Count("type 36"), 1);
  processor.fail_checks = 0;
  processor.refuse_create = 1;
  Show("file:///page.html");
  EXPECT_EQ(root_->page.processor, 0);
  Run();
  Eng_SetContentProcessor(&e_, nullptr);
  g_processor = nullptr;
}

// What the views keep for their frames: media feature words, the selection
// frame, titles, focus readiness and the document kind notice.
TEST_P(Navigation, ViewWordsTitlesAndDocumentKind) {
  // Media: screen (bit 7) by default; the feature word is their union.
  EXPECT_EQ(view_->display.media_mask, 128u);
  EXPECT_EQ(view_->display.media_features, 454u);
  Page_SetViewMediaMask(view_, (1u << 4) | (1u << 5));
  EXPECT_EQ(view_->display.media_features, 487u | 325u);
  Page_SetViewMediaMask(view_, 0);
  EXPECT_EQ(view_->display.media_features, 0u);

  // The root shows a document; the child frame none.
  Show("file:///page.html");
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  rec_.log.clear();
  view_->selection_frame = root_;
  Page_SetSelectionFrame(view_, child);
  EXPECT_EQ(view_->selection_frame, child);
  EXPECT_EQ(rec_.log, (std::vector<std::string>{"clear selection 1", "clear selection 2"}));

  rec_.log.clear();
  Frm_SetTitle(root_, "Hello", 5, 31);
  ASSERT_NE(root_->title, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*root_->title), "Hello");
  Frm_SetTitle(root_, nullptr, 0, 31);
  EXPECT_EQ(root_->title, nullptr);
  child->flags |= FRAME_QUIET;
  Frm_SetTitle(child, "Quiet", 5, 31);
  EXPECT_EQ(child->title, nullptr);
  EXPECT_EQ(rec_.log, (std::vector<std::string>{"title 'Hello'", "title ''"}));

  // Focus readiness needs a shown, focusable, non-frameset document.
  EXPECT_EQ(Frm_CanTakeFocus(child), 0);
  EXPECT_EQ(Frm_CanTakeFocus(root_), 1);
  rec_.focusable = 0;
  EXPECT_EQ(Frm_CanTakeFocus(root_), 0);
  rec_.focusable = 1;
  root_->flags |= FRAME_NESTED_FRAMESET;
  EXPECT_EQ(Frm_CanTakeFocus(root_), 0);
  root_->flags &= ~FRAME_NESTED_FRAMESET;

  // The document kind: a frameset lowers an active frame and posts 3;
  // ordinary content moves the focus unless it stays where it can be.
  rec_.notices.clear();
  view_->active_frame = child;
  view_->saved_active_frame = child;
  Frm_OnDocumentKind(child, 1);
  EXPECT_EQ(view_->active_frame, nullptr);
  EXPECT_EQ(view_->saved_active_frame, nullptr);
  view_->focus_frame = root_;  // can take focus: it stays
  Frm_OnDocumentKind(child, 0);
  EXPECT_EQ(view_->focus_frame, root_);
  rec_.focusable = 0;  // the focus frame cannot hold it: it moves
  Frm_OnDocumentKind(child, 0);
  EXPECT_EQ(view_->focus_frame, child);
  view_->saved_active_frame = child;
  Frm_OnDocumentKind(child, 0);
  EXPECT_EQ(view_->active_frame, child);  // raised again
  view_->active_frame = nullptr;
  // A focus frame still fetching its first document keeps the focus; once
  // it has a document that cannot hold the focus, the focus moves.
  const intptr_t child_load = child->document_load;
  struct Case {
    uint32_t flags;
    intptr_t load;
    FrameRecord* focus;
  } cases[] = {{FRAME_NEW_CHILD, 0, child},
               {0, 0, root_},
               {FRAME_NEW_CHILD, root_->document_load, root_}};
  for (const Case& c : cases) {
    view_->focus_frame = child;
    child->flags = (child->flags & ~uint32_t{FRAME_NEW_CHILD}) | c.flags;
    child->document_load = c.load;
    Frm_OnDocumentKind(root_, 0);
    EXPECT_EQ(view_->focus_frame, c.focus) << c.flags << " " << c.load;
  }
  child->flags &= ~uint32_t{FRAME_NEW_CHILD};
  child->document_load = child_load;
  Drain();
  EXPECT_EQ(rec_.notices, (std::vector<std::string>{"location 3", "location 2", "location 2",
                                                    "location 2", "location 2", "location 2",
                                                    "location 2"}));

  // Scroll words: a new load resets the target, a reload keeps it.
  // (Where the viewport stood, as it notes it in the frame.)
  Frm_NoteScrollPosition(root_, 15, -30);
  int32_t x = 0, y = 0;
  Frm_GetScrollPosition(root_, &x, &y);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 0);
  Frm_SetScrollTarget(root_, 1, 2, 3);
  ASSERT_EQ(Navigate(root_, "file:///next.html", NAV_KIND_RELOAD), 1);
  Run();
  EXPECT_EQ(root_->scroll.target_x, 15);  // the position it had
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  EXPECT_EQ(root_->scroll.target_x, -1);
}

// A deck moves to another card without fetching: the same load becomes a
// new document and the old document's script record serves the new one.
TEST_P(Navigation, DeckCardChangeKeepsTheLoadRecords) {
  constexpr int32_t kWml = 36;  // text/vnd.wap.wml
  StrAtom deck = Atom("file:///deck.wml");
  ASSERT_EQ(Frm_LoadMemoryDocument(root_, deck, kWml, "<wml/>", 6, -2, 0), 1);
  Str_AtomRelease(deck);
  Load_FinishMemoryData(reinterpret_cast<LoadHandle>(root_->pending_load));
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///deck.wml");
  StrAtom script = Atom("file:///next.html");
  CellRef record = 0;
  ASSERT_EQ(Page_LoadSubresource(&root_->page, script, 21, &record), 0);
  LoadHandle load = Page_Record(&root_->page, record)->load;
  rec_.notices.clear();
  rec_.log.clear();
  const intptr_t document = root_->document_load;
  ASSERT_EQ(Navigate(root_, "file:///deck.wml#card2"), 1);
  Drain();
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_EQ(root_->document_load, document);
  EXPECT_TRUE(root_->flags & FRAME_DOCUMENT);
  EXPECT_FALSE(root_->flags & FRAME_FINISHED);
  EXPECT_EQ(rec_.log, (std::vector<std::string>{"leave 2", "restart"}));
  EXPECT_EQ(Count("event 1"), 1);
  CellRef again = 0;
  ASSERT_EQ(Page_LoadSubresource(&root_->page, script, 21, &again), 0);
  EXPECT_EQ(again, record);
  EXPECT_EQ(Page_Record(&root_->page, again)->load, load);
  Str_AtomRelease(script);
  // A deck fetched again: another URL, or a reload from the network.
  LoadRequest r;
  Request(&r, "file:///other.wml#card2");
  EXPECT_EQ(Frm_IsSameDocumentLoad(root_, &r), 0);
  Load_FreeRequest(&r);
  Request(&r, "file:///deck.wml#card3", NAV_KIND_RELOAD);
  EXPECT_EQ(Frm_IsSameDocumentLoad(root_, &r), 0);
  Load_FreeRequest(&r);
  Request(&r, "file:///deck.wml#card3", NAV_KIND_RELOAD | 0x500);
  EXPECT_EQ(Frm_IsSameDocumentLoad(root_, &r), 1);
  Load_FreeRequest(&r);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// Reloads, re-created documents, re-formatting and child frame sources.
TEST_P(Navigation, ReloadRestartAndReformat) {
  Show("file:///page.html");
  // A reload asks the host again for the same URL, marked as a reload.
  ASSERT_EQ(Frm_ReloadTree(root_, nullptr, 0), 0);
  ASSERT_EQ(Eng_GetMessageCount(&e_), 2);  // the load message and the busy state
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_TRUE(Frm_GetLoadKindBits(root_) & NAV_KIND_RELOAD);
  EXPECT_EQ(rec_.log.front(), "dispatch file:///page.html 10");
  EXPECT_EQ(view_->pending_loads, 0);

  // Re-formatting after a settings change re-creates the document from its
  // load: the page lists are made again around the kept load list.
  rec_.notices.clear();
  rec_.log.clear();
  const intptr_t load = root_->document_load;
  FrameReformat settings = {FRAME_REFORMAT_SETTINGS, 0, {0, 0}};
  Frm_ReformatTree(root_, &settings);
  EXPECT_EQ(root_->document_load, load);
  EXPECT_TRUE(root_->flags & FRAME_DOCUMENT);
  EXPECT_TRUE(root_->flags & FRAME_RELOAD_MARK);
  EXPECT_TRUE(root_->page.flags & PAGE_LISTS);
  EXPECT_EQ(rec_.log, (std::vector<std::string>{"leave 2", "title ''", "restart"}));
  Run();
  EXPECT_EQ(rec_.notices,
            (std::vector<std::string>{"busy 0", "location 1", "location 2", "busy 2"}));
  EXPECT_EQ(view_->pending_loads, 0);
  // A forced character set goes with the re-parse.
  rec_.log.clear();
  FrameReformat charset = {FRAME_REFORMAT_CHARSET, 0, {42, 7}};
  Frm_ReformatTree(root_, &charset);
  EXPECT_EQ(rec_.log.back(), "restart with charset 42");
  Run();
  EXPECT_EQ(view_->pending_loads, 0);

  // Child sources: a new child is the caller's to load; a shown child of a
  // parent being re-created is re-created in place.
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  child->flags |= FRAME_NEW_CHILD;
  EXPECT_EQ(e_.views.frames.child_load_hook(root_, child, 0, nullptr, 31, 1, 2, 3), -5);
  ASSERT_EQ(Frm_LoadAboutBlank(child, nullptr, 0), 1);
  Run();
  ASSERT_FALSE(child->flags & FRAME_NEW_CHILD);
  root_->flags |= FRAME_RELOAD_MARK;
  EXPECT_EQ(Frm_DefaultChildLoad(root_, child, 0, nullptr, 31, 4, 5, 6), 0);
  int32_t a = 0, b = 0, mode = 0;
  Frm_GetViewportPair(child, &a, &b, &mode);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(mode, 6);
  // The parent's document came by a reload: the child's tree reloads too.
  root_->flags &= ~FRAME_RELOAD_MARK;
  Drain();
  EXPECT_EQ(Frm_DefaultChildLoad(root_, child, 0, nullptr, 31, 4, 5, 6), 0);
  EXPECT_EQ(Eng_GetMessageCount(&e_), 1);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// A forced character set chosen on a frameset reaches the frames its
// document re-creates, and only those the re-parse marked; a document
// committed afterwards is read in its own character set again.
TEST_P(Navigation, AForcedCharsetReachesTheFramesOfTheReparsedFrameset) {
  Show("file:///page.html");
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  ASSERT_EQ(Frm_LoadAboutBlank(child, nullptr, 0), 1);
  Run();
  ASSERT_FALSE(child->flags & FRAME_NEW_CHILD);

  FrameReformat charset = {FRAME_REFORMAT_CHARSET, 0, {42, 7}};
  Frm_ReformatTree(root_, &charset);
  Run();
  ASSERT_TRUE(root_->flags & FRAME_RELOAD_MARK);

  struct Case {
    bool child_marked;   // the re-parse marked the child (flag 24)
    bool parent_forced;  // the parent still holds the forced pair
    const char* expected;
  };
  const Case cases[] = {
      {true, true, "restart with charset 42"},
      {false, true, "restart"},
      {true, false, "restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    root_->charset_pair_kept = c.parent_forced ? 1 : 0;
    if (c.child_marked)
      child->flags |= FRAME_FORCED_CHARSET;
    else
      child->flags &= ~FRAME_FORCED_CHARSET;
    rec_.log.clear();
    EXPECT_EQ(Frm_DefaultChildLoad(root_, child, 0, nullptr, 31, 0, 0, 0), 0);
    ASSERT_FALSE(rec_.log.empty());
    EXPECT_EQ(rec_.log.back(), c.expected);
    EXPECT_FALSE(child->flags & FRAME_FORCED_CHARSET);
    Run();
  }

  // A document committed later does not keep the forced pair.
  root_->charset_pair_kept = 1;
  Show("file:///next.html");
  EXPECT_EQ(root_->charset_pair_kept, 0);
}

// A handle put in the pending load's place (an archive's root document)
// is counted as the view's pending load unless it is silent, and the one
// it replaces is counted no more.
TEST_P(Navigation, AReplacedPendingLoadMovesTheCount) {
  const struct {
    uint32_t old_kind, new_kind;
    int32_t pending;  // the view's pending loads after the swap
  } cases[] = {
      {0, 0, 1},
      {NAV_KIND_SILENT, 0, 1},
      {0, NAV_KIND_SILENT, 0},
      {NAV_KIND_SILENT, NAV_KIND_SILENT, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.old_kind) + " to " + std::to_string(c.new_kind));
    ASSERT_EQ(Navigate(root_, "file:///page.html", c.old_kind), 1);
    Drain();
    ASSERT_NE(root_->pending_load, 0);
    LoadRequest r;
    Request(&r, "file:///next.html", c.new_kind);
    LoadHandle other = nullptr;
    ASSERT_EQ(Load_StartRequest(&e_.loader_context, &r, &other), 0);
    Load_FreeRequest(&r);
    Frm_ReplacePendingLoad(root_, other, 0);
    EXPECT_EQ(view_->pending_loads, c.pending);
    Run();
    EXPECT_EQ(view_->pending_loads, 0);
  }
}

TEST_P(Navigation, ReplacedPendingLoadsAndBlockedScripts) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Drain();
  ASSERT_NE(root_->pending_load, 0);
  LoadRequest r;
  Request(&r, "file:///next.html");
  LoadHandle other = nullptr;
  ASSERT_EQ(Load_StartRequest(&e_.loader_context, &r, &other), 0);
  Load_FreeRequest(&r);
  Frm_ReplacePendingLoad(root_, other, 1);
  EXPECT_EQ(root_->pending_load, reinterpret_cast<intptr_t>(other));
  EXPECT_EQ(view_->pending_loads, 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  EXPECT_EQ(view_->pending_loads, 0);
  Frm_StopScriptsTree(root_, 1);
  EXPECT_TRUE(root_->flags & FRAME_SCRIPTS_BLOCKED);
  EXPECT_TRUE(root_->page.flags & PAGE_FROZEN);
  // A media resource resolves against its base and loads as type 4.
  CellRef media = 0;
  StrAtom base = Atom("file:///dir/page.html");
  ASSERT_EQ(Page_LoadMediaResource(&root_->page, base, "../img.gif", 10, &media), 0);
  Str_AtomRelease(base);
  EXPECT_EQ(Text(Page_GetLoadRecordUrl(&root_->page, media)), "file:///img.gif");
  EXPECT_EQ(Page_Record(&root_->page, media)->type, LOAD_TYPE_MEDIA);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

EngineInstance* g_engine = nullptr;
EngineView* g_opener_given = nullptr;

// The host is asked for the new window with the opener's view (whose
// settings the new view inherits) and answers the new view in its place.
TEST_P(Navigation, TargetViewForAnOpener) {
  g_engine = &e_;
  g_opener_given = nullptr;
  table_.open_window_from_opener = [](const uint8_t*, EngineView** out) {
    g_opener_given = *out;
    *out = Page_CreateView(&g_engine->views.standard, g_engine, nullptr, nullptr,
                           reinterpret_cast<CFrameViewWnd*>(intptr_t{0x90}), nullptr, 0);
    return *out != nullptr ? 1 : 0;
  };
  StrAtom name = Atom("target");
  FrameRecord* top = Frm_OpenTargetView(root_, name, nullptr, 8);
  Str_AtomRelease(name);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(g_opener_given, view_);
  EXPECT_EQ(top->opener, root_);
  EXPECT_EQ(Text(top->name), "target");
  EXPECT_TRUE(top->next_flags & FRAME_PLACEHOLDER);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(top)), "about:blank");
  // A page replaced keeps its openings; one left for good is forgotten.
  Show("file:///page.html");
  EXPECT_EQ(top->opener, root_);
  Eng_DestroyView(&e_, view_);
  view_ = nullptr;
  EXPECT_EQ(top->opener, nullptr);
  g_engine = nullptr;
}

// Long random runs of sub-resource starts, host answers, stops, restarts
// and service passes: after every step the view's pending count is what the
// records and the queued requests owe, and a final run leaves nothing.
TEST_P(Navigation, RandomisedSubresourceCounting) {
  Show("file:///page.html");
  WriteFile("/a.gif", "GIF89a");
  std::mt19937 random(1234 + GetParam());
  const char* urls[] = {"file:///a.gif", "file:///img.gif", "file:///missing.gif",
                        "file:///next.html"};
  auto owed = [&]() {
    int32_t n = 0;
    PageObject* page = &root_->page;
    if (page->flags & PAGE_LISTS) {
      for (CellRef c = page->load_list ? Coll_TreeLinks(&page->store, page->load_list)->first_child
                                       : 0;
           c != 0; c = Coll_TreeLinks(&page->store, c)->next) {
        const LoadRecord* rec = Page_Record(page, c);
        n += rec->load != nullptr && !(rec->flags & LOAD_RECORD_COUNTED_OUT);
      }
    }
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage m;
      // A shallow copy: the queue still owns what it names.
      if (Eng_CopyMessage(&e_, i, &m) && m.type == ENG_MSG_LOAD_RESOURCE) ++n;
    }
    return n;
  };
  for (int32_t step = 0; step < 600; ++step) {
    PageObject* page = &root_->page;
    const int op = int(random() % 8);
    if (op <= 2 && (page->flags & PAGE_LISTS)) {
      root_->display.word_119 = (random() % 2) ? 1 : 0;
      LoadRequest r;
      Request(&r, urls[random() % 4]);
      CellRef record = 0;
      const int32_t mode = int32_t(random() % 3);
      const int32_t started = Page_StartLoad(page, &r, LOAD_TYPE_IMAGE, 0, mode, &record);
      Load_FreeRequest(&r);
      if (started == 1) Page_SetLoadRecordType(page, record, LOAD_TYPE_IMAGE);
    } else if (op == 3) {
      rec_.approve = int(random() % 2);
      Drain();
    } else if (op == 4) {
      Eng_RunEngine(&e_);
    } else if (op == 5 && random() % 4 == 0) {
      Frm_Stop(root_, FRAME_STOP_LOADS);
    } else if (op == 6 && random() % 4 == 0) {
      Page_Reset(page, 1);
      ASSERT_EQ(Page_InitLists(page, 1), 1);
    } else if (op == 7 && random() % 8 == 0) {
      rec_.approve = 1;
      Drain();
      Show(random() % 2 ? "file:///page.html" : "file:///next.html");
    }
    ASSERT_EQ(view_->pending_loads, owed()) << "step " << step << " op " << op;
  }
  rec_.approve = 1;
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// Long random runs of navigations, host answers, stops, reloads,
// re-formats and service passes on a frame with a child: after every step
// the view's pending count is what the frames, their pages and the queued
// requests owe.
TEST_P(Navigation, RandomisedNavigationCounting) {
  std::mt19937 random(99 + GetParam());
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  child->parent = nullptr;
  Frm_RelinkChild(root_, nullptr, child);
  const char* urls[] = {"file:///page.html", "file:///next.html", "file:///missing.html",
                        "about:blank"};
  auto owed_by = [](const FrameRecord* f) {
    auto silent = [](intptr_t load) {
      return load != 0 && (reinterpret_cast<LoadHandle>(load)->flags & NAV_KIND_SILENT) != 0;
    };
    int32_t n = 0;
    if (f->pending_load != 0 && !silent(f->pending_load)) ++n;
    if (!silent(f->document_load)) {
      if ((f->flags & FRAME_DOCUMENT) && !(f->flags & FRAME_FINISHED)) ++n;
      if (f->document_load != 0 && !(f->flags & FRAME_LOAD_COUNTED)) ++n;
    }
    const PageObject* page = &f->page;
    if ((page->flags & PAGE_LISTS) && page->load_list != 0) {
      for (CellRef c = Coll_TreeLinks(&page->store, page->load_list)->first_child; c != 0;
           c = Coll_TreeLinks(&page->store, c)->next) {
        const LoadRecord* rec = Page_Record(page, c);
        n += rec->load != nullptr && !(rec->flags & LOAD_RECORD_COUNTED_OUT);
      }
    }
    return n;
  };
  auto owed = [&]() {
    int32_t n = 0;
    for (FrameWalk w(root_, 0); w.Next();)
      if (w.Entering()) n += owed_by(w.frame);
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage m;
      if (Eng_CopyMessage(&e_, i, &m) &&
          (m.type == ENG_MSG_LOAD_URL || m.type == ENG_MSG_LOAD_RESOURCE))
        ++n;
    }
    return n;
  };
  for (int32_t step = 0; step < 500; ++step) {
    // The child goes with a replaced root document; later steps use the root.
    FrameRecord* f = (root_->first_child == child && random() % 3 == 0) ? child : root_;
    const int op = int(random() % 9);
    switch (op) {
      case 0:
      case 1:
        Navigate(f, urls[random() % 4], (random() % 4 == 0) ? uint32_t{NAV_KIND_RELOAD} : 0u);
        break;
      case 2:
        Frm_LoadAboutBlank(f, nullptr, (random() % 2) ? uint32_t{NAV_KIND_SILENT} : 0u);
        break;
      case 3:
        rec_.approve = int(random() % 3 != 0);
        Drain();
        break;
      case 4:
      case 5:
        Eng_RunEngine(&e_);
        break;
      case 6: {
        const uint32_t stops[] = {FRAME_STOP_LOADS, FRAME_STOP_WORK, FRAME_STOP_ALL};
        Frm_Stop(f, stops[random() % 3]);
        break;
      }
      case 7:
        if (f->document_load != 0 && !(f->flags & FRAME_KEPT)) Frm_ReloadTree(f, nullptr, 0);
        break;
      case 8:
        if (f == root_ && (f->flags & FRAME_DOCUMENT)) {
          FrameReformat settings = {FRAME_REFORMAT_SETTINGS, 0, {0, 0}};
          Frm_ReformatTree(f, &settings);
        }
        break;
    }
    ASSERT_EQ(view_->pending_loads, owed()) << "step " << step << " op " << op;
  }
  rec_.approve = 1;
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
  EXPECT_EQ(owed(), 0);
}

// The view's history through the frame load paths: commits make entries,
// the host approves a go, the same address reloaded replaces its entry, and
// a saved history loads into a new view through the host.
TEST_P(Navigation, SessionHistoryThroughTheFrames) {
  Show("file:///page.html");
  Show("file:///next.html");
  SessionHistory* h = &view_->history;
  ASSERT_EQ(h->count, 2);
  EXPECT_STREQ(Str_AtomText(h->current->url), "file:///next.html");
  EXPECT_TRUE(Eng_HistoryHasEntry(view_, -1, nullptr));
  EXPECT_FALSE(Eng_HistoryHasEntry(view_, 1, nullptr));
  // Finished documents were recorded as visits.
  StrAtom page = Atom("file:///page.html");
  EXPECT_TRUE(Frm_IsVisited(root_, page));
  Str_AtomRelease(page);

  // What started the go (here a script's timer) goes with its message.
  ActionOrigin origin = {};
  Eng_SetActionOrigin(&origin, 3, 77);
  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0, &origin), 1);
  EXPECT_EQ(Eng_HistoryGo(view_, -1, 0), 0);  // one go at a time
  {
    EngineMessage go;
    ASSERT_EQ(Eng_CopyMessage(&e_, Eng_GetMessageCount(&e_) - 1, &go), 1);
    ASSERT_EQ(go.type, ENG_MSG_HISTORY_GO);
    EXPECT_EQ(Eng_MessageWord(&go, eng_words::W_HISTORY_ORIGIN) & 0xFFFF, 3);
    EXPECT_EQ(Eng_MessageWord(&go, eng_words::W_HISTORY_ORIGIN + 1), 77);
  }
  Run();
  EXPECT_EQ(Count("type 2"), 1);
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(h->count, 2);
  EXPECT_EQ(h->current, h->oldest);
  EXPECT_EQ(h->flags, 0u);
  EXPECT_EQ(h->pending_target, nullptr);

  // The same address again replaces the entry and keeps the forward one.
  Show("file:///page.html");
  EXPECT_EQ(h->count, 2);
  EXPECT_EQ(h->current, h->oldest);

  // A refused go changes nothing.
  rec_.approve = 0;
  ASSERT_EQ(Eng_HistoryGo(view_, 1, 0), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(h->flags, 0u);
  rec_.approve = 1;

  // The go's flags reach the load it starts.
  ASSERT_EQ(Eng_HistoryGo(view_, 1, 3), 1);
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  const uint32_t go_flags = reinterpret_cast<LoadHandle>(root_->document_load)->flags;
  EXPECT_EQ(go_flags & (HIST_LOAD_FLAG_2000 | HIST_LOAD_FLAG_40000 | HIST_LOAD_FORWARD),
            uint32_t(HIST_LOAD_FLAG_2000 | HIST_LOAD_FLAG_40000 | HIST_LOAD_FORWARD));
  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(reinterpret_cast<LoadHandle>(root_->document_load)->flags &
                (HIST_LOAD_FLAG_2000 | HIST_LOAD_FLAG_40000),
            0u);

  // Saved, then loaded into a new view: the host approves its document.
  const int32_t size = Eng_SaveHistory(view_, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ASSERT_EQ(Eng_SaveHistory(view_, bytes.data(), size), size);
  EngineView* other = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x80}),
                                      reinterpret_cast<void*>(intptr_t{0x81}),
                                      reinterpret_cast<CFrameViewWnd*>(intptr_t{0x82}), nullptr, 0);
  ASSERT_NE(other, nullptr);
  rec_.notices.clear();
  EXPECT_EQ(Eng_LoadHistory(other, bytes.data(), size), size);
  EXPECT_EQ(other->history.count, 2);
  EXPECT_EQ(Count("type 0"), 0);  // posted, not yet taken
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(other->root)), "file:///page.html");
  EXPECT_EQ(other->history.count, 2);
  Page_DeleteView(other);
}

// A jump to a fragment of the shown page makes an entry of its own: Back
// returns to the page without it and Forward to the fragment again, the
// latter without fetching anything.
TEST_P(Navigation, FragmentJumpMakesAHistoryEntry) {
  Show("file:///page.html");
  SessionHistory* h = &view_->history;
  ASSERT_EQ(h->count, 1);
  ASSERT_EQ(Navigate(root_, "file:///page.html#part"), 1);
  Run();
  EXPECT_EQ(root_->pending_load, 0);
  ASSERT_EQ(h->count, 2);
  EXPECT_STREQ(Str_AtomText(h->current->url), "file:///page.html#part");
  EXPECT_STREQ(Str_AtomText(h->oldest->url), "file:///page.html");

  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(h->current, h->oldest);
  EXPECT_EQ(h->count, 2);

  ASSERT_EQ(Eng_HistoryGo(view_, 1, 0), 1);
  Run();
  auto* doc = reinterpret_cast<LoadHandle>(root_->document_load);
  ASSERT_NE(doc->fragment, nullptr);
  EXPECT_STREQ(static_cast<const char*>(*doc->fragment), "#part");
  EXPECT_EQ(h->count, 2);
  EXPECT_NE(h->current, h->oldest);
  EXPECT_EQ(h->pending_target, nullptr);
}

// A page's own requests (here its refresh) read their fragment in UTF-8
// when the page is in one of the Unicode sets, else in the page's set.
TEST_P(Navigation, APagesRequestsReadTheirFragmentInTheDocumentsSet) {
  Show("file:///page.html");
  static int32_t shown_charset;
  docs_.charset = [](void*, FrameRecord*, int32_t) { return shown_charset; };
  const struct {
    int32_t document, fragment;
  } cases[] = {
      {CS_UTF16_LE, CS_UTF8},
      {CS_UCS2_BE, CS_UTF8},
      {CS_ISO_8859_1, CS_ISO_8859_1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    shown_charset = c.document;
    root_->page.refresh_url = Atom("file:///next.html#part");
    const int32_t before = Eng_GetMessageCount(&e_);
    Page_Refresh(&root_->page);
    int32_t loads = 0;
    for (int32_t i = before; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage m;
      ASSERT_EQ(Eng_CopyMessage(&e_, i, &m), 1);
      if (m.type != ENG_MSG_LOAD_URL) continue;
      ++loads;
      EXPECT_EQ(Eng_MessageWord(&m, ENG_LOAD_REQUEST + int32_t(LREQ_FRAGMENT_CHARSET)),
                c.fragment);
    }
    EXPECT_EQ(loads, 1);
    Str_AtomRelease(root_->page.refresh_url);
    root_->page.refresh_url = nullptr;
    Eng_CancelFrameMessages(&e_, root_, 0);
  }
  docs_.charset = nullptr;
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// A view the host navigates itself loads nothing: every request becomes an
// open-URL notice for the host, and the shown document stays.
TEST_P(Navigation, AHostNavigatedViewOnlyTellsTheHost) {
  Show("file:///page.html");
  view_->state |= VIEW_STATE_HOST_NAVIGATED;
  for (const char* url : {"file:///next.html", "file:///page.html#part"}) {
    SCOPED_TRACE(url);
    rec_.notices.clear();
    ASSERT_EQ(Navigate(root_, url), 1);
    EXPECT_EQ(root_->pending_load, 0);
    Run();
    EXPECT_EQ(Count("type " + std::to_string(ENG_MSG_OPEN_URL)), 1);
    EXPECT_EQ(Count("type " + std::to_string(ENG_MSG_LOAD_URL)), 0);
    EXPECT_EQ(root_->pending_load, 0);
    EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
    EXPECT_EQ(view_->pending_loads, 0);
  }
  view_->state &= ~uint32_t{VIEW_STATE_HOST_NAVIGATED};
}

// A load the host approved for a history entry carries the entry to the
// frame's pending load; a form's submission names its form in that word,
// which is no entry.
TEST_P(Navigation, AnApprovedLoadKeepsTheHistoryEntryItLoadsFor) {
  Show("file:///page.html");
  Show("file:///next.html");
  HistoryEntry* older = view_->history.oldest;
  const struct {
    const char* what;
    intptr_t form;  // the request's form word
    intptr_t marker;
  } cases[] = {
      {"a history load", 0, reinterpret_cast<intptr_t>(older)},
      {"a form's submission", 1, 0},
  };
  for (const auto& c : cases) {
    LoadRequest r;
    Request(&r, "file:///page.html");
    r.words[LREQ_EXTRA_WORD] = c.form;
    ASSERT_EQ(Frm_LoadRequest(root_, nullptr, &r, reinterpret_cast<intptr_t>(older)), 1);
    Load_FreeRequest(&r);
    Drain();
    ASSERT_NE(root_->pending_load, 0) << c.what;
    EXPECT_EQ(root_->history_marker, c.marker) << c.what;
    Frm_Stop(root_, FRAME_STOP_ALL);
    Run();
  }
}

// A Back whose load is stopped, or replaced by a link, before it commits
// leaves the history free for the next go.
TEST_P(Navigation, ADroppedHistoryLoadLetsTheNextGoThrough) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "replaced by a link");
    Show("file:///page.html");
    Show("file:///next.html");
    SessionHistory* h = &view_->history;
    ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
    Drain();
    ASSERT_NE(root_->pending_load, 0);
    ASSERT_NE(h->pending_target, nullptr);
    ASSERT_EQ(root_->history_marker, reinterpret_cast<intptr_t>(h->pending_target));
    if (stop) {
      Frm_Stop(root_, FRAME_STOP_ALL);
    } else {
      ASSERT_EQ(Navigate(root_, "file:///third.html"), 1);
      Drain();
    }
    EXPECT_EQ(root_->history_marker, 0);
    EXPECT_EQ(h->pending_target, nullptr);
    Run();
    EXPECT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
    Run();
    EXPECT_EQ(view_->pending_loads, 0);
  }
}

// A document's keyed records that travel with the history come back with
// it; those that do not travel stay behind.
struct TravelRecord {
  KeyedRecord header;
  int32_t value;
};
int32_t KeyedValue(EngineInstance* e, CellRef list, uint32_t key) {
  TravelRecord r{};
  return Frm_ReadKeyedRecord(e, list, key, &r, sizeof r) ? r.value : -1;
}

TEST_P(Navigation, KeyedRecordsTravelWithTheHistory) {
  Show("file:///page.html");
  for (const auto& [key, flags] : {std::pair<uint32_t, uint8_t>{7, KEYED_TRAVELS}, {8, 0}}) {
    TravelRecord r{};
    r.header = {key, nullptr, flags, 0, uint16_t(sizeof r), nullptr};
    r.value = int32_t(key) * 10;
    ASSERT_NE(Frm_PutKeyedRecord(root_, &r.header, 0), 0u);
  }
  Show("file:///next.html");
  EXPECT_EQ(KeyedValue(&e_, root_->current_keyed, 7), -1);
  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  EXPECT_EQ(KeyedValue(&e_, root_->current_keyed, 7), 70);
  EXPECT_EQ(KeyedValue(&e_, root_->current_keyed, 8), -1);
  // Forward again: the page there kept none, and gets none.
  ASSERT_EQ(Eng_HistoryGo(view_, 1, 0), 1);
  Run();
  ASSERT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///next.html");
  EXPECT_EQ(KeyedValue(&e_, root_->current_keyed, 7), -1);
}

// An entry that goes takes the loads queued for it along, un-counted, and a
// frame loading for it loads for no entry; the loads of other entries stay.
TEST_P(Navigation, ARemovedEntryTakesItsQueuedLoadsAlong) {
  Show("file:///page.html");
  Show("file:///next.html");
  SessionHistory* h = &view_->history;
  ASSERT_EQ(h->count, 2);
  HistoryEntry* older = h->oldest;
  HistoryEntry* current = h->current;
  const int32_t pending = view_->pending_loads;
  for (HistoryEntry* entry : {older, current}) {
    LoadRequest r;
    Request(&r, "file:///page.html");
    ASSERT_EQ(Frm_LoadRequest(root_, nullptr, &r, reinterpret_cast<intptr_t>(entry)), 1);
    Load_FreeRequest(&r);
  }
  EXPECT_EQ(view_->pending_loads, pending + 2);
  root_->history_marker = reinterpret_cast<intptr_t>(older);
  auto queued_for = [&](HistoryEntry* entry) {
    int32_t n = 0;
    for (int32_t i = 0; i < Eng_GetMessageCount(&e_); ++i) {
      EngineMessage m;
      if (Eng_CopyMessage(&e_, i, &m) && m.type == ENG_MSG_LOAD_URL &&
          Eng_MessageWord(&m, ENG_LOAD_VALUE) == reinterpret_cast<intptr_t>(entry))
        ++n;
    }
    return n;
  };
  ASSERT_EQ(queued_for(older), 1);
  Hist_Prune(h, 1, 0);
  EXPECT_EQ(h->count, 1);
  EXPECT_EQ(queued_for(older), 0);
  EXPECT_EQ(queued_for(current), 1);
  EXPECT_EQ(root_->history_marker, 0);
  EXPECT_EQ(view_->pending_loads, pending + 1);
  Run();
  EXPECT_EQ(view_->pending_loads, 0);
}

// The host asks whether a step has an entry (and its address), and settles
// a move it gave up on so that the next one is not refused as busy.
TEST_P(Navigation, HistoryEntriesAndASettledMove) {
  Show("file:///page.html");
  Show("file:///next.html");
  StrAtom back = nullptr;
  ASSERT_EQ(Eng_HistoryHasEntry(view_, -1, &back), 1);
  EXPECT_EQ(Text(back), "file:///page.html");
  Str_AtomRelease(back);
  StrAtom forward = back;
  EXPECT_EQ(Eng_HistoryHasEntry(view_, 1, &forward), 0);
  EXPECT_EQ(forward, nullptr);
  EXPECT_EQ(Eng_HistoryHasEntry(view_, 0, nullptr), 0);
  EXPECT_EQ(Eng_HistoryHasEntry(nullptr, -1, nullptr), 0);

  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
  EXPECT_EQ(Eng_HistoryGo(view_, -1, 0), 0);
  // The host drops the move's message and settles the history.
  Eng_CancelViewMessages(&e_, view_);
  Eng_HistorySettle(view_, 0, 0);
  EXPECT_EQ(view_->history.flags & HIST_GO_POSTED, 0u);
  ASSERT_EQ(Eng_HistoryGo(view_, -1, 0), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");
  Eng_HistorySettle(nullptr, 0, 0);  // nothing to settle
}

INSTANTIATE_TEST_SUITE_P(Moves, Navigation, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param ? "MoveOnAllocate" : "Fixed";
                         });

// A card's selection list counts as changed whenever the focus leaves it for
// another record while the control is to take the host's focus; anywhere
// else only its options' states decide, and its baseline stays.
std::vector<std::string>* g_focus_events = nullptr;
int g_select_changed = 0;

TEST_P(Navigation, LeavingACardsSelectionCountsAsAChange) {
  constexpr int32_t kWml = 36;  // text/vnd.wap.wml
  std::vector<std::string> events;
  g_focus_events = &events;
  PageFocusHooks hooks = {};
  hooks.control_kind = [](void*, FrameRecord*, intptr_t record) -> int32_t {
    return record == 0x100 ? 12 : 0;  // record 0x100 is a selection list
  };
  hooks.value_changed = [](void*, FrameRecord*, intptr_t) { return g_select_changed; };
  hooks.save_baseline = [](void*, FrameRecord*, intptr_t record) {
    g_focus_events->push_back("baseline " + std::to_string(record));
  };
  hooks.dispatch = [](void*, FrameRecord*, intptr_t record, int32_t type, const FocusEventInfo*) {
    g_focus_events->push_back(std::to_string(type) + "@" + std::to_string(record));
  };
  const struct {
    const char* name;
    bool deck;
    uint32_t mode;
    int changed;
    std::vector<std::string> events;
    int result;
  } cases[] = {
      {"a card, toward a native control",
       true,
       FOCUS_NATIVE,
       0,
       {"baseline 256", "14@256", "22@256", "18@256", "17@512"},
       1},
      {"a card, a plain move", true, 0, 0, {"18@256", "17@512"}, 0},
      {"a card, a plain move after a pick",
       true,
       0,
       1,
       {"14@256", "22@256", "18@256", "17@512"},
       1},
      {"a page, toward a native control", false, FOCUS_NATIVE, 0, {"18@256", "17@512"}, 0},
  };
  for (const auto& c : cases) {
    if (c.deck) {
      StrAtom deck = Atom("file:///deck.wml");
      ASSERT_EQ(Frm_LoadMemoryDocument(root_, deck, kWml, "<wml/>", 6, -2, 0), 1) << c.name;
      Str_AtomRelease(deck);
      Load_FinishMemoryData(reinterpret_cast<LoadHandle>(root_->pending_load));
    } else {
      ASSERT_EQ(Navigate(root_, "file:///page.html"), 1) << c.name;
    }
    Run();
    ASSERT_NE(root_->document_load, 0) << c.name;
    Page_SetFocusHooks(&hooks);
    Page_SetFocus(view_, root_, 0x100, 0, 0, 0);
    events.clear();
    g_select_changed = c.changed;
    EXPECT_EQ(Page_SetFocus(view_, root_, 0x200, 0, 0, c.mode), c.result) << c.name;
    EXPECT_EQ(events, c.events) << c.name;
    events.clear();
    EXPECT_EQ(Page_SetFocus(view_, root_, 0x200, 0, 0, c.mode), 0) << c.name << ": the same";
    EXPECT_EQ(events, std::vector<std::string>{}) << c.name;
  }
  Page_SetFocusHooks(nullptr);
  g_focus_events = nullptr;
}

}  // namespace
