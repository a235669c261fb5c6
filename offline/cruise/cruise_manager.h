// The Auto-Cruise manager: the entries (sites to fetch, each with title,
// address, link depth, option flags and an enabled check), the defaults
// given to new entries, the save folder and its free-space limit, and its
// index file "qz3am.adm" (the framework's archive stream: integers and
// Unicode strings). It maps each saved page's URL to its file below the
// save folder.
//
// Does not: show anything (the settings sheets do), or run the crawl (the
// run does, through Cruise_QueueEnabledEntries and a CruiseSession).
//
// Paths are device paths with "\" separators.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "device/framework/afx.h"
#include "offline/cruise/crawler.h"

struct CruiseSession;
struct EngineInstance;

// The nine option boxes of an entry in the sheets' order (the Filter
// page's four, then the Link page's five) and the flag each stands for.
inline constexpr int kCruiseOptionBoxes = 9;
inline constexpr int kCruiseFilterBoxes = 4;
inline constexpr uint32_t kCruiseOptionFlags[kCruiseOptionBoxes] = {
    CRUISE_IGNORE_IMAGES,  CRUISE_IGNORE_CSS,         CRUISE_IGNORE_SCRIPT,
    CRUISE_IGNORE_PLUGINS, CRUISE_IGNORE_EXTERNAL,    CRUISE_IGNORE_UPPER,
    CRUISE_IGNORE_LOWER,   CRUISE_IGNORE_ROBOTS_META, CRUISE_IGNORE_ROBOTS_TXT};

struct CAutoCruiseEntry {
  CString title;
  CString address;   // the start URL
  int32_t depth = 0;  // link steps followed from the start page
  uint32_t flags = 0;  // CRUISE_IGNORE_*
  int32_t enabled = 0;  // only enabled entries are fetched

  // The flags from the nine box values (nonzero: ticked), and the box
  // values from the flags (1 or 0); bits no box stands for are dropped.
  void SetFlags(const int checks[kCruiseOptionBoxes]);
  void GetFlags(int checks[kCruiseOptionBoxes]) const;
};

enum : int32_t {
  // Why a run stopped.
  CRUISE_STOP_NONE = 0,
  CRUISE_STOP_LOW_MEMORY = 1,
  CRUISE_STOP_SAVE_FAILED = 2,
  CRUISE_STOP_NO_CONNECTION = 3,
  CRUISE_STOP_CANCELLED = 4,
  CRUISE_DEFAULT_LIMIT_KB = 512,
  CRUISE_URL_HASH_LIMIT = 250,  // longer URLs are saved under their hash
};

class CAutoCruiseManager {
 public:
  // install_folder: where "autocruise\qz3am.adm" lives; documents: the
  // device's documents folder (the save folder's default parent).
  CAutoCruiseManager(const CString& install_folder, const CString& documents);

  // The index file. Loading an unreadable or damaged file leaves the
  // defaults (entries read before the damage stay) and marks the file so
  // that it is never written over; saving writes a temporary beside it
  // and replaces the file in one step. 1 done, 0 failed (for SaveIndex:
  // the damaged file could not be moved aside, or the new one not written;
  // the data stays in memory and the caller tells the user).
  int LoadIndex();
  int SaveIndex();
  void Serialize(CArchive& ar);
  CString GetIndexFolder();  // made when missing
  CString GetIndexPath();
  int IndexLoadFailed() const { return m_indexDamaged; }

  // The save folder ("<documents>\psv" until set; made when missing).
  CString GetSaveFolder();
  void SetSaveFolder(const CString& path, const CString& card_root);
  CString GetPageStorePath();
  const CString& GetCardRoot() const { return m_cardRoot; }

  // Entries. replace 0 appends (1); replace 1 gives the values to the
  // first entry with that exact address (1), or adds nothing when none has
  // it (0).
  int AddEntry(const CString& title, const CString& address, int32_t depth, uint32_t flags,
               int32_t enabled, int replace);
  int HasEntryForUrl(const CString& address) const;
  int RemoveEntry(const CAutoCruiseEntry* entry);
  void RemoveAllEntries() { m_entries.clear(); }
  int32_t CountEnabledEntries() const;
  // Hands every enabled entry to the crawler as a start URL: the number
  // queued (the first failure ends the loop).
  int32_t QueueEnabledEntries(CruiseSession* session);
  // One entry's address (as UTF-8), depth and flags as a start URL: 1, or
  // 0 out of memory.
  int QueueEntry(CruiseSession* session, const CAutoCruiseEntry& entry);
  std::list<CAutoCruiseEntry>& Entries() { return m_entries; }

  uint32_t GetDefaultFlags() const { return m_defaultFlags; }
  void SetDefaultFlags(uint32_t flags) { m_defaultFlags = flags; }
  int32_t m_defaultDepth = 0;
  int32_t m_sizeLimitKb = CRUISE_DEFAULT_LIMIT_KB;
  int32_t m_queued = 0;
  // The words of a run: started by the schedule, and why it stopped.
  int32_t m_scheduled = 0;
  int32_t m_stopReason = CRUISE_STOP_NONE;

  // Saves the crawl view's current page as an MHT file below the save
  // folder (its path from MapUrlToPath), recorded by the page collector:
  // 0 saved, or obtained without a copy when the file cannot be created;
  // -1 failed (stop reason CRUISE_STOP_SAVE_FAILED): the URL maps to no
  // file, a folder cannot be made, the file cannot be written, or the
  // storage would keep less than the size limit free.
  int SavePage(CruiseSession* session);
  // Whether the save storage keeps at least the size limit (512 KB when
  // the limit is 0 or less) free after that many more bytes: the storage
  // card's volume when the save folder is on one, else the object store.
  int HasFreeSpace(int64_t bytes) const;
  // Makes the folders of a device path ("\" separators) below the save
  // folder: 0, or -1.
  int MakeFolders(const CString& path);

  // The page store index "qz3psc.dat" in the save folder: read into the
  // engine's page collector (emptied first; a missing file reads as an
  // empty store): 1 done, 0 failed. Written from it through a temporary
  // that replaces the file in one step: 0 done, -1 when the file cannot be
  // created or written.
  int LoadPageStoreIndex(EngineInstance* engine);
  int SavePageStoreIndex(EngineInstance* engine);
  int PageStoreLoaded() const { return !m_pageStoreNotLoaded; }
  // Offline browsing: loads come from the page store and the cache only
  // (the store's index read on first use); online again: the cache mode
  // the preferences give, the collector back to normal and emptied (kept
  // with keep_store: a run adds its pages to those already stored).
  void SetOfflineMode(EngineInstance* engine, int offline, int32_t cache_mode, int keep_store = 0);
  // The crawl view's browsing mode: full while a run crawls (pages are
  // saved whole, whatever the user browses in), the user's mode
  // (`browsing_mode`, 0-3) again afterwards.
  void SetCrawlLayout(CruiseSession* session, int running, int32_t browsing_mode);

  // The file below the save folder that holds a saved page of the URL
  // (UTF-8, "/" separators, without ".mht"); -1 for a URL that is not
  // http or https. With out null it only measures; out receives the text
  // and a NUL (length + 1 bytes). "." and ".." segments are dropped, so
  // the path never leaves the save folder.
  int32_t MapUrlToPath(const char* url, char* out);

 private:
  void SetDefaults();
  CString m_installFolder;
  CString m_documents;
  std::list<CAutoCruiseEntry> m_entries;
  CString m_saveFolder;
  CString m_cardRoot;
  uint32_t m_defaultFlags = 0;
  int32_t m_reserved1 = 0;
  int32_t m_reserved2 = 0;
  int m_indexDamaged = 0;
  int m_pageStoreNotLoaded = 1;
};

// The path text of a URL below a base folder ("/" separators, UTF-8): what
// CAutoCruiseManager::MapUrlToPath builds, for any base. Empty for a URL
// that is not http or https.
std::string Cruise_MapUrlToPath(const std::string& base, const char* url);

// The manager of the program, made by Cruise_InitModule at the core's
// set-up and ended (its index saved) by Cruise_TermModule.
void Cruise_InitModule(const CString& install_folder, const CString& documents);
void Cruise_TermModule();
CAutoCruiseManager* Cruise_Manager();
// The combo box's walk over the entries: the first position (null for an
// empty list), the title at a position (moving it on), and the entry's
// address (what the combo box opens; Cruise_GetEntryName answers the
// address, not the title).
const CAutoCruiseEntry* Cruise_GetEntryListHead();
CString Cruise_NextEntryName(const CAutoCruiseEntry** position);
CString Cruise_GetEntryName(const CAutoCruiseEntry* position);
