// Where a page's image uses are shown: the render box of a use, its
// rectangle in viewport coordinates, and the relayout of its box once the
// image's size is known. Reads the frame's render tree; marking boxes dirty
// is layout's, which installs its function at start-up.
//
// Does not: lay anything out or place boxes (an unplaced box has no
// geometry), or find list markers' own rectangles: a list use covers its
// list item's rectangle, a style use on a table or a cell the element's.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/tree_store.h"

struct PageObject;
struct RenderTree;

// Layout's reformat-from-a-box (Lay_MarkDirtyFrom): the box's parent
// formats again from document y on. Null: no relayout.
using ImageMarkDirtyFn = void (*)(RenderTree* tree, CellRef box, int32_t y);
void Paint_SetImageLayoutHook(ImageMarkDirtyFn mark_dirty_from);

// The words of an ImageBox: its flags and the use it shows. The flags say
// whether the element gives the box both a width and a height of its own,
// and whether the image's size is known.
enum : int32_t { IMG_BOX_FLAGS = 10, IMG_BOX_USE = 11 };
enum : uint32_t { IMG_BOX_SIZE_GIVEN = 1, IMG_BOX_SIZE_KNOWN = 2 };

// The render box that shows the use: an element use's content box, a style
// use's box by its element's layout class, a list use's marker; 0 none.
CellRef Paint_GetImageBox(PageObject* page, CellRef use);
// The use's rectangle in viewport coordinates: 1, or 0 with an empty
// rectangle when it has no owner or no placed box.
int Paint_GetUseRect(PageObject* page, CellRef use, Rect* out);
// The use's box formats again now that the image's size is known (not a
// box whose size the element gives; backgrounds never): 1 when it was
// marked, 0 when no relayout was needed.
int Paint_RelayoutImageUse(PageObject* page, CellRef use);
// The element's box that showed `old` shows `use` now; with size_known 0
// it waits for the new image's size. 1 when there was such a box.
int Paint_RetargetImageBox(PageObject* page, CellRef old, CellRef use, int size_known);
// The text colour of the element that shows an element use (0xFF000000:
// none known).
uint32_t Paint_ImageUseTextColour(PageObject* page, CellRef use);
// The direction flags (DOC_BIDI_*) of an element use's text; 0 where the
// colour above is none for want of a box.
uint32_t Paint_ImageUseBidiFlags(PageObject* page, CellRef use);
