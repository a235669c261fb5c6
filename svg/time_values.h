// Parsers of the timing and animation attributes of animation elements:
// clock values, begin and end lists, dur, repeatDur, repeatCount, fill,
// restart, and the keyword fields of animation records.
//
// Does not: read wallclock values (they become indefinite specs), event
// names outside beginEvent, endEvent, activate, focusin and focusout, or
// decide what a rejected value means for its element (the set-up does).
//
// Clock results are signed milliseconds; parsers of single values answer 0,
// -8 malformed or -12 out of range (the result then kSvgTimeUnresolved);
// attribute parsers answer 1 accepted or 0 rejected and change only their
// own field. Every number is scanned with Svg_ParseDecimal; a fraction keeps
// the sign of the number ("-0.5" is below zero).
#pragma once

#include <cstdint>

#include "svg/timing.h"

// integer part, fraction digits value (at most 7 digits, signed like the
// number) and its denominator (10^digits); end is the position behind the
// digits and left the bytes from there to the end. 0 or -8.
int Svg_ParseDecimal(const char* text, int32_t length, int32_t* out_integer, int32_t* out_fraction,
                     int32_t* out_denominator, int32_t* out_end, int32_t* out_left);

int Svg_ParseClockValue(const char* text, int32_t length, int32_t* out_ms);
int Svg_ParseTimecount(const char* text, int32_t length, int32_t* out_ms);
int Svg_ParseSignedClockValue(const char* text, int32_t length, int32_t* out_ms);

// One begin or end value at base + offset; the name spans of the result are
// positions from base. 1 accepted, 0 rejected.
int Svg_ParseTimeSpec(SvgTimeSpec* out, int32_t offset, int32_t length, const char* base);

// The ";"-separated lists from the graph's text store; a rejected value is
// stored as an indefinite spec. 0 for an empty text or when out of memory.
int Svg_ParseBeginList(CellRef element, SvgTimingGraph* graph, int32_t offset, int32_t length);
int Svg_ParseEndList(CellRef element, SvgTimingGraph* graph, int32_t offset, int32_t length);

// Fields of the element's record.
int Svg_ParseDur(SvgTimedElement* element, const char* text, int32_t length);
int Svg_ParseRepeatDur(SvgTimedElement* element, const char* text, int32_t length);
int Svg_ParseRepeatCount(SvgTimedElement* element, const char* text, int32_t length);
int Svg_ParseFill(SvgTimedElement* element, const char* text, int32_t length);
int Svg_ParseRestart(SvgTimedElement* element, const char* text, int32_t length);

// Keyword fields of an animation record, each into one word: the element
// kind from the local name (animate 0, set 1, animateColor 2, animateMotion
// 3, animateTransform 4), additive (replace 0, sum 1), accumulate (none 0,
// sum 1), calcMode (linear 0, discrete 1, paced 2, spline 3). Exact texts.
int Svg_ParseAnimationKind(int32_t* out, const char* text, int32_t length);
int Svg_ParseAdditive(int32_t* out, const char* text, int32_t length);
int Svg_ParseAccumulate(int32_t* out, const char* text, int32_t length);
int Svg_ParseCalcMode(int32_t* out, const char* text, int32_t length);
