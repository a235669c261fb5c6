// Presentation of HTML elements as declarations: the element-defaults table
// (what a tag always means, some of it locked so that no style sheet can
// show a SCRIPT or change PRE's white space) and the presentational
// attributes table, both generated from html/presentational.list, plus the
// page rules the BODY's colour attributes become.
//
// Does not: decide the cascade's order (html_layout.cc does), or keep the
// relative widths of COL and COLGROUP (their element handler does).
//
// Results: 1 go on, 0 out of memory (interning a URL or a font family).
// A declaration the block has no room for is dropped silently.
#pragma once

#include <cstdint>

#include "html/html_layout.h"

// Runs table 1 (element defaults) or table 2 (attributes) for an element;
// 1 for an element that is not an HTML element of a known tag.
int Html_ApplyPresentationalTable1(HtmlLayoutState* state, CellRef node, DeclWriter* writer);
int Html_ApplyPresentationalTable2(HtmlLayoutState* state, CellRef node, DeclWriter* writer);
// The BODY row of the attribute table, run on another element (the viewer's
// sections take their attributes as a BODY does).
int Html_ApplyBodyAttributes(HtmlLayoutState* state, CellRef node, DeclWriter* writer);
// What both tables' declarations for an element of the tag that has no
// attribute follow from: the tag alone when every rule that runs without
// an attribute only sets values, the tag and the element's parent when a
// cell's rule also reads its row and table, else more (other special rules
// look further around). HTML_FOLLOWS_MORE for a tag out of range.
HtmlPresentationSource Html_PresentationFollowsFrom(int32_t tag);
// The same for an element of the tag that has attributes, when its
// declarations follow from the values of the attributes in *reads (HTML
// attribute ids) beside that; HTML_FOLLOWS_MORE when a rule of the tag
// looks further (or changes the state, as BASEFONT does). *reads is left
// empty for a tag out of range.
HtmlPresentationSource Html_PresentationWithAttributes(int32_t tag, HtmlAttrSet* reads);
// The node an element's presentation reads beside itself when it follows
// from its tag and parent: for a cell the TABLE its row sits in (0 when it
// is in none) as long as the row has no attribute, for everything else the
// parent.
CellRef Html_PresentationContext(const HtmlLayoutState* state, int32_t tag, CellRef parent);

// The step a FONT size attribute gives (-8 .. -1) for a base font size, or
// 0 when the value writes nothing.
int32_t Html_FontSizeStep(const char* value, int32_t length, int32_t base_font_size);

// The BODY's colour attributes (and the base font colour) as page rules of
// the author origin: body colour and background, a:link, a:visited, and
// a:active and a:focus one class step more specific. 1, 0 out of memory.
int Html_AddBodyColourRules(HtmlLayoutState* state, CellRef body);
// The same from any element's TEXT, BGCOLOR, LINK, VLINK and ALINK; with
// links_only the link rules alone, the active and focus ones without the
// extra class step (a document-list section's link colours).
int Html_AddColourRules(HtmlLayoutState* state, CellRef element, int links_only);
