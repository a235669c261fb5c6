// End to end over a real page: a paragraph of the document tree's text, in
// a page font the device's FreeType faces give (DejaVu Sans), broken into
// lines by the production text source the shell installs. Every fragment is
// as wide as the page fonts measure its bytes, no line passes its band
// unless one word alone does, and the words come out in order. A frame
// without a document gets no lines.
#include "style/layout/tests/page_lines_fixture.h"

namespace {

TEST_F(PageLinesTest, AParagraphBreaksIntoLinesMeasuredInThePageFont) {
  for (int32_t width : {100, 160, 240}) {
    SCOPED_TRACE(width);
    Box_SetI32(tree_, container_, CONT_LINE_WIDTH, width);
    InlineFormatOptions options = {};
    ASSERT_EQ(Lay_FormatInlineContainer(tree_, container_, &options), 1);
    std::string words;
    int lines = 0;
    int32_t y = -1;
    for (CellRef f = Coll_TreeLinks(&tree_->store, run_)->first_child; f;
         f = Coll_TreeLinks(&tree_->store, f)->next) {
      int32_t start = lay::W(tree_, f, FRAG_START), length = lay::W(tree_, f, FRAG_LENGTH);
      std::string piece(kText + start, static_cast<size_t>(length));
      EXPECT_EQ(lay::W(tree_, f, FRAG_WIDTH), Measure(start, length)) << piece;
      EXPECT_TRUE(lay::W(tree_, f, FRAG_WIDTH) <= width || piece.find(' ') == std::string::npos)
          << piece;
      EXPECT_GT(lay::W(tree_, f, FRAG_Y), y) << "each fragment on a line of its own";
      y = lay::W(tree_, f, FRAG_Y);
      EXPECT_EQ(lay::W(tree_, f, FRAG_HEIGHT), font_->metrics[FONT_METRIC_HEIGHT]);
      words += (words.empty() ? "" : " ") + piece;
      lines++;
    }
    EXPECT_EQ(words, kText);
    EXPECT_GT(lines, width < 240 ? 2 : 1);
    EXPECT_EQ(lay::W(tree_, container_, CONT_HEIGHT), lines * font_->metrics[FONT_METRIC_HEIGHT]);
  }
  // A frame without a document: no lines, and not a failure.
  tree_->document = nullptr;
  InlineFormatOptions options = {};
  EXPECT_EQ(Lay_FormatInlineContainer(tree_, container_, &options), 1);
  EXPECT_EQ(lay::W(tree_, container_, CONT_HEIGHT), 0);
}

}  // namespace
