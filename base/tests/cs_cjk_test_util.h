// Helpers of the Japanese, Chinese and Korean tests: the C library's iconv as
// the reference, and sample text.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <string>

// Converts with the C library's iconv; *ok is false when iconv refused.
inline std::string Iconv(const char* to, const char* from, const std::string& in, bool* ok) {
  iconv_t cd = iconv_open(to, from);
  *ok = cd != iconv_t(-1);
  if (!*ok) return "";
  std::string out(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  if (r != size_t(-1)) r = iconv(cd, nullptr, nullptr, &dst, &dst_left);
  iconv_close(cd);
  *ok = r != size_t(-1) && src_left == 0;
  out.resize(out.size() - dst_left);
  return out;
}

// The code point that iconv decodes a two-byte code to in charset `name`, or
// -1 when it refuses the code or gives anything but one character.
inline int32_t IconvCell(const char* name, uint8_t first, uint8_t second) {
  bool ok;
  std::string in = {char(first), char(second)};
  std::string out = Iconv("UCS-4BE", name, in, &ok);
  if (!ok || out.size() != 4) return -1;
  const auto* p = reinterpret_cast<const uint8_t*>(out.data());
  return int32_t(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}

// Sample text of each script (UTF-8).
inline const char* JapaneseSample() {
  return "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。"
         "何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。"
         "東京都千代田区、ＡＢＣ１２３、カタカナとひらがな。";
}
inline const char* KoreanSample() {
  return "대한민국 헌법은 모든 국민이 인간으로서의 존엄과 가치를 가지며, "
         "행복을 추구할 권리를 가진다고 정한다. 서울특별시의 날씨는 맑음.";
}
// Syllables outside KS X 1001, which only the extended code page has.
inline const char* KoreanExtendedSample() {
  return "똠방각하 샾 쌰 뛟 퓨 햏 읤 귁 걥 겟";
}
inline const char* SimplifiedChineseSample() {
  return "中华人民共和国是工人阶级领导的、以工农联盟为基础的人民民主专政的社会主义国家。"
         "北京是首都，上海是最大的城市。";
}
inline const char* TraditionalChineseSample() {
  return "中華民國憲法第一條：中華民國基於三民主義，為民有、民治、民享之民主共和國。"
         "臺北市是首都，高雄是港口城市。";
}
