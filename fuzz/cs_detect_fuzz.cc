// Every script group's detector over the input, with and without the final
// flag: the answer is undecided or a charset of the registry, the confidence
// 0-100, and a decided Japanese or Korean answer stays decided when the text
// is final.
#include <cstdint>
#include <cstdlib>

#include "base/cs_detect.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  int32_t n = int32_t(size);
  for (int32_t group = -1; group <= CS_GROUP_COUNT; ++group) {
    int32_t confidence[2];
    int32_t result[2];
    for (int final_flag = 0; final_flag < 2; ++final_flag) {
      confidence[final_flag] = -1;
      result[final_flag] = Cs_DetectCharset(group, data, n, final_flag, &confidence[final_flag]);
      int32_t r = result[final_flag];
      if (group < 0 || group >= CS_GROUP_COUNT) {
        Check(r == -1);
        continue;
      }
      Check(r == CS_DETECT_UNDECIDED || (r >= 0 && r < kCsCharsetCount));
      Check(confidence[final_flag] >= 0 && confidence[final_flag] <= 100);
      if (r >= 0) Check(Cs_Group(r) == group);
    }
    if (group >= 0 && group < CS_GROUP_COUNT && result[0] >= 0) Check(result[1] == result[0]);
  }
  return 0;
}
