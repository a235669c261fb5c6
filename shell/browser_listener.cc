/*
 * Answers the engine's questions and notices for the shell. A handler reads the words of an
 * EngineMessage, asks the user or updates the main frame, writes its reply into the words of the
 * MessageAnswer and passes both to Default, so text that an answer points to must live until
 * Default returns. Flags on the browser core tie separate messages together: OnBusyState opens a
 * busy period and clears the marks that hold it to one error message, while the ask flags and the
 * remembered window choice decide whether OnOpenWindow and OnCloseWindow still ask.
 */
#include "shell/browser_listener.h"

#include "base/mem.h"
#include "base/strings.h"
#include "device/device.h"
#include "engine/focus_entries.h"
#include "engine/host_setup.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "net/http_auth.h"
#include "net/load_requests.h"
#include "net/loader_services.h"
#include "net/post_body.h"
#include "offline/webdata/input_history.h"
#include "port/ui/child_view.h"
#include "port/ui/page_view.h"
#include "shell/browser_operations.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/data_files.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/download_notices.h"
#include "shell/engine_host.h"
#include "shell/error_texts.h"
#include "shell/mail_handoff.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/url_policy.h"

using namespace eng_words;

namespace {

// The values belong to different message words and preferences, which is why 2 appears twice:
// compare each one only with its own word. kNoChoice is the state of s_rememberedWindowChoice
// before the user has had a choice remembered.
enum : intptr_t {
  kBusyStarts = 0,        // a view starts loading
  kBusyNeedsNetwork = 1,  // a load needs the network
  kBusyEnds = 2,          // a view stops loading
  kOpenedByScript = 8,    // open-window kind of a script's window.open
  kClosedByScript = 2,    // cause of a script's window.close
  kPopupNeverOpen = 4,    // fUnwantedPopup: do not open
  kPopupPrompt = 3,       // fUnwantedPopup / fRequestedPopup: ask
  kNoChoice = -1,
};
constexpr uint32_t kYesNoExclamation = MB_YESNO | MB_ICONEXCLAMATION;  // 0x34
constexpr char16_t kQuoteCut[] = u".....";

std::string_view AtomView(intptr_t word) {
  // A null atom gives an empty view. The view borrows the atom's text and is good only while the
  // atom lives.
  auto atom = reinterpret_cast<StrAtom>(word);
  return atom ? std::string_view(Str_AtomText(atom), size_t(Str_AtomLength(atom)))
              : std::string_view();
}

// A string buffer of the message: NUL-terminated text, or none.
const char* BufText(intptr_t word) {
  // A StrBuf is a pointer to the text pointer, hence the extra dereference. No buffer gives null
  // here, while BufView turns the same case into an empty view, so use this one where "none" must
  // stay distinct from "empty".
  return word ? static_cast<const char*>(*reinterpret_cast<StrBuf>(word)) : nullptr;
}
std::string_view BufView(intptr_t word) {
  return word ? std::string_view(BufText(word),
                                 size_t(Str_BufLength(reinterpret_cast<StrBuf>(word))))
              : std::string_view();
}

std::u16string U16(std::string_view utf8) {
  return Dev_Utf8ToUtf16(utf8);
}

// Eight-bit text in the device's Western code page.
std::u16string Latin1(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  // Each byte becomes the code unit of the same value: 0xE9 turns into U+00E9. Going through
  // unsigned char matters, since a signed char would widen to 0xFFE9.
  for (unsigned char c : bytes) text += char16_t(c);
  return text;
}

const LoadRequest* RequestAt(const EngineMessage* message, int32_t n) {
  // The request lies inside the message itself, starting at word n, so the result points into the
  // message and ends with it. FrameAt differs: there word n holds the pointer.
  return reinterpret_cast<const LoadRequest*>(reinterpret_cast<const intptr_t*>(message) + n);
}

FrameRecord* FrameAt(const EngineMessage* message, int32_t n) {
  return reinterpret_cast<FrameRecord*>(Eng_MessageWord(message, n));
}

// The page a load comes from: its frame's document, else its referrer;
// empty for the user's own input.
std::string_view SourcePage(const EngineMessage* message, FrameRecord* target,
                            const LoadRequest* request) {
  // A load message names its source frame in a word of its own; for other messages the target,
  // such as the opener of a new window, is the source. The referrer serves when there is no frame
  // or the frame has no document address yet.
  const FrameRecord* source =
      message->type == ENG_MSG_LOAD_URL ? FrameAt(message, ENG_LOAD_SOURCE) : target;
  if (source) {
    if (StrAtom url = Frm_GetDocumentUrl(source)) return AtomView(reinterpret_cast<intptr_t>(url));
  }
  return AtomView(request->words[LREQ_REFERER]);
}

int SecureFlagOf(CBrowserWindow* window) {
  return window ? window->m_securePage : 0;
}

// Brackets a prompt so that only image loads run while it is open.
class ModalBracket {
 public:
  // Construction and destruction pair BeginModal with EndModal on every way out of a block.
  // Handlers keep the bracket in an inner block, so that the modal state has ended before scripts
  // are stopped or Default runs. A null core makes both ends do nothing.
  explicit ModalBracket(CBrowserCore* core) : core_(core) {
    if (core_) core_->BeginModal(1);
  }
  ~ModalBracket() {
    if (core_) core_->EndModal();
  }
  ModalBracket(const ModalBracket&) = delete;
  ModalBracket& operator=(const ModalBracket&) = delete;

 private:
  CBrowserCore* core_;
};

// Fits StopAllWindows to the plain callback with a context pointer that ShowFailure puts into
// ShellErrorDisplay.
void StopAll(void* core) {
  static_cast<CBrowserCore*>(core)->StopAllWindows();
}

}  // namespace

// ---- Texts ----

std::u16string Shell_CutQuotedText(std::u16string_view text) {
  // Only text shorter than kShellQuotedChars comes back whole. From that length on, the first
  // kShellQuotedChars units are kept and five dots added, so the result can be five units longer
  // than the limit.
  if (text.size() < size_t(kShellQuotedChars)) return std::u16string(text);
  std::u16string cut(text.substr(0, size_t(kShellQuotedChars)));
  cut += kQuoteCut;
  return cut;
}

std::u16string Shell_CookiePromptText(std::u16string_view url, std::u16string_view cookie) {
  std::u16string text = u"Accept cookie?\nURL : ";
  text += url;
  text += u"\nCookie : ";
  // Only the cookie is cut; the address is shown whole, so the user can see which site asks.
  text += Shell_CutQuotedText(cookie);
  return text;
}

std::u16string Shell_PostConfirmText(std::u16string_view url, int64_t body_bytes) {
  std::u16string text = u"You need to resend data to view the page.\nResend data?\nURL : ";
  text += url;
  text += u"\nPostData : ";
  // A negative length is shown as 0; a body of 1234 bytes reads "PostData : 1234 bytes".
  text += U16(std::to_string(body_bytes < 0 ? 0 : body_bytes));
  text += u" bytes";
  return text;
}


// ---- The listener ----

int32_t CBrowserRequestListener::s_rememberedWindowChoice = kNoChoice;

int CBrowserRequestListener::Attach(CBrowserCore* core) {
  CEngineRequestListener::Attach(core);
  // A null core is passed to the base class and nothing is reset. For a real core the error marks
  // start clear and both window questions start switched on; the remembered window choice is
  // static and is not touched here.
  if (core) {
    core->m_connectFailureShown = core->m_errorShown = core->m_reservedFlag = 0;
    core->m_askBeforeLaunching = core->m_askBeforeNewWindow = core->m_askBeforeScriptWindow = 1;
  }
  return 0;
}

HWND CBrowserRequestListener::Owner() const {
  // Without a main frame the dialogs get a null owner and so stand on their own.
  return m_mainFrame ? m_mainFrame->m_hWnd : nullptr;
}

int CBrowserRequestListener::CheckUrlScheme(HWND parent, FrameRecord* target,
                                            const EngineMessage* message, int32_t request_word,
                                            int) {
  // Gathers what the scheme rules need and leaves the decision to Shell_CheckUrlScheme.
  // request_word tells where the request begins, which lets OnLoadUrl and OnOpenWindow share this
  // check for their differently laid out messages.
  const LoadRequest* request = RequestAt(message, request_word);
  CBrowserWindow* window =
      target && target->view ? CBrowserWindow::FromView(target->view) : nullptr;
  ShellSchemeQuery query{};
  query.url = AtomView(request->words[LREQ_URL]);
  query.page_url = SourcePage(message, target, request);
  query.page_secure = SecureFlagOf(window);
  // Without a view that belongs to a browser window, the query says there is no window and the
  // page counts as not secure.
  query.has_window = window ? 1 : 0;
  query.confirm_protocol_change = Shell_GetConfirmAtProtocolChange();
  int32_t use_mailto = 0, use_user_mail = 0;
  Shell_GetMailOptions(&use_mailto, &use_user_mail);
  query.use_mailto = use_mailto;
  query.by_script = (request->words[LREQ_FLAGS] & ENG_REQUEST_MARKED) != 0;
  // The callbacks are lambdas without captures, so that they convert to plain function pointers,
  // and this struct carries what they need. It lives on the stack: the actions must not be kept or
  // called after Shell_CheckUrlScheme returns.
  struct Context {
    CBrowserRequestListener* self;
    HWND parent;
    FrameRecord* target;
    int by_script;
  } context{this, parent, target, query.by_script};
  ShellSchemeActions actions{};
  actions.context = &context;
  actions.confirm = [](void* c, const std::u16string& text, const char16_t* caption) {
    auto* x = static_cast<Context*>(c);
    // ask is 1 and skip is 0, so whenever the scheme rules call for a confirmation the user really
    // sees a question.
    return x->self->ConfirmAction(x->parent, x->target, x->by_script, text.c_str(), caption, 1, 0);
  };
  actions.hand_off_mail = [](void* c, const ShellMailFields& fields) {
    Shell_MailHandOff(static_cast<Context*>(c)->parent, fields);
  };
  return Shell_CheckUrlScheme(query, actions);
}

int CBrowserRequestListener::ConfirmAction(HWND parent, FrameRecord* target, int by_script,
                                           const char16_t* text, const char16_t* caption, int ask,
                                           int skip) {
  // The order of the tests matters. skip wins over everything and means yes; a script's action
  // gets the script dialog even when ask is 0; only then does ask 0 mean a silent yes.
  if (skip) return 1;
  if (by_script) {
    int stop = 0;
    const int ok = Shell_RunConfirmDialog(text, &stop);
    // The dialog can also ask to stop the page's scripts. That covers the target and the frames
    // below it, and the user's yes or no is still returned.
    if (stop && target) Frm_StopScriptsTree(target, 1);
    return ok;
  }
  if (!ask) return 1;
  ModalBracket bracket(m_core);
  return Shell_MessageBox(parent, text, caption, kYesNoExclamation) == IDYES ? 1 : 0;
}

int CBrowserRequestListener::ConfirmProtocolChange(HWND parent, std::string_view old_url,
                                                   std::string_view new_url) {
  // Asks only when the change crosses between http and https and the active window's secure flag
  // does not already match the new side. From http to https on a page not marked secure asks; the
  // same change on a page already marked secure passes, as do equal or other schemes.
  const ShellScheme from = Shell_UrlScheme(old_url), to = Shell_UrlScheme(new_url);
  if (!Shell_GetConfirmAtProtocolChange()) return 1;
  const int secure = SecureFlagOf(m_mainFrame ? m_mainFrame->GetActiveBrowserWindow() : nullptr);
  const char16_t* text = nullptr;
  if (to == ShellScheme::kHttps && from == ShellScheme::kHttp && !secure)
    text = kShellOpenSecuredText;
  else if (to == ShellScheme::kHttp && from == ShellScheme::kHttps && secure)
    text = kShellCloseSecuredText;
  if (!text) return 1;
  ModalBracket bracket(m_core);
  return Shell_MessageBox(parent, text, kShellBrowserWarning, kYesNoExclamation) == IDYES ? 1 : 0;
}

int CBrowserRequestListener::IsUnrequestedWindow(const EngineMessage* message) {
  // Judged from what started the script: its parse, a timer or an event no
  // user caused, unless a user's event stands behind it. The web-data store's
  // rule answers nonzero for such windows.
  return Store_IsUserTriggered(message);
}

void CBrowserRequestListener::OnLoadUrl(EngineMessage* message, MessageAnswer* answer) {
  // The submission is recorded first, so this happens whatever the scheme check answers.
  RecordSubmission(message);
  answer->words[0] = CheckUrlScheme(Owner(), reinterpret_cast<FrameRecord*>(message->target),
                                    message, ENG_LOAD_REQUEST, 0);
  Default(message, answer);
}

void CBrowserRequestListener::OnCookiePrompt(EngineMessage* message, MessageAnswer* answer) {
  // The address is UTF-8, but a cookie is raw bytes that need not be valid UTF-8, so it is widened
  // byte by byte and nothing in it is lost or rejected.
  const std::u16string text =
      Shell_CookiePromptText(U16(AtomView(Eng_MessageWord(message, W_COOKIE_URL))),
                             Latin1(BufView(Eng_MessageWord(message, W_COOKIE_TEXT))));
  int yes;
  {
    ModalBracket bracket(m_core);
    yes = Shell_MessageBox(Owner(), text.c_str(), kShellCookieCaption, MB_YESNO) == IDYES;
  }
  answer->words[0] = yes ? 1 : 0;
  Default(message, answer);
}

void CBrowserRequestListener::OnRedirectConfirm(EngineMessage* message, MessageAnswer* answer) {
  // The address being left comes first and the redirect's target second; swapped, the secure and
  // insecure warnings would change places.
  answer->words[0] =
      ConfirmProtocolChange(Owner(), AtomView(Eng_MessageWord(message, W_REDIRECT_URL)),
                            AtomView(Eng_MessageWord(message, W_REDIRECT_LOCATION)));
  Default(message, answer);
}

void CBrowserRequestListener::OnPostConfirm(EngineMessage* message, MessageAnswer* answer) {
  // The body may hold passwords: the question names only its size.
  const auto* body = reinterpret_cast<const PostBody*>(Eng_MessageWord(message, W_CONFIRM_BODY));
  // A request without a body is shown as 0 bytes.
  const std::u16string text = Shell_PostConfirmText(
      U16(AtomView(Eng_MessageWord(message, W_HTTP_URL))), body ? body->length : 0);
  answer->words[0] =
      Shell_MessageBox(Owner(), text.c_str(), kShellResendCaption, MB_YESNO) == IDYES ? 1 : 0;
  Default(message, answer);
}

void CBrowserRequestListener::OnAuthRequest(EngineMessage* message, MessageAnswer* answer) {
  const intptr_t user_word = Eng_MessageWord(message, W_AUTH_USER);
  const intptr_t password_word = Eng_MessageWord(message, W_AUTH_PASSWORD);
  const std::string url(AtomView(Eng_MessageWord(message, W_AUTH_URL)));
  const char* realm = BufText(Eng_MessageWord(message, W_AUTH_REALM));
  // A log-in kept for this server and realm is sent without asking. A
  // proxy's log-in is the one the engine found for the proxy with the
  // message; the engine's own lookup covers the server's. A log-in kept
  // with its user name alone (the password was not to be kept) asks,
  // offering the name.
  StrBuf found_user = nullptr, found_password = nullptr;
  // These two only point into the message's buffers or into the found ones; they own nothing. The
  // found buffers belong to this handler and are released on both paths below.
  const char* stored_user = nullptr;
  const char* stored_password = nullptr;
  if (Eng_MessageWord(message, W_AUTH_VALUE_6) == AUTH_PROXY) {
    stored_user = BufText(user_word);
    stored_password = BufText(password_word);
  } else if (Eng_FindCredentials(m_engine, url.c_str(), realm, &found_user, &found_password,
                                 nullptr)) {
    stored_user = found_user ? static_cast<const char*>(*found_user) : nullptr;
    stored_password = found_password ? static_cast<const char*>(*found_password) : nullptr;
  }
  // Both parts must be there and not empty, otherwise the user is asked.
  if (stored_user && stored_password && *stored_user && *stored_password) {
    answer->words[0] = 1;
    answer->words[1] = reinterpret_cast<intptr_t>(stored_user);
    answer->words[2] = reinterpret_cast<intptr_t>(stored_password);
    // Default has to run before the buffers are freed, because the answer's words 1 and 2 still
    // point into them.
    Default(message, answer);
    Mem_FreeBuffer(found_user);
    Mem_FreeBuffer(found_password);
    return;
  }
  // Nothing reads the stored pointers from here on. The prompt is filled from the message's own
  // words, which these calls do not free.
  Mem_FreeBuffer(found_user);
  Mem_FreeBuffer(found_password);
  ShellAuthPrompt prompt;
  prompt.realm = U16(BufView(Eng_MessageWord(message, W_AUTH_REALM)));
  prompt.url = U16(url);
  prompt.user = U16(BufView(user_word));
  prompt.password = U16(BufView(password_word));
  prompt.remember_user = Eng_MessageWord(message, W_AUTH_WORD_14) ? 1 : 0;
  prompt.remember_password = Eng_MessageWord(message, W_AUTH_WORD_15) ? 1 : 0;
  int ok;
  {
    ModalBracket bracket(m_core);
    ok = Shell_RunHttpAuthDialog(&prompt);
  }
  // The texts live until the default handling has copied them.
  const std::string user = Dev_Utf16ToUtf8(prompt.user);
  const std::string password = Dev_Utf16ToUtf8(prompt.password);
  if (ok) {
    answer->words[0] = 1;
    answer->words[1] = reinterpret_cast<intptr_t>(user.c_str());
    answer->words[2] = reinterpret_cast<intptr_t>(password.c_str());
    // What the option boxes say is kept; a cancelled log-in keeps nothing.
    answer->words[3] = prompt.remember_user ? 1 : 0;
    answer->words[4] = prompt.remember_password ? 1 : 0;
    Shell_KeepLogin(prompt);
  } else {
    // A cancel clears all five words, so no text pointer and no wish to remember is passed on.
    answer->words[0] = answer->words[1] = answer->words[2] = 0;
    answer->words[3] = answer->words[4] = 0;
  }
  Default(message, answer);
}

void CBrowserRequestListener::OnServerCertPrompt(EngineMessage* message, MessageAnswer* answer) {
  // The question names every problem; the problem word goes back whole, so
  // a Yes accepts exactly what was shown.
  answer->words[0] =
      Shell_AskServerCertificate(Owner(), uint32_t(Eng_MessageWord(message, W_CERT_REASON)));
  Default(message, answer);
}

void CBrowserRequestListener::OnClientCertChoice(EngineMessage* message, MessageAnswer* answer) {
  int32_t chosen;
  {
    ModalBracket bracket(m_core);
    chosen = Shell_ChooseClientCertificate(
        reinterpret_cast<const void*>(Eng_MessageWord(message, W_CERT_SET)));
  }
  // The dialog's answer goes back to the engine as it is, with no value treated specially here.
  answer->words[0] = chosen;
  Default(message, answer);
}

void CBrowserRequestListener::OnScriptAlert(EngineMessage* message, MessageAnswer* answer) {
  int stop = 0;
  {
    ModalBracket bracket(m_core);
    Shell_RunAlertDialog(U16(BufView(Eng_MessageWord(message, W_SCRIPT_TEXT))), &stop);
  }
  // An alert has no answer word to fill; its only result is the wish to stop scripts. As in the
  // other script dialogs, that is carried out after the dialog has closed and its modal bracket
  // has ended.
  if (FrameRecord* frame = FrameAt(message, W_SCRIPT_FRAME); stop && frame)
    Frm_StopScriptsTree(frame, 1);
  Default(message, answer);
}

void CBrowserRequestListener::OnScriptConfirm(EngineMessage* message, MessageAnswer* answer) {
  int stop = 0, ok;
  {
    ModalBracket bracket(m_core);
    ok = Shell_RunConfirmDialog(U16(BufView(Eng_MessageWord(message, W_SCRIPT_TEXT))), &stop);
  }
  // The user's answer is passed on even when scripts are being stopped, so the script that asked
  // still gets its reply.
  answer->words[0] = ok ? 1 : 0;
  if (FrameRecord* frame = FrameAt(message, W_SCRIPT_FRAME); stop && frame)
    Frm_StopScriptsTree(frame, 1);
  Default(message, answer);
}

void CBrowserRequestListener::OnScriptPrompt(EngineMessage* message, MessageAnswer* answer) {
  int stop = 0, ok;
  std::u16string value = U16(BufView(Eng_MessageWord(message, W_PROMPT_DEFAULT)));
  {
    ModalBracket bracket(m_core);
    ok =
        Shell_RunPromptDialog(U16(BufView(Eng_MessageWord(message, W_SCRIPT_TEXT))), &value, &stop);
  }
  // Must stay in scope until Default returns, since word 1 points to its bytes. An OK with nothing
  // typed gives a pointer to an empty string and a cancel gives 0, so the engine can tell the two
  // apart.
  const std::string entered = ok ? Dev_Utf16ToUtf8(value) : std::string();
  answer->words[0] = ok ? 1 : 0;
  answer->words[1] = ok ? reinterpret_cast<intptr_t>(entered.c_str()) : 0;
  if (FrameRecord* frame = FrameAt(message, W_SCRIPT_FRAME); stop && frame)
    Frm_StopScriptsTree(frame, 1);
  Default(message, answer);
}

void CBrowserRequestListener::OnOpenWindow(EngineMessage* message, MessageAnswer* answer) {
  auto* opener = reinterpret_cast<FrameRecord*>(message->target);
  const intptr_t kind = Eng_MessageWord(message, W_OPEN_BY);
  const bool by_script = kind == kOpenedByScript;
  // Word 1 holds the scheme check's verdict on the request that comes with the window, or 0 when
  // there is none. Word 0, set further down, names the frame that takes the page, or 0 for no
  // window.
  answer->words[1] = Eng_MessageWord(message, W_OPEN_HAS_REQUEST)
                         ? CheckUrlScheme(Owner(), opener, message, W_OPEN_REQUEST, 1)
                         : 0;
  CPreferencesStore* prefs = Shell_GetPreferences();
  const bool unrequested = IsUnrequestedWindow(message) != 0;
  // The preference used depends on whether a user's action stands behind the window. Missing
  // preferences count as never open, yet the block below applies to unrequested windows only; a
  // requested one goes on to the choice.
  const int32_t popup = prefs ? (unrequested ? prefs->v.fUnwantedPopup : prefs->v.fRequestedPopup)
                              : int32_t(kPopupNeverOpen);
  if (unrequested && popup == kPopupNeverOpen) {
    answer->words[0] = answer->words[1] = 0;
    Default(message, answer);
    return;
  }
  // Points to the flag that decides whether to ask, or stays null for no question. The prompt
  // setting of the popup preference comes first; otherwise the confirm option for scripts or for
  // the user's own windows counts. Without a core there is no flag, so nothing is asked.
  int32_t* ask_flag = nullptr;
  if (m_core) {
    if (popup == kPopupPrompt)
      ask_flag = &m_core->m_askBeforeNewWindow;
    else if (by_script && Shell_GetConfirmAtOpenByScript())
      ask_flag = &m_core->m_askBeforeScriptWindow;
    else if (!by_script && Shell_GetConfirmAtOpen())
      ask_flag = &m_core->m_askBeforeNewWindow;
  }
  int stop = 0;
  int32_t choice;
  if (ask_flag && *ask_flag) {
    int remember = 0;
    {
      ModalBracket bracket(m_core);
      choice = Shell_RunOpenWindowDialog(by_script ? 1 : 0, &stop, &remember);
    }
    // Scripts disabled in the question: its radio buttons were off, so OK
    // opens nothing; the page's scripts stop below.
    if (stop) choice = SHELL_OPEN_CANCELLED;
    if (remember && choice != SHELL_OPEN_CANCELLED) {
      // A cancelled question never gets here, even with remember set, so refusing one window does
      // not refuse the later ones. The value is static and serves both scripted and other windows.
      s_rememberedWindowChoice = choice;
      *(by_script ? &m_core->m_askBeforeScriptWindow : &m_core->m_askBeforeNewWindow) = 0;
    }
  } else if (s_rememberedWindowChoice == SHELL_OPEN_NEW_WINDOW ||
             s_rememberedWindowChoice == SHELL_OPEN_THIS_WINDOW) {
    choice = s_rememberedWindowChoice;
  } else {
    // With no question and nothing remembered, a new window is used while one can still be opened;
    // after that the page goes into the opener's window.
    choice = Shell_CanOpenWindow() ? SHELL_OPEN_NEW_WINDOW : SHELL_OPEN_THIS_WINDOW;
  }
  if (choice == SHELL_OPEN_NEW_WINDOW && opener) {
    // The new view is made here and its frame goes back in word 0. The kind is handed on, so the
    // view is opened with the same cause the message carried.
    answer->words[0] = reinterpret_cast<intptr_t>(
        Frm_OpenTargetView(opener, reinterpret_cast<StrAtom>(Eng_MessageWord(message, W_OPEN_NAME)),
                           nullptr, uint32_t(kind)));
  } else if (choice == SHELL_OPEN_THIS_WINDOW && opener && opener->view) {
    // The answer is the root frame of the opener's view, not the opener itself: a request from an
    // inner frame replaces the whole page.
    answer->words[0] = reinterpret_cast<intptr_t>(opener->view->root);
  } else {
    // Covers a cancel as well as a missing opener. Word 1 is cleared too, because the scheme check
    // may already have said yes to a request that now has no window.
    answer->words[0] = answer->words[1] = 0;
  }
  // Comes after the opener has been used for the answer. The opener may be null, and then there is
  // nothing to stop.
  if (stop && opener) Frm_StopScriptsTree(opener, 1);
  Default(message, answer);
}

void CBrowserRequestListener::OnCloseWindow(EngineMessage* message, MessageAnswer* answer) {
  // A missing main frame is treated like a single tab: the answer is no.
  if (!m_mainFrame || m_mainFrame->m_tabWindows.size() < 2) {
    answer->words[0] = 0;  // the last window never closes
    Default(message, answer);
    return;
  }
  // Yes unless the question below is asked and refused. It is asked only for a script's close,
  // with the confirm option on and m_askBeforeScriptWindow still set; OnOpenWindow can clear that
  // flag when the user has a choice remembered, and closes then go through unasked too.
  int yes = 1;
  if (Eng_MessageWord(message, W_CLOSE_VALUE) == kClosedByScript &&
      Shell_GetConfirmAtOpenByScript() && m_core && m_core->m_askBeforeScriptWindow) {
    int stop = 0;
    {
      ModalBracket bracket(m_core);
      yes = Shell_RunConfirmDialog(kShellCloseWindowText, &stop);
    }
    if (FrameRecord* frame = FrameAt(message, W_CLOSE_FRAME); stop && frame)
      Frm_StopScriptsTree(frame, 1);
  }
  answer->words[0] = yes ? 1 : 0;
  // With a yes the engine runs the page's unload and then reports the
  // closed view (type 20), whose operation closes the browser window: the
  // view stays alive until the engine is done with it.
  Default(message, answer);
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->UpdateBusyIndicator(FALSE);
}

void CBrowserRequestListener::OnContentToHost(EngineMessage* message, MessageAnswer* answer) {
  // The message's target word holds the handed content as a cell reference here, not a frame.
  Shell_TakeHandedContent(m_core, CellRef(message->target));
  Default(message, answer);
}

void CBrowserRequestListener::OnContentToHost2(EngineMessage* message, MessageAnswer* answer) {
  Default(message, answer);
}

void CBrowserRequestListener::OnDownloadNotice(EngineMessage* message, MessageAnswer* answer) {
  // Gets the answer as well, before Default sees it, so a reply written there is passed on.
  Shell_HandleDownloadNotice(m_core, message, answer);
  Default(message, answer);
}

void CBrowserRequestListener::OnNetworkStatus(EngineMessage* message, MessageAnswer* answer) {
  Default(message, answer);
}

void CBrowserRequestListener::OnFrameLoadState(EngineMessage* message, MessageAnswer* answer) {
  Default(message, answer);
}

void CBrowserRequestListener::OnFrameLoadEvent(EngineMessage* message, MessageAnswer* answer) {
  const auto* view = reinterpret_cast<const EngineView*>(Eng_MessageWord(message, W_FRAME_VIEW));
  FrameRecord* frame = FrameAt(message, W_FRAME_FRAME);
  // The location text follows only a commit in the root frame of the active tab. Inner frames and
  // tabs in the background commit without changing it.
  if (m_mainFrame && view && frame && view == m_mainFrame->GetActiveView() && frame == view->root &&
      Eng_MessageWord(message, W_FRAME_EVENT) == NAV_EVENT_COMMITTED) {
    if (StrAtom url = Frm_GetDocumentUrl(frame)) m_mainFrame->SetLocationText(Str_AtomText(url));
  }
  Default(message, answer);
}

int Shell_LocationLeavesActiveFrame(const FrameRecord* frame, intptr_t kind, int16_t cause,
                                    intptr_t detail) {
  if (frame == nullptr || frame->view == nullptr) return 0;
  const EngineView* view = frame->view;
  // The frame the reader is in: the entered one, or the root when none was entered. A frame set
  // found elsewhere never moves the reader, while a committed page in this very frame always does.
  const FrameRecord* marked = view->active_frame ? view->active_frame : view->root;
  if (kind == NAV_LOCATION_FRAMESET) return frame == marked ? 1 : 0;
  if (kind != NAV_LOCATION_COMMITTED) return 0;
  if (frame == marked) return 1;
  constexpr int16_t kNoCause = 0, kScriptCause = 3, kEventCause = 4;
  constexpr intptr_t kScriptDetailBit = 0x2000;
  // Reached only when a different frame got a new page, where the cause decides. A script cause
  // counts when detail has the bit 0x2000: 0x2001 leaves, 0x0001 stays. An event cause counts for
  // the listed details only: 15 leaves, 14 stays. Unknown causes stay.
  switch (cause) {
    case kNoCause: {
      // A page that reloads itself or is made again keeps the reader where
      // they were.
      const FrameRecord* f = frame;
      while (f != nullptr && !(f->flags & FRAME_DOCUMENT)) f = f->parent;
      return f == nullptr || !(f->page.flags & (PAGE_REFRESH_KIND | PAGE_KEPT)) ? 1 : 0;
    }
    case kScriptCause:
      return (detail & kScriptDetailBit) != 0 ? 1 : 0;
    case kEventCause:
      for (intptr_t input : {3, 15, 16, 23, 24, 25})
        if (detail == input) return 1;
      return 0;
    default:
      return 0;
  }
}

void CBrowserRequestListener::OnLocationChanged(EngineMessage* message, MessageAnswer* answer) {
  FrameRecord* frame = FrameAt(message, W_LOCATION_FRAME);
  EngineView* active = m_mainFrame ? m_mainFrame->GetActiveView() : nullptr;
  // A frame entered with a tap (raised over the page) is left when a new
  // document arrives in it or it turns out to hold a frame set, and when
  // another frame gets a new page the reader did not stay for: the raised
  // view would otherwise keep covering the page with what it showed.
  const intptr_t kind = Eng_MessageWord(message, W_LOCATION_VALUE);
  // The cause is the low half of the origin word, read as a signed 16-bit number: 0x00020003 gives
  // 3 and 0x0000FFFF gives -1. The detail is the whole word after it.
  const auto cause = int16_t(uint16_t(Eng_MessageWord(message, W_LOCATION_ORIGIN) & 0xFFFF));
  const intptr_t detail = Eng_MessageWord(message, W_LOCATION_ORIGIN + 1);
  // Only a change in the tab being read moves its focus: a page arriving
  // in a tab behind it leaves the reader where they are.
  if (active && active->active_frame && active->root && frame && frame->view == active &&
      Shell_LocationLeavesActiveFrame(frame, kind, cause, detail)) {
    // Saved before the call below clears it. The test above also had to run first, because
    // Shell_LocationLeavesActiveFrame reads the same active_frame.
    FrameRecord* left = active->active_frame;
    Eng_SetActiveFrame(active->root, nullptr);
    // Runs only when the page arrived in a frame other than the one just left; a new page in the
    // left frame itself needs no change here.
    if (left != frame) Eng_SetFocusNode(frame, 0, 0, 0, 0);
  }
  // A non-null active view implies a main frame, so m_mainFrame can be used without a test. While
  // m_bLocationFocus is set the text is left alone, so that an arriving page does not replace an
  // address being typed.
  if (active && frame && frame == active->root &&
      Eng_MessageWord(message, W_LOCATION_VALUE) == NAV_LOCATION_COMMITTED &&
      !m_mainFrame->m_bLocationFocus) {
    if (StrAtom url = Frm_GetDocumentUrl(frame)) m_mainFrame->SetLocationText(Str_AtomText(url));
  }
  // The frame's own view window updates its focus border from the kind:
  // 0 clears it, 2 shows it when the frame holds the focus, 3 re-sizes the
  // window's back buffer for the frameset it turned out to be.
  CBrowserWindow* window = frame ? CBrowserWindow::FromView(frame->view) : nullptr;
  if (CFrameViewWnd* view = window ? ChildView_FindFrameView(&window->m_frameView, frame) : nullptr)
    FrameView_SetBorderMode(view, int32_t(Eng_MessageWord(message, W_LOCATION_VALUE)));
  Default(message, answer);
}

void CBrowserRequestListener::OnBusyState(EngineMessage* message, MessageAnswer* answer) {
  if (!m_core) {
    Default(message, answer);
    return;
  }
  auto* view = reinterpret_cast<EngineView*>(Eng_MessageWord(message, W_NOTICE_VIEW));
  CBrowserWindow* window = view ? CBrowserWindow::FromView(view) : nullptr;
  switch (Eng_MessageWord(message, W_BUSY_STATE)) {
    case kBusyStarts: {
      // The animation state has to be read before UpdateBusyIndicator(TRUE) further down. Only the
      // first start of a period then clears the error marks; a second view that starts while the
      // animation runs keeps them, and the user is not told twice.
      CMainFrame* frame = Shell_GetMainFrame();
      // A busy period begins when no animation runs yet.
      if (!frame || !frame->m_bPageAnimationRunning)
        m_core->m_connectFailureShown = m_core->m_errorShown = m_core->m_reservedFlag = 0;
      m_core->m_busy = 1;
      // The page counts as not secure while it loads; the end of the load asks the engine for the
      // new state.
      if (window) window->m_securePage = 0;
      answer->words[0] = 1;
      if (frame) frame->UpdateBusyIndicator(TRUE);
      break;
    }
    case kBusyNeedsNetwork:
      // 1 lets the load go on and is the starting point; the two failing branches below turn it
      // into 0.
      answer->words[0] = 1;
      if (Shell_EnsureNetworkConnection()) break;
      // The user has already been told in this busy period that there is no connection, so further
      // loads are stopped without another message.
      if (m_core->m_connectFailureShown) {
        answer->words[0] = 0;
        m_core->StopAllWindows();
        Shell_DisconnectWithPrompt(1, 0);
      } else if (Shell_ConnectWithPrompt(0, 0)) {
        if (CMainFrame* frame = Shell_GetMainFrame()) frame->UpdateConnectButton();
      } else {
        m_core->StopAllWindows();
        Shell_DisconnectWithPrompt(1, 0);
        // Set before the message box opens, so that a load asking for the network while the box is
        // up takes the silent branch above. The mark holds until the next busy period begins.
        m_core->m_connectFailureShown = 1;
        Shell_MessageBox(Owner(), kShellCannotLoadText, kShellBrowserWarning,
                         MB_OK | MB_ICONEXCLAMATION);
        answer->words[0] = 0;
      }
      break;
    case kBusyEnds:
      m_core->m_busy = 0;
      if (CMainFrame* frame = Shell_GetMainFrame()) frame->UpdateBusyIndicator(FALSE);
      // Only now does the engine know how the finished page was loaded. A view without a browser
      // window has no flag to set.
      if (window) window->m_securePage = Eng_IsViewSecure(view);
      if (CMainFrame* frame = Shell_GetMainFrame();
          frame && window && view->root && Eng_GetFrameLoadContext(view->root) != 0)
        frame->m_searchDialogBar.RefreshForPage();
      Shell_SaveVisitedLinks(m_core);  // the visits of the finished loads
      break;
    default:
      break;
  }
  Default(message, answer);
}

void CBrowserRequestListener::ShowFailure(std::u16string_view detail, std::u16string_view type) {
  // Hands over the address of m_errorShown, so that Shell_ShowLoadFailure can read and set the
  // period's mark itself. m_core is used without a test here: every caller checks it first.
  const ShellErrorDisplay display{&m_core->m_errorShown, StopAll, m_core, Owner()};
  Shell_ShowLoadFailure(display, detail, type);
}

void CBrowserRequestListener::OnLoadError(EngineMessage* message, MessageAnswer* answer) {
  // Once the engine ran out of its heap, the loads it stopped end in errors
  // of their own: shown, they would take the busy period's one message, and
  // the user would never hear that memory ran short.
  if (m_core && !m_core->m_stoppedByInputError) {
    int network = 0;
    // For this message the target word carries the error code, not a frame. The call also reports
    // whether it was a network error, and only then is the network detail added to the type.
    const char16_t* type = Shell_LoadErrorType(int32_t(message->target), &network);
    ShowFailure(network ? std::u16string_view(kShellNetworkDetail) : std::u16string_view(), type);
  }
  Default(message, answer);
}

void CBrowserRequestListener::OnXmlError(EngineMessage* message, MessageAnswer* answer) {
  if (m_core) {
    auto text = reinterpret_cast<StrBuf>(Eng_MessageWord(message, ENG_XML_ERROR_TEXT));
    auto url = reinterpret_cast<StrAtom>(Eng_MessageWord(message, ENG_XML_ERROR_URL));
    std::string error;
    // The text is copied while the buffer is locked, because the pointer is not to be used after
    // the unlock. A message without text gives an empty string, and one without an address passes
    // null on.
    if (text != nullptr) {
      error.assign(static_cast<const char*>(Mem_LockBuffer(text)), size_t(Str_BufLength(text)));
      Mem_UnlockBuffer(text);
    }
    const std::u16string detail =
        Shell_XmlErrorDetail(error.c_str(), url != nullptr ? Str_AtomText(url) : nullptr,
                             int32_t(Eng_MessageWord(message, ENG_XML_ERROR_LINE)),
                             int32_t(Eng_MessageWord(message, ENG_XML_ERROR_COLUMN)));
    ShowFailure(detail, kShellXmlErrorType);
  }
  Default(message, answer);
}

void CBrowserRequestListener::OnWmlError(EngineMessage* message, MessageAnswer* answer) {
  // The WML error code travels in the message's aux field, so no message word is read.
  if (m_core) ShowFailure(u"", Shell_WmlErrorType(message->aux));
  Default(message, answer);
}

void CBrowserRequestListener::OnInputError(EngineMessage* message, MessageAnswer* answer) {
  const intptr_t subtype = Eng_MessageWord(message, ENG_NOTICE_SUBTYPE);
  if (!m_core) {
    Default(message, answer);
    return;
  }
  if (subtype == SHELL_INPUT_OUT_OF_HEAP) {
    // The engine ran out of its heap: every load stops, the warning waits
    // for the end of the busy period, and the message is dropped.
    m_core->m_stoppedByInputError = 1;
    m_core->StopAllWindows();
    return;
  }
  // The silent subtype shows nothing, but unlike the out-of-heap case it still goes on to Default.
  if (subtype != SHELL_INPUT_SILENT) ShowFailure(u"", Shell_InputErrorType(subtype));
  Default(message, answer);
}
