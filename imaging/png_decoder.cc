#include "imaging/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "imaging/decoder_util.h"

// The frame's words are written straight from libpng's rows: blue, green,
// red and transparency bytes in memory are the word 0xTTRRGGBB.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are little-endian");

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The result word.
enum : int32_t {
  kRunning = 0,
  kEnded = IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY,
  kFailed = IMG_DECODE_ERROR,
};

struct PngState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  MemHandle image;                 // target image, set on every decode call
  PixelSurface* frame;             // frame 0 while locked during a call, else null
  uint8_t* pixels;                 // its pixels while locked
  int32_t at;                      // bytes already given to libpng
  uint8_t* row_buffer;             // full-width row when reducing horizontally (Mem_Alloc)
  int32_t frame_exists;            // 1 once frame 0 is allocated
  int32_t result;                  // kRunning, kEnded or kFailed
  png_structp png;                 // libpng's read structure, null after a failure
  png_infop info;                  // its info structure
  jmp_buf jump;                    // where libpng's errors return to, armed during a call
  int32_t width;                   // header size
  int32_t height;
  int32_t max_width;  // limits; -2 until a decode call gives them
  int32_t max_height;
  int32_t out_width;  // header size fitted to the limits
  int32_t out_height;
  int32_t bytes_per_pixel;    // of the frame: 4, or 1 in palette-index mode
  int32_t row_bytes;          // libpng's transformed row, rounded up to 4
  png_colorp global_palette;  // entries of the global palette (Mem_Alloc) or null
  png_bytep global_alpha;     // their transparency values as PNG alpha
  int32_t global_count;       // entries
  int32_t no_signature;       // 1: the stream starts at its first chunk
  int32_t clut_mode;          // 1: palette-index mode
  int32_t sig_set;            // 1 once the missing signature was supplied
};

PngState* Lock(MemHandle state) {
  return static_cast<PngState*>(Mem_LockHandle(state));
}

png_voidp Allocate(png_structp, png_alloc_size_t size) {
  if (size > INT32_MAX) return nullptr;
  return Mem_Alloc(static_cast<int32_t>(size));
}

void Release(png_structp, png_voidp block) {
  if (block) Mem_Free(block);
}

[[noreturn]] void OnError(png_structp png, png_const_charp) {
  auto* s = static_cast<PngState*>(png_get_error_ptr(png));
  longjmp(s->jump, 1);
}

// libpng only warns when the zlib stream fails after the last row was
// delivered (a wrong Adler-32 in bytes that came after it), while the same
// failure with the bytes in one piece is an error: make it one either way.
void OnWarning(png_structp png, png_const_charp message) {
  if (message != nullptr && std::strstr(message, "Truncated compressed data") != nullptr) {
    OnError(png, message);
  }
}

void FreeRowBuffer(PngState* s) {
  if (s->row_buffer) Mem_Free(s->row_buffer);
  s->row_buffer = nullptr;
}

void InstallGlobalPalette(PngState* s, png_structp png, png_infop info) {
  png_set_PLTE(png, info, s->global_palette, s->global_count);
  png_set_tRNS(png, info, s->global_alpha, s->global_count, nullptr);
}

void OnHeader(png_structp png, png_infop info) {
  auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
  png_uint_32 width, height;
  int depth, colour, interlace;
  if (!png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr)) {
    png_error(png, "Couldn't get IHDR !\n");
  }
  s->width = static_cast<int32_t>(width);
  s->height = static_cast<int32_t>(height);
  s->out_width = s->width;
  s->out_height = s->height;
  Img_FitSize(&s->out_width, &s->out_height, s->max_width, s->max_height);

  if (depth < 8) png_set_packing(png);
  if (depth == 16) png_set_strip_16(png);
  png_colorp palette = nullptr;
  int entries = 0;
  bool has_palette = png_get_PLTE(png, info, &palette, &entries) && entries > 0;
  // Palette-index mode keeps the indexes, unless a global palette gives them colours.
  bool keep_indexes = s->clut_mode && s->global_count == 0;
  if (s->clut_mode && colour != PNG_COLOR_TYPE_PALETTE) png_error(png, "Not a CLUT-Special PNG");
  bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY:
      png_set_expand_gray_1_2_4_to_8(png);
      png_set_gray_to_rgb(png);
      break;
    case PNG_COLOR_TYPE_RGB:
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (!has_palette) {
        if (s->global_count == 0) {
          png_error(png, s->global_palette ? "The user palette for global PLTE was NOT prepared"
                                           : "No PLTE chunk was found");
        }
        InstallGlobalPalette(s, png, info);
        transparency = true;
      } else if (s->clut_mode && s->global_count > 0) {
        InstallGlobalPalette(s, png, info);
        transparency = true;
      }
      if (!keep_indexes) png_set_palette_to_rgb(png);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      break;
    default:
      png_error(png, "Unknown color-type !\n");
  }
  if (!keep_indexes) {
    bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0;
    if (!alpha && transparency) {
      png_set_tRNS_to_alpha(png);
      alpha = true;
    }
    if (alpha) {
      png_set_invert_alpha(png);
    } else {
      png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_set_bgr(png);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  s->bytes_per_pixel = keep_indexes ? 1 : 4;
  size_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes != static_cast<size_t>(s->width) * s->bytes_per_pixel) {
    png_error(png, "Unknown color-type !\n");
  }
  s->row_bytes = static_cast<int32_t>((row_bytes + 3) & ~static_cast<size_t>(3));
  if (s->out_width != s->width) {
    s->row_buffer = static_cast<uint8_t*>(Mem_Alloc(s->row_bytes));
    if (s->row_buffer == nullptr) {
      s->result = kFailed;
      png_error(png, "Couldn't allocate memory of a row");
    }
  }
  int32_t purpose = keep_indexes ? IMG_PURPOSE_PALETTE_INDEX : IMG_PURPOSE_TRANSPARENT;
  if (!Img_SetFirstFrame(s->image, purpose, s->out_width, s->out_height)) {
    s->result = kFailed;
    png_error(png, "Couldn't allocate memory of a frame");
  }
  s->frame_exists = 1;
  DecodedImage* record = Img_LockRecord(s->image);
  record->loop_count = IMG_LOOPS_SINGLE;
  Img_UnlockRecord(s->image);
  s->frame = Img_LockFrame(s->image, 0);
  s->pixels = Pix_Lock(s->frame, nullptr, nullptr);
  if (s->pixels == nullptr) {
    s->result = kFailed;
    png_error(png, "Couldn't allocate memory of a frame");
  }
  // Rows that never arrive show transparent black, never old heap bytes; the
  // interlace passes combine into this.
  if (keep_indexes) {
    std::memset(s->pixels, 0, static_cast<size_t>(s->frame->stride) * s->frame->height);
  } else {
    Img_FillWords(s->frame, 0xFF000000u);
  }
  s->frame->changed_top = 0;
  s->frame->changed_rows = 0;
  s->frame->ready_rows = 0;
}

void OnRow(png_structp png, png_bytep row, png_uint_32 r, int pass) {
  auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
  if (r >= static_cast<png_uint_32>(s->height)) png_error(png, "in_row_num >= height");
  if (row == nullptr || s->pixels == nullptr) return;
  const int32_t w = s->width, h = s->height, ow = s->out_width, oh = s->out_height;
  auto o = static_cast<int32_t>(static_cast<uint64_t>(oh) * r / h);
  // The first source row of each output row wins.
  if (oh != h && r > 0 && static_cast<uint64_t>(oh) * (r - 1) / h == static_cast<uint64_t>(o)) {
    return;
  }
  uint8_t* out = s->pixels + static_cast<int64_t>(s->frame->stride) * o;
  const int32_t bpp = s->bytes_per_pixel;
  if (ow == w) {
    png_progressive_combine_row(png, out, row);
  } else {
    uint8_t* full = s->row_buffer;
    // Rebuild the full-width row from the output row so that earlier passes
    // show through, combine, and sample it back.
    for (int32_t x = 0; x < w; ++x) {
      int64_t c = (static_cast<int64_t>(x) * ow + w - 1) / w;
      if (c > ow - 1) c = ow - 1;
      std::memcpy(full + static_cast<int64_t>(x) * bpp, out + c * bpp, bpp);
    }
    png_progressive_combine_row(png, full, row);
    for (int32_t c = 0; c < ow; ++c) {
      int64_t x = static_cast<int64_t>(c) * w / ow;
      std::memcpy(out + static_cast<int64_t>(c) * bpp, full + x * bpp, bpp);
    }
  }
  PixelSurface* frame = s->frame;
  if (frame->changed_rows == 0 || o == 0) frame->changed_top = o;
  if (pass == 0) {
    frame->ready_rows = o + 1;
    frame->changed_rows = o - frame->changed_top + 1;
  } else {
    frame->ready_rows = oh;
    frame->changed_rows = oh - frame->changed_top;
  }
}

void OnEnd(png_structp png, png_infop) {
  auto* s = static_cast<PngState*>(png_get_progressive_ptr(png));
  s->result = kEnded;
}

void DestroyPng(PngState* s) {
  if (s->png) png_destroy_read_struct(&s->png, &s->info, nullptr);
  s->png = nullptr;
  s->info = nullptr;
}

// Runs libpng over the new bytes; 0 when libpng failed.
int Process(PngState* s, const uint8_t* data, int32_t available) {
  if (setjmp(s->jump)) return 0;
  png_set_error_fn(s->png, s, OnError, OnWarning);
  png_set_progressive_read_fn(s->png, s, OnHeader, OnRow, OnEnd);
  if (s->no_signature && !s->sig_set) {
    // The progressive reader checks the signature bytes it was given, so a
    // stream that starts at its first chunk gets them first.
    s->sig_set = 1;
    png_process_data(s->png, s->info, const_cast<uint8_t*>(kSignature), sizeof kSignature);
  }
  if (available > s->at) {
    png_process_data(s->png, s->info, const_cast<uint8_t*>(data) + s->at,
                     static_cast<size_t>(available - s->at));
  }
  return 1;
}

}  // namespace

void Img_PngInitFuncs(ImageDecoderFuncs* table) {
  *table = {Img_PngSniff,  Img_PngCreate,    Img_PngDestroy,
            Img_PngDecode, Img_PngDirtyRect, Img_PngReleaseFrame};
}

void Img_PngTermFuncs(ImageDecoderFuncs*) {}

int Img_PngSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height) {
  if (available < 24) return Img_SniffShort(available, total);
  if (std::memcmp(data, kSignature, 8) != 0) return IMG_SNIFF_NOT_MINE;
  auto be31 = [](const uint8_t* p) {
    return static_cast<int32_t>((p[0] & 0x7F) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
  };
  int32_t width = be31(data + 16), height = be31(data + 20);
  return Img_SniffSize(width, height, max_width, max_height, out_width, out_height);
}

MemHandle Img_PngCreate(const ImageDecoderFuncs* funcs) {
  MemHandle state = Mem_NewHandleZeroed(sizeof(PngState));
  if (state == nullptr) return nullptr;
  PngState* s = Lock(state);
  s->funcs = funcs;
  s->max_width = s->max_height = -2;
  s->result = kRunning;
  // libpng keeps the error pointer; it is renewed on every call, when the
  // state is locked, so the record may move in between.
  png_structp png = nullptr;
  if (!setjmp(s->jump)) {
    png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning, nullptr, Allocate,
                                   Release);
    s->png = png;
    if (png) {
      // Checksum errors (zlib's Adler-32 and the CRCs of critical chunks)
      // stop decoding, never only a warning that depends on how the bytes
      // arrived.
      png_set_benign_errors(png, 0);
      png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
#ifdef PNG_IGNORE_ADLER32
      png_set_option(png, PNG_IGNORE_ADLER32, 0);  // a yes/no, not PNG_OPTION_OFF
#endif
      s->info = png_create_info_struct(png);
    }
  }
  bool ok = s->png != nullptr && s->info != nullptr;
  if (!ok) DestroyPng(s);
  Mem_UnlockHandle(state);
  if (!ok) {
    Mem_FreeHandle(state);
    return nullptr;
  }
  return state;
}

void Img_PngDestroy(MemHandle state) {
  if (state == nullptr) return;
  PngState* s = Lock(state);
  DestroyPng(s);
  if (s->global_palette) Mem_Free(s->global_palette);
  if (s->global_alpha) Mem_Free(s->global_alpha);
  FreeRowBuffer(s);
  Mem_UnlockHandle(state);
  Mem_FreeHandle(state);
}

int Img_PngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height) {
  PngState* s = Lock(state);
  if (s->result & IMG_DECODE_FINISHED) {
    int result = s->result;
    Mem_UnlockHandle(state);
    return result;
  }
  s->image = image;
  Img_TakeLimits(&s->max_width, &s->max_height, max_width, max_height);
  if (s->frame_exists) {
    s->frame = Img_LockFrame(image, 0);
    s->pixels = Pix_Lock(s->frame, nullptr, nullptr);
  }
  int ok = s->png != nullptr && Process(s, data, available);
  int result;
  if (!ok) {
    DestroyPng(s);
    result = s->result != kRunning ? s->result : kFailed;
  } else if (s->result == kRunning && Img_AllPresent(available, total)) {
    result = kFailed;  // the stream ended before its end chunk
  } else {
    result = s->result;
  }
  s->result = result;
  if (available > s->at) s->at = available;
  if (s->frame) {
    if ((result & IMG_DECODE_FINISHED) && Img_FrameCount(image) == 1) {
      s->frame->flags |= PIX_FLAG_COMPLETE;
    }
    Pix_Unlock(s->frame);
    Img_UnlockFrame(image, 0);
    s->frame = nullptr;
    s->pixels = nullptr;
  }
  Mem_UnlockHandle(state);
  return result;
}

int Img_PngDirtyRect(MemHandle, Rect*) {
  return -1;
}

void Img_PngReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}

int Img_PngSetGlobalPalette(MemHandle state, const uint32_t* palette, int32_t count) {
  PngState* s = Lock(state);
  if (s->global_palette) Mem_Free(s->global_palette);
  if (s->global_alpha) Mem_Free(s->global_alpha);
  s->global_palette = nullptr;
  s->global_alpha = nullptr;
  s->global_count = 0;
  int ok = 1;
  if (palette && count > 0) {
    if (count > 256) count = 256;
    s->global_palette = static_cast<png_colorp>(Mem_Alloc(count * 3));
    s->global_alpha = static_cast<png_bytep>(Mem_Alloc(count));
    ok = s->global_palette && s->global_alpha;
    for (int32_t i = 0; ok && i < count; ++i) {
      s->global_palette[i] = {static_cast<png_byte>(palette[i] >> 16),
                              static_cast<png_byte>(palette[i] >> 8),
                              static_cast<png_byte>(palette[i])};
      s->global_alpha[i] = static_cast<png_byte>(255 - (palette[i] >> 24));
    }
    if (ok) s->global_count = count;
  }
  Mem_UnlockHandle(state);
  return ok;
}

void Img_PngSetNoSignature(MemHandle state) {
  Lock(state)->no_signature = 1;
  Mem_UnlockHandle(state);
}

void Img_PngSetClutMode(MemHandle state) {
  Lock(state)->clut_mode = 1;
  Mem_UnlockHandle(state);
}
