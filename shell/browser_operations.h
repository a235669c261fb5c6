// The shell's operations on the active browser window: opening URLs, local
// files and saved pages, saving a page memo or an image, the texts that
// describe the page, and the one-line browser operations (reload, stop,
// history, clearing stores) the commands and option pages call.
//
#pragma once

#include <cstdint>
#include <string>

#include "device/framework/afxwin.h"

struct EngineView;

// Title, display URL and URL of the active page: 1, or 0 without a page.
// A page without a title is named by the URL's text after its last "\".
int Shell_GetPageInfoTexts(CString* title, CString* display_url, CString* url);
// The title alone, the whole URL for a page without one; 0 without a page.
int Shell_GetPageTitle(CString* title);

// A new tab (from no opener), then the URL, when one is given, opened in
// the new active view; 0 when no URL is passed.
int Shell_OpenUrlInNewWindow(const CString& url);
// The address a local file opens as: "\" made "/" and "file://" in front.
CString Shell_FileUrl(const CString& path);
// A local file: an ".mht" file as a saved page, anything else as a file
// URL; 1 opened, 0 not (a folder).
int Shell_OpenFile(const CString& path);
// A saved page (an ".mht" file): 1 shown, 0 not.
int Shell_OpenSavedPage(const CString& path);
// Saves the active page as a page memo: 0 when the user declined to
// overwrite the existing file or when the memo could not be saved (the
// user is told), 1 saved. The memo is written whole into a temporary file
// beside it, which then replaces an old memo: a failure keeps the old one.
int Shell_SavePageMemo(const CString& path);

// The name proposed for saving an image: its URL's path percent-decoded
// (at most 259 bytes), the base name after the last "/" cut before the
// last full stop, and the extension from that full stop; for the types
// image/gif, image/jpeg, image/png, image/bmp and video/x-mng the
// extension is the type's. Base name and extension together are at most
// 259 bytes (the base name is cut to fit). Separators, drive colons and ".." never reach
// the name: a name always stays inside the folder it is saved to. 1.
int Shell_GetImageSaveName(const std::string& url, const std::string& mime_type,
                           std::string* base, std::string* extension);
// Writes an image's bytes to the path (a device path): only a complete
// image is saved, through a temporary file that replaces the target once
// it is whole. 1 written, 0 not (an incomplete image or a file error; the
// old file is then kept).
int Shell_SaveImageToFile(const CString& path, const void* bytes, int32_t size, int complete);

// One-line operations on the active view (nothing, or 0, without one).
int Shell_CanOpenWindow();
void Shell_OpenStartPage();
void Shell_ReloadActiveView();
void Shell_StopActiveView();
// Searches the active view's page for the text from its selection: flags
// 1 forward (else backward), 2 ignore case. A miss beeps. 1 found.
int Shell_FindInPage(const CString& text, uint32_t flags);
// The active view is loading (or building) a page.
int Shell_ActivePageLoading();
// Loading, or a page of the active view works by itself (a refresh armed,
// a script timer, a script running): Stop has something to end.
int Shell_ActivePageStoppable();
void Shell_ClearCookies();
void Shell_HistoryBack();
void Shell_HistoryForward();
int Shell_CanGoBack();
int Shell_CanGoForward();
void Shell_ClearForwardHistory();
void Shell_ClearBackHistory();
void Shell_ClearSessionHistory();
void Shell_ClearUrlHistory();
void Shell_ClearCache();
// Empties the visited-link store: no link shows as visited any more and
// the history list is empty.
void Shell_ClearVisited();
// Removes the URL's record from the visited store when it is there: links
// to it no longer show as visited.
void Shell_RemoveVisitedUrl(const CString& url);
// A walk over the visited store for the history list, newest first: null
// without a store; each entry gives its title (a blank when it has none),
// its URL and its last visit in local time; 0 at the end. The cursor is
// freed by Shell_CloseVisitedCursor.
struct ShellVisitedCursor;
struct ShellVisitItem;
ShellVisitedCursor* Shell_OpenVisitedCursor();
int Shell_NextVisitedEntry(ShellVisitedCursor* cursor, ShellVisitItem* out);
void Shell_CloseVisitedCursor(ShellVisitedCursor* cursor);
// Deletes every saved form value and log-in of the web-data store but the
// ones kept on purpose (WDF_KEPT).
void Shell_ClearSavedFormData();
