// What a presentation asks of the view that lays out and paints its
// documents: the viewport and the user's pan, zoom and rotation, damage,
// the layout and paint steps, focus, boxes and timed elements by id.
//
// The view installs its table on the engine (Svg_EngineSetViewDisplayOps);
// the operations below reach it through the presentation that owns the
// view. Without a view, or with a slot left null, an operation does nothing
// and answers -5 (SVG_ABSENT): nothing is claimed laid out or painted.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "svg/raster/geometry.h"

struct PixelSurface;
struct SvgDocument;
struct SvgView;

struct SvgViewDisplayOps {
  int (*set_viewport)(SvgView* view, int32_t width, int32_t height, int32_t flag);
  // The document's outer viewport becomes the window's size.
  int (*fit_root_to_window)(SvgView* view, SvgDocument* document);
  int (*pan)(SvgView* view, int32_t dx, int32_t dy);
  int (*rotate_about)(SvgView* view, int32_t degrees, int32_t x, int32_t y);
  int (*zoom_about)(SvgView* view, int32_t percent, int32_t x, int32_t y);
  int (*set_matrix)(SvgView* view, const GeoMatrix* matrix);
  int (*reset_transform)(SvgView* view);
  int (*invalidate)(SvgView* view);
  int (*invalidate_rect)(SvgView* view, const GeoRect* rect);
  int (*abandon_pass)(SvgView* view);
  // 0 done, -2 the budget ran out (call again), or an error.
  int (*layout_step)(SvgView* view);
  int (*paint_step)(SvgView* view, PixelSurface* surface, const GeoRect* rect, GeoRect* out);
  int (*set_focus)(SvgView* view, CellRef node);
  int (*activate)(SvgView* view, CellRef node);
  // Surface coordinates: the pan is already subtracted.
  int (*node_box)(SvgView* view, CellRef node, GeoRect* out);
  int (*content_box)(SvgView* view, GeoRect* out);
  int (*begin_element_id)(SvgView* view, SvgDocument* document, const char* id, int32_t length);
  int (*end_element_id)(SvgView* view, SvgDocument* document, const char* id, int32_t length);
};

// Each answers the installed operation's result, or -5 without one.
int Svg_ViewSetViewport(SvgView* view, int32_t width, int32_t height, int32_t flag);
int Svg_ViewFitRootToWindow(SvgView* view, SvgDocument* document);
int Svg_ViewPan(SvgView* view, int32_t dx, int32_t dy);
int Svg_ViewRotateAbout(SvgView* view, int32_t degrees, int32_t x, int32_t y);
int Svg_ViewZoomAbout(SvgView* view, int32_t percent, int32_t x, int32_t y);
int Svg_ViewSetMatrix(SvgView* view, const GeoMatrix* matrix);
int Svg_ViewResetTransform(SvgView* view);
int Svg_ViewInvalidate(SvgView* view);
int Svg_ViewInvalidateRect(SvgView* view, const GeoRect* rect);
int Svg_ViewAbandonPass(SvgView* view);
int Svg_ViewLayoutStep(SvgView* view);
int Svg_ViewPaintStep(SvgView* view, PixelSurface* surface, const GeoRect* rect, GeoRect* out);
int Svg_ViewSetFocus(SvgView* view, CellRef node);
int Svg_ViewActivate(SvgView* view, CellRef node);
int Svg_ViewNodeBox(SvgView* view, CellRef node, GeoRect* out);
int Svg_ViewContentBox(SvgView* view, GeoRect* out);
int Svg_ViewBeginElementId(SvgView* view, SvgDocument* document, const char* id, int32_t length);
int Svg_ViewEndElementId(SvgView* view, SvgDocument* document, const char* id, int32_t length);
