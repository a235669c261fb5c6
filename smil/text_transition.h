// Text transitions: a text element's transIn drawn into a picture that
// stands in for the element's boxes while the transition runs.
//
// The element's boxes are built hidden. When the transition starts, the
// first picture is what its box will show: a copy of the screen under the
// box with the page's boxes pictured over it (the text through the host's
// text drawing), and the second a transparent one. The second becomes an
// image of the page, shown by boxes the player builds in the element's
// place; each step draws the next frame into it. At the end the stand-in
// boxes and the image go and the element's own boxes are shown, so what
// the region shows afterwards is what it shows without a transition.
//
// A transOut works the other way: the element's boxes are hidden and the
// stand-in, without a background of its own, starts as the picture of them
// (the first picture), drawn away over the transition so what lies under
// the element shows; at its end the stand-in goes and the element stays
// hidden (an enclosing a's link with it).
//
// Without the host's text drawing or screen copy the transition gives up
// at its start and the text shows at once. Every way the instance ends
// shows the element's boxes again and frees the pictures and the image.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "smil/transition.h"

struct FrameRecord;
struct PageObject;
struct PixelFormatRegistry;
struct RenderTree;

// What the player lends a text transition (the context is the
// transitions' own hook context).
struct SmilTextTransitionHost {
  CellRef (*element_box)(void* context, CellRef element);  // its element record; 0 none
  // Builds boxes showing the image use in the element's place (`bare`:
  // without a background of their own): their element record, or 0 when
  // they could not be built.
  CellRef (*build_stand_in)(void* context, CellRef element, CellRef use, int bare);
  // Takes them away: 1, or 0 when they are left to the document's release
  // (the use they show must then stay too).
  int (*remove_stand_in)(void* context, CellRef record);
  void (*show_element)(void* context, CellRef element);  // its own boxes visible again
  void (*repaint)(void* context, CellRef element);
  // A transOut's: hides the element's boxes while the stand-in shows
  // them, and once it took them away hides them for good (the link of an
  // enclosing a released with them).
  void (*hide_element)(void* context, CellRef element);
  void (*take_away)(void* context, CellRef element);
};

// The text variant of the instance.
struct SmilTextTransition {
  TransitionInstance common;
  uint32_t flags;    // 1 first picture made, 2 second picture made
  CellRef stand_in;  // the element record standing in for the element's boxes
  CellRef image;     // the page's image record made from the second picture
  CellRef use;       // its one use, shown by the stand-in
  PageObject* page;
  RenderTree* render;
  FrameRecord* frame;
  PixelFormatRegistry* registry;
  const SmilTextTransitionHost* host;
};

// Makes the element's transIn instance for `record` and starts it (listed,
// first step 1 ms ahead): 1, or 0 when it could not be made (the caller
// then shows the text without a transition).
int Smil_StartTextTransIn(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                          RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
                          const SmilTextTransitionHost* host);
// The stand-in of the element's running text transition, 0 when it has
// none: what restyles the element's box (an animation) restyles it too.
CellRef Smil_TextTransitionStandIn(SmilTransitions* t, CellRef element);

// The same for the element's transOut (started by its transOut event);
// its boxes are hidden while the stand-in shows them.
int Smil_StartTextTransOut(SmilTransitions* t, CellRef element, CellRef record, PageObject* page,
                           RenderTree* render, FrameRecord* frame, PixelFormatRegistry* registry,
                           const SmilTextTransitionHost* host);
