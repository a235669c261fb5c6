// Saved pages: the archive context a page travels through while it is
// captured, written or read, its resources, the alias table of their second
// addresses, the resumable writer and reader of the page snapshot stream and
// the conversion of a resource into a filled load job.
//
// Does not: capture pages (archive_capture.h), parse MIME (mime_parser.h),
// write or read MHT (mht.h), or show archives (local_content.h); keep any
// archive bytes of its own beyond the resource it is reading.
//
// Writers and readers are byte pumps over caller buffers: a writer answers
// the bytes it produced (with no buffer, the archive's whole size), a reader
// the bytes it consumed; 0 finished, -2 the same bytes again with more
// appended (length 0 at the end of the data), -1 malformed, -5 a bad resource
// count, -6 out of memory, -8 a back-reference to no earlier resource.
//
// Snapshot stream: "QZ32PS00" (or the first version "QZ30PS00", read only),
// a resource count, then per resource a fixed header of 52 (32) bytes and
// its URL, alias, header block, body and certificate chain; every integer
// 32-bit little-endian.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "base/time.h"
#include "net/load_jobs.h"

struct MimeRegistry;
struct TreeStore;
struct FrameRecord;
struct ArchiveContext;

enum : int32_t {
  ARCH_FORMAT_SNAPSHOT = 0,
  ARCH_FORMAT_MHT = 1,
  ARCH_FORMAT_CURRENT_VERSION = 0x10000,
  ARCH_FORMAT_UNCHOSEN = int32_t(0xFFFF0000u),
  ARCH_ERR_MALFORMED = -1,
  ARCH_ERR_MORE = -2,
  ARCH_ERR_COUNT = -5,
  ARCH_ERR_NO_MEMORY = -6,
  ARCH_ERR_BAD_REFERENCE = -8,
  ARCH_SNAPSHOT_HEADER = 12,
  ARCH_RESOURCE_HEADER = 52,
  ARCH_RESOURCE_HEADER_V0 = 32,
  // Resources a stream may announce: a larger count is a bad count, so that
  // a forged header never reserves more than a few megabytes.
  ARCH_MAX_RESOURCES = 65536,
  ARCH_ALIAS_IDENTIFIER = 0,  // a "cid:" or "mid:" form of the resource
  ARCH_ALIAS_REQUESTED = 1,   // an address it was requested under (Content-Alias)
};

// Resource flags: the response bits kept, and an incomplete copy.
enum : uint32_t {
  ARCH_FLAG_NO_CACHE = 2,
  ARCH_FLAG_NO_STORE = 4,
  ARCH_FLAG_INCOMPLETE = 16,
  ARCH_FLAG_MASK = 22,
};

struct ArchiveClass {
  MimeRegistry* registry;  // type names and the text-type test; 0: the built-in table
  TreeStore* pool;         // where the engine's alias tables live (kept for their owner)
  // Replaces the standard page capture (context, frame, capture mode).
  int32_t (*capture)(ArchiveContext* context, FrameRecord* frame, uint32_t mode);
  // Called by Arch_FreeArchiveContext before anything is freed.
  void (*close)(ArchiveContext* context);
  // Replaces the standard resource filter: nonzero keeps the resource.
  int (*filter)(ArchiveContext* context, LoadHandle load, uint32_t mode, int root);
};

struct ArchiveResource {
  int32_t type;            // MIME type id; -1 unknown; -2 a cleared record
  const char* charset;     // name of the character set of a text type, or 0
  int32_t url_length;
  int32_t header_length;
  int32_t body_length;     // -1 in a cleared record
  int32_t content_length;  // -1 unknown
  int32_t cert_length;     // bytes of the serialised chain
  TimeValue date;
  StrAtom url;
  StrBuf header_block;     // status line, header lines, blank line; or 0
  uint32_t flags;          // ARCH_FLAG_*
  TimeValue expiry;
  int32_t expiry_kind;     // 0 none, 1 at expiry, 2 always revalidate
  MemHandle body;          // a buffer (Mem_NewBuffer) or 0
  MemHandle certs;         // a serialised CertList or 0
  uint32_t capture_flags;
  int32_t header_owned;    // 1: this record made its header block and frees it
};

struct ArchiveAliasUrl;
struct ArchiveAliasTable {
  TreeStore* pool;        // the class's pool (0 without a class: no table)
  ArchiveAliasUrl* root;  // URL nodes in arrival order, 0 when empty
};

struct ArchiveContext {
  ArchiveClass* klass;
  int32_t reading;     // 1: the resources own their URLs and bodies
  int32_t index_only;  // 1: readers keep headers and offsets only
  TimeValue capture_time;
  int32_t count;
  ArchiveResource* resources;
  ArchiveAliasTable aliases;
  StrAtom file;        // the archive file being written or read, or 0
  uint32_t format;     // low half ARCH_FORMAT_*, high half the snapshot version
  int64_t total;       // bytes passed through so far
  int32_t pending;     // the length last offered to a reader that asked for more
  int32_t index;       // current resource
  int64_t position;    // inside the current field
  int32_t state;       // stream state 0-7
  int64_t stream_offset;
  int32_t error;       // 1 after a failure or an unknown format
  int64_t resource_start;  // -1 none
  int64_t resource_end;    // -1 none
  // The MHT writer's text or the MHT reader's parser (its MhtWriter), 0
  // none: only ever a pointer the program made, never a number read from
  // an archive (the snapshot reader keeps its alias length apart).
  intptr_t scratch;
  int32_t alias_length;     // the snapshot reader's: bytes of the current resource's alias
  intptr_t content_filter;  // reserved, 0
  int (*on_resource)(ArchiveContext* context, ArchiveResource* resource);
  int (*on_alias)(ArchiveContext* context, StrAtom url, StrAtom alias, int32_t kind);
  int (*on_file)(ArchiveContext* context, StrAtom old_file, StrAtom new_file);
  intptr_t user;
  // The snapshot reader's fixed header as it arrives, and the text field
  // being gathered.
  uint8_t fixed[ARCH_RESOURCE_HEADER];
  int32_t fixed_fill;
  char* gather;
  int32_t gather_fill;
  int32_t gather_capacity;
};

void Arch_InitArchiveContext(ArchiveContext* context, ArchiveClass* klass);
void Arch_ResetArchiveContext(ArchiveContext* context);
void Arch_FreeArchiveContext(ArchiveContext* context);
int Arch_SetArchiveFile(ArchiveContext* context, const char* path, int32_t length);
int Arch_NotifyResourceDone(ArchiveContext* context, ArchiveResource* resource);
int Arch_NotifyAlias(ArchiveContext* context, StrAtom url, StrAtom alias, int32_t kind);
int32_t Arch_WriteArchive(ArchiveContext* context, uint32_t format, char* buffer, int32_t size);
int32_t Arch_ReadArchive(ArchiveContext* context, uint32_t format, const char* data,
                         int32_t length);
void Arch_SetStreamState(ArchiveContext* context, int32_t state);
uint32_t Arch_SetFormatVersion(ArchiveContext* context, uint32_t high_half);
int Arch_AllocResources(ArchiveContext* context);
int Arch_BeginResources(ArchiveContext* context);
void Arch_ClearResource(ArchiveContext* context, ArchiveResource* resource, int release);

// Fills a job from the resource: its body and header block move into the
// job; a kept certificate chain becomes the job's peer chain. 0 or -6.
int32_t Arch_ResourceToJob(ArchiveResource* resource, LoaderContext* loader, LoadJob* job);
// A new job (one reference) for the resource's URL, filled. 0 or -6.
int32_t Arch_NewJobForResource(ArchiveResource* resource, LoaderContext* loader, LoadJob** out);

// The alias table. Kind -1 in a query matches any kind.
int Arch_AliasAdd(ArchiveAliasTable* table, StrAtom url, StrAtom alias, int32_t kind);
StrAtom Arch_AliasNext(const ArchiveAliasTable* table, StrAtom url, StrAtom after,
                       int32_t* in_out_kind);
StrAtom Arch_AliasOf(const ArchiveAliasTable* table, StrAtom url);
StrAtom Arch_AliasFindUrl(const ArchiveAliasTable* table, StrAtom alias, int32_t* out_kind);
void Arch_AliasClear(ArchiveAliasTable* table);

int32_t Arch_WriteSnapshot(ArchiveContext* context, char* buffer, int32_t size);
int32_t Arch_ReadSnapshot(ArchiveContext* context, const char* data, int32_t length);

// The type name of a type id: the registry's (with "*/*" written
// "text/plain"), else the built-in table's.
const char* Arch_TypeName(const ArchiveContext* context, int32_t type);
