// Files the browser does not show itself go to the program the device has
// registered for their extension, when the user allowed that extension
// ("RegisteredExtAssocs", each extension followed by ':'). The browser's
// own extensions (".htm", ".exe" ...) are never handed over.
//
// Safety: a file is opened by starting the registered program with the
// file as one argument of its command line ("%1", quoted as needed); no
// command interpreter sees the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ShellOwnExtensions = std::vector<std::u16string>;  // lower case, with the dot

struct CExtAppEntry {
  std::u16string extension;  // with the dot
  std::u16string class_name;
  std::u16string description;
  std::u16string application;  // the program's file name, without folder
};

// Adds the comma-separated extensions of the text, lower-cased with a dot,
// without duplicates; nothing for a text that begins with '.'.
void Shell_AddOwnExtensions(ShellOwnExtensions* list, std::u16string_view text);
// The browser's own list, filled as the core does at start.
void Shell_FillOwnExtensions(ShellOwnExtensions* list);
int Shell_IsOwnExtension(const ShellOwnExtensions& list, std::u16string_view extension);

// 1 when HKEY_CLASSES_ROOT has a class with an open command for the
// extension; the application is the command's program file name (empty
// when the command names no ".exe").
int Shell_LookupExtensionApp(std::u16string_view extension, std::u16string* class_name,
                             std::u16string* description, std::u16string* application);
// 1 when the file is to be opened by an external program (with its file
// name): the extension is allowed, registered with a program and not one
// of the browser's own.
int Shell_FindExternalApplication(const ShellOwnExtensions& own, std::u16string_view file_name,
                                  int enable_ext_app, std::u16string_view registered,
                                  std::u16string* application);
// Starts the program registered for the file's extension with the file;
// nonzero when it started.
int Shell_OpenWithShell(const std::u16string& path);
// The extensions the device knows a program for that the user could still
// allow; their number.
int32_t Shell_ListUnregisteredExtensions(const ShellOwnExtensions& own,
                                         std::u16string_view registered,
                                         std::u16string_view own_program,
                                         std::vector<CExtAppEntry>* out);
// The extensions of RegisteredExtAssocs in order (each ends at its ':').
std::vector<std::u16string> Shell_RegisteredExtensions(std::u16string_view registered);
