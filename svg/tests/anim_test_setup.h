// Animation elements of a test document turned into timed elements and
// animation records by the animation set-up (svg/anim_setup.h), each one
// whatever the earlier ones met, so that a test sees every element's answer.
#pragma once

#include <cstdint>
#include <vector>

#include "svg/document.h"

struct SvgTestAnimation {
  CellRef node;       // the animation element
  CellRef timed;      // its timed element
  CellRef animation;  // its animation record, 0 when the set-up dropped it
  int32_t result;     // 0, or why it was dropped
};

// Every animation element in document order; registers the timed elements.
std::vector<SvgTestAnimation> SvgTest_SetUpAnimations(SvgDocument* document);

// A sample of a timed element as the tick builds it.
struct SvgAnimSample;
void SvgTest_Sample(SvgDocument* document, CellRef timed, SvgAnimSample* out);
