// Content types declared for the host: each registration keeps its own
// descriptor and binds the type to the dispatch table's hand-over entry;
// the default type binds the table's default entry.
#include <gtest/gtest.h>

#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "port/tests/device_root.h"
#include "style/paint/host_content.h"

namespace {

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
  EXPECT_EQ(loud.filter(1234), 1234);
  EXPECT_EQ(loud.engine, &e_);
  ASSERT_NE(HostEntry(), 0u);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, kType), HostEntry());
}

TEST_F(HostContentTypes, TheDefaultTypeBindsTheDefaultEntry) {
  ASSERT_NE(DocType_EntryForType(&e_.doc_types, 10), 0u);  // text/html keeps its builder
  ASSERT_EQ(Paint_RegisterHostContentType(&e_.host_content, CONTENT_DEFAULT_TYPE, 7, 1, &e_), 1);
  EXPECT_EQ(e_.host_content.items[0].context, 7u);
  EXPECT_EQ(DocType_EntryForType(&e_.doc_types, CONTENT_DEFAULT_TYPE), HostEntry());
  EXPECT_NE(DocType_EntryForType(&e_.doc_types, 10), HostEntry());
}

}  // namespace
