// Box construction's slots of the render tree's layout hooks.
#include "style/layout/box_hooks.h"

#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/decl_getters.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_style.h"

namespace {

// A keyword of a computed block; `absent` without the page's store.
int32_t ReadKeyword(RenderTree* tree, CellRef declarations, uint8_t (*getter)(const DeclIterator*),
                    int32_t absent) {
  // Each caller passes the CSS initial value of its property as absent (inline, none, static,
  // visible), so a tree with no store reads like an unstyled element.
  if (!tree->declarations) return absent;
  DeclIterator it;
  Css_DeclIterBegin(&it, &declarations, tree->declarations);
  int32_t value = getter(&it);
  // The value is copied out first, so the iterator is closed on the one path that opened it.
  Css_DeclIterEnd(&it);
  return value;
}

// Takes an element record and looks up its second style block itself, as Float does. Position and
// Visibility take the block directly; both arguments are CellRef, so the compiler won't catch a
// mix-up.
int32_t Display(RenderTree* tree, CellRef element) {
  return ReadKeyword(tree, Box_GetRef(tree, element, ELEM_STYLE_SECOND), Css_GetDisplay,
                     CSS_KW_INLINE);
}
int32_t Float(RenderTree* tree, CellRef element) {
  return ReadKeyword(tree, Box_GetRef(tree, element, ELEM_STYLE_SECOND), Css_GetFloat,
                     CSS_KW_NONE);
}
int32_t Position(RenderTree* tree, CellRef declarations) {
  return ReadKeyword(tree, declarations, Css_GetPosition, CSS_KW_STATIC);
}
int32_t Visibility(RenderTree* tree, CellRef declarations) {
  return ReadKeyword(tree, declarations, Css_GetVisibility, CSS_KW_VISIBLE);
}

// The z-index of a computed block (0 for auto); *inherit says whether the
// block sets it to inherit.
int32_t ZIndex(RenderTree* tree, CellRef declarations, int* inherit) {
  // Cleared before the early return, so a caller that passes a pointer gets a defined answer even
  // without a store; null skips the lookup.
  if (inherit) *inherit = 0;
  if (!tree->declarations) return 0;
  DeclIterator it;
  Css_DeclIterBegin(&it, &declarations, tree->declarations);
  const int32_t z = Css_GetZIndex(&it);
  if (inherit) {
    // The record is used only while the iterator is open; a block without a z-index declaration
    // leaves *inherit 0.
    const DeclarationRecord* r = Css_FindDeclaration(&it, CSS_PROP_Z_INDEX);
    *inherit = r && r->keyword == CSS_KW_INHERIT;
  }
  Css_DeclIterEnd(&it);
  return z;
}

}  // namespace

// Only stores function pointers, so no render tree is needed yet.
void Lay_FillBoxHooks(LayoutHooks* hooks) {
  hooks->styleRootBlock = Lay_AssignRootBlockStyle;
  hooks->styleBlockText = Lay_AssignBlockTextStyle;
  hooks->moveInlineRun = Lay_MoveInlineItems;
  hooks->openElementBox = Lay_OpenElementForPlacement;
  hooks->computedDisplay = Display;
  hooks->computedFloat = Float;
  hooks->computedPosition = Position;
  hooks->computedVisibility = Visibility;
  hooks->zIndex = ZIndex;
}
