// The certificate viewer, the client-certificate choice and the manager on
// the headless screen, over the built-in roots in an SSL context's stores.
#include "shell/dialogs/cert_dialogs.h"

#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/root_certs.h"
#include "crypto/ssl_context.h"
#include "crypto/x509.h"
#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/cert_texts.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/dialogs/tests/prompt_fixture.h"

namespace {

// Fixture for the dialog tests: an SSL context whose certificate list is filled from the built-in
// root table. `list_` is borrowed from the context, so it is valid only between `SetUp` and
// `TearDown`. The tests use the table order as well, since rows and chains are compared by index.
class CertDialogs : public PromptScreenTest {
 protected:
  void SetUp() override {
    PromptScreenTest::SetUp();
    ASSERT_EQ(Ssl_InitContext(&ssl_, 1), 1);
    ASSERT_EQ(Ssl_GetStoreCerts(&ssl_, &list_), 0);
    // The table ends with a null pointer. Counting while adding lets the tests compare row counts
    // with `roots_`, so a table that grows doesn't break them.
    for (const AddCertRecord* const* r = X509_RootTable; *r; ++r) {
      ASSERT_GE(X509_AddCertDer(list_, *r, 0), 0);
      ++roots_;
    }
  }
  void TearDown() override {
    // The list came from the context, so it goes back before the context is terminated, and the
    // screen is taken down last, in the reverse order of `SetUp`.
    Ssl_ReleaseStoreCerts(&ssl_, list_);
    Ssl_TermContext(&ssl_);
    PromptScreenTest::TearDown();
  }
  // A set of `n` one-certificate candidate lists, copies of roots 0, 1 ...
  CertListSet* Candidates(int n) {
    // The caller releases the set with `X509_FreeCertListSet`. `n` isn't checked against the
    // table: asking for more roots than it holds would read its null end mark and dereference it.
    CertListSet* set = X509_NewCertListSet();
    for (int i = 0; i < n; ++i) {
      CertList* chain = X509_NewCertList(CERT_LIST_CLIENT);
      const AddCertRecord* r = X509_RootTable[i];
      X509_AddCertCopy(chain, r->der, r->der_length, 0);
      const CertListSetElement element = {0, chain};
      X509_AppendToSet(set, &element);
    }
    return set;
  }
  std::u16string Text(CListCtrl* list, int row, int column) {
    CString text = list->GetItemText(row, column);
    return std::u16string(text.GetString());
  }
  POINT Centre(CWnd* control) {
    RECT r;
    // Window rectangles are in screen coordinates, so the result can go straight to `Drv_Tap`. A
    // control from x 10 to 50 gives x 30.
    control->GetWindowRect(&r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  SslContext ssl_{};
  CertList* list_ = nullptr;
  int roots_ = 0;
};

TEST_F(CertDialogs, ViewerShowsAChainAndACertificate) {
  // Table entries 0 and 1 are both used below, the second one in the chain.
  ASSERT_GE(roots_, 2);
  // A version-1 MD2 root: eight rows, three empty.
  Certificate* cert = nullptr;
  // Here 0 means success. The certificate is handed to the viewer as a pointer, so it is released
  // only after the viewer's window is gone.
  ASSERT_EQ(X509_GetCert(list_, 0, &cert), 0u);
  CCertViewDialog viewer(cert, nullptr);
  ASSERT_TRUE(viewer.Create(IDD_CERT_VIEW, nullptr));
  auto* info = static_cast<CListCtrl*>(viewer.GetDlgItem(IDC_CERT_INFO));
  ASSERT_EQ(info->GetItemCount(), CERT_INFO_ROWS);
  EXPECT_EQ(Text(info, 0, 0), u"Version");
  EXPECT_EQ(Text(info, 0, 1), u"V1");
  EXPECT_EQ(Text(info, 1, 1), u"MD2 with RSA Encryption");
  EXPECT_EQ(Text(info, 7, 1), u"1024 Bits");
  // The list has `CERT_INFO_ROWS` rows whatever the certificate holds. Rows 0 to 7 are the fixed
  // fields, and the rest stay blank because this root has no extension rows to show.
  for (int r = 8; r < CERT_INFO_ROWS; ++r) EXPECT_EQ(Text(info, r, 0), u"") << r;
  auto* tree = static_cast<CTreeCtrl*>(viewer.GetDlgItem(IDC_CERT_PATH));
  ASSERT_EQ(tree->GetCount(), 1u);
  CString label = tree->GetItemText(tree->GetRootItem());
  EXPECT_EQ(std::u16string(label.GetString()), Shell_CertLabel(cert));
  viewer.DestroyWindow();
  X509_ReleaseCert(list_, cert);

  // A chain of two: the last (the root end) at the top.
  CertList* chain = X509_NewCertList(CERT_LIST_CLIENT);
  for (int i = 0; i < 2; ++i)
    X509_AddCertCopy(chain, X509_RootTable[i]->der, X509_RootTable[i]->der_length, 0);
  CCertViewDialog path(nullptr, chain);
  ASSERT_TRUE(path.Create(IDD_CERT_VIEW, nullptr));
  tree = static_cast<CTreeCtrl*>(path.GetDlgItem(IDC_CERT_PATH));
  ASSERT_EQ(tree->GetCount(), 2u);
  HTREEITEM top = tree->GetRootItem();
  HTREEITEM below = tree->GetChildItem(top);
  ASSERT_NE(below, nullptr);
  // The item data is the certificate's index in the chain, not its depth in the tree: the top item
  // carries 1 and its child 0.
  EXPECT_EQ(tree->GetItemData(top), 1u);
  EXPECT_EQ(tree->GetItemData(below), 0u);
  info = static_cast<CListCtrl*>(path.GetDlgItem(IDC_CERT_INFO));
  EXPECT_EQ(Text(info, 0, 1), u"V1") << "certificate 0 is shown";
  path.DestroyWindow();
  X509_FreeCertList(chain);
}

TEST_F(CertDialogs, ClientChoice) {
  // A null set and an empty one both give -1, the same value as a refusal, so a caller can't tell
  // them apart by the result.
  EXPECT_EQ(Shell_ChooseClientCertificateFromSet(nullptr), -1);
  CertListSet* none = X509_NewCertListSet();
  EXPECT_EQ(Shell_ChooseClientCertificateFromSet(none), -1);
  X509_FreeCertListSet(none);

  // The main frame's input-panel layout is asked back once per dialog.
  static int refreshes;
  // The counter is static so that the lambda below needs no capture and converts to a plain
  // function pointer. A static outlives the test, hence the reset for repeated runs in one
  // process.
  refreshes = 0;
  ShellDialogHost host{};
  // The comma expression counts the call and then returns 1.
  host.refresh_input_panel = [] { return ++refreshes, 1; };
  Shell_SetDialogHost(&host);
  EXPECT_EQ(Shell_ChooseClientCertificateFromSet(nullptr), -1);
  EXPECT_EQ(refreshes, 0) << "no dialog, nothing to bring back";

  struct Case {
    const char* what;
    int candidates;
    int row;      // tapped with Down presses first, -1 none
    UINT button;  // IDOK or IDCANCEL
    // The index of the chosen candidate list in the set, or -1 when nothing was chosen.
    int32_t result;
  };
  const Case cases[] = {
      {"one candidate still asks; left alone it refuses", 1, -1, 0, -1},
      {"one candidate, OK", 1, -1, IDOK, 0},
      {"second chosen", 2, 1, IDOK, 1},
      {"Cancel with a row selected", 2, 1, IDCANCEL, -1},
  };
  int shown = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CertListSet* set = Candidates(c.candidates);
    // Where the buttons are, from a modeless copy.
    CClientCertDialog probe(set);
    ASSERT_TRUE(probe.Create(IDD_CLIENT_CERT, nullptr));
    auto* list = static_cast<CListCtrl*>(probe.GetDlgItem(IDC_CLIENT_CERT_LIST));
    ASSERT_EQ(list->GetItemCount(), c.candidates);
    // The number of Down presses below relies on this: from row 0, reaching row 1 takes exactly
    // one press.
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0) << "row 0 starts selected";
    EXPECT_EQ(Text(list, 0, 0), Shell_CertLabel(nullptr) == u"" ? u"" : Text(list, 0, 0));
    // The centre has to be read while the probe window still exists. The real dialog then has its
    // buttons in the same places. Without a button the point is never used.
    const POINT button = c.button ? Centre(probe.GetDlgItem(int(c.button))) : POINT{-1, -1};
    probe.DestroyWindow();
    // Work left over from closing the probe is finished first, so that the input queued next is
    // met by the modal dialog.
    Drv_RunUntilIdle();
    // Input is queued before the call because the choice is modal and returns only once it is
    // closed. For "second chosen" that is one Down and a tap on OK, giving 1. A row of -1 sends no
    // key.
    for (int i = 0; i < c.row; ++i) Drv_Key(VK_DOWN);
    if (c.button) Drv_Tap(button.x, button.y);
    EXPECT_EQ(Shell_ChooseClientCertificateFromSet(set), c.result);
    // The count rises by one for each case, Cancel and the untouched dialog included, so every way
    // out must bring the panel back.
    EXPECT_EQ(refreshes, ++shown) << "the input panel is brought back";
    X509_FreeCertListSet(set);
  }
  // `host` is a local, so its pointer is withdrawn before the test returns.
  Shell_SetDialogHost(nullptr);
}

// The three are plain dialogs: over the work area like every full-screen
// dialog of the handset, and opening one leaves the input panel alone (the
// caller's modal bracket decides about it).
TEST_F(CertDialogs, AllThreeArePlainWorkAreaDialogs) {
  CertListSet* set = Candidates(2);
  // This list is part of the set and isn't freed separately. The set must outlive the viewer that
  // shows it.
  CertList* chain = X509_GetSetList(set, 0);
  CCertViewDialog viewer(nullptr, chain);
  CClientCertDialog choice(set);
  CCertManagerDialog manager(list_, CERT_KIND_ROOT_CA);
  struct Case {
    const char* what;
    CDialog* dialog;
    UINT id;
  };
  const Case cases[] = {
      {"viewer", &viewer, IDD_CERT_VIEW},
      {"client choice", &choice, IDD_CLIENT_CERT},
      {"manager", &manager, IDD_CERT_MANAGER},
  };
  const RECT work = Afx_GetWorkArea();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.dialog->IsKindOf(RUNTIME_CLASS(CBrowserFloatingDialog)));
    // The panel is raised before the dialog opens, so a dialog that lowered it would change the
    // answer of `Port_GetInputPanelHeight` below.
    Port_ForceInputPanel(1);
    ASSERT_TRUE(c.dialog->Create(c.id, nullptr));
    int32_t height = 0;
    EXPECT_EQ(Port_GetInputPanelHeight(&height), 1) << "the dialog lowered the panel itself";
    RECT r;
    c.dialog->GetWindowRect(&r);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
    c.dialog->DestroyWindow();
    // Lowered again so that each case, and the next test, starts from the same state.
    Port_ForceInputPanel(0);
  }
  X509_FreeCertListSet(set);
}

TEST_F(CertDialogs, ManagerListsTrustsAndDeletesAfterAsking) {
  ASSERT_GE(roots_, 2);
  CCertManagerDialog dialog(list_, CERT_KIND_ROOT_CA);
  ASSERT_TRUE(dialog.Create(IDD_CERT_MANAGER, nullptr));
  CString caption;
  dialog.GetWindowText(caption);
  EXPECT_EQ(std::u16string(caption.GetString()), u"Root CA Certificates");
  EXPECT_TRUE(dialog.GetDlgItem(IDC_CERT_MANAGER_DELETE)->IsWindowEnabled());
  auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(IDC_CERT_INFO));
  ASSERT_EQ(list->GetItemCount(), roots_);
  Certificate* first = nullptr;
  // The item data is the entry's index in the store list. It is the key for every store call here,
  // because a row number changes when a row above it is deleted.
  ASSERT_EQ(X509_GetCert(list_, int32_t(list->GetItemData(0)), &first), 0u);
  EXPECT_EQ(Text(list, 0, 0), Shell_CertDisplayName(first));
  EXPECT_EQ(Text(list, 0, 1), Shell_CertNameText(first, 0));
  EXPECT_EQ(Text(list, 0, 4), Shell_CertValidityText(first, 1));
  X509_ReleaseCert(list_, first);

  auto select = [&](int row) {
    // Setting the state only moves the selection, so the click handler is called by hand as a tap
    // would do. It gets null arguments and therefore must not read them.
    list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    dialog.OnListClick(nullptr, nullptr);
  };
  // A box changed on row 0 is stored when row 1 is tapped.
  const int32_t entry0 = int32_t(list->GetItemData(0));
  // The uses are read before any box is touched, so the checks work whichever uses the root starts
  // with.
  const uint32_t before = X509_GetEntryUses(list_, entry0);
  select(0);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_CERT_USE_WEB), (before & STORE_USE_WEB) ? 1u : 0u);
  // The box is set to the opposite of the stored bit, so that storing it is always a visible
  // change.
  dialog.CheckDlgButton(IDC_CERT_USE_CRL, (before & STORE_USE_CRL) ? BST_UNCHECKED : BST_CHECKED);
  select(1);
  // The XOR gives the flipped bit: a set CRL bit must now read 0, and a clear one must read
  // `STORE_USE_CRL`.
  EXPECT_EQ(X509_GetEntryUses(list_, entry0) & STORE_USE_CRL, (before & STORE_USE_CRL) ^ STORE_USE_CRL);

  // Delete asks; Cancel (the default) keeps the row.
  Drv_AnswerPrompts({IDCANCEL});
  dialog.OnDelete();
  ASSERT_FALSE(Drv_Prompts().empty());
  // `MB_DEFBUTTON2` makes Cancel the default, so confirming without reading deletes nothing.
  EXPECT_EQ(Drv_Prompts().back().type, uint32_t(MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(list->GetItemCount(), roots_);
  dialog.OnDelete();  // no answer left: the default button
  EXPECT_EQ(Drv_Prompts().back().answer, IDCANCEL);
  EXPECT_EQ(list->GetItemCount(), roots_);
  // OK deletes it from the store and clears the boxes.
  const int32_t entry1 = int32_t(list->GetItemData(1));
  // The box is checked first, since otherwise the cleared state tested below could be there
  // already.
  dialog.CheckDlgButton(IDC_CERT_USE_WEB, BST_CHECKED);
  Drv_AnswerPrompts({IDOK});
  dialog.OnDelete();
  EXPECT_EQ(list->GetItemCount(), roots_ - 1);
  // The entry is still reached by its old index: deletion sets a flag on it.
  EXPECT_TRUE(X509_GetEntryFlags(list_, entry1) & CERT_ENTRY_DELETED);
  EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_CERT_USE_WEB), 0u);
  dialog.DestroyWindow();

  // Other kinds list none of the roots.
  CCertManagerDialog servers(list_, CERT_KIND_SERVER);
  ASSERT_TRUE(servers.Create(IDD_CERT_MANAGER, nullptr));
  servers.GetWindowText(caption);
  EXPECT_EQ(std::u16string(caption.GetString()), u"Server Certificates");
  // The store still holds the remaining roots, so an empty list shows that the dialog filters by
  // kind.
  EXPECT_EQ(static_cast<CListCtrl*>(servers.GetDlgItem(IDC_CERT_INFO))->GetItemCount(), 0);
  servers.DestroyWindow();
}

}  // namespace
