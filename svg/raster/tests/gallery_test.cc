// The gallery: strokes, joins, caps, dashes, fill rules, curves, gradients,
// an image, opacity and text drawn into format-27 surfaces and written as
// PNG files, each compared with rsvg-convert's render of the same shape as
// SVG. Tolerance: +-8 per channel, that is one step of the surface's 5-bit
// channels once both sides are reduced to them; pixels on an edge of the reference (a 3x3 neighbour
// more than 24 away) may differ, since the rasteriser smooths edges only
// horizontally, up to 60% of them; elsewhere at most 4 pixels. A failing
// case leaves its difference image (red: a mismatch off the edges, orange:
// on them) beside the two renders. Every case is also drawn into four
// strips of one surface, which must give the very same pixels.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "svg/raster/context.h"
#include "svg/raster/tests/raster_support.h"

namespace {

// Draws each table entry twice with one rasteriser context and checks the pixels against a second,
// independent SVG renderer. The test body makes a temporary folder and a Gallery, runs the case's
// draw function on one full target and then on four strips, and expects equal bytes. It then
// writes out the surface and the case's SVG, has rsvg-convert render the SVG, and sorts pixels
// into edge and off-edge before counting mismatches. The source image must be set in the Gallery
// before drawing and saved as source.png before rsvg-convert runs, because the image case needs
// both.
constexpr int32_t kSize = 64;
// Only kTolerance / 8 enters the comparison, so any value from 8 to 15 would allow the same single
// level.
constexpr int kTolerance = 8;
// Compared with widened 5-bit values, whose steps are 8 or 9. Levels 0 and 3 widen to 0 and 24 and
// make no edge; levels 1 and 4 widen to 8 and 33, differ by 25 and do.
constexpr int kEdgeContrast = 24;
// A share of the edge pixels, not of the picture: with 100 edge pixels, 60 may miss and 61 fail.
constexpr double kEdgeShare = 0.6;
// An absolute count over the 4096 pixels of a case, whatever its shape covers.
constexpr int kOffEdgeBudget = 4;

struct Gallery;
using DrawFn = std::function<void(Gallery&, const RasterTarget*, int32_t)>;

// One picture described twice, as SVG text and as calls, so a coordinate or colour changed in one
// must be changed in the other.
struct GalleryCase {
  // Serves as test name and file name and stands inside single quotes in shell commands, so it
  // must be unique and keep to letters, digits and underscores.
  const char* name;
  const char* svg;  // the body of a 64 x 64 SVG document
  // Runs twice on the same Gallery, with one target and then with four, so it must set up its own
  // items each time and rely on nothing left by the first run.
  DrawFn draw;
};

// One rasteriser context for a case; paths and stops live with it.
struct Gallery {
  RasterContext context;
  // 1.0 is 65536 in the matrix's 16.16 numbers. Items point at this member, so the Gallery has to
  // outlive them.
  GeoMatrix identity = {65536, 0, 0, 0, 65536, 0};
  std::string folder;
  // Borrowed from the test body, which sets it before the first draw; null until then.
  Canvas* image = nullptr;

  // The memory switch goes on before the context is set up, so that the setup runs under it too.
  Gallery() {
    Mem_SetMoveOnAllocate(1);  // an address kept across an allocation shows at once
    Ras_ContextInit(&context);
    Ras_ContextSetRegistry(&context, TestRegistry());
  }
  // The context is torn down while blocks still move, and only then is the switch put back, so
  // later tests start with it off.
  ~Gallery() {
    Ras_ContextTerm(&context);
    Mem_SetMoveOnAllocate(0);
  }

  RasterDrawItem Item() {
    RasterDrawItem item;
    Ras_ItemInit(&context, &item);
    item.matrix = &identity;
    return item;
  }
  // A rule of -1 goes with SVG's nonzero and 1 with evenodd, as the fill_rules case shows. Opacity
  // is reset to 255 here, so a caller who wants less must set it afterwards.
  static void Fill(RasterDrawItem* item, uint32_t colour, int32_t rule = -1) {
    Ras_SpecSetColor(item, RAS_FILL, colour);
    item->fill.opacity = 255;
    item->fill.anti_alias = 1;
    item->fill.fill_rule_mask = rule;
  }
  static void Stroke(RasterDrawItem* item, uint32_t colour, double width, int32_t join = 0,
                     int32_t cap = 0) {
    Ras_SpecSetColor(item, RAS_STROKE, colour);
    item->stroke.opacity = 255;
    item->stroke.anti_alias = 1;
    // Starts again from the default style, which drops dashes and offset left by an earlier stroke
    // on the same item. Dashes must therefore be set after this call, never before.
    item->style = kRasDefaultStroke;
    item->style.width = F(width);
    item->style.join = join;
    item->style.cap = cap;
  }
  // A failed draw is reported without ending the case, so the pixel comparison still runs and
  // shows what was drawn.
  void Draw(RasterDrawItem* item, TestPath& path, const RasterTarget* targets, int32_t count) {
    Rect bounds;
    EXPECT_EQ(Ras_DrawShape(item, &path.path, &path.range, targets, count, &bounds), 0);
  }
};

// Takes x and y in turn and needs at least one pair. The first pair becomes the move and the rest
// go under a single line command: {8, 8, 56, 8, 32, 56} gives a move to (8, 8) and one command
// with four values.
TestPath& Polyline(TestPath& p, std::initializer_list<double> points, bool closed = false) {
  auto it = points.begin();
  const double x = *it++, y = *it++;
  p.Add(GEO_MOVETO, {x, y});
  std::vector<Fx8> rest;
  for (; it != points.end(); ++it) rest.push_back(F(*it));
  Geo_WriterAddCommand(&p.writer, GEO_LINETO, 0);
  for (Fx8 v : rest) Geo_WriterAddValue(&p.writer, v);
  Geo_WriterEndRange(&p.writer);
  // The filled outlines ask for closing; the strokes stay open so that their ends get caps.
  if (closed) p.Add(GEO_CLOSEPATH, {});
  return p;
}

// A circle as four quarter arcs.
TestPath& Circle(TestPath& p, double cx, double cy, double r) {
  // Each quarter takes seven values: two radii, rotation, large-arc flag, sweep flag and end
  // point, and the four quarters share one command. For centre (32, 32) and radius 24 the path
  // runs from (8, 32) over (32, 8), (56, 32) and (32, 56) back to its start, clockwise on screen.
  p.Add(GEO_MOVETO, {cx - r, cy})
      .Add(GEO_ARC, {r, r, 0, 0, 1, cx, cy - r, r, r, 0, 0, 1, cx + r, cy,
                     r, r, 0, 0, 1, cx, cy + r, r, r, 0, 0, 1, cx - r, cy})
      .Add(GEO_CLOSEPATH, {});
  return p;
}

// Colours are 0x00RRGGBB and coordinates are pixels, turned into 24.8 by F. The lambdas capture
// nothing; what they share comes in through the Gallery.
const GalleryCase kCases[] = {
    {"miter_joins",
     R"S(<path d="M8 8 L56 8 L32 56" fill="none" stroke="#204080" stroke-width="5"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       // Join and cap stay 0, matching SVG's defaults of miter and butt. The corner at (56, 8) is
       // about 63 degrees, a miter ratio near 1.9, well under SVG's default limit of 4, so the
       // reference keeps its point.
       Gallery::Stroke(&item, 0x00204080, 5);
       TestPath p;
       g.Draw(&item, Polyline(p, {8, 8, 56, 8, 32, 56}), t, n);
     }},
    {"bevel_joins_square_caps",
     R"S(<path d="M10 54 L32 12 L54 54" fill="none" stroke="#008040" stroke-width="6" stroke-linejoin="bevel" stroke-linecap="square"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       // Join 1 is the counterpart of the SVG's bevel. Square caps carry each end 3 pixels, half
       // the width, past its point.
       Gallery::Stroke(&item, 0x00008040, 6, 1, RAS_CAP_SQUARE);
       TestPath p;
       g.Draw(&item, Polyline(p, {10, 54, 32, 12, 54, 54}), t, n);
     }},
    {"dashes",
     R"S(<path d="M4 16 L60 16" stroke="#c03000" stroke-width="6" stroke-dasharray="10 5"/>)S"
     R"S(<path d="M8 36 L56 36 L56 60" fill="none" stroke="#3030c0" stroke-width="4" stroke-dasharray="12 4" stroke-dashoffset="3"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       // The style keeps only a pointer to these lengths, so they must live until the last draw
       // that uses them. The first line is 56 long and gets dashes at x 4-14, 19-29, 34-44 and
       // 49-59.
       const Fx8 first[2] = {F(10), F(5)}, second[2] = {F(12), F(4)};
       RasterDrawItem item = g.Item();
       Gallery::Stroke(&item, 0x00C03000, 6);
       item.style.dashes = first;
       item.style.dash_count = 2;
       TestPath a, b;
       g.Draw(&item, Polyline(a, {4, 16, 60, 16}), t, n);
       Gallery::Stroke(&item, 0x003030C0, 4);
       item.style.dashes = second;
       item.style.dash_count = 2;
       // Starting 3 into the pattern leaves 9 of the first dash, x 8 to 17. The dash that begins
       // at x 53 has 3 left before the corner and bends round it down to y 45, so a dash across a
       // join is covered.
       item.style.dash_offset = F(3);
       g.Draw(&item, Polyline(b, {8, 36, 56, 36, 56, 60}), t, n);
     }},
    {"fill_rules",
     R"S(<path d="M16 4 L26 30 L4 14 L28 14 L6 30 Z" fill="#a02080" fill-rule="evenodd"/>)S"
     R"S(<path d="M48 34 L58 60 L36 44 L60 44 L38 60 Z" fill="#a02080" fill-rule="nonzero"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       Gallery::Fill(&item, 0x00A02080, 1);
       TestPath a, b;
       g.Draw(&item, Polyline(a, {16, 4, 26, 30, 4, 14, 28, 14, 6, 30}, true), t, n);
       // The second star is the first moved by (32, 30). Its middle is wound twice, so it is
       // filled here and stays open under evenodd above.
       Gallery::Fill(&item, 0x00A02080, -1);
       g.Draw(&item, Polyline(b, {48, 34, 58, 60, 36, 44, 60, 44, 38, 60}, true), t, n);
     }},
    {"curves",
     R"S(<path d="M8 56 C 8 8, 56 8, 56 56 Z" fill="#f0a000"/>)S"
     R"S(<path d="M4 60 Q 32 20, 60 60" fill="none" stroke="#2060a0" stroke-width="3"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       Gallery::Fill(&item, 0x00F0A000);
       TestPath a, b;
       a.Add(GEO_MOVETO, {8, 56}).Add(GEO_CURVETO, {8, 8, 56, 8, 56, 56}).Add(GEO_CLOSEPATH, {});
       g.Draw(&item, a, t, n);
       // A fresh item, because Stroke leaves the fill of the old one in place and this path is
       // fill="none" in the SVG.
       RasterDrawItem line = g.Item();
       Gallery::Stroke(&line, 0x002060A0, 3);
       b.Add(GEO_MOVETO, {4, 60}).Add(GEO_QUADTO, {32, 20, 60, 60});
       g.Draw(&line, b, t, n);
     }},
    {"linear_gradient",
     R"S(<defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="8" y1="0" x2="56" y2="0">)S"
     R"S(<stop offset="0" stop-color="#ff0000"/><stop offset="0.5" stop-color="#ffff00"/><stop offset="1" stop-color="#0000ff"/>)S"
     R"S(</linearGradient></defs><rect x="4" y="8" width="56" height="48" fill="url(#g)"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       // Offsets are 16.16 fractions, so 32768 is the stop at 0.5.
       static const GradientStop stops[3] = {
           {0x00FF0000, 0}, {0x00FFFF00, 32768}, {0x000000FF, 65536}};
       RasterDrawItem item = g.Item();
       // The second value is a vector from the start, not an end point: x1 = 8 and x2 = 56 give a
       // start of 8 and a length of 48.
       const GeoPoint start = {F(8), 0}, vector = {F(48), 0};
       Ras_SpecSetLinearGradient(&item, RAS_FILL, 0, stops, 3, &start, &vector, &g.identity);
       item.fill.opacity = 255;
       item.fill.anti_alias = 1;
       item.fill.fill_rule_mask = -1;
       TestPath p;
       // The rectangle reaches 4 pixels past the gradient on both sides, where SVG's default
       // padding holds the first and last colours.
       g.Draw(&item, Polyline(p, {4, 8, 60, 8, 60, 56, 4, 56}, true), t, n);
     }},
    {"radial_gradient",
     R"S(<defs><radialGradient id="g" gradientUnits="userSpaceOnUse" cx="32" cy="32" r="24" fx="40" fy="32">)S"
     R"S(<stop offset="0" stop-color="#ffffa0"/><stop offset="1" stop-color="#006020"/>)S"
     R"S(</radialGradient></defs><circle cx="32" cy="32" r="24" fill="url(#g)"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       static const GradientStop stops[2] = {{0x00FFFFA0, 0}, {0x00006020, 65536}};
       RasterDrawItem item = g.Item();
       // The focal point sits 8 pixels right of the centre and well inside the radius of 24, which
       // pushes the lightest spot to the right.
       const GeoPoint centre = {F(32), F(32)}, focal = {F(40), F(32)};
       Ras_SpecSetRadialGradient(&item, RAS_FILL, 0, stops, 2, &centre, F(24), &focal, &g.identity);
       item.fill.opacity = 255;
       item.fill.anti_alias = 1;
       item.fill.fill_rule_mask = -1;
       TestPath p;
       g.Draw(&item, Circle(p, 32, 32, 24), t, n);
     }},
    {"image",
     R"S(<image x="16" y="12" width="32" height="32" xlink:href="source.png"/>)S"
     R"S(<rect x="8" y="48" width="48" height="8" fill="#404040"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       // The placement is in 24.8 while the rectangle to fill is in whole pixels; both must name
       // the same area. At 32 x 32 the source is drawn without scaling.
       const GeoRect place = {F(16), F(12), F(32), F(32)};
       Ras_SpecSetImage(&item, RAS_FILL, &g.image->surface, &g.identity, &place);
       item.fill.opacity = 255;
       item.fill.fill_rule_mask = -1;
       const Rect rect = {16, 12, 32, 32};
       Rect out;
       // One call per target, so that each strip gets its part. The image covers rows 12 to 43,
       // and the last strip, from row 48, must still return 0 though it receives nothing.
       for (int32_t i = 0; i < n; ++i) EXPECT_EQ(Ras_FillRect(&item, &rect, t + i, 1, &out), 0);
       Gallery::Fill(&item, 0x00404040);
       TestPath p;
       g.Draw(&item, Polyline(p, {8, 48, 56, 48, 56, 56, 8, 56}, true), t, n);
     }},
    {"opacity",
     R"S(<rect x="6" y="6" width="36" height="36" fill="#0040ff"/>)S"
     R"S(<rect x="22" y="22" width="36" height="36" fill="#ff2000" fill-opacity="0.5"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       RasterDrawItem item = g.Item();
       Gallery::Fill(&item, 0x000040FF);
       TestPath a, b;
       g.Draw(&item, Polyline(a, {6, 6, 42, 6, 42, 42, 6, 42}, true), t, n);
       Gallery::Fill(&item, 0x00FF2000);
       // 128 of 255 stands for the SVG's 0.5. Where the squares overlap, #ff2000 over #0040ff
       // comes to about (128, 48, 127).
       item.fill.opacity = 128;
       g.Draw(&item, Polyline(b, {22, 22, 58, 22, 58, 58, 22, 58}, true), t, n);
     }},
    // The test font's glyphs are boxes: each character advances half the
    // size and fills its advance box but for the last column.
    {"text",
     R"S(<rect x="8" y="16" width="7" height="16" fill="#600080"/><rect x="16" y="16" width="7" height="16" fill="#600080"/>)S"
     R"S(<rect x="24" y="16" width="7" height="16" fill="#600080"/><rect x="8" y="40" width="7" height="16" fill="#600080" fill-opacity="0.5"/>)S",
     [](Gallery& g, const RasterTarget* t, int32_t n) {
       struct Box {
         int32_t size;
       };
       // Static, because the context is given its address and outlives this lambda. The functions
       // hold no state of their own; the size travels in the Box that the first allocates and the
       // second deletes.
       static FontServiceFuncs funcs = {
           [](void*, FrameRecord*, const char*, const FontServiceDescription* d, int32_t) -> void* {
             return new Box{d->size};
           },
           [](void*, FrameRecord*, void* f) { delete static_cast<Box*>(f); },
           [](void*, FrameRecord*, void* f, const uint8_t*, int32_t length, int32_t) {
             return length * (static_cast<Box*>(f)->size / 2);
           },
           [](void*, FrameRecord*, void* f, int32_t out[5]) {
             out[0] = out[1] = 0;
             out[2] = static_cast<Box*>(f)->size;
             out[3] = out[4] = 0;
             return 0;
           },
           [](void*, FrameRecord*, PixelSurface* s, void* f, const uint8_t*, int32_t length,
              int32_t, int32_t x, int32_t y, int32_t, int32_t height, uint32_t colour) {
             // At size 16 the advance is 8, so three characters start at x 8, 16 and 24 and are 7
             // wide, as in the SVG.
             const int32_t advance = static_cast<Box*>(f)->size / 2;
             for (int32_t i = 0; i < length; ++i) {
               const Rect box = {x + i * advance, y, advance - 1, height};
               Ras_FillSurfaceRect(s, &box, colour);
             }
           }};
       Ras_ContextSetTextFuncs(&g.context, &funcs);
       RasterDrawItem item = g.Item();
       Gallery::Fill(&item, 0x00600080);
       item.font_size = 16;
       const uint8_t* text = reinterpret_cast<const uint8_t*>("abc");
       Rect out;
       EXPECT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(8), F(32), 0, text, 3, t, n, &out), 0);
       item.fill.opacity = 128;  // through the mask
       EXPECT_EQ(Ras_DrawText(&item, nullptr, nullptr, F(8), F(56), 0, text, 1, t, n, &out), 0);
     }},
};

// Drops the low three bits and refills them from the top of the level, so that 0 stays 0 and 255
// stays 255; 200 is level 25 and becomes 206.
uint32_t Widen5(uint32_t v) {
  const uint32_t five = v >> 3;
  return (five << 3) | (five >> 2);
}

// The reference render, RGB, or empty when it cannot be read.
std::vector<uint8_t> ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set after the header is read, which fills in the file's own format, and before the size is
  // computed, which depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // The size check guarantees the 64 * 64 * 3 bytes that the pixel loop indexes. On a wrong size
  // the read never starts, so the image has to be freed by hand.
  if (image.width != kSize || image.height != kSize ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  return rgb;
}

class GalleryTest : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(GalleryTest, MatchesTheReferenceRender) {
  const GalleryCase& c = GetParam();
  // A writable array, since mkdtemp puts the real name in place of the X's.
  char pattern[] = "/tmp/raster_gallery_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  Gallery g;
  g.folder = folder;

  // The image case's source: a 32 x 32 pattern of quadrants and a diagonal.
  Canvas image(27, 32, 32, 0x00FFFFFF);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // Four different quadrants make a flipped, turned or transposed image show up in the
      // comparison.
      const uint32_t colour = x == y   ? 0x00000000
                              : y < 16 ? (x < 16 ? 0x00E02020 : 0x0020A020)
                                       : (x < 16 ? 0x002020E0 : 0x00E0E020);
      const Rect dot = {x, y, 1, 1};
      Ras_FillSurfaceRect(&image.surface, &dot, colour);
    }
  g.image = &image;
  // Saved from the surface, so rsvg-convert reads colours already reduced to 5 bits. The SVG
  // refers to it by bare name, hence the same folder.
  ASSERT_EQ(PixDebug_WritePng(&image.surface, (folder + "/source.png").c_str()), 1);

  Canvas whole(27, kSize, kSize), strips(27, kSize, kSize);
  c.draw(g, whole.Whole(), 1);
  RasterTarget parts[4];
  // Rows 0-15, 16-31, 32-47 and 48-63 of one surface: together they cover it without overlap.
  for (int i = 0; i < 4; ++i) parts[i] = strips.Clipped(Rect{0, 16 * i, kSize, 16});
  c.draw(g, parts, 4);
  EXPECT_EQ(whole.Bytes(), strips.Bytes()) << c.name << ": strips differ from one target";

  const std::string ours = folder + "/" + c.name + ".png";
  const std::string svg = folder + "/" + c.name + ".svg";
  const std::string theirs = folder + "/" + c.name + "_rsvg.png";
  ASSERT_EQ(PixDebug_WritePng(&whole.surface, ours.c_str()), 1);
  FILE* file = std::fopen(svg.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fprintf(file,
               "<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">%s</svg>\n",
               c.svg);
  std::fclose(file);
  // The white background replaces the transparency that rsvg-convert would otherwise leave around
  // the shapes.
  const std::string command = "rsvg-convert -w 64 -h 64 -b white -o '" + theirs + "' '" + svg + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "rsvg-convert (librsvg2-bin) must run: " << command;
  const std::vector<uint8_t> ref = ReadPng(theirs);
  ASSERT_FALSE(ref.empty()) << theirs;

  // k is 0 for red, 1 for green and 2 for blue. The result is signed so that differences may go
  // below zero before std::abs.
  auto channel = [&](int x, int y, int k) {
    return static_cast<int>(Widen5(ref[(y * kSize + x) * 3 + k]));
  };
  int edges = 0, edge_misses = 0, misses = 0;
  Canvas diff(1, kSize, kSize);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Judged on the reference alone, so a wrong render of ours cannot widen the set of forgiven
      // pixels. Neighbours outside the picture are skipped.
      bool edge = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= kSize || ny >= kSize) continue;
          for (int k = 0; k < 3; ++k)
            edge |= std::abs(channel(nx, ny, k) - channel(x, y, k)) > kEdgeContrast;
        }
      const uint32_t mine = PixDebug_ReadPixel(&whole.surface, x, y);
      // One channel is enough to make a miss: levels 16 and 17 agree, 16 and 18 do not.
      bool miss = false;
      // Both sides as the surface's 5-bit levels: +-8 is one level.
      for (int k = 0; k < 3; ++k)
        miss |= std::abs(static_cast<int>((mine >> (16 - 8 * k)) & 0xFF) / 8 -
                         channel(x, y, k) / 8) > kTolerance / 8;
      edges += edge;
      edge_misses += edge && miss;
      misses += !edge && miss;
      // Half the mean brightness plus 100, so from 100 to 227: a pale copy of our render on which
      // the marks stand out.
      const uint32_t grey = ((mine >> 16 & 0xFF) + (mine >> 8 & 0xFF) + (mine & 0xFF)) / 6 + 100;
      const uint32_t mark =
          !miss ? (grey << 16 | grey << 8 | grey) : (edge ? 0x00FF9900u : 0x00FF0000u);
      const Rect dot = {x, y, 1, 1};
      Ras_FillSurfaceRect(&diff.surface, &dot, mark);
    }
  }
  const bool ok = misses <= kOffEdgeBudget && edge_misses <= kEdgeShare * edges;
  if (!ok) {
    const std::string diff_path = folder + "/" + c.name + "_diff.png";
    PixDebug_WritePng(&diff.surface, diff_path.c_str());
    ADD_FAILURE() << c.name << ": " << misses << " pixels off the edges and " << edge_misses
                  << " of " << edges << " edge pixels differ by more than " << kTolerance
                  << "; ours " << ours << ", rsvg-convert's " << theirs << ", difference "
                  << diff_path;
  } else if (std::getenv("LARK_KEEP_GALLERY") == nullptr) {  // set it to look at the renders
    // Reached only when the comparison passes; an early ASSERT failure returns before it and keeps
    // the folder. Setting the variable to any value, even an empty one, keeps it too.
    std::system(("rm -rf '" + folder + "'").c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GalleryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GalleryCase>& info) {
                           // Lets a single case be picked by name, as in
                           // Shapes/GalleryTest.MatchesTheReferenceRender/dashes.
                           return std::string(info.param.name);
                         });

}  // namespace
