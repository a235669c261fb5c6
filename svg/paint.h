// The paint pass: walks the render tree in document order and draws every
// drawable that meets the clip into the screen's raster targets (later
// siblings over earlier ones): shapes with their fill and stroke paints
// (colours, currentColor, linear and radial gradients), images, and text in
// device fonts or glyph by glyph in SVG fonts. The item set-up that turns a
// node's properties into a RasterDrawItem also serves the update pass's
// bounds. Time-sliced like the update pass, also between the runs of a text.
//
// Does not: lay out (svg/update.h), or draw what the update pass has not
// laid out (its device rectangle decides what meets the clip).
//
// Results: 0, -2 the slice is used, -6 out of memory, -12 an image whose
// coordinates would overflow, -1 an unexpected payload kind.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "svg/properties.h"
#include "svg/raster/context.h"
#include "svg/render_tree.h"
#include "svg/update.h"

// What an item's set-up keeps until its release.
struct SvgItemContext {
  const Rect* bounds;  // the drawable's user-space bounds, null in the update pass
  GeoMatrix ctm;
  Fx8 width, height;  // viewport size for percentages
  GeoPath* path;      // the document's geometry store
  GeoPathCursor dash;
  int32_t dash_open;
  MemHandle gradient_pages[2];  // locked gradient records of fill and stroke
  MemHandle family_page;        // the locked family string
  char empty[1];
};

int Svg_ItemSetup(RasterDrawItem* item, SvgRenderTree* tree, const SvgPropertyView* node,
                  SvgItemContext* context, GeoPath* path, const GeoMatrix* ctm, Fx8 width,
                  Fx8 height, const Rect* bounds);
void Svg_ItemRelease(RasterDrawItem* item, SvgItemContext* context);
// 1 when hidden or display none; else by the paints tested (see the file).
int Svg_NothingToPaint(const SvgPropertyView* node, int32_t display, int test_fill,
                       int test_stroke, int fallback);

void Svg_PaintJobStartPaint(SvgRenderTree* tree, SvgPaintJob* job, int32_t width, int32_t height);
int Svg_PaintJobRunPaint(SvgRenderTree* tree, SvgPaintJob* job, const RasterTarget* targets,
                         int32_t count, SvgDeadline* deadline);
int Svg_SubtreePaint(SvgRenderTree* tree, int32_t flags, CellRef node, int32_t width,
                     int32_t height, const RasterTarget* targets, int32_t count, const Rect* clip);

void Svg_RunIterReset(SvgRunIterator* iterator);
void Svg_RunIterBegin(SvgRunIterator* iterator, TreeStore* store, CellRef drawable);
CellRef Svg_RunIterNext(SvgRunIterator* iterator, TreeStore* store);
