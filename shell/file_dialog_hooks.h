// The shell's side of the file dialogs: the image under the pen named and
// saved for the save-image dialog, the local-file opener of the local files
// page, the file chooser behind a form's file input and the wait popup
// behind the font set-up, installed into the dialogs and the port.
//
// Does not: fetch an image again: only the bytes the page's own load holds
// are saved, and only once the load has ended well.
#pragma once

#include "device/framework/afxwin.h"

// The image under the pen at the last context menu (found again by its URL
// among the active window's frames): its proposed name and extension. 0
// when it is gone.
int Shell_GetImageNameAndType(CString* name, CString* type);
// Writes that image's bytes, as they were served, to the path: 1, or 0
// when the image is gone, incomplete or the file cannot be written (an old
// file there is then kept).
int Shell_SaveMenuImageToFile(const CString& path);
// A collection has just opened a page; the flag stays until the next call.
void Shell_SetOpenedFromCollection(int flag);
int Shell_GetOpenedFromCollection();

// Installs the hooks (the form controls' file chooser, the port's wait
// popup, the dialogs' host); Remove empties them.
void Shell_InstallFileDialogHooks();
void Shell_RemoveFileDialogHooks();
