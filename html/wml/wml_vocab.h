// The WML vocabulary: element kinds 0-44 and attribute kinds 0-49 as
// constant name tables (wml_elements.names, wml_attrs.names), the
// presentation kinds 46-52 that the WML modules make themselves, the
// vocabulary record (id 9) with its namespace binding (namespace 11), and
// the test that tells a WML document type by its public identifier.
//
// Does not: intern names (a WML node's name word is its descriptor, the
// table record), know any other vocabulary, or check where an element may
// go (the deck builder does). Names compare exactly: "Card" is no WML name.
//
// A descriptor's kind is its record id; a node that is not WML, and a name
// no table holds, give the default descriptor of kind -1, "<UNKNOWN>".
#pragma once

#include <cstdint>

#include "html/wml/wml_attrs.names.h"
#include "html/wml/wml_elements.names.h"
#include "markup/dom_tree.h"
#include "markup/vocabulary.h"

// Element kinds beyond the table: descriptors without a table entry.
enum : int32_t {
  WML_EL_TBODY = 46,      // the row group of a table
  WML_EL_CAPTION = 47,    // the caption made from a table's title
  WML_EL_COLGROUP = 48,   // descriptor only
  WML_EL_CDATA = 49,      // wraps a CDATA section; its text is never substituted
  WML_EL_RADIOSEL = 50,   // a select shown as radio buttons
  WML_EL_RADIOOPT = 51,   // an option of such a select
  WML_EL_TEXT_NODE = 52,  // stands for character data when placement is checked
  WML_KIND_UNKNOWN = -1,
};

enum : int32_t { DOC_NS_WML = 11 };  // the WML namespace id of the bindings

// Records are the 12 bytes of a name record, nothing more.
static_assert(sizeof(WmlElementRecord) == 12 && sizeof(WmlAttrRecord) == 12);

// The descriptor of an element kind (0-44, 46-52), else the default one.
const WmlElementRecord* Wml_ElementDescriptor(int32_t kind);
// The descriptor of an attribute kind (0-49), else the default one.
const WmlAttrRecord* Wml_AttrDescriptor(int32_t kind);
// Lookups by exact name: the descriptor, or null for a name no table holds.
const WmlElementRecord* Wml_LookupElement(const char* name, int32_t length);
const WmlAttrRecord* Wml_LookupAttr(const char* name, int32_t length);
// A descriptor's kind (-1 for the default ones and null).
int32_t Wml_KindOf(const void* descriptor);

// The printed names: the table name, the presentation names ("tbody",
// "<caption>", "colgroup", "<CDSELCT>", "radiosel", "radioopt",
// "<text_node>"), "<UNKNOWN>" for anything else.
NameText Wml_ElementNameOf(const void* descriptor);
NameText Wml_AttributeNameOf(const void* descriptor);

// The vocabulary record (id 9): the registry's copy once registered.
const Vocabulary* Wml_Vocabulary(const VocabularyRegistry* registry);
// The namespace binding: element and attribute lookups by name or index,
// and the public-identifier test.
void Wml_InitBinding(NamespaceBinding* binding);
// Adds the binding and the vocabulary to the registry: 1, or 0 when no
// binding slot is free (nothing registered).
int Wml_RegisterVocabulary(VocabularyRegistry* registry);

// Nonzero when the public identifier names WML 1.0 to 1.3 (exact text).
int Wml_IsWmlPublicId(const char* text, int32_t length);

// The descriptor of a node: a WML element's, else the default one; its
// name goes to `out` when given.
const void* Wml_GetElementDescriptor(const DomTree* tree, CellRef node, NameText* out);
// The kind of a node's descriptor (-1 for any node that is not WML).
int32_t Wml_NodeKind(const DomTree* tree, CellRef node);
// The node after `node` in document order below `root` (root itself never
// comes again), entering `node`'s children only when `enter`; 0 past the
// last. The card's walks loop on this instead of recursing, since a deck
// may nest its elements far deeper than the machine stack goes.
CellRef Wml_NextBelow(const DomTree* tree, CellRef node, CellRef root, bool enter);
// A new unlinked WML element of that descriptor (0 out of memory).
CellRef Wml_NewElementOfKind(DomTree* tree, const Vocabulary* vocabulary, const void* descriptor,
                             CellRef attrs, int32_t builder_word);
// Appends an attribute of that descriptor: 1, or 0 out of memory.
int Wml_PutAttribute(AttrList* list, DomTree* tree, const Vocabulary* vocabulary,
                     const void* descriptor, const char* value, int32_t length);
// An attribute value of a node by kind: 1 and the span, or 0 when absent.
// A table's `columns` value: a decimal integer of at least 1 and at most
// nine digits, blanks around it trimmed; 0 for any other text.
int32_t Wml_ParseColumns(const char* text, int32_t length);

int Wml_GetAttr(DomTree* tree, CellRef node, int32_t attr_kind, const char** value,
                int32_t* length);
