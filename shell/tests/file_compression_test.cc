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
