// The browser's request listener: the one the browser core embeds. It asks
// the user where the engine needs a decision (a URL's scheme, a move
// between secured and unsecured pages, a cookie, resending POST data,
// credentials, a doubtful server certificate, a client certificate, script
// dialogs, new and closing windows), applies the preferences, follows the
// busy periods of the views (the network connection comes up when a load
// needs it) and turns the engine's failures into one message per busy
// period.
//
// Does not (yet): record submitted forms (its store has not
// landed), refresh a busy animation or a
// search bar, or move the active frame when a location changes.
//
// Safety: a certificate question names every problem the certificate has
// and the engine is told the whole problem word; the POST question shows
// the target and the body's size, never the body; http and https pages may
// not load file: URLs; credentials are stored only after OK, as the
// dialog's option boxes say.
#pragma once

#include <cstdint>
#include <string>

#include "device/ui/ui.h"
#include "shell/request_listener.h"

struct FrameRecord;
struct EngineView;
class CBrowserWindow;

// The question texts and captions.
inline constexpr char16_t kShellBrowserWarning[] = u"Browser Warning";
inline constexpr char16_t kShellCookieCaption[] = u"Cookie";
inline constexpr char16_t kShellResendCaption[] = u"Resend Data";
inline constexpr char16_t kShellCannotLoadText[] = u"Cannot load page.\n";
inline constexpr char16_t kShellCloseWindowText[] = u"Close window?";
inline constexpr int32_t kShellQuotedChars = 100;  // a quoted cookie is cut here

// The text cut to its first 100 characters followed by "....." when it
// has 100 or more.
std::u16string Shell_CutQuotedText(std::u16string_view text);
// "Accept cookie?\nURL : <url>\nCookie : <cookie, cut>".
std::u16string Shell_CookiePromptText(std::u16string_view url, std::u16string_view cookie);
// The resend question: the target and the body's size in bytes.
std::u16string Shell_PostConfirmText(std::u16string_view url, int64_t body_bytes);

// Whether a location change (kind, and for a new document what caused it:
// the action's kind and value) leaves the frame its view has raised as
// active: 1 for a frame set or a new document in the active frame (the top
// frame while none is raised); in another frame, for a new document that
// came by itself (cause 0) unless the nearest document up from the frame
// is a refresh or a re-created one, for a cause 3 whose detail has 0x2000,
// and for a cause 4 of a user's input event (3, 15, 16, 23, 24, 25).
int Shell_LocationLeavesActiveFrame(const FrameRecord* frame, intptr_t kind, int16_t cause,
                                    intptr_t detail);

class CBrowserRequestListener : public CEngineRequestListener {
 public:
  int Attach(CBrowserCore* core) override;

  void OnLoadUrl(EngineMessage* message, MessageAnswer* answer) override;
  void OnCookiePrompt(EngineMessage* message, MessageAnswer* answer) override;
  void OnRedirectConfirm(EngineMessage* message, MessageAnswer* answer) override;
  void OnPostConfirm(EngineMessage* message, MessageAnswer* answer) override;
  void OnAuthRequest(EngineMessage* message, MessageAnswer* answer) override;
  void OnServerCertPrompt(EngineMessage* message, MessageAnswer* answer) override;
  void OnClientCertChoice(EngineMessage* message, MessageAnswer* answer) override;
  void OnScriptAlert(EngineMessage* message, MessageAnswer* answer) override;
  void OnScriptConfirm(EngineMessage* message, MessageAnswer* answer) override;
  void OnScriptPrompt(EngineMessage* message, MessageAnswer* answer) override;
  void OnOpenWindow(EngineMessage* message, MessageAnswer* answer) override;
  void OnCloseWindow(EngineMessage* message, MessageAnswer* answer) override;
  void OnContentToHost(EngineMessage* message, MessageAnswer* answer) override;
  void OnContentToHost2(EngineMessage* message, MessageAnswer* answer) override;
  void OnDownloadNotice(EngineMessage* message, MessageAnswer* answer) override;
  void OnNetworkStatus(EngineMessage* message, MessageAnswer* answer) override;
  void OnFrameLoadState(EngineMessage* message, MessageAnswer* answer) override;
  void OnFrameLoadEvent(EngineMessage* message, MessageAnswer* answer) override;
  // A page committed without a load event of its own (a page memo shown
  // from its file) still names itself in the address bar.
  void OnLocationChanged(EngineMessage* message, MessageAnswer* answer) override;
  void OnBusyState(EngineMessage* message, MessageAnswer* answer) override;
  void OnLoadError(EngineMessage* message, MessageAnswer* answer) override;
  void OnXmlError(EngineMessage* message, MessageAnswer* answer) override;
  void OnWmlError(EngineMessage* message, MessageAnswer* answer) override;
  void OnInputError(EngineMessage* message, MessageAnswer* answer) override;

  int CheckUrlScheme(HWND parent, FrameRecord* target, const EngineMessage* message,
                     int32_t request_word, int from_open) override;
  int ConfirmAction(HWND parent, FrameRecord* target, int by_script, const char16_t* text,
                    const char16_t* caption, int ask, int skip) override;
  // 1 to follow a redirect from old_url to new_url.
  virtual int ConfirmProtocolChange(HWND parent, std::string_view old_url,
                                    std::string_view new_url);
  // 1 when a new-window request came without an action of the user.
  virtual int IsUnrequestedWindow(const EngineMessage* message);

  // The process-wide remembered new-window choice: -1 none, else 0 or 1.
  static int32_t s_rememberedWindowChoice;

 private:
  // The common display step of the four failure operations.
  void ShowFailure(std::u16string_view detail, std::u16string_view type);
  HWND Owner() const;
};
