// Base64 against OpenSSL's block codec, the multipart splitter over a
// saved-page archive of many parts, and the Cache-Control parser.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/mem.h"
#include "net/http_codec.h"
#include "net/http_headers.h"
#include "net/mime_scan.h"

namespace {

// Set up on first use, inside main (the heap's globals must exist first).
void NeedHeap() {
  // The static's initialiser runs once, so the heap is set up on the first call and later calls do
  // nothing. A heap that can't be set up ends the program, since a benchmark could not go on
  // without it.
  static bool ready = [] {
    MemRegion region = {nullptr, 26214400};
    if (!Mem_InitHeapOverRegions(&region, -1)) std::abort();
    return true;
  }();
  (void)ready;
}

std::vector<uint8_t> RandomBytes(size_t n) {
  // The fixed seed gives the same bytes on each call, so both codecs work on identical input and
  // runs can be compared.
  std::mt19937 random(42);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(random());
  return v;
}

// 49152 bytes make 16384 groups of three, which encode to 65536 characters.
constexpr int32_t kBlock = 48 * 1024;  // divisible by 3: no padding on either side

void BM_Base64Encode(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kBlock);
  std::vector<char> out(kBlock / 3 * 4 + 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Http_Base64Encode(out.data(), data.data(), kBlock, nullptr, 0, nullptr));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Base64Encode);

void BM_Base64EncodeOpenSsl(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kBlock);
  // EVP_EncodeBlock ends its text with a NUL, hence the one byte beyond the 65536 characters.
  std::vector<uint8_t> out(kBlock / 3 * 4 + 1);
  for (auto _ : state) benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), data.data(), kBlock));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Base64EncodeOpenSsl);

void BM_Base64Decode(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kBlock);
  std::vector<char> text(kBlock / 3 * 4 + 1);
  // Encoding happens once, before the loop, so only the decoder is timed; n is the text length it
  // is given.
  int32_t n = Http_Base64Encode(text.data(), data.data(), kBlock, nullptr, 0, nullptr);
  std::vector<uint8_t> out(kBlock);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        Http_Base64Decode(text.data(), n, out.data(), kBlock, nullptr, nullptr));
  // Counts the decoded bytes, not the 65536 characters read, so decode and encode rates share one
  // measure.
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Base64Decode);

void BM_Base64DecodeOpenSsl(benchmark::State& state) {
  std::vector<uint8_t> data = RandomBytes(kBlock);
  std::vector<uint8_t> text(kBlock / 3 * 4 + 1);
  int n = EVP_EncodeBlock(text.data(), data.data(), kBlock);
  // EVP_DecodeBlock writes three bytes for every four characters, 49152 here; the 3 extra bytes
  // are spare.
  std::vector<uint8_t> out(kBlock + 3);
  for (auto _ : state) benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text.data(), n));
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Base64DecodeOpenSsl);

// A saved page: 64 parts of 16 KiB text lines each.
std::string Archive() {
  std::string text = "Content-Type: multipart/related; boundary=\"----=_Part_0\"\r\n\r\n";
  std::string line(78, 'x');
  for (int part = 0; part < 64; ++part) {
    // A delimiter line is two dashes plus the declared boundary, so its four leading dashes become
    // six; the closing line adds two more at the end.
    text += "------=_Part_0\r\nContent-Type: text/html\r\nContent-Location: http://example.com/" +
            std::to_string(part) + "\r\n\r\n";
    // 200 lines of 78 + 2 bytes give each part a 16000-byte body.
    for (int i = 0; i < 200; ++i) text += line + "\r\n";
  }
  return text + "------=_Part_0--\r\n";
}

void BM_MultipartSplit(benchmark::State& state) {
  NeedHeap();
  std::string archive = Archive();
  MultipartFilterClass cls;
  Mime_InitMultipartClass(&cls);
  for (auto _ : state) {
    // Each pass splits the archive from its start with a new filter and source, so their set-up
    // and the filter's deletion are in the measured time.
    Filter* filter = Strm_NewFilter(&cls.base);
    PipeSource source;
    Strm_InitSource(&source, reinterpret_cast<uint8_t*>(archive.data()), int32_t(archive.size()), 0,
                    1);
    ByteWindow* w = Strm_SourceWindow(&source);
    while (w->read < w->end) {
      int r = Mime_SplitterProcess(filter, &source);
      const FilterToken* token = Mime_SplitterOutput(filter);
      if ((r != MIME_SPLIT_EVENT && r != MIME_SPLIT_USED) || !token->data) break;
      // The loop itself steps over each token by its length; any other result, or a token without
      // data, ends the pass.
      Strm_SeekRead(w, token->length, STRM_SEEK_CURRENT);
    }
    Strm_DeleteFilter(filter);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(archive.size()));
}
BENCHMARK(BM_MultipartSplit);

void BM_CacheControl(benchmark::State& state) {
  // The quoted field list holds a comma of its own, so the parser can't simply cut at each comma.
  const char value[] = "private, no-cache=\"Set-Cookie, Via\", max-age=3600, must-revalidate";
  int32_t max_age;
  int a, b, c;
  for (auto _ : state)
    benchmark::DoNotOptimize(Http_ParseCacheControl(value, sizeof value - 1, &max_age, &a, &b, &c));
}
BENCHMARK(BM_CacheControl);

}  // namespace
