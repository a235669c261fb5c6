/*
 * Shows certificates in three modal dialogs: a viewer for one certificate or a chain, a chooser
 * for a client certificate, and a manager that lists one type of entry and edits its permitted
 * uses. List rows carry the index of their entry or chain as item data, because skipped entries
 * make row numbers and indexes differ. Certificates fetched with X509_GetCert are released with
 * X509_ReleaseCert once their texts are made or the viewer has closed. Both other dialogs open the
 * viewer through RunModal, which puts the installed hooks around it.
 */
#include "shell/dialogs/cert_dialogs.h"

#include <string>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/x509.h"
#include "shell/dialogs/cert_texts.h"

namespace {

// The second button, Cancel, is the default, so a stray Enter does not delete.
constexpr uint32_t kConfirmStyle = MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;  // 0x121

// Every entry shown in a list of certificates, by column.
struct Column {
  const char16_t* heading;
  int width;  // pixels
};
// Headings are in the order of the texts built in OnInitDialog, whose count is passed to AddRow; a
// new column needs a change in all three places.
constexpr Column kChoiceColumns[] = {{u"Name", 220}, {u"Issued by", 400}, {u"Issued to", 400}};
constexpr Column kManagerColumns[] = {{u"Name", 220},
                                      {u"Issued by", 600},
                                      {u"Issued to", 600},
                                      {u"Valid from", 400},
                                      {u"Valid until", 400}};
// Indexed directly by the kind, so the order must follow the CERT_KIND values from root CA to
// client.
constexpr const char16_t* kManagerCaptions[] = {u"Root CA Certificates", u"CA Cert Certificates",
                                                u"Server Certificates", u"Client Certificates"};

// The trust boxes and the store-use bit each stands for.
struct UseBox {
  uint32_t id;
  uint32_t use;
};
// StoreBoxes and ShowBoxes both walk this table, so one more row here covers both directions.
constexpr UseBox kUseBoxes[] = {
    {IDC_CERT_USE_WEB, STORE_USE_WEB},
    {IDC_CERT_USE_CLIENT, STORE_USE_CLIENT},
    {IDC_CERT_USE_CRL, STORE_USE_CRL},
};

// The control as a typed object of the dialog; null when it is missing.
template <typename Control>
Control* Take(Control* control, CWnd* dialog, UINT id) {
  return control->SubclassDlgItem(id, dialog) ? control : nullptr;
}

template <size_t N>
void AddColumns(CListCtrl* list, const Column (&columns)[N]) {
  for (size_t i = 0; i < N; ++i)
    list->InsertColumn(int(i), columns[i].heading, LVCFMT_LEFT, columns[i].width);
}

// A row of texts; the item value is `value`.
void AddRow(CListCtrl* list, const std::u16string* texts, int count, DWORD_PTR value) {
  // The control answers with the row it really used, or a negative number on failure; the other
  // columns and the value must go to that row. texts[0] is always read, so count must be at least
  // 1.
  const int row = list->InsertItem(list->GetItemCount(), texts[0].c_str());
  if (row < 0) return;
  for (int c = 1; c < count; ++c) list->SetItemText(row, c, texts[c].c_str());
  list->SetItemData(row, value);
}

}  // namespace

// ---- The viewer ----

CCertViewDialog::CCertViewDialog(Certificate* cert, CertList* list, CWnd* parent)
    : CDialog(IDD_CERT_VIEW, parent), cert_(cert), list_(list) {}

BOOL CCertViewDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CTreeCtrl* tree = Take(&path_, this, IDC_CERT_PATH);
  CListCtrl* info = Take(&info_, this, IDC_CERT_INFO);
  if (tree == nullptr || info == nullptr) return TRUE;

  // The path: the root at the top, each certificate below its issuer.
  if (list_ != nullptr) {
    HTREEITEM parent = TVI_ROOT;
    // Index 0 is the certificate shown and the last index its root, so the walk runs backwards:
    // with three entries, 2 goes to the top, 1 below it and 0 below that. An entry that cannot be
    // fetched is skipped and the next hangs under the last one inserted.
    for (int32_t i = X509_CertListCount(list_) - 1; i >= 0; --i) {
      Certificate* c = nullptr;
      if (X509_GetCert(list_, i, &c) != 0 || c == nullptr) continue;
      HTREEITEM item = tree->InsertItem(Shell_CertDisplayName(c).c_str(), parent);
      X509_ReleaseCert(list_, c);
      if (item == nullptr) break;
      tree->SetItemData(item, DWORD_PTR(i));
      // Done after the child is inserted, because an item without children cannot be expanded.
      if (parent != TVI_ROOT) tree->Expand(parent, TVE_EXPAND);
      parent = item;
    }
  } else if (cert_ != nullptr) {
    tree->InsertItem(Shell_CertLabel(cert_).c_str());
  }

  info->InsertColumn(0, u"Field", LVCFMT_LEFT, 220);
  info->InsertColumn(1, u"Value", LVCFMT_LEFT, 2000);
  // A certificate given directly comes first; otherwise the first of the chain is fetched. Only
  // the fetched one is released, after the rows are filled, since cert_ belongs to the caller.
  // With neither, the rows are made for a null certificate.
  Certificate* shown = cert_;
  if (shown == nullptr && list_ != nullptr && X509_GetCert(list_, 0, &shown) != 0) shown = nullptr;
  CertInfoRow rows[CERT_INFO_ROWS];
  Shell_CertInfoRows(shown, rows);
  if (shown != nullptr && shown != cert_) X509_ReleaseCert(list_, shown);
  for (int32_t r = 0; r < CERT_INFO_ROWS; ++r) {
    info->InsertItem(r, rows[r].field.c_str());
    info->SetItemText(r, 1, rows[r].value.c_str());
  }
  return TRUE;
}

int Shell_ShowCertificateDialog(Certificate* cert) {
  CCertViewDialog dialog(cert, nullptr, nullptr);
  const bool ok = dialog.RunModal() == IDOK;
  Shell_RefreshInputPanel();
  return ok ? 1 : 0;
}

// ---- The client-certificate choice ----

BEGIN_MESSAGE_MAP(CClientCertDialog, CDialog)
ON_BN_CLICKED(IDC_CLIENT_CERT_VIEW, OnView)
END_MESSAGE_MAP()

CClientCertDialog::CClientCertDialog(const CertListSet* set, CWnd* parent)
    : CDialog(IDD_CLIENT_CERT, parent), set_(set) {}

BOOL CClientCertDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CListCtrl* list = Take(&list_, this, IDC_CLIENT_CERT_LIST);
  if (list == nullptr) return TRUE;
  AddColumns(list, kChoiceColumns);
  list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const int32_t count = X509_CertListSetCount(set_);
  for (int32_t i = 0; i < count; ++i) {
    // Each candidate is a chain, listed by its first certificate. If the middle one of three
    // cannot be fetched, rows 0 and 1 carry the values 0 and 2.
    CertList* chain = X509_GetSetList(set_, i);
    Certificate* c = nullptr;
    if (chain == nullptr || X509_GetCert(chain, 0, &c) != 0 || c == nullptr) continue;
    const std::u16string texts[] = {Shell_CertLabel(c), Shell_CertNameText(c, 0),
                                    Shell_CertNameText(c, 1)};
    X509_ReleaseCert(chain, c);
    AddRow(list, texts, 3, DWORD_PTR(i));
  }
  // The first row starts selected, so OK without a tap chooses it.
  if (list->GetItemCount() > 0)
    list->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  GotoDlgCtrl(list);
  return FALSE;  // the focus is in the list
}

// Answers the index in the set, not the row, and -1 when the list has no window or no selection.
int32_t CClientCertDialog::SelectedCandidate() {
  const int row = list_.m_hWnd != nullptr ? list_.GetNextItem(-1, LVNI_SELECTED) : -1;
  return row >= 0 ? int32_t(list_.GetItemData(row)) : -1;
}

namespace {
// Shared by all viewers; empty until set, and RunModal tests each hook separately.
ShellModalBracket g_modal_bracket{};
}  // namespace

void Shell_SetModalBracket(const ShellModalBracket* bracket) {
  // The hooks are copied, so the caller's struct need not live on; null removes them.
  g_modal_bracket = bracket ? *bracket : ShellModalBracket{};
}

intptr_t CCertViewDialog::RunModal() {
  if (g_modal_bracket.begin) g_modal_bracket.begin(1);
  const intptr_t result = DoModal();
  if (g_modal_bracket.end) g_modal_bracket.end();
  return result;
}

void CClientCertDialog::OnView() {
  const int32_t candidate = SelectedCandidate();
  CertList* chain = candidate >= 0 ? X509_GetSetList(set_, candidate) : nullptr;
  if (chain == nullptr) return;
  // Given the chain and no single certificate, the viewer shows the whole path.
  CCertViewDialog viewer(nullptr, chain, this);
  viewer.RunModal();
}

void CClientCertDialog::OnOK() {
  // Read while the list window still exists: it is gone when DoModal returns, and the caller then
  // asks only for the stored choice.
  chosen_ = SelectedCandidate();
  CDialog::OnOK();
}

int32_t Shell_ChooseClientCertificateFromSet(const CertListSet* set) {
  // An empty set answers -1 without a dialog, the same as a cancel or an OK with nothing selected.
  if (set == nullptr || X509_CertListSetCount(set) <= 0) return -1;
  CClientCertDialog dialog(set, nullptr);
  const bool ok = dialog.DoModal() == IDOK;
  // The caller lowered the input panel for the dialog; the main frame
  // takes its layout for the panel back.
  Shell_RefreshInputPanel();
  return ok ? dialog.Chosen() : -1;
}

// ---- The manager ----

BEGIN_MESSAGE_MAP(CCertManagerDialog, CDialog)
ON_NOTIFY(NM_CLICK, IDC_CERT_INFO, OnListClick)
ON_BN_CLICKED(IDC_CERT_MANAGER_VIEW, OnView)
ON_BN_CLICKED(IDC_CERT_MANAGER_DELETE, OnDelete)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CCertManagerDialog::CCertManagerDialog(CertList* list, int32_t kind, CWnd* parent)
    : CDialog(IDD_CERT_MANAGER, parent), list_(list), kind_(kind) {}

BOOL CCertManagerDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  // A kind outside the table gets no caption and the Delete button is not enabled here; the check
  // also guards the array index.
  if (kind_ >= CERT_KIND_ROOT_CA && kind_ <= CERT_KIND_CLIENT) {
    SetWindowText(kManagerCaptions[kind_]);
    if (CWnd* del = GetDlgItem(IDC_CERT_MANAGER_DELETE)) del->EnableWindow(TRUE);
  }
  CListCtrl* list = Take(&rows_, this, IDC_CERT_INFO);
  if (list == nullptr) return TRUE;
  AddColumns(list, kManagerColumns);
  list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  const int32_t count = X509_CertListCount(list_);
  for (int32_t i = 0; i < count; ++i) {
    // Entries of other types and those flagged deleted still take up indexes in the list, so the
    // entry index is kept with the row.
    if (int32_t(X509_GetEntryFlags(list_, i) & CERT_ENTRY_TYPE_MASK) != kind_) continue;
    if (X509_GetEntryFlags(list_, i) & CERT_ENTRY_DELETED) continue;
    Certificate* c = nullptr;
    if (X509_GetCert(list_, i, &c) != 0 || c == nullptr) continue;
    const std::u16string texts[] = {Shell_CertDisplayName(c), Shell_CertNameText(c, 0),
                                    Shell_CertNameText(c, 1), Shell_CertValidityText(c, 0),
                                    Shell_CertValidityText(c, 1)};
    X509_ReleaseCert(list_, c);
    AddRow(list, texts, 5, DWORD_PTR(i));
  }
  current_ = -1;
  SetForegroundWindow();
  return TRUE;
}

// Gives both numbers because deleting needs both: the entry index for the certificate list, the
// row for the control.
int32_t CCertManagerDialog::SelectedEntry(int* row) {
  const int r = rows_.m_hWnd != nullptr ? rows_.GetNextItem(-1, LVNI_SELECTED) : -1;
  if (row != nullptr) *row = r;
  return r >= 0 ? int32_t(rows_.GetItemData(r)) : -1;
}

// Writes to current_, the entry the boxes were last filled from, not to the selection, which may
// already have moved on.
void CCertManagerDialog::StoreBoxes() {
  if (current_ < 0) return;
  for (const UseBox& b : kUseBoxes)
    X509_SetEntryUses(list_, current_, b.use, IsDlgButtonChecked(int(b.id)) == BST_CHECKED);
}

void CCertManagerDialog::ShowBoxes(int32_t entry) {
  const uint32_t uses = entry >= 0 ? X509_GetEntryUses(list_, entry) : 0;
  for (const UseBox& b : kUseBoxes)
    CheckDlgButton(int(b.id), (uses & b.use) ? BST_CHECKED : BST_UNCHECKED);
}

void CCertManagerDialog::OnListClick(NMHDR*, LRESULT* result) {
  // The order matters: with entry 4 in the boxes and a tap on entry 7, the boxes are stored to 4
  // before current_ becomes 7 and they are refilled. Reversed, 7 would get the uses of 4.
  StoreBoxes();
  current_ = SelectedEntry(nullptr);
  ShowBoxes(current_);
  if (result != nullptr) *result = 0;
}

void CCertManagerDialog::OnView() {
  const int32_t entry = SelectedEntry(nullptr);
  Certificate* c = nullptr;
  if (entry < 0 || X509_GetCert(list_, entry, &c) != 0 || c == nullptr) return;
  CCertViewDialog viewer(c, nullptr, this);
  viewer.RunModal();
  // The viewer only borrows the certificate, so it is released after the viewer has closed.
  X509_ReleaseCert(list_, c);
}

void CCertManagerDialog::OnDelete() {
  int row = -1;
  const int32_t entry = SelectedEntry(&row);
  if (entry < 0) return;
  // A deleted root cannot be brought back from here: ask first.
  if (Shell_DialogMessageBox(this, u"Delete this certificate?", u"Certificate Manager",
                             kConfirmStyle) != IDOK)
    return;
  // 0 means nothing was deleted, and the row stays.
  if (X509_DeleteCertEntry(list_, entry) == 0) return;
  rows_.DeleteItem(row);
  // Without this, the next StoreBoxes would write the boxes into the deleted entry.
  current_ = -1;
  ShowBoxes(-1);
}

void CCertManagerDialog::OnDestroy() {
  // The boxes of the last entry are stored however the dialog closes, Cancel included. The child
  // controls still exist at WM_DESTROY, so their state can be read.
  StoreBoxes();
  current_ = -1;
  CDialog::OnDestroy();
}
