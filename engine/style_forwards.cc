// The page's rule store seen from the engine (see style_forwards.h).
#include "engine/style_forwards.h"

#include "engine/page.h"
#include "engine/page_sheets.h"
#include "engine/views.h"
#include "style/css_parser.h"

namespace {

// The page keeps the parser as a plain word; a null page and a page without a rule store both give
// null.
CssParser* Parser(const PageObject* page) {
  return page != nullptr ? reinterpret_cast<CssParser*>(page->style_parser) : nullptr;
}

}  // namespace

int Page_MatchStyleRulesWithBase(PageObject* page, const CssDocument* document, CssNode element,
                                 const CssCascadeList** out) {
  *out = nullptr;
  CssParser* parser = Parser(page);
  if (parser == nullptr) return -5;
  // Only an answer of exactly 1 counts as success; everything else becomes 0.
  return Css_MatchElement(parser, document, Page_StyleBaseUrl(page), element, out) == 1 ? 1 : 0;
}

StrAtom Page_StyleBaseUrl(const PageObject* page) {
  FrameRecord* f = page != nullptr ? page->frame : nullptr;
  if (f == nullptr) return nullptr;
  const FrameDocumentHooks* d = f->frame_class != nullptr ? f->frame_class->documents : nullptr;
  StrAtom base = d != nullptr && d->base_url != nullptr ? d->base_url(d->context, f) : nullptr;
  return base != nullptr ? base : Frm_GetDocumentUrl(f);
}

int Page_BeginRuleIteration(PageObject* page, const CssCascadeList* list, uint32_t states,
                            CssCascadeCursor* cursor) {
  CssParser* parser = Parser(page);
  if (parser == nullptr || list == nullptr) return 0;
  // The base state is added here, so a caller may pass just the extra states.
  return Css_CascadeCursorOpen(parser, list, states | CSS_STATE_BASE, cursor) ? 1 : 0;
}

void Page_EndRuleIteration(PageObject*, CssCascadeCursor* cursor) {
  Css_CascadeCursorClose(cursor);
}

// A page without a frame counts as all media and matches. Otherwise frame 4 with media 6 shares
// bit 4 and gives 1, while 4 with 2 gives 0.
int Page_MediaMatches(const PageObject* page, uint32_t media) {
  const uint32_t frame = page != nullptr && page->frame != nullptr
                             ? page->frame->display.media_mask
                             : uint32_t{MEDIA_ALL};
  return (frame & media) != 0 || (frame & MEDIA_ALL) || (media & MEDIA_ALL) ? 1 : 0;
}

int Page_ApplyStyleRules(PageObject* page, DeclWriter* block, const CssCascadeList* list,
                         int32_t origin) {
  // Tested before the rule store, so a null list succeeds even on a page without one.
  if (list == nullptr) return 1;
  CssCascadeCursor cursor;
  if (!Page_BeginRuleIteration(page, list, CSS_STATE_BASE, &cursor)) return 0;
  // Copies are made in the order the cursor yields them, at the level the block is currently
  // writing.
  while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, origin))
    Css_CopyDeclaration(block, r, block->level);
  // Reached only after a walk that did start, so begin and end stay paired.
  Page_EndRuleIteration(page, &cursor);
  return 1;
}
