// Content types declared for the host: each registration keeps its own
// descriptor and binds the type to the dispatch table's hand-over entry;
// the default type binds the table's default entry.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/tree_store.h"
#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "port/tests/device_root.h"
#include "style/paint/host_content.h"

namespace {

// Runs each test on a fresh engine instance and follows a declared content type through three of
// its tables: the descriptors in host_content, the type bindings in doc_types and the handlers in
// downloads. The first two tests read back what a registration left in the descriptors and
// bindings. The last replaces a descriptor's posting functions and calls the handler's entries by
// hand, so no real host is needed. The library starts before the instance and ends after it.
class HostContentTypes : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
  }
  void TearDown() override {
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    PortDeviceTest::TearDown();
  }
  CellRef HostEntry() { return DocType_GetHostEntry(&e_.doc_types); }
  EngineInstance e_{};
};

TEST_F(HostContentTypes, ATypeRegisteredTwiceHasTwoDescriptorsAndOneBinding) {
  constexpr int32_t kType = 12;  // text/plain
  ASSERT_EQ(Eng_AddHandoverType(&e_, kType), 1);
  ASSERT_EQ(Eng_AddHandoverTypeQuiet(&e_, kType), 1);
  ASSERT_EQ(e_.host_content.count, 2);
  const HostContentDescriptor& loud = e_.host_content.items[0];
  const HostContentDescriptor& quiet = e_.host_content.items[1];
  EXPECT_EQ(loud.size, sizeof(HostContentDescriptor));
  EXPECT_EQ(loud.content_type, kType);
  EXPECT_EQ(loud.context, 0u);
  EXPECT_EQ(loud.first, Paint_PostContentToHost);
  EXPECT_EQ(quiet.first, nullptr) << "the quiet kind asks for the second message only";
  EXPECT_EQ(quiet.second, Paint_PostContentToHost2);
  // The registration's own filter passes content through unchanged, so the posters would see the
  // same value.
  EXPECT_EQ(loud.filter(1234), 1234);
  EXPECT_EQ(loud.engine, &e_);
  ASSERT_NE(HostEntry(), 0u);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kType), HostEntry());
}

TEST_F(HostContentTypes, TheDefaultTypeBindsTheDefaultEntry) {
  // Checked before the default type is registered, so the last expectation compares two real
  // entries and not a missing one with the host's.
  ASSERT_NE(DocType_EntryForType(&e_.doc_types, 10), 0u);  // text/html keeps its builder
  ASSERT_EQ(Paint_RegisterHostContentType(&e_.host_content, CONTENT_DEFAULT_TYPE, 7, 1, &e_), 1);
  EXPECT_EQ(e_.host_content.items[0].context, 7u);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, CONTENT_DEFAULT_TYPE), HostEntry());
  EXPECT_NE(DocType_EntryForType(&e_.doc_types, 10), HostEntry());
}

// A declared type is handed over through its descriptor: the download
// table's handler of the type calls the descriptor's posters with the
// filtered content.
TEST_F(HostContentTypes, TheHandOverCallsTheTypesDescriptor) {
  constexpr int32_t kType = 12;  // text/plain
  ASSERT_EQ(Eng_AddHandoverType(&e_, kType), 1);
  ASSERT_EQ(e_.host_content.count, 1);
  // Static, because the posters below are plain function pointers and their lambdas cannot capture
  // a local; cleared since a repeated run in the same process would find the old calls.
  static std::vector<std::pair<int, intptr_t>> calls;
  calls.clear();
  // A reference, not a copy: the handler has to find the replaced posters in the stored
  // descriptor.
  HostContentDescriptor& d = e_.host_content.items[0];
  d.first = [](const HostContentDescriptor*, intptr_t, intptr_t content) -> int32_t {
    calls.emplace_back(17, content);
    return 0;
  };
  d.second = [](const HostContentDescriptor*, intptr_t, intptr_t content) -> int32_t {
    calls.emplace_back(18, content);
    // The failure that completion must pass on as a non-zero result, while the 0 from the first
    // poster comes back as 0.
    return -6;
  };
  CellRef handler = 0;
  TreeStore* store = e_.downloads.store;
  for (CellRef h = Coll_TreeLinks(store, e_.downloads.handlers)->first_child; h != 0;
       h = Coll_TreeLinks(store, h)->next) {
    if (static_cast<HostContentHandler*>(Coll_TreePayload(store, h))->type == kType) handler = h;
  }
  ASSERT_NE(handler, 0u);
  const auto* record = static_cast<HostContentHandler*>(Coll_TreePayload(store, handler));
  ASSERT_NE(record->arrival, nullptr);
  EXPECT_EQ(record->arrival(&e_.downloads, handler, 77), 0);
  EXPECT_NE(record->completion(&e_.downloads, handler, 78), 0) << "a failing post is reported";
  EXPECT_EQ(calls, (std::vector<std::pair<int, intptr_t>>{{17, 77}, {18, 78}}));
}

}  // namespace
