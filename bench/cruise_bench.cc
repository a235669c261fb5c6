// An Auto-Cruise run over a generated site of 500 linked pages served by
// nginx on a loopback port: every page loaded into the
// offscreen view, its links taken and the page saved as an MHT file into
// the page store; against wget --mirror of the same site in the same run
// ("wget_pages_per_s"). The ratio is ours over wget's.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/mem.h"
#include "crypto/tests/ssl_peer.h"
#include "device/device.h"
#include "engine/instance.h"
#include "html/frame_documents.h"
#include "html/tests/page_hooks.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "offline/archive/page_collector.h"
#include "offline/cruise/cruise_session.h"
#include "port/files.h"

namespace {

// Writes a site, crawls it and sets wget's time beside the crawl's. The benchmark has nginx serve
// the pages and prepares the engine library once; each iteration then gives CruiseOnce a new
// engine and session that follow links from page 0. wget runs in the same iteration with the
// benchmark's timer paused, so a separate clock sums both times and the counters come from those
// sums. kPages sizes the site and is also the count of saved pages a run must reach.
constexpr int32_t kPages = 500;

// The static initialiser runs on the first call only, so later calls find the same 96 MiB heap.
void NeedHeap() {
  static void* heap = [] {
    MemRegion region = {nullptr, 96 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

// mkdtemp overwrites the XXXXXX at the end of its argument, so it gets a writable copy. An empty
// string means failure.
std::string TempFolder(const char* pattern_text) {
  std::string pattern = pattern_text;
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

// Page i links to pages 2i+1, 2i+2 and i+1, with an image shared by all.
void WriteSite(const std::string& folder) {
  for (int32_t i = 0; i < kPages; ++i) {
    std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>";
    page += "<h1>Page " + std::to_string(i) + "</h1><p><img src=\"pic.gif\" width=8 height=8>";
    for (int32_t k = 0; k < 20; ++k)
      page += " Text of the page, sentence " + std::to_string(k) + " of twenty.";
    page += "</p><ul>";
    // The i + 1 link chains all the pages, so each can be reached from page 0. Page 0 links to 1,
    // 2 and 1 again; page 249 links to 499 and 250, with 500 cut off; page 499 has no links.
    for (int32_t next : {2 * i + 1, 2 * i + 2, i + 1})
      if (next < kPages)
        page += "<li><a href=\"p" + std::to_string(next) + ".html\">page " +
                std::to_string(next) + "</a>";
    page += "</ul></body></html>\n";
    std::ofstream(folder + "/p" + std::to_string(i) + ".html") << page;
  }
  static const unsigned char gif[] = {
      0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
      0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
  std::ofstream(folder + "/pic.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(gif), sizeof gif);
}

// One whole run: pages saved, or -1 when a page did not end in time.
int32_t CruiseOnce(const std::string& start_url) {
  EngineInstance engine{};
  if (Eng_InitInstance(&engine) != 1) return -1;
  Html_InstallFrameDocuments(&engine);
  Port_MakeFolder("/store");
  CruiseSession session;
  int32_t saved = 0;
  if (Cruise_InitCrawler(&session, &engine, CRUISE_CACHE_MODE, CRUISE_COLLECTOR_MODE) == 1) {
    StrAtom start = Str_AtomFromCStr(start_url.c_str());
    Cruise_AddStart(&session, start, kPages, CRUISE_IGNORE_EXTERNAL, nullptr);
    Str_AtomRelease(start);
    while (Cruise_NextPage(&session) != nullptr && saved >= 0) {
      // A page that does not start is passed over uncounted, which leaves the total short of
      // kPages.
      if (Cruise_StartLoad(&session) != 0) continue;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      int32_t r = CRUISE_STEP_AGAIN;
      // Each page has ten seconds. Running out leaves r at AGAIN or WAIT, which the test after the
      // loop treats like any other failure.
      while (std::chrono::steady_clock::now() < deadline) {
        r = Cruise_Step(&session);
        if (r != CRUISE_STEP_AGAIN && r != CRUISE_STEP_WAIT) break;
        // Sleeps only when the last step left a wait; otherwise the next step follows at once.
        if (session.job.last_wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      if (r != CRUISE_STEP_DONE) {
        saved = -1;
        break;
      }
      // Numbered by the saves so far, p0.mht to p499.mht; a failed save leaves its number to the
      // next page.
      const std::string path = "/store/p" + std::to_string(saved) + ".mht";
      if (Cruise_SavePage(&session, path.c_str()) == CRUISE_SAVE_DONE) ++saved;
    }
    Cruise_TermCrawler(&session);
  }
  Html_RemoveFrameDocuments(&engine);
  Eng_TermInstance(&engine);
  return saved;
}

void BM_CruiseAgainstWgetMirror(benchmark::State& state) {
  NeedHeap();
  PythonFiles files;
  const std::string root = TempFolder("/tmp/larkspan-cruisebench-root-XXXXXX");
  if (!files.ok() || root.empty() || !Dev_SetRoot(root)) {
    state.SkipWithError("no temporary folders");
    return;
  }
  const std::string site = files.folder() + "/www";
  std::filesystem::create_directory(site);
  WriteSite(site);
  sslpeer::Server server;
  if (!httppeers::StartNginx(files, &server)) {
    state.SkipWithError("nginx did not start");
    return;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  Eng_InitLibrary();
  HtmlTest_InstallPageHooks();
  Arch_InstallPageStore();
  double ours = 0, theirs = 0;
  int32_t pages = 0, runs = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    pages = CruiseOnce(base + "/p0.html");
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    const std::string mirror = TempFolder("/tmp/larkspan-cruisebench-wget-XXXXXX");
    // --mirror skips files that are already up to date, so each run gets an empty folder and
    // fetches everything.
    const std::string command =
        "wget --mirror --no-parent -q -P '" + mirror + "' '" + base + "/p0.html'";
    begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "wget reported a failure\n");
    theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::error_code ignored;
    std::filesystem::remove_all(mirror, ignored);
    // The store is emptied as well, so no run finds pages saved by the one before.
    std::filesystem::remove_all(root + "/store", ignored);
    ++runs;
    state.ResumeTiming();
  }
  Eng_TermLibrary();
  server.Stop();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (pages != kPages) {
    state.SkipWithError("the run did not save every page");
    return;
  }
  state.counters["pages_per_s"] = kPages * runs / ours;
  state.counters["wget_pages_per_s"] = kPages * runs / theirs;
  // Both sides cover the same pages, so the inverse ratio of times is the ratio of speeds: 2 s for
  // ours and 3 s for wget give 1.5.
  state.counters["ratio"] = theirs / ours;
}

BENCHMARK(BM_CruiseAgainstWgetMirror)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
