// Rapid-Render against full HTML in the whole program on a headless
// 480 x 640 screen: a page of 40 images from a loopback server that takes
// 100 ms to send each image (one image at a time, as a slow handset link
// would). BM_FirstPaint/<mode> reports the time to the first laid-out
// screen of the page ("first_paint_ms") and to the page shown in full with
// every image ("complete_ms"); the Rapid-Render row also reports its first
// paint as a ratio of the full mode's ("ratio_to_full", run after it).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/program_browser.h"
#include "engine/browsing_modes.h"
#include "markup/browsing_modes.h"

namespace {

constexpr int kImages = 40;

const char kServer[] = R"(
import http.server, socketserver, sys, threading, time
port, folder = int(sys.argv[1]), sys.argv[2]
link = threading.Lock()
class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        if self.path.endswith('.png'):
            with link:
                time.sleep(0.1)
        super().do_GET()
    def log_message(self, *args):
        pass
class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
Server(('127.0.0.1', port), Handler).serve_forever()
)";

struct SlowSite {
  std::string folder;
  sslpeer::Server server;
  bool ok = false;
  SlowSite() {
    char pattern[] = "/tmp/larkspan-modesbench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    std::string page = "<html><head><title>Pictures</title></head><body><h3>Pictures</h3>\n";
    for (int i = 0; i < kImages; ++i) {
      page += "<p>Picture " + std::to_string(i) + " <img src=p" + std::to_string(i) +
              ".png alt='picture " + std::to_string(i) + "'></p>\n";
    }
    page += "</body></html>\n";
    std::ofstream(folder + "/pictures.html") << page;
    std::string make = "cd " + folder + " && convert -size 60x40 xc:#3060c0 p0.png";
    for (int i = 1; i < kImages; ++i) make += " && cp p0.png p" + std::to_string(i) + ".png";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0) return;
    std::ofstream(folder + "/server.py") << kServer;
    ok = static_cast<bool>(server.Start({"python3", folder + "/server.py", "{port}", folder}));
  }
  ~SlowSite() {
    server.Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

double g_full_first_paint = 0;

void BM_FirstPaint(benchmark::State& state) {
  const auto mode = int32_t(state.range(0));
  SlowSite site;
  if (!site.ok) {
    state.SkipWithError("the slow server did not start");
    return;
  }
  bench_program::Browser browser;
  if (!browser.ok()) {
    state.SkipWithError("the program did not start");
    return;
  }
  EngineView* v = Shell_GetMainFrame()->GetActiveView();
  Frm_SetViewLayoutMode(GetBrowserCore()->GetEngineInstance(), v, mode);
  const std::string url = "http://127.0.0.1:" + std::to_string(site.server.port()) +
                          "/pictures.html";
  double first = -1, complete = -1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto since = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count();
    };
    Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str()));
    first = complete = -1;
    while (since() < 60000 && complete < 0) {
      Drv_Advance(10);
      FrameRecord* f = v->root;
      StrAtom shown = Frm_GetDocumentUrl(f);
      const bool this_page = shown && url == Str_AtomText(shown);
      if (this_page && first < 0 && Frm_GetViewport(f)->document_height > 0) first = since();
      if (this_page && f->layout_mode == DOC_MODE_FULL && Html_FrameDocumentBuilt(f) &&
          (f->flags & FRAME_FINISHED) && v->pending_loads == 0 && Html_FrameImagesSettled(f))
        complete = since();
    }
  }
  if (complete < 0) {
    state.SkipWithError("the page was not shown in full within 60 s");
    return;
  }
  state.counters["first_paint_ms"] = first;
  state.counters["complete_ms"] = complete;
  if (mode == DOC_MODE_FULL) g_full_first_paint = first;
  if (mode == DOC_MODE_RAPID && g_full_first_paint > 0)
    state.counters["ratio_to_full"] = first / g_full_first_paint;
  state.SetLabel(mode == DOC_MODE_FULL ? "full" : "rapid-render");
}
BENCHMARK(BM_FirstPaint)
    ->Arg(DOC_MODE_FULL)
    ->Arg(DOC_MODE_RAPID)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
