// The start of a page's BODY on a frame of the headless screen: its SCROLL
// attribute sets the viewport's scroll bars.
#include <gtest/gtest.h>

#include <string>

#include "engine/frame_documents_queries.h"
#include "engine/navigation.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/tests/page_view_fixture.h"

namespace {

class BodyStart : public HtmlPageViewTest {};

// SCROLL "yes" always shows the scroll bars, "no" never, anything else
// leaves them automatic; the value is read as an attribute value, its
// spaces and letter case aside.
TEST_F(BodyStart, TheScrollAttributeSetsTheScrollBars) {
  struct Case {
    const char* attribute;
    uint32_t mode;
  } cases[] = {
      {"", VIEWPORT_OVERRIDE_AUTO},
      {" scroll=yes", VIEWPORT_OVERRIDE_ALWAYS},
      {" scroll=' no '", VIEWPORT_OVERRIDE_BITS},
      {" scroll=YES", VIEWPORT_OVERRIDE_ALWAYS},
      {" scroll=auto", VIEWPORT_OVERRIDE_AUTO},
      {" scroll=noway", VIEWPORT_OVERRIDE_AUTO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    ASSERT_EQ(LoadPage(std::string("<html><body") + c.attribute + "><p>text</p></body></html>"), 1);
    const Viewport* vp = Frm_GetViewport(frame_);
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(vp->flags & VIEWPORT_OVERRIDE_BITS, c.mode);
  }
}

}  // namespace
