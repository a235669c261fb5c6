// A 50 MB file from a loopback nginx saved to a device file by both of the
// browser's roads (the engine's download manager, and the job behind the
// progress dialog, one 8 KB read per step), each against wget saving the
// same URL in the same run. Wall time (wget works in a process of its own):
// the server's and the disk's work are in both figures. Skips when nginx or
// wget is missing.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/mem.h"
#include "device/device.h"
#include "engine/download_events.h"
#include "engine/instance.h"
#include "engine/content_dispatch.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/views.h"
#include "net/tests/http_peers.h"
#include "port/ui/ui_table.h"
#include "shell/dialogs/download_job.h"

// Declared outside the unnamed namespace so that it names the C library's variable; wget is
// started with this environment.
extern char** environ;

namespace {

constexpr int64_t kBytes = 50 * 1024 * 1024;

// One device folder, web server, engine and download manager shared by all the benchmarks. The
// constructor returns at the first step that fails, leaving ok false, which BM_Save turns into a
// skip.
struct Site {
  PythonFiles files;
  sslpeer::Server server;
  std::string root;
  UiPlatformTable table = {};
  EngineInstance engine;
  DownloadManager manager = {};
  bool ok = false;
  Site() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    char pattern[] = "/tmp/larkspan-downloads-bench-XXXXXX";
    // mkdtemp rewrites the X's in place, so pattern must be a writable array. root is set only
    // after both calls succeed, and the destructor removes nothing while it is empty.
    if (!mkdtemp(pattern) || !Dev_SetRoot(pattern)) return;
    root = pattern;
    std::filesystem::create_directories(root + "/files");
    if (!httppeers::StartNginx(files, &server)) return;
    std::string body(size_t(kBytes), '\0');
    // A fixed seed gives the same bytes on each run; the top byte of each step is used.
    uint32_t x = 7;
    for (char& c : body) {
      x = x * 1103515245u + 12345u;
      c = char(x >> 24);
    }
    files.Write("www/big.bin", body);
    Eng_InitLibrary();
    if (!Eng_InitInstance(&engine)) return;
    engine.ui_tables[0] = &table;
    if (!Dl_InitManager(&manager, &engine)) return;
    DownloadRule rule;
    Dl_InitHandlerRecord(&rule, DL_RULE_EXPLICIT, DL_ANY_TYPE, "");
    const CellRef explicit_rule = Dl_AddRule(&manager, &rule);
    Dl_FiniHandlerRecord(&rule);
    // Zero means that no rule was added, and then the site is not usable.
    ok = explicit_rule != 0;
  }
  ~Site() {
    if (!root.empty()) std::filesystem::remove_all(root);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin"; }
  // Gives -1 for a missing file, which can never equal kBytes.
  int64_t SavedBytes(const char* name) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(root + "/files/" + name, error);
    return error ? -1 : int64_t(size);
  }

  // The host's side of the manager's notices: start, name the file at the
  // type notice, write what came.
  void Drain() {
    while (Eng_GetMessageCount(&engine) > 0) {
      EngineMessage* m = Eng_PopMessage(&engine, 0);
      if (m == nullptr) return;
      MessageAnswer answer;
      // The answer starts from its preset, is changed only for this manager's jobs, and is then
      // passed on with the message to the default handler.
      Eng_PresetAnswer(m, &answer);
      const CellRef job = Dl_NoticeJob(m);
      if (Dl_NoticeManager(m) == &manager && job != 0) {
        if (m->type == DL_EVENT_START) answer.words[0] = 1;
        // The path is set only when the job has none, so a repeated type notice changes nothing.
        if (m->type == DL_EVENT_TYPE && Dl_GetJobFilePath(&manager, job) == nullptr)
          Dl_SetJobFilePath(&manager, job, "/manager.bin");
        if ((m->type == DL_EVENT_DATA || m->type == DL_EVENT_DONE) &&
            Dl_GetJobFilePath(&manager, job) != nullptr)
          Dl_WriteJobData(&manager, job, 0x7FFFFFFF);
      }
      Eng_DefaultHandleMessage(&engine, m, &answer);
    }
  }
  // Queues one job, then alternates between answering notices, running the engine and servicing
  // jobs until all is quiet. Success means the saved file has the full size.
  bool ByManager() {
    StrAtom url = Str_AtomFromCStr(Url().c_str());
    const CellRef job = Dl_NewJob(&manager, url, nullptr);
    Str_AtomRelease(url);
    if (job == 0 || Dl_QueueJob(&manager, job, 0) != 0) return false;
    for (;;) {
      Drain();
      Eng_RunEngine(&engine);
      Dl_ServiceJobs(&manager, nullptr, nullptr);
      Drain();
      // Zero counts are not enough: a data or done notice still in the queue may have bytes to
      // write, and a job may still be stopping.
      if (manager.running_count == 0 && manager.waiting_count == 0 &&
          Eng_GetMessageCount(&engine) == 0) {
        bool stopping = false;
        for (CellRef c = Dl_FirstJob(&manager); c != 0; c = Dl_NextJob(&manager, c))
          stopping = stopping || Dl_GetJobState(&manager, c) == DL_STATE_STOPPING;
        if (!stopping) break;
      }
    }
    // One more service pass, then the first job is removed until none is left, so the next
    // iteration starts with an empty list.
    Dl_ServiceJobs(&manager, nullptr, nullptr);
    while (const CellRef left = Dl_FirstJob(&manager)) Dl_RemoveJob(&manager, left);
    return SavedBytes("manager.bin") == kBytes;
  }
  bool ByProgressJob() {
    // The job makes its file new, as the save dialog leaves it.
    std::filesystem::remove(root + "/files/progress.bin");
    DownloadRequest request;
    request.url = Str_AtomFromCStr(Url().c_str());
    CDownloadJob* job =
        CDownloadJob::Create(&engine.http_handler.library, "/progress.bin", request);
    // This function's reference to the url is dropped before the null check, so both outcomes
    // release it.
    Str_AtomRelease(request.url);
    if (job == nullptr) return false;
    // -2 means there is more to do. Any other value ends the loop, and job->error then tells
    // success from failure.
    while (CDownloadJob::Step(job) == -2) {
    }
    const bool done = job->error == DLJOB_OK;
    CDownloadJob::Destroy(job);
    return done && SavedBytes("progress.bin") == kBytes;
  }
  bool ByWget() {
    const std::string out = root + "/wget.bin";
    const std::string url = Url();
    // The array holds pointers into out and url, so both strings must live until the spawn; the
    // null marks its end.
    const char* argv[] = {"wget", "-q", "-O", out.c_str(), url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "wget", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return false;
    int status = 0;
    // The exit status means something only if the process ended by itself, so that is tested
    // first.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return false;
    std::error_code error;
    return int64_t(std::filesystem::file_size(out, error)) == kBytes && !error;
  }
};

// Built on first use and kept for the process, so the server and the engine start before any timed
// loop.
Site& TheSite() {
  static Site site;
  return site;
}

// The road is a template argument, so one body times all three and they share the same size check
// and throughput figure.
template <bool (Site::*kRoad)()>
void BM_Save(benchmark::State& state) {
  Site& site = TheSite();
  if (!site.ok) return state.SkipWithError("nginx is missing or the engine did not start");
  for (auto _ : state) {
    if (!(site.*kRoad)()) return state.SkipWithError("the file did not arrive whole");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Save, &Site::ByManager)
    ->Name("save_50mb_manager/larkspan")->UseRealTime()->Unit(benchmark::kMillisecond);
// wget is registered under both prefixes, so that each of the browser's roads has a reference with
// a matching name.
BENCHMARK_TEMPLATE(BM_Save, &Site::ByWget)
    ->Name("save_50mb_manager/reference")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, &Site::ByProgressJob)
    ->Name("save_50mb_progress/larkspan")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, &Site::ByWget)
    ->Name("save_50mb_progress/reference")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
