/*
 * Checks that packing a file into a zlib stream and unpacking it into a temporary file agree with
 * python3's zlib in both directions, and that broken input is reported with 0. The fixture gives
 * each test the \Temp and \font folders on the device; one shared set of contents feeds the stream
 * tests, which compare raw bytes on the host side. The glyph cache test then hooks the same two
 * functions into the port's host table, with counters around them, and follows one cache file
 * through saving, loading, a blocked temporary file and damage. A last test covers wide string
 * equality and needs no device.
 */
#include "shell/file_compression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "port/ui/glyph_cache.h"
#include "port/ui/port_host.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

class CompressionTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // CreateDirectoryW fails for a folder that is already there, so an existing folder counts as
    // success too.
    for (const char16_t* folder : {u"\\Temp", u"\\font"})
      ASSERT_TRUE(CreateDirectoryW(folder) || Exists(folder));
  }
  // Reads the backing file with the host's own streams, in binary so that no byte is translated. A
  // file that is missing gives the same "" as an empty one, so callers that care must check the
  // call's result or Exists first.
  std::string ReadHost(const std::u16string& device_path) {
    std::ifstream in(HostPath(device_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Inflates the device file `path` into its temporary file; the result.
  int Inflate(const char16_t* path) {
    DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // open the invalid handle is passed on, and the result is expected to be 0.
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    // The bytes come from the handle at its current position; the path gives the temporary file
    // its name. The handle still belongs to this function, which closes it afterwards.
    const int result = Shell_InflateToTempFile(file, path);
    CloseHandle(file);
    return result;
  }
};

// Contents that cross the 4096-byte chunks in different ways.
std::vector<std::string> Contents() {
  // The fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  for (char& c : noise) c = char(random());
  std::string text;
  // 37 shares no factor with 1000, so the numbers run through all of 0 to 999 before repeating: i
  // = 27 gives 999, i = 28 gives 36. The 3000 lines are thus one block of 1000 three times over,
  // 29670 bytes that pack well.
  for (int i = 0; i < 3000; ++i) text += "glyph " + std::to_string(i * 37 % 1000) + "\n";
  // Later tests pick entries by index, 4 for the noise and 5 for the text, so new contents belong
  // at the end.
  return {"", "a", std::string(4096, 'x'), std::string(4097, 'y'), noise, text};
}

// The name is the part after the last backslash, or the whole path without one, with .tmp added
// after any extension. Files of the same name in different folders therefore share one temporary
// file.
TEST_F(CompressionTest, TempFileNames) {
  const struct {
    const char16_t* path;
    const char16_t* temp;
  } cases[] = {
      {u"\\Program Files\\Larkspan33\\font\\cache16.dat", u"\\Temp\\cache16.dat.tmp"},
      {u"\\font\\a", u"\\Temp\\a.tmp"},
      {u"cache.dat", u"\\Temp\\cache.dat.tmp"},
      {u"\\x", u"\\Temp\\x.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shell_TempFileName(c.path), c.temp);
}

// One python3 run for all contents: starting it is the slow part.
TEST_F(CompressionTest, DeflatedFilesInflateWithPython) {
  ASSERT_TRUE(HavePython()) << "python3 is not installed";
  const std::vector<std::string> contents = Contents();
  std::vector<std::string> args;
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::u16string plain = u"\\Temp\\plain" + Dev_Utf8ToUtf16(std::to_string(i));
    const std::u16string packed = u"\\font\\packed" + Dev_Utf8ToUtf16(std::to_string(i));
    WriteDeviceFile(plain.c_str(), contents[i]);
    ASSERT_EQ(Shell_DeflateFile(packed.c_str(), plain.c_str()), 1) << i;
    // The order matters: the script takes even arguments as packed files and odd ones as their
    // plain partners.
    args.push_back(HostPath(packed));
    args.push_back(HostPath(plain));
  }
  bool ok = false;
  const std::string out = RunPython(
      "import sys, zlib\n"
      "a = sys.argv[1:]\n"
      "for packed, plain in zip(a[0::2], a[1::2]):\n"
      "  data = zlib.decompress(open(packed, 'rb').read())\n"
      "  sys.stdout.write('same ' if data == open(plain, 'rb').read() else 'differs ')\n",
      args, &ok);
  EXPECT_TRUE(ok) << out;
  std::string want;
  for (size_t i = 0; i < contents.size(); ++i) want += "same ";
  EXPECT_EQ(out, want);
}

TEST_F(CompressionTest, PythonStreamsInflate) {
  ASSERT_TRUE(HavePython()) << "python3 is not installed";
  const std::vector<std::string> contents = Contents();
  std::vector<std::string> args;
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::u16string plain = u"\\Temp\\want" + Dev_Utf8ToUtf16(std::to_string(i));
    WriteDeviceFile(plain.c_str(), contents[i]);
    args.push_back(HostPath(plain));
  }
  // Each content at the lowest and the highest level: stored and packed blocks.
  bool ok = false;
  const std::string out = RunPython(
      "import sys, zlib\n"
      "for i, name in enumerate(sys.argv[1:]):\n"
      "  data = open(name, 'rb').read()\n"
      "  for level in (0, 9):\n"
      "    open('%s.%d.z' % (name, level), 'wb').write(zlib.compress(data, level))\n",
      args, &ok);
  ASSERT_TRUE(ok) << out;
  for (size_t i = 0; i < contents.size(); ++i) {
    for (const char16_t* level : {u".0.z", u".9.z"}) {
      // For i = 0 and the first level this is \Temp\want0.0.z, the file python made by adding .0.z
      // to the host path. It inflates into \Temp\want0.0.z.tmp, so the source is not overwritten.
      const std::u16string packed =
          u"\\Temp\\want" + Dev_Utf8ToUtf16(std::to_string(i)) + level;
      ASSERT_EQ(Inflate(packed.c_str()), 1) << i;
      EXPECT_EQ(ReadHost(Shell_TempFileName(packed)), contents[i]) << i;
    }
  }
}

TEST_F(CompressionTest, RoundTripFromTheFilePosition) {
  const std::string content = Contents()[5];
  WriteDeviceFile(u"\\Temp\\plain", content);
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  // A header in front of the stream: the caller positions the file.
  const std::string packed = ReadHost(u"\\font\\packed");
  // Reading must start after the four header bytes and stop at the stream's own end, leaving the
  // eight bytes of "trailing" out of the result.
  WriteDeviceFile(u"\\font\\headed", "HEAD" + packed + "trailing");
  DevHandle file = CreateFileW(u"\\font\\headed", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(Shell_InflateToTempFile(file, u"\\font\\headed"), 1);
  CloseHandle(file);
  EXPECT_EQ(ReadHost(u"\\Temp\\headed.tmp"), content);
}

TEST_F(CompressionTest, BadStreamsFail) {
  // Noise hardly packs, so the stream stays near 70000 bytes and the cuts at 4096 and at the
  // middle both fall well inside it.
  const std::string content = Contents()[4];
  WriteDeviceFile(u"\\Temp\\plain", content);
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  const std::string packed = ReadHost(u"\\font\\packed");
  std::string flipped = packed;
  flipped[packed.size() / 2] = char(flipped[packed.size() / 2] ^ 0x55);
  std::string bad_check = packed;
  // A zlib stream ends in a four-byte Adler-32 check. Changing its last byte leaves the packed
  // data intact, so just the comparison at the end can fail; cutting two bytes leaves half of the
  // check.
  bad_check.back() = char(bad_check.back() ^ 1);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not zlib", "plain text, not a stream"},
      {"cut in the middle", packed.substr(0, packed.size() / 2)},
      {"cut before the check", packed.substr(0, packed.size() - 2)},
      {"cut at a chunk", packed.substr(0, 4096)},
      {"corrupt", flipped},
      {"wrong check", bad_check},
  };
  // The empty file here fails, while the empty content of the other tests succeeds: packed, it
  // still has a header and a check.
  for (const auto& c : cases) {
    WriteDeviceFile(u"\\font\\bad", c.bytes);
    EXPECT_EQ(Inflate(u"\\font\\bad"), 0) << c.name;
  }
}

TEST_F(CompressionTest, FilesThatCannotBeOpenedFail) {
  EXPECT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\missing"), 0);
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(Exists(u"\\font\\packed"));
  WriteDeviceFile(u"\\Temp\\plain", "abc");
  EXPECT_EQ(Shell_DeflateFile(u"\\no folder\\packed", u"\\Temp\\plain"), 0);
  EXPECT_EQ(Shell_InflateToTempFile(INVALID_HANDLE_VALUE, u"\\font\\x"), 0);
  // A folder in the temporary file's place: it cannot be created.
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Temp\\packed.tmp"), 1);
  EXPECT_EQ(Inflate(u"\\font\\packed"), 0);
}

// The port's glyph cache files go through the temporary file with this
// pair: written there and deflated into place, inflated there and read.
// The stream is the one the port writes itself, and the temporary file is
// gone after; a file the pair cannot take is read and written in memory.
int g_deflates = 0, g_inflates = 0;

TEST_F(CompressionTest, GlyphCacheFilesGoThroughTheTemporaryFile) {
  // The files live in the program's folder, wherever it is.
  char16_t install[300];
  Port_GetInstallDir(install, 300);
  const std::u16string folder = install;
  // Makes the parents one by one, starting past the leading backslash: \A\B\C gives \A, then \A\B.
  // Their results are ignored since they may exist; the full path is checked after the loop.
  for (size_t at = folder.find(u'\\', 1); at != std::u16string::npos;
       at = folder.find(u'\\', at + 1))
    CreateDirectoryW(folder.substr(0, at).c_str());
  ASSERT_TRUE(CreateDirectoryW(install) || Exists(install));
  char16_t path[300];
  Port_GlyphCachePath(u"Face9.ar", path, 300);
  const char16_t* kPath = path;
  // The counters outlive the test, so a repeated run in one process must start them again.
  g_deflates = g_inflates = 0;
  Shell_InstallFileCompression(true);
  // The pair goes again however the test ends.
  struct Uninstall {
    ~Uninstall() { Shell_InstallFileCompression(false); }
  } uninstall;
  PortHost* host = Port_Host();
  // Set after the install call, which fills these same host fields and would otherwise replace the
  // counting wrappers.
  host->deflate_file = [](const char16_t* target, const char16_t* source) {
    ++g_deflates;
    return Shell_DeflateFile(target, source);
  };
  host->inflate_to_temp = [](DevHandle source, const char16_t* path) {
    ++g_inflates;
    return Shell_InflateToTempFile(source, path);
  };
  const char16_t* kTemp = u"\\Temp\\Face9.ar.tmp";
  int16_t widths[256];
  int32_t metrics[4] = {11, 3, 14, 5};
  for (int i = 0; i < 256; ++i) widths[i] = int16_t(i % 13 + 1);

  GlyphCacheFile written;
  Port_InitGlyphCacheFile(&written);
  ASSERT_EQ(Port_PutGlyphEntry(&written, 12101, widths, metrics), 1);
  EXPECT_EQ(Port_SaveGlyphCacheFile(&written, u"Face9.ar"), 1);
  EXPECT_EQ(g_deflates, 1);
  EXPECT_FALSE(Exists(kTemp));
  const std::string packed = ReadHost(kPath);
  GlyphCacheFile direct;
  Port_InitGlyphCacheFile(&direct);
  // Reads the saved bytes straight from memory, without the pair, which shows both ways share one
  // stream format.
  EXPECT_EQ(Port_ReadGlyphCacheStream(&direct, reinterpret_cast<const uint8_t*>(packed.data()),
                                      packed.size()),
            1);
  EXPECT_EQ(direct.count, 1);
  Port_TermGlyphCacheFile(&direct);

  GlyphCacheFile read;
  Port_InitGlyphCacheFile(&read);
  EXPECT_EQ(Port_LoadGlyphCacheFile(&read, u"Face9.ar"), 1);
  EXPECT_EQ(g_inflates, 1);
  EXPECT_FALSE(Exists(kTemp));
  int16_t got_widths[256];
  int32_t got_metrics[4];
  ASSERT_EQ(Port_FindGlyphEntry(&read, 12101, got_widths, got_metrics), 1);
  EXPECT_EQ(std::memcmp(got_widths, widths, sizeof widths), 0);
  EXPECT_EQ(got_metrics[2], 14);
  Port_TermGlyphCacheFile(&read);

  // No temporary file can be made: the file is still read and written.
  ASSERT_EQ(CreateDirectoryW(kTemp), 1);
  GlyphCacheFile blocked;
  Port_InitGlyphCacheFile(&blocked);
  EXPECT_EQ(Port_LoadGlyphCacheFile(&blocked, u"Face9.ar"), 1);
  EXPECT_EQ(blocked.count, 1);
  // Nothing was added since loading, so the file is marked for writing by hand, with the flag a
  // failed load sets below.
  blocked.rewrite = 1;
  EXPECT_EQ(Port_SaveGlyphCacheFile(&blocked, u"Face9.ar"), 1);
  const std::string repacked = ReadHost(kPath);
  GlyphCacheFile back;
  Port_InitGlyphCacheFile(&back);
  EXPECT_EQ(Port_ReadGlyphCacheStream(&back, reinterpret_cast<const uint8_t*>(repacked.data()),
                                      repacked.size()),
            1);
  EXPECT_EQ(back.count, 1);
  Port_TermGlyphCacheFile(&back);
  // The folder must go before the damaged case, or the check that no temporary file is left would
  // find it.
  ASSERT_EQ(RemoveDirectoryW(kTemp), 1);

  // A damaged file is measured again and replaced.
  WriteDeviceFile(kPath, packed.substr(0, packed.size() / 2));
  GlyphCacheFile damaged;
  Port_InitGlyphCacheFile(&damaged);
  EXPECT_EQ(Port_LoadGlyphCacheFile(&damaged, u"Face9.ar"), 0);
  EXPECT_EQ(damaged.rewrite, 1);
  EXPECT_FALSE(Exists(kTemp));
  Port_TermGlyphCacheFile(&damaged);
  Shell_InstallFileCompression(false);
  EXPECT_EQ(host->deflate_file, nullptr);
}

// Both orders of "ab" and "abc" are tried, so a comparison that stops at the end of either string
// is caught. Case counts, and null equals null but not an empty string.
TEST(WideStrings, Equality) {
  EXPECT_EQ(Shell_WideStringEquals(u"abc", u"abc"), 1);
  EXPECT_EQ(Shell_WideStringEquals(u"", u""), 1);
  EXPECT_EQ(Shell_WideStringEquals(u"abc", u"abd"), 0);
  EXPECT_EQ(Shell_WideStringEquals(u"ab", u"abc"), 0);
  EXPECT_EQ(Shell_WideStringEquals(u"abc", u"ab"), 0);
  EXPECT_EQ(Shell_WideStringEquals(u"A", u"a"), 0);
  EXPECT_EQ(Shell_WideStringEquals(nullptr, u""), 0);
  EXPECT_EQ(Shell_WideStringEquals(nullptr, nullptr), 1);
}

}  // namespace
