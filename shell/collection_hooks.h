// The shell's side of the collections (bookmarks, page memos, history,
// local files): opening pages and memos, saving memos, the active page's
// texts and properties, the visited store, the browser core's modal state
// and the main frame's last collection page, installed into the dialogs.
#pragma once

#include "device/framework/afxwin.h"

struct ShellPageProperties;

// The active window's document for Page Properties: 0 without one.
int Shell_GetPageProperties(ShellPageProperties* out);

void Shell_InstallCollectionHooks();
void Shell_RemoveCollectionHooks();
