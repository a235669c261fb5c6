// The log-in, script and open-window dialogs on the headless screen, driven
// by taps and typing queued before each dialog runs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/dialogs/tests/prompt_fixture.h"

namespace {

// Each test here installs the hooks it needs, uses Centre to learn where controls sit, queues
// input with Tap and the Drv_ calls, and only then runs the dialog. That order matters because a
// dialog call hands back its result only after the queued input has answered it.
class PromptDialogs : public PromptScreenTest {
 protected:
  void TearDown() override {
    // The hooks outlive a single test, so they are cleared here. The functions in kStore
    // dereference g_saved, which the tests set back to null, so a store left installed would crash
    // the next caller.
    Shell_SetAuthStore(nullptr);
    Shell_SetNewWindowCheck(nullptr);
    PromptScreenTest::TearDown();
  }
  // The centre of a control as the dialog places it, from a modeless copy
  // made and destroyed first.
  POINT Centre(CDialog* modeless, UINT template_id, UINT id) {
    // This value comes back when the dialog can't be created or has no such control, so a tap on
    // the result would miss the control.
    POINT p = {-1, -1};
    if (!modeless->Create(template_id, nullptr)) return p;
    if (CWnd* control = modeless->GetDlgItem(int(id))) {
      RECT r;
      control->GetWindowRect(&r);
      // Window rectangles are in screen coordinates, which is what Tap passes on. The division is
      // between integers, so edges at 10 and 31 give 20.
      p = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    modeless->DestroyWindow();
    // Lets the destroyed copy finish before the real dialog appears. A tap queued earlier would be
    // spent here, with no dialog left to receive it.
    Drv_RunUntilIdle();
    return p;
  }
  void Tap(POINT p) { Drv_Tap(p.x, p.y); }
};

// ---- Script dialogs ----

// Every prompt but the open-window question gives the main frame its
// input-panel layout back once it closes (the dialog lowered the panel, its
// field may have raised it), whatever the answer.
TEST_F(PromptDialogs, RunnersGiveTheInputPanelBack) {
  // Static so that the lambda in kHost can count without capturing, which keeps it convertible to
  // a plain function pointer. Being static it also survives a repeated run, hence the reset below.
  static int refreshes = 0;
  refreshes = 0;
  static const ShellDialogHost kHost = {nullptr, nullptr, nullptr, [] {
                                          ++refreshes;
                                          return 1;
                                        }};
  // Fixed answers replace the real dialogs, so only the runners are under test. Confirm answers 2,
  // the Cancel result, and the table below expects the runner to turn that into 0.
  static const ShellPromptDialogs kAnswers = {
      [](const std::u16string&, int*) {},
      [](const std::u16string&, int*) { return 2; },
      [](const std::u16string&, std::u16string* value, int*) {
        *value = u"typed";
        return 1;
      },
      [](int, int*, int*) { return int32_t{SHELL_OPEN_NEW_WINDOW}; },
      [](const void*) { return int32_t{SHELL_NO_CLIENT_CERT}; },
      [](ShellAuthPrompt*) { return 1; },
  };
  Shell_SetDialogHost(&kHost);
  Shell_SetPromptDialogs(&kAnswers);
  int stop = -1, remember = -1;
  std::u16string value = u"dfl";
  // The answer column is what the runner returns, and refreshed is how many host calls that one
  // case adds. The alert's result isn't used, so its lambda supplies 1 through the comma operator.
  const struct {
    const char* what;
    std::function<int()> run;
    int answer;
    int refreshed;
  } cases[] = {
      {"alert", [&] { return Shell_RunAlertDialog(u"a", &stop), 1; }, 1, 1},
      {"confirm cancelled", [&] { return Shell_RunConfirmDialog(u"c", &stop); }, 0, 1},
      {"prompt", [&] { return Shell_RunPromptDialog(u"p", &value, &stop); }, 1, 1},
      {"log-in", [&] { return Shell_RunHttpAuthDialog(nullptr); }, 1, 1},
      {"open window", [&] { return int(Shell_RunOpenWindowDialog(1, &stop, &remember)); },
       int(SHELL_OPEN_NEW_WINDOW), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing with the count before the call keeps a failure in one case from spreading to the
    // ones after it.
    const int before = refreshes;
    EXPECT_EQ(c.run(), c.answer);
    EXPECT_EQ(refreshes - before, c.refreshed);
  }
  // The prompt runner passes the string through by pointer, so the starting "dfl" has been
  // overwritten by the installed answer.
  EXPECT_EQ(value, u"typed");
  // No prompt installed: nothing ran, nothing to give back.
  Shell_SetPromptDialogs(nullptr);
  Shell_RunAlertDialog(u"a", &stop);
  // Alert, confirm, prompt and log-in added one each and the open-window question none, which
  // makes 4. The alert just run must leave that total alone.
  EXPECT_EQ(refreshes, 4);
  Shell_SetDialogHost(nullptr);
}

TEST_F(PromptDialogs, MessageLinesAndLineBreaks) {
  EXPECT_EQ(Shell_DialogLineBreaks(u"a\nb"), u"a\r\nb");
  // Only a line feed without a carriage return before it gains one. The first break here is
  // already a pair and stays as it is, while the final lone line feed becomes a pair.
  EXPECT_EQ(Shell_DialogLineBreaks(u"a\r\nb\n"), u"a\r\nb\r\n");
  EXPECT_EQ(Shell_DialogLineBreaks(u"\n"), u"\r\n");

  // The message goes in with a bare line feed and is read back from the control as a pair, so the
  // dialog does the conversion itself and callers need not.
  CScriptDialog dialog(IDD_SCRIPT_ALERT, u"a\nb");
  ASSERT_TRUE(dialog.Create(IDD_SCRIPT_ALERT, nullptr));
  CWnd* message = dialog.GetDlgItem(IDC_SCRIPT_MESSAGE);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->SendMessage(EM_GETLINECOUNT), 2) << "a line feed makes two lines";
  CString text;
  dialog.GetDlgItemText(IDC_SCRIPT_MESSAGE, text);
  EXPECT_EQ(std::u16string(text.GetString()), u"a\r\nb");
  dialog.DestroyWindow();
}

TEST_F(PromptDialogs, ScriptDialogAnswers) {
  struct Case {
    const char* what;
    UINT dialog;
    const char16_t* typed;  // into the prompt's field, or null
    bool tick;              // the disable box
    UINT button;            // IDOK or IDCANCEL
    // 1 for OK and 2 for Cancel. The flag below reports the disable box, but only with OK: a
    // ticked box followed by Cancel gives 0.
    int result;
    int flag;
    const char16_t* answer;  // handed back by the prompt
  };
  const Case cases[] = {
      {"alert OK", IDD_SCRIPT_ALERT, nullptr, false, IDOK, 1, 0, nullptr},
      {"alert ticked", IDD_SCRIPT_ALERT, nullptr, true, IDOK, 1, 1, nullptr},
      {"confirm OK ticked", IDD_SCRIPT_CONFIRM, nullptr, true, IDOK, 1, 1, nullptr},
      {"confirm Cancel ticked", IDD_SCRIPT_CONFIRM, nullptr, true, IDCANCEL, 2, 0, nullptr},
      {"prompt OK", IDD_SCRIPT_PROMPT, u"yes", false, IDOK, 1, 0, u"dflyes"},
      {"prompt Cancel keeps the answer", IDD_SCRIPT_PROMPT, u"typed", true, IDCANCEL, 2, 0,
       u"dfltyped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each of the three templates has its own id for the disable box, so the id has to follow the
    // template.
    const UINT box = c.dialog == IDD_SCRIPT_ALERT     ? IDC_ALERT_DISABLE
                     : c.dialog == IDD_SCRIPT_CONFIRM ? IDC_CONFIRM_DISABLE
                                                      : IDC_PROMPT_DISABLE;
    // The field's place stays at 0, 0 when a case types nothing, and is then never tapped.
    POINT field{}, tick{}, button{};
    {
      // Each place is found with a fresh dialog object. The copies have an empty message while the
      // real dialog shows some text, so the places hold only as long as the message doesn't move
      // the controls.
      CScriptDialog probe(c.dialog, u"");
      if (c.typed) field = Centre(&probe, c.dialog, IDC_SCRIPT_ANSWER);
    }
    {
      CScriptDialog probe(c.dialog, u"");
      tick = Centre(&probe, c.dialog, box);
    }
    {
      CScriptDialog probe(c.dialog, u"");
      button = Centre(&probe, c.dialog, c.button);
    }
    if (c.typed) {
      Tap(field);
      // Moves the caret behind the default text wherever the tap put it, so typing "yes" after
      // "dfl" gives "dflyes".
      Drv_Key(VK_END);
      Drv_Type(c.typed);
    }
    if (c.tick) Tap(tick);
    Tap(button);
    // Starts at -1, which no case expects, so a dialog that fails to write the flag is caught even
    // where 0 is the right value.
    int flag = -1, result;
    std::u16string value = u"dfl";
    switch (c.dialog) {
      case IDD_SCRIPT_ALERT:
        Shell_AlertDialog(u"message", &flag);
        result = 1;
        break;
      case IDD_SCRIPT_CONFIRM:
        result = Shell_ConfirmDialog(u"message", &flag);
        break;
      default:
        result = Shell_PromptDialog(u"message", &value, &flag);
        break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(flag, c.flag);
    // The prompt hands back the edited text on Cancel too, so a caller has to look at the result
    // before using the value.
    if (c.answer) {
      EXPECT_EQ(value, c.answer);
    }
  }
}

TEST_F(PromptDialogs, PromptDisableGreysTheAnswer) {
  CScriptDialog dialog(IDD_SCRIPT_PROMPT, u"q");
  ASSERT_TRUE(dialog.Create(IDD_SCRIPT_PROMPT, nullptr));
  CWnd* answer = dialog.GetDlgItem(IDC_SCRIPT_ANSWER);
  for (int tick : {1, 0}) {
    // Setting the check state from code sends no notification, so the click message is sent by
    // hand afterwards. Its first parameter holds the control id in the low word and the
    // notification code in the high word.
    dialog.CheckDlgButton(IDC_PROMPT_DISABLE, tick ? BST_CHECKED : BST_UNCHECKED);
    dialog.SendMessage(WM_COMMAND, WPARAM(MAKELPARAM(IDC_PROMPT_DISABLE, BN_CLICKED)), 0);
    EXPECT_EQ(answer->IsWindowEnabled(), tick ? FALSE : TRUE);
  }
  dialog.DestroyWindow();
}

// ---- Open window ----

int g_may_open = 1;

TEST_F(PromptDialogs, OpenWindowOffersWhatMayBeOpened) {
  // The lambda can't capture and still be a function pointer, so it reads a global that each case
  // changes.
  Shell_SetNewWindowCheck([] { return g_may_open; });
  struct Case {
    const char* what;
    int may_open;  // 0: five windows are open
    int by_script;
    bool disable;  // tick "Disable JavaScript on this page"
    BOOL new_enabled, this_enabled, script_box_enabled;
    int choice;  // after opening
  };
  // The choice is read before the disable box is ticked. That is why the "script stopped" row
  // still expects a new window while both radios end up greyed. A link, with by_script 0, gets the
  // script box greyed instead.
  const Case cases[] = {
      {"link", 1, 0, false, TRUE, TRUE, FALSE, SHELL_OPEN_NEW_WINDOW},
      {"script", 1, 1, false, TRUE, TRUE, TRUE, SHELL_OPEN_NEW_WINDOW},
      {"five windows", 0, 1, false, FALSE, TRUE, TRUE, SHELL_OPEN_THIS_WINDOW},
      {"script stopped", 1, 1, true, FALSE, FALSE, TRUE, SHELL_OPEN_NEW_WINDOW},
      {"five windows, script stopped", 0, 1, true, FALSE, FALSE, TRUE, SHELL_OPEN_THIS_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the dialog is built, because both the preselected radio and the enabled ones
    // depend on it.
    g_may_open = c.may_open;
    COpenWindowDialog dialog(c.by_script);
    ASSERT_TRUE(dialog.Create(IDD_OPEN_WINDOW, nullptr));
    EXPECT_EQ(dialog.m_choice, c.choice);
    EXPECT_EQ(dialog.IsDlgButtonChecked(c.choice == SHELL_OPEN_NEW_WINDOW ? IDC_OPEN_NEW_WINDOW
                                                                          : IDC_OPEN_THIS_WINDOW),
              UINT(BST_CHECKED));
    if (c.disable) {
      dialog.CheckDlgButton(IDC_CONFIRM_DISABLE, BST_CHECKED);
      dialog.SendMessage(WM_COMMAND, WPARAM(MAKELPARAM(IDC_CONFIRM_DISABLE, BN_CLICKED)), 0);
    }
    EXPECT_EQ(dialog.GetDlgItem(IDC_OPEN_NEW_WINDOW)->IsWindowEnabled(), c.new_enabled);
    EXPECT_EQ(dialog.GetDlgItem(IDC_OPEN_THIS_WINDOW)->IsWindowEnabled(), c.this_enabled);
    EXPECT_EQ(dialog.GetDlgItem(IDC_CONFIRM_DISABLE)->IsWindowEnabled(), c.script_box_enabled);
    if (c.disable) {
      // Cleared again: the radios come back, but never a sixth window.
      dialog.CheckDlgButton(IDC_CONFIRM_DISABLE, BST_UNCHECKED);
      dialog.SendMessage(WM_COMMAND, WPARAM(MAKELPARAM(IDC_CONFIRM_DISABLE, BN_CLICKED)), 0);
      EXPECT_EQ(dialog.GetDlgItem(IDC_OPEN_NEW_WINDOW)->IsWindowEnabled(),
                c.may_open ? TRUE : FALSE);
      EXPECT_TRUE(dialog.GetDlgItem(IDC_OPEN_THIS_WINDOW)->IsWindowEnabled());
    }
    dialog.DestroyWindow();
  }
}

TEST_F(PromptDialogs, OpenWindowAnswers) {
  Shell_SetNewWindowCheck([] { return 1; });
  struct Case {
    const char* what;
    UINT radio;  // tapped, or 0
    bool stop, keep;
    UINT button;
    int32_t result;
    int stop_flag, keep_flag;
  };
  // With "stop scripts" ticked the radios are greyed, yet OK still returns the choice made before,
  // here the default new window.
  const Case cases[] = {
    {"default", 0, false, false, IDOK, SHELL_OPEN_NEW_WINDOW, 0, 0},
    {"this window, kept", IDC_OPEN_THIS_WINDOW, false, true, IDOK, SHELL_OPEN_THIS_WINDOW, 0, 1},
    {"stop scripts", 0, true, false, IDOK, SHELL_OPEN_NEW_WINDOW, 1, 0},
    {"Cancel reports neither option", IDC_OPEN_THIS_WINDOW, true, true, IDCANCEL,
     SHELL_OPEN_CANCELLED, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto centre = [&](UINT id) {
      // Built with 1, as in the call under test, so that the copy matches the dialog that will
      // receive the taps.
      COpenWindowDialog probe(1);
      return Centre(&probe, IDD_OPEN_WINDOW, id);
    };
    // Every place first: finding one runs the queue.
    const POINT radio = c.radio ? centre(c.radio) : POINT{};
    const POINT keep_box = centre(IDC_OPEN_DO_NOT_ASK);
    const POINT stop_box = centre(IDC_CONFIRM_DISABLE);
    const POINT button = centre(c.button);
    // The radio has to be tapped before the stop box, since ticking that box greys the radios and
    // a later tap would have no effect.
    if (c.radio) Tap(radio);
    if (c.keep) Tap(keep_box);
    if (c.stop) Tap(stop_box);
    Tap(button);
    int stop = -1, keep = -1;
    EXPECT_EQ(Shell_OpenWindowDialog(1, &stop, &keep), c.result);
    EXPECT_EQ(stop, c.stop_flag);
    EXPECT_EQ(keep, c.keep_flag);
  }
}

// ---- Authentication ----

struct SavedLogins {
  // Names is what the store offers to a dialog. The other members record what the store was asked
  // for and told to save.
  std::vector<std::u16string> names;
  std::u16string asked_url, asked_realm;
  std::vector<std::u16string> saved;  // url, realm, user, password per save
};
// The functions in kStore can't capture, so they reach the running test's record through this
// pointer. It must be set before anything calls the store.
SavedLogins* g_saved = nullptr;

const ShellAuthStore kStore = {
    nullptr,
    [](void*, const std::u16string& url, const std::u16string& realm,
       std::vector<std::u16string>* names) {
      g_saved->asked_url = url;
      g_saved->asked_realm = realm;
      *names = g_saved->names;
    },
    [](void*, const std::u16string& url, const std::u16string& realm, const std::u16string& user,
       const std::u16string& password) {
      // Each save appends four strings to one flat list, so two saves would leave eight.
      g_saved->saved.insert(g_saved->saved.end(), {url, realm, user, password});
    },
};

TEST_F(PromptDialogs, SiteText) {
  // The site text keeps host and port but drops the scheme, any user and password, the path and
  // the query. The realm follows in quotes, or is left out when empty. The quotes keep a realm
  // that looks like a host name apart from the real host.
  const struct {
    const char16_t* url;
    const char16_t* realm;
    const char16_t* site;
  } cases[] = {
      {u"http://www.example.com/private/", u"Staff", u"www.example.com \"Staff\""},
      {u"https://host:8443/a?b", u"", u"host:8443"},
      {u"http://user:pw@host/x", u"R", u"host \"R\""},
      {u"http://host", u"www.bank.example", u"host \"www.bank.example\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Shell_AuthSiteText(c.url, c.realm), c.site);
}

TEST_F(PromptDialogs, LocationTextAsAnAddress) {
  // The prefix is added only when the text has no scheme of its own, so ftp stays ftp. Empty text
  // yields the bare prefix, which is not a usable address.
  EXPECT_EQ(Shell_UrlFromLocationText(u"www.example.com"), u"http://www.example.com");
  EXPECT_EQ(Shell_UrlFromLocationText(u"https://a/b"), u"https://a/b");
  EXPECT_EQ(Shell_UrlFromLocationText(u"ftp://a"), u"ftp://a");
  EXPECT_EQ(Shell_UrlFromLocationText(u""), u"http://");
}

TEST_F(PromptDialogs, SavedNamesAreListed) {
  SavedLogins saved;
  saved.names = {u"ann", u"bob"};
  g_saved = &saved;
  Shell_SetAuthStore(&kStore);
  CAuthenticationDialog dialog(u"host \"Staff\"");
  // The store, address and realm are set before Create, because the list of names is already
  // filled when Create returns. The site text given to the constructor is only shown, and the
  // lookup uses these members.
  dialog.m_store = &kStore;
  dialog.m_url = u"http://host/private/";
  dialog.m_realm = u"Staff";
  ASSERT_TRUE(dialog.Create(IDD_AUTHENTICATION, nullptr));
  auto* box = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_AUTH_USER));
  ASSERT_EQ(box->GetCount(), 2);
  CString name;
  box->GetLBText(0, name);
  EXPECT_EQ(std::u16string(name.GetString()), u"ann");
  box->GetLBText(1, name);
  EXPECT_EQ(std::u16string(name.GetString()), u"bob");
  EXPECT_EQ(saved.asked_url, u"http://host/private/");
  EXPECT_EQ(saved.asked_realm, u"Staff");
  CString site;
  dialog.GetDlgItemText(IDC_AUTH_SITE, site);
  EXPECT_EQ(std::u16string(site.GetString()), u"host \"Staff\"");
  dialog.DestroyWindow();

  // No saved names: an empty box that takes typing.
  saved.names.clear();
  CAuthenticationDialog empty(u"host");
  empty.m_store = &kStore;
  ASSERT_TRUE(empty.Create(IDD_AUTHENTICATION, nullptr));
  auto* none = static_cast<CComboBox*>(empty.GetDlgItem(IDC_AUTH_USER));
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_TRUE(none->IsWindowEnabled());
  empty.DestroyWindow();
  // The record is a local variable, so the pointer is cleared before it goes out of scope.
  g_saved = nullptr;
}

TEST_F(PromptDialogs, CredentialsAreKeptOnlyAsAsked) {
  SavedLogins saved;
  g_saved = &saved;
  Shell_SetAuthStore(&kStore);
  struct Case {
    const char* what;
    bool tick_user, tick_password;
    UINT button;
    int result;
    std::vector<std::u16string> saved;
  };
  // Cancel wins over ticked boxes. With only the name ticked, a save still takes place, but with
  // an empty password.
  const Case cases[] = {
      {"Cancel keeps nothing", true, true, IDCANCEL, 0, {}},
      {"OK without boxes keeps nothing", false, false, IDOK, 1, {}},
      {"the name only", true, false, IDOK, 1, {u"http://h/p", u"R", u"ann", u""}},
      {"both", true, true, IDOK, 1, {u"http://h/p", u"R", u"ann", u"pw"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The record is shared by all the cases, so what an earlier one saved must go first.
    saved.saved.clear();
    auto centre = [&](UINT id) {
      CAuthenticationDialog probe(u"");
      return Centre(&probe, IDD_AUTHENTICATION, id);
    };
    const POINT user = centre(IDC_AUTH_USER), password = centre(IDC_AUTH_PASSWORD);
    const POINT user_box = centre(IDC_AUTH_REMEMBER_USER);
    const POINT password_box = centre(IDC_AUTH_REMEMBER_PASSWORD);
    const POINT button = centre(c.button);
    // Typed text goes to the control that has the focus, so each field is tapped just before its
    // text is queued.
    Tap(user);
    Drv_Type(u"ann");
    Tap(password);
    Drv_Type(u"pw");
    if (c.tick_user) Tap(user_box);
    if (c.tick_password) Tap(password_box);
    Tap(button);
    // The realm comes before the address here, while the store's save function receives the
    // address first, as the expected lists show.
    ShellAuthPrompt prompt{u"R", u"http://h/p", u"", u"", 0, 0};
    EXPECT_EQ(Shell_AuthenticationDialog(&prompt), c.result);
    // The dialog only hands the answer back; its caller keeps an accepted
    // log-in as the boxes say.
    EXPECT_TRUE(saved.saved.empty());
    if (c.result) Shell_KeepLogin(prompt);
    EXPECT_EQ(saved.saved, c.saved);
    if (c.result) {
      // The prompt carries the typed password even when its box is not ticked. Leaving it out is
      // the work of Shell_KeepLogin, which goes by the two remember flags.
      EXPECT_EQ(prompt.user, u"ann");
      EXPECT_EQ(prompt.password, u"pw");
      EXPECT_EQ(prompt.remember_user, c.tick_user ? 1 : 0);
      EXPECT_EQ(prompt.remember_password, c.tick_password ? 1 : 0);
    }
  }
  g_saved = nullptr;
}

}  // namespace
