// Taking paths apart, folder chains, storage cards, file lists and deletion.
#include "shell/dialogs/common/file_system.h"

#include "device/tests/zone_scope.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

using Strings = std::vector<std::u16string>;

// A stop text that begins the path becomes the first component whole, and only the rest is split:
// "\a\b\c" with stop "\a\b" gives "\a\b" and "c". A stop text that does not match is ignored.
// Without one, whatever precedes the first separator is dropped, and a trailing separator adds an
// empty last component. The result is 0, with no components, when the path has no separator.
TEST(PathSplitting, Components) {
  struct Case {
    const char16_t* path;
    const char16_t* stop;
    const char16_t* separator;
    int result;
    Strings components;
  } cases[] = {
      {u"\\a\\b\\c", nullptr, u"\\", 1, {u"a", u"b", u"c"}},
      {u"x\\y", nullptr, u"\\", 1, {u"y"}},  // the head without a separator is dropped
      {u"x\\y", u"x", u"\\", 1, {u"x", u"y"}},
      {u"\\Storage Card\\a\\b", u"\\Storage Card", u"\\", 1, {u"\\Storage Card", u"a", u"b"}},
      {u"\\a\\b\\c", u"\\a\\b", u"\\", 1, {u"\\a\\b", u"c"}},
      {u"\\a\\b\\c", u"\\zz", u"\\", 1, {u"a", u"b", u"c"}},
      {u"\\a\\b\\c", u"\\A", u"\\", 1, {u"a", u"b", u"c"}},  // the stop text compares exactly
      {u"\\a\\b\\", nullptr, u"\\", 1, {u"a", u"b", u""}},
      {u"\\", nullptr, u"\\", 1, {u""}},
      {u"abc", nullptr, u"\\", 0, {}},
      {u"", nullptr, u"\\", 0, {}},
      {u"a/b/c", nullptr, u"/", 1, {u"b", u"c"}},
      {u"a::b::c", nullptr, u"::", 1, {u"b", u"c"}},
  };
  for (const Case& c : cases) {
    CStringList out;
    // The leftover entry shows that the call empties the list first, also when it answers 0.
    out.AddTail(u"stale");
    EXPECT_EQ(Shell_SplitPathComponents(c.path, c.stop, out, c.separator), c.result)
        << Dev_Utf16ToUtf8(c.path);
    EXPECT_EQ(ToVector(out), c.components) << Dev_Utf16ToUtf8(c.path);
  }
}

// In each row head plus tail gives the path back, the head keeping its trailing separator. The
// title is the tail up to its last dot, so "archive.tar.gz" gives "archive.tar" and the dot in the
// folder "\a.b\" does not count. The folder equals the head except for a bare name: "name.htm" has
// an empty head but comes back whole as its folder.
TEST(PathSplitting, HeadTailTitleAndFolder) {
  struct Case {
    const char16_t* path;
    const char16_t* tail;
    const char16_t* head;
    const char16_t* title;
    const char16_t* folder;
  } cases[] = {
      {u"\\a\\b\\c.txt", u"c.txt", u"\\a\\b\\", u"c", u"\\a\\b\\"},
      {u"\\a\\b\\", u"", u"\\a\\b\\", u"", u"\\a\\b\\"},
      {u"\\a.b\\c", u"c", u"\\a.b\\", u"c", u"\\a.b\\"},
      {u"\\x\\archive.tar.gz", u"archive.tar.gz", u"\\x\\", u"archive.tar", u"\\x\\"},
      {u"name.htm", u"name.htm", u"", u"name", u"name.htm"},
      {u"\\top.htm", u"top.htm", u"\\", u"top", u"\\"},
      {u"", u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.path));
    EXPECT_EQ(Shell_SplitPathTail(c.path, u"\\"), c.tail);
    EXPECT_EQ(Shell_SplitPathHead(c.path, u"\\"), c.head);
    EXPECT_EQ(Shell_GetFileTitle(c.path, u"\\"), c.title);
    EXPECT_EQ(Shell_GetFolderPart(c.path, u"\\"), c.folder);
  }
}

// The text after the last dot counts, even when the dot comes first: ".profile" gives "profile".
// No dot and nothing after the dot both give an empty string.
TEST(PathSplitting, Extension) {
  struct Case {
    const char16_t* name;
    const char16_t* extension;
  } cases[] = {
      {u"page.htm", u"htm"}, {u"a.tar.gz", u"gz"},      {u"noext", u""},
      {u"trailing.", u""},   {u".profile", u"profile"}, {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_GetFileExtension(c.name), c.extension) << Dev_Utf16ToUtf8(c.name);
  }
}

// The two paths are compared component by component, not by character, and the equal leading ones
// are joined again. The leading separator is lost in the splitting, so "\a\b\c" and "\a\b\d" give
// "a\b"; it survives only inside a stop text that both paths begin with. Two equal names without a
// separator still give nothing.
TEST(PathSplitting, CommonPrefix) {
  struct Case {
    const char16_t* stop;
    const char16_t* a;
    const char16_t* b;
    const char16_t* expected;
  } cases[] = {
      {nullptr, u"\\a\\b\\c", u"\\a\\b\\d", u"a\\b"},
      {nullptr, u"\\a\\b", u"\\a\\b\\c", u"a\\b"},  // one list ends
      {nullptr, u"\\a\\b", u"\\x\\b", u""},         // differ at once
      {nullptr, u"\\a\\b", u"\\A\\b", u""},         // exactly
      {u"\\Storage Card", u"\\Storage Card\\x\\y", u"\\Storage Card\\x\\z", u"\\Storage Card\\x"},
      {u"\\Storage Card", u"\\Storage Card\\x", u"\\My Documents\\x", u""},
      {nullptr, u"abc", u"abc", u""},  // no separator: no components
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_CommonPathPrefix(c.stop, c.a, c.b, u"\\"), c.expected)
        << Dev_Utf16ToUtf8(c.a) << " " << Dev_Utf16ToUtf8(c.b);
  }
}

// Compares the whole sequence, so adding, dropping or moving a filter fails here.
TEST(FileFilters, InOrder) {
  CStringList out;
  EXPECT_EQ(Shell_GetFileFilters(out), 1);
  EXPECT_EQ(ToVector(out), (Strings{u"*.*", u"*.html", u"*.htm", u"*.jpg", u"*.gif", u"*.txt",
                                    u"*.png", u"*.mng"}));
}

TEST(FileDates, LocalShortDateAndTimeWithoutSeconds) {
  // 2026-12-01 00:05:09 UTC, and a time past the last calendar year.
  const uint64_t kDecember = 134405568000000000ull + 309ull * 10000000;
  // File times count 100-nanosecond steps, so the 309 seconds added above are 309 times 10000000:
  // 5 minutes 9 seconds, shown as ":05". In these zone strings a positive number lies west of UTC:
  // JST-9 is nine hours ahead, giving 9:05 AM, and EST5 five behind, giving 7:05 PM on the day
  // before. Daylight time has ended by December. The last row's time cannot be shown as a date and
  // gives empty text.
  struct Case {
    const char* tz;
    uint64_t utc;
    const char16_t* date;
    const char16_t* date_time;
  } cases[] = {
      {"UTC0", kDecember, u"12/1/2026", u"12/1/2026 12:05 AM"},
      {"JST-9", kDecember, u"12/1/2026", u"12/1/2026 9:05 AM"},
      {"EST5EDT,M3.2.0,M11.1.0", kDecember, u"11/30/2026", u"11/30/2026 7:05 PM"},
      {"UTC0", 0xFFFFFFFFFFFFFFFFull, u"", u""},
  };
  for (const Case& c : cases) {
    // The zone has to be in place before either formatting call, as both convert to local time.
    ZoneScope zone(c.tz);
    // The low 32 bits come first, then the high ones.
    DevFileTime time = {uint32_t(c.utc), uint32_t(c.utc >> 32)};
    EXPECT_EQ(Shell_FormatFileDate(time), c.date) << c.tz;
    EXPECT_EQ(Shell_FormatFileDateTime(time), c.date_time) << c.tz;
  }
}

using FileSystem = DeviceRootTest;

TEST_F(FileSystem, CreateFolderTreeNeverCreatesTheLastComponent) {
  ASSERT_EQ(Dev_AddStorageCard(u"Storage Card"), 1);
  // The rows run on one file system and build on each other: the second finds "\a\b" already made
  // by the first and adds only "d". Its path ends in a separator, so the last component is empty
  // and "d" counts as a folder to make. A path directly below the root needs no folder and answers
  // 0, while one without a separator answers -1.
  struct Case {
    const char16_t* path;
    const char16_t* root;
    int result;
    std::vector<const char16_t*> made;  // folders that exist afterwards
    const char16_t* last;               // the last component's path, never made
  } cases[] = {
      {u"\\a\\b\\c\\file.txt",
       nullptr,
       0,
       {u"\\a", u"\\a\\b", u"\\a\\b\\c"},
       u"\\a\\b\\c\\file.txt"},
      {u"\\a\\b\\d\\", nullptr, 0, {u"\\a\\b\\d"}, nullptr},
      {u"\\Storage Card\\Browser\\cache\\x.dat",
       u"\\Storage Card",
       0,
       {u"\\Storage Card\\Browser", u"\\Storage Card\\Browser\\cache"},
       u"\\Storage Card\\Browser\\cache\\x.dat"},
      {u"\\top.txt", nullptr, 0, {}, u"\\top.txt"},
      {u"nofolder.txt", nullptr, -1, {}, u"\\nofolder.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.path));
    EXPECT_EQ(Shell_CreateFolderTree(c.path, c.root), c.result);
    for (const char16_t* folder : c.made) {
      EXPECT_TRUE(Shell_IsDirectory(folder)) << Dev_Utf16ToUtf8(folder);
    }
    if (c.last) {
      EXPECT_FALSE(Exists(c.last));
    }
  }
  // An existing chain is left as it is; a file can then be made at the end.
  ASSERT_EQ(Shell_CreateFolderTree(u"\\a\\b\\c\\file.txt"), 0);
  WriteDeviceFile(u"\\a\\b\\c\\file.txt", "x");
  // The one entry is the file just written, so the second call left nothing extra in the folder.
  EXPECT_EQ(Shell_CountFolderEntries(u"\\a\\b\\c"), 1);
}

TEST_F(FileSystem, StorageCards) {
  ASSERT_EQ(Dev_AddStorageCard(u"Storage Card"), 1);
  ASSERT_EQ(Dev_AddStorageCard(u"SD2"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Docs"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\Docs\\Inner"), 1);
  // Temporary below the root is not a card; a temporary file is not either.
  ASSERT_EQ(SetFileAttributesW(u"\\Docs\\Inner", FILE_ATTRIBUTE_TEMPORARY), 1);
  WriteDeviceFile(u"\\temp.txt", "x");
  ASSERT_EQ(SetFileAttributesW(u"\\temp.txt", FILE_ATTRIBUTE_TEMPORARY), 1);
  CStringList cards;
  cards.AddTail(u"stale");
  EXPECT_EQ(Shell_ListStorageCards(cards), 1);
  // The names come without a separator and in name order, not in the order the cards were added.
  EXPECT_EQ(ToVector(cards), (Strings{u"SD2", u"Storage Card"}));

  // Only the first component is matched against the cards, after one or more leading separators or
  // none. "\Docs\Inner" therefore gives nothing although Inner carries the attribute: its first
  // component is Docs.
  struct Case {
    const char16_t* path;
    const char16_t* card;
  } cases[] = {
      {u"\\Storage Card\\Browser\\app.exe", u"Storage Card"},
      {u"\\\\Storage Card\\x", u"Storage Card"},
      {u"Storage Card", u"Storage Card"},
      {u"\\SD2", u"SD2"},
      {u"\\storage card\\x", u""},  // compared exactly
      {u"\\Docs\\Inner", u""},
      {u"\\", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shell_GetStorageCardOfPath(c.path), c.card) << Dev_Utf16ToUtf8(c.path);
  }
}

TEST_F(FileSystem, ListFilesByExtension) {
  ASSERT_EQ(CreateDirectoryW(u"\\Plugins"), 1);
  // A folder whose name fits the extension, to show that folders are left out of the names.
  ASSERT_EQ(CreateDirectoryW(u"\\Plugins\\dir.dll"), 1);
  for (const char16_t* name : {u"\\Plugins\\a.dll", u"\\Plugins\\B.DLL", u"\\Plugins\\c.txt",
                               u"\\Plugins\\h.dll", u"\\Plugins\\a.dllx"}) {
    WriteDeviceFile(name, "x");
  }
  ASSERT_EQ(SetFileAttributesW(u"\\Plugins\\h.dll", FILE_ATTRIBUTE_HIDDEN), 1);
  // The extension works with or without its dot and in either case, but must match whole, so
  // "a.dllx" is not a "dll". Null and empty both mean every file. The hidden "h.dll" is in no
  // result. A missing folder and an extension that nothing has both answer 0, so the result does
  // not tell them apart.
  struct Case {
    const char16_t* folder;
    const char16_t* extension;
    int result;
    Strings names;
  } cases[] = {
      {u"\\Plugins", u"dll", 1, {u"a.dll", u"B.DLL"}},
      {u"\\Plugins", u".dll", 1, {u"a.dll", u"B.DLL"}},
      {u"\\Plugins\\", u"dll", 1, {u"a.dll", u"B.DLL"}},
      {u"\\Plugins", nullptr, 1, {u"a.dll", u"a.dllx", u"B.DLL", u"c.txt"}},
      {u"\\Plugins", u"", 1, {u"a.dll", u"a.dllx", u"B.DLL", u"c.txt"}},
      {u"\\Plugins", u"htm", 0, {}},
      {u"\\Missing", u"dll", 0, {}},
  };
  for (const Case& c : cases) {
    CStringList out;
    out.AddTail(u"stale");
    EXPECT_EQ(Shell_ListFiles(c.folder, c.extension, out), c.result)
        << Dev_Utf16ToUtf8(c.folder) << " "
        << (c.extension ? Dev_Utf16ToUtf8(c.extension) : "null");
    EXPECT_EQ(ToVector(out), c.names);
  }
  // A folder with only a subfolder listed something, but no file.
  ASSERT_EQ(CreateDirectoryW(u"\\OnlyFolders"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\OnlyFolders\\x"), 1);
  CStringList out;
  EXPECT_EQ(Shell_ListFiles(u"\\OnlyFolders", nullptr, out), 1);
  // A result of 1 therefore does not promise a name; the list's count has to be checked too.
  EXPECT_EQ(out.GetCount(), 0);
}

TEST_F(FileSystem, CountAndDelete) {
  ASSERT_EQ(CreateDirectoryW(u"\\d"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\d\\sub"), 1);
  ASSERT_EQ(CreateDirectoryW(u"\\d\\sub2"), 1);
  WriteDeviceFile(u"\\d\\one", "1");
  WriteDeviceFile(u"\\d\\two.txt", "2");
  WriteDeviceFile(u"\\d\\sub\\three", "3");
  // Direct entries only, files and folders alike: sub, sub2, one and two.txt. The file inside sub
  // is not counted.
  EXPECT_EQ(Shell_CountFolderEntries(u"\\d"), 4);
  EXPECT_EQ(Shell_CountFolderEntries(u"\\d\\sub2"), 0);
  // A missing folder counts as 0, just like the empty one above.
  EXPECT_EQ(Shell_CountFolderEntries(u"\\missing"), 0);
  EXPECT_EQ(Shell_IsDirectory(u"\\d"), 1);
  EXPECT_EQ(Shell_IsDirectory(u"\\d\\one"), 0);
  EXPECT_EQ(Shell_IsDirectory(u"\\missing"), 0);

  // A file is deleted whatever the flag says.
  EXPECT_EQ(Shell_DeletePathRecursive(u"\\d\\one", 0), 1);
  EXPECT_FALSE(Exists(u"\\d\\one"));
  // A folder with something in it stays unless the deletion is recursive.
  EXPECT_EQ(Shell_DeletePathRecursive(u"\\d", 0), 0);
  EXPECT_TRUE(Exists(u"\\d\\sub\\three"));
  // An empty folder goes even without the recursive flag.
  EXPECT_EQ(Shell_DeletePathRecursive(u"\\d\\sub2", 0), 1);
  EXPECT_FALSE(Exists(u"\\d\\sub2"));
  // By now "\d" holds two.txt and sub with a file in it, so both a file and a nested folder have
  // to go before "\d" itself can.
  EXPECT_EQ(Shell_DeletePathRecursive(u"\\d", 1), 1);
  EXPECT_FALSE(Exists(u"\\d"));
  // A missing path answers 0, the same as a refused deletion.
  EXPECT_EQ(Shell_DeletePathRecursive(u"\\missing", 1), 0);
}

}  // namespace
