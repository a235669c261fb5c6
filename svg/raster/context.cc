/*
 * Turns a draw item's paths, rectangles and text into polygons and scans them into a list of pixel
 * targets, reporting their bounds. Ras_BuildShape turns a shape into scratch paths, whose contours
 * then go through the scanner in the item's context. Text is measured with the host's font
 * service, then drawn straight into the targets or made into a mask through which a rectangle is
 * filled. The context needs its registry and font table before text can be drawn. Items of one
 * context share its scanner, so their fills must not overlap.
 */
#include "svg/raster/context.h"

#include <algorithm>
#include <cstring>

#include "base/cs_names.h"
#include "base/mem.h"
#include "svg/raster/results.h"

namespace {

constexpr Fx8 kThreshold = 512;  // 2 pixels
constexpr int32_t kMaxDepth = 6;
// As x, y, width and height this covers -16383 up to, but not including, 16384 on both axes.
constexpr Rect kDrawable = {-16383, -16383, 32767, 32767};
constexpr uint32_t kWhite = 0x00FFFFFF;
constexpr uint32_t kTransparent = 0xFF000000u;

const GeoMatrix kIdentity = {65536, 0, 0, 0, 65536, 0};

const GeoMatrix* MatrixOf(const RasterDrawItem* item) {
  return item->matrix != nullptr ? item->matrix : &kIdentity;
}

bool HasFill(const RasterDrawItem* item) {
  return item->fill.type != RAS_PAINT_NONE;
}
bool HasStroke(const RasterDrawItem* item) {
  return item->stroke.type != RAS_PAINT_NONE && item->style.width > 0;
}

// Three scratch paths of one draw, freed on every way out.
struct Scratch {
  GeoPath paths[3];
  int made = 0;
  bool Make(int n) {
    // made counts the paths that were initialised, so the destructor frees just those: if the
    // second Geo_PathInit fails, made stays 1 and paths[0] alone is freed. n may be at most 3, the
    // array's size.
    for (; made < n; ++made)
      if (!Geo_PathInit(&paths[made])) return false;
    return true;
  }
  ~Scratch() {
    for (int i = 0; i < made; ++i) Geo_PathFree(&paths[i]);
  }
};

// The scratch paths and ranges of one build of an item's shape.
struct ItemShape {
  // build points at the paths and ranges beside it once Prepare has run, so an ItemShape must stay
  // where it is: a copy would still point into the first one.
  Scratch scratch;
  GeoPathRange flat, dashed, fill, stroke, device_fill, device_stroke;
  ShapeBuild build{};

  // Asks for the stages of the parts wanted, in user space or down to the
  // device; false when a scratch path cannot be made.
  bool Prepare(GeoPath* path, const GeoPathRange* range, bool with_fill, bool with_stroke,
               bool to_device) {
    if (!scratch.Make(to_device ? 3 : 2)) return false;
    build.source = path;
    build.source_range = range;
    build.flat = &scratch.paths[0];
    build.flat_range = &flat;
    build.dashed_range = with_stroke ? &dashed : nullptr;
    build.polygons = &scratch.paths[1];
    build.fill_range = with_fill ? &fill : nullptr;
    build.stroke_range = with_stroke ? &stroke : nullptr;
    if (to_device) {
      build.device = &scratch.paths[2];
      build.device_fill_range = with_fill ? &device_fill : nullptr;
      build.device_stroke_range = with_stroke ? &device_stroke : nullptr;
    }
    return true;
  }
};

// Fills contours given as point arrays: the scanner's whole sequence.
struct ContourFill {
  // Contours are added between the constructor and Run, and their points must stay in place until
  // Run returns.
  RasterFill fill;
  int result = SVG_DONE;
  explicit ContourFill(RasterScanner* scanner) { Ras_FillBegin(scanner, &fill); }
  // A contour of fewer than 3 points encloses no area and is skipped. The first failure sticks in
  // result, so callers can go on adding and learn of it from Run.
  void Add(const GeoPoint* points, int32_t n) {
    if (result == SVG_DONE && n >= 3 && !Ras_FillAddContour(&fill, points, n))
      result = SVG_NO_MEMORY;
  }
  // Scans into the targets whose clip meets the bounds, stopping at the
  // first failure.
  int Run(RasterPaintSpec* spec, const RasterTarget* targets, int32_t count, const Rect* bounds) {
    if (result != SVG_DONE) return result;
    if (!Ras_FillPrepare(&fill)) return SVG_NO_MEMORY;
    for (int32_t i = 0; i < count && result == SVG_DONE; ++i) {
      Rect overlap;
      if (Rect_Intersect(&targets[i].clip, bounds, &overlap))
        result = Ras_FillSpans(&fill, spec, &targets[i]);
    }
    Ras_FillFinish(&fill);
    Ras_FillEnd(&fill);
    return result;
  }
};

void MapPoints(const GeoMatrix* m, GeoPoint* points, int32_t n) {
  Geo_TransformPoints(m, points, points, n, 1);
}

// font stays null until OpenAndMeasure has made one; the destructor hands it back to the service,
// so the callers can return at any point.
struct OpenFont {
  const FontServiceFuncs* funcs;
  void* service;
  FrameRecord* frame;
  void* font = nullptr;
  int32_t height = 0;
  int32_t width = 0;
  ~OpenFont() {
    if (font != nullptr) funcs->release_font(service, frame, font);
  }
};

// Opens the item's font at a size and measures the text: 1, or 0 when no
// font can be made.
int OpenAndMeasure(const RasterDrawItem* item, OpenFont* f, int32_t size, const uint8_t* text,
                   int32_t length) {
  const FontServiceDescription description = {size, item->font_words[0], item->font_words[1]};
  f->font = f->funcs->create_font(f->service, f->frame, item->font_families, &description, CS_UTF8);
  if (f->font == nullptr) return 0;
  // Zeroed first, so a service that leaves the third entry alone yields a height of 0, which the
  // callers treat as nothing to draw or measure.
  int32_t metrics[5] = {};
  f->funcs->metrics(f->service, f->frame, f->font, metrics);
  f->height = metrics[2];
  f->width = f->funcs->text_width(f->service, f->frame, f->font, text, length, CS_UTF8);
  return 1;
}

uint32_t ReadPixel(const uint8_t* pixels, int32_t stride, int32_t bytes, int32_t x, int32_t y) {
  const uint8_t* at = pixels + int64_t{y} * stride + int64_t{x} * bytes;
  if (bytes == 4) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
  }
  uint16_t v;
  std::memcpy(&v, at, 2);
  return v;
}

// Each mask byte: 255 where the drawn surface kept its transparent value.
void MakeTextMask(PixelSurface* drawn, PixelSurface* mask) {
  // Converted to the surface's own format so that the comparison below is exact. The mask has two
  // levels: a pixel that differs at all from transparent becomes 0.
  const uint32_t transparent = Ras_ColorToPixel(kTransparent, drawn->format_code);
  const int32_t bytes = Ras_BytesPerPixel(drawn->format_code);
  const uint8_t* pixels = Pix_Lock(drawn, nullptr, nullptr);
  uint8_t* out = Pix_Lock(mask, nullptr, nullptr);
  if (pixels != nullptr && out != nullptr && bytes > 0) {
    for (int32_t y = 0; y < drawn->height; ++y)
      for (int32_t x = 0; x < drawn->width; ++x)
        out[int64_t{y} * mask->stride + x] =
            ReadPixel(pixels, drawn->stride, bytes, x, y) == transparent ? 255 : 0;
  }
  Pix_Unlock(mask);
  Pix_Unlock(drawn);
}

int DrawTextDirect(RasterDrawItem* item, OpenFont* f, const GeoMatrix* m, Fx8 x, Fx8 y,
                   const uint8_t* text, int32_t length, const RasterTarget* targets, int32_t count,
                   Rect* out) {
  // y is the baseline and the box starts font_size pixels above it: y 5120 (20 pixels) with
  // font_size 12 gives 5120 - 3072 = 2048, so the top is row 8 before mapping.
  GeoPoint origin = {x, Fx_SubWrap(y, Fx_MulWrap(item->font_size, 256))};
  MapPoints(m, &origin, 1);
  const Rect rect = {Fx_DivTrunc(origin.x, 256), Fx_DivTrunc(origin.y, 256), f->width, f->height};
  *out = rect;
  for (int32_t i = 0; i < count; ++i) {
    const RasterTarget& t = targets[i];
    Rect overlap;
    if (t.origin == nullptr || !Rect_Intersect(&t.clip, &rect, &overlap)) continue;
    PixelSurface surface;
    Pix_InitSurface(&surface, item->context->registry);
    Pix_SetFormat(&surface, t.format);
    Pix_SetSize(&surface, t.clip.width, t.clip.height);
    surface.stride = t.stride;
    Pix_AttachPixels(&surface, t.clip_first, nullptr, nullptr);
    // Positions count from the clip's corner, so text crossing several targets gets a different
    // offset in each: x 90 in a clip that starts at 100 becomes -10.
    f->funcs->draw_text(f->service, f->frame, &surface, f->font, text, length, CS_UTF8,
                        rect.x - t.clip.x, rect.y - t.clip.y, rect.width, rect.height,
                        item->fill.colour);
    Pix_TermSurface(&surface);
  }
  return SVG_DONE;
}

// Draws the text upright at its device size, reduces it to a mask and fills the text's rectangle
// through it, which leaves rotation, scaling and opacity to the rectangle fill.
int RenderTextMask(RasterDrawItem* item, OpenFont* f, const GeoMatrix* m, Fx8 x, Fx8 y,
                   const uint8_t* text, int32_t length, const RasterTarget* targets, int32_t count,
                   Rect* out) {
  if (f->width < 1 || f->height < 1) return SVG_DONE;
  PixelSurface mask, drawn;
  Pix_InitSurface(&mask, item->context->registry);
  Pix_InitSurface(&drawn, item->context->registry);
  Pix_SetFormat(&mask, 29);
  Pix_SetSize(&mask, f->width, f->height);
  // Reading the first target needs count to be at least 1, which Ras_DrawText has checked.
  Pix_SetFormat(&drawn, targets[0].format);
  Pix_SetSize(&drawn, f->width, f->height);
  int result = SVG_DONE;
  if (!Pix_AllocPixels(&mask) || !Pix_AllocPixels(&drawn)) {
    result = SVG_NO_MEMORY;
  } else {
    const Rect whole = {0, 0, f->width, f->height};
    // Without this, leftover memory would differ from the transparent value and count as text in
    // the mask.
    Ras_ClearSurfaceRect(&drawn, &whole);
    f->funcs->draw_text(f->service, f->frame, &drawn, f->font, text, length, CS_UTF8, 0, 0,
                        f->width, f->height, kWhite);
    MakeTextMask(&drawn, &mask);
    int32_t placed_width;
    // Scales the width measured at device size back to user units in Fx8. With font_size 10, a
    // font 20 high and text 90 wide: 90 * 2560 / 20 = 11520, or 45 pixels. The height is at least
    // 1 here, so the division is defined.
    Fx_MulDiv(&placed_width, f->width, Fx_MulWrap(item->font_size, 256), f->height);
    GeoRect placement;
    Geo_RectSet(&placement, x, Fx_SubWrap(y, Fx_MulWrap(item->font_size, 256)), placed_width,
                Fx_MulWrap(item->font_size, 256));
    if (!Geo_RectIsZeroSize(&placement)) {
      // A copy takes the mask paint, so the caller's item keeps its own fill; opacity and the
      // other fill settings carry over. Its matrix is m, which includes the text's rotation,
      // unlike item->matrix.
      RasterDrawItem masked = *item;
      masked.matrix = m;
      Ras_SpecSetMaskedColor(&masked, RAS_FILL, &mask, m, &placement, item->fill.colour);
      GeoRect pixels;
      Geo_RectToPixels(&placement, &pixels);
      const Rect rect = {pixels.x, pixels.y, pixels.width, pixels.height};
      // Every target of the list gets its part: a rectangle fill alone
      // draws into the first only, which would cut the text at a strip.
      for (int32_t i = 0; i < count && result == SVG_DONE; ++i) {
        // part holds the bounds of the whole mapped rectangle, not the share inside this target,
        // so each pass leaves the same value in out.
        Rect part;
        result = Ras_FillRect(&masked, &rect, targets + i, 1, &part);
        *out = part;
      }
    }
  }
  Pix_FreePixels(&drawn);
  Pix_FreePixels(&mask);
  return result;
}

}  // namespace

// ---- context

int Ras_ContextInit(RasterContext* context) {
  std::memset(context, 0, sizeof *context);
  if (!Coll_TreeInit(&context->store)) return 0;
  Ras_ParamsInit(&context->params, kMaxDepth, kThreshold);
  // The scanner is given the store, so the store is made first and is freed here if the scanner
  // fails.
  if (!Ras_ScannerInit(&context->scanner, &context->store)) {
    Coll_TreeTerm(&context->store);
    return 0;
  }
  return 1;
}

void Ras_ContextTerm(RasterContext* context) {
  Ras_ScannerTerm(&context->scanner);
  Coll_TreeTerm(&context->store);
}

void Ras_ContextSetRegistry(RasterContext* context, PixelFormatRegistry* registry) {
  context->registry = registry;
  // The scanner is told separately, so writing context->registry alone would not reach it.
  Ras_ScannerSetRegistry(&context->scanner, registry);
}

void Ras_ContextSetTextFuncs(RasterContext* context, const FontServiceFuncs* table) {
  context->text_funcs = table;
}

void Ras_FlushRampCache(RasterContext* context) {
  Ras_ScannerFlushRamps(&context->scanner);
}

// ---- items

int Ras_ItemInit(RasterContext* context, RasterDrawItem* item) {
  // This leaves the matrix null, which draws as identity, and opacity at 0, so the caller must set
  // opacity before drawing.
  std::memset(item, 0, sizeof *item);
  item->context = context;
  // All bits set gives the nonzero rule, so a stroke whose outline overlaps itself gets no holes;
  // the fill's mask stays 0 for the caller to set.
  item->stroke.fill_rule_mask = -1;
  return 1;
}

void Ras_ItemTerm(RasterDrawItem*) {}

RasterPaintSpec* Ras_ItemSpec(RasterDrawItem* item, int32_t which) {
  if (which == RAS_FILL) return &item->fill;
  if (which == RAS_STROKE) return &item->stroke;
  return nullptr;
}

void Ras_SpecSetNone(RasterDrawItem* item, int32_t which) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) spec->type = RAS_PAINT_NONE;
}

void Ras_SpecSetColor(RasterDrawItem* item, int32_t which, uint32_t colour) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) {
    spec->type = RAS_PAINT_COLOR;
    spec->colour = colour;
  }
}

void Ras_SpecSetImage(RasterDrawItem* item, int32_t which, PixelSurface* surface,
                      const GeoMatrix* matrix, const GeoRect* placement) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) {
    spec->type = RAS_PAINT_IMAGE;
    // The surface is kept by pointer and must live until the drawing is done, while matrix and
    // placement are copied. Gradient stops are likewise kept by pointer.
    spec->surface = surface;
    spec->matrix = *matrix;
    spec->placement = *placement;
  }
}

void Ras_SpecSetMaskedColor(RasterDrawItem* item, int32_t which, PixelSurface* mask,
                            const GeoMatrix* matrix, const GeoRect* placement, uint32_t colour) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) {
    spec->type = RAS_PAINT_MASKED_COLOR;
    spec->surface = mask;
    spec->matrix = *matrix;
    spec->placement = *placement;
    spec->colour = colour;
  }
}

void Ras_SpecSetLinearGradient(RasterDrawItem* item, int32_t which, int32_t spread,
                               const GradientStop* stops, int32_t count, const GeoPoint* start,
                               const GeoPoint* vector, const GeoMatrix* matrix) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) {
    spec->type = RAS_PAINT_LINEAR;
    spec->spread = spread;
    spec->stops = stops;
    spec->stop_count = count;
    spec->point = *start;
    spec->vector = *vector;
    spec->matrix = *matrix;
  }
}

void Ras_SpecSetRadialGradient(RasterDrawItem* item, int32_t which, int32_t spread,
                               const GradientStop* stops, int32_t count, const GeoPoint* centre,
                               Fx8 radius, const GeoPoint* focal, const GeoMatrix* matrix) {
  if (RasterPaintSpec* spec = Ras_ItemSpec(item, which)) {
    spec->type = RAS_PAINT_RADIAL;
    spec->spread = spread;
    spec->stops = stops;
    spec->stop_count = count;
    spec->point = *centre;
    spec->radius = radius;
    spec->focal = *focal;
    spec->matrix = *matrix;
  }
}

// ---- geometry

void Ras_RectToPolygon(const Rect* r, GeoPoint out[5]) {
  // The far edges are x + width and y + height: {2, 3, 4, 5} runs from (512, 768) to (1536, 2048).
  // The fifth point repeats the first to close the outline.
  const Fx8 x0 = Fx_FromInt(r->x), y0 = Fx_FromInt(r->y);
  const Fx8 x1 = Fx_FromInt(r->x + r->width), y1 = Fx_FromInt(r->y + r->height);
  out[0] = {x0, y0}, out[1] = {x1, y0}, out[2] = {x1, y1}, out[3] = {x0, y1}, out[4] = {x0, y0};
}

void Ras_RectBoundsThrough(const Rect* rect, const GeoMatrix* matrix, Rect* out) {
  GeoPoint corners[5];
  Ras_RectToPolygon(rect, corners);
  MapPoints(matrix, corners, 4);
  Ras_PointsBounds(corners, 4, out);
}

int Ras_TransformFits(const Rect* r, const GeoMatrix* m) {
  // Edges are summed in 64 bits, since x + width can pass the 32-bit range. Edges up to 1000 give
  // a = 256000, an identity matrix gives b = 65536 / 256 = 256, and Fx_CanMul16 finds 256 * 3 =
  // 768, below 32767, so it fits.
  const int64_t values[4] = {r->x, int64_t{r->x} + r->width, r->y, int64_t{r->y} + r->height};
  int64_t a = 0;
  for (int64_t v : values) a = std::max(a, (v < 0 ? -v : v) * 256);
  int64_t b = 0;
  for (Fx16 e : {m->m00, m->m01, m->m10, m->m11}) {
    const int64_t q = e / 256;
    b = std::max(b, q < 0 ? -q : q);
  }
  // The clamp keeps the casts in range without hiding a large value: INT32_MAX has a high half of
  // 32767, which fails against any other operand but 0.
  return Fx_CanMul16(static_cast<int32_t>(std::min<int64_t>(a, INT32_MAX)),
                     static_cast<int32_t>(std::min<int64_t>(b, INT32_MAX)));
}

void Ras_StrokeScale(Fx8* out, const GeoMatrix* matrix, int32_t length) {
  if (length <= 0) {
    *out = 0;
    return;
  }
  // The axes are directions, so the translation must not add to their lengths. Length 10 under a
  // scale of 2 by 3 gives (5120, 0) and (0, 7680), and the result is about 7680, or 30 pixels.
  GeoMatrix linear = *matrix;
  linear.m02 = linear.m12 = 0;
  const Fx8 v = Fx_MulWrap(length, 256);
  GeoPoint axes[2] = {{v, 0}, {0, v}};
  Geo_TransformPoints(&linear, axes, axes, 2, 1);
  Fx8 a, b;
  Geo_VectorLength(&axes[0], &a);
  Geo_VectorLength(&axes[1], &b);
  *out = std::max(a, b);
}

int Ras_MatrixIsPlain(const GeoMatrix* m) {
  return m->m00 == 65536 && m->m11 == 65536 && m->m01 == 0 && m->m10 == 0 ? 1 : 0;
}

// ---- shapes

int Ras_ItemBuild(RasterDrawItem* item, ShapeBuild* build) {
  FlattenOptions options;
  Ras_OptionsInit(&item->context->params, &options, MatrixOf(item), 0,
                  build->dashed_range != nullptr ? 1 : 0);
  return Ras_BuildShape(&options, &item->style, build);
}

int Ras_ShapeBounds(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  const bool stroke = HasStroke(item);
  // An item with neither part counts as filled.
  ItemShape shape;
  if (!shape.Prepare(path, range, HasFill(item) || !stroke, stroke, false)) return SVG_NO_MEMORY;
  const int result = Ras_ItemBuild(item, &shape.build);
  if (result == SVG_DONE) Rect_Union(&shape.build.fill_bounds, &shape.build.stroke_bounds, out);
  return result;
}

int Ras_FillContours(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range,
                     RasterPaintSpec* spec, const RasterTarget* targets, int32_t count,
                     const Rect* bounds) {
  ContourFill fill(&item->context->scanner);
  // The cursor keeps the points locked while the edges point into them.
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  // value_count counts coordinates, two to a point, so 10 values make 5 points.
  while (Geo_CursorNext(&cursor))
    fill.Add(reinterpret_cast<const GeoPoint*>(Geo_CursorValues(&cursor)),
             Geo_CursorCommand(&cursor)->value_count / 2);
  const int result = fill.Run(spec, targets, count, bounds);
  Geo_CursorEnd(&cursor);
  return result;
}

int Ras_DrawShape(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range,
                  const RasterTarget* targets, int32_t count, Rect* out) {
  *out = Rect{0, 0, 0, 0};
  const bool fill = HasFill(item), stroke = HasStroke(item);
  if (!fill && !stroke) return SVG_DONE;
  ItemShape shape;
  if (!shape.Prepare(path, range, fill, stroke, true)) return SVG_NO_MEMORY;
  ShapeBuild& build = shape.build;
  int result = Ras_ItemBuild(item, &build);
  if (result != SVG_DONE) return result;
  Rect_Union(&build.device_fill_bounds, &build.device_stroke_bounds, out);
  bool fill_drawn = true;
  if (fill) {
    // A fill that fails this test, say with bounds starting at x -20000, leaves result at
    // SVG_DONE, so fill_drawn is what holds the stroke back.
    fill_drawn = Rect_ContainsRect(&kDrawable, &build.device_fill_bounds) != 0;
    if (fill_drawn)
      result = Ras_FillContours(item, build.device, &shape.device_fill, &item->fill, targets, count,
                                &build.device_fill_bounds);
  }
  // The stroke comes after the fill so that it lies on top. It is tested against its own bounds,
  // and for an item with no fill the last condition holds at once.
  if (stroke && Rect_ContainsRect(&kDrawable, &build.device_stroke_bounds) &&
      (!fill || (fill_drawn && result == SVG_DONE)))
    result = Ras_FillContours(item, build.device, &shape.device_stroke, &item->stroke, targets,
                              count, &build.device_stroke_bounds);
  return result;
}

int Ras_FillRect(RasterDrawItem* item, const Rect* rect, const RasterTarget* targets, int32_t count,
                 Rect* out) {
  *out = Rect{0, 0, 0, 0};
  if (item->fill.type == RAS_PAINT_NONE) return SVG_DONE;
  GeoPoint polygon[5];
  Ras_RectToPolygon(rect, polygon);
  MapPoints(MatrixOf(item), polygon, 5);
  Ras_PointsBounds(polygon, 5, out);
  // With no targets the call still reports the bounds.
  if (count < 1) return SVG_DONE;
  ContourFill fill(&item->context->scanner);
  fill.Add(polygon, 5);
  return fill.Run(&item->fill, targets, 1, out);
}

int Ras_FlattenPath(const FlattenParams* params, GeoPath* path, const GeoPathRange* range,
                    int32_t separate, GeoPath* out, GeoPathRange* out_range) {
  if (!Geo_PathInit(out)) return SVG_NO_MEMORY;
  FlattenOptions options;
  Ras_OptionsInit(params, &options, nullptr, separate, 1);
  // The dash, polygon, fill, stroke and device pointers stay null, so flattening is the last stage
  // asked for.
  ShapeBuild build{};
  build.source = path;
  build.source_range = range;
  build.flat = out;
  build.flat_range = out_range;
  return Ras_BuildShape(&options, &kRasDefaultStroke, &build);
}

void Ras_FreeFlattened(intptr_t, GeoPath* path) {
  Geo_PathFree(path);
}

// ---- text

int Ras_MeasureText(RasterDrawItem* item, void* service, FrameRecord* frame, Fx8 x, Fx8 y,
                    Fx8 angle, const uint8_t* text, int32_t length, Rect* out,
                    int32_t* out_advance) {
  const int32_t size = item->font_size;
  *out = Rect{Fx_DivTrunc(x, 256), Fx_DivTrunc(y, 256), 0, 0};
  *out_advance = 0;
  if (size < 1) return SVG_DONE;
  const FontServiceFuncs* funcs = item->context->text_funcs;
  if (funcs == nullptr || funcs->create_font == nullptr) return SVG_ABSENT;
  OpenFont f{funcs, service, frame};
  if (!OpenAndMeasure(item, &f, size, text, length)) return SVG_NO_MEMORY;
  if (f.height < 1) {
    *out = Rect{0, 0, 0, 0};
    return SVG_DONE;
  }
  int32_t advance;
  // Brings the width to the nominal size: size 16 with text 60 wide in a font 20 high gives 16 *
  // 60 / 20 = 48.
  Fx_MulDiv(&advance, size, f.width, f.height);
  *out_advance = advance;
  *out = Rect{Fx_DivTrunc(x, 256), Fx_DivTrunc(y, 256) - size, advance, size};
  if (angle != 0) {
    GeoMatrix rotation;
    Geo_MatrixRotateAbout(&rotation, angle, x, y);
    const Rect straight = *out;
    Ras_RectBoundsThrough(&straight, &rotation, out);
  }
  return SVG_DONE;
}

int Ras_DrawText(RasterDrawItem* item, void* service, FrameRecord* frame, Fx8 x, Fx8 y, Fx8 angle,
                 const uint8_t* text, int32_t length, const RasterTarget* targets, int32_t count,
                 Rect* out) {
  *out = Rect{0, 0, 0, 0};
  if (count < 1) return SVG_DONE;
  const FontServiceFuncs* funcs = item->context->text_funcs;
  if (funcs == nullptr || funcs->create_font == nullptr) return SVG_ABSENT;
  // Both ways of drawing set up surfaces, which need the registry; without it or the draw slot the
  // text is left out and the call still succeeds.
  if (funcs->draw_text == nullptr || item->context->registry == nullptr) return SVG_DONE;
  GeoMatrix m = *MatrixOf(item);
  if (angle != 0) {
    GeoMatrix rotation;
    Geo_MatrixRotateAbout(&rotation, angle, x, y);
    Geo_MatrixMultiply(&m, &m, &rotation);
  }
  Fx8 scaled;
  // The font is made at its size on the device. font_size 12 under a scale of 1.3 gives about
  // 3993, so a 15 pixel font; RenderTextMask makes up the truncated rest by scaling the mask.
  Ras_StrokeScale(&scaled, &m, item->font_size);
  const int32_t size = scaled / 256;
  if (size < 1) return SVG_DONE;
  OpenFont f{funcs, service, frame};
  if (!OpenAndMeasure(item, &f, size, text, length)) return SVG_NO_MEMORY;
  // Direct drawing does not scale, turn or blend, so the font height must equal the wanted size,
  // the matrix only translate and the opacity be full. A size of 16 whose font is 19 high goes
  // through the mask.
  if (int64_t{scaled} == int64_t{f.height} * 256 && Ras_MatrixIsPlain(&m) &&
      item->fill.opacity == 255)
    return DrawTextDirect(item, &f, &m, x, y, text, length, targets, count, out);
  return RenderTextMask(item, &f, &m, x, y, text, length, targets, count, out);
}
