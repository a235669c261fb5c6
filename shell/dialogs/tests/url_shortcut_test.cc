// Internet-shortcut files: what the writer stores, what the reader takes
// from files as other programs write them, and python3's configparser
// reading the files we write.
#include "shell/dialogs/url_shortcut.h"

#include "shell/dialogs/common/tests/fixture.h"

namespace {

using UrlShortcut = DeviceRootTest;

TEST_F(UrlShortcut, WriterStoresTwoLinesAndAddsHttpOnlyWithoutScheme) {
  struct Case {
    const char16_t* url;
    std::string stored;  // the URL line's value, UTF-8
  } cases[] = {
      {u"abc", "http://abc"},
      {u"", "http://"},
      {u"http://example.org/", "http://example.org/"},
      {u"HTTP://EXAMPLE.ORG/", "HTTP://EXAMPLE.ORG/"},  // schemes compare without case
      {u"Https://a/b", "Https://a/b"},
      {u"ftp://files.example.org/x", "ftp://files.example.org/x"},
      {u"file:/My Documents/a.htm", "file:/My Documents/a.htm"},
      {u"file:///x", "file:///x"},
      {u"mailto:someone@example.org", "mailto:someone@example.org"},
      {u"www.example.org", "http://www.example.org"},
      {u"localhost:8080/x", "http://localhost:8080/x"},  // a port, not a scheme
      {u"www.example.org:80", "http://www.example.org:80"},
      {u"1abc:x", "http://1abc:x"},
      {u"a b://x", "http://a b://x"},
      {u"http://\u00e9t\u00e9.example/\u65e5", "http://\xc3\xa9t\xc3\xa9.example/\xe6\x97\xa5"},
  };
  for (const Case& c : cases) {
    // Names the URL in a failure message, since the cases share the assertions below.
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.url));
    ASSERT_EQ(Shell_WriteUrlShortcut(u"\\s.url", c.url), 1);
    std::string expected = "[InternetShortcut]\r\nURL=" + c.stored + "\r\n";
    std::string stored;
    {
      // Reads the bytes directly instead of through the shortcut reader, so a mistake made the
      // same way in both writer and reader cannot hide here. ReadFile succeeding with zero bytes
      // ends the loop.
      DevHandle file = CreateFileW(u"\\s.url", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      char buffer[512];
      uint32_t done = 0;
      while (ReadFile(file, buffer, sizeof buffer, &done) && done) stored.append(buffer, done);
      CloseHandle(file);
    }
    EXPECT_EQ(stored, expected);
    // The reader gives back exactly what was written.
    CString back;
    EXPECT_EQ(Shell_ReadUrlShortcut(u"\\s.url", &back), 1);
    EXPECT_EQ(back.Str(), Dev_Utf8ToUtf16(c.stored));
    // The target function has to agree with the value stored in the file, because other code may
    // show or compare it without writing anything.
    EXPECT_EQ(Shell_UrlShortcutTarget(c.url).Str(), Dev_Utf8ToUtf16(c.stored));
  }
}

TEST(UrlShortcutReader, FilesAsOtherProgramsWriteThem) {
  struct Case {
    const char* name;
    std::string bytes;
    int found;
    const char16_t* url;
  } cases[] = {
      {"ours", "[InternetShortcut]\r\nURL=http://a/\r\n", 1, u"http://a/"},
      {"no header", "URL=http://a/\r\n", 1, u"http://a/"},
      {"bare line feeds", "[InternetShortcut]\nURL=http://a/\nIconIndex=1\n", 1, u"http://a/"},
      {"lone carriage return", "URL=http://a/\rnext", 1, u"http://a/"},
      {"no line end", "[InternetShortcut]\r\nURL=http://a/", 1, u"http://a/"},
      {"more keys and sections",
       "[DEFAULT]\r\nBASEURL=http://base/\r\n[InternetShortcut]\r\nIDList=\r\nURL=http://real/\r\n"
       "WorkingDirectory=C:\\\r\nIconIndex=0\r\n[{000214A0-0000-0000-C000-000000000046}]\r\n"
       "Prop3=19,2\r\n",
       1, u"http://real/"},
      {"empty URL", "[InternetShortcut]\r\nURL=\r\n", 1, u""},
      {"byte order mark", "\xEF\xBB\xBF[InternetShortcut]\r\nURL=http://a/\r\n", 1, u"http://a/"},
      {"UTF-8", "URL=http://\xc3\xa9t\xc3\xa9/\r\n", 1, u"http://\u00e9t\u00e9/"},
      {"invalid UTF-8 dropped", "URL=http://a\xff/\r\n", 1, u"http://a/"},
      {"text ends at a NUL", std::string("URL=ab\0cd\r\n", 11), 1, u"ab"},
      {"key in lower case", "[InternetShortcut]\r\nurl=http://a/\r\n", 0, u""},
      {"no key", "[InternetShortcut]\r\nIconIndex=0\r\n", 0, u""},
      {"NUL before the key", std::string("\0URL=http://a/", 14), 0, u""},
      {"empty", "", 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with text in it so that the cases returning 0 also prove the output is emptied.
    CString url(u"stale");
    EXPECT_EQ(Shell_ParseUrlShortcut(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                     c.bytes.size(), &url),
              c.found);
    EXPECT_EQ(url, c.url);
  }
}

TEST_F(UrlShortcut, ReadsFilesAndFailsCleanly) {
  WriteDeviceFile(u"\\lf.url", "[InternetShortcut]\nURL=http://lf/\nHotKey=0\n");
  CString url(u"stale");
  EXPECT_EQ(Shell_ReadUrlShortcut(u"\\lf.url", &url), 1);
  EXPECT_EQ(url, u"http://lf/");
  EXPECT_EQ(Shell_ReadUrlShortcut(u"\\missing.url", &url), 0);
  EXPECT_EQ(url, u"");
  // A large file whose key comes late is read whole.
  std::string big =
      "[Other]\r\n" + std::string(100000, 'x') + "\r\n[InternetShortcut]\r\nURL=late\r\n";
  // The file is 100,041 bytes and the reader takes at most 4096 at a time, so the key is found
  // only if the chunks are joined in order, about 25 of them.
  WriteDeviceFile(u"\\big.url", big);
  EXPECT_EQ(Shell_ReadUrlShortcut(u"\\big.url", &url), 1);
  EXPECT_EQ(url, u"late");
}

TEST_F(UrlShortcut, FailedWriteLeavesNoFileAndKeepsAnOldOne) {
  // The open itself fails here, so the writer returns before it has anything to delete.
  EXPECT_EQ(Shell_WriteUrlShortcut(u"\\no such folder\\a.url", u"http://a/"), 0);
  EXPECT_FALSE(Exists(u"\\no such folder\\a.url"));
  // A read-only file cannot be replaced and keeps its content.
  WriteDeviceFile(u"\\old.url", "[InternetShortcut]\r\nURL=http://old/\r\n");
  // An ASSERT, because without the attribute the write below would succeed and the rest of the
  // test would mean nothing.
  ASSERT_EQ(SetFileAttributesW(u"\\old.url", FILE_ATTRIBUTE_READONLY), 1);
  // The refused open must return at once: if it went on to the writer's clean-up, DeleteFileW
  // would be aimed at the old file.
  EXPECT_EQ(Shell_WriteUrlShortcut(u"\\old.url", u"http://new/"), 0);
  CString url;
  EXPECT_EQ(Shell_ReadUrlShortcut(u"\\old.url", &url), 1);
  EXPECT_EQ(url, u"http://old/");
}

// python3's configparser, as other programs read Internet shortcuts.
constexpr char kConfigScript[] = R"(
import configparser, sys
for path in sys.argv[1:]:
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding='utf-8', newline='') as f:
        text = f.read()
    assert text.endswith('\r\n') and text.count('\r\n') == 2, repr(text)
    parser.read_string(text)
    assert parser.sections() == ['InternetShortcut'], parser.sections()
    assert list(parser['InternetShortcut'].keys()) == ['url']
    sys.stdout.buffer.write(parser['InternetShortcut']['URL'].encode('utf-8') + b'\n')
)";

// Gives each URL its own file, so one python run can check them all. The script prints one line
// per path in argument order, and expected is built in that same order. The URL with "%20" is why
// the script turns interpolation off.
TEST_F(UrlShortcut, ConfigParserReadsWhatWeWrite) {
  // A missing python3 fails the test instead of skipping it, so the check cannot drop out
  // unnoticed.
  ASSERT_TRUE(HavePython()) << "python3 is not available: configparser cannot check the files";
  const char16_t* urls[] = {u"abc",
                            u"HTTP://X/",
                            u"http://a/b?c=d&e=f%20g#h",
                            u"http://\u00e9t\u00e9.example/\u65e5\u672c",
                            u"",
                            u"ftp://f/"};
  std::vector<std::string> paths;
  std::string expected;
  for (size_t i = 0; i < std::size(urls); ++i) {
    std::u16string path = u"\\f" + Dev_Utf8ToUtf16(std::to_string(i)) + u".url";
    ASSERT_EQ(Shell_WriteUrlShortcut(path.c_str(), urls[i]), 1);
    // Python runs on the host and needs the host's path, not the device path the writer was given.
    paths.push_back(HostPath(path));
    expected += Dev_Utf16ToUtf8(Shell_UrlShortcutTarget(urls[i]).Str()) + "\n";
  }
  bool ok = false;
  std::string out = RunPython(kConfigScript, paths, &ok);
  // An assertion failing inside the script ends it with an error; out is printed to show what it
  // had to say.
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out, expected);
}

}  // namespace
