// The CSS module's members: inline and computed style of elements, the
// style-sheet list, and the inert StyleSheet and MediaList members.
#include "bindings/css_bindings.h"

#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/strings.h"
#include "bindings/collections.h"
#include "bindings/css_props.names.h"
#include "bindings/element_props.h"
#include "bindings/host_constructors.h"
#include "bindings/host_items.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/wrappers.h"
#include "engine/page.h"
#include "engine/views.h"
#include "html/attribute_changes.h"
#include "html/html_layout.h"
#include "html/style_write.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/layout_handler.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "script/jsstring.h"
#include "style/css_cascade.h"
#include "style/css_dom_access.h"
#include "style/css_vocabulary.h"
#include "style/decl_block.h"
#include "style/layout/restyle.h"

namespace {

// The sides of a four-sided shorthand, in the order its text lists them.
enum : int32_t { SIDE_TOP = 0, SIDE_RIGHT = 1, SIDE_BOTTOM = 2, SIDE_LEFT = 3, SIDES = 4 };

// The four-sided shorthands and the id of each one's top side (the other
// three follow it in id order).
struct FourSided {
  int32_t dictionary_index;
  int32_t first_side;
};
constexpr FourSided kFourSided[] = {
    {CSS_NAME_BORDER_COLOR, CSS_PROP_BORDER_TOP_COLOR},
    {CSS_NAME_BORDER_STYLE, CSS_PROP_BORDER_TOP_STYLE},
    {CSS_NAME_BORDER_WIDTH, CSS_PROP_BORDER_TOP_WIDTH},
    {CSS_NAME_MARGIN, CSS_PROP_MARGIN_TOP},
    {CSS_NAME_PADDING, CSS_PROP_PADDING_TOP},
};
// The sides of a shorthand follow its top side in id order.
constexpr bool SidesFollow(int32_t top, int32_t left) {
  return left == top + SIDE_LEFT;
}
static_assert(SidesFollow(CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_LEFT_COLOR) &&
                  SidesFollow(CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_LEFT_STYLE) &&
                  SidesFollow(CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH) &&
                  SidesFollow(CSS_PROP_MARGIN_TOP, CSS_PROP_MARGIN_LEFT) &&
                  SidesFollow(CSS_PROP_PADDING_TOP, CSS_PROP_PADDING_LEFT),
              "four sides in a row");

// ---- Texts as script values ----

// `value` becomes a new string of a StrBuf's text, which is freed: 1, or 0
// after ending the script (the value stays undefined).
int SetBufText(ScriptContext* context, JsValue* value, StrBuf text) {
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int made = Bind_ReturnText(context, value, bytes, Str_BufLength(text));
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return made;
}

// ---- The element behind a style object ----

struct StyleTarget {
  DocumentRecord* document;  // the document the object's frame shows
  CellRef element;           // the element node the object belongs to
  FrameRecord* frame;        // the object's frame
  CssParser* style;          // the page's rule store (its environment and owner), null none
};

// The element of a style object, with its document and the page's style;
// false when the frame holds no document or the object no element.
bool FindTarget(ScriptRuntime* runtime, JsObject object, StyleTarget* out) {
  *out = StyleTarget{};
  if (!Bind_ObjectDocumentAndNode(runtime, object, &out->document, &out->element)) return false;
  if (out->document == nullptr || out->element == 0) return false;
  if (Doc_NodeType(&out->document->tree, out->element)->kind != DOM_KIND_ELEMENT) return false;
  out->frame = Bind_ObjectFrame(runtime, object);
  if (out->frame != nullptr)
    out->style = reinterpret_cast<CssParser*>(out->frame->page.style_parser);
  return true;
}

// ---- Inline style ----

int ReadInline(ScriptContext* context, JsObject object, int32_t index, JsValue* value) {
  StyleTarget target;
  if (index < 0 || !FindTarget(context->runtime, object, &target) || target.style == nullptr)
    return Bind_ReturnText(context, value, "", 0);
  const CssDocument document = Css_DomDocument(&target.document->tree);
  StrBuf text = nullptr;
  if (Css_GetStyleProperty(target.style->env, target.style->owner, &document,
                           Css_DomNode(target.element), index, &text) != 0 ||
      text == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  return SetBufText(context, value, text);
}

// Sets one property in the element's style attribute. 1 done (an ignored
// write too), 0 after ending the script.
int WriteInline(ScriptContext* context, JsObject object, int32_t index, const JsValue* value) {
  StyleTarget target;
  if (!FindTarget(context->runtime, object, &target) || target.style == nullptr) return 1;
  ScriptString text = Js_ValueToString(value);
  if (text == nullptr) {
    Js_AbortScript(context);
    return 0;
  }
  // What the new value loads (a background image) is the running script's doing.
  const ActionOrigin origin = Bind_ScriptOrigin(context);
  PageObject* page = target.frame != nullptr ? &target.frame->page : nullptr;
  if (page != nullptr) Page_SetInitiator(page, &origin);
  const char* bytes = Js_LockStringText(text);
  const int result = Html_WriteStyleProperty(target.style, target.document, target.element, index,
                                             bytes, Js_StringLength(text));
  Mem_UnlockBuffer(text);
  if (page != nullptr) Page_SetInitiator(page, nullptr);
  Js_AddStringRef(text, -1);
  if (result == BIND_NO_MEMORY) {
    Js_AbortScript(context);
    return 0;
  }
  return 1;
}

// ---- Computed style ----

// The element record whose computed style an element shows: its own, or
// for BODY the root element's; 0 when it has no box.
CellRef ComputedRecord(const StyleTarget& target, RenderTree** out_tree) {
  *out_tree = nullptr;
  LayoutBinding* binding = Doc_RecordLayoutBinding(target.document);
  auto* tree = binding != nullptr ? static_cast<RenderTree*>(binding->renderTree) : nullptr;
  if (tree == nullptr || tree->declarations == nullptr || tree->document != &target.document->tree)
    return 0;
  const auto* payload = static_cast<const DomElementPayload*>(
      Doc_NodePayload(&target.document->tree, target.element));
  auto record = static_cast<CellRef>(payload->renderRecord);
  if (record == 0 || Box_Kind(tree, record) != BOX_KIND_ELEMENT) return 0;
  if (Doc_HtmlTagOf(&target.document->tree, target.element) == HTML_TAG_BODY) {
    record = Coll_TreeLinks(&tree->store, record)->parent;
    if (record == 0 || Box_Kind(tree, record) != BOX_KIND_ELEMENT) return 0;
  }
  if (Box_GetRef(tree, record, ELEM_PRINCIPAL) == 0) return 0;  // not laid out as a box
  *out_tree = tree;
  return record;
}

// The length that scaling by scale / 256 (truncated toward zero) made v:
// the smallest magnitude that scales to it, which is the one length when
// the scale enlarges.
int32_t Unscale(int32_t v, int32_t scale) {
  if (scale <= 0 || scale == VIEW_SCALE_ONE) return v;
  const int64_t n = (v < 0 ? -int64_t(v) : int64_t(v)) * VIEW_SCALE_ONE;
  int64_t q = (n + scale - 1) / scale;
  if (v < 0) q = -q;
  return q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : int32_t(q);
}

// Computed pixel lengths carry the view's text scale (font sizes and line
// heights its zoom too): a script reads them in CSS pixels, as the page
// declared them.
void ToCssPixels(const RenderTree* tree, DeclarationRecord* r) {
  const auto* frame = static_cast<const FrameRecord*>(tree->frame);
  if (frame == nullptr || r->kind != CSS_KIND_INTEGER || r->keyword != CSS_CODE_VALUE ||
      (r->flags & CSS_DECL_UNIT_MASK) != CSS_UNIT_PX)
    return;
  const uint32_t flags = frame->display.flags_a;
  int32_t v = int32_t(r->value);
  const bool zoomed = r->property == CSS_PROP_FONT_SIZE || r->property == CSS_PROP_LINE_HEIGHT;
  if (zoomed && (flags & VIEW_A_ZOOM)) v = Unscale(v, frame->display.zoom_scale);
  if (flags & VIEW_A_TEXT_SCALE) v = Unscale(v, frame->display.text_scale);
  r->value = uint32_t(v);
}

// The CSS text of one computed property: 1 with a new StrBuf in *out (null
// when the property has no value), 0 out of memory.
int ComputedText(RenderTree* tree, CellRef record, int32_t id, StrBuf* out) {
  *out = nullptr;
  DeclRecordBuffer declaration;
  Mem_Set(&declaration, 0, sizeof declaration);
  declaration.record.property = static_cast<uint8_t>(id);
  if (Css_GetElementDeclaration(tree, record, &declaration) != 1 &&
      !Css_GetInitialValue(tree->declarations, id, &declaration))
    return 1;
  ToCssPixels(tree, &declaration.record);
  StrBuf text = Str_BufFromBytes("", 0);
  if (text == nullptr) return 0;
  StrBuilder builder;
  Str_BuilderBegin(text, &builder);
  const int ok = Css_ValueText(text, &builder, &declaration.record);
  Str_BuilderEnd(text, &builder);
  if (!ok) {
    Mem_FreeBuffer(text);
    return 0;
  }
  *out = text;
  return 1;
}

bool SameText(StrBuf a, StrBuf b) {
  const int32_t length = Str_BufLength(a);
  return length == Str_BufLength(b) &&
         std::memcmp(static_cast<const char*>(*a), static_cast<const char*>(*b), size_t(length)) ==
             0;
}

// A four-sided shorthand: undefined when a side has no value; otherwise
// the sides joined as shorthand notation writes them.
int ReadFourSides(ScriptContext* context, RenderTree* tree, CellRef record, int32_t first_side,
                  JsValue* value) {
  StrBuf sides[SIDES] = {};
  int ok = 1;
  bool complete = true;
  for (int32_t side = SIDE_TOP; side < SIDES && ok && complete; ++side) {
    ok = ComputedText(tree, record, first_side + side, &sides[side]);
    complete = sides[side] != nullptr;
  }
  int result = 1;
  if (!ok) {
    Js_AbortScript(context);
    result = 0;
  } else if (complete) {
    int32_t count = SIDES;
    if (SameText(sides[SIDE_RIGHT], sides[SIDE_LEFT])) {
      count = 3;
      if (SameText(sides[SIDE_BOTTOM], sides[SIDE_TOP])) {
        count = 2;
        if (SameText(sides[SIDE_RIGHT], sides[SIDE_TOP])) count = 1;
      }
    }
    StrBuf text = Str_BufFromBytes("", 0);
    StrBuilder builder;
    bool built = text != nullptr;
    if (built) {
      Str_BuilderBegin(text, &builder);
      for (int32_t side = 0; side < count && built; ++side)
        built = (side == 0 || Str_BuilderAppendChar(text, &builder, ' ')) &&
                Str_BuilderAppendBuf(text, &builder, sides[side]);
      Str_BuilderEnd(text, &builder);
    }
    if (!built) {
      if (text != nullptr) Mem_FreeBuffer(text);
      Js_AbortScript(context);
      result = 0;
    } else {
      result = SetBufText(context, value, text);
    }
  }
  for (StrBuf side : sides)
    if (side != nullptr) Mem_FreeBuffer(side);
  return result;
}

// A CurrentStyle read: undefined without a box or a computed value.
int ReadComputed(ScriptContext* context, JsObject object, int32_t index, int32_t id,
                 JsValue* value) {
  if (index == CSS_MAP_NO_PROPERTY || id == CSS_MAP_NOT_COMPUTED) return 1;
  StyleTarget target;
  RenderTree* tree = nullptr;
  if (!FindTarget(context->runtime, object, &target)) return 1;
  const CellRef record = ComputedRecord(target, &tree);
  if (record == 0) return 1;
  if (id == CSS_MAP_FOUR_SIDES)
    return ReadFourSides(context, tree, record, Bind_CssFirstSide(index), value);
  StrBuf text = nullptr;
  if (!ComputedText(tree, record, id, &text)) {
    Js_AbortScript(context);
    return 0;
  }
  return text != nullptr ? SetBufText(context, value, text)
                         : Bind_ReturnText(context, value, "", 0);
}

}  // namespace

// ---- Mapping ----

int32_t Bind_CssStyleMapping(const PropertyRecord* record, int32_t* out_id) {
  if (out_id != nullptr) *out_id = CSS_MAP_NOT_COMPUTED;
  const auto* css = reinterpret_cast<const CssPropRecord*>(record);
  if (css < kCssPropRecords || css >= kCssPropRecords + kCssPropCount) return CSS_MAP_NO_PROPERTY;
  const int32_t index = css->css;
  if (index < 0 || index >= kCssPropertyCount) return CSS_MAP_NO_PROPERTY;
  if (out_id != nullptr) {
    const int32_t id = kCssPropertyRecords[index].property;
    if (id != CSS_PROPERTY_NONE)
      *out_id = id;
    else if (Bind_CssFirstSide(index) >= 0)
      *out_id = CSS_MAP_FOUR_SIDES;
  }
  return index;
}

int32_t Bind_CssFirstSide(int32_t dictionary_index) {
  for (const FourSided& shorthand : kFourSided)
    if (shorthand.dictionary_index == dictionary_index) return shorthand.first_side;
  return -1;
}

// ---- Handlers ----

int Bind_CssStyleProperty(ScriptContext* context, PageScriptEnv*, JsObject object, int32_t kind,
                          const PropertyRecord* record, JsValue* value, int mode) {
  if (kind != HOST_KIND_CSS2_PROPERTIES && kind != HOST_KIND_CURRENT_STYLE) return 0;
  if (value == nullptr) return 1;  // every style property may be written
  int32_t id = CSS_MAP_NOT_COMPUTED;
  const int32_t index = Bind_CssStyleMapping(record, &id);
  if (mode == BIND_MODE_PUT) {
    if (index == CSS_MAP_NO_PROPERTY) return 1;  // ignored
    WriteInline(context, object, index, value);
    return 1;
  }
  if (kind == HOST_KIND_CSS2_PROPERTIES)
    ReadInline(context, object, index, value);
  else
    ReadComputed(context, object, index, id, value);
  return 1;
}

int Bind_StyleSheetListLength(ScriptContext* context, PageScriptEnv* env, JsObject object,
                              int32_t kind, const PropertyRecord*, JsValue* value, int mode) {
  if (kind != HOST_KIND_STYLE_SHEET_LIST || mode != BIND_MODE_GET || value == nullptr) return 0;
  int32_t count = 0;
  if (Bind_StyleSheetCount(env, context, object, &count) != 0) return 0;
  *value = Js_Int(count);
  return 1;
}

int Bind_CssInertProperty(ScriptContext*, PageScriptEnv*, JsObject, int32_t, const PropertyRecord*,
                          JsValue*, int) {
  return 0;
}

// ---- Methods ----

int32_t Bind_CssItem(ScriptContext* context, JsObject self, JsObject, JsValueStack* arguments) {
  ScriptRuntime* runtime = context->runtime;
  if (arguments == nullptr || arguments->count < 1 ||
      Bind_ObjectKind(runtime, self) != HOST_KIND_STYLE_SHEET_LIST) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t index = 0;
  if (!Bind_ArgToInt(context, arguments, 0, &index)) return 0;
  if (index < 0) {
    Js_ReturnNull(context);
    return 0;
  }
  JsValue sheet = Js_Null();
  const int32_t found =
      Bind_StyleSheetItem(Bind_ObjectEnv(runtime, self), context, self, index, &sheet);
  if (found == 0 && sheet.tag == JS_TAG_OBJECT) {
    Js_SetResult(context, &sheet);
    return 0;
  }
  if (found == 0 || found == BIND_NOT_FOUND) {
    Js_ReturnNull(context);
    return 0;
  }
  Js_AbortScript(context);
  return BIND_ABORT;
}

int32_t Bind_CssInertMethod(ScriptContext* context, JsObject, JsObject, JsValueStack*) {
  Js_ReturnUndefined(context);
  return 0;
}
