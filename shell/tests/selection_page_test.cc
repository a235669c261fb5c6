// Selecting, copying and finding page text, and moving the focus between
// links with the direction keys, end to end: fixture pages of
// shell/tests/pages served by python3's http.server on a loopback port and
// shown by the whole program on the headless screen at 480x640. Screens are
// compared with goldens of shell/tests/golden (selection_*_480x640.png;
// LARK_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "device/ui/driver.h"
#include "engine/event_target.h"
#include "engine/focus_entries.h"
#include "engine/focus_navigator.h"
#include "engine/focus_order.h"
#include "engine/hit_test.h"
#include "engine/image_maps.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/object_records.h"
#include "engine/page_elements.h"
#include "engine/settings.h"
#include "engine/view_input_hooks.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/tests/http_peers.h"
#include "port/ui/native_control.h"
#include "shell/main_frame.h"
#include "shell/resources.h"
#include "shell/tests/program_fixture.h"
#include "style/layout/text_selection.h"
#include "style/paint/paint.h"

namespace {

using shelltest::PageBytes;
using shelltest::PageProgram;

constexpr int32_t kTextPixels = 900;  // anti-aliased glyph edges

class SelectionPage : public shelltest::WithServer<PageProgram> {
 protected:
  void SetUp() override {
    width_ = 480;
    height_ = 640;
    shelltest::WithServer<PageProgram>::SetUp();
  }
  // Serves the fixture page, opens it and waits until it is laid out.
  void Open(const char* name, std::initializer_list<const char*> more = {}) {
    Start();
    ASSERT_TRUE(files_.ok()) << "no scratch folder";
    for (const char* page : more) files_.Write(page, PageBytes(page));
    const std::string bytes = PageBytes(name);
    ASSERT_FALSE(bytes.empty()) << "missing fixture page " << name;
    files_.Write(name, bytes);
    // A one-pixel grey GIF the pages show scaled.
    static const unsigned char kDot[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF,
        ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    files_.Write("dot.gif", std::string(reinterpret_cast<const char*>(kDot), sizeof kDot));
    files_.Write("map.gif", PageBytes("map.gif"));  // 80 x 40, for image maps
    ASSERT_TRUE(httppeers::StartPythonHttpServer(files_.folder(), &server_));
    Listen();
    core_->RelayoutViews(0);
    ASSERT_NE(View(), nullptr);
    const std::string page = Url(name);
    ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
    ASSERT_TRUE(shelltest::RunUntil([&] {
      StrAtom shown = Frm_GetDocumentUrl(Top());
      return shown && std::string(Str_AtomText(shown)) == page &&
             Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
    }));
  }
  // The element record a name (id) names, 0 none.
  CellRef Named(const char* name) {
    PageObject* page = &Top()->page;
    const CellRef entry = Page_LookupName(page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
    return entry != 0 ? CellRef(Page_NameEntry(page, entry)->element) : 0;
  }
  // Its rectangle in view coordinates.
  bool NamedRect(const char* name, Rect* out) {
    const CellRef element = Named(name);
    return element != 0 && Page_GetElementRect(Top(), element, out) == 1;
  }
  POINT OnScreen(int32_t x, int32_t y) const {
    POINT at = {x, y};
    ClientToScreen(frame_->GetViewArea(), &at);
    return at;
  }
  std::string Copy(int32_t limit = -1) {
    StrBuf buffer = Str_BufFromCStr("");
    const int32_t length = limit < 0 ? Eng_CopySelection(View(), buffer)
                                     : Eng_CopySelectionLimited(View(), buffer, limit);
    std::string text(static_cast<const char*>(*buffer), size_t(Str_BufLength(buffer)));
    Mem_FreeBuffer(buffer);
    EXPECT_EQ(size_t(length), text.size());
    return text;
  }
  void ExpectScreen(const std::string& golden) {
    RepaintAll();
    golden::ExpectScreenMatches("shell/tests/golden", "selection_" + golden + "_480x640",
                                kTextPixels);
  }
};

// A pen drag from the first paragraph's first letter to the second's last
// selects both: the highlight paints, and the copy gives their texts with
// one line break between them.
TEST_F(SelectionPage, APenDragSelectsTwoParagraphs) {
  Open("selection.html");
  if (HasFatalFailure()) return;
  EXPECT_EQ(Eng_HasSelection(View()), 0);
  Rect one, two;
  ASSERT_TRUE(NamedRect("one", &one));
  ASSERT_TRUE(NamedRect("two", &two));
  const POINT from = OnScreen(one.x + 1, one.y + one.height / 2);
  const POINT to = OnScreen(two.x + two.width - 1, two.y + two.height / 2);
  // The moves wait behind the press: a pen held still would be a hold.
  Drv_PenDown(from.x, from.y);
  Drv_PenMove((from.x + to.x) / 2, (from.y + to.y) / 2);
  Drv_PenMove(to.x, to.y);
  Drv_PenUp(to.x, to.y);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Eng_HasSelection(View()) == 1 && Idle(); }));
  EXPECT_EQ(Copy(),
            "Pen selection starts here.\r\nIt ends on this line.");
  // A limit inside the text cuts it there.
  EXPECT_EQ(Copy(5), "Pen s");
  ExpectScreen("drag");
  Eng_ClearSelection(View());
  EXPECT_EQ(Eng_HasSelection(View()), 0);
  EXPECT_EQ(Copy(), "");
}

// Select all takes the whole page; the copy ends each block with a line
// break.
TEST_F(SelectionPage, SelectAllCopiesEveryParagraph) {
  Open("selection.html");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Eng_SelectAll(View()), 1);
  EXPECT_EQ(Eng_HasSelection(View()), 1);
  const std::string text = Copy();
  EXPECT_EQ(text.rfind("Pen selection starts here.\r\nIt ends on this line.\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("Far below stands a word in two pieces.\r\nThe last line."),
            std::string::npos)
      << text;
}

// ---- Copies against chromium's innerText ----

// What a page's text comes to for the comparison: lines without their
// ends' spaces, empty lines dropped (chromium parts paragraphs with an
// empty line, the copy with a line break), cells parted by one space (the
// copy's way; chromium parts them with a tab).
std::string ComparableText(const std::string& text) {
  std::string out, line;
  auto flush = [&]() {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start < line.size()) out += line.substr(start) + "\n";
    line.clear();
  };
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      flush();
    } else {
      line += c == '\t' ? ' ' : c;
    }
  }
  flush();
  return out;
}

// The page's innerText in headless chromium (Debian's, in the Makefile's
// deps); false, saying why, when it cannot be had.
bool ChromiumInnerText(const std::string& html, std::string* out, std::string* why) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0) {
    *why = "chromium is not installed (make deps installs it)";
    return false;
  }
  char dir[] = "/tmp/lark_inner_text_XXXXXX";
  if (!mkdtemp(dir)) {
    *why = "no temporary folder";
    return false;
  }
  const std::string page = std::string(dir) + "/page.html";
  {
    // The text goes into a text area of its own once the page is read.
    std::string probe = html;
    const size_t end = probe.rfind("</body>");
    const std::string script =
        "<script>var t=document.body.innerText,a=document.createElement('textarea');"
        "a.id='oracle';a.textContent=t;document.body.textContent='';"
        "document.body.appendChild(a);</script>";
    probe.insert(end == std::string::npos ? probe.size() : end, script);
    FILE* file = std::fopen(page.c_str(), "wb");
    if (file == nullptr) {
      *why = "cannot write the page";
      return false;
    }
    std::fwrite(probe.data(), 1, probe.size(), file);
    std::fclose(file);
  }
  const std::string command = "timeout 120 chromium --headless --no-sandbox --disable-gpu "
                              "--user-data-dir=" + std::string(dir) +
                              "/profile --dump-dom file://" + page + " 2>/dev/null";
  std::string dump;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) dump.append(buffer, n);
    pclose(pipe);
  }
  std::system(("rm -rf " + std::string(dir)).c_str());
  const size_t open = dump.find("<textarea id=\"oracle\">");
  const size_t close = dump.find("</textarea>");
  if (open == std::string::npos || close == std::string::npos || close < open) {
    *why = "chromium gave no text";
    return false;
  }
  const std::string escaped = dump.substr(open + 22, close - open - 22);
  out->clear();
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
  for (size_t i = 0; i < escaped.size();) {
    bool replaced = false;
    for (const auto& [name, c] : kEntities) {
      if (escaped.compare(i, std::strlen(name), name) == 0) {
        *out += c;
        i += std::strlen(name);
        replaced = true;
        break;
      }
    }
    if (!replaced) *out += escaped[i++];
  }
  return true;
}

// Select All and Copy give, line for line, the text chromium's innerText
// shows of the same page (headings, inline runs, line breaks, cells, list
// items, preformatted text, hidden blocks, references), but for the
// differences ComparableText lists: chromium parts paragraphs with empty
// lines and cells with tabs.
TEST_F(SelectionPage, SelectAllCopiesWhatChromiumInnerTextShows) {
  Open("inner_text.html", {"selection.html", "list_blocks.html", "pre_blank.html",
                           "focus_links.html"});
  if (HasFatalFailure()) return;
  for (const char* name : {"inner_text.html", "selection.html", "list_blocks.html",
                           "pre_blank.html", "focus_links.html"}) {
    SCOPED_TRACE(name);
    const std::string html = PageBytes(name);
    ASSERT_FALSE(html.empty());
    std::string oracle, why;
    ASSERT_TRUE(ChromiumInnerText(html, &oracle, &why)) << why;
    ASSERT_FALSE(ComparableText(oracle).empty());
    const std::string page = Url(name);
    if (std::strcmp(name, "inner_text.html") != 0) {
      ASSERT_EQ(Shell_OpenUrl(CString(Dev_Utf8ToUtf16(page).c_str())), 1);
      ASSERT_TRUE(shelltest::RunUntil([&] {
        StrAtom shown = Frm_GetDocumentUrl(Top());
        return shown && std::string(Str_AtomText(shown)) == page &&
               Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle();
      }));
    }
    ASSERT_EQ(Eng_SelectAll(View()), 1);
    EXPECT_EQ(ComparableText(Copy()), ComparableText(oracle));
  }
}

// Laying the document out again (a new text size re-makes it) leaves no
// range behind: nothing selected, nothing to copy; a new selection works.
TEST_F(SelectionPage, ALayoutAgainClearsTheSelection) {
  Open("selection.html");
  if (HasFatalFailure()) return;
  ASSERT_EQ(Eng_SelectAll(View()), 1);
  ASSERT_EQ(Eng_HasSelection(View()), 1);
  const uint32_t level = ID_TEXT_LARGEST;
  frame_->SendMessage(WM_COMMAND, level, 0);
  ASSERT_TRUE(shelltest::RunUntil([&] {
    return Html_FrameDocumentBuilt(Top()) && (Top()->flags & FRAME_FINISHED) && Idle() &&
           Eng_HasSelection(View()) == 0;
  }));
  EXPECT_EQ(Copy(), "");
  ASSERT_EQ(Eng_SelectAll(View()), 1);
  EXPECT_EQ(Copy().rfind("Pen selection starts here.\r\n", 0), 0u);
}

// A word split by bold far down the page is found, selected and scrolled
// to the middle of the view; finding it again finds nothing more, and with
// wrap around the same match comes back without scrolling.
TEST_F(SelectionPage, FindScrollsASplitWordToMidView) {
  Open("selection.html");
  if (HasFatalFailure()) return;
  Viewport* vp = Frm_GetViewport(Top());
  ASSERT_EQ(vp->scroll_y, 0);
  ASSERT_EQ(Eng_FindText(View(), "word", 4, ENG_FIND_FORWARD, 0), 1);
  ASSERT_TRUE(shelltest::RunUntil([&] { return Idle(); }));
  EXPECT_EQ(Copy(), "word");
  EXPECT_GT(vp->scroll_y, 0);
  Rect far;
  ASSERT_TRUE(NamedRect("far", &far));
  const int32_t middle = Page_ViewportHeight(vp) / 2;
  EXPECT_LE(std::abs(far.y - middle), 2) << far.y << " vs " << middle;
  ExpectScreen("find");
  const int32_t scrolled = vp->scroll_y;
  EXPECT_EQ(Eng_FindText(View(), "word", 4, ENG_FIND_FORWARD, 0), 0);
  EXPECT_EQ(Copy(), "word");  // the selection stays
  EXPECT_EQ(Eng_FindText(View(), "WORD", 4, ENG_FIND_FORWARD, ENG_FIND_IGNORE_CASE | ENG_FIND_WRAP),
            1);
  EXPECT_EQ(vp->scroll_y, scrolled) << "a match in view does not scroll";
  EXPECT_EQ(Eng_FindText(View(), "absent", 6, ENG_FIND_FORWARD, ENG_FIND_WRAP), 0);
  EXPECT_EQ(Eng_FindText(View(), "Pen", 3, ENG_FIND_BACKWARD, 0), 1);
  EXPECT_EQ(Copy(), "Pen");
}

// A press on an image starts a collapsed selection before it; a rectangle touching no text keeps the range, one
// over the first two paragraphs selects them.
TEST_F(SelectionPage, PressesOnImagesAndRectangles) {
  Open("selection.html");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  RenderTree* tree = &Top()->viewport.tree;
  const CellRef dot = Named("dot");
  Rect image;
  ASSERT_TRUE(NamedRect("dot", &image));
  struct Case {
    const char* name;
    int32_t x;
    int32_t edge;
  };
  // The position on a replaced item is before it, whichever half is hit.
  const Case cases[] = {{"left half", image.x + 2, 1}, {"right half", image.x + image.width - 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lay_StartSelectionAt(tree, c.x, image.y + image.height / 2);
    EXPECT_EQ(tree->selection.start.record, dot);
    EXPECT_EQ(tree->selection.start.edge, c.edge);
    EXPECT_EQ(Eng_HasSelection(View()), 0);  // collapsed
  }
  Rect one, two;
  ASSERT_TRUE(NamedRect("one", &one));
  ASSERT_TRUE(NamedRect("two", &two));
  const Rect both = {one.x, one.y, two.x + two.width - one.x, two.y + two.height - one.y};
  EXPECT_EQ(Lay_SelectInRect(tree, &both, 1), 1);
  EXPECT_EQ(Copy(),
            "Pen selection starts here.\r\nIt ends on this line.");
  // Right of every line's text: no text, the range stays.
  const Rect empty = {Page_ViewportWidth(Frm_GetViewport(Top())) - 6, one.y, 4, 4};
  EXPECT_EQ(Lay_SelectInRect(tree, &empty, 1), 0);
  EXPECT_EQ(Eng_HasSelection(View()), 1);
  // The view's entries: collapsing leaves no selection; the rectangle
  // selects the two paragraphs again.
  Eng_CollapseSelection(View());
  EXPECT_EQ(Eng_HasSelection(View()), 0);
  EXPECT_EQ(Eng_SelectInRect(View(), &both), 1);
  EXPECT_EQ(Copy(), "Pen selection starts here.\r\nIt ends on this line.");
  EXPECT_EQ(Eng_SelectInRect(View(), &empty), 0);
  EXPECT_EQ(Eng_HasSelection(View()), 1);
}

// ---- Image-map areas in the focus description ----

// With no focused item and map focus on, the description lists the round
// and polygon areas under the point (not the rectangle), each with its
// element and its rectangle in view coordinates; with map focus off, none.
TEST_F(SelectionPage, FocusInfoListsTheMapAreasAtAPoint) {
  Open("focus_maps.html");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(shelltest::RunUntil([&] { return Html_FrameImagesSettled(Top()) == 1 && Idle(); }));
  EngineInstance* engine = GetEngine();
  Rect image;
  ASSERT_TRUE(NamedRect("pic", &image));
  ASSERT_EQ(Top()->focused_record, 0);
  FocusInfo info;
  // A point in the circle and the triangle (and the rectangle, which is
  // not listed): (15, 15) of the 80 x 40 image, wherever it is shown.
  const int32_t x = image.x + image.width * 3 / 16, y = image.y + image.height * 3 / 8;
  engine->applied[ENG_SET_IMAGE_MAP_FOCUS] = 0;
  Eng_GetFocusInfoWithMaps(View(), &info, x, y);
  EXPECT_EQ(info.map_area_count, 0);
  engine->applied[ENG_SET_IMAGE_MAP_FOCUS] = 1;
  engine->applied[ENG_SET_FOCUS_BITS] |= 1;  // areas at the point
  Eng_GetFocusInfoWithMaps(View(), &info, x, y);
  ASSERT_EQ(info.map_area_count, 2);
  EXPECT_EQ(CellRef(info.map_areas[0].node), Named("round"));
  EXPECT_EQ(info.map_areas[0].index, 0);
  EXPECT_EQ(CellRef(info.map_areas[1].node), Named("tri"));
  EXPECT_EQ(info.map_areas[1].index, 2);
  for (int32_t i = 0; i < info.map_area_count; ++i) {
    const Rect& r = info.map_areas[i].rect;
    EXPECT_TRUE(x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) << i;
  }
  // Outside the image: no areas.
  Eng_GetFocusInfoWithMaps(View(), &info, image.x + image.width + 20, y);
  EXPECT_EQ(info.map_area_count, 0);
  engine->applied[ENG_SET_IMAGE_MAP_FOCUS] = 0;
  // The image's area rings are followed after layout: how far they reach
  // beyond it (at least the ring itself).
  const CellRef geometry = Page_GeometryRecordOf(&Top()->page, Named("pic"));
  ASSERT_NE(geometry, 0u);
  const int32_t reach = Page_GeometryRecordAt(&Top()->page, geometry)->reach;
  EXPECT_EQ(reach, Page_GetRingOutset(Top(), Named("pic")));
  EXPECT_GT(reach, 0);
}

// ---- Focus navigation by the direction keys ----

struct NavContext {
  FocusNavigator navigator;
  int moves = 0;
};
NavContext g_nav;

// The test action: a direction key the page left alone moves the focus.
intptr_t MoveFocus(ViewInputHooks*, HookEvent* event) {
  int32_t direction = -1;
  switch (event->key) {
    case VK_UP: direction = NAV_UP; break;
    case VK_DOWN: direction = NAV_DOWN; break;
    case VK_LEFT: direction = NAV_LEFT; break;
    case VK_RIGHT: direction = NAV_RIGHT; break;
    default: return 1;  // not handled
  }
  Page_NavigateFocus(event->engine, event->view, &g_nav.navigator, direction);
  ++g_nav.moves;
  return 0;
}

class FocusLinks : public SelectionPage {
 protected:
  void TearDown() override {
    if (hooks_ready_) Eng_TermInputHooks(&hooks_);
    SelectionPage::TearDown();
  }
  void Ready(const char* page = "focus_links.html", std::initializer_list<const char*> more = {}) {
    Open(page, more);
    if (HasFatalFailure()) return;
    EngineInstance* engine = GetEngine();
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(Eng_InitInputHooks(&hooks_, engine), 1);
    hooks_ready_ = true;
    Eng_SetInputTestAction(&hooks_, HOOK_KEY_DOWN, Eng_InputNavTest, MoveFocus);
    g_nav = {};
    Page_InitNavigator(&g_nav.navigator, engine);
  }
  // A key to the view as the shell's view window hands it on; waits until
  // the page has seen it and the action ran.
  void Key(uint32_t key) {
    const int before = g_nav.moves;
    EventTarget target = {};
    ASSERT_EQ(Eng_InitViewTarget(&target, View()), 1);
    Eng_InputKeyDown(&hooks_, &target, key, 0);
    Eng_TargetRelease(&target);
    ASSERT_TRUE(shelltest::RunUntil([&] { return g_nav.moves > before && Idle(); }));
  }
  // The name of the focused link, "" none.
  std::string Focused() {
    FrameRecord* top = Top();
    if (top->focused_record == 0) return "";
    const PageElementRecord* r = Page_ElementAt(&top->page, CellRef(top->focused_record));
    for (const char* name : {"a1", "a2", "a3", "a4"}) {
      if (r != nullptr && r->box == Named(name)) return name;
    }
    return "?";
  }
  ViewInputHooks hooks_ = {};
  bool hooks_ready_ = false;
};

TEST_F(FocusLinks, DirectionKeysMoveTheRingLinkByLink) {
  Ready();
  if (HasFatalFailure()) return;
  Viewport* vp = Frm_GetViewport(Top());
  EXPECT_EQ(Focused(), "");
  Key(VK_DOWN);
  EXPECT_EQ(Focused(), "a1");
  ExpectScreen("focus_first");
  Key(VK_RIGHT);
  EXPECT_EQ(Focused(), "a2");
  Key(VK_DOWN);
  EXPECT_EQ(Focused(), "a3");
  ExpectScreen("focus_third");
  EXPECT_EQ(vp->scroll_y, 0);
  // Nothing further in reach: the view moves a step (half its height).
  Key(VK_DOWN);
  EXPECT_EQ(vp->scroll_y, Page_ViewportHeight(vp) / 2);
  ExpectScreen("focus_scrolled");
  Key(VK_UP);
  EXPECT_EQ(vp->scroll_y, 0);
}

// A big link and a small one share a line: the small one's box starts
// lower, so by rectangle tops it lies below the big one, while by line
// bottoms (where the position order sorts by start points) it is on the
// same row and Down goes on to the next line.
TEST_F(FocusLinks, LineBottomsKeepLinksOfOneLineOnOneRow) {
  Ready("focus_lines.html");
  if (HasFatalFailure()) return;
  struct Case {
    bool line_positions;
    const char* below_big;
  } const cases[] = {{false, "a2"}, {true, "a3"}};
  intptr_t& tab_order = GetEngine()->applied[ENG_SET_FOCUS_BITS];
  const intptr_t saved = tab_order;
  const CellRef big = Box_GetRef(&Top()->viewport.tree, Named("a1"), ELEM_PAGE_RECORD);
  ASSERT_NE(big, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_positions ? "line bottoms" : "rectangle tops");
    tab_order = c.line_positions ? saved | TAB_ORDER_START_POINT : saved & ~TAB_ORDER_START_POINT;
    Eng_SetFocusNode(Top(), intptr_t(big), 0, 0, 0);
    ASSERT_EQ(Focused(), "a1");
    Key(VK_DOWN);
    EXPECT_EQ(Focused(), c.below_big);
  }
  tab_order = saved;
}

// With a focus that leaves the view counting as lost, the step that scrolls
// the focused link away clears the focus and keeps the link the keys were
// heading for as the frame's pending focus; once the view settles there
// the frame focuses it.
TEST_F(FocusLinks, ALinkBeyondReachWaitsAsThePendingFocus) {
  Ready();
  if (HasFatalFailure()) return;
  g_nav.navigator.flags |= NAV_LOST_OUTSIDE;
  Key(VK_DOWN);
  Key(VK_RIGHT);
  Key(VK_DOWN);
  ASSERT_EQ(Focused(), "a3");
  Viewport* vp = Frm_GetViewport(Top());
  EXPECT_EQ(vp->pending_focus, -1);
  Key(VK_DOWN);
  EXPECT_EQ(Focused(), "");
  EXPECT_GT(vp->scroll_y, 0);
  PageObject* page = &Top()->page;
  const CellRef far = Box_GetRef(&vp->tree, Named("a4"), ELEM_PAGE_RECORD);
  ASSERT_NE(far, 0u);
  EXPECT_EQ(vp->pending_focus, Page_ElementRecordNumber(page, far));
  Page_RestoreFocus(page);
  EXPECT_EQ(Focused(), "a4");
  EXPECT_EQ(vp->pending_focus, -1);
}

// In a frame set the keys go link by link through the focused frame. Past
// its last link (first, going up) the focus stays, unless the navigator
// wraps: then the frame set's first frame (down) or last frame (up) takes
// it, on its first link in that direction.
TEST_F(FocusLinks, DirectionKeysKeepToTheFrameOrWrapToTheFrameSetsEnds) {
  Ready("frames_nav.html", {"frames_upper.html", "frames_lower.html"});
  if (HasFatalFailure()) return;
  g_nav.navigator.mode = NAV_MODE_SEARCH;
  // The name of the focused link and its frame, "" none.
  auto focused = [&]() -> std::string {
    FrameRecord* f = View()->focus_frame;
    if (f == nullptr || f == Top() || f->focused_record == 0) return "";
    const PageElementRecord* r = Page_ElementAt(&f->page, CellRef(f->focused_record));
    for (const char* name : {"u1", "u2", "l1"}) {
      PageObject* page = &f->page;
      const CellRef entry = Page_LookupName(page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
      if (entry != 0 && r != nullptr && r->box == CellRef(Page_NameEntry(page, entry)->element))
        return name;
    }
    return "?";
  };
  struct Step {
    uint32_t flags;  // the navigator's
    uint32_t key;
    const char* after;  // the focused link
  } const steps[] = {
      {0, VK_DOWN, "u1"},        {0, VK_DOWN, "u2"},        {0, VK_DOWN, "u2"},
      {0, VK_UP, "u1"},          {0, VK_UP, "u1"},          {NAV_WRAP, VK_DOWN, "u2"},
      {NAV_WRAP, VK_DOWN, "u1"}, {NAV_WRAP, VK_UP, "l1"},   {NAV_WRAP, VK_UP, "l1"},
      {NAV_WRAP, VK_DOWN, "u1"},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(n++);
    g_nav.navigator.flags = step.flags;
    Key(step.key);
    EXPECT_EQ(focused(), step.after);
  }
}

// A text field reached by the keys takes the key focus in its native
// control when the navigator asks for it.
TEST_F(FocusLinks, ATextFieldReachedByKeysTakesTheKeyFocus) {
  Ready("focus_form.html");
  if (HasFatalFailure()) return;
  g_nav.navigator.mode = NAV_MODE_SEARCH;
  g_nav.navigator.flags |= NAV_FOCUS_NATIVE;
  Key(VK_DOWN);
  Key(VK_DOWN);
  const CellRef field = Named("q");
  ASSERT_NE(field, 0u);
  const PageElementRecord* r = Page_ElementAt(&Top()->page, CellRef(Top()->focused_record));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->box, field);
  intptr_t control = 0;
  void* native = Page_GetNativeControl(&Top()->viewport.tree, field, &control);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(GetFocus(), Port_NativeControlWindow(native));
}

}  // namespace
