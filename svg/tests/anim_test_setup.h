// Animation elements of a test document turned into timed elements and
// animation records from their attribute texts, with the timing and value
// parsers, the way the animation set-up does it when the browser reads them.
// Targets are the parent element, or the element named by href="#id".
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
