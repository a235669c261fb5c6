/*
 * Carries out the browser's commands on the active page: reading its title and URL, opening URLs
 * and files, saving page memos and images, finding text, moving through and clearing history. Most
 * functions fetch the active view from the main frame when called and do nothing, or return 0,
 * when there is none. Paths and texts arrive as UTF-16 and are turned into UTF-8 for the engine
 * and the port file calls. Both savers write a temporary file first and put it in the target's
 * place only once it is complete. The visited list is read through a cursor that is opened,
 * stepped and closed, in that order.
 */
#include "shell/browser_operations.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "device/dates.h"
#include "device/files.h"
#include "device/system.h"
#include "device/ui/ui.h"
#include "engine/history_frames.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "engine/visited_store.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/local_content.h"
#include "offline/archive/mht.h"
#include "offline/webdata/input_history.h"
#include "port/files.h"
#include "port/text_convert.h"
#include "shell/browser_window.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/web_data.h"

namespace {

constexpr int32_t kUtf8Charset = 31;
// Decode therefore yields at most 259 bytes, and Shell_GetImageSaveName holds base name and
// extension together to the same 259.
constexpr size_t kDecodedPathBytes = 260;  // with the terminating zero

EngineInstance* Engine() { return GetEngine(); }
// Null before the main frame exists as well as when the frame has no active view, so one test of
// the result covers both.
EngineView* ActiveView() {
  CMainFrame* frame = Shell_GetMainFrame();
  return frame ? frame->GetActiveView() : nullptr;
}

// The dot must come after the last separator, or it belongs to a folder: in "C:\a.b\file" the dot
// is at 4 and the slash at 6, so the file has no extension. The extension is passed without its
// dot and compared without regard to case.
bool HasExtension(const CString& path, const char16_t* extension) {
  const int dot = path.ReverseFind(u'.');
  const int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  if (dot < 0 || dot < slash) return false;
  return path.Mid(dot + 1).CompareNoCase(extension) == 0;
}

// A path that does not exist is not a folder either, so Shell_OpenFile still passes it on to be
// opened.
bool IsFolder(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The -1 for anything but a hex digit is what Decode tests before it treats a "%" as an escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a URL text: after "scheme://host", before "?" or "#".
std::string PathOf(const std::string& text) {
  std::string path = text.substr(0, text.find_first_of("?#"));
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    const size_t slash = path.find('/', scheme + 3);
    // A URL with a host but no slash after it has an empty path. A text without "://" is not cut
    // here and counts as a path from its start.
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  return path;
}

// Percent-decoded, at most kDecodedPathBytes - 1 bytes (a split escape at
// the end is dropped).
std::string Decode(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size() && out.size() < kDecodedPathBytes - 1; ++i) {
    // A "%" without two hex digits behind it is copied as it stands. With them, "%41" gives 4 * 16
    // + 1 = 65, the letter A, and the index skips both digits. The bound counts decoded bytes, so
    // an escape uses up one, not three.
    if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
        HexValue(path[i + 2]) >= 0) {
      out.push_back(char(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2])));
      i += 2;
    } else {
      out.push_back(path[i]);
    }
  }
  return out;
}

// Characters a file name cannot hold on the device: separators, the drive
// colon, wildcards and controls.
bool Unsafe(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Unsafe characters are dropped, not replaced: "a:b*c" becomes "abc". Bytes from 0x80 up are kept,
// so UTF-8 sequences stay whole.
std::string Clean(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (!Unsafe(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// The lengths must agree, so a prefix never matches. The casts to unsigned char are needed because
// tolower is undefined for negative values, which bytes from 0x80 up can be as plain char.
bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Extensions are stored with their dot, the form Shell_GetImageSaveName builds. The first is given
// to a name whose own extension does not fit the type; unused further slots are null and are
// tested before comparing.
struct TypeExtension {
  const char* type;
  const char* extension;
  const char* also[2];  // further extensions the type keeps
};
constexpr TypeExtension kTypeExtensions[] = {
    {"image/gif", ".gif", {nullptr, nullptr}},   {"image/jpeg", ".jpg", {".jpeg", ".jpe"}},
    {"image/png", ".png", {nullptr, nullptr}},   {"image/bmp", ".bmp", {nullptr, nullptr}},
    {"video/x-mng", ".mng", {nullptr, nullptr}},
};

// Before the main frame exists the message is shown without an owner window.
void FileError(const char16_t* text, const char16_t* caption) {
  CMainFrame* frame = Shell_GetMainFrame();
  Shell_MessageBox(frame ? frame->m_hWnd : nullptr, text, caption, MB_ICONSTOP);
}

std::string EnginePath(const CString& path) {
  CString text = path;
  text.Replace(u'\\', u'/');
  return Dev_Utf16ToUtf8(text.Str());
}

}  // namespace

// ---- Page texts ----

int Shell_GetPageInfoTexts(CString* title, CString* display_url, CString* url) {
  // Without a view or a URL the result is 0 and the outputs are left untouched. Each output may be
  // null when the caller does not want it.
  EngineView* view = ActiveView();
  StrAtom atom = view ? Eng_GetViewUrl(view) : nullptr;
  if (!atom) return 0;
  const std::string bytes(Str_AtomText(atom), size_t(Str_AtomLength(atom)));
  CTextConvList conv;
  const char16_t* wide = conv.ToWide(bytes.c_str(), kUtf8Charset);
  const CString whole(wide ? wide : u"");
  if (url) *url = whole;
  if (display_url) *display_url = CMainFrame::FormatUrlForDisplay(bytes.c_str());
  if (title) {
    StrBuf text = Eng_GetViewTitle(view);
    const char16_t* named = text ? conv.ToWide(static_cast<const char*>(*text), kUtf8Charset) : nullptr;
    *title = named && *named ? CString(named) : Shell_SplitPathTail(whole, u"\\");
    // The buffer from Eng_GetViewTitle is released here, after the title has been set from it.
    if (text) Mem_FreeBuffer(text);
  }
  return 1;
}

// Unlike in Shell_GetPageInfoTexts the title is required, and a page without one is named by its
// whole URL.
int Shell_GetPageTitle(CString* title) {
  EngineView* view = ActiveView();
  StrAtom atom = view ? Eng_GetViewUrl(view) : nullptr;
  if (!atom || !title) return 0;
  CTextConvList conv;
  StrBuf text = Eng_GetViewTitle(view);
  const char16_t* named = text ? conv.ToWide(static_cast<const char*>(*text), kUtf8Charset) : nullptr;
  if (named && *named) {
    *title = named;
  } else {
    const std::string bytes(Str_AtomText(atom), size_t(Str_AtomLength(atom)));
    const char16_t* wide = conv.ToWide(bytes.c_str(), kUtf8Charset);
    *title = wide ? wide : u"";
  }
  if (text) Mem_FreeBuffer(text);
  return 1;
}

// ---- Opening ----

int Shell_OpenUrlInNewWindow(const CString& url) {
  // The window is created before the URL is looked at, so an empty URL still asks for a new window
  // but returns 0.
  CBrowserCore* core = GetBrowserCore();
  if (core) core->CreateBrowserWindowFromOpener(nullptr);
  if (url.IsEmpty()) return 0;
  Shell_OpenUrl(url);
  return 1;
}

CString Shell_FileUrl(const CString& path) {
  CString text = path;
  text.Replace(u'\\', u'/');
  return CString(u"file://") + text;
}

// Page archives go through the archive reader, other files through a file: URL. For the latter, 1
// means the URL was handed over, not that the page has loaded.
int Shell_OpenFile(const CString& path) {
  if (IsFolder(path)) return 0;
  if (HasExtension(path, u"mht")) return Shell_OpenSavedPage(path);
  Shell_OpenUrl(Shell_FileUrl(path));
  return 1;
}

int Shell_OpenSavedPage(const CString& path) {
  if (IsFolder(path) || !HasExtension(path, u"mht")) return 0;
  CMainFrame* frame = Shell_GetMainFrame();
  // Running loads are stopped, and the address bar is put back to its text and closed, before the
  // archive takes over the active view.
  if (CBrowserCore* core = GetBrowserCore()) core->StopAllWindows();
  if (frame) {
    frame->RestoreLocationText();
    frame->CloseUrlDropDown();
  }
  int shown = 0;
  const std::string file_path = EnginePath(path);
  PortFile file = Port_FileOpen(file_path.c_str(), PORT_FILE_READ | PORT_FILE_OPEN);
  uint32_t size = 0;
  if (file != PORT_INVALID_FILE) {
    // The size is found by seeking to the end, so the position must go back to the start before
    // the first block is read.
    size = Port_FileSeek(file, 0, PORT_SEEK_END);
    Port_FileSeek(file, 0, PORT_SEEK_SET);
  }
  if (file != PORT_INVALID_FILE && size != 0 && size != 0xFFFFFFFFu) {
    ArchiveContext context;
    Arch_ResetArchiveContext(&context);
    // Blocks of 1000 bytes: each is offered until the reader took all of
    // it; the bytes it asks to see again stay in front of the next block.
    std::string pending;
    char block[1000];
    // A positive result is the number of bytes taken, 0 means the archive is complete,
    // ARCH_ERR_MORE asks for more input, and other negative values are failures.
    int32_t result = ARCH_ERR_MORE;
    bool failed = false;
    for (;;) {
      const int32_t got = Port_FileRead(file, block, int32_t(sizeof block));
      if (got < 0) {
        failed = true;
        break;
      }
      pending.append(block, size_t(got));
      // If the reader takes 600 of 1000 bytes, the remaining 400 are offered again at once; if it
      // then wants more, the next block makes them 1400. At the end of the file got is 0 and the
      // reader is called even with nothing pending, so that it can finish.
      while (!pending.empty() || got == 0) {
        result = Arch_ReadArchive(&context, ARCH_FORMAT_MHT, pending.data(), int32_t(pending.size()));
        if (result > 0) {
          pending.erase(0, size_t(result));
          continue;
        }
        break;
      }
      // Positive results and ARCH_ERR_MORE lead to another block. When the file has ended while
      // the reader still wants more, the loop stops with a nonzero result, which is reported below
      // as a read error.
      if (result == 0 || (result < 0 && result != ARCH_ERR_MORE) || got == 0) break;
    }
    if (!failed && result == 0) {
      // Only a completely read archive is shown, and the return value is then that of
      // Arch_ShowArchivedPage.
      shown = Arch_ShowArchivedPage(Engine(), ActiveView(), &context);
    }
    if (failed || result != 0) FileError(u"Cannot open file.", u"File Read Error");
    Arch_FreeArchiveContext(&context);
  }
  if (file != PORT_INVALID_FILE) Port_FileClose(file);
  if (frame) frame->RestoreLocationText();
  return shown;
}

// Returns 0 when the user keeps the existing memo and 1 otherwise, so 1 does not prove that a file
// was written; failures are told to the user here.
int Shell_SavePageMemo(const CString& path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    CMainFrame* frame = Shell_GetMainFrame();
    if (Shell_MessageBox(frame ? frame->m_hWnd : nullptr,
                         u"A page memo with that\nname already exists.\nOverwrite?",
                         u"Add Page Memo", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
      return 0;
  }
  // The page is collected first, and written whole beside the target: an
  // old memo of the name is replaced only by a complete one.
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  // 0 only for a declined overwrite: after a failure, told here, the
  // dialogs that save a memo close as after any answer.
  if (Arch_SaveFramePage(Engine(), ActiveView(), &context, ARCH_CAPTURE_PAGE_MEMO) != 0) {
    Arch_FreeArchiveContext(&context);
    FileError(u"Cannot save file.", u"File Write Error");
    return 1;
  }
  const CString temporary = Shell_TemporaryBeside(path);
  const std::string file_path = EnginePath(temporary);
  // An empty temporary name counts as a failed open, and the target is left as it was.
  PortFile file = temporary.IsEmpty() ? PORT_INVALID_FILE
                                      : Port_FileOpen(file_path.c_str(), PORT_FILE_WRITE | PORT_FILE_REPLACE);
  bool ok = file != PORT_INVALID_FILE;
  char block[1000];
  // Arch_WriteArchive fills the block and returns its byte count, 0 at the end, or a negative
  // value on failure. An archive of 2300 bytes comes as 1000, 1000, 300 and then 0. A short write
  // is a failure too.
  while (ok) {
    const int32_t n = Arch_WriteArchive(&context, ARCH_FORMAT_MHT, block, int32_t(sizeof block));
    if (n == 0) break;
    if (n < 0 || Port_FileWrite(file, block, n) != n) ok = false;
  }
  // The close comes before the replacement and its result counts, so a memo whose close failed
  // does not replace the old one.
  if (file != PORT_INVALID_FILE && !Port_FileClose(file)) ok = false;
  Arch_FreeArchiveContext(&context);
  if (ok && !Shell_ReplaceWithFile(temporary, path)) ok = false;
  if (!ok) {
    // The handle is already closed and only tells here whether the temporary file was ever opened,
    // and so whether there is one to delete.
    if (file != PORT_INVALID_FILE) Port_FileDelete(file_path.c_str());
    FileError(u"Cannot save file.", u"File Write Error");
  }
  return 1;
}

// ---- Images ----

int Shell_GetImageSaveName(const std::string& url, const std::string& mime_type, std::string* base,
                           std::string* extension) {
  // The decoded path is parsed again: an escaped "?" or "#" ends it too.
  std::string path = Decode(PathOf(url));
  path = path.substr(0, path.find_first_of("?#"));
  // Fault mended: an escaped "\" ("%5C") or ":" used to reach the name, and
  // with it a folder or drive of its own; the name is the last part after
  // any separator, and its unsafe characters are dropped.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The last dot divides the name: "a.tar.gz" gives "a.tar" and ".gz", and ".gif" gives an empty
  // base name.
  const size_t dot = name.rfind('.');
  std::string stem = Clean(dot == std::string::npos ? name : name.substr(0, dot));
  std::string ext = dot == std::string::npos ? std::string() : "." + Clean(name.substr(dot + 1));
  if (ext == ".") ext.clear();
  // The MIME type outranks the URL: "pic.php" sent as image/jpeg is saved as "pic.jpg", while
  // "pic.JPEG" keeps its extension. A type not in the table leaves the URL's extension alone, even
  // an empty one.
  for (const TypeExtension& t : kTypeExtensions) {
    if (!EqualNoCase(mime_type, t.type)) continue;
    bool kept = EqualNoCase(ext, t.extension);
    for (const char* also : t.also) kept = kept || (also && EqualNoCase(ext, also));
    if (!kept) ext = t.extension;
  }
  // Fault mended: the type's extension was added after the path had been
  // bounded, so a long name outgrew the bound by its extension. The whole
  // name fits; the base name gives way, never inside a UTF-8 sequence.
  if (stem.size() + ext.size() > kDecodedPathBytes - 1) {
    // A base name of 258 bytes with ".jpg" makes 262, so 259 - 4 = 255 are kept. If the byte at
    // the cut is a UTF-8 continuation byte, the cut moves back to the start of that character. The
    // subtraction cannot go below zero, as the extension comes from the table or from at most 259
    // decoded bytes.
    size_t keep = kDecodedPathBytes - 1 - ext.size();
    while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    stem.resize(keep);
  }
  // A name of dots alone names no file of its own.
  if (stem.find_first_not_of('.') == std::string::npos) stem.clear();
  // The base name may be empty, as for a URL ending in "/", and the result is still 1; a caller
  // has to test for that itself.
  if (base) *base = stem;
  if (extension) *extension = ext;
  return 1;
}

// A size of 0 is accepted even with null bytes and writes an empty file.
int Shell_SaveImageToFile(const CString& path, const void* bytes, int32_t size, int complete) {
  // Fault mended: an image still arriving was saved cut off, and the
  // target was emptied before the write; a failed write lost the old file.
  if (!complete || size < 0 || (size > 0 && !bytes)) return 0;
  const std::string target = EnginePath(path);
  // The temporary name is the target's plus ".part", so both lie in the same folder and the last
  // step is a plain rename.
  const std::string temporary = target + ".part";
  PortFile file = Port_FileOpen(temporary.c_str(), PORT_FILE_WRITE | PORT_FILE_REPLACE);
  if (file == PORT_INVALID_FILE) return 0;
  const bool written = size == 0 || Port_FileWrite(file, bytes, size) == size;
  // The close has its own line, ahead of the test, so that the file is closed even after a failed
  // write and can then be renamed or deleted.
  const bool closed = Port_FileClose(file) != 0;
  if (!written || !closed || Port_FileRename(temporary.c_str(), target.c_str()) != 0) {
    Port_FileDelete(temporary.c_str());
    return 0;
  }
  return 1;
}

// ---- One-line operations ----

int Shell_CanOpenWindow() {
  // Before the main frame exists no window is open.
  const CMainFrame* frame = Shell_GetMainFrame();
  // The conditional applies to the whole "or": 1 without a frame or while there are fewer tabs
  // than kMaxBrowserWindows, 0 once that number is reached.
  return frame == nullptr || frame->m_tabWindows.size() < size_t(kMaxBrowserWindows) ? 1 : 0;
}

// With no start page set, the view keeps what it shows.
void Shell_OpenStartPage() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  CMainFrame* frame = Shell_GetMainFrame();
  EngineView* view = ActiveView();
  if (!prefs || !frame || !view || prefs->v.StartPageURL.IsEmpty()) return;
  const std::string url = Dev_Utf16ToUtf8(prefs->v.StartPageURL.Str());
  frame->OpenUrl(view, url.c_str());
}

void Shell_ReloadActiveView() {
  if (EngineView* view = ActiveView()) Eng_ReloadView(Engine(), view, 1);
}

void Shell_StopActiveView() {
  EngineView* view = ActiveView();
  if (!view || !Engine()) return;
  Eng_StopViewLoads(Engine(), view);
  Eng_StopViewScripts(Engine(), view);
}

// Bit 1 of the flags searches forward, otherwise backward; bit 2 ignores case. So 3 searches
// forward ignoring case, and 0 backward with exact case. A search without a match beeps and
// returns 0.
int Shell_FindInPage(const CString& text, uint32_t flags) {
  EngineView* view = ActiveView();
  if (!view) return 0;
  const std::string utf8 = Dev_Utf16ToUtf8(text.Str());
  const int32_t direction = (flags & 1) ? ENG_FIND_FORWARD : ENG_FIND_BACKWARD;
  // Past the last match the search goes on from the other end of the page,
  // so that a word on the page is always found again.
  const int found = Eng_FindText(view, utf8.data(), int32_t(utf8.size()), direction,
                                 ENG_FIND_WRAP | ((flags & 2) ? ENG_FIND_IGNORE_CASE : 0));
  if (!found) MessageBeep(MB_ICONASTERISK);
  return found;
}

int Shell_ActivePageLoading() {
  EngineView* view = ActiveView();
  if (!view) return 0;
  CMainFrame* frame = Shell_GetMainFrame();
  // Either sign is enough: the frame's idle flag being off, or loads still pending in the view
  // itself.
  return (frame && !frame->m_bPageIdle) || view->pending_loads > 0 ? 1 : 0;
}

int Shell_ActivePageStoppable() {
  EngineView* view = ActiveView();
  return Shell_ActivePageLoading() || Eng_ViewHasPageWork(view) ? 1 : 0;
}

void Shell_ClearCookies() {
  if (Engine()) Eng_ClearCookies(Engine());
}

void Shell_HistoryBack() {
  if (EngineView* view = ActiveView()) Eng_HistoryGo(view, -1, 0);
}

void Shell_HistoryForward() {
  if (EngineView* view = ActiveView()) Eng_HistoryGo(view, +1, 0);
}

int Shell_CanGoBack() {
  EngineView* view = ActiveView();
  return view && Eng_HistoryHasEntry(view, -1, nullptr) ? 1 : 0;
}

int Shell_CanGoForward() {
  EngineView* view = ActiveView();
  // An entry ahead is not enough: the answer is also 0 while the top load kind is 2.
  return view && Eng_HistoryHasEntry(view, +1, nullptr) && Eng_GetTopLoadKind(Engine(), view) != 2
             ? 1
             : 0;
}

// The last two arguments of Eng_PruneHistory choose the entries behind and ahead of the current
// one; the three functions here pass 0 and 1, 1 and 0, and 1 and 1.
void Shell_ClearForwardHistory() {
  if (EngineView* view = ActiveView()) Eng_PruneHistory(Engine(), view, 0, 1);
}
void Shell_ClearBackHistory() {
  if (EngineView* view = ActiveView()) Eng_PruneHistory(Engine(), view, 1, 0);
}
void Shell_ClearSessionHistory() {
  if (EngineView* view = ActiveView()) Eng_PruneHistory(Engine(), view, 1, 1);
}

void Shell_ClearUrlHistory() {
  CMainFrame* frame = Shell_GetMainFrame();
  if (!frame) return;
  frame->m_urlList.RemoveAllEntries();
  // The list is emptied in either case, but the combo box can be reset only once its window
  // exists.
  if (frame->m_urlCombo.m_hWnd) frame->m_urlCombo.ResetContent();
}

void Shell_ClearVisited() {
  if (Engine()) Eng_InstanceVisitedClear(Engine());
}

void Shell_RemoveVisitedUrl(const CString& url) {
  VisitedStore* store = Engine() ? Eng_InstanceVisitedStore(Engine()) : nullptr;
  if (!store) return;
  const std::string bytes = Dev_Utf16ToUtf8(url.Str());
  // The store is searched by atom, so the text becomes one for the lookup; that reference is
  // released whether or not an entry was found.
  StrAtom atom = Str_AtomFromCStr(bytes.c_str());
  if (!atom) return;
  if (VisitedEntry* entry = Frm_VisitedLookup(store, atom)) Eng_VisitedRemove(store, entry);
  Str_AtomRelease(atom);
}

// The current field is the entry the next call will return, null at the end. The cursor only
// borrows the store and its entries, so entries should not be removed while a walk is open.
struct ShellVisitedCursor {
  VisitedStore* store;
  VisitedEntry* current;
};

ShellVisitedCursor* Shell_OpenVisitedCursor() {
  VisitedStore* store = Engine() ? Eng_InstanceVisitedStore(Engine()) : nullptr;
  if (!store) return nullptr;
  // Expired entries are dropped before the newest is read, so the walk does not start on one of
  // them. The caller owns the cursor and ends it with Shell_CloseVisitedCursor.
  Eng_VisitedDropExpired(store);
  return new ShellVisitedCursor{store, store->newest};
}

int Shell_NextVisitedEntry(ShellVisitedCursor* cursor, ShellVisitItem* out) {
  if (!cursor || !cursor->current) return 0;
  const VisitedEntry* entry = cursor->current;
  // The cursor moves on before anything is filled in, so a call with a null out skips one entry.
  // Entries come from newest to oldest.
  cursor->current = entry->older;
  if (!out) return 1;
  CTextConvList conv;
  out->url = entry->url ? conv.ToWide(Str_AtomText(entry->url), kUtf8Charset) : u"";
  out->title.Empty();
  if (entry->title && Str_BufLength(entry->title) > 0) {
    const char* text = static_cast<const char*>(Mem_LockBuffer(entry->title));
    // The title is copied while its buffer is locked, so the conversion below works on the copy
    // after the unlock.
    const std::string bytes(text, size_t(Str_BufLength(entry->title)));
    Mem_UnlockBuffer(entry->title);
    if (entry->charset == kUtf8Charset) {
      out->title = CString(Dev_Utf8ToUtf16(bytes));
    } else {
      std::u16string latin;  // 8-bit text, each byte one character
      for (unsigned char c : bytes) latin.push_back(char16_t(c));
      out->title = CString(latin);
    }
  }
  // An entry without a title gets a single space, so the caller never receives an empty one.
  if (out->title.IsEmpty()) out->title = u" ";
  // Days since 1970 to 100-ns units since 1601, then to local time.
  constexpr int64_t kDays1601To1970 = 134774;
  // A day has 864,000,000,000 units of 100 ns and a millisecond 10,000. Day 1 at midnight gives (1
  // + 134774) * 864,000,000,000 = 116,445,600,000,000,000. The days are widened to 64 bits first,
  // since the product does not fit in 32.
  const int64_t ticks = (int64_t(entry->time.days) + kDays1601To1970) * 864000000000LL +
                        int64_t(entry->time.milliseconds) * 10000LL;
  // The low 32 bits go first, then the high ones. If the conversion to local time fails, the UTC
  // value is returned instead.
  const DevFileTime utc = {uint32_t(uint64_t(ticks)), uint32_t(uint64_t(ticks) >> 32)};
  if (!FileTimeToLocalFileTime(&utc, &out->time)) out->time = utc;
  return 1;
}

void Shell_CloseVisitedCursor(ShellVisitedCursor* cursor) {
  delete cursor;
}

void Shell_ClearSavedFormData() {
  // The walk takes each entry's successor before deleting it.
  Store_ClearInputHistory(Shell_GetWebDataStore());
}

void Shell_ClearCache() {
  if (!Engine()) return;
  Eng_ClearMemoryCache(Engine());
  Eng_ClearDiskCache(Engine());
}
