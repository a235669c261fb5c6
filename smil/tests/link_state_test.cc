// The look of a SMIL link in its page states: the focus highlight follows
// the focus flag alone, and a link's block gains or loses exactly the
// highlight bits while its other declarations (and other focus bits) stay.
#include <gtest/gtest.h>

#include <vector>

#include "engine/page_elements.h"
#include "engine/page_events.h"
#include "smil/link_state.h"
#include "style/css_properties.names.h"
#include "style/decl_block.h"
#include "style/layout/box_style.h"

namespace {

constexpr uint32_t kHighlight = DECO_FOCUS | DECO_FOCUSED_LINK;

TEST(SmilLinkState, OnlyTheFocusHighlights) {
  const struct {
    uint32_t flags;
    uint32_t bits;
  } cases[] = {
      {PEL_LINK | PEL_STATE_LINK, 0},
      {PEL_LINK | PEL_STATE_VISITED | PEL_STATE_FOCUS, kHighlight},
      {PEL_LINK | PEL_STATE_LINK | PEL_STATE_FOCUS | PEL_STATE_ACTIVE, kHighlight},
      {PEL_LINK | PEL_STATE_LINK | PEL_STATE_ACTIVE | PEL_STATE_HOVER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Smil_LinkFocusBits(c.flags), c.bits);
  }
}

TEST(SmilLinkState, TheRecordHearsFocusBlurAndActivation) {
  const uint32_t events = Smil_LinkStateEvents();
  for (int32_t bit : {PNR_MASK_FOCUS, PNR_MASK_BLUR, PNR_MASK_ACTIVATE})
    EXPECT_TRUE(events & uint32_t(bit));
  EXPECT_FALSE(events & uint32_t(PNR_MASK_ALL));
}

class SmilLinkBlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Css_InitDeclStore(&store_, nullptr, nullptr), 1); }
  void TearDown() override {
    for (CellRef& block : held_) Css_ReleaseBlock(&block, &store_);
    Css_FreeDeclStore(&store_);
  }
  // A block with a colour and the given focus bits (none: no record).
  CellRef Own(uint32_t focus) {
    CellRef block = 0;
    DeclWriter w;
    EXPECT_EQ(Css_BeginDeclWrite(&w, &store_, &block, 0, 0x80), 1);
    Css_SetColor(&w, CSS_PROP_COLOR, 0, CSS_CODE_VALUE, 0x0000EE);
    if (focus) Css_SetFlagBits(&w, CSS_PROP_FOCUS_BITS, 0, focus, 1);
    EXPECT_EQ(Css_EndDeclWrite(&w), 1);
    held_.push_back(block);
    return block;
  }
  // The focus bits and colour of a block (-1 when absent).
  void Read(CellRef block, int64_t* focus, int64_t* colour) {
    DeclIterator iter;
    Css_DeclIterBegin(&iter, &block, &store_);
    const DeclarationRecord* f = Css_FindDeclaration(&iter, CSS_PROP_FOCUS_BITS);
    const DeclarationRecord* c = Css_FindDeclaration(&iter, CSS_PROP_COLOR);
    *focus = f ? int64_t(f->value) : -1;
    *colour = c ? int64_t(c->value) : -1;
    Css_DeclIterEnd(&iter);
  }
  DeclStore store_ = {};
  std::vector<CellRef> held_;
};

TEST_F(SmilLinkBlock, TheHighlightComesAndGoesAndTheRestStays) {
  const struct {
    const char* what;
    uint32_t own;   // focus bits of the link's own block
    uint32_t bits;  // asked for
    int64_t focus;  // the new block's
  } cases[] = {
      {"focus in", 0, kHighlight, kHighlight},
      {"focus out", kHighlight, 0, 0},
      {"again focused", kHighlight, kHighlight, kHighlight},
      {"other bits stay", kHighlight | DECO_UNDERLINE, 0, DECO_UNDERLINE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CellRef own = Own(c.own);
    CellRef block = 0;
    ASSERT_EQ(Smil_LinkStateBlock(&store_, own, c.bits, &block), 1);
    held_.push_back(block);
    int64_t focus = 0, colour = 0;
    Read(block, &focus, &colour);
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(colour, 0x0000EE);
    Read(own, &focus, &colour);  // the link's own block is left as it was
    EXPECT_EQ(focus, c.own ? int64_t(c.own) : -1);
  }
  CellRef bare = 0;  // a link without declarations of its own
  ASSERT_EQ(Smil_LinkStateBlock(&store_, 0, kHighlight, &bare), 1);
  held_.push_back(bare);
  int64_t focus = 0, colour = 0;
  Read(bare, &focus, &colour);
  EXPECT_EQ(focus, kHighlight);
  EXPECT_EQ(colour, -1);
}

}  // namespace
