// Element start and end (see element_start_end.h).
#include "html/element_start_end.h"

#include <cstring>
#include <new>

#include "base/bytes.h"
#include "base/tree_store.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/page_services.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/element_handlers.h"
#include "html/form_handlers.h"
#include "html/forms/forms.h"
#include "html/frameset_elements.h"
#include "html/meta_refresh.h"
#include "html/object_params.h"
#include "html/presentational.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/dom_tree.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/html_sink.h"
#include "markup/vocabulary.h"
#include "net/url.h"
#include "style/css_cascade.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/decl_getters.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/restyle.h"

namespace {

enum : int32_t { NUMBER_LIMIT = 32767 };

struct EventName {
  const char* name;
  int32_t code;
  int32_t only_on;  // the one tag that has it, -1 any
};
const EventName kEventNames[] = {
    {"onblur", HTML_EVENT_BLUR, -1},           {"onchange", HTML_EVENT_CHANGE, -1},
    {"onclick", HTML_EVENT_CLICK, -1},         {"onerror", HTML_EVENT_ERROR, -1},
    {"onfocus", HTML_EVENT_FOCUS, -1},         {"onkeydown", HTML_EVENT_KEYDOWN, -1},
    {"onkeypress", HTML_EVENT_KEYPRESS, -1},   {"onkeyup", HTML_EVENT_KEYUP, -1},
    {"onload", HTML_EVENT_LOAD, -1},           {"onmousedown", HTML_EVENT_MOUSEDOWN, -1},
    {"onmousemove", HTML_EVENT_MOUSEMOVE, -1}, {"onmouseout", HTML_EVENT_MOUSEOUT, -1},
    {"onmouseover", HTML_EVENT_MOUSEOVER, -1}, {"onmouseup", HTML_EVENT_MOUSEUP, -1},
    {"onreset", HTML_EVENT_RESET, HTML_TAG_FORM}, {"onselect", HTML_EVENT_SELECT, -1},
    {"onsubmit", HTML_EVENT_SUBMIT, HTML_TAG_FORM}, {"onunload", HTML_EVENT_UNLOAD, HTML_TAG_BODY},
};
static_assert(sizeof(kEventNames) / sizeof(kEventNames[0]) == HTML_EVENT_ATTRIBUTES_MAX);

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameName(const char* bytes, int32_t length, const char* name) {
  int32_t i = 0;
  for (; i < length && name[i]; ++i)
    if (Lower(bytes[i]) != name[i]) return false;
  return i == length && !name[i];
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Leading decimal digits, clamped; -1 when there are none.
int32_t LeadingNumber(const char* value, int32_t length) {
  if (!value || length <= 0 || !IsDigit(value[0])) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < length && IsDigit(value[i]); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > NUMBER_LIMIT) n = NUMBER_LIMIT;
  }
  return n;
}

DomElementPayload* PayloadOf(const HtmlBoxBuild* b, CellRef node) {
  return static_cast<DomElementPayload*>(Doc_NodePayload(b->state->binding.tree, node));
}

CellRef RecordOf(const HtmlBoxBuild* b, CellRef node) {
  return static_cast<CellRef>(PayloadOf(b, node)->renderRecord);
}

const char* Attr(const HtmlBoxBuild* b, CellRef node, const char* name, int32_t* length) {
  const char* value = nullptr;
  *length = 0;
  if (!Html_GetAttribute(b->state, node, name, &value, length)) return nullptr;
  return value;
}

// Elements that keep their meaning in a frame-set document.
bool IsFramesetPart(const HtmlLayoutState* s, CellRef node) {
  const HtmlElementInfo* info = Doc_HtmlNodeInfo(s->binding.tree, node);
  return info && (info->content_flags & HTML_EL_FRAMESET_PART);
}

bool HasChildTag(const HtmlBoxBuild* b, CellRef node, int32_t tag) {
  DomTree* dom = b->state->binding.tree;
  for (CellRef c = Coll_TreeLinks(&dom->store, node)->first_child; c;
       c = Coll_TreeLinks(&dom->store, c)->next)
    if (Doc_NodeType(dom, c)->kind == DOM_KIND_ELEMENT && Doc_HtmlTagOf(dom, c) == tag) return true;
  return false;
}

// The display the element's matched rules give it in the focus state,
// CSS_CODE_ABSENT when none says.
uint8_t FocusedDisplay(const HtmlBoxBuild* b, const CssCascadeList* matched) {
  if (!matched || !b->state->page.parser) return CSS_CODE_ABSENT;
  CssCascadeCursor cursor;
  if (!Html_BeginRuleWalk(b->state, matched, CSS_STATE_BASE | CSS_STATE_FOCUS, &cursor))
    return CSS_CODE_ABSENT;
  uint8_t display = CSS_CODE_ABSENT;
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1))
    if (r->property == CSS_PROP_DISPLAY) display = r->keyword;
  Html_EndRuleWalk(b->state, &cursor);
  return display;
}

int OpenMarquee(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, int32_t amount,
                CellRef* record) {
  BoxWord words[MARQUEE_PARAMETER_WORDS] = {};
  words[MARQUEE_SCROLL_AMOUNT] = amount;
  return Lay_OpenMarqueeBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, words, record);
}

int StartLink(HtmlBoxBuild* b, CellRef parent, CellRef node, const CssCascadeList* matched,
              CellRef decls, CellRef* record) {
  if (FocusedDisplay(b, matched) == CSS_KW_WAP_MARQUEE)
    return OpenMarquee(b, parent, node, decls, MARQUEE_DEFAULT_SCROLL_AMOUNT, record);
  return Lay_OpenLinkElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
}

int StartListItem(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, CellRef* record) {
  CellRef list = Html_EnclosingList(b->state, Coll_TreeLinks(&b->state->binding.tree->store,
                                                             node)->parent);
  if (!list)
    return Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
  int32_t& counter = b->list_counters[list];
  int32_t length = 0;
  const char* value = Attr(b, node, "value", &length);
  int32_t number = 0;
  if (!Html_ParseItemValue(value, length, &number)) number = counter > 0 ? counter : 0;
  counter = number + 1 > 0 ? number + 1 : 0;
  return Lay_OpenElementBoxWithOrdinal(b->tree, parent, Html_CursorFor(b, parent), decls, number,
                                       record);
}

// A keyword property of a block, CSS_CODE_ABSENT when it has none.
uint8_t KeywordOf(HtmlBoxBuild* b, CellRef decls, int32_t property) {
  DeclIterator it;
  uint8_t keyword = CSS_CODE_ABSENT;
  CellRef ref = decls;
  if (Css_DeclIterBegin(&it, &ref, b->state->page.decls)) {
    const DeclarationRecord* r = Css_FindDeclaration(&it, property);
    if (r && r->keyword != CSS_CODE_VALUE) keyword = r->keyword;
  }
  Css_DeclIterEnd(&it);
  return keyword;
}

uint16_t ClearOf(HtmlBoxBuild* b, CellRef node, CellRef decls) {
  uint8_t computed = KeywordOf(b, decls, CSS_PROP_CLEAR);
  if (computed != CSS_KW_NONE && computed != CSS_CODE_ABSENT) return computed;
  int32_t length = 0;
  const char* value = Attr(b, node, "clear", &length);
  return Html_ClearOfAttribute(value, length);
}

// An image box around the use the loads pass made: with a page, an IMG
// without a use builds nothing; its ALT text goes to the use.
int StartImage(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, CellRef* record) {
  CellRef use = 0;
  if (b->image_use) {
    use = b->image_use(b->image_context, node);
    if (!use) return 1;
    int32_t length = 0;
    const char* alt = Attr(b, node, "alt", &length);
    if (!Html_SetImageAltText(b, use, alt, length)) return 0;
  }
  return Lay_AddImageBox(b->tree, parent, Html_CursorFor(b, parent), decls, use, record);
}

// What the loads pass decided the element shows (HTML_OBJECT_CONTENT
// without a decision), with its word.
int32_t ShownAs(HtmlBoxBuild* b, CellRef node, CellRef* word) {
  *word = 0;
  return b->object_shown ? b->object_shown(b->image_context, node, word) : HTML_OBJECT_CONTENT;
}

// A plug-in object's element record at its start; its boxes follow at its
// end, once its PARAMs are there. Its content is not built.
int OpenPluginObject(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls,
                     CellRef* record) {
  b->skip_content = node;
  return Lay_OpenObjectRecord(b->tree, parent, Html_CursorFor(b, parent), decls, record);
}

// An OBJECT shows the inline frame, image or plug-in the loads pass
// decided on; when a frame or image builds nothing it shows its content,
// as an undecided one does.
int StartObject(HtmlBoxBuild* b, CellRef parent, CellRef node, const CssCascadeList* matched,
                CellRef decls, CellRef* record) {
  CellRef word = 0;
  const int32_t mode = ShownAs(b, node, &word);
  if (mode == HTML_OBJECT_FRAME) {
    if (!Html_StartInlineFrame(b, parent, node, matched, decls, word, record)) return 0;
    if (b->skip_content == node) return 1;
    // An ordinary box was opened for the content.
    if (*record) return 1;
  } else if (mode == HTML_OBJECT_IMAGE) {
    if (!StartImage(b, parent, node, decls, record)) return 0;
    if (*record) {
      b->skip_content = node;
      return 1;
    }
  } else if (mode == HTML_OBJECT_PLUGIN) {
    return OpenPluginObject(b, parent, node, decls, record);
  }
  return Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
}

// A plug-in object that is not hidden takes the focus when its TABBABLE
// says so and the page lets plug-ins take it.
int MakePluginFocusable(HtmlBoxBuild* b, CellRef node, CellRef record, const ObjectParamList& args) {
  const char* value = nullptr;
  int32_t length = 0;
  if (args.hidden || !b->page || !b->page->services ||
      !(b->page->services->flags & PAGE_SERVICES_PLUGIN_FOCUS) ||
      !Html_GetAttribute(b->state, node, "tabbable", &value, &length))
    return 1;
  CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) return 0;
  PageElementRecord* e = Page_ElementAt(b->page, element);
  e->flags |= PEL_PLUGIN | PEL_SKIP_TAB | PEL_OWN_BOX | PEL_LINK;
  if (b->page->flags & PAGE_NOT_FOCUSABLE) e->flags |= PEL_UNFOCUSABLE;
  return Html_SetStatePair(b, element, HTML_PAIR_FOCUS_STATES, nullptr);
}

// The argument list of a plug-in element with its URL attribute (PARAMs
// with it when asked), the boxes built with it: 1, or 0 out of memory.
// *boxed tells whether the element got a box.
int BuildPluginBoxes(HtmlBoxBuild* b, CellRef node, CellRef record, CellRef embed,
                     const char* url_attribute, const char* type, int with_params, bool* boxed) {
  ObjectParamList args = {};
  *boxed = false;
  if (!Html_BuildObjectParams(b->state->binding.tree, node, url_attribute, type, with_params,
                              &args))
    return 0;
  BoxWord parameters[PLUGIN_PARAMETER_WORDS] = {};
  parameters[PLUGIN_ARGUMENTS] = reinterpret_cast<BoxWord>(&args);
  CellRef parent = Coll_TreeLinks(&b->tree->store, record)->parent;
  int ok = Lay_BuildObjectBoxes(b->tree, parent, Html_CursorFor(b, parent), record, embed,
                                parameters);
  *boxed = ok && Box_GetRef(b->tree, record, ELEM_PRINCIPAL) != 0;
  if (ok && *boxed) ok = MakePluginFocusable(b, node, record, args);
  Html_FreeObjectParams(&args);
  return ok;
}

// An EMBED: a plug-in box with its attributes as arguments, or an empty
// ordinary box when no plug-in shows it.
int StartEmbed(HtmlBoxBuild* b, CellRef parent, CellRef node, CellRef decls, CellRef* record) {
  CellRef embed = 0;
  if (ShownAs(b, node, &embed) == HTML_OBJECT_PLUGIN) {
    if (!Lay_OpenObjectRecord(b->tree, parent, Html_CursorFor(b, parent), decls, record))
      return 0;
    bool boxed = false;
    if (!BuildPluginBoxes(b, node, *record, embed, "src", nullptr, 0, &boxed))
      return 0;
    if (boxed) return 1;
  }
  return Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, record);
}

// The end of a plug-in OBJECT or APPLET: its arguments with its PARAMs,
// then its boxes and the plug-in instance.
int EndPluginObject(HtmlBoxBuild* b, CellRef node, int32_t tag) {
  CellRef embed = 0;
  CellRef record = RecordOf(b, node);
  if (!record || ShownAs(b, node, &embed) != HTML_OBJECT_PLUGIN) return 1;
  bool boxed = false;
  return tag == HTML_TAG_APPLET
             ? BuildPluginBoxes(b, node, record, embed, nullptr, HTML_APPLET_TYPE, 1, &boxed)
             : BuildPluginBoxes(b, node, record, embed, "data", nullptr, 1, &boxed);
}

// P, PRE, PLAINTEXT and XMP blocks note the level of their vertical margins.
void NoteMarginLevel(RenderTree* tree, CellRef record) {
  if (Box_Kind(tree, record) != BOX_KIND_ELEMENT) return;
  CellRef block = Box_FindRecordBlockBox(tree, record);
  if (!block || Box_Kind(tree, block) != BOX_KIND_BLOCK) return;
  Box_SetI32(tree, block, BLOCK_FLAGS,
             static_cast<int32_t>(static_cast<uint32_t>(Box_GetI32(tree, block, BLOCK_FLAGS)) |
                                  BLOCK_OWN_MARGINS));
}

// Flags of the BODY's block: its background colour or image went to the canvas.
enum : uint32_t { BODY_COLOUR_ON_CANVAS = 0x2000, BODY_IMAGE_ON_CANVAS = 0x4000 };

const int32_t kBackgroundProperties[] = {CSS_PROP_BACKGROUND_COLOR, CSS_PROP_BACKGROUND_IMAGE,
                                         CSS_PROP_BACKGROUND_ATTACHMENT, CSS_PROP_BACKGROUND_REPEAT,
                                         CSS_PROP_BACKGROUND_POSITION};
enum : int { BG_COLOR, BG_IMAGE, BG_COUNT = 5 };
constexpr uint32_t kWhite = 0xFFFFFF;

// Copies of a block's background and display records (absent: kind 0xFF).
struct Backgrounds {
  DeclRecordBuffer record[BG_COUNT];
  bool present[BG_COUNT] = {};
  uint8_t display = CSS_CODE_ABSENT;
};

void ReadBackgrounds(DeclStore* store, CellRef block, Backgrounds* out) {
  if (!block) return;
  DeclIterator it;
  CellRef ref = block;
  if (Css_DeclIterBegin(&it, &ref, store)) {
    for (int i = 0; i < BG_COUNT; ++i) {
      const DeclarationRecord* r = Css_FindDeclaration(&it, kBackgroundProperties[i]);
      if (!r) continue;
      Mem_Copy(&out->record[i], r, Css_RecordSize(r->kind));
      out->present[i] = true;
    }
    if (const DeclarationRecord* r = Css_FindDeclaration(&it, CSS_PROP_DISPLAY))
      out->display = r->keyword;
  }
  Css_DeclIterEnd(&it);
}

const DeclarationRecord* Rec(const Backgrounds& b, int i) { return &b.record[i].record; }

bool IsInherit(const Backgrounds& b, int i) {
  return b.present[i] && Rec(b, i)->keyword == CSS_KW_INHERIT;
}

// A colour that shows nothing: absent, "transparent" or the no-colour value.
bool Transparent(const Backgrounds& b) {
  if (!b.present[BG_COLOR]) return true;
  const DeclarationRecord* r = Rec(b, BG_COLOR);
  if (r->keyword == CSS_KW_INHERIT) return false;
  if (r->keyword != CSS_CODE_VALUE) return r->keyword != CSS_KW_INHERIT;
  return (r->value & 0xFF000000u) != 0;
}

bool HasImage(const Backgrounds& b) {
  if (!b.present[BG_IMAGE]) return false;
  const DeclarationRecord* r = Rec(b, BG_IMAGE);
  return r->keyword == CSS_CODE_VALUE && Css_RecordAtom(r) != nullptr;
}

}  // namespace

int Html_PropagateCanvasBackground(HtmlLayoutState* s, CellRef root_decls, CellRef body_decls,
                                   CellRef* root, CellRef* body, uint32_t* moved) {
  DeclStore* store = s->page.decls;
  *moved = 0;
  Backgrounds r, b;
  ReadBackgrounds(store, root_decls, &r);
  ReadBackgrounds(store, body_decls, &b);
  if (body_decls) {
    // The BODY's text colour, which tables of old pages take: whether or
    // not the BODY has a background of its own.
    DeclIterator it;
    CellRef ref = body_decls;
    if (Css_DeclIterBegin(&it, &ref, store))
      if (const DeclarationRecord* c = Css_FindDeclaration(&it, CSS_PROP_COLOR))
        if (c->keyword == CSS_CODE_VALUE) s->body_text_color = c->value;
    Css_DeclIterEnd(&it);
  }
  bool body_white = false;
  DeclWriter w;
  Css_ReleaseBlock(root, store);
  if (!Css_BeginDeclWrite(&w, store, root, 0, CSS_LEVEL_HANDLER)) return 0;
  if (root_decls) Css_MergeDeclarations(&w, root_decls);
  if (Transparent(r)) {
    if (!Transparent(b) && !IsInherit(b, BG_COLOR)) {
      Css_CopyDeclaration(&w, Rec(b, BG_COLOR), CSS_LEVEL_HANDLER);
      *moved |= HTML_CANVAS_COLOUR_MOVED;
    } else {
      Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, kWhite);
      body_white = true;
    }
  }
  if (!HasImage(r) && HasImage(b)) {
    for (int i = BG_IMAGE; i < BG_COUNT; ++i)
      if (b.present[i] && !IsInherit(b, i)) Css_CopyDeclaration(&w, Rec(b, i), CSS_LEVEL_HANDLER);
    *moved |= HTML_CANVAS_IMAGE_MOVED;
  }
  if (!Css_EndDeclWrite(&w)) return 0;
  Css_ReleaseBlock(body, store);
  if (!Css_BeginDeclWrite(&w, store, body, *root, CSS_LEVEL_HANDLER)) return 0;
  if (body_decls) Css_MergeDeclarations(&w, body_decls);
  if (body_white) Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, kWhite);
  bool hidden = r.display == CSS_KW_NONE || b.display == CSS_KW_NONE;
  Css_SetKeyword(&w, CSS_PROP_DISPLAY, 0, hidden ? CSS_KW_NONE : CSS_KW_BLOCK);
  return Css_EndDeclWrite(&w);
}

namespace {

// Window handlers a script set before the root existed wait on a record of
// the document node: the root's record takes them over. A BODY's own
// ONLOAD and ONUNLOAD (`body`, 0 none) replace the handler properties set
// for those events. 0 out of memory.
int AdoptWindowHandlers(HtmlBoxBuild* b, CellRef body) {
  const auto document = static_cast<intptr_t>(b->state->binding.tree->store.root);
  if (!b->page || b->tree->page != b->page || !b->tree->rootElement ||
      !Page_DetachedNodeRecord(b->page, document, 0))
    return 1;
  const CellRef record = Html_PageRecordOf(b, CellRef(document), b->tree->rootElement);
  if (!record) return 0;
  for (const EventName& e : kEventNames) {
    if (!body || (e.code != HTML_EVENT_LOAD && e.code != HTML_EVENT_UNLOAD)) continue;
    const char* value = nullptr;
    int32_t length = 0;
    if (!Html_GetAttribute(b->state, body, e.name, &value, &length) || !value) continue;
    const CellRef old = Page_FirstChildOfEvent(b->page, record, PNR_ATTR_HANDLER, e.code);
    if (!old) continue;
    Page_ReleaseRecord(b->page, old);
    PageNodeRecord* n = Page_NodeRecordAt(b->page, old);
    n->record_flags |= PNR_REMOVED;
    n->event = PNR_EVENT_NONE;
  }
  return 1;
}

// The root alone, for a document whose content does not sit in a BODY.
int BuildRootOnly(HtmlBoxBuild* b) {
  if (!b->root_node || b->tree->rootElement) return 1;
  CellRef root = Box_BuildRoot(b->tree, b->root_decls);
  if (!root) return 0;
  PayloadOf(b, b->root_node)->renderRecord = root;
  b->root_without_body = true;
  b->state->flags &= ~(HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF);
  return AdoptWindowHandlers(b, 0);
}

// The first element among node and its following siblings, 0 when none.
CellRef ElementFrom(const HtmlBoxBuild* b, CellRef node) {
  DomTree* dom = b->state->binding.tree;
  for (CellRef c = node; c; c = Coll_TreeLinks(&dom->store, c)->next)
    if (Doc_NodeType(dom, c)->kind == DOM_KIND_ELEMENT) return c;
  return 0;
}

// The viewport's scroll bars as the BODY's SCROLL attribute asks.
void ApplyScrolling(HtmlBoxBuild* b, CellRef node) {
  if (!b->page || !b->page->frame) return;
  int32_t length = 0;
  const char* value = Attr(b, node, "scroll", &length);
  const int32_t scrolling = value ? Doc_ParseScrolling(value, length) : DOC_SCROLLING_AUTO;
  uint32_t mode = VIEWPORT_OVERRIDE_AUTO;
  if (scrolling == DOC_SCROLLING_YES) mode = VIEWPORT_OVERRIDE_ALWAYS;
  if (scrolling == DOC_SCROLLING_NO) mode = VIEWPORT_OVERRIDE_BITS;
  Viewport* vp = Frm_GetViewport(b->page->frame);
  if (!vp->frame) return;  // a page without a viewport of its own
  vp->flags = (vp->flags & ~uint32_t{VIEWPORT_OVERRIDE_BITS}) | mode;
  Page_UpdateScrollBars(vp);
}

// BODY: the root and the BODY's record together, the canvas taking the
// background.
int StartBody(HtmlBoxBuild* b, CellRef node, CellRef decls, CellRef* record) {
  DeclStore* store = b->state->page.decls;
  CellRef root = 0, body = 0;
  uint32_t moved = 0;
  int ok = Html_PropagateCanvasBackground(b->state, b->root_decls, decls, &root, &body, &moved);
  ApplyScrolling(b, node);
  if (ok) ok = Box_BuildRootAndBody(b->tree, root, body, record);
  Css_ReleaseBlock(&root, store);
  Css_ReleaseBlock(&body, store);
  if (!ok) return 0;
  if (b->root_node) PayloadOf(b, b->root_node)->renderRecord = b->tree->rootElement;
  if (!AdoptWindowHandlers(b, node)) return 0;
  CellRef box = Box_GetRef(b->tree, *record, ELEM_PRINCIPAL);
  if (box && Box_Kind(b->tree, box) == BOX_KIND_BLOCK) {
    uint32_t flags = static_cast<uint32_t>(Box_GetI32(b->tree, box, BLOCK_FLAGS));
    if (moved & HTML_CANVAS_COLOUR_MOVED) flags |= BODY_COLOUR_ON_CANVAS;
    if (moved & HTML_CANVAS_IMAGE_MOVED) flags |= BODY_IMAGE_ON_CANVAS;
    Box_SetI32(b->tree, box, BLOCK_FLAGS, static_cast<int32_t>(flags));
  }
  b->state->flags &= ~(HTML_BUILD_HEAD | HTML_BUILD_TEXT_OFF);
  return 1;
}

// Whether an attribute of the list may name a handler: every handler's name
// begins with "on". Most lists hold none, and one pass over their names
// spares the lookup of every handler name.
bool MayNameHandler(DomTree* dom, CellRef list) {
  AttrList* l = Doc_AttrListAt(dom, list);
  const AttrEntry* entries = Doc_AttrEntries(l);
  for (int32_t i = 0; i < l->count; ++i) {
    NameText text;
    if (entries[i].name.vocabulary == nullptr) continue;
    if (!Doc_NameRefGetText(&entries[i].name, 0, &text)) return true;
    const bool on = text.length >= 2 && Lower(text.text[0]) == 'o' && Lower(text.text[1]) == 'n';
    Doc_NameRefReleaseText(&entries[i].name, 0);
    if (on) return true;
  }
  return false;
}

}  // namespace

int32_t Html_EventCodeOfAttribute(int32_t tag, const char* name, int32_t length) {
  for (const EventName& e : kEventNames)
    if (SameName(name, length, e.name)) return e.only_on < 0 || e.only_on == tag ? e.code : -1;
  return HTML_EVENT_NONE;
}

int32_t Html_EventAttributes(const HtmlLayoutState* state, CellRef node, HtmlEventAttribute* out) {
  // Most elements carry no attribute at all: then none names a handler, and
  // the fifteen lookups below are spared.
  DomTree* dom = state->binding.tree;
  if (node == 0) return 0;
  const uint32_t kind = Doc_NodeKind(dom, node);
  if (kind != DOM_KIND_ELEMENT && kind != DOM_KIND_NAMED) return 0;
  const CellRef list = Doc_NodeAttrList(dom, node);
  if (list == 0 || !MayNameHandler(dom, list)) return 0;
  int32_t tag = Doc_HtmlTagOf(dom, node);
  int32_t n = 0;
  for (const EventName& e : kEventNames) {
    if (e.only_on >= 0 && e.only_on != tag) continue;
    const char* value = nullptr;
    int32_t length = 0;
    if (!Html_GetAttribute(state, node, e.name, &value, &length) || !value) continue;
    out[n++] = {e.code, value, length};
  }
  return n;
}

int Html_SetImageAltText(HtmlBoxBuild* build, CellRef use, const char* alt, int32_t length) {
  if (!alt || length < 1 || !build->page || !use) return 1;
  StrBuf text = Html_DecodeAttribute(build->state, alt, length);
  if (!text) return 1;
  const int32_t n = Str_BufLength(text);
  const auto* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int ok = n < 1 || Paint_SetImageUseText(build->page, use, bytes, n);
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return ok;
}

int32_t Html_ParseListStart(const char* value, int32_t length) {
  int32_t n = LeadingNumber(value, length);
  return n < 0 ? 1 : n;
}

int Html_ParseItemValue(const char* value, int32_t length, int32_t* number) {
  int32_t n = LeadingNumber(value, length);
  if (n < 0) return 0;
  *number = n;
  return 1;
}

uint16_t Html_ClearOfAttribute(const char* value, int32_t length) {
  if (!value) return CSS_KW_NONE;
  if (SameName(value, length, "left")) return CSS_KW_LEFT;
  if (SameName(value, length, "right")) return CSS_KW_RIGHT;
  if (SameName(value, length, "all") || SameName(value, length, "both")) return CSS_KW_BOTH;
  return CSS_KW_NONE;
}

int Html_BaseTarget(const HtmlLayoutState* state, const char** bytes, int32_t* length) {
  DomTree* dom = state->binding.tree;
  TreeStore* store = &dom->store;
  *bytes = nullptr;
  *length = 0;
  int found = 0;
  auto children = [&](CellRef parent, int32_t tag, auto visit) {
    for (CellRef n = Coll_TreeLinks(store, parent)->first_child; n;
         n = Coll_TreeLinks(store, n)->next)
      if (Doc_NodeType(dom, n)->kind == DOM_KIND_ELEMENT && Doc_HtmlTagOf(dom, n) == tag) visit(n);
  };
  children(store->root, HTML_TAG_HTML, [&](CellRef html) {
    children(html, HTML_TAG_HEAD, [&](CellRef head) {
      children(head, HTML_TAG_BASE, [&](CellRef base) {
        int32_t n = 0;
        const char* target = nullptr;
        if (!Html_GetAttribute(state, base, "target", &target, &n) || !target || n <= 0) return;
        *bytes = target;
        *length = n;
        found = 1;
      });
    });
  });
  return found;
}

int Html_LinkTarget(const HtmlLayoutState* state, CellRef node, StrAtom* target) {
  *target = nullptr;
  const char* name = nullptr;
  int32_t length = 0;
  if (!Html_GetAttribute(state, node, "target", &name, &length))
    Html_BaseTarget(state, &name, &length);
  if (!name || length <= 0) return 1;
  *target = Str_AtomFromBytes(name, length);
  return *target != nullptr;
}

CellRef Html_PageRecordOf(HtmlBoxBuild* b, CellRef node, CellRef render_record) {
  if (!b->page || b->tree->page != b->page) return 0;
  return Page_GetNodeRecord(b->tree, render_record, static_cast<intptr_t>(node));
}

int Html_RegisterEventAttributes(HtmlBoxBuild* b, CellRef node, CellRef target,
                                 CellRef render_record) {
  HtmlEventAttribute found[HTML_EVENT_ATTRIBUTES_MAX];
  int32_t n = Html_EventAttributes(b->state, node, found);
  // BODY's handlers sit on the document's list but keep BODY as their this.
  const uint16_t flags = node != target ? uint16_t(PNR_FOR_BODY) : 0;
  return Html_RegisterEventTexts(b, target, render_record, found, n, flags);
}

int Html_RegisterEventTexts(HtmlBoxBuild* b, CellRef target, CellRef render_record,
                            const HtmlEventAttribute* found, int32_t n, uint16_t record_flags) {
  if (n == 0) return 1;
  // The page record is made only for an element that has handlers.
  CellRef page_record = Html_PageRecordOf(b, target, render_record);
  if (!page_record) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (Page_FirstChildOfEvent(b->page, page_record, PNR_ATTR_HANDLER, found[i].code)) continue;
    CellRef r = Page_NewAttrTextRecord(b->page, found[i].code, found[i].text, found[i].length,
                                       record_flags);
    if (!r) return 0;
    if (!Page_LinkRecord(b->page, page_record, r)) {
      Page_ReleaseRecord(b->page, r);
      return 0;
    }
  }
  return 1;
}

int Html_SetStatePair(HtmlBoxBuild* b, CellRef element, uint32_t states,
                      const CssCascadeList* matched) {
  return Html_AttachStatePair(b->page, element, states, matched);
}

int Html_AttachStatePair(PageObject* page, CellRef element, uint32_t states,
                         const CssCascadeList* matched) {
  if (Page_FindChildRecord(page, element, 0, PNR_PSEUDO)) return 1;
  CellRef pair = Page_NewPseudoRecord(page, static_cast<int32_t>(states),
                                      reinterpret_cast<intptr_t>(matched));
  if (!pair) return 0;
  if (!Page_LinkRecord(page, element, pair)) {
    Page_ReleaseRecord(page, pair);
    return 0;
  }
  return 1;
}

namespace {

// After a start that built a record: the event attributes go to the page.
// BODY's are window handlers, kept on the document's record; INPUT,
// FRAMESET and SCRIPT register their own.
int RegisterEvents(HtmlBoxBuild* b, CellRef node, int32_t tag) {
  if (Html_HasNoAttributes(b->state, node)) return 1;  // no handlers
  CellRef record = RecordOf(b, node);
  if (!b->page || !record || tag == HTML_TAG_INPUT || tag == HTML_TAG_FRAMESET ||
      tag == HTML_TAG_SCRIPT)
    return 1;
  CellRef target = node;
  if (tag == HTML_TAG_BODY) {
    target = b->state->binding.tree->store.root;
    record = b->tree->rootElement ? b->tree->rootElement : record;
  }
  return Html_RegisterEventAttributes(b, node, target, record);
}

}  // namespace

namespace {

// Page records of a link: its URL and target, shortcut key, tab index,
// link state and the style-state pair that lets focus and hover restyle it.
enum : uint32_t { LINK_FLAGS = PEL_LINK | PEL_STATE_LINK | PEL_STATE_VISITED };

// ACCESSKEY: exactly one character once spaces are trimmed (the key is
// its code), else none (0).
intptr_t ShortcutKey(const char* value, int32_t length) {
  if (!value) return 0;
  int32_t start = 0, end = length;
  while (start < end && value[start] == ' ') ++start;
  while (end > start && value[end - 1] == ' ') --end;
  const auto* bytes = reinterpret_cast<const uint8_t*>(value + start);
  int32_t n = end - start;
  if (n == 1 && bytes[0] < 0x80) return bytes[0];
  // One UTF-8 sequence of two to four bytes.
  int32_t size = (bytes[0] & 0xE0) == 0xC0 ? 2 : (bytes[0] & 0xF0) == 0xE0 ? 3
                 : (bytes[0] & 0xF8) == 0xF0 ? 4 : 0;
  if (n < 2 || size != n) return 0;
  uint32_t code = bytes[0] & (0x7F >> size);
  for (int32_t i = 1; i < n; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  return static_cast<intptr_t>(code);
}

// A URL attribute resolved against the document's base: 1 with *url (null
// when the value is no URL), 0 out of memory.
int ResolveAttr(HtmlBoxBuild* b, const char* value, int32_t length, StrAtom* url) {
  *url = nullptr;
  const HtmlPageContext& c = b->state->page;
  if (!c.schemes) return 1;
  int32_t r = Url_ResolveAndEncode(c.base_url, value, length, c.charset, c.charset, c.schemes, url);
  if (r == -6) return 0;
  if (r != 0) *url = nullptr;
  return 1;
}

// Lets go of the URL the link's start kept.
void DropResolvedHref(HtmlBoxBuild* b) {
  if (b->resolved_href) Str_AtomRelease(b->resolved_href);
  b->resolved_href = nullptr;
  b->resolved_href_node = 0;
}

// The state of a link to `href`: visited when the frame's visited store
// knows its URL without the fragment. The URL resolved stays with the build
// for the node's link record (TakeResolvedHref). 0 out of memory.
int LookUpLinkState(HtmlBoxBuild* b, CellRef node, const char* href, int32_t length,
                    uint32_t* state) {
  *state = HTML_LINK_UNVISITED;
  VisitedStore* visited = b->state->page.visited;
  if (!visited) return 1;
  StrAtom url = nullptr;
  if (!ResolveAttr(b, href, length, &url)) return 0;
  DropResolvedHref(b);
  b->resolved_href_node = node;
  b->resolved_href = url;
  if (!url) return 1;
  StrAtom bare = nullptr;
  int32_t r = Url_StripFragment(url, &bare);
  if (r != URL_OK) return 0;
  if (Frm_VisitedLookup(visited, bare)) *state = HTML_LINK_VISITED;
  Str_AtomRelease(bare);
  return 1;
}

// The URL the node's start resolved (its reference passes to the caller):
// true when there is one kept for the node, even none.
bool TakeResolvedHref(HtmlBoxBuild* b, CellRef node, StrAtom* url) {
  if (!node || b->resolved_href_node != node) return false;
  *url = b->resolved_href;
  b->resolved_href = nullptr;
  b->resolved_href_node = 0;
  return true;
}

int LinkRecords(HtmlBoxBuild* b, CellRef node, CellRef record, const CssCascadeList* matched) {
  PageObject* page = b->page;
  int32_t length = 0;
  const char* href = Attr(b, node, "href", &length);
  StrAtom url = nullptr;
  if (href && !TakeResolvedHref(b, node, &url) && !ResolveAttr(b, href, length, &url)) return 0;
  CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) {
    if (url) Str_AtomRelease(url);
    return 0;
  }
  StrAtom target = nullptr;
  if (!Html_LinkTarget(b->state, node, &target)) {
    if (url) Str_AtomRelease(url);
    return 0;
  }
  CellRef link = Page_SetLinkRecord(page, element, url, target);
  if (url) Str_AtomRelease(url);
  if (target) Str_AtomRelease(target);
  if (!link) return 0;
  PageElementRecord* e = Page_ElementAt(page, element);
  const char* key = Attr(b, node, "accesskey", &length);
  e->shortcut = ShortcutKey(key, length);
  const char* tab = Attr(b, node, "tabindex", &length);
  int32_t index = LeadingNumber(tab, length);
  if (index > 0) {
    e->tab_index = index;
    page->tab_index_count += 1;
  }
  e->flags &= ~uint32_t{LINK_FLAGS};
  if (href && Page_NodeRecordAt(page, link)->record_flags & PNR_HAS_URL)
    e->flags |= PEL_LINK | (b->state->link_state == HTML_LINK_VISITED ? PEL_STATE_VISITED
                                                                       : PEL_STATE_LINK);
  // Hover and press are listened to only when the link's rules use them.
  uint32_t states = HTML_PAIR_FOCUS_STATES;
  const CssParser* rules = b->state->page.parser;
  if (matched && Css_ListPseudoBits(rules, matched, CSS_STATE_HOVER))
    states |= PNR_MASK_MOUSEOVER | PNR_MASK_MOUSEOUT;
  if (matched && Css_ListPseudoBits(rules, matched, CSS_STATE_ACTIVE)) states |= PNR_MASK_ACTIVATE;
  if (b->link_made && !b->link_made(b, node, element)) return 0;
  return Html_SetStatePair(b, element, states, matched);
}

// An INPUT of type image that has a box takes part in image maps as an IMG
// does.
bool IsBoxedImageInput(HtmlBoxBuild* b, CellRef node, CellRef record) {
  int32_t length = 0;
  const char* type = Attr(b, node, "type", &length);
  return type && Doc_ParseInputType(type, length) == FORM_KIND_IMAGE &&
         Box_GetRef(b->tree, record, ELEM_PRINCIPAL) != 0;
}

// The image's map binding from its USEMAP (a leading '#' dropped); an image
// without one uses no map.
int BindImageMap(HtmlBoxBuild* b, CellRef node, CellRef record) {
  int32_t length = 0;
  const char* map = Attr(b, node, "usemap", &length);
  if (map && length > 0 && map[0] == '#') ++map, --length;
  if (map && length > 0) {
    CellRef element = Html_PageRecordOf(b, node, record);
    return element && Page_SetMapName(b->page, element, map, length);
  }
  if (CellRef element = Page_ElementPageRecord(b->tree, record))
    Page_ElementAt(b->page, element)->flags &= ~uint32_t{PEL_USES_MAP};
  return 1;
}

// USEMAP binds a map name to the image; ISMAP under a link gives it a
// server-side map record made from the link's.
int ImageRecords(HtmlBoxBuild* b, CellRef node, CellRef record) {
  PageObject* page = b->page;
  int32_t length = 0;
  const char* map = Attr(b, node, "usemap", &length);
  if (map && length > 0 && !BindImageMap(b, node, record)) return 0;
  const char* ismap = nullptr;
  if (!Html_GetAttribute(b->state, node, "ismap", &ismap, &length)) return 1;
  DomTree* dom = b->state->binding.tree;
  CellRef a = Coll_TreeLinks(&dom->store, node)->parent;
  while (a && Doc_HtmlTagOf(dom, a) != HTML_TAG_A) a = Coll_TreeLinks(&dom->store, a)->parent;
  const CellRef a_record = a ? Page_ElementPageRecord(b->tree, RecordOf(b, a)) : 0;
  if (!a_record) return 1;
  CellRef link = Page_FindChildRecord(page, a_record, 0, PNR_LINK);
  if (!link) return 1;
  CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) return 0;
  if (Page_FindChildRecord(page, element, 0, PNR_SERVER_MAP)) return 1;
  CellRef server = Page_NewKind1Record(page, link);
  return server && Page_LinkRecord(page, element, server);
}

// One name attribute of the element, references expanded, in the page's
// name index under `kind`; an absent or empty value names nothing, and so
// does one that cannot be decoded. 1, or 0 out of memory.
int RegisterName(HtmlBoxBuild* b, CellRef node, const char* attribute, uint32_t kind,
                 CellRef record) {
  int32_t length = 0;
  const char* value = Attr(b, node, attribute, &length);
  if (!value || length < 1) return 1;
  StrBuf name = Html_DecodeAttribute(b->state, value, length);
  if (!name) return 1;
  const int32_t n = Str_BufLength(name);
  const auto* bytes = static_cast<const char*>(Mem_LockBuffer(name));
  const int ok = n < 1 || Page_AddElementName(b->page, bytes, n, kind,
                                               static_cast<intptr_t>(record), 0);
  Mem_UnlockBuffer(name);
  Mem_FreeBuffer(name);
  return ok;
}

// Names of the element for fragments and labels: its ID (an ID kind on
// controls), and the NAME of A, AREA and IMG.
int RegisterNames(HtmlBoxBuild* b, CellRef node, int32_t tag, CellRef record) {
  if (tag == HTML_TAG_MAP) return 1;  // a MAP names itself at its end
  if (Html_HasNoAttributes(b->state, node)) return 1;  // no id, no name
  bool control = tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT || tag == HTML_TAG_SELECT ||
                 tag == HTML_TAG_TEXTAREA;
  if (!RegisterName(b, node, "id", control ? NAME_NAME | NAME_ID : NAME_NAME, record)) return 0;
  if (tag != HTML_TAG_A && tag != HTML_TAG_AREA && tag != HTML_TAG_IMG) return 1;
  return RegisterName(b, node, "name", NAME_NAME, record);
}

// LABEL: its shortcut key and its label record, naming the control by FOR
// or, without FOR, taking the control inside it.
int LabelRecords(HtmlBoxBuild* b, CellRef node, CellRef record) {
  PageObject* page = b->page;
  CellRef element = Html_PageRecordOf(b, node, record);
  if (!element) return 0;
  int32_t length = 0;
  const char* key = Attr(b, node, "accesskey", &length);
  Page_ElementAt(page, element)->shortcut = ShortcutKey(key, length);
  if (Page_FindChildRecord(page, element, 0, PNR_LABEL)) return 1;
  const char* target = Attr(b, node, "for", &length);
  bool named = target && length > 0;
  if (named) b->state->flags &= ~uint32_t{HTML_BUILD_LABEL_INSIDE};
  else b->state->flags |= HTML_BUILD_LABEL_INSIDE;
  CellRef label = Page_NewTextRecord(page, named ? target : nullptr, named ? length : 0);
  if (!label) return 0;
  if (!Page_LinkRecord(page, element, label)) {
    Page_ReleaseRecord(page, label);
    return 0;
  }
  return 1;
}

// Elements of a MAP's content, in document order.
template <typename Visit>
void EachMapElement(const HtmlBoxBuild* b, CellRef map, Visit visit) {
  DomTree* dom = b->state->binding.tree;
  TreeWalker w;
  Coll_TreeWalkInit(&w, map, 1);
  CellRef at = 0;
  int edge = 0;
  while (Coll_TreeWalkNext(&w, &dom->store, &at, &edge), at) {
    if (at == map) {
      if (edge == 0) break;
      continue;
    }
    if (edge == 1 && Doc_NodeType(dom, at)->kind == DOM_KIND_ELEMENT && !visit(at)) break;
  }
}

// The map's areas, taken again from its content: its A elements when one
// of them has a SHAPE or COORDS value, else its AREA elements. 1, or 0 out
// of memory.
int RegisterMapAreas(HtmlBoxBuild* b, CellRef map, CellRef entry) {
  DomTree* dom = b->state->binding.tree;
  Page_ClearMapAreas(b->page, entry);
  bool links = false;
  EachMapElement(b, map, [&](CellRef n) {
    int32_t shape = 0, coords = 0;
    if (Doc_HtmlTagOf(dom, n) == HTML_TAG_A &&
        ((Attr(b, n, "shape", &shape) && shape > 0) || (Attr(b, n, "coords", &coords) && coords > 0)))
      links = true;
    return !links;
  });
  const int32_t tag = links ? HTML_TAG_A : HTML_TAG_AREA;
  int ok = 1;
  EachMapElement(b, map, [&](CellRef n) {
    if (Doc_HtmlTagOf(dom, n) != tag) return true;
    int32_t shape_length = 0, coords_length = 0, length = 0;
    const char* shape = Attr(b, n, "shape", &shape_length);
    const char* coords = Attr(b, n, "coords", &coords_length);
    const char* ignored = nullptr;
    int href = Html_GetAttribute(b->state, n, "href", &ignored, &length) ? 1 : 0;
    int nohref = Html_GetAttribute(b->state, n, "nohref", &ignored, &length) ? 1 : 0;
    const CellRef record = RecordOf(b, n);
    ok = Page_AddMapArea(b->page, entry, static_cast<intptr_t>(record), shape, shape_length,
                         coords, coords_length, href, nohref) != 0;
    // The element's page record stands for a map's area: it has no
    // rectangle of its own, yet taps, focus rings and access keys reach it.
    const CellRef element =
        ok && b->tree->page == b->page ? Page_ElementPageRecord(b->tree, record) : 0;
    if (element != 0) Page_ElementAt(b->page, element)->flags |= PEL_AREA;
    return ok != 0;
  });
  return ok;
}

// A MAP names itself at its end, so that images' USEMAP finds it (its
// NAME, else its ID), and gives the page its areas.
int RegisterMapName(HtmlBoxBuild* b, CellRef node) {
  CellRef record = RecordOf(b, node);
  if (!b->page || !record) return 1;
  int32_t length = 0;
  const char* name = Attr(b, node, "name", &length);
  if (!name || length < 1) name = Attr(b, node, "id", &length);
  if (!name || length < 1) return 1;
  CellRef entry = Page_AddElementName(b->page, name, length, NAME_NAME | NAME_MAP,
                                      static_cast<intptr_t>(record), 0);
  return entry && RegisterMapAreas(b, node, entry);
}

int PageRecords(HtmlBoxBuild* b, CellRef node, int32_t tag, CellRef record,
                const CssCascadeList* matched) {
  if (!b->page || !record) return 1;
  if (tag == HTML_TAG_LABEL && !LabelRecords(b, node, record)) return 0;
  if ((tag == HTML_TAG_A || tag == HTML_TAG_AREA) && !LinkRecords(b, node, record, matched))
    return 0;
  if ((tag == HTML_TAG_IMG || (tag == HTML_TAG_INPUT && IsBoxedImageInput(b, node, record))) &&
      !ImageRecords(b, node, record))
    return 0;
  return RegisterNames(b, node, tag, record);
}

}  // namespace

namespace {

// Remembers an element whose matched rules hold :after ones, so that its
// end builds the generated text: 1, or 0 out of memory.
int NoteAfterContent(HtmlBoxBuild* b, CellRef node, const CssCascadeList* matched) {
  if (!matched || !Css_ListHasPseudo(b->state->page.parser, matched, CSS_STATE_AFTER)) return 1;
  try {
    b->after_content.insert(node);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The text an element's :after rules give, as a box of its own closing the
// element's content: the rules are matched again, their `content` text
// goes into the document's text store and becomes a run inside a record
// styled by those rules. No text is no error; 0 out of memory.
int BuildAfterContent(HtmlBoxBuild* b, CellRef node, CellRef record) {
  HtmlLayoutState* s = b->state;
  const CssCascadeList* matched = nullptr;
  const int match = Html_MatchStyleRules(s, node, &matched);
  if (match == -6) return 0;
  if (match != 0 || !matched) return 1;
  CellRef decls = 0;
  if (!Html_BuildAfterDecls(s, matched, Box_GetRef(b->tree, record, ELEM_STYLE_SECOND), &decls))
    return 0;
  if (!decls) return 1;
  StrAtom content = nullptr;
  {
    DeclIterator it;
    Css_DeclIterBegin(&it, &decls, s->page.decls);
    content = Css_GetContent(&it);
    if (content) Str_AtomAddRef(content);
    Css_DeclIterEnd(&it);
  }
  int ok = 1;
  const char* text = content ? Str_AtomText(content) : nullptr;
  const int32_t n = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  if (n > 0) {
    const LayoutCursor* cursor = Html_CursorFor(b, record);
    CellRef generated = 0, run = 0;
    int32_t offset = 0, length = 0;
    ok = Lay_OpenElementBox(b->tree, record, cursor, 0, decls, &generated);
    if (ok && generated && Box_Kind(b->tree, generated) == BOX_KIND_ELEMENT) {
      ok = Doc_StoreText(s->binding.tree, text, n, DOM_STORE_COLLAPSE, &offset, &length) &&
           Lay_AddTextRun(b->tree, generated, Html_CursorFor(b, generated), offset, length,
                          &run) &&
           Lay_CloseElementBox(b->tree, Html_CursorFor(b, record), generated);
    }
  }
  if (content) Str_AtomRelease(content);
  Css_ReleaseBlock(&decls, s->page.decls);
  return ok;
}

}  // namespace

namespace {

// The start of an element of the tag (-1 other vocabularies) whose parent
// record, when it is built, is `parent` (Html_EnclosingRecord).
int ElementStart(HtmlBoxBuild* b, CellRef node, int32_t tag, CellRef parent,
                 const CssCascadeList* matched, CellRef decls) {
  HtmlLayoutState* s = b->state;
  if ((s->flags & HTML_BUILD_FRAMESET) && !IsFramesetPart(s, node)) return 1;
  if (tag == HTML_TAG_HTML) {
    // The root is built with the BODY, which takes part in its background.
    b->root_node = node;
    if (!Css_AssignBlock(&b->root_decls, decls, s->page.decls)) return 0;
    // Content that starts with neither HEAD nor BODY is the root's own.
    CellRef first = ElementFrom(b, Coll_TreeLinks(&s->binding.tree->store, node)->first_child);
    if (first && Doc_HtmlTagOf(s->binding.tree, first) != HTML_TAG_HEAD &&
        !HasChildTag(b, node, HTML_TAG_BODY)) {
      if (!Html_IsFramesetDocument(s, node)) return BuildRootOnly(b);
      // A frame-set document shows no root of its own: its FRAMESET follows,
      // and text stays off.
      s->flags &= ~HTML_BUILD_HEAD;
    }
    return 1;
  }
  if (tag == HTML_TAG_META) return Html_MetaStart(s, b->page, node);  // head and body alike
  if (s->flags & HTML_BUILD_HEAD) {
    if (tag == HTML_TAG_TITLE) return 1;  // its text stays off in the head
    return 1;
  }
  if (!parent && tag != HTML_TAG_BODY && tag != HTML_TAG_FRAMESET) return 1;
  CellRef record = 0;
  int ok = 1;
  int32_t length = 0;
  switch (tag) {
    case HTML_TAG_A:
    case HTML_TAG_AREA:
      ok = StartLink(b, parent, node, matched, decls, &record);
      break;
    case HTML_TAG_BODY:
      ok = StartBody(b, node, decls, &record);
      break;
    case HTML_TAG_BR: {
      if (KeywordOf(b, decls, CSS_PROP_DISPLAY) == CSS_KW_NONE) break;
      ok = Lay_AddLineBreakBox(b->tree, parent, Html_CursorFor(b, parent), ClearOf(b, node, decls),
                               &record);
      break;
    }
    case HTML_TAG_HR:
      ok = Lay_OpenRuleBox(b->tree, parent, Html_CursorFor(b, parent), decls, &record);
      break;
    case HTML_TAG_IMG:
      ok = StartImage(b, parent, node, decls, &record);
      break;
    case HTML_TAG_OBJECT:
      ok = StartObject(b, parent, node, matched, decls, &record);
      break;
    case HTML_TAG_EMBED:
      ok = StartEmbed(b, parent, node, decls, &record);
      break;
    case HTML_TAG_APPLET: {
      CellRef embed = 0;
      ok = ShownAs(b, node, &embed) == HTML_OBJECT_PLUGIN
               ? OpenPluginObject(b, parent, node, decls, &record)
               : Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls,
                                    &record);
      break;
    }
    case HTML_TAG_OL: {
      const char* start = Attr(b, node, "start", &length);
      b->list_counters[node] = start ? Html_ParseListStart(start, length) : 1;
      ok = Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, &record);
      break;
    }
    case HTML_TAG_UL:
    case HTML_TAG_DIR:
    case HTML_TAG_MENU:
      b->list_counters[node] = 1;
      ok = Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls, &record);
      break;
    case HTML_TAG_LI:
      ok = StartListItem(b, parent, node, decls, &record);
      break;
    case HTML_TAG_MARQUEE: {
      const char* amount = Attr(b, node, "scrollamount", &length);
      int32_t n = LeadingNumber(amount, length);
      ok = OpenMarquee(b, parent, node, decls, n < 0 ? MARQUEE_DEFAULT_SCROLL_AMOUNT : n,
                       &record);
      break;
    }
    case HTML_TAG_SCRIPT:
    case HTML_TAG_TITLE:
      s->flags |= HTML_BUILD_TEXT_OFF;
      return 1;
    case HTML_TAG_END_FORM:  // only marks where a form's controls end
      return 1;
    case HTML_TAG_FORM: case HTML_TAG_INPUT: case HTML_TAG_BUTTON: case HTML_TAG_TEXTAREA:
    case HTML_TAG_SELECT: case HTML_TAG_OPTGROUP: case HTML_TAG_OPTION:
      ok = Html_FormElementStart(b, tag, parent, node, matched, decls, &record);
      break;
    default:
      ok = Html_IsTableOrFrameTag(tag)
               ? Html_TableOrFrameStart(b, tag, parent, node, matched, decls, &record)
               : Lay_OpenElementBox(b->tree, parent, Html_CursorFor(b, parent), node, decls,
                                    &record);
      break;
  }
  PayloadOf(b, node)->renderRecord = record;
  if (ok && record && !NoteAfterContent(b, node, matched)) ok = 0;
  if (ok && !RegisterEvents(b, node, tag)) ok = 0;
  if (ok && !PageRecords(b, node, tag, record, matched)) ok = 0;
  if (ok && record && (tag == HTML_TAG_P || tag == HTML_TAG_PRE || tag == HTML_TAG_PLAINTEXT ||
                       tag == HTML_TAG_XMP))
    NoteMarginLevel(b->tree, record);
  return ok;
}

int ElementEnd(HtmlBoxBuild* b, CellRef node, int32_t tag) {
  HtmlLayoutState* s = b->state;
  if (s->flags & HTML_BUILD_FRAMESET) return 1;
  if (s->flags & HTML_BUILD_HEAD) {
    if (tag == HTML_TAG_HEAD) {
      s->flags &= ~HTML_BUILD_HEAD;
      // Text stays off until BODY starts, unless what follows the head is
      // not a BODY: then the root's own content is the page.
      CellRef next = ElementFrom(b, Coll_TreeLinks(&s->binding.tree->store, node)->next);
      if (next && b->root_node && !HasChildTag(b, b->root_node, HTML_TAG_BODY) &&
          !Html_IsFramesetDocument(s, b->root_node))
        return BuildRootOnly(b);
    }
    return 1;
  }
  switch (tag) {
    case HTML_TAG_A:
    case HTML_TAG_AREA:
      s->link_state = HTML_LINK_NONE;
      break;
    case HTML_TAG_LABEL:
      s->flags &= ~uint32_t{HTML_BUILD_LABEL_INSIDE};
      break;
    case HTML_TAG_MAP:
      if (!RegisterMapName(b, node)) return 0;
      break;
    case HTML_TAG_OBJECT:
    case HTML_TAG_APPLET:
      if (!EndPluginObject(b, node, tag)) return 0;
      break;
    case HTML_TAG_SCRIPT:
      if (!(s->flags & HTML_BUILD_IN_SELECT)) s->flags &= ~HTML_BUILD_TEXT_OFF;
      return 1;
    case HTML_TAG_TITLE:
      s->flags &= ~HTML_BUILD_TEXT_OFF;
      return 1;
    case HTML_TAG_HTML:
    case HTML_TAG_END_FORM:
      return 1;
    case HTML_TAG_TEXTAREA: case HTML_TAG_SELECT: case HTML_TAG_OPTION:
      if (!Html_FormElementEnd(b, tag, node)) return 0;
      break;
    default:
      if (Html_IsTableOrFrameTag(tag) && !Html_TableOrFrameEnd(b, tag, node)) return 0;
      break;
  }
  CellRef record = RecordOf(b, node);
  const bool after = !b->after_content.empty() && b->after_content.erase(node) != 0;
  // Records that are not element records (line breaks, images) have nothing to close.
  if (!record || Box_Kind(b->tree, record) != BOX_KIND_ELEMENT) return 1;
  if (after && !BuildAfterContent(b, node, record)) return 0;
  return Lay_CloseElementBox(
      b->tree, Html_CursorFor(b, Coll_TreeLinks(&b->tree->store, record)->parent), record);
}

// What an element's declarations follow from, for the memo: false when
// they follow from more than it keeps.
bool DeclKeyOf(HtmlBoxBuild* b, CellRef node, CellRef parent_node, int32_t tag,
               const CssCascadeList* matched, CellRef parent_block, HtmlBoxBuild::DeclMemo* key) {
  const HtmlLayoutState* s = b->state;
  if (!b->decl_memo_on) return false;
  const HtmlPresentationSource source = Html_ElementDeclsFollowFrom(s, node, tag, &key->read);
  if (source == HTML_FOLLOWS_MORE) return false;
  key->context = source == HTML_FOLLOWS_TAG_AND_PARENT
                     ? Html_PresentationContext(s, tag, parent_node)
                     : 0;
  key->parent_block = parent_block;
  key->matched = matched;
  key->rules = s->page.parser;
  key->base_url = s->page.base_url;
  key->tag = tag;
  key->base_font_size = s->base_font_size;
  key->link_state = s->link_state;
  key->dynamic_states = s->dynamic_states;
  return true;
}

bool SameKey(const HtmlLayoutState* s, const HtmlBoxBuild::DeclMemo& m,
             const HtmlBoxBuild::DeclMemo& key) {
  return m.block && m.tag == key.tag && m.matched == key.matched &&
         m.parent_block == key.parent_block && m.context == key.context &&
         m.rules == key.rules && m.base_url == key.base_url &&
         m.base_font_size == key.base_font_size && m.link_state == key.link_state &&
         m.dynamic_states == key.dynamic_states && Html_SameReadAttributes(s, m.read, key.read);
}

// The kept declarations when the element takes them (*decls gets a
// reference): a kept block followed from what the element's follow from.
bool TakeKeptDecls(HtmlBoxBuild* b, const HtmlBoxBuild::DeclMemo& key, CellRef* decls) {
  const HtmlLayoutState* s = b->state;
  for (const HtmlBoxBuild::DeclMemo& m : b->decl_memo)
    if (SameKey(s, m, key)) return Css_AssignBlock(decls, m.block, s->page.decls) != 0;
  return false;
}

// Keeps an element's new declarations for the elements after it in place
// of the oldest kept ones.
void KeepDecls(HtmlBoxBuild* b, const HtmlBoxBuild::DeclMemo& key, CellRef decls) {
  DeclStore* store = b->state->page.decls;
  if (!decls) return;
  HtmlBoxBuild::DeclMemo& m = b->decl_memo[b->decl_memo_next];
  b->decl_memo_next = (b->decl_memo_next + 1) % HtmlBoxBuild::kDeclMemos;
  // The parent's block is held too: a block stored later at its place is
  // never taken for it.
  Css_AssignBlock(&m.block, decls, store);
  Css_AssignBlock(&m.parent_block, key.parent_block, store);
  CellRef block = m.block, parent_block = m.parent_block;
  m = key;
  m.block = block;
  m.parent_block = parent_block;
}

}  // namespace

int Html_ElementStart(HtmlBoxBuild* b, CellRef node, const CssCascadeList* matched,
                      CellRef decls) {
  const int32_t tag = Doc_HtmlTagOf(b->state->binding.tree, node);
  return ElementStart(b, node, tag < 0 ? -1 : tag, Html_EnclosingRecord(b->state, node), matched,
                      decls);
}

int Html_RefreshRootAndBody(HtmlBoxBuild* b) {
  HtmlLayoutState* s = b->state;
  DomTree* dom = s->binding.tree;
  if (!dom || !(dom->flags & kDomTreeBodyMerged) || !b->tree || !b->tree->rootElement) return 1;
  dom->flags &= ~kDomTreeBodyMerged;
  const CellRef root_node = Doc_RootElement(dom);
  const CellRef body = Doc_RootSecondChild(dom);
  if (!root_node || !body || Doc_HtmlTagOf(dom, body) != HTML_TAG_BODY) return 1;
  const CellRef record = RecordOf(b, body);
  if (!record || Box_Kind(b->tree, record) != BOX_KIND_ELEMENT) return 1;
  // The attributes a later BODY tag brought: its colours as page rules
  // again, then both elements' declarations and the canvas as at the start.
  if (!Html_AddBodyColourRules(s, body)) return 0;
  DeclStore* store = s->page.decls;
  CellRef decls[2] = {0, 0};  // the root's, the BODY's
  int ok = 1;
  for (int i = 0; i < 2 && ok; ++i) {
    const CellRef node = i == 0 ? root_node : body;
    const CssCascadeList* matched = nullptr;
    ok = Html_MatchStyleRules(s, node, &matched) != -6 &&
         Html_BuildElementDecls(s, node, matched, i == 0 ? 0 : decls[0], &decls[i]);
  }
  CellRef root = 0, body_block = 0;
  uint32_t moved = 0;
  ok = ok && Html_PropagateCanvasBackground(s, decls[0], decls[1], &root, &body_block, &moved) &&
       Lay_ApplyStyleChange(b->tree, root_node, b->tree->rootElement, root, 1) &&
       Lay_ApplyStyleChange(b->tree, body, record, body_block, 1);
  for (CellRef* block : {&decls[0], &decls[1], &root, &body_block}) Css_ReleaseBlock(block, store);
  if (!ok) return 0;
  CellRef box = Box_GetRef(b->tree, record, ELEM_PRINCIPAL);
  if (box && Box_Kind(b->tree, box) == BOX_KIND_BLOCK) {
    uint32_t flags = static_cast<uint32_t>(Box_GetI32(b->tree, box, BLOCK_FLAGS)) &
                     ~uint32_t{BODY_COLOUR_ON_CANVAS | BODY_IMAGE_ON_CANVAS};
    if (moved & HTML_CANVAS_COLOUR_MOVED) flags |= BODY_COLOUR_ON_CANVAS;
    if (moved & HTML_CANVAS_IMAGE_MOVED) flags |= BODY_IMAGE_ON_CANVAS;
    Box_SetI32(b->tree, box, BLOCK_FLAGS, static_cast<int32_t>(flags));
  }
  return RegisterEvents(b, body, HTML_TAG_BODY);
}

int Html_ElementEnd(HtmlBoxBuild* b, CellRef node) {
  return ElementEnd(b, node, Doc_HtmlTagOf(b->state->binding.tree, node));
}

namespace {

// A COLOR that parses becomes the base-font colour; one that does not
// leaves it as it was.
void ReadBaseFontColour(HtmlLayoutState* s, CellRef node) {
  const char* text = nullptr;
  int32_t length = 0;
  if (Html_HasNoAttributes(s, node) || !Html_GetAttribute(s, node, "color", &text, &length) ||
      text == nullptr)
    return;
  const uint32_t rgb = Doc_ParseHtmlColor(text, length);
  if (rgb != kDocNoColor) s->base_font_color = rgb;
}

}  // namespace

int Html_Pass3ElementStart(HtmlBoxBuild* b, CellRef node, int32_t tag) {
  HtmlLayoutState* s = b->state;
  DomTree* dom = s->binding.tree;
  const CellRef parent_node = Coll_TreeLinks(&dom->store, node)->parent;
  if (!parent_node) return -1;
  if (tag < 0) return 1;  // other vocabularies build nothing here
  // A BASEFONT's colour is the text colour the BODY's rules give, from the
  // BASEFONTs met before the BODY (in document order, as the boxes pass
  // walks, so the result does not depend on how far the other passes ran).
  if (tag == HTML_TAG_BASEFONT) ReadBaseFontColour(s, node);
  if (tag == HTML_TAG_BODY && !Html_AddBodyColourRules(s, node)) return 0;
  if (b->element_entered && !b->element_entered(b, node)) return 0;
  const CssCascadeList* matched = nullptr;
  if (Html_MatchStyleRules(s, node, &matched) == -6) return 0;
  CellRef parent = Html_EnclosingRecord(s, node);
  // The parent's computed block gives the inherited direction.
  CellRef parent_block = parent && Box_Kind(b->tree, parent) == BOX_KIND_ELEMENT
                             ? Box_GetRef(b->tree, parent, ELEM_STYLE_SECOND)
                             : b->root_decls;
  // Links start before their declarations, so that link rules apply.
  int32_t length = 0;
  const char* href = nullptr;
  if ((tag == HTML_TAG_A || tag == HTML_TAG_AREA) && !(s->flags & HTML_BUILD_HEAD) &&
      (href = Attr(b, node, "href", &length)) &&
      !LookUpLinkState(b, node, href, length, &s->link_state)) {
    DropResolvedHref(b);
    return 0;
  }
  CellRef decls = 0;
  HtmlBoxBuild::DeclMemo key;
  const bool keyed = DeclKeyOf(b, node, parent_node, tag, matched, parent_block, &key);
  if (!keyed || !TakeKeptDecls(b, key, &decls)) {
    if (!Html_BuildElementDecls(s, node, matched, parent_block, &decls)) {
      DropResolvedHref(b);
      return 0;
    }
    if (keyed) KeepDecls(b, key, decls);
  }
  int ok = ElementStart(b, node, tag, parent, matched, decls);
  DropResolvedHref(b);
  Css_ReleaseBlock(&decls, s->page.decls);
  return ok;
}

int Html_Pass3ElementEnd(HtmlBoxBuild* b, CellRef node, int32_t tag) {
  DomTree* dom = b->state->binding.tree;
  if (!Coll_TreeLinks(&dom->store, node)->parent) return -1;
  if (tag < 0) return 1;
  if (b->element_left && !b->element_left(b, node)) return 0;
  return ElementEnd(b, node, tag);
}

void Html_KeepElementDecls(HtmlBoxBuild* b, bool on) {
  DeclStore* store = b->state ? b->state->page.decls : nullptr;
  for (HtmlBoxBuild::DeclMemo& m : b->decl_memo) {
    if (store) {
      Css_ReleaseBlock(&m.block, store);
      Css_ReleaseBlock(&m.parent_block, store);
    }
    m = HtmlBoxBuild::DeclMemo{};
  }
  b->decl_memo_next = 0;
  b->decl_memo_on = on;
}

const LayoutCursor* Html_CursorFor(HtmlBoxBuild* b, CellRef parent) {
  if (!b->cursor_active) return nullptr;
  if (parent == b->cursor_parent) return &b->cursor;
  // Deeper records go at the end of their own parent; their boxes still go
  // before the cursor's box when they land in the cursor's block.
  b->inner_cursor = b->cursor;
  b->inner_cursor.reserved = 0;
  return &b->inner_cursor;
}

void Html_EndBoxBuild(HtmlBoxBuild* b) {
  Html_KeepElementDecls(b, false);
  if (b->root_decls && b->state && b->state->page.decls)
    Css_ReleaseBlock(&b->root_decls, b->state->page.decls);
  b->root_decls = 0;
  b->root_node = 0;
}

int Html_AddTextRuns(HtmlBoxBuild* b, CellRef node) {
  if (b->state->flags & HTML_BUILD_TEXT_OFF) return 1;
  CellRef parent = Html_EnclosingRecord(b->state, node);
  if (!parent) return 1;
  DomTree* dom = b->state->binding.tree;
  const DomNodeType* type = Doc_NodeType(dom, node);
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, node));
  // An empty text (a script's) shows nothing: a run of no characters would
  // still open a line.
  if (text->length <= 0) return 1;
  CellRef record = 0;
  if (type->subkind == DOM_TEXT_NBSP)
    return Lay_AddNoBreakSpaceRun(b->tree, parent, Html_CursorFor(b, parent), text->offset,
                                  text->length, &record);
  if (type->subkind == DOM_TEXT_SOFT_HYPHEN)
    return Lay_AddSoftHyphenRun(b->tree, parent, Html_CursorFor(b, parent), text->offset,
                                text->length, &record);
  return Lay_AddTextRun(b->tree, parent, Html_CursorFor(b, parent), text->offset, text->length,
                        &record);
}

int Html_RegisterElementNames(HtmlBoxBuild* b, CellRef node) {
  CellRef record = RecordOf(b, node);
  if (!b->page || !record) return 1;
  int32_t tag = Doc_HtmlTagOf(b->state->binding.tree, node);
  if (tag == HTML_TAG_MAP) return RegisterMapName(b, node);
  return RegisterNames(b, node, tag, record);
}

int Html_UpdateMapAreas(HtmlBoxBuild* b, CellRef node) {
  DomTree* dom = b->state->binding.tree;
  CellRef map = node;
  while (map && !(Doc_NodeType(dom, map)->kind == DOM_KIND_ELEMENT &&
                  Doc_HtmlTagOf(dom, map) == HTML_TAG_MAP))
    map = Coll_TreeLinks(&dom->store, map)->parent;
  CellRef record = map ? RecordOf(b, map) : 0;
  CellRef entry = b->page && record ? Page_FindNameEntry(b->page, static_cast<intptr_t>(record), 0) : 0;
  return entry ? RegisterMapAreas(b, map, entry) : 1;
}

int Html_RenewImageMap(HtmlBoxBuild* b, CellRef node) {
  CellRef record = RecordOf(b, node);
  if (!b->page || !record) return 1;
  if (!BindImageMap(b, node, record)) return 0;
  // The focus list holds the map's areas in the image's place.
  b->page->flags |= PAGE_ORDERS_STALE;
  return 1;
}
