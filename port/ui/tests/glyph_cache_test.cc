// Glyph cache files: the exact layout, round trips, every cut and damage of
// the stream, and the file life cycle (missing, written, read, corrupt).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "port/ui/glyph_cache.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

// Everything follows from the seed, so a test can recompute the values it expects instead of
// keeping a copy.
void Entry(uint32_t seed, int16_t widths[256], int32_t metrics[4]) {
  // Width 200 is large and negative, so a lost sign or a dropped high byte shows; the others stay
  // within 0 to 39. The unsigned seed makes the whole expression unsigned, and the cast to int16_t
  // brings -30000 back.
  for (int i = 0; i < 256; ++i) widths[i] = int16_t(i == 200 ? -30000 : (i * 7 + seed) % 40);
  metrics[0] = int32_t(seed);
  // The division truncates toward zero: seed 12 gives -4 and seed 30 gives -10.
  metrics[1] = -int32_t(seed) / 3;
  metrics[2] = metrics[0] + metrics[1];
  metrics[3] = metrics[0] / 2;
}

// Entries 0 .. count-1 of Entry(), under key(k).
template <typename Key>
void PutEntries(GlyphCacheFile* file, uint32_t count, Key key) {
  int16_t widths[256];
  int32_t metrics[4];
  for (uint32_t k = 0; k < count; ++k) {
    Entry(k, widths, metrics);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(Port_PutGlyphEntry(file, key(k), widths, metrics), 1);
  }
}

// Pairs the init with the term, so a test that an ASSERT ends early still releases its entries.
struct Map {
  Map() { Port_InitGlyphCacheFile(&file); }
  ~Map() { Port_TermGlyphCacheFile(&file); }
  GlyphCacheFile file;
};

std::vector<uint8_t> Stream(const GlyphCacheFile& file) {
  size_t length = 0;
  // The writer hands over a malloc'ed buffer that the caller has to free; it is copied into a
  // vector first.
  uint8_t* bytes = Port_WriteGlyphCacheStream(&file, &length);
  std::vector<uint8_t> out(bytes, bytes + length);
  std::free(bytes);
  return out;
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& content, int level) {
  // compress2 uses this both ways: the room available going in, the bytes written coming out. The
  // resize then drops the unused tail.
  uLongf bound = compressBound(uLong(content.size()));
  std::vector<uint8_t> out(bound);
  EXPECT_EQ(compress2(out.data(), &bound, content.data(), uLong(content.size()), level), Z_OK);
  out.resize(bound);
  return out;
}

TEST(GlyphCacheStreamTest, LayoutIsCountThenKeyWidthsMetricsLittleEndian) {
  Map map;
  int16_t widths[256];
  int32_t metrics[4];
  Entry(12, widths, metrics);
  ASSERT_EQ(Port_PutGlyphEntry(&map.file, 12101, widths, metrics), 1);
  Entry(30, widths, metrics);
  ASSERT_EQ(Port_PutGlyphEntry(&map.file, 44000, widths, metrics), 1);
  std::vector<uint8_t> stream = Stream(map.file);
  // Four bytes of count, then 532 per entry: 4 for the key, 2 * 256 = 512 for the widths and 4 * 4
  // = 16 for the metrics.
  std::vector<uint8_t> content(4 + 2 * 532);
  uLongf length = uLongf(content.size());
  // The buffer has exactly the expected size, so longer content fails in uncompress and shorter
  // content fails the length check that follows.
  ASSERT_EQ(uncompress(content.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
  ASSERT_EQ(length, 4u + 2 * 532);
  EXPECT_EQ(content[0], 2);
  EXPECT_EQ(content[1] | content[2] | content[3], 0);
  EXPECT_EQ(content[4] | content[5] << 8 | content[6] << 16, 12101);
  // Width 200 of entry 0 is -30000 (0x8AD0), at 8 + 2 * 200.
  EXPECT_EQ(content[8 + 400], 0xD0);
  EXPECT_EQ(content[9 + 400], 0x8A);
  // The metrics start at 4 + 4 + 512 = 520, and each takes four bytes.
  EXPECT_EQ(content[520], 12);                          // ascent
  EXPECT_EQ(content[524] | content[525] << 8, 0xFFFC);  // descent -4
  // The second entry begins at 4 + 532 = 536. Its key 44000 fits in two bytes, so the mask changes
  // nothing.
  EXPECT_EQ(content[4 + 532] | content[5 + 532] << 8, 44000 & 0xFFFF);
}

TEST(GlyphCacheStreamTest, RoundTripsWhateverTheCompression) {
  Map written;
  int16_t widths[256];
  int32_t metrics[4];
  // The keys run 0, 1001, 2000, 3001 and so on, all different, so none of the 192 entries replaces
  // another.
  PutEntries(&written.file, 192, [](uint32_t k) { return 1000 * k + k % 2; });
  std::vector<uint8_t> ours = Stream(written.file);
  std::vector<uint8_t> content(4 + 192 * 532);
  uLongf length = uLongf(content.size());
  ASSERT_EQ(uncompress(content.data(), &length, ours.data(), uLong(ours.size())), Z_OK);
  // The same content at level 0, which only stores it, and at level 9 must read alike: the reader
  // may depend on the content but not on how it was compressed.
  for (const std::vector<uint8_t>& stream : {ours, Deflate(content, 0), Deflate(content, 9)}) {
    Map read;
    ASSERT_EQ(Port_ReadGlyphCacheStream(&read.file, stream.data(), stream.size()), 1);
    ASSERT_EQ(read.file.count, 192);
    for (uint32_t k = 0; k < 192; ++k) {
      int16_t got_widths[256];
      int32_t got_metrics[4];
      ASSERT_EQ(Port_FindGlyphEntry(&read.file, 1000 * k + k % 2, got_widths, got_metrics), 1);
      Entry(k, widths, metrics);
      EXPECT_EQ(std::memcmp(got_widths, widths, sizeof(widths)), 0);
      EXPECT_EQ(std::memcmp(got_metrics, metrics, sizeof(metrics)), 0);
    }
  }
}

TEST(GlyphCacheStreamTest, LaterEntryOfAKeyWins) {
  Map map;
  int16_t widths[256];
  int32_t metrics[4];
  Entry(1, widths, metrics);
  Port_PutGlyphEntry(&map.file, 5, widths, metrics);
  Entry(2, widths, metrics);
  Port_PutGlyphEntry(&map.file, 5, widths, metrics);
  // The second put replaces the values in place, so the count stays at 1 and the first metric is
  // the 2 of the later seed.
  EXPECT_EQ(map.file.count, 1);
  int32_t got[4];
  ASSERT_EQ(Port_FindGlyphEntry(&map.file, 5, widths, got), 1);
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(Port_FindGlyphEntry(&map.file, 6, widths, got), 0);
}

// A file that repeats a key reads as its entries put in turn, by either
// reader: the later entry's values in the earlier one's place.
TEST(GlyphCacheStreamTest, ARepeatedKeyInAFileReadsAsPutsInTurn) {
  const uint32_t keys[] = {5, 7, 5, 9, 7};
  std::vector<uint8_t> content(4 + std::size(keys) * 532);
  // Writes the bytes one by one, low byte first, so the layout does not depend on the byte order
  // of the machine.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) content[at + b] = uint8_t(v >> (8 * b));
  };
  put32(0, uint32_t(std::size(keys)));
  for (size_t i = 0; i < std::size(keys); ++i) {
    int16_t widths[256];
    int32_t metrics[4];
    Entry(uint32_t(i), widths, metrics);
    const size_t at = 4 + i * 532;
    put32(at, keys[i]);
    // The widths follow the four key bytes, and the metrics start at 4 + 512 = 516 within the
    // entry.
    for (int k = 0; k < 256; ++k) {
      content[at + 4 + 2 * k] = uint8_t(uint16_t(widths[k]));
      content[at + 5 + 2 * k] = uint8_t(uint16_t(widths[k]) >> 8);
    }
    for (int k = 0; k < 4; ++k) put32(at + 516 + 4 * k, uint32_t(metrics[k]));
  }
  const std::vector<uint8_t> stream = Deflate(content, 6);
  // Runs once through the compressed stream and once through the bare content, which must give the
  // same map.
  for (bool whole_stream : {true, false}) {
    Map read;
    ASSERT_EQ(whole_stream
                  ? Port_ReadGlyphCacheStream(&read.file, stream.data(), stream.size())
                  : Port_ReadGlyphCacheContent(&read.file, content.data(), content.size()),
              1);
    ASSERT_EQ(read.file.count, 3);
    // Key 5 is put with seeds 0 and 2, key 7 with 1 and 4, key 9 with 3 only. The last seed
    // counts, but the order is that of first appearance.
    const std::pair<uint32_t, uint32_t> expected[] = {{5, 2}, {7, 4}, {9, 3}};  // key, seed
    for (size_t i = 0; i < std::size(expected); ++i) {
      const auto [key, seed] = expected[i];
      EXPECT_EQ(read.file.entries[i].key, key);
      int16_t widths[256], want_widths[256];
      int32_t metrics[4], want_metrics[4];
      ASSERT_EQ(Port_FindGlyphEntry(&read.file, key, widths, metrics), 1);
      Entry(seed, want_widths, want_metrics);
      EXPECT_EQ(std::memcmp(widths, want_widths, sizeof(widths)), 0) << key;
      EXPECT_EQ(std::memcmp(metrics, want_metrics, sizeof(metrics)), 0) << key;
    }
  }
}

TEST(GlyphCacheStreamTest, EveryCutAndDamageIsRefused) {
  Map written;
  PutEntries(&written.file, 3, [](uint32_t k) { return k; });
  std::vector<uint8_t> stream = Stream(written.file);
  // Tries each proper prefix, the empty one included; a refused stream must also leave no entries
  // behind.
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    Map read;
    EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, stream.data(), cut), 0) << cut;
    EXPECT_EQ(read.file.count, 0);
  }
  // One byte after a complete stream is refused too, so a file has to end where its stream ends.
  std::vector<uint8_t> longer = stream;
  longer.push_back(0);
  Map read;
  EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, longer.data(), longer.size()), 0);
  std::vector<uint8_t> flipped = stream;
  flipped[stream.size() - 1] ^= 1;  // the Adler-32 check
  EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, flipped.data(), flipped.size()), 0);
}

TEST(GlyphCacheStreamTest, ContentWhoseCountDisagreesIsRefused) {
  struct Case {
    uint32_t count;  // stored count
    size_t entries;  // entries present
  };
  // Both directions are refused: {2, 1} claims 1068 bytes of content where 536 exist, and {1, 40}
  // has far more than its count covers. With 0xFFFFFFFF the product with 532 no longer fits in 32
  // bits, so a wrapped size must not pass for a match.
  const Case cases[] = {{2, 1}, {0, 1}, {1, 0}, {5000, 0}, {0xFFFFFFFF, 1}, {1, 40}, {3, 2}};
  for (const Case& c : cases) {
    std::vector<uint8_t> content(4 + c.entries * 532, 0x11);
    for (int i = 0; i < 4; ++i) content[i] = uint8_t(c.count >> (8 * i));
    std::vector<uint8_t> stream = Deflate(content, 6);
    Map read;
    EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, stream.data(), stream.size()), 0) << c.count;
  }
  for (size_t cut = 0; cut < 4; ++cut) {  // not even a count
    std::vector<uint8_t> stream = Deflate(std::vector<uint8_t>(cut, 0), 6);
    Map read;
    EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, stream.data(), stream.size()), 0) << cut;
  }
  // A count of 0 with nothing after it is a valid, empty cache; the same bytes cut to three are
  // not.
  std::vector<uint8_t> empty = {0, 0, 0, 0};
  std::vector<uint8_t> stream = Deflate(empty, 6);
  Map read;
  EXPECT_EQ(Port_ReadGlyphCacheStream(&read.file, stream.data(), stream.size()), 1);
  EXPECT_EQ(Port_ReadGlyphCacheContent(&read.file, empty.data(), 3), 0);
}

// A file made by python3's struct and zlib modules (the fuzz seed).
TEST(GlyphCacheStreamTest, ReadsAFileMadeByAnotherWriter) {
  // The sample file is found through the source directory, so without this variable the test fails
  // rather than being skipped.
  const char* source = std::getenv("LARK_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::string path = std::string(source) + "/fuzz/corpus/glyph_cache_fuzz/two_entries";
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint8_t> bytes(4096);
  // The buffer is shrunk to the bytes actually read; zeros left behind the stream would get it
  // refused as trailing data.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  Map read;
  ASSERT_EQ(Port_ReadGlyphCacheStream(&read.file, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(read.file.count, 2);
  // The same keys and seeds as in the layout test, so Entry() gives the expected values here as
  // well.
  for (auto [key, seed] : {std::pair<uint32_t, uint32_t>{12101, 12}, {44000, 30}}) {
    int16_t widths[256], want_widths[256];
    int32_t metrics[4], want_metrics[4];
    ASSERT_EQ(Port_FindGlyphEntry(&read.file, key, widths, metrics), 1);
    Entry(seed, want_widths, want_metrics);
    EXPECT_EQ(std::memcmp(widths, want_widths, sizeof(widths)), 0);
    EXPECT_EQ(std::memcmp(metrics, want_metrics, sizeof(metrics)), 0);
  }
}

using GlyphCacheFileTest = PortUiTest;

TEST_F(GlyphCacheFileTest, MissingThenWrittenThenReadAndNeverRewritten) {
  Map map;
  // A missing file gives 0 and puts the map into the building state, in which entries are gathered
  // for the save below.
  EXPECT_EQ(Port_LoadGlyphCacheFile(&map.file, u"Face4.ar"), 0);
  EXPECT_EQ(map.file.state, GLYPH_CACHE_BUILDING);
  int16_t widths[256];
  int32_t metrics[4];
  Entry(9, widths, metrics);
  Port_PutGlyphEntry(&map.file, 9000, widths, metrics);
  EXPECT_EQ(Port_SaveGlyphCacheFile(&map.file, u"Face4.ar"), 1);
  // A successful save also empties the map, so the entries have to be read back from the file.
  EXPECT_EQ(map.file.count, 0);
  EXPECT_NE(GetFileAttributesW(u"\\Program Files\\Larkspan33\\font\\Face4.ar"),
            INVALID_FILE_ATTRIBUTES);

  Map again;
  EXPECT_EQ(Port_LoadGlyphCacheFile(&again.file, u"Face4.ar"), 1);
  EXPECT_EQ(again.file.state, GLYPH_CACHE_LOADING);
  int32_t got[4];
  EXPECT_EQ(Port_FindGlyphEntry(&again.file, 9000, widths, got), 1);
  EXPECT_EQ(got[0], 9);
  // A map that was loaded from its file is in the loading state, and saving it returns 0.
  EXPECT_EQ(Port_SaveGlyphCacheFile(&again.file, u"Face4.ar"), 0);
}

TEST_F(GlyphCacheFileTest, CorruptFileIsMeasuredAgainAndReplaced) {
  // This test writes the file by hand before any save, so it makes the directory itself.
  CreateDirectoryW(u"\\Program Files\\Larkspan33\\font");
  DevHandle file = CreateFileW(u"\\Program Files\\Larkspan33\\font\\Face4.ar", GENERIC_WRITE, 0,
                               CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  // The first two bytes form a valid zlib header, so the damage only shows once the data behind
  // them is inflated.
  WriteFile(file, "\x78\x9c garbage", 10, &done);
  CloseHandle(file);

  Map map;
  EXPECT_EQ(Port_LoadGlyphCacheFile(&map.file, u"Face4.ar"), 0);
  EXPECT_EQ(map.file.state, GLYPH_CACHE_BUILDING);
  // The rewrite mark goes with a file that exists but cannot be read; the save below then replaces
  // it, and a fresh map loads the one new entry.
  EXPECT_EQ(map.file.rewrite, 1);
  int16_t widths[256];
  int32_t metrics[4];
  Entry(3, widths, metrics);
  Port_PutGlyphEntry(&map.file, 3000, widths, metrics);
  EXPECT_EQ(Port_SaveGlyphCacheFile(&map.file, u"Face4.ar"), 1);

  Map again;
  EXPECT_EQ(Port_LoadGlyphCacheFile(&again.file, u"Face4.ar"), 1);
  EXPECT_EQ(again.file.count, 1);
}

}  // namespace
