// The whole program on the headless screen, loading pages from a loopback
// server of the test's own, with scripts that report what they see: every
// new window gets record(text) (kept in order for the test), stash(value)
// and unstash() (one object handed from one page's scripts to another's).
// A test can also run a script in a frame's page once the page has loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "markup/html_dom.h"
#include "net/tests/http_peers.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "shell/tests/program_fixture.h"

namespace scriptpage {

// The elements of an HTML tag in document order.
inline std::vector<CellRef> ElementsOfTag(DomTree* tree, int32_t tag) {
  std::vector<CellRef> found;
  const TreeStore* store = &tree->store;
  for (CellRef n = store->root; n != 0;) {
    if (Doc_HtmlTagOf(tree, n) == tag) found.push_back(n);
    if (CellRef child = Coll_TreeLinks(store, n)->first_child) {
      n = child;
      continue;
    }
    while (n != 0 && Coll_TreeLinks(store, n)->next == 0) n = Coll_TreeLinks(store, n)->parent;
    if (n != 0) n = Coll_TreeLinks(store, n)->next;
  }
  return found;
}

inline std::vector<std::string> g_records;  // record()'s texts, in order
inline JsValue g_stashed;                   // stash()'s value (no reference held)

inline int32_t Record(ScriptContext* context, JsObject, JsObject, JsValueStack* arguments) {
  ScriptString text = Js_GetArgString(context, arguments, 0);
  if (text == nullptr) return 0;
  g_records.emplace_back(Js_StringText(text), size_t(Js_StringLength(text)));
  Js_ReturnUndefined(context);
  return 0;
}

// Objects only: a node in its document stays alive without a reference.
inline int32_t Stash(ScriptContext*, JsObject, JsObject, JsValueStack* arguments) {
  Js_CopyArg(arguments, 0, &g_stashed);
  if (g_stashed.tag != JS_TAG_OBJECT) g_stashed = Js_Undefined();
  return 0;
}

inline int32_t Unstash(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  if (g_stashed.tag == JS_TAG_OBJECT) {
    Js_ReturnObject(context, g_stashed.word);
  } else {
    Js_ReturnUndefined(context);
  }
  return 0;
}

inline void PutNative(ScriptContext* context, const char* name, NativeFunction native) {
  JsObject global = context->environment->global;
  JsObject f = Js_NewNativeFunction(context, JS_GEN_YOUNG, native, 1, nullptr, nullptr, nullptr,
                                    nullptr, name);
  ASSERT_NE(f, 0);
  const JsValue value = Js_ObjectValue(context->runtime, f);
  Js_DefineProperty(context, global, name, int32_t(std::strlen(name)), &value, JS_ATTR_DONT_ENUM);
  Js_AdjustLock(context->runtime, f, -1);
}

inline void OnEnvironment(PageScriptEnv*, ScriptContext* context) {
  PutNative(context, "record", Record);
  PutNative(context, "stash", Stash);
  PutNative(context, "unstash", Unstash);
}

// $(id), and rel(url): a URL relative to the page's folder, or the URL in
// brackets when it lies elsewhere.
inline const char kElementPrelude[] =
    "var D=document; function $(id){return D.getElementById(id)}\n"
    "var B=location.href.substring(0,location.href.lastIndexOf('/')+1);\n"
    "function rel(u){return u.indexOf(B)==0?u.substring(B.length):'['+u+']'}";

// A one-pixel GIF.
inline const std::string kOnePixelGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01"
    "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
    43);

// One case: a function body that returns what it saw, and the text the
// script should record for it.
struct Case {
  const char* body;
  const char* expected;
};

// One script running the cases in order after `prelude`: each records
// String() of its answer ("null" and "undefined" as such) or "threw " and
// the exception's name.
inline std::string CasesScript(const std::string& prelude, const std::vector<Case>& cases) {
  std::string script = prelude + "\nfunction show(v){return v===null?'null':String(v)}\n";
  for (const Case& c : cases)
    script += std::string("try{record(show((function(){") + c.body +
              "})()))}catch(e){record('threw '+e.name)}\n";
  return script;
}

class PageScriptTest : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void SetUp() override {
    g_records.clear();
    g_stashed = Js_Undefined();
    Bind_SetEnvironmentObserver(OnEnvironment);
    shelltest::WithServer<shelltest::PageProgram>::SetUp();
  }
  void TearDown() override {
    shelltest::WithServer<shelltest::PageProgram>::TearDown();
    Bind_SetEnvironmentObserver(nullptr);
    g_stashed = Js_Undefined();
  }
  // The program, the files and python3's http.server on them; a failure
  // with the server's output when it did not start.
  ::testing::AssertionResult StartSite(
      const std::vector<std::pair<std::string, std::string>>& files) {
    Start();
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    for (const auto& [name, bytes] : files) files_.Write(name, bytes);
    if (::testing::AssertionResult started =
            httppeers::StartPythonHttpServer(files_.folder(), &server_);
        !started)
      return started;
    Listen();
    return ::testing::AssertionSuccess();
  }
  // Opens the page and waits until it and its frames have loaded and
  // nothing is left to do.
  bool Load(const std::string& path) {
    const std::string url = Url(path);
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown && url == Str_AtomText(shown) && Html_FrameDocumentBuilt(Top()) &&
             (Top()->flags & FRAME_FINISHED) && Idle();
    });
  }
  // Runs the cases as one script after `prelude` in the top frame's page
  // and compares what each recorded.
  void CheckCases(const std::string& prelude, const std::vector<Case>& cases) {
    g_records.clear();
    ASSERT_TRUE(RunScript(Top(), CasesScript(prelude, cases), cases.size()))
        << g_records.size() << " of " << cases.size() << " cases ran";
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(g_records[i], cases[i].expected) << cases[i].body;
  }
  // Runs the script in the frame's page and waits until it has recorded
  // `count` texts in all and the page is idle.
  bool RunScript(FrameRecord* frame, const std::string& text, size_t count) {
    if (Bind_QueueScriptTask(&frame->page, text.data(), int32_t(text.size()), 1, nullptr,
                             nullptr) != 1)
      return false;
    Eng_WakeHost(GetEngine());
    return RunUntil([&] { return g_records.size() >= count && Idle(); });
  }
};

}  // namespace scriptpage
