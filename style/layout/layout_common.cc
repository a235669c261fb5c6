// Shared readers of block, positioned and table layout.
#include "style/layout/layout_common.h"

#include "style/css_properties.names.h"
#include "style/decl_getters.h"

namespace lay {

// Returns 0 only when the tree has no declaration store. A null element still gives 1, with the
// metrics collected from no declarations at all.
int CollectMetrics(RenderTree* tree, CellRef element, BoxMetricDecls* metrics) {
  DeclStore* store = tree->declarations;
  if (!store || !element) {
    Css_CollectBoxMetrics(metrics, nullptr, store ? Css_MediumBorderWidth(store) : 4);
    return store ? 1 : 0;
  }
  CellRef ref = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, store);
  Css_CollectBoxMetrics(metrics, iter.block ? iter.first : nullptr, Css_MediumBorderWidth(store));
  Css_DeclIterEnd(&iter);
  // An inherited percentage margin stays a percentage, of this box's own
  // container; an inherited length is the container's margin.
  for (int side = 0; side < 4; ++side) {
    // Only a side whose winning record says inherit is touched. When the walk up ends in a length,
    // a keyword or nothing, the record stays as inherit.
    DeclarationRecord* r = &metrics->margin[side];
    if (!IsInherit(*r)) continue;
    uint8_t keyword, unit;
    // Relies on the four margin property ids being consecutive and in the order of
    // `metrics->margin`: side 2 asks for CSS_PROP_MARGIN_TOP + 2.
    const int32_t value =
        InheritedNumber(tree, element, CSS_PROP_MARGIN_TOP + side, &keyword, &unit);
    if (keyword != CSS_CODE_VALUE || unit != CSS_UNIT_PERCENT) continue;
    SetPx(r, value);
    // Comes after SetPx so that percent is the unit that remains; the flag bits outside the unit
    // mask are kept.
    r->flags = static_cast<uint8_t>((r->flags & ~CSS_UNIT_MASK) | CSS_UNIT_PERCENT);
  }
  return 1;
}

// Starts at the element itself and climbs while the answer is inherit. If element and parent both
// inherit, the grandparent's value, keyword and unit come back. An ancestor without the
// declaration ends the walk as absent.
int32_t InheritedNumber(RenderTree* tree, CellRef element, int32_t property, uint8_t* keyword,
                        uint8_t* unit) {
  constexpr int kMostAncestors = 256;
  for (int depth = 0; depth < kMostAncestors && element; ++depth) {
    const int32_t value = ComputedNumber(tree, element, property, keyword, unit);
    if (*keyword != CSS_KW_INHERIT) return value;
    element = Box_FindAncestorLinkedToBlock(tree, element);
  }
  *keyword = CSS_CODE_ABSENT;
  // Reached with a null element or after 256 inheriting levels. `unit` may be unwritten here, so
  // callers test `keyword` first.
  return 0;
}

int32_t ComputedNumber(RenderTree* tree, CellRef element, int32_t property, uint8_t* keyword,
                       uint8_t* unit) {
  *keyword = CSS_CODE_ABSENT;
  *unit = CSS_UNIT_PX;
  if (!tree->declarations || !element) return 0;
  CellRef ref = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  DeclIterator iter;
  Css_DeclIterBegin(&iter, &ref, tree->declarations);
  const DeclarationRecord* r = iter.block ? Css_FindDeclaration(&iter, property) : nullptr;
  int32_t value = 0;
  if (r) {
    *keyword = r->keyword;
    *unit = r->flags & CSS_UNIT_MASK;
    // Copied out while the iterator is still open, since `r` was found through it.
    value = Num(*r);
  }
  Css_DeclIterEnd(&iter);
  return value;
}

// All fields stay zero when no page operations are installed.
LayoutViewGeometry ViewGeometry(const RenderTree* tree) {
  LayoutViewGeometry g = {};
  const LayoutPageOps* ops = Page_LayoutOps();
  if (ops && ops->geometry) ops->geometry(tree, &g);
  return g;
}

uint32_t ViewFlags(const RenderTree* tree) {
  const LayoutPageOps* ops = Page_LayoutOps();
  return ops && ops->viewFlags ? ops->viewFlags(tree) : 0;
}

bool CompactFit(const RenderTree* tree) {
  const LayoutPageOps* ops = Page_LayoutOps();
  return ops && ops->compactFit && ops->compactFit(tree);
}

}  // namespace lay
