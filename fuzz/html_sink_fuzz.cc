// Drives the HTML content sink through the tokenizer over any bytes: fed
// whole and in random chunks, it must never crash, loop or fail (only out
// of memory stops it), the tree must be well formed, and both ways must
// build the same tree (half the time with every unlocked block moved on
// each allocation); the serialiser then writes the whole tree.
//
// Input: one byte of options (bit 0 XHTML, bit 1 flatten frames, bit 2
// flattened frames as inline frames, bit 3 frames share rows, bits 4-7 frame
// options), one byte seeding the chunk sizes (bit 0: moving blocks), then
// the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/mem.h"
#include "fuzz/one_region_heap.h"
#include "markup/tests/sink_harness.h"

namespace {

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "html_sink_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(FuzzHeapReady(), "no heap");
  if (size < 2 || size > 65536) return 0;
  HtmlSinkOptions options = sink_test::SinkDocument::DefaultOptions();
  options.xhtml = data[0] & 1;
  options.flatten = (data[0] >> 1) & 7;
  options.frameOptions = uint32_t(data[0] & 0xF0);
  options.namespaces = (data[1] >> 1) & 1;
  std::string html(reinterpret_cast<const char*>(data + 2), size - 2);
  sink_test::SinkDocument doc;
  sink_test::ParseResult whole = doc.Parse(html, {}, &options);
  Require(!whole.failed, "the whole input failed");
  Require(sink_test::CheckWellFormed(doc.tree()).empty(), "the tree is not well formed");
  // Half the cut runs move every unlocked movable block on each allocation,
  // so that an address kept across one fails at once.
  Mem_SetMoveOnAllocate(data[1] & 1);
  sink_test::ParseResult cut = doc.ParseRandomChunks(html, data[1], &options);
  Mem_SetMoveOnAllocate(0);
  Require(!cut.failed, "the cut input failed");
  Require(sink_test::CheckWellFormed(doc.tree()).empty(), "the cut tree is not well formed");
  if (cut.dump != whole.dump) {
    std::fprintf(stderr, "whole: %s\ncut:   %s\n", whole.dump.c_str(), cut.dump.c_str());
    if (const char* path = std::getenv("HTML_SINK_FUZZ_SAVE")) {
      // The input and both trees, for a closer look.
      const std::string* parts[] = {nullptr, &whole.dump, &cut.dump};
      const char* suffixes[] = {"", ".whole", ".cut"};
      for (int i = 0; i < 3; ++i) {
        if (FILE* f = std::fopen((std::string(path) + suffixes[i]).c_str(), "wb")) {
          if (parts[i]) std::fwrite(parts[i]->data(), 1, parts[i]->size(), f);
          else std::fwrite(data, 1, size, f);
          std::fclose(f);
        }
      }
    }
    Require(false, "cut input built another tree");
  }
  return 0;
}
