// A script that gives an image a new source, through its src property or
// setAttribute, on a page the program has loaded from a loopback server: the
// new image is requested from the server, the attribute holds the new text,
// and the image reads as not complete until the new image has loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "engine/message.h"
#include "engine/messages.list.h"
#include "script/jsstring.h"
#include "script/native.h"

namespace {

using scriptpage::Case;
using scriptpage::g_records;

const char* const kPrelude = scriptpage::kElementPrelude;
const std::string& kGif = scriptpage::kOnePixelGif;

const char kPage[] =
    "<html><body><img id=im src=a.gif width=20 height=10><img id=im2 src=a.gif>"
    "<form><input type=image id=ii src=a.gif><input id=tx src=a.gif></form></body></html>";

class ImageSource : public scriptpage::PageScriptTest {
 protected:
  // The page, its images and python3's http.server logging each request;
  // a failure when the server did not start or the page did not load.
  ::testing::AssertionResult Open() {
    Start();
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("page.html", kPage);
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif"}) files_.Write(name, kGif);
    log_ = files_.folder() + "/requests.log";
    if (::testing::AssertionResult started =
            server_.Start({"sh", "-c",
                           "exec python3 -m http.server --bind 127.0.0.1 --protocol HTTP/1.1 "
                           "--directory \"$1\" \"$0\" 2>>\"$2\"",
                           "{port}", files_.folder(), log_});
        !started)
      return started;
    Listen();
    if (!Load("page.html")) return ::testing::AssertionFailure() << "page.html did not load";
    return ::testing::AssertionSuccess();
  }
  // The requests the server logged for a path.
  int Requests(const std::string& path) {
    int n = 0;
    for (const std::string& line : shelltest::FileLines(log_))
      if (line.find("\"GET /" + path + " ") != std::string::npos) ++n;
    return n;
  }
  std::string log_;
};

TEST_F(ImageSource, ANewSourceIsLoadedAndShown) {
  ASSERT_TRUE(Open()) << "python3 http.server did not start";
  ASSERT_EQ(Requests("a.gif"), 1);
  // Each write starts the new image's load: until it has loaded the image
  // is not complete.
  CheckCases(kPrelude,
             {{"var i=$('im'); var was=i.complete; i.src='b.gif';"
               " return was+' '+i.complete+' '+rel(i.src)+' '+rel(i.getAttribute('src'))",
               "true false b.gif b.gif"},
              {"var i=$('im2'); i.setAttribute('src','c.gif');"
               " return i.complete+' '+rel(i.src)",
               "false c.gif"},
              {"var i=$('ii'); i.src='d.gif'; return rel(i.getAttribute('src'))", "d.gif"},
              // An input of another type shows no image.
              {"var i=$('tx'); i.src='e.gif'; return rel(i.getAttribute('src'))", "e.gif"}});
  ASSERT_TRUE(RunUntil([&] {
    return Requests("b.gif") == 1 && Requests("c.gif") == 1 && Requests("d.gif") == 1 && Idle();
  }));
  // Loaded, the images the boxes now show are complete.
  CheckCases(kPrelude, {{"return $('im').complete+' '+$('im2').complete", "true true"}});
  EXPECT_EQ(Requests("e.gif"), 0);
  EXPECT_EQ(Requests("a.gif"), 1);
}

// The origin words of the last image load waiting for the host's approval:
// "latest kind/first kind", or "none".
EngineInstance* g_engine = nullptr;
int32_t QueuedOrigin(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  std::string text = "none";
  for (int32_t i = 0; i < Eng_GetMessageCount(g_engine); ++i) {
    const EngineMessage* m = Eng_PeekMessage(g_engine, i);
    if (m == nullptr) continue;
    if (m->type == ENG_MSG_LOAD_RESOURCE) {
      const intptr_t kinds = Eng_MessageWord(m, 34);
      text = std::to_string(kinds & 0xFFFF) + "/" + std::to_string((kinds >> 16) & 0xFFFF);
    }
    Eng_UnpeekMessage(g_engine, i);
  }
  ScriptString s = Js_NewString(text.data(), int32_t(text.size()));
  if (s == nullptr) return 0;
  Js_ReturnString(context, s);
  return 0;
}

void WithQueuedOrigin(PageScriptEnv* env, ScriptContext* context) {
  scriptpage::OnEnvironment(env, context);
  scriptpage::PutNative(context, "queuedOrigin", QueuedOrigin);
}

// The load a new image source or an inline style write starts, waiting for
// the host's approval, names the script that made the change; the page keeps
// no initiator once the write is over.
TEST_F(ImageSource, TheLoadsAScriptsChangeStartsNameTheScript) {
  Bind_SetEnvironmentObserver(WithQueuedOrigin);
  ASSERT_TRUE(Open()) << "python3 http.server did not start";
  g_engine = GetEngine();
  Top()->display.word_119 |= 1;  // image loads wait for the host
  g_records.clear();
  ASSERT_TRUE(
      RunScript(Top(),
                std::string(kPrelude) +
                    "\n$('im').src='b.gif'; record(queuedOrigin());"
                    "setTimeout(function(){$('im2').src='c.gif'; record(queuedOrigin())},1)",
                2));
  EXPECT_EQ(g_records, (std::vector<std::string>{"2/2", "5/5"}));
  // A background image an inline style write asks for names the script too.
  g_records.clear();
  ASSERT_TRUE(RunScript(Top(),
                        "document.getElementById('im').style.backgroundImage='url(d.gif)';"
                        "record(queuedOrigin())",
                        1));
  EXPECT_EQ(g_records, (std::vector<std::string>{"2/2"}));
  EXPECT_EQ(Top()->page.initiator.kind, 0);
  ASSERT_TRUE(RunUntil([&] { return Requests("b.gif") == 1 && Requests("c.gif") == 1 && Idle(); }));
}

}  // namespace
