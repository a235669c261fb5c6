#include "html/wml/wml_layout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/charset.h"
#include "engine/history_frames.h"
#include "engine/input_translation.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "engine/viewport.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "html/frame_documents.h"
#include "html/html_layout.h"
#include "html/meta_refresh.h"
#include "html/wml/wml_module.h"
#include "html/wml/wml_substitute.h"
#include "html/wml/wml_vocab.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/mime_flags.h"
#include "net/post_body.h"
#include "net/url.h"
#include "port/clock.h"
#include "port/ui/frame_draw.h"
#include "style/css_cascade.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/images/image_records.h"
#include "style/layout/box_construct.h"
#include "style/layout/form_controls.h"
#include "style/layout/format_driver.h"
#include "style/layout/replaced_boxes.h"
#include "style/layout/wml_controls.h"

namespace {

constexpr uint8_t kLevel = 0xC0;  // the handler's own declarations
constexpr uint32_t kGray = 0x808080;
constexpr uint32_t kLoadBack = 0x4000, kLoadForward = 0x8000, kLoadReload = 0x20000;
constexpr uint32_t kGoLoadFlags = 0x2000, kGoNoCache = 0x200;
constexpr uint32_t kStopForTask = 0xA0000, kStopForRefresh = 0x20000;
constexpr uint32_t kNoPostFields = 16;
constexpr uint32_t kRefreshCacheMode = 0x500;
constexpr int32_t kMethodGet = 1, kMethodPost = 3;
constexpr int32_t kStepDone = 1, kStepFailed = 3;

int32_t g_loop_limit = WML_DEFAULT_LOOP_LIMIT;

// The variable table a history entry's document was entered with, kept
// with the entry itself so it goes when the entry goes.
constexpr uint32_t kHistoryLinkKey = 20000;
struct EntryLink {
  HistoryEntryRecord header;
  WmlHistoryLink link;
};
int32_t g_live_links = 0;

void ReleaseEntryLink(HistoryEntryRecord* record) {
  auto* entry_link = reinterpret_cast<EntryLink*>(record);
  Wml_ReleaseHistoryLink(&entry_link->link);
  delete entry_link;
  --g_live_links;
}

// The entry's link, made empty on first use; null out of memory.
WmlHistoryLink* LinkOfEntry(HistoryEntry* entry) {
  if (HistoryEntryRecord* found = Hist_FindEntryRecord(entry, kHistoryLinkKey))
    return &reinterpret_cast<EntryLink*>(found)->link;
  auto* made = new (std::nothrow) EntryLink{{nullptr, kHistoryLinkKey, ReleaseEntryLink}, {nullptr}};
  if (made == nullptr) return nullptr;
  ++g_live_links;
  Hist_AddEntryRecord(entry, &made->header);
  return &made->link;
}

WmlCardView* ViewOf(LayoutBinding* binding) {
  return reinterpret_cast<WmlCardView*>(binding->typeWords[0]);
}
HtmlLayoutState* StateOf(WmlCardView* v) { return reinterpret_cast<HtmlLayoutState*>(v->binding); }
DomTree* TreeOf(WmlCardView* v) { return v->binding->tree; }
RenderTree* RenderOf(WmlCardView* v) { return static_cast<RenderTree*>(v->binding->renderTree); }
PageObject* PageOf(WmlCardView* v) { return &v->frame->page; }
DeclStore* DeclsOf(WmlCardView* v) { return StateOf(v)->page.decls; }
int32_t CharsetOf(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  return tree != nullptr && tree->textCharset >= 0 ? tree->textCharset : int32_t{CS_UTF8};
}
LoadHandle DocumentLoad(WmlCardView* v) {
  return reinterpret_cast<LoadHandle>(v->frame->document_load);
}

WmlContext* ContextOf(WmlCardView* v) {
  if (v->context == nullptr) {
    v->context = Wml_GetWindowContext(v->engine, v->frame->view);
    if (v->context != nullptr) v->context->loop_limit = &g_loop_limit;
  }
  return v->context;
}

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

int32_t KindOf(DomTree* tree, CellRef node) { return Wml_ElementKindOf(tree, node); }
bool Attr(DomTree* tree, CellRef node, int32_t kind, std::string* out) {
  return Wml_AttrString(tree, node, kind, out);
}

CellRef RecordOfNode(DomTree* tree, CellRef node) {
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return 0;
  return CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord);
}
void SetRecordOfNode(DomTree* tree, CellRef node, CellRef record) {
  static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord = record;
}

// The text record built for a text node: the tree keeps no render word
// in character data, so it is the record under the enclosing element's
// whose run starts in the node's span; 0 when none is.
CellRef TextRecordOf(WmlCardView* v, CellRef node, CellRef enclosing) {
  RenderTree* render = RenderOf(v);
  if (render == nullptr || enclosing == 0) return 0;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(TreeOf(v), node));
  for (CellRef r = Coll_TreeLinks(&render->store, enclosing)->first_child; r;
       r = Coll_TreeLinks(&render->store, r)->next) {
    if (Box_Kind(render, r) != BOX_KIND_TEXT_RECORD) continue;
    const CellRef run = Box_GetRef(render, r, 1);
    if (run == 0) continue;
    const int32_t at = Box_GetI32(render, run, 2);
    if (at >= text->offset && at < text->offset + std::max(text->length, 1)) return r;
  }
  return 0;
}

// ---- Presentation defaults ----

// Leading decimal digits (-1 none) and whether a '%' follows them.
int32_t Number(const std::string& text, bool* percent) {
  int32_t n = 0;
  size_t i = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100000)
    n = n * 10 + (text[i++] - '0');
  if (percent) *percent = i < text.size() && text[i] == '%';
  return i == 0 ? -1 : n;
}

void Px(DeclWriter* w, int32_t id, int32_t value) {
  Css_SetNumber(w, id, CSS_UNIT_PX, CSS_CODE_VALUE, value);
}
void Border(DeclWriter* w, int32_t side_width[4]) {
  static const int32_t kWidth[4] = {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_RIGHT_WIDTH,
                                    CSS_PROP_BORDER_BOTTOM_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH};
  static const int32_t kStyle[4] = {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_RIGHT_STYLE,
                                    CSS_PROP_BORDER_BOTTOM_STYLE, CSS_PROP_BORDER_LEFT_STYLE};
  static const int32_t kColor[4] = {CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_RIGHT_COLOR,
                                    CSS_PROP_BORDER_BOTTOM_COLOR, CSS_PROP_BORDER_LEFT_COLOR};
  for (int i = 0; i < 4; ++i) {
    Px(w, kWidth[i], side_width[i]);
    Css_SetKeyword(w, kStyle[i], 0, side_width[i] > 0 ? CSS_KW_SOLID : CSS_KW_NONE);
    Css_SetColor(w, kColor[i], 0, CSS_CODE_VALUE, kGray);
  }
}
void Margins(DeclWriter* w, int32_t top, int32_t right, int32_t bottom, int32_t left) {
  Px(w, CSS_PROP_MARGIN_TOP, top);
  Px(w, CSS_PROP_MARGIN_RIGHT, right);
  Px(w, CSS_PROP_MARGIN_BOTTOM, bottom);
  Px(w, CSS_PROP_MARGIN_LEFT, left);
}
void Display(DeclWriter* w, int32_t keyword) { Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, keyword); }

// ---- Link rules: WML links look like the page's HTML links ----

// The temporary HTML `a` element the page's rules are matched against: the
// only node of its tree, without attributes.
const char kLinkNode = 0;
CssNode LinkParent(const void*, CssNode) {
  return nullptr;
}
CssNode LinkPrevious(const void*, CssNode) {
  return nullptr;
}
int LinkIsElement(const void*, CssNode) {
  return 1;
}
const void* LinkName(const void*, CssNode) {
  return Doc_LookupHtmlTag("a", 1);
}
int LinkAttribute(const void*, CssNode, const char*, int32_t, const char**, int32_t*) {
  return 0;
}
constexpr CssTreeAccess kLinkAccess = {LinkParent,    LinkPrevious, LinkIsElement, LinkName,
                                       LinkAttribute, nullptr,      nullptr};

// A link's colours and the rest of its style from the page's `a` rules in
// its link state, else blue; 0 out of memory.
int LinkPresentation(WmlCardView* v, CellRef node, int link_state, DeclWriter* w) {
  const CssCascadeList* matched = nullptr;
  const int32_t found = Wml_LinkStyleRules(v, node, &matched);
  if (found == -6) return 0;
  bool any = false;
  CssCascadeCursor cursor;
  // Beside the link state, the focus (or other) state the link is being
  // restyled for, when it is.
  const uint32_t dynamic =
      StateOf(v)->dynamic_states & (CSS_STATE_HOVER | CSS_STATE_ACTIVE | CSS_STATE_FOCUS);
  const uint32_t state =
      CSS_STATE_BASE | (link_state == 4 ? CSS_STATE_VISITED : CSS_STATE_LINK) | dynamic;
  // The built-in and default sheets' link colours stay out: without rules
  // of the user's or the page's, a visited link is as blue as any other.
  for (int32_t origin : {int32_t{CSS_ORIGIN_USER}, int32_t{CSS_ORIGIN_AUTHOR}}) {
    if (found != 0 || matched == nullptr ||
        !Html_BeginRuleWalk(StateOf(v), matched, state, &cursor))
      break;
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, origin)) {
      Css_CopyDeclaration(w, r, w->level);
      any = true;
    }
    Html_EndRuleWalk(StateOf(v), &cursor);
  }
  if (!any) Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x0000FF);
  return 1;
}

// The defaults of the document node (element 0) or an element of a kind;
// false out of memory.
bool WriteDefaults(WmlCardView* v, CellRef node, int32_t kind, int link_state, DeclWriter* w) {
  DomTree* tree = TreeOf(v);
  std::string a;
  bool percent = false;
  switch (kind) {
    case WML_EL_A:
    case WML_EL_ANCHOR:
      Display(w, CSS_KW_INLINE);
      if (link_state != 0 && !LinkPresentation(v, node, link_state, w)) return false;
      break;
    case WML_EL_B:
    case WML_EL_STRONG:
      Css_SetKeyword(w, CSS_PROP_FONT_WEIGHT, 0, CSS_KW_BOLD);
      break;
    case WML_EL_BIG:
      Css_SetKeyword(w, CSS_PROP_FONT_SIZE, 0, CSS_KW_LARGER);
      break;
    case WML_EL_SMALL:
      Css_SetKeyword(w, CSS_PROP_FONT_SIZE, 0, CSS_KW_SMALLER);
      break;
    case WML_EL_EM:
    case WML_EL_I:
      Css_SetKeyword(w, CSS_PROP_FONT_STYLE, 0, CSS_KW_ITALIC);
      break;
    case WML_EL_U:
      Css_SetFlagBits(w, CSS_PROP_TEXT_DECORATION, 0, 1, 1);
      break;
    case WML_EL_BR:
    case WML_EL_INPUT:
    case WML_EL_SELECT:
    case WML_EL_CDATA:
      Display(w, CSS_KW_INLINE);
      break;
    case WML_EL_CARD: {
      if (node != v->card) {
        Display(w, CSS_KW_NONE);
        break;
      }
      Display(w, CSS_KW_BLOCK);
      const HtmlPageContext& page = StateOf(v)->page;
      // Without the viewport's own margins, the page margins every document
      // of the frame gets.
      const int32_t h = page.margin_width >= 0 ? page.margin_width : page.page_margin_h;
      const int32_t vm = page.margin_height >= 0 ? page.margin_height : page.page_margin_v;
      Margins(w, vm, h, vm, h);
      break;
    }
    case WML_EL_FIELDSET: {
      Display(w, CSS_KW_BLOCK);
      int32_t widths[4] = {1, 0, 1, 0};
      Border(w, widths);
      break;
    }
    case WML_EL_IMG: {
      if (Attr(tree, node, WML_ATTR_VSPACE, &a)) {
        const int32_t n = Number(a, &percent);
        if (n >= 0 && !percent) {
          Px(w, CSS_PROP_MARGIN_TOP, n);
          Px(w, CSS_PROP_MARGIN_BOTTOM, n);
        }
      }
      if (Attr(tree, node, WML_ATTR_HSPACE, &a)) {
        const int32_t n = Number(a, &percent);
        const int32_t unit = percent ? CSS_UNIT_PERCENT : CSS_UNIT_PX;
        if (n >= 0) {
          Css_SetNumber(w, CSS_PROP_MARGIN_LEFT, unit, CSS_CODE_VALUE, n);
          Css_SetNumber(w, CSS_PROP_MARGIN_RIGHT, unit, CSS_CODE_VALUE, n);
        }
      }
      if (Attr(tree, node, WML_ATTR_ALIGN, &a)) {
        if (a == "top") Css_SetKeyword(w, CSS_PROP_VERTICAL_ALIGN, 0, CSS_KW_TOP);
        if (a == "bottom") Css_SetKeyword(w, CSS_PROP_VERTICAL_ALIGN, 0, CSS_KW_BASELINE);
        if (a == "middle") Css_SetKeyword(w, CSS_PROP_VERTICAL_ALIGN, 0, CSS_KW_MIDDLE);
      }
      for (int32_t which : {int32_t{WML_ATTR_WIDTH}, int32_t{WML_ATTR_HEIGHT}}) {
        if (!Attr(tree, node, which, &a)) continue;
        const int32_t n = Number(a, &percent);
        if (n >= 1)
          Css_SetNumber(w, which == WML_ATTR_WIDTH ? CSS_PROP_WIDTH : CSS_PROP_HEIGHT,
                        percent ? CSS_UNIT_PERCENT : CSS_UNIT_PX, CSS_CODE_VALUE, n);
      }
      break;
    }
    case WML_EL_P: {
      Display(w, CSS_KW_BLOCK);
      Px(w, CSS_PROP_MARGIN_TOP, 10);
      Px(w, CSS_PROP_MARGIN_BOTTOM, 10);
      int32_t align = CSS_KW_LEFT;
      if (Attr(tree, node, WML_ATTR_ALIGN, &a)) {
        if (a == "center") align = CSS_KW_CENTER;
        if (a == "right") align = CSS_KW_RIGHT;
      }
      Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, align);
      // A p without a mode goes on in the mode of the one before.
      if (Attr(tree, node, WML_ATTR_MODE, &a)) {
        if (a == "nowrap") v->white_space = CSS_KW_NOWRAP;
        if (a == "wrap") v->white_space = CSS_KW_NORMAL;
      }
      Css_SetKeyword(w, CSS_PROP_WHITE_SPACE, 0, v->white_space);
      break;
    }
    case WML_EL_PRE:
      Display(w, CSS_KW_BLOCK);
      Css_SetKeyword(w, CSS_PROP_WHITE_SPACE, 8, CSS_KW_PRE);
      break;
    case WML_EL_TABLE: {
      Display(w, CSS_KW_BLOCK);
      Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, CSS_KW_LEFT);
      Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PERCENT, CSS_CODE_VALUE, 100);
      int32_t widths[4] = {1, 1, 1, 1};
      Border(w, widths);
      break;
    }
    case WML_EL_TD: {
      Display(w, CSS_KW_BLOCK);
      int32_t widths[4] = {1, 1, 1, 1};
      Border(w, widths);
      for (int32_t id : {CSS_PROP_PADDING_TOP, CSS_PROP_PADDING_RIGHT, CSS_PROP_PADDING_BOTTOM,
                         CSS_PROP_PADDING_LEFT})
        Px(w, id, 2);
      int32_t align = CSS_KW_LEFT;
      if (Attr(tree, node, WML_ATTR_ALIGN, &a) && !a.empty()) {
        if (a[0] == 'c' || a[0] == 'C') align = CSS_KW_CENTER;
        if (a[0] == 'r' || a[0] == 'R') align = CSS_KW_RIGHT;
      }
      Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, align);
      break;
    }
    case WML_EL_TR:
    case WML_EL_TBODY:
    case WML_EL_COLGROUP:
    case WML_EL_RADIOSEL:
    case WML_EL_WML:
      Display(w, CSS_KW_BLOCK);
      break;
    case WML_EL_HR: {
      Display(w, CSS_KW_BLOCK);
      int32_t height = 0;
      if (Attr(tree, node, WML_ATTR_SIZE, &a)) {
        const int32_t n = Number(a, nullptr);
        if (n >= 2) height = n - 1;
      }
      Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PERCENT, CSS_CODE_VALUE, 100);
      if (Attr(tree, node, WML_ATTR_WIDTH, &a)) {
        const int32_t n = Number(a, &percent);
        if (n >= 1)
          Css_SetNumber(w, CSS_PROP_WIDTH, percent ? CSS_UNIT_PERCENT : CSS_UNIT_PX,
                        CSS_CODE_VALUE, n);
      }
      Px(w, CSS_PROP_HEIGHT, height);
      Css_SetColor(w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, kGray);
      int32_t widths[4] = {1, 0, 0, 0};
      Border(w, widths);
      Css_SetScaledNumber(w, CSS_PROP_MARGIN_TOP, CSS_UNIT_EM, CSS_CODE_VALUE, 128);
      Css_SetScaledNumber(w, CSS_PROP_MARGIN_BOTTOM, CSS_UNIT_EM, CSS_CODE_VALUE, 128);
      break;
    }
    case WML_EL_CAPTION:
      Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, CSS_KW_CENTER);
      Display(w, CSS_KW_BLOCK);
      break;
    case WML_EL_RADIOOPT:
      Margins(w, 2, 2, 2, 2);
      Display(w, CSS_KW_INLINE);
      break;
    default:
      Display(w, CSS_KW_NONE);
      break;
  }
  return true;
}

// The document's defaults: a white page of black text, without margins.
void DocumentDefaults(DeclWriter* w) {
  Display(w, CSS_KW_BLOCK);
  Margins(w, 0, 0, 0, 0);
  Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x000000);
  Css_SetColor(w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, 0xFFFFFF);
}

// The kind an element is presented as: a select of type "radio" is a
// radio group.
int32_t PresentedKind(DomTree* tree, CellRef node) {
  const int32_t kind = KindOf(tree, node);
  std::string type;
  if (kind == WML_EL_SELECT && Attr(tree, node, WML_ATTR_TYPE, &type) && type == "radio")
    return WML_EL_RADIOSEL;
  return kind;
}

// The declaration block of the element record `parent` (0 for the root
// record or none): what an element's own block inherits from.
CellRef ParentBlockOf(WmlCardView* v, CellRef parent) {
  RenderTree* render = RenderOf(v);
  return parent != 0 && Box_Kind(render, parent) == BOX_KIND_ELEMENT
             ? Box_GetRef(render, parent, ELEM_STYLE_SECOND)
             : 0;
}

// The element's (or, node 0, the document's) defaults as a new block.
int DefaultsBlock(WmlCardView* v, CellRef node, int32_t kind, int link_state, CellRef parent,
                  CellRef* block) {
  *block = 0;
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(v), block, parent, kLevel)) return 0;
  if (node == 0) {
    DocumentDefaults(&w);
  } else {
    if (!WriteDefaults(v, node, kind, link_state, &w)) {
      Css_EndDeclWrite(&w);
      Css_ReleaseBlock(block, DeclsOf(v));
      return 0;
    }
  }
  return Css_EndDeclWrite(&w);
}

}  // namespace

int Wml_ElementDefaultsBlock(WmlCardView* v, CellRef node, CellRef* block) {
  *block = 0;
  if (v == nullptr || node == 0) return 0;
  DomTree* tree = TreeOf(v);
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return 0;
  const CellRef parent_block = ParentBlockOf(v, Lay_FindAncestorRenderRecord(v, node));
  return DefaultsBlock(v, node, PresentedKind(tree, node), 0, parent_block, block);
}

int Wml_OpenElementBox(WmlCardView* v, CellRef node, CellRef block, CellRef* record) {
  *record = 0;
  const CellRef parent = Lay_FindAncestorRenderRecord(v, node);
  if (parent == 0) return 1;
  return Lay_OpenElementBox(RenderOf(v), parent, nullptr, node, block, record);
}

int Wml_LinkStyleRules(WmlCardView* v, CellRef node, const CssCascadeList** out) {
  *out = nullptr;
  const int32_t kind = node != 0 ? Wml_ElementKindOf(TreeOf(v), node) : -1;
  if (kind != WML_EL_A && kind != WML_EL_ANCHOR) return -5;
  if (StateOf(v)->page.parser == nullptr) return 0;
  const CssDocument document = {&kLinkAccess, nullptr, &kLinkNode, CS_UTF8};
  return Html_MatchDocumentRules(StateOf(v), &document, &kLinkNode, out);
}

CellRef Lay_GetRenderRecord(WmlCardView* v, CellRef node) {
  if (v == nullptr || node == 0) return 0;
  DomTree* tree = TreeOf(v);
  if (node == tree->store.root) return v->root_record;
  switch (Doc_NodeType(tree, node)->kind) {
    case DOM_KIND_ELEMENT:
      return RecordOfNode(tree, node);
    case DOM_KIND_TEXT:
      return TextRecordOf(v, node, Lay_FindAncestorRenderRecord(v, node));
    default:
      return 0;
  }
}

CellRef Lay_FindAncestorRenderRecord(WmlCardView* v, CellRef node) {
  if (v == nullptr || node == 0) return 0;
  DomTree* tree = TreeOf(v);
  for (CellRef n = Links(tree, node)->parent; n; n = Links(tree, n)->parent)
    if (CellRef r = Lay_GetRenderRecord(v, n)) return r;
  return 0;
}

CellRef Lay_GetNodeImageUse(WmlCardView* v, CellRef node) {
  if (v == nullptr || node == 0 || Doc_NodeType(TreeOf(v), node)->kind != DOM_KIND_ELEMENT)
    return 0;
  const auto found = v->image_uses.find(node);
  return found != v->image_uses.end() ? found->second : 0;
}

int Wml_ElementDefaults(LayoutBinding* binding, CellRef node, void*, void* style) {
  WmlCardView* v = ViewOf(binding);
  auto* w = static_cast<DeclWriter*>(style);
  if (v == nullptr || w == nullptr || node == 0) return 0;
  DomTree* tree = TreeOf(v);
  if (node == tree->store.root) {
    DocumentDefaults(w);
    return 1;
  }
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return 0;
  const uint32_t link = StateOf(v)->link_state;
  const int link_state = link == HTML_LINK_VISITED ? 4 : link == HTML_LINK_UNVISITED ? 2 : 0;
  return WriteDefaults(v, node, PresentedKind(tree, node), link_state, w) ? 1 : 0;
}

int Wml_AttachLinkRules(WmlCardView* v, CellRef element, const CssCascadeList* rules) {
  PageObject* page = PageOf(v);
  if (Page_FindChildRecord(page, element, 0, PNR_PSEUDO) != 0) return 1;
  const CellRef pair =
      Page_NewPseudoRecord(page, PNR_PSEUDO_EVENTS, reinterpret_cast<intptr_t>(rules));
  if (pair == 0) return 0;
  if (!Page_LinkRecord(page, element, pair)) {
    Page_ReleaseRecord(page, pair);
    return 0;
  }
  return 1;
}

namespace {

// ---- Task bindings: what a link, a soft key or a timer runs ----

struct TaskData {
  FrameRecord* frame;
  CellRef holder;
  int32_t trigger;
};

TaskData* DataOf(PageNodeRecord* record) {
  return reinterpret_cast<TaskData*>(reinterpret_cast<char*>(record) + sizeof(PageNodeRecord));
}

void TaskBindingActivate(PageObject* page, CellRef, PageNodeRecord* record, PageEvent* event) {
  const TaskData data = *DataOf(record);
  WmlCardView* v = Wml_CardViewOf(page->frame);
  if (v == nullptr || data.frame != page->frame) return;
  event->flags |= PEV_PREVENTED;
  if (data.trigger == WML_TRIGGER_PICK) {
    // A radio option picked: it is checked before the task stores the
    // group's selection.
    FormStore* store = Form_PageStore(page);
    const CellRef radio = store != nullptr ? Form_RecordOfNode(store, data.holder) : 0;
    if (radio != 0) Form_CheckRadio(store, radio);
  }
  WmlTask task;
  Wml_FindTask(TreeOf(v), data.holder, data.trigger, &task);
  Wml_RunTask(v, &task);
}

// A binding of the holder's task to its page record, listening to `event`.
int BindTask(WmlCardView* v, CellRef holder, CellRef render, int32_t trigger, int32_t event) {
  if (render == 0) return 1;
  PageObject* page = PageOf(v);
  const CellRef element = Page_GetNodeRecord(RenderOf(v), render, intptr_t(holder));
  if (element == 0) return 0;
  const CellRef record = Page_NewCallbackRecord(
      page, event, 0, reinterpret_cast<intptr_t>(&TaskBindingActivate), nullptr,
      int32_t(2 * sizeof(intptr_t) + sizeof(TaskData)));
  if (record == 0) return 0;
  *DataOf(Page_NodeRecordAt(page, record)) = TaskData{v->frame, holder, trigger};
  return Page_LinkRecord(page, element, record);
}

// ---- Picks: options that carry a task ----

// Whether an option carries an onpick task: a non-empty onpick, or a first
// inner onevent of type "onpick".
bool HasPickTask(DomTree* tree, CellRef option) {
  std::string text;
  if (Attr(tree, option, WML_ATTR_ONPICK, &text) && !text.empty()) return true;
  for (CellRef c = Links(tree, option)->first_child; c; c = Links(tree, c)->next) {
    if (KindOf(tree, c) != WML_EL_ONEVENT) continue;
    return Attr(tree, c, WML_ATTR_TYPE, &text) && text == "onpick";
  }
  return false;
}

// The selection watch of a select whose options carry tasks: the options
// with their last selected states.
struct PickWatch {
  FrameRecord* frame;
  CellRef select;
  int32_t multiple;
  int32_t count;
};
struct PickState {
  CellRef option;
  intptr_t selected;
};
PickWatch* WatchOf(PageNodeRecord* record) {
  return reinterpret_cast<PickWatch*>(reinterpret_cast<char*>(record) + sizeof(PageNodeRecord));
}
PickState* StatesOf(PickWatch* watch) { return reinterpret_cast<PickState*>(watch + 1); }

// The selection changed: the first option now selected (single choice),
// or whose state differs from the one recorded (multiple choice), runs
// its task; the states are brought up to date as far as the scan went.
void OnSelectionChanged(PageObject* page, CellRef, PageNodeRecord* record, PageEvent* event) {
  PickWatch* watch = WatchOf(record);
  WmlCardView* v = Wml_CardViewOf(page->frame);
  FormStore* store = Form_PageStore(page);
  if (v == nullptr || store == nullptr || watch->frame != page->frame) return;
  event->flags |= PEV_PREVENTED;
  CellRef picked = 0;
  PickState* states = StatesOf(watch);
  for (int32_t i = 0; i < watch->count && picked == 0; ++i) {
    const CellRef option = Form_RecordOfNode(store, states[i].option);
    int on = 0;
    if (option == 0 || Form_GetSelected(store, option, &on, FORM_SET_CURRENT) != 0) continue;
    const bool differs = (on != 0) != (states[i].selected != 0);
    states[i].selected = on;
    if (watch->multiple ? differs : on != 0) picked = states[i].option;
  }
  if (picked == 0) return;
  // The record may move once the task allocates: nothing of it is read
  // after this.
  WmlTask task;
  Wml_FindTask(TreeOf(v), picked, WML_TRIGGER_PICK, &task);
  Wml_RunTask(v, &task);
}

}  // namespace

int Wml_WatchPicks(WmlCardView* v, CellRef select, const CellRef* options, int32_t count,
                   int multiple) {
  if (count <= 0) return 1;
  PageObject* page = PageOf(v);
  FormStore* store = Form_PageStore(page);
  const CellRef render = RecordOfNode(TreeOf(v), select);
  if (render == 0 || store == nullptr) return 1;
  const CellRef element = Page_GetNodeRecord(RenderOf(v), render, intptr_t(select));
  if (element == 0) return 0;
  const int64_t bytes = int64_t(2 * sizeof(intptr_t) + sizeof(PickWatch)) +
                        int64_t(count) * int64_t(sizeof(PickState));
  if (bytes > (1 << 20)) return 0;
  const CellRef record =
      Page_NewCallbackRecord(page, PEV_CHANGE, 0, reinterpret_cast<intptr_t>(&OnSelectionChanged),
                             nullptr, int32_t(bytes));
  if (record == 0) return 0;
  PickWatch* watch = WatchOf(Page_NodeRecordAt(page, record));
  *watch = PickWatch{v->frame, select, multiple ? 1 : 0, count};
  for (int32_t i = 0; i < count; ++i) {
    const CellRef option = Form_RecordOfNode(store, options[i]);
    int on = 0;
    if (option != 0) Form_GetSelected(store, option, &on, FORM_SET_CURRENT);
    StatesOf(watch)[i] = PickState{options[i], on};
  }
  return Page_LinkRecord(page, element, record);
}

namespace {

// ---- Box building ----

// A link's target: its go task's href resolved, without the fragment.
StrAtom LinkTarget(WmlCardView* v, CellRef node) {
  DomTree* tree = TreeOf(v);
  WmlTask task;
  Wml_FindTask(tree, node, WML_TRIGGER_LINK, &task);
  if (task.type != WML_TASK_GO) return nullptr;
  std::string href;
  if (!Attr(tree, task.element, WML_ATTR_HREF, &href)) return nullptr;
  StrAtom url = nullptr, bare = nullptr;
  int32_t url_charset = -1;
  const HtmlPageContext& page = StateOf(v)->page;
  if (Doc_ResolveUrlText(page.base_url, href.data(), int32_t(href.size()), CharsetOf(v),
                         CharsetOf(v), page.schemes, &url, &url_charset) != 0 ||
      url == nullptr)
    return nullptr;
  if (Url_StripFragment(url, &bare) != 0 || bare == nullptr) return url;
  Str_AtomRelease(url);
  return bare;
}

int BuildLink(WmlCardView* v, CellRef node, int32_t kind, CellRef parent, CellRef parent_block,
              CellRef* record) {
  StrAtom target = LinkTarget(v, node);
  const bool visited = target != nullptr && Frm_IsVisited(v->frame, target);
  if (target != nullptr) Str_AtomRelease(target);
  const int link_state = target == nullptr ? 0 : visited ? 4 : 2;
  CellRef block = 0;
  if (!DefaultsBlock(v, node, kind, link_state, parent_block, &block)) return 0;
  RenderTree* tree = RenderOf(v);
  // A link keeps its inline boxes: focus highlights it without its lines
  // being formatted again.
  int ok = target != nullptr ? Lay_OpenLinkElementBox(tree, parent, nullptr, node, block, record)
                             : Wml_OpenElementBox(v, node, block, record);
  Css_ReleaseBlock(&block, DeclsOf(v));
  if (!ok || target == nullptr || *record == 0) return ok;
  const CellRef element = Page_GetNodeRecord(tree, *record, intptr_t(node));
  if (element == 0) return 0;
  // The page's `a` rules go with the link, so a focused link is styled
  // again in its new state.
  const CssCascadeList* rules = nullptr;
  if (Wml_LinkStyleRules(v, node, &rules) == -6 || !Wml_AttachLinkRules(v, element, rules))
    return 0;
  Page_ElementAt(PageOf(v), element)->flags |=
      PEL_LINK | (visited ? PEL_STATE_VISITED : PEL_STATE_LINK);
  std::string key;
  if (Attr(TreeOf(v), node, WML_ATTR_ACCESSKEY, &key) && !key.empty())
    Page_ElementAt(PageOf(v), element)->shortcut = intptr_t(uint8_t(key[0]));
  return BindTask(v, node, *record, WML_TRIGGER_LINK, PEV_CLICK);
}

// ---- Controls ----

// An input's attributes as written, held while its description is used.
struct InputAttributes {
  std::string text[9];
  WmlInputAttrs attrs{};
};

void ReadInput(DomTree* tree, CellRef node, InputAttributes* a) {
  static const int32_t kKinds[9] = {WML_ATTR_TYPE,     WML_ATTR_NAME,     WML_ATTR_VALUE,
                                    WML_ATTR_SIZE,     WML_ATTR_MAXLENGTH, WML_ATTR_TABINDEX,
                                    WML_ATTR_ACCESSKEY, WML_ATTR_FORMAT,   WML_ATTR_EMPTYOK};
  FormText* fields[9] = {&a->attrs.type,     &a->attrs.name,     &a->attrs.value,
                         &a->attrs.size,     &a->attrs.maxlength, &a->attrs.tabindex,
                         &a->attrs.accesskey, &a->attrs.format,   &a->attrs.emptyok};
  for (int i = 0; i < 9; ++i)
    *fields[i] = Attr(tree, node, kKinds[i], &a->text[i])
                     ? FormText{a->text[i].data(), int32_t(a->text[i].size())}
                     : FormText{};
}

FormStore* ControlStore(WmlCardView* v) {
  FormStore* store = Form_PageStore(PageOf(v));
  if (store != nullptr && store->charset != CharsetOf(v)) {
    // Records made now are held in the deck's charset.
    store->charset = CharsetOf(v);
    Form_Form(store, store->default_form)->charset = store->charset;
  }
  return store;
}

// The control record of an element: made and linked once, updated when
// the element is boxed again. 0 out of memory.
CellRef ControlRecord(FormStore* store, CellRef node, const ControlDesc* desc) {
  CellRef control = Form_RecordOfNode(store, node);
  if (control != 0) {
    Form_UpdateControlFromDesc(store, desc, control);
    return control;
  }
  control = Form_CreateControl(store, desc);
  if (control == 0) return 0;
  if (!Form_InsertControl(store, control, desc, 1) || !Form_BindNode(store, node, control)) {
    Form_DetachControl(store, control);
    return 0;
  }
  return control;
}

StrBuf CurrentInputText(void* context, CellRef control);
void PostFormatMessage(void* context, const char* format, int32_t format_length, const char* text,
                       int32_t length);
void PostRequiredError(void* context, int32_t kind, int32_t code);

// The change check of an input: when its text changed, it is checked
// against its format and a violation reported to the user at once.
struct ChangeCheck {
  FrameRecord* frame;
  CellRef node;
};

void CheckChangedInput(PageObject* page, CellRef, PageNodeRecord* record, PageEvent*) {
  const ChangeCheck check =
      *reinterpret_cast<ChangeCheck*>(reinterpret_cast<char*>(record) + sizeof(PageNodeRecord));
  WmlCardView* v = Wml_CardViewOf(page->frame);
  FormStore* store = Form_PageStore(page);
  if (v == nullptr || store == nullptr || check.frame != page->frame) return;
  const CellRef control = Form_RecordOfNode(store, check.node);
  if (control == 0) return;
  InputAttributes a;
  ReadInput(TreeOf(v), check.node, &a);
  ControlDesc desc;
  Wml_InputDesc(&a.attrs, intptr_t(check.node), CharsetOf(v), &desc);
  const LayWmlInputHost host = {v, CurrentInputText, PostFormatMessage, PostRequiredError};
  StrBuf text = nullptr;
  Wml_ValidateInput(&host, &desc, control, 0, &text);
  if (text != nullptr) Mem_FreeBuffer(text);
}

// Links the change check under the input's page record: 1, or 0 out of
// memory.
int AddChangeCheck(WmlCardView* v, CellRef node, CellRef render) {
  PageObject* page = PageOf(v);
  const CellRef element = Page_GetNodeRecord(RenderOf(v), render, intptr_t(node));
  if (element == 0) return 0;
  const CellRef record = Page_NewCallbackRecord(
      page, PEV_CHANGE, 0, reinterpret_cast<intptr_t>(&CheckChangedInput), nullptr,
      int32_t(2 * sizeof(intptr_t) + sizeof(ChangeCheck)));
  if (record == 0) return 0;
  *reinterpret_cast<ChangeCheck*>(reinterpret_cast<char*>(Page_NodeRecordAt(page, record)) +
                                  sizeof(PageNodeRecord)) = ChangeCheck{v->frame, node};
  return Page_LinkRecord(page, element, record);
}

// The state record of a control's page record, without style rules of
// its own: focus and blur restyle the control. 1, or 0 out of memory.
int ControlStates(WmlCardView* v, CellRef node, CellRef render) {
  const CellRef element = Page_GetNodeRecord(RenderOf(v), render, intptr_t(node));
  return element != 0 && Wml_AttachLinkRules(v, element, nullptr);
}

// A WML input: a text or password control, made once per element, that
// starts with its variable's value (else its value attribute) when that
// fits its format. 0 out of memory.
int BuildInput(WmlCardView* v, CellRef node, CellRef parent, CellRef block, CellRef* record) {
  FormStore* store = ControlStore(v);
  InputAttributes a;
  ReadInput(TreeOf(v), node, &a);
  ControlDesc desc;
  Wml_InputDesc(&a.attrs, intptr_t(node), CharsetOf(v), &desc);
  CellRef control = 0;
  if (store != nullptr && (control = ControlRecord(store, node, &desc)) == 0) return 0;
  if (!Lay_BoxFormControl(RenderOf(v), parent, nullptr, block, &desc, control, record)) return 0;
  if (control == 0) return 1;
  if (*record != 0 && !Form_BindElement(store, *record, control, 0)) return 0;
  LayWmlServices services{};
  Wml_FillLayServices(&services, v->frame);
  if (StrBuf text = Wml_InitialInputValue(&services, &desc)) {
    const int ok = Lay_SetControlText(RenderOf(v), static_cast<const char*>(Mem_LockBuffer(text)),
                                      Str_BufLength(text), control, 1);
    Mem_UnlockBuffer(text);
    Mem_FreeBuffer(text);
    if (!ok) return 0;
  }
  try {
    v->inputs.push_back(node);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return *record == 0 || (ControlStates(v, node, *record) && AddChangeCheck(v, node, *record));
}

// The options of a select in document order (through option groups).
std::vector<CellRef> OptionsOf(DomTree* tree, CellRef select) {
  std::vector<CellRef> options;
  std::vector<CellRef> pending;
  for (CellRef c = Links(tree, select)->first_child; c; c = Links(tree, c)->next)
    pending.insert(pending.begin(), c);
  while (!pending.empty()) {
    const CellRef n = pending.back();
    pending.pop_back();
    const int32_t kind = KindOf(tree, n);
    if (kind == WML_EL_OPTION) {
      options.push_back(n);
    } else if (kind == WML_EL_OPTGROUP) {
      std::vector<CellRef> inner;
      for (CellRef c = Links(tree, n)->first_child; c; c = Links(tree, c)->next) inner.push_back(c);
      pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
  }
  return options;
}

// The text of an option: its direct text children, joined.
std::string OptionText(DomTree* tree, CellRef option) {
  std::string text;
  for (CellRef c = Links(tree, option)->first_child; c; c = Links(tree, c)->next) {
    if (Doc_NodeType(tree, c)->kind != DOM_KIND_TEXT) continue;
    const auto* payload = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, c));
    text.append(Doc_TextBase(tree) + payload->offset, size_t(payload->length));
  }
  return text;
}

// A WML select (not a radio group): a select control with a record per
// option, its initial selection taken from its variables and attributes.
// 0 out of memory.
int BuildSelectIn(WmlCardView* v, CellRef node, CellRef parent, CellRef block, CellRef* record) {
  DomTree* tree = TreeOf(v);
  FormStore* store = ControlStore(v);
  std::string name, tabindex, multiple, iname, ivalue, value;
  const bool has_name = Attr(tree, node, WML_ATTR_NAME, &name);
  ControlDesc desc;
  Page_InitControlDesc(&desc, FORM_KIND_SELECT, intptr_t(node));
  desc.charset = CharsetOf(v);
  if (has_name) desc.name = FormText{name.data(), int32_t(name.size())};
  bool percent = false;
  if (Attr(tree, node, WML_ATTR_TABINDEX, &tabindex) && Number(tabindex, &percent) > 0)
    desc.tab_index = Number(tabindex, &percent);
  desc.multiple = Attr(tree, node, WML_ATTR_MULTIPLE, &multiple) && multiple == "true";
  CellRef control = 0;
  if (store != nullptr && (control = ControlRecord(store, node, &desc)) == 0) return 0;
  if (!Lay_BoxFormControl(RenderOf(v), parent, nullptr, block, &desc, control, record)) return 0;
  if (control == 0) return 1;
  if (*record != 0 &&
      (!Form_BindElement(store, *record, control, 0) || !ControlStates(v, node, *record)))
    return 0;
  const std::vector<CellRef> options = OptionsOf(tree, node);
  std::vector<CellRef> records(options.size());
  std::vector<std::string> values(options.size());
  std::vector<FormText> value_texts(options.size());
  // Each option group gets its record before its options, which join it;
  // groups nest as the deck nests them.
  std::map<CellRef, CellRef> groups;  // optgroup element -> its record
  auto group_of = [&](CellRef option) -> CellRef {
    const CellRef parent = Links(tree, option)->parent;
    const auto found = groups.find(parent);
    return found != groups.end() ? found->second : 0;
  };
  std::vector<CellRef> pending;
  for (CellRef c = Links(tree, node)->first_child; c; c = Links(tree, c)->next)
    pending.insert(pending.begin(), c);
  while (!pending.empty()) {
    const CellRef n = pending.back();
    pending.pop_back();
    if (KindOf(tree, n) != WML_EL_OPTGROUP) continue;
    std::vector<CellRef> inner;
    for (CellRef c = Links(tree, n)->first_child; c; c = Links(tree, c)->next) inner.push_back(c);
    pending.insert(pending.end(), inner.rbegin(), inner.rend());
    CellRef group = Form_RecordOfNode(store, n);
    if (group == 0) {
      ControlDesc gd;
      Page_InitControlDesc(&gd, FORM_KIND_GROUP, intptr_t(n));
      gd.charset = CharsetOf(v);
      std::string title;
      Attr(tree, n, WML_ATTR_TITLE, &title);
      gd.label = FormText{title.data(), int32_t(title.size())};
      gd.select = control;
      gd.group = group_of(n);
      gd.form = Form_ParentForm(store, control);
      group = Form_CreateOptionGroup(store, &gd);
      if (group == 0 || !Form_BindNode(store, n, group) ||
          !Lay_InsertOptionGroup(RenderOf(v), &gd, 0, group, 1))
        return 0;
    }
    groups[n] = group;
  }
  for (size_t i = 0; i < options.size(); ++i) {
    const bool has_value = Attr(tree, options[i], WML_ATTR_VALUE, &values[i]);
    value_texts[i] = has_value ? FormText{values[i].data(), int32_t(values[i].size())} : FormText{};
    records[i] = Form_RecordOfNode(store, options[i]);
    if (records[i] != 0) continue;
    ControlDesc od;
    Page_InitControlDesc(&od, FORM_KIND_OPTION, intptr_t(options[i]));
    od.charset = CharsetOf(v);
    od.value = value_texts[i];
    const std::string text = OptionText(tree, options[i]);
    od.option_text = FormText{text.data(), int32_t(text.size())};
    od.select = control;
    od.group = group_of(options[i]);
    od.form = Form_ParentForm(store, control);
    records[i] = Form_CreateOption(store, &od);
    if (records[i] == 0 || !Form_BindNode(store, options[i], records[i]) ||
        !Lay_InsertOption(RenderOf(v), &od, 0, records[i], 1))
      return 0;
  }
  if (Form_MeasureControl(store, control)) Form_InvalidateControlBox(store, control);
  Form_Control(store, control)->flags |= FORM_CTRL_COMPLETE;
  WmlSelectAttrs attrs{};
  auto text_of = [](bool present, const std::string& s) {
    return present ? FormText{s.data(), int32_t(s.size())} : FormText{};
  };
  attrs.iname = text_of(Attr(tree, node, WML_ATTR_INAME, &iname), iname);
  attrs.ivalue = text_of(Attr(tree, node, WML_ATTR_IVALUE, &ivalue), ivalue);
  attrs.name = text_of(has_name, name);
  attrs.value = text_of(Attr(tree, node, WML_ATTR_VALUE, &value), value);
  attrs.multiple = desc.multiple;
  std::vector<uint8_t> selected(options.size());
  LayWmlServices services{};
  Wml_FillLayServices(&services, v->frame);
  Wml_InitialSelection(&services, &attrs, value_texts.data(), int32_t(options.size()),
                       selected.data());
  for (size_t i = 0; i < options.size(); ++i) {
    if (!selected[i]) continue;
    Form_SetSelected(store, records[i], 1, FORM_SET_CURRENT | FORM_SET_DEFAULT | FORM_SET_PUSH);
    if (!desc.multiple) break;
  }
  for (CellRef option : records) Form_SaveChangeBaseline(store, option);
  Form_SaveChangeBaseline(store, control);
  v->selects.push_back(node);
  std::vector<CellRef> picks;
  for (CellRef option : options)
    if (HasPickTask(tree, option)) picks.push_back(option);
  SetRecordOfNode(tree, node, *record);
  return Wml_WatchPicks(v, node, picks.data(), int32_t(picks.size()), desc.multiple);
}

// The counter lives with the window's WML context, so it runs on from one
// document of the frame to the next.
uint32_t* RadioCounter(void* context) {
  WmlContext* wml = ContextOf(static_cast<WmlCardView*>(context));
  return wml != nullptr ? &wml->radio_counter : nullptr;
}

// A radio group (a select of type "radio"): the group boxed as an element,
// then per option a radio button of the group's own name with the option's
// value, its text and a line break; the option the variables and
// attributes select is checked. 0 out of memory.
int BuildRadioGroupIn(WmlCardView* v, CellRef node, CellRef block, CellRef* record) {
  DomTree* tree = TreeOf(v);
  RenderTree* render = RenderOf(v);
  FormStore* store = ControlStore(v);
  if (!Wml_OpenElementBox(v, node, block, record) || *record == 0) return 0;
  LayWmlServices services{};
  Wml_FillLayServices(&services, v->frame);
  LayWmlServices counting = services;
  counting.context = v;
  counting.radio_counter = RadioCounter;
  char group[WML_RADIO_NAME_SIZE];
  const int32_t group_length = Wml_NextRadioGroupName(&counting, group);
  const std::vector<CellRef> options = OptionsOf(tree, node);
  std::vector<CellRef> radios(options.size());
  std::vector<std::string> values(options.size());
  std::vector<FormText> value_texts(options.size());
  const CellRef element_block = Box_GetRef(render, *record, ELEM_STYLE_SECOND);
  for (size_t i = 0; i < options.size(); ++i) {
    const bool has_value = Attr(tree, options[i], WML_ATTR_VALUE, &values[i]);
    value_texts[i] = has_value ? FormText{values[i].data(), int32_t(values[i].size())} : FormText{};
    const std::string text = OptionText(tree, options[i]);
    ControlDesc desc;
    Page_InitControlDesc(&desc, FORM_KIND_RADIO, intptr_t(options[i]));
    desc.charset = CharsetOf(v);
    desc.name = FormText{group, group_length};
    desc.value = value_texts[i];
    desc.label = FormText{text.data(), int32_t(text.size())};
    CellRef option_block = 0;
    if (!DefaultsBlock(v, options[i], WML_EL_RADIOOPT, 0, element_block, &option_block)) return 0;
    if (store != nullptr && (radios[i] = ControlRecord(store, options[i], &desc)) == 0) {
      Css_ReleaseBlock(&option_block, DeclsOf(v));
      return 0;
    }
    CellRef radio = 0;
    int ok = Lay_BoxFormControl(render, *record, nullptr, option_block, &desc, radios[i], &radio);
    Css_ReleaseBlock(&option_block, DeclsOf(v));
    if (!ok || (store != nullptr && radios[i] != 0 && radio != 0 &&
                !Form_BindElement(store, radio, radios[i], 0)))
      return 0;
    if (radio != 0 && HasPickTask(tree, options[i]) &&
        !BindTask(v, options[i], radio, WML_TRIGGER_PICK, PEV_CLICK))
      return 0;
    for (CellRef c = Links(tree, options[i])->first_child; c; c = Links(tree, c)->next) {
      if (Doc_NodeType(tree, c)->kind != DOM_KIND_TEXT) continue;
      const auto* payload = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, c));
      CellRef run = 0;
      if (!Lay_AddTextRun(render, *record, nullptr, payload->offset, payload->length, &run))
        return 0;
    }
    CellRef line_break = 0;
    if (!Lay_AddLineBreakBox(render, *record, nullptr, CSS_KW_NONE, &line_break)) return 0;
  }
  if (store != nullptr) {
    std::string iname, ivalue, name, value;
    auto text_of = [](bool present, const std::string& t) {
      return present ? FormText{t.data(), int32_t(t.size())} : FormText{};
    };
    WmlSelectAttrs attrs{};
    attrs.iname = text_of(Attr(tree, node, WML_ATTR_INAME, &iname), iname);
    attrs.ivalue = text_of(Attr(tree, node, WML_ATTR_IVALUE, &ivalue), ivalue);
    attrs.name = text_of(Attr(tree, node, WML_ATTR_NAME, &name), name);
    attrs.value = text_of(Attr(tree, node, WML_ATTR_VALUE, &value), value);
    std::vector<uint8_t> selected(options.size());
    Wml_InitialSelection(&services, &attrs, value_texts.data(), int32_t(options.size()),
                         selected.data());
    for (size_t i = 0; i < options.size(); ++i)
      if (selected[i] && radios[i] != 0) {
        Form_CheckRadio(store, radios[i]);
        break;
      }
    for (CellRef radio : radios)
      if (radio != 0) Form_SaveChangeBaseline(store, radio);
  }
  v->selects.push_back(node);
  return 1;
}

int BuildRadioGroup(WmlCardView* v, CellRef node, CellRef block, CellRef* record) {
  try {
    return BuildRadioGroupIn(v, node, block, record);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int BuildSelect(WmlCardView* v, CellRef node, CellRef parent, CellRef block, CellRef* record) {
  try {
    return BuildSelectIn(v, node, parent, block, record);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Stores each select's selection into its variables. 1, or 0 out of memory.
int CommitSelects(WmlCardView* v) {
  FormStore* store = Form_PageStore(PageOf(v));
  WmlContext* context = ContextOf(v);
  if (store == nullptr || context == nullptr) return 1;
  try {
    for (CellRef select : v->selects) {
      const std::vector<CellRef> options = OptionsOf(TreeOf(v), select);
      std::vector<int32_t> selected;
      for (size_t i = 0; i < options.size(); ++i) {
        const CellRef option = Form_RecordOfNode(store, options[i]);
        if (option == 0) continue;
        int on = 0;
        const bool radio = Form_Control(store, option)->kind == FORM_KIND_RADIO;
        const int read = radio ? Form_GetChecked(store, option, &on, FORM_SET_CURRENT)
                               : Form_GetSelected(store, option, &on, FORM_SET_CURRENT);
        if (read == 0 && on) selected.push_back(int32_t(i + 1));
      }
      if (!Wml_StoreSelectVars(context, TreeOf(v), select, selected)) return 0;
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// What checking an input asks of the page: its text and the two reports.
StrBuf CurrentInputText(void* context, CellRef control) {
  auto* v = static_cast<WmlCardView*>(context);
  FormStore* store = Form_PageStore(PageOf(v));
  FormValue value{};
  if (store == nullptr || !Form_GetControlValue(store, control, &value, 0) ||
      value.selector != FORM_VALUE_TEXT)
    return nullptr;
  auto text = reinterpret_cast<StrBuf>(value.words[0]);
  value.words[0] = 0;
  Form_ClearValue(&value, 0);
  return text;
}
void PostFormatMessage(void* context, const char* format, int32_t format_length, const char* text,
                       int32_t length) {
  auto* v = static_cast<WmlCardView*>(context);
  const std::string first(format, size_t(format_length)), second(text, size_t(length));
  Eng_PostFormControlMessage(v->engine, v->frame, first.c_str(), second.c_str());
}
void PostRequiredError(void* context, int32_t kind, int32_t code) {
  auto* v = static_cast<WmlCardView*>(context);
  Eng_PostInputError(v->engine, kind, v->frame, 0, nullptr, code);
}

// Stores the card's input texts into their variables, validated by the
// WML_VALIDATE_* flags (an input off its format is left out). 1 when
// every input was stored.
int CommitInputs(WmlCardView* v, uint32_t validate) {
  FormStore* store = Form_PageStore(PageOf(v));
  if (store == nullptr || v->inputs.empty()) return 1;
  try {
    std::vector<InputAttributes> attributes(v->inputs.size());
    std::vector<ControlDesc> descs(v->inputs.size());
    std::vector<WmlCardInput> inputs;
    for (size_t i = 0; i < v->inputs.size(); ++i) {
      const CellRef control = Form_RecordOfNode(store, v->inputs[i]);
      if (control == 0) continue;
      ReadInput(TreeOf(v), v->inputs[i], &attributes[i]);
      Wml_InputDesc(&attributes[i].attrs, intptr_t(v->inputs[i]), CharsetOf(v), &descs[i]);
      inputs.push_back(WmlCardInput{&descs[i], control});
    }
    LayWmlServices services{};
    Wml_FillLayServices(&services, v->frame);
    const LayWmlInputHost host = {v, CurrentInputText, PostFormatMessage, PostRequiredError};
    return Wml_CommitControls(&services, &host, inputs.data(), int32_t(inputs.size()), validate);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int BuildText(WmlCardView* v, CellRef node) {
  DomTree* tree = TreeOf(v);
  const CellRef parent = Lay_FindAncestorRenderRecord(v, node);
  if (parent == 0) return 1;
  const DomNodeType* type = Doc_NodeType(tree, node);
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
  CellRef record = 0;
  if (type->subkind == DOM_TEXT_NBSP)
    return Lay_AddNoBreakSpaceRun(RenderOf(v), parent, nullptr, text->offset, text->length,
                                  &record);
  if (type->subkind == DOM_TEXT_SOFT_HYPHEN)
    return Lay_AddSoftHyphenRun(RenderOf(v), parent, nullptr, text->offset, text->length,
                                &record);
  return Lay_AddTextRun(RenderOf(v), parent, nullptr, text->offset, text->length, &record);
}

}  // namespace

int Wml_BoxTable(WmlCardView* v, CellRef node, CellRef parent, CellRef block, CellRef* record) {
  // A table whose columns cannot be read is not boxed, which fails the card.
  if (!Wml_PrepareTable(TreeOf(v), Wml_Vocabulary(&v->engine->vocabularies), node)) return 0;
  const TableAttributes attributes = {CSS_CODE_VALUE, 0, 0};  // spacing, padding, border
  return Lay_OpenTableBox(RenderOf(v), parent, nullptr, block, &attributes, record);
}

int Wml_BoxRowGroup(WmlCardView* v, CellRef parent, CellRef block, CellRef* record) {
  constexpr int32_t kBodySection = 3;
  return Lay_OpenTableRowGroupBox(RenderOf(v), parent, nullptr, block, kBodySection, record);
}

int Wml_BoxCaption(WmlCardView* v, CellRef parent, CellRef block, CellRef* record) {
  return Lay_OpenTableCaptionBox(RenderOf(v), parent, nullptr, block, record);
}

int Wml_BoxRow(WmlCardView* v, CellRef parent, CellRef block, CellRef* record) {
  return Lay_OpenTableRowBox(RenderOf(v), parent, nullptr, block, record);
}

int Wml_BoxCell(WmlCardView* v, CellRef parent, CellRef block, CellRef* record) {
  const TablePartAttributes attributes = {1, 1, 0};  // row span, column span, no-wrap
  return Lay_OpenTableCellBox(RenderOf(v), parent, nullptr, block, &attributes, record);
}

namespace {

// Opens an element's boxes: *record is the record its children go into and
// that closes after them (0 none), *enter whether its children are built.
int BuildElement(WmlCardView* v, CellRef node, CellRef* out_record, bool* enter) {
  DomTree* tree = TreeOf(v);
  RenderTree* render = RenderOf(v);
  const int32_t kind = KindOf(tree, node);

  if (kind == WML_EL_HEAD || (kind == WML_EL_CARD && node != v->card)) return 1;
  const CellRef parent = Lay_FindAncestorRenderRecord(v, node);
  if (parent == 0) return 1;
  const CellRef parent_block = ParentBlockOf(v, parent);
  CellRef record = 0;
  int ok = 1;
  if (kind == WML_EL_A || kind == WML_EL_ANCHOR) {
    ok = BuildLink(v, node, kind, parent, parent_block, &record);
  } else {
    CellRef block = 0;
    if (!Wml_ElementDefaultsBlock(v, node, &block)) return 0;
    switch (PresentedKind(tree, node)) {
      case WML_EL_BR:
        ok = Lay_AddLineBreakBox(render, parent, nullptr, CSS_KW_NONE, &record);
        record = 0;  // no element record to close
        break;
      case WML_EL_CARD: {
        std::string title;
        if (Attr(tree, node, WML_ATTR_TITLE, &title))
          Frm_SetTitle(v->frame, title.data(), int32_t(title.size()), CharsetOf(v));
        ok = Wml_OpenElementBox(v, node, block, &record);
        break;
      }
      case WML_EL_IMG: {
        // Only an image with its use is boxed (every card image gets one
        // when the card's images are requested).
        if (const CellRef use = Lay_GetNodeImageUse(v, node))
          ok = Lay_AddImageBox(render, parent, nullptr, block, use, &record);
        break;
      }
      case WML_EL_TABLE:
        ok = Wml_BoxTable(v, node, parent, block, &record);
        break;
      case WML_EL_TBODY:
        ok = Wml_BoxRowGroup(v, parent, block, &record);
        break;
      case WML_EL_CAPTION:
        ok = Wml_BoxCaption(v, parent, block, &record);
        break;
      case WML_EL_TR:
        ok = Wml_BoxRow(v, parent, block, &record);
        break;
      case WML_EL_INPUT:
        ok = BuildInput(v, node, parent, block, &record);
        break;
      case WML_EL_SELECT:
        ok = BuildSelect(v, node, parent, block, &record);
        break;
      case WML_EL_RADIOSEL:
        ok = BuildRadioGroup(v, node, block, &record);
        break;
      case WML_EL_TD:
        ok = Wml_BoxCell(v, parent, block, &record);
        break;
      default:
        ok = Wml_OpenElementBox(v, node, block, &record);
        break;
    }
    Css_ReleaseBlock(&block, DeclsOf(v));
  }
  if (!ok) return 0;
  if (record != 0) SetRecordOfNode(tree, node, record);
  *out_record = record;
  // Selections are not boxed yet: their options show nothing.
  *enter = kind != WML_EL_SELECT && kind != WML_EL_RADIOSEL;
  return 1;
}

int CloseElement(WmlCardView* v, CellRef record) {
  RenderTree* render = RenderOf(v);
  if (record != 0 && Box_Kind(render, record) == BOX_KIND_ELEMENT)
    return Lay_CloseElementBox(render, nullptr, record);
  return 1;
}

// The boxes of everything below `root`, in document order: each element's
// record closes once its children are built. A loop with a stack of the
// open records, not a recursion: a deck may nest its elements far deeper
// than the machine stack goes. 0 out of memory.
int BuildChildrenIn(WmlCardView* v, CellRef root) {
  DomTree* tree = TreeOf(v);
  std::vector<CellRef> open;  // the records of the entered elements, outermost first
  CellRef at = Links(tree, root)->first_child;
  while (at != 0) {
    const uint32_t kind = Doc_NodeType(tree, at)->kind;
    CellRef record = 0;
    bool enter = false;
    if (kind == DOM_KIND_TEXT && !BuildText(v, at)) return 0;
    if (kind == DOM_KIND_ELEMENT && !BuildElement(v, at, &record, &enter)) return 0;
    if (enter && Links(tree, at)->first_child != 0) {
      open.push_back(record);
      at = Links(tree, at)->first_child;
      continue;
    }
    if (!CloseElement(v, record)) return 0;
    // Leave every element whose last child this was.
    while (at != root && Links(tree, at)->next == 0) {
      at = Links(tree, at)->parent;
      if (at == root) break;
      const CellRef closing = open.back();
      open.pop_back();
      if (!CloseElement(v, closing)) return 0;
    }
    at = at == root ? 0 : Links(tree, at)->next;
  }
  return 1;
}

int BuildChildren(WmlCardView* v, CellRef root) {
  try {
    return BuildChildrenIn(v, root);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int BuildCardBoxes(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  RenderTree* render = RenderOf(v);
  v->white_space = CSS_KW_NORMAL;
  CellRef block = 0;
  if (!DefaultsBlock(v, 0, 0, 0, 0, &block)) return 0;
  if (Viewport* vp = Frm_GetViewport(v->frame)) Page_UpdateScrollBars(vp);
  // What is inserted marks its layer for the next format.
  render->flags |= RT_MARK_INSERTS;
  v->root_record = Box_BuildRoot(render, block);
  Css_ReleaseBlock(&block, DeclsOf(v));
  const int ok = v->root_record != 0 && BuildChildren(v, tree->store.root);
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  return ok;
}

// ---- Soft keys, timers, events ----

FrameDrawState* DrawOf(WmlCardView* v) { return &v->frame->draw; }

int InstallSoftKeys(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  Frm_RemoveSoftKeys(DrawOf(v));
  const std::vector<WmlSoftKey> keys =
      Wml_CollectSoftKeys(tree, v->card, Wml_FindTemplate(tree));
  for (const WmlSoftKey& key : keys) {
    const CellRef render = RecordOfNode(tree, key.holder);
    if (render == 0) continue;
    if (!BindTask(v, key.holder, render, WML_TRIGGER_SOFT_KEY, PEV_WML_ACTION)) return 0;
    // A host that takes no more keys ends the offer; the card stays usable.
    if (!Frm_AddSoftKey(DrawOf(v), reinterpret_cast<const uint8_t*>(key.label.data()),
                        int32_t(key.label.size()), CharsetOf(v), key.type_code, key.optional,
                        intptr_t(render)))
      break;
  }
  return 1;
}

std::string Decimal(int32_t n) { return std::to_string(n); }

void StoreTimerRemainder(WmlCardView* v) {
  if (v->timer == 0 || v->timer_element == 0 || ContextOf(v) == nullptr) return;
  std::string name;
  if (!Attr(TreeOf(v), v->timer_element, WML_ATTR_NAME, &name) || name.empty()) return;
  const int32_t left = int32_t(v->timer_due - Port_GetEngineTicks());
  const std::string text = Decimal((left > 0 ? left : 0) / 100);
  Wml_SetVar(ContextOf(v), name.data(), int32_t(name.size()), text.data(), int32_t(text.size()),
             0);
}

void StopCardTimer(WmlCardView* v) {
  if (v->timer == 0) return;
  StoreTimerRemainder(v);
  Wml_StopPageTimer(PageOf(v), v->timer);
  v->timer = 0;
}

int StartCardTimer(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  const CellRef timer = Wml_CardTimer(tree, v->card);
  std::string value;
  if (timer == 0 || !Attr(tree, timer, WML_ATTR_VALUE, &value)) return 1;
  std::string name, variable;
  bool has_variable = false;
  if (Attr(tree, timer, WML_ATTR_NAME, &name) && !name.empty() && ContextOf(v) != nullptr) {
    if (StrBuf text = Wml_GetVar(ContextOf(v), name.data(), int32_t(name.size()))) {
      variable.assign(static_cast<const char*>(Mem_LockBuffer(text)),
                      size_t(Str_BufLength(text)));
      Mem_UnlockBuffer(text);
      Mem_FreeBuffer(text);
      has_variable = true;
    }
  }
  const int32_t tenths =
      Wml_TimerStartValue(has_variable ? variable.data() : nullptr, int32_t(variable.size()),
                          value.data(), int32_t(value.size()));
  v->timer_element = timer;
  if (tenths <= 0) return 1;
  const CellRef page_timer = Wml_StartPageTimer(PageOf(v), tenths * 100, &v->timer_due);
  if (page_timer == 0) return 0;
  v->timer = page_timer;
  StoreTimerRemainder(v);
  return 1;
}

// ---- Card entry ----

void InvalidReference(void* user, const char*, int32_t) {
  auto* v = static_cast<WmlCardView*>(user);
  Eng_PostWmlError(v->engine, v->frame, 3);
}

HistoryEntry* CurrentEntry(WmlCardView* v) {
  return v->frame->view != nullptr ? Hist_EntryAt(&v->frame->view->history, 0) : nullptr;
}

int EnterCard(WmlCardView* v) {
  WmlContext* context = ContextOf(v);
  if (context == nullptr) {
    v->flags |= WML_VIEW_FAILED_MEMORY;
    return kStepFailed;
  }
  DomTree* tree = TreeOf(v);
  bool fresh = false;
  switch (v->navigation_kind) {
    case WML_NAV_GO: {
      std::string value;
      fresh = Attr(tree, v->card, WML_ATTR_NEWCONTEXT, &value) && value == "true";
      break;
    }
    case WML_NAV_PREV:
    case WML_NAV_REFRESH:
    case WML_NAV_REPLACED:
      break;
    case WML_NAV_ABANDONED:
    case WML_NAV_FORWARD:
      Wml_ClearPending(context);
      break;
    default:
      Wml_ClearPending(context);
      fresh = true;
      break;
  }
  if (!Wml_ApplyPending(context) || (fresh && !Wml_NewVarContext(context))) {
    v->flags |= WML_VIEW_FAILED_MEMORY;
    return kStepFailed;
  }
  // The entry's table: only history steps bring an older one back (a
  // document reached anew starts from what is current).
  if (HistoryEntry* entry = CurrentEntry(v)) {
    WmlHistoryLink* link = LinkOfEntry(entry);
    if (link == nullptr) {
      v->flags |= WML_VIEW_FAILED_MEMORY;
      return kStepFailed;
    }
    const bool by_history =
        v->navigation_kind == WML_NAV_PREV || v->navigation_kind == WML_NAV_FORWARD;
    Wml_SettleHistoryLink(link, context, fresh || !by_history);
  }
  const CellRef templ = Wml_FindTemplate(tree);
  if (templ != 0) Wml_CheckCardReferences(context, tree, templ, InvalidReference, v);
  Wml_CheckCardReferences(context, tree, v->card, InvalidReference, v);
  v->events = Wml_CollectEventHolders(tree, v->card, templ);
  CellRef holder = 0;
  int32_t trigger = 0;
  if (v->navigation_kind == WML_NAV_NONE || v->navigation_kind == WML_NAV_GO ||
      v->navigation_kind == WML_NAV_FORWARD) {
    holder = v->events.enter_forward;
    trigger = WML_TRIGGER_ENTER_FORWARD;
  } else if (v->navigation_kind == WML_NAV_PREV) {
    holder = v->events.enter_backward;
    trigger = WML_TRIGGER_ENTER_BACKWARD;
  }
  v->flags |= WML_VIEW_ENTERED;
  if (holder != 0) {
    WmlTask task;
    Wml_FindTask(tree, holder, trigger, &task);
    if (Wml_RunTask(v, &task)) v->flags |= WML_VIEW_DONE;
  }
  return kStepDone;
}

// The load's fragment as written, without '#' ("" when it has none).
std::string FragmentOf(LoadHandle load) {
  if (load == nullptr || load->fragment == nullptr) return "";
  std::string text(static_cast<const char*>(Mem_LockBuffer(load->fragment)),
                   size_t(std::max(Str_BufLength(load->fragment), 0)));
  Mem_UnlockBuffer(load->fragment);
  if (!text.empty() && text[0] == '#') text.erase(0, 1);
  return text;
}

// The document's URL as a task asks for it: with its fragment.
std::string DocumentUrl(LoadHandle load) {
  if (load == nullptr || load->job == nullptr || load->job->url == nullptr) return "";
  std::string url = Str_AtomText(load->job->url);
  const std::string fragment = FragmentOf(load);
  if (!fragment.empty()) url += "#" + fragment;
  return url;
}

// The URL's fragment, without '#' and percent-decoded.
std::string WantedCard(WmlCardView* v, bool* has) {
  *has = false;
  const std::string text = FragmentOf(DocumentLoad(v));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (text[i] == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  *has = !out.empty();
  return out;
}

// ---- Images ----

int RequestCardImagesIn(WmlCardView* v, int32_t* requested);

// Requests the image of every img of the card (localsrc when it has one,
// else src) and keeps its use for the box: 0 out of memory.
int RequestCardImages(WmlCardView* v, int32_t* requested) {
  try {
    return RequestCardImagesIn(v, requested);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int RequestCardImagesIn(WmlCardView* v, int32_t* requested) {
  DomTree* tree = TreeOf(v);
  PageObject* page = PageOf(v);
  const HtmlPageContext& context = StateOf(v)->page;
  const StrAtom base = context.base_url != nullptr ? context.base_url : Frm_GetDocumentUrl(v->frame);
  *requested = 0;
  std::vector<CellRef> pending = {v->card};
  while (!pending.empty()) {
    const CellRef node = pending.back();
    pending.pop_back();
    for (CellRef c = Links(tree, node)->first_child; c; c = Links(tree, c)->next)
      pending.push_back(c);
    if (KindOf(tree, node) != WML_EL_IMG || v->image_uses.count(node)) continue;
    std::string src;
    if (!Attr(tree, node, WML_ATTR_LOCALSRC, &src) || src.empty())
      Attr(tree, node, WML_ATTR_SRC, &src);
    CellRef record = 0;
    const int32_t found =
        src.empty() ? int32_t{IMG_ERR_BAD_URL}
                    : Paint_FindOrCreateImage(page, base, src.data(), int32_t(src.size()),
                                              CharsetOf(v), IMG_LOOKUP_REUSE, &record);
    if (found == IMG_ERR_NO_MEMORY) return 0;
    // No source, or one that is no URL: a use without an image, shown as
    // its placeholder.
    const CellRef use = found == IMG_OK && record != 0
                            ? Paint_AddImageUse(page, record, 0, node, 0)
                            : Paint_RequestImage(page, nullptr, node, 0, 0);
    if (use == 0) return 0;
    std::string alt;
    if (Attr(tree, node, WML_ATTR_ALT, &alt) && !alt.empty() &&
        !Paint_SetImageUseText(page, use, alt.data(), int32_t(alt.size())))
      return 0;
    v->image_uses[node] = use;
    ++*requested;
  }
  return 1;
}

// An image named by localsrc that could not be had gives way to the one
// src names: the element loses its localsrc and is requested again. 1 when
// nothing fell back, 2 when a request was made again, 0 out of memory.
// An img whose localsrc image failed loses its localsrc; answers its src
// (in *src) when it has one to fall back on.
bool FallsBackToSrc(WmlCardView* v, CellRef node, CellRef use, std::string* src) {
  DomTree* tree = TreeOf(v);
  PageObject* page = PageOf(v);
  const CellRef record = Paint_UseRecord(page, use);
  const ImageRecord* image = record != 0 ? Paint_Image(page, record) : nullptr;
  std::string local;
  if (image == nullptr || !(image->flags & IMG_REC_FAILED) ||
      !Attr(tree, node, WML_ATTR_LOCALSRC, &local) || local.empty())
    return false;
  Doc_RemoveElementAttribute(tree, node, nullptr, WML_ATTR_LOCALSRC, VOCAB_WML);
  return Attr(tree, node, WML_ATTR_SRC, src) && !src->empty();
}

int FallBackToSrc(WmlCardView* v) {
  PageObject* page = PageOf(v);
  std::vector<CellRef> fallen;
  for (const auto& [node, use] : v->image_uses) {
    std::string src;
    if (FallsBackToSrc(v, node, use, &src)) fallen.push_back(node);
  }
  if (fallen.empty()) return 1;
  for (CellRef node : fallen) {
    Paint_FreeImageUse(page, v->image_uses[node]);
    v->image_uses.erase(node);
  }
  int32_t requested = 0;
  return RequestCardImages(v, &requested) ? 2 : 0;
}

// After the boxes exist, an image named by localsrc that could not be had
// is replaced in its box by the one src names. 1, or 0 out of memory.
int ReplaceFailedImages(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  PageObject* page = PageOf(v);
  const HtmlPageContext& context = StateOf(v)->page;
  const StrAtom base =
      context.base_url != nullptr ? context.base_url : Frm_GetDocumentUrl(v->frame);
  for (auto& [node, use] : v->image_uses) {
    std::string src, alt;
    if (!FallsBackToSrc(v, node, use, &src)) continue;
    StrAtom url = nullptr;
    int32_t url_charset = -1;
    const int32_t resolved = Doc_ResolveUrlText(base, src.data(), int32_t(src.size()), CharsetOf(v),
                                                CharsetOf(v), context.schemes, &url, &url_charset);
    if (resolved != 0 || url == nullptr) {
      if (url != nullptr) Str_AtomRelease(url);
      if (resolved == IMG_ERR_NO_MEMORY) return 0;
      continue;
    }
    const CellRef replaced = Paint_SetImageSource(page, node, url, use);
    Str_AtomRelease(url);
    if (replaced == 0) return 0;
    if (Attr(tree, node, WML_ATTR_ALT, &alt) && !alt.empty() &&
        !Paint_SetImageUseText(page, replaced, alt.data(), int32_t(alt.size())))
      return 0;
    use = replaced;
  }
  return 1;
}

// Set: card images do not hold the card's boxes back (the engine's
// images-never-hold word); a failed localsrc is replaced once they exist.
bool ImagesDeferred(const WmlCardView* v) {
  return v->engine->applied[ENG_SET_LAYOUT_HANDLER_63] != 0;
}

bool CardImagesSettled(WmlCardView* v) {
  PageObject* page = PageOf(v);
  for (const auto& [node, use] : v->image_uses) {
    const CellRef record = Paint_UseRecord(page, use);
    if (record != 0 && !Paint_IsImageSettled(page, record)) return false;
  }
  return true;
}

// ---- The head ----

HtmlMetaSource MetaSource(WmlCardView* v) {
  const HtmlPageContext& page = StateOf(v)->page;
  return HtmlMetaSource{TreeOf(v), page.schemes,
                        page.base_url != nullptr ? page.base_url : Frm_GetDocumentUrl(v->frame),
                        CharsetOf(v), page.meta_headers_win};
}

// The head's meta elements act as an HTML document's do: an http-equiv
// one as the header it names (a refresh among them), a named one by its
// name. 0 out of memory.
int RunHeadMeta(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  CellRef head = 0;
  for (CellRef n = Links(tree, tree->store.root)->first_child; n && !head;
       n = Links(tree, n)->next) {
    if (KindOf(tree, n) != WML_EL_WML) continue;
    for (CellRef c = Links(tree, n)->first_child; c && !head; c = Links(tree, c)->next)
      if (KindOf(tree, c) == WML_EL_HEAD) head = c;
  }
  if (head == 0) return 1;
  const HtmlMetaSource source = MetaSource(v);
  for (CellRef c = Links(tree, head)->first_child; c; c = Links(tree, c)->next)
    if (KindOf(tree, c) == WML_EL_META && !Html_MetaStartIn(&source, PageOf(v), c))
      return 0;
  return 1;
}

// ---- The steps ----

int32_t RunStep(WmlCardView* v) {
  DomTree* tree = TreeOf(v);
  switch (v->step) {
    case 0:
      if (v->binding->document == nullptr || tree == nullptr) return 0;
      if (v->flags & WML_VIEW_NEW_DOCUMENT) {
        // The new document is read in the declared charset from its first
        // byte, so the declaration it meets again changes nothing.
        LoadHandle load = DocumentLoad(v);
        if (load != nullptr && v->new_document_charset >= 0)
          load->forced_charset = v->new_document_charset;
        return 2;  // the frame's restart empties the title too
      }
      if (!(v->flags & WML_VIEW_DECK_BUILT)) {
        if (!(tree->flags & DOM_TREE_COMPLETE)) return 0;
        v->flags |= WML_VIEW_DECK_BUILT;
      }
      v->step = 1;
      return kStepDone;
    case 1:
      if (!RunHeadMeta(v)) {
        v->flags |= WML_VIEW_FAILED;
        return kStepFailed;
      }
      v->step = 2;
      return kStepDone;
    case 2: {
      bool has = false;
      const std::string wanted = WantedCard(v, &has);
      v->card = Wml_SelectCard(tree, has ? wanted.data() : nullptr, int32_t(wanted.size()));
      v->pending_task = 0;
      v->trigger = 0;
      if (v->card == 0) {
        v->flags |= WML_VIEW_NO_CARD;
        v->step = 9;
        return kStepDone;
      }
      std::string title;
      if (Attr(tree, v->card, WML_ATTR_TITLE, &title))
        Frm_SetTitle(v->frame, title.data(), int32_t(title.size()), CharsetOf(v));
      v->step = 3;
      return kStepDone;
    }
    case 3: {
      const int32_t r = EnterCard(v);
      if (r != kStepDone) return r;
      if (v->flags & WML_VIEW_DONE) {
        // The entry task navigates on: the card is never shown.
        if (RenderTree* render = RenderOf(v)) Box_RequestRelayout(render);
        v->flags &= ~uint32_t{WML_VIEW_DONE};
        v->step = 10;
        return kStepDone;
      }
      v->step = 4;
      return kStepDone;
    }
    case 4: {
      int32_t requested = 0;
      if (!RequestCardImages(v, &requested)) {
        v->flags |= WML_VIEW_FAILED_MEMORY;
        return kStepFailed;
      }
      v->step = requested > 0 && !ImagesDeferred(v) ? 5 : 6;
      return kStepDone;
    }
    case 5:
      // Boxes are built once every image knows its size (or has failed).
      switch (FallBackToSrc(v)) {
        case 0:
          v->flags |= WML_VIEW_FAILED_MEMORY;
          return kStepFailed;
        case 2:
          return 0;
        default:
          break;
      }
      if (!CardImagesSettled(v)) return 0;
      v->step = 6;
      return kStepDone;
    case 6:
      return Wml_BuildCardBoxes(v) == 1 ? kStepDone : kStepFailed;
    case 7:
      if (!(v->flags & WML_VIEW_NO_CARD) && !StartCardTimer(v)) {
        v->flags |= WML_VIEW_FAILED_MEMORY;
        return kStepFailed;
      }
      v->step = !(v->flags & WML_VIEW_NO_CARD) && ImagesDeferred(v) ? 8 : 9;
      return kStepDone;
    case 8:
      if (!ReplaceFailedImages(v)) {
        v->flags |= WML_VIEW_FAILED_MEMORY;
        return kStepFailed;
      }
      if (!CardImagesSettled(v)) return 0;
      v->step = 9;
      return kStepDone;
    case 9:
      if (v->card != 0 && !InstallSoftKeys(v)) {
        v->flags |= WML_VIEW_FAILED;
        return kStepFailed;
      }
      [[fallthrough]];
    case 10:
      if (RenderTree* render = RenderOf(v)) {
        Box_RequestRelayout(render);
        const int32_t options[1] = {1};  // formatted in slices by the frame
        if (render->rootBox != 0 && !Lay_FinishFormatPass(render, options)) {
          v->flags |= WML_VIEW_FAILED;
          return kStepFailed;
        }
      }
      {
        // A Refresh header of the deck's response counts as a META refresh.
        const HtmlMetaSource source = MetaSource(v);
        const int header_wins = v->engine->applied[ENG_SET_HTML_WORD_114] != 0;
        if (!Html_ApplyRefreshHeaderIn(&source, PageOf(v), DocumentLoad(v), header_wins)) {
          v->flags |= WML_VIEW_FAILED;
          return kStepFailed;
        }
      }
      Page_MarkLoadComplete(PageOf(v));
      Page_ArmRefresh(PageOf(v));
      v->flags |= WML_VIEW_DONE;
      return (v->flags & WML_VIEW_NO_CARD) ? kStepFailed : kStepDone;
    default:
      return kStepFailed;
  }
}

// ---- Handler slots ----

int Attach(LayoutBinding* binding, LayoutHandler*, DocumentRecord* record, void* frame) {
  auto* v = new (std::nothrow) WmlCardView;
  if (v == nullptr) return 0;
  v->binding = binding;
  v->frame = static_cast<FrameRecord*>(frame);
  v->engine = v->frame->frame_class->engine;
  binding->typeWords[0] = reinterpret_cast<uintptr_t>(v);
  (void)record;
  // How the deck was reached: a task's kind, else the load's.
  LoadHandle load = DocumentLoad(v);
  WmlContext* context = ContextOf(v);
  int32_t kind = WML_NAV_NONE, trigger = 0;
  if (context != nullptr) {
    const std::string url = DocumentUrl(load);
    kind = Wml_TakeNavigation(context, url.data(), int32_t(url.size()), &trigger);
  }
  const uint32_t flags = load != nullptr ? load->flags : 0;
  const int32_t by_load = (flags & kLoadBack)      ? int32_t{WML_NAV_PREV}
                          : (flags & kLoadForward) ? int32_t{WML_NAV_FORWARD}
                          : (flags & kLoadReload)  ? int32_t{WML_NAV_REFRESH}
                                                   : int32_t{WML_NAV_NONE};
  // A replacement no task started is still a history step or a reload
  // when the load says so (the back key runs the card's onenterbackward).
  if (kind != WML_NAV_NONE && !(kind == WML_NAV_REPLACED && by_load != WML_NAV_NONE)) {
    v->navigation_kind = kind;
    v->entry_trigger = trigger;
  } else {
    v->navigation_kind = by_load;
  }
  return 1;
}

// The frame's answers: 1 nothing more to build (what is built is
// formatted), 4 waiting for the deck, 0 more to do at once.
uint32_t Step(LayoutBinding* binding) {
  WmlCardView* v = ViewOf(binding);
  if (v == nullptr || (v->flags & (WML_VIEW_DONE | WML_VIEW_FAILURE))) return LAYOUT_STEP_MORE;
  const uint32_t start = Port_GetEngineTicks();
  // The page-building slice of the engine, as the HTML build takes it
  // (negative: no limit).
  const auto budget = static_cast<int32_t>(v->engine->applied[ENG_SET_SMIL_WORD_111]);
  for (;;) {
    const int32_t r = RunStep(v);
    v->step_result = r;
    if (r == 2) return LAYOUT_STEP_NEW_DOCUMENT;
    if (r == 0) return LAYOUT_STEP_WAITING;
    if (r != kStepDone || (v->flags & WML_VIEW_DONE)) return LAYOUT_STEP_MORE;
    if (budget >= 0 && int32_t(Port_GetEngineTicks() - start) >= budget) return 0;
  }
}

void Stop(LayoutBinding* binding) {
  if (WmlCardView* v = ViewOf(binding)) v->flags |= WML_VIEW_DONE;
}

// Whether the load about to replace the card is another deck: a page of
// another type has already reset the window's context when its load
// started, and must not leave a mark the next deck would read.
bool ReplacedByDeck(WmlCardView* v) {
  const auto next = reinterpret_cast<LoadHandle>(v->frame->pending_load);
  const int32_t type = next != nullptr ? Load_GetContentType(next) : -1;
  return type >= 0 && Mime_TestTypeFlags(&v->engine->content_types, type, MIME_CLASS_WML) != 0;
}

// Leaving the card (`reason` nonzero): its controls committed when a user
// action or the timer leaves, its timer stopped (the time left stored),
// the pending task's setvars committed, its soft keys removed.
void LeaveCard(WmlCardView* v, int32_t reason) {
  if (v->flags & WML_VIEW_FAILURE) return;
  WmlContext* context = ContextOf(v);
  const int32_t t = v->last_trigger;
  const bool by_user_or_timer = t == WML_TRIGGER_LINK || t == WML_TRIGGER_TIMER ||
                                t == WML_TRIGGER_PICK || t == WML_TRIGGER_SOFT_KEY;
  if (by_user_or_timer) {
    // Quietly: the card is going; an input off its format keeps its old value.
    CommitInputs(v, WML_VALIDATE_QUIET);
    CommitSelects(v);
  }
  if (context != nullptr && (t == 0 || by_user_or_timer)) {
    if (reason != LAYOUT_RELEASE_RELOAD) {
      context->loop_counter = 0;
    } else if (!(v->flags & WML_VIEW_LEAVE_CHECKED) && ReplacedByDeck(v)) {
      // No task of the card led away (an address typed, a bookmark): the
      // next deck is entered as a replacement, not as one a task reached.
      Wml_MarkReplaced(context);
    }
  }
  StopCardTimer(v);
  if (context != nullptr && v->pending_task != 0)
    Wml_StoreSetvars(context, TreeOf(v), v->pending_task);
  v->pending_task = 0;
  v->trigger = 0;
  v->task_flags = 0;
  if (v->flags & WML_VIEW_ENTERED) {
    Frm_RemoveSoftKeys(DrawOf(v));
    v->flags &= ~uint32_t{WML_VIEW_ENTERED};
  }
  v->flags &= ~uint32_t{WML_VIEW_LEAVE_CHECKED};
}

// Reason 0 (the frame drops the document): only what runs on its own stops.
void Release(LayoutBinding* binding, int32_t reason) {
  WmlCardView* v = ViewOf(binding);
  if (v == nullptr) return;
  if (reason != LAYOUT_RELEASE_DESTROY) {
    LeaveCard(v, reason);
  } else {
    StopCardTimer(v);
    if (v->flags & WML_VIEW_ENTERED) Frm_RemoveSoftKeys(DrawOf(v));
  }
  binding->typeWords[0] = 0;
  delete v;
}

// The leave check before a task navigates: event-driven navigations in a
// row are counted against the loop limit.
int LeaveAllowed(WmlCardView* v, int32_t trigger) {
  if (v->flags & WML_VIEW_FAILURE) return 1;
  int allowed = 1;
  if (trigger == WML_TRIGGER_ENTER_FORWARD || trigger == WML_TRIGGER_ENTER_BACKWARD ||
      trigger == WML_TRIGGER_TIMER) {
    WmlContext* context = ContextOf(v);
    if (context != nullptr) {
      ++context->loop_counter;
      if (g_loop_limit >= 1 && context->loop_counter > g_loop_limit) {
        context->loop_counter = 0;
        Eng_PostWmlError(v->engine, v->frame, 4);
        allowed = 0;
      }
    }
  }
  v->last_trigger = trigger;
  if (allowed) v->flags |= WML_VIEW_LEAVE_CHECKED;
  return allowed;
}

// ---- Tasks ----

// The field charset: the first known name of accept-charset, else the one
// the deck was read in (its text is stored in another).
int32_t FieldCharset(WmlCardView* v, const WmlTask* task) {
  if (task->has_accept_charset) {
    const std::string& s = task->accept_charset;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
      size_t end = i;
      while (end < s.size() && s[end] != ' ' && s[end] != ',') ++end;
      if (end > i)
        if (const CharsetInfo* info = Cs_FindCharset(s.data() + i, int32_t(end - i)))
          return info->id;
      i = end;
    }
  }
  const int32_t source = Frm_GetDocumentCharset(v->frame, FRM_CHARSET_SOURCE);
  return source >= 0 ? source : CharsetOf(v);
}

int StartGo(WmlCardView* v, const WmlTask* task, StrAtom url, int32_t url_charset) {
  DomTree* tree = TreeOf(v);
  PostBody* body = Http_NewPostBody(POST_KIND_FIELDS, (task->go_flags & WML_GO_MULTIPART)
                                                          ? uint32_t{POST_MULTIPART}
                                                          : uint32_t{POST_URL_ENCODED});
  if (body == nullptr) return 0;
  const int32_t field_charset = FieldCharset(v, task);
  bool ok = true;
  if (Links(tree, task->element) != nullptr && KindOf(tree, task->element) == WML_EL_GO) {
    for (CellRef c = Links(tree, task->element)->first_child; c && ok; c = Links(tree, c)->next) {
      if (KindOf(tree, c) != WML_EL_POSTFIELD) continue;
      if (ContextOf(v) != nullptr) Wml_SubstituteAttributes(ContextOf(v), tree, c);
      std::string name, value;
      if (!Attr(tree, c, WML_ATTR_NAME, &name) || !Attr(tree, c, WML_ATTR_VALUE, &value)) continue;
      StrBuf n = Wml_ConvertText(name.data(), int32_t(name.size()), CharsetOf(v), field_charset);
      StrBuf val =
          Wml_ConvertText(value.data(), int32_t(value.size()), CharsetOf(v), field_charset);
      ok = n != nullptr && val != nullptr &&
           Http_AddPostField(body, static_cast<const char*>(*n), Str_BufLength(n),
                             static_cast<const char*>(*val), Str_BufLength(val)) == 0;
      if (n) Mem_FreeBuffer(n);
      if (val) Mem_FreeBuffer(val);
    }
  }
  if (!ok) {
    Http_ReleasePostBody(body);
    return 0;
  }
  StrAtom referrer = (task->go_flags & WML_GO_NO_REFERRER) ? nullptr : Frm_GetDocumentUrl(v->frame);
  const uint32_t flags = kGoLoadFlags | ((task->go_flags & WML_GO_NO_CACHE) ? kGoNoCache : 0);
  const bool post = (task->go_flags & WML_GO_POST) != 0;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  if (Load_InitRequest(&request, v->frame->frame_class->loader, flags,
                       post ? kMethodPost : kMethodGet, referrer, url, url_charset,
                       nullptr) != 0) {
    Http_ReleasePostBody(body);
    return 0;
  }
  if (post) {
    ok = Load_SetRequestBody(&request, body) != 0;
  } else {
    MemHandle flat = nullptr;
    int32_t n = 0;
    ok = Http_FlattenPostBody(body, &flat, &n) == 0;
    // An empty body keeps the query the URL has.
    if (ok && n > 0) ok = Load_SetRequestQuery(&request, static_cast<const char*>(*flat), n) != 0;
    if (flat) Mem_FreeBuffer(flat);
  }
  Http_ReleasePostBody(body);
  const int started = ok && Frm_LoadRequest(v->frame, v->frame, &request, 0);
  Load_FreeRequest(&request);
  return started;
}

int StartRefresh(WmlCardView* v) {
  LoadHandle load = DocumentLoad(v);
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  if (load == nullptr || Load_InitRequestFromHandle(&request, kLoadReload, load) != 0) {
    v->flags |= WML_VIEW_FAILED_MEMORY;
    return 0;
  }
  request.words[LREQ_FLAGS] = (request.words[LREQ_FLAGS] & ~intptr_t{0xF00}) | kRefreshCacheMode;
  const int started = Frm_LoadRequest(v->frame, v->frame, &request, 0);
  Load_FreeRequest(&request);
  return started;
}

// The task's URL, resolved against the document's, and the charset its
// resolution wrote it in.
StrAtom TaskUrl(WmlCardView* v, const WmlTask* task, int32_t* url_charset) {
  DomTree* tree = TreeOf(v);
  if (ContextOf(v) != nullptr) Wml_SubstituteAttributes(ContextOf(v), tree, task->element);
  const int32_t attribute = Wml_TaskUrlAttribute(tree, task);
  std::string text;
  if (attribute < 0 || !Attr(tree, task->element, attribute, &text)) return nullptr;
  StrAtom url = nullptr;
  const HtmlPageContext& page = StateOf(v)->page;
  if (Doc_ResolveUrlText(page.base_url != nullptr ? page.base_url : Frm_GetDocumentUrl(v->frame),
                         text.data(), int32_t(text.size()), CharsetOf(v), CharsetOf(v),
                         page.schemes, &url, url_charset) != 0)
    return nullptr;
  return url;
}

}  // namespace

int Wml_BuildCardBoxes(WmlCardView* v) {
  if (!BuildCardBoxes(v)) {
    v->flags |= WML_VIEW_FAILED;
    return 3;
  }
  v->flags |= WML_VIEW_BOXES_BUILT;
  v->step = 7;
  return 1;
}

int Wml_RunTask(WmlCardView* v, const WmlTask* task) {
  if (task->trigger == 0 || task->type == WML_TASK_NONE || task->type == WML_TASK_NOOP) return 0;
  SessionHistory* history = v->frame->view != nullptr ? &v->frame->view->history : nullptr;
  if (task->type == WML_TASK_PREV && (history == nullptr || Hist_EntryAt(history, -1) == nullptr))
    return 0;
  const bool posts = Wml_TaskHasPostFields(TreeOf(v), task->element) != 0;
  // The card's inputs go into their variables; fields are sent only from
  // inputs that fit their formats.
  if (!CommitInputs(v, posts ? 0u : uint32_t{WML_VALIDATE_NO_CHECK}) && posts) return 0;
  if (!CommitSelects(v)) return 0;
  if (!LeaveAllowed(v, task->trigger)) return 0;
  v->pending_task = task->holder;
  v->trigger = task->trigger;
  v->task_flags = posts ? 0 : kNoPostFields;
  StoreTimerRemainder(v);
  if (v->frame->view != nullptr && v->frame->view->pending_loads > 0)
    Frm_StopTree(v->frame, task->type == WML_TASK_REFRESH ? kStopForRefresh : kStopForTask);
  int started = 0;
  std::string target;
  if (task->type == WML_TASK_GO) {
    int32_t url_charset = CharsetOf(v);
    StrAtom url = TaskUrl(v, task, &url_charset);
    if (url != nullptr) {
      if (url_charset < 0) url_charset = CharsetOf(v);
      started = StartGo(v, task, url, url_charset);
      target = Str_AtomText(url);
      Str_AtomRelease(url);
    }
  } else if (task->type == WML_TASK_PREV) {
    started = Hist_RequestGo(history, -1, 1, 0);
  } else if (task->type == WML_TASK_REFRESH) {
    started = StartRefresh(v);
  }
  if (!started) return 0;
  if (WmlContext* context = ContextOf(v))
    Wml_TaskNavigationStarted(context, task->type, task->trigger, target.data(),
                              int32_t(target.size()));
  return 1;
}

int Wml_OnTimerFired(PageObject* page) {
  WmlCardView* v = page != nullptr ? Wml_CardViewOf(page->frame) : nullptr;
  if (v == nullptr || v->timer == 0) return 0;
  v->timer = 0;
  if (v->events.timer == 0) return 0;
  WmlTask task;
  Wml_FindTask(TreeOf(v), v->events.timer, WML_TRIGGER_TIMER, &task);
  Wml_RunTask(v, &task);
  return 0;
}

int32_t* Wml_LoopLimitWord() { return &g_loop_limit; }

int32_t Wml_LiveHistoryLinks() { return g_live_links; }

int Wml_RequestNewDocument(FrameRecord* frame, int32_t charset) {
  WmlCardView* v = Wml_CardViewOf(frame);
  if (v == nullptr) return 0;
  v->flags |= WML_VIEW_NEW_DOCUMENT;
  v->new_document_charset = charset;
  return 1;
}

namespace {

struct HandlerRecord {
  LayoutHandler handler;
  EngineInstance* engine;
};
std::map<EngineInstance*, HandlerRecord*>& Handlers() {
  static auto* handlers = new std::map<EngineInstance*, HandlerRecord*>;
  return *handlers;
}

}  // namespace

LayoutHandler* Wml_LayoutHandler(EngineInstance* engine) {
  auto found = Handlers().find(engine);
  if (found != Handlers().end()) return &found->second->handler;
  auto* record = new (std::nothrow) HandlerRecord{};
  if (record == nullptr) return nullptr;
  Doc_LayoutHandlerClear(&record->handler);
  record->handler.kind = LAYOUT_KIND_WML;
  record->handler.release = Release;
  record->handler.bind = Attach;
  record->handler.step = Step;
  record->handler.stop = Stop;
  record->handler.styleElement = Wml_ElementDefaults;
  record->engine = engine;
  try {
    Handlers()[engine] = record;
  } catch (const std::bad_alloc&) {
    delete record;
    return nullptr;
  }
  Wml_InstallPageTimerHook();
  return &record->handler;
}

void Wml_FreeLayoutHandler(EngineInstance* engine) {
  auto found = Handlers().find(engine);
  if (found == Handlers().end()) return;
  delete found->second;
  Handlers().erase(found);
}

WmlCardView* Wml_CardViewOf(FrameRecord* frame) {
  LayoutBinding* binding = frame != nullptr ? Html_FrameLayoutBinding(frame) : nullptr;
  if (binding == nullptr || binding->handler == nullptr ||
      binding->handler->kind != LAYOUT_KIND_WML)
    return nullptr;
  return ViewOf(binding);
}
