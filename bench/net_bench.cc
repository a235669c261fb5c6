// URL parsing and resolution, MIME lookups, Content-Type values and the
// sniffers, on the inputs a page load meets most: absolute links, relative
// links against the page, header values and the first bytes of bodies.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/charset.h"
#include "base/mem.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

struct Setup {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  StrAtom base;
};

// Set up on first use, inside main: a static initialiser here could run
// before the heap's own globals are initialised.
Setup& Need() {
  static Setup* setup = [] {
    MemRegion region = {nullptr, 26214400};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    static Setup s;
    Coll_TreeInit(&s.store);
    Url_InitSchemeRegistry(&s.schemes, &s.store);
    Url_RegisterScheme(&s.schemes, "mailto:", 0);
    Url_RegisterScheme(&s.schemes, "tel:", 0);
    Mime_InitRegistry(&s.mime, &s.store);
    s.base = Str_AtomFromCStr("http://www.example.com/news/world/2026/story.html?page=2");
    return &s;
  }();
  return *setup;
}

const char kAbsolute[] = "https://user@static.example.org:8443/img/a/b/c/logo.png?v=12#top";
const char* const kRelative[] = {
    "../../sport/index.html", "photo.jpg", "/css/site.css?v=3", "#comments", "?page=3",
    "//cdn.example.net/x.js"};

void BM_UrlParse(benchmark::State& state) {
  UrlParts parts;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Url_Parse(kAbsolute, sizeof kAbsolute - 1, &parts));
    benchmark::DoNotOptimize(parts);
  }
}
BENCHMARK(BM_UrlParse);

// Results stay alive for a while, as a page keeps its links: releasing each
// at once would measure the heap handing its page back.
struct LiveAtoms {
  StrAtom ring[64] = {};
  size_t next = 0;
  void Keep(StrAtom atom) {
    StrAtom& slot = ring[next++ % 64];
    if (slot) Str_AtomRelease(slot);
    slot = atom;
  }
  ~LiveAtoms() {
    for (StrAtom a : ring) {
      if (a) Str_AtomRelease(a);
    }
  }
};

void BM_UrlResolveRelative(benchmark::State& state) {
  Setup& s = Need();
  LiveAtoms live;
  size_t i = 0;
  for (auto _ : state) {
    const char* ref = kRelative[i++ % 6];
    StrAtom out;
    int32_t id;
    Url_ResolveRelative(s.base, ref, static_cast<int32_t>(std::strlen(ref)), &s.schemes, &out, &id);
    live.Keep(out);
  }
}
BENCHMARK(BM_UrlResolveRelative);

void BM_UrlResolveAndEncode(benchmark::State& state) {
  Setup& s = Need();
  const char ref[] = "images/caf\xC3\xA9 menu/plat du jour.jpg";
  LiveAtoms live;
  for (auto _ : state) {
    StrAtom out;
    Url_ResolveAndEncode(s.base, ref, sizeof ref - 1, CS_UTF8, CS_UTF8, &s.schemes, &out);
    live.Keep(out);
  }
}
BENCHMARK(BM_UrlResolveAndEncode);

// The links of a page: printable ASCII references, which escaping would
// leave as they are, resolved against the page.
void BM_UrlResolveAndEncodeLinks(benchmark::State& state) {
  Setup& s = Need();
  LiveAtoms live;
  size_t i = 0;
  for (auto _ : state) {
    const char* ref = kRelative[i++ % 6];
    StrAtom out;
    Url_ResolveAndEncode(s.base, ref, static_cast<int32_t>(std::strlen(ref)), CS_UTF8, CS_UTF8,
                         &s.schemes, &out);
    live.Keep(out);
  }
}
BENCHMARK(BM_UrlResolveAndEncodeLinks);

void BM_MimeLookupByName(benchmark::State& state) {
  Setup& s = Need();
  const char* const names[] = {"text/html", "image/png", "application/x-javascript",
                               "application/vnd.wap.wmlc", "video/x-unknown"};
  size_t i = 0;
  for (auto _ : state) {
    const char* name = names[i++ % 5];
    benchmark::DoNotOptimize(Mime_LookupType(&s.mime, name, static_cast<int32_t>(std::strlen(name)),
                                             MIME_BY_NAME | MIME_FALLBACK));
  }
}
BENCHMARK(BM_MimeLookupByName);

void BM_MimeLookupBuiltin(benchmark::State& state) {
  const char* const names[] = {"text/html", "image/png", "application/x-javascript",
                               "application/vnd.wap.wmlc", "video/x-unknown"};
  size_t i = 0;
  for (auto _ : state) {
    const char* name = names[i++ % 5];
    benchmark::DoNotOptimize(Mime_LookupBuiltinType(name, static_cast<int32_t>(std::strlen(name))));
  }
}
BENCHMARK(BM_MimeLookupBuiltin);

void BM_MimeParseContentType(benchmark::State& state) {
  Setup& s = Need();
  const char value[] = "text/html; format=flowed; charset=\"ISO-8859-1\"";
  for (auto _ : state) {
    int32_t type;
    int32_t charset;
    Mime_ParseContentType(&s.mime, value, sizeof value - 1, &type, &charset);
    benchmark::DoNotOptimize(charset);
  }
}
BENCHMARK(BM_MimeParseContentType);

void BM_MimeSniffMarkup(benchmark::State& state) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- " + std::string(400, 'c') +
                     " -->\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0//EN\">\n<html>";
  for (auto _ : state) {
    benchmark::DoNotOptimize(Mime_SniffMarkup(reinterpret_cast<const uint8_t*>(body.data()),
                                              static_cast<int32_t>(body.size())));
  }
}
BENCHMARK(BM_MimeSniffMarkup);

}  // namespace
