// The built-in pictograms that "pict:" URLs name: 62 small PNG icons
// (tools/make_pictograms.py), served through the callback handler.
//
// Does not: scale icons, serve names outside the table, or accept a host
// other than empty or kPictogramHost.
#pragma once

#include <cstdint>

#include "net/builtin_handlers.h"

constexpr int32_t kPictogramCount = 62;
constexpr char kPictogramHost[] = "www.wapforum.org";

struct PictogramEntry {
  const char* name;     // "core/action/back" ...
  const uint8_t* data;  // the PNG image
  uint32_t length;      // bytes of data
};

// The entry of an exact name (case-sensitive), or null.
const PictogramEntry* Load_FindPictogram(const char* name, int32_t length);
const PictogramEntry* Load_PictogramAt(int32_t id);
// The producer pair of the "pict:" handler: the entry goes into info's
// context word, its length and image/png into total and type.
int Load_PictogramLookup(StrAtom url, ProducerInfo* info);
int32_t Load_PictogramRead(ProducerInfo* info, int32_t offset, char* buffer, int32_t capacity);
int Load_InitPictogramHandler(CallbackHandler* handler, intptr_t context, intptr_t registry);
