// A marquee's boxes as box construction links them.
#include "style/layout/box_construct.h"
#include "style/layout/page_animation.h"

namespace {
// Answering 0 for 0 lets a chain of lookups run past a missing box without a test at each step.
CellRef Parent(const RenderTree* tree, CellRef node) {
  return node != 0 ? Coll_TreeLinks(&tree->store, node)->parent : 0;
}
}  // namespace

// The result is cleared first, but box references may already be filled in when the answer is 0,
// so callers must test the answer before using them.
int Lay_FindMarqueeParts(RenderTree* tree, CellRef element, LayMarqueeParts* out) {
  *out = LayMarqueeParts{};
  if (tree == nullptr || element == 0 || Box_Kind(tree, element) != BOX_KIND_ELEMENT) return 0;
  const int32_t layout_class = Box_GetI32(tree, element, ELEM_CLASS) & 0xFF;
  if (layout_class != LC_MARQUEE && layout_class != LC_MARQUEE_POSITIONED) return 0;
  out->content = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  out->flow = Parent(tree, out->content);
  out->marquee = Parent(tree, out->flow);
  out->clip = Parent(tree, out->marquee);
  // A clip box that is not 0 proves the flow and marquee are present too, because a missing box
  // makes each later parent 0. The marquee's kind is checked before its words are read below.
  if (out->content == 0 || out->clip == 0 || Box_Kind(tree, out->content) != BOX_KIND_BLOCK ||
      Box_Kind(tree, out->marquee) != LAY_KIND_MARQUEE || Box_Kind(tree, out->clip) != BOX_KIND_BLOCK)
    return 0;
  out->style = Box_GetI32(tree, out->marquee, MARQUEE_STYLE);
  out->direction = Box_GetI32(tree, out->marquee, MARQUEE_DIRECTION);
  out->loop = Box_GetI32(tree, out->marquee, MARQUEE_LOOP);
  out->amount = Box_GetI32(tree, out->marquee, MARQUEE_SCROLL_AMOUNT);
  out->speed = Box_GetI32(tree, out->marquee, MARQUEE_SPEED);
  out->display = Box_GetI32(tree, out->marquee, MARQUEE_DISPLAY);
  out->flags = uint32_t(Box_GetI32(tree, out->marquee, MARQUEE_FLAGS));
  return 1;
}
