// Fonts: metrics and extents against FreeType itself, anti-aliasing,
// fallback for characters the face lacks, enumeration, text output.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "device/ui/screen.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

HFONT Font(const char16_t* face, int32_t height, int32_t weight = FW_NORMAL, uint8_t quality = 0,
           uint8_t charset = ANSI_CHARSET) {
  LOGFONTW lf = {};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfQuality = quality;
  lf.lfCharSet = charset;
  for (size_t i = 0; face[i] && i + 1 < LF_FACESIZE; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = Ui_CreateDib(200, 60, 32, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  void TearDown() override {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  void Clear() {
    RECT all = {0, 0, 200, 60};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // Distinct colours in a box, and the count of non-white pixels.
  std::set<COLORREF> Colours(const RECT& r, int* ink = nullptr) {
    std::set<COLORREF> seen;
    int n = 0;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        COLORREF c = GetPixel(dc_, x, y);
        seen.insert(c);
        n += c != kWhite;
      }
    }
    if (ink) *ink = n;
    return seen;
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// The font's own face answers for the characters: a character only a
// fallback face has does not count, before or after that face is added.
TEST_F(FontTest, OwnFaceHasAllAnswersForTheMatchedFaceAlone) {
  HFONT font = Font(u"DejaVu Sans", -16);
  ASSERT_NE(font, nullptr);
  const char16_t latin[] = u"Az 09~";
  const char16_t with_ideograph[] = u"A\u4E9C";
  EXPECT_EQ(Ui_FontFaceHasAll(font, latin, 6), 1);
  EXPECT_EQ(Ui_FontFaceHasAll(font, with_ideograph, 2), 0);
  EXPECT_EQ(Ui_FontFaceHasAll(font, with_ideograph, 1), 1);
  EXPECT_EQ(Ui_FontFaceHasAll(font, nullptr, 0), 1);
  EXPECT_EQ(Ui_FontFaceHasAll(font, nullptr, 1), 0);
  EXPECT_EQ(Ui_FontFaceHasAll(nullptr, latin, 6), 0);
  char own[1024], ideograph[1024];
  ASSERT_TRUE(Ui_FontFileFor(font, 'A', own, sizeof(own), nullptr, nullptr));
  ASSERT_TRUE(Ui_FontFileFor(font, 0x4E9C, ideograph, sizeof(ideograph), nullptr, nullptr));
  EXPECT_STRNE(own, ideograph);
  EXPECT_EQ(Ui_FontFaceHasAll(font, with_ideograph, 2), 0) << "a fallback face is not its own";
}

TEST_F(FontTest, ExtentsAndPositionsMatchFreeType) {
  HFONT font = Font(u"DejaVu Sans", -20);
  ASSERT_NE(font, nullptr);
  SelectObject(dc_, font);
  const std::u16string text = u"Larkspan, 1.5 W!";
  std::vector<int32_t> dx(text.size());
  int32_t fit = 0;
  SIZE size;
  ASSERT_TRUE(
      GetTextExtentExPointW(dc_, text.data(), int32_t(text.size()), 10000, &fit, dx.data(), &size));
  EXPECT_EQ(fit, int32_t(text.size()));

  char path[1024];
  int32_t index = 0, em = 0;
  ASSERT_TRUE(Ui_FontFileFor(font, 'L', path, sizeof(path), &index, &em));
  EXPECT_EQ(em, 20);
  FT_Library library;
  FT_Face face;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, path, index, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(em));
  int32_t x = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    ASSERT_EQ(FT_Load_Char(face, text[i], FT_LOAD_DEFAULT), 0);
    x += int32_t((face->glyph->advance.x + 32) >> 6);
    EXPECT_EQ(dx[i], x) << "at " << i;
  }
  EXPECT_EQ(size.cx, x);
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  // How many characters fit in part of the width.
  GetTextExtentExPointW(dc_, text.data(), int32_t(text.size()), dx[4], &fit, nullptr, nullptr);
  EXPECT_EQ(fit, 5);
  GetTextExtentExPointW(dc_, text.data(), int32_t(text.size()), dx[4] - 1, &fit, nullptr, nullptr);
  EXPECT_EQ(fit, 4);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// A font finds its face on first use, whichever use that is: each order of
// first uses gives the same metrics, extents, pixels and face file as the
// others, and a font made and deleted unused costs nothing to get wrong.
TEST_F(FontTest, FirstUseInAnyOrderGivesTheSameFont) {
  struct Answers {
    TEXTMETRICW tm = {};
    SIZE size = {};
    std::vector<COLORREF> pixels;
    std::string file;
  };
  const std::u16string text = u"Wg, 12";
  auto ask = [&](HFONT font, const std::string& order) {
    Answers a;
    Clear();
    HGDIOBJ before = SelectObject(dc_, font);
    for (char step : order) {
      if (step == 'm') {
        EXPECT_TRUE(GetTextMetricsW(dc_, &a.tm));
      }
      if (step == 'e') {
        EXPECT_TRUE(GetTextExtentPoint32W(dc_, text.data(), int32_t(text.size()), &a.size));
      }
      if (step == 'd') {
        SetTextColor(dc_, kBlack);
        SetBkMode(dc_, TRANSPARENT);
        ExtTextOutW(dc_, 2, 2, 0, nullptr, text.data(), uint32_t(text.size()), nullptr);
        for (int32_t y = 0; y < 40; ++y) {
          for (int32_t x = 0; x < 120; ++x) a.pixels.push_back(GetPixel(dc_, x, y));
        }
      }
      if (step == 'f') {
        char path[1024];
        int32_t index = 0, em = 0;
        EXPECT_TRUE(Ui_FontFileFor(font, 'W', path, sizeof(path), &index, &em));
        a.file = std::string(path) + "#" + std::to_string(index) + "@" + std::to_string(em);
      }
    }
    SelectObject(dc_, before);
    return a;
  };
  const struct {
    const char16_t* face;
    int32_t height, weight;
  } kFonts[] = {{u"DejaVu Sans", -20, FW_NORMAL}, {u"DejaVu Serif", 18, FW_BOLD},
                {u"no such family", -13, FW_NORMAL}};
  for (const auto& f : kFonts) {
    DeleteObject(Font(f.face, f.height, f.weight));  // made and never used
    std::vector<Answers> all;
    for (const char* order : {"medf", "emdf", "dmef", "fdem"}) {
      HFONT font = Font(f.face, f.height, f.weight);
      ASSERT_NE(font, nullptr);
      all.push_back(ask(font, order));
      DeleteObject(font);
    }
    for (const Answers& a : all) {
      EXPECT_EQ(std::memcmp(&a.tm, &all[0].tm, sizeof(a.tm)), 0);
      EXPECT_GT(a.tm.tmHeight, 0);
      EXPECT_EQ(a.size.cx, all[0].size.cx);
      EXPECT_EQ(a.size.cy, all[0].size.cy);
      EXPECT_EQ(a.pixels, all[0].pixels);
      EXPECT_EQ(a.file, all[0].file);
    }
  }
}

TEST_F(FontTest, HeightsMeanEmOrCell) {
  struct Case {
    int32_t height;
  };
  for (int32_t height : {-12, -16, -30, 14, 20, 33}) {
    SCOPED_TRACE(height);
    HFONT font = Font(u"DejaVu Sans", height);
    SelectObject(dc_, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    if (height < 0) {
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -height);
    } else {
      EXPECT_LE(std::abs(tm.tmHeight - height), 1);
    }
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
}

// A family with bold and italic faces and one without either.
constexpr const char16_t* kFamilies[] = {u"DejaVu Sans", u"WenQuanYi Micro Hei"};

// A family with a bold face and one without (fontconfig labels the latter's
// regular face bold, so only the opened face tells which it is).
TEST_F(FontTest, BoldIsWiderOrHeavier) {
  for (const char16_t* name : kFamilies) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
    HFONT regular = Font(name, -20), bold = Font(name, -20, FW_BOLD);
    int ink_regular = 0, ink_bold = 0;
    Clear();
    SelectObject(dc_, regular);
    ExtTextOutW(dc_, 0, 0, 0, nullptr, u"Hello", 5, nullptr);
    Colours(RECT{0, 0, 200, 60}, &ink_regular);
    Clear();
    SelectObject(dc_, bold);
    ExtTextOutW(dc_, 0, 0, 0, nullptr, u"Hello", 5, nullptr);
    Colours(RECT{0, 0, 200, 60}, &ink_bold);
    EXPECT_GT(ink_bold, ink_regular);
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    LOGFONTW lf;
    EXPECT_EQ(GetObjectW(bold, sizeof(lf), &lf), int32_t(sizeof(lf)));
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(std::u16string(lf.lfFaceName), name);
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(regular);
    DeleteObject(bold);
  }
}

// Italics slant whether the family has an italic or oblique face (DejaVu
// Sans with fonts-dejavu-extra) or not (WenQuanYi Micro Hei, and DejaVu Sans
// without it): fontconfig labels a regular face standing in for an italic
// one oblique, so only the opened face tells whether to slant it.
TEST_F(FontTest, ItalicSlants) {
  for (const char16_t* name : kFamilies) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
    LOGFONTW lf = {};
    lf.lfHeight = -24;
    lf.lfItalic = 1;
    std::u16string face = name;
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT italic = CreateFontIndirectW(&lf);
    HFONT upright = Font(name, -24);
    SetBkMode(dc_, TRANSPARENT);
    Clear();
    SelectObject(dc_, upright);
    ExtTextOutW(dc_, 2, 2, 0, nullptr, u"l", 1, nullptr);
    // The upright stem fills the same columns at its top and bottom; the
    // slanted one leans right going up.
    auto first_ink = [&](int32_t y) {
      for (int32_t x = 0; x < 40; ++x) {
        if (GetPixel(dc_, x, y) == kBlack) return x;
      }
      return -1;
    };
    EXPECT_EQ(first_ink(8), first_ink(20));
    Clear();
    SelectObject(dc_, italic);
    ExtTextOutW(dc_, 2, 2, 0, nullptr, u"l", 1, nullptr);
    EXPECT_GT(first_ink(8), first_ink(20));
    TEXTMETRICW tm;
    GetTextMetricsW(dc_, &tm);
    EXPECT_EQ(tm.tmItalic, 1);
    SelectObject(dc_, GetStockObject(SYSTEM_FONT));
    DeleteObject(italic);
    DeleteObject(upright);
  }
}

TEST_F(FontTest, GlyphsAreAntiAliasedUnlessAskedNot) {
  HFONT smooth = Font(u"DejaVu Sans", -24),
        sharp = Font(u"DejaVu Sans", -24, FW_NORMAL, NONANTIALIASED_QUALITY);
  SetBkMode(dc_, TRANSPARENT);
  SelectObject(dc_, smooth);
  ExtTextOutW(dc_, 2, 2, 0, nullptr, u"Wo", 2, nullptr);
  EXPECT_GT(Colours(RECT{0, 0, 60, 40}).size(), 4u);
  Clear();
  SelectObject(dc_, sharp);
  ExtTextOutW(dc_, 2, 2, 0, nullptr, u"Wo", 2, nullptr);
  EXPECT_EQ(Colours(RECT{0, 0, 60, 40}), (std::set<COLORREF>{kBlack, kWhite}));
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(smooth);
  DeleteObject(sharp);
}

TEST_F(FontTest, TextCellsAndClipping) {
  HFONT font = Font(u"DejaVu Sans", -16);
  SelectObject(dc_, font);
  TEXTMETRICW tm;
  GetTextMetricsW(dc_, &tm);
  SIZE size;
  GetTextExtentPoint32W(dc_, u"ab", 2, &size);
  // Opaque mode fills the cell with the background colour.
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, RGB(255, 0, 0));
  ExtTextOutW(dc_, 10, 10, 0, nullptr, u"ab", 2, nullptr);
  EXPECT_EQ(GetPixel(dc_, 10, 10), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 10 + size.cx - 1, 10 + tm.tmHeight - 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc_, 10 + size.cx, 10), kWhite);
  // ETO_CLIPPED keeps everything inside the rectangle.
  Clear();
  SetBkMode(dc_, TRANSPARENT);
  RECT clip = {0, 0, 6, 60};
  ExtTextOutW(dc_, 0, 0, ETO_CLIPPED, &clip, u"MMMM", 4, nullptr);
  int ink = 0;
  Colours(RECT{6, 0, 200, 60}, &ink);
  EXPECT_EQ(ink, 0);
  Colours(RECT{0, 0, 6, 60}, &ink);
  EXPECT_GT(ink, 0);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST_F(FontTest, SurrogatePairsAreOneCharacter) {
  HFONT font = Font(u"DejaVu Sans", -16);
  SelectObject(dc_, font);
  const char16_t text[] = u"a\U0001D400b";  // mathematical bold A
  int32_t dx[4];
  GetTextExtentExPointW(dc_, text, 4, 0, nullptr, dx, nullptr);
  EXPECT_GT(dx[1], dx[0]);
  EXPECT_EQ(dx[2], dx[1]);  // the second unit adds nothing
  EXPECT_GT(dx[3], dx[2]);
  // A lone surrogate measures as a replacement character, without harm.
  const char16_t lone[] = {0xD800, u'x'};
  EXPECT_TRUE(GetTextExtentExPointW(dc_, lone, 2, 0, nullptr, dx, nullptr));
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

TEST_F(FontTest, CharactersTheFaceLacksComeFromAnotherFace) {
  HFONT font = Font(u"DejaVu Sans", -20);
  char latin[1024], cjk[1024];
  ASSERT_TRUE(Ui_FontFileFor(font, 'A', latin, sizeof(latin), nullptr, nullptr));
  ASSERT_TRUE(Ui_FontFileFor(font, 0x65E5, cjk, sizeof(cjk), nullptr, nullptr))
      << "no host face has Japanese characters (fonts-wqy-microhei)";
  EXPECT_STRNE(latin, cjk);
  SelectObject(dc_, font);
  SIZE size;
  GetTextExtentPoint32W(dc_, u"\u65E5\u672C", 2, &size);
  EXPECT_GE(size.cx, 30);  // two ideographs of a 20-pixel em
  SetBkMode(dc_, TRANSPARENT);
  ExtTextOutW(dc_, 0, 0, 0, nullptr, u"\u65E5\u672C", 2, nullptr);
  int ink = 0;
  Colours(RECT{0, 0, 60, 40}, &ink);
  EXPECT_GT(ink, 20);
  // Asking for the Japanese character set picks a face that has them.
  HFONT japanese = Font(u"", -20, FW_NORMAL, 0, SHIFTJIS_CHARSET);
  char first[1024];
  ASSERT_TRUE(Ui_FontFileFor(japanese, 0x3042, first, sizeof(first), nullptr, nullptr));
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteObject(japanese);
}

struct Enumerated {
  std::vector<std::pair<std::u16string, uint8_t>> records;
  int32_t stop_after = -1;
};

int Collect(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, uint32_t type,
            LPARAM context) {
  auto* e = reinterpret_cast<Enumerated*>(context);
  EXPECT_EQ(type, uint32_t(TRUETYPE_FONTTYPE));
  EXPECT_EQ(metrics->tm.tmCharSet, font->elfLogFont.lfCharSet);
  EXPECT_GT(metrics->tm.tmHeight, 0);
  e->records.emplace_back(font->elfLogFont.lfFaceName, font->elfLogFont.lfCharSet);
  return e->stop_after < 0 || int32_t(e->records.size()) < e->stop_after;
}

TEST(FontEnumeration, FamiliesOncePerCharacterSet) {
  Enumerated all;
  EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, Collect, LPARAM(&all)), 1);
  ASSERT_FALSE(all.records.empty());
  const std::set<uint8_t> known = {0, 128, 129, 134, 136, 161, 162, 186, 204, 238};
  std::set<std::pair<std::u16string, uint8_t>> unique;
  bool dejavu_ansi = false;
  for (const auto& [name, charset] : all.records) {
    EXPECT_TRUE(known.count(charset)) << int(charset);
    EXPECT_NE(name[0], u'@');
    EXPECT_TRUE(unique.insert({name, charset}).second);
    dejavu_ansi |= name == u"DejaVu Sans" && charset == ANSI_CHARSET;
  }
  EXPECT_TRUE(dejavu_ansi);
  // The system's default family (fontconfig's sans-serif) comes first, so
  // that a caller taking the first face gets it; the others by name.
  EXPECT_EQ(all.records.front().first, u"DejaVu Sans");
  auto others = std::find_if(all.records.begin(), all.records.end(),
                             [](const auto& r) { return r.first != u"DejaVu Sans"; });
  EXPECT_TRUE(std::all_of(others, all.records.end(),
                          [](const auto& r) { return r.first != u"DejaVu Sans"; }));
  EXPECT_TRUE(std::is_sorted(others, all.records.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  // One family by name; a callback that answers 0 stops the walk.
  Enumerated one;
  EnumFontFamiliesW(nullptr, u"DejaVu Sans", Collect, LPARAM(&one));
  ASSERT_FALSE(one.records.empty());
  for (const auto& r : one.records) EXPECT_EQ(r.first, u"DejaVu Sans");
  Enumerated stopped;
  stopped.stop_after = 2;
  EXPECT_EQ(EnumFontFamiliesW(nullptr, nullptr, Collect, LPARAM(&stopped)), 0);
  EXPECT_EQ(stopped.records.size(), 2u);
}

// The font files mapped into this process.
std::set<std::string> MappedFaceFiles() {
  std::set<std::string> files;
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return files;
  char line[4096];
  while (std::fgets(line, sizeof(line), maps)) {
    std::string text = line;
    const size_t slash = text.find('/');
    if (slash == std::string::npos) continue;
    std::string path = text.substr(slash);
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    for (const char* kind : {".ttf", ".ttc", ".otf"}) {
      if (path.size() > 4 && path.compare(path.size() - 4, 4, kind) == 0) files.insert(path);
    }
  }
  std::fclose(maps);
  return files;
}

// The enumeration measures every family but leaves open no face file that
// no font uses; a font of each family made afterwards (matched by name)
// opens its face again and measures as the enumeration did.
TEST(FontEnumeration, LeavesNoFaceOpenThatNoFontUses) {
  const std::set<std::string> before = MappedFaceFiles();
  struct Family {
    std::u16string name;
    uint8_t charset;
    TEXTMETRICW tm;
  };
  std::vector<Family> families;
  auto collect = [](const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics, uint32_t,
                    LPARAM context) -> int {
    reinterpret_cast<std::vector<Family>*>(context)->push_back(
        {font->elfLogFont.lfFaceName, font->elfLogFont.lfCharSet, metrics->tm});
    return 1;
  };
  ASSERT_EQ(EnumFontFamiliesW(nullptr, nullptr, collect, LPARAM(&families)), 1);
  ASSERT_GT(families.size(), 1u);
  for (const std::string& file : MappedFaceFiles()) EXPECT_TRUE(before.count(file)) << file;

  HDC dc = CreateCompatibleDC(nullptr);
  std::set<std::u16string> seen;
  for (const Family& family : families) {
    if (!seen.insert(family.name).second) continue;
    HFONT font = Font(family.name.c_str(), -16, FW_NORMAL, 0, ANSI_CHARSET);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm = {};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    const std::string name(family.name.begin(), family.name.end());
    EXPECT_EQ(tm.tmHeight, family.tm.tmHeight) << name;
    EXPECT_EQ(tm.tmAscent, family.tm.tmAscent) << name;
    EXPECT_EQ(tm.tmAveCharWidth, family.tm.tmAveCharWidth) << name;
    EXPECT_EQ(tm.tmMaxCharWidth, family.tm.tmMaxCharWidth) << name;
    EXPECT_EQ(tm.tmPitchAndFamily & 1, family.tm.tmPitchAndFamily & 1) << name;  // variable pitch
    SelectObject(dc, old);
    DeleteObject(font);
  }
  EXPECT_GT(seen.size(), 1u);
  DeleteDC(dc);
}

TEST_F(FontTest, DrawTextLaysOutLines) {
  HFONT font = Font(u"DejaVu Sans", -12);
  SelectObject(dc_, font);
  TEXTMETRICW tm;
  GetTextMetricsW(dc_, &tm);
  SIZE hello;
  GetTextExtentPoint32W(dc_, u"Hello", 5, &hello);
  RECT r = {10, 5, 10, 5};
  EXPECT_EQ(DrawTextW(dc_, u"Hello", -1, &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  EXPECT_EQ(r.right - r.left, hello.cx);
  EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
  // Word breaking and explicit line ends.
  RECT narrow = {0, 0, hello.cx + 2, 0};
  EXPECT_EQ(DrawTextW(dc_, u"Hello Hello Hello", -1, &narrow, DT_CALCRECT | DT_WORDBREAK),
            3 * tm.tmHeight);
  RECT lines = {0, 0, 200, 0};
  EXPECT_EQ(DrawTextW(dc_, u"a\r\nb\nc", -1, &lines, DT_CALCRECT), 3 * tm.tmHeight);
  // Alignment: right-aligned text ends at the right edge.
  SetBkMode(dc_, TRANSPARENT);
  RECT box = {0, 0, 100, tm.tmHeight};
  DrawTextW(dc_, u"Hello", -1, &box, DT_SINGLELINE | DT_RIGHT);
  int ink = 0;
  Colours(RECT{0, 0, 100 - hello.cx - 1, tm.tmHeight}, &ink);
  EXPECT_EQ(ink, 0);
  Colours(RECT{100 - hello.cx, 0, 100, tm.tmHeight}, &ink);
  EXPECT_GT(ink, 0);
  // A prefix underlines its character; && is one ampersand.
  Clear();
  RECT prefixed = {0, 0, 200, 40};
  DrawTextW(dc_, u"&File", -1, &prefixed, DT_SINGLELINE);
  int32_t underline_row = tm.tmAscent + 1;
  EXPECT_EQ(GetPixel(dc_, 1, underline_row), kBlack);
  RECT measured = {0, 0, 0, 0};
  DrawTextW(dc_, u"a&&b", -1, &measured, DT_CALCRECT | DT_SINGLELINE);
  SIZE amp;
  GetTextExtentPoint32W(dc_, u"a&b", 3, &amp);
  EXPECT_EQ(measured.right, amp.cx);
  // An ellipsis keeps text inside the box.
  RECT cut = {0, 0, hello.cx, 0};
  DrawTextW(dc_, u"Hello Hello", -1, &cut, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(cut.right, hello.cx);
  SelectObject(dc_, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

}  // namespace

namespace {

// The system font's size follows the screen's density, also when a screen
// at another density starts after the first font was made; a font handed out
// before stays usable.
// The families a page names are known when the host has a face of that
// kind: the generic families, installed families, and the page faces the
// font configuration maps to metric-compatible faces; a name answered only
// with the default face is not.
TEST(FontFamilies, KnownFamiliesAreThoseWithAFaceOfTheirKind) {
  const struct {
    const char16_t* family;
    int known;
  } cases[] = {
      {u"monospace", 1},       {u"serif", 1},           {u"sans-serif", 1},
      {u"Monospace", 1},       {u"DejaVu Sans Mono", 1}, {u"Courier New", 1},
      {u"Times New Roman", 1}, {u"Arial", 1},          {u"No Such Face Anywhere", 0},
      {u"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ui_FontFamilyKnown(c.family), c.known) << Dev_Utf16ToUtf8(c.family);
  EXPECT_EQ(Ui_FontFamilyKnown(nullptr), 0);
}

TEST(SystemFont, FollowsTheDensityOfEachScreen) {
  struct Case {
    int32_t width, height, em;
  };
  const Case cases[] = {{240, 320, 12}, {480, 640, 24}, {240, 320, 12}};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ first = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    UiStartOptions options = {c.width, c.height, UI_PRESENTER_HEADLESS, 1};
    ASSERT_EQ(Ui_Start(&options), 1);
    HGDIOBJ font = GetStockObject(SYSTEM_FONT);
    if (!first) first = font;
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, c.em);
    SelectObject(dc, old);
    Ui_Stop();
  }
  EXPECT_EQ(GetStockObject(SYSTEM_FONT), first);
  DeleteDC(dc);
}

}  // namespace
