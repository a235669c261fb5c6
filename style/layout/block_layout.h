// Block layout: the horizontal geometry and the used height of block boxes
// before their content is formatted (content width, margins, borders,
// paddings, min and max limits, text-indent), for blocks in normal flow,
// floats and inline-block flows (shrink-to-fit), the flows inside table
// cells and captions, the narrowing of a block beside floats, and the fitting
// of boxes into a narrow pane. Plus the measurement pre-pass that stores only
// what is known without a containing width.
//
// Does not: place boxes vertically or lay out their content (the render
// tree's placement and line formatting do), size replaced content, or solve
// positioned boxes and table wrappers (positioned.h, table_outer.h).
// Nothing here allocates; every operation returns 1. Values are pixels;
// percentages are truncated toward zero.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "style/decl_block.h"

// Percentages, inherit and the border-style rule of a box's edge records
// against base width W and height H; `container` (0 none) and its geometry
// group give inherited values. 1 when any percentage was resolved.
int Lay_ResolveBoxPercentages(BoxMetricDecls* metrics, int32_t base_width, int32_t base_height,
                              const RenderTree* tree, CellRef container,
                              const StyleRecord* container_geometry);

// The horizontal equation of a block in normal flow against available width
// A: margins and width in the records become pixels (the width at least 0;
// margins may end negative). *out_auto is set when the width was auto.
void Lay_SolveBlockWidth(int32_t available, BoxMetricDecls* metrics, bool* out_auto);

// Shrinks borders, paddings and margins (outermost last) so that content of
// width w fits in A within budget B; each pair is {right, left}. Answers the
// content width that remains (for a content-sized box the whole rest).
int32_t Lay_FitHorizontalExtras(RenderTree* tree, int32_t available, bool content_sized,
                                int32_t width, int32_t budget, int32_t border[2],
                                int32_t padding[2], int32_t margin[2]);

// The extent limit of a box: how wide a content-sized box may grow.
void Lay_SetBlockExtentLimit(RenderTree* tree, CellRef box, CellRef container,
                             int32_t extra_left, int32_t extra_right);

// Formatting steps, each on the BlockBox.
int Lay_LayoutFlowBlock(RenderTree* tree, CellRef box);
int Lay_LayoutFloatBlock(RenderTree* tree, CellRef box);
// A marquee in flow: its outer block solved as a block in flow, then its
// paddings moved to the content block (Lay_MoveMarqueePaddings).
int Lay_LayoutFlowMarquee(RenderTree* tree, CellRef box);
int Lay_NarrowBlockBesideFloats(RenderTree* tree, CellRef box);
int Lay_LayoutCellFlow(RenderTree* tree, CellRef box);
// The width Lay_LayoutCellFlow gives the content block of a TableCellBox;
// -1 when fitting to the width would first narrow the cell's own edges.
int32_t Lay_CellContentWidth(RenderTree* tree, CellRef cell);
int Lay_LayoutCaptionFlow(RenderTree* tree, CellRef box);
int Lay_LayoutRootBlock(RenderTree* tree, CellRef box);

// Measurement steps: what a block holds while a table or marquee around it
// is measured, before any container width is known (percentages count as
// 0). Each is 1, 0 when a style group cannot be stored (no memory); what
// they write is written again when the block is formatted.
// A block in flow or a floating block: content width and margins as given
// in px, and its geometry group (paddings, used height -1, text-indent in
// px, the size limits).
int Lay_PrepareBlockMeasure(RenderTree* tree, CellRef box);
// An inline-block's content block: the geometry group alone.
int Lay_PrepareFloatMeasure(RenderTree* tree, CellRef box);
// A marquee in flow: the outer block as a block without paddings; its
// content block is content-sized without margins, and carries the
// paddings, the text-indent and used height -1, without limits.
int Lay_PrepareMarqueeMeasure(RenderTree* tree, CellRef box);
// A caption's content block (content width -1) and the caption's declared
// width and height (-1 auto, 0 a percentage).
int Lay_PrepareCaptionMeasure(RenderTree* tree, CellRef box);
// The measurement step of a block by its block code and layout class: 2
// when its own content width, margins and geometry group now hold what a
// measure reads, 1 when there was nothing of that kind to prepare, 0 on
// lack of memory.
int Lay_PrepareMeasure(RenderTree* tree, CellRef box);

// The content block of the marquee whose outer block is `outer` (0 none).
CellRef Lay_MarqueeContentOf(const RenderTree* tree, CellRef outer);
// Moves the outer block's paddings to the marquee's content block, which
// becomes content-sized (width -1, used height -1) and borderless; the
// outer block keeps its borders, and with `widen` its content width grows
// by the paddings moved. 1, 0 when a group cannot be stored.
int Lay_MoveMarqueePaddings(RenderTree* tree, CellRef outer, bool widen);

// The width base of a box: the content width of its container (the nearest
// ancestor block box; for the root block the viewport's layout width).
CellRef Lay_ContainerOf(const RenderTree* tree, CellRef box);
