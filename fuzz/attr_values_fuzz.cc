// Drives every attribute value parser over any bytes: none may read outside
// the value, loop for ever or answer outside its documented range; the
// frameset distribution gives every entry a size within the window and the
// sizes of a group add up to its share of the window.
//
// Input: one byte choosing the mask's share of the rest, then the bytes
// (the first part a value and a mask, the whole again a length list).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "markup/attr_values.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// A null pointer or a zero length passes whatever the other argument holds, so an absent part
// needs no special case at the call. Otherwise the length must be positive and the whole span must
// lie between begin and end.
bool Inside(const char* p, int32_t n, const char* begin, const char* end) {
  return p == nullptr || n == 0 || (n > 0 && p >= begin && p + n <= end);
}

void CheckDistribution(const int32_t* values, const int32_t* units, int32_t count, int32_t width,
                       int32_t border) {
  // Header and entries share one buffer, so its size is asked for rather than summed here. The
  // vector zero-fills it, so fields not set below start as zero.
  std::vector<char> bytes(size_t(Doc_FrameGridLayoutSize(0, count)));
  auto* layout = reinterpret_cast<DocFrameLayout*>(bytes.data());
  layout->first_count = count;
  layout->border = border;
  DocFrameLayoutEntry* e = Doc_FrameLayoutEntries(layout);
  for (int32_t i = 0; i < count; ++i) {
    e[i].value = values[i];
    e[i].unit = units[i] == DOC_LENGTH_PERCENT    ? DOC_GRID_PERCENT
                : units[i] == DOC_LENGTH_RELATIVE ? DOC_GRID_RELATIVE
                                                  : DOC_GRID_PIXELS;
  }
  Doc_FrameGridDistribute(layout, width, 0, 0, 0);
  // Borders lie only between entries: 3 entries with border 2 in a width of 242 leave 242 - 2 * 2
  // = 238 to share out. With 64 entries, width 244 and border 4 the result is 244 - 252 = -8, and
  // the function returns because there is nothing to share.
  int64_t total = int64_t(width) - int64_t(count - 1) * border;
  if (total < 1) return;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    Require(e[i].final_size >= 0);
    sum += e[i].final_size;
  }
  Require(sum == total);
  // Each border is pushed by 3 in turn, starting from the sizes that earlier moves left, so the
  // old sizes are read afresh for each pair. An accepted move must take from one neighbour exactly
  // what it gives the other and leave both at 1 or more.
  for (int32_t i = 0; i + 1 < count; ++i) {
    int32_t before_a = e[i].final_size, before_b = e[i + 1].final_size;
    if (Doc_FrameGridMoveBorder(layout, i, 3, width, width, 1)) {
      Require(e[i].final_size == before_a + 3 && e[i + 1].final_size == before_b - 3);
      Require(e[i].final_size >= 1 && e[i + 1].final_size >= 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  int32_t n = int32_t(size - 1);
  const char* end = text + n;
  // The first byte sets the mask's share in 256ths: with n = 100 and a byte of 64 the mask gets 25
  // bytes and the value the first 75. Even 255 gives 99, so the value is empty only when n is 0.
  int32_t cut = n * data[0] / 256;
  const char* value = text;
  int32_t value_length = n - cut;
  const char* mask = text + value_length;
  int32_t mask_length = cut;

  const char* stop = nullptr;
  int32_t left = -1;
  int32_t i16 = Doc_ParseInt16(text, n, &stop, &left);
  // The stop pointer and the count left are separate answers, and together they must land exactly
  // on the end of the text.
  Require(i16 >= -32768 && i16 <= 32767 && stop >= text && stop + left == end);
  int32_t u15 = Doc_ParseUInt15(text, n, &stop, &left);
  Require(u15 >= 0 && u15 <= 32767 && stop >= text && stop + left == end);

  AttrScan scan;
  Doc_AttrScanInit(text, n, &scan);
  for (int steps = 0; Doc_AttrScanNext(&scan); ++steps) {
    // This bound turns a scan that no longer advances into an abort instead of a hang; it allows
    // at most n + 1 attributes.
    Require(steps <= n);
    Require(Inside(scan.name, scan.name_length, text, end));
    Require(Inside(scan.value, scan.value_length, text, end));
    Require(Inside(scan.rest, scan.rest_length, text, end));
  }
  const char* found = nullptr;
  int32_t found_length = 0;
  if (Doc_FindAttrInText(text, n, "href", &found, &found_length))
    Require(Inside(found, found_length, text, end));

  int32_t type = Doc_ParseInputType(value, value_length);
  Require(type >= 0 && type <= 9);
  // The answers of these calls are dropped, so they exercise only how the parsers read and end.
  Doc_ParseScrolling(value, value_length);
  Doc_ParseYesNoNumber(value, value_length);
  Doc_ParseAlignKeyword(value, value_length, data[0] & 1);
  Doc_IsScriptType(value, value_length, data[0] & 2);
  Doc_MediaListMatches(value, value_length);
  uint32_t color = Doc_ParseHtmlColor(value, value_length);
  Require(color == kDocNoColor || color <= 0xFFFFFF);

  // The delay starts at 0, so on refusal the check for -1 proves that the parser wrote it.
  int32_t delay = 0;
  const char* url = nullptr;
  int32_t url_length = 0;
  if (Doc_ParseRefreshContent(value, value_length, &delay, &url, &url_length))
    Require(delay >= 0 && Inside(url, url_length, text, end));
  else
    Require(delay == -1 && url == nullptr);

  int32_t entries = Doc_CountInputMaskEntries(mask, mask_length);
  Require(entries >= -1 && entries <= mask_length);
  Doc_InputSpanMatchesMask(value, value_length, mask, mask_length);

  // The first call, without arrays, only counts; the second fills arrays of that size and must
  // agree on the count.
  int32_t count = Doc_ParseLengthList(text, n, nullptr, nullptr);
  Require(count >= 1 && count <= n + 1);
  std::vector<int32_t> values(static_cast<size_t>(count)), units(static_cast<size_t>(count));
  Require(Doc_ParseLengthList(text, n, values.data(), units.data()) == count);
  for (int32_t i = 0; i < count; ++i) Require(values[i] >= 0 && values[i] <= 32767);
  CheckDistribution(values.data(), units.data(), count < 64 ? count : 64, 240 + data[0],
                    data[0] % 5);
  return 0;
}
