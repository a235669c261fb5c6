// The engine's data files in the install folder. So far the visited-link
// file "\QZ3.vis": the engine's "BrowserVisit" stream as it stands, read at
// set-up, written after every finished page load and at shut-down, through
// a backup "\QZ3vis.old" that lives only while a write runs (or after one
// that failed in a way that left it).
//
// Does not (yet): the password, web-data, cookie and certificate files, or
// the search-engine descriptions; no data is enciphered here (the visited
// links are stored in plain form).
#pragma once

#include <cstdint>
#include <vector>

#include "device/ui/ui.h"

class CBrowserCore;

inline constexpr char16_t kShellVisitedFile[] = u"\\QZ3.vis";
inline constexpr char16_t kShellVisitedBackup[] = u"\\QZ3vis.old";
inline constexpr char16_t kShellFileWriteErrorCaption[] = u"File Write Error";
inline constexpr char16_t kShellCannotSaveFileText[] = u"Cannot save file.";

// The whole visited file into *out: empty when it is missing, empty or
// unreadable. 1 when bytes were read.
int Shell_ReadVisitedFile(CBrowserCore* core, std::vector<uint8_t>* out);
// Writes the file through the backup; a failed write says "Cannot save
// file." and puts the previous file back. 1 written, 0 failed.
int Shell_WriteVisitedFile(CBrowserCore* core, const uint8_t* data, int32_t length);

// The engine's visited store from the file and back: loading needs the
// engine; saving asks the engine for the size first and writes nothing
// for an empty store or a failed allocation. 1 done, 0 nothing done.
int Shell_LoadVisitedLinks(CBrowserCore* core);
int Shell_SaveVisitedLinks(CBrowserCore* core);
