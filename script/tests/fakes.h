// Stand-ins for services outside the script library, for the tests, the
// fuzz targets and the benchmarks.
#pragma once

#include "script/runtime.h"

extern TimeValue g_fake_now;    // what Time_Now answers
extern int g_fake_clock_fails;  // 1: Time_Now fails

int32_t Fake_AtomCount(StrAtom atom);
MemHandle Fake_NewCode(int32_t kind, int32_t params);

struct FakeCall {
  int32_t kind;       // next frame kind when the call was asked
  JsObject self;      // this
  JsObject function;  // callee
  int32_t count;      // calls so far
};
extern FakeCall g_last_call;
