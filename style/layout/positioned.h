// Absolutely and fixed positioned boxes: their width, height, margins,
// borders and paddings from left, right, top, bottom, width and height, the
// position of their flow in the containing block, the late placement of a
// shrink-to-fit box against right and bottom, and the containing-block size
// of any element (the base of percentages for tables and replaced content).
//
// Departures from the usual rules, kept on purpose (listed in
// style/layout/tests/data/deviations.txt): an absolute box with left and
// right auto and a given width is centred in its containing block; an
// over-constrained box zeroes margin-left and gives the rest to
// margin-right; the margins are not part of the available width when all
// three of left, width and right are given.
//
// Does not: lay out the box's content, or apply relative offsets (the
// driver and painting do). Nothing here allocates; every operation
// returns 1.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/decl_block.h"

// One axis: {margin-start, margin-end, size, start, end}.
enum : int { AXIS_M1 = 0, AXIS_M2, AXIS_SIZE, AXIS_START, AXIS_END, AXIS_SLOTS };

// Solves one axis against available room A (the containing size less the
// box's own paddings and borders) and percentage base P. Lengths come out
// as pixels; a size of -1 means shrink-to-fit. *changed is set when a
// percentage was resolved or a value derived.
void Lay_SolveAbsoluteAxis(int32_t available, int32_t base, DeclarationRecord slots[AXIS_SLOTS],
                           bool* changed);

// Solves both axes of an element against its containing width W and height
// H (the container box and its geometry give inherited values), honouring
// min and max limits. Answers the static-position flags and `changed`.
void Lay_SolvePositionedBox(RenderTree* tree, CellRef element, CellRef container,
                            const StyleRecord* container_geometry, int32_t width, int32_t height,
                            BoxMetricDecls* metrics, bool* static_x, bool* static_y,
                            bool* changed);

// The containing block of a positioned flow: its size (-1 when none) and box.
void Lay_GetPositionedContainer(const RenderTree* tree, CellRef flow_root, int32_t* width,
                                int32_t* height, CellRef* box);
// The containing-block size of an element by its layout class.
void Lay_GetContainingSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height,
                           CellRef* box);

// Places a positioned flow: at the static position (the placeholder's) or at
// left and top inside the containing box's border.
void Lay_PlacePositionedBox(RenderTree* tree, CellRef flow_root, CellRef containing, int32_t left,
                            int32_t top, bool static_x, bool static_y);

// Formatting steps on the flow's BlockBox.
int Lay_LayoutPositionedBlock(RenderTree* tree, CellRef box);
// The outer block of a positioned marquee: solved as a positioned block,
// but as wide as the containing block allows when its width is automatic;
// its paddings move to the marquee's content block.
int Lay_LayoutPositionedMarquee(RenderTree* tree, CellRef box);
int Lay_RepositionBox(RenderTree* tree, CellRef box);
// After a shrink-to-fit box was measured: places it against right and bottom.
void Lay_PlaceFromRightBottom(RenderTree* tree, CellRef flow_root);
