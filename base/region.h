// Rectangles, regions and colour conversions.
//
// Does not: merge or coalesce rectangles (a region is any set of disjoint
// rectangles, in insertion order unless sorted), clip to a screen, or check
// coordinates for overflow (edges are computed in 64 bits and stored back
// modulo 2^32).
//
// A Rect is {x, y, width, height} with right = x + width and bottom = y +
// height exclusive; it is empty when its width or height is exactly 0. A
// rectangle with a negative width or height covers no pixel: the region
// operations treat it as empty, so a region's rectangles stay disjoint.
// A Region is a movable handle of a SlotList of Rects. Region results: 1 done,
// 0 out of memory with the region unchanged.
//
// Colours are 0x00RRGGBB words; hue counts 1/256 degree (0 .. 92159),
// saturation 0 .. 256 in and 0 .. 255 out, value 0 .. 255.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/slot_list.h"

struct Rect {
  int32_t x;       // left edge
  int32_t y;       // top edge
  int32_t width;   // right = x + width, exclusive
  int32_t height;  // bottom = y + height, exclusive
};

using Region = MemHandle;  // a SlotList record of Rect payloads

struct RegionIter {
  SlotListCursor cursor;  // the current rectangle's element, page locked
  SlotList* list;         // the region's list, locked while the iterator is open
};

// Rectangles.
int Rect_Set(Rect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
int Rect_SetEdges(Rect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
int Rect_Copy(Rect* destination, const Rect* source);
int Rect_Swap(Rect* a, Rect* b);
int Rect_IsEmpty(const Rect* rect);
int Rect_Equals(const Rect* a, const Rect* b);
int Rect_ContainsPoint(const Rect* rect, int32_t px, int32_t py);
int Rect_ContainsRect(const Rect* outer, const Rect* inner);
int Rect_Intersect(const Rect* a, const Rect* b, Rect* out);
int Rect_Union(const Rect* a, const Rect* b, Rect* out);
int Rect_UnionAll(const Rect* a, const Rect* b, Rect* out);
int Rect_Subtract(const Rect* a, const Rect* b, Rect out[4]);
int Rect_Offset(Rect* rect, int32_t dx, int32_t dy);  // also for a point {x, y}
int Rect_MoveToOrigin(Rect* rect);                    // also for a point {x, y}
int Rect_Grow(Rect* rect, int32_t dw, int32_t dh);
int Rect_Inset(Rect* rect, int32_t dx, int32_t dy);
int Rect_InsetEdges(Rect* rect, int32_t top, int32_t right, int32_t bottom, int32_t left);
int Rect_Scale(Rect* rect, int32_t from_width, int32_t from_height, int32_t to_width,
               int32_t to_height);

// Regions.
Region Rect_NewRegion();
void Rect_FreeRegion(Region region);
int Rect_ClearRegion(Region region);
int Rect_RegionIsEmpty(Region region);
int32_t Rect_RegionCount(Region region);
Region Rect_CopyRegion(Region region);
int Rect_OffsetRegion(Region region, int32_t dx, int32_t dy);
int Rect_RegionAddRect(Region region, const Rect* rect);
int Rect_RegionSubtractRect(Region region, const Rect* rect);
int Rect_RegionIntersectRect(Region region, const Rect* rect);
int Rect_RegionIntersectRegion(Region a, Region b);
int Rect_RegionOverlapsRect(Region region, const Rect* rect);
int Rect_RegionSort(Region region, int by_x);

// Iteration: Begin locks the region (answers 0, nothing locked, when it is
// empty); the moves answer the current Rect or null past either end; End
// unlocks. The region must not change in between.
int Rect_RegionIterBegin(Region region, RegionIter* iter);
void Rect_RegionIterEnd(Region region, RegionIter* iter);
Rect* Rect_RegionIterFirst(Region region, RegionIter* iter);
Rect* Rect_RegionIterLast(Region region, RegionIter* iter);
Rect* Rect_RegionIterNext(Region region, RegionIter* iter);
Rect* Rect_RegionIterPrev(Region region, RegionIter* iter);

// Colours.
uint32_t Num_HsvToRgb(int32_t hue, int32_t saturation, int32_t value);
void Num_RgbToHsv(uint32_t colour, int32_t* out_hue, int32_t* out_saturation, int32_t* out_value);
