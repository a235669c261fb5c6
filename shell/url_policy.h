// Which URLs the browser lets the engine load, and what it asks first:
// the scheme policy of every load and new-window request, the questions on
// moving between secured and unsecured pages, and the question on a server
// certificate with problems.
//
// Does not: look up windows or pages. The caller says where a load comes
// from and whether the target window's page is secure; the questions go
// through the actions it passes, so the policy can be run with answers
// scripted.
#pragma once

#include <cstdint>
#include <string>

#include "device/ui/ui.h"
#include "shell/mail_handoff.h"

enum class ShellScheme {
  kOther,  // also a URL without scheme
  kMailto,
  kTel,
  kHttps,
  kHttp,
  kFile,
  kJavascript,
  kPict,
};
// The scheme of a URL text, ASCII case ignored.
ShellScheme Shell_UrlScheme(std::string_view url);

// The five fields of a "mailto:" URL (percent-decoded), the addresses with
// ";" between them. 0 when the text is not a mailto URL or memory ran out.
int Shell_MailtoFields(std::string_view url, ShellMailFields* fields);

struct ShellSchemeQuery {
  std::string_view url;       // the URL the engine wants to load
  std::string_view page_url;  // the page the load comes from; empty: the user's own
  int page_secure;            // 1 when the target window's page is secure
  int has_window;             // 0 when no browser window shows the target frame
  int confirm_protocol_change;  // the ConfirmAtProtocolChange preference
  int use_mailto;               // the UseMailto preference
  int by_script;                // the request carries the script flag
};

struct ShellSchemeActions {
  void* context;
  // Asks text under caption; 1 to go on.
  int (*confirm)(void* context, const std::u16string& text, const char16_t* caption);
  // Hands the fields to the mail program.
  void (*hand_off_mail)(void* context, const ShellMailFields& fields);
};

inline constexpr char16_t kShellOpenSecuredText[] = u"Are you sure you want to\nopen a secured page?";
inline constexpr char16_t kShellCloseSecuredText[] =
    u"Are you sure you want to\nclose a secured page?";
inline constexpr char16_t kShellScriptWarningCaption[] = u"JavaScript Warning";

// 1 when the engine may load the URL. "mailto:" is never loaded (handed to
// the mail program when the preference is on); "tel:" and unknown schemes
// are refused; "https:" and "http:" ask when they leave an unsecured or a
// secured page and the preference asks; "javascript:" and "pict:" load;
// "file:" loads only from the user's own input or a local page, never
// from a page that came over the network.
int Shell_CheckUrlScheme(const ShellSchemeQuery& query, const ShellSchemeActions& actions);

// ---- Server certificates ----

// The question for a certificate's problem bits: every problem it has,
// each named once, then "\nContinue? \n".
std::u16string Shell_ServerCertPromptText(uint32_t problems);
inline constexpr char16_t kShellCertCaption[] = u"SSL Warning";
// Yes and No with the exclamation icon; No is the default, so a prompt
// nobody answers refuses the certificate.
inline constexpr uint32_t kShellCertPromptStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
// Asks over `owner`; 1 when the user accepts the certificate with all its
// problems (the engine is told the whole problem word, unchanged).
int Shell_AskServerCertificate(HWND owner, uint32_t problems);
