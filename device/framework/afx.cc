// Strings, run-time class records and files.
#include "device/framework/afx.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "device/files.h"
#include "device/framework/resources.h"

namespace {

// Implements the UTF-16 string, the run-time class records and the file object of the framework.
// String methods all work on one std::u16string, clamp or reject bad indexes, and take a null text
// as empty; formatting parses the format itself and hands only single numbers to snprintf. Class
// records are chained by base pointers, and creatable ones join one mutex-guarded list that is
// searched by name. File methods turn the open flags into device file calls on one owned handle,
// and a failure is read back from the last error, so it must be reported before another call
// changes it.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x0B || c == 0x0C;
}
// A null set acts as an empty one, so the span, trim and search methods built on this need no
// check of their own.
bool InSet(const char16_t* set, char16_t c) {
  for (; set && *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}
}  // namespace

char16_t Afx_UpperCase(char16_t c) {
  return Dev_FoldCase(c);
}
// Lower case is found by searching backwards: a candidate counts only if folding it gives c again.
// For U+0401 the first candidate, U+0421, does not fold back to it, so U+0451 is tried next. A
// unit with no such partner is returned unchanged.
char16_t Afx_LowerCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  if (c < 0xC0) return c;
  for (char16_t lower : {char16_t(c + 32), char16_t(c + 80)}) {
    if (lower != c && Dev_FoldCase(lower) == c) return lower;
  }
  return c;
}

// ---- CString ----

char16_t CString::GetAt(int index) const {
  return index >= 0 && index < GetLength() ? s_[size_t(index)] : 0;
}
void CString::SetAt(int index, char16_t c) {
  if (index >= 0 && index < GetLength()) s_[size_t(index)] = c;
}
// Only ever grows the text, and the added units are NUL. GetLength counts this padding until
// ReleaseBuffer cuts it off, so the two calls belong together.
char16_t* CString::GetBuffer(int min_length) {
  if (min_length > GetLength()) s_.resize(size_t(min_length));
  return s_.data();
}
// With a buffer of 10 units holding "abc", a length of -1 finds the first NUL at 3 and cuts there.
// A length beyond the present size leaves the text as it is.
void CString::ReleaseBuffer(int length) {
  if (length < 0) {
    size_t nul = s_.find(u'\0');
    if (nul != std::u16string::npos) s_.resize(nul);
  } else if (size_t(length) <= s_.size()) {
    s_.resize(size_t(length));
  }
}
char16_t* CString::GetBufferSetLength(int length) {
  s_.resize(size_t(length > 0 ? length : 0));
  return s_.data();
}
CString& CString::operator=(const char16_t* text) {
  s_ = text ? text : u"";
  return *this;
}
CString& CString::operator=(char16_t c) {
  s_.assign(1, c);
  return *this;
}
int CString::Compare(const char16_t* text) const {
  return std::u16string_view(s_).compare(text ? text : u"");
}
// Units are compared folded, up to the shorter length; only then does length decide. "ab" against
// "ABC" matches for two units and answers -1, being shorter.
int CString::CompareNoCase(const char16_t* text) const {
  std::u16string_view b(text ? text : u"");
  size_t n = std::min(s_.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = Dev_FoldCase(s_[i]), y = Dev_FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return s_.size() == b.size() ? 0 : s_.size() < b.size() ? -1 : 1;
}
CString CString::Left(int count) const {
  return CString(std::u16string_view(s_).substr(0, size_t(std::clamp(count, 0, GetLength()))));
}
CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}
CString CString::Mid(int first, int count) const {
  // The start is clamped first, so that the room left for count cannot be negative. Mid(2, 10) of
  // "abcd" gives "cd", and a start past the end gives an empty string.
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(std::u16string_view(s_).substr(size_t(first), size_t(count)));
}
CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(std::u16string_view(s_).substr(size_t(GetLength() - count)));
}
CString CString::SpanIncluding(const char16_t* set) const {
  int i = 0;
  while (i < GetLength() && InSet(set, s_[size_t(i)])) ++i;
  return Left(i);
}
CString CString::SpanExcluding(const char16_t* set) const {
  int i = 0;
  while (i < GetLength() && !InSet(set, s_[size_t(i)])) ++i;
  return Left(i);
}
int CString::Find(char16_t c, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  size_t at = s_.find(c, size_t(start));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::Find(const char16_t* text, int start) const {
  // Unlike the search for one unit, a start equal to the length is allowed here, so an empty text
  // is found at the very end.
  if (!text || start < 0 || start > GetLength()) return -1;
  size_t at = s_.find(text, size_t(start));
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::ReverseFind(char16_t c) const {
  size_t at = s_.rfind(c);
  return at == std::u16string::npos ? -1 : int(at);
}
int CString::FindOneOf(const char16_t* set) const {
  for (int i = 0; i < GetLength(); ++i) {
    if (InSet(set, s_[size_t(i)])) return i;
  }
  return -1;
}
void CString::MakeUpper() {
  for (char16_t& c : s_) c = Afx_UpperCase(c);
}
void CString::MakeLower() {
  for (char16_t& c : s_) c = Afx_LowerCase(c);
}
void CString::MakeReverse() {
  std::reverse(s_.begin(), s_.end());
}
void CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsBlank(s_[i])) ++i;
  s_.erase(0, i);
}
void CString::TrimLeft(char16_t c) {
  size_t i = 0;
  while (i < s_.size() && s_[i] == c) ++i;
  s_.erase(0, i);
}
void CString::TrimLeft(const char16_t* set) {
  size_t i = 0;
  while (i < s_.size() && InSet(set, s_[i])) ++i;
  s_.erase(0, i);
}
void CString::TrimRight() {
  while (!s_.empty() && IsBlank(s_.back())) s_.pop_back();
}
void CString::TrimRight(char16_t c) {
  while (!s_.empty() && s_.back() == c) s_.pop_back();
}
void CString::TrimRight(const char16_t* set) {
  while (!s_.empty() && InSet(set, s_.back())) s_.pop_back();
}
int CString::Replace(char16_t from, char16_t to) {
  int n = 0;
  for (char16_t& c : s_) {
    if (c == from) c = to, ++n;
  }
  return n;
}
// Scans the old text and builds the result apart, going on after each hit, so inserted text is
// never searched again: replacing "a" by "aa" ends, and "aaa" with "aa" replaced by "b" becomes
// "ba" with a count of 1. An empty search text is refused because it would match at every step
// without moving on.
int CString::Replace(const char16_t* from, const char16_t* to) {
  if (!from || !*from) return 0;
  std::u16string_view f(from), t(to ? to : u"");
  std::u16string out;
  int n = 0;
  size_t at = 0;
  for (size_t hit; (hit = s_.find(f, at)) != std::u16string::npos; at = hit + f.size(), ++n) {
    out.append(s_, at, hit - at);
    out.append(t);
  }
  // Without a hit the string stays untouched; otherwise the tail after the last hit still has to
  // be copied.
  if (n) {
    out.append(s_, at);
    s_.swap(out);
  }
  return n;
}
int CString::Remove(char16_t c) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), c), s_.end());
  return int(before - s_.size());
}
int CString::Insert(int index, char16_t c) {
  s_.insert(size_t(std::clamp(index, 0, GetLength())), 1, c);
  return GetLength();
}
int CString::Insert(int index, const char16_t* text) {
  if (text) s_.insert(size_t(std::clamp(index, 0, GetLength())), text);
  return GetLength();
}
int CString::Delete(int index, int count) {
  // A count running past the end is cut by erase itself; an index outside the text changes
  // nothing.
  if (index >= 0 && index < GetLength() && count > 0) s_.erase(size_t(index), size_t(count));
  return GetLength();
}

void CString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}
void CString::AppendFormat(const char16_t* format, ...) {
  // The new text is formatted apart and appended last, so an argument may point into this string's
  // own text.
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  s_ += more.s_;
}

// Copies plain text and, for each "%", reads flags, width, precision and size in that order before
// taking the argument. The argument types must match the conversions, since va_arg cannot check
// them.
void CString::FormatV(const char16_t* format, va_list args) {
  std::u16string out;
  const char16_t* p = format ? format : u"";
  // Applies the width for all conversions. Zeros go between the sign and the digits: "-5" at width
  // 5 lacks 3 units and becomes "-0005". Left alignment always fills with blanks.
  auto pad = [&out](std::u16string body, int width, bool left, char16_t fill) {
    int missing = width - int(body.size());
    if (missing <= 0) {
      out += body;
    } else if (left) {
      out += body;
      out.append(size_t(missing), u' ');
    } else if (fill == u'0' && !body.empty() && (body[0] == u'-' || body[0] == u'+')) {
      out += body[0];
      out.append(size_t(missing), u'0');
      out.append(body, 1);
    } else {
      out.append(size_t(missing), fill);
      out += body;
    }
  };
  while (*p) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    const char16_t* start = p++;
    std::string flags;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags += char(*p++);
    int width = 0, precision = -1;
    if (*p == u'*') {
      width = va_arg(args, int), ++p;
      // A negative width passed through "*" means left alignment at its absolute value, as in
      // printf.
      if (width < 0) flags += '-', width = -width;
    } else {
      while (*p >= u'0' && *p <= u'9') width = std::min(width * 10 + (*p++ - u'0'), 4096);
    }
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        // A negative precision passed through "*" counts as none, because later steps test for
        // zero or more.
        precision = va_arg(args, int), ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') precision = std::min(precision * 10 + (*p++ - u'0'), 4096);
      }
    }
    int size = 0;  // 0 int, 1 long, 2 long long, -1 short
    for (;;) {
      if (*p == u'h') {
        size = -1, ++p;
      } else if (*p == u'l') {
        size = size == 1 ? 2 : 1, ++p;
      } else if (*p == u'z' || *p == u'j' || *p == u't') {
        size = 2, ++p;
      } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        size = 2, p += 3;
      } else {
        break;
      }
    }
    bool left = flags.find('-') != std::string::npos;
    char16_t fill = flags.find('0') != std::string::npos && !left ? u'0' : u' ';
    // At the end of the format conv stays 0 and p does not move past the terminator, so an
    // unfinished conversion reaches the default case and is copied as written.
    char16_t conv = *p ? *p++ : 0;
    char buf[512];
    // The width is left out of the snprintf format on purpose; padding twice would misplace the
    // fill.
    std::string spec = "%" + flags;
    switch (conv) {
      case u'%':
        out += u'%';
        break;
      case u'c':
      case u'C':
        // A char16_t passed through "..." is promoted to int, so it must be fetched as int.
        pad(std::u16string(1, char16_t(va_arg(args, int))), width, left, u' ');
        break;
      case u's':
      case u'S': {
        const char16_t* s = va_arg(args, const char16_t*);
        std::u16string body = s ? s : u"(null)";
        if (precision >= 0 && size_t(precision) < body.size()) body.resize(size_t(precision));
        pad(body, width, left, u' ');
        break;
      }
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        if (precision >= 0) spec += "." + std::to_string(precision);
        // Every integer is widened to long long below, so one length modifier serves all sizes.
        spec += "ll";
        spec += char(conv);
        long long v;
        bool is_signed = conv == u'd' || conv == u'i';
        if (size == 2) {
          v = va_arg(args, long long);
        } else if (size == 1) {
          v = is_signed ? va_arg(args, long) : (long long)(va_arg(args, unsigned long));
        } else {
          // Going through unsigned int keeps the value from being sign-extended: 0xFFFFFFFF under
          // %u prints 4294967295, not a 64-bit number.
          v = is_signed ? va_arg(args, int) : (long long)(va_arg(args, unsigned int));
          // The h size cuts to 16 bits: 65535 prints as -1 with %hd, and 65537 as 1 with %hu.
          if (size == -1) v = is_signed ? (long long)(short)v : (long long)(unsigned short)v;
        }
        if (!is_signed && size != 2 && size != 1) v = (long long)(unsigned int)v;
        snprintf(buf, sizeof buf, spec.c_str(), v);
        // A precision switches off zero filling, as in printf: 7 under "%05.3d" gives two blanks
        // and "007".
        pad(Dev_Utf8ToUtf16(buf), width, left, precision >= 0 ? u' ' : fill);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G': {
        // The cap keeps the largest double within buf: sign, 309 integer digits, point and 100
        // decimals make 411 units.
        if (precision >= 0) spec += "." + std::to_string(std::min(precision, 100));
        spec += char(conv);
        snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
        pad(Dev_Utf8ToUtf16(buf), width, left, fill);
        break;
      }
      case u'p':
        snprintf(buf, sizeof buf, "%p", va_arg(args, void*));
        pad(Dev_Utf8ToUtf16(buf), width, left, u' ');
        break;
      default:  // not a conversion: kept as written
        out.append(start, size_t(p - start));
        break;
    }
  }
  // The old text lives until here, so arguments may point into this very string.
  s_.swap(out);
}

BOOL CString::LoadString(UINT id) {
  const char16_t* text = Afx_FindString(id);
  s_ = text ? text : u"";
  return text != nullptr;
}

// ---- Run-time classes ----

namespace {
std::mutex g_classes_lock;
// A function-local static is built on first use. Registration runs from static initializers of
// other source files, whose order is not fixed, so a plain global might not exist yet.
std::vector<const CRuntimeClass*>& Classes() {
  static std::vector<const CRuntimeClass*> classes;
  return classes;
}
}  // namespace

// The end of every base chain: its null base stops the walk in IsDerivedFrom.
const CRuntimeClass CObject::classCObject = {"CObject", int(sizeof(CObject)), 0xFFFF, nullptr,
                                             nullptr};
const CRuntimeClass* CObject::GetRuntimeClass() const {
  return &classCObject;
}

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}
// Compares record addresses, not names. A class counts as derived from itself, and a null base
// gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
    if (c == base) return TRUE;
  }
  return FALSE;
}
// Keeps the pointer only, so the record must live as long as the program. The result lets
// IMPLEMENT_SERIAL run this call as the initializer of a static int.
int Afx_RegisterClass(const CRuntimeClass* rc) {
  std::lock_guard<std::mutex> hold(g_classes_lock);
  Classes().push_back(rc);
  return 1;
}
const CRuntimeClass* CRuntimeClass::FromName(const char* name) {
  std::lock_guard<std::mutex> hold(g_classes_lock);
  // Names are compared by content, and the record registered first wins when two share a name.
  for (const CRuntimeClass* rc : Classes()) {
    if (std::string_view(rc->m_lpszClassName) == name) return rc;
  }
  return nullptr;
}

// ---- Files ----

int CFileException::OsErrorToException(LONG os_error) {
  switch (uint32_t(os_error)) {
    case ERROR_SUCCESS:
      return none;
    case ERROR_FILE_NOT_FOUND:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return badPath;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return accessDenied;
    case ERROR_INVALID_HANDLE:
      return invalidFile;
    case ERROR_SHARING_VIOLATION:
      return sharingViolation;
    default:
      return genericException;
  }
}

namespace {
// Reads the last error, so it must run straight after the failed call.
void Report(CFileException* error, const char16_t* path) {
  if (!error) return;
  error->m_lOsError = LONG(GetLastError());
  error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
  // A failure must not look like success to a caller testing m_cause, even when the last error is
  // 0.
  if (error->m_cause == CFileException::none) error->m_cause = CFileException::genericException;
  error->m_strFileName = path;
}
}  // namespace

// Closes any file already open, even if the new open then fails. For example, flags 0x1021
// (modeCreate, shareDenyWrite, modeWrite) ask for GENERIC_WRITE, FILE_SHARE_READ and
// CREATE_ALWAYS.
BOOL CFile::Open(const char16_t* path, UINT flags, CFileException* error) {
  Close();
  if (error) *error = CFileException();
  if (!path || !*path) {
    // Set before Report, which takes the cause from the last error.
    SetLastError(ERROR_INVALID_NAME);
    Report(error, path);
    return FALSE;
  }
  uint32_t access = (flags & 3) == modeWrite       ? GENERIC_WRITE
                    : (flags & 3) == modeReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                   : GENERIC_READ;
  uint32_t share;
  // The flags name what others are denied, while the share mode names what they may do, so denying
  // writes means sharing reads.
  switch (flags & 0x70) {
    case shareExclusive:
      share = 0;
      break;
    case shareDenyWrite:
      share = FILE_SHARE_READ;
      break;
    case shareDenyRead:
      share = FILE_SHARE_WRITE;
      break;
    case shareDenyNone:
      share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      break;
    default:  // compatibility mode shares nothing
      share = 0;
      break;
  }
  // modeNoTruncate matters only together with modeCreate; without modeCreate the file must exist
  // and keeps its contents.
  uint32_t creation = (flags & modeCreate)
                          ? ((flags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS)
                          : OPEN_EXISTING;
  DevHandle h = CreateFileW(path, access, share, creation, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    Report(error, path);
    return FALSE;
  }
  handle_ = h;
  path_ = path;
  return TRUE;
}
void CFile::Close() {
  if (IsOpen()) CloseHandle(handle_);
  // Clearing the handle makes a second Close, or the destructor after it, do nothing. The path is
  // kept.
  handle_ = 0;
}
UINT CFile::Read(void* buffer, UINT count) {
  uint32_t done = 0;
  if (!IsOpen() || !ReadFile(handle_, buffer, count, &done)) return 0;
  return done;
}
BOOL CFile::Write(const void* buffer, UINT count) {
  uint32_t done = 0;
  // A write that stores fewer bytes than asked counts as a failure.
  return IsOpen() && WriteFile(handle_, buffer, count, &done) && done == count;
}
int64_t CFile::Seek(int64_t offset, UINT from) {
  if (!IsOpen()) return -1;
  // The signed distance travels as two words: -1 becomes high -1 and low 0xFFFFFFFF.
  // SetFilePointer puts the new position's high word back into high.
  int32_t high = int32_t(offset >> 32);
  uint32_t low = SetFilePointer(handle_, int32_t(uint32_t(offset)), &high, from);
  // 0xFFFFFFFF is also the valid low word of a position such as 4294967295, so the last error has
  // to tell the two apart.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return (int64_t(high) << 32) | low;
}
uint64_t CFile::GetLength() const {
  if (!IsOpen()) return 0;
  uint32_t high = 0;
  uint32_t low = GetFileSize(handle_, &high);
  return (uint64_t(high) << 32) | low;
}
int64_t CFile::GetPosition() const {
  if (!IsOpen()) return -1;
  int32_t high = 0;
  // Moving by 0 from the current position only asks where it is.
  uint32_t low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
  return (int64_t(high) << 32) | low;
}
// SetEndOfFile cuts or extends at the current position, so that is moved first and then put back,
// but not past the new end: from position 80, a length of 50 leaves it at 50, and a length of 200
// at 80.
BOOL CFile::SetLength(uint64_t length) {
  int64_t keep = GetPosition();
  if (Seek(int64_t(length), begin) < 0 || !SetEndOfFile(handle_)) return FALSE;
  Seek(std::min<int64_t>(keep, int64_t(length)), begin);
  return TRUE;
}
BOOL CFile::Flush() {
  return IsOpen() && FlushFileBuffers(handle_);
}
CString CFile::GetFileName() const {
  // Either separator may come last, so the later one wins. With neither, both searches give -1 and
  // Mid(0) returns the whole path.
  int slash = std::max(path_.ReverseFind(u'\\'), path_.ReverseFind(u'/'));
  return path_.Mid(slash + 1);
}
BOOL CFile::Remove(const char16_t* path, CFileException* error) {
  if (DeleteFileW(path)) return TRUE;
  Report(error, path);
  return FALSE;
}
BOOL CFile::Rename(const char16_t* from, const char16_t* to, CFileException* error) {
  if (MoveFileW(from, to)) return TRUE;
  // The record names the source path, even when the target caused the failure.
  Report(error, from);
  return FALSE;
}
