/*
 * Arithmetic on typed SVG values: equality, copy, add, subtract, scale and interpolate, each
 * chosen by a type code. Scalars, colours, lengths and paints are worked out directly in the
 * SvgValue, while list types hold a range into the shared GeoPath and are walked there command by
 * command. Operations a type has no arithmetic for fall back to the first operand or, when
 * interpolating, mostly to a switch at the end of the interval. A type code out of range mostly
 * leaves the output untouched and still reports SVG_DONE, so a result code alone does not prove
 * that a value was written.
 */
#include "svg/value_math.h"

#include <cstring>

#include "svg/raster/fixed.h"
#include "svg/raster/results.h"

namespace {

// Types whose value is a range into the GeoPath, so they must be compared and copied through the
// path rather than as plain bytes.
bool IsRangeType(int32_t type) {
  return type == SVG_TYPE_COORDS || (type >= SVG_TYPE_PATH && type <= SVG_TYPE_13);
}

int32_t LimitChannel(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int32_t>(v); }

// Applies op to each of the four bytes of two colours.
template <typename Op>
SvgColor PerChannel(SvgColor a, SvgColor b, Op op) {
  // The top byte is treated like the other three. Channels are computed in 64 bits and limited
  // before being shifted back, so none carries into its neighbour: 0xF0 + 0x20 gives 0x110, stored
  // as 0xFF.
  SvgColor out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= static_cast<SvgColor>(LimitChannel(op(x, y))) << shift;
  }
  return out;
}

// Weights each end separately and adds the two, so the difference to - from is never formed. From
// 100 to 200 at 1/4: 100 * 3/4 = 75 plus 200 * 1/4 = 50 gives 125.
Fx8 NumberInterpolate(Fx8 from, Fx8 to, int32_t num, int32_t den) {
  int32_t a, b;
  Fx_MulDiv(&a, from, den - num, den);
  Fx_MulDiv(&b, to, num, den);
  return Fx_AddWrap(a, b);
}

// For values with nothing in between: from holds until num reaches den, then to takes over. The
// result refers to one of the arguments.
template <typename T>
const T& Discrete(const T& from, const T& to, int32_t num, int32_t den) {
  return num < den ? from : to;
}

enum class Op { kAdd, kSubtract };

void LengthCombine(const SvgLength& a, const SvgLength& b, Op op, SvgLength* out) {
  // Units are not converted here; when they differ, b is ignored and a is the result.
  if (a.unit != b.unit) {
    *out = a;
    return;
  }
  out->value = op == Op::kAdd ? Fx_AddWrap(a.value, b.value) : Fx_SubWrap(a.value, b.value);
  out->unit = a.unit;
}

// The two operands' colours combined; a paint that is not a colour gives a
// colour of the first operand's value word.
void PaintCombine(const SvgPaint& a, const SvgPaint& b, Op op, SvgPaint* out) {
  SvgColor value = a.value;
  if (a.kind == SVG_PAINT_COLOR && b.kind == SVG_PAINT_COLOR)
    value = op == Op::kAdd ? Svg_ColorAdd(a.value, b.value) : Svg_ColorSubtract(a.value, b.value);
  *out = {SVG_PAINT_COLOR, value};
}

// Walks out, a and b together; each out value becomes combine(a value, b
// value). -8 when a or b ends first or the commands differ in kind or count.
template <typename Combine>
int WalkLists(GeoPath* path, const GeoPathRange* a, const GeoPathRange* b,
              const GeoPathRange* out, Combine combine) {
  // out must already hold commands of the wanted shape, because its values are overwritten in
  // place and it sets the length of the walk. Commands that a or b has beyond out's end are not
  // looked at. After a failure, the commands before the mismatch keep their new values.
  GeoPathCursor ca, cb, co;
  Geo_CursorBegin(&ca, path, a);
  Geo_CursorBegin(&cb, path, b);
  Geo_CursorBegin(&co, path, out);
  int result = SVG_DONE;
  while (Geo_CursorNext(&co)) {
    if (!Geo_CursorNext(&ca) || !Geo_CursorNext(&cb)) {
      result = SVG_MALFORMED;
      break;
    }
    const GeoPathCommand* x = Geo_CursorCommand(&ca);
    const GeoPathCommand* y = Geo_CursorCommand(&cb);
    const GeoPathCommand* z = Geo_CursorCommand(&co);
    // Both inputs are checked against out, so the value loop below can index all three arrays by
    // z's count.
    if (x->kind != z->kind || y->kind != z->kind || x->value_count != z->value_count ||
        y->value_count != z->value_count) {
      result = SVG_MALFORMED;
      break;
    }
    const Fx8* vx = Geo_CursorValues(&ca);
    const Fx8* vy = Geo_CursorValues(&cb);
    Fx8* vz = Geo_CursorValues(&co);
    for (int32_t i = 0; i < z->value_count; ++i) vz[i] = combine(vx[i], vy[i]);
  }
  // Both failure paths break to here instead of returning, so the three cursors are ended in every
  // case.
  Geo_CursorEnd(&co);
  Geo_CursorEnd(&cb);
  Geo_CursorEnd(&ca);
  return result;
}

int Combine(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b, SvgValue* out,
            Op op) {
  switch (type) {
    case SVG_TYPE_NUMBER:
      out->number = op == Op::kAdd ? Fx_AddWrap(a->number, b->number)
                                   : Fx_SubWrap(a->number, b->number);
      return SVG_DONE;
    case SVG_TYPE_COLOR:
      out->color = op == Op::kAdd ? Svg_ColorAdd(a->color, b->color)
                                  : Svg_ColorSubtract(a->color, b->color);
      return SVG_DONE;
    case SVG_TYPE_LENGTH:
      LengthCombine(a->length, b->length, op, &out->length);
      return SVG_DONE;
    case SVG_TYPE_PAINT:
      PaintCombine(a->paint, b->paint, op, &out->paint);
      return SVG_DONE;
    case SVG_TYPE_COORDS:
      // Only addition walks the lists; subtraction hands back a's range itself, so out then refers
      // to the same commands as a.
      if (op == Op::kAdd) return Svg_ListAdd(path, &a->range, &b->range, &out->range);
      *out = *a;
      return SVG_DONE;
    default:
      if (type >= 0 && type <= SVG_TYPE_LAST) *out = *a;
      return SVG_DONE;
  }
}

}  // namespace

int Svg_ValueEquals(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b) {
  if (type < 0 || type > SVG_TYPE_LAST) return 0;
  if (IsRangeType(type)) return Geo_PathRangesEqual(path, &a->range, path, &b->range, 1);
  // Compares the whole SvgValue, including bytes the given type does not use, so those must match
  // as well.
  return std::memcmp(a, b, sizeof(SvgValue)) == 0;
}

int Svg_ValueCopy(GeoPath* path, int32_t type, const SvgValue* source, SvgValue* destination) {
  if (type < 0 || type > SVG_TYPE_LAST) return SVG_DONE;
  // Copies the values into the range the destination already has, instead of making it point at
  // the source's commands.
  if (IsRangeType(type)) return Geo_PathCopyValues(path, &source->range, path, &destination->range);
  *destination = *source;
  return SVG_DONE;
}

int Svg_ValueAdd(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b,
                 SvgValue* out) {
  return Combine(path, type, a, b, out, Op::kAdd);
}

int Svg_ValueSubtract(GeoPath* path, int32_t type, const SvgValue* a, const SvgValue* b,
                      SvgValue* out) {
  return Combine(path, type, a, b, out, Op::kSubtract);
}

// Lists and other types without a product come back as a unchanged, whatever n is.
int Svg_ValueScale(GeoPath*, int32_t type, const SvgValue* a, int32_t n, SvgValue* out) {
  switch (type) {
    case SVG_TYPE_NUMBER:
      out->number = Fx_MulWrap(a->number, n);
      return SVG_DONE;
    case SVG_TYPE_COLOR:
      out->color = Svg_ColorScale(a->color, n);
      return SVG_DONE;
    case SVG_TYPE_LENGTH:
      out->length = {Fx_MulWrap(a->length.value, n), a->length.unit};
      return SVG_DONE;
    case SVG_TYPE_PAINT:
      // The result is marked as a colour even if a is not one; in that case its value word is
      // passed on unscaled.
      out->paint = {SVG_PAINT_COLOR, a->paint.kind == SVG_PAINT_COLOR
                                         ? Svg_ColorScale(a->paint.value, n)
                                         : a->paint.value};
      return SVG_DONE;
    default:
      if (type >= 0 && type <= SVG_TYPE_LAST) *out = *a;
      return SVG_DONE;
  }
}

int Svg_ValueInterpolate(GeoPath* path, int32_t type, const SvgValue* from, const SvgValue* to,
                         SvgValue* out, int32_t num, int32_t den) {
  switch (type) {
    case SVG_TYPE_NUMBER:
      out->number = NumberInterpolate(from->number, to->number, num, den);
      return SVG_DONE;
    case SVG_TYPE_COLOR:
      out->color = Svg_ColorInterpolate(from->color, to->color, num, den);
      return SVG_DONE;
    case SVG_TYPE_LENGTH:
      Svg_LengthInterpolate(&from->length, &to->length, &out->length, num, den);
      return SVG_DONE;
    case SVG_TYPE_PAINT:
      Svg_PaintInterpolate(&from->paint, &to->paint, &out->paint, num, den);
      return SVG_DONE;
    case SVG_TYPE_COORDS:
    case SVG_TYPE_PATH:
    case SVG_TYPE_VIEWBOX:
      return Svg_ListInterpolate(path, &from->range, &to->range, &out->range, num, den);
    // These are range types too, but they are refused rather than switched, and out is not
    // written.
    case SVG_TYPE_11:
    case SVG_TYPE_13:
      return SVG_MALFORMED;
    default:
      if (type >= 0 && type <= SVG_TYPE_LAST) *out = Discrete(*from, *to, num, den);
      return SVG_DONE;
  }
}

SvgColor Svg_ColorAdd(SvgColor a, SvgColor b) {
  return PerChannel(a, b, [](int64_t x, int64_t y) { return x + y; });
}
SvgColor Svg_ColorSubtract(SvgColor a, SvgColor b) {
  return PerChannel(a, b, [](int64_t x, int64_t y) { return x - y; });
}
SvgColor Svg_ColorScale(SvgColor a, int32_t n) {
  // The second operand is a dummy. A negative n takes every channel to 0 through the limit.
  return PerChannel(a, 0, [n](int64_t x, int64_t) { return x * n; });
}
SvgColor Svg_ColorInterpolate(SvgColor from, SvgColor to, int32_t num, int32_t den) {
  return PerChannel(from, to, [num, den](int64_t x, int64_t y) {
    // den must not be 0. The division drops the fraction: 10 to 20 at 1/3 is (10 * 2 + 20 * 1) / 3
    // = 13.
    return (x * (int64_t{den} - num) + y * num) / den;
  });
}

int Svg_ListAdd(GeoPath* path, const GeoPathRange* a, const GeoPathRange* b, GeoPathRange* out) {
  // An empty list counts as zero, so the sum is the other operand. Only the range is assigned, so
  // out then shares that operand's commands.
  if (a->count <= 0) {
    *out = *b;
    return SVG_DONE;
  }
  if (b->count <= 0) {
    *out = *a;
    return SVG_DONE;
  }
  return WalkLists(path, a, b, out, [](Fx8 x, Fx8 y) { return Fx_AddWrap(x, y); });
}

int Svg_ListInterpolate(GeoPath* path, const GeoPathRange* from, const GeoPathRange* to,
                        const GeoPathRange* out, int32_t num, int32_t den) {
  // There is no shortcut for empty lists here: from and to must match out's commands in kind and
  // value count.
  return WalkLists(path, from, to, out,
                   [num, den](Fx8 x, Fx8 y) { return NumberInterpolate(x, y, num, den); });
}

void Svg_LengthInterpolate(const SvgLength* from, const SvgLength* to, SvgLength* out,
                           int32_t num, int32_t den) {
  if (from->unit == SVG_UNIT_UNSET && to->unit == SVG_UNIT_UNSET) {
    Svg_LengthSetUnset(out);
    return;
  }
  const SvgLength zero = {0, SVG_UNIT_NONE};
  // An unset side counts as a plain 0. Working on copies also lets out be the same object as from
  // or to.
  const SvgLength a = from->unit == SVG_UNIT_UNSET ? zero : *from;
  const SvgLength b = to->unit == SVG_UNIT_UNSET ? zero : *to;
  const bool a_zero = Svg_LengthEquals(&a, &zero), b_zero = Svg_LengthEquals(&b, &zero);
  int32_t unit;
  if (from->unit == to->unit) {
    unit = a.unit;
  } else if (a_zero != b_zero) {
    unit = a_zero ? b.unit : a.unit;  // a plain 0 takes the other's unit
  } else {
    *out = Discrete(a, b, num, den);
    return;
  }
  *out = {NumberInterpolate(a.value, b.value, num, den), unit};
}

void Svg_PaintInterpolate(const SvgPaint* from, const SvgPaint* to, SvgPaint* out, int32_t num,
                          int32_t den) {
  // Blends only between two colours; if either side is another kind, from stays whole until num
  // reaches den.
  if (from->kind == SVG_PAINT_COLOR && to->kind == SVG_PAINT_COLOR) {
    *out = {SVG_PAINT_COLOR, Svg_ColorInterpolate(from->value, to->value, num, den)};
  } else {
    *out = Discrete(*from, *to, num, den);
  }
}
