// The engine's data files in the install folder: read when the browser
// core sets the engine up, written back at shut-down (the visited links
// also after every finished page load).
//
//   "\QZ3.aut"          the password-store blob, enciphered whole (a plain
//                       blob is still read; the next save enciphers it)
//   "\qz3_webdata.dat"  the saved web data ("WebDataManager"), enciphered
//   "\QZ3.cok"          "QZ3COOKIE" and the cookie export, enciphered
//   "\QZ3.vis"          the visited links ("BrowserVisit"), plain
//   "\qz3_cpac.sav"     the user's certificates: a count, then per record
//                       its enciphered length and block, one chain over
//                       all records
//   "\search\*.src"     search-engine descriptions, read only
//
// Enciphering is shell/storage_cipher.h's. Every writer writes a temporary
// beside its file and puts it in place only after the whole content was
// written, so a failed save keeps the previous file byte for byte; the
// cookie and visited files pass through a backup ("\Z3cok.old",
// "\QZ3vis.old") that lives only while the new file is put in place. A
// save whose data cannot be made or enciphered writes nothing.
//
// Certificate record, little-endian before enciphering: use bits, entry
// flags (type | 0x400), store slot (1, the user's store), the lengths of
// the name, the DER encoding and the private key, the three byte strings,
// zero bytes up to a multiple of 8. A record length that is no multiple
// of 8, a short read or a damaged record ends the load; the certificates
// read before stay.
#pragma once

#include <cstdint>
#include <vector>

#include "base/strings.h"
#include "device/framework/afx.h"
#include "device/ui/ui.h"

class CBrowserCore;
class CMainFrame;
struct EngineInstance;
struct SavedFormList;
struct WebDataStore;

inline constexpr char16_t kShellVisitedFile[] = u"\\QZ3.vis";
inline constexpr char16_t kShellVisitedBackup[] = u"\\QZ3vis.old";
inline constexpr char16_t kShellCookieFile[] = u"\\QZ3.cok";
inline constexpr char16_t kShellCookieBackup[] = u"\\Z3cok.old";
inline constexpr char16_t kShellPasswordFile[] = u"\\QZ3.aut";
inline constexpr char16_t kShellWebDataFile[] = u"\\qz3_webdata.dat";
inline constexpr char16_t kShellCertFile[] = u"\\qz3_cpac.sav";
inline constexpr char16_t kShellSearchFolder[] = u"\\search";
inline constexpr char16_t kShellTemporarySuffix[] = u".new";  // beside the file being written
inline constexpr char16_t kShellFileWriteErrorCaption[] = u"File Write Error";
inline constexpr char16_t kShellCannotSaveFileText[] = u"Cannot save file.";
inline constexpr char16_t kShellCannotSaveCookieText[] = u"Cannot save cookie.";
inline constexpr char kShellCookieMarker[] = "QZ3COOKIE";  // 9 bytes before the export text

enum : int32_t {
  kShellTranslateSlots = 5,  // page-translation engines of the main frame
};

// ---- Whole files of the install folder ----

// The whole file into *out: empty when it is missing, empty or unreadable.
// 1 when bytes were read.
int Shell_ReadInstallFile(const char16_t* name, std::vector<uint8_t>* out);
// Writes the file through a temporary (and the backup when one is named):
// 1 written, 0 failed (the previous file stays).
int Shell_WriteInstallFile(const char16_t* name, const char16_t* backup, const uint8_t* data,
                           int32_t length);

// ---- The visited-link file ----

int Shell_ReadVisitedFile(CBrowserCore* core, std::vector<uint8_t>* out);
// A failed write says "Cannot save file." and keeps the previous file.
int Shell_WriteVisitedFile(CBrowserCore* core, const uint8_t* data, int32_t length);
// The engine's visited store from the file and back: loading needs the
// engine; saving asks the engine for the size first and writes nothing
// for an empty store or a failed allocation. 1 done, 0 nothing done.
int Shell_LoadVisitedLinks(CBrowserCore* core);
int Shell_SaveVisitedLinks(CBrowserCore* core);

// ---- The cookie file ----

int Shell_ReadCookieFile(CBrowserCore* core, std::vector<uint8_t>* out);
// A failed write says "Cannot save cookie." and keeps the previous file.
int Shell_WriteCookieFile(CBrowserCore* core, const uint8_t* data, int32_t length);
// The deciphered file's text after the marker (up to its first zero byte)
// into the engine's jar; a text without the marker (another
// installation's key, damage) is ignored. 1 when a text was imported whole.
int Shell_LoadCookies(CBrowserCore* core, EngineInstance* engine);
// The marker and the engine's export, enciphered, into the file. 1 written.
int Shell_SaveCookies(CBrowserCore* core, EngineInstance* engine);
// The same write without a message when it fails (the saves while the
// program runs).
int Shell_SaveCookiesQuietly(EngineInstance* engine);

// ---- The password file ----

// 1 when the engine took a blob (plain or deciphered).
int Shell_LoadPasswordStore(EngineInstance* engine);
// No kept log-in: the file is made empty. 1 written.
int Shell_SavePasswordStore(EngineInstance* engine);

// ---- The web-data file ----

int Shell_LoadWebData(WebDataStore* store);
// A store with nothing to write leaves an empty file; one that cannot be
// written out leaves the previous file. 1 written.
int Shell_SaveWebData(WebDataStore* store);

// ---- The certificate file ----

// The user's certificates into the engine's stores: how many were added,
// -1 when the engine's certificate list could not be had.
int32_t Shell_LoadCertStore(EngineInstance* engine);
// The user's store's certificates (slot 1) into the file: how many were
// written, -1 when nothing could be written.
int32_t Shell_SaveCertStore(EngineInstance* engine);

// ---- Search-engine descriptions ----

// Parses every "\search\*.src" into the list (in directory order) and,
// with a main frame, fills its engine selector and its translation slots
// (files whose names begin with "PageTrans", at most five, sorted by name).
// Answers how many files were read.
int32_t Shell_LoadSearchEngines(SavedFormList* list, CMainFrame* frame);
// The translation slot holding engine k, or -1.
int32_t Shell_FindTranslateSlot(const int32_t* engines, int32_t k);
// Sorts the filled slots from the first by name, code unit by code unit.
void Shell_SortTranslateSlots(int32_t* engines, CString* names);
