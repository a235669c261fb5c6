// The presenter table: what shows the frame buffer and brings host input in.
// Only device/ui's own sources include this header.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"

struct UiPresenter {
  int kind;  // a UiPresenterKind
  // Opens the host side for a screen of that size; 1 done.
  int (*start)(int32_t width, int32_t height, int32_t scale);
  void (*stop)();
  // Shows the damaged part of the 5-6-5 frame buffer.
  void (*present)(const uint16_t* pixels, int32_t width, int32_t height, const RECT& damage);
  // Waits up to `milliseconds` for host input, queueing it with Ui_PushInput;
  // 0 when this presenter has no host input to wait for.
  int (*wait)(uint32_t milliseconds);
  void (*wake)();                // ends a wait early; any thread
  void (*cursor)(uintptr_t id);  // shows the standard cursor of that UI_IDC_ id
};

// The SDL2 presenter, or null when this build cannot make one.
const UiPresenter* Ui_SdlPresenter();
