// Decoded images, the format table and the decoder table, driven through a
// small fake decoder of a made-up format.
#include <vector>

#include "imaging/decoded_image.h"
#include "imaging/tests/pixel_test_util.h"
#include "port/tests/manual_clock.h"

namespace {

// Img_FitSize shrinks a size in place. A limit of 0 or -1 leaves its side unlimited, and a size
// already within its limits is not enlarged.
TEST(FitSize, LimitsAsTheTableSays) {
  struct Case {
    int32_t w, h, max_w, max_h, want_w, want_h;
  };
  // With one limit in force the other side follows in proportion: 200x100 limited to width 50 is a
  // quarter, so 50x25. With two limits each side is cut on its own, so 30x40 under 10 and 100
  // becomes 10x40 and loses its shape. 1000x1 at width 10 would scale its height to 0 and is held
  // at 1, while an empty 0x0 stays 0x0.
  const Case cases[] = {
      {200, 100, 50, 0, 50, 25},    {200, 100, 0, 10, 20, 10},    {200, 100, 50, 10, 50, 10},
      {1000, 1, 10, 0, 10, 1},      {1, 1000, 0, 10, 1, 10},      {200, 100, -1, -1, 200, 100},
      {200, 100, 300, 0, 200, 100}, {200, 100, 0, 100, 200, 100}, {20, 500, 50, 0, 20, 500},
      {30, 40, 10, 100, 10, 40},    {0, 0, 5, 5, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t w = c.w, h = c.h;
    Img_FitSize(&w, &h, c.max_w, c.max_h);
    EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h << " limits " << c.max_w << "," << c.max_h;
    EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h << " limits " << c.max_w << "," << c.max_h;
  }
}

// Each test starts with a fresh format table and an image without frames that belongs to it.
// DecoderTableTest builds on the same pair.
class ImageTest : public PixelTest {
 protected:
  void SetUp() override {
    PixelTest::SetUp();
    // The table comes before the image because the image keeps a pointer to it as its owner.
    Img_InitFormatTable(&table_, &registry_);
    image_ = Img_Create(&table_);
    ASSERT_NE(image_, nullptr);
  }
  void TearDown() override {
    // The image goes before its table, since destroying an image can hand a large pixel buffer to
    // the table as its spare.
    Img_Destroy(image_);
    Img_TermFormatTable(&table_);
    PixelTest::TearDown();
  }

  // The pixel buffer of frame 0.
  void* FrameStorage(MemHandle image) {
    // The pointer is taken while the record is locked but outlives the lock. The tests use it as
    // an identity to compare and as a memory handle to measure, not to reach pixels.
    DecodedImage* record = Img_LockRecord(image);
    void* pixels = record->frame0.pixels;
    Img_UnlockRecord(image);
    return pixels;
  }

  // Fills frame n's pixels with its number.
  void Mark(int32_t n, uint32_t value) {
    // A failed ASSERT here returns from Mark alone, so the calling test goes on.
    PixelSurface* frame = Img_LockFrame(image_, n);
    ASSERT_NE(frame, nullptr);
    // The last two numbers are a width and a height, not a far corner.
    Rect all = {0, 0, frame->width, frame->height};
    Pix_FillRect(frame, &all, value);
    Img_UnlockFrame(image_, n);
  }

  // Answers the raw word in whatever format the frame has now, so an expected value must allow for
  // an earlier conversion.
  uint32_t Read(MemHandle image, int32_t n, int32_t x, int32_t y) {
    PixelSurface* frame = Img_LockFrame(image, n);
    uint32_t value = Get(frame, x, y);
    Img_UnlockFrame(image, n);
    return value;
  }

  ManualClock clock_{123456};  // the engine clock the images are stamped with
  ImageFormatTable table_;
  MemHandle image_ = nullptr;
};

TEST_F(ImageTest, FormatTableDefaults) {
  // Indexed by purpose from 0. The list must hold at least IMG_PURPOSES entries, as the loop reads
  // that many.
  const int32_t decode[] = {1, 2, 6, 1, 2, 2, 20};
  for (int p = 0; p < IMG_PURPOSES; ++p) EXPECT_EQ(table_.decode_format[p], decode[p]);
  // Format codes start at 1, so code f sits at f - 1: code 1 becomes 4 and code 2 becomes 8, the
  // two conversions the later tests meet.
  const int32_t display[] = {4, 8, 8, 4, 5, 8, 9, 8, 9, 10, 11, 12, 13, 4, 8, 8, 4, 8, 8};
  for (int f = 1; f <= 19; ++f) EXPECT_EQ(table_.display_format[f], display[f - 1]) << f;
  EXPECT_EQ(table_.display_format[20], 20);  // no default: the frame stays as it is
  EXPECT_EQ(table_.max_loops, -1);
  EXPECT_EQ(table_.registry, &registry_);
  Img_SetTableEntry(&table_, 1, 6);
  Img_SetTableEntry(&table_, 2, 6);
  Img_SetTableEntry(&table_, 99, 6);  // out of range: ignored
  EXPECT_EQ(table_.display_format[1], 6);
  EXPECT_EQ(table_.display_format[2], 6);
}

// Img_Clear drops the frames and puts the loop count, end action and current frame back to their
// defaults, but keeps the size and the creation stamp.
TEST_F(ImageTest, CreateAndClear) {
  EXPECT_EQ(Img_FrameCount(image_), 0);
  EXPECT_EQ(Img_LoopCount(image_), -1);
  EXPECT_EQ(Img_EndAction(image_), 0);
  EXPECT_EQ(Img_Created(image_), 123456u);
  DecodedImage* record = Img_LockRecord(image_);
  EXPECT_EQ(record->owner, &table_);
  EXPECT_EQ(record->current_frame, -1);
  EXPECT_EQ(record->loops_played, 0);
  EXPECT_EQ(record->frame_array, nullptr);
  Img_UnlockRecord(image_);

  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_TRANSPARENT, 4, 3), 1);
  // The second frame and the non-default values below give the clear something to undo. Otherwise
  // the checks after it could pass on values left from creation.
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_TRANSPARENT, 1), 1);
  record = Img_LockRecord(image_);
  record->loop_count = 3;
  record->end_action = 2;
  record->current_frame = 1;
  Img_UnlockRecord(image_);
  Img_Clear(image_);
  EXPECT_EQ(Img_FrameCount(image_), 0);
  EXPECT_EQ(Img_LoopCount(image_), -1);
  EXPECT_EQ(Img_EndAction(image_), 0);
  // The 4x3 size remains although no frame is left.
  EXPECT_EQ(Img_Width(image_), 4);
  EXPECT_EQ(Img_Height(image_), 3);
  EXPECT_EQ(Img_Created(image_), 123456u);
  record = Img_LockRecord(image_);
  EXPECT_EQ(record->frame_array, nullptr);
  EXPECT_EQ(record->current_frame, -1);
  EXPECT_EQ(record->frame0.flags, 0u);
  Img_UnlockRecord(image_);
}

// A large frame's buffer outlives its image, for the next frame of about its
// size; small frames, frames it does not fit and the low-memory call free it.
TEST_F(ImageTest, LargeFrameBufferIsKeptForTheNextFrame) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 400, 300), 1);  // 480,000 bytes
  void* kept = FrameStorage(image_);
  Img_Destroy(image_);
  // An ASSERT that fails further down ends the test early and TearDown still runs, so the
  // destroyed handle must not stay in image_.
  image_ = nullptr;
  EXPECT_EQ(table_.spare_pixels, kept);

  // A slightly smaller frame takes it, sized to its own rows.
  MemHandle next = Img_Create(&table_);
  // 390 x 300 x 4 is 468,000 bytes, which fits the spare 480,000.
  ASSERT_EQ(Img_SetFirstFrame(next, IMG_PURPOSE_OPAQUE, 390, 300), 1);
  EXPECT_EQ(FrameStorage(next), kept);
  EXPECT_EQ(table_.spare_pixels, nullptr);
  // The size is a lower bound, because a reused buffer may stay larger than the frame needs.
  EXPECT_GE(Mem_BufferSize(static_cast<MemHandle>(kept)), 390 * 4 * 300);
  PixelSurface* frame = Img_LockFrame(next, 0);
  Rect all = {0, 0, frame->width, frame->height};
  Pix_FillRect(frame, &all, 0x00123456u);  // every byte of it can be written
  Img_UnlockFrame(next, 0);
  Img_Clear(next);  // clearing an image keeps its buffer too
  EXPECT_EQ(table_.spare_pixels, kept);

  // A frame less than half its size frees it and gets storage of its own.
  ASSERT_EQ(Img_SetFirstFrame(next, IMG_PURPOSE_OPAQUE, 100, 100), 1);
  // 100 x 100 x 4 is 40,000 bytes, well under half of the 480,000 held.
  EXPECT_EQ(table_.spare_pixels, nullptr);
  // Comparing with the old pointer would prove nothing here, as freed memory can be handed out
  // again at the same address.
  EXPECT_NE(FrameStorage(next), nullptr);
  Img_Destroy(next);
  EXPECT_EQ(table_.spare_pixels, nullptr);  // 40,000 bytes: too small to keep

  image_ = Img_Create(&table_);
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 400, 300), 1);
  Img_Clear(image_);
  EXPECT_NE(table_.spare_pixels, nullptr);
  // Answers 1 when there was a spare to free and 0 when there was none, as the second call shows.
  EXPECT_EQ(Img_ReleaseSpareFrame(&table_), 1);
  EXPECT_EQ(table_.spare_pixels, nullptr);
  EXPECT_EQ(Img_ReleaseSpareFrame(&table_), 0);

  // A frame larger than the spare frees it too.
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 400, 300), 1);
  Img_Clear(image_);
  ASSERT_NE(table_.spare_pixels, nullptr);
  // One more column makes 481,200 bytes, 1,200 more than the spare holds, so even a near miss is
  // not reused.
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 401, 300), 1);
  EXPECT_EQ(table_.spare_pixels, nullptr);
}

TEST_F(ImageTest, FirstFrameIsSetOnce) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 5, 4), 1);
  EXPECT_EQ(Img_FrameCount(image_), 1);
  EXPECT_EQ(Img_Width(image_), 5);
  PixelSurface* frame = Img_LockFrame(image_, 0);
  EXPECT_EQ(frame->format_code, 1);
  EXPECT_EQ(frame->registry, &registry_);
  Img_UnlockFrame(image_, 0);
  // Frame 0 cannot be set a second time while it is in use, whether by purpose or by format code.
  EXPECT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_OPAQUE, 6, 6), 0);
  EXPECT_EQ(Img_SetFrameFormat(image_, 8, 6, 6), 0);
  Img_FreeFrame(image_, 0);  // frame 0 without flags may be set again
  // This call takes format code 8 directly, where Img_SetFirstFrame finds the code from a purpose
  // in decode_format.
  ASSERT_EQ(Img_SetFrameFormat(image_, 8, 6, 2), 1);
  EXPECT_EQ(Img_FrameCount(image_), 1);
  EXPECT_EQ(Img_Height(image_), 2);
  frame = Img_LockFrame(image_, 0);
  EXPECT_EQ(frame->format_code, 8);
  Img_UnlockFrame(image_, 0);
  EXPECT_EQ(Img_SetFirstFrame(image_, 7, 1, 1), 0);  // no such purpose
}

TEST_F(ImageTest, AddFrameGrowsOneAtATime) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_GIF_OTHER, 3, 3), 1);
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_GIF_OTHER, 1), 1);
  EXPECT_EQ(Img_FrameCount(image_), 2);
  // With two frames, index 1 replaces and index 2 appends. Index 3 would leave a gap, and frame 0
  // is set by Img_SetFirstFrame, so both are refused.
  EXPECT_EQ(Img_AddFrame(image_, IMG_PURPOSE_GIF_OTHER, 3), 0);
  EXPECT_EQ(Img_AddFrame(image_, IMG_PURPOSE_GIF_OTHER, 0), 0);
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_GIF_FULL, 2), 1);
  EXPECT_EQ(Img_FrameCount(image_), 3);
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_GIF_OTHER, 1), 1);  // again: replaced
  EXPECT_EQ(Img_FrameCount(image_), 3);
  PixelSurface* frame = Img_LockFrame(image_, 2);
  EXPECT_EQ(frame->format_code, 1);
  // Img_AddFrame takes no size; the new frame gets the image's.
  EXPECT_EQ(frame->width, 3);
  Img_UnlockFrame(image_, 2);
  EXPECT_EQ(Img_LockFrame(image_, 3), nullptr);
  Img_UnlockFrame(image_, 3);  // undoes nothing, as the lock did nothing
}

// A frame pointer is good only between its lock and unlock, because adding frames can move the
// array. Mark and Read therefore lock afresh on each call.
TEST_F(ImageTest, ManyFramesKeepTheirPixelsWhileTheArrayMoves) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_TRANSPARENT, 9, 7), 1);
  Mark(0, 1000);
  const int32_t count = 40;  // the frame array passes 2048 bytes and becomes movable
  for (int32_t n = 1; n < count; ++n) {
    ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_TRANSPARENT, n), 1);
    Mark(n, 1000 + n);
  }
  EXPECT_EQ(Img_FrameCount(image_), count);
  for (int32_t n = 0; n < count; ++n) {
    // (8, 6) is the last pixel of a 9x7 frame, so a buffer cut short or mixed up with another
    // would show here.
    EXPECT_EQ(Read(image_, n, 8, 6), 1000u + n);
    // Overwriting frame 0 does no harm to the loop: its own value was read in the first round,
    // where the copy is onto itself.
    Img_CopyFrame(image_, n, 0);
    EXPECT_EQ(Read(image_, 0, 3, 3), 1000u + n);
  }
}

// In an image of one frame, index 1 answers frame 0, whereas index 3 of a three-frame image
// answers null. Each lock is still undone with the index it was made with.
TEST_F(ImageTest, LockFrameOfAOneFrameImageIsFrame0) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_TRANSPARENT, 2, 2), 1);
  PixelSurface* zero = Img_LockFrame(image_, 0);
  PixelSurface* one = Img_LockFrame(image_, 1);
  EXPECT_EQ(zero, one);
  Img_UnlockFrame(image_, 1);
  Img_UnlockFrame(image_, 0);
}

TEST_F(ImageTest, ConvertFramesConvertsTheCompleteOnes) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_TRANSPARENT, 3, 2), 1);
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_OPAQUE, 1), 1);
  ASSERT_EQ(Img_AddFrame(image_, IMG_PURPOSE_TRANSPARENT, 2), 1);
  // The top byte is transparency, so frame 0 is fully transparent and the other two are opaque
  // with the same colour.
  Mark(0, 0xFF102030);
  Mark(1, 0x00102030);
  Mark(2, 0x00102030);
  // Frame 2 is left without the flag, to be passed over by both the count and the conversion.
  for (int32_t n : {0, 1}) {
    PixelSurface* frame = Img_LockFrame(image_, n);
    frame->flags |= PIX_FLAG_COMPLETE;
    Img_UnlockFrame(image_, n);
  }
  EXPECT_EQ(Img_CountDisplayFrames(image_), 2);
  EXPECT_EQ(Img_ConvertFrames(image_), 1);
  // Five, six and five bits are kept of each colour: 0x10 gives 2, 0x20 gives 8 and 0x30 gives 6,
  // which pack to 0x1106.
  const uint32_t rgb565 = (0x10u >> 3) << 11 | (0x20u >> 2) << 5 | (0x30u >> 3);
  PixelSurface* frame = Img_LockFrame(image_, 0);
  EXPECT_EQ(frame->format_code, 8);
  // The transparency byte of the 32-bit word has moved to a plane beside the colours, with its
  // value unchanged.
  EXPECT_EQ(GetPlane(frame, 1, 1), 255);
  Img_UnlockFrame(image_, 0);
  frame = Img_LockFrame(image_, 1);
  EXPECT_EQ(frame->format_code, 4);
  EXPECT_EQ(Get(frame, 2, 1), rgb565);
  Img_UnlockFrame(image_, 1);
  frame = Img_LockFrame(image_, 2);
  EXPECT_EQ(frame->format_code, 2);  // not complete: left alone
  Img_UnlockFrame(image_, 2);
}

TEST_F(ImageTest, MakeTiledRepeatsTheCurrentFrame) {
  ASSERT_EQ(Img_SetFirstFrame(image_, IMG_PURPOSE_TRANSPARENT, 3, 2), 1);
  PixelSurface* frame = Img_LockFrame(image_, 0);
  // Each pixel encodes its own position as 10 * y + x, and only (2, 1) is transparent, as
  // 0xFF00000C. A tile shifted by one row or column cannot match.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      Put(frame, x, y, (y == 1 && x == 2 ? 0xFF000000 : 0) | (10 * y + x));
  }
  frame->flags |= PIX_FLAG_COMPLETE | PIX_FLAG_CONVERTED;
  Img_UnlockFrame(image_, 0);

  MemHandle tiled = Img_MakeTiled(image_, 7, 5);
  ASSERT_NE(tiled, nullptr);
  // The size asked for is a minimum, rounded up to whole tiles: 7 needs three tiles of 3, making
  // 9, and 5 needs three of 2, making 6.
  EXPECT_EQ(Img_Width(tiled), 9);
  EXPECT_EQ(Img_Height(tiled), 6);
  EXPECT_EQ(Img_FrameCount(tiled), 1);
  PixelSurface* out = Img_LockFrame(tiled, 0);
  EXPECT_EQ(out->format_code, 2);  // the source was converted: kept
  EXPECT_EQ(out->ready_rows, 6);
  EXPECT_NE(out->flags & PIX_FLAG_COMPLETE, 0u);
  EXPECT_NE(out->flags & PIX_FLAG_CONVERTED, 0u);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 9; ++x) {
      // The remainders lead back to the source pixel: (5, 3) in the result is (2, 1) in the
      // source.
      uint32_t want = (y % 2 == 1 && x % 3 == 2 ? 0xFF000000 : 0) | (10 * (y % 2) + x % 3);
      EXPECT_EQ(Get(out, x, y), want) << x << "," << y;
    }
  }
  Img_UnlockFrame(tiled, 0);
  Img_Destroy(tiled);

  // Not yet converted: the tiled image is converted to the display format.
  frame = Img_LockFrame(image_, 0);
  frame->flags &= ~PIX_FLAG_CONVERTED;
  Img_UnlockFrame(image_, 0);
  tiled = Img_MakeTiled(image_, 3, 2);
  ASSERT_NE(tiled, nullptr);
  out = Img_LockFrame(tiled, 0);
  EXPECT_EQ(out->format_code, 8);
  // The one transparent source pixel keeps its 255 through the conversion, and its neighbour keeps
  // 0.
  EXPECT_EQ(GetPlane(out, 2, 1), 255);
  EXPECT_EQ(GetPlane(out, 1, 1), 0);
  Img_UnlockFrame(tiled, 0);
  Img_Destroy(tiled);

  EXPECT_EQ(Img_MakeTiled(image_, 0, 5), nullptr);
}

// ---------------------------------------------------------------------------
// A fake decoder of a made-up format: "FK", width, height, frame count, then
// each frame's rows of grey bytes. It decodes whole rows as they arrive.

struct FakeState {
  const ImageDecoderFuncs* funcs;  // first word, as every decoder state
  int32_t position;                // next byte to read, from the buffer start
  int32_t frame;                   // frame being decoded
  int32_t row;                     // next row of that frame
  int32_t finished;                // 1 once every frame is in
  // The unset mark has to differ from -1, which a caller may pass to mean no limit.
  int32_t max_width;               // -2 until given
};

// The verdict waits for the whole five-byte header, even when the first bytes already differ from
// "FK".
int FakeSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
              int32_t max_height, int32_t* out_width, int32_t* out_height) {
  // Too few bytes may still grow into a header while more are due: 2 of 60 asks for data. 2 of 2
  // can never do so and is refused.
  if (available < 5) return available >= total ? IMG_SNIFF_NOT_MINE : IMG_SNIFF_NEED_DATA;
  if (data[0] != 'F' || data[1] != 'K') return IMG_SNIFF_NOT_MINE;
  *out_width = data[2];
  *out_height = data[3];
  // The caller is told the size after its limits, not the size in the file.
  Img_FitSize(out_width, out_height, max_width, max_height);
  return IMG_SNIFF_RECOGNISED;
}

MemHandle FakeCreate(const ImageDecoderFuncs* funcs) {
  // Zeroed memory starts the decoder at frame 0, row 0 and not finished; only the fields that
  // start at another value are set below.
  MemHandle state = Mem_NewHandleZeroed(sizeof(FakeState));
  if (state == nullptr) return nullptr;
  auto* s = static_cast<FakeState*>(Mem_LockHandle(state));
  s->funcs = funcs;
  // Pixel bytes begin after the five header bytes.
  s->position = 5;
  s->max_width = -2;
  Mem_UnlockHandle(state);
  return state;
}

int g_destroyed = 0;

void FakeDestroy(MemHandle state) {
  ++g_destroyed;
  Mem_FreeHandle(state);
}

// Each call gets the data from its start again and resumes at the saved position. The state keeps
// offsets and no pointer into the buffer, since the buffer may move between calls.
int FakeDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
               int32_t total, int32_t max_width, int32_t) {
  auto* s = static_cast<FakeState*>(Mem_LockHandle(state));
  int result = IMG_DECODE_NEED_DATA;
  if (s->max_width == -2 && max_width >= -1) s->max_width = max_width;
  // A call after the end touches nothing and reports finished without a ready frame.
  if (s->finished) {
    result = IMG_DECODE_FINISHED;
  } else if (available >= 5) {
    const int32_t width = data[2], height = data[3], frames = data[4];
    bool progress = false;
    // Only whole rows are taken, and a partial one waits for the next call. One call may pass
    // through several frames.
    while (!s->finished && available - s->position >= width) {
      // A frame is created when its first row is complete, so a file that breaks off between
      // frames leaves no empty frame behind.
      if (s->row == 0) {
        int ok = s->frame == 0 ? Img_SetFirstFrame(image, IMG_PURPOSE_TRANSPARENT, width, height)
                               : Img_AddFrame(image, IMG_PURPOSE_TRANSPARENT, s->frame);
        if (!ok) {
          // The state must be unlocked on this early way out too.
          Mem_UnlockHandle(state);
          return IMG_DECODE_ERROR;
        }
      }
      // The frame number is saved because s->frame moves on at the end of a frame, before the
      // unlock that needs the old number.
      const int32_t n = s->frame;
      PixelSurface* frame = Img_LockFrame(image, n);
      for (int32_t x = 0; x < width; ++x) {
        uint32_t grey = data[s->position + x];
        Rect dot = {x, s->row, 1, 1};
        Pix_FillRect(frame, &dot, grey << 16 | grey << 8 | grey);
      }
      // The first row of a call opens the changed range and later rows of that frame widen it:
      // rows 2 and 3 in one call give top 2 and count 2.
      if (!progress) frame->changed_top = s->row;
      frame->ready_rows = s->row + 1;
      frame->changed_rows = frame->ready_rows - frame->changed_top;
      s->position += width;
      progress = true;
      // The last row marks the frame complete and sets the row back to 0, which makes the next
      // round add a new frame.
      if (++s->row == height) {
        frame->flags |= PIX_FLAG_COMPLETE;
        s->row = 0;
        if (++s->frame == frames) s->finished = 1;
      }
      Img_UnlockFrame(image, n);
    }
    if (s->finished) {
      result = IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY;
      DecodedImage* record = Img_LockRecord(image);
      // The loop count is written only at the end, so a file that breaks off keeps the -1 from
      // creation.
      record->loop_count = frames == 1 ? IMG_LOOPS_SINGLE : 1;
      Img_UnlockRecord(image);
    } else if (progress) {
      result = IMG_DECODE_FRAME_READY;
    } else if (available >= total) {
      // All bytes are in and not one more row could be made of them, so the file is cut short. A
      // call that still gains a row reports that first, and the error comes with the next call.
      result = IMG_DECODE_ERROR;
    }
  } else if (available >= total) {
    result = IMG_DECODE_ERROR;
  }
  Mem_UnlockHandle(state);
  return result;
}

int FakeDirtyRect(MemHandle, Rect*) {
  return -1;
}

void FakeReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}

// The entries are matched by position, so they must follow the member order of ImageDecoderFuncs.
const ImageDecoderFuncs kFakeFuncs = {FakeSniff,  FakeCreate,    FakeDestroy,
                                      FakeDecode, FakeDirtyRect, FakeReleaseFrame};

std::vector<uint8_t> FakeFile(int width, int height, int frames) {
  std::vector<uint8_t> file = {'F', 'K', static_cast<uint8_t>(width), static_cast<uint8_t>(height),
                               static_cast<uint8_t>(frames)};
  // The multiplier is odd, so any 256 bytes in a row are all different after the cut to eight
  // bits, and a misplaced row shows up.
  for (int i = 0; i < width * height * frames; ++i) file.push_back(static_cast<uint8_t>(i * 37));
  return file;
}

class DecoderTableTest : public ImageTest {
 protected:
  // The caller's sequence: sniff, create, feed everything so far after every
  // arrival of `step` bytes until finished, destroy, convert. Answers the
  // last decode result.
  int Run(const std::vector<uint8_t>& file, size_t step, MemHandle image) {
    const auto total = static_cast<int32_t>(file.size());
    int32_t width = 0, height = 0;
    int sniffed = IMG_SNIFF_NEED_DATA;
    size_t have = 0;
    MemHandle state = nullptr;
    int result = IMG_DECODE_NEED_DATA;
    while (true) {
      // Once the file is all in, further rounds offer the same bytes again, which lets the decoder
      // report its end or an error.
      have = std::min(file.size(), have + step);
      // A copy that moves between calls, as the caller's buffer may.
      std::vector<uint8_t> buffer(file.begin(), file.begin() + have);
      const auto available = static_cast<int32_t>(have);
      // Sniffing repeats until there is a verdict. At one byte a step the fifth round recognises
      // the file and decodes from the same bytes.
      if (sniffed == IMG_SNIFF_NEED_DATA) {
        sniffed =
            Img_CallSniff(&kFakeFuncs, buffer.data(), available, total, -1, -1, &width, &height);
        if (sniffed == IMG_SNIFF_NOT_MINE) return IMG_DECODE_ERROR;
        // This cannot loop for ever, as FakeSniff stops asking for data when everything has
        // arrived.
        if (sniffed == IMG_SNIFF_NEED_DATA) continue;
        state = Img_CallCreate(&kFakeFuncs);
        EXPECT_NE(state, nullptr);
      }
      result = Img_CallDecode(state, image, buffer.data(), available, total, -1, -1);
      if (result & IMG_DECODE_FINISHED) break;
      if (have == file.size() && result == IMG_DECODE_NEED_DATA) break;
    }
    if (state) {
      Rect dirty;
      EXPECT_EQ(Img_CallDirtyRect(state, &dirty), -1);
      // The state can go before the frames are converted, because the pixels belong to the image.
      Img_CallDestroy(state);
    }
    Img_ConvertFrames(image);
    return result;
  }
};

TEST_F(DecoderTableTest, WholeAndByteByByteGiveTheSameImage) {
  const std::vector<uint8_t> file = FakeFile(5, 4, 3);
  // The counter is global and other tests add to it.
  g_destroyed = 0;
  EXPECT_EQ(Run(file, file.size(), image_), IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
  EXPECT_EQ(g_destroyed, 1);
  // Rows are 5 bytes long, so steps of 1, 2 and 7 all break inside rows, and 7 can also bring more
  // than one row at once.
  for (size_t step : {size_t{1}, size_t{2}, size_t{7}}) {
    MemHandle other = Img_Create(&table_);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Run(file, step, other), IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY) << step;
    ASSERT_EQ(Img_FrameCount(other), 3);
    EXPECT_EQ(Img_LoopCount(other), 1);
    EXPECT_EQ(Img_CountDisplayFrames(other), 3);
    for (int32_t n = 0; n < 3; ++n) {
      PixelSurface* a = Img_LockFrame(image_, n);
      PixelSurface* b = Img_LockFrame(other, n);
      EXPECT_EQ(a->format_code, 8);  // converted to the display format of format 2
      EXPECT_EQ(b->format_code, 8);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Get(a, x, y), Get(b, x, y)) << n << " " << step;
      }
      Img_UnlockFrame(other, n);
      Img_UnlockFrame(image_, n);
    }
    Img_Destroy(other);
  }
}

TEST_F(DecoderTableTest, TruncatedAndForeignData) {
  std::vector<uint8_t> file = FakeFile(4, 4, 2);
  // 34 of 37 bytes remain. After the header, 29 pixel bytes make seven rows of 4 and one byte
  // over: frame 0 is whole and frame 1 has three rows.
  file.resize(file.size() - 3);  // the last row is cut
  EXPECT_EQ(Run(file, 3, image_), IMG_DECODE_ERROR);
  EXPECT_EQ(Img_FrameCount(image_), 2);
  EXPECT_EQ(Img_CountDisplayFrames(image_), 1);  // the complete frame stays usable

  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  int32_t w = 0, h = 0;
  EXPECT_EQ(Img_CallSniff(&kFakeFuncs, gif, 6, 6, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  EXPECT_EQ(Img_CallSniff(&kFakeFuncs, gif, 2, 60, -1, -1, &w, &h), IMG_SNIFF_NEED_DATA);
  EXPECT_EQ(Img_CallSniff(&kFakeFuncs, gif, 2, 2, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  const uint8_t big[] = {'F', 'K', 200, 100, 1};
  EXPECT_EQ(Img_CallSniff(&kFakeFuncs, big, 5, 5, 50, 0, &w, &h), IMG_SNIFF_RECOGNISED);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 25);
}

TEST_F(DecoderTableTest, ReleaseFrameFreesItsPixels) {
  const std::vector<uint8_t> file = FakeFile(2, 2, 2);
  MemHandle state = Img_CallCreate(&kFakeFuncs);
  ASSERT_NE(state, nullptr);
  const auto size = static_cast<int32_t>(file.size());
  // The 13 bytes arrive at once, so a single call decodes both frames; 5 is finished together with
  // frame ready.
  EXPECT_EQ(Img_CallDecode(state, image_, file.data(), size, size, -1, -1), 5);
  EXPECT_EQ(Img_CallDecode(state, image_, file.data(), size, size, -1, -1), 1);  // finished
  Img_CallReleaseFrame(state, image_, 1);
  Img_CallDestroy(state);
  EXPECT_EQ(Img_CountDisplayFrames(image_), 1);
  PixelSurface* frame = Img_LockFrame(image_, 1);
  // The complete flag went with the pixels, which is why only one frame is still counted for
  // display.
  EXPECT_EQ(frame->flags, 0u);
  Img_UnlockFrame(image_, 1);
}

}  // namespace
