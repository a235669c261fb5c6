// Helpers for tests of regions: Rect comparison and printing, and a region's
// rectangles in order.
#pragma once

#include <ostream>
#include <vector>

#include "base/region.h"

// Beside Rect in the global namespace, where the test macros look for them.
inline bool operator==(const Rect& a, const Rect& b) {
  return Rect_Equals(&a, &b);
}
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "{" << r.x << "," << r.y << "," << r.width << "," << r.height << "}";
}

inline std::vector<Rect> RegionRects(Region region) {
  std::vector<Rect> rects;
  RegionIter iter;
  if (!Rect_RegionIterBegin(region, &iter)) return rects;
  for (Rect* r = Rect_RegionIterFirst(region, &iter); r; r = Rect_RegionIterNext(region, &iter)) {
    rects.push_back(*r);
  }
  Rect_RegionIterEnd(region, &iter);
  return rects;
}
