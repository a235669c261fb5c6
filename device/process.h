// Processes: starting a device program with a command line, waiting for it,
// its exit code; the running program's own device path and command line.
//
// Does not: pass anything through a shell, start programs that lie outside
// the device root, search a path list, or give processes their own consoles.
//
// A device program is an executable file inside the device's files (copied
// there by Dev_InstallProgram), or a link to a host program
// (Dev_LinkProgram). The child gets the command line twice: split
// into its arguments by the platform's rules (Dev_SplitCommandLine), and as
// the raw text, which Dev_GetCommandLine gives back unchanged. It runs on the
// same device root and knows its own device path (GetModuleFileNameW).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/device.h"

// Splits a command line into arguments as the platform's CommandLineToArgv
// does: blanks and tabs separate arguments outside double quotes; 2n
// backslashes before a quote give n backslashes and the quote opens or closes
// a quoted part, 2n+1 give n backslashes and a literal quote; other
// backslashes are literal; "" inside a quoted part is a literal quote. With
// first_is_program the first argument ends at the first blank or, when it
// starts with a quote, at the next quote, with no backslash rule.
std::vector<std::u16string> Dev_SplitCommandLine(std::u16string_view line, bool first_is_program);
// The inverse: quotes each argument as needed so that splitting gives it
// back.
std::u16string Dev_JoinCommandLine(const std::vector<std::u16string>& arguments);

struct DevProcessInformation {
  DevHandle process;    // waitable; close it when done
  DevHandle thread;     // the primary thread: waits like the process
  uint32_t process_id;  // host process id
  uint32_t thread_id;   // same as process_id
};

constexpr uint32_t CREATE_NEW_CONSOLE = 0x10;  // accepted and ignored

// Starts program (a device path; ".exe" is added when the name has no
// extension and the plain name does not exist) with command_line, which does
// not repeat the program's name. With a null program the first argument of
// the command line names it. 1 done, 0 failed with the last error set.
int CreateProcessW(const char16_t* program, const char16_t* command_line, uint32_t flags,
                   DevProcessInformation* information);
// STILL_ACTIVE (259) while it runs; a process ended by a signal gives
// 128 + the signal number.
int GetExitCodeProcess(DevHandle process, uint32_t* code);
int TerminateProcess(DevHandle process, uint32_t code);

// Whether the process with this host id runs the device program file
// (".exe" added as CreateProcessW adds it): 1 yes, 0 no, or when the
// process or the file is not there. A receiver of data-copy messages uses
// it to know its peer by the program it runs.
int Dev_IsProcessOfProgram(uint32_t process_id, const char16_t* program);

// The running program's device path, at most size - 1 units and a NUL;
// answers the units copied, size with ERROR_INSUFFICIENT_BUFFER when cut.
// The module argument is ignored (always the program file).
uint32_t GetModuleFileNameW(void* module, char16_t* buffer, uint32_t size);
// Overrides the device path of the running program. A program started by
// CreateProcessW knows its path; one started from the host is taken to be
// "\Program Files\Larkspan33\<host file name>.exe" unless it lies in the
// device's files.
void Dev_SetModulePath(const std::u16string& device_path);

// The command line the program was started with, without its own name.
std::u16string Dev_GetCommandLine();

// Copies a host program into the device's files as device_path, making
// missing folders. 1 done, 0 failed.
int Dev_InstallProgram(const std::string& host_file, const char16_t* device_path);
// Makes device_path a link to a host program: a small file (mode 0700)
// naming the program's absolute path, which CreateProcessW starts in the
// link's place, so that a rebuilt program is the one that runs next. The
// started program's device path is the link's; Dev_IsProcessOfProgram
// knows it by the host file. 1 done, 0 failed (ERROR_FILE_NOT_FOUND: no
// such host file; ERROR_ACCESS_DENIED: it is not executable).
int Dev_LinkProgram(const std::string& host_program, const char16_t* device_path);

// Records an installed package as the device's application installer does:
// makes the folder and writes the REG_SZ value "InstallDir" (the folder, with
// its NUL) under HKEY_LOCAL_MACHINE "SOFTWARE\Apps\<package>", flushed.
// 1 done, 0 failed.
int Dev_RecordInstallation(const char16_t* package, const char16_t* folder);

// ---- Opening a file with its program ----

constexpr uint32_t SEE_MASK_NOCLOSEPROCESS = 0x40;

// The execute record. Only the fields named are read or written.
struct DevShellExecuteInfo {
  uint32_t size;               // the record's size
  uint32_t mask;               // SEE_MASK_NOCLOSEPROCESS: keep the process handle
  void* window;                // owner of any message (none is shown)
  const char16_t* verb;        // "open" when null
  const char16_t* file;        // the device path of the file
  const char16_t* parameters;  // ignored: the file is the only argument
  const char16_t* directory;   // ignored
  int32_t show;                // ignored
  intptr_t instance;           // out: 33 started, else an error code below 33
  DevHandle process;           // out, with SEE_MASK_NOCLOSEPROCESS: waitable, close it
};

// Opens the file with the program HKEY_CLASSES_ROOT registers for its
// extension: "<.ext>" names a class whose "Shell\<verb>\Command" default
// value is the command. The command's first argument is the program; "%1"
// in the others becomes the file (the whole argument stays one argument
// however the path is spelt), and when no argument names it, the file is
// added last. The program starts through CreateProcessW: no command
// interpreter sees the path. 1 started; 0 with the last error set:
// ERROR_FILE_NOT_FOUND (no such file), ERROR_NO_ASSOCIATION (no class or no
// command), or CreateProcessW's error.
int ShellExecuteEx(DevShellExecuteInfo* info);
