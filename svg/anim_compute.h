// Animated values: once per tick, each started animation's contribution to
// the animated value of its target attribute, from where the animation
// stands in its timing (an SvgAnimSample). Values are chosen by the value
// mode, key times and calcMode, interpolated with the value arithmetic,
// then additive and accumulate apply; animateTransform and animateMotion
// multiply a matrix into the target's transform or motion record.
//
// Does not: evaluate keySplines (spline and paced interpolate like linear
// for values; a motion with paced or spline moves at constant speed), measure
// motion distances other than by |dx| + |dy|, or allocate once the document's
// path has grown: list sums (additive, by, from-by, accumulate) are formed in
// scratch ranges at the end of that path and given back before returning.
// Lists add as the value arithmetic says: coordinate lists value by value
// (lists of different lengths are malformed, an empty one gives the other),
// path data and viewBox keep the first operand; a list accumulates k times
// its last value.
// Results: 0, -6 out of memory, -8 malformed (values of different
// structure, a calcMode above 3).
#pragma once

#include <cstdint>

#include "svg/animation.h"
#include "svg/document.h"

struct SvgAnimSample {
  int32_t progress;   // 0..scale of the simple duration
  int32_t scale;      // 65535
  int32_t iteration;  // completed repetitions
  int32_t fill;       // 0 none, 1 frozen, 2 removed
  int32_t inactive;   // 1 when the element is not active
};
enum : int32_t { SVG_SAMPLE_FROZEN = 1, SVG_SAMPLE_REMOVED = 2 };

// Dispatches by the kind of the animation's animated attribute.
int Svg_AnimComputeValue(SvgDocument* document, CellRef animation, const SvgAnimSample* sample);
// base and animated are the attribute's slot pair, updated in place.
int Svg_AnimInterpolate(SvgDocument* document, const SvgAnimationRecord* record,
                        const SvgAnimSample* sample, const SvgValue* base, SvgValue* animated);
// The segment of a values list: operands i, j and the local progress p' of
// a local scale S'.
void Svg_AnimSegment(SvgAnimationContext* context, const SvgAnimationRecord* record,
                     const SvgAnimSample* sample, int32_t* out_i, int32_t* out_j,
                     int32_t* out_progress, int32_t* out_scale);
// The key-time interval: key times ti, tj (Fx8) and their indices.
void Svg_AnimKeyTimeSegment(SvgAnimationContext* context, const SvgAnimationRecord* record,
                            const SvgAnimSample* sample, int32_t* out_ti, int32_t* out_tj,
                            int32_t* out_i, int32_t* out_j);

int Svg_AnimTransform(SvgDocument* document, const SvgAnimationRecord* record,
                      const SvgAnimSample* sample, CellRef transform_record);
int Svg_AnimMotion(SvgDocument* document, const SvgAnimationRecord* record,
                   const SvgAnimSample* sample, CellRef motion_record);

// The values of a range's first transform command: a one-value scale reads
// (s, s), a one-value rotate (angle, 0, 0). Answers the count (0 for none).
int32_t Svg_AnimReadTransformValues(GeoPath* path, const GeoPathRange* range, Fx8 out[6]);
