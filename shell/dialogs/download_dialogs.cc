/*
 * Runs the dialogs around a download: one picks where the file goes, one carries out the transfer,
 * one asks before an application is started. The save dialog checks the name, folder and free
 * space, moves an existing file of that name aside, and reports both paths through strings its
 * caller owns. The progress dialog works on such a pair of paths and drives its transfer in small
 * steps from a timer that is set again after each step. The folder last looked at lives in one
 * object shared by successive save dialogs. The dialogs' layouts stand in tables at the end.
 */
#include "shell/dialogs/download_dialogs.h"

#include <string>

#include "base/strings.h"
#include "device/device.h"
#include "device/files.h"
#include "device/system.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/template_styles.h"

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr char16_t kDownload[] = u"Download";
constexpr char16_t kCannotDelete[] =
    u"Cannot delete file.\nCheck that other applications are not using this file.";
CTreeMemory g_memory;  // the folder and location the save dialog was closed on

// The digits come out plain, without group separators: 1048576 gives "1048576".
CString Decimal(int64_t value) {
  return CString(Dev_Utf8ToUtf16(std::to_string(value)).c_str());
}

// Counts folders as well as files, so a name found free with it clashes with neither. OnOK hands
// it to Shell_MovedAsideName as the test for a candidate name.
int Exists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// Gives out the shared object itself, not a copy. It has static storage, so callers must not
// delete it.
CTreeMemory* Shell_DownloadFolderMemory() {
  return &g_memory;
}

// ---- The save dialog ----

BEGIN_MESSAGE_MAP(CDownloadSaveDialog, CDialog)
ON_CBN_SELENDOK(IDC_LOCATION, OnLocationChanged)
ON_CBN_SELCHANGE(IDC_LOCATION, OnLocationChanged)
ON_BN_CLICKED(IDC_NEW_FOLDER, OnNewFolder)
ON_EN_SETFOCUS(IDC_ITEM_NAME, ShowPanel)
ON_EN_KILLFOCUS(IDC_ITEM_NAME, HidePanel)
END_MESSAGE_MAP()

CDownloadSaveDialog::CDownloadSaveDialog(const CString& file_name, CString* target, CString* aside,
                                         const CString& type_name, int32_t expected,
                                         CWnd* parent)
    : CDialog(IDD_DOWNLOAD_SAVE, parent),
      m_fileName(file_name),
      target_(target),
      aside_(aside),
      type_name_(type_name),
      expected_(expected) {
  // Both strings belong to the caller and must outlive the dialog. They are emptied here and
  // filled only at the end of a successful OnOK, so after a cancel the caller finds them empty.
  target_->Empty();
  aside_->Empty();
  Shell_ResetLocationBar();
}

// The name box can still have the focus when the dialog goes, so the input panel is hidden here
// too and not just when the box loses the focus.
CDownloadSaveDialog::~CDownloadSaveDialog() {
  Port_ShowInputPanel(0);
  Shell_ReturnFocusToFrame();
}

BOOL CDownloadSaveDialog::OnInitDialog() {
  Shell_ResetLocationBar();
  // A window still holding the mouse capture would go on receiving the taps meant for this dialog.
  ReleaseCapture();
  if (!CDialog::OnInitDialog()) {
    EndDialog(-1);
    return FALSE;
  }
  tree_.SubclassDlgItem(IDC_DL_TREE, this);
  location_.SubclassDlgItem(IDC_LOCATION, this);
  location_.Fill();
  // Fill comes first because the tree's root is read from the location box's selection.
  last_location_ = location_.GetCurSel();
  tree_.DeleteAllItems();
  tree_.SetFilter(nullptr);
  tree_.SetRoot(location_.GetSelectedPath());
  // EM_LIMITTEXT restrains typing but not text set by the program, so the proposed name is also
  // cut to the limit below.
  if (CWnd* box = GetDlgItem(IDC_ITEM_NAME)) box->SendMessage(EM_LIMITTEXT, kShellNameLimit);
  SetDlgItemText(IDC_ITEM_NAME, m_fileName.Left(kShellNameLimit));
  SetDlgItemText(IDC_DL_SIZE, expected_ >= 1 ? Decimal(expected_) : CString(u"Unknown"));
  SetDlgItemText(IDC_DL_TYPE, type_name_);
  if (!g_memory.m_path.IsEmpty() && !g_memory.m_root.IsEmpty()) {
    // The remembered location comes back first (a card, say), then the
    // folder in it.
    g_memory.m_tree = &tree_;
    g_memory.m_location = &location_;
    g_memory.Restore(this);
    g_memory.m_tree = nullptr;
    g_memory.m_location = nullptr;
    // Restore may have selected another location. Were 0 still noted while the box shows 2,
    // picking 0 would look like no change and the tree would keep the root of location 2.
    last_location_ = location_.GetCurSel();
  }
  CenterWindow();
  ShowWindow(SW_SHOW);
  // The focus is set by hand, so FALSE is returned; TRUE would let the dialog manager move it to
  // the first control.
  tree_.SetFocus();
  return FALSE;
}

// Two notifications lead here, so one choice can arrive twice. Comparing with the last index
// rebuilds the tree once and keeps its expanded folders when the same location is picked again.
void CDownloadSaveDialog::OnLocationChanged() {
  const int index = location_.GetCurSel();
  if (index == last_location_) return;
  last_location_ = index;
  tree_.DeleteAllItems();
  tree_.SetFilter(nullptr);
  tree_.SetRoot(location_.GetSelectedPath());
}

// Called on OK and on Cancel alike, while the tree and the location box still exist to be read.
void CDownloadSaveDialog::Remember() {
  g_memory.m_tree = &tree_;
  g_memory.m_location = &location_;
  g_memory.Save(this);
  // The memory outlives the dialog's controls.
  g_memory.m_tree = nullptr;
  g_memory.m_location = nullptr;
}

// Every failed check returns with the dialog still open. The checks that change nothing come
// first; the disk is touched only after the space test and the user's consent to overwrite.
void CDownloadSaveDialog::OnOK() {
  GetDlgItemText(IDC_ITEM_NAME, m_fileName);
  if (!Shell_ValidateItemName(this, m_fileName, kDownload, 0)) return;
  if (Shell_CheckItemName(m_fileName, 1) == SHELL_NAME_DOTS) {
    // These name the folder itself or its parent, never a file in it.
    Shell_DialogMessageBox(this, kShellEnterName, kDownload, MB_ICONEXCLAMATION);
    return;
  }
  HTREEITEM item = tree_.GetSelectedItem();
  m_folder = item ? tree_.GetEntryPath(item) : CString();
  const uint32_t attributes =
      m_folder.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(m_folder);
  // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would accept a missing
  // folder. No selection in the tree gives an empty path and ends here as well.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Shell_DialogMessageBox(this, u"Cannot save file.", u"File Write Error", MB_ICONHAND);
    return;
  }
  CString target = m_folder;
  // The root already is a separator: "\" and "a.txt" give "\a.txt", while "\Temp" gives
  // "\Temp\a.txt".
  if (target != kSeparator) target += kSeparator;
  target += m_fileName;
  // An unknown or zero size skips the test, and a negative result for the free space lets the save
  // go on. Exactly enough passes: 1000 bytes free for 1000 expected.
  if (expected_ > 0) {
    const int64_t free_bytes = Shell_FreeBytesAt(m_folder.GetString());
    if (free_bytes >= 0 && free_bytes < expected_) {
      Shell_DialogMessageBox(this, u"Insufficient memory to save the file.", kDownload,
                             MB_ICONEXCLAMATION);
      return;
    }
  }
  CString aside;
  const uint32_t existing = GetFileAttributesW(target);
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (Shell_DialogMessageBox(this, u"A file with that\nname already exists.\nOverwrite?",
                               kDownload, 0x121) == IDCANCEL)
      return;
  }
  // On this path aside stays empty: the removed folder is gone and nothing waits to be moved back.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
    // A folder of the name gives way only when it is empty; its contents
    // are never moved aside under a file's name.
    if (Shell_CountFolderEntries(target) != 0 || !RemoveDirectoryW(target)) {
      Shell_DialogMessageBox(this, kCannotDelete, u"Download Error", MB_ICONEXCLAMATION);
      return;
    }
  } else if (existing != INVALID_FILE_ATTRIBUTES) {
    // The old file waits under a free name until the new one is whole;
    // a copy the user keeps under "_name" is never replaced.
    CWaitCursor wait;
    const std::u16string folder = m_folder == kSeparator ? u"" : m_folder.GetString();
    aside = Shell_MovedAsideName(folder, m_fileName.GetString(), Exists).c_str();
    // Without the replace flag the move fails if the aside name has been taken since it was
    // tested, so no other file is overwritten.
    if (aside.IsEmpty() || !MoveFileExW(target, aside, 0)) {
      Shell_DialogMessageBox(this, kCannotDelete, u"Download Error", MB_ICONEXCLAMATION);
      return;
    }
  }
  *target_ = target;
  *aside_ = aside;
  // The caller's strings are set only once the old file has been moved, so a non-empty aside path
  // means a file is waiting there.
  Remember();
  EndDialog(IDOK);
}

void CDownloadSaveDialog::OnCancel() {
  Remember();
  EndDialog(IDCANCEL);
}

// ---- The progress dialog ----

BEGIN_MESSAGE_MAP(CDownloadProgressDialog, CBrowserFloatingDialog)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_DL_CANCEL, OnCancel)
END_MESSAGE_MAP()

CDownloadProgressDialog::CDownloadProgressDialog(const CString& target, const CString& aside,
                                                 int32_t expected, HttpLibrary* library,
                                                 const DownloadRequest& request, CWnd* parent)
    : CBrowserFloatingDialog(IDD_DOWNLOAD_PROGRESS, parent),
      target_(target),
      aside_(aside),
      expected_(expected),
      library_(library),
      request_(request) {}

// Ends with -1 when the dialog cannot be set up and with 0 when no download starts; IDOK comes
// only from OnTimer.
BOOL CDownloadProgressDialog::OnInitDialog() {
  if (!CBrowserFloatingDialog::OnInitDialog() || GetDlgItem(IDC_DL_PROGRESS) == nullptr) {
    EndDialog(-1);
    return FALSE;
  }
  bar_.SubclassDlgItem(IDC_DL_PROGRESS, this);
  SetDlgItemText(IDC_DL_PATH, target_);
  SetDlgItemText(IDC_DL_TOTAL, expected_ >= 0 ? Decimal(expected_) : CString(u"Unknown"));
  SetDlgItemText(IDC_DL_RECEIVED, u"0");
  bar_.SetRange32(0, expected_ >= 0 ? expected_ : 100);
  // Form data goes to the server again only when the user says so.
  if (request_.method == HTTP_METHOD_POST && !ConfirmResend()) {
    // The transfer has not been started yet, so the old file is moved back to its own name here;
    // otherwise a refusal would leave it under the aside name.
    if (!aside_.IsEmpty()) MoveFileExW(aside_, target_, MOVEFILE_REPLACE_EXISTING);
    EndDialog(0);
    return TRUE;
  }
  if (!transfer_.Start(library_, target_.GetString(), aside_.GetString(), request_,
                       GetTickCount())) {
    Shell_DialogMessageBox(this, u"Cannot save file.", u"File Write Error", MB_ICONHAND);
    EndDialog(0);
    return TRUE;
  }
  // The first step waits for the message loop, so this method returns before any data is handled
  // by OnTimer.
  SetTimer(kShellDownloadTimer, 0);
  return TRUE;
}

// Gives 1 only for Yes. No is the default button, so a hasty Enter does not send the form again.
// The body is shown by its size alone, such as "PostData : 120 bytes".
int CDownloadProgressDialog::ConfirmResend() {
  CString text = u"You need to resend data to save the file.\nResend data?\nURL : ";
  if (request_.url != nullptr)
    text += Dev_Utf8ToUtf16(std::string_view(Str_AtomText(request_.url),
                                             size_t(Str_AtomLength(request_.url))))
                .c_str();
  text += u"\nPostData : " + Decimal(request_.body_length) + u" bytes";
  return Shell_DialogMessageBox(this, text, u"Resend Data",
                                MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

// Leaves the dialog open: the request is noted in the transfer, and OnTimer closes the dialog once
// Tick reports an end.
void CDownloadProgressDialog::OnCancel() {
  transfer_.RequestCancel();
}

void CDownloadProgressDialog::Show() {
  SetDlgItemText(IDC_DL_RECEIVED, Decimal(transfer_.received()));
  // With an expected size of 0 the bar's range is 0 to 0 and has no position to show.
  if (expected_ != 0) bar_.SetPos(transfer_.received());
  UpdateWindow();
}

void CDownloadProgressDialog::OnTimer(UINT_PTR id) {
  if (id != kShellDownloadTimer) return;
  // The timer stops before Tick because the question Tick may ask runs its own message loop; a
  // live timer would enter Tick again from there.
  KillTimer(kShellDownloadTimer);
  const int32_t r = transfer_.Tick(
      GetTickCount(),
      [](void* self) {
        // The answer is 1 to stop the download; the box's Cancel button gives 0 and the download
        // carries on.
        return Shell_DialogMessageBox(static_cast<CWnd*>(self), u"Cancel downloading?", kDownload,
                                      0x131) != IDCANCEL
                   ? 1
                   : 0;
      },
      this);
  // -2 means there is more to do. The texts are redrawn only when data has come in, then the timer
  // is set for the next step.
  if (r == -2) {
    if (transfer_.progressed()) Show();
    SetTimer(kShellDownloadTimer, 0);
    return;
  }
  Show();
  // A user who cancelled gets no error box, nor does an error without a text.
  if (r == 0 && !transfer_.cancelled()) {
    if (const char16_t* text = Shell_DownloadErrorText(transfer_.error()))
      Shell_DialogMessageBox(this, text, u"Download Error", MB_ICONHAND);
  }
  EndDialog(r == 1 ? IDOK : 0);
}

// ---- The start-application question ----

BEGIN_MESSAGE_MAP(CStartAppDialog, CBrowserFloatingDialog)
ON_BN_CLICKED(IDC_START_DONT_ASK, OnDontAsk)
END_MESSAGE_MAP()

CStartAppDialog::CStartAppDialog(const CString& message, const CString& application,
                                 const CString& file, CWnd* parent)
    : CBrowserFloatingDialog(IDD_START_APP, parent),
      message_(message),
      application_(application),
      file_(file) {}

BOOL CStartAppDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  // The caller's m_dontShow decides how the box starts out.
  CheckDlgButton(IDC_START_DONT_ASK, m_dontShow ? BST_CHECKED : BST_UNCHECKED);
  SetDlgItemText(IDC_START_MESSAGE, message_);
  SetDlgItemText(IDC_START_APPLICATION, application_);
  SetDlgItemText(IDC_START_FILE, file_);
  return TRUE;
}

// BS_AUTOCHECKBOX changes the box before the click is reported, so the state read here is the new
// one and m_dontShow is up to date when OK is tapped.
void CStartAppDialog::OnDontAsk() {
  m_dontShow = IsDlgButtonChecked(IDC_START_DONT_ASK) == BST_CHECKED;
}

void CStartAppDialog::OnOK() {
  EndDialog(IDOK);
}

// A tick is dropped on Cancel, so refusing one start does not also silence later questions.
void CStartAppDialog::OnCancel() {
  m_dontShow = 0;
  EndDialog(IDCANCEL);
}

// ---- Templates ----

namespace {

using namespace template_styles;

// The four numbers closing each row are left, top, width and height. The button row ends at 134 +
// 12 = 146 within the template's height of 150, so another row needs a taller template. Controls
// with empty text are filled in OnInitDialog, and the order of rows is the tab order.
const AfxDialogItem kSaveItems[] = {
    {WC_STATIC, u"Name:", kStatic, kVisible, 4, 5, 30, 9},
    {WC_EDIT, u"", IDC_ITEM_NAME, kEdit, 38, 3, 97, 12},
    {WC_STATIC, u"Type:", kStatic, kVisible, 4, 19, 30, 9},
    {WC_STATIC, u"", IDC_DL_TYPE, kVisible, 38, 19, 97, 9},
    {WC_STATIC, u"Size:", kStatic, kVisible, 4, 30, 30, 9},
    {WC_STATIC, u"", IDC_DL_SIZE, kVisible, 38, 30, 60, 9},
    {WC_STATIC, u"bytes", kStatic, kVisible, 100, 30, 30, 9},
    {WC_STATIC, u"Location:", kStatic, kVisible, 4, 43, 33, 9},
    {WC_COMBOBOX, u"", IDC_LOCATION, kDropList, 38, 41, 97, 12},
    {WC_TREEVIEW, u"", IDC_DL_TREE, kTree, 4, 57, 131, 72},
    {WC_BUTTON, u"New Folder", IDC_NEW_FOLDER, kButton, 4, 134, 44, 12},
    {WC_BUTTON, u"OK", IDOK, kDefault, 65, 134, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 107, 134, 28, 12},
};
// The button has its own id instead of IDCANCEL, so it reaches OnCancel only through the message
// map entry.
const AfxDialogItem kProgressItems[] = {
    {WC_STATIC, u"Downloading...", kStatic, kVisible, 4, 3, 126, 9},
    {WC_STATIC, u"", IDC_DL_PATH, kVisible, 4, 14, 126, 18},
    {WC_STATIC, u"", IDC_DL_RECEIVED, kVisible | SS_RIGHT, 4, 35, 55, 9},
    {WC_STATIC, u"/", kStatic, kVisible, 61, 35, 6, 9},
    {WC_STATIC, u"", IDC_DL_TOTAL, kVisible, 69, 35, 60, 9},
    {PROGRESS_CLASS, u"", IDC_DL_PROGRESS, kVisible | WS_BORDER, 4, 47, 126, 9},
    {WC_BUTTON, u"Cancel", IDC_DL_CANCEL, kDefault, 53, 61, 32, 12},
};
// The buttons end at 79 + 12 = 91 of a height of 92, so nothing fits below them.
const AfxDialogItem kStartAppItems[] = {
    {WC_STATIC, u"", IDC_START_MESSAGE, kVisible, 5, 0, 123, 16},
    {WC_BUTTON, u"", kStatic, kVisible | BS_GROUPBOX, 2, 12, 131, 54},
    {WC_STATIC, u"Application: ", kStatic, kVisible, 6, 18, 41, 8},
    {WC_EDIT, u"", IDC_START_APPLICATION, kTab | WS_BORDER | ES_READONLY, 6, 28, 123, 12},
    {WC_STATIC, u"File name: ", kStatic, kVisible, 6, 41, 39, 8},
    {WC_EDIT, u"", IDC_START_FILE, kTab | WS_BORDER | ES_MULTILINE | ES_READONLY, 6, 50, 123, 12},
    {WC_BUTTON, u"Do not show this dialog", IDC_START_DONT_ASK, kTab | BS_AUTOCHECKBOX, 6, 68, 94,
     10},
    {WC_BUTTON, u"OK", IDOK, kDefault, 35, 79, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 73, 79, 28, 12},
};

// Works on true arrays only; for a pointer the division would give a wrong count.
#define COUNT(items) int32_t(sizeof items / sizeof items[0])
const AfxDialogTemplate kTemplates[] = {
    {IDD_DOWNLOAD_SAVE, kDownload, WS_POPUP | WS_BORDER, 139, 150, kSaveItems, COUNT(kSaveItems)},
    {IDD_DOWNLOAD_PROGRESS, kDownload, WS_POPUP | WS_BORDER, 134, 78, kProgressItems,
     COUNT(kProgressItems)},
    {IDD_START_APP, u"Start Application", WS_POPUP | WS_BORDER, 135, 92, kStartAppItems,
     COUNT(kStartAppItems)},
};
#undef COUNT

}  // namespace

// The count follows from the table, so a template added there is included. The table is static and
// stays valid after the call; count must not be null.
const AfxDialogTemplate* Shell_DownloadTemplates(int32_t* count) {
  *count = int32_t(sizeof kTemplates / sizeof kTemplates[0]);
  return kTemplates;
}
