// The SAX parser against expat (namespaces on) over the same document in
// the same run, both with handlers that count elements and text bytes. The
// document is freedesktop.org.xml of shared-mime-info (2.4 MB), or the file
// named by LARK_SAX_BENCH_FILE.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/mem.h"
#include "bench/ratio_reporter.h"
#include "markup/sax_parser.h"

namespace {

// Both benchmarks read the whole document into memory before timing, then parse that buffer from
// start to end in each iteration with a newly made parser. The handlers reach a Counts on the
// iteration's stack through the context pointer each library hands back, so they touch no globals.
// A static object sets up the engine heap before main, and the program aborts if that fails.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
  }
} heap_set_up;

// A file that cannot be opened yields an empty string, not an error; both callers test for that
// and skip the run.
std::string Document() {
  const char* path = std::getenv("LARK_SAX_BENCH_FILE");
  std::ifstream in(path ? path : "/usr/share/mime/packages/freedesktop.org.xml", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Counts {
  int64_t elements = 0;
  int64_t text = 0;
};

int Start(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*, SaxAttributes*) {
  ++static_cast<Counts*>(ref->context)->elements;
  return 0;
}
int Text(HandlerRef* ref, const uint8_t*, int32_t, int32_t length) {
  static_cast<Counts*>(ref->context)->text += length;
  return 0;
}
// Entries are positional and must follow ContentHandler's field order. Text fills two slots, so
// characters reported through either one add to the same total.
const ContentHandler kContent = {nullptr, nullptr, nullptr, Start,   nullptr, Text,
                                 Text,    nullptr, nullptr, nullptr, nullptr, nullptr};

void BM_SaxParser(benchmark::State& state) {
  std::string document = Document();
  if (document.empty()) {
    state.SkipWithError("no document");
    return;
  }
  // The tokenizer class and token source are built once and serve all iterations; only the parser
  // is set up inside the timed loop.
  MarkupTokenizerClass tokenizer_class{};
  Xml_TokenizerInitXml(&tokenizer_class);
  SaxTokenSource source;
  Xml_InitTokenSource(&source, &tokenizer_class.base);
  for (auto _ : state) {
    SaxParser parser{};
    if (!Xml_InitParser(&parser, &source, nullptr)) {
      state.SkipWithError("no parser");
      break;
    }
    Counts counts;
    // The parser holds a pointer to this local, which points to counts in turn, so both must stay
    // alive until parsing ends.
    HandlerRef content{&kContent, &counts};
    parser.content_handler = &content;
    SaxInputSource input;
    Xml_InitInputSource(&input, reinterpret_cast<uint8_t*>(document.data()),
                        int32_t(document.size()), 31, 1);
    int result = Xml_Parse(&parser, &input, -1);
    // Any other result marks the run as an error, so a parse that stopped early cannot pass for a
    // fast one.
    if (result != SAX_FINISHED) {
      state.SkipWithError(("parse failed: " + std::to_string(result)).c_str());
      break;
    }
    benchmark::DoNotOptimize(counts);
    Xml_TermParser(&parser);
  }
  // Widened before multiplying: 1000 iterations over 2.4 MB is already 2.4 billion bytes, past the
  // int32_t range.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_SaxParser)->Name("SharedMimeInfo/larkspan")->Unit(benchmark::kMillisecond);

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char**) {
  ++static_cast<Counts*>(data)->elements;
}
void XMLCALL ExpatEnd(void*, const XML_Char*) {}
void XMLCALL ExpatText(void* data, const XML_Char*, int length) {
  static_cast<Counts*>(data)->text += length;
}

void BM_Expat(benchmark::State& state) {
  std::string document = Document();
  if (document.empty()) {
    state.SkipWithError("no document");
    return;
  }
  for (auto _ : state) {
    // The space is the separator expat puts between namespace URI and local name. An expat parser
    // takes no more input after its final buffer, hence a new one per iteration.
    XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
    Counts counts;
    XML_SetUserData(parser, &counts);
    XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
    XML_SetCharacterDataHandler(parser, ExpatText);
    // The closing 1 marks this buffer as the last, so expat also reports a document that ends with
    // elements still open.
    if (XML_Parse(parser, document.data(), int(document.size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat failed");
    benchmark::DoNotOptimize(counts);
    XML_ParserFree(parser);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
}
BENCHMARK(BM_Expat)->Name("SharedMimeInfo/reference")->Unit(benchmark::kMillisecond);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
