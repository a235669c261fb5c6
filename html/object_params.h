// The argument list a plug-in gets for its object: the element's
// attributes, then its PARAM children, as name and value texts in one
// block. Built in two passes over the element, the first only counting the
// bytes and entries that the second writes.
//
// Entries in order: every attribute of the element (its name as written,
// its value with character references expanded; an OBJECT's "data" is
// named "src"); then, when the element has PARAMs with a NAME and PARAMs
// are asked for, the separator "PARAM" without a value and one entry per
// named PARAM (a PARAM without VALUE has an empty one). The PARAMs are
// those inside the element in document order, except inside a nested
// OBJECT or APPLET.
//
// Does not: start the plug-in or its data stream (the plug-in host does).
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct DomTree;

struct ObjectParamList {
  const char* url;  // OBJECT DATA, EMBED SRC (in the document's text store), or null
  int32_t url_length;
  const char* type;  // TYPE, or the type the caller gives (APPLET)
  int32_t type_length;
  const char* class_id;  // OBJECT CLASSID, or null
  int32_t class_id_length;
  int32_t hidden;     // HIDDEN without a value or "true" (any case)
  char* buffer;       // every name and value, each NUL-terminated
  int32_t used;       // bytes of it written
  int32_t count;      // entries
  char** values;      // per entry, into the buffer (null for the separator)
  char** names;       // per entry, into the buffer
  int32_t has_params;  // a PARAM with a NAME was found
};

// Builds the list of the element (url_attribute names its URL attribute;
// type, when not null, stands for its TYPE): 1, or 0 out of memory (the
// list then holds nothing). The document's text store must not change
// while the list is used (url, type and class_id point into it).
int Html_BuildObjectParams(DomTree* tree, CellRef element, const char* url_attribute,
                           const char* type, int with_params, ObjectParamList* out);
void Html_FreeObjectParams(ObjectParamList* list);
// 1 when a HIDDEN value (null: written without one) hides the object.
int Html_HiddenValue(const char* value, int32_t length);
