/*
 * Time budgets measured on the engine clock: the start tick and the duration are stored once, and
 * later calls compare the elapsed ticks with them.
 */
#include "svg/raster/deadline.h"

#include "port/clock.h"

namespace {

// now - start as a signed difference modulo 2^32.
int32_t Elapsed(const SvgDeadline* deadline) {
  // Start 0xFFFFFFF0 and now 0x10 give 32, since the unsigned subtraction wraps; the cast then
  // makes it signed.
  return static_cast<int32_t>(Port_GetEngineTicks() - deadline->start);
}

}  // namespace

void Svg_DeadlineStart(SvgDeadline* deadline, int32_t duration) {
  deadline->start = Port_GetEngineTicks();
  deadline->duration = duration;
}

int Svg_DeadlineActive(const SvgDeadline* deadline) {
  if (deadline->duration < 0) return 1;
  return Elapsed(deadline) < deadline->duration;
}

int32_t Svg_DeadlineRemaining(const SvgDeadline* deadline) {
  if (deadline->duration < 0) return kSvgUnlimitedRemaining;
  // start + duration - now, with the difference taken modulo 2^32.
  int32_t left = static_cast<int32_t>(static_cast<uint32_t>(deadline->duration) -
                                      static_cast<uint32_t>(Elapsed(deadline)));
  return left > 0 ? left : 0;
}
