// The HTTP library's throughput against curl on the same loopback nginx:
// one large body, and many small requests over a kept-alive connection.
// Ours runs whole requests through the library object (request machine,
// connection manager, response machine); the reference is the curl
// program, its start-up in the figure (a large body keeps that small).
// Skips when nginx or curl is missing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "net/http_library.h"
#include "net/tests/http_peers.h"

namespace {

constexpr int kLargeBytes = 32 * 1024 * 1024;
constexpr int kSmallRequests = 200;
constexpr int kSmallBytes = 21;

struct Site {
  PythonFiles files;
  sslpeer::Server server;
  bool ok = false;
  Site() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    if (system("curl --version > /dev/null 2>&1") != 0) return;
    if (!httppeers::StartNginx(files, &server)) return;
    files.Write("www/large.bin", std::string(kLargeBytes, 'x'));
    files.Write("www/small.txt", "a small page of text\n");
    ok = true;
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + path;
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// Waits on the request's socket when the machine could not move.
void WaitForBytes(HttpLibrary* library, HttpRequest* r) {
  if (r->slot < 0) return;
  HttpConnection* c = library->connections.slots[r->slot].connection;
  if (!c || c->socket_index < 0) return;
  Port_SocketWait(library->connections.sockets[c->socket_index].socket, PORT_WAIT_READ);
}

// Fetches the URL the given number of times; the body bytes, or -1.
int64_t Fetch(HttpLibrary* library, StrAtom url, int times) {
  static uint8_t buffer[65536];
  int64_t total = 0;
  HttpRequest* r = Http_NewRequest(library);
  for (int i = 0; i < times; ++i) {
    if (Http_SetRequest(r, HTTP_METHOD_GET, url, nullptr, nullptr, HTTP_SEND_11, 0, 0,
                        HTTP_SSL_DEFAULT_PROTOCOLS) != 0) {
      return -1;
    }
    int32_t result;
    do {
      int32_t delivered = 0;
      int32_t before = Http_GetState(r);
      result = Http_GetState(r) < HTTP_STATE_RESPONSE
                   ? Http_RunRequest(r, nullptr)
                   : Http_ReadResponse(r, buffer, sizeof buffer, &delivered, nullptr);
      total += delivered;
      // Wait on the socket only when the machines could not move.
      if ((result == -2 || result == -3) && delivered == 0 && Http_GetState(r) == before) {
        WaitForBytes(library, r);
      }
    } while (Http_GetState(r) != HTTP_STATE_CLOSED &&
             (result == -2 || result == -3 || result == 0));
    if (result != 0) return -1;
  }
  Http_DeleteRequest(r);
  return total;
}

void Larkspan(benchmark::State& state, const char* path, int times, int64_t expected) {
  Site& site = TheSite();
  if (!site.ok) return state.SkipWithError("nginx or curl is missing");
  auto* library = new HttpLibrary;
  if (!Http_InitLibrary(library)) std::abort();
  StrAtom url = Str_AtomFromCStr(site.Url(path).c_str());
  for (auto _ : state) {
    if (Fetch(library, url, times) != expected) {
      state.SkipWithError("fetch failed");
      break;
    }
  }
  Str_AtomRelease(url);
  Http_FreeLibrary(library);
  delete library;
  state.SetBytesProcessed(int64_t(state.iterations()) * expected);
}

void Curl(benchmark::State& state, const char* path, int times) {
  Site& site = TheSite();
  if (!site.ok) return state.SkipWithError("nginx or curl is missing");
  std::string config;
  for (int i = 0; i < times; ++i) {
    config += "url = \"" + site.Url(path) + "\"\noutput = \"/dev/null\"\n";
  }
  std::string file = site.files.Write("curl.conf", config);
  std::string command = "curl -s -K " + file;
  for (auto _ : state) {
    if (system(command.c_str()) != 0) return state.SkipWithError("curl failed");
  }
}

void BM_LargeBody_Larkspan(benchmark::State& state) {
  Larkspan(state, "/large.bin", 1, kLargeBytes);
}
void BM_LargeBody_Reference(benchmark::State& state) {
  Curl(state, "/large.bin", 1);
}
void BM_SmallKeptAlive_Larkspan(benchmark::State& state) {
  Larkspan(state, "/small.txt", kSmallRequests, kSmallRequests * kSmallBytes);
}
void BM_SmallKeptAlive_Reference(benchmark::State& state) {
  Curl(state, "/small.txt", kSmallRequests);
}

BENCHMARK(BM_LargeBody_Larkspan)
    ->Name("LibraryLargeBody/larkspan")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_Reference)
    ->Name("LibraryLargeBody/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_Larkspan)
    ->Name("LibrarySmallKeptAlive/larkspan")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_Reference)
    ->Name("LibrarySmallKeptAlive/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
