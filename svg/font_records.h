// The attribute records of SVG fonts: a font, its font face, its glyphs and
// kerning pairs, as the attribute readers fill them and the font faces of
// the render tree keep them. Spans are {offset, length} in the defining
// document's text store; {-1, 0} when the attribute is absent.
//
// Does not: match fonts, lay out glyphs or keep the records anywhere.
#pragma once

#include <cstdint>

#include "svg/raster/fixed.h"

struct SvgTextSpan {
  int32_t offset;  // -1 none
  int32_t length;
};

struct SvgFontAttrs {  // font
  Fx8 horiz_origin_x, horiz_origin_y;
  Fx8 horiz_adv_x;  // -1.0 when not given
  Fx8 vert_origin_x, vert_origin_y;
  Fx8 vert_adv_y;  // -1.0 when not given
};

struct SvgFontFaceAttrs {  // font-face
  SvgTextSpan family;
  Fx8 size;          // 12 when not given
  Fx8 size_adjust;   // 0
  uint8_t stretch;   // 4 normal
  uint8_t style;     // 0 normal
  uint8_t variant;   // 0 normal
  uint8_t weight;    // 3 (400)
  Fx8 units_per_em;  // 1000 when not given
};

struct SvgGlyphAttrs {  // glyph, missing-glyph
  SvgTextSpan name;     // glyph-name
  SvgTextSpan unicode;
  Fx8 horiz_adv_x;  // -1.0 when not given
  Fx8 vert_origin_x, vert_origin_y;
  Fx8 vert_adv_y;  // -1.0 when not given
};

struct SvgKernAttrs {  // hkern
  SvgTextSpan u1, u2;
  Fx8 k;
};
