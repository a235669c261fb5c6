// Shared readers of block, positioned and table layout.
#include "style/layout/layout_common.h"

#include "style/decl_getters.h"

namespace lay {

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
  return 1;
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
    value = Num(*r);
  }
  Css_DeclIterEnd(&iter);
  return value;
}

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
