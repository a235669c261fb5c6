// Page archives read for display: an archive content group over the load
// of a MIME message (message/rfc822, multipart/related and the other
// multiparts, from a file or the network). The group feeds the archive's
// bytes, as they arrive, through the multipart splitter, records every part
// (headers, Content-ID, Content-Location, transfer encoding, where its body
// lies in the archive) and serves loads from the parts: the root document,
// and every resource it names by "cid:" URL or by a part's
// Content-Location. A load may ask for a part before it has arrived; it then
// waits in the group and gets the part's bytes, decoded, as they come. The
// session history keeps the group as the request that loaded the archive.
//
// Does not: write archives, load documents (a document request is loaded
// outside the archive), or keep archive bytes of its own (part bodies are
// read from the archive load's body buffer, which consumers must leave in
// place).
//
// Results: 0 done, -1 the archive failed, -2 not yet, -5 no such part, -6
// out of memory, -8 a bad choice, -596 a multipart/related archive without
// "start" and "type".
#pragma once

#include <cstdint>

#include "base/stream.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/mime_scan.h"

constexpr int32_t kGroupKindArchive = 1;

enum : int32_t {
  LOAD_ERR_ARCHIVE_NO_ROOT = -596,
  ARCHIVE_FINISHED = 1,
  ARCHIVE_WAITING = 2,
  ARCHIVE_FAILED = 3,
};

// Part flags: the low three bits hold the transfer encoding.
enum : uint32_t {
  ARCHIVE_ENCODING_MASK = 7,
  ARCHIVE_ENCODING_NONE = 0,
  ARCHIVE_ENCODING_BASE64 = 3,
  ARCHIVE_ENCODING_QP = 4,
  ARCHIVE_HEADERS_COMPLETE = 8,
  ARCHIVE_BODY_STARTED = 16,
  ARCHIVE_PART_COMPLETE = 32,
};

// A part (an entry of the first list). Offsets are archive byte positions.
struct ArchivePart {
  LoadJob* job;          // the part's job (one reference), 0 until a load asks for it
  StrAtom url;           // Content-Location resolved against the archive's URL, else the archive's URL
  StrAtom content_id;    // the Content-ID as written (angle brackets included), or 0
  int32_t depth;         // nesting level of the boundary that opened the part
  int32_t type;          // MIME type id of its Content-Type, -2 none
  int32_t header_start;  // -1 none
  int32_t header_length;
  int32_t body_start;    // -1 none
  int32_t body_length;
  uint32_t flags;        // ARCHIVE_* bits
  int32_t body_read;     // body bytes already given to the job
};

// A load waiting for a part that has not arrived (an entry of the second
// list). The position, or else the type or the URL, says which part.
struct ArchiveWaiter {
  LoadJob* job;       // a group job (one reference)
  int32_t position;   // index in the first list, -1 none
  int32_t type;       // MIME type id, -1 none
  StrAtom url;        // or 0
  CellRef after;      // the part after which to search, 0 from the start
  int32_t body_read;  // bytes given to the job while the part's own job is another
};

struct MultipartFilter;

struct ArchiveGroupClass {
  ContentGroupClass base;          // kind 1
  MultipartFilterClass splitter;   // shared by all archive groups
  SinkWriter writer;               // records the splitter's events as parts
  GroupStateSaver saver;           // the session history's state of a group
  GroupStateClass state_class;
};

struct ArchiveGroup {
  ContentGroup base;
  uint32_t status;         // low two bits ARCHIVE_*; 4 boundary looked up; 32 a boundary given
  LoadHandle archive;      // a clone of the archive's own handle
  MultipartFilter* splitter;
  PipeSource source;       // over the archive bytes not yet split
  PipeSink sink;           // on the class's writer
  Pump pump;
  int32_t split;           // archive bytes the splitter has consumed
  int32_t seen;            // the archive's received count at the last pump
  CellRef current;         // the part being read, 0 none
  const char* window;      // while pumping: the first byte the source offers
  int32_t window_offset;   // and its position in the archive
  MemHandle self;          // the movable block holding this record
};

void Load_InitMhtmlGroupClass(ArchiveGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                              SchemeHandler* group_handler);
void Load_FiniMhtmlGroupClass(ArchiveGroupClass* klass);
// The archive group of the load: the handle's own group (a reference added)
// when it already is one of this class, else a new group over the handle;
// null when out of memory.
ContentGroup* Load_OpenArchiveGroup(ArchiveGroupClass* klass, LoadHandle archive);
// Feeds newly received archive bytes to the splitter: ARCHIVE_*.
int32_t Load_PumpArchive(ContentGroup* group);
// A handle on a part chosen relative to the base handle's own part (none
// for the archive itself): index >= 0 the part that many places after it
// (type and URL not both given); index < 0 with a URL the first part after
// it with that URL; index < 0 without URL its first direct child of the
// type. A part not there or not complete yet gets a waiter. 0, -8, -6 or
// the part's error.
int32_t Load_StartArchivePart(ContentGroup* group, LoadHandle base, int32_t index, int32_t type,
                              StrAtom url, LoadHandle* out);
// The root document of an archive opened over the base handle: for a
// multipart/related base the part its "start" names (by Content-ID), else
// its first direct child of its "type" (-596 with neither); for any other
// type the first part.
int32_t Load_StartArchiveRoot(ContentGroup* group, LoadHandle base, LoadHandle* out);
// The part entry a handle loads, or 0.
CellRef Load_FindArchivePartOf(ContentGroup* group, LoadHandle handle);
// A copy of part n (false when there is none).
bool Load_GetArchivePart(ContentGroup* group, int32_t n, ArchivePart* out);
