// Loading a generated 2 MB SVG document: the SVG loader (conversion, the
// SAX parser in unbounded slices, every element made and set up) against
// librsvg loading the same bytes (rsvg_handle_new_from_data) in the same
// run. Reports MB/s and "vs_rsvg": our time over librsvg's.
#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/mem.h"
#include "svg/loader.h"
#include "svg/requests.h"

namespace {

// Times the load of one generated document, from raw bytes to a finished parse, through LoadOurs
// and through LoadRsvg. BM_LoadSvg needs the heap set up first, then tries both loaders once, runs
// LoadOurs in the timed loop and takes the ratio from two separate SecondsPer runs. The document
// text is built once and shared by both benchmarks. The Loader's context is reused from load to
// load, while the tree store, queue, source and parse record are made and released inside each
// one.
bool HeapReady() {
  static bool ready = [] {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

// Groups of shapes, paths, text and gradients, about 2 MB.
const std::string& Document() {
  static const std::string text = [] {
    std::string out =
        "<?xml version='1.0' encoding='UTF-8'?>\n<svg xmlns='http://www.w3.org/2000/svg' "
        "xmlns:xlink='http://www.w3.org/1999/xlink' width='1000' height='1000' "
        "viewBox='0 0 1000 1000'>\n<defs><linearGradient id='g'><stop offset='0' "
        "stop-color='#f00'/><stop offset='1' stop-color='blue'/></linearGradient></defs>\n";
    // The size is checked before each group, so the last group is finished whole and the text ends
    // a little above 2097152 bytes.
    for (int i = 0; out.size() < 2 * 1024 * 1024; ++i) {
      // The remainder keeps coordinates within 0 to 996, inside the 1000-unit view box, while the
      // id below uses i itself and stays unique: i = 1000 gives n = 3 but id g1000.
      std::string n = std::to_string(i % 997);
      out += "<g id='g" + std::to_string(i) + "' transform='translate(" + n + ",3) rotate(" + n +
             ")' fill='url(#g)' stroke='#123456' stroke-width='1.5'>\n";
      out += " <rect x='" + n + "' y='10' width='20' height='30' rx='2'/>\n";
      out += " <circle cx='" + n + "' cy='5' r='7.25' opacity='0.5'/>\n";
      out += " <path d='M" + n + " 10 L 20.5 30 C 1 2 3 4 5 6 Q 7 8 9 10 Z m 3 3 h 10 v 10 z'/>\n";
      out += " <polygon points='0,0 10," + n + " 20,0 15.5,12'/>\n";
      out += " <text x='5' y='" + n + "' font-size='12'>Label " + n + "</text>\n";
      out += "</g>\n";
    }
    return out + "</svg>\n";
  }();
  return text;
}

bool LoadOurs(const std::string& text, SvgLoaderContext* loader) {
  TreeStore store{};
  Coll_TreeInit(&store);
  SvgHandleList queue{};
  Svg_HandleListInit(Svg_RequestClass(), &queue, &store);
  SvgMemorySource* source = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                         int32_t(text.size()));
  SvgParseRecord* record = Svg_ParseRecordNew(loader, 1);
  SvgParseHost host{&queue, nullptr, nullptr, nullptr};
  SvgDeadline deadline;
  // Without a time limit a single Svg_ParseStep call is expected to reach the end; if it stops
  // short, the state is not SVG_PARSE_FINISHED and the load counts as failed.
  Svg_DeadlineStart(&deadline, kSvgNoTimeLimit);
  int result = Svg_ParseStep(record, loader, &host, &deadline, &source->base);
  bool ok = result == 0 && record->state == SVG_PARSE_FINISHED && !record->error_reported;
  // The result is read from the record before this frees it. The queue was initialised over the
  // store, so it is freed before the store is terminated.
  Svg_ParseRecordFree(loader, record);
  Svg_SourceRelease(&source->base);
  Svg_HandleListFree(&queue);
  Coll_TreeTerm(&store);
  return ok;
}

bool LoadRsvg(const std::string& text) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()),
                                                 gsize(text.size()), &error);
  if (error) g_error_free(error);
  if (handle == nullptr) return false;
  g_object_unref(handle);
  return true;
}

// Runs at least 0.5 s and at least two calls: a load of 0.7 s runs twice and gives 1.4 / 2 = 0.7.
double SecondsPer(const std::function<void()>& load) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 0.5 || calls < 2) {
    load();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / calls;
}

struct Loader {
  SvgSettings settings{};
  SvgLoaderContext context{};
  Loader() {
    Svg_SettingsDefaults(&settings);
    settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
    Svg_LoaderInit(&context);
    Svg_LoaderSetSettings(&context, &settings);
  }
  ~Loader() { Svg_LoaderTerm(&context); }
};

void BM_LoadSvg(benchmark::State& state) {
  if (!HeapReady()) {
    state.SkipWithError("no heap");
    return;
  }
  Loader loader;
  const std::string& text = Document();
  // A loader that gave up early would look fast, so both must accept the document before anything
  // is timed.
  if (!LoadOurs(text, &loader.context) || !LoadRsvg(text)) {
    state.SkipWithError("the document did not load");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(LoadOurs(text, &loader.context));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  state.counters["vs_rsvg"] = SecondsPer([&] { LoadOurs(text, &loader.context); }) /
                              SecondsPer([&] { LoadRsvg(text); });
}
BENCHMARK(BM_LoadSvg)->Unit(benchmark::kMillisecond);

void BM_RsvgLoad(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) benchmark::DoNotOptimize(LoadRsvg(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_RsvgLoad)->Unit(benchmark::kMillisecond);

}  // namespace
