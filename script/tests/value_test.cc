/*
 * Checks script values from the outside: how they convert to boolean, text, atoms and objects, how
 * copies and releases move reference counts, and which texts tokens and opcodes have. Most tests
 * walk a table of value and expected result, with the small builders at the top making values of a
 * chosen tag. Strings, atoms and objects are counted or locked by hand, so a test drops what it
 * took once its checks are done. The object tests use the fixture's runtime, context and global
 * object, and replace class operations or a wrap function to steer a single conversion.
 */
#include "script/value.h"

#include <cmath>
#include <string>

#include "script/jsstring.h"
#include "script/opcodes.h"
#include "script/tests/script_test.h"

namespace {

using ValueTest = ScriptTest;

// Sets the double tag whatever the number is, so a test can build a zero or a NaN stored as a
// double, next to the separate tags for NaN and negative zero.
JsValue Double(double d) {
  JsValue v = Js_Tagged(JS_TAG_DOUBLE);
  v.number = d;
  return v;
}

// Js_MakeStringValue gives up the creator's reference and leaves the count at 0. Setting it to 1
// makes the test the holder, so that one Js_ReleaseValue at the end frees the string.
JsValue String(const char* text) {
  JsValue v;
  Js_MakeStringValue(&v, Js_NewStringFromCString(text));
  Js_SetStringRefCount(v.string, 1);  // held by the test
  return v;
}

// Measures with a null buffer, writes, then cuts to the length really written. The cut matters for
// doubles: 0.5 measures 64 but writes 3 bytes.
std::string Text(const JsValue& v) {
  int32_t n = Js_ValueTextInto(nullptr, &v);
  std::string out(static_cast<size_t>(n), '\0');
  out.resize(static_cast<size_t>(Js_ValueTextInto(out.data(), &v)));
  return out;
}

TEST(Value, IsSixteenBytes) {
  EXPECT_EQ(sizeof(JsValue), 16u);
}

// For strings only the length counts, so "" is false while "0" is true. A code value has no truth
// of its own and falls to the default, false.
TEST_F(ValueTest, ToBooleanTable) {
  JsValue empty = String(""), zero_text = String("0");
  struct Case {
    JsValue value;
    int expected;
  } cases[] = {
      {Js_Tagged(JS_TAG_NAN), 0},
      {Js_Tagged(JS_TAG_POS_INFINITY), 1},
      {Js_Tagged(JS_TAG_NEG_INFINITY), 1},
      {Double(0.0), 0},
      {Double(NAN), 1},  // a NaN stored as a double counts as nonzero
      {Double(-2.5), 1},
      {Js_Int(0), 0},
      {Js_Int(-3), 1},
      {Js_Tagged(JS_TAG_NEG_ZERO), 0},
      {Js_Undefined(), 0},
      {Js_Null(), 0},
      {Js_Bool(0), 0},
      {Js_Bool(1), 1},
      {empty, 0},
      {zero_text, 1},
      {Object(env.global), 1},
      {Js_Tagged(JS_TAG_CODE), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Js_ToBoolean(&c.value), c.expected) << c.value.tag;
  Js_ReleaseValue(&empty);
  Js_ReleaseValue(&zero_text);
}

const char* DateName(ScriptRuntime*, JsObject) {
  return "Date";
}
const char* LongName(ScriptRuntime*, JsObject) {
  return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
}

// The date object differs from a plain one only in the name its class operations return, which
// shows that the word after "[object " comes from that function. Tag 99 stands for tags the
// conversion doesn't know.
TEST_F(ValueTest, DisplayTexts) {
  static JsClassOps date_class = js_object_class;
  date_class.name = DateName;
  JsObject date = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, date, &date_class);
  JsValue hello = String("hello");
  JsValue name = Js_Undefined();
  name.tag = JS_TAG_NAME;
  name.atom = Name("abc");
  struct Case {
    JsValue value;
    const char* text;
  } cases[] = {
      {Js_Tagged(JS_TAG_NAN), "NaN"},
      {Js_Tagged(JS_TAG_POS_INFINITY), "Infinity"},
      {Js_Tagged(JS_TAG_NEG_INFINITY), "-Infinity"},
      {Js_Tagged(JS_TAG_NEG_ZERO), "0"},
      {Js_Int(-2147483647 - 1), "-2147483648"},
      {Double(0.5), "0.5"},
      {Js_Undefined(), "undefined"},
      {Js_Null(), "null"},
      {Js_Bool(1), "true"},
      {Js_Bool(0), "false"},
      {hello, "hello"},
      {Object(date), "[object Date]"},
      {Object(env.global), "[object Object]"},
      {Js_Tagged(JS_TAG_DELAY), "[delay object]"},
      {Js_Tagged(JS_TAG_NATIVE_TEXT), "[native function]"},
      {Js_Tagged(JS_TAG_CODE), "[function]"},
      {name, "abc"},
      {Js_Tagged(99), "[unknown type]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.value), c.text);
    // Other values must measure exactly as long as they write. Doubles are left out because
    // measuring them gives a fixed upper bound instead.
    if (c.value.tag != JS_TAG_DOUBLE) {
      EXPECT_EQ(Js_ValueTextInto(nullptr, &c.value), static_cast<int32_t>(strlen(c.text)));
    }
  }
  EXPECT_EQ(Js_ValueTextInto(nullptr, &cases[5].value), 64);  // doubles measure 64
  Js_ReleaseValue(&hello);
  // Drops the lock the test holds on the object since it was created.
  Js_AdjustLock(&rt, date, -1);
}

// Follows a single string through its counts: 0 after Js_MakeStringValue, 1 after the copy, still
// 1 after a refused copy of a view, and freed when the copy is released. From then on `owned` and
// `view` point at a freed string and must not be used.
TEST_F(ValueTest, CopyAndRelease) {
  ScriptString s = Js_NewStringFromCString("shared");
  JsValue owned;
  Js_MakeStringValue(&owned, s);
  EXPECT_EQ(Js_GetStringRefCount(s), 0);
  JsValue copy;
  EXPECT_EQ(Js_CopyValue(&owned, &copy), 1);
  EXPECT_EQ(Js_GetStringRefCount(s), 1);
  // For a string the word holds its length, and "shared" has 6 bytes; the copy has to carry it
  // along.
  EXPECT_EQ(copy.word, 6);

  // A view has the same string pointer under another tag and holds no reference. Copying it must
  // fail, leave undefined in the target and not touch the count.
  JsValue view = owned;
  view.tag = JS_TAG_STRING_VIEW;
  JsValue copied_view;
  EXPECT_EQ(Js_CopyValue(&view, &copied_view), 0);
  EXPECT_EQ(copied_view.tag, JS_TAG_UNDEFINED);
  EXPECT_EQ(Js_GetStringRefCount(s), 1);

  JsValue code = Js_Tagged(JS_TAG_CODE), code_copy;
  EXPECT_EQ(Js_CopyValue(&code, &code_copy), 0);
  EXPECT_EQ(code_copy.tag, JS_TAG_UNDEFINED);

  StrAtom atom = Name("identifier");
  JsValue name = Js_Undefined(), name_copy;
  name.tag = JS_TAG_NAME;
  name.atom = atom;
  EXPECT_EQ(Js_CopyValue(&name, &name_copy), 1);
  // One reference is the test's own, the other belongs to the copied value.
  EXPECT_EQ(Fake_AtomCount(atom), 2);
  Js_ReleaseValue(&name_copy);
  EXPECT_EQ(Fake_AtomCount(atom), 1);

  Js_ReleaseValue(&copy);  // the last reference frees the string
  // With its count at 0 the string has no holder, so dropping it frees the buffer and returns 1.
  // No release may follow.
  JsValue unowned;
  Js_MakeStringValue(&unowned, Js_NewStringFromCString("x"));
  EXPECT_EQ(Js_DropUnownedString(&unowned), 1);
}

// The class name here has 62 letters and the atom keeps the first 50: the 26 capitals and then a
// to x. With "[object " and "]" around them the text is 59 bytes long.
TEST_F(ValueTest, ValueToAtom) {
  static JsClassOps long_class = js_object_class;
  long_class.name = LongName;
  JsObject object = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, object, &long_class);
  JsValue text = String("key");
  struct Case {
    JsValue value;
    const char* text;
  } cases[] = {
      {Js_Int(42), "42"},
      {Double(1.5), "1.5"},
      {Js_Tagged(JS_TAG_NEG_ZERO), "0"},
      {Js_Undefined(), "undefined"},
      {Js_Bool(1), "true"},
      {text, "key"},
      {Object(object), "[object ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwx]"},
      // Internal values have no text of their own.
      {Js_Tagged(JS_TAG_NATIVE), "[xxxxx]"},
      {Js_Tagged(JS_TAG_LOCAL), "[xxxxx]"},
      {Js_Tagged(40), "[xxxxx]"},
  };
  for (const Case& c : cases) {
    StrAtom atom = Js_ValueToAtom(&c.value);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(std::string(Str_AtomText(atom), static_cast<size_t>(Str_AtomLength(atom))), c.text);
    // Each conversion returns an atom with a reference for the caller, dropped here even where the
    // value already had an atom or text of its own.
    Str_AtomAdjustRef(atom, -1);
  }
  // The largest 32-bit number, ten digits long, must not come out as a negative one.
  StrAtom big = Js_UIntToAtom(4294967295u);
  EXPECT_STREQ(Str_AtomText(big), "4294967295");
  Str_AtomAdjustRef(big, -1);
  Js_ReleaseValue(&text);
  Js_AdjustLock(&rt, object, -1);
}

// The text for an object comes from its class: the same kind of plain object reads "function" once
// its class has a type_of operation. A view isn't reported as a string, although it shares one.
TEST_F(ValueTest, TypeOfTexts) {
  static JsClassOps callable = js_object_class;
  callable.type_of = Js_FunctionTypeOf;
  JsObject f = Js_NewPlainObject(&ctx, JS_GEN_YOUNG);
  Js_SetClassOps(&rt, f, &callable);
  JsValue s = String("s");
  // The view borrows the string of `s` without counting it, so only `s` is released at the end.
  JsValue view = s;
  view.tag = JS_TAG_STRING_VIEW;
  struct Case {
    JsValue value;
    const char* text;
  } cases[] = {
      {Js_Tagged(JS_TAG_NAN), "number"},
      {Js_Tagged(JS_TAG_NEG_ZERO), "number"},
      {Js_Int(1), "number"},
      {Js_Undefined(), "undefined"},
      {Js_Null(), "object"},
      {Js_Bool(0), "boolean"},
      {s, "string"},
      {view, "undefined"},
      {Object(env.global), "object"},
      {Object(f), "function"},
  };
  for (const Case& c : cases) EXPECT_STREQ(Js_TypeOfText(&c.value), c.text);
  Js_ReleaseValue(&s);
  Js_AdjustLock(&rt, f, -1);
}

// A plain object and a number both give 0, while a script function gives back its own handle. No
// lock is added for that result, so the single unlock at the end is enough.
TEST_F(ValueTest, CallableObjects) {
  JsValue plain = Object(env.global);
  EXPECT_EQ(Js_GetCallableObject(&plain), 0);
  MemHandle code = NewCode(2, 0);
  JsObject f = Js_NewScriptFunction(&ctx, JS_GEN_YOUNG, code, nullptr);
  Js_AdjustCodeRef(code, -1);
  JsValue function = Object(f);
  EXPECT_EQ(Js_GetCallableObject(&function), f);
  JsValue number = Js_Int(3);
  EXPECT_EQ(Js_GetCallableObject(&number), 0);
  Js_AdjustLock(&rt, f, -1);
}

// Plays the part of a Number class: it makes a plain object and stores the primitive inside it. A
// failed allocation is passed on as 0.
JsObject WrapNumber(ScriptContext* context, int generation, const JsValue* value) {
  JsObject object = Js_NewPlainObject(context, generation);
  if (object != 0) Js_SetInternalValue(context->runtime, object, value);
  return object;
}

// Covers the outcomes in turn: an object returns itself, a number goes through its class's wrap
// function, undefined throws, and a boolean without a registered class aborts the script.
TEST_F(ValueTest, ToObject) {
  JsValue global = Object(env.global);
  EXPECT_EQ(Js_ToObject(&ctx, JS_GEN_YOUNG, &global), env.global);
  // The global object had one lock and the conversion added another, which the caller has to drop.
  EXPECT_EQ(Js_ObjectRecord(&rt, env.global)->lock, 2);
  Js_AdjustLock(&rt, env.global, -1);

  rt.builtins[JS_CLASS_NUMBER].wrap = WrapNumber;
  JsValue seven = Js_Int(7);
  JsObject wrapper = Js_ToObject(&ctx, JS_GEN_YOUNG, &seven);
  ASSERT_NE(wrapper, 0);
  JsValue inner;
  Js_GetInternalValue(&rt, wrapper, &inner);
  EXPECT_EQ(inner.word, 7);
  Js_AdjustLock(&rt, wrapper, -1);

  JsValue undefined = Js_Undefined();
  EXPECT_EQ(Js_ToObject(&ctx, JS_GEN_YOUNG, &undefined), 0);
  ASSERT_EQ(ctx.state, JS_STATE_THROWING);
  JsValue message;
  // While the context is throwing, the completion value's word is the handle of the error object,
  // so its properties can be read from there.
  Js_GetPropertyByName(&ctx, ctx.completion.word, "message", 7, &message);
  EXPECT_EQ(Text(message), "fail to convert undefined to object");
  JsValue name;
  Js_GetPropertyByName(&ctx, ctx.completion.word, "name", 4, &name);
  EXPECT_EQ(Text(name), "TypeError");

  // Clears the throwing state left by the previous conversion, so that the aborted state below can
  // only come from the next one.
  ctx.state = JS_STATE_NORMAL;
  JsValue boolean = Js_Bool(1);  // no Boolean class registered: the script ends
  EXPECT_EQ(Js_ToObject(&ctx, JS_GEN_YOUNG, &boolean), 0);
  EXPECT_EQ(ctx.state, JS_STATE_ABORTED);
}

// Tokens use the tag as an opcode number. Keywords and operators show their source spelling,
// internal instructions such as JSOP_ADD show nothing, identifiers show their atom, and the rest
// is treated as a value.
TEST_F(ValueTest, TokenTexts) {
  JsValue id = Js_Tagged(JSOP_ID);
  id.atom = Name("counter");
  struct Case {
    JsValue token;
    const char* text;
  } cases[] = {
      {Js_Tagged(JSOP_K_WHILE), "while"},
      {Js_Tagged(JSOP_URSH), ">>>"},
      {Js_Tagged(JSOP_BITNOT), "~"},
      {Js_Tagged(JSOP_ADD), ""},
      {Js_Tagged(JSOP_INIT_PROP), ""},
      {id, "counter"},
      {Js_Int(12), "12"},
      {Js_Tagged(JSOP_NEG_INFINITY), "-Infinity"},
      {Js_Tagged(JSOP_JMP), "[unknown type]"},
  };
  for (const Case& c : cases) {
    char out[32];
    int32_t n = Js_TokenText(out, &c.token);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text);
    // The measuring pass must agree with the writing pass; the table holds no double, for which
    // they would differ.
    EXPECT_EQ(Js_TokenText(nullptr, &c.token), n);
  }
  ScriptString s = Js_NewString(nullptr, 0);
  ScriptStringBuilder builder;
  Js_BuilderOpen(s, &builder);
  // The builder puts no separator between tokens, hence "whilecounter" below.
  ASSERT_TRUE(Js_BuilderAppendTokenText(s, &builder, &cases[0].token));
  ASSERT_TRUE(Js_BuilderAppendTokenText(s, &builder, &id));
  Js_BuilderClose(s, &builder);
  EXPECT_STREQ(Js_StringText(s), "whilecounter");
  Js_AddStringRef(s, -1);
}

// 114 is the highest opcode with a name. Numbers on either side of the table give an empty string,
// not a null pointer.
TEST(Opcodes, Names) {
  EXPECT_STREQ(Js_OpcodeName(JSOP_NAN), "NaN");
  EXPECT_STREQ(Js_OpcodeName(JSOP_OBJECT), "object");
  EXPECT_STREQ(Js_OpcodeName(JSOP_URSH_ASSIGN), ">>>=");
  EXPECT_STREQ(Js_OpcodeName(JSOP_ADD), "+<2>");
  EXPECT_STREQ(Js_OpcodeName(114), ".=2");
  EXPECT_STREQ(Js_OpcodeName(115), "");
  EXPECT_STREQ(Js_OpcodeName(-1), "");
}

}  // namespace
