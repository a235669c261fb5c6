// Japanese, Chinese and Korean conversion throughput against the C library's
// iconv on the same text, and detection throughput.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/cs_detect.h"
#include "base/mem.h"
#include "bench/ratio_reporter.h"

namespace {

// Compares the library's converter with iconv on Japanese, Korean and Chinese pages, and times
// charset detection by itself. The source texts are held in UTF-8 and iconv makes the
// legacy-charset copies, so both converters read identical bytes. Each text is a function-local
// static, built on first use while the arguments are evaluated, before the timed loop starts. A
// static object sets up the heap ahead of the benchmarks, and the thin functions further down only
// pick a text and a charset pair.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// About 64 KB of page-like text: markup around prose of each script.
std::string Page(const char* prose) {
  std::string piece = std::string("<p class=\"note\">") + prose + "</p>\n";
  // Whole pieces are appended, so no character is cut and the result may pass 65536 a little. The
  // Chinese piece is 39 three-byte characters plus 21 bytes of markup, 138 bytes, so 475 pieces
  // make 65550 bytes.
  std::string text;
  while (text.size() < 65536) text += piece;
  return text;
}

std::string IconvAll(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) std::abort();
  // Ample room, since the prose shrinks on leaving UTF-8: a three-byte kana takes two bytes in
  // Shift_JIS.
  std::string out(in.size() * 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // What iconv left unused is subtracted, leaving the bytes written. ISO-2022-JP needs no closing
  // flush here, because the text ends in ASCII markup and the encoder has already switched back.
  out.resize(out.size() - dst_left);
  return out;
}

void Ours(benchmark::State& state, const std::string& in, int32_t from, int32_t to) {
  // Allocated outside the loop so that only conversion is timed.
  std::vector<uint8_t> out(in.size() * 4);
  for (auto _ : state) {
    CsText text = {reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size())};
    // Cs_Convert takes the target charset before the source, the reverse of this function's
    // parameters.
    int32_t n = Cs_Convert(out.data(), &text, to, from);
    benchmark::DoNotOptimize(n);
    // Makes the compiler treat the output bytes as read, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Counts input bytes, as Reference does, so the two rates for one text compare directly.
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void Reference(benchmark::State& state, const std::string& in, const char* from, const char* to) {
  std::vector<char> out(in.size() * 4);
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) std::abort();
  for (auto _ : state) {
    // Puts the descriptor back in its initial shift state, as one descriptor serves all passes;
    // this matters for a stateful charset such as ISO-2022-JP.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv advances these pointers and lowers the counts, so they are set afresh in each pass.
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

const std::string& Japanese() {
  static const std::string text = Page(
      "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
      "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。");
  return text;
}
const std::string& Korean() {
  static const std::string text = Page(
      "대한민국 헌법은 모든 국민이 인간으로서의 존엄과 가치를 가지며, 행복을 추구할 권리를 "
      "가진다.");
  return text;
}
const std::string& Chinese() {
  static const std::string text =
      Page("中华人民共和国是工人阶级领导的、以工农联盟为基础的人民民主专政的社会主义国家。");
  return text;
}
const std::string& Sjis() {
  static const std::string text = IconvAll("SHIFT_JIS", "UTF-8", Japanese());
  return text;
}
const std::string& Jis() {
  static const std::string text = IconvAll("ISO-2022-JP", "UTF-8", Japanese());
  return text;
}
const std::string& EucKr() {
  static const std::string text = IconvAll("EUC-KR", "UTF-8", Korean());
  return text;
}
const std::string& Gbk() {
  static const std::string text = IconvAll("GBK", "UTF-8", Chinese());
  return text;
}

void SjisToUtf8_larkspan(benchmark::State& s) {
  Ours(s, Sjis(), CS_SHIFT_JIS, CS_UTF8);
}
void SjisToUtf8_reference(benchmark::State& s) {
  Reference(s, Sjis(), "SHIFT_JIS", "UTF-8");
}
void Utf8ToSjis_larkspan(benchmark::State& s) {
  Ours(s, Japanese(), CS_UTF8, CS_SHIFT_JIS);
}
void Utf8ToSjis_reference(benchmark::State& s) {
  Reference(s, Japanese(), "UTF-8", "SHIFT_JIS");
}
void Iso2022JpToUtf8_larkspan(benchmark::State& s) {
  Ours(s, Jis(), CS_ISO_2022_JP, CS_UTF8);
}
void Iso2022JpToUtf8_reference(benchmark::State& s) {
  Reference(s, Jis(), "ISO-2022-JP", "UTF-8");
}
void EucKrToUtf8_larkspan(benchmark::State& s) {
  Ours(s, EucKr(), CS_EUC_KR, CS_UTF8);
}
void EucKrToUtf8_reference(benchmark::State& s) {
  Reference(s, EucKr(), "EUC-KR", "UTF-8");
}
void GbkToUtf8_larkspan(benchmark::State& s) {
  Ours(s, Gbk(), CS_GBK, CS_UTF8);
}
void GbkToUtf8_reference(benchmark::State& s) {
  Reference(s, Gbk(), "GBK", "UTF-8");
}

// Detection has no iconv counterpart, so this row stands alone and reports only its own
// throughput.
void DetectJapanese(benchmark::State& state) {
  const std::string& in = Sjis();
  for (auto _ : state) {
    int32_t confidence;
    benchmark::DoNotOptimize(Cs_DetectCharset(CS_GROUP_JAPANESE,
                                              reinterpret_cast<const uint8_t*>(in.data()),
                                              int32_t(in.size()), 1, &confidence));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// The two rows of a pair share the part before the slash and differ only in the suffix.
BENCHMARK(SjisToUtf8_larkspan)->Name("SjisToUtf8/larkspan");
BENCHMARK(SjisToUtf8_reference)->Name("SjisToUtf8/reference");
BENCHMARK(Utf8ToSjis_larkspan)->Name("Utf8ToSjis/larkspan");
BENCHMARK(Utf8ToSjis_reference)->Name("Utf8ToSjis/reference");
BENCHMARK(Iso2022JpToUtf8_larkspan)->Name("Iso2022JpToUtf8/larkspan");
BENCHMARK(Iso2022JpToUtf8_reference)->Name("Iso2022JpToUtf8/reference");
BENCHMARK(EucKrToUtf8_larkspan)->Name("EucKrToUtf8/larkspan");
BENCHMARK(EucKrToUtf8_reference)->Name("EucKrToUtf8/reference");
BENCHMARK(GbkToUtf8_larkspan)->Name("GbkToUtf8/larkspan");
BENCHMARK(GbkToUtf8_reference)->Name("GbkToUtf8/reference");
BENCHMARK(DetectJapanese);

}  // namespace

LARK_BENCHMARK_MAIN_WITH_RATIOS()
