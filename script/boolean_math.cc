// Boolean objects and the Math object.
#include "script/boolean_math.h"

#include <cmath>

#include "base/random.h"
#include "script/builtins.h"
#include "script/number.h"

// Boolean.

JsObject Js_WrapBoolean(ScriptContext* context, int generation, const JsValue* value) {
  // Converting first means the wrapper holds a boolean whatever type the caller passed;
  // BooleanToString and BooleanValueOf read its word without looking at a tag.
  const JsValue b = Js_Bool(Js_ToBoolean(value));
  return Js_NewBuiltinObject(context, generation, &js_boolean_class, JS_PROTO_BOOLEAN, &b);
}

// The value may live in this frame because Js_NewBuiltinObject copies its source before it
// allocates.
JsObject Js_NewBooleanObject(ScriptContext* context, int b) {
  const JsValue value = Js_Bool(b);
  return Js_WrapBoolean(context, JS_GEN_YOUNG, &value);
}

namespace {

int32_t BooleanToString(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  JsValue value;
  // On a wrong class the error has been raised already. The 0 returned here is the same as after
  // success: the outcome travels in the context, not in the return value.
  if (!Js_ThisClassValue(context, self, JS_CLASS_BOOLEAN, &value)) return 0;
  if (value.word) {
    Js_ReturnNewString(context, "true", 4);
  } else {
    Js_ReturnNewString(context, "false", 5);
  }
  return 0;
}

int32_t BooleanValueOf(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  JsValue value;
  if (!Js_ThisClassValue(context, self, JS_CLASS_BOOLEAN, &value)) return 0;
  Js_ReturnBoolean(context, value.word);
  return 0;
}

int32_t BooleanConstruct(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  const JsValue value = Js_Bool(Js_GetArgBoolean(w, 0));
  // Boolean(x) called as a plain function gives the primitive, and `new` gives an object; the
  // frame kind is what tells them apart.
  if (context->frame.kind != JS_FRAME_CONSTRUCT) {
    Js_SetResult(context, &value);
    return 0;
  }
  // For `new`, self exists already, so it is turned into a Boolean in place: the class operations
  // make Js_ThisClassValue accept it, and the internal value is what that call hands back.
  Js_SetClassOps(context->runtime, self, &js_boolean_class);
  Js_SetInternalValue(context->runtime, self, &value);
  Js_ReturnObject(context, self);
  return 0;
}

const char* BooleanClassName(ScriptRuntime*, JsObject) {
  return "Boolean";
}

const char* MathClassName(ScriptRuntime*, JsObject) {
  return "Math";
}

// Hidden from enumeration, yet neither read-only nor undeletable, so scripts may replace or delete
// these members.
constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;

}  // namespace

// constinit forces initialisation at compile time, so a dynamic initialiser elsewhere cannot see
// the table half made.
constinit const JsClassOps js_boolean_class =
    Js_DefaultClassOps(JS_CLASS_BOOLEAN, BooleanClassName);

const JsDefinition js_boolean_methods[JS_BOOLEAN_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, BooleanToString, kMethod, 0},
    {Js_DefineMethod, "valueOf", 7, BooleanValueOf, kMethod, 0},
};

const JsConstructorDefinition js_boolean_constructor = {
    {Js_DefineConstructor, "Boolean", 7, BooleanConstruct, kMethod, 1},
    nullptr,
    {Js_DefinePrototype, Js_BooleanProtoInit},
};

// The prototype is itself a Boolean object holding false, so Boolean.prototype.valueOf() passes
// the class check and answers false instead of raising an error.
JsObject Js_BooleanProtoInit(ScriptContext* context, int generation) {
  const JsValue value = Js_Bool(0);
  return Js_NewBuiltinPrototype(context, generation, &js_boolean_class, &value, js_boolean_methods,
                                JS_BOOLEAN_METHOD_COUNT);
}

int Js_BooleanInstall(ScriptContext* context, JsObject global) {
  return Js_DefineDelayed(context, global, &js_boolean_constructor.entry);
}

// Math.

namespace {

// Converts arguments 0 .. n-1 to numbers into x; 0 when a conversion was
// started (the native is entered again) or the script stopped.
int NumberArgs(ScriptContext* context, JsValueStack* w, int32_t n, double* x) {
  // After a started conversion the native runs again from its top and this loop restarts at
  // argument 0, so callers do nothing with lasting effect before it. Extreme passes a null x and
  // reads the arguments back itself, which relies on a converted number staying in its argument
  // slot.
  for (int32_t i = 0; i < n; ++i) {
    JsValue number;
    if (!Js_GetArgNumber(context, w, i, &number)) return 0;
    if (x != nullptr) x[i] = Js_ValueDouble(&number);
  }
  return 1;
}

void ReturnDouble(ScriptContext* context, double d) {
  JsValue value;
  // The signed form keeps a -0 from Round, Ceil or the C library.
  Js_MakeSignedNumber(&value, d);
  Js_SetResult(context, &value);
}

double Round(double x) {
  // The largest double below 0.5 plus 0.5 rounds to 1.0, so without this test the floor below
  // would answer 1.
  if (x > 0 && x < 0.5) return 0.0;
  // floor(-0.5 + 0.5) would be +0, but the result has to keep the sign. An x of -0 fails x < 0 and
  // is returned unchanged by the next test.
  if (x >= -0.5 && x < 0) return -0.0;
  if (x == std::floor(x) || std::isnan(x)) return x;  // x + 0.5 could round a large odd x up
  // Halves go towards positive infinity: 2.5 gives floor(3.0) = 3, and -2.5 gives floor(-2.0) =
  // -2.
  return std::floor(x + 0.5);
}

double Ceil(double x) {
  return x > -1 && x < 0 ? -0.0 : std::ceil(x);
}

double Pow(double x, double y) {
  // Must come before the NaN test, since a zero exponent gives 1 even for a NaN base.
  if (y == 0) return 1;
  if (std::isnan(x) || std::isnan(y)) return NAN;
  // C's pow answers 1 for a base of 1 or -1 with an infinite exponent, and 1 for a base of 1 with
  // a NaN exponent; scripts expect NaN in these cases, so they are settled before std::pow.
  if (std::isinf(y) && std::fabs(x) == 1) return NAN;
  return std::pow(x, y);
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

// One native per table entry: the entry's function over converted arguments.
template <Unary F>
int32_t MathUnary(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  double x;
  if (!NumberArgs(context, w, 1, &x)) return 0;
  ReturnDouble(context, F(x));
  return 0;
}

template <Binary F>
int32_t MathBinary(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  double x[2];
  if (!NumberArgs(context, w, 2, x)) return 0;
  // Arguments keep the script's order, so for atan2 x[0] is the y coordinate.
  ReturnDouble(context, F(x[0], x[1]));
  return 0;
}

// One more number into max (sign 1) or min (sign -1); NaN stays.
double ExtremeStep(double result, double x, int sign) {
  if (std::isnan(result) || std::isnan(x)) return NAN;
  // Zeros of either sign compare equal and fall through to the test below. For max(-0, 0) the
  // result is -0 when x is +0: signbit(x) is false, sign > 0 is true, they differ, and +0 is
  // taken.
  if (sign > 0 ? result < x : x < result) return x;
  // +0 over -0 for max, -0 over +0 for min.
  if (x == 0 && result == 0 && std::signbit(x) != (sign > 0)) return x;
  return result;
}

// max (sign 1) and min (sign -1) over every argument.
int32_t Extreme(ScriptContext* context, JsValueStack* w, int sign) {
  int32_t n = w->count;
  // Every argument is converted before the first comparison, because a conversion that suspends
  // the native would lose a partial result kept in a local.
  if (!NumberArgs(context, w, n, nullptr)) return 0;
  // The starting value loses to any other number, and it is the answer for no arguments: max() is
  // -Infinity and min() is Infinity.
  double result = sign > 0 ? -INFINITY : INFINITY;
  for (int32_t i = 0; i < n; ++i) {
    JsValue number;
    Js_CopyArg(w, i, &number);
    result = ExtremeStep(result, Js_ValueDouble(&number), sign);
  }
  ReturnDouble(context, result);
  return 0;
}

int32_t MathMax(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Extreme(context, w, 1);
}

int32_t MathMin(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  return Extreme(context, w, -1);
}

// The frameless forms, for arguments that are numbers already (a missing
// one is undefined, which is NaN).
int DirectNumbers(const JsValue* arguments, int32_t count, int32_t n, double* x) {
  for (int32_t i = 0; i < n; ++i) {
    if (i >= count) {
      // So Math.pow(2) becomes Pow(2, NaN) and answers NaN.
      x[i] = NAN;
    } else if (!Js_IsNumber(&arguments[i])) {
      // Converting could need script code, which a frameless call cannot wait for; 0 declines the
      // call and leaves the caller's output unwritten.
      return 0;
    } else {
      x[i] = Js_ValueDouble(&arguments[i]);
    }
  }
  return 1;
}

// Shares F and the signed-number step with MathUnary, so both routes give the same result for the
// same number; a change to one has to be made in the other.
template <Unary F>
int MathUnaryDirect(ScriptContext*, const JsValue*, const JsValue* arguments, int32_t count,
                    JsValue* out) {
  double x;
  if (!DirectNumbers(arguments, count, 1, &x)) return 0;
  Js_MakeSignedNumber(out, F(x));
  return 1;
}

template <Binary F>
int MathBinaryDirect(ScriptContext*, const JsValue*, const JsValue* arguments, int32_t count,
                     JsValue* out) {
  double x[2];
  if (!DirectNumbers(arguments, count, 2, x)) return 0;
  Js_MakeSignedNumber(out, F(x[0], x[1]));
  return 1;
}

template <int Sign>
int ExtremeDirect(ScriptContext*, const JsValue*, const JsValue* arguments, int32_t count,
                  JsValue* out) {
  // All arguments are checked before any is used, so one that is not a number declines the whole
  // call.
  for (int32_t i = 0; i < count; ++i) {
    if (!Js_IsNumber(&arguments[i])) return 0;
  }
  double result = Sign > 0 ? -INFINITY : INFINITY;
  for (int32_t i = 0; i < count; ++i) result = ExtremeStep(result, Js_ValueDouble(&arguments[i]), Sign);
  Js_MakeSignedNumber(out, result);
  return 1;
}

int32_t MathRandom(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // An argument counts only under JS_ENV_VERSION; elsewhere Math.random(10) ignores it and gives a
  // fraction like Math.random().
  if (!(Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION) || w->count == 0) {
    // 30 random bits as a fraction of one.
    ReturnDouble(context, Num_RandomBelow(1 << 30) * (1.0 / (1 << 30)));
    return 0;
  }
  JsValue number;
  if (!Js_GetArgNumber(context, w, 0, &number)) return 0;
  int32_t n = Js_ToInt32(&number, context->environment);
  if (n < 0) {
    Js_ThrowError(context, JS_RANGE_ERROR);
    return 0;
  }
  Js_ReturnInteger(context, Num_RandomBelow(n));
  return 0;
}

struct MathConstant {
  const char* name;  // property name
  int32_t length;    // bytes
  double value;      // nearest double
};

const MathConstant kMathConstants[] = {
    {"E", 1, 2.718281828459045},        {"LN10", 4, 2.302585092994046},
    {"LN2", 3, 0.6931471805599453},     {"LOG2E", 5, 1.4426950408889634},
    {"LOG10E", 6, 0.4342944819032518},  {"PI", 2, 3.141592653589793},
    {"SQRT1_2", 7, 0.7071067811865476}, {"SQRT2", 5, 1.4142135623730951},
};

}  // namespace

constinit const JsClassOps js_math_class = Js_DefaultClassOps(JS_CLASS_MATH, MathClassName);

// The last number in a row does not limit the arguments: max and min say 2 but run over as many as
// they are given. The array size is fixed by JS_MATH_METHOD_COUNT, so a row left out would compile
// as a zeroed entry that Js_DefineTable still walks over.
const JsDefinition js_math_methods[JS_MATH_METHOD_COUNT] = {
    {Js_DefineMethod, "abs", 3, MathUnary<::fabs>, kMethod, 1},
    {Js_DefineMethod, "ceil", 4, MathUnary<Ceil>, kMethod, 1},
    {Js_DefineMethod, "floor", 5, MathUnary<::floor>, kMethod, 1},
    {Js_DefineMethod, "max", 3, MathMax, kMethod, 2},
    {Js_DefineMethod, "min", 3, MathMin, kMethod, 2},
    {Js_DefineMethod, "random", 6, MathRandom, kMethod, 0},
    {Js_DefineMethod, "round", 5, MathUnary<Round>, kMethod, 1},
    {Js_DefineMethod, "acos", 4, MathUnary<::acos>, kMethod, 1},
    {Js_DefineMethod, "asin", 4, MathUnary<::asin>, kMethod, 1},
    {Js_DefineMethod, "atan", 4, MathUnary<::atan>, kMethod, 1},
    {Js_DefineMethod, "atan2", 5, MathBinary<::atan2>, kMethod, 2},
    {Js_DefineMethod, "cos", 3, MathUnary<::cos>, kMethod, 1},
    {Js_DefineMethod, "exp", 3, MathUnary<::exp>, kMethod, 1},
    {Js_DefineMethod, "log", 3, MathUnary<::log>, kMethod, 1},
    {Js_DefineMethod, "pow", 3, MathBinary<Pow>, kMethod, 2},
    {Js_DefineMethod, "sin", 3, MathUnary<::sin>, kMethod, 1},
    {Js_DefineMethod, "sqrt", 4, MathUnary<::sqrt>, kMethod, 1},
    {Js_DefineMethod, "tan", 3, MathUnary<::tan>, kMethod, 1},
};

const JsObjectDefinition js_math_object = {Js_DefineObject, Js_NewMathObject};

namespace {

struct DirectForm {
  NativeFunction step;
  JsDirectNative direct;
};

// Every Math function but random, which keeps its call.
const DirectForm kMathDirect[] = {
    {MathUnary<::fabs>, MathUnaryDirect<::fabs>},     {MathUnary<Ceil>, MathUnaryDirect<Ceil>},
    {MathUnary<::floor>, MathUnaryDirect<::floor>},   {MathMax, ExtremeDirect<1>},
    {MathMin, ExtremeDirect<-1>},                     {MathUnary<Round>, MathUnaryDirect<Round>},
    {MathUnary<::acos>, MathUnaryDirect<::acos>},     {MathUnary<::asin>, MathUnaryDirect<::asin>},
    {MathUnary<::atan>, MathUnaryDirect<::atan>},     {MathBinary<::atan2>, MathBinaryDirect<::atan2>},
    {MathUnary<::cos>, MathUnaryDirect<::cos>},       {MathUnary<::exp>, MathUnaryDirect<::exp>},
    {MathUnary<::log>, MathUnaryDirect<::log>},       {MathBinary<Pow>, MathBinaryDirect<Pow>},
    {MathUnary<::sin>, MathUnaryDirect<::sin>},       {MathUnary<::sqrt>, MathUnaryDirect<::sqrt>},
    {MathUnary<::tan>, MathUnaryDirect<::tan>},
};

}  // namespace

// Looks up the native's address rather than a property name, so the answer does not depend on what
// the script calls the function. A new Math function without a row in kMathDirect still works,
// through its framed form.
JsDirectNative Js_MathDirectOf(NativeFunction step) {
  for (const DirectForm& form : kMathDirect) {
    if (form.step == step) return form.direct;
  }
  return nullptr;
}

JsObject Js_NewMathObject(ScriptContext* context, int generation) {
  const JsValue none = Js_Undefined();
  JsObject math = Js_NewBuiltinObject(context, generation, &js_math_class, JS_PROTO_OBJECT, &none);
  if (math == 0) return 0;
  const uint32_t kFixed = JS_ATTR_READ_ONLY | JS_ATTR_DONT_ENUM | JS_ATTR_DONT_DELETE;
  int ok = 1;
  for (const MathConstant& constant : kMathConstants) {
    JsValue value;
    // None of the constants is integral, so they are stored as doubles directly, without
    // normalising.
    Js_MakeNumber(&value, JS_TAG_DOUBLE, constant.value);
    // Once one definition fails, ok short-circuits the remaining ones and the common exit below
    // cleans up.
    ok = ok && Js_DefineProperty(context, math, constant.name, constant.length, &value, kFixed);
  }
  if (ok && (Js_EnvironmentFlags(context->environment) & JS_ENV_VERSION)) {
    // Unlike the constants, this property is enumerable and may be deleted.
    ok = Js_DefineStringProperty(context, math, "version", 7, "1.1.1.1", 7, JS_ATTR_READ_ONLY);
  }
  ok = ok && Js_DefineTable(context, math, js_math_methods, JS_MATH_METHOD_COUNT);
  if (!ok) {
    // The new object arrives locked. A caller that gets 0 has no handle to unlock, so the lock is
    // dropped here; on success it passes to the caller.
    Js_AdjustLock(context->runtime, math, -1);
    return 0;
  }
  return math;
}

int Js_MathInstall(ScriptContext* context, JsObject global) {
  // Answers 1 because leaving Math out is not a failure; 0 would report an aborted script.
  if (Js_EnvironmentFlags(context->environment) & JS_ENV_INTEGER_ONLY) return 1;
  JsValue value = Js_Undefined();
  // The property holds a pointer to the definition instead of an object, so installing does not
  // build Math. The cast only fits the field's type: js_math_object is const and must not be
  // written through it.
  value.tag = JS_TAG_DELAY;
  value.delay = const_cast<JsObjectDefinition*>(&js_math_object);
  return Js_DefineProperty(context, global, "Math", 4, &value, JS_ATTR_DONT_ENUM);
}
