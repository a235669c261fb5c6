// Stand-in for libFuzzer's main when a fuzz target is built as an ordinary
// test: replays every file of the seed corpus, then a bounded number of
// deterministic pseudo-random inputs (fresh ones and mutated corpus files).
// Usage: target [--runs=N] [corpus-dir-or-file ...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target's one-time set-up, as libFuzzer calls it before the first input
// (optional: null when the target defines none).
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t Next(uint64_t& state) {  // xorshift64*
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 2685821657736338717ull;
}

void Run(const std::vector<uint8_t>& input) {
  // Copy into an exact-size heap block so that a read past the end is caught.
  auto* copy = static_cast<uint8_t*>(std::malloc(input.size() ? input.size() : 1));
  if (!input.empty()) std::memcpy(copy, input.data(), input.size());
  LLVMFuzzerTestOneInput(copy, input.size());
  std::free(copy);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 1000;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      runs = std::strtol(argv[i] + 7, nullptr, 10);
      continue;
    }
    std::filesystem::path path(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) corpus.push_back(ReadFile(entry.path()));
    } else if (std::filesystem::is_regular_file(path, ec)) {
      corpus.push_back(ReadFile(path));
    }
  }
  for (const auto& input : corpus) Run(input);

  uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<uint8_t> input;
  for (long r = 0; r < runs; ++r) {
    if (!corpus.empty() && (r & 1)) {
      input = corpus[Next(state) % corpus.size()];
      size_t edits = 1 + Next(state) % 8;
      for (size_t e = 0; e < edits; ++e) {
        switch (Next(state) % 3) {
          case 0:
            if (!input.empty()) input[Next(state) % input.size()] = uint8_t(Next(state));
            break;
          case 1:
            input.insert(input.begin() + (input.empty() ? 0 : Next(state) % (input.size() + 1)),
                         uint8_t(Next(state)));
            break;
          default:
            if (!input.empty()) input.resize(Next(state) % input.size());
            break;
        }
      }
    } else {
      input.resize(Next(state) % 1024);
      for (auto& byte : input) byte = uint8_t(Next(state));
    }
    Run(input);
  }
  std::printf("%zu corpus inputs and %ld generated inputs ran\n", corpus.size(), runs);
  return 0;
}
