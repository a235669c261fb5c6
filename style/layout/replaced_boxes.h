// Replaced, embedded and frame boxes: images, plug-in objects and the
// framesets and frames of a frameset document, built on the block
// structures and placement code of box construction.
//
// Does not: create plug-in instances or sub-frame views itself (the
// services of box_services.h do; without them objects and inline frames
// show their fallback content), or load frame sources itself
// (frame_loading.h does). Without a plug-in host an object gets no box at all (its layout
// class stays 0) so that its caller shows the fallback content instead of
// an empty box.
//
// Results: 1 done (also when nothing is built), 0 out of memory.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

// Words of the plug-in parameter record the object builders read and fill.
enum : int {
  PLUGIN_ARGUMENTS = 0,      // the element's argument list (its caller's), or 0
  PLUGIN_EXPLICIT_SIZE = 6,  // nonzero: the caller gives the size
  PLUGIN_WIDTH = 7,          // px, filled unless the size is explicit
  PLUGIN_HEIGHT = 8,
  PLUGIN_WINDOW = 15,        // the instance's native window
  PLUGIN_PARAMETER_WORDS = 16,
};

// An object's size when none is declared.
enum : int32_t { OBJECT_DEFAULT_SIZE = 50 };

// The shape every replaced content shares: by the element's placement an
// inline mark in the parent's line, or a block, float or positioned wrapper
// holding it; the content box comes from `make` (unlinked, under the mark).
// Inside a table part, or for any other placement, nothing is built.
struct LayReplacedClasses {
  uint8_t inline_class, floating, positioned, block;  // layout classes by placement
  uint32_t kind;                                      // content box kind, for the style set-up
};
using LayContentMaker = CellRef (*)(RenderTree* tree, CellRef mark, void* context);
int Lay_BuildReplaced(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef element, int32_t placement, const LayReplacedClasses& classes,
                      LayContentMaker make, void* context);
// The element's style computed and its placement (PLACE_NOTHING when the
// parent has no box).
int Lay_BeginReplaced(RenderTree* tree, CellRef parent, CellRef element, int32_t* placement);

int Lay_AddImageBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                    CellRef image_use, CellRef* record);

int Lay_AddObjectBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                     CellRef object_record, CellRef style, BoxWord* parameters, CellRef* record);
// Only the element record, for an object whose boxes come later.
int Lay_OpenObjectRecord(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef style, CellRef* record);
int Lay_BuildObjectBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef element, CellRef object_record, BoxWord* parameters);
// The size an object asks of its plug-in, from its cascaded block: auto or
// absent 50, a percentage of the viewport's width (height), other units as
// they stand.
void Lay_ObjectSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height);

// Inline frames. The page record is the page's object record of the
// element; frame_parameters (may be null) holds FrameBox words (index 1
// receives the sub-frame, then name, settings and source as a FRAME's):
// when the sub-frame's view is made now, its source starts loading. Display
// none builds nothing but has the host validate the sub-frame's view.
// Without the services' subframeView slot nothing is built (fallback).
int Lay_AddInlineFrameBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef style, CellRef page_record, BoxWord* frame_parameters,
                          CellRef* record);
// An inline frame's view size: its cascaded width and height when given in
// pixels (scaled by the frame's text scale when the frame scales), else 0.
void Lay_InlineFrameSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height);

// Framesets. Frameset words (FramesetBox words 1-8): 1 the frame record it
// fills, 2 and 3 place and length of the rows text in the document's text
// store, 4 and 5 the cols text, 6 border colour, 7 frame-border value.
// Frame words (FrameBox words 1-11): 1 its sub-frame record, 2 and 3 its
// name, 4-6 margin and scrolling settings, 7 and 8 its source URL text,
// 9 border colour, 10 frame-border value, 11 1 for no-resize.
enum : int32_t { FRAMESET_WORDS = 9, FRAME_WORDS = 12 };
int Lay_AddFramesetRoot(RenderTree* tree, const BoxWord* frameset_words, CellRef* record);
int Lay_AddFrameset(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                    const BoxWord* frameset_words, CellRef* record);
int Lay_AddFrame(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                 const BoxWord* frame_words, CellRef* record);

// One edge record per column, then one per row.
struct FrameEdge {
  int32_t color;      // border colour
  int32_t noResize;   // 1 when a frame beside the edge may not be resized
  int32_t border;     // frame-border value
};
enum : uint8_t { FRAME_CELL_EMPTY = 0xFF, FRAME_CELL_FRAMESET = 0, FRAME_CELL_FRAME = 1 };
enum : int32_t { FRAME_EDGE_DEFAULT_COLOR = 0xC0C0C0 };

// The number of rows and columns of a frameset from its rows and cols texts
// in the document's text (a missing or empty text is one "*" item): 1, or 0
// when a text lies outside the given text.
int Lay_FrameGridShape(const RenderTree* tree, CellRef frameset, const char* text,
                       int32_t text_length, int32_t* rows, int32_t* cols);

// The cells (row-major, rows x cols kinds) and edges (cols + rows) of a
// frameset's grid from its children. Cells no child fills stay
// FRAME_CELL_EMPTY; a row or column no cell fills gets the default edge.
void Lay_FillFrameGrid(const RenderTree* tree, CellRef frameset, int32_t rows, int32_t cols,
                       uint8_t* cells, FrameEdge* edges);
