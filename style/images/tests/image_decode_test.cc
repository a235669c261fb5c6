// Loading, decoding and animation with a fake loader feeding chunks.
#include <gtest/gtest.h>

#include "style/images/image_records.h"
#include "style/images/tests/image_fixture.h"

namespace imgtest {
namespace {

using ImageDecodeTest = ImagePage;

GifFrame Frame(int32_t w, int32_t h, int32_t delay_cs, uint8_t colour) {
  return GifFrame{w, h, delay_cs, std::vector<uint8_t>(size_t(w) * h, colour)};
}

TEST_F(ImageDecodeTest, StatesFollowTheArrivingBytes) {
  const std::string url = "http://host/s.gif";
  const std::string gif = SolidGif(20, 10);
  Serve(url, gif);
  const CellRef u = Request(url, 1);
  const CellRef r = Paint_UseRecord(&page_, u);
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_FETCHING) << "no bytes yet";
  Feed(url, 10);
  Step();
  EXPECT_EQ(Rec(r)->state, IMG_STATE_HEADER) << "type known, header short";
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
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg + bg, 0);
}

TEST_F(ImageDecodeTest, EverySplitOfTheDataDecodesTheSameImage) {
  const std::string gif = SolidGif(9, 7);
  for (int32_t chunk : {1, 2, 3, 7, 13, 64}) {
    const std::string url = "http://host/split" + std::to_string(chunk) + ".gif";
    Serve(url, gif);
    const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
    while (LoadOf(url)->fed < int32_t(gif.size())) {
      Feed(url, chunk);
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
  int64_t heap_bytes;
  bool fails;
};

class HeaderSizes : public ImagePage, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HeaderSizes, BoundTheImage) {
  const SizeCase& c = GetParam();
  Set(IMG_SET_INTRINSIC_PIXELS, c.intrinsic_limit);
  heap_bytes_ = c.heap_bytes;
  const std::string url = "http://host/big.gif";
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

TEST_F(ImageDecodeTest, DecodedPixelLimitHalvesTheDecodeSize) {
  Set(IMG_SET_DECODED_PIXELS, 60);
  const std::string url = "http://host/h.gif";
  Serve(url, SolidGif(20, 10));
  const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
  FeedAll();
  Run();
  EXPECT_EQ(Rec(r)->width, 20);
  EXPECT_EQ(Rec(r)->decode_width, 10);
  EXPECT_EQ(Rec(r)->decode_height, 5);
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_DECODED);
  Set(IMG_SET_DECODED_PIXELS, 0);
  const std::string url2 = "http://host/h2.gif";
  Serve(url2, SolidGif(20, 10));
  const CellRef r2 = Paint_UseRecord(&page_, Request(url2, 2));
  FeedAll();
  Run();
  EXPECT_TRUE(Rec(r2)->flags & IMG_REC_FAILED) << "halved to nothing";
}

TEST_F(ImageDecodeTest, OneForegroundDecodeHoldsTheSecondInStateFour) {
  Set(IMG_SET_MAX_DECODES, 1);
  const std::string gif = SolidGif(30, 30);
  Serve("http://host/1.gif", gif);
  Serve("http://host/2.gif", gif);
  const CellRef r1 = Paint_UseRecord(&page_, Request("http://host/1.gif", 1));
  const CellRef r2 = Paint_UseRecord(&page_, Request("http://host/2.gif", 2));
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
  const int32_t elapsed = Run();
  const ImageRecord* rec = Rec(r);
  EXPECT_TRUE(rec->flags & IMG_REC_ENDED);
  const DecodedImage* d = Img_LockRecord(rec->image);
  EXPECT_EQ(d->loop_count, 2);
  EXPECT_EQ(d->loops_played, 2);
  EXPECT_EQ(d->current_frame, 2);
  Img_UnlockRecord(rec->image);
  // Six frames shown, each for its 50 ms.
  EXPECT_EQ(elapsed, 300);
  int32_t fg = 0, bg = 0;
  Paint_DecodeCounts(&fg, &bg);
  EXPECT_EQ(fg + bg, 0);
}

TEST_F(ImageDecodeTest, AnimationOffDecodesOneFrame) {
  Set(IMG_SET_ANIMATE, 0);
  const std::string url = "http://host/anim.gif";
  Serve(url, MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, 0));
  const CellRef u = Request(url, 1);
  Paint_MarkImageNeeded(&page_, u);
  FeedAll();
  Run();
  const ImageRecord* rec = Rec(Paint_UseRecord(&page_, u));
  EXPECT_EQ(Img_FrameCount(rec->image), 1);
  EXPECT_TRUE(rec->flags & IMG_REC_ENDED);
}

struct DelayCase {
  const char* name;
  int32_t delay_cs;
  int32_t shortest, longest;  // settings 96 and 80
  int32_t expected_ms;
};

class FrameDelays : public ImagePage, public ::testing::WithParamInterface<DelayCase> {};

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
  for (int i = 0; i < 20 && wake == 0; ++i) wake = Step();
  EXPECT_EQ(wake, c.expected_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameDelays,
    ::testing::Values(DelayCase{"zero_to_shortest", 0, 150, -1, 150},
                      DelayCase{"zero_unclamped", 0, -1, -1, 0},
                      DelayCase{"long_to_longest", 300, -1, 1000, 1000},
                      DelayCase{"inside", 20, 100, 1000, 200}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(ImageDecodeTest, LowMemoryStopsARunningDecode) {
  const std::string url = "http://host/m.gif";
  Serve(url, SolidGif(30, 30));
  const CellRef r = Paint_UseRecord(&page_, Request(url, 1));
  Feed(url, 60);
  for (int i = 0; i < 4; ++i) Step();
  ASSERT_EQ(Rec(r)->state, IMG_STATE_DECODING);
  const Rect nothing = {0, 0, 0, 0};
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
  LoadOf(url)->complete = true;
  Run();
  EXPECT_TRUE(Rec(r)->flags & IMG_REC_FAILED);
}

TEST_F(ImageDecodeTest, TruncatedDataKeepsWhatWasDecoded) {
  const std::string url = "http://host/cut.gif";
  const std::string gif = MakeGif(4, 4, {Frame(4, 4, 5, 1), Frame(4, 4, 5, 2)}, 0);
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

}  // namespace
}  // namespace imgtest
