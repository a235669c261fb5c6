// The shell's hit test: what lies under a point of a frame's view, or under
// a page record: the page record that would take the focus, whether it holds
// the view's focus, the link's URL and text, and the image, object, form
// control or child view under the point. The shell's tap-and-hold menu uses
// it (open or copy the link, save or copy the image).
//
// Does not: find the box under a point or read boxes' contents (layout
// installs PageHitHooks; without them the answer stays empty), compute
// offset rectangles for scripts, or change the page.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/image_maps.h"

struct FrameRecord;
struct PageObject;

// HitTestInfo flags.
enum : intptr_t {
  HIT_FOCUSED = 1,     // the focus record holds the view's focus
  HIT_LINK = 2,        // the point lies in a link
  HIT_QUERY_URL = 4,   // the URL was built here (a server-side image-map query)
  HIT_OWNED_URL = 8,   // the URL is this record's: Page_FreeHitTestInfo releases it
  HIT_KIND_MASK = 0x70,
  HIT_KIND_BOX = 32,
  HIT_KIND_CELL = 16,
  HIT_KIND_IMAGE = 48,
  HIT_KIND_OBJECT = 64,
  HIT_KIND_CONTROL = 80,
  HIT_KIND_CHILD_VIEW = 96,
};

// Nine words, as the shell reads them.
struct HitTestInfo {
  intptr_t flags;         // HIT_* bits
  intptr_t focus_record;  // the page record that would take the focus, 0 none
  intptr_t focused;       // 1 when it is the focused record of a frame holding the view's focus
  StrAtom url;            // link URL; the empty string for a link without one
  StrBuf link_text;       // a new buffer, 0 none
  intptr_t image_url_text;  // image or object: the text of its URL (the atom's, not owned)
  StrAtom image_url;        // image or object: its URL (no reference)
  intptr_t kind_a;        // child view: the child frame; image: its element; control: its kind
  intptr_t kind_b;        // image: its URL record; control: a value word
};
static_assert(sizeof(HitTestInfo) == 9 * sizeof(intptr_t), "nine words");

// The render tree's flag that turns element targeting off (set by the
// render tree; only honoured here).
enum : uint32_t { RT_ELEMENT_TARGETS_OFF = 4 };

// Content kinds of the box under a point.
enum : int32_t {
  HIT_BOX_CHILD_VIEW = 7,
  HIT_BOX_CELL = 22,
  HIT_BOX_IMAGE = 23,
  HIT_BOX_CONTROL = 24,
  HIT_BOX_OBJECT = 25,
};

// What layout tells of the box under a point or of a page record's box.
struct PageHitBox {
  CellRef element;        // the render element record it belongs to, 0 none
  int32_t content_kind;   // HIT_BOX_*, anything else is a plain box
  int32_t local_x;        // the point, local to the box
  int32_t local_y;
  intptr_t kind_a;        // as HitTestInfo's
  intptr_t kind_b;
  StrAtom image_url;      // image or object URL, no reference; null none
  ImageSizes image;       // image: natural and displayed size
  intptr_t focus_record;  // an image or object that is a focus item of its own: its record
};

struct PageHitHooks {
  // The box at a view point: 1 with the box, 0 none.
  int (*box_at_point)(FrameRecord* frame, int32_t x, int32_t y, PageHitBox* out);
  // The box that shows a page record: 1 with the box, 0 none.
  int (*box_of_record)(FrameRecord* frame, intptr_t record, PageHitBox* out);
  // A new buffer with the text of the element's text runs; 0 none.
  StrBuf (*link_text)(FrameRecord* frame, CellRef element);
  // An image element's natural and displayed size: 1, or 0 when unknown.
  int (*image_sizes)(FrameRecord* frame, CellRef element, ImageSizes* out);
};
void Page_InstallHitHooks(const PageHitHooks* hooks);
const PageHitHooks* Page_HitHooks();  // the installed hooks (empty slots when none)

// Fills the info for a page record (0: the point (x, y), view coordinates).
void Page_HitTestForShell(FrameRecord* frame, intptr_t record, int32_t x, int32_t y,
                          HitTestInfo* info);
void Page_FreeHitTestInfo(HitTestInfo* info);
// An image element's sizes through layout; *out is left as it was when
// layout cannot tell (a natural size below 1 then means no scaling).
void Page_GetImageSizes(FrameRecord* frame, CellRef element, ImageSizes* out);
// The page element record whose render element is the given one, 0 none.
CellRef Page_RecordOfElement(PageObject* page, CellRef element);
// 1 and the URL of a link record (kind 0) that has one; else 0.
int Page_GetLinkRecordUrl(PageObject* page, CellRef record, StrAtom* out);

struct FrameServices;
void Page_FillHitTestServices(FrameServices* services);

// ---- Element geometry ----

struct RenderTree;

// Accumulator bits.
enum : uint32_t {
  GEOMETRY_IMAGE = 1,     // an image box was seen
  GEOMETRY_CONTROL = 2,   // a form-control box
  GEOMETRY_VIEW = 4,      // a child-view box
  GEOMETRY_OBJECT = 8,    // an object box
  GEOMETRY_FIXED = 16,    // a box fixed to the viewport
};
constexpr int32_t kGeometryUnset = INT32_MIN;  // first left before any box

struct GeometryResult {
  uint32_t flags;       // GEOMETRY_* bits
  Rect rect;            // union of the boxes, document coordinates
  int32_t first_left;   // x of the first box added, kGeometryUnset until set
  int32_t baseline;     // smallest box bottom, INT32_MAX until set
};

// Layout's document position of a box: adds to *x and *y the offsets of the
// box and of its ancestors (tables, cells, relative positioning, anchored
// and fixed flows); result bit 0 when a flow fixed to the viewport holds
// it (the scroll position is then added). Installed by layout.
enum : int32_t { BOX_OFFSETS_FIXED = 1 };
using PageBoxOffsetsFn = int32_t (*)(RenderTree* tree, CellRef box, int32_t* x, int32_t* y);
void Page_SetBoxOffsetsFn(PageBoxOffsetsFn function);

// The box that holds a render record's content: an element's block box
// (for a marquee the content block three levels below it), the content box
// of an element shown by a mark in the inline flow (an image, object, form
// control or child view; an inline element's own box), a table row's box
// (its cells count for it), a text record's run; 0 when it has none.
CellRef Page_ElementContentBox(const RenderTree* tree, CellRef record);

// A box's rectangle placed in document coordinates through its ancestors:
// 1, or 0 when it or an ancestor has no position yet. *fixed tells whether
// a group fixed to the viewport holds it. Without layout's offsets only
// block, container and inline-object positions are added up.
int Page_PlaceBox(const RenderTree* tree, CellRef box, Rect* out, int* fixed);
// The boxes of an element's subtree (its own box too when asked): 1, or -2
// when one of them has no position yet (the result is then empty).
int32_t Page_BoxGeometry(const RenderTree* tree, CellRef element, int include_own,
                         GeometryResult* out);

// The rectangle an inline element's start and end boxes give it, taken from
// its content on its lines instead (for an element shown without those
// boxes): the text fragments, replaced, control and child-view boxes and
// the edge boxes of the inline elements inside it. On its first line it
// reaches from where its content begins to the line's end (to where its
// content ends when that is on the same line), united with its last line
// from the line's start to where its content ends; on each its top lies
// where its baseline there puts its text, and it is as tall as its text
// with its paddings and borders. Document coordinates; *fixed tells whether
// a group fixed to the viewport holds it. 1 placed; 0 when it holds no
// placed content (out empty); -2 while a container has no position yet.
int32_t Page_InlineContentRect(const RenderTree* tree, CellRef element, Rect* out, int* fixed);

// The offset rectangle scripts read (offsetLeft, offsetTop, offsetWidth,
// offsetHeight), by the element's layout class: its block (block-level,
// floating, positioned, inline-block elements and tables), its replaced
// content (images, objects, inline frames), a cell's own box, a marquee's
// block. Without `relative` the box's position within its parent box, with
// it the position placed through the ancestors (document coordinates).
// An inline element gives its boxes on their lines from its start to its
// end, always placed. 0 when done; rows, row groups, captions and columns,
// which have no box of their own here, give an empty rectangle; -2 while
// the box has no position yet.
int32_t Page_GetOffsetRect(const RenderTree* tree, CellRef element, int relative, Rect* out);

// An element's own box in document coordinates, grown by the focus-ring
// width of its page record. The root block reports exactly the viewport
// rectangle {0, 0, width, height}. 1, or 0 with an empty rectangle when the
// element has no placed box.
int Page_GetElementOwnRect(FrameRecord* frame, CellRef element, Rect* out);
// The element's rectangle in view coordinates: its own box united with the
// own boxes of the descendants whose layout class draws apart from it.
int Page_GetElementRect(FrameRecord* frame, CellRef element, Rect* out);
// The rectangle of a whole subtree in document coordinates: each block box
// met in document order is united and its subtree skipped; other records
// are entered. 1, or 0 with an empty rectangle when nothing is placed.
int Page_GetSubtreeRect(const RenderTree* tree, CellRef element, Rect* out);
// How far the focus rings of the subtree's elements reach beyond their
// elements: an image with map areas counts how far its areas stick out
// plus the default ring; any other record its own ring width.
int32_t Page_GetRingOutset(FrameRecord* frame, CellRef element);
// The computed visibility code of a box (a block's own, an inline object's
// or a flow record's text group); 0 for boxes that carry none (tables).
int32_t Page_BoxVisibility(RenderTree* tree, CellRef box);
// 1 when the box's computed visibility is "visible" and the rectangle
// (document coordinates) overlaps the box's content area; else 0. Decides
// whether a native window inside the box is shown.
int Page_ClipToScrollBox(RenderTree* tree, CellRef box, const Rect* rect);
// Moves the rectangle's edges inwards by the box's border widths, then,
// with radius > 0, by min(radius, width / 2) and min(radius, height / 2).
void Page_BoxInnerRect(RenderTree* tree, CellRef box, int32_t radius, Rect* rect);
