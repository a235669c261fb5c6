// Files for the engine and the shell: engine paths mapped onto the device's
// file calls.
//
// Does not: log, translate the platform's error values, retry short reads
// or writes, seek past 4 GiB, resolve wildcards in open or delete, or let a
// path leave the device root.
//
// Engine paths are UTF-8 text with "/" separators, an optional leading "/"
// and "|" for a drive colon. The mapping to a device path drops one leading
// "/", turns "|" into ":" and "/" into "\", and resolves "." and ".." names;
// a path whose ".." would climb above the device root is refused. The device
// resolves the result from its root (on the build platform a host folder,
// device/device.h).
//
// Every failure comes back in the result alone (-1, 0xFFFFFFFF, 0 or null).
#pragma once

#include <cstdint>

// The platform's file handle; PORT_INVALID_FILE on failure.
using PortFile = uint32_t;
constexpr PortFile PORT_INVALID_FILE = 0xFFFFFFFFu;

// Open mode bits.
enum : uint32_t {
  PORT_FILE_READ = 1,          // open for reading
  PORT_FILE_WRITE = 2,         // open for writing
  PORT_FILE_RULE_MASK = 0x1C,  // creation rule:
  PORT_FILE_OPEN = 0x00,       //   an existing file (fails when missing)
  PORT_FILE_OPEN_ALWAYS = 0x04,
  PORT_FILE_TRUNCATE = 0x08,  //   an existing file, emptied
  PORT_FILE_REPLACE = 0x0C,   //   a new file, replacing any existing one
  PORT_FILE_NEW = 0x14,       //   a new file (fails when one exists); 0x1C too
};

enum : int32_t { PORT_SEEK_SET = 0, PORT_SEEK_CUR = 1, PORT_SEEK_END = 2 };

// Opens a file by engine path; the text from a "?" after the first
// character on is dropped (the query of a file URL). A file opened for
// reading alone with the rule PORT_FILE_OPEN is shared with other readers;
// every other open is exclusive. Rules 0x10 and 0x18 fail.
PortFile Port_FileOpen(const char* path, uint32_t mode);
int Port_FileClose(PortFile file);  // nonzero done
// Bytes read (0 at the end of the file) or written; -1 on failure.
int32_t Port_FileRead(PortFile file, void* buffer, int32_t count);
int32_t Port_FileWrite(PortFile file, const void* buffer, int32_t count);
// Origins other than PORT_SEEK_CUR and PORT_SEEK_END count from the start.
// Answers the new position, 0xFFFFFFFF on failure.
uint32_t Port_FileSeek(PortFile file, int32_t offset, int32_t origin);
int Port_FileDelete(const char* path);  // 0 done, -1 failed
// Gives a closed file a new path, replacing a file already there. Not
// atomic on this device: the old file is deleted first. 0 done, -1 failed.
int Port_FileRename(const char* from, const char* to);
// Creates a folder (its parent must exist); 0 done or already there, -1.
int Port_MakeFolder(const char* path);
// Calls back with the name (UTF-8, no folder) of every file that matches
// the engine path pattern, whose last name may hold "*" and "?"; folders
// are skipped. The callback answers 0 to go on. Answers how many it saw.
using PortFileNameFn = int (*)(void* context, const char* name);
int32_t Port_ListFiles(const char* pattern, PortFileNameFn callback, void* context);

// The device path of an engine path as new UTF-8 text (free with free()),
// or null when memory runs out or the path leaves the device root.
char* Port_PathToNative(const char* path);

// 1 when an entry that matches the device pattern (wildcards allowed) has a
// name that starts with prefix (case-sensitive; "" matches any), else 0.
int Port_FindFileWithPrefix(const char16_t* pattern, const char16_t* prefix);
