// Runs arbitrary bytecode: every three input bytes make one instruction
// (opcode, operand a, operands b and c) over a small set of names, strings
// and one nested function, run in short slices under a clock that advances
// on every read. Nothing may crash, and once the runtime is gone every page
// it took must be back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "script/code.h"
#include "script/interp.h"
#include "script/jsstring.h"
#include "script/native.h"
#include "script/opcodes.h"
#include "script/runtime.h"
#include "script/tests/fakes.h"

namespace {

const char* const kNames[] = {"a", "b", "o", "f", "arguments", "n", "length", "x"};
const char* const kTexts[] = {"", "a", "x", "12"};

// n(...): reads every argument as a number (objects convert through calls).
int32_t Numbers(ScriptContext* context, JsObject, JsObject, JsValueStack* w) {
  for (int32_t i = 0; i < w->count; ++i) {
    if (!Js_GetArgNumber(context, w, i, nullptr)) return 0;
  }
  Js_ReturnInteger(context, w->count);
  return 0;
}

JsInstruction Make(const uint8_t* bytes, int32_t count) {
  JsInstruction i = Js_Undefined();
  i.tag = bytes[0] % 131u;
  i.word = static_cast<int8_t>(bytes[1]);
  i.operands[0] = bytes[2] & 3;
  i.operands[1] = bytes[2] >> 7;
  switch (i.tag) {
    case JSOP_DOUBLE:
      i.number = bytes[1] / 7.0;
      break;
    case JSOP_STRING:
      i.string = Js_NewStringFromCString(kTexts[bytes[1] % 4]);
      i.word = i.string != nullptr ? Js_StringLength(i.string) : 0;
      if (i.string == nullptr) i.tag = JSOP_UNDEFINED;
      break;
    case JSOP_STRING_REF:
    case JSOP_OBJECT:
      i.tag = JSOP_NULL;
      break;
    case JSOP_DOTID:
    case JSOP_ID:
    case JSOP_LEFTID:
    case JSOP_CATCH:
    case JSOP_VAR:
      i.atom = Str_AtomFromCStr(kNames[bytes[1] % 8]);
      break;
    case JSOP_CALL:
    case JSOP_NEW:
      i.word = bytes[1] % 4;
      break;
    case JSOP_TRY:
      i.word = bytes[1] % (count + 1) - 1;
      i.operands[0] = bytes[2] % (count + 1);
      break;
    case JSOP_CASE:
    case JSOP_AND:
    case JSOP_OR:
    case JSOP_COND:
    case JSOP_JUMP_ELSE:
    case JSOP_JMP:
    case JSOP_JT:
    case JSOP_JF:
    case JSOP_GETPROP:
      i.word = bytes[1] % (count + 2);
      break;
    default:
      break;
  }
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
    Js_SetCollectStress(1);  // an object kept without a root goes at once
    Fake_InstallClock();
    return true;
  }();
  (void)heap_ready;
  if (size < 1 || size > 3 * 512) return 0;
  int32_t pages_before;
  Mem_GetFreePageCount(&pages_before);
  g_fake_tick_step = 1;

  ScriptRuntime rt;
  if (!Js_InitRuntime(&rt, nullptr)) std::abort();
  ScriptEnvironment* env = Js_NewEnvironment(&rt, 31);
  ScriptContext* ctx = Js_NewContext(env);
  JsObject global = Js_NewPlainObject(ctx, JS_GEN_OLD);
  Js_SetGlobalObject(env, global);
  Js_AdjustLock(&rt, global, -1);
  JsObject o = Js_NewPlainObject(ctx, JS_GEN_YOUNG);
  JsValue v = Js_Int(3);
  Js_DefineProperty(ctx, o, "a", 1, &v, 0);
  v = Js_ObjectValue(&rt, o);
  Js_DefineProperty(ctx, global, "o", 1, &v, 0);
  Js_AdjustLock(&rt, o, -1);
  JsObject n =
      Js_NewNativeFunction(ctx, JS_GEN_OLD, Numbers, 0, nullptr, nullptr, nullptr, nullptr, "n");
  v = Js_ObjectValue(&rt, n);
  Js_DefineProperty(ctx, global, "n", 1, &v, 0);
  Js_AdjustLock(&rt, n, -1);

  // function f(a, b) { return a } as the nested unit.
  MemHandle nested = Js_NewCode(&rt.words, JS_CODE_FUNCTION, nullptr);
  StrAtom a = Str_AtomFromCStr("a");
  StrAtom b = Str_AtomFromCStr("b");
  StrAtom f = Str_AtomFromCStr("f");
  Js_SetCodeName(nested, f);
  Js_AddCodeParam(nested, a);
  Js_AddCodeParam(nested, b);
  JsInstruction body[3] = {Js_Undefined(), Js_Undefined(), Js_Undefined()};
  body[0].tag = JSOP_ID;
  body[0].atom = Str_AtomAddRef(a);
  body[1].tag = JSOP_RETURN;
  body[2].tag = JSOP_END_OF_CODE;
  for (const JsInstruction& i : body) Js_EmitInstruction(nested, &i);

  int32_t count = static_cast<int32_t>(size / 3);
  MemHandle unit = Js_NewCode(&rt.words, data[0] % 2 ? JS_CODE_FUNCTION : JS_CODE_GLOBAL, nullptr);
  Js_AddCodeFunction(unit, nested);
  Js_AddCodeVar(unit, a);
  Js_AddCodeParam(unit, b);
  for (int32_t k = 0; k < count; ++k) {
    JsInstruction i = Make(data + 3 * k, count);
    if (i.tag == JSOP_FUNCTION) i.code = nested;
    Js_EmitInstruction(unit, &i);
  }
  JsInstruction end = Js_Undefined();
  end.tag = JSOP_END_OF_CODE;
  Js_EmitInstruction(unit, &end);
  Str_AtomAdjustRef(a, -1);
  Str_AtomAdjustRef(b, -1);
  Str_AtomAdjustRef(f, -1);

  if (Js_PrepareContext(ctx)) {
    JsObject function = Js_NewScriptFunction(ctx, JS_GEN_YOUNG, unit, nullptr);
    if (function != 0) {
      Js_StartContextCall(ctx, global, function);
      Js_AdjustLock(&rt, function, -1);
      // Some 800 instructions a slice: with a collection before every
      // object made (the stress above), a loop that throws at every
      // instruction costs a collection each, so the slices stay few.
      for (int slice = 0; slice < 100 && Js_Interpret(ctx, 2) == JS_RUN_AGAIN; ++slice) {
      }
    }
  }
  Js_AdjustCodeRef(nested, -1);
  Js_AdjustCodeRef(unit, -1);
  Js_TermRuntime(&rt);
  g_fake_tick_step = 0;
  int32_t pages_after;
  Mem_GetFreePageCount(&pages_after);
  if (pages_after != pages_before) std::abort();  // something was kept
  return 0;
}
