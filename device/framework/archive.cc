// Archives in the framework's layout, and string-list serialization.
#include <algorithm>
#include <cstring>

#include "device/framework/afx.h"

// Moves typed values between memory and a file through a buffer, low byte first. The operators go
// through Put and Take, which use Write and Read; those call Flush when the buffer is full and
// Fill when it is used up. An archive either stores or loads, and a failure stays set, so a caller
// can move many values and test once at the end. The file is not owned and must stay open until
// Close or the destructor has written the last bytes.
CArchive::CArchive(CFile* file, UINT mode, int buffer_size)
    : file_(file), mode_(mode), capacity_(size_t(std::max(buffer_size, 64))) {
  if (!file_ || !file_->IsOpen()) failed_ = true;
}
CArchive::~CArchive() {
  Close();
}
BOOL CArchive::Flush() {
  // A loading archive has nothing to write, so this only reports whether it is still good.
  if (mode_ != store || failed_) return !failed_;
  if (!buffer_.empty() && !file_->Write(buffer_.data(), UINT(buffer_.size()))) failed_ = true;
  buffer_.clear();
  return !failed_;
}
BOOL CArchive::Close() {
  if (closed_) return !failed_;
  // Set before the flush, so a second call, such as the destructor's after an explicit Close,
  // writes nothing more. The file itself is left open.
  closed_ = true;
  return Flush();
}

// With a capacity of 64, writing 100 bytes fills the buffer, flushes 64 and leaves 36 waiting.
// Since a full buffer is flushed at once, there is always room when the loop starts again.
void CArchive::Write(const void* data, UINT size) {
  if (mode_ != store || failed_ || closed_) return;
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    size_t room = capacity_ - buffer_.size();
    size_t n = std::min<size_t>(room, size);
    buffer_.insert(buffer_.end(), p, p + n);
    p += n;
    size -= UINT(n);
    if (buffer_.size() == capacity_ && !Flush()) return;
  }
}
bool CArchive::Fill() {
  if (failed_ || !file_) return false;
  // Bytes already read are dropped, and new ones go after whatever is left, so no unread data is
  // lost. FALSE means the file gave nothing more.
  buffer_.erase(buffer_.begin(), buffer_.begin() + long(at_));
  at_ = 0;
  size_t had = buffer_.size();
  buffer_.resize(had + capacity_);
  UINT got = file_->Read(buffer_.data() + had, UINT(capacity_));
  buffer_.resize(had + got);
  return got > 0;
}
// May return fewer bytes than asked for at the end of the file. That alone does not mark the
// archive failed; Take and the string reader do so, as they need the full count.
UINT CArchive::Read(void* data, UINT size) {
  if (mode_ != load || failed_) return 0;
  auto* p = static_cast<uint8_t*>(data);
  UINT done = 0;
  while (done < size) {
    if (at_ == buffer_.size() && !Fill()) break;
    size_t n = std::min<size_t>(buffer_.size() - at_, size - done);
    std::memcpy(p + done, buffer_.data() + at_, n);
    at_ += n;
    done += UINT(n);
  }
  return done;
}

namespace {
// Reads exactly `size` bytes or marks the archive failed and zeroes them.
template <class T>
T Take(CArchive& ar, bool* failed) {
  uint8_t bytes[sizeof(T)] = {};
  if (ar.Read(bytes, sizeof(T)) != sizeof(T)) {
    *failed = true;
    return T(0);
  }
  T v = 0;
  // The bytes 34 12 give 0x1234 on any processor, because the value is built by shifting and not
  // by copying memory.
  for (size_t i = 0; i < sizeof(T); ++i) v |= T(T(bytes[i]) << (8 * i));
  return v;
}
template <class T>
void Put(CArchive& ar, T v) {
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = uint8_t(uint64_t(v) >> (8 * i));
  ar.Write(bytes, sizeof(T));
}
}  // namespace

CArchive& CArchive::operator<<(BYTE v) {
  Put(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(uint16_t v) {
  Put(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(DWORD v) {
  Put(*this, v);
  return *this;
}
CArchive& CArchive::operator<<(LONG v) {
  // Stored as the unsigned 32-bit pattern and turned back on reading, so negative numbers survive.
  Put(*this, uint32_t(v));
  return *this;
}
CArchive& CArchive::operator>>(BYTE& v) {
  v = Take<uint8_t>(*this, &failed_);
  return *this;
}
CArchive& CArchive::operator>>(uint16_t& v) {
  v = Take<uint16_t>(*this, &failed_);
  return *this;
}
CArchive& CArchive::operator>>(DWORD& v) {
  v = Take<uint32_t>(*this, &failed_);
  return *this;
}
CArchive& CArchive::operator>>(LONG& v) {
  v = LONG(Take<uint32_t>(*this, &failed_));
  return *this;
}

// Small counts take two bytes and 0xFFFF announces a four-byte count. So 65534 is stored as FE FF,
// while 65535 already needs FF FF FF FF 00 00.
void CArchive::WriteCount(DWORD count) {
  if (count < 0xFFFF) {
    Put(*this, uint16_t(count));
  } else {
    Put(*this, uint16_t(0xFFFF));
    Put(*this, uint32_t(count));
  }
}
DWORD CArchive::ReadCount() {
  uint16_t small = Take<uint16_t>(*this, &failed_);
  if (small != 0xFFFF) return small;
  return Take<uint32_t>(*this, &failed_);
}

// The length comes after the mark, in one, two or four bytes as needed, and counts 16-bit units.
// The text AB is stored as FF FE FF 02 41 00 42 00.
CArchive& CArchive::operator<<(const CString& v) {
  uint32_t n = uint32_t(v.GetLength());
  Put(*this, uint8_t(0xFF));
  Put(*this, uint16_t(0xFFFE));  // the Unicode mark
  if (n < 0xFF) {
    Put(*this, uint8_t(n));
  } else if (n < 0xFFFE) {
    Put(*this, uint8_t(0xFF));
    Put(*this, uint16_t(n));
  } else {
    Put(*this, uint8_t(0xFF));
    Put(*this, uint16_t(0xFFFF));
    Put(*this, n);
  }
  for (char16_t c : v.Str()) Put(*this, uint16_t(c));
  return *this;
}
CArchive& CArchive::operator>>(CString& v) {
  v.Empty();
  bool unicode = false;
  uint32_t n = Take<uint8_t>(*this, &failed_);
  if (n == 0xFF) {
    n = Take<uint16_t>(*this, &failed_);
    if (n == 0xFFFE) {
      unicode = true;
      n = Take<uint8_t>(*this, &failed_);
      // 0xFF says that a wider length follows. 300 characters are stored as FF 2C 01 after the
      // mark.
      if (n == 0xFF) n = Take<uint16_t>(*this, &failed_);
    }
    // Shared by both forms: byte strings and Unicode strings use the same escape to a four-byte
    // length.
    if (n == 0xFFFF) n = Take<uint32_t>(*this, &failed_);
  }
  if (failed_) return *this;
  // The length is read piece by piece, so a damaged length cannot make a
  // huge allocation before the data runs out.
  std::u16string text;
  uint8_t chunk[4096];
  // Counted in 64 bits, since doubling a large 32-bit length would overflow.
  uint64_t left = uint64_t(n) * (unicode ? 2 : 1);
  while (left > 0) {
    UINT want = UINT(std::min<uint64_t>(left, sizeof chunk));
    if (Read(chunk, want) != want) {
      failed_ = true;
      return *this;
    }
    if (unicode) {
      // The chunk size and the byte count are both even, so a character is never split between two
      // chunks.
      for (UINT i = 0; i + 1 < want; i += 2) text += char16_t(chunk[i] | (chunk[i + 1] << 8));
    } else {
      // Without the mark each byte becomes one character of the same value; no code page is
      // applied.
      for (UINT i = 0; i < want; ++i) text += char16_t(chunk[i]);
    }
    left -= want;
  }
  v = CString(text);
  return *this;
}

void Afx_SerializeStringList(CStringList& list, CArchive& ar) {
  if (ar.IsStoring()) {
    ar.WriteCount(DWORD(list.GetCount()));
    for (POSITION p = list.GetHeadPosition(); p;) ar << list.GetNext(p);
    return;
  }
  DWORD count = ar.ReadCount();
  // Loaded strings are added to what the list already holds. A damaged count cannot keep the loop
  // going, as the first failed read ends it.
  for (DWORD i = 0; i < count && !ar.IsFailed(); ++i) {
    CString s;
    ar >> s;
    if (ar.IsFailed()) break;
    list.AddTail(s);
  }
}
