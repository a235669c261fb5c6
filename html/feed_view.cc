// Feeds in frames and the feed view (see feed_view.h).
#include "html/feed_view.h"

#include <map>
#include <new>

#include "base/charset.h"
#include "engine/content_dispatch.h"
#include "engine/history_frames.h"
#include "engine/input_translation.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/posters.h"
#include "engine/viewport.h"
#include "html/element_start_end.h"
#include "html/frame_documents.h"
#include "html/html_layout.h"
#include "markup/dom_builder.h"
#include "markup/feed_builder.h"
#include "markup/feed_normalizer.h"
#include "markup/html_dom.h"
#include "markup/render/render_tree.h"
#include "markup/vocab_nodes.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "port/clock.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"
#include "style/css_words.h"
#include "style/decl_block.h"
#include "style/layout/box_construct.h"
#include "style/layout/format_driver.h"
#include "style/layout/replaced_boxes.h"

namespace {

constexpr int32_t kTypeRdf = 29;
constexpr intptr_t kXmlErrorCode = 8;
constexpr uint8_t kLevel = 0xC0;  // the handler's own declarations
constexpr int32_t kPageMargin = 8;
constexpr uint32_t kSilver = 0xC0C0C0, kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr uint32_t kLinkBlue = 0x0000FF;
constexpr int32_t kLinkWeight = 800;
constexpr uint32_t kMemoryLoadKinds = 0x300000;
constexpr int32_t kStepDone = LAYOUT_STEP_MORE;  // the frame's "nothing more to build"

// ---- The module ----

struct FeedModule {
  EngineInstance* engine;
  FeedBuilder builders[3];       // RDF, RSS, Atom
  FeedNormalizer normalizers[2];  // RSS and RDF, Atom
  FeedSourceClass sources[2];
  DocumentClass view_class;
  LayoutHandler layout;
  CellRef entries[3];
};

std::map<EngineInstance*, FeedModule*>& Modules() {
  static auto* modules = new std::map<EngineInstance*, FeedModule*>;
  return *modules;
}

FrameRecord* FrameOfRecord(DocumentRecord* record) {
  return record != nullptr && record->chain != nullptr
             ? static_cast<FrameRecord*>(record->chain->frame)
             : nullptr;
}

int PostXmlError(void* context, DocumentRecord*, const SaxException* exception) {
  return Eng_PostXmlError(static_cast<FeedModule*>(context)->engine, kXmlErrorCode, exception);
}

int HasTitle(void*, DocumentRecord* record) {
  FrameRecord* frame = FrameOfRecord(record);
  return frame == nullptr || frame->title != nullptr;
}

void SetTitle(void*, DocumentRecord* record, const char* text, int32_t length, int32_t charset) {
  if (FrameRecord* frame = FrameOfRecord(record)) Frm_SetTitle(frame, text, length, charset);
}

// ---- The feed view ----

struct FeedView {
  LayoutBinding* binding = nullptr;
  FrameRecord* frame = nullptr;
  CellRef current = 0;      // the box text runs go under
  CellRef root_record = 0;  // the render root of the document node
  TreeWalker walker{};
};

FeedView* ViewOf(LayoutBinding* binding) {
  return reinterpret_cast<FeedView*>(binding->typeWords[0]);
}
HtmlLayoutState* StateOf(FeedView* v) { return reinterpret_cast<HtmlLayoutState*>(v->binding); }
DomTree* TreeOf(FeedView* v) { return v->binding->tree; }
RenderTree* RenderOf(FeedView* v) { return static_cast<RenderTree*>(v->binding->renderTree); }
DeclStore* DeclsOf(FeedView* v) { return StateOf(v)->page.decls; }
PageObject* PageOf(FeedView* v) { return &v->frame->page; }

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }

// The feed-view kind of an element (-1 for any other node) and its words.
int32_t KindOf(DomTree* tree, CellRef node, const uintptr_t** extra) {
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return -1;
  auto* p = static_cast<FeedViewPayload*>(Doc_NodePayload(tree, node));
  if (p->element.name.vocabulary == nullptr || p->element.name.vocabulary->id != VOCAB_FEED_VIEW)
    return -1;
  if (extra != nullptr) *extra = p->extra;
  return Doc_NameId(p->element.name.word);
}

bool IsBoxed(int32_t kind) { return kind == FEED_VIEW_ITEM || kind >= FEED_VIEW_HEADER; }

CellRef RecordOfNode(DomTree* tree, CellRef node) {
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return 0;
  return CellRef(static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord);
}
void SetRecordOfNode(DomTree* tree, CellRef node, CellRef record) {
  static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->renderRecord = record;
}

// A text record's text as an interned string, or null.
StrAtom RecordText(DomTree* tree, uintptr_t record) {
  if (record == 0) return nullptr;
  DomTreeAccess access = Doc_TreeAccess(tree);
  const char* text = Doc_FeedViewLockText(&access, CellRef(record));
  StrAtom atom = Str_AtomFromBytes(text, Doc_FeedViewTextLength(&access, CellRef(record)));
  Doc_FeedViewUnlockText(&access, CellRef(record));
  return atom;
}

// ---- Style ----

void Px(DeclWriter* w, int32_t id, int32_t value) {
  Css_SetNumber(w, id, CSS_UNIT_PX, CSS_CODE_VALUE, value);
}
void Display(DeclWriter* w, int32_t keyword) { Css_SetKeyword(w, CSS_PROP_DISPLAY, 0, keyword); }
void Borders(DeclWriter* w, bool top_bottom_only) {
  static const int32_t kWidth[4] = {CSS_PROP_BORDER_TOP_WIDTH, CSS_PROP_BORDER_BOTTOM_WIDTH,
                                    CSS_PROP_BORDER_RIGHT_WIDTH, CSS_PROP_BORDER_LEFT_WIDTH};
  static const int32_t kStyle[4] = {CSS_PROP_BORDER_TOP_STYLE, CSS_PROP_BORDER_BOTTOM_STYLE,
                                    CSS_PROP_BORDER_RIGHT_STYLE, CSS_PROP_BORDER_LEFT_STYLE};
  static const int32_t kColor[4] = {CSS_PROP_BORDER_TOP_COLOR, CSS_PROP_BORDER_BOTTOM_COLOR,
                                    CSS_PROP_BORDER_RIGHT_COLOR, CSS_PROP_BORDER_LEFT_COLOR};
  for (int i = 0; i < (top_bottom_only ? 2 : 4); ++i) {
    Px(w, kWidth[i], 1);
    Css_SetKeyword(w, kStyle[i], 0, CSS_KW_SOLID);
    Css_SetColor(w, kColor[i], 0, CSS_CODE_VALUE, kBlack);
  }
}

// The presentational style of an element of the kind (an ANCHOR's colours
// come from WriteLinkStyle).
void WriteStyle(DeclWriter* w, int32_t kind, const uintptr_t* extra) {
  switch (kind) {
    case FEED_VIEW_ITEM: {
      const uint32_t item = uint32_t(extra[0]);
      if ((item & 0xE) == 0xE) {
        Display(w, CSS_KW_NONE);
        break;
      }
      if (item & 1) {
        Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, CSS_KW_CENTER);
      } else {
        Px(w, CSS_PROP_MARGIN_TOP, 8);
        Px(w, CSS_PROP_MARGIN_LEFT, 8);
      }
      Display(w, CSS_KW_BLOCK);
      Borders(w, false);
      Css_SetColor(w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, kWhite);
      break;
    }
    case FEED_VIEW_HEADER:
    case FEED_VIEW_BLOCK:
      Display(w, CSS_KW_BLOCK);
      break;
    case FEED_VIEW_BODY:
      Display(w, CSS_KW_BLOCK);
      Borders(w, true);
      break;
    case FEED_VIEW_FOOTER:
      Display(w, CSS_KW_BLOCK);
      Css_SetKeyword(w, CSS_PROP_FONT_SIZE, 0, CSS_KW_SMALLER);
      Css_SetKeyword(w, CSS_PROP_TEXT_ALIGN, 0, CSS_KW_RIGHT);
      break;
    case FEED_VIEW_ANCHOR:
      Display(w, CSS_KW_INLINE);
      Css_SetNumber(w, CSS_PROP_FONT_WEIGHT, CSS_UNIT_NUMBER, CSS_CODE_VALUE, kLinkWeight);
      break;
    case FEED_VIEW_IFRAME:
      Display(w, CSS_KW_BLOCK);
      Css_SetNumber(w, CSS_PROP_WIDTH, CSS_UNIT_PERCENT, CSS_CODE_VALUE, 100);
      Css_SetNumber(w, CSS_PROP_HEIGHT, CSS_UNIT_PERCENT, CSS_CODE_VALUE, 50);
      break;
    default:
      break;
  }
}

// The link state an ANCHOR's box carries already: 4 visited, 2 not, 0 none
// (or no box yet).
uint32_t BoxLinkState(FeedView* v, CellRef node) {
  const CellRef box = RecordOfNode(TreeOf(v), node);
  const CellRef element = box != 0 ? Page_ElementPageRecord(RenderOf(v), box) : 0;
  if (element == 0) return 0;
  const uint32_t flags = Page_ElementAt(PageOf(v), element)->flags;
  return (flags & PEL_STATE_VISITED) ? HTML_LINK_VISITED
         : (flags & PEL_STATE_LINK)  ? HTML_LINK_UNVISITED
                                     : HTML_LINK_NONE;
}

// The page's rules for a link, matched on a stand-in "a" element that stays
// in the tree for the match only: 1 with *matched (null when no rule
// applies), 0 out of memory.
int MatchLinkRules(FeedView* v, CellRef anchor, const CssCascadeList** matched) {
  *matched = nullptr;
  DomTree* tree = TreeOf(v);
  const CellRef a = Doc_NewHtmlElement(tree, Doc_HtmlElementInfoAt(nullptr, HTML_TAG_A), 0, -1);
  if (a == 0) return 0;
  if (!Doc_AppendChild(tree, anchor, a)) {
    Doc_FreeNode(tree, a);
    return 0;
  }
  const int result = Html_MatchStyleRules(StateOf(v), a, matched);
  Coll_TreeDetach(&tree->store, a);
  Doc_FreeNode(tree, a);
  if (result != 0) *matched = nullptr;
  return result != -6;
}

// A declaration write marked with a link state (HTML_LINK_*): while it
// lasts, what the writer takes from the page's rules is what applies to a
// link in that state.
class LinkStateWrite {
 public:
  LinkStateWrite(FeedView* v, uint32_t link_state)
      : state_(StateOf(v)), saved_(state_->link_state) {
    state_->link_state = link_state;
  }
  ~LinkStateWrite() { state_->link_state = saved_; }
  LinkStateWrite(const LinkStateWrite&) = delete;
  LinkStateWrite& operator=(const LinkStateWrite&) = delete;

 private:
  HtmlLayoutState* state_;
  uint32_t saved_;
};

// An ANCHOR's link style, written under the link state its write is marked
// with: with one, the page's rules for a link in that state, or plain blue
// (nothing else) when none applies; then inline and bold. *matched (may be
// null) gets the rules matched, null when none. 0 out of memory.
int WriteLinkStyle(FeedView* v, DeclWriter* w, CellRef anchor, const uintptr_t* extra,
                   const CssCascadeList** matched) {
  const CssCascadeList* rules = nullptr;
  if (matched != nullptr) *matched = nullptr;
  HtmlLayoutState* state = StateOf(v);
  if (state->link_state != HTML_LINK_NONE) {
    if (!MatchLinkRules(v, anchor, &rules)) return 0;
    if (matched != nullptr) *matched = rules;
    if (rules == nullptr) {
      Css_SetColor(w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, kLinkBlue);
      return 1;
    }
    for (int32_t origin : {CSS_ORIGIN_DEFAULT, CSS_ORIGIN_USER, CSS_ORIGIN_AUTHOR})
      Html_ApplyMatchedRules(state, rules, origin, w);
  }
  WriteStyle(w, FEED_VIEW_ANCHOR, extra);
  return 1;
}

// The element's declaration block under the parent's. An ANCHOR's write is
// marked with `link_state` and gives the rules it matched in *matched.
int StyleBlock(FeedView* v, CellRef node, int32_t kind, const uintptr_t* extra,
               uint32_t link_state, CellRef parent, CellRef* block,
               const CssCascadeList** matched = nullptr) {
  *block = 0;
  RenderTree* render = RenderOf(v);
  const CellRef parent_block = parent != 0 && Box_Kind(render, parent) == BOX_KIND_ELEMENT
                                   ? Box_GetRef(render, parent, ELEM_STYLE_SECOND)
                                   : 0;
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(v), block, parent_block, kLevel)) return 0;
  int ok = 1;
  if (kind == FEED_VIEW_ANCHOR) {
    LinkStateWrite marked(v, link_state);
    ok = WriteLinkStyle(v, &w, node, extra, matched);
  } else {
    WriteStyle(&w, kind, extra);
  }
  ok = Css_EndDeclWrite(&w) && ok;
  if (!ok) Css_ReleaseBlock(block, DeclsOf(v));
  return ok;
}

// ---- Building ----

// The page: a silver canvas, and a body with the page margins that the
// items go in.
int BuildRoot(FeedView* v) {
  const HtmlPageContext& page = StateOf(v)->page;
  const int32_t h = page.margin_width >= 0 ? page.margin_width : kPageMargin;
  const int32_t vm = page.margin_height >= 0 ? page.margin_height : kPageMargin;
  CellRef root = 0, body = 0;
  DeclWriter w;
  if (!Css_BeginDeclWrite(&w, DeclsOf(v), &root, 0, kLevel)) return 0;
  Display(&w, CSS_KW_BLOCK);
  Css_SetColor(&w, CSS_PROP_BACKGROUND_COLOR, 0, CSS_CODE_VALUE, kSilver);
  int ok = Css_EndDeclWrite(&w);
  if (ok && Css_BeginDeclWrite(&w, DeclsOf(v), &body, root, kLevel)) {
    Display(&w, CSS_KW_BLOCK);
    Px(&w, CSS_PROP_MARGIN_TOP, vm);
    Px(&w, CSS_PROP_MARGIN_BOTTOM, vm);
    Px(&w, CSS_PROP_MARGIN_LEFT, h);
    Px(&w, CSS_PROP_MARGIN_RIGHT, h);
    ok = Css_EndDeclWrite(&w);
  } else {
    ok = 0;
  }
  if (ok) {
    if (Viewport* vp = Frm_GetViewport(v->frame)) Page_UpdateScrollBars(vp);
    ok = Box_BuildRootAndBody(RenderOf(v), root, body, &v->root_record);
  }
  Css_ReleaseBlock(&root, DeclsOf(v));
  Css_ReleaseBlock(&body, DeclsOf(v));
  v->current = v->root_record;
  return ok && v->root_record != 0;
}

CellRef ParentBox(FeedView* v, CellRef node) {
  DomTree* tree = TreeOf(v);
  const CellRef parent = Links(tree, node)->parent;
  if (parent == 0 || parent == tree->store.root) return v->root_record;
  return RecordOfNode(tree, parent);
}

int OpenAnchor(FeedView* v, CellRef node, const uintptr_t* extra, CellRef parent,
               CellRef* record) {
  DomTree* tree = TreeOf(v);
  StrAtom url = RecordText(tree, extra[1]);
  StrAtom bare = nullptr;
  if (url != nullptr && Url_StripFragment(url, &bare) != URL_OK) bare = nullptr;
  const bool visited = bare != nullptr && Frm_IsVisited(v->frame, bare);
  if (bare != nullptr) Str_AtomRelease(bare);
  CellRef block = 0;
  const CssCascadeList* matched = nullptr;
  const uint32_t link_state = url == nullptr ? HTML_LINK_NONE
                              : visited      ? HTML_LINK_VISITED
                                             : HTML_LINK_UNVISITED;
  int ok = StyleBlock(v, node, FEED_VIEW_ANCHOR, extra, link_state, parent, &block, &matched) &&
           Lay_OpenElementBox(RenderOf(v), parent, nullptr, node, block, record);
  Css_ReleaseBlock(&block, DeclsOf(v));
  if (ok && url != nullptr && *record != 0) {
    PageObject* page = PageOf(v);
    const CellRef element = Page_GetNodeRecord(RenderOf(v), *record, intptr_t(node));
    ok = element != 0 && Page_SetLinkRecord(page, element, url, nullptr) != 0;
    if (ok) {
      Page_ElementAt(page, element)->flags |=
          PEL_LINK | (visited ? PEL_STATE_VISITED : PEL_STATE_LINK);
      // The focus and blur pair keeps the rules matched for the link, as a
      // page's own link does.
      ok = Html_AttachStatePair(page, element, HTML_PAIR_FOCUS_STATES, matched);
    }
  }
  if (url != nullptr) Str_AtomRelease(url);
  return ok;
}

// The item's content shown as a page of its own in an inline frame, with
// the feed's URL as its base.
int OpenIframe(FeedView* v, CellRef node, uintptr_t* extra, CellRef parent, CellRef* record) {
  DomTree* tree = TreeOf(v);
  if (extra[1] == 0) return 1;
  PageObject* page = PageOf(v);
  if (extra[3] == 0) {
    extra[3] = Page_NewObjectRecord(page, node);
    if (extra[3] == 0) return 0;
    extra = static_cast<FeedViewPayload*>(Doc_NodePayload(tree, node))->extra;
  }
  CellRef block = 0;
  if (!StyleBlock(v, node, FEED_VIEW_IFRAME, extra, 0, parent, &block)) return 0;
  BoxWord words[FRAME_WORDS] = {};
  const int ok = Lay_AddInlineFrameBox(RenderOf(v), parent, nullptr, block, CellRef(extra[3]),
                                       words, record);
  Css_ReleaseBlock(&block, DeclsOf(v));
  if (!ok) return 0;
  // The frame is a focus item of the page, as an inline frame of a page
  // is: keys move into the item's content.
  if (*record != 0) {
    const CellRef element = Page_GetNodeRecord(RenderOf(v), *record, intptr_t(node));
    if (element == 0) return 0;
    PageElementRecord* e = Page_ElementAt(page, element);
    e->flags |= PEL_FRAME | PEL_LINK;
    // Made while the page's records are to be unfocusable (the render
    // tree's root is always built by now, so that flag would shut every
    // item's content off from the keys).
    if (page->flags & PAGE_NOT_FOCUSABLE) e->flags |= PEL_UNFOCUSABLE;
    // Its focus and blur pair, with no rules of its own.
    if (!Html_AttachStatePair(page, element, HTML_PAIR_FOCUS_STATES, nullptr)) return 0;
  }
  auto* child = reinterpret_cast<FrameRecord*>(words[1]);
  StrAtom url = Frm_GetDocumentUrl(v->frame);
  if (child == nullptr || url == nullptr) return 1;
  DomTreeAccess access = Doc_TreeAccess(tree);
  const CellRef text = CellRef(static_cast<FeedViewPayload*>(Doc_NodePayload(tree, node))->extra[1]);
  const int32_t mime = int32_t(uint32_t(extra[2]));
  const int32_t charset = tree->textCharset >= 0 ? tree->textCharset : int32_t{CS_UTF8};
  // A load still queued for the frame would replace the item's content
  // once it ran.
  Eng_CancelFrameLoadMessages(v->frame->frame_class->engine, child->view, child, 0);
  const char* bytes = Doc_FeedViewLockText(&access, text);
  const int loaded = Frm_LoadMemoryDocument(child, url, mime, bytes,
                                            Doc_FeedViewTextLength(&access, text), charset,
                                            kMemoryLoadKinds);
  Doc_FeedViewUnlockText(&access, text);
  if (!loaded) return 0;
  // The content is whole: the load ends with it.
  Load_FinishMemoryData(reinterpret_cast<LoadHandle>(child->pending_load));
  // The item's content is part of the feed's page: it sets no title, takes
  // no part in the progress and runs no scripts. The frame's flags are
  // taken from these when the content becomes its document.
  child->next_flags |= FRAME_QUIET;
  return 1;
}

int Open(FeedView* v, CellRef node, int32_t kind) {
  DomTree* tree = TreeOf(v);
  const CellRef parent = ParentBox(v, node);
  if (parent == 0) return 1;
  uintptr_t* extra = static_cast<FeedViewPayload*>(Doc_NodePayload(tree, node))->extra;
  CellRef record = 0;
  int ok = 1;
  if (kind == FEED_VIEW_ANCHOR) {
    ok = OpenAnchor(v, node, extra, parent, &record);
  } else if (kind == FEED_VIEW_IFRAME) {
    ok = OpenIframe(v, node, extra, parent, &record);
  } else {
    CellRef block = 0;
    ok = StyleBlock(v, node, kind, extra, 0, parent, &block) &&
         Lay_OpenElementBox(RenderOf(v), parent, nullptr, node, block, &record);
    Css_ReleaseBlock(&block, DeclsOf(v));
  }
  if (!ok) return 0;
  if (record != 0) SetRecordOfNode(tree, node, record);
  v->current = record;
  return 1;
}

int Close(FeedView* v, CellRef node, int32_t kind) {
  DomTree* tree = TreeOf(v);
  const CellRef record = RecordOfNode(tree, node);
  int ok = 1;
  if (kind != FEED_VIEW_IFRAME && record != 0 &&
      Box_Kind(RenderOf(v), record) == BOX_KIND_ELEMENT)
    ok = Lay_CloseElementBox(RenderOf(v), nullptr, record);
  v->current = ParentBox(v, node);
  return ok;
}

int AddText(FeedView* v, CellRef node) {
  if (v->current == 0) return 1;
  DomTree* tree = TreeOf(v);
  const DomNodeType* type = Doc_NodeType(tree, node);
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
  CellRef record = 0;
  RenderTree* render = RenderOf(v);
  if (type->subkind == DOM_TEXT_NBSP)
    return Lay_AddNoBreakSpaceRun(render, v->current, nullptr, text->offset, text->length, &record);
  if (type->subkind == DOM_TEXT_SOFT_HYPHEN)
    return Lay_AddSoftHyphenRun(render, v->current, nullptr, text->offset, text->length, &record);
  return Lay_AddTextRun(render, v->current, nullptr, text->offset, text->length, &record);
}

// ---- Handler slots ----

void Reset(FeedView* v) {
  v->current = 0;
  v->root_record = 0;
  DomTree* tree = TreeOf(v);
  Coll_TreeWalkInit(&v->walker, tree != nullptr ? tree->store.root : 0, 1);
}

int Bind(LayoutBinding* binding, LayoutHandler*, DocumentRecord*, void* frame) {
  auto* v = new (std::nothrow) FeedView;
  if (v == nullptr) return 0;
  v->binding = binding;
  v->frame = static_cast<FrameRecord*>(frame);
  binding->typeWords[0] = reinterpret_cast<uintptr_t>(v);
  binding->state = 0;
  Reset(v);
  v->frame->flags |= FRAME_SCRIPTS_BLOCKED;
  return 1;
}

void Release(LayoutBinding* binding, int32_t) {
  FeedView* v = ViewOf(binding);
  if (v == nullptr) return;
  binding->typeWords[0] = 0;
  binding->state = 0;
  delete v;
}

void Stop(LayoutBinding* binding) { binding->state |= FEED_VIEW_STOPPED; }

int StyleElement(LayoutBinding* binding, CellRef node, void* payload, void* style) {
  auto* p = static_cast<FeedViewPayload*>(payload);
  auto* w = static_cast<DeclWriter*>(style);
  const int32_t kind = Doc_NameId(p->element.name.word);
  FeedView* v = ViewOf(binding);
  if (kind == FEED_VIEW_ANCHOR && v != nullptr) {
    LinkStateWrite marked(v, BoxLinkState(v, node));
    return WriteLinkStyle(v, w, node, p->extra, nullptr);
  }
  WriteStyle(w, kind, p->extra);
  return 1;
}

// Lays out what lies before the view's insertion point: 1 finished, 4
// waiting for the normaliser, 0 more to do at once (the slice was used).
uint32_t Step(LayoutBinding* binding) {
  FeedView* v = ViewOf(binding);
  if (v == nullptr || (binding->state & FEED_VIEW_FINISHED)) return kStepDone;
  DomTree* tree = TreeOf(v);
  RenderTree* render = RenderOf(v);
  if (tree == nullptr || render == nullptr || tree->store.root == 0) {
    if (!(binding->state & FEED_VIEW_STOPPED)) return LAYOUT_STEP_WAITING;
    binding->state |= FEED_VIEW_FINISHED;  // stopped before anything came
    return kStepDone;
  }
  CellRef limit = 0;
  int32_t limit_edge = 0;
  Doc_ParsePositionForward(tree, &limit, &limit_edge);
  const auto budget =
      int32_t(v->frame->frame_class->engine->applied[ENG_SET_SMIL_WORD_111]);
  const uint32_t started = Port_GetEngineTicks();
  render->flags |= RT_MARK_INSERTS;
  // A stopped view walks no further: it ends with what it built.
  bool finished = (binding->state & FEED_VIEW_STOPPED) != 0, failed = false, waiting = false;
  while (!finished) {
    if (Coll_TreeWalkIsAt(&v->walker, limit, limit_edge)) {
      finished = limit == tree->store.root && limit_edge == 0;
      waiting = !finished;
      break;
    }
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&v->walker, &tree->store, &node, &edge);
    if (node == 0) {
      finished = true;
      break;
    }
    int ok = 1;
    const uint32_t node_kind = Doc_NodeType(tree, node)->kind;
    if (node_kind == DOM_KIND_DOCUMENT) {
      if (edge) {
        ok = BuildRoot(v);
      } else {
        if (v->root_record != 0 && Box_Kind(render, v->root_record) == BOX_KIND_ELEMENT)
          ok = Lay_CloseElementBox(render, nullptr, v->root_record);
        Box_RequestRelayout(render);
        finished = true;
      }
    } else if (node_kind == DOM_KIND_ELEMENT) {
      const int32_t kind = KindOf(tree, node, nullptr);
      if (!IsBoxed(kind)) {
        // Data nodes are never laid out: the walk leaves them at once.
        if (edge) Coll_TreeWalkSetNode(&v->walker, node);
      } else {
        ok = edge ? Open(v, node, kind) : Close(v, node, kind);
      }
    } else if (node_kind == DOM_KIND_TEXT && edge) {
      ok = AddText(v, node);
    }
    if (!ok) {
      failed = true;
      break;
    }
    if (finished) break;
    if (budget >= 0 && Port_GetEngineTicks() - started >= uint32_t(budget)) break;
  }
  render->flags &= ~uint32_t{RT_MARK_INSERTS};
  if (!finished && !failed) return waiting ? uint32_t{LAYOUT_STEP_WAITING} : 0u;
  // A failed or stopped build ends as a finished one does, keeping what it
  // built: the frame formats until a pass completes, and only a requested
  // one does.
  binding->state |= FEED_VIEW_FINISHED | (failed ? uint32_t{FEED_VIEW_FAILED} : 0u);
  Box_RequestRelayout(render);
  const int32_t options[1] = {1};  // formatted in slices by the frame
  if (render->rootBox != 0 && !Lay_FinishFormatPass(render, options))
    binding->state |= FEED_VIEW_FAILED;
  Page_MarkLoadComplete(PageOf(v));
  return kStepDone;
}

void InitLayout(LayoutHandler* handler) {
  Doc_LayoutHandlerClear(handler);
  handler->kind = LAYOUT_KIND_FEED_VIEW;
  handler->release = Release;
  handler->bind = Bind;
  handler->step = Step;
  handler->stop = Stop;
  handler->styleElement = StyleElement;
}

void FreeModule(FeedModule* m) {
  EngineInstance* e = m->engine;
  for (int i = 0; i < 3; ++i) {
    Html_SetDocumentClass(&m->builders[i].base, nullptr);
    Html_SetDocumentLayout(&m->builders[i].base, nullptr);
    Html_SetDocumentWaits(&m->builders[i].base, nullptr);
    if (m->entries[i] != 0) DocType_RemoveEntry(&e->doc_types, m->entries[i]);
    Doc_TermFeedBuilder(&m->builders[i]);
  }
  for (FeedNormalizer& n : m->normalizers) {
    Html_SetDocumentWaits(&n.base, nullptr);
    Doc_TermFeedNormalizer(&n);
  }
  delete m;
}

}  // namespace

int Html_InstallFeeds(EngineInstance* e) {
  if (Modules().count(e)) return 1;
  auto* m = new (std::nothrow) FeedModule{};
  if (m == nullptr) return 0;
  m->engine = e;
  InitLayout(&m->layout);
  m->view_class = {Html_BeginFrameDocument, Doc_FeedViewNodeSize};
  const FeedBuilderHooks builder_hooks = {m, PostXmlError};
  const FeedNormalizerHooks normalizer_hooks = {m, HasTitle, SetTitle};
  for (int atom = 0; atom < 2; ++atom) {
    Doc_InitFeedNormalizer(&m->normalizers[atom], atom, &e->schemes, &e->derived.text_options,
                           &e->document_resolver, &e->vocabularies, e->applied);
    Doc_SetFeedNormalizerHooks(&m->normalizers[atom], &normalizer_hooks);
    m->sources[atom] = {{Doc_FeedSourceBegin, Doc_FeedSourceNodeSize},
                        {&m->normalizers[atom].base, &m->view_class}};
  }
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) {
    FeedBuilder* b = &m->builders[i];
    ok = Doc_InitFeedBuilder(b, kTypeRdf + i, &e->schemes, &e->derived.text_options,
                             &e->document_resolver, &e->vocabularies, e->applied, &e->xml_source);
    if (!ok) break;
    Doc_SetFeedBuilderHooks(b, &builder_hooks);
    m->entries[i] = DocType_NewDocEntry(&e->doc_types, reinterpret_cast<intptr_t>(&b->base), 0);
    ok = m->entries[i] != 0 &&
         Frm_SetContentHandler(&e->doc_types, kTypeRdf + i, m->entries[i], nullptr) &&
         Html_SetDocumentClass(&b->base, &m->sources[i == 2 ? 1 : 0].base) &&
         Html_SetDocumentLayout(&b->base, &m->layout) &&
         Html_SetDocumentWaits(&b->base, Doc_FeedBuildWaitsForBytes);
  }
  // The views wait with their sources while a server holds the feed.
  for (int atom = 0; atom < 2 && ok; ++atom)
    ok = Html_SetDocumentWaits(&m->normalizers[atom].base, Doc_FeedNormalizerWaits) != 0;
  if (ok) {
    try {
      Modules()[e] = m;
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (!ok) FreeModule(m);
  return ok ? 1 : 0;
}

void Html_RemoveFeeds(EngineInstance* e) {
  auto found = Modules().find(e);
  if (found == Modules().end()) return;
  FeedModule* m = found->second;
  Modules().erase(found);
  FreeModule(m);
}
