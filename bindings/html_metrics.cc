// Box metrics, image state, table positions and the shared-name reflections
// of the HTML elements (see html_metrics.h).
#include "bindings/html_metrics.h"

#include <algorithm>
#include <cstring>

#include "bindings/collections.h"
#include "bindings/dom_props.names.h"
#include "bindings/element_props.h"
#include "bindings/html_elements.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/hit_test.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "html/incremental_build.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "script/runtime.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/layout_common.h"
#include "style/layout/table_columns.h"
#include "style/layout/table_grid.h"

namespace {

// The HostKinds of the classes these members tell apart.
enum : int32_t {
  kKindBody = 284,
  kKindSelect = 286,
  kKindInput = 289,
  kKindTextArea = 290,
  kKindImage = 313,
  kKindScript = 319,
  kKindTable = 320,
  kKindTableSection = 323,
  kKindFrameSet = 326,
};

// The word of an inline object box that names the image use it shows.
constexpr int kObjectImageUse = 11;

bool IsProperty(const PropertyRecord* record, int32_t index) {
  return record->name.id == index;
}

// The attribute a property reflects: its own name in lower case.
void LowerName(const PropertyRecord* record, char* out, size_t size) {
  const char* name = kDomPropTable.names + record->name.name_offset;
  size_t n = std::min(size - 1, size_t(record->name.length));
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  }
  out[n] = 0;
}

int ReadInt(JsValue* value, int32_t n) {
  *value = Js_Int(std::max(n, 0));
  return 1;
}

// The style group of a block or an object's flow mark: the borders (and
// paddings) on the left and right, top and bottom.
struct Edges {
  int32_t horizontal;
  int32_t vertical;
};

Edges BlockBorders(RenderTree* tree, CellRef block) {
  const int32_t* v = Box_GetStyle0(tree, block)->value;
  return {v[S0_BORDER_LEFT] + v[S0_BORDER_RIGHT], v[S0_BORDER_TOP] + v[S0_BORDER_BOTTOM]};
}

Edges ObjectPaddings(RenderTree* tree, CellRef object) {
  CellRef mark = Box_GetRef(tree, object, OBJ_FLOW);
  const int32_t* v = mark != 0 && Box_Kind(tree, mark) == BOX_KIND_FLOW
                         ? Box_GetStyle2(tree, mark)->value
                         : Box_DefaultStyle(2)->value;
  return {v[S2_PADDING_LEFT] + v[S2_PADDING_RIGHT], v[S2_PADDING_TOP] + v[S2_PADDING_BOTTOM]};
}

// The box two levels above an element's content block (the flow that a
// cell or caption keeps of its own, then the cell or caption box), when it
// is of `kind`; else 0.
CellRef TablePartBox(const RenderTree* tree, CellRef record, uint32_t kind) {
  CellRef box = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  for (int up = 0; up < 2 && box != 0; ++up) box = Coll_TreeLinks(&tree->store, box)->parent;
  return box != 0 && Box_Kind(tree, box) == kind ? box : 0;
}

bool IsBlockClass(int32_t cls) {
  return (cls >= LC_BLOCK && cls <= LC_INLINE_BLOCK) ||
         (cls >= LC_TABLE && cls <= LC_TABLE_POSITIONED);
}

bool IsReplacedClass(int32_t cls) {
  return (cls >= LC_IMAGE_INLINE && cls <= LC_IMAGE_BLOCK) ||
         (cls >= LC_OBJECT_INLINE && cls <= LC_IFRAME_BLOCK);
}

// The boxes of replaced content in a line (an image, an inline frame, a
// form control, a plug-in object), which keep the object words.
bool IsObjectBox(const RenderTree* tree, CellRef box) {
  if (box == 0) return false;
  const uint32_t kind = Box_Kind(tree, box);
  return kind == BOX_KIND_INLINE_OBJECT || kind == LAY_KIND_SUBFRAME ||
         kind == LAY_KIND_FORM_CONTROL || kind == LAY_KIND_PLUGIN;
}

// The frame of the object and its viewport, or null.
Viewport* ViewportOf(ScriptContext* context, JsObject object) {
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  return frame != nullptr ? Frm_GetViewport(frame) : nullptr;
}

// Whether the parser has closed the node: the document is complete, or the
// node is no ancestor of the last node (the parser appends at the end).
bool NodeClosed(DocumentRecord* document, CellRef node) {
  const DomTree* dom = &document->tree;
  if (dom->flags & DOM_TREE_COMPLETE) return true;
  const TreeStore* store = &dom->store;
  for (CellRef at = store->root; at != 0;) {
    if (at == node) return false;
    const CellRef first = Coll_TreeLinks(store, at)->first_child;
    at = first != 0 ? Coll_TreeLinks(store, first)->previous : 0;
  }
  return true;
}

// An element with boxes of its own whose content the parser has closed,
// and which the layout has not formatted since it last changed: its
// metrics are not known yet. (An element the parser still fills is read as
// it stands: its layout waits for the script that reads it.)
bool LayoutPending(DocumentRecord* document, CellRef node, RenderTree* tree, CellRef record) {
  if (Box_Kind(tree, record) != BOX_KIND_ELEMENT ||
      (Box_GetI32(tree, record, ELEM_CLASS) & 0xFF) == LC_NONE ||
      Box_GetRef(tree, record, ELEM_PRINCIPAL) == 0)
    return false;
  return NodeClosed(document, node) && !Lay_IsElementFormatted(tree, record);
}

}  // namespace

// ---- Layout of an element ----

int32_t Bind_ElementRenderRecord(ScriptContext* context, JsObject object, int layout,
                                 RenderTree** tree, CellRef* record) {
  *tree = nullptr;
  *record = 0;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (frame == nullptr || object == 0 || !Bind_IsLiveHostObject(context->runtime, object) ||
      !Bind_ObjectDocumentAndNode(context->runtime, object, &document, &node) ||
      document == nullptr || node == 0)
    return BIND_LAYOUT_NONE;
  if (Bind_IsDocumentBusy(document, node)) {
    Js_SuspendNative(context);
    return BIND_LAYOUT_WAIT;
  }
  if (Doc_NodeType(&document->tree, node) != &kDomElementType) return BIND_LAYOUT_NONE;
  // The page's build has still to make the boxes of an element the parser
  // has closed (it waits for an image's size, a style sheet ...).
  if (layout && NodeClosed(document, node)) {
    const HtmlLayoutState* state = Html_StateOfFrame(frame);
    if (state != nullptr && Html_BoxesPending(state->build, node)) {
      Js_SuspendNative(context);
      return BIND_LAYOUT_WAIT;
    }
  }
  const auto* payload =
      static_cast<const DomElementPayload*>(Doc_NodePayload(&document->tree, node));
  RenderTree* render = &frame->viewport.tree;
  if (payload->renderRecord == 0 || render->store.root == 0) return BIND_LAYOUT_NONE;
  *tree = render;
  *record = CellRef(payload->renderRecord);
  if (layout && LayoutPending(document, node, render, *record)) {
    Bind_WaitForLayout(context, render);
    return BIND_LAYOUT_WAIT;
  }
  return BIND_LAYOUT_RECORD;
}

int Bind_WaitForLayout(ScriptContext* context, RenderTree* tree) {
  tree->flags |= RT_RELAYOUT;
  Js_SuspendNative(context);
  return 0;
}

int32_t Bind_BoxClientSize(RenderTree* tree, CellRef record, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  if (record == 0 || Box_Kind(tree, record) != BOX_KIND_ELEMENT) return 0;
  const int32_t cls = int32_t(Box_GetI32(tree, record, ELEM_CLASS) & 0xFF);
  Edges less{0, 0};
  CellRef box = 0;
  if (IsBlockClass(cls) || cls == LC_MARQUEE || cls == LC_MARQUEE_POSITIONED) {
    // A marquee's window is the block three levels above its content.
    box = cls >= LC_MARQUEE ? Page_ElementContentBox(tree, record)
                            : Box_GetRef(tree, record, ELEM_PRINCIPAL);
    if (box == 0 || Box_Kind(tree, box) != BOX_KIND_BLOCK) return 0;
    if (Box_GetI32(tree, box, BLOCK_X) == BOX_LOWEST) return -2;
    less = BlockBorders(tree, box);
    *width = Box_GetI32(tree, box, BLOCK_WIDTH) - less.horizontal;
    *height = Box_GetI32(tree, box, BLOCK_HEIGHT) - less.vertical;
  } else if (IsReplacedClass(cls)) {
    box = Page_ElementContentBox(tree, record);
    if (!IsObjectBox(tree, box)) return 0;
    if (Box_GetI32(tree, box, OBJ_X) == BOX_LOWEST) return -2;
    const Edges pad = ObjectPaddings(tree, box);
    *width = Box_GetI32(tree, box, OBJ_CONTENT_WIDTH) + pad.horizontal;
    *height = Box_GetI32(tree, box, OBJ_CONTENT_HEIGHT) + pad.vertical;
  } else if (cls == LC_CELL) {
    box = TablePartBox(tree, record, BOX_KIND_CELL);
    if (box == 0) return 0;
    if (Box_GetI32(tree, box, lay::CELL_Y) == BOX_LOWEST) return -2;
    const int32_t* g = Box_GetStyle4(tree, box)->value;
    *width = Box_GetI32(tree, box, lay::CELL_WIDTH) - g[lay::S4_BORDER_FIRST + SIDE_LEFT] -
             g[lay::S4_BORDER_FIRST + SIDE_RIGHT];
    *height = Box_GetI32(tree, box, CELL_BOX_HEIGHT) - g[lay::S4_BORDER_FIRST + SIDE_TOP] -
              g[lay::S4_BORDER_FIRST + SIDE_BOTTOM];
  } else if (cls == LC_CAPTION) {
    box = TablePartBox(tree, record, LAY_KIND_CAPTION);
    if (box == 0) return 0;
    if (Box_GetI32(tree, box, lay::CAPTION_Y) == BOX_LOWEST) return -2;
    auto border = [&](int side) {
      return std::max(Box_GetI32(tree, box, CAPTION_BORDER_WIDTH_FIRST + side), 0);
    };
    *width = Box_GetI32(tree, box, lay::CAPTION_WIDTH) - border(SIDE_LEFT) - border(SIDE_RIGHT);
    *height = Box_GetI32(tree, box, CAPTION_BOX_HEIGHT) - border(SIDE_TOP) - border(SIDE_BOTTOM);
  }
  *width = std::max(*width, 0);
  *height = std::max(*height, 0);
  return 0;
}

// ---- Metrics ----

int Bind_HtmlClientSize(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t kind,
                        const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  const bool wide = IsProperty(record, DOM_PROP_CLIENTWIDTH);
  *value = Js_Int(0);
  if (kind == kKindBody) {
    // The body stands for the viewport.
    const Viewport* viewport = ViewportOf(context, object);
    if (viewport == nullptr) return 1;
    return ReadInt(value, wide ? Page_ViewportWidth(viewport) : Page_ViewportHeight(viewport));
  }
  RenderTree* tree = nullptr;
  CellRef element = 0;
  const int32_t found = Bind_ElementRenderRecord(context, object, 1, &tree, &element);
  if (found == BIND_LAYOUT_WAIT) return 0;
  if (found != BIND_LAYOUT_RECORD) return 1;
  int32_t width = 0, height = 0;
  if (Bind_BoxClientSize(tree, element, &width, &height) == -2)
    return Bind_WaitForLayout(context, tree);
  return ReadInt(value, wide ? width : height);
}

int Bind_HtmlScrollPosition(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t kind,
                            const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Int(0);
  // Only the body scrolls: the frame's view.
  if (kind != kKindBody) return 1;
  const Viewport* viewport = ViewportOf(context, object);
  if (viewport == nullptr) return 1;
  return ReadInt(value, IsProperty(record, DOM_PROP_SCROLLLEFT) ? viewport->scroll_x
                                                                : viewport->scroll_y);
}

namespace {

// An image's laid-out width or height, else its numeric attribute.
int ImageSize(ScriptContext* context, PageScriptEnv* env, JsObject object, bool wide,
              JsValue* value) {
  RenderTree* tree = nullptr;
  CellRef element = 0;
  const int32_t found = Bind_ElementRenderRecord(context, object, 1, &tree, &element);
  if (found == BIND_LAYOUT_WAIT) return 0;
  if (found == BIND_LAYOUT_RECORD) {
    const int32_t cls = int32_t(Box_GetI32(tree, element, ELEM_CLASS) & 0xFF);
    const CellRef box =
        cls >= LC_IMAGE_INLINE && cls <= LC_IMAGE_BLOCK ? Page_ElementContentBox(tree, element) : 0;
    if (box != 0 && Box_Kind(tree, box) == BOX_KIND_INLINE_OBJECT) {
      if (Box_GetI32(tree, box, OBJ_X) == BOX_LOWEST) return Bind_WaitForLayout(context, tree);
      return ReadInt(value, Box_GetI32(tree, box, wide ? OBJ_CONTENT_WIDTH : OBJ_CONTENT_HEIGHT));
    }
  }
  return Bind_ElementIntAttr(env, context, object, wide ? "width" : "height", value, 1);
}

}  // namespace

int Bind_HtmlWidth(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                   const PropertyRecord* record, JsValue* value, int mode) {
  if (kind != kKindImage || value == nullptr || mode != BIND_MODE_GET)
    return Bind_HtmlKeyword(context, env, object, kind, record, value, mode);
  return ImageSize(context, env, object, true, value);
}

int Bind_HtmlHeight(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                    const PropertyRecord* record, JsValue* value, int mode) {
  if (kind != kKindImage || value == nullptr || mode != BIND_MODE_GET)
    return Bind_HtmlKeyword(context, env, object, kind, record, value, mode);
  return ImageSize(context, env, object, false, value);
}

int Bind_HtmlComplete(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t,
                      const PropertyRecord*, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET) return 1;
  *value = Js_Bool(0);
  RenderTree* tree = nullptr;
  CellRef element = 0;
  const int32_t found = Bind_ElementRenderRecord(context, object, 0, &tree, &element);
  if (found == BIND_LAYOUT_WAIT) return 0;
  FrameRecord* frame = Bind_ObjectFrame(context->runtime, object);
  DocumentRecord* document = nullptr;
  CellRef node = 0;
  if (frame == nullptr ||
      !Bind_ObjectDocumentAndNode(context->runtime, object, &document, &node) || node == 0)
    return 1;
  PageObject* page = &frame->page;
  // The use the image's box shows, else the one the element asked for.
  CellRef use = 0;
  if (found == BIND_LAYOUT_RECORD) {
    const CellRef box = Page_ElementContentBox(tree, element);
    if (box != 0 && Box_Kind(tree, box) == BOX_KIND_INLINE_OBJECT)
      use = Box_GetRef(tree, box, kObjectImageUse);
  }
  if (use == 0) use = Paint_FindNodeUse(page, node);
  const CellRef image = use != 0 ? Paint_UseRecord(page, use) : 0;
  if (image == 0) return 1;
  const ImageRecord* loaded = Paint_Image(page, image);
  *value = Js_Bool(loaded->type == LOAD_TYPE_IMAGE && (loaded->flags & IMG_REC_LOAD_PENDING) != 0);
  return 1;
}

int Bind_HtmlIndex(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t,
                   const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 0;
  if (mode != BIND_MODE_GET || env == nullptr) return 1;
  ScriptRuntime* runtime = context->runtime;
  // The owner whose rows (or cells) the element is counted among.
  JsValue owner = Js_Null();
  if (IsProperty(record, DOM_PROP_SECTIONROWINDEX)) {
    DocumentRecord* document = nullptr;
    CellRef node = 0;
    if (!Bind_ObjectDocumentAndNode(runtime, object, &document, &node) || document == nullptr ||
        node == 0)
      return 1;
    const CellRef parent = Coll_TreeLinks(&document->tree.store, node)->parent;
    if (parent == 0 || Doc_NodeKind(&document->tree, parent) != DOM_KIND_ELEMENT) return 1;
    if (!Bind_WrapNode(Bind_ObjectTable(runtime, object), context,
                       Bind_ObjectGeneration(runtime, object), parent, 0, -1, &owner))
      return 0;
  } else {
    const char* tag = IsProperty(record, DOM_PROP_CELLINDEX) ? "tr" : "table";
    const HtmlElementInfo* info = Doc_LookupHtmlTag(tag, int32_t(std::strlen(tag)));
    if (!Bind_AncestorOfTag(env, context, object, info, &owner)) return 0;
  }
  if (owner.tag != JS_TAG_OBJECT) return 1;
  // The owner's rows or cells as its collection walks them.
  const char* member = kDomPropTable.names + record->name.name_offset;
  JsValue list = Js_Undefined();
  if (!Bind_WrapCollection(&env->wrappers, context, owner.word, record, member, nullptr,
                           HOST_KIND_HTML_COLLECTION, &list) ||
      list.tag != JS_TAG_OBJECT)
    return 0;
  int32_t index = -1;
  JsObject item = object;
  const int32_t rc =
      Bind_CollectionItem(env, context, list.word, BIND_ITEM_INDEX_OF, &index, nullptr, 0, &item);
  if (rc != 0) return 0;
  if (index >= 0) *value = Js_Int(index);
  return 1;
}

// ---- Reflections ----

int Bind_HtmlUrlAttribute(ScriptContext* context, PageScriptEnv* env, JsObject object,
                          int32_t kind, const PropertyRecord* record, JsValue* value, int mode) {
  if (value == nullptr) return 1;
  if (IsProperty(record, DOM_PROP_SRC)) {
    if (kind == kKindImage || kind == kKindInput)
      return Bind_HtmlHref(context, env, object, kind, record, value, mode);
  }
  char attr[32];
  LowerName(record, attr, sizeof attr);
  return Bind_ElementUrlAttr(env, context, object, attr, value, mode == BIND_MODE_GET, 0);
}

int Bind_HtmlRows(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                  const PropertyRecord* record, JsValue* value, int mode) {
  if (kind == kKindTable || kind == kKindTableSection)
    return Bind_HtmlCollection(context, env, object, kind, record, value, mode);
  if (kind == kKindTextArea)
    return Bind_HtmlColsSize(context, env, object, kind, record, value, mode);
  // A frameset's row sizes ("*,2*,50").
  return Bind_HtmlReflect(context, env, object, kind, record, value, mode);
}

int Bind_HtmlColsSize(ScriptContext* context, PageScriptEnv* env, JsObject object, int32_t kind,
                      const PropertyRecord* record, JsValue* value, int mode) {
  if (kind != kKindTextArea && kind != kKindSelect)
    return Bind_HtmlReflect(context, env, object, kind, record, value, mode);
  if (value == nullptr) return 1;
  char attr[8];
  LowerName(record, attr, sizeof attr);
  return Bind_ElementIntAttr(env, context, object, attr, value, mode == BIND_MODE_GET);
}
