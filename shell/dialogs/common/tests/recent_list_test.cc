// Recent lists: adding, filtering, moving matches, and the two file kinds
// byte for byte against files a python3 script builds from their layouts.
#include "shell/dialogs/common/recent_list.h"

#include <fstream>
#include <sstream>

#include "device/process.h"
#include "shell/dialogs/common/tests/fixture.h"

namespace {

using Strings = std::vector<std::u16string>;

std::u16string Numbered(const char16_t* prefix, int n) {
  std::u16string text = prefix;
  for (char c : std::to_string(n)) text += char16_t(c);
  return text;
}

// GetNextMatch moves m on to the next match and sets it to null after the last, which ends the
// loop; a list with no matches gives an empty vector.
Strings Matches(CMRUList& list) {
  Strings out;
  for (POSITION m = list.GetFirstMatchPosition(); m;) out.push_back(list.GetNextMatch(m).Str());
  return out;
}

TEST(RecentList, AddKeepsNewestFirstWithinCapacity) {
  CBrowserURLList list;
  EXPECT_EQ(list.GetCapacity(), 30);
  // Thirty different texts fill the list exactly to its capacity, so the next Add is the first
  // that has to drop an entry.
  for (int i = 0; i < 30; ++i) ASSERT_NE(list.Add(Numbered(u"http://a/", i).c_str()), nullptr);
  // A 31st address drops the oldest and comes first.
  ASSERT_NE(list.Add(u"http://new/"), nullptr);
  EXPECT_EQ(list.GetCount(), 30);
  EXPECT_EQ(list.GetHead(), CString(u"http://new/"));
  EXPECT_EQ(list.GetTail(), CString(u"http://a/1"));
  // A present text leaves a full list exactly as it was.
  const Strings before = ToVector(list);
  EXPECT_EQ(list.Add(u"http://a/5"), nullptr);
  EXPECT_EQ(ToVector(list), before);
  // Below capacity too; the entry is not moved.
  CBrowserSearchTextList small;
  small.Add(u"one");
  small.Add(u"two");
  EXPECT_EQ(small.Add(u"one"), nullptr);
  EXPECT_EQ(ToVector(small), (Strings{u"two", u"one"}));
  EXPECT_EQ(small.Contains(u"On"), 0);
  EXPECT_EQ(small.Contains(u"one"), 1);
  EXPECT_EQ(small.Contains(nullptr), 0);
}

TEST(RecentList, FilterByPrefixAndCase) {
  CMRUList list(10);
  // "Abcdef" and "abcdef" both stay in the list, so Add tells texts apart by case. Newest first,
  // the order is xyz, Abcdef, ABC, abcdef.
  for (const char16_t* text : {u"abcdef", u"ABC", u"Abcdef", u"xyz"}) list.Add(text);
  struct Case {
    const char16_t* text;
    int ignore_case;
    // Nonzero makes an empty prefix, or one that no entry begins with, match the whole list; with
    // 0 both match nothing.
    int all;
    Strings expected;  // newest first
  } cases[] = {
      {u"Abc", 1, 0, {u"Abcdef", u"ABC", u"abcdef"}},
      {u"Abc", 0, 0, {u"Abcdef"}},
      {u"", 0, 0, {}},
      {u"", 0, 1, {u"xyz", u"Abcdef", u"ABC", u"abcdef"}},
      {u"abcdefg", 1, 0, {}},
      {u"q", 0, 1, {u"xyz", u"Abcdef", u"ABC", u"abcdef"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.Filter(c.text, c.ignore_case, c.all), int(c.expected.size()))
        << Dev_Utf16ToUtf8(c.text) << " " << c.ignore_case << c.all;
    // The count and the walk are checked separately, since a right count could still go with
    // wrongly linked matches.
    EXPECT_EQ(Matches(list), c.expected) << Dev_Utf16ToUtf8(c.text);
  }
  // A null text matches nothing even with the last argument set, unlike an empty one, and it also
  // clears the four matches left by the "q" case.
  EXPECT_EQ(list.Filter(nullptr, 0, 1), 0);
  EXPECT_EQ(list.GetMatchCount(), 0);
  CMRUList empty;
  EXPECT_EQ(empty.Filter(u"", 0, 1), 0);
}

TEST(RecentList, MovingMatchesAndRemovals) {
  CMRUList list(3);
  for (const char16_t* text : {u"ab1", u"ab2", u"ab3"}) list.Add(text);
  ASSERT_EQ(list.Filter(u"ab", 0, 0), 3);  // ab3, ab2, ab1
  // Three matches have indexes 0 to 2, so 3 and -1 lie just outside; both are refused with 0 and
  // move nothing.
  EXPECT_EQ(list.MoveMatchToFrontByIndex(3), 0);
  EXPECT_EQ(list.MoveMatchToFrontByIndex(-1), 0);
  // Index 2 is ab1, the oldest. The move has to reorder the entries and the matches alike, or
  // later indexes would point at the wrong entry.
  ASSERT_EQ(list.MoveMatchToFrontByIndex(2), 1);
  EXPECT_EQ(ToVector(list), (Strings{u"ab1", u"ab3", u"ab2"}));
  EXPECT_EQ(Matches(list), (Strings{u"ab1", u"ab3", u"ab2"}));
  EXPECT_EQ(list.GetMatchAt(list.GetLastMatchPosition()), CString(u"ab2"));
  // Adding to the full list drops ab2 and its match; none refers to it.
  ASSERT_EQ(list.Filter(u"ab", 0, 0), 3);
  ASSERT_NE(list.Add(u"zz"), nullptr);
  EXPECT_EQ(list.GetMatchCount(), 0);  // Add filtered by "zz"
  // The list is now zz, ab1, ab3, so "a" matches two entries, with ab3 last.
  ASSERT_EQ(list.Filter(u"a", 0, 0), 2);
  POSITION last = list.GetLastMatchPosition();
  // GetPrevMatch returns the match at the position and then steps the position towards the front,
  // which is why last names ab1 on the next line.
  EXPECT_EQ(list.GetPrevMatch(last), CString(u"ab3"));
  EXPECT_EQ(list.GetMatchAt(last), CString(u"ab1"));
  EXPECT_EQ(list.MoveMatchToFront(nullptr), 0);
  // Two matches are still set from the last filter; they must go together with the entries they
  // refer to.
  list.RemoveAllEntries();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetMatchCount(), 0);
}

TEST(RecentList, RunTimeClassesAreRegistered) {
  for (const char* name : {"CMRUList", "CBrowserURLList", "CBrowserSearchTextList",
                           "CBrowserFormList"}) {
    const CRuntimeClass* rc = CRuntimeClass::FromName(name);
    ASSERT_NE(rc, nullptr) << name;
    EXPECT_EQ(rc->m_wSchema, 0u);
    // CreateObject returns a new heap object that belongs to the caller, hence the delete at the
    // end of the loop.
    CObject* object = rc->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CMRUList)));
    delete object;
  }
  CBrowserFormList forms;
  EXPECT_EQ(forms.GetCapacity(), 100);
}

// Writes "\QZ3.his" and "\QZ3.fnd" from their layouts.
const char kFixtures[] = R"PY(
import struct, sys
folder = sys.argv[1]

def chunk(letter, content):
    return letter.encode() + struct.pack(">I", len(content))[1:] + content

def text(s):
    data = s.encode("utf-8") + b"\0"
    return chunk("s", data + b"\0" * (-len(data) % 4))

def value(name, data):
    return chunk("K", text(name) + data)

def item(s):
    return chunk("m", chunk("i", struct.pack(">I", 1)) + text(s))

his = chunk("P", chunk("S", text("") + value("1", item("http://b\u00e9/"))
                       + value("NumOfItems", chunk("i", struct.pack(">I", 2)))
                       + value("0", item("http://a/"))))
open(folder + "/QZ3.his", "wb").write(his)

def cstring(s):
    units = s.encode("utf-16-le")
    n = len(units) // 2
    if n < 255:
        length = bytes([n])
    elif n < 0xFFFE:
        length = b"\xff" + struct.pack("<H", n)
    else:
        length = b"\xff\xff\xff" + struct.pack("<I", n)
    return b"\xff\xfe\xff" + length + units

entries = ["newest", "x" * 254, "y" * 255, "z" * 0xFFFD, "w" * 0xFFFE, "\u00e9t\u00e9"]
entries += ["old %d" % i for i in range(20)]
fnd = struct.pack("<H", len(entries)) + b"".join(cstring(s) for s in entries)
open(folder + "/QZ3.fnd", "wb").write(fnd)
)PY";

// Save and Load take no path: they work in the folder of the module path, which this fixture sets
// below the test's own root.
class RecentListFiles : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    Dev_SetModulePath(u"\\Program Files\\Larkspan\\browser.exe");
    std::filesystem::create_directories(HostPath(u"\\Program Files\\Larkspan"));
  }
  // A file that cannot be opened gives an empty string rather than an error, so a missing file
  // shows up as a failed comparison.
  std::string ReadHost(const char16_t* device_path) {
    std::ifstream in(HostPath(device_path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Returns a bool because ASSERT macros need a void function; the caller asserts on it and stops
  // before reading files that were not written.
  bool MakeFixtures(const std::string& folder) {
    bool ok = false;
    std::string out = RunPython(kFixtures, {folder}, &ok);
    EXPECT_TRUE(ok) << out;
    return ok;
  }
};

TEST_F(RecentListFiles, AddressFileMatchesItsLayoutAndReloadsInOrder) {
  ASSERT_TRUE(HavePython()) << "python3 is needed for the fixture files";
  // The expected file goes to a folder of its own, so that Save cannot overwrite it and the
  // comparison has two separate files.
  std::filesystem::create_directories(root_ + "/fixtures");
  ASSERT_TRUE(MakeFixtures(root_ + "/fixtures"));
  CBrowserURLList list;
  // The oldest entry is stored under "0" and the newest under "1", so the order of these two calls
  // decides the bytes.
  list.Add(u"http://a/");
  list.Add(u"http://b\u00e9/");
  ASSERT_EQ(list.Save(), 1);
  std::ifstream in(root_ + "/fixtures/QZ3.his", std::ios::binary);
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(ReadHost(u"\\Program Files\\Larkspan\\QZ3.his"), expected.str());
  CBrowserURLList again;
  ASSERT_EQ(again.Load(), 1);
  EXPECT_EQ(ToVector(again), (Strings{u"http://b\u00e9/", u"http://a/"}));
  // A damaged file leaves the list empty.
  std::ofstream(HostPath(u"\\Program Files\\Larkspan\\QZ3.his"), std::ios::binary) << "Pxx";
  // A chunk starts with a letter and three length bytes; "Pxx" ends before that header is
  // complete.
  CBrowserURLList damaged;
  EXPECT_EQ(damaged.Load(), 0);
  EXPECT_EQ(damaged.GetCount(), 0);
}

TEST_F(RecentListFiles, SearchTextFileLoadsWholeAndSavesTheSameBytes) {
  ASSERT_TRUE(HavePython()) << "python3 is needed for the fixture files";
  ASSERT_TRUE(MakeFixtures(HostPath(u"\\Program Files\\Larkspan")));
  const std::string written = ReadHost(u"\\Program Files\\Larkspan\\QZ3.fnd");
  CBrowserSearchTextList list;
  ASSERT_EQ(list.Load(), 1);
  // Six special entries and twenty "old" ones make 26.
  ASSERT_EQ(list.GetCount(), 26);  // more than its capacity: all of them
  EXPECT_EQ(list.GetHead(), CString(u"newest"));
  // Index 4 is the text of 0xFFFE characters, the shortest one that needs the four-byte length
  // form.
  EXPECT_EQ(list.FindIndex(4) ? list.GetAt(list.FindIndex(4)).GetLength() : 0, 0xFFFE);
  // Without this removal, a Save that wrote nothing would still pass, because the fixture's bytes
  // would be read back.
  std::filesystem::remove(HostPath(u"\\Program Files\\Larkspan\\QZ3.fnd"));
  ASSERT_EQ(list.Save(), 1);
  EXPECT_EQ(ReadHost(u"\\Program Files\\Larkspan\\QZ3.fnd"), written);
  // Cut files keep what was read whole and say so.
  for (size_t n : {size_t(1), size_t(3), size_t(600), written.size() - 1}) {
    std::ofstream(HostPath(u"\\Program Files\\Larkspan\\QZ3.fnd"),
                  std::ios::binary | std::ios::trunc)
        << written.substr(0, n);
    CBrowserSearchTextList cut;
    EXPECT_EQ(cut.Load(), 0) << n;
    EXPECT_LT(cut.GetCount(), 26);
  }
  // A missing file reads nothing and is no failure.
  std::filesystem::remove(HostPath(u"\\Program Files\\Larkspan\\QZ3.fnd"));
  CBrowserSearchTextList none;
  EXPECT_EQ(none.Load(), 1);
  EXPECT_EQ(none.GetCount(), 0);
}

}  // namespace
