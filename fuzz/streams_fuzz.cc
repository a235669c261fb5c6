// Drives windows, sources and the pump with operations read from the input:
// new data and final flags, seeks of any size, compaction, pump runs over a
// filter that answers any status with tokens anywhere (before, inside and
// past the window), and the uintvar reader over the rest. The window must
// keep 0 <= read <= end <= size, compaction must keep the unread bytes, and
// a pump run must never take the read position back.
//
// Input: byte 0 the buffer size, then operations of one code byte and their
// arguments.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/stream.h"
#include "port/clock.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | (at < size ? data[at++] : 0);
    return v;
  }
};

// A filter whose steps come from the input: status, token start relative to
// the read position, token length. It answers an error once the input ends.
struct InputFilter {
  Filter base;
  FilterToken token;
  Input* input;
  int steps;
};

FilterToken* Output(Filter* f) {
  return &reinterpret_cast<InputFilter*>(f)->token;
}
void SetMode(Filter* f, int32_t mode) {
  FilterToken* t = &reinterpret_cast<InputFilter*>(f)->token;
  Strm_ResetToken(t);
  t->mode = mode;
}
int Process(Filter* f, PipeSource* source) {
  auto* filter = reinterpret_cast<InputFilter*>(f);
  Input& in = *filter->input;
  if (in.Empty() || ++filter->steps > 64) return STRM_ERROR;
  int status = int(in.Take(1) % 7);
  int32_t start = static_cast<int8_t>(in.Take(1));
  uint32_t shape = in.Take(1);
  int32_t length = static_cast<int8_t>(in.Take(1));
  if (shape & 0x80) length *= 1 << 24;  // far outside the window
  ByteWindow* w = Strm_SourceWindow(source);
  if (shape & 0x40) {
    filter->token.data = nullptr;  // a reset token
  } else {
    filter->token.data = reinterpret_cast<const uint8_t*>(uintptr_t(w->data) + w->read + start);
  }
  filter->token.kind = 0;
  filter->token.length = length;
  return status;
}

struct CountingSink {
  PipeSink base;
  int writes;
  Input* input;
};
int Write(PipeSink* sink, const FilterToken*, void*) {
  auto* s = reinterpret_cast<CountingSink*>(sink);
  ++s->writes;
  return int(s->input->Take(1) % 5);
}

uint32_t FixedTicks(void*) {
  return 1000;
}
int64_t FixedNow(void*) {
  return 1151755200;
}

void CheckWindow(const ByteWindow& w) {
  Require(w.read >= 0 && w.read <= w.end && w.end <= w.size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock_set = [] {
    PortClockSource source = {FixedTicks, FixedNow, nullptr, nullptr};
    Port_SetClockSource(&source);
    return true;
  }();
  (void)clock_set;
  Input in = {data, size};
  const int32_t buffer_size = int32_t(in.Take(1));
  std::vector<uint8_t> buffer(size_t(buffer_size) + 1);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);

  FilterClass filter_class;
  Strm_InitFilterClass(&filter_class, sizeof(InputFilter), Output, Process, SetMode, nullptr,
                       nullptr);
  InputFilter filter = {};
  filter.input = &in;
  Require(Strm_InitFilter(&filter.base, &filter_class) == 1);
  SinkWriter writer;
  Strm_InitWriter(&writer, Write);
  CountingSink sink = {};
  sink.input = &in;
  Strm_InitSink(&sink.base, &writer);
  Pump pump;
  Strm_InitPump(&pump, &filter.base, &sink.base, nullptr);
  PipeSource source;
  Strm_InitSource(&source, buffer.data(), buffer_size, 0, 0);

  for (int op = 0; op < 200 && !in.Empty(); ++op) {
    ByteWindow* w = Strm_SourceWindow(&source);
    switch (in.Take(1) % 6) {
      case 0: {
        int32_t n = int32_t(in.Take(1)) % (buffer_size + 1);
        Require(Strm_SetSourceData(&source, buffer.data(), n, int32_t(in.Take(1) & 1)) == 1);
        Require(w->end == n);
        break;
      }
      case 1:
        Strm_SeekRead(w, int64_t(int32_t(in.Take(4))) * (in.Take(1) & 3 ? 1 : 1 << 20),
                      int(in.Take(1) % 4));
        break;
      case 2:
        Strm_SeekEnd(w, int32_t(in.Take(4)), int(in.Take(1) % 4));
        break;
      case 3: {
        std::vector<uint8_t> unread(w->data + w->read, w->data + w->end);
        Strm_CompactWindow(w);
        Require(w->read == 0 && size_t(w->end) == unread.size());
        Require(unread.empty() || std::memcmp(w->data, unread.data(), unread.size()) == 0);
        break;
      }
      case 4: {
        int32_t before = w->read;
        filter.steps = 0;
        int result = Strm_RunPump(&pump, &source, (in.Take(1) & 1) ? 0 : -1);
        Require(result >= 1 && result <= 4);
        Require(w->read >= before);
        break;
      }
      case 5: {
        int32_t count = int32_t(in.Take(1) % 8);
        uint8_t bytes[8] = {};
        for (int32_t i = 0; i < count; ++i) bytes[i] = uint8_t(in.Take(1));
        uint32_t value = 0;
        int32_t used = Num_ReadUintvar(bytes, count, &value);
        Require(used == -1 || (used >= 1 && used <= count && bytes[used - 1] < 0x80));
        break;
      }
    }
    CheckWindow(*w);
  }
  return 0;
}
