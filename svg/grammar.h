// Parsers of SVG attribute values: numbers, lengths, length pairs and lists,
// path data, transform lists, viewBox, preserveAspectRatio, colours, paints,
// the font keywords and the style attribute.
//
// Does not: trim the value (callers trim it first with Str_SpanTrimSpace),
// read more than 3 fraction digits (1.23456 is 1.234), refuse a number that
// is too large (an integer part above 4194303 becomes 0x7FFFFF, 32767.996,
// and is counted as clamped), accept an upper-case E inside path data (it
// stays in the number, which is then malformed), scale em and ex, know
// alpha in colours, or allocate except in the list writers.
//
// Every parser answers 0, -8 malformed or -6 out of memory. Scalar outputs
// are written only on success; list writers may have appended values before
// a failure, and every failure sets the writer's error flag so that its
// range ends up void ({0, -1}). An out clamp count, when given, receives how
// many numbers of the text were clamped (the rgb form of a colour: the last
// component's).
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "svg/raster/fixed.h"
#include "svg/raster/geometry.h"
#include "svg/raster/path.h"
#include "svg/values.h"

// A running count of what the parsers met on one element or document.
struct SvgParseTally {
  int32_t malformed;     // values refused as malformed
  int32_t out_of_range;  // numbers clamped
};

void Svg_TallyClear(SvgParseTally* tally);
// Adds clamps to the second count; a -8 result raises the first count and
// becomes 0 (the target keeps its initial value). Other results pass.
int Svg_TallyResult(SvgParseTally* tally, int result, int32_t clamps);

// Numbers (Fx8; the 16.16 form keeps 4 fraction digits and clamps above
// 16383).
int Svg_ParseNumber(const char* text, int32_t length, Fx8* out, int32_t* clamps);
int Svg_ParseNumber16(const char* text, int32_t length, Fx16* out, int32_t* clamps);
// Numbers separated by comma and white space, appended to an array of Fx8;
// an empty item (two commas) is -8, an array that cannot grow -6.
int Svg_ParseNumberList(const char* text, int32_t length, GrowArray* out, int32_t* clamps);

// Lengths: a number and a unit with nothing between ("10 %" is malformed).
int Svg_ParseLength(const char* text, int32_t length, SvgLength* out, int32_t* clamps);
// Two lengths cut at the first separator; percentages keep their number,
// other units become user units.
int Svg_ParseLengthPair(const char* text, int32_t length, Fx8* first, Fx8* second,
                        int32_t* clamps);
// Lengths (converted as in pairs) appended to the writer's last command,
// which must be complete afterwards.
int Svg_ParseLengthList(const char* text, int32_t length, GeoPathWriter* writer, int32_t* clamps);

// Path data. Numbers are separated by white space, commas, a minus sign or
// a lower-case e (which also marks an exponent: 1e-3 is one number); inside
// path data a second point starts a new number (0.5.5 is 0.5 and 0.5) and
// the two flags of an arc are one byte each (0112 is 0, 1 and 12), as
// optimised path data packs them. The kind of a command letter (relative set
// for lower case), or GEO_NOT_A_COMMAND.
int Svg_PathCommandKind(uint8_t letter, int* relative);
int Svg_ParsePathNumbers(const char* text, int32_t length, GeoPathWriter* writer,
                         int32_t* clamps);
int Svg_ParsePathData(const char* text, int32_t length, GeoPathWriter* writer, int32_t* clamps);
// One absolute command of a given kind with the numbers of the text.
int Svg_ParsePathSegment(const char* text, int32_t length, int kind, GeoPathWriter* writer,
                         int32_t* clamps);

// viewBox: the first four numbers (x, y, width, height); sizes of 0 or less
// are not refused here. The path form writes one moveto of the four.
int Svg_ParseViewBox(const char* text, int32_t length, Fx8 out[4], int32_t* clamps);
int Svg_ParseViewBoxPath(const char* text, int32_t length, GeoPathWriter* writer,
                         int32_t* clamps);

// Transform lists: one command per transform (GEO_MATRIX .. GEO_SKEW_Y).
int Svg_ParseTransformList(const char* text, int32_t length, GeoPathWriter* writer,
                           int32_t* clamps);
// The list folded into one matrix.
int Svg_ParseTransformMatrix(const char* text, int32_t length, GeoMatrix* out, int32_t* clamps);

int Svg_ParseAspectRatio(const char* text, int32_t length, SvgAspectRatio* out);

// A colour name (any letter case), #rgb, #rrggbb or rgb(r, g, b) with
// numbers or percentages, each limited to 0-255: 0x00RRGGBB.
int Svg_ParseColor(const char* text, int32_t length, SvgColor* out, int32_t* clamps);

// What a paint value says; the reference span points into the parsed text.
struct SvgPaintDesc {
  int32_t is_current_color;
  int32_t is_inherit;
  int32_t has_color;
  int32_t has_reference;
  SvgColor color;
  const char* reference;       // the text inside url( ), trimmed; null when none
  intptr_t reference_length;   // bytes
};
// "inherit", "none", "currentColor", a colour, or (when references are
// allowed) url(...) with an optional fallback paint after it.
int Svg_ParsePaint(const char* text, int32_t length, SvgPaintDesc* out, int reference_allowed);

// Font keywords by keyword id into an 8-bit code; -8 for a keyword the
// property does not take.
int Svg_FontStyleCode(int32_t keyword, uint8_t* out);
int Svg_FontVariantCode(int32_t keyword, uint8_t* out);
int Svg_FontStretchCode(int32_t keyword, uint8_t* out);
int Svg_FontWeightCode(int32_t keyword, uint8_t* out);

// The style attribute: each "name: value" declaration (both trimmed; a
// declaration without ":" is passed over) goes to the callback. An answer of
// -5 passes; any other non-zero answer stops the walk and is returned.
using SvgStyleFn = int (*)(const char* name, int32_t name_length, const char* value,
                           int32_t value_length, void* context);
int Svg_ParseStyle(const char* text, int32_t length, SvgStyleFn callback, void* context);
