/*
 * Connects the file dialogs and the port's form controls to the browser, and supplies the name,
 * type and bytes of the image a menu was opened on. The image is looked up afresh by its URL in
 * the active view's frame tree on each request, and its load then provides the content type or the
 * data. Installing fills three host entries and removing clears the same three, so a hook added to
 * one must be added to the other.
 */
#include "shell/file_dialog_hooks.h"

#include <string>

#include "device/files.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "port/ui/native_control.h"
#include "port/ui/port_host.h"
#include "shell/browser_operations.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "style/images/image_records.h"

namespace {

int g_opened_from_collection = 0;  // set by a collection that opened a page

// Borrowed from a live frame, so it is used at once within a call and not kept; record 0 means no
// image.
struct MenuImage {
  PageObject* page = nullptr;
  CellRef record = 0;
};

// Depth first through a frame and the frames below it.
bool FindIn(FrameRecord* frame, StrAtom url, MenuImage* out) {
  // Walks the siblings in a loop and their children by recursion, so a null frame simply finds
  // nothing. If several frames hold the URL, the first one reached wins.
  for (; frame; frame = frame->next_sibling) {
    if (const CellRef r = Paint_FindImage(&frame->page, url)) {
      *out = {&frame->page, r};
      return true;
    }
    if (FindIn(frame->first_child, url, out)) return true;
  }
  return false;
}

// The menu's image among the live frames of the active window: the frame
// the menu was opened over may have gone since.
bool FindMenuImage(MenuImage* out) {
  CMainFrame* frame = Shell_GetMainFrame();
  EngineView* view = frame ? frame->GetActiveView() : nullptr;
  if (!view || !frame->m_menuImageUrl) return false;
  return FindIn(view->root, frame->m_menuImageUrl, out);
}

CString Wide(const std::string& utf8) {
  return CString(Dev_Utf8ToUtf16(utf8));
}

void ToggleWaitPopup(int flag) {
  Shell_ToggleWaitPopup(flag);
}

}  // namespace

int Shell_GetImageNameAndType(CString* name, CString* type) {
  CMainFrame* frame = Shell_GetMainFrame();
  MenuImage image;
  if (!frame || !frame->m_menuImageUrlText || !FindMenuImage(&image)) return 0;
  std::string mime;
  const LoadHandle load = Paint_Image(image.page, image.record)->load;
  EngineInstance* engine = GetEngine();
  // An image without a load still gets a name: the type is passed on empty and the URL text
  // remains to work from.
  if (load && engine) {
    const char* text = Mime_GetTypeName(&engine->content_types, Load_GetContentType(load));
    if (text) mime = text;
  }
  std::string base, extension;
  Shell_GetImageSaveName(frame->m_menuImageUrlText, mime, &base, &extension);
  if (name) *name = Wide(base);
  if (type) *type = Wide(extension);
  return 1;
}

int Shell_SaveMenuImageToFile(const CString& path) {
  MenuImage image;
  if (!FindMenuImage(&image)) return 0;
  const LoadHandle load = Paint_Image(image.page, image.record)->load;
  if (!load) return 0;
  const int complete = Load_IsFinishedOk(load);
  const int32_t size = Load_GetReceivedLength(load);
  // Locked only when there is something to read, and unlocked below only if the lock gave a
  // pointer, so the two stay paired.
  const void* bytes = size > 0 ? Load_LockData(load) : nullptr;
  // The last argument says whether the bytes are whole. A finished load of 500 bytes whose lock
  // gave null passes 0, while a finished empty one passes 1.
  const int saved = Shell_SaveImageToFile(path, bytes, size, complete && (size == 0 || bytes));
  if (bytes) Load_UnlockData(load);
  return saved;
}

void Shell_SetOpenedFromCollection(int flag) {
  g_opened_from_collection = flag;
}

int Shell_GetOpenedFromCollection() {
  return g_opened_from_collection;
}

void Shell_InstallFileDialogHooks() {
  // Static because its address is handed over and has to stay valid after this function returns.
  // The entries are matched by position, so their order must follow the struct's fields.
  static const ShellFileDialogHost kHost = {
      Shell_OpenFile,
      Shell_SetOpenedFromCollection,
      Shell_GetImageNameAndType,
      Shell_SaveMenuImageToFile,
  };
  Shell_SetFileDialogHost(&kHost);
  Port_FormControlHost()->choose_file = Shell_ChooseFileForForm;
  Port_Host()->toggle_wait_popup = ToggleWaitPopup;
}

void Shell_RemoveFileDialogHooks() {
  Shell_SetFileDialogHost(nullptr);
  Port_FormControlHost()->choose_file = nullptr;
  Port_Host()->toggle_wait_popup = nullptr;
}
