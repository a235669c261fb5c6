// The built-in MNG plug-in: MNG animations embedded with OBJECT or EMBED
// ("video/x-mng", suffix "mng") decoded with the engine's own MNG decoder,
// shown in the instance's area scaled to it and composited on its
// "bgcolor", looped as the file says; a tap follows its "href" into its
// "target" (default "_self").
//
// Does not: show anything before the whole stream arrived (the data is
// taken as a file), or keep more than two frames decoded ahead of the one
// shown.
#pragma once

#include <cstdint>

struct PluginHost;

// Registers "MNG plugin": 1, or 0 with nothing kept.
int Plg_RegisterMngPlugin(PluginHost* host);

// One pixel of a frame with transparency (top byte t, 0 opaque) over the
// background colour: an opaque 0x00RRGGBB.
uint32_t Plg_MngComposite(uint32_t pixel, uint32_t background);

struct NPP_t;
// The frames of an instance's animation that hold decoded pixels now.
int32_t Plg_MngFramesHeld(NPP_t* npp);
