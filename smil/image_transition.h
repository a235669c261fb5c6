// Image transitions: an img element's transIn drawn into a picture of its
// own that stands in for the page's shared image while the transition runs.
// The element's image use shows that picture (as its drawn copy); each step
// draws the next frame into it from the image (first picture) and a
// transparent backdrop (second picture); at the end the use shows the page's
// image again, pixel for pixel.
//
// A transOut works the other way: the stand-in starts as a copy of the
// image and is drawn away over the transition; at its end the box is hidden.
//
// Does not (yet): a pushWipe transIn without a host that can capture the
// screen under the box (it gives up and the image shows at once). Every way
// the instance ends frees both pictures and the stand-in.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/tree_store.h"
#include "smil/transition.h"

struct PageObject;

// The image variant of the instance.
struct SmilImageTransition {
  TransitionInstance common;
  PageObject* page;   // the page whose image records hold the use
  CellRef use;        // the element's image use
  MemHandle target;   // the stand-in picture, the use's drawn copy while it runs
  uint32_t flags;     // 1 first picture made, 2 second picture made
  // Repaints the element's box (the player's).
  void (*repaint)(void* context, CellRef element);
  // Hides the element's box once a transOut took it away.
  void (*hide)(void* context, CellRef element);
};

// Makes the element's transIn instance for `record` over the use and starts
// it (listed, first step 1 ms ahead): 1, or 0 when it could not be made (the
// image then shows without a transition).
int Smil_StartImageTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                           CellRef use, void (*repaint)(void* context, CellRef element));
// The same for the element's transOut (started by its kind-10 event).
int Smil_StartImageTransOut(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                            CellRef use, void (*repaint)(void* context, CellRef element),
                            void (*hide)(void* context, CellRef element));
