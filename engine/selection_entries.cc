// The view-level text selection, copy and find entries: checks in front of
// the selection hooks layout installs, acting on the view's selection frame.

#include "base/mem.h"
#include "engine/input_translation.h"
#include "engine/view_interface.h"
#include "engine/views.h"

namespace {

// The clipboard's line break: the host's text controls and its clipboard
// keep lines apart with CR LF.
constexpr const char kLineBreak[] = "\r\n";

// The tree lies inside the frame's viewport, so the pointer is good only as long as the frame.
RenderTree* TreeOf(FrameRecord* frame) {
  return frame != nullptr ? &frame->viewport.tree : nullptr;
}

RenderTree* SelectionTree(EngineView* view) {
  return view != nullptr ? TreeOf(view->selection_frame) : nullptr;
}

// Puts the selected text into the caller's buffer and returns its length. The hook hands over a
// buffer of its own, which is freed here once its content has been assigned. No selection, no hook
// or a failed assignment all give 0.
int32_t Copy(EngineView* view, StrBuf buffer, int32_t limit) {
  if (buffer == nullptr) return 0;
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  // Any negative limit is passed as -1, so -5 and -1 mean the same to the hook; 0 stays 0.
  StrBuf text = tree != nullptr && hooks->copy_text != nullptr
                    ? hooks->copy_text(tree, kLineBreak, limit < 0 ? -1 : limit)
                    : nullptr;
  int32_t length = 0;
  if (text != nullptr) {
    length = Str_BufAssignBuf(buffer, text) != nullptr ? Str_BufLength(buffer) : 0;
    Mem_FreeBuffer(text);
  }
  // The buffer is emptied whenever nothing was copied, so the caller does not find its earlier
  // text there.
  if (length == 0) Str_BufAssignCStr(buffer, "");
  return length;
}

}  // namespace

int Eng_SelectAll(EngineView* view) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  // A tree without a root element has nothing to select, so the hook is not called. Clearing and
  // collapsing need no such test and go straight to the hook.
  if (tree == nullptr || hooks->select_all == nullptr || tree->rootElement == 0) return 0;
  hooks->select_all(tree);
  return 1;
}

// Works on the frame it is given, which need not be the view's selection frame;
// Eng_ExtendSelection passes that one.
int Eng_FrameExtendSelection(FrameRecord* frame, int32_t x, int32_t y) {
  RenderTree* tree = TreeOf(frame);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  if (tree == nullptr || hooks->extend_to == nullptr || tree->rootElement == 0) return 0;
  hooks->extend_to(tree, x, y);
  return 1;
}

int Eng_ExtendSelection(EngineView* view, int32_t x, int32_t y) {
  return view != nullptr ? Eng_FrameExtendSelection(view->selection_frame, x, y) : 0;
}

int Eng_HasSelection(EngineView* view) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  return tree != nullptr && hooks->has_selection != nullptr && hooks->has_selection(tree) ? 1 : 0;
}

void Eng_ClearSelection(EngineView* view) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  if (tree != nullptr && hooks->clear != nullptr) hooks->clear(tree);
}

int Eng_SelectInRect(EngineView* view, const Rect* rect) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  if (tree == nullptr || rect == nullptr || hooks->select_in_rect == nullptr ||
      tree->rootElement == 0)
    return 0;
  // Here the hook's own answer is returned, while Eng_SelectAll reports 1 as soon as its hook was
  // called.
  return hooks->select_in_rect(tree, rect);
}

void Eng_CollapseSelection(EngineView* view) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  if (tree != nullptr && hooks->collapse != nullptr) hooks->collapse(tree);
}

int32_t Eng_CopySelection(EngineView* view, StrBuf buffer) {
  return Copy(view, buffer, -1);
}

int32_t Eng_CopySelectionLimited(EngineView* view, StrBuf buffer, int32_t limit) {
  return Copy(view, buffer, limit);
}

// Refuses a missing or empty text and any direction other than the two known ones before the hook
// sees them.
int Eng_FindText(EngineView* view, const char* text, int32_t length, int32_t direction,
                 int32_t flags) {
  RenderTree* tree = SelectionTree(view);
  const PageSelectionHooks* hooks = Page_SelectionHooks();
  if (tree == nullptr || hooks->find_text == nullptr || text == nullptr || length <= 0) return 0;
  if (direction != ENG_FIND_FORWARD && direction != ENG_FIND_BACKWARD) return 0;
  // Flag bits outside the three known options are dropped, so a caller's stray bit cannot change
  // the direction or reach the hook.
  const int32_t options =
      direction | (flags & (ENG_FIND_IGNORE_CASE | ENG_FIND_WHOLE_WORDS | ENG_FIND_WRAP));
  // Only 1 from the hook means found; any other answer, a negative one included, becomes 0.
  return hooks->find_text(tree, reinterpret_cast<const uint8_t*>(text), length, options) == 1 ? 1
                                                                                              : 0;
}
