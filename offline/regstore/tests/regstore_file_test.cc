// The chunk file: exact bytes against hand-built files, the checksum, bad
// and cut files, padding, a save that fails, the text export and the
// buffered file layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "offline/regstore/regstore.h"
#include "offline/regstore/tests/fixture.h"

namespace {

// Tests the chunk file from both sides: what a save writes is compared with literal bytes or
// fixture files, and hand-made bytes go back in through Write and a load. A store with nothing in
// it counts 4 bytes, the bare 'P' header, so a size of 4 after a refused load is how these tests
// show that the store was emptied. Store_RegStoreFileSize leaves out the 4-byte checksum chunk, so
// tests with a checksum add it themselves.
class RegFileTest : public RegStoreFixture {
 protected:
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(Host(name), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Runs the fixture writer into the device's file folder; false (and a
  // skip) without python3.
  bool MakeFixtures() {
    // Without LARK_SOURCE_DIR the script is looked for below the current directory, so the test
    // then has to run from the source root.
    const char* source = getenv("LARK_SOURCE_DIR");
    std::string script = std::string(source ? source : ".") +
                         "/offline/regstore/tests/regstore_fixtures.py";
    std::string command = "python3 '" + script + "' '" + root_ + "/files'";
    return system(command.c_str()) == 0;
  }
};

// Builds each fixture's store the way its owner would.
struct FixtureCase {
  const char* file;
  std::function<void(RegStore*)> fill;
};

TEST_F(RegFileTest, SavedBytesMatchHandBuiltFiles) {
  ASSERT_TRUE(MakeFixtures()) << "python3 is needed to write the fixtures";
  const FixtureCase cases[] = {
      {"empty.reg", [](RegStore*) {}},
      {"empty_sum.reg", [](RegStore* s) { Store_RegSetChecksum(s, 1); }},
      {"text3.reg", [](RegStore* s) { Store_RegSetString(s, "k", "v", "abc"); }},
      {"text4.reg", [](RegStore* s) { Store_RegSetString(s, "k", "v", "abcd"); }},
      {"his2.reg",
       [](RegStore* s) {
         RegItemList list;
         Store_InitItemList(&list, s, 1);
         // Append returns the new item's index, 0 and then 1, which SetField needs because it
         // refuses an index outside the list.
         for (const char* url : {"http://a/", "http://b/"})
           Store_ItemListSetField(&list, Store_ItemListAppend(&list), 0, url);
       }},
      {"mixed_sum.reg",
       [](RegStore* s) {
         Store_RegSetChecksum(s, 1);
         // The count comes first because an item can only be set below it: with a count of 2,
         // items 0 and 1 exist and 2 is refused.
         Store_RegSetMultiCount(s, "outer/inner", "m", 2);
         Store_RegSetMultiItem(s, "outer/inner", "m", 0, "x");
         Store_RegSetDword(s, "outer", "num", 0x12345678);
         // Five bytes do not end on a multiple of four, so this value brings binary padding into
         // the comparison.
         const uint8_t bytes[] = {1, 2, 3, 4, 5};
         Store_RegSetBinary(s, "outer", "bin", bytes, 5);
       }},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    RegStore store;
    Store_InitRegStore(&store);
    c.fill(&store);
    ASSERT_EQ(Store_SaveRegStore(&store, "/out.reg", 0), 1);
    const std::string expected = Read(c.file);
    // Read gives an empty string for a file it cannot open, so a fixture that was not written is
    // reported here and not as a byte mismatch.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Read("out.reg"), expected);
    EXPECT_EQ(Store_RegStoreFileSize(&store) + (store.checksum ? 4 : 0),
              int32_t(expected.size()));
    // The hand-built file loads. A load puts each key and value at the
    // front of its list, so two load-and-save rounds give the bytes back.
    std::string file = std::string("/") + c.file;
    for (int round = 0; round < 2; ++round) {
      RegStore again;
      Store_InitRegStore(&again);
      ASSERT_EQ(Store_LoadRegStore(&again, file.c_str()), 1);
      EXPECT_EQ(Store_RegStoreFileSize(&again), Store_RegStoreFileSize(&store));
      // The setting is taken from the first store so that both rounds write a 'C' chunk exactly
      // when the fixture has one.
      again.checksum = store.checksum;
      ASSERT_EQ(Store_SaveRegStore(&again, "/again.reg", 0), 1);
      Store_ClearRegStore(&again);
      file = "/again.reg";
    }
    EXPECT_EQ(Read("again.reg"), expected);
    // Verify gives 1 for a file with a good checksum and 0 for one without any, which is the same
    // as the store's own setting.
    EXPECT_EQ(Store_VerifyRegStoreFile((std::string("/") + c.file).c_str()), store.checksum);
    Store_ClearRegStore(&store);
  }
}

TEST_F(RegFileTest, EmptyStoreBytes) {
  ASSERT_EQ(Store_SaveRegStore(&store_, "/e.reg", 0), 1);
  EXPECT_EQ(Read("e.reg"), std::string("P\0\0\0", 4));
  Store_RegSetChecksum(&store_, 1);
  ASSERT_EQ(Store_SaveRegStore(&store_, "/e.reg", 0), 1);
  const std::string file = Read("e.reg");
  ASSERT_EQ(file.size(), 8u);
  // With a checksum the 'P' length becomes 4, for a 'C' chunk that comes before everything else.
  // Only its first two bytes are fixed here; the Verify call covers the rest.
  EXPECT_EQ(file.substr(0, 6), std::string("P\0\0\4C\0", 6));
  EXPECT_EQ(Store_VerifyRegStoreFile("/e.reg"), 1);
}

TEST_F(RegFileTest, TextChunksArePaddedWithTheirNul) {
  struct Case {
    const char* text;
    int length;  // of the 's' chunk holding the value's text
  } cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
  for (const Case& c : cases) {
    RegStore s;
    Store_InitRegStore(&s);
    Store_RegSetString(&s, "k", "v", c.text);
    ASSERT_EQ(Store_SaveRegStore(&s, "/t.reg", 0), 1);
    const std::string file = Read("t.reg");
    // P, S, s"k", K, s"v", then the text chunk.
    ASSERT_GE(file.size(), 32u);
    // Offset 28 is the sum of what comes before: P header 4, S header 4, "k" chunk 8, K header 4,
    // "v" chunk 8. Byte 31 is the low byte of the 24-bit length. "abcd" needs 5 bytes with its NUL
    // and so takes 8, while "abc" fits in 4.
    EXPECT_EQ(file[28], 's') << c.text;
    EXPECT_EQ(uint8_t(file[31]), c.length) << c.text;
    Store_ClearRegStore(&s);
  }
}

TEST_F(RegFileTest, PaddingToAMinimumSizeLoads) {
  Store_RegSetChecksum(&store_, 1);
  Store_RegSetString(&store_, "a/b", "s", "some text");
  Store_RegSetDword(&store_, "a", "n", 9);
  // This store comes to 80 bytes, 76 counted and 4 for the checksum chunk. A minimum of 79
  // therefore changes nothing, while 81 asks for a single byte of padding, less than a chunk
  // header.
  const int32_t size = Store_RegStoreFileSize(&store_) + 4;
  for (int32_t minimum : {0, size - 1, size, size + 1, size + 63, size + 64, size + 200}) {
    ASSERT_EQ(Store_SaveRegStore(&store_, "/p.reg", minimum), 1);
    EXPECT_EQ(int32_t(Read("p.reg").size()), std::max(minimum, size)) << minimum;
    RegStore again;
    Store_InitRegStore(&again);
    ASSERT_EQ(Store_LoadRegStore(&again, "/p.reg"), 1) << minimum;
    uint32_t n = 0;
    EXPECT_EQ(Store_RegGetDword(&again, "a", "n", &n), 1);
    EXPECT_EQ(Store_VerifyRegStoreFile("/p.reg"), 1);
    Store_ClearRegStore(&again);
  }
}

TEST_F(RegFileTest, AnyFlippedBitFailsTheLoadAndEmptiesTheStore) {
  Store_RegSetChecksum(&store_, 1);
  Store_RegSetString(&store_, "k", "v", "value");
  ASSERT_EQ(Store_SaveRegStore(&store_, "/f.reg", 0), 1);
  const std::string good = Read("f.reg");
  // The file is 44 bytes, so this makes 352 loads, with flips in the chunk letters and lengths as
  // well as in the data. Bit 13, for example, is mask 0x20 in byte 1.
  for (size_t bit = 0; bit < good.size() * 8; ++bit) {
    std::string bad = good;
    bad[bit / 8] = char(bad[bit / 8] ^ (1 << (bit % 8)));
    Write("bad.reg", bad);
    RegStore s;
    Store_InitRegStore(&s);
    // The store starts with a value of its own, so the size of 4 below proves that a failed load
    // also drops what was there before.
    Store_RegSetDword(&s, "old", "n", 1);
    EXPECT_EQ(Store_LoadRegStore(&s, "/bad.reg"), 0) << "bit " << bit;
    EXPECT_EQ(Store_RegStoreFileSize(&s), 4) << "bit " << bit;
    EXPECT_EQ(Store_RegStoreIsChanged(&s), 0);
    EXPECT_EQ(Store_VerifyRegStoreFile("/bad.reg"), 0) << "bit " << bit;
    Store_ClearRegStore(&s);
  }
}

TEST_F(RegFileTest, CutAndMalformedFilesFailCleanly) {
  Store_RegSetString(&store_, "a/b", "s", "text");
  Store_RegSetMultiCount(&store_, "a", "m", 2);
  const uint8_t bytes[] = {9, 8, 7, 6};
  Store_RegSetBinary(&store_, "", "b", bytes, 4);
  ASSERT_EQ(Store_SaveRegStore(&store_, "/c.reg", 0), 1);
  const std::string good = Read("c.reg");
  // Tries every proper prefix, the empty file included. No checksum is on, so only the chunk
  // structure can give the cut away.
  for (size_t n = 0; n < good.size(); ++n) {
    Write("cut.reg", good.substr(0, n));
    RegStore s;
    Store_InitRegStore(&s);
    EXPECT_EQ(Store_LoadRegStore(&s, "/cut.reg"), 0) << n;
    EXPECT_EQ(Store_RegStoreFileSize(&s), 4);
    Store_ClearRegStore(&s);
  }
  // In the root value case the lengths add up (16 is 8 + 8, and 20 is 4 + 16), so it is the place
  // of the 'K' that is refused. In the late checksum case the 'C' follows an 'S' instead of coming
  // first.
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"no P", std::string("Q\0\0\0", 4)},
      {"unknown letter", std::string("P\0\0\4X\0\0\0", 8)},
      {"value at the root", std::string("P\0\0\x14K\0\0\x10s\0\0\4v\0\0\0i\0\0\4\0\0\0\1", 24)},
      {"chunk longer than its key", std::string("P\0\0\4S\0\0\x08", 8)},
      {"text without NUL", std::string("P\0\0\x08S\0\0\4s\0\0\0", 12)},
      {"checksum late", std::string("P\0\0\x10S\0\0\x08s\0\0\4k\0\0\0C\0\0\0", 20)},
      {"missing file", ""},
  };
  for (const Case& c : cases) {
    // Empty bytes stand for no file at all; the file of the case before has to be removed or it
    // would be loaded again.
    if (c.bytes.empty())
      std::filesystem::remove(Host("m.reg"));
    else
      Write("m.reg", c.bytes);
    EXPECT_EQ(Store_LoadRegStore(&store_, "/m.reg"), 0) << c.why;
    EXPECT_EQ(Store_RegStoreFileSize(&store_), 4) << c.why;
  }
}

// A save writes beside the file and renames it into place, so a failed
// write keeps the old file whole.
int32_t g_write_budget = 0;
int32_t FailingWrite(RegFile* file, const uint8_t* bytes, int32_t n) {
  // A write that does not fit fails whole and leaves the budget as it was; nothing is written in
  // part.
  if (g_write_budget < n) return -1;
  g_write_budget -= n;
  return Store_RegFileWrite(file, bytes, n);
}

TEST_F(RegFileTest, FailedSaveKeepsTheOldFile) {
  Store_RegSetString(&store_, "k", "v", "first");
  ASSERT_EQ(Store_SaveRegStore(&store_, "/keep.reg", 0), 1);
  const std::string old = Read("keep.reg");
  Store_RegSetString(&store_, "k", "v", "second, longer");
  // The new file needs 48 bytes, so each of these budgets runs out before the end. The budget is
  // set anew on each pass because successful writes use it up.
  for (int32_t budget : {0, 4, 20}) {
    store_.files.write = FailingWrite;
    g_write_budget = budget;
    EXPECT_EQ(Store_SaveRegStore(&store_, "/keep.reg", 0), 0) << budget;
    EXPECT_EQ(Read("keep.reg"), old);
    EXPECT_FALSE(std::filesystem::exists(Host("keep.reg.new")));
    // Only a save that succeeds may clear the changed flag, or the unsaved text would look stored.
    EXPECT_EQ(Store_RegStoreIsChanged(&store_), 1);
  }
  store_.files.write = Store_RegFileWrite;
  ASSERT_EQ(Store_SaveRegStore(&store_, "/keep.reg", 0), 1);
  EXPECT_NE(Read("keep.reg"), old);
}

TEST_F(RegFileTest, TextExport) {
  Store_RegSetDword(&store_, "a", "d", 0xBEEF);
  Store_RegSetString(&store_, "a/b", "s", "hi");
  const uint8_t bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 0xAB};
  Store_RegSetBinary(&store_, "a/b", "bin", bytes, 9);
  Store_RegSetMultiCount(&store_, "a/b", "m", 2);
  Store_RegSetMultiItem(&store_, "a/b", "m", 1, "yo");
  ASSERT_EQ(Store_ExportRegStoreText(&store_, "/x.txt"), 1);
  // Values come out newest first, since a new one goes to the front of its key's list. Binary data
  // is shown eight bytes to a row, so the ninth byte starts a second row.
  EXPECT_EQ(Read("x.txt"),
            "\r\n[/a]\r\n"
            "\"d\"=dword:0000beef\r\n"
            "\r\n[/a/b]\r\n"
            "\"m\"=multi-string:2\r\n0:\"\"\r\n2:\"yo\"\r\n\r\n"
            "\"bin\"=binary:9\r\n\r\n 00 01 02 03 04 05 06 07\r\n ab\r\n\r\n"
            "\"s\"=string:2:\"hi\"\r\n");
  RegStore view;
  ASSERT_EQ(Store_OpenRegView(&store_, "a", &view), 1);
  EXPECT_EQ(Store_ExportRegStoreText(&view, "/y.txt"), 0);
}

// The buffered layer gives back exactly what went in, whatever the sizes of
// the writes and reads.
TEST_F(RegFileTest, BufferedLayerAtEverySize) {
  std::string data(5000, '\0');
  // The i / 256 term keeps blocks from looking alike: byte 0 is 0 and byte 1024 is 4, so a block
  // that is repeated, lost or swapped shows up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 256);
  const int32_t sizes[] = {1, 3, 1023, 1024, 1025, 2048, 4999};
  for (int32_t write_size : sizes) {
    RegFile* f = Store_RegFileOpen("/buf.bin", REG_FILE_WRITE);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Store_RegFileRead(f, reinterpret_cast<uint8_t*>(data.data()), 1), 0);
    for (size_t at = 0; at < data.size(); at += size_t(write_size)) {
      // The last write may be shorter: at 1023 there are four full writes and then one of 908.
      int32_t n = int32_t(std::min(data.size() - at, size_t(write_size)));
      ASSERT_EQ(Store_RegFileWrite(f, reinterpret_cast<const uint8_t*>(data.data() + at), n), n);
    }
    // The close has to come before the comparison, as the last bytes may still be in the buffer.
    ASSERT_EQ(Store_RegFileClose(f), 1);
    ASSERT_EQ(Read("buf.bin"), data) << write_size;
    for (int32_t read_size : sizes) {
      RegFile* r = Store_RegFileOpen("/buf.bin", REG_FILE_READ);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(Store_RegFileWrite(r, reinterpret_cast<const uint8_t*>("x"), 1), 0);
      std::string back;
      std::vector<uint8_t> block(static_cast<size_t>(read_size));
      for (;;) {
        int32_t got = Store_RegFileRead(r, block.data(), read_size);
        ASSERT_GE(got, 0);
        back.append(reinterpret_cast<const char*>(block.data()), size_t(got));
        // A short read marks the end. Where the size divides 5000 exactly, as 1 does, it takes one
        // more read that returns 0.
        if (got < read_size) break;
      }
      EXPECT_EQ(back, data) << write_size << " " << read_size;
      Store_RegFileClose(r);
    }
  }
  EXPECT_EQ(Store_RegFileOpen("/no-such-file", REG_FILE_READ), nullptr);
}

}  // namespace
