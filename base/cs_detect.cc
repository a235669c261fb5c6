/*
 * Guesses a text's charset by decoding it once per candidate and comparing scores. A scoring pass
 * adds up points and good, doubtful and invalid bytes in a DetectCandidate, Cs_DetectScore turns
 * these into one number, and Choose picks the highest. Japanese and Korean work this way, while
 * Unicode looks at leading bytes first and then counts valid and invalid UTF-8 bytes.
 * Cs_DetectCharset reaches a detector through the script group table. No state outlives a call.
 */
#include "base/cs_detect.h"

#include "base/cs_chinese_korean.h"
#include "base/cs_japanese.h"
#include "base/cs_unicode.h"

namespace {

// Factor out of 255 for the share of invalid bytes, indexed by invalid * 9 / total. With 50
// invalid bytes in 100 the index is 4 and the factor 190. Index 9 would need a text with no valid
// byte, for which Cs_DetectScore has already returned 0.
constexpr int32_t kWeights[10] = {255, 255, 250, 230, 190, 130, 80, 15, 1, 0};

inline bool In(int v, int lo, int hi) {
  return v >= lo && v <= hi;
}

// The character tests of the Japanese detector, on a class-21 character in
// Shift_JIS, EUC-JP or 7-bit JIS form: each holds when the first byte and the
// second byte fall in one of its ranges.
enum JpTest { kSymbol, kDigit, kLatin, kHiragana, kKatakana, kStop, kKanji1, kKanji2, kDoubtful };
struct JpRange {
  uint8_t first_lo, first_hi, second_lo, second_hi;
};
// The low bound lies above the high one, so no byte fits; it fills the second slot of a test that
// needs one range.
constexpr JpRange kNever = {1, 0, 1, 0};
// Indexed by byte form, then JpTest, then range, so the rows must keep the order of the enum and
// of the form numbers in JpTest().
constexpr JpRange kJpTests[3][9][2] = {
    {
        // Shift_JIS
        {{0x81, 0x81, 0x40, 0x7E}, {0x81, 0x81, 0x80, 0xAC}},  // symbol
        {{0x82, 0x82, 0x4F, 0x58}, kNever},                    // full-width digit
        {{0x82, 0x82, 0x60, 0x79}, {0x82, 0x82, 0x81, 0x9A}},  // full-width Latin
        {{0x82, 0x82, 0xA0, 0xF0}, kNever},                    // hiragana
        {{0x83, 0x83, 0x40, 0x7E}, {0x83, 0x83, 0x80, 0x96}},  // katakana
        {{0x81, 0x81, 0x41, 0x42}, kNever},                    // ideographic comma, full stop
        {{0x88, 0x96, 0x00, 0xFF}, {0x98, 0x98, 0x00, 0x72}},  // level-1 kanji
        {{0x98, 0xE9, 0x00, 0xFF}, {0xEA, 0xEA, 0x00, 0xA4}},  // level-2 kanji
        {{0xE0, 0xFF, 0x00, 0xFF}, {0x8E, 0x8E, 0xA1, 0xDF}},  // doubtful
    },
    {
        // EUC-JP
        {{0xA1, 0xA1, 0xA1, 0xFE}, {0xA2, 0xA2, 0xA1, 0xAE}},
        {{0xA3, 0xA3, 0xB0, 0xB9}, kNever},
        {{0xA3, 0xA3, 0xC1, 0xDA}, {0xA3, 0xA3, 0xE1, 0xFA}},
        {{0xA4, 0xA4, 0xA1, 0xF3}, kNever},
        {{0xA5, 0xA5, 0xA1, 0xF6}, kNever},
        {{0xA1, 0xA1, 0xA2, 0xA3}, kNever},
        {{0xB0, 0xCE, 0x00, 0xFF}, {0xCF, 0xCF, 0x00, 0xD3}},
        {{0xD0, 0xF3, 0x00, 0xFF}, {0xF4, 0xF4, 0x00, 0xA6}},
        {{0xA1, 0xDF, 0xA1, 0xDF}, {0xE0, 0xFF, 0x00, 0xFF}},
    },
    {
        // 7-bit JIS (ISO-2022-JP)
        {{0x21, 0x21, 0x21, 0x7E}, {0x22, 0x22, 0x21, 0x2E}},
        {{0x23, 0x23, 0x30, 0x39}, kNever},
        {{0x23, 0x23, 0x41, 0x5A}, {0x23, 0x23, 0x61, 0x7A}},
        {{0x24, 0x24, 0x21, 0x73}, kNever},
        {{0x25, 0x25, 0x21, 0x76}, kNever},
        {{0x21, 0x21, 0x22, 0x23}, kNever},
        {{0x30, 0x4E, 0x00, 0xFF}, {0x4F, 0x4F, 0x00, 0x53}},
        {{0x50, 0x73, 0x00, 0xFF}, {0x74, 0x74, 0x00, 0x26}},
        {kNever, kNever},
    },
};

bool JpTest(int32_t charset, const CharInfo& c, JpTest test) {
  // Half-width katakana and other classes pass just the doubtful test, so they earn no points and
  // count as doubtful bytes.
  if (c.klass != CS_CLASS_JIS0208) return test == kDoubtful;
  int32_t row = charset == CS_SHIFT_JIS ? 0 : charset == CS_EUC_JP ? 1 : 2;
  for (const JpRange& r : kJpTests[row][test])
    if (In(c.bytes[0], r.first_lo, r.first_hi) && In(c.bytes[1], r.second_lo, r.second_hi))
      return true;
  return false;
}

int32_t JpPoints(int32_t charset, const CharInfo& c) {
  // The tests overlap, so the order decides: the Shift_JIS full stop 81 42 is also a symbol, but
  // earns 3 here and not 1.
  if (JpTest(charset, c, kHiragana) || JpTest(charset, c, kStop) || JpTest(charset, c, kKatakana))
    return 3;
  if (JpTest(charset, c, kKanji1)) return 2;
  if (JpTest(charset, c, kSymbol) || JpTest(charset, c, kDigit) || JpTest(charset, c, kLatin) ||
      JpTest(charset, c, kKanji2))
    return 1;
  return 0;
}

// The best candidate by score; ties keep the earlier one.
int32_t Choose(const DetectCandidate* candidates, int32_t k, int final_flag, int32_t* confidence) {
  // Starting at 0 with a strict comparison means a candidate without any score is never chosen,
  // and all-ASCII Japanese input ends up undecided.
  int32_t best = -1, best_score = 0;
  for (int32_t i = 0; i < k; ++i) {
    int32_t score = Cs_DetectScore(&candidates[i]);
    if (score > best_score) {
      best_score = score;
      best = i;
    }
  }
  if (best < 0) return CS_DETECT_UNDECIDED;
  // A weak lead may still change while more data can come; on the last piece it is accepted.
  if (best_score < 10 && !final_flag) return CS_DETECT_UNDECIDED;
  const DetectCandidate& c = candidates[best];
  int64_t valid = int64_t(c.good) + c.doubtful;
  // The winner has a score above 0, hence at least one valid byte, so the divisor cannot be 0.
  if (confidence) *confidence = int32_t(valid * 100 / (valid + c.invalid));
  return c.id;
}

}  // namespace

void Cs_InitCandidate(DetectCandidate* c, int32_t id) {
  c->id = id;
  c->points = c->good = c->doubtful = c->invalid = 0;
}

// Average points per valid byte, scaled by 255 and then cut by the weight for invalid bytes. For
// 35 points, 70 valid and 30 invalid bytes, the index is 2, the average 35 * 255 / 70 = 127 and
// the score 250 * 127 / 255 = 124.
int32_t Cs_DetectScore(const DetectCandidate* c) {
  int64_t v = int64_t(c->good) + c->doubtful;
  if (v == 0) return 0;
  int64_t i = int64_t(c->invalid) * 9 / (c->invalid + v);
  int64_t s = int64_t(c->points) * 255 / v;
  return int32_t(kWeights[i] * s / 255);
}

void Cs_JpScoreText(DetectCandidate* c, const uint8_t* bytes, int32_t n) {
  int32_t state[10];
  // One state serves the whole pass, because an ISO-2022-JP escape governs the characters after
  // it.
  Cs_InitDecoderState(state);
  int32_t pos = 0;
  while (pos < n) {
    CharInfo info;
    int32_t length = c->id == CS_SHIFT_JIS ? Cs_DecodeSjis(bytes + pos, n - pos, &info, state)
                     : c->id == CS_EUC_JP  ? Cs_DecodeEucJp(bytes + pos, n - pos, &info, state)
                                           : Cs_DecodeIso2022Jp(bytes + pos, n - pos, &info, state);
    // A character cut off by the end of the data counts neither for nor against the candidate.
    if (length == 0) break;
    if (length < 0) {
      // A negative length is the number of bytes to skip, so subtracting it adds to the count and
      // moves forward.
      c->invalid -= length;
      pos -= length;
      continue;
    }
    pos += length;
    // Control and ASCII characters are no evidence for one Japanese charset over another, so they
    // stay out of all counts.
    if (info.klass == CS_CLASS_CONTROL || info.klass == CS_CLASS_ASCII) continue;
    bool escape = info.klass == CS_CLASS_ISO2022_ESCAPE;
    c->points += escape ? 10 : JpPoints(c->id, info);
    if (escape || !JpTest(c->id, info, kDoubtful))
      c->good += length;
    else
      c->doubtful += length;
  }
}

void Cs_KoScoreText(DetectCandidate* c, const uint8_t* bytes, int32_t n) {
  int32_t pos = 0;
  while (pos < n) {
    int32_t klass;
    int32_t length = c->id == CS_EUC_KR ? Cs_EucKrCharLength(bytes + pos, n - pos, &klass)
                                        : Cs_Ksc5601CharLength(bytes + pos, n - pos, &klass);
    if (length == 0) break;
    if (length < 0) {
      c->invalid -= length;
      pos -= length;
      continue;
    }
    pos += length;
    if (klass == CS_CLASS_ASCII) continue;
    // A class-UHC character earns ten times the points of a KS X 1001 one, which counts as
    // doubtful. Other classes earn none but add good bytes, which lowers the average.
    if (klass == CS_CLASS_UHC) {
      c->points += 10;
      c->good += length;
    } else if (klass == CS_CLASS_KSX1001) {
      c->points += 1;
      c->doubtful += length;
    } else {
      c->good += length;
    }
  }
}

int32_t Cs_DetectJapanese(const uint8_t* bytes, int32_t n, int final_flag, int32_t* confidence) {
  if (confidence) *confidence = 0;
  DetectCandidate candidates[3];
  const int32_t ids[3] = {CS_SHIFT_JIS, CS_EUC_JP, CS_ISO_2022_JP};
  int32_t k = 0;
  for (int32_t id : ids) {
    // k moves on only past a kept candidate, so the next id overwrites a rejected one.
    Cs_InitCandidate(&candidates[k], id);
    Cs_JpScoreText(&candidates[k], bytes, n < 0 ? 0 : n);
    // Text with a byte sequence that the charset cannot hold is not in it:
    // Latin-1 letters pair up into "kanji" often enough to outscore the
    // real thing, and decoding it so loses the letters.
    if (candidates[k].invalid == 0) ++k;
  }
  return Choose(candidates, k, final_flag, confidence);
}

int32_t Cs_DetectKorean(const uint8_t* bytes, int32_t n, int final_flag, int32_t* confidence) {
  if (confidence) *confidence = 0;
  DetectCandidate candidates[2];
  Cs_InitCandidate(&candidates[0], CS_EUC_KR);
  Cs_InitCandidate(&candidates[1], CS_KS_C_5601);
  // Unlike the Japanese detector, this one keeps candidates with invalid bytes; they lose through
  // kWeights.
  for (DetectCandidate& c : candidates) Cs_KoScoreText(&c, bytes, n < 0 ? 0 : n);
  return Choose(candidates, 2, final_flag, confidence);
}

int32_t Cs_DetectUnicode(const uint8_t* bytes, int32_t n, int final_flag, int32_t* confidence) {
  if (confidence) *confidence = 0;
  auto hit = [&](int32_t id) {
    if (confidence) *confidence = 100;
    return id;
  };
  if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return hit(CS_UTF16_BE);
  if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return hit(CS_UTF16_LE);
  // Without a byte-order mark, a zero byte followed by a nonzero one is taken as the high half of
  // a big-endian unit, as in 00 41.
  if (n > 2 && bytes[0] == 0 && bytes[1] != 0) return hit(CS_UTF16_BE);
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return hit(CS_UTF8);
  int64_t good = 0, bad = 0;
  int32_t pos = 0;
  while (pos < n) {
    CharInfo c;
    int32_t length = Cs_DecodeUtf8(bytes + pos, n - pos, &c, nullptr);
    if (length == 0) break;
    if (length < 0) {
      // The decoder reports a byte-order mark as a sequence to skip, which must not count as an
      // error.
      if (c.klass != CS_CLASS_UTF8_BOM) bad -= length;
      pos -= length;
      continue;
    }
    // Single bytes prove nothing about UTF-8, so just the multi-byte sequences count.
    if (length > 1) good += length;
    pos += length;
  }
  if (bad == 0) return good == 0 ? CS_DETECT_UNDECIDED : hit(CS_UTF8);
  // Text with errors is accepted only at the end of the data and when valid bytes outnumber bad
  // ones: 90 good and 10 bad give a confidence of 80.
  if (!final_flag || good <= bad) return CS_DETECT_UNDECIDED;
  if (confidence) *confidence = int32_t((good - bad) * 100 / (good + bad));
  return CS_UTF8;
}

int32_t Cs_DetectCharset(int32_t group, const uint8_t* bytes, int32_t n, int final_flag,
                         int32_t* out_confidence) {
  if (group < 0 || group >= CS_GROUP_COUNT) return -1;
  CsDetectFn detect = kCsScriptGroups[group].detect;
  return detect(bytes, n, final_flag, out_confidence);
}

int32_t Cs_DetectCharsetInGroup(int32_t group, const uint8_t* bytes, int32_t n, int final_flag,
                                int32_t* out_confidence) {
  int32_t local;
  // The local takes the confidence when the caller passes null, so the detector gets a valid
  // pointer either way.
  return Cs_DetectCharset(group, bytes, n, final_flag, out_confidence ? out_confidence : &local);
}
