// Restyle and reformat after changes (see restyle.h): grading a change,
// restyling elements in place by layout class, blink phase and records, and
// the page's restyle for pseudo-class states.
#include "style/layout/restyle.h"

#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "port/ui/frame_draw.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/layout/atomic_inline.h"
#include "style/layout/block_layout.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_removal.h"
#include "style/layout/box_style.h"
#include "style/layout/form_controls.h"
#include "style/layout/format_driver.h"
#include "style/layout/page_animation.h"
#include "style/layout/positioned.h"
#include "style/layout/table_outer.h"

namespace {

// Null until a handler is set; Lay_RestyleViaHandler then answers -1 and a rebuild falls back to a
// reformat.
LayRestyleViaHandlerFn g_restyle_via_handler = nullptr;
// While this is null, Lay_RestyleForState does nothing.
LayStateStyleFn g_state_style = nullptr;

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
// The parent of 0 is 0, so lookups can be chained and tested once at the end.
inline CellRef Parent(const RenderTree* tree, CellRef node) {
  return node ? Links(tree, node)->parent : 0;
}
inline bool IsKind(const RenderTree* tree, CellRef node, uint32_t kind) {
  return node && Box_Kind(tree, node) == kind;
}
inline PageObject* PageOf(const RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}
inline FrameRecord* FrameOf(const RenderTree* tree) {
  return static_cast<FrameRecord*>(tree->frame);
}

// The mark whose word 5 is the element's decoration word.
CellRef DecorationMark(const RenderTree* tree, CellRef element) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT)) return 0;
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  // A block's decoration is kept on the flow its BLOCK_FLOW names, while an inline element's
  // principal box is already the flow. Any other kind ends in 0, which callers must expect.
  if (IsKind(tree, box, BOX_KIND_BLOCK)) box = Box_GetRef(tree, box, BLOCK_FLOW);
  return IsKind(tree, box, BOX_KIND_FLOW) ? box : 0;
}

int ComputeStyle(RenderTree* tree, CellRef element) {
  // A missing hook gives 0, which Lay_RestyleElement treats as a failed restyle.
  const LayoutHooks* hooks = Box_LayoutHooks();
  return hooks && hooks->computeElementStyle ? hooks->computeElementStyle(tree, element) : 0;
}

// The part of a laid-out block's size that its content gave it: what is
// over its borders and paddings.
struct FormattedSize {
  int32_t width, height;
};
// Reads the style the block has at this moment, so a call before a restyle gives the old edges and
// a call after it the new ones. Borders of 1 and paddings of 5 on both sides make a width of 12.
FormattedSize EdgeSizes(RenderTree* tree, CellRef block) {
  const int32_t* v = Box_GetStyle0(tree, block)->value;
  return {v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT] + v[S0_PADDING_LEFT] + v[S0_PADDING_RIGHT],
          v[S0_BORDER_TOP] + v[S0_BORDER_BOTTOM] + v[S0_PADDING_TOP] + v[S0_PADDING_BOTTOM]};
}
FormattedSize ContentSize(RenderTree* tree, CellRef block) {
  // A block 112 wide with edges of 12 has a content width of 100. This holds only while the
  // block's size and style belong together, that is, before the restyle.
  const FormattedSize edges = EdgeSizes(tree, block);
  return {Box_GetI32(tree, block, BLOCK_WIDTH) - edges.width,
          Box_GetI32(tree, block, BLOCK_HEIGHT) - edges.height};
}
// A block sized by its content (float, positioned, inline-block) takes its
// inner size again from a restyle, which only a format fills: the content
// keeps the size it was formatted to under the new edges. A change that
// moves the content reformats the layer, which sizes the block afresh.
void KeepContentSize(RenderTree* tree, CellRef block, FormattedSize content) {
  // The block is sized from its new style first and then only ever enlarged. If content of 100
  // gets new edges of 22, a width below 122 is raised to 122 and a larger one stays. A content
  // size of 0 or less leaves the new size alone.
  Box_ComputeInnerSize(tree, block);
  const FormattedSize edges = EdgeSizes(tree, block);
  if (content.width > 0 && edges.width + content.width > Box_GetI32(tree, block, BLOCK_WIDTH))
    Box_SetI32(tree, block, BLOCK_WIDTH, edges.width + content.width);
  if (content.height > 0 && edges.height + content.height > Box_GetI32(tree, block, BLOCK_HEIGHT))
    Box_SetI32(tree, block, BLOCK_HEIGHT, edges.height + content.height);
}

// The content box of a replaced element's mark and the block that wraps it.
CellRef ContentOf(const RenderTree* tree, CellRef mark) {
  return IsKind(tree, mark, BOX_KIND_FLOW) ? Box_GetRef(tree, mark, FLOW_SHOWN) : 0;
}
CellRef ReplacedWrapperBlock(const RenderTree* tree, CellRef mark) {
  // The way up is content, line container, block. It does not tell a wrapper from a block around
  // inline content, so it is to be used for wrapped elements only.
  CellRef block = Parent(tree, Parent(tree, ContentOf(tree, mark)));
  return IsKind(tree, block, BOX_KIND_BLOCK) ? block : 0;
}

// Replaced content: the wrapper's text and replaced styles (when wrapped),
// the mark's style for the content kind, and its size.
int RestyleReplaced(RenderTree* tree, CellRef element, uint32_t content_kind, bool wrapped,
                    bool positioned) {
  CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  // The styles go on in the order the builder uses: the wrapper first, then the mark. A wrapper
  // that is not found is skipped and the mark is still styled.
  if (wrapped) {
    CellRef wrapper = ReplacedWrapperBlock(tree, mark);
    if (wrapper && (!Lay_AssignBlockTextStyle(tree, wrapper) ||
                    !Lay_StyleReplacedWrapper(tree, element, wrapper)))
      return 0;
    if (!Lay_StyleAtomicMark(tree, element, content_kind)) return 0;
    // New offsets, margins or sizes can change the solved position, so the wrapper is solved again
    // after its style is set.
    if (positioned && wrapper) Lay_LayoutPositionedBlock(tree, wrapper);
    return 1;
  }
  if (!Lay_StyleAtomicMark(tree, element, content_kind)) return 0;
  if (CellRef content = ContentOf(tree, mark)) {
    // Form controls and sub-frames are not sized here; a control's size is asked for in
    // RestyleFormControl.
    if (content_kind == BOX_KIND_INLINE_OBJECT || content_kind == LAY_KIND_PLUGIN)
      lay::Lay_SizeAtomicInline(tree, content);
  }
  return 1;
}

// A form control's native control takes the element's new colours and
// font; its preferred size is asked again, and a new size formats the
// control's layer again. Controls without a native control (or a page
// without forms) have nothing to update.
void RestyleFormControl(RenderTree* tree, CellRef element) {
  const LayFormControlOps* ops = Lay_FormControlOps();
  CellRef control = Lay_ControlOfBox(tree, ContentOf(tree, Box_GetRef(tree, element, ELEM_PRINCIPAL)));
  if (!ops || !control || !(ops->flags(tree, control) & LAY_CONTROL_HAS_NATIVE)) return;
  // Both colours stay 0 when the element has no computed block to read them from.
  uint32_t text_colour = 0, background = 0;
  CellRef computed = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  if (computed && tree->declarations) {
    DeclIterator it;
    if (Css_DeclIterBegin(&it, &computed, tree->declarations)) {
      text_colour = Css_GetColor(&it);
      background = Css_GetBackgroundColor(&it);
    }
    Css_DeclIterEnd(&it);
  }
  ops->push_style(tree, control, text_colour, background, Lay_ControlFont(tree, element));
  // A nonzero answer means the preferred size changed, so the lines around the control no longer
  // fit and their layer is formatted again.
  if (ops->query_size(tree, control)) {
    Lay_ReformatEnclosingRoot(tree, element, nullptr);
    Lay_RequestReformat(tree);
  }
}

// The blink record of an element that started or stopped blinking.
int FollowBlink(RenderTree* tree, CellRef element, uint32_t before, uint32_t after,
                int* blink_added) {
  bool was = (before & DECO_BLINK) != 0, is = (after & DECO_BLINK) != 0;
  // Only a change of DECO_BLINK matters; the phase bit is not looked at.
  if (was == is) return 1;
  if (is) {
    if (!Lay_PageKeepBlinkRecord(tree, element)) return 0;
    // The flag is raised and not cleared here, because one subtree walk shares it among many
    // elements.
    if (blink_added) *blink_added = 1;
  } else {
    Lay_PageDropBlinkRecord(tree, element);
  }
  return 1;
}

// Repaint of a rectangle in view coordinates.
void Invalidate(RenderTree* tree, const Rect* rect) {
  FrameRecord* frame = FrameOf(tree);
  // An empty rectangle is skipped, so ActOnChange can pass its old rectangle even when none was
  // taken.
  if (frame && rect && !Rect_IsEmpty(rect)) Frm_InvalidateRect(&frame->draw, rect);
}

// Steps 2 to 8 of applying a change whose level and flags are known and
// whose new block is already the element's own.
int ActOnChange(RenderTree* tree, CellRef dom_node, CellRef element, int level, uint32_t flags,
                int repaint, bool blink_raises) {
  if (level == CSS_CHANGE_NONE) return 1;
  FrameRecord* frame = FrameOf(tree);
  PageObject* page = PageOf(tree);
  Rect old_rect = {};
  // The old place must be taken before the restyle below moves the box; afterwards the area it
  // uncovers could not be found.
  if (level == CSS_CHANGE_MOVE && repaint && frame) Page_GetElementRect(frame, element, &old_rect);
  int blink_added = 0;
  if (!Lay_RestyleSubtree(tree, element, &blink_added)) return 0;
  // The test runs from left to right, so the layers are restyled only for a z-index change that
  // will not be reformatted anyway. When their order changed, the whole view takes the place of
  // the old rectangle and is repainted.
  if ((flags & CSS_CHANGE_Z_INDEX) && level < CSS_CHANGE_REFORMAT &&
      Box_RestyleSubtree(tree, element, 0)) {
    // A layer below the element changed its place in the paint order:
    // what it covers may lie anywhere in the view.
    if (tree->viewport) Page_GetViewportRect(tree->viewport, &old_rect);
  }
  // Which elements start to blink is known only after the restyle, so the level is raised here.
  // Callers that pass blink_raises as false get their blink timers updated below instead.
  if (blink_raises && blink_added && level < CSS_CHANGE_REFORMAT) level = CSS_CHANGE_REFORMAT;
  if (level == CSS_CHANGE_REPAINT || level == CSS_CHANGE_MOVE) {
    // Native windows (controls, plug-ins) follow their boxes.
    const PageViewportHooks* hooks = Page_ViewportHooks();
    if (tree->viewport && hooks->move_native_windows)
      hooks->move_native_windows(static_cast<Viewport*>(tree->viewport));
    Invalidate(tree, &old_rect);
    // The page keeps rectangles of its own for records, blinking elements and lists, and these
    // must follow the boxes that moved.
    if (level == CSS_CHANGE_MOVE && page) {
      Page_UpdateRecordRects(page);
      Lay_PageUpdateBlinkRects(tree);
      Page_UpdateListRects(page);
      Lay_PageResetMarqueeRecords(tree);
    }
    if (!blink_raises && blink_added) Lay_PageUpdateBlinkTimers(tree);
    // The new place is asked for after the restyle, so old and new areas are both invalid before
    // the flush.
    if (repaint && frame) {
      Rect now;
      if (Page_GetElementRect(frame, element, &now)) Invalidate(tree, &now);
      Frm_FlushRepaint(&frame->draw);
    }
    return 1;
  }
  // A result of 0 means the handler did the rebuild and nothing is left to do. Any other result,
  // such as -1 without a handler, goes on to the reformat.
  if (level >= CSS_CHANGE_REBUILD && Lay_RestyleViaHandler(tree, dom_node) == 0) return 1;
  Lay_ReformatEnclosingRoot(tree, element, nullptr);
  Lay_RequestReformat(tree);
  return 1;
}

// Makes `block` the element's own block: the change level and flags.
int Replace(RenderTree* tree, CellRef element, CellRef block, uint32_t* flags) {
  *flags = 0;
  CellRef held = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  // The comparison needs the old block, so it comes before the assignment.
  int level = Css_CompareBlocks(held, block, tree->declarations, flags);
  Css_AssignBlock(&held, block, tree->declarations);
  // Css_AssignBlock changes the local `held`, so the reference has to be written back to the
  // element.
  Box_SetRef(tree, element, ELEM_STYLE_FIRST, held);
  return level;
}

// Element records of a subtree in document order.
template <typename Visit>
bool EachElement(const RenderTree* tree, CellRef element, Visit visit) {
  // Walks without recursion, a parent before its children. Links are read after the visit, so a
  // visitor may change what lies below the record it was given but must leave that record in the
  // tree.
  for (CellRef at = element; at;) {
    // Other kinds of nodes are not visited, but the walk still goes down through them.
    if (IsKind(tree, at, BOX_KIND_ELEMENT) && !visit(at)) return false;
    CellRef child = Links(tree, at)->first_child;
    if (child) {
      at = child;
      continue;
    }
    while (at && at != element && !Links(tree, at)->next) at = Parent(tree, at);
    // Reaching the start again ends the walk, so its siblings are left out. If a holds b and d,
    // and b holds c, the walk climbs from c to b, goes on to d, then climbs to a and stops.
    at = at && at != element ? Links(tree, at)->next : 0;
  }
  return true;
}

}  // namespace

uint32_t Lay_DecorationFlags(const RenderTree* tree, CellRef element) {
  CellRef mark = DecorationMark(tree, element);
  // An element without a mark reads as having no decoration, and so as not blinking.
  return mark ? static_cast<uint32_t>(Box_GetI32(tree, mark, MARK_DECORATION)) : 0;
}

// Computes the element's style and hands it to its boxes in the way its layout class needs.
// Classes with nothing to update answer 1; 0 means a failed step, a node that is not an element,
// or no declaration store. Children are not touched: Lay_RestyleSubtree calls this for each
// element in turn.
int Lay_RestyleElement(RenderTree* tree, CellRef element) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT) || !tree->declarations) return 0;
  uint8_t layout_class = Doc_NodeByte8(&tree->store, element);
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  switch (layout_class) {
    case LC_NONE: case LC_COLUMN_GROUP: case LC_COLUMN: case LC_LINE_BREAK:
      return 1;
    // The root has its own style computation and returns before the general one. Its background is
    // moved last, after the block has been styled and sized.
    case LC_ROOT: {
      if (!IsKind(tree, box, BOX_KIND_BLOCK)) return 1;
      if (!Lay_ComputeRootStyle(tree, element) || !Lay_StyleRootBlock(tree, box) ||
          !Lay_AssignBlockTextStyle(tree, box))
        return 0;
      Box_ComputeInnerSize(tree, box);
      return Box_MoveRootBackground(tree, box);
    }
    default:
      break;
  }
  if (layout_class > LC_MARQUEE_POSITIONED || !box) return 1;
  // Measured before the style is computed, because the subtraction needs the old edges. A
  // principal box that is not a block gives zeros, which KeepContentSize ignores.
  const FormattedSize content =
      IsKind(tree, box, BOX_KIND_BLOCK) ? ContentSize(tree, box) : FormattedSize{0, 0};
  if (!ComputeStyle(tree, element)) return 0;
  switch (layout_class) {
    case LC_BLOCK: case LC_LIST_ITEM:
      if (!Lay_StyleBlockBox(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      return Lay_LayoutFlowBlock(tree, box);
    case LC_FLOAT:
      if (!Lay_StyleBlockBox(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      KeepContentSize(tree, box, content);
      return Lay_LayoutFloatBlock(tree, box);
    case LC_POSITIONED:
      if (!Lay_StylePositionedBlock(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      KeepContentSize(tree, box, content);
      return Lay_LayoutPositionedBlock(tree, box);
    // An inline-block is laid out by the float's routine; in addition its mark in the line is
    // styled.
    case LC_INLINE_BLOCK:
      if (!Lay_AssignBlockTextStyle(tree, box) || !Lay_StyleBlockBox(tree, element) ||
          !Lay_StyleInlineBlockMark(tree, element))
        return 0;
      KeepContentSize(tree, box, content);
      return Lay_LayoutFloatBlock(tree, box);
    case LC_INLINE: {
      if (!Lay_StyleInlineBox(tree, element)) return 0;
      if (IsKind(tree, box, BOX_KIND_FLOW) && !ContentOf(tree, box) &&
          !Lay_IsPlainInline(tree, element)) {
        // Shown without boxes until now: what it has now is carried by
        // its boxes, and its lines are formatted again with them.
        if (!Lay_GiveInlineBoxes(tree, element, 0, 0)) return 0;
        // The start and end boxes may lie in different line containers, so both containers are
        // reset before the reformat is asked for.
        if (CellRef start = ContentOf(tree, box)) {
          // Lines already formatted without them are formatted again
          // (whatever the change asks for: the boxes are placed by a format).
          Lay_ResetInlineContainer(tree, Parent(tree, start));
          Lay_ResetInlineContainer(tree, Parent(tree, Box_GetRef(tree, start, INLINE_END)));
          Lay_ReformatEnclosingRoot(tree, element, nullptr);
          Lay_RequestReformat(tree);
        }
      }
      // Looked up again because the boxes may only just have been made.
      CellRef inline_box = ContentOf(tree, box);
      if (IsKind(tree, inline_box, BOX_KIND_INLINE_BOX)) {
        Lay_SetInlineStartEdges(tree, inline_box);
        if (CellRef end = Box_GetRef(tree, inline_box, INLINE_END)) Lay_SetInlineEndEdges(tree, end);
      }
      return 1;
    }
    case LC_IMAGE_INLINE: case 29:
      return RestyleReplaced(tree, element, BOX_KIND_INLINE_OBJECT, false, false);
    case LC_IMAGE_FLOAT: case LC_IMAGE_BLOCK: case 30: case 32:
      return RestyleReplaced(tree, element, BOX_KIND_INLINE_OBJECT, true, false);
    case LC_IMAGE_POSITIONED: case 31:
      return RestyleReplaced(tree, element, BOX_KIND_INLINE_OBJECT, true, true);
    case LC_OBJECT_INLINE:
      return RestyleReplaced(tree, element, LAY_KIND_PLUGIN, false, false);
    case LC_OBJECT_FLOAT: case LC_OBJECT_BLOCK:
      return RestyleReplaced(tree, element, LAY_KIND_PLUGIN, true, false);
    case LC_OBJECT_POSITIONED:
      return RestyleReplaced(tree, element, LAY_KIND_PLUGIN, true, true);
    // The native control is updated from the style computed above, then the control's boxes are
    // restyled like other replaced content.
    case 25:
      RestyleFormControl(tree, element);
      return RestyleReplaced(tree, element, LAY_KIND_FORM_CONTROL, false, false);
    case 26: case 28:
      RestyleFormControl(tree, element);
      return RestyleReplaced(tree, element, LAY_KIND_FORM_CONTROL, true, false);
    case 27:
      RestyleFormControl(tree, element);
      return RestyleReplaced(tree, element, LAY_KIND_FORM_CONTROL, true, true);
    case LC_IFRAME_INLINE:
      return RestyleReplaced(tree, element, LAY_KIND_SUBFRAME, false, false);
    case LC_IFRAME_FLOAT: case LC_IFRAME_BLOCK:
      return RestyleReplaced(tree, element, LAY_KIND_SUBFRAME, true, false);
    case LC_IFRAME_POSITIONED:
      return RestyleReplaced(tree, element, LAY_KIND_SUBFRAME, true, true);
    case LC_TABLE: case LC_TABLE_FLOAT: case LC_TABLE_POSITIONED: {
      if (!IsKind(tree, box, BOX_KIND_BLOCK)) return 1;
      CellRef wrapper = box;
      // An in-flow table's principal box is the table's wrapper itself. A floating or positioned
      // one has an outer block around it, and the wrapper is that block's last child.
      if (layout_class != LC_TABLE) {
        if (!(layout_class == LC_TABLE_FLOAT ? Lay_StyleBlockBox(tree, element)
                                             : Lay_StylePositionedBlock(tree, element)))
          return 0;
        wrapper = Coll_TreeLastChild(&tree->store, box);
        if (!IsKind(tree, wrapper, BOX_KIND_BLOCK)) return 1;
      }
      if (!Lay_AssignBlockTextStyle(tree, box) || !Lay_StyleTable(tree, wrapper)) return 0;
      // Floating and positioned tables have their measuring prepared before they are laid out; an
      // in-flow table goes straight to its layout.
      if (layout_class != LC_TABLE && !Lay_PrepareFloatTableMeasure(tree, box)) return 0;
      if (layout_class == LC_TABLE) Lay_LayoutFlowTable(tree, wrapper);
      else if (layout_class == LC_TABLE_FLOAT) Lay_LayoutFloatTable(tree, box);
      else Lay_LayoutPositionedTable(tree, box);
      return 1;
    }
    case LC_CAPTION:
      if (!Lay_StyleTableCaption(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      Lay_LayoutCaptionFlow(tree, box);
      return 1;
    // Row groups and rows need no more than the style computed above.
    case LC_ROW_GROUP: case LC_ROW:
      return 1;
    case LC_CELL:
      if (!Lay_StyleTableCell(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      Lay_LayoutCellFlow(tree, box);
      return 1;
    case LC_MARQUEE:
    case LC_MARQUEE_POSITIONED: {
      if (!Lay_StyleMarquee(tree, element) || !Lay_AssignBlockTextStyle(tree, box)) return 0;
      CellRef outer = Box_GetRef(tree, element, ELEM_PRINCIPAL);
      LayMarqueeParts parts;
      if (Lay_FindMarqueeParts(tree, element, &parts)) outer = parts.clip;
      // The outer block is laid out only when a clip block separate from the content block was
      // found.
      if (outer != box) {
        const int ok = layout_class == LC_MARQUEE ? Lay_LayoutFlowMarquee(tree, outer)
                                                  : Lay_LayoutPositionedMarquee(tree, outer);
        if (!ok) return 0;
      }
      // The content block is sized after the outer one, because laying out a positioned marquee
      // moves the outer paddings to the content block.
      Box_ComputeInnerSize(tree, box);
      Lay_PageRefreshMarquee(tree, element);
      return 1;
    }
    default:
      return 1;
  }
}

int Lay_RestyleSubtree(RenderTree* tree, CellRef element, int* blink_added) {
  // Cleared once for the whole walk; afterwards any element that starts blinking raises it.
  if (blink_added) *blink_added = 0;
  return EachElement(tree, element, [&](CellRef at) {
           // Read before the restyle, which may replace the decoration word. The walk stops at the
           // first failure, and elements already visited keep their new style.
           uint32_t before = Lay_DecorationFlags(tree, at);
           if (!Lay_RestyleElement(tree, at)) return false;
           uint32_t after = Lay_DecorationFlags(tree, at);
           // A restyle does not restart the blink phase.
           if ((before & DECO_BLINK) && (before & DECO_BLINK_ON) && (after & DECO_BLINK) &&
               !(after & DECO_BLINK_ON)) {
             CellRef mark = DecorationMark(tree, at);
             Box_SetI32(tree, mark, MARK_DECORATION, static_cast<int32_t>(after | DECO_BLINK_ON));
           }
           return FollowBlink(tree, at, before, after, blink_added) != 0;
         })
             ? 1
             : 0;
}

// The element takes its own hold on new_block; the caller keeps its reference and still has to
// release it.
int Lay_ApplyStyleChange(RenderTree* tree, CellRef dom_node, CellRef element, CellRef new_block,
                         int repaint) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT) || !tree->declarations) return 0;
  uint32_t flags = 0;
  int level = Replace(tree, element, new_block, &flags);
  return ActOnChange(tree, dom_node, element, level, flags, repaint, true);
}

int Lay_EditElementStyle(RenderTree* tree, CellRef dom_node, CellRef element,
                         const DeclarationRecord* declaration) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT) || !tree->declarations || !declaration) return 0;
  DeclStore* store = tree->declarations;
  CellRef edited = 0;
  // The edit goes through a reference of its own, so a failed write leaves the element's reference
  // as it was.
  Css_AssignBlock(&edited, Box_GetRef(tree, element, ELEM_STYLE_FIRST), store);
  DeclWriter writer;
  Css_BeginDeclWrite(&writer, store, &edited, 0, declaration->flags & CSS_DECL_LEVEL_MASK);
  uint32_t flags = 0;
  // The level comes from writing this one declaration, not from comparing two whole blocks as in
  // Replace.
  int level = Css_PutDeclarationWithLevel(&writer, declaration, &flags);
  if (!Css_EndDeclWrite(&writer)) {
    Css_ReleaseBlock(&edited, store);
    return 0;
  }
  CellRef held = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  // The element takes hold of the edited block before the local reference is released.
  Css_AssignBlock(&held, edited, store);
  Box_SetRef(tree, element, ELEM_STYLE_FIRST, held);
  Css_ReleaseBlock(&edited, store);
  // Always repaints at once. A blink that starts here updates the timers and does not raise the
  // level to a reformat.
  return ActOnChange(tree, dom_node, element, level, flags, 1, false);
}

// Gathers changes without restyling or repainting. The highest level so far is kept and the flags
// are added up, so the caller must set both before the first call.
int Lay_MergeStyleChange(RenderTree* tree, CellRef element, CellRef new_block, int32_t* level,
                         uint32_t* flags, Rect* rect) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT) || !tree->declarations) return 0;
  uint32_t own = 0;
  int compared = Replace(tree, element, new_block, &own);
  if (compared > *level) *level = compared;
  *flags |= own;
  // This looks at the gathered level, not at this element's own. A move needs the old rectangle
  // for the repaint, so without a place to store it the level becomes a reformat.
  if (*level == CSS_CHANGE_MOVE) {
    if (rect) {
      FrameRecord* frame = FrameOf(tree);
      if (!frame || !Page_GetElementRect(frame, element, rect)) *rect = Rect{};
    } else {
      *level = CSS_CHANGE_REFORMAT;
    }
  }
  return 1;
}

int Css_GetElementDeclaration(RenderTree* tree, CellRef record, DeclRecordBuffer* buffer) {
  if (!IsKind(tree, record, BOX_KIND_ELEMENT) || !tree->declarations) {
    // The keyword is set even on failure, so a caller that reads the buffer finds an absent
    // declaration.
    buffer->record.keyword = CSS_CODE_ABSENT;
    return 0;
  }
  // Reads the computed block, while the edits above change the cascaded one.
  return Css_GetElementDeclarationRaw(Box_GetRef(tree, record, ELEM_STYLE_SECOND),
                                      tree->declarations, buffer);
}

void Lay_SetBlinkPhase(RenderTree* tree, CellRef element, uint32_t flags) {
  EachElement(tree, element, [&](CellRef at) {
    CellRef mark = DecorationMark(tree, at);
    if (!mark) return true;
    uint32_t word = static_cast<uint32_t>(Box_GetI32(tree, mark, MARK_DECORATION));
    // The phase is written to every mark in the subtree, whether or not it blinks. Of `flags` only
    // DECO_BLINK_ON is read, and nothing is repainted here.
    word = (flags & DECO_BLINK_ON) ? word | DECO_BLINK_ON : word & ~DECO_BLINK_ON;
    Box_SetI32(tree, mark, MARK_DECORATION, static_cast<int32_t>(word));
    return true;
  });
}

void Lay_SetRestyleViaHandlerFn(LayRestyleViaHandlerFn function) {
  g_restyle_via_handler = function;
}

int32_t Lay_RestyleViaHandler(RenderTree* tree, CellRef dom_node) {
  return g_restyle_via_handler ? g_restyle_via_handler(tree, dom_node) : -1;
}

void Lay_SetStateStyleFn(LayStateStyleFn function) {
  g_state_style = function;
}

namespace {

// The focus bits a state restyle gives an item's own element: a focused
// link the page gives no look of its own is drawn highlighted (and
// ringed), unless the focus is held by one of its map's areas, which show
// their own rings.
uint32_t FocusBitsOf(const PageObject* page, const PageElementRecord* e) {
  if (!(e->flags & PEL_STATE_FOCUS) || !(e->flags & (PEL_STATE_LINK | PEL_STATE_VISITED)))
    return 0;
  // The frame's focused record may be another one than `e`, so it is looked up to see whether an
  // area holds the focus.
  if ((e->flags & PEL_AREA) && page->frame && page->frame->focused_record) {
    const PageElementRecord* focused =
        Page_ElementAt(const_cast<PageObject*>(page), CellRef(page->frame->focused_record));
    if (focused->kind == PAGE_RECORD_ELEMENT && (focused->flags & PEL_AREA_COPY)) return 0;
  }
  return DECO_FOCUS | DECO_FOCUSED_LINK;
}

// `*block` (0: the element's own block) with the focus bits set: 1, or 0
// out of memory (the block is left as it was).
int WithFocusBits(RenderTree* tree, CellRef element, CellRef* block, uint32_t bits) {
  DeclStore* store = tree->declarations;
  CellRef focused = 0;
  // A block the state rules supplied is the base when there is one; otherwise the element's own
  // block is.
  Css_AssignBlock(&focused, *block ? *block : Box_GetRef(tree, element, ELEM_STYLE_FIRST), store);
  DeclWriter writer;
  Css_BeginDeclWrite(&writer, store, &focused, 0, 0);
  if (!Css_SetFlagBits(&writer, CSS_PROP_FOCUS_BITS, 0, bits, 1)) Css_AbortDeclWrite(&writer);
  // A writer without scratch counts as failed and is not ended. In both failing cases the local
  // reference is released and *block stays with the caller.
  if (!writer.scratch || !Css_EndDeclWrite(&writer)) {
    Css_ReleaseBlock(&focused, store);
    return 0;
  }
  // The old reference is given up only after the write succeeded. The caller then owns the new one
  // and must release it.
  Css_ReleaseBlock(block, store);
  *block = focused;
  return 1;
}

}  // namespace

void Lay_RestyleForState(PageObject* page, CellRef page_record, intptr_t, int32_t state) {
  if (!page || !page->frame || !page_record || !g_state_style) return;
  const PageElementRecord* e = Page_ElementAt(page, page_record);
  if (e->kind != PAGE_RECORD_ELEMENT || !e->box) return;
  RenderTree* tree = &page->frame->viewport.tree;
  // What is needed from the record is read before the walk, which updates the page's records as it
  // applies changes.
  CellRef item = e->box;
  intptr_t node = e->node;
  const uint32_t focus_bits = FocusBitsOf(page, e);
  if (!IsKind(tree, item, BOX_KIND_ELEMENT) || !tree->declarations) return;
  EachElement(tree, item, [&](CellRef at) {
    CellRef block = 0;
    if (!g_state_style(tree, item, node, at, state, &block)) return false;
    // The highlight stands in for a look of the page's own: where the
    // page's rules give the state declarations of their own, those show.
    const bool own_look =
        block != 0 &&
        !Css_BlocksEqual(block, Box_GetRef(tree, at, ELEM_STYLE_FIRST), tree->declarations);
    // The focus bits go on the item itself and not on elements inside it.
    if (at == item && focus_bits && !own_look &&
        !WithFocusBits(tree, at, &block, focus_bits)) {
      // WithFocusBits leaves the block alone when it fails, so a block from the state rules still
      // has to be released here.
      Css_ReleaseBlock(&block, tree->declarations);
      return false;
    }
    if (!block) return true;
    // Only the item has a known document node; elements inside it pass 0, and the rebuild handler
    // receives that value.
    bool applied = Lay_ApplyStyleChange(tree, at == item ? static_cast<CellRef>(node) : 0, at,
                                        block, 1) != 0;
    Css_ReleaseBlock(&block, tree->declarations);
    return applied;
  });
}
