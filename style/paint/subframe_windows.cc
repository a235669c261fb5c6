// The host windows of inline frames: the view of an element's object
// frame follows the element's box, at the size of its content, and is
// hidden while the element is not visible.
#include "engine/focus_entries.h"
#include "engine/object_records.h"
#include "engine/page.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/paint/paint.h"
#include "style/paint/paint_lines.h"

namespace {

FrameRecord* ObjectFrameOf(RenderTree* tree, CellRef item) {
  auto* page = static_cast<PageObject*>(tree->page);
  const CellRef record = Box_GetRef(tree, item, paint::ITEM_RECORD);
  if (!page || !(page->flags & PAGE_LISTS) || !record) return nullptr;
  return Page_ObjectRecordFrame(page, record);
}

void Place(FrameRecord* child, const Rect* content) {
  Frm_MoveView(&child->draw, content->x, content->y);
  Frm_ResizeViewAt(&child->draw, content->width, content->height);
  child->object_rect.width = content->width;
  child->object_rect.height = content->height;
}

void Show(RenderTree* tree, uint32_t, CellRef item, const Rect* content) {
  FrameRecord* child = ObjectFrameOf(tree, item);
  if (!child) return;
  Place(child, content);
  Frm_ShowViewAt(&child->draw, 1);
}

// An inline frame whose element `visibility` hides gives up being the
// view's active frame, so that it no longer takes the keys, and its view is
// validated; one only out of the view keeps them.
void Hide(RenderTree* tree, uint32_t, CellRef item) {
  FrameRecord* child = ObjectFrameOf(tree, item);
  if (!child) return;
  Frm_ShowViewAt(&child->draw, 0);
  if (paint::MarkVisible(tree, Box_GetRef(tree, item, OBJ_FLOW))) return;
  auto* page = static_cast<PageObject*>(tree->page);
  const EngineView* view = page->frame ? page->frame->view : nullptr;
  if (!view || view->active_frame != child) return;
  Eng_SetActiveFrame(page->frame, nullptr);
  Page_ValidateChildView(page, Box_GetRef(tree, item, paint::ITEM_RECORD));
}

void Move(RenderTree* tree, uint32_t, CellRef item, const Rect* content) {
  if (FrameRecord* child = ObjectFrameOf(tree, item)) Place(child, content);
}

const PaintWindowHooks kSubframeHooks = {Show, Hide, Move};

}  // namespace

void Paint_InstallSubframeWindows() {
  Paint_InstallSubframeWindowHooks(&kSubframeHooks);
}
