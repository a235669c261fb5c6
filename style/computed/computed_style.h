// Computed declarations: an element record's computed block (word 5) built
// from its cascaded block (word 4) and its parent's computed block, with the
// inherited properties copied in, font-size and font-weight made absolute,
// the element's font chosen from the page's fonts, and every em, ex and
// line-height percentage turned into pixels with the frame's text scales
// applied once.
//
// Does not: run the cascade, build boxes or fill style groups (box
// construction reads the computed block), or resolve percentages other
// than line-height's: those depend on the containing block and stay for
// layout. A pt length counts one pixel per point.
//
// Results: 1 done, 0 failed (no document, lack of memory, or no font).
#pragma once

#include <cstdint>

#include "base/cell_pool.h"
#include "engine/page_fonts.h"
#include "style/decl_block.h"

struct RenderTree;
struct LayoutHooks;

// The parent font values the font-size and font-weight rules read.
struct ComputedParentFont {
  int32_t requested;  // the font description's size: pixels, or -8 xx-small .. -2 xx-large
  int32_t em;         // em size in pixels
  int32_t x_height;   // pixels
  int32_t weight;     // 0-8 for 100-900
};

// The frame values the rules read (from the frame of the tree, or given by
// a test).
struct ComputedFrame {
  const FrameRecord* frame;      // scales and view flags; null: no scaling
  const FontSlotTable* table;    // logical font sizes; null: built-in ones
};

int Lay_ComputeElementStyle(RenderTree* tree, CellRef element);
// The render root's computation (no parent: font-relative values against
// the declaration store's default font).
int Lay_ComputeRootElementStyle(RenderTree* tree, CellRef root_element);

// While a build step runs, computations are kept by their (parent block,
// cascaded block) pair and an element with a pair met before gets the block
// computed for it (the step keeps a reference on the three blocks). Begin
// answers whether this call started the keeping (a step inside another's
// keeps nothing of its own); only then does the caller end it, which gives
// the references back. Nothing is kept outside a step: between steps the
// frame's scales or the page's fonts may change.
bool Lay_BeginStyleSharing(RenderTree* tree);
void Lay_EndStyleSharing(RenderTree* tree);
// The number of the build step sharing computations for the tree now (each
// step its own), 0 outside one: what a step keeps is valid while this
// answers the same.
uint32_t Lay_StyleSharingStep(const RenderTree* tree);

// The font record an element's computed block names (unlocked), null when
// it has none; its `cell` is what a text style group keeps.
const FontRecord* Lay_ElementFont(RenderTree* tree, CellRef element);

// The two rules over an open copy of a computed block (Css_DeclCopyBegin).
void Lay_ResolveFontSizeAndWeight(DeclIterator* copy, const ComputedParentFont* parent,
                                  const ComputedFrame* frame);
void Lay_ResolveLengths(DeclIterator* copy, const ComputedParentFont* font,
                        const ComputedFrame* frame);
// The values of a page font record as a parent font.
void Lay_FontValues(const FontRecord* font, ComputedParentFont* out);

// Fills the two computation slots of a layout hooks table.
void Lay_FillComputedStyleHooks(LayoutHooks* hooks);
