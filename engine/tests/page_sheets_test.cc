// Style sheets of a page: activation by media and the inhibit bits, import
// cycles, readiness, and a page served by python3's http.server whose LINK
// sheets arrive out of order (a per-path delay) and whose rules still reach
// the parser in document order, imports before their importers, each sheet
// fetched once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page_sheets.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/tests/page_fixture.h"
#include "markup/media_types.names.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "port/tests/device_root.h"
#include "style/css_parser.h"

namespace pagetest {
namespace {

constexpr uint32_t kScreen = 1u << CSS_MEDIA_SCREEN;
constexpr uint32_t kPrint = 1u << CSS_MEDIA_PRINT;

// The embedded sheets' texts by owner node, handed over as the document
// layer would.
std::map<intptr_t, std::string>* g_embedded = nullptr;
int EmbeddedText(PageObject* page, CellRef sheet, intptr_t owner, int first_pass) {
  if (g_embedded == nullptr || g_embedded->count(owner) == 0) return 0;
  const std::string& text = (*g_embedded)[owner];
  Page_SetSheetLoaded(page, sheet, text.data(), int32_t(text.size()), kUtf8, first_pass);
  return 1;
}

class PageSheetsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    g_embedded = &embedded_;
    Page_SetSheetHooks(EmbeddedText, nullptr);
    frame_->display.media_mask = kScreen;
  }
  void TearDown() override {
    Page_SetSheetHooks(nullptr, nullptr);
    g_embedded = nullptr;
    PageTest::TearDown();
  }
  StyleSheetRecord* S(CellRef r) { return Page_SheetAt(page_, r); }
  CellRef Linked(const char* url, uint32_t media = MEDIA_ALL, uint32_t flags = SHEET_FLAGS_LINKED) {
    StrAtom atom = Str_AtomFromCStr(url);
    CellRef r = 0;
    EXPECT_EQ(Page_AddLinkedSheet(page_, 1, atom, media, flags, &r), 0);
    Str_AtomRelease(atom);
    return r;
  }
  std::map<intptr_t, std::string> embedded_;
};

TEST_F(PageSheetsTest, ActivationFollowsMediaAndTheInhibitBits) {
  const struct {
    const char* what;
    uint32_t inhibit;
    uint32_t media;
    uint32_t flags;
    bool linked;
    int32_t state;
  } cases[] = {
      {"linked", 0, MEDIA_ALL, SHEET_FLAGS_LINKED, true, SHEET_TO_REQUEST},
      {"linked for the screen", 0, kScreen, SHEET_FLAGS_LINKED, true, SHEET_TO_REQUEST},
      {"linked for print", 0, kPrint, SHEET_FLAGS_LINKED, true, SHEET_IDLE},
      {"linked, inhibited", CSS_INHIBIT_LINK, MEDIA_ALL, SHEET_FLAGS_LINKED, true, SHEET_IDLE},
      {"alternate", 0, MEDIA_ALL, SHEET_FLAGS_ALTERNATE, true, SHEET_IDLE},
      {"embedded", CSS_INHIBIT_LINK, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, false, SHEET_DATA},
      {"embedded, inhibited", CSS_INHIBIT_STYLE_TAG, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, false,
       SHEET_IDLE},
  };
  for (const auto& c : cases) {
    frame_->display.flags_b = c.inhibit;
    CellRef r = 0;
    if (c.linked) {
      r = Linked("http://127.0.0.1:9/x.css", c.media, c.flags);
    } else {
      ASSERT_EQ(Page_AddEmbeddedSheet(page_, 2, c.media, c.flags, &r), 0);
    }
    ASSERT_NE(r, 0u);
    EXPECT_EQ(S(r)->state, c.state) << c.what;
    EXPECT_EQ(Page_IsSheetReady(page_, r), c.state == SHEET_IDLE ? 1 : 0) << c.what;
    Page_ActivateSheet(page_, r, 0);
    EXPECT_EQ(S(r)->state, SHEET_IDLE) << c.what;
    EXPECT_EQ(S(r)->flags & SHEET_ACTIVE, 0u) << c.what;
  }
  frame_->display.flags_b = 0;
  EXPECT_EQ(Page_AreSheetsReady(page_, 0), 1);
}

TEST_F(PageSheetsTest, InhibitedLinksAreNeverRequestedAndStyleElementsStillApply) {
  frame_->display.flags_b = CSS_INHIBIT_LINK;
  embedded_[2] = "p { color: red }";
  const CellRef link = Linked("http://127.0.0.1:9/x.css");
  CellRef style = 0;
  ASSERT_EQ(Page_AddEmbeddedSheet(page_, 2, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, &style), 0);
  EXPECT_EQ(Page_AreSheetsReady(page_, 0), 0) << "the STYLE sheet is pending";
  int added = 0;
  EXPECT_EQ(Page_RunSheetTask(page_, -1, &added), 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(S(link)->state, SHEET_IDLE);
  EXPECT_EQ(S(style)->state, SHEET_COMPLETE);
  EXPECT_EQ(Page_LoadRecordCount(page_), 0) << "nothing was requested";
  EXPECT_EQ(Page_AreSheetsReady(page_, 0), 1);
  EXPECT_EQ(Page_StepStyleSheets(page_), 1);
  frame_->display.flags_b = 0;
}

TEST_F(PageSheetsTest, ImportsRefuseCyclesAndReuseIdleRecords) {
  const CellRef a = Linked("http://h.test/a.css");
  StrAtom b_url = Str_AtomFromCStr("http://h.test/b.css");
  StrAtom a_url = Str_AtomFromCStr("http://h.test/a.css");
  CellRef b = 0, again = 0, cycle = 0;
  ASSERT_EQ(Page_AddImportedSheet(page_, a, 10, b_url, MEDIA_ALL, SHEET_FLAGS_IMPORTED, &b), 0);
  EXPECT_EQ(Page_AddImportedSheet(page_, b, 20, a_url, MEDIA_ALL, SHEET_FLAGS_IMPORTED, &cycle), -8)
      << "through another sheet";
  EXPECT_EQ(Page_AddImportedSheet(page_, a, 30, a_url, MEDIA_ALL, SHEET_FLAGS_IMPORTED, &cycle), -8)
      << "itself";
  EXPECT_EQ(cycle, 0u);
  EXPECT_EQ(S(b)->state, SHEET_TO_REQUEST);
  // Deactivated (as a restart does), the same rule's record is reused.
  Page_ActivateSheet(page_, b, 0);
  ASSERT_EQ(Page_AddImportedSheet(page_, a, 10, b_url, MEDIA_ALL, SHEET_FLAGS_IMPORTED, &again), 0);
  EXPECT_EQ(again, b);
  EXPECT_NE(S(b)->flags & SHEET_ACTIVE, 0u);
  EXPECT_EQ(Page_AddImportedSheet(page_, 0, 10, b_url, MEDIA_ALL, 0, &again), -5);
  // A sheet blocks until the page stops waiting for sheets.
  EXPECT_EQ(Page_IsSheetReady(page_, a), 0);
  page_->flags |= PAGE_SHEETS_NO_WAIT;
  EXPECT_EQ(Page_IsSheetReady(page_, a), 1);
  EXPECT_EQ(Page_AreSheetsReady(page_, 0), 1);
  EXPECT_EQ(Page_StepStyleSheets(page_), 1);
  page_->flags &= ~PAGE_SHEETS_NO_WAIT;
  // Builder-marked sheets can be left out of the test.
  S(a)->flags |= SHEET_BUILDER_MARK;
  S(b)->flags |= SHEET_BUILDER_MARK;
  EXPECT_EQ(Page_AreSheetsReady(page_, 1), 1);
  EXPECT_EQ(Page_AreSheetsReady(page_, 0), 0);
  Str_AtomRelease(a_url);
  Str_AtomRelease(b_url);
}

int g_restyles = 0;

TEST_F(PageSheetsTest, AddedRulesRestyleALaidOutPageAndARestartParsesAgain) {
  Page_SetSheetHooks(EmbeddedText, [](PageObject*) {
    ++g_restyles;
    return int32_t{0};
  });
  g_restyles = 0;
  embedded_[2] = "p { color: red }";
  embedded_[3] = "p { color: blue }";
  CellRef first = 0, second = 0;
  ASSERT_EQ(Page_AddEmbeddedSheet(page_, 2, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, &first), 0);
  EXPECT_EQ(Page_StepStyleSheets(page_), 1);
  EXPECT_EQ(g_restyles, 0) << "nothing laid out yet";
  page_->flags |= PAGE_LAYOUT_BEGUN;
  ASSERT_EQ(Page_AddEmbeddedSheet(page_, 3, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, &second), 0);
  EXPECT_EQ(Page_StepStyleSheets(page_), 1);
  EXPECT_EQ(g_restyles, 1);
  EXPECT_EQ(Page_StepStyleSheets(page_), 1);
  EXPECT_EQ(g_restyles, 1) << "no new rules, no restyle";

  // A restart brings every sheet back and parses it again; imports made by
  // the first pass are deactivated until it makes them again.
  StrAtom url = Str_AtomFromCStr("http://h.test/i.css");
  CellRef import = 0;
  ASSERT_EQ(Page_AddImportedSheet(page_, first, 5, url, MEDIA_ALL, SHEET_FLAGS_IMPORTED, &import),
            0);
  Str_AtomRelease(url);
  page_->flags |= PAGE_SHEETS_NO_WAIT;
  frame_->display.flags_b = CSS_INHIBIT_IMPORT;  // the import is not requested again
  EXPECT_EQ(Page_RestartStyleSheets(page_), 0);
  EXPECT_EQ(page_->flags & PAGE_SHEETS_NO_WAIT, 0u);
  EXPECT_EQ(S(first)->state, SHEET_COMPLETE);
  EXPECT_EQ(S(second)->state, SHEET_COMPLETE);
  EXPECT_EQ(S(import)->flags & SHEET_ACTIVE, 0u);
  EXPECT_EQ(S(import)->state, SHEET_IDLE);
  frame_->display.flags_b = 0;
}

// A sheet read a piece per pass is put together by the document layer once:
// the slices after read the text kept on its record, which goes when the
// sheet is complete or stopped. Each case reads its sheet until complete, or
// stops the page after two pieces.
int g_supplied = 0;
int PutTogether(PageObject* page, CellRef sheet, intptr_t owner, int first_pass) {
  if (g_embedded == nullptr || g_embedded->count(owner) == 0) return 0;
  ++g_supplied;
  const std::string text = (*g_embedded)[owner];  // as if joined from several children
  Page_SetSheetLoaded(page, sheet, text.data(), int32_t(text.size()), kUtf8, first_pass);
  if (!first_pass) Page_KeepSheetText(page, sheet, text.data(), int32_t(text.size()), kUtf8);
  return 1;
}

TEST_F(PageSheetsTest, ASheetReadInPiecesIsPutTogetherOnce) {
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  CssOwner owner = {};
  Page_FillCssOwner(page_, &owner);
  owner.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
  CssParser parser;
  ASSERT_EQ(Css_OpenParser(&parser, &env, &owner), 1);
  Page_SetStyleParser(page_, &parser);
  Page_SetSheetHooks(PutTogether, nullptr);
  e_.applied[ENG_SET_BUILDER_WORD_20] = 0;  // one piece per pass
  std::string style;
  for (int i = 0; i < 3000; ++i) style += ".k" + std::to_string(i) + " { color: #0000f0 }\n";
  for (const bool stop : {false, true}) {
    embedded_[2] = style;
    g_supplied = 0;
    CellRef r = 0;
    ASSERT_EQ(Page_AddEmbeddedSheet(page_, 2, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, &r), 0);
    int pieces = 0, steps = 0;
    while (Page_StepStyleSheets(page_) == 0 && ++steps < 10000) {
      if (S(r)->resume == 0) continue;  // the imports pass
      ++pieces;
      ASSERT_EQ(S(r)->state, SHEET_IMPORTS_DONE) << stop;
      EXPECT_NE(S(r)->text, nullptr) << stop;
      if (stop && pieces == 2) {
        Page_StopStyleSheets(page_);
        break;
      }
    }
    EXPECT_GT(pieces, 1) << stop;
    EXPECT_EQ(S(r)->state, SHEET_COMPLETE) << stop;
    EXPECT_EQ(S(r)->text, nullptr) << stop;
    EXPECT_EQ(g_supplied, 2) << stop << ": the imports pass and the first piece";
    Page_ActivateSheet(page_, r, 0);
  }
  Page_SetStyleParser(page_, nullptr);
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
}

// ---- Served over loopback ----

// python3's threading http.server on a folder, logging every path it is
// asked for and holding the answers under /slow/ back for half a second.
constexpr char kServer[] = R"(import http.server, sys, time
folder, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def __init__(self, *args, **kw):
        super().__init__(*args, directory=folder, **kw)
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        if self.path.startswith("/slow/"):
            time.sleep(0.5)
        super().do_GET()
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

int32_t CommitEverything(FrameRecord* f) {
  return Frm_CommitPendingLoad(f, 0, 0);
}

class ServedSheetsTest : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Fonts() = &fonts_;
    FillFakeFonts(&fonts_);
    g_embedded = &embedded_;
    Page_SetSheetHooks(EmbeddedText, nullptr);
    docs_.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.ui_tables[0] = &fonts_.ui;
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = CommitEverything;
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
  }
  void TearDown() override {
    if (parser_open_) Css_CloseParser(&parser_);
    if (env_open_) Css_FreeEnvironment(&env_);
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    Page_SetSheetHooks(nullptr, nullptr);
    g_embedded = nullptr;
    Fonts() = nullptr;
    PortDeviceTest::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("server.py", kServer);
    return server_.Start(
        {"python3", files_.folder() + "/server.py", files_.folder(), "{port}", Log()});
  }
  std::string Log() const { return files_.folder() + "/requests.log"; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  void Drain() {
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  // Service passes (the frame's tick steps the sheets) until `done` or ten
  // seconds of real time; with `sheets` the parse order is checked after
  // each.
  template <typename Done>
  bool RunUntil(Done done, bool sheets) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      Eng_RunEngine(&e_);
      if (sheets) CheckOrder();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void Navigate(const std::string& url) {
    LoadRequest r;
    std::memset(&r, 0, sizeof r);
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    ASSERT_EQ(Load_InitRequest(&r, &e_.loader_context, 0, LOAD_METHOD_GET, nullptr, atom, kUtf8,
                               nullptr),
              0);
    Str_AtomRelease(atom);
    Frm_LoadRequest(root_, nullptr, &r, 0);
    Load_FreeRequest(&r);
  }
  // The sheets in the order their rules must be parsed: each after its
  // imports, in document order.
  std::vector<CellRef> RulesOrder() {
    std::vector<CellRef> out;
    PageObject* p = &root_->page;
    for (CellRef c = Coll_TreeLinks(&p->store, p->sheets)->first_child; c != 0;
         c = Coll_TreeLinks(&p->store, c)->next)
      Post(p, c, &out);
    return out;
  }
  void Post(PageObject* p, CellRef c, std::vector<CellRef>* out) {
    for (CellRef k = Coll_TreeLinks(&p->store, c)->first_child; k != 0;
         k = Coll_TreeLinks(&p->store, k)->next)
      Post(p, k, out);
    out->push_back(c);
  }
  // No sheet's rules before an earlier active sheet that still waits.
  void CheckOrder() {
    bool waiting = false;
    for (CellRef c : RulesOrder()) {
      const StyleSheetRecord* s = Page_SheetAt(&root_->page, c);
      if (s->state == SHEET_COMPLETE) {
        EXPECT_FALSE(waiting) << "a sheet was parsed before an earlier one was complete";
      } else if ((s->flags & SHEET_ACTIVE) && s->state != SHEET_IDLE) {
        waiting = true;
      }
    }
  }
  // The colours of the rules in the order of their declarations.
  std::vector<uint32_t> ColoursInParseOrder() {
    std::map<int32_t, uint32_t> by_sequence;
    for (CssBucket* bucket : parser_.store.buckets) {
      for (; bucket != nullptr; bucket = bucket->next) {
        for (CssSelector* sel = bucket->first; sel != nullptr; sel = sel->next_in_bucket) {
          for (CssRuleEntry* e = sel->rules; e != nullptr; e = e->next_of_selector) {
            for (CssDeclaration* d = e->declarations->first; d != nullptr; d = d->next)
              if (d->value != nullptr) by_sequence[d->sequence] = d->value->value.record.value;
          }
        }
      }
    }
    std::vector<uint32_t> out;
    // Only the test's own colours: the built-in sheet has rules for P too.
    for (const auto& [sequence, colour] : by_sequence)
      if (colour < 0x100 && (colour & 0xF) == 1) out.push_back(colour);
    return out;
  }

  FakeFonts fonts_;
  FrameDocumentHooks docs_ = {};
  EngineInstance e_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
  PythonFiles files_;
  sslpeer::Server server_;
  std::map<intptr_t, std::string> embedded_;
  CssEnvironment env_;
  CssOwner owner_ = {};
  CssParser parser_;
  bool env_open_ = false, parser_open_ = false;
};

TEST_F(ServedSheetsTest, SheetsArrivingOutOfOrderAreParsedInDocumentOrder) {
  ASSERT_TRUE(StartServer()) << "python3's http.server did not start";
  files_.Write("page.html", "<html><body><p>styled</p></body></html>\n");
  mkdir((files_.folder() + "/slow").c_str(), 0755);
  files_.Write("slow/a.css", "@import url(/c.css);\np { color: #0000a1 }\n");
  // c is long as well: read in pieces from its body decoded once.
  std::string long_c;
  for (int i = 0; i < 3000; ++i) long_c += ".g" + std::to_string(i) + " { color: #0000f0 }\n";
  files_.Write("c.css", long_c + "p { color: #0000c1 }\n");
  files_.Write("b.css", "@import \"b.css\";\n@import url(d.css);\np { color: #0000b1 }\n");
  files_.Write("d.css", "@import url(/b.css) screen;\np { color: #0000d1 }\n");
  files_.Write("print.css", "p { color: #00ffff }\n");
  // The STYLE sheet is long: with no time to spare it is read a piece per
  // pass, and the sheets after it still wait for it.
  std::string style;
  for (int i = 0; i < 3000; ++i) style += ".f" + std::to_string(i) + " { color: #0000f0 }\n";
  embedded_[2] = style + "p { color: #0000e1 }";

  Navigate(Url("/page.html"));
  ASSERT_TRUE(RunUntil([&] { return (root_->flags & FRAME_DOCUMENT) && root_->pending_load == 0; },
                       false));
  PageObject* page = &root_->page;
  ASSERT_NE(page->flags & PAGE_LISTS, 0u);
  root_->display.media_mask = kScreen;

  Css_InitEnvironment(&env_, nullptr);
  env_open_ = true;
  Page_FillCssOwner(page, &owner_);
  owner_.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
  ASSERT_EQ(Css_OpenParser(&parser_, &env_, &owner_), 1);
  parser_open_ = true;
  Page_SetStyleParser(page, &parser_);

  // LINK a (slow), STYLE, LINK b (fast), LINK for print.
  CellRef sheets[4] = {};
  for (const auto& [index, url] : {std::pair{0, "/slow/a.css"}, {2, "/b.css"}, {3, "/print.css"}}) {
    StrAtom atom = Str_AtomFromCStr(Url(url).c_str());
    ASSERT_EQ(Page_AddLinkedSheet(page, index + 1, atom, index == 3 ? kPrint : uint32_t{MEDIA_ALL},
                                  SHEET_FLAGS_LINKED, &sheets[index]),
              0);
    Str_AtomRelease(atom);
    if (index == 0) {
      ASSERT_EQ(Page_AddEmbeddedSheet(page, 2, MEDIA_ALL, SHEET_FLAGS_EMBEDDED, &sheets[1]), 0);
    }
  }
  EXPECT_EQ(Page_AreSheetsReady(page, 0), 0);
  e_.applied[ENG_SET_BUILDER_WORD_20] = 0;
  int in_pieces = 0, linked_in_pieces = 0, kept = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        in_pieces += Page_SheetAt(page, sheets[1])->resume > 0;
        for (CellRef c : RulesOrder()) {
          const StyleSheetRecord* s = Page_SheetAt(page, c);
          if ((s->flags & SHEET_KIND_MASK) != SHEET_EMBEDDED && s->resume > 0) {
            ++linked_in_pieces;
            kept += s->text != nullptr;
          }
        }
        return Page_AreSheetsReady(page, 0) == 1;
      },
      true));
  EXPECT_GT(in_pieces, 2);
  EXPECT_GT(linked_in_pieces, 2);
  EXPECT_EQ(kept, linked_in_pieces) << "a linked sheet read in part keeps its decoded body";
  EXPECT_EQ(Page_StepStyleSheets(page), 1);

  // c (imported by a), a, the STYLE element, d (imported by b), b.
  EXPECT_EQ(ColoursInParseOrder(),
            (std::vector<uint32_t>{0x0000c1, 0x0000a1, 0x0000e1, 0x0000d1, 0x0000b1}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Page_SheetAt(page, sheets[i])->state, SHEET_COMPLETE);
  EXPECT_EQ(Page_SheetAt(page, sheets[3])->state, SHEET_IDLE) << "print stays idle";

  // Every sheet was fetched once; the cycles were never requested.
  std::ifstream log(Log());
  std::map<std::string, int> asked;
  for (std::string line; std::getline(log, line);) ++asked[line];
  EXPECT_EQ(asked["/b.css"], 1);
  EXPECT_EQ(asked["/slow/a.css"], 1);
  EXPECT_EQ(asked["/c.css"], 1);
  EXPECT_EQ(asked["/d.css"], 1);
  EXPECT_EQ(asked.count("/print.css"), 0u);
}

}  // namespace
}  // namespace pagetest
