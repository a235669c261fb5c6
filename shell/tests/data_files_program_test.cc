// The data files in the whole program, on loopback servers: what one run
// keeps is there after a restart. A page sets a persistent cookie, a
// log-in against nginx's Basic authentication is remembered, the user adds
// a certificate and types a value; after the program ends the install
// folder holds the enciphered files beside the plain visited-link file,
// openssl enc turns the cookie and password files back into their texts,
// and the next run sends the cookie, offers the user name, lists the
// certificate and offers the value. The search descriptions fill the
// engine selector and the translation entries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/cert_list.h"
#include "crypto/cert_store.h"
#include "crypto/root_certs.h"
#include "device/files.h"
#include "engine/cert_lists.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "device/ui/driver.h"
#include "engine/viewport.h"
#include "port/ui/native_control.h"
#include "shell/dialogs/cert_dialogs.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "offline/savedforms/saved_forms.h"
#include "offline/webdata/webdata.h"
#include "shell/data_files.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/internet_search.h"
#include "shell/storage_cipher.h"
#include "shell/tests/program_fixture.h"
#include "shell/tests/suggestions.h"
#include "shell/web_data.h"

namespace {

std::u16string InstallPath(const std::u16string& name) {
  const CString folder = Shell_GetInstallDir();
  return std::u16string(static_cast<const char16_t*>(folder)) + name;
}

void MakeFolder(const std::u16string& folder) {
  for (size_t at = folder.find(u'\\', 1);; at = folder.find(u'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str());  // may be there already
    if (at == std::u16string::npos) break;
  }
}

void PutDeviceFile(const std::u16string& path, const std::string& bytes) {
  DevHandle file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  uint32_t done = 0;
  WriteFile(file, bytes.data(), uint32_t(bytes.size()), &done);
  CloseHandle(file);
}

std::string Site(const std::string& name) {
  return "<site name='" + name +
         "'><action url='http://127.0.0.1:9/find' method='GET'/><query name='q' "
         "charset='UTF-8'/></site>";
}

class DataFilesProgram : public shelltest::Program {
 protected:
  void TearDown() override {
    Shell_SetPromptDialogs(nullptr);
    Program::TearDown();
  }
  EngineView* View() const { return frame_->GetActiveView(); }
  std::string Shown() const {
    StrAtom url = View() && View()->root ? Frm_GetDocumentUrl(View()->root) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  bool Idle() const { return View()->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0; }
  bool Load(const std::string& url) {
    if (Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) != 1) return false;
    return RunUntil([&] { return Idle() && Shown() == url; });
  }
  std::string File(const char16_t* name) { return ReadDeviceFile(InstallPath(name).c_str()); }
  // The effective key and IV in hex, as openssl enc takes them.
  void KeepKey() {
    uint8_t *key = nullptr, *iv = nullptr;
    int32_t key_length = 0, iv_length = 0;
    ASSERT_EQ(Shell_BuildStorageKey(&key, &key_length, &iv, &iv_length), 1);
    auto hex = [](const uint8_t* p, int n) {
      std::string out;
      char two[3];
      for (int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
      }
      return out;
    };
    key_hex_ = hex(key, 24);
    iv_hex_ = hex(iv, 8);
    Shell_FreeStorageKey(key, iv);
  }
  // openssl enc's reading of an enciphered file with that key.
  std::string OpensslDecipher(const std::string& sealed) {
    const std::string in = files_.Write("sealed.bin", sealed);
    const std::string command = "openssl enc -d -des-ede3-cbc -nopad -K " + key_hex_ + " -iv " +
                                iv_hex_ + " -in " + in + " -out " + files_.folder() + "/plain.bin";
    if (std::system(command.c_str()) != 0) return "(openssl failed)";
    return files_.Read("plain.bin");
  }
  int32_t UserCertificates() {
    CertList* list = nullptr;
    if (Eng_GetCertList(GetEngine(), &list) != 0) return -1;
    int32_t n = 0;
    for (int32_t i = 0; i < X509_CertListCount(list); ++i) {
      CertListEntry e;
      X509_GetEntry(list, i, &e);
      if ((e.flags & CERT_ENTRY_STORE) && !(e.flags & CERT_ENTRY_DELETED) && e.first == 1) ++n;
    }
    Eng_SetCertList(GetEngine(), list);
    return n;
  }

  // The rows the certificate manager lists for the user's certificates:
  // each row's name and subject.
  std::vector<std::u16string> ManagerRows() {
    std::vector<std::u16string> rows;
    CertList* list = nullptr;
    if (Eng_GetCertList(GetEngine(), &list) != 0) return rows;
    {
      CCertManagerDialog manager(list, CERT_KIND_CLIENT, frame_);
      if (manager.Create(IDD_CERT_MANAGER, frame_)) {
        auto* shown = static_cast<CListCtrl*>(manager.GetDlgItem(IDC_CERT_INFO));
        for (int i = 0; shown && i < shown->GetItemCount(); ++i)
          rows.push_back(std::u16string(shown->GetItemText(i, 0).GetString()) + u" | " +
                         shown->GetItemText(i, 1).GetString());
        manager.DestroyWindow();
      }
      Drv_RunUntilIdle();
    }
    Eng_SetCertList(GetEngine(), list);
    return rows;
  }
  // The native window of the page's text control named `name`.
  HWND Field(const char* name) {
    FormStore* forms = Form_PageStore(&View()->root->page);
    if (!forms) return nullptr;
    for (CellRef f = Coll_TreeLinks(forms->tree, forms->root)->first_child; f;
         f = Coll_TreeLinks(forms->tree, f)->next)
      for (CellRef c = Form_NextControl(forms, 0, f); c; c = Form_NextControl(forms, c, f)) {
        const FormControlRecord* r = Form_Control(forms, c);
        if (r->name && Str_BufEqualsCStr(r->name, name) && r->native)
          return Port_NativeControlWindow(reinterpret_cast<void*>(r->native));
      }
    return nullptr;
  }
  // What the control's suggestion list offers after a tap into the field
  // and the typed text.
  std::vector<std::string> Offered(const char* name, const char16_t* typed) {
    RECT r = {};
    GetWindowRect(Field(name), &r);
    Drv_Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Drv_RunUntilIdle();
    Drv_Type(typed);
    Drv_RunUntilIdle();
    return shelltest::ShownSuggestions();
  }

  PythonFiles files_;
  std::string key_hex_, iv_hex_;
};

// The log-in dialog of the test: what it was offered, and its answer.
struct Login {
  int runs = 0;
  std::u16string offered_user;
};
Login* g_login = nullptr;

TEST_F(DataFilesProgram, WhatOneRunKeepsTheNextRunFinds) {
  // Search descriptions before the first start: one engine and two
  // translation sites (their entries sorted by name whatever the order).
  MakeFolder(InstallPath(kShellSearchFolder));
  PutDeviceFile(InstallPath(u"\\search\\PageTransZ.src"), Site("Zeta"));
  PutDeviceFile(InstallPath(u"\\search\\Find.src"), Site("Finder"));
  PutDeviceFile(InstallPath(u"\\search\\PageTransA.src"), Site("Alpha"));
  Start();
  EXPECT_EQ(frame_->m_searchEngineList.GetCount(), 1);
  CString item;
  frame_->m_searchEngineList.GetLBText(0, item);
  EXPECT_EQ(item, CString(u"Finder"));
  EXPECT_EQ(frame_->m_translateNames[0], CString(u"Alpha"));
  EXPECT_EQ(frame_->m_translateNames[1], CString(u"Zeta"));
  EXPECT_EQ(frame_->m_translateEngines[2], -1);
  EXPECT_NE(frame_->m_translateEngines[0], frame_->m_translateEngines[1]);

  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  ASSERT_EQ(std::system(("printf 'ann:%s\\n' \"$(openssl passwd -apr1 secret)\" > " +
                         files_.folder() + "/htpasswd")
                            .c_str()),
            0)
      << "openssl passwd failed";
  sslpeer::Server server;
  const std::string root = files_.folder();
  ASSERT_TRUE(httppeers::StartNginxServer(
      files_, &server, " log_format cookies \"$uri $http_cookie\";\n", "",
      " access_log " + root + "/access.log cookies;\n"
      " location = /set.html { add_header Set-Cookie \"id=42; expires=Fri, 01 Jan 2100 "
      "00:00:00 GMT; path=/\"; }\n"
      " location /private/ { auth_basic \"Staff\"; auth_basic_user_file " + root +
          "/htpasswd; }\n"))
      << "nginx did not start";
  mkdir((root + "/www/private").c_str(), 0755);
  files_.Write("www/set.html", "<html><body>set</body></html>\n");
  files_.Write("www/echo.html", "<html><body>echo</body></html>\n");
  files_.Write("www/form.html",
               "<html><body style='margin:0'><form action='echo.html'><p><input type='text' "
               "name='q'></p></form></body></html>\n");
  files_.Write("www/private/page.html", "<html><body>for staff</body></html>\n");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  Login login;
  g_login = &login;
  ShellPromptDialogs dialogs{};
  dialogs.http_auth = [](ShellAuthPrompt* p) {
    ++g_login->runs;
    g_login->offered_user = p->user;
    p->user = u"ann";
    p->password = u"secret";
    // The user name is kept, the password not: the next run asks again,
    // offering the name.
    p->remember_user = 1;
    p->remember_password = 0;
    return 1;
  };
  Shell_SetPromptDialogs(&dialogs);

  // The first run: a cookie, a log-in, a certificate, a typed value.
  ASSERT_TRUE(Load(base + "/set.html"));
  ASSERT_TRUE(Load(base + "/private/page.html"));
  EXPECT_EQ(login.runs, 1);
  {
    CertList* list = nullptr;
    ASSERT_EQ(Eng_GetCertList(GetEngine(), &list), 0);
    // The user's own certificate with its key, as the import dialog adds it.
    const sslpeer::Certs& certs = sslpeer::Certs::Get();
    ASSERT_TRUE(certs.ok) << certs.why;
    const AddCertRecord mine = {1,
                                STORE_TYPE_CLIENT,
                                STORE_USE_CLIENT | STORE_USE_KEY,
                                "My certificate",
                                certs.client.data(),
                                int32_t(certs.client.size()),
                                certs.client_key.data(),
                                int32_t(certs.client_key.size())};
    EXPECT_GE(X509_AddCertDer(list, &mine, 0), 0);
    Eng_SetCertList(GetEngine(), list);
  }
  const int32_t user_certificates = UserCertificates();
  EXPECT_GE(user_certificates, 1);
  const std::vector<std::u16string> listed = ManagerRows();
  ASSERT_EQ(int32_t(listed.size()), user_certificates);
  EXPECT_NE(listed.back().find(u"localhost"), std::u16string::npos);
  WebDataStore* store = Shell_GetWebDataStore();
  ASSERT_NE(store, nullptr);
  {
    WebDataKey key;
    Store_KeyInit(&key, 4);
    Store_KeyAdd(&key, intptr_t(Str_AtomFromCStr((base + "/form.html").c_str())), WDK_URL);
    Store_KeyAdd(&key, intptr_t(Str_AtomFromCStr("q")), WDK_CONTROL);
    Store_KeyAdd(&key, intptr_t(Str_BufFromCStr("typed value")), WDK_VALUE);
    ASSERT_EQ(Store_AddEntry(store, &key), 1);
    Store_KeyFree(&key);
  }
  const int32_t typed = store->count;
  KeepKey();

  // After the run (ended as a close ends it): the files, enciphered
  // beside the plain visited links.
  ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
  started_ = false;
  for (const char16_t* name :
       {kShellCookieFile, kShellPasswordFile, kShellWebDataFile, kShellCertFile, kShellVisitedFile}) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(name));
    EXPECT_FALSE(File(name).empty());
  }
  EXPECT_NE(File(kShellVisitedFile).find("set.html"), std::string::npos);  // plain
  EXPECT_EQ(File(kShellWebDataFile).find("typed value"), std::string::npos);
  const std::string cookies = OpensslDecipher(File(kShellCookieFile));
  EXPECT_EQ(cookies.substr(0, 9), "QZ3COOKIE");
  EXPECT_NE(cookies.find("127.0.0.1\t/\t9\t01 Jan 2100 00:00:00 GMT\tid\t42\n"), std::string::npos)
      << cookies;
  EXPECT_EQ(OpensslDecipher(File(kShellPasswordFile)).substr(0, 8), "QZ30PWDB");
  EXPECT_EQ(File(kShellCookieBackup), "");

  // The next run.
  app_.reset();
  Shell_PrepareProgram();
  app_ = std::make_unique<CBrowserApp>();
  Start();
  Shell_SetPromptDialogs(&dialogs);
  // Everything the web-data store kept (the typed value and the log-in's
  // user name) is back before this run keeps more.
  ASSERT_NE(Shell_GetWebDataStore(), nullptr);
  EXPECT_EQ(Shell_GetWebDataStore()->count, typed);
  ASSERT_TRUE(Load(base + "/echo.html"));
  EXPECT_NE(shelltest::FileLines(root + "/access.log").back().find("id=42"), std::string::npos);
  // (Another address than the first run's, which the cache would answer.)
  ASSERT_TRUE(Load(base + "/private/page.html?again"));
  EXPECT_EQ(login.runs, 2);  // confirmed again by the user
  EXPECT_EQ(login.offered_user, u"ann");
  EXPECT_EQ(UserCertificates(), user_certificates);
  // The certificate manager lists the certificate again.
  EXPECT_EQ(ManagerRows(), listed);
  // The form's field offers the typed value again.
  ASSERT_TRUE(Load(base + "/form.html"));
  ASSERT_TRUE(RunUntil([&] { return Field("q") != nullptr; }));
  EXPECT_EQ(Offered("q", u"t"), std::vector<std::string>{"typed value"});
  EXPECT_EQ(frame_->m_searchEngineList.GetCount(), 1);
  g_login = nullptr;
}

// A log-in kept whole (user name and password) is sent again without the
// dialog, in the same run and after a restart; the password file holds
// neither the password nor its Base64 form in the clear.
TEST_F(DataFilesProgram, ALoginKeptWholeIsAnsweredWithoutTheDialog) {
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  ASSERT_EQ(std::system(("printf 'ann:%s\\n' \"$(openssl passwd -apr1 secret)\" > " +
                         files_.folder() + "/htpasswd")
                            .c_str()),
            0)
      << "openssl passwd failed";
  Start();
  sslpeer::Server server;
  const std::string root = files_.folder();
  ASSERT_TRUE(httppeers::StartNginxServer(
      files_, &server, "", "",
      " location /private/ { auth_basic \"Staff\"; auth_basic_user_file " + root +
          "/htpasswd; }\n"))
      << "nginx did not start";
  mkdir((root + "/www/private").c_str(), 0755);
  files_.Write("www/private/page.html", "<html><body>for staff</body></html>\n");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  Login login;
  g_login = &login;
  ShellPromptDialogs dialogs{};
  dialogs.http_auth = [](ShellAuthPrompt* p) {
    ++g_login->runs;
    g_login->offered_user = p->user;
    p->user = u"ann";
    p->password = u"secret";
    p->remember_user = 1;
    p->remember_password = 1;
    return 1;
  };
  Shell_SetPromptDialogs(&dialogs);
  ASSERT_TRUE(Load(base + "/private/page.html"));
  EXPECT_EQ(login.runs, 1);
  ASSERT_TRUE(Load(base + "/private/page.html?same-run"));
  EXPECT_EQ(login.runs, 1) << "asked again in the same run";

  ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
  started_ = false;
  const std::string sealed = File(kShellPasswordFile);
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("secret"), std::string::npos);
  EXPECT_EQ(sealed.find("c2VjcmV0"), std::string::npos);
  // The log-in kept for the dialog's list is enciphered there too.
  const std::string web_data = File(kShellWebDataFile);
  EXPECT_FALSE(web_data.empty());
  EXPECT_EQ(web_data.find("secret"), std::string::npos);

  app_.reset();
  Shell_PrepareProgram();
  app_ = std::make_unique<CBrowserApp>();
  Start();
  Shell_SetPromptDialogs(&dialogs);
  ASSERT_TRUE(Load(base + "/private/page.html?next-run"));
  EXPECT_EQ(login.runs, 1) << "the kept log-in was not sent";
  const ShellAuthStore* names = Shell_GetAuthStore();
  ASSERT_NE(names, nullptr);
  std::vector<std::u16string> listed;
  names->list_names(names->context, Dev_Utf8ToUtf16(base + "/private/other.html"), u"Staff",
                    &listed);
  EXPECT_EQ(listed, std::vector<std::u16string>{u"ann"});
  g_login = nullptr;
}

// Cookies are written while the program runs, a few seconds after they
// change: the cookie file as a crash (kill -9) leaves it, taken before any
// clean end, already holds the cookies a page set, and the next run started
// from that file sends them.
TEST_F(DataFilesProgram, CookiesSetBeforeACrashAreSentAfterTheRestart) {
  shelltest::EngineOnTestClock clock;  // the spacing of the writes counts on the test clock
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  sslpeer::Server server;
  const std::string root = files_.folder();
  ASSERT_TRUE(httppeers::StartNginxServer(
      files_, &server, " log_format cookies \"$uri $http_cookie\";\n", "",
      " access_log " + root +
          "/access.log cookies;\n"
          " location = /set.html {\n"
          "  add_header Set-Cookie \"kept=1; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/\";\n"
          "  add_header Set-Cookie \"also=2; expires=Fri, 01 Jan 2100 00:00:00 GMT; path=/\";\n"
          " }\n"))
      << "nginx did not start";
  files_.Write("www/set.html", "<html><body>set</body></html>\n");
  files_.Write("www/echo.html", "<html><body>echo</body></html>\n");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  Start();
  EXPECT_EQ(File(kShellCookieFile), "") << "a fresh install folder";
  ASSERT_TRUE(Load(base + "/set.html"));
  const uint32_t set_at = Drv_Now();
  // Written within the spacing, without the program ending.
  ASSERT_TRUE(RunUntil([&] { return !File(kShellCookieFile).empty(); }));
  EXPECT_LE(int32_t(Drv_Now() - set_at), kShellCookieSaveSpacingMs + 100);
  const std::string at_crash = File(kShellCookieFile);
  // Nothing changed since: no second write within the spacing after it.
  const std::string written = at_crash;
  for (int i = 0; i < 100; ++i) Drv_Advance(50);
  EXPECT_EQ(File(kShellCookieFile), written);

  // The program ends; the install folder is put back as the crash left it.
  ASSERT_EQ(Shell_EndProgram(app_.get()), 0);
  started_ = false;
  PutDeviceFile(InstallPath(kShellCookieFile), at_crash);
  app_.reset();
  Shell_PrepareProgram();
  app_ = std::make_unique<CBrowserApp>();
  Start();
  ASSERT_TRUE(Load(base + "/echo.html"));
  const std::string sent = shelltest::FileLines(root + "/access.log").back();
  EXPECT_NE(sent.find("kept=1"), std::string::npos) << sent;
  EXPECT_NE(sent.find("also=2"), std::string::npos) << sent;
}

}  // namespace
