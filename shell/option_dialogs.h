// Certificate import ("Import Certificate") with its password prompt
// ("Enter Password"), and the About box.
//
// Nothing is trusted unseen: a DER certificate is shown in the certificate
// viewer and added only after the user says yes (no is the default); a
// PKCS #7 or PKCS #12 file shows the certificates it holds when the
// importer has verified them, and goes on only after yes. What is added
// reaches the certificate stores at once, whatever becomes of the sheet.
//
// A private key file (DER RSAPrivateKey) named beside a DER certificate or
// a PKCS #12 file goes in with the certificate it belongs to; when it
// cannot (a bundle holds no client certificate, or the key belongs to none
// of them) the result says the key was not imported.
//
// Does not: read PEM text, or PKCS #12 files of PBES2 (AES) encryption
// (refused with code -10002).
#pragma once

#include <cstdint>
#include <vector>

#include "device/framework/afxwin.h"
#include "shell/option_sheet.h"

struct CertList;
struct EngineInstance;

enum : uint32_t {
  IDD_ABOUT = 100,
  IDD_CERT_IMPORT = 291,
  IDD_PASSWORD = 292,
  IDC_IMPORT_PATH = 1259,
  IDC_IMPORT_BROWSE = 1256,
  IDC_IMPORT_FORMAT = 1973,
  IDC_IMPORT_KEY_PATH = 1262,
  IDC_IMPORT_KEY_BROWSE = 1258,
  IDC_PASSWORD = 1263,
  IDC_ABOUT_TEXT = 1000,
  ID_APP_ABOUT = 57664,
};

// The data formats of the import dialog's list.
enum : int32_t { IMPORT_FORMAT_DER = 0, IMPORT_FORMAT_PKCS7 = 1, IMPORT_FORMAT_PKCS12 = 2 };

// The format the path's extension names (its first three characters,
// case ignored: der; p7c, p7s, cer; p12, pfx), or -1.
int32_t Shell_CertFormatOfPath(const CString& path);

class CCertImportDialog : public COptionSubDialog {
 public:
  // Imports into the caller's list (the Security page's).
  explicit CCertImportDialog(CertList* list, CWnd* parent = nullptr);
  // Imports the file into the engine's stores, opened for the dialog.
  explicit CCertImportDialog(const CString& path, CWnd* parent = nullptr);
  ~CCertImportDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnPathChanged();
  void OnBrowse();
  void OnBrowseKey();
  // The imports: one message box tells the outcome, 0 or more when
  // something was added; a no from the user ends one silently with 1.
  int32_t ImportDer(const uint8_t* bytes, int32_t length);
  int32_t ImportWithImporter(int32_t kind, CertList* list, const uint8_t* bytes, int32_t length);

  CString m_path;        // the certificate file
  int32_t m_format = -1;  // IMPORT_FORMAT_*, read at OK
  CString m_keyPath;     // the private key file, or empty
  CertList* m_list = nullptr;
  int m_ownsList = 0;  // the list is the dialog's (and the stores open for it)

 private:
  void Report(int32_t result, int key_named, int key_used);
  std::vector<uint8_t> key_;  // the key file's bytes, while importing
  EngineInstance* engine_ = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

class CPasswordDialog : public CBrowserFloatingDialog {
 public:
  explicit CPasswordDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  CString m_password;
};

class CAboutDialog : public CBrowserFloatingDialog {
 public:
  explicit CAboutDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnPaint();  // the product icon above the title
  DECLARE_MESSAGE_MAP()
};

// Hides the input panel and runs the About box; 1.
int Shell_ShowAboutDialog();
// "Import Certificate" on a file (a downloaded certificate): 1 when the
// dialog ran, 0 when the engine's stores could not be opened.
int Shell_ImportCertificateFile(const CString& path);
