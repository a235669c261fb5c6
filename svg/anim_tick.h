// The animation tick: runs the timing graph up to the view's document time,
// recomputes every started animation's contribution from its target's base
// value, and pushes the animated values that changed into every render node
// of each target element (an element drawn by several nodes, such as one
// referenced by use elements, is reached through its anchor). The render-node
// update and its presentation-attribute setter serve the render-tree
// construction as well.
//
// Does not: arm a timer (the caller arms it for now + next), lay out or
// paint, or report a failed push (the record that failed counts as pushed).
// Results: 0, -6 out of memory, or the first failure of a computation; -8
// goes to the view's error handling instead of to the caller.
#pragma once

#include <cstdint>

#include "svg/document.h"
#include "svg/properties.h"
#include "svg/render_tree.h"
#include "svg/view.h"

enum : uint32_t {
  SVG_UPDATE_TRANSFORM = 1,  // transform or viewport changed
  SVG_UPDATE_EDIT_OPEN = 2,  // a property edit is open
  SVG_UPDATE_GEOMETRY = 4,   // shape geometry changed
};

struct SvgNodeUpdate {
  SvgDocument* document;
  SvgView* view;
  SvgRenderTree* tree;  // the view's render tree
  CellRef anchor;       // the element's anchor node
  CellRef node;         // current render node, 0 before the first
  CellRef element;      // the element
  TreeStore* links;     // the view's link records
  uint32_t bits;        // SVG_UPDATE_*
  SvgNodeEdit edit;     // the property edit, open while bit 2 is set
};

int Svg_AnimationTick(SvgView* view, SvgDocument* document, int32_t* next);

void Svg_NodeUpdateBegin(SvgView* view, SvgNodeUpdate* update, SvgDocument* document,
                         CellRef element);
int Svg_NodeUpdateNext(SvgNodeUpdate* update);  // 1 on a node, 0 at the end
int Svg_NodeUpdateCommit(SvgNodeUpdate* update);
int Svg_NodeUpdateEnd(SvgView* view, SvgNodeUpdate* update);

int Svg_NodeSetProperty(SvgNodeUpdate* update, int32_t attr_id, const SvgValue* value);
int Svg_NodeSetPropertyLenient(SvgNodeUpdate* update, int32_t attr_id, const SvgValue* value);
int Svg_NodeResetProperty(SvgNodeUpdate* update, int32_t attr_id);

int Svg_AnimPushElement(SvgView* view, SvgDocument* document, CellRef element);
