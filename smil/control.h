// Player control over a presentation: the children of its body are items
// that a host replays, steps through and jumps into. A command is stored
// in a command block and run by the player at once, or, for a jump made
// while the presentation is still being prepared, once it starts.
//
// Does not: rebuild boxes or re-read timing (the owner's restart does), or
// talk to plug-ins.
#pragma once

#include <cstdint>

#include "markup/dom_tree.h"
#include "smil/lifecycle.h"

// Commands.
enum : int32_t {
  kSmilCmdReplay = 1,    // the current item again
  kSmilCmdPrevious = 2,  // the item before it
  kSmilCmdNext = 3,      // the item after it
  kSmilCmdItem = 4,      // the item at `index`
  kSmilCmdJump = 5,      // the item at `index`, then scroll position and focus
};

// Seven words and the pending flag; cleared together.
struct SmilCommandBlock {
  int32_t command;
  int32_t reserved0;
  int32_t index;  // 0-based among the body's children
  int32_t reserved1;
  int32_t focus;  // 1-based document-order position of the node to focus, -1 none
  int32_t scroll_x;
  int32_t scroll_y;
  int32_t pending;
};
inline void Smil_ClearCommand(SmilCommandBlock* block) { *block = SmilCommandBlock{}; }

// The status a running player reports: current item, last item, focus
// position (-1 none), scroll x and y.
enum : int32_t { kSmilStatusWords = 5 };

// The body's child elements, in order.
int32_t Smil_ItemCountOf(DomTree* tree);
// The body's child at `index`, 0 none.
CellRef Smil_ItemAt(DomTree* tree, int32_t index);
// The position of a body child among them, -1 when it is none.
int32_t Smil_ItemIndexOf(DomTree* tree, CellRef item);
// The item (body child) that holds `element`: its ancestor whose parent is
// the body; the body's first child when the walk finds none.
CellRef Smil_TopLevelItem(DomTree* tree, CellRef element);
// The index of the item of the element last begun (the first item before
// any began); -1 when the body has no children.
int32_t Smil_CurrentItemOf(const SmilPresentation* p);

// The content of the head's first `meta` whose name is `name` exactly and
// that has a content: 0 with it copied (no terminator) and its length,
// -5 none, -8 when `size` cannot hold it.
int Smil_MetaOf(DomTree* tree, const char* name, int32_t length, char* buffer, int32_t size,
                int32_t* out_length);

// Takes the presentation back to before its start: every shown element
// is removed through the hooks, every pending event dropped and every
// element idle and hidden. Its timing must be read again before it plays.
void Smil_ResetPresentation(SmilPresentation* p);
// Starts a reset presentation at an item: the body active and shown
// without beginning its first child, the item's begin due now; the items
// after it follow as the body's sequence goes on. 1, or 0 failed.
int Smil_StartAtItem(SmilPresentation* p, CellRef item);

// What running a command asks of the player.
struct SmilControlOps {
  void* player;
  int32_t (*run_state)(void* player);  // 5 while playing
  int (*restart)(void* player);        // reset and timing read again: 1, or 0 failed
  void (*started)(void* player);       // after the start: lay out anew
  void (*scroll_to)(void* player, int32_t x, int32_t y);
  void (*focus)(void* player, int32_t position);  // 1-based document order
};

// Runs the block's command: 1 when nothing was pending or the command was
// dropped (commands 1-4 before the presentation plays), 0 when it failed
// or had no target, else the start's answer.
int Smil_RunCommand(SmilCommandBlock* block, SmilPresentation* p, const SmilControlOps& ops);

// Stores a jump to the item `delta` after status[0] with the status's
// focus and scroll position, without the pending flag: it waits for the
// start. 0 (nothing stored) when that item is past status[1].
int Smil_StoreJump(SmilCommandBlock* block, const int32_t status[kSmilStatusWords], int32_t delta);
