// Host constructors and the small conversions page-facing natives share:
// the Image and Option constructors, the DOM node-type constants of the Node
// constructor (and the get and has operations of constructor objects that
// answer them), and an argument read as a 32-bit integer.
//
// Does not: make the host objects themselves (bindings/wrappers.h
// Bind_NewHostObject and the Bind_Wrap* family do), or run timers.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "bindings/dom_constants.names.h"
#include "script/native.h"

// Argument `index` converted to a number and then to a 32-bit integer
// (ToInt32) into *out. 1 done; 0 when the conversion did not finish: an
// object argument's default-value call was started (the native is entered
// again), or the script was ended or an exception raised. Call only for an
// argument that is present.
int Bind_ArgToInt(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out);

// ---- DOM constants ----

// The constant of that name (case-sensitive), or null. Its record names the
// HostKind of the one constructor that carries it and its value.
const DomConstantRecord* Bind_FindDomConstant(const char* name, int32_t length);

// The get and has operations of constructor objects (class 14): the
// object's own script properties first, then a constant whose kind is the
// constructor's. Get: 1 with *out set when found, else 0. Has: 1 or 0.
int Bind_ConstructorGet(ScriptContext* context, JsObject object, StrAtom name, JsValue* out);
int Bind_ConstructorHas(ScriptContext* context, JsObject object, StrAtom name);

// ---- Image and Option ----

// new Image(width, height): a new "img" element of the calling script's
// document, outside the tree, with "width" and "height" attributes set from
// the arguments given (each ToInt32, written in decimal). Returns its node
// object; lack of memory ends the script.
int32_t Bind_ImageConstructor(ScriptContext* context, JsObject self, JsObject function,
                              JsValueStack* arguments);
// new Option(text, value, defaultSelected, selected): a new "option" element
// of the calling script's document, outside the tree, that is already an
// option control (its own form control record) with the text, value and
// selection given. The text is required: without it the call fails.
int32_t Bind_OptionConstructor(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments);

// The window's "Image" and "Option" function objects of the calling
// environment's table, made on first read and then the same object for
// every read (a lock held by the table). 1 with *out set, or 0 (the script
// was ended).
int Bind_WrapImageConstructor(ScriptContext* context, JsValue* out);
int Bind_WrapOptionConstructor(ScriptContext* context, JsValue* out);
