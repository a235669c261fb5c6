// Host constructors and the small conversions page-facing natives share:
// the Image and Option constructors, the DOM node-type constants of the Node
// constructor, and an argument read as a 32-bit integer.
#pragma once

#include <cstdint>

#include "script/native.h"

// Argument `index` converted to a number and then to a 32-bit integer
// (ToInt32) into *out. 1 done; 0 when the conversion did not finish: an
// object argument's default-value call was started (the native is entered
// again), or the script was ended or an exception raised. Call only for an
// argument that is present.
int Bind_ArgToInt(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out);
