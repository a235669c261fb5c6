// The single context of calls into the player core, the gate every entry
// passes, and the out-of-memory recovery: the core's allocator never
// returns null, it leaves the core with a jump to the buffer the entry
// armed. The instance being served ends; the others end at their next
// entry; once none is left the core and its pools go, and no new player is
// made until the plug-in is shut down and started again.
//
// Does not: run destructors in the frames the jump crosses (the core and
// the port's code called from it keep no such objects across an
// allocation), or serve two entries at once: an entry made from inside
// another (a page script the movie started calling back into a movie)
// keeps the outer entry's buffer and pool set and gives them back.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "base/time.h"
#include "plugins/npapi.h"

struct FlashPoolSet;
class PlatformPlayer;

struct FlashCallContext {
  FlashPoolSet* pool_set;   // the instance being served; null outside entries
  TimeValue clock_base;     // date and time at the clock base
  uint32_t clock_ticks;     // engine ms at the same moment
  uint32_t thread_request;  // 1 at global init; cleared by the first thread start
  uint32_t threads_off;     // 0 at global init: thread starts are recorded
  uint32_t font_words[2];   // the font service's; 0 at global init
  char* clipboard;          // the clipboard service's text (pool memory); null
  int32_t core_counter;     // use count of the core's shared tables
  std::jmp_buf jump;        // the current entry's target
  int32_t depth;            // entries under way; the jump is armed while above 0
};

FlashCallContext* Flash_GetCallContext();
// Start values, as global init sets them.
void Flash_ResetCallContext();

// Leaves the current entry with the out-of-memory value 1. Without an
// entry under way there is nothing to leave to: the process stops.
[[noreturn]] void Flash_OutOfMemoryExit();

// 1 when the instance may enter the core; an instance whose plug-in failed
// is ended here.
int Flash_CheckInstance(NPP npp);
// Ends the instance; releases the core when it was the last one.
void Flash_KillInstance(NPP npp);
// Repaints the instance's whole window.
void Flash_InvalidateInstance(NPP npp);

// The body of a protected entry: the player and the caller's argument;
// answers the entry's result.
using FlashEntryBody = int32_t (*)(NPP npp, PlatformPlayer* player, void* argument);

// Outcomes of Flash_RunProtected.
enum : int32_t {
  FLASH_ENTRY_DONE = 0,     // the body returned; *result holds its answer
  FLASH_ENTRY_REFUSED = 1,  // gate closed or no player: nothing ran
  FLASH_ENTRY_NO_MEMORY = 2,  // the body left by the jump; the instance ended
};
// The protected entry: gate, player, pool set current, jump armed, body;
// on the jump the instance ends, its window is repainted and the failure
// flag set. The pool set is cleared on every way out.
int32_t Flash_RunProtected(NPP npp, FlashEntryBody body, void* argument, int32_t* result);

// Ends the instance when it runs and frees its data (NPN_MemFree): 0, or
// 2 for a null NPP. The data goes even when the core leaves by the jump.
NPError Flash_Destroy(NPP npp, NPSavedData** saved);
