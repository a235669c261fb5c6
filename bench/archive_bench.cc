// MHT files of a 10 MB page (a 2 MB document and eight 1 MB images) written
// and read here, against python3's email package generating and parsing the
// same message ("reference"); the ratio is the reference's time over ours.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "offline/archive/archive.h"

namespace {

// The static initializer runs once, so every case can call this and still share one heap. It has
// to run before Fill, which makes atoms and buffers.
void NeedHeap() {
  static void* heap = [] {
    MemRegion region = {nullptr, 120 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1);
  }();
  if (!heap) std::abort();
}

// The two lists run in parallel: bodies[i] is the content of urls[i], and entry 0 is the document.
struct Page {
  std::vector<std::string> urls;
  std::vector<std::string> bodies;
};

const Page& TenMegabytes() {
  static Page page = [] {
    Page p;
    std::string html = "<html><body>";
    while (html.size() < 2 * 1024 * 1024) html += "<p>Saved text of the page, line after line.</p>\n";
    p.urls.push_back("http://bench.test/");
    p.bodies.push_back(html);
    uint32_t seed = 7;
    for (int i = 0; i < 8; ++i) {
      std::string image(1024 * 1024, '\0');
      // Unsigned arithmetic wraps at 32 bits and the top byte is kept, so from seed 7 the first
      // state is 3429651764 and the first byte 204. The fixed seed gives the same images in each
      // run, and carrying it on from image to image makes them differ.
      for (char& c : image) c = char((seed = seed * 1103515245u + 12345u) >> 24);
      p.urls.push_back("http://bench.test/i" + std::to_string(i) + ".png");
      p.bodies.push_back(image);
    }
    return p;
  }();
  return page;
}

// Needs NeedHeap first, and the caller ends the context with Arch_FreeArchiveContext. The count is
// set before Arch_AllocResources, which is given no size of its own.
void Fill(ArchiveContext* ctx) {
  const Page& page = TenMegabytes();
  Arch_InitArchiveContext(ctx, nullptr);
  ctx->count = int32_t(page.urls.size());
  ctx->reading = 1;
  if (!Arch_AllocResources(ctx)) std::abort();
  for (size_t i = 0; i < page.urls.size(); ++i) {
    ArchiveResource& r = ctx->resources[i];
    r.type = i == 0 ? 10 : 17;
    r.url = Str_AtomFromCStr(page.urls[i].c_str());
    r.body = Mem_NewBuffer(int32_t(page.bodies[i].size()));
    std::memcpy(Mem_LockBuffer(r.body), page.bodies[i].data(), page.bodies[i].size());
    Mem_UnlockBuffer(r.body);
    r.body_length = int32_t(page.bodies[i].size());
  }
}

// The call with a null buffer answers a size, used only to reserve; the next calls hand out the
// file in pieces of up to 4096 bytes until one answers 0 or less. WriteLarkspan repeats this on
// one context, so a finished write must leave it ready to start over.
std::string WriteFile(ArchiveContext* ctx) {
  std::string out;
  out.reserve(size_t(Arch_WriteArchive(ctx, ARCH_FORMAT_MHT, nullptr, 0)));
  char buffer[4096];
  for (;;) {
    const int32_t n = Arch_WriteArchive(ctx, ARCH_FORMAT_MHT, buffer, int32_t(sizeof buffer));
    if (n <= 0) break;
    out.append(buffer, size_t(n));
  }
  return out;
}

// Calls NeedHeap itself because the reference cases get here without having set up the heap.
const std::string& File() {
  static std::string file = [] {
    NeedHeap();
    ArchiveContext ctx;
    Fill(&ctx);
    std::string bytes = WriteFile(&ctx);
    Arch_FreeArchiveContext(&ctx);
    return bytes;
  }();
  return file;
}

std::string FilePath() {
  static std::string path = [] {
    // A writable array, since mkstemp puts the final name over the X characters.
    char name[] = "/tmp/larkspan-archive-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    const std::string& bytes = File();
    if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

void WriteLarkspan(benchmark::State& state) {
  NeedHeap();
  ArchiveContext ctx;
  // Filled before the loop, so only the writing is timed.
  Fill(&ctx);
  for (auto _ : state) {
    std::string out = WriteFile(&ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File().size()));
  Arch_FreeArchiveContext(&ctx);
}

void ReadLarkspan(benchmark::State& state) {
  NeedHeap();
  const std::string& file = File();
  for (auto _ : state) {
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, nullptr);
    size_t at = 0;
    int32_t r = 0;
    // The reader may take less than it is offered: if it takes 4000 of 4096 bytes, the other 96
    // are offered again. An answer of 0 aborts, as the loop would otherwise never advance.
    while (at < file.size()) {
      const int32_t n = int32_t(std::min<size_t>(4096, file.size() - at));
      r = Arch_ReadArchive(&ctx, ARCH_FORMAT_MHT, file.data() + at, n);
      if (r <= 0) std::abort();
      at += size_t(r);
    }
    // The empty call marks the end of input and must answer 0; 9 is the document plus eight
    // images.
    if (Arch_ReadArchive(&ctx, ARCH_FORMAT_MHT, nullptr, 0) != 0 || ctx.count != 9) std::abort();
    Arch_FreeArchiveContext(&ctx);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// python3 runs the iterations itself and reports their seconds.
double Python(const std::string& body, int64_t iterations) {
  // The body is pasted into a for loop inside a single-quoted shell argument, so its lines need
  // four spaces of indent, a closing newline and no single quotes. Imports and the file read come
  // before the clock starts.
  const std::string command =
      "python3 -c '\nimport email, email.encoders, time, sys\n"
      "data = open(\"" + FilePath() + "\", \"rb\").read()\nn = " + std::to_string(iterations) +
      "\nstart = time.perf_counter()\nfor _ in range(n):\n" + body +
      "print(time.perf_counter() - start)\n'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) std::abort();
  // Stays negative when python3 prints no number, for instance after an exception, and the run
  // then aborts.
  double seconds = -1;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
  pclose(pipe);
  if (seconds < 0) std::abort();
  return seconds;
}

void ReadReference(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(Python(
        "    m = email.message_from_bytes(data)\n"
        "    for p in m.walk():\n"
        "        if not p.is_multipart(): p.get_payload(decode=True)\n", 1));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File().size()));
}

// The pass fills the template's loop, and the unindented lines after it set start again, so the
// final print covers as_bytes alone. The old encoding header is deleted because encode_base64 adds
// one without replacing it.
void WriteReference(benchmark::State& state) {
  for (auto _ : state) {
    // Only the generation is timed: the message is parsed and decoded
    // before the clock starts, then made into bytes again.
    state.SetIterationTime(Python(
        "    pass\nm = email.message_from_bytes(data)\nfor p in m.walk():\n"
        "    if not p.is_multipart(): p.set_payload(p.get_payload(decode=True)); "
        "del p[\"Content-Transfer-Encoding\"]; email.encoders.encode_base64(p)\n"
        "start = time.perf_counter()\nm.as_bytes()\n", 1));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(File().size()));
}

}  // namespace

// The reference cases run python3 in its own process: wall-clock times.
BENCHMARK(WriteLarkspan)->Name("mht_write_10mb/larkspan")->Unit(benchmark::kMillisecond)->UseRealTime();
// Manual time takes the seconds passed to SetIterationTime, which leaves out starting python3 and
// preparing the message.
BENCHMARK(WriteReference)->Name("mht_write_10mb/reference")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(ReadLarkspan)->Name("mht_read_10mb/larkspan")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadReference)->Name("mht_read_10mb/reference")->Unit(benchmark::kMillisecond)->UseManualTime();
