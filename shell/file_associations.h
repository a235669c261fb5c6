// The browser as the device's handler for web pages, Internet shortcuts,
// MHT archives and http/https addresses, and the way back: every change is
// made under HKEY_CLASSES_ROOT, and whatever it replaces is kept so that
// switching the feature off gives the previous owners their associations
// again.
//
// An extension's previous class is kept once, under the browser class's
// "KeyBackup" (registering again finds the extension already pointing at
// the class and keeps the first backup). A protocol's whole key is copied
// to "<protocol>.org" before its first change; that copy existing means the
// protocol is taken over. Restoring builds the protocol's key anew from the
// copy and drops the copy only once the key is whole again, so a failure
// part-way never loses the device's own handler.
//
// The open commands quote "%1": the opener puts a path with blanks there as
// it stands, and the command line reader takes one pair of outer quotes off.
#pragma once

#include <cstdint>

#include "device/registry.h"

// An extension pointed at `class_name` (description, icon location and
// open command optional), its previous class kept. 1, or 0 when a key
// could not be made.
int Shell_RegisterFileType(const char16_t* extension, const char16_t* class_name,
                           const char16_t* description, const char16_t* icon,
                           const char16_t* command);
// The extension's kept class written back; nothing when none was kept.
int Shell_RestoreFileType(const char16_t* extension, const char16_t* class_name);
// The protocol's key copied to "<protocol>.org", then its icon and its
// open command set where the key has them (no key is created). Nothing
// when the copy exists, or when copying fails.
int Shell_TakeOverProtocol(const char16_t* protocol, const char16_t* icon, const char16_t* command);
// The protocol's key made again from "<protocol>.org", which goes last.
int Shell_RestoreProtocol(const char16_t* protocol);
// Copies a key with every value and subkey: 1 done, 0 failed.
int Shell_CopyRegKey(DevKey from_root, const char16_t* from, DevKey to_root, const char16_t* to);
int Shell_CopyRegKeyTree(DevKey from, DevKey to);

// The program at `program` (its device path) takes the associations (on)
// or gives them back (off). A path of 260 units or more is not registered.
// When that changed the state (read from "http.org"), the file explorer's
// window (class "FEXPLORE") is closed, so that it drops what it knew.
// 1 when the state changed.
int Shell_RegisterFileAssociations(const char16_t* program, int on);

inline constexpr char16_t kHtmlFileClass[] = u"htmlfile_larkspan3";
inline constexpr char16_t kUrlFileClass[] = u"urlfile_larkspan3";
inline constexpr char16_t kMhtFileClass[] = u"mhtfile_larkspan3";
inline constexpr char16_t kFileExplorerClass[] = u"FEXPLORE";
inline constexpr int32_t kDocumentIcon = 224;  // pages and saved pages
inline constexpr int32_t kShortcutIcon = 225;  // shortcuts and addresses
inline constexpr uint32_t kClassEditFlags = 0x10000;
