// The engine instance's HTML layout handler row, with the document layer's
// hooks installed and without them.
#include <gtest/gtest.h>

#include "base/mem.h"
#include "engine/instance.h"
#include "html/html_engine.h"
#include "html/html_layout.h"

namespace {

// Makes an engine instance with and without the HTML hooks and checks the layout handler it ends
// up with. The fixture starts the library before each test, and takes the hooks out before
// shutting it down, so a test that installs them leaves none for the next. FreeBytes lets the
// first test compare free memory around an instance's whole life.
int32_t FreeBytes() {
  int32_t free_bytes = 0, largest = 0;
  Mem_GetFreeStats(&free_bytes, &largest);
  return free_bytes;
}

class HtmlEngine : public testing::Test {
 protected:
  void SetUp() override { Eng_InitLibrary(); }
  void TearDown() override {
    Html_RemoveEngineHooks();
    Eng_TermLibrary();
  }
};

TEST_F(HtmlEngine, InstanceMakesAndFreesItsHtmlLayoutHandler) {
  Html_InstallEngineHooks();
  // Read once the hooks are in but before the instance exists, so hook installation cannot disturb
  // the comparison at the end.
  int32_t before = FreeBytes();
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  ASSERT_NE(engine.html_layout, nullptr);
  EXPECT_EQ(engine.html_layout->kind, LAYOUT_KIND_HTML);
  EXPECT_NE(engine.html_layout->styleElement, nullptr);
  EXPECT_EQ(engine.html_layout->navigate, nullptr);  // slot 6: no leave check
  // Scripts' DOM and attribute changes reach the change queue.
  EXPECT_NE(engine.html_layout->insertNodes, nullptr);
  EXPECT_NE(engine.html_layout->removeNodes, nullptr);
  EXPECT_NE(engine.html_layout->restyle, nullptr);
  EXPECT_NE(engine.html_layout->setAttribute, nullptr);
  // The cast relies on the handler being the leading part of an HtmlLayoutHandler, which the kind
  // checked above indicates.
  const auto* html = reinterpret_cast<const HtmlLayoutHandler*>(engine.html_layout);
  EXPECT_EQ(html->metrics.words[HTML_METRIC_DD_INDENT], 30);
  EXPECT_EQ(html->default_base_font_size, 3);
  Eng_TermInstance(&engine);
  EXPECT_EQ(engine.html_layout, nullptr);
  EXPECT_EQ(FreeBytes(), before);
}

TEST_F(HtmlEngine, WithoutTheHooksTheInstanceHasNoHtmlHandler) {
  EngineInstance engine;
  ASSERT_EQ(Eng_InitInstance(&engine), 1);
  EXPECT_EQ(engine.html_layout, nullptr);
  Eng_TermInstance(&engine);
}

}  // namespace
