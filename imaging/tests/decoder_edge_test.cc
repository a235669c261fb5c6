// The decoders' edge cases on small files built here: GIF loop counts,
// delays, LZW corner cases and the table limit; BMP row padding, reduction,
// palettes and header sizes; WBMP rows and reduction; JPEG scaling and
// marker scans; PNG pixel words; MNG termination, framing modes and CRCs.
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "imaging/tests/decoder_test_util.h"

namespace {

// The low byte goes first, and bits above the sixteenth are dropped by the casts, so 0x1234 is
// stored as 34 12.
void Le16(Bytes* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
// Splitting into halves, low half first, keeps the whole value little-endian: 0x11223344 becomes
// 44 33 22 11.
void Le32(Bytes* b, uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}
// Big-endian counterpart, used for the PNG and MNG chunk fields below; shift runs 24, 16, 8, 0, so
// exactly four bytes are written.
void Be32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

// ---------------------------------------------------------------------------
// GIF

// Writes GIF streams; image data is LZW coded with root codes only, with a
// clear code whenever the code size would grow (or never, to fill the table).
struct GifWriter {
  Bytes b;
  void Header(int w, int h, int palette_bits) {  // palette_bits 0: no global table
    b.insert(b.end(), {'G', 'I', 'F', '8', '9', 'a'});
    Le16(&b, w);
    Le16(&b, h);
    // Bit 7 announces a global table and the low bits hold its size in bits less one: palette_bits
    // 2 gives 0x81 and the four entries written below.
    b.push_back(palette_bits ? static_cast<uint8_t>(0x80 | (palette_bits - 1)) : 0);
    b.push_back(0);
    b.push_back(0);
    for (int i = 0; palette_bits && i < (1 << palette_bits); ++i) {
      // Each component is cut to a byte here, while GifColour does not cut. The two agree for
      // indexes 0 to 6 only (6 * 40 = 240, but 7 * 40 = 280), so expected pixels must stay in that
      // range.
      b.insert(b.end(), {static_cast<uint8_t>(i * 40), static_cast<uint8_t>(i * 20),
                         static_cast<uint8_t>(255 - i)});
    }
  }
  // Application extension with an 11-byte identifier, then a 3-byte sub-block: the id 1 and the
  // 16-bit count. The closing zero ends the sub-block chain. A count of 0 means endless
  // repetition.
  void Loop(int loops) {
    b.insert(b.end(), {0x21, 0xFF, 11});
    for (char c : std::string("NETSCAPE2.0")) b.push_back(static_cast<uint8_t>(c));
    b.insert(b.end(), {3, 1});
    Le16(&b, loops);
    b.push_back(0);
  }
  // Graphic control for the next image. A negative transparent index leaves flag bit 0 clear, and
  // the index byte is then just 0. The delay is in hundredths of a second, so 7 means 70 ms.
  void Control(int disposal, int transparent, int delay) {
    b.insert(b.end(), {0x21, 0xF9, 4});
    b.push_back(static_cast<uint8_t>(disposal << 2 | (transparent >= 0 ? 1 : 0)));
    Le16(&b, delay);
    b.push_back(static_cast<uint8_t>(transparent >= 0 ? transparent : 0));
    b.push_back(0);
  }
  // Codes as given (each in the code size the decoder will expect).
  void Codes(int m, const std::vector<int>& codes, bool track_growth) {
    b.push_back(static_cast<uint8_t>(m));
    Bytes data;
    uint32_t bits = 0;
    // Codes start one bit wider than m, because the clear code 1 << m and the end code after it
    // need the room. The first free table entry is therefore (1 << m) + 2, and previous = -1 says
    // that no string precedes the next code.
    int count = 0, size = m + 1, next = (1 << m) + 2, previous = -1;
    for (int code : codes) {
      // Codes are packed from the lowest bit up. Fewer than 8 bits are ever left over and a code
      // has at most 12, so the 32-bit accumulator cannot overflow.
      bits |= static_cast<uint32_t>(code) << count;
      count += size;
      while (count >= 8) {
        data.push_back(static_cast<uint8_t>(bits));
        bits >>= 8;
        count -= 8;
      }
      // A clear code is itself written at the old size; the reset applies from the code after it.
      if (code == (1 << m)) {
        size = m + 1;
        next = (1 << m) + 2;
        previous = -1;
      } else if (track_growth) {
        // This mirrors the table a decoder builds: the first code after a clear adds no entry,
        // each later one adds one. The size grows once the largest code of the current size is
        // taken. With m = 2 that is entry 7, after which codes have 4 bits. Growth stops at 12
        // bits and 4096 entries.
        if (previous >= 0 && next < 4096) {
          if (next == (1 << size) - 1 && size < 12) ++size;
          ++next;
        }
        previous = code;
      }
    }
    // The last partial byte is flushed with zero bits above the data.
    if (count > 0) data.push_back(static_cast<uint8_t>(bits));
    // Image data is cut into sub-blocks whose length must fit in one byte; the zero length written
    // after the loop ends the chain.
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), data.begin() + at, data.begin() + at + n);
    }
    b.push_back(0);
  }
  // The packed byte carries only the interlace flag, never a local colour table, so images use the
  // global table if there is one.
  void Descriptor(int left, int top, int w, int h, bool interlace = false) {
    b.push_back(0x2C);
    Le16(&b, left);
    Le16(&b, top);
    Le16(&b, w);
    Le16(&b, h);
    b.push_back(interlace ? 0x40 : 0);
  }
  // An image block of pixel indexes below 2^m.
  void Image(int left, int top, int w, int h, const std::vector<int>& pixels, int m = 2,
             bool interlace = false) {
    Descriptor(left, top, w, h, interlace);
    // A clear before every run pixels keeps the decoder's code size at m + 1, which is what Codes
    // assumes without growth tracking. For m = 2 the run is 1, so a clear precedes each pixel. For
    // m = 8 it is 253: those codes add entries 258 to 509, short of 511, where the size would
    // grow.
    int clear = 1 << m, run = std::max(1, (1 << m) - 3);
    std::vector<int> codes;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (i % run == 0) codes.push_back(clear);
      codes.push_back(pixels[i]);
    }
    // The end code is always one above the clear code.
    codes.push_back(clear + 1);
    Codes(m, codes, false);
  }
  void Trailer() { b.push_back(0x3B); }
};

// The expected word for palette entry i, with a zero top byte for an opaque pixel. Valid for i up
// to 6; above that the red term spills into the top byte and no longer matches the table.
uint32_t GifColour(int i) {
  return static_cast<uint32_t>(i * 40) << 16 | (i * 20) << 8 | (255 - i);
}

TEST_F(DecoderTest, GifLoopCountsFollowTheExtensionAndTheLimit) {
  // The extension counts repeats after the first showing, so 3 gives 4 loops, while 0 stays 0 for
  // endless. The first extension wins over a second. A file with one frame reports
  // IMG_LOOPS_SINGLE whatever its extension says. A limit of 5 caps both endless looping and the
  // 10 loops that a count of 9 stands for.
  struct Case {
    int frames;
    int loop;       // -1: no extension
    int second;     // a second extension, -1 none
    int32_t limit;  // the table's largest loop count
    int32_t expected;
  } cases[] = {
      {2, 0, -1, -1, 0},
      {2, 3, -1, -1, 4},
      {2, 3, 7, -1, 4},
      {2, -1, -1, -1, 1},
      {1, -1, -1, -1, IMG_LOOPS_SINGLE},
      {1, 5, -1, -1, IMG_LOOPS_SINGLE},
      {2, 0, -1, 5, 5},
      {2, 9, -1, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.frames << " frames, loop " << c.loop << ", limit " << c.limit);
    // The limit is read from the table, so it has to be in place before the decode; -1 leaves the
    // counts uncapped.
    table_.max_loops = c.limit;
    GifWriter g;
    g.Header(2, 1, 2);
    if (c.loop >= 0) g.Loop(c.loop);
    // Frame k starts with colour index k, so the check on the last frame below also proves that
    // the frames came in order. A second extension goes between the first two images.
    for (int k = 0; k < c.frames; ++k) {
      if (k == 1 && c.second >= 0) g.Loop(c.second);
      g.Image(0, 0, 2, 1, {k, 1});
    }
    g.Trailer();
    Decoded d = DecodeEveryWay(&gif_.funcs, g.b);
    EXPECT_EQ(d.result, IMG_DECODE_FINISHED);
    EXPECT_EQ(d.loop_count, c.expected);
    ASSERT_EQ(static_cast<int>(d.frames.size()), c.frames);
    EXPECT_EQ(d.frames.back().words[0], GifColour(c.frames - 1));
  }
}

TEST_F(DecoderTest, GifDelaysAndTransparencyApplyToOneBlock) {
  GifWriter g;
  g.Header(2, 1, 2);
  g.Control(1, -1, 0);
  g.Image(0, 0, 2, 1, {1, 2});
  g.Control(1, 3, 7);
  g.Image(0, 0, 2, 1, {3, 0});  // index 3 is transparent: frame 0's pixel shows
  g.Image(0, 0, 2, 1, {3, 3});  // no graphic control: 3 is a colour again
  g.Trailer();
  Decoded d = DecodeEveryWay(&gif_.funcs, g.b);
  ASSERT_EQ(d.frames.size(), 3u);
  // A delay of 0 is replaced by 100 ms, which also applies to the third image, as it has no
  // graphic control of its own. The stated delay of 7 stays 70 ms.
  EXPECT_EQ(d.frames[0].duration, 100);
  EXPECT_EQ(d.frames[1].duration, 70);
  EXPECT_EQ(d.frames[2].duration, 100);
  EXPECT_EQ(d.frames[0].format, PIX_FMT_TRGB32);
  // The keyed format marks a frame with transparent pixels, here one that is composed over the
  // frame before it.
  EXPECT_EQ(d.frames[1].format, PIX_FMT_TRGB32_KEYED);
  EXPECT_EQ(d.frames[1].words, (std::vector<uint32_t>{GifColour(1), GifColour(0)}));
  EXPECT_EQ(d.frames[2].words, (std::vector<uint32_t>{GifColour(3), GifColour(3)}));
}

TEST_F(DecoderTest, GifFirstFrameTransparencyAndUncoveredAreaAreTransparent) {
  GifWriter g;
  g.Header(3, 2, 2);
  g.Control(0, 2, 0);
  // The image covers columns 1 and 2 of the top row on a 3 x 2 screen. Column 0 and the whole
  // second row are uncovered, and column 1 holds the transparent index 2, so only the last pixel
  // of the top row has a colour.
  g.Image(1, 0, 2, 1, {2, 1});
  g.Trailer();
  Decoded d = DecodeEveryWay(&gif_.funcs, g.b);
  ASSERT_EQ(d.frames.size(), 1u);
  const std::vector<uint32_t> expected = {0xFF000000u, 0xFF000000u, GifColour(1),
                                          0xFF000000u, 0xFF000000u, 0xFF000000u};
  EXPECT_EQ(d.frames[0].words, expected);
  EXPECT_TRUE(d.frames[0].flags & PIX_FLAG_TRANSPARENT_COLOUR);
}

TEST_F(DecoderTest, GifCodeNotYetInTheTableRepeatsThePreviousString) {
  GifWriter g;
  g.Header(3, 1, 2);
  g.Descriptor(0, 0, 3, 1);
  // When code 6 arrives the table ends at 5, so the decoder has to make the entry from the
  // previous string plus that string's own first pixel: "1" becomes "1 1". With the first 1 that
  // fills the three pixels.
  g.Codes(2, {4, 1, 6, 5}, true);  // clear, 1, "1 1" (the next free code), end
  g.Trailer();
  Decoded d = DecodeEveryWay(&gif_.funcs, g.b);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>(3, GifColour(1)));
}

TEST_F(DecoderTest, GifFullTableKeepsDecodingWithoutClear) {
  // 6400 root codes after one clear: the table fills at 4096 codes and
  // the remaining codes are read at 12 bits without growing it further.
  GifWriter g;
  g.Header(80, 80, 8);
  g.Descriptor(0, 0, 80, 80);
  std::vector<int> codes = {256};
  // The modulus keeps indexes at 0 to 6, where GifColour is exact. Entries start at 258 and the
  // first pixel adds none, so the table is full after 3839 pixels and the other 2561 are read
  // against a full table.
  for (int i = 0; i < 6400; ++i) codes.push_back(i % 7);
  codes.push_back(257);
  g.Codes(8, codes, true);
  g.Trailer();
  Decoded d = Decode(&gif_.funcs, g.b);
  EXPECT_EQ(d.result, IMG_DECODE_FINISHED);
  ASSERT_EQ(d.frames.size(), 1u);
  // A step of 97 leaves remainder 6 when divided by 7, so the samples run through all seven
  // colours and reach well past the point where the table fills.
  for (int i = 0; i < 6400; i += 97) EXPECT_EQ(d.frames[0].words[i], GifColour(i % 7)) << i;
}

TEST_F(DecoderTest, GifWithoutColourTableShowsBlack) {
  GifWriter g;
  g.Header(2, 2, 0);
  g.Image(0, 0, 2, 2, {0, 1, 2, 3});
  g.Trailer();
  Decoded d = Decode(&gif_.funcs, g.b);
  ASSERT_EQ(d.frames.size(), 1u);
  // All four indexes, though different, come out as opaque black, since there is no table to look
  // them up in.
  EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>(4, 0u));
}

TEST_F(DecoderTest, GifBadStreamsFailClearly) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  GifWriter ok;
  ok.Header(2, 1, 2);
  ok.Image(0, 0, 2, 1, {1, 2});
  Bytes big_code_size = ok.b;
  big_code_size[big_code_size.size() - 10 + 0] = 0;  // harmless change, still valid below
  GifWriter beyond;
  beyond.Header(2, 1, 2);
  beyond.Descriptor(0, 0, 2, 1);
  beyond.Codes(2, {4, 7, 5}, true);  // code 7 is beyond the next free code (6)
  GifWriter wide;
  wide.Header(2, 1, 2);
  wide.Descriptor(0, 0, 2, 1);
  wide.b.push_back(12);  // minimum code size 12
  // One sub-block of a single zero byte, its terminator and the trailer: the stream is well formed
  // apart from the code size.
  wide.b.insert(wide.b.end(), {1, 0, 0, 0x3B});
  // The two header cases are complete 13-byte headers with a trailer, so length is not what
  // refuses them. In the last case all pixels are present and the data simply stops after the
  // image, which is still an error.
  Case cases[] = {
      {"code beyond the table", beyond.b},
      {"code size 12", wide.b},
      {"bad signature", Bytes{'G', 'I', 'F', '8', '8', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"zero screen", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0, 0, 0x3B}},
      {"no trailer", ok.b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeEveryWay(&gif_.funcs, c.bytes);
    EXPECT_EQ(d.result, IMG_DECODE_ERROR);
  }
}

// Extensions the decoder does not know are skipped, and a byte that starts
// no block ends the stream as its trailer would: the frames made show, and
// an animation still loops.
TEST_F(DecoderTest, GifUnknownBlocksEndOrAreSkipped) {
  GifWriter g;
  g.Header(2, 1, 2);
  g.b.insert(g.b.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0});  // comment
  g.b.insert(g.b.end(), {0x21, 0x01, 2, 0, 0, 0});          // plain text
  g.Image(0, 0, 2, 1, {1, 2});
  // The tails are an unknown byte, a run of zeros and the real trailer. All three must end the
  // stream with the same result and the same picture.
  for (Bytes tail : {Bytes{'?'}, Bytes{0, 0, 0}, Bytes{0x3B}}) {
    SCOPED_TRACE(int(tail[0]));
    Bytes bytes = g.b;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Decoded d = DecodeEveryWay(&gif_.funcs, bytes);
    EXPECT_EQ(d.result, IMG_DECODE_FINISHED);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].words, (std::vector<uint32_t>{GifColour(1), GifColour(2)}));
  }
}

TEST_F(DecoderTest, GifSniff) {
  GifWriter g;
  g.Header(200, 100, 0);
  int32_t w = 0, h = 0;
  // The signature, screen size and three further bytes make 13. With 12 bytes and an unknown total
  // (-1) more may come; with a total of 12 the header can never be complete, so the answer is a
  // refusal.
  EXPECT_EQ(Img_GifSniff(g.b.data(), 12, -1, -1, -1, &w, &h), IMG_SNIFF_NEED_DATA);
  EXPECT_EQ(Img_GifSniff(g.b.data(), 12, 12, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  // A height limit of 0 does not bound the picture: 200 x 100 held to a width of 50 keeps its
  // aspect and becomes 50 x 25.
  EXPECT_EQ(Img_GifSniff(g.b.data(), 13, -1, 50, 0, &w, &h), IMG_SNIFF_RECOGNISED);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 25);
}

// ---------------------------------------------------------------------------
// BMP and WBMP

// A bottom-up BMP: rows given top row first, already packed without padding.
Bytes MakeBmp(int w, int h, int bits, const std::vector<uint32_t>& palette,
              const std::vector<Bytes>& rows, uint32_t compression = 0, uint32_t header_size = 40,
              uint32_t colours_used = 0) {
  Bytes b = {'B', 'M'};
  uint32_t palette_bytes = static_cast<uint32_t>(palette.size()) * 4;
  // Pixel data starts after the 14-byte file header, the info header and the palette. The offset
  // follows header_size even when a test asks for an odd one.
  uint32_t offset = 14 + header_size + palette_bytes;
  Le32(&b, 0);
  Le32(&b, 0);
  Le32(&b, offset);
  Le32(&b, header_size);
  Le32(&b, static_cast<uint32_t>(w));
  // The cast lets a test pass a negative height, which is how the format marks a file stored top
  // row first; the rows are still written in reverse.
  Le32(&b, static_cast<uint32_t>(h));
  Le16(&b, 1);
  Le16(&b, bits);
  Le32(&b, compression);
  Le32(&b, 0);
  Le32(&b, 0);
  Le32(&b, 0);
  Le32(&b, colours_used);
  Le32(&b, 0);
  // The fields above always make 40 bytes of info header. This pads them with zeros to a longer
  // header, such as 108, or cuts them off for a shorter one, such as 20.
  b.resize(14 + header_size, 0);
  // A palette value 0xRRGGBB written low byte first gives the file's order of blue, green, red and
  // a zero byte.
  for (uint32_t p : palette) Le32(&b, p);
  // The reverse walk stores the bottom row first. Each row is then padded with zeros to a multiple
  // of four bytes, so 2 bytes become 4 and 6 become 8.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    Bytes r = *row;
    while (r.size() % 4) r.push_back(0);
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

TEST_F(DecoderTest, BmpRowsArePaddedAndPointSampled) {
  // 10 pixels of 1 bit: 2 data bytes and 2 padding bytes per row.
  std::vector<Bytes> rows = {{0xFF, 0xC0}, {0x00, 0x00}, {0xAA, 0x80}, {0x55, 0x40}};
  Bytes file = MakeBmp(10, 4, 1, {0x000000, 0xFFFFFF}, rows);
  Decoded d = DecodeEveryWay(&bmp_, file);
  EXPECT_EQ(d.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
  EXPECT_EQ(d.loop_count, IMG_LOOPS_SINGLE);
  ASSERT_EQ(d.frames.size(), 1u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) {
      // The leftmost pixel is the top bit of its byte: x = 9 is bit 6 of the second byte.
      bool set = (rows[y][x / 8] >> (7 - x % 8)) & 1;
      EXPECT_EQ(d.frames[0].words[y * 10 + x], set ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // Reduced to 5 x 2: source rows 0 and 2 from the bottom, columns 0, 2, 4...
  Decoded small = DecodeEveryWay(&bmp_, file, 5, 2);
  ASSERT_EQ(small.frames.size(), 1u);
  ASSERT_EQ(small.frames[0].width, 5);
  for (int o = 0; o < 2; ++o) {
    // Output row o counts from the bottom: o = 0 takes rows[3] and lands in output row 1, o = 1
    // takes rows[1] and lands in output row 0. Counting from the top would pick rows[0] and
    // rows[2] instead.
    const Bytes& source = rows[3 - 2 * o];  // bottom-up source row 2o
    for (int c = 0; c < 5; ++c) {
      bool set = (source[(2 * c) / 8] >> (7 - (2 * c) % 8)) & 1;
      EXPECT_EQ(small.frames[0].words[(1 - o) * 5 + c], set ? 0xFFFFFFu : 0u) << c << "," << o;
    }
  }
}

TEST_F(DecoderTest, BmpDepthsPalettesAndHeaderSizes) {
  std::vector<uint32_t> palette16;
  for (uint32_t i = 0; i < 16; ++i) palette16.push_back(i * 0x010203);
  // All entries but the last are equal, so index 255 gives the right colour only if a count of 0
  // colours used is taken as the full 256.
  std::vector<uint32_t> palette256(256, 0x112233);
  palette256[255] = 0xABCDEF;
  // At 4 bits the high half of a byte is the left pixel, so 0x12 is entries 1 and 2, and the low
  // half of 0x50 is unused. At 24 bits the bytes are blue, green, red, so 1, 2, 3 gives 0x030201;
  // those rows have 6 bytes and test the padding as well.
  struct Case {
    const char* what;
    Bytes file;
    std::vector<uint32_t> expected;  // top row first
  } cases[] = {
      {"5 pixels of 4 bits",
       MakeBmp(5, 1, 4, palette16, {{0x12, 0x34, 0x50}}),
       {0x010203, 0x020406, 0x030609, 0x04080C, 0x050A0F}},
      {"8 bits, colours used 0", MakeBmp(2, 1, 8, palette256, {{255, 0}}), {0xABCDEF, 0x112233}},
      {"24 bits",
       MakeBmp(2, 2, 24, {}, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}),
       {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
      {"108-byte header", MakeBmp(2, 1, 8, palette256, {{0, 255}}, 0, 108), {0x112233, 0xABCDEF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeEveryWay(&bmp_, c.file);
    EXPECT_EQ(d.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
    ASSERT_EQ(d.frames.size(), 1u);
    EXPECT_EQ(d.frames[0].words, c.expected);
  }
}

// A refused file answers an error with the frame-ready bit (7), whether or
// not its frame was made before the refusal; only a frame whose rows had
// begun is complete.
TEST_F(DecoderTest, BmpUnsupportedFilesAnswerAnErrorWithTheFrameEnded) {
  // Top-down files and a 20-byte header are refused before a frame exists, so they leave none. The
  // other cases have a usable header and leave one frame. The truncated file needs 48 bytes of
  // rows but holds a single row of 3 bytes and its padding.
  struct Case {
    const char* what;
    Bytes file;
    size_t frames;
    bool complete;
  } cases[] = {
      {"RLE8", MakeBmp(2, 1, 8, {0, 0}, {{0, 0}}, 1), 1, false},
      {"16 bits", MakeBmp(2, 1, 16, {}, {{0, 0, 0, 0}}), 1, false},
      {"top-down", MakeBmp(2, -1, 24, {}, {{0, 0, 0, 0, 0, 0}}), 0, false},
      {"300 colours", MakeBmp(2, 1, 8, {}, {{0, 0}}, 0, 40, 300), 1, false},
      {"header of 20 bytes", MakeBmp(2, 1, 8, {}, {{0, 0}}, 0, 20), 0, false},
      {"truncated rows", MakeBmp(4, 4, 24, {}, {{1, 2, 3}}), 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeEveryWay(&bmp_, c.file);
    EXPECT_EQ(d.result, IMG_DECODE_ERROR | IMG_DECODE_FRAME_READY);
    ASSERT_EQ(d.frames.size(), c.frames);
    // Cases without a frame have no flags to look at, and indexing would run off the empty vector.
    if (c.frames == 1) {
      EXPECT_EQ((d.frames[0].flags & PIX_FLAG_COMPLETE) != 0, c.complete);
    }
  }
}

// Input that is not of a decoder's format is refused by all, with no frame;
// BMP adds the frame-ready bit to every ending.
TEST_F(DecoderTest, EveryDecoderRefusesForeignInputAlike) {
  const Bytes not_an_image = {'<', 'h',  't', 'm', 'l', '>', 'n', 'o', 't', ' ', 'a', 'n',
                              ' ', 'i',  'm', 'a', 'g', 'e', ' ', 'a', 't', ' ', 'a', 'l',
                              'l', '\n', '<', '/', 'h', 't', 'm', 'l', '>', '\n'};
  struct Case {
    const char* what;
    const ImageDecoderFuncs* funcs;
  } cases[] = {
      {"gif", &gif_.funcs}, {"jpeg", &jpeg_}, {"png", &png_},
      {"mng", &mng_.funcs}, {"bmp", &bmp_},   {"wbmp", &wbmp_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = DecodeEveryWay(c.funcs, not_an_image);
    // The address of the function table tells the BMP case from the others.
    EXPECT_EQ(d.result,
              c.funcs == &bmp_ ? IMG_DECODE_ERROR | IMG_DECODE_FRAME_READY : IMG_DECODE_ERROR);
    EXPECT_TRUE(d.frames.empty());
  }
}

// Sizes are stored seven bits to a byte, with the top bit set on each byte but the last: 200 is
// 0x81 0x48. At most two bytes are written, so a size must stay below 16384. The leading zeros are
// the image type and the fixed header.
Bytes MakeWbmp(int w, int h, const Bytes& rows) {
  Bytes b = {0, 0};
  for (int v : {w, h}) {
    if (v >= 128) b.push_back(static_cast<uint8_t>(0x80 | (v >> 7)));
    b.push_back(static_cast<uint8_t>(v & 0x7F));
  }
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

TEST_F(DecoderTest, WbmpRowsAndReduction) {
  // Twelve pixels take two bytes a row, and the low four bits of the second are padding. A set bit
  // is white.
  Decoded d = DecodeEveryWay(&wbmp_, MakeWbmp(12, 2, {0xFF, 0xF0, 0x00, 0x00}));
  EXPECT_EQ(d.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
  ASSERT_EQ(d.frames.size(), 1u);
  std::vector<uint32_t> expected(24, 0);
  for (int x = 0; x < 12; ++x) expected[x] = 0xFFFFFF;
  EXPECT_EQ(d.frames[0].words, expected);

  Bytes rows;
  for (int y = 0; y < 100; ++y) {
    // Thirteen bytes hold 104 bits for 100 pixels. 0xCC is 11001100 and 0x33 its inverse, and they
    // change places every two rows, so taking a wrong row or column shows up as a swapped colour.
    for (int i = 0; i < 13; ++i) rows.push_back(y % 4 < 2 ? 0xCC : 0x33);
  }
  Bytes big = MakeWbmp(100, 100, rows);
  Decoded small = DecodeEveryWay(&wbmp_, big, 50, 50);
  EXPECT_EQ(small.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
  ASSERT_EQ(small.frames.size(), 1u);
  ASSERT_EQ(small.frames[0].width, 50);
  for (int o = 0; o < 50; ++o) {
    // Source row 2o, column 2c: bits 1100 (or 0011) repeat, so every other pixel.
    uint32_t first = (2 * o) % 4 < 2 ? 0xFFFFFFu : 0u;
    // For o = 0, source row 0 is 1100..., whose columns 0 and 2 are white and black. For o = 1,
    // source row 2 is 0011..., which gives black and white.
    EXPECT_EQ(small.frames[0].words[o * 50], first) << o;
    EXPECT_EQ(small.frames[0].words[o * 50 + 1], first ^ 0xFFFFFFu) << o;
  }
  int32_t w = 0, h = 0;
  // The header of this file has four bytes: two zeros and one byte each for width and height.
  // Three bytes therefore lack the height.
  EXPECT_EQ(Img_WbmpSniff(big.data(), 3, -1, 50, 50, &w, &h), IMG_SNIFF_NEED_DATA);
  EXPECT_EQ(Img_WbmpSniff(big.data(), 6, -1, 50, 50, &w, &h), IMG_SNIFF_RECOGNISED);
  EXPECT_EQ(w, 50);
  // The second byte has to be 0; the sniffer and the decoder both refuse this file for it.
  Bytes bad = {0, 1, 3, 3, 0};
  EXPECT_EQ(Img_WbmpSniff(bad.data(), 5, 5, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  EXPECT_EQ(Decode(&wbmp_, bad).result, IMG_DECODE_ERROR);
}

// ---------------------------------------------------------------------------
// JPEG

TEST_F(DecoderTest, JpegScaleDenominatorCoversTheLimits) {
  // For a 1000 x 800 image the results match the largest of 1, 2, 4 and 8 that leaves the width no
  // smaller than its limit. A limit of 125 allows 8, since 1000 / 8 = 125, while 126 needs 4,
  // which gives 250. Limits of 0 take the strongest reduction, and -1 takes none.
  struct Case {
    int32_t mw, mh, d;
  } cases[] = {{100, 100, 8}, {200, 200, 4}, {300, 300, 2}, {600, 600, 1},
               {-1, -1, 1},   {0, 0, 8},     {125, 0, 8},   {126, 0, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(Img_JpegScaleDenominator(c.mw, c.mh, 1000, 800), c.d) << c.mw << "x" << c.mh;
  }
}

TEST_F(DecoderTest, JpegSniffScansMarkers) {
  Bytes plain(100, 0x41);
  int32_t w = 0, h = 0;
  // With the length unknown, bytes without any marker still get a request for more; only a known
  // end of data turns that into a refusal.
  EXPECT_EQ(Img_JpegSniff(plain.data(), 100, -1, -1, -1, &w, &h), IMG_SNIFF_NEED_DATA);
  EXPECT_EQ(Img_JpegSniff(plain.data(), 100, 100, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  // The frame segment claims length 7, one short of the 8 that its length field, precision,
  // height, width and component count take up.
  Bytes short_sof = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x07, 8, 0, 10, 0, 20, 0xFF, 0xDA};
  EXPECT_EQ(Img_JpegSniff(short_sof.data(), 13, 13, -1, -1, &w, &h), IMG_SNIFF_NOT_MINE);
  // Height 0x0320 is 800 and width 0x03E8 is 1000. Ten bytes end in the middle of the width, hence
  // the request for data. With limits of 100 the reported size is the one scaled by 8, 125 x 100,
  // and not one cut to the limits.
  Bytes sof = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x08, 8, 0x03, 0x20, 0x03, 0xE8, 1, 0xFF, 0xDA};
  EXPECT_EQ(Img_JpegSniff(sof.data(), 10, -1, -1, -1, &w, &h), IMG_SNIFF_NEED_DATA);
  EXPECT_EQ(Img_JpegSniff(sof.data(), 14, 14, 100, 100, &w, &h), IMG_SNIFF_RECOGNISED);
  EXPECT_EQ(w, 125);
  EXPECT_EQ(h, 100);
}

TEST_F(DecoderTest, JpegTruncatedProgressiveShowsTheScansPresent) {
  Bytes file = ReadFile(FixtureDir() + "jpeg_progressive.jpg");
  ASSERT_FALSE(file.empty());
  // Enough of the file stays for its early scans, which cover the whole picture coarsely, while
  // the end is missing.
  file.resize(file.size() * 2 / 3);
  Decoded d = Decode(&jpeg_, file);
  EXPECT_EQ(d.result, IMG_DECODE_ERROR);
  ASSERT_EQ(d.frames.size(), 1u);
  // The decode reports an error, yet the frame is marked complete and can be shown.
  EXPECT_TRUE(d.frames[0].flags & PIX_FLAG_COMPLETE);
  int non_black = 0;
  for (uint32_t w : d.frames[0].words) non_black += w != 0;
  // More than nine tenths of the pixels must have a colour, which a picture filled only in its
  // upper part would not reach.
  EXPECT_GT(non_black, static_cast<int>(d.frames[0].words.size()) * 9 / 10);
}

TEST_F(DecoderTest, JpegHugeHeaderFailsWithoutExhaustingMemory) {
  Bytes file = ReadFile(FixtureDir() + "jpeg_progressive.jpg");
  ASSERT_FALSE(file.empty());
  size_t sof = 0;
  while (sof + 9 < file.size() && !(file[sof] == 0xFF && file[sof + 1] == 0xC2)) ++sof;
  // The marker of a progressive frame must have been found with its size fields inside the file,
  // or the patch below would write past the end.
  ASSERT_LT(sof + 9, file.size());
  // After the two marker bytes, two length bytes and the precision, offsets 5 and 6 hold the
  // height and 7 and 8 the width. Odd offsets get 0xEA and even ones 0x60, so both read 0xEA60 =
  // 60000. At four bytes a pixel that would take 14.4 GB.
  for (size_t i = 5; i < 9; ++i) file[sof + i] = i % 2 ? 0xEA : 0x60;  // 60000 x 60000
  Decoded d = Decode(&jpeg_, file);
  EXPECT_EQ(d.result, IMG_DECODE_ERROR);
  EXPECT_TRUE(d.frames.empty());
}

// ---------------------------------------------------------------------------
// PNG

Bytes WritePng(int w, int h, uint32_t format, const std::vector<uint8_t>& pixels) {
  // Zeroing the struct clears its opaque and error fields; libpng also wants the version set
  // before any call.
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = format;
  png_alloc_size_t size = 0;
  // The call without a buffer only computes the size; the second call writes. The row stride of 0
  // means tightly packed rows.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

TEST_F(DecoderTest, PngAlphaBecomesTransparency) {
  Bytes file = WritePng(2, 1, PNG_FORMAT_RGBA, {10, 20, 30, 255, 10, 20, 30, 0});
  Decoded d = DecodeEveryWay(&png_, file);
  ASSERT_EQ(d.frames.size(), 1u);
  // The top byte is transparency, the inverse of alpha: 255 becomes 00 and 0 becomes FF. The
  // colour is kept even under a fully transparent pixel.
  EXPECT_EQ(d.frames[0].words, (std::vector<uint32_t>{0x000A141Eu, 0xFF0A141Eu}));
}

TEST_F(DecoderTest, PngReducedToAWidthLimitKeepsTheAspect) {
  std::vector<uint8_t> grey(400 * 300);
  // Each pixel is its column plus its row, modulo 256, so being one row or one column off changes
  // the value.
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i % 400 + i / 400);
  Bytes file = WritePng(400, 300, PNG_FORMAT_GRAY, grey);
  int32_t w = 0, h = 0;
  // 24 bytes are the signature, the header chunk's length and type, and the width and height,
  // which is all that the size needs.
  ASSERT_EQ(Img_PngSniff(file.data(), 24, -1, 200, 0, &w, &h), IMG_SNIFF_RECOGNISED);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 150);
  Decoded d = Decode(&png_, file, Feed::kChunks, 200, 0);
  ASSERT_EQ(d.frames.size(), 1u);
  ASSERT_EQ(d.frames[0].width, 200);
  ASSERT_EQ(d.frames[0].height, 150);
  for (int o = 0; o < 150; o += 7) {
    for (int c = 0; c < 200; c += 13) {
      // Halving takes source row 2o and column 2c unchanged, with no averaging of neighbours.
      uint32_t g = grey[(2 * o) * 400 + 2 * c];
      EXPECT_EQ(d.frames[0].words[o * 200 + c], g << 16 | g << 8 | g);
    }
  }
}

TEST_F(PngSuiteTest, PaletteIndexModeKeepsIndexes) {
  for (const char* name : {"basn3p08.png", "basn2c08.png"}) {
    SCOPED_TRACE(name);
    Bytes file = ReadFile(dir_ + name);
    MemHandle image = Img_Create(&table_);
    MemHandle state = Img_PngCreate(&png_);
    // The mode belongs to the decoder state and has to be set before the first decode call.
    Img_PngSetClutMode(state);
    auto n = static_cast<int32_t>(file.size());
    int result = Img_PngDecode(state, image, file.data(), n, n, -1, -1);
    // The fifth character of these names is the PNG colour type: 3 for palette images, 2 for RGB.
    if (name[4] == '3') {
      EXPECT_EQ(result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
      PixelSurface* frame = Img_LockFrame(image, 0);
      EXPECT_EQ(frame->format_code, PIX_FMT_BYTE_KEY8);
      uint8_t* pixels = Pix_Lock(frame, nullptr, nullptr);
      // basn3p08 has 256 palette entries used along its rows.
      int distinct[256] = {};
      // In this format a byte is one pixel's index. The loop runs over the stride, so any padding
      // is counted too, which can add little to the number of distinct values.
      for (int32_t i = 0; i < frame->height * frame->stride; ++i) distinct[pixels[i]] = 1;
      int count = 0;
      for (int v : distinct) count += v;
      EXPECT_GT(count, 200);
      // The locks are released in reverse order, pixels before frame, and both before the image is
      // destroyed.
      Pix_Unlock(frame);
      Img_UnlockFrame(image, 0);
    } else {
      EXPECT_EQ(result, IMG_DECODE_ERROR);  // only palette images in this mode
    }
    Img_PngDestroy(state);
    Img_Destroy(image);
  }
}

// ---------------------------------------------------------------------------
// MNG

void Chunk(Bytes* b, const char* type, const Bytes& data) {
  Be32(b, static_cast<uint32_t>(data.size()));
  // The CRC covers type and data but not the length, so the start is noted after the length is
  // written. An index is kept, since a pointer would not survive the vector growing.
  size_t start = b->size();
  b->insert(b->end(), type, type + 4);
  b->insert(b->end(), data.begin(), data.end());
  Be32(b, static_cast<uint32_t>(crc32(0, b->data() + start, static_cast<uInt>(data.size() + 4))));
}

// A 1x1 RGB PNG of one pixel; adler_delta changes the zlib stream's Adler-32
// (the chunk's CRC still matches, so only the zlib check can catch it).
Bytes OnePixelPng(uint32_t adler_delta) {
  Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  Be32(&header, 1);
  Be32(&header, 1);
  // Depth 8, colour type 2 (RGB), then compression, filter and interlace methods, all 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(&b, "IHDR", header);
  const Bytes raw = {0, 0x10, 0x20, 0x30};  // filter byte, then red, green, blue
  // size is the buffer's capacity going into compress and the length used coming out, which the
  // resize then applies.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes z(size);
  compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(size);
  // A zlib stream ends with its big-endian Adler-32, so the last byte is the checksum's lowest. It
  // is changed before Chunk computes the CRC.
  z.back() = static_cast<uint8_t>(z.back() + adler_delta);
  Chunk(&b, "IDAT", z);
  Chunk(&b, "IEND", {});
  return b;
}

// A wrong zlib checksum is an error however the bytes arrive: whole, in
// pieces cut at every offset, byte by byte or with the length unknown.
TEST_F(DecoderTest, PngZlibChecksumErrorFailsForEveryFeeding) {
  struct Case {
    const char* what;
    uint32_t adler_delta;
    int result;
  } cases[] = {
      {"checksum right", 0, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY},
      {"checksum wrong", 1, IMG_DECODE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = OnePixelPng(c.adler_delta);
    for (Feed feed : {Feed::kWhole, Feed::kByteByByte, Feed::kUnknownSize, Feed::kChunks}) {
      Decoded d = Decode(&png_, file, feed);
      EXPECT_EQ(d.result, c.result) << "feed " << static_cast<int>(feed);
      if (c.result & IMG_DECODE_FRAME_READY) {
        ASSERT_EQ(d.frames.size(), 1u);
        EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>{0x102030u});
      }
    }
    // Two pieces, cut at every offset.
    const auto n = static_cast<int32_t>(file.size());
    for (int32_t cut = 1; cut < n; ++cut) {
      MemHandle image = Img_Create(&table_);
      MemHandle state = png_.create(&png_);
      ASSERT_TRUE(image && state);
      // The copy holds exactly cut bytes, so reading beyond what was announced would leave the
      // buffer.
      Bytes first(file.begin(), file.begin() + cut);
      int result = Img_CallDecode(state, image, first.data(), cut, n, -1, -1);
      // If the first piece already ended the decode, the state is not called again. Otherwise the
      // second call gets the file from its start, not just the rest, and at another address.
      if (!(result & IMG_DECODE_FINISHED)) {
        Bytes all = file;
        result = Img_CallDecode(state, image, all.data(), n, n, -1, -1);
      }
      EXPECT_EQ(result, c.result) << "cut at " << cut;
      Img_CallDestroy(state);
      Img_Destroy(image);
    }
  }
}

constexpr uint8_t kMngSignature[] = {0x8A, 0x4D, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct MngWriter {
  Bytes b = Bytes(std::begin(kMngSignature), std::end(kMngSignature));
  // Seven 32-bit fields: width, height, ticks per second, and four left at 0. With 0 ticks the
  // frames have no duration.
  void Header(uint32_t w, uint32_t h, uint32_t ticks) {
    Bytes d;
    for (uint32_t v : {w, h, ticks, 0u, 0u, 0u, 0u}) Be32(&d, v);
    Chunk(&b, "MHDR", d);
  }
  void Term(int action, int after, uint32_t delay, uint32_t iterations) {
    Bytes d = {static_cast<uint8_t>(action), static_cast<uint8_t>(after)};
    Be32(&d, delay);
    Be32(&d, iterations);
    Chunk(&b, "TERM", d);
  }
  // Without a delay flag the chunk is the mode alone. With one it goes on with an empty name's
  // zero byte, the delay's change flag, three flags that change nothing, and the delay.
  void Fram(int mode, int delay_flag = 0, uint32_t delay = 0) {
    Bytes d = {static_cast<uint8_t>(mode)};
    if (delay_flag) {
      d.insert(d.end(), {0, static_cast<uint8_t>(delay_flag), 0, 0, 0});
      Be32(&d, delay);
    }
    Chunk(&b, "FRAM", d);
  }
  // The first four bytes are a 16-bit object id of 1, a zero for "do show" and the concrete flag;
  // the position of the images that follow comes after them.
  void Defi(int32_t x, int32_t y) {
    Bytes d = {0, 1, 0, 1};
    Be32(&d, static_cast<uint32_t>(x));
    Be32(&d, static_cast<uint32_t>(y));
    Chunk(&b, "DEFI", d);
  }
  // An embedded PNG: a w x h RGBA image of one colour.
  void Image(int w, int h, uint32_t rgba) {
    std::vector<uint8_t> pixels;
    for (int i = 0; i < w * h; ++i) {
      for (int shift = 24; shift >= 0; shift -= 8)
        pixels.push_back(static_cast<uint8_t>(rgba >> shift));
    }
    Bytes png = WritePng(w, h, PNG_FORMAT_RGBA, pixels);
    // The 8-byte PNG signature is skipped, because an MNG stream embeds only the chunks from IHDR
    // to IEND.
    b.insert(b.end(), png.begin() + 8, png.end());
  }
  void End() { Chunk(&b, "MEND", {}); }
};

TEST_F(DecoderTest, MngTerminationGivesLoopsAndEndAction) {
  // Action 3 repeats: the largest iteration count becomes 0 for endless, 5 is capped to 3 by the
  // limit, and 0 still plays once. Its after value picks the end: 0 last frame, 1 nothing, 2 first
  // frame. Actions 1 and 2 play once and end with nothing or the first frame.
  struct Case {
    int action, after;
    uint32_t iterations;
    int32_t limit, loops, end_action;
  } cases[] = {
      {3, 1, 0x7fffffff, -1, 0, IMG_END_NOTHING}, {3, 2, 5, 3, 3, IMG_END_FIRST_FRAME},
      {3, 0, 5, -1, 5, IMG_END_LAST_FRAME},       {1, 0, 0, -1, 1, IMG_END_NOTHING},
      {2, 0, 0, -1, 1, IMG_END_FIRST_FRAME},      {3, 0, 0, -1, 1, IMG_END_LAST_FRAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << " iterations " << c.iterations);
    table_.max_loops = c.limit;
    MngWriter m;
    m.Header(4, 3, 100);
    m.Term(c.action, c.after, 50, c.iterations);
    m.Image(4, 3, 0x102030FF);
    m.End();
    Decoded d = DecodeEveryWay(&mng_.funcs, m.b);
    // The mask drops the frame-ready bit. What is left equals IMG_DECODE_FINISHED only when the
    // stream ended without an error.
    EXPECT_EQ(d.result & IMG_DECODE_ERROR, IMG_DECODE_FINISHED);
    EXPECT_EQ(d.loop_count, c.loops);
    EXPECT_EQ(d.end_action, c.end_action);
    ASSERT_EQ(d.frames.size(), 1u);
    // At 100 ticks a second the default delay of one tick is 10 ms, and the 50 ticks of TERM add
    // 500 ms when the action repeats.
    EXPECT_EQ(d.frames[0].duration, 10 + (c.action == 3 ? 500 : 0));  // TERM delay added
    EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>(12, 0x102030u));
  }
}

// A FRAM whose change flags are set but whose fields the chunk's end cuts
// off changes nothing: the layer is drawn whole, as without that FRAM.
TEST_F(DecoderTest, MngFramFieldsCutOffKeepTheirDefaults) {
  MngWriter m;
  m.Header(4, 3, 100);
  // Mode 1, an empty name, the delay, timeout, clipping and sync flags all
  // set to 2, and no field after them.
  Chunk(&m.b, "FRAM", {1, 0, 2, 2, 2, 2});
  m.Image(4, 3, 0x102030FF);
  m.End();
  Decoded d = DecodeEveryWay(&mng_.funcs, m.b);
  EXPECT_EQ(d.result & IMG_DECODE_ERROR, IMG_DECODE_FINISHED);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>(12, 0x102030u));
  EXPECT_EQ(d.frames[0].duration, 10);  // the default delay of one tick
}

// A JPEG decoder that asks to be called again a number of times before
// each real step, as a decoder of many scans would.
int g_jpeg_stalls = 0;
int SlowJpegDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height) {
  if (g_jpeg_stalls > 0) {
    --g_jpeg_stalls;
    // Progress without finishing asks the caller to come back; no data is looked at in such a
    // call.
    return IMG_DECODE_PROGRESS;
  }
  return Img_JpegDecode(state, image, data, available, total, max_width, max_height);
}

// A JNG layer whose JPEG takes many steps is decoded to its end over as
// many calls as it needs and composed, never dropped half way.
TEST_F(DecoderTest, MngJngLayerIsDecodedToItsEnd) {
  Bytes jpeg = ReadFile(FixtureDir() + "jpeg_progressive.jpg");
  ASSERT_FALSE(jpeg.empty());
  // Only the decode step of the copy is replaced, so jpeg_ itself stays usable for the comparison
  // decode.
  ImageDecoderFuncs slow_jpeg = jpeg_;
  slow_jpeg.decode = SlowJpegDecode;
  MngDecoderFuncs slow_mng;
  Img_MngInitFuncs(&slow_mng, &png_, &slow_jpeg);
  MngWriter m;
  m.Header(160, 120, 0);
  Bytes jhdr;
  Be32(&jhdr, 160);
  Be32(&jhdr, 120);
  jhdr.insert(jhdr.end(), {10, 8, 8, 8, 0, 0, 0, 0});  // colour, progressive, no alpha
  Chunk(&m.b, "JHDR", jhdr);
  // The complete JPEG file goes into a single JDAT chunk.
  Chunk(&m.b, "JDAT", jpeg);
  Chunk(&m.b, "IEND", {});
  m.End();
  // Without stalls the layer takes its ordinary steps; with 20 the caller has to come back twenty
  // more times before the JPEG decoder first runs.
  for (int stalls : {0, 20}) {
    SCOPED_TRACE(stalls);
    g_jpeg_stalls = stalls;
    Decoded d = Decode(&slow_mng.funcs, m.b);
    EXPECT_EQ(d.result & IMG_DECODE_ERROR, IMG_DECODE_FINISHED);
    Decoded plain = Decode(&jpeg_, jpeg);
    ASSERT_EQ(d.frames.size(), 1u);
    ASSERT_EQ(plain.frames.size(), 1u);
    ASSERT_EQ(d.frames[0].words.size(), plain.frames[0].words.size());
    size_t same = 0;
    // The top byte is left out of the comparison, so the colours alone must agree, and they must
    // do so in every pixel.
    for (size_t i = 0; i < plain.frames[0].words.size(); ++i)
      same += (d.frames[0].words[i] & 0xFFFFFF) == (plain.frames[0].words[i] & 0xFFFFFF);
    EXPECT_EQ(same, plain.frames[0].words.size());
  }
  Img_MngTermFuncs(&slow_mng);
}

TEST_F(DecoderTest, MngFramingModesComposeLayers) {
  // In mode 1 each layer becomes a frame of its own. In mode 2 the layers up to the next FRAM are
  // composed into one frame, which is why the closing FRAM is written.
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    MngWriter m;
    m.Header(4, 2, 0);
    m.Fram(mode);
    m.Image(4, 2, 0x0000FFFF);  // blue everywhere
    m.Defi(2, 1);
    m.Image(1, 1, 0xFF0000FF);  // one red pixel at (2, 1)
    m.Fram(mode);
    m.End();
    Decoded d = DecodeEveryWay(&mng_.funcs, m.b);
    std::vector<uint32_t> both(8, 0x0000FF);
    // Index 6 is column 2 of row 1 in a picture 4 pixels wide. In mode 1 the second frame keeps
    // the blue of the first around the red pixel.
    both[6] = 0xFF0000;
    if (mode == 2) {
      ASSERT_EQ(d.frames.size(), 1u);
      EXPECT_EQ(d.frames[0].words, both);
    } else {
      ASSERT_EQ(d.frames.size(), 2u);
      EXPECT_EQ(d.frames[0].words, std::vector<uint32_t>(8, 0x0000FF));
      EXPECT_EQ(d.frames[1].words, both);
    }
    for (const Frame& f : d.frames) EXPECT_EQ(f.duration, 0);  // no tick rate
  }
}

TEST_F(DecoderTest, MngFrameDelayChangesOneOrEverySubframe) {
  // At 10 ticks a second, 5 ticks are 500 ms and the default single tick is 100 ms. Flag 1 changes
  // the delay for its own subframe, so the second falls back to 100; flag 2 changes the default,
  // so the second keeps 500.
  for (int flag : {1, 2}) {
    MngWriter m;
    m.Header(1, 1, 10);
    m.Fram(1, flag, 5);
    m.Image(1, 1, 0x000000FF);
    m.Fram(1);
    m.Image(1, 1, 0x000000FF);
    m.End();
    Decoded d = DecodeEveryWay(&mng_.funcs, m.b);
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(d.frames[0].duration, 500);
    EXPECT_EQ(d.frames[1].duration, flag == 2 ? 500 : 100) << flag;
  }
}

TEST_F(DecoderTest, MngBadCrcFailsAndMissingEndEnds) {
  MngWriter m;
  m.Header(1, 1, 10);
  m.Image(1, 1, 0x000000FF);
  Decoded open_ended = DecodeEveryWay(&mng_.funcs, m.b);
  EXPECT_EQ(open_ended.result & IMG_DECODE_ERROR, IMG_DECODE_FINISHED);  // not waiting for ever
  EXPECT_EQ(open_ended.frames.size(), 1u);
  m.End();
  Bytes bad = m.b;
  // Flipping one bit of the stored CRC leaves the chunk's type and length readable, so only the
  // CRC check can fail.
  bad[bad.size() - 1] ^= 1;  // the MEND chunk's CRC
  EXPECT_EQ(Decode(&mng_.funcs, bad).result, IMG_DECODE_ERROR);
  // A palette of 300 entries is ignored; the stream goes on.
  MngWriter p;
  p.Header(1, 1, 10);
  // Palette entries have three bytes each, so 900 bytes make 300, above the limit of 256.
  Chunk(&p.b, "PLTE", Bytes(900, 7));
  p.Image(1, 1, 0x000000FF);
  p.End();
  EXPECT_EQ(Decode(&mng_.funcs, p.b).frames.size(), 1u);
}

}  // namespace
