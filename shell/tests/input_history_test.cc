// End to end on the headless screen: a log-in form served over loopback
// HTTP is filled in with the device test driver and sent; the browser asks
// once, naming the host, whether to remember the password. Back on the form
// the typed user name is offered in the field's suggestion list, and
// picking it fills the password only when the user had agreed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/ui/driver.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "offline/webdata/webdata.h"
#include "port/ui/native_control.h"
#include "shell/browser_window.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/suggestions.h"
#include "shell/web_data.h"

namespace {

constexpr const char* kLoginPage =
    "<html><body style='margin:0'>"
    "<form name='login' action='welcome.html' method='get'>"
    "<p><input type='text' name='user'></p>"
    "<p><input type='password' name='pass'></p>"
    "<p><input type='hidden' name='token' value='t1'>"
    "<input type='submit' name='go' value='Sign in'></p>"
    "</form></body></html>\n";

class InputHistory : public shelltest::WithServer<shelltest::Program> {
 protected:
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("login.html", kLoginPage);
    files_.Write("welcome.html", "<html><body>welcome</body></html>\n");
    log_ = files_.folder() + "/paths.log";
    const std::string script = files_.Write("logging_server.py", shelltest::kLoggingServer);
    return server_.Start({"python3", script, files_.folder(), log_, "{port}"});
  }
  FormStore* Forms() { return Form_PageStore(&Top()->page); }
  bool Settled() {
    EngineView* view = frame_->GetActiveView();
    return view->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }
  bool At(const std::string& path) {
    StrAtom shown = Frm_GetDocumentUrl(Top());
    return shown && std::string(Str_AtomText(shown)).rfind(Url(path), 0) == 0;
  }
  // Opens the log-in page and waits until its controls have windows.
  bool OpenLogin() {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(Url("login.html")).c_str())) != 1) return false;
    return RunUntil([&] {
      return At("login.html") && Settled() && Page_IsRootFinished(Frm_GetViewport(Top())) &&
             Field("go") != nullptr;
    });
  }
  CellRef Named(const char* name) {
    FormStore* forms = Forms();
    if (!forms) return 0;
    for (CellRef f = Coll_TreeLinks(forms->tree, forms->root)->first_child; f;
         f = Coll_TreeLinks(forms->tree, f)->next)
      for (CellRef c = Form_NextControl(forms, 0, f); c; c = Form_NextControl(forms, c, f)) {
        StrBuf n = Form_Control(forms, c)->name;
        if (n && Str_BufEqualsCStr(n, name)) return c;
      }
    return 0;
  }
  HWND Field(const char* name) {
    const CellRef control = Named(name);
    const intptr_t native = control ? Form_Control(Forms(), control)->native : 0;
    return native ? Port_NativeControlWindow(reinterpret_cast<void*>(native)) : nullptr;
  }
  std::string Value(const char* name) {
    StrBuf text = nullptr;
    if (Form_GetText(Forms(), Named(name), FORM_SET_CURRENT, &text) != 0 || !text) return "<none>";
    std::string out(static_cast<const char*>(*text), size_t(Str_BufLength(text)));
    Mem_FreeBuffer(text);
    return out;
  }
  void TypeInto(const char* name, const char16_t* text) {
    RECT r = {};
    GetWindowRect(Field(name), &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
    Drv_Type(text);
    Drv_RunUntilIdle();
  }
  // The texts the suggestion list shows while it is visible.
  std::vector<std::string> Suggestions() { return shelltest::ShownSuggestions(); }
  // Down into the suggestion list, Enter on its first line.
  void PickFirstSuggestion() {
    Drv_Key(VK_DOWN);
    Drv_Key(VK_RETURN);
    Drv_RunUntilIdle();
  }
  // Signs in as the user with the password, answering the save question.
  void SignIn(const char16_t* user, const char16_t* password, int32_t answer) {
    ASSERT_TRUE(OpenLogin());
    TypeInto("user", user);
    TypeInto("pass", password);
    Drv_AnswerPrompts({answer});
    prompts_before_ = Drv_Prompts().size();
    RECT r = {};
    GetWindowRect(Field("go"), &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
    ASSERT_TRUE(RunUntil([&] { return At("welcome.html") && Settled(); }));
  }
  std::vector<DrvPrompt> NewPrompts() const {
    const std::vector<DrvPrompt>& all = Drv_Prompts();
    return {all.begin() + ptrdiff_t(std::min(prompts_before_, all.size())), all.end()};
  }
  std::vector<std::string> Paths() { return shelltest::FileLines(log_); }

  std::string log_;
  size_t prompts_before_ = 0;
};

TEST_F(InputHistory, ASubmittedValueIsOfferedAgainAndPicksItsSavedPassword) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 logging server did not start";
  ASSERT_NE(Shell_GetWebDataStore(), nullptr);

  SignIn(u"ann", u"s3cret", IDYES);
  const std::vector<DrvPrompt> asked = NewPrompts();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find(u"127.0.0.1"), std::u16string::npos);
  const std::vector<std::string> paths = Paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), "/welcome.html?user=ann&pass=s3cret&token=t1&go=Sign+in");

  // Back on the form: typing the first letter offers the user name, and
  // choosing it fills the password it was saved with.
  ASSERT_TRUE(OpenLogin());
  TypeInto("user", u"a");
  EXPECT_EQ(Suggestions(), std::vector<std::string>{"ann"});
  PickFirstSuggestion();
  EXPECT_EQ(Value("user"), "ann");
  EXPECT_EQ(Value("pass"), "s3cret");
}

TEST_F(InputHistory, WithoutConsentNoPasswordIsKept) {
  Start();
  ASSERT_TRUE(StartServer()) << "the python3 logging server did not start";
  SignIn(u"bob", u"hunter2", IDNO);
  ASSERT_EQ(NewPrompts().size(), 1u);
  for (const WebDataEntry* e = Shell_GetWebDataStore()->most_recent; e; e = e->older) {
    ASSERT_NE(e->value, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(*e->value)), "hunter2");
    EXPECT_EQ(e->password, nullptr);
  }
  ASSERT_TRUE(OpenLogin());
  TypeInto("user", u"b");
  EXPECT_EQ(Suggestions(), std::vector<std::string>{"bob"});
  PickFirstSuggestion();
  EXPECT_EQ(Value("user"), "bob");
  EXPECT_EQ(Value("pass"), "");
}

// The log-in dialog reads and keeps its names in the program's web-data
// store: a name kept for a directory is offered below it, for its realm only,
// and nothing is kept when the user ticked neither box.
class AuthNames : public shelltest::Program {};

TEST_F(AuthNames, TheLogInDialogKeepsAndListsNamesInTheWebDataStore) {
  Start();
  const ShellAuthStore* auth = Shell_GetAuthStore();
  ASSERT_NE(auth, nullptr);
  auth->save(auth->context, u"http://h/a/", u"R", u"ann", u"pw");
  auth->save(auth->context, u"http://h/a/", u"R", u"", u"");
  auth->save(auth->context, u"http://h/a/", u"Other", u"bob", u"");
  struct Case {
    const char16_t* url;
    const char16_t* realm;
    std::vector<std::u16string> names;
  };
  const Case cases[] = {
      {u"http://h/a/b/c.html", u"R", {u"ann"}},
      {u"http://h/a/", u"Other", {u"bob"}},
      {u"http://h/b/", u"R", {}},
      {u"http://k/a/", u"R", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> names;
    auth->list_names(auth->context, c.url, c.realm, &names);
    EXPECT_EQ(names, c.names) << Dev_Utf16ToUtf8(c.url) << " " << Dev_Utf16ToUtf8(c.realm);
  }
}

}  // namespace
