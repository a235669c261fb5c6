// Images, plug-in objects, framesets and frames.
#include "style/layout/replaced_boxes.h"

#include <initializer_list>

#include "base/random.h"
#include "engine/views.h"
#include "markup/attr_values.h"
#include "markup/render/box_place.h"
#include "markup/render/layout_hooks.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_getters.h"
#include "style/layout/box_construct.h"
#include "style/layout/box_services.h"
#include "style/layout/box_style.h"
#include "style/layout/frame_loading.h"

namespace {

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline uint8_t ClassOf(const RenderTree* tree, CellRef element) {
  return Doc_NodeByte8(&tree->store, element);
}
// A null cursor gives 0, so the builders that open an element record can hand their cursor on
// unchecked.
inline CellRef CursorRecord(const LayoutCursor* cursor) {
  return cursor ? static_cast<CellRef>(cursor->reserved) : 0;
}

// Layout classes of one kind of replaced content by its placement.
struct ReplacedClasses {
  // BuildReplaced tells wrapped from inline content by comparing the chosen class with
  // inline_class, so inline_class must differ from the other three; if it did not, a wrapped
  // element would be handled as inline.
  uint8_t inline_class, floating, positioned, block;
  uint32_t kind;  // content box kind, for the style set-up
};
// The kind also decides when a wrapper is sized. A block-level image (placement 16) gets
// Box_ComputeInnerSize at the end of BuildReplaced, while an object or inline frame at 16 is left
// to its line. Floating at 17, all three are sized there.
constexpr ReplacedClasses kImage = {LC_IMAGE_INLINE, LC_IMAGE_FLOAT, LC_IMAGE_POSITIONED,
                                    LC_IMAGE_BLOCK, BOX_KIND_INLINE_OBJECT};
constexpr ReplacedClasses kObject = {LC_OBJECT_INLINE, LC_OBJECT_FLOAT, LC_OBJECT_POSITIONED,
                                     LC_OBJECT_BLOCK, LAY_KIND_PLUGIN};
constexpr ReplacedClasses kInlineFrame = {LC_IFRAME_INLINE, LC_IFRAME_FLOAT, LC_IFRAME_POSITIONED,
                                          LC_IFRAME_BLOCK, LAY_KIND_SUBFRAME};

// Makes the content box (unlinked) for the element's mark; 0 on failure.
using ContentMaker = CellRef (*)(RenderTree* tree, CellRef mark, void* context);

// Links an unlinked content box into the container before ref.
int PlaceContent(RenderTree* tree, CellRef container, CellRef ref, CellRef box) {
  // A 0 here is the maker's failure, passed on so that BuildReplaced needs one check for both
  // making and linking.
  if (!box) return 0;
  if (tree->flags & RT_MARK_INSERTS) Box_MarkDirty(tree, Links(tree, container)->parent);
  if (!Coll_TreeInsertBefore(&tree->store, container, ref, box)) {
    // After a failed insert the box is still unlinked, so nothing else could reach it to free it.
    Box_FreeSubtree(tree, box);
    return 0;
  }
  return 1;
}

// The shared shape of replaced content: inline (a mark under the parent's
// mark and the content in the line) or in a wrapper block (floating,
// positioned or block-level, the mark under the block's end mark).
int BuildReplaced(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef element,
                  int32_t placement, const ReplacedClasses& classes, ContentMaker make,
                  void* context) {
  // This comes before the first box is made, so there is nothing to undo.
  if (Lay_IsInTablePart(tree, parent)) return 1;
  uint8_t layout_class;
  CellRef block = 0;
  // Each placement is listed with and without 4 added (0 and 4, 16 and 20, 17 and 21, 18 and 22,
  // 24 and 28), and both forms are treated alike. Other values, PLACE_NOTHING among them, reach
  // the default and build nothing.
  switch (placement) {
    case 0: case 4:
      layout_class = classes.inline_class;
      break;
    case 16: case 20:
      layout_class = classes.block;
      block = Lay_AddBlockBoxes(tree, parent, cursor, element, placement, layout_class);
      break;
    case 17: case 18: case 21: case 22:
      layout_class = classes.floating;
      block = Lay_AddFloatBoxes(tree, parent, cursor, element, placement, layout_class);
      break;
    case 24: case 28:
      layout_class = classes.positioned;
      block = Lay_AddPositionedBoxes(tree, parent, cursor, element, placement, layout_class);
      break;
    default:
      return 1;
  }
  bool wrapped = layout_class != classes.inline_class;
  // Inline content has no wrapper and leaves block at 0, so a 0 block means failure only in the
  // wrapped case.
  if (wrapped && !block) return 0;
  int32_t zero = 0;
  CellRef container = 0, parent_mark = 0, ref = 0;
  // Inline: where the parent's content goes; wrapped: the wrapper's own line.
  if (!Box_FindInsertionPoint(tree, wrapped ? element : parent, wrapped ? nullptr : cursor,
                              &container, &parent_mark, &zero, &ref))
    return 0;
  // The mark comes before its content because the maker takes it as an argument; the two are tied
  // together below through FLOW_SHOWN, once the box is linked.
  CellRef mark = Box_InsertKind20(tree, parent_mark, 0);
  if (!mark) return 0;
  Box_LinkElement(tree, element, layout_class, mark);
  CellRef box = make(tree, mark, context);
  if (!PlaceContent(tree, container, wrapped ? 0 : ref, box)) return 0;
  // Restyling goes from the element's mark through FLOW_SHOWN to the content, and from there two
  // parents up to the wrapper. Without this reference it would find neither.
  Box_SetRef(tree, mark, FLOW_SHOWN, box);
  if (wrapped) {
    // The flag is added to those the container already has; a plain write would lose them.
    Box_SetI32(tree, container, CONT_FLAGS,
               Box_GetI32(tree, container, CONT_FLAGS) | static_cast<int32_t>(CONT_BLOCK_FOLLOWS));
    if (!Lay_StyleReplacedWrapper(tree, element, block)) return 0;
  }
  if (!Lay_StyleAtomicMark(tree, element, classes.kind)) return 0;
  // Block-level objects and inline frames are sized with their line; the
  // others now.
  if (wrapped && !(classes.kind != BOX_KIND_INLINE_OBJECT && layout_class == classes.block))
    Box_ComputeInnerSize(tree, block);
  return 1;
}

// Record and style of a replaced element; *placement PLACE_NOTHING when
// nothing is to be built.
int BeginReplaced(RenderTree* tree, CellRef parent, CellRef element, int32_t* placement) {
  *placement = PLACE_NOTHING;
  // A parent without a principal box can hold nothing, so the style is not computed either. The
  // result is still 1 with PLACE_NOTHING, which makes the builders keep the record and add no
  // boxes.
  if (!parent || !Box_GetRef(tree, parent, ELEM_PRINCIPAL)) return 1;
  const LayoutHooks* hooks = Box_LayoutHooks();
  // The style is computed before the placement is asked for. A missing hook counts as a failure,
  // just like a failed computation.
  if (!hooks || !hooks->computeElementStyle || !hooks->computeElementStyle(tree, element)) return 0;
  *placement = Box_PlacementFlags(tree, element);
  return 1;
}

struct ImageContext {
  CellRef use;
  CellRef element;
};

CellRef MakeImage(RenderTree* tree, CellRef mark, void* context) {
  auto* image = static_cast<ImageContext*>(context);
  CellRef box = Box_NewKind23(tree, mark, image->use);
  // The use is given its owner only once a box exists for it, so a failed build leaves the owner
  // as it was.
  if (box) Lay_SetImageUseOwner(tree, image->use, image->element);
  return box;
}

struct ObjectContext {
  CellRef record;
};

CellRef MakeObject(RenderTree* tree, CellRef mark, void* context) {
  return Box_NewKind25(tree, mark, static_cast<ObjectContext*>(context)->record);
}

// One length of an object's cascaded block.
int32_t ObjectLength(const DeclIterator* it, int32_t id, int32_t base) {
  uint8_t keyword = 0, unit = 0;
  int32_t value = 0;
  if (!Css_GetValue(it, id, &keyword, &value, &unit) || keyword != CSS_CODE_VALUE)
    return OBJECT_DEFAULT_SIZE;
  // The product saturates instead of overflowing. With a base of 800, 25 percent gives 800 * 25 /
  // 100 = 200.
  if (unit == CSS_UNIT_PERCENT) return Num_MulDivSaturate(base, value, 100);
  return value;
}

}  // namespace

int Lay_BuildReplaced(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                      CellRef element, int32_t placement, const LayReplacedClasses& classes,
                      LayContentMaker make, void* context) {
  // The initialiser goes by position, so the order here must stay that of ReplacedClasses.
  const ReplacedClasses c = {classes.inline_class, classes.floating, classes.positioned,
                             classes.block, classes.kind};
  return BuildReplaced(tree, parent, cursor, element, placement, c, make, context);
}

int Lay_BeginReplaced(RenderTree* tree, CellRef parent, CellRef element, int32_t* placement) {
  return BeginReplaced(tree, parent, element, placement);
}

int Lay_AddImageBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor, CellRef style,
                    CellRef image_use, CellRef* record) {
  // The record is made first and stays even when the placement allows no box, so an image that is
  // not shown still has a record to return.
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  int32_t placement;
  if (!BeginReplaced(tree, parent, *record, &placement)) return 0;
  // The context lives in this stack frame, which is enough because BuildReplaced calls the maker
  // before it returns.
  ImageContext context = {image_use, *record};
  return BuildReplaced(tree, parent, cursor, *record, placement, kImage, MakeImage, &context);
}

void Lay_ObjectSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height) {
  int32_t view_width = 0, view_height = 0;
  Lay_ViewportSize(tree, &view_width, &view_height);
  *width = *height = OBJECT_DEFAULT_SIZE;
  // Without a declaration store both sizes keep the default, 50 by 50.
  if (!tree->declarations) return;
  CellRef cascaded = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  DeclIterator it;
  Css_DeclIterBegin(&it, &cascaded, tree->declarations);
  *width = ObjectLength(&it, CSS_PROP_WIDTH, view_width);
  *height = ObjectLength(&it, CSS_PROP_HEIGHT, view_height);
  Css_DeclIterEnd(&it);
}

int Lay_OpenObjectRecord(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef style, CellRef* record) {
  return Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record);
}

int Lay_BuildObjectBoxes(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                         CellRef element, CellRef object_record, BoxWord* parameters) {
  const LayoutServices* services = Lay_BoxServices();
  // Without a plug-in host there is nothing to show in a box: the caller
  // shows the fallback content.
  if (!services || !services->createPluginInstance) return 1;
  int32_t placement;
  if (!BeginReplaced(tree, parent, element, &placement)) return 0;
  // BuildReplaced turns away the same placements and table parts, but by then the plug-in instance
  // would exist. Checking here keeps an object that gets no box from getting an instance. A
  // placement added to BuildReplaced must be added here too.
  switch (placement) {
    case 0: case 4: case 16: case 20: case 17: case 18: case 21: case 22: case 24: case 28:
      break;
    default:
      return 1;
  }
  if (Lay_IsInTablePart(tree, parent)) return 1;
  // An explicit size goes to the plug-in as the caller gave it. Otherwise the size is filled in
  // before the instance is created, since the service receives these words.
  if (!parameters[PLUGIN_EXPLICIT_SIZE]) {
    int32_t width, height;
    Lay_ObjectSize(tree, element, &width, &height);
    parameters[PLUGIN_WIDTH] = width;
    parameters[PLUGIN_HEIGHT] = height;
  }
  // Other failures than memory leave the object without an instance.
  if (services->createPluginInstance(tree, object_record, parameters) == 0) return 0;
  ObjectContext context = {object_record};
  return BuildReplaced(tree, parent, cursor, element, placement, kObject, MakeObject, &context);
}

int Lay_AddObjectBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                     CellRef object_record, CellRef style, BoxWord* parameters, CellRef* record) {
  // The second call needs the record the first one writes, and is skipped when the first fails.
  return Lay_OpenObjectRecord(tree, parent, cursor, style, record) &&
         Lay_BuildObjectBoxes(tree, parent, cursor, *record, object_record, parameters);
}

namespace {

struct SubframeContext {
  CellRef page_record;
};

CellRef MakeSubframe(RenderTree* tree, CellRef mark, void* context) {
  return Box_NewKind7(tree, mark, static_cast<SubframeContext*>(context)->page_record);
}

// One pixel length of an inline frame's cascaded block, else 0.
int32_t PixelLength(const DeclIterator* it, int32_t id) {
  uint8_t keyword = 0, unit = 0;
  int32_t value = 0;
  // Unlike an object's length, a percentage is not resolved here: a width of 300px gives 300, a
  // width of 50% gives 0.
  if (!Css_GetValue(it, id, &keyword, &value, &unit) || keyword != CSS_CODE_VALUE ||
      unit != CSS_UNIT_PX)
    return 0;
  return value;
}

}  // namespace

void Lay_InlineFrameSize(RenderTree* tree, CellRef element, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (!tree->declarations) return;
  CellRef cascaded = Box_GetRef(tree, element, ELEM_STYLE_FIRST);
  DeclIterator it;
  Css_DeclIterBegin(&it, &cascaded, tree->declarations);
  *width = PixelLength(&it, CSS_PROP_WIDTH);
  *height = PixelLength(&it, CSS_PROP_HEIGHT);
  Css_DeclIterEnd(&it);
  const auto* frame = static_cast<const FrameRecord*>(tree->frame);
  if (frame && (frame->display.flags_a & VIEW_A_TEXT_SCALE)) {
    *width = Frm_ScaleTextSize(frame, *width);
    *height = Frm_ScaleTextSize(frame, *height);
  }
}

int Lay_AddInlineFrameBox(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                          CellRef style, CellRef page_record, BoxWord* frame_parameters,
                          CellRef* record) {
  // The record is opened before the services are looked at, so the caller has one even when it
  // must show the fallback content.
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), style, 0, record)) return 0;
  const LayoutServices* services = Lay_BoxServices();
  // Without sub-frame views there is nothing to show in a box: the caller
  // shows the fallback content.
  if (!services || !services->subframeView) return 1;
  int32_t placement;
  if (!BeginReplaced(tree, parent, *record, &placement)) return 0;
  switch (placement) {
    case 0: case 4: case 16: case 20: case 17: case 18: case 21: case 22: case 24: case 28:
      break;
    case PLACE_NOTHING:
      // Hidden, but its view may still show until the host hears of it.
      if (services->validateChildView) services->validateChildView(tree, page_record);
      return 1;
    default:
      return 1;
  }
  // Tested before the view is asked for, so that no sub-frame view is made for a frame that gets
  // no box.
  if (Lay_IsInTablePart(tree, parent)) return 1;
  int32_t width, height;
  Lay_InlineFrameSize(tree, *record, &width, &height);
  int created = 0;
  void* subframe = nullptr;
  if (!services->subframeView(tree, page_record, width, height, &created, &subframe)) return 0;
  SubframeContext context = {page_record};
  if (!BuildReplaced(tree, parent, cursor, *record, placement, kInlineFrame, MakeSubframe, &context))
    return 0;
  // A view that was already there is not loaded again, and without parameters there is no source
  // to load. Both are successes, since the boxes are built.
  if (!created || !frame_parameters) return 1;
  // Lay_LoadFrameSource receives just the tree and these words, so the sub-frame must be stored
  // before the call.
  frame_parameters[1] = reinterpret_cast<BoxWord>(subframe);
  return Lay_LoadFrameSource(tree, frame_parameters);
}

// Framesets.
int Lay_AddFramesetRoot(RenderTree* tree, const BoxWord* frameset_words, CellRef* record) {
  if (!Box_InsertElementRecord(tree, tree->store.root, 0, 0, 0, record)) return 0;
  // A document that already shows a body keeps it.
  if (tree->rootBox) return 1;
  CellRef box = Box_NewKind5(tree, frameset_words);
  if (!box) return 0;
  tree->rootBox = box;
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, box);
  // AddFramePart looks for this class on the parent. When a body kept the root box, the class is
  // not set here, and the frames below get records but no boxes.
  Box_SetLowByte(tree, *record, ELEM_CLASS, LC_FRAMESET);
  return 1;
}

namespace {
int AddFramePart(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                 const BoxWord* words, bool frameset, CellRef* record) {
  if (!Box_InsertElementRecord(tree, parent, CursorRecord(cursor), 0, 0, record)) return 0;
  // Without a frameset box above it the part keeps its record alone. Its own class is then not set
  // either, so parts nested below it get no boxes in turn.
  if (!parent || ClassOf(tree, parent) != LC_FRAMESET) return 1;
  CellRef holder = Box_GetRef(tree, parent, ELEM_PRINCIPAL);
  CellRef box = frameset ? Box_NewKind5(tree, words) : Box_NewKind6(tree, words);
  if (!box) return 0;
  // Lay_FillFrameGrid gives out cells in the order of the holder's children, so the order of
  // linking decides where each part appears.
  if (!Coll_TreeInsertBefore(&tree->store, holder, 0, box)) {
    Box_FreeSubtree(tree, box);
    return 0;
  }
  Box_SetRef(tree, *record, ELEM_PRINCIPAL, box);
  Box_SetLowByte(tree, *record, ELEM_CLASS, frameset ? LC_FRAMESET : LC_FRAME);
  return 1;
}
}  // namespace

int Lay_AddFrameset(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                    const BoxWord* frameset_words, CellRef* record) {
  return AddFramePart(tree, parent, cursor, frameset_words, true, record);
}

int Lay_AddFrame(RenderTree* tree, CellRef parent, const LayoutCursor* cursor,
                 const BoxWord* frame_words, CellRef* record) {
  return AddFramePart(tree, parent, cursor, frame_words, false, record);
}

int Lay_FrameGridShape(const RenderTree* tree, CellRef frameset, const char* text,
                       int32_t text_length, int32_t* rows, int32_t* cols) {
  for (int which = 0; which < 2; ++which) {
    // The first pass reads words 2 and 3 for the rows, the second words 4 and 5 for the cols.
    int32_t offset = Box_GetI32(tree, frameset, 2 + 2 * which);
    int32_t length = Box_GetI32(tree, frameset, 3 + 2 * which);
    const char* list = "*";
    int32_t n = 1;
    if (length >= 1) {
      // The length is compared with what is left after the offset, which cannot overflow as a sum
      // could. With 20 characters of text, offset 15 and length 6 fail because only 5 remain. When
      // the cols text fails, *rows has already been written, so the outputs count only on a result
      // of 1.
      if (!text || offset < 0 || offset > text_length || length > text_length - offset) return 0;
      list = text + offset;
      n = length;
    }
    int32_t count = Doc_ParseLengthList(list, n, nullptr, nullptr);
    *(which == 0 ? rows : cols) = count;
  }
  return 1;
}

void Lay_FillFrameGrid(const RenderTree* tree, CellRef frameset, int32_t rows, int32_t cols,
                       uint8_t* cells, FrameEdge* edges) {
  // The product is taken in 64 bits because two 32-bit counts can exceed 32 bits. With no columns
  // it is 0, so the loop that divides by cols is not entered.
  int64_t count = static_cast<int64_t>(rows) * cols;
  for (int64_t i = 0; i < count; ++i) cells[i] = FRAME_CELL_EMPTY;
  for (int32_t i = 0; i < rows + cols; ++i) edges[i] = FrameEdge{0, 0, 0};
  // Cells fill row by row: a column holds a frame when the first row reached
  // it, a row when its first cell was reached.
  int64_t filled = 0;
  // Children beyond the last cell are ignored.
  for (CellRef child = Links(tree, frameset)->first_child; child && filled < count;
       child = Links(tree, child)->next) {
    uint32_t kind = Box_Kind(tree, child);
    // Other kinds of children are passed over without using up a cell.
    if (kind != LAY_KIND_FRAMESET && kind != LAY_KIND_FRAME) continue;
    bool frame = kind == LAY_KIND_FRAME;
    // With 3 columns, the fifth part (filled is 4) lands in row 1, column 1.
    int32_t row = static_cast<int32_t>(filled / cols);
    int32_t col = static_cast<int32_t>(filled % cols);
    cells[filled++] = frame ? FRAME_CELL_FRAME : FRAME_CELL_FRAMESET;
    int32_t color = Box_GetI32(tree, child, frame ? 9 : 6);
    int32_t border = Box_GetI32(tree, child, frame ? 10 : 7);
    int32_t no_resize = frame ? Box_GetI32(tree, child, 11) : 0;
    // Row edges follow the column edges, so with 3 columns row 1 is edge 4. Colour and border come
    // from the last part beside the edge, while noResize adds up: one fixed frame fixes the whole
    // edge.
    for (FrameEdge* edge : {&edges[col], &edges[cols + row]}) {
      edge->color = color;
      edge->border = border;
      edge->noResize |= no_resize;
    }
  }
  // An edge beside no frame at all takes the default; every other edge
  // keeps what its frames gave it.
  for (int32_t col = 0; col < cols; ++col) {
    // With 2 parts in a grid of 2 rows and 3 columns, column 2 was not reached (2 <= 2). Row 1
    // would start at cell 3, so it takes the default as well (2 <= 3).
    if (filled <= col) edges[col] = FrameEdge{FRAME_EDGE_DEFAULT_COLOR, 0, 1};
  }
  for (int32_t row = 0; row < rows; ++row) {
    if (filled <= static_cast<int64_t>(row) * cols)
      edges[cols + row] = FrameEdge{FRAME_EDGE_DEFAULT_COLOR, 0, 1};
  }
}
