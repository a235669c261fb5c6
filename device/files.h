// Files and folders of the device, kept below the root's "files" folder.
//
// Does not: know drive letters or a current folder (every path starts at the
// device root, "\a\b" and "a\b" alike), follow symbolic links, or reach
// outside the device root.
//
// Paths use "\" (a "/" is taken as well); names compare without regard to
// case and keep the case they were created with. Attributes (read-only,
// hidden, system, temporary) are kept with each entry; read-only is enforced.
// Share modes hold between all handles of all processes of the device; a
// file that is open cannot be deleted or moved. Every call sets the last
// error on failure (device.h).
#pragma once

#include <cstdint>
#include <string>

#include "device/device.h"

enum : uint32_t {
  GENERIC_READ = 0x80000000u,
  GENERIC_WRITE = 0x40000000u,
  FILE_SHARE_READ = 1,
  FILE_SHARE_WRITE = 2,
};

// Creation rules of CreateFileW.
enum : uint32_t {
  CREATE_NEW = 1,         // fails when the file exists
  CREATE_ALWAYS = 2,      // creates or truncates
  OPEN_EXISTING = 3,      // fails when the file is missing
  OPEN_ALWAYS = 4,        // opens or creates
  TRUNCATE_EXISTING = 5,  // opens and truncates; fails when missing
};

enum : uint32_t {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_HIDDEN = 0x2,
  FILE_ATTRIBUTE_SYSTEM = 0x4,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_TEMPORARY = 0x100,  // a storage card, on a root folder
};
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

enum : uint32_t { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };
constexpr uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Opens or creates a file; INVALID_HANDLE_VALUE on failure. With
// OPEN_ALWAYS and CREATE_ALWAYS the last error is ERROR_ALREADY_EXISTS when
// the file was there, else 0. New files take the given attributes.
DevHandle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, uint32_t creation,
                      uint32_t attributes);
// Each answers 1 done, 0 failed. A read at the end of the file is done with
// 0 bytes.
int ReadFile(DevHandle file, void* buffer, uint32_t count, uint32_t* done);
int WriteFile(DevHandle file, const void* buffer, uint32_t count, uint32_t* done);
int SetEndOfFile(DevHandle file);
int FlushFileBuffers(DevHandle file);
// Moves the position: offset is the low word, *high (when given) the high
// word of a signed 64-bit distance. Answers the low word of the new position
// (its high word goes to *high), INVALID_SET_FILE_POINTER on failure.
// Origins other than FILE_CURRENT and FILE_END count from the start.
uint32_t SetFilePointer(DevHandle file, int32_t offset, int32_t* high, uint32_t origin);
uint32_t GetFileSize(DevHandle file, uint32_t* high);

int DeleteFileW(const char16_t* path);
// Fails with ERROR_ALREADY_EXISTS when the target exists; a change of case
// only renames the entry.
int MoveFileW(const char16_t* from, const char16_t* to);
// MoveFileExW's flag: an existing file at the target is replaced in one
// step (rename(2)), so the target names the old file or the new one at
// every moment. A folder, an open file or a read-only file at the target is
// refused with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION. Without the
// flag, MoveFileExW is MoveFileW.
enum : uint32_t { MOVEFILE_REPLACE_EXISTING = 0x1 };
int MoveFileExW(const char16_t* from, const char16_t* to, uint32_t flags);
int CopyFileW(const char16_t* from, const char16_t* to, int fail_if_exists);
int CreateDirectoryW(const char16_t* path);
int RemoveDirectoryW(const char16_t* path);  // only an empty folder
uint32_t GetFileAttributesW(const char16_t* path);
int SetFileAttributesW(const char16_t* path, uint32_t attributes);

// 100-nanosecond intervals since 1601-01-01 UTC, split in two words.
struct DevFileTime {
  uint32_t low;   // low word
  uint32_t high;  // high word
};

struct DevFindData {
  uint32_t attributes;           // FILE_ATTRIBUTE_* bits
  DevFileTime creation_time;     // same as the last write on this device
  DevFileTime last_access_time;  // last access
  DevFileTime last_write_time;   // last change of the contents
  uint32_t size_high;            // file size, high word
  uint32_t size_low;             // file size, low word
  char16_t name[260];            // entry name, NUL-terminated
};

// Lists a folder: the pattern is a folder path and a last component that may
// hold the wildcards "*" and "?" ("*.*" matches every name); names match
// without regard to case. Entries come in name order; "." and ".." are never
// listed. INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing
// matches; FindNextFileW fails with ERROR_NO_MORE_FILES at the end.
DevHandle FindFirstFileW(const char16_t* pattern, DevFindData* data);
int FindNextFileW(DevHandle search, DevFindData* data);
int FindClose(DevHandle search);

// Special folders, by the shell's folder ids.
enum : int {
  CSIDL_PROGRAMS = 2,          // "\Windows\Start Menu\Programs"
  CSIDL_PERSONAL = 5,          // "\My Documents"
  CSIDL_FAVORITES = 6,         // "\Windows\Favorites"
  CSIDL_STARTUP = 7,           // "\Windows\StartUp"
  CSIDL_RECENT = 8,            // "\Windows\Recent"
  CSIDL_DRIVES = 17,           // "\" (the whole device)
  CSIDL_WINDOWS = 0x24,        // "\Windows"
  CSIDL_PROGRAM_FILES = 0x26,  // "\Program Files"
};
// Answers 1 with the folder's device path, 0 for an unknown id (the path is
// then empty). The folder is not created.
int Dev_GetSpecialFolder(int folder_id, std::u16string* path);

// Makes a root folder that the device lists as a storage card (directory and
// temporary attributes). 1 done, 0 failed.
int Dev_AddStorageCard(const char16_t* name);

// The host's storage card: one folder of the host shown as the root folder
// "\Storage Card" (listed with the directory and temporary attributes, as a
// handset lists a card; it shadows a device folder of that name). Nothing
// below it leaves the host folder: ".." is refused as everywhere, and a
// symbolic link is followed only when its target, with every link on the way
// resolved, lies inside the folder.
inline constexpr char16_t kDevStorageCardName[] = u"Storage Card";
// Shows host_folder as the card (made absolute, links resolved); an empty
// path takes the card away. 1 done, 0 when it is not an existing folder
// (the card is then unchanged).
int Dev_SetStorageCardFolder(const std::string& host_folder);
// The card's host folder, resolved; empty when there is no card.
std::string Dev_GetStorageCardFolder();
// The device path ("\Storage Card\a\b.htm") of an existing host file or
// folder (absolute, or relative to the current folder) inside the card;
// empty when it does not exist, there is no card or it lies outside.
std::u16string Dev_HostPathToCardPath(const std::string& host_path);

// ---- Free space ----

// The bytes of the volume holding an existing file or folder: free to this
// caller, in all, and free in all (any may be null). The card's figures for
// a path on the storage card, the host's for the rest. 1 done, 0 failed.
int GetDiskFreeSpaceExW(const char16_t* path, uint64_t* free_to_caller, uint64_t* total,
                        uint64_t* total_free);
// The object store (main memory): the volume of the device's files. The
// sizes are 64-bit, as a host volume passes 4 GB where a 32-bit count would
// wrap to a small number.
struct DevStoreInformation {
  uint64_t store_size;  // bytes
  uint64_t free_size;   // bytes
};
int GetStoreInformation(DevStoreInformation* information);  // 1 done, 0 failed
// Makes both calls answer this many free bytes in this process (tests that
// need a full store); a negative count measures the host again.
void Dev_SetFreeSpaceForTest(int64_t bytes);
