/*
 * Paints a render tree onto raster targets in time slices. PaintWalk steps the walker kept in the
 * paint job, skips subtrees outside the job's rectangle or not displayed, and hands drawables to
 * the shape, image or text painter. Shapes and text runs drawn by the rasteriser are configured by
 * Svg_ItemSetup, which may leave pages locked and a dash cursor open until Svg_ItemRelease.
 * Progress lives in the job's walker and run iterator, so an interrupted paint continues when the
 * same job is run again. Glyphs of SVG fonts are small trees painted through a nested walk without
 * a time limit.
 */
#include "svg/paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/cell_pool.h"
#include "base/mem.h"
#include "imaging/decoded_image.h"
#include "imaging/pixel_surface.h"
#include "svg/raster/geometry.h"
#include "svg/raster/results.h"

namespace {

constexpr Fx8 kSqrtTwo = 362;  // 1.4140625

TreeLinks* L(SvgRenderTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }
SvgRenderNode* N(SvgRenderTree* tree, CellRef node) { return Svg_TreeNode(tree, node); }
SvgDrawableNode* Drawable(SvgRenderTree* tree, CellRef node) {
  // The cast is unchecked: the node must be of kind SVG_NODE_DRAWABLE, which PaintWalk tests
  // before it calls a painter.
  return reinterpret_cast<SvgDrawableNode*>(N(tree, node));
}

// A record's payload locked in its page.
void* LockRecord(SvgRenderTree* tree, CellRef record, MemHandle* page) {
  // The result skips the tree header and is usable only while the page stays locked; the caller
  // owns the unlock.
  return static_cast<uint8_t*>(
             Coll_PagedStoreLock(&tree->store.pool.store, Coll_CellPos(record), page)) +
         COLL_TREE_HEADER;
}

// The colour of a gradient's last stop.
uint32_t LastStop(const SvgGradientRecord* gradient) {
  // The stops lie directly behind the record. There must be at least one, or the index becomes -1;
  // SetGradient checks the count first.
  const auto* stops = reinterpret_cast<const GradientStop*>(gradient + 1);
  return stops[gradient->stop_count - 1].colour;
}

// One side's paint from a gradient.
void SetGradient(RasterDrawItem* item, int32_t which, SvgRenderTree* tree, CellRef node,
                 SvgItemContext* context) {
  // A paint reference can lead to a node that is not a gradient; that side is then painted with
  // nothing.
  if (Svg_RenderNodeKind(tree, node) != SVG_NODE_GRADIENT) {
    Ras_SpecSetNone(item, which);
    return;
  }
  MemHandle page = nullptr;
  auto* gradient = static_cast<SvgGradientRecord*>(LockRecord(tree, node, &page));
  // Recorded before any of the early returns below, so Svg_ItemRelease unlocks the page on each
  // path. The stops passed to the raster item lie in this page, which must therefore stay locked
  // until drawing is done.
  context->gradient_pages[which] = page;
  const auto* stops = reinterpret_cast<const GradientStop*>(gradient + 1);
  int32_t count = gradient->stop_count;
  if (count < 1) {
    Ras_SpecSetNone(item, which);
    return;
  }
  // One stop has nothing to blend with, so it becomes a plain colour.
  if (count == 1) {
    Ras_SpecSetColor(item, which, stops[0].colour);
    return;
  }
  const SvgGradientAttrs& attrs = gradient->attrs;
  int32_t spread = attrs.spread == SVG_SPREAD_REPEAT    ? 2
                   : attrs.spread == SVG_SPREAD_REFLECT ? 1
                                                        : 0;
  // Gradient space to the device: gradientTransform, the unit square onto
  // the bounds (object units, when they are known), then the CTM.
  GeoMatrix matrix = attrs.transform;
  bool box = attrs.units == SVG_UNITS_BOUNDING_BOX;
  if (box && context->bounds != nullptr) {
    const Rect& b = *context->bounds;
    GeoMatrix unit = {Fx_MulWrap(b.width, 65536), 0, Fx_MulWrap(b.x, 65536),
                      0, Fx_MulWrap(b.height, 65536), Fx_MulWrap(b.y, 65536)};
    Geo_MatrixMultiply(&matrix, &unit, &matrix);
  }
  Geo_MatrixMultiply(&matrix, &context->ctm, &matrix);
  // Bases for percentages, in Fx8 where 256 is 1.0. In object units 50% gives 128, the middle of
  // the unit square that the matrix above stretches over the bounds; otherwise it gives half the
  // viewport.
  Fx8 across = box ? 256 : context->width, down = box ? 256 : context->height;
  if (attrs.type == SVG_GRADIENT_LINEAR) {
    // For a linear gradient the slots hold both x values first, then both y values: 0 and 2 make
    // the start, 1 and 3 the end.
    GeoPoint start = {Svg_LengthResolve(&attrs.lengths[0], across, nullptr),
                      Svg_LengthResolve(&attrs.lengths[2], down, nullptr)};
    GeoPoint end = {Svg_LengthResolve(&attrs.lengths[1], across, nullptr),
                    Svg_LengthResolve(&attrs.lengths[3], down, nullptr)};
    // Equal end points give no direction to blend along, so the last stop's colour fills the side.
    if (start.x == end.x && start.y == end.y) {
      Ras_SpecSetColor(item, which, LastStop(gradient));
      return;
    }
    // The raster call takes the start and the offset to the end, not two points: from (10, 0) to
    // (30, 0) passes (20, 0).
    GeoPoint vector = {Fx_SubWrap(end.x, start.x), Fx_SubWrap(end.y, start.y)};
    Ras_SpecSetLinearGradient(item, which, spread, stops, count, &start, &vector, &matrix);
    return;
  }
  // For a radial gradient the slots are centre x, centre y, radius, focal x and focal y.
  GeoPoint centre = {Svg_LengthResolve(&attrs.lengths[0], across, nullptr),
                     Svg_LengthResolve(&attrs.lengths[1], down, nullptr)};
  Fx8 r = Svg_LengthResolve(&attrs.lengths[2], across, nullptr);
  // Each focal coordinate falls back to the centre by itself, so setting only the x leaves the y
  // on the centre.
  GeoPoint focal = centre;
  if (attrs.lengths[3].unit != SVG_UNIT_UNSET)
    focal.x = Svg_LengthResolve(&attrs.lengths[3], across, nullptr);
  if (attrs.lengths[4].unit != SVG_UNIT_UNSET)
    focal.y = Svg_LengthResolve(&attrs.lengths[4], down, nullptr);
  if (r <= 0) {
    Ras_SpecSetColor(item, which, LastStop(gradient));
    return;
  }
  Ras_SpecSetRadialGradient(item, which, spread, stops, count, &centre, r, &focal, &matrix);
}

void SetSide(RasterDrawItem* item, int32_t which, const SvgPaint& paint, SvgColor color,
             SvgRenderTree* tree, SvgItemContext* context) {
  switch (paint.kind) {
    case SVG_PAINT_COLOR:
      // Only the low 24 bits are colour here; opacity is set separately in Svg_ItemSetup.
      Ras_SpecSetColor(item, which, paint.value & 0xFFFFFF);
      break;
    case SVG_PAINT_CURRENT_COLOR:
      Ras_SpecSetColor(item, which, color & 0xFFFFFF);
      break;
    case SVG_PAINT_SERVER:
      if (paint.value != 0) SetGradient(item, which, tree, CellRef(paint.value), context);
      break;
    default:
      Ras_SpecSetNone(item, which);
      break;
  }
}

// Clamps to the 0 to 255 range, so 300 becomes 255 and -5 becomes 0.
int32_t Opacity(int32_t value) { return value < 0 ? 0 : value > 255 ? 255 : value; }

// ---- Drawables ----

struct Painter {
  SvgRenderTree* tree;
  SvgPaintJob* job;
  // Points at PaintWalk's own context, which is refilled in place at document and viewport
  // borders, so the painters see the new values without the Painter being rebuilt.
  SvgWalkContext* context;
};

int PaintShape(Painter* p, CellRef node) {
  SvgRenderTree* tree = p->tree;
  GeoPathRange range;
  Svg_NodeGetShapeRange(tree, node, &range);
  // An empty outline or a missing path counts as painted, so the walk goes on.
  if (range.count < 1 || p->context->path == nullptr) return 0;
  Rect bounds = Drawable(tree, node)->bounds;
  GeoMatrix ctm;
  Svg_NodeGetCtm(tree, node, &ctm);
  int32_t display = N(tree, node)->properties.display;
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, node, &view);
  RasterDrawItem item;
  Ras_ItemInit(&tree->raster, &item);
  // Must live as long as the item: item.matrix points at the CTM stored in it, and it holds the
  // locked pages behind gradients and font families. The same goes for bounds, which it refers to
  // by address.
  SvgItemContext setup;
  Svg_ItemSetup(&item, tree, &view, &setup, p->context->path, &ctm, p->context->width,
                p->context->height, &bounds);
  int result = 0;
  // With both tests on, the shape is skipped only if fill and stroke are both none; a shape with
  // just a stroke is still drawn.
  if (!Svg_NothingToPaint(&view, display, 1, 1, 1)) {
    int32_t aa = view.paint != nullptr && view.paint->color_rendering == 1 ? 1 : 0;
    item.fill.anti_alias = aa;
    item.stroke.anti_alias = aa;
    // A shape whose transformed bounds do not fit is left out with result 0, so it does not end
    // the whole paint.
    if (Ras_TransformFits(&bounds, &ctm)) {
      Rect drawn;
      result = Ras_DrawShape(&item, p->context->path, &range, p->job->targets,
                             p->job->target_count, &drawn);
      if (result == SVG_MALFORMED) result = 0;  // a malformed outline draws nothing
      // What the outline covers on the device, not the box of its user
      // bounds: the next change damages only that.
      if (result == 0) N(tree, node)->rect = drawn;
    }
  }
  // Teardown runs in reverse order of setup. The dash cursor was begun on the locked stroke
  // properties, so it is closed before they are unlocked.
  Svg_ItemRelease(&item, &setup);
  Ras_ItemTerm(&item);
  Svg_NodeUnlockProperties(&view);
  return result;
}

int PaintImage(Painter* p, CellRef node) {
  SvgRenderTree* tree = p->tree;
  int32_t display = N(tree, node)->properties.display;
  Rect bounds = Drawable(tree, node)->bounds;
  GeoMatrix ctm;
  Svg_NodeGetCtm(tree, node, &ctm);
  auto payload = *static_cast<SvgImagePayload*>(Svg_TreeRecord(tree, Drawable(tree, node)->payload));
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, node, &view);
  // With both tests off, fill and stroke play no part: only display and visibility can hide an
  // image.
  int hidden = Svg_NothingToPaint(&view, display, 0, 0, 0);
  // An image takes its opacity from the fill opacity, or is fully opaque (255) when the node has
  // no paint properties.
  int32_t opacity = view.paint != nullptr ? Opacity(view.paint->fill_opacity) : 255;
  Svg_NodeUnlockProperties(&view);
  if (hidden || payload.image == nullptr || Rect_IsEmpty(&bounds)) return 0;
  // Skipped like an overflowing shape: the rest of the drawing goes on.
  if (!Ras_TransformFits(&bounds, &ctm)) return 0;
  DecodedImage* record = Img_LockRecord(payload.image);
  // The frame number is kept so that the unlock at the end names the frame that was locked, even
  // if the record's current frame has moved on by then.
  int32_t frame = record->current_frame;
  ImageFormatTable* table = record->owner;
  Img_UnlockRecord(payload.image);
  PixelSurface* surface = Img_LockFrame(payload.image, frame);
  // A frame that cannot be locked is skipped without an error.
  if (surface == nullptr) return 0;
  PixelSurface copy;
  PixelSurface* drawn = surface;
  int result = 0;
  // A surface not yet in display format is copied into it first. The format code is range-checked
  // because it indexes the display_format table; outside the range the surface is drawn as it is.
  if (!(surface->flags & PIX_FLAG_CONVERTED) && table != nullptr && surface->format_code >= 0 &&
      surface->format_code < PIX_FMT_CODE_LIMIT) {
    Pix_InitSurface(&copy, surface->registry);
    if (!Pix_MakeCopy(&copy, table->display_format[surface->format_code], surface->width,
                      surface->height, surface)) {
      result = SVG_NO_MEMORY;
    }
    // Set even when the copy failed, so the cleanup below frees the copy and still unlocks the
    // frame on the out-of-memory path.
    drawn = &copy;
  }
  if (result == 0) {
    RasterDrawItem item;
    Ras_ItemInit(&tree->raster, &item);
    // Svg_ItemSetup is not used for images, so the matrix is set by hand and there is nothing to
    // release but the item itself.
    item.matrix = &ctm;
    GeoRect placement = {payload.box[0], payload.box[1], payload.box[2], payload.box[3]};
    Ras_SpecSetImage(&item, RAS_FILL, drawn, &ctm, &placement);
    item.fill.anti_alias = 0;
    item.fill.opacity = opacity;
    Rect out;
    // Fills the node's bounds with the image, while placement says where the image itself lies.
    result = Ras_FillRect(&item, &bounds, p->job->targets, p->job->target_count, &out);
    if (result == 0) N(tree, node)->rect = out;
    Ras_ItemTerm(&item);
  }
  if (drawn != surface) Pix_FreePixels(&copy);
  Img_UnlockFrame(payload.image, frame);
  return result;
}

void PaintGlyph(Painter* p, CellRef node, CellRef face, const SvgTextRun& run) {
  SvgRenderTree* tree = p->tree;
  const char* text = static_cast<const char*>(*p->context->text);
  CellRef glyph = Svg_FontFindGlyph(tree, face, text + run.offset, run.length);
  // A character without a glyph in the face leaves a gap; the other runs are still painted.
  if (glyph == 0) return;
  CellRef content = static_cast<SvgGlyphRecord*>(Svg_TreeRecord(tree, glyph))->content;
  if (content == 0 || L(tree, content)->first_child == 0) return;
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, node, &view);
  // Fx8 again: the fallback size is 12.0.
  Fx8 size = view.font != nullptr ? view.font->size : 12 * 256;
  Svg_NodeUnlockProperties(&view);
  SvgFontFaceRecord record = *Svg_FontFaceAt(tree, face);
  GeoMatrix glyph_matrix, ctm, placed;
  Svg_GlyphMatrix(&record, size, run.x, run.y, run.rotate, &glyph_matrix);
  Svg_NodeGetCtm(tree, node, &ctm);
  // The glyph matrix acts first and the text node's CTM second, so the run's position and rotation
  // are in the text's own coordinates.
  Geo_MatrixMultiply(&placed, &ctm, &glyph_matrix);
  // The content tree belongs to the glyph, not to the run, so two runs with the same letter share
  // it. Its CTM, properties, drawn flag and rectangle are rewritten for each run, and it must be
  // painted before the next run overwrites them.
  Svg_NodeSetCtm(tree, content, &placed);
  Svg_GlyphInheritProperties(tree, content, node);
  N(tree, content)->drawn = 0;
  N(tree, content)->rect = {0, 0, 0, 0};
  CellRef first = L(tree, content)->first_child;
  // From Fx8 to whole units: 25600 becomes 100.
  int32_t width = p->context->width / 256, height = p->context->height / 256;
  // The nested update has to succeed before the nested paint, since it works on the CTM and
  // properties just written. On failure this glyph is dropped and the text continues.
  if (Svg_SubtreeUpdate(tree, SVG_JOB_SUB_WALK, first, width, height) != 0) return;
  Svg_SubtreePaint(tree, SVG_JOB_SUB_WALK, first, width, height, p->job->targets,
                   p->job->target_count, &p->job->rect);
}

int PaintText(Painter* p, CellRef node) {
  SvgRenderTree* tree = p->tree;
  SvgPaintJob* job = p->job;
  // Text inside a glyph's own tree is not painted. This also ends the recursion that a glyph
  // containing text would otherwise start through PaintGlyph.
  if (job->flags & SVG_JOB_SUB_WALK || p->context->text == nullptr) return 0;
  SvgDocumentPair pair = {p->context->text, p->context->path};
  CellRef face = Svg_FontMatchForNode(tree, &pair, &N(tree, node)->properties);
  // After an interrupted slice restart is still 0, so the iterator goes on with the next unpainted
  // run instead of drawing the first ones again.
  if (job->runs.restart) Svg_RunIterBegin(&job->runs, &tree->store, node);
  int result = 0;
  for (;;) {
    CellRef run_ref = Svg_RunIterNext(&job->runs, &tree->store);
    if (run_ref == 0) break;
    SvgTextRun run = *static_cast<SvgTextRun*>(Svg_TreeRecord(tree, run_ref));
    // With a matching SVG font face each run is painted as a glyph tree; without one the
    // rasteriser's text call draws it.
    if (face != 0) {
      PaintGlyph(p, node, face, run);
    } else {
      Rect bounds = Drawable(tree, node)->bounds;
      GeoMatrix ctm;
      Svg_NodeGetCtm(tree, node, &ctm);
      int32_t display = N(tree, node)->properties.display;
      SvgPropertyView view;
      Svg_NodeLockProperties(tree, node, &view);
      RasterDrawItem item;
      Ras_ItemInit(&tree->raster, &item);
      SvgItemContext setup;
      // The item is set up and released within one pass of the loop, so no page stays locked when
      // a slice ends between runs.
      Svg_ItemSetup(&item, tree, &view, &setup, p->context->path, &ctm, p->context->width,
                    p->context->height, &bounds);
      item.fill.anti_alias = view.paint != nullptr && view.paint->color_rendering == 1 ? 1 : 0;
      // Only the fill is tested: text drawn this way is skipped when its fill is none, even if it
      // has a stroke.
      if (!Svg_NothingToPaint(&view, display, 1, 0, 1) && Ras_TransformFits(&bounds, &ctm)) {
        const char* text = static_cast<const char*>(*p->context->text);
        Rect drawn;
        result = Ras_DrawText(&item, nullptr, static_cast<FrameRecord*>(tree->font_context),
                              run.x, run.y, run.rotate,
                              reinterpret_cast<const uint8_t*>(text + run.offset), run.length,
                              job->targets, job->target_count, &drawn);
        if (result == SVG_ABSENT) result = 0;  // no font service: nothing to draw with
        Rect joined;
        // The node's rectangle has to cover all of its runs, so each run is joined to it; plain
        // assignment would keep just the last one.
        Rect_Union(&N(tree, node)->rect, &drawn, &joined);
        N(tree, node)->rect = joined;
      }
      Svg_ItemRelease(&item, &setup);
      Ras_ItemTerm(&item);
      Svg_NodeUnlockProperties(&view);
    }
    // After an error the iterator is reset, so a later attempt starts again from the first run.
    if (result != 0) {
      Svg_RunIterReset(&job->runs);
      return result;
    }
    // Next has already advanced, so run names the one still to come. With three runs and time up
    // after the first, the next slice starts at the second. After the last run it is 0 and the
    // text finishes normally. Checking after the drawing ensures progress in each slice.
    if (!Svg_DeadlineActive(p->context->deadline) && job->runs.run != 0) return SVG_OUT_OF_TIME;
  }
  Svg_RunIterReset(&job->runs);
  return 0;
}

int PaintWalk(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline) {
  if (job->start == 0) return 0;
  SvgWalkContext context;
  // Needed at the start of each slice too, because the context is local and a resumed walk may
  // begin deep inside a viewport.
  Svg_WalkContextInit(tree, job, deadline, &context);
  Painter p{tree, job, &context};
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&job->walker, &tree->store, &node, &edge);
    if (node == 0) return SVG_FAILED;
    int32_t kind = Svg_RenderNodeKind(tree, node);
    int result = 0;
    // Edge 0 is leaving a node, edge 1 entering it; painting happens on entry.
    if (edge == 0) {
      if (kind == SVG_NODE_DOCUMENT || kind == SVG_NODE_VIEWPORT) {
        // Back to the document and viewport around the node.
        CellRef parent = L(tree, node)->parent;
        // The context is derived from the walker's position, so the walker is placed on the parent
        // for the call and then put back. Without the restore the walk would lose its place.
        TreeWalker saved = job->walker;
        job->walker.node = parent;
        job->walker.edge = 1;
        job->walker.started = 1;
        Svg_WalkContextInit(tree, job, deadline, &context);
        job->walker = saved;
      }
    } else {
      Rect rect = N(tree, node)->rect;
      Rect meet;
      // The rectangle from earlier work decides whether a node is visited. A node that misses the
      // job's rectangle, or merely touches it with an empty overlap, is skipped along with its
      // children, as is one that is not displayed.
      bool outside = !Rect_Intersect(&rect, &job->rect, &meet) || Rect_IsEmpty(&meet);
      if (outside || N(tree, node)->properties.display != 0 || kind == kSvgTextRunRecord) {
        Coll_TreeWalkRewind(&job->walker);
      } else {
        switch (kind) {
          case SVG_NODE_DOCUMENT:
          case SVG_NODE_VIEWPORT:
            Svg_WalkContextInit(tree, job, deadline, &context);
            break;
          case SVG_NODE_TEXT:
            // Entering a new text node drops any run position left over from another one.
            Svg_RunIterReset(&job->runs);
            break;
          case SVG_NODE_DRAWABLE: {
            CellRef payload = Drawable(tree, node)->payload;
            // A drawable without payload gives -1 and ends in the failure case, like a payload of
            // unknown kind.
            switch (payload != 0 ? Svg_RenderNodeKind(tree, payload) : -1) {
              case SVG_NODE_SHAPE_PAYLOAD:
                result = PaintShape(&p, node);
                break;
              case SVG_NODE_IMAGE_PAYLOAD:
                result = PaintImage(&p, node);
                break;
              case SVG_NODE_TEXT_PAYLOAD:
                result = PaintText(&p, node);
                break;
              default:
                result = SVG_FAILED;
                break;
            }
            // The drawable is complete, so its children, such as text runs, are not visited by the
            // walk.
            if (result == 0) Coll_TreeWalkRewind(&job->walker);
            break;
          }
          default:
            break;
        }
      }
    }
    if (result != 0) {
      // Puts the walker back on entering this node, so the next call hands the same drawable to
      // its painter again. That is how text that ran out of time gets to continue.
      Coll_TreeWalkInit(&job->walker, node, 1);
      return result;
    }
    // Tested before the deadline, so a walk that finishes just as time runs out reports 0, not
    // SVG_OUT_OF_TIME.
    if (Coll_TreeWalkIsAt(&job->walker, job->start, 0)) return 0;
    if (!Svg_DeadlineActive(deadline)) return SVG_OUT_OF_TIME;
  }
}

}  // namespace

int Svg_NothingToPaint(const SvgPropertyView* node, int32_t display, int test_fill,
                       int test_stroke, int fallback) {
  if (display != 0) return 1;
  const SvgPaintProps* paint = node->paint;
  // The caller's fallback decides for a node without paint properties: shapes and text pass 1 and
  // are skipped, images pass 0 and are drawn.
  if (paint == nullptr) return fallback;
  if (paint->visibility == 0) return 1;
  bool fill_none = paint->fill.kind == SVG_PAINT_NONE;
  bool stroke_none = paint->stroke.kind == SVG_PAINT_NONE;
  if (test_fill && test_stroke) return fill_none && stroke_none ? fallback : 0;
  if (test_fill) return fill_none ? fallback : 0;
  if (test_stroke) return stroke_none ? fallback : 0;
  return fallback;
}

int Svg_ItemSetup(RasterDrawItem* item, SvgRenderTree* tree, const SvgPropertyView* node,
                  SvgItemContext* context, GeoPath* path, const GeoMatrix* ctm, Fx8 width,
                  Fx8 height, const Rect* bounds) {
  // Svg_ItemRelease relies on these zeros to tell which pages were locked and whether a dash
  // cursor is open.
  std::memset(context, 0, sizeof *context);
  context->bounds = bounds;
  context->ctm = *ctm;
  context->width = width;
  context->height = height;
  context->path = path;
  item->matrix = &context->ctm;
  // Percentages of the stroke width are of the normalized diagonal: the
  // viewport's diagonal over 1.4140625 (362 in Fx8), in fixed point.
  const GeoPoint corner = {width, height};
  Fx8 length = 0, diagonal = 0;
  Geo_VectorLength(&corner, &length);
  // For a 300 by 400 viewport the diagonal is 500, and 500 / 1.4140625 is about 353.6, so a stroke
  // width of 10% comes to about 35.4.
  Fx_Div8(&diagonal, length, kSqrtTwo);
  if (const SvgPaintProps* paint = node->paint) {
    SetSide(item, RAS_FILL, paint->fill, paint->color, tree, context);
    SetSide(item, RAS_STROKE, paint->stroke, paint->color, tree, context);
    item->fill.opacity = Opacity(paint->fill_opacity);
    item->stroke.opacity = Opacity(paint->stroke_opacity);
    // A mask on the winding count: -1 keeps all bits, so any nonzero count is inside; 1 keeps the
    // lowest bit, giving even-odd. A count of 2 is inside under the first and outside under the
    // second.
    item->fill.fill_rule_mask = paint->fill_rule == 1 ? -1 : 1;
  }
  if (const SvgStrokeProps* stroke = node->stroke) {
    // Starts from the rasteriser's defaults so that fields not assigned below, such as the dashes
    // of a solid stroke, have defined values.
    StrokeStyle style = kRasDefaultStroke;
    style.width = Svg_LengthResolve(&stroke->width, diagonal, nullptr);
    style.miter_limit = stroke->miterlimit;
    style.join = stroke->linejoin;
    style.cap = stroke->linecap;
    style.dash_offset = Svg_LengthToUser(&stroke->dashoffset, nullptr);
    // The dash values are read through the path, so without one the stroke stays undashed. The
    // style points at values held by the cursor, which therefore stays open until Svg_ItemRelease.
    if (path != nullptr && stroke->dasharray.count > 0) {
      Geo_CursorBegin(&context->dash, path, &stroke->dasharray);
      if (Geo_CursorNext(&context->dash)) {
        context->dash_open = 1;
        style.dashes = Geo_CursorValues(&context->dash);
        style.dash_count = Geo_CursorCommand(&context->dash)->value_count;
      }
    }
    item->style = style;
  }
  item->font_families = context->empty;
  if (const SvgFontProps* font = node->font) {
    if (font->family != 0) {
      auto* record = static_cast<int32_t*>(LockRecord(tree, font->family, &context->family_page));
      // The family text begins after one leading int32 in the record, and its page stays locked
      // for as long as the item uses it.
      item->font_families = reinterpret_cast<const char*>(record + 1);
    }
    // Whole units only: a size of 12.5 is passed on as 12.
    item->font_size = font->size / 256;
    item->font_words[0] = uint32_t(font->size_adjust / 256);
    // One byte each, from variant at the bottom to weight at the top: variant 0, style 1, stretch
    // 2 and weight 4 pack to 0x04020100. A value above 255 would spill into its neighbour.
    item->font_words[1] = uint32_t(font->variant) | uint32_t(font->style) << 8 |
                          uint32_t(font->stretch) << 16 | uint32_t(font->weight) << 24;
  }
  return 0;
}

void Svg_ItemRelease(RasterDrawItem* item, SvgItemContext* context) {
  for (MemHandle& page : context->gradient_pages) {
    if (page != nullptr) Mem_UnlockHandle(page);
    // Cleared after the unlock, so a second release does not unlock the page twice.
    page = nullptr;
  }
  if (context->family_page != nullptr) Mem_UnlockHandle(context->family_page);
  context->family_page = nullptr;
  if (context->dash_open) Geo_CursorEnd(&context->dash);
  context->dash_open = 0;
  // These pointed into the cursor and the locked page released above, so the item must not keep
  // them.
  item->style.dashes = nullptr;
  item->style.dash_count = 0;
  item->font_families = nullptr;
}

void Svg_PaintJobStartPaint(SvgRenderTree* tree, SvgPaintJob* job, int32_t width, int32_t height) {
  // Only prepares the job; Svg_PaintJobRunPaint does the drawing, once per slice with the same
  // job.
  Svg_PaintJobInit(job, SVG_JOB_PAINT, 0, Svg_TreeFirstContent(tree), width, height);
}

int Svg_PaintJobRunPaint(SvgRenderTree* tree, SvgPaintJob* job, const RasterTarget* targets,
                         int32_t count, SvgDeadline* deadline) {
  // The target array is borrowed and set anew for each slice, so it has to stay valid only until
  // the call returns.
  job->targets = targets;
  job->target_count = count;
  return PaintWalk(tree, job, deadline);
}

int Svg_SubtreePaint(SvgRenderTree* tree, int32_t flags, CellRef node, int32_t width,
                     int32_t height, const RasterTarget* targets, int32_t count, const Rect* clip) {
  SvgPaintJob job;
  Svg_PaintJobInit(&job, SVG_JOB_PAINT, flags, node, width, height);
  // Must follow the init call, which sets up the job from the full width and height; the clip then
  // limits the walk to the area the outer paint is covering.
  job.rect = *clip;
  job.targets = targets;
  job.target_count = count;
  SvgDeadline never;
  // The job is local and gone on return, so an interrupted walk could not be resumed; hence no
  // time limit.
  Svg_DeadlineStart(&never, kSvgNoTimeLimit);
  return PaintWalk(tree, &job, &never);
}

void Svg_RunIterReset(SvgRunIterator* iterator) {
  // Asks the next PaintText call to begin at its drawable's first run.
  iterator->restart = 1;
  iterator->run = 0;
}

void Svg_RunIterBegin(SvgRunIterator* iterator, TreeStore* store, CellRef drawable) {
  iterator->restart = 0;
  iterator->run = Coll_TreeLinks(store, drawable)->first_child;
}

CellRef Svg_RunIterNext(SvgRunIterator* iterator, TreeStore* store) {
  CellRef run = iterator->run;
  // Steps ahead before returning, so after the call the iterator already holds the following run,
  // or 0 at the end. PaintText depends on this when it checks the deadline.
  if (run != 0) iterator->run = Coll_TreeLinks(store, run)->next;
  return run;
}
