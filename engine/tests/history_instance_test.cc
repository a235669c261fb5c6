// The engine's stores in place: settings 79, 95 and 28 reach the history
// class and the visited stores, the host saves and loads the visited file
// through the instance, and the history-navigation slots are installed.
#include <gtest/gtest.h>

#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "engine/history_frames.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "engine/visited_store.h"
#include "engine/views.h"
#include "net/load_jobs.h"

namespace {

class HistoryInstance : public testing::Test {
 protected:
  void SetUp() override {
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&engine_), 1);
    Eng_InitSettings(&record_, 0);
  }
  void TearDown() override {
    Eng_FreeSettings(&record_);
    Eng_TermInstance(&engine_);
    Eng_TermLibrary();
  }
  void Apply(int32_t index, int32_t value) {
    Eng_SetSettingInt(&record_, index, value);
    Eng_ApplySettings(&engine_, &record_, 0);
    Eng_FreeSettings(&record_);
    Eng_InitSettings(&record_, 0);
  }
  void Visit(const char* url) {
    VisitRecord v{};
    v.url = Str_AtomFromCStr(url);
    Time_Now(&v.time);
    Eng_VisitedAdd(Eng_InstanceVisitedStore(&engine_), &v);
    Str_AtomRelease(v.url);
  }
  EngineInstance engine_;
  EngineSettings record_;
};

TEST_F(HistoryInstance, SettingsReachTheHistoryAndTheStores) {
  EXPECT_EQ(engine_.views.history.limit, 10);
  EXPECT_EQ(engine_.views.visited_settings.limit, 100);
  for (const char* u : {"http://a/", "http://b/", "http://c/"}) Visit(u);
  VisitedStore* store = Eng_InstanceVisitedStore(&engine_);
  ASSERT_EQ(store->count, 3);
  Apply(ENG_SET_HISTORY_LIMIT, 30);
  EXPECT_EQ(engine_.views.history.limit, 30);
  EXPECT_EQ(engine_.views.history.remember_forms, 1u);
  Apply(ENG_SET_REMEMBER_FORM_VALUES, 0);
  EXPECT_EQ(engine_.views.history.remember_forms, 0u);
  Apply(ENG_SET_REMEMBER_FORM_VALUES, 1);
  EXPECT_EQ(engine_.views.history.remember_forms, 1u);
  Apply(ENG_SET_VISITED_LIMIT, 2);  // trims at once
  EXPECT_EQ(store->count, 2);
  Apply(ENG_SET_VISITED_EXPIRY_DAYS, 0);  // expires everything at once
  EXPECT_EQ(store->count, 0);
  // The history-navigation slots are the history's.
  ASSERT_NE(engine_.frames, nullptr);
  EXPECT_NE(engine_.frames->history_complete, nullptr);
  EXPECT_NE(engine_.frames->history_frame_list, nullptr);
}

TEST_F(HistoryInstance, HostSavesAndLoadsTheVisitedFile) {
  Visit("http://a/");
  Visit("http://b/");
  const int32_t size = Eng_SaveVisited(&engine_, nullptr, 0);
  ASSERT_GT(size, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  ASSERT_EQ(Eng_SaveVisited(&engine_, bytes.data(), size), size);
  Eng_InstanceVisitedClear(&engine_);
  EXPECT_EQ(Eng_InstanceVisitedStore(&engine_)->count, 0);
  EXPECT_EQ(Eng_LoadVisited(&engine_, bytes.data(), size), size);
  EXPECT_EQ(Eng_InstanceVisitedStore(&engine_)->count, 2);
  StrAtom a = Str_AtomFromCStr("http://a/");
  EXPECT_NE(Frm_VisitedLookup(Eng_InstanceVisitedStore(&engine_), a), nullptr);
  Str_AtomRelease(a);
}

// A frame of the view showing the finished document at http://a/.
struct ShownDocument {
  explicit ShownDocument(EngineView* view) {
    job.url = Str_AtomFromCStr("http://a/");
    load.job = &job;
    frame.view = view;
    frame.document_load = reinterpret_cast<intptr_t>(&load);
  }
  ~ShownDocument() { Str_AtomRelease(job.url); }
  LoadJob job{};
  LoadHandleRecord load{};
  FrameRecord frame{};
};

// A host view records a finished document's visit only while its host option
// word allows it, whatever the address of its host object.
TEST_F(HistoryInstance, HostViewsRecordVisitsByTheirOptionWord) {
  alignas(8) char host_objects[16] = {};
  struct Case {
    void* host_context;
    uint32_t options;
    int32_t recorded;
  } cases[] = {
      {host_objects, 0, 0},
      {host_objects + 2, 0, 0},  // an address with the option's bit set
      {host_objects, VIEW_HOST_RECORD_VISITS, 1},
      {host_objects + 2, VIEW_HOST_RECORD_VISITS, 1},
  };
  VisitedStore* store = &engine_.views.host.visited;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.options << " at offset "
                                    << static_cast<char*>(k.host_context) - host_objects);
    Eng_VisitedClear(store);
    EngineView view{};
    view.view_class = &engine_.views.host;
    view.state = VIEW_STATE_HOST_NAVIGATED;
    view.host_context = k.host_context;
    view.host_options = k.options;
    ShownDocument shown(&view);
    Frm_RecordVisit(&shown.frame);
    EXPECT_EQ(store->count, k.recorded);
  }
  Eng_VisitedClear(store);
}

// A recorded visit keeps its title in the character set the title came in.
TEST_F(HistoryInstance, AVisitKeepsTheCharsetOfItsTitle) {
  VisitedStore* store = &engine_.views.standard.visited;
  Eng_VisitedClear(store);
  EngineView view{};
  view.view_class = &engine_.views.standard;
  ShownDocument shown(&view);
  shown.frame.title = Str_BufFromCStr("\x93\xfa\x96\x7b");
  shown.frame.title_charset = CS_SHIFT_JIS;
  Frm_RecordVisit(&shown.frame);
  ASSERT_NE(store->newest, nullptr);
  EXPECT_EQ(store->newest->charset, CS_SHIFT_JIS);
  Mem_FreeBuffer(shown.frame.title);
  Eng_VisitedClear(store);
}

}  // namespace
