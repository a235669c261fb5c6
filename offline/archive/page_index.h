// The page store index file "qz3psc.dat": the page collector kept across
// program runs, one block per page chain, blocks following each other to
// the end of the file. All integers are 32-bit little-endian.
//
//   block   magic F1 F0 F0 F0 (absent in first-version blocks), path length
//           L >= 1, the archive path relative to the store folder, the
//           records in chain order, a 0 word
//   record  length (52 + URL + ETag + Last-Modified, 8 more with an
//           expiry), URL length >= 1, ETag length, Last-Modified length, URL,
//           flags (low 16 bits 0), group, format, start, end, date days,
//           date milliseconds, status, body length, [expiry days and
//           milliseconds], ETag, Last-Modified
//   first-version record: URL length, URL, group, format, start, end, date
//           days, date milliseconds
//
// Does not: open or write the file (the caller reads it whole and writes the
// blocks it is given), or accept a block for an archive file the collector
// already holds unmarked.
//
// Results: the writer answers the bytes produced (with no buffer, the whole
// block's size), -2 when not even the next unit fits, 0 when there is no
// block or it is complete; the reader the bytes consumed, -2 when no whole
// unit could be read, -1 malformed, -6 out of memory.
#pragma once

#include <cstdint>

#include "offline/archive/page_collector.h"

enum : int32_t {
  PINDEX_HEADER_DUE = 0,
  PINDEX_IN_RECORDS = 1,
  PINDEX_BLOCK_DONE = 2,
  PINDEX_RECORD_FIXED = 52,  // a record without its texts and expiry
  PINDEX_EXPIRY = 8,
  PINDEX_V0_FIXED = 28,      // a first-version record without its URL
};

constexpr uint8_t kIndexMagic[4] = {0xF1, 0xF0, 0xF0, 0xF0};

struct IndexCursor {
  PageCollector* collector;  // set on first use
  int32_t state;             // PINDEX_HEADER_DUE, _IN_RECORDS, _BLOCK_DONE
  StrBuf folder;             // the store folder path, or 0
  StrAtom block_path;        // reading: the block's archive file; writing: the path written
  int32_t version;           // 1 with magic, 0 without
  uint32_t group;            // of the current block
  StoredCopy* first;         // the first record of the chain being written
  StoredCopy* current;       // next record to write, or the last one read
};

void Arch_IndexCursorInit(IndexCursor* cursor);
void Arch_IndexCursorFree(IndexCursor* cursor);
// Replaces the folder path; a block path that begins with it keeps the rest
// behind it. Nonzero when the path could be stored.
int Arch_IndexSetFolder(IndexCursor* cursor, const char* folder, int32_t length);
// The next page chain to write (its archive path), or 0 when none is left.
StrAtom Arch_IndexNextChain(IndexCursor* cursor, PageCollector* collector);
int32_t Arch_IndexWrite(PageCollector* collector, IndexCursor* cursor, char* buffer, int32_t size);
int32_t Arch_IndexRead(PageCollector* collector, IndexCursor* cursor, const char* data,
                       int32_t length);
