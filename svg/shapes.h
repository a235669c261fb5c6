// The basic shapes (rect, circle, ellipse, line, star) as path outlines: a
// command range in the document's GeoPath that the painter and rasteriser
// treat exactly like path data. Corners and ellipses are elliptical-arc
// commands; the rasteriser flattens them.
//
// Does not: resolve percentages (a percentage length goes in as its number,
// and the command's flags word records where: bit 2 the first coordinate,
// bit 4 the second, bit 8 a circle's radius; bit 1 stays the relative flag,
// the only bit path consumers read), handle polyline and polygon (they keep
// their point lists), or fail on bad dimensions: a negative or missing size
// gives a degenerate outline that draws nothing.
//
// Each shape has a skeleton step (commands, flags and value counts, the
// only step that can fail: -6 out of memory), a value step (fills the
// values of an existing outline in place, as animation does; -8 when the
// range does not have the shape's structure) and the whole operation:
// skeleton, Geo_WriterEndRange, values. The caller opens the writer on the
// document's path with the element's range and ends it afterwards.
#pragma once

#include "svg/raster/path.h"
#include "svg/values.h"

// Flag bits of an outline command, beside the relative bit.
enum : uint16_t {
  SVG_SHAPE_RELATIVE = 1,
  SVG_SHAPE_PERCENT_X = 2,       // the first coordinate came from a percentage
  SVG_SHAPE_PERCENT_Y = 4,       // the second coordinate came from a percentage
  SVG_SHAPE_PERCENT_RADIUS = 8,  // a circle's radius came from a percentage
};

int Svg_RectSkeleton(const SvgRectGeom* rec, GeoPathWriter* writer);
int Svg_RectValues(const SvgRectGeom* rec, GeoPath* path, const GeoPathRange* range);
int Svg_RectToPath(const SvgRectGeom* rec, GeoPathWriter* writer);

// A circle is drawn as the ellipse rx = ry = r.
void Svg_CircleToEllipse(const SvgCircleGeom* circle, SvgEllipseGeom* out);
int Svg_CircleSkeleton(const SvgCircleGeom* rec, GeoPathWriter* writer);
int Svg_CircleValues(const SvgCircleGeom* rec, GeoPath* path, const GeoPathRange* range);
int Svg_CircleToPath(const SvgCircleGeom* rec, GeoPathWriter* writer);

int Svg_EllipseSkeleton(const SvgEllipseGeom* rec, GeoPathWriter* writer);
int Svg_EllipseValues(const SvgEllipseGeom* rec, GeoPath* path, const GeoPathRange* range);
int Svg_EllipseToPath(const SvgEllipseGeom* rec, GeoPathWriter* writer);

int Svg_LineSkeleton(const SvgLineGeom* rec, GeoPathWriter* writer);
int Svg_LineValues(const SvgLineGeom* rec, GeoPath* path, const GeoPathRange* range);
int Svg_LineToPath(const SvgLineGeom* rec, GeoPathWriter* writer);

// A five-pointed star: ten vertices alternating between the outer and the
// inner radius, the first at 72 degrees (below and right of the centre).
int Svg_StarSkeleton(const SvgStarGeom* rec, GeoPathWriter* writer);
int Svg_StarValues(const SvgStarGeom* rec, GeoPath* path, const GeoPathRange* range);
int Svg_StarToPath(const SvgStarGeom* rec, GeoPathWriter* writer);
