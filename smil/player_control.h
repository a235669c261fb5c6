// Control of a playing presentation, as the host reaches it through the
// engine's SMIL interface: stepping among the body's items, the status,
// restart, and commands to the plug-ins that play its media.
//
// Commands are stored in the engine-wide command block and run at once;
// replay, previous, next and go-to made before the presentation plays
// are dropped (answer 1), a jump waits for the start.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "smil/control.h"

struct SmilPlayer;

int Smil_CmdReplay(SmilPlayer* player);
int Smil_CmdPrevious(SmilPlayer* player);
int Smil_CmdNext(SmilPlayer* player);
int Smil_CmdGoto(SmilPlayer* player, int32_t index);
// The item `delta` (0 or 1) after status[0], with the status's focus and
// scroll position: 0 when past status[1], else 1 (stored: run at the start).
int Smil_CmdJump(SmilPlayer* player, const int32_t status[kSmilStatusWords], int32_t delta);
// Runs the pending command: 0 failed or no target, else nonzero.
int Smil_RunPlayerCommand(SmilPlayer* player);

// 1 with the status while playing, else 0.
int Smil_GetStatus(SmilPlayer* player, int32_t out[kSmilStatusWords]);
int32_t Smil_GetItemCount(SmilPlayer* player);
int32_t Smil_GetCurrentItem(SmilPlayer* player);  // -1 without items
int32_t Smil_GetMinWaitCount(SmilPlayer* player);
int Smil_GetMeta(SmilPlayer* player, const char* name, int32_t length, char* buffer, int32_t size,
                 int32_t* out_length);

// Takes the presentation back to its beginning: every shown element and
// plug-in instance goes, every pending event is dropped and timing is
// read again. 1, or 0 (the player stops).
int Smil_Restart(SmilPlayer* player);

// Plug-in commands: 2 freeze, 3 pause, 4 resume, 8 the area to leave
// alone, 9 a host command, 10 a sound level (a pointer to the percent).
enum : int32_t {
  kSmilPluginFreeze = 2,
  kSmilPluginPause = 3,
  kSmilPluginResume = 4,
  kSmilPluginArea = 8,
  kSmilPluginHostCommand = 9,
  kSmilPluginSoundLevel = 10,
  kSmilPluginQueryFinished = 1,
};
// Sends the command to every shown plug-in media: the first nonzero
// answer, else 0.
int Smil_PluginCommandAll(SmilPlayer* player, int32_t command, intptr_t argument);
// The area plug-ins must leave alone (null: none); sent to them and kept
// for the plug-ins made later.
void Smil_SetPluginRect(SmilPlayer* player, const Rect* area);
// Command 9 with the argument to every plug-in media; its first word is
// kept as the volume later plug-ins are told.
int Smil_SendPluginCommand(SmilPlayer* player, const int32_t* argument);
