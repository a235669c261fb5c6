// Charset auto-detection: which charset of a script group the first bytes of
// a text are written in, with a confidence in percent.
//
// Does not: look beyond the bytes it is given, remember anything between
// calls, or allocate. Only three groups look at the text: Japanese
// (Shift_JIS, EUC-JP or ISO-2022-JP, scored by character tests), Korean
// (EUC-KR or KS_C_5601-1987) and Unicode (byte-order marks and UTF-8
// validity); every other group answers its one fixed charset.
#pragma once

#include <cstdint>

#include "base/charset.h"

constexpr int32_t CS_DETECT_UNDECIDED = -2;  // nothing to go on yet (more data may decide)

// One charset under test.
struct DetectCandidate {
  int32_t id;        // charset id
  int32_t points;    // score points of its characters
  int32_t good;      // bytes of characters typical of it
  int32_t doubtful;  // bytes of characters that other candidates read alike
  int32_t invalid;   // bytes of invalid sequences
};
void Cs_InitCandidate(DetectCandidate* candidate, int32_t id);
int32_t Cs_DetectScore(const DetectCandidate* candidate);

// -1 for a group outside 0-15; otherwise the group's detector: a charset id,
// or CS_DETECT_UNDECIDED. `final_flag`: no more data will come.
int32_t Cs_DetectCharset(int32_t group, const uint8_t* bytes, int32_t n, int final_flag,
                         int32_t* out_confidence);
int32_t Cs_DetectCharsetInGroup(int32_t group, const uint8_t* bytes, int32_t n, int final_flag,
                                int32_t* out_confidence);

// The detectors of the ScriptGroupTable.
int32_t Cs_DetectJapanese(const uint8_t* bytes, int32_t n, int final_flag, int32_t* out_confidence);
int32_t Cs_DetectKorean(const uint8_t* bytes, int32_t n, int final_flag, int32_t* out_confidence);
int32_t Cs_DetectUnicode(const uint8_t* bytes, int32_t n, int final_flag, int32_t* out_confidence);
template <int32_t Id>
int32_t Cs_DetectFixed(const uint8_t*, int32_t, int, int32_t* out_confidence) {
  if (out_confidence) *out_confidence = 100;
  return Id;
}

// Scoring passes over a whole text for one candidate.
void Cs_JpScoreText(DetectCandidate* candidate, const uint8_t* bytes, int32_t n);
void Cs_KoScoreText(DetectCandidate* candidate, const uint8_t* bytes, int32_t n);
