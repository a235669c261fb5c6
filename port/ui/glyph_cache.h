// Glyph cache files: the measured width table and vertical metrics of every
// font slot of one face and character set, kept in a zlib-compressed file in
// the program's "font" folder so that later starts need not measure.
//
// Does not: measure or create fonts (port/font_slots.h does), or keep files
// of other layouts. A file that cannot be opened, inflated or read whole is
// treated as missing: its slots are measured and the file is written anew.
//
// File content after inflating (RFC 1950 stream), little-endian:
//   u32 entry count N, then N entries of 532 bytes: u32 key, 256 x i16
//   widths, 4 x i32 metrics (ascent, descent, ascent + descent, ascent / 2).
// Entries come in any order; a reader finds them by key.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
  GLYPH_CACHE_NEW = 0,       // nothing looked at yet
  GLYPH_CACHE_BUILDING = 1,  // no usable file: every slot is measured
  GLYPH_CACHE_LOADING = 2,   // a file was read: slots take their entries from it
  GLYPH_CACHE_DEFERRED = 3,  // a file is there: read when a slot is first used
};
constexpr int32_t kGlyphEntryBytes = 532;        // key, widths, metrics
constexpr int32_t kGlyphCacheMaxEntries = 4096;  // more than any file this program writes

struct GlyphMetricsEntry {
  uint32_t key;         // size, bold, italic, ClearType as decimal digits (12101)
  int16_t widths[256];  // width table
  int32_t metrics[4];   // ascent, descent, ascent + descent, ascent / 2
};

struct GlyphCacheFile {
  int32_t state;               // GLYPH_CACHE_*
  int32_t rewrite;             // 1: the file on disk is unusable or incomplete; replace it
  int32_t count;               // entries held
  int32_t capacity;            // entries allocated
  GlyphMetricsEntry* entries;  // malloc block; order of insertion
  uint32_t* keys;              // malloc block: the entries' keys in their order, for a lookup
                               // that reads 4 bytes an entry rather than one cache line
};

void Port_InitGlyphCacheFile(GlyphCacheFile* file);
void Port_TermGlyphCacheFile(GlyphCacheFile* file);  // frees every entry

// Stores a copy under the key, replacing an entry of the same key. 1, or 0
// when out of memory.
int Port_PutGlyphEntry(GlyphCacheFile* file, uint32_t key, const int16_t widths[256],
                       const int32_t metrics[4]);
// Copies the entry of the key out. 1 found, 0 not.
int Port_FindGlyphEntry(GlyphCacheFile* file, uint32_t key, int16_t widths[256],
                        int32_t metrics[4]);

// Reads inflated content into the map. 1 done; 0 malformed (a count that
// does not match the length, or more than kGlyphCacheMaxEntries) or out of
// memory, with the map left empty.
int Port_ReadGlyphCacheContent(GlyphCacheFile* file, const uint8_t* data, size_t length);
// Reads a whole zlib stream (the file's bytes). 1 done, 0 not a whole valid
// stream of valid content; the map is then empty.
int Port_ReadGlyphCacheStream(GlyphCacheFile* file, const uint8_t* data, size_t length);
// The file's bytes for the map's entries, as a new malloc block; null when
// out of memory.
uint8_t* Port_WriteGlyphCacheStream(const GlyphCacheFile* file, size_t* out_length);
// The same entries uncompressed (the content a stream inflates to).
uint8_t* Port_WriteGlyphCacheContent(const GlyphCacheFile* file, size_t* out_length);

// With the host's compression pair (PortHost) the files go through a
// temporary file: written there and deflated into place, inflated there
// and read; the temporary file is deleted after. A file the pair cannot
// take is read, or written, in memory instead.
//
// Looks for "<install dir>\font\<name>". 1 when a usable file was read
// (state LOADING); 0 when there is none or it is unusable (state BUILDING;
// an unusable file is marked for rewriting).
int Port_LoadGlyphCacheFile(GlyphCacheFile* file, const char16_t* name);
// Writes the entries to "<install dir>\font\<name>", making the folder, and
// empties the map. 0 when a good file exists already (nothing written; state
// LOADING); 1 otherwise, also when writing failed.
int Port_SaveGlyphCacheFile(GlyphCacheFile* file, const char16_t* name);
// The device path "<install dir>\font\<name>" (or of the folder when name is
// null), NUL-terminated, cut to size.
void Port_GlyphCachePath(const char16_t* name, char16_t* out, int32_t size);
