// The name index and image maps: lookups exact then ignoring case, bound
// entries, area parsing, hits by shape, nohref and overlap, scaling, and
// polygons against a reference point-in-polygon test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "engine/image_maps.h"
#include "engine/tests/viewport_fixture.h"

namespace {

class ImageMaps : public ViewportPageTest {
 protected:
  CellRef Map(const char* name) {
    return Page_AddElementName(page_, name, int32_t(strlen(name)), NAME_NAME | NAME_MAP, 0x500, 0);
  }
  CellRef Area(CellRef map, intptr_t element, const char* shape, const char* coords,
               int has_link = 1, int no_link = 0) {
    return Page_AddMapArea(page_, map, element, shape, shape ? int32_t(strlen(shape)) : 0, coords,
                           int32_t(strlen(coords)), has_link, no_link);
  }
  intptr_t Hit(CellRef map, int32_t x, int32_t y, const ImageSizes* sizes = nullptr) {
    const CellRef a = Page_MapAreaAtPoint(page_, map, x, y, sizes);
    return a != 0 ? Page_MapAreaRecord(page_, a)->element : 0;
  }
  CellRef FirstArea(CellRef map) { return Coll_TreeLinks(&page_->store, map)->first_child; }
  std::string Coords(CellRef area) {
    const MapArea* a = Page_MapAreaRecord(page_, area);
    std::string out = std::to_string(a->shape) + ":";
    for (int32_t i = 0; i < a->count; ++i) out += (i ? "," : "") + std::to_string(a->coords[i]);
    return out;
  }
};

TEST_F(ImageMaps, NamesExactThenIgnoringCase) {
  const CellRef lower = Page_AddName(page_, "top", 3, NAME_NAME);
  const CellRef id = Page_AddElementName(page_, "Top", 3, NAME_ID | NAME_NAME, 0x10, 1);
  const CellRef map = Map("Nav");
  EXPECT_EQ(Page_LookupName(page_, "Top", 3, NAME_MASK_ANY), id);
  EXPECT_EQ(Page_LookupName(page_, "top", 3, NAME_MASK_ANY), id);  // the unbound one has no 2 bit
  EXPECT_EQ(Page_LookupName(page_, "TOP", 3, NAME_MASK_ID), id);
  EXPECT_EQ(Page_LookupName(page_, "nav", 3, NAME_MASK_MAP), map);
  EXPECT_EQ(Page_LookupName(page_, "nav", 3, NAME_MASK_ID), 0u);
  EXPECT_EQ(Page_LookupName(page_, "to", 2, NAME_MASK_ANY), 0u);
  EXPECT_NE(lower, 0u);
  // Renaming a bound entry keeps it; removing the element drops its entries.
  EXPECT_EQ(Page_SetElementName(page_, "Up", 2, NAME_ID | NAME_NAME, 0x10, 1), id);
  EXPECT_EQ(Page_LookupName(page_, "up", 2, NAME_MASK_ID), id);
  EXPECT_EQ(Page_FindNameEntry(page_, 0x10, 2), 0u);
  const CellRef second = Page_SetElementName(page_, "x", 1, NAME_ID | NAME_NAME, 0x10, 2);
  EXPECT_NE(second, 0u);
  Page_RemoveNameEntries(page_, 0x10);
  EXPECT_EQ(Page_FindNameEntry(page_, 0x10, 1), 0u);
  EXPECT_EQ(Page_LookupName(page_, "x", 1, NAME_MASK_ID), 0u);
  Page_ReleaseNameIndex(page_);
}

TEST_F(ImageMaps, AreasParse) {
  const CellRef map = Map("m");
  struct Case {
    const char* shape;
    const char* coords;
    const char* expect;
  } cases[] = {
      {"RECT", "30,40,10,20", "1:10,20,30,40"},  // ordered
      {nullptr, "1 2 3 4", "1:1,2,3,4"},         // no shape: a rectangle
      {"circle", "50,50,10", "2:50,50,10"},
      {"polygon", "0,0,100,0", "3:0,0,100,0,0,0"},  // padded with the first point
      {"poly", "1,2,3,4,5,6,7", "3:1,2,3,4,5,6"},   // odd count lowered
      {"default", "9,9", "0:"},
      {"rect", "5", "1:5,0,5,0"},                   // missing values repeat the axis' first
      {"rect", "-99999,x,7,8", "1:-32768,0,7,8"},   // clamped; a bad token counts 0
  };
  for (const Case& c : cases) {
    const CellRef a = Area(map, 1, c.shape, c.coords);
    ASSERT_NE(a, 0u);
    EXPECT_EQ(Coords(a), c.expect) << c.coords;
  }
  // A long polygon keeps at most 50 values.
  std::string many;
  for (int i = 0; i < 60; ++i) many += std::to_string(i) + ",";
  EXPECT_EQ(Page_MapAreaRecord(page_, Area(map, 1, "poly", many.c_str()))->count, AREA_MAX_POLY);
  Page_ClearMapAreas(page_, map);
  EXPECT_EQ(Hit(map, 0, 0), 0);
}

TEST_F(ImageMaps, HitsByShape) {
  struct Case {
    const char* shape;
    const char* coords;
    int32_t x, y;
    bool hit;
  } cases[] = {
      {"RECT", "30,40,10,20", 10, 20, true},
      {"RECT", "30,40,10,20", 29, 39, true},
      {"RECT", "30,40,10,20", 30, 40, false},  // right and bottom edges excluded
      {"RECT", "30,40,10,20", 9, 25, false},
      {"circle", "50,50,10", 60, 50, false},   // on the edge
      {"circle", "50,50,10", 59, 50, true},
      {"circle", "50,50,10", 50, 41, true},
      {"poly", "0,0,100,0", 50, 0, false},     // four values never hit
      {"poly", "0,0,100,0", 0, 0, false},
      {"poly", "0,0,100,0,100,100,0,100", 50, 50, true},
      {"poly", "0,0,100,0,100,100,0,100", 150, 50, false},
      {"poly", "0,0,100,0,0,100", 60, 60, false},  // beyond the diagonal
      {"poly", "0,0,100,0,0,100", 20, 20, true},
      {"default", "", 999, 999, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const CellRef map = Map(("m" + std::to_string(n++)).c_str());
    Area(map, 7, c.shape, c.coords);
    EXPECT_EQ(Hit(map, c.x, c.y) == 7, c.hit) << c.shape << " " << c.coords << " at " << c.x
                                              << "," << c.y;
  }
}

TEST_F(ImageMaps, NohrefOverlapAndScaling) {
  const CellRef map = Map("m");
  Area(map, 1, "rect", "0,0,50,50", 0, 1);  // nohref: the image itself
  Area(map, 2, "rect", "0,0,100,100");
  Area(map, 3, "rect", "40,40,100,100");    // overlaps 2: the first wins
  EXPECT_EQ(Hit(map, 10, 10), 0);
  EXPECT_EQ(Hit(map, 60, 60), 2);
  EXPECT_EQ(Hit(map, 150, 150), 0);
  // Shown at twice its size: the point is halved before testing.
  const ImageSizes twice{100, 100, 200, 200};
  EXPECT_EQ(Hit(map, 120, 120, &twice), 2);
  EXPECT_EQ(Hit(map, 210, 10, &twice), 0);
  // A size below 1 means no conversion on that axis.
  const ImageSizes unknown{0, 100, 200, 200};
  EXPECT_EQ(Hit(map, 120, 150, &unknown), 0);
  EXPECT_EQ(Hit(map, 90, 150, &unknown), 2);
}

// Under the zoom flag the areas are kept at the text scale; a point of an
// image shown zoomed meets them at that scale too, and the bounds come
// back in displayed pixels.
TEST_F(ImageMaps, ZoomedAreasMeetPointsOfTheZoomedImage) {
  frame_->display.flags_a |= VIEW_A_TEXT_SCALE;
  frame_->display.text_scale = 2 * VIEW_SCALE_ONE;
  const CellRef map = Map("m");
  Area(map, 1, "rect", "0,0,50,50");
  Area(map, 2, "circle", "75,25,10");
  EXPECT_EQ(Coords(FirstArea(map)), "1:0,0,100,100");
  const ImageSizes zoomed{100, 100, 200, 200};  // natural 100, shown at 200 %
  const struct {
    int32_t x, y;
    intptr_t element;
  } points[] = {{90, 90, 1}, {99, 10, 1}, {150, 150, 0}, {110, 10, 0}, {150, 50, 2}};
  for (const auto& pt : points) {
    EXPECT_EQ(Hit(map, pt.x, pt.y, &zoomed), pt.element) << pt.x << "," << pt.y;
  }
  MapAreaHit hits[2] = {};
  ASSERT_EQ(Page_MapAreasAtPoint(page_, map, 150, 50, &zoomed, 1u << AREA_CIRCLE, hits, 2), 1);
  EXPECT_EQ(hits[0].x, 130);
  EXPECT_EQ(hits[0].y, 30);
  EXPECT_EQ(hits[0].width, 40);
  frame_->display.flags_a &= ~uint32_t(VIEW_A_TEXT_SCALE);
  frame_->display.text_scale = VIEW_SCALE_ONE;
}

// Every area of the asked shapes under a point, in map order, with its
// index and its bounds scaled to the displayed size.
TEST_F(ImageMaps, AreasAtAPointByShape) {
  const CellRef map = Map("m");
  Area(map, 1, "rect", "0,0,100,100");
  Area(map, 2, "circle", "50,50,20");
  Area(map, 3, "poly", "40,40,80,40,80,80");
  Area(map, 4, "circle", "200,200,5");
  const uint32_t round = (1u << AREA_CIRCLE) | (1u << AREA_POLY);
  MapAreaHit hits[4] = {};
  ASSERT_EQ(Page_MapAreasAtPoint(page_, map, 60, 45, nullptr, round, hits, 4), 2);
  EXPECT_EQ(Page_MapAreaRecord(page_, hits[0].area)->element, 2);
  EXPECT_EQ(hits[0].index, 1);
  EXPECT_EQ(hits[0].x, 30);
  EXPECT_EQ(hits[0].y, 30);
  EXPECT_EQ(hits[0].width, 40);
  EXPECT_EQ(hits[0].height, 40);
  EXPECT_EQ(Page_MapAreaRecord(page_, hits[1].area)->element, 3);
  EXPECT_EQ(hits[1].index, 2);
  EXPECT_EQ(hits[1].x, 40);
  EXPECT_EQ(hits[1].width, 40);
  // The rectangle's shape is not asked for; only one is written when only
  // one fits, but both are counted.
  EXPECT_EQ(Page_MapAreasAtPoint(page_, map, 60, 45, nullptr, round, hits, 1), 2);
  EXPECT_EQ(Page_MapAreasAtPoint(page_, map, 60, 45, nullptr, 1u << AREA_RECT, nullptr, 0), 1);
  // Shown at twice the size: the point halves, the bounds double.
  const ImageSizes twice{100, 100, 200, 200};
  ASSERT_EQ(Page_MapAreasAtPoint(page_, map, 120, 90, &twice, round, hits, 4), 2);
  EXPECT_EQ(hits[0].x, 60);
  EXPECT_EQ(hits[0].width, 80);
  EXPECT_EQ(Page_MapAreasAtPoint(page_, map, 500, 500, nullptr, round, hits, 4), 0);
  EXPECT_EQ(Page_MapAreasAtPoint(page_, 0, 1, 1, nullptr, round, hits, 4), 0);
}

// Points away from edges against shapely's point-in-polygon test.
TEST_F(ImageMaps, PolygonsMatchTheReference) {
  // Debian's interpreter, where the package installs, before any other.
  const std::string python =
      std::system("/usr/bin/python3 -c '' >/dev/null 2>&1") == 0 ? "/usr/bin/python3" : "python3";
  ASSERT_EQ(std::system((python + " -c 'import shapely' >/dev/null 2>&1").c_str()), 0)
      << "python3-shapely is not installed";
  std::mt19937 random(54);
  std::uniform_int_distribution<int32_t> coordinate(0, 200);
  std::ostringstream script;
  script << "from shapely.geometry import Point, Polygon\nimport sys\n";
  struct Probe {
    std::string coords;
    int32_t x, y;
    bool hit;
  };
  std::vector<Probe> probes;
  for (int polygon = 0; polygon < 40; ++polygon) {
    const int points = 3 + polygon % 6;
    std::string coords;
    std::vector<std::pair<int32_t, int32_t>> vertices;
    for (int i = 0; i < points; ++i) {
      // Odd vertex values and even probe values keep probes off the edges'
      // vertices; edges themselves are avoided by the reference's distance.
      const int32_t x = coordinate(random) | 1, y = coordinate(random) | 1;
      vertices.push_back({x, y});
      coords += (i ? "," : "") + std::to_string(x) + "," + std::to_string(y);
    }
    const CellRef map = Map(("p" + std::to_string(polygon)).c_str());
    Area(map, 9, "poly", coords.c_str());
    for (int probe = 0; probe < 25; ++probe) {
      const int32_t x = coordinate(random) & ~1, y = coordinate(random) & ~1;
      probes.push_back({coords, x, y, Hit(map, x, y) == 9});
    }
  }
  script << "cases = [\n";
  for (const Probe& p : probes)
    script << "  ([" << p.coords << "], " << p.x << ", " << p.y << ", " << (p.hit ? 1 : 0)
           << "),\n";
  script << "]\nbad = 0\nfor c, x, y, hit in cases:\n"
            "  pts = list(zip(c[0::2], c[1::2]))\n"
            "  poly = Polygon(pts)\n"
            "  pt = Point(x, y)\n"
            "  if not poly.is_valid or poly.exterior.distance(pt) < 1.0: continue\n"
            "  if poly.contains(pt) != bool(hit):\n"
            "    bad += 1\n"
            "    print('mismatch', c, x, y, hit)\n"
            "print('bad', bad)\nsys.exit(1 if bad else 0)\n";
  const std::string path = root_ + "/reference.py";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(script.str().c_str(), file);
  std::fclose(file);
  EXPECT_EQ(std::system((python + " " + path).c_str()), 0);
}

}  // namespace
