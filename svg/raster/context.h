// The rasteriser's face towards the SVG renderer: a RasterContext (scanner,
// gradient-ramp cache, flattening parameters) and the drawing operations
// that take a RasterDrawItem (matrix, fill and stroke paints, stroke style,
// text parameters), build its polygons, scan them into a list of targets
// and report pixel bounds. Text goes through the engine's font service,
// straight into the targets or through an 8-bit mask.
//
// Does not: own what an item references (stops, surfaces, matrices), draw
// shapes whose device bounds leave {-16383, -16383, 32767, 32767} (such a
// fill is skipped without an error, and its stroke with it), or draw text
// without the host's draw slot (nothing is drawn then).
//
// Results: 0, -6 when memory runs out, -8 for malformed path data, -5 for
// text without a font service.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "engine/font_service.h"
#include "imaging/pixel_format.h"
#include "svg/raster/flatten.h"
#include "svg/raster/paint.h"
#include "svg/raster/scan.h"
#include "svg/raster/shape.h"

struct RasterContext {
  TreeStore store;                     // records of the ramp cache
  FlattenParams params;                // {512, 6}: threshold 2 pixels, depth at most 6
  RasterScanner scanner;               // reused by every fill
  PixelFormatRegistry* registry;       // for ramps and temporary surfaces; null until set
  const FontServiceFuncs* text_funcs;  // the engine's font service; null until set
};

// What to draw; owned by the caller, usually on its stack.
struct RasterDrawItem {
  RasterContext* context;
  const GeoMatrix* matrix;  // user to device
  RasterPaintSpec fill;
  RasterPaintSpec stroke;  // always filled nonzero
  StrokeStyle style;
  int32_t font_size;          // pixels
  uint32_t font_words[2];     // the font description's second and third words
  const char* font_families;  // comma-separated family list (NUL-terminated), or null
};

enum : int32_t { RAS_FILL = 0, RAS_STROKE = 1 };

// Context. Init: 1, or 0 with everything made so far freed.
int Ras_ContextInit(RasterContext* context);
void Ras_ContextTerm(RasterContext* context);
void Ras_ContextSetRegistry(RasterContext* context, PixelFormatRegistry* registry);
void Ras_ContextSetTextFuncs(RasterContext* context, const FontServiceFuncs* table);
void Ras_FlushRampCache(RasterContext* context);  // after any change of a gradient stop

// Items and their paints (opacity, fill rule and anti-aliasing are the
// caller's to set).
int Ras_ItemInit(RasterContext* context, RasterDrawItem* item);
void Ras_ItemTerm(RasterDrawItem* item);
RasterPaintSpec* Ras_ItemSpec(RasterDrawItem* item, int32_t which);  // null for another which
void Ras_SpecSetNone(RasterDrawItem* item, int32_t which);
void Ras_SpecSetColor(RasterDrawItem* item, int32_t which, uint32_t colour);
void Ras_SpecSetImage(RasterDrawItem* item, int32_t which, PixelSurface* surface,
                      const GeoMatrix* matrix, const GeoRect* placement);
void Ras_SpecSetMaskedColor(RasterDrawItem* item, int32_t which, PixelSurface* mask,
                            const GeoMatrix* matrix, const GeoRect* placement, uint32_t colour);
void Ras_SpecSetLinearGradient(RasterDrawItem* item, int32_t which, int32_t spread,
                               const GradientStop* stops, int32_t count, const GeoPoint* start,
                               const GeoPoint* vector, const GeoMatrix* matrix);
void Ras_SpecSetRadialGradient(RasterDrawItem* item, int32_t which, int32_t spread,
                               const GradientStop* stops, int32_t count, const GeoPoint* centre,
                               Fx8 radius, const GeoPoint* focal, const GeoMatrix* matrix);

// Geometry.
void Ras_RectBoundsThrough(const Rect* rect, const GeoMatrix* matrix, Rect* out);
// 1 when mapping the rectangle through the matrix cannot overflow.
int Ras_TransformFits(const Rect* rect, const GeoMatrix* matrix);
// The longer of the matrix's images of (256 length, 0) and (0, 256 length);
// 0 for length <= 0.
void Ras_StrokeScale(Fx8* out, const GeoMatrix* matrix, int32_t length);
int Ras_MatrixIsPlain(const GeoMatrix* matrix);  // translation only
// The closed polygon of a pixel rectangle, five points in Fx8.
void Ras_RectToPolygon(const Rect* rect, GeoPoint out[5]);

// Shapes.
int Ras_ItemBuild(RasterDrawItem* item, ShapeBuild* build);
// The union of the user-space fill and stroke polygon bounds, drawing
// nothing (an item with neither counts as filled).
int Ras_ShapeBounds(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range, Rect* out);
// Builds and fills; out is the union of the device fill and stroke bounds.
int Ras_DrawShape(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range,
                  const RasterTarget* targets, int32_t count, Rect* out);
// Fills the contours (commands of 3 or more points) of a range with a spec
// into every target whose clip meets the bounds.
int Ras_FillContours(RasterDrawItem* item, GeoPath* path, const GeoPathRange* range,
                     RasterPaintSpec* spec, const RasterTarget* targets, int32_t count,
                     const Rect* bounds);
// Fills the pixel rectangle, mapped by the item's matrix, with the fill
// spec into the first target only.
int Ras_FillRect(RasterDrawItem* item, const Rect* rect, const RasterTarget* targets, int32_t count,
                 Rect* out);
// Outline runs with normals of a path in user space (for motion along a
// path); the out path is made here and freed by Ras_FreeFlattened.
int Ras_FlattenPath(const FlattenParams* params, GeoPath* path, const GeoPathRange* range,
                    int32_t separate, GeoPath* out, GeoPathRange* out_range);
void Ras_FreeFlattened(intptr_t ignored, GeoPath* path);

// Text: x and y the baseline origin in Fx8, the angle in Fx8 degrees; the
// text in UTF-8.
int Ras_MeasureText(RasterDrawItem* item, void* service, FrameRecord* frame, Fx8 x, Fx8 y,
                    Fx8 angle, const uint8_t* text, int32_t length, Rect* out,
                    int32_t* out_advance);
int Ras_DrawText(RasterDrawItem* item, void* service, FrameRecord* frame, Fx8 x, Fx8 y, Fx8 angle,
                 const uint8_t* text, int32_t length, const RasterTarget* targets, int32_t count,
                 Rect* out);
