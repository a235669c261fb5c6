// Attribute changes and element restyle (see attribute_changes.h).
#include "html/attribute_changes.h"

#include <string>

#include "engine/focus_items.h"
#include "engine/page_elements.h"
#include "html/dom_changes.h"
#include "html/element_handlers.h"
#include "html/element_start_end.h"
#include "html/forms/forms.h"
#include "html/incremental_build.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"
#include "markup/html_attrs.names.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/restyle.h"
#include "style/layout/table_grid.h"

namespace {

// What a change of the attribute does.
enum Reaction : uint8_t {
  REACT_NONE,      // stored only
  REACT_CHECKED,   // the INPUT's default checked state
  REACT_SUBTREE,   // restyle the element and its subtree
  REACT_ENCTYPE,   // the FORM's encoding
  REACT_ELEMENT,   // restyle the element only
  REACT_HREF,      // the link's URL and visited state
  REACT_ID,        // names registered again, then the subtree restyled
  REACT_NAME,      // names registered again, form and control names
  REACT_EVENT,     // the event record's script text
  REACT_SELECTED,  // the OPTION's default selected state
  REACT_USEMAP,    // the image's map binding
  REACT_VALUE,     // the control's text
  REACT_AREA,      // an AREA's place in its map
  REACT_SPAN,      // a table cell's spans: its table's grid is built again
  REACT_OBJECT,    // an OBJECT's type or data: decided again and rebuilt
};

// Where an attribute may be set: anywhere, only on the listed tags, or on
// every tag but them.
enum Where : uint8_t { ANY, ONLY, NOT_ON };

struct AttributeRule {
  int32_t attribute;  // HTML_ATTR_...
  Reaction reaction;
  Where where;
  int32_t tags[3];  // -1 ends the list
  bool removable;   // a script may remove it
};

// Every attribute a script may change on a shown page; the rest answer -10.
// The presentation attributes restyle what they style, so a script that
// writes them sees the page follow.
// ONDBLCLICK and ONABORT are not here: their handlers are never registered.
const AttributeRule kRules[] = {
    {HTML_ATTR_ALIGN, REACT_SUBTREE, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_BGCOLOR, REACT_ELEMENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_BORDER, REACT_SUBTREE, ONLY, {HTML_TAG_TABLE, HTML_TAG_IMG, HTML_TAG_OBJECT}, false},
    {HTML_ATTR_CHECKED, REACT_CHECKED, ANY, {-1, -1, -1}, true},
    {HTML_ATTR_CLASS, REACT_SUBTREE, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_CLEAR, REACT_ELEMENT, ONLY, {HTML_TAG_BR, -1, -1}, false},
    {HTML_ATTR_COLOR, REACT_SUBTREE, ONLY, {HTML_TAG_FONT, HTML_TAG_BASEFONT, HTML_TAG_HR}, false},
    {HTML_ATTR_COLSPAN, REACT_SPAN, ONLY, {HTML_TAG_TD, HTML_TAG_TH, -1}, false},
    {HTML_ATTR_COMPACT, REACT_SUBTREE, ONLY, {HTML_TAG_UL, HTML_TAG_OL, HTML_TAG_DL}, true},
    {HTML_ATTR_COORDS, REACT_AREA, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_DATA, REACT_OBJECT, ONLY, {HTML_TAG_OBJECT, -1, -1}, false},
    {HTML_ATTR_ENCTYPE, REACT_ENCTYPE, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_FACE, REACT_SUBTREE, ONLY, {HTML_TAG_FONT, HTML_TAG_BASEFONT, -1}, false},
    {HTML_ATTR_HEIGHT, REACT_ELEMENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_HREF, REACT_HREF, ONLY, {HTML_TAG_A, HTML_TAG_AREA, -1}, false},
    {HTML_ATTR_ID, REACT_ID, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_NAME, REACT_NAME, NOT_ON, {HTML_TAG_FRAME, HTML_TAG_IFRAME, HTML_TAG_OBJECT}, false},
    {HTML_ATTR_NOWRAP, REACT_SUBTREE, ONLY, {HTML_TAG_TD, HTML_TAG_TH, -1}, true},
    {HTML_ATTR_ONBLUR, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONCHANGE, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONCLICK, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONERROR, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONFOCUS, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONKEYDOWN, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONKEYPRESS, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONKEYUP, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONLOAD, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONMOUSEDOWN, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONMOUSEMOVE, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONMOUSEOUT, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONMOUSEOVER, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONMOUSEUP, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONRESET, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONSELECT, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONSUBMIT, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ONUNLOAD, REACT_EVENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_ROWSPAN, REACT_SPAN, ONLY, {HTML_TAG_TD, HTML_TAG_TH, -1}, false},
    {HTML_ATTR_SELECTED, REACT_SELECTED, ANY, {-1, -1, -1}, true},
    {HTML_ATTR_SHAPE, REACT_AREA, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_SIZE, REACT_SUBTREE, ONLY, {HTML_TAG_FONT, HTML_TAG_BASEFONT, HTML_TAG_HR}, false},
    {HTML_ATTR_SRC, REACT_NONE, ONLY, {HTML_TAG_SCRIPT, -1, -1}, false},
    // An image's new source is loaded by the script's src write itself.
    {HTML_ATTR_SRC, REACT_NONE, ONLY, {HTML_TAG_IMG, HTML_TAG_INPUT, -1}, false},
    {HTML_ATTR_START, REACT_SUBTREE, ONLY, {HTML_TAG_OL, -1, -1}, false},
    {HTML_ATTR_STYLE, REACT_ELEMENT, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_TARGET, REACT_NONE, ONLY, {HTML_TAG_A, HTML_TAG_AREA, HTML_TAG_BASE}, false},
    {HTML_ATTR_TITLE, REACT_NONE, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_TYPE, REACT_NONE, ONLY, {HTML_TAG_BUTTON, HTML_TAG_INPUT, -1}, false},
    {HTML_ATTR_TYPE, REACT_OBJECT, ONLY, {HTML_TAG_OBJECT, -1, -1}, false},
    {HTML_ATTR_USEMAP, REACT_USEMAP, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_VALIGN, REACT_SUBTREE, ANY, {-1, -1, -1}, false},
    {HTML_ATTR_VALUE, REACT_VALUE, ONLY, {HTML_TAG_BUTTON, HTML_TAG_INPUT, HTML_TAG_OPTION}, false},
    {HTML_ATTR_WIDTH, REACT_ELEMENT, ANY, {-1, -1, -1}, false},
};

// The attribute's name bytes in the vocabulary's name table.
NameText AttributeName(int32_t attribute) {
  const HtmlAttrRecord& record = kHtmlAttrRecords[attribute];
  return {kHtmlAttrNames + record.name_offset, record.length};
}

const AttributeRule* RuleFor(int32_t tag, int32_t attribute) {
  for (const AttributeRule& rule : kRules) {
    if (rule.attribute != attribute) continue;
    if (rule.where == ANY) return &rule;
    bool listed = false;
    for (int32_t t : rule.tags) listed = listed || (t >= 0 && t == tag);
    // An attribute may have a rule for some tags and another for others.
    if ((rule.where == ONLY) == listed) return &rule;
  }
  return nullptr;
}

HtmlLayoutState* StateOf(LayoutBinding* binding) {
  return reinterpret_cast<HtmlLayoutState*>(binding);
}

DomTree* Dom(const HtmlLayoutState* s) {
  return s->binding.tree;
}

const HtmlAttributeQuestions* Questions(const HtmlLayoutState* s) {
  static const HtmlAttributeQuestions kNone = {};
  return s->changes ? &s->changes->attributes : &kNone;
}

CellRef RecordOf(const HtmlLayoutState* s, CellRef node) {
  return Html_RenderRecordOf(s, node);
}

bool EqualsIgnoringCase(const char* text, int32_t length, const char* ascii) {
  int32_t i = 0;
  for (; i < length && ascii[i]; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ascii[i]) return false;
  }
  return i == length && ascii[i] == 0;
}

uint16_t EncodingOf(const char* value, int32_t length) {
  if (value && EqualsIgnoringCase(value, length, "text/plain")) return FORM_ENC_TEXT_PLAIN;
  if (value && EqualsIgnoringCase(value, length, "multipart/form-data")) return FORM_ENC_MULTIPART;
  return FORM_ENC_URLENCODED;
}

// The attribute's value before the change, to put back when a reaction fails.
struct SavedValue {
  bool present = false;
  bool has_value = false;
  std::string bytes;
};

SavedValue Save(HtmlLayoutState* s, CellRef node, int32_t attribute) {
  SavedValue saved;
  int32_t offset = -1, length = 0;
  NameText name = AttributeName(attribute);
  if (Doc_GetAttribute(Dom(s), node, name.text, name.length, -1, &offset, &length)) {
    saved.present = true;
    if (offset >= 0) {
      saved.has_value = true;
      saved.bytes.assign(Doc_TextBase(Dom(s)) + offset, static_cast<size_t>(length));
    }
  }
  return saved;
}

int32_t EventCodeFor(HtmlLayoutState* s, CellRef node, int32_t attribute) {
  NameText name = AttributeName(attribute);
  return Html_EventCodeOfAttribute(Doc_HtmlTagOf(Dom(s), node), name.text, name.length);
}

bool IsTextLikeInput(FormStore* store, CellRef control) {
  int32_t kind = Form_GetRecordKind(store, control);
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE;
}

int32_t UpdateLink(HtmlLayoutState* s, CellRef node, const char* value, int32_t length) {
  const HtmlAttributeQuestions* q = Questions(s);
  // Without a scheme registry no URL resolves: the page has no links.
  if (!RecordOf(s, node) || !q->updateLink || !s->page.schemes) return HTML_ATTR_CHANGE_OK;
  StrAtom url = nullptr;
  int32_t url_charset = 0;
  int32_t r =
      Doc_ResolveUrlText(s->page.base_url, value ? value : "", value ? length : 0,
                         Dom(s)->textCharset, s->page.charset, s->page.schemes, &url, &url_charset);
  if (r != 0) return r;
  int ok = q->updateLink(q->context, node, url);
  Str_AtomRelease(url);
  return ok ? HTML_ATTR_CHANGE_OK : HTML_ATTR_CHANGE_NO_MEMORY;
}

// A cell's spans as its attributes now give them reach its cell box, and
// the table is formatted again: the grid is built anew from the cells'
// spans each time the table is measured, so nothing else holds the old ones.
int32_t UpdateCellSpans(HtmlLayoutState* s, CellRef node) {
  RenderTree* tree = Html_RenderTreeOf(s);
  CellRef record = RecordOf(s, node);
  if (!tree || !record || Box_Kind(tree, record) != BOX_KIND_ELEMENT ||
      (Box_GetI32(tree, record, ELEM_CLASS) & 0xFF) != LC_CELL)
    return HTML_ATTR_CHANGE_OK;
  // The cell's content block sits in the cell's own flow, below its box.
  CellRef cell = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  for (int up = 0; up < 2 && cell; ++up) cell = Coll_TreeLinks(&tree->store, cell)->parent;
  if (!cell || Box_Kind(tree, cell) != BOX_KIND_CELL) return HTML_ATTR_CHANGE_OK;
  const TablePartAttributes spans = Html_CellAttributes(s, node);
  const int32_t rows = spans.first > 0 ? spans.first : 1;
  const int32_t columns = spans.second > 0 ? spans.second : 1;
  if (Box_GetI32(tree, cell, CELL_ROW_SPAN) == rows &&
      Box_GetI32(tree, cell, CELL_COLUMN_SPAN) == columns)
    return HTML_ATTR_CHANGE_OK;
  Box_SetI32(tree, cell, CELL_ROW_SPAN, rows);
  Box_SetI32(tree, cell, CELL_COLUMN_SPAN, columns);
  Lay_ReformatEnclosingRoot(tree, record, nullptr);
  Lay_RequestReformat(tree);
  return HTML_ATTR_CHANGE_OK;
}

int32_t React(HtmlLayoutState* s, CellRef node, int32_t attribute, Reaction reaction,
              const char* value, int32_t length, bool present) {
  const HtmlAttributeQuestions* q = Questions(s);
  int32_t tag = Doc_HtmlTagOf(Dom(s), node);
  FormStore* store = q->formStore ? q->formStore(q->context) : nullptr;
  CellRef form_record = store && q->formRecordOf ? q->formRecordOf(q->context, node) : 0;
  switch (reaction) {
    case REACT_NONE:
      return HTML_ATTR_CHANGE_OK;
    case REACT_CHECKED:
      if (tag == HTML_TAG_INPUT && form_record)
        Form_SetChecked(store, form_record, present ? 1 : 0, FORM_SET_DEFAULT);
      return HTML_ATTR_CHANGE_OK;
    case REACT_SELECTED:
      if (tag == HTML_TAG_OPTION && form_record)
        Form_SetSelected(store, form_record, present ? 1 : 0, FORM_SET_DEFAULT);
      return HTML_ATTR_CHANGE_OK;
    case REACT_ENCTYPE:
      if (tag == HTML_TAG_FORM && form_record)
        Form_Form(store, form_record)->encoding = EncodingOf(value, length);
      return HTML_ATTR_CHANGE_OK;
    case REACT_SUBTREE:
      return Html_RestyleElement(s, node, 1);
    case REACT_OBJECT:
      // Decided again when the element is built again: its boxes go and
      // the passes run over it anew.
      if (q->forgetObject) q->forgetObject(q->context, node);
      if (!Html_InDocument(s, node)) return HTML_ATTR_CHANGE_OK;
      return Html_QueueRestyle(&s->binding, node, 0) == HTML_CHANGE_OK
                 ? HTML_ATTR_CHANGE_OK
                 : HTML_ATTR_CHANGE_NO_MEMORY;
    case REACT_ELEMENT:
      return Html_RestyleElement(s, node, 0);
    case REACT_HREF:
      return tag == HTML_TAG_A || tag == HTML_TAG_AREA ? UpdateLink(s, node, value, length)
                                                       : HTML_ATTR_CHANGE_OK;
    case REACT_ID:
      if (q->registerNames && !q->registerNames(q->context, node))
        return HTML_ATTR_CHANGE_NO_MEMORY;
      return Html_RestyleElement(s, node, 1);
    case REACT_NAME: {
      if (q->registerNames && !q->registerNames(q->context, node))
        return HTML_ATTR_CHANGE_NO_MEMORY;
      if (!form_record) return HTML_ATTR_CHANGE_OK;
      int ok = 1;
      if (tag == HTML_TAG_FORM) {
        ok = Form_SetFormName(store, form_record, value, value ? length : 0);
      } else if (tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT || tag == HTML_TAG_SELECT ||
                 tag == HTML_TAG_TEXTAREA) {
        ok = Form_SetControlName(store, form_record, value, value ? length : 0);
      }
      return ok ? HTML_ATTR_CHANGE_OK : HTML_ATTR_CHANGE_NO_MEMORY;
    }
    case REACT_EVENT: {
      int32_t code = EventCodeFor(s, node, attribute);
      if (code == HTML_EVENT_NONE || !q->setEventText) return HTML_ATTR_CHANGE_OK;
      CellRef target = tag == HTML_TAG_BODY ? Dom(s)->store.root : node;
      return q->setEventText(q->context, target, code, value ? value : "", value ? length : 0)
                 ? HTML_ATTR_CHANGE_OK
                 : HTML_ATTR_CHANGE_NO_MEMORY;
    }
    case REACT_USEMAP:
      if (!RecordOf(s, node) || !q->renewMap) return HTML_ATTR_CHANGE_OK;
      return q->renewMap(q->context, node) ? HTML_ATTR_CHANGE_OK : HTML_ATTR_CHANGE_NO_MEMORY;
    case REACT_AREA:
      // The map's hit test follows the AREA's new shape and coordinates.
      if (tag != HTML_TAG_AREA || !q->updateArea) return HTML_ATTR_CHANGE_OK;
      return q->updateArea(q->context, node) ? HTML_ATTR_CHANGE_OK : HTML_ATTR_CHANGE_NO_MEMORY;
    case REACT_SPAN:
      return UpdateCellSpans(s, node);
    case REACT_VALUE: {
      if (!form_record) return HTML_ATTR_CHANGE_OK;
      int32_t mode = tag == HTML_TAG_INPUT && IsTextLikeInput(store, form_record)
                         ? FORM_SET_DEFAULT
                         : FORM_SET_DEFAULT | FORM_SET_CURRENT | FORM_SET_PUSH;
      int32_t r = Form_SetText(store, form_record, value ? value : "", value ? length : 0, mode);
      return r == -6 ? HTML_ATTR_CHANGE_NO_MEMORY : HTML_ATTR_CHANGE_OK;
    }
  }
  return HTML_ATTR_CHANGE_OK;
}

// The states the element's rules see while its style is rebuilt: those of
// the link it lies in (itself or an ancestor), as the build let the link's
// content see them. A link the page found visited keeps its visited look,
// and a focused, pressed or hovered one its focus, active and hover looks.
struct WriterState {
  uint32_t link = HTML_LINK_NONE;  // HTML_LINK_...
  uint32_t dynamic = 0;            // CSS_STATE_HOVER, _ACTIVE, _FOCUS
  CellRef page_record = 0;         // the link's page record, 0 none
  uint32_t page_flags = 0;         // its flags (PEL_...)
};
WriterState WriterStateOf(HtmlLayoutState* s, RenderTree* tree, CellRef node) {
  WriterState out;
  DomTree* dom = Dom(s);
  CellRef link = node;
  for (; link; link = Coll_TreeLinks(&dom->store, link)->parent) {
    if (Doc_NodeType(dom, link)->kind != DOM_KIND_ELEMENT) continue;
    const int32_t tag = Doc_HtmlTagOf(dom, link);
    const char* value = nullptr;
    int32_t length = 0;
    if ((tag == HTML_TAG_A || tag == HTML_TAG_AREA) &&
        Html_GetAttribute(s, link, "href", &value, &length))
      break;
  }
  if (!link) return out;
  out.link = HTML_LINK_UNVISITED;
  auto* page = static_cast<PageObject*>(tree->page);
  const CellRef record = RecordOf(s, link);
  const CellRef page_record =
      record && Box_Kind(tree, record) == BOX_KIND_ELEMENT ? Box_GetRef(tree, record, ELEM_PAGE_RECORD)
                                                           : 0;
  if (!page || !page_record) return out;
  const PageElementRecord* e = Page_ElementAt(page, page_record);
  if (e->kind != PAGE_RECORD_ELEMENT) return out;
  out.page_record = page_record;
  out.page_flags = e->flags;
  if (e->flags & PEL_STATE_FOCUS) out.dynamic |= CSS_STATE_FOCUS;
  if (e->flags & PEL_STATE_ACTIVE) out.dynamic |= CSS_STATE_ACTIVE;
  if (e->flags & PEL_STATE_HOVER) out.dynamic |= CSS_STATE_HOVER;
  if (!(e->flags & PEL_STATE_LINK) && (e->flags & PEL_STATE_VISITED)) out.link = HTML_LINK_VISITED;
  return out;
}

// Rebuilds one element's declarations and merges them into its record.
int RestyleOne(HtmlLayoutState* s, RenderTree* tree, CellRef node, int32_t* level, uint32_t* flags,
               Rect* rect) {
  const CssCascadeList* matched = nullptr;
  if (Html_MatchStyleRules(s, node, &matched) == -6) return 0;
  CellRef record = RecordOf(s, node);
  if (!record || Box_Kind(tree, record) != BOX_KIND_ELEMENT) return 1;
  CellRef parent = Coll_TreeLinks(&tree->store, record)->parent;
  CellRef parent_block = parent && Box_Kind(tree, parent) == BOX_KIND_ELEMENT
                             ? Box_GetRef(tree, parent, ELEM_STYLE_SECOND)
                             : 0;
  const uint32_t saved_link = s->link_state;
  const uint32_t saved_dynamic = s->dynamic_states;
  const WriterState state = WriterStateOf(s, tree, node);
  s->link_state = state.link;
  s->dynamic_states = state.dynamic;
  CellRef block = 0;
  int ok = Html_BuildElementDecls(s, node, matched, parent_block, &block);
  s->link_state = saved_link;
  s->dynamic_states = saved_dynamic;
  if (!ok) return 0;
  ok = Lay_MergeStyleChange(tree, record, block, level, flags, rect);
  Css_ReleaseBlock(&block, s->page.decls);
  return ok;
}

}  // namespace

int Doc_MaySetHtmlAttribute(int32_t tag, int32_t attribute) {
  return RuleFor(tag, attribute) ? 1 : 0;
}

int Doc_MayRemoveHtmlAttribute(int32_t tag, int32_t attribute) {
  const AttributeRule* rule = RuleFor(tag, attribute);
  return rule && rule->removable ? 1 : 0;
}

int Html_SetAttributeQuestions(HtmlLayoutState* state, const HtmlAttributeQuestions* questions) {
  HtmlChangeQueue* q = Html_ChangeQueue(state);
  if (!q) return 0;
  q->attributes = questions ? *questions : HtmlAttributeQuestions{};
  return 1;
}

int32_t Html_SetAttribute(LayoutBinding* binding, CellRef element, const NameRef* name,
                          const char* value, int32_t length) {
  HtmlLayoutState* s = StateOf(binding);
  if (!binding->handler || binding->handler->kind != LAYOUT_KIND_HTML || !element)
    return HTML_ATTR_CHANGE_REFUSED;
  DomTree* dom = Dom(s);
  if (Doc_NodeType(dom, element)->kind != DOM_KIND_ELEMENT) return HTML_ATTR_CHANGE_REFUSED;
  const HtmlAttrRecord* info = Doc_HtmlAttrInfoOfName(name);
  int32_t tag = Doc_HtmlTagOf(dom, element);
  const AttributeRule* rule = info && tag >= 0 ? RuleFor(tag, info->id) : nullptr;
  if (!rule) return HTML_ATTR_CHANGE_REFUSED;
  if (info->id == HTML_ATTR_TYPE) {
    const HtmlAttributeQuestions* q = Questions(s);
    bool has_control = q->formStore && q->formRecordOf && q->formStore(q->context) &&
                       q->formRecordOf(q->context, element);
    bool busy = (binding->document && Doc_IsNodeBusy2(binding->document, element)) ||
                Html_IsNodeBusy2(binding, element, element);
    if (has_control || busy) return HTML_ATTR_CHANGE_REFUSED;
  }
  SavedValue saved = Save(s, element, info->id);
  // What was kept of a table may be what changes.
  Html_ForgetTableMemo(s, s->keep_table_memo);
  if (!Doc_SetAttribute(dom, element, name, value, value ? length : 0, 0))
    return HTML_ATTR_CHANGE_NO_MEMORY;
  int32_t r = React(s, element, info->id, rule->reaction, value, length, true);
  if (r == HTML_ATTR_CHANGE_OK) Html_WakeService(s);
  if (r != HTML_ATTR_CHANGE_OK) {
    // A reaction that failed leaves the attribute as it was.
    if (saved.present) {
      Doc_SetAttribute(dom, element, name, saved.has_value ? saved.bytes.data() : nullptr,
                       static_cast<int32_t>(saved.bytes.size()), 0);
    } else {
      NameText text = AttributeName(info->id);
      Doc_RemoveElementAttribute(dom, element, text.text, text.length, -1);
    }
  }
  return r;
}

int32_t Html_RemoveAttribute(LayoutBinding* binding, CellRef element, int32_t vocabulary,
                             const void* attr_info) {
  HtmlLayoutState* s = StateOf(binding);
  if (!binding->handler || binding->handler->kind != LAYOUT_KIND_HTML || !element || !attr_info)
    return HTML_ATTR_CHANGE_REFUSED;
  DomTree* dom = Dom(s);
  const Vocabulary* html = Doc_HtmlVocabularyOf(dom);
  if (!html || vocabulary != html->id || Doc_NodeType(dom, element)->kind != DOM_KIND_ELEMENT)
    return HTML_ATTR_CHANGE_REFUSED;
  int32_t attribute = static_cast<const HtmlAttrRecord*>(attr_info)->id;
  int32_t tag = Doc_HtmlTagOf(dom, element);
  const AttributeRule* rule = tag >= 0 ? RuleFor(tag, attribute) : nullptr;
  if (!rule || !rule->removable) return HTML_ATTR_CHANGE_REFUSED;
  NameText text = AttributeName(attribute);
  Html_ForgetTableMemo(s, s->keep_table_memo);
  Doc_RemoveElementAttribute(dom, element, text.text, text.length, -1);
  int32_t r = React(s, element, attribute, rule->reaction, nullptr, 0, false);
  if (r == HTML_ATTR_CHANGE_OK) Html_WakeService(s);
  return r;
}

int32_t Html_RestyleElement(HtmlLayoutState* s, CellRef element, int whole_subtree) {
  RenderTree* tree = Html_RenderTreeOf(s);
  DomTree* dom = Dom(s);
  if (!tree || !element || !Html_InDocument(s, element)) return HTML_ATTR_CHANGE_OK;
  int32_t tag = Doc_HtmlTagOf(dom, element);
  CellRef record = tag == HTML_TAG_HTML ? tree->rootElement : RecordOf(s, element);
  // A record without boxes (display none) still counts when it hangs in
  // the tree: a change may give it boxes.
  bool laid_out = record && ((Box_GetI32(tree, record, ELEM_CLASS) & 0xFF) != 0 ||
                             Coll_TreeIsAncestor(&tree->store, record, tree->rootElement));
  int32_t level = CSS_CHANGE_NONE;
  uint32_t flags = 0;
  Rect rect = {};
  auto restyle = [&](CellRef node) {
    return Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT ||
           RestyleOne(s, tree, node, &level, &flags, &rect);
  };
  bool ok = true;
  if (whole_subtree) {
    TreeWalker w;
    Coll_TreeWalkInit(&w, element, 1);
    CellRef at = 0;
    int edge = 0;
    while (ok && (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at)) {
      if (edge == 1) ok = restyle(at);
      if (at == element && edge == 0) break;
    }
  } else {
    ok = restyle(element);
    if (ok && tag == HTML_TAG_HTML) {
      if (CellRef body = Doc_RootSecondChild(dom)) ok = restyle(body);
    }
  }
  if (!ok) return HTML_ATTR_CHANGE_NO_MEMORY;
  if (!laid_out || level == CSS_CHANGE_NONE) return HTML_ATTR_CHANGE_OK;
  int blink_added = 0;
  if (!Lay_RestyleSubtree(tree, record, &blink_added)) return HTML_ATTR_CHANGE_NO_MEMORY;
  bool whole_view = false;
  if ((flags & CSS_CHANGE_Z_INDEX) && Box_RestyleSubtree(tree, record, 0)) whole_view = true;
  if (blink_added && level < CSS_CHANGE_REFORMAT) level = CSS_CHANGE_REFORMAT;
  const HtmlAttributeQuestions* q = Questions(s);
  switch (level) {
    case CSS_CHANGE_REPAINT:
    case CSS_CHANGE_MOVE:
      if (q->repaint) {
        if (whole_view) q->repaint(q->context, 0);
        q->repaint(q->context, record);
      }
      break;
    case CSS_CHANGE_REFORMAT:
      Lay_ReformatEnclosingRoot(tree, record, nullptr);
      Lay_RequestReformat(tree);
      break;
    default:
      // A rebuild goes through the change queue; when it cannot take it
      // the enclosing root is formatted again.
      if (Html_QueueRestyle(&s->binding, element, 0) != HTML_CHANGE_OK) {
        Lay_ReformatEnclosingRoot(tree, record, nullptr);
        Lay_RequestReformat(tree);
      }
      break;
  }
  // The look the page gives a focused, pressed or hovered link of its own
  // accord (the focus highlight) is made with the state, not by its rules.
  const WriterState state = WriterStateOf(s, tree, element);
  if (state.dynamic && state.page_record)
    Page_RestyleForState(static_cast<PageObject*>(tree->page), state.page_record, 0,
                         Page_PseudoStateCode(state.page_flags));
  return HTML_ATTR_CHANGE_OK;
}
