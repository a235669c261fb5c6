// Queries of a frame's current document for the public interface: an
// attribute's text, the text of a subtree, an element by its id and the
// elements of a name. Each answers 0 (or null) when the frame shows no
// document.
//
// Does not: keep anything (every buffer and collection answered is new and
// the caller's), or look into other frames' documents.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"

struct FrameRecord;
struct NodeCollection;

// The attribute of an element node decoded into the charset: 1 with a new
// buffer (none for an attribute written without a value), 0 when the node
// is no element, has no such attribute or memory runs out.
int Frm_GetAttributeText(FrameRecord* frame, CellRef node, const char* name, int32_t length,
                         int32_t charset, StrBuf* out);
// The bytes of every text node of the subtree in document order in one new
// buffer: 1, or 0 (nothing) when memory runs out.
int Frm_GetTextContent(FrameRecord* frame, CellRef node, StrBuf* out);
// The first element in document order whose "id" is exactly the bytes;
// with tag_name, a new buffer of its element name. 0 none.
CellRef Frm_FindElementById(FrameRecord* frame, const char* id, int32_t length,
                            StrBuf* tag_name);
// A new collection of every element whose name matches (any vocabulary),
// in document order; null when it cannot be built.
NodeCollection* Frm_GetElementsByTagName(FrameRecord* frame, const char* name, int32_t length);
