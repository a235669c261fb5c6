// Content dispatch by type and content handed to the host, link targets,
// the focus of a view and its load progress, driven through the instance's
// loader with file: documents and the engine's own dispatch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/content_dispatch.h"
#include "engine/document_hooks.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/settings.h"
#include "engine/tests/notice_text.h"
#include "engine/view_commands.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/scheme.h"
#include "port/files.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

namespace {

std::vector<std::string>* g_events = nullptr;

std::string Word(const EngineMessage* m, int32_t n) {
  return std::to_string(Eng_MessageWord(m, n));
}

// Notices with the words these tests look at.
std::string Line(const EngineMessage* m) {
  switch (m->type) {
    case ENG_MSG_PROGRESS:
      return "progress " + Word(m, 5 + 8) + " flags " + Word(m, 5);
    case ENG_MSG_LOAD_ERROR:
      return "load error " + std::to_string(m->target);
    case ENG_MSG_CONTENT_TO_HOST:
      return "content";
    case ENG_MSG_CONTENT_DONE:
      return "content done";
    case ENG_MSG_DOWNLOAD_PROGRESS:
      return "download progress";
    default:
      return Describe(m);
  }
}

// Run with fixed blocks and with blocks that move on every allocation, so
// that no record address is kept across an allocation.
class ViewServices : public PortDeviceTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Mem_SetMoveOnAllocate(GetParam());
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.ui_tables[0] = &table_;
    ASSERT_EQ(Load_RegisterSchemeHandler(&e_.loader_context, SCHEME_FILE, &e_.file_handler.base),
              1);
    view_ = NewView(0x70);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
    WriteFile("/page.html", "<html><body>page</body></html>");
    WriteFile("/notes.txt", "some notes");
    WriteFile("/archive.zip", "PK\x03\x04 not really");
    WriteFile("/clip.wmv", "0&\xb2u");
    g_events = &events_;
  }
  void TearDown() override {
    Page_SetFocusHooks(nullptr);
    g_events = nullptr;
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Mem_SetMoveOnAllocate(0);
    PortDeviceTest::TearDown();
  }
  EngineView* NewView(intptr_t host) {
    return Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(host),
                           reinterpret_cast<void*>(host + 1),
                           reinterpret_cast<CFrameViewWnd*>(host + 2), nullptr, 0);
  }
  static void WriteFile(const char* path, const std::string& body) {
    PortFile file = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    ASSERT_NE(file, PORT_INVALID_FILE);
    Port_FileWrite(file, body.data(), int32_t(body.size()));
    Port_FileClose(file);
  }
  // A GET of the URL; its owner frees it.
  void Request(LoadRequest* r, const char* url) {
    std::memset(r, 0, sizeof *r);
    StrAtom atom = Str_AtomFromCStr(url);
    EXPECT_EQ(
        Load_InitRequest(r, &e_.loader_context, 0, LOAD_METHOD_GET, nullptr, atom, 31, nullptr), 0);
    Str_AtomRelease(atom);
  }
  int Navigate(FrameRecord* f, const char* url) {
    LoadRequest r;
    Request(&r, url);
    const int posted = Frm_LoadRequest(f, nullptr, &r, 0);
    Load_FreeRequest(&r);
    return posted;
  }
  // The host approves every load; completed content is written down.
  void Drain() {
    DrainMessages(&e_, 1, [this](const EngineMessage* m) {
      notices_.push_back(Line(m));
      if (m->type == ENG_MSG_CONTENT_DONE) done_.push_back(CellRef(m->target));
    });
  }
  void Run() {
    for (int32_t i = 0; i < 400; ++i) {
      Drain();
      Eng_RunEngine(&e_);
      if (Eng_GetMessageCount(&e_) == 0 && view_->pending_loads == 0 && root_->pending_load == 0)
        break;
    }
    Drain();
  }
  // A new frame linked under the parent after previous (null: first).
  FrameRecord* Child(FrameRecord* parent, FrameRecord* previous) {
    FrameRecord* f = Frm_Create(&e_.views.frames, view_, parent, nullptr);
    if (f == nullptr) return nullptr;
    f->parent = nullptr;
    Frm_RelinkChild(parent, previous, f);
    return f;
  }
  bool Has(const std::string& line) const {
    for (const std::string& n : notices_)
      if (n == line) return true;
    return false;
  }
  int32_t Index(const std::string& line) const {
    for (size_t i = 0; i < notices_.size(); ++i)
      if (notices_[i] == line) return int32_t(i);
    return -1;
  }

  UiPlatformTable table_ = {};
  EngineInstance e_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
  std::vector<std::string> notices_;
  std::vector<std::string> events_;
  std::vector<CellRef> done_;
};

INSTANTIATE_TEST_SUITE_P(Moves, ViewServices, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param ? "MoveOnAllocate" : "Fixed";
                         });

// ---- Content dispatch ----

TEST_P(ViewServices, DispatchByType) {
  DocTypeHandlerTable* t = &e_.doc_types;
  const CellRef host = DocType_GetHostEntry(t);
  ASSERT_NE(host, 0u);
  EXPECT_EQ(t->default_binding.entry, host) << "unbound types go to the host";
  ContentHandlerEntry html = {};
  ASSERT_EQ(DocType_ReadEntry(t, DocType_EntryForType(t, 10), &html), 1);
  EXPECT_EQ(html.kind, CONTENT_ENTRY_DOCUMENT);
  // HTML goes to the builder of the frame's browsing mode.
  EXPECT_EQ(html.builder, reinterpret_cast<intptr_t>(&e_.mode_dispatcher.base));
  // Equal entries are shared; kinds other than 0-2 cannot be made.
  EXPECT_EQ(DocType_GetDocEntry(t, html.builder, 0), DocType_EntryForType(t, 10));
  CellRef previous = 0;
  ASSERT_EQ(Frm_SetContentHandler(t, 12, host, &previous), 1);
  ContentHandlerEntry text = {};
  ASSERT_EQ(DocType_ReadEntry(t, previous, &text), 1);
  EXPECT_EQ(text.builder, reinterpret_cast<intptr_t>(&e_.auto_link.base));
  ASSERT_EQ(Frm_SetContentHandler(t, 12, previous, nullptr), 1);

  // An HTML file is committed through the document entry.
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html");

  struct Case {
    const char* name;
    const char* url;
    const char* registration;  // extension list of a host handler, or null
    bool unbind_default;
    int32_t downloads;  // entries afterwards
    bool refused;       // code 6 and -596
  };
  const Case cases[] = {
      {"unbound type without a host handler is refused", "file:///archive.zip", nullptr, false, 0,
       true},
      {"an extension-only handler takes any type", "file:///clip.wmv", "asf wmv", false, 1, false},
      {"no default binding refuses", "file:///archive.zip", nullptr, true, 1, true},
  };
  for (const Case& c : cases) {
    notices_.clear();
    if (c.registration) {
      ASSERT_EQ(Eng_RegisterHostContent(&e_, CONTENT_NO_TYPE, c.registration, 0), 1);
    }
    CellRef kept = 0;
    if (c.unbind_default) Frm_SetContentHandler(t, CONTENT_DEFAULT_TYPE, 0, &kept);
    ASSERT_EQ(Navigate(root_, c.url), 1) << c.name;
    Run();
    EXPECT_EQ(root_->pending_load, 0) << c.name;
    EXPECT_EQ(Text(Frm_GetDocumentUrl(root_)), "file:///page.html") << c.name << ": page kept";
    EXPECT_EQ(DownloadTable_Count(&e_.downloads), c.downloads) << c.name;
    EXPECT_EQ(Has("notice 6"), c.refused) << c.name << " " << testing::PrintToString(notices_);
    EXPECT_EQ(Has("load error -596"), c.refused) << c.name;
    if (c.unbind_default) Frm_SetContentHandler(t, CONTENT_DEFAULT_TYPE, kept, nullptr);
  }
  const CellRef clip = DownloadTable_Find(&e_.downloads, 0, 0);
  EXPECT_EQ(clip, 0u);
  StrAtom clip_url = Str_AtomFromCStr("file:///clip.wmv");
  const CellRef entry = DownloadTable_Find(&e_.downloads, intptr_t(clip_url), 0);
  Str_AtomRelease(clip_url);
  ASSERT_NE(entry, 0u);
  EXPECT_EQ(DownloadTable_State(&e_.downloads, entry), DOWNLOAD_COMPLETE);
  EXPECT_NE(Frm_DownloadGetItem(&e_.downloads, entry), nullptr);
  Frm_DownloadRelease(&e_.downloads, entry);
  DownloadTable_Service(&e_.downloads);
  EXPECT_EQ(DownloadTable_Count(&e_.downloads), 0);
}

TEST_P(ViewServices, HostContentArrivesProgressesAndCompletes) {
  e_.download_flags |= ENG_DOWNLOAD_PROGRESS;
  ASSERT_EQ(Eng_RegisterHostContent(&e_, 12, nullptr, 1), 1);  // text/plain to the host
  ASSERT_EQ(Navigate(root_, "file:///notes.txt"), 1);
  Run();
  EXPECT_EQ(Frm_GetDocumentUrl(root_), nullptr) << "nothing committed";
  const int32_t arrival = Index("content");
  const int32_t progress = Index("download progress");
  const int32_t done = Index("content done");
  ASSERT_GE(arrival, 0);
  ASSERT_GE(done, 0);
  EXPECT_LT(arrival, done);
  ASSERT_GE(progress, 0);
  EXPECT_LT(arrival, progress);
  EXPECT_LT(progress, done);
  ASSERT_EQ(done_.size(), 1u) << testing::PrintToString(notices_);
  EXPECT_EQ(DownloadTable_State(&e_.downloads, done_[0]), DOWNLOAD_COMPLETE);
  EXPECT_EQ(view_->pending_loads, 0);
}

TEST_P(ViewServices, NonPendingLoadToADocumentEntryIsAborted) {
  LoadRequest r;
  Request(&r, "file:///page.html");
  EXPECT_EQ(DocType_StartAndDispatch(&e_.doc_types, &r, 10), CONTENT_NOT_PENDING);
  Load_FreeRequest(&r);
  // A callback entry without a callback refuses.
  const CellRef empty = DocType_NewCallbackEntry(&e_.doc_types, nullptr, nullptr, 7);
  ASSERT_NE(empty, 0u);
  ASSERT_EQ(Frm_SetContentHandler(&e_.doc_types, 99, empty, nullptr), 1);
  Request(&r, "file:///notes.txt");
  EXPECT_EQ(DocType_StartAndDispatch(&e_.doc_types, &r, 99), CONTENT_REFUSED);
  Load_FreeRequest(&r);
  DocType_RemoveEntry(&e_.doc_types, empty);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, 99), 0u);
}

// ---- Progress ----

TEST_P(ViewServices, BusyAndProgressFromFirstToLastLoad) {
  e_.flags |= ENG_INSTANCE_PROGRESS;
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  std::vector<std::string> seen;
  for (const std::string& n : notices_)
    if (n.rfind("busy", 0) == 0 || n.rfind("progress", 0) == 0) seen.push_back(n);
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], "busy 0");
  EXPECT_EQ(seen[1], "progress 0 flags 0");
  EXPECT_EQ(seen[seen.size() - 2], "progress 100 flags 7");
  EXPECT_EQ(seen.back(), "busy 2");
  EXPECT_EQ(view_->busy_loads, 0);
  EXPECT_FALSE(view_->state & VIEW_STATE_BUSY);
}

TEST_P(ViewServices, PercentIsSoundForEmptyAndLargeLoads) {
  const struct {
    int32_t known_count, unknown_count;
    int64_t known_received, known_total, unknown_received;
    int32_t percent;
  } cases[] = {
      {2, 0, 0, 0, 0, 0},               // every load of known length is empty
      {2, 1, 0, 0, 5, 1},               // and something else arrived
      {1, 0, 3000000, 6000000, 0, 49},  // multi-megabyte: no 32-bit overflow
      {1, 1, 6000000, 6000000, 10, 49},
      {1, 0, 6000000, 6000000, 0, 99},  // at most 99 until the end
  };
  for (const auto& c : cases) {
    ViewProgress p;
    Page_ResetProgress(&p);
    p.known_count = c.known_count;
    p.unknown_count = c.unknown_count;
    p.known_received = c.known_received;
    p.known_total = c.known_total;
    p.unknown_received = c.unknown_received;
    EXPECT_EQ(Page_ProgressPercent(&p), c.percent)
        << c.known_count << " " << c.known_received << "/" << c.known_total;
  }
  ViewProgress p;
  Page_ComputeProgress(view_, &p);
  EXPECT_EQ(p.percent, 0) << "nothing counted, nothing received";
}

// The load behind a plug-in element's data stream counts once in each
// computation, and holds the page's resources back until it is complete.
LoadHandle g_stream_load = nullptr;
PageObject* g_stream_page = nullptr;

TEST_P(ViewServices, ObjectDataStreamsCountInTheProgress) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  ViewProgress alone;
  Page_ComputeProgress(view_, &alone);
  ASSERT_TRUE(alone.flags & PROGRESS_RESOURCES_COMPLETE);

  StrAtom url = Str_AtomFromCStr("about:movie");
  ASSERT_EQ(Load_NewMemoryHandle(&e_.loader_context, url, 10, -2, 0, &g_stream_load), 0);
  Str_AtomRelease(url);
  ASSERT_EQ(Load_AppendMemoryData(g_stream_load, "12345", 5), 1);
  g_stream_page = &root_->page;
  PluginHostHooks plugins = {};
  plugins.page_stream_loads = [](void*, PageObject* page, void (*visit)(void*, LoadHandle),
                                 void* argument) {
    if (page == g_stream_page) visit(argument, g_stream_load);
  };
  e_.plugins = &plugins;
  for (int pass = 0; pass < 2; ++pass) {  // the marks of one pass do not hide it from the next
    ViewProgress p;
    Page_ComputeProgress(view_, &p);
    EXPECT_FALSE(p.flags & PROGRESS_RESOURCES_COMPLETE) << pass;
    EXPECT_EQ(p.known_count + p.unknown_count, alone.known_count + alone.unknown_count + 1) << pass;
    EXPECT_EQ(p.known_received + p.unknown_received,
              alone.known_received + alone.unknown_received + 5)
        << pass;
  }
  Load_FinishMemoryData(g_stream_load);
  ViewProgress done;
  Page_ComputeProgress(view_, &done);
  EXPECT_TRUE(done.flags & PROGRESS_RESOURCES_COMPLETE);
  e_.plugins = nullptr;
  Load_ReleaseHandle(g_stream_load);
  g_stream_load = nullptr;
  g_stream_page = nullptr;
}

TEST_P(ViewServices, ByteLimitStopsTheLoadsOnce) {
  const std::string body(1001, 'x');
  StrAtom url = Str_AtomFromCStr("about:big");
  ASSERT_EQ(Frm_LoadMemoryDocument(root_, url, 10, body.data(), int32_t(body.size()), -2, 0), 1);
  Str_AtomRelease(url);
  ASSERT_NE(root_->pending_load, 0);
  EXPECT_EQ(view_->busy_loads, 1);
  view_->page_byte_limit = 1000;
  notices_.clear();
  EXPECT_EQ(Page_PollProgress(view_), 1);
  EXPECT_EQ(Page_PollProgress(view_), 1);
  Drain();
  int32_t too_big = 0;
  for (const std::string& n : notices_) too_big += n == "notice 4";
  EXPECT_EQ(too_big, 1) << testing::PrintToString(notices_);
  EXPECT_EQ(root_->pending_load, 0);
  EXPECT_EQ(view_->pending_loads, 0);
}

// ---- Link targets ----

TEST_P(ViewServices, TargetsResolveInTheViewAndItsClass) {
  // root holds an unnested frameset: left, main; main holds an inline frame.
  root_->flags |= FRAME_OUTER_FRAMESET;
  FrameRecord* left = Child(root_, nullptr);
  FrameRecord* main = Child(root_, left);
  FrameRecord* inner = Child(main, nullptr);
  ASSERT_NE(inner, nullptr);
  left->name = Str_AtomFromCStr("left");
  main->name = Str_AtomFromCStr("main");
  inner->name = Str_AtomFromCStr("inner");
  EngineView* other = NewView(0x80);
  ASSERT_NE(other, nullptr);
  other->root->name = Str_AtomFromCStr("elsewhere");
  const struct {
    const char* name;
    FrameRecord* source;
    const char* target;  // null: no name
    FrameRecord* expected;
  } cases[] = {
      {"no name is the source", left, nullptr, left},
      {"empty is _self", left, "", left},
      {"_self", main, "_self", main},
      {"_top", inner, "_top", root_},
      {"_parent of a frameset's frame", left, "_parent", root_},
      {"_parent from the root", root_, "_parent", root_},
      {"_blank asks for a window", left, "_blank", nullptr},
      {"a sibling by name", left, "main", main},
      {"a nested frame by name", left, "inner", inner},
      {"a frame of another view", left, "elsewhere", other->root},
      {"names are exact", left, "Main", nullptr},
      {"unknown", left, "nowhere", nullptr},
  };
  for (const auto& c : cases) {
    StrAtom name =
        c.target != nullptr ? Str_AtomFromBytes(c.target, int32_t(std::strlen(c.target))) : nullptr;
    EXPECT_EQ(Page_ResolveTarget(view_, c.source, name), c.expected) << c.name;
    if (name != nullptr) Str_AtomRelease(name);
  }
}

// ---- Focus ----

struct FocusState {
  int changed = 0;  // the text field's value changed
};
FocusState g_focus;

PageFocusHooks RecordingFocus() {
  PageFocusHooks h = {};
  h.control_kind = [](void*, FrameRecord*, intptr_t record) -> int32_t {
    return record == 0x100 ? 1 : 0;  // record 0x100 is a text field
  };
  h.value_changed = [](void*, FrameRecord*, intptr_t) { return g_focus.changed; };
  h.dispatch = [](void*, FrameRecord*, intptr_t record, int32_t type, const FocusEventInfo*) {
    g_events->push_back(std::to_string(type) + "@" + std::to_string(record));
  };
  h.move_control_focus = [](void*, EngineView*, FrameRecord*, intptr_t to, FrameRecord*,
                            intptr_t from) {
    g_events->push_back("control " + std::to_string(from) + ">" + std::to_string(to));
  };
  return h;
}

TEST_P(ViewServices, FocusMovesFireTheirEventsInOrder) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  const PageFocusHooks hooks = RecordingFocus();
  Page_SetFocusHooks(&hooks);
  const struct {
    const char* name;
    intptr_t record;
    int changed;
    std::vector<std::string> events;
    int result;
  } steps[] = {
      {"onto the text field", 0x100, 0, {"17@256", "control 0>256"}, 0},
      {"the same record again: nothing", 0x100, 1, {}, 0},
      {"off a changed field: change, pick, then blur",
       0x200,
       1,
       {"14@256", "22@256", "18@256", "17@512", "control 256>512"},
       1},
      {"off a plain element", 0x300, 1, {"18@512", "17@768", "control 512>768"}, 0},
  };
  for (const auto& s : steps) {
    events_.clear();
    g_focus.changed = s.changed;
    EXPECT_EQ(Page_SetFocus(view_, root_, s.record, 0, 0, 0), s.result) << s.name;
    EXPECT_EQ(events_, s.events) << s.name;
    EXPECT_EQ(root_->focused_record, s.record) << s.name;
    EXPECT_EQ(view_->focus_frame, root_) << s.name;
  }
  EXPECT_EQ(root_->previous_focused_record, 0x200);
  Page_ClearFocusIfNode(view_, root_, 0x999);
  EXPECT_EQ(root_->focused_record, 0x300);
  Page_ClearFocusIfNode(view_, root_, 0x300);
  EXPECT_EQ(root_->focused_record, 0);
  // A frame without a document takes no focus.
  FrameRecord* empty = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Page_SetFocus(view_, empty, 0x400, 0, 0, 0), 0);
  EXPECT_EQ(view_->focus_frame, root_);
}

// Without a control-focus hook of its own the view moves the host's input
// focus between the records' native controls through the UI table.
TEST_P(ViewServices, ControlFocusMovesThroughTheHost) {
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  PageFocusHooks hooks = {};
  hooks.native_control = [](void*, FrameRecord*, intptr_t record) -> void* {
    return record == 0x100 ? reinterpret_cast<void*>(intptr_t{0xC0}) : nullptr;
  };
  hooks.mark_control = [](void*, FrameRecord*, intptr_t record) {
    g_events->push_back("mark " + std::to_string(record));
  };
  Page_SetFocusHooks(&hooks);
  table_.control_focus_moved = [](void* old_host, CFrameViewWnd* old_view, void* old_control,
                                  void* new_host, CFrameViewWnd* new_view, void* new_control) {
    g_events->push_back("host " + std::to_string(reinterpret_cast<intptr_t>(old_host)) + " " +
                        std::to_string(reinterpret_cast<intptr_t>(old_view)) + " " +
                        std::to_string(reinterpret_cast<intptr_t>(old_control)) + " > " +
                        std::to_string(reinterpret_cast<intptr_t>(new_host)) + " " +
                        std::to_string(reinterpret_cast<intptr_t>(new_view)) + " " +
                        std::to_string(reinterpret_cast<intptr_t>(new_control)));
  };
  Page_SetFocus(view_, root_, 0x100, 0, 0, 0);
  Page_SetFocus(view_, root_, 0x200, 0, 0, 0);
  // The view's host word is 0x70 (112) and its drawing target 0x72 (114).
  EXPECT_EQ(events_, (std::vector<std::string>{"mark 256", "host 112 114 0 > 112 114 192",
                                               "host 112 114 192 > 112 114 0"}));
  table_.control_focus_moved = nullptr;
}

// The focus description: the focus frame, its current record and the
// candidates the page's focus orders give, up and down only when setting
// 130 asks for them.
TEST_P(ViewServices, FocusDescription) {
  FocusInfo info;
  Page_GetFocusInfo(view_, &info, 0x100, 0, 0);
  EXPECT_EQ(info.frame, view_->focus_frame);
  EXPECT_EQ(info.current, 0) << "a page without lists describes nothing";
  ASSERT_EQ(Navigate(root_, "file:///page.html"), 1);
  Run();
  PageFocusHooks hooks = {};
  hooks.item_in_view = [](void*, FrameRecord*, intptr_t record, int32_t, int32_t dy, Rect* out) {
    *out = Rect{0, int32_t(record) + dy, 10, 10};
    return record < 0x300 ? 1 : 0;
  };
  hooks.candidate = [](void*, FrameRecord*, intptr_t record, int32_t direction, int32_t,
                       int32_t) -> intptr_t { return record + 0x100 * (direction + 1); };
  Page_SetFocusHooks(&hooks);
  Page_SetFocus(view_, root_, 0x100, 0, 0, 0);
  for (intptr_t bits : {intptr_t{0}, intptr_t{4}}) {
    e_.applied[ENG_SET_FOCUS_BITS] = bits;
    Page_GetFocusInfo(view_, &info, 0, 0, 5);
    EXPECT_EQ(info.frame, root_);
    EXPECT_EQ(info.current, 0x100);
    EXPECT_EQ(info.current_in_view, 1);
    EXPECT_EQ(info.current_rect.y, 0x100 + 5);
    EXPECT_EQ(info.candidates[FOCUS_PREVIOUS], 0x400);
    EXPECT_EQ(info.candidates[FOCUS_NEXT], 0x500);
    EXPECT_EQ(info.candidate_in_view[FOCUS_NEXT], 0);
    EXPECT_EQ(info.candidates[FOCUS_UP], bits ? 0x200 : 0) << bits;
    EXPECT_EQ(info.candidate_in_view[FOCUS_UP], bits ? 1 : 0) << bits;
    EXPECT_EQ(info.candidates[FOCUS_DOWN], bits ? 0x300 : 0) << bits;
  }
  // A given record replaces the focused one.
  Page_GetFocusInfo(view_, &info, 0x180, 0, 0);
  EXPECT_EQ(info.current, 0x180);
}
}  // namespace

namespace {

// ---- Frame walks ----

// root (frameset): a, b (an object frame holding b1), c.
class FrameWalks : public ViewServices {
 protected:
  void SetUp() override {
    ViewServices::SetUp();
    docs_.focusable = [](void*, FrameRecord*) { return 1; };
    e_.views.frames.documents = &docs_;
    root_->flags |= FRAME_OUTER_FRAMESET;
    a_ = Child(root_, nullptr);
    b_ = Child(root_, a_);
    c_ = Child(root_, b_);
    b1_ = Child(b_, nullptr);
    ASSERT_NE(b1_, nullptr);
    b_->flags |= FRAME_OBJECT;
    for (FrameRecord* f : {a_, b_, c_, b1_}) f->document_load = 1;  // shows a document
  }
  void TearDown() override {
    for (FrameRecord* f : {a_, b_, c_, b1_}) f->document_load = 0;
    e_.views.frames.documents = nullptr;
    ViewServices::TearDown();
  }
  FrameDocumentHooks docs_ = {};
  FrameRecord *a_ = nullptr, *b_ = nullptr, *c_ = nullptr, *b1_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Moves, FrameWalks, testing::Values(0, 1));

TEST_P(FrameWalks, NextAndPreviousFocusableFrames) {
  const struct {
    const char* name;
    bool next;
    FrameRecord* from;
    int within;
    FrameRecord* expected;
  } cases[] = {
      {"next after a", true, a_, 0, b_},
      {"next after b goes in", true, b_, 0, b1_},
      {"next after c wraps", true, c_, 0, a_},
      {"previous before c goes into b", false, c_, 0, b1_},
      {"within the root scope an object's inside is skipped", false, c_, 1, b_},
      {"an object frame is its own scope", true, b_, 1, b1_},
      {"within an object frame's scope", true, b1_, 1, b_},
      {"previous before a wraps to the last", false, a_, 0, c_},
      {"previous before b1", false, b1_, 0, b_},
  };
  for (const auto& c : cases) {
    FrameRecord* found = c.next ? Page_NextFocusableFrame(view_, c.from, c.within)
                                : Page_PrevFocusableFrame(view_, c.from, c.within);
    EXPECT_EQ(found, c.expected) << c.name;
  }
  EXPECT_EQ(Page_FocusScopeRoot(view_, b1_), b_);
  EXPECT_EQ(Page_FocusScopeRoot(view_, a_), root_);
  EXPECT_EQ(Page_ContainerFrame(view_, b1_), b_);
  EXPECT_EQ(Page_ContainerFrame(view_, a_), nullptr) << "only the root holds a";
  // Focusing walks from the focus frame.
  ASSERT_EQ(Page_SetFocus(view_, a_, 0, 0, 0, 0), 0);
  EXPECT_EQ(view_->focus_frame, a_);
  EXPECT_EQ(Page_HasNextFocusableFrame(view_, 0), 1);
  EXPECT_EQ(Page_FocusNextFrame(view_, 0), 1);
  EXPECT_EQ(view_->focus_frame, b_);
  EXPECT_EQ(Page_FocusPrevFrame(view_, 0), 1);
  EXPECT_EQ(view_->focus_frame, a_);
}

// The engine's frame-focus entries: the finds only look, the focus moves
// wake the host when they moved; Skipping is the object-scoped walk.
TEST_P(FrameWalks, EngineFrameFocusEntries) {
  int32_t wakes = 0;
  Eng_SetWakeHandler(
      &e_, [](void* count) -> intptr_t { return ++*static_cast<int32_t*>(count); }, &wakes);
  ASSERT_EQ(Page_SetFocus(view_, a_, 0, 0, 0, 0), 0);
  EXPECT_EQ(Eng_FindNextFocusFrame(&e_, view_, nullptr), b_);
  EXPECT_EQ(Eng_FindNextFocusFrameSkipping(&e_, view_, c_), a_);
  EXPECT_EQ(Eng_FindPreviousFocusFrame(&e_, view_, c_), b1_);
  EXPECT_EQ(Eng_FindPreviousFocusFrameSkipping(&e_, view_, c_), b_);
  EXPECT_EQ(Eng_FindParentFrame(&e_, view_, b1_), b_);
  EXPECT_EQ(Eng_HasNextFocusFrame(&e_, view_), 1);
  EXPECT_EQ(Eng_HasNextFocusFrameSkipping(&e_, view_), 1);
  EXPECT_EQ(wakes, 0) << "looking moves nothing";
  struct Case {
    const char* what;
    int (*move)(EngineInstance*, EngineView*);
    FrameRecord* to;
  } moves[] = {
      {"next", Eng_FocusNextFrame, b_},
      {"next again goes in", Eng_FocusNextFrame, b1_},
      {"parent", Eng_FocusParentFrame, b_},
      {"previous", Eng_FocusPreviousFrame, a_},
      {"previous wraps", Eng_FocusPreviousFrame, c_},
      {"next skipping wraps past the object's inside", Eng_FocusNextFrameSkipping, a_},
      {"previous skipping", Eng_FocusPreviousFrameSkipping, c_},
  };
  for (const Case& c : moves) {
    SCOPED_TRACE(c.what);
    const int32_t before = wakes;
    EXPECT_EQ(c.move(&e_, view_), 1);
    EXPECT_EQ(view_->focus_frame, c.to);
    EXPECT_EQ(wakes, before + 1);
  }
  EXPECT_EQ(Eng_FocusNextFrame(&e_, nullptr), 0);
  EXPECT_EQ(Eng_ReloadFrame(&e_, nullptr, 0), -8);
  Eng_SetWakeHandler(&e_, nullptr, nullptr);
}

// Entering a frame raises its window over the view's; leaving it puts the
// window back into its frameset, sized by the parent frame's window.
struct Reparent {
  CFrameViewWnd* top_view;
  CFrameViewWnd* parent_view;
  CFrameViewWnd* frame_view;
  int32_t flag;
};
std::vector<Reparent>* g_reparents = nullptr;

TEST_P(FrameWalks, EnteringAndLeavingAFrameMoveItsWindow) {
  std::vector<Reparent> calls;
  g_reparents = &calls;
  table_.reparent_view = [](void*, void*, CFrameViewWnd* top, CFrameViewWnd* parent, void*,
                            CFrameViewWnd* frame, int32_t flag) {
    g_reparents->push_back({top, parent, frame, flag});
    return 1;
  };
  ASSERT_NE(root_->drawing_target, nullptr);
  auto* cell = reinterpret_cast<CFrameViewWnd*>(intptr_t{0x7A0});
  b_->drawing_target = b_->draw.view_window = cell;
  EXPECT_EQ(Page_SetActiveFrame(view_, b_), 1);
  EXPECT_EQ(Page_SetActiveFrame(view_, nullptr), 1);
  ASSERT_EQ(calls.size(), 2u);
  for (const Reparent& r : calls) {
    EXPECT_EQ(r.top_view, root_->drawing_target);
    EXPECT_EQ(r.parent_view, root_->drawing_target);
    EXPECT_EQ(r.frame_view, cell);
  }
  EXPECT_EQ(calls[0].flag, 1);
  EXPECT_EQ(calls[1].flag, 0);
  // A document taking the place of the entered frame's: content raises the
  // frame again, a frameset puts its window back into the frameset.
  calls.clear();
  view_->saved_active_frame = b_;
  Frm_OnDocumentKind(b_, 0);
  EXPECT_EQ(view_->active_frame, b_);
  Frm_OnDocumentKind(b_, 1);
  EXPECT_EQ(view_->active_frame, nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].flag, 1);
  EXPECT_EQ(calls[1].flag, 0);
  b_->drawing_target = b_->draw.view_window = nullptr;
  table_.reparent_view = nullptr;
  g_reparents = nullptr;
}

// A focus move gives up the frame's focused record: when that record was
// waiting to be restored, it no longer is; another candidate stays.
TEST_P(FrameWalks, AFocusMoveDropsTheRestoreCandidateItGivesUp) {
  EXPECT_EQ(Page_SetActiveFrame(view_, b_), 1);  // the moves stop before events
  Page_SetFocus(view_, c_, 0x500, 0, 0, 0);
  c_->page.elements.restore_candidate = 0x500;
  Page_SetFocus(view_, c_, 0x600, 0, 0, 0);
  EXPECT_EQ(c_->previous_focused_record, 0x500);
  EXPECT_EQ(c_->page.elements.restore_candidate, CellRef(0));
  c_->page.elements.restore_candidate = 0x700;
  Page_SetFocus(view_, c_, 0x500, 0, 0, 0);
  EXPECT_EQ(c_->page.elements.restore_candidate, CellRef(0x700));
  c_->page.elements.restore_candidate = 0;
  EXPECT_EQ(Page_SetActiveFrame(view_, nullptr), 1);
}

TEST_P(FrameWalks, AnActiveFrameKeepsTheFocusInside) {
  EXPECT_EQ(Page_SetActiveFrame(view_, b_), 1);
  EXPECT_EQ(view_->active_frame, b_);
  EXPECT_EQ(Page_SetActiveFrame(view_, c_), 0) << "one frame is entered at a time";
  ASSERT_EQ(Page_SetFocus(view_, b1_, 0, 0, 0, 0), 0);
  EXPECT_EQ(view_->focus_frame, b1_);
  // A move out of the entered frame keeps its record but not the focus.
  Page_SetFocus(view_, c_, 0x500, 0, 0, 0);
  EXPECT_EQ(c_->focused_record, 0x500);
  EXPECT_EQ(view_->focus_frame, b1_);
  EXPECT_EQ(Page_SetActiveFrame(view_, nullptr), 1);
  EXPECT_EQ(view_->active_frame, nullptr);
  EXPECT_EQ(Page_SetActiveFrame(view_, root_), 0) << "a frameset takes no focus";
}

}  // namespace
