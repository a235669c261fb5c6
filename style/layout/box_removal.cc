// Box removal and clean-up (see box_removal.h): the per-class freeing of an
// element's boxes, the joining of line containers, layers and their
// placeholders, text node boxes, and the records of the page that mirror
// removed elements.
#include "style/layout/box_removal.h"

#include <algorithm>
#include <vector>

#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/format_driver.h"
#include "style/layout/layout_common.h"
#include "style/layout/page_animation.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"
#include "style/layout/table_outer.h"

namespace {

constexpr uint32_t kKindLine = 38;

LaySelectionHooks g_selection = {};

// A record at one end of the selection takes the selection with it.
void LeaveSelection(RenderTree* tree, CellRef record) {
  if (g_selection.isEnd && g_selection.isEnd(tree, record)) Lay_ClearSelection(tree);
}

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline CellRef Parent(const RenderTree* tree, CellRef node) {
  return node ? Links(tree, node)->parent : 0;
}
inline uint32_t Kind(const RenderTree* tree, CellRef node) {
  return Box_Kind(tree, node);
}
inline bool IsKind(const RenderTree* tree, CellRef node, uint32_t kind) {
  return node && Kind(tree, node) == kind;
}
inline uint8_t ClassOf(const RenderTree* tree, CellRef element) {
  return Doc_NodeByte8(&tree->store, element);
}
inline PageObject* PageOf(const RenderTree* tree) {
  return static_cast<PageObject*>(tree->page);
}

// The element's linked box and class become 0.
void UnlinkElement(RenderTree* tree, CellRef element) {
  Box_SetRef(tree, element, ELEM_PRINCIPAL, 0);
  Box_SetLowByte(tree, element, ELEM_CLASS, 0);
}

// A block pair: the element's block and the block's end mark lose their
// links to each other and to the element. Answers the end mark.
CellRef UnlinkBlock(RenderTree* tree, CellRef block) {
  if (!IsKind(tree, block, BOX_KIND_BLOCK)) return 0;
  CellRef end = Box_GetRef(tree, block, BLOCK_FLOW);
  Box_SetRef(tree, block, BLOCK_ELEMENT, 0);
  Box_SetRef(tree, block, BLOCK_FLOW, 0);
  if (IsKind(tree, end, BOX_KIND_FLOW)) Box_SetRef(tree, end, FLOW_ELEMENT, 0);
  return IsKind(tree, end, BOX_KIND_FLOW) ? end : 0;
}

// The background image use a box's style holds (0 none).
CellRef UseOf(const RenderTree* tree, CellRef box) {
  auto group_use = [&](int word) -> CellRef {
    CellRef style = Box_GetRef(tree, box, word);
    return style ? static_cast<CellRef>(static_cast<uint32_t>(Box_StyleAt(tree, style)->value[SB_IMAGE]))
                 : 0;
  };
  switch (Kind(tree, box)) {
    case BOX_KIND_BLOCK:
    case BOX_KIND_CELL:
      return group_use(BLOCK_STYLE1);
    case BOX_KIND_FLOW:
      return group_use(FLOW_STYLE3);
    case BOX_KIND_TABLE:
      return Box_GetRef(tree, box, TABLE_BG_IMAGE);
    case LAY_KIND_CAPTION:
      return Box_GetRef(tree, box, CAPTION_BACKGROUND_FIRST + 1);
    default:
      return 0;
  }
}

// Frees a box with its subtree and gives back every background image use
// their styles hold (each once: the boxes of one element share its use).
void FreeBoxes(RenderTree* tree, CellRef box) {
  if (!box) return;
  std::vector<CellRef> uses;
  for (CellRef at = box; at;) {
    if (CellRef use = UseOf(tree, at)) {
      if (std::find(uses.begin(), uses.end(), use) == uses.end()) uses.push_back(use);
    }
    CellRef child = Links(tree, at)->first_child;
    if (child && Kind(tree, at) != BOX_KIND_CONTAINER_LIST) {
      at = child;
      continue;
    }
    while (at && at != box && !Links(tree, at)->next) at = Parent(tree, at);
    at = at && at != box ? Links(tree, at)->next : 0;
  }
  Box_FreeSubtree(tree, box);
  for (CellRef use : uses) Lay_ReleaseImageUse(tree, use);
}

// A table's layout record goes before its boxes (box is the element's
// wrapper, or the float or positioned block around it).
void ReleaseTableOf(RenderTree* tree, CellRef box) {
  if (!IsKind(tree, box, BOX_KIND_BLOCK)) return;
  CellRef table = Lay_TableOfWrapper(tree, box);
  if (!table) {
    CellRef inner = Coll_TreeLastChild(&tree->store, box);
    table = IsKind(tree, inner, BOX_KIND_BLOCK) ? Lay_TableOfWrapper(tree, inner) : 0;
  }
  if (table) Lay_ReleaseTable(tree, table);
}

// Every LayerBox (kind 3) at or below `top` whose chain of parents up to
// it holds only LayerBoxes, in tree order. Layers nest as deep as
// positioned boxes do, so the walk follows the links instead of recursing.
template <typename Visit>
void ForEachLayer(RenderTree* tree, CellRef top, Visit visit) {
  if (!IsKind(tree, top, BOX_KIND_LAYER)) return;
  auto layer_from = [tree](CellRef c) {
    while (c && Kind(tree, c) != BOX_KIND_LAYER) c = Links(tree, c)->next;
    return c;
  };
  CellRef at = top;
  for (;;) {
    visit(at);
    if (const CellRef child = layer_from(Links(tree, at)->first_child)) {
      at = child;
      continue;
    }
    for (;;) {
      if (at == top) return;
      if (const CellRef sibling = layer_from(Links(tree, at)->next)) {
        at = sibling;
        break;
      }
      at = Parent(tree, at);
    }
  }
}

// A walk that is under way may hold boxes about to go (its cursor, a paused
// line container, a measured table, the open last line): such layers are
// marked to be formatted again from the top, and every cursor dropped.
void StopFormatting(RenderTree* tree) {
  bool walking = tree->inlineResume.container != 0;
  ForEachLayer(tree, tree->rootBox, [&](CellRef layer) {
    if (Box_GetRef(tree, layer, LAYER_CURSOR) || Box_GetRef(tree, layer, LAYER_PAUSED_LINES) ||
        Box_GetRef(tree, layer, LAYER_MEASURED_TABLE)) {
      walking = true;
      Box_SetI32(tree, layer, LAYER_STATE, Box_GetI32(tree, layer, LAYER_STATE) | LAYER_REFORMAT_ALL);
    }
  });
  if (!walking) return;
  if (tree->rootBox) Lay_AbortFormatting(tree, tree->rootBox);
  tree->inlineResume = InlineResume{};
}

// The LayerBox a box lies in.
CellRef LayerOf(const RenderTree* tree, CellRef box) {
  for (CellRef at = box; at; at = Parent(tree, at)) {
    if (Kind(tree, at) == BOX_KIND_LAYER) return at;
  }
  return 0;
}

void MarkForReformat(RenderTree* tree, CellRef layer) {
  if (!layer) return;
  Box_SetI32(tree, layer, LAYER_STATE, Box_GetI32(tree, layer, LAYER_STATE) | LAYER_REFORMAT_ALL);
  Lay_RequestReformat(tree);
}

// Joins the line containers around a box about to go: the one after it
// (skipping flow roots) gives its items, in order, to the one before it.
void JoinAround(RenderTree* tree, CellRef box) {
  CellRef before = Coll_TreePrevSibling(&tree->store, box);
  if (!IsKind(tree, before, BOX_KIND_CONTAINER)) return;
  CellRef after = Links(tree, box)->next;
  while (after && Kind(tree, after) == BOX_KIND_GROUP) after = Links(tree, after)->next;
  if (!IsKind(tree, after, BOX_KIND_CONTAINER)) return;
  Lay_ResetInlineContainer(tree, after);
  Lay_ResetInlineContainer(tree, before);
  // Moving items only relinks cells: it cannot fail here.
  Lay_MoveInlineItems(tree, after, Links(tree, after)->first_child, before);
  FreeBoxes(tree, after);
}

bool HasChildOfKind(const RenderTree* tree, CellRef parent, uint32_t kind) {
  for (CellRef c = Links(tree, parent)->first_child; c; c = Links(tree, c)->next) {
    if (Kind(tree, c) == kind) return true;
  }
  return false;
}

// An inline item (an InlineBox and its end, or replaced content) leaves its
// line containers; then it and its mark are freed.
void FreeInline(RenderTree* tree, CellRef mark, CellRef content, CellRef end) {
  for (CellRef item : {content, end}) {
    if (!item) continue;
    CellRef container = Parent(tree, item);
    if (IsKind(tree, container, BOX_KIND_CONTAINER)) Lay_ResetInlineContainer(tree, container);
    FreeBoxes(tree, item);
  }
  FreeBoxes(tree, mark);
}

// A flow root with its layer and placeholder (floats, positioned boxes,
// inline-blocks).
void FreeLayer(RenderTree* tree, CellRef root) {
  if (!IsKind(tree, root, BOX_KIND_GROUP)) return;
  CellRef layer = Box_GetRef(tree, root, GROUP_LAYER);
  CellRef placeholder = Box_GetRef(tree, root, GROUP_PLACEHOLDER);
  if (placeholder) {
    switch (Kind(tree, placeholder)) {
      case BOX_KIND_POSITIONED_MARK: {
        // Its reference box in the containing block; a block no positioned
        // box hangs from any more stops saying so.
        CellRef ref_box = Box_GetRef(tree, placeholder, 2);
        CellRef containing = Parent(tree, ref_box);
        FreeBoxes(tree, ref_box);
        if (IsKind(tree, containing, BOX_KIND_BLOCK) && !HasChildOfKind(tree, containing, BOX_KIND_LAYER_REF))
          Box_SetI32(tree, containing, BLOCK_FLAGS,
                     Box_GetI32(tree, containing, BLOCK_FLAGS) & ~static_cast<int32_t>(BLOCK_HAS_POSITIONED));
        if (IsKind(tree, layer, BOX_KIND_LAYER) &&
            (Box_GetI32(tree, layer, LAYER_STATE) & LAYER_DIRTY) && tree->dirtyCount > 0) {
          Box_SetI32(tree, layer, LAYER_STATE, Box_GetI32(tree, layer, LAYER_STATE) & ~int32_t{LAYER_DIRTY});
          tree->dirtyCount--;
        }
        break;
      }
      case LAY_KIND_INLINE_BLOCK:
        FreeBoxes(tree, Box_GetRef(tree, placeholder, 1));  // its mark
        break;
      default:
        break;
    }
    CellRef container = Parent(tree, placeholder);
    FreeBoxes(tree, placeholder);
    if (IsKind(tree, container, BOX_KIND_CONTAINER)) {
      Lay_ResetInlineContainer(tree, container);
      if (!HasChildOfKind(tree, container, BOX_KIND_FLOAT_MARK))
        Box_SetI32(tree, container, CONT_FLAGS,
                   Box_GetI32(tree, container, CONT_FLAGS) & ~static_cast<int32_t>(CONT_HOLDS_FLOAT));
    }
  }
  bool inside_layer = layer && Parent(tree, root) == layer;
  if (!inside_layer) FreeBoxes(tree, root);
  uint32_t layer_kind = layer ? Kind(tree, layer) : 0;
  if (layer_kind == BOX_KIND_LAYER || layer_kind == BOX_KIND_FLOAT_LAYER) FreeBoxes(tree, layer);
}

// The wrapper block of replaced content: the block whose line holds it.
CellRef WrapperOf(const RenderTree* tree, CellRef content) {
  CellRef block = Parent(tree, Parent(tree, content));
  return IsKind(tree, block, BOX_KIND_BLOCK) ? block : 0;
}

// A block in flow with its end mark, the line containers around it joined.
void FreeFlowBlock(RenderTree* tree, CellRef block) {
  CellRef end = UnlinkBlock(tree, block);
  if (IsKind(tree, block, BOX_KIND_BLOCK)) JoinAround(tree, block);
  FreeBoxes(tree, block);
  FreeBoxes(tree, end);
}

// A floating or positioned block with its end mark and the layer above it.
void FreeLayeredBlock(RenderTree* tree, CellRef block) {
  CellRef end = UnlinkBlock(tree, block);
  CellRef root = Parent(tree, block);
  FreeBoxes(tree, block);
  FreeLayer(tree, root);
  FreeBoxes(tree, end);
}

// Replaced content in a wrapper block; the flow root above the wrapper is
// answered for the caller that frees the layer too.
CellRef FreeReplacedWrapper(RenderTree* tree, CellRef mark) {
  CellRef content = Box_GetRef(tree, mark, FLOW_SHOWN);
  CellRef wrapper = content ? WrapperOf(tree, content) : 0;
  FreeInline(tree, mark, content, 0);
  if (!wrapper) return 0;
  CellRef root = Parent(tree, wrapper);
  FreeFlowBlock(tree, wrapper);
  return root;
}

// A list item's marker: an image marker's use is left without an owner (the
// image record lives on for its other users).
void ReleaseMarker(RenderTree* tree, CellRef block) {
  CellRef container = Links(tree, block)->first_child;
  while (container && Kind(tree, container) == BOX_KIND_LAYER_REF) container = Links(tree, container)->next;
  if (!IsKind(tree, container, BOX_KIND_CONTAINER)) return;
  CellRef marker = Links(tree, container)->first_child;
  if (IsKind(tree, marker, BOX_KIND_IMAGE_MARKER))
    Lay_SetImageUseOwner(tree, Box_GetRef(tree, marker, 8), 0);
}

// The placeholder of the flow root a box hangs from.
CellRef PlaceholderAbove(const RenderTree* tree, CellRef box) {
  CellRef root = Parent(tree, box);
  return IsKind(tree, root, BOX_KIND_GROUP) ? Box_GetRef(tree, root, GROUP_PLACEHOLDER) : 0;
}

// The marquee's outer block above its content block (content -> flow root ->
// MarqueeBox -> outer block).
CellRef MarqueeOuter(const RenderTree* tree, CellRef content) {
  CellRef marquee = Parent(tree, Parent(tree, content));
  if (!IsKind(tree, marquee, LAY_KIND_MARQUEE)) return 0;
  CellRef outer = Parent(tree, marquee);
  return IsKind(tree, outer, BOX_KIND_BLOCK) ? outer : 0;
}

// The render tree's own references to an element.
void ForgetReferences(RenderTree* tree, CellRef element) {
  if (tree->pressedElement == element) tree->pressedElement = 0;
  if (tree->hoveredElement == element) tree->hoveredElement = 0;
  if (PageObject* page = static_cast<PageObject*>(tree->page)) Page_ForgetGeometry(page, element);
}

// Element and text records of a subtree, children first.
template <typename Visit>
void PostOrder(RenderTree* tree, CellRef record, Visit visit) {
  auto deepest = [&](CellRef node) {
    while (CellRef child = Links(tree, node)->first_child) node = child;
    return node;
  };
  CellRef at = deepest(record);
  for (;;) {
    CellRef next = 0;
    if (at != record) {
      CellRef sibling = Links(tree, at)->next;
      next = sibling ? deepest(sibling) : Parent(tree, at);
    }
    visit(at);
    if (at == record || !next) break;
    at = next;
  }
}

}  // namespace

void Lay_SetSelectionHooks(const LaySelectionHooks* hooks) {
  g_selection = hooks ? *hooks : LaySelectionHooks{};
}

void Lay_ClearSelection(RenderTree* tree) {
  if (g_selection.clear) g_selection.clear(tree);
}

void Lay_ResetInlineContainer(RenderTree* tree, CellRef container) {
  if (!IsKind(tree, container, BOX_KIND_CONTAINER)) return;
  if (CellRef list = Box_GetRef(tree, container, CONT_LIST)) {
    for (CellRef c = Links(tree, list)->first_child; c;) {
      CellRef next = Links(tree, c)->next;
      if (Kind(tree, c) == kKindLine) Box_FreeSubtree(tree, c);
      c = next;
    }
  }
  Box_SetI32(tree, container, CONT_FLAGS,
             Box_GetI32(tree, container, CONT_FLAGS) & ~lay::kContainerDone);
  if (tree->inlineResume.container == container) tree->inlineResume = InlineResume{};
}

CellRef Lay_GetOuterBox(const RenderTree* tree, CellRef record) {
  if (!record) return 0;
  uint32_t kind = Kind(tree, record);
  if (kind == BOX_KIND_TEXT_RECORD) return Box_GetRef(tree, record, 1);
  if (kind != BOX_KIND_ELEMENT) return 0;
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  if (!box) return 0;
  switch (ClassOf(tree, record)) {
    case LC_BLOCK: case LC_LIST_ITEM: case LC_TABLE: case LC_ROW_GROUP: case LC_ROW:
    case LC_LINE_BREAK:
      return box;
    case LC_FLOAT: case LC_POSITIONED: case LC_INLINE_BLOCK:
    case LC_TABLE_FLOAT: case LC_TABLE_POSITIONED:
      return PlaceholderAbove(tree, box);
    case LC_INLINE: case LC_IMAGE_INLINE: case LC_OBJECT_INLINE: case 25: case 29:
    case LC_IFRAME_INLINE:
      return IsKind(tree, box, BOX_KIND_FLOW) ? Box_GetRef(tree, box, FLOW_SHOWN) : 0;
    case LC_IMAGE_FLOAT: case LC_IMAGE_POSITIONED: case LC_OBJECT_FLOAT: case LC_OBJECT_POSITIONED:
    case 26: case 27: case 30: case 31: case LC_IFRAME_FLOAT: case LC_IFRAME_POSITIONED: {
      CellRef content = IsKind(tree, box, BOX_KIND_FLOW) ? Box_GetRef(tree, box, FLOW_SHOWN) : 0;
      CellRef wrapper = content ? WrapperOf(tree, content) : 0;
      return wrapper ? PlaceholderAbove(tree, wrapper) : 0;
    }
    case LC_IMAGE_BLOCK: case LC_OBJECT_BLOCK: case 28: case 32: case LC_IFRAME_BLOCK: {
      CellRef content = IsKind(tree, box, BOX_KIND_FLOW) ? Box_GetRef(tree, box, FLOW_SHOWN) : 0;
      return content ? WrapperOf(tree, content) : 0;
    }
    case LC_CAPTION: case LC_CELL: {
      CellRef holder = Parent(tree, Parent(tree, box));
      uint32_t holder_kind = holder ? Kind(tree, holder) : 0;
      return holder_kind == LAY_KIND_CAPTION || holder_kind == BOX_KIND_CELL ? holder : 0;
    }
    case LC_MARQUEE:
      return MarqueeOuter(tree, box);
    case LC_MARQUEE_POSITIONED: {
      CellRef outer = MarqueeOuter(tree, box);
      return outer ? PlaceholderAbove(tree, outer) : 0;
    }
    default:
      return 0;
  }
}

void Lay_RemoveElementBoxes(RenderTree* tree, CellRef element) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT)) return;
  CellRef box = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  uint8_t layout_class = ClassOf(tree, element);
  if (!box || layout_class == LC_NONE || layout_class == LC_ROOT || layout_class >= LC_FRAMESET)
    return;
  LeaveSelection(tree, element);
  StopFormatting(tree);
  // The layer that keeps what stays around the boxes (never one about to go).
  CellRef outer = Lay_GetOuterBox(tree, element);
  // An inline element shown without boxes stands in its layer as its content.
  if (!outer && layout_class == LC_INLINE) outer = Lay_InlineContentBox(tree, element, false);
  CellRef layer = outer ? LayerOf(tree, Parent(tree, outer)) : tree->rootBox;
  switch (layout_class) {
    case LC_LIST_ITEM:
      if (IsKind(tree, box, BOX_KIND_BLOCK)) ReleaseMarker(tree, box);
      [[fallthrough]];
    case LC_BLOCK: case LC_TABLE:  // a table's wrapper block holds its TableBox
      UnlinkElement(tree, element);
      if (layout_class == LC_TABLE) ReleaseTableOf(tree, box);
      FreeFlowBlock(tree, box);
      break;
    case LC_FLOAT: case LC_POSITIONED: case LC_INLINE_BLOCK:
    case LC_TABLE_FLOAT: case LC_TABLE_POSITIONED:
      UnlinkElement(tree, element);
      if (layout_class == LC_TABLE_FLOAT || layout_class == LC_TABLE_POSITIONED)
        ReleaseTableOf(tree, box);
      FreeLayeredBlock(tree, box);
      break;
    case LC_INLINE: {
      UnlinkElement(tree, element);
      if (!IsKind(tree, box, BOX_KIND_FLOW)) break;
      Box_SetRef(tree, box, FLOW_ELEMENT, 0);
      CellRef content = Box_GetRef(tree, box, FLOW_SHOWN);
      CellRef end = IsKind(tree, content, BOX_KIND_INLINE_BOX) ? Box_GetRef(tree, content, INLINE_END) : 0;
      FreeInline(tree, box, content, end);
      break;
    }
    case LC_IMAGE_INLINE: case LC_OBJECT_INLINE: case 25: case 29: case LC_IFRAME_INLINE:
      UnlinkElement(tree, element);
      if (!IsKind(tree, box, BOX_KIND_FLOW)) break;
      Box_SetRef(tree, box, FLOW_ELEMENT, 0);
      FreeInline(tree, box, Box_GetRef(tree, box, FLOW_SHOWN), 0);
      break;
    case LC_IMAGE_FLOAT: case LC_IMAGE_POSITIONED: case LC_OBJECT_FLOAT: case LC_OBJECT_POSITIONED:
    case 26: case 27: case 30: case 31: case LC_IFRAME_FLOAT: case LC_IFRAME_POSITIONED:
    case LC_IMAGE_BLOCK: case LC_OBJECT_BLOCK: case 28: case 32: case LC_IFRAME_BLOCK: {
      UnlinkElement(tree, element);
      if (!IsKind(tree, box, BOX_KIND_FLOW)) break;
      Box_SetRef(tree, box, FLOW_ELEMENT, 0);
      bool wrapped_in_flow = layout_class == LC_IMAGE_BLOCK || layout_class == LC_OBJECT_BLOCK ||
                             layout_class == 28 || layout_class == 32 || layout_class == LC_IFRAME_BLOCK;
      CellRef root = FreeReplacedWrapper(tree, box);
      if (!wrapped_in_flow) FreeLayer(tree, root);
      break;
    }
    case LC_CAPTION: case LC_CELL: {
      UnlinkElement(tree, element);
      CellRef end = UnlinkBlock(tree, box);
      CellRef holder = Parent(tree, Parent(tree, box));
      uint32_t holder_kind = holder ? Kind(tree, holder) : 0;
      FreeBoxes(tree, holder_kind == LAY_KIND_CAPTION || holder_kind == BOX_KIND_CELL ? holder : box);
      FreeBoxes(tree, end);
      break;
    }
    case LC_ROW_GROUP: case LC_ROW: case LC_COLUMN_GROUP: case LC_COLUMN:
      UnlinkElement(tree, element);
      FreeBoxes(tree, box);
      break;
    case LC_MARQUEE: case LC_MARQUEE_POSITIONED: {
      UnlinkElement(tree, element);
      CellRef marquee_outer = MarqueeOuter(tree, box);
      CellRef end = UnlinkBlock(tree, box);
      Lay_PageStopMarquee(tree, element);
      if (!marquee_outer) {
        FreeBoxes(tree, box);
      } else {
        if (layout_class == LC_MARQUEE_POSITIONED) FreeLayeredBlock(tree, marquee_outer);
        else FreeFlowBlock(tree, marquee_outer);
      }
      FreeBoxes(tree, end);
      break;
    }
    case LC_LINE_BREAK: {
      UnlinkElement(tree, element);
      CellRef container = Parent(tree, box);
      if (IsKind(tree, container, BOX_KIND_CONTAINER)) Lay_ResetInlineContainer(tree, container);
      FreeBoxes(tree, box);
      break;
    }
    case 40: case 41:
      UnlinkElement(tree, element);
      break;
    default:
      return;
  }
  MarkForReformat(tree, layer);
}

void Lay_FreeTextNodeBoxes(RenderTree* tree, CellRef text_record) {
  if (!IsKind(tree, text_record, BOX_KIND_TEXT_RECORD)) return;
  CellRef run = Box_GetRef(tree, text_record, 1);
  if (!run) return;
  LeaveSelection(tree, text_record);
  StopFormatting(tree);
  Box_SetRef(tree, text_record, 1, 0);
  CellRef container = Parent(tree, run);
  CellRef layer = LayerOf(tree, container);
  if (IsKind(tree, container, BOX_KIND_CONTAINER)) Lay_ResetInlineContainer(tree, container);
  FreeBoxes(tree, run);
  MarkForReformat(tree, layer);
}

void Lay_RemoveSubtreeBoxes(RenderTree* tree, CellRef record) {
  if (!record) return;
  uint32_t kind = Kind(tree, record);
  if (kind != BOX_KIND_ELEMENT && kind != BOX_KIND_TEXT_RECORD) return;
  PostOrder(tree, record, [&](CellRef at) {
    if (Kind(tree, at) == BOX_KIND_ELEMENT) {
      Lay_RemoveElementBoxes(tree, at);
    } else if (Kind(tree, at) == BOX_KIND_TEXT_RECORD) {
      Lay_FreeTextNodeBoxes(tree, at);
    }
  });
}

void Lay_FreeTextNodeRecord(RenderTree* tree, CellRef text_record) {
  if (!IsKind(tree, text_record, BOX_KIND_TEXT_RECORD)) return;
  Lay_FreeTextNodeBoxes(tree, text_record);
  Box_FreeSubtree(tree, text_record);
}

void Lay_FreeElementRecord(RenderTree* tree, CellRef element) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT)) return;
  // Boxes left over (the element's own, or a child's) would name records
  // that are about to go.
  Lay_RemoveSubtreeBoxes(tree, element);
  PageObject* page = PageOf(tree);
  // Events still queued for the subtree would be dispatched to freed
  // records: they go, with the script runs their handlers started.
  if (page) Page_DropEventsUnder(page, element);
  PostOrder(tree, element, [&](CellRef at) {
    if (Kind(tree, at) != BOX_KIND_ELEMENT) return;
    ForgetReferences(tree, at);
    Lay_PageForgetAnimations(tree, at);
    // A page record still linked loses its link to the record.
    CellRef page_record = Box_GetRef(tree, at, ELEM_PAGE_RECORD);
    if (page && page_record && Page_ElementAt(page, page_record)->kind == PAGE_RECORD_ELEMENT &&
        Page_ElementAt(page, page_record)->box == at)
      Page_ElementAt(page, page_record)->box = 0;
    Box_SetRef(tree, at, ELEM_PAGE_RECORD, 0);
  });
  if (tree->rootElement == element) {
    // The root's block stays with the root layer until the tree goes; it
    // no longer names the record.
    CellRef block = Box_GetRef(tree, element, ELEM_PRINCIPAL);
    if (IsKind(tree, block, BOX_KIND_BLOCK)) UnlinkBlock(tree, block);
    UnlinkElement(tree, element);
    tree->rootElement = 0;
  }
  // The store's release of element records gives back both declaration
  // blocks.
  Box_FreeSubtree(tree, element);
}

void Lay_DetachPageRecord(RenderTree* tree, CellRef element) {
  PageObject* page = PageOf(tree);
  CellRef record = IsKind(tree, element, BOX_KIND_ELEMENT) ? Box_GetRef(tree, element, ELEM_PAGE_RECORD) : 0;
  if (!page || !record || Page_ElementAt(page, record)->kind != PAGE_RECORD_ELEMENT) return;
  PageElementRecord* e = Page_ElementAt(page, record);
  e->flags |= PEL_PENDING;
  if (e->flags & PEL_USES_MAP) {
    Page_RemoveAreaRecords(page, record);
    Page_ElementAt(page, record)->flags |= PEL_MAP_UNUSED;
  }
  for (CellRef c = Coll_TreeLinks(&page->store, record)->first_child; c;) {
    CellRef next = Coll_TreeLinks(&page->store, c)->next;
    PageNodeRecord* n = Page_NodeRecordAt(page, c);
    if (n->kind == PAGE_RECORD_ELEMENT) {  // a map's area shapes are no node records
      c = next;
      continue;
    }
    if (n->kind == PNR_PSEUDO) n->value = 0;
    if (n->record_flags & PNR_MARQUEE_MARK) {
      Page_ReleaseRecord(page, c);
      Coll_TreeDetach(&page->store, c);
      Coll_TreeFreeSubtree(&page->store, c);
    }
    c = next;
  }
}

void Lay_DropPageRecord(RenderTree* tree, CellRef element) {
  if (!IsKind(tree, element, BOX_KIND_ELEMENT)) return;
  CellRef record = Box_GetRef(tree, element, ELEM_PAGE_RECORD);
  Box_SetRef(tree, element, ELEM_PAGE_RECORD, 0);
  PageObject* page = PageOf(tree);
  if (page && record) Page_RemoveElementRecord(page, record);
}

void Lay_ForgetSubtree(RenderTree* tree, CellRef record) {
  if (!record) return;
  std::vector<CellRef> elements;
  PostOrder(tree, record, [&](CellRef at) {
    if (Kind(tree, at) != BOX_KIND_ELEMENT) return;
    ForgetReferences(tree, at);
    elements.push_back(at);
  });
  PageObject* page = PageOf(tree);
  if (!page || elements.empty() || !page->page_records) return;
  std::sort(elements.begin(), elements.end());
  for (CellRef r = Coll_TreeLinks(&page->store, page->page_records)->first_child; r;
       r = Coll_TreeLinks(&page->store, r)->next) {
    PageElementRecord* e = Page_ElementAt(page, r);
    if (e->kind == PAGE_RECORD_ELEMENT && e->box &&
        std::binary_search(elements.begin(), elements.end(), e->box))
      e->box = 0;
  }
}
