/*
 * Gathers the animation elements of a document in one walk over the tree, sets them up in a second
 * loop in the same order, and keeps each answer even when an earlier element was refused. The
 * sampling helper then turns a timed element's state into the input of a value computation.
 */
#include "svg/tests/anim_test_setup.h"

#include <cstring>
#include <string>

#include "svg/anim_compute.h"
#include "svg/anim_setup.h"
#include "svg/attr_types.h"
#include "svg/current_values.h"
#include "svg/grammar.h"
#include "svg/raster/results.h"
#include "svg/time_values.h"

std::vector<SvgTestAnimation> SvgTest_SetUpAnimations(SvgDocument* document) {
  std::vector<SvgTestAnimation> out;
  std::vector<CellRef> nodes;
  // Depth first, in document order.
  std::vector<CellRef> stack = {document->tree.store.root};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    if (Svg_NodeCategory(document, node) == SVG_CATEGORY_ANIMATION) nodes.push_back(node);
    std::vector<CellRef> children;
    for (CellRef c = Coll_TreeLinks(&document->tree.store, node)->first_child; c != 0;
         c = Coll_TreeLinks(&document->tree.store, c)->next)
      children.push_back(c);
    // Pushed in reverse, so that the first child is on top and is popped next; otherwise siblings
    // would come out last to first.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  for (CellRef n : nodes) {
    auto* element =
        static_cast<SvgAnimationElement*>(static_cast<void*>(Svg_ElementAt(document, n)));
    SvgTestAnimation a{n, 0, 0, Svg_AnimNewElement(nullptr, document, n, element)};
    // A refused element keeps 0 for both references; its setup word is not read.
    if (a.result == 0) {
      a.timed = element->setup;
      a.animation = Svg_TimedElementAt(&document->timing, a.timed)->animation;
    }
    out.push_back(a);
  }
  return out;
}

void SvgTest_Sample(SvgDocument* document, CellRef timed, SvgAnimSample* out) {
  const SvgTimedElement& e = *Svg_TimedElementAt(&document->timing, timed);
  out->progress = e.progress;
  out->scale = kSvgProgressEnd;
  out->iteration = e.iteration;
  // 1 is frozen, 2 removed, 0 any other fill state.
  out->fill = e.fill_state == SVG_FILL_FROZEN ? 1 : e.fill_state == SVG_FILL_REMOVED ? 2 : 0;
  out->inactive = e.state != SVG_TIMED_ACTIVE;
}
