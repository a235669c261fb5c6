// A large file: load through the loader (file handler, body writes, type
// resolution), then the same load read by the text reader into UTF-8 from
// windows-1252 and from Shift_JIS as it arrives. Bytes per second of the file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "device/device.h"
#include "net/builtin_handlers.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "port/files.h"

namespace {

// Pieces are appended until this size is reached, so a file can exceed it by less than one piece.
// The byte rates count exactly this figure.
constexpr int32_t kFileBytes = 4 * 1024 * 1024;

struct World {
  std::string root;
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mimes;
  LoaderContext loader;
  FileHandler files;
  int32_t script_group = CS_GROUP_WESTERN;
  ResolverCallbacks callbacks;

  // Order matters: the heap comes first, then the atom table and tree store, then the registries
  // built on that store, and last the loader and handler that use them.
  World() {
    MemRegion region = {nullptr, 64 * 1024 * 1024};
    Mem_InitHeapOverRegions(&region, -1);
    Str_AtomTableInit();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array. The
    // result points into it and is copied into root.
    char pattern[] = "/tmp/loader_bench_XXXXXX";
    root = mkdtemp(pattern);
    // Set before the files are written and loaded, since both name them by short paths such as
    // /latin.html.
    Dev_SetRoot(root);
    Coll_TreeInit(&store);
    Url_InitSchemeRegistry(&schemes, &store);
    Mime_InitRegistry(&mimes, &store);
    Load_InitLoader(&loader, 0, 0, &mimes, &schemes);
    Load_InitFileHandler(&files, 0, 0);
    Load_RegisterSchemeHandler(&loader, SCHEME_FILE, &files.base);
    Load_InitResolverCallbacks(&callbacks, &script_group, &mimes);
    // windows-1252 prose with accented letters; Shift_JIS: kana and ASCII.
    std::string latin, sjis;
    // Byte 0x80 is a printable character in windows-1252 but a control code in Latin-1.
    const std::string latin_piece = "<p>Caf\xE9 na\xEFve r\xE9sum\xE9 \x80 the quick brown fox.</p>\n";
    // The last two kana have trail bytes 0x41 and 0x43, which are ASCII letters on their own, so
    // decoding must keep track of lead bytes.
    const std::string sjis_piece = "<p>\x82\xA0\x82\xA2\x82\xA4 text \x83\x41\x83\x43</p>\n";
    while (static_cast<int32_t>(latin.size()) < kFileBytes) latin += latin_piece;
    while (static_cast<int32_t>(sjis.size()) < kFileBytes) sjis += sjis_piece;
    Write("/latin.html", latin);
    Write("/sjis.html", sjis);
  }
  ~World() { std::filesystem::remove_all(root); }
  static void Write(const char* path, const std::string& text) {
    PortFile f = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    Port_FileWrite(f, text.data(), static_cast<int32_t>(text.size()));
    Port_FileClose(f);
  }
  // Starts a request and services the loader until its boundary count is no longer positive. The
  // request and atom are given up before that servicing begins. The caller owns the returned
  // handle and must release it with Load_ReleaseHandle.
  LoadHandle Load(const char* url) {
    StrAtom atom = Str_AtomFromCStr(url);
    LoadRequest request;
    Load_InitRequest(&request, &loader, LOAD_CACHE_ALWAYS_NETWORK, LOAD_METHOD_GET, nullptr, atom,
                     CS_UTF8, nullptr);
    LoadHandle h = nullptr;
    Load_StartRequest(&loader, &request, &h);
    Load_FreeRequest(&request);
    Str_AtomRelease(atom);
    while (loader.boundary > 0) Load_Service(&loader, nullptr);
    return h;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_FileLoad(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    LoadHandle h = w.Load("file:///latin.html");
    benchmark::DoNotOptimize(Load_GetReceivedLength(h));
    Load_ReleaseHandle(h);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_FileLoad)->Unit(benchmark::kMillisecond);

// The user value is the address of an int64_t total, passed as an integer. The length is added to
// it and left unchanged.
uint32_t TakeAll(LoadHandle, const char* data, int32_t* length, int32_t, int32_t, int, intptr_t user) {
  benchmark::DoNotOptimize(data);
  *reinterpret_cast<int64_t*>(user) += *length;
  return 0;
}

// The text reader pumped in every loader pass, as a document consumer does.
void LoadAsText(benchmark::State& state, const char* url, const char* label) {
  World& w = TheWorld();
  for (auto _ : state) {
    StrAtom atom = Str_AtomFromCStr(url);
    LoadRequest request;
    Load_InitRequest(&request, &w.loader, LOAD_CACHE_ALWAYS_NETWORK, LOAD_METHOD_GET, nullptr, atom,
                     CS_UTF8, nullptr);
    LoadHandle h = nullptr;
    Load_StartRequest(&w.loader, &request, &h);
    Load_FreeRequest(&request);
    Str_AtomRelease(atom);
    int64_t taken = 0;
    // The label a server would send, read by the resolver.
    std::string headers = std::string("Content-Type: text/html; charset=") + label + "\r\n";
    // Put on the job before the resolver and reader are set up, so the charset label is in place
    // at the first pump.
    Load_SetHeaderBlock(h->job, headers.data(), static_cast<int32_t>(headers.size()));
    TextCharset text_charset;
    Cs_InitTextCharset(&w.script_group, &text_charset);
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &w.callbacks, h, nullptr);
    ContentReader reader;
    Load_InitTextReader(&reader, h, TakeAll, reinterpret_cast<intptr_t>(&taken), &text_charset,
                        &resolver);
    // Pumping and servicing alternate, so text is read while the file is still arriving. The
    // reader's flags end the loop, not the loader's boundary as in World::Load; failure must end
    // it too, or it would never stop.
    while (!(Load_PumpReader(&reader) & (READER_FINISHED | READER_FAILED)))
      Load_Service(&w.loader, nullptr);
    // The reader was set up on this handle, so it is closed first, while the handle and the local
    // total, charset and resolver still exist.
    Load_CloseReader(&reader);
    Load_ReleaseHandle(h);
  }
  // Counts bytes of the source file, not of the UTF-8 produced, so both encodings are measured on
  // the same scale.
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
void BM_FileLoadAsTextFrom1252(benchmark::State& state) {
  LoadAsText(state, "file:///latin.html", "windows-1252");
}
void BM_FileLoadAsTextFromShiftJis(benchmark::State& state) {
  LoadAsText(state, "file:///sjis.html", "Shift_JIS");
}
BENCHMARK(BM_FileLoadAsTextFrom1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLoadAsTextFromShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace

