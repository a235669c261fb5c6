// Box construction: turns the elements and text nodes of a document, as a
// vocabulary handler meets them (start tag, text, end tag), into the boxes of
// the frame's render tree, choosing each element's boxes from its computed
// display, float and position (the placement code, Box_PlacementFlags).
//
// Does not: lay anything out (formatting finds the new boxes later), build
// tables as tables (their parts are built, formatting decides how to use
// them), or move the cursor (the vocabulary handler does).
//
// Results: 1 done (also when an invalid nesting builds nothing), 0 out of
// memory; what was built before a failure stays in the tree.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/render/render_tree.h"

// Box kinds the render tree's own enum does not name.
enum : uint32_t {
  LAY_KIND_FRAMESET = 5,
  LAY_KIND_FRAME = 6,
  LAY_KIND_SUBFRAME = 7,
  LAY_KIND_CAPTION = 13,
  LAY_KIND_ROW_GROUP = 14,
  LAY_KIND_ROW = 15,
  LAY_KIND_COLUMN = 17,
  LAY_KIND_COLUMN_GROUP = 18,
  LAY_KIND_FORM_CONTROL = 24,
  LAY_KIND_PLUGIN = 25,
  LAY_KIND_INLINE_BLOCK = 34,
  LAY_KIND_MARQUEE = 39,
};

// Layout class: byte 0 of an element record's word 2, written when its
// boxes are built. Restyle, formatting and painting switch on it.
enum LayoutClass : uint8_t {
  LC_NONE = 0,  // display none, or not built yet
  LC_ROOT = 1,
  LC_BLOCK = 2,
  LC_LIST_ITEM = 3,
  LC_FLOAT = 4,
  LC_POSITIONED = 5,
  LC_INLINE_BLOCK = 6,
  LC_INLINE = 7,
  LC_IMAGE_INLINE = 8,  // 8-11: image inline, floating, positioned, block
  LC_IMAGE_FLOAT = 9,
  LC_IMAGE_POSITIONED = 10,
  LC_IMAGE_BLOCK = 11,
  LC_TABLE = 12,  // in flow
  LC_TABLE_FLOAT = 13,
  LC_TABLE_POSITIONED = 14,
  LC_CAPTION = 15,
  LC_ROW_GROUP = 16,
  LC_ROW = 17,
  LC_CELL = 18,
  LC_COLUMN_GROUP = 19,
  LC_COLUMN = 20,
  LC_OBJECT_INLINE = 21,  // 21-24: plug-in object inline, floating, positioned, block
  LC_OBJECT_FLOAT = 22,
  LC_OBJECT_POSITIONED = 23,
  LC_OBJECT_BLOCK = 24,
  LC_IFRAME_INLINE = 33,  // 33-36: inline frame inline, floating, positioned, block
  LC_IFRAME_FLOAT = 34,
  LC_IFRAME_POSITIONED = 35,
  LC_IFRAME_BLOCK = 36,
  LC_MARQUEE = 37,
  LC_MARQUEE_POSITIONED = 38,
  LC_LINE_BREAK = 39,
  LC_FRAMESET = 42,
  LC_FRAME = 43,
};

// Block box creation codes (word 1) beyond the render tree's.
enum : int32_t {
  BLOCK_CODE_MARQUEE_CONTENT = 176,
  BLOCK_CODE_INLINE_BLOCK = 192,
};

// Block state bits (word 2) written by construction and style assignment.
enum : uint32_t {
  BLOCK_CONTENT_SIZED = 0x1,      // replaced wrapper: sized by its content
  BLOCK_REPLACED_SIZED = 0x2,     // replaced wrapper: sized by its replaced content
  BLOCK_BESIDE_FLOATS = 0x4,      // kept beside floats (marquees, rules)
  BLOCK_BUTTON = 0x8,             // built by the button builder
  BLOCK_CELL_EMPTY = 0x10,        // cell block: the cell has no content
  BLOCK_CELL_NESTED_TABLE = 0x80, // cell block: holds a nested table (noted in fit modes)
  BLOCK_CELL_LARGE_IMAGE = 0x100, // cell block: holds an image that is no spacer (fit modes)
  BLOCK_HAS_POSITIONED = 0x400,   // positioned descendants hang from it
  BLOCK_CLIPS = 0x100000,         // clips its content (overflow not visible)
  BLOCK_NEVER_CLIPS = 0x200000,   // the body: never clips
  BLOCK_HIDE_EMPTY_CELLS = 0x400000,
};

// Line container flags (word 1) beyond the render tree's.
enum : uint32_t { CONT_HOLDS_FLOAT = 8 };

// Flow kinds (word 1 of a kind 8 flow root).
enum : int32_t {
  FLOW_DOCUMENT = 0,
  FLOW_FLOAT = 1,
  FLOW_ABSOLUTE = 2,
  FLOW_FIXED = 3,
  FLOW_INLINE_BLOCK = 4,
  FLOW_MARQUEE = 5,
};

// Words of a flow root (kind 8) beyond the render tree's.
enum : int {
  GROUP_STATIC_X = 7,  // container holding the static position, horizontally
  GROUP_STATIC_Y = 8,
};

// Words of a MarqueeBox (kind 39). Words 2-8 are the builder's parameter
// words; style assignment overwrites style, direction, loop, speed, display
// and flags from the element's computed block.
enum : int {
  MARQUEE_RECORD = 1,         // the page's marquee record
  MARQUEE_STYLE = 2,          // scroll, slide or alternate keyword
  MARQUEE_DIRECTION = 3,      // rtl or ltr keyword
  MARQUEE_LOOP = 4,           // -1 infinite
  MARQUEE_SCROLL_AMOUNT = 5,  // px per step, 6 unless given
  MARQUEE_SPEED = 6,          // the speed the engine's settings give
  MARQUEE_DISPLAY = 7,        // the display keyword
  MARQUEE_FLAGS = 8,          // MARQUEE_STILL
  MARQUEE_PARAMETER_WORDS = 9,
};
enum : int32_t { MARQUEE_STILL = 1, MARQUEE_DEFAULT_SCROLL_AMOUNT = 6 };

// Table part attribute words, as the vocabulary handlers give them.
struct TableAttributes {
  int32_t align;     // alignment keyword, 176 when none
  int32_t frame;     // frame-sides mask
  int32_t rules;     // rules value
};
struct TablePartAttributes {
  int32_t first;   // row group: section order; cell: row span; column (group): span
  int32_t second;  // cell: column span; column (group): relative width or -1
  int32_t third;   // cell: no-wrap flag
};

// Element start and end.
int Lay_OpenElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef dom_node, CellRef style, CellRef* record);
int Lay_OpenElementBoxWithOrdinal(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                                  CellRef style, int32_t ordinal, CellRef* record);
int Lay_CloseElementBox(RenderTree* tree, const LayoutCursor* cursor, CellRef record);
// A marquee whatever its display (positioned when its placement is); built
// as the block it stands in without a DOM node or without the page's
// marquee records. parameters: MARQUEE_PARAMETER_WORDS words or null.
int Lay_OpenMarqueeBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef dom_node, CellRef style, const BoxWord* parameters,
                       CellRef* record);
// Forced builders.
int Lay_OpenBlockElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                            CellRef style, CellRef* record);
// A link: as Lay_OpenElementBox, but placed inline it keeps its start and
// end boxes however plain it is (the pen, the focus and the link records
// find a link by its boxes).
int Lay_OpenLinkElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           CellRef dom_node, CellRef style, CellRef* record);
int Lay_OpenInlineElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                             CellRef style, CellRef* record);
// A button: a floating or positioned block when its placement says so,
// else an inline-block; its block gets BLOCK_BUTTON.
int Lay_OpenButtonBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef style, CellRef* record);
// A rule: a floating block for a float placement, else a block with its own
// placement; its block is kept beside floats (BLOCK_BESIDE_FLOATS).
int Lay_OpenRuleBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                    CellRef* record);

// Table parts (built, and ordered, inside their table; nothing under a
// parent of the wrong class).
int Lay_OpenTableBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                     const TableAttributes* attributes, CellRef* record);
int Lay_OpenTableCaptionBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                            CellRef style, CellRef* record);
int Lay_OpenTableRowGroupBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                             CellRef style, int32_t section_order, CellRef* record);
int Lay_OpenTableRowBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                        CellRef style, CellRef* record);
int Lay_OpenTableCellBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef style, const TablePartAttributes* attributes, CellRef* record);
int Lay_OpenTableColumnGroupBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                                CellRef style, const TablePartAttributes* attributes,
                                CellRef* record);
int Lay_OpenTableColumnBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           CellRef style, const TablePartAttributes* attributes,
                           CellRef* record);

// Text and breaks: offset and length in the document's text store.
int Lay_AddTextRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, int32_t offset,
                   int32_t length, CellRef* record);
int Lay_AddNoBreakSpaceRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           int32_t offset, int32_t length, CellRef* record);
int Lay_AddSoftHyphenRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         int32_t offset, int32_t length, CellRef* record);
// clear: 82 none, 63 left, 97 right, 17 both.
int Lay_AddLineBreakBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                        uint16_t clear, CellRef* record);

// Primitives for replaced content and form controls.
int Lay_IsInTablePart(const RenderTree* tree, CellRef parent);
CellRef Lay_AddBlockBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef record, int32_t placement, uint8_t layout_class);
CellRef Lay_AddFloatBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef record, int32_t placement, uint8_t layout_class);
CellRef Lay_AddPositionedBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                               CellRef record, int32_t placement, uint8_t layout_class);
void Lay_SetInlineStartEdges(RenderTree* tree, CellRef inline_box);
void Lay_SetInlineEndEdges(RenderTree* tree, CellRef inline_end);

// Plain inline elements are shown by their content alone, without start
// and end boxes (their mark's FLOW_SHOWN is 0): nothing of their own is
// drawn, measured or offset that a box would carry (no margin, border or
// padding, no background colour or image, baseline alignment, no relative
// offset, no focus highlight). Whether the element with a mark of its own
// is plain by its current style:
bool Lay_IsPlainInline(const RenderTree* tree, CellRef element);
// 1 (the default): plain inline elements are built without boxes; 0: every
// inline element is built with them (the two must show alike).
void Lay_SetPlainInlinesByContent(int on);
// Lay_InlineContentBox (format_driver.h) finds such an element's content.
// Gives an inline element shown without boxes its start and end boxes:
// the start before its first content box, the end after its last one, or
// both at (container, ref) when it shows no content; content that begins or
// ends with a block has them on lines before and after it. 1 done or left
// as it was (content placed outside the lines, such as a float's, keeps it
// without boxes), 0 out of memory. Lines formatted before are the caller's
// to format again.
int Lay_GiveInlineBoxes(RenderTree* tree, CellRef element, CellRef container, CellRef ref);

// The block of an element for a placement code (the body's build: an
// inline placement is built as a block); 0 on failure.
CellRef Lay_OpenElementForPlacement(RenderTree* tree, CellRef record, int32_t placement);

// Moves the items of a line container from `first` to its end, in order,
// to the end of another; flow roots whose placeholders move follow them.
// (Installed as the render tree's Lay_MoveInlineRun.)
int Lay_MoveInlineItems(RenderTree* tree, CellRef old_container, CellRef first,
                      CellRef new_container);

// List markers. The text ends in "."; *length counts it. The buffer takes
// at least LAY_MARKER_TEXT_MAX bytes.
enum : int32_t { LAY_MARKER_TEXT_MAX = 16 };
void Lay_FormatMarkerText(int32_t list_type, int32_t ordinal, char* buffer, int32_t* length);
// The marker's size: a loaded image's natural size (scaled with the frame's
// text), the host's bullet metrics for disc, circle and square, else the
// text measured in the font. All 0 without a frame.
struct CQZ3Font;
void Lay_GetMarkerSize(RenderTree* tree, int32_t list_type, int32_t ordinal, CQZ3Font* font,
                       CellRef image_use, int32_t* width, int32_t* ascent, int32_t* descent);
// List marker words beside its mark (word 1): style (type | position << 16)
// and, for an image marker, its image use.
enum : int { LAY_MARKER_STYLE = 6, LAY_MARKER_IMAGE = 8 };
// 1 when the image use shows the image at url (null: never).
int Lay_ImageUseHasUrl(RenderTree* tree, CellRef use, StrAtom url);
// Sizes a list marker box (kind 35 or 36) from its type, ordinal, image and
// the font of its mark: its width and height (ascent + descent) go into its
// words; the ascent and descent come back.
void Lay_SizeListMarker(RenderTree* tree, CellRef marker, int32_t* ascent, int32_t* descent);
// The marker of a list item (the content of its first line container), 0
// none.
CellRef Lay_ListItemMarker(const RenderTree* tree, CellRef element);
