// The cache index file "cache.fat": its bytes, read and written one record
// at a time. It lists the disk part of the HTTP cache: per entry its key,
// the response metadata that decides freshness without opening the entry
// file, and the path of the entry file.
//
// Does not: open files or build cache entries (the cache store does), trust
// any length it reads (every record is bounds-checked against the bytes it
// was given), or allocate.
//
// File layout, all integers 32-bit little-endian, texts raw bytes without
// a NUL:
//   0   8  magic FF FF FF FF 00 02 00 00
//   8  16  MD5 of every byte from 24 to the end of the file
//   24     records, most recently used first
// Record layout (offsets within the record):
//   0 record length: 80 + K + P + E + L + N up to a multiple of 8
//   4 method id (-1 none, 1 GET, 3 POST)   8/12 response date (days, ms)
//   16 body bytes in the entry file        20 Content-Length (-1 none)
//   24 header block length H               28 MIME type id
//   32 1 partial body                      36 1 came through a proxy
//   40/44 expiry (days, ms)                48 expiry kind (0 none, 1 known, 2 revalidate)
//   52 entry file number                   56..72 K, P, E, L, N
//   76 R: certificate chain length in the entry file
//   80 key URL (K), POST section (P: kind, encoding, length B, B bytes;
//   P = 12 + B), ETag (E), Last-Modified (L), entry file path (N), zeros.
//
// Results: 0 good, -1 malformed.
#pragma once

#include <cstdint>

#include "base/time.h"

enum : int32_t {
  CACHE_INDEX_HEADER = 24,         // magic and digest
  CACHE_INDEX_DIGEST_OFFSET = 8,   // the MD5 lies here
  CACHE_INDEX_DIGEST_SIZE = 16,
  CACHE_RECORD_FIXED = 80,         // bytes before the texts of a record
  CACHE_RECORD_ALIGN = 8,          // records are padded to a multiple of this
  CACHE_POST_SECTION_FIXED = 12,   // kind, encoding and length words
  CACHE_INDEX_OK = 0,
  CACHE_INDEX_MALFORMED = -1,
};

// Stages of a check that failed.
enum : int32_t {
  CACHE_CHECK_HEADER = 1,  // too short or the magic differs
  CACHE_CHECK_DIGEST = 2,  // the digest was computed and differs
};

extern const uint8_t kCacheIndexMagic[8];

// Bytes of a record's text inside the index buffer.
struct CacheIndexSpan {
  const uint8_t* bytes;  // into the buffer read, or the caller's text when writing
  int32_t length;        // bytes, 0 when absent
};

// One record as read or to be written. The spans point into the bytes read.
struct CacheIndexRecord {
  int32_t method;          // -1 none, 1 GET, 3 POST
  TimeValue date;          // response date
  int32_t body_length;     // body bytes in the entry file
  int32_t content_length;  // -1 when not given
  int32_t header_length;   // H: header block bytes at the front of the entry file
  int32_t type_id;         // MIME type id
  int32_t partial;         // 1: the body is incomplete
  int32_t via_proxy;       // 1: the response came through a proxy
  TimeValue expiry;        // when expiry_kind is 1
  int32_t expiry_kind;     // 0 none, 1 expiry known, 2 must revalidate
  int32_t file_number;     // the entry file's number
  int32_t cert_length;     // R: serialised certificate chain bytes after the body
  CacheIndexSpan url;      // the key URL
  int32_t has_post;        // 1: a POST section follows the URL
  uint32_t post_kind;      // the body's kind word
  uint32_t post_encoding;  // the body's encoding word
  CacheIndexSpan post;     // the body's bytes
  CacheIndexSpan etag;
  CacheIndexSpan last_modified;
  CacheIndexSpan path;     // the entry file path
};

// The padded length of a record with these text lengths (post_length is P,
// the whole section, 0 without one), or -1 when it would not fit an i32.
int32_t Cache_IndexRecordLength(int32_t url_length, int32_t post_length, int32_t etag_length,
                                int32_t last_modified_length, int32_t path_length);
// The record's own length with its texts as given.
int32_t Cache_RecordLengthOf(const CacheIndexRecord* record);

// 0 when the header and the digest are right, else -1 with the stage.
int32_t Cache_CheckIndex(const uint8_t* bytes, int32_t length, int32_t* out_stage);

// Reads the record at the front of bytes (the bytes left in the file):
// its length, or -1 when it is malformed. The spans point into bytes.
int32_t Cache_ReadIndexRecord(const uint8_t* bytes, int32_t length, CacheIndexRecord* out);

// Writes the record's Cache_RecordLengthOf bytes to out, padding with zeros.
void Cache_WriteIndexRecord(const CacheIndexRecord* record, uint8_t* out);

// Puts the magic at 0 and the MD5 of bytes 24 .. length at 8.
void Cache_SealIndex(uint8_t* bytes, int32_t length);
