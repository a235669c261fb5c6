// FORM, INPUT, BUTTON, TEXTAREA, SELECT, OPTGROUP and OPTION (see
// form_handlers.h).
#include "html/form_handlers.h"

#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/input_translation.h"
#include "engine/page_elements.h"
#include "html/forms/form_page.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "net/url.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/form_controls.h"

namespace {

constexpr int32_t kNumberLimit = 0x7FFFFFF;

// Page record flags.
enum : uint32_t {
  PAGE_DISABLED = 0x8000,                                       // a disabled control
  BUTTON_FLAGS = PEL_LINK | PEL_OWN_BOX | PEL_PRESSABLE,        // a BUTTON's own box is pressed
  INPUT_STATES = 0x600,                                         // focus and blur restyle controls
  BUTTON_STATES = 0x3E00,                                       // and hover and active a BUTTON
};

// TEXTAREA wrap modes.
enum : int32_t { WRAP_NONE = 0, WRAP_OFF = 1, WRAP_SOFT = 2, WRAP_HARD = 3 };

struct Span {
  const char* bytes = nullptr;
  int32_t length = 0;
  bool present = false;
  FormText Text() const { return present ? FormText{bytes ? bytes : "", length} : FormText{}; }
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool Same(const Span& s, const char* word) {
  const auto n = static_cast<int32_t>(std::strlen(word));
  if (!s.bytes || s.length != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (Lower(s.bytes[i]) != word[i]) return false;
  return true;
}

Span Attr(const HtmlBoxBuild* b, CellRef node, const char* name) {
  Span s;
  s.present = Html_GetAttribute(b->state, node, name, &s.bytes, &s.length) != 0;
  if (!s.bytes) s.length = 0;
  return s;
}

// Leading decimal digits: 1 with *out, 0 without digits.
bool Digits(const Span& s, int32_t* out) {
  if (!s.bytes || s.length <= 0 || s.bytes[0] < '0' || s.bytes[0] > '9') return false;
  int32_t n = 0;
  for (int32_t i = 0; i < s.length && s.bytes[i] >= '0' && s.bytes[i] <= '9'; ++i) {
    n = n * 10 + (s.bytes[i] - '0');
    if (n > kNumberLimit) n = kNumberLimit;
  }
  *out = n;
  return true;
}

// ACCESSKEY: one ASCII character once spaces are trimmed, else none.
int32_t Shortcut(const Span& s) {
  int32_t start = 0, end = s.length;
  while (start < end && s.bytes[start] == ' ') ++start;
  while (end > start && s.bytes[end - 1] == ' ') --end;
  if (end - start != 1 || static_cast<uint8_t>(s.bytes[start]) >= 0x80) return 0;
  return static_cast<uint8_t>(s.bytes[start]);
}

DomTree* Dom(const HtmlBoxBuild* b) { return b->state->binding.tree; }

int32_t TagOf(const HtmlBoxBuild* b, CellRef node) { return Doc_HtmlTagOf(Dom(b), node); }

// The node before in document order (the previous sibling's last
// descendant, else the parent); 0 at the top.
CellRef PreviousInOrder(const HtmlBoxBuild* b, CellRef node) {
  TreeStore* store = &Dom(b)->store;
  const CellRef parent = Coll_TreeLinks(store, node)->parent;
  if (!parent) return 0;
  if (Coll_TreeLinks(store, parent)->first_child == node) return parent;
  CellRef n = Coll_TreeLinks(store, node)->previous;
  while (CellRef first = Coll_TreeLinks(store, n)->first_child) n = Coll_TreeLinks(store, first)->previous;
  return n;
}

bool IsControlTag(int32_t tag) {
  return tag == HTML_TAG_INPUT || tag == HTML_TAG_SELECT || tag == HTML_TAG_TEXTAREA ||
         tag == HTML_TAG_BUTTON;
}

FormStore* StoreOf(const HtmlBoxBuild* b) {
  FormStore* store = Form_PageStore(b->page);
  if (!store || b->tree->page != b->page) return nullptr;
  // Records made now are held in the document's charset.
  if (store->charset != b->state->page.charset) {
    store->charset = b->state->page.charset;
    Form_Form(store, store->default_form)->charset = store->charset;
  }
  return store;
}

// The control's form and the record it goes before (form association).
void Associate(const HtmlBoxBuild* b, FormStore* store, CellRef node, CellRef own,
               ControlDesc* desc) {
  CellRef form = 0, reference = 0;
  for (CellRef n = PreviousInOrder(b, node); n != 0; n = PreviousInOrder(b, n)) {
    const int32_t tag = TagOf(b, n);
    if (tag == HTML_TAG_FORM) {
      form = Form_RecordOfNode(store, n);
      if (reference && Form_ParentForm(store, reference) != form) reference = 0;
      break;
    }
    if (tag == HTML_TAG_END_FORM) break;
    if (!IsControlTag(tag)) continue;
    const CellRef record = Form_RecordOfNode(store, n);
    if (!record) continue;
    const CellRef its_form = Form_ParentForm(store, record);
    if (its_form && its_form != store->default_form) {
      form = its_form;
      reference = record;
      break;
    }
    if (!reference) reference = record;
  }
  if (!form) form = store->default_form;
  if (reference && Form_ParentForm(store, reference) != form) reference = 0;
  CellRef before = reference ? Form_NextControl(store, reference, form) : Form_NextControl(store, 0, form);
  if (before && before == own) before = Form_NextControl(store, own, form);
  desc->form = form;
  desc->insert_before = before;
}

// The element's "-wap-input-format" and "-wap-input-required" values: a
// format that demands a character makes the field required unless the
// required style says otherwise.
void InputMask(HtmlBoxBuild* b, CellRef decls, ControlDesc* desc) {
  if (!decls) return;
  DeclIterator it;
  CellRef ref = decls;
  if (Css_DeclIterBegin(&it, &ref, b->state->page.decls)) {
    StrAtom mask = nullptr;
    if (Css_GetInputFormat(&it, &mask)) {
      desc->mask = FormText{Str_AtomText(mask), Str_AtomLength(mask)};
      desc->required = Doc_CountInputMaskEntries(desc->mask.bytes, desc->mask.length) >= 1;
    }
    const uint8_t required = Css_GetInputRequired(&it);
    if (required == CSS_KW_TRUE || required == CSS_KW_FALSE) desc->required = required == CSS_KW_TRUE;
  }
  Css_DeclIterEnd(&it);
}

// The -wap-accesskey style overrides the attribute: its text gives the key
// as the attribute would, "none" takes the key away.
void StyleShortcut(HtmlBoxBuild* b, CellRef decls, ControlDesc* desc) {
  if (!decls) return;
  DeclIterator it;
  CellRef ref = decls;
  if (Css_DeclIterBegin(&it, &ref, b->state->page.decls)) {
    StrAtom text = nullptr;
    if (Css_GetShortcutKey(&it, &text) == 1)
      desc->access_key = text ? Shortcut(Span{Str_AtomText(text), Str_AtomLength(text), true}) : 0;
  }
  Css_DeclIterEnd(&it);
}

// The INPUT attributes (also BUTTON's).
void ReadInput(HtmlBoxBuild* b, CellRef node, ControlDesc* d) {
  const Span type = Attr(b, node, "type");
  Page_InitControlDesc(d, Doc_ParseInputType(type.bytes, type.length), static_cast<intptr_t>(node));
  d->charset = b->state->page.charset;
  d->value = Attr(b, node, "value").Text();
  int32_t n = 0;
  if (Digits(Attr(b, node, "tabindex"), &n) && n > 0) d->tab_index = n;
  d->read_only = Attr(b, node, "readonly").present;
  if (Digits(Attr(b, node, "size"), &n)) d->size = n;
  d->src = Attr(b, node, "src").Text();
  d->name = Attr(b, node, "name").Text();
  d->disabled = Attr(b, node, "disabled").present;
  if (Digits(Attr(b, node, "maxlength"), &n)) d->max_length = n;
  d->checked = Attr(b, node, "checked").present;
  d->accept = Attr(b, node, "accept").Text();
  d->access_key = Shortcut(Attr(b, node, "accesskey"));
  d->alt = Attr(b, node, "alt").Text();
  switch (d->kind) {
    case FORM_KIND_TEXT:
    case FORM_KIND_PASSWORD:
      break;
    case FORM_KIND_FILE:
      d->value = FormText{};
      break;
    default:
      d->size = 0;
      break;
  }
}

// The record of a control: made and linked, or (the element rebuilt) the
// one it has updated. 0 out of memory.
CellRef ControlRecord(HtmlBoxBuild* b, FormStore* store, CellRef node, ControlDesc* desc) {
  CellRef control = Form_RecordOfNode(store, node);
  Associate(b, store, node, control, desc);
  if (control) {
    Form_UpdateControlFromDesc(store, desc, control);
    return control;
  }
  // Without an accept attribute a control of a real form takes the form's.
  StrBuf accept = nullptr;
  if (!desc->accept.bytes && desc->form != store->default_form)
    accept = Form_Form(store, desc->form)->accept;
  if (accept)
    desc->accept = FormText{static_cast<const char*>(Mem_LockBuffer(accept)), Str_BufLength(accept)};
  control = Form_CreateControl(store, desc);
  if (accept) {
    Mem_UnlockBuffer(accept);
    desc->accept = FormText{};
  }
  if (!control) return 0;
  if (!Form_InsertControl(store, control, desc, 1) || !Form_BindNode(store, node, control)) {
    Form_DetachControl(store, control);
    return 0;
  }
  return control;
}

// A LABEL around the control that waits for one takes this element.
void TakeLabel(HtmlBoxBuild* b, CellRef node, CellRef record) {
  if (!(b->state->flags & HTML_BUILD_LABEL_INSIDE) || !b->page || !record) return;
  TreeStore* store = &Dom(b)->store;
  for (CellRef a = Coll_TreeLinks(store, node)->parent; a; a = Coll_TreeLinks(store, a)->parent) {
    if (TagOf(b, a) != HTML_TAG_LABEL) continue;
    const auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(Dom(b), a));
    const CellRef element = Page_ElementPageRecord(b->tree, static_cast<CellRef>(payload->renderRecord));
    const CellRef label = element ? Page_FindChildRecord(b->page, element, 0, PNR_LABEL) : 0;
    if (label && !Page_NodeRecordAt(b->page, label)->second)
      Page_NodeRecordAt(b->page, label)->second = static_cast<intptr_t>(record);
    break;
  }
  b->state->flags &= ~uint32_t{HTML_BUILD_LABEL_INSIDE};
}

// The element's page record: disabled bit, extra flags and the style-state
// pair record. 1, or 0 out of memory.
int ControlPageRecord(HtmlBoxBuild* b, CellRef node, CellRef record, const ControlDesc* desc,
                      uint32_t flags, int32_t states, const CssCascadeList* matched) {
  if (!b->page || !record) return 1;
  const CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) return 0;
  PageElementRecord* e = Page_ElementAt(b->page, element);
  if (desc->disabled) e->flags |= PAGE_DISABLED;
  e->flags |= flags;
  if (Page_FindChildRecord(b->page, element, 0, PNR_PSEUDO)) return 1;
  const CellRef pair = Page_NewPseudoRecord(b->page, states, reinterpret_cast<intptr_t>(matched));
  if (!pair) return 0;
  if (!Page_LinkRecord(b->page, element, pair)) {
    Page_ReleaseRecord(b->page, pair);
    return 0;
  }
  return 1;
}

// A checkbox's check-state record and a radio's radio record under the
// element's page record: a click on the element (a tap, or the select key
// on the focused control) toggles the box or checks the radio through them.
// 1, or 0 out of memory.
int ChoiceRecord(HtmlBoxBuild* b, CellRef node, CellRef record, int32_t kind, CellRef control) {
  if (!b->page || !record || (kind != FORM_KIND_CHECKBOX && kind != FORM_KIND_RADIO)) return 1;
  const CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) return 0;
  const int16_t child_kind = kind == FORM_KIND_RADIO ? PNR_RADIO : PNR_CHECKBOX;
  const intptr_t value = static_cast<intptr_t>(control);
  if (const CellRef found = Page_FindChildRecord(b->page, element, 0, child_kind)) {
    Page_NodeRecordAt(b->page, found)->value = value;  // the element's control now
    return 1;
  }
  const CellRef child = kind == FORM_KIND_RADIO ? Page_NewIndexRecord(b->page, value)
                                                : Page_NewKind4Record(b->page, value);
  if (!child) return 0;
  if (!Page_LinkRecord(b->page, element, child)) {
    Page_ReleaseRecord(b->page, child);
    return 0;
  }
  return 1;
}

int StartForm(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, CellRef* record) {
  if (!Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record)) return 0;
  FormStore* store = StoreOf(b);
  if (!store || Form_RecordOfNode(store, node)) return 1;
  const HtmlPageContext& page = b->state->page;
  FormRecord f = {};
  f.method = Same(Attr(b, node, "method"), "post") ? FORM_METHOD_POST : FORM_METHOD_GET;
  f.encoding = FORM_ENC_URLENCODED;
  const Span type = Attr(b, node, "enctype");
  if (Same(type, "text/plain")) f.encoding = FORM_ENC_TEXT_PLAIN;
  if (Same(type, "multipart/form-data")) f.encoding = FORM_ENC_MULTIPART;
  const Span charsets = Attr(b, node, "accept-charset");
  f.charset = Html_AcceptCharset(charsets.bytes, charsets.length, page.charset);
  f.node = static_cast<intptr_t>(node);
  f.render = static_cast<intptr_t>(*record);
  const Span name = Attr(b, node, "name"), id = Attr(b, node, "id"),
             target = Attr(b, node, "target"), accept = Attr(b, node, "accept"),
             action = Attr(b, node, "action");
  bool ok = true;
  if (name.present) ok = (f.name = Str_BufFromBytes(name.bytes ? name.bytes : "", name.length));
  if (ok && id.present) ok = (f.id = Str_BufFromBytes(id.bytes ? id.bytes : "", id.length));
  if (ok && accept.present)
    ok = (f.accept = Str_BufFromBytes(accept.bytes ? accept.bytes : "", accept.length));
  // Without a target of its own a form submits into the document's default
  // target.
  Span chosen = target;
  if (!chosen.present) chosen.present = Html_BaseTarget(b->state, &chosen.bytes, &chosen.length);
  if (ok && chosen.present && chosen.length > 0)
    ok = (f.target = Str_AtomFromBytes(chosen.bytes, chosen.length));
  // The action as a URL of the document's base; without one the empty
  // text, which submits to the document itself.
  if (ok && action.present && page.schemes && page.base_url) {
    const int32_t r = Url_ResolveAndEncode(page.base_url, action.bytes ? action.bytes : "",
                                           action.length, page.charset, page.charset, page.schemes,
                                           &f.action);
    ok = r != -6;
    if (r != 0) f.action = nullptr;
  }
  if (ok && !f.action && action.present && action.length > 0)
    ok = (f.action = Str_AtomFromBytes(action.bytes, action.length));
  const CellRef form = ok ? Form_NewFormRecord(store, &f) : 0;
  if (f.name) Mem_FreeBuffer(f.name);
  if (f.id) Mem_FreeBuffer(f.id);
  if (f.accept) Mem_FreeBuffer(f.accept);
  if (f.target) Str_AtomRelease(f.target);
  if (f.action) Str_AtomRelease(f.action);
  return form && Form_BindNode(store, node, form);
}

int StartInput(HtmlBoxBuild* b, int32_t tag, CellRef parent, CellRef node,
               const CssCascadeList* matched, CellRef decls, CellRef* record) {
  ControlDesc d;
  ReadInput(b, node, &d);
  if (tag == HTML_TAG_BUTTON) {
    const Span type = Attr(b, node, "type");
    d.kind = Same(type, "reset") ? FORM_KIND_RESET : Same(type, "button") ? FORM_KIND_BUTTON
                                                                          : FORM_KIND_SUBMIT;
    d.size = 0;
  }
  if (d.kind == FORM_KIND_HIDDEN && !d.value.bytes) d.value = FormText{"", 0};
  if ((d.kind == FORM_KIND_TEXT || d.kind == FORM_KIND_PASSWORD || d.kind == FORM_KIND_FILE) &&
      d.size <= 0)
    d.size = HTML_INPUT_DEFAULT_SIZE;
  InputMask(b, decls, &d);
  StyleShortcut(b, decls, &d);
  FormStore* store = StoreOf(b);
  CellRef control = 0;
  if (store && !(control = ControlRecord(b, store, node, &d))) return 0;
  int ok;
  if (tag == HTML_TAG_BUTTON) {
    // A button is a box of its own in the line (an inline-block unless it
    // floats or is positioned): it takes its height there and stays whole.
    ok = Lay_OpenButtonBox(b->tree, parent, Html_CursorFor(b, parent), decls, record);
  } else if (d.kind == FORM_KIND_HIDDEN) {
    ok = Box_InsertElementRecord(b->tree, parent, 0, decls, 0, record);
  } else if (d.kind == FORM_KIND_IMAGE) {
    const CellRef use = b->image_use ? b->image_use(b->image_context, node) : 0;
    if (!Html_SetImageAltText(b, use, d.alt.bytes, d.alt.length)) return 0;
    ok = Lay_BoxImageInput(b->tree, parent, Html_CursorFor(b, parent), decls, &d, control, use, record);
  } else {
    ok = Lay_BoxFormControl(b->tree, parent, Html_CursorFor(b, parent), decls, &d, control, record);
  }
  if (!ok) return 0;
  if (store && control && *record &&
      !Form_BindElement(store, *record, control, tag == HTML_TAG_BUTTON))
    return 0;
  TakeLabel(b, node, *record);
  const bool button = tag == HTML_TAG_BUTTON;
  uint32_t flags = button ? uint32_t{BUTTON_FLAGS} : 0u;
  if (button && store && (store->flags & FORM_STORE_READ_ONLY)) flags |= PEL_UNFOCUSABLE;
  if (!ControlPageRecord(b, node, *record, &d, flags, button ? BUTTON_STATES : INPUT_STATES, matched))
    return 0;
  if (button && b->page && *record) {
    const CellRef element = Html_PageRecordOf(b, node, *record);
    if (!element) return 0;
    PageElementRecord* e = Page_ElementAt(b->page, element);
    e->shortcut = d.access_key;
    if (d.tab_index > 0) {
      if (e->tab_index <= 0) b->page->tab_index_count += 1;
      e->tab_index = d.tab_index;
    }
  }
  if (control && !ChoiceRecord(b, node, *record, d.kind, control)) return 0;
  // A radio checked as it is made unchecks the earlier ones of its group.
  // One brought back from the history holds its saved state instead of its
  // checked attribute: checking it again would leave two of a group on.
  if (store && control && d.kind == FORM_KIND_RADIO && d.checked) {
    const uint32_t flags = Form_GetControlFlags(store, control);
    if (!(flags & FORM_CTRL_RESTORED) || (flags & FORM_CTRL_CHECKED))
      Form_CheckRadio(store, control);
  }
  // INPUT registers its own event attributes (the generic pass leaves it out).
  if (tag == HTML_TAG_INPUT && b->page && *record &&
      !Html_RegisterEventAttributes(b, node, node, *record))
    return 0;
  return 1;
}

int StartTextArea(HtmlBoxBuild* b, CellRef parent, CellRef node, const CssCascadeList* matched,
                  CellRef decls, CellRef* record) {
  ControlDesc d;
  Page_InitControlDesc(&d, FORM_KIND_TEXTAREA, static_cast<intptr_t>(node));
  d.charset = b->state->page.charset;
  d.read_only = Attr(b, node, "readonly").present;
  d.disabled = Attr(b, node, "disabled").present;
  d.name = Attr(b, node, "name").Text();
  d.access_key = Shortcut(Attr(b, node, "accesskey"));
  int32_t n = 0;
  if (Digits(Attr(b, node, "cols"), &n)) d.cols = n;
  if (Digits(Attr(b, node, "rows"), &n)) d.rows = n;
  if (Digits(Attr(b, node, "tabindex"), &n) && n > 0) d.tab_index = n;
  const Span wrap = Attr(b, node, "wrap");
  d.size = Same(wrap, "off")                             ? WRAP_OFF
           : Same(wrap, "soft") || Same(wrap, "virtual") ? WRAP_SOFT
           : Same(wrap, "hard") || Same(wrap, "physical") ? WRAP_HARD
                                                           : WRAP_NONE;
  b->state->flags |= HTML_BUILD_TEXT_OFF;  // its text is the control's, not the page's
  if (d.rows <= 0) d.rows = HTML_TEXTAREA_DEFAULT_ROWS;
  if (d.cols <= 0) d.cols = HTML_TEXTAREA_DEFAULT_COLS;
  InputMask(b, decls, &d);
  FormStore* store = StoreOf(b);
  CellRef control = 0;
  if (store && !(control = ControlRecord(b, store, node, &d))) return 0;
  if (!Lay_BoxFormControl(b->tree, parent, Html_CursorFor(b, parent), decls, &d, control, record)) return 0;
  if (store && control && *record && !Form_BindElement(store, *record, control, 0)) return 0;
  TakeLabel(b, node, *record);
  return ControlPageRecord(b, node, *record, &d, 0, INPUT_STATES, matched);
}

int StartSelect(HtmlBoxBuild* b, CellRef parent, CellRef node, const CssCascadeList* matched,
                CellRef decls, CellRef* record) {
  ControlDesc d;
  Page_InitControlDesc(&d, FORM_KIND_SELECT, static_cast<intptr_t>(node));
  d.charset = b->state->page.charset;
  int32_t n = 0;
  if (Digits(Attr(b, node, "size"), &n)) d.size = n;
  if (Digits(Attr(b, node, "tabindex"), &n) && n > 0) d.tab_index = n;
  d.name = Attr(b, node, "name").Text();
  d.access_key = Shortcut(Attr(b, node, "accesskey"));
  d.disabled = Attr(b, node, "disabled").present;
  d.multiple = Attr(b, node, "multiple").present;
  FormStore* store = StoreOf(b);
  CellRef control = 0;
  if (store && !(control = ControlRecord(b, store, node, &d))) return 0;
  if (!Lay_BoxFormControl(b->tree, parent, Html_CursorFor(b, parent), decls, &d, control, record)) return 0;
  if (store && control && *record && !Form_BindElement(store, *record, control, 0)) return 0;
  TakeLabel(b, node, *record);
  b->state->flags |= HTML_BUILD_TEXT_OFF | HTML_BUILD_IN_SELECT;
  return ControlPageRecord(b, node, *record, &d, 0, INPUT_STATES, matched);
}

// The SELECT around an option or group and the nearest group between.
void OptionPlace(const HtmlBoxBuild* b, FormStore* store, CellRef node, ControlDesc* d) {
  TreeStore* dom = &Dom(b)->store;
  CellRef group = 0;
  for (CellRef a = Coll_TreeLinks(dom, node)->parent; a; a = Coll_TreeLinks(dom, a)->parent) {
    const int32_t tag = TagOf(b, a);
    if (tag == HTML_TAG_OPTGROUP && !group) group = a;
    if (tag != HTML_TAG_SELECT) continue;
    d->select = Form_RecordOfNode(store, a);
    d->group = group ? Form_RecordOfNode(store, group) : 0;
    d->form = d->select ? Form_ParentForm(store, d->select) : 0;
    return;
  }
}

// What an option and an option group both take from their element.
void DescribeOptionNode(HtmlBoxBuild* b, CellRef node, int32_t kind, ControlDesc* d) {
  Page_InitControlDesc(d, kind, static_cast<intptr_t>(node));
  d->charset = b->state->page.charset;
  d->disabled = Attr(b, node, "disabled").present;
  d->label = Attr(b, node, "label").Text();
}

// The node after `node` and its subtree in document order, inside `top`'s
// subtree (0 past its end).
CellRef NextAfterSubtree(TreeStore* dom, CellRef top, CellRef node) {
  for (CellRef n = node; n && n != top; n = Coll_TreeLinks(dom, n)->parent)
    if (CellRef next = Coll_TreeLinks(dom, n)->next) return next;
  return 0;
}

// The record the option's record goes before under `parent` (the record
// of its group or select, whose element is `container`): that of the
// first later option or group inside the container already in place
// there; 0 appends.
CellRef NextOptionRecord(const HtmlBoxBuild* b, FormStore* store, CellRef container, CellRef node,
                         CellRef parent) {
  TreeStore* dom = &Dom(b)->store;
  for (CellRef n = NextAfterSubtree(dom, container, node); n;) {
    const int32_t tag = TagOf(b, n);
    if (tag == HTML_TAG_OPTION || tag == HTML_TAG_OPTGROUP) {
      const CellRef record = Form_RecordOfNode(store, n);
      if (record && Coll_TreeLinks(store->tree, record)->parent == parent) return record;
      // An option's own children hold no other options.
      if (tag == HTML_TAG_OPTION) {
        n = NextAfterSubtree(dom, container, n);
        continue;
      }
    }
    const CellRef child = Coll_TreeLinks(dom, n)->first_child;
    n = child ? child : NextAfterSubtree(dom, container, n);
  }
  return 0;
}

// An option leaves its select's record and native list; its current
// selection (the native list's while it is shown there) stays on its
// record.
void LeaveSelect(FormStore* store, CellRef option) {
  const FormControlRecord* r = Form_Control(store, option);
  if (r->kind == FORM_KIND_OPTION && r->native != 0) {
    int on = 0;
    if (Form_GetSelected(store, option, &on, FORM_SET_CURRENT) == 0)
      Form_SetSelected(store, option, on, FORM_SET_CURRENT);
  }
  Form_DetachControl(store, option);
}

// An option, or a group with every option in it, leaves its select. A
// group's options go first, each out of the native list by its own index;
// each record that leaves moves out from under its group, so the walk goes
// down first children and back up by the links (groups nest as deep as the
// page nests them).
void LeaveSelectWithOptions(FormStore* store, CellRef record) {
  CellRef at = record;
  for (;;) {
    if (Form_GetRecordKind(store, at) == FORM_KIND_GROUP) {
      if (const CellRef child = Coll_TreeLinks(store->tree, at)->first_child) {
        at = child;
        continue;
      }
    }
    const CellRef parent = Coll_TreeLinks(store->tree, at)->parent;
    LeaveSelect(store, at);
    if (at == record) return;
    at = parent;
  }
}

// An option or group whose record was made before it had a place (a
// script's option) or that a script moved: its record joins the SELECT
// the element (render record `element`) now lies in, among that select's
// records in document order, and its text the native list; out of every
// select, it leaves the one it was in. An option keeps its value, text and
// selection; a group's options leave with it and join again as each of
// them is built in its new place.
int RejoinSelect(HtmlBoxBuild* b, FormStore* store, CellRef node, CellRef record,
                 CellRef element) {
  // Without the box code's control operations no option ever had a place.
  const int32_t kind = Form_GetRecordKind(store, record);
  if (!Lay_FormControlOps() || (kind != FORM_KIND_OPTION && kind != FORM_KIND_GROUP)) return 1;
  ControlDesc d;
  DescribeOptionNode(b, node, kind, &d);
  OptionPlace(b, store, node, &d);
  const CellRef parent = d.group ? d.group : d.select;
  if (!parent) {
    if (Form_Control(store, record)->select) LeaveSelectWithOptions(store, record);
    return 1;
  }
  const CellRef container = static_cast<CellRef>(Form_Control(store, parent)->node);
  d.insert_before = NextOptionRecord(b, store, container, node, parent);
  const TreeLinks* links = Coll_TreeLinks(store->tree, record);
  if (links->parent == parent && links->next == d.insert_before) return 1;
  LeaveSelectWithOptions(store, record);
  Coll_TreeDetach(store->tree, record);
  if (!Lay_InsertOption(b->tree, &d, element, record, 0)) {
    // Never left without a place in the store.
    if (!Coll_TreeLinks(store->tree, record)->parent)
      Coll_TreeInsertBefore(store->tree, store->default_form, 0, record);
    return 0;
  }
  if (kind == FORM_KIND_GROUP) return 1;  // measured as its options join
  Form_SaveChangeBaseline(store, record);
  // A complete list is measured again (a list still parsed is at its end).
  if ((Form_GetControlFlags(store, d.select) & FORM_CTRL_COMPLETE) &&
      Form_MeasureControl(store, d.select))
    Form_InvalidateControlBox(store, d.select);
  return 1;
}

int StartOptGroup(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, CellRef* record) {
  if (!Lay_BoxOptionGroup(b->tree, parent, Html_CursorFor(b, parent), decls, record)) return 0;
  FormStore* store = StoreOf(b);
  if (!store) return 1;
  if (const CellRef group = Form_RecordOfNode(store, node))
    return RejoinSelect(b, store, node, group, *record);
  ControlDesc d;
  DescribeOptionNode(b, node, FORM_KIND_GROUP, &d);
  OptionPlace(b, store, node, &d);
  const CellRef group = Form_CreateOptionGroup(store, &d);
  if (!group) return 0;
  if (!Form_BindNode(store, node, group)) return 0;
  // A group outside any SELECT keeps its record without a place.
  if (!d.select) return 1;
  return Lay_InsertOptionGroup(b->tree, &d, *record, group, 1);
}

int EndOption(HtmlBoxBuild* b, CellRef node) {
  FormStore* store = StoreOf(b);
  if (!store) return 1;
  if (const CellRef option = Form_RecordOfNode(store, node)) {
    const auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(Dom(b), node));
    return RejoinSelect(b, store, node, option, static_cast<CellRef>(payload->renderRecord));
  }
  ControlDesc d;
  DescribeOptionNode(b, node, FORM_KIND_OPTION, &d);
  d.selected = Attr(b, node, "selected").present;
  d.value = Attr(b, node, "value").Text();
  OptionPlace(b, store, node, &d);
  // A script's option in a complete list goes at its place among the
  // options; while the list is parsed the options come in order.
  if (d.select && (Form_GetControlFlags(store, d.select) & FORM_CTRL_COMPLETE)) {
    const CellRef parent = d.group ? d.group : d.select;
    const auto container = static_cast<CellRef>(Form_Control(store, parent)->node);
    d.insert_before = NextOptionRecord(b, store, container, node, parent);
  }
  Doc_MergeAdjacentText(Dom(b), node);
  StrBuf text = nullptr;
  const int32_t r = Doc_CollectText(Dom(b), node, &text, DOC_COLLECT_TRIM | DOC_COLLECT_COLLAPSE);
  if (r == -6) return 0;
  const char* bytes = text ? static_cast<const char*>(Mem_LockBuffer(text)) : "";
  d.option_text = FormText{bytes, text ? Str_BufLength(text) : 0};
  const CellRef option = Form_CreateOption(store, &d);
  int ok = option != 0 && Form_BindNode(store, node, option);
  if (ok && d.select) {
    const auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(Dom(b), node));
    ok = Lay_InsertOption(b->tree, &d, static_cast<CellRef>(payload->renderRecord), option, 1);
    if (ok) Form_SaveChangeBaseline(store, option);
  }
  if (text) {
    Mem_UnlockBuffer(text);
    Mem_FreeBuffer(text);
  }
  return ok;
}

int EndTextArea(HtmlBoxBuild* b, CellRef node) {
  b->state->flags &= ~uint32_t{HTML_BUILD_TEXT_OFF};
  FormStore* store = StoreOf(b);
  const CellRef control = store ? Form_RecordOfNode(store, node) : 0;
  if (!control) return 1;
  Doc_MergeAdjacentText(Dom(b), node);
  StrBuf text = nullptr;
  const int32_t r = Doc_CollectText(Dom(b), node, &text, 0);
  if (r == -6) return 0;
  if (!text) return 1;
  const auto* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int32_t length = Str_BufLength(text);
  int ok = Lay_SetControlText(b->tree, bytes, length, control, 0);
  // A value the history gave back stays the current one.
  if (ok && !(Form_GetControlFlags(store, control) & FORM_CTRL_RESTORED)) {
    ok = Lay_SetControlText(b->tree, bytes, length, control, 1);
    if (ok) Form_SaveChangeBaseline(store, control);
  }
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return ok;
}

int EndSelect(HtmlBoxBuild* b, CellRef node) {
  b->state->flags &= ~uint32_t{HTML_BUILD_TEXT_OFF | HTML_BUILD_IN_SELECT};
  FormStore* store = StoreOf(b);
  const CellRef control = store ? Form_RecordOfNode(store, node) : 0;
  if (!control) return 1;
  if (Form_MeasureControl(store, control)) Form_InvalidateControlBox(store, control);
  Form_Control(store, control)->flags |= FORM_CTRL_COMPLETE;
  Form_SaveChangeBaseline(store, control);
  return 1;
}

}  // namespace

int32_t Html_AcceptCharset(const char* value, int32_t length, int32_t document_charset) {
  int32_t first = -1;
  int32_t start = 0;
  for (int32_t i = 0; value && i <= length; ++i) {
    if (i < length && value[i] != ' ' && value[i] != ',') continue;
    if (i > start) {
      const CharsetInfo* info = Cs_FindCharset(value + start, i - start);
      if (info && info != &kUnknownCharsetInfo) {
        if (info->id == document_charset) return document_charset;
        if (first < 0) first = info->id;
      }
    }
    start = i + 1;
  }
  return first >= 0 ? first : document_charset;
}

namespace {

// An option or group leaving the document with `top` leaves its select
// unless the select goes too.
void LeaveWithTop(FormStore* store, DomTree* dom, CellRef top, CellRef node) {
  const CellRef record = Form_RecordOfNode(store, node);
  if (!record) return;
  const FormControlRecord* r = Form_Control(store, record);
  if (!r->select) return;
  const auto select = static_cast<CellRef>(r->select);
  if (Doc_IsAncestorOrSelf(dom, top, static_cast<CellRef>(Form_Control(store, select)->node)))
    return;
  LeaveSelectWithOptions(store, record);
}

}  // namespace

void Html_FormNodesLeaving(FormStore* store, DomTree* dom, CellRef first, CellRef last) {
  if (!store || !dom || !first) return;
  TreeStore* nodes = &dom->store;
  for (CellRef top = first; top;) {
    const CellRef after = top == last ? 0 : Coll_TreeLinks(nodes, top)->next;
    for (CellRef n = top; n;) {
      const int32_t tag = Doc_HtmlTagOf(dom, n);
      if (tag == HTML_TAG_OPTION || tag == HTML_TAG_OPTGROUP) LeaveWithTop(store, dom, top, n);
      const CellRef child = Coll_TreeLinks(nodes, n)->first_child;
      n = child ? child : NextAfterSubtree(nodes, top, n);
    }
    top = after;
  }
}

int Html_FormElementStart(HtmlBoxBuild* b, int32_t tag, CellRef parent, CellRef node,
                          const CssCascadeList* matched, CellRef decls, CellRef* record) {
  switch (tag) {
    case HTML_TAG_FORM:
      return StartForm(b, parent, node, decls, record);
    case HTML_TAG_INPUT:
    case HTML_TAG_BUTTON:
      return StartInput(b, tag, parent, node, matched, decls, record);
    case HTML_TAG_TEXTAREA:
      return StartTextArea(b, parent, node, matched, decls, record);
    case HTML_TAG_SELECT:
      return StartSelect(b, parent, node, matched, decls, record);
    case HTML_TAG_OPTGROUP:
      return StartOptGroup(b, parent, node, decls, record);
    case HTML_TAG_OPTION:
      return Lay_BoxOption(b->tree, parent, Html_CursorFor(b, parent), decls, record);
    default:
      return Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
  }
}

int Html_FormElementEnd(HtmlBoxBuild* b, int32_t tag, CellRef node) {
  switch (tag) {
    case HTML_TAG_TEXTAREA: return EndTextArea(b, node);
    case HTML_TAG_SELECT: return EndSelect(b, node);
    case HTML_TAG_OPTION: return EndOption(b, node);
    default: return 1;
  }
}
