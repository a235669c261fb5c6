// The page's fonts over the port's real font table: the device stand-in's
// FreeType faces as fontconfig lists them (DejaVu Sans here), their slots
// with cached fonts, metrics and width tables, chosen for family lists with
// quotes, weights, slants and logical sizes, and text measured by the
// copied width table alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "device/ui/gdi.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_fonts.h"
#include "engine/views.h"
#include "port/ui/font_slots.h"
#include "port/ui/tests/ui_fixture.h"
#include "port/ui/ui_table.h"

namespace {

// Checks the engine's page font lookup against the slot table that Port_SetUpFontSlots builds from
// the machine's installed faces, limited here to DejaVu Sans. The fixture hangs that table on an
// otherwise zeroed ui_ before the engine and page come up, so fonts, metrics and widths have to
// come from the slots and not from host callbacks. One test asks Eng_SelectFontEntry directly for
// slots; the other goes through the page with Eng_GetFont and measures with the resulting record.
// Page records borrow the slots' fonts, so the table must outlive the page and the engine.
bool HasDejaVuSans() {
  FILE* list = popen("fc-list ':family=DejaVu Sans' family 2>/dev/null", "r");
  if (list == nullptr) return false;
  char line[256];
  // A single line of output proves the family is installed, because fc-list prints nothing when no
  // font matches.
  const bool found = fgets(line, sizeof line, list) != nullptr;
  pclose(list);
  return found;
}

std::string Face(const FontSlot* slot) {
  std::string out;
  // A null slot or a null face gives an empty string, so a failed lookup shows up as a mismatch
  // and not a crash. The cast to char keeps ASCII names intact.
  for (const char16_t* c = slot != nullptr ? slot->face : u""; c != nullptr && *c != 0; ++c)
    out += char(*c);
  return out;
}

class PageFontTableTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    ASSERT_TRUE(HasDejaVuSans()) << "fontconfig lists no DejaVu Sans (fonts-dejavu-core)";
    Dev_SetRebootHandler([](void*) {}, nullptr);
    Drv_AnswerPrompts({IDOK});
    UseOnlyFaces({{u"DejaVu Sans", ANSI_CHARSET}});
    table_ = Port_SetUpFontSlots();
    ASSERT_NE(table_, nullptr);
    ASSERT_GT(table_->main_count, 0);
    ui_.glyph_cache = table_;
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    // A failed ASSERT leaves SetUp early but gtest still runs TearDown, which uses this flag to
    // tell whether there is an instance to end.
    engine_up_ = true;
    e_.ui_tables[0] = &ui_;
    view_ = Page_CreateView(&e_.views.standard, &e_, nullptr, nullptr,
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{1}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    page_ = &view_->root->page;
    ASSERT_EQ(Page_InitLists(page_, 0), 1);
  }
  void TearDown() override {
    if (engine_up_) {
      Page_Reset(page_, 0);
      Eng_TermInstance(&e_);
      Eng_TermLibrary();
    }
    // Freed only after the page reset and engine shutdown above, since font records may still
    // point at slot fonts until then.
    if (table_ != nullptr) Port_FreeFontSlots();
    Dev_SetRebootHandler(nullptr, nullptr);
    PortUiTest::TearDown();
  }

  FontSlotTable* table_ = nullptr;
  UiPlatformTable ui_ = {};
  EngineInstance e_;
  bool engine_up_ = false;
  EngineView* view_ = nullptr;
  PageObject* page_ = nullptr;
};

TEST_F(PageFontTableTest, FamilyListsFindTheDevicesFacesBySizeWeightAndSlant) {
  // Taken from the built table, so the requests ask for a charset it really holds.
  const int32_t charset = table_->main[0].charset;
  const struct {
    const char* list;
    int32_t size;
    uint8_t slant, weight;
  } cases[] = {
      {"'Nothing', \"DejaVu Sans\"", 12, 0, 3},
      {"DejaVu Sans, serif", 9, 1, 3},
      {"serif, DejaVu Sans", 20, 0, 6},
      {"DejaVu Sans", 13, 1, 6},
      {"sans-serif", 12, 0, 3},  // no such name: the first fitting slot of the charset
  };
  for (const auto& c : cases) {
    const FontRequest r = {c.size, 0, 4, c.slant, 0, c.weight};
    const FontSlot* s =
        Eng_SelectFontEntry(table_, c.list, int32_t(std::strlen(c.list)), &r, c.size, charset);
    ASSERT_NE(s, nullptr) << c.list;
    EXPECT_EQ(Face(s), "DejaVu Sans") << c.list;
    EXPECT_EQ(s->charset, charset);
    // A min_size of 0 means no size limit; otherwise the range is inclusive, so the 20 px case
    // needs min_size <= 20 <= max_size. Likewise a negative min_weight accepts every weight, and
    // an empty slant list every slant.
    EXPECT_TRUE(s->min_size == 0 || (c.size >= s->min_size && c.size <= s->max_size)) << c.list;
    EXPECT_TRUE(s->min_weight < 0 || (c.weight >= s->min_weight && c.weight <= s->max_weight))
        << c.list;
    bool slant_listed = s->slant_count == 0;
    for (int32_t i = 0; i < s->slant_count; ++i) slant_listed |= s->slants[i] == c.slant;
    EXPECT_TRUE(slant_listed) << c.list;
  }
}

TEST_F(PageFontTableTest, PageFontsBorrowTheSlotsFontsAndMeasureByTheirTables) {
  StrAtom family = Str_AtomFromCStr("'DejaVu Sans'");
  const FontRequest medium = {-5, 0, 4, 0, 0, 3};
  FontHandle h = Eng_GetFont(page_, family, &medium, table_->main[0].charset);
  ASSERT_NE(h, nullptr);
  const FontRecord* r = Eng_FontRecord(h);
  // Negative sizes are one-based indexes into the table: -5 reads sizes[5 - 1].
  EXPECT_EQ(r->pixel_size, table_->sizes[4]) << "medium is logical size 5";
  ASSERT_NE(r->font, nullptr) << "the slot's own font";
  EXPECT_EQ(r->owns_font, 0);
  EXPECT_GT(r->metrics[FONT_METRIC_HEIGHT], 0);
  EXPECT_EQ(r->metrics[FONT_METRIC_HEIGHT],
            r->metrics[FONT_METRIC_ASCENT] + r->metrics[FONT_METRIC_DESCENT]);
  ASSERT_NE(r->widths, nullptr);

  const char* text = "Larkspan 3.3";
  int32_t expected = 0;
  // Widths are indexed by byte, and the cast keeps a signed char from giving a negative index. The
  // text is ASCII, so bytes and characters coincide.
  for (const char* c = text; *c != 0; ++c) expected += r->widths[uint8_t(*c)];
  TextLengthRule rule;
  Eng_TextLengthRuleFor(r->charset, &rule);
  EXPECT_GT(expected, 0);
  EXPECT_EQ(Eng_MeasureText(view_->root, r, reinterpret_cast<const uint8_t*>(text),
                            int32_t(std::strlen(text)), 0, &rule),
            expected);
  // A bold request is another record on another slot.
  const FontRequest bold = {-5, 0, 4, 0, 0, 6};
  FontHandle b = Eng_GetFont(page_, family, &bold, table_->main[0].charset);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(b, h);
  EXPECT_NE(Eng_FontRecord(b)->font, Eng_FontRecord(h)->font);
  Str_AtomRelease(family);
}

}  // namespace
