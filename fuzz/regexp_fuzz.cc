// Compiles arbitrary bytes as a pattern (whole, or up to a '/' delimiter)
// in one of four character sets and runs global searches and single-offset
// matches over arbitrary text; traps when an offset or a group span leaves
// the text, a search does not move forward, or the store keeps cells after
// the expression is freed.
#include <cstdint>
#include <cstdlib>

#include "base/cs_names.h"
#include "base/mem.h"
#include "script/regexp.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckMatch(const RegexMatch* match, int32_t length) {
  if (!(match->flags & REGEX_MATCH_FOUND)) return;
  for (int32_t i = 0; i < match->capacity; i++) {
    const RegexSpan& s = match->spans[i];
    if (s.start < 0) continue;
    Require(s.length >= 0 && s.start + s.length <= length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool heap_ready = [] {
    MemRegion region = {nullptr, 26214400};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  if (!heap_ready || size < 2 || size > 512) return 0;
  static const int32_t kCharsets[] = {CS_UTF8, CS_ISO_8859_1, CS_SHIFT_JIS, CS_GBK};
  uint32_t flags = data[0] & 7;
  int32_t charset = kCharsets[(data[0] >> 3) & 3];
  int32_t delimiter = (data[0] & 0x20) ? '/' : -1;
  int32_t pattern_length = int32_t(data[1]) % int32_t(size - 1);
  const uint8_t* pattern = data + 2;
  if (pattern_length > int32_t(size) - 2) pattern_length = int32_t(size) - 2;
  const uint8_t* text = pattern + pattern_length;
  int32_t length = int32_t(data + size - text);

  RegexStore store = {};
  Require(Coll_TreeInit(&store) == 1);
  int32_t end = -1, left = -1, error = -1;
  CellRef root = Js_RegexCompile(&store, pattern, pattern_length, charset, delimiter, &end, &left,
                                 &error);
  Require(end >= 0 && end <= pattern_length && left == pattern_length - end);
  if (root) {
    Require(error == 0);
    Js_RegexSetFlags(&store, root, flags | REGEX_GLOBAL);
    RegexMatch* match = Js_NewRegexMatch(&store, root);
    Require(match != nullptr && match->capacity == Js_RegexGroupCount(&store, root) + 1);
    int32_t last = 0;
    for (int round = 0; round < 4; round++) {
      int32_t before = last;
      int32_t start = Js_RegexSearch(&store, root, text, length, &last, charset, match);
      if (start < 0) {
        Require(last == 0);
        break;
      }
      Require(start >= before && start <= last && last <= length);
      CheckMatch(match, length);
      if (last == start) last = Js_RegexNextOffset(text, length, last, charset);
    }
    for (int32_t at = 0; at <= length && at < 8; at++) {
      int32_t stop = Js_RegexMatchAt(&store, root, text, length, at, charset, match);
      Require(stop == -1 || (stop >= at && stop <= length));
      CheckMatch(match, length);
    }
    Js_FreeRegexMatch(match);
    Js_RegexFree(&store, root);
  } else {
    Require(error == REGEX_ERR_SYNTAX || error == REGEX_ERR_MEMORY);
  }
  Require(store.pool.live_cells == 0);
  Coll_TreeTerm(&store);
  Coll_CellPoolFree(&store.pool);
  return 0;
}
