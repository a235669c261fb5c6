// The type and charset resolver and the content readers over random bodies
// under random declared types and charsets, fed through a memory load in
// random chunks. Traps when a resolver answers something out of range, when
// a complete load leaves it waiting, when a declared plain type is raised to
// a document type, or when a reader does not end or loses raw bytes.
//
// Input: byte 0 the declared type id (255: none), byte 1 the header charset
// (255: none), byte 2 load flag bits and which fake document sniffers run,
// byte 3 the chunk size seed; the rest is the body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "fuzz/net_fuzz_support.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

struct Registries {
  TreeStore store;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoaderContext loader;
  int32_t script_group = 0;
  ResolverCallbacks callbacks;
};

// Stand in for the document sniffers: decide by the first byte.
int32_t DocumentCharset(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int) {
  if (length < 1) return RESOLVE_NEED_MORE;
  return bytes[0] % 64 < kCharsetCount ? bytes[0] % 64 : RESOLVE_NONE;
}
int32_t RootType(ContentTypeResolver*, const uint8_t* bytes, int32_t length, int enough) {
  if (length < 2) return enough ? RESOLVE_NONE : RESOLVE_NEED_MORE;
  return bytes[1] < MIME_BUILTIN_COUNT ? int32_t{bytes[1]} : int32_t{RESOLVE_NONE};
}

// Counts what a reader hands on, taking at most 13 bytes a call.
uint32_t Take(LoadHandle, const char*, int32_t* length, int32_t, int32_t, int, intptr_t user) {
  if (*length > 13) *length = 13;
  *reinterpret_cast<int32_t*>(user) += *length;
  return 0;
}

bool IsPlain(int32_t type) {
  return type == MIME_TEXT_PLAIN || type == MIME_TEXT_CSS || type == MIME_TEXT_JAVASCRIPT;
}
bool IsDocument(int32_t type) {
  return type >= 0 && type < MIME_BUILTIN_COUNT &&
         (kMimeTypeRecords[type].flags & (MIME_CLASS_HTML | MIME_CLASS_XML | MIME_CLASS_WML));
}

LoadHandle NewLoad(Registries* r, const std::string& headers, uint32_t flags) {
  LoadHandle h = nullptr;
  if (Load_NewMemoryHandle(&r->loader, nullptr, -2, -2, flags, &h) != 0) return nullptr;
  if (!headers.empty()) Load_SetHeaderBlock(h->job, headers.data(), int32_t(headers.size()));
  return h;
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
    Load_InitResolverCallbacks(&registries.callbacks, &registries.script_group, &registries.mime);
    return &registries;
  }();
  if (!r || size < 4 || size > 1 << 16) return 0;
  SetFuzzInput(data, size);
  const int32_t declared = data[0] == 255 ? -1 : data[0] % MIME_BUILTIN_COUNT;
  const int32_t label = data[1] == 255 ? -1 : data[1] % (kCharsetCount + 2);
  const uint32_t flags = (data[2] & 0x60u) | ((data[2] & 0x80u) ? LOAD_KIND_ELEMENT : 0u);
  r->callbacks.custom_charset = (data[2] & 1) ? DocumentCharset : nullptr;
  r->callbacks.markup_sniff = (data[2] & 2) ? RootType : nullptr;
  r->callbacks.default_group = (data[2] >> 2) & 7;
  r->script_group = data[3] % 17 - 1;
  const int32_t chunk = 1 + data[3] % 97;
  const uint8_t* body = data + 4;
  const int32_t length = static_cast<int32_t>(size - 4);

  std::string headers;
  if (declared >= 0) {
    const char* name = Mime_GetTypeName(&r->mime, declared);
    headers = std::string("Content-Type: ") + (name ? name : "");
    if (label >= 0) headers += std::string("; charset=\"") + Cs_Name(label) + "\"";
    headers += "\r\n";
  }

  // Whole input, complete: the resolver must decide.
  LoadHandle whole = NewLoad(r, headers, flags);
  if (!whole) return 0;
  if (length > 0 && !Load_AppendMemoryData(whole, reinterpret_cast<const char*>(body), length)) {
    Load_ReleaseHandle(whole);
    return 0;
  }
  Load_FinishMemoryData(whole);
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, &r->callbacks, whole, nullptr);
  const int32_t result = Load_RunTypeResolver(&resolver);
  Require(result == RESOLVE_DONE || result == RESOLVE_FAILED);
  if (result == RESOLVE_DONE) {
    Require(resolver.type >= -1);
    Require(resolver.charset == -1 || (resolver.charset >= 0 && resolver.charset < kCharsetCount));
    Require(!(IsPlain(declared) && resolver.type != declared && IsDocument(resolver.type)));
  }
  Load_ReleaseHandle(whole);

  // The same body in chunks: a resolver run after every chunk answers in
  // range and decides once the load is complete; a text reader and a byte
  // reader pumped as it arrives both end, the byte reader with every byte.
  LoadHandle h = NewLoad(r, headers, flags);
  if (!h) return 0;
  ContentTypeResolver chunked, reading;
  Load_InitTypeResolver(&chunked, &r->callbacks, h, nullptr);
  Load_InitTypeResolver(&reading, &r->callbacks, h, nullptr);
  TextCharset charset;
  Cs_InitTextCharset(&r->script_group, &charset);
  int32_t text = 0, raw = 0;
  ContentReader text_reader, byte_reader;
  Load_InitTextReader(&text_reader, h, Take, reinterpret_cast<intptr_t>(&text), &charset, &reading);
  Load_InitByteReader(&byte_reader, h, Take, reinterpret_cast<intptr_t>(&raw));
  for (int32_t at = 0; at < length; at += chunk) {
    int32_t n = length - at < chunk ? length - at : chunk;
    if (!Load_AppendMemoryData(h, reinterpret_cast<const char*>(body + at), n)) break;
    int32_t step = Load_RunTypeResolver(&chunked);
    Require(step == RESOLVE_AGAIN || step == RESOLVE_DONE || step == RESOLVE_FAILED);
    Load_PumpReader(&text_reader);
    Load_PumpReader(&byte_reader);
  }
  Load_FinishMemoryData(h);
  const bool complete = Load_GetReceivedLength(h) == length;
  Require(complete || Load_GetError(h) == LOAD_ERR_NO_MEMORY);
  int32_t last = Load_RunTypeResolver(&chunked);
  Require(last == RESOLVE_DONE || last == RESOLVE_FAILED);
  for (int32_t i = 0; i < length + 64 && !(byte_reader.status & READER_FINISHED); i++)
    Load_PumpReader(&byte_reader);
  // Each pass takes at most 13 bytes; text is at most a few times the raw bytes.
  for (int32_t i = 0; i < 4 * length + 64 && !(text_reader.status & READER_FINISHED); i++)
    Load_PumpReader(&text_reader);
  Require(byte_reader.status & READER_FINISHED);
  Require(!complete || raw == length);
  Require(text_reader.status & READER_FINISHED);
  Load_CloseReader(&text_reader);
  Load_CloseReader(&byte_reader);
  h->job->flags &= ~JOB_TYPE_KNOWN;
  Load_ResolveJobType(h->job);
  Require(h->job->flags & JOB_TYPE_KNOWN);
  Load_ReleaseHandle(h);
  return 0;
}
