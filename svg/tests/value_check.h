// The value check of the SVG attribute grammars: one attribute value of a
// kind is parsed as the engine parses it, and the result, the clamp count and
// what was read are reported. The program svg_value_check runs it over lines
// "kind<TAB>value" and prints one line per value; the icon test runs it over
// the values of installed SVG files.
//
// Kinds: path (d), transform, points, coords (a length list such as text
// x), length, plength (a presentation property's length, which also takes
// "inherit"), color, paint, viewbox, aspect (preserveAspectRatio), style.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ValueCheck {
  int result = 0;       // the parser's answer: 0, -8 or -6
  int32_t clamps = 0;   // numbers clamped
  std::string output;   // what was read, as text
  // path: the end point of every segment (x, y pairs, user units) and for
  // each the largest loss truncation can have caused; transform: a b c d e
  // f; color and paint colours: r g b.
  std::vector<double> numbers;
  std::vector<double> tolerances;
  bool known_kind = true;
};

ValueCheck CheckSvgValue(const std::string& kind, const std::string& value);

// The largest loss of one number read as the engine reads it: at most 3
// fraction digits, then truncation to 1/256.
inline constexpr double kSvgNumberLoss = 0.001 + 1.0 / 256;
