// The attached core's glue operations.

#include "plugins/flash/core/glue_core.h"

#include "plugins/flash/core/core.h"
#include "plugins/flash/glue.h"
#include "plugins/plugin_loader.h"

namespace {
// Keeps the second core table; both attach functions end in the same registrar update, so the
// tables may come in either order.
const FlashCoreGlueFuncs* g_glue = nullptr;
}  // namespace

void Flash_AttachGlueCore(const FlashCoreGlueFuncs* funcs) {
  g_glue = funcs;
  Flash_UpdateRegistrar();
}

const FlashCoreGlueFuncs* Flash_GlueCore() {
  return g_glue;
}

void Flash_UpdateRegistrar() {
  // Detaching either table puts the slot back to null.
  Plg_FlashRegistrarSlot() = Flash_Core() != nullptr && g_glue != nullptr ? Flash_RegisterPlugin
                                                                           : nullptr;
}
