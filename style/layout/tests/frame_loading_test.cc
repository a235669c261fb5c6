// Frameset documents on a real engine frame of the headless screen: the
// full formatting pass makes the frameset's grid and sub-frames (child views
// of the page view window), hands them to the frame boxes and loads every
// frame's source; sources that cannot be loaded show the empty built-in
// document.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "engine/layout_page.h"
#include "engine/navigation.h"
#include "engine/tests/headless_view.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/frame_loading.h"
#include "style/layout/replaced_boxes.h"

namespace {

// The document the hook hands out.
struct FakeDocument {
  std::string text;
  StrAtom base = nullptr;
  const SchemeRegistry* schemes = nullptr;
  bool present = true;
};
FakeDocument* g_doc = nullptr;

int DocumentHook(RenderTree*, LayFrameDocument* out) {
  if (!g_doc || !g_doc->present) return 0;
  out->text = g_doc->text.data();
  out->textLength = static_cast<int32_t>(g_doc->text.size());
  out->baseUrl = g_doc->base;
  out->charset = 0;
  out->schemes = g_doc->schemes;
  return 1;
}

bool g_displayed = true;
const LayoutPageOps kShownOps = [] {
  LayoutPageOps ops = {};
  ops.viewDisplayed = [](const RenderTree*) { return g_displayed ? 1 : 0; };
  return ops;
}();

// Child-load hook answers the tests choose; kDefer hands over to the
// engine's own.
constexpr int32_t kDefer = 1;
int32_t g_hook_answer = kDefer;
int g_hook_calls = 0;
uint32_t g_hook_flags = 0;
bool g_hook_had_url = false;
int32_t (*g_engine_hook)(FrameRecord*, FrameRecord*, uint32_t, StrAtom, int32_t, int32_t, int32_t,
                         int32_t) = nullptr;
int32_t ChildLoad(FrameRecord* parent, FrameRecord* child, uint32_t flags, StrAtom url,
                  int32_t charset, int32_t a, int32_t b, int32_t mode) {
  ++g_hook_calls;
  g_hook_flags = flags;
  g_hook_had_url = url != nullptr;
  if (g_hook_answer != kDefer) return g_hook_answer;
  return g_engine_hook(parent, child, flags, url, charset, a, b, mode);
}

class FrameLoadingTest : public HeadlessViewTest {
 protected:
  void SetUp() override {
    HeadlessViewTest::SetUp();
    if (HasFatalFailure()) return;
    g_doc = &doc_;
    g_displayed = true;
    g_hook_answer = kDefer;
    g_hook_calls = 0;
    doc_.base = Str_AtomFromCStr("http://127.0.0.1:8000/dir/index.html");
    doc_.schemes = &e_.schemes;
    Lay_InstallFrameDocumentHook(DocumentHook);
    Page_InstallLayoutOps(&kShownOps);
    g_engine_hook = frame_->frame_class->child_load_hook;
    frame_->frame_class->child_load_hook = ChildLoad;
    tree_ = &vp_->tree;
    // Child views are made under the page view window itself.
    saved_host_window_ = frame_->host_window;
    frame_->host_window = frame_->draw.host_window = &window_;  // as the engine keeps both
  }
  void TearDown() override {
    while (frame_->first_child) Frm_ResetTree(frame_->first_child, FRAME_RESET_DESTROY);
    frame_->host_window = frame_->draw.host_window = saved_host_window_;
    frame_->frame_class->child_load_hook = g_engine_hook;
    Page_InstallLayoutOps(nullptr);
    Lay_InstallFrameDocumentHook(nullptr);
    if (doc_.base) Str_AtomRelease(doc_.base);
    g_doc = nullptr;
    HeadlessViewTest::TearDown();
  }

  // Appends text to the document and gives its place and length.
  void Span(const char* text, BoxWord* place, BoxWord* length) {
    *place = static_cast<BoxWord>(doc_.text.size());
    *length = static_cast<BoxWord>(std::strlen(text));
    doc_.text += text;
    doc_.text += ' ';
  }
  CellRef Frameset(CellRef parent, const char* rows, const char* cols, int32_t color = 0,
                   int32_t border = 1) {
    BoxWord words[FRAMESET_WORDS] = {};
    if (rows) Span(rows, &words[2], &words[3]);
    if (cols) Span(cols, &words[4], &words[5]);
    words[6] = color;
    words[7] = border;
    CellRef record = 0;
    int ok = parent ? Lay_AddFrameset(tree_, parent, nullptr, words, &record)
                    : Lay_AddFramesetRoot(tree_, words, &record);
    EXPECT_EQ(ok, 1);
    return record;
  }
  CellRef Frame(CellRef parent, const char* name, const char* source, int32_t color = 0,
                int32_t no_resize = 0) {
    BoxWord words[FRAME_WORDS] = {};
    if (name) Span(name, &words[2], &words[3]);
    if (source) Span(source, &words[7], &words[8]);
    words[9] = color;
    words[10] = 1;
    words[11] = no_resize;
    CellRef record = 0;
    EXPECT_EQ(Lay_AddFrame(tree_, parent, nullptr, words, &record), 1);
    return record;
  }
  CellRef BoxOf(CellRef record) { return Box_GetRef(tree_, record, ELEM_PRINCIPAL); }
  FrameRecord* SubframeOf(CellRef record) {
    return reinterpret_cast<FrameRecord*>(Box_GetWord(tree_, BoxOf(record), 1));
  }
  static std::vector<FrameRecord*> Children(FrameRecord* frame) {
    std::vector<FrameRecord*> out;
    for (FrameRecord* c = frame->first_child; c; c = c->next_sibling) out.push_back(c);
    return out;
  }
  static std::string Text(StrAtom atom) { return atom ? Str_AtomText(atom) : "(none)"; }

  FakeDocument doc_;
  RenderTree* tree_ = nullptr;
  void* saved_host_window_ = nullptr;
};

TEST_F(FrameLoadingTest, TwoByTwoWithThreeFramesMakesFourSubframes) {
  CellRef set = Frameset(0, "50%,*", "100,*", 0x111111, 1);
  CellRef a = Frame(set, "left", "a.html", 0x222222);
  CellRef b = Frame(set, "empty", nullptr, 0x333333);
  CellRef c = Frame(set, nullptr, "c.html", 0x444444, 1);
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);

  EXPECT_TRUE(tree_->flags & RT_FRAMES_LOADED);
  EXPECT_TRUE(frame_->flags & FRAME_OUTER_FRAMESET);
  EXPECT_TRUE(frame_->flags & FRAME_CHILD_VIEWS_SHOWN);
  const DocFrameGrid& grid = frame_->grid;
  ASSERT_NE(grid.entries, nullptr);
  EXPECT_EQ(grid.column_count, 2);
  EXPECT_EQ(grid.row_count, 2);
  EXPECT_EQ(Text(grid.rows), "50%,*");
  EXPECT_EQ(Text(grid.cols), "100,*");
  // Columns "100,*", rows "50%,*": pixels 0, percent 1, relative 2. The
  // rows' entries come first.
  const DocFrameGridEntry* rows = grid.entries;
  const DocFrameGridEntry* columns = grid.entries + grid.row_count;
  auto edge = [](const DocFrameGridEntry& e, int word) {
    int32_t words[3];
    Frm_UnpackGridEdge(e.word, words);
    return words[word];
  };
  EXPECT_EQ(columns[0].value, 100);
  EXPECT_EQ(columns[0].unit, 0);
  EXPECT_EQ(columns[1].unit, 2);
  EXPECT_EQ(rows[0].value, 50);
  EXPECT_EQ(rows[0].unit, 1);
  EXPECT_EQ(rows[1].unit, 2);
  // Edges: column 0 last from the third frame, column 1 from the second;
  // row 0 from the second frame, and row 1 from the frame in its first
  // cell (not the default edge), its no-resize carried over.
  EXPECT_EQ(edge(columns[0], 0), 0x444444);
  EXPECT_EQ(edge(columns[0], 1), 1);
  EXPECT_EQ(edge(columns[1], 0), 0x333333);
  EXPECT_EQ(edge(rows[0], 0), 0x333333);
  EXPECT_EQ(edge(rows[1], 0), 0x444444);
  EXPECT_EQ(edge(rows[1], 1), 1);
  // The host's layout record takes the columns first, each with its edge.
  FrameLayoutRecord* layout = Frm_BuildFrameLayout(frame_);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->first_count, 2);
  EXPECT_EQ(layout->second_count, 2);
  EXPECT_EQ(layout->entries[0].value, 100);
  EXPECT_EQ(layout->entries[0].words[0], 0x444444);
  EXPECT_EQ(layout->entries[0].words[1], 1);
  EXPECT_EQ(layout->entries[2].value, 50);
  EXPECT_EQ(layout->entries[2].unit, 1);
  EXPECT_EQ(layout->entries[3].words[0], 0x444444);
  Mem_Free(layout);

  std::vector<FrameRecord*> children = Children(frame_);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(SubframeOf(a), children[0]);
  EXPECT_EQ(SubframeOf(b), children[1]);
  EXPECT_EQ(SubframeOf(c), children[2]);

  // Names and resolved sources; a frame without a source shows the empty
  // built-in document under "about:blank".
  EXPECT_EQ(Text(children[0]->name), "left");
  EXPECT_EQ(Text(children[0]->source_url), "http://127.0.0.1:8000/dir/a.html");
  EXPECT_FALSE(children[0]->flags & FRAME_PLACEHOLDER);
  EXPECT_EQ(Text(children[1]->name), "empty");
  EXPECT_EQ(children[1]->source_url, nullptr);
  EXPECT_TRUE(children[1]->flags & FRAME_PLACEHOLDER);
  EXPECT_EQ(Text(children[2]->name), "(none)");
  EXPECT_EQ(Text(children[2]->source_url), "http://127.0.0.1:8000/dir/c.html");
  EXPECT_EQ(g_hook_calls, 3);
  EXPECT_TRUE(g_hook_flags & LAY_FRAME_SOURCE_LOAD);

  // Once loaded the frameset is never built again.
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(Children(frame_).size(), 4u);
  EXPECT_EQ(g_hook_calls, 3);
  // The sliced step never formats a frameset.
  EXPECT_EQ(Lay_FormatContent(tree_), 1);
}

TEST_F(FrameLoadingTest, NestedFramesetsGetTheirOwnGrids) {
  CellRef outer = Frameset(0, nullptr, "*,*");
  CellRef left = Frame(outer, "l", "l.html");
  CellRef inner = Frameset(outer, "*,*,*", nullptr);
  Frame(inner, "r1", "r1.html");
  Frame(inner, "r2", nullptr);
  // The pass that ends a document's build, which formats nothing else,
  // builds the frameset too.
  const int32_t end_of_build[1] = {1};
  ASSERT_EQ(Lay_FinishFormatPass(tree_, end_of_build), 1);

  std::vector<FrameRecord*> top = Children(frame_);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(SubframeOf(left), top[0]);
  FrameRecord* nested = SubframeOf(inner);
  ASSERT_EQ(nested, top[1]);
  EXPECT_TRUE(nested->flags & FRAME_NESTED_FRAMESET);
  EXPECT_FALSE(nested->flags & FRAME_OUTER_FRAMESET);
  ASSERT_NE(nested->grid.entries, nullptr);
  EXPECT_EQ(nested->grid.column_count, 1);
  EXPECT_EQ(nested->grid.row_count, 3);
  std::vector<FrameRecord*> inside = Children(nested);
  ASSERT_EQ(inside.size(), 3u);  // one cell left without a frame
  EXPECT_EQ(Text(inside[0]->name), "r1");
  EXPECT_TRUE(inside[1]->flags & FRAME_PLACEHOLDER);
}

// A frameset without rows and cols is one cell; one with too many cells
// for any view makes none and is no failure.
TEST_F(FrameLoadingTest, GridShapes) {
  struct Case {
    const char* rows;
    const char* cols;
    int children;
  };
  const Case cases[] = {
      {nullptr, nullptr, 1},
      {"", "", 1},
      {"10,20,30", "*", 3},
      {"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rows ? c.rows : "-") + " / " + (c.cols ? c.cols : "-"));
    ASSERT_EQ(Page_OpenViewport(vp_), 1);  // a new render tree
    frame_->flags &= ~(FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET);
    while (frame_->first_child) Frm_ResetTree(frame_->first_child, FRAME_RESET_DESTROY);
    Frameset(0, c.rows, c.cols);
    EXPECT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
    EXPECT_EQ(static_cast<int>(Children(frame_).size()), c.children);
  }
}

TEST_F(FrameLoadingTest, NothingIsBuiltWithoutADocumentOrAShownView) {
  CellRef set = Frameset(0, "*,*", nullptr);
  Frame(set, "a", "a.html");
  g_displayed = false;
  EXPECT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(frame_->first_child, nullptr);
  g_displayed = true;
  doc_.present = false;
  EXPECT_EQ(Lay_FinishFormatPass(tree_, nullptr), 0);
  EXPECT_EQ(frame_->first_child, nullptr);
  EXPECT_FALSE(tree_->flags & RT_FRAMES_LOADED);
  // Once the document is there the frames come.
  doc_.present = true;
  EXPECT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  EXPECT_EQ(Children(frame_).size(), 2u);
}

// One frame's source by the child-load hook's answer.
TEST_F(FrameLoadingTest, FrameSourceByHookAnswer) {
  struct Case {
    const char* name;
    const char* source;
    int32_t hook;
    int result;
    bool placeholder;
    const char* url;
  };
  const Case cases[] = {
      {"handled by the hook", "x.html", 0, 1, false, "http://127.0.0.1:8000/dir/x.html"},
      {"loaded by request", "x.html", kDefer, 1, false, "http://127.0.0.1:8000/dir/x.html"},
      {"no source", nullptr, kDefer, 1, true, nullptr},
      {"refused by the hook", "y.html", -1, 1, true, "http://127.0.0.1:8000/dir/y.html"},
      {"out of memory", "y.html", -6, 0, false, "http://127.0.0.1:8000/dir/y.html"},
      {"does not resolve", "relative.html", kDefer, 1, true, nullptr},
  };
  CellRef set = Frameset(0, "*", nullptr);
  Frame(set, "only", nullptr);
  g_hook_answer = 0;
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  FrameRecord* sub = frame_->first_child;
  ASSERT_NE(sub, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sub->flags &= ~FRAME_PLACEHOLDER;
    BoxWord words[FRAME_WORDS] = {};
    words[1] = reinterpret_cast<BoxWord>(sub);
    Span("named", &words[2], &words[3]);
    if (c.source) Span(c.source, &words[7], &words[8]);
    g_hook_answer = c.hook;
    // Without a base a relative source cannot be resolved.
    StrAtom base = doc_.base;
    if (std::strcmp(c.name, "does not resolve") == 0) doc_.base = nullptr;
    EXPECT_EQ(Lay_LoadFrameSource(tree_, words), c.result);
    EXPECT_EQ((sub->flags & FRAME_PLACEHOLDER) != 0, c.placeholder);
    EXPECT_EQ(Text(sub->source_url), c.url ? c.url : "(none)");
    EXPECT_EQ(g_hook_had_url, c.url != nullptr);
    EXPECT_EQ(Text(sub->name), "named");
    doc_.base = base;
  }
  // Without a sub-frame there is nothing to load.
  BoxWord none[FRAME_WORDS] = {};
  EXPECT_EQ(Lay_LoadFrameSource(tree_, none), 1);
}

// A frame whose words name no text of the document (a view's own frame for
// content it loads itself) loads without the document; one that names its
// name or source cannot.
TEST_F(FrameLoadingTest, OnlyAFrameNamingDocumentTextNeedsTheDocument) {
  CellRef set = Frameset(0, "*", nullptr);
  Frame(set, "only", nullptr);
  g_hook_answer = 0;
  ASSERT_EQ(Lay_FinishFormatPass(tree_, nullptr), 1);
  FrameRecord* sub = frame_->first_child;
  ASSERT_NE(sub, nullptr);
  doc_.present = false;
  g_hook_answer = kDefer;
  BoxWord words[FRAME_WORDS] = {};
  words[1] = reinterpret_cast<BoxWord>(sub);
  g_hook_calls = 0;
  EXPECT_EQ(Lay_LoadFrameSource(tree_, words), 1);
  EXPECT_EQ(g_hook_calls, 1);
  EXPECT_FALSE(g_hook_had_url);
  Span("named", &words[2], &words[3]);
  g_hook_calls = 0;
  EXPECT_EQ(Lay_LoadFrameSource(tree_, words), 0);
  EXPECT_EQ(g_hook_calls, 0);
  doc_.present = true;
}

}  // namespace
