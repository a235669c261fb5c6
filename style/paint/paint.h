// Painting of a frame's formatted render tree, and the geometric queries
// over the same boxes (what lies under a point, the text position nearest
// to it).
//
// Does not: keep a display list (every repaint walks the boxes that meet the
// rectangle asked for); work out the selection (the selection module fills
// the walk's flags and hits through PaintSelectionHooks; without it nothing
// is selected); own host windows (form controls, inline frames and plug-in
// objects are moved, shown and hidden through PaintWindowHooks); draw the
// canvas's background image before its image code says a frame is there
// (VIEWPORT_CANVAS_READY); or pass bidi flags to the host (its text slot
// takes none).
//
// While a paint runs the tree carries RT_PAINTING and the frame's visible
// rectangle is the repaint rectangle; both are put back when it ends.
//
// Coordinates: boxes store positions relative to their parent; everything
// handed to the drawing wrappers and every point asked about is in viewport
// coordinates (document position less the scroll position).
//
// Walk order: the canvas, then the root layer: its child layers with a
// negative level, its own flow, then its other child layers, each layer
// recursively. Inside a flow, block, table, caption and cell decoration in
// document order, and each line container's lines with their items.
// Hit testing and positions at a point visit the same boxes front to back.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"
#include "port/ui/ui_table.h"
#include "style/layout/text_selection.h"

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
  const uint8_t* text;    // the document text store, locked for the walk; null none
  int32_t text_length;    // bytes in it
  int32_t charset;        // its charset id
  int32_t line_x;         // origin of the line container being painted (viewport)
  int32_t line_y;
  Rect item;              // the inline item being drawn (viewport)
  CellRef item_box;       // that item
  CellRef element;        // the ElementMarkBox whose words and groups it uses
  uint32_t selection;     // PAINT_SEL_* bits
  int32_t selection_mode; // 1 while the frame shows a selection: focus highlights are off
  HitPosition start_hit;  // where the selection starts inside the flow, box 0 none
  HitPosition end_hit;    // where it ends, box 0 none
  PaintClipEntry* clips;  // pushed by blocks that clip; freed when the walk ends
};

// What the selection module lends the walk. Null slots: nothing selected.
struct PaintSelectionHooks {
  // At the start of every flow walk (flags and hits already cleared): sets
  // the started and ended flags, the hits and the selection mode.
  void (*prepare)(RenderTree* tree, CellRef flow, PaintContext* pc);
  // After skipped boxes: recomputes the started and ended flags against the
  // point of `run` at byte `offset` (the fragment about to be drawn).
  void (*update_run)(RenderTree* tree, PaintContext* pc, CellRef run, int32_t offset);
};
void Paint_InstallSelectionHooks(const PaintSelectionHooks* hooks);

// Host windows that stand in inline items, by item kind (7 inline frame, 24
// form control, 25 plug-in object) and the item's record word (the frame's
// page record, the form-control record, the object record). Installed by
// their owners; a null slot leaves the window as it is.
struct PaintWindowHooks {
  // Moves the window to the content rectangle (viewport) and shows it.
  void (*show)(RenderTree* tree, uint32_t kind, CellRef item, const Rect* content);
  // Hides it (its element is not visible).
  void (*hide)(RenderTree* tree, uint32_t kind, CellRef item);
  // Moves a window that is shown to the content rectangle (viewport),
  // leaving it as it is otherwise.
  void (*move)(RenderTree* tree, uint32_t kind, CellRef item, const Rect* content);
};
void Paint_InstallWindowHooks(const PaintWindowHooks* hooks);
const PaintWindowHooks* Paint_WindowHooks();  // null: none installed
// Inline frames' windows have hooks of their own (the page's object
// frames), installed with Paint_InstallHooks.
void Paint_InstallSubframeWindowHooks(const PaintWindowHooks* hooks);
// Plug-in objects' windows (kind 25) have the plug-in host's.
void Paint_InstallPluginWindowHooks(const PaintWindowHooks* hooks);
const PaintWindowHooks* Paint_PluginWindowHooks();
// The hooks of an item kind (7: the inline frames', 25: the plug-in
// objects'), null none.
const PaintWindowHooks* Paint_WindowHooksFor(uint32_t kind);
// Installs the inline frames' hooks: an element's object frame view moved,
// sized, shown and hidden with its box.
void Paint_InstallSubframeWindows();
// After a scroll, a resize or a layout pass: the host window of every line
// item moves to where the item shows now; one whose item is out of the view,
// not visible or not on a line is hidden (the paint shows it again).
void Paint_MoveNativeWindows(RenderTree* tree);
// Called at the end of every such pass, for the windows no item stands for
// any more (a box gone with display none or a rebuild); null: none.
using PaintWindowPassFn = void (*)(RenderTree* tree);
void Paint_InstallWindowPassHook(PaintWindowPassFn hook);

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
// Paints the frame into a target the caller opened (rect: viewport
// coordinates).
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

// Drawing of one inline item with the walk's context (pc->item, element,
// item_box set by the walk).
void Paint_DrawTextFragment(RenderTree* tree, PaintContext* pc, const uint8_t* text,
                            int32_t length);
void Paint_DrawSelectedText(RenderTree* tree, PaintContext* pc, const uint8_t* text,
                            int32_t length, uint32_t colour);
void Paint_DrawImageBox(RenderTree* tree, PaintContext* pc);
void Paint_DrawFormControlBox(RenderTree* tree, PaintContext* pc);
void Paint_DrawSubframeBox(RenderTree* tree, PaintContext* pc);
void Paint_DrawPluginBox(RenderTree* tree, PaintContext* pc);
void Paint_DrawInlineBox(RenderTree* tree, PaintContext* pc);
void Paint_DrawLineSpan(RenderTree* tree, PaintContext* pc);
void Paint_DrawListMarker(RenderTree* tree, PaintContext* pc);
void Paint_DrawListImageMarker(RenderTree* tree, PaintContext* pc);
void Paint_DrawFocusRing(RenderTree* tree, PaintContext* pc);

// What a hit test found beside the box.
struct PaintHitRecord {
  Rect rect;         // the hit line item's rectangle (viewport); undefined for blocks
  CellRef fallback;  // the innermost block without a background holding the point
};

// The box under a viewport point: a text fragment or a replaced item (image,
// form control, plug-in object, inline frame) by its content rectangle, a
// button's block, a block with a background, else the innermost block
// holding the point; 0 none. Invisible boxes let the point through.
CellRef Paint_HitTest(RenderTree* tree, int32_t x, int32_t y, Rect* out_rect);
// The same with the whole record.
CellRef Paint_HitTestRecord(RenderTree* tree, int32_t x, int32_t y, PaintHitRecord* record);

// The text position nearest to a viewport point: a text run with a byte
// offset into the text store (the offset after a character whose right half
// holds the point), a replaced item with 0, a block with 0 (before it) or 1
// (after it). Answers the position's box (0 none) and fills *out.
CellRef Paint_PositionAtPoint(RenderTree* tree, int32_t x, int32_t y, HitPosition* out);

// Pen selection: the press makes the frame its view's selection frame and
// stores a collapsed range at the text position under the point (no
// repaint); a move extends the range from its start to the position under
// the point (repainted when it changed). Points in viewport coordinates.
void Lay_StartSelectionAt(RenderTree* tree, int32_t x, int32_t y);
void Lay_ExtendSelectionTo(RenderTree* tree, int32_t x, int32_t y);
// The selection hooks: painting's (where the range starts and ends in each
// flow), the page's (pen, select all, copy, find) and box removal's.
void Paint_InstallSelection();
void Paint_RemoveSelection();

// Fills the viewport's paint hooks (and the layout step through the
// formatting driver), the page's hit hooks and the selection hooks.
void Paint_InstallHooks();
void Paint_RemoveHooks();
// The page hit hooks Paint_InstallHooks installs.
const struct PageHitHooks* Paint_HitHooks();
