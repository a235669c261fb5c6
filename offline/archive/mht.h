// MHT archives: a page's resources written as one MIME message (a single
// part, or multipart/related with one part per resource, every body in
// base64), and MIME messages read back into an archive context, whoever
// wrote them.
//
// Does not: write any encoding but base64, quoted-printable or line
// lengths other than 76, or a boundary other than the fixed one; read
// anything but what mime_parser.h parses.
//
// Results as the archive pumps (archive.h): the writer answers the bytes
// written (with no buffer the archive's whole size), 0 when finished, -1 on
// failure; a buffer must hold at least 78 bytes for a body to advance. The
// reader answers the bytes consumed, 0 complete, -1 malformed.
#pragma once

#include <cstdint>
#include <string>

#include "base/time.h"
#include "offline/archive/archive.h"

extern const char kArchMhtBoundary[];

int32_t Arch_WriteMht(ArchiveContext* context, char* buffer, int32_t size);
int32_t Arch_ReadMht(ArchiveContext* context, const char* data, int32_t length);
// The writer's or reader's state in the context's scratch word, freed.
void Arch_MhtDropState(ArchiveContext* context);

// The type name written for a type id ("text/plain" for unknown ones).
const char* Arch_MhtTypeName(const ArchiveContext* context, int32_t type);
// "Tue, 07 Mar 2006 21:05:09 +0900": local time with its offset ("Z" at 0).
std::string Arch_MhtDate(const TimeValue* time);

// The texts of the writer; each answers its length and, with an output,
// the text itself. -1 without a boundary or a URL.
int32_t Arch_MhtFileHeader(const char* boundary, const char* root_type, const TimeValue* date,
                           int multipart, std::string* out);
int32_t Arch_MhtBoundaryLine(const char* boundary, int last, std::string* out);
int32_t Arch_MhtPartHeader(const ArchiveContext* context, const ArchiveResource* resource,
                           std::string* out);
// Bytes of a body of n bytes in base64 lines of 76 characters.
int64_t Arch_MhtBodySize(int64_t n);
