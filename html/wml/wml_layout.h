// The WML layout handler: the presentation class of WML decks (the
// LayoutHandler of kind 2). Bound to the frame of a deck in place of the
// HTML handler, it waits for the whole deck, picks the card the URL's
// fragment names (else the first), settles the window's variable context
// (new context, pending setvars, the variables a document was entered
// with when history brings it back), substitutes the card, runs its entry
// task, builds its boxes with the WML presentation defaults (links carry
// their tasks, tables are first brought into shape), starts its timer and
// offers its do elements as soft keys. Leaving a card stops its timer
// (storing the time left), commits its pending setvars and removes its
// soft keys. Tasks: go (GET or POST with postfields, referrer unless
// sendreferer="false"), prev, refresh and noop.
//
// Event-driven navigations in a row (entry tasks, timers) are limited: the
// limit word starts at 16, so two cards whose entry tasks name each other
// stop with the infinite-loop message instead of navigating for ever.
//
// The head's meta elements act as an HTML document's; the card's images
// are requested (localsrc before src; src when localsrc cannot be had)
// and waited for before its boxes are built. Decks show only in a view's
// top frame (the module's dispatch).
//
// Inputs are boxed as text (or password) controls starting with their
// variable's value; a changed text is checked against the input's format
// (a violation is reported); a task commits their texts into their
// variables, checking them first when it posts fields (a violation is
// reported and stops the task).
//
// Selects are boxed as select controls with their options (a select of
// type "radio" as a group of radio buttons, each followed by its text and
// a line break), selected as their variables and attributes say; a task
// stores their selections. Option groups get their group records. An
// option that carries an onpick task runs it when it is picked (a select's
// selection watch; a radio's click).
//
// Radio groups are named by a counter that runs on over the window's
// documents (decks show only in its top frame). The variables a card was
// entered with are kept with its history entry and go with it.
//
// Does not: treat leaving a select's focus as a pick (the focus move
// reports no control changes yet).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/instance.h"
#include "engine/views.h"
#include "html/wml/wml_card.h"
#include "html/wml/wml_vars.h"
#include "markup/layout_handler.h"

// Flags of a card view.
enum : uint32_t {
  WML_VIEW_DONE = 1,
  WML_VIEW_DECK_BUILT = 4,
  WML_VIEW_ENTERED = 16,
  WML_VIEW_BOXES_BUILT = 128,
  WML_VIEW_NEW_DOCUMENT = 0x100,  // the deck must be read again as a new document
  WML_VIEW_LEAVE_CHECKED = 0x200,
  WML_VIEW_FAILED = 0x800,
  WML_VIEW_FAILED_2 = 0x1000,
  WML_VIEW_FAILED_MEMORY = 0x2000,
  WML_VIEW_NO_CARD = 0x4000,
  WML_VIEW_FAILURE = 0x3800,
};

// Navigation kinds beyond the context's.
enum : int32_t { WML_NAV_FORWARD = 6 };

// The default limit of event-driven navigations in a row.
enum : int32_t { WML_DEFAULT_LOOP_LIMIT = 16 };

// The WML state of a frame showing a deck.
struct WmlCardView {
  uint32_t flags = 0;
  int32_t step = 0;
  int32_t navigation_kind = 0;
  int32_t entry_trigger = 0;
  CellRef card = 0;
  WmlContext* context = nullptr;   // the window's, fetched on first use
  WmlEventHolders events;          // of the current card
  CellRef timer = 0;               // the page timer while the card's timer runs
  uint32_t timer_due = 0;          // its due tick
  CellRef timer_element = 0;
  CellRef pending_task = 0;        // the holder of the task that is navigating
  int32_t trigger = 0, last_trigger = 0;
  uint32_t task_flags = 0;         // 16: the task sends no post fields
  int32_t white_space = 83;        // the p mode while boxes are built
  CellRef root_record = 0;         // the render root built for the document node
  int32_t step_result = 0;
  int32_t new_document_charset = -1;     // the charset the new document is read in (-1 as before)
  std::map<CellRef, CellRef> image_uses;  // the card's img elements and their image uses
  std::vector<CellRef> inputs;            // the card's boxed input elements, in order
  std::vector<CellRef> selects;           // the card's boxed select elements, in order
  LayoutBinding* binding = nullptr;
  FrameRecord* frame = nullptr;
  EngineInstance* engine = nullptr;
};

// The handler record of the instance (made on first use, freed with the
// WML module).
LayoutHandler* Wml_LayoutHandler(EngineInstance* engine);
void Wml_FreeLayoutHandler(EngineInstance* engine);
// The card view bound to a frame, null when it shows no deck.
WmlCardView* Wml_CardViewOf(FrameRecord* frame);
// The page's style rules that match an HTML `a` element, for an `a` or
// `anchor` of the card: 0 (rules in *out, null none), -5 another node, -6
// out of memory.
int Wml_LinkStyleRules(WmlCardView* view, CellRef node, const struct CssCascadeList** out);

// From a node of the deck to what the card built for it: the render record
// of the document node (the root), an element or a text node, 0 for other
// nodes or none built; that of the nearest proper ancestor that has one;
// the image use of an element (0 none).
CellRef Lay_GetRenderRecord(WmlCardView* view, CellRef node);
CellRef Lay_FindAncestorRenderRecord(WmlCardView* view, CellRef node);
CellRef Lay_GetNodeImageUse(WmlCardView* view, CellRef node);
// The presentation defaults of a deck's node (slot 5 of the handler):
// the document's, or an element's by its kind in the link and focus
// states the frame's state holds; 1, or 0 for another node or out of
// memory. `style` is the DeclWriter the defaults go to.
int Wml_ElementDefaults(LayoutBinding* binding, CellRef node, void* payload, void* style);
// Links the state record of a link or control under its page record, with
// the page's `a` rules for a link (null for a control): focus and blur then
// restyle the element. 1, or 0 out of memory.
int Wml_AttachLinkRules(WmlCardView* view, CellRef element, const struct CssCascadeList* rules);

// Builds the boxes of the view's current card from the whole deck: 1 with
// the boxes-built flag set and the next step (7) taken, 3 when a builder
// failed (the failed flag set).
int Wml_BuildCardBoxes(WmlCardView* view);
// An element's presentation defaults as a new declaration block in *block
// (the caller releases it), inheriting from the nearest boxed ancestor's:
// 1, or 0 for a node that is not an element or out of memory.
int Wml_ElementDefaultsBlock(WmlCardView* view, CellRef node, CellRef* block);
// Opens an element's boxes with `block` under the render record of its
// nearest ancestor that has one (nothing when none has): the builder's
// result, *record the element record (0 none).
int Wml_OpenElementBox(WmlCardView* view, CellRef node, CellRef block, CellRef* record);

// The boxes of a WML table's parts, opened under `parent` with the
// element's presentation block (which the caller releases): the table
// (normalised into the shape of an HTML table first, Wml_PrepareTable),
// its row group (a body group), its caption, a row and a cell (spans 1,
// wrapping). Each answers the box builder's result; *record is the box
// the part's children go into.
int Wml_BoxTable(WmlCardView* view, CellRef node, CellRef parent, CellRef block, CellRef* record);
int Wml_BoxRowGroup(WmlCardView* view, CellRef parent, CellRef block, CellRef* record);
int Wml_BoxCaption(WmlCardView* view, CellRef parent, CellRef block, CellRef* record);
int Wml_BoxRow(WmlCardView* view, CellRef parent, CellRef block, CellRef* record);
int Wml_BoxCell(WmlCardView* view, CellRef parent, CellRef block, CellRef* record);

// The deck of the frame declared a charset other than the one it was read
// in: the frame starts a new document in that charset (its layout step
// answers LAYOUT_STEP_NEW_DOCUMENT). 1 when the frame shows a card view.
int Wml_RequestNewDocument(FrameRecord* frame, int32_t charset);

// Watches a select's options that carry onpick tasks (`options`, `count`
// of them, in order): when its selection changes, the first option now
// selected (or, with `multiple`, whose state changed) runs its task. 1, or
// 0 out of memory.
int Wml_WatchPicks(WmlCardView* view, CellRef select, const CellRef* options, int32_t count,
                   int multiple);

// Runs a task against the card view: 1 when a navigation started.
int Wml_RunTask(WmlCardView* view, const WmlTask* task);
// The card's timer fired (the page timer hook).
int Wml_OnTimerFired(PageObject* page);

// The card timer as a page timer (wml_timers.cc): started for `delay` ms
// (0 out of memory; *due its due tick), stopped, and the page's hook.
CellRef Wml_StartPageTimer(PageObject* page, int32_t delay, uint32_t* due);
void Wml_StopPageTimer(PageObject* page, CellRef timer);
void Wml_InstallPageTimerHook();

// The engine-wide limit of event-driven navigations in a row (-1 none).
int32_t* Wml_LoopLimitWord();
// How many history entries hold the variable table their document was
// entered with (each entry holds at most one, released with it).
int32_t Wml_LiveHistoryLinks();
