/*
 * Implements data sources over bytes held in memory and the posting of requests to a handle list.
 * A memory source pairs a small allocated block with a text record; reserving and committing grow
 * the record's text, and readers reach it through the function table, locking with describe and
 * unlocking with release_data. The post functions fill a zeroed request on the stack and append
 * it, and the record class releases whatever references the queued copy holds.
 */
#include "svg/requests.h"

#include <cstring>

#include "svg/raster/results.h"

// ---- Memory sources ----

namespace {

BindSvgTextRecord* Fields(const SvgMemorySource* source) {
  return static_cast<BindSvgTextRecord*>(*source->record);
}

// Bytes in memory are all there is: the poll always says complete.
int RecordPoll(MemHandle) { return 0; }

// The text records' operations, filled once by their owner's set-up.
const BindSvgTextOps& RecordOps() {
  // Filled on the first call and kept, so every memory source goes through the same operations.
  static const BindSvgTextOps ops = [] {
    BindSvgTextOps filled{};
    Bind_InitSvgTextRecordOps(&filled, RecordPoll);
    return filled;
  }();
  return ops;
}

void MemoryRelease(SvgDataSource* base) {
  auto* source = reinterpret_cast<SvgMemorySource*>(base);
  // The record goes first, because its handle is stored in the block freed next.
  RecordOps().release(source->record);  // lowers the alive count
  Mem_Free(source);
}

void MemoryDescribe(SvgDataSource* base, SvgFetchView* out) {
  auto* source = reinterpret_cast<SvgMemorySource*>(base);
  BindSvgTextView view;
  // The record stays locked on return, so each describe needs a matching release_data.
  RecordOps().lock(source->record, &view);
  *out = SvgFetchView{view.name,      view.text,      view.values[0],
                      view.values[1], view.values[2], view.values[3]};
}

void MemoryReleaseData(SvgDataSource* base) {
  RecordOps().unlock(reinterpret_cast<SvgMemorySource*>(base)->record);
}

int MemoryPoll(SvgDataSource* base) {
  return RecordOps().poll(reinterpret_cast<SvgMemorySource*>(base)->record);
}

// Not const, because records are created with the address of its alive count.
SvgFetchTable g_memory_table = {MemoryRelease, MemoryDescribe, MemoryReleaseData, MemoryPoll,
                                nullptr, 0, nullptr};

}  // namespace

SvgFetchTable* Svg_MemorySourceTable() { return &g_memory_table; }

const BindSvgTextOps* Svg_MemoryRecordOps() { return &RecordOps(); }

SvgMemorySource* Svg_MemorySourceNew(StrAtom url, int32_t mime_type, int32_t status) {
  auto* source = static_cast<SvgMemorySource*>(Mem_AllocZeroed(int32_t(sizeof(SvgMemorySource))));
  if (source == nullptr) return nullptr;
  source->record = Bind_NewSvgTextRecord(&g_memory_table.alive);
  if (source->record == nullptr) {
    Mem_Free(source);
    return nullptr;
  }
  source->base.table = &g_memory_table;
  BindSvgTextRecord* fields = Fields(source);
  fields->name = url ? Str_AtomAddRef(url) : nullptr;
  fields->values[0] = 0;
  fields->values[1] = mime_type;
  fields->values[2] = -2;
  fields->values[3] = status;
  return source;
}

// Room for the closing NUL is always included. With length 100, room 50 and a 128-byte buffer, 151
// bytes are needed and the buffer doubles to 256; if that fails, exactly 151 is tried. The length
// is left unchanged, so a reservation that is never committed adds no data.
uint8_t* Svg_MemorySourceReserve(SvgMemorySource* source, int32_t room) {
  StrBuf text = Fields(source)->text;
  int32_t length = Fields(source)->values[0];
  // Checking room for a negative value first keeps the subtraction, and then the sum below, within
  // range.
  if (room < 0 || length > INT32_MAX - 1 - room) return nullptr;
  int32_t needed = length + room + 1;
  int32_t capacity = Mem_BufferSize(text);
  if (capacity < needed) {
    int32_t grown = capacity < INT32_MAX / 2 ? capacity * 2 : INT32_MAX;
    if (grown < needed) grown = needed;
    if (!Mem_ResizeBuffer(text, grown) && !Mem_ResizeBuffer(text, needed)) return nullptr;
  }
  // The handle is read again here because resizing may have moved the bytes.
  return static_cast<uint8_t*>(*text) + length;
}

void Svg_MemorySourceCommit(SvgMemorySource* source, int32_t n) {
  BindSvgTextRecord* fields = Fields(source);
  // The buffer must be strictly larger than the new length so the NUL fits: 151 bytes accept a
  // length of 150, with the NUL at index 150. Otherwise nothing changes.
  if (n < 0 || Mem_BufferSize(fields->text) <= fields->values[0] + n) return;
  fields->values[0] += n;
  static_cast<uint8_t*>(*fields->text)[fields->values[0]] = 0;
}

// The bytes must not lie in this source's own buffer, since reserving may move it before the copy.
int Svg_MemorySourceAppend(SvgMemorySource* source, const uint8_t* bytes, int32_t length) {
  if (length <= 0) return 0;
  uint8_t* at = Svg_MemorySourceReserve(source, length);
  if (at == nullptr) return SVG_NO_MEMORY;
  std::memcpy(at, bytes, size_t(length));
  Svg_MemorySourceCommit(source, length);
  return 0;
}

void Svg_MemorySourceSetStatus(SvgMemorySource* source, int32_t status) {
  Fields(source)->values[3] = status;
}

void Svg_MemorySourceSetCharset(SvgMemorySource* source, int32_t charset) {
  Fields(source)->values[2] = charset;
}

int32_t Svg_MemorySourceCharset(const SvgMemorySource* source) {
  return Fields(source)->values[2];
}

int32_t Svg_MemorySourceLength(const SvgMemorySource* source) {
  return Fields(source)->values[0];
}

// ---- Requests ----

void Svg_RequestRelease(SvgHandleList*, void* record) {
  auto* request = static_cast<SvgRequest*>(record);
  switch (request->kind) {
    case SVG_REQUEST_FETCH:
      if (request->fetch.url) Str_AtomRelease(request->fetch.url);
      Svg_ElementRefRelease(request->fetch.ref);
      // Clearing the pointers keeps the record from naming references it no longer holds.
      request->fetch = {nullptr, nullptr};
      break;
    case SVG_REQUEST_FOLLOW_LINK:
    case SVG_REQUEST_DOCUMENT_EVENT:
      Svg_ElementRefRelease(request->link.ref);
      request->link.ref = nullptr;
      break;
    case SVG_REQUEST_NOTIFY:
      Svg_NotifyValueFree(&request->notify.value);
      break;
    // Key, pause and resume requests hold plain values only, so there is nothing to release.
    default:
      break;
  }
}

namespace {

const SvgRecordClass kRequestClass = {int32_t(sizeof(SvgRequest)), Svg_RequestRelease};

// Zeroing the whole union lets callers set just the fields they need.
SvgRequest Blank(int32_t kind) {
  SvgRequest request;
  std::memset(&request, 0, sizeof(request));
  request.kind = kind;
  return request;
}

int Post(SvgHandleList* queue, const SvgRequest& request) {
  return Svg_HandleListAppend(queue, &request);
}

}  // namespace

const SvgRecordClass* Svg_RequestClass() { return &kRequestClass; }

int Svg_QueueFetch(SvgHandleList* queue, StrAtom url, SvgElementRef* ref) {
  SvgRequest request = Blank(SVG_REQUEST_FETCH);
  request.fetch = {url, ref};
  // References are added only after the append succeeds, so a failed post has nothing to undo.
  if (!Post(queue, request)) return 0;
  if (url) Str_AtomAddRef(url);
  Svg_ElementRefAddRef(ref);
  return 1;
}

namespace {

int PostRef(SvgHandleList* queue, int32_t kind, SvgElementRef* ref) {
  SvgRequest request = Blank(kind);
  request.link.ref = ref;
  if (!Post(queue, request)) return 0;
  Svg_ElementRefAddRef(ref);
  return 1;
}

}  // namespace

int Svg_QueueFollowLink(SvgHandleList* queue, SvgElementRef* ref) {
  return PostRef(queue, SVG_REQUEST_FOLLOW_LINK, ref);
}

int Svg_QueueDocumentEvent(SvgHandleList* queue, SvgElementRef* ref) {
  return PostRef(queue, SVG_REQUEST_DOCUMENT_EVENT, ref);
}

// Unlike the reference posts, the value is copied before posting because the copy itself can fail.
// Once posted, the queued record owns the copy; on either failure it is freed here.
int Svg_QueueNotify(SvgHandleList* queue, intptr_t document, const SvgNotifyValue* value) {
  SvgRequest request = Blank(SVG_REQUEST_NOTIFY);
  request.notify.document = document;
  if (!Svg_NotifyValueCopy(&request.notify.value, value)) {
    Svg_NotifyValueFree(&request.notify.value);
    return 0;
  }
  if (!Post(queue, request)) {
    Svg_NotifyValueFree(&request.notify.value);
    return 0;
  }
  return 1;
}

// Needs no value copy: only the code is set and the rest of the value stays zero.
int Svg_QueueNotifyCode(SvgHandleList* queue, intptr_t document, int32_t code) {
  SvgRequest request = Blank(SVG_REQUEST_NOTIFY);
  request.notify.document = document;
  request.notify.value.code = code;
  return Post(queue, request);
}

int Svg_QueueKeyCommand(SvgHandleList* queue, int32_t kind, int32_t code) {
  SvgRequest request = Blank(SVG_REQUEST_KEY);
  // This kind is the key command's own, separate from the request kind that selects the union
  // member.
  request.key = {kind, code};
  return Post(queue, request);
}

int Svg_QueueReportPause(SvgHandleList* queue) {
  return Post(queue, Blank(SVG_REQUEST_REPORT_PAUSE));
}
int Svg_QueuePause(SvgHandleList* queue) { return Post(queue, Blank(SVG_REQUEST_PAUSE)); }
int Svg_QueueResume(SvgHandleList* queue) { return Post(queue, Blank(SVG_REQUEST_RESUME)); }
