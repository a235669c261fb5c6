// Saving and loading the packed record file: records of the visited-link
// kind (a URL and two numbers) and one long raw run, in memory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/record_file.h"
#include "base/tests/record_test_util.h"

namespace {

// Each benchmark packs its records through Save, and the loading ones then feed the bytes to a new
// Consumer. Whichever runs first sets up the heap here; the static initializer runs once, so later
// calls only test its result. A failed save or load aborts the run.
void NeedHeap() {
  static void* heap = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

std::vector<rectest::Record> Links(int count) {
  std::vector<rectest::Record> records;
  for (int i = 0; i < count; ++i)
    records.push_back(
        {i, "", "http://www.example.com/section/page" + std::to_string(i) + ".html", CS_UTF8, ""});
  return records;
}

// Copies the records into the producer and builds a new output string, so callers inside a timed
// loop pay for both.
std::string Save(const std::vector<rectest::Record>& records) {
  rectest::Producer producer;
  producer.records = records;
  rectest::Output output;
  if (rectest::Save(producer, output) != REC_OK) std::abort();
  return output.bytes;
}

void BM_SaveLinks(benchmark::State& state) {
  NeedHeap();
  std::vector<rectest::Record> records = Links(10000);
  size_t bytes = 0;
  for (auto _ : state) bytes += Save(records).size();
  state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_SaveLinks);

void BM_LoadLinks(benchmark::State& state) {
  NeedHeap();
  // Packed once, ahead of the loop: the timing covers loading and copying the bytes into each
  // input, not saving.
  std::string file = Save(Links(10000));
  for (auto _ : state) {
    rectest::Consumer consumer;
    rectest::Input input;
    input.bytes = file;
    if (rectest::Load(consumer, input) != REC_OK) std::abort();
    benchmark::DoNotOptimize(consumer.records.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadLinks);

void BM_RawRoundTrip(benchmark::State& state) {
  NeedHeap();
  std::vector<rectest::Record> records = {{1, "", "", CS_UTF8, std::string(1 << 20, 'r')}};
  for (auto _ : state) {
    rectest::Consumer consumer;
    rectest::Input input;
    input.bytes = Save(records);
    if (rectest::Load(consumer, input) != REC_OK) std::abort();
  }
  // Counts the 1,048,576-byte payload once per save and load pair: 3 iterations give 3,145,728
  // bytes.
  state.SetBytesProcessed(int64_t(state.iterations()) << 20);
}
BENCHMARK(BM_RawRoundTrip);

}  // namespace
