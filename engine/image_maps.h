// The page's name index and its client-side image maps. The index lists the
// names the page's elements carry (anchor names, ids, MAP names) in the
// order they were added, and answers which element a fragment, a label's
// for-id or an image's usemap names. Each MAP entry holds the parsed areas
// of its map and answers which area lies under a point of an image.
//
// Does not: decide which attributes feed the index (the HTML element
// handling does), keep more than 50 polygon coordinates (the rest of a
// longer list is ignored), or look at the area elements themselves once
// they are parsed.
//
// Records live in the page's store (children of the page's image-map list
// root; areas are children of their MAP entry) and are named by cell.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"

struct PageObject;

// Name entry kinds (combined: a MAP entry is 14, an id 22).
enum : uint32_t {
  NAME_BOUND = 2,  // tied to an element and a key
  NAME_NAME = 4,
  NAME_MAP = 8,
  NAME_ID = 16,
};
// Lookup masks.
enum : uint32_t {
  NAME_MASK_ANY = NAME_BOUND | NAME_NAME,                  // fragments
  NAME_MASK_MAP = NAME_BOUND | NAME_NAME | NAME_MAP,       // usemap
  NAME_MASK_ID = NAME_BOUND | NAME_NAME | NAME_ID,         // a label's for-id
};

struct NameEntry {
  uint32_t flags;    // NAME_* bits
  StrAtom name;      // owned: released when the entry goes
  intptr_t element;  // render element record of the named element (bound entries)
  intptr_t key;      // caller key that with the element names the entry (0 for MAPs)
};

enum : int32_t {
  AREA_DEFAULT = 0,
  AREA_RECT = 1,
  AREA_CIRCLE = 2,
  AREA_POLY = 3,
  AREA_MAX_POLY = 50,  // coordinates kept of a polygon
};

struct MapArea {
  int32_t shape;       // AREA_*
  intptr_t element;    // the AREA (or A) element's render element record
  int32_t has_link;    // the area has an href
  int32_t no_link;     // the area has a nohref: the image itself is the target
  int32_t count;       // coordinates: 0 default, 4 rect, 3 circle, 6..50 even for a polygon
  int32_t coords[1];   // count values; a rect's are ordered x1 <= x2, y1 <= y2
};

// The natural and displayed size of an image, pixels.
struct ImageSizes {
  int32_t natural_width;
  int32_t natural_height;
  int32_t displayed_width;
  int32_t displayed_height;
};

// Index.
CellRef Page_AddName(PageObject* page, const char* name, int32_t length, uint32_t flags);
CellRef Page_AddElementName(PageObject* page, const char* name, int32_t length, uint32_t flags,
                            intptr_t element, intptr_t key);
CellRef Page_SetElementName(PageObject* page, const char* name, int32_t length, uint32_t flags,
                            intptr_t element, intptr_t key);
CellRef Page_FindNameEntry(PageObject* page, intptr_t element, intptr_t key);
void Page_RemoveNameEntries(PageObject* page, intptr_t element);
void Page_ReleaseNameIndex(PageObject* page);
CellRef Page_LookupName(PageObject* page, const char* text, int32_t length, uint32_t mask);
CellRef Page_LookupNameAtom(PageObject* page, StrAtom atom, uint32_t mask);
NameEntry* Page_NameEntry(const PageObject* page, CellRef entry);  // valid until the next allocation

// Image maps. Adding an area leaves the mark of the area element's page
// record (PEL_AREA) to the caller, which knows the element's render record.
CellRef Page_AddMapArea(PageObject* page, CellRef map, intptr_t element, const char* shape,
                        int32_t shape_length, const char* coords, int32_t coords_length,
                        int has_link, int no_link);
void Page_ClearMapAreas(PageObject* page, CellRef map);
MapArea* Page_MapAreaRecord(const PageObject* page, CellRef area);
CellRef Page_MapAreaAtPoint(PageObject* page, CellRef map, int32_t x, int32_t y,
                            const ImageSizes* sizes);
// Whether the area contains the point (natural image pixels).
int Page_AreaContainsPoint(const MapArea* area, int32_t x, int32_t y);
// The areas of `shapes` (bits 1 << AREA_*) that contain the point of the
// image (displayed pixels, scaled by the sizes when given), in map order:
// their count; up to `capacity` written as {record, index in the map,
// bounds in displayed image pixels}.
struct MapAreaHit {
  CellRef area;
  int32_t index;
  int32_t x, y, width, height;
};
int32_t Page_MapAreasAtPoint(PageObject* page, CellRef map, int32_t x, int32_t y,
                             const ImageSizes* sizes, uint32_t shapes, MapAreaHit* out,
                             int32_t capacity);
