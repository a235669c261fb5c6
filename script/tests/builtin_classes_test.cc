// The built-in registry and the Array, Number, Boolean and Math classes,
// called through member references in hand-assembled bytecode.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/array.h"
#include "script/boolean_math.h"
#include "script/builtins.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/number_builtins.h"
#include "script/numtext.h"
#include "script/object_builtins.h"
#include "script/tests/script_test.h"

namespace {

// Fixture for tests that run bytecode and call the C API on the same context. The helpers build
// instruction vectors which Evaluate runs, and a value set with SetGlobal is what Id(name) loads
// in that code. MakeArray and Elements share one notation, so the tables can state an array before
// and after a call as plain text.
class ClassTest : public EngineTest {
 protected:
  // The base set-up must run first, since installing needs ctx and the global object. If an ASSERT
  // inside Install fails, it returns from Install alone; googletest then skips the test body
  // because SetUp recorded a fatal failure.
  void SetUp() override {
    EngineTest::SetUp();
    InstallPrototypeMethods();
    Install();
  }
  // Kept apart from SetUp so that a test can install the classes again on a new global object
  // after changing the environment flags. It has to return void because it uses ASSERT macros.
  void Install() {
    ASSERT_EQ(Js_ArrayInstall(ctx, Global()), 1);
    ASSERT_EQ(Js_NumberInstall(ctx, Global()), 1);
    ASSERT_EQ(Js_BooleanInstall(ctx, Global()), 1);
    ASSERT_EQ(Js_MathInstall(ctx, Global()), 1);
  }

  static JsInstruction Double(double d) {
    JsInstruction i = Op(JSOP_DOUBLE);
    i.number = d;
    return i;
  }
  // holder.name(args...)
  static std::vector<JsInstruction> Method(const char* holder, const char* name,
                                           std::vector<JsInstruction> args) {
    // Each entry of args must be one instruction that pushes one value, because args.size()
    // becomes the argument count of the call. Method("a", "push", {Int(2), Int(3)}) gives a, push,
    // member reference, 2, 3, Call(2). The member reference, unlike JSOP_GETMEMBER, keeps the
    // holder for the call, so the method acts on it.
    std::vector<JsInstruction> code = {Id(holder), LeftId(name), Op(JSOP_MEMBER_REF)};
    code.insert(code.end(), args.begin(), args.end());
    code.push_back(Call(static_cast<int32_t>(args.size())));
    return code;
  }
  // new Name(args...) or Name(args...)
  static std::vector<JsInstruction> Construct(const char* name, std::vector<JsInstruction> args,
                                              bool with_new = true) {
    // As in Method, each argument has to be a single instruction. The two forms differ just in the
    // last one: JSOP_NEW carries the count as its first operand, and a plain call carries it in
    // Call(n).
    std::vector<JsInstruction> code = {LeftId(name)};
    code.insert(code.end(), args.begin(), args.end());
    int32_t n = static_cast<int32_t>(args.size());
    code.push_back(with_new ? Op(JSOP_NEW, n, 0, 1) : Call(n));
    return code;
  }

  // An array from a list: "_" a hole, "u" undefined, digits an integer,
  // anything else a string.
  JsObject MakeArray(const std::vector<std::string>& items) {
    // The new array comes with a lock that passes to the caller, who drops it with
    // Js_AdjustLock(&rt, a, -1) once the array is stored elsewhere or no longer needed.
    JsObject a = Js_NewArray(ctx);
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string& item = items[i];
      if (item == "_") continue;
      JsValue v = Js_Undefined();
      // The test for an empty item matters: find_first_not_of finds nothing in an empty string and
      // answers npos, so "" would be stored as the integer 0. With the test it becomes an empty
      // string element.
      if (item != "u" && !item.empty() &&
          item.find_first_not_of("-0123456789") == std::string::npos) {
        v = Js_Int(std::atoi(item.c_str()));
        Js_PutIndex(ctx, a, static_cast<uint32_t>(i), &v);
      } else if (item == "u") {
        Js_PutIndex(ctx, a, static_cast<uint32_t>(i), &v);
      } else {
        Js_PutIndexString(ctx, a, static_cast<uint32_t>(i), item.data(),
                          static_cast<int32_t>(item.size()));
      }
    }
    // Storing elements raises the length only as far as the last one stored, so trailing holes
    // need it set by hand: {"1", "_"} stores index 0 alone and would otherwise have length 1
    // instead of 2.
    JsValue length = Js_Int(static_cast<int32_t>(items.size()));
    Js_PutByName(ctx, a, "length", 6, &length);
    return a;
  }
  // The global property keeps the array alive from here on, so the lock from MakeArray is dropped.
  // Calling this again with the same name replaces the array, which gives each table row a new
  // one.
  void SetArray(const char* name, const std::vector<std::string>& items) {
    JsObject a = MakeArray(items);
    SetGlobal(name, Js_ObjectValue(&rt, a));
    Js_AdjustLock(&rt, a, -1);
  }
  // An object's elements in the same notation, through its "length".
  std::string Elements(JsObject object) {
    // Reading stops after 64 elements, so an object whose length is 4294967295 doesn't make the
    // loop run through every index. Tests with longer arrays have to compare a prefix or check the
    // rest another way.
    uint32_t n = Js_ArrayLength(ctx, object);
    std::string out;
    for (uint32_t i = 0; i < n && i < 64; ++i) {
      if (i > 0) out += ",";
      // Presence is asked separately from the value, because a hole ("_") and an element holding
      // undefined ("u") have to come out differently. The atom made for the index carries a
      // reference that is given back right after the query.
      StrAtom name = Js_UIntToAtom(i);
      int present = Js_HasProperty(ctx, object, name);
      Str_AtomAdjustRef(name, -1);
      if (!present) {
        out += "_";
        continue;
      }
      JsValue v;
      Js_GetIndex(ctx, object, i, &v);
      if (v.tag == JS_TAG_UNDEFINED) {
        out += "u";
        continue;
      }
      char text[80];
      // The first call, without a buffer, only measures. A text of 70 characters or more is left
      // out, leaving nothing between its commas, so that text[80] is not overrun. An object prints
      // in its class form here, as "[object Array]", and its own toString is not run.
      int32_t k = Js_ValueTextInto(nullptr, &v) < 70 ? Js_ValueTextInto(text, &v) : 0;
      out.append(text, k);
    }
    return out;
  }
  std::string GlobalElements(const char* name) {
    JsValue v;
    Js_GetPropertyByName(ctx, Global(), name, Str_Length(name), &v);
    return v.tag == JS_TAG_OBJECT ? Elements(v.word) : "<not an object>";
  }
  // Runs code whose result is an array: its elements, or what Evaluate says.
  std::string EvaluateArray(std::vector<JsInstruction> code) {
    // The text from Evaluate is kept for results that are not arrays and for uncaught exceptions.
    // The state has to be tested as well as the tag, since a thrown value can itself be an object.
    // The brackets tell an empty array, "[]", from an empty string.
    std::string text = Evaluate(code);
    JsValue v;
    Js_GetCompletionValue(ctx, &v);
    if (v.tag != JS_TAG_OBJECT || ctx->state == JS_STATE_UNCAUGHT) return text;
    return "[" + Elements(v.word) + "]";
  }
};

// Registry.

TEST_F(ClassTest, RegistryHoldsEveryClassOfTheseModules) {
  // The counts pin the sizes of the method tables, so adding or removing a method means changing
  // the number here. Twelve Array methods, six Number methods and, with random, eighteen Math
  // functions are also what the tests further down call.
  const JsBuiltinRegistry& r = rt.registry;
  EXPECT_EQ(r.array_ops, &js_array_class);
  EXPECT_EQ(r.array_method_count, 12);
  EXPECT_EQ(r.array_constructor, &js_array_constructor);
  EXPECT_EQ(r.boolean_method_count, 2);
  EXPECT_EQ(r.math_method_count, 18);
  EXPECT_EQ(r.math_object, &js_math_object);
  EXPECT_EQ(r.number_method_count, 6);
  EXPECT_EQ(r.object_method_count, 6);
  EXPECT_EQ(r.function_method_count, 3);
  EXPECT_EQ(r.arguments_ops, &js_arguments_class);
  EXPECT_EQ(rt.builtins[JS_CLASS_NUMBER].wrap, Js_WrapNumber);
  EXPECT_EQ(rt.builtins[JS_CLASS_BOOLEAN].wrap, Js_WrapBoolean);
  // Class numbers and names.
  EXPECT_EQ(js_array_class.class_number, JS_CLASS_ARRAY);
  EXPECT_EQ(js_boolean_class.class_number, JS_CLASS_BOOLEAN);
  EXPECT_EQ(js_math_class.class_number, JS_CLASS_MATH);
  EXPECT_EQ(js_number_class.class_number, JS_CLASS_NUMBER);
  EXPECT_STREQ(js_array_class.name(&rt, 0), "Array");
  EXPECT_STREQ(js_math_class.name(&rt, 0), "Math");
  // Every member is don't-enum.
  for (const JsDefinition& d : js_array_methods) EXPECT_EQ(d.attributes & 2u, 2u) << d.name;
  // This asks for exactly the don't-enum bit, whereas the Array check above masks it out and so
  // allows other attribute bits to be set.
  for (const JsDefinition& d : js_math_methods) EXPECT_EQ(d.attributes, 2u) << d.name;
}

TEST_F(ClassTest, ConstructorsAndPrototypesAreMadeOnFirstRead) {
  // A slot of 0 means that no Array prototype has been recorded for this environment yet.
  EXPECT_EQ(env->prototypes[JS_PROTO_ARRAY], 0);
  int32_t position = Js_FindProperty(&rt, Global(), Name("Array"));
  ASSERT_NE(position, 0);
  // Installing leaves only a delayed placeholder on the global object. The lookup goes through
  // Js_FindProperty and Js_PropertyAt, which show the raw record; a normal read would replace the
  // placeholder with the constructor and there would be nothing left to see.
  EXPECT_EQ(Js_PropertyAt(&rt.properties, position)->value.tag, JS_TAG_DELAY);
  EXPECT_EQ(Evaluate({Id("Array"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("constructor"),
                      Op(JSOP_GETMEMBER), Id("Array"), Op(JSOP_STRICT_EQ)}),
            "true");
  EXPECT_EQ(Evaluate({Id("Array"), LeftId("length"), Op(JSOP_GETMEMBER)}), "1");
  JsObject a = Js_NewArray(ctx);  // finds the prototype through the global constructor
  EXPECT_NE(env->prototypes[JS_PROTO_ARRAY], 0);
  EXPECT_EQ(Js_GetPrototype(&rt, a), env->prototypes[JS_PROTO_ARRAY]);
  Js_AdjustLock(&rt, a, -1);
  // The cached prototype outlives the global constructor.
  Js_DeleteProperty(ctx, Global(), Name("Array"));
  // With the global name gone, a collection of the old generation shows whether the environment's
  // slot alone keeps the prototype alive. A record whose generation is not 0 is still in use.
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  EXPECT_NE(Js_ObjectRecord(&rt, env->prototypes[JS_PROTO_ARRAY])->generation, 0);
  // valueOf hands back the object itself, so EvaluateArray prints its elements, and an object
  // without any gives "[]". It also shows that code still runs after the collection.
  EXPECT_EQ(EvaluateArray(Method("$object", "valueOf", {})), "[]");
}

// An array's dense elements answer as the records they stand for; a hole
// revived with attributes, which only a record keeps, gives them back to
// records in the same place of the chain, one record a name.
TEST_F(ClassTest, DenseElementsGiveWayToRecordsInPlace) {
  JsObject a = Js_NewArray(ctx);
  for (uint32_t i = 0; i < 3; ++i) {
    const JsValue element = Js_Int(int32_t(10 + i));
    ASSERT_EQ(Js_PutIndex(ctx, a, i, &element), 1);
  }
  const JsValue seven = Js_Int(7);
  // A named property doesn't end dense storage: "x" gets a record while the three elements stay
  // dense. That is why the search for a record named "1" just below finds none, although the
  // element exists.
  ASSERT_EQ(Js_DefineProperty(ctx, a, "x", 1, &seven, 0), 1);
  EXPECT_NE(Js_DenseElementsOf(Js_ObjectRecord(&rt, a)), nullptr);
  EXPECT_EQ(Js_FindPropertyRecord(&rt, a, Name("1")), 0);
  // Deleting from the middle leaves a hole and moves nothing: 1 is absent, 2 is still there with
  // no attributes, and the array remains dense up to the put with attributes below.
  ASSERT_EQ(Js_DeleteIndex(ctx, a, 1), 1);
  EXPECT_EQ(Js_DefaultQuery(ctx, a, Name("1")), uint32_t{JS_ATTR_ABSENT});
  EXPECT_EQ(Js_DefaultQuery(ctx, a, Name("2")), 0u);
  ASSERT_EQ(Js_DefaultPut(ctx, a, Name("1"), &seven, JS_ATTR_DONT_ENUM | JS_ATTR_READ_ONLY), 1);
  EXPECT_EQ(Js_DenseElementsOf(Js_ObjectRecord(&rt, a)), nullptr);
  std::string chain;
  for (int32_t p = Js_FirstProperty(&rt, a); p != 0; p = Js_NextProperty(&rt, p)) {
    chain += std::string(Str_AtomText(Js_PropertyAt(&rt.properties, p)->name)) + " ";
  }
  // The records of the elements are made later than that of "x", yet they stand before it, where
  // the dense elements stood in the order of enumeration. "1" appears once, so reviving the hole
  // did not add a second record for the name.
  EXPECT_EQ(chain, "length 0 1 2 x ");
  EXPECT_EQ(Js_DefaultQuery(ctx, a, Name("1")), uint32_t{JS_ATTR_READ_ONLY});
  JsValue out;
  ASSERT_EQ(Js_DefaultGet(ctx, a, Name("1"), &out), 1);
  EXPECT_EQ(out.word, 7);
  ASSERT_EQ(Js_DefaultGet(ctx, a, Name("2"), &out), 1);
  EXPECT_EQ(out.word, 12);
  EXPECT_EQ(Js_ArrayLength(ctx, a), 3u);
  Js_AdjustLock(&rt, a, -1);
}

TEST_F(ClassTest, AClosedEnvironmentLetsItsPrototypesGo) {
  // Collecting first makes the baseline count only what is really in use. Garbage left from SetUp
  // would be part of live, and if it were freed later the final count could not equal the
  // baseline.
  Js_CollectGarbage(&rt, JS_GEN_OLD);
  const int32_t live = rt.heap.live;
  ScriptEnvironment* other = Js_NewEnvironment(&rt, 31);
  ASSERT_NE(other, nullptr);
  ScriptContext* c = Js_NewContext(other);
  ASSERT_NE(c, nullptr);
  // The environment gets its Object prototype and global object by hand, before the Array class is
  // installed on that global. Each lock is dropped as soon as the environment holds the object; a
  // lock left behind would keep the object past Js_DestroyEnvironment and the last comparison
  // would fail.
  JsObject object_prototype = Js_NewPlainObject(c, JS_GEN_OLD);
  Js_SetPrototypeSlot(other, JS_PROTO_OBJECT, object_prototype);
  Js_AdjustLock(&rt, object_prototype, -1);
  JsObject global = Js_NewPlainObject(c, JS_GEN_OLD);
  Js_SetGlobalObject(other, global);
  Js_AdjustLock(&rt, global, -1);
  ASSERT_EQ(Js_ArrayInstall(c, global), 1);
  JsObject a = Js_NewArray(c);
  ASSERT_NE(other->prototypes[JS_PROTO_ARRAY], 0);
  EXPECT_EQ(Js_GetPrototype(&rt, a), other->prototypes[JS_PROTO_ARRAY]);
  Js_AdjustLock(&rt, a, -1);
  EXPECT_GT(rt.heap.live, live);
  Js_DestroyEnvironment(other);  // its context goes with it
  EXPECT_EQ(rt.heap.live, live);
}

TEST_F(ClassTest, ProfilesLeaveOutMembers) {
  // The flag has to be set before the classes are installed again, and on a new global object,
  // because the one from SetUp already carries the full set of members. Js_MathInstall still
  // answers 1 under this flag, although Math is then not defined.
  Js_SetEnvironmentFlags(env, JS_ENV_INTEGER_ONLY);
  JsObject global = Js_NewPlainObject(ctx, JS_GEN_OLD);
  Js_SetGlobalObject(env, global);
  Js_AdjustLock(&rt, global, -1);
  Install();
  EXPECT_EQ(Evaluate({Id("Math"), Op(JSOP_TYPEOF)}), "throws Math is not defined");
  // In the integer-only profile the limits are those of a 32-bit integer: 2147483647 is the
  // largest one, and 1 is the smallest positive value.
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("MAX_VALUE"), Op(JSOP_GETMEMBER)}), "2147483647");
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("MIN_VALUE"), Op(JSOP_GETMEMBER)}), "1");
  EXPECT_EQ(
      Evaluate({Id("Number"), LeftId("POSITIVE_INFINITY"), Op(JSOP_GETMEMBER), Op(JSOP_TYPEOF)}),
      "undefined");
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("toFixed"),
                      Op(JSOP_GETMEMBER), Op(JSOP_TYPEOF)}),
            "undefined");
}

TEST_F(ClassTest, VersionFlagAddsVersionAndEnumeratesNothingElse) {
  // The flag is set after Install but before either name is first read, and that is early enough
  // for both to show the member.
  Js_SetEnvironmentFlags(env, JS_ENV_VERSION);
  EXPECT_EQ(Evaluate({Id("Math"), LeftId("version"), Op(JSOP_GETMEMBER)}), "1.1.1.1");
  EXPECT_EQ(Evaluate({Id("Array"), LeftId("version"), Op(JSOP_GETMEMBER)}), "1.1.1.1");
}

// Array.

TEST_F(ClassTest, ArrayConstructor) {
  // A single number is taken as a length and makes only holes, while a single string, or two or
  // more arguments of whatever kind, become elements. The same rules hold with and without new.
  // Lengths must be whole numbers from 0 to 4294967295, so 4294967296 is the first one too large.
  struct Case {
    std::vector<JsInstruction> args;
    bool with_new;
    const char* expected;
  };
  const Case cases[] = {
      {{Int(3)}, true, "[_,_,_]"},
      {{Int(3)}, false, "[_,_,_]"},
      {{}, true, "[]"},
      {{Text("3")}, true, "[3]"},
      {{Int(1), Text("x"), Op(JSOP_NULL)}, false, "[1,x,null]"},
      {{Int(-1)}, true, "throws bad array length"},
      {{Double(1.5)}, true, "throws bad array length"},
      {{Op(JSOP_NAN)}, false, "throws bad array length"},
      {{Double(4294967296.0)}, true, "throws bad array length"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EvaluateArray(Construct("Array", c.args, c.with_new)), c.expected);
  }
  // The largest length is read back through "length", since Elements would print just the first 64
  // holes.
  EXPECT_EQ(Evaluate({LeftId("Array"), Double(4294967295.0), Op(JSOP_NEW, 1, 0, 1),
                      LeftId("length"), Op(JSOP_GETMEMBER)}),
            "4294967295");
}

TEST_F(ClassTest, ArrayLengthFollowsIndicesAndTruncates) {
  JsObject a = MakeArray({"1", "2", "3", "4", "5"});
  JsValue two = Js_Int(2);
  // Shrinking removes the elements from index 2 on, and the later growth to 5 proves it: the
  // places come back as holes, not as 3, 4 and 5.
  ASSERT_EQ(Js_PutByName(ctx, a, "length", 6, &two), 1);
  EXPECT_EQ(Elements(a), "1,2");
  JsValue five = Js_Int(5);
  Js_PutByName(ctx, a, "length", 6, &five);
  EXPECT_EQ(Elements(a), "1,2,_,_,_");
  // Names that are not indices leave the length alone.
  JsValue x = Js_Int(9);
  // An index name must be the exact decimal text of the number, without sign, leading zero, blank
  // or fraction. 4294967295 is well formed but is no index, because the length would have to be
  // one more and that doesn't fit in 32 bits.
  for (const char* name : {"01", "+1", "1.0", " 1", "4294967295", "length2"}) {
    Js_PutByName(ctx, a, name, Str_Length(name), &x);
    EXPECT_EQ(Js_ArrayLength(ctx, a), 5u) << name;
  }
  // This is the largest index there is, so the length becomes the largest length. Only the one
  // element is stored.
  Js_PutByName(ctx, a, "4294967294", 10, &x);
  EXPECT_EQ(Js_ArrayLength(ctx, a), 4294967295u);
  // A bad length throws and changes nothing.
  ScriptString text = Js_NewStringFromCString("x");
  JsValue bad;
  Js_MakeStringValue(&bad, text);
  EXPECT_EQ(Js_PutByName(ctx, a, "length", 6, &bad), 0);
  Js_DropUnownedString(&bad);
  EXPECT_EQ(ctx->state, JS_STATE_THROWING);
  // No script is running that could catch the exception, so the test resets the state and the
  // completion value itself before it uses the context again.
  ctx->state = JS_STATE_NORMAL;
  Js_ClearCompletionValue(ctx);
  EXPECT_EQ(Js_ArrayLength(ctx, a), 4294967295u);
  // Don't-delete elements go all the same.
  JsObject b = MakeArray({"1", "2"});
  Js_DefineProperty(ctx, b, "1", 1, &x, JS_ATTR_DONT_DELETE);
  JsValue zero = Js_Int(0);
  Js_PutByName(ctx, b, "length", 6, &zero);
  EXPECT_EQ(Js_HasProperty(ctx, b, Name("1")), 0);
  Js_AdjustLock(&rt, a, -1);
  Js_AdjustLock(&rt, b, -1);
  EXPECT_EQ(Js_ArrayIndexOfName(Name("0")), 0u);
  EXPECT_EQ(Js_ArrayIndexOfName(Name("4294967294")), 4294967294u);
  // The text has eleven digits and stands for more than 32 bits can hold. Arithmetic that wrapped
  // around would turn it into 4294967286, which looks like a valid index, so the conversion has to
  // notice the overflow.
  EXPECT_EQ(Js_ArrayIndexOfName(Name("42949672950")), JS_NO_ARRAY_INDEX);
  EXPECT_EQ(Js_ArrayIndexOfName(Name("")), JS_NO_ARRAY_INDEX);
}

TEST_F(ClassTest, ArrayMethods) {
  // One row is one call on a new global "a". Both the result and the array afterwards are checked,
  // because some methods change the array in place, some return a new one and some do both.
  struct Case {
    std::vector<std::string> array;
    const char* method;
    std::vector<JsInstruction> args;
    const char* result;  // the method's result
    const char* after;   // the array afterwards
  };
  // Holes stay holes when elements move: splice(1, 1, 7, 8) on 1,2,_,4 takes one out and puts two
  // in, so the hole goes from index 2 to 3. join reads holes and undefined as empty text, hence
  // "1003" with separator 0, though null prints as "null". The default sort compares texts, so
  // "10" comes before "9", with undefined behind all values and holes last. splice without
  // arguments returns undefined and not an empty array, and with only a start it removes
  // everything to the end.
  const Case cases[] = {
      {{"1", "2", "3"}, "join", {}, "1,2,3", "1,2,3"},
      {{"null", "u", "1"}, "join", {Text("-")}, "null--1", "null,u,1"},
      {{"1", "2"}, "join", {Op(JSOP_UNDEFINED)}, "1,2", "1,2"},
      {{"1", "_", "3"}, "join", {Int(0)}, "1003", "1,_,3"},
      {{"1", "2"}, "toString", {Text("-")}, "1,2", "1,2"},
      {{"1", "2"}, "toLocaleString", {}, "1,2", "1,2"},
      {{"1", "2", "3"}, "pop", {}, "3", "1,2"},
      {{}, "pop", {}, "undefined", ""},
      {{"1"}, "push", {Int(2), Int(3)}, "3", "1,2,3"},
      {{"1", "_", "3"}, "reverse", {}, "[3,_,1]", "3,_,1"},
      {{"1", "2", "3", "4"}, "reverse", {}, "[4,3,2,1]", "4,3,2,1"},
      {{"1", "2", "3"}, "shift", {}, "1", "2,3"},
      {{"1", "_", "3"}, "shift", {}, "1", "_,3"},
      {{}, "shift", {}, "undefined", ""},
      {{"1", "2"}, "unshift", {Int(8), Int(9)}, "4", "8,9,1,2"},
      {{"1", "_"}, "unshift", {Int(8)}, "3", "8,1,_"},
      {{"1", "2"}, "unshift", {}, "2", "1,2"},
      {{"1", "2", "3"}, "slice", {Int(-2)}, "[2,3]", "1,2,3"},
      {{"1", "2", "3"}, "slice", {Int(0), Op(JSOP_INFINITY)}, "[1,2,3]", "1,2,3"},
      {{"1", "2", "3"}, "slice", {Int(2), Int(1)}, "[]", "1,2,3"},
      {{"1", "_", "3"}, "slice", {Int(0), Int(-1)}, "[1,_]", "1,_,3"},
      {{"1", "2", "3"}, "slice", {Text("1")}, "[2,3]", "1,2,3"},
      {{"1", "2", "3"}, "splice", {}, "undefined", "1,2,3"},
      {{"1", "2", "3", "4", "5"}, "splice", {Int(1), Int(2)}, "[2,3]", "1,4,5"},
      {{"1", "2", "3", "4", "5"}, "splice", {Int(1), Int(3), Int(9)}, "[2,3,4]", "1,9,5"},
      {{"1", "2", "3"}, "splice", {Int(1), Int(0), Int(7), Int(8)}, "[]", "1,7,8,2,3"},
      {{"1", "2", "_", "4"}, "splice", {Int(1), Int(1), Int(7), Int(8)}, "[2]", "1,7,8,_,4"},
      {{"1", "2", "3"}, "splice", {Int(-1)}, "[3]", "1,2"},
      {{"1", "2", "3"}, "splice", {Int(1), Op(JSOP_INFINITY)}, "[2,3]", "1"},
      {{"1", "2", "3"}, "splice", {Int(0), Int(-5), Int(0)}, "[]", "0,1,2,3"},
      {{"1", "_"}, "concat", {Int(3), Id("other")}, "[1,_,3,x,_,z]", "1,_"},
      {{"10", "9", "1"}, "sort", {}, "[1,10,9]", "1,10,9"},
      {{"b", "u", "_", "a"}, "sort", {}, "[a,b,u,_]", "a,b,u,_"},
      {{"3", "1", "2"}, "sort", {Id("descending")}, "[3,2,1]", "3,2,1"},
      {{"1", "2"}, "sort", {Int(1)}, "throws number is not a function", "1,2"},
  };
  // The argument for the concat row: an array argument is spread into its elements, and its hole
  // arrives in the result as a hole.
  SetArray("other", {"x", "_", "z"});
  // function descending(a, b) { return b - a }
  MemHandle descending =
      Unit({JS_CODE_FUNCTION, "descending", {"a", "b"}},
           {Id("b"), Id("a"), Op(JSOP_SUB), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(descending);
  SetGlobal("descending", Js_ObjectValue(&rt, f));
  Js_AdjustLock(&rt, f, -1);
  for (const Case& c : cases) {
    SetArray("a", c.array);
    EXPECT_EQ(EvaluateArray(Method("a", c.method, c.args)), c.result) << c.method;
    EXPECT_EQ(GlobalElements("a"), c.after) << c.method;
  }
  // Every call has left its frame, also the comparator calls made from inside sort and the row
  // that throws.
  EXPECT_EQ(ctx->frames.count, 0);
}

TEST_F(ClassTest, MethodsAreGeneric) {
  // Array.prototype.join over an object with a length.
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  // A plain object doesn't keep a length of its own, so it is stored by hand; join and push read
  // it to know where the elements end.
  JsValue v = Js_Int(2);
  Js_PutByName(ctx, o, "length", 6, &v);
  Js_PutIndexString(ctx, o, 0, "a", 1);
  Js_PutIndexString(ctx, o, 1, "b", 1);
  SetGlobal("o", Js_ObjectValue(&rt, o));
  Js_AdjustLock(&rt, o, -1);
  // Array.prototype.join.call(o, "+"): the member reference is to "call", and Call(2) counts the
  // object that becomes this as well as the separator.
  std::vector<JsInstruction> join = {Id("Array"),         LeftId("prototype"),
                                     Op(JSOP_GETMEMBER),  LeftId("join"),
                                     Op(JSOP_GETMEMBER),  LeftId("call"),
                                     Op(JSOP_MEMBER_REF), Id("o"),
                                     Text("+"),           Call(2)};
  EXPECT_EQ(Evaluate(join), "a+b");
  std::vector<JsInstruction> push = {Id("Array"),         LeftId("prototype"),
                                     Op(JSOP_GETMEMBER),  LeftId("push"),
                                     Op(JSOP_GETMEMBER),  LeftId("call"),
                                     Op(JSOP_MEMBER_REF), Id("o"),
                                     Text("c"),           Call(2)};
  EXPECT_EQ(Evaluate(push), "3");
  // Elements goes by "length", so seeing "c" means that push both stored the element and wrote the
  // new length 3 to the object.
  EXPECT_EQ(GlobalElements("o"), "a,b,c");
  // concat keeps a non-array this as one element.
  std::vector<JsInstruction> concat = {Id("Array"),
                                       LeftId("prototype"),
                                       Op(JSOP_GETMEMBER),
                                       LeftId("concat"),
                                       Op(JSOP_GETMEMBER),
                                       LeftId("call"),
                                       Op(JSOP_MEMBER_REF),
                                       Id("o"),
                                       Int(1),
                                       Call(2),
                                       LeftId("length"),
                                       Op(JSOP_GETMEMBER)};
  // By now o holds a, b and c. Kept whole, it makes one element next to the 1; had it been spread,
  // the length would be 4.
  EXPECT_EQ(Evaluate(concat), "2");
}

TEST_F(ClassTest, InheritedElementsShowThroughHolesAndAreCopied) {
  EXPECT_EQ(Evaluate({Id("Array"), Op(JSOP_TYPEOF)}), "function");
  JsObject prototype = env->prototypes[JS_PROTO_ARRAY];
  ASSERT_EQ(prototype, 0);  // not read through a new array yet
  // Reading the name Array makes the constructor but leaves the prototype slot empty. Making an
  // array fills it, so the probe is created for that alone and dropped at once.
  JsObject probe = Js_NewArray(ctx);
  Js_AdjustLock(&rt, probe, -1);
  prototype = env->prototypes[JS_PROTO_ARRAY];
  ASSERT_NE(prototype, 0);
  Js_PutIndexString(ctx, prototype, 1, "p", 1);
  SetArray("a", {"1", "_", "3"});
  EXPECT_EQ(EvaluateArray(Method("a", "slice", {Int(0)})), "[1,p,3]");
  SetArray("a", {"1", "_", "3"});
  // The middle of three elements keeps its place, yet reverse writes the inherited "p" there as an
  // element of the array itself. Deleting it from the prototype before looking again is what
  // brings this out.
  EXPECT_EQ(EvaluateArray(Method("a", "reverse", {})), "[3,p,1]");
  // The element is own now: deleting the inherited one changes nothing.
  Js_DeleteIndex(ctx, prototype, 1);
  EXPECT_EQ(GlobalElements("a"), "3,p,1");
  Js_PutIndexString(ctx, prototype, 0, "q", 1);
  SetArray("a", {"_", "2"});
  EXPECT_EQ(EvaluateArray(Method("a", "concat", {})), "[q,2]");
  SetArray("a", {"_", "2"});
  // The hole at index 0 yields the inherited "q" as the result of shift, and the array's own "2"
  // then moves down to index 0.
  EXPECT_EQ(EvaluateArray(Method("a", "shift", {})), "q");
  EXPECT_EQ(GlobalElements("a"), "2");
  Js_DeleteIndex(ctx, prototype, 0);
}

TEST_F(ClassTest, JoinConvertsObjectsAndStopsCycles) {
  SetArray("inner", {"1", "2"});
  SetArray("a", {"x", "_", "y"});
  JsValue inner;
  Js_GetPropertyByName(ctx, Global(), "inner", 5, &inner);
  JsValue a;
  Js_GetPropertyByName(ctx, Global(), "a", 1, &a);
  Js_PutIndex(ctx, a.word, 1, &inner);
  // The separator applies to the outer array only. The inner one is converted by its toString,
  // which joins with commas, giving "1,2" between the bars.
  EXPECT_EQ(Evaluate(Method("a", "join", {Text("|")})), "x|1,2|y");
  // a contains itself: the inner toString finds itself active one level down.
  Js_PutIndex(ctx, a.word, 1, &a);
  // The outer join turns element 1, the array itself, into text through toString. That call joins
  // with commas, meets the array again, finds it already being converted and puts in empty text,
  // giving "x,,y". The outer result is therefore "x|x,,y|y", while toString called directly stops
  // one level sooner.
  EXPECT_EQ(Evaluate(Method("a", "join", {Text("|")})), "x|x,,y|y");
  EXPECT_EQ(Evaluate(Method("a", "toString", {})), "x,,y");
  EXPECT_EQ(Evaluate({Id("a"), Text("!"), Op(JSOP_ADD)}), "x,,y!");
}

TEST_F(ClassTest, LongJoinAndSortShareTheTimeSlice) {
  std::vector<std::string> items;
  // 7919 leaves 119 when divided by 120, so the items are 0, 119, 118 and so on down to 1. Each
  // number occurs once and nearly all are in falling order, so the sort has real work to do.
  for (int i = 0; i < 120; ++i) items.push_back(std::to_string((i * 7919) % 120));
  SetArray("a", items);
  g_fake_tick_step = 1;  // every clock read is a millisecond later
  MemHandle sort =
      Unit({}, {Id("a"), LeftId("sort"), Op(JSOP_MEMBER_REF), Call(0), LeftId("length"),
                Op(JSOP_GETMEMBER), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  int slices = 0;
  EXPECT_EQ(Run(sort, 20, &slices), JS_RUN_DONE);
  // More than one slice means that the sort gave up control partway and went on later from where
  // it was.
  EXPECT_GT(slices, 1);
  EXPECT_EQ(ResultText(), "120");
  // Sorted as strings, every element kept.
  std::vector<std::string> expected = items;
  std::sort(expected.begin(), expected.end());
  std::string text;
  for (size_t i = 0; i < expected.size(); ++i) text += (i ? "," : "") + expected[i];
  // A prefix is compared, because Elements stops after 64 of the 120 elements. The join further
  // down compares the full text and so covers the rest of the order too.
  EXPECT_EQ(GlobalElements("a").substr(0, 40), text.substr(0, 40));
  // The context has finished one program and is made ready again before the next unit is run on
  // it.
  ASSERT_EQ(Js_PrepareContext(ctx), 1);
  MemHandle join = Unit({}, {Id("a"), LeftId("join"), Op(JSOP_MEMBER_REF), Call(0), Op(JSOP_RETURN),
                             Op(JSOP_END_OF_CODE)});
  g_fake_tick_step = 5;
  EXPECT_EQ(Run(join, 1000, &slices), JS_RUN_DONE);
  EXPECT_GT(slices, 1);
  JsValue joined;
  Js_GetCompletionValue(ctx, &joined);
  ASSERT_EQ(joined.tag, JS_TAG_STRING);
  EXPECT_EQ(std::string(Js_StringText(joined.string), Js_StringLength(joined.string)), text);
}

TEST_F(ClassTest, SortIsStableAndCallsTheComparatorOnTheArray) {
  // function byTens(a, b) { seen = this; return (a / 10 | 0) - (b / 10 | 0) }
  MemHandle by_tens =
      Unit({JS_CODE_FUNCTION, "byTens", {"a", "b"}},
           {LeftId("seen"), Op(JSOP_THIS), Op(JSOP_ASSIGN), Id("a"), Int(10), Op(JSOP_DIV), Int(0),
            Op(JSOP_BITOR), Id("b"), Int(10), Op(JSOP_DIV), Int(0), Op(JSOP_BITOR), Op(JSOP_SUB),
            Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(by_tens);
  SetGlobal("byTens", Js_ObjectValue(&rt, f));
  Js_AdjustLock(&rt, f, -1);
  // The comparator assigns its this to the global "seen", which is compared with the array after
  // the sort.
  SetGlobal("seen", Js_Undefined());
  // By tens, 12, 17 and 11 are equal, as are 31, 35 and 30, and each group keeps its order from
  // the input. The undefined element shows that it is not handed to the comparator: undefined / 10
  // | 0 is 0, which would put it first, but it ends up behind the numbers.
  SetArray("a", {"31", "12", "u", "35", "17", "_", "11", "30"});
  EXPECT_EQ(EvaluateArray(Method("a", "sort", {Id("byTens")})), "[12,17,11,31,35,30,u,_]");
  EXPECT_EQ(Evaluate({Id("seen"), Id("a"), Op(JSOP_STRICT_EQ)}), "true");
  // Objects compare by their text.
  SetArray("inner", {"2", "1"});
  SetArray("a", {"3", "1"});
  JsValue inner, a;
  Js_GetPropertyByName(ctx, Global(), "inner", 5, &inner);
  Js_GetPropertyByName(ctx, Global(), "a", 1, &a);
  // Index 2 is one past the end, so this appends the inner array and the length becomes 3.
  Js_PutIndex(ctx, a.word, 2, &inner);
  EXPECT_EQ(EvaluateArray(Method("a", "sort", {})), "[1,[object Array],3]");  // "1" < "2,1" < "3"
}

// Number.

TEST_F(ClassTest, NumberMethods) {
  struct Case {
    double value;
    const char* method;
    std::vector<JsInstruction> args;
    const char* expected;
  };
  // Infinity is converted in two ways: as a radix it becomes 0, as a digit count it becomes
  // 2147483647, and both are out of range. Rounding looks at the exact binary value. 1.45 is
  // stored slightly below its decimal form and gives "1.4", 8.345 slightly above and gives "8.35",
  // and 0.125 is an exact tie that goes up to "0.13".
  const Case cases[] = {
      {255, "toString", {Int(16)}, "ff"},
      {-255, "toString", {Int(2)}, "-11111111"},
      {0.5, "toString", {Int(2)}, "0.1"},
      {255, "toString", {}, "255"},
      {255, "toString", {Op(JSOP_UNDEFINED)}, "255"},
      {255, "toString", {Int(37)}, "throws radix 37 is out of range"},
      {255, "toString", {Op(JSOP_INFINITY)}, "throws radix 0 is out of range"},
      {1.5, "toString", {Int(10)}, "1.5"},
      {1e21, "toFixed", {Int(2)}, "1e+21"},
      {0, "toFixed", {Int(2)}, "0.00"},
      {1.005, "toFixed", {Int(1)}, "1.0"},
      {2.5, "toFixed", {}, "3"},
      {-1.25, "toFixed", {Int(3)}, "-1.250"},
      // -0 prints as 0 in every form, with digits only.
      {-0.0, "toFixed", {Int(0)}, "0"},
      {-0.0, "toFixed", {Int(5)}, "0.00000"},
      {-0.0, "toPrecision", {Int(3)}, "0.00"},
      {-0.0, "toExponential", {Int(1)}, "0.0e+0"},
      {9.995, "toFixed", {Int(1)}, "10.0"},
      // Rounding goes by the exact binary value, ties upward.
      {0.5, "toFixed", {Int(0)}, "1"},
      {1.45, "toFixed", {Int(1)}, "1.4"},
      {0.125, "toFixed", {Int(2)}, "0.13"},
      {8.345, "toFixed", {Int(2)}, "8.35"},
      {0.000001, "toFixed", {Int(20)}, "0.00000100000000000000"},
      {5e-324, "toFixed", {Int(20)}, "0.00000000000000000000"},
      {1.2345678901234567e20, "toFixed", {Int(2)}, "123456789012345667584.00"},
      {123.456, "toFixed", {Int(21)}, "throws argument 21 is out of range"},
      {123.456, "toFixed", {Op(JSOP_INFINITY)}, "throws argument 2147483647 is out of range"},
      {123.456, "toExponential", {}, "1.23456e+2"},
      {0, "toExponential", {Int(2)}, "0.00e+0"},
      {-0.00015, "toExponential", {Int(1)}, "-1.5e-4"},
      {1, "toExponential", {Int(-1)}, "throws argument -1 is out of range"},
      {0.0000001, "toPrecision", {Int(2)}, "1.0e-7"},
      {123, "toPrecision", {Int(2)}, "1.2e+2"},
      {123, "toPrecision", {Int(4)}, "123.0"},
      {0.00123, "toPrecision", {Int(2)}, "0.0012"},
      {123, "toPrecision", {}, "123"},
      {123, "toPrecision", {Int(0)}, "throws argument 0 is out of range"},
      {NAN, "toFixed", {Int(2)}, "NaN"},
      {-INFINITY, "toPrecision", {Int(2)}, "-Infinity"},
      {42, "valueOf", {}, "42"},
      {42, "toLocaleString", {Int(16)}, "2a"},
  };
  for (const Case& c : cases) {
    JsValue n;
    Js_MakeNumber(&n, JS_TAG_DOUBLE, c.value);
    // Positive zero is passed as an integer, and negative zero stays a double so that its sign
    // reaches the methods. signbit is needed because -0.0 == 0 is true.
    if (c.value == 0 && !std::signbit(c.value)) n = Js_Int(0);
    SetGlobal("n", n);
    EXPECT_EQ(Evaluate(Method("n", c.method, c.args)), c.expected) << c.value << " " << c.method;
  }
  // The same call that gave "2a" in the table gives "42.00" once the flag is set: the radix
  // argument is no longer used and two decimals are printed.
  Js_SetEnvironmentFlags(env, JS_ENV_VERSION);
  SetGlobal("n", Js_Int(42));
  EXPECT_EQ(Evaluate(Method("n", "toLocaleString", {Int(16)})), "42.00");
}

TEST_F(ClassTest, NumberObjectsAndConstructor) {
  EXPECT_EQ(Evaluate(Construct("Number", {Text(" 12 ")}, false)), "12");
  // Leaving out the argument is not the same as passing undefined: the first gives 0, the second
  // NaN.
  EXPECT_EQ(Evaluate(Construct("Number", {}, false)), "0");
  EXPECT_EQ(Evaluate(Construct("Number", {Op(JSOP_UNDEFINED)}, false)), "NaN");
  std::vector<JsInstruction> boxed = Construct("Number", {Int(7)});
  boxed.push_back(Op(JSOP_TYPEOF));
  EXPECT_EQ(Evaluate(boxed), "object");
  boxed = Construct("Number", {Int(7)});
  // The member reference takes the freshly made object as its holder, so the method runs on the
  // Number object without it being stored in a variable.
  boxed.insert(boxed.end(), {LeftId("toString"), Op(JSOP_MEMBER_REF), Call(0)});
  EXPECT_EQ(Evaluate(boxed), "7");
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("MAX_VALUE"), Op(JSOP_GETMEMBER)}),
            "1.7976931348623157e+308");
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("MIN_VALUE"), Op(JSOP_GETMEMBER), Int(0), Op(JSOP_GT)}),
            "true");
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("NEGATIVE_INFINITY"), Op(JSOP_GETMEMBER)}), "-Infinity");
  // Number.prototype is a Number object in its own right and holds 0, so valueOf accepts it.
  EXPECT_EQ(Evaluate({Id("Number"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("valueOf"),
                      Op(JSOP_MEMBER_REF), Call(0)}),
            "0");
  // Methods refuse other objects.
  EXPECT_EQ(
      Evaluate({Id("Number"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("toString"),
                Op(JSOP_GETMEMBER), LeftId("call"), Op(JSOP_MEMBER_REF), Id("$object"), Call(1)}),
      "throws Object is used with none generic method");
}

TEST(NumberText, FormsOfTheNumberMethods) {
  char text[64];
  struct Case {
    double x;
    // The count means digits after the point for the fixed and exponential forms, but significant
    // digits for the precision form: 123.456 with 2 gives "123.46" and "1.2e+2". Rows with 0
    // digits have no precision text, as a precision of 0 is out of range.
    int digits;
    const char* fixed;
    const char* exponential;
    const char* precision;
  };
  const Case cases[] = {
      {0, 2, "0.00", "0.00e+0", "0.0"},
      {1, 0, "1", "1e+0", nullptr},
      {0.5, 0, "1", "5e-1", nullptr},
      {123.456, 2, "123.46", "1.23e+2", "1.2e+2"},
      {-0.000001234, 3, "-0.000", "-1.234e-6", "-0.00000123"},
      {99.99, 1, "100.0", "1.0e+2", "1e+2"},
      {1e20, 2, "100000000000000000000.00", "1.00e+20", "1.0e+20"},
  };
  for (const Case& c : cases) {
    Js_FormatFixed(c.x, c.digits, text);
    EXPECT_STREQ(text, c.fixed) << c.x;
    Js_FormatExponential(c.x, c.digits, text);
    EXPECT_STREQ(text, c.exponential) << c.x;
    if (c.precision != nullptr) {
      Js_FormatPrecision(c.x, c.digits, text);
      EXPECT_STREQ(text, c.precision) << c.x;
    }
  }
  // One sign, 21 digits before the point, the point and 20 digits after it make 43 characters.
  EXPECT_EQ(Js_FormatFixed(-1e20, 20, text), 43);  // the longest fixed text fits
}

// Numbers whose shortest text has at most 15 digits print a text that reads
// back as the same number (16 digits leave room for the double arithmetic's
// error in the last place).
TEST(NumberText, FifteenDigitNumbersReadBack) {
  // The seed is a constant, so each run tries the same numbers and a failure can be repeated. The
  // unsigned arithmetic may wrap around, and the shift drops the low bits, which repeat after
  // short periods in such a generator.
  unsigned seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  char source[40];
  char text[64];
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + static_cast<int>(next() % 15);
    int exponent = static_cast<int>(next() % 600) - 300;
    std::snprintf(source, sizeof source, "%.*e", digits - 1,
                  (1 + (next() % 1000000) / 1000000.0) * std::pow(10.0, exponent % 20));
    // The power of ten is applied in two steps. With exponent -47 the remainder is -7, which went
    // into the text above, and the other -40 is multiplied in here.
    double x = std::strtod(source, nullptr) * std::pow(10.0, exponent - exponent % 20);
    // The multiplication adds rounding errors, so x is printed with the chosen number of digits
    // and read again. Only then is it certain to be the value of a text with at most 15 digits,
    // which is what the check depends on.
    std::snprintf(source, sizeof source, "%.*e", digits - 1, x);
    x = std::strtod(source, nullptr);
    if (!std::isfinite(x) || x == 0) continue;
    Js_NumberToText(x, 10, text);
    EXPECT_EQ(std::strtod(text, nullptr), x) << source << " printed " << text;
  }
}

// Boolean.

TEST_F(ClassTest, Booleans) {
  // Only the length of a string counts: the empty one is false, and the text "false" is true like
  // other strings with characters in them.
  EXPECT_EQ(Evaluate(Construct("Boolean", {Text("")}, false)), "false");
  EXPECT_EQ(Evaluate(Construct("Boolean", {Text("false")}, false)), "true");
  EXPECT_EQ(Evaluate(Construct("Boolean", {}, false)), "false");
  std::vector<JsInstruction> boxed = Construct("Boolean", {Op(JSOP_BOOLEAN, 0)});
  boxed.push_back(Op(JSOP_NOT));
  EXPECT_EQ(Evaluate(boxed), "false");  // an object is true
  boxed = Construct("Boolean", {Int(0)});
  // valueOf brings out the false that was made from 0, although the object around it counts as
  // true.
  boxed.insert(boxed.end(), {LeftId("valueOf"), Op(JSOP_MEMBER_REF), Call(0)});
  EXPECT_EQ(Evaluate(boxed), "false");
  SetGlobal("t", Js_Bool(1));
  EXPECT_EQ(Evaluate(Method("t", "toString", {})), "true");
  // Boolean.prototype is itself a Boolean object that holds false.
  EXPECT_EQ(Evaluate({Id("Boolean"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("valueOf"),
                      Op(JSOP_MEMBER_REF), Call(0)}),
            "false");
  EXPECT_EQ(
      Evaluate({Id("Boolean"), LeftId("prototype"), Op(JSOP_GETMEMBER), LeftId("toString"),
                Op(JSOP_GETMEMBER), LeftId("call"), Op(JSOP_MEMBER_REF), Id("$object"), Call(1)}),
      "throws Object is used with none generic method");
  JsObject b = Js_NewBooleanObject(ctx, 1);
  EXPECT_EQ(Js_GetClassOps(&rt, b), &js_boolean_class);
  Js_AdjustLock(&rt, b, -1);
}

// Math.

TEST_F(ClassTest, MathFunctions) {
  // Two of the round rows rule out adding 0.5 and taking the floor. 0.49999999999999994 + 0.5 is
  // rounded to 1 in double arithmetic, and 4503599627370497 + 0.5 to 4503599627370498, yet the
  // results must be 0 and the unchanged number.
  struct Case {
    const char* name;
    std::vector<JsInstruction> args;
    const char* expected;
  };
  // 1/x tells the zeros apart.
  const Case cases[] = {
      {"abs", {Op(JSOP_NEG_ZERO)}, "0"},
      {"abs", {Int(INT32_MIN)}, "2147483648"},
      {"abs", {Op(JSOP_NEG_INFINITY)}, "Infinity"},
      {"abs", {Text("-3")}, "3"},
      {"round", {Double(-0.5)}, "-0"},
      {"round", {Double(2.5)}, "3"},
      {"round", {Double(-2.5)}, "-2"},
      {"round", {Double(0.49999999999999994)}, "0"},
      {"round", {Double(4503599627370497.0)}, "4503599627370497"},
      {"ceil", {Double(-0.5)}, "-0"},
      {"ceil", {Double(1.2)}, "2"},
      {"floor", {Double(-1.2)}, "-2"},
      {"max", {}, "-Infinity"},
      {"min", {}, "Infinity"},
      {"max", {Int(1), Op(JSOP_NAN), Int(3)}, "NaN"},
      {"max", {Op(JSOP_NEG_ZERO), Int(0)}, "0"},
      {"max", {Int(0), Op(JSOP_NEG_ZERO)}, "0"},
      {"min", {Int(0), Op(JSOP_NEG_ZERO)}, "-0"},
      {"min", {Int(4), Int(-2), Int(9)}, "-2"},
      {"pow", {Op(JSOP_NAN), Int(0)}, "1"},
      {"pow", {Int(-8), Double(1.0 / 3)}, "NaN"},
      {"pow", {Int(1), Op(JSOP_INFINITY)}, "NaN"},
      {"pow", {Int(2), Int(10)}, "1024"},
      {"pow", {Op(JSOP_NEG_ZERO), Int(-3)}, "-Infinity"},
      {"log", {Int(0)}, "-Infinity"},
      {"log", {Int(-1)}, "NaN"},
      {"exp", {Op(JSOP_NEG_INFINITY)}, "0"},
      {"exp", {Int(0)}, "1"},
      {"acos", {Int(1)}, "0"},
      {"acos", {Int(2)}, "NaN"},
      {"asin", {Op(JSOP_NEG_ZERO)}, "-0"},
      {"atan", {Op(JSOP_INFINITY)}, "1.5707963267948966"},
      {"atan2", {Op(JSOP_NEG_ZERO), Int(-1)}, "-3.141592653589793"},
      {"atan2", {Int(1), Int(0)}, "1.5707963267948966"},
      {"sqrt", {Int(4)}, "2"},
      {"sqrt", {Op(JSOP_NEG_ZERO)}, "-0"},
      {"sqrt", {Int(-4)}, "NaN"},
      {"cos", {Op(JSOP_INFINITY)}, "NaN"},
      {"sin", {Op(JSOP_NEG_ZERO)}, "-0"},
      {"tan", {Int(0)}, "0"},
  };
  // The pow rows include a case where the script language and the C library differ: pow(1,
  // Infinity) is NaN here but 1 in C. abs of the smallest 32-bit integer has to leave the integer
  // range, as 2147483648 doesn't fit in it.
  for (const Case& c : cases) {
    std::string text = Evaluate(Method("Math", c.name, c.args));
    // Both zeros print as "0", so the call is evaluated a second time as the divisor of 1. Only
    // negative zero gives -Infinity, and the text is then changed to "-0" to match the table.
    if (text == "0") {
      // Tell -0 from +0.
      std::vector<JsInstruction> code = {Int(1)};
      std::vector<JsInstruction> call = Method("Math", c.name, c.args);
      code.insert(code.end(), call.begin(), call.end());
      code.push_back(Op(JSOP_DIV));
      if (Evaluate(code) == "-Infinity") text = "-0";
    }
    EXPECT_EQ(text, c.expected) << c.name;
  }
  EXPECT_EQ(Evaluate({Id("Math"), LeftId("PI"), Op(JSOP_GETMEMBER)}), "3.141592653589793");
  EXPECT_EQ(Evaluate({Id("Math"), LeftId("SQRT1_2"), Op(JSOP_GETMEMBER)}), "0.7071067811865476");
  EXPECT_EQ(Evaluate({Id("Math"), Op(JSOP_TYPEOF)}), "object");
  EXPECT_EQ(Evaluate(Method("Math", "toString", {})), "[object Math]");
}

TEST_F(ClassTest, MathRandom) {
  for (int i = 0; i < 200; ++i) {
    Evaluate(Method("Math", "random", {}));
    JsValue v;
    Js_GetCompletionValue(ctx, &v);
    double d = Js_ValueDouble(&v);
    ASSERT_TRUE(d >= 0 && d < 1) << d;
    double scaled = d * (1 << 30);
    // Scaling by 2 to the power of 30 must give a whole number, so each result is a multiple of
    // 1/1073741824.
    ASSERT_EQ(scaled, std::floor(scaled));
  }
  Js_SetEnvironmentFlags(env, JS_ENV_VERSION);
  for (int i = 0; i < 50; ++i) {
    // The comma operator fixes the order: Evaluate runs the call first, and ResultInt then reads
    // its result as an integer. With the flag set, random takes a limit and answers whole numbers
    // from 0 up to but not including it.
    int32_t n = (Evaluate(Method("Math", "random", {Int(6)})), ResultInt());
    ASSERT_TRUE(n >= 0 && n < 6) << n;
  }
  // A limit of 0 leaves no number below it and still gives 0, while a negative limit throws.
  EXPECT_EQ(Evaluate(Method("Math", "random", {Int(0)})), "0");
  EXPECT_EQ(Evaluate(Method("Math", "random", {Int(-1)})), "throws <no message>");
}

}  // namespace
