// The output device a page's style values are measured for comes from the
// engine's style environment, as it stood when the page was made.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "html/tests/page_view_fixture.h"
#include "style/css_parser.h"

namespace {

class PageStyleDevice : public HtmlPageViewTest {};

TEST_F(PageStyleDevice, APageMeasuresForTheEnginesDevice) {
  struct Case {
    const char* name;
    int16_t device[4];  // pixels per inch, thick, medium, thin
  } cases[] = {
      {"as set up", {96, 6, 4, 2}},
      {"a smaller screen", {72, 5, 3, 1}},
      {"a denser screen", {192, 12, 8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page_SetStyleDevice(&e_.pages, c.device);
    ASSERT_EQ(LoadPage("<html><body><p style='border: thin solid'>text</p></body></html>"), 1);
    const auto* parser = reinterpret_cast<const CssParser*>(frame_->page.style_parser);
    ASSERT_NE(parser, nullptr);
    EXPECT_EQ(std::memcmp(parser->device, c.device, sizeof c.device), 0);
    EXPECT_EQ(std::memcmp(parser->env->device, c.device, sizeof c.device), 0);
  }
}

}  // namespace
