// Loads a string-list archive from arbitrary bytes: the load must end
// (failed or not) without reading past the data, and whatever it kept must
// store and load back to the same list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/framework/afx.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A file over bytes in memory, so each input costs no device file.
class BytesFile : public CFile {
 public:
  std::vector<uint8_t> bytes;  // the contents
  size_t at = 0;               // read position
  UINT Read(void* buffer, UINT count) override {
    size_t n = std::min<size_t>(count, bytes.size() - at);
    if (n) std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return UINT(n);
  }
  BOOL Write(const void* buffer, UINT count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes.insert(bytes.end(), p, p + count);
    return TRUE;
  }
  BOOL IsOpen() const override { return TRUE; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BytesFile in;
  in.bytes.assign(data, data + size);
  CStringList list;
  {
    CArchive ar(&in, CArchive::load, 256);
    Afx_SerializeStringList(list, ar);
    Check(in.at <= size);
  }
  BytesFile out;
  {
    CArchive ar(&out, CArchive::store);
    Afx_SerializeStringList(list, ar);
    Check(ar.Close());
  }
  CStringList back;
  CArchive ar(&out, CArchive::load);
  Afx_SerializeStringList(back, ar);
  Check(!ar.IsFailed());
  Check(back.GetCount() == list.GetCount());
  for (POSITION a = list.GetHeadPosition(), b = back.GetHeadPosition(); a;) {
    Check(list.GetNext(a) == back.GetNext(b));
  }
  return 0;
}
