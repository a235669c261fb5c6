/*
 * Decides by its scheme whether a URL may load, and words and asks the question on a faulty server
 * certificate. Shell_UrlScheme sorts both the wanted URL and the page it comes from, and
 * Shell_CheckUrlScheme turns that and the caller's flags into 1 for load or 0 for not, calling the
 * caller's actions to ask or to hand off mail. The certificate part stands apart: a table maps
 * problem bits to sentences, which are joined into one prompt. No state is kept between calls.
 */
#include "shell/url_policy.h"

#include <cctype>

#include "net/scheme.h"
#include "net/url.h"
#include "shell/main_frame.h"

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative values, which a plain char above
  // 0x7F can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The problems the question names, in the order it names them.
struct CertProblem {
  uint32_t bit;
  // A heading line, a newline, then the reason. The prompt cuts at the first newline to get the
  // reason alone.
  const char16_t* text;
};
// Table order, not bit order, sets the order in the prompt and whose heading opens it. The entries
// for 0x200 and 0x10000000 carry the same text, which the prompt shows once.
constexpr CertProblem kCertProblems[] = {
    {0x2000000, u"Certificate not valid.\n(Cannot decode the certificate)\n"},
    {0x1,
     u"Certificate not valid.\n(The issuer root certificate is not registered in the certificate "
     u"database)\n"},
    {0x8000000, u"Certificate not valid.\n(Cannot authenticate signature)\n"},
    {0x2, u"Server certificate not valid.\n(CN does not match the host name)\n"},
    {0x4, u"Certificate not valid.\n(This certificate has expired)\n"},
    {0x8, u"Certificate not valid.\n(Root certificate has expired)\n"},
    {0x200,
     u"Certificate not valid.\n(The root certificate is not valid in the certificate "
     u"database)\n"},
    {0x100, u"Certificate not valid.\n(Cannot find CRL to check for\nbeing revoked)\n"},
    {0x10000, u"Certificate not valid.\n(It violates basic constraints)\n"},
    {0x20000, u"Certificate not valid.\n(Invalid key usage)\n"},
    {0x10000000,
     u"Certificate not valid.\n(The root certificate is not valid in the certificate "
     u"database)\n"},
    {0x20000000, u"Certificate not valid.\n(The signature algorithm is not supported)\n"},
    {0x80000, u"Certificate not valid.\n(The Critical Extension is\nnot supported)\n"},
    {0x40000000, u"Certificate not valid.\n(The certificate chain is not valid)\n"},
    // Findings of the certificate check that have no text above.
    {0x400, u"Certificate not valid.\n(The server key is too short)\n"},
    {0x4000000, u"Certificate not valid.\n(The certificate database cannot be read)\n"},
    {0x1000000, u"Certificate not valid.\n(Out of memory while checking)\n"},
};
constexpr char16_t kCertGeneric[] = u"Server certificate not valid.\n";

}  // namespace

ShellScheme Shell_UrlScheme(std::string_view url) {
  UrlParts parts{};
  Url_Parse(url.data(), int32_t(url.size()), &parts);
  // A scheme left unset in the zeroed parts has a null text and length 0. It becomes an empty
  // view, matches no known name and gives kOther.
  const std::string_view scheme(parts.scheme.text ? parts.scheme.text : "",
                                size_t(parts.scheme.length));
  // The names include the colon, as the parsed scheme must. Lengths are compared first, so
  // "https:" cannot match "http:" and the order here is free.
  const struct {
    const char* text;
    ShellScheme scheme;
  } known[] = {
      {"mailto:", ShellScheme::kMailto}, {"tel:", ShellScheme::kTel},
      {"https:", ShellScheme::kHttps},   {"http:", ShellScheme::kHttp},
      {"file:", ShellScheme::kFile},     {"javascript:", ShellScheme::kJavascript},
      {"pict:", ShellScheme::kPict},
  };
  for (const auto& k : known)
    if (SameIgnoringCase(scheme, k.text)) return k.scheme;
  return ShellScheme::kOther;
}

int Shell_MailtoFields(std::string_view url, ShellMailFields* fields) {
  MailtoRecord record;
  Url_InitMailto(&record, MAILTO_SHELL_FLAGS);
  // On failure the caller's fields stay untouched. The record is freed on both ways out.
  if (!Url_ParseMailto(&record, url.data(), int32_t(url.size()), 1)) {
    Url_FreeMailto(&record);
    return 0;
  }
  auto field = [&](int32_t n) {
    // Each field is converted to a string of its own, so it outlives the record freed below; a
    // field that is absent becomes empty.
    return record.fields[n] ? Dev_Utf8ToUtf16(static_cast<const char*>(*record.fields[n]))
                            : std::u16string();
  };
  fields->to = field(MAILTO_TO);
  // Mailto URLs separate addresses with commas: "ann,bob" becomes "ann;bob".
  for (char16_t& c : fields->to)
    if (c == u',') c = u';';
  fields->cc = field(MAILTO_CC);
  fields->bcc = field(MAILTO_BCC);
  fields->subject = field(MAILTO_SUBJECT);
  fields->body = field(MAILTO_BODY);
  Url_FreeMailto(&record);
  return 1;
}

int Shell_CheckUrlScheme(const ShellSchemeQuery& query, const ShellSchemeActions& actions) {
  const ShellScheme scheme = Shell_UrlScheme(query.url);
  switch (scheme) {
    case ShellScheme::kMailto: {
      ShellMailFields fields;
      // The order of the tests matters: with the preference off nothing is parsed, and a URL that
      // fails to parse is not handed off. The answer is 0 in each case, so the engine never loads
      // it.
      if (query.use_mailto && Shell_MailtoFields(query.url, &fields) && actions.hand_off_mail)
        actions.hand_off_mail(actions.context, fields);
      return 0;
    }
    case ShellScheme::kHttps:
    case ShellScheme::kHttp: {
      const bool leaving_secure = scheme == ShellScheme::kHttp;
      // Asks only when security would change. A secure page (1) going to "http:" or an unsecured
      // one (0) going to "https:" makes both sides equal and falls through to the question; secure
      // to "https:" differs and loads at once.
      if (!query.has_window || !query.confirm_protocol_change ||
          (query.page_secure != 0) != leaving_secure)
        return 1;
      // Without a way to ask, the change is refused and not let through.
      if (!actions.confirm) return 0;
      return actions.confirm(actions.context,
                             leaving_secure ? kShellCloseSecuredText : kShellOpenSecuredText,
                             query.by_script ? kShellScriptWarningCaption : u"Browser Warning") ==
                     1
                 ? 1
                 : 0;
    }
    case ShellScheme::kFile: {
      // A page from the network must not reach the device's files.
      if (query.page_url.empty()) return 1;
      // The source page must itself be "file:" or "pict:"; every other scheme, an unknown one
      // included, gives 0.
      const ShellScheme from = Shell_UrlScheme(query.page_url);
      return from == ShellScheme::kFile || from == ShellScheme::kPict ? 1 : 0;
    }
    case ShellScheme::kJavascript:
    case ShellScheme::kPict:
      return 1;
    case ShellScheme::kTel:
    case ShellScheme::kOther:
      return 0;
  }
  // Every enumerator returns above, so only a value outside the enum gets here, and it is refused.
  return 0;
}

std::u16string Shell_ServerCertPromptText(uint32_t problems) {
  // The first problem with its heading, each further one by its reason.
  std::u16string text;
  // Collects the bits that the table has a text for, so that whatever remains in `problems` can be
  // noticed at the end.
  uint32_t named = 0;
  for (const CertProblem& p : kCertProblems) {
    if (!(problems & p.bit)) continue;
    named |= p.bit;
    const std::u16string_view whole(p.text);
    // "Certificate not valid.\n(Invalid key usage)\n" gives "(Invalid key usage)\n". The search
    // below for this reason in the text keeps one shared by two bits from appearing twice.
    const std::u16string_view reason = whole.substr(whole.find(u'\n') + 1);
    if (text.empty())
      text = whole;
    else if (text.find(reason) == std::u16string::npos)
      text += reason;
  }
  // With no known bit, or with 0, the generic sentence stands alone. Known and unknown bits
  // together add a closing line: 0x4 with 0x10 names the expiry and then "(Other problems)", as
  // 0x10 is not in the table.
  if (text.empty())
    text = kCertGeneric;
  else if (problems & ~named)
    text += u"(Other problems)\n";
  text += u"\nContinue? \n";
  return text;
}

int Shell_AskServerCertificate(HWND owner, uint32_t problems) {
  // Not cut like other messages: every problem must be in sight.
  const std::u16string text = Shell_ServerCertPromptText(problems);
  // The active window is preferred as owner, so that the box opens over whatever dialog is in
  // front; `owner` serves when there is none.
  HWND active = GetActiveWindow();
  // Only IDYES accepts. A No, and the 0 that MessageBoxW returns when it fails, both refuse the
  // certificate.
  return MessageBoxW(active ? active : owner, text.c_str(), kShellCertCaption,
                     kShellCertPromptStyle) == IDYES
             ? 1
             : 0;
}
