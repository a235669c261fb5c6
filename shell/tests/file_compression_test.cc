#include "shell/file_compression.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "shell/dialogs/common/tests/fixture.h"

namespace {

class CompressionTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    for (const char16_t* folder : {u"\\Temp", u"\\font"})
      ASSERT_TRUE(CreateDirectoryW(folder) || Exists(folder));
  }
  std::string ReadHost(const std::u16string& device_path) {
    std::ifstream in(HostPath(device_path), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Inflates the device file `path` into its temporary file; the result.
  int Inflate(const char16_t* path) {
    DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    const int result = Shell_InflateToTempFile(file, path);
    CloseHandle(file);
    return result;
  }
};

// Contents that cross the 4096-byte chunks in different ways.
std::vector<std::string> Contents() {
  std::mt19937 random(7);
  std::string noise(70000, '\0');
  for (char& c : noise) c = char(random());
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "glyph " + std::to_string(i * 37 % 1000) + "\n";
  return {"", "a", std::string(4096, 'x'), std::string(4097, 'y'), noise, text};
}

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

TEST_F(CompressionTest, DeflatedFilesInflateWithPython) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  for (const std::string& content : Contents()) {
    WriteDeviceFile(u"\\Temp\\plain", content);
    ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1) << content.size();
    bool ok = false;
    const std::string out = RunPython(
        "import sys, zlib\n"
        "data = zlib.decompress(open(sys.argv[1], 'rb').read())\n"
        "sys.stdout.write('same' if data == open(sys.argv[2], 'rb').read() else 'differs')\n",
        {HostPath(u"\\font\\packed"), HostPath(u"\\Temp\\plain")}, &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_EQ(out, "same") << content.size();
  }
}

TEST_F(CompressionTest, PythonStreamsInflate) {
  if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
  int n = 0;
  for (const std::string& content : Contents()) {
    for (int level : {0, 9}) {
      std::ofstream(HostPath(u"\\Temp\\want"), std::ios::binary) << content;
      bool ok = false;
      const std::string out = RunPython(
          "import sys, zlib\n"
          "data = open(sys.argv[1], 'rb').read()\n"
          "open(sys.argv[2], 'wb').write(zlib.compress(data, int(sys.argv[3])))\n",
          {HostPath(u"\\Temp\\want"), HostPath(u"\\font\\cache.z"), std::to_string(level)}, &ok);
      ASSERT_TRUE(ok) << out;
      ASSERT_EQ(Inflate(u"\\font\\cache.z"), 1) << content.size() << " level " << level;
      EXPECT_EQ(ReadHost(u"\\Temp\\cache.z.tmp"), content) << content.size();
      ++n;
    }
  }
  EXPECT_EQ(n, 12);
}

TEST_F(CompressionTest, RoundTripFromTheFilePosition) {
  const std::string content = Contents()[5];
  WriteDeviceFile(u"\\Temp\\plain", content);
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  // A header in front of the stream: the caller positions the file.
  const std::string packed = ReadHost(u"\\font\\packed");
  WriteDeviceFile(u"\\font\\headed", "HEAD" + packed + "trailing");
  DevHandle file = CreateFileW(u"\\font\\headed", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(Shell_InflateToTempFile(file, u"\\font\\headed"), 1);
  CloseHandle(file);
  EXPECT_EQ(ReadHost(u"\\Temp\\headed.tmp"), content);
}

TEST_F(CompressionTest, BadStreamsFail) {
  const std::string content = Contents()[4];
  WriteDeviceFile(u"\\Temp\\plain", content);
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  const std::string packed = ReadHost(u"\\font\\packed");
  std::string flipped = packed;
  flipped[packed.size() / 2] = char(flipped[packed.size() / 2] ^ 0x55);
  std::string bad_check = packed;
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
  for (const auto& c : cases) {
    WriteDeviceFile(u"\\font\\bad", c.bytes);
    EXPECT_EQ(Inflate(u"\\font\\bad"), 0) << c.name;
  }
}

TEST_F(CompressionTest, FilesThatCannotBeOpenedFail) {
  EXPECT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\missing"), 0);
  EXPECT_FALSE(Exists(u"\\font\\packed"));
  WriteDeviceFile(u"\\Temp\\plain", "abc");
  EXPECT_EQ(Shell_DeflateFile(u"\\no folder\\packed", u"\\Temp\\plain"), 0);
  EXPECT_EQ(Shell_InflateToTempFile(INVALID_HANDLE_VALUE, u"\\font\\x"), 0);
  // A folder in the temporary file's place: it cannot be created.
  ASSERT_EQ(Shell_DeflateFile(u"\\font\\packed", u"\\Temp\\plain"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Temp\\packed.tmp"), 1);
  EXPECT_EQ(Inflate(u"\\font\\packed"), 0);
}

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
