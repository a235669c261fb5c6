// Script strings: reference-counted 8-bit texts in movable buffer blocks
// {i32 reference count, i32 length, i32 form, i32 characters, i32 mark index,
// i32 mark offset, text, NUL}, and the builder that edits one in place. The
// length is the string's own word, so a text may hold NUL characters; the NUL
// after it is there for readers of the digits of numbers. The form word
// remembers whether every byte is below 0x80, so that character counts and
// offsets of such texts need no walk; for other texts the character count is
// measured once, and the mark keeps the last index asked for with its byte
// offset, so that a loop over the characters by index is linear in all.
//
// Does not: know character sets except through Js_CompareStrings, or keep a
// block locked between calls (the builder locks it while open).
//
// A new string has count 1 and is freed when its count drops to 0 or below.
// Allocation failures answer 0.
#pragma once

#include <cstdint>

#include "script/value.h"

enum : int32_t { JS_STRING_HEADER = 24 };  // the six words before the text

ScriptString Js_NewString(const void* bytes, int32_t n);  // zero-filled when bytes is 0
ScriptString Js_NewStringFromCString(const char* text);
ScriptString Js_NewStringFromTextBlock(MemHandle block);  // a NUL-terminated text
ScriptString Js_CopyString(ScriptString string);
ScriptString Js_CopyAtomString(StrAtom atom);
// Bytes of the string blocks made since the process started (never falls):
// the collector's trigger counts them, since a string held only by dead
// objects lives until they are collected.
int64_t Js_StringBytesMade();

// The string of one byte, shared through the runtime: one more reference
// for the caller, or 0 when memory ran out.
ScriptString Js_SingleByteString(ScriptRuntime* runtime, uint8_t byte);
// The string of a C text, shared through the runtime where it is one of the
// six answers of typeof ("undefined", "object", "boolean", "number",
// "string", "function"), else new: one more reference for the caller, or 0
// when memory ran out.
ScriptString Js_TypeOfString(ScriptRuntime* runtime, const char* text);

ScriptString Js_RetainString(ScriptString string);
int32_t Js_AddStringRef(ScriptString string, int32_t delta);  // frees at 0 or below
int32_t Js_GetStringRefCount(ScriptString string);
void Js_SetStringRefCount(ScriptString string, int32_t count);

// The text in place: valid until the next allocation of the engine heap.
char* Js_StringText(ScriptString string);
char* Js_LockStringText(ScriptString string);  // the caller unlocks the handle
int32_t Js_StringLength(ScriptString string);
// Sets the length to n (at most the block's room), ends the text there and
// gives back the room past it.
void Js_SetStringLength(ScriptString string, int32_t n);
// After an append (the text before the old length unchanged): the length
// becomes n, keeping the block's room for later appends.
void Js_SetStringLengthKeepingRoom(ScriptString string, int32_t n);
// 1 when every byte of the text is below 0x80; measured once and kept until
// the text changes through this module. Code that writes into a new string's
// text does so before the string is read.
int Js_StringIsAscii(ScriptString string);
// 1 when the text is known to be well-formed UTF-8 with some byte at 0x80 or
// above: found when its characters are counted in UTF-8, and kept until the
// text changes through this module.
int Js_StringIsUtf8(ScriptString string);
// Whether bytes below 0x80 are each one character of the charset (no shift
// states, no 16-bit units): then an ASCII text's characters are its bytes.
int Js_CharsetKeepsAscii(int32_t charset);
// The length of the run of bytes below 0x80 at the start of n bytes.
int32_t Js_AsciiPrefix(const char* bytes, int32_t n);
// The characters of the text read in a charset; an ASCII text's are its bytes.
int32_t Js_StringCharCount(ScriptString string, int32_t charset);
// The byte offset where character `index` starts (the length past the last).
int32_t Js_StringCharOffset(ScriptString string, int32_t index, int32_t charset);
// The byte offset `count` characters on from the character that starts at
// byte `offset` (the length past the last): the end of a range found from
// its start, which leaves the mark at the start.
int32_t Js_StringCharsOn(ScriptString string, int32_t offset, int32_t count, int32_t charset);
// The characters before byte `offset` (cut to the text).
int32_t Js_StringCharIndex(ScriptString string, int32_t offset, int32_t charset);
int32_t Js_StringTextInto(char* out, ScriptString string);  // measures when out is 0

int Js_StringEquals(ScriptString a, ScriptString b);
int Js_StringEqualsCString(ScriptString s, const char* text);
int Js_StringEqualsCStringNoCase(ScriptString s, const char* text);
int Js_CompareStrings(ScriptString a, ScriptString b, int charset);

// A cursor that inserts into one string. The text stays locked while open.
struct ScriptStringBuilder {
  char* text;        // locked text of the string
  int32_t capacity;  // text bytes the block holds, NUL included
  int32_t step;      // growth step in bytes: 2040
  int32_t position;  // where the next insertion goes
  int32_t tail;      // bytes after the position
};

void Js_BuilderOpen(ScriptString string, ScriptStringBuilder* builder);
int32_t Js_BuilderClose(ScriptString string, ScriptStringBuilder* builder);
int Js_BuilderReserve(ScriptString string, ScriptStringBuilder* builder, int32_t n);
// Insertions at the position: 1, or 0 when the block cannot grow.
int Js_BuilderAppendBytes(ScriptString string, ScriptStringBuilder* builder, const void* bytes,
                          int32_t n);
int Js_BuilderAppendInt(ScriptString string, ScriptStringBuilder* builder, int32_t n);
int Js_BuilderAppendChar(ScriptString string, ScriptStringBuilder* builder, int c);
int Js_BuilderAppendDbcsChar(ScriptString string, ScriptStringBuilder* builder, int c);
int Js_BuilderAppendCString(ScriptString string, ScriptStringBuilder* builder, const char* text);
int Js_BuilderAppendAtom(ScriptString string, ScriptStringBuilder* builder, StrAtom atom);
int Js_BuilderAppendStrBuf(ScriptString string, ScriptStringBuilder* builder, StrBuf buf);
int Js_BuilderAppendString(ScriptString string, ScriptStringBuilder* builder, ScriptString other);
int Js_BuilderAppendHexByte(ScriptString string, ScriptStringBuilder* builder, int byte);
int Js_BuilderAppendValueText(ScriptString string, ScriptStringBuilder* builder,
                              const JsValue* value);
int Js_BuilderAppendTokenText(ScriptString string, ScriptStringBuilder* builder,
                              const JsValue* instruction);
