// Stand-ins for the services the script engine's tests need from modules
// that are not part of this library: the base runtime's atoms, clock, number
// text and charset comparison, the compiled-code module and the
// interpreter's call entries. Test use only.
#include "script/tests/fakes.h"

#include "base/bytes.h"
#include "script/runtime.h"

// Atoms: {next, length, count, bytes, NUL} in 256 buckets.
namespace {

struct AtomBlock {
  MemHandle next;
  int32_t length;
  int32_t count;
  char text[1];
};

MemHandle g_buckets[256];

AtomBlock* BlockOf(StrAtom atom) {
  return static_cast<AtomBlock*>(*atom);
}

}  // namespace

int32_t g_live_atoms = 0;
TimeValue g_fake_now = {20000, 1234};
int g_fake_clock_fails = 0;

StrAtom Str_AtomFromBytes(const void* bytes, int32_t length) {
  if (length < 0) return nullptr;
  const char* text = static_cast<const char*>(bytes);
  uint32_t bucket = bytes != nullptr ? Str_HashSpan(text, length) & 255 : 0;
  for (MemHandle a = g_buckets[bucket]; a != nullptr; a = BlockOf(a)->next) {
    AtomBlock* block = BlockOf(a);
    if (bytes != nullptr && block->length == length &&
        Mem_Compare(block->text, text, length) == 0) {
      ++block->count;
      return a;
    }
  }
  MemHandle atom = Mem_NewHandle(static_cast<int32_t>(sizeof(AtomBlock)) + length);
  if (atom == nullptr) return nullptr;
  AtomBlock* block = BlockOf(atom);
  block->next = g_buckets[bucket];
  block->length = length;
  block->count = 1;
  if (bytes != nullptr) {
    Mem_Copy(block->text, text, length);
  } else {
    Mem_Set(block->text, 0, length);
  }
  block->text[length] = 0;
  g_buckets[bucket] = atom;
  ++g_live_atoms;
  return atom;
}

StrAtom Str_AtomAddRef(StrAtom atom) {
  ++BlockOf(atom)->count;
  return atom;
}

int32_t Str_AtomAdjustRef(StrAtom atom, int32_t delta) {
  int32_t count = BlockOf(atom)->count += delta;
  if (count > 0) return count;
  for (MemHandle* link = &g_buckets[Str_AtomHash(atom) & 255]; *link != nullptr;
       link = &BlockOf(*link)->next) {
    if (*link == atom) {
      *link = BlockOf(atom)->next;
      Mem_FreeHandle(atom);
      --g_live_atoms;
      break;
    }
  }
  return count;
}

uint32_t Str_AtomHash(StrAtom atom) {
  return Str_HashSpan(BlockOf(atom)->text, BlockOf(atom)->length);
}
int32_t Str_AtomLength(StrAtom atom) {
  return BlockOf(atom)->length;
}
int Str_AtomEqualsSpan(StrAtom atom, const void* bytes, int32_t length) {
  return BlockOf(atom)->length == length && Mem_Compare(BlockOf(atom)->text, bytes, length) == 0;
}

int32_t Fake_AtomCount(StrAtom atom) {
  return BlockOf(atom)->count;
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

int32_t Num_FormatIntRadix(char* out, int32_t value, int radix, int upper) {
  if (radix < 2 || radix > 36) return 0;
  const char* digits =
      upper ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ" : "0123456789abcdefghijklmnopqrstuvwxyz";
  char buffer[40];
  int32_t n = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    buffer[n++] = digits[magnitude % static_cast<uint32_t>(radix)];
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  if (value < 0) buffer[n++] = '-';
  if (out != nullptr) {
    for (int32_t i = 0; i < n; ++i) out[i] = buffer[n - 1 - i];
  }
  return n;
}

int32_t Num_FormatInt(char* out, int32_t value) {
  return Num_FormatIntRadix(out, value, 10, 0);
}

int32_t Num_ParseInt(const char* bytes, int32_t n, const char** out_end, int32_t* out_left,
                     int radix, int* out_overflow) {
  const char* p = bytes;
  const char* end = bytes + n;
  while (p < end && (static_cast<uint8_t>(*p) <= 0x20 || *p == 0x7F)) ++p;
  int negative = 0;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if ((radix == 0 || radix == 16) && end - p >= 2 && p[0] == '0' && (p[1] | 0x20) == 'x') {
    radix = 16;
    p += 2;
  } else if (radix == 0) {
    radix = (p < end && *p == '0') ? 8 : 10;
  }
  int64_t value = 0;
  int overflow = 0;
  const char* digits = p;
  for (; p < end; ++p) {
    int d = Num_DigitValue(static_cast<uint8_t>(*p));
    if (d < 0 || d >= radix) break;
    value = value * radix + d;
    if (value > 2147483648LL) {
      value = 2147483648LL;
      overflow = 1;
    }
  }
  if (p == digits) {
    if (out_end != nullptr) *out_end = bytes;
    if (out_left != nullptr) *out_left = n;
    return 0;
  }
  if (!negative && value > 2147483647) {
    value = 2147483647;
    overflow = 1;
  }
  if (out_end != nullptr) *out_end = p;
  if (out_left != nullptr) *out_left = static_cast<int32_t>(end - p);
  if (out_overflow != nullptr) *out_overflow = overflow;
  return static_cast<int32_t>(negative ? -value : value);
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
