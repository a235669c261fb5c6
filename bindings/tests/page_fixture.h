// A page as the element bodies and collections see it, without the engine:
// a script runtime and context, a page script environment with its wrapper
// table, one frame with a URL and (on demand) a page form store, and a
// document parsed by the real HTML sink, whole or in steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/charset.h"
#include "bindings/collections.h"
#include "bindings/element_props.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "markup/doc_driver.h"
#include "markup/doc_handler.h"
#include "markup/dom_builder.h"
#include "markup/html_builder.h"
#include "markup/html_dom.h"
#include "markup/html_sink.h"
#include "markup/tests/sink_harness.h"
#include "markup/text_references.h"
#include "net/load_jobs.h"
#include "net/scheme.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/tests/script_test.h"

class PageFixture : public HeapCheckedTest {
 protected:
  // What the engine keeps for the process once a scheme registry has been
  // made is made before any test counts its pages.
  static void SetUpTestSuite() {
    TreeStore cells = {};
    SchemeRegistry schemes = {};
    if (Coll_TreeInit(&cells) && Url_InitSchemeRegistry(&schemes, &cells))
      Url_TermSchemeRegistry(&schemes);
    Coll_TreeTerm(&cells);
  }
  void SetUp() override {
    HeapCheckedTest::SetUp();
    Xml_InstallTextScanners();
    Doc_InitVocabRegistry(&vocabularies_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&vocabularies_), 1);
    Doc_InitDomSettings(&dom_settings_, &vocabularies_);
    dom_settings_.tabWidth = 8;
    ASSERT_TRUE(scripts_.Start());
    scripts_.rt.heap.stress = 0;
    rt = &scripts_.rt;
    ctx = scripts_.ctx;

    host_ops_ = js_object_class;
    host_ops_.class_number = HOST_CLASS_OBJECT;
    host_ops_.finalize = Bind_HostFinalize;
    host_ops_.keep_alive = Bind_HostKeepAlive;
    host_ops_.trace = Bind_HostMarkRelated;
    constructor_ops_ = js_object_class;
    constructor_ops_.class_number = HOST_CLASS_CONSTRUCTOR;
    constructor_ops_.finalize = nullptr;
    Bind_InitWrapperHost(&host_);
    host_.hostOps = &host_ops_;
    host_.constructorOps = &constructor_ops_;
    host_.frameDocument = [](void* context, FrameRecord* frame) -> DocumentRecord* {
      auto* self = static_cast<PageFixture*>(context);
      return frame == self->frame() ? self->document_.get() : nullptr;
    };
    host_.frameLoading = [](void*, FrameRecord*) -> int { return 0; };
    host_.hookContext = this;

    // The engine's part the bodies read: its URL schemes.
    engine_ = std::make_unique<EngineInstance>();
    ASSERT_EQ(Coll_TreeInit(&engine_->cells), 1);
    ASSERT_EQ(Url_InitSchemeRegistry(&engine_->schemes, &engine_->cells), 1);
    script_host_.engine = engine_.get();

    frame_ = std::make_unique<FrameRecord>();
    frame_class_.engine = engine_.get();
    frame_->frame_class = &frame_class_;
    SetUrl("http://host/dir/page.html");

    env_.host = &script_host_;
    env_.runtime = rt;
    env_.frame = frame();
    env_.empty_string = Js_NewString("", 0);
    ASSERT_EQ(Bind_InitWrapperTable(&env_.wrappers, &host_, rt, &env_), 1);
    JsValue window;
    ASSERT_EQ(Bind_WrapWindow(&env_.wrappers, ctx, ctx->environment->global, &window, frame(), 1),
              1);
    generation_ = Bind_ObjectGeneration(rt, window.word);
    ASSERT_NE(generation_, 0u);
  }

  void TearDown() override {
    Bind_TermWrapperTable(&env_.wrappers);
    Js_AddStringRef(env_.empty_string, -1);
    scripts_.Stop();
    DropForms();
    DropDocument();
    if (job_.url != nullptr) Str_AtomRelease(job_.url);
    frame_.reset();
    Url_TermSchemeRegistry(&engine_->schemes);
    Coll_TreeTerm(&engine_->cells);
    engine_.reset();
    Doc_TermDomSettings(&dom_settings_);
    CheckHeap();
  }

  FrameRecord* frame() { return frame_.get(); }
  PageScriptEnv* env() { return &env_; }
  DocumentRecord* document() { return document_.get(); }
  DomTree* tree() { return &document_->tree; }

  void SetUrl(const char* url) {
    if (job_.url != nullptr) Str_AtomRelease(job_.url);
    job_.url = Str_AtomFromCStr(url);
    handle_.job = &job_;
    frame_->document_load = reinterpret_cast<intptr_t>(&handle_);
  }

  // ---- The document ----

  // A new empty document whose parser stands ready for `charset` text.
  // Elements are made by the HTML builder; attribute changes are taken
  // whole, as a page whose layout accepts every change takes them.
  void NewDocument(int32_t charset = CS_UTF8) {
    DropDocument();
    document_ = std::make_unique<DocumentRecord>();
    Doc_SetDomSettings(&document_->tree, &dom_settings_);
    ASSERT_EQ(Doc_InitTree(&document_->tree, nullptr), 1);
    handler_ = DocTypeHandler{};
    handler_.createElement = Doc_HtmlCreateElement;
    handler_.setAttribute = [](ParserInstance* parser, CellRef element, const NameRef* name,
                               const char* value, int32_t length) -> int32_t {
      return Doc_SetAttribute(parser->tree, element, name, value, length, 0) ? 0 : -6;
    };
    handler_.removeAttribute = [](ParserInstance* parser, CellRef element, int32_t vocabulary,
                                  const void* attr) -> int32_t {
      Doc_RemoveElementAttribute(parser->tree, element, nullptr, Doc_NameId(attr), vocabulary);
      return 0;
    };
    ParserInstance* parser = Doc_RecordParser(document_.get());
    parser->handler = &handler_;
    parser->tree = &document_->tree;
    parser->document = document_.get();
    // Element creation asks for a load: any word stands for it here.
    document_->load = reinterpret_cast<LoadHandle>(&handle_);
    sink_ = static_cast<HtmlSinkInstance*>(std::calloc(1, sizeof(HtmlSinkInstance)));
    services_ = recorder_.Services();
    HtmlSinkOptions options = sink_test::SinkDocument::DefaultOptions();
    options.charset = charset;
    options.documentUrl = job_.url;
    ASSERT_EQ(Doc_HtmlSinkBegin(sink_, &document_->tree, &services_, &options), 1);
  }
  // Feeds markup; `final` ends the document.
  void Feed(const std::string& html, bool final = false) {
    ASSERT_GE(Doc_HtmlSinkWrite(sink_, reinterpret_cast<const uint8_t*>(html.data()),
                                int32_t(html.size()), final ? 1 : 0),
              0);
    if (final) EndDocument();
  }
  void EndDocument() {
    if (sink_ == nullptr) return;
    Doc_HtmlEndDocument(sink_);
    Doc_HtmlSinkRelease(sink_);
    std::free(sink_);
    sink_ = nullptr;
  }
  void Load(const std::string& html, int32_t charset = CS_UTF8) {
    NewDocument(charset);
    Feed(html, true);
  }
  void DropDocument() {
    if (!document_) return;
    EndDocument();
    Doc_TermTree(&document_->tree);
    document_.reset();
  }

  // The first element whose "id" is `id`, else 0.
  CellRef ById(const char* id) {
    DomTree* t = tree();
    TreeWalker w;
    Coll_TreeWalkInit(&w, t->store.root, 1);
    CellRef node;
    int edge;
    for (;;) {
      Coll_TreeWalkNext(&w, &t->store, &node, &edge);
      if (node == 0 || (node == t->store.root && edge == 0)) return 0;
      int32_t offset, length;
      if (edge == 1 && Doc_GetAttribute(t, node, "id", 2, -1, &offset, &length) &&
          length == int32_t(std::strlen(id)) &&
          std::memcmp(Doc_TextBase(t) + offset, id, size_t(length)) == 0)
        return node;
    }
  }
  CellRef Body() { return Doc_RootSecondChild(tree()); }
  // The value of a document attribute, or "<absent>".
  std::string DocAttr(CellRef node, const char* name) {
    int32_t offset = 0, length = 0;
    if (!Doc_GetAttribute(tree(), node, name, int32_t(std::strlen(name)), -1, &offset, &length))
      return "<absent>";
    return offset < 0 ? std::string() : std::string(Doc_TextBase(tree()) + offset, size_t(length));
  }
  // A new element of `tag` appended to `parent` through the tree itself.
  CellRef AppendElement(CellRef parent, const char* tag) {
    CellRef node = Doc_NewHtmlElement(tree(), Doc_LookupHtmlTag(tag, int32_t(std::strlen(tag))),
                                      0, -1);
    EXPECT_NE(node, 0u);
    EXPECT_EQ(Doc_AppendChild(tree(), parent, node), 1);
    return node;
  }
  // The engine's notice that the document changed under the collections.
  void NoteChange() { Bind_ResetLiveCollections(&host_, frame()); }

  // ---- Objects ----

  JsObject Wrap(CellRef node, int as_document = 0) {
    JsValue value;
    if (!Bind_WrapNode(&env_.wrappers, ctx, generation_, node, as_document, -1, &value)) return 0;
    return value.word;
  }
  JsObject DocumentObject() { return Wrap(tree()->store.root, 1); }
  // A collection of `owner` made by the member `member` with a fixed tag text.
  JsObject Collection(JsObject owner, const char* member, const char* tag = nullptr) {
    JsValue value;
    if (!Bind_WrapCollection(&env_.wrappers, ctx, owner, member, member, tag,
                             HOST_KIND_HTML_COLLECTION, &value))
      return 0;
    return value.word;
  }
  // A collection whose filter is a script's text (getElementsByTagName,
  // getElementsByName, a form's elements of one name).
  JsObject NamedCollection(JsObject owner, const char* member, const char* text) {
    JsValue value;
    if (!Bind_WrapNamedCollection(&env_.wrappers, ctx, owner, member, member,
                                  Str_AtomFromCStr(text), HOST_KIND_NODE_LIST, &value))
      return 0;
    return value.word;
  }
  int32_t Count(JsObject collection) {
    int32_t n = -1;
    JsObject item = 0;
    EXPECT_EQ(Bind_CollectionItem(&env_, ctx, collection, BIND_ITEM_COUNT, &n, nullptr, 0, &item),
              BIND_OK);
    return n;
  }
  JsObject Item(JsObject collection, int32_t index) {
    JsObject item = 0;
    EXPECT_EQ(Bind_CollectionItem(&env_, ctx, collection, BIND_ITEM_AT, &index, nullptr, 0, &item),
              BIND_OK);
    return item;
  }
  // The node of a node object, 0 for none.
  CellRef NodeOf(JsObject object) {
    DocumentRecord* d = nullptr;
    CellRef node = 0;
    if (object == 0 || !Bind_ObjectDocumentAndNode(rt, object, &d, &node)) return 0;
    return node;
  }
  // The id attribute of an item's node, or its tag name.
  std::string Label(JsObject object) {
    const CellRef node = NodeOf(object);
    if (node == 0) return "-";
    if (Doc_NodeKind(tree(), node) == DOM_KIND_TEXT) return "#text";
    std::string id = DocAttr(node, "id");
    if (id != "<absent>") return id;
    NameText name = {};
    Doc_HtmlElementInfo(Doc_NodePayload(tree(), node), &name);
    return name.text != nullptr ? std::string(name.text, size_t(name.length)) : "?";
  }
  // Every item's label, comma-separated.
  std::string Labels(JsObject collection) {
    std::string out;
    const int32_t n = Count(collection);
    for (int32_t i = 0; i < n; ++i) out += (i ? "," : "") + Label(Item(collection, i));
    return out;
  }

  // ---- Values ----

  // A string value the caller gives to a put (unowned; dropped by Drop).
  JsValue Str(const std::string& text) {
    JsValue v;
    Js_MakeStringValue(&v, Js_NewString(text.data(), int32_t(text.size())));
    return v;
  }
  // The text of a result and the result released.
  std::string Text(JsValue* v) {
    std::string out = v->tag == JS_TAG_UNDEFINED ? "undefined" : ScriptValueText(*v);
    Drop(v);
    return out;
  }
  void Drop(JsValue* v) {
    if (v->tag == JS_TAG_STRING && !Js_DropUnownedString(v)) *v = Js_Undefined();
  }
  bool Suspended() { return (ctx->frame.flags & JS_FRAME_SUSPEND) != 0; }
  void ClearSuspend() { Js_ClearNativeFlags(ctx); }

  // ---- The page's form store ----

  // Makes the page's lists and its form store (as a page of the engine has
  // them) and hands the store a recording host of native controls.
  FormStore* Forms() {
    if (forms_ready_) return Form_PageStore(&frame_->page);
    Form_InstallHooks();
    Page_Init(&frame_->page, nullptr, frame());
    EXPECT_EQ(Page_InitLists(&frame_->page, 0), 1);
    forms_ready_ = true;
    FormStore* store = Form_PageStore(&frame_->page);
    EXPECT_NE(store, nullptr);
    return store;
  }
  void DropForms() {
    if (!forms_ready_) return;
    Page_Reset(&frame_->page, 0);
    Page_Term(&frame_->page);
    Form_RemoveHooks();
    forms_ready_ = false;
  }

  VocabularyRegistry vocabularies_;
  DomSettings dom_settings_;
  ScriptRunner scripts_;
  ScriptRuntime* rt = nullptr;
  ScriptContext* ctx = nullptr;
  JsClassOps host_ops_;
  JsClassOps constructor_ops_;
  WrapperHost host_;
  std::unique_ptr<EngineInstance> engine_;
  ScriptHost script_host_ = {};
  PageScriptEnv env_ = {};
  CellRef generation_ = 0;
  FrameClass frame_class_ = {};
  std::unique_ptr<FrameRecord> frame_;
  LoadJob job_ = {};
  LoadHandleRecord handle_ = {};
  std::unique_ptr<DocumentRecord> document_;
  DocTypeHandler handler_ = {};
  HtmlSinkInstance* sink_ = nullptr;
  sink_test::Recorder recorder_;
  HtmlSinkServices services_ = {};
  bool forms_ready_ = false;
};
