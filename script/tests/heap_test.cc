#include "script/heap.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include "script/array.h"
#include "script/jsstring.h"
#include "script/tests/script_test.h"

namespace {

class HeapTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    rt.heap.stress = 0;  // these tests count collections themselves
    rt.heap.collections = 0;
    rt.heap.live_after_gc = 256;  // as if the fixture's objects came without collecting
    rt.heap.pending_from = 0;     // objects met while marking wait, however small the pool
  }
  // A young plain object, unlocked: only references keep it.
  JsObject Young() {
    JsObject object = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
    Js_AdjustLock(&rt, object, -1);
    return object;
  }
  // Object records a pool page holds.
  int32_t ObjectsPerPage() const {
    return (JS_POOL_PAGE - rt.heap.objects.first) / rt.heap.objects.slot_size;
  }
  void Link(JsObject from, const char* name, JsObject to) {
    JsValue value = Object(to);
    ASSERT_EQ(Js_DefineProperty(&ctx, from, name, static_cast<int32_t>(strlen(name)), &value, 0),
              1);
  }
};

TEST_F(HeapTest, LockedObjectsAreRoots) {
  JsObject locked = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  JsObject child = Young();
  Link(locked, "child", child);
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  EXPECT_TRUE(Alive(locked));
  EXPECT_TRUE(Alive(child));
  EXPECT_EQ(Js_AdjustLock(&rt, locked, -1), 0);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(locked));
  EXPECT_FALSE(Alive(child));
  EXPECT_EQ(Js_AdjustLock(&rt, 0, 1), -1);
}

// An object's first records sit in its own slot and the rest in the pool,
// all in one chain: the collector follows both kinds, deletes and re-adds
// keep the order, and an object that later takes the slot starts with none.
TEST_F(HeapTest, RecordsInTheObjectSlotAndInThePoolFormOneChain) {
  JsObject holder = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  const char* names[] = {"a", "b", "c", "d", "e"};
  std::vector<JsObject> children;
  for (const char* name : names) {
    children.push_back(Young());
    Link(holder, name, children.back());
  }
  int32_t inline_records = 0;
  for (int32_t p = Js_FirstProperty(&rt, holder); p != 0; p = Js_NextProperty(&rt, p)) {
    inline_records += (p & JS_INLINE_POSITION) != 0;
  }
  EXPECT_EQ(inline_records, JS_INLINE_RECORDS);
  static_assert(JS_INLINE_RECORDS < 5, "some records go to the pool");
  EXPECT_EQ(Js_DeleteProperty(&ctx, holder, Name("b")), 1);
  EXPECT_EQ(Js_DeleteProperty(&ctx, holder, Name("e")), 1);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(Alive(children[i]), i != 1 && i != 4) << names[i];
  }
  Link(holder, "e", holder);  // revived in place, after "d"
  Link(holder, "f", holder);
  std::vector<std::string> order;
  for (int32_t p = Js_FirstProperty(&rt, holder); p != 0; p = Js_NextProperty(&rt, p)) {
    const JsPropertyRecord* record = Js_PropertyAt(&rt.properties, p);
    if (!(record->attributes & JS_ATTR_DELETED)) order.emplace_back(Str_AtomText(record->name));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "c", "d", "e", "f"}));
  // Emptied, the object makes its next records in its slot again.
  Js_FreeProperties(&rt, holder);
  EXPECT_EQ(Js_FindPropertyRecord(&rt, holder, Name("a")), 0);
  Link(holder, "z", children[0]);
  EXPECT_EQ(Js_FirstProperty(&rt, holder) & JS_INLINE_POSITION, JS_INLINE_POSITION);
  EXPECT_EQ(Js_NextProperty(&rt, Js_FirstProperty(&rt, holder)), 0);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(children[0]));
  EXPECT_FALSE(Alive(children[2]));
  EXPECT_EQ(Js_AdjustLock(&rt, holder, -1), 0);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(holder));
  EXPECT_FALSE(Alive(children[0]));
}

// The property pool's table lists the object pool's pages, so that a record
// in an object's slot is read as any other: those pages are never handed
// out for pool records, and a page the object pool gives back leaves the
// table with it.
TEST_F(HeapTest, ObjectPagesInThePropertyTableStayTheObjectPools) {
  auto object_pages = [this] {
    std::set<const char*> pages;
    for (int32_t i = 0; i < rt.heap.objects.page_count; ++i) {
      if (rt.heap.objects.pages[i] != nullptr) pages.insert(rt.heap.objects.pages[i]);
    }
    return pages;
  };
  std::vector<JsObject> holders;
  for (int i = 0; i < 3000; ++i) {
    holders.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));
    Link(holders.back(), "a", holders.back());
    const int32_t p = Js_FirstProperty(&rt, holders.back());
    ASSERT_EQ(p & JS_INLINE_POSITION, JS_INLINE_POSITION);
    EXPECT_EQ(reinterpret_cast<char*>(Js_PropertyAt(&rt.properties, p)),
              reinterpret_cast<char*>(Js_ObjectRecord(&rt, holders.back())) +
                  sizeof(JsObjectRecord));
  }
  // Records enough for several pool pages go to one object, past its slot.
  const std::set<const char*> pages = object_pages();
  for (int i = 0; i < 400; ++i) Link(holders[0], ("n" + std::to_string(i)).c_str(), holders[1]);
  int32_t pool_records = 0;
  for (int32_t p = Js_FirstProperty(&rt, holders[0]); p != 0; p = Js_NextProperty(&rt, p)) {
    if (p & JS_INLINE_POSITION) continue;
    ++pool_records;
    EXPECT_EQ(pages.count(rt.properties.slots.pages[p >> 12]), 0u) << p;
  }
  EXPECT_EQ(pool_records, 400 + 1 - JS_INLINE_RECORDS);
  EXPECT_EQ(rt.properties.slots.adopted, int32_t(pages.size()));
  // Freed and given back over a few collections, the pages leave both tables.
  for (JsObject o : holders) Js_AdjustLock(&rt, o, -1);
  for (int i = 0; i < 32; ++i) Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  const std::set<const char*> left = object_pages();
  EXPECT_LT(left.size(), pages.size());
  EXPECT_EQ(rt.properties.slots.adopted, int32_t(left.size()));
  int32_t listed = 0;
  for (int32_t i = 0; i < rt.properties.slots.page_count; ++i) {
    listed += left.count(rt.properties.slots.pages[i]) != 0;
  }
  EXPECT_EQ(listed, int32_t(left.size()));
}

TEST_F(HeapTest, EveryReferenceKindKeepsAlive) {
  JsObject root = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  JsObject by_property = Young(), by_prototype = Young(), by_internal = Young();
  JsObject by_scope = Young(), unmarked_internal = Young();
  Link(root, "p", by_property);
  Js_SetPrototype(&rt, by_property, by_prototype);
  JsValue internal = Object(by_internal);
  Js_SetInternalValue(&rt, by_prototype, &internal);
  Js_SetObjectFlags(&rt, by_prototype, JS_OBJ_MARK_INTERNAL);
  MemHandle scope = Js_NewScopeNode(by_scope, nullptr);
  Js_SetScopeChain(&rt, by_internal, scope);  // the function-like object holds the reference
  JsValue not_marked = Object(unmarked_internal);
  Js_SetInternalValue(&rt, root, &not_marked);  // without the flag the collector ignores it
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(by_property));
  EXPECT_TRUE(Alive(by_prototype));
  EXPECT_TRUE(Alive(by_internal));
  EXPECT_TRUE(Alive(by_scope));
  EXPECT_FALSE(Alive(unmarked_internal));
  Js_AdjustLock(&rt, root, -1);
}

// The marker looks at the objects it meets some at a time, their records
// fetched meanwhile: an object naming many more than wait at once, some of
// them twice, itself among them, keeps every one and what each names, and
// nothing waits once the collection is over.
TEST_F(HeapTest, ObjectsMetManyAtATimeAreAllMarked) {
  JsObject holder = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);  // locked: a root
  std::vector<JsObject> children, grandchildren;
  for (int i = 0; i < 5 * JS_GRAY_PENDING; ++i) {
    children.push_back(Young());
    grandchildren.push_back(Young());
    Link(holder, ("c" + std::to_string(i)).c_str(), children.back());
    Link(children.back(), "next", grandchildren.back());
    Link(children.back(), "first", children.front());
  }
  Link(holder, "self", holder);
  JsObject lost = Young();
  Link(lost, "to", children.back());
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  for (size_t i = 0; i < children.size(); ++i) {
    EXPECT_TRUE(Alive(children[i])) << i;
    EXPECT_TRUE(Alive(grandchildren[i])) << i;
  }
  EXPECT_FALSE(Alive(lost));
  EXPECT_EQ(rt.heap.pending_count, 0);
  Js_AdjustLock(&rt, holder, -1);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(holder));
  EXPECT_FALSE(Alive(grandchildren.back()));
}

// The sweep looks at a page's dead objects before it frees them: arrays
// dead and alive side by side on the same pages, each holding an object and
// numbers in its elements, lose exactly the dead ones and what only they
// held, and the live ones keep every element.
TEST_F(HeapTest, DeadArraysBesideLiveOnesGoWithWhatOnlyTheyHeld) {
  JsObject holder = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);  // locked: a root
  std::vector<JsObject> arrays, held;
  for (int i = 0; i < 3 * ObjectsPerPage(); ++i) {
    JsObject array = Js_NewArray(&ctx);
    ASSERT_NE(array, 0);
    held.push_back(Young());
    const JsValue values[] = {Object(held.back()), Js_Int(i), Js_Int(-i)};
    for (uint32_t k = 0; k < 3; ++k) {
      ASSERT_EQ(Js_ArrayPut(&ctx, array, Name(std::to_string(k).c_str()), &values[k], 0), 1);
    }
    ASSERT_NE(Js_DenseElementsOf(Js_ObjectRecord(&rt, array)), nullptr);
    if (i % 3 != 1) Link(holder, ("a" + std::to_string(i)).c_str(), array);
    Js_AdjustLock(&rt, array, -1);
    arrays.push_back(array);
  }
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  for (size_t i = 0; i < arrays.size(); ++i) {
    const bool kept = i % 3 != 1;
    ASSERT_EQ(Alive(arrays[i]), kept) << i;
    EXPECT_EQ(Alive(held[i]), kept) << i;
    if (!kept) continue;
    const JsDenseElements* dense = Js_DenseElementsOf(Js_ObjectRecord(&rt, arrays[i]));
    ASSERT_NE(dense, nullptr);
    ASSERT_EQ(dense->count, 3u);
    EXPECT_EQ(dense->slots[0].word, held[i]);
    EXPECT_EQ(dense->slots[1].word, int32_t(i));
    EXPECT_EQ(dense->slots[2].word, -int32_t(i));
  }
  Js_AdjustLock(&rt, holder, -1);
}

TEST_F(HeapTest, UnreachableCyclesAreFreed) {
  JsObject a = Young(), b = Young(), c = Young();
  Link(a, "next", b);
  Link(b, "next", c);
  Link(c, "next", a);
  Js_SetPrototype(&rt, a, c);
  int32_t live = rt.heap.live;
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(a));
  EXPECT_FALSE(Alive(b));
  EXPECT_FALSE(Alive(c));
  EXPECT_EQ(rt.heap.live, live - 3);
  EXPECT_EQ(rt.heap.live_after_gc, rt.heap.live);
}

TEST_F(HeapTest, WriteBarrierKeepsYoungReachableFromOld) {
  JsObject old = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  Js_AdjustLock(&rt, old, -1);  // old and unlocked: a young collection neither frees nor roots it
  Link(env.global, "old", old);
  JsObject young = Young();
  EXPECT_GT(Js_ObjectRecord(&rt, old)->youngest, JS_GEN_YOUNG);
  Link(old, "young", young);
  EXPECT_EQ(Js_ObjectRecord(&rt, old)->youngest, JS_GEN_YOUNG);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(young));

  // Without the barrier record the young collection would not scan the old
  // object: the young one goes, which shows that the barrier did the work.
  JsObject unseen = Young();
  JsObject old2 = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  Js_AdjustLock(&rt, old2, -1);
  Link(env.global, "old2", old2);
  Link(old2, "young", unseen);
  Js_ObjectRecord(&rt, old2)->youngest = JS_GEN_NONE;
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(unseen));
}

TEST_F(HeapTest, GenerationsAndLevels) {
  JsObject old = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  Js_AdjustLock(&rt, old, -1);
  JsObject young = Young();
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(old));  // a young collection never frees the old generation
  EXPECT_FALSE(Alive(young));
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  EXPECT_FALSE(Alive(old));
  EXPECT_TRUE(Alive(env.global));  // locked
}

TEST_F(HeapTest, ContextStacksAreRootsWhileCodeIsLoaded) {
  ASSERT_EQ(Coll_GrowArrayInit(&ctx.stack, sizeof(JsValue), 64), 1);
  JsObject operand = Young();
  JsValue slots[2] = {Js_Int(1), Object(operand)};
  ASSERT_EQ(Coll_GrowArrayAppend(&ctx.stack, slots, 2), 0);
  ctx.frame.kind = JS_FRAME_CALL;
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(operand));
  Coll_GrowArraySetCount(&ctx.stack, 1);  // popped
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(operand));

  JsObject idle = Young();
  slots[1] = Object(idle);
  Coll_GrowArraySet(&ctx.stack, 0, &slots[1]);
  ctx.frame.kind = JS_FRAME_NONE;  // no code loaded: the stack is not looked at
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(idle));
  Js_FreeValueArray(&ctx.stack);
  Coll_GrowArrayFree(&ctx.stack);
}

int g_keep = 1;
int g_finalized = 0;
JsObject g_traced = 0;
int KeepAlive(ScriptRuntime*, JsObject) {
  return g_keep;
}
void Finalize(ScriptRuntime*, JsObject) {
  ++g_finalized;
}
void Trace(ScriptRuntime* runtime, JsObject) {
  Js_GrayObject(runtime, g_traced);
}

TEST_F(HeapTest, ClassesKeepTraceAndFinalize) {
  static JsClassOps kept = js_object_class;
  kept.keep_alive = KeepAlive;
  kept.finalize = Finalize;
  kept.trace = Trace;
  JsObject object = Young();
  Js_SetClassOps(&rt, object, &kept);
  g_traced = Young();
  g_keep = 1;
  g_finalized = 0;
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(object));
  EXPECT_TRUE(Alive(g_traced));
  g_keep = 0;
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(object));
  EXPECT_FALSE(Alive(g_traced));
  EXPECT_EQ(g_finalized, 1);

  JsObject reset = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, reset, &kept);
  Js_ResetObject(&rt, reset, 1);
  EXPECT_EQ(g_finalized, 2);
  EXPECT_EQ(Js_GetClassOps(&rt, reset), &js_object_class);
  EXPECT_EQ(Js_GetPrototype(&rt, reset), 0);
  Js_AdjustLock(&rt, reset, -1);
}

TEST_F(HeapTest, DeletedPropertiesKeepNothingAlive) {
  JsObject child = Young();
  Link(env.global, "child", child);
  StrAtom name = Name("child");
  EXPECT_EQ(Js_DeleteProperty(&ctx, env.global, name), 1);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_FALSE(Alive(child));
}

TEST_F(HeapTest, AutomaticTriggerDoublesThePopulation) {
  // The fixture made three objects; fill up to 768 live, all locked.
  std::vector<JsObject> objects;
  while (rt.heap.live < 768) objects.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));
  EXPECT_EQ(rt.heap.collections, 0);
  objects.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));  // 768 alive before: no collection
  EXPECT_EQ(rt.heap.collections, 0);
  EXPECT_EQ(rt.heap.live, 769);
  objects.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));  // 769 alive before: collects first
  EXPECT_EQ(rt.heap.collections, 1);
  EXPECT_EQ(rt.heap.live_after_gc, 769);
  EXPECT_GE(rt.heap.gray_capacity, rt.heap.live);
  for (JsObject o : objects) Js_AdjustLock(&rt, o, -1);
}

// Strings and element blocks count too: a few dead objects holding much
// text are collected at the next creation once half a megabyte was made
// since the last collection, though the population has not doubled.
TEST_F(HeapTest, AutomaticTriggerCountsStringAndElementBytes) {
  struct Case {
    int32_t string_bytes;   // held by a property of a dead object
    int64_t element_bytes;  // noted as dense element blocks made
    bool collects;
  };
  const Case cases[] = {
      {64 * 1024, 0, false},
      {400 * 1024, 0, false},
      {(1 << 19) + 1, 0, true},
      {256 * 1024, 300 * 1024, true},
      {0, (1 << 19) + 1, true},
  };
  for (const Case& c : cases) {
    Js_CollectGarbage(&rt, JS_GEN_YOUNG);
    const int32_t collections = rt.heap.collections;
    JsObject holder = Young();
    if (c.string_bytes > 0) {
      ScriptString text = Js_NewString(nullptr, c.string_bytes - JS_STRING_HEADER - 1);
      ASSERT_NE(text, nullptr);
      JsValue value;
      Js_MakeStringValue(&value, text);  // the property's copy is its one holder
      ASSERT_EQ(Js_DefineProperty(&ctx, holder, "text", 4, &value, 0), 1);
    }
    Js_NoteElementBytes(&rt.heap, c.element_bytes);
    const int32_t live = rt.heap.live;
    JsObject next = Young();  // may take the holder's slot once it is freed
    EXPECT_EQ(rt.heap.collections - collections, c.collects ? 1 : 0) << c.string_bytes;
    EXPECT_EQ(rt.heap.live, c.collects ? live : live + 1) << c.string_bytes;  // the holder went
    EXPECT_TRUE(Alive(next));
  }
}

// After a large population dies, its pages go back to the engine heap but
// for the few the next automatic collection's population will need.
TEST_F(HeapTest, CollectionsReturnEmptyPages) {
  std::vector<JsObject> objects;
  for (int i = 0; i < 3000; ++i) {
    objects.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));
    Link(objects.back(), "self", objects.back());
  }
  // A pool's own pages: the property pool's table lists the object pool's
  // pages as well.
  auto pages_in_table = [](const JsSlotPool& pool) {
    int32_t n = 0;
    for (int32_t i = 0; i < pool.page_count; ++i) n += pool.pages[i] != nullptr;
    return n - pool.adopted;
  };
  const int32_t per_page = ObjectsPerPage();
  EXPECT_GE(pages_in_table(rt.heap.objects), 3000 / per_page);
  const int32_t held = pages_in_table(rt.heap.objects) + pages_in_table(rt.properties.slots);
  int32_t free_before;
  Mem_GetFreePageCount(&free_before);
  for (JsObject o : objects) Js_AdjustLock(&rt, o, -1);
  // The collection that frees them keeps their pages for a next burst of the
  // same size; the next few, with the population still small, return them.
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_GE(pages_in_table(rt.heap.objects), 3000 / per_page);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_GE(pages_in_table(rt.heap.objects), 3000 / per_page * 3 / 4);
  for (int i = 0; i < 24; ++i) Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  int32_t free_after;
  Mem_GetFreePageCount(&free_after);
  EXPECT_LE(pages_in_table(rt.heap.objects), (rt.heap.live + 256) / per_page + 2);
  EXPECT_LE(pages_in_table(rt.properties.slots), 2 * ((rt.heap.live + 256) / per_page + 1) + 4);
  // Most of the pages the two pools held come back (all but about the
  // population's and a few kept: 124 of 137 here, each object's one
  // record in its own slot).
  EXPECT_GT(free_after - free_before, held * 3 / 4);
}

// The small collections object creation brings about while a population
// grows back (each at twice the last survivors) keep the pages a large
// population left: they are not given back on the way up and taken again.
TEST_F(HeapTest, AutomaticCollectionsKeepPagesForTheNextRise) {
  auto pages_in_table = [](const JsSlotPool& pool) {
    int32_t n = 0;
    for (int32_t i = 0; i < pool.page_count; ++i) n += pool.pages[i] != nullptr;
    return n;
  };
  std::vector<JsObject> objects;
  for (int i = 0; i < 3000; ++i) objects.push_back(Js_NewPlainObject(&ctx, JS_GEN_YOUNG));
  for (JsObject o : objects) Js_AdjustLock(&rt, o, -1);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  const int32_t kept = pages_in_table(rt.heap.objects);
  const int32_t made = rt.heap.objects.pages_made;
  EXPECT_GE(kept, 3000 / ObjectsPerPage());
  const int32_t collections = rt.heap.collections;
  for (int i = 0; i < 2600; ++i) Js_AdjustLock(&rt, Js_NewPlainObject(&ctx, JS_GEN_YOUNG), -1);
  EXPECT_GE(rt.heap.collections - collections, 8);
  EXPECT_GE(pages_in_table(rt.heap.objects), kept * 3 / 4);
  EXPECT_EQ(rt.heap.objects.pages_made, made);
}

// Random graphs of young and old objects with random locks, links,
// prototypes and deletions; after every collection exactly the objects a
// model reaches from the roots are alive.
TEST_F(HeapTest, RandomGraphsMatchAReachabilityModel) {
  struct Node {
    JsObject handle;
    int generation;
    int locks;
    JsObject links[3];  // properties "e0".."e2", 0 when absent
    JsObject prototype;
  };
  std::vector<Node> nodes;
  StrAtom edge_names[3] = {Name("e0"), Name("e1"), Name("e2")};
  std::mt19937 random(7);
  auto index_of = [&](JsObject handle) {
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].handle == handle) return static_cast<int>(i);
    }
    return -1;
  };
  // The model's collection: keep what the roots reach, drop the rest.
  auto model_collect = [&](int level) {
    std::vector<bool> reached(nodes.size(), false);
    std::vector<int> work;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i].locks > 0 || nodes[i].generation > level) {
        reached[i] = true;
        work.push_back(static_cast<int>(i));
      }
    }
    while (!work.empty()) {
      const Node& n = nodes[static_cast<size_t>(work.back())];
      work.pop_back();
      JsObject targets[4] = {n.links[0], n.links[1], n.links[2], n.prototype};
      for (JsObject t : targets) {
        int j = t != 0 ? index_of(t) : -1;
        if (j >= 0 && !reached[static_cast<size_t>(j)]) {
          reached[static_cast<size_t>(j)] = true;
          work.push_back(j);
        }
      }
    }
    std::vector<Node> kept;
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (reached[i]) kept.push_back(nodes[i]);
    }
    nodes = kept;
  };
  auto check = [&]() {
    for (const Node& n : nodes) ASSERT_TRUE(Alive(n.handle)) << n.handle;
    ASSERT_EQ(rt.heap.live, static_cast<int32_t>(nodes.size()) + 3);  // + the fixture's objects
  };
  for (int step = 0; step < 2000; ++step) {
    int choice = static_cast<int>(random() % 10);
    if (nodes.empty() || choice < 2) {
      int generation = random() % 4 == 0 ? JS_GEN_OLD : JS_GEN_YOUNG;
      int32_t before = rt.heap.collections;
      JsObject handle = Js_NewPlainObject(&ctx, generation);
      ASSERT_NE(handle, 0);
      if (rt.heap.collections != before) model_collect(JS_GEN_YOUNG);  // ran before the slot
      Js_SetPrototype(&rt, handle, 0);
      nodes.push_back(Node{handle, generation, 1, {0, 0, 0}, 0});
      continue;
    }
    Node& n = nodes[random() % nodes.size()];
    switch (choice) {
      case 2:
      case 3:
      case 4: {  // link
        int e = static_cast<int>(random() % 3);
        const Node& target = nodes[random() % nodes.size()];
        JsValue v = Object(target.handle);
        ASSERT_EQ(Js_DefaultPut(&ctx, n.handle, edge_names[e], &v, 0), 1);
        n.links[e] = target.handle;
        break;
      }
      case 5: {  // unlink
        int e = static_cast<int>(random() % 3);
        Js_DeleteProperty(&ctx, n.handle, edge_names[e]);
        n.links[e] = 0;
        break;
      }
      case 6:  // prototype
        n.prototype = nodes[random() % nodes.size()].handle;
        Js_SetPrototype(&rt, n.handle, n.prototype);
        break;
      case 7:  // lock or unlock
        if (n.locks > 0 && random() % 3 != 0) {
          Js_AdjustLock(&rt, n.handle, -1);
          --n.locks;
        } else {
          Js_AdjustLock(&rt, n.handle, 1);
          ++n.locks;
        }
        break;
      default: {
        int level = random() % 4 == 0 ? JS_GEN_OLD : JS_GEN_YOUNG;
        Js_CollectGarbage(&rt, level);
        model_collect(level);
        check();
      }
    }
  }
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  model_collect(JS_GEN_OLD);
  check();
  for (const Node& n : nodes) Js_AdjustLock(&rt, n.handle, -n.locks);
}

TEST_F(HeapTest, StressModeCollectsBeforeEveryCreation) {
  rt.heap.stress = 1;
  JsObject unlocked = Young();
  int32_t before = rt.heap.collections;
  JsObject next = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  EXPECT_EQ(rt.heap.collections, before + 1);
  EXPECT_FALSE(Alive(unlocked) && unlocked != next);
  Js_AdjustLock(&rt, next, -1);
}

TEST_F(HeapTest, FlagsAndCaches) {
  rt.flags = JS_RT_COLLECT_WANTED | JS_RT_ENV_DONTENUM;
  EXPECT_EQ(Js_CollectGarbage(&rt, JS_GEN_YOUNG), JS_RT_COLLECT_WANTED | JS_RT_ENV_DONTENUM);
  EXPECT_EQ(rt.flags, static_cast<uint32_t>(JS_RT_ENV_DONTENUM));

  // A freed object's cache entries go with it: a new object in the same slot
  // sees none of the old properties, present or absent.
  JsObject first = Young();
  Link(env.global, "keep", first);
  StrAtom x = Name("x"), y = Name("y");
  JsValue one = Js_Int(1), out;
  Js_PutValue(&ctx, first, x, &one);
  EXPECT_EQ(Js_GetProperty(&ctx, first, x, &out), 1);  // positive entry
  EXPECT_EQ(Js_GetProperty(&ctx, first, y, &out), 0);  // negative entry
  Js_DeleteProperty(&ctx, env.global, Name("keep"));
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  JsObject second = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  EXPECT_EQ(second, first);  // the slot is reused
  EXPECT_EQ(Js_GetProperty(&ctx, second, x, &out), 0);
  Js_PutValue(&ctx, second, y, &one);
  EXPECT_EQ(Js_GetProperty(&ctx, second, y, &out), 1);
  Js_AdjustLock(&rt, second, -1);
}

TEST_F(HeapTest, FreeAllObjectsRunsFinalizersLastToFirst) {
  static std::vector<JsObject> order;
  static JsClassOps recorded = js_object_class;
  recorded.finalize = [](ScriptRuntime*, JsObject object) { order.push_back(object); };
  order.clear();
  JsObject a = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  JsObject b = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  Js_SetClassOps(&rt, a, &recorded);
  Js_SetClassOps(&rt, b, &recorded);
  Js_FreeAllObjects(&rt);
  EXPECT_EQ(rt.heap.live, 0);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], b);
  EXPECT_EQ(order[1], a);
}

TEST(Heap, InitAndTermLeaveNothing) {
  ScriptRuntime rt{};
  int32_t pages;
  Mem_GetFreePageCount(&pages);
  ASSERT_EQ(Js_InitHeap(&rt), 1);
  EXPECT_EQ(rt.heap.live_after_gc, 256);
  Js_TermHeap(&rt);
  int32_t after;
  Mem_GetFreePageCount(&after);
  EXPECT_EQ(after, pages);
}

// Emptied pages go back to the engine heap when trimmed, and new pages fill
// the holes they leave; positions of live slots never change.
TEST(SlotPool, TrimsEmptyPagesAndFillsHoles) {
  JsSlotPool pool;
  ASSERT_EQ(Js_SlotPoolInit(&pool, 72), 1);
  int32_t free_pages;
  Mem_GetFreePageCount(&free_pages);
  std::vector<int32_t> slots;
  for (int i = 0; i < 300; ++i) {
    int32_t position = Js_SlotAlloc(&pool);
    ASSERT_NE(position, 0);
    *static_cast<int32_t*>(Js_SlotAddress(&pool, position)) = i;
    slots.push_back(position);
  }
  EXPECT_EQ(pool.page_count, 6);  // 56 slots of 72 bytes per page
  EXPECT_EQ(slots[0], 8);
  EXPECT_EQ(slots[56], (1 << 12) | 8);
  for (int i = 56; i < 112; ++i) Js_SlotFree(&pool, slots[i]);  // all of page 1
  EXPECT_EQ(pool.empty, 1);
  Js_SlotPoolTrim(&pool, 1);
  EXPECT_NE(pool.pages[1], nullptr);  // kept for reuse
  Js_SlotPoolTrim(&pool, 0);
  EXPECT_EQ(pool.pages[1], nullptr);
  EXPECT_EQ(pool.empty, 0);
  for (int i = 0; i < 300; ++i) {
    if (i < 56 || i >= 112) {
      EXPECT_EQ(*static_cast<int32_t*>(Js_SlotAddress(&pool, slots[i])), i);
    }
  }
  Js_SlotFree(&pool, slots[3]);
  EXPECT_EQ(Js_SlotAlloc(&pool), slots[3]);          // the first page with room
  for (int i = 0; i < 56; ++i) Js_SlotAlloc(&pool);  // page 0 is full: the hole takes them
  EXPECT_NE(pool.pages[1], nullptr);
  EXPECT_EQ(pool.page_count, 6);
  // Every page full but for slots freed on pages 4 and 2, the later page's
  // first: the lower page's comes first, then the other, then a new page.
  while (Js_SlotAlloc(&pool) >> 12 < 6) {
  }
  EXPECT_EQ(pool.page_count, 7);
  Js_SlotFree(&pool, slots[4 * 56 + 9]);
  Js_SlotFree(&pool, slots[2 * 56 + 5]);
  EXPECT_EQ(Js_SlotAlloc(&pool), slots[2 * 56 + 5]);
  EXPECT_EQ(Js_SlotAlloc(&pool), slots[4 * 56 + 9]);
  EXPECT_EQ(Js_SlotAlloc(&pool) >> 12, 6);
  Js_SlotPoolTerm(&pool);
  int32_t after;
  Mem_GetFreePageCount(&after);
  EXPECT_GE(after, free_pages);
}

}  // namespace
