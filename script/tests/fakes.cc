// Stand-ins for the services the script engine's tests need from modules
// that have not joined the build: the base runtime's clock and charset
// comparison, the compiled-code module and the interpreter's call entries.
// Test use only.
#include "script/tests/fakes.h"

#include "base/bytes.h"
#include "script/runtime.h"

TimeValue g_fake_now = {20000, 1234};
int g_fake_clock_fails = 0;

int32_t Fake_AtomCount(StrAtom atom) {
  return static_cast<const StrAtomBlock*>(*atom)->ref_count;
}

int Time_Now(TimeValue* out) {
  if (g_fake_clock_fails) {
    *out = TimeValue{0, 0};
    return 0;
  }
  *out = g_fake_now;
  return 1;
}

int Cs_CompareText(const void* a, int32_t a_length, int, const void* b, int32_t b_length, int,
                   int32_t* out_matched, int) {
  int32_t n = a_length < b_length ? a_length : b_length;
  int result = Mem_Compare(a, b, n);
  if (out_matched != nullptr) *out_matched = n;
  if (result != 0) return result;
  return a_length < b_length ? -1 : a_length > b_length ? 1 : 0;
}

// Compiled code: {reference count, kind, parameter count}.
MemHandle Fake_NewCode(int32_t kind, int32_t params) {
  MemHandle code = Mem_NewHandle(3 * sizeof(int32_t));
  int32_t* fields = static_cast<int32_t*>(*code);
  fields[0] = 1;
  fields[1] = kind;
  fields[2] = params;
  return code;
}

int32_t Js_AdjustCodeRef(MemHandle code, int32_t delta) {
  int32_t count = static_cast<int32_t*>(*code)[0] += delta;
  if (count <= 0) Mem_FreeHandle(code);
  return count;
}
int32_t Js_CodeKind(MemHandle code) {
  return static_cast<int32_t*>(*code)[1];
}
int32_t Js_CodeParamCount(MemHandle code) {
  return static_cast<int32_t*>(*code)[2];
}

// Calls: record what was asked.
FakeCall g_last_call;

int Js_ScriptFunctionCall(ScriptContext* context, JsObject self, JsObject function, JsValueStack*) {
  g_last_call = FakeCall{context->next_frame_kind, self, function, ++g_last_call.count};
  return 1;
}
int Js_ScriptFunctionConstruct(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack*) {
  g_last_call = FakeCall{context->next_frame_kind, self, function, ++g_last_call.count};
  return 1;
}
int Js_NativeFunctionCall(ScriptContext* context, JsObject self, JsObject function,
                          JsValueStack* arguments) {
  return Js_ScriptFunctionCall(context, self, function, arguments);
}
int Js_NativeFunctionConstruct(ScriptContext* context, JsObject self, JsObject function,
                               JsValueStack* arguments) {
  return Js_ScriptFunctionConstruct(context, self, function, arguments);
}

// The check build runs every script test with a collection before each
// object creation, so that a test or an engine path that keeps an object
// without a lock or a reference fails there.
#ifdef LARK_CHECKED
namespace {
const int g_stress_on = (Js_SetCollectStress(1), 1);
}  // namespace
#endif
