// What the HTML layout handler answers for the frames it is bound to: the
// document a frame's render tree shows (frame sources resolve against it),
// the text of an embedded style sheet's STYLE element, and the frame's own
// words the element cascade reads (margins, view and frame flags).
//
// Bound states are kept in one list from attach to release, so that the
// layers below, which only know a frame or a render tree, reach the state
// through these hooks.
//
// Does not: bind documents to frames (the document builder does), or keep
// a reference on anything it hands out.
#pragma once

#include <cstdint>

#include "engine/page.h"
#include "html/html_layout.h"
#include "style/layout/frame_loading.h"

struct FrameRecord;

// The bound-state list (attach and release keep it).
void Html_NoteBoundState(HtmlLayoutState* state);
void Html_ForgetBoundState(HtmlLayoutState* state);
// The state bound to a frame, or to the frame a render tree belongs to;
// null when none is.
HtmlLayoutState* Html_StateOfFrame(const void* frame);
HtmlLayoutState* Html_StateOfTree(const RenderTree* tree);
// The state of a deck's card view that builds into `tree` (its frame's
// document state, not among the bound states), null when there is none.
HtmlLayoutState* Html_DeckStateOfTree(const RenderTree* tree);
// Where the embedded-sheet reader finds the state kept behind the binding
// of a frame whose document another presentation shows (a SMIL layout's
// sheet is read as a STYLE element's): the frame documents install it;
// without it only bound HTML states are found.
void Html_SetPresentationStateLookup(HtmlLayoutState* (*lookup)(FrameRecord* frame));

// The document a render tree shows (LayFrameDocumentHook): its text store,
// the base URL (else the document's own), charset and schemes.
int Html_FrameDocument(RenderTree* tree, LayFrameDocument* out);

// Hands the text of a STYLE element (its text children, in order, from a
// first child that is text) to the page's sheet record in the document's
// charset: 1, or -5 when the element or its text is missing (the page then
// finishes the sheet empty). The text itself (Html_StyleTextOf: the first
// child's): 1 with its bytes and charset, or -5.
int32_t Html_StyleTextOf(const HtmlLayoutState* state, CellRef element, const char** text,
                         int32_t* length, int32_t* charset);
int32_t Html_SupplyStyleText(HtmlLayoutState* state, PageObject* page, CellRef element,
                             CellRef sheet, int first_pass);

// The frame's words of the cascade's page context: its document margins
// (-1 none), and the view and frame flag bits the element defaults read.
void Html_FillFrameContext(HtmlLayoutState* state, FrameRecord* frame);

// Installs the frame-document hook and the page's embedded-sheet hook
// (with null removes them).
void Html_InstallFrameHooks(int install);
