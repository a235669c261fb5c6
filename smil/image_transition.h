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
// A pushWipe transIn pushes the image in over what the screen showed under
// the box: that second picture is a capture of the screen, which only a
// host that lends one can give (without it the transition gives up and the
// image shows at once). The player takes it as the box is built, before the
// box is first painted (taken when the transition starts it would hold the
// image itself). Every way the instance ends frees both pictures and the
// stand-in.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/tree_store.h"
#include "smil/transition.h"

struct FrameRecord;
struct PageObject;
struct PixelSurface;
struct RenderTree;
struct Viewport;
struct Rect;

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
  // Makes in `into` (initialised) a copy of what the screen shows under the
  // element's box, `width` by `height` from its top left corner: 1, or 0
  // when it cannot (`into` then holds nothing). Null: no capture.
  int (*capture)(void* context, CellRef element, int32_t width, int32_t height,
                 PixelSurface* into);
};

// The host's capture (the transition hooks style/paint keeps) run on
// `frame`; 0 without one.
int Smil_CaptureArea(FrameRecord* frame, const Rect* rect, PixelSurface* into);
// The border box of an element's box (its principal block) in viewport
// pixels: 1, or 0 with an empty rectangle when the element has no block.
int Smil_ElementBoxRect(RenderTree* render, const Viewport* view, CellRef element_box, Rect* out);
// A block box's rectangle moved by its ancestors' offsets, less the view's
// scroll: 1, or 0 with an empty rectangle for no block.
int Smil_BoxPageRect(RenderTree* render, const Viewport* view, CellRef block, Rect* out);

// Makes the element's transIn instance for `record` over the use and starts
// it (listed, first step 1 ms ahead): 1, or 0 when it could not be made (the
// image then shows without a transition).
int Smil_StartImageTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                           CellRef use, void (*repaint)(void* context, CellRef element),
                           int (*capture)(void* context, CellRef element, int32_t width,
                                          int32_t height, PixelSurface* into));
// The same for the element's transOut (started by its kind-10 event).
int Smil_StartImageTransOut(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                            CellRef use, void (*repaint)(void* context, CellRef element),
                            void (*hide)(void* context, CellRef element));
