// The browser function table every plug-in calls, and the URL requests it
// makes: GET and POST, into the plug-in's own stream or a target frame.

#include <cstring>
#include <optional>
#include <new>

#include "base/mem.h"
#include "plugins/plugin_host.h"

namespace {

// A null instance gives a null host, which Plg_StartUrlRequest refuses and UserAgent turns into an
// empty text.
PluginHost* HostOf(PluginInstance* instance) {
  return instance ? instance->host : nullptr;
}

// The prefix must be given in lower case, since only the text is folded. A text shorter than the
// prefix fails at its terminating zero, so nothing past its end is read.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != *prefix) return false;
  }
  return true;
}

// Leading blanks are skipped for the test only; the caller goes on with the URL as written. "
// JavaScript:f()" counts as a script URL.
bool IsScriptUrl(const char* url) {
  while (*url == ' ' || *url == '\t' || *url == '\n' || *url == '\r') ++url;
  return StartsWithNoCase(url, "javascript:");
}

std::string Lower(std::string s) {
  // Folds ASCII letters only, so the result does not depend on the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return s;
}

// Header names a plug-in may not set: the browser sets them itself, or
// they would let a plug-in speak for the user to another site.
bool IsForbiddenName(const std::string& name) {
  // The names must stay in lower case, as they are compared with the folded name.
  static const char* const kNames[] = {
      "accept-charset", "accept-encoding", "access-control-request-headers",
      "access-control-request-method", "authorization", "connection", "content-length",
      "cookie", "cookie2", "date", "dnt", "expect", "host", "keep-alive", "origin", "referer",
      "set-cookie", "te", "trailer", "transfer-encoding", "upgrade", "via"};
  const std::string lower = Lower(name);
  for (const char* n : kNames)
    if (lower == n) return true;
  // Whole families are refused by prefix: "Sec-Abc" is refused, while plain "sec" passes.
  return lower.compare(0, 6, "proxy-") == 0 || lower.compare(0, 4, "sec-") == 0;
}

bool IsTokenByte(unsigned char c) {
  // Bytes from 0x7F up are refused as well as blanks and controls, so a header name is plain
  // ASCII.
  if (c <= ' ' || c >= 0x7F) return false;
  return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Takes a length because the text is a slice of a larger buffer with no terminator. A slice of
// blanks only gives an empty string.
std::string Trim(const char* text, size_t length) {
  size_t a = 0, b = length;
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text + a, b - a);
}

NPError GetUrlNotify(NPP npp, const char* url, const char* target, void* notify) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  if (!instance || !url) return NPERR_GENERIC_ERROR;
  return Plg_StartUrlRequest(HostOf(instance), instance, url, target, 0, std::string(), {},
                             notify);
}

NPError GetUrl(NPP npp, const char* url, const char* target) {
  return GetUrlNotify(npp, url, target, nullptr);
}

NPError PostUrl(NPP npp, const char* url, const char* target, uint32_t len, const char* buf,
                uint8_t file) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  // Posting from a file is not supported, so a set file flag fails. A null buffer is accepted only
  // with length 0, which posts an empty body.
  if (file || !instance || !url || (len && !buf)) return NPERR_GENERIC_ERROR;
  // The body string is built before Plg_StartUrlRequest enters its own try, so running out of
  // memory here must be caught here and not unwind into the plug-in.
  try {
    // The whole buffer is the body, zero bytes included; unlike PostUrlNotify, no header lines are
    // looked for in it.
    return Plg_StartUrlRequest(HostOf(instance), instance, url, target, 1,
                               std::string(buf ? buf : "", len), {}, nullptr);
  } catch (const std::bad_alloc&) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

NPError PostUrlNotify(NPP npp, const char* url, const char* target, uint32_t len,
                      const char* buf, uint8_t file, void* notify) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  if (file || !instance || !url || (len && !buf)) return NPERR_GENERIC_ERROR;
  try {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The buffer may open with header lines. A malformed or forbidden one fails the whole request
    // before any load starts.
    if (!Plg_ReadPostBuffer(buf, len, &headers, &body)) return NPERR_GENERIC_ERROR;
    return Plg_StartUrlRequest(HostOf(instance), instance, url, target, 1, body, headers, notify);
  } catch (const std::bad_alloc&) {
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}

// Reading on request and streams written by the plug-in are not offered: these entries fail
// whatever they are given, so the table has no null slots.
NPError RequestRead(NPStream*, void*) {
  return NPERR_GENERIC_ERROR;
}
NPError NewStream(NPP, NPMIMEType, const char*, NPStream**) {
  return NPERR_GENERIC_ERROR;
}
int32_t Write(NPP, NPStream*, int32_t, void*) {
  return NPERR_GENERIC_ERROR;
}

NPError DestroyStream(NPP npp, NPStream* stream, NPReason) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  if (!instance || !stream || stream->ndata != stream) return NPERR_GENERIC_ERROR;
  PluginHost* host = HostOf(instance);
  // The stream is ended only when the host still lists its record and that record points back at
  // the same NPStream. Returning at once matters, as the call may change the list being walked.
  for (auto& s : host->streams)
    if (s.get() == stream->record && s->np.get() == stream)
      return Plg_DestroyStreamByPlugin(host, s.get());
  return NPERR_GENERIC_ERROR;
}

// The message is not shown; its length is returned as though it had been taken.
int32_t Status(NPP, const char* message) {
  return message ? int32_t(std::strlen(message)) : 0;
}

const char* UserAgent(NPP npp) {
  if (!npp) return "";
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  PluginHost* host = HostOf(instance);
  return host && host->user_agent ? Plg_BufText(host->user_agent) : "";
}

void* MemAlloc(uint32_t size) {
  // Mem_Alloc takes a signed size: 0x80000000 would turn negative in the cast, so it is refused
  // first.
  if (size > 0x7FFFFFFF) return nullptr;
  return Mem_Alloc(int32_t(size));
}
void MemFree(void* block) {
  if (block) Mem_Free(block);
}
uint32_t MemFlush(uint32_t) {
  return 0;
}
void ReloadPlugins(uint8_t) {}
void* JavaEnv() {
  return nullptr;
}
void* JavaPeer(NPP) {
  return nullptr;
}

NPError GetValue(NPP, int32_t variable, void* value) {
  if (variable != NPN_VARIABLE_SERVICES || !value) return NPERR_GENERIC_ERROR;
  *static_cast<const void**>(value) = Plg_ServicesTable();
  return NPERR_NO_ERROR;
}

NPError SetValue(NPP npp, int32_t variable, void* value) {
  PluginInstance* instance = Plg_InstanceOfNpp(npp);
  if (variable != NPN_VARIABLE_WINDOWLESS || !instance) return NPERR_GENERIC_ERROR;
  // Both bits are cleared first so that exactly one is set afterwards. The value pointer is itself
  // the boolean and is not dereferenced: null means windowed.
  instance->flags &= ~(PLUGIN_INSTANCE_WINDOWLESS | PLUGIN_INSTANCE_WINDOWED);
  instance->flags |= value ? PLUGIN_INSTANCE_WINDOWLESS : PLUGIN_INSTANCE_WINDOWED;
  return NPERR_NO_ERROR;
}

void InvalidateRect(NPP, NPRect*) {}
void InvalidateRegion(NPP, void*) {}
void ForceRedraw(NPP) {}

// The initialisers are positional and must follow the field order of NPNetscapeFuncs. GetValue and
// SetValue have the same signature, so swapping them would still compile.
const NPNetscapeFuncs kBrowserFuncs = {
    uint16_t(sizeof(NPNetscapeFuncs)),
    kBrowserFuncsVersion,
    GetUrl,
    PostUrl,
    RequestRead,
    NewStream,
    Write,
    DestroyStream,
    Status,
    UserAgent,
    MemAlloc,
    MemFree,
    MemFlush,
    ReloadPlugins,
    JavaEnv,
    JavaPeer,
    GetUrlNotify,
    PostUrlNotify,
    GetValue,
    SetValue,
    InvalidateRect,
    InvalidateRegion,
    ForceRedraw,
};

}  // namespace

const NPNetscapeFuncs* Plg_BrowserFuncs() {
  return &kBrowserFuncs;
}

// All four pointers must be non-null, as each is written unchecked. The browser's minor version is
// the constant the function table carries.
void Plg_GetVersion(int* plugin_major, int* plugin_minor, int* browser_major,
                    int* browser_minor) {
  *plugin_major = 0;
  *plugin_minor = 11;
  *browser_major = 0;
  *browser_minor = kBrowserFuncsVersion;
}

// Splits a buffer into headers and body, returning 1, or 0 when refused; after a refusal the
// headers read so far may remain in the output. "A: 1\n\nhi" gives the header A with value 1, then
// the empty line at offset 5 moves the start to 6, leaving the body "hi".
int Plg_ReadPostBuffer(const char* buffer, uint32_t length,
                       std::vector<std::pair<std::string, std::string>>* headers,
                       std::string* body) {
  headers->clear();
  body->clear();
  if (!buffer || length == 0) return 1;
  const size_t n = length;
  // With no line end anywhere there can be no header line, so "a=1" is posted whole.
  if (!std::memchr(buffer, '\n', n) && !std::memchr(buffer, '\r', n)) {
    body->assign(buffer, n);
    return 1;
  }
  size_t at = 0;
  // Kept optional so that a declared length of 0 differs from none, and a second declaration can
  // be refused.
  std::optional<unsigned long long> declared_length;
  while (at < n) {
    size_t end = at;
    while (end < n && buffer[end] != '\r' && buffer[end] != '\n') ++end;
    if (end == n) break;  // no line end: the rest is the body
    size_t next = end + 1;
    if (buffer[end] == '\r') {
      // A CR that does not start CR LF could end a line for one reader
      // and not for another: refused.
      if (next >= n || buffer[next] != '\n') return 0;
      ++next;
    }
    if (end == at) {  // the empty line ends the headers
      at = next;
      break;
    }
    // The first colon splits the line, so "X: a:b" has the value "a:b". The search stops at the
    // line's end and cannot borrow a colon from a later line.
    const char* colon = static_cast<const char*>(std::memchr(buffer + at, ':', end - at));
    if (!colon) return 0;
    const std::string name = Trim(buffer + at, size_t(colon - (buffer + at)));
    const std::string value = Trim(colon + 1, size_t(buffer + end - (colon + 1)));
    if (name.empty()) return 0;
    for (unsigned char c : name)
      if (!IsTokenByte(c)) return 0;
    // Tab is the one control character allowed in a value. Bytes from 0x80 up pass, which relies
    // on the unsigned type.
    for (unsigned char c : value)
      if ((c < ' ' && c != '\t') || c == 0x7F) return 0;
    // Must come before IsForbiddenName, whose list also holds this name and would refuse it
    // outright.
    if (Lower(name) == "content-length") {
      // The browser sends its own; one that states the body's exact
      // length is taken as said, any other refused (checked below).
      if (declared_length.has_value() || value.empty() || value.size() > 10 ||
          value.find_first_not_of("0123456789") != std::string::npos)
        return 0;
      // Cannot throw or overflow: the value is one to ten digits, and 9999999999 fits in 64 bits.
      // The header itself is not passed on.
      declared_length = std::stoull(value);
      at = next;
      continue;
    }
    if (IsForbiddenName(name)) return 0;
    headers->emplace_back(name, value);
    at = next;
  }
  // For "Content-Length: 2\n\nhi", two bytes remain after the empty line and the request passes; a
  // declared 3 would be refused.
  if (declared_length.has_value() && *declared_length != n - at) return 0;
  body->assign(buffer + at, n - at);
  return 1;
}

// A null target loads into a new stream of the plug-in's own; any other, even an empty one, is
// handed to the environment's load_in_target.
NPError Plg_StartUrlRequest(PluginHost* host, PluginInstance* instance, const char* url,
                            const char* target, int post, const std::string& body,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            void* notify_data) {
  if (!host || !instance || !url) return NPERR_GENERIC_ERROR;
  const bool script = IsScriptUrl(url);
  try {
    if (!target) {
      // A script URL has no stream to give back.
      if (script || !host->env.start_load || !host->env.resolve_url) return NPERR_GENERIC_ERROR;
      const std::string resolved = host->env.resolve_url(host->env.context, instance, url);
      if (resolved.empty()) return NPERR_GENERIC_ERROR;
      // Preset to failure, so a start_load that returns null without setting a code still reports
      // an error.
      NPError result = NPERR_GENERIC_ERROR;
      PluginStreamSource* source =
          host->env.start_load(host->env.context, instance, resolved, post, headers, body, &result);
      // No source can never count as success, even if the code says so; the plug-in would wait for
      // a stream that does not exist.
      if (!source) return result == NPERR_NO_ERROR ? NPError(NPERR_GENERIC_ERROR) : result;
      // Owned at once, so the source is released on every later way out, including an exception.
      std::unique_ptr<PluginStreamSource> owned(source);
      PluginStream* stream = Plg_AddStream(host, instance->page, instance->element, false,
                                           std::move(owned), instance, notify_data);
      if (!stream) return NPERR_OUT_OF_MEMORY_ERROR;
      // Counted only once the stream exists, so a failed start does not touch the count of loads.
      Plg_CountStreamLoad(host, stream);
      return NPERR_NO_ERROR;
    }
    if (!host->env.load_in_target) return NPERR_GENERIC_ERROR;
    if (script) {
      // A script runs only where the plug-in's own document could run it.
      const std::string origin =
          host->env.target_origin ? host->env.target_origin(host->env.context, instance, target)
                                  : std::string();
      // An empty origin means unknown and must not match: without these tests two unknown origins
      // would compare equal and the script would run.
      if (origin.empty() || instance->origin.empty() || origin != instance->origin)
        return NPERR_GENERIC_ERROR;
      // A script URL is passed as written, since there is nothing in it to resolve against the
      // document.
      return host->env.load_in_target(host->env.context, instance, url, target, post, headers,
                                      body);
    }
    if (!host->env.resolve_url) return NPERR_GENERIC_ERROR;
    const std::string resolved = host->env.resolve_url(host->env.context, instance, url);
    if (resolved.empty()) return NPERR_GENERIC_ERROR;
    return host->env.load_in_target(host->env.context, instance, resolved, target, post, headers,
                                    body);
  } catch (const std::bad_alloc&) {
    // Resolving and copying strings can run out of memory; the plug-in gets an error code instead
    // of an exception.
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
}
