// Precompiled scripts: the byte image of a compiled unit tree (magic "0000",
// a name table, then the top-level function record) and its loader and
// writer.
//
// Does not: carry double constants, borrowed strings or object constants
// (regular-expression literals): the writer refuses units holding them and
// the loader refuses images naming them, so no instruction ever holds a value
// the image could not give. Does not keep source text.
//
// The loader trusts nothing: every count, length, name index and jump target
// is checked against what the image and the unit hold. Results: 0 done, -8
// malformed (or, for the writer, a unit the format cannot carry or an output
// too small), -6 lack of memory.
#pragma once

#include <cstdint>

#include "script/code.h"
#include "script/runtime.h"

enum : int32_t {
  JS_IMAGE_OK = 0,
  JS_IMAGE_MEMORY = -6,
  JS_IMAGE_MALFORMED = -8,
  JS_IMAGE_MAX_DEPTH = 200,  // nesting of function records an image may have
};

// Loads an image into a new top-level unit (one reference) in *out. On -8
// throws a SyntaxError "bad binary" whose line is the bytes read when the
// fault was found; on -6 aborts the script.
int32_t Js_LoadImage(ScriptContext* context, const uint8_t* data, int32_t length, MemHandle* out);
// Writes the image of a finished unit and everything nested in it at
// *in_out_position, which moves past it; *in_out_remaining counts the room
// left, and an image that does not fit is refused with -8 before a byte
// passes the room. With a null position it only measures: the size goes to
// *in_out_remaining.
int32_t Js_WriteImage(MemHandle code, uint8_t** in_out_position, int32_t* in_out_remaining);
