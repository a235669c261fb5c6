// Date objects and the Date methods over the date arithmetic.
#include "script/date_builtins.h"

#include <cmath>

#include "script/builtins.h"
#include "script/date.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/runtime.h"

namespace {

// Connects script calls to the date arithmetic: a native method takes the date out of `this`,
// works on a TimeValue plus valid flag, and hands back a number, a text or a Date object. A
// validity result of -1 means `this` was no Date, 0 an invalid date and 1 a valid one. Methods
// that convert arguments can stop early and be run again, so they change the object only after the
// last conversion. Many methods also have a direct form, which shares the field and setter code
// but declines anything needing a conversion or an error. The tables at the end bind script names
// to these functions, and Js_DateDirectOf pairs the two forms by function address.
JsValue DateValue(int valid, const TimeValue* t) {
  if (!valid) return Js_Tagged(JS_TAG_NAN);
  JsValue v = Js_Undefined();
  v.tag = JS_DATE_VALUE_TAG;
  v.word = t->days;
  v.operands[0] = t->milliseconds;
  return v;
}

// Any tag but the date tag counts as an invalid date. `out` is then left unwritten, so callers
// must look at the answer before they use the fields.
int ReadDateValue(const JsValue& v, TimeValue* out) {
  if (v.tag != JS_DATE_VALUE_TAG) return 0;
  *out = TimeValue{v.word, v.operands[0]};
  return 1;
}

// The date of `this`, or -1 after the TypeError of a non-Date this.
int ThisDate(ScriptContext* context, JsObject self, TimeValue* out) {
  JsValue v;
  // The three answers must stay apart: on -1 the caller returns at once without setting a result,
  // while 0 goes on and produces NaN.
  if (!Js_ThisClassValue(context, self, JS_CLASS_DATE, &v)) return -1;
  return ReadDateValue(v, out);
}

// A clock that cannot be read and a clock outside the valid range both answer 0, so `new Date()`
// then yields an invalid date instead of an error.
int Now(ScriptContext* context, TimeValue* out) {
  return Js_ClockNow(&context->runtime->clock, out) && Js_DateInRange(out);
}

void ReturnNumberForm(ScriptContext* context, int valid, const TimeValue* t) {
  JsValue v;
  Js_TimeValueToNumber(&v, valid, t, context->environment);
  Js_SetResult(context, &v);
}

void ReturnText(ScriptContext* context, int valid, const TimeValue* t, int32_t layout) {
  ScriptString s = Js_DateToText(valid, t, layout, context->environment);
  // A null text means memory ran out. The script is aborted here, so callers need no check of
  // their own.
  if (!s) {
    Js_AbortScript(context);
    return;
  }
  Js_ReturnString(context, s);
}

// Arguments 0 .. n-1 as doubles; 0 when a conversion was started.
int ArgNumbers(ScriptContext* context, JsValueStack* w, int32_t n, double* out) {
  for (int32_t i = 0; i < n; i++) {
    JsValue number;
    // Once a conversion is started the caller must return, and the method is later run again from
    // its top. Everything before this call therefore has to be repeatable.
    if (!Js_GetArgNumber(context, w, i, &number)) return 0;
    out[i] = Js_ValueDouble(&number);
  }
  return 1;
}

// The day is 1 because days count from 1, while months count from 0. The year 0 in front is used
// only by Date.UTC without arguments; the other users supply at least a year.
constexpr double kEpochDefaults[7] = {0, 0, 1, 0, 0, 0, 0};

int32_t DateConstruct(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  TimeValue t = {0, 0};
  // Called without `new`, Date ignores its arguments and answers the current time as text, not an
  // object.
  if (context->frame.kind != JS_FRAME_CONSTRUCT) {
    ReturnText(context, Now(context, &t), &t, JS_DATE_TEXT_FULL);
    return 0;
  }
  int valid;
  if (w->count == 0) {
    valid = Now(context, &t);
  } else if (w->count == 1) {
    // The argument must be primitive before its type is looked at: an object may turn into either
    // a string to parse or a number of milliseconds.
    if (!Js_ConvertArgToPrimitive(context, w, 0, 0)) return 0;
    JsValue arg;
    Js_CopyArg(w, 0, &arg);
    // Strings come under two tags, and both must go to the parser; with one left out, such a text
    // would be converted as a number.
    if (arg.tag == JS_TAG_STRING || arg.tag == JS_TAG_STRING_VIEW) {
      ScriptString text = Js_GetArgString(context, w, 0);  // borrowed from the slot
      if (!text) return 0;
      valid =
          Time_Parse(Js_StringText(text), Js_StringLength(text), TIME_PARSE_TWO_DIGIT_1900, &t) &&
          Js_DateInRange(&t);
    } else {
      double number[1];
      if (!ArgNumbers(context, w, 1, number)) return 0;
      valid = Js_NumberToTimeValue(number[0], &t);
    }
  } else {
    double values[7];
    // Arguments past the seventh are neither converted nor used. `new Date(99, 0)` gives n = 2:
    // the year rule makes 99 into 1999, the day comes from the defaults, and the result is 1
    // January 1999, midnight local time.
    int32_t n = w->count < 7 ? w->count : 7;
    if (!ArgNumbers(context, w, n, values)) return 0;
    valid = Js_MakeDate(values, n, JS_DATE_YEAR, kEpochDefaults, JS_DATE_YEAR_RULE, &t);
  }
  const JsValue value = DateValue(valid, &t);
  // The object becomes a Date only here, after the last point where the constructor can stop for a
  // conversion, so a run that is cut short leaves it untouched.
  Js_SetClassOps(context->runtime, self, &js_date_class);
  Js_SetInternalValue(context->runtime, self, &value);
  Js_ReturnObject(context, self);
  return 0;
}

int32_t DateParse(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  // A missing argument is parsed as the nine-character text "undefined", just as if the script had
  // passed undefined.
  ScriptString text = Js_GetArgStringOrUndefined(context, w, 0, "undefined", 9);
  if (!text) return 0;
  TimeValue t;
  int valid =
      Time_Parse(Js_StringText(text), Js_StringLength(text), TIME_PARSE_TWO_DIGIT_1900, &t) &&
      Js_DateInRange(&t);
  // When parsing fails, t may hold nothing useful. That does no harm because the valid flag 0
  // alone decides that the answer is NaN.
  ReturnNumberForm(context, valid, &t);
  return 0;
}

// Takes the components as UTC and returns the time value, not a Date. Date.UTC(70, 0) has n = 2,
// the year becomes 1970 and the day defaults to 1, which gives 0.
int32_t DateUtc(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  double values[7];
  int32_t n = w->count < 7 ? w->count : 7;
  if (!ArgNumbers(context, w, n, values)) return 0;
  TimeValue t;
  int valid =
      Js_MakeDate(values, n, JS_DATE_YEAR, kEpochDefaults, JS_DATE_UTC | JS_DATE_YEAR_RULE, &t);
  ReturnNumberForm(context, valid, &t);
  return 0;
}

// The layout is a template parameter because a table row holds only a plain function pointer; each
// layout gets a function of its own.
template <int32_t Layout>
int32_t DateText(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  TimeValue t;
  int valid = ThisDate(context, self, &t);
  if (valid >= 0) ReturnText(context, valid, &t, Layout);
  return 0;
}

// Serves both valueOf and getTime, so the two cannot drift apart.
int32_t DateValueOf(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  TimeValue t;
  int valid = ThisDate(context, self, &t);
  if (valid >= 0) ReturnNumberForm(context, valid, &t);
  return 0;
}

// Getter fields.
enum : int { kYear, kMonth, kDay, kWeekday, kHours, kMinutes, kSeconds, kMilliseconds, kOldYear };

template <int Field, int Utc>
int32_t FieldOf(const TimeValue* t) {
  TimeFields f;
  if (Utc)
    Time_ToFields(t, &f);
  else
    Time_ToLocalFields(t, &f);
  // The order must match the getter enum, since Field is the index. The last entry is for getYear:
  // the year 2024 gives 124.
  const int32_t values[] = {f.year,   f.month,  f.day,         f.weekday,    f.hour,
                            f.minute, f.second, f.millisecond, f.year - 1900};
  return values[Field];
}

template <int Field, int Utc>
int32_t DateGet(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  TimeValue t;
  int valid = ThisDate(context, self, &t);
  if (valid < 0) return 0;
  // An invalid date has no fields, so NaN is returned before FieldOf could read the unset t.
  if (!valid) {
    const JsValue nan = Js_Tagged(JS_TAG_NAN);
    Js_SetResult(context, &nan);
    return 0;
  }
  Js_ReturnInteger(context, FieldOf<Field, Utc>(&t));
  return 0;
}

int32_t DateGetTimezoneOffset(ScriptContext* context, JsObject self, JsObject, JsValueStack*) {
  TimeValue t;
  int valid = ThisDate(context, self, &t);
  if (valid < 0) return 0;
  if (!valid) {
    const JsValue nan = Js_Tagged(JS_TAG_NAN);
    Js_SetResult(context, &nan);
    return 0;
  }
  // The sign is UTC minus local time: a zone one hour ahead of UTC answers -60. The offset is
  // taken at this date, so one zone can give different answers in summer and winter.
  Js_ReturnInteger(context, Js_DateZoneOffset(&t));
  return 0;
}

// Shared end of the setters: the object gets the new value, and the script gets the same value in
// number form. An invalid result overwrites the old date with NaN.
void Store(ScriptContext* context, JsObject self, int valid, const TimeValue* t) {
  const JsValue value = DateValue(valid, t);
  Js_SetInternalValue(context->runtime, self, &value);
  ReturnNumberForm(context, valid, t);
}

int32_t DateSetTime(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  TimeValue t;
  // Only the check that `this` is a Date matters here; the old value is replaced, so an invalid
  // date can be made valid again.
  if (ThisDate(context, self, &t) < 0) return 0;
  // Without arguments the NaN stays in place and setTime() makes the date invalid.
  double number[1] = {NAN};
  if (w->count > 0 && !ArgNumbers(context, w, 1, number)) return 0;
  int valid = Js_NumberToTimeValue(number[0], &t);
  Store(context, self, valid, &t);
  return 0;
}

// A setter from component First on, keeping at most MaxArgs arguments;
// Flags: JS_DATE_UTC, JS_DATE_YEAR_RULE (setYear).
// The arguments a setter from component First on keeps, of `count`.
constexpr int32_t SetterArgs(int32_t first, int32_t max_args, int32_t count) {
  // The second bound keeps First + n within the seven components. For setMinutes, First is 4 and
  // max_args 7, so the limit is 7 - 4 = 3 and a call with five arguments keeps three. For
  // setMonth, max_args 2 is the smaller bound.
  const int32_t limit = max_args < 7 - first ? max_args : 7 - first;
  return count < limit ? count : limit;
}

// The date `t` (valid or not) with its components from First on set to the
// n values; answers the valid flag.
template <int32_t First, uint32_t Flags>
int SetComponents(int valid, const double* values, int32_t n, TimeValue* t) {
  // A setter called without arguments makes the date invalid rather than leaving it as it was.
  if (n == 0) return 0;
  if (valid) {
    double defaults[7];
    // The old fields are read in the same zone in which the new ones are given; mixing local and
    // UTC would shift the untouched components. All are copied to `defaults` before Js_MakeDate
    // overwrites t. For example, setMonth(1) on 31 January 2023 builds 31 February, which carries
    // over to 3 March.
    Js_DateDefaults(t, Flags & JS_DATE_UTC, defaults);
    return Js_MakeDate(values, n, First, defaults, Flags, t);
  }
  // Only a year can revive an invalid date: setFullYear(2020) gives 1 January 2020 at midnight.
  // With any other component there is no year to build on, so the date stays invalid.
  return First == JS_DATE_YEAR ? Js_MakeDate(values, n, First, kEpochDefaults, Flags, t) : 0;
}

template <int32_t First, int32_t MaxArgs, uint32_t Flags>
int32_t DateSet(ScriptContext* context, JsObject self, JsObject, JsValueStack* w) {
  TimeValue t;
  int valid = ThisDate(context, self, &t);
  if (valid < 0) return 0;
  const int32_t n = SetterArgs(First, MaxArgs, w->count);
  double values[7];
  // Getting past this line means that no conversion was started in this run, so the date read
  // above is still the object's current one.
  if (!ArgNumbers(context, w, n, values)) return 0;
  valid = SetComponents<First, Flags>(valid, values, n, &t);
  Store(context, self, valid, &t);
  return 0;
}

// The frameless forms (JsDirectNative): a Date `this` (any other throws,
// which the call does) and arguments that are numbers already.

// The date of `this`, as ThisDate; -1 when `this` is no Date.
int DirectThisDate(ScriptContext* context, const JsValue* self, TimeValue* out) {
  // The class is looked up here instead of through Js_ThisClassValue because a direct form must
  // not throw; the tag test comes first since only an object has a class table.
  const JsClassOps* ops =
      self->tag == JS_TAG_OBJECT ? Js_GetClassOps(context->runtime, self->word) : nullptr;
  if (ops == nullptr || ops->class_number != JS_CLASS_DATE) return -1;
  JsValue v;
  Js_GetInternalValue(context->runtime, self->word, &v);
  return ReadDateValue(v, out);
}

int DirectNumbers(const JsValue* arguments, int32_t n, double* out) {
  for (int32_t i = 0; i < n; ++i) {
    // A value that is not a number yet ends the direct form. Entries of `out` already written are
    // simply dropped by the caller.
    if (!Js_IsNumber(&arguments[i])) return 0;
    out[i] = Js_ValueDouble(&arguments[i]);
  }
  return 1;
}

template <int Field, int Utc>
int DateGetDirect(ScriptContext* context, const JsValue* self, const JsValue*, int32_t,
                  JsValue* out) {
  TimeValue t;
  const int valid = DirectThisDate(context, self, &t);
  // Answer 0 means "not handled", with `out` unwritten, and the ordinary method has to do the
  // work. An invalid date is handled: it answers 1 with NaN.
  if (valid < 0) return 0;
  *out = valid ? Js_Int(FieldOf<Field, Utc>(&t)) : Js_Tagged(JS_TAG_NAN);
  return 1;
}

int DateValueOfDirect(ScriptContext* context, const JsValue* self, const JsValue*, int32_t,
                      JsValue* out) {
  TimeValue t;
  const int valid = DirectThisDate(context, self, &t);
  if (valid < 0) return 0;
  Js_TimeValueToNumber(out, valid, &t, context->environment);
  return 1;
}

template <int32_t First, int32_t MaxArgs, uint32_t Flags>
int DateSetDirect(ScriptContext* context, const JsValue* self, const JsValue* arguments, int32_t count,
                  JsValue* out) {
  TimeValue t;
  int valid = DirectThisDate(context, self, &t);
  if (valid < 0) return 0;
  const int32_t n = SetterArgs(First, MaxArgs, count);
  double values[7];
  // All refusals come before the object is changed, so the ordinary method can start afresh after
  // a 0. Only the n kept arguments are tested: setDate(5, "x") still passes, as n is 1.
  if (!DirectNumbers(arguments, n, values)) return 0;
  valid = SetComponents<First, Flags>(valid, values, n, &t);
  const JsValue value = DateValue(valid, &t);
  Js_SetInternalValue(context->runtime, self->word, &value);
  Js_TimeValueToNumber(out, valid, &t, context->environment);
  return 1;
}

// `this` is not looked at, since Date.UTC does not depend on it. The flags and defaults must equal
// those of DateUtc, or the two forms would give different results.
int DateUtcDirect(ScriptContext* context, const JsValue*, const JsValue* arguments, int32_t count,
                  JsValue* out) {
  double values[7];
  const int32_t n = count < 7 ? count : 7;
  if (!DirectNumbers(arguments, n, values)) return 0;
  TimeValue t;
  const int valid =
      Js_MakeDate(values, n, JS_DATE_YEAR, kEpochDefaults, JS_DATE_UTC | JS_DATE_YEAR_RULE, &t);
  Js_TimeValueToNumber(out, valid, &t, context->environment);
  return 1;
}

// A conversion without a preference (hint 0) is run with hint 1 for Date objects; other hints pass
// unchanged. ECMAScript likewise gives Date a rule of its own here, favouring text over a number.
int DateDefaultValue(ScriptContext* context, JsObject object, int hint, int attempt) {
  return Js_DefaultValue(context, object, hint == 0 ? 1 : hint, attempt);
}

const char* DateClassName(ScriptRuntime*, JsObject) {
  return "Date";
}

// Starts from the default class table and replaces the one entry in which dates differ. Being
// constexpr, it lets js_date_class be filled in at compile time.
constexpr JsClassOps DateClassOps() {
  JsClassOps ops = Js_DefaultClassOps(JS_CLASS_DATE, DateClassName);
  ops.default_value = DateDefaultValue;
  return ops;
}

constexpr uint32_t kMethod = JS_ATTR_DONT_ENUM;
constexpr uint32_t kFullOnly = JS_ATTR_DONT_ENUM | JS_ATTR_PROFILE_1;
constexpr uint32_t kOld = JS_ATTR_DONT_ENUM | JS_ATTR_PROFILE_2;
constexpr uint32_t kUtc = JS_DATE_UTC;

}  // namespace

// Js_IsDateObject compares the address of this table, so every Date must point to this one object
// and never to a copy.
constinit const JsClassOps js_date_class = DateClassOps();

// The number after each name is its length and must be kept in step by hand. The last number is
// the argument count, 7 for UTC as in ECMAScript.
const JsDefinition js_date_statics[JS_DATE_STATIC_COUNT] = {
    {Js_DefineMethod, "parse", 5, DateParse, kFullOnly, 1},
    {Js_DefineMethod, "UTC", 3, DateUtc, kFullOnly, 7},
};

// The setters with a limit of 7 rely on SetterArgs to cut it down: setHours starts at component 3
// and keeps 4, the count in its last column. A row added here needs JS_DATE_METHOD_COUNT raised
// too; too high a count would leave empty rows at the end.
const JsDefinition js_date_methods[JS_DATE_METHOD_COUNT] = {
    {Js_DefineMethod, "toString", 8, DateText<JS_DATE_TEXT_FULL>, kMethod, 0},
    {Js_DefineMethod, "toDateString", 12, DateText<JS_DATE_TEXT_DATE>, kMethod, 0},
    {Js_DefineMethod, "toTimeString", 12, DateText<JS_DATE_TEXT_TIME>, kMethod, 0},
    {Js_DefineMethod, "toLocaleString", 14, DateText<JS_DATE_TEXT_LOCALE>, kMethod, 0},
    {Js_DefineMethod, "toLocaleDateString", 18, DateText<JS_DATE_TEXT_LOCALE_DATE>, kMethod, 0},
    {Js_DefineMethod, "toLocaleTimeString", 18, DateText<JS_DATE_TEXT_LOCALE_TIME>, kMethod, 0},
    {Js_DefineMethod, "toUTCString", 11, DateText<JS_DATE_TEXT_UTC>, kMethod, 0},
    {Js_DefineMethod, "valueOf", 7, DateValueOf, kMethod, 0},
    {Js_DefineMethod, "toGMTString", 11, DateText<JS_DATE_TEXT_UTC>, kOld, 0},
    {Js_DefineMethod, "getTime", 7, DateValueOf, kFullOnly, 0},
    {Js_DefineMethod, "getYear", 7, DateGet<kOldYear, 0>, kOld, 0},
    {Js_DefineMethod, "getFullYear", 11, DateGet<kYear, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCFullYear", 14, DateGet<kYear, 1>, kMethod, 0},
    {Js_DefineMethod, "getMonth", 8, DateGet<kMonth, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCMonth", 11, DateGet<kMonth, 1>, kMethod, 0},
    {Js_DefineMethod, "getDate", 7, DateGet<kDay, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCDate", 10, DateGet<kDay, 1>, kMethod, 0},
    {Js_DefineMethod, "getDay", 6, DateGet<kWeekday, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCDay", 9, DateGet<kWeekday, 1>, kMethod, 0},
    {Js_DefineMethod, "getHours", 8, DateGet<kHours, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCHours", 11, DateGet<kHours, 1>, kMethod, 0},
    {Js_DefineMethod, "getMinutes", 10, DateGet<kMinutes, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCMinutes", 13, DateGet<kMinutes, 1>, kMethod, 0},
    {Js_DefineMethod, "getSeconds", 10, DateGet<kSeconds, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCSeconds", 13, DateGet<kSeconds, 1>, kMethod, 0},
    {Js_DefineMethod, "getMilliseconds", 15, DateGet<kMilliseconds, 0>, kMethod, 0},
    {Js_DefineMethod, "getUTCMilliseconds", 18, DateGet<kMilliseconds, 1>, kMethod, 0},
    {Js_DefineMethod, "getTimezoneOffset", 17, DateGetTimezoneOffset, kMethod, 0},
    {Js_DefineMethod, "setTime", 7, DateSetTime, kFullOnly, 1},
    {Js_DefineMethod, "setYear", 7, DateSet<JS_DATE_YEAR, 1, JS_DATE_YEAR_RULE>, kOld, 1},
    {Js_DefineMethod, "setFullYear", 11, DateSet<JS_DATE_YEAR, 3, 0>, kMethod, 3},
    {Js_DefineMethod, "setUTCFullYear", 14, DateSet<JS_DATE_YEAR, 3, kUtc>, kMethod, 3},
    {Js_DefineMethod, "setMinutes", 10, DateSet<JS_DATE_MINUTES, 7, 0>, kMethod, 3},
    {Js_DefineMethod, "setUTCMinutes", 13, DateSet<JS_DATE_MINUTES, 7, kUtc>, kMethod, 3},
    {Js_DefineMethod, "setMonth", 8, DateSet<JS_DATE_MONTH, 2, 0>, kMethod, 2},
    {Js_DefineMethod, "setUTCMonth", 11, DateSet<JS_DATE_MONTH, 2, kUtc>, kMethod, 2},
    {Js_DefineMethod, "setSeconds", 10, DateSet<JS_DATE_SECONDS, 7, 0>, kMethod, 2},
    {Js_DefineMethod, "setUTCSeconds", 13, DateSet<JS_DATE_SECONDS, 7, kUtc>, kMethod, 2},
    {Js_DefineMethod, "setDate", 7, DateSet<JS_DATE_DAY, 1, 0>, kMethod, 1},
    {Js_DefineMethod, "setUTCDate", 10, DateSet<JS_DATE_DAY, 1, kUtc>, kMethod, 1},
    {Js_DefineMethod, "setMilliseconds", 15, DateSet<JS_DATE_MILLISECONDS, 7, 0>, kMethod, 1},
    {Js_DefineMethod, "setUTCMilliseconds", 18, DateSet<JS_DATE_MILLISECONDS, 7, kUtc>, kMethod, 1},
    {Js_DefineMethod, "setHours", 8, DateSet<JS_DATE_HOURS, 7, 0>, kMethod, 4},
    {Js_DefineMethod, "setUTCHours", 11, DateSet<JS_DATE_HOURS, 7, kUtc>, kMethod, 4},
};

const JsConstructorDefinition js_date_constructor = {
    {Js_DefineConstructor, "Date", 4, DateConstruct, kMethod, 7},
    Js_DateStatics,
    {Js_DefinePrototype, Js_DateProtoInit},
};

namespace {

// `step` is the search key and `direct` the answer; both must be built from the same template
// arguments to behave alike.
struct DirectForm {
  NativeFunction step;
  JsDirectNative direct;
};

#define JS_DATE_GET_FORMS(field)                                   \
  {DateGet<field, 0>, DateGetDirect<field, 0>}, {DateGet<field, 1>, DateGetDirect<field, 1>}
// max_args must repeat the number used in js_date_methods. Another number would name a different
// DateSet function, whose address no method has, and the direct form would never be found.
#define JS_DATE_SET_FORMS(first, max_args)                                          \
  {DateSet<first, max_args, 0>, DateSetDirect<first, max_args, 0>},                 \
      {DateSet<first, max_args, kUtc>, DateSetDirect<first, max_args, kUtc>}

// The field getters and setters, the time value and Date.UTC: the methods
// a loop over dates calls most.
const DirectForm kDateDirect[] = {
    {DateValueOf, DateValueOfDirect},
    {DateUtc, DateUtcDirect},
    JS_DATE_GET_FORMS(kYear),
    JS_DATE_GET_FORMS(kMonth),
    JS_DATE_GET_FORMS(kDay),
    JS_DATE_GET_FORMS(kWeekday),
    JS_DATE_GET_FORMS(kHours),
    JS_DATE_GET_FORMS(kMinutes),
    JS_DATE_GET_FORMS(kSeconds),
    JS_DATE_GET_FORMS(kMilliseconds),
    {DateGet<kOldYear, 0>, DateGetDirect<kOldYear, 0>},
    JS_DATE_SET_FORMS(JS_DATE_YEAR, 3),
    JS_DATE_SET_FORMS(JS_DATE_MINUTES, 7),
    JS_DATE_SET_FORMS(JS_DATE_MONTH, 2),
    JS_DATE_SET_FORMS(JS_DATE_SECONDS, 7),
    JS_DATE_SET_FORMS(JS_DATE_DAY, 1),
    JS_DATE_SET_FORMS(JS_DATE_MILLISECONDS, 7),
    JS_DATE_SET_FORMS(JS_DATE_HOURS, 7),
};

#undef JS_DATE_GET_FORMS
#undef JS_DATE_SET_FORMS

}  // namespace

JsDirectNative Js_DateDirectOf(NativeFunction step) {
  for (const DirectForm& form : kDateDirect) {
    // Methods without a direct form, such as setTime, setYear and the text methods, fall through
    // to null.
    if (form.step == step) return form.direct;
  }
  return nullptr;
}

int Js_IsDateObject(ScriptRuntime* runtime, JsObject object) {
  return Js_GetClassOps(runtime, object) == &js_date_class;
}

// The class is not checked: 0 comes back for an invalid date and also for an object whose internal
// value is no date. Callers that need to tell them apart ask Js_IsDateObject first.
int Js_GetDateValue(ScriptRuntime* runtime, JsObject object, TimeValue* out) {
  JsValue v;
  Js_GetInternalValue(runtime, object, &v);
  return ReadDateValue(v, out);
}

JsObject Js_NewDateObject(ScriptContext* context, int valid, const TimeValue* value) {
  const JsValue v = DateValue(valid, value);
  return Js_NewBuiltinObject(context, JS_GEN_YOUNG, &js_date_class, JS_PROTO_DATE, &v);
}

JsObject Js_DateProtoInit(ScriptContext* context, int generation) {
  // The prototype is itself a Date, an invalid one, so calling a getter on Date.prototype answers
  // NaN instead of throwing.
  const JsValue nan = Js_Tagged(JS_TAG_NAN);
  JsObject prototype =
      Js_NewBuiltinObject(context, generation, &js_date_class, JS_PROTO_OBJECT, &nan);
  if (prototype == 0) return 0;
  if (!Js_DefineTable(context, prototype, js_date_methods, JS_DATE_METHOD_COUNT)) {
    // Gives back the lock that came with the new object, so that a half-filled prototype is not
    // kept alive.
    Js_AdjustLock(context->runtime, prototype, -1);
    return 0;
  }
  return prototype;
}

int Js_DateStatics(ScriptContext* context, JsObject constructor) {
  return Js_DefineTable(context, constructor, js_date_statics, JS_DATE_STATIC_COUNT);
}

int Js_DateInstall(ScriptContext* context, JsObject global) {
  return Js_DefineDelayed(context, global, &js_date_constructor.entry);
}
