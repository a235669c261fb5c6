// The device stand-in: the small platform that the shell and the engine's
// port layer call in place of the handset's operating system.
//
// Does not: emulate the handset's binary interface, draw windows, run
// messages or timers (the window layer does that), or touch anything of the
// host outside the device root folder.
//
// This header holds what every area shares: the device root folder, the
// per-thread last-error code with the platform's error numbers, kernel
// handles, and UTF-8 <-> UTF-16 conversion. Text on the device side is UTF-16
// (char16_t, std::u16string), as on the handset.
//
// The device root folder, by default $XDG_DATA_HOME/larkspan (or
// ~/.local/share/larkspan), overridden by the environment variable
// LARKSPAN_ROOT or by Dev_SetRoot, holds:
//   files/     the device's file system ("\" on the device)
//   registry/  the registry hives
//   run/       named kernel objects, shared mappings, hand-over sockets,
//              the clipboard
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Error numbers of the platform, as GetLastError answers them.
enum : uint32_t {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_NO_MORE_FILES = 18,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259,
  ERROR_BADDB = 1009,
  ERROR_KEY_DELETED = 1018,
  ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623,
  ERROR_NO_ASSOCIATION = 1155,
};

uint32_t GetLastError();
void SetLastError(uint32_t error);

// A kernel handle: files, find searches, mutexes, events, mappings, threads
// and processes share one handle space. 0 is no handle; INVALID_HANDLE_VALUE
// is the failure value of the calls that answer it.
using DevHandle = uint32_t;
constexpr DevHandle INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// Closes any kernel handle. 1 done, 0 failed (not a handle).
int CloseHandle(DevHandle handle);
// Closes every handle of the process, as its end does. A program that starts
// itself again in the same process (exec) calls it first: named objects know
// their openers by process id, which the new program keeps.
void Dev_CloseEveryHandle();

// The device root. Dev_GetRoot answers the host path of the root folder
// (created with its subfolders on first use, private to the user); an empty
// text when it cannot be made. Dev_SetRoot switches to another root folder
// (tests use a temporary one); it must be called before any handle is open.
// Answers 1, or 0 when the folder cannot be made.
std::string Dev_GetRoot();
int Dev_SetRoot(const std::string& host_path);

// Text conversion. Invalid input becomes U+FFFD; nothing is dropped.
std::u16string Dev_Utf8ToUtf16(std::string_view text);
std::string Dev_Utf16ToUtf8(std::u16string_view text);

// Case folding of device names: ASCII, Latin-1, Greek and Cyrillic letters
// compare without regard to case, as the handset's file system and registry
// do; every other unit compares exactly.
char16_t Dev_FoldCase(char16_t unit);
bool Dev_EqualNoCase(std::u16string_view a, std::u16string_view b);

// Length of a NUL-terminated UTF-16 text.
size_t Dev_StrLen(const char16_t* text);
