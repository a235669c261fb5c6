// Converts page text for a form submission between the two charsets the
// first two bytes name (unknown ids included): no crash, no over-read, and
// a text between equal or unknown charsets comes back as it stands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "fuzz/net_fuzz_support.h"
#include "html/forms/forms.h"

namespace {

int32_t IdOf(uint8_t byte) {
  int32_t id = byte % (kCsCharsetCount + 1);
  return id == kCsCharsetCount ? CS_UNKNOWN : id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Require(SetUpNetFuzzHeap());
  if (size < 2 || size > 4096) return 0;
  SetFuzzInput(data, size);
  FormStore store = {};
  store.charset = IdOf(data[0]);
  const int32_t to = IdOf(data[1]);
  // An exact-size copy, so that a read past the text is caught.
  std::vector<char> text(data + 2, data + size);
  const int32_t n = int32_t(text.size());
  StrBuf out = Form_ConvertForSubmission(&store, n ? text.data() : nullptr, n, to);
  Require(out != nullptr);
  Require(Str_BufLength(out) >= 0);
  if (store.charset == to || Cs_Group(store.charset) < 0 || Cs_Group(to) < 0) {
    // Copied as it stands (a text buffer reads up to its first NUL).
    const size_t kept = n ? strnlen(text.data(), size_t(n)) : 0;
    Require(size_t(Str_BufLength(out)) == kept &&
            (kept == 0 || std::memcmp(*out, text.data(), kept) == 0));
  }
  Mem_FreeBuffer(out);
  return 0;
}
