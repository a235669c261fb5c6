/*
 * Holds the process-wide host table and tree memories of the collection pages, and the file,
 * layout and sheet helpers they share. A page hands its controls to a memory, then calls Restore
 * to show the old selection and Save to keep the new one. For layout, CPageArranger::Record
 * computes both orientations once from the template positions, and Apply picks one by the current
 * screen and moves the controls. Record has to come first; until then Apply moves nothing.
 */
#include "shell/dialogs/collection_base.h"

#include <algorithm>
#include <string>

#include "device/files.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"

namespace {

ShellCollectionsHost g_host{};  // installed by the shell; zero when none
CTreeMemory g_bookmark_memory, g_bookmark_add_memory, g_memo_memory, g_memo_add_memory;

// The move step Shell_ReplaceItem runs for Shell_ReplaceWithFile; the context is an array of two
// paths, source then target.
int MoveInto(void* context) {
  const CString* paths = static_cast<const CString*>(context);
  return MoveFileW(paths[0], paths[1]);
}

}  // namespace

void Shell_SetCollectionsHost(const ShellCollectionsHost* host) {
  g_host = host ? *host : ShellCollectionsHost{};
}

const ShellCollectionsHost& Shell_CollectionsHost() {
  return g_host;
}

int Shell_AskOkCancel(CWnd* owner, const char16_t* text, const char16_t* caption) {
  return Shell_DialogMessageBox(owner, text, caption, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

void Shell_TellCannotSave(CWnd* owner) {
  Shell_DialogMessageBox(owner, u"Cannot save file.", u"File Write Error", MB_ICONHAND);
}

CString Shell_TemporaryBeside(const CString& target) {
  const CString folder = Shell_GetFolderPart(target, u"\\");
  // Tries "~save1.tmp" to "~save999.tmp" and answers an empty string when all exist. Nothing is
  // created, so a second call before the file is written answers the same name.
  for (int n = 1; n < 1000; ++n) {
    CString name = folder;
    name += u"~save";
    name += CString(Dev_Utf8ToUtf16(std::to_string(n)));
    name += u".tmp";
    if (GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) return name;
  }
  return CString();
}

int Shell_ReplaceWithFile(const CString& source, const CString& target) {
  const uint32_t a = GetFileAttributesW(target);
  if (a == INVALID_FILE_ATTRIBUTES) return MoveFileW(source, target) ? 1 : 0;
  if (a & FILE_ATTRIBUTE_DIRECTORY) {
    // Only an empty folder gives way, as a deletion would have allowed.
    if (Shell_CountFolderEntries(target) != 0) return 0;
    // A plain move fails on an existing target and a replacing move cannot overwrite a folder, so
    // the folder goes through Shell_ReplaceItem.
    const CString paths[2] = {source, target};
    return Shell_ReplaceItem(target, MoveInto, const_cast<CString*>(paths));
  }
  return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

// ---- Remembered selections ----

int CTreeMemory::Restore(CWnd* page) {
  if (!page || !m_tree) return 0;
  // Save leaves the path empty when nothing was selected; the root stands in for it.
  if (m_path.IsEmpty()) m_path = m_tree->GetRoot();
  if (m_location) {
    if (m_root.IsEmpty()) m_root = m_tree->GetRoot();
    if (m_location->SelectPath(m_root)) {
      const CString root = m_location->GetSelectedPath();
      if (root.CompareNoCase(m_tree->GetRoot()) != 0) {
        // The filter is read before the items go and set before the new root, so the rebuilt tree
        // starts with the same filter. A root differing only in case causes no rebuild.
        const CString filter = m_tree->GetFilter();
        m_tree->DeleteAllItems();
        m_tree->SetFilter(filter);
        m_tree->SetRoot(root);
      }
    }
  }
  m_tree->ExpandPath(m_path);
  // A remembered path that is no longer found leaves the selection alone, and the answer is still
  // 1.
  if (HTREEITEM item = m_tree->FindPath(m_path)) m_tree->SelectItem(item);
  return 1;
}

int CTreeMemory::Save(CWnd* page) {
  if (!page || !m_tree) return 0;
  HTREEITEM item = m_tree->GetSelectedItem();
  m_path = item ? m_tree->GetEntryPath(item) : CString();
  if (m_location) m_root = m_tree->GetRoot();
  return 1;
}

CTreeMemory* Shell_BookmarkMemory() {
  return &g_bookmark_memory;
}
CTreeMemory* Shell_BookmarkAddMemory() {
  return &g_bookmark_add_memory;
}
CTreeMemory* Shell_PageMemoMemory() {
  return &g_memo_memory;
}
CTreeMemory* Shell_PageMemoAddMemory() {
  return &g_memo_add_memory;
}

// ---- Arrangements ----

ShellArrangement Shell_ComputeArrangement(const RECT* controls, const ShellArrangeKind* kinds,
                                          int32_t count, int32_t screen_width,
                                          int32_t screen_height, int32_t page_top) {
  ShellArrangement out;
  out.count = std::min<int32_t>(count, kShellArrangeMax);
  int tree = -1, first_button = -1, last_button = -1;
  for (int32_t i = 0; i < out.count; ++i) {
    out.kinds[i] = kinds[i];
    if (kinds[i] == SHELL_ARRANGE_TREE && tree < 0) tree = i;
    if (kinds[i] == SHELL_ARRANGE_BUTTON) {
      if (first_button < 0) first_button = i;
      last_button = i;
    }
  }
  // Without a tree and a button there is nothing to align to, so both orientations keep the
  // template rectangles.
  if (tree < 0 || first_button < 0) {
    for (int32_t i = 0; i < out.count; ++i) out.portrait[i] = out.landscape[i] = controls[i];
    return out;
  }
  const int32_t shorter = std::min(screen_width, screen_height);
  const int32_t longer = std::max(screen_width, screen_height);
  const bool small = screen_width < 480 || screen_height < 480;
  const int32_t m = small ? 5 : 10, b = small ? 20 : 40;
  const int32_t x0 = controls[tree].left, c = (controls[tree].left + controls[tree].right) / 2;
  const int32_t hb = controls[first_button].bottom - controls[first_button].top;
  for (int portrait = 1; portrait >= 0; --portrait) {
    const int32_t w = portrait ? shorter : longer, h = portrait ? longer : shorter;
    RECT* set = portrait ? out.portrait : out.landscape;
    // The button row's top, measured up from the screen's bottom. On a 480 by 800 screen with
    // page_top 50 and buttons 30 high, portrait gives 800 - 50 - 10 - 30 - 40 = 670, and the tree
    // ends at 660; landscape gives 350.
    const int32_t y = h - page_top - m - hb - b;
    // One shift for the whole row keeps the gaps between buttons while the tree's template centre
    // moves to the screen's centre.
    const int32_t d = w / 2 - c;
    for (int32_t i = 0; i < out.count; ++i) {
      RECT r = controls[i];
      switch (kinds[i]) {
        case SHELL_ARRANGE_WIDE:
        case SHELL_ARRANGE_LOCATION:
          r.right = w - x0;
          if (kinds[i] == SHELL_ARRANGE_LOCATION && small && r.bottom - r.top > 20) r.bottom = r.top + 20;
          break;
        case SHELL_ARRANGE_TREE:
          r.right = w - x0;
          r.bottom = y - m;
          break;
        case SHELL_ARRANGE_BUTTON: {
          const int32_t height = r.bottom - r.top;
          // In portrait, a last button whose template right edge lies beyond the tree's right edge
          // is aligned to that edge instead: with w 240 and x0 5, a right edge of 250 moves by -15
          // to 235.
          const bool flush = portrait && i == last_button && controls[i].right > w - x0;
          OffsetRect(&r, flush ? (w - x0) - controls[i].right : d, 0);
          r.top = y;
          r.bottom = y + height;
          break;
        }
      }
      set[i] = r;
    }
  }
  return out;
}

void CPageArranger::Record(CWnd* page, const UINT* ids, const ShellArrangeKind* kinds,
                           int32_t count) {
  count = std::min<int32_t>(count, kShellArrangeMax);
  page_ = page;
  RECT rects[kShellArrangeMax] = {};
  for (int32_t i = 0; i < count; ++i) {
    controls_[i] = page->GetDlgItem(int(ids[i]));
    // A missing control keeps its index with an empty rectangle, so that arrays stay in step;
    // Apply skips it.
    if (!controls_[i]) continue;
    controls_[i]->GetWindowRect(&rects[i]);
    page->ScreenToClient(&rects[i]);
  }
  RECT at = {};
  page->GetWindowRect(&at);
  arrangement_ = Shell_ComputeArrangement(rects, kinds, count, Shell_GetScreenWidth(),
                                          Shell_GetScreenHeight(), at.top);
}

void CPageArranger::Apply() {
  const RECT* chosen = Shell_PageLayoutIsLandscape(Shell_GetScreenWidth(), Shell_GetScreenHeight())
                           ? arrangement_.landscape
                           : arrangement_.portrait;
  // A working copy, so fitting the row to the page does not alter the recorded arrangement used at
  // the next size change.
  RECT set[kShellArrangeMax];
  bool row[kShellArrangeMax] = {};
  int tree = -1;
  for (int32_t i = 0; i < arrangement_.count; ++i) {
    set[i] = chosen[i];
    row[i] = arrangement_.kinds[i] == SHELL_ARRANGE_BUTTON;
    if (arrangement_.kinds[i] == SHELL_ARRANGE_TREE && tree < 0) tree = i;
  }
  if (page_) Shell_KeepBottomRowInPage(page_, set, row, arrangement_.count, tree);
  for (int32_t i = 0; i < arrangement_.count; ++i) {
    if (controls_[i] && controls_[i]->m_hWnd) controls_[i]->MoveWindow(set[i], TRUE);
  }
}

// ---- Pages ----

CString Shell_TrimTrailingSeparators(CString folder) {
  // Strips repeated separators too, and a drive root loses its own: "C:\" becomes "C:". The length
  // test comes first, as a path of separators alone ends up empty.
  while (folder.GetLength() > 0 && folder[folder.GetLength() - 1] == u'\\')
    folder = folder.Left(folder.GetLength() - 1);
  return folder;
}

bool CSheetPage::IsActivePage() const {
  // A page run alone has no sheet and counts as active.
  return !m_pSheet || m_pSheet->GetActivePage() == this;
}

void CSheetPage::EndSheet(int result) {
  if (m_pSheet) {
    m_pSheet->EndDialog(result);
  } else {
    EndDialog(result);
  }
}

