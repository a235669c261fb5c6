// Animation elements set up from random attribute texts: byte 0 picks the
// element (animate, set, animateColor, animateMotion, animateTransform) and
// its target; the rest, split at "|", gives attributeName, from, to, by,
// values, keyTimes, keyPoints, path, calcMode, type, begin, rotate, dur,
// fill and an mpath child's d. The set-up answers 0, -6 or -8; a refusal
// leaves the document in error; every record's value run, key times and key
// points lie inside the value array, and every motion path inside the
// document's geometry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/mem.h"
#include "svg/anim_setup.h"
#include "svg/raster/results.h"
#include "svg/tests/svg_test_builder.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Ready() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

// Attribute text: the markup's own characters are replaced.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) out.push_back(c == '<' || c == '&' || c == '\'' || c == '"' ? ' ' : c);
  return out;
}

void CheckRun(int32_t first, int32_t count, int32_t total) {
  Require(count >= 0);
  if (count > 0) Require(first >= 0 && first + count <= total);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096 || !Ready()) return 0;
  static const char* kElements[] = {"animate", "set", "animateColor", "animateMotion",
                                    "animateTransform"};
  static const char* kAttrs[] = {"attributeName", "from",     "to",    "by",   "values",
                                 "keyTimes",      "keyPoints", "path", "calcMode", "type",
                                 "begin",         "rotate",   "dur",   "fill"};
  constexpr size_t kAttrCount = sizeof kAttrs / sizeof kAttrs[0];
  std::vector<std::string> fields(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == '|') {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(data[i]));
    }
  }
  std::string element = kElements[data[0] % 5];
  std::string animation = "<" + element + " id='a'";
  if (data[0] & 8) animation += " xlink:href='#" + std::string(data[0] & 16 ? "p" : "r") + "'";
  for (size_t i = 0; i < kAttrCount && i < fields.size(); ++i)
    if (!fields[i].empty()) animation += std::string(" ") + kAttrs[i] + "='" + Escape(fields[i]) + "'";
  animation += ">";
  if (fields.size() > kAttrCount) animation += "<mpath xlink:href='#p'/>";
  animation += "</" + element + ">";
  const std::string d = fields.size() > kAttrCount ? Escape(fields[kAttrCount]) : "M0 0 L5 5";
  const std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
      "<path id='p' d='" + d + "'/><rect id='r' width='5' height='5' fill='red'>" + animation +
      "</rect><text id='t'>x" + animation + "</text></svg>";
  SvgTestDocument builder;
  if (!builder.Build(text)) return 0;
  SvgDocument* document = builder.document();
  const int result = Svg_AnimSetUpDocument(nullptr, document);
  Require(result == 0 || result == SVG_MALFORMED || result == SVG_NO_MEMORY);
  if (result == SVG_MALFORMED) Require(document->error == 1);
  const int32_t total = document->animation.values.count;
  for (CellRef n = Svg_TimingFindElement(&document->timing, "a", 1); n != 0; n = 0) {
    const CellRef record = Svg_TimedElementAt(&document->timing, n)->animation;
    Require(record != 0);
    const SvgAnimationRecord r = *Svg_AnimationAt(&document->animation, record);
    Require(r.values_count > 0);
    CheckRun(r.values_first, r.values_count, total);
    CheckRun(r.key_times_first, r.key_times_count, total);
    CheckRun(r.key_points_first, r.key_points_count, total);
    Require(r.animated != 0);
    if (r.element_kind == SVG_ANIM_MOTION) {
      const SvgValue v = *Svg_AnimValuesLock(&document->animation, r.values_first);
      Svg_AnimValuesUnlock(&document->animation);
      Require(v.range.first >= 0 && v.range.count >= 0 &&
              v.range.first + v.range.count <= Geo_PathCommandCount(&document->geometry));
    }
  }
  return 0;
}
