// The Auto-Cruise manager: saved pages' paths below the save folder (the
// examples, hashes for "/" and long URLs, the port kept, "." and ".."
// segments never leaving the folder), the index file "qz3am.adm" (round
// trip, python3 struct reading ours and writing one we read, a damaged
// file left untouched), entries and the save folder's default.
#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "device/files.h"
#include "device/modules.h"
#include "net/tests/python_files.h"
#include "offline/cruise/cruise_manager.h"
#include "port/tests/device_root.h"

namespace {

// Checks saved-page handling in two layers: a free function that maps a URL to a path, and a
// manager object built on folders of the test device. The mapping table needs no folders, while
// the fixture creates them before each of its tests. Persistence is checked by saving with one
// manager, ending it, and building another on the same folders, because the constructor loads the
// index. Python scripts read, write and cut that same file in between, so the bytes are checked
// independently of the C++ code. The combo box test goes through the module's start and end calls
// and the one manager they keep.
std::string Hash(const std::string& text) {
  return std::to_string(Str_HashCStr(text.c_str()));
}

TEST(MapUrlToPath, PagesGoBelowTheSaveFolder) {
  const std::string base = "/My Documents/psv";
  // 9 characters before the run, 237 in it and 5 after give 251. The row using it expects the hash
  // of the whole URL in place of the long file name.
  const std::string long_url = "http://h/" + std::string(237, 'a') + ".html";
  ASSERT_EQ(long_url.size(), 251u);
  // Only the 7 bytes after the "?" are hashed here, unlike the Hash rows, which take the entire
  // URL. The expected name keeps "?k" readable and puts this number after a dot.
  const std::string query_hash = std::to_string(Str_HashSpan("k=1&m=2", 7));
  // Dot segments are skipped, not resolved: "/a/../../x.html" keeps "a" and ends as "a/x.html". An
  // empty segment stops the walk, so "/a//b/c.html" becomes the folder "a" plus a hash of the URL.
  // A port's colon turns into "_", but a colon in the path cuts off the rest. A scheme other than
  // http or https gives an empty string.
  const struct {
    std::string url;
    std::string path;
  } cases[] = {
      {"http://h/a/b.html", base + "/http/h/a/b.html"},
      {"https://h/a/b.html", base + "/https/h/a/b.html"},
      {"http://h/", base + "/http/h/" + Hash("http://h/")},
      {"http://h", base + "/http/h/" + Hash("http://h")},
      {"http://h/cgi/x.cgi?k=1&m=2", base + "/http/h/cgi/x.cgi?k." + query_hash},
      {"http://h/a/b.html#part", base + "/http/h/a/b.html"},
      {"http://h:8080/a.html", base + "/http/h_8080/a.html"},
      {"http://h/a//b/c.html", base + "/http/h/a/" + Hash("http://h/a//b/c.html")},
      {"http://h/a:b/c.html", base + "/http/h/a"},
      {"http://h/x%41.html", base + "/http/h/x_41.html"},
      {long_url, base + "/http/h/" + Hash(long_url)},
      // Dot segments are dropped: nothing leaves the save folder.
      {"http://h/a/../../x.html", base + "/http/h/a/x.html"},
      {"http://h/../../../../etc/x.html", base + "/http/h/etc/x.html"},
      {"http://h/a\\..\\..\\..\\x.html", base + "/http/h/a_.._.._.._x.html"},
      {"http://../x.html", base + "/http/x.html"},
      {"http://h/a/..", base + "/http/h/a/" + Hash("http://h/a/..")},
      {"ftp://h/a.html", ""},
      {"javascript:alert(1)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cruise_MapUrlToPath(base, c.url.c_str()), c.path) << c.url;
}

// Gives each test the program and documents folders a manager is built on. The save folder "psv"
// is deliberately absent, since the first-start test expects the manager itself to make it.
class Manager : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    // The parent comes first, because CreateDirectoryW makes one level at a time.
    CreateDirectoryW(u"\\Program Files");
    CreateDirectoryW(u"\\Program Files\\Larkspan33");
    CreateDirectoryW(u"\\My Documents");
  }
  // The caller owns the result; the tests put it straight into a unique_ptr. Calling this again
  // after SaveIndex is how a test reloads the index from the file.
  static CAutoCruiseManager* Make() {
    return new CAutoCruiseManager(u"\\Program Files\\Larkspan33", u"\\My Documents");
  }
  // Quoted for the python command line.
  static std::string HostPath(const CString& path) { return "'" + Dev_HostFilePath(path) + "'"; }
};

TEST_F(Manager, AFirstStartHasTheDefaultsAndTheSaveFolderUnderDocuments) {
  std::unique_ptr<CAutoCruiseManager> m(Make());
  EXPECT_TRUE(m->Entries().empty());
  EXPECT_EQ(m->m_sizeLimitKb, 512);
  EXPECT_EQ(m->GetDefaultFlags(), 0u);
  EXPECT_TRUE(m->GetSaveFolder().Str() == u"\\My Documents\\psv");
  // Nothing in the set-up made this folder, so its presence shows that construction did.
  EXPECT_NE(GetFileAttributesW(u"\\My Documents\\psv"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(m->GetPageStorePath().Str() == u"\\My Documents\\psv\\qz3psc.dat");
  char path[512];
  // With a null buffer the call only reports its result length. The ASSERTs below compare that
  // with the 512-byte array before the second call is allowed to write into it.
  const int32_t n = m->MapUrlToPath("http://h/a/b.html", nullptr);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, int32_t(sizeof path));
  EXPECT_EQ(m->MapUrlToPath("http://h/a/b.html", path), n);
  EXPECT_STREQ(path, "/My Documents/psv/http/h/a/b.html");
  // The member reports an unsupported scheme as -1, where the free function returns an empty
  // string.
  EXPECT_EQ(m->MapUrlToPath("mailto:x@h", path), -1);
}

TEST_F(Manager, EntriesAreAddedReplacedAndRemoved) {
  std::unique_ptr<CAutoCruiseManager> m(Make());
  // The arguments after the address are depth, flags, enabled and replace. With the last one 0 the
  // entry is added; with 1 it may only overwrite an entry that exists.
  EXPECT_EQ(m->AddEntry(u"One", u"http://one.test/", 1, 0x10, 1, 0), 1);
  EXPECT_EQ(m->AddEntry(u"Two", u"http://two.test/", 2, 0x20, 0, 0), 1);
  // Only "One" was added with its enabled argument set to 1.
  EXPECT_EQ(m->CountEnabledEntries(), 1);
  // A replace takes the first entry with that exact address.
  EXPECT_EQ(m->AddEntry(u"Uno", u"http://one.test/", 3, 0x1, 1, 1), 1);
  ASSERT_EQ(m->Entries().size(), 2u);
  EXPECT_TRUE(m->Entries().front().title.Str() == u"Uno");
  EXPECT_EQ(m->Entries().front().depth, 3);
  // A replace finds no entry of that exact address (letter case differs,
  // or nothing has it): nothing is added and nothing changes.
  for (const char16_t* address : {u"HTTP://ONE.TEST/", u"http://three.test/"}) {
    EXPECT_EQ(m->AddEntry(u"Loud", address, 0, 0, 0, 1), 0);
    // An ASSERT, because front() on the next line needs a list that isn't empty.
    ASSERT_EQ(m->Entries().size(), 2u);
    EXPECT_TRUE(m->Entries().front().title.Str() == u"Uno");
  }
  EXPECT_EQ(m->HasEntryForUrl(u"http://two.test/"), 1);
  EXPECT_EQ(m->HasEntryForUrl(u"http://three.test/"), 0);
  // Entries are named by their address in memory, so this takes a pointer to the list's own
  // element. After the first removal the pointer no longer belongs to an entry, and the second
  // call must report 0.
  const CAutoCruiseEntry* second = &*std::next(m->Entries().begin());
  EXPECT_EQ(m->RemoveEntry(second), 1);
  EXPECT_EQ(m->RemoveEntry(second), 0);
  EXPECT_EQ(m->HasEntryForUrl(u"http://two.test/"), 0);
}

// The nine option boxes stand for the nine flags in the sheets' order; a
// bit no box stands for does not survive the boxes.
TEST(EntryFlags, TheNineBoxesStandForTheNineFlags) {
  // The boxes don't follow the bits without a gap: 0x80 is skipped, so the eighth box is 0x100 and
  // the ninth 0x200. All nine together give 0x7F + 0x300 = 0x37F.
  const struct {
    int checks[kCruiseOptionBoxes];
    uint32_t flags;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},     {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 0x1},
      {{0, 1, 0, 0, 0, 0, 0, 0, 0}, 0x2},   {{0, 0, 1, 0, 0, 0, 0, 0, 0}, 0x4},
      {{0, 0, 0, 1, 0, 0, 0, 0, 0}, 0x8},   {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0x10},
      {{0, 0, 0, 0, 0, 1, 0, 0, 0}, 0x20},  {{0, 0, 0, 0, 0, 0, 1, 0, 0}, 0x40},
      {{0, 0, 0, 0, 0, 0, 0, 1, 0}, 0x100}, {{0, 0, 0, 0, 0, 0, 0, 0, 1}, 0x200},
      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x37F},
  };
  for (const auto& c : cases) {
    CAutoCruiseEntry entry;
    entry.SetFlags(c.checks);
    EXPECT_EQ(entry.flags, c.flags);
    int back[kCruiseOptionBoxes] = {};
    entry.GetFlags(back);
    for (int i = 0; i < kCruiseOptionBoxes; ++i) EXPECT_EQ(back[i], c.checks[i]) << c.flags;
  }
  int ticked[kCruiseOptionBoxes] = {2, 0, 0, 0, 0, 0, 0, 0, 0};
  CAutoCruiseEntry entry;
  entry.SetFlags(ticked);
  EXPECT_EQ(entry.flags, 0x1u) << "any nonzero value ticks";
  // 0x80 and 0x400 have no box, so GetFlags can't carry them. The entry still holds them when
  // SetFlags runs, which shows that SetFlags rebuilds the whole word instead of adding bits to the
  // old one.
  entry.flags = 0x80 | 0x400 | 0x8;
  int boxes[kCruiseOptionBoxes] = {};
  entry.GetFlags(boxes);
  entry.SetFlags(boxes);
  EXPECT_EQ(entry.flags, 0x8u);
}

TEST_F(Manager, TheIndexFileRoundTripsAndPythonReadsAndWritesIt) {
  {
    std::unique_ptr<CAutoCruiseManager> m(Make());
    // The accented letter checks that titles are stored as UTF-16 and not narrowed to bytes.
    m->AddEntry(u"Caf\u00e9", u"http://one.test/", 2, 0x111, 1, 0);
    // 300 characters don't fit the one-byte length, so this title forces the FF marker and the
    // 16-bit length that follows it.
    m->AddEntry(std::u16string(300, u'x').c_str(), u"https://two.test/a", 5, 0x200, 0, 0);
    m->SetSaveFolder(u"\\Storage Card\\pages", u"\\Storage Card");
    m->SetDefaultFlags(0x41);
    m->m_defaultDepth = 3;
    m->m_sizeLimitKb = 1024;
    ASSERT_EQ(m->SaveIndex(), 1);
  }
  const std::string file = HostPath(u"\\Program Files\\Larkspan33\\autocruise\\qz3am.adm");
  // HostPath always adds two quotes, so a size above 2 means there is a path between them.
  ASSERT_GT(file.size(), 2u);
  PythonFiles py;
  ASSERT_TRUE(py.ok());
  // The archive's layout read with struct: counts and integers little-
  // endian, strings FF FE FF, a length (FF and 16 bits from 255), UTF-16LE.
  constexpr char kRead[] = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
def take(f):
    global at
    v = struct.unpack_from('<' + f, data, at)[0]; at += struct.calcsize(f); return v
def text():
    assert take('B') == 0xFF and take('H') == 0xFFFE
    n = take('B')
    if n == 0xFF: n = take('H')
    global at
    s = data[at:at + 2 * n].decode('utf-16-le'); at += 2 * n; return s
out = []
for i in range(take('I')):
    out.append('%s|%s|%d|%x|%d' % (text()[:5], text(), take('i'), take('I'), take('i')))
out.append(text())
out.append(' '.join(str(take(f)) for f in 'Iiiii'))
out.append(text())
assert at == len(data)
print('\n'.join(out))
)";
  bool ok = false;
  const std::string read = py.Run(kRead, file, &ok);
  ASSERT_TRUE(ok) << read;
  // Entry flags are printed in hex, but the settings in decimal: 65 is the 0x41 set above,
  // followed by depth 3 and, at the end, the 1024 KB limit. Titles are cut to five characters by
  // the script.
  EXPECT_EQ(read,
            "Caf\xc3\xa9|http://one.test/|2|111|1\n"
            "xxxxx|https://two.test/a|5|200|0\n"
            "\\Storage Card\\pages\n"
            "65 3 0 0 1024\n"
            "\\Storage Card\n");
  {
    // Built after the first manager is gone, so these values can only come from the file.
    std::unique_ptr<CAutoCruiseManager> m(Make());
    ASSERT_EQ(m->Entries().size(), 2u);
    EXPECT_TRUE(m->Entries().front().title.Str() == u"Caf\u00e9");
    EXPECT_EQ(m->Entries().back().title.GetLength(), 300);
    EXPECT_EQ(m->Entries().back().flags, 0x200u);
    EXPECT_TRUE(m->GetSaveFolder().Str() == u"\\Storage Card\\pages");
    EXPECT_TRUE(m->GetCardRoot().Str() == u"\\Storage Card");
    EXPECT_EQ(m->GetDefaultFlags(), 0x41u);
    EXPECT_EQ(m->m_defaultDepth, 3);
    EXPECT_EQ(m->m_sizeLimitKb, 1024);
  }
  // One written by python: no entries, the settings.
  constexpr char kWrite[] = R"(
import struct, sys
def text(s):
    b = s.encode('utf-16-le')
    return b'\xff\xfe\xff' + struct.pack('<B', len(s)) + b
data = struct.pack('<I', 1) + text('Py') + text('http://py.test/') + struct.pack('<iIi', 4, 0x50, 1)
data += text('\\My Documents\\py') + struct.pack('<Iiiii', 2, 1, 0, 0, 768) + text('')
open(sys.argv[1], 'wb').write(data)
)";
  // Replaces the whole index with one entry and its settings. The values differ from those saved
  // before, so leftovers of the earlier file would show.
  const std::string wrote = py.Run(kWrite, file, &ok);
  ASSERT_TRUE(ok) << wrote;
  std::unique_ptr<CAutoCruiseManager> m(Make());
  ASSERT_EQ(m->Entries().size(), 1u);
  EXPECT_TRUE(m->Entries().front().address.Str() == u"http://py.test/");
  EXPECT_EQ(m->Entries().front().depth, 4);
  EXPECT_EQ(m->Entries().front().flags, 0x50u);
  EXPECT_EQ(m->Entries().front().enabled, 1);
  EXPECT_TRUE(m->GetSaveFolder().Str() == u"\\My Documents\\py");
  EXPECT_EQ(m->m_sizeLimitKb, 768);
  EXPECT_EQ(m->GetDefaultFlags(), 2u);
}

// A damaged index: the entries read before the damage stay, the settings
// are the defaults; the damaged file is kept aside, whole, and what the
// user adds afterwards is saved.
TEST_F(Manager, ADamagedIndexIsKeptAsideAndNewWorkSaved) {
  {
    std::unique_ptr<CAutoCruiseManager> m(Make());
    m->AddEntry(u"One", u"http://one.test/", 1, 0, 1, 0);
    m->AddEntry(u"Two", u"http://two.test/", 1, 0, 1, 0);
    // Differs from the default 512, so the check after the damage can tell a default from a value
    // that was read.
    m->m_sizeLimitKb = 2048;
    ASSERT_EQ(m->SaveIndex(), 1);
  }
  const std::string file = HostPath(u"\\Program Files\\Larkspan33\\autocruise\\qz3am.adm");
  PythonFiles py;
  bool ok = false;
  // Cut inside the second entry's address.
  const std::string cut = py.Run(
      "import sys\np = sys.argv[1]\nd = open(p, 'rb').read()\nopen(p, 'wb').write(d[:80])\n", file,
      &ok);
  // The 80 bytes kept are the count (4), the first entry (10 for the title, 36 for the address, 12
  // for three integers) and the second title (10). That leaves 8 for the second address: its
  // marker and length, then two of its 16 characters.
  ASSERT_TRUE(ok) << cut;
  // Taken before a manager opens the damaged file, so that any later change to its bytes would
  // show.
  const std::string before = py.Run(
      "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n",
      file, &ok);
  ASSERT_TRUE(ok);
  {
    std::unique_ptr<CAutoCruiseManager> m(Make());
    EXPECT_EQ(m->IndexLoadFailed(), 1);
    EXPECT_EQ(m->Entries().size(), 1u);
    EXPECT_EQ(m->m_sizeLimitKb, 512);
    m->AddEntry(u"Three", u"http://three.test/", 1, 0, 1, 0);
    // Saving must succeed even though loading failed, and must not overwrite the only copy of the
    // damaged data.
    EXPECT_EQ(m->SaveIndex(), 1);
  }
  // The suffix stands outside the quotes around the path; the command line joins both into one
  // argument.
  const std::string after = py.Run(
      "import hashlib, sys\nprint(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest())\n",
      file + ".damaged", &ok);
  EXPECT_EQ(after, before);
  {
    std::unique_ptr<CAutoCruiseManager> m(Make());
    EXPECT_EQ(m->IndexLoadFailed(), 0);
    // The entry rescued from the damaged file and the one added after it; "Two" was lost in the
    // cut.
    ASSERT_EQ(m->Entries().size(), 2u);
    EXPECT_TRUE(m->Entries().back().address.Str() == u"http://three.test/");
  }
  EXPECT_EQ(GetFileAttributesW(u"\\Program Files\\Larkspan33\\autocruise\\qz3am.adm.new"),
            INVALID_FILE_ATTRIBUTES);
}

TEST_F(Manager, TheComboBoxWalksTitlesAndOpensAddresses) {
  Cruise_InitModule(u"\\Program Files\\Larkspan33", u"\\My Documents");
  ASSERT_NE(Cruise_Manager(), nullptr);
  Cruise_Manager()->AddEntry(u"One", u"http://one.test/", 0, 0, 1, 0);
  Cruise_Manager()->AddEntry(u"Two", u"http://two.test/", 0, 0, 1, 0);
  const CAutoCruiseEntry* at = Cruise_GetEntryListHead();
  ASSERT_NE(at, nullptr);
  // This reads the address and leaves the cursor alone, while Cruise_NextEntryName returns the
  // title and moves on. The cursor becomes null after the last entry.
  EXPECT_TRUE(Cruise_GetEntryName(at).Str() == u"http://one.test/");
  EXPECT_TRUE(Cruise_NextEntryName(&at).Str() == u"One");
  EXPECT_TRUE(Cruise_NextEntryName(&at).Str() == u"Two");
  EXPECT_EQ(at, nullptr);
  Cruise_TermModule();
  EXPECT_EQ(Cruise_Manager(), nullptr);
  // The index was saved at the end.
  std::unique_ptr<CAutoCruiseManager> m(Make());
  EXPECT_EQ(m->Entries().size(), 2u);
}

}  // namespace

namespace {

TEST_F(Manager, FreeSpaceKeepsTheSizeLimitAndCountsIn64Bits) {
  std::unique_ptr<CAutoCruiseManager> m(Make());
  constexpr int64_t kKb = 1024;
  // There is room when the free space less the bytes asked for is at least the limit: 600 - 88 =
  // 512 KB passes and 600 - 89 = 511 KB fails. A limit of -5 taken literally would accept that
  // last row, so it must not be. Asking for 0 bytes still fails on a full store.
  const struct {
    int32_t limit_kb;
    int64_t free, bytes;
    int room;
  } cases[] = {
      {512, 600 * kKb, 88 * kKb, 1},   // exactly the limit left
      {512, 600 * kKb, 89 * kKb, 0},
      {0, 600 * kKb, 88 * kKb, 1},     // 0 stands for 512 KB
      {0, 600 * kKb, 89 * kKb, 0},
      {-5, 600 * kKb, 89 * kKb, 0},
      {2048, 3000 * kKb, 900 * kKb, 1},
      {2048, 3000 * kKb, 1000 * kKb, 0},
      // Past 4 GB free: not taken for a nearly full store.
      {512, 5 * 1024 * 1024 * kKb + 100 * kKb, 10 * 1024 * kKb, 1},
      {512, 0, 0, 0},
  };
  for (const auto& c : cases) {
    m->m_sizeLimitKb = c.limit_kb;
    Dev_SetFreeSpaceForTest(c.free);
    EXPECT_EQ(m->HasFreeSpace(c.bytes), c.room) << c.limit_kb << " " << c.free << " " << c.bytes;
  }
  // The override is not part of the manager, so the last row's value of 0 is not left in place.
  Dev_SetFreeSpaceForTest(-1);
}

TEST_F(Manager, FoldersAreMadeOnlyBelowTheSaveFolder) {
  std::unique_ptr<CAutoCruiseManager> m(Make());
  const CString save = m->GetSaveFolder();
  // The last part of the path is a file name: the folders above it are made, but nothing is
  // created under that name.
  EXPECT_EQ(m->MakeFolders(save + u"\\http\\h_80\\a\\b.html.mht"), 0);
  EXPECT_EQ(GetFileAttributesW(save + u"\\http\\h_80\\a") & FILE_ATTRIBUTE_DIRECTORY,
            uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(save + u"\\http\\h_80\\a\\b.html.mht"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(m->MakeFolders(u"\\Windows\\x\\y.mht"), -1);
  // The save folder itself has no part below it to make, so it is refused like a path outside.
  EXPECT_EQ(m->MakeFolders(save), -1);
  // A file where a folder would go.
  DevHandle file = CreateFileW(save + u"\\plain", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Closed first, so the refusal below comes from a file being in the way and not from an open
  // handle.
  CloseHandle(file);
  EXPECT_EQ(m->MakeFolders(save + u"\\plain\\x.mht"), -1);
}

}  // namespace
