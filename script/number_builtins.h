// The Number class: Number objects, the Number constructor with its
// constants, the six Number.prototype methods, and the fixed, exponential
// and precision number texts they print.
//
// Does not: scan number texts or write the shortest or general form of a
// number (numtext.h), or compute exact decimal expansions: digits come from
// double arithmetic and may differ in the last place from an exact
// conversion.
//
// Text buffers are 64 bytes: any of these texts and its NUL fit.
#pragma once

#include <cstdint>

#include "script/native.h"

enum : int32_t { JS_NUMBER_METHOD_COUNT = 6 };

extern const JsClassOps js_number_class;
extern const JsDefinition js_number_methods[JS_NUMBER_METHOD_COUNT];
extern const JsConstructorDefinition js_number_constructor;

// Number texts into a 64-byte buffer with a NUL; each answers the length.
// Fixed: f (0-20) fraction digits of |x| < 1e21. Exponential: f (0-20)
// fraction digits, or -1 for as many as 16 significant digits need.
// Precision: p (1-21) significant digits in fixed or exponential form.
int32_t Js_FormatFixed(double x, int f, char* buffer);
int32_t Js_FormatExponential(double x, int f, char* buffer);
int32_t Js_FormatPrecision(double x, int p, char* buffer);
// The digits of x >= 0 (x < 1e21) with f fraction digits; answers the count
// and the count of integer digits in *out_point.
int Js_GenerateFixedDigits(double x, int f, uint8_t* digits, int* out_point);

// A new Number object holding ToNumber of the value; locked, or 0 after
// aborting. Js_InitNumberObject makes an existing object one.
JsObject Js_NewNumberObject(ScriptContext* context, const JsValue* value);
void Js_InitNumberObject(ScriptContext* context, JsObject object, const JsValue* value);
JsObject Js_WrapNumber(ScriptContext* context, int generation, const JsValue* value);

// The registry's hooks: Number.prototype (a Number object of +0), the
// constructor's constants, and the global "Number" as a delay value.
JsObject Js_NumberProtoInit(ScriptContext* context, int generation);
int Js_NumberStatics(ScriptContext* context, JsObject constructor);
int Js_NumberInstall(ScriptContext* context, JsObject global);  // 1, or 0 (aborted)
