/*
 * Checks the linked tree store by building small trees of tagged nodes and comparing links, walks,
 * visits and cursor moves with hand-written results. Most cases run in a fixture that sets up one
 * store before the test and frees its pool after it; nodes are known by CellRef and read back
 * through the payload tag. The last test runs random operations on the store and on a plain
 * map-based model side by side, and after every step compares root, links and walks of the two.
 */
#include "base/tree_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

// Gives each test its own empty store. The helpers turn node references into small integer tags,
// so that expected trees can be written as plain lists of numbers.
class TreeTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp makes the framework skip the test body, so no test runs on a store
  // that failed to initialize.
  void SetUp() override { ASSERT_EQ(1, Coll_TreeInit(&store)); }
  void TearDown() override { Coll_CellPoolFree(&store.pool); }

  // The new node is unlinked and carries just its tag. The tag goes in and out by memcpy, so
  // nothing here depends on how the payload is aligned.
  CellRef Node(int32_t tag) {
    CellRef n = Coll_TreeNewNode(&store, sizeof(int32_t));
    std::memcpy(Coll_TreePayload(&store, n), &tag, sizeof(tag));
    return n;
  }
  int32_t Tag(CellRef n) {
    int32_t tag;
    std::memcpy(&tag, Coll_TreePayload(&store, n), sizeof(tag));
    return tag;
  }
  // The links are looked up through the store at each use and not kept by the caller.
  TreeLinks& Links(CellRef n) { return *Coll_TreeLinks(&store, n); }
  // Reads the list through first_child and next alone, so the previous links and the parent link
  // need their own checks. It ends at next == 0.
  std::vector<int32_t> Children(CellRef parent) {
    std::vector<int32_t> tags;
    for (CellRef c = Links(parent).first_child; c; c = Links(c).next) tags.push_back(Tag(c));
    return tags;
  }
  // Every walk event of a subtree as tag * 2 + edge.
  std::vector<int32_t> Walk(CellRef start, bool forward) {
    // The encoding makes entering odd and leaving even: a node tagged 2 gives 5 on entry and 4 on
    // exit.
    std::vector<int32_t> events;
    TreeWalker walker;
    // Edge 1 puts the walker just before the entry of start, so the first step reports start
    // itself.
    Coll_TreeWalkInit(&walker, start, 1);
    // Tested before each step, so the loop ends once the leave event of start has been recorded.
    // That event is the last in the list in both directions.
    while (!Coll_TreeWalkIsAt(&walker, start, 0)) {
      CellRef node;
      int edge;
      if (forward) {
        Coll_TreeWalkNext(&walker, &store, &node, &edge);
      } else {
        Coll_TreeWalkPrev(&walker, &store, &node, &edge);
      }
      events.push_back(Tag(node) * 2 + edge);
    }
    return events;
  }

  TreeStore store{};
};

TEST_F(TreeTest, InsertIntoAnEmptyParentMakesTheOnlyChild) {
  // Runs both insert calls, since reference 0 in an empty parent has to give the same links
  // whichever side it means.
  for (int op = 0; op < 2; op++) {
    CellRef p = Node(1), n = Node(2);
    EXPECT_EQ(1,
              op ? Coll_TreeInsertBefore(&store, p, 0, n) : Coll_TreeInsertAfter(&store, p, 0, n));
    EXPECT_EQ(n, Links(p).first_child);
    // The previous links form a ring while next ends in 0, so an only child is its own previous.
    EXPECT_EQ(n, Links(n).previous);
    EXPECT_EQ(0u, Links(n).next);
    EXPECT_EQ(p, Links(n).parent);
    EXPECT_EQ(n, Coll_TreeLastChild(&store, p));
  }
}

TEST_F(TreeTest, ReferenceZeroPutsFirstOrLast) {
  CellRef p = Node(0), a = Node(1), b = Node(2), c = Node(3), d = Node(4);
  // With reference 0, InsertBefore appends at the end and InsertAfter puts the node first, as if 0
  // stood for the end and the start of the list.
  Coll_TreeInsertBefore(&store, p, 0, a);  // [1]
  Coll_TreeInsertBefore(&store, p, 0, b);  // [1 2]
  Coll_TreeInsertAfter(&store, p, 0, c);   // [3 1 2]
  Coll_TreeInsertBefore(&store, p, a, d);  // [3 4 1 2]
  EXPECT_EQ((std::vector<int32_t>{3, 4, 1, 2}), Children(p));
  EXPECT_EQ(b, Links(c).previous);        // the first child's previous is the last child
  Coll_TreeInsertAfter(&store, p, b, d);  // moves 4 to the end: [3 1 2 4]
  EXPECT_EQ((std::vector<int32_t>{3, 1, 2, 4}), Children(p));
  // Moving the last child to the front changes both ends at once: first_child becomes b, and b's
  // previous has to name the new last child, d.
  Coll_TreeInsertBefore(&store, p, c, b);  // [2 3 1 4]
  EXPECT_EQ((std::vector<int32_t>{2, 3, 1, 4}), Children(p));
  EXPECT_EQ(d, Links(b).previous);
  EXPECT_EQ(c, Coll_TreePrevSibling(&store, a));
  // The first child has no previous sibling, although its raw link names the last child. Code that
  // wants siblings has to ask this call and not read the link.
  EXPECT_EQ(0u, Coll_TreePrevSibling(&store, b));
}

TEST_F(TreeTest, DetachingTheLastChildMakesANewLastChild) {
  CellRef p = Node(0), a = Node(1), b = Node(2), c = Node(3);
  for (CellRef n : {a, b, c}) Coll_TreeInsertBefore(&store, p, 0, n);
  // The last child is recorded just in the first child's previous link, so removing c has to
  // rewrite a's link from c to b. The detached node goes back to the unlinked form: its own
  // previous, no parent.
  Coll_TreeDetach(&store, c);
  EXPECT_EQ(b, Links(a).previous);
  EXPECT_EQ(0u, Links(b).next);
  EXPECT_EQ(c, Links(c).previous);
  EXPECT_EQ(0u, Links(c).parent);
  // Removing the first child moves first_child on to b, which is now alone and so points at
  // itself.
  Coll_TreeDetach(&store, a);
  EXPECT_EQ(b, Links(p).first_child);
  EXPECT_EQ(b, Links(b).previous);
  Coll_TreeDetach(&store, b);
  EXPECT_EQ(0u, Links(p).first_child);
}

TEST_F(TreeTest, InsertThatWouldMakeACycleIsRefused) {
  // Builds a over b, with c and d as the children of b.
  CellRef a = Node(1), b = Node(2), c = Node(3), d = Node(4);
  Coll_TreeInsertBefore(&store, a, 0, b);
  Coll_TreeInsertBefore(&store, b, 0, c);
  Coll_TreeInsertBefore(&store, b, 0, d);
  // The rows put a node under its grandchild, its child, itself, and next to itself; the row {b,
  // c, c} is refused because the reference is the node being moved.
  struct Case {
    CellRef parent, reference, node;
  } refused[] = {{c, 0, a}, {c, 0, b}, {a, 0, a}, {b, c, c}, {d, 0, a}};
  for (const Case& r : refused) {
    EXPECT_EQ(0, Coll_TreeInsertAfter(&store, r.parent, r.reference, r.node));
    EXPECT_EQ(0, Coll_TreeInsertBefore(&store, r.parent, r.reference, r.node));
  }
  // Nothing moved.
  EXPECT_EQ((std::vector<int32_t>{2}), Children(a));
  EXPECT_EQ((std::vector<int32_t>{3, 4}), Children(b));
  // Follows the full walk as well as the child lists, so a parent link changed by a refused insert
  // would show when the walk climbs: 3 and 5 enter a and b, then 7 6 and 9 8 are the two leaves.
  EXPECT_EQ((std::vector<int32_t>{3, 5, 7, 6, 9, 8, 4, 2}), Walk(a, true));
  // A node whose only child is a leaf holds that child alone: it cannot go
  // under it, anywhere else it can.
  CellRef e = Node(5), f = Node(6);
  Coll_TreeInsertBefore(&store, e, 0, f);
  EXPECT_EQ(0, Coll_TreeInsertBefore(&store, f, 0, e));
  EXPECT_EQ(0, Coll_TreeInsertAfter(&store, f, 0, e));
  // The tree is now a, b, c, e, f from top to bottom, with d beside c. This depth is what the last
  // check of the test needs.
  EXPECT_EQ(1, Coll_TreeInsertBefore(&store, c, 0, e));
  EXPECT_EQ((std::vector<int32_t>{5}), Children(c));
  EXPECT_EQ((std::vector<int32_t>{6}), Children(e));
  // With more below its only child a node is looked for above the parent:
  // a cannot go under f, four levels below it.
  EXPECT_EQ(0, Coll_TreeInsertBefore(&store, f, 0, a));
}

TEST_F(TreeTest, WalksReportEnterAndLeaveEvents) {
  CellRef leaf = Node(7);
  // Even a single node gives two events: 7 * 2 + 1 = 15 on entry, then 14.
  EXPECT_EQ((std::vector<int32_t>{15, 14}), Walk(leaf, true));
  CellRef r = Node(1), a = Node(2), b = Node(3), c = Node(4);
  Coll_TreeInsertBefore(&store, r, 0, a);
  Coll_TreeInsertBefore(&store, r, 0, b);
  Coll_TreeInsertBefore(&store, a, 0, c);
  EXPECT_EQ((std::vector<int32_t>{3, 5, 9, 8, 4, 7, 6, 2}), Walk(r, true));
  // A backward walk takes the children from last to first, but still enters a node before leaving
  // it. It is therefore not the forward list reversed.
  EXPECT_EQ((std::vector<int32_t>{3, 7, 6, 5, 9, 8, 4, 2}), Walk(r, false));
  // Step results: 1 down, 0 across, -1 up.
  TreeWalker w;
  Coll_TreeWalkInit(&w, r, 1);
  CellRef node;
  int edge;
  std::vector<int> results;
  for (int i = 0; i < 8; i++) results.push_back(Coll_TreeWalkNext(&w, &store, &node, &edge));
  // The steps are enter r, enter a, enter c, leave c, leave a, enter b, leave b, leave r. Turning
  // round in a leaf counts as across, as does the very first step.
  EXPECT_EQ((std::vector<int>{0, 1, 1, 0, -1, 0, 0, -1}), results);
  Coll_TreeWalkCurrent(&w, &node, &edge);
  EXPECT_EQ(r, node);
  Coll_TreeWalkInit(&w, r, 1);
  Coll_TreeWalkCurrent(&w, &node, &edge);
  EXPECT_EQ(0u, node);  // not started, entering: nothing current yet
}

TEST_F(TreeTest, ComparePositions) {
  CellRef p = Node(1), a = Node(2), b = Node(3), a1 = Node(4), other = Node(5);
  Coll_TreeInsertBefore(&store, p, 0, a);
  Coll_TreeInsertBefore(&store, p, 0, b);
  Coll_TreeInsertBefore(&store, a, 0, a1);
  // Each point is a node plus its start (1) or its end (0). The results are 0 for a before b, 1
  // for a after b, 2 for the same point and 3 for nodes without a common tree. In the order p a a1
  // a1 a b b p, the end of b lies after the start of a1, hence 1. A start of 7 equals a start of
  // 1, and node 0 belongs to no tree.
  struct Case {
    CellRef a;
    int start_a;
    CellRef b;
    int start_b;
    int expected;
  } cases[] = {
      {p, 1, a, 1, 0},  {p, 1, a, 0, 0},     {p, 0, a, 1, 1},  {p, 0, a1, 0, 1}, {a1, 1, p, 1, 1},
      {a1, 0, p, 0, 0}, {a, 1, b, 1, 0},     {b, 0, a1, 1, 1}, {a, 0, a, 1, 1},  {a, 1, a, 0, 0},
      {a, 1, a, 7, 2},  {p, 1, other, 1, 3}, {0, 1, p, 1, 3},  {a1, 1, b, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Coll_TreeComparePositions(&store, c.a, c.start_a, c.b, c.start_b))
        << Tag(c.a) << "/" << c.start_a << " vs " << Tag(c.b) << "/" << c.start_b;
  }
}

TEST_F(TreeTest, DepthsAncestorsAndAlignment) {
  // The tree is r with children a and d, and a chain a, b, c, so c lies at depth 3 and d at depth
  // 1.
  CellRef r = Node(1), a = Node(2), b = Node(3), c = Node(4), d = Node(5);
  Coll_TreeInsertBefore(&store, r, 0, a);
  Coll_TreeInsertBefore(&store, a, 0, b);
  Coll_TreeInsertBefore(&store, b, 0, c);
  Coll_TreeInsertBefore(&store, r, 0, d);
  EXPECT_EQ(3, Coll_TreeDepth(&store, c));
  EXPECT_EQ(0, Coll_TreeDepth(&store, r));
  EXPECT_EQ(1, Coll_TreeIsAncestor(&store, c, r));
  // The relation is strict: a node is not its own ancestor. The second node is the one looked for
  // above the first.
  EXPECT_EQ(0, Coll_TreeIsAncestor(&store, c, c));
  EXPECT_EQ(0, Coll_TreeIsAncestor(&store, a, c));
  CellRef x, y;
  // The deeper node climbs until both depths agree: c goes from 3 through b to a at depth 1, while
  // d stays. The results keep the order of the arguments, which the swapped call checks.
  Coll_TreeAlignDepths(&store, c, d, &x, &y);
  EXPECT_EQ(a, x);
  EXPECT_EQ(d, y);
  Coll_TreeAlignDepths(&store, d, c, &x, &y);
  EXPECT_EQ(d, x);
  EXPECT_EQ(a, y);
  Coll_TreeAncestorAtDepth(&store, c, a, &x, &y);
  EXPECT_EQ(a, x);
  EXPECT_EQ(a, y);
  // A node compared with itself counts as a match, and the node comes back unchanged.
  EXPECT_EQ(1, Coll_TreeSiblingAncestors(&store, c, c, &x, &y));
  EXPECT_EQ(c, x);
  EXPECT_EQ(1, Coll_TreeSiblingAncestors(&store, a, d, &x, &y));
  EXPECT_EQ(a, x);
  EXPECT_EQ(d, y);
  // A fresh node is the top of its own tree, so no pair of ancestors shares a parent and the
  // answer is 0.
  EXPECT_EQ(0, Coll_TreeSiblingAncestors(&store, r, Node(9), &x, &y));
}

// Serves both as the log of a visit and as its steering. The default -100 differs from every tag
// used here and from the -1 logged for a missing payload, so by default nothing stops or skips.
struct Recorded {
  std::vector<std::pair<int32_t, int>> events;  // tag, edge
  int32_t stop_tag = -100;
  int32_t skip_tag = -100;
};

// The answer steers the visit: 0 goes on, 1 stops and makes this node the found one, 2 passes over
// the node's children. Stopping is checked first and on either edge, skipping just on entry, where
// children are still to come.
int Record(CellRef, int edge, void* payload, void* context) {
  auto* rec = static_cast<Recorded*>(context);
  int32_t tag = -1;
  if (payload) std::memcpy(&tag, payload, sizeof(tag));
  rec->events.push_back({tag, edge});
  if (tag == rec->stop_tag) return 1;
  if (tag == rec->skip_tag && edge == 1) return 2;
  return 0;
}

TEST_F(TreeTest, VisitModes) {
  CellRef r = Node(1), a = Node(2), b = Node(3), c = Node(4);
  // The visits below that name start node 0 begin at the store's root, so it has to be set first.
  Coll_TreeSetRoot(&store, r);
  Coll_TreeInsertBefore(&store, r, 0, a);
  Coll_TreeInsertBefore(&store, r, 0, b);
  Coll_TreeInsertBefore(&store, a, 0, c);
  // Starts as a value that is no result here, so the later check for 0 proves that a visit without
  // a stop still writes it.
  CellRef found = 99;
  Recorded rec;
  EXPECT_EQ(0, Coll_TreeVisit(&store, 0, 0, Record, &rec, &found));
  EXPECT_EQ(0u, found);
  // Four nodes, each entered and left, give eight events.
  EXPECT_EQ(8u, rec.events.size());  // mode 0: no payload
  EXPECT_EQ(-1, rec.events[0].first);

  rec = Recorded{};
  rec.skip_tag = 2;
  EXPECT_EQ(0, Coll_TreeVisit(&store, 1, 0, Record, &rec, &found));
  // Mode 1 reports entries only. Skipping at node 2 leaves out its child 4, and the visit goes on
  // with the sibling 3.
  EXPECT_EQ((std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 1}, {3, 1}}), rec.events);

  rec = Recorded{};
  rec.stop_tag = 4;
  EXPECT_EQ(1, Coll_TreeVisit(&store, 2, 0, Record, &rec, &found));
  EXPECT_EQ(c, found);
  EXPECT_EQ((std::vector<std::pair<int32_t, int>>{{1, 1}, {2, 1}, {4, 1}}), rec.events);

  // Skipping the start node's children ends the visit at once.
  rec = Recorded{};
  rec.skip_tag = 2;
  EXPECT_EQ(0, Coll_TreeVisit(&store, 2, a, Record, &rec, &found));
  EXPECT_EQ((std::vector<std::pair<int32_t, int>>{{2, 1}}), rec.events);

  rec = Recorded{};
  EXPECT_EQ(0, Coll_TreeVisit(&store, 3, c, Record, &rec, &found));
  // Mode 3 climbs: it reports c and then a, both with edge 0, and ends below the root. That is why
  // the visit from the root itself logs nothing.
  EXPECT_EQ((std::vector<std::pair<int32_t, int>>{{4, 0}, {2, 0}}), rec.events);
  rec = Recorded{};
  EXPECT_EQ(0, Coll_TreeVisitAncestors(&store, r, Record, &rec, &found));
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(0, Coll_TreeVisit(&store, 0, 0, nullptr, nullptr, &found));
}

TEST_F(TreeTest, CursorsFollowLinksAndRelockOnlyAcrossPages) {
  TreeCursor cursor;
  // No root is set yet, so opening at node 0 has nothing to stand on and answers 0.
  EXPECT_EQ(0, Coll_TreeCursorOpen(&store, 0, &cursor));
  // r, b and c share page 0; a's big payload puts it on page 1.
  CellRef r = Coll_TreeNewNodeZeroed(&store, 3000);
  CellRef b = Coll_TreeNewNodeZeroed(&store, 8);
  CellRef c = Coll_TreeNewNodeZeroed(&store, 8);
  CellRef a = Coll_TreeNewNodeZeroed(&store, 3000);
  ASSERT_EQ(1, Coll_CellPos(a) >> 12);
  ASSERT_EQ(0, Coll_CellPos(c) >> 12);
  Coll_TreeSetRoot(&store, r);
  // The sibling order a, b, c differs from the order of creation. Moving from r to a and from a to
  // b therefore changes the page, while b to c stays on one.
  for (CellRef n : {a, b, c}) Coll_TreeInsertBefore(&store, r, 0, n);
  ASSERT_EQ(1, Coll_TreeCursorOpen(&store, 0, &cursor));
  EXPECT_EQ(r, cursor.node);
  EXPECT_EQ(Coll_TreePayload(&store, a), Coll_TreeCursorToFirstChild(&store, &cursor));
  MemHandle page_a = cursor.page;
  EXPECT_EQ(Coll_TreePayload(&store, b), Coll_TreeCursorToNextSibling(&store, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, c), Coll_TreeCursorToNextSibling(&store, &cursor));
  MemHandle page_c = cursor.page;
  // A move with no target answers null and leaves the cursor where it was, so the next calls still
  // start from c.
  EXPECT_EQ(nullptr, Coll_TreeCursorToNextSibling(&store, &cursor));
  EXPECT_EQ(c, cursor.node);
  EXPECT_EQ(nullptr, Coll_TreeCursorToFirstChild(&store, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, b), Coll_TreeCursorToPrevSibling(&store, &cursor));
  EXPECT_EQ(page_c, cursor.page);  // same page: no relock
  Coll_TreeCursorToPrevSibling(&store, &cursor);
  // Back on a, the cursor holds the same page handle as on the first visit.
  EXPECT_EQ(page_a, cursor.page);
  // Node a is the first child; the ring link to c must not be followed as a previous sibling.
  EXPECT_EQ(nullptr, Coll_TreeCursorToPrevSibling(&store, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, c), Coll_TreeCursorMoveTo(&store, c, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, r), Coll_TreeCursorToParent(&store, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, c), Coll_TreeCursorToLastChild(&store, &cursor));
  EXPECT_EQ(Coll_TreePayload(&store, r), Coll_TreeCursorToRoot(&store, &cursor));
  Coll_TreeCursorClose(&store, &cursor);
  EXPECT_EQ(nullptr, cursor.page);

  TreeWalkCursor walk;
  ASSERT_EQ(1, Coll_TreeWalkCursorInit(&walk, &store, 0, 1));
  std::vector<CellRef> nodes;
  CellRef node;
  int edge;
  void* payload;
  // Ends as the plain walker does, at the leave event of r. The payload is checked on both edges,
  // but a node is listed just once, on entry.
  while (!Coll_TreeWalkCursorIsAt(&walk, r, 0)) {
    Coll_TreeWalkCursorNext(&walk, &node, &edge, &payload);
    EXPECT_EQ(Coll_TreePayload(&store, node), payload);
    if (edge) nodes.push_back(node);
  }
  EXPECT_EQ((std::vector<CellRef>{r, a, b, c}), nodes);
  EXPECT_EQ(Coll_TreePayload(&store, r), Coll_TreeWalkCursorCurrent(&walk, &node, &edge));
  Coll_TreeWalkCursorClose(&walk);
}

// Counts the calls through the context and frees nothing itself. The pool still ends up empty, so
// the tree code releases the cells.
void CountFree(TreeStore*, CellRef, void* context) {
  ++*static_cast<int*>(context);
}

TEST_F(TreeTest, FreeSubtreeFreesChildrenFirstAndDetaches) {
  CellRef r = Node(1), a = Node(2), b = Node(3), c = Node(4), d = Node(5);
  Coll_TreeSetRoot(&store, r);
  Coll_TreeInsertBefore(&store, r, 0, a);
  Coll_TreeInsertBefore(&store, r, 0, d);
  Coll_TreeInsertBefore(&store, a, 0, b);
  Coll_TreeInsertBefore(&store, b, 0, c);
  int freed = 0;
  Coll_TreeFreeSubtreeWith(&store, a, CountFree, &freed);
  // The subtree a, b, c makes three calls; d and r stay, and r's child list has closed over the
  // gap.
  EXPECT_EQ(3, freed);
  EXPECT_EQ((std::vector<int32_t>{5}), Children(r));
  Coll_TreeFreeSubtree(&store, r);
  // Freeing the root's own subtree also has to clear the store's root, which would otherwise name
  // a freed cell.
  EXPECT_EQ(0u, store.root);
  EXPECT_EQ(1, Coll_CellPoolIsEmpty(&store.pool));
}

TEST_F(TreeTest, CloneCopiesThePayloadUnlinked) {
  CellRef p = Node(1), a = Node(42);
  Coll_TreeInsertBefore(&store, p, 0, a);
  CellRef copy = Coll_TreeCloneRecord(&store, a);
  EXPECT_EQ(42, Tag(copy));
  // The copy takes the payload but not the position: its links are those of a new node, though a
  // has a parent.
  EXPECT_EQ(copy, Links(copy).previous);
  EXPECT_EQ(0u, Links(copy).parent);
  EXPECT_EQ(0, Coll_TreeIsAttached(&store, copy));
  EXPECT_EQ(1, Coll_TreeIsAttached(&store, a));
  Coll_TreeSetRoot(&store, p);
  // Attached means having a parent or being the store's root. Node p has no parent, so it counts
  // only until the root is changed to the copy.
  EXPECT_EQ(1, Coll_TreeIsAttached(&store, p));
  Coll_TreeSetRoot(&store, copy);
  EXPECT_EQ(0, Coll_TreeIsAttached(&store, p));
}

// Zeroed nodes over cells that held other bytes: each size is asked for where
// a dirty cell of the same size was just freed (so the new node takes its
// place), and the node must come out unlinked with a clear payload, at the
// cell a plain pool with the same history gives.
TEST(TreeNodeTest, ZeroedNodesAreClearWhereverTheyAreCut) {
  // The sizes follow from a 16-byte header and rounding up to a multiple of 8: payload 9 gives 25,
  // hence 32, and 100 gives 116, hence 120. Payload 4072 just fills the 4088 bytes, and 4073 no
  // longer fits.
  struct Case {
    int32_t payload;
    int32_t cell_size;  // header included (4088: a whole page); 0 = refused
  } cases[] = {{0, 16},    {1, 24},      {7, 24},   {8, 24}, {9, 32},
               {100, 120}, {4072, 4088}, {4073, 0}, {-1, 0}};
  TreeStore store;
  ASSERT_EQ(1, Coll_TreeInit(&store));
  CellPool twin;
  ASSERT_EQ(1, Coll_CellPoolInit(&twin, COLL_TREE_HEADER));
  // A node that stays keeps the first page from being given back.
  const CellRef keep = Coll_TreeNewNode(&store, 8);
  ASSERT_EQ(keep, Coll_CellNew(&twin, 8));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    if (c.cell_size > 0) {
      // The twin pool does not repeat this allocation and its release. The equal references below
      // therefore also show that the pair leaves the pool as it was.
      const CellRef dirty = Coll_TreeNewNode(&store, c.payload);
      ASSERT_NE(0u, dirty);
      // Fills the full cell size, so links left over from the old bytes would be noticed as well
      // as payload bytes.
      std::memset(Coll_CellPeek(&store.pool, dirty), 0xA5, size_t(Coll_CellSize(dirty)));
      Coll_CellFree(&store.pool, dirty);
    }
    const CellRef node = Coll_TreeNewNodeZeroed(&store, c.payload);
    const CellRef cell = Coll_CellNew(&twin, c.payload);
    EXPECT_EQ(cell, node);
    EXPECT_EQ(c.cell_size, node ? Coll_CellSize(node) : 0);
    if (node == 0) continue;
    const TreeLinks* links = Coll_TreeLinks(&store, node);
    EXPECT_EQ(node, links->previous);
    EXPECT_EQ(0u, links->next);
    EXPECT_EQ(0u, links->parent);
    EXPECT_EQ(0u, links->first_child);
    const auto* payload = static_cast<const uint8_t*>(Coll_TreePayload(&store, node));
    // The number of zero bytes equals the payload size just when every byte is clear; with payload
    // 0 both sides are 0.
    EXPECT_EQ(c.payload, std::count(payload, payload + c.payload, 0));
    // Both pools free at the same point, which keeps them in step for the next size.
    Coll_CellFree(&store.pool, node);
    Coll_CellFree(&twin, cell);
  }
  Coll_CellPoolFree(&twin);
  Coll_CellPoolFree(&store.pool);
}

// The reference model: parent and ordered children per node.
struct Model {
  // Every live node has an entry in both maps, with parent 0 for a top node. IsAncestor and Events
  // use at() and would throw on a node without one.
  std::map<CellRef, CellRef> parent;
  std::map<CellRef, std::vector<CellRef>> children;
  CellRef root = 0;

  bool IsAncestor(CellRef node, CellRef other) const {  // other above node?
    for (CellRef up = parent.at(node); up; up = parent.at(up)) {
      if (up == other) return true;
    }
    return false;
  }
  // Takes n out of its parent's list and keeps its own children, so a whole subtree moves with it.
  // A top node is left as it is.
  void Unlink(CellRef n) {
    CellRef p = parent[n];
    if (p) {
      auto& c = children[p];
      c.erase(std::find(c.begin(), c.end(), n));
      parent[n] = 0;
    }
  }
  void Events(CellRef n, std::vector<std::pair<CellRef, int>>* out) const {
    out->push_back({n, 1});
    for (CellRef c : children.at(n)) Events(c, out);
    out->push_back({n, 0});
  }
};

TEST_F(TreeTest, RandomOperationsMatchTheModel) {
  Mem_SetMoveOnAllocate(1);
  // The fixed seed repeats the same run, so a step number in a failure message leads back to the
  // same state.
  std::mt19937 rng(99);
  Model model;
  std::vector<CellRef> nodes;
  auto pick = [&]() { return nodes[rng() % nodes.size()]; };
  for (int step = 0; step < 2500; step++) {
    // Below three nodes a new one is always made, at the start and after large frees; pick() would
    // otherwise take a remainder by zero.
    int op = nodes.size() < 3 ? 0 : rng() % 10;
    // Once 80 nodes exist, operations 0 and 1 fall through to the insert branch, so the tree is
    // reshaped and not grown.
    if (op <= 1 && nodes.size() < 80) {  // new node, or a clone
      const int32_t size = 4 + rng() % 300;
      CellRef n = op == 1 && !nodes.empty() ? Coll_TreeCloneRecord(&store, pick())
                  : rng() % 2               ? Coll_TreeNewNodeZeroed(&store, size)
                                            : Coll_TreeNewNode(&store, size);
      ASSERT_NE(0u, n);
      nodes.push_back(n);
      model.parent[n] = 0;
      model.children[n] = {};
    } else if (op <= 5) {  // insert after or before
      CellRef p = pick(), n = pick();
      const auto& kids = model.children[p];
      // The reference is a child of p or 0, never a foreign node. A quarter of the draws use 0
      // even when p has children.
      CellRef ref = kids.empty() || rng() % 4 == 0 ? 0 : kids[rng() % kids.size()];
      bool after = op % 2 == 0;
      // These are the same refusals as in the cycle test: under itself, beside itself, or below
      // one of its own descendants.
      bool refused = n == p || n == ref || model.IsAncestor(p, n);
      int result = after ? Coll_TreeInsertAfter(&store, p, ref, n)
                         : Coll_TreeInsertBefore(&store, p, ref, n);
      ASSERT_EQ(refused ? 0 : 1, result) << "step " << step;
      if (!refused) {
        // Unlinking comes before the search for the place, because n may already be a child of p;
        // erasing it later would shift the position just found.
        model.Unlink(n);
        auto& c = model.children[p];
        // Reference 0 means the front for an insert after and the end for an insert before. With a
        // reference, an insert after it goes one place further: in [3 1 2], after 1 means in front
        // of 2.
        auto at = ref ? std::find(c.begin(), c.end(), ref) : (after ? c.begin() : c.end());
        if (ref && after) ++at;
        c.insert(at, n);
        model.parent[n] = p;
      }
    } else if (op == 6) {
      CellRef n = pick();
      Coll_TreeDetach(&store, n);
      if (model.parent[n]) {
        model.Unlink(n);
      } else if (n == model.root) {
        model.root = 0;
      }
    } else if (op == 7) {
      CellRef n = pick();
      if (model.parent[n] == 0) {  // a top node becomes the root
        Coll_TreeSetRoot(&store, n);
        // The insert branch does not touch the root, so the root may by now hang under another
        // node. Choosing a new root takes the old one out of that parent.
        if (model.root && model.parent[model.root]) model.Unlink(model.root);
        model.root = n;
      }
    } else if (op == 8) {  // free a subtree
      CellRef n = pick();
      std::vector<std::pair<CellRef, int>> events;
      // The subtree is listed before it is freed, because its nodes have to be removed from the
      // model afterwards.
      model.Events(n, &events);
      Coll_TreeFreeSubtree(&store, n);
      if (model.parent[n]) model.Unlink(n);
      for (const auto& [node, edge] : events) {
        // A node appears twice in the list; handling just the entry avoids looking for it again
        // after it was erased.
        if (!edge) continue;
        if (node == model.root) model.root = 0;
        model.parent.erase(node);
        model.children.erase(node);
        nodes.erase(std::find(nodes.begin(), nodes.end(), node));
      }
    } else {  // compare two points
      CellRef a = pick(), b = pick();
      int sa = rng() % 2, sb = rng() % 2;
      CellRef top_a = a, top_b = b;
      while (model.parent[top_a]) top_a = model.parent[top_a];
      while (model.parent[top_b]) top_b = model.parent[top_b];
      int expected = 3;
      // The same point is settled first. The same node with different edges goes on to the order
      // check, where its start comes before its end.
      if (a == b && sa == sb) {
        expected = 2;
      } else if (top_a == top_b) {
        std::vector<std::pair<CellRef, int>> events;
        model.Events(top_a, &events);
        auto ia = std::find(events.begin(), events.end(), std::make_pair(a, sa));
        auto ib = std::find(events.begin(), events.end(), std::make_pair(b, sb));
        expected = ia < ib ? 0 : 1;
      }
      ASSERT_EQ(expected, Coll_TreeComparePositions(&store, a, sa, b, sb)) << "step " << step;
    }

    // Compare every node's links and the walk of every top node.
    ASSERT_EQ(model.root, store.root);
    // The live cell count catches a node that was freed in the model but not in the pool, or the
    // reverse.
    ASSERT_EQ(static_cast<int32_t>(nodes.size()), store.pool.live_cells);
    for (CellRef n : nodes) {
      const TreeLinks& l = Links(n);
      ASSERT_EQ(model.parent[n], l.parent) << "step " << step;
      const auto& kids = model.children[n];
      std::vector<CellRef> got;
      // Reads at most one child more than the model has, so a next link that runs in a circle
      // fails the comparison and does not hang the test.
      for (CellRef c = l.first_child; c && got.size() <= kids.size(); c = Links(c).next) {
        got.push_back(c);
      }
      ASSERT_EQ(kids, got) << "step " << step;
      for (size_t i = 0; i < kids.size(); i++) {
        ASSERT_EQ(kids[i == 0 ? kids.size() - 1 : i - 1], Links(kids[i]).previous);
      }
      if (l.parent == 0) {
        ASSERT_EQ(n, l.previous);
        ASSERT_EQ(0u, l.next);
        std::vector<std::pair<CellRef, int>> events;
        model.Events(n, &events);
        TreeWalker walker;
        Coll_TreeWalkInit(&walker, n, 1);
        // The model's event list sets the number of steps, so a wrong walk fails at its first
        // differing event and cannot run on without end.
        for (const auto& expected : events) {
          CellRef node;
          int edge;
          Coll_TreeWalkNext(&walker, &store, &node, &edge);
          ASSERT_EQ(expected, std::make_pair(node, edge)) << "step " << step;
        }
        ASSERT_TRUE(Coll_TreeWalkIsAt(&walker, n, 0));
      }
    }
  }
  Mem_SetMoveOnAllocate(0);
}

}  // namespace
