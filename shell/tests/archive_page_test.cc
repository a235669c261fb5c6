// Loading II end to end, the whole program on the headless screen against a
// loopback server of the test's own: a host name in another script typed
// into the location bar goes out in its ASCII form and is shown in Unicode
// again; page archives made by python3's email package, served as
// message/rfc822 and as multipart/related, show with their images from
// "cid:" and Content-Location parts, start showing before the archive has
// arrived, and come back with Back and Forward; a snapshot headless chromium
// makes of a served page opens offline as the page showed online. Screens
// are compared with golden PNGs of shell/tests/golden (archive_*_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/ui/driver.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/load_jobs.h"
#include "offline/archive/local_content.h"
#include "port/dns.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/page_collector.h"
#include "offline/archive/page_index.h"
#include "port/files.h"
#include "shell/offline_switch.h"
#include "shell/browser_operations.h"
#include "shell/engine_host.h"
#include "shell/tests/program_fixture.h"

namespace {

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges

// Serves the folder's files; "NAME.type" holds the Content-Type of NAME
// (else .mht is message/rfc822, .gif image/gif, the rest text/html), and
// "NAME.location" makes NAME a 302 redirect to the address it holds. A name
// with "slow" in it sends its first half, then waits for a file "go".
// Every request's Host header and path go to the log.
constexpr char kServer[] = R"(
import http.server, os, sys, time
folder, log_path, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(log_path, "a") as log:
            log.write(self.headers.get("Host", "") + " " + self.path + "\n")
        name = os.path.basename(self.path.split("?")[0]) or "index.html"
        path = os.path.join(folder, name)
        if os.path.exists(path + ".location"):
            self.send_response(302)
            self.send_header("Location", open(path + ".location").read().strip())
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        try:
            body = open(path, "rb").read()
            self.send_response(200)
        except OSError:
            body = b"<html><body>gone</body></html>"
            self.send_response(404)
        kind = "text/html"
        if os.path.exists(path + ".type"):
            kind = open(path + ".type").read().strip()
        elif name.endswith(".mht"):
            kind = "message/rfc822"
        elif name.endswith(".gif"):
            kind = "image/gif"
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "slow" in name:
            half = len(body) // 2
            self.wfile.write(body[:half])
            self.wfile.flush()
            while not os.path.exists(os.path.join(folder, "go")):
                time.sleep(0.02)
            self.wfile.write(body[half:])
        else:
            self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
)";

// Writes page.mht (the whole message), related.mht (its body, served as
// multipart/related with the message's parameters) and slow.mht (page.mht
// with a large last part): a root page without Content-Location, an image
// by "cid:" and one by its Content-Location.
constexpr char kMaker[] = R"(
import sys, os
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
folder, gif = sys.argv[1], open(sys.argv[2], 'rb').read()
def archive(padding):
    m = MIMEMultipart('related', type='text/html', start='<root@saved>', boundary='==saved==')
    h = MIMEText('<html><body><h3>Saved page</h3><p>From the archive:</p>'
                 '<p><img src="cid:map@saved" width=80 height=40> '
                 '<img src="http://saved.test/map2.gif" width=80 height=40></p>'
                 '<p>The end.</p></body></html>\n', 'html', 'utf-8')
    h['Content-ID'] = '<root@saved>'
    m.attach(h)
    i = MIMEImage(gif, 'gif'); i['Content-ID'] = '<map@saved>'; m.attach(i)
    j = MIMEImage(gif, 'gif'); j['Content-Location'] = 'http://saved.test/map2.gif'; m.attach(j)
    if padding:
        m.attach(MIMEText('x' * padding, 'plain'))
    return m.as_bytes()
whole = archive(0)
open(os.path.join(folder, 'page.mht'), 'wb').write(whole)
head, body = whole.split(b'\n\n', 1)
open(os.path.join(folder, 'related.mht'), 'wb').write(body)
open(os.path.join(folder, 'related.mht.type'), 'w').write(
    'multipart/related; boundary="==saved=="; type="text/html"; start="<root@saved>"')
open(os.path.join(folder, 'slow.mht'), 'wb').write(archive(400000))
open(os.path.join(folder, 'other.html'), 'w').write('<html><body>Another page</body></html>')
)";

int LoopbackLookup(const char* name, uint32_t* out) {
  if (std::strncmp(name, "xn--bcher-kva.test", 18) != 0 && std::strcmp(name, "127.0.0.1") != 0)
    return -1;
  *out = htonl(INADDR_LOOPBACK);
  return 0;
}

class LoadingPages : public shelltest::WithServer<shelltest::PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    shelltest::WithServer<shelltest::PageProgram>::SetUp();
  }
  void TearDown() override {
    if (previous_lookup_set_) Port_SetNameLookup(previous_lookup_);
    Dev_SetStorageCardFolder("");
    shelltest::WithServer<shelltest::PageProgram>::TearDown();
  }
  // Starts the program and the server over the made archives.
  void Serve() {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    const std::string gif = shelltest::PageBytes("map.gif");
    ASSERT_FALSE(gif.empty()) << "missing fixture image map.gif";
    const std::string gif_path = files_.Write("map.gif", gif);
    bool ok = false;
    const std::string out = files_.Run(kMaker, files_.folder() + " " + gif_path, &ok);
    ASSERT_TRUE(ok) << out;
    const std::string script = files_.Write("server.py", kServer);
    ASSERT_TRUE(server_.Start({"python3", script, files_.folder(), files_.folder() + "/requests.log",
                               "{port}"}));
  }
  bool Open(const std::string& url) {
    return Shell_OpenUrl(CString(Dev_Utf8ToUtf16(url).c_str())) == 1;
  }
  // The archive's page is shown with both images.
  bool Shown(const std::string& url) {
    return shelltest::RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown && std::string(Str_AtomText(shown)) == url && Html_FrameDocumentBuilt(Top()) &&
             (Top()->flags & FRAME_FINISHED) && Html_FrameImagesSettled(Top()) == 1 && Idle();
    });
  }
  // The program's loop over what is queued now.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
      if (!AfxGetApp()->PumpMessage()) break;
    }
  }
  void ExpectScreen(const std::string& golden) {
    RepaintAll();
    golden::ExpectScreenMatches("shell/tests/golden", "archive_" + golden + "_480x640",
                                kTextPixels);
  }
  // Serves the site the python3 script makes in the folder (given the
  // folder and the fixture image map.gif) and listens as the page tests do.
  ::testing::AssertionResult Site(const char* script) {
    bool ok = false;
    const std::string made =
        files_.Run(script, files_.folder() + " " + files_.folder() + "/map.gif", &ok);
    if (!ok) return ::testing::AssertionFailure() << made;
    Listen();
    core_->RelayoutViews(0);
    return ::testing::AssertionSuccess();
  }
  // Serves the site the script makes (kSite) and shows its page with its
  // frame.
  void ShowSite(const char* script) {
    ASSERT_NO_FATAL_FAILURE(Serve());
    ASSERT_TRUE(Site(script));
    ASSERT_TRUE(Open(Url("site.html")));
    ASSERT_TRUE(Shown(Url("site.html")));
    ASSERT_TRUE(SiteFrameDone());
    ExpectScreen("saved_site");
  }
  bool SiteFrameDone() {
    return shelltest::RunUntil([&] {
      FrameRecord* inner = Top()->first_child;
      return inner && (inner->flags & FRAME_FINISHED) && Idle();
    });
  }
  // The saved site shows as it did online, as "-m" opens the archive and
  // as a file the user opens.
  void ExpectSiteOffline(const CString& archive) {
    for (int (*open)(const CString&) : {Shell_OpenSavedPage, Shell_OpenFile}) {
      ASSERT_TRUE(Open("about:blank"));
      ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
      ASSERT_EQ(open(archive), 1);
      ASSERT_TRUE(Shown(Url("site.html")));
      ASSERT_TRUE(SiteFrameDone());
      ExpectScreen("saved_site");
    }
  }
  // The addresses of a capture's resources, in order.
  static std::vector<std::string> Urls(const ArchiveContext& context) {
    std::vector<std::string> urls;
    for (int32_t i = 0; i < context.count; ++i) {
      StrAtom url = context.resources[i].url;
      urls.emplace_back(Str_AtomText(url), size_t(Str_AtomLength(url)));
    }
    return urls;
  }
  PortNameLookup previous_lookup_ = nullptr;
  bool previous_lookup_set_ = false;
};

TEST_F(LoadingPages, ArchivesShowWithTheirImages) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  Listen();
  core_->RelayoutViews(0);
  for (const char* name : {"page.mht", "related.mht"}) {
    ASSERT_TRUE(Open(Url(name))) << name;
    ASSERT_TRUE(Shown(Url(name))) << name;
    ExpectScreen("page");
  }
  // Only the archives themselves were fetched: the images came from them.
  const std::string log = files_.Read("requests.log");
  EXPECT_EQ(log.find("map"), std::string::npos) << log;
}

TEST_F(LoadingPages, AnArchiveShowsBeforeItHasArrivedAndComesBack) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  Listen();
  core_->RelayoutViews(0);
  ASSERT_TRUE(Open(Url("slow.mht")));
  // The root part is in the first half: the page is built while the rest
  // of the archive is still on its way.
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url && std::string(Str_AtomText(url)) == Url("slow.mht") &&
           Html_FrameDocumentBuilt(Top()) == 1;
  }));
  LoadHandle shown = reinterpret_cast<LoadHandle>(Top()->document_load);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->group, nullptr);
  EXPECT_EQ(Load_PumpArchive(shown->group), ARCHIVE_WAITING);
  files_.Write("go", "");
  ASSERT_TRUE(Shown(Url("slow.mht")));
  ExpectScreen("page");
  // Another page, then Back and Forward.
  ASSERT_TRUE(Open(Url("other.html")));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url && std::string(Str_AtomText(url)) == Url("other.html") && Idle();
  }));
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(Shown(Url("slow.mht")));
  ExpectScreen("page");
  ASSERT_EQ(Eng_HistoryGo(View(), 1, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url && std::string(Str_AtomText(url)) == Url("other.html") && Idle();
  }));
}

// With "fUseIDN" on (its default) a typed host in another script is sent in
// its ASCII form, and the bar shows it in Unicode again.
TEST_F(LoadingPages, AnInternationalHostLoadsAndIsShownInUnicode) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  previous_lookup_ = Port_SetNameLookup(LoopbackLookup);
  previous_lookup_set_ = true;
  listener_.Attach(core_);
  core_->m_listener = &listener_;
  const std::string port = std::to_string(server_.port());
  const std::string typed = "http://b\xC3\xBC" "cher.test:" + port + "/other.html";
  const std::string sent = "http://xn--bcher-kva.test:" + port + "/other.html";
  // Typed into the bar and opened with Enter, through the program's loop.
  frame_->m_urlCombo.SetWindowText(u"");
  frame_->m_urlCombo.SetFocus();
  Drv_Type(Dev_Utf8ToUtf16(typed).c_str());
  Pump();
  Drv_Key(VK_RETURN);
  Pump();
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url && std::string(Str_AtomText(url)) == sent && Idle();
  }));
  Pump();
  const std::string log = files_.Read("requests.log");
  EXPECT_NE(log.find("xn--bcher-kva.test:" + port + " /other.html"), std::string::npos) << log;
  CString text;
  frame_->m_urlCombo.GetWindowText(text);
  EXPECT_EQ(text.Str(), Dev_Utf8ToUtf16(typed));
}

// A page with images, a style sheet and an inline frame, saved as a page
// memo: python3's email package finds the same bodies the server sent, and
// with the server gone "-m"'s open shows the page from the memo alone.
constexpr char kSite[] = R"(
import sys, os, shutil
folder, gif = sys.argv[1], sys.argv[2]
shutil.copy(gif, os.path.join(folder, 'pic.gif'))
open(os.path.join(folder, 'look.css'), 'w').write('h3 { color: #008000; border-bottom: 4px solid #800000 }\n')
open(os.path.join(folder, 'look.css.type'), 'w').write('text/css')
open(os.path.join(folder, 'inner.html'), 'w').write('<html><body><p>Inner frame</p></body></html>')
open(os.path.join(folder, 'site.html'), 'w').write(
    '<html><head><link rel=stylesheet href="look.css"></head><body><h3>Saved site</h3>'
    '<p><img src="pic.gif" width=80 height=40> <img src="pic.gif" width=40 height=20></p>'
    '<iframe src="inner.html" width=300 height=80></iframe><p>The end.</p></body></html>')
)";

constexpr char kCheck[] = R"(
import email, sys, os
folder, memo = sys.argv[1], sys.argv[2]
m = email.message_from_binary_file(open(memo, 'rb'))
for p in m.walk():
    if p.is_multipart(): continue
    name = os.path.basename(p['Content-Location'])
    sent = open(os.path.join(folder, name), 'rb').read()
    print(name, p.get_payload(decode=True) == sent)
)";

TEST_F(LoadingPages, ASavedPageOpensOfflineAsItShowedOnline) {
  ASSERT_NO_FATAL_FAILURE(ShowSite(kSite));
  bool ok = false;
  // The scratch folder is the handset's storage card.
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const CString memo = u"\\Storage Card\\a.mht";
  EXPECT_EQ(Shell_SavePageMemo(memo), 1);
  const std::string parts = files_.Run(kCheck, files_.folder() + " " + files_.folder() + "/a.mht", &ok);
  ASSERT_TRUE(ok) << parts;
  EXPECT_EQ(parts, "site.html True\ninner.html True\nlook.css True\npic.gif True\n");
  // Offline: only the memo holds the page.
  server_.Stop();
  ExpectSiteOffline(memo);
}

// A memo that cannot be written is told and answers 1 like a saved one
// (only a declined overwrite answers 0), and leaves no file behind.
TEST_F(LoadingPages, AMemoThatCannotBeWrittenIsToldAndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(ShowSite(kSite));
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const CString memo = u"\\Storage Card\\no such folder\\a.mht";
  EXPECT_EQ(Shell_SavePageMemo(memo), 1);
  EXPECT_EQ(GetFileAttributesW(memo), INVALID_FILE_ATTRIBUTES);
}

// Writes the whole of what the pump produces into a device file (engine
// path). 1 when every byte went.
template <typename Pump>
int WriteEngineFile(const char* path, Pump pump) {
  PortFile file = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_REPLACE);
  if (file == PORT_INVALID_FILE) return 0;
  char buffer[4096];
  int ok = 1;
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const int32_t n = pump(buffer, int32_t(sizeof buffer));
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (Port_FileWrite(file, buffer, n) != n) ok = 0;
  }
  Port_FileClose(file);
  return ok;
}

std::string ReadEngineFile(const char* path) {
  std::string out;
  PortFile file = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_OPEN);
  if (file == PORT_INVALID_FILE) return out;
  char buffer[4096];
  int32_t n;
  while ((n = Port_FileRead(file, buffer, int32_t(sizeof buffer))) > 0) out.append(buffer, size_t(n));
  Port_FileClose(file);
  return out;
}

// A page saved into the page store as a run saves it (capture, MHT writer
// reporting to the collector) and indexed in "qz3psc.dat": with the server
// stopped and the index read into an emptied collector, offline browsing
// (collector mode 2) shows the page, its frame, sheet and images from the
// store as they showed online. Each address was fetched once.
TEST_F(LoadingPages, AStoredPageIsShownOfflineFromTheIndexedPageStore) {
  ASSERT_NO_FATAL_FAILURE(ShowSite(kSite));
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const char kStore[] = "/Storage Card/store";
  const char kPage[] = "/Storage Card/store/http/site.mht";
  ASSERT_EQ(Port_MakeFolder(kStore), 0);
  ASSERT_EQ(Port_MakeFolder("/Storage Card/store/http"), 0);
  PageCollector* collector = Arch_EngineCollector(GetEngine());
  ASSERT_NE(collector, nullptr);
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  ASSERT_EQ(Arch_SaveFramePage(GetEngine(), View(), &context, ARCH_CAPTURE_PAGE_MEMO), 0);
  ASSERT_EQ(Arch_BeginStoreSave(GetEngine(), &context, kPage, int32_t(sizeof kPage - 1)), 1);
  ASSERT_EQ(WriteEngineFile(kPage, [&](char* b, int32_t n) {
              return Arch_WriteArchive(&context, ARCH_FORMAT_MHT, b, n);
            }), 1);
  Arch_FreeArchiveContext(&context);
  IndexCursor cursor;
  Arch_IndexCursorInit(&cursor);
  std::string index;
  while (Arch_IndexNextChain(&cursor, collector)) {
    ASSERT_EQ(Arch_IndexSetFolder(&cursor, kStore, int32_t(sizeof kStore - 1)), 1);
    std::string block(size_t(Arch_IndexWrite(collector, &cursor, nullptr, 0)), '\0');
    ASSERT_EQ(Arch_IndexWrite(collector, &cursor, &block[0], int32_t(block.size())),
              int32_t(block.size()));
    index += block;
  }
  Arch_IndexCursorFree(&cursor);
  ASSERT_EQ(WriteEngineFile("/Storage Card/store/qz3psc.dat", [&, at = size_t(0)](char* b, int32_t n) mutable {
              const size_t k = std::min(size_t(n), index.size() - at);
              std::memcpy(b, index.data() + at, k);
              at += k;
              return int32_t(k);
            }), 1);
  // Each address was fetched once.
  const std::string log = files_.Read("requests.log");
  for (const char* name : {"/site.html", "/look.css", "/pic.gif", "/inner.html"}) {
    size_t count = 0;
    for (size_t at = log.find(std::string(name) + "\n"); at != std::string::npos;
         at = log.find(std::string(name) + "\n", at + 1))
      ++count;
    EXPECT_EQ(count, 1u) << name << " in\n" << log;
  }
  // The next run: the server gone, the collector read from the index.
  server_.Stop();
  ASSERT_TRUE(Open("about:blank"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  Arch_ClearCollector(collector);
  const std::string stored = ReadEngineFile("/Storage Card/store/qz3psc.dat");
  ASSERT_EQ(stored, index);
  Arch_IndexCursorInit(&cursor);
  ASSERT_EQ(Arch_IndexSetFolder(&cursor, kStore, int32_t(sizeof kStore - 1)), 1);
  EXPECT_EQ(Arch_IndexRead(collector, &cursor, stored.data(), int32_t(stored.size())),
            int32_t(stored.size()));
  Arch_IndexCursorFree(&cursor);
  Shell_SetOfflineBrowsing(GetEngine(), 1);
  Arch_SetStoreMode(GetEngine(), 2);
  ASSERT_TRUE(Open(Url("site.html")));
  ASSERT_TRUE(Shown(Url("site.html")));
  ASSERT_TRUE(SiteFrameDone());
  ExpectScreen("saved_site");
  Arch_SetStoreMode(GetEngine(), 1);
  Shell_SetOfflineBrowsing(GetEngine(), 0);
}

// Drives headless chromium over its DevTools pipe (it reads fd 3 and writes
// fd 4, each message JSON ended by a NUL): opens the page at the address
// given, waits for its load event and writes its MHTML snapshot to the file
// given. The last argument bounds the whole run in seconds.
constexpr char kChromiumSnapshot[] = R"(
import fcntl, json, os, signal, subprocess, sys
url, out, profile, bound = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
to_r, to_w = os.pipe()
from_r, from_w = os.pipe()
child_in = fcntl.fcntl(to_r, fcntl.F_DUPFD, 10)
child_out = fcntl.fcntl(from_w, fcntl.F_DUPFD, 10)
os.close(to_r); os.close(from_w)
def pipes():
    os.dup2(child_in, 3); os.dup2(child_out, 4)
proc = subprocess.Popen(['chromium', '--headless', '--remote-debugging-pipe', '--no-sandbox',
                         '--disable-gpu', '--no-first-run', '--user-data-dir=' + profile,
                         'about:blank'],
                        preexec_fn=pipes, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(child_in); os.close(child_out)
def overdue(*args):
    proc.kill()
    sys.exit('chromium did not answer in time')
signal.signal(signal.SIGALRM, overdue)
signal.alarm(bound)
pending = b''
last = [0]
def send(method, params, session=None):
    last[0] += 1
    message = {'id': last[0], 'method': method, 'params': params}
    if session: message['sessionId'] = session
    os.write(to_w, json.dumps(message).encode() + b'\0')
    return last[0]
def read():
    global pending
    while b'\0' not in pending:
        chunk = os.read(from_r, 65536)
        if not chunk: sys.exit('chromium closed its pipe')
        pending += chunk
    message, pending = pending.split(b'\0', 1)
    return json.loads(message)
def call(method, params, session=None):
    sent = send(method, params, session)
    while True:
        message = read()
        if message.get('id') == sent:
            if 'error' in message: sys.exit(method + ': ' + json.dumps(message['error']))
            return message['result']
target = call('Target.createTarget', {'url': 'about:blank'})['targetId']
session = call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
call('Page.enable', {}, session)
call('Page.navigate', {'url': url}, session)
while True:
    message = read()
    if message.get('method') == 'Page.loadEventFired' and message.get('sessionId') == session:
        break
snapshot = call('Page.captureSnapshot', {'format': 'mhtml'}, session)['data']
open(out, 'w', newline='').write(snapshot)
send('Browser.close', {})
proc.wait()
)";

// Whether a program of that name is on the PATH.
bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string file = folders.substr(start, end - start) + "/" + name;
    if (end > start && access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The same site saved by headless chromium instead of the program: its MHT
// (parts by Content-Location, the frame by "cid:", quoted-printable text,
// base64 images) opens offline as the page showed online.
TEST_F(LoadingPages, AChromiumSnapshotOpensOfflineAsThePageShowedOnline) {
  ASSERT_TRUE(OnPath("chromium")) << "chromium is not installed (make deps installs it)";
  ASSERT_NO_FATAL_FAILURE(ShowSite(kSite));
  bool ok = false;
  const std::string snapshot =
      files_.Run(kChromiumSnapshot, Url("site.html") + " " + files_.folder() + "/chromium.mht " +
                                        files_.folder() + "/profile " +
                                        std::to_string(larktest::kExchangeSeconds),
                 &ok);
  ASSERT_TRUE(ok) << snapshot;
  ASSERT_NE(files_.Read("chromium.mht").find("multipart/related"), std::string::npos);
  // Offline: only chromium's archive holds the page.
  server_.Stop();
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  ExpectSiteOffline(u"\\Storage Card\\chromium.mht");
}

// An archive opened as a file: URL whose root part names its own address:
// the page shows under that address and comes back with Back.
TEST_F(LoadingPages, AnArchiveFileWithAddressedPartsComesBack) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  bool ok = false;
  const std::string made = files_.Run(R"(
import sys, os
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
folder, gif = sys.argv[1], open(sys.argv[2], 'rb').read()
m = MIMEMultipart('related', type='text/html', boundary='==file==')
h = MIMEText('<html><body><h3>Saved page</h3><p>From the archive:</p>'
             '<p><img src="map.gif" width=80 height=40> '
             '<img src="http://saved.test/map2.gif" width=80 height=40></p>'
             '<p>The end.</p></body></html>\n', 'html', 'utf-8')
h['Content-Location'] = 'http://saved.test/page.html'
m.attach(h)
i = MIMEImage(gif, 'gif'); i['Content-Location'] = 'http://saved.test/map.gif'; m.attach(i)
j = MIMEImage(gif, 'gif'); j['Content-Location'] = 'http://saved.test/map2.gif'; m.attach(j)
open(os.path.join(folder, 'file.mht'), 'wb').write(m.as_bytes())
)", files_.folder() + " " + files_.folder() + "/map.gif", &ok);
  ASSERT_TRUE(ok) << made;
  Listen();
  core_->RelayoutViews(0);
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const std::string file_url = "file:///Storage%20Card/file.mht";
  ASSERT_TRUE(Open(file_url));
  ASSERT_TRUE(Shown("http://saved.test/page.html"));
  ExpectScreen("page");
  ASSERT_TRUE(Open(Url("other.html")));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    StrAtom url = Frm_GetDocumentUrl(Top());
    return url && std::string(Str_AtomText(url)) == Url("other.html") && Idle();
  }));
  ASSERT_EQ(Eng_HistoryGo(View(), -1, 0), 1);
  ASSERT_TRUE(Shown("http://saved.test/page.html"));
  ExpectScreen("page");
}

// What a capture collects: each address once, no "data:" image, frame
// documents before the loads.
TEST_F(LoadingPages, ACaptureKeepsEachResourceOnceUnderItsAddress) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  ASSERT_TRUE(Site(R"(
import sys, os, shutil
folder, gif = sys.argv[1], sys.argv[2]
shutil.copy(gif, os.path.join(folder, 'pic.gif'))
open(os.path.join(folder, 'inner.html'), 'w').write('<html><body><p>Inner</p></body></html>')
open(os.path.join(folder, 'cap.html'), 'w').write(
    '<html><body><p><img src="pic.gif" width=20 height=10> <img src="map.gif" width=20 height=10>'
    ' <img src="map.gif" width=30 height=10>'
    ' <img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==" width=5 height=5>'
    '</p><iframe src="inner.html" width=100 height=40></iframe></body></html>')
)"));
  ASSERT_TRUE(Open(Url("cap.html")));
  ASSERT_TRUE(Shown(Url("cap.html")));
  ASSERT_TRUE(shelltest::RunUntil([&] {
    FrameRecord* inner = Top()->first_child;
    return inner && (inner->flags & FRAME_FINISHED) && Idle();
  }));
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  ASSERT_EQ(Arch_SaveFramePage(GetEngine(), View(), &context, ARCH_CAPTURE_PAGE_MEMO), 0);
  EXPECT_EQ(Urls(context), (std::vector<std::string>{Url("cap.html"), Url("inner.html"),
                                                     Url("pic.gif"), Url("map.gif")}));
  // The page's document carries the bits of its frame's loads.
  EXPECT_EQ(context.resources[1].capture_flags & 0xF0, 0u);
  EXPECT_NE(context.resources[0].capture_flags & 0x10, 0u);
  Arch_FreeArchiveContext(&context);
}

// An image answered by a redirect shows what the redirect led to, and a
// capture keeps it under the address the page named, with the address it
// was found at as its alias; the document stays under its own address.
TEST_F(LoadingPages, ARedirectedImageIsKeptUnderTheAddressThePageNamed) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  ASSERT_TRUE(Site(R"(
import sys, os, shutil
folder, gif = sys.argv[1], sys.argv[2]
shutil.copy(gif, os.path.join(folder, 'pic.gif'))
open(os.path.join(folder, 'moved.gif.location'), 'w').write('pic.gif')
open(os.path.join(folder, 'red.html'), 'w').write(
    '<html><body><p><img src="moved.gif"></p></body></html>')
)"));
  ASSERT_TRUE(Open(Url("red.html")));
  ASSERT_TRUE(Shown(Url("red.html"))) << files_.Read("requests.log");
  const std::string log = files_.Read("requests.log");
  EXPECT_NE(log.find(" /moved.gif"), std::string::npos) << log;
  EXPECT_NE(log.find(" /pic.gif"), std::string::npos) << "the redirect was not followed: " << log;
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  ASSERT_EQ(Arch_SaveFramePage(GetEngine(), View(), &context, ARCH_CAPTURE_PAGE_MEMO), 0);
  ASSERT_EQ(context.count, 2);
  auto text = [](StrAtom atom) {
    return atom ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom))) : std::string();
  };
  EXPECT_EQ(text(context.resources[0].url), Url("red.html"));
  EXPECT_EQ(text(context.resources[1].url), Url("moved.gif"));
  EXPECT_EQ(text(Arch_AliasOf(&context.aliases, context.resources[1].url)), Url("pic.gif"));
  EXPECT_EQ(context.resources[1].body_length, int32_t(files_.Read("pic.gif").size()));
  Arch_FreeArchiveContext(&context);
  // Saved and opened with the server gone: the page finds its image under
  // the address it names.
  auto screen = [&] {
    RepaintAll();
    std::vector<COLORREF> pixels;
    for (int32_t y = 0; y < 200; ++y)
      for (int32_t x = 0; x < 480; ++x) pixels.push_back(Drv_Pixel(x, y));
    return pixels;
  };
  const std::vector<COLORREF> online = screen();
  ASSERT_EQ(Dev_SetStorageCardFolder(files_.folder()), 1);
  const CString memo = u"\\Storage Card\\red.mht";
  ASSERT_EQ(Shell_SavePageMemo(memo), 1);
  server_.Stop();
  ASSERT_TRUE(Open("about:blank"));
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  ASSERT_EQ(Shell_OpenSavedPage(memo), 1);
  ASSERT_TRUE(Shown(Url("red.html")));
  EXPECT_TRUE(screen() == online) << "the saved page does not show as it did online";
}

// A frame set captured: its documents depth first (the set, the first
// frame's nested set and its two frames, then the second frame), then the
// loads of each document in that order.
TEST_F(LoadingPages, AFrameSetIsCapturedDocumentsDepthFirstThenLoads) {
  ASSERT_NO_FATAL_FAILURE(Serve());
  ASSERT_TRUE(Site(R"(
import sys, os, shutil
folder, gif = sys.argv[1], sys.argv[2]
shutil.copy(gif, os.path.join(folder, 'pic.gif'))
def page(name, text):
    open(os.path.join(folder, name), 'w').write('<html>' + text + '</html>')
page('fs.html', '<frameset cols="50%,50%"><frame src="a.html"><frame src="b.html"></frameset>')
page('a.html', '<frameset rows="50%,50%"><frame src="a1.html"><frame src="a2.html"></frameset>')
page('a1.html', '<body><img src="pic.gif" width=20 height=10></body>')
page('a2.html', '<body><p>a2</p></body>')
page('b.html', '<body><img src="map.gif" width=20 height=10></body>')
)"));
  ASSERT_TRUE(Open(Url("fs.html")));
  auto all_finished = [&] {
    int documents = 0;
    for (FrameWalk w(Top(), 1); w.Next();) {
      if (!w.Entering()) continue;
      if (!(w.frame->flags & FRAME_FINISHED) || !w.frame->document_load) return false;
      if (w.frame->first_child == nullptr && Html_FrameImagesSettled(w.frame) != 1) return false;
      ++documents;
    }
    return documents == 5 && Idle();
  };
  ASSERT_TRUE(shelltest::RunUntil(all_finished)) << files_.Read("requests.log");
  ArchiveContext context;
  Arch_ResetArchiveContext(&context);
  ASSERT_EQ(Arch_SaveFramePage(GetEngine(), View(), &context, ARCH_CAPTURE_PAGE_MEMO), 0);
  EXPECT_EQ(Urls(context),
            (std::vector<std::string>{Url("fs.html"), Url("a.html"), Url("a1.html"), Url("a2.html"),
                                      Url("b.html"), Url("pic.gif"), Url("map.gif")}));
  Arch_FreeArchiveContext(&context);
}

}  // namespace
