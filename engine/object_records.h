// Object records: every element of a page that shows or loads something of
// its own (IFRAME, an OBJECT shown as an inline frame) gets one in the
// page's object list. A record that shows a frame owns an object frame
// with a host view of its own; the page's load event waits until every
// such frame has loaded (the page event queue reaches these records through
// the hooks that Page_InstallObjectRecords sets).
//
// Embed records (the page's embed list) are the plug-in side's: only made
// and kept here.
//
// Does not: lay out or paint the element (its box is the layout's), load
// the frame's document (the frame loading of the layout does), or destroy
// object frames (a frame's children go with its next document or when it
// is destroyed; a reload keeps them for reuse).
//
// Records live in the page's store, named by cell: an address answered is
// valid until the next allocation in the store. Every entry answers 0 (or
// does nothing) for a page without its lists.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct FrameRecord;
struct PageObject;

// Object record flags.
enum : uint32_t {
  OBJECT_SIZED = 1,      // width and height were given to its frame
  OBJECT_VALIDATE = 2,   // its host view must be validated
  OBJECT_DONE = 4,       // the page's load event no longer waits for it
};

struct ObjectRecord {
  uint32_t flags;      // OBJECT_* bits
  int32_t width;       // px
  int32_t height;      // px
  FrameRecord* frame;  // its object frame, null none
  CellRef element;     // the element's DOM node (its payload leads to the render record)
};

struct EmbedRecord {
  intptr_t first;
  intptr_t value;      // given at creation
  intptr_t words[2];
};

// A zeroed record of the element, appended to the object list; 0 when out
// of memory or the page has no lists.
CellRef Page_NewObjectRecord(PageObject* page, CellRef element);
ObjectRecord* Page_ObjectRecordAt(PageObject* page, CellRef record);
// The record's object frame while it is one of the page's frame's
// children (not after the children went with the frame's document), else
// null.
FrameRecord* Page_ObjectRecordFrame(PageObject* page, CellRef record);

// Gives the record its object frame of width x height: a kept one of the
// page's frame when a reload left one, else a new frame with a new host
// view. With the frame limit reached (an input error notice, code 3) or no
// host view (code 2) the record gets no frame. 1 (also without a frame),
// 0 when the frame could not be made (its view given back).
int Page_PrepareObjectFrame(PageObject* page, CellRef record, int32_t width, int32_t height,
                            FrameRecord** out);

// Host views: the record's bit 2 cleared and its view shown or hidden
// (hidden when its element has no box); for every record with a frame
// and bit 2 (the view's active frame only loses its bit); for every such
// record whose element is built.
void Page_ValidateChildView(PageObject* page, CellRef record);
void Page_ValidateChildViews(PageObject* page);
// Only records whose element is built: one whose box shows inside the
// visible area (the viewport at the scroll position) keeps its bit for the
// painting of its box; any other is validated and its view hidden.
void Page_ValidateVisibleChildViews(PageObject* page);
// After a layout pass or a scroll: the page's native windows (form
// controls, plug-in windows) move to their boxes through the viewport's
// hook, and the object views are validated as above.
void Page_RepositionNativeWindows(PageObject* page);

// Geometry records (the page's fourth spare list): each follows the focus
// ring reach of an element's subtree, recomputed after layout unless the
// record is skipped.
enum : int { PAGE_GEOMETRY_LIST = 3 };
enum : uint32_t { GEOMETRY_SKIP = 2 };
struct GeometryRecord {
  intptr_t first;
  uint32_t flags;     // GEOMETRY_SKIP
  CellRef element;    // the render element record it follows
  int32_t reach;      // px the subtree's focus rings reach beyond it
};
// A record following the element, appended to the list; 0 when out of
// memory or the page has no lists.
CellRef Page_AddGeometryRecord(PageObject* page, CellRef element);
GeometryRecord* Page_GeometryRecordAt(PageObject* page, CellRef record);
// Recomputes the reach of every record that is not skipped.
void Page_UpdateListRects(PageObject* page);
// The record following the element, 0 none.
CellRef Page_GeometryRecordOf(PageObject* page, CellRef element);
// The element's record, made when it has none: an image whose map areas
// may ring beyond it (0 out of memory or without lists).
CellRef Page_FollowGeometry(PageObject* page, CellRef element);
// The element goes: its records follow nothing any more (skipped).
void Page_ForgetGeometry(PageObject* page, CellRef element);

// The record of an object frame, or whose element's render record is the
// given one; 0 none.
CellRef Page_FindObjectRecordOfFrame(PageObject* page, const FrameRecord* frame);
CellRef Page_FindObjectRecordOfElement(PageObject* page, CellRef render_record);
// The render element record of the record's element, 0 none.
CellRef Page_ObjectRecordElement(PageObject* page, CellRef record);
// 0 when a record with an element and a frame is not done, else 1.
int Page_AllObjectsDone(PageObject* page);
// The object frames of the page, in the order of its object list; at most
// `capacity` are written; the count of all.
int32_t Page_ObjectFrames(PageObject* page, FrameRecord** out, int32_t capacity);

// A zeroed embed record with the value, appended to the embed list; 0 when
// out of memory.
CellRef Page_NewEmbedRecord(PageObject* page, intptr_t value);
// Takes the record out of the embed list and frees it (0 does nothing).
void Page_FreeEmbedRecord(PageObject* page, CellRef record);

// Installs the page event queue's hooks over these records.
void Page_InstallObjectRecords();
