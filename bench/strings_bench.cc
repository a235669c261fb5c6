// Text scanning, number formatting and parsing, the string builder, atoms and
// name-table lookups, beside the C library where it has the same operation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/mem.h"
#include "base/name_table.h"
#include "base/num_format.h"
#include "base/random.h"
#include "base/strings.h"
#include "base/text_scan.h"
#include "tools/tests/media_types.names.h"

namespace {

// The heap is set up on first use, inside main: a static initialiser here
// could run before the heap's own globals are initialised.
void NeedHeap() {
  // The lambda runs on the first call alone and the pointer stays in the static, so each benchmark
  // that uses the heap may call this without setting it up twice.
  static void* heap = [] {
    // 26214400 bytes is 25 * 1024 * 1024, shared by every heap benchmark in the program, so each
    // one has to give back what it takes.
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

// 64 KB of multipart-like text with the boundary at the end.
std::string Body() {
  // The fixed seed yields the same text on every run, which keeps timings comparable.
  std::mt19937 rng(1);
  std::string s;
  // The index picks one character, not a phrase: each pass appends a single character from the
  // first 50 of the literal, so the loop ends at exactly 65536. The literal has no digits, so
  // "--boundary42" cannot turn up early by chance.
  while (s.size() < 65536)
    s += "Content-Disposition: form-data; name=\"f\"\r\n\r\n-- not yet\r\n"[rng() % 50];
  // The only match therefore starts at offset 65538, after the 65536 random characters and the CR
  // LF, and a search has to cross the whole body.
  return s + "\r\n--boundary42--";
}

void BM_ScanToSubstring(benchmark::State& state) {
  std::string body = Body();
  for (auto _ : state) {
    // The scan is built anew each pass because the call gets it by pointer and can move it; every
    // pass has to start at the first byte.
    TextScan s = {body.data(), static_cast<int32_t>(body.size()), nullptr, 0};
    benchmark::DoNotOptimize(Str_ScanToSubstring(&s, "--boundary42", STR_SPLIT_DROP));
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ScanToSubstring);

void BM_LibcMemmem(benchmark::State& state) {
  std::string body = Body();
  for (auto _ : state) {
    // 12 is the length of "--boundary42" without its terminator, and has to change with the
    // literal.
    benchmark::DoNotOptimize(memmem(body.data(), body.size(), "--boundary42", 12));
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_LibcMemmem);

void BM_HeaderTokens(benchmark::State& state) {
  const std::string line =
      "text/html, application/xhtml+xml, application/xml;q=0.9, image/webp, */*;q=0.8";
  for (auto _ : state) {
    TextScan s = {line.data(), static_cast<int32_t>(line.size()), nullptr, 0};
    // Counting the tokens gives the loop a result to hand to DoNotOptimize, so the work cannot be
    // dropped.
    int n = 0;
    while (Str_NextTokenOutsideChars(&s, ", ")) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_HeaderTokens);

std::vector<std::string> Numbers() {
  std::mt19937 rng(2);
  std::vector<std::string> v;
  // Shifting right by 0 to 30 bits spreads the magnitudes: a shift of 0 keeps up to ten digits and
  // a sign, a shift of 30 leaves only -2 to 1.
  for (int i = 0; i < 1024; ++i)
    v.push_back(std::to_string(static_cast<int32_t>(rng()) >> (rng() % 31)));
  return v;
}

void BM_ParseInt(benchmark::State& state) {
  auto numbers = Numbers();
  for (auto _ : state) {
    for (const auto& s : numbers) {
      benchmark::DoNotOptimize(
          Num_ParseInt(s.data(), static_cast<int32_t>(s.size()), nullptr, nullptr, 10, nullptr));
    }
  }
  state.SetItemsProcessed(state.iterations() * numbers.size());
}
BENCHMARK(BM_ParseInt);

void BM_LibcStrtol(benchmark::State& state) {
  auto numbers = Numbers();
  for (auto _ : state) {
    // strtol stops at the terminator, hence c_str(), while Num_ParseInt above is told the length.
    for (const auto& s : numbers) benchmark::DoNotOptimize(strtol(s.c_str(), nullptr, 10));
  }
  state.SetItemsProcessed(state.iterations() * numbers.size());
}
BENCHMARK(BM_LibcStrtol);

void BM_FormatInt(benchmark::State& state) {
  // The longest int32_t, -2147483648, takes 11 characters and a terminator, so 16 bytes are
  // enough.
  char buf[16];
  int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Num_FormatInt(buf, v));
    v += 7919;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatInt);

void BM_LibcSnprintf(benchmark::State& state) {
  char buf[16];
  int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(buf, sizeof buf, "%d", v));
    v += 7919;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibcSnprintf);

// One byte at a time into one buffer: linear, not quadratic, in the count.
void BM_BuilderAppendChar(benchmark::State& state) {
  NeedHeap();
  for (auto _ : state) {
    // Every pass starts with a new buffer, so its growth is part of the measured time, and frees
    // it only after the builder has ended.
    StrBuf buf = Str_BufFromCStr("");
    StrBuilder b;
    Str_BuilderBegin(buf, &b);
    for (int64_t i = 0; i < state.range(0); ++i) Str_BuilderAppendChar(buf, &b, 'x');
    Str_BuilderEnd(buf, &b);
    Mem_FreeBuffer(buf);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The counts are 1024, 16384 and 262144, 16 times apart. Linear cost shows as a steady item rate;
// quadratic cost would make the rate fall at each step.
BENCHMARK(BM_BuilderAppendChar)->Arg(1 << 10)->Arg(1 << 14)->Arg(1 << 18);

void BM_PercentEncode(benchmark::State& state) {
  std::string body = Body();
  // Percent-encoding turns one byte into at most three, as CR into %0D, so three times the input
  // is the worst case. Allocating here keeps it out of the timing.
  std::vector<char> out(body.size() * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Str_PercentEncode(out.data(), body.data(), static_cast<int32_t>(body.size()), 1));
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_PercentEncode);

// Interning names that exist already: the common case of a tokenizer.
void BM_AtomIntern(benchmark::State& state) {
  NeedHeap();
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("attribute-" + std::to_string(i));
  std::vector<StrAtom> held;
  // These references keep all 500 atoms alive through the timed loop. Without them each release
  // below could drop the last reference, and the next pass would measure creation instead of
  // finding.
  for (const auto& n : names) held.push_back(Str_AtomFromCStr(n.c_str()));
  for (auto _ : state) {
    for (const auto& n : names) {
      StrAtom a = Str_AtomFromBytes(n.data(), static_cast<int32_t>(n.size()));
      Str_AtomRelease(a);
    }
  }
  for (StrAtom a : held) Str_AtomRelease(a);
  state.SetItemsProcessed(state.iterations() * names.size());
}
BENCHMARK(BM_AtomIntern);

// 2250 media types, looked up without regard to case, hits and misses.
void BM_NameTableLookup(benchmark::State& state) {
  std::vector<std::string> keys;
  // Every third record gives two keys, the name itself and the name with an x added as a miss, so
  // the loop below alternates between the two.
  for (int i = 0; i < kTestMediaTypeCount; i += 3) {
    const auto& r = kTestMediaTypeRecords[i];
    // The name is cut out by offset and length, without relying on a terminator in the names text.
    std::string name(kTestMediaTypeNames + r.name_offset, r.length);
    keys.push_back(name);
    keys.push_back(name + "x");
  }
  for (auto _ : state) {
    for (const auto& k : keys) {
      benchmark::DoNotOptimize(
          Str_FindNameNoCase(kTestMediaTypeTable, k.data(), static_cast<int32_t>(k.size())));
    }
  }
  state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(BM_NameTableLookup);

void BM_RandomBelow(benchmark::State& state) {
  Num_SeedRandom(1);
  for (auto _ : state) benchmark::DoNotOptimize(Num_RandomBelow(1000));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomBelow);

}  // namespace
