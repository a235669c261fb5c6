// Animation set-up: an animation element of a document ("animate", "set",
// "animateColor", "animateMotion", "animateTransform") becomes one animation
// record in the document's animation context and one timed element in its
// timing graph, filled from the element's attributes: the target and the
// attribute animated, the value mode and its values, keyTimes and
// keyPoints, the motion path and the timing attributes.
//
// Does not: compute or push values (svg/anim_compute.h, svg/anim_tick.h), or
// find animation elements in a document by itself except through
// Svg_AnimSetUpDocument, the walk the view runs when a document is attached.
//
// A refused element frees its record and puts its document in error: the
// view stops every animation of that document and keeps drawing it.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "svg/document.h"

struct SvgView;

// One animation element: 0 set up (the element's `setup` word names its
// timed element), -6 out of memory, or -8 refused (the document is in
// error and the view was told).
int Svg_AnimNewElement(SvgView* view, SvgDocument* document, CellRef node,
                       SvgAnimationElement* element);

// Fills `record` from the element's attributes; `text` is the document's
// text store. 1 done, 0 refused, -6 out of memory.
int Svg_AnimSetUp(SvgView* view, SvgDocument* document, CellRef record, CellRef node,
                  SvgAnimationElement* element, const char* text);

// The timing attributes into a timed element: 1 when every counted
// attribute parsed (begin, end, repeatCount, fill, restart), else 0.
int Svg_AnimSetUpTiming(SvgDocument* document, CellRef timed, CellRef node);

// Every animation element of the document, in document order, stopping at
// the first refusal (the document is then in error). 0, -6 or -8.
int Svg_AnimSetUpDocument(SvgView* view, SvgDocument* document);

// keyTimes and keyPoints checks over `count` Fx8 fractions: 1 keep, 0 drop.
int Svg_AnimCheckKeyTimes(const int32_t* values, int32_t count, int32_t calc_mode);
int Svg_AnimCheckKeyPoints(const int32_t* values, int32_t count);
