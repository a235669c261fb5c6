// The script engine's hot paths: property reads through the caches and the
// hash, object creation with its amortised collections, the integer and
// double operator paths, string joining and number text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "script/jsstring.h"
#include "script/number.h"
#include "script/numtext.h"
#include "script/runtime.h"

namespace {

struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// One runtime with an environment and a context, as the tests make them.
struct Engine {
  ScriptRuntime rt{};
  ScriptEnvironment env{};
  ScriptContext ctx{};
  Engine() {
    Js_InitHeap(&rt);
    env.runtime = &rt;
    ctx.runtime = &rt;
    ctx.environment = &env;
    ctx.completion = Js_Undefined();
    rt.environments = &env;
    rt.contexts = &ctx;
    env.prototypes[0] = Js_NewPlainObject(&ctx, JS_GEN_OLD);
    env.prototypes[1] = Js_NewPlainObject(&ctx, JS_GEN_OLD);
    env.global = Js_NewPlainObject(&ctx, JS_GEN_OLD);
  }
  ~Engine() { Js_TermHeap(&rt); }
  StrAtom Name(const std::string& text) {
    return Str_AtomFromBytes(text.data(), static_cast<int32_t>(text.size()));
  }
};

void BM_GetCachedProperty(benchmark::State& state) {
  Engine e;
  JsObject o = Js_NewPlainObject(&e.ctx, JS_GEN_YOUNG);
  StrAtom x = e.Name("x");
  JsValue one = Js_Int(1), out;
  Js_PutValue(&e.ctx, o, x, &one);
  for (auto _ : state) {
    Js_GetProperty(&e.ctx, o, x, &out);
    benchmark::DoNotOptimize(out);
  }
  Str_AtomAdjustRef(x, -1);
}
BENCHMARK(BM_GetCachedProperty);

// Reads that miss on two objects before the prototype answers, rotating
// over 64 names so that the caches see a working set larger than themselves.
void BM_GetThroughPrototypes(benchmark::State& state) {
  Engine e;
  JsObject base = Js_NewPlainObject(&e.ctx, JS_GEN_YOUNG);
  JsObject middle = Js_NewPlainObject(&e.ctx, JS_GEN_YOUNG);
  JsObject leaf = Js_NewPlainObject(&e.ctx, JS_GEN_YOUNG);
  Js_SetPrototype(&e.rt, middle, base);
  Js_SetPrototype(&e.rt, leaf, middle);
  std::vector<StrAtom> names;
  for (int i = 0; i < 64; ++i) {
    names.push_back(e.Name("name" + std::to_string(i)));
    JsValue v = Js_Int(i);
    Js_PutValue(&e.ctx, base, names.back(), &v);
  }
  size_t i = 0;
  JsValue out;
  for (auto _ : state) {
    Js_GetProperty(&e.ctx, leaf, names[i++ & 63], &out);
    benchmark::DoNotOptimize(out);
  }
  for (StrAtom n : names) Str_AtomAdjustRef(n, -1);
}
BENCHMARK(BM_GetThroughPrototypes);

// Objects with two properties made and dropped: creation, property records
// and the collections the population trigger runs.
void BM_ObjectChurn(benchmark::State& state) {
  Engine e;
  StrAtom a = e.Name("a"), b = e.Name("b");
  JsValue one = Js_Int(1);
  for (auto _ : state) {
    JsObject o = Js_NewPlainObject(&e.ctx, JS_GEN_YOUNG);
    Js_DefaultPut(&e.ctx, o, a, &one, 0);
    Js_DefaultPut(&e.ctx, o, b, &one, 0);
    Js_AdjustLock(&e.rt, o, -1);
  }
  state.counters["collections"] = e.rt.heap.collections;
  Str_AtomAdjustRef(a, -1);
  Str_AtomAdjustRef(b, -1);
}
BENCHMARK(BM_ObjectChurn);

void BM_AddIntegers(benchmark::State& state) {
  JsValue a = Js_Int(12345), b = Js_Int(678), out;
  for (auto _ : state) {
    Js_Add(&a, &b, nullptr, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AddIntegers);

void BM_MultiplyDoubles(benchmark::State& state) {
  JsValue a, b, out;
  Js_MakeNumber(&a, JS_TAG_DOUBLE, 1.5);
  Js_MakeNumber(&b, JS_TAG_DOUBLE, 2.25);
  for (auto _ : state) {
    Js_Multiply(&a, &b, nullptr, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MultiplyDoubles);

void BM_JoinStrings(benchmark::State& state) {
  Engine e;
  JsValue a, b = Js_Int(42), out;
  Js_MakeStringValue(&a, Js_NewStringFromCString("item-"));
  Js_SetStringRefCount(a.string, 1);
  for (auto _ : state) {
    Js_Plus(&e.ctx, &a, &b, &out);
    Js_ReleaseValue(&out);
  }
  Js_ReleaseValue(&a);
}
BENCHMARK(BM_JoinStrings);

void BM_NumberToText(benchmark::State& state) {
  char buffer[64];
  double x = 1.0 / 3;
  for (auto _ : state) benchmark::DoNotOptimize(Js_NumberToText(x, 10, buffer));
}
BENCHMARK(BM_NumberToText);

void BM_TextToNumber(benchmark::State& state) {
  const char text[] = "123.456e7";
  JsValue out;
  for (auto _ : state) {
    Js_TextToNumber(text, 9, nullptr, nullptr, nullptr, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_TextToNumber);

}  // namespace
