/*
 * Path and file helpers that rest on two things: splitting a path at its last separator, and
 * listing a folder with a find search. The splitting functions peel components off the right end,
 * and folder creation, path cleaning and the common prefix work on the lists this gives. Deleting
 * a tree is handed to the folder walker, while the listing functions run their own searches and
 * close each one they opened. Nothing is kept between calls, so each answer reflects the device at
 * that moment.
 */
#include "shell/dialogs/common/file_system.h"

#include <string>
#include <string_view>

#include "device/dates.h"
#include "device/files.h"
#include "shell/dialogs/common/folder_walker.h"
#include "shell/dialogs/common/platform.h"

namespace {

constexpr char16_t kBackslash[] = u"\\";

// A null separator becomes an empty one, which LastSeparator then reports as not occurring.
std::u16string_view Sep(const char16_t* separator) {
  return separator ? std::u16string_view(separator) : std::u16string_view();
}

// Index of the last separator in text, or npos (also for an empty one).
size_t LastSeparator(std::u16string_view text, std::u16string_view separator) {
  // rfind finds an empty text at the very end, so without this test the loop in
  // Shell_SplitPathComponents would cut nothing and never finish.
  if (separator.empty()) return std::u16string_view::npos;
  return text.rfind(separator);
}

// Each later character is read only after the one before it matched, so a short name is not read
// past its NUL. Names such as ".cfg" or "..x" do not match.
bool IsDot(const char16_t* name) {
  return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

}  // namespace

int Shell_IsDirectory(const char16_t* path) {
  uint32_t attributes = GetFileAttributesW(path);
  // The invalid value has every bit set, so the directory bit alone would make a missing path look
  // like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Shell_DeletePathRecursive(const char16_t* path, int recursive) {
  // A path that does not exist also comes here, and DeleteFileW then reports the failure.
  if (!Shell_IsDirectory(path)) return DeleteFileW(path);
  if (!recursive) return RemoveDirectoryW(path);
  return Shell_DeleteFolderTree(path);
}

int Shell_DeleteFolderTree(const char16_t* path) {
  CWaitCursor wait;
  CFolderDeleter deleter(path);
  deleter.Run();
  return 1;
}

int32_t Shell_CountFolderEntries(const char16_t* path) {
  CString pattern = CString(path) + u"\\*.*";
  DevFindData found;
  DevHandle search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int32_t count = 0;
  do {
    // The two dot entries are not counted, so an empty folder gives 0, the same answer as a folder
    // that cannot be listed.
    if (!IsDot(found.name)) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

// Rebuilds the path from the left, creating each missing level before the one below it. With root
// "\A", the path "\A\B\f.txt" splits into "\A", "B" and "f.txt"; the loop makes "\A", then "\A\B",
// and stops with one component remaining. The answer 0 says that the path could be split, not that
// every folder now exists.
int Shell_CreateFolderTree(const char16_t* path, const char16_t* root) {
  CString base = root ? CString(root) : Shell_GetSpecialFolderPath();
  CStringList components;
  if (!Shell_SplitPathComponents(CString(path), base, components, kBackslash)) return -1;
  CString growing;
  int remaining = components.GetCount();
  for (POSITION pos = components.GetHeadPosition(); pos && remaining > 1; --remaining) {
    growing += components.GetNext(pos);
    if (GetFileAttributesW(growing) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(growing);
    growing += kBackslash;
  }
  return 0;
}

// Rebuilds the typed path on the storage root, component by component. With root "\Docs", the text
// "\Docs\a:b\" splits into "\Docs", "a:b" and an empty name; the first is skipped, the second
// becomes "ab", the last is dropped, and the result is "\Docs\ab". A text without a separator is
// not rebuilt and fails the leading "\" test further down.
CString Shell_CleanFolderPath(const CString& input) {
  // Characters a folder name typed in a settings box loses.
  constexpr char16_t kFolderJunk[] = u".\\/:*?<>|\"";
  const CString root = Shell_GetSpecialFolderPath();
  CString text = input;
  CStringList parts;
  if (Shell_SplitPathComponents(text, root, parts, kBackslash)) {
    text = root;
    if (!text.IsEmpty() && text[text.GetLength() - 1] != u'\\') text += kBackslash;
    bool first = true;
    for (POSITION at = parts.GetHeadPosition(); at;) {
      CString part = parts.GetNext(at);
      // The root itself leads the list when the path went through it.
      if (first && part == root) {
        first = false;
        continue;
      }
      first = false;
      // This comes after the comparison with the root, whose own separators would be stripped
      // here.
      for (const char16_t* c = kFolderJunk; *c; ++c) part.Remove(*c);
      if (part.IsEmpty()) continue;
      text += part + kBackslash;
    }
  }
  // A folder of the device's root, never a name relative to nowhere.
  if (text.IsEmpty() || text[0] != u'\\') return CString();
  if (text.GetLength() > 1 && text[text.GetLength() - 1] == u'\\') text = text.Left(text.GetLength() - 1);
  // Shell_CreateFolderTree never creates the last component, so the added "\" supplies an empty
  // one and the folder itself gets made.
  if (GetFileAttributesW(text) == INVALID_FILE_ATTRIBUTES) Shell_CreateFolderTree(text + kBackslash, root);
  // Reached with a file, or with a folder that could not be created; both fall back to the parent.
  // The head ends with "\", hence the second trim.
  if (!Shell_IsDirectory(text)) text = Shell_SplitPathHead(text, kBackslash);
  if (text.GetLength() > 1 && text[text.GetLength() - 1] == u'\\') text = text.Left(text.GetLength() - 1);
  return text;
}

// Cuts from the right and adds each piece at the head of the list, which leaves the components in
// path order.
int Shell_SplitPathComponents(const CString& path, const char16_t* stop, CStringList& out,
                              const char16_t* separator) {
  out.RemoveAll();
  std::u16string_view sep = Sep(separator);
  std::u16string_view head = path.Str();
  if (LastSeparator(head, sep) == std::u16string_view::npos) return 0;
  for (;;) {
    size_t at = LastSeparator(head, sep);
    if (at == std::u16string_view::npos) break;  // the head without a separator is dropped
    out.AddHead(CString(head.substr(at + sep.size())));
    head = head.substr(0, at);
    // Compared exactly, case included, and only after a cut. For "\A\B\f.txt" with stop "\A", the
    // cuts give "f.txt" and "B", then the head "\A" matches and leads the list.
    if (stop && head == std::u16string_view(stop)) {
      out.AddHead(CString(head));
      break;
    }
  }
  return 1;
}

CString Shell_SplitPathTail(const CString& path, const char16_t* separator) {
  std::u16string_view sep = Sep(separator);
  size_t at = LastSeparator(path.Str(), sep);
  if (at == std::u16string_view::npos) return path;
  return CString(std::u16string_view(path.Str()).substr(at + sep.size()));
}

CString Shell_SplitPathHead(const CString& path, const char16_t* separator) {
  CString tail = Shell_SplitPathTail(path, separator);
  // Taking the tail's length off the path guarantees that head and tail joined give the path
  // again.
  return path.Left(path.GetLength() - tail.GetLength());
}

CString Shell_GetFileTitle(const CString& path, const char16_t* separator) {
  // The dot is looked for in the tail only, so one in a folder name does not count. "x.tar.gz"
  // gives "x.tar", and ".cfg" gives an empty title.
  CString tail = Shell_SplitPathTail(path, separator);
  int dot = tail.ReverseFind(u'.');
  return dot < 0 ? tail : tail.Left(dot);
}

// Expects a bare file name: in a full path, a dot in a folder name would be found when the file
// has none.
CString Shell_GetFileExtension(const CString& name) {
  int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString Shell_GetFolderPart(const CString& path, const char16_t* separator) {
  std::u16string_view sep = Sep(separator);
  size_t at = LastSeparator(path.Str(), sep);
  if (at == std::u16string_view::npos) return path;
  // With "\" as separator the second cut removes nothing: "\A\f.txt" gives "\A\". With another
  // separator it goes back to the last "\" before it.
  return Shell_SplitPathHead(path.Left(int(at + sep.size())), kBackslash);
}

CString Shell_CommonPathPrefix(const char16_t* stop, const CString& a, const CString& b,
                               const char16_t* separator) {
  CStringList first, second;
  Shell_SplitPathComponents(a, stop, first, separator);
  Shell_SplitPathComponents(b, stop, second, separator);
  CString common;
  // Tells the first component from later ones even when that component is empty, which a test of
  // the joined text could not do.
  bool any = false;
  POSITION p = first.GetHeadPosition(), q = second.GetHeadPosition();
  while (p && q) {
    const CString& x = first.GetNext(p);
    if (x != second.GetNext(q)) break;
    if (any) common += separator;
    common += x;
    any = true;
  }
  return common;
}

int Shell_ListStorageCards(CStringList& out) {
  out.RemoveAll();
  DevFindData found;
  DevHandle search = FindFirstFileW(u"\\*", &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  constexpr uint32_t kCard = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  do {
    // Both bits must be set; a plain nonzero test would accept every ordinary folder.
    if ((found.attributes & kCard) == kCard) out.AddTail(found.name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 1;
}

CString Shell_GetStorageCardOfPath(const CString& path) {
  CString rest = path;
  rest.TrimLeft(u'\\');
  int end = rest.Find(u'\\');
  CString first = end < 0 ? rest : rest.Left(end);
  CStringList cards;
  // The cards are listed afresh, so a path on a card that is no longer there gives an empty text.
  Shell_ListStorageCards(cards);
  for (POSITION pos = cards.GetHeadPosition(); pos;) {
    if (cards.GetNext(pos) == first) return first;
  }
  return CString();
}

int Shell_ListFiles(const CString& folder, const char16_t* extension, CStringList& out) {
  out.RemoveAll();
  CString pattern = folder;
  // Trimming first lets "\A" and "\A\" both give the pattern "\A\*".
  pattern.TrimRight(u'\\');
  pattern += u"\\*";
  if (extension && extension[0]) {
    if (extension[0] != u'.') pattern += u'.';
    pattern += extension;
  }
  DevFindData found;
  DevHandle search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    // In a do-while loop, continue goes to the condition, so the search still advances to the next
    // entry.
    if (found.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN)) continue;
    if (!IsDot(found.name)) out.AddTail(found.name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 1;
}

int Shell_GetFileFilters(CStringList& out) {
  out.RemoveAll();
  for (const char16_t* filter :
       {u"*.*", u"*.html", u"*.htm", u"*.jpg", u"*.gif", u"*.txt", u"*.png", u"*.mng"}) {
    out.AddTail(filter);
  }
  return 1;
}

namespace {

// The local calendar time of a file time; 0 when it has none.
int LocalCalendarTime(const DevFileTime& time, DevSystemTime* local) {
  DevFileTime local_file_time;
  // The shift to local time comes before the split into calendar fields, so a file dated near
  // midnight UTC can show the neighbouring day.
  return FileTimeToLocalFileTime(&time, &local_file_time) &&
         FileTimeToSystemTime(&local_file_time, local);
}

// Appends the date (and the time) of a local calendar time; 0 on failure.
int AppendDate(const DevSystemTime& local, CString& out) {
  char16_t text[80];
  if (!GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, text, 80)) return 0;
  out += text;
  return 1;
}

}  // namespace

CString Shell_FormatFileDate(const DevFileTime& time) {
  DevSystemTime local;
  CString out;
  if (!LocalCalendarTime(time, &local) || !AppendDate(local, out)) return CString();
  return out;
}

CString Shell_FormatFileDateTime(const DevFileTime& time) {
  DevSystemTime local;
  CString out;
  char16_t text[80];
  // The order matters: the calendar time must be filled before the date and time are formatted
  // from it, and the first failure stops the chain with an empty result.
  if (!LocalCalendarTime(time, &local) || !AppendDate(local, out) ||
      !GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, text, 80))
    return CString();
  out += u" ";
  out += text;
  return out;
}
