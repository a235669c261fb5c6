// The HTML handler's answers for its frames (see html_frames.h).
#include "html/html_frames.h"

#include <string>

#include "engine/page_sheets.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/dom_changes.h"
#include "markup/doc_driver.h"
#include "markup/dom_tree.h"
#include "markup/layout_handler.h"

namespace {

// Finds the HTML layout state behind a frame, page or render tree and answers the engine's
// questions about that document from it. Bound states form an intrusive list linked through
// next_bound, and the frame and tree lookups walk it. Sheet text travels from the page to its
// state, from there to the STYLE element's text children, and on to the page's sheet record. The
// list holds plain pointers and owns nothing, so a state has to be forgotten before its memory
// goes.
HtmlLayoutState* g_bound = nullptr;  // the bound states, newest first
HtmlLayoutState* (*g_presentation_state)(FrameRecord*) = nullptr;

// The layout state of the page's document.
HtmlLayoutState* StateOfPage(PageObject* page) {
  HtmlLayoutState* state = page ? Html_StateOfFrame(page->frame) : nullptr;
  // Another presentation bound to the frame's document (a SMIL layout's
  // sheet) keeps the same state record behind its binding.
  if (!state && page && g_presentation_state) state = g_presentation_state(page->frame);
  return state;
}

// Only a supplied text counts as 1. The -5 for an absent text becomes 0 here, the same answer as
// for a page with no state.
int EmbeddedSheet(PageObject* page, CellRef sheet, intptr_t owner, int first_pass) {
  HtmlLayoutState* state = StateOfPage(page);
  if (!state) return 0;
  return Html_SupplyStyleText(state, page, static_cast<CellRef>(owner), sheet, first_pass) == 1;
}

// Rules that arrive after content was laid out (a sheet that came late, or
// that the page stopped waiting for) restyle the whole document.
int32_t RestyleDocument(PageObject* page) {
  HtmlLayoutState* state = StateOfPage(page);
  if (!state || !state->binding.tree) return 0;
  // Only running out of memory is reported, as -6; a page with no state or no tree has nothing to
  // restyle and gives 0.
  return Doc_LayoutRestyle(&state->binding, 0, 0) == HTML_CHANGE_NO_MEMORY ? -6 : 0;
}

}  // namespace

void Html_NoteBoundState(HtmlLayoutState* state) {
  // Unlinking first keeps a state from being listed twice. Pushing one that is already the head
  // would make it its own successor, and every lookup that misses would loop for ever.
  Html_ForgetBoundState(state);
  state->next_bound = g_bound;
  g_bound = state;
}

void Html_ForgetBoundState(HtmlLayoutState* state) {
  // Walks the links rather than the states, so removing the head needs no special case: `at` then
  // points at g_bound itself.
  for (HtmlLayoutState** at = &g_bound; *at; at = &(*at)->next_bound) {
    if (*at == state) {
      *at = state->next_bound;
      break;
    }
  }
  state->next_bound = nullptr;
}

HtmlLayoutState* Html_StateOfFrame(const void* frame) {
  if (!frame) return nullptr;
  // If two states name the same frame, the one bound last is found.
  for (HtmlLayoutState* s = g_bound; s; s = s->next_bound) {
    if (s->binding.frame == frame) return s;
  }
  return nullptr;
}

HtmlLayoutState* Html_StateOfTree(const RenderTree* tree) {
  if (!tree) return nullptr;
  for (HtmlLayoutState* s = g_bound; s; s = s->next_bound) {
    if (s->binding.renderTree == tree) return s;
  }
  // No state builds into this tree directly, so the tree's frame decides; a tree without a frame
  // gives null.
  return Html_StateOfFrame(tree->frame);
}

HtmlLayoutState* Html_DeckStateOfTree(const RenderTree* tree) {
  if (!tree || !tree->frame || !g_presentation_state) return nullptr;
  HtmlLayoutState* s = g_presentation_state(static_cast<FrameRecord*>(tree->frame));
  // The frame's state counts only when it builds into this very tree under a WML handler;
  // otherwise the frame is showing something else.
  if (!s || s->binding.renderTree != tree || !s->binding.handler ||
      s->binding.handler->kind != LAYOUT_KIND_WML)
    return nullptr;
  return s;
}

int Html_FrameDocument(RenderTree* tree, LayFrameDocument* out) {
  HtmlLayoutState* state = Html_StateOfTree(tree);
  if (!state || !state->binding.tree) return 0;
  const DomTree* dom = state->binding.tree;
  out->text = Doc_TextBase(dom);
  // Without a text store the length is 0 too, so the pointer and the length always agree.
  out->textLength = out->text ? dom->textEnd : 0;
  out->baseUrl = state->page.base_url;
  if (!out->baseUrl && state->binding.document) out->baseUrl = state->binding.document->url;
  out->charset = state->page.charset;
  out->schemes = state->page.schemes;
  return 1;
}

int32_t Html_StyleTextOf(const HtmlLayoutState* state, CellRef element, const char** text,
                         int32_t* length, int32_t* charset) {
  const DomTree* dom = state->binding.tree;
  if (!dom || !element) return -5;
  CellRef child = Coll_TreeLinks(&dom->store, element)->first_child;
  // Only the first child is tried: when it is not text the answer is -5, even if text follows it.
  if (!child || Doc_NodeType(dom, child)->kind != DOM_KIND_TEXT) return -5;
  const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, child));
  const char* base = Doc_TextBase(dom);
  // The length is compared with what remains after the offset, so no sum can overflow. With
  // textEnd 100 and offset 90, length 10 passes and 11 fails.
  if (!base || span->offset < 0 || span->length < 0 || span->offset > dom->textEnd ||
      span->length > dom->textEnd - span->offset)
    return -5;
  *text = base + span->offset;
  *length = span->length;
  *charset = dom->textCharset >= 0 ? dom->textCharset : state->page.charset;
  return 1;
}

int32_t Html_SupplyStyleText(HtmlLayoutState* state, PageObject* page, CellRef element,
                             CellRef sheet, int first_pass) {
  const char* text = nullptr;
  int32_t length = 0, charset = 0;
  int32_t found = Html_StyleTextOf(state, element, &text, &length, &charset);
  if (found != 1) return found;
  // Text that arrived in several pieces is several text children: the
  // sheet is all of them, in order.
  const DomTree* dom = state->binding.tree;
  // The first child exists here, since Html_StyleTextOf has just read it.
  CellRef next = Coll_TreeLinks(&dom->store, Coll_TreeLinks(&dom->store, element)->first_child)->next;
  if (next == 0) {
    // A single piece is handed over straight from the text store, without a copy.
    Page_SetSheetLoaded(page, sheet, text, length, charset, first_pass);
    return 1;
  }
  std::string whole(text, size_t(length));
  const char* base = Doc_TextBase(dom);
  for (CellRef c = next; c; c = Coll_TreeLinks(&dom->store, c)->next) {
    if (Doc_NodeType(dom, c)->kind != DOM_KIND_TEXT) continue;
    const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(dom, c));
    // A later piece with a bad range is left out and the rest of the sheet still counts, whereas a
    // bad first piece ends the call with -5.
    if (span->offset < 0 || span->length < 0 || span->offset > dom->textEnd ||
        span->length > dom->textEnd - span->offset)
      continue;
    whole.append(base + span->offset, size_t(span->length));
  }
  Page_SetSheetLoaded(page, sheet, whole.data(), static_cast<int32_t>(whole.size()), charset,
                      first_pass);
  // Read in part: the page keeps the joined text for the slices after.
  if (!first_pass)
    Page_KeepSheetText(page, sheet, whole.data(), static_cast<int32_t>(whole.size()), charset);
  return 1;
}

void Html_FillFrameContext(HtmlLayoutState* state, FrameRecord* frame) {
  HtmlPageContext& page = state->page;
  const Viewport* viewport = Frm_GetViewport(frame);
  page.margin_width = viewport ? viewport->margin_width : -1;
  page.margin_height = viewport ? viewport->margin_height : -1;
  // Only the bits named here are copied; the frame's other display flags do not reach the cascade.
  page.view_flags = frame->display.flags_a &
                    (HTML_VIEW_FIT_TO_WIDTH | HTML_VIEW_SHOW_NOEMBED | HTML_VIEW_SHOW_NOFRAMES);
  page.frame_mode = frame->layout_mode;
  page.frame_flags = frame->display.flags_b & (HTML_FRAME_SCRIPTS_OFF | HTML_FRAME_HIDE_NOSCRIPT);
}

void Html_SetPresentationStateLookup(HtmlLayoutState* (*lookup)(FrameRecord* frame)) {
  g_presentation_state = lookup;
}

// The presentation lookup is not touched here; it has its own setter.
void Html_InstallFrameHooks(int install) {
  const LayFrameDocumentHook hook = Html_FrameDocument;  // the render tree's, not the frame's
  Lay_InstallFrameDocumentHook(install ? hook : nullptr);
  Page_SetSheetHooks(install ? EmbeddedSheet : nullptr, install ? RestyleDocument : nullptr);
}
