// The archive tests' fixture: a device root, and pumps that feed or drain
// an archive context through buffers of a given size.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/mem.h"
#include "offline/archive/archive.h"
#include "port/tests/device_root.h"

class ArchiveTest : public PortDeviceTest {
 protected:
  // Offers the bytes in pieces of `step`, passing back what the reader
  // leaves, then the end of the data. The reader's last answer.
  static int32_t ReadAll(ArchiveContext* ctx, uint32_t format, const std::string& bytes,
                         int32_t step) {
    std::string pending;
    size_t at = 0;
    int32_t r = ARCH_ERR_MORE;
    for (;;) {
      const bool end = at >= bytes.size();
      if (!end) {
        const size_t n = std::min(size_t(step), bytes.size() - at);
        pending.append(bytes, at, n);
        at += n;
      }
      for (;;) {
        r = Arch_ReadArchive(ctx, format, pending.data(), int32_t(pending.size()));
        if (r > 0) {
          pending.erase(0, size_t(r));
          if (!pending.empty() || end) continue;
        }
        break;
      }
      if (r == 0 || (r < 0 && r != ARCH_ERR_MORE)) return r;
      if (end) return r;
    }
  }
  static std::string WriteAll(ArchiveContext* ctx, uint32_t format, int32_t buffer_size) {
    std::string out;
    std::string buffer(size_t(buffer_size), '\0');
    for (int guard = 0; guard < 10000000; ++guard) {
      const int32_t n = Arch_WriteArchive(ctx, format, &buffer[0], buffer_size);
      if (n <= 0) break;
      out.append(buffer, 0, size_t(n));
    }
    return out;
  }
  static std::string Body(const ArchiveResource& r) {
    if (!r.body || r.body_length <= 0) return std::string();
    std::string s(static_cast<const char*>(Mem_LockBuffer(r.body)), size_t(r.body_length));
    Mem_UnlockBuffer(r.body);
    return s;
  }
  static std::string Text(StrAtom atom) {
    return atom ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom))) : std::string();
  }
};
