// Date parsing and formatting beside the C library's strptime and strftime,
// and the pump's cost per step with a filter that does nothing but cut
// 16-byte tokens.
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "base/stream.h"
#include "base/time.h"

namespace {

// Times date parsing and formatting against the C library's calls on the same HTTP date, and then
// a pump whose filter and writer do almost nothing. The dates are three spellings of one moment
// and an ISO 8601 one with a fraction and an offset; a benchmark argument picks the entry. The
// pump part wires a filter class, filter, writer and sink together once, then feeds the pump a new
// source each iteration.
const char* const kDates[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                              "Sun Nov  6 08:49:37 1994", "2006-01-02T10:20:30.250+05:30"};

void BM_TimeParse(benchmark::State& state) {
  const char* text = kDates[state.range(0)];
  int32_t length = int32_t(std::strlen(text));
  TimeValue v;
  for (auto _ : state)
    benchmark::DoNotOptimize(Time_Parse(text, length, TIME_PARSE_DEFAULT_UTC, &v));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeParse)->DenseRange(0, 3);

void BM_StrptimeHttpDate(benchmark::State& state) {
  tm fields;
  for (auto _ : state) {
    benchmark::DoNotOptimize(strptime(kDates[0], "%a, %d %b %Y %H:%M:%S GMT", &fields));
    // Time_Parse gives a time value, so the C side needs timegm as well to do the same work.
    benchmark::DoNotOptimize(timegm(&fields));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrptimeHttpDate);

void BM_TimeFormatHttpDate(benchmark::State& state) {
  // Day 9075 and 31777000 ms into it: 9075 * 86400 + 31777 = 784111777, the second that the
  // strftime benchmark formats; 31777 s is 08:49:37.
  TimeValue v = {9075, 31777000};
  char out[64];
  for (auto _ : state) {
    TimeFields f;
    Time_ToFields(&v, &f);
    benchmark::DoNotOptimize(Time_Format(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeFormatHttpDate);

void BM_StrftimeHttpDate(benchmark::State& state) {
  time_t t = 784111777;
  char out[64];
  for (auto _ : state) {
    tm fields;
    gmtime_r(&t, &fields);
    benchmark::DoNotOptimize(strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &fields));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrftimeHttpDate);

// base must stay first: the callbacks get a Filter pointer and cast it back to the whole struct.
struct CutFilter {
  Filter base;
  FilterToken token;
};
FilterToken* CutOutput(Filter* f) {
  return &reinterpret_cast<CutFilter*>(f)->token;
}
void CutSetMode(Filter* f, int32_t mode) {
  FilterToken* t = &reinterpret_cast<CutFilter*>(f)->token;
  Strm_ResetToken(t);
  t->mode = mode;
}
// Points the token into the window instead of copying. Each token is a flat 16 bytes, so the input
// length must be a multiple of 16.
int CutProcess(Filter* f, PipeSource* source) {
  FilterToken* t = &reinterpret_cast<CutFilter*>(f)->token;
  ByteWindow* w = Strm_SourceWindow(source);
  t->kind = 0;
  t->data = w->data + w->read;
  t->length = 16;
  return STRM_TOKEN;
}
int CountWrite(PipeSink*, const FilterToken*, void* argument) {
  ++*static_cast<int64_t*>(argument);
  return 0;
}

// Bytes per second through the pump, one 16-byte token per step.
void BM_PumpSteps(benchmark::State& state) {
  // 65536 bytes, which is 4096 whole tokens of 16.
  std::vector<uint8_t> data(1 << 16, 'x');
  FilterClass cls;
  Strm_InitFilterClass(&cls, sizeof(CutFilter), CutOutput, CutProcess, CutSetMode, nullptr,
                       nullptr);
  CutFilter filter;
  Strm_InitFilter(&filter.base, &cls);
  SinkWriter writer;
  Strm_InitWriter(&writer, CountWrite);
  PipeSink sink;
  Strm_InitSink(&sink, &writer);
  int64_t tokens = 0;
  Pump pump;
  Strm_InitPump(&pump, &filter.base, &sink, &tokens);
  for (auto _ : state) {
    PipeSource source;
    Strm_InitSource(&source, data.data(), int32_t(data.size()), 0, 1);
    benchmark::DoNotOptimize(Strm_RunPump(&pump, &source, 1000));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_PumpSteps);

}  // namespace
