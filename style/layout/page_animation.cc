// The page's animation records as removal and restyle reach them.
#include "style/layout/page_animation.h"

#include "engine/hit_test.h"
#include "engine/page.h"
#include "engine/page_timers.h"
#include "engine/views.h"
#include "markup/render/style_records.h"
#include "style/layout/layout_common.h"
#include "style/layout/restyle.h"

namespace {
PageObject* PageOf(const RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}
}  // namespace

// A tree without a page answers 1, so the caller does not take it for running out of memory.
int Lay_PageKeepBlinkRecord(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  return !page || Page_GetAnimRecord(page, static_cast<intptr_t>(element)) ? 1 : 0;
}

// A record can still be found after it was marked removed, so finding one is not enough and the
// flag is tested as well.
int Lay_PageHasBlinkRecord(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef record = page ? Page_FindAnimRecord(page, static_cast<intptr_t>(element)) : 0;
  return record && !(Page_BlinkRecord(page, record)->flags & BLINK_REMOVED) ? 1 : 0;
}

void Lay_PageDropBlinkRecord(RenderTree* tree, CellRef element) {
  if (PageObject* page = PageOf(tree)) Page_RemoveAnimRecord(page, static_cast<intptr_t>(element));
}

void Lay_PageForgetAnimations(RenderTree* tree, CellRef element) {
  Lay_PageDropBlinkRecord(tree, element);
  Lay_PageStopMarquee(tree, element);
}

void Lay_PageStopMarquee(RenderTree* tree, CellRef element) {
  if (PageObject* page = PageOf(tree)) Page_RemoveMarquee(page, static_cast<intptr_t>(element));
}

void Lay_PageResetMarqueeRecords(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_ForgetAllMarqueeContent(page);
}

// Only this element's collected content is let go, through its link; an element without a marquee
// link is left alone. Lay_PageResetMarqueeRecords does the same for the whole page.
void Lay_PageRefreshMarquee(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef link = page ? Page_FindMarqueeLink(page, static_cast<intptr_t>(element)) : 0;
  if (link) Page_ForgetMarqueeContent(page, link);
}

int Lay_PageMarqueeHoldsContent(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef link = page ? Page_FindMarqueeLink(page, static_cast<intptr_t>(element)) : 0;
  return link && (Page_MarqueeLink(page, link)->flags & MARQUEE_COLLECTED) ? 1 : 0;
}

void Lay_PageUpdateBlinkRects(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_UpdateAnimRects(page);
}

void Lay_PageUpdateBlinkTimers(RenderTree* tree) {
  if (PageObject* page = PageOf(tree)) Page_UpdateVisibleTimers(page, nullptr);
}

// ---- What the page's timers ask of layout ----

namespace {

constexpr int32_t kVisible = 138;      // the "visible" keyword
constexpr int32_t kEndBlinking = 32;   // restyle change: the element stops blinking

// The opposite direction to PageOf: the hooks below are handed a page, and reach layout through
// the tree held in its frame's viewport. A page without a frame has no tree, and each hook then
// does nothing or answers 0.
RenderTree* TreeOfPage(PageObject* page) {
  return page != nullptr && page->frame != nullptr ? &page->frame->viewport.tree : nullptr;
}

CellRef ParentBox(const RenderTree* tree, CellRef node) {
  return node != 0 ? Coll_TreeLinks(&tree->store, node)->parent : 0;
}

// Copies the marquee's words, then adds the sizes and places of its clip and content boxes. The
// output is cleared first, so it holds only zero values when the element is not a complete
// marquee.
int ReadMarquee(PageObject* page, intptr_t element, MarqueeBoxes* out) {
  *out = MarqueeBoxes{};
  RenderTree* tree = TreeOfPage(page);
  LayMarqueeParts parts;
  if (tree == nullptr || !Lay_FindMarqueeParts(tree, CellRef(element), &parts)) return 0;
  out->layout_class = Box_GetI32(tree, CellRef(element), ELEM_CLASS) & 0xFF;
  // A page that keeps its marquees still shows them at rest.
  out->display = (parts.flags & 1) ? 0 : parts.display;
  out->behaviour = parts.style;
  out->direction = parts.direction;
  out->loop_count = parts.loop;
  out->amount = parts.amount;
  out->delay = parts.speed;
  StyleRecord geometry, paint;
  // Border, padding and visibility are those of the clip block, not of the content that moves
  // inside it.
  Lay_GetStyleGroup(tree, parts.clip, BLOCK_STYLE0, 0, &geometry);
  Lay_GetStyleGroup(tree, parts.clip, BLOCK_STYLE1, 1, &paint);
  const int32_t* g = geometry.value;
  out->left_inset = g[S0_BORDER_LEFT] + g[S0_PADDING_LEFT];
  out->top_inset = g[S0_BORDER_TOP] + g[S0_PADDING_TOP];
  // Takes both sides' border and padding off the block's width. With width 200 and a border of 2
  // and padding of 5 on each side, left_inset is 7 and inner_width is 200 - 7 - 2 - 5 = 186.
  out->inner_width = Box_GetI32(tree, parts.clip, BLOCK_WIDTH) - out->left_inset -
                     g[S0_BORDER_RIGHT] - g[S0_PADDING_RIGHT];
  out->inner_height = Box_GetI32(tree, parts.clip, BLOCK_HEIGHT) - out->top_inset -
                      g[S0_BORDER_BOTTOM] - g[S0_PADDING_BOTTOM];
  out->content_width = Box_GetI32(tree, parts.content, BLOCK_WIDTH);
  out->content_height = Box_GetI32(tree, parts.content, BLOCK_HEIGHT);
  out->clip_visible = paint.value[S1_VISIBILITY] == kVisible ? 1 : 0;
  int fixed = 0;
  // Both rectangles are placed by the same call, so they can be compared with each other. The
  // outcome of placing does not change the answer, which says only that the marquee's boxes were
  // found.
  Page_PlaceBox(tree, parts.content, &out->content_rect, &fixed);
  Page_PlaceBox(tree, parts.clip, &out->clip_rect, &fixed);
  return 1;
}

// The offset of the content's flow (the moving box) in the clip box.
void MoveMarquee(PageObject* page, intptr_t element, int32_t x, int32_t y) {
  // The boxes are looked up afresh on each move, so no reference is kept that a rebuilt box tree
  // could make stale. Only the flow's position is written; the content is its child.
  RenderTree* tree = TreeOfPage(page);
  LayMarqueeParts parts;
  if (tree == nullptr || !Lay_FindMarqueeParts(tree, CellRef(element), &parts)) return;
  Box_SetI32(tree, parts.flow, lay::GROUP_X, x);
  Box_SetI32(tree, parts.flow, lay::GROUP_Y, y);
}

// Change 32 ends the element's blinking (it stays shown); any other
// starts it again.
void Restyle(PageObject* page, intptr_t element, int32_t change) {
  RenderTree* tree = TreeOfPage(page);
  if (tree == nullptr || element == 0) return;
  // Ending the blinking sets the phase to on, so an element caught in its hidden phase does not
  // stay hidden.
  Lay_SetBlinkPhase(tree, CellRef(element), change == kEndBlinking ? uint32_t{DECO_BLINK_ON} : 0u);
}

// The blinking element's area: its own blocks, else (text in a line) its
// boxes on their lines, else the block that holds the line.
int BlinkRect(PageObject* page, intptr_t element, Rect* out) {
  *out = Rect{};
  RenderTree* tree = TreeOfPage(page);
  if (tree == nullptr || element == 0) return 0;
  // The three ways are tried from the most exact to the broadest, and the first that gives an area
  // wins.
  if (Page_GetSubtreeRect(tree, CellRef(element), out)) return 1;
  // This call reports success as 0, unlike the ones before and after it. An empty rectangle counts
  // as failure, so the search goes on to the holding block.
  if (Page_GetOffsetRect(tree, CellRef(element), 1, out) == 0 && !Rect_IsEmpty(out)) return 1;
  *out = Rect{};
  // Climbs from the principal box to the nearest block, which may be that box itself. Running out
  // of parents leaves 0, and the answer is then 0.
  CellRef box = Box_GetRef(tree, CellRef(element), ELEM_PRINCIPAL);
  while (box != 0 && Box_Kind(tree, box) != BOX_KIND_BLOCK) box = ParentBox(tree, box);
  int fixed = 0;
  return box != 0 && Page_PlaceBox(tree, box, out, &fixed) && !Rect_IsEmpty(out) ? 1 : 0;
}

}  // namespace

// Zero removes the hooks by passing null. Otherwise all four functions are handed over in one
// call, from a struct that starts zeroed so that a member not set here is null.
void Lay_InstallAnimationHooks(int install) {
  if (!install) {
    Page_InstallAnimationHooks(nullptr);
    return;
  }
  PageAnimationHooks hooks = {};
  hooks.read_marquee = ReadMarquee;
  hooks.move_marquee = MoveMarquee;
  hooks.restyle = Restyle;
  hooks.blink_rect = BlinkRect;
  Page_InstallAnimationHooks(&hooks);
}

