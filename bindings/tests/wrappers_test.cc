// The wrapper table on the real script heap and real document trees: one
// object per thing, objects that the collector frees and that come back new,
// detached subtrees kept whole while any wrapped node of them is reachable,
// windows that follow their frame to a new page, and the engine's notices.
#include "bindings/wrappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/vocabulary.h"
#include "script/jsstring.h"
#include "script/tests/script_test.h"

namespace {

// One document: a tree with the markup vocabularies.
struct TestDocument {
  explicit TestDocument(const DomSettings* settings) : record(new DocumentRecord()) {
    Doc_SetDomSettings(&record->tree, settings);
    ok = Doc_InitTree(&record->tree, nullptr) == 1;
  }
  ~TestDocument() { Doc_TermTree(&record->tree); }
  DomTree* tree() { return &record->tree; }
  CellRef root() { return record->tree.store.root; }
  std::unique_ptr<DocumentRecord> record;
  bool ok = false;
};

class WrapperTest : public HeapCheckedTest {
 protected:
  void SetUp() override {
    HeapCheckedTest::SetUp();
    Doc_InitVocabRegistry(&vocabularies_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&vocabularies_), 1);
    Doc_InitDomSettings(&dom_settings_, &vocabularies_);
    ASSERT_TRUE(scripts_.Start());
    scripts_.rt.heap.stress = 0;  // the tests decide when to collect
    rt = &scripts_.rt;
    ctx = scripts_.ctx;

    host_ops_ = js_object_class;
    host_ops_.class_number = 13;
    host_ops_.finalize = Bind_HostFinalize;
    host_ops_.keep_alive = Bind_HostKeepAlive;
    host_ops_.trace = Bind_HostMarkRelated;
    constructor_ops_ = js_object_class;
    constructor_ops_.class_number = 14;
    constructor_ops_.finalize = nullptr;

    Bind_InitWrapperHost(&host_);
    host_.hostOps = &host_ops_;
    host_.constructorOps = &constructor_ops_;
    host_.frameDocument = [](void* context, FrameRecord* frame) -> DocumentRecord* {
      auto* self = static_cast<WrapperTest*>(context);
      auto found = self->shown_.find(frame);
      return found == self->shown_.end() ? nullptr : found->second;
    };
    host_.frameLoading = [](void* context, FrameRecord* frame) -> int {
      return static_cast<WrapperTest*>(context)->loading_ == frame ? 1 : 0;
    };
    host_.nodeGone = [](void* context, FrameRecord* frame, CellRef node) {
      static_cast<WrapperTest*>(context)->gone_.push_back({frame, node});
    };
    host_.hookContext = this;
    ASSERT_EQ(Bind_InitWrapperTable(&table_, &host_, rt, this), 1);

    document_ = NewDocument();
    Show(Top(), document_);
    // The page's own window: the global object, as environment creation makes it.
    JsValue window;
    ASSERT_EQ(Bind_WrapWindow(&table_, ctx, ctx->environment->global, &window, Top(), 1), 1);
    ASSERT_EQ(window.word, ctx->environment->global);
    generation_ = Bind_ObjectGeneration(rt, window.word);
    ASSERT_NE(generation_, 0u);
    html_ = Append(document_, document_->root(), "html");
    body_ = Append(document_, html_, "body");
  }
  void TearDown() override {
    for (auto& t : extra_tables_) Bind_TermWrapperTable(t.get());
    extra_tables_.clear();
    Bind_TermWrapperTable(&table_);
    EXPECT_EQ(host_.tables, nullptr);
    scripts_.Stop();
    documents_.clear();
    Doc_TermDomSettings(&dom_settings_);
    CheckHeap();
  }

  // Frames are only keys to the table: stand-ins that are never read.
  FrameRecord* Top() { return reinterpret_cast<FrameRecord*>(&frame_words_[0]); }
  FrameRecord* Child() { return reinterpret_cast<FrameRecord*>(&frame_words_[1]); }

  // Another environment's table, torn down by the fixture unless a test does.
  WrapperTable* NewTable() {
    extra_tables_.push_back(std::make_unique<WrapperTable>());
    EXPECT_EQ(Bind_InitWrapperTable(extra_tables_.back().get(), &host_, rt, nullptr), 1);
    return extra_tables_.back().get();
  }
  TestDocument* NewDocument() {
    documents_.push_back(std::make_unique<TestDocument>(&dom_settings_));
    EXPECT_TRUE(documents_.back()->ok);
    return documents_.back().get();
  }
  void Show(FrameRecord* frame, TestDocument* document) {
    shown_[frame] = document != nullptr ? document->record.get() : nullptr;
  }
  CellRef Element(TestDocument* document, const char* tag) {
    NameRef name;
    const Vocabulary* html = Doc_FindVocabulary(&vocabularies_, VOCAB_HTML);
    const HtmlElementInfo* info = Doc_LookupHtmlTag(tag, Str_Length(tag));
    if (info != nullptr) {
      Doc_NameRefInitIndexed(&name, html, info);
    } else {
      EXPECT_EQ(Doc_NameRefInitText(&name, Doc_FindVocabulary(&vocabularies_, VOCAB_GENERIC), tag,
                                    Str_Length(tag)),
                1);
    }
    CellRef node = Doc_NewElement(document->tree(), &name, 0, -1);
    if (info == nullptr) Doc_NameRefRelease(&name);
    EXPECT_NE(node, 0u);
    return node;
  }
  CellRef Append(TestDocument* document, CellRef parent, const char* tag) {
    CellRef node = Element(document, tag);
    EXPECT_EQ(Doc_AppendChild(document->tree(), parent, node), 1);
    return node;
  }
  // Takes a subtree out of the document and keeps it under the holder, as
  // a script's removeChild leaves it.
  void Detach(TestDocument* document, CellRef node) {
    Coll_TreeDetach(&document->tree()->store, node);
    ASSERT_EQ(Doc_AppendChild(document->tree(), document->tree()->holder, node), 1);
  }
  int32_t DetachedTops(TestDocument* document) {
    int32_t n = 0;
    for (CellRef c = Coll_TreeLinks(&document->tree()->store, document->tree()->holder)->first_child;
         c != 0; c = Coll_TreeLinks(&document->tree()->store, c)->next)
      ++n;
    return n;
  }

  JsObject Wrap(CellRef node, int as_document = 0, int32_t kind = -1,
                WrapperTable* table = nullptr, CellRef generation = 0) {
    JsValue value;
    if (table == nullptr) table = &table_;
    if (generation == 0) generation = generation_;
    if (!Bind_WrapNode(table, ctx, generation, node, as_document, kind, &value)) return 0;
    EXPECT_EQ(value.tag, JS_TAG_OBJECT);
    return value.word;
  }
  // A script's reference: a property of the global object.
  void Hold(const char* name, JsObject object) {
    JsValue value = object != 0 ? Js_ObjectValue(rt, object) : Js_Null();
    ASSERT_EQ(Js_PutByName(ctx, ctx->environment->global, name, Str_Length(name), &value), 1);
  }
  void Drop(const char* name) { Hold(name, 0); }
  // Marks an object so that a new object for the same thing is told apart.
  void Tag(JsObject object, int32_t n) {
    JsValue value = Js_Int(n);
    ASSERT_EQ(Js_DefineProperty(ctx, object, "tag", 3, &value, 0), 1);
  }
  int32_t TagOf(JsObject object) {
    JsValue value;
    if (!Js_GetPropertyByName(ctx, object, "tag", 3, &value) || value.tag != JS_TAG_INT) return -1;
    return value.word;
  }
  bool Alive(JsObject object) { return Js_ObjectRecord(rt, object)->generation != 0; }
  void Collect() { Js_CollectGarbage(rt, JS_GEN_OLD); }

  VocabularyRegistry vocabularies_;
  DomSettings dom_settings_;
  ScriptRunner scripts_;
  ScriptRuntime* rt = nullptr;
  ScriptContext* ctx = nullptr;
  JsClassOps host_ops_;
  JsClassOps constructor_ops_;
  WrapperHost host_;
  WrapperTable table_;
  std::vector<std::unique_ptr<WrapperTable>> extra_tables_;
  std::vector<std::unique_ptr<TestDocument>> documents_;
  std::map<FrameRecord*, DocumentRecord*> shown_;
  FrameRecord* loading_ = nullptr;
  intptr_t frame_words_[2] = {};
  std::vector<std::pair<FrameRecord*, CellRef>> gone_;  // the nodeGone hook's notices
  TestDocument* document_ = nullptr;
  CellRef generation_ = 0;
  CellRef html_ = 0;
  CellRef body_ = 0;
};

TEST_F(WrapperTest, ANodeReachedTwiceIsOneObject) {
  CellRef div = Append(document_, body_, "div");
  CellRef span = Append(document_, div, "span");
  JsObject first = Wrap(div);
  ASSERT_NE(first, 0);
  EXPECT_EQ(Wrap(div), first);
  EXPECT_NE(Wrap(span), first);
  EXPECT_EQ(Wrap(span), Wrap(span));
  // The document node as a node and as the HTMLDocument are two objects.
  JsObject as_node = Wrap(document_->root());
  JsObject as_document = Wrap(document_->root(), 1);
  EXPECT_NE(as_node, as_document);
  EXPECT_EQ(Wrap(document_->root(), 1), as_document);
  EXPECT_EQ(Bind_ObjectKind(rt, as_document), HOST_KIND_HTML_DOCUMENT);
  // Scripts see the same object too.
  Hold("a", first);
  Hold("b", Wrap(div));
  EXPECT_EQ(scripts_.Run("a === b"), "true");
  Drop("a");
  Drop("b");
  // The global object, now the window, still serves its built-ins.
  Collect();
  EXPECT_EQ(scripts_.Run("Math.max(1, 2) + typeof a"), "2object");
}

TEST_F(WrapperTest, NodeKindsComeFromTheNode) {
  CellRef text = Doc_AppendText(document_->tree(), body_, "x", 1, DOM_STORE_KEEP);
  ASSERT_NE(text, 0u);
  struct Case {
    const char* tag;  // 0: the text node
    int32_t asked;
    int32_t expected;
  };
  const Case cases[] = {
      {nullptr, -1, HOST_KIND_TEXT},
      {"div", -1, static_cast<int32_t>(Doc_LookupHtmlTag("div", 3)->dom_interface)},
      {"a", -1, static_cast<int32_t>(Doc_LookupHtmlTag("a", 1)->dom_interface)},
      {"madeup", -1, HOST_KIND_ELEMENT},
      {"p", 275, 275},
  };
  for (const Case& c : cases) {
    CellRef node = c.tag != nullptr ? Append(document_, body_, c.tag) : text;
    JsObject object = Wrap(node, 0, c.asked);
    ASSERT_NE(object, 0) << (c.tag ? c.tag : "text");
    EXPECT_EQ(Bind_ObjectKind(rt, object), c.expected) << (c.tag ? c.tag : "text");
    EXPECT_EQ(Bind_ObjectFrame(rt, object), Top());
    EXPECT_TRUE(Bind_IsLiveHostObject(rt, object));
  }
  // A frame without a document has no node objects.
  Show(Top(), nullptr);
  EXPECT_EQ(Wrap(body_), 0);
  EXPECT_EQ(ctx->state, JS_STATE_NORMAL);  // not a failure of the script
}

TEST_F(WrapperTest, ACollectedNodeComesBackAsANewObject) {
  CellRef div = Append(document_, body_, "div");
  JsObject object = Wrap(div);
  Tag(object, 7);
  // In the document the object outlives every reference.
  Collect();
  ASSERT_TRUE(Alive(object));
  EXPECT_EQ(TagOf(Wrap(div)), 7);
  // Removed and unreferenced, it goes; a new read makes a new object.
  Detach(document_, div);
  const int32_t before = table_.count;
  Collect();
  EXPECT_FALSE(Alive(object));
  EXPECT_EQ(table_.count, before - 1);
  JsObject again = Wrap(div);
  ASSERT_NE(again, 0);
  EXPECT_EQ(TagOf(again), -1);
  // Removed but referenced, it stays.
  Hold("kept", again);
  Collect();
  EXPECT_TRUE(Alive(again));
  Drop("kept");
}

TEST_F(WrapperTest, NodesAreKeptWhileNoDocumentHasContent) {
  // While no document of the host has content, nothing is known to be out
  // of a document: every node object stays.
  TestDocument* empty = NewDocument();
  CellRef loose = Element(empty, "p");
  Show(Top(), empty);
  JsObject object = Wrap(loose);
  ASSERT_NE(object, 0);
  Collect();
  EXPECT_TRUE(Alive(object));
  Append(empty, empty->root(), "html");  // the document has content: the loose node's object goes
  Collect();
  EXPECT_FALSE(Alive(object));
}

// Two wrapped nodes of one removed subtree: the subtree stays whole while
// either is referenced, and leaves the document store once both are gone.
TEST_F(WrapperTest, ADetachedSubtreeLivesWhileEitherWrappedNodeDoes) {
  for (int keep_first : {1, 0}) {
    SCOPED_TRACE(keep_first ? "the first node kept" : "the second node kept");
    document_->record->flags |= DOC_ENDED;
    CellRef div = Append(document_, body_, "div");
    CellRef a = Append(document_, div, "p");
    CellRef span = Append(document_, div, "span");
    CellRef b = Append(document_, span, "b");
    JsObject first = Wrap(a), second = Wrap(b);
    Tag(first, 1);
    Tag(second, 2);
    Hold("first", first);
    Hold("second", second);
    Detach(document_, div);
    ASSERT_EQ(DetachedTops(document_), 1);

    Drop(keep_first ? "second" : "first");
    Collect();
    EXPECT_TRUE(Alive(first));
    EXPECT_TRUE(Alive(second));
    EXPECT_EQ(TagOf(Wrap(a)), 1);
    EXPECT_EQ(TagOf(Wrap(b)), 2);
    EXPECT_EQ(DetachedTops(document_), 1);
    int answer = -1;
    Bind_IsNodeReferenced(&host_, Top(), b, &answer);
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(gone_.empty());

    Drop(keep_first ? "first" : "second");
    Collect();
    EXPECT_FALSE(Alive(first));
    EXPECT_FALSE(Alive(second));
    EXPECT_EQ(DetachedTops(document_), 0);  // the subtree left the store
    // The page heard of every node of it once, before the store let it go.
    using Gone = std::pair<FrameRecord*, CellRef>;
    std::vector<Gone> heard = gone_;
    std::sort(heard.begin(), heard.end());
    std::vector<Gone> expected = {{Top(), div}, {Top(), a}, {Top(), span}, {Top(), b}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
    gone_.clear();
  }
}

// A page that keeps a node of another frame's page keeps that page's own
// objects of the removed subtree, so the subtree is not freed under it.
TEST_F(WrapperTest, AnotherPagesReferenceKeepsTheSubtreeWhole) {
  TestDocument* child_page = NewDocument();
  child_page->record->flags |= DOC_ENDED;
  CellRef child_body = Append(child_page, child_page->root(), "body");
  CellRef div = Append(child_page, child_body, "div");
  CellRef a = Append(child_page, div, "p");
  CellRef b = Append(child_page, div, "b");
  Show(Child(), child_page);
  WrapperTable* own = NewTable();
  JsObject own_global = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  Hold("child_global", own_global);
  Js_AdjustLock(rt, own_global, -1);
  JsValue value;
  ASSERT_EQ(Bind_WrapWindow(own, ctx, own_global, &value, Child(), 1), 1);
  JsObject own_a = Wrap(a, 0, -1, own, Bind_ObjectGeneration(rt, own_global));
  ASSERT_NE(own_a, 0);
  // The top page reads b through the child's window.
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &value, Child(), 0), 1);
  JsObject top_b = Wrap(b, 0, -1, &table_, Bind_ObjectGeneration(rt, value.word));
  ASSERT_NE(top_b, 0);
  Hold("b", top_b);
  Detach(child_page, div);

  Collect();
  EXPECT_TRUE(Alive(own_a));
  EXPECT_EQ(DetachedTops(child_page), 1);
  Drop("b");
  Collect();
  EXPECT_FALSE(Alive(own_a));
  EXPECT_FALSE(Alive(top_b));
  EXPECT_EQ(DetachedTops(child_page), 0);
  Drop("child_global");
}

TEST_F(WrapperTest, ARemovedSubtreeStaysInTheStoreUntilTheDocumentEnds) {
  CellRef div = Append(document_, body_, "div");
  CellRef p = Append(document_, div, "p");
  JsObject object = Wrap(p);
  Detach(document_, div);
  Collect();
  EXPECT_FALSE(Alive(object));
  EXPECT_EQ(DetachedTops(document_), 1);  // the parser may still hold its nodes
  // No script reaches them again, though: the page lets go of its records.
  using Gone = std::pair<FrameRecord*, CellRef>;
  EXPECT_EQ(gone_, (std::vector<Gone>{{Top(), div}, {Top(), p}}));
}

TEST_F(WrapperTest, NodeReferencedAnswers) {
  CellRef wrapped = Append(document_, body_, "div");
  CellRef bare = Append(document_, body_, "div");
  CellRef document_only = document_->root();
  ASSERT_NE(Wrap(wrapped), 0);
  ASSERT_NE(Wrap(document_only, 1), 0);
  struct Case {
    const char* what;
    FrameRecord* frame;
    CellRef node;
    int expected;
  };
  const Case cases[] = {
      {"a wrapped node", Top(), wrapped, 0},
      {"a node without an object", Top(), bare, 1},
      {"a node wrapped only as the document", Top(), document_only, 1},
      {"another frame", Child(), wrapped, 1},
  };
  for (const Case& c : cases) {
    int answer = -1;
    Bind_IsNodeReferenced(&host_, c.frame, c.node, &answer);
    EXPECT_EQ(answer, c.expected) << c.what;
  }
  // A removed node: referenced while a script holds its object, free to
  // drop once the object is collected.
  CellRef removed = Append(document_, body_, "p");
  Hold("removed", Wrap(removed));
  Detach(document_, removed);
  Collect();
  int held_answer = -1;
  Bind_IsNodeReferenced(&host_, Top(), removed, &held_answer);
  EXPECT_EQ(held_answer, 0);
  Drop("removed");
  Collect();
  int dropped_answer = -1;
  Bind_IsNodeReferenced(&host_, Top(), removed, &dropped_answer);
  EXPECT_EQ(dropped_answer, 1);
  // Once the frame has left its document, its objects hold nothing back.
  Bind_NoteFrameLeft(&host_, Top(), 0);
  int answer = -1;
  Bind_IsNodeReferenced(&host_, Top(), wrapped, &answer);
  EXPECT_EQ(answer, 1);
}

TEST_F(WrapperTest, AKeptWindowAnswersForItsFramesNewPage) {
  TestDocument* first_page = NewDocument();
  CellRef first_body = Append(first_page, first_page->root(), "body");
  Show(Child(), first_page);
  // The top page keeps the child frame's window and a node of its page.
  JsValue value;
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &value, Child(), 0), 1);
  JsObject window = value.word;
  EXPECT_EQ(Bind_ObjectKind(rt, window), HOST_KIND_WINDOW);
  Hold("w", window);
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &value, Child(), 0), 1);
  EXPECT_EQ(value.word, window);
  const CellRef old_generation = Bind_ObjectGeneration(rt, window);
  JsObject node = Wrap(first_body, 0, -1, &table_, old_generation);
  ASSERT_NE(node, 0);
  ASSERT_EQ(Bind_FrameDocument(&table_, ctx, window, 1, HOST_KIND_HTML_DOCUMENT, &value), 0);
  JsObject first_document = value.word;

  // The child frame navigates.
  Bind_NoteFrameLeft(&host_, Child(), 0);
  TestDocument* second_page = NewDocument();
  Append(second_page, second_page->root(), "body");
  Show(Child(), second_page);
  EXPECT_TRUE(Bind_IsLiveHostObject(rt, window));
  EXPECT_FALSE(Bind_IsLiveHostObject(rt, node));
  EXPECT_FALSE(Bind_IsLiveHostObject(rt, first_document));

  // The same window object, moved to a new generation of the frame.
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &value, Child(), 0), 1);
  EXPECT_EQ(value.word, window);
  const CellRef new_generation = Bind_ObjectGeneration(rt, window);
  EXPECT_NE(new_generation, old_generation);
  EXPECT_EQ(Bind_ObjectFrame(rt, window), Child());
  ASSERT_EQ(Bind_FrameDocument(&table_, ctx, window, 1, HOST_KIND_HTML_DOCUMENT, &value), 0);
  ASSERT_EQ(value.tag, JS_TAG_OBJECT);
  EXPECT_NE(value.word, first_document);
  EXPECT_TRUE(Bind_IsLiveHostObject(rt, value.word));

  // The new page's own environment: the kept window stands for its window.
  WrapperTable* own = NewTable();
  JsObject own_global = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  Hold("child_global", own_global);
  Js_AdjustLock(rt, own_global, -1);
  ASSERT_EQ(Bind_WrapWindow(own, ctx, own_global, &value, Child(), 1), 1);
  EXPECT_EQ(Bind_ResolveHostObject(rt, window), own_global);
  EXPECT_EQ(Bind_ResolveHostObject(rt, own_global), own_global);

  // Destroyed: the window is no longer live and shows no document.
  Bind_NoteFrameLeft(&host_, Child(), 1);
  EXPECT_FALSE(Bind_IsLiveHostObject(rt, window));
  ASSERT_EQ(Bind_FrameDocument(&table_, ctx, window, 1, HOST_KIND_HTML_DOCUMENT, &value), 0);
  EXPECT_EQ(value.tag, JS_TAG_NULL);
  Drop("w");
  Drop("child_global");
}

// Objects made for a page the frame has left are no longer live: the
// collector takes them without asking the tree (which may be gone), and a
// new page's tree is never touched for them.
TEST_F(WrapperTest, ObjectsOfALeftPageGoWithoutTouchingTheNewTree) {
  TestDocument* old_page = NewDocument();
  old_page->record->flags |= DOC_ENDED;
  CellRef old_body = Append(old_page, old_page->root(), "body");
  CellRef div = Append(old_page, old_body, "div");
  Show(Child(), old_page);
  JsValue window;
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &window, Child(), 0), 1);
  Hold("w", window.word);
  JsObject in_tree = Wrap(old_body, 0, -1, &table_, Bind_ObjectGeneration(rt, window.word));
  JsObject removed = Wrap(div, 0, -1, &table_, Bind_ObjectGeneration(rt, window.word));
  Detach(old_page, div);
  Hold("removed", removed);
  for (int destroyed : {0, 1}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "left");
    Bind_NoteFrameLeft(&host_, Child(), destroyed);
    TestDocument* new_page = NewDocument();
    Append(new_page, new_page->root(), "body");
    Show(Child(), new_page);
    Collect();
    EXPECT_FALSE(Alive(in_tree));  // out of reach of the page that made it
    EXPECT_TRUE(Alive(removed));   // still referenced
    EXPECT_EQ(Alive(window.word), true);
    EXPECT_EQ(Bind_IsLiveHostObject(rt, window.word), destroyed ? 0 : 1);
    Show(Child(), old_page);
    EXPECT_EQ(DetachedTops(old_page), 1);  // the old tree was left alone
  }
  Drop("removed");
  Drop("w");
  Collect();
  EXPECT_FALSE(Alive(removed));
  EXPECT_FALSE(Alive(window.word));
  EXPECT_EQ(DetachedTops(old_page), 1);
}

TEST_F(WrapperTest, ReadingALoadingFramesDocumentWaits) {
  JsValue value;
  ASSERT_EQ(Bind_WrapWindow(&table_, ctx, 0, &value, Child(), 0), 1);
  JsObject window = value.word;
  Hold("w", window);
  loading_ = Child();
  EXPECT_EQ(Bind_FrameDocument(&table_, ctx, window, 1, HOST_KIND_HTML_DOCUMENT, &value), -2);
  EXPECT_NE(ctx->frame.flags & JS_FRAME_SUSPEND, 0);
  ctx->frame.flags &= ~JS_FRAME_SUSPEND;
  loading_ = nullptr;
  EXPECT_EQ(Bind_FrameDocument(&table_, ctx, window, 1, HOST_KIND_HTML_DOCUMENT, &value), 0);
  EXPECT_EQ(value.tag, JS_TAG_NULL);  // nothing shown, nothing coming
  Drop("w");
}

TEST_F(WrapperTest, AttributesAreOneObjectPerNameAndValue) {
  CellRef div = Append(document_, body_, "div");
  JsObject owner = Wrap(div);
  Hold("owner", owner);
  auto attribute = [&](const char* name, const char* value) {
    JsValue out;
    ScriptString n = Js_NewStringFromCString(name), v = Js_NewStringFromCString(value);
    EXPECT_EQ(Bind_WrapAttribute(&table_, ctx, owner, n, v, &out), 1);
    return out.word;
  };
  JsObject first = attribute("id", "x");
  EXPECT_EQ(attribute("id", "x"), first);  // equal strings, not the same ones
  // A found key's strings are released, a made one's kept by the table.
  ScriptString name = Js_NewStringFromCString("id"), value = Js_NewStringFromCString("x");
  Js_AddStringRef(name, 1);
  Js_AddStringRef(value, 1);
  JsValue out;
  ASSERT_EQ(Bind_WrapAttribute(&table_, ctx, owner, name, value, &out), 1);
  EXPECT_EQ(out.word, first);
  EXPECT_EQ(Js_GetStringRefCount(name), 1);
  EXPECT_EQ(Js_GetStringRefCount(value), 1);
  Js_AddStringRef(name, -1);
  Js_AddStringRef(value, -1);
  EXPECT_NE(attribute("id", "y"), first);  // a changed value is a new attribute
  EXPECT_NE(attribute("class", "x"), first);
  EXPECT_EQ(Bind_ObjectKind(rt, first), HOST_KIND_ATTR);
  // The attribute keeps its element's object, not the other way round.
  Hold("attr", first);
  Drop("owner");
  Detach(document_, div);
  Collect();
  EXPECT_TRUE(Alive(owner));
  Drop("attr");
  Collect();
  EXPECT_FALSE(Alive(owner));
}

// A wrapper that cannot be stored (its record does not fit a cell) fails as
// lack of memory does: the script ends, the key's strings are released and
// nothing is left in the table.
TEST_F(WrapperTest, AFailedWrapperLeavesNothingBehind) {
  JsObject owner = Wrap(body_);
  Hold("owner", owner);
  ScriptString name = Js_NewStringFromCString("id"), value = Js_NewStringFromCString("x");
  Js_AddStringRef(name, 1);
  Js_AddStringRef(value, 1);
  WrapperKey key = {WRAP_ATTRIBUTE, 0, static_cast<uintptr_t>(owner),
                    reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(value)};
  const int32_t count = table_.count;
  JsValue out = Js_Int(1);
  EXPECT_EQ(Bind_GetOrCreateWrapper(&table_, ctx, &key, generation_, COLL_CELL_MAX + 8,
                                    HOST_KIND_ATTR, 0, &out),
            0);
  EXPECT_EQ(out.tag, JS_TAG_UNDEFINED);
  EXPECT_EQ(ctx->state, JS_STATE_ABORTED);
  EXPECT_EQ(table_.count, count);
  EXPECT_EQ(Bind_FindWrapper(&table_, &key), 0u);
  EXPECT_EQ(Js_GetStringRefCount(name), 1);
  EXPECT_EQ(Js_GetStringRefCount(value), 1);
  Js_AddStringRef(name, -1);
  Js_AddStringRef(value, -1);
  ctx->state = JS_STATE_NORMAL;
  Drop("owner");
}

TEST_F(WrapperTest, ConstructorsAndMethodsAreMadeOnce) {
  JsValue a, b;
  ASSERT_EQ(Bind_WrapConstructor(&table_, ctx, HOST_KIND_NODE, &a), 1);
  ASSERT_EQ(Bind_WrapConstructor(&table_, ctx, HOST_KIND_NODE, &b), 1);
  EXPECT_EQ(a.word, b.word);
  EXPECT_EQ(Js_ObjectRecord(rt, a.word)->ops, &constructor_ops_);
  EXPECT_FALSE(Bind_IsLiveHostObject(rt, a.word));  // constructors belong to no document
  Collect();
  EXPECT_TRUE(Alive(a.word));  // unreferenced, yet the table still names it
  ASSERT_EQ(Bind_WrapConstructor(&table_, ctx, HOST_KIND_NODE, &b), 1);
  EXPECT_EQ(b.word, a.word);

  static const char kName[] = "appendChild";
  int made = 0;
  auto make = [](ScriptContext* context, void* data) -> JsObject {
    ++*static_cast<int*>(data);
    return Js_NewPlainObject(context, JS_GEN_YOUNG);
  };
  ASSERT_EQ(Bind_WrapMethod(&table_, ctx, kName, make, &made, &a), 1);
  ASSERT_EQ(Bind_WrapMethod(&table_, ctx, kName, make, &made, &b), 1);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(a.word, b.word);
  Collect();
  EXPECT_TRUE(Alive(a.word));  // the table holds its lock
}

TEST_F(WrapperTest, AnElementsAttributeMapIsMadeOnceAndRemembered) {
  static const int kMember = 0;  // stands for the defining member record
  CellRef div = Append(document_, body_, "div");
  JsObject element = Wrap(div);
  JsValue map, again;
  ASSERT_EQ(Bind_WrapAttributeMap(&table_, ctx, element, &kMember, &map), 1);
  ASSERT_EQ(Bind_WrapAttributeMap(&table_, ctx, element, &kMember, &again), 1);
  EXPECT_EQ(map.word, again.word);
  EXPECT_EQ(Bind_ObjectKind(rt, map.word), HOST_KIND_NAMED_NODE_MAP);
  auto* tail = reinterpret_cast<WrapperNodeTail*>(
      reinterpret_cast<uint8_t*>(Bind_WrapperAt(&table_, Bind_ObjectWrapper(rt, element))) +
      sizeof(WrapperRecord));
  EXPECT_EQ(tail->attributeMap, Bind_ObjectWrapper(rt, map.word));
  EXPECT_STREQ(tail->elementName, "div");
  // Only elements of this table have one.
  JsValue window = Js_ObjectValue(rt, ctx->environment->global);
  EXPECT_EQ(Bind_WrapAttributeMap(&table_, ctx, window.word, &kMember, &again), 0);
  Collect();
  EXPECT_TRUE(Alive(map.word));
}

TEST_F(WrapperTest, LiveCollectionsRestartAfterAChange) {
  CellRef list = Append(document_, body_, "ul");
  CellRef item = Append(document_, list, "li");
  JsObject owner = Wrap(list);
  JsObject child = Wrap(item);
  Hold("owner", owner);
  struct Case {
    const char* member;
    int32_t kind;
    uint16_t code;
    bool reset;
  };
  const Case cases[] = {
      {"childNodes", HOST_KIND_NODE_LIST, COLLECTION_CHILD_NODES, true},
      {"children", HOST_KIND_HTML_COLLECTION, COLLECTION_CHILDREN, true},
      {"attributes", HOST_KIND_NAMED_NODE_MAP, COLLECTION_OTHER, false},
  };
  std::vector<CellRef> wrappers;
  for (const Case& c : cases) {
    JsValue value;
    ASSERT_EQ(Bind_WrapCollection(&table_, ctx, owner, c.member, c.member, nullptr, c.kind, &value),
              1);
    JsValue again;
    ASSERT_EQ(Bind_WrapCollection(&table_, ctx, owner, c.member, c.member, nullptr, c.kind, &again),
              1);
    EXPECT_EQ(again.word, value.word) << c.member;
    CellRef w = Bind_ObjectWrapper(rt, value.word);
    auto* tail = reinterpret_cast<WrapperCollectionTail*>(
        reinterpret_cast<uint8_t*>(Bind_WrapperAt(&table_, w)) + sizeof(WrapperRecord));
    EXPECT_EQ(tail->code, c.code) << c.member;
    EXPECT_EQ(tail->walkNode, list) << c.member;
    tail->position = 3;
    tail->walkNode = item;
    ASSERT_EQ(Bind_CacheCollectionItem(&table_, w, child), 1);
    wrappers.push_back(w);
  }
  // A collection keeps its items: the detached item's object stays.
  Detach(document_, item);
  Collect();
  EXPECT_TRUE(Alive(child));

  Bind_ResetLiveCollections(&host_, Child());  // another frame: nothing changes
  Bind_ResetLiveCollections(&host_, Top());
  for (size_t i = 0; i < wrappers.size(); ++i) {
    auto* tail = reinterpret_cast<WrapperCollectionTail*>(
        reinterpret_cast<uint8_t*>(Bind_WrapperAt(&table_, wrappers[i])) + sizeof(WrapperRecord));
    EXPECT_EQ(tail->items == 0, cases[i].reset) << cases[i].member;
    EXPECT_EQ(tail->position, cases[i].reset ? 0 : 3) << cases[i].member;
    EXPECT_EQ(tail->walkNode, cases[i].reset ? list : item) << cases[i].member;
  }
  Drop("owner");
}

// A page of many nodes: every object is still found as its node's after the
// table has grown its chains, and a change restarts every collection, those
// made before the growth and those made after.
TEST_F(WrapperTest, ABigPageKeepsItsObjectsAndResetsEveryCollection) {
  CellRef list = Append(document_, body_, "ul");
  std::vector<CellRef> items;
  std::vector<JsObject> objects;
  std::vector<CellRef> collections;
  auto tail_of = [&](CellRef w) {
    return reinterpret_cast<WrapperCollectionTail*>(
        reinterpret_cast<uint8_t*>(Bind_WrapperAt(&table_, w)) + sizeof(WrapperRecord));
  };
  for (int i = 0; i < 1200; ++i) {
    items.push_back(Append(document_, list, "li"));
    objects.push_back(Wrap(items.back()));
    ASSERT_NE(objects.back(), 0);
    if (i % 150 != 0) continue;
    JsValue value;
    ASSERT_EQ(Bind_WrapCollection(&table_, ctx, objects.back(), "childNodes", "childNodes", nullptr,
                                  HOST_KIND_NODE_LIST, &value),
              1);
    const CellRef w = Bind_ObjectWrapper(rt, value.word);
    ASSERT_EQ(Bind_CacheCollectionItem(&table_, w, objects.back()), 1);
    tail_of(w)->position = 1;
    tail_of(w)->walkNode = list;
    collections.push_back(w);
  }
  for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(Wrap(items[i]), objects[i]) << i;

  Bind_ResetLiveCollections(&host_, Top());
  for (size_t i = 0; i < collections.size(); ++i) {
    const WrapperCollectionTail* tail = tail_of(collections[i]);
    EXPECT_EQ(tail->items, 0u) << i;
    EXPECT_EQ(tail->count, 0) << i;
    EXPECT_EQ(tail->position, 0) << i;
    EXPECT_EQ(tail->walkNode, items[i * 150]) << i;
    EXPECT_EQ(tail->walkEdge, 1) << i;
  }
}

TEST_F(WrapperTest, TearDownNeutralisesEveryObject) {
  WrapperTable* table = NewTable();
  JsValue window;
  ASSERT_EQ(Bind_WrapWindow(table, ctx, 0, &window, Top(), 0), 1);
  JsObject node = Wrap(body_, 0, -1, table, Bind_ObjectGeneration(rt, window.word));
  Hold("window", window.word);
  Hold("node", node);
  ScriptString name = Js_NewStringFromCString("id");
  ScriptString value = Js_NewStringFromCString("v");
  Js_AddStringRef(name, 1);  // the test keeps one of its own
  JsValue attribute;
  ASSERT_EQ(Bind_WrapAttribute(table, ctx, node, name, value, &attribute), 1);
  EXPECT_EQ(Js_GetStringRefCount(name), 2);

  Bind_TermWrapperTable(table);
  extra_tables_.clear();
  EXPECT_FALSE(Bind_IsHostObject(rt, window.word));
  EXPECT_FALSE(Bind_IsHostObject(rt, node));
  EXPECT_FALSE(Bind_IsHostObject(rt, attribute.word));
  EXPECT_EQ(Js_GetStringRefCount(name), 1);
  Js_AddStringRef(name, -1);
  Drop("window");
  Drop("node");
  Collect();
}

}  // namespace

// Random documents, references, removals and collections (the collector
// also runs before every object creation), against a model: a referenced
// object stays the object of its node, and a removed subtree leaves the
// store exactly when it had wrapped nodes and none of them is referenced.
TEST_F(WrapperTest, RandomRemovalsMatchAModel) {
  document_->record->flags |= DOC_ENDED;
  rt->heap.stress = 1;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    struct Node {
      CellRef cell;
      int parent;      // index, -1 for body
      bool wrapped;    // has had an object since it was last dropped
      bool gone;       // freed with its subtree
      int held;        // slot that holds its object, -1 none
    };
    std::vector<Node> nodes;
    const char* const kTags[] = {"div", "p", "span", "b", "li"};
    for (int i = 0; i < 24; ++i) {
      int parent = nodes.empty() || pick(4) == 0 ? -1 : static_cast<int>(pick(nodes.size()));
      CellRef cell = Append(document_, parent < 0 ? body_ : nodes[parent].cell, kTags[pick(5)]);
      nodes.push_back({cell, parent, false, false, -1});
    }
    std::vector<bool> detached_top(nodes.size(), false);
    const int32_t earlier_tops = DetachedTops(document_);  // never-wrapped ones of earlier rounds
    auto top_of = [&](int i) {
      while (!detached_top[i] && nodes[i].parent >= 0) i = nodes[i].parent;
      return detached_top[i] ? i : -1;  // -1: in the document
    };
    auto subtree_has = [&](int top, auto test) {
      for (size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i].gone && top_of(static_cast<int>(i)) == top && test(nodes[i])) return true;
      return false;
    };
    const int kSlots = 4;
    std::vector<int> slot_node(kSlots, -1);
    std::vector<int32_t> slot_tag(kSlots, 0);
    int32_t next_tag = 100;
    auto update_held = [&] {
      for (Node& n : nodes) n.held = -1;
      for (int t = 0; t < kSlots; ++t)
        if (slot_node[t] >= 0) nodes[slot_node[t]].held = t;
    };
    for (int step = 0; step < 60; ++step) {
      const int i = static_cast<int>(pick(nodes.size()));
      const int top = nodes[i].gone ? -2 : top_of(i);
      switch (pick(4)) {
        case 0:
        case 1: {  // a script reads a node and keeps it in a slot
          if (top == -2 || (top >= 0 && !subtree_has(top, [](const Node& n) { return n.held >= 0; })))
            break;  // gone, or removed with nothing keeping it
          const int s = static_cast<int>(pick(kSlots));
          const std::string slot = "s" + std::to_string(s);
          JsObject object = Wrap(nodes[i].cell);
          ASSERT_NE(object, 0);
          if (TagOf(object) < 0) Tag(object, next_tag++);
          Hold(slot.c_str(), object);
          slot_node[s] = i;
          slot_tag[s] = TagOf(object);
          update_held();
          nodes[i].wrapped = true;
          break;
        }
        case 2: {  // a script lets a slot go
          const int s = static_cast<int>(pick(kSlots));
          if (slot_node[s] < 0) break;
          Drop(("s" + std::to_string(s)).c_str());
          slot_node[s] = -1;
          update_held();
          break;
        }
        case 3:  // a node leaves the document
          if (top != -1) break;
          Detach(document_, nodes[i].cell);
          detached_top[i] = true;
          break;
      }
      if (step % 6 == 5) {
        Collect();
        // Expected: a removed subtree goes when it had wrapped nodes and no
        // slot keeps any of them.
        std::vector<bool> expect_gone(nodes.size(), false);
        int32_t expected_tops = earlier_tops;
        for (size_t t = 0; t < nodes.size(); ++t) {
          if (!detached_top[t] || nodes[t].gone) continue;
          const int top_index = static_cast<int>(t);
          const bool wrapped = subtree_has(top_index, [](const Node& n) { return n.wrapped; });
          const bool held = subtree_has(top_index, [](const Node& n) { return n.held >= 0; });
          if (wrapped && !held) {
            for (size_t k = 0; k < nodes.size(); ++k)
              if (!nodes[k].gone && top_of(static_cast<int>(k)) == top_index) expect_gone[k] = true;
          } else {
            ++expected_tops;
          }
        }
        for (size_t k = 0; k < nodes.size(); ++k)
          if (expect_gone[k]) nodes[k].gone = true;
        ASSERT_EQ(DetachedTops(document_), expected_tops) << "step " << step;
        for (int s = 0; s < kSlots; ++s) {
          if (slot_node[s] < 0) continue;
          JsObject object = Wrap(nodes[slot_node[s]].cell);
          EXPECT_EQ(TagOf(object), slot_tag[s]) << "slot " << s << " step " << step;
        }
      }
    }
    for (int s = 0; s < kSlots; ++s) Drop(("s" + std::to_string(s)).c_str());
    Collect();
    // Start the next round on a fresh body.
    Coll_TreeDetach(&document_->tree()->store, body_);
    body_ = Append(document_, html_, "body");
    Collect();
  }
}
