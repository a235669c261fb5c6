// Form-control descriptions.
#include "engine/control_desc.h"

#include <cstring>

namespace {
// Resets a control description to zero bytes, then sets the words whose "absent" value is not
// zero.
constexpr uint32_t kNoColour = 0xFF000000u;
}

void Page_InitControlDesc(ControlDesc* desc, int32_t kind, intptr_t owner) {
  std::memset(desc, 0, sizeof(*desc));
  desc->kind = kind;
  desc->node = owner;
  desc->max_length = -1;
  desc->background = kNoColour;
}
