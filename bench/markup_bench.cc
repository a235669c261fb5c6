// Tokens per second of the HTML tokenizer over a large real page: the
// Nettle manual shipped by Debian's nettle-dev (about 540 KB of generated
// HTML), fed whole and in network-sized pieces of 1460 bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/stream.h"
#include "markup/tokenizer.h"

namespace {

const char kPage[] = "/usr/share/doc/nettle-dev/nettle.html";

const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> page = [] {
    std::ifstream in(kPage, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return page;
}

// Tokenizes the page arriving in pieces of `chunk` bytes; answers the tokens.
int64_t TokenizePage(const std::vector<uint8_t>& page, int32_t chunk) {
  MarkupTokenizerClass html_class;
  Xml_TokenizerInitHtml(&html_class);
  HtmlTokenizer tokenizer{};
  Filter* filter = &tokenizer.base.base;
  Strm_InitFilter(filter, &html_class.base);
  tokenizer.raw_detect = 1;
  uint8_t* data = const_cast<uint8_t*>(page.data());
  int32_t n = static_cast<int32_t>(page.size());
  int32_t have = chunk < n ? chunk : n;
  PipeSource source;
  Strm_InitSource(&source, data, have, 31, have == n);
  int64_t tokens = 0;
  for (;;) {
    ByteWindow* window = Strm_SourceWindow(&source);
    int result = window->read < window->end
                     ? (Strm_FilterSetMode(filter, 31), Strm_FilterProcess(filter, &source))
                     : XML_STEP_MORE;
    if (result == XML_STEP_MORE) {
      if (source.final_flag) break;
      have = have + chunk < n ? have + chunk : n;
      Strm_SetSourceData(&source, data, have, have == n);
      continue;
    }
    ++tokens;
    Strm_SeekRead(window, tokenizer.base.token.head.length, STRM_SEEK_CURRENT);
  }
  return tokens;
}

void BM_TokenizeHtmlPage(benchmark::State& state) {
  const std::vector<uint8_t>& page = Page();
  if (page.empty()) {
    state.SkipWithError("nettle-dev's nettle.html is not installed");
    return;
  }
  int64_t tokens = 0;
  for (auto _ : state) tokens += TokenizePage(page, static_cast<int32_t>(state.range(0)));
  state.SetItemsProcessed(tokens);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
  state.counters["tokens_per_page"] =
      benchmark::Counter(double(tokens) / double(state.iterations()));
}
BENCHMARK(BM_TokenizeHtmlPage)->Arg(1 << 30)->Arg(1460)->Unit(benchmark::kMillisecond);

}  // namespace
