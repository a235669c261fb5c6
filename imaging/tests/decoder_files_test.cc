// The decoders against real files: PngSuite, and GIF, JPEG, BMP, WBMP and
// MNG files made by Debian's tools (data/make_fixtures.sh), each fed whole,
// byte by byte, with its length unknown and in chunks, and compared with a
// reference decode: libpng and libjpeg called directly, ImageMagick's and
// netpbm's pixels for the others.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// After <cstdio>: libjpeg's header needs size_t and FILE.
#include <jpeglib.h>
#include <png.h>

#include "imaging/tests/decoder_test_util.h"
#include "imaging/tests/pixel_test_util.h"

namespace {

// libpng's own whole-file decode, as RGBA with 8-bit samples.
bool ReadPngReference(const Bytes& file, Reference* ref) {
  // Null handlers leave libpng's own error handling in place, which reports a failure by jumping
  // back to the setjmp below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A fatal libpng error in any later call lands here a second time with a non-zero value, so a
  // broken file ends in false instead of a stopped process.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  struct Reader {
    const Bytes* file;
    size_t at;
  } reader = {&file, 0};
  // libpng asks for the file piece by piece. The callback keeps its place in `at`, and png_error
  // does not return, so memcpy is not reached when a request runs past the end of the file.
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (r->at + n > r->file->size()) png_error(p, "short");
    std::memcpy(out, r->file->data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  // Together these transforms bring each PNG colour type to four 8-bit samples: palette, low-depth
  // grey and tRNS are expanded, 16-bit samples are cut to 8, grey becomes RGB, and images without
  // alpha get 255. The buffer size of width * height * 4 below depends on that.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Lets png_read_image run all passes of an interlaced file over the same rows, so the buffer
  // ends up holding the full picture.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  ref->width = static_cast<int32_t>(png_get_image_width(png, info));
  ref->height = static_cast<int32_t>(png_get_image_height(png, info));
  std::vector<uint8_t> rgba(static_cast<size_t>(ref->width) * ref->height * 4);
  std::vector<png_bytep> rows(ref->height);
  for (int32_t y = 0; y < ref->height; ++y)
    rows[y] = rgba.data() + static_cast<size_t>(y) * ref->width * 4;
  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  ref->words.clear();
  for (size_t i = 0; i < rgba.size(); i += 4) {
    // The decoders keep transparency, not alpha, in the top byte, so alpha is inverted: RGBA 10,
    // 20, 30, 255 becomes 0x000A141E, and alpha 0 gives 0xFF on top with the colour kept below it.
    ref->words.push_back(static_cast<uint32_t>(255 - rgba[i + 3]) << 24 | rgba[i] << 16 |
                         rgba[i + 1] << 8 | rgba[i + 2]);
  }
  return true;
}

// libjpeg's own whole-file decode at a scale of 1 / denominator.
Reference ReadJpegReference(const Bytes& file, unsigned denominator) {
  Reference ref;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  // libjpeg's standard error manager ends the process on a fatal error, so this reader is meant
  // for intact files; damaged ones go only to the decoders under test.
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header, which sets the defaults, and before jpeg_start_decompress.
  // Asking for RGB makes grey files deliver three bytes a pixel too, as the row buffer assumes.
  cinfo.out_color_space = JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = denominator;
  jpeg_start_decompress(&cinfo);
  // The output size takes the scale into account and is final only once decompression has started.
  ref.width = static_cast<int32_t>(cinfo.output_width);
  ref.height = static_cast<int32_t>(cinfo.output_height);
  std::vector<uint8_t> row(cinfo.output_width * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    for (size_t x = 0; x < row.size(); x += 3) {
      // The top byte stays 0, which is opaque in the decoders' words, so a JPEG frame can be
      // compared word for word.
      ref.words.push_back(static_cast<uint32_t>(row[x]) << 16 | row[x + 1] << 8 | row[x + 2]);
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return ref;
}

// Answers bare file names without the folder, or an empty list when the suite is missing. readdir
// gives no fixed order, so the names are sorted to keep runs comparable.
std::vector<std::string> PngSuiteFiles() {
  std::vector<std::string> names;
  std::string dir = PngSuiteDir();
  if (dir.empty()) return names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PngSuiteTest, MatchesLibpngFedEveryWay) {
  std::vector<std::string> names = PngSuiteFiles();
  // A nearly empty folder would otherwise let the loop pass with little or nothing compared.
  ASSERT_GE(names.size(), 40u) << "too few files in " << dir_;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Bytes file = ReadFile(dir_ + name);
    Reference ref;
    // The reference decode must succeed for each name listed, so the folder may hold no .png file
    // that libpng rejects.
    ASSERT_TRUE(ReadPngReference(file, &ref));
    // DecodeEveryWay answers the result of the whole feed after checking the three split feeds
    // against it. That check ignores the frame-ready bit, which is why the exact result can be
    // tested only here.
    Decoded got = DecodeEveryWay(&png_, file);
    EXPECT_EQ(got.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].format, PIX_FMT_TRGB32_KEYED);
    // Exact equality also covers the colour stored under fully transparent pixels, which
    // CountMismatches would let pass.
    EXPECT_EQ(got.frames[0].words, ref.words);
    EXPECT_EQ(got.loop_count, IMG_LOOPS_SINGLE);
    // The same file under the MNG content type.
    Decoded as_mng = Decode(&mng_.funcs, file);
    ASSERT_EQ(as_mng.frames.size(), 1u);
    EXPECT_EQ(as_mng.frames[0].words, ref.words);
  }
}

TEST_F(PngSuiteTest, ReducedKeepsTheFirstSourceRowOfEachOutputRow) {
  for (const char* name : {"basn2c08.png", "ibasn2c08.png", "basn6a08.png"}) {
    SCOPED_TRACE(name);
    Bytes file = ReadFile(dir_ + name);
    Reference ref;
    ASSERT_TRUE(ReadPngReference(file, &ref));
    Decoded got = DecodeEveryWay(&png_, file, 12, 0);  // 32 x 32 -> 12 x 12
    ASSERT_EQ(got.frames.size(), 1u);
    const Frame& f = got.frames[0];
    ASSERT_EQ(f.width, 12);
    ASSERT_EQ(f.height, 12);
    for (int32_t o = 0; o < 12; ++o) {
      for (int32_t c = 0; c < 12; ++c) {
        // Rows round up and columns round down. For o = 1, y = 43 / 12 = 3, the first row for
        // which y * 12 / 32 reaches 1; for c = 1, x = 32 / 12 = 2.
        int32_t y = (o * 32 + 11) / 12, x = c * 32 / 12;  // first source row, sampled column
        EXPECT_EQ(f.words[o * 12 + c], ref.words[y * 32 + x]) << o << "," << c;
      }
    }
  }
}

// The limits go to the decoder, with -1 for none; the denominator is the libjpeg scale whose
// output the decoder must then match.
struct JpegCase {
  const char* name;
  int32_t max_width, max_height;
  unsigned denominator;
};

TEST_F(DecoderTest, JpegMatchesLibjpegFedEveryWay) {
  // The limits decide the scale: the progressive file is reduced by 4 for 40 x 30 but stays at
  // full size for 100 x 100.
  const JpegCase cases[] = {
      {"jpeg_baseline.jpg", -1, -1, 1}, {"jpeg_progressive.jpg", -1, -1, 1},
      {"jpeg_grey.jpg", -1, -1, 1},     {"jpeg_restart.jpg", -1, -1, 1},
      {"jpeg_baseline.jpg", 80, 60, 2}, {"jpeg_progressive.jpg", 40, 30, 4},
      {"jpeg_baseline.jpg", 20, 15, 8}, {"jpeg_progressive.jpg", 100, 100, 1},
  };
  for (const JpegCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.denominator));
    Bytes file = ReadFile(FixtureDir() + c.name);
    ASSERT_FALSE(file.empty());
    Reference ref = ReadJpegReference(file, c.denominator);
    Decoded got = DecodeEveryWay(&jpeg_, file, c.max_width, c.max_height);
    EXPECT_EQ(got.result, IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY);
    ASSERT_EQ(got.frames.size(), 1u);
    EXPECT_EQ(got.frames[0].format, PIX_FMT_TRGB32);
    EXPECT_EQ(got.frames[0].width, ref.width);
    EXPECT_EQ(got.frames[0].words, ref.words);
    EXPECT_TRUE(got.frames[0].flags & PIX_FLAG_COMPLETE);
    int32_t w = 0, h = 0;
    // Sniffing with the same limits must announce the size that decoding then delivers.
    EXPECT_EQ(Img_JpegSniff(file.data(), static_cast<int32_t>(file.size()), -1, c.max_width,
                            c.max_height, &w, &h),
              IMG_SNIFF_RECOGNISED);
    EXPECT_EQ(w, ref.width);
    EXPECT_EQ(h, ref.height);
  }
}

struct FileCase {
  const char* name;
  const char* reference;  // printf pattern of the frames' PAM files
  int frames;
  int32_t loop_count;
};

TEST_F(DecoderTest, GifBmpWbmpMngMatchTheToolsFedEveryWay) {
  const FileCase cases[] = {
      {"gif_still.gif", "gif_still.pam", 1, IMG_LOOPS_SINGLE},
      {"gif_interlaced.gif", "gif_interlaced.pam", 1, IMG_LOOPS_SINGLE},
      {"gif_anim.gif", "gif_anim_%d.pam", 5, 3},  // the file repeats 2 times: 3 plays
      {"bmp_24.bmp", "bmp_24.pam", 1, IMG_LOOPS_SINGLE},
      {"bmp_8.bmp", "bmp_8.pam", 1, IMG_LOOPS_SINGLE},
      {"bmp_4.bmp", "bmp_4.pam", 1, IMG_LOOPS_SINGLE},
      {"bmp_1.bmp", "bmp_1.pam", 1, IMG_LOOPS_SINGLE},
      {"bmp_core.bmp", "bmp_core.pam", 1, IMG_LOOPS_SINGLE},
      {"bmp_v5.bmp", "bmp_v5.pam", 1, IMG_LOOPS_SINGLE},
      {"wbmp_mono.wbmp", "wbmp_mono.pam", 1, IMG_LOOPS_SINGLE},
      {"mng_anim.mng", "mng_anim_%d.pam", 3, 2},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = ReadFile(FixtureDir() + c.name);
    ASSERT_FALSE(file.empty());
    // The extension picks the decoder table, and anything other than gif, bmp or wbmp goes to the
    // MNG decoder.
    std::string ext = std::string(c.name).substr(std::string(c.name).rfind('.') + 1);
    const ImageDecoderFuncs* funcs = ext == "gif"    ? &gif_.funcs
                                     : ext == "bmp"  ? &bmp_
                                     : ext == "wbmp" ? &wbmp_
                                                     : &mng_.funcs;
    Decoded got = DecodeEveryWay(funcs, file);
    EXPECT_TRUE(got.result & IMG_DECODE_FINISHED);
    EXPECT_NE(got.result, IMG_DECODE_ERROR);
    EXPECT_EQ(got.loop_count, c.loop_count);
    ASSERT_EQ(static_cast<int>(got.frames.size()), c.frames);
    for (int k = 0; k < c.frames; ++k) {
      char path[64];
      // Patterns without %d name a single frame's file; snprintf then simply ignores k.
      std::snprintf(path, sizeof path, c.reference, k);
      Reference ref = ReadPam(FixtureDir() + path);
      // ReadPam answers an empty reference for a missing or malformed file, which is caught here
      // before the comparison.
      ASSERT_GT(ref.width, 0) << path;
      // A frame of the wrong size gives -1, so testing for 0 covers size as well as pixels.
      EXPECT_EQ(CountMismatches(got.frames[k], ref), 0) << path;
      EXPECT_TRUE(got.frames[k].flags & PIX_FLAG_COMPLETE);
    }
  }
}

TEST_F(DecoderTest, GifAnimationKeepsDelaysAndRestoresFrames) {
  Bytes file = ReadFile(FixtureDir() + "gif_anim.gif");
  Decoded got = Decode(&gif_.funcs, file);
  ASSERT_EQ(got.frames.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(got.frames[k].duration, 70) << k;
  EXPECT_EQ(got.frames[4].duration, 100);  // a delay of 0
  EXPECT_EQ(got.result, IMG_DECODE_FINISHED);
}

}  // namespace

namespace {

TEST_F(DecoderTest, TruncatedAndCorruptedFilesFailClearly) {
  TestRandom random(10);
  // The letter beside each name selects the table through Funcs, independently of the file's
  // extension.
  ExpectBadInputFailsClearly(FixtureDir(),
                             {{"gif_anim.gif", 'g'},
                              {"gif_interlaced.gif", 'g'},
                              {"jpeg_baseline.jpg", 'j'},
                              {"jpeg_progressive.jpg", 'j'},
                              {"jpeg_restart.jpg", 'j'},
                              {"mng_anim.mng", 'm'},
                              {"bmp_8.bmp", 'b'},
                              {"bmp_24.bmp", 'b'},
                              {"bmp_core.bmp", 'b'},
                              {"wbmp_mono.wbmp", 'w'}},
                             &random);
}

TEST_F(PngSuiteTest, TruncatedAndCorruptedFilesFailClearly) {
  TestRandom random(11);
  ExpectBadInputFailsClearly(dir_, {{"basn6a16.png", 'p'}, {"ibasn3p08.png", 'p'}}, &random);
}

}  // namespace

namespace {

// The player releases every frame once it is complete (after looking at
// it), while the file arrives; the frame that the next block starts from
// stays with the decoder.
TEST_F(DecoderTest, GifReleasedFramesStillServeTheNextFrame) {
  Bytes file = ReadFile(FixtureDir() + "gif_anim.gif");
  ASSERT_FALSE(file.empty());
  MemHandle image = Img_Create(&table_);
  MemHandle state = Img_CallCreate(&gif_.funcs);
  const auto n = static_cast<int32_t>(file.size());
  int result = IMG_DECODE_PROGRESS;
  std::vector<Frame> seen;
  // Each round passes one byte more while the announced total stays n, so frames complete at
  // different calls.
  for (int32_t k = 1; k <= n && !(result & IMG_DECODE_FINISHED); ++k) {
    Bytes copy(file.begin(), file.begin() + k);
    result = Img_CallDecode(state, image, copy.data(), k, n, -1, -1);
    // The size of `seen` is also the number of the next frame to look at. Each frame is therefore
    // taken once and in order, and an incomplete one is tried again after the next byte.
    for (auto count = static_cast<int32_t>(seen.size()); count < Img_FrameCount(image); ++count) {
      Frame frame = Snapshot(image, count);
      if (!(frame.flags & PIX_FLAG_COMPLETE)) break;
      // The pixels must be copied out before the release, which drops them.
      seen.push_back(frame);
      Img_CallReleaseFrame(state, image, count);
    }
  }
  EXPECT_EQ(result, IMG_DECODE_FINISHED);
  ASSERT_EQ(seen.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    std::string path = "gif_anim_" + std::to_string(k) + ".pam";
    // Later frames build on earlier ones, so a decoder that relied on the released pixels would
    // produce mismatches here.
    EXPECT_EQ(CountMismatches(seen[k], ReadPam(FixtureDir() + path)), 0) << path;
    EXPECT_TRUE(Snapshot(image, k).words.empty()) << k;  // released: no pixels left
  }
  Img_CallDestroy(state);
  Img_Destroy(image);
}

}  // namespace
