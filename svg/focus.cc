/*
 * Moves the focus through the render tree in document order and maps a node's device rectangle
 * back to user space. The searches walk the tree from a starting node and ask Svg_NodeIsFocusable
 * about the nodes they meet, stopping at the root without wrapping round. They only answer a node;
 * storing it as the focus is left to Svg_TreeSetFocus.
 */
#include "svg/focus.h"

#include "svg/raster/results.h"

namespace {

TreeLinks* L(SvgRenderTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

bool IsNode(SvgRenderTree* tree, CellRef node) {
  return Svg_NodeIsTreeKind(Svg_RenderNodeKind(tree, node)) != 0;
}

// a x b / 65536 for Fx16 b, giving Fx8 from Fx8 a, truncated toward zero.
Fx8 Scale(Fx8 a, Fx16 b) {
  return static_cast<Fx8>(static_cast<uint32_t>(int64_t{a} * b / 65536));
}

}  // namespace

CellRef Svg_TreeGetFocus(SvgRenderTree* tree) { return tree->focused; }
void Svg_TreeSetFocus(SvgRenderTree* tree, CellRef node) { tree->focused = node; }

int Svg_NodeIsFocusable(SvgRenderTree* tree, CellRef node) {
  if (node == 0 || !IsNode(tree, node)) return 0;
  SvgRenderNode* record = Svg_TreeNode(tree, node);
  if (record->properties.focusable != 1 || Rect_IsEmpty(&record->rect)) return 0;
  // The node itself is checked too, and records of other kinds on the way up are passed over, as
  // they are not read as render nodes.
  for (CellRef at = node; at != 0; at = L(tree, at)->parent) {
    if (IsNode(tree, at) && Svg_TreeNode(tree, at)->properties.display != 0) return 0;
  }
  return 1;
}

CellRef Svg_FocusNext(SvgRenderTree* tree, CellRef from) {
  if (tree->root == 0) return 0;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, from != 0 ? from : tree->root, 1);
  // This step uses up the node the walk starts from, so it is never its own successor; with from 0
  // that node is the root.
  Coll_TreeWalkNext(&walker, &tree->store, nullptr, nullptr);  // from itself
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
    if (node == 0 || (node == tree->root && edge == 0)) return 0;
    if (!IsNode(tree, node)) continue;  // a text drawable's runs
    // Edge 1 is met on entering a node, before its descendants, which gives document order.
    if (edge == 1 && Svg_NodeIsFocusable(tree, node)) return node;
  }
}

CellRef Svg_FocusFirst(SvgRenderTree* tree) { return Svg_FocusNext(tree, 0); }

CellRef Svg_FocusPrevious(SvgRenderTree* tree, CellRef from) {
  if (tree->root == 0 || from == 0) return 0;
  TreeWalker walker;
  Coll_TreeWalkInit(&walker, from, 0);
  Coll_TreeWalkPrev(&walker, &tree->store, nullptr, nullptr);  // from itself
  for (;;) {
    CellRef node;
    int edge;
    Coll_TreeWalkPrev(&walker, &tree->store, &node, &edge);
    if (node == 0 || (node == tree->root && edge == 0)) return 0;
    if (!IsNode(tree, node)) continue;
    // Backwards, a node is left after its descendants: ancestors count as
    // before, and the nearest node before comes first.
    if (edge == 0 && Svg_NodeIsFocusable(tree, node)) return node;
  }
}

CellRef Svg_FocusableAncestor(SvgRenderTree* tree, CellRef node) {
  // Starts at the parent, so the node itself is not an answer.
  for (CellRef at = node != 0 ? L(tree, node)->parent : 0; at != 0; at = L(tree, at)->parent) {
    if (Svg_NodeIsFocusable(tree, at)) return at;
  }
  return 0;
}

int Svg_NodeDocumentRect(SvgRenderTree* tree, CellRef node, const GeoPoint* reference,
                         GeoRect* out) {
  SvgViewportAttrs attrs;
  if (Svg_TreeGetRootViewport(tree, &attrs) != 0) return SVG_ABSENT;
  Rect device = Svg_TreeNode(tree, node)->rect;
  GeoRect rect;
  Geo_RectSetInt(&rect, device.x, device.y, device.width, device.height);
  GeoPoint size = {reference->x * 256, reference->y * 256};
  GeoMatrix m;
  Svg_ViewportMatrix(&attrs, &size, &m);
  // A scale and a translation only: its inverse is direct.
  Fx16 sx = 0, sy = 0, tx = 0, ty = 0;
  // With a zero factor there is nothing to invert; scale and offset stay 0, and the results on
  // that axis are 0.
  if (m.m00 != 0) {
    Fx_Div16(&sx, 65536, m.m00);
    Fx_Div16(&tx, Fx_NegWrap(m.m02), m.m00);
  }
  if (m.m11 != 0) {
    Fx_Div16(&sy, 65536, m.m11);
    Fx_Div16(&ty, Fx_NegWrap(m.m12), m.m11);
  }
  // User x is device x / m00 - m02 / m00. With m00 2.0 and m02 10.0, device x 30 gives 15 - 5 =
  // 10; tx is Fx16, so dividing by 256 brings it to Fx8.
  out->x = Fx_AddWrap(Scale(rect.x, sx), tx / 256);
  out->y = Fx_AddWrap(Scale(rect.y, sy), ty / 256);
  out->width = Scale(rect.width, sx);
  out->height = Scale(rect.height, sy);
  return 0;
}
