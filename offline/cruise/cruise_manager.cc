// The Auto-Cruise manager, its entries and index file.
#include "offline/cruise/cruise_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/strings.h"
#include "device/device.h"
#include "device/files.h"
#include "device/system.h"
#include "engine/browsing_modes.h"
#include "engine/pump.h"
#include "engine/settings.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "offline/archive/page_collector.h"
#include "offline/archive/page_index.h"
#include "net/url.h"
#include "offline/cruise/cruise_session.h"

namespace {

// Keeps the list of sites to fetch with its settings, feeds the enabled ones to a crawl and files
// the crawl's pages below the save folder. One global manager, made by Cruise_InitModule, loads
// its index on construction and writes it back in Cruise_TermModule. During a run,
// QueueEnabledEntries hands over the start addresses; SavePage then maps the current URL to a
// path, picks a free name, makes the folders and stores the page, with HasFreeSpace as the storage
// check. Stored pages are recorded in the engine's page collector, and m_pageStoreNotLoaded tells
// SetOfflineMode whether its index still has to be read.
constexpr char16_t kIndexName[] = u"qz3am.adm";
constexpr char16_t kPageStoreName[] = u"qz3psc.dat";

// CreateDirectoryW makes one level only, so the parent must exist. The result is not passed on.
void MakeFolder(const CString& path) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) CreateDirectoryW(path);
}

// Ignores ASCII letter case by lowering the span's side only, so word must be given in lower case.
// The span is bounded by its length, not by a NUL, hence the length test first.
bool SpanIs(const UrlSpan& s, const char* word) {
  const size_t n = std::strlen(word);
  if (size_t(s.length) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s.text[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

// Removes "." and ".." segments (and the empty ones they leave) from a
// relative "/" path, so that it names something below its base.
std::string DropDotSegments(const std::string& path) {
  // Dot segments are dropped, not resolved: "http/h/a/../b/" becomes "http/h/a/b/", so a ".." does
  // not take away the folder before it.
  std::vector<std::string> kept;
  size_t at = 0;
  const bool trailing = !path.empty() && path.back() == '/';
  // at may equal the size: that pass sees an empty segment, drops it, and moves at past the end.
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(at, end - at);
    if (!segment.empty() && segment != "." && segment != "..") kept.push_back(segment);
    at = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (trailing && !out.empty()) out += '/';
  return out;
}

// Null before Cruise_InitModule and after Cruise_TermModule; the entry walk functions below check
// for that.
CAutoCruiseManager* g_manager = nullptr;

}  // namespace

// The result is a stem to which FreeFileName adds ".mht". The cuts below discard text, so
// different URLs can give the same path, and the caller has to settle such clashes.
std::string Cruise_MapUrlToPath(const std::string& base, const char* url) {
  if (url == nullptr) return std::string();
  const auto length = int32_t(std::strlen(url));
  UrlParts parts;
  Url_Parse(url, length, &parts);
  const bool https = SpanIs(parts.scheme, "https:");
  if (!https && !SpanIs(parts.scheme, "http:")) return std::string();
  // Below the base: scheme, host (its port kept: two servers of one host
  // are two sites), then the cut path. A "\" would be a separator in the
  // device's path, so it counts as one here too.
  std::string below = https ? "https/" : "http/";
  below.append(parts.host.text, size_t(parts.host.length));
  if (parts.port.length > 0) below.append(":").append(parts.port.text, size_t(parts.port.length));
  std::string span(parts.path_and_query.text, size_t(parts.path_and_query.length));
  if (span.empty() || span[0] != '/') span.insert(span.begin(), '/');
  // The first slash of the pair stays: "/a//b" leaves "/a/", whose file part is empty and is
  // therefore named by the hash below.
  const size_t pair = span.find("//");
  if (pair != std::string::npos) span.resize(pair + 1);
  // Each stop cuts what the one before left, so the earliest of the three in the text decides:
  // "/go/x=1:2" becomes "/go/x=1", then "/go/x".
  for (char stop : {':', '&', '='}) {
    const size_t at = span.find(stop);
    if (at != std::string::npos) span.resize(at);
  }
  // span starts with "/" and none of the cuts above removes that character, so a slash is found
  // here.
  const size_t slash = span.rfind('/');
  const std::string directory = slash != std::string::npos ? span.substr(0, slash + 1) : "";
  const std::string file = slash != std::string::npos ? span.substr(slash + 1) : span;
  std::string name;
  // An empty file part or a URL of more than 250 bytes takes the hash of the whole URL as its
  // name. The directory still comes from the cut path.
  if (slash == std::string::npos || file.empty() || length > CRUISE_URL_HASH_LIMIT) {
    below += directory;
    name = std::to_string(Str_HashCStr(url));
  } else {
    below += directory;
    name = file;
    // The cuts may have removed query text, so its hash is added to tell apart pages that differ
    // only there. A query of length 1 has nothing after its first character and adds nothing.
    if (parts.query.length > 1)
      name += "." + std::to_string(Str_HashSpan(parts.query.text + 1, parts.query.length - 1));
  }
  // This has to come before DropDotSegments: a "\..\" would otherwise pass as part of a longer
  // segment and become a step up in the device path.
  for (char& c : below)
    if (c == '\\') c = '/';
  for (char& c : name)
    if (c == '\\') c = '/';
  // The name is one segment: what a "/" in it would make a folder of is
  // kept in the name.
  for (char& c : name)
    if (c == '/') c = '_';
  // The name does not go through DropDotSegments, so a file part that is itself a dot segment is
  // caught here.
  if (name == "." || name == "..") name = std::to_string(Str_HashCStr(url));
  std::string relative = DropDotSegments(below);
  if (relative.empty() || relative.back() != '/') relative += '/';
  std::string out = base;
  if (out.empty() || out.back() != '/') out += '/';
  out += relative + name;
  // Comes after the port was added, so its ":" is replaced too: "http/h:8080/" becomes
  // "http/h_8080/".
  for (char& c : out) {
    switch (c) {
      case '%': case '&': case '|': case '<': case '>': case ':': case '*': case '"':
        c = '_';
        break;
      default:
        break;
    }
  }
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return out;
}

// Box i and kCruiseOptionFlags[i] belong together by index, so reordering either one changes what
// a tick means. Ticks in boxes 0 and 4 give CRUISE_IGNORE_IMAGES | CRUISE_IGNORE_EXTERNAL.
void CAutoCruiseEntry::SetFlags(const int checks[kCruiseOptionBoxes]) {
  flags = 0;
  for (int i = 0; i < kCruiseOptionBoxes; ++i)
    if (checks[i]) flags |= kCruiseOptionFlags[i];
}

void CAutoCruiseEntry::GetFlags(int checks[kCruiseOptionBoxes]) const {
  for (int i = 0; i < kCruiseOptionBoxes; ++i) checks[i] = (flags & kCruiseOptionFlags[i]) ? 1 : 0;
}

CAutoCruiseManager::CAutoCruiseManager(const CString& install_folder, const CString& documents)
    : m_installFolder(install_folder), m_documents(documents) {
  // LoadIndex needs m_installFolder, which the initialiser list has set by now. SetDefaults does
  // not touch m_entries, which is how entries read before a failure survive.
  if (!LoadIndex()) SetDefaults();
}

void CAutoCruiseManager::SetDefaults() {
  m_saveFolder.Empty();
  m_cardRoot.Empty();
  m_defaultFlags = 0;
  m_defaultDepth = 0;
  m_reserved1 = m_reserved2 = 0;
  m_sizeLimitKb = CRUISE_DEFAULT_LIMIT_KB;
}

CString CAutoCruiseManager::GetIndexFolder() {
  const CString folder = m_installFolder + u"\\autocruise";
  MakeFolder(folder);
  return folder;
}

CString CAutoCruiseManager::GetIndexPath() {
  return GetIndexFolder() + u"\\" + kIndexName;
}

// The stream holds no field names, so both directions must keep the same order and integer widths.
// The two reserved values are written back as they were read.
void CAutoCruiseManager::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << DWORD(m_entries.size());
    for (const CAutoCruiseEntry& e : m_entries) {
      ar << e.title << e.address << LONG(e.depth) << DWORD(e.flags) << LONG(e.enabled);
    }
    ar << m_saveFolder;
    ar << DWORD(m_defaultFlags) << LONG(m_defaultDepth) << LONG(m_reserved1) << LONG(m_reserved2)
       << LONG(m_sizeLimitKb);
    ar << m_cardRoot;
    return;
  }
  DWORD count = 0;
  ar >> count;
  // count comes from the file; the failure test ends the loop when the file holds fewer entries
  // than it claims.
  for (DWORD i = 0; i < count && !ar.IsFailed(); ++i) {
    CString title, address;
    LONG depth = 0, enabled = 0;
    DWORD flags = 0;
    ar >> title >> address >> depth >> flags >> enabled;
    if (ar.IsFailed()) break;
    // With replace 0, equal addresses stay separate entries, and loading appends to whatever the
    // list already holds.
    AddEntry(title, address, depth, flags, enabled, 0);
  }
  CString save, card;
  DWORD default_flags = 0;
  LONG depth = 0, reserved1 = 0, reserved2 = 0, limit = 0;
  ar >> save >> default_flags >> depth >> reserved1 >> reserved2 >> limit >> card;
  // The settings are read into locals and assigned only after all of them arrived, so a file cut
  // short cannot leave a mix of old and new values.
  if (ar.IsFailed()) return;
  m_saveFolder = save;
  m_defaultFlags = default_flags;
  m_defaultDepth = depth;
  m_reserved1 = reserved1;
  m_reserved2 = reserved2;
  m_sizeLimitKb = limit;
  m_cardRoot = card;
}

int CAutoCruiseManager::LoadIndex() {
  const CString path = GetIndexPath();
  CFile file;
  // A file that cannot be opened, as on a first start, does not set m_indexDamaged, so the next
  // save simply creates the index.
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return 0;
  CArchive ar(&file, CArchive::load, 4096);
  Serialize(ar);
  const bool failed = ar.IsFailed();
  ar.Close();
  // A file that could not be read whole keeps what the user had: the next
  // save moves it aside instead of writing over it.
  if (failed) m_indexDamaged = 1;
  return failed ? 0 : 1;
}

int CAutoCruiseManager::SaveIndex() {
  const CString path = GetIndexPath();
  if (m_indexDamaged) {
    // The damaged file is kept aside, whole, and what the user has set up
    // since is written. When it cannot be moved, nothing is written over
    // it and the caller tells the user.
    if (!MoveFileExW(path, path + u".damaged", MOVEFILE_REPLACE_EXISTING)) return 0;
    // Cleared as soon as the move is done; otherwise the next save would move the newly written
    // index over the damaged copy that was kept.
    m_indexDamaged = 0;
  }
  const CString temporary = path + u".new";
  {
    CFile file;
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return 0;
    CArchive ar(&file, CArchive::store, 4096);
    Serialize(ar);
    // Close passes the archive's buffer on to the file, so it must come before Flush. A failure in
    // any of the three steps counts as not written, and the index in place stays as it was.
    const BOOL written = ar.Close() && !ar.IsFailed() && file.Flush();
    file.Close();
    if (!written) {
      DeleteFileW(temporary);
      return 0;
    }
  }
  if (!MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary);
    return 0;
  }
  return 1;
}

CString CAutoCruiseManager::GetSaveFolder() {
  // The default is stored in m_saveFolder on first use, so from then on it is written to the index
  // like a folder the user chose.
  if (m_saveFolder.IsEmpty()) {
    m_saveFolder = m_documents + u"\\psv";
    MakeFolder(m_saveFolder);
  }
  return m_saveFolder;
}

void CAutoCruiseManager::SetSaveFolder(const CString& path, const CString& card_root) {
  m_saveFolder = path;
  m_cardRoot = card_root;
}

CString CAutoCruiseManager::GetPageStorePath() {
  return GetSaveFolder() + u"\\" + kPageStoreName;
}

int CAutoCruiseManager::AddEntry(const CString& title, const CString& address, int32_t depth,
                                 uint32_t flags, int32_t enabled, int replace) {
  if (replace) {
    for (CAutoCruiseEntry& e : m_entries) {
      // Only the first match is changed; later entries with the same address keep their values.
      if (e.address.Str() != address.Str()) continue;
      e.title = title;
      e.address = address;
      e.depth = depth;
      e.flags = flags;
      e.enabled = enabled;
      return 1;
    }
    // A replace never adds: the comparison is exact, so an address that
    // differs (even in letter case only) changes nothing.
    return 0;
  }
  // Adding to a std::list does not move the other elements, so entry pointers held as walk
  // positions stay valid. A vector would break them.
  m_entries.push_back(CAutoCruiseEntry{title, address, depth, flags, enabled});
  return 1;
}

int CAutoCruiseManager::HasEntryForUrl(const CString& address) const {
  for (const CAutoCruiseEntry& e : m_entries)
    if (e.address.Str() == address.Str()) return 1;
  return 0;
}

// Finds the entry by its place in memory, not by its contents, so a copy of an entry or a null
// pointer removes nothing. After a removal the caller's pointer is dead.
int CAutoCruiseManager::RemoveEntry(const CAutoCruiseEntry* entry) {
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (&*it != entry) continue;
    m_entries.erase(it);
    return 1;
  }
  return 0;
}

int32_t CAutoCruiseManager::CountEnabledEntries() const {
  int32_t n = 0;
  for (const CAutoCruiseEntry& e : m_entries) n += e.enabled != 0;
  return n;
}

int CAutoCruiseManager::QueueEntry(CruiseSession* session, const CAutoCruiseEntry& entry) {
  const std::string utf8 = Dev_Utf16ToUtf8(entry.address.Str());
  StrAtom url = Str_AtomFromBytes(utf8.data(), int32_t(utf8.size()));
  if (url == nullptr) return 0;
  const int queued = Cruise_AddStart(session, url, entry.depth, entry.flags, nullptr);
  // The reference made above is given up whether or not the start was queued.
  Str_AtomRelease(url);
  return queued;
}

int32_t CAutoCruiseManager::QueueEnabledEntries(CruiseSession* session) {
  m_queued = 0;
  for (const CAutoCruiseEntry& e : m_entries) {
    if (!e.enabled) continue;
    // Entries after the first failure are not tried, so m_queued below CountEnabledEntries means
    // that the run starts incomplete.
    if (!QueueEntry(session, e)) break;
    ++m_queued;
  }
  return m_queued;
}

// Meant to be called twice: with null to learn the length, then with a buffer of that length plus
// one. The save folder must not change between the two calls, or the length may no longer fit.
int32_t CAutoCruiseManager::MapUrlToPath(const char* url, char* out) {
  std::u16string base = GetSaveFolder().Str();
  for (char16_t& c : base)
    if (c == u'\\') c = u'/';
  const std::string path = Cruise_MapUrlToPath(Dev_Utf16ToUtf8(base), url);
  if (path.empty()) return -1;
  if (out != nullptr) std::memcpy(out, path.c_str(), path.size() + 1);
  return int32_t(path.size());
}

int CAutoCruiseManager::HasFreeSpace(int64_t bytes) const {
  uint64_t free = 0;
  if (!m_cardRoot.IsEmpty()) {
    uint64_t to_caller = 0, total = 0;
    // A failed query counts as no room, so the page is refused rather than written blindly.
    if (!GetDiskFreeSpaceExW(m_cardRoot, &to_caller, &total, &free)) return 0;
  } else {
    DevStoreInformation store = {};
    if (!GetStoreInformation(&store)) return 0;
    free = store.free_size;
  }
  const int64_t limit = m_sizeLimitKb > 0 ? int64_t(m_sizeLimitKb) * 1024 : 0x80000;
  // 64-bit throughout: a volume past 2 GB is not taken for a full one.
  const int64_t left = int64_t(free > uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : free) - bytes;
  return left >= limit ? 1 : 0;
}

int CAutoCruiseManager::MakeFolders(const CString& path) {
  const std::u16string folder = GetSaveFolder().Str();
  const std::u16string& full = path.Str();
  // The path must be longer than the save folder's and begin with exactly its text; letter case
  // counts.
  if (full.size() <= folder.size() || full.compare(0, folder.size(), folder) != 0) return -1;
  // Each folder below the save folder, the last component (the file) left.
  for (size_t at = full.find(u'\\', folder.size() + 1); at != std::u16string::npos;
       at = full.find(u'\\', at + 1)) {
    // For "\d\psv\http\h\a.mht" with save folder "\d\psv" the steps are "\d\psv\http" and
    // "\d\psv\http\h". Parents come first because CreateDirectoryW makes one level. Folders made
    // before a failure stay.
    const CString step(full.substr(0, at));
    const uint32_t attributes = GetFileAttributesW(step);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(step)) return -1;
    } else if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return -1;
    }
  }
  return 0;
}

namespace {

// Plain function form of HasFreeSpace for Cruise_SavePage; manager must be the CAutoCruiseManager
// that SavePage passes along with it.
int RoomFor(void* manager, int64_t bytes) {
  return static_cast<const CAutoCruiseManager*>(manager)->HasFreeSpace(bytes);
}

}  // namespace

namespace {

// A file's last modification in seconds since 1970; 0 when its status
// cannot be read.
int64_t FileSeconds(const std::u16string& path) {
  // File times count 100-nanosecond ticks from 1601, hence the division and then the shift to
  // 1970. A time before 1970 would come out negative and is raised to 0.
  constexpr int64_t kTicksPerSecond = 10000000;
  constexpr int64_t kSecondsFrom1601 = 11644473600;
  DevFindData found{};
  DevHandle search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  FindClose(search);
  const int64_t ticks =
      int64_t((uint64_t(found.last_write_time.high) << 32) | found.last_write_time.low);
  return std::max<int64_t>(ticks / kTicksPerSecond - kSecondsFrom1601, 0);
}

// The MHT file for a page: the mapped name, unless the page collector
// records another page in that file (two addresses that differ only where
// the mapping cuts, or in the port): then the first of "~2", "~3", ...
// added to the name that holds no other page. "" when none of them is free.
std::string FreeFileName(PageCollector* collector, const std::string& mapped,
                         const std::string& url) {
  constexpr int kTries = 100;
  std::string name = mapped + ".mht";
  // Tries the plain name, then "~2" to "~100", and gives up when n reaches 101. A name already
  // recorded for this same URL is returned too, so saving a page again reuses its file. Without a
  // collector the plain name is taken unchecked.
  for (int n = 2; collector != nullptr; ++n) {
    StrAtom held = Arch_CollectorFilePageUrl(collector, name.data(), int32_t(name.size()));
    if (held == nullptr ||
        std::string_view(Str_AtomText(held), size_t(Str_AtomLength(held))) == url)
      return name;
    if (n > kTries) return std::string();
    name = mapped + "~" + std::to_string(n) + ".mht";
  }
  return name;
}

}  // namespace

int CAutoCruiseManager::SavePage(CruiseSession* session) {
  StrAtom url = Cruise_GetCurrentUrl(&session->core);
  // Copied by length into a string of its own; a missing or empty URL ends as a failed save
  // through n = -1.
  const std::string text = url != nullptr ? std::string(Str_AtomText(url), size_t(Str_AtomLength(url)))
                                          : std::string();
  const int32_t n = text.empty() ? -1 : MapUrlToPath(text.c_str(), nullptr);
  int ok = n >= 0;
  std::string path;
  if (ok) {
    // One byte more than the length, because MapUrlToPath also writes the NUL; the second resize
    // drops it again.
    path.resize(size_t(n) + 1);
    MapUrlToPath(text.c_str(), path.data());
    path.resize(size_t(n));
    path = FreeFileName(Arch_EngineCollector(session->engine), path, text);
    ok = !path.empty();
  }
  std::u16string device;
  if (ok) {
    // Two forms of the path are kept: "/" and UTF-8 for the archive calls, "\" and UTF-16 for the
    // device calls MakeFolders and FileSeconds.
    device = Dev_Utf8ToUtf16(path);
    for (char16_t& c : device)
      if (c == u'/') c = u'\\';
    ok = MakeFolders(CString(device)) == 0;
  }
  const int saved = ok ? Cruise_SavePage(session, path.c_str(), RoomFor, this) : CRUISE_SAVE_FAILED;
  if (saved == CRUISE_SAVE_FAILED) {
    m_stopReason = CRUISE_STOP_SAVE_FAILED;
    return -1;
  }
  // A file that cannot be made costs the page its copy, not the run.
  if (saved == CRUISE_SAVE_NO_FILE) return 0;
  // The page's chain carries its file's modification time (seconds since
  // 1970, halved; 0 when the file's status cannot be read).
  Arch_SetFileGroup(session->engine, path.data(), int32_t(path.size()),
                    uint32_t(FileSeconds(device) >> 1));
  return 0;
}

namespace {

// The save folder as the index's folder text: "/" separators and a "/"
// at the end, UTF-8.
std::string StoreFolderText(const CString& save) {
  std::u16string folder = save.Str();
  for (char16_t& c : folder)
    if (c == u'\\') c = u'/';
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return Dev_Utf16ToUtf8(folder);
}

}  // namespace

int CAutoCruiseManager::LoadPageStoreIndex(EngineInstance* engine) {
  PageCollector* collector = Arch_EngineCollector(engine);
  if (collector == nullptr) return 0;
  // Emptied before the file is opened, so pages recorded earlier do not remain beside those read,
  // even when the file is missing.
  Arch_ClearCollector(collector);
  const std::string folder = StoreFolderText(GetSaveFolder());
  int ok = 1;
  CFile file;
  if (file.Open(GetPageStorePath(), CFile::modeRead | CFile::typeBinary)) {
    const uint64_t size = file.GetLength();
    std::string bytes;
    // The index reader takes 32-bit lengths, so a larger file is refused before any memory is set
    // aside for it.
    if (size > uint64_t(INT32_MAX)) {
      ok = 0;
    } else {
      bytes.resize(size_t(size));
      ok = file.Read(bytes.data(), UINT(size)) == UINT(size);
    }
    IndexCursor cursor;
    Arch_IndexCursorInit(&cursor);
    if (ok && Arch_IndexSetFolder(&cursor, folder.data(), int32_t(folder.size()))) {
      int32_t at = 0;
      while (ok && at < int32_t(bytes.size())) {
        // Each call returns how many bytes it used, and at moves on by that much. A result of 0 or
        // less ends the loop as a failure, which also prevents an endless loop; blocks read before
        // it stay in the collector.
        const int32_t n = Arch_IndexRead(collector, &cursor, bytes.data() + at,
                                         int32_t(bytes.size()) - at);
        if (n <= 0) ok = 0;
        else at += n;
      }
    }
    Arch_IndexCursorFree(&cursor);
  }
  // Cleared after a failed read as well, so SetOfflineMode does not read the file again until
  // going online has set it.
  m_pageStoreNotLoaded = 0;
  return ok;
}

// Writes what the collector holds at this moment in place of the whole index. A run that adds to
// stored pages therefore needs them loaded and kept (keep_store) first.
int CAutoCruiseManager::SavePageStoreIndex(EngineInstance* engine) {
  PageCollector* collector = Arch_EngineCollector(engine);
  if (collector == nullptr) return -1;
  const std::string folder = StoreFolderText(GetSaveFolder());
  const CString path = GetPageStorePath();
  const CString temporary = path + u".new";
  int ok = 1;
  {
    CFile file;
    if (!file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return -1;
    IndexCursor cursor;
    Arch_IndexCursorInit(&cursor);
    while (ok && Arch_IndexNextChain(&cursor, collector)) {
      if (!Arch_IndexSetFolder(&cursor, folder.data(), int32_t(folder.size()))) {
        ok = 0;
        break;
      }
      // The first call, without a buffer, only measures the block; the second fills it. A chain
      // that measures 0 or less is left out of the file.
      const int32_t size = Arch_IndexWrite(collector, &cursor, nullptr, 0);
      if (size <= 0) continue;
      std::string block(size_t(size), '\0');
      const int32_t written = Arch_IndexWrite(collector, &cursor, block.data(), size);
      if (written > 0 && !file.Write(block.data(), UINT(written))) ok = 0;
    }
    Arch_IndexCursorFree(&cursor);
    if (ok && !file.Flush()) ok = 0;
  }
  // The inner block has closed the file by now, so the temporary can be moved or deleted.
  if (!ok || !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary);
    return -1;
  }
  return 0;
}

void CAutoCruiseManager::SetOfflineMode(EngineInstance* engine, int offline, int32_t cache_mode,
                                        int keep_store) {
  constexpr int32_t kStoreAndCacheOnly = 0x600;
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetSettingInt(&settings, ENG_SET_CACHE_MODE, offline ? kStoreAndCacheOnly : cache_mode);
  Eng_ApplySettings(engine, &settings, 1);
  Eng_FreeSettings(&settings);
  if (offline) {
    Arch_SetStoreMode(engine, 2);
    // The index is read once per offline period; repeated calls while offline keep the collector
    // as it is.
    if (m_pageStoreNotLoaded) LoadPageStoreIndex(engine);
    return;
  }
  Arch_SetStoreMode(engine, 1);
  // Emptying the collector and setting the flag go together: the next offline call then reads the
  // index afresh. With keep_store neither happens, and the pages count as loaded.
  if (!m_pageStoreNotLoaded && !keep_store) {
    if (PageCollector* collector = Arch_EngineCollector(engine)) Arch_ClearCollector(collector);
    m_pageStoreNotLoaded = 1;
  }
}

void CAutoCruiseManager::SetCrawlLayout(CruiseSession* session, int running, int32_t browsing_mode) {
  EngineView* view = session != nullptr && session->engine != nullptr ? Cruise_View(session) : nullptr;
  if (view == nullptr) return;
  EngineInstance* engine = session->engine;
  if (running) {
    // When the view already has the wanted mode, nothing is done, so repeated calls cost no new
    // layout.
    if (view->layout_mode == 0) return;
    Frm_SetViewLayoutMode(engine, view, 0);
  } else {
    if (view->layout_mode == browsing_mode) return;
    Eng_RecoverFromLowMemory(engine, view);
    Frm_SetViewLayoutMode(engine, view, browsing_mode);
  }
  Eng_SetViewOption(engine, view, 1, 0);
}

void Cruise_InitModule(const CString& install_folder, const CString& documents) {
  // A second call changes nothing, and its folders are ignored.
  if (g_manager == nullptr) g_manager = new CAutoCruiseManager(install_folder, documents);
}

// Saves before deleting, since the entries live only in the manager. Entry pointers handed out
// earlier are dead afterwards, and Cruise_Manager answers null.
void Cruise_TermModule() {
  if (g_manager == nullptr) return;
  g_manager->SaveIndex();
  delete g_manager;
  g_manager = nullptr;
}

CAutoCruiseManager* Cruise_Manager() {
  return g_manager;
}

const CAutoCruiseEntry* Cruise_GetEntryListHead() {
  if (g_manager == nullptr || g_manager->Entries().empty()) return nullptr;
  return &g_manager->Entries().front();
}

CString Cruise_NextEntryName(const CAutoCruiseEntry** position) {
  if (g_manager == nullptr || position == nullptr || *position == nullptr) return CString();
  auto& list = g_manager->Entries();
  for (auto it = list.begin(); it != list.end(); ++it) {
    // The position is looked up in the list rather than followed, so one whose entry was removed
    // matches nothing: the walk ends with a null position. Callers should stop on that, not on an
    // empty title, which an entry may have.
    if (&*it != *position) continue;
    const CString title = it->title;
    ++it;
    *position = it != list.end() ? &*it : nullptr;
    return title;
  }
  *position = nullptr;
  return CString();
}

CString Cruise_GetEntryName(const CAutoCruiseEntry* position) {
  return position != nullptr ? position->address : CString();
}
