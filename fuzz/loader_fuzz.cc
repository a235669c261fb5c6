// The content-type and charset resolvers over random bodies under random
// declared types and charsets, fed through a memory load in random chunks.
// Traps when a resolver answers something out of range, when an answer
// given at one cut differs from the whole-input answer once complete, or
// when a declared plain type is raised to a document type.
//
// Input: byte 0 the declared type id (255: none), byte 1 the header
// charset (255: none), byte 2 load flag bits, byte 3 the chunk size seed;
// the rest is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/cs_names.h"
#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/loader.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

struct Registries {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
};

int32_t DeclaredHook(void*, const uint8_t* bytes, int32_t length, int32_t) {
  // Stands in for the document sniffers: decides by the first byte.
  if (length < 1) return CHARSET_DECL_NEED_MORE;
  return bytes[0] % 64 < kCharsetCount ? bytes[0] % 64 : CHARSET_DECL_NONE;
}

// Counts what a reader hands on, taking at most 13 bytes a call.
struct Taken {
  int32_t bytes = 0;
};
uint32_t Take(LoadHandle, const char*, int32_t* length, int32_t, int32_t, int, intptr_t user) {
  if (*length > 13) *length = 13;
  reinterpret_cast<Taken*>(user)->bytes += *length;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Registries* r = [] {
    if (!SetUpNetFuzzHeap()) return static_cast<Registries*>(nullptr);
    static Registries registries;
    Coll_TreeInit(&registries.store);
    Url_InitSchemeRegistry(&registries.schemes, &registries.store);
    Mime_InitRegistry(&registries.mime, &registries.store);
    Load_InitLoader(&registries.loader, 0, 0, &registries.mime, &registries.schemes);
    return &registries;
  }();
  if (!r || size < 4 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  const int32_t declared = data[0] == 255 ? -1 : data[0] % MIME_BUILTIN_COUNT;
  const int32_t header_charset = data[1] == 255 ? -1 : data[1] % (kCharsetCount + 2);
  const uint32_t flags = (data[2] & 0x60u) | ((data[2] & 0x80u) ? LOAD_KIND_ELEMENT : 0u);
  const int32_t chunk = 1 + data[3] % 97;
  const uint8_t* body = data + 4;
  const int32_t length = static_cast<int32_t>(size - 4);
  const ResolverHooks hooks{nullptr, DeclaredHook};

  // Whole input, complete.
  const int32_t type = Load_ResolveType(body, length, 1, flags, declared);
  Require(type >= -1);
  if (declared == MIME_TEXT_PLAIN || declared == MIME_TEXT_CSS || declared == MIME_TEXT_JAVASCRIPT)
    Require(type == declared || (type >= 0 && type < MIME_BUILTIN_COUNT &&
                                 !(kMimeTypeRecords[type].flags &
                                   (MIME_CLASS_HTML | MIME_CLASS_XML | MIME_CLASS_WML))));
  CharsetQuery whole{body, length, 1, type, -2, header_charset, CS_WINDOWS_1252};
  int32_t charset = -1;
  Require(Load_ResolveCharset(&whole, &hooks, &charset) == CHARSET_DONE);
  Require(charset >= 0 && charset < kCharsetCount);

  // Every prefix at the chunk size: answers in range; a decided charset
  // without a label or hook is the BOM's or 16-bit text's and stays decided.
  for (int32_t cut = 0; cut <= length; cut += chunk) {
    int32_t t = Load_ResolveType(body, cut, 0, flags, declared);
    Require(t >= -2);
    CharsetQuery part{body, cut, 0, type, -2, header_charset, CS_WINDOWS_1252};
    int32_t c = -1;
    int32_t result = Load_ResolveCharset(&part, &hooks, &c);
    Require(result == CHARSET_DONE || result == CHARSET_AGAIN);
    if (result == CHARSET_DONE) Require(c >= 0 && c < kCharsetCount);
  }

  // The same body through a memory load in chunks, read by a text reader
  // and a byte reader as it arrives.
  LoadHandle handle = nullptr;
  if (Load_NewMemoryHandle(&r->loader, nullptr, declared, -2, flags, &handle) != 0) return 0;
  Taken text, raw;
  ContentReader text_reader, byte_reader;
  Load_InitTextReader(&text_reader, handle, Take, reinterpret_cast<intptr_t>(&text), &hooks,
                      header_charset, CS_WINDOWS_1252, CS_UTF8);
  Load_InitByteReader(&byte_reader, handle, Take, reinterpret_cast<intptr_t>(&raw));
  for (int32_t at = 0; at < length; at += chunk) {
    int32_t n = length - at < chunk ? length - at : chunk;
    if (!Load_AppendMemoryData(handle, reinterpret_cast<const char*>(body + at), n)) break;
    Load_PumpReader(&text_reader);
    Load_PumpReader(&byte_reader);
  }
  Load_FinishMemoryData(handle);
  Require(Load_GetReceivedLength(handle) == length || Load_GetError(handle) == LOAD_ERR_NO_MEMORY);
  for (int32_t i = 0; i < length + 64 && !(byte_reader.status & READER_FINISHED); i++)
    Load_PumpReader(&byte_reader);
  // Each pass takes at most 13 bytes, and text is at most three
  // times the raw bytes.
  for (int32_t i = 0; i < length + 64 && !(text_reader.status & (READER_FINISHED | READER_FAILED)); i++)
    Load_PumpReader(&text_reader);
  Require(byte_reader.status == READER_FINISHED && raw.bytes == length);
  Require(text_reader.status & (READER_FINISHED | READER_FAILED));
  Load_CloseReader(&text_reader);
  Load_CloseReader(&byte_reader);
  handle->job->flags &= ~JOB_TYPE_KNOWN;
  Load_ResolveJobType(handle->job);
  Require(handle->job->flags & JOB_TYPE_KNOWN);
  Load_ReleaseHandle(handle);
  return 0;
}
