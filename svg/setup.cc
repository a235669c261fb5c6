/*
 * Turns the attribute text of parsed elements into typed values. Svg_ElementSetUp runs once the
 * element exists: it records the conditions, reads the transform and then, by element id, an
 * outline or text positions, which are written to the document's geometry store and kept in the
 * payload as ranges. The other readers, for boxes, viewports, gradients, stops and fonts, fill a
 * record of the caller. They share Attrs, which holds the text lock, and the habit of presetting a
 * default that a malformed value leaves alone while the tally counts it.
 */
#include "svg/setup.h"

#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "svg/raster/results.h"
#include "svg/shapes.h"

namespace {

// The element's attribute values while a reader runs: the text store stays
// locked, so spans stay put while the geometry store grows.
class Attrs {
 public:
  Attrs(SvgDocument* document, CellRef element) : document_(document), element_(element) {
    base_ = static_cast<const char*>(Mem_LockBuffer(document->tree.textBuffer));
  }
  ~Attrs() { Mem_UnlockBuffer(document_->tree.textBuffer); }
  Attrs(const Attrs&) = delete;
  Attrs& operator=(const Attrs&) = delete;

  // The trimmed value of the attribute; false when absent.
  bool Find(int32_t attr_id, const char** text, int32_t* length) const {
    // When the result is false, text is not written, so callers read it only after true. An
    // attribute that is present but blank still gives true.
    int32_t offset = 0;
    if (!Svg_FindAttr(document_, element_, attr_id, &offset, length)) return false;
    *text = base_ + offset;
    Str_SpanTrimSpace(text, length);
    return true;
  }

  // A length into out when present; a malformed one is counted and leaves out.
  int Length(int32_t attr_id, SvgLength* out, SvgParseTally* tally) const {
    const char* text;
    int32_t length, clamps = 0;
    if (!Find(attr_id, &text, &length)) return 0;
    // Parsed into a local first, so a malformed value leaves the caller's default in place.
    // Readers below rely on this when they preset a field and ignore the result.
    SvgLength value;
    int result = Svg_ParseLength(text, length, &value, &clamps);
    if (result == 0) *out = value;
    return Svg_TallyResult(tally, result, clamps);
  }

  // Works like Length for a plain number. Fx8 carries eight fraction bits, so 256 is 1.0 and 384
  // is 1.5.
  int Number(int32_t attr_id, Fx8* out, SvgParseTally* tally) const {
    const char* text;
    int32_t length, clamps = 0;
    if (!Find(attr_id, &text, &length)) return 0;
    Fx8 value;
    int result = Svg_ParseNumber(text, length, &value, &clamps);
    if (result == 0) *out = value;
    return Svg_TallyResult(tally, result, clamps);
  }

  // The untrimmed span of the attribute in the text store, {-1, 0} when absent.
  SvgTextSpan Span(int32_t attr_id) const {
    // The offset -1 tells an absent attribute from an empty one. Offsets, unlike the pointers from
    // Find, stay usable after the unlock.
    SvgTextSpan span = {-1, 0};
    int32_t offset = 0, length = 0;
    if (Svg_FindAttr(document_, element_, attr_id, &offset, &length)) span = {offset, length};
    return span;
  }

  // A font keyword through its code table; a value that is no keyword of
  // the attribute is counted and leaves out.
  void FontKeyword(int32_t attr_id, int (*code)(int32_t, uint8_t*), uint8_t* out,
                   SvgParseTally* tally) const {
    const char* text;
    int32_t length;
    if (!Find(attr_id, &text, &length)) return;
    uint8_t value = 0;
    int32_t keyword = Svg_KeywordId(text, length);
    int result = keyword < 0 ? SVG_MALFORMED : code(keyword, &value);
    if (result == 0) *out = value;
    Svg_TallyResult(tally, result, 0);
  }

 private:
  SvgDocument* document_;
  CellRef element_;
  const char* base_;
};

// Starting value for a length, so that an absent or malformed attribute reaches the geometry
// setters marked as unset instead of as a number.
SvgLength Unset() {
  SvgLength length;
  Svg_LengthSetUnset(&length);
  return length;
}

// Casts without looking at the element's type, which the caller must already know. The pointer is
// fetched at the moment of use, after the geometry has been written.
template <typename Element>
Element* PayloadAs(SvgDocument* document, CellRef element) {
  return reinterpret_cast<Element*>(Svg_ElementAt(document, element));
}

void StoreOutline(SvgDocument* document, CellRef element, const GeoPathRange& range) {
  PayloadAs<SvgShapeElement>(document, element)->outline = range;
}

// Parses one attribute through a writer into a range, kept only in `out`.
template <typename Parse>
int WriteRange(SvgDocument* document, GeoPathRange* out, SvgParseTally* tally, Parse parse) {
  // The writer fills a local range by pointer, so it has to be ended before the range is copied
  // out. The copy happens even when the parser failed, so the caller gets whatever range the
  // writer left.
  GeoPathRange range = kGeoRangeNone;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &document->geometry, &range);
  int32_t clamps = 0;
  int result = parse(&writer, &clamps);
  Geo_WriterEnd(&writer);
  *out = range;
  return Svg_TallyResult(tally, result, clamps);
}

// Writes one MOVETO, then the numbers of the list, then a CLOSEPATH if asked. The points "0,0 10,0
// 10,10" give one MOVETO followed by six numbers. A bad number ends the sequence, so no CLOSEPATH
// comes after it. Without the attribute the outline is left alone.
int ReadPoints(SvgDocument* document, CellRef element, SvgParseTally* tally, bool close) {
  GeoPathRange range = kGeoRangeNone;
  int result;
  {
    Attrs attrs(document, element);
    const char* text;
    int32_t length;
    if (!attrs.Find(SVG_AT_POINTS, &text, &length)) return SVG_MALFORMED;
    result = WriteRange(document, &range, tally, [&](GeoPathWriter* writer, int32_t* clamps) {
      int r = Geo_WriterAddCommand(writer, GEO_MOVETO, 0);
      if (r == 0) r = Svg_ParseLengthList(text, length, writer, clamps);
      if (r == 0 && close) r = Geo_WriterAddCommand(writer, GEO_CLOSEPATH, 0);
      return r;
    });
  }
  StoreOutline(document, element, range);
  return result;
}

// Joins a reader that fills a geometry record with the function that draws the record as a path.
// The reader opens and closes its own Attrs, so the text is unlocked before the path is written.
// It must fill the whole record, which starts uninitialised.
template <typename Record>
int BuildShape(SvgDocument* document, CellRef element, SvgParseTally* tally,
               int (*read)(SvgDocument*, CellRef, Record*, SvgParseTally*),
               int (*to_path)(const Record*, GeoPathWriter*)) {
  Record record;
  int result = read(document, element, &record, tally);
  if (result != 0) return result;
  GeoPathRange range = kGeoRangeNone;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &document->geometry, &range);
  result = to_path(&record, &writer);
  Geo_WriterEnd(&writer);
  // The outline is replaced even if to_path failed; only a failing read leaves the old one.
  StoreOutline(document, element, range);
  return result;
}

}  // namespace

GeoPathRange Svg_ElementTransform(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload == nullptr || !Svg_IsRenderable(payload)) return {0, 0};
  return reinterpret_cast<SvgRenderableElement*>(payload)->transform;
}

GeoPathRange Svg_ElementOutline(SvgDocument* document, CellRef element) {
  if (Svg_NodeCategory(document, element) != SVG_CATEGORY_SHAPE) return {0, 0};
  return PayloadAs<SvgShapeElement>(document, element)->outline;
}

int32_t Svg_ElementCondition(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  return payload != nullptr ? payload->condition : 0;
}

// Absent attributes leave the result at 1. The tests run in turn until one gives something else,
// and that value is stored. The verdict is found in payload->condition alone, as the return value
// is 0 in either case.
int Svg_EvaluateConditions(SvgDocument* document, CellRef element) {
  int result = 1;
  {
    Attrs attrs(document, element);
    const char* text;
    int32_t length;
    if (attrs.Find(SVG_AT_REQUIREDFEATURES, &text, &length)) {
      result = Svg_TestRequiredFeatures(nullptr, text, length);
    }
    if (result == 1 && attrs.Find(SVG_AT_REQUIREDEXTENSIONS, &text, &length)) {
      result = Svg_TestRequiredExtensions(nullptr, text, length);
    }
    if (result == 1 && attrs.Find(SVG_AT_SYSTEMLANGUAGE, &text, &length)) {
      result = Svg_TestSystemLanguage(nullptr, text, length);
    }
  }
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload != nullptr) payload->condition = result;
  return 0;
}

// Needs a renderable element, since the payload is cast without a test; Svg_ElementSetUp checks
// that first. Without the attribute the stored transform is not touched.
int Svg_ReadTransform(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  GeoPathRange range;
  int result;
  {
    Attrs attrs(document, element);
    const char* text;
    int32_t length;
    if (!attrs.Find(SVG_AT_TRANSFORM, &text, &length)) return 0;
    result = WriteRange(document, &range, tally, [&](GeoPathWriter* writer, int32_t* clamps) {
      return Svg_ParseTransformList(text, length, writer, clamps);
    });
  }
  reinterpret_cast<SvgRenderableElement*>(Svg_ElementAt(document, element))->transform = range;
  return result;
}

// A missing d is accepted with 0, unlike missing points in ReadPoints, and leaves the outline
// unchanged. Path data that ends in an error still has its range stored.
int Svg_ReadPathData(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  GeoPathRange range;
  int result;
  {
    Attrs attrs(document, element);
    const char* text;
    int32_t length;
    if (!attrs.Find(SVG_AT_D, &text, &length)) return 0;
    result = WriteRange(document, &range, tally, [&](GeoPathWriter* writer, int32_t* clamps) {
      return Svg_ParsePathData(text, length, writer, clamps);
    });
  }
  StoreOutline(document, element, range);
  return result;
}

int Svg_ReadPolygon(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return ReadPoints(document, element, tally, true);
}

int Svg_ReadPolyline(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return ReadPoints(document, element, tally, false);
}

int Svg_BuildLine(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return BuildShape<SvgLineGeom>(document, element, tally, Svg_ReadLineGeom, Svg_LineToPath);
}
int Svg_BuildRect(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return BuildShape<SvgRectGeom>(document, element, tally, Svg_ReadRectGeom, Svg_RectToPath);
}
int Svg_BuildCircle(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return BuildShape<SvgCircleGeom>(document, element, tally, Svg_ReadCircleGeom, Svg_CircleToPath);
}
int Svg_BuildEllipse(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return BuildShape<SvgEllipseGeom>(document, element, tally, Svg_ReadEllipseGeom,
                                    Svg_EllipseToPath);
}
int Svg_BuildStar(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  return BuildShape<SvgStarGeom>(document, element, tally, Svg_ReadStarGeom, Svg_StarToPath);
}

int Svg_ReadTextPositions(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  // The order here is the index order of the lists, so lists[0] belongs to x and lists[4] to
  // rotate; change it only together with the code that reads them.
  static const int32_t kAttrs[SVG_TEXT_LISTS] = {SVG_AT_X, SVG_AT_Y, SVG_AT_DX, SVG_AT_DY,
                                                 SVG_AT_ROTATE};
  SvgTextPositions lists;
  // Marks a list as not given. A list whose attribute is absent still carries this mark when
  // Svg_TextPositionsComplete gets it.
  for (GeoPathRange& list : lists.lists) list = kGeoRangeFailed;
  int result = 0;
  {
    Attrs attrs(document, element);
    for (int i = 0; i < SVG_TEXT_LISTS && result == 0; ++i) {
      const char* text;
      int32_t length;
      if (!attrs.Find(kAttrs[i], &text, &length)) continue;
      result =
          WriteRange(document, &lists.lists[i], tally, [&](GeoPathWriter* writer, int32_t* clamps) {
            // GEO_NUMBERS heads the list instead of a drawing command, so the geometry store can
            // hold plain numbers: dx="2 4" becomes this command followed by two numbers.
            int r = Geo_WriterAddCommand(writer, GEO_NUMBERS, 0);
            return r == 0 ? Svg_ParseLengthList(text, length, writer, clamps) : r;
          });
    }
  }
  // Runs once the text is unlocked, and only if no list failed. The positions are stored in both
  // cases.
  if (result == 0) result = Svg_TextPositionsComplete(&lists, &document->geometry);
  PayloadAs<SvgTextElement>(document, element)->positions = lists;
  return result;
}

// The outcome of the conditions is only recorded; an element that fails them is set up like the
// others, so its data is there if it is asked for.
int Svg_ElementSetUp(SvgDocument* document, CellRef element, SvgParseTally* tally) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (payload == nullptr) return 0;
  bool renderable = Svg_IsRenderable(payload);
  int32_t id = Svg_NameRefElementId(&payload->dom.name);
  Svg_EvaluateConditions(document, element);
  if (renderable) {
    int result = Svg_ReadTransform(document, element, tally);
    // A malformed transform does not cost the element its shape. Other errors, such as running out
    // of memory, end the set-up.
    if (result != 0 && result != SVG_MALFORMED) return result;
  }
  switch (id) {
    case SVG_EL_PATH:
    case SVG_EL_GLYPH:
    case SVG_EL_MISSING_GLYPH:
      return Svg_ReadPathData(document, element, tally);
    case SVG_EL_RECT:
      return Svg_BuildRect(document, element, tally);
    case SVG_EL_CIRCLE:
      return Svg_BuildCircle(document, element, tally);
    case SVG_EL_LINE:
      return Svg_BuildLine(document, element, tally);
    case SVG_EL_ELLIPSE:
      return Svg_BuildEllipse(document, element, tally);
    case SVG_EL_STAR:
      return Svg_BuildStar(document, element, tally);
    case SVG_EL_POLYLINE:
      return Svg_ReadPolyline(document, element, tally);
    case SVG_EL_POLYGON:
      return Svg_ReadPolygon(document, element, tally);
    case SVG_EL_TEXT:
    case SVG_EL_TSPAN:
      return Svg_ReadTextPositions(document, element, tally);
    default:
      return 0;
  }
}

// ---- Geometry readers ----

int Svg_ReadLineGeom(SvgDocument* document, CellRef element, SvgLineGeom* out,
                     SvgParseTally* tally) {
  // Malformed lengths are counted and stay unset, and the reader returns 0 regardless, so
  // BuildShape goes on to draw the line. The setter takes x1, y1, x2, y2, which is not the order
  // read here.
  SvgLength x1 = Unset(), x2 = Unset(), y1 = Unset(), y2 = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_X1, &x1, tally);
  attrs.Length(SVG_AT_X2, &x2, tally);
  attrs.Length(SVG_AT_Y1, &y1, tally);
  attrs.Length(SVG_AT_Y2, &y2, tally);
  Svg_LineGeomSet(out, &x1, &y1, &x2, &y2);
  return 0;
}

int Svg_ReadRectGeom(SvgDocument* document, CellRef element, SvgRectGeom* out,
                     SvgParseTally* tally) {
  // Svg_RectGeomSet expects the radii before width and height. They are pointers of one type, so
  // the compiler would not notice a swap.
  SvgLength x = Unset(), y = Unset(), width = Unset(), height = Unset(), rx = Unset(), ry = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_X, &x, tally);
  attrs.Length(SVG_AT_Y, &y, tally);
  attrs.Length(SVG_AT_WIDTH, &width, tally);
  attrs.Length(SVG_AT_HEIGHT, &height, tally);
  attrs.Length(SVG_AT_RX, &rx, tally);
  attrs.Length(SVG_AT_RY, &ry, tally);
  Svg_RectGeomSet(out, &x, &y, &rx, &ry, &width, &height);
  return 0;
}

int Svg_ReadCircleGeom(SvgDocument* document, CellRef element, SvgCircleGeom* out,
                       SvgParseTally* tally) {
  SvgLength cx = Unset(), cy = Unset(), r = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_CX, &cx, tally);
  attrs.Length(SVG_AT_CY, &cy, tally);
  attrs.Length(SVG_AT_R, &r, tally);
  Svg_CircleGeomSet(out, &cx, &cy, &r);
  return 0;
}

int Svg_ReadEllipseGeom(SvgDocument* document, CellRef element, SvgEllipseGeom* out,
                        SvgParseTally* tally) {
  SvgLength cx = Unset(), cy = Unset(), rx = Unset(), ry = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_CX, &cx, tally);
  attrs.Length(SVG_AT_CY, &cy, tally);
  attrs.Length(SVG_AT_RX, &rx, tally);
  attrs.Length(SVG_AT_RY, &ry, tally);
  Svg_EllipseGeomSet(out, &cx, &cy, &rx, &ry);
  return 0;
}

int Svg_ReadStarGeom(SvgDocument* document, CellRef element, SvgStarGeom* out,
                     SvgParseTally* tally) {
  SvgLength cx = Unset(), cy = Unset(), outer = Unset(), inner = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_CX, &cx, tally);
  attrs.Length(SVG_AT_CY, &cy, tally);
  attrs.Length(SVG_AT_OR, &outer, tally);
  attrs.Length(SVG_AT_IR, &inner, tally);
  Svg_StarGeomSet(out, &cx, &cy, &outer, &inner);
  return 0;
}

int Svg_ReadBoxGeom(SvgDocument* document, CellRef element, SvgBoxGeom* out, SvgParseTally* tally) {
  // Clearing first lets the lengths be read straight into out: one that is absent or malformed
  // keeps the cleared value.
  Svg_BoxGeomClear(out);
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_X, &out->x, tally);
  attrs.Length(SVG_AT_Y, &out->y, tally);
  attrs.Length(SVG_AT_WIDTH, &out->width, tally);
  attrs.Length(SVG_AT_HEIGHT, &out->height, tally);
  return 0;
}

int Svg_ReadViewportAttrs(SvgDocument* document, CellRef element, SvgViewportAttrs* out,
                          SvgParseTally* tally) {
  Svg_ViewportAttrsInit(out);
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_X, &out->x, tally);
  attrs.Length(SVG_AT_Y, &out->y, tally);
  attrs.Length(SVG_AT_WIDTH, &out->width, tally);
  attrs.Length(SVG_AT_HEIGHT, &out->height, tally);
  const char* text;
  int32_t length;
  if (attrs.Find(SVG_AT_VIEWBOX, &text, &length)) {
    // The box is taken whole or not at all. The parser fills a local array and out->view_box is
    // set only on success, so an error in the last number does not leave a half-changed box.
    Fx8 box[4];
    int32_t clamps = 0;
    int result = Svg_ParseViewBox(text, length, box, &clamps);
    if (result == 0) Geo_RectSet(&out->view_box, box[0], box[1], box[2], box[3]);
    Svg_TallyResult(tally, result, clamps);
  }
  if (attrs.Find(SVG_AT_PRESERVEASPECTRATIO, &text, &length)) {
    SvgAspectRatio aspect;
    int result = Svg_ParseAspectRatio(text, length, &aspect);
    if (result == 0) out->aspect = aspect;
    Svg_TallyResult(tally, result, 0);
  }
  return 0;
}

int Svg_ReadPosition(SvgDocument* document, CellRef element, SvgLength* out_x, SvgLength* out_y,
                     SvgParseTally* tally) {
  *out_x = Unset();
  *out_y = Unset();
  Attrs attrs(document, element);
  attrs.Length(SVG_AT_X, out_x, tally);
  attrs.Length(SVG_AT_Y, out_y, tally);
  return 0;
}

// The element id decides the gradient type and with it the attribute names. For other elements the
// answer is SVG_MALFORMED and out is not written.
int Svg_ReadGradientAttrs(SvgDocument* document, CellRef element, SvgGradientAttrs* out,
                          SvgParseTally* tally) {
  int32_t id = Svg_NodeElementId(document, element);
  Attrs attrs(document, element);
  if (id == SVG_EL_LINEARGRADIENT) {
    Svg_GradientAttrsInit(out, SVG_GRADIENT_LINEAR);
    // The position in this table is the index in out->lengths: slot 1 is x2 and slot 2 is y1.
    // Whoever reads the record has to use the same order; the radial table below sets its own.
    const int32_t names[] = {SVG_AT_X1, SVG_AT_X2, SVG_AT_Y1, SVG_AT_Y2};
    for (int i = 0; i < 4; ++i) attrs.Length(names[i], &out->lengths[i], tally);
  } else if (id == SVG_EL_RADIALGRADIENT) {
    Svg_GradientAttrsInit(out, SVG_GRADIENT_RADIAL);
    const int32_t names[] = {SVG_AT_CX, SVG_AT_CY, SVG_AT_R, SVG_AT_FX, SVG_AT_FY};
    for (int i = 0; i < 5; ++i) attrs.Length(names[i], &out->lengths[i], tally);
  } else {
    return SVG_MALFORMED;
  }
  const char* text;
  int32_t length;
  if (attrs.Find(SVG_AT_GRADIENTTRANSFORM, &text, &length)) {
    GeoMatrix matrix;
    int32_t clamps = 0;
    int result = Svg_ParseTransformMatrix(text, length, &matrix, &clamps);
    if (result == 0) out->transform = matrix;
    // The transform is the one attribute here whose tally result can end the reader early; units
    // and spread then keep their initial values. Unknown keywords further down are only counted.
    result = Svg_TallyResult(tally, result, clamps);
    if (result != 0) return result;
  }
  if (attrs.Find(SVG_AT_GRADIENTUNITS, &text, &length)) {
    int32_t keyword = Svg_KeywordId(text, length);
    if (keyword == SVG_KW_OBJECTBOUNDINGBOX) {
      out->units = SVG_UNITS_BOUNDING_BOX;
    } else if (keyword == SVG_KW_USERSPACEONUSE) {
      out->units = SVG_UNITS_USER_SPACE;
    } else {
      Svg_TallyResult(tally, SVG_MALFORMED, 0);
    }
  }
  if (attrs.Find(SVG_AT_SPREADMETHOD, &text, &length)) {
    int32_t keyword = Svg_KeywordId(text, length);
    if (keyword == SVG_KW_PAD) {
      out->spread = SVG_SPREAD_PAD;
    } else if (keyword == SVG_KW_REFLECT) {
      out->spread = SVG_SPREAD_REFLECT;
    } else if (keyword == SVG_KW_REPEAT) {
      out->spread = SVG_SPREAD_REPEAT;
    } else {
      Svg_TallyResult(tally, SVG_MALFORMED, 0);
    }
  }
  return 0;
}

namespace {

struct StopValues {
  SvgColor color = 0;
  // 256 is 1.0 in Fx8, so a stop that gives no opacity is opaque.
  Fx8 opacity = 256;
};

bool IsInheritOrCurrent(const char* text, int32_t length) {
  int32_t keyword = Svg_KeywordId(text, length);
  return keyword == SVG_KW_INHERIT || keyword == SVG_KW_CURRENTCOLOR;
}

// The keywords inherit and currentColor are not looked up: they count as valid and give colour 0,
// replacing a value set earlier. A malformed colour leaves the earlier one.
int StopColor(const char* text, int32_t length, StopValues* stop) {
  if (IsInheritOrCurrent(text, length)) {
    stop->color = 0;
    return 0;
  }
  SvgColor color;
  int result = Svg_ParseColor(text, length, &color, nullptr);
  if (result == 0) stop->color = color;
  return result;
}

int StopOpacity(const char* text, int32_t length, StopValues* stop) {
  if (IsInheritOrCurrent(text, length)) {
    stop->opacity = 256;
    return 0;
  }
  Fx8 opacity;
  int result = Svg_ParseNumber(text, length, &opacity, nullptr);
  if (result == 0) stop->opacity = opacity;
  return result;
}

// A declaration of a stop's style attribute: an unlisted name or a
// malformed stop value ends the walk.
int StopDeclaration(const char* name, int32_t name_length, const char* value, int32_t value_length,
                    void* context) {
  // Listed names that do not concern a stop are passed over with 0. Declarations before the one
  // that ends the walk stay in force: in "stop-color:red; nosuch:1; stop-opacity:0.5" red is kept
  // and the opacity is not reached.
  const SvgAttrRecord* record = Svg_LookupAttrName(name, name_length);
  if (record == nullptr) return SVG_MALFORMED;
  auto* stop = static_cast<StopValues*>(context);
  if (record->id == SVG_AT_STOP_COLOR) return StopColor(value, value_length, stop);
  if (record->id == SVG_AT_STOP_OPACITY) return StopOpacity(value, value_length, stop);
  return 0;
}

}  // namespace

int Svg_ReadStop(SvgDocument* document, CellRef element, SvgColor* out_color, Fx16* out_offset,
                 Fx8* out_opacity, SvgParseTally* tally) {
  StopValues stop;
  SvgLength offset;
  bool valid = false;
  {
    Attrs attrs(document, element);
    const char* text;
    int32_t length;
    if (attrs.Find(SVG_AT_OFFSET, &text, &length)) {
      int32_t clamps = 0;
      int result = Svg_ParseLength(text, length, &offset, &clamps);
      valid = result == 0;
      Svg_TallyResult(tally, result, clamps);
    }
    if (attrs.Find(SVG_AT_STOP_COLOR, &text, &length)) {
      Svg_TallyResult(tally, StopColor(text, length, &stop), 0);
    }
    if (attrs.Find(SVG_AT_STOP_OPACITY, &text, &length)) {
      Svg_TallyResult(tally, StopOpacity(text, length, &stop), 0);
    }
    // Read after the two attributes and into the same values, so a style declaration overrides the
    // attribute of that name.
    if (attrs.Find(SVG_AT_STYLE, &text, &length)) {
      int result = Svg_ParseStyle(text, length, StopDeclaration, &stop);
      Svg_TallyResult(tally, result, 0);
    }
  }
  *out_color = stop.color;
  *out_opacity = stop.opacity;
  // Colour and opacity have been delivered by now; out_offset stays unwritten when the offset is
  // absent or malformed.
  if (!valid) return SVG_MALFORMED;
  // A percentage is taken of 256, which is 1.0, so 50% resolves to 128. The shift turns eight
  // fraction bits into sixteen: 128 becomes 32768, which is 0.5 in Fx16.
  Fx8 resolved = Svg_LengthResolve(&offset, 256, nullptr);
  *out_offset = static_cast<Fx16>(static_cast<uint32_t>(resolved) << 8);
  return 0;
}

// ---- SVG fonts ----

int Svg_ReadFontAttrs(SvgDocument* document, CellRef element, SvgFontAttrs* out,
                      SvgParseTally* tally) {
  *out = {0, 0, -256, 0, 0, -256};
  // The defaults above are positional, so a changed field order in SvgFontAttrs has to be followed
  // there; -256 is -1.0 in Fx8. An absent or malformed number keeps its default.
  Attrs attrs(document, element);
  attrs.Number(SVG_AT_HORIZ_ADV_X, &out->horiz_adv_x, tally);
  attrs.Number(SVG_AT_HORIZ_ORIGIN_X, &out->horiz_origin_x, tally);
  attrs.Number(SVG_AT_HORIZ_ORIGIN_Y, &out->horiz_origin_y, tally);
  attrs.Number(SVG_AT_VERT_ADV_Y, &out->vert_adv_y, tally);
  attrs.Number(SVG_AT_VERT_ORIGIN_X, &out->vert_origin_x, tally);
  attrs.Number(SVG_AT_VERT_ORIGIN_Y, &out->vert_origin_y, tally);
  return 0;
}

int Svg_ReadGlyphAttrs(SvgDocument* document, CellRef element, SvgGlyphAttrs* out,
                       SvgParseTally* tally) {
  // Opened before the record is filled, because the two spans are read through it. They are
  // offsets into the text store and so outlast the lock.
  Attrs attrs(document, element);
  *out = {attrs.Span(SVG_AT_GLYPH_NAME), attrs.Span(SVG_AT_UNICODE), -256, 0, 0, -256};
  attrs.Number(SVG_AT_HORIZ_ADV_X, &out->horiz_adv_x, tally);
  attrs.Number(SVG_AT_VERT_ADV_Y, &out->vert_adv_y, tally);
  attrs.Number(SVG_AT_VERT_ORIGIN_X, &out->vert_origin_x, tally);
  attrs.Number(SVG_AT_VERT_ORIGIN_Y, &out->vert_origin_y, tally);
  return 0;
}

int Svg_ReadFontFaceAttrs(SvgDocument* document, CellRef element, SvgFontFaceAttrs* out,
                          SvgParseTally* tally) {
  Attrs attrs(document, element);
  *out = {attrs.Span(SVG_AT_FONT_FAMILY), 12 * 256, 0, 4, 0, 0, 3, 1000 * 256};
  // The presets 12 * 256 and 1000 * 256 are 12 and 1000 in Fx8, the form in which Number stores
  // its values.
  attrs.Number(SVG_AT_FONT_SIZE, &out->size, tally);
  attrs.Number(SVG_AT_FONT_SIZE_ADJUST, &out->size_adjust, tally);
  attrs.Number(SVG_AT_UNITS_PER_EM, &out->units_per_em, tally);
  // The four keywords are stored as one-byte codes from their own functions; an unknown word keeps
  // the code preset above.
  attrs.FontKeyword(SVG_AT_FONT_STRETCH, Svg_FontStretchCode, &out->stretch, tally);
  attrs.FontKeyword(SVG_AT_FONT_STYLE, Svg_FontStyleCode, &out->style, tally);
  attrs.FontKeyword(SVG_AT_FONT_VARIANT, Svg_FontVariantCode, &out->variant, tally);
  attrs.FontKeyword(SVG_AT_FONT_WEIGHT, Svg_FontWeightCode, &out->weight, tally);
  return 0;
}

int Svg_ReadKernAttrs(SvgDocument* document, CellRef element, SvgKernAttrs* out,
                      SvgParseTally* tally) {
  Attrs attrs(document, element);
  *out = {attrs.Span(SVG_AT_U1), attrs.Span(SVG_AT_U2), 0};
  // Only k is parsed, and it stays 0 if absent or malformed; u1 and u2 are kept as raw text spans,
  // {-1, 0} when absent.
  attrs.Number(SVG_AT_K, &out->k, tally);
  return 0;
}
