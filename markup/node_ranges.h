// Node ranges: moving a run of siblings under a new parent and removing a
// run of siblings, with the frame's layout handler told before each node
// moves (slot 10) and as each removed node goes (slots 11 and 12), and the
// document's observer told of every node that leaves or enters the tree.
//
// A range follows next-sibling links from first to last. Results: 0 done,
// -6 out of memory or refused by the observer.
#pragma once

#include <cstdint>

#include "markup/doc_driver.h"

// Moves first..last under parent before reference (appended when the
// reference is 0). A first of 0 does nothing.
int32_t Doc_InsertRange(DocumentRecord* record, CellRef parent, CellRef reference, CellRef first,
                        CellRef last);
// Removes first..last: a node the layout handler may not free stays whole
// under the tree's holder of detached nodes; with quiet set every node is
// freed and no notices are sent.
int32_t Doc_RemoveRange(DocumentRecord* record, CellRef first, CellRef last, int quiet);
