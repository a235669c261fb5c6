// Random pages for the page text fuzz targets: the fuzz input read as a
// sequence of tokens (blocks, inline elements, rows, cells, captions, line
// breaks, images, text records of a small alphabet with a multi-byte letter
// and, rarely, a byte that never starts a character) turned into the test
// markup of style/layout/tests/page_text_support.h, with what a plain
// reading of it gives: the runs of text no element but an inline one
// interrupts, as offsets into the text store.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"

namespace page_text_model {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline bool InitHeap() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != 0;
  }();
  return ready;
}

// Reads bytes off the input; zeros once it is used up.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

// One unit of text: a whole character, or the malformed byte.
inline const char* Unit(uint8_t pick) {
  static const char* const kUnits[] = {"a", "b", "A", "B", " ", "1", ",", "\xC3\xA9", "\xC3\x89",
                                       "a", "b", "a"};
  return kUnits[pick % (sizeof(kUnits) / sizeof(kUnits[0]))];
}

struct Page {
  std::string markup;
  std::string text;                     // the text store
  std::vector<std::pair<int32_t, int32_t>> segments;  // [begin, end) store offsets
  bool malformed = false;               // the text holds the malformed byte
};

// Builds a page of at most `tokens` tokens.
inline Page MakePage(Reader* in, int tokens) {
  Page page;
  std::vector<bool> open_inline;  // per open element: inline?
  int32_t segment_start = 0;
  auto cut = [&]() {
    int32_t end = static_cast<int32_t>(page.text.size());
    if (end > segment_start) page.segments.push_back({segment_start, end});
    segment_start = end;
  };
  bool in_text = false;
  for (int i = 0; i < tokens && !in->Done(); ++i) {
    uint8_t token = in->Byte();
    uint8_t kind = token % 16;
    if (kind >= 7) {  // text
      if (in_text && (token & 0x80)) page.markup += "<|>";
      int count = 1 + (token >> 4) % 6;
      for (int k = 0; k < count; ++k) {
        uint8_t pick = in->Byte();
        const char* unit = pick == 0xFF ? "\xFF" : Unit(pick);
        if (pick == 0xFF) page.malformed = true;
        page.markup += unit;
        page.text += unit;
      }
      in_text = true;
      continue;
    }
    in_text = false;
    if (kind == 0 || kind == 1) {  // close
      if (open_inline.empty()) continue;
      if (!open_inline.back()) cut();
      open_inline.pop_back();
      page.markup += "</>";
      continue;
    }
    static const char* const kOpen[] = {"", "", "<b>", "<i>", "<r>", "<c>", "<p>"};
    if (kind == 3) {
      page.markup += kOpen[kind];
      open_inline.push_back(true);
      continue;
    }
    if (kind <= 6 && (token & 0x10) == 0) {
      cut();
      page.markup += kOpen[kind];
      open_inline.push_back(false);
      continue;
    }
    cut();
    page.markup += (token & 0x20) ? "<br>" : "<img>";
  }
  while (!open_inline.empty()) {
    if (!open_inline.back()) cut();
    open_inline.pop_back();
    page.markup += "</>";
  }
  cut();
  return page;
}

}  // namespace page_text_model
