// The browser's listener on the whole program, pages on loopback: the
// engine's questions reach the listener, the prompts are answered from the
// test driver's script, and the answers go back into the engine: failed
// loads, refused schemes, server certificates from openssl s_server,
// Basic credentials against nginx, and the proxy the connection set-up
// applies, shown by tinyproxy's log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "device/registry.h"
#include "engine/views.h"
#include "net/http_confirm.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/browser_listener.h"
#include "shell/browser_window.h"
#include "shell/connection.h"
#include "shell/dialogs/prompt_dialogs.h"
#include "shell/error_texts.h"
#include "shell/preferences.h"
#include "shell/tests/program_fixture.h"
#include "shell/url_policy.h"

namespace {

// Runs the whole program with scripted prompt answers. A test queues replies with
// Drv_AnswerPrompts(), starts a load with Open() or Load(), runs messages until Idle(), then takes
// the boxes that came up from Asked(). The flags m_errorShown and m_connectFailureShown on the
// core outlive a load, so a test that loads again after an error zeroes them with NewBusyPeriod()
// first.
class EndToEnd : public shelltest::Program {
 protected:
  // Runs even when an ASSERT ended the test early, so the prompt dialogs and network set-up a test
  // put in place are reset here and not at the end of the test. Both go back before the base class
  // takes the program down.
  void TearDown() override {
    Shell_SetPromptDialogs(nullptr);
    Shell_ResetNetConnection();
    Program::TearDown();
  }
  template <typename Done>
  bool RunUntil(Done done) {
    // The qualifier matters: this member hides the free function, so a plain RunUntil(done) would
    // call itself without end.
    return shelltest::RunUntil(done);
  }
  EngineView* View() const { return frame_->GetActiveView(); }
  // Gives the URL of the view's root document, or an empty string while there is no view, no root
  // or no document URL, so it can be polled at any moment of a load.
  std::string Shown() const {
    StrAtom url = View() && View()->root ? Frm_GetDocumentUrl(View()->root) : nullptr;
    return url ? Str_AtomText(url) : "";
  }
  // Both halves are needed: with no load pending, the engine may still have messages queued whose
  // handling changes the page or raises a box. Unlike Shown(), this needs an active view, as it
  // does not check for null.
  bool Idle() const { return View()->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0; }
  // An ASSERT in a helper leaves only the helper: if the shell does not take the URL, the failure
  // is recorded but the calling test goes on.
  void Open(const std::string& url) {
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())), 1);
  }
  // Opens the URL and runs until its page shows or its load ends.
  bool Load(const std::string& url) {
    Open(url);
    // The error flag ends the wait for a load that will never show its URL, and the second test of
    // Shown() turns that case into false. A flag left set by an earlier load would end the wait at
    // the first idle moment.
    return RunUntil([&] { return Idle() && (Shown() == url || core_->m_errorShown); }) &&
           Shown() == url;
  }
  // Returns the prompts added to the driver's log since the last call and moves seen_ to the log's
  // end: with 2 seen and 3 logged, it returns the third alone. Tests also call it and drop the
  // result, so that earlier prompts do not enter the next count.
  std::vector<DrvPrompt> Asked() {
    std::vector<DrvPrompt> shown(Drv_Prompts().begin() + long(seen_), Drv_Prompts().end());
    seen_ = Drv_Prompts().size();
    return shown;
  }
  // Waits for the next busy period's start, so that its flags are clear.
  void NewBusyPeriod() { core_->m_errorShown = core_->m_connectFailureShown = 0; }

  PythonFiles files_;
  size_t seen_ = 0;
};

TEST_F(EndToEnd, FailedLoadShowsItsTextOnce) {
  Start();
  const int port = sslpeer::FreePort();  // nothing listens there
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/page.html";
  // Drops whatever was asked during start-up, so that the count of one below is about this load
  // alone.
  Asked();
  EXPECT_FALSE(Load(url));
  ASSERT_TRUE(RunUntil([&] { return !Drv_Prompts().empty() && Idle(); }));
  const std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, kShellErrorCaption);
  // The compared part is 19 characters long: 17 of text, a space and the newline. The details
  // after it are searched separately, as they depend on the failure.
  EXPECT_EQ(asked[0].text.substr(0, 19), u"Cannot load page. \n");
  EXPECT_NE(asked[0].text.find(u"Type:TCP"), std::u16string::npos)
      << Dev_Utf16ToUtf8(asked[0].text);
  EXPECT_EQ(core_->m_errorShown, 1);
}

// A frame of a page whose source cannot be loaded reports its failure as
// the page itself would: the busy period's one error box, whichever frame
// failed first, and the page stays shown.
TEST_F(EndToEnd, FailedFramesOfAPageShowOneErrorBox) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  // Both frames point at one port where nobody listens, so both connections fail while the page
  // around them loads normally.
  const std::string closed = "http://127.0.0.1:" + std::to_string(sslpeer::FreePort());
  files_.Write("framed.html", "<html><body><p>Framed page</p><iframe src='" + closed +
                                  "/a.html'></iframe><iframe src='" + closed +
                                  "/b.html'></iframe></body></html>");
  sslpeer::Server server;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/framed.html";
  Asked();
  Open(url);
  // The page and the error are waited for together, since the outer document can be shown before
  // its frames have failed.
  ASSERT_TRUE(RunUntil([&] { return Idle() && Shown() == url && core_->m_errorShown; }));
  // Lets the other frame's failure run its course as well; a second box would then be in the log
  // before the prompts are counted.
  RunUntil([&] { return Idle(); });
  const std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, kShellErrorCaption);
  EXPECT_NE(asked[0].text.find(u"Type:TCP"), std::u16string::npos)
      << Dev_Utf16ToUtf8(asked[0].text);
  EXPECT_EQ(Shown(), url) << "the page stays shown";
}

TEST_F(EndToEnd, SchemesTheBrowserRefuses) {
  Start();
  Asked();
  const std::string before = Shown();
  // Shell_OpenUrl() still returns 1 for these, as Open() asserts, so the refusal can be seen only
  // in the shown document staying the same.
  for (const char* url : {"ftp://127.0.0.1/file", "data:text/html,<p>x</p>", "tel:+15550100"}) {
    Open(url);
    RunUntil([&] { return Idle(); });
    EXPECT_EQ(Shown(), before) << url;
  }
}

// Redirects through the whole program: a chain arrives at its page with
// the address bar showing it and no error; a loop (to itself, or between
// two addresses) ends in the error box that names it, once.
TEST_F(EndToEnd, RedirectChainsArriveAndLoopsShowTheirError) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  const std::string script = files_.Write("redirect_server.py", httppeers::kRedirectServer);
  const std::string log = files_.folder() + "/requests.log";
  sslpeer::Server server;
  ASSERT_TRUE(server.Start({"python3", script, "{port}", log})) << "python3 did not start";
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  Asked();
  for (const char* path : {"/hops/1", "/hops/3"}) {
    SCOPED_TRACE(path);
    NewBusyPeriod();
    Open(base + path);
    // Stops on the error box too, so a broken chain ends the wait; the check of Shown() after it
    // then tells which of the two happened.
    EXPECT_TRUE(RunUntil(
        [&] { return Idle() && (Shown() == base + "/page.html" || core_->m_errorShown); }));
    EXPECT_EQ(Shown(), base + "/page.html");
    EXPECT_TRUE(Asked().empty());
    CString bar;
    // The bar has to hold the address the chain ended at, not the /hops/ address that was opened.
    frame_->m_urlCombo.GetWindowText(bar);
    EXPECT_EQ(std::u16string(bar.GetString()), Dev_Utf8ToUtf16(base + "/page.html"));
  }
  const std::string arrived = Shown();
  for (const char* path : {"/self", "/a"}) {
    SCOPED_TRACE(path);
    NewBusyPeriod();
    Open(base + path);
    // The shown URL does not change when a loop is given up, so the error flag is the only sign to
    // wait for.
    ASSERT_TRUE(RunUntil([&] { return Idle() && core_->m_errorShown; }));
    RunUntil([&] { return Idle(); });
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, kShellErrorCaption);
    EXPECT_EQ(asked[0].text, Shell_LoadErrorText(HTTP_ERR_TOO_MANY_REDIRECTS));
    EXPECT_EQ(Shown(), arrived) << "the page shown before stays";
  }
}

// Certificates made for the test: self-signed, for the loopback address,
// another name, or expired.
bool MakeCertificates(const PythonFiles& files) {
  // One 1024-bit key signs three certificates whose issuer is their own subject. With day offsets
  // from now, "good" and "other" run from -1 to 30 and are valid already, while "expired" runs
  // from -60 to -30 and ended thirty days ago.
  const std::string script = R"(
import datetime, sys
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
folder = sys.argv[1]
with open(folder + '/key.pem', 'wb') as f:
    f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                              serialization.NoEncryption()))
now = datetime.datetime.now(datetime.timezone.utc)
for name, cn, start, end in [('good', '127.0.0.1', -1, 30), ('other', 'other.example', -1, 30),
                             ('expired', '127.0.0.1', -60, -30)]:
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
            .public_key(key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(now + datetime.timedelta(days=start))
            .not_valid_after(now + datetime.timedelta(days=end))
            .sign(key, hashes.SHA256()))
    with open(folder + '/' + name + '.pem', 'wb') as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
)";
  files.Write("make_certs.py", script);
  // A missing python3 or cryptography module gives a non-zero exit status, so the function returns
  // false and the calling test stops with its message.
  return std::system(
             ("python3 " + files.folder() + "/make_certs.py " + files.folder() + " >/dev/null 2>&1")
                 .c_str()) == 0;
}

TEST_F(EndToEnd, ServerCertificateQuestions) {
  Start();
  ASSERT_FALSE(!files_.ok() || !MakeCertificates(files_)) << "python3 cryptography is missing";
  Shell_SetConfirmAtProtocolChange(0);  // only the certificate is asked about
  // All the certificates are self-signed, so 0x1 stands in every row; the one for other.example
  // adds 0x2 and the expired one 0x4. A row loads only when the reply is Yes, whatever the
  // problems are.
  const struct {
    const char* cert;
    std::vector<uint32_t> problems;  // bits the question must name
    int32_t reply;                   // 0: nobody answers
    bool loads;
  } cases[] = {
      {"good", {0x1}, IDYES, true},
      {"good", {0x1}, 0, false},  // unanswered: the default No refuses
      {"other", {0x1, 0x2}, IDNO, false},
      {"expired", {0x1, 0x4}, IDYES, true},
  };
  for (const auto& c : cases) {
    sslpeer::Server server;
    // The higher security levels of OpenSSL turn down TLS 1.0, which -tls1 asks for, so the cipher
    // string lowers the level to 0. With -www the server answers requests with a status page,
    // which gives Load() something to show.
    ASSERT_TRUE(
        server.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1", "-cipher",
                      "DEFAULT:@SECLEVEL=0", "-cert", files_.folder() + "/" + c.cert + ".pem",
                      "-key", files_.folder() + "/key.pem", "-www", "-quiet"}));
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";
    NewBusyPeriod();
    Asked();
    if (c.reply) Drv_AnswerPrompts({c.reply});
    const bool loaded = Load(url);
    // Load() may return before the last messages are handled; running to idle brings any box still
    // to come into the log before Asked() reads it.
    RunUntil([&] { return Idle(); });
    EXPECT_EQ(loaded, c.loads) << c.cert;
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_GE(asked.size(), 1u) << c.cert;
    EXPECT_EQ(asked[0].caption, kShellCertCaption) << c.cert;
    EXPECT_EQ(asked[0].type, kShellCertPromptStyle);
    for (uint32_t bit : c.problems) {
      const std::u16string reason = Shell_ServerCertPromptText(bit);
      // Cuts the bracketed part, brackets included, out of the text for this one bit: with "(" at
      // 10 and ")" at 14 the length is 14 - 10 + 1 = 5. Only that part is looked for, because the
      // real question joins several reasons in one text.
      const std::u16string line =
          reason.substr(reason.find(u'('), reason.find(u')') - reason.find(u'(') + 1);
      EXPECT_NE(asked[0].text.find(line), std::u16string::npos)
          << c.cert << " names " << Dev_Utf16ToUtf8(line) << " in "
          << Dev_Utf16ToUtf8(asked[0].text);
    }
    if (!c.loads) {
      // Refused: the handshake fails and says so once.
      ASSERT_EQ(asked.size(), 2u) << c.cert;
      EXPECT_EQ(asked[1].caption, kShellErrorCaption);
      EXPECT_NE(asked[1].text.find(u"Type:SSL"), std::u16string::npos)
          << Dev_Utf16ToUtf8(asked[1].text);
    }
  }
}

TEST_F(EndToEnd, MovingBetweenSecuredAndPlainPagesAsks) {
  Start();
  ASSERT_FALSE(!files_.ok() || !MakeCertificates(files_)) << "python3 cryptography is missing";
  files_.Write("page.html", "<html><body>plain</body></html>\n");
  sslpeer::Server plain, secured;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &plain))
      << "python3 http.server did not start";
  ASSERT_TRUE(
      secured.Start({"openssl", "s_server", "-accept", "127.0.0.1:{port}", "-tls1", "-cipher",
                     "DEFAULT:@SECLEVEL=0", "-cert", files_.folder() + "/good.pem", "-key",
                     files_.folder() + "/key.pem", "-www", "-quiet"}));
  const std::string http = "http://127.0.0.1:" + std::to_string(plain.port()) + "/page.html";
  const std::string https = "https://127.0.0.1:" + std::to_string(secured.port()) + "/";
  Shell_SetConfirmAtProtocolChange(1);
  // The plain page has to be showing first, since the question depends on moving from a plain page
  // to a secured one.
  ASSERT_TRUE(Load(http));
  RunUntil([&] { return Idle(); });
  Asked();
  // No keeps the plain page.
  Drv_AnswerPrompts({IDNO});
  // Open() and not Load(): after a No neither the new URL nor an error box is expected, so Load()
  // would have nothing to end its wait.
  Open(https);
  RunUntil([&] { return Idle(); });
  EXPECT_EQ(Shown(), http);
  std::vector<DrvPrompt> asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kShellOpenSecuredText);
  EXPECT_EQ(asked[0].caption, kShellBrowserWarning);
  // Yes, then Yes to the certificate: the secured page shows.
  NewBusyPeriod();
  // Replies are used in the order queued: the first answers the question about entering a secured
  // page, the second the one about the self-signed certificate.
  Drv_AnswerPrompts({IDYES, IDYES});
  EXPECT_TRUE(Load(https));
  RunUntil([&] { return Idle(); });
  asked = Asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].caption, kShellCertCaption);
  EXPECT_EQ(frame_->GetActiveBrowserWindow()->m_securePage, 1);
  // Leaving it asks the other question.
  Drv_AnswerPrompts({IDNO});
  Open(http);
  RunUntil([&] { return Idle(); });
  // The No keeps the secured page, which the last step needs as its starting point for leaving
  // without a question.
  EXPECT_EQ(Shown(), https);
  asked = Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, kShellCloseSecuredText);
  // With the preference off nothing is asked.
  Shell_SetConfirmAtProtocolChange(0);
  EXPECT_TRUE(Load(http));
  RunUntil([&] { return Idle(); });
  EXPECT_TRUE(Asked().empty());
  EXPECT_EQ(frame_->GetActiveBrowserWindow()->m_securePage, 0);
}

// The authentication dialog of the test.
struct Login {
  // Counts the dialog's runs over both loads of the test; it is not reset between them.
  int runs = 0;
  // What the dialog returns: 1 for OK, 0 for Cancel.
  int ok = 1;
  std::u16string realm;
};
// The dialog callback captures nothing, so it reaches the test's local Login through this pointer.
// It must be set before a load can ask for credentials, and is cleared at the end because the
// Login lives only as long as the test body.
Login* g_login = nullptr;

TEST_F(EndToEnd, BasicCredentialsFromTheDialog) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  // "secret" in nginx's password file.
  ASSERT_EQ(std::system(("printf 'ann:%s\\n' \"$(openssl passwd -apr1 secret)\" > " +
                            files_.folder() + "/htpasswd")
                               .c_str()), 0)
      << "openssl passwd failed";
  sslpeer::Server server;
  ASSERT_TRUE(httppeers::StartNginxServer(
      files_, &server, "", "",
      " location /private/ { auth_basic \"Staff\"; auth_basic_user_file " + files_.folder() +
          "/htpasswd; }\n"))
      << "nginx did not start";
  // mkdir() makes only the last level, so the www folder must exist by now, and this folder must
  // exist before the page is written into it.
  mkdir((files_.folder() + "/www/private").c_str(), 0755);
  files_.Write("www/private/page.html", "<html><body>for staff</body></html>\n");
  Login login;
  g_login = &login;
  ShellPromptDialogs dialogs{};
  // Fills in the name and password even when the test plays Cancel, so the return value alone
  // tells the two cases apart. Both remember flags stay off.
  dialogs.http_auth = [](ShellAuthPrompt* p) {
    ++g_login->runs;
    g_login->realm = p->realm;
    p->user = u"ann";
    p->password = u"secret";
    p->remember_user = p->remember_password = 0;
    return g_login->ok;
  };
  Shell_SetPromptDialogs(&dialogs);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

  // Cancelled: the server's refusal is what shows.
  login.ok = 0;
  // The result is left unchecked, because the server's refusal can itself be shown under the
  // requested URL.
  Load(base + "/private/page.html");
  RunUntil([&] { return Idle(); });
  EXPECT_EQ(login.runs, 1);
  EXPECT_EQ(login.realm, u"Staff");

  // OK: the credentials reach the server, which takes them: nobody asks
  // again.
  login.ok = 1;
  NewBusyPeriod();
  EXPECT_TRUE(Load(base + "/private/page.html"));
  RunUntil([&] { return Idle(); });
  // One run for each load makes two; a third would mean that the server turned the credentials
  // down and the user was asked again.
  EXPECT_EQ(login.runs, 2);
  EXPECT_EQ(core_->m_errorShown, 0);
  g_login = nullptr;
}

TEST_F(EndToEnd, CookieQuestion) {
  Start();
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  sslpeer::Server server;
  // The header is set for the whole site, so both pages offer the same cookie.
  ASSERT_TRUE(httppeers::StartNginxServer(
      files_, &server, "", "", " location / { add_header Set-Cookie \"id=42; Path=/\"; }\n"))
      << "nginx did not start";
  files_.Write("www/page.html", "<html><body>with a cookie</body></html>\n");
  files_.Write("www/next.html", "<html><body>and again</body></html>\n");
  Shell_SetCookieMode(2);  // ask
  app_->m_prefs.ApplyToEngine();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  Asked();
  // The No comes first to show that it settles nothing for later: the next page offers the same
  // cookie and must ask again. The page itself loads with either answer.
  for (int32_t reply : {IDNO, IDYES}) {
    Drv_AnswerPrompts({reply});
    const std::string url = base + (reply == IDNO ? "/page.html" : "/next.html");
    EXPECT_TRUE(Load(url));
    RunUntil([&] { return Idle(); });
    const std::vector<DrvPrompt> asked = Asked();
    ASSERT_EQ(asked.size(), 1u) << url;
    EXPECT_EQ(asked[0].caption, kShellCookieCaption);
    EXPECT_EQ(asked[0].type, uint32_t(MB_YESNO));
    EXPECT_EQ(asked[0].text, Shell_CookiePromptText(Dev_Utf8ToUtf16(url), u"id=42; Path=/"));
  }
}

TEST_F(EndToEnd, AppliedProxyCarriesTheLoads) {
  Start();
  ASSERT_EQ(access("/usr/bin/tinyproxy", X_OK), 0) << "tinyproxy is missing";
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  files_.Write("page.html", "<html><body>through the proxy</body></html>\n");
  sslpeer::Server origin;
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &origin))
      << "python3 http.server did not start";
  const std::string log = files_.folder() + "/tinyproxy.log";
  // The port is not known yet, so the file is a template; the command below replaces @PORT@ by the
  // port chosen for the server and writes the result to tinyproxy.conf.
  files_.Write("tinyproxy.in", "Port @PORT@\nListen 127.0.0.1\nTimeout 30\nLogFile \"" + log +
                                   "\"\nLogLevel Info\nMaxClients 10\nAllow 127.0.0.1\n");
  sslpeer::Server proxy;
  // exec puts tinyproxy in the shell's place, and -d keeps it in the foreground, so the process
  // that was started is the proxy itself and not a shell around it.
  ASSERT_TRUE(
      proxy.Start({"sh", "-c",
                   "sed 's/@PORT@/{port}/' " + files_.folder() + "/tinyproxy.in > " +
                       files_.folder() + "/tinyproxy.conf && exec /usr/bin/tinyproxy -d -c " +
                       files_.folder() + "/tinyproxy.conf"}))
      << "tinyproxy did not start";

  // The desktop pass-through network names the proxy; the set-up applies it.
  const std::u16string root = Shell_ConnMgrRoot();
  DevKey key = 0;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      (root + u"\\Providers\\{EF097F4C-DC4B-4c98-8FF6-AEF805DC0E8E}\\desk").c_str(),
                      &key, nullptr),
      0u);
  // Writes to whichever key is open at the time of the call, as key is captured by reference. The
  // size is in bytes with the closing zero counted: "{desk}" has 6 characters, so (6 + 1) * 2 =
  // 14.
  auto text = [&](const char16_t* name, const std::u16string& value) {
    RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                   uint32_t((value.size() + 1) * 2));
  };
  const uint32_t one = 1;
  text(u"SrcId", u"{desk}");
  text(u"Proxy", u"127.0.0.1:" + Dev_Utf8ToUtf16(std::to_string(proxy.port())));
  RegSetValueExW(key, u"Type", REG_DWORD, reinterpret_cast<const uint8_t*>(&one), 4);
  RegSetValueExW(key, u"Enable", REG_DWORD, reinterpret_cast<const uint8_t*>(&one), 4);
  // The same variable receives the second key next, so this one has to be closed before its handle
  // is overwritten.
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            (root + u"\\Providers\\{f792e23c-dc19-4668-9be4-f8688b4c18d6}"
                                    u"\\CurrentDTPTNetwork")
                                .c_str(),
                            &key, nullptr),
            0u);
  // Must be the same text as SrcId above, as it is what the two keys have in common.
  text(u"DestId", u"{desk}");
  RegCloseKey(key);
  // Comes after both keys are written and before the load, so that the proxy is in force when the
  // page is requested.
  ASSERT_EQ(Shell_EnsureNetworkConnection(), 1);
  EXPECT_EQ(Shell_GetUseProxy(), 1);

  const std::string url = "http://127.0.0.1:" + std::to_string(origin.port()) + "/page.html";
  EXPECT_TRUE(Load(url));
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The origin is on loopback and could be reached directly, so a page that loads proves nothing
  // about the proxy; its path in tinyproxy's log does.
  EXPECT_NE(logged.find("/page.html"), std::string::npos) << logged;
}

}  // namespace
