// The offscreen display and load jobs: views share one display record whose
// tables draw nothing; a job loads a page from python3's http.server to its
// end, keeps or sets the loader's cache mode for its life, and answers the
// prompts nobody can see (a page's new window refused, a server certificate
// nobody has seen refused and noted) through the engine's default handling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "crypto/tests/ssl_peer.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/offscreen.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/tests/http_peers.h"
#include "port/tests/device_root.h"

namespace {

FrameDocumentHooks MakeDocs() {
  FrameDocumentHooks d = {};
  d.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
  return d;
}

int32_t Commit(FrameRecord* f) {
  return Frm_CommitPendingLoad(f, 0, 0);
}

class Offscreen : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    docs_ = MakeDocs();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Commit;
  }
  void TearDown() override {
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    PortDeviceTest::TearDown();
  }
  // Steps the job until it answers something other than "loading", for at
  // most the exchange bound of real time.
  int32_t RunJob(OffscreenJob* job) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    int32_t r = ENG_JOB_LOADING;
    while (std::chrono::steady_clock::now() < deadline) {
      r = Eng_OffscreenJobStep(job);
      if (r != ENG_JOB_LOADING) break;
      if (job->last_wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return r;
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  FrameDocumentHooks docs_;
  EngineInstance e_;
  PythonFiles files_;
  sslpeer::Server server_;
};

TEST_F(Offscreen, TwoViewsShareOneDisplayUntilTheLastCloses) {
  EXPECT_EQ(Eng_OffscreenDisplayOf(&e_), nullptr);
  EXPECT_EQ(e_.ui_tables[ENG_OFFSCREEN_KIND], nullptr);
  EngineView* a = Eng_CreateOffscreenView(&e_);
  EngineView* b = Eng_CreateOffscreenView(&e_);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const OffscreenDisplay* d = Eng_OffscreenDisplayOf(&e_);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->references, 2);
  EXPECT_EQ(a->ui, &d->ui);
  EXPECT_EQ(b->ui, &d->ui);
  EXPECT_EQ(e_.ui_tables[ENG_OFFSCREEN_KIND], &d->ui);
  EXPECT_EQ(e_.plugin_tables[ENG_OFFSCREEN_KIND], &d->plugins);
  Eng_CloseOffscreenView(&e_, a);
  EXPECT_EQ(Eng_OffscreenDisplayOf(&e_), d);
  EXPECT_EQ(e_.ui_tables[ENG_OFFSCREEN_KIND], &d->ui);
  Eng_CloseOffscreenView(&e_, b);
  EXPECT_EQ(Eng_OffscreenDisplayOf(&e_), nullptr);
  EXPECT_EQ(e_.ui_tables[ENG_OFFSCREEN_KIND], nullptr);
  EXPECT_EQ(e_.plugin_tables[ENG_OFFSCREEN_KIND], nullptr);
  EXPECT_EQ(e_.open_views, 0);
}

TEST_F(Offscreen, TheTablesDrawNothingAndAnswerFixedValues) {
  ASSERT_EQ(Eng_OpenOffscreenDisplay(&e_), 1);
  const OffscreenDisplay* d = Eng_OffscreenDisplayOf(&e_);
  const UiPlatformTable& t = d->ui;
  EXPECT_EQ(t.vscroll_width, 0);
  EXPECT_EQ(t.hscroll_height, 0);
  ASSERT_EQ(t.glyph_cache, &d->slots);
  // Every slot is filled: the engine calls them without checking.
  const void* const* slots = reinterpret_cast<const void* const*>(&t);
  for (int32_t i = 3; i < kUiTableWords; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;
  for (int32_t i = 0; i < 15; ++i) EXPECT_NE(d->plugins.slots[i], nullptr) << "slot " << i + 2;
  // One pixel per character: the width table of the one font slot.
  const FontSlotTable& fonts = *t.glyph_cache;
  ASSERT_EQ(fonts.fallback_count, 1);
  EXPECT_EQ(fonts.main_count, 0);
  const FontSlot& slot = fonts.fallback[0];
  for (int32_t c = 0; c < 256; ++c) ASSERT_EQ(slot.widths[c], 1) << c;
  EXPECT_EQ(std::vector<int32_t>(slot.metrics, slot.metrics + 4),
            (std::vector<int32_t>{1, 1, 2, 1}));
  EXPECT_EQ(slot.min_size, 1);
  EXPECT_EQ(slot.max_size, 0x7FFFFFFF);
  for (int32_t size : fonts.sizes) EXPECT_EQ(size, 1);
  // The answers of the slots.
  const uint8_t text[] = "seven!!";
  EXPECT_EQ(t.get_text_width(nullptr, nullptr, text, 7, 31), 1);
  EXPECT_EQ(t.create_font(nullptr, &slot, 12, nullptr, nullptr, 31), nullptr);
  int32_t metrics[4] = {};
  t.get_font_metrics(nullptr, nullptr, metrics);
  EXPECT_EQ(std::vector<int32_t>(metrics, metrics + 4), (std::vector<int32_t>{1, 0, 1, 1}));
  int32_t w = 0, h = 0;
  t.get_view_client_size(nullptr, &w, &h);
  EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);
  t.get_view_layout_size(nullptr, &w, &h);
  EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);
  EngineView* opened = reinterpret_cast<EngineView*>(intptr_t{7});
  EXPECT_EQ(t.open_window_from_opener(reinterpret_cast<const uint8_t*>("_blank"), &opened), 0);
  Rect clip{};
  t.get_clip_rect(nullptr, nullptr, &clip);
  EXPECT_EQ(clip.width * 10000 + clip.height, 640 * 10000 + 480);
  EXPECT_NE(t.begin_draw(nullptr, 0), nullptr);
  int32_t cw = 0, ch = 0;
  EXPECT_NE(t.create_native_control(nullptr, reinterpret_cast<intptr_t>(&cw),
                                    reinterpret_cast<intptr_t>(&ch)),
            nullptr);
  EXPECT_EQ(cw * 10 + ch, 11);
  EXPECT_EQ(t.reparent_view(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(t.add_soft_key(nullptr, nullptr, 0, 0, 0, 0, 0), 1);
  Eng_ReleaseOffscreenDisplay(&e_);
  EXPECT_EQ(Eng_OffscreenDisplayOf(&e_), nullptr);
}

// The loader's default cache mode: kept for 0, 256 and 2048, set for the
// job's life otherwise, and back after the close.
TEST_F(Offscreen, AJobKeepsOrSetsTheCacheModeForItsLife) {
  const uint32_t before = e_.loader_context.default_cache_mode;
  const struct {
    uint32_t argument;
    uint32_t during;
  } cases[] = {
      {ENG_JOB_KEEP_CACHE_MODE, before}, {0, before}, {256, before}, {1024, 1024}, {0x600, 0x600},
  };
  for (const auto& c : cases) {
    OffscreenJob job;
    ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, c.argument), 1);
    EXPECT_EQ(e_.loader_context.default_cache_mode, c.during) << c.argument;
    EXPECT_NE(Eng_OffscreenSessionView(&job), nullptr);
    Eng_OffscreenJobClose(&job);
    EXPECT_EQ(e_.loader_context.default_cache_mode, before) << c.argument;
  }
  EXPECT_EQ(Eng_OffscreenDisplayOf(&e_), nullptr);
}

TEST_F(Offscreen, AJobLoadsAPageToItsEnd) {
  ASSERT_TRUE(files_.ok());
  files_.Write("page.html", "<html><body>offscreen</body></html>\n");
  ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
  OffscreenJob job;
  ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, ENG_JOB_KEEP_CACHE_MODE), 1);
  EXPECT_EQ(Eng_OffscreenJobStep(&job), ENG_JOB_LOADING) << "nothing asked yet";
  const std::string url = Url("/page.html");
  ASSERT_EQ(Eng_OffscreenJobLoad(&job, LOAD_METHOD_GET, url.c_str(), int32_t(url.size()), nullptr,
                                 -1, nullptr, 0),
            0);
  EXPECT_EQ(RunJob(&job), ENG_JOB_DONE);
  EXPECT_EQ(job.finished, 1);
  EXPECT_EQ(job.cert_refused, 0);
  StrAtom shown = Frm_GetDocumentUrl(Eng_OffscreenSessionView(&job)->root);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::string(Str_AtomText(shown), size_t(Str_AtomLength(shown))), url);
  // A second page in the same job.
  const std::string missing = Url("/missing.html");
  ASSERT_EQ(Eng_OffscreenJobLoad(&job, LOAD_METHOD_GET, missing.c_str(),
                                 int32_t(missing.size()), nullptr, -1, nullptr, 0),
            0);
  EXPECT_NE(RunJob(&job), ENG_JOB_LOADING);
  // A URL no scheme handler can load starts nothing.
  EXPECT_EQ(Eng_OffscreenJobLoad(&job, LOAD_METHOD_GET, "nosuch:thing", 12, nullptr, -1, nullptr,
                                 0),
            -1);
  Eng_OffscreenJobClose(&job);
  // Without a view nothing loads.
  EXPECT_EQ(Eng_OffscreenLoadUrl(&e_, nullptr, LOAD_METHOD_GET, "http://x/", 9, nullptr, -1,
                                 nullptr, 0),
            -1);
}

// A step without a handler still takes the queued messages out (only
// released), so the queue never stalls behind them.
TEST_F(Offscreen, AStepWithoutAHandlerReleasesTheQueuedMessages) {
  StrAtom text = Str_AtomFromCStr("status");
  ASSERT_EQ(Eng_PostNetworkStatus(&e_, 1, text), 1);
  ASSERT_EQ(Eng_PostNetworkStatus(&e_, 2, text), 1);
  Str_AtomRelease(text);
  for (int32_t queued = Eng_GetMessageCount(&e_); queued > 0; --queued) {
    EXPECT_EQ(Eng_OffscreenServiceStep(&e_, nullptr, nullptr), 0);
    EXPECT_EQ(Eng_GetMessageCount(&e_), queued - 1);
  }
}

// A server whose certificate nobody has seen: the prompt is refused, the
// job notes it and the load ends without the page.
TEST_F(Offscreen, AServerCertificatePromptIsRefusedAndNoted) {
  const sslpeer::Certs& certs = sslpeer::Certs::Get();
  ASSERT_TRUE(sslpeer::Certs::Made());
  ASSERT_TRUE(files_.ok());
  files_.Write("page.html", "<html><body>secret</body></html>\n");
  std::string command = "cd '" + files_.folder() + "' && exec";
  for (const std::string& a : sslpeer::OpenSslServer(certs, "DEFAULT"))
    command += " '" + (a == "-www" ? std::string("-WWW") : a) + "'";
  ASSERT_TRUE(server_.Start({"sh", "-c", command}));
  ASSERT_EQ(Eng_SetServerCertHook(&e_), 1);
  OffscreenJob job;
  ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, ENG_JOB_KEEP_CACHE_MODE), 1);
  const std::string url = "https://localhost:" + std::to_string(server_.port()) + "/page.html";
  ASSERT_EQ(Eng_OffscreenJobLoad(&job, LOAD_METHOD_GET, url.c_str(), int32_t(url.size()), nullptr,
                                 -1, nullptr, 0),
            0);
  EXPECT_NE(RunJob(&job), ENG_JOB_LOADING);
  EXPECT_EQ(job.cert_refused, 1);
  EXPECT_EQ(Frm_GetDocumentUrl(Eng_OffscreenSessionView(&job)->root), nullptr);
  Eng_OffscreenJobClose(&job);
}

// The answers for the prompts of a page nobody looks at, type by type.
TEST_F(Offscreen, PromptsAreAnsweredWithoutAnybody) {
  OffscreenJob job;
  ASSERT_EQ(Eng_OffscreenJobOpen(&job, &e_, ENG_JOB_KEEP_CACHE_MODE), 1);
  const struct {
    intptr_t type;
    intptr_t answer;
  } cases[] = {
      {ENG_MSG_HISTORY_GO, 0},
      {ENG_MSG_CLOSE_WINDOW, 0},
      {ENG_MSG_OPEN_WINDOW, 0},
      {ENG_MSG_SERVER_CERT, 0},
      // Not a prompt the job answers: its preset (refuse) stands, so no
      // cookie is stored without somebody agreeing to it.
      {ENG_MSG_COOKIE_PROMPT, 99},
  };
  for (const auto& c : cases) {
    EngineMessage m;
    Eng_InitMessage(&m);
    m.type = c.type;
    MessageAnswer a;
    Eng_PresetAnswer(&m, &a);
    a.words[0] = 99;
    Eng_OffscreenJobHandleMessage(&job, &m, &a);
    EXPECT_EQ(a.words[0], c.answer) << "type " << c.type;
    Eng_ReleaseMessage(&m);
  }
  EXPECT_EQ(job.cert_refused, 1);
  Eng_OffscreenJobClose(&job);
}

}  // namespace
