// An element's display changed by script on a built page: a hidden element
// shown by a style write or by a class whose rule shows it gets its boxes
// (with its descendants') and takes room; one hidden the same ways loses
// them; inside a hidden element nothing shows; content put before a hidden
// element takes its place. Checked through the elements' metrics and their
// records in the render tree.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "bindings/tests/css_page_view.h"
#include "html/dom_changes.h"
#include "html/html_frames.h"
#include "style/layout/box_construct.h"

namespace {

const char kPage[] =
    "<html><head><title>Display</title>\n"
    "<style>.off { display: none } .on { display: block } .gone { display: none }</style>\n"
    "</head><body>\n"
    "<p id=before>before</p>\n"
    "<div id=hidden style='display: none'>hidden <span id=inner>inner</span></div>\n"
    "<div id=classed class=off><b id=bold>classed</b></div>\n"
    "<p id=shown>shown</p>\n"
    "<p id=after>after</p>\n"
    "</body></html>\n";

class StyleDisplayTest : public CssPageViewTest {
 protected:
  void Load() { ASSERT_TRUE(LoadHtml(kPage)); }
  // A metric of the element (offsetHeight, offsetTop), -1 when none.
  int Metric(const char* id, const char* member) {
    const std::string text =
        EvalAfter("", std::string("document.getElementById('") + id + "')." + member);
    return text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ? -1
                                                                             : std::stoi(text);
  }
  int Height(const char* id) { return Metric(id, "offsetHeight"); }
  int Top(const char* id) { return Metric(id, "offsetTop"); }
  // "class N principal" of the element's record in the render tree: its
  // layout class and whether it has a principal box; "no record" without one.
  std::string Boxes(const char* id) {
    HtmlLayoutState* state = Html_StateOfFrame(frame_);
    DomTree* dom = Html_FrameDocumentTree(frame_);
    if (state == nullptr || dom == nullptr) return "no state";
    const CellRef node = csspage::FindById(dom, id, int32_t(std::strlen(id)));
    RenderTree* tree = Html_RenderTreeOf(state);
    const CellRef record = node != 0 ? Html_RenderRecordOf(state, node) : 0;
    if (tree == nullptr || record == 0) return "no record";
    const int32_t layout_class = Box_GetI32(tree, record, ELEM_CLASS) & 0xFF;
    return "class " + std::to_string(layout_class) +
           (Box_GetRef(tree, record, ELEM_PRINCIPAL) != 0 ? " principal" : " none");
  }
};

TEST_F(StyleDisplayTest, AStyleWriteShowsAHiddenElementAndHidesItAgain) {
  Load();
  EXPECT_EQ(Height("hidden"), 0);
  EXPECT_EQ(Boxes("hidden"), "class 0 none");
  const int after_top = Top("after");
  ASSERT_GT(after_top, 0);
  // Inside a hidden element nothing is shown, whatever its own display.
  EvalAfter("styleOf('inner').display = 'block'", "0");
  EXPECT_EQ(Boxes("inner"), "class 0 none");
  EXPECT_EQ(Height("inner"), 0);

  EvalAfter("styleOf('hidden').display = 'block'", "0");
  EXPECT_GT(Height("hidden"), 0);
  EXPECT_EQ(Boxes("hidden"), "class " + std::to_string(LC_BLOCK) + " principal");
  EXPECT_EQ(Boxes("inner"), "class " + std::to_string(LC_BLOCK) + " principal");
  EXPECT_GT(Height("inner"), 0);
  EXPECT_GT(Top("after"), after_top) << "the shown element takes room";
  // In its place: after the paragraph before it, before the one after it
  // (the hidden sibling between them marks no place).
  EXPECT_LT(Top("before"), Top("hidden"));
  EXPECT_LT(Top("hidden"), Top("shown"));
  EXPECT_EQ(EvalAfter("", "currentStyleOf('hidden').display"), "block");

  EvalAfter("styleOf('hidden').display = 'none'", "0");
  EXPECT_EQ(Height("hidden"), 0);
  EXPECT_EQ(Boxes("hidden"), "class 0 none");
  EXPECT_EQ(Top("after"), after_top);

  // Shown as an inline element this time.
  EvalAfter("styleOf('hidden').display = 'inline'", "0");
  EXPECT_EQ(Boxes("hidden"), "class " + std::to_string(LC_INLINE) + " principal");
  EXPECT_GT(Height("hidden"), 0);
}

TEST_F(StyleDisplayTest, AClassChangeShowsAHiddenElementAndHidesItAgain) {
  Load();
  EXPECT_EQ(Height("classed"), 0);
  const int after_top = Top("after");
  EvalAfter("document.getElementById('classed').className = 'on'", "0");
  EXPECT_GT(Height("classed"), 0);
  EXPECT_EQ(Boxes("classed"), "class " + std::to_string(LC_BLOCK) + " principal");
  EXPECT_EQ(Boxes("bold"), "class " + std::to_string(LC_INLINE) + " principal");
  EXPECT_GT(Top("after"), after_top);
  EXPECT_LT(Top("before"), Top("classed"));
  EXPECT_LT(Top("classed"), Top("shown"));

  EvalAfter("document.getElementById('shown').className = 'gone'", "0");
  EXPECT_EQ(Height("shown"), 0);
  EXPECT_EQ(Boxes("shown"), "class 0 none");

  EvalAfter("document.getElementById('classed').className = 'off'", "0");
  EXPECT_EQ(Height("classed"), 0);
  EXPECT_EQ(Boxes("classed"), "class 0 none");
  EXPECT_LT(Top("after"), after_top) << "both gone";
}

// New content put before a hidden element goes in its place, not at the
// end of the block.
TEST_F(StyleDisplayTest, ContentInsertedBeforeAHiddenElementKeepsItsPlace) {
  Load();
  EvalAfter(
      "var p = document.createElement('p'); p.id = 'added'; "
      "p.appendChild(document.createTextNode('added')); "
      "document.body.insertBefore(p, document.getElementById('classed'))",
      "0");
  EXPECT_GT(Height("added"), 0);
  EXPECT_LT(Top("before"), Top("added"));
  EXPECT_LT(Top("added"), Top("shown"));
}

}  // namespace
