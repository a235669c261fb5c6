// The wave-output buffer ring: which slot a write fills next.

#include <gtest/gtest.h>

#include "plugins/flash/sound_device.h"
#include "shell/wave_ring.h"

namespace {

struct Case {
  const char* what;
  const char* slots;  // per slot: '.' free, 'q' held by the device, '-' no memory
  int32_t next;
  int expect;
  int32_t next_after;
};

// The search starts at next modulo 8 and wraps once round: 11 starts at slot 3, which is held, so
// slot 4 is chosen and next becomes 5. After slot 7 next is 0. When no slot is usable the result
// is -1 and next stays as it was.
TEST(WaveRing, ChoosesTheFirstUsableSlotFromTheNextPosition) {
  const Case cases[] = {
      {"all free from 0", "........", 0, 0, 1},
      {"all held", "qqqqqqqq", 5, -1, 5},
      {"3 and 6 free from 4", "qqq.qq.q", 4, 6, 7},
      {"wraps past 7", ".qqqqqqq", 6, 0, 1},
      {"the last slot", "qqqqqqq.", 7, 7, 0},
      {"no memory is never chosen", "--------", 2, -1, 2},
      {"memoryless and held skipped", "-q-q.qqq", 0, 4, 5},
      {"position taken modulo 8", "...q....", 11, 4, 5},
  };
  char memory[8];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FlashSoundDevice d = {};
    for (int k = 0; k < 8; ++k) {
      // Slots marked '-' are also flagged done below, so only the null pointer can rule them out.
      d.headers[k].lpData = c.slots[k] == '-' ? nullptr : &memory[k];
      d.headers[k].dwFlags = c.slots[k] == 'q' ? WHDR_INQUEUE | WHDR_PREPARED : WHDR_DONE;
    }
    d.next = c.next;
    EXPECT_EQ(Shell_NextWaveBuffer(&d), c.expect);
    EXPECT_EQ(d.next, c.next_after);
  }
  EXPECT_EQ(Shell_NextWaveBuffer(nullptr), -1);
}

}  // namespace
