// The argument list a media plug-in gets for an audio, video or plug-in
// animation element: the element's resolved source, its clip times, the
// sound volume the host last set, its sound level, the root-layout size,
// the screen area the plug-in must leave alone, then its param children.
// Names and values are NUL-terminated texts in one pool, built in two
// passes: one counting, one writing.
//
// Entries, in order (each only when it applies):
//   SMIL_SRC                  the resolved source
//   SMIL_CLIPBEGIN            clipBegin (else clip-begin) in ms
//   SMIL_CLIPEND              clipEnd (else clip-end) in ms
//   SMIL_SYSTEM_SOUND_VOLUME  always
//   SMIL_SOUND_LEVEL          always: percent
//   SMIL_ROOT_LAYOUT          always: "width,height"
//   SMIL_NO_DRAW_AERA         "width,height,x,y" of the area left alone,
//                             when all four are 0 or more (the name as
//                             media plug-ins read it)
//   PARAM                     without value, when the element has params
//   each named param          its value, none when empty
//
// Does not: resolve the source (the caller does) or start a plug-in.
#pragma once

#include <cstdint>
#include <string>

#include "markup/dom_tree.h"

struct SmilPluginValues {
  bool has_src = false;
  std::string src;              // resolved against the document's base
  int32_t system_volume = 0;    // what the host last set
  int32_t root_width = 0, root_height = 0;
  int32_t area_x = -1, area_y = -1, area_width = -1, area_height = -1;
};

struct SmilArgList {
  char* pool = nullptr;     // every name and value
  int32_t used = 0;         // bytes of it
  int32_t count = 0;
  char** names = nullptr;   // per entry, into the pool
  char** values = nullptr;  // per entry, into the pool, null for none
};

// The element's sound level in percent: its region's soundLevel when that
// is a percentage of 0 or more, else 100; an animate child of soundLevel
// that begins at once with a percentage from value stands instead.
int32_t Smil_SoundLevelOf(DomTree* tree, CellRef element);

// Builds the list: 1, or 0 when its pool cannot be had (the list is then
// empty and the plug-in goes without arguments).
int Smil_BuildPluginArgs(DomTree* tree, CellRef element, const SmilPluginValues& values,
                         SmilArgList* out);
void Smil_FreePluginArgs(SmilArgList* list);
