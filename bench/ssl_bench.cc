// Full TLS 1.0 handshakes per second, small requests per second over a
// resumed session (a new connection each, the request written right after
// the client's Finished) and bulk transfer in MB/s of the SSL client, against
// libssl's client on the same openssl s_server (AES128-SHA, RSA 1024), both
// over loopback. The last lines print our rate divided by the reference's:
// above 1 means ours is faster.
#include <benchmark/benchmark.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "base/mem.h"
#include "crypto/tests/ssl_peer.h"

namespace {

// Sets the SSL client under test against OpenSSL's on three workloads: bare handshakes, small
// requests over resumed sessions, and a large download. The first benchmark to ask for the peer
// starts one server, which the others share. Each iteration opens a fresh socket and runs one
// whole session through OurSession or ReferenceSession. The outcome goes into a counter called
// per_s, which RateReporter files under the case and side read from the benchmark's name, so that
// it can print the ratios once the runs are over.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

constexpr int kBulkBytes = 4 << 20;
constexpr int kSmallBytes = 100;

// One s_server for the whole run, serving a 4 MiB file with -WWW.
struct Peer {
  sslpeer::Server server;
  bool ok = false;
  Peer() {
    const sslpeer::Certs& certs = sslpeer::Certs::Get();
    if (!certs.ok) return;
    std::ofstream(certs.dir + "/bulk.bin", std::ios::binary) << std::string(kBulkBytes, 'z');
    std::ofstream(certs.dir + "/small.txt", std::ios::binary) << std::string(kSmallBytes, 's');
    // s_server looks up the requested path under its working directory, which the child takes from
    // this process, so the move must come before the start.
    if (chdir(certs.dir.c_str()) != 0) return;
    std::vector<std::string> args = sslpeer::OpenSslServer(certs, "AES128-SHA");
    // With -www the server answers with a status page; -WWW makes it send the named file.
    for (std::string& a : args)
      if (a == "-www") a = "-WWW";
    const ::testing::AssertionResult started = server.Start(args);
    if (!started) std::fprintf(stderr, "%s\n", started.message());
    ok = static_cast<bool>(started);
  }
  // The first call starts the server; later ones get the same peer, even when the start failed, so
  // callers check ok first.
  static Peer& Get() {
    static Peer peer;
    return peer;
  }
};

struct Ours {
  SslContext context;
  Ours() {
    Ssl_InitContext(&context, 1);
    SslSuiteConfig config;
    Ssl_GetSuiteConfig(&context, &config);
    config.v3_count = 1;
    config.v3[0] = 16;  // AES128-SHA
    Ssl_SetSuiteConfig(&context, &config);
    // The bench trusts the server as the user would after a prompt.
    Ssl_SetServerCertCallback(
        &context,
        [](SslHandle c, uint32_t bits, CertList*, void*) {
          Ssl_AnswerServerCertPrompt(c, bits, 1);
          return 1;
        },
        nullptr);
  }
};

// One connection of ours: connect, handshake; with a path, GET it and read
// everything. Answers the bytes read, -1 on failure.
int64_t OurSession(Ours& ours, uintptr_t word, const char* path) {
  const int32_t s = sslpeer::Connect(Peer::Get().server.port());
  if (s < 0) return -1;
  SslHandle c = Ssl_NewConnection(&ours.context, 0, "localhost", word);
  Ssl_SetSocket(c, s);
  // total doubles as the status: 0 after a completed handshake, ready to count bytes, or -1, which
  // skips the request.
  int64_t total = sslpeer::Drive(c, s, [&] { return Ssl_RunHandshake(c); }) == 0 ? 0 : -1;
  if (total == 0 && path) {
    const std::string request = std::string("GET /") + path + " HTTP/1.0\r\n\r\n";
    sslpeer::Drive(c, s, [&] { return Ssl_Write(c, request.data(), int32_t(request.size())); });
    static char buffer[16384];
    int32_t n;
    while ((n = sslpeer::Drive(c, s, [&] { return Ssl_Read(c, buffer, sizeof buffer); })) > 0)
      total += n;
  }
  Ssl_Write(c, nullptr, 0);
  Ssl_FreeConnection(c);
  Port_SocketClose(s);
  return total;
}

// With `session` the reference offers it and keeps the one it ends with.
int64_t ReferenceSession(SSL_CTX* ctx, const char* path, SSL_SESSION** session = nullptr) {
  const int32_t s = sslpeer::Connect(Peer::Get().server.port());
  if (s < 0) return -1;
  const int flags = fcntl(s, F_GETFL);
  // Blocking mode lets one SSL_connect, SSL_write or SSL_read call wait for the server, so no
  // retry loop is needed.
  fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, s);
  if (session && *session) SSL_set_session(ssl, *session);
  int64_t total = SSL_connect(ssl) == 1 ? 0 : -1;
  if (total == 0 && session) {
    // The SSL object holds its own reference to the session it was offered, so the old one can go
    // here. SSL_get1_session then takes a reference that outlives SSL_free; the caller releases
    // the last one.
    if (*session) SSL_SESSION_free(*session);
    *session = SSL_get1_session(ssl);
  }
  if (total == 0 && path) {
    const std::string request = std::string("GET /") + path + " HTTP/1.0\r\n\r\n";
    SSL_write(ssl, request.data(), int(request.size()));
    static char buffer[16384];
    int n;
    while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) total += n;
  }
  // OpenSSL counts a session as bad if its connection is freed without a shutdown, and would not
  // resume it.
  SSL_shutdown(ssl);
  SSL_free(ssl);
  Port_SocketClose(s);
  return total;
}

// The reference's settings; with `resume` it keeps sessions for reuse.
SSL_CTX* ReferenceContext(bool resume = false) {
  static SSL_CTX* contexts[2] = {};
  SSL_CTX*& ctx = contexts[resume ? 1 : 0];
  if (!ctx) {
    ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_VERSION);
    // Security level 0 admits TLS 1.0 and the 1024-bit key, which stricter levels can refuse.
    SSL_CTX_set_cipher_list(ctx, "AES128-SHA:@SECLEVEL=0");
    if (!resume) SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Without tickets the reference resumes by session ID from the server's cache.
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
  }
  return ctx;
}

void HandshakeOurs(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  Ours ours;
  // A new word for each connection keeps the cache from matching an earlier session, so every
  // handshake is a full one.
  uintptr_t word = 0;
  for (auto _ : state)
    if (OurSession(ours, ++word, nullptr) < 0) return state.SkipWithError("handshake failed");
  state.counters["per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  Ssl_TermContext(&ours.context);
}

void HandshakeReference(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  for (auto _ : state)
    if (ReferenceSession(ReferenceContext(), nullptr) < 0)
      return state.SkipWithError("handshake failed");
  state.counters["per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Resumed sessions: every connection after the first offers the session of
// the one before (ours through its cache, under one connection word).
void ResumedRequestOurs(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  Ours ours;
  // An unmeasured full handshake that leaves a session in the cache under word 1 for the timed
  // connections.
  if (OurSession(ours, 1, nullptr) < 0) return state.SkipWithError("handshake failed");
  // The answer counts everything read, reply header included, so a good one is at least 100 bytes;
  // -1 and short replies both fail.
  for (auto _ : state)
    if (OurSession(ours, 1, "small.txt") < kSmallBytes)
      return state.SkipWithError("request failed");
  state.counters["per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  Ssl_TermContext(&ours.context);
}

void ResumedRequestReference(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  SSL_CTX* ctx = ReferenceContext(true);
  SSL_SESSION* session = nullptr;
  if (ReferenceSession(ctx, nullptr, &session) < 0) return state.SkipWithError("handshake failed");
  for (auto _ : state)
    if (ReferenceSession(ctx, "small.txt", &session) < kSmallBytes)
      return state.SkipWithError("request failed");
  if (session) SSL_SESSION_free(session);
  state.counters["per_s"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BulkOurs(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  Ours ours;
  int64_t bytes = 0;
  for (auto _ : state) bytes += OurSession(ours, 1, "bulk.bin");
  // Decimal megabytes: one 4 MiB body is 4194304 bytes, about 4.19 here. The time covers
  // connecting and the handshake too.
  state.counters["per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
  Ssl_TermContext(&ours.context);
}

void BulkReference(benchmark::State& state) {
  if (!Peer::Get().ok) return state.SkipWithError("no server");
  int64_t bytes = 0;
  for (auto _ : state) bytes += ReferenceSession(ReferenceContext(), "bulk.bin");
  state.counters["per_s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

// Real time, because part of each session is spent waiting for the server process, which CPU time
// would leave out.
BENCHMARK(HandshakeOurs)->Name("tls1_handshakes/larkspan")->UseRealTime()->MinTime(2.0);
BENCHMARK(HandshakeReference)->Name("tls1_handshakes/reference")->UseRealTime()->MinTime(2.0);
BENCHMARK(ResumedRequestOurs)->Name("tls1_resumed_requests/larkspan")->UseRealTime()->MinTime(2.0);
BENCHMARK(ResumedRequestReference)
    ->Name("tls1_resumed_requests/reference")
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BulkOurs)->Name("tls1_bulk_MB/larkspan")->UseRealTime()->MinTime(2.0);
BENCHMARK(BulkReference)->Name("tls1_bulk_MB/reference")->UseRealTime()->MinTime(2.0);

// Prints, per case, our rate divided by the reference's.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      const auto it = run.counters.find("per_s");
      if (slash == std::string::npos || it == run.counters.end()) continue;
      // For tls1_handshakes/reference/min_time:2.000/real_time the first two slashes sit at 15 and
      // 25, so the side is the 25 - 15 - 1 = 9 letters of "reference". With no second slash the
      // count becomes huge and substr stops at the end of the name.
      rates_[name.substr(0, slash)][name.substr(slash + 1, name.find('/', slash + 1) - slash - 1)] =
          it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Indexing a side that never reported inserts 0, so a case without a reference rate is passed
    // over instead of divided by zero.
    for (auto& [name, sides] : rates_)
      if (sides["reference"] > 0)
        std::printf("ratio %-30s %6.2fx  (%.1f vs %.1f per second)\n", name.c_str(),
                    sides["larkspan"] / sides["reference"], sides["larkspan"], sides["reference"]);
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Peer::Get().server.Stop();
  return 0;
}
