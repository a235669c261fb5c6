// What the document check prints per element: its id, category, condition
// result, malformed and clamped counts of its set-up and, for shapes, the
// bounds of its outline in user space (whole units, untransformed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SvgCheckLine {
  int32_t index;     // position among the document's elements
  std::string name;  // element name ("<unknown-el>" outside the table)
  std::string id;    // the id attribute, "" when none
  int32_t category;
  int32_t condition;
  int32_t malformed;
  int32_t clamped;
  int32_t setup_result;
  int32_t bounds_result;  // 0 with bounds; -5 no outline; else the bounds' answer
  bool percent;           // the outline holds a percentage: bounds not comparable
  bool arcs;              // path data with elliptical arcs, which outlines draw only as
                          // quarter arcs of an axis-aligned ellipse: bounds not comparable
  int32_t x0, y0, x1, y1;
};

// The lines of a document; false when the text is not a document (parse
// result in *parse_result).
bool SvgCheck_Document(const std::string& text, std::vector<SvgCheckLine>* out, int* parse_result);
std::string SvgCheck_Format(const SvgCheckLine& line);
