// Result codes of the SVG engine and the rasteriser, and the rule that merges
// the results of two steps so that a real error wins.
#pragma once

enum SvgResult : int {
  SVG_DONE = 0,           // finished
  SVG_FAILED = -1,        // failed
  SVG_OUT_OF_TIME = -2,   // the time budget is used up: call again
  SVG_LATER = -3,         // waiting for more data, or more to do later
  SVG_ABSENT = -5,        // absent or not applicable
  SVG_NO_MEMORY = -6,     // out of memory
  SVG_MALFORMED = -8,     // malformed, mismatched or not allowed
  SVG_OVERFLOW = -12,     // a number that would overflow fixed point
  SVG_RUN_AGAIN = -15,    // run the same step again at once
};

// first -3: second unless it is 0; first -2: second unless it is 0 or -3;
// first 0: second; any other first: first.
int Svg_MergeResult(int first, int second);
