/*
 * Advances a document's animations by one tick and carries the results into the render tree. A
 * tick runs the timing graph to the view's current time, resets the attributes of started
 * animations to their base, lets each animation contribute in turn, and then pushes every target
 * element once. A push skips plain values that have not changed, updates gradient or document
 * records where the value lives there, and then walks the element's render nodes. Property edits
 * and change bits gather in a node update that must be committed before moving to the next node.
 * The view's hooks are optional throughout.
 */
#include "svg/anim_tick.h"

#include "base/bytes.h"
#include "svg/anim_compute.h"
#include "svg/attr_types.h"
#include "svg/build.h"
#include "svg/current_values.h"
#include "svg/grammar.h"
#include "svg/raster/results.h"
#include "svg/shapes.h"

// ---- The view's hooks ----

int32_t Svg_DocumentTime(SvgView* view) {
  // Without a view or a clock hook the time reads 0, so a tick can still run.
  if (view == nullptr || view->hooks == nullptr || view->hooks->document_time == nullptr) return 0;
  return view->hooks->document_time(view);
}
void Svg_ViewReportError(SvgView* view, SvgDocument* document, int32_t result) {
  if (view != nullptr && view->hooks != nullptr && view->hooks->report_error != nullptr)
    view->hooks->report_error(view, document, result);
}
int Svg_ViewRequestResource(SvgView* view, SvgDocument* document, CellRef element) {
  // A missing hook answers SVG_ABSENT rather than 0, so a caller can tell that nothing was done.
  // The next two functions do the same.
  if (view == nullptr || view->hooks == nullptr || view->hooks->request_resource == nullptr)
    return SVG_ABSENT;
  return view->hooks->request_resource(view, document, element);
}
int Svg_ViewRebuildElement(SvgView* view, SvgDocument* document, CellRef element) {
  if (view == nullptr || view->hooks == nullptr || view->hooks->rebuild_element == nullptr)
    return SVG_ABSENT;
  return view->hooks->rebuild_element(view, document, element);
}
int Svg_ViewRegisterFocusable(SvgView* view, SvgDocument* document, CellRef element) {
  if (view == nullptr || view->hooks == nullptr || view->hooks->register_focusable == nullptr)
    return SVG_ABSENT;
  return view->hooks->register_focusable(view, document, element);
}
int Svg_ViewNotify(SvgView* view, SvgDocument* document, int32_t code) {
  // Here a missing hook reads as 0, not as SVG_ABSENT.
  if (view == nullptr || view->hooks == nullptr || view->hooks->notify == nullptr) return 0;
  return view->hooks->notify(view, document, code);
}

namespace {

constexpr int32_t kNoTime = kSvgTimeUnresolved;

// The cast is unchecked: T has to match the kind in the record's header. The header type itself
// can be read from a record of any kind, which is how the callers find out the kind first.
template <typename T>
T* Attr(SvgDocument* document, CellRef record) {
  return static_cast<T*>(Svg_AnimAttrAt(&document->animation, record));
}

CellRef ListWord(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  // The head of the element's list of animated attribute records. An element without a payload
  // gives 0, which reads as an empty list.
  return payload != nullptr ? payload->animated : 0;
}

// ---- Presentation properties ----

struct KeywordCode {
  // The keyword as it stands in a parsed attribute value.
  int32_t keyword;
  // What the render node stores for it. Codes start at 0, because negative results mean unchanged
  // or an error.
  int32_t code;
};
// Sits between the codes, which start at 0, and SVG_MALFORMED (-8), so a test for "below
// kUnchanged" finds errors only.
constexpr int32_t kUnchanged = -1;

// The code of a keyword, kUnchanged for "inherit", -8 for any other.
template <size_t N>
int32_t CodeOf(int32_t keyword, const KeywordCode (&table)[N], bool inherit_allowed) {
  if (inherit_allowed && keyword == SVG_KW_INHERIT) return kUnchanged;
  for (const KeywordCode& k : table)
    if (k.keyword == keyword) return k.code;
  return SVG_MALFORMED;
}

// Opens the node's property edit at the first group asked for and notes that in the bits, so
// several groups changed on one node share one edit. Svg_NodeUpdateCommit tests the same bit to
// decide whether there is an edit to write back.
void* OpenGroup(SvgNodeUpdate* update, uint32_t group) {
  if (!(update->bits & SVG_UPDATE_EDIT_OPEN)) {
    Svg_NodePropertyEditBegin(update->tree, update->node, &update->edit);
    update->bits |= SVG_UPDATE_EDIT_OPEN;
  }
  return Svg_PropertyEditGroup(&update->edit.edit, group);
}

// Reduces display to one question: code 1 hides the node, 0 shows it. The value is written
// straight to the node, not through the property edit, and an equal value leaves the bits alone so
// that no new layout is asked for.
int SetDisplay(SvgNodeUpdate* update, int32_t keyword) {
  static constexpr KeywordCode kDisplay[] = {
      {SVG_KW_NONE, 1},
      {SVG_KW_BLOCK, 0},
      {SVG_KW_COMPACT, 0},
      {SVG_KW_INLINE, 0},
      {SVG_KW_INLINE_TABLE, 0},
      {SVG_KW_LIST_ITEM, 0},
      {SVG_KW_MARKER, 0},
      {SVG_KW_RUN_IN, 0},
      {SVG_KW_TABLE, 0},
      {SVG_KW_TABLE_CAPTION, 0},
      {SVG_KW_TABLE_CELL, 0},
      {SVG_KW_TABLE_COLUMN, 0},
      {SVG_KW_TABLE_COLUMN_GROUP, 0},
      {SVG_KW_TABLE_FOOTER_GROUP, 0},
      {SVG_KW_TABLE_HEADER_GROUP, 0},
      {SVG_KW_TABLE_ROW, 0},
      {SVG_KW_TABLE_ROW_GROUP, 0},
  };
  int32_t code = CodeOf(keyword, kDisplay, true);
  // Errors are tested first: -8 is below kUnchanged, while "inherit" equals it and leaves the node
  // as it was.
  if (code < kUnchanged) return code;
  if (code == kUnchanged) return 0;
  SvgRenderNode* node = Svg_TreeNode(update->tree, update->node);
  if (node->properties.display != code) {
    node->properties.display = code;
    update->bits |= SVG_UPDATE_TRANSFORM;  // the node shows or hides: lay it out again
  }
  return 0;
}

int SetFocusable(SvgNodeUpdate* update, int32_t keyword) {
  // "auto" is accepted and leaves the node's present flag in place.
  if (keyword == SVG_KW_AUTO) return 0;
  if (keyword != SVG_KW_TRUE && keyword != SVG_KW_FALSE) return SVG_MALFORMED;
  int32_t flag = keyword == SVG_KW_TRUE ? 1 : 0;
  if (flag) {
    int result = Svg_ViewRegisterFocusable(update->view, update->document, update->element);
    // Only running out of memory stops the change. A view without the hook answers SVG_ABSENT, and
    // the flag is set all the same.
    if (result == SVG_NO_MEMORY) return result;
  }
  Svg_TreeNode(update->tree, update->node)->properties.focusable = flag;
  CellRef anchor = Svg_NodeAnchor(update->tree, update->node);
  // The flag is held twice, on the node and on its anchor, so a change has to write both.
  if (anchor != 0) Svg_AnchorSetData(update->tree, anchor, static_cast<uintptr_t>(flag));
  return 0;
}

int SetFontFamily(SvgNodeUpdate* update, const SvgValue* value) {
  CellRef family = 0;
  // The two words are an offset and a length in the document's text. A negative offset or an empty
  // text sets family 0 instead of failing.
  if (value->words[0] >= 0 && value->words[1] > 0) {
    const char* text = Doc_TextBase(&update->document->tree) + value->words[0];
    // The name is interned before the font group is opened, so running out of memory here leaves
    // the group untouched.
    family = Svg_TreeInternString(update->tree, text, value->words[1]);
    if (family == 0) return SVG_NO_MEMORY;
  }
  auto* font = static_cast<SvgFontProps*>(OpenGroup(update, SVG_GROUP_FONT));
  font->family = family;
  Svg_PropertyEditSetFlags(&update->edit.edit, SVG_GROUP_FONT, SVG_FONT_FAMILY);
  return 0;
}

// Answers SVG_ABSENT for an attribute that is not keyword-valued, which tells SetProperty to try
// its other types. The attribute is switched on twice: first to turn the keyword into a code,
// which may be refused, then to store it. A refused or unchanged keyword therefore never opens an
// edit.
int SetKeywordProperty(SvgNodeUpdate* update, int32_t attr_id, int32_t keyword, uint32_t group,
                       uint32_t bit) {
  static constexpr KeywordCode kRendering[] = {{SVG_KW_OPTIMIZEQUALITY, 1},
                                               {SVG_KW_OPTIMIZESPEED, 0}};
  static constexpr KeywordCode kFillRule[] = {{SVG_KW_NONZERO, 1}, {SVG_KW_EVENODD, 0}};
  // Cap and join agree that round is 2, but 1 means square for a cap and bevel for a join, so one
  // table cannot serve both.
  static constexpr KeywordCode kCap[] = {{SVG_KW_BUTT, 0}, {SVG_KW_ROUND, 2}, {SVG_KW_SQUARE, 1}};
  static constexpr KeywordCode kJoin[] = {{SVG_KW_MITER, 0}, {SVG_KW_BEVEL, 1}, {SVG_KW_ROUND, 2}};
  static constexpr KeywordCode kAnchor[] = {{SVG_KW_START, 0}, {SVG_KW_END, 1}, {SVG_KW_MIDDLE, 2}};
  static constexpr KeywordCode kVisibility[] = {
      {SVG_KW_VISIBLE, 1}, {SVG_KW_HIDDEN, 0}, {SVG_KW_COLLAPSE, 0}};
  int32_t code;
  uint8_t font_code = 0;
  switch (attr_id) {
    case SVG_AT_COLOR_RENDERING:
      code = CodeOf(keyword, kRendering, false);
      break;
    case SVG_AT_FILL_RULE:
      // "inherit" is allowed for fill-rule and visibility, where it leaves the node as it is; the
      // other tables here answer -8 for it.
      code = CodeOf(keyword, kFillRule, true);
      break;
    case SVG_AT_STROKE_LINECAP:
      code = CodeOf(keyword, kCap, false);
      break;
    case SVG_AT_STROKE_LINEJOIN:
      code = CodeOf(keyword, kJoin, false);
      break;
    case SVG_AT_TEXT_ANCHOR:
      code = CodeOf(keyword, kAnchor, false);
      break;
    case SVG_AT_VISIBILITY:
      code = CodeOf(keyword, kVisibility, true);
      break;
    case SVG_AT_FONT_STYLE:
      // The font helpers answer 0 on success and give the code through a byte. The choice is made
      // in int32_t so that the error stays negative and is caught by the test below.
      code = Svg_FontStyleCode(keyword, &font_code) == 0 ? font_code : int32_t{SVG_MALFORMED};
      break;
    case SVG_AT_FONT_VARIANT:
      code = Svg_FontVariantCode(keyword, &font_code) == 0 ? font_code : int32_t{SVG_MALFORMED};
      break;
    case SVG_AT_FONT_STRETCH:
      code = Svg_FontStretchCode(keyword, &font_code) == 0 ? font_code : int32_t{SVG_MALFORMED};
      break;
    case SVG_AT_FONT_WEIGHT:
      code = Svg_FontWeightCode(keyword, &font_code) == 0 ? font_code : int32_t{SVG_MALFORMED};
      break;
    default:
      return SVG_ABSENT;
  }
  if (code == kUnchanged) return 0;
  if (code < 0) return code;
  void* g = OpenGroup(update, group);
  auto byte = static_cast<uint8_t>(code);
  switch (attr_id) {
    case SVG_AT_COLOR_RENDERING:
      static_cast<SvgPaintProps*>(g)->color_rendering = byte;
      break;
    case SVG_AT_FILL_RULE:
      static_cast<SvgPaintProps*>(g)->fill_rule = byte;
      break;
    case SVG_AT_VISIBILITY:
      static_cast<SvgPaintProps*>(g)->visibility = byte;
      break;
    case SVG_AT_STROKE_LINECAP:
      static_cast<SvgStrokeProps*>(g)->linecap = byte;
      break;
    case SVG_AT_STROKE_LINEJOIN:
      static_cast<SvgStrokeProps*>(g)->linejoin = byte;
      break;
    case SVG_AT_TEXT_ANCHOR:
      static_cast<SvgFontProps*>(g)->text_anchor = byte;
      break;
    case SVG_AT_FONT_STYLE:
      static_cast<SvgFontProps*>(g)->style = byte;
      break;
    case SVG_AT_FONT_VARIANT:
      static_cast<SvgFontProps*>(g)->variant = byte;
      break;
    case SVG_AT_FONT_STRETCH:
      static_cast<SvgFontProps*>(g)->stretch = byte;
      break;
    default:
      static_cast<SvgFontProps*>(g)->weight = byte;
      break;
  }
  Svg_PropertyEditSetFlags(&update->edit.edit, group, bit);
  return 0;
}

int SetProperty(SvgNodeUpdate* update, int32_t attr_id, const SvgValue* value) {
  switch (attr_id) {
    case SVG_AT_OPACITY:
    case SVG_AT_FONT:
      // Accepted without effect: a value for these two does not reach the node from here.
      return 0;
    case SVG_AT_DISPLAY:
      return SetDisplay(update, value->keyword);
    case SVG_AT_FOCUSABLE:
      return SetFocusable(update, value->keyword);
    case SVG_AT_FONT_FAMILY:
      return SetFontFamily(update, value);
    default:
      break;
  }
  uint32_t group, bit;
  // An attribute without a property group answers SVG_ABSENT, which Svg_NodeSetPropertyLenient
  // turns into success.
  if (Svg_PropertyOfAttr(attr_id, &group, &bit) != 0) return SVG_ABSENT;
  // Keywords are tried first. For a number, colour or length the word passed along means nothing,
  // but the call answers SVG_ABSENT before looking at it.
  int keyword = SetKeywordProperty(update, attr_id, value->keyword, group, bit);
  if (keyword != SVG_ABSENT) return keyword;
  void* g = OpenGroup(update, group);
  switch (attr_id) {
    case SVG_AT_COLOR:
      static_cast<SvgPaintProps*>(g)->color = value->color;
      break;
    case SVG_AT_FILL:
      static_cast<SvgPaintProps*>(g)->fill = value->paint;
      break;
    case SVG_AT_STROKE:
      static_cast<SvgPaintProps*>(g)->stroke = value->paint;
      break;
    case SVG_AT_FILL_OPACITY:
      static_cast<SvgPaintProps*>(g)->fill_opacity = value->number;
      break;
    case SVG_AT_STROKE_OPACITY:
      static_cast<SvgPaintProps*>(g)->stroke_opacity = value->number;
      break;
    case SVG_AT_STROKE_MITERLIMIT:
      static_cast<SvgStrokeProps*>(g)->miterlimit = value->number;
      break;
    case SVG_AT_STROKE_WIDTH:
      static_cast<SvgStrokeProps*>(g)->width = value->length;
      break;
    case SVG_AT_STROKE_DASHOFFSET:
      static_cast<SvgStrokeProps*>(g)->dashoffset = value->length;
      break;
    case SVG_AT_STROKE_DASHARRAY:
      // Stores the range only, not a copy of the dash values.
      static_cast<SvgStrokeProps*>(g)->dasharray = value->range;
      break;
    case SVG_AT_FONT_SIZE:
      // Font size is converted to user units at once, whereas stroke width and dash offset are
      // stored as lengths with their unit.
      Svg_LengthToUser(&value->length, &static_cast<SvgFontProps*>(g)->size);
      break;
    case SVG_AT_FONT_SIZE_ADJUST:
      static_cast<SvgFontProps*>(g)->size_adjust = value->number;
      break;
    default:
      return SVG_ABSENT;
  }
  // Marks the property as set on this node; Svg_NodeResetProperty clears the same flag to take the
  // value back.
  Svg_PropertyEditSetFlags(&update->edit.edit, group, bit);
  return 0;
}

// ---- Pushing one element ----

void InvalidateView(SvgView* view) {
  if (view != nullptr && view->hooks != nullptr && view->hooks->invalidate != nullptr)
    view->hooks->invalidate(view);
}

// The gradient render node of a gradient element (its render word), or 0.
CellRef GradientNode(SvgView* view, SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  if (view == nullptr || view->tree == nullptr || payload == nullptr) return 0;
  // The render word can name nodes of different kinds: an anchor for an element that is drawn, a
  // gradient node for a gradient. The kind is therefore checked before the word is used as a
  // gradient.
  auto node = static_cast<CellRef>(payload->dom.renderRecord);
  if (node == 0 || Svg_RenderNodeKind(view->tree, node) != SVG_NODE_GRADIENT) return 0;
  return node;
}

int PrepareGradient(SvgView* view, SvgDocument* document, CellRef element, int32_t element_id,
                    int32_t attr_id, const SvgValue& value) {
  // A position in these tables is the index into the gradient's `lengths`, so the order matters: a
  // linear gradient keeps both x values before the y values, and y1 is slot 2.
  static constexpr int32_t kLinear[] = {SVG_AT_X1, SVG_AT_X2, SVG_AT_Y1, SVG_AT_Y2};
  static constexpr int32_t kRadial[] = {SVG_AT_CX, SVG_AT_CY, SVG_AT_R, SVG_AT_FX, SVG_AT_FY};
  if (attr_id == SVG_AT_GRADIENTTRANSFORM || attr_id == SVG_AT_GRADIENTUNITS) return 0;
  int32_t slot = -1;
  if (element_id == SVG_EL_LINEARGRADIENT) {
    for (int32_t i = 0; i < 4; ++i)
      if (kLinear[i] == attr_id) slot = i;
  } else {
    for (int32_t i = 0; i < 5; ++i)
      if (kRadial[i] == attr_id) slot = i;
  }
  // An attribute that this kind of gradient does not have, such as r on a linear one, is refused
  // even when no render node exists.
  if (slot < 0 && attr_id != SVG_AT_SPREADMETHOD) return SVG_MALFORMED;
  CellRef node = GradientNode(view, document, element);
  // A gradient without a render node has nothing to update, which is not an error.
  if (node == 0) return 0;
  SvgGradientAttrs attrs;
  // The attributes are read, one is changed and the whole set is written back, so the others keep
  // their values.
  Svg_GradientGetAttrs(view->tree, node, &attrs);
  if (slot >= 0) {
    attrs.lengths[slot] = value.length;
  } else {
    // Any keyword other than reflect and repeat gives pad.
    attrs.spread = value.keyword == SVG_KW_REFLECT  ? SVG_SPREAD_REFLECT
                   : value.keyword == SVG_KW_REPEAT ? SVG_SPREAD_REPEAT
                                                    : SVG_SPREAD_PAD;
  }
  Svg_GradientSetAttrs(view->tree, node, &attrs);
  InvalidateView(view);
  return 0;
}

int PrepareStop(SvgView* view, SvgDocument* document, CellRef stop, int32_t attr_id,
                const SvgValue& value) {
  if (attr_id != SVG_AT_OFFSET && attr_id != SVG_AT_STOP_COLOR && attr_id != SVG_AT_STOP_OPACITY)
    return SVG_MALFORMED;
  int32_t index;
  if (Svg_StopIndex(document, stop, &index) != 0) return 0;
  CellRef node = GradientNode(view, document, Coll_TreeLinks(&document->tree.store, stop)->parent);
  // The render node may be missing or hold fewer stops than this index needs; the change is then
  // skipped without an error.
  if (node == 0 || index >= Svg_GradientStopCount(view->tree, node)) return 0;
  uint32_t rgb;
  int32_t opacity;
  Fx16 offset;
  Svg_GradientGetStop(view->tree, node, index, &rgb, &opacity, &offset);
  if (attr_id == SVG_AT_OFFSET) {
    Fx8 resolved;
    // The reference 256 is 1.0 in Fx8, so the result is a fraction of the gradient. The shift by 8
    // turns it into Fx16: 128 becomes 32768, one half in both forms.
    Svg_LengthResolve(&value.length, 256, &resolved);
    offset = Fx_ShlWrap(resolved, 8);
  } else if (attr_id == SVG_AT_STOP_COLOR) {
    rgb = value.color & 0xFFFFFF;
  } else {
    // Maps Fx8 opacity to 0..255: 256 gives 255, and 128 gives 128 * 255 / 256 = 127, rounded
    // down. The product is formed in 64 bits so that it cannot overflow, and the clamp handles
    // values below 0 or above 1.
    int32_t o = static_cast<int32_t>(static_cast<int64_t>(value.number) * 255 / 256);
    opacity = o < 0 ? 0 : o > 255 ? 255 : o;
  }
  Svg_GradientSetStop(view->tree, node, index, rgb, opacity, offset);
  InvalidateView(view);
  return 0;
}

// Attribute values that change document or gradient records rather than
// the element's own nodes.
int PrepareValue(SvgView* view, SvgDocument* document, CellRef element, int32_t element_id,
                 int32_t attr_id, const SvgValue& value) {
  switch (element_id) {
    case SVG_EL_SVG:
      if (attr_id == SVG_AT_ZOOMANDPAN) {
        Svg_SetZoomAndPan(document, value.keyword == SVG_KW_MAGNIFY   ? 2
                                    : value.keyword == SVG_KW_DISABLE ? 1
                                                                      : -1);
      }
      return 0;
    case SVG_EL_LINEARGRADIENT:
    case SVG_EL_RADIALGRADIENT:
      return PrepareGradient(view, document, element, element_id, attr_id, value);
    case SVG_EL_STOP:
      return PrepareStop(view, document, element, attr_id, value);
    default:
      // Other elements have nothing to change outside their own nodes; 0 lets the push go on to
      // PushToNode.
      return 0;
  }
}

int RebuildOutline(SvgDocument* document, CellRef record) {
  // The animated slots are copied byte for byte into the geometry struct of the shape, so each
  // struct's layout has to follow the order of the slots.
  auto a = *Attr<SvgAnimShapeAttr>(document, record);
  GeoPath* path = &document->geometry;
  switch (a.header.kind) {
    case SVG_ANIMATTR_RECT: {
      SvgRectGeom g;
      Mem_Copy(&g, a.animated, sizeof g);
      return Svg_RectValues(&g, path, &a.outline);
    }
    case SVG_ANIMATTR_LINE: {
      SvgLineGeom g;
      Mem_Copy(&g, a.animated, sizeof g);
      return Svg_LineValues(&g, path, &a.outline);
    }
    case SVG_ANIMATTR_CIRCLE: {
      SvgCircleGeom g;
      Mem_Copy(&g, a.animated, sizeof g);
      return Svg_CircleValues(&g, path, &a.outline);
    }
    case SVG_ANIMATTR_ELLIPSE: {
      SvgEllipseGeom g;
      Mem_Copy(&g, a.animated, sizeof g);
      return Svg_EllipseValues(&g, path, &a.outline);
    }
    // The caller passes five shape kinds only, so what remains here is the star.
    default: {
      SvgStarGeom g;
      Mem_Copy(&g, a.animated, sizeof g);
      return Svg_StarValues(&g, path, &a.outline);
    }
  }
}

// An image's box goes where its content is drawn: a shown drawing takes it
// as its outer viewport and is fitted again; a raster image's drawables take
// it as their box. An image still waiting for its resource keeps nothing.
void PushImageBox(SvgNodeUpdate* update, const SvgLength box[4]) {
  SvgRenderTree* tree = update->tree;
  auto* ref =
      reinterpret_cast<SvgReferenceElement*>(Svg_ElementAt(update->document, update->element));
  if (ref == nullptr || ref->content == nullptr) return;
  if (ref->state == SVG_REF_DOCUMENT) {
    auto* shown = static_cast<SvgDocument*>(ref->content);
    shown->outer_x = box[0];
    shown->outer_y = box[1];
    shown->outer_width = box[2];
    shown->outer_height = box[3];
    // All four outer lengths are written before this call, because it refits the shown document to
    // them.
    Svg_BuildApplyViewport(update->view, shown, Svg_NodeFindViewport(tree, update->node));
  } else if (ref->state == SVG_REF_IMAGE) {
    for (CellRef child = Coll_TreeLinks(&tree->store, update->node)->first_child; child != 0;
         child = Coll_TreeLinks(&tree->store, child)->next) {
      if (Svg_RenderNodeKind(tree, child) != SVG_NODE_DRAWABLE) continue;
      Svg_NodeSetImage(tree, child, nullptr, box);
      Svg_NodeInvalidate(tree, child);
    }
  }
}

// Writes one animated record to one render node. A node whose kind does not fit the record is
// passed over with 0, not treated as an error, since the same record is offered to every node of
// the element.
int PushToNode(SvgNodeUpdate* update, CellRef record, int32_t element_id) {
  SvgDocument* document = update->document;
  SvgRenderTree* tree = update->tree;
  CellRef node = update->node;
  uint32_t kind = Attr<SvgAnimAttrHeader>(document, record)->kind;
  switch (kind) {
    case SVG_ANIMATTR_VALUE: {
      auto a = *Attr<SvgAnimValueAttr>(document, record);
      // With no contribution and no base value in the document, the property is reset instead of
      // set. This is how an effect disappears once its animation no longer contributes: the node
      // stops carrying a value of its own.
      if (a.contributions > 0 || a.base_specified)
        return Svg_NodeSetPropertyLenient(update, a.header.attr_id, &a.animated);
      return Svg_NodeResetProperty(update, a.header.attr_id);
    }
    case SVG_ANIMATTR_BOX: {
      auto a = *Attr<SvgAnimBoxAttr>(document, record);
      update->bits |= SVG_UPDATE_TRANSFORM | SVG_UPDATE_GEOMETRY;
      int32_t node_kind = Svg_RenderNodeKind(tree, node);
      if (element_id == SVG_EL_SVG && node_kind == SVG_NODE_VIEWPORT) {
        Svg_NodeSetViewportBox(tree, node, &a.animated[0], &a.animated[1], &a.animated[2],
                               &a.animated[3]);
      } else if (element_id == SVG_EL_USE && node_kind == SVG_NODE_USE) {
        Svg_NodeSetUseOffset(tree, node, &a.animated[0], &a.animated[1]);
        // On a use, x and y move the use node, while width and height belong to a viewport
        // directly below it, if there is one. That viewport gets unset x and y so that the offset
        // is applied only once.
        CellRef child = Coll_TreeLinks(&tree->store, node)->first_child;
        if (child != 0 && Svg_RenderNodeKind(tree, child) == SVG_NODE_VIEWPORT) {
          SvgLength unset;
          Svg_LengthSetUnset(&unset);
          Svg_NodeSetViewportBox(tree, child, &unset, &unset, &a.animated[2], &a.animated[3]);
        }
      } else if (element_id == SVG_EL_IMAGE) {
        PushImageBox(update, a.animated);
      }
      return 0;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      auto a = *Attr<SvgAnimViewBoxAttr>(document, record);
      update->bits |= SVG_UPDATE_TRANSFORM;
      if (Svg_RenderNodeKind(tree, node) != SVG_NODE_VIEWPORT) return 0;
      Fx8 v[4];
      // The four numbers are the values of the range's first command in the document's geometry,
      // in the order the viewBox gives them.
      for (int32_t i = 0; i < 4; ++i)
        Geo_PathGetValue(&document->geometry, &a.animated, 0, i, &v[i]);
      SvgViewportAttrs attrs;
      // Reading the attributes first keeps the viewport's other settings when only the view box is
      // replaced.
      Svg_NodeGetViewportAttrs(tree, node, &attrs);
      attrs.view_box = {v[0], v[1], v[2], v[3]};
      Svg_NodeSetViewportAttrs(tree, node, &attrs);
      return 0;
    }
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR:
    case SVG_ANIMATTR_PATH: {
      // A path has its own record type, while the five basic shapes share one. Their outline was
      // rebuilt once in Svg_AnimPushElement, before the first node is visited, so each node only
      // takes the range.
      GeoPathRange outline = kind == SVG_ANIMATTR_PATH
                                 ? Attr<SvgAnimPathAttr>(document, record)->outline
                                 : Attr<SvgAnimShapeAttr>(document, record)->outline;
      update->bits |= SVG_UPDATE_GEOMETRY;
      if (Svg_RenderNodeKind(tree, node) == SVG_NODE_DRAWABLE)
        Svg_NodeSetShapeRange(tree, node, &outline);
      return 0;
    }
    case SVG_ANIMATTR_POSITIONS: {
      SvgTextPositions lists = Attr<SvgAnimPositionsAttr>(document, record)->animated;
      update->bits |= SVG_UPDATE_GEOMETRY;
      if (Svg_RenderNodeKind(tree, node) == SVG_NODE_TEXT)
        Svg_NodeSetTextPositions(tree, node, &lists);
      return 0;
    }
    case SVG_ANIMATTR_TEXT: {
      if (element_id != SVG_EL_TEXT || Svg_RenderNodeKind(tree, node) != SVG_NODE_TEXT) return 0;
      const int32_t* animated = Attr<SvgAnimTextAttr>(document, record)->animated;
      int32_t span[2] = {animated[0], animated[1]};
      // The first text-run child takes the text, or a new one is made.
      CellRef run = 0;
      for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0 && run == 0;
           c = Coll_TreeLinks(&tree->store, c)->next) {
        if (Svg_RenderNodeKind(tree, c) != SVG_NODE_DRAWABLE) continue;
        CellRef payload = reinterpret_cast<SvgDrawableNode*>(Svg_TreeNode(tree, c))->payload;
        // A payload record begins with its kind as an int32_t, which tells a text run from other
        // drawables.
        if (payload != 0 &&
            *static_cast<int32_t*>(Svg_TreeRecord(tree, payload)) == SVG_NODE_TEXT_PAYLOAD)
          run = c;
      }
      if (run == 0) {
        run = Svg_TreeNewNode(tree, node, 0, SVG_NODE_DRAWABLE);
        if (run == 0) return SVG_NO_MEMORY;
        if (Svg_NodeNewPayload(tree, run, SVG_NODE_TEXT_PAYLOAD) == 0) {
          // Frees the new node again, so that no run without a payload stays in the tree.
          Svg_NodeFree(tree, run);
          return SVG_NO_MEMORY;
        }
        // A run made here did not exist when the text node's properties were set, so it has to
        // take them over now.
        Svg_NodeInheritProperties(tree, node, run);
      }
      // A negative offset means there is no text and is passed on as null.
      Svg_NodeSetTextRun(tree, run, span[0] >= 0 ? span : nullptr);
      Svg_NodeInvalidate(tree, run);
      update->bits |= SVG_UPDATE_GEOMETRY;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

// ---- Node updates ----

void Svg_NodeUpdateBegin(SvgView* view, SvgNodeUpdate* update, SvgDocument* document,
                         CellRef element) {
  // The zeroes carry meaning: node 0 makes Svg_NodeUpdateNext start at the element's first node,
  // and bits 0 says that no edit is open.
  Mem_Set(update, 0, sizeof(*update));
  update->document = document;
  update->view = view;
  update->tree = view != nullptr ? view->tree : nullptr;
  update->links = view != nullptr ? view->links : nullptr;
  update->element = element;
  SvgElement* payload = Svg_ElementAt(document, element);
  update->anchor = payload != nullptr ? static_cast<CellRef>(payload->dom.renderRecord) : 0;
}

// Moves to the element's next render node and answers 0 after the last. Stop there: `node` is 0
// again by then, and another call would start over. Commit before each step, because the bits and
// the open edit belong to the current node.
int Svg_NodeUpdateNext(SvgNodeUpdate* update) {
  SvgRenderTree* tree = update->tree;
  if (tree == nullptr || update->anchor == 0) return 0;
  if (update->node == 0) {
    // For a gradient element the render word names the gradient node, not an anchor, so the walk
    // has no nodes to visit; PrepareGradient has already done the work.
    if (Svg_RenderNodeKind(tree, update->anchor) != SVG_NODE_ANCHOR) return 0;
    update->node = Svg_AnchorFirst(tree, update->anchor);
  } else {
    update->node = Svg_NodeNextOfElement(tree, update->node);
  }
  return update->node != 0 ? 1 : 0;
}

int Svg_NodeUpdateCommit(SvgNodeUpdate* update) {
  int result = 0;
  if (update->bits & SVG_UPDATE_EDIT_OPEN) {
    // A failed edit is remembered, but the node is still marked and invalidated and the bits are
    // cleared, so the update does not carry an open edit to the next node.
    if (!Svg_NodePropertyEditCommit(update->tree, &update->edit)) result = SVG_NO_MEMORY;
  }
  // The update's bits are the node's unchanged bits of the same meaning.
  Svg_NodeClearUnchanged(update->tree, update->node, static_cast<uint16_t>(update->bits & 7));
  Svg_NodeInvalidate(update->tree, update->node);
  update->bits = 0;
  return result;
}

// Commits what is still pending on the current node. After a loop that commits every node the bits
// are 0, and this does nothing.
int Svg_NodeUpdateEnd(SvgView*, SvgNodeUpdate* update) {
  if (update->bits != 0 && update->node != 0) return Svg_NodeUpdateCommit(update);
  return 0;
}

int Svg_NodeSetProperty(SvgNodeUpdate* update, int32_t attr_id, const SvgValue* value) {
  return SetProperty(update, attr_id, value);
}

// An attribute without a render property is no error during a push, so SVG_ABSENT becomes 0.
// Malformed values and lack of memory still pass through.
int Svg_NodeSetPropertyLenient(SvgNodeUpdate* update, int32_t attr_id, const SvgValue* value) {
  int result = SetProperty(update, attr_id, value);
  return result == SVG_ABSENT ? 0 : result;
}

int Svg_NodeResetProperty(SvgNodeUpdate* update, int32_t attr_id) {
  if (attr_id == SVG_AT_DISPLAY) {
    SvgRenderNode* node = Svg_TreeNode(update->tree, update->node);
    // Display belongs to no property group here, so resetting it means writing 0, shown. The
    // transform bit is set only if the node was hidden.
    if (node->properties.display != 0) {
      node->properties.display = 0;
      update->bits |= SVG_UPDATE_TRANSFORM;
    }
    return 0;
  }
  uint32_t group, bit;
  if (Svg_PropertyOfAttr(attr_id, &group, &bit) != 0) return 0;
  OpenGroup(update, group);
  Svg_PropertyEditClearFlags(&update->edit.edit, group, bit);
  return 0;
}

// Pushes an element's records in list order and stops at the first error. Transform and motion are
// only noted in the loop, because together they form a single local matrix, which is applied after
// it.
int Svg_AnimPushElement(SvgView* view, SvgDocument* document, CellRef element) {
  SvgAnimationContext* context = &document->animation;
  GeoPath* path = &document->geometry;
  int32_t element_id = Svg_NodeElementId(document, element);
  CellRef transform = 0, motion = 0;
  for (CellRef r = Svg_AnimAttrFirst(context, ListWord(document, element)); r != 0;
       r = Svg_AnimAttrNext(context, r)) {
    const SvgAnimAttrHeader header = *Attr<SvgAnimAttrHeader>(document, r);
    if (header.kind == SVG_ANIMATTR_NONE) continue;
    if (header.kind == SVG_ANIMATTR_TRANSFORM) {
      transform = r;
      continue;
    }
    if (header.kind == SVG_ANIMATTR_MOTION) {
      motion = r;
      continue;
    }
    int32_t type = Svg_AttrValueType(element_id, header.attr_id);
    // A value equal to the one pushed last ends here, so an animation that holds still costs no
    // work on the nodes.
    if (!Svg_AnimAttrChanged(context, path, r, type)) continue;
    int result = Svg_AnimAttrMarkPushed(context, path, r, type);
    if (result == 0) {
      switch (header.kind) {
        case SVG_ANIMATTR_VALUE:
          result = PrepareValue(view, document, element, element_id, header.attr_id,
                                Attr<SvgAnimValueAttr>(document, r)->animated);
          break;
        case SVG_ANIMATTR_RECT:
        case SVG_ANIMATTR_LINE:
        case SVG_ANIMATTR_CIRCLE:
        case SVG_ANIMATTR_ELLIPSE:
        case SVG_ANIMATTR_STAR:
          result = RebuildOutline(document, r);
          break;
        case SVG_ANIMATTR_TEXT:
          Attr<SvgAnimTextAttr>(document, r)->changed = 0;
          // Runs before the node update begins, because a rebuild can change the element's nodes;
          // Svg_NodeUpdateBegin reads the anchor only afterwards.
          if (element_id == SVG_EL_USE) Svg_ViewRebuildElement(view, document, element);
          if (element_id == SVG_EL_IMAGE) Svg_ViewRequestResource(view, document, element);
          break;
        default:
          break;
      }
    }
    if (result != 0) return result;
    SvgNodeUpdate update;
    Svg_NodeUpdateBegin(view, &update, document, element);
    while (Svg_NodeUpdateNext(&update)) {
      result = PushToNode(&update, r, element_id);
      // Commits even after a failed push, so that an edit it opened does not stay open. The push's
      // own error takes precedence over the commit's.
      int committed = Svg_NodeUpdateCommit(&update);
      if (result == 0) result = committed;
      if (result != 0) return result;
    }
  }
  if (transform == 0 && motion == 0) return 0;
  GeoMatrix m;
  if (transform != 0 && motion != 0) {
    GeoMatrix t = Attr<SvgAnimTransformAttr>(document, transform)->animated;
    // With both present, the animated transform takes the place of the element's own as the
    // right-hand factor. Swapping the factors would turn and scale the motion path by the
    // element's transform.
    Geo_MatrixMultiply(&m, &Attr<SvgAnimMotionAttr>(document, motion)->animated, &t);
  } else if (motion != 0) {
    // The motion goes on top of the element's own transform, as with an
    // animated transform: motion x own.
    auto a = *Attr<SvgAnimMotionAttr>(document, motion);
    Geo_MatrixMultiply(&m, &a.animated, &a.own);
  } else {
    m = Attr<SvgAnimTransformAttr>(document, transform)->animated;
  }
  SvgNodeUpdate update;
  Svg_NodeUpdateBegin(view, &update, document, element);
  // Nothing is compared here: whenever an element with a transform or motion record is pushed, the
  // matrix is written to each of its nodes.
  while (Svg_NodeUpdateNext(&update)) {
    if (!Svg_NodeSetLocalMatrix(update.tree, update.node, &m)) return SVG_NO_MEMORY;
    update.bits |= SVG_UPDATE_TRANSFORM;
    int result = Svg_NodeUpdateCommit(&update);
    if (result != 0) return result;
  }
  return 0;
}

// ---- The tick ----

namespace {

// Translates the timed element's state into what the value arithmetic reads. Progress is measured
// against kSvgProgressEnd, so the two must be passed on together; fill and activity come from
// separate fields.
void SampleOf(const SvgTimedElement& e, SvgAnimSample* out) {
  out->progress = e.progress;
  out->scale = kSvgProgressEnd;
  out->iteration = e.iteration;
  out->fill = e.fill_state == SVG_FILL_FROZEN    ? SVG_SAMPLE_FROZEN
              : e.fill_state == SVG_FILL_REMOVED ? SVG_SAMPLE_REMOVED
                                                 : 0;
  out->inactive = e.state != SVG_TIMED_ACTIVE;
}

// The animated text becomes the record's atom when it differs from the pushed one.
int UpdateText(SvgDocument* document, CellRef record) {
  auto a = *Attr<SvgAnimTextAttr>(document, record);
  bool differs = a.animated[0] != a.pushed[0] || a.animated[1] != a.pushed[1];
  // An unchanged text still goes on when there is no atom yet, so the first tick makes one even if
  // the text equals the pushed one.
  if (!differs && a.atom != nullptr) return 0;
  // A negative offset or length means there is no text to copy, and the record is left as it is.
  if (a.animated[0] < 0 || a.animated[1] < 0) return 0;
  MemHandle text = document->tree.textBuffer;
  // The pointer handed over leads into this buffer, so the lock is held across the call and
  // released whatever the result.
  Mem_LockBuffer(text);
  int result = Svg_AnimAttrSetText(&document->animation, record,
                                   static_cast<const char*>(*text) + a.animated[0], a.animated[1]);
  Mem_UnlockBuffer(text);
  return result;
}

// Goes from an entry of the started list to its timed element and on to the animation record. A
// timed element that drives no animation gives 0, and the tick skips it.
CellRef AnimationOf(SvgDocument* document, CellRef started_node) {
  CellRef timed = Svg_TimingStartedElement(&document->timing, started_node);
  return Svg_TimedElementAt(&document->timing, timed)->animation;
}

}  // namespace

// `next` gets the next time only when every value was computed; otherwise it stays unresolved. A
// malformed value is reported to the view and answered as 0, so only a failure such as running out
// of memory reaches the caller as a result.
int Svg_AnimationTick(SvgView* view, SvgDocument* document, int32_t* next) {
  *next = kNoTime;
  int32_t now = Svg_DocumentTime(view);
  SvgChangeSet changes;
  Svg_ChangeSetInit(&changes, document);
  SvgTimingGraph* graph = &document->timing;
  SvgAnimationContext* context = &document->animation;
  // Has to come first: the started list and the progress read below are the state this call leaves
  // for `now`.
  changes.next_time = Svg_TimingService(graph, now);
  int result = 0;
  // All resets are done before the first value is computed. Several animations may share an
  // attribute, and resetting inside the second loop would wipe out what an earlier one had just
  // contributed.
  for (CellRef n = Svg_TimingFirstStarted(graph); n != 0 && result == 0;
       n = Svg_TimingNextStarted(graph, n)) {
    CellRef animation = AnimationOf(document, n);
    if (animation == 0) continue;
    CellRef attr = Svg_AnimationAt(context, animation)->animated;
    if (attr != 0) result = Svg_AnimAttrResetToBase(context, &document->geometry, attr);
  }
  for (CellRef n = Svg_TimingFirstStarted(graph); n != 0 && result == 0;
       n = Svg_TimingNextStarted(graph, n)) {
    CellRef animation = AnimationOf(document, n);
    if (animation == 0) continue;
    SvgAnimSample sample;
    SampleOf(*Svg_TimedElementAt(graph, Svg_TimingStartedElement(graph, n)), &sample);
    result = Svg_AnimComputeValue(document, animation, &sample);
    const SvgAnimationRecord record = *Svg_AnimationAt(context, animation);
    // Text needs a step of its own: the computed value is only a span of the document's text, and
    // the record also keeps an atom made from it.
    if (result == 0 && record.animated != 0 &&
        Attr<SvgAnimAttrHeader>(document, record.animated)->kind == SVG_ANIMATTR_TEXT)
      result = UpdateText(document, record.animated);
    // The target is noted even when its value came out the same; the comparison is left to
    // Svg_AnimPushElement.
    if (result == 0 && !Svg_ChangeSetAdd(&changes, record.target)) result = SVG_NO_MEMORY;
  }
  // Two animations on one element add it twice. Removing duplicates makes sure that it is pushed
  // once, after both have contributed.
  if (result == 0) Svg_ChangeSetUnique(&changes);
  if (result == 0) {
    for (int32_t i = 0; i < changes.elements.count; ++i) {
      CellRef element = 0;
      Coll_GrowArrayGet(&changes.elements, i, &element);
      Svg_AnimPushElement(view, document, element);
    }
    *next = changes.next_time;
  }
  // Failures in the loops above fall through to this point instead of returning, so the change set
  // is released on every path.
  Svg_ChangeSetTerm(&changes);
  if (result == SVG_MALFORMED) {
    Svg_ViewReportError(view, document, result);
    return 0;
  }
  return result;
}
