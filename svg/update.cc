/*
 * Walks a render tree depth first, brings flags, transforms, properties, bounds and device rects
 * up to date, and gathers the area to repaint in the job. A node takes what it needs from its
 * parent on entry; on leaving, its rect is joined into the parent's. The walker, text cursor and
 * joined rect live in SvgPaintJob, so a pass stopped by its deadline goes on at the next run call.
 * Callers start a job, run it while it answers SVG_OUT_OF_TIME, read its rect, then finish it.
 * Glyphs of SVG fonts are measured by running the same walk over their content.
 */
#include "svg/update.h"

#include <cstring>

#include "base/arrays.h"
#include "base/mem.h"
#include "svg/paint.h"
#include "svg/raster/results.h"

namespace {

TreeLinks* L(SvgRenderTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }
SvgRenderNode* N(SvgRenderTree* tree, CellRef node) { return Svg_TreeNode(tree, node); }
int32_t KindOf(SvgRenderTree* tree, CellRef node) { return Svg_RenderNodeKind(tree, node); }
SvgDrawableNode* Drawable(SvgRenderTree* tree, CellRef node) {
  return reinterpret_cast<SvgDrawableNode*>(N(tree, node));
}

// The union goes to a local first, so Rect_Union never writes to a rect it is still reading.
void Join(Rect* into, const Rect* rect) {
  Rect joined;
  Rect_Union(into, rect, &joined);
  *into = joined;
}

// Entering a document passes the document itself and leaving it passes its parent, so the search
// upwards from node also restores the outer document. With none found, text and path become null,
// which the layout functions test for.
void SetDocument(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  CellRef document = node != 0 ? Svg_NodeFindAncestor(tree, node, SVG_NODE_DOCUMENT) : 0;
  context->document = document;
  if (document != 0) {
    auto* record = reinterpret_cast<SvgDocumentNode*>(N(tree, document));
    context->text = record->text;
    context->path = record->path;
  } else {
    context->text = nullptr;
    context->path = nullptr;
  }
}

// Sets the size that relative lengths resolve against. Without a viewport above, the job's pixel
// size is scaled to Fx8: a width of 100 becomes 25600. A viewport's shown size is taken as it
// stands, so UpdateTransform must have computed it before this is called on entry.
void SetViewport(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  CellRef viewport = node != 0 ? Svg_NodeFindAncestor(tree, node, SVG_NODE_VIEWPORT) : 0;
  context->viewport = viewport;
  if (viewport != 0) {
    auto* record = reinterpret_cast<SvgViewportNode*>(N(tree, viewport));
    context->width = record->shown.width;
    context->height = record->shown.height;
  } else {
    context->width = context->job->width * 256;
    context->height = context->job->height * 256;
  }
}

// The value of a position list at index i; false when it has none.
bool ListValue(GeoPath* path, const GeoPathRange& range, int32_t i, Fx8* out) {
  if (path == nullptr || range.count < 1 || i < 0) return false;
  return Geo_PathGetValue(path, &range, 0, i, out) == 0;
}

// Bytes of the UTF-8 sequence at text (1 for an invalid one).
int32_t CharLength(const char* text, int32_t remaining) {
  auto lead = static_cast<uint8_t>(text[0]);
  int32_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
  if (n > remaining) return 1;
  for (int32_t i = 1; i < n; ++i)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return 1;
  return n;
}

void FreeRuns(SvgRenderTree* tree, CellRef node) {
  while (CellRef child = L(tree, node)->first_child) Coll_TreeFreeSubtree(&tree->store, child);
}

// Runs are children of the drawable and are read later as SvgTextRun records, not as render nodes,
// so walks must not descend into them. When the allocation fails, the runs already there are
// untouched.
int AppendRun(SvgRenderTree* tree, CellRef node, int32_t offset, int32_t length, Fx8 x, Fx8 y,
              Fx8 rotate) {
  CellRef run = Coll_TreeNewNodeZeroed(&tree->store, int32_t(sizeof(SvgTextRun)));
  if (run == 0) return SVG_NO_MEMORY;
  *static_cast<SvgTextRun*>(Svg_TreeRecord(tree, run)) = {kSvgTextRunRecord, offset, length,
                                                          x, y, rotate};
  Coll_TreeInsertBefore(&tree->store, node, 0, run);
  return 0;
}

// Maps the drawable's bounds through its current ctm, so the transform must be up to date first.
// Empty bounds, or bounds the matrix would carry out of range, give an empty rect.
void DeviceRect(SvgRenderTree* tree, CellRef node) {
  GeoMatrix ctm;
  Svg_NodeGetCtm(tree, node, &ctm);
  Rect bounds = Drawable(tree, node)->bounds, rect;
  if (Rect_IsEmpty(&bounds) || !Ras_TransformFits(&bounds, &ctm)) {
    rect = {0, 0, 0, 0};
  } else {
    Ras_RectBoundsThrough(&bounds, &ctm, &rect);
  }
  N(tree, node)->rect = rect;
}

// ---- Per-node update ----

void UpdateTransform(SvgRenderTree* tree, SvgWalkContext* context, CellRef node, CellRef parent) {
  int32_t kind = KindOf(tree, node);
  if (kind == SVG_NODE_USE) {
    auto* use = reinterpret_cast<SvgUseNode*>(N(tree, node));
    // x resolves against the viewport's width and y against its height.
    Fx8 x = Svg_LengthResolve(&use->x, context->width, nullptr);
    Fx8 y = Svg_LengthResolve(&use->y, context->height, nullptr);
    use = reinterpret_cast<SvgUseNode*>(N(tree, node));
    use->resolved_x = x;
    use->resolved_y = y;
  } else if (kind == SVG_NODE_VIEWPORT) {
    auto* viewport = reinterpret_cast<SvgViewportNode*>(N(tree, node));
    GeoPoint reference = {context->width, context->height};
    SvgViewportAttrs attrs = viewport->attrs;
    GeoRect fitted, shown;
    Svg_ViewportFit(&attrs, &reference, &fitted, &shown);
    viewport->viewport = fitted;
    viewport->shown = shown;
  }
  CellRef own = N(tree, node)->transform;
  CellRef inherited = parent != 0 ? Svg_NodeTransformRef(tree, parent) : 0;
  // Having no record, or already pointing at the parent's, both mean there is no local matrix to
  // apply. The reference is set again because the parent's own may have changed.
  if (own == 0 || own == inherited) {
    N(tree, node)->transform = inherited;
    return;
  }
  auto* record = static_cast<SvgTransformRecord*>(Svg_TreeRecord(tree, own));
  if (record->owner != node) {
    N(tree, node)->transform = inherited;  // a stale shared record
    return;
  }
  GeoMatrix local = record->local;
  if (kind == SVG_NODE_USE) {
    auto* use = reinterpret_cast<SvgUseNode*>(N(tree, node));
    GeoMatrix offset;
    Geo_MatrixTranslate(&offset, use->resolved_x, use->resolved_y);
    // The offset is the right-hand factor, so it applies before the element's own transform: a use
    // at x = 10 moves its content by 2560 in Fx8, and the local matrix then scales or turns that
    // shift too.
    Geo_MatrixMultiply(&local, &local, &offset);
  } else if (kind == SVG_NODE_VIEWPORT) {
    auto* viewport = reinterpret_cast<SvgViewportNode*>(N(tree, node));
    GeoRect fitted = viewport->viewport, shown = viewport->shown;
    Svg_ViewBoxMatrix(&fitted, &shown, &local);
  }
  GeoMatrix parent_ctm;
  if (parent != 0) {
    Svg_NodeGetCtm(tree, parent, &parent_ctm);
  } else {
    // A node with no parent starts from the tree's viewport matrix.
    parent_ctm = tree->viewport_matrix;
  }
  GeoMatrix ctm;
  Geo_MatrixMultiply(&ctm, &parent_ctm, &local);
  static_cast<SvgTransformRecord*>(Svg_TreeRecord(tree, own))->ctm = ctm;
}

// Flags and transform from the parent; false when the node is clean.
bool NodeUpdate(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  CellRef parent = L(tree, node)->parent;
  // The parent's flags are taken before the clean test, so that test sees what changed above. This
  // works because the walk marks a parent drawn after its children, not before.
  if (parent != 0) Svg_NodeInheritFlags(tree, node, parent);
  if (Svg_NodeIsClean(tree, node)) return false;
  if (!(N(tree, node)->unchanged & SVG_UNCHANGED_TRANSFORM)) {
    UpdateTransform(tree, context, node, parent);
  } else if (N(tree, node)->transform == 0 && parent != 0) {
    // Even with an unchanged transform, a node that has no reference yet must get the parent's.
    N(tree, node)->transform = Svg_NodeTransformRef(tree, parent);
  }
  if (parent != 0) Svg_NodeInheritProperties(tree, parent, node);
  return true;
}

// ---- Drawables ----

int LayoutShape(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  if (N(tree, node)->properties.display != 0) return 0;  // keeps its bounds
  GeoPathRange range;
  Svg_NodeGetShapeRange(tree, node, &range);
  // No outline or no path store means empty bounds, which DeviceRect then turns into an empty
  // rect.
  if (range.count < 1 || context->path == nullptr) {
    Drawable(tree, node)->bounds = {0, 0, 0, 0};
    return 0;
  }
  GeoMatrix ctm;
  Svg_NodeGetCtm(tree, node, &ctm);
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, node, &view);
  RasterDrawItem item;
  int result = Ras_ItemInit(&tree->raster, &item) ? 0 : SVG_NO_MEMORY;
  Rect bounds = {0, 0, 0, 0};
  // The setup is released and the item terminated here, inside the branch, because neither exists
  // when Ras_ItemInit has failed. The properties are unlocked on both paths.
  if (result == 0) {
    SvgItemContext setup;
    Svg_ItemSetup(&item, tree, &view, &setup, context->path, &ctm, context->width,
                  context->height, nullptr);
    result = Ras_ShapeBounds(&item, context->path, &range, &bounds);
    Svg_ItemRelease(&item, &setup);
    Ras_ItemTerm(&item);
  }
  Svg_NodeUnlockProperties(&view);
  // A malformed outline draws nothing; only memory stops the pass.
  if (result == SVG_NO_MEMORY) return result;
  Drawable(tree, node)->bounds = result == 0 ? bounds : Rect{0, 0, 0, 0};
  return 0;
}

// Resolves the four lengths, entries 0 and 2 against the width and 1 and 3 against the height,
// keeps the Fx8 box in the payload, and takes the bounds in whole pixels from it.
int LayoutImage(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  if (N(tree, node)->properties.display != 0) return 0;
  auto* image = static_cast<SvgImagePayload*>(Svg_TreeRecord(tree, Drawable(tree, node)->payload));
  Fx8 box[4];
  box[0] = Svg_LengthResolve(&image->lengths[0], context->width, nullptr);
  box[1] = Svg_LengthResolve(&image->lengths[1], context->height, nullptr);
  box[2] = Svg_LengthResolve(&image->lengths[2], context->width, nullptr);
  box[3] = Svg_LengthResolve(&image->lengths[3], context->height, nullptr);
  std::memcpy(image->box, box, sizeof box);
  GeoRect pixels;
  Geo_RectEdgesToPixels(&pixels, box[0], box[1], box[2], box[3]);
  Drawable(tree, node)->bounds = {pixels.x, pixels.y, pixels.width, pixels.height};
  return 0;
}

// Splits the payload's text into runs, appends each as a child and joins its rect into the bounds.
// Pen, list index and position in the text live in the job's cursor, so one text element flows
// through several drawables, and a payload can stop between runs and go on later. A cursor with
// pending 1 begins a new payload; 0 means it is partway through one.
int LayoutText(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  SvgPaintJob* job = context->job;
  SvgTextCursor* cursor = &job->text;
  // Text inside a glyph's content gets no runs. This also stops glyph layout from recursing:
  // Svg_GlyphLayout starts the sub-walk, and the sub-walk never calls it again.
  if (job->flags & SVG_JOB_SUB_WALK) {
    N(tree, node)->anchor_done = 0;
    FreeRuns(tree, node);
    Drawable(tree, node)->bounds = {0, 0, 0, 0};
    return 0;
  }
  SvgDocumentPair pair = {context->text, context->path};
  CellRef face = Svg_FontMatchForNode(tree, &pair, &N(tree, node)->properties);
  // The face is matched again on each entry, also when a payload is resumed, because the local
  // face is not kept in the cursor.
  cursor->svg_font = face != 0;
  // A new payload drops its old runs and bounds and clears anchor_done, since the new runs are not
  // yet shifted. Pen and index are left alone, so the text goes on where the previous drawable
  // stopped.
  if (cursor->pending) {
    N(tree, node)->anchor_done = 0;
    FreeRuns(tree, node);
    Drawable(tree, node)->bounds = {0, 0, 0, 0};
    auto* payload =
        static_cast<SvgTextPayload*>(Svg_TreeRecord(tree, Drawable(tree, node)->payload));
    cursor->charset = tree->host != nullptr ? tree->host->charset : 0;
    cursor->offset = payload->offset;
    cursor->remaining = payload->length;
    cursor->pending = 0;
  }
  if (context->text == nullptr) {
    cursor->pending = 1;
    return 0;
  }
  GeoMatrix ctm;
  Svg_NodeGetCtm(tree, node, &ctm);
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, node, &view);
  Fx8 size = view.font != nullptr ? view.font->size : 12 * 256;
  RasterDrawItem item;
  if (!Ras_ItemInit(&tree->raster, &item)) {
    Svg_NodeUnlockProperties(&view);
    cursor->pending = 1;
    return SVG_NO_MEMORY;
  }
  SvgItemContext setup;
  Svg_ItemSetup(&item, tree, &view, &setup, context->path, &ctm, context->width, context->height,
                nullptr);
  int result = 0;
  const SvgTextPositions& lists = cursor->lists;
  GeoPath* path = cursor->path;
  while (cursor->remaining > 0) {
    int32_t i = cursor->index;
    // The pen supplies x and y unless the lists hold a value at this index; dx and dy are then
    // added to either.
    Fx8 x = cursor->pen_x, y = cursor->pen_y, dx = 0, dy = 0, rotate = 0, ignored;
    ListValue(path, lists.lists[SVG_TEXT_X], i, &x);
    ListValue(path, lists.lists[SVG_TEXT_Y], i, &y);
    ListValue(path, lists.lists[SVG_TEXT_DX], i, &dx);
    ListValue(path, lists.lists[SVG_TEXT_DY], i, &dy);
    // The set-up completes the lists with zeros: a zero angle keeps the
    // run whole.
    bool rotated = ListValue(path, lists.lists[SVG_TEXT_ROTATE], i, &rotate) && rotate != 0;
    Fx8 px = Fx_AddWrap(x, dx), py = Fx_AddWrap(y, dy);
    const char* text = static_cast<const char*>(*context->text);
    int32_t length = cursor->remaining;
    // A run takes all the remaining text unless something can differ per character: an SVG font, a
    // rotation, or a list with a value for the next index. With only an x list of three values and
    // the text "abcd", index 0 gives "a", index 1 gives "b", and index 2 finds no fourth value and
    // takes "cd" whole.
    if (cursor->svg_font || rotated || ListValue(path, lists.lists[SVG_TEXT_X], i + 1, &ignored) ||
        ListValue(path, lists.lists[SVG_TEXT_Y], i + 1, &ignored) ||
        ListValue(path, lists.lists[SVG_TEXT_DX], i + 1, &ignored) ||
        ListValue(path, lists.lists[SVG_TEXT_DY], i + 1, &ignored))
      length = CharLength(text + cursor->offset, cursor->remaining);
    Rect rect = {0, 0, 0, 0};
    Fx8 advance = 0;
    if (cursor->svg_font) {
      SvgTextSpan span = {cursor->offset, length};
      // The lock is given up around the call because Svg_GlyphLayout locks the same node's
      // properties itself and may run a whole sub-walk.
      Svg_NodeUnlockProperties(&view);
      result = Svg_GlyphLayout(tree, context, node, face, text, &span, px, py, rotate, &rect,
                               &advance);
      Svg_NodeLockProperties(tree, node, &view);
      if (result == 0 && cursor->remaining > length) {
        // The text address is read from its handle again, since the layout call may have moved the
        // block. Kerning looks at the next character of this payload, so the last one gets no
        // adjustment.
        text = static_cast<const char*>(*context->text);
        int32_t next = CharLength(text + cursor->offset + length, cursor->remaining - length);
        SvgTextSpan following = {cursor->offset + length, next};
        advance = Fx_SubWrap(advance, Svg_KernAdjust(tree, face, size, text, &span, &following));
      }
    } else {
      int32_t pixels = 0;
      result = Ras_MeasureText(&item, nullptr, static_cast<FrameRecord*>(tree->font_context), px,
                               py, rotate,
                               reinterpret_cast<const uint8_t*>(text + cursor->offset), length,
                               &rect, &pixels);
      // Without a font service text takes no room and draws nothing.
      if (result == SVG_ABSENT) {
        result = 0;
        rect = {0, 0, 0, 0};
        pixels = 0;
      }
      // The measured width is in whole pixels and the pen in Fx8: 40 pixels advance it by 10240.
      advance = Fx_MulWrap(pixels, 256);
    }
    if (result == 0) {
      Join(&Drawable(tree, node)->bounds, &rect);
      result = AppendRun(tree, node, cursor->offset, length, px, py, rotate);
    }
    if (result != 0) {
      cursor->pending = 1;
      break;
    }
    // Index 0 is the first run of the whole text element, so this is the origin from which
    // AnchorStep measures the total advance.
    if (cursor->index == 0) {
      cursor->start_x = px;
      cursor->start_y = py;
    }
    cursor->pen_x = Fx_AddWrap(px, advance);
    cursor->pen_y = py;
    cursor->index++;
    cursor->offset += length;
    cursor->remaining -= length;
    // Tested after a run has been stored and the cursor moved, so each call makes progress even
    // with no time left. pending stays 0 here, which makes the next entry carry on instead of
    // starting the payload over.
    if (cursor->remaining > 0 && !Svg_DeadlineActive(context->deadline)) {
      result = SVG_OUT_OF_TIME;
      break;
    }
  }
  Svg_ItemRelease(&item, &setup);
  Ras_ItemTerm(&item);
  Svg_NodeUnlockProperties(&view);
  if (result == 0) cursor->pending = 1;
  return result;
}

// Skips layout when both style and geometry are unchanged, except for a text payload that is
// partway through. The device rect is computed again in either case, because the ctm may have
// changed while the bounds did not.
int LayoutDrawable(SvgRenderTree* tree, SvgWalkContext* context, CellRef node) {
  int result = 0;
  if ((N(tree, node)->unchanged & (SVG_UNCHANGED_STYLE | SVG_UNCHANGED_GEOMETRY)) !=
          (SVG_UNCHANGED_STYLE | SVG_UNCHANGED_GEOMETRY) ||
      (KindOf(tree, Drawable(tree, node)->payload) == SVG_NODE_TEXT_PAYLOAD &&
       context->job->text.pending == 0)) {
    CellRef payload = Drawable(tree, node)->payload;
    switch (payload != 0 ? KindOf(tree, payload) : -1) {
      case SVG_NODE_SHAPE_PAYLOAD:
        result = LayoutShape(tree, context, node);
        break;
      case SVG_NODE_IMAGE_PAYLOAD:
        result = LayoutImage(tree, context, node);
        break;
      case SVG_NODE_TEXT_PAYLOAD:
        result = LayoutText(tree, context, node);
        break;
      default:
        return SVG_FAILED;
    }
  }
  // Also runs when text stopped early, so the runs laid out so far are in the node's rect.
  DeviceRect(tree, node);
  return result;
}

// ---- Text anchors ----

void AnchorStep(SvgRenderTree* tree, SvgWalkContext* context, CellRef text_node) {
  SvgPaintJob* job = context->job;
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, text_node, &view);
  int32_t anchor = view.font != nullptr ? view.font->text_anchor : 0;
  Svg_NodeUnlockProperties(&view);
  Fx8 advance = Fx_SubWrap(job->text.pen_x, job->text.start_x);
  // If the text starts at 2560 and the pen ends at 12800, the advance is 10240; anchor 2 shifts by
  // 5120, anchor 1 by the full 10240, and other values not at all.
  Fx8 shift = anchor == 1 ? advance : anchor == 2 ? advance / 2 : 0;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, text_node, 1);
  CellRef node;
  int edge;
  while (!Coll_TreeWalkIsAt(&walker, text_node, 0)) {
    if (Coll_TreeWalkNext(&walker, &tree->store, &node, &edge) < 0 && node == 0) break;
    if (edge == 1) {
      N(tree, node)->rect = {0, 0, 0, 0};
      if (KindOf(tree, node) == SVG_NODE_DRAWABLE) {
        CellRef payload = Drawable(tree, node)->payload;
        // A drawable that was not laid out in this pass still has the runs shifted earlier;
        // anchor_done keeps them from being shifted twice.
        if (KindOf(tree, payload) == SVG_NODE_TEXT_PAYLOAD && N(tree, node)->anchor_done == 0) {
          Rect* bounds = &Drawable(tree, node)->bounds;
          // Bounds are whole pixels while runs are Fx8, so a shift of 5120 moves the bounds by 20
          // and the runs by 5120.
          bounds->x = Fx_SubWrap(bounds->x, shift / 256);
          for (CellRef run = L(tree, node)->first_child; run != 0; run = L(tree, run)->next) {
            auto* record = static_cast<SvgTextRun*>(Svg_TreeRecord(tree, run));
            record->x = Fx_SubWrap(record->x, shift);
          }
          N(tree, node)->anchor_done = 1;
        }
        DeviceRect(tree, node);
        Join(&job->rect, &N(tree, node)->rect);
        Coll_TreeWalkRewind(&walker);  // its runs are no nodes
      }
    } else if (node != text_node) {
      Rect rect = N(tree, node)->rect;
      Join(&N(tree, L(tree, node)->parent)->rect, &rect);
    }
  }
}

// ---- The walk ----

int UpdateWalk(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline) {
  if (job->start == 0) return 0;
  SvgWalkContext context;
  Svg_WalkContextInit(tree, job, deadline, &context);
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&job->walker, &tree->store, &node, &edge);
    // The walk ran out of nodes without leaving the start node.
    if (node == 0) return SVG_FAILED;
    int result = 0;
    int32_t kind = KindOf(tree, node);
    if (edge == 1) {
      // A clean node's subtree is not entered; its rect from the earlier pass stays valid.
      if (!NodeUpdate(tree, &context, node)) {
        Coll_TreeWalkRewind(&job->walker);
      } else {
        switch (kind) {
          case SVG_NODE_ROOT:
            break;
          case SVG_NODE_DOCUMENT:
            N(tree, node)->rect = {0, 0, 0, 0};
            SetDocument(tree, &context, node);
            break;
          case SVG_NODE_GROUP:
          case SVG_NODE_USE:
            N(tree, node)->rect = {0, 0, 0, 0};
            break;
          case SVG_NODE_VIEWPORT: {
            // A viewport that moves must repaint the area it covered, so its old rect is taken
            // before being emptied.
            if (!(N(tree, node)->unchanged & SVG_UNCHANGED_TRANSFORM)) {
              Rect old = N(tree, node)->rect;
              Join(&job->rect, &old);
            }
            N(tree, node)->rect = {0, 0, 0, 0};
            SetViewport(tree, &context, node);
            break;
          }
          case SVG_NODE_TEXT:
            N(tree, node)->rect = {0, 0, 0, 0};
            // The outermost text element resets the cursor; a nested one keeps the pen and the
            // lists of the outer one.
            if (job->text_nesting == 0) {
              SvgTextCursor* cursor = &job->text;
              std::memset(cursor, 0, sizeof *cursor);
              cursor->lists = reinterpret_cast<SvgTextNode*>(N(tree, node))->positions;
              cursor->path = context.path;
              cursor->charset = -1;
              cursor->pending = 1;
            }
            job->text_nesting++;
            break;
          case SVG_NODE_DRAWABLE: {
            // Both the old and the new rect go into the repaint area, so a drawable that moves is
            // erased where it was and drawn where it is.
            Rect old = N(tree, node)->rect;
            Join(&job->rect, &old);
            result = LayoutDrawable(tree, &context, node);
            Rect now = N(tree, node)->rect;
            Join(&job->rect, &now);
            if (result == 0) Coll_TreeWalkRewind(&job->walker);  // its runs are no nodes
            break;
          }
          default:
            result = SVG_FAILED;
            break;
        }
      }
    } else {
      if (!Svg_NodeIsClean(tree, node)) {
        if (kind == SVG_NODE_DOCUMENT) {
          SetDocument(tree, &context, L(tree, node)->parent);
        } else if (kind == SVG_NODE_VIEWPORT) {
          SetViewport(tree, &context, L(tree, node)->parent);
        } else if (kind == SVG_NODE_TEXT && job->text_nesting > 0) {
          // Anchoring waits for the outermost text element, when the pen has passed over all of
          // its text.
          if (--job->text_nesting == 0) AnchorStep(tree, &context, node);
        }
        // Marked on leaving, so a node whose subtree was interrupted is still not clean when the
        // pass resumes.
        Svg_NodeMarkDrawn(tree, node);
      }
      // Clean nodes are joined too, because the parent's rect was emptied on entry and would
      // otherwise lose their area.
      CellRef parent = L(tree, node)->parent;
      if (parent != 0) {
        Rect rect = N(tree, node)->rect;
        Join(&N(tree, parent)->rect, &rect);
      }
    }
    if (result == SVG_OUT_OF_TIME) {
      // The same node is entered again, and goes on with its next piece.
      Coll_TreeWalkInit(&job->walker, node, 1);
      return result;
    }
    if (result != 0) {
      // After a failure as well, the walker is set to enter this node again, so a later call
      // retries it rather than passing it by.
      Coll_TreeWalkInit(&job->walker, node, 1);
      return result;
    }
    // Completion is tested before the deadline, so a pass that ends just as time runs out still
    // answers 0.
    if (Coll_TreeWalkIsAt(&job->walker, job->start, 0)) return 0;
    if (!Svg_DeadlineActive(deadline)) return SVG_OUT_OF_TIME;
  }
}

}  // namespace

void Svg_PaintJobClear(SvgPaintJob* job) { std::memset(job, 0, sizeof *job); }

// The fields set after clearing are those whose starting value is not zero. The walker is set to
// enter start, so nothing has been visited yet.
void Svg_PaintJobInit(SvgPaintJob* job, int32_t mode, int32_t flags, CellRef start, int32_t width,
                      int32_t height) {
  Svg_PaintJobClear(job);
  job->mode = mode;
  job->flags = flags;
  job->start = start;
  job->width = width;
  job->height = height;
  job->text.pending = 1;
  job->text.charset = -1;
  job->runs.restart = 1;
  Coll_TreeWalkInit(&job->walker, start, 1);
}

void Svg_PaintJobStartUpdate(SvgRenderTree* tree, SvgPaintJob* job, int32_t width, int32_t height) {
  Svg_PaintJobInit(job, SVG_JOB_UPDATE, 0, Svg_TreeFirstContent(tree), width, height);
  // The walk does not empty the rect of a root node, so it is done here before rects are joined
  // into it.
  if (tree->root != 0) N(tree, tree->root)->rect = {0, 0, 0, 0};
}

int Svg_PaintJobRunUpdate(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline) {
  return UpdateWalk(tree, job, deadline);
}

// The walk never leaves the start node's parent, so that parent is marked here, and only if the
// pass was completed. Clearing the job also drops its rect, so Svg_PaintJobGetRect has to be
// called before this.
void Svg_PaintJobFinishUpdate(SvgRenderTree* tree, SvgPaintJob* job) {
  if (job->start != 0 && Svg_PaintJobDone(job)) {
    CellRef parent = L(tree, job->start)->parent;
    if (parent != 0) Svg_NodeMarkDrawn(tree, parent);
  }
  Svg_PaintJobClear(job);
}

int Svg_PaintJobDone(const SvgPaintJob* job) {
  return job->start == 0 || Coll_TreeWalkIsAt(&job->walker, job->start, 0);
}

void Svg_PaintJobAddRect(SvgPaintJob* job, const Rect* rect) { Join(&job->rect, rect); }
void Svg_PaintJobGetRect(const SvgPaintJob* job, Rect* out) { *out = job->rect; }

void Svg_WalkContextInit(SvgRenderTree* tree, SvgPaintJob* job, SvgDeadline* deadline,
                         SvgWalkContext* out) {
  std::memset(out, 0, sizeof *out);
  out->job = job;
  out->deadline = deadline;
  // The walker's node is the reference only while it has been entered and not left. If it is still
  // to be entered, as after a stop partway through a text, or has been left, its parent gives the
  // document and viewport.
  CellRef reference = job->walker.node;
  if (reference != 0 && !(job->walker.started && job->walker.edge == 1))
    reference = L(tree, reference)->parent;
  SetDocument(tree, out, reference);
  SetViewport(tree, out, reference);
}

// Updates one subtree without a time limit. Its ancestors are updated first, because the walk
// starts at node and takes transforms and properties from the parent as they stand. A clean
// ancestor ends the call with 0 and the subtree untouched.
int Svg_SubtreeUpdate(SvgRenderTree* tree, int32_t flags, CellRef node, int32_t width,
                      int32_t height) {
  GrowArray ancestors;
  if (!Coll_GrowArrayInit(&ancestors, int32_t(sizeof(CellRef)), 0)) return SVG_NO_MEMORY;
  for (CellRef at = L(tree, node)->parent; at != 0; at = L(tree, at)->parent) {
    if (Coll_GrowArrayAppend(&ancestors, &at, 1) < 0) {
      Coll_GrowArrayFree(&ancestors);
      return SVG_NO_MEMORY;
    }
  }
  SvgPaintJob job;
  Svg_PaintJobInit(&job, SVG_JOB_UPDATE, flags, node, width, height);
  SvgDeadline never;
  Svg_DeadlineStart(&never, kSvgNoTimeLimit);
  SvgWalkContext context;
  Svg_WalkContextInit(tree, &job, &never, &context);
  // The ancestors below the top, from the top down.
  for (int32_t i = ancestors.count - 2; i >= 0; --i) {
    CellRef at;
    Coll_GrowArrayGet(&ancestors, i, &at);
    if (!NodeUpdate(tree, &context, at)) {
      Coll_GrowArrayFree(&ancestors);
      return 0;
    }
  }
  Coll_GrowArrayFree(&ancestors);
  return UpdateWalk(tree, &job, &never);
}

int Svg_GlyphLayout(SvgRenderTree* tree, SvgWalkContext* context, CellRef text_node, CellRef face,
                    const char* text, const SvgTextSpan* span, Fx8 x, Fx8 y, Fx8 rotate, Rect* out,
                    Fx8* out_advance) {
  SvgPropertyView view;
  Svg_NodeLockProperties(tree, text_node, &view);
  Fx8 size = view.font != nullptr ? view.font->size : 12 * 256;
  Svg_NodeUnlockProperties(&view);
  CellRef glyph = Svg_FontFindGlyph(tree, face, text + span->offset, span->length);
  // The face and glyph records are copied, so the calls below work on values that stay put if the
  // store's cells move.
  SvgFontFaceRecord record = *Svg_FontFaceAt(tree, face);
  if (glyph == 0) {
    // A missing glyph takes up a box as wide as the advance and as high as the font size; with
    // advance 1536 and size 3072 that is 6 by 12 pixels.
    Svg_GlyphAdvance(&record, nullptr, size, out_advance);
    GeoRect pixels;
    Geo_RectEdgesToPixels(&pixels, x, y, *out_advance, size);
    *out = {pixels.x, pixels.y, pixels.width, pixels.height};
    return 0;
  }
  SvgGlyphRecord glyph_record = *static_cast<SvgGlyphRecord*>(Svg_TreeRecord(tree, glyph));
  Svg_GlyphAdvance(&record, &glyph_record, size, out_advance);
  GeoMatrix matrix;
  Svg_GlyphMatrix(&record, size, x, y, rotate, &matrix);
  CellRef content = glyph_record.content;
  *out = {0, 0, 0, 0};
  // A glyph without content, such as a space, still has its advance set but covers nothing.
  if (content == 0) return 0;
  // The glyph matrix alone becomes the content's ctm, so the rects computed below it are in the
  // text node's coordinates, as its bounds need. The content is shared by all uses of the glyph,
  // so matrix, properties, drawn flag and rect are set anew for each character.
  Svg_NodeSetCtm(tree, content, &matrix);
  Svg_GlyphInheritProperties(tree, content, text_node);
  N(tree, content)->drawn = 0;
  N(tree, content)->rect = {0, 0, 0, 0};
  CellRef first = L(tree, content)->first_child;
  if (first == 0) return 0;
  int result = Svg_SubtreeUpdate(tree, SVG_JOB_SUB_WALK, first, context->job->width,
                                 context->job->height);
  if (result == 0) *out = N(tree, content)->rect;
  return result;
}
