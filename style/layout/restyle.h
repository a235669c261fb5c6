// Restyle and reformat after changes: when an element's own declarations
// change after its boxes exist (a script sets a style property, a
// presentational attribute changes, a link becomes visited, hovered or
// focused, the blink timer toggles), grades the change by comparing the old
// and new blocks and does what the grade asks: nothing (0), a repaint of
// the element (1), a repaint with the page's records refreshed because the
// box only moved (2), a whole-layer reformat (3), or a rebuild of the
// element's boxes by the document's handler (4, a layer reformat when no
// handler takes it). Also restyles a subtree in place, by each element's
// layout class, keeping its blink phase and the page's blink records in step.
//
// Does not: match style rules (the document handler gives the new block, and
// for a pseudo-class state its state hook), refresh the page's list
// rectangles after a move (the page keeps no list records yet), or lay
// anything out itself (the formatting driver does the marked work in
// its next slices; the per-box style steps re-run here only recompute what
// needs no containing width).
//
// Results: 1 done, 0 out of memory (the element keeps its new block, its
// boxes may be only partly restyled).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"
#include "style/decl_block.h"

struct PageObject;

// The blink state the page's blink timer sets in an element's decoration
// word (beside DECO_BLINK of box_style.h).
enum : uint32_t { DECO_BLINK_ON = 0x20 };

// Replaces the element's own declaration block and does the work its change
// level asks for. `repaint` 1 also repaints the element's new rectangle.
int Lay_ApplyStyleChange(RenderTree* tree, CellRef dom_node, CellRef element, CellRef new_block,
                         int repaint);
// Puts one declaration (at the level in its flags) into the element's own
// block and acts on the change as Lay_ApplyStyleChange does with repaint set;
// adding blink does not by itself make it a reformat (the page's blink
// timers are asked to look at the visible area again instead).
int Lay_EditElementStyle(RenderTree* tree, CellRef dom_node, CellRef element,
                         const DeclarationRecord* declaration);
// Replaces the element's own block and accumulates the change for a batch:
// *level becomes the larger of itself and the comparison's; a level of 2
// stores the element's rectangle as the page gives it (view coordinates;
// empty without a frame) into *rect, or becomes 3 when rect is null;
// *flags gets the comparison's flags.
int Lay_MergeStyleChange(RenderTree* tree, CellRef element, CellRef new_block, int32_t* level,
                         uint32_t* flags, Rect* rect);
// Restyles every element record of the subtree in place; *blink_added (may
// be null) becomes 1 when an element started to blink.
int Lay_RestyleSubtree(RenderTree* tree, CellRef element, int* blink_added);
// Restyles one element in place by its layout class.
int Lay_RestyleElement(RenderTree* tree, CellRef element);
// Copies the declaration of the property named in the buffer from the
// element's computed block: 1 found; otherwise the buffer's keyword becomes
// CSS_CODE_ABSENT (also for a record that is no element record).
int Css_GetElementDeclaration(RenderTree* tree, CellRef record, DeclRecordBuffer* buffer);
// Sets (flags has DECO_BLINK_ON) or clears the blink state of every element
// of the subtree.
void Lay_SetBlinkPhase(RenderTree* tree, CellRef element, uint32_t flags);
// The element's decoration word (its mark's, or its block's end mark's);
// 0 without boxes.
uint32_t Lay_DecorationFlags(const RenderTree* tree, CellRef element);

// The document handler's restyle of a node (its layout handler's restyle
// slot), installed by the module that binds handlers: 0 when it took the
// change. Without it a rebuild falls back to a layer reformat.
using LayRestyleViaHandlerFn = int32_t (*)(RenderTree* tree, CellRef dom_node);
void Lay_SetRestyleViaHandlerFn(LayRestyleViaHandlerFn function);
// 0 taken, -1 not (no handler, or no restyle slot).
int32_t Lay_RestyleViaHandler(RenderTree* tree, CellRef dom_node);

// Pseudo-class states. The document handler's declarations of `element`
// (the item's element or one of its descendants) while the item `item`
// (whose document node is `dom_node`) is in the page's state code `state`:
// 1 with a new own block in *out (a counted reference the caller releases;
// 0 keeps the current one), 0 out of memory.
using LayStateStyleFn = int (*)(RenderTree* tree, CellRef item, intptr_t dom_node, CellRef element,
                                int32_t state, CellRef* out);
void Lay_SetStateStyleFn(LayStateStyleFn function);
// The page's restyle for a new state of a page element record (what
// Page_SetRestyleForStateFn installs): the item's element and its subtree
// get their declarations for the state, and each changed one is applied
// with a repaint.
void Lay_RestyleForState(PageObject* page, CellRef page_record, intptr_t listener, int32_t state);
