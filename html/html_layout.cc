// The HTML layout handler and the element cascade (see html_layout.h).
#include "html/html_layout.h"

#include <cstring>

#include "base/tree_store.h"
#include "engine/style_forwards.h"
#include "engine/views.h"
#include "html/html_frames.h"
#include "html/incremental_build.h"
#include "html/presentational.h"
#include "markup/attr_values.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_elements.names.h"
#include "markup/render/render_tree.h"
#include "markup/vocabulary.h"
#include "style/css_dom_access.h"
#include "style/css_keywords.names.h"
#include "style/css_properties.names.h"

// Computes the declaration block of each HTML element and provides the layout handler's slots that
// attach, step, stop and release a document's layout. Matching an element's rules gives a cascade
// list; Html_BuildElementDecls opens a writer and passes both through the handler's styleElement
// slot to Html_ComputeElementCascade, which writes the levels from lowest to highest. Rule
// matching and rule walks use the frame's page when it shares the state's rule store, else the
// state's own. Atoms held while a block is written are released once the writer has ended or
// aborted.
const HtmlPresentationMetrics kHtmlDefaultMetrics = {
    {0, 0, 0, 0, 19, 19, 0, 0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 30}};

namespace {

// The cascade's levels (the writer's level flags), lowest first.
enum : uint8_t {
  LEVEL_DEFAULTS = 0x20,      // element defaults and the default style sheet
  LEVEL_USER = 0x40,          // the user style sheet
  LEVEL_ATTRIBUTES = 0x60,    // presentational attributes
  LEVEL_AUTHOR = 0x80,        // author style sheets
  LEVEL_STYLE_ATTR = 0xA0,    // the style attribute
  LEVEL_HANDLER = CSS_LEVEL_HANDLER,  // the handler's own defaults
};

// Payload sizes of HTML nodes (bytes).
enum : int32_t {
  PAYLOAD_TEXT = 16,
  PAYLOAD_ELEMENT = 28,
  // Some elements carry extra words behind the common element payload: an IMG takes 28 + 4 = 32
  // bytes, an INPUT 28 + 8 = 36 and a BODY 28 + 12 = 40.
  PAYLOAD_WORD = 4,
};

HtmlLayoutState* StateOf(LayoutBinding* binding) {
  // The binding is the first member of the frame's HTML state.
  return reinterpret_cast<HtmlLayoutState*>(binding);
}

bool IsListTag(int32_t tag) {
  return tag == HTML_TAG_OL || tag == HTML_TAG_UL || tag == HTML_TAG_DIR || tag == HTML_TAG_MENU;
}

// The inherited direction is right-to-left.
bool RightToLeft(const DeclWriter* writer) {
  // The answer comes from the parent's block; a direction declared on the element itself plays no
  // part. With no parent, or a block that cannot be read, the direction counts as left-to-right.
  if (!writer->parent) return false;
  DeclRecordBuffer record;
  DeclIterator iter;
  CellRef parent = writer->parent;
  if (!Css_DeclIterBegin(&iter, &parent, writer->store)) return false;
  const DeclarationRecord* found = Css_FindDeclaration(&iter, CSS_PROP_DIRECTION);
  bool rtl = found && found->keyword == CSS_KW_RTL;
  Css_DeclIterEnd(&iter);
  (void)record;
  return rtl;
}

bool Present(const DeclWriter* writer, int32_t id) {
  // The writer's scratch block carries the presence bits of what was put.
  const DeclBlock* block = writer->scratch;
  // A clear presence bit settles the question without a scan. A set bit is confirmed below by
  // finding the record itself.
  if (!block || !Css_PresenceHas(block->presence, id)) return false;
  // The records start right behind the block header and take block->used bytes.
  const auto* record = reinterpret_cast<const DeclarationRecord*>(block + 1);
  const auto* end = reinterpret_cast<const uint8_t*>(block) + sizeof(DeclBlock) + block->used;
  while (reinterpret_cast<const uint8_t*>(record) < end &&
         record->property != CSS_PROPERTY_END) {
    if (record->property == id) return true;
    // Records differ in size by kind, so the next one is found from this one's size.
    record = reinterpret_cast<const DeclarationRecord*>(
        reinterpret_cast<const uint8_t*>(record) + Css_RecordSize(record->kind));
  }
  return false;
}

// Fills only what no earlier level has put, so it has to run after them all. A TABLE that already
// has a text-align from any level keeps it.
void HandlerDefaults(HtmlLayoutState* state, CellRef node, DeclWriter* writer) {
  int32_t tag = Doc_HtmlTagOf(state->binding.tree, node);
  bool rtl = RightToLeft(writer);
  // The indent sits on the side where lines start. In a right-to-left parent a DD gets its indent
  // as margin-right, and only a margin-right already present holds it back.
  int32_t start_margin = rtl ? CSS_PROP_MARGIN_RIGHT : CSS_PROP_MARGIN_LEFT;
  if (tag == HTML_TAG_TABLE && !Present(writer, CSS_PROP_TEXT_ALIGN)) {
    Css_SetKeyword(writer, CSS_PROP_TEXT_ALIGN, 0, rtl ? CSS_KW_RIGHT : CSS_KW_LEFT);
  } else if (tag == HTML_TAG_DD && !Present(writer, start_margin)) {
    Css_SetNumber(writer, start_margin, CSS_UNIT_PX, CSS_CODE_VALUE,
                  Html_Metrics(state).words[HTML_METRIC_DD_INDENT]);
  } else if (IsListTag(tag) && !Present(writer, start_margin)) {
    Css_SetNumber(writer, start_margin, CSS_UNIT_PX, CSS_CODE_VALUE, HTML_LIST_INDENT);
  }
}

// The HTML layout handler's element cascade slot.
int HtmlCascade(LayoutBinding* binding, CellRef node, void* payload, void* writer) {
  // The slot's untyped pointers are the matched list and the DeclWriter, as Html_BuildElementDecls
  // passes them; the two places must change together.
  return Html_ComputeElementCascade(StateOf(binding), node,
                                    static_cast<const CssCascadeList*>(payload),
                                    static_cast<DeclWriter*>(writer));
}

}  // namespace

const HtmlPresentationMetrics& Html_Metrics(const HtmlLayoutState* state) {
  const LayoutHandler* handler = state->binding.handler;
  // The kind is tested before the cast, because only a handler of the HTML kind is an
  // HtmlLayoutHandler record with metrics behind the generic slots.
  if (!handler || handler->kind != LAYOUT_KIND_HTML) return kHtmlDefaultMetrics;
  return reinterpret_cast<const HtmlLayoutHandler*>(handler)->metrics;
}

void Html_InitLayoutHandler(HtmlLayoutHandler* handler, const HtmlPresentationMetrics* metrics) {
  std::memset(handler, 0, sizeof(*handler));
  // Clearing comes before the slots are filled; done later, it would wipe them.
  Doc_LayoutHandlerClear(&handler->base);
  handler->base.kind = LAYOUT_KIND_HTML;
  handler->base.release = Html_ReleaseLayout;
  handler->base.bind = Html_AttachLayout;
  handler->base.stop = Html_StopLayout;
  handler->base.step = Html_FormatStepSlot;
  handler->base.styleElement = HtmlCascade;
  // The metrics are copied into the record, so the caller's table need not outlive this call.
  handler->metrics = metrics ? *metrics : kHtmlDefaultMetrics;
  handler->default_base_font_size = HTML_DEFAULT_BASE_FONT_SIZE;
}

// Resets the state for a new document but leaves the frame, the render tree and the page context
// as they are. The held atoms and the build are dropped without being released, so the state must
// own neither when this is called.
void Html_StartState(HtmlLayoutState* state, HtmlLayoutHandler* handler, DomTree* tree) {
  state->binding.handler = handler ? &handler->base : nullptr;
  state->binding.tree = tree;
  state->phase = 0;
  state->flags = 0;
  state->link_state = HTML_LINK_NONE;
  state->dynamic_states = 0;
  state->base_font_color = kDocNoColor;
  state->base_font_size =
      handler ? handler->default_base_font_size : int32_t{HTML_DEFAULT_BASE_FONT_SIZE};
  state->body_text_color = 0;
  state->held_count = 0;
  state->build = nullptr;
  state->changes = nullptr;
  Html_ForgetTableMemo(state, false);
}

void Html_ForgetTableMemo(HtmlLayoutState* state, bool keep) {
  state->table_memo = HtmlTableMemo{};
  state->keep_table_memo = keep;
}

int Html_AttachLayout(LayoutBinding* binding, LayoutHandler* handler, DocumentRecord*, void*) {
  HtmlLayoutState* state = StateOf(binding);
  // This sets state->build to null, so it has to run before the build is made below.
  Html_StartState(state, reinterpret_cast<HtmlLayoutHandler*>(handler), binding->tree);
  // The layers below reach a frame's document through the bound states.
  if (binding->frame) {
    // A state without a frame is not listed, so the lookups by frame or render tree do not find
    // it.
    Html_NoteBoundState(state);
    Html_FillFrameContext(state, static_cast<FrameRecord*>(binding->frame));
  }
  // The walks build into the frame's render tree.
  state->build = Html_NewIncrementalBuild(state, static_cast<RenderTree*>(binding->renderTree));
  // 0 means that the build could not be made. A frame's state is in the bound list even then, and
  // Html_ReleaseLayout takes it out.
  return state->build != nullptr;
}

static_assert(int(HTML_STEP_WAITING) == int(LAYOUT_STEP_WAITING), "a waiting step reaches the frame as such");

uint32_t Html_FormatStepSlot(LayoutBinding* binding) {
  HtmlLayoutState* state = StateOf(binding);
  // 1 is a step's finished result, while 0 would ask for another step. A state whose build has
  // been released therefore counts as finished.
  if (!state->build) return 1;
  return static_cast<uint32_t>(Html_FormatStep(state->build));
}

void Html_StopLayout(LayoutBinding* binding) {
  HtmlLayoutState* state = StateOf(binding);
  // The flag is read before it is set, so only the stop that really ends a build asks for a
  // relayout; a repeated stop asks for nothing.
  const bool building = !(state->flags & HTML_BUILD_DONE);
  state->flags |= HTML_BUILD_DONE;
  // What was built is formatted once more, in slices, the way the end of a
  // document has it formatted: without that the formatter waits for more of
  // the document and asks for a pass at once, for ever.
  RenderTree* tree = state->build ? state->build->boxes.tree : nullptr;
  if (building && tree && tree->rootBox) Box_RequestRelayout(tree);
}

void Html_ReleaseLayout(LayoutBinding* binding, int32_t) {
  HtmlLayoutState* state = StateOf(binding);
  // The state leaves the list before its build is deleted, so lookups cannot reach it half
  // released.
  Html_ForgetBoundState(state);
  Html_DeleteIncrementalBuild(state->build);
  state->build = nullptr;
}

int32_t Html_NodePayloadSize(uint32_t node_kind, const NameRef* name, int32_t default_size) {
  // Text and element nodes have sizes of their own here; nodes of other kinds keep the caller's
  // default size.
  if (node_kind == DOM_KIND_TEXT) return PAYLOAD_TEXT;
  if (node_kind != DOM_KIND_ELEMENT) return default_size;
  switch (Doc_HtmlElementInfoOfName(name, nullptr)->id) {
    case HTML_TAG_BGSOUND: case HTML_TAG_DIR: case HTML_TAG_EMBED: case HTML_TAG_FORM:
    case HTML_TAG_IFRAME: case HTML_TAG_IMG: case HTML_TAG_LINK: case HTML_TAG_MENU:
    case HTML_TAG_OL: case HTML_TAG_SCRIPT: case HTML_TAG_STYLE: case HTML_TAG_UL:
      return PAYLOAD_ELEMENT + PAYLOAD_WORD;
    case HTML_TAG_APPLET: case HTML_TAG_BUTTON: case HTML_TAG_INPUT: case HTML_TAG_OBJECT:
    case HTML_TAG_OPTGROUP: case HTML_TAG_OPTION: case HTML_TAG_SELECT: case HTML_TAG_TEXTAREA:
      return PAYLOAD_ELEMENT + 2 * PAYLOAD_WORD;
    case HTML_TAG_BODY: case HTML_TAG_FRAMESET:
      return PAYLOAD_ELEMENT + 3 * PAYLOAD_WORD;
    default:
      return PAYLOAD_ELEMENT;
  }
}

namespace {

// The page whose rule store the state reads: its frame's, once the
// document set it there. A state started by hand (no frame) has none and
// reads its own rule store.
PageObject* StylePage(const HtmlLayoutState* state) {
  auto* frame = static_cast<FrameRecord*>(state->binding.frame);
  // The frame's page is used only when its parser word is the very parser this state reads.
  // Matching, opening a walk and closing it each ask again, so the parser must not change while a
  // cursor is open, or the walk would be closed by the other side's call.
  if (frame == nullptr || state->page.parser == nullptr ||
      frame->page.style_parser != reinterpret_cast<intptr_t>(state->page.parser))
    return nullptr;
  return &frame->page;
}

}  // namespace

int Html_MatchDocumentRules(HtmlLayoutState* state, const CssDocument* document, CssNode element,
                            const CssCascadeList** out) {
  *out = nullptr;
  // -5 means there is no rule store and -6 that the match failed; 0 is success. The list is null
  // whenever there is no store to match against.
  if (!state->page.parser) return -5;
  if (PageObject* page = StylePage(state))
    return Page_MatchStyleRulesWithBase(page, document, element, out) == 1 ? 0 : -6;
  return Css_MatchElement(state->page.parser, document, state->page.base_url, element, out) == 1
             ? 0
             : -6;
}

int Html_MatchStyleRules(HtmlLayoutState* state, CellRef node, const CssCascadeList** out) {
  const CssDocument document = Css_DomDocument(state->binding.tree);
  return Html_MatchDocumentRules(state, &document, Css_DomNode(node), out);
}

int Html_BeginRuleWalk(HtmlLayoutState* state, const CssCascadeList* matched, uint32_t states,
                       CssCascadeCursor* cursor) {
  // After a 0 no cursor is open and Html_EndRuleWalk must not be called; after a 1 it must be.
  if (matched == nullptr || state->page.parser == nullptr) return 0;
  if (PageObject* page = StylePage(state))
    return Page_BeginRuleIteration(page, matched, states, cursor);
  // CSS_STATE_BASE is added for the state's own store only. The page gets the states as given, so
  // callers have to include that bit themselves.
  return Css_CascadeCursorOpen(state->page.parser, matched, states | CSS_STATE_BASE, cursor) ? 1
                                                                                             : 0;
}

void Html_EndRuleWalk(HtmlLayoutState* state, CssCascadeCursor* cursor) {
  if (PageObject* page = StylePage(state)) {
    Page_EndRuleIteration(page, cursor);
    return;
  }
  Css_CascadeCursorClose(cursor);
}

void Html_ApplyMatchedRules(HtmlLayoutState* state, const CssCascadeList* matched,
                            int32_t origin, DeclWriter* writer) {
  if (!matched || !state->page.parser) return;
  // The mask collects the states whose rules may apply. A visited link under the pointer gets
  // BASE, VISITED and HOVER; an element that is no link gets neither link bit. Dynamic bits other
  // than hover, active and focus are dropped.
  uint32_t mask = CSS_STATE_BASE;
  if (state->link_state == HTML_LINK_UNVISITED) mask |= CSS_STATE_LINK;
  if (state->link_state == HTML_LINK_VISITED) mask |= CSS_STATE_VISITED;
  mask |= state->dynamic_states & (CSS_STATE_HOVER | CSS_STATE_ACTIVE | CSS_STATE_FOCUS);
  // An element in no particular state takes the page's winners as they are.
  if (mask == CSS_STATE_BASE) {
    if (PageObject* page = StylePage(state)) {
      Page_ApplyStyleRules(page, writer, matched, origin);
      return;
    }
  }
  CssCascadeCursor cursor;
  // A walk that cannot be opened leaves the writer as it was, and the caller is not told.
  if (!Html_BeginRuleWalk(state, matched, mask, &cursor)) return;
  // Copies the winners of the one origin asked for, at the level the caller has set in the writer;
  // the level must therefore be set before each call.
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, origin))
    Css_CopyDeclaration(writer, r, writer->level);
  Html_EndRuleWalk(state, &cursor);
}

int Html_MatchedListImage(HtmlLayoutState* state, const CssCascadeList* matched, StrAtom* url) {
  *url = nullptr;
  // Having no rules is a success with a null url; only a walk that cannot be opened gives 0.
  if (!matched || !state->page.parser) return 1;
  CssCascadeCursor cursor;
  if (!Html_BeginRuleWalk(state, matched, CSS_STATE_BASE, &cursor)) return 0;
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1)) {
    // The kind is tested as well as the property, so a list-style-image given as a keyword leaves
    // the url null.
    if (r->property == CSS_PROP_LIST_STYLE_IMAGE && r->kind == CSS_KIND_URL) {
      *url = Css_RecordAtom(r);
      // Leaves the loop instead of returning, so that the walk is still closed below.
      break;
    }
  }
  Html_EndRuleWalk(state, &cursor);
  return 1;
}

int Html_ComputeElementCascade(HtmlLayoutState* state, CellRef node,
                               const CssCascadeList* matched, DeclWriter* writer) {
  // The list is lent to the first presentational table for the length of that call. It is cleared
  // even when the call fails, because the list belongs to the caller.
  state->matched = matched;
  writer->level = LEVEL_DEFAULTS;
  int ok = Html_ApplyPresentationalTable1(state, node, writer);
  state->matched = nullptr;
  if (!ok) return 0;
  // The default style sheet shares its level with the element defaults and is written after them.
  Html_ApplyMatchedRules(state, matched, CSS_ORIGIN_DEFAULT, writer);
  writer->level = LEVEL_USER;
  Html_ApplyMatchedRules(state, matched, CSS_ORIGIN_USER, writer);
  writer->level = LEVEL_ATTRIBUTES;
  // Attributes rank between the user and the author sheets: a colour from an attribute (0x60)
  // beats a user rule (0x40) and loses to an author rule (0x80). On failure the writer stays
  // partly filled, and Html_BuildElementDecls aborts it.
  if (!Html_ApplyPresentationalTable2(state, node, writer)) return 0;
  writer->level = LEVEL_AUTHOR;
  Html_ApplyMatchedRules(state, matched, CSS_ORIGIN_AUTHOR, writer);
  writer->level = LEVEL_STYLE_ATTR;
  Html_ApplyMatchedRules(state, matched, CSS_ORIGIN_STYLE_ATTRIBUTE, writer);
  writer->level = LEVEL_HANDLER;
  // Comes last because it looks in the writer's scratch block for what the levels above have put
  // there.
  HandlerDefaults(state, node, writer);
  return 1;
}

int Html_BuildElementDecls(HtmlLayoutState* state, CellRef node, const CssCascadeList* matched,
                           CellRef parent, CellRef* block) {
  // The previous block is given up before the new one is begun, so a failure has no old
  // declarations to fall back on.
  Css_ReleaseBlock(block, state->page.decls);
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, state->page.decls, block, parent, LEVEL_HANDLER)) return 0;
  const LayoutHandler* handler = state->binding.handler;
  // A handler may bring its own cascade; a state with no handler or an empty slot uses the HTML
  // one directly.
  int ok = handler && handler->styleElement
               ? handler->styleElement(&state->binding, node, const_cast<CssCascadeList*>(matched),
                                       &writer)
               : Html_ComputeElementCascade(state, node, matched, &writer);
  if (!ok) {
    // A failed cascade is aborted, not ended, so its partial declarations do not become the
    // element's block.
    Css_AbortDeclWrite(&writer);
    Html_ReleaseHeldAtoms(state);
    return 0;
  }
  ok = Css_EndDeclWrite(&writer);
  // Held atoms are released only after the writer has ended, so they stay alive as long as records
  // are being written.
  Html_ReleaseHeldAtoms(state);
  return ok;
}

namespace {

// The attributes of `reads` in the list, in its order: false when there are
// more than a record keeps, or an attribute is not an HTML one known by id
// (a name of another vocabulary is found by its text).
bool CollectReads(const DomTree* tree, CellRef list, const HtmlAttrSet& reads,
                  HtmlReadAttributes* read) {
  AttrList* attrs = Doc_AttrListAt(tree, list);
  const AttrEntry* entries = Doc_AttrEntries(attrs);
  for (int32_t i = 0; i < attrs->count; ++i) {
    const NameRef& name = entries[i].name;
    if (!name.word) continue;  // removed
    const Vocabulary* vocabulary = name.vocabulary;
    if (!vocabulary || vocabulary->id != VOCAB_HTML || (vocabulary->flags & VOCAB_ATOM_NAMES))
      return false;
    int32_t id = Doc_NameId(name.word);
    // Attributes that do not affect the presentation are skipped and take up no place in the
    // record.
    if (!reads.Has(id)) continue;  // the unknown attribute's record has no id
    // A full record is no failure by itself; only a further attribute that is read makes the
    // answer false.
    if (read->count == HTML_READ_ATTRIBUTES_MAX) return false;
    // Keeps the value's place in the text store, not its bytes, in the order of the attribute
    // list. The same attributes written in another order therefore compare as different in
    // Html_SameReadAttributes.
    read->items[read->count++] = {id, entries[i].valueOffset, entries[i].valueLength};
  }
  return true;
}

}  // namespace

HtmlPresentationSource Html_ElementDeclsFollowFrom(const HtmlLayoutState* state, CellRef node,
                                                   int32_t tag, HtmlReadAttributes* read) {
  read->count = 0;
  const LayoutHandler* handler = state->binding.handler;
  // Another cascade in the slot may read anything, so the narrower answers hold only for
  // HtmlCascade itself.
  if (!handler || handler->styleElement != HtmlCascade || !node) return HTML_FOLLOWS_MORE;
  DomTree* tree = state->binding.tree;
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (!type || (type->kind != DOM_KIND_ELEMENT && type->kind != DOM_KIND_NAMED))
    return HTML_FOLLOWS_MORE;
  CellRef list = Doc_NodeAttrList(tree, node);
  // With no attribute list the tag alone decides, and the record stays empty.
  if (!list) return Html_PresentationFollowsFrom(tag);
  HtmlAttrSet reads;
  HtmlPresentationSource source = Html_PresentationWithAttributes(tag, &reads);
  if (source == HTML_FOLLOWS_MORE || !CollectReads(tree, list, reads, read)) {
    // The collection may have stopped halfway, so the attributes already noted are dropped.
    read->count = 0;
    return HTML_FOLLOWS_MORE;
  }
  return source;
}

bool Html_SameReadAttributes(const HtmlLayoutState* state, const HtmlReadAttributes& a,
                             const HtmlReadAttributes& b) {
  if (a.count != b.count) return false;
  const char* text = a.count ? Doc_TextBase(state->binding.tree) : nullptr;
  for (int32_t i = 0; i < a.count; ++i) {
    const auto& x = a.items[i];
    const auto& y = b.items[i];
    // A negative offset marks an attribute without a value, which differs from the same attribute
    // with one.
    if (x.id != y.id || (x.offset < 0) != (y.offset < 0)) return false;
    if (x.offset < 0) continue;
    // Equal offsets are the same bytes and need no comparison. The values 50 at offset 40 and 50
    // at offset 90 are compared byte by byte and match, while RED and red do not.
    if (x.length != y.length ||
        (x.offset != y.offset && std::memcmp(text + x.offset, text + y.offset, size_t(x.length))))
      return false;
  }
  return true;
}

int Html_BuildAfterDecls(HtmlLayoutState* state, const CssCascadeList* matched, CellRef parent,
                         CellRef* block) {
  Css_ReleaseBlock(block, state->page.decls);
  // An element without matched rules has no such block, and that is a success.
  if (!matched || !state->page.parser) return 1;
  DeclWriter writer;
  if (!Css_BeginDeclWrite(&writer, state->page.decls, block, parent, LEVEL_HANDLER)) return 0;
  CssCascadeCursor cursor;
  // If the walk cannot be opened the writer is still ended, with nothing copied into it.
  if (Html_BeginRuleWalk(state, matched, CSS_STATE_BASE | CSS_STATE_AFTER, &cursor)) {
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, -1))
      Css_CopyDeclaration(&writer, r, LEVEL_AUTHOR);
    Html_EndRuleWalk(state, &cursor);
  }
  return Css_EndDeclWrite(&writer);
}

// Takes over the caller's reference either way. When the table is full the atom is released at
// once, so after a 0 the caller must neither use nor release it.
int Html_HoldAtom(HtmlLayoutState* state, StrAtom atom) {
  if (state->held_count >= HTML_HELD_ATOMS) {
    Str_AtomRelease(atom);
    return 0;
  }
  state->held[state->held_count++] = atom;
  return 1;
}

void Html_ReleaseHeldAtoms(HtmlLayoutState* state) {
  while (state->held_count > 0) Str_AtomRelease(state->held[--state->held_count]);
}

int32_t Html_ListDepth(const HtmlLayoutState* state, CellRef node) {
  int32_t depth = 0;
  // The count includes the node itself: a UL inside an OL has depth 2, and so has an LI in that
  // UL.
  for (CellRef n = node; n; n = Coll_TreeLinks(&state->binding.tree->store, n)->parent)
    if (IsListTag(Doc_HtmlTagOf(state->binding.tree, n))) ++depth;
  return depth;
}

CellRef Html_EnclosingRecord(const HtmlLayoutState* state, CellRef node) {
  DomTree* tree = state->binding.tree;
  // The search starts at the parent, so the node's own record is not returned.
  for (CellRef n = Coll_TreeLinks(&tree->store, node)->parent; n;
       n = Coll_TreeLinks(&tree->store, n)->parent) {
    // Only element nodes carry the payload that is read below, so other kinds must be passed over
    // before the cast.
    if (Doc_NodeType(tree, n)->kind != DOM_KIND_ELEMENT) continue;
    auto record = static_cast<CellRef>(
        static_cast<const DomElementPayload*>(Doc_NodePayload(tree, n))->renderRecord);
    // An ancestor element that has no render record is skipped and the search goes on upwards.
    if (record) return record;
  }
  return 0;
}

CellRef Html_EnclosingList(const HtmlLayoutState* state, CellRef node) {
  // Unlike Html_EnclosingRecord this starts at the node itself, so a list element is its own
  // enclosing list.
  for (CellRef n = node; n; n = Coll_TreeLinks(&state->binding.tree->store, n)->parent)
    if (IsListTag(Doc_HtmlTagOf(state->binding.tree, n))) return n;
  return 0;
}

bool Html_HasNoAttributes(const HtmlLayoutState* state, CellRef node) {
  // No node counts as having no attributes, whereas a node that is not an element gives false.
  if (!node) return true;
  DomTree* tree = state->binding.tree;
  const DomNodeType* type = Doc_NodeType(tree, node);
  return type && (type->kind == DOM_KIND_ELEMENT || type->kind == DOM_KIND_NAMED) &&
         Doc_NodeAttrList(tree, node) == 0;
}

StrBuf Html_DecodeAttribute(const HtmlLayoutState* state, const char* value, int32_t length) {
  // The value lies in the document's text store, which the expansion pins.
  return kCssDomTreeAccess.Doc_DecodeAttrToStrBuf(state->binding.tree, value, length);
}

int Html_GetAttribute(const HtmlLayoutState* state, CellRef node, const char* name,
                      const char** value, int32_t* length) {
  DomTree* tree = state->binding.tree;
  // The offset starts out negative, which stands for no value.
  int32_t offset = -1, n = 0;
  *value = nullptr;
  *length = 0;
  if (!Doc_GetAttribute(tree, node, name, static_cast<int32_t>(std::strlen(name)), -1, &offset,
                        &n))
    return 0;
  // An attribute written without a value, such as a bare NOWRAP, still returns 1 but leaves the
  // value null, so callers must test the pointer as well. The value points into the text store and
  // is bounded by its length.
  if (offset >= 0) {
    *value = Doc_TextBase(tree) + offset;
    *length = n;
  }
  return 1;
}
