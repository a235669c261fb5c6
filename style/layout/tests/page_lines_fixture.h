// A paragraph of the document tree's text in a real page font (the device's
// DejaVu Sans through FreeType), in one line container of a headless frame,
// laid out by the production text source the shell installs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "engine/page_fonts.h"
#include "engine/tests/headless_view.h"
#include "markup/dom_tree.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/layout/document_text.h"
#include "style/layout/layout_common.h"

// Sets up one paragraph that can be formatted with real glyph widths. SetUp picks a page font,
// stores this text in a document tree, builds boxes down to container_ and adds a run over the
// stored text, with a mark that names the font. A test then sets the container's line width,
// formats, and compares the fragments with Measure.
const char kText[] =
    "Larkspan lays out paragraphs of mixed text in the fonts the page names, breaking "
    "lines between words so that no line is wider than its block.";

class PageLinesTest : public HeadlessViewTest {
 protected:
  void SetUp() override {
    HeadlessViewTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // code would go on to use a frame that may not exist.
    if (HasFatalFailure()) return;
    page_ = &frame_->page;
    const FontRequest medium = {-5, 0, 4, 0, 0, 3};
    FontSlotTable* table = Frm_GetGlyphCache(&frame_->draw);
    int32_t charset = table && table->main_count > 0 ? table->main[0].charset : 0;
    font_ = Eng_FontRecord(Eng_GetFont(page_, nullptr, &medium, charset));
    ASSERT_FALSE(!font_ || font_->metrics[FONT_METRIC_HEIGHT] <= 0)
        << "the device has no page font";
    ASSERT_EQ(Doc_InitTree(&dom_, nullptr), 1);
    // Set only once the tree is initialised: gtest calls TearDown even after a failed SetUp, and
    // TearDown must not end a tree that was never begun.
    dom_up_ = true;
    int32_t offset = 0, length = 0;
    ASSERT_EQ(Doc_StoreText(&dom_, kText, static_cast<int32_t>(std::strlen(kText)), DOM_STORE_KEEP,
                            &offset, &length),
              1);
    dom_.textCharset = CS_UTF8;
    tree_ = &vp_->tree;
    tree_->document = &dom_;
    CellRef layer = Box_NewKind3(tree_, 0, 0);
    ASSERT_NE(layer, 0u);
    tree_->rootBox = layer;
    CellRef flow = Box_AddKind8Group(tree_, layer);
    CellRef root = Box_InsertKind11(tree_, flow, 0, BLOCK_CODE_ROOT);
    Box_SetI32(tree_, root, BLOCK_WIDTH, 240);
    CellRef block = Box_InsertKind11(tree_, root, 0, BLOCK_CODE_BLOCK);
    container_ = Box_InsertKind19(tree_, block, 0);
    ASSERT_NE(container_, 0u);
    // The paragraph's element mark names the page font.
    CellRef mark = Box_InsertKind20(tree_, root, 0);
    ASSERT_NE(mark, 0u);
    // The group is read, changed and written back, so the values not named here stay as the new
    // mark had them.
    StyleRecord text;
    Lay_GetStyleGroup(tree_, mark, FLOW_STYLE2, 2, &text);
    text.value[S2_FONT] = static_cast<int32_t>(font_->cell);
    text.value[S2_ASCENT] = font_->metrics[FONT_METRIC_ASCENT];
    text.value[S2_DESCENT] = font_->metrics[FONT_METRIC_DESCENT];
    text.value[S2_LINE_HEIGHT] = font_->metrics[FONT_METRIC_HEIGHT];
    ASSERT_EQ(Lay_SetStyleGroup(tree_, mark, FLOW_STYLE2, &text), 1);
    run_ = Box_InsertKind21_0(tree_, container_, 0, static_cast<int32_t>(mark), offset, length);
    ASSERT_NE(run_, 0u);
    Lay_InstallLineFormatting(Lay_DocumentTextSource());
  }
  void TearDown() override {
    Lay_InstallLineFormatting(nullptr);
    // The tree lets go of the document before dom_ is ended; tree_ is still null if SetUp stopped
    // early.
    if (tree_) tree_->document = nullptr;
    if (dom_up_) Doc_TermTree(&dom_);
    HeadlessViewTest::TearDown();
  }

  // start counts bytes in kText, not in the text store, and the length rule matches the charset
  // given to dom_.
  int32_t Measure(int32_t start, int32_t length) {
    TextLengthRule rule;
    Eng_TextLengthRuleFor(CS_UTF8, &rule);
    return Eng_MeasureText(frame_, font_, reinterpret_cast<const uint8_t*>(kText) + start, length, 0,
                           &rule);
  }

  PageObject* page_ = nullptr;
  const FontRecord* font_ = nullptr;
  DomTree dom_ = {};
  bool dom_up_ = false;
  RenderTree* tree_ = nullptr;
  CellRef container_ = 0, run_ = 0;
};
