// The page's animation records (blink records and marquees) as removal and
// restyle reach them, kept apart because the page's timer declarations and
// box construction's marquee words share names.
//
// Every call does nothing (or answers 1) when the tree has no page.
#pragma once

#include "markup/render/render_tree.h"

// The element's blink record, made when missing: 1, 0 out of memory.
int Lay_PageKeepBlinkRecord(RenderTree* tree, CellRef element);
// 1 when the element has a blink record that is not marked removed.
int Lay_PageHasBlinkRecord(RenderTree* tree, CellRef element);
// Marks the element's blink record removed.
void Lay_PageDropBlinkRecord(RenderTree* tree, CellRef element);
// Forgets the element's blink record and stops its marquee (the element is
// about to go).
void Lay_PageForgetAnimations(RenderTree* tree, CellRef element);
// Stops the element's marquee.
void Lay_PageStopMarquee(RenderTree* tree, CellRef element);
// The marquees' collected content records are let go (boxes moved: they
// are collected again where the marquees next look), every marquee's, or
// the element's own after it was restyled.
void Lay_PageResetMarqueeRecords(RenderTree* tree);
void Lay_PageRefreshMarquee(RenderTree* tree, CellRef element);
// 1 when the element's marquee holds its collected content records.
int Lay_PageMarqueeHoldsContent(RenderTree* tree, CellRef element);
// Refreshes the blink records' rectangles.
void Lay_PageUpdateBlinkRects(RenderTree* tree);
// Re-evaluates which blink timers run for the visible area.
void Lay_PageUpdateBlinkTimers(RenderTree* tree);

// ---- What the page's timers ask of layout ----

// The four boxes of a marquee and its words: the content block the
// element is linked to, the flow that moves it, the marquee box holding
// the values and the outer block that clips (its border box is the
// content block's frame of reference).
struct LayMarqueeParts {
  CellRef content, flow, marquee, clip;
  int32_t style, direction, loop, amount, speed, display;
  uint32_t flags;  // MARQUEE_STILL
};
// 1 when the element is a marquee's content with its four boxes.
int Lay_FindMarqueeParts(RenderTree* tree, CellRef element, LayMarqueeParts* out);
// Gives the page's timers layout's marquee, restyle and blink-area
// readers (null: removes them).
void Lay_InstallAnimationHooks(int install);
