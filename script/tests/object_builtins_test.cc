/*
 * Runs short, hand-assembled instruction sequences against the built-in methods of objects and
 * functions, and compares the text that each one evaluates to. The fixture installs the prototype
 * methods and then defines the globals Object, add and o, which the tests find by name. Most
 * sequences come from Method, which calls through a member reference so that the holder becomes
 * the receiver. A thrown error also arrives as text, starting with "throws", so failures are
 * compared the same way as results.
 */
#include "script/object_builtins.h"

#include <string>
#include <vector>

#include "script/jsstring.h"
#include "script/tests/script_test.h"

namespace {

class BuiltinsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallPrototypeMethods();
    JsObject object = Js_NewNativeFunction(ctx, JS_GEN_OLD, Js_ObjectFunction, 1, nullptr, nullptr,
                                           nullptr, nullptr, "Object");
    SetGlobal("Object", Js_ObjectValue(&rt, object));
    // The object comes back locked. The lock is given up only after the global refers to the
    // object, so there is no moment when nothing holds it.
    Js_AdjustLock(&rt, object, -1);
    // function add(a, b) { return this.base + a + b }
    MemHandle add = Unit({JS_CODE_FUNCTION, "add", {"a", "b"}},
                         {Op(JSOP_THIS), LeftId("base"), Op(JSOP_GETMEMBER), Id("a"), Op(JSOP_ADD),
                          Id("b"), Op(JSOP_ADD), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
    JsObject f = FunctionOf(add);
    SetGlobal("add", Js_ObjectValue(&rt, f));
    Js_AdjustLock(&rt, f, -1);
    // o = {base: 100}
    JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
    JsValue hundred = Js_Int(100);
    Js_DefineProperty(ctx, o, "base", 4, &hundred, 0);
    SetGlobal("o", Js_ObjectValue(&rt, o));
    Js_AdjustLock(&rt, o, -1);
  }
  // o.name(args...) as a call through a member reference.
  static std::vector<JsInstruction> Method(const char* holder, const char* name,
                                           std::vector<JsInstruction> args) {
    // The reference goes first, then the arguments, then the call with their count. The count is
    // the number of instructions in args, so each of them must push exactly one value; an argument
    // that takes several instructions does not fit here.
    std::vector<JsInstruction> code = {Id(holder), LeftId(name), Op(JSOP_MEMBER_REF)};
    code.insert(code.end(), args.begin(), args.end());
    code.push_back(Call(static_cast<int32_t>(args.size())));
    return code;
  }
};

TEST_F(BuiltinsTest, ObjectPrototypeMethods) {
  EXPECT_EQ(Evaluate(Method("o", "toString", {})), "[object Object]");
  EXPECT_EQ(Evaluate(Method("o", "toLocaleString", {})), "[object Object]");
  EXPECT_EQ(Evaluate({Id("o"), LeftId("valueOf"), Op(JSOP_MEMBER_REF), Call(0), Id("o"),
                      Op(JSOP_STRICT_EQ)}),
            "true");
  EXPECT_EQ(Evaluate(Method("o", "hasOwnProperty", {Text("base")})), "true");
  // The name is found on $object, one step up the chain, so it is not o's own.
  EXPECT_EQ(Evaluate(Method("o", "hasOwnProperty", {Text("toString")})), "false");
  EXPECT_EQ(Evaluate(Method("o", "propertyIsEnumerable", {Text("base")})), "true");
  EXPECT_EQ(Evaluate(Method("$object", "propertyIsEnumerable", {Text("toString")})), "false");
  EXPECT_EQ(Evaluate(Method("$object", "isPrototypeOf", {Id("o")})), "true");
  EXPECT_EQ(Evaluate(Method("o", "isPrototypeOf", {Id("$object")})), "false");
  EXPECT_EQ(Evaluate(Method("o", "isPrototypeOf", {Int(1)})), "false");
  // Objects convert through the new toString.
  EXPECT_EQ(Evaluate({Id("o"), Text("!"), Op(JSOP_ADD)}), "[object Object]!");
  // The same method object on every read.
  EXPECT_EQ(Evaluate({Id("o"), LeftId("toString"), Op(JSOP_GETMEMBER), Id("$object"),
                      LeftId("toString"), Op(JSOP_GETMEMBER), Op(JSOP_STRICT_EQ)}),
            "true");
}

TEST_F(BuiltinsTest, ObjectFunction) {
  // An object argument comes back as the same object, while no argument or null gives a new one.
  EXPECT_EQ(Evaluate({LeftId("Object"), Id("o"), Call(1), Id("o"), Op(JSOP_STRICT_EQ)}), "true");
  EXPECT_EQ(Evaluate({LeftId("Object"), Call(0), Op(JSOP_TYPEOF)}), "object");
  EXPECT_EQ(Evaluate({LeftId("Object"), Op(JSOP_NEW, 0, 0, 1), LeftId("toString"),
                      Op(JSOP_MEMBER_REF), Call(0)}),
            "[object Object]");
  EXPECT_EQ(Evaluate({LeftId("Object"), Op(JSOP_NULL), Call(1), Op(JSOP_TYPEOF)}), "object");
}

TEST_F(BuiltinsTest, FunctionCallAndApply) {
  // The first argument becomes the receiver and the rest move down to a and b: 100 + 1 + 2.
  EXPECT_EQ(Evaluate(Method("add", "call", {Id("o"), Int(1), Int(2)})), "103");
  EXPECT_EQ(Evaluate(Method("add", "call", {Id("o")})), "NaN");  // a and b undefined
  // add.apply(o, arguments) from inside a function called with (3, 4).
  MemHandle forward = Unit({JS_CODE_FUNCTION, "forward"},
                           {Id("add"), LeftId("apply"), Op(JSOP_MEMBER_REF), Id("o"),
                            Id("arguments"), Call(2), Op(JSOP_RETURN), Op(JSOP_END_OF_CODE)});
  JsObject f = FunctionOf(forward);
  SetGlobal("forward", Js_ObjectValue(&rt, f));
  Js_AdjustLock(&rt, f, -1);
  // The arguments object is spread back into a and b: 100 + 3 + 4.
  EXPECT_EQ(Evaluate({LeftId("forward"), Int(3), Int(4), Call(2)}), "107");
  // Null stands for an empty argument list, so a and b are undefined. The number 5 below is
  // neither null nor a list and throws.
  EXPECT_EQ(Evaluate(Method("add", "apply", {Id("o"), Op(JSOP_NULL)})), "NaN");
  EXPECT_EQ(Evaluate(Method("add", "apply", {Id("o"), Int(5)})),
            "throws second argument to apply is not an array");
  // This is add.call.call(o): the method itself runs with o as its receiver, and o is not a
  // function.
  EXPECT_EQ(Evaluate({Id("add"), LeftId("call"), Op(JSOP_GETMEMBER), LeftId("call"),
                      Op(JSOP_MEMBER_REF), Id("o"), Call(1)}),
            "throws Object is used with none generic method");
  // The throwing calls above must leave no frame behind either.
  EXPECT_EQ(ctx->frames.count, 0);
}

TEST_F(BuiltinsTest, FunctionToString) {
  EXPECT_EQ(Evaluate(Method("Object", "toString", {})), "function Object() { [native code] }");
  // A script function shows its name and parameters, but its body is always printed empty here,
  // although add has one.
  EXPECT_EQ(Evaluate(Method("add", "toString", {})), "function add(a,b) {}");
  EXPECT_EQ(Evaluate({Id("$function"), LeftId("toString"), Op(JSOP_GETMEMBER), LeftId("call"),
                      Op(JSOP_MEMBER_REF), Id("o"), Call(1)}),
            "throws Object is used with none generic method");
  EXPECT_EQ(Evaluate({LeftId("$function"), Call(0), Op(JSOP_TYPEOF)}), "undefined");
}

}  // namespace
