/*
 * Presents loads of the engine's loader as data sources: the static functions fill a table through
 * which callers describe, read, poll and release a load record. Svg_StartFetch makes a request
 * relative to a base source, checks its URL against the file: rule, starts it and wraps the handle
 * in a record. Polling then derives the record's status from the handle and the type resolver
 * until the load is complete or failed. Data handed out by Describe stays locked until ReleaseData
 * or Release, and the table's alive count follows the records made and released.
 */
#include "svg/fetch.h"

#include <cstring>

#include "base/mem.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "svg/raster/results.h"

namespace {

// The cast relies on base being the first member of SvgLoadRecord, so both share one address.
SvgLoadRecord* Of(SvgDataSource* source) { return reinterpret_cast<SvgLoadRecord*>(source); }

// The lock and the resolver go before the handle, because both were obtained from it; a disowned
// handle is left to its other owner.
void Release(SvgDataSource* source) {
  SvgLoadRecord* record = Of(source);
  if (record->locked) Mem_UnlockBuffer(record->locked);
  if (record->has_resolver) Load_ResetTypeResolver(&record->resolver);
  if (record->owns_handle && record->handle) Load_ReleaseHandle(record->handle);
  --const_cast<SvgFetchTable*>(source->table)->alive;
  Mem_Free(record);
}

void Describe(SvgDataSource* source, SvgFetchView* out) {
  SvgLoadRecord* record = Of(source);
  LoadHandle handle = record->handle;
  *out = SvgFetchView{handle->job ? handle->job->url : nullptr, nullptr, 0, -2, -2,
                      record->status};
  MemHandle data = Load_GetDataBuffer(handle);
  // A second describe before the data is released returns only the URL and status, so a record
  // holds at most one lock.
  if (data == nullptr || record->locked) return;
  record->locked = data;
  out->data = static_cast<const uint8_t*>(Mem_LockBuffer(data));
  out->length = Load_GetReceivedLength(handle);
  out->mime_type = Load_GetContentType(handle);
  int32_t charset = record->has_resolver ? record->resolver.charset : -1;
  out->charset = charset >= 0 ? charset : -2;
}

void ReleaseData(SvgDataSource* source) {
  SvgLoadRecord* record = Of(source);
  if (record->locked) Mem_UnlockBuffer(record->locked);
  record->locked = nullptr;
}

int Poll(SvgDataSource* source) {
  SvgLoadRecord* record = Of(source);
  LoadHandle handle = record->handle;
  const bool complete = Load_IsComplete(handle) != 0;
  if (Load_IsFailed(handle)) {
    record->status = SVG_LOAD_FAILED;
    return SVG_FAILED;
  }
  int32_t resolved = RESOLVE_DONE;
  if (record->has_resolver) {
    // A type the job already knows is handed over only while the resolver has none of its own, so
    // it cannot replace one already resolved.
    if (handle->job && (handle->job->flags & JOB_TYPE_KNOWN) && record->resolver.type < 0) {
      Load_ResolverTakeHeaderType(&record->resolver);
    }
    resolved = Load_RunTypeResolver(&record->resolver);
  } else if (!handle->job || !(handle->job->flags & JOB_TYPE_KNOWN)) {
    resolved = complete ? RESOLVE_DONE : RESOLVE_AGAIN;
  }
  if (resolved == RESOLVE_FAILED) {
    record->status = SVG_LOAD_FAILED;
    return SVG_FAILED;
  }
  if (resolved == RESOLVE_DONE) {
    record->status = complete ? SVG_LOAD_COMPLETE : SVG_LOAD_RECEIVING;
    return complete ? 0 : SVG_LATER;
  }
  record->status = SVG_LOAD_WAITING_TYPE;
  // The load has ended with its type still open, so a plain SVG_LATER would have the caller wait
  // for bytes that no longer come.
  return complete ? SVG_OUT_OF_TIME : SVG_LATER;
}

// What the poll above reads, in one count: the loader's network service
// changes it as bytes, the type or the end come.
uint32_t Progress(SvgDataSource* source) {
  // The length is moved past three flag bits, so a change of flag alone changes the count: 100
  // bytes with a known type give 804, and 805 once complete.
  LoadHandle handle = Of(source)->handle;
  const bool typed = handle->job && (handle->job->flags & JOB_TYPE_KNOWN);
  return uint32_t(Load_GetReceivedLength(handle)) * 8u + (Load_IsComplete(handle) ? 1u : 0u) +
         (Load_IsFailed(handle) ? 2u : 0u) + (typed ? 4u : 0u);
}

bool IsFileUrl(const char* text) {
  static const char kFile[] = "file:";
  for (int i = 0; i < 5; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kFile[i]) return false;
  }
  return true;
}

}  // namespace

int Svg_FetchAllowed(StrAtom base, StrAtom target) {
  if (target == nullptr) return 0;
  if (!IsFileUrl(Str_AtomText(target))) return 1;
  return base != nullptr && IsFileUrl(Str_AtomText(base)) ? 1 : 0;
}

void Svg_InitLoadTable(SvgFetchTable* table, LoaderContext* loader) {
  *table = SvgFetchTable{Release, Describe, ReleaseData, Poll, loader, 0, Progress};
}

SvgLoadRecord* Svg_NewLoadRecord(SvgFetchTable* table, LoadHandle handle) {
  auto* record = static_cast<SvgLoadRecord*>(Mem_AllocZeroed(int32_t(sizeof(SvgLoadRecord))));
  if (record == nullptr) return nullptr;
  record->base.table = table;
  record->handle = handle;
  record->owns_handle = 1;
  record->status = SVG_LOAD_NEW;
  auto* loader = static_cast<LoaderContext*>(table->loader);
  // A resolver that cannot be set up leaves has_resolver 0; the record is still made, and Poll
  // goes by the job's type flag.
  if (loader && loader->resolver_callbacks) {
    record->has_resolver =
        Load_InitTypeResolver(&record->resolver, loader->resolver_callbacks, handle, nullptr) ? 1
                                                                                               : 0;
  }
  ++table->alive;
  return record;
}

void Svg_LoadRecordDisown(SvgLoadRecord* record) { record->owns_handle = 0; }

SvgLoadRecord* Svg_StartFetch(SvgFetchTable* table, SvgDataSource* base, StrAtom url) {
  auto* loader = static_cast<LoaderContext*>(table->loader);
  if (loader == nullptr || base == nullptr || url == nullptr) return nullptr;
  SvgFetchView view;
  Svg_SourceDescribe(base, &view);
  // The extra reference keeps the URL alive through the request setup and the check below,
  // independent of the view.
  StrAtom base_url = view.url ? Str_AtomAddRef(view.url) : nullptr;
  int32_t charset = view.charset;
  Svg_SourceReleaseData(base);
  LoadRequest request;
  // Zeroed first because Load_FreeRequest also runs when the setup fails.
  std::memset(&request, 0, sizeof(request));
  int32_t made = Load_InitRequestRelative(&request, loader, 0x60, 1, base_url,
                                          base_url, Str_AtomText(url), Str_AtomLength(url),
                                          charset, nullptr);
  // A page from the network never reads the reader's own files.
  const int allowed = made == 0 && Svg_FetchAllowed(base_url, Load_RequestUrl(&request));
  if (base_url) Str_AtomRelease(base_url);
  if (!allowed) {
    Load_FreeRequest(&request);
    return nullptr;
  }
  LoadHandle handle = nullptr;
  int32_t started = Load_StartRequest(loader, &request, &handle);
  Load_FreeRequest(&request);
  // A failing start may still leave a handle, which is released here since no record will own it.
  if (started != 0 || handle == nullptr) {
    if (handle) Load_ReleaseHandle(handle);
    return nullptr;
  }
  SvgLoadRecord* record = Svg_NewLoadRecord(table, handle);
  if (record == nullptr) Load_ReleaseHandle(handle);
  return record;
}
