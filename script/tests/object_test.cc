/*
 * Exercises the object model by calling its functions directly: property records, the lookup hash
 * and caches, prototype and scope chains, arguments objects, functions and call frames. The tests
 * work on the fixture's runtime, context and environment. A new object comes locked, and a test
 * gives the lock back when it is done, after which a collection may take the object unless
 * something else reaches it. Deleted properties stay in the chain as tombstones, which is why
 * order and revival are checked so often. Where a lookup has a fast path, its answer is compared
 * with another lookup or with a plain model kept beside it.
 */
#include "script/object.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/tests/script_test.h"

namespace {

class ObjectTest : public ScriptTest {
 protected:
  JsObject Plain() { return Js_NewPlainObject(&ctx, JS_GEN_YOUNG); }  // locked
  void Unlock(JsObject object) { Js_AdjustLock(&rt, object, -1); }
  // Folds the outcome into one number: -1000 means not found and -2000 means found but not an
  // integer. Tests must not store these two values, or a failure would look like a result.
  int32_t Get(JsObject object, const char* name) {
    JsValue out;
    if (!Js_GetProperty(&ctx, object, Name(name), &out)) return -1000;
    return out.tag == JS_TAG_INT ? out.word : -2000;
  }
  // This is assignment, so read-only properties block it, also when they are inherited. A blocked
  // assignment still returns 1, so passing here does not prove that the value was stored; read it
  // back when that matters.
  void Put(JsObject object, const char* name, int32_t n) {
    JsValue value = Js_Int(n);
    ASSERT_EQ(Js_PutValue(&ctx, object, Name(name), &value), 1);
  }
  // Definition goes straight to the object's own record and sets the attributes, and read-only
  // does not stop it.
  void Define(JsObject object, const char* name, int32_t n, uint32_t attributes) {
    JsValue value = Js_Int(n);
    ASSERT_EQ(Js_DefineProperty(&ctx, object, name, static_cast<int32_t>(strlen(name)), &value,
                                attributes),
              1);
  }
  // After a throw the completion holds the error object with a lock. The lock has to go before the
  // value is overwritten, since afterwards nobody knows the handle and the object could never be
  // collected.
  void ClearCompletion() {
    if (ctx.completion.tag == JS_TAG_OBJECT) Unlock(ctx.completion.word);
    ctx.completion = Js_Undefined();
    ctx.state = JS_STATE_NORMAL;
  }
  std::vector<std::string> ForIn(JsObject object) {
    std::vector<std::string> names;
    JsForInCursor cursor{object, 0};
    // Each name comes with a reference that the caller owns. The text is copied before the
    // reference is dropped, because the atom may not outlive it.
    while (StrAtom name = Js_NextForInName(&ctx, object, &cursor)) {
      names.emplace_back(Str_AtomText(name));
      Str_AtomAdjustRef(name, -1);
    }
    return names;
  }
};

TEST_F(ObjectTest, DeleteAndRevive) {
  JsObject o = Plain();
  Define(o, "fixed", 1, JS_ATTR_DONT_DELETE);
  Define(o, "x", 2, JS_ATTR_DONT_ENUM | JS_ATTR_READ_ONLY);
  Define(o, "y", 3, 0);
  EXPECT_EQ(Js_DeleteProperty(&ctx, o, Name("fixed")), 0);
  EXPECT_EQ(Get(o, "fixed"), 1);
  // Deleting a name that is not there counts as success; 0 is kept for a refusal by don't-delete.
  EXPECT_EQ(Js_DeleteProperty(&ctx, o, Name("absent")), 1);
  EXPECT_EQ(Js_DeleteProperty(&ctx, o, Name("x")), 1);
  EXPECT_EQ(Get(o, "x"), -1000);
  EXPECT_EQ(Js_HasOwnProperty(&ctx, o, Name("x")), 0);
  // The attributes must go with the property. If x stayed read-only after its deletion, the put
  // below would be ignored, and if it stayed don't-enum, for-in would skip the revived name.
  EXPECT_EQ(Js_QueryAttributes(&ctx, o, Name("x")), 0u);
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"fixed", "y"}));
  Put(o, "x", 9);  // the tombstone revives with attributes 0
  EXPECT_EQ(Get(o, "x"), 9);
  int32_t position = Js_FindPropertyRecord(&rt, o, Name("x"));
  EXPECT_EQ(Js_PropertyAt(&rt.properties, position)->attributes, 0u);
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"fixed", "x", "y"}));  // original place
  Unlock(o);
}

// The one property hash widens as records pile up and every key keeps its
// value through each doubling; freeing the objects unlinks every record.
// Objects with more records than a lookup walks are the ones hashed.
TEST_F(ObjectTest, PropertyHashGrowsAndKeepsEveryKey) {
  JsPropertyPool* pool = &rt.properties;
  const uint32_t first = pool->bucket_mask + 1;
  const int32_t before = pool->hashed;
  std::vector<JsObject> objects;
  const char* names[] = {"a", "b", "c", "d", "0", "1", "length", "next", "e", "f", "g", "h"};
  constexpr int kNames = 12;
  static_assert(kNames > JS_CHAIN_WALK, "every object goes into the hash");
  for (int i = 0; i < 1200; ++i) {
    JsObject o = Plain();
    objects.push_back(o);
    // Each value belongs to one object and one name: object 3 with "d" holds 3 * 12 + 3 = 39. A
    // lookup that lands in another object's record therefore shows up as a wrong number.
    for (int k = 0; k < kNames; ++k) Put(o, names[k], i * kNames + k);
  }
  EXPECT_EQ(pool->hashed - before, 1200 * kNames);
  // 1200 objects with 12 records make 14400 entries, and the table must have doubled at least
  // three times to take them.
  EXPECT_GE(pool->bucket_mask + 1, first * 8);
  EXPECT_LE(uint32_t(pool->hashed), pool->bucket_mask + 1);  // about one record a bucket
  for (int i = 0; i < 1200; ++i)
    for (int k = 0; k < kNames; ++k) ASSERT_EQ(Get(objects[size_t(i)], names[k]), i * kNames + k);
  // Only the properties are freed here. The objects stay locked until the loop below, so their
  // handles are still valid when the count is compared.
  for (JsObject o : objects) Js_FreeProperties(&rt, o);
  EXPECT_EQ(pool->hashed, before);
  for (JsObject o : objects) Unlock(o);
}

// An object within the walk takes no hash entry; one that grows past it is
// hashed whole. A miss the caches remember for a freed object hides nothing
// from a later object at the same handle once that one is hashed.
TEST_F(ObjectTest, OnlyObjectsPastTheWalkAreHashed) {
  JsPropertyPool* pool = &rt.properties;
  const int32_t before = pool->hashed;
  // The result is a temporary string, so the pointer from c_str() is good only until the end of
  // the statement that uses it.
  auto name = [](const char* stem, int k) { return stem + std::to_string(k); };
  JsObject small = Plain();
  for (int k = 0; k < JS_CHAIN_WALK; ++k) Put(small, name("s", k).c_str(), k);
  EXPECT_EQ(pool->hashed, before);
  for (int k = 0; k < JS_CHAIN_WALK; ++k) {
    const StrAtom atom = Name(name("s", k).c_str());
    ASSERT_NE(Js_FindPropertyRecord(&rt, small, atom), 0);
    // Both ways of finding a record must agree, and neither may put the object into the hash while
    // it is still small.
    EXPECT_EQ(Js_FindPropertyRecord(&rt, small, atom), Js_FindProperty(&rt, small, atom));
  }
  // A miss walks the whole chain, but with exactly JS_CHAIN_WALK records it ends within the limit,
  // so nothing is hashed.
  EXPECT_EQ(Js_FindPropertyRecord(&rt, small, Name("absent")), 0);
  EXPECT_EQ(pool->hashed, before);
  Put(small, "s8", 8);  // the ninth record: a walk for another name goes past it
  EXPECT_EQ(Get(small, "absent"), -1000);
  // All nine records enter together, not just the one that went over the limit.
  EXPECT_EQ(pool->hashed, before + JS_CHAIN_WALK + 1);
  for (int k = 0; k <= JS_CHAIN_WALK; ++k) EXPECT_EQ(Get(small, name("s", k).c_str()), k);

  JsObject old = Plain();
  for (int k = 0; k <= JS_CHAIN_WALK; ++k) Put(old, name("o", k).c_str(), k);
  EXPECT_EQ(Get(old, "late"), -1000);  // remembered as absent
  const int32_t hashed = pool->hashed;
  Js_FreeObject(&rt, old);  // its creation lock dies with it
  // Freeing a hashed object takes out exactly its own nine entries; those of the other object
  // stay.
  EXPECT_EQ(pool->hashed, hashed - (JS_CHAIN_WALK + 1));
  JsObject later = Plain();  // most likely at old's handle
  // These eight fill the walk and "late" is the ninth record, so the miss that follows goes past
  // the limit and hashes the object.
  for (int k = 0; k < JS_CHAIN_WALK; ++k) Put(later, name("n", k).c_str(), k);
  Put(later, "late", 77);
  EXPECT_EQ(Get(later, "absent"), -1000);  // past the walk: hashed now
  // If the old handle is reused, the miss remembered for "late" is still keyed to it, and
  // answering from that memory would hide the 77.
  EXPECT_EQ(Get(later, "late"), 77);
  EXPECT_EQ(Js_FindPropertyRecord(&rt, later, Name("late")), Js_FindProperty(&rt, later, Name("late")));
  Js_FreeObject(&rt, later);
  Js_FreeObject(&rt, small);
  EXPECT_EQ(pool->hashed, before);
}

// Small objects are answered from their own chain and larger ones from the
// hash: as an object grows past the walk, with deletions and revivals on the
// way, every lookup finds the record the hash holds for the key, absent
// names stay absent, and for-in keeps the order of first definition.
TEST_F(ObjectTest, LookupsAgreeWithTheHashAsAnObjectGrows) {
  JsObject o = Plain();
  JsObject other = Plain();  // same names, other values: no record may cross objects
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("p" + std::to_string(i));
  std::map<std::string, int32_t> model;
  // Compares all twenty names with the model each time, not only the defined ones, so both hits
  // and misses are tried at every size of the object.
  auto check = [&] {
    for (const std::string& name : names) {
      auto it = model.find(name);
      SCOPED_TRACE(name);
      EXPECT_EQ(Get(o, name.c_str()), it == model.end() ? -1000 : it->second);
      EXPECT_EQ(Js_HasOwnProperty(&ctx, o, Name(name.c_str())), it != model.end() ? 1 : 0);
      int32_t hashed = Js_FindPropertyRecord(&rt, o, Name(name.c_str()));
      EXPECT_EQ(Js_FindProperty(&rt, o, Name(name.c_str())), hashed);
    }
  };
  for (int i = 0; i < 20; ++i) {
    Put(o, names[size_t(i)].c_str(), i);
    // The names go in backwards, so the same name sits at another place in the chain with another
    // value: p3 is 3 in o and 116 in the other object.
    Put(other, names[size_t(19 - i)].c_str(), 100 + i);
    model[names[size_t(i)]] = i;
    if (i == 5 || i == 9) {  // deletions just below and just past the walk
      ASSERT_EQ(Js_DeleteProperty(&ctx, o, Name(names[2].c_str())), 1);
      model.erase(names[2]);
      check();
      // The new value, 55 the first time and 59 the second, differs from the deleted one, so a
      // lookup that returns old contents is noticed.
      Put(o, names[2].c_str(), 50 + i);  // revives the tombstone in its place
      model[names[2]] = 50 + i;
    }
    check();
  }
  // Although p2 was deleted twice, it must come out third and not last, because revival reuses its
  // record.
  std::vector<std::string> order(names.begin(), names.end());
  EXPECT_EQ(ForIn(o), order);
  Unlock(other);
  Unlock(o);
}

TEST_F(ObjectTest, ReadOnlyOnThePrototypeBlocksAssignment) {
  JsObject proto = Plain(), o = Plain();
  Js_SetPrototype(&rt, o, proto);
  Define(proto, "ro", 1, JS_ATTR_READ_ONLY);
  // The put reports success, but it must neither change the prototype nor give o a property of its
  // own.
  Put(o, "ro", 2);
  EXPECT_EQ(Get(proto, "ro"), 1);
  EXPECT_EQ(Js_HasOwnProperty(&ctx, o, Name("ro")), 0);
  // The object has no such record; the attributes come from the prototype, which is where
  // assignment finds the read-only mark.
  EXPECT_EQ(Js_QueryAttributes(&ctx, o, Name("ro")), static_cast<uint32_t>(JS_ATTR_READ_ONLY));
  // Read-only guards assignment, not definition.
  Define(o, "ro", 3, 0);
  EXPECT_EQ(Get(o, "ro"), 3);
  Unlock(o);
  Unlock(proto);
}

TEST_F(ObjectTest, ForInWalksThePrototypeChainOnce) {
  JsObject proto = Plain(), o = Plain();
  Js_SetPrototype(&rt, o, proto);
  Define(proto, "x", 1, 0);
  Define(proto, "inherited", 1, 0);
  Define(proto, "hidden", 1, JS_ATTR_DONT_ENUM);
  Define(o, "x", 2, 0);
  Define(o, "own", 2, 0);
  // The object's own names come first, then the prototype's. The name x is on both and appears
  // once, at its place in o.
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"x", "own", "inherited"}));
  env.flags = JS_ENV_VERSION;  // this profile also walks don't-enum names
  EXPECT_EQ(ForIn(o), (std::vector<std::string>{"x", "own", "inherited", "hidden"}));
  env.flags = 0;
  Unlock(o);
  Unlock(proto);
}

TEST_F(ObjectTest, ArgumentsAliasTheParameters) {
  // Four arguments meet one parameter, so only index 0 is tied to a variable of the activation,
  // and writes go through in both directions. The indices beyond it are plain values of the
  // arguments object: writing "3" must leave the variable alone.
  JsObject activation = Js_NewActivation(&ctx, 0);
  ASSERT_NE(activation, 0);
  JsValue depth;
  Js_GetInternalValue(&rt, activation, &depth);
  EXPECT_EQ(depth.word, 1);
  MemHandle code = NewCode(2, 1);
  JsObject f = Js_NewScriptFunction(&ctx, JS_GEN_YOUNG, code, nullptr);
  // The function holds its own reference to the code, so the test can give back the one it got
  // from NewCode.
  Js_AdjustCodeRef(code, -1);
  Define(activation, "a", 1, JS_ATTR_DONT_DELETE);
  JsValue args[4] = {Js_Int(1), Js_Int(2), Js_Int(3), Js_Int(4)};
  StrAtom params[1] = {Name("a")};
  JsObject arguments = Js_NewArgumentsObject(&ctx, activation, f, args, 4, params, 1);
  ASSERT_NE(arguments, 0);
  EXPECT_TRUE(Js_IsArgumentsObject(&rt, arguments));
  EXPECT_EQ(Get(arguments, "length"), 4);
  EXPECT_EQ(Get(arguments, "0"), 1);
  Put(arguments, "0", 5);
  EXPECT_EQ(Get(activation, "a"), 5);
  Put(activation, "a", 6);
  EXPECT_EQ(Get(arguments, "0"), 6);
  Put(arguments, "3", 7);
  EXPECT_EQ(Get(arguments, "3"), 7);
  EXPECT_EQ(Get(activation, "a"), 6);
  JsValue callee;
  Js_GetProperty(&ctx, arguments, Name("callee"), &callee);
  EXPECT_EQ(callee.word, f);
  EXPECT_EQ(ForIn(arguments), std::vector<std::string>{});  // all don't-enum

  // The activation lives while the arguments object does.
  Unlock(activation);
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  EXPECT_TRUE(Alive(activation));
  Unlock(arguments);
  Unlock(f);
}

TEST_F(ObjectTest, FunctionArgumentsProperty) {
  MemHandle code = NewCode(2, 0);
  JsObject f = Js_NewScriptFunction(&ctx, JS_GEN_YOUNG, code, nullptr);
  Js_AdjustCodeRef(code, -1);
  JsValue out;
  ASSERT_EQ(Js_GetProperty(&ctx, f, Name("arguments"), &out), 1);
  EXPECT_EQ(out.tag, JS_TAG_NULL);  // not running
  EXPECT_EQ(Js_HasOwnProperty(&ctx, f, Name("arguments")), 1);

  JsObject activation = Js_NewActivation(&ctx, 0);
  JsObject arguments = Plain();
  JsValue arguments_value = Object(arguments);
  ASSERT_EQ(
      Js_DefaultPut(&ctx, activation, Name("arguments"), &arguments_value, JS_ATTR_DONT_DELETE), 1);
  // Fills in the running frame by hand. With f as its function, reading f.arguments must find this
  // frame and return what its activation stores under that name.
  ctx.frame.function = f;
  ctx.frame.variables = activation;
  Js_GetProperty(&ctx, f, Name("arguments"), &out);
  EXPECT_EQ(out.tag, JS_TAG_OBJECT);
  EXPECT_EQ(out.word, arguments);
  // The frame is emptied before the locks go, so that it does not keep pointing at objects that
  // may be collected.
  ctx.frame = JsCallFrame{};

  JsObject native = Js_NewNativeFunction(&ctx, JS_GEN_OLD, nullptr, 0, nullptr, nullptr, nullptr,
                                         nullptr, "push");
  Js_GetProperty(&ctx, native, Name("arguments"), &out);
  EXPECT_EQ(out.tag, JS_TAG_NULL);
  Unlock(native);
  Unlock(arguments);
  Unlock(activation);
  Unlock(f);
}

TEST_F(ObjectTest, ScriptFunctions) {
  MemHandle code = NewCode(3, 2);
  JsObject f = Js_NewScriptFunction(&ctx, JS_GEN_YOUNG, code, nullptr);
  ASSERT_NE(f, 0);
  // One reference is the test's own, and the other was taken when the function was made.
  EXPECT_EQ(Js_CodeRecord(code)->refs, 2);  // the function holds a reference
  EXPECT_EQ(Js_GetFunctionCode(&rt, f), code);
  EXPECT_EQ(Js_FunctionKind(&rt, f), 3);
  EXPECT_EQ(Js_FunctionKind(&rt, env.global), -1);
  EXPECT_EQ(Get(f, "length"), 2);
  EXPECT_EQ(Js_QueryAttributes(&ctx, f, Name("length")), static_cast<uint32_t>(JS_ATTR_READ_ONLY));
  // No scope was passed at creation, yet the function has a chain, and it starts at the global
  // object.
  MemHandle scope = Js_GetScopeChain(&rt, f);
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(Js_ScopeObject(scope), env.global);
  EXPECT_EQ(Js_GetPrototype(&rt, f), env.prototypes[1]);
  JsValue typeof_value = Object(f);
  EXPECT_STREQ(Js_TypeOfText(&typeof_value), "function");

  // The lazy prototype: made on first read, with "constructor", then stable.
  JsValue first, second, constructor;
  ASSERT_EQ(Js_GetProperty(&ctx, f, Name("prototype"), &first), 1);
  ASSERT_EQ(first.tag, JS_TAG_OBJECT);
  Js_GetProperty(&ctx, f, Name("prototype"), &second);
  EXPECT_EQ(first.word, second.word);
  Js_GetProperty(&ctx, first.word, Name("constructor"), &constructor);
  EXPECT_EQ(constructor.word, f);
  EXPECT_EQ(Js_DeleteProperty(&ctx, f, Name("prototype")), 0);  // don't-delete

  // Class dispatch of calls pushes a frame of the kind asked for.
  ASSERT_EQ(Js_PrepareContext(&ctx), 1);
  JsValueStack* no_arguments = nullptr;
  // The call only pushes a frame and makes it current; the body does not run here, so the frame
  // can be inspected.
  EXPECT_EQ(Js_CallFunction(&ctx, env.global, f, no_arguments), 1);
  EXPECT_EQ(ctx.frame.kind, JS_FRAME_CALL);
  EXPECT_EQ(ctx.frame.function, f);
  EXPECT_EQ(ctx.frame.self, env.global);
  JsObject made = Plain();
  EXPECT_EQ(Js_ConstructFunction(&ctx, made, f, no_arguments), 1);
  EXPECT_EQ(ctx.frame.kind, JS_FRAME_CONSTRUCT);
  // The receiver of a construct call is neither f nor the object passed in, but a new one whose
  // prototype is the object read from f above.
  EXPECT_EQ(Js_GetPrototype(&rt, ctx.frame.self), first.word);  // a new object of f
  EXPECT_EQ(ctx.frames.count, 2);
  // The match needs both receiver and function, and it looks below the top frame: the plain call
  // is found under the construct frame. The pair with the other object was never pushed as a
  // receiver.
  EXPECT_EQ(Js_IsActiveCall(&ctx, env.global, f), 1);
  EXPECT_EQ(Js_IsActiveCall(&ctx, made, f), 0);
  Js_PopAllFrames(&ctx);
  EXPECT_EQ(ctx.frames.count, 0);
  // Calling an object that is not a function pushes nothing and leaves a thrown error in the
  // completion, which has to be cleared before the collection below.
  EXPECT_EQ(Js_CallFunction(&ctx, env.global, made, no_arguments), 0);
  EXPECT_EQ(ctx.state, JS_STATE_THROWING);

  Unlock(made);
  Unlock(f);
  ClearCompletion();
  Js_CollectGarbage(&rt, JS_GEN_YOUNG);
  // The function and its prototype refer to each other through "constructor", so this count also
  // shows that the collection frees such a cycle. The remaining reference is the test's own and is
  // dropped last.
  EXPECT_EQ(Js_CodeRecord(code)->refs, 1);  // finalize gave the reference back
  Js_AdjustCodeRef(code, -1);
}

// Hook that supplies the prototype object for a native function; the function made with it gets
// "constructor" set on the result to point back to itself.
JsObject MakeProto(ScriptContext* context, int generation) {
  return Js_NewPlainObject(context, generation);
}

TEST_F(ObjectTest, NativeFunctions) {
  int data = 0;
  JsObject push =
      Js_NewNativeFunction(&ctx, JS_GEN_OLD, nullptr, 1, nullptr, nullptr, nullptr, &data, "push");
  ASSERT_NE(push, 0);
  EXPECT_EQ(Js_FunctionKind(&rt, push), 4);
  EXPECT_EQ(Get(push, "length"), 1);
  EXPECT_STREQ(Str_AtomText(Js_GetNativeDescriptor(&rt, push)->name), "push");
  EXPECT_EQ(Js_GetNativeData(&rt, push), &data);
  Js_SetNativeData(&rt, push, nullptr);
  EXPECT_EQ(Js_GetNativeData(&rt, push), nullptr);
  EXPECT_STREQ(Js_ClassName(&rt, push), "Function");

  JsObject maker = Js_NewNativeFunction(&ctx, JS_GEN_OLD, nullptr, 0, MakeProto, nullptr, nullptr,
                                        nullptr, nullptr);
  ASSERT_NE(maker, 0);
  // Without a name the descriptor gets this one instead of null.
  EXPECT_STREQ(Str_AtomText(Js_GetNativeDescriptor(&rt, maker)->name), "anonymous");
  JsValue prototype, constructor;
  Js_GetProperty(&ctx, maker, Name("prototype"), &prototype);
  ASSERT_EQ(prototype.tag, JS_TAG_OBJECT);
  Js_GetProperty(&ctx, prototype.word, Name("constructor"), &constructor);
  EXPECT_EQ(constructor.word, maker);
  EXPECT_EQ(Js_QueryAttributes(&ctx, maker, Name("prototype")),
            static_cast<uint32_t>(JS_ATTR_READ_ONLY));

  // instanceof: the value's chain holds the function's prototype.
  JsObject instance = Plain();
  // The link is set by hand in place of a construct call, since the check looks only at the chain.
  Js_SetPrototype(&rt, instance, prototype.word);
  JsValue instance_value = Object(instance), number = Js_Int(1);
  EXPECT_EQ(Js_CallInstance(&ctx, maker, &instance_value), 1);
  EXPECT_EQ(Js_CallInstance(&ctx, push, &instance_value), 0);
  EXPECT_EQ(Js_CallInstance(&ctx, maker, &number), 0);
  JsValue not_object = Js_Int(5);
  Js_DefineProperty(&ctx, push, "prototype", 9, &not_object, 0);
  // A zero alone does not tell a plain "no" from a failure. Here the prototype property is the
  // number 5, and only the state and the message show that the check threw.
  EXPECT_EQ(Js_CallInstance(&ctx, push, &instance_value), 0);
  ASSERT_EQ(ctx.state, JS_STATE_THROWING);
  JsValue message;
  Js_GetProperty(&ctx, ctx.completion.word, Name("message"), &message);
  EXPECT_STREQ(Js_StringText(message.string), "'prototype' is not an object");
  ClearCompletion();
  Unlock(instance);
  Unlock(maker);
  Unlock(push);
}

TEST_F(ObjectTest, DefaultValuePicksTheMethod) {
  JsObject o = Plain();
  MemHandle code = NewCode(2, 0);
  JsObject value_of = Js_NewScriptFunction(&ctx, JS_GEN_YOUNG, code, nullptr);
  Js_AdjustCodeRef(code, -1);
  JsValue method = Object(value_of);
  Js_DefineProperty(&ctx, o, "valueOf", 7, &method, JS_ATTR_DONT_ENUM);
  // The third argument is the hint and the last one is the try, 0 for the first and 1 for the
  // second. A number hint tries valueOf and then toString, and a string hint the other way round.
  // No hint follows the number order, as its second try goes to toString.
  ASSERT_EQ(Js_PrepareContext(&ctx), 1);
  EXPECT_EQ(Js_CallDefaultValue(&ctx, o, 2, 0), 1);  // number hint: valueOf first
  EXPECT_EQ(ctx.frame.kind, JS_FRAME_CALL);
  EXPECT_EQ(ctx.frame.self, o);
  EXPECT_EQ(ctx.frame.function, value_of);
  EXPECT_EQ(Js_CallDefaultValue(&ctx, o, 1, 0), 0);  // string hint: toString, absent here
  EXPECT_EQ(Js_CallDefaultValue(&ctx, o, 1, 1), 1);  // then valueOf
  EXPECT_EQ(Js_CallDefaultValue(&ctx, o, 0, 1), 0);  // no hint, second try: toString
  // Of the four calls, only the two that found valueOf pushed a frame; a missing method returns 0
  // and leaves the frames alone.
  EXPECT_EQ(ctx.frames.count, 2);
  Js_PopAllFrames(&ctx);
  Unlock(value_of);
  Unlock(o);
}

TEST_F(ObjectTest, ScopeChainsCountReferences) {
  MemHandle global = Js_NewScopeNode(env.global, nullptr);
  MemHandle inner = Js_NewScopeNode(env.prototypes[0], global);
  int32_t count;
  Js_ScopeNodeFields(global, nullptr, nullptr, &count);
  // One reference is the test's and one is the link from the inner node.
  EXPECT_EQ(count, 2);
  MemHandle middle = Js_NewScopeNodeAfter(inner, env.prototypes[1]);
  EXPECT_EQ(Js_ScopeNext(inner), middle);
  EXPECT_EQ(Js_ScopeNext(middle), global);
  Js_ScopeNodeFields(global, nullptr, nullptr, &count);
  // The new node takes over the link that the inner node had, so the count stays at 2. A count of
  // 3 here would mean that the old link was never given up.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(Js_ReleaseScope(global, -1), 1);  // our own reference
  // The last reference to the inner node goes, then the middle one's and the global's in turn.
  // None of the three handles may be used after this.
  EXPECT_EQ(Js_ReleaseScope(inner, -1), 0);   // frees the whole chain
}

TEST_F(ObjectTest, NamesAndIndices) {
  JsObject o = Plain();
  ASSERT_EQ(Js_PutIndexString(&ctx, o, 3, "three", 5), 1);
  JsValue out;
  ASSERT_EQ(Js_GetIndex(&ctx, o, 3, &out), 1);
  EXPECT_STREQ(Js_StringText(out.string), "three");
  // Reading does not add a reference, so the string in out is borrowed and good only while the
  // property keeps it.
  EXPECT_EQ(Js_GetStringRefCount(out.string), 1);  // held by the property only
  JsValue two = Js_Int(2);
  Js_PutByName(&ctx, o, "two", 3, &two);
  EXPECT_EQ(Js_GetPropertyByName(&ctx, o, "two", 3, &out), 1);
  EXPECT_EQ(out.word, 2);
  Js_PutIndex(&ctx, o, 0, &two);
  EXPECT_EQ(Js_DeleteIndex(&ctx, o, 0), 1);
  EXPECT_EQ(Js_GetIndex(&ctx, o, 0, &out), 0);
  ASSERT_EQ(Js_DefineStringProperty(&ctx, o, "s", 1, "text", 4, JS_ATTR_DONT_ENUM), 1);
  EXPECT_EQ(Js_HasProperty(&ctx, o, Name("s")), 1);
  EXPECT_EQ(Js_HasProperty(&ctx, o, Name("toString")), 0);
  EXPECT_STREQ(Js_ClassName(&rt, o), "Object");
  Unlock(o);
}

// Reports failure and leaves the value unset, so the caller has to supply a result.
int FailingMaterialize(ScriptContext*, JsObject, StrAtom, const JsDelayRecord*, JsValue*) {
  return 0;
}

TEST_F(ObjectTest, DelayedValues) {
  // The property keeps a pointer to this record, and static storage makes sure that it outlives
  // the object.
  static const JsDelayRecord failing = {FailingMaterialize, nullptr};
  JsObject o = Plain();
  JsValue delayed = Js_Tagged(JS_TAG_DELAY);
  delayed.delay = const_cast<JsDelayRecord*>(&failing);
  Js_DefaultPut(&ctx, o, Name("later"), &delayed, 0);
  JsValue out;
  // The property exists, so the read reports it as found even though its value could not be made;
  // the value is then undefined.
  EXPECT_EQ(Js_GetProperty(&ctx, o, Name("later"), &out), 1);
  EXPECT_EQ(out.tag, JS_TAG_UNDEFINED);
  Unlock(o);
}

TEST_F(ObjectTest, SwapAndRawRecords) {
  JsObject o = Plain();
  Define(o, "a", 1, 0);
  Define(o, "b", 2, JS_ATTR_DONT_ENUM);
  int32_t a = Js_FindPropertyRecord(&rt, o, Name("a"));
  int32_t b = Js_FindPropertyRecord(&rt, o, Name("b"));
  EXPECT_EQ(Js_FirstProperty(&rt, o), a);
  EXPECT_EQ(Js_NextProperty(&rt, a), b);
  // The records are about to change underneath the lookups, so answers remembered from before are
  // dropped first.
  Js_ClearObjectCache(&rt, o);
  // Values and attributes trade places while the names stay: a becomes 2 and don't-enum, and b
  // becomes 1 and enumerable. That is why for-in then lists only b.
  Js_SwapProperties(&rt, a, b);
  EXPECT_EQ(Get(o, "a"), 2);
  EXPECT_EQ(Get(o, "b"), 1);
  EXPECT_EQ(ForIn(o), std::vector<std::string>{"b"});
  Unlock(o);
}

// Random adds, puts, deletes and reads on a few objects, checked against a
// reference of ordered records with tombstones; collections and frees in
// between exercise the caches with reused slots.
TEST_F(ObjectTest, RandomPropertiesMatchAReferenceMap) {
  // One record of the model. A deleted one stays in the list with live off, so that a revived name
  // keeps its place, just like the tombstone it stands for.
  struct Ref {
    std::string name;
    int32_t value;
    uint32_t attributes;
    bool live;
  };
  const int kObjects = 6;
  const int kNames = 24;
  std::vector<StrAtom> names;
  for (int i = 0; i < kNames; ++i) names.push_back(Name(("p" + std::to_string(i)).c_str()));
  std::vector<JsObject> objects(kObjects);
  std::vector<std::vector<Ref>> reference(kObjects);
  for (JsObject& o : objects) o = Plain();
  StrAtom link = Name("link");  // outside the reference: holds object values
  // The seed is fixed, so a failing step can be reached again by running the test once more.
  std::mt19937 random(20261212);
  auto find = [](std::vector<Ref>& refs, const std::string& name) -> Ref* {
    for (Ref& r : refs) {
      if (r.name == name) return &r;
    }
    return nullptr;
  };
  for (int step = 0; step < 6000; ++step) {
    int k = static_cast<int>(random() % kObjects);
    int n = static_cast<int>(random() % kNames);
    JsObject o = objects[k];
    StrAtom name = names[n];
    std::string text = Str_AtomText(name);
    Ref* ref = find(reference[k], text);
    switch (random() % 8) {
      case 0:
      case 1: {  // put with attributes
        int32_t value = static_cast<int32_t>(random() % 1000);
        uint32_t attributes = random() % 2 ? 0 : JS_ATTR_DONT_DELETE | JS_ATTR_DONT_ENUM;
        JsValue v = Js_Int(value);
        ASSERT_EQ(Js_DefaultPut(&ctx, o, name, &v, attributes), 1);
        if (ref == nullptr) {
          reference[k].push_back(Ref{text, value, attributes, true});
        } else {
          // Putting to a live property changes only its value, so a don't-delete property stays
          // one even when the put asks for 0. New attributes count only when the record is new or
          // revived.
          if (!ref->live) ref->attributes = attributes;
          ref->value = value;
          ref->live = true;
        }
        break;
      }
      case 2: {  // delete
        int result = Js_DeleteProperty(&ctx, o, name);
        // Only a live don't-delete property refuses. A missing name and one already deleted both
        // return 1 and change nothing.
        bool refused = ref != nullptr && ref->live && (ref->attributes & JS_ATTR_DONT_DELETE);
        ASSERT_EQ(result, refused ? 0 : 1) << step;
        if (ref != nullptr && !refused) ref->live = false;
        break;
      }
      case 3:
      case 4: {  // read
        JsValue out;
        int found = Js_GetProperty(&ctx, o, name, &out);
        ASSERT_EQ(found, ref != nullptr && ref->live) << step << " " << text;
        if (found) {
          ASSERT_EQ(out.word, ref->value) << step;
        }
        ASSERT_EQ(Js_HasOwnProperty(&ctx, o, name), found);
        break;
      }
      case 5: {  // enumerate in insertion order
        std::vector<std::string> expected;
        // The link property never shows up here, as it is put with don't-enum.
        for (const Ref& r : reference[k]) {
          if (r.live && !(r.attributes & JS_ATTR_DONT_ENUM)) expected.push_back(r.name);
        }
        ASSERT_EQ(ForIn(o), expected) << step;
        break;
      }
      case 6: {  // link to another object, so that collections have work
        // Object k points to k + 1 and the last one to the first, so the links can close into a
        // ring that counting references alone could not free.
        JsValue v = Object(objects[(k + 1) % kObjects]);
        ASSERT_EQ(Js_DefaultPut(&ctx, o, link, &v, JS_ATTR_DONT_ENUM), 1);
        break;
      }
      default:
        if (random() % 16 == 0) {  // replace the object: its slot and cache entries get reused
          // The neighbour may still link to the old object, which then survives this collection
          // until the link is overwritten or the neighbour goes. The new object is made after the
          // collection so that it can take a freed slot, and its model starts empty.
          Unlock(o);
          Js_CollectGarbage(&rt, JS_GEN_YOUNG);
          objects[k] = Plain();
          reference[k].clear();
        } else {
          Js_CollectGarbage(&rt, JS_GEN_YOUNG);
        }
    }
  }
  for (JsObject o : objects) Unlock(o);
}

}  // namespace
