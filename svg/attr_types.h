// Attribute value types: for every (element, attribute) pair of the name
// tables, the value type, the initial value and what the attribute is (a
// presentation property, animatable, kept in the element's own ranges), and
// the parser that turns attribute text into the 8-byte value of that type.
//
// Does not: keep base or current values (the animation code does), resolve
// paint servers that have no render node yet (a url() paint then takes its
// fallback colour, or black), or trim text given to Svg_ParseAttrValue.
//
// Results: 0, -8 malformed, -6 out of memory. List values are written into
// the document's geometry store; a failed list leaves the range {0, -1}.
#pragma once

#include <cstdint>

#include "svg/document.h"
#include "svg/values.h"

// SvgAttrInfo flags.
enum : uint32_t {
  SVG_ATTR_PROPERTY = 1,          // a presentation property: "inherit" stands for the initial value
  SVG_ATTR_NUMBER_LIST = 2,       // a list is one number-list command, not a point list
  SVG_ATTR_NONE_IS_INITIAL = 16,  // "none" stands for the initial value
  SVG_ATTR_IN_POSITIONS = 32,     // the base value is in the text element's position lists
  SVG_ATTR_IN_OUTLINE = 64,       // the base value is in the element's outline range
  SVG_ATTR_ANIMATABLE = 128,
};

struct SvgAttrInfo {
  int32_t type;      // SvgValueType
  int32_t zero;      // 0
  SvgValue initial;  // the initial value
  uint32_t flags;    // SVG_ATTR_*
};

// Always 0. The element id matters only for x, y, dx, dy, rotate and d.
int Svg_GetAttrInfo(int32_t element_id, int32_t attr_id, SvgAttrInfo* out);
int32_t Svg_AttrValueType(int32_t element_id, int32_t attr_id);
void Svg_AttrInitialValue(int32_t element_id, int32_t attr_id, SvgValue* out);
int Svg_AttrIsAnimatable(int32_t element_id, int32_t attr_id);
int Svg_AttrIsProperty(int32_t element_id, int32_t attr_id);
int Svg_AttrIsAnimatableProperty(int32_t element_id, int32_t attr_id);
int Svg_AttrIsAnimatableAttribute(int32_t element_id, int32_t attr_id);

// Parses untrimmed-free text of the info's type; clamps (optional) gets the
// count of clamped numbers.
int Svg_ParseAttrValue(SvgDocument* document, const SvgAttrInfo* info, const char* text,
                       int32_t length, SvgValue* out, int32_t* clamps);
// Trims the span at offset of base first; type 7 keeps the trimmed span as
// {offset, length} relative to base.
int Svg_ParseAttrText(SvgDocument* document, const SvgAttrInfo* info, const char* base,
                      int32_t offset, int32_t length, SvgValue* out, int32_t* clamps);
// The span of the document's text store, with the pair's info.
int Svg_ParseAttrTextAt(SvgDocument* document, int32_t attr_id, int32_t element_id, int32_t offset,
                        int32_t length, SvgValue* out, int32_t* clamps);
// The same for a span given by address (type 7 offsets are then relative to it).
int Svg_ParseAttrSpan(SvgDocument* document, int32_t attr_id, int32_t element_id, const char* text,
                      int32_t length, SvgValue* out, int32_t* clamps);

// viewBox values: overwrite the four values of a range in place (0, or -8
// when the range holds no four-value command); append one kind-0 command.
int Svg_SetViewBoxValues(const Fx8 values[4], GeoPath* path, const GeoPathRange* range);
int Svg_WriteViewBox(const Fx8 values[4], GeoPathWriter* writer);
