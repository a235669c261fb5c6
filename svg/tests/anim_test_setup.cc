#include "svg/tests/anim_test_setup.h"

#include <cstring>
#include <string>

#include "svg/anim_compute.h"
#include "svg/attr_types.h"
#include "svg/current_values.h"
#include "svg/grammar.h"
#include "svg/raster/results.h"
#include "svg/time_values.h"

namespace {

struct Span {
  int32_t offset = -1;
  int32_t length = -1;
  bool present() const { return offset >= 0; }
};

Span Attr(SvgDocument* document, CellRef element, int32_t attr) {
  Span s;
  if (!Svg_FindAttr(document, element, attr, &s.offset, &s.length)) s = Span();
  return s;
}
std::string Text(SvgDocument* document, const Span& s) {
  if (!s.present()) return std::string();
  return std::string(Doc_TextBase(&document->tree) + s.offset, s.length);
}

// The ";"-pieces of a span, trimmed, as spans of the text store.
std::vector<Span> Pieces(SvgDocument* document, const Span& s) {
  std::vector<Span> out;
  std::string text = Text(document, s);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t semi = text.find(';', pos);
    if (semi == std::string::npos) semi = text.size();
    size_t a = pos, b = semi;
    while (a < b && static_cast<uint8_t>(text[a]) <= 0x20) ++a;
    while (b > a && static_cast<uint8_t>(text[b - 1]) <= 0x20) --b;
    if (b > a) out.push_back({s.offset + static_cast<int32_t>(a), static_cast<int32_t>(b - a)});
    pos = semi + 1;
  }
  return out;
}

int AddFractions(SvgDocument* document, CellRef record, const Span& s, int32_t* first,
                 int32_t* count) {
  SvgAnimationContext* context = &document->animation;
  *first = context->values.count;
  *count = 0;
  for (const Span& piece : Pieces(document, s)) {
    SvgValue v{};
    if (Svg_ParseNumber(Doc_TextBase(&document->tree) + piece.offset, piece.length, &v.number,
                        nullptr) != 0)
      return SVG_MALFORMED;
    if (Coll_GrowArrayAppend(&context->values, &v, 1) < 0) return SVG_NO_MEMORY;
    (*count)++;
  }
  (void)record;
  return 0;
}

// Points of a motion given by values or from/to/by: one polyline range.
int AddMotionPoints(SvgDocument* document, CellRef record, const std::vector<Span>& points) {
  GeoPathRange range = kGeoRangeNone;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &document->geometry, &range);
  int index = 0;
  for (const Span& p : points) {
    Fx8 x, y;
    if (Svg_ParseLengthPair(Doc_TextBase(&document->tree) + p.offset, p.length, &x, &y, nullptr) !=
        0) {
      Geo_WriterEnd(&writer);
      return SVG_MALFORMED;
    }
    Geo_WriterAddCommand(&writer, index++ == 0 ? GEO_MOVETO : GEO_LINETO, 0);
    Geo_WriterAddValue(&writer, x);
    Geo_WriterAddValue(&writer, y);
  }
  Geo_WriterEnd(&writer);
  if (range.count < 0) return SVG_NO_MEMORY;
  SvgValue v{};
  v.range = range;
  return Svg_AnimValuesAdd(&document->animation, record, &v) ? 0 : SVG_NO_MEMORY;
}

int AddValue(SvgDocument* document, CellRef record, const Span& piece) {
  SvgAnimationRecord r = *Svg_AnimationAt(&document->animation, record);
  if (r.element_kind == SVG_ANIM_TRANSFORM) {
    std::string text(Doc_TextBase(&document->tree) + piece.offset, piece.length);
    return Svg_AnimValuesAddTransforms(&document->animation, record, &document->geometry,
                                       text.data(), static_cast<int32_t>(text.size()))
               ? 0
               : SVG_MALFORMED;
  }
  SvgValue v{};
  int result = Svg_ParseAttrTextAt(document, r.attr_id, Svg_NodeElementId(document, r.target),
                                   piece.offset, piece.length, &v, nullptr);
  if (result != 0) return result;
  return Svg_AnimValuesAdd(&document->animation, record, &v) ? 0 : SVG_NO_MEMORY;
}

int32_t TransformType(const std::string& type) {
  if (type == "scale") return GEO_SCALE;
  if (type == "rotate") return GEO_ROTATE;
  if (type == "skewX") return GEO_SKEW_X;
  if (type == "skewY") return GEO_SKEW_Y;
  return GEO_TRANSLATE;
}

int SetUpRecord(SvgDocument* document, CellRef node, CellRef timed, CellRef* out) {
  SvgAnimationContext* context = &document->animation;
  int32_t kind = -1;
  Span local;
  {
    NameText name;
    int32_t id = Svg_NodeElementId(document, node);
    const char* names[] = {"animate", "set", "animateColor", "animateMotion", "animateTransform"};
    const int32_t ids[] = {SVG_EL_ANIMATE, SVG_EL_SET, SVG_EL_ANIMATECOLOR, SVG_EL_ANIMATEMOTION,
                           SVG_EL_ANIMATETRANSFORM};
    (void)name;
    for (int i = 0; i < 5; ++i)
      if (ids[i] == id) Svg_ParseAnimationKind(&kind, names[i], static_cast<int32_t>(strlen(names[i])));
  }
  if (kind < 0) return SVG_MALFORMED;
  CellRef target = Coll_TreeLinks(&document->tree.store, node)->parent;
  Span href = Attr(document, node, SVG_AT_XLINK_HREF);
  if (!href.present()) href = Attr(document, node, SVG_AT_HREF);
  if (href.present()) {
    std::string id = Text(document, href);
    if (!id.empty() && id[0] == '#') id = id.substr(1);
    target = Svg_FindElementById(document, id.data(), static_cast<int32_t>(id.size()));
  }
  if (target == 0 || Svg_ElementAt(document, target) == nullptr) return SVG_ABSENT;
  int32_t target_id = Svg_NodeElementId(document, target);
  int32_t attr = -1;
  if (kind != SVG_ANIM_MOTION) {
    std::string name = Text(document, Attr(document, node, SVG_AT_ATTRIBUTENAME));
    const SvgAttrRecord* record = Svg_LookupAttrName(name.data(), static_cast<int32_t>(name.size()));
    if (record == nullptr) return SVG_MALFORMED;
    attr = Svg_NameId(record);
  }
  CellRef record = Svg_AnimationNew(context);
  if (record == 0) return SVG_NO_MEMORY;
  {
    SvgAnimationRecord* r = Svg_AnimationAt(context, record);
    r->target = target;
    r->element = node;
    r->attr_id = attr;
    r->element_kind = kind;
    r->transform_type = GEO_TRANSLATE;
    r->calc_mode = kind == SVG_ANIM_MOTION ? SVG_CALC_PACED : SVG_CALC_LINEAR;
    r->value_type = kind == SVG_ANIM_MOTION ? SVG_TYPE_COORDS : Svg_AttrValueType(target_id, attr);
  }
  auto text_of = [&](int32_t a) { return Text(document, Attr(document, node, a)); };
  std::string s;
  SvgAnimationRecord* r = Svg_AnimationAt(context, record);
  if (!(s = text_of(SVG_AT_TYPE)).empty()) r->transform_type = TransformType(s);
  if (!(s = text_of(SVG_AT_CALCMODE)).empty())
    Svg_ParseCalcMode(&r->calc_mode, s.data(), static_cast<int32_t>(s.size()));
  if (!(s = text_of(SVG_AT_ADDITIVE)).empty())
    Svg_ParseAdditive(&r->additive, s.data(), static_cast<int32_t>(s.size()));
  if (!(s = text_of(SVG_AT_ACCUMULATE)).empty())
    Svg_ParseAccumulate(&r->accumulate, s.data(), static_cast<int32_t>(s.size()));
  if (!Svg_AnimIsAdditive(r)) r->calc_mode = SVG_CALC_DISCRETE;
  if (kind == SVG_ANIM_MOTION && !(s = text_of(SVG_AT_ROTATE)).empty()) {
    if (s == "auto" || s == "auto-reverse") {
      r->rotate_kind = SVG_ROTATE_KEYWORD;
      r->rotate_value = s == "auto" ? SVG_ROTATE_AUTO : SVG_ROTATE_AUTO_REVERSE;
    } else if (Svg_ParseNumber(s.data(), static_cast<int32_t>(s.size()), &r->rotate_value,
                               nullptr) == 0) {
      r->rotate_kind = SVG_ROTATE_ANGLE;
    }
  }

  Span values = Attr(document, node, SVG_AT_VALUES), from = Attr(document, node, SVG_AT_FROM),
       to = Attr(document, node, SVG_AT_TO), by = Attr(document, node, SVG_AT_BY),
       path = Attr(document, node, SVG_AT_PATH);
  Svg_AnimValuesBegin(context, record);
  int result = 0;
  int32_t mode = SVG_MODE_FROM_TO;
  if (kind == SVG_ANIM_MOTION) {
    if (path.present()) {
      mode = SVG_MODE_PATH;
      Svg_AnimationAt(context, record)->value_type = SVG_TYPE_PATH;
      GeoPathRange range = kGeoRangeNone;
      GeoPathWriter writer;
      Geo_WriterBegin(&writer, &document->geometry, &range);
      std::string d = Text(document, path);
      result = Svg_ParsePathData(d.data(), static_cast<int32_t>(d.size()), &writer, nullptr);
      Geo_WriterEnd(&writer);
      SvgValue v{};
      v.range = range;
      if (result == 0 && !Svg_AnimValuesAdd(context, record, &v)) result = SVG_NO_MEMORY;
    } else {
      std::vector<Span> points = values.present() ? Pieces(document, values)
                                                  : std::vector<Span>{};
      mode = SVG_MODE_VALUES;
      if (!values.present()) {
        if (from.present()) points.push_back(from);
        if (to.present()) points.push_back(to);
      }
      result = AddMotionPoints(document, record, points);
    }
  } else if (values.present()) {
    mode = SVG_MODE_VALUES;
    for (const Span& piece : Pieces(document, values))
      if (result == 0) result = AddValue(document, record, piece);
  } else if (from.present() && to.present()) {
    result = AddValue(document, record, from);
    if (result == 0) result = AddValue(document, record, to);
  } else if (from.present() && by.present()) {
    mode = SVG_MODE_FROM_BY;
    result = AddValue(document, record, from);
    if (result == 0) result = AddValue(document, record, by);
  } else if (to.present()) {
    mode = SVG_MODE_TO;
    result = AddValue(document, record, to);
  } else if (by.present()) {
    mode = SVG_MODE_BY;
    result = AddValue(document, record, by);
  }
  if (result != 0) return result;
  Svg_AnimValuesEnd(context, record);
  int32_t first, count;
  Span key_times = Attr(document, node, SVG_AT_KEYTIMES);
  if (key_times.present() && AddFractions(document, record, key_times, &first, &count) == 0) {
    Svg_AnimationAt(context, record)->key_times_first = first;
    Svg_AnimationAt(context, record)->key_times_count = count;
  }
  Span key_points = Attr(document, node, SVG_AT_KEYPOINTS);
  if (key_points.present() && AddFractions(document, record, key_points, &first, &count) == 0) {
    Svg_AnimationAt(context, record)->key_points_first = first;
    Svg_AnimationAt(context, record)->key_points_count = count;
  }
  Svg_AnimationAt(context, record)->value_mode = mode;
  SvgAnimationRecord copy = *Svg_AnimationAt(context, record);
  CellRef animated = 0;
  result = Svg_GetAnimatedAttributeForAnimation(document, target, &copy, &animated);
  if (result != 0) return result;
  Svg_AnimationAt(context, record)->animated = animated;
  Svg_TimedElementAt(&document->timing, timed)->animation = record;
  *out = record;
  return 0;
}

CellRef SetUpTiming(SvgDocument* document, CellRef node) {
  SvgTimingGraph* graph = &document->timing;
  CellRef timed = Svg_TimedElementNew(graph);
  if (timed == 0) return 0;
  Span id = Attr(document, node, SVG_AT_ID);
  if (id.present()) {
    Svg_TimedElementAt(graph, timed)->id_offset = id.offset;
    Svg_TimedElementAt(graph, timed)->id_length = id.length;
  }
  Span begin = Attr(document, node, SVG_AT_BEGIN), end = Attr(document, node, SVG_AT_END);
  if (begin.present()) Svg_ParseBeginList(timed, graph, begin.offset, begin.length);
  if (end.present()) Svg_ParseEndList(timed, graph, end.offset, end.length);
  struct Field {
    int32_t attr;
    int (*parse)(SvgTimedElement*, const char*, int32_t);
  };
  const Field fields[] = {{SVG_AT_DUR, Svg_ParseDur},
                          {SVG_AT_REPEATCOUNT, Svg_ParseRepeatCount},
                          {SVG_AT_REPEATDUR, Svg_ParseRepeatDur},
                          {SVG_AT_FILL, Svg_ParseFill},
                          {SVG_AT_RESTART, Svg_ParseRestart}};
  for (const Field& f : fields) {
    std::string text = Text(document, Attr(document, node, f.attr));
    if (!text.empty())
      f.parse(Svg_TimedElementAt(graph, timed), text.data(), static_cast<int32_t>(text.size()));
  }
  return timed;
}

}  // namespace

std::vector<SvgTestAnimation> SvgTest_SetUpAnimations(SvgDocument* document) {
  std::vector<SvgTestAnimation> out;
  std::vector<CellRef> nodes;
  // Depth first, in document order.
  std::vector<CellRef> stack = {document->tree.store.root};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    if (Svg_NodeCategory(document, node) == SVG_CATEGORY_ANIMATION) nodes.push_back(node);
    std::vector<CellRef> children;
    for (CellRef c = Coll_TreeLinks(&document->tree.store, node)->first_child; c != 0;
         c = Coll_TreeLinks(&document->tree.store, c)->next)
      children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  for (CellRef n : nodes) {
    SvgTestAnimation a{n, SetUpTiming(document, n), 0, 0};
    a.result = SetUpRecord(document, n, a.timed, &a.animation);
    Svg_TimedElementRegister(&document->timing, a.timed);
    out.push_back(a);
  }
  return out;
}

void SvgTest_Sample(SvgDocument* document, CellRef timed, SvgAnimSample* out) {
  const SvgTimedElement& e = *Svg_TimedElementAt(&document->timing, timed);
  out->progress = e.progress;
  out->scale = kSvgProgressEnd;
  out->iteration = e.iteration;
  out->fill = e.fill_state == SVG_FILL_FROZEN ? 1 : e.fill_state == SVG_FILL_REMOVED ? 2 : 0;
  out->inactive = e.state != SVG_TIMED_ACTIVE;
}
