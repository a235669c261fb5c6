#include "bindings/host_constructors.h"

#include "script/number.h"
#include "script/runtime.h"

int Bind_ArgToInt(ScriptContext* context, JsValueStack* arguments, int32_t index, int32_t* out) {
  JsValue number;
  if (!Js_GetArgNumber(context, arguments, index, &number)) return 0;
  *out = Js_ToInt32(&number, context->environment);
  return 1;
}
