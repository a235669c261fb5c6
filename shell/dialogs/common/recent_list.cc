/*
 * Keeps bounded recent lists, newest entry at the head, beside a match list that stores positions
 * of entries rather than texts. Filter rebuilds the matches, the match getters turn a stored
 * position back into text, and moving a match to the front updates both lists together. Because
 * matches point into the entry list, an entry's matches have to go before the entry does. The
 * address kind loads through Add, while the search and form kinds serialize the string list as a
 * whole.
 */
#include "shell/dialogs/common/recent_list.h"

#include <string>

#include "device/device.h"
#include "offline/regstore/regstore.h"
#include "shell/dialogs/common/platform.h"

namespace {

constexpr int kUrlCapacity = 30;
constexpr int kSearchTextCapacity = 20;
constexpr int kFormCapacity = 100;
constexpr int kListBlock = 10;
constexpr int kArchiveBuffer = 4096;
constexpr int32_t kUrlFields = 1;  // one text per item: the address
constexpr char16_t kUrlFile[] = u"\\QZ3.his";
constexpr char16_t kSearchTextFile[] = u"\\QZ3.fnd";
constexpr char16_t kFormFile[] = u"\\QZ3.frm";

bool StartsWith(const CString& entry, const char16_t* text, bool ignore_case) {
  const std::u16string_view prefix(text);
  const std::u16string_view whole(static_cast<const char16_t*>(entry), size_t(entry.GetLength()));
  if (whole.size() < prefix.size()) return false;
  if (!ignore_case) return whole.substr(0, prefix.size()) == prefix;
  return Dev_EqualNoCase(whole.substr(0, prefix.size()), prefix);
}

// The engine path (UTF-8, "/" separators) of a device path.
std::string EnginePath(const CString& device_path) {
  // The end of a path such as "\QZ3.his" becomes "/QZ3.his".
  std::string path = Dev_Utf16ToUtf8(static_cast<const char16_t*>(device_path));
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

IMPLEMENT_SERIAL(CMRUList, CObject, 0)
IMPLEMENT_SERIAL(CBrowserURLList, CMRUList, 0)
IMPLEMENT_SERIAL(CBrowserSearchTextList, CMRUList, 0)
IMPLEMENT_SERIAL(CBrowserFormList, CMRUList, 0)

CString Shell_DataFilePath(const char16_t* name) {
  return Shell_GetInstallDir() + name;
}

// ---- CMRUList ----

CMRUList::CMRUList() : CStringList(kListBlock), matches_(kListBlock) {
}

CMRUList::CMRUList(int capacity) : CStringList(kListBlock), capacity_(capacity),
                                   matches_(kListBlock) {
}

CMRUList::~CMRUList() = default;

int CMRUList::Contains(const char16_t* text) const {
  if (!text) return 0;
  return Find(text) ? 1 : 0;
}

void CMRUList::RemoveEntry(POSITION entry) {
  for (POSITION m = matches_.GetHeadPosition(); m;) {
    // GetNext moves m on before the node at here can be removed, so the walk does not step from a
    // freed node.
    POSITION here = m;
    if (matches_.GetNext(m) == entry) matches_.RemoveAt(here);
  }
  RemoveAt(entry);
}

POSITION CMRUList::Add(const char16_t* text) {
  // A present text leaves the list as it is, full or not: dropping the
  // oldest entry first would lose it for nothing.
  if (!text || Contains(text)) return nullptr;
  // The test for a nonzero count matters when the capacity is 0: an empty list has no tail to
  // drop, and such a list then holds one entry at a time.
  if (GetCount() >= capacity_ && GetCount() > 0) RemoveEntry(GetTailPosition());
  // Runs before AddHead, so the matches hold the older entries that begin with the text and not
  // the new entry itself.
  Filter(text, 0, 0);
  return AddHead(text);
}

int CMRUList::Filter(const char16_t* text, int ignore_case, int all) {
  matches_.RemoveAll();
  if (!text || IsEmpty()) return 0;
  // Empty text would be a prefix of every entry, so it matches nothing unless all is set.
  if (!all && !*text) return 0;
  int count = 0;
  for (POSITION p = GetHeadPosition(); p;) {
    POSITION entry = p;
    const CString& value = GetNext(p);
    if (all || StartsWith(value, text, ignore_case != 0)) {
      matches_.AddTail(entry);
      ++count;
    }
  }
  return count;
}

CString CMRUList::GetNextMatch(POSITION& match) {
  return GetAt(static_cast<POSITION>(matches_.GetNext(match)));
}

CString CMRUList::GetPrevMatch(POSITION& match) {
  return GetAt(static_cast<POSITION>(matches_.GetPrev(match)));
}

CString CMRUList::GetMatchAt(POSITION match) {
  return GetAt(static_cast<POSITION>(matches_.GetAt(match)));
}

POSITION CMRUList::GetMatchEntry(POSITION match) {
  return match ? static_cast<POSITION>(matches_.GetAt(match)) : nullptr;
}

// With entries A, B, C and matches A, C, moving C gives entries C, A, B and matches C, A. The
// position passed in is no longer valid afterwards.
int CMRUList::MoveMatchToFront(POSITION match) {
  POSITION entry = GetMatchEntry(match);
  if (!entry) return 0;
  // A copy, since RemoveEntry destroys the node that holds the text.
  const CString text = GetAt(entry);
  matches_.RemoveAt(match);
  RemoveEntry(entry);
  matches_.AddHead(AddHead(text));
  return 1;
}

// The index counts matches, not entries: with matches A and C out of A, B, C, index 1 is C.
int CMRUList::MoveMatchToFrontByIndex(int index) {
  if (index < 0 || index >= GetMatchCount()) return 0;
  return MoveMatchToFront(matches_.FindIndex(index));
}

void CMRUList::RemoveAllEntries() {
  matches_.RemoveAll();
  RemoveAll();
}

int CMRUList::SaveArchive(const char16_t* path) {
  CFile file;
  if (!file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return 1;
  CArchive ar(&file, CArchive::store, kArchiveBuffer);
  Serialize(ar);
  // Close writes out what is still buffered, so its result counts toward success as well as
  // IsFailed.
  BOOL closed = ar.Close();
  return ar.IsFailed() || !closed ? 0 : 1;
}

int CMRUList::LoadArchive(const char16_t* path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return 1;
  CArchive ar(&file, CArchive::load, kArchiveBuffer);
  Serialize(ar);
  ar.Close();
  return ar.IsFailed() ? 0 : 1;
}

// ---- The address list ----

CBrowserURLList::CBrowserURLList() : CMRUList(kUrlCapacity) {
}

int CBrowserURLList::Save() {
  RegStore store;
  RegItemList items;
  Store_InitRegStore(&store);
  if (!Store_InitItemList(&items, &store, kUrlFields)) return 0;
  // Oldest first, so that index 0 is the oldest address.
  for (POSITION p = GetTailPosition(); p;) {
    const CString& entry = GetPrev(p);
    int32_t index = Store_ItemListAppend(&items);
    if (index < 0) continue;
    const std::string text = Dev_Utf16ToUtf8(static_cast<const char16_t*>(entry));
    Store_ItemListSetField(&items, index, 0, text.c_str());
  }
  Store_SaveRegStore(&store, EnginePath(Shell_DataFilePath(kUrlFile)).c_str(), 0);
  Store_TermItemList(&items);
  Store_ClearRegStore(&store);
  return 1;
}

// Items come oldest first and Add puts each at the head, so the last index ends up newest. Add
// also skips duplicates and enforces the capacity: when 32 distinct addresses load into an empty
// list of 30, those at indices 0 and 1 are dropped again.
int CBrowserURLList::Load() {
  RegStore store;
  RegItemList items;
  Store_InitRegStore(&store);
  if (!Store_LoadRegStore(&store, EnginePath(Shell_DataFilePath(kUrlFile)).c_str()) ||
      !Store_InitItemList(&items, &store, kUrlFields)) {
    Store_ClearRegStore(&store);
    return 0;
  }
  const int32_t count = Store_ItemListCount(&items);
  for (int32_t i = 0; i < count; ++i) {
    const std::string* text = nullptr;
    if (!Store_ItemListGetField(&items, i, 0, &text) || text->empty()) continue;
    const std::u16string entry = Dev_Utf8ToUtf16(*text);
    Add(entry.c_str());
  }
  Store_TermItemList(&items);
  Store_ClearRegStore(&store);
  return 1;
}

// ---- The archive kinds ----

CBrowserSearchTextList::CBrowserSearchTextList() : CMRUList(kSearchTextCapacity) {
}

int CBrowserSearchTextList::Save() {
  return SaveArchive(Shell_DataFilePath(kSearchTextFile));
}

int CBrowserSearchTextList::Load() {
  return LoadArchive(Shell_DataFilePath(kSearchTextFile));
}

CBrowserFormList::CBrowserFormList() : CMRUList(kFormCapacity) {
}

int CBrowserFormList::Save() {
  return SaveArchive(Shell_DataFilePath(kFormFile));
}

int CBrowserFormList::Load() {
  return LoadArchive(Shell_DataFilePath(kFormFile));
}
