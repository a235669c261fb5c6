// Whole-file zlib compression for the platform port's font caches: a cache
// is written to a temporary file and compressed into its place; loading
// inflates it back into the temporary file and reads that.
//
// Does not: keep anything open or allocated after it returns, or delete
// the temporary file (the caller does once it has read it). Streams are
// zlib streams (RFC 1950) at the default level, read and written in
// 4096-byte chunks.
#pragma once

#include <string>

#include "device/device.h"

// "\Temp" + the path's last component with its leading backslash + ".tmp";
// a path without backslash is itself the last component.
std::u16string Shell_TempFileName(std::u16string_view path);

// Compresses the whole source file into the target (created or truncated).
// 1 when the stream was finished and written; 0 when a file cannot be
// opened, read or written, or zlib fails.
int Shell_DeflateFile(const char16_t* target_path, const char16_t* source_path);

// Inflates the open source file, from its current position, into its
// temporary file (Shell_TempFileName of source_path, created or truncated).
// 1 at the end of the stream; 0 for a stream that is corrupt or ends early,
// a read or write failure, or a temporary file that cannot be created.
int Shell_InflateToTempFile(DevHandle source, const char16_t* source_path);

// Gives the platform port the pair above for its font caches (on), or
// takes it back (off: the port packs the files in memory).
void Shell_InstallFileCompression(bool on);

// 1 when text and wide hold the same code units (null equals only null).
int Shell_WideStringEquals(const char16_t* text, const char16_t* wide);
