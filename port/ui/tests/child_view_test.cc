// Child views on the headless screen with a recording engine and shell:
// scroll bars, titles, layout sizes, soft keys, frame views and framesets
// with their border windows (painted and dragged with the pen), inline views.
#include "port/ui/child_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "device/ui/driver.h"
#include "device/ui/gdi.h"
#include "port/ui/draw.h"
#include "port/ui/frameset_border.h"
#include "port/ui/page_view.h"
#include "port/ui/tests/ui_fixture.h"

namespace {

// Holds both what the fake engine and shell callbacks saw and the answers they are to give. It is
// a fixture member, so every test starts with a fresh one.
struct Recorder {
  std::vector<std::string> calls;
  std::u16string titles;            // every tab title, one per line
  std::u16string buttons[8];        // soft-key button texts
  int32_t button_count = 8;         // buttons of the soft-key bar
  CFrameViewWnd* active = nullptr;  // the active view
  bool closing = false;             // main frame closing
  bool accept_moves = true;         // the grid takes a border drag
  bool fixed_off = false;           // view flag 4
  std::vector<int32_t> moves;       // deltas handed to the grid
  int32_t layouts = 0;              // update_frame_layout calls
  int32_t resets = 0;               // grid_reset_offsets calls
};
// The callbacks are plain functions without a context argument, so they reach the running test's
// recorder through this pointer. It is valid from SetUp to TearDown.
Recorder* g_rec;

int InitTarget(EventTarget*, FrameRecord* frame) {
  g_rec->calls.push_back("target");
  return frame != nullptr;
}
int FixedOff(FrameRecord*) {
  return g_rec->fixed_off;
}
void UpdateLayout(FrameRecord*) {
  ++g_rec->layouts;
}
// Columns and rows share the extent equally; the drag moves the first border.
void Distribute(FrameGridLayout* grid, int32_t width, int32_t height, int32_t, int32_t) {
  // During a drag the lengths set by MoveBorder must stand; sharing the extent out again would
  // undo them.
  if (grid->dragging) return;
  // Column entries come first and row entries follow from index grid->columns. For a height of
  // 100, two rows and a border of 4, each row gets (100 - 4) / 2 = 48.
  FrameGridEntry* e = FrameGrid_Entries(grid);
  const int32_t b = grid->border;
  for (int32_t c = 0; c < grid->columns; ++c) {
    e[c].length = (width - b * (grid->columns - 1)) / grid->columns;
    e[c].resolved = e[c].length;
  }
  for (int32_t r = 0; r < grid->rows; ++r) {
    e[grid->columns + r].length = (height - b * (grid->rows - 1)) / grid->rows;
    e[grid->columns + r].resolved = e[grid->columns + r].length;
  }
}
int MoveBorder(FrameGridLayout* grid, int32_t index, int32_t delta, int32_t, int32_t,
               int32_t columns) {
  // Logged before the decision, so refused drags appear in the list as well.
  g_rec->moves.push_back(delta);
  if (!g_rec->accept_moves) return 0;
  FrameGridEntry* e = FrameGrid_Entries(grid) + (columns ? 0 : grid->columns);
  // What one side gains the other loses, so the total stays the same: 98 and 98 with a delta of 10
  // become 108 and 88.
  e[index].length += delta;
  e[index + 1].length -= delta;
  return 1;
}
void ResetOffsets(FrameGridLayout*, int32_t, int32_t, int32_t) {
  ++g_rec->resets;
}

// Hands out a made-up address that the test compares but does not dereference.
int CreateFromOpener(const uint8_t*, EngineView** view) {
  g_rec->calls.push_back("opener");
  *view = reinterpret_cast<EngineView*>(0xE1);
  return 1;
}
int32_t g_tab = 2;
int32_t TabSelection() {
  return g_tab;
}
void SelectTab(int32_t index) {
  g_rec->calls.push_back("select " + std::to_string(index));
}
void UpdateCaption() {
  g_rec->calls.push_back("caption");
}
bool g_background = true;
int BackgroundNewTab() {
  return g_background;
}
// The log text tells whether a host pointer was passed, so a test can check that too.
void CloseHost(void* host) {
  g_rec->calls.push_back(host ? "close" : "close none");
}
HCURSOR g_link_cursor;
// Only the link cursor exists here; the null for other codes lets a test check that the cursor
// then stays as it is.
HCURSOR Cursor(int32_t link) {
  return link ? g_link_cursor : nullptr;
}

void SetTabTitle(CFrameViewWnd*, const char16_t* text) {
  g_rec->titles += text;
  g_rec->titles += u"\n";
}
int DisplayAddress(FrameRecord*, char16_t* out, int32_t) {
  const char16_t address[] = u"example.org/";
  // The array's end includes its terminating zero, so 13 characters are written for the 12 of the
  // address.
  std::copy(std::begin(address), std::end(address), out);
  return 1;
}
int32_t Buttons() {
  return g_rec->button_count;
}
int IsActive(CFrameViewWnd* view) {
  return view == g_rec->active;
}
void SetButton(int32_t index, const char16_t* text) {
  g_rec->buttons[index] = text;
}
int Closing() {
  return g_rec->closing;
}

// Equal up to what a 5-6-5 pixel keeps.
bool Near(COLORREF a, COLORREF b) {
  for (int shift = 0; shift < 24; shift += 8) {
    // A 5-bit channel keeps steps of 8: 0xFF may come back as 0xF8, a difference of 7, which still
    // passes.
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

// The entries lie directly behind the layout head. A grid needs one entry per column plus one per
// row, so the 2x1 and 1x2 grids used here take three of the four.
struct Grid {
  FrameGridLayout head;
  FrameGridEntry entries[4];
};

class ChildViewTest : public PortUiTest {
 protected:
  void SetUp() override {
    PortUiTest::SetUp();
    UseOnlyFaces({});
    g_rec = &rec_;
    // The root view owns a DIB back buffer, so the header is made before the view and freed after
    // it.
    ASSERT_EQ(Port_CreateDibHeader(), 1);
    // Value-initialised, so the slots not assigned below stay null.
    ChildViewEngine engine{};
    engine.init_object_target = InitTarget;
    engine.fixed_size_off = FixedOff;
    engine.update_frame_layout = UpdateLayout;
    engine.grid_distribute = Distribute;
    engine.grid_move_border = MoveBorder;
    engine.grid_reset_offsets = ResetOffsets;
    Port_SetChildViewEngine(&engine);
    ChildViewShell shell{};
    shell.set_tab_title = SetTabTitle;
    shell.display_address = DisplayAddress;
    shell.soft_key_buttons = Buttons;
    shell.is_active_view = IsActive;
    shell.set_soft_key_text = SetButton;
    shell.main_frame_closing = Closing;
    shell.create_window_from_opener = CreateFromOpener;
    shell.tab_selection = TabSelection;
    shell.select_tab = SelectTab;
    shell.update_tab_caption = UpdateCaption;
    shell.background_new_tab = BackgroundNewTab;
    shell.close_host_window = CloseHost;
    shell.cursor = Cursor;
    Port_SetChildViewShell(&shell);
    FrameView_Construct(&root_);
    // The root sits at the screen's origin and measures 240 by 300; the positions and sizes
    // expected by the tests build on that.
    ASSERT_EQ(FrameView_Create(&root_, nullptr, WS_POPUP | WS_VISIBLE, RECT{0, 0, 240, 300}), 1);
    Drv_RunUntilIdle();
  }
  void TearDown() override {
    // The view goes first, while the engine, the shell and the recorder are still in place for any
    // callback its destruction makes.
    FrameView_Destruct(&root_);
    ChildView_Forget(&root_);
    Port_SetChildViewEngine(nullptr);
    Port_SetChildViewShell(nullptr);
    Port_FreeDibHeader();
    g_rec = nullptr;
    PortUiTest::TearDown();
  }
  // A frameset view of columns x rows cells inside the root window.
  CFrameViewWnd* MakeFrameset(int32_t columns, int32_t rows, int32_t border, int32_t no_resize,
                              int32_t edge, std::vector<CFrameViewWnd*>* cells) {
    CFrameViewWnd* frameset = nullptr;
    EXPECT_EQ(Port_CreateChildView(nullptr, &root_, 0, &frameset), 1);
    // A fixed 200 by 100 area whatever the grid, from which the cell and border positions in the
    // tests are worked out.
    MoveWindow(frameset->window, 0, 0, 200, 100, 1);
    for (int32_t i = 0; i < columns * rows; ++i) {
      CFrameViewWnd* cell = nullptr;
      EXPECT_EQ(Port_CreateChildView(nullptr, &root_, 0, &cell), 1);
      cells->push_back(cell);
    }
    grid_ = Grid{};
    grid_.head = FrameGridLayout{0, columns, rows, border};
    for (FrameGridEntry& e : grid_.entries) {
      // Grid colours have blue in the low byte, so this is blue on the screen; as a COLORREF the
      // same number would be red.
      e.colour = 0x0000FF;
      e.no_resize = no_resize;
      e.edge = edge;
    }
    EXPECT_EQ(Port_SetFramesetLayout(nullptr, &root_, frameset, &grid_, cells->data()), 1);
    Drv_RunUntilIdle();
    return frameset;
  }
  // Ends the frameset and destroys its views.
  void Dispose(CFrameViewWnd* frameset, const std::vector<CFrameViewWnd*>& cells) {
    // Ending the frameset first releases the cells from it, so they are then destroyed as separate
    // views.
    Port_ValidateView(nullptr, &root_, frameset);
    for (CFrameViewWnd* cell : cells) Port_DestroyChildView(cell);
    Port_DestroyChildView(frameset);
  }
  // Gives screen coordinates, which match the root window's client coordinates because the root
  // lies at the origin.
  static RECT Place(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
  }

  Recorder rec_;
  CFrameViewWnd root_;
  Grid grid_;
};

// The cases run in order on one view, each starting from the state the one before left behind.
// Showing 0x100 on top of 0x080 gives 0x180 and a new buffer; hiding 0x100 when it is already
// clear changes nothing. The bit 0x200 leaves the state alone.
TEST_F(ChildViewTest, ScrollBarsChangeStateOnlyForTheirBits) {
  struct Case {
    uint32_t bars;
    int32_t show;
    uint32_t state;  // after the call
    bool rebuilt;    // back buffer made again: fitted to the new client area, blank
  };
  // A mark in the back buffer survives unless the buffer is made again.
  constexpr COLORREF kMark = RGB(0, 0, 0);
  auto size_of_buffer = [&] {
    BITMAP bitmap{};
    GetObjectW(root_.dib, sizeof(bitmap), &bitmap);
    // The sign of a bitmap height can stand for the row order, so only its size is compared.
    return std::make_pair(bitmap.bmWidth, std::abs(bitmap.bmHeight));
  };
  const Case cases[] = {
      {0x000, 1, 0x000, false}, {0x200, 1, 0x000, false}, {0x080, 1, 0x080, true},
      {0x080, 1, 0x080, false}, {0x100, 1, 0x180, true},  {0x180, 1, 0x180, false},
      {0x080, 0, 0x100, true},  {0x180, 0, 0x000, true},  {0x100, 0, 0x000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.bars << " " << c.show);
    ASSERT_NE(root_.memory_dc, nullptr);
    // Set anew for each case, since a rebuilt buffer has lost the mark of the case before.
    SetPixel(root_.memory_dc, 1, 1, kMark);
    const auto size_before = size_of_buffer();
    Port_ShowScrollBars(&root_, c.bars, c.show);
    EXPECT_EQ(ChildView_ScrollBars(&root_), c.state);
    RECT client{};
    GetClientRect(root_.window, &client);
    EXPECT_EQ(size_of_buffer(), std::make_pair(client.right, client.bottom));
    // Showing or hiding a bar alters the client area, so the buffer's size must change exactly
    // when a rebuild is expected.
    EXPECT_EQ(size_of_buffer() != size_before, c.rebuilt);
    EXPECT_EQ(GetPixel(root_.memory_dc, 1, 1) == kMark, !c.rebuilt);
  }
  Port_ShowScrollBars(&root_, 0x100, 1);
  // The last three values are position, page and extent. The range of SCROLLINFO is inclusive, so
  // an extent of 500 starting at 0 ends at nMax 499.
  Port_SetScrollInfo(&root_, 0x100, 40, 100, 500);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  ASSERT_EQ(GetScrollInfo(root_.window, SB_VERT, &info), 1);
  EXPECT_EQ(info.nMin, 0);
  EXPECT_EQ(info.nMax, 499);
  EXPECT_EQ(info.nPage, 100u);
  EXPECT_EQ(info.nPos, 40);
}

// Two spaces count as a title and are passed on as they are; only the zero-length text is replaced
// by the address. A null handle adds no line at all, which is why three lines are expected from
// four calls.
TEST_F(ChildViewTest, TitlesFallBackToTheAddressOnlyWhenEmpty) {
  root_.frame = reinterpret_cast<FrameRecord*>(0xF1);
  for (const char* text : {"  ", "", "Caf\xC3\xA9"}) {
    StrBuf title = Str_BufFromCStr(text);
    ASSERT_NE(title, nullptr);
    Port_SetTitle(&root_, title, 0);
    // The title buffer still belongs to the caller after the call and is freed here.
    Mem_FreeHandle(title);
  }
  Port_SetTitle(&root_, 0, 31);  // no title: nothing
  EXPECT_EQ(rec_.titles, u"  \nexample.org/\nCaf\u00E9\n");
  // The marker points to no real frame, so it must be gone before TearDown destroys the view.
  root_.frame = nullptr;
}

TEST_F(ChildViewTest, LayoutSizeUsesTheVirtualCanvasUnlessSomethingForbidsIt) {
  root_.virtual_width = 1024;
  // A negative virtual size means none, so the height comes from the client area, 300, while the
  // width is the virtual 1024.
  root_.virtual_height = -1;
  int32_t w = 0, h = 0;
  Port_GetViewLayoutSize(&root_, &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 300);
  root_.frame = reinterpret_cast<FrameRecord*>(0xF1);
  // The engine's answer for the frame switches the virtual canvas off, and the width drops from
  // 1024 to the client's 240.
  rec_.fixed_off = true;
  Port_GetViewLayoutSize(&root_, &w, &h);
  EXPECT_EQ(w, 240);
  // Switched back so that the inline mark alone accounts for the next result.
  rec_.fixed_off = false;
  root_.inline_mark = 1;
  Port_GetViewLayoutSize(&root_, &w, &h);
  EXPECT_EQ(w, 240);
  root_.inline_mark = 0;
  root_.frame = nullptr;
  Port_GetViewClientSize(&root_, &w, &h);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 300);
}

TEST_F(ChildViewTest, EightSoftKeysPerViewShownOnTheBarOfTheActiveView) {
  rec_.active = &root_;
  // Five bytes of UTF-8 but four characters: the length handed to Port_AddSoftKey counts bytes,
  // and a length of 3 stops before the two-byte character.
  const uint8_t label[] = "Caf\xC3\xA9";
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Port_AddSoftKey(&root_, label, 5, 0, 0, 0, 100 + i), 1) << i;
  }
  EXPECT_EQ(Port_AddSoftKey(&root_, label, 5, 0, 0, 0, 200), 0);  // a ninth
  EXPECT_EQ(rec_.buttons[7], u"Caf\u00E9");
  EXPECT_EQ(ChildView_SoftKey(&root_, 3)->key_data, 103);
  EXPECT_EQ(ChildView_SoftKey(&root_, 3)->owner, &root_);
  Port_RemoveSoftKeys(&root_);
  EXPECT_EQ(rec_.buttons[0], u"");
  EXPECT_EQ(ChildView_SoftKey(&root_, 0)->key_data, 0);
  // All eight slots can be filled again, which shows that the removal freed them and did not just
  // blank the texts.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Port_AddSoftKey(&root_, label, 3, 0, 0, 0, 1), 1);
  // While the main frame closes nothing is cleared.
  rec_.closing = true;
  Port_RemoveSoftKeys(&root_);
  EXPECT_EQ(ChildView_SoftKey(&root_, 0)->key_data, 1);
  rec_.closing = false;
  Port_RemoveSoftKeys(&root_);
  // A bar with two buttons takes two keys; an inactive view's keys are not shown.
  rec_.button_count = 2;
  // With no active view the keys are still stored, up to the bar's two buttons, but the text
  // already on the bar stays.
  rec_.active = nullptr;
  rec_.buttons[0] = u"kept";
  EXPECT_EQ(Port_AddSoftKey(&root_, label, 5, 0, 0, 0, 1), 1);
  EXPECT_EQ(Port_AddSoftKey(&root_, label, 5, 0, 0, 0, 2), 1);
  EXPECT_EQ(Port_AddSoftKey(&root_, label, 5, 0, 0, 0, 3), 0);
  EXPECT_EQ(rec_.buttons[0], u"kept");
}

// Follows one frameset from layout to release: first the places of cells and border, then what is
// left once the frameset has been ended.
TEST_F(ChildViewTest, FramesetCellsAndBordersArePlacedAndReleased) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(2, 1, 4, 0, 0, &cells);
  EXPECT_FALSE(IsWindowVisible(frameset->window));  // its cells cover it
  EXPECT_EQ(ChildView_CellCount(frameset), 2);
  // (200 - 4) / 2 = 98 each, the border between them.
  RECT left = Place(cells[0]->window);
  RECT right = Place(cells[1]->window);
  EXPECT_EQ(left.left, 0);
  EXPECT_EQ(left.right, 98);
  EXPECT_EQ(right.left, 102);
  EXPECT_EQ(right.bottom, 100);
  EXPECT_EQ(cells[0]->parent_view, frameset);
  // The second argument picks the border: 1 is the one to the right of the cell, 0 the one below
  // it.
  CFrameBorderWnd* border = ChildView_Border(cells[0], 1);
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(ChildView_Border(cells[1], 1), nullptr);  // no border after the last column
  EXPECT_EQ(ChildView_Border(cells[0], 0), nullptr);  // one row: none below
  RECT strip = Place(border->window);
  EXPECT_EQ(strip.left, 98);
  EXPECT_EQ(strip.right, 102);
  EXPECT_EQ(strip.bottom, 104);  // covers the gap of a border below too
  EXPECT_EQ(ChildView_FindFrameView(frameset, nullptr), frameset);

  // Ending the frameset shows its own window again and drops the grid and the borders. The cells
  // are only hidden and detached, so they still have to be destroyed below.
  Port_ValidateView(nullptr, &root_, frameset);
  EXPECT_TRUE(IsWindowVisible(frameset->window));
  EXPECT_EQ(ChildView_Border(cells[0], 1), nullptr);
  EXPECT_FALSE(IsWindowVisible(cells[0]->window));
  EXPECT_EQ(cells[0]->parent_view, nullptr);
  EXPECT_EQ(ChildView_Grid(frameset), nullptr);
  for (CFrameViewWnd* cell : cells) Port_DestroyChildView(cell);
  Port_DestroyChildView(frameset);
}

// Freezing resizes reaches every cell of a nested frameset, and so does
// thawing them.
TEST_F(ChildViewTest, ResizeFreezingReachesEveryCell) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(2, 1, 4, 0, 0, &cells);
  // Freezing comes before thawing, so the 0 is a real change and not just the value the views
  // started with.
  for (int32_t flag : {1, 0}) {
    SCOPED_TRACE(flag);
    FrameView_SetResizeFrozen(frameset, flag);
    EXPECT_EQ(frameset->resize_frozen, flag);
    for (CFrameViewWnd* cell : cells) EXPECT_EQ(cell->resize_frozen, flag);
  }
  for (CFrameViewWnd* cell : cells) Port_DestroyChildView(cell);
  Port_DestroyChildView(frameset);
}

// The grid outlives the first destroyed cell with one cell left; losing the last one ends the
// frameset without a call to Port_ValidateView.
TEST_F(ChildViewTest, DestroyingTheLastCellShowsTheFramesetAgain) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(1, 2, 0, 0, 0, &cells);
  EXPECT_EQ(ChildView_Border(cells[0], 0), nullptr);  // border width 0: no windows
  Port_DestroyChildView(cells[0]);
  EXPECT_EQ(ChildView_CellCount(frameset), 1);
  EXPECT_NE(ChildView_Grid(frameset), nullptr);
  Port_DestroyChildView(cells[1]);
  EXPECT_EQ(ChildView_Grid(frameset), nullptr);
  EXPECT_TRUE(IsWindowVisible(frameset->window));
  Port_DestroyChildView(frameset);
}

TEST_F(ChildViewTest, ABorderDraggedWithThePenMovesTheGridAndTheCells) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(2, 1, 4, 0, 1, &cells);
  // The border covers x from 98 up to 102, so the pen lands on it, and this position is what the
  // first move is measured from.
  Drv_PenDown(100, 50);
  Drv_RunUntilIdle();
  EXPECT_EQ(grid_.head.dragging, 0);  // the view keeps its own copy
  EXPECT_EQ(ChildView_Grid(frameset)->dragging, 1);
  Drv_PenMove(110, 52);
  Drv_RunUntilIdle();
  // The move from 100 to 110 is a delta of 10, and the left cell grows from 98 to 108.
  EXPECT_EQ(Place(cells[0]->window).right, 108);
  rec_.accept_moves = false;
  Drv_PenMove(115, 52);
  Drv_RunUntilIdle();
  EXPECT_EQ(Place(cells[0]->window).right, 108);  // refused: nothing moves
  rec_.accept_moves = true;
  Drv_PenMove(117, 52);
  // The last accepted step is 117 - 115 = 2, which takes the cell from 108 to 110; the refused 5
  // is not made up for.
  Drv_PenUp(117, 52);
  Drv_RunUntilIdle();
  // The refused move still advanced the remembered position.
  EXPECT_EQ(rec_.moves, (std::vector<int32_t>{10, 5, 2}));
  EXPECT_EQ(Place(cells[0]->window).right, 110);
  EXPECT_EQ(ChildView_Grid(frameset)->dragging, 0);
  // The offsets are reset once for the whole drag, not once per move.
  EXPECT_EQ(rec_.resets, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  Dispose(frameset, cells);
}

// The pen over a border shows whether and which way it can be dragged.
TEST_F(ChildViewTest, ThePenOverABorderShowsItsResizeCursor) {
  struct Case {
    int32_t columns, rows, no_resize;
    int32_t x, y;  // a point on the border
    const char16_t* cursor;
  };
  // Both kinds of border contain their test point: between columns it spans x 98 to 102, between
  // rows y 48 to 52, since (100 - 4) / 2 = 48.
  const Case cases[] = {
      {2, 1, 0, 100, 50, IDC_SIZEWE},
      {1, 2, 0, 50, 50, IDC_SIZENS},
      {2, 1, 1, 100, 50, IDC_ARROW},
      {1, 2, 1, 50, 50, IDC_ARROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows << " fixed " << c.no_resize);
    std::vector<CFrameViewWnd*> cells;
    CFrameViewWnd* frameset = MakeFrameset(c.columns, c.rows, 4, c.no_resize, 0, &cells);
    // Cleared first, so a cursor left by the previous case cannot make this one pass.
    SetCursor(nullptr);
    Drv_PenMove(c.x, c.y);
    Drv_RunUntilIdle();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor));
    Dispose(frameset, cells);
  }
}

TEST_F(ChildViewTest, ABorderThatCannotBeResizedIgnoresThePen) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(1, 2, 4, 1, 0, &cells);
  CFrameBorderWnd* border = ChildView_Border(cells[0], 0);
  ASSERT_NE(border, nullptr);
  EXPECT_EQ(border->no_resize, 1);
  EXPECT_EQ(border->colour, RGB(255, 255, 255));  // no edge: plain white
  // The border starts at y 48, so the pen does go down on it; the drag of 21 pixels must still
  // leave no move and no reset.
  Drv_PenDown(50, 49);
  Drv_PenMove(50, 70);
  Drv_PenUp(50, 70);
  Drv_RunUntilIdle();
  EXPECT_TRUE(rec_.moves.empty());
  EXPECT_EQ(rec_.resets, 0);
  EXPECT_EQ(Drv_Pixel(50, 49), RGB(255, 255, 255));
  Dispose(frameset, cells);
}

TEST_F(ChildViewTest, AnEdgedBorderPaintsItsThreeDimensionalLines) {
  std::vector<CFrameViewWnd*> cells;
  // Each column gets (200 - 6) / 2 = 97 pixels, which puts the six-pixel border at x 97 to 102.
  CFrameViewWnd* frameset = MakeFrameset(2, 1, 6, 0, 1, &cells);
  // The border runs over columns 97-102: light, white, the colour (blue),
  // dark grey, black; the screen keeps 5-6-5 pixels.
  EXPECT_TRUE(Near(Drv_Pixel(97, 50), RGB(0xC0, 0xC0, 0xC0)));
  EXPECT_TRUE(Near(Drv_Pixel(98, 50), RGB(0xFF, 0xFF, 0xFF)));
  EXPECT_TRUE(Near(Drv_Pixel(99, 50), RGB(0, 0, 0xFF)));
  EXPECT_TRUE(Near(Drv_Pixel(101, 50), RGB(0x80, 0x80, 0x80)));
  EXPECT_TRUE(Near(Drv_Pixel(102, 50), RGB(0, 0, 0)));
  Dispose(frameset, cells);
}

// Takes an inline view through its whole life. The view sits in a container window that starts
// hidden, so the two are created, shown, moved and destroyed together.
TEST_F(ChildViewTest, InlineViewsAreCreatedMovedHiddenAndDestroyed) {
  void* container_object = nullptr;
  CFrameViewWnd* view = nullptr;
  const Rect at = {20, 30, 80, 40};
  ASSERT_EQ(Port_CreateViewAt(nullptr, &root_, &at, &container_object, &view), 1);
  auto* container = static_cast<CInlineContainer*>(container_object);
  EXPECT_FALSE(IsWindowVisible(container->window));
  EXPECT_EQ(view->inline_mark, 1);
  EXPECT_EQ(view->virtual_width, -1);
  EXPECT_EQ(view->parent_view, &root_);
  Port_ShowViewAt(container, view, 1);
  EXPECT_TRUE(IsWindowVisible(view->window));
  RECT place = Place(view->window);
  EXPECT_EQ(place.left, 20);
  EXPECT_EQ(place.top, 30);
  // Moving changes the position only; the width of 80 is kept.
  Port_MoveView(container, view, 50, 60);
  place = Place(view->window);
  EXPECT_EQ(place.left, 50);
  EXPECT_EQ(place.right - place.left, 80);
  // Without a frame there is nothing for the engine to lay out, so a marker stands in for one and
  // the layout calls can be counted.
  view->frame = reinterpret_cast<FrameRecord*>(0xF1);  // lays out through the engine
  const int32_t layouts = rec_.layouts;
  Port_ResizeViewAt(container, view, 80, 40);  // the size it has: nothing
  EXPECT_EQ(rec_.layouts, layouts);
  Port_ResizeViewAt(container, view, 60, 20);
  place = Place(view->window);
  EXPECT_EQ(place.left, 50);
  EXPECT_EQ(place.right - place.left, 60);
  EXPECT_EQ(place.bottom - place.top, 20);
  EXPECT_EQ(rec_.layouts, layouts + 1);
  // Removed before the view is destroyed, because no real frame lies behind the marker.
  view->frame = nullptr;
  Port_ShowViewAt(container, view, 0);
  EXPECT_FALSE(IsWindowVisible(container->window));
  Port_DestroyViewAt(container, view);
  const Rect bad = {0, 0, 10, 10};
  // With no parent view given, the creation reports failure.
  EXPECT_EQ(Port_CreateViewAt(nullptr, nullptr, &bad, &container_object, &view), 0);
}

TEST_F(ChildViewTest, BindingFillsTheTargetAndTheSlotsAreFilled) {
  Port_BindFrameView(&root_, reinterpret_cast<FrameRecord*>(0xF1));
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"target"}));
  EXPECT_EQ(root_.frame, reinterpret_cast<FrameRecord*>(0xF1));
  // The window's user data holds the address of the view's embedded target, so the target can be
  // reached from the window handle alone.
  EXPECT_EQ(GetWindowLongW(root_.window, GWL_USERDATA), reinterpret_cast<intptr_t>(root_.target));
  root_.frame = nullptr;  // nothing to release in this engine
  // Starts out all null, so a slot that is still null afterwards was not touched by
  // Port_FillViewSlots.
  UiPlatformTable table{};
  Port_FillViewSlots(&table);
  EXPECT_EQ(table.bind_frame_view, Port_BindFrameView);
  EXPECT_EQ(table.resize_view_at, Port_ResizeViewAt);
  EXPECT_EQ(table.remove_soft_keys, Port_RemoveSoftKeys);
  EXPECT_EQ(table.fill_rect, nullptr);  // the drawing slots are not ours
}

TEST_F(ChildViewTest, NewWindowsOpenBehindTheCurrentTabWhenAsked) {
  EngineView* opened = nullptr;
  struct Case {
    bool background;
    int32_t tab;
    std::vector<std::string> calls;
  };
  // The earlier tab is selected again only when background opening is on and its index lies from 0
  // to 4. Index 2 therefore gives a select and a caption update after the opener call, while 5 and
  // -1 give the opener call alone.
  const Case cases[] = {
      {true, 2, {"opener", "select 2", "caption"}},
      {true, 5, {"opener"}},  // only the first five tabs are put back
      {true, -1, {"opener"}},
      {false, 2, {"opener"}},
  };
  for (const Case& c : cases) {
    rec_.calls.clear();
    g_background = c.background;
    g_tab = c.tab;
    EXPECT_EQ(Port_OpenWindowFromOpener(nullptr, &opened), 1);
    EXPECT_EQ(opened, reinterpret_cast<EngineView*>(0xE1));
    EXPECT_EQ(rec_.calls, c.calls) << c.tab;
  }
  rec_.calls.clear();
  Port_CloseViewWindow(&root_);
  // The text is "close" and not "close none", so a host pointer was handed over.
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"close"}));
}

TEST_F(ChildViewTest, ThePointerCodeChoosesTheLinkCursor) {
  // The wait cursor plays the link cursor here, as it is easily told from the arrow set next.
  g_link_cursor = LoadCursorW(nullptr, IDC_WAIT);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  Port_SetCursor(&root_, 7);  // standard: the shell has none here, nothing changes
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // Code 90 is taken as a link, unlike 7, so the shell is asked for its link cursor and that one
  // is set.
  Port_SetCursor(&root_, 90);
  EXPECT_EQ(GetCursor(), g_link_cursor);
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(ChildViewTest, AFrameTakesOverTheWindowAndGoesBack) {
  std::vector<CFrameViewWnd*> cells;
  CFrameViewWnd* frameset = MakeFrameset(2, 1, 4, 0, 0, &cells);
  CFrameViewWnd* cell = cells[1];
  // An unusual width, so that finding it in the cell later proves it was copied from the root
  // view.
  root_.virtual_width = 777;
  // The last argument gives the direction: 1 lets the cell fill the root window and take the
  // focus, 0 puts it back into its frameset.
  EXPECT_EQ(Port_ReparentView(nullptr, &root_, &root_, frameset, &root_, cell, 1), 1);
  RECT place = Place(cell->window);
  EXPECT_EQ(place.left, 0);
  EXPECT_EQ(place.right, 240);
  EXPECT_EQ(place.bottom, 300);
  EXPECT_EQ(GetFocus(), cell->window);
  EXPECT_EQ(cell->virtual_width, 777);
  EXPECT_EQ(Port_ReparentView(nullptr, &root_, &root_, frameset, &root_, cell, 0), 1);
  // Back in its frameset: the frameset lays its cells out again.
  place = Place(cell->window);
  // The second column begins after the first and the border, 98 + 4 = 102, and runs to the
  // frameset's edge at 200.
  EXPECT_EQ(place.left, 102);
  EXPECT_EQ(place.right, 200);
  EXPECT_EQ(GetFocus(), frameset->window);
  Dispose(frameset, cells);
}

}  // namespace
