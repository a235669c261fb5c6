// The Date class: Date objects, the Date constructor with Date.parse and
// Date.UTC, and the 44 Date.prototype methods.
//
// Does not: do calendar arithmetic or write date texts itself (date.h), or
// call an environment's user word as a date-text hook (that word belongs to
// the host). Bad arguments never throw: they make the date invalid (NaN).
//
// A Date object's internal value is {tag JS_DATE_VALUE_TAG, days,
// milliseconds} for a valid date, NaN for an invalid one.
#pragma once

#include <cstdint>

#include "base/time.h"
#include "script/native.h"

enum : int32_t {
  JS_CLASS_DATE = 3,
  JS_DATE_STATIC_COUNT = 2,
  JS_DATE_METHOD_COUNT = 44,
};
enum : uint32_t { JS_DATE_VALUE_TAG = 1023 };

extern const JsClassOps js_date_class;
extern const JsDefinition js_date_statics[JS_DATE_STATIC_COUNT];
extern const JsDefinition js_date_methods[JS_DATE_METHOD_COUNT];
extern const JsConstructorDefinition js_date_constructor;

int Js_IsDateObject(ScriptRuntime* runtime, JsObject object);
// The frameless form of a Date method or of Date.UTC (JsDirectNative), or 0.
JsDirectNative Js_DateDirectOf(NativeFunction step);
// The date of a Date object; answers the valid flag (0 for an invalid date).
int Js_GetDateValue(ScriptRuntime* runtime, JsObject object, TimeValue* out);
// A new Date object; locked once, or 0 after aborting the script.
JsObject Js_NewDateObject(ScriptContext* context, int valid, const TimeValue* value);

// The registry's hooks: Date.prototype (an invalid date), the constructor's
// statics, and the global "Date" as a delay value.
JsObject Js_DateProtoInit(ScriptContext* context, int generation);
int Js_DateStatics(ScriptContext* context, JsObject constructor);
int Js_DateInstall(ScriptContext* context, JsObject global);  // 1, or 0 (aborted)
