/*
 * Looks a key up in a constant hashed name table and answers the matching record or null. The
 * three public functions differ only in the Match they pass to one template, which fixes the hash
 * and the comparison at compile time. The hash chooses a bucket, and record indices then lead
 * along its chain until a name matches or kNameTableEnd ends it.
 */
#include "base/name_table.h"

#include "base/bytes.h"

namespace {

enum class Match { kExact, kNoCase, kMixed };

template <Match kMatch>
const void* Find(const NameTableHeader* header, const char* names, const void* records,
                 const int16_t* buckets, const char* key, int32_t key_length) {
  if (key_length < 0) key_length = 0;
  uint32_t h =
      kMatch == Match::kExact ? Str_HashSpan(key, key_length) : Str_HashSpanNoCase(key, key_length);
  // The bucket comes from the whole 32-bit hash, not the 16 bits a record stores: with 7 buckets
  // and no mask, 0x10005 goes to bucket 0, though its low half is 5.
  uint32_t bucket = header->mask != 0 ? h & static_cast<uint32_t>(header->mask)
                                      : h % static_cast<uint32_t>(header->bucket_count);
  const char* base = static_cast<const char*>(records);
  for (int32_t i = buckets[bucket]; i != kNameTableEnd;) {
    const NameRecord* r = reinterpret_cast<const NameRecord*>(base + i * header->record_size);
    // The stored hash and length settle almost every miss before any byte is
    // compared.
    if (r->hash == static_cast<uint16_t>(h) && r->length == key_length) {
      const char* name = names + r->name_offset;
      // kMixed hashes without case but compares exactly, so a key in other capitals reaches the
      // right chain and still misses.
      bool equal = kMatch == Match::kNoCase
                       ? Str_SpanEqualsNoCase(name, key_length, key, key_length) != 0
                       : Mem_Compare(name, key, key_length) == 0;
      if (equal) return r;
    }
    i = r->next;
  }
  return nullptr;
}

}  // namespace

const void* Str_FindInNameTable(const NameTableHeader* header, const char* names,
                                const void* records, const int16_t* buckets, const char* key,
                                int32_t key_length) {
  return Find<Match::kExact>(header, names, records, buckets, key, key_length);
}

const void* Str_FindInNameTableNoCase(const NameTableHeader* header, const char* names,
                                      const void* records, const int16_t* buckets, const char* key,
                                      int32_t key_length) {
  return Find<Match::kNoCase>(header, names, records, buckets, key, key_length);
}

const void* Str_FindInNameTableMixed(const NameTableHeader* header, const char* names,
                                     const void* records, const int16_t* buckets, const char* key,
                                     int32_t key_length) {
  return Find<Match::kMixed>(header, names, records, buckets, key, key_length);
}
