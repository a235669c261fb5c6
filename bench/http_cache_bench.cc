// A page served from the HTTP cache's disk part against the same page
// fetched from a loopback nginx, both as whole loads through the loader and
// the HTTP scheme handler (the peer's figure includes nginx's own work);
// then the same over https, where the entry file also holds the server's
// certificate chain and the peer is nginx over TLS 1.0. Skips when nginx
// is missing (the https pair also when the test certificates are).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "crypto/ssl_context.h"
#include "device/device.h"
#include "net/http_handler.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "net/tests/http_peers.h"

namespace {

constexpr int kPageBytes = 20000;

struct Site {
  PythonFiles files;
  sslpeer::Server server;
  PythonFiles secure_files;
  sslpeer::Server secure_server;  // nginx over TLS; not running: no https pair
  SslContext ssl;
  bool ssl_ready = false;
  std::string root;
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mimes;
  LoaderContext loader;
  HttpSchemeHandler handler;
  bool ok = false;
  Site() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    char pattern[] = "/tmp/larkspan-cache-bench-XXXXXX";
    if (!mkdtemp(pattern) || !Dev_SetRoot(pattern)) return;
    root = pattern;
    if (!httppeers::StartNginx(files, &server, " expires 1h;\n")) return;
    std::string page;
    while (page.size() < kPageBytes) page += "<p>a line of the cached page</p>\n";
    files.Write("www/page.html", page);
    Coll_TreeInit(&store);
    Url_InitSchemeRegistry(&schemes, &store);
    Mime_InitRegistry(&mimes, &store);
    Load_InitLoader(&loader, 0, 0, &mimes, &schemes);
    if (!Http_InitHandler(&handler, 0, reinterpret_cast<intptr_t>(&schemes))) return;
    Load_RegisterSchemeHandler(&loader, SCHEME_HTTP, &handler.base);
    int32_t me = 0, mt = 0, mb = 0, de = 100, dt = 1 << 24, db = 1 << 24;
    Cache_SetLimits(&handler.cache, &me, &mt, &mb, &de, &dt, &db);
    ok = true;
    if (!httppeers::StartNginxTls(secure_files, &secure_server, " expires 1h;\n")) return;
    secure_files.Write("www/page.html", page);
    if (!Ssl_InitContext(&ssl, 7)) return;
    ssl_ready = httppeers::TrustTestCa(&ssl);
    StrAtom host = Str_AtomFromCStr("localhost");
    ssl_ready = ssl_ready && Http_AddDnsCache(&handler.library, host, &httppeers::kLoopback,
                                              0xFFFFFFFFu) == 0;
    Str_AtomRelease(host);
    if (!ssl_ready) return;
    Http_SetSslContext(&handler.library, &ssl);
    handler.options |= HTTP_HANDLER_CACHE_HTTPS;
    Load_RegisterSchemeHandler(&loader, SCHEME_HTTPS, &handler.base);
  }
  ~Site() {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  // One whole load: its body bytes and where it came from, or -1.
  int64_t Load(uint32_t flags, int32_t* origin, bool secure = false) {
    std::string url = secure ? "https://localhost:" + std::to_string(secure_server.port())
                             : "http://127.0.0.1:" + std::to_string(server.port());
    url += "/page.html";
    StrAtom atom = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    LoadRequest request;
    Load_InitRequest(&request, &loader, flags, LOAD_METHOD_GET, nullptr, atom, CS_UTF8, nullptr);
    Str_AtomRelease(atom);
    LoadHandle handle = nullptr;
    Load_StartRequest(&loader, &request, &handle);
    Load_FreeRequest(&request);
    if (!handle) return -1;
    while (!Load_IsComplete(handle)) Load_Service(&loader, nullptr);
    int64_t bytes = Load_GetError(handle) ? -1 : Load_GetReceivedLength(handle);
    if (secure && !Load_HasPeerCertChain(handle)) bytes = -1;
    *origin = handle->job->origin;
    Load_ReleaseHandle(handle);
    Load_Service(&loader, nullptr);
    return bytes;
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// The page is fetched once (and written to disk), then served from there.
void BM_PageFromDiskCache(benchmark::State& state, bool secure) {
  Site& site = TheSite();
  if (!site.ok || (secure && !site.ssl_ready))
    return state.SkipWithError("nginx or the test certificates are missing");
  int32_t origin = 0;
  site.Load(LOAD_CACHE_NORMAL, &origin, secure);
  for (auto _ : state) {
    if (site.Load(LOAD_CACHE_NORMAL, &origin, secure) < kPageBytes ||
        origin != int32_t(CACHE_KIND_DISK))
      return state.SkipWithError("the page did not come from the disk cache");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPageBytes);
}
BENCHMARK_CAPTURE(BM_PageFromDiskCache, http, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_PageFromDiskCache, https_with_chain, true)->UseRealTime();

void BM_PageFromNginx(benchmark::State& state, bool secure) {
  Site& site = TheSite();
  if (!site.ok || (secure && !site.ssl_ready))
    return state.SkipWithError("nginx or the test certificates are missing");
  int32_t origin = 0;
  for (auto _ : state) {
    if (site.Load(LOAD_CACHE_NETWORK | LOAD_FLAG_NO_CACHE_WRITE, &origin, secure) < kPageBytes)
      return state.SkipWithError("the page did not load");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPageBytes);
}
BENCHMARK_CAPTURE(BM_PageFromNginx, http, false)->UseRealTime();
BENCHMARK_CAPTURE(BM_PageFromNginx, tls, true)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
