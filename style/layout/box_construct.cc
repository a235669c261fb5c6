// Box construction: element start and end, text runs and breaks, the block
// structures shared with replaced content, table parts, list markers, and
// the moving of line items between containers.
#include "style/layout/box_construct.h"

#include <initializer_list>

#include "markup/dom_tree.h"
#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "style/css_keywords.names.h"
#include "style/css_words.h"
#include "style/decl_getters.h"
#include "style/layout/box_services.h"
#include "style/layout/format_driver.h"
#include "style/layout/box_style.h"
#include "style/layout/table_outer.h"

namespace {

// The references in these links are 0 where there is no parent, sibling or child, which is what
// the walks below test for.
inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline uint32_t KindOf(const RenderTree* tree, CellRef node) {
  return Box_Kind(tree, node);
}
// The layout class tells what kind of structure an element got. BeginElement sets it to LC_NONE,
// and it changes when a builder links boxes to the element, so the table builders can trust a
// part's class to imply that its box exists.
inline uint8_t ClassOf(const RenderTree* tree, CellRef element) {
  return Doc_NodeByte8(&tree->store, element);
}
inline void SetClass(RenderTree* tree, CellRef element, uint8_t layout_class) {
  Box_SetLowByte(tree, element, ELEM_CLASS, layout_class);
}
// Sets bits without disturbing the others in the word. The sum is done unsigned so that a flag in
// the top bit is handled like the rest.
inline void OrWord(RenderTree* tree, CellRef box, int word, uint32_t bits) {
  Box_SetI32(tree, box, word, static_cast<int32_t>(static_cast<uint32_t>(Box_GetI32(tree, box, word)) | bits));
}
// The record before which a new record goes; 0, also the answer for a null cursor, means the new
// one goes at the end of its parent. The layer builders pass on whether it is 0.
inline CellRef CursorRecord(const LayoutCursor* cursor) {
  return cursor ? static_cast<CellRef>(cursor->reserved) : 0;
}
inline bool IsRelative(int32_t placement) {
  return (placement & PLACE_RELATIVE) && !(placement & PLACE_ABSOLUTE);
}
// Compares against the whole mask because PLACE_FIXED may be made of several bits: a placement
// that has just some of them is not fixed.
inline bool IsFixed(int32_t placement) {
  return (placement & PLACE_FIXED) == PLACE_FIXED;
}

// The element's computed style, through the hook computed style installs.
int ComputeStyle(RenderTree* tree, CellRef record) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  return hooks && hooks->computeElementStyle ? hooks->computeElementStyle(tree, record) : 0;
}

// The animated-box record of an element that blinks. Until the page keeps
// such records (no hook installed) blinking text simply stands still: that
// is no reason to abandon the document.
int BlinkRecord(RenderTree* tree, CellRef element) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (!hooks || !hooks->ensureAnimatedBox) return 1;
  return Box_EnsureMarqueeRecord(tree, element);
}

struct InlinePoint {
  CellRef container;  // the line container
  CellRef mark;       // the parent's mark (or its block's end mark)
  CellRef ref;        // the item before which new content goes, 0 = at the end
};

// Gathers in one place the outputs that the builders share. The remaining output, taken in a local
// variable, is of no use to them and is dropped.
int FindInlinePoint(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                    InlinePoint* at) {
  int32_t zero = 0;
  return Box_FindInsertionPoint(tree, parent, cursor, &at->container, &at->mark, &zero, &at->ref);
}

// A detached end mark linked with its block and the element.
int LinkBlock(RenderTree* tree, CellRef element, uint8_t layout_class, CellRef block) {
  CellRef end = Box_InsertKind20(tree, 0, 0);
  if (!end) return 0;
  Box_LinkElementWithEnd(tree, element, layout_class, block, end);
  return 1;
}

// The z-index the new layer is inserted with. A tree without declarations gives 0; otherwise the
// iterator opened here is ended before returning.
int32_t ZIndexOf(RenderTree* tree, CellRef element) {
  CellRef ref = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  if (!tree->declarations) return 0;
  DeclIterator it;
  Css_DeclIterBegin(&it, &ref, tree->declarations);
  int32_t z = Css_GetZIndex(&it);
  Css_DeclIterEnd(&it);
  return z;
}

}  // namespace

// Answers 1 for parents that are pure table structure, where loose content has no line or block to
// go into. Cells and captions are not listed, as they hold a flow of their own. A builder that
// gets 1 returns success without making a box, so the element's ELEM_PRINCIPAL stays 0 and
// BeginElement then skips the boxes of its descendants too.
int Lay_IsInTablePart(const RenderTree* tree, CellRef parent) {
  if (!parent || KindOf(tree, parent) != BOX_KIND_ELEMENT) return 0;
  switch (ClassOf(tree, parent)) {
    case LC_TABLE: case LC_TABLE_FLOAT: case LC_TABLE_POSITIONED: case LC_ROW_GROUP:
    case LC_ROW: case LC_COLUMN_GROUP: case LC_COLUMN:
      return 1;
    default:
      return 0;
  }
}

// Block structures.
namespace {
// Shared by plain blocks and the wrapper of a table in flow, which differ in block code and class.
// The flag for relative placement is set on the block itself; float and absolute bits in the
// placement are not looked at here, so callers must have chosen this builder rightly. Answers the
// block, or 0 on failure.
CellRef AddBlockWithCode(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef record, int32_t placement, uint8_t layout_class, int32_t code) {
  CellRef holder = 0, ref = 0;
  if (!Box_FindBlockInsertionPoint(tree, parent, cursor, &holder, &ref)) return 0;
  CellRef block = Box_InsertKind11(tree, holder, ref, code);
  if (!block) return 0;
  if (IsRelative(placement)) OrWord(tree, block, BLOCK_FLAGS, BLOCK_RELATIVE);
  if (!LinkBlock(tree, record, layout_class, block)) return 0;
  if (!Lay_AssignBlockTextStyle(tree, block) || !BlinkRecord(tree, record)) return 0;
  return block;
}
}  // namespace

CellRef Lay_AddBlockBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef record, int32_t placement, uint8_t layout_class) {
  return AddBlockWithCode(tree, parent, cursor, record, placement, layout_class, BLOCK_CODE_BLOCK);
}

// Builds a float in three places: a placeholder among the line items, an entry in the enclosing
// layer, and a flow group put just before the line container in the same parent, with the
// element's block inside. The placeholder is made first because the layer and the flow are found
// from its container. Lay_MoveInlineItems relies on this arrangement when it carries a float to
// another container.
CellRef Lay_AddFloatBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef record, int32_t placement, uint8_t layout_class) {
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  // The two low bits hold the side, so relative placement does not change the answer: 17 and 21
  // both give 1, while 18 and 22 both give 2.
  bool left = (placement & 3) == PLACE_FLOAT_LEFT;
  CellRef placeholder = Box_InsertKind26(tree, at.container, at.ref,
                                         left ? FLOAT_SIDE_LEFT : FLOAT_SIDE_RIGHT);
  if (!placeholder) return 0;
  CellRef layer = Box_FindEnclosingLayer(tree, at.container);
  CellRef float_layer = layer ? Box_InsertKind4(tree, layer, record, CursorRecord(cursor) == 0) : 0;
  if (!float_layer) return 0;
  CellRef holder = Links(tree, at.container)->parent;
  CellRef root = Box_InsertKind8Group(tree, holder, at.container);
  if (!root) return 0;
  CellRef block = Box_InsertKind11(tree, root, 0,
                                   left ? BLOCK_CODE_FLOAT_LEFT : BLOCK_CODE_FLOAT_RIGHT);
  if (!block) return 0;
  Box_SetRef(tree, float_layer, LAYER_GROUP, root);
  OrWord(tree, at.container, CONT_FLAGS, CONT_HOLDS_FLOAT);
  // The group, its layer entry and the placeholder name one another, so the flow can be reached
  // from the line, from the layer or from itself. Word 2 of the placeholder must be the group:
  // Lay_MoveInlineItems reads it there to take the flow along.
  Box_SetI32(tree, root, GROUP_TYPE, FLOW_FLOAT);
  Box_SetRef(tree, root, GROUP_LAYER, float_layer);
  Box_SetRef(tree, root, GROUP_CONTAINING, at.container);
  Box_SetRef(tree, root, GROUP_PLACEHOLDER, placeholder);
  Box_SetRef(tree, placeholder, 2, root);
  if (!LinkBlock(tree, record, layout_class, block)) return 0;
  if (IsRelative(placement)) OrWord(tree, block, BLOCK_FLAGS, BLOCK_RELATIVE);
  if (!Lay_AssignBlockTextStyle(tree, block) || !BlinkRecord(tree, record)) return 0;
  return block;
}

// Leaves a placeholder in the line to mark the place in normal flow, and hangs the flow from a new
// layer under the parent layer, ordered by z-index. Unlike a float's, this flow is not a sibling
// of the line container. For a marquee the block comes back without text style, because
// BuildMarquee gives that to the content block instead.
CellRef Lay_AddPositionedBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                               CellRef record, int32_t placement, uint8_t layout_class) {
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  CellRef placeholder = Box_InsertKind27(tree, at.container, at.ref);
  if (!placeholder) return 0;
  CellRef containing = 0;
  CellRef parent_layer = Box_FindLayerAndContainer(tree, placeholder, &containing);
  if (!parent_layer) return 0;
  CellRef layer = Box_InsertKind3(tree, parent_layer, ZIndexOf(tree, record), record,
                                  CursorRecord(cursor) == 0);
  if (!layer) return 0;
  // The dirty flag and the counter go together: one count is added for the layer flagged here, so
  // a change to one of these lines needs the other.
  OrWord(tree, layer, LAYER_FLAGS, LAYER_DIRTY);
  tree->dirtyCount++;
  CellRef root = Box_AddKind8Group(tree, layer);
  if (!root) return 0;
  CellRef ref_box = 0;
  // A fixed flow has no containing block, so its reference is cleared, and no kind 28 box is made:
  // word 2 of the placeholder then stays 0. An absolute flow keeps the containing block found from
  // the placeholder, and a box tied to the layer goes in as that block's first child.
  if (IsFixed(placement)) {
    Box_SetI32(tree, root, GROUP_TYPE, FLOW_FIXED);
    Box_SetRef(tree, root, GROUP_CONTAINING, 0);
    const LayoutServices* services = Lay_BoxServices();
    if (services && services->noteFixedContent) services->noteFixedContent(tree);
  } else {
    Box_SetI32(tree, root, GROUP_TYPE, FLOW_ABSOLUTE);
    Box_SetRef(tree, root, GROUP_CONTAINING, containing);
    if (containing) {
      OrWord(tree, containing, BLOCK_FLAGS, BLOCK_HAS_POSITIONED);
      // The new box is detached until the insertion below makes it the first child of the
      // containing block, ahead of the block's content.
      ref_box = Box_NewKind28(tree, layer);
      if (!ref_box) return 0;
      Coll_TreeInsertBefore(&tree->store, containing, Links(tree, containing)->first_child,
                            ref_box);
    }
  }
  Box_SetRef(tree, root, GROUP_PLACEHOLDER, placeholder);
  Box_SetRef(tree, placeholder, 1, root);
  Box_SetRef(tree, placeholder, 2, ref_box);
  // Looks at the bits above the low four, which hold float side, relative and absolute placement.
  // BuildPositioned replaces those upper bits with PLACE_BLOCK beforehand, so a marquee that
  // cannot be built as one takes the ordinary branch here.
  bool marquee = (placement & ~15) == PLACE_MARQUEE;
  CellRef block = Box_InsertKind11(tree, root, 0,
                                   marquee ? BLOCK_CODE_POSITIONED_MARQUEE : BLOCK_CODE_POSITIONED);
  if (!block || !LinkBlock(tree, record, layout_class, block)) return 0;
  if (marquee) return block;
  if (!Lay_AssignBlockTextStyle(tree, block) || !BlinkRecord(tree, record)) return 0;
  return block;
}

// Inline edges from the element's text style: start (or end) side width in
// word 4, vertical extra in word 5.
namespace {
// The box's mark must have its text style by now, as the numbers are read from it; a box without a
// mark is left alone. Sides run top, right, bottom, left. With left margin 2, border 1 and padding
// 4 the start box gets width 7. With borders of 1, paddings of 2, ascent 12 and descent 4 the
// vertical extra is 1+1+2+2+12+4 = 22; vertical margins do not count.
void SetInlineEdges(RenderTree* tree, CellRef box, bool start) {
  CellRef mark = Box_GetRef(tree, box, 1);
  if (!mark) return;
  const int32_t* v = Box_GetStyle2(tree, mark)->value;
  int side = start ? 3 : 1;  // left or right
  int32_t width = v[S2_MARGIN_TOP + side] + v[S2_BORDER_TOP + side] + v[S2_PADDING_TOP + side];
  int32_t extra = v[S2_BORDER_TOP] + v[S2_BORDER_BOTTOM] + v[S2_PADDING_TOP] +
                  v[S2_PADDING_BOTTOM] + v[S2_ASCENT] + v[S2_DESCENT];
  Box_SetI32(tree, box, 4, width);
  Box_SetI32(tree, box, 5, extra);
}
}  // namespace

void Lay_SetInlineStartEdges(RenderTree* tree, CellRef inline_box) {
  SetInlineEdges(tree, inline_box, true);
}

void Lay_SetInlineEndEdges(RenderTree* tree, CellRef inline_end) {
  SetInlineEdges(tree, inline_end, false);
}

namespace {
// Shared by all trees and read when an inline element opens, so a change affects elements opened
// afterwards. Lay_CloseElementBox does not read it: it goes by whether FLOW_SHOWN is set on the
// mark.
bool g_plain_by_content = true;
}  // namespace

void Lay_SetPlainInlinesByContent(int on) { g_plain_by_content = on != 0; }

// An inline element is plain when leaving out its start and end boxes changes nothing on the line:
// no focus decoration, no margin, border or padding on any side, none of the vertical alignments
// listed below, and no background colour or image. Both style records must already be on the mark;
// without them the answer is false and the element gets boxes.
bool Lay_IsPlainInline(const RenderTree* tree, CellRef element) {
  CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!mark || KindOf(tree, mark) != BOX_KIND_FLOW || !Box_GetRef(tree, mark, FLOW_STYLE2) ||
      !Box_GetRef(tree, mark, FLOW_STYLE3))
    return false;
  if (static_cast<uint32_t>(Box_GetI32(tree, mark, MARK_DECORATION)) & (DECO_FOCUS | DECO_FOCUSED_LINK))
    return false;
  RenderTree* styles = const_cast<RenderTree*>(tree);  // the readers take the tree as writable
  const int32_t* t = Box_GetStyle2(styles, mark)->value;
  for (int side = 0; side < 4; ++side) {
    // A negative margin counts as well, since the test is for anything other than 0: a margin of
    // -3 moves the neighbouring items just as 3 does.
    if (t[S2_MARGIN_TOP + side] != 0 || t[S2_BORDER_TOP + side] != 0 ||
        t[S2_PADDING_TOP + side] != 0)
      return false;
  }
  switch (t[S2_VALIGN]) {
    case CSS_KW_SUB: case CSS_KW_SUPER: case CSS_KW_MIDDLE: case CSS_KW_TEXT_TOP:
    case CSS_KW_TEXT_BOTTOM: case CSS_KW_TOP: case CSS_KW_BOTTOM: case CSS_CODE_VALUE:
      return false;
    default:
      break;
  }
  const int32_t* p = Box_GetStyle3(styles, mark)->value;
  return static_cast<uint32_t>(p[SB_COLOR]) == static_cast<uint32_t>(STYLE_COLOR_NONE) &&
         p[SB_IMAGE] == 0;
}

CellRef Lay_InlineContentBox(const RenderTree* tree, CellRef element, bool last) {
  // Applies to an inline element that has no box of its own yet; for others the answer is 0. Looks
  // for the first or last box that its content has put into the tree, passing through inner
  // elements that are shown without boxes.
  if (!element || KindOf(tree, element) != BOX_KIND_ELEMENT || ClassOf(tree, element) != LC_INLINE)
    return 0;
  CellRef own = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!own || KindOf(tree, own) != BOX_KIND_FLOW || Box_GetRef(tree, own, FLOW_SHOWN)) return 0;
  // A walk, not a recursion: a chain of unclosed elements is thousands deep.
  CellRef found = 0;
  CellRef at = Links(tree, element)->first_child;
  while (at) {
    CellRef box = 0;
    bool descend = false;
    const uint32_t kind = KindOf(tree, at);
    // A text record names its run in word 1. That is 0 if no run was made for it, and then the
    // walk goes on to the next record.
    if (kind == BOX_KIND_TEXT_RECORD) {
      box = Box_GetRef(tree, at, 1);
    } else if (kind == BOX_KIND_ELEMENT) {
      CellRef principal = Box_GetRef(tree, at, ELEM_PRINCIPAL);
      // A principal box that is not a mark, such as a block, stands for the whole inner element,
      // so the walk takes it and does not go inside.
      if (principal && KindOf(tree, principal) != BOX_KIND_FLOW) {
        box = principal;
      } else if (principal) {
        box = Box_GetRef(tree, principal, FLOW_SHOWN);
        // An inner element with boxes ends at its end box, so that one is the last content. Before
        // the inner element is closed there is no end box, and its start box has to serve.
        if (box && last && KindOf(tree, box) == BOX_KIND_INLINE_BOX) {
          if (CellRef end = Box_GetRef(tree, box, INLINE_END)) box = end;
        }
        // Goes inside when the inner element is itself shown by its content alone; its content
        // then stands directly on the lines of the outer one.
        descend = !box && ClassOf(tree, at) == LC_INLINE;
      }
    }
    // The search for the first box stops at once. The search for the last one has to go through
    // the whole subtree, replacing its answer as it finds later boxes.
    if (box) {
      if (!last) return box;
      found = box;
    }
    if (descend && Links(tree, at)->first_child) {
      at = Links(tree, at)->first_child;
      continue;
    }
    while (at && at != element && !Links(tree, at)->next) at = Links(tree, at)->parent;
    // The climb above stops at an ancestor that has a next sibling or at the starting element. In
    // the second case the walk ends, so it does not stray into what follows the element.
    at = at && at != element ? Links(tree, at)->next : 0;
  }
  return found;
}

// Gives start and end boxes to an inline element that was shown by its content alone. A nonzero
// container and ref say where the end box goes, as when the element is being closed; with
// container 0 it goes right after the last content. An element without content gets both boxes at
// the given place, or none if container is 0. Doing nothing, as for an element that already has
// boxes, also answers 1.
int Lay_GiveInlineBoxes(RenderTree* tree, CellRef element, CellRef container, CellRef ref) {
  CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!mark || KindOf(tree, mark) != BOX_KIND_FLOW || Box_GetRef(tree, mark, FLOW_SHOWN)) return 1;
  CellRef first = Lay_InlineContentBox(tree, element, false);
  CellRef last = 0;
  CellRef start_in = container, start_ref = ref, end_in = container, end_ref = ref;
  if (first) {
    last = Lay_InlineContentBox(tree, element, true);
    start_in = Links(tree, first)->parent;
    start_ref = first;
    if (!container) {
      // Taken now, before anything is inserted, so the place after the last content is fixed by
      // that content and not by the new boxes.
      end_in = last ? Links(tree, last)->parent : 0;
      end_ref = last ? Links(tree, last)->next : 0;
    }
  }
  // Content that begins or ends with a block: the start box goes on a line
  // before that block and the end box on a line after it, where a build
  // with boxes puts them (in the line container beside the block, or a new
  // one). Anything else outside the lines (a float's or a positioned
  // element's box) leaves the element shown by itself.
  auto lines_at = [tree](CellRef in, CellRef content) {
    if (!in) return false;
    const uint32_t kind = KindOf(tree, in);
    return kind == BOX_KIND_CONTAINER ||
           (kind == BOX_KIND_BLOCK && content && KindOf(tree, content) == BOX_KIND_BLOCK);
  };
  // Both ends are checked before either box is made, so an element is not left with a start box
  // and no end box because of where its content lies.
  if (!lines_at(start_in, first) || !lines_at(end_in, last)) return 1;
  // The content starts with a block, so there is no line at that point. The line container just
  // before the block is reused if there is one, with the start box at its end (ref 0); otherwise a
  // new container is made before the block.
  if (KindOf(tree, start_in) == BOX_KIND_BLOCK) {
    CellRef before = Coll_TreePrevSibling(&tree->store, first);
    start_in = before && KindOf(tree, before) == BOX_KIND_CONTAINER
                   ? before
                   : Box_InsertKind19(tree, start_in, first);
    if (!start_in) return 0;
    start_ref = 0;
  }
  // The mirror case at the end: a line container right after the block takes the end box as its
  // first item, so it precedes what is already on that line. Otherwise a new container goes
  // between the block and whatever follows it.
  if (KindOf(tree, end_in) == BOX_KIND_BLOCK) {
    if (end_ref && KindOf(tree, end_ref) == BOX_KIND_CONTAINER) {
      end_in = end_ref;
      end_ref = Links(tree, end_in)->first_child;
    } else {
      end_in = Box_InsertKind19(tree, end_in, end_ref);
      if (!end_in) return 0;
      end_ref = 0;
    }
  }
  CellRef box = Box_InsertKind30(tree, start_in, start_ref, mark);
  if (!box) return 0;
  // From here on the element counts as having boxes, so a second call returns at the test at the
  // top.
  Box_SetRef(tree, mark, FLOW_SHOWN, box);
  Lay_SetInlineStartEdges(tree, box);
  // When the element has no content, both boxes go before the same item. Inserting the start box
  // first is what gives the order start, end.
  CellRef end = Box_InsertKind31(tree, end_in, end_ref, mark);
  if (!end) return 0;
  Lay_SetInlineEndEdges(tree, end);
  return 1;
}

namespace {

// Makes a mark for the element, tied to its parent's mark, and styles it before deciding whether
// it needs boxes, because both the decision and the edge widths are read from that style. `boxed`
// forces boxes, for links and for elements that are not placed plainly inline. The end box is
// added later by Lay_CloseElementBox.
int BuildInline(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
                bool boxed) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  CellRef mark = Box_InsertKind20(tree, at.mark, 0);
  if (!mark) return 0;
  Box_LinkElement(tree, element, LC_INLINE, mark);
  if (!Lay_StyleInlineBox(tree, element)) return 0;
  // A plain element is shown by its content alone: a long run of nested
  // ones costs no boxes (an element without content gets them at its end).
  if (g_plain_by_content && !boxed && Lay_IsPlainInline(tree, element))
    return BlinkRecord(tree, element);
  CellRef box = Box_InsertKind30(tree, at.container, at.ref, mark);
  if (!box) return 0;
  Box_SetRef(tree, mark, FLOW_SHOWN, box);
  Lay_SetInlineStartEdges(tree, box);
  return BlinkRecord(tree, element);
}

// Whether an element's own content certainly shows ink on its lines: text
// other than white space, replaced content, or an inner element shown
// without boxes (which had such content itself). Lines that hold nothing
// but white space and empty elements are measured by what ends them (a
// last text piece counts, an element's edge does not), so an element
// without such content keeps its boxes.
bool HasInk(const RenderTree* tree, CellRef element) {
  const char* text = tree->document && tree->document->textBuffer ? Doc_TextBase(tree->document) : nullptr;
  const int32_t size = text ? Mem_BufferSize(tree->document->textBuffer) : 0;
  for (CellRef c = Links(tree, element)->first_child; c; c = Links(tree, c)->next) {
    const uint32_t kind = KindOf(tree, c);
    // Word 1 serves both kinds of child: a text record's run and an element's principal box. A
    // child without either shows nothing and is passed over.
    CellRef first = Box_GetRef(tree, c, 1);
    if (!first) continue;
    if (kind == BOX_KIND_TEXT_RECORD) {
      if (KindOf(tree, first) != BOX_KIND_TEXT_RUN) continue;
      const uint32_t sub = Box_Type(tree, first)->subkind;
      if (sub == 1) return true;  // no-break spaces
      // Soft hyphens (subkind 2) do not count as ink, and without a text buffer an ordinary run
      // cannot be examined, so it does not count either.
      if (sub != 0 || !text) continue;
      // A run's words: its mark, then its text's offset and length.
      const int32_t start = Box_GetI32(tree, first, 2);
      const int32_t length = Box_GetI32(tree, first, 3);
      // A run that does not lie within the buffer is skipped. The length is compared with size -
      // start, not start + length with size, so the sum cannot overflow: with size 100 and start
      // 90, a length of 20 exceeds the 10 bytes left.
      if (start < 0 || length < 0 || start > size || length > size - start) continue;
      for (int32_t i = 0; i < length; ++i) {
        const char b = text[start + i];
        if (b != ' ' && b != '\t' && b != '\n' && b != '\r' && b != '\f') return true;
      }
    } else if (kind == BOX_KIND_ELEMENT && KindOf(tree, first) == BOX_KIND_FLOW) {
      CellRef shown = Box_GetRef(tree, first, FLOW_SHOWN);
      // An inner element that is shown by something other than an inline box, such as an
      // inline-block, counts. One with an inline box does not, even if it holds text, so the outer
      // element then gets boxes too. One without any box counts if it is inline, for it would have
      // been given boxes at its own end had it lacked ink.
      if (shown ? KindOf(tree, shown) != BOX_KIND_INLINE_BOX : ClassOf(tree, c) == LC_INLINE)
        return true;
    }
  }
  return false;
}

// The box is made and linked before styling, as Lay_StyleBlockBox finds it through the element.
// The same order holds in the float, positioned and list item builders.
int BuildBlock(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
               int32_t placement) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  return Lay_AddBlockBoxes(tree, parent, cursor, element, placement, LC_BLOCK) &&
         Lay_StyleBlockBox(tree, element);
}

int BuildFloat(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
               int32_t placement) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  CellRef block = Lay_AddFloatBoxes(tree, parent, cursor, element, placement, LC_FLOAT);
  if (!block || !Lay_StyleBlockBox(tree, element)) return 0;
  // Comes after styling, so that the size is worked out from the edges and widths the style has
  // put on the block.
  Box_ComputeInnerSize(tree, block);
  return 1;
}

int BuildPositioned(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                    CellRef element, int32_t placement) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  // Clears bits 4 to 7 and puts the block code there, keeping side, relative and absolute bits:
  // 168 becomes 8 plus PLACE_BLOCK and 172 becomes 12 plus PLACE_BLOCK. Without this,
  // Lay_AddPositionedBoxes would take a marquee code that landed here for a real marquee.
  CellRef block = Lay_AddPositionedBoxes(tree, parent, cursor, element, (placement & ~0xF0) | PLACE_BLOCK,
                                         LC_POSITIONED);
  if (!block || !Lay_StylePositionedBlock(tree, element)) return 0;
  Box_ComputeInnerSize(tree, block);
  return 1;
}

// An inline-block (the button builder): a mark and an InlineBlockBox in the
// line, and a flow of its own before the line's container, in a float layer.
int BuildInlineBlock(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                     CellRef element) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  CellRef mark = Box_InsertKind20(tree, at.mark, 0);
  CellRef box = mark ? Box_InsertKind34(tree, at.container, at.ref) : 0;
  if (!box) return 0;
  CellRef layer = Box_FindEnclosingLayer(tree, at.container);
  CellRef float_layer = layer ? Box_InsertKind4(tree, layer, element, CursorRecord(cursor) == 0) : 0;
  if (!float_layer) return 0;
  // The flow goes just before the line container, in the same parent, as a float's does.
  // Lay_MoveInlineItems recognises it by that shared parent and moves it along with the box in the
  // line.
  CellRef root = Box_InsertKind8Group(tree, Links(tree, at.container)->parent, at.container);
  CellRef block = root ? Box_InsertKind11(tree, root, 0, BLOCK_CODE_INLINE_BLOCK) : 0;
  if (!block) return 0;
  Box_SetRef(tree, float_layer, LAYER_GROUP, root);
  Box_SetI32(tree, root, GROUP_TYPE, FLOW_INLINE_BLOCK);
  Box_SetRef(tree, root, GROUP_LAYER, float_layer);
  Box_SetRef(tree, root, GROUP_CONTAINING, at.container);
  Box_SetRef(tree, root, GROUP_PLACEHOLDER, box);
  // The box in the line names its mark in word 1 and its flow in word 10, where
  // Lay_MoveInlineItems looks for it. The mark names the element and the box, because the element
  // itself gets linked to the block, not to the mark.
  Box_SetRef(tree, box, 1, mark);
  Box_SetRef(tree, box, 10, root);
  Box_SetRef(tree, mark, FLOW_ELEMENT, element);
  Box_SetRef(tree, mark, FLOW_SHOWN, box);
  if (!LinkBlock(tree, element, LC_INLINE_BLOCK, block)) return 0;
  if (!Lay_AssignBlockTextStyle(tree, block) || !Lay_StyleBlockBox(tree, element) ||
      !Lay_StyleInlineBlockMark(tree, element) || !BlinkRecord(tree, element))
    return 0;
  Box_ComputeInnerSize(tree, block);
  return 1;
}

// List-style values of an element's computed block.
struct ListStyle {
  int32_t type;
  int32_t position;
  StrAtom image;
};

ListStyle ReadListStyle(RenderTree* tree, CellRef element) {
  // The answer for a tree without declarations: no marker type and no image, which makes
  // BuildListItem leave out the marker.
  ListStyle style = {CSS_KW_NONE, CSS_KW_OUTSIDE, nullptr};
  if (!tree->declarations) return style;
  CellRef ref = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  DeclIterator it;
  Css_DeclIterBegin(&it, &ref, tree->declarations);
  style.type = Css_GetListStyleType(&it);
  style.position = Css_GetListStylePosition(&it);
  style.image = Css_GetListStyleImage(&it);
  Css_DeclIterEnd(&it);
  return style;
}

// Builds the item as a block, then puts a marker on the item's own first line. The item is the
// parent in the second search and has no content yet, so appending the marker makes it the first
// item there. Type none without an image gives no marker; with an image the marker is made
// whatever the type.
int BuildListItem(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
                  int32_t placement, int32_t ordinal) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  if (!Lay_AddBlockBoxes(tree, parent, cursor, element, placement, LC_LIST_ITEM) ||
      !Lay_StyleBlockBox(tree, element))
    return 0;
  InlinePoint at;
  if (!FindInlinePoint(tree, element, nullptr, &at)) return 0;
  CellRef mark = Box_InsertKind20(tree, at.mark, 0);
  if (!mark) return 0;
  ListStyle list = ReadListStyle(tree, element);
  CellRef use = 0;
  // This call answers 0 for success, the reverse of the builders around it. Its result goes to
  // `use`, which the image marker takes over.
  if (list.image && Lay_UpdateImageUse(tree, element, list.image, LAY_IMAGE_LIST, &use) != 0)
    return 0;
  if (list.type == CSS_KW_NONE && !use) return 1;
  CellRef marker =
      use ? Box_InsertKind36(tree, at.container, 0, static_cast<int32_t>(mark),
                             static_cast<uint16_t>(list.type),
                             static_cast<uint16_t>(list.position), ordinal, use)
          : Box_InsertKind35(tree, at.container, 0, static_cast<int32_t>(mark),
                             static_cast<uint16_t>(list.type),
                             static_cast<uint16_t>(list.position), ordinal);
  if (!marker) {
    // No marker was made to hold the image use, so it has to be given back here.
    Lay_ReleaseImageUse(tree, use);
    return 0;
  }
  Box_SetRef(tree, mark, FLOW_ELEMENT, element);
  Box_SetRef(tree, mark, FLOW_SHOWN, marker);
  return Lay_StyleListItemMarker(tree, element, mark);
}

// A marquee: an outer block (in flow, or positioned) holding the MarqueeBox,
// its flow and the content block the element is linked to.
int BuildMarquee(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
                 int32_t placement, CellRef dom_node, const BoxWord* parameters) {
  if (Lay_IsInTablePart(tree, parent)) return 1;
  bool positioned = (placement & PLACE_ABSOLUTE) != 0;
  CellRef outer;
  if (positioned) {
    outer = Lay_AddPositionedBoxes(tree, parent, cursor, element, placement,
                                   LC_MARQUEE_POSITIONED);
  } else {
    CellRef holder = 0, ref = 0;
    if (!Box_FindBlockInsertionPoint(tree, parent, cursor, &holder, &ref)) return 0;
    outer = Box_InsertKind11(tree, holder, ref, BLOCK_CODE_MARQUEE);
    if (outer && IsRelative(placement)) OrWord(tree, outer, BLOCK_FLAGS, BLOCK_RELATIVE);
    if (outer && !LinkBlock(tree, element, LC_MARQUEE, outer)) return 0;
  }
  if (!outer) return 0;
  // The words before MARQUEE_STYLE stay 0 even when parameters are given, so a caller's values
  // there have no effect. Without parameters the scroll amount is the one word that is not 0.
  BoxWord words[MARQUEE_PARAMETER_WORDS] = {};
  if (parameters) {
    for (int i = MARQUEE_STYLE; i < MARQUEE_PARAMETER_WORDS; ++i) words[i] = parameters[i];
  } else {
    words[MARQUEE_SCROLL_AMOUNT] = MARQUEE_DEFAULT_SCROLL_AMOUNT;
  }
  CellRef marquee = Box_InsertKind39(tree, outer, 0, words);
  CellRef root = marquee ? Box_AddKind8Group(tree, marquee) : 0;
  if (!root) return 0;
  Box_SetI32(tree, root, GROUP_TYPE, FLOW_MARQUEE);
  CellRef content = Box_InsertKind11(tree, root, 0, BLOCK_CODE_MARQUEE_CONTENT);
  if (!content) return 0;
  // The element moves to the content block; the outer block keeps it in
  // its word 3.
  uint8_t layout_class = positioned ? LC_MARQUEE_POSITIONED : LC_MARQUEE;
  // A second link, after the one made with the outer block, so ELEM_PRINCIPAL now names the
  // content block. Lay_CloseElementBox depends on that when it climbs from the principal box to
  // the MarqueeBox.
  if (!LinkBlock(tree, element, layout_class, content)) return 0;
  Box_SetRef(tree, outer, BLOCK_ELEMENT, element);
  if (!Lay_StyleMarquee(tree, element) || !Lay_AssignBlockTextStyle(tree, content)) return 0;
  Box_ComputeInnerSize(tree, content);
  const LayoutServices* services = Lay_BoxServices();
  CellRef marquee_record = services->marqueeRecord(tree, element, dom_node);
  if (!marquee_record) return 0;
  Box_SetRef(tree, marquee, MARQUEE_RECORD, marquee_record);
  return BlinkRecord(tree, element);
}

// A marquee needs its DOM node and the service that makes its record. Callers that pass no node,
// such as Lay_OpenElementBoxWithOrdinal, therefore get an ordinary block in its place.
bool CanBuildMarquees(CellRef dom_node) {
  const LayoutServices* services = Lay_BoxServices();
  return dom_node && services && services->marqueeRecord;
}

// Builds an element by its placement code.
int BuildByPlacement(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                     CellRef element, int32_t placement, int32_t ordinal,
                     CellRef dom_node = 0, bool keep_boxes = false) {
  switch (placement) {
    case 0: case 4:
      return BuildInline(tree, parent, cursor, element, placement == 4 || keep_boxes);
    case 160: case 164:
    case 168: case 172:
      if (CanBuildMarquees(dom_node))
        return BuildMarquee(tree, parent, cursor, element, placement, dom_node, nullptr);
      // Without marquee support the element keeps its content: 168 and 172 become positioned
      // blocks, 160 and 164 blocks in flow.
      if (placement >= 168) return BuildPositioned(tree, parent, cursor, element, placement);
      return BuildBlock(tree, parent, cursor, element, (placement & ~0xF0) | PLACE_BLOCK);
    case 16: case 20:
      return BuildBlock(tree, parent, cursor, element, placement);
    case 17: case 18: case 21: case 22:
      return BuildFloat(tree, parent, cursor, element, placement);
    case 24: case 28:
      return BuildPositioned(tree, parent, cursor, element, placement);
    case 48: case 52:
      return BuildListItem(tree, parent, cursor, element, placement, ordinal);
    default:
      return 1;
  }
}

// The placements last read, kept for the next element of the same computed
// block: a run of alike elements (a chain of unclosed ones, the links of a
// paragraph, a table's cells) reads display, float and position once. A few
// blocks are kept at once, as a row's cells alternate with the row and with
// cells of another block (an aligned one between plain ones). The block is
// unchanged while the element it was read for still names it and no element
// was freed or given other declarations since (elements hold counted
// references to their blocks, and each such change moves the element
// epoch), so the block was never freed and made again at its reference.
struct PlacementMemo {
  const RenderTree* tree = nullptr;  // null: nothing kept
  uint64_t epoch = 0;                // Box_ElementEpoch when kept
  CellRef element = 0;               // the last element placed by it
  CellRef block = 0;                 // its computed declarations
  const LayoutHooks* hooks = nullptr;
  const LayoutSettings* settings = nullptr;
  LayoutStyleReader reader = nullptr;  // the settings' position reader
  int positioning_off = 0;
  int32_t placement = 0;
};
constexpr int kPlacementMemos = 4;
// One set of entries for each thread, so reading and replacing them needs no lock.
thread_local PlacementMemo g_placement_memos[kPlacementMemos];
thread_local int g_placement_next = 0;  // the entry replaced next

// Answers from a kept entry only if everything the placement was read under is the same: tree,
// computed block, epoch, hooks, settings, reader and the positioning switch. An element without a
// computed block is read afresh each time.
int32_t PlacementOf(RenderTree* tree, CellRef element) {
  const CellRef block = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  const LayoutHooks* hooks = Box_LayoutHooks();
  const LayoutSettings* settings = tree->settings;
  const LayoutStyleReader reader = settings ? settings->positionReader : nullptr;
  const int off = hooks && hooks->positioningOff ? hooks->positioningOff(tree) : 0;
  const uint64_t epoch = Box_ElementEpoch();
  for (PlacementMemo& memo : g_placement_memos) {
    // The epoch is compared before the kept element is read: a changed
    // epoch may mean it is gone.
    if (block && memo.block == block && memo.tree == tree && memo.epoch == epoch &&
        memo.hooks == hooks && memo.settings == settings && memo.reader == reader &&
        memo.positioning_off == off &&
        Box_GetRef(tree, memo.element, ELEM_STYLE_SECOND) == block) {
      // The entry now rests on the newest element, so the next comparison checks one that was just
      // placed and not an older one whose declarations may differ by then.
      memo.element = element;
      return memo.placement;
    }
  }
  const int32_t placement = Box_PlacementFlags(tree, element);
  // Entries are replaced in turn, regardless of which was used last: the fifth miss overwrites the
  // first entry.
  g_placement_memos[g_placement_next] =
      PlacementMemo{tree, epoch, element, block, hooks, settings, reader, off, placement};
  g_placement_next = (g_placement_next + 1) % kPlacementMemos;
  return placement;
}

// Record, style and placement of an element start: 1 with *placement set,
// or 1 with PLACE_NOTHING when nothing is to be built, 0 on failure.
int BeginElement(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                 CellRef* record, int32_t* placement) {
  *placement = PLACE_NOTHING;
  // The record is made whether or not boxes follow, so the element tree stays complete and later
  // children have a parent to hang from.
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  SetClass(tree, *record, LC_NONE);
  // A parent without a principal box shows nothing, so neither does this element. Its style is not
  // even computed, and as its own principal stays 0 the same holds for its descendants.
  if (!parent || Box_GetRef(tree, parent, ELEM_PRINCIPAL) == 0) return 1;
  if (!ComputeStyle(tree, *record)) return 0;
  *placement = PlacementOf(tree, *record);
  return 1;
}

}  // namespace

int Lay_OpenElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef dom_node, CellRef style, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  return BuildByPlacement(tree, parent, cursor, *record, placement, 1, dom_node);
}

int Lay_OpenLinkElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           CellRef dom_node, CellRef style, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  // Keeps the boxes of a link even when it is plain, so a link placed inline has a start box from
  // the moment it opens.
  return BuildByPlacement(tree, parent, cursor, *record, placement, 1, dom_node, true);
}

// Opens an element as a marquee whatever display its style computed to, unless nothing is to be
// built at all. `parameters`, if given, must have MARQUEE_PARAMETER_WORDS words.
int Lay_OpenMarqueeBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                       CellRef dom_node, CellRef style, const BoxWord* parameters,
                       CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  if (placement == PLACE_NOTHING) return 1;
  // Keeps the low four bits of the computed placement under the marquee code: a block with
  // relative placement, 20, gives 164, and a positioned one, 24, gives 168.
  placement = PLACE_MARQUEE | (placement & 15);
  if (!CanBuildMarquees(dom_node)) return BuildByPlacement(tree, parent, cursor, *record, placement, 1);
  return BuildMarquee(tree, parent, cursor, *record, placement, dom_node, parameters);
}

int Lay_OpenElementBoxWithOrdinal(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                                  CellRef style, int32_t ordinal, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  return BuildByPlacement(tree, parent, cursor, *record, placement, ordinal);
}

int Lay_OpenBlockElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                            CellRef style, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  if (placement == PLACE_NOTHING) return 1;
  // Built as a block in flow whatever its style says: float and absolute bits are dropped and just
  // the relative bit is carried over.
  return BuildBlock(tree, parent, cursor, *record, PLACE_BLOCK | (placement & PLACE_RELATIVE));
}

int Lay_OpenInlineElementBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                             CellRef style, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  if (placement == PLACE_NOTHING) return 1;
  // Built inline whatever its placement: only an element placed inline may
  // be shown without boxes.
  return BuildInline(tree, parent, cursor, *record, placement != 0);
}

// A button floats or is positioned if its style says so; any other placement that shows it, a
// block's included, makes it an inline-block.
int Lay_OpenButtonBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef style, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  int built;
  switch (placement) {
    case PLACE_NOTHING:
      return 1;
    case 17: case 18: case 21: case 22:
      built = BuildFloat(tree, parent, cursor, *record, placement);
      break;
    case 24: case 28:
      built = BuildPositioned(tree, parent, cursor, *record, placement);
      break;
    default:
      built = BuildInlineBlock(tree, parent, cursor, *record);
      break;
  }
  CellRef box = Box_GetRef(tree, *record, ELEM_PRINCIPAL);
  // The builders also answer success when the parent is a table part and no box was made, so the
  // principal box has to be tested before flagging it.
  if (built && box) OrWord(tree, box, BLOCK_FLAGS, BLOCK_BUTTON);
  return built;
}

int Lay_OpenRuleBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                    CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  if (placement == PLACE_NOTHING) return 1;
  // Everything that does not float goes to BuildBlock, positioned placements too. There the
  // placement is read just for the relative flag, so such a rule stays in flow.
  bool floating = placement == 17 || placement == 18 || placement == 21 || placement == 22;
  int built = floating ? BuildFloat(tree, parent, cursor, *record, placement)
                       : BuildBlock(tree, parent, cursor, *record, placement);
  CellRef box = Box_GetRef(tree, *record, ELEM_PRINCIPAL);
  if (built && box) OrWord(tree, box, BLOCK_FLAGS, BLOCK_BESIDE_FLOATS);
  return built;
}

// Builds boxes for a record that already exists, appending at the end of its parent's content
// since there is no cursor. Answers the block, or 0 on failure, when the parent is not an element,
// and also when the boxes built have something other than a block as principal.
CellRef Lay_OpenElementForPlacement(RenderTree* tree, CellRef record, int32_t placement) {
  CellRef parent = Links(tree, record)->parent;
  if (!parent || KindOf(tree, parent) != BOX_KIND_ELEMENT) return 0;
  // The render tree asks this for the body, whose box it takes for a block:
  // an inline body is built as a block.
  if (placement == PLACE_INLINE || placement == PLACE_RELATIVE) placement |= PLACE_BLOCK;
  if (!BuildByPlacement(tree, parent, nullptr, record, placement, 1)) return 0;
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  return box && KindOf(tree, box) == BOX_KIND_BLOCK ? box : 0;
}

// Finishes an element after its content is in: an inline one gets its end box, a marquee reports
// the end of its content, and the last line container of a block is flagged. An element that got
// no boxes needs nothing.
int Lay_CloseElementBox(RenderTree* tree, const LayoutCursor* cursor, CellRef record) {
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  if (!box) return 1;
  if (KindOf(tree, box) == BOX_KIND_FLOW) {
    if (ClassOf(tree, record) != LC_INLINE) return 1;
    // The place is searched from the parent, not the element, so the end box lands after the
    // content just built.
    InlinePoint at;
    CellRef parent = Links(tree, record)->parent;
    if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
    if (!Box_GetRef(tree, box, FLOW_SHOWN)) {
      // Shown without boxes: one without ink of its own gets them here,
      // before its end (after all its content), and before its first
      // content, as if built with them.
      if (HasInk(tree, record)) return 1;
      return Lay_GiveInlineBoxes(tree, record, at.container, at.ref);
    }
    // The start box was made when the element opened, so the end box alone is missing. Its edge is
    // read from the same mark, on the right side this time.
    CellRef end = Box_InsertKind31(tree, at.container, at.ref, box);
    if (!end) return 0;
    Lay_SetInlineEndEdges(tree, end);
    return 1;
  }
  uint8_t layout_class = ClassOf(tree, record);
  if (layout_class == LC_MARQUEE || layout_class == LC_MARQUEE_POSITIONED) {
    // content block -> its flow -> the MarqueeBox
    CellRef root = Links(tree, box)->parent;
    CellRef marquee = root ? Links(tree, root)->parent : 0;
    const LayoutServices* services = Lay_BoxServices();
    if (marquee && KindOf(tree, marquee) == LAY_KIND_MARQUEE && services &&
        services->endMarqueeContent)
      services->endMarqueeContent(tree, Box_GetRef(tree, marquee, MARQUEE_RECORD));
  }
  // When the block's content ends in lines, the container holding them is marked as ended by a
  // block edge. Lay_MoveInlineItems carries this flag over when it moves the tail of a container.
  CellRef last = Coll_TreeLastChild(&tree->store, box);
  if (last && KindOf(tree, last) == BOX_KIND_CONTAINER)
    OrWord(tree, last, CONT_FLAGS, CONT_BLOCK_FOLLOWS);
  return 1;
}

// Table parts.
namespace {

// The TableBox of a table element: the last child of its wrapper, which is
// the element's box, or the last child of its float or positioned block.
CellRef TableBoxOf(const RenderTree* tree, CellRef table_element) {
  CellRef box = Box_GetRef(tree, table_element, ELEM_PRINCIPAL);
  if (!box || KindOf(tree, box) != BOX_KIND_BLOCK) return 0;
  if (Box_GetI32(tree, box, BLOCK_CODE) != BLOCK_CODE_TABLE) box = Coll_TreeLastChild(&tree->store, box);
  CellRef table = box ? Coll_TreeLastChild(&tree->store, box) : 0;
  return table && KindOf(tree, table) == BOX_KIND_TABLE ? table : 0;
}

CellRef ParentRecord(const RenderTree* tree, CellRef record) {
  CellRef parent = record ? Links(tree, record)->parent : 0;
  return parent && KindOf(tree, parent) == BOX_KIND_ELEMENT ? parent : 0;
}

// The table element above a caption's, row group's or column group's parent.
CellRef TableElementFor(const RenderTree* tree, CellRef parent) {
  // Climbs as many levels as the parent lies below the table: none from the table, one from a row
  // group, two from a row. Other parents give 0.
  switch (ClassOf(tree, parent)) {
    case LC_TABLE: case LC_TABLE_FLOAT: case LC_TABLE_POSITIONED:
      return parent;
    case LC_ROW_GROUP:
      return ParentRecord(tree, parent);
    case LC_ROW:
      return ParentRecord(tree, ParentRecord(tree, parent));
    default:
      return 0;
  }
}

// The box new parts go before inside `holder`: the cursor's box when it is
// one of holder's children, else 0 (the end).
CellRef PartRef(const RenderTree* tree, CellRef holder, const LayoutCursor* cursor) {
  CellRef at = cursor ? static_cast<CellRef>(cursor->next) : 0;
  return at && Links(tree, at)->parent == holder ? at : 0;
}

// Order key of a table's direct part: captions 0, column groups 1, row
// groups their section order.
int32_t PartOrder(const RenderTree* tree, CellRef part) {
  switch (KindOf(tree, part)) {
    case LAY_KIND_CAPTION: return 0;
    case LAY_KIND_COLUMN_GROUP: return 1;
    case LAY_KIND_ROW_GROUP: return Box_GetI32(tree, part, 1);
    default: return 0;
  }
}

// Moves a new part to just after the nearest earlier sibling whose key is
// not greater than its own, or to the first place.
void OrderPart(RenderTree* tree, CellRef table, CellRef part) {
  int32_t own = PartOrder(tree, part);
  CellRef at = Coll_TreePrevSibling(&tree->store, part);
  while (at && PartOrder(tree, at) > own) at = Coll_TreePrevSibling(&tree->store, at);
  if (at) {
    Coll_TreeInsertAfter(&tree->store, table, at, part);
  } else {
    Coll_TreeInsertBefore(&tree->store, table, Links(tree, table)->first_child, part);
  }
}

// Table part start: the record, its style and placement; false when
// nothing is to be built (placement none, or the parent has no box).
int BeginPart(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
              CellRef* record, bool* build) {
  int32_t placement;
  *build = false;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  *build = placement != PLACE_NOTHING;
  return 1;
}

// A part that hangs directly from its table (row and column groups): the
// record, and in *table the TableBox, 0 when nothing is to be built.
int BeginTableChild(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                    CellRef* record, CellRef* table) {
  bool build;
  *table = 0;
  if (!BeginPart(tree, parent, cursor, style, record, &build)) return 0;
  uint8_t parent_class = parent ? ClassOf(tree, parent) : 0;
  // The range test depends on the three table classes being numbered next to one another, with
  // LC_TABLE first and LC_TABLE_POSITIONED last.
  if (build && parent_class >= LC_TABLE && parent_class <= LC_TABLE_POSITIONED)
    *table = TableBoxOf(tree, parent);
  return 1;
}

// A flow of the table's own (caption, cell) under `holder` with a content
// block linked to the element.
CellRef AddOwnFlow(RenderTree* tree, CellRef holder, CellRef element, uint8_t layout_class,
                   int32_t code) {
  CellRef root = Box_AddKind8Group(tree, holder);
  CellRef block = root ? Box_InsertKind11(tree, root, 0, code) : 0;
  if (!block || !LinkBlock(tree, element, layout_class, block)) return 0;
  return block;
}

}  // namespace

// In flow the element's principal box is the wrapper with the TableBox inside. A floating or
// positioned table has one more block around the wrapper, and that one is the principal.
// TableBoxOf relies on both shapes and on the TableBox being the wrapper's last child.
int Lay_OpenTableBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                     const TableAttributes* attributes, CellRef* record) {
  int32_t placement;
  if (!BeginElement(tree, parent, cursor, style, record, &placement)) return 0;
  if (placement == PLACE_NOTHING || Lay_IsInTablePart(tree, parent)) return 1;
  CellRef wrapper = 0;
  CellRef sized_by_table = 0;  // the float or positioned block above the wrapper
  switch (placement) {
    case 0: case 4: case 16: case 20:
      wrapper = AddBlockWithCode(tree, parent, cursor, *record, placement, LC_TABLE,
                                 BLOCK_CODE_TABLE);
      if (!wrapper) return 0;
      break;
    case 17: case 18: case 21: case 22:
    case 24: case 28: {
      // Within this case the codes are 17, 18, 21, 22, 24 and 28, so being below 24 singles out
      // the floats.
      bool floating = placement < 24;
      CellRef outer = floating
                          ? Lay_AddFloatBoxes(tree, parent, cursor, *record, placement, LC_TABLE_FLOAT)
                          : Lay_AddPositionedBoxes(tree, parent, cursor, *record, placement,
                                                   LC_TABLE_POSITIONED);
      if (!outer) return 0;
      wrapper = Box_InsertKind11(tree, outer, 0, BLOCK_CODE_TABLE);
      if (!wrapper) return 0;
      // Width, margins and edges of the element belong to the outer block here, so it is styled as
      // a float or positioned block. The wrapper and table get theirs from Lay_StyleTable further
      // down.
      if (!(floating ? Lay_StyleBlockBox(tree, *record) : Lay_StylePositionedBlock(tree, *record)))
        return 0;
      Box_ComputeInnerSize(tree, outer);
      sized_by_table = outer;
      break;
    }
    default:
      return 1;
  }
  CellRef table = Box_InsertKind12(tree, wrapper, 0);
  if (!table) return 0;
  TableAttributes given = attributes ? *attributes : TableAttributes{CSS_CODE_VALUE, 0, 0};
  Box_SetI32(tree, table, 24, given.align);
  Box_SetI32(tree, table, 25, given.frame);
  Box_SetI32(tree, table, 26, given.rules);
  // The table's own style: spacing, borders, colours and the wrapper's
  // alignment, known before anything measures it. A floating or positioned
  // table's outer block is sized by the table: content-sized until then.
  if (!Lay_StyleTable(tree, wrapper)) return 0;
  return sized_by_table ? Lay_PrepareFloatTableMeasure(tree, sized_by_table) : 1;
}

int Lay_OpenTableCaptionBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                            CellRef style, CellRef* record) {
  bool build;
  if (!BeginPart(tree, parent, cursor, style, record, &build)) return 0;
  uint8_t parent_class = parent ? ClassOf(tree, parent) : 0;
  // A caption may turn up inside a row group or row and still belongs to the table above, which
  // TableElementFor finds. Under another parent it keeps its record and gets no box.
  if (!build || parent_class < LC_TABLE || parent_class > LC_ROW || parent_class == LC_CAPTION)
    return 1;
  CellRef table = TableBoxOf(tree, TableElementFor(tree, parent));
  if (!table) return 1;
  CellRef caption = Box_InsertKind13(tree, table, PartRef(tree, table, cursor));
  if (!caption || !AddOwnFlow(tree, caption, *record, LC_CAPTION, BLOCK_CODE_TABLE_CONTENT))
    return 0;
  // The cursor decided the place first, but a caption has key 0, so this moves it ahead of column
  // and row groups and after earlier captions.
  OrderPart(tree, table, caption);
  CellRef block = Box_GetRef(tree, *record, ELEM_PRINCIPAL);
  return Lay_StyleTableCaption(tree, *record) && Lay_AssignBlockTextStyle(tree, block) &&
         BlinkRecord(tree, *record);
}

int Lay_OpenTableRowGroupBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                             CellRef style, int32_t section_order, CellRef* record) {
  CellRef table;
  if (!BeginTableChild(tree, parent, cursor, style, record, &table)) return 0;
  if (!table) return 1;
  CellRef group = Box_InsertKind14(tree, table, PartRef(tree, table, cursor));
  if (!group) return 0;
  // Must be set before OrderPart, which reads the group's key from this word.
  Box_SetI32(tree, group, 1, section_order);
  // A row group is not a block and has no end mark, so the element is linked by hand: principal
  // box and class together. Rows and columns do the same.
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, group);
  SetClass(tree, *record, LC_ROW_GROUP);
  OrderPart(tree, table, group);
  return BlinkRecord(tree, *record);
}

int Lay_OpenTableRowBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                        CellRef style, CellRef* record) {
  bool build;
  if (!BeginPart(tree, parent, cursor, style, record, &build)) return 0;
  // A row gets a box inside a row group and nowhere else. Callers have to open a group first, or
  // the row and its cells stay without boxes.
  if (!build || !parent || ClassOf(tree, parent) != LC_ROW_GROUP) return 1;
  CellRef group = Box_GetRef(tree, parent, ELEM_PRINCIPAL);
  CellRef row = Box_InsertKind15(tree, group, PartRef(tree, group, cursor));
  if (!row) return 0;
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, row);
  SetClass(tree, *record, LC_ROW);
  return BlinkRecord(tree, *record);
}

int Lay_OpenTableCellBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef style, const TablePartAttributes* attributes, CellRef* record) {
  bool build;
  if (!BeginPart(tree, parent, cursor, style, record, &build)) return 0;
  if (!build || !parent || ClassOf(tree, parent) != LC_ROW) return 1;
  CellRef row = Box_GetRef(tree, parent, ELEM_PRINCIPAL);
  CellRef cell = Box_InsertKind16(tree, row, PartRef(tree, row, cursor));
  if (!cell) return 0;
  if (attributes) {
    // Both counts are at least 1, so a given 0 or negative value becomes 1. Without attributes the
    // words stay as the cell was made.
    Box_SetI32(tree, cell, 1, attributes->first > 0 ? attributes->first : 1);
    Box_SetI32(tree, cell, 2, attributes->second > 0 ? attributes->second : 1);
    if (attributes->third) OrWord(tree, cell, 13, 1);
  }
  CellRef block = AddOwnFlow(tree, cell, *record, LC_CELL, BLOCK_CODE_CELL);
  if (!block) return 0;
  return Lay_StyleTableCell(tree, *record) && Lay_AssignBlockTextStyle(tree, block) &&
         BlinkRecord(tree, *record);
}

namespace {
// Column group words: 1 its order key (1), 2 the element, 3 span, 6 relative
// width. Column words: 1 the element, 2 span, 3 relative width. Words 4 and 5
// of both take the declared width and its unit.
CellRef AddColumnBox(RenderTree* tree, CellRef holder, CellRef element, bool group,
                     const TablePartAttributes* attributes) {
  BoxWord words[7] = {};
  // A missing, zero or negative span counts as 1. The relative width has no such limit: it is
  // taken as given, and -1 stands for no attributes.
  int32_t span = attributes && attributes->first > 0 ? attributes->first : 1;
  int32_t relative = attributes ? attributes->second : -1;
  if (group) {
    words[1] = 1;
    words[2] = element;
    words[3] = span;
    words[6] = relative;
  } else {
    words[1] = element;
    words[2] = span;
    words[3] = relative;
  }
  return group ? Box_InsertKind18(tree, holder, 0, words) : Box_InsertKind17(tree, holder, 0, words);
}
}  // namespace

int Lay_OpenTableColumnGroupBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                                CellRef style, const TablePartAttributes* attributes,
                                CellRef* record) {
  CellRef table;
  if (!BeginTableChild(tree, parent, cursor, style, record, &table)) return 0;
  if (!table) return 1;
  CellRef group = AddColumnBox(tree, table, *record, true, attributes);
  if (!group) return 0;
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, group);
  SetClass(tree, *record, LC_COLUMN_GROUP);
  // The group was appended at the end of the table. Its key 1 brings it back before the row
  // groups, even when rows came first in the markup.
  OrderPart(tree, table, group);
  return Lay_StyleColumnGroup(tree, *record);
}

int Lay_OpenTableColumnBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           CellRef style, const TablePartAttributes* attributes,
                           CellRef* record) {
  bool build;
  if (!BeginPart(tree, parent, cursor, style, record, &build)) return 0;
  if (!build || !parent || ClassOf(tree, parent) != LC_COLUMN_GROUP) return 1;
  CellRef column =
      AddColumnBox(tree, Box_GetRef(tree, parent, ELEM_PRINCIPAL), *record, false, attributes);
  if (!column) return 0;
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, column);
  SetClass(tree, *record, LC_COLUMN);
  return Lay_StyleColumn(tree, *record);
}

// Text and breaks.
namespace {
// Common to the three kinds of run, which differ in subkind. `record` is both input and output: 0
// asks for a new text record, and another value is reused, with its word 1 then naming the newest
// run. The record stays even when no run can be made, as under a parent without a box or inside a
// table part; that is a success.
int AddRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, uint32_t subkind,
           int32_t offset, int32_t length, CellRef* record) {
  if (!*record) {
    *record = Box_InsertKind2(tree, parent, CursorRecord(cursor));
    if (!*record) return 0;
  }
  if (!Box_GetRef(tree, parent, ELEM_PRINCIPAL) || Lay_IsInTablePart(tree, parent)) return 1;
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  int32_t mark = static_cast<int32_t>(at.mark);
  CellRef run = subkind == 0   ? Box_InsertKind21_0(tree, at.container, at.ref, mark, offset, length)
                : subkind == 1 ? Box_InsertKind21_1(tree, at.container, at.ref, mark, offset, length)
                               : Box_InsertKind21_2(tree, at.container, at.ref, mark, offset, length);
  if (!run) return 0;
  Box_SetRef(tree, *record, 1, run);
  return 1;
}
}  // namespace

int Lay_AddTextRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, int32_t offset,
                   int32_t length, CellRef* record) {
  return AddRun(tree, parent, cursor, 0, offset, length, record);
}

int Lay_AddNoBreakSpaceRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                           int32_t offset, int32_t length, CellRef* record) {
  return AddRun(tree, parent, cursor, 1, offset, length, record);
}

int Lay_AddSoftHyphenRun(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         int32_t offset, int32_t length, CellRef* record) {
  return AddRun(tree, parent, cursor, 2, offset, length, record);
}

int Lay_AddLineBreakBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                        uint16_t clear, CellRef* record) {
  // A line break gets a record without a style, and none is computed, so the checks on the parent
  // that BeginElement does are made here instead.
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), 0, 0, record)) return 0;
  if (!Box_GetRef(tree, parent, ELEM_PRINCIPAL) || Lay_IsInTablePart(tree, parent)) return 1;
  InlinePoint at;
  if (!FindInlinePoint(tree, parent, cursor, &at)) return 0;
  CellRef box = Box_InsertKind29(tree, at.container, at.ref, static_cast<int32_t>(at.mark), clear);
  if (!box) return 0;
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, box);
  SetClass(tree, *record, LC_LINE_BREAK);
  return 1;
}

// Moving line items.
int Lay_MoveInlineItems(RenderTree* tree, CellRef old_container, CellRef first,
                        CellRef new_container) {
  // The items moved are the tail of the old container, so the new one takes over how that tail
  // ended: its own flag is replaced by the old container's, whether set or not.
  uint32_t closed = static_cast<uint32_t>(Box_GetI32(tree, old_container, CONT_FLAGS)) &
                    CONT_BLOCK_FOLLOWS;
  uint32_t flags = static_cast<uint32_t>(Box_GetI32(tree, new_container, CONT_FLAGS));
  Box_SetI32(tree, new_container, CONT_FLAGS,
             static_cast<int32_t>((flags & ~CONT_BLOCK_FOLLOWS) | closed));
  CellRef holder = Links(tree, new_container)->parent;
  for (CellRef item = first; item;) {
    // Read before the move, because inserting the item elsewhere relinks it and its next sibling
    // would be lost.
    CellRef next = Links(tree, item)->next;
    if (!Coll_TreeInsertBefore(&tree->store, new_container, 0, item)) return 0;
    CellRef root = 0;
    // An item that stands for a flow names its group in a word that depends on its kind, as the
    // builders above set it: word 2 for a float, 1 for a positioned element, 10 for an
    // inline-block.
    switch (KindOf(tree, item)) {
      case BOX_KIND_FLOAT_MARK:
        root = Box_GetRef(tree, item, 2);
        OrWord(tree, new_container, CONT_FLAGS, CONT_HOLDS_FLOAT);
        break;
      case BOX_KIND_POSITIONED_MARK:
        root = Box_GetRef(tree, item, 1);
        break;
      case LAY_KIND_INLINE_BLOCK:
        root = Box_GetRef(tree, item, 10);
        break;
      default:
        break;
    }
    if (root) {
      // These words may name the line container the item was in. A reference to something else,
      // such as the containing block of an absolute flow, is left as it is.
      for (int word : {int{GROUP_CONTAINING}, int{GROUP_STATIC_X}, int{GROUP_STATIC_Y}}) {
        if (Box_GetRef(tree, root, word) == old_container) Box_SetRef(tree, root, word, new_container);
      }
      // A float's or inline-block's flow sits in the block beside its
      // container; a positioned flow hangs from its layer and stays there.
      if (holder && Links(tree, root)->parent == Links(tree, old_container)->parent &&
          !Coll_TreeInsertBefore(&tree->store, holder, new_container, root))
        return 0;
    }
    item = next;
  }
  return 1;
}

// List marker texts.
namespace {
void AppendDecimal(int32_t value, char* out, int32_t* n) {
  char digits[12];
  int count = 0;
  // Negated as unsigned because the lowest int32_t has no positive counterpart: -2147483648
  // becomes 2147483648. That is ten digits, which fits the array.
  uint32_t v = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The digits come out lowest first and are copied backwards: 305 is stored as 5, 0, 3. Testing
  // after the first round makes 0 give one digit.
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (value < 0) out[(*n)++] = '-';
  while (count) out[(*n)++] = digits[--count];
}

// Counts a to z, then aa, ab and so on, with no letter for zero. Hence the step down by one in
// each round: 28 becomes 27, giving b and leaving 1, which becomes 0 and gives a, so the text is
// ab; 26 becomes 25 and gives z alone. Values below 1 add nothing. The largest int32_t needs seven
// letters.
void AppendAlpha(int32_t value, char first, char* out, int32_t* n) {
  if (value < 1) return;
  char letters[8];
  int count = 0;
  while (value > 0) {
    --value;
    letters[count++] = static_cast<char>(first + value % 26);
    value /= 26;
  }
  while (count) out[(*n)++] = letters[--count];
}

void AppendRoman(int32_t value, bool upper, char* out, int32_t* n) {
  static const char* const kUnits[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
  static const char* const kTens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
  static const char* const kHundreds[] = {"", "c", "cc", "ccc", "cd", "d", "dc", "dcc", "dccc",
                                          "cm"};
  if (value < 1) return;
  if (value >= 400) {
    AppendDecimal(value, out, n);
    return;
  }
  // The digits are looked up from the highest down, and a zero digit adds an empty string: 49
  // gives nothing, xl and ix, so xlix. Upper case is made from the same tables while copying.
  for (const char* part : {kHundreds[value / 100], kTens[value / 10 % 10], kUnits[value % 10]}) {
    for (const char* c = part; *c; ++c)
      out[(*n)++] = upper ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
}
}  // namespace

// Writes the marker text with a closing dot and a terminating zero; the length counts the dot but
// not the zero. The buffer must hold 13 bytes, the most needed, as for -2147483648 with its sign,
// ten digits, dot and zero. An ordinal below 1 in an alphabetic or roman list leaves just the dot.
void Lay_FormatMarkerText(int32_t list_type, int32_t ordinal, char* buffer, int32_t* length) {
  int32_t n = 0;
  switch (list_type) {
    case CSS_KW_DECIMAL_LEADING_ZERO:
      // One zero is put before single digits: 7 gives 07 and 12 stays 12. Negative ordinals get no
      // zero, so -3 stays -3.
      if (ordinal >= 0 && ordinal <= 9) buffer[n++] = '0';
      AppendDecimal(ordinal, buffer, &n);
      break;
    case CSS_KW_LOWER_ALPHA: case CSS_KW_LOWER_LATIN:
      AppendAlpha(ordinal, 'a', buffer, &n);
      break;
    case CSS_KW_UPPER_ALPHA: case CSS_KW_UPPER_LATIN:
      AppendAlpha(ordinal, 'A', buffer, &n);
      break;
    case CSS_KW_LOWER_ROMAN:
      AppendRoman(ordinal, false, buffer, &n);
      break;
    case CSS_KW_UPPER_ROMAN:
      AppendRoman(ordinal, true, buffer, &n);
      break;
    // A list type without a case of its own is numbered in decimal.
    default:
      AppendDecimal(ordinal, buffer, &n);
      break;
  }
  buffer[n++] = '.';
  buffer[n] = 0;
  *length = n;
}
