// The application framework's foundation: the framework's basic types, the
// UTF-16 string class, run-time class records, the list, array and map
// collections and files with the framework's open modes.
//
// Does not: throw (failures come back as results and, for files, as a
// CFileException record the caller passes), serialize objects, keep
// multi-byte text, or know locales (comparisons without regard to case fold
// as the device's file system does, device/device.h).
//
// Text is UTF-16 (char16_t); a CString never holds a NUL of its own.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "device/device.h"

// ---- Basic types ----

using BOOL = int;
using BYTE = uint8_t;
using UINT = uint32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using TCHAR = char16_t;
using LPTSTR = char16_t*;
using LPCTSTR = const char16_t*;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
// Literal text of the framework's character type.
#define _T(text) u##text

// A place in a list or a map: opaque, null at the end.
struct __POSITION;
using POSITION = __POSITION*;

// ---- Strings ----

// Case mapping of the letters the device folds (ASCII, Latin-1, Greek,
// Cyrillic); other units map to themselves.
char16_t Afx_UpperCase(char16_t c);
char16_t Afx_LowerCase(char16_t c);

class CString {
 public:
  CString() = default;
  CString(const char16_t* text) : s_(text ? text : u"") {}  // NOLINT: implicit as the framework's
  CString(const char16_t* text, int length) : s_(text, text ? size_t(length) : 0) {}
  CString(std::u16string_view text) : s_(text) {}  // NOLINT
  CString(char16_t c, int repeat = 1) : s_(size_t(repeat > 0 ? repeat : 0), c) {}

  int GetLength() const { return int(s_.size()); }
  BOOL IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  char16_t GetAt(int index) const;  // 0 outside
  void SetAt(int index, char16_t c);
  char16_t operator[](int index) const { return GetAt(index); }
  operator const char16_t*() const { return s_.c_str(); }  // NOLINT
  const char16_t* GetString() const { return s_.c_str(); }
  const std::u16string& Str() const { return s_; }

  // A writable buffer of at least `min_length` units; ReleaseBuffer cuts the
  // text at `length` (-1: at the first NUL).
  char16_t* GetBuffer(int min_length = 0);
  void ReleaseBuffer(int length = -1);
  char16_t* GetBufferSetLength(int length);

  CString& operator=(const char16_t* text);
  CString& operator=(char16_t c);
  CString& operator+=(const CString& text) {
    s_ += text.s_;
    return *this;
  }
  CString& operator+=(const char16_t* text) {
    if (text) s_ += text;
    return *this;
  }
  CString& operator+=(char16_t c) {
    s_ += c;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  friend CString operator+(const CString& a, const char16_t* b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(const char16_t* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
  }
  friend CString operator+(const CString& a, char16_t b) {
    CString r(a);
    r += b;
    return r;
  }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char16_t* b) { return a.Compare(b) == 0; }
  friend bool operator!=(const CString& a, const CString& b) { return a.s_ != b.s_; }
  friend bool operator!=(const CString& a, const char16_t* b) { return a.Compare(b) != 0; }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  // Comparisons answer <0, 0 or >0 by UTF-16 units; NoCase folds case.
  int Compare(const char16_t* text) const;
  int CompareNoCase(const char16_t* text) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;
  CString SpanIncluding(const char16_t* set) const;
  CString SpanExcluding(const char16_t* set) const;

  // Searches answer the index or -1.
  int Find(char16_t c, int start = 0) const;
  int Find(const char16_t* text, int start = 0) const;
  int ReverseFind(char16_t c) const;
  int FindOneOf(const char16_t* set) const;

  void MakeUpper();  // ASCII and the letters the device folds
  void MakeLower();
  void MakeReverse();
  // Trims blanks (space, tab, CR, LF, VT, FF), one unit, or any of a set.
  void TrimLeft();
  void TrimLeft(char16_t c);
  void TrimLeft(const char16_t* set);
  void TrimRight();
  void TrimRight(char16_t c);
  void TrimRight(const char16_t* set);
  void Trim() {
    TrimLeft();
    TrimRight();
  }
  // Answer how many were replaced or removed.
  int Replace(char16_t from, char16_t to);
  int Replace(const char16_t* from, const char16_t* to);
  int Remove(char16_t c);
  int Insert(int index, char16_t c);
  int Insert(int index, const char16_t* text);
  int Delete(int index, int count = 1);

  // printf-style: %d %i %u %x %X %o %c %s %S %f %e %g %p %%, with flags,
  // width, precision ("*" too) and the h, l, ll, I64 and z sizes. %s takes
  // const char16_t*, %c a UTF-16 unit; a null %s prints "(null)".
  void Format(const char16_t* format, ...);
  void FormatV(const char16_t* format, va_list args);
  void AppendFormat(const char16_t* format, ...);
  // Loads a string of the string table; FALSE (and empty) when missing.
  BOOL LoadString(UINT id);

 private:
  std::u16string s_;
};

struct CStringHash {
  size_t operator()(const CString& s) const { return std::hash<std::u16string>()(s.Str()); }
};

// ---- Objects and run-time classes ----

class CObject;
class CArchive;
struct CRuntimeClass {
  const char* m_lpszClassName;        // the class's own name
  int m_nObjectSize;                  // sizeof the class
  UINT m_wSchema;                     // 0xFFFF: not serializable
  CObject* (*m_pfnCreateObject)();    // null: not creatable by class
  const CRuntimeClass* m_pBaseClass;  // null for CObject

  CObject* CreateObject() const;  // null when not creatable
  BOOL IsDerivedFrom(const CRuntimeClass* base) const;
  // The creatable class of that name among those made so far, or null.
  static const CRuntimeClass* FromName(const char* name);
};

class CObject {
 public:
  virtual ~CObject() = default;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  // Writes or reads the object's state; nothing for a plain object.
  virtual void Serialize(CArchive& ar) { (void)ar; }
  BOOL IsKindOf(const CRuntimeClass* rc) const { return GetRuntimeClass()->IsDerivedFrom(rc); }
  static const CRuntimeClass classCObject;
};

#define RUNTIME_CLASS(name) (&name::class##name)
#define DECLARE_DYNAMIC(name)             \
 public:                                  \
  static const CRuntimeClass class##name; \
  const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(name) \
  DECLARE_DYNAMIC(name)         \
  static CObject* CreateObject();
#define IMPLEMENT_RUNTIMECLASS(name, base, schema, create)                           \
  const CRuntimeClass name::class##name = {#name, int(sizeof(name)), schema, create, \
                                           RUNTIME_CLASS(base)};                     \
  const CRuntimeClass* name::GetRuntimeClass() const {                               \
    return RUNTIME_CLASS(name);                                                      \
  }
#define IMPLEMENT_DYNAMIC(name, base) IMPLEMENT_RUNTIMECLASS(name, base, 0xFFFF, nullptr)
// Creatable classes join the list of classes by name when the program
// starts (CRuntimeClass::FromName).
#define IMPLEMENT_SERIAL(name, base, schema)                     \
  CObject* name::CreateObject() {                                \
    return new name;                                             \
  }                                                              \
  IMPLEMENT_RUNTIMECLASS(name, base, schema, name::CreateObject) \
  static const int afx_register_##name = Afx_RegisterClass(RUNTIME_CLASS(name));
#define IMPLEMENT_DYNCREATE(name, base) IMPLEMENT_SERIAL(name, base, 0xFFFF)
#define DECLARE_SERIAL(name) DECLARE_DYNCREATE(name)

int Afx_RegisterClass(const CRuntimeClass* rc);

// ---- Collections ----

// A doubly linked list; POSITION is a node.
template <class T, class Arg = const T&>
class CTypedList : public CObject {
 public:
  CTypedList() = default;
  explicit CTypedList(int block_size) { (void)block_size; }  // nodes are made one by one
  CTypedList(const CTypedList&) = delete;
  CTypedList& operator=(const CTypedList&) = delete;
  ~CTypedList() override { RemoveAll(); }

  int GetCount() const { return count_; }
  int GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  T& GetHead() { return head_->value; }
  T& GetTail() { return tail_->value; }
  POSITION GetHeadPosition() const { return Pos(head_); }
  POSITION GetTailPosition() const { return Pos(tail_); }
  T& GetNext(POSITION& pos) {
    Node* n = N(pos);
    pos = Pos(n->next);
    return n->value;
  }
  T& GetPrev(POSITION& pos) {
    Node* n = N(pos);
    pos = Pos(n->prev);
    return n->value;
  }
  T& GetAt(POSITION pos) { return N(pos)->value; }
  void SetAt(POSITION pos, Arg value) { N(pos)->value = value; }
  POSITION AddHead(Arg value) { return InsertBefore(GetHeadPosition(), value); }
  POSITION AddTail(Arg value) { return InsertAfter(GetTailPosition(), value); }
  // A null position inserts at the head (before) or the tail (after).
  POSITION InsertBefore(POSITION pos, Arg value) {
    Node* at = N(pos);
    if (!at) at = head_;
    Node* n = new Node{T(value), at ? at->prev : tail_, at};
    Link(n);
    return Pos(n);
  }
  POSITION InsertAfter(POSITION pos, Arg value) {
    Node* at = N(pos);
    if (!at) at = tail_;
    Node* n = new Node{T(value), at, at ? at->next : head_};
    Link(n);
    return Pos(n);
  }
  T RemoveHead() {
    T v = head_->value;
    RemoveAt(GetHeadPosition());
    return v;
  }
  T RemoveTail() {
    T v = tail_->value;
    RemoveAt(GetTailPosition());
    return v;
  }
  void RemoveAt(POSITION pos) {
    Node* n = N(pos);
    (n->prev ? n->prev->next : head_) = n->next;
    (n->next ? n->next->prev : tail_) = n->prev;
    delete n;
    --count_;
  }
  void RemoveAll() {
    while (head_) {
      Node* n = head_;
      head_ = n->next;
      delete n;
    }
    tail_ = nullptr;
    count_ = 0;
  }
  POSITION Find(Arg value, POSITION after = nullptr) const {
    for (Node* n = after ? N(after)->next : head_; n; n = n->next) {
      if (n->value == value) return Pos(n);
    }
    return nullptr;
  }
  // Only a list of strings has a serialized form.
  void Serialize(CArchive& ar) override;
  POSITION FindIndex(int index) const {
    if (index < 0) return nullptr;
    Node* n = head_;
    while (n && index--) n = n->next;
    return Pos(n);
  }

 private:
  struct Node {
    T value;
    Node* prev;
    Node* next;
  };
  static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION Pos(Node* n) { return reinterpret_cast<POSITION>(n); }
  void Link(Node* n) {
    (n->prev ? n->prev->next : head_) = n;
    (n->next ? n->next->prev : tail_) = n;
    ++count_;
  }
  Node* head_ = nullptr;  // first node, owned
  Node* tail_ = nullptr;  // last node
  int count_ = 0;         // nodes
};
using CStringList = CTypedList<CString, const char16_t*>;
// What a string list's serialization writes and reads: the count, then each
// string, in list order. Loading appends; a damaged archive leaves the list
// with the strings read whole before the damage.
void Afx_SerializeStringList(CStringList& list, CArchive& ar);
template <class T, class Arg>
void CTypedList<T, Arg>::Serialize(CArchive& ar) {
  if constexpr (std::is_same_v<CTypedList, CStringList>) Afx_SerializeStringList(*this, ar);
}
using CPtrList = CTypedList<void*, void*>;
using CObList = CTypedList<CObject*, CObject*>;

// A growable array; out-of-range reads are the caller's fault, as in the
// framework, but checked in debug builds.
template <class T, class Arg = const T&>
class CTypedArray : public CObject {
 public:
  int GetSize() const { return int(v_.size()); }
  int GetCount() const { return int(v_.size()); }
  int GetUpperBound() const { return int(v_.size()) - 1; }
  BOOL IsEmpty() const { return v_.empty(); }
  void SetSize(int size, int grow_by = -1) {
    (void)grow_by;
    v_.resize(size_t(size > 0 ? size : 0));
  }
  T GetAt(int i) const { return v_.at(size_t(i)); }
  void SetAt(int i, Arg value) { v_.at(size_t(i)) = value; }
  T& ElementAt(int i) { return v_.at(size_t(i)); }
  T& operator[](int i) { return v_.at(size_t(i)); }
  T operator[](int i) const { return v_.at(size_t(i)); }
  void SetAtGrow(int i, Arg value) {
    if (i >= GetSize()) SetSize(i + 1);
    v_[size_t(i)] = value;
  }
  int Add(Arg value) {
    v_.push_back(T(value));
    return GetSize() - 1;
  }
  void InsertAt(int i, Arg value, int count = 1) {
    v_.insert(v_.begin() + i, size_t(count > 0 ? count : 0), T(value));
  }
  void RemoveAt(int i, int count = 1) { v_.erase(v_.begin() + i, v_.begin() + i + count); }
  void RemoveAll() { v_.clear(); }
  T* GetData() { return v_.data(); }

 private:
  std::vector<T> v_;  // the elements
};
using CStringArray = CTypedArray<CString, const char16_t*>;
using CPtrArray = CTypedArray<void*, void*>;
using CDWordArray = CTypedArray<DWORD, DWORD>;
using CUIntArray = CTypedArray<UINT, UINT>;

// A hash map; GetNextAssoc walks it in the order of insertion.
template <class K, class V, class Hash = std::hash<K>>
class CTypedMap : public CObject {
 public:
  int GetCount() const { return int(order_.size()) - holes_; }
  BOOL IsEmpty() const { return GetCount() == 0; }
  BOOL Lookup(const K& key, V& value) const {
    auto it = index_.find(key);
    if (it == index_.end()) return FALSE;
    value = order_[it->second].second;
    return TRUE;
  }
  V& operator[](const K& key) {
    auto it = index_.find(key);
    if (it != index_.end()) return order_[it->second].second;
    index_.emplace(key, order_.size());
    order_.push_back({key, V()});
    live_.push_back(true);
    return order_.back().second;
  }
  void SetAt(const K& key, const V& value) { (*this)[key] = value; }
  BOOL RemoveKey(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return FALSE;
    live_[it->second] = false;
    order_[it->second].second = V();
    ++holes_;
    index_.erase(it);
    if (holes_ > 16 && holes_ * 2 > int(order_.size())) Compact();
    return TRUE;
  }
  void RemoveAll() {
    index_.clear();
    order_.clear();
    live_.clear();
    holes_ = 0;
  }
  POSITION GetStartPosition() const { return Next(0); }
  void GetNextAssoc(POSITION& pos, K& key, V& value) const {
    size_t i = size_t(reinterpret_cast<uintptr_t>(pos)) - 1;
    key = order_[i].first;
    value = order_[i].second;
    pos = Next(i + 1);
  }

 private:
  POSITION Next(size_t i) const {
    while (i < order_.size() && !live_[i]) ++i;
    return i < order_.size() ? reinterpret_cast<POSITION>(uintptr_t(i + 1)) : nullptr;
  }
  void Compact() {
    std::vector<std::pair<K, V>> kept;
    index_.clear();
    for (size_t i = 0; i < order_.size(); ++i) {
      if (!live_[i]) continue;
      index_.emplace(order_[i].first, kept.size());
      kept.push_back(order_[i]);
    }
    order_.swap(kept);
    live_.assign(order_.size(), true);
    holes_ = 0;
  }
  std::unordered_map<K, size_t, Hash> index_;  // key -> slot in order_
  std::vector<std::pair<K, V>> order_;         // slots in insertion order
  std::vector<bool> live_;                     // slot still holds an entry
  int holes_ = 0;                              // removed slots
};
using CMapStringToPtr = CTypedMap<CString, void*, CStringHash>;
using CMapStringToString = CTypedMap<CString, CString, CStringHash>;
using CMapPtrToPtr = CTypedMap<void*, void*>;
using CMapWordToPtr = CTypedMap<uint16_t, void*>;

// ---- Files ----

// Why a file operation failed.
class CFileException : public CObject {
 public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };
  int m_cause = none;     // one of the causes above
  LONG m_lOsError = 0;    // the platform's error number
  CString m_strFileName;  // the file concerned
  // The cause of a platform error number.
  static int OsErrorToException(LONG os_error);
};

class CFile : public CObject {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() override { Close(); }

  // FALSE on failure, with the reason in *error when given.
  BOOL Open(const char16_t* path, UINT flags, CFileException* error = nullptr);
  void Close();
  // Answers bytes read; short at the end. A failure answers 0 and sets the
  // last error (ReadChecked and WriteChecked report it).
  virtual UINT Read(void* buffer, UINT count);
  virtual BOOL Write(const void* buffer, UINT count);
  int64_t Seek(int64_t offset, UINT from);  // -1 on failure
  void SeekToBegin() { Seek(0, begin); }
  int64_t SeekToEnd() { return Seek(0, end); }
  uint64_t GetLength() const;
  int64_t GetPosition() const;
  BOOL SetLength(uint64_t length);
  BOOL Flush();
  CString GetFilePath() const { return path_; }
  CString GetFileName() const;
  virtual BOOL IsOpen() const { return handle_ != 0 && handle_ != INVALID_HANDLE_VALUE; }

  static BOOL Remove(const char16_t* path, CFileException* error = nullptr);
  static BOOL Rename(const char16_t* from, const char16_t* to, CFileException* error = nullptr);

 private:
  DevHandle handle_ = 0;  // open file, or 0
  CString path_;          // the path it was opened with
};

// ---- Archives ----

// Values written to or read from a file in the framework's archive layout:
// little-endian numbers, counts as 16 bits (0xFFFF then 32 bits when
// larger), strings as a Unicode mark (FF FE FF) and a length (one byte
// under 255; else FF and 16 bits under 0xFFFE; else FF FF FF and 32 bits)
// followed by UTF-16LE units. Strings without the mark are single bytes,
// widened as Latin-1.
//
// Does not: keep object references or class records (no CObject
// serialization), or throw: a read past the end or a malformed length sets
// IsFailed, every later read then gives zeros and empty strings, and
// writes after a failed write are dropped.
class CArchive {
 public:
  enum Mode { store = 0, load = 1 };
  CArchive(CFile* file, UINT mode, int buffer_size = 4096);
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;
  ~CArchive();
  BOOL IsLoading() const { return mode_ == load; }
  BOOL IsStoring() const { return mode_ == store; }
  BOOL IsFailed() const { return failed_; }
  // Writes what is buffered; Close also ends the archive (the file stays
  // open). FALSE when a write failed.
  BOOL Flush();
  BOOL Close();

  CArchive& operator<<(BYTE v);
  CArchive& operator<<(uint16_t v);
  CArchive& operator<<(DWORD v);
  CArchive& operator<<(LONG v);
  CArchive& operator<<(const CString& v);
  CArchive& operator>>(BYTE& v);
  CArchive& operator>>(uint16_t& v);
  CArchive& operator>>(DWORD& v);
  CArchive& operator>>(LONG& v);
  CArchive& operator>>(CString& v);
  void WriteCount(DWORD count);
  DWORD ReadCount();
  UINT Read(void* data, UINT size);  // bytes read; short only at the end
  void Write(const void* data, UINT size);

 private:
  bool Fill();
  CFile* file_;                  // not owned
  UINT mode_;                    // store or load
  std::vector<uint8_t> buffer_;  // pending bytes
  size_t at_ = 0;                // next byte to read in buffer_
  size_t capacity_;              // buffer size
  bool failed_ = false;          // a read ran out or a write failed
  bool closed_ = false;          // Close ran
};
