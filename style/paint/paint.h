// Painting of a frame's formatted render tree, and the geometric queries
// over the same boxes (what lies under a point).
//
// Does not: keep a display list (every repaint walks the boxes that meet the
// rectangle asked for); draw line items yet (a line container's lines are
// culled and walked, their items are left to line formatting's records when
// they land); draw background images, the table box's and caption's own decoration,
// or the focus rings of line items; or answer
// text positions at a point.
//
// Coordinates: boxes store positions relative to their parent; everything
// handed to the drawing wrappers and every point asked about is in viewport
// coordinates (document position less the scroll position).
//
// Walk order: the canvas, then the root layer: its child layers with a
// negative level, its own flow, then its other child layers, each layer
// recursively. Inside a flow, block backgrounds and borders in document
// order. Hit testing visits the same boxes front to back.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"
#include "port/ui/ui_table.h"

struct FrameDrawState;
struct Viewport;

// Selection flags of a paint walk.
enum : uint32_t {
  PAINT_SEL_SKIPPED = 1,      // items were skipped: recompute before the next fragment
  PAINT_SEL_STARTS_HERE = 2,  // the selection starts inside this text fragment
  PAINT_SEL_ENDS_HERE = 4,    // it ends inside this text fragment
  PAINT_SEL_STARTED = 8,      // the selection has started
  PAINT_SEL_ENDED = 16,       // the selection has ended
};

// A position in the render tree: a text run with a byte offset into the
// document text store, or a box with offset 0 (before it) or 1 (after it).
struct HitPosition {
  CellRef box;     // 0 none
  int32_t offset;
};

// One clip-stack entry: the clip to restore and the block that pushed it.
struct PaintClipEntry {
  Rect saved;             // the frame's clip before the block narrowed it
  CellRef block;          // the block that owns the entry
  PaintClipEntry* below;  // next entry down, null at the bottom
};

// The state of one walk of a flow.
struct PaintContext {
  RenderTree* tree;
  FrameDrawState* frame;  // the frame's drawing state (clip, table)
  HDC target;             // the drawing target of the pass
  Rect repaint;           // viewport coordinates
  int32_t origin_x;       // document position of the current parent, less the scroll
  int32_t origin_y;
  int32_t scroll_x;       // the viewport's scroll position
  int32_t scroll_y;
  uint32_t selection;     // PAINT_SEL_* bits
  HitPosition start_hit;  // where the selection starts inside the flow, box 0 none
  HitPosition end_hit;    // where it ends, box 0 none
  PaintClipEntry* clips;  // pushed by blocks that clip; freed when the walk ends
};

// Block state bits that painting reads beside layout's.
enum : uint32_t {
  PAINT_STATE_BUTTON = 0x8,               // the box of a button
  PAINT_STATE_BACKGROUND_MOVED = 0x2000,  // its background colour went to the canvas
  PAINT_STATE_IMAGE_MOVED = 0x4000,       // its background image went to the canvas
};

// Repaints a rectangle of the frame's viewport at once (null: all of it):
// opens a drawing pass, paints, closes it. 1 when painted, 0 without a
// drawing target.
int Paint_RepaintRect(RenderTree* tree, const Rect* rect);
// Paints the frame into a target the caller opened.
void Paint_PaintFrame(RenderTree* tree, HDC target, const Rect* rect);
// The ring of the frame's focused item, drawn last when the frame holds its
// view's focus (the ring's width and rectangle come from the page).
void Paint_DrawFocusedItemRing(RenderTree* tree, HDC target);
// The steps.
void Paint_PaintCanvas(RenderTree* tree, FrameDrawState* frame, HDC target, const Rect* rect);
void Paint_PaintLayer(RenderTree* tree, CellRef layer, FrameDrawState* frame, HDC target,
                      const Rect* rect);
void Paint_PaintFlow(RenderTree* tree, CellRef flow, FrameDrawState* frame, HDC target,
                     const Rect* rect);

// What a hit test found beside the box.
struct PaintHitRecord {
  Rect rect;         // the hit line item's rectangle (viewport); undefined for blocks
  CellRef fallback;  // the innermost block without a background holding the point
};

// The box under a viewport point: a line item, a button's block, a block
// with a background, else the innermost block holding the point; 0 none.
CellRef Paint_HitTest(RenderTree* tree, int32_t x, int32_t y, Rect* out_rect);
// The same with the whole record.
CellRef Paint_HitTestRecord(RenderTree* tree, int32_t x, int32_t y, PaintHitRecord* record);

// Fills the viewport's paint hooks (and the layout step through the
// formatting driver) and the page's hit hooks.
void Paint_InstallHooks();
void Paint_RemoveHooks();
