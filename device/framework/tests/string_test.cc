// Strings, collections, run-time classes and files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "device/files.h"
#include "device/framework/afx.h"

namespace {

// Opens and closes the va_list around FormatV, so a table row can build its string in a single
// expression.
CString Fmt(const char16_t* format, ...) {
  CString s;
  va_list args;
  va_start(args, format);
  s.FormatV(format, args);
  va_end(args);
  return s;
}

}  // namespace

TEST(FrameworkString, SearchAndSlices) {
  CString s(u"  Hello, World  ");
  // Trim takes the blanks off both ends and leaves 12 units. The offsets below count from there:
  // the comma is at 5, W at 7, and the letter o at 4 and 8.
  s.Trim();
  EXPECT_EQ(s, u"Hello, World");
  EXPECT_EQ(s.Find(u"World"), 7);
  EXPECT_EQ(s.Find(u'o', 5), 8);
  // A start past the end or below zero finds nothing. The next case differs: 12 equals the length,
  // and an empty needle matches right there.
  EXPECT_EQ(s.Find(u'o', 99), -1);
  EXPECT_EQ(s.Find(u'o', -1), -1);
  EXPECT_EQ(s.Find(u"", 12), 12);
  EXPECT_EQ(s.ReverseFind(u'o'), 8);
  // The argument is a set of characters, not a substring. The comma at 5 comes before the W at 7,
  // so 5 is returned.
  EXPECT_EQ(s.FindOneOf(u",W"), 5);
  EXPECT_EQ(s.Left(5), u"Hello");
  EXPECT_EQ(s.Left(-3), u"");
  EXPECT_EQ(s.Left(99), s);
  EXPECT_EQ(s.Mid(7), u"World");
  EXPECT_EQ(s.Mid(7, 2), u"Wo");
  EXPECT_EQ(s.Mid(20, 2), u"");
  // A negative start is taken as 0 and the count stays 2, giving "He". Out-of-range slices are
  // clamped instead of failing.
  EXPECT_EQ(s.Mid(-4, 2), u"He");
  EXPECT_EQ(s.Right(5), u"World");
  EXPECT_EQ(s.Right(99), s);
  // The span ends at the first character outside the set: H, e, l, l belong to it, o does not.
  EXPECT_EQ(s.SpanIncluding(u"Hel"), u"Hell");
  EXPECT_EQ(s.SpanExcluding(u","), u"Hello");
  EXPECT_EQ(s.GetAt(99), 0);
}

TEST(FrameworkString, Editing) {
  CString s(u"a-b--c");
  EXPECT_EQ(s.Replace(u"-", u"+"), 3);
  EXPECT_EQ(s, u"a+b++c");
  // In "a+b++c" the pair matches at index 3. The single plus at index 1 is left alone, which gives
  // "a+bc".
  EXPECT_EQ(s.Replace(u"++", u""), 1);
  EXPECT_EQ(s, u"a+bc");
  // An empty needle counts as no match, so the text stays as it was and the result is 0.
  EXPECT_EQ(s.Replace(u"", u"x"), 0);
  EXPECT_EQ(s.Replace(u'+', u'/'), 1);
  EXPECT_EQ(s.Remove(u'/'), 1);
  EXPECT_EQ(s, u"abc");
  s.Insert(1, u"XY");
  // An index past the end appends here, while the Delete at 50 below removes nothing.
  s.Insert(99, u'!');
  EXPECT_EQ(s, u"aXYbc!");
  s.Delete(1, 2);
  s.Delete(50);
  EXPECT_EQ(s, u"abc!");
  s.MakeUpper();
  EXPECT_EQ(s, u"ABC!");
  s.MakeLower();
  EXPECT_EQ(s, u"abc!");
  s.MakeReverse();
  EXPECT_EQ(s, u"!cba");
  CString t(u"--m- path");
  // The argument is a set, so characters go in whatever order they stand: two dashes, m, a dash
  // and a space, until p stops it.
  t.TrimLeft(u"-m ");
  EXPECT_EQ(t, u"path");
  t.TrimRight(u'h');
  EXPECT_EQ(t, u"pat");
  CString buffer;
  char16_t* b = buffer.GetBuffer(8);
  // The terminator has to be written by hand: ReleaseBuffer without a length takes the string up
  // to the first zero, here 2 units of the 8 requested.
  b[0] = u'h', b[1] = u'i', b[2] = 0;
  buffer.ReleaseBuffer();
  EXPECT_EQ(buffer, u"hi");
  EXPECT_EQ(buffer.GetLength(), 2);
}

TEST(FrameworkString, Compare) {
  EXPECT_EQ(CString(u"abc").Compare(u"abc"), 0);
  EXPECT_LT(CString(u"ab").Compare(u"abc"), 0);
  EXPECT_GT(CString(u"b").Compare(u"abc"), 0);
  EXPECT_EQ(CString(u"ÄBC").CompareNoCase(u"äbc"), 0);
  // Case is folded before ordering, so c sorts before D. A plain comparison would give the
  // opposite sign, because lower-case a has a higher code than capital A.
  EXPECT_LT(CString(u"abc").CompareNoCase(u"ABD"), 0);
  // A null pointer compares equal to an empty string.
  EXPECT_EQ(CString().Compare(nullptr), 0);
  EXPECT_TRUE(CString(u"x") == u"x");
  EXPECT_TRUE(CString(u"x") != u"y");
  EXPECT_EQ(CString(u"a") + u"b" + CString(u"c") + u'd', u"abcd");
}

TEST(FrameworkString, Format) {
  // Some rows need working out. Width 5 with zero padding counts the sign, so -42 gives -0042. The
  // h size keeps 16 bits: 70000 - 65536 = 4464. A star takes its width or precision from the
  // arguments, so 4 and 7 print as three blanks and 7, and 3 and 5 as 005. An unknown conversion
  // or a lone trailing percent sign is copied through unchanged.
  struct Case {
    CString got;
    const char16_t* want;
  } cases[] = {
      {Fmt(u"%d|%5d|%-5d|%05d", 42, 42, 42, -42), u"42|   42|42   |-0042"},
      {Fmt(u"%u %x %X %o", 4000000000u, 255u, 255u, 8u), u"4000000000 ff FF 10"},
      {Fmt(u"%ld %lu %I64d %lld", -5L, 7UL, int64_t(1) << 40, -1LL), u"-5 7 1099511627776 -1"},
      {Fmt(u"%s and %s", u"text", static_cast<const char16_t*>(nullptr)), u"text and (null)"},
      {Fmt(u"[%6s][%-6s][%.2s]", u"ab", u"ab", u"abcdef"), u"[    ab][ab    ][ab]"},
      {Fmt(u"%c%c", u'O', 0x263A), u"O\u263A"},
      {Fmt(u"%.2f %e %g", 3.14159, 1.5, 0.5), u"3.14 1.500000e+00 0.5"},
      {Fmt(u"100%% %*d %.*d", 4, 7, 3, 5), u"100%    7 005"},
      {Fmt(u"%hd %hu", 70000, 70000), u"4464 4464"},
      {Fmt(u"%q %"), u"%q %"},
      {Fmt(u"\u00e9%s", u"\u00e8"), u"\u00e9\u00e8"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << Dev_Utf16ToUtf8(c.want);
  CString s(u"x=");
  s.AppendFormat(u"%d", 5);
  EXPECT_EQ(s, u"x=5");
}

TEST(FrameworkCollections, List) {
  CStringList list;
  EXPECT_TRUE(list.IsEmpty());
  list.AddTail(u"b");
  list.AddHead(u"a");
  // The position returned for "c" stays usable after the insertion before it, so the next two
  // calls can place neighbours on both sides of it.
  POSITION c = list.AddTail(u"c");
  list.InsertBefore(c, u"b2");
  list.InsertAfter(c, u"d");
  EXPECT_EQ(list.GetCount(), 5);
  std::u16string joined;
  // GetNext returns the current string and moves p on, to null after the last one, which is why
  // the loop has no step of its own.
  for (POSITION p = list.GetHeadPosition(); p;) joined += list.GetNext(p).Str() + u",";
  EXPECT_EQ(joined, u"a,b,b2,c,d,");
  EXPECT_EQ(list.GetAt(list.FindIndex(3)), u"c");
  EXPECT_EQ(list.FindIndex(9), nullptr);
  POSITION b2 = list.Find(u"b2");
  ASSERT_NE(b2, nullptr);
  list.RemoveAt(b2);
  EXPECT_EQ(list.Find(u"b2"), nullptr);
  EXPECT_EQ(list.RemoveHead(), u"a");
  EXPECT_EQ(list.RemoveTail(), u"d");
  joined.clear();
  for (POSITION p = list.GetTailPosition(); p;) joined += list.GetPrev(p).Str();
  EXPECT_EQ(joined, u"cb");
  list.RemoveAll();
  EXPECT_EQ(list.GetHeadPosition(), nullptr);
  // A null position is accepted: on the emptied list the string becomes the head.
  list.InsertBefore(nullptr, u"only");
  EXPECT_EQ(list.GetHead(), u"only");
}

TEST(FrameworkCollections, ArrayAndMap) {
  CStringArray a;
  a.Add(u"x");
  a.Add(u"z");
  a.InsertAt(1, u"y");
  // Index 4 lies beyond the three elements, so the array grows to five and the gap at index 3 is
  // filled with an empty string.
  a.SetAtGrow(4, u"w");
  EXPECT_EQ(a.GetSize(), 5);
  EXPECT_EQ(a[1], u"y");
  EXPECT_EQ(a[3], u"");
  a.RemoveAt(3, 2);
  EXPECT_EQ(a.GetUpperBound(), 2);

  CMapStringToString m;
  for (int i = 0; i < 100; ++i) {
    CString k;
    k.Format(u"k%d", i);
    // Indexing with a key that is absent adds it, so this line both creates and fills the entry.
    m[k] = k + u"v";
  }
  // Removes the even keys, leaving k1, k3 and so on up to k99. The second RemoveKey shows that a
  // key already gone is reported as false.
  for (int i = 0; i < 100; i += 2) {
    CString k;
    k.Format(u"k%d", i);
    EXPECT_TRUE(m.RemoveKey(k));
    EXPECT_FALSE(m.RemoveKey(k));
  }
  EXPECT_EQ(m.GetCount(), 50);
  CString v;
  EXPECT_TRUE(m.Lookup(u"k51", v));
  EXPECT_EQ(v, u"k51v");
  EXPECT_FALSE(m.Lookup(u"k50", v));
  // Walked in insertion order, the removed ones left out.
  int expect = 1, seen = 0;
  CString key;
  for (POSITION p = m.GetStartPosition(); p; ++seen, expect += 2) {
    m.GetNextAssoc(p, key, v);
    CString want;
    want.Format(u"k%d", expect);
    EXPECT_EQ(key, want);
  }
  EXPECT_EQ(seen, 50);
}

namespace {
// Two levels of classes, the base creatable by name and the derived one serializable, let the test
// compare ancestry and schema numbers.
class CShape : public CObject {
  DECLARE_DYNCREATE(CShape)
};
IMPLEMENT_DYNCREATE(CShape, CObject)
class CCircle : public CShape {
  DECLARE_SERIAL(CCircle)
};
IMPLEMENT_SERIAL(CCircle, CShape, 0)
}  // namespace

TEST(FrameworkRuntime, ClassesAndCreation) {
  // The object is made from its run-time class alone. The caller owns it, hence the delete below.
  CObject* o = RUNTIME_CLASS(CCircle)->CreateObject();
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(o->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_STREQ(o->GetRuntimeClass()->m_lpszClassName, "CCircle");
  delete o;
  EXPECT_EQ(CRuntimeClass::FromName("CShape"), RUNTIME_CLASS(CShape));
  EXPECT_EQ(CRuntimeClass::FromName("Nothing"), nullptr);
  // CObject itself cannot be created dynamically, so the result is null.
  EXPECT_EQ(CObject::classCObject.CreateObject(), nullptr);
  EXPECT_EQ(RUNTIME_CLASS(CCircle)->m_wSchema, 0u);
  // 0xFFFF marks a class that was not declared serial, as opposed to CCircle with its schema of 0.
  EXPECT_EQ(RUNTIME_CLASS(CShape)->m_wSchema, 0xFFFFu);
}

// Gives each test a fresh temporary directory as the device root, so paths such as \a.bin land
// there and tests do not see each other's files.
class FrameworkFile : public testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, because mkdtemp replaces the X characters in place with the name
    // it chose.
    char pattern[] = "/tmp/larkspan-framework-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(FrameworkFile, ModesAndErrors) {
  CFile f;
  CFileException e;
  EXPECT_FALSE(f.Open(u"\\missing.txt", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(e.m_strFileName, u"\\missing.txt");
  // modeCreate makes the file but not the directories leading to it, so the cause is badPath and
  // not fileNotFound.
  EXPECT_FALSE(f.Open(u"\\no\\such\\dir\\x.txt", CFile::modeCreate | CFile::modeWrite, &e));
  EXPECT_EQ(e.m_cause, CFileException::badPath);
  EXPECT_FALSE(f.Open(u"", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::badPath);

  ASSERT_TRUE(
      f.Open(u"\\a.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &e));
  // The exception object still held badPath from the failed call; a successful Open resets it.
  EXPECT_EQ(e.m_cause, CFileException::none);
  EXPECT_TRUE(f.Write("hello world", 11));
  EXPECT_EQ(f.GetLength(), 11u);
  EXPECT_EQ(f.GetFileName(), u"a.bin");
  // Exclusive: a second open is a sharing violation.
  CFile g;
  // Offering to share does not help the second opener; the exclusive mode f was opened with
  // decides.
  EXPECT_FALSE(g.Open(u"\\a.bin", CFile::modeRead | CFile::shareDenyNone, &e));
  EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(f.Seek(6, CFile::begin), 6);
  char buffer[16] = {};
  // Read returns what was there, 11 - 6 = 5 bytes of the 16 asked for. The zeroed buffer then ends
  // the text for the string comparison.
  EXPECT_EQ(f.Read(buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "world");
  EXPECT_TRUE(f.SetLength(5));
  EXPECT_EQ(f.GetLength(), 5u);
  f.Close();
  // modeNoTruncate keeps the content.
  ASSERT_TRUE(f.Open(u"\\a.bin", CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
  EXPECT_EQ(f.GetLength(), 5u);
  f.Close();
  // Without modeNoTruncate, modeCreate empties an existing file.
  ASSERT_TRUE(f.Open(u"\\a.bin", CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(f.GetLength(), 0u);
  f.Close();
  EXPECT_TRUE(CFile::Rename(u"\\a.bin", u"\\b.bin"));
  EXPECT_FALSE(CFile::Remove(u"\\a.bin", &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_TRUE(CFile::Remove(u"\\b.bin"));
}

namespace {
// A file's bytes.
std::vector<uint8_t> Bytes(const char16_t* path) {
  CFile f;
  std::vector<uint8_t> out;
  // A file that cannot be opened gives an empty vector, the same result as an empty file.
  if (!f.Open(path, CFile::modeRead)) return out;
  out.resize(size_t(f.GetLength()));
  if (!out.empty()) f.Read(out.data(), UINT(out.size()));
  return out;
}
// Replaces the file's content. The file is closed when f goes out of scope, so the caller can
// reopen it at once.
void Store(const char16_t* path, const std::vector<uint8_t>& bytes) {
  CFile f;
  ASSERT_TRUE(f.Open(path, CFile::modeCreate | CFile::modeWrite));
  if (!bytes.empty()) f.Write(bytes.data(), UINT(bytes.size()));
}
}  // namespace

TEST_F(FrameworkFile, StringListArchiveLayout) {
  // The three lengths, 2, 300 and 0, take different paths through the length encoding checked
  // below.
  CStringList list;
  list.AddTail(u"ab");
  list.AddTail(CString(u'x', 300));
  list.AddTail(u"");
  {
    CFile f;
    ASSERT_TRUE(f.Open(u"\\QZ3.fnd", CFile::modeCreate | CFile::modeWrite));
    CArchive ar(&f, CArchive::store);
    Afx_SerializeStringList(list, ar);
    EXPECT_TRUE(ar.Close());
  }
  std::vector<uint8_t> bytes = Bytes(u"\\QZ3.fnd");
  {
    // The same through the object's Serialize slot.
    CFile f;
    ASSERT_TRUE(f.Open(u"\\again.bin", CFile::modeCreate | CFile::modeWrite));
    // There is no explicit Close here. The archive is destroyed before the file it writes to,
    // since locals go in reverse order; swapping the two declarations would break that.
    CArchive ar(&f, CArchive::store);
    CObject* o = &list;
    o->Serialize(ar);
  }
  EXPECT_EQ(Bytes(u"\\again.bin"), bytes);
  // A 16-bit count, low byte first, then the strings. FF FE FF announces 16-bit characters and a
  // length byte follows. 300 does not fit in that byte, so FF is written and then the length as 2C
  // 01, which is 0x012C.
  std::vector<uint8_t> want = {3,   0, 0xFF, 0xFE, 0xFF, 2,    'a',  0,
                               'b', 0, 0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01};
  for (int i = 0; i < 300; ++i) want.insert(want.end(), {'x', 0});
  want.insert(want.end(), {0xFF, 0xFE, 0xFF, 0});
  EXPECT_EQ(bytes, want);

  // Read back whole; then cut at every length: never a crash, the strings
  // read whole are kept, and the archive says it failed.
  for (size_t cut = 0; cut <= bytes.size(); cut += (cut < 20 || cut > bytes.size() - 8) ? 1 : 37) {
    Store(u"\\cut.bin", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
    CFile f;
    ASSERT_TRUE(f.Open(u"\\cut.bin", CFile::modeRead));
    // The 64-byte buffer is far smaller than the 300-character string, so reading that string has
    // to refill it several times.
    CArchive ar(&f, CArchive::load, 64);
    CStringList back;
    Afx_SerializeStringList(back, ar);
    if (cut == bytes.size()) {
      EXPECT_FALSE(ar.IsFailed());
      ASSERT_EQ(back.GetCount(), 3);
      EXPECT_EQ(back.GetAt(back.FindIndex(1)).GetLength(), 300);
    } else {
      EXPECT_TRUE(ar.IsFailed()) << cut;
      // The count takes 2 bytes and "ab" takes 3 + 1 + 4 = 8, so a cut at 9 yields no string and a
      // cut at 10 yields one, though the archive has failed both times.
      EXPECT_EQ(back.GetCount(), cut >= 10 ? (cut >= 616 ? 2 : 1) : 0) << cut;
    }
  }
  // Counts of 0xFFFF and more, single-byte strings and huge lengths.
  {
    CFile f;
    ASSERT_TRUE(f.Open(u"\\n.bin", CFile::modeCreate | CFile::modeWrite));
    CArchive ar(&f, CArchive::store);
    ar.WriteCount(0x12345);
    // Written by hand: a plain length byte without the FF FE FF mark means single-byte characters,
    // and 0xE9 is read back as U+00E9.
    ar << BYTE(3) << BYTE('a') << BYTE(0xE9) << BYTE('c');
    // Length escapes nest: FF in the byte passes on to 16 bits, and FFFF there passes on to 32
    // bits.
    ar << BYTE(0xFF) << uint16_t(0xFFFF) << DWORD(0x7FFFFFFF);
  }
  CFile f;
  ASSERT_TRUE(f.Open(u"\\n.bin", CFile::modeRead));
  CArchive ar(&f, CArchive::load);
  EXPECT_EQ(ar.ReadCount(), 0x12345u);
  CString s;
  ar >> s;
  EXPECT_EQ(s, u"a\u00e9c");
  ar >> s;  // claims two billion units, has none
  EXPECT_TRUE(ar.IsFailed());
  // s still held the previous string, so this shows that a failed read clears its target.
  EXPECT_EQ(s, u"");
}
