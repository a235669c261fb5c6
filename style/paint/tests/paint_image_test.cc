// Images among a line's items and behind inline elements, drawn through
// the image module on a page whose loader serves GIFs of chosen sizes; the
// host calls are recorded one line each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/views.h"
#include "markup/render/render_tree.h"
#include "markup/render/style_records.h"
#include "port/ui/frame_draw.h"
#include "style/images/image_draw.h"
#include "style/images/image_internal.h"
#include "style/images/tests/image_fixture.h"
#include "style/layout/box_page_services.h"
#include "style/paint/paint.h"
#include "style/paint/paint_lines.h"
#include "style/paint/transition_snapshot.h"

namespace {

// Draws image boxes, list markers and inline boxes by calling the paint functions directly with a
// hand-filled PaintContext, without a walk over a page. PaintImages joins a served image page, a
// render tree and a UI table whose entries write lines through Draw into the test's draws_. A test
// serves a GIF, requests a use of it, lets the load run, then sets the item box and rectangle in
// pc_ and compares the lines. Later tests also read image records and layout's size query
// directly.
std::vector<std::string>* g_draws = nullptr;
CFrameViewWnd* const kTarget = reinterpret_cast<CFrameViewWnd*>(0x7A47);
HDC const kDc = reinterpret_cast<HDC>(0xDC);

std::string R(const Rect* r) {
  return std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->width) + "," +
         std::to_string(r->height);
}
void Draw(const std::string& line) {
  if (g_draws) g_draws->push_back(line);
}

class PaintImages : public imgtest::ImagePage {
 protected:
  void SetUp() override {
    ImagePage::SetUp();
    g_draws = &draws_;
    Frm_ClearUiTable(&table_);
    // The table holds plain function pointers, so these lambdas cannot capture the fixture and
    // reach its log through g_draws. The line gives the surface's own size and then the target
    // rectangle, which makes scaling visible.
    table_.blit_surface = [](CFrameViewWnd*, HDC, PixelSurface* s, const Rect* r, int32_t,
                             int32_t) {
      Draw("blit " + std::to_string(s->width) + "x" + std::to_string(s->height) + " to " + R(r));
    };
    table_.tile_surface = [](CFrameViewWnd*, HDC, PixelSurface*, const Rect* r, int32_t, int32_t,
                             int32_t, int32_t) { Draw("tile over " + R(r)); };
    table_.fill_rect = [](CFrameViewWnd*, HDC, const Rect* r, uint32_t) { Draw("fill " + R(r)); };
    table_.draw_bevel = [](CFrameViewWnd*, HDC, const Rect* o, const Rect* i, const uint32_t*,
                           const int32_t*) { Draw("bevel " + R(o) + " inner " + R(i)); };
    table_.draw_list_marker = [](CFrameViewWnd*, HDC, int32_t code, const Rect* r, uint32_t) {
      Draw("marker " + std::to_string(code) + " " + R(r));
    };
    view_.table = &table_;
    frame_.view = &view_;
    frame_.view_window = kTarget;
    // Clip and visible area are the same 240 x 320 rectangle; the items drawn below lie inside it,
    // so none is cut or skipped for being out of view.
    frame_.clip = frame_.visible = {0, 0, 240, 320};
    Box_InitLayoutSettings(&settings_);
    // Settings are filled before the tree is set up with them, and the tree is initialised before
    // the first box is inserted.
    RenderFrame rf = {};
    Box_SetupRenderTree(&tree_, &settings_, &rf);
    ASSERT_EQ(Box_InitRenderTree(&tree_), 1);
    tree_.page = &page_;
    pc_.tree = &tree_;
    pc_.frame = &frame_;
    pc_.target = kDc;
    mark_ = Box_InsertKind20(&tree_, 0, 0);
    ASSERT_NE(mark_, 0u);
    // The mark is the element the tests draw for: SetInlineGroup and SetEdges change its style
    // groups, and the boxes made below name it.
    pc_.element = mark_;
  }
  void TearDown() override {
    // The tree points at page_, so it is ended while the page still exists.
    Box_TermRenderTree(&tree_);
    g_draws = nullptr;
    ImagePage::TearDown();
  }

  // A decoded GIF of a size: its element use.
  CellRef Decoded(const std::string& url, int32_t w, int32_t h) {
    // The bytes are on offer before the request is made; feeding and running then finish the load,
    // so the returned use is ready to draw.
    Serve(url, imgtest::SolidGif(w, h));
    const CellRef u = Request(url, 1);
    FeedAll();
    Run();
    return u;
  }
  // The mark's inline paint group: a background colour and image, borders.
  void SetInlineGroup(uint32_t colour, CellRef image, int32_t repeat) {
    StyleRecord g;
    // Reads the group before changing it, so a second call or a value not named here does not fall
    // back to nothing.
    Lay_GetStyleGroup(&tree_, mark_, FLOW_STYLE3, 3, &g);
    g.value[SB_COLOR] = static_cast<int32_t>(colour);
    g.value[SB_IMAGE] = static_cast<int32_t>(image);
    g.value[SB_REPEAT] = repeat;
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, mark_, FLOW_STYLE3, &g), 1);
  }
  // Border and padding widths live in a different group from the colour and image of
  // SetInlineGroup, so either helper can be called without undoing the other.
  void SetEdges(int32_t border, int32_t padding) {
    StyleRecord g;
    Lay_GetStyleGroup(&tree_, mark_, FLOW_STYLE2, 2, &g);
    for (int side = 0; side < 4; ++side) {
      g.value[S2_BORDER_TOP + side] = border;
      g.value[S2_PADDING_TOP + side] = padding;
    }
    ASSERT_EQ(Lay_SetStyleGroup(&tree_, mark_, FLOW_STYLE2, &g), 1);
  }

  UiPlatformTable table_{};
  ViewDrawState view_{};
  FrameDrawState frame_{};
  LayoutSettings settings_{};
  RenderTree tree_{};
  PaintContext pc_{};
  CellRef mark_ = 0;
  std::vector<std::string> draws_;
};

TEST_F(PaintImages, AnImageBoxDrawsItsBackgroundImageAndBorder) {
  const CellRef use = Decoded("http://host/a.gif", 36, 26);
  SetInlineGroup(0xEEEEEE, 0, 0);
  SetEdges(2, 0);
  CellRef image = Box_NewKind23(&tree_, static_cast<BoxWord>(mark_), static_cast<BoxWord>(use));
  ASSERT_NE(image, 0u);
  // The content box is the item less its border: 40 - 2 - 2 = 36 wide and 30 - 2 - 2 = 26 high,
  // the GIF's own size, so nothing is scaled. Its offset 2,2 is relative to the item at 10,20,
  // which puts the image at 12,22.
  Box_SetI32(&tree_, image, OBJ_CONTENT_LEFT, 2);
  Box_SetI32(&tree_, image, OBJ_CONTENT_TOP, 2);
  Box_SetI32(&tree_, image, OBJ_CONTENT_WIDTH, 36);
  Box_SetI32(&tree_, image, OBJ_CONTENT_HEIGHT, 26);
  pc_.item_box = image;
  pc_.item = Rect{10, 20, 40, 30};
  Paint_DrawImageBox(&tree_, &pc_);
  // The order matters as well as the lines: background first, image over it, border last.
  const std::vector<std::string> want = {"fill 10,20,40,30", "blit 36x26 to 12,22,36,26",
                                         "bevel 10,20,40,30 inner 12,22,36,26"};
  EXPECT_EQ(draws_, want);
}

TEST_F(PaintImages, AListImageThatFailedDrawsTheTypesMarkerAndOneLoadingNothing) {
  // Begins like a GIF but holds no usable data after that, so the load ends in failure once it is
  // fed.
  Serve("http://host/broken.gif", "GIF89a broken beyond repair, nothing to show here......");
  Serve("http://host/slow.gif", imgtest::SolidGif(8, 8));
  const CellRef broken = Paint_AddListImageUse(&page_, Url("http://host/broken.gif"));
  const CellRef waiting = Paint_AddListImageUse(&page_, Url("http://host/slow.gif"));
  ASSERT_NE(broken, 0u);
  ASSERT_NE(waiting, 0u);
  // Makes a new marker box for the use, draws it and returns a copy of just that draw's lines, so
  // the results of several calls do not mix.
  auto draw = [&](CellRef use) {
    CellRef marker = Box_NewKind36(&tree_, static_cast<int32_t>(mark_), 33, 0, 1, use);
    EXPECT_NE(marker, 0u);
    pc_.item_box = marker;
    pc_.item = Rect{0, 0, 10, 10};
    draws_.clear();
    Paint_DrawListImageMarker(&tree_, &pc_);
    return draws_;
  };
  // Painted once, in view: both loads start and nothing is drawn yet.
  EXPECT_EQ(draw(broken), std::vector<std::string>{});
  EXPECT_EQ(draw(waiting), std::vector<std::string>{});
  // Only the broken image gets its bytes. The slow one stays unfinished, which separates a failed
  // load, drawn as marker type 33, from a pending one, drawn as nothing.
  Feed("http://host/broken.gif", -1);
  Run();
  EXPECT_EQ(draw(broken), std::vector<std::string>{"marker 33 0,0,10,10"});
  EXPECT_EQ(draw(waiting), std::vector<std::string>{});
}

TEST_F(PaintImages, AnInlineElementsBackgroundImageCoversItsBox) {
  CellRef use = 0;
  Serve("http://host/dot.gif", imgtest::SolidGif(4, 4));
  ASSERT_EQ(Paint_AddStyleImageUse(&page_, Url("http://host/dot.gif"), 55, &use), IMG_OK);
  FeedAll();
  Run();
  // With this colour value no fill is expected, so the tile must be the one line logged.
  SetInlineGroup(0xFF000000u, use, IMG_REPEAT_BOTH);
  CellRef start = Box_NewKind30(&tree_, mark_);
  ASSERT_NE(start, 0u);
  pc_.item_box = start;
  pc_.item = Rect{5, 5, 50, 12};
  Paint_DrawInlineBox(&tree_, &pc_);
  EXPECT_EQ(draws_, std::vector<std::string>{"tile over 5,5,50,12"});
}

// A surface pictured as an image of the page: a finished record whose one
// use shows a copy of the surface's pixels, in its format, which nothing
// loads, decodes or steps; an image box draws it at its size; freeing the
// record takes picture and use with it. A surface without pixels makes
// nothing.
TEST_F(PaintImages, ASurfacePicturedAsAnImageShowsItsPixelsUntilFreed) {
  // Counts by walking the page's record list, which shows both a record that was added and one
  // left behind after freeing.
  auto records = [&] {
    int32_t n = 0;
    for (CellRef r = ImgInternal_FirstRecord(&page_); r != 0; r = ImgInternal_Next(&page_, r)) ++n;
    return n;
  };
  const int32_t before = records();
  struct Case {
    int32_t format, width, height;
  } cases[] = {{1, 3, 2}, {4, 5, 3}, {10, 1, 1}, {2, 7, 4}};
  // Formats and odd sizes vary together, so a copy that assumes one pixel size or one row length
  // fails in some case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    PixelSurface surface;
    Pix_InitSurface(&surface, services_.formats.registry);
    Pix_SetFormat(&surface, c.format);
    Pix_SetSize(&surface, c.width, c.height);
    ASSERT_EQ(Pix_AllocPixels(&surface), 1);
    const int32_t bytes = surface.format->bytes_per_pixel;
    std::vector<uint8_t> want;
    uint8_t* rows = Pix_Lock(&surface, nullptr, nullptr);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t i = 0; i < c.width * bytes; ++i) {
        // Rows differ by 17 and neighbouring bytes by 5, so shifted or swapped data shows: y 1, i
        // 2 gives 17 + 10 + 1 = 28. Rows are addressed by stride, but just the width's bytes are
        // written and kept, since a row may be longer than its pixels.
        rows[y * surface.stride + i] = static_cast<uint8_t>(17 * y + 5 * i + 1);
        want.push_back(rows[y * surface.stride + i]);
      }
    Pix_Unlock(&surface);

    // Starts as a value that is neither zero nor likely to be the result, so the check below
    // notices an output left unset.
    CellRef use = 99;
    const CellRef record = Paint_ImageFromSurface(&page_, &surface, &use);
    // Freed before anything is checked: the record has to hold its own copy of the pixels.
    Pix_FreePixels(&surface);
    ASSERT_NE(record, 0u);
    ASSERT_NE(use, 0u);
    EXPECT_EQ(records(), before + 1);
    EXPECT_EQ(Paint_UseRecord(&page_, use), record);
    EXPECT_EQ(Paint_CountUses(&page_, record), 1);
    EXPECT_EQ(Rec(record)->state, IMG_STATE_IDLE);
    EXPECT_EQ(Rec(record)->load, nullptr);
    // Gives pending work a chance to run; the state must still be idle afterwards, as there is
    // nothing to load or decode.
    Run();
    EXPECT_EQ(Rec(record)->state, IMG_STATE_IDLE);
    EXPECT_EQ(Paint_IsUseDisplayable(&page_, use), 1);
    int32_t w = 0, h = 0;
    EXPECT_EQ(Paint_GetImageUseSize(&page_, use, &w, &h, 0), 1);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    MemHandle image = Rec(record)->image;
    ASSERT_EQ(Img_FrameCount(image), 1);
    PixelSurface* frame = Img_LockFrame(image, 0);
    EXPECT_EQ(frame->format_code, c.format);
    EXPECT_EQ(frame->ready_rows, c.height);
    EXPECT_NE(frame->flags & PIX_FLAG_CONVERTED, 0u);
    std::vector<uint8_t> got;
    const uint8_t* pixels = Pix_Lock(frame, nullptr, nullptr);
    for (int32_t y = 0; y < c.height; ++y)
      got.insert(got.end(), pixels + y * frame->stride, pixels + y * frame->stride + c.width * bytes);
    // Released in reverse order: the pixels first, then the frame that owns them.
    Pix_Unlock(frame);
    Img_UnlockFrame(image, 0);
    EXPECT_EQ(got, want);

    const CellRef box =
        Box_NewKind23(&tree_, static_cast<BoxWord>(mark_), static_cast<BoxWord>(use));
    ASSERT_NE(box, 0u);
    Box_SetI32(&tree_, box, OBJ_CONTENT_WIDTH, c.width);
    Box_SetI32(&tree_, box, OBJ_CONTENT_HEIGHT, c.height);
    draws_.clear();
    pc_.item_box = box;
    pc_.item = Rect{10, 20, c.width, c.height};
    Paint_DrawImageBox(&tree_, &pc_);
    const std::string blit = "blit " + std::to_string(c.width) + "x" + std::to_string(c.height);
    // Looks for a line that starts with the blit text and ignores the target and other draws,
    // because this case is about the picture being drawn at its own size.
    EXPECT_TRUE(std::find_if(draws_.begin(), draws_.end(), [&](const std::string& d) {
                  return d.rfind(blit, 0) == 0;
                }) != draws_.end())
        << ::testing::PrintToString(draws_);

    Paint_FreeImageRecord(&page_, record);
    // Back to the starting count, which the next case relies on when it expects one more.
    EXPECT_EQ(records(), before);
  }
  // This surface has a format and a size but its pixels are never allocated. The call must return
  // 0 and also overwrite the 99 in use with 0.
  PixelSurface empty;
  Pix_InitSurface(&empty, services_.formats.registry);
  Pix_SetFormat(&empty, 1);
  Pix_SetSize(&empty, 4, 4);
  CellRef use = 99;
  EXPECT_EQ(Paint_ImageFromSurface(&page_, &empty, &use), 0u);
  EXPECT_EQ(use, 0u);
  // A zero width must give nothing either; this call also passes no place for the use.
  Pix_SetSize(&empty, 0, 4);
  EXPECT_EQ(Paint_ImageFromSurface(&page_, &empty, nullptr), 0u);
  EXPECT_EQ(records(), before);
}

// An image not yet fetched (images are off) leaves its element's declared
// sizes unread while it waits, unless the view asks for them at once; a
// fetched one never waits.
TEST_F(PaintImages, AWaitingImagesSizesAreReadWhenTheViewAsks) {
  // Fills the table of services through which layout asks about images, so the test calls the same
  // entry layout would.
  LayoutServices services{};
  Lay_FillPageBoxServices(&services);
  FrameRecord frame{};
  tree_.frame = &frame;
  struct Row {
    const char* what;
    bool images_off;
    uint32_t view_flags;
    int want_loading;
  } rows[] = {
      {"waiting", true, 0, 1},
      {"waiting, the view asks for sizes", true, VIEW_B_BIT_1, 0},
      {"fetched", false, 0, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    images_off_ = r.images_off;
    frame.display.flags_b = r.view_flags;
    // A new address per row, w0 to w2, so that a row cannot pick up the image requested by an
    // earlier one.
    const std::string url = "http://host/w" + std::to_string(n++) + ".gif";
    Serve(url, imgtest::SolidGif(4, 4));
    const CellRef use = Request(url, 7);
    ASSERT_NE(use, 0u);
    // The answer is 0 or 1, so -1 shows up if the service leaves it unwritten.
    int loading = -1;
    services.imageKnowsSize(&tree_, use, &loading);
    EXPECT_EQ(loading, r.want_loading);
  }
  // The frame is a local of this test, so the tree must let go of it before TearDown ends the
  // tree.
  tree_.frame = nullptr;
}

}  // namespace
