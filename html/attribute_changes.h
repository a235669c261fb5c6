// Attribute changes on a shown HTML page: which attributes a script may set
// or remove (one table), storing the change, and bringing what derives from
// the attribute up to date: the element's style and boxes, its link state,
// its names, its image map, its event handler text and its form control or
// form. The restyle of one element or a subtree is shared by several
// reactions.
//
// Does not: set anything on a handler of another kind (-10), keep a
// visited store, an event record, a name index or image maps (the page
// does, through HtmlAttributeQuestions; a slot left null means the page
// keeps nothing of that kind).
//
// Results: 0 ok (also when nothing reacts), -10 the change is not allowed,
// -6 out of memory, or a reaction's failure code.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "html/html_layout.h"

struct FormStore;

enum : int32_t {
  HTML_ATTR_CHANGE_OK = 0,
  HTML_ATTR_CHANGE_NO_MEMORY = -6,
  HTML_ATTR_CHANGE_REFUSED = -10,
};

// What the reactions ask of the page (context is handed back).
struct HtmlAttributeQuestions {
  void* context;
  // The page's form store, null when it has none.
  FormStore* (*formStore)(void* context);
  // The form control record of a BUTTON, INPUT, SELECT, OPTION, OPTGROUP or
  // TEXTAREA, or the form record of a FORM; 0 when it has none.
  CellRef (*formRecordOf)(void* context, CellRef node);
  // Replaces the script text of the element's event record for the code
  // (target is the element, or the document node for BODY's): 1, or 0.
  int (*setEventText)(void* context, CellRef target, int32_t code, const char* text,
                      int32_t length);
  // Registers the element's names again (a MAP its map name): 1, or 0.
  int (*registerNames)(void* context, CellRef node);
  // A link's new URL: its page record's link and visited state, style and
  // focus list follow. 1, or 0.
  int (*updateLink)(void* context, CellRef node, StrAtom url);
  // An image's map binding is renewed and the focus list brought up to
  // date: 1, or 0.
  int (*renewMap)(void* context, CellRef node);
  // An AREA's shape or coordinates changed: its map area follows. 1, or 0.
  int (*updateArea)(void* context, CellRef area);
  // Native windows move to their boxes and the element's rectangle (the
  // whole viewport for record 0) is invalidated and repainted.
  void (*repaint)(void* context, CellRef record);
  // An OBJECT's TYPE or DATA changed: what it was decided to show is
  // forgotten (its rebuild decides again).
  void (*forgetObject)(void* context, CellRef node);
};

// The page's answers for the state (kept with its change queue): 1, or 0
// out of memory.
int Html_SetAttributeQuestions(HtmlLayoutState* state, const HtmlAttributeQuestions* questions);

// 1 when a script may set the attribute on the element (tag id, attribute
// id of the HTML vocabulary), or remove it.
int Doc_MaySetHtmlAttribute(int32_t tag, int32_t attribute);
int Doc_MayRemoveHtmlAttribute(int32_t tag, int32_t attribute);

// Slot 18: sets the attribute and reacts.
int32_t Html_SetAttribute(LayoutBinding* binding, CellRef element, const NameRef* name,
                          const char* value, int32_t length);
// Slot 19: removes CHECKED or SELECTED (attr_info is the attribute's record
// of the HTML vocabulary).
int32_t Html_RemoveAttribute(LayoutBinding* binding, CellRef element, int32_t vocabulary,
                             const void* attr_info);

// Restyles the element, or its whole subtree, and does the work the change
// asks for: repaint, reformat of the enclosing root, or a rebuild through
// the change queue. 0, or -6.
int32_t Html_RestyleElement(HtmlLayoutState* state, CellRef element, int whole_subtree);
