// The card side of a deck's tree: which card a fragment names, what task an
// element carries and how a go reads its attributes, the soft keys a card
// offers (its own do elements and the template's), the holders of its entry
// and timer events, the value its timer starts from, and the shape a table
// is brought into before it is boxed (a row group, a caption from the
// title, exactly `columns` cells per row with the column's align letter).
//
// Does not: run tasks, touch frames, loads or variables (the caller hands
// variable values over), or build boxes. Attribute values compare exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "markup/dom_tree.h"
#include "markup/vocabulary.h"

// A node's WML element kind (-1 for anything else), and an attribute's
// value as a string (false when absent).
int32_t Wml_ElementKindOf(DomTree* tree, CellRef node);
bool Wml_AttrString(DomTree* tree, CellRef node, int32_t attr_kind, std::string* out);

// The card to show: the first card whose id is `wanted` (exact), else the
// first card; 0 when the deck has none. Only wml's children are looked at.
CellRef Wml_SelectCard(DomTree* tree, const char* wanted, int32_t length);
// The deck's template, 0 none.
CellRef Wml_FindTemplate(DomTree* tree);

// Task triggers.
enum : int32_t {
  WML_TRIGGER_NONE = 0,
  WML_TRIGGER_LINK = 1,
  WML_TRIGGER_ENTER_FORWARD = 2,
  WML_TRIGGER_ENTER_BACKWARD = 3,
  WML_TRIGGER_TIMER = 4,
  WML_TRIGGER_PICK = 5,
  WML_TRIGGER_SOFT_KEY = 6,
};
// Task types.
enum : int32_t {
  WML_TASK_NONE = 0,
  WML_TASK_GO = 1,
  WML_TASK_PREV = 2,
  WML_TASK_REFRESH = 3,
  WML_TASK_NOOP = 4,
};
// Go flags.
enum : uint32_t {
  WML_GO_NO_REFERRER = 1,  // sendreferer="false"
  WML_GO_POST = 2,         // method="post"
  WML_GO_MULTIPART = 4,    // enctype="multipart/form-data"
  WML_GO_NO_CACHE = 8,     // cache-control="no-cache"
};

struct WmlTask {
  int32_t trigger = WML_TRIGGER_NONE;
  CellRef holder = 0;        // the element carrying the task
  int32_t type = WML_TASK_NONE;
  CellRef element = 0;       // whose attributes describe it
  uint32_t go_flags = 0;
  std::string accept_charset;
  bool has_accept_charset = false;
};

// Fills the task of a holder: a, card and template are their own go; an
// option or radio option with onpick too; anything else takes the first
// go, prev, refresh or noop of its subtree.
void Wml_FindTask(DomTree* tree, CellRef holder, int32_t trigger, WmlTask* task);
// The attribute kind that holds a task's URL for its holder and trigger
// (href, onenterforward, onenterbackward, ontimer, onpick), -1 none.
int32_t Wml_TaskUrlAttribute(DomTree* tree, const WmlTask* task);
// 1 when a postfield with both name and value lies in the task element.
int Wml_TaskHasPostFields(DomTree* tree, CellRef element);

// One soft key a card offers.
struct WmlSoftKey {
  CellRef holder;       // the do element
  int32_t type_code;    // 1 accept .. 6 delete, 7 vnd.*, 8 x-*, 0 any other
  int32_t optional;     // optional="true"
  std::string label;    // the label, else the type
  std::string name;     // the name, else the type
};
// The type code of a do's type value.
int32_t Wml_SoftKeyTypeCode(const char* type, int32_t length);
// The card's do elements in order, then the template's whose names no key
// has yet; do elements whose task is noop dropped, those without a type
// never recorded.
std::vector<WmlSoftKey> Wml_CollectSoftKeys(DomTree* tree, CellRef card, CellRef templ);

// The holders of a card's three events, the template's filling the gaps.
struct WmlEventHolders {
  CellRef enter_forward = 0, enter_backward = 0, timer = 0;
};
WmlEventHolders Wml_CollectEventHolders(DomTree* tree, CellRef card, CellRef templ);

// The card's timer element (its first direct timer child), 0 none.
CellRef Wml_CardTimer(DomTree* tree, CellRef card);
// The value a timer starts from in tenths of a second: the variable's text
// (trimmed) when it is a whole decimal number, else the leading digits of
// the value attribute (0 without any).
int32_t Wml_TimerStartValue(const char* variable, int32_t variable_length, const char* value,
                            int32_t value_length);

// Brings a table into its boxed shape (skipped when it already holds a
// row group): 1, or 0 when its columns are not a number of at least 1 or
// memory ran out.
int Wml_PrepareTable(DomTree* tree, const Vocabulary* vocabulary, CellRef table);
