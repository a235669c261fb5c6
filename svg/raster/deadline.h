// Deadlines that bound a time slice of work: the engine is polled and must
// hand back control within its budget.
//
// Does not: sleep or wait, or read any clock but the engine clock
// (Port_GetEngineTicks), whose pauses it therefore follows. Times are
// compared modulo 2^32, so a deadline survives the clock's wrap-around.
#pragma once

#include <cstdint>

inline constexpr int32_t kSvgNoTimeLimit = -1;         // a duration without limit
inline constexpr int32_t kSvgUnlimitedRemaining = 0x7FFFFFFF;  // what an unlimited slice has left

struct SvgDeadline {
  uint32_t start;    // engine clock at the start, ms
  int32_t duration;  // ms; negative (-1) means no limit
};

void Svg_DeadlineStart(SvgDeadline* deadline, int32_t duration);
// 1 while now - start < duration, always 1 without a limit; else 0.
int Svg_DeadlineActive(const SvgDeadline* deadline);
// start + duration - now, at least 0; 0x7FFFFFFF without a limit.
int32_t Svg_DeadlineRemaining(const SvgDeadline* deadline);
