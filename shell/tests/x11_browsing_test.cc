// Finding one's way through the real window: Back after a jump within a
// page, the address bar's list and its keys, page search at the last match,
// the History sheet's rows, lists that scroll, and how the window's parts
// are drawn around boxes and tabs. Pages come from a loopback server; the
// program is driven by real X input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/tests/x11_pages.h"

namespace {

using x11test::Shot;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kYellow = 0xFFFF00;

using x11test::ColourPage;

class BrowsingTest : public x11test::ServedPagesTest {
 protected:
  // The centre of the pixels near a colour in the page area.
  static bool Centre(const Shot& s, uint32_t colour, int* x, int* y) {
    int64_t sx = 0, sy = 0, n = 0;
    for (int j = 48; j < s.height - 56; ++j) {
      for (int i = 0; i < s.width; ++i) {
        if (x11test::Near(s.Pixel(i, j), colour, 40)) sx += i, sy += j, ++n;
      }
    }
    if (n == 0) return false;
    *x = int(sx / n);
    *y = int(sy / n);
    return true;
  }
};

// ---- Back after a jump within the page ----

// A red page links to a yellow one whose green link (a block: a visited
// link's colour changes, its ground does not) jumps far down it, to a blue
// part. Back returns to the yellow page where the jump started, not
// to the red one; Forward goes to the blue part again.
TEST_F(BrowsingTest, BackAfterAFragmentJumpReturnsToWhereItStarted) {
  Write("a.html", ColourPage("A", kRed,
                             "<a href=\"b.html\" style=\"color:#00FF00;font-size:48px\">NEXT</a>"));
  Write("b.html", ColourPage("B", kYellow,
                             "<a href=\"#far\" style=\"display:block;height:40px;"
                             "background:#00FF00\">JUMP</a>"
                             "<div style=\"height:3000px\"></div>"
                             "<div id=\"far\" style=\"height:3000px;background:#0000FF\"></div>"));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  auto follow = [&](uint32_t ground, int* x, int* y) {
    const Shot shot = session_.Settle();
    ASSERT_TRUE(Centre(shot, kGreen, x, y)) << "no link on the page";
    ASSERT_TRUE(session_.Click(*x, *y));
    bool met = false;
    session_.WaitFor([&](const Shot& s) { return !PageCovered(s, ground) || s.Differences(shot) > 2000; },
                     &met);
    ASSERT_TRUE(met) << "the link was not followed";
  };
  int x = 0, y = 0;
  follow(kRed, &x, &y);
  ASSERT_TRUE(PageShows(kYellow));
  int link_x = 0, link_y = 0;
  follow(kYellow, &link_x, &link_y);
  ASSERT_TRUE(PageShows(kBlue)) << "the jump did not scroll to its part";

  ASSERT_TRUE(session_.Key("alt+Left"));
  ASSERT_TRUE(PageShows(kYellow)) << "Back did not return to where the jump started";
  const Shot back = session_.Settle();
  EXPECT_FALSE(PageCovered(back, kRed)) << "Back left the page";
  int back_x = 0, back_y = 0;
  ASSERT_TRUE(Centre(back, kGreen, &back_x, &back_y)) << "the link is not where it was";
  EXPECT_NEAR(back_y, link_y, 2);

  ASSERT_TRUE(session_.Key("alt+Right"));
  EXPECT_TRUE(PageShows(kBlue)) << "Forward did not go to the part again";
  ASSERT_TRUE(session_.Key("alt+Left"));
  ASSERT_TRUE(PageShows(kYellow));
  ASSERT_TRUE(session_.Key("alt+Left"));
  EXPECT_TRUE(PageShows(kRed)) << "two steps Back did not reach the first page";
}

// ---- Page search past the last match ----

// Menu -> Page Search with a word typed: each Enter finds the next match;
// after the last one the search starts again at the top.
TEST_F(BrowsingTest, PageSearchWrapsAfterTheLastMatch) {
  Write("find.html",
        ColourPage("Find", kRed,
                   "<p style=\"font-size:40px;background:#FFFF00\">zebra</p>"
                   "<div style=\"height:3000px\"></div>"
                   "<p style=\"font-size:40px;background:#00FF00\">zebra</p>"
                   "<div style=\"height:3000px\"></div>"));
  StartOn("find.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  auto shown = [](uint32_t colour) {
    return [colour](const Shot& s) { return s.Count(0, 90, s.width, s.height - 60, colour) > 2000; };
  };
  ASSERT_TRUE(shown(kYellow)(session_.Settle()));
  // Page Search is the menu's sixth item (the third is greyed with one tab).
  ASSERT_TRUE(session_.Key("F2"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return !PageCovered(s, kRed); }, &met);
  ASSERT_TRUE(met) << "F2 brought no menu up";
  session_.Settle();
  ASSERT_TRUE(session_.Key("Down Down Down Down Down Return"));
  constexpr int kBoxX = 60, kBoxY = 63, kFindNextX = 315;
  session_.WaitFor([&](const Shot& s) { return x11test::Near(s.Pixel(kBoxX, kBoxY), 0xFFFFFF); },
                   &met);
  ASSERT_TRUE(met) << "no page-search bar";
  ASSERT_TRUE(session_.Type("zebra"));
  session_.Settle();
  // The first match, at the top; the second, far down; then the first again.
  const struct {
    uint32_t shows, hides;
    const char* what;
  } steps[] = {{kYellow, kGreen, "the first match"},
               {kGreen, kYellow, "the second match"},
               {kYellow, kGreen, "the first match again, from the top"}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Enter in the box first, then the bar's first button (find next).
    if (&step == steps) {
      ASSERT_TRUE(session_.Key("Return"));
    } else {
      ASSERT_TRUE(session_.Click(kFindNextX, kBoxY));
    }
    session_.WaitFor([&](const Shot& s) { return shown(step.shows)(s) && !shown(step.hides)(s); },
                     &met);
    EXPECT_TRUE(met) << "not scrolled to " << step.what;
  }
}

// ---- The address bar's list ----

// An address chosen from the bar's list stands in the box, selected, and the
// page stays until Enter (the list only fills the box); what is typed next
// replaces the chosen address instead of mixing with it.
TEST_F(BrowsingTest, TypingAfterAChoiceFromTheAddressListReplacesIt) {
  Write("a.html", ColourPage("A", kRed));
  Write("b.html", ColourPage("B", kBlue));
  Write("c.html", ColourPage("C", kGreen));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  constexpr int kBarX = 100, kBarY = 22, kListButtonX = 346;
  ASSERT_TRUE(session_.Click(kBarX, kBarY));
  session_.Settle();
  ASSERT_TRUE(session_.Type(Url("b.html")));
  ASSERT_TRUE(session_.Key("Return"));
  ASSERT_TRUE(PageShows(kBlue)) << "the typed address did not load";

  // The list opens below the bar with the address typed; a tap on its first
  // row chooses it.
  const Shot page = session_.Settle();
  auto list_shown = [](const Shot& s) { return s.Count(0, 50, 300, 80, kBlue) < 300 * 30 / 2; };
  ASSERT_FALSE(list_shown(page));
  ASSERT_TRUE(session_.Click(kListButtonX, kBarY));
  bool met = false;
  session_.WaitFor(list_shown, &met);
  ASSERT_TRUE(met) << "the field's button opened no list";
  session_.Settle();
  ASSERT_TRUE(session_.Click(kBarX, 62));
  session_.WaitFor([&](const Shot& s) { return !list_shown(s); }, &met);
  ASSERT_TRUE(met) << "the tap on the list's row left it open";
  session_.Settle();
  EXPECT_TRUE(PageCovered(session_.Screenshot(), kBlue)) << "choosing opened something";
  const int before = Count("GET /c.html");
  ASSERT_TRUE(session_.Type(Url("c.html")));
  ASSERT_TRUE(session_.Key("Return"));
  EXPECT_TRUE(PageShows(kGreen)) << "the typed address mixed with the chosen one";
  EXPECT_EQ(Count("GET /c.html"), before + 1);
}

// ---- Lists taller than their boxes ----

// Fourteen pages visited one after another (each sends on to the next)
// fill the History page's tree beyond its box: a scroll bar stands at its
// right edge, and its down arrow brings the later rows into sight.
TEST_F(BrowsingTest, TheHistoryTreeScrolls) {
  constexpr int kPages = 14;
  for (int i = 1; i <= kPages; ++i) {
    const std::string next = "p" + std::to_string(i + 1) + ".html";
    Write("p" + std::to_string(i) + ".html",
          "<html><head><title>Page " + std::to_string(i) + "</title>" +
              (i < kPages ? "<meta http-equiv=\"refresh\" content=\"0;url=" + next + "\">"
                          : std::string()) +
              "</head><body><p>page " + std::to_string(i) + "</p></body></html>");
  }
  StartOn("p1.html");
  ASSERT_TRUE(x11test::WaitUntil([&] { return Count("GET /p14.html") > 0; }, 60))
      << session_.ProgramOutput();
  const Shot page = session_.Settle();
  // Operation -> Bookmark, then the sheet's History page (from the first
  // control Shift+Tab reaches the tab strip).
  ASSERT_TRUE(session_.Key("F1 Up Return"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Differences(page) > 20000; }, &met);
  ASSERT_TRUE(met) << "no sheet";
  session_.Settle();
  ASSERT_TRUE(session_.Key("shift+Tab Right Right"));
  session_.Settle();
  // The tree: the root, the date, the site (collapsed; its button expands it).
  constexpr int kSiteButtonX = 76, kSiteY = 90, kTop = 12, kBottom = 500;
  constexpr int kBarLeft = 450, kBarRight = 470, kRight = 446;
  ASSERT_TRUE(session_.Click(kSiteButtonX, kSiteY));
  auto bar_shown = [&](const Shot& s) {
    return s.Count(kBarLeft, kTop + 40, kBarRight, kBottom - 40, 0xC0C0C0) >
           int64_t(kBarRight - kBarLeft) * (kBottom - kTop - 80) * 8 / 10;
  };
  const Shot expanded = session_.WaitFor(bar_shown, &met);
  ASSERT_TRUE(met) << "the tree's rows run past its box without a scroll bar";
  auto rows = [&](const Shot& s) {
    Shot part;
    part.width = kRight - 10;
    part.height = kBottom - kTop;
    for (int y = kTop; y < kBottom; ++y) {
      for (int x = 10; x < kRight; ++x) {
        const uint32_t c = s.Pixel(x, y);
        part.rgb.insert(part.rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
      }
    }
    return part;
  };
  // The bar's down arrow, at its foot.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(session_.Click((kBarLeft + kBarRight) / 2, kBottom - 10));
  const Shot scrolled = session_.Settle();
  EXPECT_GT(rows(scrolled).Differences(rows(expanded)), 2000) << "the down arrow scrolled nothing";
}

// ---- How the window's own parts are drawn ----

// A second window brings the tab strip: each tab is outlined (a column of
// the outline's grey down its side) and its face is one colour behind the
// title and the close box, with no grey band left of a white box.
TEST_F(BrowsingTest, WindowTabsAreOutlinedWithOneFace) {
  Write("a.html", ColourPage("A", kRed));
  Write("b.html", ColourPage("B", kBlue));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  // Menu, Create New Window (the second item), then a page typed into it.
  ASSERT_TRUE(OpenMenu(kRed));
  ASSERT_TRUE(session_.Key("Down Down Return"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kRed) == 0; }, &met);
  ASSERT_TRUE(met) << "no new window";
  ASSERT_TRUE(session_.Click(170, 25));
  ASSERT_TRUE(session_.Type(Url("b.html")));
  ASSERT_TRUE(session_.Key("Return"));
  ASSERT_TRUE(PageShows(kBlue));
  const Shot shot = session_.Settle();
  // The strip: from under the address bar down to the page.
  constexpr int kStripTop = 52;
  int page_top = kStripTop;
  while (page_top < 200 && shot.Count(0, page_top, shot.width, page_top + 1, kBlue) < shot.width / 2)
    ++page_top;
  ASSERT_GT(page_top - kStripTop, 16) << "no tab strip under the address bar";
  const int height = page_top - kStripTop;
  int outlined = 0;
  for (int x = 0; x < shot.width; ++x) {
    int run = 0, longest = 0;
    for (int y = kStripTop; y < page_top; ++y) {
      run = x11test::Near(shot.Pixel(x, y), 0x848284, 16) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    outlined += longest >= height * 2 / 3 ? 1 : 0;
  }
  EXPECT_GE(outlined, 3) << "the tabs have no outline";
  // Behind the labels: the face of the tabs, not the strip's grey.
  const int64_t grey = shot.Count(8, kStripTop + 8, shot.width - 8, page_top - 6, 0xC6C3C6, 6);
  EXPECT_LT(grey, int64_t(shot.width) * 6) << "grey bands behind the labels";
}

// A small modal box over the page leaves the address bar above it drawn as
// it was, also where the menu that opened the box had covered it.
TEST_F(BrowsingTest, TheAddressBarKeepsItsLookUnderAModalBox) {
  Write("a.html", ColourPage("A", kRed));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot before = session_.Settle();
  // Menu, About (the item after Browser Setting): a small box in the middle.
  ASSERT_TRUE(OpenMenu(kRed));
  ASSERT_TRUE(
      session_.Key("Down Down Down Down Down Down Down Down Down Down Down Down Down Down"));
  session_.Settle();
  ASSERT_TRUE(session_.Key("Return"));
  bool met = false;
  session_.WaitFor(
      [&](const Shot& s) {
        return !PageCovered(s, kRed) &&
               x11test::Differing(before, s, 0, s.height / 4, s.width, s.height * 3 / 4) > 20000;
      },
      &met);
  ASSERT_TRUE(met) << "no About box";
  const Shot boxed = session_.Settle();
  EXPECT_LT(x11test::Differing(before, boxed, 0, 2, 360, 22), 30)
      << "the address bar was drawn greyed under the box";
}

// A box the size of the screen (Page Properties) fills the window from its
// top to its foot: neither the address bar above it nor the soft-key labels
// below it show.
TEST_F(BrowsingTest, APagePropertiesBoxFillsTheWindow) {
  Write("a.html", ColourPage("A", kRed));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot before = session_.Settle();
  // Menu, File, Properties (its last item).
  ASSERT_TRUE(OpenMenu(kRed));
  ASSERT_TRUE(session_.Key("Down Down Down Down Down Down Down Down Down Down Down Down Right"));
  session_.Settle();
  ASSERT_TRUE(session_.Key("Up Return"));
  bool met = false;
  session_.WaitFor([&](const Shot& s) { return s.Count(0, 0, s.width, s.height, kRed) == 0; },
                   &met);
  ASSERT_TRUE(met) << "no Page Properties box";
  const Shot boxed = session_.Settle();
  // The address bar's rows and the soft-key bar's rows (with its labels)
  // are the box's now.
  const int bar = 52;
  EXPECT_GT(x11test::Differing(before, boxed, 0, 2, 360, 22), 360 * 20 / 4)
      << "the address bar shows above the box";
  EXPECT_GT(x11test::Differing(before, boxed, 0, boxed.height - bar + 4, boxed.width, boxed.height),
            boxed.width * (bar - 4) / 4)
      << "the soft-key bar shows under the box";
}

// On a page that did not come over a secure connection the certificate
// button beside Go is drawn greyed: fewer of its pixels are dark than of
// the Go button's.
TEST_F(BrowsingTest, TheCertificateButtonIsGreyedOnAPlainPage) {
  Write("a.html", ColourPage("A", kRed));
  StartOn("a.html");
  ASSERT_TRUE(PageShows(kRed)) << session_.ProgramOutput();
  const Shot shot = session_.Settle();
  constexpr int kGoLeft = 372, kCertLeft = 400, kButtonRight = 430, kTop = 2, kBottom = 40;
  const int64_t go = shot.Count(kGoLeft, kTop, kCertLeft, kBottom, 0x000000, 60);
  const int64_t cert = shot.Count(kCertLeft, kTop, kButtonRight, kBottom, 0x000000, 60);
  ASSERT_GT(go, 10) << "no Go button";
  EXPECT_LT(cert * 4, go * 3) << "the certificate button looks enabled (" << cert << " dark pixels, "
                              << go << " on Go)";
}

}  // namespace
