// The URL parts scripts read and rewrite through location, links and areas:
// a random URL, a member and a random new value, read and rewritten. Traps
// when a read or a rewrite crashes or reads outside its texts, when a
// rewrite fails without lack of memory (other than a refused protocol),
// when a rewritten URL carries user information the new value did not
// bring, when a new protocol is not the scheme the rebuilt URL reads back,
// or when heap pages are lost.
//
// Input: byte 0 picks the member (of nine, the last one no URL part), then
// the URL up to the first 0x00 byte and the new value after it; bit 0x80 of
// byte 0 gives the document a fragment held apart.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "bindings/window.h"
#include "net/url.h"
#include "script/jsstring.h"
#include "script/runtime.h"
#include "script/tests/fakes.h"

namespace {

constexpr size_t kMaxInput = 1 << 12;
const char* const kMembers[] = {"hash",     "host",     "hostname", "href",  "pathname",
                                "port",     "protocol", "search",   "other"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    Fake_InstallClock();
    return true;
  }();
  (void)heap_ready;
  if (size < 1 || size > kMaxInput) return 0;
  const char* member = kMembers[data[0] % (sizeof kMembers / sizeof kMembers[0])];
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t rest_size = size - 1;
  const void* nul = std::memchr(rest, 0, rest_size);
  const size_t url_size = nul != nullptr ? size_t(static_cast<const char*>(nul) - rest) : rest_size;
  const std::string value_text =
      nul != nullptr ? std::string(rest + url_size + 1, rest_size - url_size - 1) : "x";
  int32_t pages_before;
  Mem_GetFreePageCount(&pages_before);
  {
    ScriptRuntime rt;
    if (!Js_InitRuntime(&rt, nullptr)) std::abort();
    ScriptEnvironment* env = Js_NewEnvironment(&rt, 31);
    ScriptContext* ctx = Js_NewContext(env);
    if (env == nullptr || ctx == nullptr || Js_PrepareContext(ctx) != 1) std::abort();
    StrAtom url = Str_AtomFromBytes(rest, int32_t(url_size));
    StrBuf fragment = Str_BufFromCStr((data[0] & 0x80) != 0 ? "#held" : "");
    ScriptString text = Js_NewString(value_text.data(), int32_t(value_text.size()));
    if (url == nullptr || fragment == nullptr || text == nullptr) std::abort();
    JsValue got = Js_Undefined();
    if (Bind_UrlPart(ctx, member, url, fragment, &got, 1) != nullptr) std::abort();
    if (got.tag != JS_TAG_STRING) std::abort();
    Js_DropUnownedString(&got);
    JsValue value = Js_Undefined();
    value.tag = JS_TAG_STRING;
    value.word = Js_StringLength(text);
    value.string = text;
    StrBuf rebuilt = Bind_UrlPart(ctx, member, url, fragment, &value, 0);
    // A protocol value is read up to its first ":"; one that names no
    // scheme is refused (no URL, the script goes on).
    const bool protocol = std::strcmp(member, "protocol") == 0;
    const std::string scheme = value_text.substr(0, value_text.find(':'));
    const bool refused = protocol && !Url_IsSchemeName(scheme.data(), int32_t(scheme.size()));
    if ((rebuilt == nullptr) != refused) std::abort();
    if (refused && ctx->state != JS_STATE_NORMAL) std::abort();
    if (rebuilt != nullptr) {
      UrlParts parts;
      Url_Parse(static_cast<const char*>(*rebuilt), Str_BufLength(rebuilt), &parts);
      // Unless the new value brings some, no user information is left.
      if (std::strcmp(member, "href") != 0 && value_text.find('@') == std::string::npos &&
          std::memchr(parts.host.text, '@', size_t(parts.host.length)) != nullptr)
        std::abort();
      // A new protocol is the scheme the rebuilt URL reads back.
      if (protocol && (size_t(parts.scheme.length) != scheme.size() + 1 ||
                       std::memcmp(parts.scheme.text, scheme.data(), scheme.size()) != 0))
        std::abort();
      Mem_FreeBuffer(rebuilt);
    }
    Js_AddStringRef(text, -1);
    Mem_FreeBuffer(fragment);
    Str_AtomRelease(url);
    Js_DestroyContext(ctx);
    Js_TermRuntime(&rt);
  }
  int32_t pages_after;
  Mem_GetFreePageCount(&pages_after);
  if (pages_after != pages_before) std::abort();
  return 0;
}
