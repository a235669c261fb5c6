// What the tree code and the file code share inside the store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "offline/regstore/regstore.h"

// The longest chunk content a 24-bit length can hold.
constexpr int32_t Reg_kMaxChunk = 0xFFFFFF;

// 4 + the padded length of a text with its NUL: one 's' chunk.
int32_t Reg_NameChunkSize(int32_t length);
// A value's 'K' content size from its name and data.
int32_t Reg_ValueSize(const RegValue* v);
// A new child at the front of parent's children; ancestors' sizes grow.
RegKey* Reg_AddChildKey(RegKey* parent, const char* name, size_t length);
// Puts a filled value at the front of key's values; sizes grow.
void Reg_AddValue(RegKey* key, RegValue* v);
