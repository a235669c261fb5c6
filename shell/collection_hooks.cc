/*
 * Connects the collection dialogs to the shell through one table of functions. Most entries are
 * shell functions used directly; the small ones here adapt a type, or look up the main frame or
 * browser core at each call and do without it when there is none.
 */
#include "shell/collection_hooks.h"

#include <string>

#include "device/device.h"
#include "engine/instance.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "port/text_convert.h"
#include "shell/browser_operations.h"
#include "shell/dialogs/collection_base.h"
#include "shell/engine_host.h"
#include "shell/file_dialog_hooks.h"
#include "shell/main_frame.h"

namespace {

constexpr int32_t kUtf8Charset = 31;

int OpenUrl(const CString& url) {
  return Shell_OpenUrl(url);
}

CString DecodeIdn(const CString& url) {
  return CMainFrame::DecodeIdnUrl(url);
}

// The dialogs see the cursor as a plain pointer. NextEntry and CloseCursor cast it back, so they
// must be given what this returned.
void* OpenCursor() {
  return Shell_OpenVisitedCursor();
}
int NextEntry(void* cursor, ShellVisitItem* out) {
  return Shell_NextVisitedEntry(static_cast<ShellVisitedCursor*>(cursor), out);
}
void CloseCursor(void* cursor) {
  Shell_CloseVisitedCursor(static_cast<ShellVisitedCursor*>(cursor));
}

void BeginModal() {
  if (CBrowserCore* core = GetBrowserCore()) core->BeginModal(1);
}
void EndModal() {
  if (CBrowserCore* core = GetBrowserCore()) core->EndModal();
}

// Page 0 when there is no main frame; setting is then ignored.
int GetLastSheetPage() {
  CMainFrame* frame = Shell_GetMainFrame();
  return frame ? frame->m_lastSheetPage : 0;
}
void SetLastSheetPage(int page) {
  if (CMainFrame* frame = Shell_GetMainFrame()) frame->m_lastSheetPage = page;
}

}  // namespace

int Shell_GetPageProperties(ShellPageProperties* out) {
  CMainFrame* frame = Shell_GetMainFrame();
  EngineView* view = frame ? frame->GetActiveView() : nullptr;
  EngineInstance* engine = GetEngine();
  const intptr_t context = view && view->root ? Eng_GetFrameLoadContext(view->root) : 0;
  // Everything is checked before the first write, so on 0 the caller's record is unchanged.
  if (!context || !engine || !out) return 0;
  const LoadHandle load = reinterpret_cast<LoadHandle>(context);
  StrAtom url = Load_GetFullUrl(load);
  out->address = url ? CMainFrame::FormatUrlForDisplay(
                           std::string(Str_AtomText(url), size_t(Str_AtomLength(url))).c_str())
                     : CString();
  out->size = Load_GetTotalLength(load);
  out->title.Empty();
  // The title buffer is ours to free, after the text has been copied. Without a title, or when
  // conversion fails, the field stays empty.
  if (StrBuf title = Eng_GetViewTitle(view)) {
    CTextConvList conv;
    const char16_t* wide = conv.ToWide(static_cast<const char*>(*title), kUtf8Charset);
    if (wide) out->title = wide;
    Mem_FreeBuffer(title);
  }
  const char* type = Mime_GetTypeName(&engine->content_types, Load_GetContentType(load));
  out->type = type ? CString(Dev_Utf8ToUtf16(type)) : CString();
  return 1;
}

void Shell_InstallCollectionHooks() {
  // Static, because the dialogs are handed its address and not a copy. The entries are matched by
  // position, so their order must follow the members of ShellCollectionsHost.
  static const ShellCollectionsHost kHost = {
      OpenUrl,
      Shell_OpenUrlInNewWindow,
      Shell_OpenSavedPage,
      Shell_SavePageMemo,
      Shell_GetPageInfoTexts,
      Shell_GetPageTitle,
      Shell_SetOpenedFromCollection,
      DecodeIdn,
      OpenCursor,
      NextEntry,
      CloseCursor,
      Shell_RemoveVisitedUrl,
      BeginModal,
      EndModal,
      GetLastSheetPage,
      SetLastSheetPage,
      Shell_GetPageProperties,
  };
  Shell_SetCollectionsHost(&kHost);
}

void Shell_RemoveCollectionHooks() {
  Shell_SetCollectionsHost(nullptr);
}
