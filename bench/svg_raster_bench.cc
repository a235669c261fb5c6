// The vector rasteriser against cairo in the same run: a 2000-edge path
// filled anti-aliased at 240 x 320, and a small gallery (a stroked polyline
// with miter joins, a dashed line, a radial gradient in a circle), each into
// a 240 x 320 16-bit surface (format 27 here, cairo's RGB16_565 there).
// Every rasteriser benchmark reports "vs_cairo": its time per drawing over
// cairo's for the same drawing, measured in the same process.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "base/mem.h"
#include "imaging/pixel_surface.h"
#include "svg/raster/context.h"

namespace {

// Draws two scenes, one large filled polygon and a small gallery, with the rasteriser in Ours and
// again in Cairo, so that the two times can be divided. LargePath supplies the polygon to both.
// Ours writes its four paths once in its constructor and then passes them to Ras_DrawShape with a
// fresh item, while Cairo builds its paths anew in each drawing. Shapes, widths and colours are
// written out separately on the two sides, so a change to one scene must be made in both or the
// ratio compares different work.
constexpr int32_t kWidth = 240, kHeight = 320;
constexpr int kEdges = 2000;

PixelFormatRegistry* Registry() {
  static PixelFormatRegistry* registry = [] {
    MemRegion region = {nullptr, 26214400};
    // The heap is set up before the registry is initialised, and both happen only once, on the
    // first call. The registry is static, so the pointer stays valid for every surface and context
    // that uses it.
    Mem_InitHeapOverRegions(&region, -1);
    static PixelFormatRegistry r;
    Pix_InitFormatRegistry(&r);
    return &r;
  }();
  return registry;
}

// A star-like closed polygon of kEdges edges whose points swing between two
// radii, so that many edges cross each row.
std::vector<std::pair<double, double>> LargePath() {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < kEdges; ++i) {
    const double angle = 2 * M_PI * i / kEdges;
    // Odd points lie about 110 out and even ones about 60, with a slow swing of 20 added. Point 0
    // is at (180, 160) and point 1 near (230.4, 160.5). Point 71 reaches x of about 246.8, so the
    // shape runs past the right edge of the 240-pixel surface.
    const double r = (i % 2 ? 110.0 : 60.0) + 20 * std::sin(angle * 7);
    points.emplace_back(120 + r * std::cos(angle), 160 + r * std::sin(angle) * 1.3);
  }
  return points;
}

struct Ours {
  PixelSurface surface;
  RasterTarget target;
  RasterContext context;
  // The scale entries are 16.16 fixed point, where 65536 is 1.0. Items hold the address of this
  // matrix, so they must not outlive the object.
  GeoMatrix identity = {65536, 0, 0, 0, 65536, 0};
  GeoPath large, polyline, dashed, circle;
  GeoPathRange large_range, polyline_range, dashed_range, circle_range;

  Ours() {
    Pix_InitSurface(&surface, Registry());
    // Format and size together decide how much memory the pixels take, so both are set before the
    // allocation, and the target is made over the surface after it.
    Pix_SetFormat(&surface, 27);
    Pix_SetSize(&surface, kWidth, kHeight);
    Pix_AllocPixels(&surface);
    Ras_InitTargetWhole(&target, &surface);
    Ras_ContextInit(&context);
    Ras_ContextSetRegistry(&context, Registry());
    const auto points = LargePath();
    Write(&large, &large_range, [&](GeoPathWriter* w) {
      Geo_WriterAddCommand(w, GEO_MOVETO, 0);
      Point(w, points[0].first, points[0].second);
      Geo_WriterAddCommand(w, GEO_LINETO, 0);
      // The one LINETO command covers the 1999 points that follow it, and CLOSEPATH adds the last
      // of the 2000 edges.
      for (size_t i = 1; i < points.size(); ++i) Point(w, points[i].first, points[i].second);
      Geo_WriterAddCommand(w, GEO_CLOSEPATH, 0);
    });
    Write(&polyline, &polyline_range, [&](GeoPathWriter* w) {
      Geo_WriterAddCommand(w, GEO_MOVETO, 0);
      Point(w, 20, 20);
      Geo_WriterAddCommand(w, GEO_LINETO, 0);
      // Eleven segments zigzag between y = 120 and y = 20, from x = 38 at i = 1 to x = 218 at i =
      // 11, giving a sharp join at each inner point.
      for (int i = 1; i < 12; ++i) Point(w, 20 + 18 * i, i % 2 ? 120 : 20);
    });
    Write(&dashed, &dashed_range, [&](GeoPathWriter* w) {
      Geo_WriterAddCommand(w, GEO_MOVETO, 0);
      Point(w, 10, 150);
      Geo_WriterAddCommand(w, GEO_LINETO, 0);
      Point(w, 230, 150);
      Point(w, 230, 170);
      Point(w, 10, 170);
    });
    Write(&circle, &circle_range, [&](GeoPathWriter* w) {
      Geo_WriterAddCommand(w, GEO_MOVETO, 0);
      Point(w, 40, 250);
      Geo_WriterAddCommand(w, GEO_ARC, 0);
      const double arcs[4][2] = {{120, 170}, {200, 250}, {120, 330}, {40, 250}};
      for (const auto& a : arcs) {
        // Each arc takes seven values in SVG order: two radii, rotation, large-arc flag, sweep
        // flag and end point. Four quarter turns start at (40, 250) and go round the centre (120,
        // 250). The flags are scaled by 256 like the lengths, and the lowest point, y = 330, lies
        // below the surface.
        for (double v : {80.0, 80.0, 0.0, 0.0, 1.0, a[0], a[1]})
          Geo_WriterAddValue(w, static_cast<Fx8>(v * 256));
      }
      Geo_WriterAddCommand(w, GEO_CLOSEPATH, 0);
    });
  }
  ~Ours() {
    for (GeoPath* p : {&large, &polyline, &dashed, &circle}) Geo_PathFree(p);
    Ras_ContextTerm(&context);
    // The target was made over the surface, so it is released before the surface's pixels are
    // freed.
    Ras_ReleaseTarget(&target, &surface);
    Pix_FreePixels(&surface);
  }
  static void Point(GeoPathWriter* w, double x, double y) {
    // Coordinates are in 1/256 units and the cast drops the rest: 20.5 becomes 5248, and 10.3
    // becomes 2636 rather than 2636.8.
    Geo_WriterAddValue(w, static_cast<Fx8>(x * 256));
    Geo_WriterAddValue(w, static_cast<Fx8>(y * 256));
  }
  // Sets up the path, lets the callback write into it and closes the range, which must happen
  // before the path and range are drawn.
  static void Write(GeoPath* path, GeoPathRange* range,
                    const std::function<void(GeoPathWriter*)>& write) {
    Geo_PathInit(path);
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, path, range);
    write(&writer);
    Geo_WriterEndRange(&writer);
  }
  RasterDrawItem Item() {
    RasterDrawItem item;
    Ras_ItemInit(&context, &item);
    item.matrix = &identity;
    return item;
  }
  void FillLarge() {
    RasterDrawItem item = Item();
    Ras_SpecSetColor(&item, RAS_FILL, 0x00336699);
    item.fill.opacity = 255;
    item.fill.anti_alias = 1;
    item.fill.fill_rule_mask = -1;
    Rect out;
    Ras_DrawShape(&item, &large, &large_range, &target, 1, &out);
  }
  void Gallery() {
    static const Fx8 dashes[2] = {10 * 256, 5 * 256};
    static const GradientStop stops[2] = {{0x00FFFFA0, 0}, {0x00006020, 65536}};
    Rect out;
    RasterDrawItem item = Item();
    Ras_SpecSetColor(&item, RAS_STROKE, 0x00204080);
    item.stroke.opacity = 255;
    item.stroke.anti_alias = 1;
    item.style = kRasDefaultStroke;
    item.style.width = 5 * 256;
    Ras_DrawShape(&item, &polyline, &polyline_range, &target, 1, &out);
    // The same item is reused with a new width and dashes, so the solid polyline has to be drawn
    // before this point. The dash lengths are 10 on and 5 off, in 1/256 units.
    item.style.width = 4 * 256;
    item.style.dashes = dashes;
    item.style.dash_count = 2;
    Ras_DrawShape(&item, &dashed, &dashed_range, &target, 1, &out);
    RasterDrawItem disc = Item();
    const GeoPoint centre = {120 * 256, 250 * 256}, focal = {140 * 256, 250 * 256};
    Ras_SpecSetRadialGradient(&disc, RAS_FILL, 0, stops, 2, &centre, 80 * 256, &focal, &identity);
    disc.fill.opacity = 255;
    disc.fill.anti_alias = 1;
    disc.fill.fill_rule_mask = -1;
    Ras_DrawShape(&disc, &circle, &circle_range, &target, 1, &out);
  }
};

// Members are initialised in the order declared, so surface must stay above cr, which is created
// from it.
struct Cairo {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  std::vector<std::pair<double, double>> points = LargePath();
  ~Cairo() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void FillLarge() {
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
    cairo_close_path(cr);
    // These are the bytes of 0x336699 over 255: 51, 102 and 153 give 0.2, 0.4 and 0.6.
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    // The outline goes round its centre once without crossing itself, so the even-odd rule would
    // fill the same area.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  void Gallery() {
    cairo_new_path(cr);
    cairo_move_to(cr, 20, 20);
    for (int i = 1; i < 12; ++i) cairo_line_to(cr, 20 + 18 * i, i % 2 ? 120 : 20);
    cairo_set_source_rgb(cr, 0.125, 0.25, 0.5);
    cairo_set_line_width(cr, 5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // The context keeps its dash setting between calls, so without this reset the polyline would
    // be dashed from the second Gallery call on.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
    const double dashes[2] = {10, 5};
    cairo_move_to(cr, 10, 150);
    cairo_line_to(cr, 230, 150);
    cairo_line_to(cr, 230, 170);
    cairo_line_to(cr, 10, 170);
    cairo_set_line_width(cr, 4);
    cairo_set_dash(cr, dashes, 2, 0);
    cairo_stroke(cr);
    // The inner circle has radius 0 at the focal point and the outer one is the disc itself,
    // matching the focal and centre points in Ours::Gallery.
    cairo_pattern_t* g = cairo_pattern_create_radial(140, 250, 0, 120, 250, 80);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 0.625);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0.375, 0.125);
    // cairo_stroke has emptied the path, so the arc starts an outline of its own instead of being
    // joined to the dashed line.
    cairo_arc(cr, 120, 250, 80, 0, 2 * M_PI);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    // The context holds its own reference while the pattern is its source, so this drops only the
    // one taken at creation.
    cairo_pattern_destroy(g);
  }
};

// Seconds per call of a drawing, over enough calls to take 0.2 s.
double SecondsPer(const std::function<void()>& draw) {
  using Clock = std::chrono::steady_clock;
  int calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Elapsed time starts at zero, so at least one call is made and the division below is never by
  // zero.
  while (elapsed < 0.2) {
    draw();
    ++calls;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return elapsed / calls;
}

void BM_FillLargePath(benchmark::State& state) {
  Ours ours;
  Cairo cairo;
  for (auto _ : state) ours.FillLarge();
  state.counters["vs_cairo"] =
      SecondsPer([&] { ours.FillLarge(); }) / SecondsPer([&] { cairo.FillLarge(); });
}
BENCHMARK(BM_FillLargePath)->Unit(benchmark::kMicrosecond);

void BM_CairoFillLargePath(benchmark::State& state) {
  Cairo cairo;
  for (auto _ : state) cairo.FillLarge();
}
BENCHMARK(BM_CairoFillLargePath)->Unit(benchmark::kMicrosecond);

void BM_Gallery(benchmark::State& state) {
  Ours ours;
  Cairo cairo;
  for (auto _ : state) ours.Gallery();
  state.counters["vs_cairo"] =
      SecondsPer([&] { ours.Gallery(); }) / SecondsPer([&] { cairo.Gallery(); });
}
BENCHMARK(BM_Gallery)->Unit(benchmark::kMicrosecond);

void BM_CairoGallery(benchmark::State& state) {
  Cairo cairo;
  for (auto _ : state) cairo.Gallery();
}
BENCHMARK(BM_CairoGallery)->Unit(benchmark::kMicrosecond);

}  // namespace
