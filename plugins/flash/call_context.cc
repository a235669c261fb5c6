// Entry protection and out-of-memory recovery of the Flash glue.

#include "plugins/flash/call_context.h"

#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "plugins/flash/core/core.h"
#include "plugins/flash/glue_records.h"
#include "plugins/flash/host.h"
#include "plugins/flash/host_services.h"
#include "plugins/flash/players.h"
#include "plugins/flash/pools.h"

namespace {

FlashCallContext g_context = {};

FlashInstanceData* DataOf(NPP npp) {
  return npp != nullptr ? static_cast<FlashInstanceData*>(npp->pdata) : nullptr;
}

// Releases the core's objects and the registration's pools; the failure
// flag stays set until the plug-in is started again.
void ReleaseCore(FlashPluginGlobals* g) {
  if (g->pool_set != nullptr) {
    FlashPoolSet* previous = g_context.pool_set;
    g_context.pool_set = g->pool_set;
    if (const FlashCoreFuncs* core = Flash_Core(); core != nullptr && g->core_block != nullptr)
      core->live_list_release_all(g->core_block);
    g_context.pool_set = previous;
    Flash_PoolSetRelease(g->pool_set);
    Mem_Free(g->pool_set);
    g->pool_set = nullptr;
  }
  g->failed = 1;
}

void SetFailed(NPP npp) {
  if (FlashPluginGlobals* g = Flash_Host()->lock_globals(npp)) {
    g->failed = 1;
    Flash_Host()->unlock_globals(npp);
  }
}

int32_t KillBody(NPP npp, PlatformPlayer*, void*) {
  Flash_KillInstance(npp);
  return 0;
}

}  // namespace

FlashCallContext* Flash_GetCallContext() {
  return &g_context;
}

void Flash_ResetCallContext() {
  g_context.pool_set = nullptr;
  g_context.thread_request = 1;
  g_context.threads_off = 0;
  g_context.font_words[0] = g_context.font_words[1] = 0;
  g_context.clipboard = nullptr;
  g_context.core_counter = 0;
}

void Flash_OutOfMemoryExit() {
  if (g_context.depth <= 0) std::abort();
  std::longjmp(g_context.jump, 1);
}

int Flash_CheckInstance(NPP npp) {
  FlashInstanceData* data = DataOf(npp);
  if (data == nullptr || data->state == FLASH_INSTANCE_ENDED || data->pool_set == nullptr)
    return 0;
  FlashPluginGlobals* g = Flash_Host()->lock_globals(npp);
  if (g == nullptr) return 0;
  const bool counted = g->created != 0;
  const bool failed = g->failed != 0;
  Flash_Host()->unlock_globals(npp);
  if (!counted) return 0;
  if (failed) {
    FlashPoolSet* previous = g_context.pool_set;
    g_context.pool_set = data->pool_set;
    Flash_KillInstance(npp);
    Flash_InvalidateInstance(npp);
    g_context.pool_set = previous;
  }
  return data->state == FLASH_INSTANCE_RUNNING ? 1 : 0;
}

void Flash_KillInstance(NPP npp) {
  FlashInstanceData* data = DataOf(npp);
  if (data == nullptr) return;
  const FlashCoreFuncs* core = Flash_Core();
  if (data->state != FLASH_INSTANCE_ENDED) {
    // Taken first: when the core leaves by the jump from here, the entry's
    // own ending does not call it for this player again.
    PlatformPlayer* player = data->player;
    data->player = nullptr;
    if (player != nullptr) {
      if (FlashPluginGlobals* g = Flash_Host()->lock_globals(npp)) {
        if (core != nullptr && g->core_block != nullptr && core->live_list_active(g->core_block))
          core->live_list_remove_instance(g->core_block, npp);
        g->frame_due = 0;
        Flash_Host()->unlock_globals(npp);
      }
      if (core != nullptr)
        core->release_display_objects(player);
    }
    if (data->hooks != nullptr && data->hooks->instance_end != nullptr)
      data->hooks->instance_end(npp, data->hooks);
  }
  // Nothing may reach an ended instance through the current services.
  Flash_UnbindHostServices(npp);
  // The player is abandoned: its memory goes with the pool set.
  std::memset(data, 0, sizeof *data);
  data->state = FLASH_INSTANCE_ENDED;
  if (FlashPluginGlobals* g = Flash_Host()->lock_globals(npp)) {
    ++g->finished;
    if (g->finished == g->created) ReleaseCore(g);
    Flash_Host()->unlock_globals(npp);
  }
  Flash_Host()->clear_timer(npp);
}

void Flash_InvalidateInstance(NPP npp) {
  const NPWindow* window = Flash_Host()->window(npp);
  if (window == nullptr) return;
  Flash_HostInvalidate(npp, 0, 0, int32_t(window->width), int32_t(window->height));
}

int32_t Flash_RunProtected(NPP npp, FlashEntryBody body, void* argument, int32_t* result) {
  if (!Flash_CheckInstance(npp)) return FLASH_ENTRY_REFUSED;
  FlashInstanceData* data = DataOf(npp);
  if (data->player == nullptr) return FLASH_ENTRY_REFUSED;
  // An entry inside another keeps the outer one's target and pool set.
  std::jmp_buf outer;
  std::memcpy(&outer, &g_context.jump, sizeof outer);
  FlashPoolSet* const outer_set = g_context.pool_set;
  g_context.pool_set = data->pool_set;
  ++g_context.depth;
  // Locals the jump may return to: nothing changes them after arming.
  NPP volatile entered = npp;
  if (setjmp(g_context.jump) == 0) {
    const int32_t answer = body(npp, data->player, argument);
    --g_context.depth;
    std::memcpy(&g_context.jump, &outer, sizeof outer);
    g_context.pool_set = outer_set;
    if (result != nullptr) *result = answer;
    return FLASH_ENTRY_DONE;
  }
  --g_context.depth;
  std::memcpy(&g_context.jump, &outer, sizeof outer);
  Flash_KillInstance(entered);
  g_context.pool_set = outer_set;
  Flash_InvalidateInstance(entered);
  SetFailed(entered);
  return FLASH_ENTRY_NO_MEMORY;
}

NPError Flash_Destroy(NPP npp, NPSavedData**) {
  if (npp == nullptr) return 2;  // invalid instance
  if (Flash_CheckInstance(npp) &&
      Flash_RunProtected(npp, KillBody, nullptr, nullptr) == FLASH_ENTRY_REFUSED)
    Flash_KillInstance(npp);  // running without a player: nothing of the core to call
  // Ended normally, by the jump, or never running: the data goes either way.
  if (npp->pdata != nullptr) {
    Mem_Free(npp->pdata);
    npp->pdata = nullptr;
  }
  return NPERR_NO_ERROR;
}
