// The page store index reader over arbitrary bytes, whole and then in
// random pieces (the bytes it leaves offered again with more behind them):
// nothing reads out of bounds, every call ends, and whatever was read writes
// out again into blocks whose sizes the writer measured first.
//
// Input: byte 0 the piece size seed; the rest is the index file.
#include <cstdint>
#include <string>

#include "fuzz/net_fuzz_support.h"
#include "offline/archive/page_collector.h"
#include "offline/archive/page_index.h"

namespace {

void WriteBack(PageCollector* collector) {
  IndexCursor cursor;
  Arch_IndexCursorInit(&cursor);
  for (int guard = 0; guard < 1 << 16 && Arch_IndexNextChain(&cursor, collector); ++guard) {
    Arch_IndexSetFolder(&cursor, "/s", 2);
    const int32_t size = Arch_IndexWrite(collector, &cursor, nullptr, 0);
    if (size <= 0) continue;
    std::string block(size_t(size), '\0');
    Require(Arch_IndexWrite(collector, &cursor, &block[0], size) == size);
  }
  Arch_IndexCursorFree(&cursor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpNetFuzzHeap();
  if (!ready || size < 1 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  uint32_t seed = data[0] | 1u;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const auto length = int32_t(size - 1);
  PageCollector collector;
  Arch_InitPageCollector(&collector, nullptr);
  IndexCursor cursor;
  Arch_IndexCursorInit(&cursor);
  Arch_IndexSetFolder(&cursor, "/s", 2);
  const int32_t whole = Arch_IndexRead(&collector, &cursor, bytes, length);
  Require(whole == ARCH_ERR_MORE || whole == -1 || whole == -6 || (whole >= 0 && whole <= length));
  Arch_IndexCursorFree(&cursor);
  WriteBack(&collector);
  Arch_ClearCollector(&collector);
  // In pieces.
  Arch_IndexCursorInit(&cursor);
  std::string pending;
  int32_t at = 0;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const bool end = at >= length;
    if (!end) {
      seed = seed * 1103515245u + 12345u;
      const int32_t n = std::min(int32_t(1 + (seed >> 16) % 61), length - at);
      pending.append(bytes + at, size_t(n));
      at += n;
    }
    const int32_t r = Arch_IndexRead(&collector, &cursor, pending.data(), int32_t(pending.size()));
    if (r > 0) {
      Require(r <= int32_t(pending.size()));
      pending.erase(0, size_t(r));
      continue;
    }
    if (r != ARCH_ERR_MORE || end) break;
  }
  Arch_IndexCursorFree(&cursor);
  WriteBack(&collector);
  Arch_TermPageCollector(&collector);
  return 0;
}
