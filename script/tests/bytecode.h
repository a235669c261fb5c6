// Builders of single instructions for hand-assembled bytecode, shared by the
// script tests, fuzz targets and benchmarks.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/strings.h"
#include "script/code.h"

// An instruction with its three operands.
inline JsInstruction Bytecode_Op(int op, int32_t a = 0, int32_t b = 0, int32_t c = 0) {
  JsInstruction i = Js_Undefined();
  i.tag = static_cast<uint32_t>(op);
  i.word = a;
  i.operands[0] = b;
  i.operands[1] = c;
  return i;
}

// A name-carrying instruction; it holds one reference of the name.
inline JsInstruction Bytecode_Named(int op, const char* name) {
  JsInstruction i = Bytecode_Op(op);
  i.atom = Str_AtomFromBytes(name, Str_Length(name));
  return i;
}
