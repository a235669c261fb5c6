/*
 * Ranks two step results: done yields to waiting, waiting to a timeout, a timeout to any other
 * code.
 */
#include "svg/raster/results.h"

int Svg_MergeResult(int first, int second) {
  switch (first) {
    case SVG_DONE:
      return second;
    case SVG_LATER:
      return second != SVG_DONE ? second : SVG_LATER;
    case SVG_OUT_OF_TIME:
      return second != SVG_DONE && second != SVG_LATER ? second : SVG_OUT_OF_TIME;
    default:
      return first;
  }
}
