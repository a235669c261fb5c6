// Reading a plug-in library's version block without running the library:
// the ELF section that carries it, and the strings in it.
//
// Limits: little-endian ELF files of 32 or 64 bits only; the block is the
// standard version-information tree (16-bit length, 16-bit value length,
// 16-bit type, a UTF-16 key, padding to 4 bytes, the value, children padded
// to 4 bytes). Every length is checked against what contains it: a bad
// file yields "not found", never a read outside it.
#pragma once

#include <cstdint>
#include <string>

// The section of a plug-in library that holds its version block.
constexpr const char* kPluginVersionSection = ".lark_version";

// The bytes of the named section within an ELF image: true with *offset and
// *size inside [0, length); false for a malformed file or no such section.
bool Plg_FindElfSection(const uint8_t* image, size_t length, const char* name, size_t* offset,
                        size_t* size);

// Looks a key up in a version block ("\" alone: the root's value; else
// "\StringFileInfo\<8-character table>\<name>", the table name compared
// without case, the value name exactly). A text value comes back as UTF-8
// cut to its length field. True when found.
bool Plg_QueryVersionValue(const uint8_t* block, size_t length, const char* key,
                           std::string* value);
