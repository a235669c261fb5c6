// WML variables: the variable context of a browser window, the shared
// variable tables, the reference syntax ("$x", "$(x)", "$(x:conv)", "$$"),
// and substitution with the three conversions (none, escape = percent-
// encode, unescape = percent-decode).
//
// Does not: walk cards or know where references are substituted (the card
// view does, with the default conversion per attribute of
// Wml_DefaultConversion), post the invalid-reference message, or read
// controls. Names compare exactly (ASCII letters, digits and '_').
//
// A variable stored from a password input carries the origin of its deck:
// entering a deck of another origin (Wml_EnterDeckOrigin) removes it, so no
// other site reads what was typed there.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/strings.h"

enum : int32_t {
  WML_CONV_NONE = 0,
  WML_CONV_ESCAPE = 1,
  WML_CONV_UNESCAPE = 2,
};

// Navigation kinds of a context: how the next document is reached.
enum : int32_t {
  WML_NAV_NONE = 0,
  WML_NAV_GO = 1,
  WML_NAV_PREV = 2,
  WML_NAV_REFRESH = 3,
  WML_NAV_ABANDONED = 5,
  WML_NAV_REPLACED = 7,
};

// Context flags.
enum : uint32_t {
  WML_CTX_ABANDONED = 1,  // the window's current deck was abandoned
  WML_CTX_REPLACED = 2,   // the card was replaced by a document no task started
};

struct WmlVar {
  std::string value;   // bytes as stored
  std::string origin;  // the deck origin it is bound to; empty: readable by every deck
};

// A reference-counted variable table; freed when the count falls below 1.
struct WmlVarTable {
  int32_t refs;                                   // holders: the context, history links
  std::unordered_map<std::string, WmlVar> vars;   // by exact name
};

// The WML state of one browser window.
struct WmlContext {
  int32_t* loop_limit;      // the engine-wide loop-limit word, or null
  uint32_t flags;           // WML_CTX_*
  int32_t loop_counter;     // event-driven navigations in a row
  int32_t trigger;          // trigger of the last task started (1-6), 0 none
  int32_t navigation_kind;  // WML_NAV_*
  int32_t tasks_under_way;  // navigations tasks started that have reached no document yet
  std::string task_target;  // the URL the last go task asked for ("" for prev, refresh)
  WmlVarTable* current;     // the table in force, one reference held
  WmlVarTable pending;      // setvar assignments waiting for the next card (refs unused)
  std::string origin;       // origin of the deck last entered
  uint32_t radio_counter;   // radio groups shown in the window's frame, all its documents
};

// One reference found in a text.
struct WmlVarRef {
  int32_t name_offset;  // bytes into the text ('$' for "$$")
  int32_t name_length;  // bytes
  int32_t conversion;   // WML_CONV_*
  int32_t offset;       // of the '$'
  int32_t length;       // of the whole reference
};

// Tables.
WmlVarTable* Wml_NewVarTable();  // one reference; null out of memory
void Wml_RetainVarTable(WmlVarTable* table);
void Wml_ReleaseVarTable(WmlVarTable* table);

// Contexts: a new one with an empty current table (null out of memory).
WmlContext* Wml_NewContext(int32_t* loop_limit);
void Wml_FreeContext(WmlContext* context);
// A load of another content type started in the window: flags, loop
// counter, trigger and navigation kind cleared; the variables stay.
void Wml_ResetContext(WmlContext* context);

// The card was replaced by a document no task started: flag
// WML_CTX_REPLACED and navigation kind WML_NAV_REPLACED, without a trigger.
void Wml_MarkReplaced(WmlContext* context);

// A task started a navigation of `kind` (WML_NAV_GO, _PREV or _REFRESH);
// `target` is the URL a go asked for (null otherwise).
void Wml_TaskNavigationStarted(WmlContext* context, int32_t kind, int32_t trigger,
                               const char* target, int32_t length);
// A document of `url` (with its fragment) is reached: the kind it is
// reached by (WML_NAV_NONE when no task led here) and the task's trigger.
// One action may start several tasks whose navigations each reach a
// document in turn (a card of the same deck is shown at once): all are
// reached by their tasks, so the kind stays for the next one until the
// last task's document is reached or as many documents as tasks were.
int32_t Wml_TakeNavigation(WmlContext* context, const char* url, int32_t length, int32_t* trigger);

// Sets a variable in the current table (pending 0) or the pending table
// (pending 1): 1, or 0 out of memory (the table unchanged).
int Wml_SetVar(WmlContext* context, const char* name, int32_t name_length, const char* value,
               int32_t value_length, int pending);
// The same for a password input's value: bound to the context's origin.
int Wml_SetOriginVar(WmlContext* context, const char* name, int32_t name_length,
                     const char* value, int32_t value_length);
// A new StrBuf with the value; an empty one when unset; null out of memory.
StrBuf Wml_GetVar(const WmlContext* context, const char* name, int32_t name_length);
void Wml_ClearPending(WmlContext* context);
// Copies every pending entry into the current table and empties the
// pending table: 1, or 0 at the first out-of-memory.
int Wml_ApplyPending(WmlContext* context);
// A new empty table becomes current: 1, or 0 out of memory (unchanged).
int Wml_NewVarContext(WmlContext* context);
// A deck of `origin` is entered: variables bound to another origin are
// removed from the current table.
void Wml_EnterDeckOrigin(WmlContext* context, const char* origin, int32_t length);

// The variable table a document was entered with.
struct WmlHistoryLink {
  WmlVarTable* table;  // one reference held, or null before the first entry
};
// Card entry: a link without a table, or a new context, takes the current
// table; a link holding another table makes that one current again.
void Wml_SettleHistoryLink(WmlHistoryLink* link, WmlContext* context, int new_context);
void Wml_ReleaseHistoryLink(WmlHistoryLink* link);
void Wml_CopyHistoryLink(WmlHistoryLink* destination, const WmlHistoryLink* source);

// The references of a text: their count, or -1 when one is malformed (the
// list then holds those before it). `list` may be null.
int32_t Wml_ParseVarRefs(const char* text, int32_t length, std::vector<WmlVarRef>* list,
                         int32_t default_conversion);
// The text with every reference replaced; null out of memory.
StrBuf Wml_SubstituteText(const WmlContext* context, const char* text, int32_t length,
                          const std::vector<WmlVarRef>& refs);
// The conversion of a reference without one: escape in href, src,
// onenterforward, onenterbackward, onpick and ontimer (attribute kinds),
// none elsewhere (kind -1: text).
int32_t Wml_DefaultConversion(int32_t attr_kind);

// A copy of the text, converted from one charset to another when both are
// known (not -1) and differ: a new StrBuf, null out of memory or when the
// text cannot be converted.
StrBuf Wml_ConvertText(const char* text, int32_t length, int32_t from, int32_t to);
