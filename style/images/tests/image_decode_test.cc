// Loading, decoding and animation with a fake loader feeding chunks.
#include <gtest/gtest.h>

#include <ostream>

#include "style/images/image_records.h"
#include "style/images/tests/image_fixture.h"

namespace imgtest {
namespace {

using ImageDecodeTest = ImagePage;

// Builds a frame of one flat colour, so two frames differ only in the index given. The index must
// stay within 0-3, the range of the writer's palette.
GifFrame Frame(int32_t w, int32_t h, int32_t delay_cs, uint8_t colour) {
  // Widening w before the multiplication makes the pixel count a size_t product, so a large frame
  // does not overflow int32_t.
  return GifFrame{w, h, delay_cs, std::vector<uint8_t>(size_t(w) * h, colour)};
}

// Walks one record through its states by handing over the file in pieces and stepping between
// them. The counts given to Feed add up: 10, then 35, then 45 bytes. Each expectation therefore
// depends on the exact number of bytes fed before it, and changing one count moves all the later
// ones.
TEST_F(ImageDecodeTest, StatesFollowTheArrivingBytes) {
  const std::string url = "http://host/s.gif";
  const std::string gif = SolidGif(20, 10);
  Serve(url, gif);
  const CellRef u = Request(url, 1);
  const CellRef r = Paint_UseRecord(&page_, u);
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING) << "no bytes yet";
  // Ten bytes hold the six-byte GIF signature but only four of the seven bytes of the screen
  // descriptor after it, so the type can be told while the header is still incomplete.
  Feed(url, 10);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_HEADER) << "type known, header short";
  // Now 35 bytes are in, past the 13 bytes of signature and screen descriptor, which is enough for
  // the record to take its size.
  Feed(url, 25);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_SIZED);
  EXPECT_EQ(Rec(r)->width, 20);
  EXPECT_EQ(Rec(r)->height, 10);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_SIZE_KNOWN);
  Feed(url, 10);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_DECODING);
  int32_t fg = 0, bg = 0;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg, 1);
  Feed(url, -1);
  Run();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_IDLE);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DISPLAYABLE);
  EXPECT_FALSE(Rec(r)->flags & IMG_REC_FAILED);
  // The decode must give back its place in the counts when it finishes. A count left behind would
  // use up the limit on simultaneous decodes that another test sets to one.
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg + bg, 0);
}

// Cuts the same file at many places to show that the decoder can stop and resume anywhere. A chunk
// of 1 stops it after every byte, while the odd sizes make the cuts drift across headers, palette
// and code blocks. Each chunk size has its own URL, so each pass starts with a fresh load and
// record.
TEST_F(ImageDecodeTest, EverySplitOfTheDataDecodesTheSameImage) {
  const std::string gif = SolidGif(9, 7);
  for (int32_t chunk : {1, 2, 3, 7, 13, 64}) {
    const std::string url = "http://host/split" + std::to_string(chunk) + ".gif";
    Serve(url, gif);
    const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
    while (LoadOf(url)->fed < int32_t(gif.size())) {
      Feed(url, chunk);
      // Stepping between chunks makes the decoder run on the partial data. Without these steps the
      // bytes would simply pile up and the split would have no effect.
      for (int i = 0; i < 4; ++i) Step();
    }
    Feed(url, -1);
    Run();
    EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED) << chunk;
    EXPECT_EQ(Img_CountDisplayFrames(Rec(r)->image), 1) << chunk;
    EXPECT_EQ(Rec(r)->decode_width, 9);
  }
}

struct SizeCase {
  const char* name;
  int32_t width, height;
  int32_t intrinsic_limit;  // setting 86, -1 none
  // Matters when no limit is set: the bound is then a quarter of this number, counted in pixels.
  int64_t heap_bytes;
  bool fails;
};
// GoogleTest finds this overload through the namespace of SizeCase and prints the name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.name;
}


class HeaderSizes : public ImagePage, public ::testing::WithParamInterface<SizeCase> {};

// Feeds a header that declares a size and checks whether the record accepts or refuses it before
// any pixel is decoded. A refusal has to do three things: return the record to idle, leave an
// error pending and abort the load.
TEST_P(HeaderSizes, BoundTheImage) {
  const SizeCase& c = GetParam();
  Set(IMG_SET_INTRINSIC_PIXELS, c.intrinsic_limit);
  heap_bytes_ = c.heap_bytes;
  const std::string url = "http://host/big.gif";
  // The zero bytes stand behind the header so that 40 bytes can be fed while part of the file is
  // still to come. The load is then unfinished when the size is judged, and an abort can be seen.
  Serve(url, GifHeader(c.width, c.height) + std::string(64, '\0'));
  const CellRef u = Request(url, 3);
  Feed(url, 40);
  Step();
  Step();
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  EXPECT_EQ((rec->flags & IMG_REC_FAILED) != 0, c.fails);
  if (c.fails) {
    EXPECT_EQ(rec->state, IMG_STATE_IDLE);
    EXPECT_TRUE(rec->flags & IMG_REC_ERROR_PENDING);
    EXPECT_TRUE(LoadOf(url)->aborted);
  } else {
    EXPECT_EQ(rec->width, c.width);
  }
}

// The bounds are inclusive. A heap of 1 << 20 bytes allows 262144 pixels, exactly 512 x 512, while
// 600 x 600 is 360000 and fails. A setting of 400000 replaces that bound and lets the same image
// through. 100 x 100 is 10000, one more than 9999. The side limit of 32767 holds even for an image
// one pixel thick, and the 1 << 30 heap keeps the heap rule out of those cases. The lambda's names
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderSizes,
    ::testing::Values(SizeCase{"max_side", 32767, 1, -1, int64_t(1) << 30, false},
                      SizeCase{"too_wide", 32768, 1, -1, int64_t(1) << 30, true},
                      SizeCase{"too_high", 1, 32768, -1, int64_t(1) << 30, true},
                      // No limit set: a quarter of the heap's bytes in pixels.
                      SizeCase{"heap_default_fits", 512, 512, -1, 1 << 20, false},
                      SizeCase{"heap_default_exceeded", 600, 600, -1, 1 << 20, true},
                      SizeCase{"setting_allows", 600, 600, 400000, 1 << 20, false},
                      SizeCase{"setting_refuses", 100, 100, 9999, int64_t(1) << 30, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The image has 20 x 10 = 200 pixels. A limit of 200 keeps it whole; 199 halves it once to 10 x 5
// = 50 pixels, which also satisfies 60. At 49 it is halved again to 5 x 2, the odd height rounding
// down. No size of at least one pixel fits a limit of 0, so that image fails.
TEST_F(ImageDecodeTest, DecodedPixelLimitHalvesTheDecodeSize) {
  const struct {
    int32_t limit;
    int32_t width, height;  // decode size; 0: the image fails (halved to nothing)
  } cases[] = {{200, 20, 10}, {199, 10, 5}, {60, 10, 5}, {49, 5, 2}, {0, 0, 0}};
  int32_t n = 0;
  for (const auto& c : cases) {
    Set(IMG_SET_DECODED_PIXELS, c.limit);
    const std::string url = "http://host/h" + std::to_string(++n) + ".gif";
    Serve(url, SolidGif(20, 10));
    const CellRef r = Paint_UseRecord(&page_, Request(url, n));
    FeedAll();
    Run();
    // The record's own width stays 20 however small the decode gets, even when the image fails.
    // Only decode_width and decode_height shrink.
    EXPECT_EQ(Rec(r)->width, 20);
    if (c.width == 0) {
      EXPECT_TRUE(Rec(r)->flags & IMG_REC_FAILED) << c.limit;
      continue;
    }
    EXPECT_EQ(Rec(r)->decode_width, c.width) << c.limit;
    EXPECT_EQ(Rec(r)->decode_height, c.height) << c.limit;
    EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED) << c.limit;
  }
}

// Shows how the two settings, the viewport and the fit mode combine. A setting of 0 means no limit
// and comes back as -1, while a setting of -1 stands for the viewport's 240 x 320. Fitting to the
// screen takes the smaller of 240 and the set width, and leaves the height alone.
TEST_F(ImageDecodeTest, DecodeLimitsFollowTheSettingsAndTheScreensWidth) {
  const struct {
    const char* name;
    int32_t max_width, max_height;  // settings 82 and 81
    bool fits;                      // the frame fits its content to the screen
    int32_t width, height;          // the target; -1 none
  } cases[] = {
      {"none", 0, 0, false, -1, -1},
      {"settings", 100, 50, false, 100, 50},
      {"viewport", -1, -1, false, 240, 320},
      {"fit_caps_no_limit", 0, 0, true, 240, -1},
      {"fit_caps_a_wider_limit", 1000, 0, true, 240, -1},
      {"fit_keeps_a_narrower_limit", 100, 0, true, 100, -1},
  };
  Serve("http://host/l.gif", SolidGif(4, 4));
  const CellRef r = Paint_UseRecord(&page_, Request("http://host/l.gif", 1));
  for (const auto& c : cases) {
    Set(IMG_SET_MAX_WIDTH, c.max_width);
    Set(IMG_SET_MAX_HEIGHT, c.max_height);
    fits_width_ = c.fits;
    // No case expects 0, so a result that was never written would be noticed.
    int32_t w = 0, h = 0;
    Paint_GetDecodeLimits(&page_, r, &w, &h);
    EXPECT_EQ(w, c.width) << c.name;
    EXPECT_EQ(h, c.height) << c.name;
  }
}

// With room for one decode, the second image must wait with its size known until the first has
// finished. The final Run shows that the place is passed on and both images get decoded.
TEST_F(ImageDecodeTest, OneForegroundDecodeHoldsTheSecondInStateFour) {
  Set(IMG_SET_MAX_DECODES, 1);
  const std::string gif = SolidGif(30, 30);
  Serve("http://host/1.gif", gif);
  Serve("http://host/2.gif", gif);
  const CellRef r1 = Paint_UseRecord(&page_, Request("http://host/1.gif", 1));
  const CellRef r2 = Paint_UseRecord(&page_, Request("http://host/2.gif", 2));
  // Sixty bytes start a decode but cannot finish it: 900 pixels at about four and a half bits need
  // some 500 bytes. The first image therefore holds the only place through all six steps.
  Feed("http://host/1.gif", 60);
  Feed("http://host/2.gif", 60);
  for (int i = 0; i < 6; ++i) Step();
  EXPECT_EQ(Rec(r1)->state, IMG_STATE_DECODING);
  EXPECT_EQ(Rec(r2)->state, IMG_STATE_SIZED);
  FeedAll();
  Run();
  EXPECT_TRUE(Rec(r1)->flags & IMG_REC_DECODED);
  EXPECT_TRUE(Rec(r2)->flags & IMG_REC_DECODED);
}

TEST_F(ImageDecodeTest, LoopCountTwoPlaysTwiceAndEndsOnTheLastFrame) {
  const std::string url = "http://host/anim.gif";
  // Loop extension 1 = one repeat: two plays.
  Serve(url, MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2), Frame(4, 4, 5, 3)}, 1));
  const CellRef u = Request(url, 1);
  rects_[u] = {0, 0, 4, 4};
  Paint_MarkImageNeeded(&page_, u);
  const CellRef r = Paint_UseRecord(&page_, u);
  FeedAll();
  // Run returns the time the animation took on the fixture's clock, which is compared below with
  // the sum of the frame delays.
  const int32_t elapsed = Run();
  const ImageRecord* rec = Rec(r);
  EXPECT_TRUE(rec->flags & IMG_REC_ENDED);
  // The pointer is used only between this lock and the matching unlock.
  const DecodedImage* d = Img_LockRecord(rec->image);
  EXPECT_EQ(d->loop_count, 2);
  EXPECT_EQ(d->loops_played, 2);
  // Frames count from zero, so 2 is the third and last frame. The animation stops there and does
  // not return to the first.
  EXPECT_EQ(d->current_frame, 2);
  Img_UnlockRecord(rec->image);
  // Six frames shown, each for its 50 ms.
  EXPECT_EQ(elapsed, 300);
  int32_t fg = 0, bg = 0;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg + bg, 0);
}

// Without animation, or while the view holds its drawing, an animated
// image decodes its first frame only and ends there.
TEST_F(ImageDecodeTest, AnimationOffOrASuspendedViewDecodesOneFrame) {
  struct Case {
    const char* what;
    int32_t animate;
    bool suspended;
    int32_t frames;
  } const cases[] = {
      {"animated", 1, false, 2},
      {"animation off", 0, false, 1},
      {"view suspended", 1, true, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The setting and the suspended state are in place before the request, and each case uses a
    // new URL, so no frames decoded under the previous case can be counted here.
    Set(IMG_SET_ANIMATE, c.animate);
    view_suspended_ = c.suspended;
    const std::string url = "http://host/anim" + std::to_string(n++) + ".gif";
    Serve(url, MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, 1));
    const CellRef u = Request(url, 1);
    Paint_MarkImageNeeded(&page_, u);
    FeedAll();
    Run();
    const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
    EXPECT_EQ(Img_FrameCount(rec->image), c.frames);
    // An image held to one frame is marked as ended too, just like one that has played through.
    EXPECT_TRUE(rec->flags & IMG_REC_ENDED);
  }
  view_suspended_ = false;
}

struct DelayCase {
  const char* name;
  int32_t delay_cs;
  // A value of -1 switches that bound off.
  int32_t shortest, longest;  // settings 96 and 80
  int32_t expected_ms;
};
void PrintTo(const DelayCase& c, std::ostream* out) {
  *out << c.name;
}


class FrameDelays : public ImagePage, public ::testing::WithParamInterface<DelayCase> {};

// Reads the delay from what Step returns: the number of milliseconds until it wants to be called
// again. Two frames are needed for there to be a next one to wait for, and the loop value 0
// repeats without end, so the animation does not finish first.
TEST_P(FrameDelays, AreClampedBySettings) {
  const DelayCase& c = GetParam();
  gif_.zero_delay_ms = 0;  // the decoder's own stand-in for 0 is not wanted here
  Set(IMG_SET_SHORTEST_DELAY, c.shortest);
  Set(IMG_SET_LONGEST_DELAY, c.longest);
  const std::string url = "http://host/d.gif";
  Serve(url, MakeGif(2, 2, {Frame(2, 2, c.delay_cs, 1), Frame(2, 2, c.delay_cs, 2)}, 0));
  const CellRef u = Request(url, 1);
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  int32_t wake = 0;
  // The first steps may return 0 while decoding goes on, so the loop runs on to the first real
  // wait. In the zero_unclamped case no wait ever comes; the cap of 20 ends the loop and wake is
  // still the expected 0.
  for (int i = 0; i < 20 && wake == 0; ++i) wake = Step();
  EXPECT_EQ(wake, c.expected_ms);
}

// Delays are given in hundredths of a second and expected in milliseconds. 20 becomes 200 and lies
// inside 100-1000; 300 becomes 3000 and is cut to 1000; 0 is raised to 150, or stays 0 when no
// shortest delay is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDelays,
    ::testing::Values(DelayCase{"zero_to_shortest", 0, 150, -1, 150},
                      DelayCase{"zero_unclamped", 0, -1, -1, 0},
                      DelayCase{"long_to_longest", 300, -1, 1000, 1000},
                      DelayCase{"inside", 20, 100, 1000, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// The use sits at y = 500, below the 320-pixel view, so its frames are dropped. The record falls
// back to FETCHING with the deferred flag, works its way to SIZED again, and stops there until the
// deferral is cleared, as a paint would do.
TEST_F(ImageDecodeTest, DroppingOutsideResetsAndReDecodesWhenPaintedAgain) {
  const std::string url = "http://host/k.gif";
  Serve(url, SolidGif(8, 8));
  const CellRef u = Request(url, 1);
  rects_[u] = {0, 500, 8, 8};
  const CellRef r = Paint_UseRecord(&page_, u);
  FeedAll();
  Run();
  ASSERT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  const Rect view = {0, 0, 240, 320};
  EXPECT_EQ(Paint_DropImagesOutside(&page_, &view, 0), 0);  // finished: nothing was running
  EXPECT_EQ(Img_FrameCount(Rec(r)->image), 0);
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DEFERRED);
  Run();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_SIZED) << "waits until painted";
  Paint_ClearDecodeDeferral(&page_, u);
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  EXPECT_EQ(Img_CountDisplayFrames(Rec(r)->image), 1);
}

// The viewport ends at y = 320. The near use starts at 300 and meets it with no margin; the far
// use starts at 520 and needs a margin of more than 200, so 320 reaches it. The huge margin must
// keep both, which would go wrong if adding it to the viewport's edge wrapped round in 32 bits.
TEST_F(ImageDecodeTest, TheDecodeAreaKeepsImagesWhoseUsesMeetTheGrownViewport) {
  const struct {
    const char* name;
    int32_t margin;
    bool near_kept, far_kept;  // a use inside the viewport, one 200 px below it
  } cases[] = {
      {"keep_none", IMG_AREA_KEEP_NONE, false, false},
      {"keep_all", IMG_AREA_KEEP_ALL, true, true},
      {"switched_off", -1, true, true},
      {"viewport", 0, true, false},
      {"margin_reaches", 320, true, true},
      {"huge_margin", 0x7FFFFFFE, true, true},
  };
  const std::string near_url = "http://host/near.gif", far_url = "http://host/far.gif";
  Serve(near_url, SolidGif(8, 8));
  Serve(far_url, SolidGif(8, 8));
  const CellRef near_use = Request(near_url, 1), far_use = Request(far_url, 2);
  rects_[near_use] = {0, 300, 8, 8};
  rects_[far_use] = {0, 520, 8, 8};
  const CellRef near_rec = Paint_UseRecord(&page_, near_use);
  const CellRef far_rec = Paint_UseRecord(&page_, far_use);
  FeedAll();
  for (const auto& c : cases) {
    // Painted: both decode again.
    Paint_ClearDecodeDeferral(&page_, near_use);
    Paint_ClearDecodeDeferral(&page_, far_use);
    Run();
    // Both images must hold a frame before the area is applied. Otherwise an image that had simply
    // not been decoded would look like one that was dropped.
    ASSERT_TRUE(Rec(near_rec)->flags & IMG_REC_DECODED) << c.name;
    ASSERT_TRUE(Rec(far_rec)->flags & IMG_REC_DECODED) << c.name;
    EXPECT_EQ(Paint_ApplyDecodeArea(&page_, 0, c.margin), 0) << c.name << ": no decode was running";
    EXPECT_EQ(Img_FrameCount(Rec(near_rec)->image) == 1, c.near_kept) << c.name;
    EXPECT_EQ(Img_FrameCount(Rec(far_rec)->image) == 1, c.far_kept) << c.name;
  }
  // One record alone.
  EXPECT_EQ(Paint_ApplyDecodeArea(&page_, near_rec, IMG_AREA_KEEP_NONE), 0);
  EXPECT_EQ(Img_FrameCount(Rec(near_rec)->image), 0);
  EXPECT_EQ(Img_FrameCount(Rec(far_rec)->image), 1);
  // All the decoding again used the bytes already held, so the image was fetched only once.
  EXPECT_EQ(Fetches(near_url), 1);
}

TEST_F(ImageDecodeTest, ABackgroundTabKeepsNoDecodedDataUntilItIsShownAgain) {
  const std::string url = "http://host/tab.gif";
  Serve(url, SolidGif(8, 8));
  const CellRef u = Request(url, 1);
  rects_[u] = {0, 0, 8, 8};
  const CellRef r = Paint_UseRecord(&page_, u);
  FeedAll();
  Run();
  ASSERT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  // This value lets no decoded data be kept anywhere, which is why clearing the deferral below
  // still leaves the image without frames. The largest value, set further down, lifts that again.
  decode_area_ = INT32_MIN;  // the tab went to the background
  Paint_DropImagesOutside(&page_, nullptr, 0);
  EXPECT_EQ(Img_FrameCount(Rec(r)->image), 0);
  Paint_ClearDecodeDeferral(&page_, u);  // painted: still nothing kept
  Run();
  EXPECT_EQ(Img_FrameCount(Rec(r)->image), 0);
  decode_area_ = 0x7FFFFFFF;  // back in front
  Paint_ClearDecodeDeferral(&page_, u);
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  EXPECT_EQ(Fetches(url), 1);
}

TEST_F(ImageDecodeTest, RestartingAnimationsPlaysThemAgainWithANewLoadEvent) {
  // A loop value of -1 writes no loop extension, so the animation plays once and reaches its end
  // within Run.
  Serve("http://host/a.gif", MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, -1));
  Serve("http://host/still.gif", SolidGif(4, 4));
  const CellRef a = Request("http://host/a.gif", 1);
  const CellRef still = Request("http://host/still.gif", 2);
  for (CellRef u : {a, still}) {
    rects_[u] = {0, 0, 4, 4};
    Paint_MarkImageNeeded(&page_, u);
  }
  FeedAll();
  Run();
  const CellRef ra = Paint_UseRecord(&page_, a), rs = Paint_UseRecord(&page_, still);
  ASSERT_TRUE(Rec(ra)->flags & IMG_REC_ENDED);
  ASSERT_TRUE(Rec(ra)->flags & IMG_REC_LOAD_SENT);
  // The last argument of 1 asks for a restart. The animated record loses its ended and load-sent
  // flags, so it can play and report its load again; the still image keeps its frame.
  Paint_DropImagesOutside(&page_, nullptr, 1);
  EXPECT_FALSE(Rec(ra)->flags & (IMG_REC_ENDED | IMG_REC_LOAD_SENT));
  EXPECT_TRUE(Rec(rs)->flags & IMG_REC_DECODED) << "a still image is left alone";
  // Emptied so that the count below sees only the events sent after the restart.
  log_.clear();
  Paint_ClearDecodeDeferral(&page_, a);
  Run();
  EXPECT_TRUE(Rec(ra)->flags & IMG_REC_ENDED);
  int loads = 0;
  for (const std::string& line : log_) loads += line == "event 9 node 1";
  EXPECT_EQ(loads, 1);
}

// Stopping an ended animation frees its frames, clears the needed flag and defers decoding. The
// repaint call works only while the record is marked as ended: it invalidates the rectangle of the
// use before the stop and does nothing after it.
TEST_F(ImageDecodeTest, AMediaImageThatStopsBeingShownKeepsNothingAndStopsAnimating) {
  Serve("http://host/m.gif", MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, 2));
  Serve("http://host/bad.gif", "GIF89a not really");
  const CellRef u = Request("http://host/m.gif", 1);
  const CellRef bad = Request("http://host/bad.gif", 2);
  rects_[u] = {0, 0, 4, 4};
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  const CellRef r = Paint_UseRecord(&page_, u), rb = Paint_UseRecord(&page_, bad);
  ASSERT_TRUE(Rec(r)->flags & IMG_REC_ENDED);
  ASSERT_TRUE(Rec(rb)->flags & IMG_REC_FAILED);
  log_.clear();
  Paint_RepaintEndedMediaImage(&page_, r);
  EXPECT_EQ(log_, std::vector<std::string>({"invalidate 0,0,4,4"}));
  EXPECT_EQ(Paint_StopMediaImage(&page_, r), 0) << "no decoder was running";
  EXPECT_EQ(Img_FrameCount(Rec(r)->image), 0);
  EXPECT_FALSE(Rec(r)->flags & IMG_REC_NEEDED);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DEFERRED);
  // The whole flag word is kept and compared, so a change to any bit of the failed record would
  // show.
  const uint32_t failed = Rec(rb)->flags;
  EXPECT_EQ(Paint_StopMediaImage(&page_, rb), 0);
  EXPECT_EQ(Rec(rb)->flags, failed) << "a failed image is left as it is";
  log_.clear();
  Paint_RepaintEndedMediaImage(&page_, r);
  EXPECT_TRUE(log_.empty()) << "no longer ended";
}

TEST_F(ImageDecodeTest, LazyImagesStartWhenTheirUsesMeetTheLoadArea) {
  // Set before the requests, so they are registered without being fetched. With a margin of 0 only
  // a use that meets the view itself is started: y = 100 does, y = 2000 does not and stays
  // WAITING.
  load_area_ = 0;
  Serve("http://host/near.gif", SolidGif(4, 4));
  Serve("http://host/far.gif", SolidGif(4, 4));
  const CellRef near = Request("http://host/near.gif", 1);
  const CellRef far = Request("http://host/far.gif", 2);
  rects_[near] = {0, 100, 4, 4};
  rects_[far] = {0, 2000, 4, 4};
  const Rect view = {0, 0, 240, 320};
  Paint_StartImagesInArea(&page_, &view);
  EXPECT_EQ(Fetches("http://host/near.gif"), 1);
  EXPECT_EQ(Fetches("http://host/far.gif"), 0);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, near))->state, IMG_STATE_FETCHING);
  EXPECT_EQ(Rec(Paint_UseRecord(&page_, far))->state, IMG_STATE_WAITING);
}

// Low memory (an empty rectangle) drops every decoded image but the canvas
// background's; with no rectangle at all, that one goes too. It answers
// whether anything was freed: a second call finds nothing more.
TEST_F(ImageDecodeTest, TheCanvasBackgroundStaysDecodedOnLowMemory) {
  struct Case {
    bool canvas;        // the use is the canvas background
    bool no_rectangle;  // dropped with no rectangle rather than an empty one
    bool kept;
  } const cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string url = "http://host/canvas" + std::to_string(n++) + ".gif";
    Serve(url, SolidGif(8, 8));
    const CellRef u = Request(url, 1);
    // The use covers the entire viewport, so its position cannot be what decides whether the image
    // is kept.
    rects_[u] = {0, 0, 240, 320};
    canvas_use_ = c.canvas ? u : 0;
    const CellRef r = Paint_UseRecord(&page_, u);
    FeedAll();
    Run();
    ASSERT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
    const Rect nothing = {0, 0, 0, 0};
    const Rect* area = c.no_rectangle ? nullptr : &nothing;
    // The result is 1 when frames were freed and 0 when the image was kept. The repeated call
    // below gives 0 either way.
    EXPECT_EQ(Paint_DropUnusedImageFrames(&page_, area, 0), c.kept ? 0 : 1);
    EXPECT_EQ(Img_FrameCount(Rec(r)->image) > 0, c.kept);
    EXPECT_EQ(Paint_DropUnusedImageFrames(&page_, area, 0), 0);
    canvas_use_ = 0;
  }
}

// Wrapped content is decoded by the type it holds once the load is complete;
// one that holds no image, or whose agent cannot tell, fails.
TEST_F(ImageDecodeTest, WrappedContentDecodesByItsInnerType) {
  struct Case {
    const char* url;
    bool wrapped;
    bool decoded;
  } const cases[] = {{"http://host/a.gif.dm", true, true},
                     {"http://host/b.txt.dm", true, false},
                     {"http://host/c.txt", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The same valid GIF bytes are served every time, so the outcome depends on the type that goes
    // with the URL and not on the content.
    Serve(c.url, SolidGif(6, 6));
    const CellRef r = Paint_UseRecord(&page_, Request(c.url, 1));
    Feed(c.url, 10);
    for (int i = 0; i < 4; ++i) Step();
    // The plain text case is left out here because it has no inner type to wait for and may
    // already have failed.
    if (c.wrapped) {
      EXPECT_FALSE(Rec(r)->flags & IMG_REC_FAILED) << "waits for the whole load";
    }
    Feed(c.url, -1);
    Run();
    EXPECT_EQ((Rec(r)->flags & IMG_REC_DECODED) != 0, c.decoded);
    EXPECT_EQ((Rec(r)->flags & IMG_REC_FAILED) != 0, !c.decoded);
  }
}

TEST_F(ImageDecodeTest, LowMemoryStopsARunningDecode) {
  const std::string url = "http://host/m.gif";
  Serve(url, SolidGif(30, 30));
  const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
  Feed(url, 60);
  for (int i = 0; i < 4; ++i) Step();
  ASSERT_EQ(Rec(r)->state, IMG_STATE_DECODING);
  const Rect nothing = {0, 0, 0, 0};
  // The empty rectangle meets no use, so the running decode is stopped. The result counts stopped
  // decodes, which is why it is 1 here and 0 in the tests where decoding had finished.
  EXPECT_EQ(Paint_DropImagesOutside(&page_, &nothing, 0), 1);
  int32_t fg = 0, bg = 0;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg, 0);
}

TEST_F(ImageDecodeTest, AResourceThatIsNotAnImageFails) {
  const std::string url = "http://host/text.txt";
  Serve(url, std::string(100, 'x'));
  const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
  FeedAll();
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_FAILED);
}

TEST_F(ImageDecodeTest, ALoadEndingWithoutDataFails) {
  const std::string url = "http://host/gone.gif";
  const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
  // Nothing was served for this URL. Marking the load complete by hand imitates one that ends
  // before a single byte arrives.
  LoadOf(url)->complete = true;
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_FAILED);
}

TEST_F(ImageDecodeTest, TruncatedDataKeepsWhatWasDecoded) {
  const std::string url = "http://host/cut.gif";
  const std::string gif = MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, 0);
  // The 12 bytes cut off take the trailer and reach into the pixel data of the second frame. The
  // first frame stays whole, so the image can still be displayed although it is marked partial.
  Serve(url, gif.substr(0, gif.size() - 12));
  const CellRef u = Request(url, 1);
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  EXPECT_TRUE(rec->flags & IMG_REC_PARTIAL);
  EXPECT_TRUE(rec->flags & IMG_REC_DISPLAYABLE);
  EXPECT_EQ(rec->state, IMG_STATE_IDLE);

}

// A BMP whose 16-bit rows are refused after its frame was made: decoding
// ends with a frame that never completes, and the image goes idle instead
// of re-checking it every second.
TEST_F(ImageDecodeTest, AFrameThatNeverCompletesEndsTheSteps) {
  std::string bmp = "BM";
  // Appends a value with its lowest byte first, the byte order of BMP headers.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 0xFF));
  };
  // The file size: 14 bytes of file header, 40 of info header and 32 of pixels. The 54 written
  // below is the offset at which the pixels start.
  put32(86);
  put32(0);
  put32(54);
  put32(40);
  put32(4);
  put32(4);
  // The shift binds before the or, giving 0x00100001. Written low byte first, this fills two
  // 16-bit fields at once: 1 plane and 16 bits per pixel.
  put32(1 | 16 << 16);  // planes, bits
  for (int i = 0; i < 6; ++i) put32(0);
  // Four rows of four pixels at two bytes each make 32 bytes, so the data is complete and the
  // frame's failure does not come from a short file.
  bmp.append(32, '\x7F');
  const std::string url = "http://host/rows.bmp";
  Serve(url, bmp);
  const CellRef u = Request(url, 1);
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  // Masking and comparing with all three flags requires every one of them, where a plain test of
  // the mask would accept any single one.
  EXPECT_EQ(rec->flags & (IMG_REC_PARTIAL | IMG_REC_DECODED | IMG_REC_ENDED),
            IMG_REC_PARTIAL | IMG_REC_DECODED | IMG_REC_ENDED);
  EXPECT_FALSE(rec->flags & IMG_REC_DISPLAYABLE);
  EXPECT_EQ(Step(), IMG_WAKE_IDLE);
}

}  // namespace
}  // namespace imgtest
