/*
 * Turns the attributes of an animation element into a filled animation record and a timed element
 * linked to it. Attribute texts travel as offset and length spans into the document's text store,
 * and parsed values are appended to an array shared by the document's animations. The order
 * matters: the record's modes and target are stored first because value parsing reads them, its
 * values are added as one run between a begin and an end call, and key times and key points follow
 * that run. Timing comes last. Inside, 0 means refused; at element level it becomes -8, a document
 * in error and a report.
 */
#include "svg/anim_setup.h"

#include <cstring>

#include "svg/attr_types.h"
#include "svg/current_values.h"
#include "svg/grammar.h"
#include "svg/raster/results.h"
#include "svg/time_values.h"
#include "svg/view.h"

namespace {

// A piece of the document's text store held by position, not by pointer, so it stays usable if the
// store moves. An offset of -1 means the attribute is absent; a length of 0 with a real offset
// means it is there but empty, and the two lead to different outcomes below.
struct Span {
  int32_t offset = -1;
  int32_t length = 0;
  bool present() const { return offset >= 0; }
};

// Resets the span when the lookup fails, so that nothing written to it on the way can pass for a
// present attribute.
Span AttrSpan(SvgDocument* document, CellRef node, int32_t attr) {
  Span s;
  if (!Svg_FindAttr(document, node, attr, &s.offset, &s.length)) s = Span();
  return s;
}

// The xlink form wins when both are given, even if its text is empty, because only absence leads
// to the second lookup.
Span HrefSpan(SvgDocument* document, CellRef node) {
  Span s = AttrSpan(document, node, SVG_AT_XLINK_HREF);
  return s.present() ? s : AttrSpan(document, node, SVG_AT_HREF);
}

// The unsigned cast keeps bytes from 0x80 up, such as parts of UTF-8 characters, from comparing as
// negative and counting as space. Control characters below 0x20 do count.
bool IsSpace(char c) { return static_cast<uint8_t>(c) <= 0x20; }

// The span without leading and trailing white space.
Span Trim(const char* text, Span s) {
  while (s.length > 0 && IsSpace(text[s.offset])) ++s.offset, --s.length;
  while (s.length > 0 && IsSpace(text[s.offset + s.length - 1])) --s.length;
  // An absent span has length 0, so neither loop reads the text at offset -1 and it comes back
  // still absent. A blank text comes back present with length 0.
  return s;
}

// An exact, case-sensitive match; an absent span matches no word.
bool SpanIs(const char* text, Span s, const char* word) {
  const size_t n = std::strlen(word);
  return s.present() && static_cast<size_t>(s.length) == n &&
         std::memcmp(text + s.offset, word, n) == 0;
}

// Calls piece(span) for each ";"-separated item, trimmed; stops at the first
// piece answering nonzero and answers it.
template <typename Fn>
int ForEachPiece(const char* text, Span list, Fn piece) {
  int32_t pos = list.offset;
  const int32_t end = list.offset + list.length;
  // The end position itself is included, so the text after the last ";" is visited even when it is
  // empty: "1;2;" gives three pieces, the last of length 0, and an empty list gives one empty
  // piece. Callers that refuse empty pieces therefore refuse a trailing ";" too. The list must be
  // present.
  while (pos <= end) {
    int32_t semi = pos;
    while (semi < end && text[semi] != ';') ++semi;
    if (int result = piece(Trim(text, Span{pos, semi - pos}))) return result;
    pos = semi + 1;
  }
  return 0;
}

// The id an href names: its text without a leading "#".
CellRef ElementOfHref(SvgDocument* document, const char* text, Span href) {
  href = Trim(text, href);
  if (href.length > 0 && text[href.offset] == '#') ++href.offset, --href.length;
  // An empty href, or a "#" alone, answers 0 without a lookup.
  if (href.length <= 0) return 0;
  return Svg_FindElementById(document, text + href.offset, href.length);
}

// The untrimmed texts from which the value mode is chosen, gathered first so that an mpath child
// can replace `path` before the choice is made.
struct Texts {
  Span from, to, by, values, path, key_times, key_points;
};

// Answers -1 for an unknown word. Case matters: "skewx" is unknown.
int32_t TransformKind(const char* text, Span s) {
  static constexpr struct {
    const char* word;
    int32_t kind;
  } kTypes[] = {{"translate", GEO_TRANSLATE}, {"scale", GEO_SCALE},  {"rotate", GEO_ROTATE},
                {"skewX", GEO_SKEW_X},        {"skewY", GEO_SKEW_Y}};
  s = Trim(text, s);
  for (const auto& t : kTypes)
    if (SpanIs(text, s, t.word)) return t.kind;
  return -1;
}

// Fx8 fractions of a ";"-list appended to the value array: 1 when the whole
// list parsed, 0 when it stopped (the entries before the error stay), -6.
int AddFractions(SvgDocument* document, const char* text, Span list, int32_t* first,
                 int32_t* count) {
  SvgAnimationContext* context = &document->animation;
  *first = context->values.count;
  *count = 0;
  // Each fraction takes a whole SvgValue entry with only its number set. If the array already
  // holds 5 entries, "0;0.5;1" goes to indices 5 to 7 as 0, 128 and 256, with `first` 5 and
  // `count` 3.
  int result = ForEachPiece(text, list, [&](Span piece) -> int {
    SvgValue v{};
    if (piece.length <= 0 || Svg_ParseNumber(text + piece.offset, piece.length, &v.number,
                                             nullptr) != 0)
      return SVG_MALFORMED;
    if (Coll_GrowArrayAppend(&context->values, &v, 1) < 0) return SVG_NO_MEMORY;
    ++*count;
    return 0;
  });
  // Running out of memory must stay apart from a text that stopped parsing: set-up ends on the
  // first, while keyTimes can go on with what the second left.
  if (result == SVG_NO_MEMORY) return SVG_NO_MEMORY;
  return result == 0 ? 1 : 0;
}

// The first words of `count` entries from `first`.
void Fractions(SvgDocument* document, int32_t first, int32_t count, int32_t* out) {
  if (count <= 0) return;
  // The numbers are copied out while the array is locked, so the checks can work on plain integers
  // after the unlock.
  const SvgValue* v = Svg_AnimValuesLock(&document->animation, first);
  for (int32_t i = 0; i < count; ++i) out[i] = v[i].number;
  Svg_AnimValuesUnlock(&document->animation);
}

// The "d" of the element an mpath child names, when there is one.
Span MpathText(SvgDocument* document, const char* text, CellRef node) {
  // Takes the first mpath child that leads to an element with a "d". A child that fails at one of
  // the steps is passed over and the search goes on with its siblings.
  TreeStore* store = &document->tree.store;
  for (CellRef c = Coll_TreeLinks(store, node)->first_child; c != 0;
       c = Coll_TreeLinks(store, c)->next) {
    if (Svg_NodeElementId(document, c) != SVG_EL_MPATH) continue;
    Span href = Trim(text, HrefSpan(document, c));
    // At least one character must follow the "#"; other forms of reference are skipped.
    if (href.length < 2 || text[href.offset] != '#') continue;
    CellRef path = ElementOfHref(document, text, href);
    if (path == 0) continue;
    Span d = AttrSpan(document, path, SVG_AT_D);
    if (d.present()) return d;
  }
  return Span();
}

// One coordinate pair of a motion.
bool ReadPoint(const char* text, Span s, Fx8* x, Fx8* y) {
  return s.length > 0 && Svg_ParseLengthPair(text + s.offset, s.length, x, y, nullptr) == 0;
}

// The motion path: one range of the document's geometry, the record's
// single value. 0, -8 or -6.
int BuildMotionPath(SvgDocument* document, CellRef record, const char* text, const Texts& t,
                    int32_t mode) {
  GeoPathRange range = kGeoRangeNone;
  GeoPathWriter writer;
  // The writer has to be closed on failure too, which is why the branches below set `result`
  // instead of returning.
  Geo_WriterBegin(&writer, &document->geometry, &range);
  int result = 0;
  auto point = [&](int command, Fx8 x, Fx8 y) {
    Geo_WriterAddCommand(&writer, command, 0);
    Geo_WriterAddValue(&writer, x);
    Geo_WriterAddValue(&writer, y);
  };
  if (mode == SVG_MODE_PATH) {
    result = Svg_ParsePathData(text + t.path.offset, t.path.length, &writer, nullptr) == 0
                 ? 0
                 : SVG_MALFORMED;
  } else if (mode == SVG_MODE_VALUES) {
    int32_t n = 0;
    Fx8 last_x = 0, last_y = 0;
    result = ForEachPiece(text, t.values, [&](Span piece) -> int {
      if (!ReadPoint(text, piece, &last_x, &last_y)) return SVG_MALFORMED;
      // The first value opens the path and later ones draw lines, so "0,0;10,0;10,5" becomes a
      // moveto and two linetos: n values give n - 1 segments.
      point(n++ == 0 ? GEO_MOVETO : GEO_LINETO, last_x, last_y);
      return 0;
    });
    // A single value would leave a moveto with no segment after it. A line back to the same point
    // gives the path one segment of zero length.
    if (result == 0 && n == 1) point(GEO_LINETO, last_x, last_y);
  } else {
    Fx8 fx = 0, fy = 0, tx = 0, ty = 0;
    // Without a from, the start stays at (0, 0), so a lone to or by runs from the origin.
    const bool has_from = mode == SVG_MODE_FROM_TO || mode == SVG_MODE_FROM_BY;
    const bool is_by = mode == SVG_MODE_FROM_BY || mode == SVG_MODE_BY;
    if ((has_from && !ReadPoint(text, Trim(text, t.from), &fx, &fy)) ||
        !ReadPoint(text, Trim(text, is_by ? t.by : t.to), &tx, &ty)) {
      result = SVG_MALFORMED;
    } else {
      if (is_by) {
        // A by is relative to the start: from "10,20" by "5,0" ends at (15, 20). Adding as
        // unsigned makes an overflow wrap instead of being undefined signed arithmetic.
        tx = static_cast<Fx8>(static_cast<uint32_t>(tx) + static_cast<uint32_t>(fx));
        ty = static_cast<Fx8>(static_cast<uint32_t>(ty) + static_cast<uint32_t>(fy));
      }
      point(GEO_MOVETO, fx, fy);
      point(GEO_LINETO, tx, ty);
    }
  }
  Geo_WriterEnd(&writer);
  if (result != 0) return result;
  // A negative count once the writer is closed is how a failed allocation shows; it can be tested
  // only after Geo_WriterEnd.
  if (range.count < 0) return SVG_NO_MEMORY;
  SvgValue v{};
  v.range = range;
  return Svg_AnimValuesAdd(&document->animation, record, &v) ? 0 : SVG_NO_MEMORY;
}

// One value text of an animation that is neither motion nor transform,
// parsed as a value of the target attribute. 0, -8 or -6.
int AddAttrValue(SvgDocument* document, CellRef record, Span piece) {
  // The record must already hold its target and attribute, because the two together decide which
  // grammar the text is parsed by.
  const SvgAnimationRecord r = *Svg_AnimationAt(&document->animation, record);
  if (piece.length <= 0) return SVG_MALFORMED;
  SvgValue v{};
  if (Svg_ParseAttrTextAt(document, r.attr_id, Svg_NodeElementId(document, r.target),
                          piece.offset, piece.length, &v, nullptr) != 0)
    return SVG_MALFORMED;
  return Svg_AnimValuesAdd(&document->animation, record, &v) ? 0 : SVG_NO_MEMORY;
}

int AddTransformValue(SvgDocument* document, CellRef record, const char* text, Span piece) {
  if (piece.length <= 0) return SVG_MALFORMED;
  return Svg_AnimValuesAddTransforms(&document->animation, record, &document->geometry,
                                     text + piece.offset, piece.length)
             ? 0
             : SVG_MALFORMED;
}

// The value texts of the mode, in their order.
int AddValues(SvgDocument* document, CellRef record, const char* text, const Texts& t,
              int32_t mode, int32_t kind) {
  auto add = [&](Span s) {
    // Trimming first lets the length tests in both helpers catch a text that is only white space.
    s = Trim(text, s);
    return kind == SVG_ANIM_TRANSFORM ? AddTransformValue(document, record, text, s)
                                      : AddAttrValue(document, record, s);
  };
  switch (mode) {
    case SVG_MODE_FROM_TO: {
      int result = add(t.from);
      // The order is part of the stored form: from is the run's first value and to its second. If
      // from fails, to is not added.
      return result != 0 ? result : add(t.to);
    }
    case SVG_MODE_FROM_BY: {
      int result = add(t.from);
      // The by text is stored as written, as the second value; only a motion forms the sum during
      // set-up.
      return result != 0 ? result : add(t.by);
    }
    case SVG_MODE_TO:
      return add(t.to);
    case SVG_MODE_BY:
      return add(t.by);
    case SVG_MODE_VALUES:
      return ForEachPiece(text, t.values, [&](Span piece) -> int {
        return piece.length <= 0 ? SVG_MALFORMED : add(piece);
      });
    default:
      return SVG_MALFORMED;
  }
}

// Chooses by presence alone, not by content, in a fixed precedence: a motion's path, values, from
// with to, from with by, to, by. If from, to and by are all given, by is ignored. A from with
// neither to nor by answers -1, as does having none of the texts.
int32_t ValueMode(const Texts& t, int32_t kind, int32_t* motion_type) {
  *motion_type = SVG_TYPE_COORDS;
  if (kind == SVG_ANIM_MOTION && t.path.present()) {
    *motion_type = SVG_TYPE_PATH;
    return SVG_MODE_PATH;
  }
  if (t.values.present()) return SVG_MODE_VALUES;
  if (t.from.present()) {
    if (t.to.present()) return SVG_MODE_FROM_TO;
    if (t.by.present()) return SVG_MODE_FROM_BY;
    return -1;
  }
  if (t.to.present()) return SVG_MODE_TO;
  if (t.by.present()) return SVG_MODE_BY;
  return -1;
}

// 1 when the ";"-list's every item is a time spec.
bool TimeListParses(const char* text, Span list) {
  // A test only: the parsed specs are thrown away. The callback answers 1 to stop at the first bad
  // item, so a result of 0 means that the whole list was good.
  return ForEachPiece(text, list, [&](Span piece) -> int {
           SvgTimeSpec spec;
           return piece.length > 0 && Svg_ParseTimeSpec(&spec, piece.offset, piece.length, text)
                      ? 0
                      : 1;
         }) == 0;
}

}  // namespace

// The fractions are Fx8, where 256 is 1.0. "0;0.5;1" reads 0, 128, 256 and passes for every
// calcMode; "0;0.5" ends at 128 and passes only when the mode is neither linear nor spline. Equal
// neighbours are allowed, a step back is not, and an empty list fails.
int Svg_AnimCheckKeyTimes(const int32_t* values, int32_t count, int32_t calc_mode) {
  if (count <= 0 || values[0] != 0) return 0;
  if ((calc_mode == SVG_CALC_LINEAR || calc_mode == SVG_CALC_SPLINE) && values[count - 1] != 256)
    return 0;
  for (int32_t i = 1; i < count; ++i)
    if (values[i] < values[i - 1]) return 0;
  return 1;
}

// Unlike key times, key points may go backwards and need not start at 0 or end at 1; only the
// range 0 to 256 is checked.
int Svg_AnimCheckKeyPoints(const int32_t* values, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (values[i] < 0 || values[i] > 256) return 0;
  return 1;
}

// Modes, target and attribute are checked before the record is written, and values are parsed only
// after that. When this answers 0 or -6 the record may be partly filled, and the caller has to
// free it.
int Svg_AnimSetUp(SvgView*, SvgDocument* document, CellRef record, CellRef node,
                  SvgAnimationElement*, const char* text) {
  SvgAnimationContext* context = &document->animation;
  // Modes: the kind from the element's name, then additive, accumulate and
  // calcMode.
  int32_t kind = -1;
  {
    static constexpr struct {
      int32_t id;
      int32_t kind;
    } kKinds[] = {{SVG_EL_ANIMATE, SVG_ANIM_ANIMATE},
                  {SVG_EL_SET, SVG_ANIM_SET},
                  {SVG_EL_ANIMATECOLOR, SVG_ANIM_COLOR},
                  {SVG_EL_ANIMATEMOTION, SVG_ANIM_MOTION},
                  {SVG_EL_ANIMATETRANSFORM, SVG_ANIM_TRANSFORM}};
    const int32_t id = Svg_NodeElementId(document, node);
    for (const auto& k : kKinds)
      if (k.id == id) kind = k.kind;
  }
  if (kind < 0) return 0;
  int32_t additive = 0, accumulate = 0;
  // A motion defaults to paced, the other kinds to linear; a calcMode attribute replaces this.
  int32_t calc_mode = kind == SVG_ANIM_MOTION ? SVG_CALC_PACED : SVG_CALC_LINEAR;
  {
    const struct {
      int32_t attr;
      int32_t* out;
      int (*parse)(int32_t*, const char*, int32_t);
    } kModes[] = {{SVG_AT_ADDITIVE, &additive, Svg_ParseAdditive},
                  {SVG_AT_ACCUMULATE, &accumulate, Svg_ParseAccumulate},
                  {SVG_AT_CALCMODE, &calc_mode, Svg_ParseCalcMode}};
    for (const auto& m : kModes) {
      const Span s = Trim(text, AttrSpan(document, node, m.attr));
      // A present attribute that does not parse refuses the element; an absent one keeps the
      // default set above.
      if (s.present() && !m.parse(m.out, text + s.offset, s.length)) return 0;
    }
  }

  // The attributes.
  int32_t attr_id = -1;
  const Span name = Trim(text, AttrSpan(document, node, SVG_AT_ATTRIBUTENAME));
  if (name.present()) {
    if (const SvgAttrRecord* r = Svg_LookupAttrName(text + name.offset, name.length))
      attr_id = Svg_NameId(r);
  }
  int32_t transform_type = GEO_TRANSLATE;
  const Span type = AttrSpan(document, node, SVG_AT_TYPE);
  // The type is looked at only for animateTransform. Left out, it means translate; an unknown word
  // refuses the element.
  if (kind == SVG_ANIM_TRANSFORM && type.present()) {
    transform_type = TransformKind(text, type);
    if (transform_type < 0) return 0;
  }
  int32_t rotate_kind = SVG_ROTATE_NONE, rotate_value = 0;
  const Span rotate = Trim(text, AttrSpan(document, node, SVG_AT_ROTATE));
  if (kind == SVG_ANIM_MOTION && rotate.present()) {
    if (SpanIs(text, rotate, "auto")) {
      rotate_kind = SVG_ROTATE_KEYWORD, rotate_value = SVG_ROTATE_AUTO;
    } else if (SpanIs(text, rotate, "auto-reverse")) {
      rotate_kind = SVG_ROTATE_KEYWORD, rotate_value = SVG_ROTATE_AUTO_REVERSE;
    } else if (rotate.length > 0 &&
               Svg_ParseNumber(text + rotate.offset, rotate.length, &rotate_value, nullptr) == 0) {
      // The angle is kept as an Fx8 number, so rotate="45" is stored as 45 * 256 = 11520.
      rotate_kind = SVG_ROTATE_ANGLE;
    } else {
      return 0;
    }
  }
  Texts t;
  t.from = AttrSpan(document, node, SVG_AT_FROM);
  t.to = AttrSpan(document, node, SVG_AT_TO);
  t.by = AttrSpan(document, node, SVG_AT_BY);
  t.values = AttrSpan(document, node, SVG_AT_VALUES);
  t.path = AttrSpan(document, node, SVG_AT_PATH);
  t.key_times = AttrSpan(document, node, SVG_AT_KEYTIMES);
  t.key_points = AttrSpan(document, node, SVG_AT_KEYPOINTS);
  // An mpath child's element wins over the path attribute.
  if (kind == SVG_ANIM_MOTION) {
    const Span d = MpathText(document, text, node);
    if (d.present()) t.path = d;
  }

  // The target: the element the href names, else the parent.
  const Span href = HrefSpan(document, node);
  // An href that is present but names no element gives 0 and refuses the animation; it does not
  // fall back to the parent.
  const CellRef target = href.present() ? ElementOfHref(document, text, href)
                                        : Coll_TreeLinks(&document->tree.store, node)->parent;
  if (target == 0 || Svg_ElementAt(document, target) == nullptr) return 0;
  const int32_t target_id = Svg_NodeElementId(document, target);

  // What is animated: motion needs no attribute; everything else names an
  // animatable attribute of its target.
  int32_t value_type = SVG_TYPE_COORDS;
  if (kind != SVG_ANIM_MOTION) {
    // A missing or unknown attributeName left attr_id at -1. A known name must also be animatable
    // on this particular target element.
    if (attr_id < 0 || Svg_AnimValueTypeOf(target_id, attr_id) == SVG_ANIMATTR_NONE) return 0;
    value_type = Svg_AttrValueType(target_id, attr_id);
  }
  int32_t motion_type = SVG_TYPE_COORDS;
  const int32_t mode = ValueMode(t, kind, &motion_type);
  if (mode < 0 || (mode == SVG_MODE_PATH && kind != SVG_ANIM_MOTION)) return 0;
  if (kind == SVG_ANIM_MOTION) value_type = motion_type;
  {
    SvgAnimationRecord* r = Svg_AnimationAt(context, record);
    r->element = node;
    r->target = target;
    r->attr_id = attr_id;
    r->element_kind = kind;
    r->transform_type = transform_type;
    r->rotate_kind = rotate_kind;
    r->rotate_value = rotate_value;
    r->additive = additive;
    r->accumulate = accumulate;
    r->calc_mode = calc_mode;
    r->value_type = value_type;
    r->value_mode = mode;
    // A record whose values cannot be added steps between them, whatever calcMode the element
    // asked for. The local copy is read back because the keyTimes check depends on it: under
    // discrete, a list may end below 1.
    if (!Svg_AnimIsAdditive(r)) r->calc_mode = SVG_CALC_DISCRETE;
    calc_mode = r->calc_mode;
  }

  // The values, one run of the value array.
  Svg_AnimValuesBegin(context, record);
  int result = kind == SVG_ANIM_MOTION ? BuildMotionPath(document, record, text, t, mode)
                                       : AddValues(document, record, text, t, mode, kind);
  // The run is closed on failure as well, and before key times and key points are appended to the
  // same array, which keeps them out of the values.
  Svg_AnimValuesEnd(context, record);
  if (result == SVG_NO_MEMORY) return SVG_NO_MEMORY;
  if (result != 0 || Svg_AnimationAt(context, record)->values_count <= 0) return 0;

  // keyTimes: a list that parsed whole and fails its checks is dropped; one
  // that stopped parsing keeps what came before the error.
  if (t.key_times.present()) {
    int32_t first = 0, count = 0;
    const int parsed = AddFractions(document, text, t.key_times, &first, &count);
    if (parsed < 0) return parsed;
    if (parsed == 1 && count > 0) {
      int32_t* values = new int32_t[count];
      Fractions(document, first, count, values);
      // Dropping a list only sets its count to 0; its entries stay in the shared array, and the
      // animation itself is still accepted.
      if (!Svg_AnimCheckKeyTimes(values, count, calc_mode)) count = 0;
      delete[] values;
    }
    SvgAnimationRecord* r = Svg_AnimationAt(context, record);
    r->key_times_first = first;
    r->key_times_count = count;
  }
  if (kind == SVG_ANIM_MOTION && t.key_points.present()) {
    int32_t first = 0, count = 0;
    const int parsed = AddFractions(document, text, t.key_points, &first, &count);
    if (parsed < 0) return parsed;
    // Stricter than keyTimes: a keyPoints text that stops parsing refuses the whole element. One
    // that parses but holds a point outside 0 to 1 is only dropped.
    if (parsed == 0) return 0;
    int32_t* values = new int32_t[count > 0 ? count : 1];
    Fractions(document, first, count, values);
    if (!Svg_AnimCheckKeyPoints(values, count)) count = 0;
    delete[] values;
    SvgAnimationRecord* r = Svg_AnimationAt(context, record);
    r->key_points_first = first;
    r->key_points_count = count;
  }

  const SvgAnimationRecord copy = *Svg_AnimationAt(context, record);
  CellRef animated = 0;
  // Comes last because it is given the finished record, with target, type and values in place. The
  // reference it answers is what the tick resets and computes into.
  result = Svg_GetAnimatedAttributeForAnimation(document, target, &copy, &animated);
  if (result == SVG_NO_MEMORY) return SVG_NO_MEMORY;
  if (result != 0 || animated == 0) return 0;
  Svg_AnimationAt(context, record)->animated = animated;
  return 1;
}

int Svg_AnimSetUpTiming(SvgDocument* document, CellRef timed, CellRef node) {
  SvgTimingGraph* graph = &document->timing;
  const char* text = Doc_TextBase(&document->tree);
  int32_t failures = 0;
  const Span id = AttrSpan(document, node, SVG_AT_ID);
  if (id.present()) {
    // The id is kept as a position in the text store, not as a copy of the characters.
    Svg_TimedElementAt(graph, timed)->id_offset = id.offset;
    Svg_TimedElementAt(graph, timed)->id_length = id.length;
  }
  const Span begin = AttrSpan(document, node, SVG_AT_BEGIN);
  const Span end = AttrSpan(document, node, SVG_AT_END);
  if (begin.present()) {
    // Checking and storing are separate passes: a list with a bad item counts as a failure but
    // still goes to the list parser.
    if (!TimeListParses(text, begin)) ++failures;
    Svg_ParseBeginList(timed, graph, begin.offset, begin.length);
  }
  if (end.present()) {
    if (!TimeListParses(text, end)) ++failures;
    Svg_ParseEndList(timed, graph, end.offset, end.length);
  }
  static constexpr struct {
    int32_t attr;
    int (*parse)(SvgTimedElement*, const char*, int32_t);
    // Whether a failed parse refuses the element. A bad dur or repeatDur is tolerated; a bad
    // repeatCount, fill or restart is not.
    bool counted;
  } kFields[] = {{SVG_AT_DUR, Svg_ParseDur, false},
                 {SVG_AT_REPEATCOUNT, Svg_ParseRepeatCount, true},
                 {SVG_AT_REPEATDUR, Svg_ParseRepeatDur, false},
                 {SVG_AT_FILL, Svg_ParseFill, true},
                 {SVG_AT_RESTART, Svg_ParseRestart, true}};
  for (const auto& f : kFields) {
    const Span s = AttrSpan(document, node, f.attr);
    if (!s.present()) continue;
    // The text store may move while a list grows: read it again.
    text = Doc_TextBase(&document->tree);
    if (!f.parse(Svg_TimedElementAt(graph, timed), text + s.offset, s.length) && f.counted)
      ++failures;
  }
  return failures == 0 ? 1 : 0;
}

int Svg_AnimNewElement(SvgView* view, SvgDocument* document, CellRef node,
                       SvgAnimationElement* element) {
  SvgAnimationContext* context = &document->animation;
  const CellRef record = Svg_AnimationNew(context);
  if (record == 0) return SVG_NO_MEMORY;
  int result = Svg_AnimSetUp(view, document, record, node, element, Doc_TextBase(&document->tree));
  if (result == 1) {
    // Made only once the record is accepted, so an element refused for its target or values adds
    // nothing to the timing graph.
    const CellRef timed = Svg_TimedElementNew(&document->timing);
    if (timed == 0) {
      Coll_TreeFreeSubtree(&context->store, record);
      return SVG_NO_MEMORY;
    }
    if (Svg_AnimSetUpTiming(document, timed, node)) {
      // The tick gets from a started timed element to its animation through this link.
      Svg_TimedElementAt(&document->timing, timed)->animation = record;
      if (!Svg_TimedElementRegister(&document->timing, timed)) return SVG_NO_MEMORY;
      if (element != nullptr) element->setup = timed;
      return 0;
    }
    result = 0;
  }
  // Refusals and a set-up that ran out of memory meet here, so the record is freed for both. Only
  // a refusal puts the document in error and tells the view.
  Coll_TreeFreeSubtree(&context->store, record);
  if (result == SVG_NO_MEMORY) return SVG_NO_MEMORY;
  document->error = 1;
  Svg_ViewReportError(view, document, SVG_MALFORMED);
  return SVG_MALFORMED;
}

int Svg_AnimSetUpDocument(SvgView* view, SvgDocument* document) {
  TreeStore* store = &document->tree.store;
  CellRef node = store->root;
  while (node != 0) {
    if (Svg_NodeCategory(document, node) == SVG_CATEGORY_ANIMATION) {
      auto* element = static_cast<SvgAnimationElement*>(
          static_cast<void*>(Svg_ElementAt(document, node)));
      const int result = Svg_AnimNewElement(view, document, node, element);
      if (result != 0) return result;
    }
    // Depth first in document order.
    const TreeLinks* links = Coll_TreeLinks(store, node);
    if (links->first_child != 0) {
      node = links->first_child;
      continue;
    }
    // A node without children hands over to its next sibling, or to that of its nearest ancestor
    // that has one. Climbing past the root gives 0 and ends the walk, so neither a stack nor
    // recursion is needed.
    while (node != 0 && Coll_TreeLinks(store, node)->next == 0)
      node = Coll_TreeLinks(store, node)->parent;
    if (node != 0) node = Coll_TreeLinks(store, node)->next;
  }
  return 0;
}
