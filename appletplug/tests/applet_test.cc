// The applet plug-in's entries, start block, queue writer, command line and
// child window, against a browser table of the test's own and, where a VM
// is needed, the test VM program installed where the plug-in looks for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "appletplug/applet_plugin.h"
#include "appletplug/vm_link.h"
#include "device/device.h"
#include "device/framework/controls.h"
#include "device/kernel.h"
#include "device/process.h"
#include "device/ui/driver.h"

namespace {

// ---- The browser's side ----

struct Browser {
  const char* document_url = "http://127.0.0.1/page.html";
  int use_proxy = 0;
  const char* proxy_host = nullptr;
  const char* no_proxy = nullptr;
  int32_t port = 0;
  // Nonzero makes GetValue refuse the services request, which is how a test plays a browser
  // without the table.
  int services_fail = 0;
  std::vector<std::string> opened;  // "url target"
};
Browser g_browser_state;

// The block comes from malloc because MemFree below hands it to std::free. A null text stays null,
// so a test can offer a browser that has no value to give.
char* Copy(const char* text) {
  if (!text) return nullptr;
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}
char* DocumentUrl(NPP) { return Copy(g_browser_state.document_url); }
char* ProxyHost(NPP) { return Copy(g_browser_state.proxy_host); }
char* NoProxy(NPP) { return Copy(g_browser_state.no_proxy); }
int32_t UseProxy(NPP) { return g_browser_state.use_proxy; }
int32_t Port(NPP) { return g_browser_state.port; }

// Slot 0 holds the table's size in bytes and slot 1 the document URL call. Slots 3 to 6 hold the
// proxy calls, and slot 2 and the nine slots after Port are zero. The order is the contract with
// the library, so an entry must not move.
const intptr_t kServices[16] = {
    intptr_t(sizeof(intptr_t) * 16), reinterpret_cast<intptr_t>(DocumentUrl), 0,
    reinterpret_cast<intptr_t>(ProxyHost), reinterpret_cast<intptr_t>(NoProxy),
    reinterpret_cast<intptr_t>(UseProxy), reinterpret_cast<intptr_t>(Port)};

// Answers only the services variable, with a pointer to the static table that needs no freeing.
// Any other variable, or services_fail, gives 1 and leaves *value untouched.
NPError GetValue(NPP, int32_t variable, void* value) {
  if (variable != NPN_VARIABLE_SERVICES || g_browser_state.services_fail) return 1;
  *static_cast<const intptr_t**>(value) = kServices;
  return 0;
}
NPError GetUrl(NPP, const char* url, const char* target) {
  // URL and target are joined by one blank, so an empty target leaves a trailing blank: "a.html"
  // with "" is recorded as "a.html ".
  g_browser_state.opened.push_back(std::string(url) + " " + target);
  return 0;
}
void MemFree(void* block) { std::free(block); }

NPNetscapeFuncs MakeFuncs() {
  // The braces null every entry not set below, so the library sees a browser that offers just
  // these three calls.
  NPNetscapeFuncs f{};
  f.size = sizeof f;
  f.version = kBrowserFuncsVersion;
  f.geturl = GetUrl;
  f.memfree = MemFree;
  f.getvalue = GetValue;
  return f;
}
NPNetscapeFuncs g_funcs = MakeFuncs();

// A file that does not exist yet reads as an empty string, which lets the wait loops poll the log
// before the VM has created it.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Count(const std::string& all, const std::string& text) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

std::vector<std::string> Params(const AppletInstance* r) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < r->param_count; ++i) out.push_back(r->params[i]);
  return out;
}

LRESULT ParentProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// A fresh device root and screen, the library initialised with the test's
// browser table, short wait limits.
class AppletTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/larkspan-applet-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(Dev_SetRoot(root_), 1);
    ASSERT_EQ(Drv_Start(240, 320), 1);
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"AppletTestParent";
    RegisterClassW(&wc);
    parent_ = CreateWindowExW(0, u"AppletTestParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, 0,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // The browser state is a global that the callbacks read, so each test starts from the defaults
    // whatever the test before it set.
    g_browser_state = Browser{};
    // The limits are library-wide and changed through the returned reference. The copy lets
    // TearDown put them back for later tests.
    saved_ = Applet_WaitLimits();
    // Long enough for a VM to start on a loaded machine.
    Applet_WaitLimits().start = 10000;
    Applet_WaitLimits().busy = 100;
    Applet_WaitLimits().queue = 5000;
    Applet_VmProcessId() = 0;
    log_ = root_ + "/vm.log";
    // The log path goes into the environment before any VM is started, and it lies under the fresh
    // root, so no test reads another test's log.
    setenv("APPLET_TEST_VM_LOG", log_.c_str(), 1);
    ASSERT_EQ(Applet_Initialize(&g_funcs), NPERR_NO_ERROR);
  }
  void TearDown() override {
    // Records still open are ended first, while the VM and the browser table are there to serve
    // the destroy. A null pdata means that the test, or a failed SetWindow, already ended the
    // record.
    for (auto& npp : npps_)
      if (npp->pdata) Applet_Destroy(npp.get(), nullptr);
    StopVm();
    Applet_Shutdown();
    Applet_WaitLimits() = saved_;
    DestroyWindow(parent_);
    Drv_Stop();
    unsetenv("APPLET_TEST_VM_LOG");
    unsetenv("APPLET_TEST_VM_MODE");
    std::filesystem::remove_all(root_);
  }

  // Installs the test VM where the plug-in starts it.
  void InstallVm(const char* mode) {
    // The mode travels by environment, so it has to be set before the VM starts. A VM that is
    // already running does not see a later change.
    setenv("APPLET_TEST_VM_MODE", mode, 1);
    ASSERT_EQ(Dev_InstallProgram(APPLET_TEST_VM, Applet_VmProgramPath().c_str()), 1);
  }
  // Ends the VM the library started, within a bound, and reaps it.
  void StopVm() {
    // With no VM recorded there is nothing to stop. The check also keeps 0 and negative values
    // from waitpid and kill, where they would mean a whole group of processes.
    const pid_t vm = pid_t(Applet_VmProcessId());
    if (vm <= 0) return;
    // The event is manual-reset and named, so it stays signalled until the VM looks at it, and its
    // handle is kept open until the VM is gone.
    DevHandle stop = CreateEventW(1, 0, u"TESTVM_STOP");
    SetEvent(stop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // WNOHANG gives 0 only while the child still runs. Its pid ends the loop once it is reaped,
    // and so does -1 for a process that is not our child, such as the made-up id 4242 one test
    // leaves behind.
    while (waitpid(vm, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(vm, SIGKILL);
        // After SIGKILL a blocking wait is right: the child is certain to end, and without the
        // wait it would stay a zombie.
        waitpid(vm, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CloseHandle(stop);
    // Clearing the id makes a second call, such as the one from TearDown, return at once, and lets
    // the next case in a loop start its own VM.
    Applet_VmProcessId() = 0;
  }
  // Runs the window's loop until the VM's log holds text (at most 10 s).
  bool WaitForLog(const std::string& text, int times = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Count(ReadAll(log_), text) < times) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The window's messages must be run while waiting: the VM waits for a window to take its
      // status, so a plain sleep here would hold up both sides.
      Drv_Advance(Applet_WaitLimits().pump);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool WaitForStatus(HWND window, const std::u16string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The status is null until one is set, and comparing a null pointer with a string is
    // undefined, so the null test has to come first.
    while (!Applet_WindowStatus(window) || Applet_WindowStatus(window) != text) {
      if (std::chrono::steady_clock::now() > end) return false;
      Drv_Advance(Applet_WaitLimits().pump);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  NPP NewNpp() {
    // Each NPP_t has its own heap block, so the pointers handed out stay valid when the vector
    // grows. The block starts zeroed, so pdata is null until Applet_New sets it.
    npps_.push_back(std::make_unique<NPP_t>());
    return npps_.back().get();
  }
  // NPP_New with the pairs; null names or values as given.
  NPError New(NPP npp, std::vector<std::pair<const char*, const char*>> pairs) {
    // The entry takes names and values as two parallel arrays of char*, as browsers pass them. The
    // arrays live only for this call, so a record that is read later must hold its own copies.
    std::vector<char*> names, values;
    for (auto& [n, v] : pairs) {
      names.push_back(const_cast<char*>(n));
      values.push_back(const_cast<char*>(v));
    }
    char type[] = "application/x-java";
    return Applet_New(type, npp, NP_EMBED, int16_t(pairs.size()), names.data(), values.data(),
                      nullptr);
  }
  NPError SetWindow(NPP npp, uint32_t width, uint32_t height) {
    // The NPWindow is a local as well, with the fields not set here zero. The library may use it
    // only during the call.
    NPWindow w{};
    w.window = parent_;
    w.width = width;
    w.height = height;
    return Applet_SetWindow(npp, &w);
  }
  // An applet started in the test VM: its record and window.
  AppletInstance* Started(NPP npp, const char* code = "Hello.class") {
    if (New(npp, {{"code", code}, {"p", "1"}}) != NPERR_NO_ERROR) return nullptr;
    if (SetWindow(npp, 100, 50) != NPERR_NO_ERROR) return nullptr;
    return static_cast<AppletInstance*>(npp->pdata);
  }

  std::string root_, log_;
  HWND parent_ = nullptr;
  AppletWaitLimits saved_;
  std::vector<std::unique_ptr<NPP_t>> npps_;
};

// ---- NPP_New ----

struct NewCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> pairs;
  NPError result;
  const char* code;      // expected copy, null for none
  const char* codebase;  // expected copy, null for none
  std::vector<std::string> params;
};

TEST_F(AppletTest, NewTakesTheParametersAsTheTableSays) {
  // Names match whole and without regard to case: "CODE" counts as code, "codebase2" does not
  // count as codebase. An empty or null codebase or archive vanishes from the list, while other
  // names stay as "name=". With code given twice, the record's code is the last one, "B", yet the
  // list keeps both "code=A" and "code=B".
  const NewCase cases[] = {
      {"no parameters", {}, 1, nullptr, nullptr, {}},
      {"code without a value", {{"code", nullptr}}, 1, nullptr, nullptr, {}},
      {"code", {{"code", "A.class"}}, 0, "A.class", nullptr, {"code=A.class"}},
      {"CODE in capitals counts", {{"CODE", "B"}}, 0, "B", nullptr, {"CODE=B"}},
      {"codebase2 is not codebase and there is no code", {{"codebase2", "x"}}, 1, nullptr, nullptr, {}},
      {"empty codebase and archive dropped", {{"code", "A"}, {"codebase", ""}, {"archive", ""}},
       0, "A", nullptr, {"code=A"}},
      {"null codebase and archive dropped", {{"code", "A"}, {"CodeBase", nullptr}, {"archive", nullptr}},
       0, "A", nullptr, {"code=A"}},
      {"other empties keep the name", {{"code", "A"}, {"name", ""}, {"width", nullptr}},
       0, "A", nullptr, {"code=A", "name=", "width="}},
      {"a later code replaces, every pair listed in order",
       {{"code", "A"}, {"codebase", "cb/"}, {"archive", "x.jar"}, {"code", "B"}, {"codebase2", "y"}},
       0, "B", "cb/", {"code=A", "codebase=cb/", "archive=x.jar", "code=B", "codebase2=y"}},
  };
  for (const NewCase& c : cases) {
    SCOPED_TRACE(c.what);
    NPP npp = NewNpp();
    EXPECT_EQ(New(npp, c.pairs), c.result);
    auto* r = static_cast<AppletInstance*>(npp->pdata);
    // A refused New must leave neither pdata nor an entry in the global list, because the browser
    // will not call destroy for it.
    if (c.result != 0) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(Applet_FirstInstance(), nullptr) << "no record left in the list";
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Applet_FirstInstance(), r);
    EXPECT_STREQ(r->code, c.code);
    EXPECT_STREQ(r->codebase, c.codebase);
    EXPECT_STREQ(r->document_url, "http://127.0.0.1/page.html");
    EXPECT_EQ(Params(r), c.params);
    // The size is -1 and the window null until SetWindow supplies them. The applet id, in
    // contrast, is already assigned and never zero here.
    EXPECT_EQ(r->width, -1);
    EXPECT_EQ(r->height, -1);
    EXPECT_EQ(r->window, nullptr);
    EXPECT_NE(r->applet_id, 0u);
    // Each case ends its own record, so the list is empty again when the next case checks its
    // first entry.
    EXPECT_EQ(Applet_Destroy(npp, nullptr), NPERR_NO_ERROR) << "no VM: nothing sent";
    EXPECT_EQ(npp->pdata, nullptr);
    EXPECT_EQ(Applet_FirstInstance(), nullptr);
  }
}

TEST_F(AppletTest, NewFailsWithoutServicesOrDocumentUrl) {
  NPP npp = NewNpp();
  g_browser_state.document_url = nullptr;
  EXPECT_EQ(New(npp, {{"code", "A"}}), NPERR_GENERIC_ERROR);
  EXPECT_EQ(npp->pdata, nullptr);
  // The URL is put back before the services are made to fail, so the second refusal can only come
  // from the missing table.
  g_browser_state.document_url = "http://x/";
  g_browser_state.services_fail = 1;
  EXPECT_EQ(New(npp, {{"code", "A"}}), NPERR_GENERIC_ERROR);
  EXPECT_EQ(Applet_FirstInstance(), nullptr);
}

TEST_F(AppletTest, EntryTableAnswersTheStreamEntriesWithoutReading) {
  NPPluginFuncs f{};
  f.size = sizeof f;
  ASSERT_EQ(Applet_GetEntryPoints(&f), NPERR_NO_ERROR);
  EXPECT_EQ(f.size, sizeof f);
  EXPECT_EQ(f.version, 0);
  uint16_t stype = 0;
  EXPECT_EQ(f.newstream(nullptr, nullptr, nullptr, 0, &stype), 0);
  EXPECT_EQ(f.destroystream(nullptr, nullptr, 0), 0);
  EXPECT_EQ(f.writeready(nullptr, nullptr), 65536);
  // The write entry claims the full 77 bytes although the buffer is null, so it cannot have
  // touched the data.
  EXPECT_EQ(f.write(nullptr, nullptr, 0, 77, nullptr), 77);
  EXPECT_EQ(f.event(nullptr, nullptr), 1);
  EXPECT_EQ(f.print, nullptr);
  EXPECT_EQ(f.urlnotify, nullptr);
  EXPECT_EQ(f.getvalue, nullptr);
  EXPECT_EQ(f.setvalue, nullptr);
}

// ---- The start block and the queue ----

TEST(AppletStartBlock, OneCharacterCodeAndUrlWithOneParameterTake59Bytes) {
  char code[] = "A", url[] = "U", param[] = "code=A";
  char* params[] = {param};
  // Fields not set stay zero. The null codebase shows up in the block as offset 0, which means no
  // string.
  AppletInstance r{};
  r.applet_id = 7;
  r.window_id = 9;
  r.width = 320;
  r.height = 200;
  r.code = code;
  r.document_url = url;
  r.param_count = 1;
  r.params = params;
  // The size is twelve 4-byte words, 48 bytes, then the strings with their NULs: "A" takes 2, "U"
  // takes 2 and "code=A" takes 7, which gives 59.
  ASSERT_EQ(Applet_StartBlockSize(&r), 59u);
  uint8_t block[59];
  // The fill is a value no expected byte has, so a byte the writer skipped shows up as a mismatch.
  std::memset(block, 0xEE, sizeof block);
  Applet_WriteStartBlock(&r, block);
  // Offsets count from the block's start. Code is at 48, codebase has none, the URL is at 50, and
  // one parameter is listed in a table at 44. The word at 44 is the last one here, and it holds
  // 52, where "code=A" begins.
  const uint32_t words[] = {7, 9, 320, 200, 48, 0, 50, 1, 44, 0, 0, 52};
  for (size_t i = 0; i < sizeof words / 4; ++i) {
    uint32_t w;
    std::memcpy(&w, block + 4 * i, 4);
    EXPECT_EQ(w, words[i]) << "word at " << 4 * i;
  }
  // The explicit length of 11 keeps the embedded NULs in the comparison; without it the expected
  // string would end after "A".
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block + 48), 11), std::string("A\0U\0code=A\0", 11));
}

struct QueueCase {
  const char* what;
  // The page opens with these two words, the number of records and the bytes they take. Records
  // follow from offset 8, so a 4096-byte page has 4088 bytes for them.
  uint32_t count, used;  // the page's counters before
  uint32_t kind, n;
  int32_t result;
  uint32_t stored;  // expected stored length, when written
};

TEST(AppletQueue, RecordsTakeTheirStoredLengthAndHostileCountersAreRefused) {
  // A record costs its stored length plus 20, so 12 posted bytes, stored as 16, take 36. At used
  // 4052 that ends exactly at 4088 and fits; at 4053 it is one byte over. The values near 2^32 are
  // there for the arithmetic: 0xFFFFFFF0 + 36 wraps to 20 and would look like plenty of room if
  // the sum were taken in 32 bits.
  const QueueCase cases[] = {
      {"12 posted", 0, 0, APPLET_RECORD_POSTED, 12, 0, 16},
      {"16 posted", 0, 0, APPLET_RECORD_POSTED, 16, 0, 24},
      {"4 sent", 0, 0, APPLET_RECORD_SENT, 4, 0, 4},
      {"after others", 3, 108, APPLET_RECORD_POSTED, 12, 0, 16},
      {"fills the page exactly", 0, 4088 - 36, APPLET_RECORD_POSTED, 12, 0, 16},
      {"one byte too many", 0, 4088 - 35, APPLET_RECORD_POSTED, 12, -12, 0},
      {"used beyond the page", 0, 5000, APPLET_RECORD_POSTED, 12, -12, 0},
      {"used near 2^32", 0, 0xFFFFFFF0u, APPLET_RECORD_POSTED, 12, -12, 0},
      {"count beyond any that fit", 0xFFFFFFFFu, 0, APPLET_RECORD_POSTED, 12, -12, 0},
      {"a payload larger than the page", 0, 0, APPLET_RECORD_SENT, 5000, -12, 0},
      {"a payload near 2^32", 0, 0, APPLET_RECORD_POSTED, 0xFFFFFFFCu, -12, 0},
  };
  std::vector<uint8_t> payload(5000, 0x5A);
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t page[4096];
    // A known fill shows later which bytes the writer left alone.
    std::memset(page, 0xCC, sizeof page);
    std::memcpy(page, &c.count, 4);
    std::memcpy(page + 4, &c.used, 4);
    uint8_t before[4096];
    // The copy is taken after the counters are set, so a refused record can be shown to have
    // changed neither them nor anything else.
    std::memcpy(before, page, sizeof page);
    // n bounds only the test's own comparison below. The writer still gets the full claimed
    // length, so a case that claims 0xFFFFFFFC bytes from this 5000-byte buffer relies on the
    // refusal coming before any copy.
    const uint32_t n = std::min<uint32_t>(c.n, 5000);
    EXPECT_EQ(Applet_WriteQueueRecord(page, 505, c.kind, payload.data(), c.n == n ? n : c.n),
              c.result);
    if (c.result != 0) {
      EXPECT_EQ(std::memcmp(page, before, sizeof page), 0) << "nothing written";
      continue;
    }
    uint32_t count, used, head[4];
    std::memcpy(&count, page, 4);
    std::memcpy(&used, page + 4, 4);
    // The new record starts right behind the used bytes. With used 108 its head is at 116, the
    // payload at 132, and used becomes 108 + 16 + 20 = 144.
    std::memcpy(head, page + 8 + c.used, 16);
    EXPECT_EQ(count, c.count + 1);
    EXPECT_EQ(used, c.used + c.stored + 20);
    EXPECT_EQ(head[0], 505u);
    EXPECT_EQ(head[1], c.kind);
    EXPECT_EQ(head[2], 0u);
    EXPECT_EQ(head[3], c.stored);
    EXPECT_EQ(std::memcmp(page + 8 + c.used + 16, payload.data(), n), 0);
    // The padding and the word after the record are not written.
    for (uint32_t i = 8 + c.used + 16 + n; i < 8 + c.used + c.stored + 20 && i < 4096; ++i)
      EXPECT_EQ(page[i], 0xCC) << i;
  }
}

// ---- The command line ----

struct LineCase {
  const char* what;
  // The values stand in the order switch, host, hosts without proxy, port.
  AppletProxyInfo info;
  const char16_t* line;
};

TEST(AppletCommandLine, ProxyValuesPassOnlyAsHostNamesAndSeparators) {
  const char16_t* fixed = u" -Xnologo -Xappletmanager:PLUGIN ";
  // Each value is judged on its own: a bad one is dropped with its option and the others still
  // pass. "h -Xrun" loses the host but keeps port 81, and "-1" loses the port but keeps host h.
  // The two fixed options are on every line.
  const LineCase cases[] = {
      {"proxy off", {0, "", "", ""}, u" -Xnologo -Xappletmanager:PLUGIN "},
      {"host only", {1, "proxy.example", "", ""},
       u" -Dhttp.proxyHost=proxy.example -Xnologo -Xappletmanager:PLUGIN "},
      {"all three", {1, "10.0.0.1", "localhost|*.lan", "8080"},
       u" -Dhttp.proxyHost=10.0.0.1 -Dhttp.nonProxyHosts=localhost|*.lan -Dhttp.proxyPort=8080"
       u" -Xnologo -Xappletmanager:PLUGIN "},
      {"a blank would start an option", {1, "h -Xrun", "", "81"},
       u" -Dhttp.proxyPort=81 -Xnologo -Xappletmanager:PLUGIN "},
      {"a quote, a leading dash, a control byte", {1, "h\"x", "-Xfoo", "8\n"}, fixed},
      {"a negative port", {1, "h", "", "-1"}, u" -Dhttp.proxyHost=h -Xnologo -Xappletmanager:PLUGIN "},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string line = Applet_VmCommandLine(c.info);
    EXPECT_EQ(line, c.line);
    // Each option is one argument.
    for (const std::u16string& arg : Dev_SplitCommandLine(line, false))
      EXPECT_EQ(arg.rfind(u"-", 0), 0u) << Dev_Utf16ToUtf8(arg);
  }
}

TEST_F(AppletTest, ProxySettingsComeFromTheServicesTable) {
  NPP npp = NewNpp();
  AppletProxyInfo info;
  ASSERT_EQ(Applet_ReadProxyInfo(kServices, &g_funcs, npp, &info), 0);
  EXPECT_EQ(Applet_VmCommandLine(info), u" -Xnologo -Xappletmanager:PLUGIN ");
  g_browser_state.use_proxy = 0x101;  // the low byte counts
  g_browser_state.proxy_host = "proxy";
  g_browser_state.no_proxy = "";
  g_browser_state.port = 0;
  // The same info is filled again by each read, so a value left over from the read before would
  // show in the line. An empty host list and port 0 yield no option.
  ASSERT_EQ(Applet_ReadProxyInfo(kServices, &g_funcs, npp, &info), 0);
  EXPECT_EQ(Applet_VmCommandLine(info), u" -Dhttp.proxyHost=proxy -Xnologo -Xappletmanager:PLUGIN ");
  g_browser_state.port = 3128;
  g_browser_state.no_proxy = "a.b";
  ASSERT_EQ(Applet_ReadProxyInfo(kServices, &g_funcs, npp, &info), 0);
  EXPECT_EQ(Applet_VmCommandLine(info),
            u" -Dhttp.proxyHost=proxy -Dhttp.nonProxyHosts=a.b -Dhttp.proxyPort=3128 -Xnologo "
            u"-Xappletmanager:PLUGIN ");
}

// ---- The status objects ----

TEST_F(AppletTest, WithoutAVmTheStatusIsMinus11AndNoMutexStays) {
  AppletNames names;
  Applet_BuildNames(&names);
  EXPECT_EQ(std::u16string(names.status_mutex), u"CVM_INST_MUTEX_PLUGIN");
  EXPECT_EQ(std::u16string(names.reply_event), u"CVMPI_SENDMTX_PLUGIN");
  EXPECT_EQ(Applet_ReadVmStatus(&names), APPLET_ERR_NO_VM);
  // Opening, unlike creating, fails when no such object exists. This matters because a mutex left
  // by the read would make a later read believe a VM is there.
  EXPECT_EQ(OpenMutexW(names.status_mutex), 0) << "the read left its mutex behind";
  // The queue objects stand in this root only.
  DevHandle queue = OpenMutexW(names.queue_mutex);
  EXPECT_NE(queue, 0);
  CloseHandle(queue);
  // The second root lies inside the first, so TearDown's remove_all takes it away too.
  const std::string other = root_ + "/other";
  ASSERT_EQ(Dev_SetRoot(other), 1);
  EXPECT_EQ(OpenMutexW(names.queue_mutex), 0) << "another device root sees them";
  // The root is restored because TearDown still has to find the named objects under it.
  ASSERT_EQ(Dev_SetRoot(root_), 1);
}

TEST_F(AppletTest, AVmStatusWordIsReadThroughItsMapping) {
  AppletNames names;
  Applet_BuildNames(&names);
  // The test plays the VM here: it creates the mutex and the 4-byte mapping whose names the
  // library looks up, then writes the status word itself.
  DevHandle mutex = CreateMutexW(0, names.status_mutex);
  DevHandle map = CreateFileMappingW(INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 4, names.status_mapping);
  auto* word = static_cast<uint32_t*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 4));
  for (uint32_t value : {1u, 2u, 3u, 0u, 77u}) {
    *word = value;
    // The word comes back as it stands, including 0 and the otherwise unused 77; the read gives it
    // no meaning.
    EXPECT_EQ(Applet_ReadVmStatus(&names), int32_t(value));
  }
  EXPECT_EQ(Applet_WaitVmStatus(&names, 10), APPLET_ERR_SYSTEM) << "no change came";
  UnmapViewOfFile(word);
  CloseHandle(map);
  CloseHandle(mutex);
}

// ---- The window and the VM ----

TEST_F(AppletTest, WithoutAVmTheAreaSaysSo) {
  NPP npp = NewNpp();
  ASSERT_EQ(New(npp, {{"code", "Hello.class"}}), 0);
  // No VM program is installed, so the bring-up fails after the child window was made. The record
  // is dropped at that point, but the window remains.
  ASSERT_EQ(SetWindow(npp, 120, 60), NPERR_GENERIC_ERROR);
  EXPECT_EQ(npp->pdata, nullptr);
  EXPECT_EQ(Applet_FirstInstance(), nullptr);
  HWND child = GetWindow(parent_, GW_CHILD);
  ASSERT_NE(child, nullptr) << "the window stays and shows the error";
  ASSERT_NE(Applet_WindowStatus(child), nullptr);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(child)), u"Failed to startup jvm.");
  EXPECT_EQ(Applet_Destroy(npp, nullptr), NPERR_GENERIC_ERROR) << "its record is gone";
  // The paint is still pending as a message, so the loop must run before a pixel is read.
  Drv_RunUntilIdle();
  // Grey with the title's white text.
  RECT box;
  GetWindowRect(child, &box);
  EXPECT_EQ(box.right - box.left, 120);
  const COLORREF grey = Drv_Pixel(box.left + 115, box.top + 55);  // 16-bit screen: within 8
  // The bound is the sum over three channels, 8 for each, because the 16-bit screen cannot hold
  // 0x80 exactly.
  EXPECT_LE(std::abs(GetRValue(grey) - 0x80) + std::abs(GetGValue(grey) - 0x80) +
                std::abs(GetBValue(grey) - 0x80),
            24)
      << std::hex << grey;
}

TEST_F(AppletTest, TheVmGetsTheStartOnceThenSizesAndTheEnd) {
  InstallVm("ready");
  NPP npp = NewNpp();
  // The URL has to be set before New, which is where the record takes it.
  g_browser_state.document_url = "http://127.0.0.1/a.html";
  ASSERT_EQ(New(npp, {{"code", "Hello.class"}, {"codebase", "cls/"}, {"greeting", "hi there"}}), 0);
  ASSERT_EQ(SetWindow(npp, 100, 50), NPERR_NO_ERROR);
  auto* r = static_cast<AppletInstance*>(npp->pdata);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(Applet_VmProcessId(), 0u);
  ASSERT_TRUE(WaitForLog("start id=")) << ReadAll(log_);
  const std::string log = ReadAll(log_);
  // The brackets make the leading blank of the command line visible. With the proxy off there are
  // no -D options.
  EXPECT_NE(log.find("vm ready line=[ -Xnologo -Xappletmanager:PLUGIN ]"), std::string::npos) << log;
  EXPECT_NE(log.find("start id=" + std::to_string(r->applet_id) +
                     " size=100x50 code=Hello.class codebase=cls/ url=http://127.0.0.1/a.html"
                     " table=44 params=code=Hello.class|codebase=cls/|greeting=hi there"),
            std::string::npos)
      << log;
  ASSERT_TRUE(WaitForStatus(r->window, u"Hello from the VM")) << ReadAll(log_);

  // A new size posts only the resize.
  ASSERT_EQ(SetWindow(npp, 200, 80), NPERR_NO_ERROR);
  ASSERT_TRUE(WaitForLog("resize id=")) << ReadAll(log_);
  EXPECT_NE(ReadAll(log_).find("resize id=" + std::to_string(r->applet_id) + " size=200x80 stored=16"),
            std::string::npos);
  EXPECT_EQ(Count(ReadAll(log_), "start id="), 1);

  // A second applet reuses the VM.
  NPP second = NewNpp();
  const uint32_t vm = Applet_VmProcessId();
  ASSERT_NE(Started(second, "Two.class"), nullptr);
  EXPECT_EQ(Applet_VmProcessId(), vm);
  ASSERT_TRUE(WaitForLog("start id=", 2));
  EXPECT_EQ(Count(ReadAll(log_), "vm ready"), 1) << "one VM";
  // The VM has told both windows their status (it waits for each window
  // to take it) before it reads the queue again.
  ASSERT_TRUE(WaitForLog("sent 1002 delivered", 2)) << ReadAll(log_);

  // The end is sent and waited for.
  const uint32_t id = r->applet_id;
  EXPECT_EQ(Applet_Destroy(npp, nullptr), NPERR_NO_ERROR);
  EXPECT_NE(ReadAll(log_).find("destroy id=" + std::to_string(id)), std::string::npos);
}

struct ModeCase {
  const char* mode;
  const char16_t* text;
};

TEST_F(AppletTest, AVmThatNeverBecomesReadyEndsTheBringUpInTime) {
  const ModeCase cases[] = {{"never-ready", u"Error : wait for status."},
                            {"busy", u"Error : wait for status."},
                            {"flap", u"Error : wait for status."}};
  // The limit is cut from 10 s because each of the three cases is expected to use it up. TearDown
  // restores it.
  Applet_WaitLimits().start = 1500;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    InstallVm(c.mode);
    NPP npp = NewNpp();
    ASSERT_EQ(New(npp, {{"code", "A"}}), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(SetWindow(npp, 50, 50), NPERR_GENERIC_ERROR);
    const auto spent = std::chrono::steady_clock::now() - began;
    // The bound is 1500 + 1000 = 2500 ms. The extra second covers the work around the wait.
    EXPECT_LT(spent, std::chrono::milliseconds(Applet_WaitLimits().start + 1000));
    HWND child = nullptr;
    // The windows of earlier cases stay under the same parent after their failure, so the walk
    // goes to the last sibling to reach this case's window.
    for (HWND w = GetWindow(parent_, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) child = w;
    ASSERT_NE(Applet_WindowStatus(child), nullptr);
    EXPECT_EQ(std::u16string(Applet_WindowStatus(child)), c.text);
    if (std::string(c.mode) != "busy") {
      EXPECT_NE(Applet_VmProcessId(), 0u) << "a VM was started";
    }
    // Ending the VM here makes the next case start a new process, which then picks up its own
    // mode.
    StopVm();
  }
}

TEST_F(AppletTest, AVmThatNeverAnswersFailsTheDestroyInTime) {
  InstallVm("no-answer");
  NPP npp = NewNpp();
  ASSERT_NE(Started(npp), nullptr);
  // The VM's status must have been taken first, so that the destroy is the only exchange left to
  // fail.
  ASSERT_TRUE(WaitForLog("sent 1002 delivered")) << ReadAll(log_);
  EXPECT_EQ(Applet_Destroy(npp, nullptr), NPERR_GENERIC_ERROR);
  // The record is released even though the end was not confirmed, and the log shows the request
  // was sent once, with no retry.
  EXPECT_EQ(npp->pdata, nullptr);
  EXPECT_EQ(Count(ReadAll(log_), "destroy id="), 1);
}

TEST_F(AppletTest, AFullQueueRefusesTheRecordThatDoesNotFit) {
  // This VM leaves the records in the queue, so they add up until one is refused.
  InstallVm("no-drain");
  NPP npp = NewNpp();
  ASSERT_NE(Started(npp), nullptr);
  // Each resize takes 36 bytes of the 4088 the records have.
  int posted = 0;
  while (posted < 200 && SetWindow(npp, 10 + posted, 10) == NPERR_NO_ERROR) ++posted;
  // 4088 / 36 leaves room for 113 resizes in an empty queue, and the start record already takes
  // some of it, so fewer than 113 fit. The loop's own limit of 200 only keeps it from running on
  // if nothing is refused.
  EXPECT_GT(posted, 100);
  EXPECT_LT(posted, 113);
  EXPECT_EQ(npp->pdata, nullptr) << "the failed resize ends the record";
}

TEST_F(AppletTest, AStartThatDoesNotFitSaysSo) {
  InstallVm("no-drain");
  NPP npp = NewNpp();
  // One parameter of 5000 bytes is larger than the 4088 the queue has, so the start is refused
  // even with the queue empty.
  const std::string big(5000, 'x');
  ASSERT_EQ(New(npp, {{"code", "A"}, {"big", big.c_str()}}), 0);
  EXPECT_EQ(SetWindow(npp, 50, 50), NPERR_GENERIC_ERROR);
  HWND child = GetWindow(parent_, GW_CHILD);
  ASSERT_NE(Applet_WindowStatus(child), nullptr);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(child)), u"Error : while post message.");
}

// ---- Messages to the window ----

TEST_F(AppletTest, TheWindowTakesDataCopyOnlyFromTheVmAndOnlyWellFormed) {
  NPP npp = NewNpp();
  ASSERT_EQ(New(npp, {{"code", "A"}}), 0);
  auto* r = static_cast<AppletInstance*>(npp->pdata);
  // The window is made and attached by hand instead of through SetWindow, which would try to bring
  // up a VM.
  r->window = Applet_MakeWindow(parent_, 80, 40);
  ASSERT_NE(r->window, nullptr);
  // The made-up id stands for the VM, so the sender passed to each call decides whether it counts
  // as coming from there.
  Applet_VmProcessId() = 4242;
  struct OpenCase {
    const char* what;
    std::string bytes;
    uint32_t sender;
    const char* opened;  // null: nothing opens
  };
  // The bytes are a URL and a target, each closed by a NUL, and the count includes both: 9 + 1 + 5
  // + 1 = 16 for the first case. With 15 the last NUL is cut off and the request is refused. An
  // empty target is still well formed.
  const OpenCase cases[] = {
      {"from the VM", std::string("next.html\0_self\0", 16), 4242, "next.html _self"},
      {"from another process", std::string("next.html\0_self\0", 16), 4243, nullptr},
      {"from no process", std::string("next.html\0_self\0", 16), 0, nullptr},
      {"no second NUL", std::string("next.html\0_self", 15), 4242, nullptr},
      {"no NUL at all", "next.html", 4242, nullptr},
      {"a javascript: URL", std::string("javascript:alert(1)\0_self\0", 26), 4242, nullptr},
      {"javascript: hidden by case, blanks and a tab",
       std::string(" \x01JaVa\tScRipt:x\0_top\0", 21), 4242, nullptr},
      {"an empty target", std::string("a.html\0\0", 8), 4242, "a.html "},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_browser_state.opened.clear();
    Applet_OnWindowCopyData(r->window, APPLET_COPY_OPEN_URL, c.bytes.data(), uint32_t(c.bytes.size()),
                            c.sender);
    if (c.opened) {
      ASSERT_EQ(g_browser_state.opened.size(), 1u);
      EXPECT_EQ(g_browser_state.opened[0], c.opened);
    } else {
      EXPECT_TRUE(g_browser_state.opened.empty());
    }
  }

  // Status lines: cut at 2047 units either way; 1252 bytes become their units.
  const std::string ansi(3000, 'a');
  Applet_OnWindowCopyData(r->window, APPLET_COPY_STATUS, ansi.data(), uint32_t(ansi.size()), 4242);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), std::u16string(2047, u'a'));
  const char euro[] = "\x80 5 \xe9";
  // The length 5 leaves out the terminator. Byte 0x80 is the euro sign in code page 1252 and must
  // become U+20AC, whereas 0xE9 keeps its value as U+00E9.
  Applet_OnWindowCopyData(r->window, APPLET_COPY_STATUS, euro, 5, 4242);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), u"\u20ac 5 \u00e9");
  Applet_OnWindowCopyData(r->window, APPLET_COPY_STATUS, "zz", 2, 4243);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), u"\u20ac 5 \u00e9") << "not from the VM";
  // An empty text does not clear the line; the status before it stays.
  Applet_OnWindowCopyData(r->window, APPLET_COPY_STATUS, "", 0, 4242);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), u"\u20ac 5 \u00e9") << "nothing resulted";
  const std::u16string wide(3000, u'w');
  // This message carries UTF-16 directly, unlike the byte text above, and has to be cut at the
  // same 2047 units.
  SendMessageW(r->window, APPLET_WM_SET_STATUS, reinterpret_cast<WPARAM>(wide.c_str()), 0);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), std::u16string(2047, u'w'));
  Applet_OnWindowCopyData(r->window, 1025, "x", 1, 4242);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(r->window)), std::u16string(2047, u'w'))
      << "1025 is not taken from outside";

  // The record gone, a request opens nothing.
  HWND window = r->window;
  EXPECT_EQ(Applet_Destroy(npp, nullptr), NPERR_NO_ERROR);
  g_browser_state.opened.clear();
  // Sender and form are both right here, so only the missing record can be what stops the request.
  Applet_OnWindowCopyData(window, APPLET_COPY_OPEN_URL, "a\0b\0", 4, 4242);
  EXPECT_TRUE(g_browser_state.opened.empty());
}

// A VM an earlier load of the library started is known by its program.
TEST_F(AppletTest, AVmStartedBeforeIsKnownByItsProgram) {
  InstallVm("ready");
  HWND window = Applet_MakeWindow(parent_, 80, 40);
  ASSERT_NE(window, nullptr);
  DevProcessInformation vm{};
  // The test starts the VM itself, past the library, which therefore has no record of the id.
  ASSERT_EQ(CreateProcessW(Applet_VmProgramPath().c_str(), u"", 0, &vm), 1);
  Applet_VmProcessId() = 0;  // this load started none
  Applet_OnWindowCopyData(window, APPLET_COPY_STATUS, "up", 2, vm.process_id);
  EXPECT_EQ(std::u16string(Applet_WindowStatus(window)), u"up");
  // The test's own process does run, but from another program, so its status is refused and "up"
  // stays.
  Applet_OnWindowCopyData(window, APPLET_COPY_STATUS, "me", 2, GetCurrentProcessId());
  EXPECT_EQ(std::u16string(Applet_WindowStatus(window)), u"up") << "this program is no VM";
  // StopVm would return at once because the library's id is 0, so the VM has to be ended here.
  DevHandle stop = CreateEventW(1, 0, u"TESTVM_STOP");
  SetEvent(stop);
  if (WaitForSingleObject(vm.process, 10000) != WAIT_OBJECT_0) TerminateProcess(vm.process, 1);
  // TerminateProcess does not wait for the end, so this second wait does. It returns at once if
  // the VM had already stopped.
  WaitForSingleObject(vm.process, 10000);
  for (DevHandle h : {stop, vm.process, vm.thread}) CloseHandle(h);
}

}  // namespace
