// Script-written text, markup fragments and node ranges on live HTML
// documents: a memory load parsed by the HTML builder through the parse
// driver, a page module whose scripts are lists of writes, and a layout
// handler that records what it is told. Each edited tree is compared with
// the serialised tree of the page written in its final form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_dom.h"
#include "markup/layout_handler.h"
#include "markup/script_text.h"
#include "markup/tests/doc_fixture.h"
#include "markup/tests/write_scripts.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/clock.h"

namespace {

class ScriptTextTest : public DocLoadFixture {
 protected:
  void InitBuilder() override {
    ASSERT_EQ(Doc_InitHtmlBuilder(&html_, &schemes_, &text_options_, &callbacks_, &vocabularies_,
                                  settings_),
              1);
  }
  void TermBuilder() override { Doc_TermHtmlBuilder(&html_); }

  void SetUp() override {
    DocLoadFixture::SetUp();
    if (HasFatalFailure()) return;
    chain_.frame = &frame_;
    frame_hooks_.context = this;
    frame_hooks_.layout_binding = [](void* self, void*) -> LayoutBinding* {
      auto* t = static_cast<ScriptTextTest*>(self);
      if (!t->layout_on_) return nullptr;
      t->binding_.document = t->chain_.current;
      t->binding_.tree = &t->chain_.current->tree;
      return &t->binding_;
    };
    frame_hooks_.load_written_text = [](void* self, void*, StrAtom url, int32_t type, StrBuf text,
                                        int32_t, uint32_t flags) {
      auto* t = static_cast<ScriptTextTest*>(self);
      std::string body = text != nullptr ? std::string(static_cast<const char*>(*text),
                                                       size_t(Str_BufLength(text)))
                                         : std::string();
      t->loaded_.push_back({url != nullptr ? Str_AtomText(url) : "", type, body, flags});
      return 1;
    };
    pool_.frames = &frame_hooks_;
    script_hooks_ = module_.Hooks(
        [](void* self) { return static_cast<ScriptTextTest*>(self)->chain_.current; }, this);
    pool_.scripts = &script_hooks_;
    Doc_LayoutHandlerClear(&layout_);
    binding_.handler = &layout_;
  }
  void TearDown() override {
    Doc_ChainClear(&chain_);
    DocLoadFixture::TearDown();
  }



  // ---- Documents ----
  // forced: the load's charset (-2: found from the bytes, once enough came).
  LoadHandle Begin(int32_t forced = -2) {
    LoadHandle h = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/page.html"), MIME_TEXT_HTML,
                                   forced, 0, &h),
              0);
    handles_.push_back(h);
    EXPECT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
    return h;
  }
  // A new document that has parsed `first` and waits for the rest.
  LoadHandle BeginLoading(const std::string& first) {
    Doc_ChainClear(&chain_);
    LoadHandle h = Begin(CS_UTF8);
    Load_AppendMemoryData(h, first.data(), int32_t(first.size()));
    Service(3);
    return h;
  }
  // A document that has begun "<p>" with two write levels of empty scripts.
  LoadHandle BeginWithTwoLevels(intptr_t* outer, intptr_t* inner) {
    LoadHandle h = BeginLoading("<p>");
    DocumentRecord* r = chain_.current;
    Doc_PushScriptLevel(r, "", 0, 1, CS_UTF8, DOC_SCRIPT_DEFAULT_MODULE, 0);
    Doc_PushScriptLevel(r, "", 0, 1, CS_UTF8, DOC_SCRIPT_DEFAULT_MODULE, 0);
    *outer = r->levels[0].script;
    *inner = r->levels[1].script;
    return h;
  }
  // Parses the page fed in pieces cut at `cuts`, running its scripts.
  std::string Parse(const std::string& page, const std::vector<size_t>& cuts = {}) {
    Doc_ChainClear(&chain_);
    LoadHandle h = Begin();
    size_t at = 0;
    for (size_t cut : cuts) {
      if (cut <= at || cut >= page.size()) continue;
      Load_AppendMemoryData(h, page.data() + at, int32_t(cut - at));
      at = cut;
      Service(4);
    }
    Load_AppendMemoryData(h, page.data() + at, int32_t(page.size() - at));
    Load_FinishMemoryData(h);
    EXPECT_EQ(Run(), 1);
    return Markup();
  }
  void Service(int passes) {
    for (int i = 0; i < passes; i++) {
      Load_Service(&loader_, nullptr);
      int32_t wake = 0x7FFFFFFF;
      Doc_ChainService(&chain_, &wake);
    }
  }
  std::string Markup(CellRef node = 0) {
    DomTree* tree = &chain_.current->tree;
    if (node == 0) node = Doc_RootElement(tree);
    StrBuf buf = nullptr;
    if (Doc_SerializeRange(tree, node, 0, DOC_SERIALIZE_OUTER, &buf) != 0) return "<failed>";
    std::string out(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
    Mem_FreeBuffer(buf);
    return out;
  }
  // The markup of a page without scripts, parsed the ordinary way.
  std::string Plain(const std::string& page) {
    bool on = module_.enabled;
    module_.enabled = false;
    std::string out = Parse(page);
    module_.enabled = on;
    return out;
  }
  DomTree* Tree() { return &chain_.current->tree; }
  CellRef Body() {
    CellRef html = Doc_RootElement(Tree());
    return Coll_TreeLinks(&Tree()->store, Coll_TreeLinks(&Tree()->store, html)->first_child)->next;
  }
  CellRef Child(CellRef parent, int index) {
    CellRef n = Coll_TreeLinks(&Tree()->store, parent)->first_child;
    while (n != 0 && index-- > 0) n = Coll_TreeLinks(&Tree()->store, n)->next;
    return n;
  }

  struct Loaded {
    std::string url;
    int32_t type;
    std::string text;
    uint32_t flags;
  };

  HtmlSinkHandler html_;
  DocumentClass html_class_ = {nullptr, nullptr};
  DocTypePair pair_ = {&html_.base, &html_class_};
  int frame_ = 0;
  DocFrameHooks frame_hooks_{};
  DocScriptHooks script_hooks_{};
  write_scripts::Module module_;
  bool layout_on_ = false;
  LayoutHandler layout_;
  LayoutBinding binding_{};
  std::vector<Loaded> loaded_;
};

// ---- Write levels ----

TEST_F(ScriptTextTest, WrittenTextTakesThePlaceOfTheScript) {
  struct Case {
    const char* page;   // with scripts
    const char* final;  // the same page written out
  } cases[] = {
      {"<p>a<script>{b}x{/b}</script>c</p>", "<p>a<script>{b}x{/b}</script><b>x</b>c</p>"},
      // Writes split inside a tag: the parser waits for the rest.
      {"<p>a<script>{b|}x{/|b}|y</script>c</p>", "<p>a<script>{b|}x{/|b}|y</script><b>x</b>yc</p>"},
      // A script in written text runs as the next level, before the rest.
      {"<div><script>1{script}2|3{/script}4</script>5</div>",
       "<div><script>1{script}2|3{/script}4</script>1<script>23</script>2345</div>"},
      // Written text that opens an element the page then goes on in.
      {"<script>{div id=w}</script>in</div>after",
       "<script>{div id=w}</script><div id=w>in</div>after"},
      // A script at the very end of the input still writes.
      {"<p>x</p><script>{i}end{/i}</script>", "<p>x</p><script>{i}end{/i}</script><i>end</i>"},
  };
  for (const Case& c : cases) {
    std::string expected = Plain(c.final);
    EXPECT_EQ(Parse(c.page), expected) << c.page;
    EXPECT_EQ(chain_.current->flags & (DOC_ENDED | DOC_FAILED | DOC_WRITE_LEVELS), DOC_ENDED);
    for (write_scripts::Script* s : module_.scripts) EXPECT_TRUE(s->released) << c.page;
    // The page cut at every position gives the same tree.
    std::string page = c.page;
    for (size_t cut = 1; cut < page.size(); cut++)
      ASSERT_EQ(Parse(page, {cut}), expected) << c.page << " cut at " << cut;
  }
}

TEST_F(ScriptTextTest, WritesCutAtEveryPositionBuildTheSameTree) {
  const std::string written = "{p class=x}a&amp;{b}b{/b}c{br}{!-- n --}d";
  std::string expected =
      Plain("<div><script>" + written + "</script><p class=x>a&amp;<b>b</b>c<br><!-- n -->d</div>");
  for (size_t cut = 0; cut <= written.size(); cut++) {
    std::string page = "<div><script>" + written.substr(0, cut) + "|" + written.substr(cut) +
                       "</script></div>";
    std::string got = Parse(page);
    // The SCRIPT element keeps its own text, with the cut: compare what follows it.
    ASSERT_EQ(got.substr(got.find("</script>")), expected.substr(expected.find("</script>")))
        << "cut at " << cut;
  }
}

TEST_F(ScriptTextTest, LevelsNestAtMostFourDeep) {
  Doc_ChainClear(&chain_);
  Begin();
  DocumentRecord* r = chain_.current;
  for (int i = 0; i < 5; i++) {
    std::string text = "w" + std::to_string(i);
    EXPECT_EQ(Doc_PushScriptLevel(r, text.data(), int32_t(text.size()), 1, CS_UTF8,
                                  DOC_SCRIPT_DEFAULT_MODULE, 0),
              1);
  }
  EXPECT_EQ(r->levelCount, DOC_WRITE_LEVEL_MAX);
  EXPECT_EQ(module_.scripts.size(), size_t(DOC_WRITE_LEVEL_MAX));
  // A SCRIPT in the innermost level's text is kept and not run.
  intptr_t innermost = r->levels[DOC_WRITE_LEVEL_MAX - 1].script;
  EXPECT_EQ(Doc_Write(r, "<script>{b}x{/b}</script>", 25, CS_UTF8, innermost, nullptr), 0);
  EXPECT_EQ(module_.scripts.size(), size_t(DOC_WRITE_LEVEL_MAX));
  EXPECT_EQ(r->levelCount, DOC_WRITE_LEVEL_MAX);
  EXPECT_TRUE(r->flags & DOC_WRITE_LEVELS);
  EXPECT_EQ(Doc_FindScriptLevel(r, reinterpret_cast<intptr_t>(module_.scripts[2])), 2);
  EXPECT_EQ(Doc_IsScriptLevel(r, 12345), 0);
  Doc_DropScriptLevels(r);
  EXPECT_EQ(r->levelCount, 0);
  EXPECT_EQ(r->writeModule, nullptr);
  EXPECT_FALSE(r->flags & DOC_WRITE_LEVELS);
  for (write_scripts::Script* s : module_.scripts) EXPECT_TRUE(s->released);
  // A page without the module runs nothing and still answers 1.
  module_.enabled = false;
  EXPECT_EQ(Doc_PushScriptLevel(r, "x", 1, 1, CS_UTF8, DOC_SCRIPT_DEFAULT_MODULE, 0), 1);
  EXPECT_EQ(r->levelCount, 0);
}

TEST_F(ScriptTextTest, OuterLevelWaitsForTheInnerOne) {
  intptr_t outer = 0, inner = 0;
  LoadHandle h = BeginWithTwoLevels(&outer, &inner);
  DocumentRecord* r = chain_.current;
  // The inner level holds a cut tag: its feed keeps the text.
  EXPECT_EQ(Doc_Write(r, "<b", 2, CS_UTF8, inner, nullptr), 0);
  ASSERT_NE(r->levels[1].pending, nullptr);
  EXPECT_EQ(Doc_Write(r, "O", 1, CS_UTF8, outer, nullptr), -2);
  EXPECT_EQ(Doc_FlushScriptLevel(r, outer), -2);
  // The tag is taken; text at the end waits for what follows it.
  EXPECT_EQ(Doc_Write(r, ">I", 2, CS_UTF8, inner, nullptr), -2);
  EXPECT_STREQ(static_cast<const char*>(*r->levels[1].pending), "I");
  EXPECT_EQ(Doc_FlushScriptLevel(r, inner), 0);
  // The inner level ends: the outer one's text follows.
  EXPECT_EQ(Doc_PopScriptLevel(r), 1);
  EXPECT_EQ(Doc_FlushScriptLevel(r, outer), 0);
  EXPECT_EQ(Doc_FlushScriptLevel(r, 999), 0);  // no level
  // The outermost level's leftover goes ahead of the rest of the input.
  EXPECT_EQ(Doc_Write(r, "<i", 2, CS_UTF8, outer, nullptr), -2);
  EXPECT_EQ(Doc_PopScriptLevel(r), 1);
  EXPECT_FALSE(r->flags & DOC_WRITE_LEVELS);
  Load_AppendMemoryData(h, ">rest", 5);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Markup(), Plain("<p><b>IO<i>rest"));
}

TEST_F(ScriptTextTest, InnerLeftoverGoesAheadOfTheOuterText) {
  intptr_t outer = 0, inner = 0;
  LoadHandle h = BeginWithTwoLevels(&outer, &inner);
  DocumentRecord* r = chain_.current;
  EXPECT_EQ(Doc_Write(r, "tail", 4, CS_UTF8, outer, nullptr), -2);
  EXPECT_EQ(Doc_Write(r, "<em", 3, CS_UTF8, inner, nullptr), 0);
  EXPECT_EQ(Doc_PopScriptLevel(r), 1);
  EXPECT_STREQ(static_cast<const char*>(*r->levels[0].pending), "<emtail");
  EXPECT_EQ(Doc_Write(r, ">", 1, CS_UTF8, outer, nullptr), 0);
  Doc_PopScriptLevel(r);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Markup(), Plain("<p><emtail>"));
}

TEST_F(ScriptTextTest, ScriptLinesAndWrittenSourcePositions) {
  Parse("<p>\n\n<script>x</script>\n<script>y</script>");
  EXPECT_EQ(module_.firstLines, (std::vector<int32_t>{3, 4}));
  // Written text counts no lines and has no source positions; the page's
  // own text after it keeps its places.
  module_.firstLines.clear();
  const std::string page = "<p>\n<script>{i}a\n\n\n{/i}</script>\n<script>{u}y{/u}</script><b>z</b>";
  Parse(page);
  ASSERT_EQ(module_.firstLines.size(), 2u);
  EXPECT_EQ(module_.firstLines[0], 2);
  EXPECT_EQ(module_.firstLines[1], 6);
  EXPECT_EQ(Tree()->sourceOffsetBase, int32_t(page.size()));
}

// A script's first line counts every line end before it, LF, CR LF or CR
// alone, however the page came in pieces.
TEST_F(ScriptTextTest, ScriptLinesCountEveryLineEndStyle) {
  const struct {
    const char* page;
    int32_t line;
  } cases[] = {
      {"<p>a\nb\nc\n<script>x</script>", 4},
      {"<p>a\r\nb\r\n<script>x</script>", 3},
      {"<p>a\rb\r<script>x</script>", 3},
      {"<p>a\nb\r\nc\rd\n\n<script>x</script>", 6},
      {"<p>no line end <script>x</script>", 1},
  };
  for (const auto& c : cases) {
    const std::string page = c.page;
    const size_t script = page.find("<script>");
    for (size_t cut = 0; cut <= script; ++cut) {
      SCOPED_TRACE(page + " cut at " + std::to_string(cut));
      module_.firstLines.clear();
      Parse(page, {cut});
      EXPECT_EQ(module_.firstLines, (std::vector<int32_t>{c.line}));
    }
  }
}

// ---- Text written outside the parse ----

TEST_F(ScriptTextTest, TextWrittenAfterTheEndBecomesADocument) {
  Parse("<p>done</p>");
  DocumentRecord* r = chain_.current;
  StrAtom writer = Atom("http://host/writer.html");
  uint32_t before = Port_GetEngineTicks();
  EXPECT_EQ(Doc_Write(r, "<p>one", 6, CS_UTF8, 77, writer), 0);
  EXPECT_EQ(Doc_Write(r, "two", 3, CS_UTF8, 77, nullptr), 0);
  EXPECT_TRUE(r->flags & DOC_WRITTEN_WAITING);
  auto ahead = static_cast<int32_t>(r->writtenDeadline - before);
  EXPECT_GE(ahead, kWrittenDelayMs);
  EXPECT_LE(ahead, kWrittenDelayMs + 1000);
  int32_t wake = 0x7FFFFFFF;
  Doc_ServiceRecord(r, &wake);
  EXPECT_TRUE(loaded_.empty());
  EXPECT_LE(wake, kWrittenDelayMs);
  // The deadline passes: one document of everything written, left open.
  r->writtenDeadline = Port_GetEngineTicks() - 1;
  Doc_ServiceRecord(r, &wake);
  ASSERT_EQ(loaded_.size(), 1u);
  EXPECT_EQ(loaded_[0].url, "http://host/writer.html");
  EXPECT_EQ(loaded_[0].type, MIME_TEXT_HTML);
  EXPECT_EQ(loaded_[0].text, "<p>onetwo");
  EXPECT_EQ(loaded_[0].flags, uint32_t(LOAD_KIND_GENERATED));
  EXPECT_FALSE(r->flags & DOC_WRITTEN_WAITING);
  // Later writes start a new text: nothing written before comes again.
  EXPECT_EQ(Doc_Write(r, "three", 5, CS_UTF8, 77, nullptr), 0);
  EXPECT_EQ(Doc_Open(r, 77, MIME_TEXT_PLAIN), 1);  // closes what was written
  ASSERT_EQ(loaded_.size(), 2u);
  EXPECT_EQ(loaded_[1].text, "three");
  EXPECT_EQ(loaded_[1].url, "http://host/page.html");  // no writer URL this time
  EXPECT_EQ(r->writtenType, MIME_TEXT_PLAIN);
}

TEST_F(ScriptTextTest, CloseLoadsAtOnceAndFinishesTheNewLoad) {
  Parse("<p>done</p>");
  DocumentRecord* r = chain_.current;
  LoadHandle next = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/w"), MIME_TEXT_HTML, -2,
                                 LOAD_KIND_GENERATED, &next),
            0);
  handles_.push_back(next);
  Load_AppendMemoryData(next, "x", 1);
  module_.pending = next;
  LoadHandle out = reinterpret_cast<LoadHandle>(1);
  EXPECT_EQ(Doc_Close(r, 0, &out), 1);  // nothing written: nothing loaded
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Doc_Write(r, "abc", 3, CS_UTF8, 5, nullptr), 0);
  EXPECT_NE(Doc_Close(r, 5, &out), 0);
  EXPECT_EQ(out, next);
  ASSERT_EQ(loaded_.size(), 1u);
  EXPECT_EQ(loaded_[0].text, "abc");
  EXPECT_FALSE(r->flags & DOC_WRITTEN_WAITING);
  EXPECT_FALSE(next->job->flags & JOB_WRITE_OPEN);
  // Without a frame nothing is loaded, and the close still succeeds.
  chain_.frame = nullptr;
  EXPECT_EQ(Doc_Write(r, "def", 3, CS_UTF8, 5, nullptr), 0);
  EXPECT_EQ(Doc_Close(r, 5, &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(loaded_.size(), 1u);
  chain_.frame = &frame_;
}

TEST_F(ScriptTextTest, OpenGeneratedDocumentTakesWritesUntilClosed) {
  Doc_ChainClear(&chain_);
  LoadHandle h = nullptr;
  ASSERT_EQ(Load_NewMemoryHandle(&loader_, Atom("http://host/gen"), MIME_TEXT_HTML, -2,
                                 LOAD_KIND_GENERATED, &h),
            0);
  handles_.push_back(h);
  Load_AppendMemoryData(h, "<p>a", 4);  // the body stays open for writing
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  DocumentRecord* r = chain_.current;
  EXPECT_TRUE(r->flags & DOC_WRITE_OPEN);
  Service(3);
  EXPECT_EQ(Doc_Write(r, "<b>b", 4, CS_UTF8, 9, nullptr), 0);
  Service(3);
  EXPECT_EQ(Doc_Write(r, "c</b>", 5, CS_UTF8, 9, nullptr), 0);
  EXPECT_FALSE(r->flags & DOC_ENDED);
  // Opening from a level changes nothing; the close completes the load.
  Doc_PushScriptLevel(r, "", 0, 1, CS_UTF8, -1, 0);
  EXPECT_EQ(Doc_Open(r, r->levels[0].script, MIME_TEXT_PLAIN), 1);
  EXPECT_TRUE(r->flags & DOC_WRITE_OPEN);
  Doc_PopScriptLevel(r);
  LoadHandle out = nullptr;
  EXPECT_EQ(Doc_Close(r, 9, &out), 1);
  EXPECT_EQ(out, h);
  EXPECT_FALSE(r->flags & DOC_WRITE_OPEN);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Markup(), Plain("<p>a<b>bc</b>"));
  EXPECT_TRUE(loaded_.empty());
}

// ---- Node ranges ----

struct Notice {
  int32_t code;
  std::string name;
  bool operator==(const Notice&) const = default;
};

class RangeTest : public ScriptTextTest {
 protected:
  void SetUp() override {
    ScriptTextTest::SetUp();
    if (HasFatalFailure()) return;
    self_ = this;
    layout_.nodesInserting = [](LayoutBinding*, CellRef, CellRef, CellRef node) -> int32_t {
      self_->told_.push_back({10, self_->Name(node)});
      return self_->refuse_insert_ == node ? -6 : 0;
    };
    layout_.nodeRemoved = [](LayoutBinding*, CellRef node, int freed, int) -> int32_t {
      self_->told_.push_back({freed ? 111 : 110, self_->Name(node)});
      return 0;
    };
    layout_.mayFreeNode = [](LayoutBinding*, CellRef node, CellRef) {
      return self_->Name(node) == "keep" ? 0 : 1;
    };
    layout_.replaceWithFragment = [](LayoutBinding* b, CellRef target, int outer,
                                     CellRef fragment, intptr_t) -> int32_t {
      self_->told_.push_back({15, self_->Name(target)});
      return Doc_PlaceFragmentNodes(b->document, target, outer, fragment);
    };
  }
  void TearDown() override {
    self_ = nullptr;
    ScriptTextTest::TearDown();
  }
  void Observe() {
    chain_.current->observer = [](DocumentRecord*, int32_t code, CellRef node) {
      if (code == DOC_OBSERVE_END) return 1;
      self_->observed_.push_back({code, self_->Name(node)});
      return self_->refuse_code_ == code ? 0 : 1;
    };
  }
  // The node's "id" attribute, or its text.
  std::string Name(CellRef node) {
    DomTree* tree = Tree();
    if (Doc_NodeKind(tree, node) == DOM_KIND_TEXT) {
      auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
      return std::string(Doc_TextBase(tree) + p->offset, size_t(p->length));
    }
    int32_t offset = 0, length = 0;
    if (!Doc_GetAttribute(tree, node, nullptr, HTML_ATTR_ID, VOCAB_HTML, &offset, &length))
      return "?";
    return std::string(Doc_TextBase(tree) + offset, size_t(length));
  }
  static RangeTest* self_;
  std::vector<Notice> told_;
  std::vector<Notice> observed_;
  CellRef refuse_insert_ = 0;
  int32_t refuse_code_ = -1;
};
RangeTest* RangeTest::self_ = nullptr;

const char kRangePage[] =
    "<div id=a><p id=p1>1</p><p id=p2>2</p><p id=p3>3</p><p id=p4>4</p></div><div id=b></div>";

TEST_F(RangeTest, ThreeSiblingsMoveInOrderAndStopAtLast) {
  Parse(kRangePage);
  layout_on_ = true;
  Observe();
  CellRef a = Child(Body(), 0), b = Child(Body(), 1);
  CellRef p1 = Child(a, 0), p3 = Child(a, 2);
  EXPECT_EQ(Doc_InsertRange(chain_.current, b, 0, p1, p3), 0);
  EXPECT_EQ(Markup(Body()),
            "<body><div id=\"a\"><p id=\"p4\">4</p></div><div id=\"b\"><p id=\"p1\">1</p>"
            "<p id=\"p2\">2</p><p id=\"p3\">3</p></div></body>");
  // Removal notices (children first) and insertion notices (parents first)
  // for every node, the layout told before each move.
  std::vector<Notice> expected_observed;
  for (std::string id : {"p1", "p2", "p3"}) {
    std::string text = id.substr(1);
    expected_observed.push_back({DOC_OBSERVE_TEXT_REMOVED, text});
    expected_observed.push_back({DOC_OBSERVE_ELEMENT_REMOVED, id});
    expected_observed.push_back({DOC_OBSERVE_ELEMENT_INSERTED, id});
    expected_observed.push_back({DOC_OBSERVE_TEXT_INSERTED, text});
  }
  EXPECT_EQ(observed_, expected_observed);
  EXPECT_EQ(told_, (std::vector<Notice>{{10, "p1"}, {10, "p2"}, {10, "p3"}}));
  // Before a reference; a first of 0 does nothing.
  CellRef p2 = Child(b, 1), p4 = Child(a, 0);
  EXPECT_EQ(Doc_InsertRange(chain_.current, b, p2, p4, p4), 0);
  EXPECT_EQ(Name(Child(b, 1)), "p4");
  EXPECT_EQ(Doc_InsertRange(chain_.current, b, 0, 0, 0), 0);
  // A node cannot go under itself: nothing moves.
  EXPECT_EQ(Doc_InsertRange(chain_.current, Child(b, 0), 0, b, b), -6);
  EXPECT_EQ(Coll_TreeLinks(&Tree()->store, b)->parent, Body());
}

TEST_F(RangeTest, RefusalsStopWithWhatMovedBefore) {
  struct Case {
    int refuse_layout_at;  // child index whose insertion notice the layout refuses, -1 none
    int32_t refuse_code;   // observer code refused, -1 none
    int moved;             // nodes under b afterwards
  } cases[] = {
      {1, -1, 1},
      {-1, DOC_OBSERVE_ELEMENT_INSERTED, 1},
      {-1, DOC_OBSERVE_TEXT_REMOVED, 0},
  };
  for (const Case& c : cases) {
    Parse(kRangePage);
    layout_on_ = true;
    Observe();
    refuse_code_ = c.refuse_code;
    CellRef a = Child(Body(), 0), b = Child(Body(), 1);
    refuse_insert_ = c.refuse_layout_at >= 0 ? Child(a, c.refuse_layout_at) : 0;
    EXPECT_EQ(Doc_InsertRange(chain_.current, b, 0, Child(a, 0), Child(a, 3)), -6);
    int under_b = 0;
    for (CellRef n = Child(b, 0); n; n = Coll_TreeLinks(&Tree()->store, n)->next) under_b++;
    EXPECT_EQ(under_b, c.moved) << c.refuse_code;
    refuse_code_ = -1;
    refuse_insert_ = 0;
  }
}

TEST_F(RangeTest, RemovalFreesOrKeepsWhatTheLayoutHolds) {
  Parse("<div id=a><p id=p1>1</p><p id=keep><b id=inner>k</b></p><p id=p3>3</p></div>");
  layout_on_ = true;
  Observe();
  CellRef a = Child(Body(), 0);
  CellRef keep = Child(a, 1);
  EXPECT_EQ(Doc_RemoveRange(chain_.current, Child(a, 0), Child(a, 2), 0), 0);
  EXPECT_EQ(Child(a, 0), 0u);
  // The kept node stays whole under the holder of detached nodes.
  EXPECT_EQ(Coll_TreeLinks(&Tree()->store, keep)->parent, Tree()->holder);
  EXPECT_EQ(Name(Child(Child(keep, 0), 0)), "k");
  EXPECT_EQ(told_, (std::vector<Notice>{{111, "1"},
                                        {111, "p1"},
                                        {110, "k"},
                                        {110, "inner"},
                                        {110, "keep"},
                                        {111, "3"},
                                        {111, "p3"}}));
  EXPECT_EQ(observed_.size(), 7u);
  // Quiet: freed, no notices, the layout still told.
  Parse("<div id=a><p id=p1>1</p></div>");
  layout_on_ = true;
  Observe();
  a = Child(Body(), 0);
  told_.clear();
  observed_.clear();
  EXPECT_EQ(Doc_RemoveRange(chain_.current, Child(a, 0), Child(a, 0), 1), 0);
  EXPECT_TRUE(observed_.empty());
  EXPECT_EQ(told_, (std::vector<Notice>{{111, "1"}, {111, "p1"}}));
  // An observer refusal stops the removal.
  Parse("<div id=a><p id=p1>1</p></div>");
  Observe();
  refuse_code_ = DOC_OBSERVE_TEXT_REMOVED;
  a = Child(Body(), 0);
  EXPECT_EQ(Doc_RemoveRange(chain_.current, Child(a, 0), Child(a, 0), 0), -6);
  refuse_code_ = -1;
}

// Until the document ends its parser may hold any node: nothing removed
// is freed, the open element included, and the parse goes on in it.
TEST_F(RangeTest, NodesRemovedWhileLoadingStayWhole) {
  layout_on_ = true;
  LoadHandle h = BeginLoading("<div id=a><p id=p1>1</p><div id=open>o");
  DocumentRecord* r = chain_.current;
  ASSERT_FALSE(r->flags & DOC_ENDED);
  CellRef a = Child(Body(), 0);
  CellRef open = Child(a, 1);
  ASSERT_EQ(Name(open), "open");
  EXPECT_EQ(Doc_RemoveRange(r, a, a, 0), 0);
  EXPECT_EQ(Coll_TreeLinks(&Tree()->store, a)->parent, Tree()->holder);
  for (const Notice& n : told_) EXPECT_EQ(n.code, 110) << n.name;
  Load_AppendMemoryData(h, "pen</div>after", 14);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(Markup(open).find("pen</div>"), std::string::npos) << Markup(open);
}

TEST_F(RangeTest, ReplaceInsertsThenRemoves) {
  Parse("<div id=a><p id=old1>o</p><p id=old2>o</p></div><div id=b><i id=n1>n</i></div>");
  CellRef a = Child(Body(), 0), b = Child(Body(), 1);
  EXPECT_EQ(Doc_ReplaceRange(chain_.current, a, Child(b, 0), Child(b, 0), Child(a, 0),
                             Child(a, 1)),
            0);
  EXPECT_EQ(Markup(a), "<div id=\"a\"><i id=\"n1\">n</i></div>");
  EXPECT_EQ(Child(b, 0), 0u);
}

// ---- Fragments ----

TEST_F(RangeTest, MarkupReplacesChildrenOrTheElement) {
  struct Case {
    const char* markup;
    int outer;
    const char* final;  // the page as if written so
  } cases[] = {
      {"<b>new</b> text", 0, "<div id=a><b>new</b> text</div><p id=z>z</p>"},
      {"", 0, "<div id=a></div><p id=z>z</p>"},
      {"<span>s</span><i>t", 1, "<span>s</span><i>t</i><p id=z>z</p>"},
      {"<table><tr><td>c</table>", 0,
       "<div id=a><table><tr><td>c</td></tr></table></div><p id=z>z</p>"},
  };
  for (const Case& c : cases) {
    Parse("<div id=a><p id=old>old</p></div><p id=z>z</p>");
    layout_on_ = true;
    CellRef a = Child(Body(), 0);
    int32_t length = int32_t(std::string(c.markup).size());
    EXPECT_EQ(Doc_ReplaceFromMarkup(chain_.current, a, c.markup, length, c.outer, 0, 0), 0)
        << c.markup;
    EXPECT_FALSE(chain_.current->flags & DOC_FRAGMENT_PENDING);
    std::string page = Markup();
    layout_on_ = false;
    EXPECT_EQ(page, Plain(c.final)) << c.markup;
  }
}

TEST_F(RangeTest, FragmentRefusals) {
  Parse("<div id=a>x</div>");
  CellRef a = Child(Body(), 0);
  // No layout handler: the builder places the fragment itself.
  EXPECT_EQ(Doc_ReplaceFromMarkup(chain_.current, a, "y", 1, 0, 0, 0), 0);
  EXPECT_EQ(Markup(a), "<div id=\"a\">y</div>");
  layout_on_ = true;
  // The HTML element cannot be a fragment's context.
  EXPECT_EQ(Doc_ReplaceFromMarkup(chain_.current, Body(), "y", 1, 1, 0, 0), -8);
  chain_.current->flags |= DOC_FRAGMENT_PENDING;
  EXPECT_EQ(Doc_ReplaceFromMarkup(chain_.current, a, "y", 1, 0, 0, 0), -2);
  chain_.current->flags &= ~DOC_FRAGMENT_PENDING;
  EXPECT_EQ(Markup(a), "<div id=\"a\">y</div>");
  // Plain text (the handler's argument): markup stays text.
  EXPECT_EQ(Doc_ReplaceFromMarkup(chain_.current, a, "<b>", 3, 0, 1, 0), 0);
  EXPECT_EQ(Markup(a), "<div id=\"a\">&lt;b&gt;</div>");
}

TEST_F(RangeTest, ScriptMayNotReplaceWhatItsParserStillBuilds) {
  layout_on_ = true;
  LoadHandle h = BeginLoading("<div id=a><p id=done>d</p><div id=open>o");
  DocumentRecord* r = chain_.current;
  Doc_PushScriptLevel(r, "", 0, 1, CS_UTF8, -1, 0);
  intptr_t level = r->levels[0].script;
  CellRef a = Child(Body(), 0);
  CellRef done = Child(a, 0), open = Child(a, 1);
  EXPECT_EQ(Name(open), "open");
  EXPECT_EQ(Doc_ReplaceFromMarkup(r, a, "x", 1, 1, 0, level), -8);
  EXPECT_EQ(Doc_ReplaceFromMarkup(r, open, "x", 1, 1, 0, level), -8);
  EXPECT_EQ(Doc_ReplaceFromMarkup(r, done, "<i>x</i>", 8, 1, 0, level), 0);
  Doc_PopScriptLevel(r);
  Load_AppendMemoryData(h, "</div></div>", 12);
  Load_FinishMemoryData(h);
  EXPECT_EQ(Run(), 1);
  layout_on_ = false;
  EXPECT_EQ(Markup(), Plain("<div id=a><i>x</i><div id=open>o</div></div>"));
}

}  // namespace
