// Base and current values of element attributes: the base value is what the
// document says (the attribute's text, the ranges the element set-up filled,
// or the initial value); while an animation targets the attribute, its
// current value is the animated value of the attribute's record in the
// document's animation context. Records are made here, from base values,
// the first time an animation (or a reader) asks for them.
//
// Does not: compute animated values, push them, or keep a half-filled
// record (a record whose initialisation fails is freed again). Elements are
// named by CellRef; nothing holds a payload address across an allocation.
//
// Results: 0; -5 no such value (no record, or a pair the animated values do
// not cover); -8 malformed base text or a record kind the element cannot
// have; -6 out of memory.
#pragma once

#include <cstdint>

#include "svg/animation.h"
#include "svg/document.h"
#include "svg/grammar.h"
#include "svg/values.h"

// specified (optional) is written only for attributes read from text.
int Svg_GetBaseValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out,
                     int32_t* specified);
CellRef Svg_FindAnimatedAttribute(SvgDocument* document, CellRef element, int32_t attr_id);
int Svg_HasAnimatedValue(SvgDocument* document, CellRef element, int32_t attr_id);
int Svg_GetAnimatedValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out);
int Svg_GetCurrentValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out);

int Svg_GetBaseBox(SvgDocument* document, CellRef element, SvgBoxGeom* out);
int Svg_GetCurrentBox(SvgDocument* document, CellRef element, SvgBoxGeom* out);
GeoPathRange Svg_GetBaseOutline(SvgDocument* document, CellRef element);
GeoPathRange Svg_GetCurrentOutline(SvgDocument* document, CellRef element);
int Svg_GetBaseTransform(SvgDocument* document, CellRef element, GeoMatrix* out);
int Svg_GetCurrentTransform(SvgDocument* document, CellRef element, GeoMatrix* out);

// viewBox: the base starts unset and is read through the tally (optional);
// the current one is the animated viewBox when the element has one.
int Svg_GetBaseViewBox(SvgDocument* document, CellRef element, GeoRect* out,
                       SvgParseTally* tally);
int Svg_GetCurrentViewBox(SvgDocument* document, CellRef element, GeoRect* out);
int Svg_GetCurrentViewport(SvgDocument* document, CellRef element, SvgViewportAttrs* out,
                           SvgParseTally* tally);
void Svg_GetBaseTextPositions(SvgDocument* document, CellRef element, SvgTextPositions* out);
void Svg_GetCurrentTextPositions(SvgDocument* document, CellRef element, SvgTextPositions* out);

// Link texts as spans of the text store ({offset, length}); -5 when absent.
int Svg_GetHrefSpan(SvgDocument* document, CellRef element, int32_t out[2]);
int Svg_GetTargetSpan(SvgDocument* document, CellRef element, int32_t out[2]);
int Svg_GetCurrentHrefSpan(SvgDocument* document, CellRef element, int32_t out[2]);
int Svg_GetCurrentTargetSpan(SvgDocument* document, CellRef element, int32_t out[2]);
// A new reference on the text's atom (the caller releases it); -5, -6.
int Svg_GetHrefAtom(SvgDocument* document, CellRef element, StrAtom* out);
int Svg_GetTargetAtom(SvgDocument* document, CellRef element, StrAtom* out);

// The record of that kind and attribute, made and initialised when missing.
int Svg_GetAnimatedAttribute(SvgDocument* document, CellRef element, uint32_t kind,
                             int32_t attr_id, CellRef* out);
int Svg_GetAnimatedAttributeOf(SvgDocument* document, CellRef element, int32_t attr_id,
                               CellRef* out);
int Svg_GetAnimatedAttributeForAnimation(SvgDocument* document, CellRef element,
                                         const SvgAnimationRecord* animation, CellRef* out);
int Svg_InitAnimatedAttribute(SvgDocument* document, CellRef element, CellRef record);

// The length slot of an attribute in a kind-2 or kind 6-10 record, or -1.
int32_t Svg_AnimGeometrySlot(uint32_t kind, int32_t attr_id);
