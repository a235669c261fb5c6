// The SVG attribute grammars over the path data and transform lists of the
// installed icon themes (adwaita-icon-theme's symbolic icons, hicolor's
// scalable icons), in bytes per second, beside a plain reader of the same
// text with the C library's strtod (numbers split at white space, commas and
// command letters): the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "svg/grammar.h"
#include "svg/raster/path.h"

namespace {

namespace fs = std::filesystem;

struct Values {
  std::vector<std::string> paths, transforms;
  size_t path_bytes = 0, transform_bytes = 0;
};

// Every value of attribute `name` in a file's text (plain search for
// name="...", which the icons' markup allows).
void Collect(const std::string& text, const std::string& name, std::vector<std::string>* out,
             size_t* bytes) {
  const std::string key = " " + name + "=\"";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t start = at + key.size();
    const size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    out->push_back(text.substr(start, end - start));
    *bytes += end - start;
  }
}

const Values& Data() {
  static const Values values = [] {
    Values v;
    const char* roots[] = {"/usr/share/icons/Adwaita", "/usr/share/icons/hicolor/scalable"};
    std::vector<fs::path> files;
    for (const char* root : roots) {
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(root, error);
           !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".svg") files.push_back(it->path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      Collect(text, "d", &v.paths, &v.path_bytes);
      Collect(text, "transform", &v.transforms, &v.transform_bytes);
    }
    return v;
  }();
  return values;
}

bool HeapReady() {
  static const bool ready = [] {
    static MemRegion region = {nullptr, 64 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

template <typename Parser>
void ParseAll(benchmark::State& state, const std::vector<std::string>& values, size_t bytes,
              Parser parser) {
  if (!HeapReady() || values.empty()) {
    state.SkipWithError("no icon themes or no engine heap");
    return;
  }
  GeoPath path;
  Geo_PathInit(&path);
  for (auto _ : state) {
    for (const std::string& value : values) {
      GeoPathRange range;
      GeoPathWriter writer;
      Geo_WriterBegin(&writer, &path, &range);
      int32_t clamps;
      benchmark::DoNotOptimize(
          parser(value.data(), static_cast<int32_t>(value.size()), &writer, &clamps));
      Geo_WriterEnd(&writer);
    }
    // Keep the path's arrays from growing across iterations.
    Coll_GrowArrayClear(&path.commands);
    Coll_GrowArrayClear(&path.values);
  }
  Geo_PathFree(&path);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// The reference: every number of the text through strtod.
void StrtodAll(benchmark::State& state, const std::vector<std::string>& values, size_t bytes) {
  std::vector<double> numbers;
  for (auto _ : state) {
    for (const std::string& value : values) {
      const char* p = value.c_str();
      while (*p) {
        if (std::strchr("0123456789.-+", *p) == nullptr) {
          ++p;
          continue;
        }
        char* end;
        numbers.push_back(std::strtod(p, &end));
        p = end > p ? end : p + 1;
      }
    }
    benchmark::DoNotOptimize(numbers.data());
    numbers.clear();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void PathData_larkspan(benchmark::State& state) {
  ParseAll(state, Data().paths, Data().path_bytes, Svg_ParsePathData);
}
void PathData_reference(benchmark::State& state) {
  StrtodAll(state, Data().paths, Data().path_bytes);
}
void Transforms_larkspan(benchmark::State& state) {
  ParseAll(state, Data().transforms, Data().transform_bytes, Svg_ParseTransformList);
}
void Transforms_reference(benchmark::State& state) {
  StrtodAll(state, Data().transforms, Data().transform_bytes);
}
BENCHMARK(PathData_larkspan)->Name("PathData/larkspan");
BENCHMARK(PathData_reference)->Name("PathData/reference");
BENCHMARK(Transforms_larkspan)->Name("Transforms/larkspan");
BENCHMARK(Transforms_reference)->Name("Transforms/reference");

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
