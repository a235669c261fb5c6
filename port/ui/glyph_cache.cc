/*
 * Keeps glyph metrics in a growing table and moves them to and from compressed files. Loading
 * tries the host's temporary-file route first and then inflates in memory; both end in a reader
 * that empties the table, checks the size against the stated count and merges duplicate keys.
 * Saving mirrors this with an uncompressed content writer and a zlib wrapper around it. The keys
 * array runs parallel to the entries and must change with them, because lookups read only the
 * keys. The state and rewrite fields link the two ends: a failed load sets rewrite, which lets the
 * next save replace the existing file.
 */
#include "port/ui/glyph_cache.h"

#include <zlib.h>

#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "device/files.h"
#include "port/ui/port_host.h"

namespace {

// The file's entry bytes are the table's layout on a little-endian host.
static_assert(sizeof(GlyphMetricsEntry) == size_t(kGlyphEntryBytes));
// 4 key bytes plus 256 * 2 width bytes put the metrics at 516, and 16 metric bytes end the entry
// at 532. Port_ReadGlyphCacheStream inflates straight over the structs, so padding or a moved
// field would break it.
static_assert(offsetof(GlyphMetricsEntry, widths) == 4 && offsetof(GlyphMetricsEntry, metrics) == 516);
constexpr uint32_t kMaxFileBytes = 8u << 20;  // far above any deflated content

// Assembled byte by byte, so neither alignment nor host byte order matters: 02 01 00 00 gives 258.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// A linear scan over the first count keys; the index found is valid for entries too.
int32_t Find(const GlyphCacheFile* file, uint32_t key) {
  for (int32_t i = 0; i < file->count; ++i) {
    if (file->keys[i] == key) return i;
  }
  return -1;
}

// Room for `capacity` entries and their keys; false (nothing changed) when
// out of memory.
bool Reserve(GlyphCacheFile* file, int32_t capacity) {
  void* keys = std::realloc(file->keys, sizeof(uint32_t) * size_t(capacity));
  if (!keys) return false;
  // Stored at once because realloc may have released the old block. If growing the entries then
  // fails, the keys block is merely larger than needed: capacity is unchanged and both blocks
  // still hold that many.
  file->keys = static_cast<uint32_t*>(keys);
  void* entries = std::realloc(file->entries, sizeof(GlyphMetricsEntry) * size_t(capacity));
  if (!entries) return false;
  file->entries = static_cast<GlyphMetricsEntry*>(entries);
  file->capacity = capacity;
  return true;
}

// *at is the index of the terminator and must be below size. One unit is kept for the NUL: with
// size 8 and *at 5, two units fit and the terminator lands at 7. Longer text is cut silently, and
// null text adds nothing.
void Append(char16_t* out, int32_t size, int32_t* at, const char16_t* text) {
  for (; text && *text && *at + 1 < size; ++text) out[(*at)++] = *text;
  out[*at] = 0;
}

}  // namespace

// Frees nothing, so a table that already holds entries must go through Port_TermGlyphCacheFile
// first.
void Port_InitGlyphCacheFile(GlyphCacheFile* file) {
  *file = GlyphCacheFile{};
}

// Leaves state and rewrite alone, and the table can be filled again straight away.
void Port_TermGlyphCacheFile(GlyphCacheFile* file) {
  std::free(file->entries);
  std::free(file->keys);
  file->entries = nullptr;
  file->keys = nullptr;
  file->count = 0;
  file->capacity = 0;
}

int Port_PutGlyphEntry(GlyphCacheFile* file, uint32_t key, const int16_t widths[256],
                       const int32_t metrics[4]) {
  int32_t at = Find(file, key);
  if (at < 0) {
    // Capacity grows 0, 32, 64, 128 and so on. A failed growth leaves the count and the existing
    // entries as they were.
    if (file->count == file->capacity && !Reserve(file, file->capacity ? file->capacity * 2 : 32)) {
      return 0;
    }
    at = file->count++;
    file->keys[at] = key;
  }
  GlyphMetricsEntry* entry = &file->entries[at];
  entry->key = key;
  std::memcpy(entry->widths, widths, sizeof(entry->widths));
  std::memcpy(entry->metrics, metrics, sizeof(entry->metrics));
  return 1;
}

// When the key is absent, both output arrays are left untouched.
int Port_FindGlyphEntry(GlyphCacheFile* file, uint32_t key, int16_t widths[256],
                        int32_t metrics[4]) {
  int32_t at = Find(file, key);
  if (at < 0) return 0;
  std::memcpy(widths, file->entries[at].widths, sizeof(file->entries[at].widths));
  std::memcpy(metrics, file->entries[at].metrics, sizeof(file->entries[at].metrics));
  return 1;
}

int Port_ReadGlyphCacheContent(GlyphCacheFile* file, const uint8_t* data, size_t length) {
  Port_TermGlyphCacheFile(file);
  if (length < 4) return 0;
  uint32_t count = ReadU32(data);
  // The count is bounded before it is multiplied, so the product cannot overflow. The length must
  // match exactly: a count of 2 needs 4 + 2 * 532 = 1068 bytes.
  if (count > uint32_t(kGlyphCacheMaxEntries) ||
      length != 4 + size_t(count) * size_t(kGlyphEntryBytes)) {
    return 0;
  }
  // Room for every entry at once: no copy while the table fills.
  if (count > 0 && !Reserve(file, int32_t(count))) {
    Port_TermGlyphCacheFile(file);
    return 0;
  }
  const uint8_t* p = data + 4;
  for (uint32_t i = 0; i < count; ++i, p += kGlyphEntryBytes) {
    int16_t widths[256];
    int32_t metrics[4];
    for (int k = 0; k < 256; ++k) widths[k] = int16_t(uint16_t(p[4 + 2 * k] | p[5 + 2 * k] << 8));
    for (int k = 0; k < 4; ++k) metrics[k] = int32_t(ReadU32(p + 516 + 4 * k));
    // Going through the put merges repeated keys, the last one winning, so the final count can be
    // below the stated one.
    if (!Port_PutGlyphEntry(file, ReadU32(p), widths, metrics)) {
      Port_TermGlyphCacheFile(file);
      return 0;
    }
  }
  return 1;
}

int Port_ReadGlyphCacheStream(GlyphCacheFile* file, const uint8_t* data, size_t length) {
  Port_TermGlyphCacheFile(file);
  // This limit also guarantees that the length fits zlib's uInt.
  if (length > kMaxFileBytes) return 0;
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = uInt(length);
  // The entry count comes first; the entries are inflated straight into the
  // map's table (their bytes are its layout on a little-endian host), which
  // holds exactly the count stated: a longer or shorter stream is refused.
  uint8_t head[4];
  z.next_out = head;
  z.avail_out = sizeof(head);
  // Input that runs out early makes inflate return something other than Z_OK, which ends the loop
  // with avail_out still above 0 and so rejects the stream.
  int status = inflate(&z, Z_NO_FLUSH);
  while (status == Z_OK && z.avail_out > 0) status = inflate(&z, Z_NO_FLUSH);
  const uint32_t count = z.avail_out == 0 ? ReadU32(head) : 0;
  bool done = z.avail_out == 0 && count <= uint32_t(kGlyphCacheMaxEntries) &&
              (count == 0 || Reserve(file, int32_t(count)));
  if (done) {
    const size_t bytes = size_t(count) * kGlyphEntryBytes;
    uint8_t* const table = reinterpret_cast<uint8_t*>(file->entries);
    uint8_t over = 0;  // a byte past the stated count means another file
    // With no entries there is no table, so output goes directly to the spare byte, where any data
    // at all means the stream is too long.
    z.next_out = bytes ? table : &over;
    z.avail_out = uInt(bytes ? bytes : 1);
    while (status == Z_OK) {
      status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK || z.avail_out > 0) continue;
      // A full output buffer means one of two things. If the table has just filled, the spare byte
      // is offered next so that inflate can reach the stream's end. If the spare byte itself was
      // filled, the content exceeds the stated count, and leaving with Z_OK makes the check below
      // fail.
      if (z.next_out != table + bytes) break;  // the byte past came
      z.next_out = &over;
      z.avail_out = 1;
    }
    // Either the spare byte was offered and stayed empty, or the stream ended exactly as the table
    // filled. A partly filled table matches neither.
    const bool whole = (z.next_out == &over && z.avail_out == 1) ||
                       (bytes > 0 && z.next_out == table + bytes);
    // Z_STREAM_END also means that zlib's checksum matched; avail_in must be 0 so that bytes
    // trailing the stream are refused.
    done = status == Z_STREAM_END && z.avail_in == 0 && whole;
  }
  inflateEnd(&z);
  if (!done) {
    Port_TermGlyphCacheFile(file);
    return 0;
  }
  if constexpr (std::endian::native != std::endian::little) {
    for (uint32_t i = 0; i < count; ++i) {
      GlyphMetricsEntry& e = file->entries[i];
      auto* p = reinterpret_cast<const uint8_t*>(&e);
      uint8_t raw[kGlyphEntryBytes];
      // Decoded from a copy, because writing a field in place would overwrite bytes still to be
      // read.
      std::memcpy(raw, p, sizeof(raw));
      e.key = ReadU32(raw);
      for (int k = 0; k < 256; ++k) {
        e.widths[k] = int16_t(uint16_t(raw[4 + 2 * k] | raw[5 + 2 * k] << 8));
      }
      for (int k = 0; k < 4; ++k) e.metrics[k] = int32_t(ReadU32(raw + 516 + 4 * k));
    }
  }
  // As if each entry were put in turn: a later entry of a key replaces the
  // earlier one in its place.
  for (uint32_t i = 0; i < count; ++i) {
    // Only keys already accepted are searched, since count starts at 0 here. For keys A, B, A, C
    // the third entry overwrites slot 0 and C moves down from slot 3 to slot 2, giving a count of
    // 3. The count never exceeds i, so no unread entry is lost.
    const int32_t at = Find(file, file->entries[i].key);
    if (at >= 0) {
      file->entries[at] = file->entries[i];
      continue;
    }
    if (uint32_t(file->count) != i) file->entries[file->count] = file->entries[i];
    file->keys[file->count++] = file->entries[i].key;
  }
  return 1;
}

// Lays out what Port_ReadGlyphCacheContent accepts. An empty table still gives a 4-byte block
// holding a zero count. The caller frees the block.
uint8_t* Port_WriteGlyphCacheContent(const GlyphCacheFile* file, size_t* out_length) {
  size_t length = 4 + size_t(file->count) * kGlyphEntryBytes;
  auto* content = static_cast<uint8_t*>(std::malloc(length));
  if (!content) return nullptr;
  WriteU32(content, uint32_t(file->count));
  uint8_t* p = content + 4;
  for (int32_t i = 0; i < file->count; ++i, p += kGlyphEntryBytes) {
    const GlyphMetricsEntry& e = file->entries[i];
    WriteU32(p, e.key);
    for (int k = 0; k < 256; ++k) {
      p[4 + 2 * k] = uint8_t(uint16_t(e.widths[k]));
      p[5 + 2 * k] = uint8_t(uint16_t(e.widths[k]) >> 8);
    }
    for (int k = 0; k < 4; ++k) WriteU32(p + 516 + 4 * k, uint32_t(e.metrics[k]));
  }
  *out_length = length;
  return content;
}

uint8_t* Port_WriteGlyphCacheStream(const GlyphCacheFile* file, size_t* out_length) {
  size_t length = 0;
  uint8_t* content = Port_WriteGlyphCacheContent(file, &length);
  if (!content) return nullptr;
  // compressBound gives the worst-case size, so compress2 has room even for data that does not
  // shrink; it then replaces bound with the real length.
  uLongf bound = compressBound(uLong(length));
  auto* stream = static_cast<uint8_t*>(std::malloc(bound));
  if (stream && compress2(stream, &bound, content, uLong(length), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(stream);
    stream = nullptr;
  }
  std::free(content);
  if (stream) *out_length = bound;
  return stream;
}

// A null name yields the folder without a trailing backslash, the form Port_SaveGlyphCacheFile
// uses to test for and create it.
void Port_GlyphCachePath(const char16_t* name, char16_t* out, int32_t size) {
  if (!out || size <= 0) return;
  Port_GetInstallDir(out, size);
  int32_t at = 0;
  while (out[at]) ++at;
  Append(out, size, &at, u"\\font");
  if (name) {
    Append(out, size, &at, u"\\");
    Append(out, size, &at, name);
  }
}

namespace {

// 4 + 4096 * 532 = 2179076 bytes, the largest content the reader accepts.
constexpr uint32_t kMaxContentBytes = 4 + uint32_t(kGlyphCacheMaxEntries) * kGlyphEntryBytes;

// The whole open file, of at most `limit` bytes, as a malloc block; null
// when it is longer, cannot be read whole or memory runs out.
uint8_t* ReadWhole(DevHandle handle, uint32_t limit, uint32_t* size) {
  uint32_t high = 0;
  *size = GetFileSize(handle, &high);
  if (high != 0 || *size > limit) return nullptr;
  // At least one byte is requested because malloc(0) may return null, which would look like
  // running out of memory.
  auto* bytes = static_cast<uint8_t*>(std::malloc(*size ? *size : 1));
  uint32_t got = 0;
  if (bytes && ReadFile(handle, bytes, *size, &got) && got == *size) return bytes;
  std::free(bytes);
  return nullptr;
}

// Writes the bytes as the whole file; a file cut short is deleted.
bool WriteWhole(const char16_t* path, const uint8_t* bytes, size_t length) {
  DevHandle handle = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return false;
  uint32_t done = 0;
  const bool written = WriteFile(handle, bytes, uint32_t(length), &done) && done == length;
  // The file was opened without sharing, so it has to be closed before it can be deleted.
  CloseHandle(handle);
  if (!written) DeleteFileW(path);
  return written;
}

// All three host functions are needed together; if one is absent, callers fall back to zlib in
// memory.
const PortHost* Compression() {
  const PortHost* host = Port_Host();
  return host->deflate_file && host->inflate_to_temp && host->temp_file_name ? host : nullptr;
}

// The file inflated into its temporary file by the host and read from
// there. 1 read; 0 when there is no pair or the file was not usable.
int LoadThroughTemp(GlyphCacheFile* file, const char16_t* path) {
  const PortHost* host = Compression();
  if (!host) return 0;
  DevHandle source = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (source == INVALID_HANDLE_VALUE) return 0;
  char16_t temp[300] = {};
  host->temp_file_name(path, temp, 300);
  int done = 0;
  // The host is given the source handle and path but not the temporary name, so the result is
  // looked for under the name that temp_file_name reported.
  if (temp[0] && host->inflate_to_temp(source, path)) {
    DevHandle inflated = CreateFileW(temp, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (inflated != INVALID_HANDLE_VALUE) {
      uint32_t size = 0;
      uint8_t* content = ReadWhole(inflated, kMaxContentBytes, &size);
      if (content) done = Port_ReadGlyphCacheContent(file, content, size);
      std::free(content);
      CloseHandle(inflated);
    }
  }
  CloseHandle(source);
  // Runs after the inflated handle is closed, and also when inflating failed, so a partial
  // temporary file does not stay behind.
  if (temp[0]) DeleteFileW(temp);
  return done;
}

int LoadInMemory(GlyphCacheFile* file, const char16_t* path) {
  DevHandle handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  uint32_t size = 0;
  uint8_t* bytes = ReadWhole(handle, kMaxFileBytes, &size);
  const int done = bytes ? Port_ReadGlyphCacheStream(file, bytes, size) : 0;
  std::free(bytes);
  CloseHandle(handle);
  return done;
}

// The entries written into the temporary file and deflated into place by
// the host. 1 written; 0 when there is no pair or it failed (nothing left).
int SaveThroughTemp(const GlyphCacheFile* file, const char16_t* path) {
  const PortHost* host = Compression();
  if (!host) return 0;
  char16_t temp[300] = {};
  host->temp_file_name(path, temp, 300);
  if (!temp[0]) return 0;
  size_t length = 0;
  uint8_t* content = Port_WriteGlyphCacheContent(file, &length);
  if (!content) return 0;
  // The host deflates only after the temporary file was written in full.
  const int done = WriteWhole(temp, content, length) && host->deflate_file(path, temp);
  std::free(content);
  DeleteFileW(temp);
  // Removes a half-made target, so Port_SaveGlyphCacheFile can write it afresh from memory.
  if (!done) DeleteFileW(path);
  return done;
}

}  // namespace

int Port_LoadGlyphCacheFile(GlyphCacheFile* file, const char16_t* name) {
  char16_t path[300];
  Port_GlyphCachePath(name, path, 300);
  // With no file there is nothing to replace, so rewrite is left unchanged.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
    file->state = GLYPH_CACHE_BUILDING;
    return 0;
  }
  file->state = GLYPH_CACHE_LOADING;
  // The in-memory attempt runs only if the first fails, and its reader empties the table before
  // filling it.
  const int done = LoadThroughTemp(file, path) || LoadInMemory(file, path);
  if (!done) {
    // Wrong metrics would lay every page out wrongly: measure instead, and
    // put a good file in place of this one.
    file->state = GLYPH_CACHE_BUILDING;
    file->rewrite = 1;
  }
  return done;
}

int Port_SaveGlyphCacheFile(GlyphCacheFile* file, const char16_t* name) {
  char16_t path[300];
  Port_GlyphCachePath(name, path, 300);
  // This early return keeps the entries in the table; only the path that goes on to write empties
  // it.
  if (!file->rewrite && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    file->state = GLYPH_CACHE_LOADING;
    return 0;
  }
  char16_t folder[300];
  Port_GlyphCachePath(nullptr, folder, 300);
  if (GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(folder);
  if (!SaveThroughTemp(file, path)) {
    size_t length = 0;
    uint8_t* stream = Port_WriteGlyphCacheStream(file, &length);
    if (stream) WriteWhole(path, stream, length);
    std::free(stream);
  }
  Port_TermGlyphCacheFile(file);
  file->rewrite = 0;
  return 1;
}
