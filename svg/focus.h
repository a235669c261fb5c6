// Focus over the render tree: which nodes can take the focus (focusable,
// drawn with some area, not hidden by display none on themselves or an
// ancestor), the next and previous of them in document order, the nearest
// focusable ancestor, and a node's device rectangle mapped back into the
// user space of the root viewport.
//
// Does not: draw the highlight or send activation events (the view does).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "svg/render_tree.h"

CellRef Svg_TreeGetFocus(SvgRenderTree* tree);
void Svg_TreeSetFocus(SvgRenderTree* tree, CellRef node);
int Svg_NodeIsFocusable(SvgRenderTree* tree, CellRef node);
CellRef Svg_FocusNext(SvgRenderTree* tree, CellRef from);
CellRef Svg_FocusFirst(SvgRenderTree* tree);
CellRef Svg_FocusPrevious(SvgRenderTree* tree, CellRef from);
CellRef Svg_FocusableAncestor(SvgRenderTree* tree, CellRef node);
// The device rectangle in the root viewport's user space (Fx8); -5 without
// a viewport node, else 0. reference is the viewport size in pixels.
int Svg_NodeDocumentRect(SvgRenderTree* tree, CellRef node, const GeoPoint* reference,
                         GeoRect* out);
