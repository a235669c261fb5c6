// A headless view whose page is painted: painting's hooks go in with the
// view's and come out with them.
#pragma once

#include "engine/tests/headless_view.h"
#include "style/paint/paint.h"

class PaintedViewTest : public HeadlessViewTest {
 protected:
  void InstallHooks() override { Paint_InstallHooks(); }
  void RemoveHooks() override { Paint_RemoveHooks(); }
};
