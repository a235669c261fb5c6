// Host items and constructors end to end: a page served by python3's
// http.server on loopback runs a script that reaches its form, controls,
// select list and images through named and indexed items, builds images and
// options with the Image and Option constructors and assigns options into
// the select list. A recording native keeps what the script reports and the
// nodes of the objects it hands over, which the test then reads in the
// document tree and the form store.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bindings/collections.h"
#include "bindings/element_props.h"
#include "bindings/host_items.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/number.h"
#include "shell/tests/dom_lookup.h"
#include "shell/tests/program_fixture.h"

namespace {

using shelltest::PageProgram;

std::vector<std::string> g_records;
std::map<std::string, CellRef> g_kept;

std::string ArgText(ScriptContext* context, JsValueStack* arguments, int32_t i) {
  ScriptString text = Js_GetArgString(context, arguments, i);
  if (text == nullptr) return "";
  std::string out(Js_LockStringText(text), size_t(Js_StringLength(text)));
  Mem_UnlockBuffer(text);
  return out;
}

// record(text)
int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  g_records.push_back(ArgText(context, arguments, 0));
  Js_ReturnUndefined(context);
  return 0;
}

// keep(name, object): the node of a host object, 0 for anything else.
int32_t Keep(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  const std::string name = ArgText(context, arguments, 0);
  JsValue value = Js_Undefined();
  if (arguments->count > 1) Js_CopyArg(arguments, 1, &value);
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (value.tag == JS_TAG_OBJECT)
    Bind_ObjectDocumentAndNode(context->runtime, value.word, &document, &node);
  g_kept[name] = node;
  Js_ReturnUndefined(context);
  return 0;
}

// documentObject(): the window's document as scripts will see it.
int32_t DocumentObject(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  JsValue v = Js_Undefined();
  Bind_FrameDocument(&env->wrappers, context, context->environment->global, 1,
                     HOST_KIND_HTML_DOCUMENT, &v);
  Js_SetResult(context, &v);
  return 0;
}

// frameName(window): the name of the window's frame, "" for none.
int32_t FrameName(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  JsValue value = Js_Undefined();
  if (arguments->count > 0) Js_CopyArg(arguments, 0, &value);
  FrameRecord* frame = value.tag == JS_TAG_OBJECT && Bind_IsHostObject(context->runtime, value.word)
                           ? Bind_ObjectFrame(context->runtime, value.word)
                           : nullptr;
  const char* name = frame != nullptr && frame->name != nullptr ? Str_AtomText(frame->name) : "";
  Js_ReturnNewString(context, name, int32_t(std::strlen(name)));
  return 0;
}

// setOptionCount(select, n): what options.length = n does.
int32_t SetOptionCount(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  JsValue select = Js_Undefined();
  Js_CopyArg(arguments, 0, &select);
  int32_t n = 0;
  JsValue number;
  if (!Js_GetArgNumber(context, arguments, 1, &number)) return 0;
  n = Js_ToInt32(&number, context->environment);
  const int32_t result =
      Bind_SetOptionCount(Bind_EnvOf(context->environment), context, select.word, n);
  if (result == 0) Js_ReturnInteger(context, 0);
  return 0;
}

// elements(form), options(select): the collections their members will give.
int32_t Elements(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  JsValue owner = Js_Undefined();
  Js_CopyArg(arguments, 0, &owner);
  JsValue v = Js_Undefined();
  Bind_FormElements(Bind_EnvOf(context->environment), context, owner.word, &v);
  Js_SetResult(context, &v);
  return 0;
}
int32_t Options(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  JsValue owner = Js_Undefined();
  Js_CopyArg(arguments, 0, &owner);
  JsValue v = Js_Undefined();
  Bind_SelectOptions(Bind_EnvOf(context->environment), context, owner.word, &v);
  Js_SetResult(context, &v);
  return 0;
}

// selectIndex(select, n): what select.selectedIndex = n does.
int32_t SelectIndex(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  JsValue select = Js_Undefined();
  Js_CopyArg(arguments, 0, &select);
  JsValue number;
  if (!Js_GetArgNumber(context, arguments, 1, &number)) return 0;
  JsValue index = Js_Int(Js_ToInt32(&number, context->environment));
  Bind_SelectValue(Bind_EnvOf(context->environment), context, select.word, 0,
                   BIND_FORM_SELECTED_INDEX, &index, BIND_MODE_PUT);
  Js_ReturnUndefined(context);
  return 0;
}

// insertNode(parent, node, reference): the document tree's insertion that
// appendChild (reference null) and insertBefore make; answers its result.
int32_t InsertNode(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  DocumentRecord* document = nullptr;
  CellRef nodes[3] = {};
  for (int32_t i = 0; i < 3 && i < arguments->count; ++i) {
    JsValue value = Js_Undefined();
    Js_CopyArg(arguments, i, &value);
    if (value.tag == JS_TAG_OBJECT)
      Bind_ObjectDocumentAndNode(context->runtime, value.word, &document, &nodes[i]);
  }
  const int32_t result =
      document != nullptr ? Doc_InsertNodes(document, nodes[0], nodes[2], nodes[1], nodes[1]) : -1;
  Js_ReturnInteger(context, result);
  return 0;
}

// removeNode(parent, node): the document tree's removal removeChild makes.
int32_t RemoveNode(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  DocumentRecord* document = nullptr;
  CellRef nodes[2] = {};
  for (int32_t i = 0; i < 2 && i < arguments->count; ++i) {
    JsValue value = Js_Undefined();
    Js_CopyArg(arguments, i, &value);
    if (value.tag == JS_TAG_OBJECT)
      Bind_ObjectDocumentAndNode(context->runtime, value.word, &document, &nodes[i]);
  }
  const int32_t result =
      document != nullptr ? Doc_RemoveNodes(document, nodes[0], nodes[1], nodes[1]) : -1;
  Js_ReturnInteger(context, result);
  return 0;
}

void PutNative(ScriptContext* context, const char* name, NativeFunction native, int32_t arity) {
  JsObject global = context->environment->global;
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, arity, nullptr, nullptr, nullptr,
                                    nullptr, name);
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, global, name, int32_t(std::strlen(name)), &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  PutNative(context, "record", Record, 1);
  PutNative(context, "keep", Keep, 2);
  PutNative(context, "documentObject", DocumentObject, 0);
  PutNative(context, "frameName", FrameName, 1);
  PutNative(context, "elements", Elements, 1);
  PutNative(context, "options", Options, 1);
  PutNative(context, "setOptionCount", SetOptionCount, 2);
  PutNative(context, "selectIndex", SelectIndex, 2);
  PutNative(context, "insertNode", InsertNode, 3);
  PutNative(context, "removeNode", RemoveNode, 2);
}

const char kItemsPage[] =
    "<html><body>\n"
    "<form name=f action=sent>\n"
    "<input name=x value=one>\n"
    "<input name=y value=first><input name=y value=second>\n"
    "<input name=c3><input name=c4><input name=c5><input name=c6><input name=c7>\n"
    "<input name=c8><input name=c9><input name=c10 id=tenth><input name=c11>\n"
    "</form>\n"
    "<p id=para>text</p><span id=''>empty</span>\n"
    "<select name=s id=sel><option>o0<option>o1<option>o2</select>\n"
    "<img name=pic id=picture src=none.png alt=p>\n"
    "<script>\n"
    "function check(label, ok) { record(label + ' ' + (ok ? 'ok' : 'WRONG')); }\n"
    // Form items: one control, a collection of two, decimal indices.
    "check('form', String(f) == '[object HTMLFormElement]' && f === window.f);\n"
    "check('one control', String(f.x) == '[object HTMLInputElement]');\n"
    "keep('x', f.x);\n"
    "check('two controls', String(f.y) == '[object HTMLCollection]' && f.y === f['y']);\n"
    "check('two items', f.y[0] === f[1] && f.y[1] === f[2] && f.y[2] === undefined);\n"
    "keep('y1', f.y[1]);\n"
    "check('decimal', f['010'] === f[10] && f[10] === f.c10);\n"
    "keep('ten', f['010']);\n"
    "check('hex is a name', f['0x1'] === undefined && f[' 1'] === f[1]);\n"
    "check('no item', f.nothing === undefined && f[12] === undefined);\n"
    "check('in', ('x' in f) && ('010' in f) && !('nothing' in f) && !('12' in f));\n"
    // The same through the form's elements collection.
    "var e = elements(f);\n"
    "check('elements', e === elements(f) && String(e) == '[object HTMLCollection]');\n"
    "check('elements items', e.x === f.x && e.y === f.y && e['010'] === f[10] && e[0] === f.x);\n"
    "check('elements no item', e.nothing === undefined && e['0x1'] === undefined);\n"
    // Window items: ids and names, the constructors.
    "keep('para', window.para);\n"
    "check('control by name', window.x === f.x && window.s === window.sel);\n"
    "keep('pic', window.picture);\n"
    "check('constructors', typeof window.Image == 'function' && typeof Option == 'function');\n"
    "check('no window item', window.nothing === undefined && window[''] === undefined);\n"
    // Document items: a form and an image by name, an image by id.
    "var d = documentObject();\n"
    "check('document', String(d) == '[object HTMLDocument]');\n"
    "check('document form', d.f === f);\n"
    // An img element's name does not name it to the window; its id does.
    "check('document image', d.pic === window.picture && d.picture === d.pic && window.pic === "
    "undefined);\n"
    "check('document para', d.para === undefined);\n"
    // Select items.
    "check('options', String(sel[1]) == '[object HTMLOptionElement]' && sel[3] === undefined);\n"
    "var o = options(sel);\n"
    "check('option items', o === options(sel) && o[1] === sel[1] && o[3] === undefined);\n"

    // Constructors.
    // (kept in variables, so that the elements outside the tree live on)
    "var made = [new Image(), new Image(10), new Image(-3.7, '5'), new Option('a'),\n"
    "  new Option('a', 'b', false, true)];\n"
    "keep('image0', made[0]); keep('image1', made[1]); keep('image2', made[2]);\n"
    "keep('option0', made[3]); keep('option1', made[4]);\n"
    "var r; try { new Option(); r = 'made'; } catch (e) { r = e.name; }\n"
    "check('option needs a text', r == 'TypeError');\n"
    // Options assigned into the list: appended, then the first removed.
    "var added = new Option('added');\n"
    "keep('added', added);\n"
    "sel[3] = added;\n"
    "sel[0] = null;\n"
    "sel[7] = 'not an option';\n"
    "record('done');\n"
    "</script>\n"
    "</body></html>\n";

// Frames by position and by name, from the frameset's window.
const char kFramesetPage[] =
    "<html><frameset cols='50%,50%'>"
    "<frame name=left src=a.html><frame name=right src=b.html>"
    "</frameset></html>\n";

// Names limited to what the parser has built; option counts.
const char kListPage[] =
    "<html><body>\n"
    "<script>record('early ' + typeof window.later + ' ' + typeof window.sel)</script>\n"
    "<p id=later>later</p>\n"
    "<select id=sel><option>a<option>b<option>c</select>\n"
    "<select id=grouped><option>a<optgroup label=g><option>b</optgroup><option>c<option>d"
    "</select>\n"
    "</body></html>\n";

// A select list in a form and one with an option group outside it, that
// scripts add options to and take them from.
const char kJoinPage[] =
    "<html><body>\n"
    "<form name=f action=sent>\n"
    "<select name=s id=list><option value=v0>o0<option value=v1>o1</select>\n"
    "<p id=para>text</p>\n"
    "</form>\n"
    "<select name=t id=grouped><option value=a>a<optgroup id=grp label=g>"
    "<option value=b>b</optgroup></select>\n"
    "<script>\n"
    "var added = new Option('x', 'vx');\n"
    "list[2] = added;\n"
    "keep('added', added);\n"
    "record('added');\n"
    "</script>\n"
    "</body></html>\n";

class ItemsPage : public PageProgram {
 protected:
  void SetUp() override {
    g_records.clear();
    g_kept.clear();
    Bind_SetEnvironmentObserver(OnEnvironment);
    PageProgram::SetUp();
  }
  void TearDown() override {
    PageProgram::TearDown();
    server_.Stop();
    Bind_SetEnvironmentObserver(nullptr);
  }
  // Starts the program and the site and shows the page; the test stops when
  // that failed or was skipped (IsSkipped, HasFatalFailure).
  void Open(const char* path) {
    Start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartSite()) << "python3 http.server did not start";
    Listen();
    ASSERT_TRUE(LoadAndSettle(Url(path)));
  }
  ::testing::AssertionResult StartSite() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("items.html", kItemsPage);
    files_.Write("frames.html", kFramesetPage);
    files_.Write("a.html", "<html><body><p id=pa>a</p></body></html>\n");
    files_.Write("b.html", "<html><body><p id=pb>b</p></body></html>\n");
    files_.Write("list.html", kListPage);
    files_.Write("join.html", kJoinPage);
    if (::testing::AssertionResult started =
            httppeers::StartPythonHttpServer(files_.folder(), &server_);
        !started)
      return started;
    // A frame of another origin: the same server by another host name.
    files_.Write("mixed.html",
                 "<html><frameset cols='50%,50%'><frame name=other src='http://localhost:" +
                     std::to_string(server_.port()) +
                     "/a.html'><frame name=own src=b.html></frameset></html>\n");
    return ::testing::AssertionSuccess();
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  bool LoadAndSettle(const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return shelltest::RunUntil(
        [&] {
          StrAtom shown = Frm_GetDocumentUrl(Top());
          return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(Top()) &&
                 (Top()->flags & FRAME_FINISHED) && Idle();
        },
        20);
  }
  // Runs a "javascript:" address in the shown page, as a followed link
  // does, and waits until the page has nothing left to do.
  bool RunInPage(const std::string& script) {
    constexpr uint32_t kLinkRequest = 0x2000;
    const size_t before = g_records.size();
    StrAtom atom = Str_AtomFromCStr(("javascript:" + script).c_str());
    LoadRequest request;
    const int32_t made = Page_InitDocumentRequest(&Top()->page, &request, kLinkRequest, atom);
    Str_AtomRelease(atom);
    if (made != 0) return false;
    const int posted = Frm_LoadRequest(Top(), Top(), &request, 0);
    Load_FreeRequest(&request);
    return posted != 0 && shelltest::RunUntil([&] { return g_records.size() > before && Idle(); });
  }
  // The option elements in the nth select list (all of the page's by default).
  int32_t OptionCount(int select = -1) {
    DomTree* tree = Tree();
    const CellRef list = select >= 0 ? shelltest::ElementOf(tree, HTML_TAG_SELECT, select) : 0;
    int32_t count = 0;
    for (int i = 0;; ++i) {
      const CellRef option = shelltest::ElementOf(tree, HTML_TAG_OPTION, i);
      if (option == 0) return count;
      if (list == 0 || Doc_IsAncestorOrSelf(tree, list, option)) ++count;
    }
  }
  DomTree* Tree() { return Html_FrameDocumentTree(Top()); }
  // The HTML attribute's value, or "(none)".
  std::string Attr(CellRef node, int32_t attr) {
    DomTree* tree = Tree();
    int32_t offset = 0;
    int32_t length = 0;
    if (node == 0 || !Doc_GetAttribute(tree, node, nullptr, attr, VOCAB_HTML, &offset, &length))
      return "(none)";
    return offset < 0 ? "" : std::string(Doc_TextBase(tree) + offset, size_t(length));
  }
  std::string BufText(StrBuf buf) {
    if (buf == nullptr) return "(none)";
    std::string out(static_cast<const char*>(Mem_LockBuffer(buf)), size_t(Str_BufLength(buf)));
    Mem_UnlockBuffer(buf);
    return out;
  }
  FormControlRecord* Record(CellRef node) {
    FormStore* store = Form_PageStore(&Top()->page);
    const CellRef record = store != nullptr ? Form_RecordOfNode(store, node) : 0;
    return record != 0 ? Form_Control(store, record) : nullptr;
  }
  // What submitting the page's first form sends (URL-encoded).
  std::string Sent() {
    FormStore* store = Form_PageStore(&Top()->page);
    const CellRef form = store ? Coll_TreeLinks(store->tree, store->default_form)->next : 0;
    if (form == 0) return "(no form)";
    PostBody* body = Form_BuildDataSet(store, form, 0, FORM_ENC_URLENCODED, 0, 0, 0);
    if (body == nullptr) return "(none)";
    MemHandle bytes = nullptr;
    int32_t length = 0;
    std::string out = "(failed)";
    if (Http_FlattenPostBody(body, &bytes, &length) == 0) {
      out.clear();
      if (length > 0) {
        out.assign(static_cast<const char*>(Mem_LockBuffer(bytes)), size_t(length));
        Mem_UnlockBuffer(bytes);
      }
    }
    if (bytes != nullptr) Mem_FreeBuffer(bytes);
    Http_ReleasePostBody(body);
    return out;
  }
  // The values of the select list's option records, in order ("-" for
  // an option without one), and whether the record counts them all.
  std::string ListValues(int32_t which = 0) {
    FormStore* store = Form_PageStore(&Top()->page);
    const CellRef select =
        store ? Form_RecordOfNode(store, shelltest::ElementOf(Tree(), HTML_TAG_SELECT, which)) : 0;
    if (select == 0) return "(no list)";
    std::string out;
    int32_t n = 0;
    for (CellRef o; (o = Form_FindOption(store, select, 0, n)) != 0; ++n)
      out += (n ? "," : "") + BufText(Form_Control(store, o)->value);
    const int32_t counted = Form_Control(store, select)->option_count;
    if (counted != n) out += " (count " + std::to_string(counted) + ")";
    return out;
  }
  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(ItemsPage, NamedAndIndexedItemsAndTheConstructors) {
  Open("/items.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_FALSE(g_records.empty());
  EXPECT_EQ(g_records.back(), "done");
  for (const std::string& entry : g_records)
    EXPECT_EQ(entry.find("WRONG"), std::string::npos) << entry;
  EXPECT_EQ(g_records.size(), 22u);
  DomTree* tree = Tree();
  ASSERT_NE(tree, nullptr);

  // The objects the script handed over stand for the elements named.
  const struct {
    const char* kept;
    int32_t tag;
    int32_t attr;
    const char* value;
  } items[] = {
      {"x", HTML_TAG_INPUT, HTML_ATTR_NAME, "x"},
      {"y1", HTML_TAG_INPUT, HTML_ATTR_VALUE, "second"},
      {"ten", HTML_TAG_INPUT, HTML_ATTR_ID, "tenth"},
      {"para", HTML_TAG_P, HTML_ATTR_ID, "para"},
      {"pic", HTML_TAG_IMG, HTML_ATTR_NAME, "pic"},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.kept);
    const CellRef node = g_kept[item.kept];
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Doc_HtmlTagOf(tree, node), item.tag);
    EXPECT_EQ(Attr(node, item.attr), item.value);
  }

  // new Image(...): width and height written in decimal after ToInt32,
  // and none without arguments; the images stay outside the tree.
  const struct {
    const char* kept;
    const char* width;
    const char* height;
  } images[] = {{"image0", "(none)", "(none)"}, {"image1", "10", "(none)"}, {"image2", "-3", "5"}};
  for (const auto& image : images) {
    SCOPED_TRACE(image.kept);
    const CellRef node = g_kept[image.kept];
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Doc_HtmlTagOf(tree, node), HTML_TAG_IMG);
    EXPECT_EQ(Attr(node, HTML_ATTR_WIDTH), image.width);
    EXPECT_EQ(Attr(node, HTML_ATTR_HEIGHT), image.height);
    EXPECT_NE(Doc_OwnerRoot(tree, node), tree->store.root);
  }

  // new Option(...): an option control before it joins a list.
  const struct {
    const char* kept;
    bool selected;
    const char* value;
  } options[] = {{"option0", false, "(none)"}, {"option1", true, "b"}};
  for (const auto& option : options) {
    SCOPED_TRACE(option.kept);
    const CellRef node = g_kept[option.kept];
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Doc_HtmlTagOf(tree, node), HTML_TAG_OPTION);
    const FormControlRecord* r = Record(node);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, FORM_KIND_OPTION);
    EXPECT_EQ((r->flags & FORM_CTRL_SELECTED) != 0, option.selected);
    EXPECT_EQ(BufText(r->value), option.value);
    EXPECT_EQ(BufText(r->text), "a");
  }

  // The select list: the new option appended, the first one removed, the
  // string assigned ignored.
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  const CellRef select = shelltest::ElementOf(tree, HTML_TAG_SELECT);
  ASSERT_NE(select, 0u);
  std::vector<CellRef> children;
  for (CellRef c = Coll_TreeLinks(&tree->store, select)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next)
    if (Doc_NodeType(tree, c)->kind == DOM_KIND_ELEMENT) children.push_back(c);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[2], g_kept["added"]);
  EXPECT_EQ(children[0], shelltest::ElementOf(tree, HTML_TAG_OPTION, 0));
  StrBuf first = nullptr;
  ASSERT_EQ(Doc_CollectText(tree, children[0], &first, DOC_COLLECT_TRIM), 0);
  EXPECT_EQ(BufText(first), "o1");
  Mem_FreeBuffer(first);
}

TEST_F(ItemsPage, FramesByPositionAndName) {
  Open("/frames.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] {
    FrameRecord* first = Top()->first_child;
    return first != nullptr && first->next_sibling != nullptr && Idle();
  }));
  ASSERT_TRUE(RunInPage(
      "record([frameName(window[0]), frameName(window['1']), typeof window[2],"
      " window[0] === window.left, window[1] === window.right, typeof window['0x0']].join())"));
  EXPECT_EQ(g_records.back(), "left,right,undefined,true,true,undefined");
}

TEST_F(ItemsPage, NamesUpToTheParserAndOptionCounts) {
  Open("/list.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_FALSE(g_records.empty());
  EXPECT_EQ(g_records.front(), "early undefined undefined");
  ASSERT_TRUE(RunInPage("record('late ' + typeof window.later + ' ' + typeof window.sel)"));
  EXPECT_EQ(g_records.back(), "late object object");
  // A name the options do not have: the select list's selected index.
  ASSERT_TRUE(
      RunInPage("var o = options(window.sel); record('index ' + o.selectedIndex + ' ' +"
                " (o.b === undefined))"));
  EXPECT_EQ(g_records.back(), "index 0 true");
  ASSERT_EQ(OptionCount(0), 3);
  // More options: new empty ones at the end; fewer: the trailing ones go.
  const struct {
    int32_t n;
    int32_t count;
  } counts[] = {{5, 5}, {5, 5}, {2, 2}, {-1, 2}, {0, 0}, {1, 1}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.n);
    ASSERT_TRUE(
        RunInPage("record(String(setOptionCount(window.sel, " + std::to_string(c.n) + ")))"));
    EXPECT_EQ(g_records.back(), "0");
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(OptionCount(0), c.count);
    if (c.count != 2) continue;
    // The options left are the first ones.
    DomTree* tree = Tree();
    StrBuf text = nullptr;
    ASSERT_EQ(Doc_CollectText(tree, shelltest::ElementOf(tree, HTML_TAG_OPTION, 1), &text,
                              DOC_COLLECT_TRIM),
              0);
    EXPECT_EQ(BufText(text), "b");
    Mem_FreeBuffer(text);
  }
}

TEST_F(ItemsPage, CuttingOptionsThatAreNoRunOfSiblings) {
  Open("/list.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_EQ(OptionCount(1), 4);
  // c and d go in one removal, then b, which is no sibling of theirs, in
  // the call's next run.
  ASSERT_TRUE(RunInPage("record(String(setOptionCount(window.grouped, 1)))"));
  EXPECT_EQ(g_records.back(), "0");
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(OptionCount(1), 1);
  EXPECT_EQ(OptionCount(), 4);
}

TEST_F(ItemsPage, NamesOfAnotherOriginsWindowAreRefused) {
  Open("/mixed.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(RunUntil([&] {
    FrameRecord* first = Top()->first_child;
    return first != nullptr && first->next_sibling != nullptr && Html_FrameDocumentBuilt(first) &&
           Html_FrameDocumentBuilt(first->next_sibling) && Idle();
  }));
  ASSERT_TRUE(
      RunInPage("record([typeof window.own.pb, typeof window.other.pa,"
                " frameName(window[0]), frameName(window.other)].join())"));
  EXPECT_EQ(g_records.back(), "object,undefined,other,other");
}

// Options a script adds take their place in the list's control: they are
// counted, chosen and sent; options taken out are no longer sent.
TEST_F(ItemsPage, AddedOptionsJoinTheListsControl) {
  Open("/join.html");
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_FALSE(g_records.empty());
  EXPECT_EQ(g_records.back(), "added");
  ASSERT_TRUE(RunUntil([&] { return Idle(); }));
  EXPECT_EQ(OptionCount(0), 3);
  EXPECT_EQ(ListValues(), "v0,v1,vx");
  const FormControlRecord* added = Record(g_kept["added"]);
  ASSERT_NE(added, nullptr);
  EXPECT_NE(added->select, 0);
  EXPECT_EQ(Sent(), "s=v0");

  const struct {
    const char* script;
    const char* values;  // the list's option values afterwards
    const char* sent;
  } steps[] = {
      {"selectIndex(list, 2)", "v0,v1,vx", "s=vx"},
      // Before an option, through the document tree.
      {"check(insertNode(list, new Option('y', 'vy'), list[1]))", "v0,vy,v1,vx", "s=vx"},
      {"selectIndex(list, 1)", "v0,vy,v1,vx", "s=vy"},
      // Moved to the end: it keeps its selection.
      {"check(insertNode(list, list[1], null))", "v0,v1,vx,vy", "s=vy"},
      {"selectIndex(list, 0)", "v0,v1,vx,vy", "s=v0"},
      // The chosen first taken out: no longer sent; the drop-down chooses
      // its new first option, as a fresh list does.
      {"list[0] = null", "v1,vx,vy", "s=v1"},
      {"selectIndex(list, 0)", "v1,vx,vy", "s=v1"},
      // Replaced by a new option.
      {"list[0] = new Option('z', 'vz', true, true)", "vz,vx,vy", "s=vz"},
      // Out of the list into the page: out of the control, which chooses
      // its first option again.
      {"check(insertNode(para, list[0], null))", "vx,vy", "s=vx"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.script);
    ASSERT_TRUE(RunInPage("function check(r) { if (r != 0) throw 'result ' + r }\ntry { " +
                          std::string(step.script) +
                          "; record('ran') } catch (e) { record('threw ' + e) }"));
    EXPECT_EQ(g_records.back(), "ran");
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(ListValues(), step.values);
    EXPECT_EQ(Sent(), step.sent);
  }

  // In an option group: placed in the group; the group taken out takes
  // its options out of the list.
  const struct {
    const char* script;
    const char* values;
  } grouped[] = {
      {"check(insertNode(grp, new Option('c', 'vc'), null))", "a,b,vc"},
      {"check(insertNode(grp, new Option('d', 'vd'), grouped[1]))", "a,vd,b,vc"},
      {"check(removeNode(grouped, grp))", "a"},
  };
  for (const auto& step : grouped) {
    SCOPED_TRACE(step.script);
    ASSERT_TRUE(RunInPage("function check(r) { if (r != 0) throw 'result ' + r }\ntry { " +
                          std::string(step.script) +
                          "; record('ran') } catch (e) { record('threw ' + e) }"));
    EXPECT_EQ(g_records.back(), "ran");
    ASSERT_TRUE(RunUntil([&] { return Idle(); }));
    EXPECT_EQ(ListValues(1), step.values);
  }
}

}  // namespace
