/*
 * Checks the device file calls, which follow the Win32 file functions, together with the text
 * conversion and case folding that they use. The Files tests get a fresh temporary root from
 * DeviceTest; the device's "\" is the host folder "files" below root_, so a test can arrange
 * things through device calls or directly on the host and then look from the other side. Failing
 * calls are usually followed at once by a GetLastError check, because another device call in
 * between could replace the code. HostCard adds a second host folder, shown as the storage card,
 * and takes it away again after each test.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "device/files.h"
#include "device/tests/fixture.h"

namespace {

// Each row is converted in both directions, so only well-formed text that survives the round trip
// belongs in the table. The rows cover UTF-8 sequences of one to four bytes; the last one, F0 9F
// 98 80, turns into two UTF-16 units, a surrogate pair.
TEST(Text, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dev_Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Dev_Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Text, ReplacesInvalidInputWithoutDroppingTheRest) {
  // The literal is split because b is a hex digit: written together, "\xFFb" would be read as a
  // single escape.
  EXPECT_EQ(Dev_Utf8ToUtf16("a\xFF"
                            "b"),
            u"a\uFFFDb");
  // E6 announces three bytes and only two are there. The incomplete sequence gives one replacement
  // character, not one for each byte.
  EXPECT_EQ(Dev_Utf8ToUtf16("a\xE6\x97"), u"a\uFFFD");      // cut off
  // C0 cannot begin any valid sequence, so it is replaced alone, and the AF left behind is a stray
  // continuation byte that is replaced in its turn.
  EXPECT_EQ(Dev_Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  // ED A0 80 would decode to D800. The three bytes count as one bad sequence and give one
  // replacement, and the x after them survives.
  EXPECT_EQ(Dev_Utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFDx");  // encoded surrogate
  EXPECT_EQ(Dev_Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

TEST(Text, FoldsCaseOfTheHandsetsLetters) {
  EXPECT_TRUE(Dev_EqualNoCase(u"Program Files", u"PROGRAM files"));
  EXPECT_TRUE(Dev_EqualNoCase(u"\u00E9", u"\u00C9"));
  EXPECT_TRUE(Dev_EqualNoCase(u"\u0436", u"\u0416"));
  // F7 and D7 lie 0x20 apart, just like E9 and C9 above, so folding that shifts the whole Latin-1
  // range by 0x20 would wrongly make them equal.
  EXPECT_FALSE(Dev_EqualNoCase(u"\u00F7", u"\u00D7"));  // division and multiplication signs
  // A common prefix is not enough; the lengths must agree as well.
  EXPECT_FALSE(Dev_EqualNoCase(u"a", u"ab"));
}

using Files = DeviceTest;

TEST_F(Files, WritesReadsAndSeeks) {
  WriteDeviceFile(u"\\My Documents\\a.txt", "hello world");
  // The file was written under another spelling, so this open also shows that folder and file
  // names are matched without regard to case.
  DevHandle f =
      CreateFileW(u"\\my documents\\A.TXT", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buffer[32];
  uint32_t done = 0;
  ASSERT_EQ(ReadFile(f, buffer, 5, &done), 1);
  EXPECT_EQ(std::string(buffer, done), "hello");
  // SetFilePointer answers the new position, so moving by 0 from the end yields the size of "hello
  // world", 11.
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_END), 11u);  // the length
  // ReadDeviceFile relies on this result: its loop stops at a successful read that delivers zero
  // bytes.
  ASSERT_EQ(ReadFile(f, buffer, sizeof buffer, &done), 1);
  EXPECT_EQ(done, 0u);                              // end of file is not an error
  EXPECT_EQ(SetFilePointer(f, 6, nullptr, 7), 6u);  // an unknown origin counts from the start
  ASSERT_EQ(ReadFile(f, buffer, sizeof buffer, &done), 1);
  EXPECT_EQ(std::string(buffer, done), "world");
  // Reading "world" from 6 left the position at 11, so going back 20 would end at -9, before the
  // start of the file, and is refused.
  EXPECT_EQ(SetFilePointer(f, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  // Starts at 1 so that the check for 0 proves that GetFileSize writes the high half even for a
  // small file.
  uint32_t high = 1;
  EXPECT_EQ(GetFileSize(f, &high), 11u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(WriteFile(f, "x", 1, &done), 0);  // opened for reading only
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CloseHandle(f), 1);
  // The handle was closed by the line before, so closing it again must report failure.
  EXPECT_EQ(CloseHandle(f), 0);
}

// The steps build on each other: the path must be missing at first, is created by OPEN_ALWAYS,
// then filled, and at last truncated.
TEST_F(Files, CreationRules) {
  const char16_t* path = u"\\Temp\\rules.bin";
  EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // TRUNCATE_EXISTING does not create a file. If it did, the OPEN_ALWAYS below would report an
  // existing file instead of a new one.
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING, 0), INVALID_HANDLE_VALUE);
  DevHandle f = CreateFileW(path, GENERIC_WRITE, 0, OPEN_ALWAYS, 0);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS succeeds whether or not the file was there; only the last error tells the two
  // apart, ERROR_SUCCESS for a new file and ERROR_ALREADY_EXISTS for an old one. It therefore has
  // to be set on success too.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(f);
  WriteDeviceFile(path, "data");
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, CREATE_NEW, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  f = CreateFileW(path, GENERIC_WRITE, 0, OPEN_ALWAYS, 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(f);
  // Opening an existing file for writing with OPEN_ALWAYS leaves its content alone, unlike the
  // TRUNCATE_EXISTING that follows.
  EXPECT_EQ(ReadDeviceFile(path), "data");
  f = CreateFileW(path, GENERIC_WRITE, 0, TRUNCATE_EXISTING, 0);
  CloseHandle(f);
  EXPECT_EQ(ReadDeviceFile(path), "");
  // A folder cannot be opened as a file, even for reading.
  EXPECT_EQ(CreateFileW(u"\\Temp", GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\No\\Such\\x", GENERIC_WRITE, 0, CREATE_ALWAYS, 0),
            INVALID_HANDLE_VALUE);
  // A missing parent folder is told apart from a missing file in an existing folder, which gave
  // ERROR_FILE_NOT_FOUND at the top of this test.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The second open succeeds only if each handle's share mode admits the access of the other. In the
// fifth row a writer that shares reading meets a reader that shares writing, so both agree; in the
// sixth the reader shares only reading, which the first handle's write access violates. The last
// row shows that a first handle with no access and no sharing does not keep a reader out.
TEST_F(Files, ShareModesBetweenHandles) {
  WriteDeviceFile(u"\\s.txt", "x");
  struct Case {
    uint32_t access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},
      {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_WRITE, true},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},
      {0, 0, GENERIC_READ, FILE_SHARE_READ, true},
  };
  for (const Case& c : cases) {
    DevHandle a = CreateFileW(u"\\s.txt", c.access1, c.share1, OPEN_EXISTING, 0);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    // The other spelling makes sure that sharing is tracked for the file itself and not for the
    // path text that opened it.
    DevHandle b = CreateFileW(u"\\S.TXT", c.access2, c.share2, OPEN_EXISTING, 0);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_opens)
        << c.access1 << " " << c.share1 << " " << c.access2 << " " << c.share2;
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Both handles must be gone before the next row, or they would take part in its share check.
    CloseHandle(a);
    if (b != INVALID_HANDLE_VALUE) CloseHandle(b);
  }
}

// The same calls are made with the file open and then closed, so the refusals can only come from
// the open handle. FILE_SHARE_READ does not permit deleting or moving.
TEST_F(Files, OpenFilesCannotBeDeletedOrMoved) {
  WriteDeviceFile(u"\\busy.txt", "x");
  DevHandle f = CreateFileW(u"\\busy.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  EXPECT_EQ(DeleteFileW(u"\\busy.txt"), 0);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(MoveFileW(u"\\busy.txt", u"\\moved.txt"), 0);
  CloseHandle(f);
  EXPECT_EQ(DeleteFileW(u"\\busy.txt"), 1);
  EXPECT_EQ(DeleteFileW(u"\\busy.txt"), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, ShareModesHoldBetweenProcesses) {
  InstallHelper();
  ASSERT_EQ(CreateDirectoryW(u"\\font"), 1);
  WriteDeviceFile(u"\\font\\cache.bin", "");
  // Both named events exist before the helper starts, so that the two processes can find each
  // other through the names.
  DevHandle held = CreateEventW(1, 0, u"held");
  DevHandle release = CreateEventW(1, 0, u"release");
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"open-hold \\font\\cache.bin", 0, &info), 1);
  // Without this wait the delete below could run before the helper has opened the file, and would
  // then succeed.
  ASSERT_EQ(WaitForSingleObject(held, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(DeleteFileW(u"\\font\\cache.bin"), 0);  // in use by the other process
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(CreateFileW(u"\\font\\cache.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
            INVALID_HANDLE_VALUE);
  SetEvent(release);
  // The helper's hold on the file is sure to be over only when its process has ended, so the
  // delete waits for the exit and not just for the event to be set.
  ASSERT_EQ(WaitForSingleObject(info.process, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(DeleteFileW(u"\\font\\cache.bin"), 1);
  for (DevHandle h : {held, release, info.process, info.thread}) CloseHandle(h);
}

TEST_F(Files, MoveFailsWhenTheTargetExists) {
  WriteDeviceFile(u"\\a.url", "a");
  WriteDeviceFile(u"\\Windows\\Favorites\\a.url", "kept");
  // The target differs from the existing entry only in case and still counts as taken. The failed
  // move must leave both files as they were, which the next checks depend on.
  EXPECT_EQ(MoveFileW(u"\\a.url", u"\\windows\\favorites\\A.url"), 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadDeviceFile(u"\\Windows\\Favorites\\a.url"), "kept");
  EXPECT_EQ(MoveFileW(u"\\a.url", u"\\Temp\\b.url"), 1);
  EXPECT_EQ(ReadDeviceFile(u"\\Temp\\b.url"), "a");
  EXPECT_EQ(GetFileAttributesW(u"\\a.url"), INVALID_FILE_ATTRIBUTES);
  // A change of case only renames the entry.
  EXPECT_EQ(MoveFileW(u"\\Temp\\b.url", u"\\Temp\\B.URL"), 1);
  // The search returns the name as stored, so it can show the new case; opening the file would
  // work under either spelling.
  DevFindData data;
  DevHandle find = FindFirstFileW(u"\\Temp\\*.url", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.name), u"B.URL");
  FindClose(find);
  // Folders move too.
  ASSERT_EQ(CreateDirectoryW(u"\\Temp\\d"), 1);
  EXPECT_EQ(MoveFileW(u"\\Temp\\d", u"\\d2"), 1);
  EXPECT_EQ(GetFileAttributesW(u"\\D2"), uint32_t(FILE_ATTRIBUTE_DIRECTORY));
}

// The replacing move takes the target's place in one step; what the
// platform refuses to replace stays.
TEST_F(Files, MoveExReplacesAnExistingFileInOneStep) {
  WriteDeviceFile(u"\\save.new", "new");
  WriteDeviceFile(u"\\save.dat", "old");
  EXPECT_EQ(MoveFileExW(u"\\save.new", u"\\save.dat", 0), 0) << "without the flag: MoveFileW";
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(MoveFileExW(u"\\save.new", u"\\save.dat", MOVEFILE_REPLACE_EXISTING), 1);
  EXPECT_EQ(ReadDeviceFile(u"\\save.dat"), "new");
  EXPECT_EQ(GetFileAttributesW(u"\\save.new"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(MoveFileExW(u"\\missing", u"\\save.dat", MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // With no target in the way, the flag changes nothing and the call is a plain move.
  EXPECT_EQ(MoveFileExW(u"\\save.dat", u"\\fresh.dat", MOVEFILE_REPLACE_EXISTING), 1);
  // Each row brings \target into a state that forbids replacing it and names the error expected
  // for that state.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint32_t error;
  };
  // Declared ahead of the table because the first row's lambda captures it by reference and leaves
  // its handle here for the loop to close.
  DevHandle held = INVALID_HANDLE_VALUE;
  const Case cases[] = {
      {"an open target",
       [&] { held = CreateFileW(u"\\target", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0); },
       ERROR_SHARING_VIOLATION},
      {"a read-only target",
       [] { SetFileAttributesW(u"\\target", FILE_ATTRIBUTE_READONLY); }, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew in each round, so a row does not depend on what the one before
    // left behind.
    WriteDeviceFile(u"\\source", "new");
    WriteDeviceFile(u"\\target", "kept");
    c.arrange();
    EXPECT_EQ(MoveFileExW(u"\\source", u"\\target", MOVEFILE_REPLACE_EXISTING), 0);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(ReadDeviceFile(u"\\target"), "kept");
    // The order matters: an open handle or the read-only attribute would each make the delete
    // below fail, and \target would still be in the refused state when the next round tries to
    // write it.
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    SetFileAttributesW(u"\\target", FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(u"\\target");
  }
  ASSERT_EQ(CreateDirectoryW(u"\\folder"), 1);
  // \source is still there because the last round's move was refused. A folder is not replaced
  // even with the flag, and the source keeps its content.
  EXPECT_EQ(MoveFileExW(u"\\source", u"\\folder", MOVEFILE_REPLACE_EXISTING), 0);
  EXPECT_EQ(ReadDeviceFile(u"\\source"), "new");
}

TEST_F(Files, CopyKeepsContentAndRespectsFailIfExists) {
  WriteDeviceFile(u"\\one.txt", "1");
  WriteDeviceFile(u"\\two.txt", "2");
  // A last argument other than 0 refuses an existing target; with 0, as below, the target is
  // overwritten.
  EXPECT_EQ(CopyFileW(u"\\one.txt", u"\\two.txt", 1), 0);
  EXPECT_EQ(ReadDeviceFile(u"\\two.txt"), "2");
  EXPECT_EQ(CopyFileW(u"\\one.txt", u"\\two.txt", 0), 1);
  EXPECT_EQ(ReadDeviceFile(u"\\two.txt"), "1");
}

TEST_F(Files, FoldersAndAttributes) {
  EXPECT_EQ(CreateDirectoryW(u"\\f"), 1);
  EXPECT_EQ(CreateDirectoryW(u"\\F"), 0);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  WriteDeviceFile(u"\\f\\x", "x");
  EXPECT_EQ(RemoveDirectoryW(u"\\f"), 0);
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // FILE_ATTRIBUTE_NORMAL is reported when a file has no other attribute; it is not combined with
  // the others, as the next query shows.
  EXPECT_EQ(GetFileAttributesW(u"\\f\\x"), uint32_t(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(SetFileAttributesW(u"\\f\\x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), 1);
  EXPECT_EQ(GetFileAttributesW(u"\\F\\X"),
            uint32_t(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  // Read-only holds even for a user whom the host lets write anything.
  EXPECT_EQ(CreateFileW(u"\\f\\x", GENERIC_WRITE, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteFileW(u"\\f\\x"), 0);
  // The read-only attribute blocks the delete as well as the write, so it has to be cleared first.
  // After that the file can go, and only then is the folder empty enough to be removed.
  EXPECT_EQ(SetFileAttributesW(u"\\f\\x", FILE_ATTRIBUTE_NORMAL), 1);
  EXPECT_EQ(DeleteFileW(u"\\f\\x"), 1);
  EXPECT_EQ(RemoveDirectoryW(u"\\f"), 1);
  // The attribute argument takes effect when the file is created, without a separate
  // SetFileAttributesW call.
  DevHandle f = CreateFileW(u"\\h.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
  CloseHandle(f);
  EXPECT_EQ(GetFileAttributesW(u"\\h.txt"), uint32_t(FILE_ATTRIBUTE_HIDDEN));
  // The root itself can never be removed.
  EXPECT_EQ(RemoveDirectoryW(u"\\"), 0);
}

// The lists are compared in order, so results must come back alphabetically and not as created:
// A.htm precedes b.htm, which was made first. "*.*" and "readme.*" also match a name without a
// dot. "?" stands for one character, so "?.htm*" takes c.html but leaves out sub.htm.
TEST_F(Files, FindWithWildcards) {
  for (const char16_t* name :
       {u"\\Temp\\b.htm", u"\\Temp\\A.htm", u"\\Temp\\c.html", u"\\Temp\\readme", u"\\Temp\\x.HTM"})
    WriteDeviceFile(name, "");
  CreateDirectoryW(u"\\Temp\\sub.htm");
  struct Case {
    const char16_t* pattern;
    std::vector<std::u16string> names;
  } cases[] = {
      {u"\\Temp\\*.*", {u"A.htm", u"b.htm", u"c.html", u"readme", u"sub.htm", u"x.HTM"}},
      {u"\\Temp\\*.htm", {u"A.htm", u"b.htm", u"sub.htm", u"x.HTM"}},
      {u"\\Temp\\?.htm*", {u"A.htm", u"b.htm", u"c.html", u"x.HTM"}},
      {u"\\Temp\\README", {u"readme"}},
      {u"\\Temp\\readme.*", {u"readme"}},
      {u"\\Temp\\*.gif", {}},
      {u"\\Nowhere\\*.*", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> found;
    DevFindData data;
    DevHandle find = FindFirstFileW(c.pattern, &data);
    if (find != INVALID_HANDLE_VALUE) {
      // FindFirstFileW has already filled in the first match, so the name is taken before
      // FindNextFileW is asked for another.
      do found.emplace_back(data.name);
      while (FindNextFileW(find, &data));
      // Shows that the loop ended because the matches ran out and not through some other failure.
      EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
      EXPECT_EQ(FindClose(find), 1);
    }
    EXPECT_EQ(found, c.names) << Dev_Utf16ToUtf8(c.pattern);
  }
  DevFindData data;
  // A pattern without wildcards finds just that entry, and a folder is reported with its directory
  // attribute.
  DevHandle find = FindFirstFileW(u"\\Temp\\sub.htm", &data);
  EXPECT_EQ(data.attributes, uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  FindClose(find);
}

TEST_F(Files, NothingReachesOutsideTheRoot) {
  // A host file beside the root and a link inside the root that points out.
  std::string outside = root_ + "/outside.txt";
  std::ofstream(outside) << "secret";
  ASSERT_EQ(symlink(outside.c_str(), (root_ + "/files/link.txt").c_str()), 0);
  ASSERT_EQ(symlink(root_.c_str(), (root_ + "/files/up").c_str()), 0);
  // The list mixes ways out of the root: ".." at the start, without a leading backslash and behind
  // a real folder, then links to a file and to a folder. A drive letter and a control character in
  // a name are refused too.
  const char16_t* refused[] = {
      u"\\..\\outside.txt",
      u"..\\outside.txt",
      u"\\Temp\\..\\..\\outside.txt",
      u"\\link.txt",
      u"\\up\\outside.txt",
      u"C:\\outside.txt",
      u"\\a\001b",
  };
  for (const char16_t* path : refused) {
    EXPECT_EQ(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0),
              INVALID_HANDLE_VALUE)
        << Dev_Utf16ToUtf8(path);
    // If one of these paths got through, CREATE_ALWAYS would empty the host file. The read at the
    // end of the test would notice, as it expects "secret" to be intact.
    EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteFileW(path), 0);
  }
  // An absolute host path is just a device path below the root.
  EXPECT_EQ(GetFileAttributesW(Dev_Utf8ToUtf16(outside).c_str()), INVALID_FILE_ATTRIBUTES);
  DevFindData data;
  DevHandle find = FindFirstFileW(u"\\*.*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // A link that leads outside is also left out of listings, so a program does not see a name that
  // it cannot open.
  do EXPECT_NE(std::u16string(data.name), u"link.txt");
  while (FindNextFileW(find, &data));
  FindClose(find);
  std::ifstream in(outside);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "secret");
}

TEST_F(Files, SpecialFoldersAndStorageCards) {
  std::u16string path;
  EXPECT_EQ(Dev_GetSpecialFolder(CSIDL_PERSONAL, &path), 1);
  EXPECT_EQ(path, u"\\My Documents");
  EXPECT_EQ(GetFileAttributesW(path.c_str()), uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(Dev_GetSpecialFolder(CSIDL_FAVORITES, &path), 1);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  // An unknown folder number fails and also clears the path, which still held the favorites folder
  // from the call before.
  EXPECT_EQ(Dev_GetSpecialFolder(1234, &path), 0);
  EXPECT_EQ(path, u"");
  ASSERT_EQ(Dev_AddStorageCard(u"Storage Card"), 1);
  // The temporary attribute beside the directory one is what sets a card apart from an ordinary
  // folder such as \My Documents.
  EXPECT_EQ(GetFileAttributesW(u"\\storage card"),
            uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
}

// ---- The host's storage card ----

// A host folder shown as "\Storage Card": a page and a sheet in it, a folder
// inside, links that stay inside and links that lead out of it, and a host
// file beside the card that must stay out of reach.
class HostCard : public Files {
 protected:
  // The base class comes first because it provides the device root. The card is set last, when its
  // folder and links already exist.
  void SetUp() override {
    Files::SetUp();
    char pattern[] = "/tmp/larkspan-card-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    outside_ = pattern;
    card_ = outside_ + "/card";
    ASSERT_EQ(mkdir(card_.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((card_ + "/sub").c_str(), 0700), 0);
    std::ofstream(card_ + "/page.html") << "page";
    std::ofstream(card_ + "/sub/deep.txt") << "deep";
    std::ofstream(outside_ + "/secret.txt") << "secret";
    ASSERT_EQ(symlink("sub/deep.txt", (card_ + "/inner").c_str()), 0);
    ASSERT_EQ(symlink("sub", (card_ + "/subdir").c_str()), 0);
    ASSERT_EQ(symlink("../secret.txt", (card_ + "/escape").c_str()), 0);
    ASSERT_EQ(symlink(outside_.c_str(), (card_ + "/up").c_str()), 0);
    ASSERT_EQ(symlink("missing", (card_ + "/dangling").c_str()), 0);
    // Reached through a link to the card's own folder, as a user may start it.
    ASSERT_EQ(symlink(card_.c_str(), (outside_ + "/alias").c_str()), 0);
    ASSERT_EQ(Dev_SetStorageCardFolder(outside_ + "/alias"), 1);
  }
  void TearDown() override {
    // The card is dropped before its folder is deleted, so that no later test starts with a card
    // whose host folder is gone.
    Dev_SetStorageCardFolder("");
    std::filesystem::remove_all(outside_);
    Files::TearDown();
  }
  // outside_ is the temporary folder that holds the card, the alias and the secret file; card_ is
  // the card's real folder, not the alias.
  std::string outside_, card_;
};

TEST_F(HostCard, ShowsTheHostFolderAsTheStorageCard) {
  // The card was set through the alias link, yet the answer is the real folder: the link is
  // resolved when the card is set.
  EXPECT_EQ(Dev_GetStorageCardFolder(), card_);
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"),
            uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
  // Listed among the root's folders as a card, once, shadowing a device
  // folder of the same name.
  ASSERT_EQ(mkdir((root_ + "/files/STORAGE CARD").c_str(), 0700), 0);
  DevFindData data;
  DevHandle search = FindFirstFileW(u"\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int cards = 0;
  do {
    if (Dev_EqualNoCase(data.name, u"Storage Card")) {
      ++cards;
      EXPECT_EQ(data.attributes, uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  EXPECT_EQ(cards, 1);
  EXPECT_EQ(ReadDeviceFile(u"\\Storage Card\\page.html"), "page");
  // Forward slashes work like backslashes, and names on the card are matched without regard to
  // case, here SUB for the host's sub.
  EXPECT_EQ(ReadDeviceFile(u"/storage card/SUB/deep.txt"), "deep");
  // Written files land in the host folder.
  WriteDeviceFile(u"\\Storage Card\\sub\\new.txt", "new");
  std::ifstream in(card_ + "/sub/new.txt");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  // The card itself cannot be removed, moved or given other attributes.
  EXPECT_EQ(RemoveDirectoryW(u"\\Storage Card"), 0);
  EXPECT_EQ(MoveFileW(u"\\Storage Card", u"\\Other"), 0);
  EXPECT_EQ(SetFileAttributesW(u"\\Storage Card", FILE_ATTRIBUTE_READONLY), 0);
  // The card already has this attribute, so setting it asks for no change and succeeds, while
  // read-only above is refused.
  EXPECT_EQ(SetFileAttributesW(u"\\Storage Card", FILE_ATTRIBUTE_TEMPORARY), 1);
  EXPECT_EQ(Dev_AddStorageCard(u"Storage Card"), 1);
}

// A link is judged by where it leads. The path through up\card ends at a file on the card, but it
// leaves the card on its way and is refused all the same.
TEST_F(HostCard, NothingBelowTheCardLeavesIt) {
  struct Case {
    const char16_t* path;
    const char* content;  // null: cannot be opened
  } cases[] = {
      {u"\\Storage Card\\inner", "deep"},          // a link that stays inside
      {u"\\Storage Card\\subdir\\deep.txt", "deep"},
      {u"\\Storage Card\\escape", nullptr},        // a link to the folder's neighbour
      {u"\\Storage Card\\up\\secret.txt", nullptr},  // a link to the folder above
      {u"\\Storage Card\\up\\card\\page.html", nullptr},
      {u"\\Storage Card\\dangling", nullptr},
      {u"\\Storage Card\\..\\secret.txt", nullptr},
      {u"\\Storage Card\\sub\\..\\..\\secret.txt", nullptr},
  };
  for (const Case& c : cases) {
    DevHandle file = CreateFileW(c.path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (c.content) {
      // This opens the file a second time while the first handle is still held, which works
      // because both are readers that share reading.
      EXPECT_EQ(ReadDeviceFile(c.path), c.content) << Dev_Utf16ToUtf8(c.path);
    } else {
      EXPECT_EQ(file, INVALID_HANDLE_VALUE) << Dev_Utf16ToUtf8(c.path);
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Nothing can be made through a link that leads out either.
  EXPECT_EQ(CreateFileW(u"\\Storage Card\\up\\made.txt", GENERIC_WRITE, 0, CREATE_NEW, 0),
            INVALID_HANDLE_VALUE);
  // Looks on the host itself, since a failed open alone would not prove that no file was left
  // behind.
  EXPECT_FALSE(std::filesystem::exists(outside_ + "/made.txt"));
}

// A host path is resolved before it is compared with the card, so the alias, "sub/.." and the link
// inner all give the real place: inner becomes sub\deep.txt. A file that does not exist maps to
// nothing, even if its name would lie on the card.
TEST_F(HostCard, HostPathsMapOntoTheCard) {
  struct Case {
    std::string host;
    std::u16string device;  // empty: not on the card
  } cases[] = {
      {card_ + "/page.html", u"\\Storage Card\\page.html"},
      {outside_ + "/alias/sub/deep.txt", u"\\Storage Card\\sub\\deep.txt"},
      {card_ + "/sub/../page.html", u"\\Storage Card\\page.html"},
      {card_, u"\\Storage Card"},
      {card_ + "/inner", u"\\Storage Card\\sub\\deep.txt"},
      {card_ + "/escape", u""},
      {outside_ + "/secret.txt", u""},
      {card_ + "/missing.html", u""},
      {"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Dev_HostPathToCardPath(c.host), c.device) << c.host;
  // A relative path is taken from the current folder.
  char* here = getcwd(nullptr, 0);
  ASSERT_NE(here, nullptr);
  ASSERT_EQ(chdir((card_ + "/sub").c_str()), 0);
  EXPECT_EQ(Dev_HostPathToCardPath("./deep.txt"), u"\\Storage Card\\sub\\deep.txt");
  // From card/sub this reaches the secret file beside the card. The file exists, so the empty
  // answer comes from its place and not from its absence.
  EXPECT_EQ(Dev_HostPathToCardPath("../../secret.txt"), u"");
  EXPECT_EQ(chdir(here), 0);
  std::free(here);
  // Without a card nothing maps, and the name is an ordinary device folder.
  EXPECT_EQ(Dev_SetStorageCardFolder(outside_ + "/secret.txt"), 0);  // not a folder
  EXPECT_EQ(Dev_GetStorageCardFolder(), card_);                      // kept
  ASSERT_EQ(Dev_SetStorageCardFolder(""), 1);
  EXPECT_EQ(Dev_HostPathToCardPath(card_ + "/page.html"), u"");
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), INVALID_FILE_ATTRIBUTES);
}

// A program started from a folder that is also the card keeps the device's
// install folder: its files (caches, preferences) never land on the card.
TEST_F(HostCard, AProgramInsideTheCardFolderKeepsItsInstallFolder) {
  char exe[4096];
  // readlink does not write a terminating zero, so the string below is built from the returned
  // length.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string self(exe, size_t(n));
  // Cutting at the last slash leaves the folder of the running test program, which now becomes the
  // card.
  ASSERT_EQ(Dev_SetStorageCardFolder(self.substr(0, self.rfind('/'))), 1);
  Dev_SetModulePath(u"");  // worked out again from the host
  char16_t path[260];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, 260), 0u);
  // rfind with position 0 can only match at the very start, so this tests for a prefix.
  EXPECT_EQ(std::u16string(path).rfind(u"\\Program Files\\Larkspan33\\", 0), 0u)
      << Dev_Utf16ToUtf8(path);
  Dev_SetModulePath(u"");
}

}  // namespace

namespace {

// Free space: the host's volume, the object store the same, a missing path
// refused; the test figure stands in for both, past 4 GB without wrapping.
TEST_F(Files, FreeSpaceOfAFolderAndOfTheStore) {
  ASSERT_EQ(CreateDirectoryW(u"\\Free"), 1);
  uint64_t caller = 0, total = 0, all = 0;
  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\Free", &caller, &total, &all), 1);
  EXPECT_GT(total, 0u);
  // The space open to the caller can be smaller than all free space, but neither can exceed the
  // size of the volume.
  EXPECT_LE(caller, all);
  EXPECT_LE(all, total);
  DevStoreInformation store = {};
  ASSERT_EQ(GetStoreInformation(&store), 1);
  EXPECT_EQ(store.store_size, total) << "one volume";
  // Each of the three results is optional; a null pointer skips it.
  EXPECT_EQ(GetDiskFreeSpaceExW(u"\\Free", nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(GetDiskFreeSpaceExW(u"\\Nowhere", &caller, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetDiskFreeSpaceExW(u"\\..\\x", &caller, nullptr, nullptr), 0);
  EXPECT_EQ(GetStoreInformation(nullptr), 0);
  // This is 21474836487. Kept in 32 bits it would shrink to 7, so the checks below catch a figure
  // that wraps.
  const uint64_t big = (uint64_t(5) << 32) + 7;
  Dev_SetFreeSpaceForTest(int64_t(big));
  ASSERT_EQ(GetDiskFreeSpaceExW(u"\\Free", &caller, nullptr, &all), 1);
  ASSERT_EQ(GetStoreInformation(&store), 1);
  // The test figure is withdrawn before the comparisons, which use only values already fetched, so
  // it does not reach later tests.
  Dev_SetFreeSpaceForTest(-1);
  EXPECT_EQ(caller, big);
  EXPECT_EQ(all, big);
  EXPECT_EQ(store.free_size, big);
}

}  // namespace
