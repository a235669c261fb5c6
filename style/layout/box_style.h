// Box style assignment: copies the values of an element's computed
// declaration block (element record word 5) into the style groups of its
// boxes and into the style words some boxes keep themselves (element marks,
// captions, columns).
//
// Does not: compute anything that needs a containing width (formatting
// does), or read the cascaded block. Running an operation twice stores the
// same shared records.
//
// Results: 1, or 0 when the tree has no declaration store or when lack of
// memory stops a group or a background image from being stored (groups
// stored before the failure keep their new values).
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"
#include "style/decl_block.h"

// Decoration bits of an element mark (word 5).
enum : uint32_t {
  DECO_UNDERLINE = 1,
  DECO_OVERLINE = 2,
  DECO_LINE_THROUGH = 4,
  DECO_BLINK = 8,
  DECO_FOCUSED_LINK = 0x10,
  DECO_FOCUS = 0x40,
};

// Layout settings flag: focus bits do not pass from a focused element to its
// descendants.
enum : uint32_t { LAYOUT_FOCUS_NOT_INHERITED = 0x100 };

// The flag word of an ImageBox (kind 23) that style assignment sets.
enum : int { IMAGE_FLAGS = 10 };
enum : uint32_t { IMAGE_SIZE_DECLARED = 1, IMAGE_SIZE_KNOWN = 2 };

// Element mark words.
enum : int { MARK_COLOR = 3, MARK_UNDERLINE = 4, MARK_DECORATION = 5 };

int Lay_StyleBlockBox(RenderTree* tree, CellRef element);
int Lay_StylePositionedBlock(RenderTree* tree, CellRef element);
// The root block and the text style of a block's end mark (installed as the
// render tree's Lay_StyleRootBlock and Lay_StyleBlockText).
int Lay_AssignRootBlockStyle(RenderTree* tree, CellRef block);
int Lay_StyleReplacedWrapper(RenderTree* tree, CellRef element, CellRef block);
int Lay_AssignBlockTextStyle(RenderTree* tree, CellRef block);
int Lay_StyleInlineBox(RenderTree* tree, CellRef element);
// kind: 23 image, 24 form control, 7 inline frame, 25 plug-in object.
int Lay_StyleAtomicMark(RenderTree* tree, CellRef element, uint32_t kind);
// The marquee's outer block, MarqueeBox words and content block.
int Lay_StyleMarquee(RenderTree* tree, CellRef element);
// The mark of a list item's marker (its content box is the ListMarkerBox or
// ListImageMarkerBox): its text style from the item's font (ascent and
// descent grown to hold the marker, whose ascent the vertical-align length
// keeps), the marker's type, position, image and size, and an end mark's
// paint group. Run when the item's boxes are built and restyled.
int Lay_StyleListItemMarker(RenderTree* tree, CellRef element, CellRef mark);
// The mark of an inline-block (its InlineBlockBox's word 1).
int Lay_StyleInlineBlockMark(RenderTree* tree, CellRef element);
int Lay_StyleTableCell(RenderTree* tree, CellRef element);
int Lay_StyleTableCaption(RenderTree* tree, CellRef element);
int Lay_StyleColumnGroup(RenderTree* tree, CellRef element);
int Lay_StyleColumn(RenderTree* tree, CellRef element);

// Background image of a holder: 0, or -6 when no memory (handle 0).
int Lay_UpdateBackgroundImage(RenderTree* tree, CellRef element, const DeclIterator* iter,
                              CellRef* image_use);

// Field readers over an open iterator.
int32_t Lay_GetFixedWidth(const DeclIterator* iter);
// The four properties first_id .. first_id + 3 (margins, paddings) as px
// numbers, 0 for a percentage or a keyword.
void Lay_GetFixedSides(const DeclIterator* iter, int32_t out[4], int32_t first_id);
// The same with percentages taken of base.
void Lay_GetResolvedSides(const DeclIterator* iter, int32_t out[4], int32_t base,
                          int32_t first_id);
int32_t Lay_GetFixedTextIndent(const DeclIterator* iter);
