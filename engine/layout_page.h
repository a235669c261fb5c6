// What formatting asks of the frame, view, page and viewport that show a
// render tree: whether the view is shown, the viewport's sizes and scroll
// position, the document extent it scrolls over, and the page's updates once
// boxes have moved (link and focus records, native windows, scroll bars,
// repaint, the viewport-moved notice).
//
// Does not: format anything, or keep state of its own beyond the table the
// viewport installs. Until a table is installed a render tree counts as not
// shown: the time-sliced step formats nothing and the page is never touched
// (no slot answers for work it did not do).
#pragma once

#include <cstdint>

struct RenderTree;

// Sizes and position of the viewport of a render tree's frame, in pixels.
struct LayoutViewGeometry {
  int32_t scrollX, scrollY;              // scroll position, document coordinates
  int32_t documentWidth, documentHeight; // extent the viewport scrolls over
  int32_t visibleWidth, visibleHeight;   // the visible area (the fixed boxes' containing block)
  int32_t layoutWidth, layoutHeight;     // the width lines are laid out to, and its height
};

// View flag bits that formatting reads.
enum : uint32_t {
  LAYOUT_VIEW_FIT_TO_WIDTH = 4,       // lines always wrap, widths shrink into the pane
  LAYOUT_VIEW_BREAK_ANYWHERE = 128,   // lines may break between any two characters
  LAYOUT_VIEW_NO_KINSOKU = 0x100,     // the Japanese line-start and line-end rules are off
  LAYOUT_VIEW_WRAP_TABLES = 0x10000,  // table-layout mode 2: wide tables wrap their columns
};

struct LayoutPageOps {
  int (*viewDisplayed)(const RenderTree* tree);      // 1 when the frame's view is shown
  int (*hasDocumentLoad)(const RenderTree* tree);    // 1 when the frame has a document load
  int (*formatsUnlimited)(const RenderTree* tree);   // 1 when the view formats without time limit
  uint32_t (*viewFlags)(const RenderTree* tree);     // LAYOUT_VIEW_* bits of the frame
  int (*compactFit)(const RenderTree* tree);         // 1: fitting also drops margins and paddings
  void (*geometry)(const RenderTree* tree, LayoutViewGeometry* out);
  void (*setScroll)(RenderTree* tree, int32_t x, int32_t y);
  void (*setDocumentExtent)(RenderTree* tree, int32_t width, int32_t height);
  // 1 when the page asks for its records to be brought up to date (its
  // records-update flag); the flag is cleared.
  int (*takeRecordsRequest)(RenderTree* tree);
  // The page updates after boxes moved, in order: link list, animated-box
  // and list rectangles, marquee records, the pending scroll position,
  // native windows, horizontal then vertical scroll bar, repaint of the
  // visible area, viewport-moved notice.
  void (*afterFormat)(RenderTree* tree);
  // Applies the pending scroll position: 1 when it had to clamp it.
  int (*applyPendingScroll)(RenderTree* tree);
  // After a clamped scroll: native windows, scroll bars, repaint of the
  // visible area and the viewport-moved notice, at once.
  void (*refreshAfterClamp)(RenderTree* tree);
  // Lets the frame drop its cached scaled image frames outside the visible
  // area.
  void (*dropImageFramesOutside)(RenderTree* tree);
  // Posts the engine's out-of-memory notice for the frame's view.
  void (*postLowMemoryNotice)(RenderTree* tree);
  // 1 when the view has reached its initial position (no fragment or
  // pending scroll target still to come): content arriving below it is not
  // seen until the user scrolls.
  int (*viewSettled)(const RenderTree* tree);
};

// Installs (or with null removes) the table for every render tree.
inline const LayoutPageOps*& Page_LayoutOpsSlot() {
  static const LayoutPageOps* ops = nullptr;
  return ops;
}
inline void Page_InstallLayoutOps(const LayoutPageOps* ops) {
  Page_LayoutOpsSlot() = ops;
}
inline const LayoutPageOps* Page_LayoutOps() {
  return Page_LayoutOpsSlot();
}

// The viewport's table: a render tree's frame, view, page and viewport
// answer for it. Eng_InitLibrary installs it.
const LayoutPageOps* Page_ViewportLayoutOps();
