/*
 * Maps an element and attribute id to a value type, initial value and flags, and parses attribute
 * text into an 8-byte SvgValue on that basis. Svg_GetAttrInfo is the one table: the flag queries
 * and the parse entry points that take ids look the attribute up there first. Svg_ParseAttrText
 * trims the text and settles text values itself, passing other types to Svg_ParseAttrValue. Lists,
 * paths and view boxes are written as ranges into the document's geometry store, and the value
 * holds only the range. Parse results are 0 for success and nonzero for failure.
 */
#include "svg/attr_types.h"

#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "svg/grammar.h"
#include "svg/raster/results.h"

namespace {

// 1.0 in fixed point with 8 fraction bits, so the font-size default 12 * kOne is stored as 3072.
constexpr Fx8 kOne = 256;
constexpr uint32_t P = SVG_ATTR_PROPERTY;
constexpr uint32_t A = SVG_ATTR_ANIMATABLE;

// The meaning of the two initial words depends on the type: number and unit for a length, keyword
// id and 0 for a keyword, offset and length for a text. Geometry-range types such as paths and
// lists start as 0, -1.
void Set(SvgAttrInfo* out, int32_t type, int32_t word0, int32_t word1, uint32_t flags) {
  out->type = type;
  out->zero = 0;
  out->initial.words[0] = word0;
  out->initial.words[1] = word1;
  out->flags = flags;
}

bool IsTextElement(int32_t element_id) {
  return element_id == SVG_EL_TEXT || element_id == SVG_EL_TSPAN;
}

// Compares lengths first, so memcmp never reads past the shorter string. The match is
// case-sensitive and does not skip spaces, so callers have to trim beforehand.
bool Exactly(const char* text, int32_t length, const char* word, int32_t word_length) {
  return length == word_length && std::memcmp(text, word, size_t(length)) == 0;
}

// A list value: one command, then the items.
int ParseList(SvgDocument* document, const SvgAttrInfo* info, const char* text, int32_t length,
              SvgValue* out, int32_t* clamps) {
  GeoPathRange range = kGeoRangeNone;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &document->geometry, &range);
  // The command kind records how the items are meant: stroke-dasharray and the text position lists
  // carry SVG_ATTR_NUMBER_LIST and become plain numbers, while points lacks the flag and is stored
  // under a move-to command.
  int kind = (info->flags & SVG_ATTR_NUMBER_LIST) ? GEO_NUMBERS : GEO_MOVETO;
  int result = Geo_WriterAddCommand(&writer, kind, 0);
  if (result == 0) result = Svg_ParseLengthList(text, length, &writer, clamps);
  // The writer is ended on failure too, and the range is stored either way, so a caller must check
  // the result before using the value.
  Geo_WriterEnd(&writer);
  out->range = range;
  return result;
}

// Tests the parsed forms in a fixed order: inherit, current colour, reference, plain colour, then
// none. The order matters because a reference may come with a fallback colour, which would win if
// has_color were tested first.
int ParsePaintValue(SvgDocument* document, const SvgAttrInfo* info, const char* text,
                    int32_t length, SvgValue* out) {
  SvgPaintDesc desc;
  int result = Svg_ParsePaint(text, length, &desc, 1);
  if (result != 0) return result;
  SvgPaint* paint = &out->paint;
  if (desc.is_inherit) {
    *out = info->initial;
  } else if (desc.is_current_color) {
    Svg_PaintSetCurrentColor(paint);
  } else if (desc.has_reference) {
    CellRef server = 0;
    // A reference needs '#' and at least one more character. "#g" has length 2, so the lookup gets
    // "g" with length 1.
    if (desc.reference_length > 1 && desc.reference[0] == '#') {
      CellRef element =
          Svg_FindElementById(document, desc.reference + 1, int32_t(desc.reference_length - 1));
      int32_t id = Svg_NodeElementId(document, element);
      // Only gradients qualify as paint servers; a reference to another kind of element leaves
      // server at 0 and takes the fallback below.
      if (element != 0 && (id == SVG_EL_LINEARGRADIENT || id == SVG_EL_RADIALGRADIENT)) {
        // The paint keeps the element's id word, not the reference to the element itself.
        server = CellRef(Svg_ElementIdWord(document, element));
      }
    }
    if (server != 0) {
      Svg_PaintSetServer(paint, server);
    } else {
      // An unresolved reference still yields a colour paint: the fallback colour if one was given,
      // otherwise colour 0.
      Svg_PaintSetColor(paint, desc.has_color ? desc.color : 0);
    }
  } else if (desc.has_color) {
    Svg_PaintSetColor(paint, desc.color);
  } else {
    Svg_PaintSetNone(paint);
  }
  return 0;
}

}  // namespace

// Fills the record for any id and returns 0 throughout; an attribute not listed gets the default
// entry, a text without flags. The element matters only for x, y, dx, dy, rotate and d.
int Svg_GetAttrInfo(int32_t element_id, int32_t attr_id, SvgAttrInfo* out) {
  switch (attr_id) {
    case SVG_AT_BACKGROUND_FILL:
    case SVG_AT_FILL:
      Set(out, SVG_TYPE_PAINT, SVG_PAINT_COLOR, 0, P | A);
      break;
    case SVG_AT_STROKE:
      Set(out, SVG_TYPE_PAINT, SVG_PAINT_NONE, 0, P | A);
      break;
    case SVG_AT_COLOR:
    case SVG_AT_STOP_COLOR:
      Set(out, SVG_TYPE_COLOR, 0, 0, P | A);
      break;
    // Kept apart from color and stop-color because it is not animatable.
    case SVG_AT_SOLID_COLOR:
      Set(out, SVG_TYPE_COLOR, 0, 0, P);
      break;
    case SVG_AT_COLOR_RENDERING:
    case SVG_AT_IMAGE_RENDERING:
    case SVG_AT_SHAPE_RENDERING:
    case SVG_AT_TEXT_RENDERING:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_AUTO, 0, P);
      break;
    case SVG_AT_OVERFLOW:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_VISIBLE, 0, P);
      break;
    case SVG_AT_SOLID_OPACITY:
      Set(out, SVG_TYPE_NUMBER, kOne, 0, P);
      break;
    case SVG_AT_DISPLAY:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_INLINE, 0, P | A);
      break;
    case SVG_AT_FILL_RULE:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_NONZERO, 0, P | A);
      break;
    case SVG_AT_FOCUSABLE:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_AUTO, 0, P | A);
      break;
    case SVG_AT_FONT_FAMILY:
      // Starts as an empty text at offset 0, unlike href and target, whose -1, -1 marks an absent
      // one.
      Set(out, SVG_TYPE_TEXT, 0, 0, P | A);
      break;
    case SVG_AT_FONT_SIZE:
      Set(out, SVG_TYPE_LENGTH, 12 * kOne, SVG_UNIT_PX, P | A);
      break;
    case SVG_AT_FONT_SIZE_ADJUST:
      Set(out, SVG_TYPE_NUMBER, kOne, 0, P | SVG_ATTR_NONE_IS_INITIAL | A);
      break;
    case SVG_AT_FONT_STRETCH:
    case SVG_AT_FONT_STYLE:
    case SVG_AT_FONT_VARIANT:
    case SVG_AT_FONT_WEIGHT:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_NORMAL, 0, P | A);
      break;
    case SVG_AT_FILL_OPACITY:
    case SVG_AT_OPACITY:
    case SVG_AT_STOP_OPACITY:
    case SVG_AT_STROKE_OPACITY:
      Set(out, SVG_TYPE_NUMBER, kOne, 0, P | A);
      break;
    case SVG_AT_STROKE_DASHARRAY:
      Set(out, SVG_TYPE_DASHES, 0, -1, P | SVG_ATTR_NUMBER_LIST | SVG_ATTR_NONE_IS_INITIAL | A);
      break;
    case SVG_AT_STROKE_DASHOFFSET:
      Set(out, SVG_TYPE_LENGTH, 0, SVG_UNIT_NONE, P | A);
      break;
    case SVG_AT_STROKE_LINECAP:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_BUTT, 0, P | A);
      break;
    case SVG_AT_STROKE_LINEJOIN:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_MITER, 0, P | A);
      break;
    case SVG_AT_STROKE_MITERLIMIT:
      Set(out, SVG_TYPE_NUMBER, 4 * kOne, 0, P | A);
      break;
    case SVG_AT_STROKE_WIDTH:
      Set(out, SVG_TYPE_LENGTH, kOne, SVG_UNIT_NONE, P | A);
      break;
    case SVG_AT_TEXT_ANCHOR:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_START, 0, P | A);
      break;
    case SVG_AT_VISIBILITY:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_VISIBLE, 0, P | A);
      break;
    case SVG_AT_ZOOMANDPAN:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_MAGNIFY, 0, P | A);
      break;
    case SVG_AT_CX:
    case SVG_AT_CY:
    case SVG_AT_R:
    case SVG_AT_RX:
    case SVG_AT_RY:
    case SVG_AT_FX:
    case SVG_AT_FY:
    case SVG_AT_IR:
    case SVG_AT_OR:
    case SVG_AT_WIDTH:
    case SVG_AT_HEIGHT:
    case SVG_AT_X1:
    case SVG_AT_X2:
    case SVG_AT_Y1:
    case SVG_AT_Y2:
    case SVG_AT_OFFSET:
      Set(out, SVG_TYPE_LENGTH, 0, SVG_UNIT_NONE, A);
      break;
    case SVG_AT_X:
    case SVG_AT_Y:
    case SVG_AT_DX:
    case SVG_AT_DY:
      // On text and tspan these are lists with one entry per position; on other elements the same
      // names are single lengths. The value type therefore can't be told from the attribute id
      // alone.
      if (IsTextElement(element_id)) {
        Set(out, SVG_TYPE_COORDS, 0, -1, SVG_ATTR_NUMBER_LIST | SVG_ATTR_IN_POSITIONS | A);
      } else {
        Set(out, SVG_TYPE_LENGTH, 0, SVG_UNIT_NONE, A);
      }
      break;
    case SVG_AT_ROTATE:
      if (IsTextElement(element_id)) {
        Set(out, SVG_TYPE_COORDS, 0, -1, SVG_ATTR_NUMBER_LIST | SVG_ATTR_IN_POSITIONS | A);
      } else {
        Set(out, SVG_TYPE_KEYWORD, SVG_KW_AUTO, 0, A);
      }
      break;
    case SVG_AT_D:
      // Animatable on any element, but marked as part of the outline only on a path element.
      Set(out, SVG_TYPE_PATH, 0, -1, element_id == SVG_EL_PATH ? SVG_ATTR_IN_OUTLINE | A : A);
      break;
    case SVG_AT_POINTS:
      Set(out, SVG_TYPE_COORDS, 0, -1, SVG_ATTR_IN_OUTLINE | A);
      break;
    case SVG_AT_PATH:
      Set(out, SVG_TYPE_PATH, 0, -1, 0);
      break;
    case SVG_AT_GRADIENTTRANSFORM:
      Set(out, SVG_TYPE_TRANSFORM, 0, -1, 0);
      break;
    case SVG_AT_GRADIENTUNITS:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_OBJECTBOUNDINGBOX, 0, 0);
      break;
    case SVG_AT_SPREADMETHOD:
      Set(out, SVG_TYPE_KEYWORD, SVG_KW_PAD, 0, A);
      break;
    case SVG_AT_HREF:
    case SVG_AT_XLINK_HREF:
    case SVG_AT_TARGET:
      Set(out, SVG_TYPE_TEXT, -1, -1, A);
      break;
    case SVG_AT_PATHLENGTH:
    case SVG_AT_RADIUS:
    case SVG_AT_TEXTLENGTH:
      Set(out, SVG_TYPE_LENGTH, 0, SVG_UNIT_NONE, 0);
      break;
    case SVG_AT_ORIENTATION:
      Set(out, SVG_TYPE_TEXT, 0, 0, 0);
      break;
    case SVG_AT_VIEWBOX:
      Set(out, SVG_TYPE_VIEWBOX, 0, -1, A);
      break;
    default:
      Set(out, SVG_TYPE_TEXT, -1, -1, 0);
      break;
  }
  return 0;
}

int32_t Svg_AttrValueType(int32_t element_id, int32_t attr_id) {
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  return info.type;
}

void Svg_AttrInitialValue(int32_t element_id, int32_t attr_id, SvgValue* out) {
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  *out = info.initial;
}

static uint32_t FlagsOf(int32_t element_id, int32_t attr_id) {
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  return info.flags;
}

int Svg_AttrIsAnimatable(int32_t element_id, int32_t attr_id) {
  return (FlagsOf(element_id, attr_id) & A) != 0;
}
int Svg_AttrIsProperty(int32_t element_id, int32_t attr_id) {
  return (FlagsOf(element_id, attr_id) & P) != 0;
}
// Needs both bits, so the mask comparison is against P | A, not a test for nonzero. Other flags
// are masked out: stroke-dasharray passes despite its list flags, solid-color fails for lack of A.
int Svg_AttrIsAnimatableProperty(int32_t element_id, int32_t attr_id) {
  return (FlagsOf(element_id, attr_id) & (P | A)) == (P | A);
}
// Animatable but not a property: width passes, while fill fails because P is set as well. No
// attribute satisfies both this and the previous query.
int Svg_AttrIsAnimatableAttribute(int32_t element_id, int32_t attr_id) {
  return (FlagsOf(element_id, attr_id) & (P | A)) == A;
}

// Expects text already trimmed. The inherit and none words are checked before the type switch, so
// they work for every type whose flags allow them. clamps may be null.
int Svg_ParseAttrValue(SvgDocument* document, const SvgAttrInfo* info, const char* text,
                       int32_t length, SvgValue* out, int32_t* clamps) {
  if (clamps != nullptr) *clamps = 0;
  if (((info->flags & SVG_ATTR_PROPERTY) && Exactly(text, length, "inherit", 7)) ||
      ((info->flags & SVG_ATTR_NONE_IS_INITIAL) && Exactly(text, length, "none", 4))) {
    *out = info->initial;
    return 0;
  }
  switch (info->type) {
    case SVG_TYPE_KEYWORD: {
      int32_t id = Svg_KeywordId(text, length);
      if (id < 0) return SVG_MALFORMED;
      // Only the first word is written; the second keeps what the caller had in it.
      out->words[0] = id;
      return 0;
    }
    case SVG_TYPE_NUMBER:
      return Svg_ParseNumber(text, length, &out->number, nullptr);
    case SVG_TYPE_COLOR:
      return Svg_ParseColor(text, length, &out->color, clamps);
    case SVG_TYPE_LENGTH:
      return Svg_ParseLength(text, length, &out->length, clamps);
    case SVG_TYPE_PAINT:
      return ParsePaintValue(document, info, text, length, out);
    case SVG_TYPE_COORDS:
    case SVG_TYPE_DASHES:
      return ParseList(document, info, text, length, out, clamps);
    case SVG_TYPE_PATH: {
      GeoPathRange range = kGeoRangeNone;
      GeoPathWriter writer;
      Geo_WriterBegin(&writer, &document->geometry, &range);
      int result = Svg_ParsePathData(text, length, &writer, clamps);
      Geo_WriterEnd(&writer);
      out->range = range;
      return result;
    }
    case SVG_TYPE_VIEWBOX: {
      Fx8 values[4];
      // Parsed into a local array first, so malformed text is refused before anything is added to
      // the geometry store.
      int result = Svg_ParseViewBox(text, length, values, clamps);
      if (result != 0) return result;
      GeoPathRange range = kGeoRangeNone;
      GeoPathWriter writer;
      Geo_WriterBegin(&writer, &document->geometry, &range);
      result = Svg_WriteViewBox(values, &writer);
      Geo_WriterEnd(&writer);
      out->range = range;
      return result;
    }
    default:
      return 0;
  }
}

int Svg_ParseAttrText(SvgDocument* document, const SvgAttrInfo* info, const char* base,
                      int32_t offset, int32_t length, SvgValue* out, int32_t* clamps) {
  const char* text = base + offset;
  Str_SpanTrimSpace(&text, &length);
  if (info->type == SVG_TYPE_TEXT) {
    if (clamps != nullptr) *clamps = 0;
    // "inherit" on a property and "none" where it is allowed name no text:
    // they stand for the initial value, as for every other type.
    if (((info->flags & SVG_ATTR_PROPERTY) && Exactly(text, length, "inherit", 7)) ||
        ((info->flags & SVG_ATTR_NONE_IS_INITIAL) && Exactly(text, length, "none", 4))) {
      *out = info->initial;
      return 0;
    }
    // Trimming moves the start, so the offset is recomputed from base. With offset 10 and the five
    // characters "  ab ", the stored value is {12, 2}.
    out->words[0] = int32_t(text - base);
    out->words[1] = length;
    return 0;
  }
  return Svg_ParseAttrValue(document, info, text, length, out, clamps);
}

// Takes attr_id before element_id, the reverse of Svg_GetAttrInfo. Both are int32_t, so the
// compiler won't notice a swap.
int Svg_ParseAttrTextAt(SvgDocument* document, int32_t attr_id, int32_t element_id, int32_t offset,
                        int32_t length, SvgValue* out, int32_t* clamps) {
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  // Lists allocate in the geometry store; the text store must not move meanwhile.
  const char* base = static_cast<const char*>(Mem_LockBuffer(document->tree.textBuffer));
  int result = Svg_ParseAttrText(document, &info, base, offset, length, out, clamps);
  Mem_UnlockBuffer(document->tree.textBuffer);
  return result;
}

// Passes the span as its own base, so a text value's offset counts from the start of the span, not
// from the document's text store.
int Svg_ParseAttrSpan(SvgDocument* document, int32_t attr_id, int32_t element_id, const char* text,
                      int32_t length, SvgValue* out, int32_t* clamps) {
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  return Svg_ParseAttrText(document, &info, text, 0, length, out, clamps);
}

// Overwrites an existing view box in place. The first loop reads all four values only to prove
// they exist, so a range that is too short is refused before any of them has changed.
int Svg_SetViewBoxValues(const Fx8 values[4], GeoPath* path, const GeoPathRange* range) {
  for (int32_t j = 0; j < 4; ++j) {
    Fx8 old = 0;
    if (Geo_PathGetValue(path, range, 0, j, &old) != 0) return SVG_MALFORMED;
  }
  for (int32_t j = 0; j < 4; ++j) Geo_PathSetValue(path, range, 0, j, values[j]);
  return 0;
}

// Writes one command with four values, the layout Svg_SetViewBoxValues relies on. The first
// failure stops the loop and is returned.
int Svg_WriteViewBox(const Fx8 values[4], GeoPathWriter* writer) {
  int result = Geo_WriterAddCommand(writer, GEO_MOVETO, 0);
  for (int32_t j = 0; j < 4 && result == 0; ++j) result = Geo_WriterAddValue(writer, values[j]);
  return result;
}
