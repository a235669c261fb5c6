// Path and file functions of the shell on device paths with "\" as
// separator: taking paths apart, creating folder chains, deleting folders
// with everything below them, listing files and storage cards.
//
// Does not: resolve "." or ".." components, follow symbolic links (the
// device never lists them), or report why a deletion failed.
//
// The separator argument of the splitting functions is a text; every caller
// passes "\".
#pragma once

#include <cstdint>

#include "device/files.h"
#include "device/framework/afxwin.h"

// 1 when the path names a folder, else 0.
int Shell_IsDirectory(const char16_t* path);
// A file is deleted; a folder is removed when empty (recursive 0) or with
// everything below it (recursive nonzero, answering 1). Else the device
// call's result: 1 done, 0 failed.
int Shell_DeletePathRecursive(const char16_t* path, int recursive);
// Deletes a folder with everything below it under the wait cursor: files of
// a folder before the folder, deepest folders first, the folder itself
// last. Answers 1; what could not be deleted stays.
int Shell_DeleteFolderTree(const char16_t* path);
// The number of entries (files and folders) of a folder.
int32_t Shell_CountFolderEntries(const char16_t* path);
// Creates the folders that the file path `path` needs below `root` (null:
// Shell_GetSpecialFolderPath); the last component, the file name, is never
// created. 0, or -1 when the path has no separator.
int Shell_CreateFolderTree(const char16_t* path, const char16_t* root = nullptr);
// A folder typed in a settings box as it is stored: below the storage root
// (Shell_GetSpecialFolderPath) each component loses . \ / : * ? < > | and
// ", a name that does not exist is created, a file gives its folder, and a
// trailing "\" goes (not from "\" itself). "" for a text that names no
// folder of the device's root.
CString Shell_CleanFolderPath(const CString& text);

// Splits a path into the components after each separator, in order, into
// `out` (emptied first). Splitting stops at the first head that equals
// `stop` (null: none), which then leads the list; otherwise it stops when
// no separator is left and that head is dropped ("x\y" gives "y"). A path
// that ends with the separator gives an empty last component. 0 when the
// separator does not occur (the list is empty), else 1.
int Shell_SplitPathComponents(const CString& path, const char16_t* stop, CStringList& out,
                              const char16_t* separator);
// The text after the last separator (the whole path without one).
CString Shell_SplitPathTail(const CString& path, const char16_t* separator);
// The path without its tail, ending with the separator ("" without one).
CString Shell_SplitPathHead(const CString& path, const char16_t* separator);
// The tail without its extension.
CString Shell_GetFileTitle(const CString& path, const char16_t* separator);
// The text after the last "." ("" without one).
CString Shell_GetFileExtension(const CString& name);
// The folder part of a path with its trailing "\"; the path itself when the
// separator does not occur.
CString Shell_GetFolderPart(const CString& path, const char16_t* separator);
// The leading components that two paths share (each split with `stop`),
// joined with the separator.
CString Shell_CommonPathPrefix(const char16_t* stop, const CString& a, const CString& b,
                               const char16_t* separator);

// The names of the root folders that are storage cards, in listing order.
// 0 when the root lists nothing, else 1.
int Shell_ListStorageCards(CStringList& out);
// The storage card a path lies on (its first component, compared exactly
// with the card names), or "".
CString Shell_GetStorageCardOfPath(const CString& path);
// The names of the files of a folder, optionally only those with an
// extension ("dll" and ".dll" alike); folders and hidden files are left
// out. 1 when the folder listed anything, else 0.
int Shell_ListFiles(const CString& folder, const char16_t* extension, CStringList& out);
// A file's time (UTC, as the device stores it) in local time: the date in
// the user's short date form ("12/1/2026"), or that date, a space and the
// time without seconds ("12/1/2026 7:05 PM"). "" when the time cannot be
// converted.
CString Shell_FormatFileDate(const DevFileTime& time);
CString Shell_FormatFileDateTime(const DevFileTime& time);
// The file-type filters of the file choosers, "*.*" first.
int Shell_GetFileFilters(CStringList& out);
