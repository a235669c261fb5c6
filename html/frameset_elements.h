// FRAMESET and FRAME starts: the frameset's and frame's box words from
// their attributes, and the boxes of a frameset document. A FRAMESET whose
// parent is HTML is the document's outermost one: its box becomes the
// render tree's root, and from then on only FRAMESET and FRAME elements are
// built (frameset mode). Nested framesets and frames take the border
// colour, frame border and border width of their parent FRAMESET unless
// their own attributes say otherwise.
//
// Does not: build the frames themselves (the formatting driver's full pass
// does, through frame_loading.h), register onload and onunload (the event
// attributes of the element start do), or run for an HTML element that
// already laid out a body (a document that shows content keeps it).
//
// Results: 1 done (also when nothing is built), 0 out of memory.
#pragma once

#include <cstdint>

#include "html/element_start_end.h"
#include "markup/render/render_tree.h"
#include "style/layout/replaced_boxes.h"

// FramesetBox and FrameBox words the starts fill.
enum : int {
  HTML_FRAMESET_ROWS = 2,       // 2 and 3: place and length in the text store
  HTML_FRAMESET_COLS = 4,       // 4 and 5
  HTML_FRAMESET_COLOR = 6,
  HTML_FRAMESET_BORDER = 7,     // frame border: 1 on, 0 off
  HTML_FRAMESET_WIDTH = 8,      // border width, px
  HTML_FRAME_NAME = 2,          // 2 and 3
  HTML_FRAME_MARGIN_WIDTH = 4,  // px, -1 none
  HTML_FRAME_MARGIN_HEIGHT = 5,
  HTML_FRAME_SCROLLING = 6,     // SCROLL_MODE_*: auto 0, yes 2, no 4
  HTML_FRAME_SOURCE = 7,        // 7 and 8
  HTML_FRAME_COLOR = 9,
  HTML_FRAME_BORDER = 10,
  HTML_FRAME_NO_RESIZE = 11,
};

enum : int32_t {
  HTML_FRAME_DEFAULT_COLOR = 0xC0C0C0,
  HTML_FRAME_BORDER_ON_WIDTH = 6,   // border width when the frame border is on
  HTML_FRAME_BORDER_OFF_WIDTH = 2,
};

// 1 when the HTML element's first element child is a FRAMESET (its root
// then shows no body).
int Html_IsFramesetDocument(const HtmlLayoutState* state, CellRef html_node);

// The words of a FRAMESET (parent_words: the enclosing FramesetBox's words,
// null for the outermost) and of a FRAME (parent_words: its FramesetBox's).
void Html_FramesetWords(const HtmlLayoutState* state, CellRef node, const BoxWord* parent_words,
                        BoxWord out[FRAMESET_WORDS]);
void Html_FrameWords(const HtmlLayoutState* state, CellRef node, const BoxWord* parent_words,
                     BoxWord out[FRAME_WORDS]);

// The starts: `parent` is the render record of the enclosing element (the
// HTML element's for the outermost FRAMESET). *record gets the element's
// render record (0 when none was made).
int Html_StartFrameset(HtmlBoxBuild* build, CellRef parent, CellRef node, CellRef* record);
int Html_StartFrame(HtmlBoxBuild* build, CellRef parent, CellRef node, CellRef* record);
