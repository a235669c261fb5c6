// Text records of the SVG document engine: small movable records holding a
// text (any bytes, the first value its length), an optional name atom and
// four values the engine sets, reached through a table of four operations
// of which the engine supplies the fourth (poll) itself.
//
// Does not: interpret the values or the text, or poll anything; the owner
// only counts the records alive.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"

struct BindSvgTextRecord {
  int32_t* owner;     // the creating record's count of live text records
  StrBuf text;        // owned; created empty (one NUL byte)
  StrAtom name;       // owned, null = none
  int32_t values[4];  // created 0, -2, -2, 0
};

// What lock gives: the name, the text's address (valid until unlock; null
// when the record has no text) and the four values.
struct BindSvgTextView {
  StrAtom name;
  const uint8_t* text;
  int32_t values[4];
};

using BindSvgTextReleaseFn = void (*)(MemHandle record);
using BindSvgTextLockFn = void (*)(MemHandle record, BindSvgTextView* out);
using BindSvgTextUnlockFn = void (*)(MemHandle record);
using BindSvgTextPollFn = int (*)(MemHandle record);

struct BindSvgTextOps {
  BindSvgTextReleaseFn release;
  BindSvgTextLockFn lock;
  BindSvgTextUnlockFn unlock;
  BindSvgTextPollFn poll;  // the engine's own
  void* end;               // always null
};

// The record's handle (owner count raised), or null with nothing left
// allocated when memory is short.
MemHandle Bind_NewSvgTextRecord(int32_t* owner);
// Fills release, lock and unlock, the engine's poll and a final null; 0.
int Bind_InitSvgTextRecordOps(BindSvgTextOps* table, BindSvgTextPollFn poll);
void Bind_ReleaseSvgTextRecord(MemHandle record);
void Bind_LockSvgTextRecord(MemHandle record, BindSvgTextView* out);
void Bind_UnlockSvgTextRecord(MemHandle record);
