// The HTML handler's answers for its frames: the document a render tree
// shows, an embedded sheet's text, and the frame words of the cascade.
#include <gtest/gtest.h>

#include <string>

#include "engine/views.h"
#include "html/frameset_elements.h"
#include "html/html_frames.h"
#include "html/tests/html_test_support.h"
#include "markup/render/render_tree.h"

namespace html_test {
namespace {

// Puts small loaded documents to the handler, with plain records in place of a live frame. A
// layout state is found through its binding, by frame or by render tree, once it has been noted.
// TearDown therefore forgets the state before the base fixture takes the document down. The other
// tests read style text, fill the page's frame fields from a FrameRecord, and compute a frameset's
// words straight from its node.
class HtmlFramesTest : public HtmlTest {
 protected:
  void TearDown() override {
    Html_ForgetBoundState(&state_);
    HtmlTest::TearDown();
  }
  int frame_ = 0;  // stands for the frame record
};

TEST_F(HtmlFramesTest, ARenderTreeFindsTheDocumentOfItsFrame) {
  Load("<frameset rows='50%,*'><frame src='a.html'></frameset>");
  RenderTree tree = {};
  // Only the address counts: the same pointer goes into the state's binding below, and that match
  // is what ties this tree to the document.
  tree.frame = &frame_;
  LayFrameDocument doc = {};
  EXPECT_EQ(Html_FrameDocument(&tree, &doc), 0);  // no state bound to the frame
  state_.binding.frame = &frame_;
  StrAtom base = Str_AtomFromCStr("http://127.0.0.1/x/");
  state_.page.base_url = base;
  state_.page.charset = 7;
  Html_NoteBoundState(&state_);
  Html_NoteBoundState(&state_);  // noted once only
  ASSERT_EQ(Html_FrameDocument(&tree, &doc), 1);
  const std::string text(doc.text, size_t(doc.textLength));
  EXPECT_NE(text.find("50%,*"), std::string::npos);
  EXPECT_NE(text.find("a.html"), std::string::npos);
  EXPECT_EQ(doc.baseUrl, base);
  EXPECT_EQ(doc.charset, 7);
  // By the tree itself, once the binding names it.
  RenderTree other = {};
  state_.binding.renderTree = &other;
  EXPECT_EQ(Html_StateOfTree(&other), &state_);
  // One call must undo both notes above; if the second had added another entry, the lookup below
  // would still find the state.
  Html_ForgetBoundState(&state_);
  EXPECT_EQ(Html_FrameDocument(&tree, &doc), 0);
  // The state's pointer is cleared before the test gives up its reference, so the state is not
  // left naming a released atom.
  state_.page.base_url = nullptr;
  Str_AtomRelease(base);
}

TEST_F(HtmlFramesTest, StyleTextIsTheElementsFirstTextChild) {
  Load("<style>p { color: red }</style><style></style><style><!-- x --></style><p>x");
  struct Case {
    int nth;
    int32_t result;
    const char* text;
  };
  const Case cases[] = {
      {0, 1, "p { color: red }"},
      {1, -5, nullptr},  // no text: the page finishes the sheet empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    const char* text = nullptr;
    // The charset starts at -2, below the lowest value accepted further down, so a call that never
    // sets it fails the check.
    int32_t length = 0, charset = -2;
    CellRef style = Element("style", c.nth);
    ASSERT_NE(style, 0u);
    EXPECT_EQ(Html_StyleTextOf(&state_, style, &text, &length, &charset), c.result);
    if (c.text) {
      EXPECT_EQ(std::string(text, size_t(length)), c.text);
      EXPECT_GE(charset, -1);
    }
  }
  const char* text = nullptr;
  int32_t length = 0, charset = 0;
  // A node of 0 gives the same -5 as a style element without text.
  EXPECT_EQ(Html_StyleTextOf(&state_, 0, &text, &length, &charset), -5);
}

TEST_F(HtmlFramesTest, TheFrameGivesMarginsAndFlags) {
  auto* frame = new FrameRecord();
  frame->viewport.margin_width = 4;
  frame->viewport.margin_height = -1;
  frame->display.flags_a = 16 | 32 | 4 | 2;
  frame->display.flags_b = 0x200 | 0x1000 | 1;
  frame->layout_mode = 2;
  Html_FillFrameContext(&state_, frame);
  EXPECT_EQ(state_.page.margin_width, 4);
  EXPECT_EQ(state_.page.margin_height, -1);
  EXPECT_EQ(state_.page.view_flags, uint32_t{HTML_VIEW_FIT_TO_WIDTH | HTML_VIEW_SHOW_NOEMBED |
                                             HTML_VIEW_SHOW_NOFRAMES});
  EXPECT_EQ(state_.page.frame_mode, 2);
  EXPECT_EQ(state_.page.frame_flags, uint32_t{HTML_FRAME_SCRIPTS_OFF | HTML_FRAME_HIDE_NOSCRIPT});
  // The second fill starts from the page flags left by the first. Getting zero shows that the fill
  // replaces those words and does not just add bits to them.
  frame->display.flags_a = 0;
  frame->display.flags_b = 0;
  Html_FillFrameContext(&state_, frame);
  EXPECT_EQ(state_.page.view_flags, 0u);
  EXPECT_EQ(state_.page.frame_flags, 0u);
  delete frame;
}

// The border width of an outermost frameset: its border attribute, else
// by its frame border.
TEST_F(HtmlFramesTest, BorderWidthsByFrameBorder) {
  // A numeric border wins over frameborder: "frameborder=no border=9" gives 9, not the off width.
  // A border that is no number, such as "x", counts as absent, and with no frameborder either the
  // on width applies.
  struct Case {
    const char* attributes;
    int32_t width;
  } cases[] = {
      {"", HTML_FRAME_BORDER_ON_WIDTH},
      {" frameborder=0", HTML_FRAME_BORDER_OFF_WIDTH},
      {" frameborder=no border=9", 9},
      {" border=x", HTML_FRAME_BORDER_ON_WIDTH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    Load(std::string("<frameset") + c.attributes + "><frame></frameset>");
    CellRef node = Element("frameset");
    ASSERT_NE(node, 0u);
    BoxWord words[FRAMESET_WORDS];
    Html_FramesetWords(&state_, node, nullptr, words);
    EXPECT_EQ(words[HTML_FRAMESET_WIDTH], c.width);
  }
}

}  // namespace
}  // namespace html_test
