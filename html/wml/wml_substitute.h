// Substitution in a deck's tree: attributes are re-derived from the
// attribute list as the deck wrote it (saved on first substitution in the
// element's builder word), text nodes from their text as written (kept in
// the extra bytes Wml_NodeSize gives them), so re-entering a card after a
// variable changed shows the new value. CDATA sections ("<CDSELCT>") are
// never substituted. Also the storing of control values and setvar
// assignments into the variables.
//
// Does not: read native controls (callers hand the input text and the
// selected options), post messages (the invalid-reference callback does),
// or walk more than the subtree it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "html/wml/wml_vars.h"
#include "markup/dom_tree.h"

// The tree's payload sizes for WML: text nodes get room for their text as
// written.
int32_t Wml_NodeSize(uint32_t kind, const NameRef* name, int32_t default_size);

// Substitutes an element's attributes: 1, or 0 out of memory. Values with
// a malformed reference stay as written.
int Wml_SubstituteAttributes(const WmlContext* context, DomTree* tree, CellRef element);
// Substitutes a text node: 1 done, 0 out of memory, -1 malformed reference
// (the text stays as written).
int Wml_SubstituteTextNode(const WmlContext* context, DomTree* tree, CellRef text);

// Substitutes every element and text of the subtree. The first text with a
// malformed reference stops the walk: `invalid` gets its text (may be
// null) and the answer is 0; 1 otherwise (also after out of memory).
using WmlInvalidRefFn = void (*)(void* user, const char* text, int32_t length);
int Wml_CheckCardReferences(const WmlContext* context, DomTree* tree, CellRef root,
                            WmlInvalidRefFn invalid, void* user);

// An input's text into the variable its name gives; a password input's is
// bound to the deck's origin. 1, or 0 out of memory (or no name).
int Wml_StoreInputVar(WmlContext* context, DomTree* tree, CellRef input, const char* text,
                      int32_t length);
// A select's selection (1-based indices of its selected options, in
// document order): the values joined with ';' (empty values skipped) into
// `name`, the indices into `iname`; without multiple="true" only the first
// selected option counts. 1, or 0 out of memory.
int Wml_StoreSelectVars(WmlContext* context, DomTree* tree, CellRef select,
                        const std::vector<int32_t>& selected);
// The setvar assignments in a task holder's subtree (anchor, do, onevent,
// option), substituted, into the pending table in document order. 1, or 0
// out of memory.
int Wml_StoreSetvars(WmlContext* context, DomTree* tree, CellRef holder);
