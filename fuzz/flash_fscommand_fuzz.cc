// FSCommand texts of a movie as the page receives them: the input is the
// command, a NUL byte and the arguments (valid UTF-8; other inputs are
// skipped). The script URL the player builds is compiled and run after a
// handler that records its calls: exactly one call, with exactly those
// texts as UTF-16.
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "plugins/flash/call_context.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"
#include "script/code.h"
#include "script/tests/fakes.h"
#include "tools/script/shell.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The UTF-16 code units of valid UTF-8 text joined by ","; false when the
// text is not valid UTF-8.
bool Units(const std::string& text, std::string* out) {
  std::vector<uint32_t> units;
  for (size_t k = 0; k < text.size();) {
    const uint8_t b = uint8_t(text[k]);
    const int n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                  : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (n < 0) return false;
    uint32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (int j = 1; j <= n; ++j) {
      if (k + size_t(j) >= text.size() || (uint8_t(text[k + j]) & 0xC0) != 0x80) return false;
      cp = cp << 6 | (uint8_t(text[k + j]) & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp > 0xFFFF) {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
    k += size_t(n) + 1;
  }
  out->clear();
  for (size_t k = 0; k < units.size(); ++k) {
    if (k > 0) *out += ",";
    *out += std::to_string(units[k]);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    Fake_InstallClock();
    return true;
  }();
  (void)ready;
  if (size > 600) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  if (cut == std::string::npos) return 0;
  const std::string command = input.substr(0, cut);
  const std::string arguments = input.substr(cut + 1);
  std::string expected_command, expected_arguments;
  if (arguments.find('\0') != std::string::npos || !Units(command, &expected_command) ||
      !Units(arguments, &expected_arguments))
    return 0;

  std::string script;
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  FlashCallContext* context = Flash_GetCallContext();
  context->pool_set = &set;
  ++context->depth;
  if (setjmp(context->jump) == 0) {
    char* url = Flash_FsCommandScript("m", command.c_str(), arguments.c_str());
    Check(url != nullptr && std::strncmp(url, "javascript:", 11) == 0);
    script.assign(url + 11);
    Flash_Free(url);
  }
  --context->depth;
  context->pool_set = nullptr;
  Flash_PoolSetRelease(&set);
  Check(!script.empty());

  const std::string source =
      "var calls = 0, seen = '';"
      // A character beyond the basic plane is one character: its code
      // units come from escape, and charCodeAt must answer the first.
      "function codes(t) { var u = []; for (var i = 0; i < t.length; i++) {"
      " var e = escape(t.charAt(i)), p = e.split('%'), first = u.length;"
      " if (p.length == 1) u.push(e.charCodeAt(0));"
      " for (var j = 1; j < p.length; j++)"
      " u.push(parseInt(p[j].charAt(0) == 'u' ? p[j].substring(1) : p[j], 16));"
      " if (t.charCodeAt(i) != u[first]) u.push('charCodeAt ' + t.charCodeAt(i)); }"
      " return u.join(','); }"
      "function m_DoFSCommand(c, a) { calls++; seen = codes(c) + '|' + codes(a); }\n" +
      script + ";\ncalls + '|' + seen";
  ScriptShell shell;
  Check(Shell_Open(&shell, 0) != 0);
  std::vector<char> out(65536);
  char name[64];
  const int ran = Shell_Run(&shell, source.c_str(), int32_t(source.size()), JS_CODE_EVAL,
                            out.data(), int32_t(out.size()), name, sizeof name);
  Shell_Close(&shell);
  Check(ran == SHELL_DONE);
  Check(std::string(out.data()) == "1|" + expected_command + "|" + expected_arguments);
  return 0;
}
