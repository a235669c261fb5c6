// Style sheets of a page: one record per embedded, linked and imported
// sheet in a tree under the page's sheet root (top-level sheets in document
// order, imports as children in @import order), the loads of the external
// ones as page sub-resources, and the two parser passes: first the @import
// rules of every sheet whose text is there, then, in document order and
// only once every earlier sheet is complete, the rules, so that the cascade
// order never depends on the order the network delivers the files in. Each
// step is time-sliced and driven from the frame's tick.
//
// Does not: read an embedded sheet's text from its element (the document
// layer's sheet hook does), restyle a laid-out document (the restyle hook
// does), or own the CSS parser: the page's style part sets the parser the
// sheets are parsed into (Page_SetStyleParser); without one a sheet's
// states advance and nothing is parsed; a restart does not reload the
// built-in and user sheets (the parser's owner does that first). The text
// of an external sheet is handed to the parser in the charset its response
// declares, else the document's.
//
// Results: 0 done, -2 more to do later, -5 refused or not found, -6 out of
// memory, -8 an import cycle, unless a function says otherwise.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "engine/page.h"

struct CssParser;
struct CssOwner;

// Sheet record flags.
enum : uint32_t {
  SHEET_KIND_MASK = 0xF,
  SHEET_VISITED = 16,     // visited by the current task pass
  SHEET_ACTIVE = 32,      // takes part
  SHEET_ALTERNATE = 64,   // the LINK's rel also names "alternate"
  SHEET_BUILDER_MARK = 128,  // made while the document builder had its mark set
  SHEET_EMBEDDED = 0,     // kinds
  SHEET_LINKED = 1,
  SHEET_IMPORTED = 2,

  // Flags the creators give.
  SHEET_FLAGS_EMBEDDED = SHEET_ACTIVE | SHEET_EMBEDDED,
  SHEET_FLAGS_LINKED = SHEET_ACTIVE | SHEET_LINKED,
  SHEET_FLAGS_ALTERNATE = SHEET_ALTERNATE | SHEET_LINKED,
  SHEET_FLAGS_IMPORTED = SHEET_ACTIVE | SHEET_IMPORTED,
};

// Sheet states.
enum : int32_t {
  SHEET_IDLE = 0,
  SHEET_TO_REQUEST = 1,
  SHEET_DATA = 2,         // data expected or ready: imports pass pending
  SHEET_IMPORTS_DONE = 3,  // rules pass pending
  SHEET_COMPLETE = 4,
};


// The frame's CSS inhibit bits (display flags B).
enum : uint32_t {
  CSS_INHIBIT_LINK = 32,
  CSS_INHIBIT_IMPORT = 64,
  CSS_INHIBIT_STYLE_TAG = 128,
};

enum : int32_t { MEDIA_ALL = 1, PAGE_SHEET_LOAD_KIND = 20 };

struct StyleSheetRecord {
  uint32_t flags;        // SHEET_* bits, the kind in the low four
  int32_t state;         // SHEET_IDLE .. SHEET_COMPLETE
  intptr_t owner;        // the declaring element node, or the @import rule's offset
  uint32_t media_mask;   // media the sheet applies to (MEDIA_ALL: all)
  StrAtom url;           // one reference: the sheet's URL, or the document's base URL
  CellRef load;          // the page load record of its request, 0 none
  uint32_t parse_flags;  // what the parser reported, ORed over the passes
  int32_t resume;        // where reading the rules goes on next slice (0: from the start)
  StrBuf text;           // a sheet read in part: its decoded text for the slices after, or null
  int32_t text_charset;  // the charset of `text`
};

// The document layer's handling of an embedded sheet: reads the owner
// element's text and calls Page_SetSheetLoaded with it; 0 when it declines
// (the sheet's state then only advances).
using PageEmbeddedSheetFn = int (*)(PageObject* page, CellRef sheet, intptr_t owner,
                                    int first_pass);
// Restyles the whole laid-out document after rules were added: 0 or -6.
using PageRestyleFn = int32_t (*)(PageObject* page);
void Page_SetSheetHooks(PageEmbeddedSheetFn embedded, PageRestyleFn restyle);

// The parser sheets are parsed into (null: none), and the owner record a
// parser of this page uses: the page, its media and the import and URL
// hooks.
void Page_SetStyleParser(PageObject* page, CssParser* parser);
void Page_FillCssOwner(PageObject* page, CssOwner* owner);

StyleSheetRecord* Page_SheetAt(const PageObject* page, CellRef record);
int32_t Page_AddEmbeddedSheet(PageObject* page, intptr_t owner, uint32_t media_mask,
                              uint32_t flags, CellRef* out);
int32_t Page_AddLinkedSheet(PageObject* page, intptr_t owner, StrAtom url, uint32_t media_mask,
                            uint32_t flags, CellRef* out);
int32_t Page_AddImportedSheet(PageObject* page, CellRef parent, intptr_t owner, StrAtom url,
                              uint32_t media_mask, uint32_t flags, CellRef* out);
void Page_ActivateSheet(PageObject* page, CellRef record, int active);
void Page_SetSheetLoaded(PageObject* page, CellRef record, const char* text, int32_t length,
                         int32_t charset, int first_pass);
// Keeps a copy of the text a sheet was read from in part (Page_SetSheetLoaded
// left it due), so that the slices after read it as it stands instead of
// making it again; the copy goes when the sheet is complete, stopped or made
// again. For texts their maker puts together (an embedded sheet in several
// text children); an external sheet's decoded body is kept by the task itself.
void Page_KeepSheetText(PageObject* page, CellRef record, const char* text, int32_t length,
                        int32_t charset);
int Page_IsSheetReady(PageObject* page, CellRef record);
int Page_AreSheetsReady(PageObject* page, int ignore_marked);
int32_t Page_RunSheetTask(PageObject* page, int32_t budget_ms, int* out_added);
// The frame tick's step: 1 done, 0 more to do at once, 2 only sheets still
// loading (nothing to do until a load moves), 3 out of memory.
int Page_StepStyleSheets(PageObject* page);
// Stop: no sheet is waited for any more; one whose rules were read in part
// keeps them and counts as complete.
void Page_StopStyleSheets(PageObject* page);
int32_t Page_RestartStyleSheets(PageObject* page);

// Releases the URLs the sheet records hold (a reset frees the records).
void Page_ReleaseSheets(PageObject* page);
