// The start and end handlers of FORM, INPUT, BUTTON, TEXTAREA, SELECT,
// OPTGROUP and OPTION: each reads its element's attributes into a form or
// control description, creates (or updates) the record in the page's form
// store, finds the control's form and its place there, opens the element's
// box (a form-control box, an image box for an image input, an ordinary
// box for FORM and BUTTON, a record without boxes for a hidden input) and
// makes the page records that make the control focusable.
//
// A control belongs to the FORM met first walking back in document order,
// to no form (the page's default form) when the parser's form end marker
// comes first, or to the form of the nearest earlier control that has one.
//
// A checkbox and a radio get a child of their page record that names their
// control, so that a click on the element toggles or checks it.
//
// An option a script adds or moves (its record made by the Option
// constructor, or made earlier elsewhere) joins the SELECT it now lies in
// at its place among the options, or leaves its select's list when it
// lies in none; options leaving the tree leave their lists with
// Html_FormNodesLeaving.
//
// Does not: place new option groups that scripts add later anywhere but
// at the end of their select (a group moved from elsewhere takes its
// place). (An image input's map records come from the element start, as
// an IMG's do.)
//
// Without a page form store the controls get their boxes without records.
// Results: 1 done, 0 out of memory.
#pragma once

#include <cstdint>

#include "html/element_start_end.h"

// TEXTAREA rows and cols used when the attribute gives 0 or nothing.
enum : int32_t { HTML_TEXTAREA_DEFAULT_ROWS = 2, HTML_TEXTAREA_DEFAULT_COLS = 20 };
// Text, password and file inputs without a size.
enum : int32_t { HTML_INPUT_DEFAULT_SIZE = 20 };

// A form element's start (tag one of the seven), with its parent record;
// *record gets the element's render record.
int Html_FormElementStart(HtmlBoxBuild* build, int32_t tag, CellRef parent, CellRef node,
                          const CssCascadeList* matched, CellRef decls, CellRef* record);
// TEXTAREA, SELECT and OPTION ends; other tags do nothing.
int Html_FormElementEnd(HtmlBoxBuild* build, int32_t tag, CellRef node);

// The submission charset of an accept-charset list (names split at spaces
// and commas): the document's when one names it, else the first known
// one, else the document's.
int32_t Html_AcceptCharset(const char* value, int32_t length, int32_t document_charset);

// Nodes first..last (siblings) are about to leave the document: every
// option and option group among them and their descendants whose SELECT
// stays leaves that select's record and native list (its record waits
// under the default form, still bound to its element, keeping its value
// and selection). A select that leaves with them keeps its options.
struct FormStore;
struct DomTree;
void Html_FormNodesLeaving(FormStore* store, DomTree* dom, CellRef first, CellRef last);
