// Read-only hashed name tables: the engine's fixed vocabularies (header
// names, URL schemes, MIME types, charsets, element and attribute names, CSS
// words, script bindings, ...) mapped to constant records.
//
// Does not: build, grow or change a table at run time. Tables are constant
// data made at build time by tools/name_table.py from one list file each
// (see tools/name_table.cmake); lookups never allocate.
//
// A table has four parts, handed to every lookup separately:
//   header:  record size, bucket count, mask;
//   names:   the names back to back, each followed by a NUL, in record order;
//   records: record-size bytes each, in id order, starting with NameRecord;
//   buckets: bucket-count record indices, kNameTableEnd for an empty bucket.
// A name's hash is Str_HashSpan (Str_HashSpanNoCase for tables searched
// without regard to case, even when the stored name has capitals); its bucket
// is hash AND mask when the mask is nonzero, else hash modulo bucket count.
#pragma once

#include <cstdint>

// End of a bucket chain and empty bucket.
constexpr int16_t kNameTableEnd = 32767;

struct NameTableHeader {
  int16_t record_size;   // bytes per record, NameRecord included
  int16_t bucket_count;  // entries in the bucket array, >= 1
  int16_t mask;          // bucket_count - 1 when a power of two, else 0
  int16_t reserved;      // 0
};

// The first fields of every record; the table's own payload follows.
struct NameRecord {
  uint32_t name_offset;  // offset of the name in the name blob
  uint16_t hash;         // low 16 bits of the name's hash
  int16_t next;          // next record in the same bucket, kNameTableEnd = none
  uint16_t id;           // index of the record in the table
  int16_t length;        // name length in bytes, without the NUL
};

// The four parts of one table, as the generator emits them.
struct NameTable {
  const NameTableHeader* header;
  const char* names;
  const void* records;
  const int16_t* buckets;
};

// The matching record, or null. Exact hash and comparison.
const void* Str_FindInNameTable(const NameTableHeader* header, const char* names,
                                const void* records, const int16_t* buckets, const char* key,
                                int32_t key_length);
// Lower-cased hash; comparison ignoring ASCII case.
const void* Str_FindInNameTableNoCase(const NameTableHeader* header, const char* names,
                                      const void* records, const int16_t* buckets, const char* key,
                                      int32_t key_length);
// Lower-cased hash; exact comparison (a case-insensitive table in which some
// callers need the exact spelling).
const void* Str_FindInNameTableMixed(const NameTableHeader* header, const char* names,
                                     const void* records, const int16_t* buckets, const char* key,
                                     int32_t key_length);

// The same three lookups over a NameTable bundle.
inline const void* Str_FindName(const NameTable& t, const char* key, int32_t key_length) {
  return Str_FindInNameTable(t.header, t.names, t.records, t.buckets, key, key_length);
}
inline const void* Str_FindNameNoCase(const NameTable& t, const char* key, int32_t key_length) {
  return Str_FindInNameTableNoCase(t.header, t.names, t.records, t.buckets, key, key_length);
}
inline const void* Str_FindNameMixed(const NameTable& t, const char* key, int32_t key_length) {
  return Str_FindInNameTableMixed(t.header, t.names, t.records, t.buckets, key, key_length);
}
