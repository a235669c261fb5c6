// Event handlers, Event objects and script dialogs end to end: pages served
// by python3's http.server on a loopback port (its request log shows what
// was loaded), taps and keys from the device test driver, the browser's own
// dialogs answering alert, confirm and prompt. Two natives the test puts on
// every new window: record(text) keeps a text with the test clock's time,
// el(tag, n) answers the object of the n-th element of that tag and doc()
// the document object (the DOM's own lookups are not bound yet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_messages.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/wrappers.h"
#include "device/ui/driver.h"
#include "engine/cert_lists.h"
#include "engine/document_hooks.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/input_translation.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "net/load_requests.h"
#include "script/heap.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/browser_window.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/tests/program_fixture.h"
#include "style/layout/format_driver.h"

namespace {

struct Entry {
  std::string text;
  uint32_t at;  // the test clock when it was recorded
};
std::vector<Entry> g_records;

std::vector<std::string> Texts() {
  std::vector<std::string> out;
  for (const Entry& e : g_records) out.push_back(e.text);
  return out;
}

int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  g_records.push_back({std::string(Js_LockStringText(text), size_t(Js_StringLength(text))),
                       Drv_Now()});
  Mem_UnlockBuffer(text);
  Js_ReturnUndefined(context);
  return 0;
}

// The n-th element (document order) whose HTML tag name is the text.
CellRef FindElement(DomTree* dom, const std::string& tag, int32_t index) {
  const CellRef root = dom->store.root;
  for (CellRef n = root; n != 0;) {
    if (Doc_NodeType(dom, n) == &kDomElementType) {
      NameText name = {nullptr, 0};
      Doc_HtmlElementInfo(Doc_NodePayload(dom, n), &name);
      if (name.text != nullptr && tag == std::string(name.text, size_t(name.length)) &&
          index-- == 0)
        return n;
    }
    const TreeLinks* l = Coll_TreeLinks(&dom->store, n);
    if (l->first_child != 0) {
      n = l->first_child;
      continue;
    }
    while (n != root && Coll_TreeLinks(&dom->store, n)->next == 0)
      n = Coll_TreeLinks(&dom->store, n)->parent;
    n = n != root ? Coll_TreeLinks(&dom->store, n)->next : 0;
  }
  return 0;
}

int32_t Element(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString tag = Js_GetArgString(context, arguments, 0);
  if (tag == nullptr) return 0;
  const std::string name(Js_StringText(tag), size_t(Js_StringLength(tag)));
  JsValue number;
  if (!Js_GetArgNumber(context, arguments, 1, &number)) return 0;
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  DomTree* dom = env->frame != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
  const CellRef node = dom != nullptr ? FindElement(dom, name, number.word) : 0;
  JsValue out = Js_Undefined();
  if (node != 0 && Bind_WrapNode(&env->wrappers, context,
                                 Bind_FindGeneration(&env->wrappers, env->frame), node, 0, -1,
                                 &out))
    Js_SetResult(context, &out);
  else
    Js_ReturnNull(context);
  return 0;
}

// The browser's own script dialogs, each answered by keys queued as it
// opens (the answers of the test, in order; Escape when none is left), after
// the answer's wait and a look of the test's own run then under the open
// dialog. Each dialog is recorded with its text.
struct Answer {
  std::vector<uint32_t> keys;
  std::u16string typed;          // typed after the keys
  std::vector<uint32_t> after = {};  // keys after the typed text
  uint32_t wait = 0;                 // test time the dialog stays open first
  std::function<void()> look = {};   // run then, the dialog still open
};
std::vector<Answer> g_answers;
size_t g_next_answer = 0;

void Answering(const char* kind, const std::u16string& text) {
  g_records.push_back({std::string(kind) + ": " + Dev_Utf16ToUtf8(text), Drv_Now()});
  const Answer answer =
      g_next_answer < g_answers.size() ? g_answers[g_next_answer++] : Answer{{VK_ESCAPE}, u"", {}};
  Drv_Wait(answer.wait);
  if (answer.look) Drv_Call(answer.look);
  for (uint32_t key : answer.keys) Drv_Key(key);
  if (!answer.typed.empty()) Drv_Type(answer.typed.c_str());
  for (uint32_t key : answer.after) Drv_Key(key);
}

const ShellPromptDialogs kAnsweredDialogs = {
    [](const std::u16string& text, int* stop) {
      Answering("alert", text);
      Shell_AlertDialog(text, stop);
    },
    [](const std::u16string& text, int* stop) {
      Answering("confirm", text);
      return Shell_ConfirmDialog(text, stop);
    },
    [](const std::u16string& text, std::u16string* value, int* stop) {
      Answering("prompt", text);
      return Shell_PromptDialog(text, value, stop);
    },
    nullptr,
    nullptr,
    nullptr,
};

void PutNative(ScriptContext* context, const char* name, NativeFunction native, int32_t arity) {
  JsObject global = context->environment->global;
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, arity, nullptr, nullptr,
                                    nullptr, nullptr, name);
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, global, name, int32_t(std::strlen(name)), &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

// doc(): the HTMLDocument object.
int32_t Document(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  PageScriptEnv* env = Bind_EnvOf(context->environment);
  DomTree* dom = env->frame != nullptr ? Html_FrameDocumentTree(env->frame) : nullptr;
  JsValue out = Js_Undefined();
  if (dom != nullptr && Bind_WrapNode(&env->wrappers, context,
                                      Bind_FindGeneration(&env->wrappers, env->frame),
                                      dom->store.root, 1, HOST_KIND_HTML_DOCUMENT, &out))
    Js_SetResult(context, &out);
  else
    Js_ReturnNull(context);
  return 0;
}

void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  PutNative(context, "record", Record, 1);
  PutNative(context, "el", Element, 2);
  PutNative(context, "doc", Document, 0);
}

class ScriptEvents : public shelltest::WithServer<shelltest::Program> {
 protected:
  void SetUp() override {
    g_records.clear();
    g_answers.clear();
    g_next_answer = 0;
    Bind_SetEnvironmentObserver(OnEnvironment);
    WithServer::SetUp();
  }
  void TearDown() override {
    WithServer::TearDown();
    Shell_SetPromptDialogs(nullptr);
    Bind_SetEnvironmentObserver(nullptr);
  }
  void StartAnswering() {
    Start();
    Shell_SetPromptDialogs(&kAnsweredDialogs);
  }
  // python3's http.server, its request lines going to the log.
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    log_ = files_.folder() + "/requests.log";
    return server_.Start({"sh", "-c",
                          "exec python3 -u -m http.server --bind 127.0.0.1 --directory '" +
                              files_.folder() + "' {port} 2>>'" + log_ + "'"});
  }
  // The request lines naming the path.
  int Requests(const std::string& path) const {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log_))
      n += line.find("GET /" + path + " ") != std::string::npos;
    return n;
  }
  bool Shows(const std::string& path) const {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown != nullptr && Url(path) == Str_AtomText(shown);
  }
  bool Open(const std::string& path) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url(path)).c_str())) != 1) return false;
    return RunUntil([&] {
      return Shows(path) && Idle() && Page_IsRootFinished(Frm_GetViewport(Top())) &&
             (Top()->page.flags & PAGE_LOAD_FIRED) && Page_QueuedEventCount(&Top()->page) == 0;
    });
  }
  bool Settled() { return Idle() && Page_QueuedEventCount(&Top()->page) == 0; }
  DomTree* Dom() const { return Html_FrameDocumentTree(Top()); }
  CellRef RenderOf(const char* tag, int32_t index) const {
    const CellRef node = FindElement(Dom(), tag, index);
    if (node == 0) return 0;
    return CellRef(static_cast<const DomElementPayload*>(Doc_NodePayload(Dom(), node))->renderRecord);
  }
  // Queues an event of the type at the element, as the input translation
  // would, and lets the page handle it.
  void Fire(const char* tag, int32_t index, int32_t type, intptr_t x = 0, intptr_t y = 0,
            intptr_t button = 0, intptr_t modifiers = 0) {
    PageEvent event;
    Page_InitEvent(&event, type);
    event.target = intptr_t(RenderOf(tag, index));
    ASSERT_NE(event.target, 0) << tag << " " << index;
    if (type == PEV_KEYDOWN || type == PEV_KEYPRESS || type == PEV_KEYUP) {
      event.detail[PEV_D_KEY_MODIFIERS] = modifiers;
    } else {
      event.detail[PEV_D_X] = x;
      event.detail[PEV_D_Y] = y;
      event.detail[PEV_D_BUTTON] = button;
      event.detail[PEV_D_MODIFIERS] = modifiers;
    }
    ASSERT_EQ(Page_QueueEvent(&Top()->page, &event), 1);
    // Queued here rather than by the input, the event is serviced here too,
    // as a service pass does it (the scripts' budget renewed first).
    ASSERT_TRUE(RunUntil([&] {
      ServicePass();
      return Settled();
    }))
        << Page_QueuedEventCount(&Top()->page) << " events, "
        << Eng_GetMessageCount(GetEngine()) << " messages, " << View()->pending_loads
        << " loads; first: " << QueueState();
  }
  // What a service pass does for the page: the scripts' budget renewed, then
  // its events.
  void ServicePass() {
    PageObject* page = &Top()->page;
    if (page->module.module != nullptr) Bind_ModuleNextWakeTime(page->module.module);
    Page_ServiceEvents(page, 100);
  }
  // The first queued event: its type, phase and its first item's script.
  std::string QueueState() {
    PageObject* page = &Top()->page;
    const CellRef first = Coll_TreeLinks(&page->store, page->events)->first_child;
    if (first == 0) return "none";
    const PageEvent* e = Page_QueuedEvent(page, first);
    std::string out = "type " + std::to_string(Page_EventTypeId(e)) + " phase " +
                      std::to_string(e->phase) + " current " + std::to_string(e->current) +
                      " resume " + std::to_string(e->resume);
    const CellRef run = Coll_TreeLinks(&page->store, first)->first_child;
    if (run != 0) {
      const auto* item = static_cast<const ScriptItem*>(Coll_TreePayload(&page->store, run));
      out += " item " + std::to_string(item->kind);
      if (item->context != nullptr)
        out += " state " + std::to_string(item->context->state) + " running " +
               std::to_string(Js_ContextIsRunning(item->context));
    }
    return out;
  }
  // The screen point of an element's box (its page record's rectangle).
  POINT PointOf(const char* tag, int32_t index) {
    RenderTree* tree = &Frm_GetViewport(Top())->tree;
    const CellRef record = Page_ElementPageRecord(tree, RenderOf(tag, index));
    EXPECT_NE(record, 0);
    const Rect r = record != 0 ? Page_ElementAt(&Top()->page, record)->rect : Rect{};
    RECT view = {};
    GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &view);
    return POINT{view.left + r.x + 2, view.top + r.y + r.height / 2};
  }
  void Tap(const char* tag, int32_t index) {
    const POINT p = PointOf(tag, index);
    Drv_Tap(p.x, p.y);
  }
  // A text of the global object.
  std::string Global(const char* name) {
    PageScriptEnv* env = Bind_PageEnv(&Top()->page);
    if (env == nullptr) return "(no scripts)";
    ScriptContext* c = Js_NewContext(env->script_env);
    Js_PrepareContext(c);
    JsValue v = Js_Undefined();
    Js_GetPropertyByName(c, env->script_env->global, name, int32_t(std::strlen(name)), &v);
    std::string out(size_t(Js_ValueTextInto(nullptr, &v)), '\0');
    out.resize(size_t(Js_ValueTextInto(out.data(), &v)));
    Js_DestroyContext(c);
    return out;
  }
  std::string log_;
};

const char kLinks[] =
    "<html><body style='margin:0'>\n"
    "<p><a href='gone.html' onclick=\"record('cancel'); return false\">cancel</a></p>\n"
    "<p><a href='asked.html' onclick=\"return confirm('Go?')\">ask</a></p>\n"
    "<p><a href='thrown.html' onclick=\"record('throw'); null.x; return false\">throw</a></p>\n"
    "</body></html>\n";

TEST_F(ScriptEvents, LinkHandlersDecideWhetherTheLinkLoads) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("links.html", kLinks);
  for (const char* page : {"gone.html", "asked.html", "thrown.html"})
    files_.Write(page, "<html><body>there</body></html>\n");
  ASSERT_TRUE(Open("links.html"));

  // An onclick that answers false: nothing is asked for.
  Tap("a", 0);
  ASSERT_TRUE(RunUntil([&] { return !g_records.empty() && Settled(); }));
  Drv_Advance(200);
  EXPECT_EQ(Texts(), std::vector<std::string>{"cancel"});
  EXPECT_TRUE(Shows("links.html"));
  EXPECT_EQ(Requests("gone.html"), 0);

  // confirm("Go?") answered Cancel, then OK: only the second loads.
  g_answers = {{{VK_ESCAPE}, u"", {}}, {{VK_RETURN}, u"", {}}};
  g_records.clear();
  Tap("a", 1);
  ASSERT_TRUE(RunUntil([&] { return g_next_answer == 1 && Settled(); }));
  Drv_Advance(500);
  EXPECT_EQ(Texts(), std::vector<std::string>{"confirm: Go?"});
  EXPECT_EQ(Requests("asked.html"), 0);
  EXPECT_TRUE(Shows("links.html"));
  Tap("a", 1);
  ASSERT_TRUE(RunUntil([&] { return Shows("asked.html") && Idle(); }));
  EXPECT_EQ(Requests("asked.html"), 1);

  // A handler that throws: its value is not asked, the link loads.
  ASSERT_TRUE(Open("links.html"));
  g_records.clear();
  Tap("a", 2);
  ASSERT_TRUE(RunUntil([&] { return Shows("thrown.html") && Idle(); }));
  EXPECT_EQ(Texts(), std::vector<std::string>{"throw"});
  EXPECT_EQ(Requests("gone.html"), 0);
}

// A page without links: a paragraph, a block with a background and a
// plain paragraph, each 40 pixels high, one under the other; every handler
// records the event's client and offset points.
const char kTapped[] =
    "<html><body style='margin:0' onclick=\"record('body ' + event.clientX + ' ' + event.clientY"
    " + ' ' + event.srcElement.id)\">\n"
    "<p id=para style='margin:0; height:40px'"
    " onmousedown=\"record('p down ' + event.clientX + ' ' + event.clientY)\""
    " onmouseup=\"record('p up ' + event.clientX + ' ' + event.clientY)\""
    " onclick=\"record('p ' + event.clientX + ' ' + event.clientY + ' ' + event.offsetX + ' ' +"
    " event.offsetY)\">a paragraph</p>\n"
    "<div id=block style='height:40px; background-color:#eeeeff' onclick=\"record('div ' +"
    " event.clientX + ' ' + event.clientY + ' ' + event.offsetX + ' ' + event.offsetY + ' ' +"
    " (event.pageY - event.clientY))\">a block</div>\n"
    "<p id=plain style='margin:0; height:40px'>plain</p>\n"
    "</body></html>\n";

// Taps on elements that are no links: the element under the pen hears
// mousedown, mouseup and click, the click bubbling to the BODY; client
// points are the tap's in the view, offsets local to the box tapped.
TEST_F(ScriptEvents, TapsReachTheHandlersOfAnyElement) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("tapped.html", kTapped);
  ASSERT_TRUE(Open("tapped.html"));
  RenderTree* tree = &Frm_GetViewport(Top())->tree;
  // A block's top left in the view.
  auto origin = [&](const char* tag, int32_t index) {
    const CellRef element = RenderOf(tag, index);
    const CellRef block = element != 0 ? Box_GetRef(tree, element, ELEM_PRINCIPAL) : 0;
    EXPECT_NE(block, 0) << tag;
    int32_t x = 0, y = 0;
    if (block != 0) Lay_AddAncestorOffsets(tree, block, &x, &y);
    return POINT{x, y};
  };
  const POINT para = origin("p", 0), block = origin("div", 0), plain = origin("p", 1);
  ASSERT_GT(block.y, para.y);
  ASSERT_GT(plain.y, block.y);
  RECT view = {};
  GetWindowRect(frame_->GetActiveBrowserWindow()->m_frameView.window, &view);
  auto at = [](int32_t x, int32_t y) { return std::to_string(x) + " " + std::to_string(y); };
  const struct {
    const char* what;
    POINT point;  // in the view
    std::vector<std::string> records;
  } cases[] = {
      {"the paragraph's text", {para.x + 5, para.y + 7},
       {"p down " + at(para.x + 5, para.y + 7), "p up " + at(para.x + 5, para.y + 7),
        "p " + at(para.x + 5, para.y + 7) + " 5 7", "body " + at(para.x + 5, para.y + 7) + " para"}},
      {"the block's text, its offset local to the text", {block.x + 6, block.y + 4},
       {"div " + at(block.x + 6, block.y + 4) + " 6 4 0", "body " + at(block.x + 6, block.y + 4) + " block"}},
      {"the block's blank space, its offset local to the block", {block.x + 150, block.y + 30},
       {"div " + at(block.x + 150, block.y + 30) + " 150 30 0",
        "body " + at(block.x + 150, block.y + 30) + " block"}},
      {"a paragraph without handlers: the BODY alone", {plain.x + 3, plain.y + 5},
       {"body " + at(plain.x + 3, plain.y + 5) + " plain"}},
      // Blank space of a block without a background belongs to the nearest
      // block behind it that has one: the BODY, white with the canvas.
      {"the paragraph's blank space", {para.x + 150, para.y + 30},
       {"body " + at(para.x + 150, para.y + 30) + " "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_records.clear();
    Drv_Tap(view.left + c.point.x, view.top + c.point.y);
    ASSERT_TRUE(RunUntil([&] { return g_records.size() >= c.records.size() && Settled(); }))
        << testing::PrintToString(Texts());
    Drv_Advance(200);
    EXPECT_EQ(Texts(), c.records);
  }
}

const char kHandlers[] =
    "<html><body style='margin:0' onload=\"record('load ' + this + ' ' + event.target + ' ' + "
    "(this === window) + ' ' + (window.event === event))\""
    " onfocus=\"record('body ' + this)\">\n"
    "<form onmouseover=\"this.marker = 'form'\">\n"
    " <div onmouseover=\"this.marker = 'div'\">\n"
    "  <input name=first onclick=\"record('field ' + marker + ' ' + second)\"></div>\n"
    " <input name=second value=two></form>\n"
    "<div onclick=\"window.saved = event; record('attribute')\" onmouseover=\""
    "this.addEventListener('click', function (e) { record('listener ' + (e === window.saved) + "
    "' ' + (window.event === e) + ' ' + (this === e.currentNode)) }, false)\">two</div>\n"
    "<div onclick=\"record('outer')\" onmouseover=\"var f = function () { record('f ' + "
    "window.event.eventPhase) }; this.addEventListener('click', f, false); "
    "this.addEventListener('click', f, false); this.addEventListener('click', f, true); "
    "this.attachEvent('click', function () { record('plain') }); "
    "this.attachEvent('onclick', function () { record('on ' + window.event.eventPhase) })\">"
    "<p onclick=\"event.cancelBubble = false; record('inner')\">in</p>"
    "<span onclick=\"window.old.stopPropagation(); record('span')\">s</span></div>\n"
    "<p onclick=\"record([event.type, event.bubbles, event.cancelable === true, event.screenX,"
    " event.clientX, event.x, event.pageY - event.clientY, event.button, event.detail,"
    " event.fromElement, event.target === this, event.srcElement === this].join())\""
    " onkeydown=\"record([event.ctrlKey === true, event.shiftKey, event.altKey,"
    " event.cancelable === true, event.view === window].join()); window.old = event\""
    " onmouseup=\"window.onload = function () {}; var a = typeof window.onload;"
    " window.onload = 'text'; record(a + ' ' + window.onload)\">p</p>\n"
    "</body></html>\n";

TEST_F(ScriptEvents, HandlersScopesAndEventObjects) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("handlers.html", kHandlers);
  ASSERT_TRUE(Open("handlers.html"));
  // The document's load: the window is its target and the handler's this.
  EXPECT_EQ(Texts(),
            std::vector<std::string>{"load [object Window] [object Window] true true"});
  EXPECT_EQ(Global("event"), "null");

  const struct {
    const char* what;
    const char* tag;
    int32_t index;
    int32_t type;
    intptr_t x, y, button, modifiers;
    std::vector<std::string> records;
  } cases[] = {
      {"BODY's handlers have the BODY as this", "html", 0, PEV_FOCUS, 0, 0, 0, 0,
       {"body [object HTMLBodyElement]"}},
      {"the form is in a field's scope before its parents, with its fields by name", "form", 0, PEV_MOUSEOVER, 0, 0, 0, 0,
       {}},
      {"", "div", 0, PEV_MOUSEOVER, 0, 0, 0, 0, {}},
      {"", "input", 0, PEV_CLICK, 0, 0, 0, 0, {"field form [object HTMLInputElement]"}},
      {"two listeners see one event object", "div", 1, PEV_MOUSEOVER, 0, 0, 0, 0, {}},
      {"", "div", 1, PEV_CLICK, 0, 0, 0, 0, {"attribute", "listener true true true"}},
      {"one function twice is one listener, with capture another", "div", 2, PEV_MOUSEOVER, 0,
       0, 0, 0, {}},
      {"cancelBubble = false stops after the capture", "p", 0, PEV_CLICK, 0, 0, 0, 0,
       {"f 1", "inner"}},
      {"event objects of mouse events", "p", 1, PEV_CLICK, 7, 9, 1, 0,
       {"click,true,true,7,7,7,30,2,,,true,true"}},
      {"", "p", 1, PEV_CLICK, 3, 4, 2, 0, {"click,true,true,3,3,3,30,1,,,true,true"}},
      {"and of key events", "p", 1, PEV_KEYDOWN, 0, 0, 0, 2, {"true,false,false,true,true"}},
      {"a saved event object stops nothing", "span", 0, PEV_CLICK, 0, 0, 0, 0,
       {"f 1", "span", "outer", "f 3", "on 3"}},
      {"a text clears an on-type handler", "p", 1, PEV_MOUSEUP, 0, 0, 0, 0,
       {"function null"}},
  };
  Frm_GetViewport(Top())->scroll_y = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.tag + " " + std::to_string(c.index));
    g_records.clear();
    Fire(c.tag, c.index, c.type, c.x, c.y, c.button, c.modifiers);
    EXPECT_EQ(Texts(), c.records);
  }
  Frm_GetViewport(Top())->scroll_y = 0;
  // After the handlers window.event is null again.
  EXPECT_EQ(Global("event"), "null");
}

const char kCreated[] =
    "<html><head><title>t</title></head><body style='margin:0'>\n"
    "<div onclick=\"record('target ' + event.type + ' ' + event.bubbles + ' ' + event.cancelable)\">"
    "<p>inner</p></div>\n"
    "<p onclick=\"record('p')\">p</p>\n"
    "</body></html>\n";

// Script-made events: createEvent's interfaces, initEvent's types by
// interface, dispatchEvent to nodes with and without a box; a capturing
// listener on the BODY runs before the target's handlers.
TEST_F(ScriptEvents, CreatedEventsAndTheBodysCapture) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("created.html", kCreated);
  ASSERT_TRUE(Open("created.html"));
  // The steps run from a handler of the last paragraph, one case at a time.
  const struct {
    const char* what;
    const char* script;
    std::vector<std::string> records;
  } cases[] = {
      {"HTMLEvents is not supported",
       "try { doc().createEvent('HTMLEvents') } catch (e) { record(e.name) }",
       {"NOT_SUPPORTED_ERR"}},
      {"a UI event initialised as click stays empty: dispatchEvent throws",
       "var e = doc().createEvent('UIEvents'); e.initEvent('click', true, true);"
       " record(typeof e.type); try { el('div', 0).dispatchEvent(e) } catch (x) { record(x.name) }",
       {"undefined", "TypeError"}},
      {"a mouse event initialised as click reaches the node's handler",
       "var e = doc().createEvent('MouseEvents'); e.initEvent('click', false, true);"
       " record(e.type + ' ' + e.bubbles + ' ' + (e.target === null));"
       " record(el('div', 0).dispatchEvent(e))",
       {"click false true", "true", "target click false true"}},
      {"a node without a box answers true and hears nothing",
       "var e = doc().createEvent('MouseEvents'); e.initEvent('click', true, true);"
       " record(el('title', 0).dispatchEvent(e) + ' ' + el('title', 0).dispatchEvent(null))",
       {"true true"}},
      {"the BODY's capturing listener comes first",
       "el('body', 0).addEventListener('click', function () { record('body ' +"
       " window.event.eventPhase) }, true)",
       {}},
      {"", "", {"body 1", "p"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The paragraph's handler text becomes the case's script.
    g_records.clear();
    PageObject* page = &Top()->page;
    RenderTree* tree = &Frm_GetViewport(Top())->tree;
    const CellRef record = Page_ElementPageRecord(tree, RenderOf("p", 1));
    ASSERT_NE(record, 0);
    const char* script = *c.script != '\0' ? c.script : "record('p')";
    ASSERT_NE(Page_SetAttrTextRecord(page, record, PEV_CLICK, script, int32_t(std::strlen(script))),
              0);
    Fire("p", 1, PEV_CLICK);
    EXPECT_EQ(Texts(), c.records);
  }
}

// The document, the BODY and the window share one list of handlers: each
// handler still runs with the object it was given to as its this.
const char kDocumentLevel[] =
    "<html><body style='margin:0' onclick=\"record('body attribute ' + (this === "
    "document.body))\">\n"
    "<p>p</p>\n"
    "<script>\n"
    "document.addEventListener('click', function () {\n"
    "  record('document listener ' + (this === document)) }, false);\n"
    "document.body.addEventListener('click', function () {\n"
    "  record('body listener ' + (this === document.body)) }, false);\n"
    "</script>\n"
    "</body></html>\n";

TEST_F(ScriptEvents, DocumentAndBodyHandlersEachHaveTheirOwnThis) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("level.html", kDocumentLevel);
  ASSERT_TRUE(Open("level.html"));
  g_records.clear();
  Fire("p", 0, PEV_CLICK);
  EXPECT_EQ(Texts(), std::vector<std::string>({"body attribute true", "document listener true",
                                               "body listener true"}));
}

const char kDialogs[] =
    "<html><body style='margin:0'>\n"
    "<p onclick=\"record('before'); alert('hi'); record('after')\">alert</p>\n"
    "<p onclick=\"record(confirm('sure?')); record(confirm('really?'))\">confirm</p>\n"
    "<p onclick=\"record(prompt('name?')); record(prompt('again?', 'x') === '');"
    " record(prompt('typed?', ''))\">prompt</p>\n"
    "<p onclick=\"record(confirm() + ' ' + alert() + ' ' + window.close())\">none</p>\n"
    "</body></html>\n";

TEST_F(ScriptEvents, DialogsAnswerTheirScripts) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("dialogs.html", kDialogs);
  ASSERT_TRUE(Open("dialogs.html"));
  const struct {
    const char* what;
    int32_t index;
    std::vector<Answer> answers;
    std::vector<std::string> records;
  } cases[] = {
      {"alert returns once answered", 0, {{{VK_RETURN}, u"", {}}},
       {"before", "alert: hi", "after"}},
      {"confirm: OK is true, Cancel false", 1, {{{VK_RETURN}, u"", {}}, {{VK_ESCAPE}, u"", {}}},
       {"confirm: sure?", "true", "confirm: really?", "false"}},
      {"prompt: cancelled is null, an emptied answer empty, typed text", 2,
       {{{VK_ESCAPE}, u"", {}}, {{VK_TAB, VK_END, VK_BACK, VK_RETURN}, u"", {}},
        {{VK_TAB}, u"ann", {VK_RETURN}}},
       {"prompt: name?", "null", "prompt: again?", "true", "prompt: typed?", "ann"}},
      {"no argument: confirm is true, alert asks nothing; close goes on", 3, {},
       {"true undefined undefined"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_records.clear();
    g_answers = c.answers;
    g_next_answer = 0;
    Fire("p", c.index, PEV_CLICK);
    Drv_Advance(100);
    EXPECT_EQ(Texts(), c.records);
    EXPECT_EQ(g_next_answer, c.answers.size());
  }
}

const char kHeldPage[] =
    "<html><body style='margin:0'>\n"
    "<p><a href='gone.html' onclick=\"doc().bgColor = '#00ff00';"
    " setTimeout(function () { record('tick'); doc().bgColor = '#ff0000' }, 100);"
    " alert('open'); record('answered'); return false\">open</a></p>\n"
    "</body></html>\n";

// While an alert is open test time passes under the dialog's own loop, the
// view shows what the script did before it asked and paints itself again
// when uncovered; the page's scripts and script timers wait for the answer
// (the engine runs only image loads under a prompt), then run.
TEST_F(ScriptEvents, AnOpenAlertHoldsThePagesScriptsNotTheView) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("held.html", kHeldPage);
  ASSERT_TRUE(Open("held.html"));
  // A point of the page's background, left of where the dialog sits.
  HWND view_window = frame_->GetActiveBrowserWindow()->m_frameView.window;
  RECT view = {};
  GetWindowRect(view_window, &view);
  const POINT probe = {view.left + 8, (view.top + view.bottom) / 2};
  auto near = [](COLORREF c, uint32_t r, uint32_t g, uint32_t b) {
    auto close = [](uint32_t v, uint32_t want) { return v + 0x10 > want && v < want + 0x10; };
    return close(GetRValue(c), r) && close(GetGValue(c), g) && close(GetBValue(c), b);
  };
  auto is = [&](uint32_t r, uint32_t g, uint32_t b) {
    return near(Drv_Pixel(probe.x, probe.y), r, g, b);
  };
  EXPECT_TRUE(is(0xFF, 0xFF, 0xFF)) << "the page starts white";

  // The dialog stays open 650 ms of test time. At 600 the test looks at the
  // records and the screen and blackens the view; at 650 the view
  // has painted itself again, and the test answers.
  struct Look {
    std::vector<std::string> records;
    COLORREF seen = CLR_INVALID;     // the probe at 600
    bool dialog_active = false;
    bool on_view = false;            // the probe shows the view, not the dialog
    bool blackened = false;          // the probe right after blackening
    COLORREF repainted = CLR_INVALID;  // the probe at 650
    uint32_t at = 0, again = 0;
  } look;
  g_answers = {{{}, u"", {}, 600, [&] {
                  look.records = Texts();
                  look.seen = Drv_Pixel(probe.x, probe.y);
                  HWND active = GetActiveWindow();
                  look.dialog_active =
                      active != nullptr && active != frame_->m_hWnd && IsWindowVisible(active);
                  look.at = Drv_Now();
                  // The window that shows the page there (the view's own or a
                  // child of it).
                  HWND shown = WindowFromPoint(probe);
                  look.on_view = shown == view_window || IsChild(view_window, shown);
                  HDC dc = GetDC(shown);
                  RECT all = {};
                  GetClientRect(shown, &all);
                  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                  ReleaseDC(shown, dc);
                  InvalidateRect(shown, nullptr, 0);
                  Ui_Present();
                  look.blackened = is(0, 0, 0);
                  Drv_Wait(50);
                  Drv_Call([&] {
                    look.repainted = Drv_Pixel(probe.x, probe.y);
                    look.again = Drv_Now();
                    Drv_Key(VK_RETURN);
                  });
                }}};
  Tap("a", 0);
  ASSERT_TRUE(RunUntil([&] { return g_records.size() >= 3 && Settled(); }))
      << testing::PrintToString(Texts());
  ASSERT_NE(look.again, 0u) << "both looks ran";
  ASSERT_FALSE(g_records.empty());
  EXPECT_EQ(g_records[0].text, "alert: open");
  EXPECT_EQ(look.at, g_records[0].at + 600) << "test time passed under the dialog";
  EXPECT_EQ(look.again, look.at + 50);
  EXPECT_TRUE(look.dialog_active);
  EXPECT_EQ(look.records, std::vector<std::string>{"alert: open"})
      << "the timer, due 100 ms after the click, waits for the answer";
  EXPECT_TRUE(near(look.seen, 0, 0xFF, 0)) << "what the script did before it asked is painted";
  EXPECT_TRUE(look.on_view);
  EXPECT_TRUE(look.blackened);
  EXPECT_TRUE(near(look.repainted, 0, 0xFF, 0)) << "the view painted itself under the open dialog";
  // Answered: the alert returns, and the timer runs in turn.
  std::vector<std::string> after = Texts();
  std::sort(after.begin() + 1, after.end());
  EXPECT_EQ(after, (std::vector<std::string>{"alert: open", "answered", "tick"}));
  for (size_t i = 1; i < g_records.size(); ++i)
    EXPECT_GE(g_records[i].at, look.again) << g_records[i].text;
  Drv_Advance(100);
  EXPECT_TRUE(is(0xFF, 0, 0)) << std::hex << Drv_Pixel(probe.x, probe.y);
  EXPECT_EQ(Requests("gone.html"), 0);
}

// Two scripts of one page that both ask: the second dialog comes once the
// first has been answered; a dialog whose message cannot be posted ends its
// script.
TEST_F(ScriptEvents, ScriptsWaitForEachOthersDialogs) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("plain.html", "<html><body><p onclick=\"record('x')\">plain</p></body></html>\n");
  ASSERT_TRUE(Open("plain.html"));
  PageObject* page = &Top()->page;
  PageModuleSlot* slot = Page_GetModule(page, kScriptModuleId, 1);
  ASSERT_NE(slot, nullptr);
  g_answers = {{{VK_RETURN}, u"", {}}, {{VK_RETURN}, u"", {}}};
  const char a[] = "record('a1'); alert('A'); record('a2')";
  const char b[] = "record('b1'); alert('B'); record('b2')";
  ScriptContext* first = Bind_CompileScript(slot, a, int32_t(std::strlen(a)), 1);
  ScriptContext* second = Bind_CompileScript(slot, b, int32_t(std::strlen(b)), 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Loose scripts of the page run on its module step.
  ASSERT_TRUE(RunUntil([&] {
    Bind_ModuleNextWakeTime(slot->module);
    Bind_RunPageScripts(page);
    return g_records.size() >= 6 && Settled();
  })) << testing::PrintToString(Texts());
  const std::vector<std::string> log = Texts();
  auto at = [&](const std::string& text) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == text) return int(i);
    return -1;
  };
  ASSERT_EQ(log.size(), 6u);
  // Whichever asked first is answered and ends before the other's dialog.
  const bool a_first = at("alert: A") < at("alert: B");
  const std::string one = a_first ? "a" : "b", two = a_first ? "b" : "a";
  const std::string one_alert = a_first ? "alert: A" : "alert: B";
  const std::string two_alert = a_first ? "alert: B" : "alert: A";
  EXPECT_LT(at(one + "1"), at(one_alert));
  EXPECT_LT(at(one_alert), at(one + "2"));
  EXPECT_LT(at(one + "2"), at(two_alert));
  EXPECT_LT(at(two + "1"), at(two_alert));
  EXPECT_LT(at(two_alert), at(two + "2"));
  Bind_ResetScriptContext(slot, first);
  Bind_ResetScriptContext(slot, second);

  // A script stopped while its dialog is still queued: the next script's
  // dialog does not wait for it, and the stopped one's answer is not taken
  // for the next one's.
  g_records.clear();
  g_answers = {{{VK_RETURN}, u"", {}}, {{VK_RETURN}, u"", {}}};
  g_next_answer = 0;
  const char e[] = "alert('E'); record('e2')";
  ScriptContext* stopped = Bind_CompileScript(slot, e, int32_t(std::strlen(e)), 1);
  ASSERT_NE(stopped, nullptr);
  Bind_ModuleNextWakeTime(slot->module);
  Bind_RunPageScripts(page);
  ASSERT_EQ(Bind_IsScriptRunnable(slot, stopped), 1);
  Bind_ResetScriptContext(slot, stopped);
  const char f[] = "alert('F'); record('f2')";
  ScriptContext* next = Bind_CompileScript(slot, f, int32_t(std::strlen(f)), 1);
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(RunUntil([&] {
    Bind_ModuleNextWakeTime(slot->module);
    Bind_RunPageScripts(page);
    return g_records.size() >= 3 && Settled();
  })) << testing::PrintToString(Texts());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"alert: E", "alert: F", "f2"}));
  Bind_ResetScriptContext(slot, next);

  // Without an engine to post to, the script ends at its alert.
  g_records.clear();
  PageScriptEnv* env = Bind_PageEnv(page);
  ASSERT_NE(env, nullptr);
  const char c[] = "record('c1'); alert('C'); record('c2')";
  ScriptContext* third = Bind_CompileScript(slot, c, int32_t(std::strlen(c)), 1);
  ASSERT_NE(third, nullptr);
  EngineInstance* engine = env->host->engine;
  env->host->engine = nullptr;
  Bind_ModuleNextWakeTime(slot->module);
  Bind_RunScripts(slot, 0);
  env->host->engine = engine;
  EXPECT_EQ(Bind_IsScriptRunnable(slot, third), 0);
  Drv_Advance(100);
  EXPECT_EQ(Texts(), std::vector<std::string>{"c1"});
  Bind_ResetScriptContext(slot, third);
}

// window.open waits as the dialogs do, its message naming its record: an
// answer to a request whose script was stopped meanwhile touches nothing,
// not even the record of the next script that asks for a window.
// "Disable JavaScript on this page" ticked in an alert of an endless
// loop: the loop stops, the page stays, and the program ends normally
// (the page's script objects are released with the page, not left
// pointing into a frame that is gone).
TEST_F(ScriptEvents, DisablingScriptsInAnAlertStopsThemAndTheProgramEnds) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("loop.html",
               "<html><body style='margin:0'>\n"
               "<p onclick=\"var i = 0; while (true) { record('asked'); alert(i++) }\">loop</p>\n"
               "</body></html>\n");
  ASSERT_TRUE(Open("loop.html"));
  Answer tick{{VK_RETURN}, u"", {}};
  tick.look = [] {
    SendMessageW(GetDlgItem(GetActiveWindow(), IDC_ALERT_DISABLE), BM_SETCHECK, BST_CHECKED, 0);
  };
  g_records.clear();
  g_answers = {{{VK_RETURN}, u"", {}}, tick};
  g_next_answer = 0;
  Fire("p", 0, PEV_CLICK);
  ASSERT_TRUE(RunUntil([&] { return g_next_answer == 2 && Settled(); }));
  Drv_Advance(500);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"asked", "alert: 0", "asked", "alert: 1"}));
  EXPECT_TRUE(Shows("loop.html"));
  // Ended here, not in the fixture: a crash shows in this test.
  Shell_EndProgram(app_.get());
  started_ = false;
  core_ = nullptr;
  frame_ = nullptr;
}

// The same box in the open-window question of a page that keeps opening
// windows: the scripts stop, the page stays, and the program ends normally.
const ShellPromptDialogs kOpenAnsweredDialogs = {
    kAnsweredDialogs.alert,
    kAnsweredDialogs.confirm,
    kAnsweredDialogs.prompt,
    [](int by_script, int* stop, int* remember) {
      Answering("open", u"");
      return Shell_OpenWindowDialog(by_script, stop, remember);
    },
    nullptr,
    nullptr,
};

TEST_F(ScriptEvents, DisablingScriptsInTheOpenWindowQuestionStopsThemAndTheProgramEnds) {
  StartAnswering();
  Shell_SetPromptDialogs(&kOpenAnsweredDialogs);
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("opens.html",
               "<html><body style='margin:0'>\n"
               "<p onclick=\"var i = 0; while (true) { record('asked'); window.open('', 'w' + i++) "
               "}\">opens</p>\n"
               "</body></html>\n");
  ASSERT_TRUE(Open("opens.html"));
  Answer tick{{VK_RETURN}, u"", {}};
  tick.look = [] {
    // A click, as the pen gives it: the dialog hears of the box.
    SendMessageW(GetDlgItem(GetActiveWindow(), IDC_CONFIRM_DISABLE), BM_CLICK, 0, 0);
  };
  g_records.clear();
  g_answers = {{{VK_ESCAPE}, u"", {}}, tick};
  g_next_answer = 0;
  Fire("p", 0, PEV_CLICK);
  ASSERT_TRUE(RunUntil([&] { return g_next_answer == 2 && Settled(); }));
  Drv_Advance(500);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"asked", "open: ", "asked", "open: "}));
  // OK with the box ticked opens nothing: the page's own window is the
  // only one and keeps the page.
  ASSERT_EQ(frame_->m_tabWindows.size(), 1u);
  StrAtom first = Frm_GetDocumentUrl(frame_->m_tabWindows[0]->m_pView->root);
  EXPECT_TRUE(first != nullptr && Url("opens.html") == Str_AtomText(first));
  Shell_EndProgram(app_.get());
  started_ = false;
  core_ = nullptr;
  frame_ = nullptr;
}

// A "javascript:" navigation of a page with scripts: taken only when its
// script is queued, and a script's without a maker URL is not taken.
TEST_F(ScriptEvents, AScriptUrlIsTakenOnlyWhenItsScriptIsQueued) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("plain.html", "<html><body><p>plain</p></body></html>\n");
  ASSERT_TRUE(Open("plain.html"));
  const std::string own = Url("plain.html");
  struct Case {
    const char* url;
    bool maker;  // the page's own URL as the maker, else none
    uint32_t flags;
    int taken;
  } cases[] = {
      {"javascript:record('ran')", true, SCRIPT_LOAD_FROM_SCRIPT, 1},
      {"javascript:record('typed')", false, 0, 1},  // the user's: no maker
      {"javascript:(", true, SCRIPT_LOAD_FROM_SCRIPT, 0},  // does not compile: not queued
      {"javascript:record('no maker')", false, SCRIPT_LOAD_FROM_SCRIPT, 0},
  };
  g_records.clear();
  for (const Case& k : cases) {
    LoadRequest request = {};
    StrAtom url = Str_AtomFromCStr(k.url);
    StrAtom maker = k.maker ? Str_AtomFromCStr(own.c_str()) : nullptr;
    request.words[LREQ_URL] = reinterpret_cast<intptr_t>(url);
    request.words[LREQ_REFERER] = reinterpret_cast<intptr_t>(maker);
    request.words[LREQ_FLAGS] = intptr_t(k.flags);
    int not_handled = -1;
    EXPECT_EQ(Bind_HandleScriptUrl(Top(), &request, nullptr, &not_handled), 0);
    EXPECT_EQ(not_handled, k.taken ? 0 : 1) << k.url;
    Str_AtomRelease(url);
    if (maker != nullptr) Str_AtomRelease(maker);
  }
  // The taken URLs' scripts run though no navigation or event of the page
  // carried them (a script's own after the user's); the others never do.
  ASSERT_TRUE(RunUntil([&] { return Texts().size() >= 2 && Settled(); }));
  Drv_Advance(500);
  std::vector<std::string> ran = Texts();
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"ran", "typed"}));
  EXPECT_TRUE(Shows("plain.html"));
}

TEST_F(ScriptEvents, AnOpenAnswerForAStoppedScriptIsNobodys) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("plain.html", "<html><body><p>plain</p></body></html>\n");
  ASSERT_TRUE(Open("plain.html"));
  PageObject* page = &Top()->page;
  PageModuleSlot* slot = Page_GetModule(page, kScriptModuleId, 1);
  ASSERT_NE(slot, nullptr);
  PageScriptEnv* env = Bind_PageEnv(page);
  ASSERT_NE(env, nullptr);
  EngineInstance* engine = GetEngine();
  const ScriptDialogHooks* hooks = engine->scripts;
  ASSERT_NE(hooks, nullptr);
  // What the engine's default handling does with a host's answer.
  auto answer = [&](intptr_t token, FrameRecord* frame) {
    hooks->set_dialog_frame(hooks->context, token, intptr_t(frame));
    hooks->resume_script(hooks->context, token, 1, 0);
    hooks->resume_script(hooks->context, token, 2, 1);
  };
  auto token = [&] {
    const CellRef cell = Eng_KeyedRecordFind(engine, kScriptWaitKey, CellRef(env->keyed_node));
    return cell != 0
               ? static_cast<ScriptWaitRecord*>(Coll_TreePayload(&engine->cells, cell))->token
               : intptr_t{0};
  };
  // The scripts run here, one slice each, before the host sees a message.
  auto run = [&](const char* text) {
    ScriptContext* c = Bind_CompileScript(slot, text, int32_t(std::strlen(text)), 1);
    EXPECT_NE(c, nullptr);
    Bind_ModuleNextWakeTime(slot->module);
    Bind_RunPageScripts(page);
    return c;
  };
  ScriptContext* stopped = run("window.open('', 'first'); record('first goes on')");
  ASSERT_EQ(Bind_WaitKind(env, WAIT_PENDING), WAIT_OPEN);
  const intptr_t first = token();
  Bind_ResetScriptContext(slot, stopped);
  EXPECT_EQ(Bind_WaitKind(env, WAIT_PENDING | WAIT_ANSWERED), -1);

  ScriptContext* next = run("record(String(window.open('', 'second')))");
  ASSERT_EQ(Bind_WaitKind(env, WAIT_PENDING), WAIT_OPEN);
  const intptr_t second = token();
  EXPECT_NE(first, second);
  // The stopped script's answer: the waiting record stays as it was.
  answer(first, Top());
  EXPECT_EQ(Bind_WaitKind(env, WAIT_PENDING), WAIT_OPEN);
  EXPECT_EQ(Bind_WaitResult(env, 0, 0), 0);
  // Its own answer: the script gets the window and goes on.
  answer(second, Top());
  EXPECT_EQ(Bind_WaitKind(env, WAIT_ANSWERED), WAIT_OPEN);
  Bind_ModuleNextWakeTime(slot->module);
  Bind_RunPageScripts(page);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[object Window]"});
  EXPECT_EQ(Bind_WaitKind(env, WAIT_PENDING | WAIT_ANSWERED), -1);
  // The answer of the second's message, again, finds nobody.
  answer(second, Top());
  EXPECT_EQ(Bind_WaitKind(env, WAIT_PENDING | WAIT_ANSWERED), -1);
  Bind_ResetScriptContext(slot, next);
  // The host's own answers to both messages come later and touch nothing.
  ASSERT_TRUE(RunUntil([&] { return Settled(); }));
  EXPECT_EQ(Texts(), std::vector<std::string>{"[object Window]"});
}


// A three by two PNG.
const std::string kSmallPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
    "\x00\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x0e\x49\x44\x41\x54\x78\x9c\x63"
    "\x68\x80\x01\x06\x38\x0b\x00\x5a\x14\x09\x01\xb2\x12\x3d\x87\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    71);

// Handlers given to images a script made, before they are in the document:
// one never put there, one put there after its handler was set, one whose
// handler was cleared again. Each hears its own event with itself as the
// target.
const char kScriptImages[] =
    "<html><body style='margin:0'><p>images</p>\n"
    "<script>\n"
    "var a = new Image();\n"
    "a.onload = function (e) { record('a load ' + (this == a) + ' ' + (e.target == a)); };\n"
    "record('a handler ' + typeof a.onload);\n"
    "a.src = 'one.png?a';\n"
    "var b = document.createElement('img');\n"
    "b.onload = function () { record('b load ' + (this == b)); };\n"
    "b.src = 'one.png?b';\n"
    "document.body.appendChild(b);\n"
    "var d = new Image();\n"
    "d.onload = function () { record('d load'); };\n"
    "d.onload = null;\n"
    "d.src = 'one.png?d';\n"
    "window.kept = [a, b, d];\n"
    "</script></body></html>\n";

TEST_F(ScriptEvents, ImagesAScriptMadeHearTheirOwnLoad) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("images.html", kScriptImages);
  files_.Write("one.png", kSmallPng);
  ASSERT_TRUE(Open("images.html"));
  const std::vector<std::string> expected = {"a handler function", "a load true true",
                                             "b load true"};
  ASSERT_TRUE(RunUntil([&] {
    ServicePass();
    return g_records.size() >= expected.size() && Settled();
  }))
      << ::testing::PrintToString(Texts());
  std::vector<std::string> heard = Texts();
  std::sort(heard.begin() + 1, heard.end());
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(Requests("one.png?a"), 1);
  EXPECT_EQ(Requests("one.png?d"), 1);
}

// Window handlers a script of the head sets, before the BODY (and the
// page's document-level record) exists: they hear the page's load as the
// BODY's own ONLOAD would; a BODY with an ONLOAD of its own replaces the
// handler property, not the listener.
std::string HeadHandlers(const std::string& body_attributes) {
  return "<html><head><script>\n"
         "window.onload = function () { record('property'); };\n"
         "window.addEventListener('load', function () { record('listener'); }, false);\n"
         "</script></head><body" +
         body_attributes + "><p>head</p></body></html>\n";
}

TEST_F(ScriptEvents, WindowHandlersAHeadScriptSetsHearTheLoad) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  struct Case {
    const char* page;
    const char* body;
    std::vector<std::string> heard;  // sorted
  } cases[] = {
      {"head.html", "", {"listener", "property"}},
      {"body.html", " onload=\"record('attribute')\"", {"attribute", "listener"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    files_.Write(c.page, HeadHandlers(c.body));
    g_records.clear();
    ASSERT_TRUE(Open(c.page));
    ASSERT_TRUE(RunUntil([&] {
      ServicePass();
      return g_records.size() >= c.heard.size() && Settled();
    })) << ::testing::PrintToString(Texts());
    std::vector<std::string> heard = Texts();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, c.heard);
  }
}

// Images a script made: three that only listen, held until the test lets
// them go, and one whose file is missing. Beside them an image of the document
// whose file is missing too. Each missing file gives its image an error (a
// script-made image hears it through a listener: elements have no onerror
// property).
const char kMissingImages[] =
    "<html><body style='margin:0'><p>missing</p>\n"
    "<img src='missing.png?doc' onerror=\"record('doc error ' + (this == el('img', 0)))\">\n"
    "<script>\n"
    "function heard(e) { record('heard ' + e.type); }\n"
    "var held = [];\n"
    "for (var k = 0; k < 3; ++k) { held[k] = new Image(); held[k].onload = heard; }\n"
    "var m = new Image();\n"
    "m.addEventListener('error', function (e) {\n"
    "  record('made error ' + (this == m) + ' ' + (e.target == m));\n"
    "}, false);\n"
    "m.src = 'missing.png?made';\n"
    "</script></body></html>\n";

// The page's records of nodes outside the document.
int DetachedRecords(PageObject* page) {
  int n = 0;
  if (page->page_records == 0) return 0;
  for (CellRef e = Coll_TreeLinks(&page->store, page->page_records)->first_child; e != 0;
       e = Coll_TreeLinks(&page->store, e)->next) {
    const PageElementRecord* r = Page_ElementAt(page, e);
    n += r->kind == PAGE_RECORD_ELEMENT && (r->flags & PEL_DETACHED) != 0;
  }
  return n;
}

TEST_F(ScriptEvents, MissingImagesHearTheirErrorAndDroppedOnesTakeTheirListenersAlong) {
  StartAnswering();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  files_.Write("missing.html", kMissingImages);
  ASSERT_TRUE(Open("missing.html"));
  const std::vector<std::string> expected = {"doc error true", "made error true true"};
  ASSERT_TRUE(RunUntil([&] {
    ServicePass();
    return g_records.size() >= expected.size() && Settled();
  }))
      << ::testing::PrintToString(Texts());
  std::vector<std::string> heard = Texts();
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, expected);
  EXPECT_EQ(Requests("missing.png?doc"), 1);
  EXPECT_EQ(Requests("missing.png?made"), 1);

  // The four script-made images wait on records of their own; once the
  // script lets three go, the collector takes them and their records.
  PageObject* page = &Top()->page;
  EXPECT_EQ(DetachedRecords(page), 4);
  PageModuleSlot* slot = Page_GetModule(page, kScriptModuleId, 1);
  ASSERT_NE(slot, nullptr);
  const char kLetGo[] = "held = null;";
  ASSERT_NE(Bind_CompileScript(slot, kLetGo, int32_t(std::strlen(kLetGo)), 1), nullptr);
  Bind_ModuleNextWakeTime(slot->module);
  Bind_RunPageScripts(page);
  ASSERT_TRUE(RunUntil([&] {
    ServicePass();
    return Settled();
  }));
  PageScriptEnv* env = Bind_PageEnv(page);
  ASSERT_NE(env, nullptr);
  Js_CollectGarbage(env->runtime, JS_GEN_OLD);
  EXPECT_EQ(DetachedRecords(page), 1);
}

}  // namespace
