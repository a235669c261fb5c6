// Drives every transition renderer, both ways, over pictures of sizes 1-64
// in any pixel format, with any colour and progress pair. Pictures sit in
// memory with guard bytes on both sides: a write outside any picture, or a
// change to a source picture, aborts. Usually the three pictures agree;
// sometimes one of them differs in size or format, which must draw nothing.
//
// Input: byte 0 the pair (type, subtype; values outside the table too),
// byte 1 the format, bytes 2-5 width and height of the target and of a
// mismatched picture, byte 6 which picture mismatches (if any) and the
// direction, bytes 7-10 the colour, bytes 11-12 p0 and p1 (-27..228), then a
// number of further steps, each a progress byte.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "smil/tests/transition_test_support.h"
#include "smil/transition_effects.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

uint8_t Byte(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using smiltest::Picture;
  uint8_t pair = Byte(data, size, 0);
  int32_t type = pair % 11;
  int32_t subtype = (pair / 11) % 20;
  int32_t format = Byte(data, size, 1) % 32;
  int32_t w = Byte(data, size, 2) % 64 + 1, h = Byte(data, size, 3) % 64 + 1;
  int32_t ow = Byte(data, size, 4) % 64 + 1, oh = Byte(data, size, 5) % 64 + 1;
  uint8_t choice = Byte(data, size, 6);
  int32_t odd = choice % 4;  // 0 none, 1 first source, 2 second source, 3 target
  bool outgoing = choice & 4;
  uint32_t colour = static_cast<uint32_t>(Byte(data, size, 7)) << 24 |
                    static_cast<uint32_t>(Byte(data, size, 8)) << 16 |
                    static_cast<uint32_t>(Byte(data, size, 9)) << 8 | Byte(data, size, 10);
  int32_t odd_format = (choice & 8) ? (format + 1) % 32 : format;

  Picture s1(odd == 1 ? odd_format : format, odd == 1 ? ow : w, odd == 1 ? oh : h);
  Picture s2(odd == 2 ? odd_format : format, odd == 2 ? ow : w, odd == 2 ? oh : h);
  Picture t(odd == 3 ? odd_format : format, odd == 3 ? ow : w, odd == 3 ? oh : h);
  if (s1.bytes()) s1.FillPattern(1);
  if (s2.bytes()) s2.FillPattern(2);
  if (t.bytes()) t.FillPattern(3);
  std::vector<uint8_t> first = s1.Pixels(), second = s2.Pixels();

  auto step = [&](int32_t p0, int32_t p1) {
    (outgoing ? Smil_DrawTransitionOut : Smil_DrawTransitionIn)(
        type, subtype, colour, s1.surface(), s2.surface(), t.surface(), p0, p1);
    Require(s1.GuardsIntact() && s2.GuardsIntact() && t.GuardsIntact());
  };
  int32_t p0 = static_cast<int32_t>(Byte(data, size, 11)) - 27;
  int32_t p1 = static_cast<int32_t>(Byte(data, size, 12)) - 27;
  step(p0, p1);
  int32_t last = p1;
  for (size_t i = 13; i < size && i < 13 + 64; ++i) {
    int32_t p = static_cast<int32_t>(data[i]) - 27;
    step(last, p);
    last = p;
  }
  Require(s1.Pixels() == first && s2.Pixels() == second);
  uint8_t mask[kSmilDissolveMaskSize];
  Smil_FillDissolveMask(mask, p1);
  Require(mask[8] == 1);
  int32_t edge = Smil_ClockEdge(p1 * 16, Byte(data, size, 3), w, h);
  (void)edge;
  return 0;
}
