// What the shell asks about the device: its platform and system version,
// the screen size, the shell's special folders, and the folder the program
// runs from, below which every data file of the program lives.
//
// Does not: create the folders it names, or cache anything (every answer is
// asked of the device afresh).
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

// Results of Shell_GetSpecialFolder.
enum : int32_t {
  SHELL_S_OK = 0,
  SHELL_E_FAIL = int32_t(0x80004005),
};

// The running program's folder as a device path without a trailing
// separator, so file names are appended with a leading "\"; the standard
// install folder "\Program Files\Larkspan33" when the program's path cannot
// be read.
CString Shell_GetInstallDir();

// Looks up a special folder by its folder id (CSIDL_*, device/files.h) into
// `path` (at least 260 units; empty on failure). The owner window is
// accepted for the callers' sake and not used. SHELL_S_OK or SHELL_E_FAIL.
int32_t Shell_GetSpecialFolder(HWND owner, int folder_id, char16_t* path);
// The favourites, documents and whole-device folders; empty on failure,
// never a partial path. The last is the default root of the folder choosers
// and of Shell_CreateFolderTree.
CString Shell_GetFavoritesPath();
CString Shell_GetMyDocumentsPath();
CString Shell_GetSpecialFolderPath();

// 1 on a Pocket PC of system version 3 or 4 (and when the version cannot be
// read), else 0: a version-5 device answers 0 here and 1 to
// Shell_IsOsVersion5OrLater.
int Shell_IsPocketPcPlatform();
int Shell_IsOsVersion5OrLater();

// The screen's size in pixels.
int32_t Shell_GetScreenWidth();
int32_t Shell_GetScreenHeight();
