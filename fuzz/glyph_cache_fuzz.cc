// Glyph cache files: the whole file as a zlib stream, and the same bytes as
// inflated content. Whatever is read must write back and read again alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "port/ui/glyph_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GlyphCacheFile file;
  Port_InitGlyphCacheFile(&file);
  int read = Port_ReadGlyphCacheStream(&file, data, size);
  if (!read) read = Port_ReadGlyphCacheContent(&file, data, size);
  if (read) {
    size_t length = 0;
    uint8_t* stream = Port_WriteGlyphCacheStream(&file, &length);
    if (stream) {
      GlyphCacheFile again;
      Port_InitGlyphCacheFile(&again);
      if (!Port_ReadGlyphCacheStream(&again, stream, length) || again.count != file.count) {
        std::abort();
      }
      for (int32_t i = 0; i < file.count; ++i) {
        int16_t widths[256];
        int32_t metrics[4];
        if (!Port_FindGlyphEntry(&again, file.entries[i].key, widths, metrics) ||
            std::memcmp(widths, file.entries[i].widths, sizeof(widths)) != 0 ||
            std::memcmp(metrics, file.entries[i].metrics, sizeof(metrics)) != 0) {
          std::abort();
        }
      }
      Port_TermGlyphCacheFile(&again);
      std::free(stream);
    }
  }
  Port_TermGlyphCacheFile(&file);
  return 0;
}
