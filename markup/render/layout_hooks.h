// What the render tree needs of layout, which lives above it: layout
// installs its functions at start-up (Box_InstallLayoutHooks). A hook not
// installed makes its caller fail (result 0) or do nothing; none claims work
// it did not do.
#pragma once

#include <cstdint>

#include "base/cell_pool.h"

struct RenderTree;

struct LayoutHooks {
  // Computes the root element record's declarations: 1 / 0.
  int (*computeRootStyle)(RenderTree* tree, CellRef root_element);
  // Decoration group and inner size of the root's block box: 1 / 0.
  int (*styleRootBlock)(RenderTree* tree, CellRef block);
  // Text style of a block: places its flow record: 1 / 0.
  int (*styleBlockText)(RenderTree* tree, CellRef block);
  // Moves the items of a container from `first` to its end, in order, to the
  // end of another container: 1 / 0.
  int (*moveInlineRun)(RenderTree* tree, CellRef old_container, CellRef first,
                       CellRef new_container);
  // Sets the reformat-pending flag and schedules the next layout slice.
  void (*requestReformat)(RenderTree* tree);
  // Adds to *x and *y the offsets of the box and its ancestors up to (not
  // including) the nearest kind 8 group.
  void (*offsetInFlow)(RenderTree* tree, CellRef box, int32_t* x, int32_t* y);
  // Resets the format state of every layer reached from the root box.
  void (*abortFormatting)(RenderTree* tree, CellRef root_box);
  // Computes an element record's declarations (the body's): 1 / 0.
  int (*computeElementStyle)(RenderTree* tree, CellRef element);
  // Opens the boxes of an element for a placement code; the principal box or 0.
  CellRef (*openElementBox)(RenderTree* tree, CellRef element, int32_t placement_code);
  // Gets or creates the element's animated-box record in the page: 1 / 0.
  int (*ensureAnimatedBox)(RenderTree* tree, CellRef element);
  // Hands a background colour and decoration group to the viewport's canvas.
  void (*setCanvasBackground)(RenderTree* tree, int32_t color, CellRef group);
  // Applies the viewport's pending scroll position unless the view is
  // suspended (moves native windows, scroll bars and repaints when clamped).
  void (*applyPendingScroll)(RenderTree* tree);
  // 1 when the frame turns positioning and hiding off (mode 2, HTML handler).
  int (*positioningOff)(RenderTree* tree);
  // An element's computed position / visibility / z-index code from its
  // declarations; the z-index reader also says whether the block itself
  // sets z-index to inherit.
  int32_t (*computedPosition)(RenderTree* tree, CellRef declarations);
  int32_t (*computedVisibility)(RenderTree* tree, CellRef declarations);
  int32_t (*zIndex)(RenderTree* tree, CellRef declarations, int* out_inherit);
  // Display, float, position and clear codes of an element record.
  int32_t (*computedDisplay)(RenderTree* tree, CellRef element);
  int32_t (*computedFloat)(RenderTree* tree, CellRef element);
  // Adds to *x and *y the offsets of the box alone in its parent (nothing for
  // a kind that has none); offsetInFlow is these summed up to the group.
  void (*offsetInParent)(RenderTree* tree, CellRef box, int32_t* x, int32_t* y);
};

// Installs (or with null removes) layout's hooks for every render tree.
void Box_InstallLayoutHooks(const LayoutHooks* hooks);
const LayoutHooks* Box_LayoutHooks();

// The calls by the names layout gives them.
int Lay_ComputeRootStyle(RenderTree* tree, CellRef root_element);
int Lay_StyleRootBlock(RenderTree* tree, CellRef block);
int Lay_StyleBlockText(RenderTree* tree, CellRef block);
int Lay_MoveInlineRun(RenderTree* tree, CellRef old_container, CellRef first,
                      CellRef new_container);
void Lay_RequestReformat(RenderTree* tree);
void Lay_OffsetInFlow(RenderTree* tree, CellRef box, int32_t* x, int32_t* y);
void Lay_AbortFormatting(RenderTree* tree, CellRef root_box);
