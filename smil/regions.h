// The layout of a SMIL document as its tree gives it: the root-layout and
// its background, the region a media element plays in, and the values of
// a region's style rules with percentages resolved against the
// root-layout.
//
// A layout of type "text/css" holds a style sheet instead: its rules place
// the media (`[region="r"] { top: 15px }`), and region elements inside it
// place nothing.
//
// Does not: make boxes or rules (the player hands these values to the
// page's style code), or match `regionName` (regions are named by `id`).
#pragma once

#include <cstdint>

#include "markup/dom_tree.h"
#include "smil/layout_values.h"

// The root-layout child of the layout element in the head of smil; 0 none.
CellRef Smil_FindRootLayout(const DomTree* tree);
// How many root-layouts that layout holds: a presentation has one render
// root, so a second one cannot be played.
int32_t Smil_RootLayoutCount(const DomTree* tree);
// 1 when `layout` is a layout element whose type is exactly "text/css".
int Smil_IsCssLayout(const DomTree* tree, CellRef layout);
// Its background: backgroundColor, else background-color; "transparent",
// "inherit", a value that is no colour, an absent attribute or an absent
// root-layout give white (0xFFFFFF).
uint32_t Smil_RootBackground(const DomTree* tree);
// The first region in document order, outside a text/css layout, whose id
// is exactly the element's region attribute; 0 when there is none.
CellRef Smil_RegionOf(const DomTree* tree, CellRef element);

// The values of a region's rules. A length whose unit is -1 is absent.
struct SmilRegionRules {
  SmilLength top, left, width, height;
  int32_t has_z_index;  // 1 with z_index
  int32_t z_index;
  int32_t background;   // 0 none, 1 `color`, 2 inherit
  uint32_t color;       // 0x00RRGGBB, 0xFF000000 transparent
};
// The rules of `region`: lengths in their units, percentages of top and
// height against the root-layout's height and of left and width against
// its width, when the root-layout gives that dimension.
SmilRegionRules Smil_RegionRulesOf(const DomTree* tree, CellRef region);
