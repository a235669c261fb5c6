// A frame for paint tests: a render tree built by hand (the layout test
// fixture's), a frame record whose drawing state reaches a recording UI
// table, and helpers that place blocks and give them paint groups. The
// recording table writes one stable line per host call.
#pragma once

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/viewport.h"
#include "engine/views.h"
#include "port/ui/frame_draw.h"
#include "style/layout/layout_common.h"
#include "style/layout/tests/layout_fixture.h"
#include "style/paint/paint.h"

namespace paint_test {

// Puts a fake host under the paint code and turns what it draws into text. PaintTest fills a UI
// table with Recorder's functions, and these write through Log into the vector g_log points at,
// which is the running test's log_ from SetUp to TearDown. A test places blocks, gives them style
// groups and calls PaintAll, then compares the returned lines itself or hands them to
// ExpectGolden. Without a log set, Log drops its line.
inline std::vector<std::string>* g_log = nullptr;
// Made-up addresses for the window and, below, the drawing context. They are only passed along by
// the recorders here and must not be dereferenced.
inline CFrameViewWnd* const kTarget = reinterpret_cast<CFrameViewWnd*>(0x7A47);
inline HDC const kDc = reinterpret_cast<HDC>(0xDC);

inline std::string R(const Rect* r) {
  std::ostringstream out;
  out << r->x << "," << r->y << "," << r->width << "," << r->height;
  return out.str();
}
inline std::string Hex(uint32_t v) {
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}
inline void Log(const std::string& line) {
  if (g_log) g_log->push_back(line);
}

// Golden logs: tests/data/paint_logs/<name>.log, one line per host call,
// reviewed by eye; LARK_WRITE_GOLDEN=1 rewrites them.
inline std::string GoldenPath(const std::string& name) {
  // Without LARK_SOURCE_DIR the path is relative to the working directory, so the test must then
  // run from the source root.
  const char* source = std::getenv("LARK_SOURCE_DIR");
  return std::string(source ? source : ".") + "/style/paint/tests/data/paint_logs/" + name + ".log";
}
// Joins the lines with a newline after each and compares the whole text at once. In rewrite mode
// it writes the file and returns before comparing. A missing file ends this helper but not the
// calling test, because ASSERT only returns from the function it stands in.
inline void ExpectGolden(const std::string& name, const std::vector<std::string>& log) {
  std::string got;
  for (const std::string& line : log) got += line + "\n";
  if (std::getenv("LARK_WRITE_GOLDEN")) {
    std::ofstream(GoldenPath(name)) << got;
    return;
  }
  std::ifstream in(GoldenPath(name));
  ASSERT_TRUE(in) << "no golden log " << GoldenPath(name);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << name;
}

struct Recorder {
  static HDC Begin(CFrameViewWnd*, intptr_t) {
    Log("begin");
    return kDc;
  }
  static void End(CFrameViewWnd*, HDC) { Log("end"); }
  static void Fill(CFrameViewWnd*, HDC, const Rect* r, uint32_t colour) {
    Log("fill " + R(r) + " " + Hex(colour));
  }
  // Writes the outer and inner rectangles, then four colours and four styles in the order of the
  // side index. Colours are hex without leading zeros, so 0x0000FF is logged as ff.
  static void Bevel(CFrameViewWnd*, HDC, const Rect* o, const Rect* i, const uint32_t* c,
                    const int32_t* s) {
    Log("bevel " + R(o) + " in " + R(i) + " " + Hex(c[0]) + "/" + Hex(c[1]) + "/" + Hex(c[2]) +
        "/" + Hex(c[3]) + " styles " + std::to_string(s[0]) + "/" + std::to_string(s[1]) + "/" +
        std::to_string(s[2]) + "/" + std::to_string(s[3]));
  }
  static void SetClip(CFrameViewWnd*, HDC, const Rect* r) { Log("clip " + R(r)); }
  static void Text(CFrameViewWnd*, HDC, CQZ3Font*, const uint8_t* text, int32_t length,
                   int32_t charset, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    // The string is built from pointer and length, so a run inside a longer text logs just its own
    // part and needs no terminator.
    Rect r{x, y, w, h};
    Log("text '" + std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) +
        "' " + R(&r) + " " + Hex(colour) + " charset " + std::to_string(charset));
  }
  static void Marker(CFrameViewWnd*, HDC, int32_t code, const Rect* r, uint32_t colour) {
    Log("marker " + std::to_string(code) + " " + R(r) + " " + Hex(colour));
  }
  static void Ring(CFrameViewWnd*, HDC, const Rect* r, int32_t width) {
    Log("ring " + R(r) + " width " + std::to_string(width));
  }
};

// Reports the client area from 0,0 and leaves the scroll position out, so the rectangle is in view
// coordinates. With the fixture's sizes it is 0,0,240,320.
inline void ViewportRect(void* viewport, Rect* out) {
  const auto* vp = static_cast<const Viewport*>(viewport);
  *out = Rect{0, 0, vp->client_width, vp->client_height};
}

// Paint group values a test sets on a block.
struct Paint {
  uint32_t background = 0xFF000000u;
  int32_t visibility = 138;
  uint32_t border_colour = 0x000000;
  int32_t border_style = 0;
};

class PaintTest : public layout_test::LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    g_log = &log_;
    // Clearing has to come first, as it would wipe the recorders set below.
    Frm_ClearUiTable(&table_);
    table_.begin_draw = Recorder::Begin;
    table_.end_draw = Recorder::End;
    table_.fill_rect = Recorder::Fill;
    table_.draw_bevel = Recorder::Bevel;
    table_.set_clip_rect = Recorder::SetClip;
    table_.draw_text = Recorder::Text;
    table_.draw_list_marker = Recorder::Marker;
    table_.draw_focus_rect = Recorder::Ring;
    frame_ = std::make_unique<FrameRecord>();
    // The links between the records: the frame's drawing state leads to the view and from there to
    // the recording table, the viewport and frame point at each other, and the tree points at
    // both.
    view_.table = &table_;
    view_.top_frame = &frame_->draw;
    frame_->draw.view = &view_;
    frame_->draw.view_window = kTarget;
    frame_->draw.viewport = &frame_->viewport;
    frame_->viewport.frame = frame_.get();
    frame_->viewport.client_width = 240;
    frame_->viewport.client_height = 320;
    frame_->viewport.background = 0xFFFFFF;
    // This function is set outside the fixture's own objects, so TearDown takes it back before the
    // next test.
    Frm_SetViewportRectFn(ViewportRect);
    tree_.frame = frame_.get();
    tree_.viewport = &frame_->viewport;
  }
  void TearDown() override {
    Frm_SetViewportRectFn(nullptr);
    // log_ dies with the fixture; a pointer left here would dangle for a later Log call.
    g_log = nullptr;
    LayoutTest::TearDown();
  }

  // Places a block (relative to its parent) and marks its formatting started.
  void Place(CellRef block, int32_t x, int32_t y, int32_t w, int32_t h) {
    Box_SetI32(&tree_, block, BLOCK_X, x);
    Box_SetI32(&tree_, block, BLOCK_Y, y);
    Box_SetI32(&tree_, block, BLOCK_WIDTH, w);
    Box_SetI32(&tree_, block, BLOCK_HEIGHT, h);
    lay::SetState(&tree_, block, lay::STATE_STARTED, true);
  }
  void SetPaint(CellRef block, const Paint& p) {
    StyleRecord g;
    // The current group is read first and written back whole, so values not named here survive.
    // SetPaint and SetRelative work on the same group and can therefore be called one after the
    // other on a block.
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE1, 1, &g);
    g.value[SB_COLOR] = static_cast<int32_t>(p.background);
    g.value[S1_VISIBILITY] = p.visibility;
    for (int side = 0; side < 4; ++side) {
      g.value[SB_BORDER_COLOR + side] = static_cast<int32_t>(p.border_colour);
      g.value[SB_BORDER_STYLE + side] = p.border_style;
    }
    // A value the defaults never hold, so that the block keeps a group of its own.
    g.value[S1_CLEARED] = 1;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE1, &g), 1);
  }
  void SetRelative(CellRef block, int32_t dx, int32_t dy) {
    StyleRecord g;
    Lay_GetStyleGroup(&tree_, block, BLOCK_STYLE1, 1, &g);
    g.value[lay::S1_RELATIVE_LEFT] = dx;
    g.value[lay::S1_RELATIVE_TOP] = dy;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, block, BLOCK_STYLE1, &g), 1);
    // The offsets in the style group and this state bit are set together, so the block is marked
    // as relative as well as carrying the distances.
    lay::SetState(&tree_, block, lay::STATE_RELATIVE, true);
  }
  // A child layer of `parent` at `level` with its own flow.
  CellRef Layer(CellRef parent, int32_t level, CellRef* flow) {
    CellRef layer = Box_InsertKind3(&tree_, parent, level, 0, 0);
    EXPECT_NE(layer, 0u);
    *flow = Box_AddKind8Group(&tree_, layer);
    EXPECT_NE(*flow, 0u);
    return layer;
  }
  // Paints the frame through a drawing pass; the log without begin and end.
  std::vector<std::string> PaintAll(const Rect* rect = nullptr) {
    // Drops lines of an earlier pass, so a test can paint twice and look at the second result
    // alone.
    log_.clear();
    EXPECT_EQ(Paint_RepaintRect(&tree_, rect), 1);
    std::vector<std::string> out;
    for (const std::string& line : log_) {
      // Compares whole lines, so a text line that merely contains one of these words is kept.
      if (line != "begin" && line != "end") out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> log_;
  UiPlatformTable table_;
  ViewDrawState view_{};
  std::unique_ptr<FrameRecord> frame_;
};

}  // namespace paint_test
