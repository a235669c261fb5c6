// HTTP client throughput against curl on the same loopback nginx: one large
// body, and many small requests over one kept-alive connection. Ours runs
// the request head builder, the connection manager and the response
// machine, and (the library rows) whole requests through the library
// object; the reference is the curl program. Both are timed by the wall
// clock (curl runs as a child process, its start-up in the figure; a large
// body keeps that small). Skips when nginx or curl is missing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "net/http_library.h"
#include "net/http_request_head.h"
#include "net/http_response.h"
#include "net/tests/http_peers.h"

namespace {

constexpr int kLargeBytes = 32 * 1024 * 1024;
constexpr int kSmallRequests = 200;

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

// Fetches the paths in turn on the manager's connections; answers the body
// bytes, or -1 on a failure.
int64_t Fetch(HttpConnManager* m, const Site& site, const char* path, int times) {
  HttpHeadSettings s = {};
  s.http_port = site.server.port();
  std::memset(s.header_mask, 0xFF, sizeof s.header_mask);
  std::string url = site.Url(path);
  HttpRoute route;
  if (Http_RouteRequest(url.data(), int32_t(url.size()), s, &route) != 0) return -1;
  HttpHeadRequest request = {HTTP_METHOD_GET, url.data(), int32_t(url.size()),
                             HTTP_SEND_11,    nullptr,    false};
  StrBuf head = nullptr;
  StrBuf connect = nullptr;
  HttpVersionId sent;
  if (Http_ComposeHead(request, s, route, &head, &connect, &sent) != 0) return -1;
  Http_FinishHead(head, s.header_mask, -1, HTTP_BODY_FORM, nullptr, -1);
  std::string bytes(static_cast<const char*>(*head), size_t(Str_BufLength(head)));
  Mem_FreeHandle(head);
  int64_t total = 0;
  static uint8_t buffer[65536];
  auto* response = static_cast<HttpResponse*>(Mem_Alloc(int32_t(sizeof(HttpResponse))));
  for (int i = 0; i < times; ++i) {
    int32_t slot = Http_ConnTakeSlot(m);
    if (Http_ConnAttach(m, slot, &httppeers::kLoopback, site.server.port(), 0, 0, 0, nullptr,
                        site.server.port()) != 0 ||
        httppeers::Drive([&] { return Http_ConnWaitConnected(m, slot); }) != 0) {
      return -1;
    }
    Http_ConnSendTunnel(m, slot, nullptr, 0);
    httppeers::Drive([&] { return Http_ConnSend(m, slot, bytes.data(), int32_t(bytes.size())); });
    Http_ConnRequestSent(m, slot);
    HttpConnBinding binding = {m, slot};
    Http_ResponseInit(response, Http_ConnResponseSource(&binding), Http_ConnResponseHooks(&binding),
                      {-1, 0, false, false, false});
    int32_t result;
    do {
      int32_t delivered = 0;
      HttpResponseState before = response->state;
      result = Http_ReadResponse(response, buffer, sizeof buffer, &delivered);
      total += delivered;
      if (result == HTTP_BODY_WAIT_TURN) result = HTTP_BODY_MORE;
      // Wait on the socket only when the machine could not move.
      if (result == HTTP_BODY_MORE && delivered == 0 && response->state == before) {
        Port_SocketWait(m->sockets[m->slots[slot].connection->socket_index].socket, PORT_WAIT_READ);
      }
    } while (result == HTTP_BODY_MORE);
    Http_ResponseFree(response);
    Http_ConnResponseDone(m, slot);
    Http_ConnRelease(m, slot);
    if (result != 0) return -1;
  }
  Mem_Free(response);
  return total;
}

void Larkspan(benchmark::State& state, const char* path, int times, int64_t expected) {
  Site& site = TheSite();
  if (!site.ok) return state.SkipWithError("nginx or curl is missing");
  HttpConnManager m;
  Http_ConnInit(&m);
  for (auto _ : state) {
    if (Fetch(&m, site, path, times) != expected) return state.SkipWithError("fetch failed");
  }
  Http_ConnCloseAll(&m);
  state.SetBytesProcessed(int64_t(state.iterations()) * expected);
}

// Waits on the request's socket when the machine could not move.
void WaitForBytes(HttpLibrary* library, HttpRequest* r) {
  if (r->slot < 0) return;
  HttpConnection* c = library->connections.slots[r->slot].connection;
  if (!c || c->socket_index < 0) return;
  Port_SocketWait(library->connections.sockets[c->socket_index].socket, PORT_WAIT_READ);
}

// Fetches the URL the given number of times; the body bytes, or -1.
int64_t FetchThroughLibrary(HttpLibrary* library, StrAtom url, int times, int pipelining) {
  static uint8_t buffer[65536];
  int64_t total = 0;
  HttpRequest* r = Http_NewRequest(library);
  for (int i = 0; i < times; ++i) {
    if (Http_SetRequest(r, HTTP_METHOD_GET, url, nullptr, nullptr, HTTP_SEND_11, 0, pipelining,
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

// With pipelining a request may queue behind others on its connection (as
// the scheme handler's requests do); a reused idle connection is then
// checked for the server's close before the request goes out.
void Library(benchmark::State& state, const char* path, int times, int64_t expected,
             int pipelining = 0) {
  Site& site = TheSite();
  if (!site.ok) return state.SkipWithError("nginx or curl is missing");
  auto* library = new HttpLibrary;
  if (!Http_InitLibrary(library)) std::abort();
  StrAtom url = Str_AtomFromCStr(site.Url(path).c_str());
  for (auto _ : state) {
    if (FetchThroughLibrary(library, url, times, pipelining) != expected) {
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
  for (int i = 0; i < times; ++i)
    config += "url = \"" + site.Url(path) + "\"\noutput = \"/dev/null\"\n";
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
  Larkspan(state, "/small.txt", kSmallRequests, kSmallRequests * 21);
}
void BM_SmallKeptAlive_Reference(benchmark::State& state) {
  Curl(state, "/small.txt", kSmallRequests);
}

void BM_LargeBody_Library(benchmark::State& state) {
  Library(state, "/large.bin", 1, kLargeBytes);
}
void BM_SmallKeptAlive_Library(benchmark::State& state) {
  Library(state, "/small.txt", kSmallRequests, kSmallRequests * 21);
}
void BM_SmallKeptAlive_LibraryPipelining(benchmark::State& state) {
  Library(state, "/small.txt", kSmallRequests, kSmallRequests * 21, 1);
}

BENCHMARK(BM_LargeBody_Larkspan)
    ->Name("LargeBody/larkspan")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_Reference)
    ->Name("LargeBody/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_Library)
    ->Name("LargeBody/library")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_Larkspan)
    ->Name("SmallKeptAlive/larkspan")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_Library)
    ->Name("SmallKeptAlive/library")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_LibraryPipelining)
    ->Name("SmallKeptAlive/library_pipelining")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallKeptAlive_Reference)
    ->Name("SmallKeptAlive/reference")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
