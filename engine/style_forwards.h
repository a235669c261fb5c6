// The page's rule store seen from the engine: matching an element with the
// document's base URL, walking a matched list's winning declarations, the
// media test of the frame, and copying the winners of one origin into a
// declaration block. The rule store is the one the document set on the
// page (Page_SetStyleParser); without one nothing matches.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "style/css_cascade.h"
#include "style/decl_block.h"

struct PageObject;

// Matches the element against the page's rules, its URLs resolved against
// the document's URL: 1 with the list in *out (null when nothing applies),
// 0 out of memory, -5 without a rule store.
int Page_MatchStyleRulesWithBase(PageObject* page, const CssDocument* document, CssNode element,
                                 const CssCascadeList** out);
// The URL the page's style values resolve against: the document's own base,
// else the URL it was loaded from; null without a document. No reference.
StrAtom Page_StyleBaseUrl(const PageObject* page);
// A walk over the list's winning declarations in the states: 1, or 0 (no
// rule store, or the walk could not start). End every walk begun.
int Page_BeginRuleIteration(PageObject* page, const CssCascadeList* list, uint32_t states,
                            CssCascadeCursor* cursor);
void Page_EndRuleIteration(PageObject* page, CssCascadeCursor* cursor);
// 1 when the frame's media share a bit with the given ones, or either
// names all media (bit 0).
int Page_MediaMatches(const PageObject* page, uint32_t media);
// Copies the list's winning declarations of the origin (-1 all) into the
// block being written; a null list copies nothing. 1, or 0 when the walk
// could not start.
int Page_ApplyStyleRules(PageObject* page, DeclWriter* block, const CssCascadeList* list,
                         int32_t origin);
