// The update pass: lays out the render nodes that changed, in time slices.
// It refreshes change flags, transforms and viewports, inherits properties,
// computes the bounds of shapes, images and text runs, lays out text piece
// by piece (device fonts, or SVG fonts glyph by glyph) with its text-anchor
// shift, and collects the damaged device rectangle: what each changed
// drawable covered before and after. A pass stopped by its deadline goes on
// at the node, or the text piece, where it stopped.
//
// Does not: paint (svg/paint.h), invalidate the screen (the view takes the
// damage), or walk clean subtrees (they are skipped at their top node).
//
// Results: 0 done, -2 the slice is used (call again), -6 out of memory,
// -1 an unexpected node or payload kind.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"
#include "svg/fonts.h"
#include "svg/raster/deadline.h"
#include "svg/render_tree.h"

enum : int32_t { SVG_JOB_IDLE = 0, SVG_JOB_UPDATE = 1, SVG_JOB_PAINT = 2 };
enum : int32_t { SVG_JOB_SUB_WALK = 1 };  // glyph content: text in it is not laid out

// A positioned text run: a record under its text drawable.
inline constexpr int32_t kSvgTextRunRecord = 15;
struct SvgTextRun {
  int32_t kind;  // kSvgTextRunRecord
  int32_t offset, length;
  Fx8 x, y, rotate;
};

struct SvgTextCursor {
  SvgTextPositions lists;  // of the outermost text node
  GeoPath* path;           // where the lists are
  int32_t charset;         // -1 until a run starts
  int32_t svg_font;        // 1 while the run uses an SVG font
  int32_t index;           // pieces laid out in the text element
  int32_t offset, remaining;  // the current run
  Fx8 start_x, start_y;    // the text element's first piece
  Fx8 pen_x, pen_y;        // after the last piece
  int32_t pending;         // 1: the next text drawable starts a run
};

struct SvgRunIterator {
  uint32_t restart;  // 1: start at the drawable's first run
  CellRef run;
};

struct RasterTarget;
struct SvgPaintJob {
  int32_t mode;  // SVG_JOB_*
  int32_t flags;
  Rect rect;  // damage of an update, clip of a paint (pixels)
  CellRef start;
  TreeWalker walker;
  int32_t width, height;  // the viewport, pixels
  int32_t text_nesting;
  SvgTextCursor text;
  SvgRunIterator runs;
  const RasterTarget* targets;  // of a paint
  int32_t target_count;
};

struct SvgWalkContext {
  SvgPaintJob* job;
  SvgDeadline* deadline;
  MemHandle text;  // of the current document node
  GeoPath* path;
  Fx8 width, height;  // the current viewport, for percentages
  CellRef viewport;
  CellRef document;
};

void Svg_PaintJobClear(SvgPaintJob* job);
void Svg_PaintJobInit(SvgPaintJob* job, int32_t mode, int32_t flags, CellRef start, int32_t width,
                      int32_t height);
void Svg_PaintJobStartUpdate(SvgRenderTree* tree, SvgPaintJob* job, int32_t width, int32_t height);
int Svg_PaintJobRunUpdate(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline);
void Svg_PaintJobFinishUpdate(SvgRenderTree* tree, SvgPaintJob* job);
int Svg_PaintJobDone(const SvgPaintJob* job);
void Svg_PaintJobAddRect(SvgPaintJob* job, const Rect* rect);
void Svg_PaintJobGetRect(const SvgPaintJob* job, Rect* out);
// An update walk over one subtree with a deadline that never expires.
int Svg_SubtreeUpdate(SvgRenderTree* tree, int32_t flags, CellRef node, int32_t width,
                      int32_t height);

// The walk context at the walker's position.
void Svg_WalkContextInit(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline,
                         SvgWalkContext* out);
// One character of an SVG-font text at (x, y): its rectangle and advance.
int Svg_GlyphLayout(SvgRenderTree* tree, SvgWalkContext* context, CellRef text_node, CellRef face,
                    const char* text, const SvgTextSpan* span, Fx8 x, Fx8 y, Fx8 rotate, Rect* out,
                    Fx8* out_advance);
