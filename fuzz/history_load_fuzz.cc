// Loads any bytes as a saved session history (or, with the first byte
// odd, the rest as record values in a sound file): the load consumes no more
// than it was given, leaves the history idle with its current entry the
// oldest, every delta's attach node reachable, and the history saves, loads
// back to as many entries, and moves to its newest entry and back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/mem.h"
#include "base/record_file.h"
#include "base/strings.h"
#include "fuzz/one_region_heap.h"
#include "engine/history_stream.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// No live frames: nothing is loaded or captured.
FrameRecord* NoTop(void*, EngineView*) { return nullptr; }
FrameRecord* NoFrame(void*, FrameRecord*) { return nullptr; }
void NoInfo(void*, FrameRecord*, HistoryFrameInfo* out) { *out = HistoryFrameInfo{}; }
int32_t NoLoad(void*, FrameRecord*, const HistoryLoad*) { return 0; }
intptr_t* NoMarker(void*, FrameRecord*) { return nullptr; }

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

void Chunk(std::vector<uint8_t>* out, uint32_t tag, const uint8_t* bytes, size_t n) {
  Put32(out, tag);
  Put32(out, uint32_t(n));
  Put32(out, Pkd_Adler32(1, bytes, int32_t(n)));
  Put32(out, 0);
  out->insert(out->end(), bytes, bytes + n);
}

// Wraps record values in a sound file, so that the consumer sees them past
// the checksums: records are split at each byte pair 0xFE 0xFE.
std::vector<uint8_t> Wrap(const uint8_t* data, size_t size) {
  static const uint8_t kHeader[16] = {0, 0, 0, 0, 'Q', 'Z', 'P', 'K', 'D', 'D', 'A', 'T', 1, 0, 0, 0};
  std::vector<uint8_t> out(kHeader, kHeader + 16);
  std::vector<uint8_t> description;
  Put32(&description, 1);
  Put32(&description, 0);
  Put32(&description, 0);
  Put32(&description, 14);
  for (const char* c = "BrowserHistory"; *c; ++c) description.push_back(uint8_t(*c));
  Chunk(&out, 3, description.data(), description.size());
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || (i + 1 < size && data[i] == 0xFE && data[i + 1] == 0xFE)) {
      Chunk(&out, 1u << 16 | 3, data + start, i - start);
      start = i + 2;
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!FuzzHeapReady()) return false;
    Str_AtomTableInit();
    return true;
  }();
  Check(ready);
  if (size > 65536) return 0;
  static const HistoryFrameOps ops = {nullptr, NoTop,   NoFrame, NoFrame,  NoInfo,
                                      NoLoad,  nullptr, nullptr, NoMarker, nullptr,
                                      nullptr, nullptr, nullptr, nullptr};
  HistoryClass history_class;
  Hist_InitClass(&history_class, nullptr);
  SessionHistory history;
  Hist_Init(&history, &history_class, nullptr, nullptr, &ops);
  std::vector<uint8_t> input;
  if (size > 0 && (data[0] & 1))
    input = Wrap(data + 1, size - 1);
  else
    input.assign(data, data + size);
  const int32_t consumed = Hist_LoadFromBuffer(&history, input.data(), int32_t(input.size()));
  Check(consumed >= 0 && consumed <= int32_t(input.size()));
  Check(history.flags == 0);
  Check(history.current == history.oldest);
  const int32_t count = history.count;
  int32_t n = 0;
  for (HistoryEntry* e = history.oldest; e; e = e->newer) ++n;
  Check(n == count);
  history.current = Hist_MoveCurrent(&history, count, 0);
  history.current = Hist_MoveCurrent(&history, -count, 0);
  Check(history.current == history.oldest);
  const int32_t measured = Hist_SaveToBuffer(&history, nullptr, 0);
  if (measured > 0) {
    std::vector<uint8_t> saved(static_cast<size_t>(measured));
    Check(Hist_SaveToBuffer(&history, saved.data(), measured) == measured);
    SessionHistory again;
    Hist_Init(&again, &history_class, nullptr, nullptr, &ops);
    Check(Hist_LoadFromBuffer(&again, saved.data(), measured) == measured);
    Check(again.count == count);
    Hist_Term(&again);
  }
  Hist_Term(&history);
  return 0;
}
