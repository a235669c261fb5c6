// The adwaita reference icons of librsvg2-tests drawn at 48 x 48, and the
// five largest files of its svg1.1 reftests without filters, images or
// entities at 480 x 640: the engine reads
// each file, builds its render tree, lays it out and paints it into a
// 16-bit surface; librsvg reads it and renders it into a cairo ARGB32 image
// surface. One iteration draws every file of the set; "vs_rsvg" is the
// engine's time over librsvg's, measured in the same process.
#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "imaging/pixel_surface.h"
#include "svg/tests/render_file.h"

namespace {

const char kFixtures[] = "/usr/libexec/installed-tests/RSVG/fixtures/reftests/";

struct FileSet {
  std::vector<std::string> texts;
  int32_t width, height;
};

// The .svg files of a folder, all, or the largest few.
FileSet Read(const char* folder, size_t largest, int32_t width, int32_t height) {
  static bool heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  (void)heap;
  FileSet set{{}, width, height};
  std::vector<std::string> names;
  const std::string path = std::string(kFixtures) + folder;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".svg") == 0) names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in(path + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    set.texts.push_back(text.str());
  }
  if (largest > 0) {
    // What both draw: no filters or images (the engine draws neither), no
    // entities (the tests' document builder stops at them).
    auto other = [](const std::string& text) {
      return text.find("<filter") != std::string::npos ||
             text.find("<image") != std::string::npos ||
             text.find("<!ENTITY") != std::string::npos;
    };
    set.texts.erase(std::remove_if(set.texts.begin(), set.texts.end(), other), set.texts.end());
  }
  if (largest > 0 && set.texts.size() > largest) {
    std::sort(set.texts.begin(), set.texts.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    set.texts.resize(largest);
  }
  return set;
}

const FileSet& Icons() {
  static FileSet set = Read("adwaita", 0, 48, 48);
  return set;
}
const FileSet& LargeFiles() {
  static FileSet set = Read("svg1.1", 5, 480, 640);
  return set;
}

void DrawOurs(const FileSet& set) {
  for (const std::string& text : set.texts) {
    PixelSurface surface;
    Pix_InitSurface(&surface, SvgTest_Registry());
    SvgTest_RenderText(text, set.width, set.height, &surface);
    Pix_FreePixels(&surface);
  }
}

void DrawRsvg(const FileSet& set) {
  for (const std::string& text : set.texts) {
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()),
                                                   text.size(), nullptr);
    if (handle == nullptr) continue;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, set.width, set.height);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport = {0, 0, double(set.width), double(set.height)};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
  }
}

double SecondsPer(const std::function<void()>& draw) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 0.5) {
    draw();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / calls;
}

void Measure(benchmark::State& state, const FileSet& set) {
  if (set.texts.empty()) {
    state.SkipWithError("librsvg2-tests is not installed");
    return;
  }
  for (auto _ : state) DrawOurs(set);
  state.counters["files"] = double(set.texts.size());
  state.counters["vs_rsvg"] =
      SecondsPer([&] { DrawOurs(set); }) / SecondsPer([&] { DrawRsvg(set); });
}

void BM_AdwaitaIcons(benchmark::State& state) { Measure(state, Icons()); }
BENCHMARK(BM_AdwaitaIcons)->Unit(benchmark::kMillisecond);

void BM_RsvgAdwaitaIcons(benchmark::State& state) {
  for (auto _ : state) DrawRsvg(Icons());
}
BENCHMARK(BM_RsvgAdwaitaIcons)->Unit(benchmark::kMillisecond);

void BM_LargestTestFiles(benchmark::State& state) { Measure(state, LargeFiles()); }
BENCHMARK(BM_LargestTestFiles)->Unit(benchmark::kMillisecond);

void BM_RsvgLargestTestFiles(benchmark::State& state) {
  for (auto _ : state) DrawRsvg(LargeFiles());
}
BENCHMARK(BM_RsvgLargestTestFiles)->Unit(benchmark::kMillisecond);

}  // namespace
