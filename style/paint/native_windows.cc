// Native windows that follow the page: after a scroll, a resize or a
// layout pass every host window standing in a line item (form controls,
// inline frames, plug-in objects) moves to where its item now shows, and
// one whose item left the view (or is not visible) is hidden. Painting
// shows a window again when its item is drawn.
#include <vector>

#include "engine/hit_test.h"
#include "engine/viewport.h"
#include "markup/render/window_items.h"
#include "style/paint/paint.h"
#include "style/paint/paint_boxes.h"
#include "style/paint/paint_lines.h"

using namespace paint;

namespace {

// The item's content rectangle in view coordinates: false while the item has
// no place on a line.
bool ContentInView(RenderTree* tree, const Viewport* vp, CellRef item, Rect* out) {
  CellRef parent = Links(tree, item)->parent;
  if (!parent || Kind(tree, parent) != BOX_KIND_CONTAINER) return false;
  Rect placed;
  int fixed = 0;
  if (!Page_PlaceBox(tree, item, &placed, &fixed)) return false;
  *out = ContentRect(tree, item, placed);
  Rect_Offset(out, -vp->scroll_x, -vp->scroll_y);
  return true;
}

PaintWindowPassFn g_after_pass = nullptr;

void MoveWindows(RenderTree* tree) {
  auto* vp = static_cast<Viewport*>(tree->viewport);
  if ((!Paint_WindowHooks() && !Paint_WindowHooksFor(KIND_SUBFRAME) &&
       !Paint_WindowHooksFor(KIND_PLUGIN)) ||
      !vp || !tree->rootBox || tree->windowItems == 0)
    return;
  Rect view;
  Page_GetViewportRect(vp, &view);
  // The tree keeps its window records: a long page lays out in many slices,
  // each followed by this pass, and only these records are visited, in
  // document order (every layer, flow and line hangs below the root layer).
  const CellRef* found = nullptr;
  const int32_t count = Box_WindowItemsBelow(tree, tree->rootBox, &found);
  // A hook may make or free records: the list is taken first, and a record
  // freed meanwhile is passed over.
  const std::vector<CellRef> items(found, found + count);
  for (CellRef node : items) {
    if (!Box_HasWindowItem(tree, node)) continue;
    uint32_t kind = Kind(tree, node);
    const PaintWindowHooks* hooks = Paint_WindowHooksFor(kind);
    if (!hooks) continue;
    Rect content;
    bool placed = ContentInView(tree, vp, node, &content);
    bool shown = placed && MarkVisible(tree, Box_GetRef(tree, node, OBJ_FLOW)) &&
                 Meets(content, view);
    if (shown) {
      if (hooks->move) hooks->move(tree, kind, node, &content);
    } else if (hooks->hide) {
      hooks->hide(tree, kind, node);
    }
  }
}

}  // namespace

void Paint_InstallWindowPassHook(PaintWindowPassFn hook) {
  g_after_pass = hook;
}

void Paint_MoveNativeWindows(RenderTree* tree) {
  MoveWindows(tree);
  if (g_after_pass && tree->viewport) g_after_pass(tree);
}
