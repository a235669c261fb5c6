// The presentation's request queue and the data sources of SVG resources.
//
// The SVG engine never calls the host while it processes a document: what
// it needs from outside (a resource, following a link, telling the host of
// an error, a key command, a parsed document) is posted here and the player
// carries it out at the start of its next cycle, in posting order.
//
// A data source is anything whose first word is an SvgFetchTable: a load of
// the engine's loader, or bytes already in memory (a memory source: the
// output of inflating a compressed document), kept in the shared text record
// of bindings/svg_text_record.h whose four values are {length, MIME type id,
// charset id, status}.
//
// Does not: start loads (the player's fetch does), or read a source's bytes
// outside describe and release_data.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "bindings/svg_text_record.h"
#include "svg/containers.h"

// Load status of a data source.
enum : int32_t {
  SVG_LOAD_NEW = 0,
  SVG_LOAD_WAITING_TYPE = 1,
  SVG_LOAD_RECEIVING = 2,
  SVG_LOAD_COMPLETE = 3,
  SVG_LOAD_FAILED = 4,
};

// MIME type ids the resources are decided by.
enum : int32_t {
  SVG_MIME_GIF = 14,
  SVG_MIME_JPEG = 15,
  SVG_MIME_PNG = 17,
  SVG_MIME_SVG = 43,
  SVG_MIME_GZIP = 63,
};

// A source's description; data valid until release_data.
struct SvgFetchView {
  StrAtom url;          // not an added reference
  const uint8_t* data;  // null before any data
  int32_t length;       // bytes received so far
  int32_t mime_type;    // -2 until known
  int32_t charset;      // -2 undetermined
  int32_t status;       // SVG_LOAD_*
};
static_assert(sizeof(SvgFetchView) == sizeof(BindSvgTextView));

struct SvgDataSource;
struct SvgFetchTable {
  void (*release)(SvgDataSource* source);
  void (*describe)(SvgDataSource* source, SvgFetchView* out);
  void (*release_data)(SvgDataSource* source);
  // 0 complete, -3 more data to come, -2 type not yet resolved, -1 failed.
  int (*poll)(SvgDataSource* source);
  void* loader;   // the engine's loader context (loads only)
  int32_t alive;  // sources of this table alive
  // A count that changes whenever bytes, the type or the end of the
  // source's data come; null when the source cannot tell (a load that has
  // no such count is asked again on a timer while it is awaited).
  uint32_t (*progress)(SvgDataSource* source);
};
struct SvgDataSource {
  const SvgFetchTable* table;
};

inline void Svg_SourceRelease(SvgDataSource* s) { s->table->release(s); }
inline void Svg_SourceDescribe(SvgDataSource* s, SvgFetchView* out) { s->table->describe(s, out); }
inline void Svg_SourceReleaseData(SvgDataSource* s) { s->table->release_data(s); }
inline int Svg_SourcePoll(SvgDataSource* s) { return s->table->poll(s); }

// ---- Memory sources ----

struct SvgMemorySource {
  SvgDataSource base;
  MemHandle record;  // the text record
};
// The table of every memory source (alive counts them).
SvgFetchTable* Svg_MemorySourceTable();
// The operations on memory sources' text records, as the records' module
// fills them.
const BindSvgTextOps* Svg_MemoryRecordOps();
// A memory source {url (a new reference taken), MIME type, charset -2,
// status}; null when out of memory.
SvgMemorySource* Svg_MemorySourceNew(StrAtom url, int32_t mime_type, int32_t status);
// Appends bytes (the text stays NUL-terminated); 0 or -6.
int Svg_MemorySourceAppend(SvgMemorySource* source, const uint8_t* bytes, int32_t length);
// Makes room for `room` more bytes and answers their address (valid until
// the next allocation), or null; Commit then counts n of them as data.
uint8_t* Svg_MemorySourceReserve(SvgMemorySource* source, int32_t room);
void Svg_MemorySourceCommit(SvgMemorySource* source, int32_t n);
void Svg_MemorySourceSetStatus(SvgMemorySource* source, int32_t status);
void Svg_MemorySourceSetCharset(SvgMemorySource* source, int32_t charset);
int32_t Svg_MemorySourceCharset(const SvgMemorySource* source);
int32_t Svg_MemorySourceLength(const SvgMemorySource* source);

// ---- Requests ----

enum : int32_t {
  SVG_REQUEST_FETCH = 0,
  SVG_REQUEST_FOLLOW_LINK = 1,
  SVG_REQUEST_NOTIFY = 2,
  SVG_REQUEST_KEY = 3,
  SVG_REQUEST_DOCUMENT_EVENT = 4,
  SVG_REQUEST_REPORT_PAUSE = 5,
  SVG_REQUEST_PAUSE = 6,
  SVG_REQUEST_RESUME = 7,
};

struct SvgRequest {
  int32_t kind;
  int32_t reserved[2];  // copied, never read
  union {
    struct {
      StrAtom url;          // one reference
      SvgElementRef* ref;   // one reference, or null
    } fetch;
    struct {
      SvgElementRef* ref;
    } link;  // follow link and document event
    struct {
      intptr_t document;  // the resource id of the document
      SvgNotifyValue value;
    } notify;
    struct {
      int32_t kind;
      int32_t code;
    } key;
  };
};

// The queue's record class (its release frees a record's payload).
const SvgRecordClass* Svg_RequestClass();
void Svg_RequestRelease(SvgHandleList* list, void* record);

// Each copies the payload in with one added reference on atoms and element
// references; 1 posted, 0 out of memory (nothing taken).
int Svg_QueueFetch(SvgHandleList* queue, StrAtom url, SvgElementRef* ref);
int Svg_QueueFollowLink(SvgHandleList* queue, SvgElementRef* ref);
int Svg_QueueNotify(SvgHandleList* queue, intptr_t document, const SvgNotifyValue* value);
int Svg_QueueNotifyCode(SvgHandleList* queue, intptr_t document, int32_t code);
int Svg_QueueKeyCommand(SvgHandleList* queue, int32_t kind, int32_t code);
int Svg_QueueDocumentEvent(SvgHandleList* queue, SvgElementRef* ref);
int Svg_QueueReportPause(SvgHandleList* queue);
int Svg_QueuePause(SvgHandleList* queue);
int Svg_QueueResume(SvgHandleList* queue);
