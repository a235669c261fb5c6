// Conversion throughput against the C library's iconv on the same text:
// UTF-8 to UCS-2, UCS-2 to UTF-8, windows-1252 to UTF-8, and the Japanese,
// Korean and Chinese charsets to and from UTF-8; detection throughput.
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

// Measures the library's converter against iconv over identical input, first for UTF-8, UCS-2 and
// windows-1252, then for the Japanese, Korean and Chinese charsets, with a detection benchmark at
// the end. Texts are function-local statics built on first use, while the arguments are evaluated,
// so making them falls outside the timed loops. Those in UCS-2 and the East Asian charsets are
// produced by iconv from the UTF-8 texts, while the windows-1252 text is spelled out in bytes. Two
// shared loops, one per converter, do the timing, and the small functions below them choose the
// text and the charset pair.
struct HeapSetUp {
  HeapSetUp() {
    MemRegion region = {nullptr, 26214400};
    Mem_InitHeapOverRegions(&region, -1);
  }
} heap_set_up;

// About 64 KB of page-like text: mostly ASCII markup and prose with Latin,
// Greek, Cyrillic and Japanese words among it.
std::string Utf8Text() {
  // The literal is broken after the euro sign's last byte because a hex escape takes in all the
  // hex digits that follow: \xAC20 would be read as a single escape. The pieces are joined again
  // when the compiler concatenates adjacent strings.
  const std::string piece =
      "<p class=\"note\">The quick brown fox jumps over the lazy dog. Caf\xC3\xA9, "
      "na\xC3\xAFve, \xE2\x82\xAC"
      "20 \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD"
      "\xCE\xB9\xCE\xBA\xCE\xAC, \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9, "
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.</p>\n";
  // Growth is by whole pieces, so a multibyte sequence is never split at the end, and the size may
  // pass 65536 by less than one piece.
  std::string text;
  while (text.size() < 65536) text += piece;
  return text;
}

// The same amount of windows-1252 text: Western prose with accents, quotes
// and the euro sign.
std::string Windows1252Text() {
  // The bytes 93, 94, 80 and 96 are the curly quotes, the euro sign and the en dash, from the
  // range where windows-1252 differs from ISO-8859-1. The break after \xDF keeps the e of "enrand"
  // from being taken as another hex digit.
  const std::string piece =
      "<p>Les \x93na\xEFves\x94 caf\xE9s de la r\xE9gion co\xFBtent 20 \x80; "
      "M\xFCller sa\xDF am Stra\xDF"
      "enrand \x96 se\xF1or, a\xF1o.</p>\n";
  std::string text;
  while (text.size() < 65536) text += piece;
  return text;
}

// About 64 KB of page-like text: markup around prose of each script.
std::string Page(const char* prose) {
  // The Japanese prose is 69 three-byte characters, which with 21 bytes of markup makes a 228-byte
  // piece; 288 of them give 65664 bytes.
  std::string piece = std::string("<p class=\"note\">") + prose + "</p>\n";
  std::string text;
  while (text.size() < 65536) text += piece;
  return text;
}

// Runs once per derived text to prepare benchmark input. The target charset comes first, as in
// iconv_open, while Ours and Reference take the source first.
std::string IconvAll(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  // Four times the input covers the largest growth here, ASCII to UCS-2, which doubles.
  std::string out(in.size() * 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  // Trims the buffer to the bytes written: its full size less what iconv left unused.
  out.resize(out.size() - dst_left);
  return out;
}

void Ours(benchmark::State& state, const std::string& in, int32_t from, int32_t to) {
  // Sized for growth as well: a windows-1252 euro sign is one byte and becomes three in UTF-8.
  // Allocating before the loop keeps it out of the timing.
  std::vector<uint8_t> out(in.size() * 4);
  for (auto _ : state) {
    // Passed by non-const pointer, so it is rebuilt to give each pass the full input.
    CsText text = {reinterpret_cast<const uint8_t*>(in.data()), int32_t(in.size())};
    // The target charset goes before the source here, opposite to this function's own order.
    int32_t n = Cs_Convert(out.data(), &text, to, from);
    benchmark::DoNotOptimize(n);
    // Stops the compiler from discarding writes to a buffer that nothing reads afterwards.
    benchmark::ClobberMemory();
  }
  // The rate is in input bytes. The same text therefore has a different base in each direction,
  // but a larkspan row and its reference row share one.
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void Reference(benchmark::State& state, const std::string& in, const char* from, const char* to) {
  std::vector<char> out(in.size() * 4);
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) std::abort();
  for (auto _ : state) {
    // A call with null buffers returns the descriptor to its initial state, so a pass does not
    // inherit the shift state left by the one before.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // iconv's signature wants a non-const pointer, though it only reads the input. It moves the
    // pointers and counts as it goes, hence the new set for each pass.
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

const std::string& Utf8() {
  static const std::string text = Utf8Text();
  return text;
}
// The charset name fixes the byte order to match CS_UCS2_BE. All characters of the text fit in one
// 16-bit unit: the euro sign goes from E2 82 AC to 20 AC.
const std::string& Ucs2() {
  static const std::string text = IconvAll("UCS-2BE", "UTF-8", Utf8());
  return text;
}
const std::string& Cp1252() {
  static const std::string text = Windows1252Text();
  return text;
}

void Utf8ToUcs2_larkspan(benchmark::State& s) {
  Ours(s, Utf8(), CS_UTF8, CS_UCS2_BE);
}
void Utf8ToUcs2_reference(benchmark::State& s) {
  Reference(s, Utf8(), "UTF-8", "UCS-2BE");
}
void Ucs2ToUtf8_larkspan(benchmark::State& s) {
  Ours(s, Ucs2(), CS_UCS2_BE, CS_UTF8);
}
void Ucs2ToUtf8_reference(benchmark::State& s) {
  Reference(s, Ucs2(), "UCS-2BE", "UTF-8");
}
void Windows1252ToUtf8_larkspan(benchmark::State& s) {
  Ours(s, Cp1252(), CS_WINDOWS_1252, CS_UTF8);
}
void Windows1252ToUtf8_reference(benchmark::State& s) {
  Reference(s, Cp1252(), "CP1252", "UTF-8");
}

// Engine text arrives mostly as UTF-8 and is kept as UTF-8: a validating copy.
void Utf8Copy_larkspan(benchmark::State& s) {
  Ours(s, Utf8(), CS_UTF8, CS_UTF8);
}
void Utf8Copy_reference(benchmark::State& s) {
  Reference(s, Utf8(), "UTF-8", "UTF-8");
}

// Name replaces the function name, so both rows of a pair have the same prefix and only the suffix
// tells them apart.
BENCHMARK(Utf8Copy_larkspan)->Name("Utf8Copy/larkspan");
BENCHMARK(Utf8Copy_reference)->Name("Utf8Copy/reference");
BENCHMARK(Utf8ToUcs2_larkspan)->Name("Utf8ToUcs2/larkspan");
BENCHMARK(Utf8ToUcs2_reference)->Name("Utf8ToUcs2/reference");
BENCHMARK(Ucs2ToUtf8_larkspan)->Name("Ucs2ToUtf8/larkspan");
BENCHMARK(Ucs2ToUtf8_reference)->Name("Ucs2ToUtf8/reference");
BENCHMARK(Windows1252ToUtf8_larkspan)->Name("Windows1252ToUtf8/larkspan");
BENCHMARK(Windows1252ToUtf8_reference)->Name("Windows1252ToUtf8/reference");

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
// The first call also builds Japanese(). Two-byte characters cut each 228-byte piece to 159 bytes,
// so the 288 pieces come to 45792 bytes.
const std::string& Sjis() {
  static const std::string text = IconvAll("SHIFT_JIS", "UTF-8", Japanese());
  return text;
}
// This charset marks each switch between ASCII and Japanese with an escape sequence, so every
// paragraph makes the converters change state twice.
const std::string& Jis() {
  static const std::string text = IconvAll("ISO-2022-JP", "UTF-8", Japanese());
  return text;
}
// Hangul syllables go from three bytes to two, while the spaces and ASCII punctuation between them
// stay at one.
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

// Reads the Shift_JIS text with the Japanese group given as the hint. The confidence is written
// through the pointer and then ignored, as only speed is measured.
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

// Placed outside the unnamed namespace, where a main function has to be to serve as the program's
// entry point.
LARK_BENCHMARK_MAIN_WITH_RATIOS()
