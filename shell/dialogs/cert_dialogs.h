// The certificate viewer, the client-certificate choice and the certificate
// manager, over the certificate lists of the cryptography library. Their
// texts come from cert_texts.h.
//
// Does not: import certificates, or keep a list of its own: the manager
// works on the caller's list, linked to the stores, so what it deletes or
// marks reaches the store at once.
//
// The choice is always the user's: a request with a single candidate still
// shows the dialog, so that no identity leaves without consent. The
// manager's Delete asks first (OK / Cancel, Cancel the default).
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "shell/dialogs/common/dialog_bases.h"

struct Certificate;
struct CertList;
struct CertListSet;

enum : uint32_t {
  IDD_CERT_VIEW = 163,
  IDD_CLIENT_CERT = 255,
  IDD_CERT_MANAGER = 256,
  IDC_CERT_PATH = 1720,
  IDC_CERT_INFO = 1723,  // the viewer's information list and the manager's list
  IDC_CLIENT_CERT_LIST = 1729,
  IDC_CLIENT_CERT_VIEW = 1726,
  IDC_CERT_MANAGER_VIEW = 1732,
  IDC_CERT_MANAGER_DELETE = 1735,
  IDC_CERT_USE_WEB = 1738,
  IDC_CERT_USE_CLIENT = 1741,
  IDC_CERT_USE_CRL = 1750,
};

// The kinds of certificates the manager lists (the store-entry types).
enum : int32_t {
  CERT_KIND_ROOT_CA = 0,
  CERT_KIND_CA = 1,
  CERT_KIND_SERVER = 2,
  CERT_KIND_CLIENT = 3,
};

// Shows one certificate field by field, or a chain (certificate 0 shown,
// the path from the root down).
// What puts the engine's event pump into its modal mode around a dialog
// (with the input panel hidden) and back; the browser core installs it.
struct ShellModalBracket {
  void (*begin)(int hide_input_panel);
  void (*end)();
};
void Shell_SetModalBracket(const ShellModalBracket* bracket);  // copied; null removes it

class CCertViewDialog : public CDialog {
 public:
  // One of `cert` and `list`; both stay the caller's.
  CCertViewDialog(Certificate* cert, CertList* list, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  // DoModal with the engine's event pump in its modal mode around it.
  intptr_t RunModal();

 private:
  Certificate* cert_;  // the certificate shown, or null
  CertList* list_;     // the chain shown, or null
  CTreeCtrl path_;     // the certificate path (1720)
  CListCtrl info_;     // field and value rows (1723)
};

// Answers the index of the chosen candidate; -1 when there is none or the
// user cancelled.
int32_t Shell_ChooseClientCertificateFromSet(const CertListSet* set);

class CClientCertDialog : public CDialog {
 public:
  CClientCertDialog(const CertListSet* set, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnView();
  int32_t Chosen() const { return chosen_; }

 private:
  int32_t SelectedCandidate();
  const CertListSet* set_;  // the candidates, the caller's
  int32_t chosen_ = -1;     // the candidate chosen at OK
  CListCtrl list_;          // one row per candidate (1729)
  DECLARE_MESSAGE_MAP()
};

// Lists the store entries of one kind; View, Delete and the trust boxes.
class CCertManagerDialog : public CDialog {
 public:
  CCertManagerDialog(CertList* list, int32_t kind, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnView();
  void OnDelete();
  void OnDestroy();

 private:
  int32_t SelectedEntry(int* row);
  void StoreBoxes();
  void ShowBoxes(int32_t entry);
  CertList* list_;        // the store-linked list, the caller's
  int32_t kind_;          // CERT_KIND_*
  int32_t current_ = -1;  // entry whose trust the boxes show, -1 none
  CListCtrl rows_;        // one row per entry of the kind (1723)
  DECLARE_MESSAGE_MAP()
};

// Runs the viewer for the certificate with no parent; 1 when it ended with
// OK, else 0.
int Shell_ShowCertificateDialog(Certificate* cert);
