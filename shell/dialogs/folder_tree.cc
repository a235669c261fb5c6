/*
 * Shows a folder of the device as a tree and lets the user create, rename, delete and move its
 * entries. A folder's contents are read from the file system when it opens, so entry handles below
 * a folder stop being valid once it is read again. An entry's path is never stored: it is put
 * together from the texts of the entry and its parents. New names come from the name dialog, which
 * checks them and swaps items in through a step that can be undone. Icons come from one shared
 * list, and a location box chooses between main memory and storage cards.
 */
#include "shell/dialogs/folder_tree.h"

#include <cstring>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/framework/resources.h"
#include "device/framework/shell.h"
#include "device/ui/gdi.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"

const char16_t kShellEnterName[] = u"Enter name.";
const char16_t kShellForbiddenName[] =
    u"A name cannot contain\nany of the following\ncharacters:\n\\ / : * ? \" < > | ";
const char16_t kShellInvalidName[] = u"Invalid name";
const char16_t kShellMainMemory[] = u"Main memory";
const char16_t kShellNewFolderName[] = u"New Folder";

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr int32_t kMaxPath = 259;  // characters of a path the device takes

bool Exists(const CString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The second button is the default, so confirming without choosing cancels. Callers compare the
// answer with IDCANCEL before they delete or overwrite.
int Ask(CWnd* owner, const char16_t* text, const char16_t* caption) {
  return Shell_DialogMessageBox(owner, text, caption, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
}

void Tell(CWnd* owner, const char16_t* text, const char16_t* caption) {
  Shell_DialogMessageBox(owner, text, caption, MB_ICONEXCLAMATION);
}

// The text after the last "." of a name, or "".
CString ExtensionOf(const CString& name) {
  // Only the last dot counts: "a.tar.gz" gives "gz", and a name without a dot gives an empty text.
  const int dot = name.ReverseFind(u'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

// Files listed under their whole names: every file, or several patterns
// (";" between them) whose extensions differ. One pattern lists its files
// without the extension they all share.
bool WholeNames(const CString& filter) { return filter == u"*.*" || filter.Find(u';') >= 0; }

// Case-insensitive order, as the platform's sorted trees keep it.
bool Before(const CString& a, const CString& b) {
  return a.CompareNoCase(b) < 0;
}

CFileIconList* g_icon_list = nullptr;  // the live shared list

}  // namespace

// ---- Names ----

ShellNameCheck Shell_CheckItemName(const CString& name, int refuse_dots) {
  // Blanks are trimmed from a copy, so a name of spaces alone counts as empty while the caller's
  // text stays as typed. The dot names are refused only when the caller asks for it.
  CString bare = name;
  bare.TrimLeft(u" \t");
  bare.TrimRight(u" \t");
  if (bare.IsEmpty()) return SHELL_NAME_EMPTY;
  if (bare.FindOneOf(u"\\/:*?\"<>|") >= 0) return SHELL_NAME_FORBIDDEN;
  if (refuse_dots && (bare == u"." || bare == u"..")) return SHELL_NAME_DOTS;
  return SHELL_NAME_OK;
}

int Shell_ValidateItemName(CWnd* dialog, const CString& name, const char16_t* caption,
                           int refuse_dots) {
  // A refused name is explained to the user here, so a caller that gets 0 has nothing more to
  // report and can simply stay open.
  switch (Shell_CheckItemName(name, refuse_dots)) {
    case SHELL_NAME_EMPTY:
      Tell(dialog, kShellEnterName, caption);
      return 0;
    case SHELL_NAME_FORBIDDEN:
      Tell(dialog, kShellForbiddenName, caption);
      return 0;
    case SHELL_NAME_DOTS:
      Tell(dialog, kShellInvalidName, caption);
      return 0;
    default:
      return 1;
  }
}

// Runs a change that puts an item at the target path, keeping whatever is already there until the
// change has worked. A free target needs no such care and the change runs directly. The callback
// must answer nonzero for success, because a zero answer triggers the restore.
int Shell_ReplaceItem(const CString& target, int (*change)(void* context), void* context) {
  if (target.GetLength() > kMaxPath) return 0;
  if (!Exists(target)) return change(context) ? 1 : 0;
  // The old item waits beside the new one under a name nobody uses, so that
  // a failed change can put it back.
  CString aside;
  for (int n = 1;; ++n) {
    // Names from ".~1" to ".~99" are tried; if all are taken the call gives up with the target
    // untouched.
    if (n > 99) return 0;
    std::u16string number;
    // Digits are taken from the right and put in front: 12 first gives "2", then "12".
    for (int k = n; k > 0; k /= 10) number.insert(number.begin(), char16_t(u'0' + k % 10));
    aside = target + u".~" + CString(number);
    if (!Exists(aside)) break;
  }
  // The suffix makes the path longer, so a target that fits may still be refused: 257 characters
  // plus ".~1" is 260, one over the limit. The old item has not moved at this point, so nothing
  // needs restoring.
  if (aside.GetLength() > kMaxPath || !MoveFileW(target, aside)) return 0;
  if (!change(context)) {
    MoveFileW(aside, target);
    return 0;
  }
  // The old item goes only after the change has succeeded. A failure to delete it does not alter
  // the answer, since the new item is already in place.
  Shell_DeletePathRecursive(aside, 1);
  return 1;
}

// ---- The shared icon list ----

CFileIconList::CFileIconList() {
  SHFILEINFO info = {};
  // The returned handle is the system's own image list, and info.iIcon is the index of the device
  // root's icon in it. That index is used below to replace the root's picture.
  system_ = reinterpret_cast<HIMAGELIST>(SHGetFileInfo(
      kSeparator, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
  system_count_ = system_ ? ImageList_GetImageCount(system_) : 0;
  HDC screen = ::GetDC(nullptr);
  const int32_t dpi_x = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int32_t dpi_y = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  // Scales a 16 pixel icon from 96 dpi. Adding 3 before dividing by 6 in effect rounds to the
  // nearest pixel: 130 dpi gives 133 * 16 / 96 = 22, where plain division would give 21.
  const int32_t cx = (dpi_x + 3) * 16 / 96, cy = (dpi_y + 3) * 16 / 96;
  Create(cx, cy, ILC_MASK | ILC_COLOR32, system_count_, 4);
  g_icon_list = this;
  // Without a system list the object still serves as the shared list, but IndexForSystemImage then
  // answers -1 and entries are shown without an icon.
  if (!system_) return;
  // The device root shows the program's own picture.
  HBITMAP picture = LoadBitmapW(nullptr, IDB_ROOT_FOLDER);
  BITMAP size = {};
  if (picture && GetObjectW(picture, sizeof size, &size) && size.bmWidth > 0 && size.bmHeight > 0) {
    // The cell is a square with the picture's height as its side, and white becomes transparent.
    CImageList one;
    if (one.Create(size.bmHeight, size.bmHeight, ILC_MASK | ILC_COLOR32, 1, 0) &&
        one.Add(picture, RGB(255, 255, 255)) >= 0) {
      if (HICON icon = one.ExtractIcon(0)) {
        const int index = Add(icon);
        if (index >= 0) {
          // Filing the picture under the root's system index makes IndexForSystemImage return it
          // without asking the system list. Any other entry with that same system index gets this
          // picture too.
          icons_[info.iIcon] = icon;
          own_[info.iIcon] = index;
        } else {
          DestroyIcon(icon);
        }
      }
    }
  }
  if (picture) DeleteObject(picture);
}

CFileIconList::~CFileIconList() {
  // The icons kept in the map belong to this object and are released here. The global pointer is
  // cleared only if it still names this list, so a list created later stays shared.
  for (auto& entry : icons_) DestroyIcon(entry.second);
  icons_.clear();
  own_.clear();
  if (g_icon_list == this) g_icon_list = nullptr;
}

CFileIconList* CFileIconList::Shared() {
  return g_icon_list;
}

// Translates an index of the system list into one of this list, copying the icon on its first use
// and answering from the map afterwards. A result of -1 means there is no icon, and callers then
// leave the image out.
int CFileIconList::IndexForSystemImage(int32_t system_index) {
  auto found = own_.find(system_index);
  if (found != own_.end()) return found->second;
  HICON icon = system_ ? ImageList_GetIcon(system_, system_index, 0) : nullptr;
  if (!icon) return -1;
  const int index = Add(icon);
  if (index < 0) {
    DestroyIcon(icon);
    return -1;
  }
  icons_[system_index] = icon;
  own_[system_index] = index;
  return index;
}

// ---- The folder tree ----

BEGIN_MESSAGE_MAP(CDirTreeCtrl, CTreeCtrl)
ON_WM_LBUTTONDOWN()
ON_NOTIFY_REFLECT(TVN_ITEMEXPANDING, OnItemExpanding)
ON_NOTIFY_REFLECT(TVN_ITEMEXPANDED, OnItemExpanded)
ON_COMMAND(ID_TREE_EDIT, OnEdit)
ON_COMMAND(ID_TREE_DELETE, OnDelete)
ON_COMMAND(ID_TREE_MOVE, OnMove)
END_MESSAGE_MAP()

CDirTreeCtrl::CDirTreeCtrl() : icon_list_(CFileIconList::Shared()) {}

// The shared list is looked up again here because it may have been created after the tree object
// was constructed.
void CDirTreeCtrl::AttachIconList() {
  icon_list_ = CFileIconList::Shared();
  if (icon_list_) SetImageList(icon_list_, TVSIL_NORMAL);
}

void CDirTreeCtrl::SetEntryIcon(TVITEMW* item, const CString& name, int is_folder,
                                const CString* parent_path) {
  if (!icon_list_) return;
  CString full = name;
  if (parent_path) {
    CString parent = *parent_path;
    // The parent may arrive with a trailing separator, as it does from Populate. Removing it first
    // avoids a doubled one: "\Docs\" and "a.gif" become "\Docs\a.gif", and the device root "\"
    // becomes empty before the separator is added.
    if (parent.GetLength() > 0 && parent[parent.GetLength() - 1] == u'\\') parent = parent.Left(parent.GetLength() - 1);
    full = parent + kSeparator + name;
  }
  SHFILEINFO info = {};
  const uint32_t attributes = is_folder ? uint32_t(FILE_ATTRIBUTE_DIRECTORY) : 0u;
  if (!SHGetFileInfo(full, attributes, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON))
    return;
  const int index = icon_list_->IndexForSystemImage(info.iIcon);
  // The image flags are set only when an icon was found, so a failed lookup still leaves an item
  // that can be inserted.
  if (index < 0) return;
  item->mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  item->iImage = index;
  item->iSelectedImage = index;
}

int CDirTreeCtrl::ConfirmDelete() {
  return Ask(this, u"Delete folder?", u"Folder");
}

int CDirTreeCtrl::RenameFile(const CString& path, CString* new_path) {
  (void)path;
  (void)new_path;
  // The base tree renames no file. Answering 1 with the new path left empty makes RenameSelected
  // keep the entry's text; a derived tree may answer -1 to have the entry removed.
  return 1;
}

// Takes screen coordinates. The menu is owned by the tree, so its commands arrive through the
// tree's own message map and act on the selected entry.
void CDirTreeCtrl::ShowContextMenu(int x, int y) {
  if (!context_menu_.CreatePopupMenu()) return;
  context_menu_.AppendMenu(MF_STRING, ID_TREE_EDIT, u"Edit");
  context_menu_.AppendMenu(MF_STRING, ID_TREE_DELETE, u"Delete");
  context_menu_.AppendMenu(MF_STRING, ID_TREE_MOVE, u"Move");
  context_menu_.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, x, y, this);
  context_menu_.DestroyMenu();
}

void CDirTreeCtrl::SetRoot(const CString& path) {
  // The root entry's text is the whole root path, not just its last part. GetEntryPath depends on
  // this to produce full paths.
  root_ = path;
  AttachIconList();
  HTREEITEM root = AddEntry(path, TVI_ROOT, 1, nullptr, 0);
  if (root && root != reinterpret_cast<HTREEITEM>(1)) SelectItem(root);
}

void CDirTreeCtrl::SetFilter(const char16_t* pattern) {
  // With "*.gif" the extension "gif" is remembered, because entries are then shown without it and
  // GetEntryPath must add it back. With "*.*" or "*.gif;*.jpg" names are shown whole and nothing
  // is remembered. An empty filter lists folders only.
  filter_ = pattern ? pattern : u"";
  filter_extension_.Empty();
  if (!filter_.IsEmpty() && !WholeNames(filter_)) filter_extension_ = ExtensionOf(filter_);
}

// Inserts one entry in sorted position. There are three outcomes: a real handle, null when the
// insertion failed, and the value 1 when the entry was deliberately skipped. Callers must test for
// 1 before using the result as an item.
HTREEITEM CDirTreeCtrl::AddEntry(const CString& name, HTREEITEM parent, int is_folder,
                                 const CString* parent_path, int check_duplicates) {
  HTREEITEM const skipped = reinterpret_cast<HTREEITEM>(1);
  if (name == u"." || name == u"..") return skipped;
  CString text = name;
  if (!is_folder && !WholeNames(filter_)) {
    text = Shell_SplitPathTail(name, kSeparator);
    const int dot = text.ReverseFind(u'.');
    if (dot >= 0) text = text.Left(dot);
  }
  HTREEITEM under = parent ? parent : TVI_ROOT;
  // Children in order; the new one goes after the last that sorts before it.
  HTREEITEM after = TVI_FIRST;
  for (HTREEITEM child = GetChildItem(under == TVI_ROOT ? nullptr : under); child;
       child = GetNextSiblingItem(child)) {
    const CString other = GetItemText(child);
    const int other_folder = IsFolderEntry(child);
    // Under a single pattern the folder "pic" and the file "pic.gif" both show as "pic", so they
    // count as duplicates only if they are of the same kind. When whole names are shown, a file is
    // skipped for an equal text of either kind.
    if (check_duplicates && other == text &&
        (other_folder == (is_folder ? 1 : 0) || (!is_folder && WholeNames(filter_)))) {
      return skipped;
    }
    // With "a" and "c" present, "b" is placed after "a". Equal texts go after the existing one,
    // and a text that sorts before all the others stays at TVI_FIRST.
    if (!Before(text, other)) after = child;
  }
  if (under == TVI_ROOT && !GetRootItem()) after = TVI_LAST;
  TVINSERTSTRUCTW insert = {};
  insert.hParent = under;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_PARAM;
  insert.item.pszText = const_cast<char16_t*>(text.GetString());
  // The parameter records the kind of entry: 1 for a folder, 0 for a file.
  insert.item.lParam = is_folder ? 1 : 0;
  if (is_folder) {
    insert.item.mask |= TVIF_CHILDREN;
    // A folder gets its expand button before its contents are known; Populate takes the button
    // away if nothing turns up.
    insert.item.cChildren = 1;
  }
  SetEntryIcon(&insert.item, name, is_folder, parent_path);
  return InsertItem(&insert);
}

// Adds the folders of an entry and then the files matching the filter. Existing children are not
// removed, so callers that want a fresh listing delete them first. Returns 0 if the path is too
// long or a folder entry cannot be inserted.
int CDirTreeCtrl::Populate(HTREEITEM item, const CString& filter, int check_duplicates) {
  if (!item) return 0;
  CWaitCursor wait;
  CString folder = GetEntryPath(item);
  if (folder != kSeparator) folder += kSeparator;
  // Three characters are reserved for "*.*": a folder path of 256 characters, separator included,
  // just reaches the limit of 259.
  if (folder.GetLength() + 3 > kMaxPath) return 0;
  int added = 0, result = 1;
  DevFindData found = {};
  DevHandle search = FindFirstFileW(folder + u"*.*", &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
      HTREEITEM entry = AddEntry(CString(found.name), item, 1, &folder, check_duplicates);
      if (!entry) {
        result = 0;
        break;
      }
      if (entry != reinterpret_cast<HTREEITEM>(1)) ++added;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Each pattern of the filter in turn; a file two of them match is
  // listed once.
  for (int start = 0; result && start < filter.GetLength();) {
    // For "*.gif;*.jpg" the first round takes characters 0 to 4 and continues at 6, the second
    // takes the rest and sets start to 12, which ends the loop. Empty patterns are passed over.
    int end = filter.Find(u';', start);
    if (end < 0) end = filter.GetLength();
    const CString pattern = filter.Mid(start, end - start);
    start = end + 1;
    if (pattern.IsEmpty()) continue;
    search = FindFirstFileW(folder + pattern, &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      HTREEITEM entry = AddEntry(CString(found.name), item, 0, &folder,
                                 check_duplicates || filter.Find(u';') >= 0);
      if (entry && entry != reinterpret_cast<HTREEITEM>(1)) ++added;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Nothing was listed, so the expand button set by AddEntry is removed.
  if (!GetChildItem(item)) {
    TVITEMW update = {};
    update.mask = TVIF_CHILDREN;
    update.hItem = item;
    update.cChildren = 0;
    SendMessage(TVM_SETITEMW, 0, LPARAM(&update));
  }
  (void)added;
  return result;
}

CString CDirTreeCtrl::GetEntryPath(HTREEITEM item) const {
  if (!item) return CString();
  CString path = GetItemText(item);
  const int file = !IsFolderEntry(item);
  for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(parent)) {
    const CString text = GetItemText(parent);
    // The device root's text is already a separator, so none is added after it: "\" and "Docs"
    // give "\Docs", while "\Docs" and "a" give "\Docs\a".
    path = text == kSeparator ? text + path : text + kSeparator + path;
  }
  if (file && !filter_extension_.IsEmpty()) path += CString(u".") + filter_extension_;
  return path;
}

// Splits a path into the names below the root, or returns false if the path lies elsewhere. The
// root itself gives true with an empty list, and a trailing separator leaves an empty last name
// that callers have to handle.
bool CDirTreeCtrl::ComponentsBelowRoot(const CString& path, CStringList* out) const {
  out->RemoveAll();
  CString rest;
  if (root_ == kSeparator) {
    if (path.IsEmpty() || path[0] != u'\\') return false;
    rest = path.Mid(1);
  } else {
    const int n = root_.GetLength();
    if (path.Left(n).CompareNoCase(root_) != 0) return false;
    if (path.GetLength() == n) return true;
    // The root must end at a separator: with the root "\Docs", the path "\Docs2\a" has "2" at this
    // position and is refused.
    if (path[n] != u'\\') return false;
    rest = path.Mid(n + 1);
  }
  if (rest.IsEmpty()) return true;
  for (int start = 0;;) {
    const int cut = rest.Find(u'\\', start);
    if (cut < 0) {
      out->AddTail(rest.Mid(start));
      break;
    }
    out->AddTail(rest.Mid(start, cut - start));
    start = cut + 1;
  }
  return true;
}

// Compares the text exactly, including case. A kind of 1 wants a folder, 0 a file, and a negative
// value takes either.
HTREEITEM CDirTreeCtrl::FindChild(HTREEITEM parent, const CString& text, int kind) const {
  for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
    if (GetItemText(child) == text && (kind < 0 || IsFolderEntry(child) == kind)) return child;
  }
  return nullptr;
}

// Finds a folder by its path, reading each level from the file system on the way down. The root's
// own children must already be in the tree, since they are not read here. Handles held for entries
// below the folders it passes are invalid afterwards.
HTREEITEM CDirTreeCtrl::FindPath(const CString& path) {
  CStringList parts;
  HTREEITEM at = GetRootItem();
  if (!at || !ComponentsBelowRoot(path, &parts)) return nullptr;
  for (POSITION pos = parts.GetHeadPosition(); pos;) {
    const CString part = parts.GetNext(pos);
    if (part.IsEmpty()) break;
    HTREEITEM child = FindChild(at, part, 1);
    if (!child) return nullptr;
    // The folder is read so that the next level can be found.
    for (HTREEITEM k = GetChildItem(child); k; k = GetChildItem(child)) DeleteItem(k);
    Populate(child, filter_, 1);
    at = child;
  }
  return at;
}

// Opens the folders along a path and returns 1 if the whole path was found. Only the last name may
// be a file, and nothing is selected.
int CDirTreeCtrl::ExpandPath(const CString& path) {
  CStringList parts;
  HTREEITEM at = GetRootItem();
  if (!at || !ComponentsBelowRoot(path, &parts)) return 0;
  Expand(at, TVE_EXPAND);
  for (POSITION pos = parts.GetHeadPosition(); pos;) {
    CString part = parts.GetNext(pos);
    const bool last = pos == nullptr;
    if (part.IsEmpty()) return last ? 1 : 0;
    HTREEITEM child = FindChild(at, part, last ? -1 : 1);
    // A file's path names it with the extension the tree does not show.
    if (!child && last && !filter_extension_.IsEmpty() &&
        ExtensionOf(part).CompareNoCase(filter_extension_) == 0) {
      // With the extension "gif", "photo.gif" is looked up as the file "photo": 9 - 3 - 1 leaves 5
      // characters.
      child = FindChild(at, part.Left(part.GetLength() - filter_extension_.GetLength() - 1), 0);
    }
    if (!child) return 0;
    if (IsFolderEntry(child)) Expand(child, TVE_EXPAND);
    at = child;
  }
  return 1;
}

void CDirTreeCtrl::SetExpandButton(HTREEITEM item) {
  if (!item) return;
  TVITEMW update = {};
  update.mask = TVIF_CHILDREN;
  update.hItem = item;
  update.cChildren = GetChildItem(item) ? 1 : 0;
  SendMessage(TVM_SETITEMW, 0, LPARAM(&update));
}

// Brings a folder's children in line with the file system and leaves it closed. Handles of its
// former children must not be used afterwards.
void CDirTreeCtrl::Reread(HTREEITEM item) {
  if (!item) return;
  Expand(item, TVE_COLLAPSE);
  for (HTREEITEM k = GetChildItem(item); k; k = GetChildItem(item)) DeleteItem(k);
  Populate(item, filter_, 1);
  SetExpandButton(item);
}

void CDirTreeCtrl::RefreshEntry(HTREEITEM item, const CString& path) {
  if (!item) return;
  // An entry that is a file, or is no longer there, is refreshed through its parent. The item
  // passed in is then deleted, so callers continue from the path instead.
  if (Shell_IsDirectory(GetEntryPath(item))) {
    Reread(item);
  } else {
    Reread(GetParentItem(item));
  }
  ExpandPath(path);
}

void CDirTreeCtrl::DropEntry(HTREEITEM item) {
  // The parent has to be fetched before the item is deleted. It is also closed first, so that the
  // expansion at the end really opens it again.
  HTREEITEM parent = GetParentItem(item);
  Expand(item, TVE_COLLAPSE);
  if (parent) Expand(parent, TVE_COLLAPSE);
  DeleteItem(item);
  if (parent) {
    SetExpandButton(parent);
    TVITEMW update = {};
    update.mask = TVIF_CHILDREN;
    update.hItem = parent;
    update.cChildren = 1;  // opening reads the folder again
    SendMessage(TVM_SETITEMW, 0, LPARAM(&update));
    Expand(parent, TVE_EXPAND);
  }
}

int CDirTreeCtrl::NewFolder() {
  HTREEITEM selected = GetSelectedItem();
  if (!selected) selected = GetRootItem();
  if (!selected) return 0;
  // A new folder goes into the selected folder, or beside the selected file.
  HTREEITEM folder_item = Shell_IsDirectory(GetEntryPath(selected)) ? selected : GetParentItem(selected);
  if (!folder_item) folder_item = GetRootItem();
  CString folder = GetEntryPath(folder_item);
  // The name dialog takes an empty path to mean the device root.
  if (folder == kSeparator) folder.Empty();
  CItemNameDialog dialog(folder, 0, 0, GetParent());
  const intptr_t answer = dialog.DoModal();
  if (answer == IDOK) {
    Reread(folder_item);
    ExpandPath(dialog.ResultPath());
    // FindPath reads the folders again, so the item to select is taken from its answer and not
    // from an earlier handle.
    if (HTREEITEM made = FindPath(dialog.ResultPath())) SelectItem(made);
  }
  SetFocus();
  return answer == IDOK ? 1 : 0;
}

int CDirTreeCtrl::RenameSelected() {
  HTREEITEM item = GetSelectedItem();
  if (!item || item == GetRootItem()) return 0;
  const CString path = GetEntryPath(item);
  CString new_path;
  int result;
  if (IsFolderEntry(item)) {
    CItemNameDialog dialog(path, 1, 0, GetParent());
    result = dialog.DoModal() == IDOK ? 1 : 0;
    new_path = dialog.ResultPath();
  } else {
    result = RenameFile(path, &new_path);
  }
  SetFocus();
  // The answer -1 from RenameFile means the entry no longer belongs in the tree.
  if (result == -1) {
    DropEntry(item);
    return 0;
  }
  if (result != 1) return 0;
  const CString tail = Shell_SplitPathTail(new_path, kSeparator);
  // Changing the text is enough even for an open folder, because the paths of its children are
  // built from it on demand. The entry keeps its place in the order until the folder is read
  // again.
  if (!tail.IsEmpty()) SetItemText(item, tail);
  return 1;
}

int CDirTreeCtrl::DeleteSelected() {
  HTREEITEM item = GetSelectedItem();
  if (!item || item == GetRootItem()) return 0;
  // The qualified call bypasses any override, so folders get the question about folders while
  // files get the one a derived tree supplies.
  const int answer = IsFolderEntry(item) ? CDirTreeCtrl::ConfirmDelete() : ConfirmDelete();
  if (answer == IDCANCEL) return 0;
  const CString path = GetEntryPath(item);
  Shell_DeletePathRecursive(path, 1);
  // Success is judged by whether the path is still there, not by the delete call's answer.
  if (Exists(path)) {
    // Part of a folder may be gone: the tree shows what is left.
    Reread(GetParentItem(item));
    Tell(this, u"Cannot delete the item.", u"Folder");
    return 0;
  }
  DropEntry(item);
  return 1;
}

int CDirTreeCtrl::MoveSelected() {
  HTREEITEM item = GetSelectedItem();
  if (!item || item == GetRootItem()) return 0;
  const CString path = GetEntryPath(item);
  CFolderChooserDialog chooser(path, root_, m_locationsEnabled, GetParent());
  if (chooser.DoModal() != IDOK) return 0;
  // The result is used as the entry's full new path, its name included, not as the folder that
  // receives it.
  const CString target = chooser.m_result;
  // Into itself, or into one of its own folders: nothing to do.
  const bool inside = target.GetLength() > path.GetLength() &&
                      target.Left(path.GetLength()).CompareNoCase(path) == 0 &&
                      target[path.GetLength()] == u'\\';
  // Moving "\A" to "\A\B" is caught by the separator right after the prefix; "\AB" shares the
  // prefix but has "B" there and may go ahead. Both refused cases count as done.
  if (target.CompareNoCase(path) == 0 || inside) return 1;
  if (target.GetLength() > kMaxPath || !MoveFileW(path, target)) {
    Tell(this, u"Cannot move the item.", u"Folder");
    SetFocus();
    return 0;
  }
  // The entry is dropped before the destination is looked up, because FindPath may delete and
  // rebuild the branch that holds it.
  DropEntry(item);
  const CString folder = Shell_SplitPathHead(target, kSeparator);
  CString folder_path = folder;
  if (folder_path.GetLength() > 1 && folder_path[folder_path.GetLength() - 1] == u'\\')
    folder_path = folder_path.Left(folder_path.GetLength() - 1);
  // A destination outside this tree's root is not found, and the entry then simply disappears from
  // view.
  if (HTREEITEM into = FindPath(folder_path)) {
    Reread(into);
    ExpandPath(folder_path);
  }
  SetFocus();
  return 1;
}

void CDirTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  auto* view = reinterpret_cast<NMTREEVIEWW*>(header);
  *result = 0;
  if (view->action == TVE_COLLAPSE) return;
  HTREEITEM item = view->itemNew.hItem;
  // Children are thrown away and read again at each opening, so changes made elsewhere show up.
  // The first child is fetched anew each round because the previous one no longer exists.
  for (HTREEITEM k = GetChildItem(item); k; k = GetChildItem(item)) DeleteItem(k);
  Populate(item, filter_, 1);
}

HTREEITEM Shell_TreeItemAt(const CTreeCtrl& tree, POINT point) {
  // Walks the shown rows: an item's rectangle is known only while shown.
  std::vector<HTREEITEM> stack;
  // The order of the search does not matter, since rows do not overlap. Only the height is
  // compared, so a tap beside a label still finds its row, and children of closed entries are not
  // visited.
  for (HTREEITEM k = tree.GetRootItem(); k; k = tree.GetNextSiblingItem(k)) stack.push_back(k);
  while (!stack.empty()) {
    HTREEITEM item = stack.back();
    stack.pop_back();
    RECT r = {};
    std::memcpy(&r, &item, sizeof item);  // the item goes in, its rectangle comes out
    if (tree.SendMessage(TVM_GETITEMRECT, 0, LPARAM(&r)) && point.y >= r.top && point.y < r.bottom)
      return item;
    TVITEMW state = {};
    state.mask = TVIF_STATE;
    state.hItem = item;
    if (tree.SendMessage(TVM_GETITEMW, 0, LPARAM(&state)) && (state.state & TVIS_EXPANDED)) {
      for (HTREEITEM k = tree.GetChildItem(item); k; k = tree.GetNextSiblingItem(k)) stack.push_back(k);
    }
  }
  return nullptr;
}

HTREEITEM CDirTreeCtrl::ItemAt(POINT point) const {
  return Shell_TreeItemAt(*this, point);
}

void CDirTreeCtrl::OnLButtonDown(UINT flags, CPoint point) {
  (void)flags;
  const POINT at = {point.x, point.y};
  if (m_menuEnabled && Ui_RecognizeTapAndHold(m_hWnd, at)) {
    // The entry under the pen is selected first because the menu's commands work on the selection.
    // Default is not called after a recognised hold, so the control does not handle the same press
    // again.
    if (HTREEITEM item = ItemAt(at)) SelectItem(item);
    POINT screen = at;
    ClientToScreen(&screen);
    ShowContextMenu(screen.x, screen.y);
    return;
  }
  Default();
}

// ---- The location box ----

BEGIN_MESSAGE_MAP(CLocationComboBox, CComboBox)
ON_WM_KEYDOWN()
ON_CONTROL_REFLECT(CBN_DROPDOWN, OnDropDown)
ON_CONTROL_REFLECT(CBN_SELENDOK, OnSelEndOk)
END_MESSAGE_MAP()

void CLocationComboBox::Rebuild(int keep_index) {
  ResetContent();
  AddString(kShellMainMemory);
  if (m_storageLocations) {
    CStringList cards;
    Shell_ListStorageCards(cards);
    for (POSITION pos = cards.GetHeadPosition(); pos;) AddString(cards.GetNext(pos));
  }
  // An index that no longer exists after the list has shrunk falls back to main memory in row 0.
  SetCurSel(keep_index >= 0 && keep_index < GetCount() ? keep_index : 0);
}

void CLocationComboBox::Fill() {
  Rebuild(0);
}

CString CLocationComboBox::GetSelectedPath() const {
  const int index = GetCurSel();
  // Rows after the first are storage cards whose text is their folder name in the device root. Row
  // 0, or no selection, stands for the documents folder.
  if (m_storageLocations && index > 0) {
    CString name;
    GetLBText(index, name);
    return CString(kSeparator) + name;
  }
  return Shell_GetMyDocumentsPath();
}

CString CLocationComboBox::GetSelectedText() const {
  const int index = GetCurSel();
  if (m_storageLocations && index >= 0) {
    CString text;
    GetLBText(index, text);
    return text;
  }
  return Shell_GetSpecialFolderPath();
}

// Selects a storage card by its root path: "\Card" looks for the row "Card". Returns 0 and leaves
// the selection alone if there is no such row.
int CLocationComboBox::SelectPath(const CString& path) {
  CString name = path;
  name.TrimLeft(u'\\');
  const int index = FindStringExact(-1, name);
  if (index < 0) return 0;
  // Exact text: the box's search folds case.
  CString text;
  GetLBText(index, text);
  if (text != name) return 0;
  SetCurSel(index);
  return 1;
}

void CLocationComboBox::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  (void)repeat;
  (void)flags;
  // On a closed box the arrow keys open a freshly built list instead of changing the selection
  // unseen.
  if ((key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN) && !GetDroppedState()) {
    Rebuild(GetCurSel());
    ShowDropDown(TRUE);
    return;
  }
  Default();
}

void CLocationComboBox::OnDropDown() {
  if (m_storageLocations) Rebuild(GetCurSel());
}

void CLocationComboBox::OnSelEndOk() {
  if (!m_storageLocations) return;
  const int index = GetCurSel();
  // A card taken out since the list was filled.
  if (index > 0 && !Exists(GetSelectedPath())) SetCurSel(0);
}

// ---- The name dialog ----

namespace {

const AfxDialogItem kItemNameItems[] = {
    {WC_STATIC, u"Edit", 0xFFFF, WS_VISIBLE, 4, 4, 120, 10},
    {WC_STATIC, u"Name: ", 0xFFFF, WS_VISIBLE, 4, 20, 28, 10},
    {WC_EDIT, u"", IDC_ITEM_NAME, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 34, 18, 96, 12},
    {WC_BUTTON, u"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 34, 38, 40, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 80, 38, 40, 12},
};
const AfxDialogTemplate kItemNameTemplate = {
    IDD_ITEM_NAME, nullptr, WS_POPUP | WS_BORDER, 136, 56, kItemNameItems,
    int32_t(sizeof kItemNameItems / sizeof kItemNameItems[0])};

struct Change {
  const CString* from;  // rename: the old path; null: create a folder
  const CString* to;
};
// Answers 1 or 0 as Shell_ReplaceItem expects; a 0 makes it put the old item back.
int RunChange(void* context) {
  auto* c = static_cast<Change*>(context);
  if (c->from) return MoveFileW(*c->from, *c->to) ? 1 : 0;
  return CreateDirectoryW(*c->to) ? 1 : 0;
}

}  // namespace

const AfxDialogTemplate* Shell_ItemNameTemplate() {
  return &kItemNameTemplate;
}

// The input panel follows the focus of the name box.
BEGIN_MESSAGE_MAP(CItemNameDialog, CDialog)
ON_EN_SETFOCUS(IDC_ITEM_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_ITEM_NAME, HidePanel)
END_MESSAGE_MAP()

CItemNameDialog::CItemNameDialog(const CString& path, int mode, int keep_extension, CWnd* parent)
    : CDialog(IDD_ITEM_NAME, parent), mode_(mode), keep_extension_(keep_extension), path_(path) {}

BOOL CItemNameDialog::OnInitDialog() {
  if (!CDialog::OnInitDialog()) {
    // The dialog ends with -1, which callers treat like a cancel because they test for IDOK.
    EndDialog(-1);
    return FALSE;
  }
  ReleaseCapture();
  CString name;
  if (mode_ == 1) {
    // When the extension is to be kept, the box shows the name without it and OnOK adds it again.
    name = keep_extension_ ? Shell_GetFileTitle(path_, kSeparator)
                           : Shell_SplitPathTail(path_, kSeparator);
  } else {
    name = kShellNewFolderName;
  }
  SetDlgItemText(IDC_ITEM_NAME, name);
  if (CWnd* box = GetDlgItem(IDC_ITEM_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  menu_bar_ = Shell_CreateNameDialogMenuBar(this);
  CenterWindow();
  ShowWindow(SW_SHOW);
  return TRUE;
}

HWND Shell_CreateNameDialogMenuBar(CDialog* dialog) {
  SHMENUBARINFO bar = {};
  bar.cbSize = sizeof bar;
  bar.hwndParent = dialog->m_hWnd;
  bar.nToolBarId = SHELL_IDM_SHEET_MENU_BAR;
  bar.hInstRes = AfxGetResourceHandle();
  // If the menu resource is missing or the bar cannot be made, the result is null and the dialog's
  // own OK and Cancel buttons stay visible. They are hidden only once the bar can replace them.
  if (!Afx_FindMenu(SHELL_IDM_SHEET_MENU_BAR) || !SHCreateMenuBar(&bar)) return nullptr;
  if (CWnd* ok = dialog->GetDlgItem(IDOK)) ok->ShowWindow(SW_HIDE);
  if (CWnd* cancel = dialog->GetDlgItem(IDCANCEL)) cancel->ShowWindow(SW_HIDE);
  return bar.hwndMB;
}

void CItemNameDialog::DestroyMenuBar() {
  if (menu_bar_) ::DestroyWindow(menu_bar_);
  // Clearing the handle makes a second call harmless.
  menu_bar_ = nullptr;
}

void CItemNameDialog::OnCancel() {
  DestroyMenuBar();
  EndDialog(IDCANCEL);
}

// Builds the new path, asks before overwriting and makes the change. Each refusal or failure
// returns without ending the dialog, so the user can correct the name.
void CItemNameDialog::OnOK() {
  CString name;
  GetDlgItemText(IDC_ITEM_NAME, name);
  if (!Shell_ValidateItemName(this, name, u"Edit", 1)) return;
  // The extension comes from the original path, not from the typed name: renaming "\Docs\a.gif" to
  // "b" with the extension kept gives "\Docs\b.gif".
  const CString extension = ExtensionOf(Shell_SplitPathTail(path_, kSeparator));
  const bool with_extension = keep_extension_ && !extension.IsEmpty();
  CString new_path;
  if (mode_ == 1) {
    new_path = Shell_GetFolderPart(path_, kSeparator) + name;
    if (with_extension) new_path += CString(u".") + extension;
    if (new_path.CompareNoCase(path_) == 0) return;
  } else if (path_.IsEmpty() || path_ == kSeparator) {
    new_path = CString(kSeparator) + name;  // a folder of the device root
  } else if (Shell_IsDirectory(path_)) {
    new_path = path_ + kSeparator + name;
  } else {
    new_path = Shell_GetFolderPart(path_, kSeparator) + name;
    if (with_extension) new_path += CString(u".") + extension;
  }
  if (Exists(new_path) &&
      Ask(this, u"An item with that\nname already exists.\nOverwrite?", u"Edit") == IDCANCEL) {
    return;
  }
  // The record only points at the two paths. That is enough because Shell_ReplaceItem runs the
  // change before it returns.
  Change change = {mode_ == 1 ? &path_ : nullptr, &new_path};
  if (!Shell_ReplaceItem(new_path, RunChange, &change)) {
    Tell(this, mode_ == 1 ? u"Cannot rename the item." : u"Cannot create the folder.", u"Edit");
    return;
  }
  if (!Shell_IsDirectory(new_path) && keep_extension_) {
    // For a file whose extension was kept, the result leaves it out, "\Docs\b" for "\Docs\b.gif",
    // which suits a tree that shows names without it. It is therefore not a path to open the file
    // with.
    result_path_ = Shell_GetFolderPart(new_path, kSeparator) + name;
  } else {
    result_path_ = new_path;
  }
  DestroyMenuBar();
  EndDialog(IDOK);
}
