// HTTPS through the whole program: the built-in roots added at start-up, a
// test root added the same way, openssl s_server serving a page with a
// leaf that root signed (loaded with no question), a self-signed server
// (asked about, refused by default), and the certificate manager and
// viewer over the roots, compared with golden screens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/root_certs.h"
#include "crypto/tests/ssl_peer.h"
#include "crypto/x509.h"
#include "device/files.h"
#include "device/ui/screen.h"
#include "engine/cert_lists.h"
#include "engine/view_commands.h"
#include "engine/view_interface.h"
#include "engine/views.h"
#include "net/tests/python_files.h"
#include "port/tests/scoped_zone.h"
#include "shell/browser_window.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/dialogs/cert_texts.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "offline/archive/archive.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/local_content.h"
#include "shell/browser_operations.h"
#include "shell/error_texts.h"
#include "shell/main_frame.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "shell/url_policy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A root, a leaf for localhost that it signed and a self-signed leaf, all
// SHA-1 and RSA 1024 with fixed serials and validity, so that the screens
// showing them stay the same from run to run.
bool MintChain(const std::string& dir) {
  const std::string script = R"(
set -e
cd ")" + dir + R"("
mkdir -p db && : > db/index.txt && echo 01 > db/serial
cat > ca.cnf <<'END'
[ca]
default_ca = c
[c]
database = db/index.txt
new_certs_dir = db
serial = db/serial
default_md = sha1
policy = p
email_in_dn = no
unique_subject = no
[p]
commonName = supplied
organizationName = optional
END
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign\n' > ca.ext
printf 'subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n' > leaf.ext
openssl req -new -newkey rsa:1024 -nodes -keyout ca.key -subj '/O=Larkspan/CN=Larkspan Test Root' -out ca.csr
openssl ca -batch -notext -config ca.cnf -selfsign -keyfile ca.key -in ca.csr -startdate 20200101000000Z -enddate 20450101000000Z -extfile ca.ext -out ca.pem
openssl req -new -newkey rsa:1024 -nodes -keyout leaf.key -subj '/CN=localhost' -out leaf.csr
openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in leaf.csr -startdate 20200101000000Z -enddate 20450101000000Z -extfile leaf.ext -out leaf.pem
openssl req -x509 -sha1 -newkey rsa:1024 -nodes -keyout self.key -subj '/CN=localhost' -days 3650 -out self.pem
openssl x509 -in ca.pem -outform DER -out ca.der
printf 'extendedKeyUsage=clientAuth\nkeyUsage=digitalSignature\n' > client.ext
openssl req -new -newkey rsa:1024 -nodes -keyout client.key -subj '/CN=Larkspan Client' -out client.csr
openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in client.csr -startdate 20200101000000Z -enddate 20450101000000Z -extfile client.ext -out client.pem
openssl x509 -in client.pem -outform DER -out client.der
openssl rsa -in client.key -traditional -outform DER -out client.key.der
)";
  return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

class Https : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  std::string Shown() const {
    StrAtom url = View() && View()->root ? Frm_GetDocumentUrl(View()->root) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  // Serves the folder over TLS 1.0 with that certificate.
  ::testing::AssertionResult Serve(const std::string& cert, const std::string& key) {
    const std::string command = "cd '" + files_.folder() +
                                "' && exec openssl s_server -accept 127.0.0.1:{port} -tls1 "
                                "-cipher 'DEFAULT:@SECLEVEL=0' -cert '" + cert + "' -key '" + key +
                                "' -WWW -quiet";
    return server_.Start({"sh", "-c", command});
  }
  bool Load(const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    shelltest::RunUntil([&] { return Idle() && (Shown() == url || core_->m_errorShown); });
    shelltest::RunUntil([&] { return Idle(); });
    return Shown() == url;
  }
  // A self-signed server that only the browser's own listener asks about.
  ::testing::AssertionResult ServeSelfSigned() {
    Shell_SetConfirmAtProtocolChange(0);
    if (!files_.ok() || !MintChain(files_.folder()))
      return ::testing::AssertionFailure() << "openssl could not mint the chain";
    files_.Write("page.html", "<html><body><p>Self-signed.</p></body></html>\n");
    return Serve(files_.folder() + "/self.pem", files_.folder() + "/self.key");
  }
  std::string PageUrl() const {
    return "https://localhost:" + std::to_string(server_.port()) + "/page.html";
  }
  // Opens the page with `act` run once, inside the certificate question,
  // and runs until `done`; the question's record is left in Drv_Prompts().
  bool OpenWithActionAtQuestion(const std::function<void()>& act,
                                const std::function<bool()>& done) {
    bool asked = false;
    Drv_OnPrompt([&](const DrvPrompt& prompt) {
      if (prompt.caption != kShellCertCaption || asked) return;
      asked = true;
      act();
    });
    const bool opened = Shell_OpenUrl(CString(Dev_Utf8ToUtf16(PageUrl()).c_str())) == 1;
    const bool ended = opened && shelltest::RunUntil([&] { return asked && done(); });
    Drv_OnPrompt(nullptr);
    return ended;
  }
  // Ends the program here rather than in the fixture's tear-down.
  int EndProgramNow() {
    const int code = Shell_EndProgram(app_.get());
    started_ = false;
    core_ = nullptr;
    frame_ = nullptr;
    return code;
  }
  // Adds the test root to the engine's stores as the start-up adds its own.
  bool TrustRoot() {
    root_ = sslpeer::ReadFile(files_.folder() + "/ca.der");
    if (root_.empty()) return false;
    CertList* list = nullptr;
    if (Eng_GetCertList(GetEngine(), &list) != 0) return false;
    const AddCertRecord record = {1,       STORE_TYPE_ROOT, STORE_USE_WEB | STORE_USE_CLIENT,
                                  nullptr, root_.data(),    int32_t(root_.size()),
                                  nullptr, 0};
    const bool added = X509_AddCertDer(list, &record, 0) >= 0;
    Eng_SetCertList(GetEngine(), list);
    return added;
  }
  // Adds the test's client certificate with its key.
  bool AddClientCertificate() {
    client_ = sslpeer::ReadFile(files_.folder() + "/client.der");
    client_key_ = sslpeer::ReadFile(files_.folder() + "/client.key.der");
    if (client_.empty() || client_key_.empty()) return false;
    CertList* list = nullptr;
    if (Eng_GetCertList(GetEngine(), &list) != 0) return false;
    const AddCertRecord record = {1,
                                  STORE_TYPE_CLIENT,
                                  STORE_USE_CLIENT | STORE_USE_KEY,
                                  "me",
                                  client_.data(),
                                  int32_t(client_.size()),
                                  client_key_.data(),
                                  int32_t(client_key_.size())};
    const bool added = X509_AddCertDer(list, &record, 0) >= 0;
    Eng_SetCertList(GetEngine(), list);
    return added;
  }
  // Whether the Certificate command is offered for the page shown.
  bool CertificateCommandEnabled() {
    struct Update : CCmdUI {
      BOOL enabled = -1;
      void Enable(BOOL on) override {
        enabled = on;
        m_bEnableChanged = TRUE;
      }
    } certificate;
    certificate.m_nID = ID_CERTIFICATE;
    certificate.DoUpdate(frame_, FALSE);
    return certificate.enabled == TRUE;
  }
  ScopedZone zone_{"UTC0"};  // the screens show validity times
  Bytes root_, client_, client_key_;
};

TEST_F(Https, TrustedLeafLoadsAndTheManagerListsItsRoot) {
  Start();
  Listen();
  ASSERT_FALSE(!files_.ok() || !MintChain(files_.folder())) << "openssl could not mint the chain";
  files_.Write("page.html", "<html><body><p>Secured by the test root.</p></body></html>\n");
  ASSERT_TRUE(TrustRoot());
  ASSERT_TRUE(Serve(files_.folder() + "/leaf.pem", files_.folder() + "/leaf.key"));
  const size_t asked = Drv_Prompts().size();
  const std::string url = PageUrl();
  ASSERT_TRUE(Load(url));
  EXPECT_EQ(Drv_Prompts().size(), asked) << "a trusted chain asks nothing";
  // The page came with a certificate: the Certificate command is there.
  EXPECT_TRUE(CertificateCommandEnabled());

  // The manager of root certificates: the built-in ones and the test's.
  CertList* list = nullptr;
  ASSERT_EQ(Eng_GetCertList(GetEngine(), &list), 0);
  int32_t builtin = 0;
  for (const AddCertRecord* const* r = X509_RootTable; *r; ++r) ++builtin;
  {
    CCertManagerDialog manager(list, CERT_KIND_ROOT_CA, frame_);
    ASSERT_TRUE(manager.Create(IDD_CERT_MANAGER, frame_));
    auto* rows = static_cast<CListCtrl*>(manager.GetDlgItem(IDC_CERT_INFO));
    ASSERT_EQ(rows->GetItemCount(), builtin + 1);
    std::vector<std::u16string> names;
    for (int i = 0; i < rows->GetItemCount(); ++i)
      names.push_back(std::u16string(rows->GetItemText(i, 0).GetString()));
    EXPECT_EQ(names.back(), u"Larkspan Test Root");
    EXPECT_EQ(std::u16string(rows->GetItemText(builtin, 1).GetString()),
              u"CN = Larkspan Test Root, O = Larkspan");
    EXPECT_EQ(std::u16string(rows->GetItemText(builtin, 3).GetString()),
              u"Wed Jan 01 00:00:00 +0000 2020");
    // The test root selected, its trust shown.
    rows->SetItemState(builtin, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    rows->EnsureVisible(builtin, FALSE);
    manager.OnListClick(nullptr, nullptr);
    EXPECT_EQ(manager.IsDlgButtonChecked(IDC_CERT_USE_WEB), UINT(BST_CHECKED));
    EXPECT_EQ(manager.IsDlgButtonChecked(IDC_CERT_USE_CRL), UINT(BST_UNCHECKED));
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("cert_manager_roots_240x320");
    manager.DestroyWindow();
    Drv_RunUntilIdle();
  }
  // The viewer shows it.
  Certificate* cert = nullptr;
  ASSERT_EQ(X509_GetCert(list, X509_CertListCount(list) - 1, &cert), 0u);
  {
    CCertViewDialog viewer(cert, nullptr, frame_);
    ASSERT_TRUE(viewer.Create(IDD_CERT_VIEW, frame_));
    auto* info = static_cast<CListCtrl*>(viewer.GetDlgItem(IDC_CERT_INFO));
    EXPECT_EQ(std::u16string(info->GetItemText(2, 1).GetString()), u"01");
    EXPECT_EQ(std::u16string(info->GetItemText(8, 1).GetString()),
              u"Subject Type = CA, Path Length Constraint = Not Defined");
    Drv_RunUntilIdle();
    shelltest::ExpectScreenMatches("cert_viewer_test_root_240x320");
    viewer.DestroyWindow();
    Drv_RunUntilIdle();
  }
  X509_ReleaseCert(list, cert);
  Eng_SetCertList(GetEngine(), list);
}

// A secured page captured with its certificate chain into a page snapshot
// stream, read back and shown with its server gone, is still shown as
// secured: the kept chain becomes the shown page's peer chain and the
// Certificate command stays. A page memo (MHT, which has no place for a
// chain) shows the same page as not secured.
TEST_F(Https, AnArchivedSecuredPageStaysSecuredOffline) {
  Start();
  Listen();
  ASSERT_FALSE(!files_.ok() || !MintChain(files_.folder())) << "openssl could not mint the chain";
  files_.Write("page.html", "<html><body><p>Secured and saved.</p></body></html>\n");
  ASSERT_TRUE(TrustRoot());
  ASSERT_TRUE(Serve(files_.folder() + "/leaf.pem", files_.folder() + "/leaf.key"));
  const std::string url = PageUrl();
  ASSERT_TRUE(Load(url));
  ASSERT_EQ(Eng_IsViewSecure(View()), 1);
  ASSERT_TRUE(CertificateCommandEnabled());

  // The page as a snapshot stream, and as a page memo.
  std::string stream;
  {
    ArchiveContext captured;
    Arch_ResetArchiveContext(&captured);
    ASSERT_EQ(Arch_SaveFramePage(GetEngine(), View(), &captured, ARCH_CAPTURE_PAGE_MEMO), 0);
    ASSERT_EQ(captured.count, 1);
    EXPECT_GT(captured.resources[0].cert_length, 0) << "the chain was not kept";
    const int32_t size = Arch_WriteArchive(&captured, ARCH_FORMAT_SNAPSHOT, nullptr, 0);
    ASSERT_GT(size, 0);
    stream.resize(size_t(size));
    EXPECT_EQ(Arch_WriteArchive(&captured, ARCH_FORMAT_SNAPSHOT, stream.data(), size), size);
    Arch_FreeArchiveContext(&captured);
  }
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const CString memo = u"\\Storage Card\\secured.mht";
  ASSERT_EQ(Shell_SavePageMemo(memo), 1);
  server_.Stop();
  // A local page in between: nothing secured is shown.
  files_.Write("plain.html", "<html><body><p>Plain.</p></body></html>\n");
  ASSERT_TRUE(Load("file:///Storage%20Card/plain.html"));
  EXPECT_EQ(Eng_IsViewSecure(View()), 0);

  ArchiveContext read;
  Arch_ResetArchiveContext(&read);
  read.reading = 1;
  size_t offset = 0;
  int32_t result = 0;
  do {
    result = Arch_ReadArchive(&read, ARCH_FORMAT_SNAPSHOT, stream.data() + offset,
                              int32_t(stream.size() - offset));
    if (result > 0) offset += size_t(result);
  } while (result > 0);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(offset, stream.size());
  ASSERT_EQ(read.count, 1);
  ASSERT_EQ(Arch_ShowArchivedPage(GetEngine(), View(), &read), 1);
  Arch_FreeArchiveContext(&read);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == url && Idle(); }));
  EXPECT_EQ(Eng_IsViewSecure(View()), 1) << "the archived page is not shown as secured";
  EXPECT_TRUE(CertificateCommandEnabled());
  CertList* chain = Eng_GetFrameCertificate(GetEngine(), View()->root);
  ASSERT_NE(chain, nullptr);
  EXPECT_GE(X509_CertListCount(chain), 1);

  ASSERT_TRUE(Load("file:///Storage%20Card/plain.html"));
  ASSERT_EQ(Shell_OpenSavedPage(memo), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == url && Idle(); }));
  EXPECT_EQ(Eng_IsViewSecure(View()), 0);
  EXPECT_FALSE(CertificateCommandEnabled());
  Dev_SetStorageCardFolder("");
}

// The Certificate command shows the viewer over the certificate of a page
// loaded over HTTPS, and shows nothing for a plain page.
// Under the browser's own listener the window counts a page as secured
// when it came with its server's chain, not by its address: the page memo
// of a secured page, shown under the same https address, is not secured.
TEST_F(Https, TheWindowCountsAPageSecuredByItsChain) {
  Start();
  frame_->ShowLocationBar(FALSE);
  ASSERT_FALSE(!files_.ok() || !MintChain(files_.folder())) << "openssl could not mint the chain";
  files_.Write("page.html", "<html><body><p>Secured and saved.</p></body></html>\n");
  ASSERT_TRUE(TrustRoot());
  ASSERT_TRUE(Serve(files_.folder() + "/leaf.pem", files_.folder() + "/leaf.key"));
  const std::string url = PageUrl();
  auto secured = [&] {
    shelltest::RunUntil([&] { return core_->m_busy == 0 && Idle(); });
    CBrowserWindow* window = frame_->GetActiveBrowserWindow();
    return window != nullptr ? window->m_securePage : -1;
  };
  ASSERT_TRUE(Load(url));
  EXPECT_EQ(secured(), 1);
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const CString memo = u"\\Storage Card\\secured.mht";
  ASSERT_EQ(Shell_SavePageMemo(memo), 1);
  files_.Write("plain.html", "<html><body><p>Plain.</p></body></html>\n");
  ASSERT_TRUE(Load("file:///Storage%20Card/plain.html"));
  EXPECT_EQ(secured(), 0);
  ASSERT_EQ(Shell_OpenSavedPage(memo), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Shown() == url && Idle(); }));
  EXPECT_EQ(Eng_IsViewSecure(View()), 0);
  EXPECT_EQ(secured(), 0) << "the memo counts as secured";
  Dev_SetStorageCardFolder("");
}

TEST_F(Https, CertificateShowsTheViewerForASecuredPageOnly) {
  Start();
  Listen();
  ASSERT_FALSE(!files_.ok() || !MintChain(files_.folder())) << "openssl could not mint the chain";
  files_.Write("page.html", "<html><body><p>Secured.</p></body></html>\n");
  files_.Write("plain.html", "<html><body><p>Plain.</p></body></html>\n");
  ASSERT_TRUE(TrustRoot());
  ASSERT_TRUE(Serve(files_.folder() + "/leaf.pem", files_.folder() + "/leaf.key"));
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const struct {
    const char* what;
    std::string url;
    bool viewer;
  } kCases[] = {
      {"over HTTPS", PageUrl(), true},
      {"a plain page", "file:///Storage%20Card/plain.html", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(c.url));
    EXPECT_EQ(CertificateCommandEnabled(), c.viewer);
    // Runs inside the viewer while it is up, else once the command is done.
    std::u16string subject;
    bool viewer = false;
    Drv_Call([&] {
      auto* dialog =
          dynamic_cast<CCertViewDialog*>(CWnd::FromHandlePermanent(GetActiveWindow()));
      if (dialog == nullptr) return;
      viewer = true;
      if (auto* info = static_cast<CListCtrl*>(dialog->GetDlgItem(IDC_CERT_INFO)))
        subject = info->GetItemText(6, 1).GetString();  // "Issued to"
      dialog->EndDialog(IDOK);
    });
    frame_->SendMessage(WM_COMMAND, ID_CERTIFICATE, 0);
    Drv_RunUntilIdle();
    EXPECT_EQ(viewer, c.viewer);
    if (c.viewer) {
      EXPECT_NE(subject.find(u"localhost"), std::u16string::npos) << "the page's leaf";
    }
  }
  Dev_SetStorageCardFolder("");
}

TEST_F(Https, SelfSignedServerIsAskedAboutAndRefusedByDefault) {
  Start();
  ASSERT_TRUE(ServeSelfSigned());
  ASSERT_TRUE(TrustRoot());  // trusting another root changes nothing here
  const size_t asked = Drv_Prompts().size();
  const std::string url = PageUrl();
  EXPECT_FALSE(Load(url)) << "left to its default the question refuses";
  ASSERT_GT(Drv_Prompts().size(), asked);
  const DrvPrompt& question = Drv_Prompts()[asked];
  EXPECT_EQ(question.caption, kShellCertCaption);
  EXPECT_EQ(question.type, uint32_t(MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2));  // 0x134
  EXPECT_EQ(question.answer, IDNO);
  // It names the problem: nobody the browser trusts signed it.
  const std::u16string reason = Shell_ServerCertPromptText(0x1);
  const std::u16string line =
      reason.substr(reason.find(u'('), reason.find(u')') - reason.find(u'(') + 1);
  EXPECT_NE(question.text.find(line), std::u16string::npos) << Dev_Utf16ToUtf8(question.text);
  EXPECT_NE(Shown(), url);
}

// Every load stopped while the certificate question is open (as closing
// the window does): the connection that asked is gone when the answer
// comes; the answer goes nowhere and the program ends normally.
TEST_F(Https, AnAnswerAfterItsConnectionWasDroppedGoesNowhere) {
  Start();
  ASSERT_TRUE(ServeSelfSigned());
  EXPECT_TRUE(OpenWithActionAtQuestion([&] { core_->StopAllWindows(); }, [] { return true; }));
  Drv_RunUntilIdle();
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().answer, IDNO);
  EndProgramNow();
}

// The window closed while the certificate question is open (the user
// closes the host window): the question is answered No, the window closes
// once the work that asked has ended, and the program ends normally.
TEST_F(Https, ClosingTheWindowUnderTheQuestionEndsTheProgram) {
  Start();
  ASSERT_TRUE(ServeSelfSigned());
  const auto close = [] {
    Ui_PushInput(UiInput{UI_INPUT_QUIT, 0, 0, 0, Drv_Now()});
    Drv_RunUntilIdle();  // what the question's own loop runs meanwhile
  };
  EXPECT_TRUE(OpenWithActionAtQuestion(close, [&] { return app_->m_pMainWnd == nullptr; }));
  ASSERT_FALSE(Drv_Prompts().empty());
  EXPECT_EQ(Drv_Prompts().back().caption, kShellCertCaption);
  EXPECT_EQ(Drv_Prompts().back().answer, IDNO);
  EXPECT_EQ(EndProgramNow(), 0);
}

// What the choice dialog saw, and whether the test pressed its OK.
struct Choice {
  int runs = 0;
  int32_t candidates = -1;
  bool press_ok = false;
};
Choice* g_choice = nullptr;

TEST_F(Https, ClientCertificateOnlyWhenTheUserChoosesIt) {
  Start();
  ASSERT_FALSE(!files_.ok() || !MintChain(files_.folder())) << "openssl could not mint the chain";
  Shell_SetConfirmAtProtocolChange(0);
  files_.Write("page.html", "<html><body><p>Who are you?</p></body></html>\n");
  ASSERT_TRUE(TrustRoot());
  ASSERT_TRUE(AddClientCertificate());
  const std::string command = "cd '" + files_.folder() +
                              "' && exec openssl s_server -accept 127.0.0.1:{port} -tls1 "
                              "-cipher 'DEFAULT:@SECLEVEL=0' -cert leaf.pem -key leaf.key "
                              "-Verify 1 -CAfile ca.pem -WWW -quiet";
  ASSERT_TRUE(server_.Start({"sh", "-c", command}));
  // The real dialog, with Enter queued just before it runs when the test
  // says OK.
  Choice choice;
  g_choice = &choice;
  ShellPromptDialogs dialogs{};
  dialogs.choose_client_certificate = [](const void* request) {
    const auto* set = static_cast<const CertListSet*>(request);
    ++g_choice->runs;
    g_choice->candidates = X509_CertListSetCount(set);
    if (g_choice->press_ok) Drv_Key(VK_RETURN);
    return Shell_ChooseClientCertificateFromSet(set);
  };
  Shell_SetPromptDialogs(&dialogs);
  const std::string url = PageUrl();

  // Left alone the dialog refuses, even for a single candidate: nothing is sent.
  EXPECT_FALSE(Load(url));
  EXPECT_EQ(choice.runs, 1);
  EXPECT_EQ(choice.candidates, 1);
  // OK sends it and the page loads.
  core_->m_errorShown = 0;
  choice.press_ok = true;
  EXPECT_TRUE(Load(url));
  EXPECT_EQ(choice.runs, 2);
  Shell_SetPromptDialogs(nullptr);
  g_choice = nullptr;
}

}  // namespace
