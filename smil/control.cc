// Player control (see control.h).
#include "smil/control.h"

#include <cstring>

#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/node.h"
#include "smil/timing.h"

namespace {

const TreeLinks* Links(DomTree* tree, CellRef node) { return Coll_TreeLinks(&tree->store, node); }
// The payload is cast without a check, so the node must be one that holds a SmilNode;
// Smil_ResetPresentation tests IsElement first for that reason.
SmilNode* NodeOf(DomTree* tree, CellRef element) {
  return static_cast<SmilNode*>(Doc_NodePayload(tree, element));
}
// A negative kind means the node is no element. The sibling walks below step over such nodes, so
// item positions count elements only.
bool IsElement(DomTree* tree, CellRef node) { return Smil_NodeKind(tree, node) >= 0; }

CellRef NextElement(DomTree* tree, CellRef node) {
  for (CellRef c = Links(tree, node)->next; c != 0; c = Links(tree, c)->next)
    if (IsElement(tree, c)) return c;
  return 0;
}
// A first child's previous link names the last child: the walk stops at
// the first.
CellRef PreviousElement(DomTree* tree, CellRef node) {
  // A node without a parent is taken as its own first sibling, so the loop does not run and the
  // answer is 0.
  const CellRef parent = Links(tree, node)->parent;
  const CellRef first = parent != 0 ? Links(tree, parent)->first_child : node;
  // With the children A, text, B, a walk from B steps to the text, passes over it and returns A; a
  // walk from A ends at once with 0.
  for (CellRef c = node; c != first;) {
    c = Links(tree, c)->previous;
    if (IsElement(tree, c)) return c;
  }
  return 0;
}
CellRef FirstElement(DomTree* tree, CellRef parent) {
  for (CellRef c = Links(tree, parent)->first_child; c != 0; c = Links(tree, c)->next)
    if (IsElement(tree, c)) return c;
  return 0;
}

// The match is exact and case-sensitive. Lengths are compared before the bytes, so memcmp reads no
// further than the attribute's value.
bool AttrIs(DomTree* tree, CellRef element, int32_t id, const char* text, int32_t length) {
  int32_t offset = 0, have = 0;
  return Doc_GetAttribute(tree, element, nullptr, id, VOCAB_SMIL, &offset, &have) && offset >= 0 &&
         have == length && std::memcmp(Doc_TextBase(tree) + offset, text, size_t(length)) == 0;
}

}  // namespace

int32_t Smil_ItemCountOf(DomTree* tree) {
  const CellRef body = Smil_FindBody(tree);
  int32_t count = 0;
  for (CellRef c = body != 0 ? FirstElement(tree, body) : 0; c != 0; c = NextElement(tree, c))
    ++count;
  return count;
}

CellRef Smil_ItemAt(DomTree* tree, int32_t index) {
  const CellRef body = Smil_FindBody(tree);
  if (body == 0 || index < 0) return 0;
  CellRef c = FirstElement(tree, body);
  // The walk ends early when the children run out: of three items, index 2 takes two steps to the
  // last one, and index 5 gives 0.
  for (; c != 0 && index > 0; --index) c = NextElement(tree, c);
  return c;
}

int32_t Smil_ItemIndexOf(DomTree* tree, CellRef item) {
  const CellRef body = Smil_FindBody(tree);
  if (body == 0 || item == 0 || Links(tree, item)->parent != body) return -1;
  int32_t index = 0;
  for (CellRef c = FirstElement(tree, body); c != 0; c = NextElement(tree, c), ++index)
    if (c == item) return index;
  return -1;
}

CellRef Smil_TopLevelItem(DomTree* tree, CellRef element) {
  const CellRef body = Smil_FindBody(tree);
  if (body == 0) return 0;
  // The climb starts at the element itself, so an item is its own answer. An element of 0, the
  // body itself or anything outside it meets no parent equal to the body and falls to the first
  // item.
  for (CellRef at = element; at != 0 && at != tree->store.root; at = Links(tree, at)->parent)
    if (Links(tree, at)->parent == body) return at;
  return FirstElement(tree, body);
}

int32_t Smil_CurrentItemOf(const SmilPresentation* p) {
  // The current item may be nested inside a body child, so it is raised to that child before its
  // position is looked up.
  const CellRef item = Smil_TopLevelItem(p->tree, p->current_item);
  return item != 0 ? Smil_ItemIndexOf(p->tree, item) : -1;
}

int Smil_MetaOf(DomTree* tree, const char* name, int32_t length, char* buffer, int32_t size,
                int32_t* out_length) {
  *out_length = 0;
  const CellRef root = tree->store.root;
  const CellRef smil = root != 0 ? FirstElement(tree, root) : 0;
  const CellRef head = smil != 0 ? FirstElement(tree, smil) : 0;
  // The head must be the first element child of the document's first element; a head further along
  // is not looked for.
  if (head == 0 || Smil_NodeKind(tree, head) != SMIL_EL_HEAD || length < 0) return -5;
  for (CellRef c = FirstElement(tree, head); c != 0; c = NextElement(tree, c)) {
    if (Smil_NodeKind(tree, c) != SMIL_EL_META) continue;
    if (!AttrIs(tree, c, SMIL_ATTR_NAME, name, length)) continue;
    int32_t offset = 0, have = 0;
    // A `meta` of the right name but without content does not end the search; a later one of the
    // same name can still answer.
    if (!Doc_GetAttribute(tree, c, nullptr, SMIL_ATTR_CONTENT, VOCAB_SMIL, &offset, &have) ||
        offset < 0)
      continue;
    // A content of exactly `size` bytes fits. On -8 the reported length stays 0, so the caller
    // does not learn the size needed.
    if (have > size) return -8;
    if (have > 0) std::memcpy(buffer, Doc_TextBase(tree) + offset, size_t(have));
    *out_length = have;
    return 0;
  }
  return -5;
}

void Smil_ResetPresentation(SmilPresentation* p) {
  DomTree* tree = p->tree;
  // Document order without recursion: a document may nest deeply.
  const CellRef root = tree->store.root;
  CellRef n = root != 0 ? Links(tree, root)->first_child : 0;
  while (n != 0) {
    if (IsElement(tree, n)) {
      SmilNode* node = NodeOf(tree, n);
      // The hook runs while the element is still marked shown; the payload is fetched again
      // afterwards rather than kept across the call.
      if (node->shown != kSmilHidden && p->hooks.remove != nullptr)
        p->hooks.remove(p->hooks.context, n);
      node = NodeOf(tree, n);
      node->shown = kSmilHidden;
      node->state = kSmilStateIdle;
      node->min_event = node->max_event = node->simple_end_event = node->repeat_end_event = 0;
      // Only elements are descended into. The children come after their parent has been reset, and
      // the climb below finds the next sibling once a branch is done.
      if (Links(tree, n)->first_child != 0) {
        n = Links(tree, n)->first_child;
        continue;
      }
    }
    while (n != 0 && n != root && Links(tree, n)->next == 0) n = Links(tree, n)->parent;
    // Reaching the root during the climb means every branch is done, and the 0 set here ends the
    // outer loop.
    n = n != 0 && n != root ? Links(tree, n)->next : 0;
  }
  Smil_ClearEvents(&p->timeline);
  p->current_item = 0;
  p->pending_min = 0;
  p->failed = 0;
  p->format_requested = 0;
  p->ended_containers.clear();
  p->dependents.clear();
  p->instant = 0;
  p->triggered_begins = 0;
}

int Smil_StartAtItem(SmilPresentation* p, CellRef item) {
  DomTree* tree = p->tree;
  const CellRef body = Smil_FindBody(tree);
  // Only a direct child of the body is accepted; a nested element must go through
  // Smil_TopLevelItem first.
  if (body == 0 || item == 0 || Links(tree, item)->parent != body) return 0;
  // The clock is read once, so the body's begin and the item's scheduling share one moment.
  const uint32_t now = p->timeline.now(p->timeline.player);
  SmilNode* b = NodeOf(tree, body);
  b->state = kSmilStateActive;
  b->shown = kSmilShown;
  b->begin_time = now;
  b->parent_begin = now;
  // The flags are added with an OR, so the body's other timing bits keep their values.
  b->timing |= kSmilBeginResolved | kSmilScheduledByParent;
  p->current_item = item;
  NodeOf(tree, item)->state = kSmilStateWaiting;
  return Smil_ScheduleChildBegin(p, item, now);
}

int Smil_RunCommand(SmilCommandBlock* block, SmilPresentation* p, const SmilControlOps& ops) {
  if (!block->pending) return 1;
  const int32_t command = block->command;
  // Commands other than a jump are dropped, not kept for later, when the player is not in state 5.
  if (ops.run_state(ops.player) != 5 && command != kSmilCmdJump) {
    Smil_ClearCommand(block);
    return 1;
  }
  if (command < kSmilCmdReplay || command > kSmilCmdJump) {
    Smil_ClearCommand(block);
    return 0;
  }
  DomTree* tree = p->tree;
  if (command == kSmilCmdJump) {
    // The item first, as a command of its own; then where the host stood.
    const SmilCommandBlock jump = *block;
    *block = SmilCommandBlock{kSmilCmdItem, 0, jump.index, 0, 0, 0, 0, 1};
    // The jump was copied first because this call clears the block, and with it the focus and
    // scroll position still needed below.
    if (!Smil_RunCommand(block, p, ops)) return 0;
    if (ops.scroll_to != nullptr) ops.scroll_to(ops.player, jump.scroll_x, jump.scroll_y);
    if (ops.focus != nullptr && jump.focus > 0) ops.focus(ops.player, jump.focus);
    return 1;
  }
  // The target is settled before the restart: resetting the presentation sets current_item to 0,
  // after which previous and next would count from the first item.
  const CellRef current = Smil_TopLevelItem(tree, p->current_item);
  CellRef target = 0;
  switch (command) {
    case kSmilCmdReplay: target = current; break;
    case kSmilCmdPrevious: target = current != 0 ? PreviousElement(tree, current) : 0; break;
    case kSmilCmdNext: target = current != 0 ? NextElement(tree, current) : 0; break;
    default: target = Smil_ItemAt(tree, block->index); break;
  }
  // The block is cleared once its index has been read and before the restart, so a failed command
  // is not left pending.
  Smil_ClearCommand(block);
  if (target == 0) return 0;
  if (!ops.restart(ops.player)) return 0;
  const int started = Smil_StartAtItem(p, target);
  if (ops.started != nullptr) ops.started(ops.player);
  return started;
}

int Smil_StoreJump(SmilCommandBlock* block, const int32_t status[kSmilStatusWords],
                   int32_t delta) {
  // The sum is made in 64 bits, so a large delta cannot overflow before the range test.
  const int64_t index = int64_t(status[0]) + delta;
  // With status {2, 4, -1, 0, 300}, a delta of 1 stores index 3, focus -1 and scroll position 0,
  // 300; a delta of 3 gives 5, past the last item 4, and leaves the block untouched.
  if (index > status[1] || index < 0) return 0;
  *block = SmilCommandBlock{kSmilCmdJump, 0,         int32_t(index), 0,
                            status[2],    status[3], status[4],      0};
  return 1;
}
