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
  // The root's viewport matrix for the viewport's size; identity when the
  // root has no viewport to fit (or there is no document).
  int (*view_matrix)(SvgView* view, SvgDocument* document, GeoMatrix* out);
  // The damaged rectangle, in surface pixels; empty when nothing is.
  int (*get_damage)(SvgView* view, GeoRect* out);
  // The render tree's focus ring; *out is 0 when there is no such node.
  int (*focused)(SvgView* view, CellRef* out);
  int (*first_focusable)(SvgView* view, CellRef* out);
  int (*next_focusable)(SvgView* view, CellRef from, CellRef* out);
  int (*previous_focusable)(SvgView* view, CellRef from, CellRef* out);
  // 0 when a timed element waited for that character, -5 when none did.
  int (*shortcut_key)(SvgView* view, int32_t character);
  // Queues the key event {kind, code} as a key command; 0 or -6.
  int (*dispatch_key)(SvgView* view, int32_t kind, int32_t code);
  // Scrolls to the element of that id; an id no element has is no error.
  int (*go_to_fragment)(SvgView* view, SvgDocument* document, const char* id, int32_t length);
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
int Svg_ViewGetViewMatrix(SvgView* view, SvgDocument* document, GeoMatrix* out);
int Svg_ViewGetDamage(SvgView* view, GeoRect* out);
int Svg_ViewFocused(SvgView* view, CellRef* out);
int Svg_ViewFirstFocusable(SvgView* view, CellRef* out);
int Svg_ViewNextFocusable(SvgView* view, CellRef from, CellRef* out);
int Svg_ViewPreviousFocusable(SvgView* view, CellRef from, CellRef* out);
int Svg_ViewShortcutKey(SvgView* view, int32_t character);
int Svg_ViewDispatchKey(SvgView* view, int32_t kind, int32_t code);
int Svg_ViewGoToFragment(SvgView* view, SvgDocument* document, const char* id, int32_t length);
