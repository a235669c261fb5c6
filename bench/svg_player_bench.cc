// SVG players over the view, on a clock the bench moves: one animation frame
// (40 ms of document time: the tick, layout and paint of what changed) of a
// drawing with eight animated shapes at 240 x 320, and the first complete
// paint of five such drawings opened at once, as a page with five embeds
// has them. librsvg renders the same drawing (still: it plays no
// animation) into a cairo image of that size for the ratio "vs_rsvg",
// measured in the same process.
#include <benchmark/benchmark.h>
#include <librsvg/rsvg.h>

#include <chrono>
#include <functional>
#include <string>

#include "base/mem.h"
#include "port/clock.h"
#include "svg/player.h"
#include "svg/raster/results.h"
#include "svg/tests/render_file.h"
#include "svg/view_machine.h"

namespace {

uint32_t g_ticks = 0;

std::string Drawing() {
  std::string text =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"320\">"
      "<rect width=\"240\" height=\"320\" fill=\"#eeeeff\"/>";
  for (int i = 0; i < 8; ++i) {
    const std::string y = std::to_string(10 + i * 38);
    text += "<rect x=\"0\" y=\"" + y + "\" width=\"40\" height=\"30\" fill=\"#cc2222\" "
            "stroke=\"#222222\" stroke-width=\"2\"><animate attributeName=\"x\" from=\"0\" "
            "to=\"200\" dur=\"" + std::to_string(2 + i) + "s\" repeatCount=\"indefinite\"/></rect>"
            "<circle cx=\"120\" cy=\"" + std::to_string(25 + i * 38) + "\" r=\"12\" fill=\"#22aa44\">"
            "<animateTransform attributeName=\"transform\" type=\"rotate\" from=\"0 120 160\" "
            "to=\"360 120 160\" dur=\"4s\" repeatCount=\"indefinite\"/></circle>";
  }
  return text + "</svg>";
}

struct Bench {
  SvgEngine* engine = nullptr;
  SvgPluginGlobals globals{};
};

Bench& Shared() {
  static Bench bench = [] {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    Mem_InitHeapOverRegions(&region, -1);
    static const PortClockSource clock = {[](void*) { return g_ticks; },
                                          [](void*) { return int64_t(0); }, nullptr, nullptr};
    Port_SetClockSource(&clock);
    Bench b;
    b.engine = Svg_EngineNew();
    Svg_EngineSetPageServices(b.engine, SvgTest_Registry());
    SvgSettings settings;
    Svg_EngineGetSettings(b.engine, &settings);
    settings.words[SVG_SETTING_TEXT_CHARSET] = 31;
    Svg_EngineSetSettings(b.engine, &settings);
    Svg_ViewInstall(b.engine);
    b.globals = SvgPluginGlobals{b.engine, SvgTest_Registry(), 1, nullptr, nullptr};
    return b;
  }();
  return bench;
}

bool Open(SvgPlayer* player, const std::string& text) {
  Bench& b = Shared();
  Svg_PlayerInit(player, &b.globals, 27);
  Svg_PlayerSetWindowSize(player, 240, 320);
  SvgMemorySource* source = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>(text.data()),
                         int32_t(text.size()));
  if (Svg_PlayerOpen(player, &source->base)) return true;
  Svg_SourceRelease(&source->base);
  return false;
}

// Cycles until one whole pass painted at this time.
void Frame(SvgPlayer* player) {
  for (int i = 0; i < 1000; ++i) {
    const int result = Svg_PlayerStep(player);
    if (result == SVG_OUT_OF_TIME) continue;
    if (player->state == SVG_PLAYER_CYCLE) return;
  }
}

void RenderRsvg(const std::string& text) {
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()),
                                                 text.size(), nullptr);
  if (handle == nullptr) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 320);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport = {0, 0, 240, 320};
  rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
}

double SecondsPer(const std::function<void()>& work) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < 0.5) {
    work();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / calls;
}

void FirstPaintOfFive(const std::string& text) {
  SvgPlayer players[5];
  for (SvgPlayer& p : players) Open(&p, text);
  // The plug-ins' timers take turns, a cycle each, until each has
  // completed a pass after its document was attached (built and scanned).
  bool done[5] = {};
  for (int round = 0; round < 100000; ++round) {
    bool all = true;
    for (int i = 0; i < 5; ++i) {
      SvgPlayer& p = players[i];
      if (done[i] || p.presentation == nullptr) continue;
      SvgDocument* document = Svg_PresentationMainDocument(p.presentation);
      const bool attached = document != nullptr && document->attached;
      const int result = Svg_PlayerStep(&p);
      if ((result == 0 || result == SVG_LATER) && attached) done[i] = true;
      all = all && done[i];
    }
    if (all) break;
  }
  for (SvgPlayer& p : players) Svg_PlayerTerm(&p);
}

void BM_AnimationFrame(benchmark::State& state) {
  const std::string text = Drawing();
  SvgPlayer player;
  if (!Open(&player, text)) {
    state.SkipWithError("the drawing did not open");
    return;
  }
  Frame(&player);
  auto frame = [&] {
    g_ticks += 40;
    Frame(&player);
  };
  for (auto _ : state) frame();
  state.counters["vs_rsvg"] = SecondsPer(frame) / SecondsPer([&] { RenderRsvg(text); });
  Svg_PlayerTerm(&player);
}
BENCHMARK(BM_AnimationFrame)->Unit(benchmark::kMillisecond);

void BM_RsvgFrame(benchmark::State& state) {
  const std::string text = Drawing();
  for (auto _ : state) RenderRsvg(text);
}
BENCHMARK(BM_RsvgFrame)->Unit(benchmark::kMillisecond);

void BM_FirstPaintOfFiveEmbeds(benchmark::State& state) {
  const std::string text = Drawing();
  for (auto _ : state) FirstPaintOfFive(text);
  state.counters["vs_rsvg"] = SecondsPer([&] { FirstPaintOfFive(text); }) /
                              SecondsPer([&] {
                                for (int i = 0; i < 5; ++i) RenderRsvg(text);
                              });
}
BENCHMARK(BM_FirstPaintOfFiveEmbeds)->Unit(benchmark::kMillisecond);

}  // namespace
