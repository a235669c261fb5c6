// Element set-up and attribute readers: what an element's attributes say is
// worked out once when the element is made (its condition result, its
// transform, the outline of a shape, the position lists of text) and kept in
// the element's SVG words, and the records that painting and the render tree
// take from attributes (geometry, viewports, gradients, stops) are read here.
//
// Does not: stop at a malformed value (it is counted in the tally, when one
// is given, and the target keeps its default or unset value), resolve
// percentages, or keep a payload address across a write into the geometry
// store (ranges are written through locals and stored afterwards).
//
// Results: 0, -6 out of memory; the only -8 of Svg_ElementSetUp is a
// polyline or polygon without "points".
#pragma once

#include <cstdint>

#include "svg/document.h"
#include "svg/font_records.h"
#include "svg/grammar.h"
#include "svg/values.h"

int Svg_ElementSetUp(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_EvaluateConditions(SvgDocument* document, CellRef element);
int Svg_ReadTransform(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_ReadPathData(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_ReadPolygon(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_ReadPolyline(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_BuildLine(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_BuildRect(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_BuildCircle(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_BuildEllipse(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_BuildStar(SvgDocument* document, CellRef element, SvgParseTally* tally);
int Svg_ReadTextPositions(SvgDocument* document, CellRef element, SvgParseTally* tally);

// Geometry readers: every field starts unset.
int Svg_ReadLineGeom(SvgDocument* document, CellRef element, SvgLineGeom* out,
                     SvgParseTally* tally);
int Svg_ReadRectGeom(SvgDocument* document, CellRef element, SvgRectGeom* out,
                     SvgParseTally* tally);
int Svg_ReadCircleGeom(SvgDocument* document, CellRef element, SvgCircleGeom* out,
                       SvgParseTally* tally);
int Svg_ReadEllipseGeom(SvgDocument* document, CellRef element, SvgEllipseGeom* out,
                        SvgParseTally* tally);
int Svg_ReadStarGeom(SvgDocument* document, CellRef element, SvgStarGeom* out,
                     SvgParseTally* tally);
int Svg_ReadBoxGeom(SvgDocument* document, CellRef element, SvgBoxGeom* out, SvgParseTally* tally);
int Svg_ReadViewportAttrs(SvgDocument* document, CellRef element, SvgViewportAttrs* out,
                          SvgParseTally* tally);
int Svg_ReadPosition(SvgDocument* document, CellRef element, SvgLength* out_x, SvgLength* out_y,
                     SvgParseTally* tally);

// A gradient's attributes; -8 for an element that is no gradient.
int Svg_ReadGradientAttrs(SvgDocument* document, CellRef element, SvgGradientAttrs* out,
                          SvgParseTally* tally);
// A stop: colour (black at first), offset as Fx16, opacity as Fx8 (1.0 at
// first); -8 without a valid offset. Offsets are not limited here.
int Svg_ReadStop(SvgDocument* document, CellRef element, SvgColor* out_color, Fx16* out_offset,
                 Fx8* out_opacity, SvgParseTally* tally);

// SVG font records: numbers by their defaults, spans found by id and not
// parsed; a keyword a font-face attribute does not take is malformed.
int Svg_ReadFontAttrs(SvgDocument* document, CellRef element, SvgFontAttrs* out,
                      SvgParseTally* tally);
int Svg_ReadGlyphAttrs(SvgDocument* document, CellRef element, SvgGlyphAttrs* out,
                       SvgParseTally* tally);
int Svg_ReadFontFaceAttrs(SvgDocument* document, CellRef element, SvgFontFaceAttrs* out,
                          SvgParseTally* tally);
int Svg_ReadKernAttrs(SvgDocument* document, CellRef element, SvgKernAttrs* out,
                      SvgParseTally* tally);

// The element's ranges (unlocked reads): transform, outline, text lists.
GeoPathRange Svg_ElementTransform(SvgDocument* document, CellRef element);
GeoPathRange Svg_ElementOutline(SvgDocument* document, CellRef element);
int32_t Svg_ElementCondition(SvgDocument* document, CellRef element);
