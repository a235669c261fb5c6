// Archives read back from arbitrary bytes: the MHT reader with its MIME
// parser, and the page snapshot reader, fed in random chunks (the bytes a
// reader leaves offered again with more behind them, then the end of the
// data): nothing reads out of bounds, every read ends, and a complete
// archive writes out again in both formats.
//
// Input: byte 0 the chunk size seed, byte 1 bit 0 the format (MHT or
// snapshot), bit 1 index-only; the rest is the archive.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/mem.h"
#include "base/tree_store.h"
#include "fuzz/net_fuzz_support.h"
#include "net/mime.h"
#include "offline/archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUpNetFuzzHeap();
  if (!ready || size < 2 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  uint32_t seed = data[0] | 1u;
  const uint32_t format = (data[1] & 1) ? ARCH_FORMAT_MHT : ARCH_FORMAT_SNAPSHOT;
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  const size_t length = size - 2;
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, nullptr);
  ctx.index_only = (data[1] >> 1) & 1;
  std::string pending;
  size_t at = 0;
  int32_t r = ARCH_ERR_MORE;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const bool end = at >= length;
    if (!end) {
      seed = seed * 1103515245u + 12345u;
      const size_t n = std::min(size_t(1 + (seed >> 16) % 97), length - at);
      pending.append(bytes + at, n);
      at += n;
    }
    r = Arch_ReadArchive(&ctx, format, pending.data(), int32_t(pending.size()));
    if (r > 0) {
      pending.erase(0, size_t(r));
      continue;
    }
    if (r == 0 || r != ARCH_ERR_MORE || end) break;
  }
  if (r == 0 && !ctx.index_only) {
    // What was read writes out again, measured as it is written.
    for (uint32_t out_format : {uint32_t(ARCH_FORMAT_MHT), uint32_t(ARCH_FORMAT_SNAPSHOT)}) {
      const int32_t measured = Arch_WriteArchive(&ctx, out_format, nullptr, 0);
      char buffer[1000];
      int64_t written = 0;
      for (int guard = 0; guard < 1 << 20; ++guard) {
        const int32_t n = Arch_WriteArchive(&ctx, out_format, buffer, int32_t(sizeof buffer));
        if (n <= 0) break;
        written += n;
      }
      if (measured >= 0 && written != measured) __builtin_trap();
      Arch_SetStreamState(&ctx, 0);
    }
  }
  Arch_FreeArchiveContext(&ctx);
  return 0;
}
