// Certificate import with its password prompt, and the About box.
#include <string>

#include "base/mem.h"
#include "crypto/cert_import.h"
#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/rsa.h"
#include "crypto/x509.h"
#include "device/device.h"
#include "device/files.h"
#include "device/framework/controls.h"
#include "device/framework/imagelist.h"
#include "engine/cert_lists.h"
#include "port/ui/input_panel.h"
#include "shell/browser_app.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/engine_host.h"
#include "shell/option_controls.h"
#include "shell/option_dialogs.h"
#include "shell/preferences.h"

using namespace options;

namespace {

// Reads a certificate file and adds what it holds to a certificate list, which comes from the
// caller or is taken from the engine and given back by the destructor. OnOK branches on the chosen
// format: a DER certificate is parsed and filed here, while the bundle formats run an importer
// step by step, stopping for a password or a trust question. Both ways end in Report unless the
// user refuses, which gives 1 without a message. The bytes of a key file stay in key_ for that one
// run.
constexpr char16_t kCaption[] = u"Import Certificate";
// The Browse filters: certificate bundles first, any file (a DER or CER
// certificate) beside them.
constexpr char16_t kCertificateFilter[] =
    u"Certificate file (*.pfx,*p12)|*.pfx;*.p12|All Files (*.*)|*.*||";
constexpr char16_t kKeyFilter[] = u"All files (*.*)|*.*|";
constexpr char16_t kImported[] = u"Certificate has been imported successfully.\n";
constexpr char16_t kNotImported[] = u"Could not import certificate.\n\n";
constexpr char16_t kKeyNotImported[] = u"\nThe private key was not imported.";
constexpr char16_t kTrustQuestion[] =
    u"Add the certificates shown to the browser's certificates?";
// The positions must equal the IMPORT_FORMAT values: OnPathChanged selects an entry by format, and
// OnOK switches on the chosen position.
constexpr const char16_t* kFormats[] = {u"DER Format X.509 Cert", u"PKCS#7 Signed-Data",
                                        u"PKCS#12 PFX"};
// A file larger than this is no certificate file.
constexpr uint32_t kMaxFileBytes = 1u << 20;
constexpr uint32_t kDerUses = STORE_USE_WEB | STORE_USE_CLIENT | STORE_USE_CRL;

struct ExtensionFormat {
  const char16_t* extension;
  int32_t format;
};
constexpr ExtensionFormat kExtensions[] = {
    {u"der", IMPORT_FORMAT_DER},   {u"p7c", IMPORT_FORMAT_PKCS7},  {u"p7s", IMPORT_FORMAT_PKCS7},
    {u"cer", IMPORT_FORMAT_PKCS7}, {u"p12", IMPORT_FORMAT_PKCS12}, {u"pfx", IMPORT_FORMAT_PKCS12},
};

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The whole file, or false when it cannot be opened or read.
bool ReadWhole(const CString& path, std::vector<uint8_t>* out) {
  DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The upper half of the size must be zero. A file of 4 GiB and 10 bytes would otherwise show a
  // size of 10.
  uint32_t high = 0;
  const uint32_t size = GetFileSize(file, &high);
  // Checked before the buffer grows. GetFileSize answers 0xFFFFFFFF on failure, which is over the
  // limit and fails here too.
  bool ok = high == 0 && size <= kMaxFileBytes;
  if (ok) {
    out->resize(size);
    uint32_t done = 0;
    // An empty file is a success with an empty buffer; a short read is a failure, and the buffer
    // then keeps its new size.
    ok = size == 0 || (::ReadFile(file, out->data(), size, &done) && done == size);
  }
  CloseHandle(file);
  return ok;
}

// True when the DER RSAPrivateKey belongs to the certificate.
bool KeyFitsCertificate(const std::vector<uint8_t>& key, const uint8_t* der, int32_t length) {
  if (key.empty()) return false;
  CertList* list = X509_NewCertList(CERT_LIST_CLIENT);
  if (!list) return false;
  RsaKey rsa;
  Crypt_RsaKeyInit(&rsa, 0);
  // The certificate goes alone into a throw-away list, and the key fits if that list can be
  // ordered by it. A failed step skips the ones after it.
  const bool fits = X509_AddCertCopy(list, der, length, 0) >= 0 &&
                    Crypt_RsaKeyFromDer(&rsa, key.data(), uint32_t(key.size())) &&
                    X509_OrderChainByKey(list, &rsa);
  Crypt_RsaKeyTerm(&rsa);
  X509_FreeCertList(list);
  return fits;
}

// The user looks at the certificate (or the list) and answers; true for
// yes. No is the default.
bool UserTrusts(Certificate* cert, CertList* list, CWnd* parent) {
  CCertViewDialog viewer(cert, list, parent);
  viewer.RunModal();
  return Shell_FrameMessageBox(kTrustQuestion, kCaption,
                               MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

}  // namespace

// Gives the format for the path's extension, or -1 when it is missing or unknown. For id.P12 the
// last dot is at 2, the text after it becomes p12, and the answer is IMPORT_FORMAT_PKCS12.
int32_t Shell_CertFormatOfPath(const CString& path) {
  const std::u16string& text = path.Str();
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 >= text.size()) return -1;
  // No more than three characters are compared, so .cert is read as cer.
  std::u16string extension = text.substr(dot + 1, 3);
  for (char16_t& c : extension) c = Lower(c);
  for (const ExtensionFormat& e : kExtensions)
    if (extension == e.extension) return e.format;
  return -1;
}

// ---- Import Certificate ----

BEGIN_MESSAGE_MAP(CCertImportDialog, COptionSubDialog)
ON_EN_CHANGE(IDC_IMPORT_PATH, OnPathChanged)
ON_BN_CLICKED(IDC_IMPORT_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_IMPORT_KEY_BROWSE, OnBrowseKey)
END_MESSAGE_MAP()

CCertImportDialog::CCertImportDialog(CertList* list, CWnd* parent)
    : COptionSubDialog(IDD_CERT_IMPORT, parent), m_list(list) {
  PanelEdit(IDC_IMPORT_PATH);
  PanelEdit(IDC_IMPORT_KEY_PATH);
}

CCertImportDialog::CCertImportDialog(const CString& path, CWnd* parent)
    : COptionSubDialog(IDD_CERT_IMPORT, parent), m_path(path), engine_(Shell_GetEngine()) {
  PanelEdit(IDC_IMPORT_PATH);
  PanelEdit(IDC_IMPORT_KEY_PATH);
  CertList* list = nullptr;
  if (engine_ && Eng_GetCertList(engine_, &list) == 0) {
    m_list = list;
    m_ownsList = 1;
  }
}

CCertImportDialog::~CCertImportDialog() {
  // Hands the engine's list back whether or not anything was imported; a list that was not taken
  // from the engine is left alone.
  if (m_ownsList && m_list) Eng_SetCertList(engine_, m_list);
  m_list = nullptr;
}

BOOL CCertImportDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  for (const char16_t* format : kFormats) ListAdd(this, IDC_IMPORT_FORMAT, format);
  SetDlgItemText(IDC_IMPORT_PATH, m_path);
  if (!m_path.IsEmpty()) OnPathChanged();
  CreateMenuBar();
  return TRUE;
}

void CCertImportDialog::OnPathChanged() {
  const int32_t format = Shell_CertFormatOfPath(Text(this, IDC_IMPORT_PATH));
  // An unknown extension leaves the format as it is, so a choice made by hand survives.
  if (format >= 0) ListSelect(this, IDC_IMPORT_FORMAT, format);
}

void CCertImportDialog::OnBrowse() {
  CFileChooserDialog chooser(Text(this, IDC_IMPORT_PATH), kCertificateFilter, this);
  if (chooser.DoModal() != IDOK) return;
  SetDlgItemText(IDC_IMPORT_PATH, chooser.GetPathName());
  OnPathChanged();
}

void CCertImportDialog::OnBrowseKey() {
  CFileChooserDialog chooser(Text(this, IDC_IMPORT_KEY_PATH), kKeyFilter, this);
  if (chooser.DoModal() == IDOK) SetDlgItemText(IDC_IMPORT_KEY_PATH, chooser.GetPathName());
}

// Closes with IDOK on each path, including a file that cannot be opened, so the dialog's result
// does not tell whether anything was added.
void CCertImportDialog::OnOK() {
  m_path = Text(this, IDC_IMPORT_PATH);
  m_keyPath = Text(this, IDC_IMPORT_KEY_PATH);
  if (m_path.IsEmpty()) {
    Close(IDOK);
    return;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWhole(m_path, &bytes)) {
    Shell_FrameMessageBox(u"Cannot open file.", kCaption, MB_OK | MB_ICONSTOP);
    Close(IDOK);
    return;
  }
  key_.clear();
  // A key file that cannot be read counts as no key. The clear is needed because ReadWhole may
  // have resized key_ before failing.
  if (!m_keyPath.IsEmpty() && !ReadWhole(m_keyPath, &key_)) key_.clear();
  m_format = ListChoice(this, IDC_IMPORT_FORMAT);
  const int32_t length = int32_t(bytes.size());
  switch (m_format) {
    case IMPORT_FORMAT_DER:
      ImportDer(bytes.data(), length);
      break;
    case IMPORT_FORMAT_PKCS7:
      ImportWithImporter(IMPORT_PKCS7, m_list, bytes.data(), length);
      break;
    case IMPORT_FORMAT_PKCS12:
      ImportWithImporter(IMPORT_PKCS12, m_list, bytes.data(), length);
      break;
    // Without a choice the format matches no case, and the dialog closes with nothing imported.
    default:
      break;
  }
  key_.clear();
  Close(IDOK);
}

// key_named and key_used matter on success alone: a key given but not used adds a line saying so.
// A failure shows the number, such as "Code : -1".
void CCertImportDialog::Report(int32_t result, int key_named, int key_used) {
  if (result == IMPORT_OK) {
    CString text(kImported);
    if (key_named && !key_used) text += kKeyNotImported;
    Shell_FrameMessageBox(text, kCaption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  CString text(kNotImported);
  text += CString(Dev_Utf8ToUtf16("Code : " + std::to_string(result)));
  Shell_FrameMessageBox(text, kCaption, MB_OK | MB_ICONSTOP);
}

int32_t CCertImportDialog::ImportDer(const uint8_t* bytes, int32_t length) {
  // Stays -1 if the file is empty, cannot be decoded or there is no list to add to.
  int32_t result = -1;
  bool key_used = false;
  Certificate* cert = length > 0 ? X509_NewCert(0) : nullptr;
  if (cert && !(X509_ParseCert(cert, bytes, length) & X509_STATUS_UNDECODABLE) && m_list) {
    if (!UserTrusts(cert, nullptr, this)) {
      X509_FreeCert(cert);
      return 1;  // the user said no: nothing added, nothing to report
    }
    int32_t type;
    // A certificate whose entry is already of the server type keeps that type. Of the rest, one
    // whose issuer equals its subject is filed as a root, others as a CA.
    if (cert->entry && cert->entry->type == STORE_TYPE_SERVER) {
      type = STORE_TYPE_SERVER;
    } else {
      type = X509_NameEquals(&cert->issuer, cert->subject.name, cert->subject.length)
                 ? STORE_TYPE_ROOT
                 : STORE_TYPE_CA;
    }
    // The record borrows pointers into cert and later key_, so both have to last until
    // X509_AddCertDer returns; that is why cert is freed after it.
    AddCertRecord record = {1, type, kDerUses, nullptr, cert->der, cert->der_length, nullptr, 0};
    // A key that belongs to the certificate makes it the user's own.
    if (KeyFitsCertificate(key_, cert->der, cert->der_length)) {
      record.type = STORE_TYPE_CLIENT;
      record.use = STORE_USE_CLIENT | STORE_USE_KEY;
      record.key = key_.data();
      record.key_length = int32_t(key_.size());
      key_used = true;
    }
    result = X509_AddCertDer(m_list, &record, 1);
  }
  if (cert) X509_FreeCert(cert);
  Report(result >= 0 ? IMPORT_OK : result, !key_.empty(), key_used);
  return result;
}

int32_t CCertImportDialog::ImportWithImporter(int32_t kind, CertList* list, const uint8_t* bytes,
                                              int32_t length) {
  CertImporter* importer = X509_NewImporter(kind);
  if (!importer || !X509_ImporterBegin(importer, bytes, length)) {
    // The importer can exist and still refuse the bytes, and then it has to be ended and freed
    // here.
    if (importer) {
      X509_ImporterEnd(importer);
      Mem_Free(importer);
    }
    Report(-1, 0, 0);
    return -1;
  }
  X509_ImporterSetTarget(importer, list);
  // A named key is offered to a PKCS #12 import, which stores it with the
  // certificate it belongs to; a bundle has no place for a key.
  const bool offer_key = kind == IMPORT_PKCS12 && !key_.empty();
  if (offer_key) X509_ImporterSetKey(importer, key_.data(), int32_t(key_.size()));
  bool declined = false;
  int32_t result;
  // Runs the importer until it gives a final result. Password, verified and again lead to another
  // step; a success, an error or a cancelled prompt leaves the loop.
  for (;;) {
    result = X509_ImporterStep(importer);
    if (result == IMPORT_PASSWORD) {
      CPasswordDialog prompt(this);
      CBrowserCore* core = GetBrowserCore();
      if (core) core->BeginModal(1);
      const intptr_t answer = prompt.DoModal();
      if (core) core->EndModal();
      if (answer != IDOK) {
        // Null with -1 says that no password was given, which differs from an empty one with
        // length 0. The result stays IMPORT_PASSWORD, so the cancel is reported as a failure with
        // that code.
        X509_ImporterSetPassword(importer, nullptr, -1);
        break;
      }
      const std::string password = Dev_Utf16ToUtf8(prompt.m_password.Str());
      X509_ImporterSetPassword(importer, reinterpret_cast<const uint8_t*>(password.data()),
                               int32_t(password.size()));
      continue;
    }
    if (result == IMPORT_VERIFIED) {
      // A refusal is passed on as well and the stepping goes on, so the importer can finish;
      // declined then suppresses the report.
      const bool yes = UserTrusts(nullptr, importer->result, this);
      X509_ImporterConfirm(importer, yes ? 1 : 0);
      declined = !yes;
      continue;
    }
    if (result != IMPORT_AGAIN) break;
  }
  // The key went in only with a client certificate of the file.
  const bool key_used = offer_key && result == IMPORT_OK;
  X509_ImporterEnd(importer);
  Mem_Free(importer);
  if (declined) return 1;
  Report(result, !key_.empty(), key_used);
  return result;
}

// Returns 0 when no certificate list could be had and the dialog was not shown, otherwise 1,
// whatever the import did.
int Shell_ImportCertificateFile(const CString& path) {
  CCertImportDialog dialog(path, nullptr);
  if (!dialog.m_list) return 0;
  dialog.DoModal();
  return 1;
}

// ---- Enter Password ----

CPasswordDialog::CPasswordDialog(CWnd* parent) : CBrowserFloatingDialog(IDD_PASSWORD, parent) {}

BOOL CPasswordDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CPasswordDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The input panel follows the focus of the password box; the base class still gets the command
  // afterwards.
  if (LOWORD(wparam) == IDC_PASSWORD) {
    if (HIWORD(wparam) == EN_SETFOCUS) Shell_DialogShowInputPanel(this);
    if (HIWORD(wparam) == EN_KILLFOCUS) Shell_DialogHideInputPanel(this);
  }
  return CBrowserFloatingDialog::OnCommand(wparam, lparam);
}

void CPasswordDialog::OnOK() {
  m_password = Text(this, IDC_PASSWORD);
  CBrowserFloatingDialog::OnOK();
}

// ---- About ----

BEGIN_MESSAGE_MAP(CAboutDialog, CBrowserFloatingDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CAboutDialog::CAboutDialog(CWnd* parent) : CBrowserFloatingDialog(IDD_ABOUT, parent) {}

// BeginPaint and EndPaint frame the drawing even when nothing is drawn, because a window that is
// not validated keeps getting WM_PAINT.
void CAboutDialog::OnPaint() {
  PAINTSTRUCT paint = {};
  HDC dc = BeginPaint(m_hWnd, &paint);
  HICON icon = LoadIconW(nullptr, IDI_PRODUCT);
  SIZE size = {};
  RECT client = {}, title = {};
  HWND text = ::GetDlgItem(m_hWnd, IDC_ABOUT_TEXT);
  if (icon != nullptr && GetIconSize(icon, &size) && text != nullptr) {
    GetClientRect(&client);
    ::GetWindowRect(text, &title);
    POINT top = {title.left, title.top};
    ::ScreenToClient(m_hWnd, &top);
    // Centred, with a gap of 2 above the text. A client width of 240, a 32 by 32 icon and a text
    // top of 60 give x = 104 and y = 26.
    DrawIcon(dc, (client.right - size.cx) / 2, top.y - size.cy - 2, icon);
  }
  if (icon != nullptr) DestroyIcon(icon);
  EndPaint(m_hWnd, &paint);
}

BOOL CAboutDialog::OnInitDialog() {
  CBrowserFloatingDialog::OnInitDialog();
  SetWindowText(kShellProductTitle);
  return TRUE;
}

int Shell_ShowAboutDialog() {
  Port_ShowInputPanel(0);
  CAboutDialog about(nullptr);
  about.DoModal();
  return 1;
}
