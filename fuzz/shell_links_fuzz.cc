// Links from pages: arbitrary URL and page texts run through the scheme
// policy and the mail hand-off's argument building. Never a fault; a
// mailto: URL is never loaded and its addresses hold no ","; a page from
// the network never loads a file: URL; each field's text comes back whole
// from the mail program's command line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "device/process.h"
#include "shell/url_policy.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap || size > 65536) return 0;
  // The input is the URL, a NUL, then the page it comes from.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string url = input.substr(0, nul);
  const std::string page = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  ShellMailFields mail;
  bool handed_off = false;
  ShellSchemeActions actions{
      &mail, [](void*, const std::u16string&, const char16_t*) { return 1; },
      [](void* c, const ShellMailFields& fields) { *static_cast<ShellMailFields*>(c) = fields; }};
  actions.context = &mail;
  ShellSchemeQuery query{url, page, int(size & 1), 1, 1, 1, int(size & 2)};
  const int result = Shell_CheckUrlScheme(query, actions);
  const ShellScheme scheme = Shell_UrlScheme(url);
  const ShellScheme from = Shell_UrlScheme(page);
  if (scheme == ShellScheme::kMailto) {
    Require(result == 0);
    handed_off = !mail.to.empty() || !mail.subject.empty() || !mail.body.empty();
    Require(mail.to.find(u',') == std::u16string::npos);
  }
  if (scheme == ShellScheme::kFile && (from == ShellScheme::kHttp || from == ShellScheme::kHttps))
    Require(result == 0);

  // Page texts as mail fields: one argument each, whatever they hold.
  if (!handed_off) mail = {Dev_Utf8ToUtf16(url), u"", u"", Dev_Utf8ToUtf16(page), u""};
  std::u16string program;
  std::vector<std::u16string> arguments;
  Require(Shell_BuildMailCommand(kShellBuiltinMailTemplate, mail, &program, &arguments) == 1);
  Require(arguments.size() == 10 && arguments[1] == mail.to && arguments[9] == mail.subject);
  Require(Dev_SplitCommandLine(Dev_JoinCommandLine(arguments), false) == arguments);
  // And the page's text as a template of its own.
  Shell_BuildMailCommand(Dev_Utf8ToUtf16(page), mail, &program, &arguments);
  return 0;
}
