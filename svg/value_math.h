// Arithmetic on attribute values for animation: comparison, copy, addition,
// subtraction, multiplication by a whole number (the accumulate count) and
// interpolation at the fraction num/den of an interval, dispatched on the
// value type (SvgValueType, svg/values.h).
//
// Does not: clamp numbers (an interpolation past the end extrapolates),
// resolve units (lengths of different units combine only as stated below),
// or allocate: list types write into an out range that already has the
// operands' structure (the caller copies it from one of them). den is
// positive; num >= den counts as the end of the interval.
//
// Types 0, 1, 5, 7 and 9 are discrete: add, subtract and scale give the
// first operand, interpolation switches from `from` to `to` at num >= den.
// Colours work per byte, saturating; lengths add when their units are
// equal; paints combine when both are colours (otherwise the result is a
// colour carrying the first operand's value word); coordinate lists add
// element by element; path data and viewBox only interpolate; types 11 and
// 13 refuse interpolation with -8. A list mismatch (different commands or
// counts) answers -8 with the out range partly written.
#pragma once

#include <cstdint>

#include "svg/raster/path.h"
#include "svg/values.h"

// 1 when equal: value words bytewise, list ranges by their commands and values.
int Svg_ValueEquals(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b);
// Words, or the source range's values into the destination range (same
// structure, else -8).
int Svg_ValueCopy(GeoPath* path, int32_t type, const SvgValue* source, SvgValue* destination);
int Svg_ValueAdd(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b,
                 SvgValue* out);
int Svg_ValueSubtract(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b,
                      SvgValue* out);
int Svg_ValueScale(GeoPath* path, int32_t type, const SvgValue* a, int32_t n, SvgValue* out);
// A type above 13 leaves out alone and answers 0.
int Svg_ValueInterpolate(GeoPath* path, int32_t type, const SvgValue* from, const SvgValue* to,
                         SvgValue* out, int32_t num, int32_t den);

SvgColor Svg_ColorAdd(SvgColor a, SvgColor b);
SvgColor Svg_ColorSubtract(SvgColor a, SvgColor b);
SvgColor Svg_ColorScale(SvgColor a, int32_t n);
SvgColor Svg_ColorInterpolate(SvgColor from, SvgColor to, int32_t num, int32_t den);

// a + b value by value into out; an empty operand gives the other's range.
int Svg_ListAdd(GeoPath* path, const GeoPathRange* a, const GeoPathRange* b, GeoPathRange* out);
int Svg_ListInterpolate(GeoPath* path, const GeoPathRange* from, const GeoPathRange* to,
                        const GeoPathRange* out, int32_t num, int32_t den);

void Svg_LengthInterpolate(const SvgLength* from, const SvgLength* to, SvgLength* out,
                           int32_t num, int32_t den);
void Svg_PaintInterpolate(const SvgPaint* from, const SvgPaint* to, SvgPaint* out, int32_t num,
                          int32_t den);
