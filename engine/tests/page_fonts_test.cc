// Page fonts: logical sizes and scales, family lists and entry matching,
// the page's font records and their release, text measurement by the width
// table and the host, and the page value list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/page_elements.h"
#include "engine/page_fonts.h"
#include "engine/tests/page_fixture.h"

namespace pagetest {
namespace {

TEST_F(PageTest, SizesResolveThroughTheTableAndTheFrameScales) {
  const struct {
    int32_t size;
    uint32_t view_flags;
    int32_t text_scale, zoom;
    int32_t pixels;
  } cases[] = {
      {0, 0, 256, 256, 1},          // 0 means one pixel
      {12, 0, 256, 256, 12},
      {-3, 0, 256, 256, 14},        // logical size 3
      {-1, 0, 256, 256, 16},
      {-8, 0, 256, 256, 10},
      {-40, 0, 256, 256, 10},       // past the table: the last size
      {10, VIEW_A_TEXT_SCALE, 384, 256, 15},
      {10, VIEW_A_TEXT_SCALE | VIEW_A_ZOOM, 384, 512, 30},
      {10, VIEW_A_ZOOM, 384, 512, 20},
      {1, VIEW_A_TEXT_SCALE, 10, 256, 1},  // a scaled size never becomes 0
  };
  for (const auto& c : cases) {
    frame_->display.flags_a = c.view_flags;
    frame_->display.text_scale = c.text_scale;
    frame_->display.zoom_scale = c.zoom;
    EXPECT_EQ(Eng_ResolveFontSize(&fonts_.table, frame_, c.size), c.pixels) << c.size;
  }
  EXPECT_EQ(Eng_ResolveFontSize(nullptr, nullptr, -5), 13) << "built-in sizes without a table";
}

TEST_F(PageTest, FamilyListsTryEachNameThenTheCharsetThenTheSecondaryEntries) {
  const struct {
    const char* list;
    uint8_t slant, weight;
    int32_t size, charset;
    const char* face;
  } cases[] = {
      {"\"Beta\", serif", 1, 3, 12, kUtf8, "Beta"},       // quotes removed
      {"'Beta' , Alpha", 0, 3, 12, kUtf8, "Alpha"},       // Beta is italic only
      {"  Gamma  ", 0, 6, 12, kUtf8, "Gamma"},            // trimmed
      {"Gamma", 0, 3, 12, kUtf8, "Alpha"},                // too light for Gamma: first of the charset
      {"\"Gamma", 0, 6, 12, kUtf8, "Alpha"},              // an unbalanced quote stays
      {"\" Beta\", serif", 1, 3, 12, kUtf8, "Beta"},      // blanks inside the quotes trimmed
      {"' Gamma ' ", 0, 6, 12, kUtf8, "Gamma"},
      {"\" \", Gamma", 0, 6, 12, kUtf8, "Gamma"},          // quoted blanks name nothing
      {"Nothing, Small", 0, 3, 8, kUtf8, "Small"},
      {"Small", 0, 3, 12, kUtf8, "Alpha"},                // out of its size range
      {",,,", 0, 3, 12, kUtf8, "Alpha"},
      {nullptr, 0, 3, 12, kUtf8, "Alpha"},
      {"Alpha", 0, 3, 12, 99, "Fallback any"},           // no entry of the charset
      {"Alpha", 0, 3, 25, 99, "Fallback big"},
      {"Alpha", 0, 8, 12, 99, "Fallback big"},           // nothing fits: the first secondary
      {"Sized", 0, 3, 12, kOtherCharset + 1, "Fallback any"},  // the charset's entry does not fit
      {"alpha", 0, 3, 12, kUtf8, "Alpha"},               // names are exact, so no hit: first entry
  };
  for (const auto& c : cases) {
    const FontRequest r = {c.size, 0, 4, c.slant, 0, c.weight};
    const int32_t length = c.list != nullptr ? int32_t(std::strlen(c.list)) : 0;
    EXPECT_EQ(Face(Eng_SelectFontEntry(&fonts_.table, c.list, length, &r, c.size, c.charset)),
              c.face)
        << (c.list != nullptr ? c.list : "(none)") << " charset " << c.charset;
  }
  fonts_.table.fallback_count = 0;
  const FontRequest r = {12, 0, 4, 0, 0, 3};
  EXPECT_EQ(Eng_SelectFontEntry(&fonts_.table, "x", 1, &r, 12, 99), nullptr);
}

TEST_F(PageTest, EachDistinctRequestMakesOneHostFontForThePage) {
  FontHandle a = Font("Alpha, serif", 12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Font("Alpha, serif", 12), a) << "the same request is the same record";
  EXPECT_EQ(fonts_.made.size(), 1u);
  FontRecord* r = Eng_FontRecord(a);
  EXPECT_EQ(r->pixel_size, 12);
  EXPECT_EQ(r->metrics[FONT_METRIC_HEIGHT], 12);
  EXPECT_EQ(r->metrics[FONT_METRIC_X_HEIGHT], 4);
  ASSERT_NE(r->widths, nullptr);
  EXPECT_EQ(r->widths[int('a')], kByteWidth);
  EXPECT_EQ(Eng_FontAtCell(page_, r->cell), a);

  EXPECT_NE(Font("Alpha, serif", 12, 6), a) << "weight";
  EXPECT_NE(Font("Alpha", 12), a) << "family text";
  EXPECT_NE(Font("Alpha, serif", 13), a) << "size";
  EXPECT_NE(Font(nullptr, 12), a);
  EXPECT_EQ(fonts_.made.size(), 5u);

  // A logical size is looked up by its pixels and scaled with the frame.
  frame_->display.flags_a = VIEW_A_TEXT_SCALE;
  frame_->display.text_scale = 512;
  FontHandle logical = Font("Alpha", -3);
  ASSERT_NE(logical, nullptr);
  EXPECT_EQ(Eng_FontRecord(logical)->pixel_size, 28);
  FontHandle pixels = Font("Alpha", 14);
  EXPECT_EQ(Eng_FontRecord(pixels)->pixel_size, 14) << "pixel sizes come scaled already";

  // Leaving the page releases what it made.
  Page_Reset(page_, 0);
  EXPECT_EQ(fonts_.released, int32_t(fonts_.made.size()));
  ASSERT_EQ(Page_InitLists(page_, 0), 1);
}

TEST_F(PageTest, AnEntryWithItsOwnFontLendsItAndItsTables) {
  fonts_.main[1].font = reinterpret_cast<CQZ3Font*>(intptr_t{0x7000});
  fonts_.main[1].widths = fonts_.cached_widths;
  fonts_.main[1].metrics = fonts_.cached_metrics;
  FontHandle h = Font("Alpha", 12);
  ASSERT_NE(h, nullptr);
  const FontRecord* r = Eng_FontRecord(h);
  EXPECT_EQ(r->font, fonts_.main[1].font);
  EXPECT_EQ(r->metrics[FONT_METRIC_HEIGHT], 12);
  ASSERT_NE(r->widths, nullptr);
  EXPECT_NE(r->widths, fonts_.cached_widths) << "a copy";
  EXPECT_EQ(r->widths[int('x')], 4);
  EXPECT_TRUE(fonts_.made.empty());
  Page_Reset(page_, 0);
  EXPECT_EQ(fonts_.released, 0) << "the entry keeps its font";
  ASSERT_EQ(Page_InitLists(page_, 0), 1);
}

TEST_F(PageTest, MeasuringUsesTheTableAndAsksTheHostForTheRest) {
  FontHandle h = Font("Alpha", 12);
  ASSERT_NE(h, nullptr);
  TextLengthRule utf8;
  Eng_TextLengthRuleFor(kUtf8, &utf8);
  struct Returns {
    int32_t value;
  };
  static Returns fixed;
  TextLengthRule by_function = {0, 0, 0,
                                [](void*, const uint8_t*, int32_t) { return fixed.value; },
                                nullptr};
  const struct {
    const char* text;
    const TextLengthRule* rule;
    int32_t function_answer;
    int32_t width;
    int32_t host_calls;
  } cases[] = {
      {"a", &utf8, 0, kByteWidth, 0},  // one byte: the table at once
      {"abc", &utf8, 0, 3 * kByteWidth, 0},
      {"a\xC3\xA9", &utf8, 0, kByteWidth + 2 * kHostWidthPerByte, 1},  // lead byte -1: the host
      {"\xE2\x82\xAC!", &utf8, 0, 3 * kHostWidthPerByte + kByteWidth, 1},
      {"\xC3", &utf8, 0, kHostWidthPerByte, 1},  // a last lone byte with -1
      {"abcd", &by_function, 0, 0, 0},            // a length of 0 ends with 0
      {"abcd", &by_function, -2, 0, 0},           // skipped without width
      {"abcd", &by_function, -3, kByteWidth, 0},  // skips 3, the last byte counts
      {"abcd", &by_function, 9, 0, 1},            // never past the end: one host call of 4 bytes
      {"abcd", nullptr, 0, 4 * kByteWidth, 0},
  };
  for (const auto& c : cases) {
    fixed.value = c.function_answer;
    fonts_.host_measures = 0;
    const auto* text = reinterpret_cast<const uint8_t*>(c.text);
    const int32_t width =
        Eng_MeasureText(frame_, Eng_FontRecord(h), text, int32_t(std::strlen(c.text)), 0, c.rule);
    if (c.function_answer == 9) {
      EXPECT_EQ(width, kByteWidth) << "the table entry of the first byte";
    } else {
      EXPECT_EQ(width, c.width) << c.text << " answer " << c.function_answer;
    }
    EXPECT_EQ(fonts_.host_measures, c.function_answer == 9 ? 0 : c.host_calls) << c.text;
  }
  // Without a width table the host measures the whole text once.
  fonts_.no_width_table = true;
  FontHandle plain = Font("Alpha", 20);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Eng_FontRecord(plain)->widths, nullptr);
  fonts_.host_measures = 0;
  EXPECT_EQ(Eng_MeasureText(frame_, Eng_FontRecord(plain), reinterpret_cast<const uint8_t*>("abc"),
                            3, 0, &utf8),
            3 * kHostWidthPerByte);
  EXPECT_EQ(fonts_.host_measures, 1);
}

// An entry the host left for its first use is the host's width of the byte
// alone, asked once and kept in the table (in the loop and as the last byte).
TEST_F(PageTest, AnEntryLeftForItsFirstUseIsAskedOnceAndKept) {
  FontHandle h = Font("Alpha", 12);
  ASSERT_NE(h, nullptr);
  FontRecord* r = Eng_FontRecord(h);
  TextLengthRule utf8;
  Eng_TextLengthRuleFor(kUtf8, &utf8);
  r->widths[int('q')] = kWidthMeasureOnce;
  r->widths[int('z')] = kWidthMeasureOnce;
  const auto* qz = reinterpret_cast<const uint8_t*>("qzaqz");
  // Without a frame nothing can be asked: no width, and the entry waits.
  EXPECT_EQ(Eng_MeasureText(nullptr, r, qz, 1, 0, &utf8), 0);
  EXPECT_EQ(r->widths[int('q')], kWidthMeasureOnce);
  fonts_.host_measures = 0;
  EXPECT_EQ(Eng_MeasureText(frame_, r, qz, 5, 0, &utf8), 4 * kHostWidthPerByte + kByteWidth);
  EXPECT_EQ(fonts_.host_measures, 2) << "one question a byte";
  EXPECT_EQ(r->widths[int('q')], kHostWidthPerByte);
  EXPECT_EQ(r->widths[int('z')], kHostWidthPerByte);
  fonts_.host_measures = 0;
  EXPECT_EQ(Eng_MeasureText(frame_, r, qz, 2, 0, &utf8), 2 * kHostWidthPerByte);
  EXPECT_EQ(fonts_.host_measures, 0) << "kept";
}

TEST_F(PageTest, TheValueListKeepsSixteenValuesAChunkUntilThePageGoes) {
  StrAtom first = nullptr;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "family " + std::to_string(i);
    StrAtom a = Eng_InternFontFamily(page_, name.data(), int32_t(name.size()));
    ASSERT_NE(a, nullptr);
    if (i == 0) first = Str_AtomAddRef(a);
  }
  int32_t chunks = 0;
  for (CellRef c = Coll_TreeLinks(&page_->store, page_->value_list)->first_child; c != 0;
       c = Coll_TreeLinks(&page_->store, c)->next)
    ++chunks;
  EXPECT_EQ(chunks, 3);
  StrAtom url = nullptr;
  StrAtom base = Str_AtomFromCStr("http://example.test/dir/page.html");
  ASSERT_EQ(Eng_ResolvePageUrl(page_, base, "../a.css", 8, &url), 0);
  EXPECT_STREQ(Str_AtomText(url), "http://example.test/a.css");
  Str_AtomRelease(base);
  // The page held one reference on each; after the reset only ours is left.
  Page_Reset(page_, 0);
  EXPECT_EQ(Str_AtomRelease(first), 0);
  ASSERT_EQ(Page_InitLists(page_, 0), 1);
}

}  // namespace
}  // namespace pagetest
