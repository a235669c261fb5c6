// Browsing modes in the engine core: the mode a document takes when it
// becomes the frame's, the Rapid-Render show states from "waiting" through
// the host's settings to the page made again in full, the view's mode
// switch, the pre-scan options the view's settings keep, and the host
// configuration setters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/mem.h"
#include "engine/browsing_modes.h"
#include "engine/frame_services.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "markup/browsing_modes.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/tests/device_root.h"

namespace {

std::vector<std::string>* g_log = nullptr;

FrameDocumentHooks MakeDocs() {
  FrameDocumentHooks d = {};
  d.begin = [](void*, FrameRecord* f, LoadHandle, intptr_t, intptr_t) {
    g_log->push_back("begin mode " + std::to_string(f->layout_mode));
    return 1;
  };
  d.restart = [](void*, FrameRecord* f, const intptr_t*) {
    g_log->push_back("restart mode " + std::to_string(f->layout_mode));
    return 1;
  };
  return d;
}

class BrowsingModes : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    g_log = &log_;
    docs_ = MakeDocs();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    e_.views.frames.documents = &docs_;
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
  }
  void TearDown() override {
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    g_log = nullptr;
    PortDeviceTest::TearDown();
  }
  // Takes the queued messages (their types kept) with the default answers.
  void Drain() {
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      types_.push_back(m->type);
      MessageAnswer answer;
      Eng_PresetAnswer(m, &answer);
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  void Run() {
    for (int i = 0; i < 200; ++i) {
      Drain();
      const int32_t next = Eng_RunEngine(&e_);
      if (Eng_GetMessageCount(&e_) == 0 && next == ENG_IDLE && view_->pending_loads == 0) return;
    }
    Drain();
  }
  // Loads a memory document of the type into the top frame.
  void Load(int32_t type, const char* body) {
    StrAtom url = Str_AtomFromCStr(type == MIME_TEXT_HTML ? "about:page" : "about:text");
    ASSERT_EQ(Frm_LoadMemoryDocument(root_, url, type, body, int32_t(strlen(body)), -2, 0), 1);
    Str_AtomRelease(url);
    Load_FinishMemoryData(reinterpret_cast<LoadHandle>(root_->pending_load));
    Run();
    ASSERT_NE(root_->document_load, 0);
  }
  int Count37() const {
    int n = 0;
    for (int32_t t : types_) n += t == ENG_MSG_SETTINGS_APPLIED;
    return n;
  }

  EngineInstance e_;
  FrameDocumentHooks docs_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
  std::vector<std::string> log_;
  std::vector<int32_t> types_;
};

TEST_F(BrowsingModes, ADocumentTakesTheViewsModeWhenItCommits) {
  struct Case {
    int32_t view_mode, type;
    int32_t mode, show;
  } cases[] = {
      {DOC_MODE_FULL, MIME_TEXT_HTML, DOC_MODE_FULL, FRAME_SHOW_NORMAL},
      {DOC_MODE_TEXT, MIME_TEXT_HTML, DOC_MODE_TEXT, FRAME_SHOW_NORMAL},
      // A page without resources is ready to show in full at once.
      {DOC_MODE_RAPID, MIME_TEXT_HTML, DOC_MODE_RAPID, FRAME_SHOW_READY},
      {DOC_MODE_REDUCED, MIME_TEXT_HTML, DOC_MODE_REDUCED, FRAME_SHOW_NORMAL},
      // Only HTML has modes.
      {DOC_MODE_RAPID, MIME_TEXT_PLAIN, DOC_MODE_FULL, FRAME_SHOW_NORMAL},
  };
  for (const Case& c : cases) {
    view_->layout_mode = c.view_mode;
    Load(c.type, "<p>x</p>");
    EXPECT_EQ(root_->layout_mode, c.mode) << c.view_mode << " " << c.type;
    EXPECT_EQ(root_->target_layout_mode, c.mode);
    EXPECT_EQ(root_->layout_sub_state, c.show);
  }
  // The document began in its mode.
  EXPECT_EQ(log_[2], "begin mode 2");
}

// An inline frame's document takes the mode of the page that holds it; a
// document the frame itself is navigated to takes the view's.
TEST_F(BrowsingModes, AnInlineFramesDocumentTakesItsPagesMode) {
  view_->layout_mode = DOC_MODE_RAPID;
  Load(MIME_TEXT_HTML, "<p>x</p>");
  // The page was made again in full; the view stays in Rapid-Render.
  root_->layout_mode = DOC_MODE_FULL;
  FrameRecord* child = Frm_Create(&e_.views.frames, view_, root_, nullptr);
  ASSERT_NE(child, nullptr);
  struct Case {
    uint32_t parent_flags, load_kind;
    int32_t mode;
  } cases[] = {
      {FRAME_HAS_OBJECTS, 0, DOC_MODE_FULL},
      {FRAME_HAS_OBJECTS, LOAD_KIND_DOCUMENT, DOC_MODE_RAPID},
      {0, 0, DOC_MODE_RAPID},  // a frameset's frame
  };
  const char body[] = "<p>y</p>";
  for (const Case& c : cases) {
    root_->flags = (root_->flags & ~uint32_t(FRAME_HAS_OBJECTS)) | c.parent_flags;
    StrAtom url = Str_AtomFromCStr("about:inner");
    ASSERT_EQ(Frm_LoadMemoryDocument(child, url, MIME_TEXT_HTML, body, int32_t(sizeof body - 1),
                                     -2, c.load_kind),
              1);
    Str_AtomRelease(url);
    EXPECT_EQ(Doc_FrameBrowsingMode(child), c.mode) << c.parent_flags << " " << c.load_kind;
  }
}

TEST_F(BrowsingModes, ARapidPageIsReadyWhenItsResourcesAre) {
  view_->layout_mode = DOC_MODE_RAPID;
  Load(MIME_TEXT_HTML, "<p>x</p>");
  PageObject* page = &root_->page;
  ASSERT_TRUE(page->flags & PAGE_LISTS);
  root_->layout_sub_state = FRAME_SHOW_WAITING;
  // Without records the page is ready once its frame finished.
  EXPECT_EQ(Doc_RapidPageReady(page), 1);
  CellRef image = 0, sheet = 0, media = 0;
  StrAtom url = Str_AtomFromCStr("http://host/a.png");
  ASSERT_EQ(Page_NewLoadRecord(page, LOAD_TYPE_IMAGE, url, nullptr, 0, &image), 0);
  ASSERT_EQ(Page_NewLoadRecord(page, LOAD_TYPE_STYLE_SHEET, url, nullptr, 0, &sheet), 0);
  ASSERT_EQ(Page_NewLoadRecord(page, LOAD_TYPE_MEDIA, url, nullptr, 0, &media), 0);
  Str_AtomRelease(url);
  ASSERT_EQ(Page_SetLoadRecordType(page, image, LOAD_TYPE_IMAGE), 1);
  ASSERT_EQ(Page_SetLoadRecordType(page, sheet, LOAD_TYPE_STYLE_SHEET), 1);
  ASSERT_EQ(Page_SetLoadRecordType(page, media, LOAD_TYPE_MEDIA), 1);
  Page_Record(page, media)->flags |= LOAD_RECORD_APPROVAL;  // not one the page waits for
  EXPECT_EQ(Doc_RapidPageReady(page), 1);
  Page_Record(page, sheet)->flags |= LOAD_RECORD_APPROVAL;  // waits for the host
  EXPECT_EQ(Doc_RapidPageReady(page), 0);
  Doc_CheckRapidPage(page);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_WAITING);
  Page_Record(page, sheet)->flags &= ~uint32_t(LOAD_RECORD_APPROVAL);
  // A stopping frame shows nothing new.
  root_->flags |= FRAME_STOP_WORK;
  EXPECT_EQ(Doc_RapidPageReady(page), 0);
  root_->flags &= ~uint32_t(FRAME_STOP_WORK);
  Doc_CheckRapidPage(page);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_READY);
  // Only a waiting page becomes ready.
  EXPECT_EQ(Doc_RapidPageReady(page), 0);
}

TEST_F(BrowsingModes, TheHostsSettingsShowARapidPageInFull) {
  view_->layout_mode = DOC_MODE_RAPID;
  Load(MIME_TEXT_HTML, "<p>x</p>");
  log_.clear();
  // The page's load service finds it ready; the view slice asks the host once.
  Run();
  EXPECT_EQ(Count37(), 1);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_ASKED);
  Run();
  EXPECT_EQ(Count37(), 1);
  EXPECT_TRUE(log_.empty());
  // The host's answer: the page is made again in full.
  Frm_MarkSettingsApplied(&e_, view_, DOC_MODE_FULL);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_SETTLED);
  EXPECT_TRUE(view_->state & ENG_VIEW_LAYOUT_WORK);
  Run();
  EXPECT_EQ(log_, std::vector<std::string>{"restart mode 0"});
  EXPECT_EQ(root_->layout_mode, DOC_MODE_FULL);
  EXPECT_FALSE(view_->state & ENG_VIEW_LAYOUT_WORK);
  // The view stays in Rapid-Render: the next page begins reduced again.
  Load(MIME_TEXT_HTML, "<p>y</p>");
  EXPECT_EQ(root_->layout_mode, DOC_MODE_RAPID);
}

TEST_F(BrowsingModes, TheHostIsAskedOnlyWhenEveryRapidFrameIsReady) {
  view_->layout_mode = DOC_MODE_RAPID;
  Load(MIME_TEXT_HTML, "<p>x</p>");
  struct Case {
    int32_t view_mode, frame_mode, show;
    bool pending_work;
    int asked;
  } cases[] = {
      {DOC_MODE_RAPID, DOC_MODE_RAPID, FRAME_SHOW_READY, false, 1},
      {DOC_MODE_RAPID, DOC_MODE_RAPID, FRAME_SHOW_WAITING, false, 0},
      {DOC_MODE_RAPID, DOC_MODE_RAPID, FRAME_SHOW_NORMAL, false, 0},
      {DOC_MODE_RAPID, DOC_MODE_RAPID, FRAME_SHOW_READY, true, 0},
      {DOC_MODE_TEXT, DOC_MODE_RAPID, FRAME_SHOW_READY, false, 0},
      {DOC_MODE_RAPID, DOC_MODE_FULL, FRAME_SHOW_READY, false, 0},
  };
  for (const Case& c : cases) {
    types_.clear();
    view_->layout_mode = c.view_mode;
    root_->layout_mode = c.frame_mode;
    root_->layout_sub_state = c.show;
    if (c.pending_work) view_->state |= ENG_VIEW_LAYOUT_WORK;
    Eng_CheckModeSettings(&e_, view_);
    Drain();
    view_->state &= ~uint32_t(ENG_VIEW_LAYOUT_WORK);
    EXPECT_EQ(Count37(), c.asked) << c.show;
    EXPECT_EQ(root_->layout_sub_state, c.asked ? FRAME_SHOW_ASKED : c.show);
  }
  // An answer to nobody changes nothing.
  root_->layout_sub_state = FRAME_SHOW_READY;
  Eng_ModeSettingsReady(&e_, view_, 0);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_READY);
  EXPECT_FALSE(view_->state & ENG_VIEW_LAYOUT_WORK);
}

TEST_F(BrowsingModes, SwitchingTheViewsMode) {
  Frm_SetViewLayoutMode(&e_, view_, DOC_MODE_TEXT);
  EXPECT_EQ(view_->layout_mode, DOC_MODE_TEXT);  // no document yet: the view only
  Load(MIME_TEXT_HTML, "<p>x</p>");
  EXPECT_EQ(root_->layout_mode, DOC_MODE_TEXT);
  for (int32_t bad : {-1, 4}) {
    Frm_SetViewLayoutMode(&e_, view_, bad);
    EXPECT_EQ(view_->layout_mode, DOC_MODE_TEXT);
  }
  Frm_SetViewLayoutMode(&e_, view_, DOC_MODE_REDUCED);
  EXPECT_EQ(root_->layout_mode, DOC_MODE_REDUCED);
  EXPECT_EQ(root_->target_layout_mode, DOC_MODE_REDUCED);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_WAITING);
  root_->flags |= FRAME_OUTER_FRAMESET;
  Frm_SetViewLayoutMode(&e_, view_, DOC_MODE_FULL);
  EXPECT_EQ(root_->layout_sub_state, FRAME_SHOW_READY);
  root_->flags &= ~uint32_t(FRAME_OUTER_FRAMESET);
  // The shell's command then has the documents made again in the new mode.
  log_.clear();
  Frm_SetViewLayoutMode(&e_, view_, DOC_MODE_TEXT);
  Eng_SetViewOption(&e_, view_, VIEW_OPTION_BROWSING_MODE, 0);
  Run();
  EXPECT_EQ(log_, std::vector<std::string>{"restart mode 1"});
}

TEST_F(BrowsingModes, ViewSettingsNarrowThePreScan) {
  struct Case {
    uint32_t first, second, cleared;
  } cases[] = {
      {0, 0, DOC_SCAN_SKIP_APPLET},
      {0, VIEW_B_IMAGES_OFF, DOC_SCAN_SKIP_APPLET | DOC_SCAN_IMAGES},
      {0, 0x20, DOC_SCAN_SKIP_APPLET | DOC_SCAN_SHEETS},
      {0, 0x400, DOC_SCAN_SKIP_APPLET | DOC_SCAN_SCRIPTS},
      {0, 0x200, DOC_SCAN_SKIP_APPLET | DOC_SCAN_SKIP_NOSCRIPT},
      {VIEW_A_BIT_5, 0, DOC_SCAN_SKIP_APPLET | DOC_SCAN_NO_TEXT_YET | DOC_SCAN_SKIP_NOFRAMES},
      {VIEW_A_BIT_6, 0, DOC_SCAN_SKIP_APPLET | DOC_SCAN_SKIP_IFRAME},
      {VIEW_A_PLUGINS_OFF, 0, DOC_SCAN_SKIP_APPLET | DOC_SCAN_SKIP_NOEMBED},
  };
  for (const Case& c : cases) {
    view_->display.flags_a = c.first;
    view_->display.flags_b = c.second;
    EXPECT_EQ(Eng_RapidScanOptions(view_, DOC_SCAN_DEFAULT), DOC_SCAN_DEFAULT & ~c.cleared)
        << c.first << " " << c.second;
  }
}

TEST_F(BrowsingModes, HostConfigurationSetters) {
  view_->state = 0x10;
  EXPECT_EQ(Eng_SetViewBit2(view_, 0), 0x10u);
  EXPECT_EQ(view_->state, 0x12u);
  EXPECT_EQ(Eng_SetViewBit2(view_, 1), 0x12u);
  EXPECT_EQ(view_->state, 0x10u);
  Eng_SetFrameOptionWord(root_, 77);
  EXPECT_EQ(root_->display.word_119, 77);
  EXPECT_EQ(Eng_SetImageFormatEntry(&e_, 3, 9), 1);
  EXPECT_EQ(e_.pages.formats.display_format[3], 9);
  EXPECT_EQ(Eng_SetImageFormatEntry(&e_, -1, 9), 0);
  EXPECT_EQ(Eng_SetImageFormatEntry(&e_, PIX_FMT_CODE_LIMIT, 9), 0);
  EXPECT_EQ(Eng_SetLoaderPair(&e_, MIME_IMAGE_PNG, 4096), 1);
}

}  // namespace
