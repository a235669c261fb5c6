#include "imaging/bmp_decoder.h"

#include "base/stream.h"
#include "imaging/decoder_util.h"

namespace {

// Shared by both formats: one format-1 frame, cleared so that rows the data
// never reaches show black rather than old heap bytes.
int MakeFrame(MemHandle image, int32_t width, int32_t height) {
  if (!Img_SetFirstFrame(image, IMG_PURPOSE_OPAQUE, width, height)) return 0;
  DecodedImage* record = Img_LockRecord(image);
  record->loop_count = IMG_LOOPS_SINGLE;
  PixelSurface* frame = &record->frame0;
  Img_FillWords(frame, 0);
  frame->ready_rows = frame->changed_top = frame->changed_rows = 0;
  Img_UnlockRecord(image);
  return 1;
}

int64_t Scale(int64_t value, int32_t to, int32_t from) {
  return value * to / from;
}

// ---------------------------------------------------------------------------
// BMP

enum : int32_t {
  kFileHeader = 0,
  kSize = 1,
  kInfo = 2,
  kPalette = 3,
  kRowsStart = 4,
  kRows = 5,  // 5-8 by depth in the original numbering; one routine here
  kBmpDone = 9,
};

constexpr int32_t kCoreHeader = 12;  // BITMAPCOREHEADER: 16-bit sizes, 3-byte palette entries
constexpr int32_t kInfoHeader = 40;  // BITMAPINFOHEADER; later versions extend it

struct BmpState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  MemHandle image;                 // target image, set on every decode call
  int32_t parse;                   // parse state
  const uint8_t* data;             // caller's buffer, valid during one call
  int32_t end;                     // bytes available
  int32_t all_present;             // 1: no more data will come
  int32_t width;                   // source size; -1 until read
  int32_t height;
  int32_t out_width;  // size fitted to the limits
  int32_t out_height;
  int32_t max_width;  // limits; -2 until a decode call gives them
  int32_t max_height;
  int64_t data_offset;    // where the rows start, from the start of the file
  int32_t header_size;    // info header bytes: 12, or 40 and more
  int32_t bits;           // bits per pixel: 1, 4, 8 or 24 decoded
  int32_t entries;        // palette entries, at most 256
  int32_t column;         // next source pixel of the current row
  int32_t row;            // current source row, 0 = bottom row of the file
  uint32_t palette[256];  // 0x00RRGGBB; unset entries black
};

uint32_t Le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t Le16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}

// Reads width and height by the info header's size (bytes 14-25 present).
// 0 for a header size this decoder cannot read.
int ReadSize(const uint8_t* data, int32_t* width, int32_t* height, int32_t* header_size) {
  uint32_t size = Le32(data + 14);
  if (size == kCoreHeader) {
    *width = Le16(data + 18);
    *height = Le16(data + 20);
  } else if (size >= kInfoHeader && size <= 0x10000) {
    *width = static_cast<int32_t>(Le32(data + 18));
    *height = static_cast<int32_t>(Le32(data + 22));
  } else {
    return 0;
  }
  *header_size = static_cast<int32_t>(size);
  return 1;
}

// Decodes rows from the current position. 1 all rows done, 2 need data,
// 3 the data ended for good.
int DecodeRows(BmpState* s) {
  const int32_t w = s->width, h = s->height, ow = s->out_width, oh = s->out_height;
  const bool scaled = ow != w || oh != h;
  const int64_t row_bytes = (static_cast<int64_t>(w) * s->bits + 31) / 32 * 4;
  const int bits = s->bits;
  DecodedImage* record = Img_LockRecord(s->image);
  PixelSurface* frame = &record->frame0;
  auto* pixels = reinterpret_cast<uint32_t*>(Pix_Lock(frame, nullptr, nullptr));
  int result = 1;
  int32_t rows_out = frame->changed_rows;
  if (pixels == nullptr) result = IMG_DECODE_ERROR;
  while (pixels && s->row < h) {
    int64_t start = s->data_offset + s->row * row_bytes;
    int32_t o = static_cast<int32_t>(scaled ? Scale(s->row, oh, h) : s->row);
    if (scaled && s->row > 0 && Scale(s->row - 1, oh, h) == o) {
      // The output row already has its source row: skip this one whole.
      if (start + row_bytes > s->end) {
        result = s->all_present ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
        break;
      }
      ++s->row;
      continue;
    }
    int64_t have = s->end - start;
    int64_t have_pixels = have <= 0 ? 0 : have * 8 / bits;
    int32_t last = have_pixels < w ? static_cast<int32_t>(have_pixels) : w;
    uint32_t* line = pixels + static_cast<int64_t>(oh - 1 - o) * (frame->stride / 4);
    const uint8_t* in = have > 0 ? s->data + start : nullptr;
    for (int32_t x = s->column; x < last; ++x) {
      int32_t c = x;
      if (scaled) {
        c = static_cast<int32_t>(Scale(x, ow, w));
        if (x > 0 && Scale(x - 1, ow, w) == c) continue;
      }
      uint32_t colour;
      switch (bits) {
        case 1:
          colour = s->palette[(in[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        case 4:
          colour = s->palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15];
          break;
        case 8:
          colour = s->palette[in[x]];
          break;
        default: {
          const uint8_t* p = in + 3 * static_cast<int64_t>(x);
          colour = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
        }
      }
      line[c] = colour;
    }
    s->column = last;
    if (last < w) {
      result = s->all_present ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
      break;
    }
    s->column = 0;
    ++s->row;
    rows_out = o + 1;
  }
  Pix_Unlock(frame);
  frame->changed_rows = rows_out;
  frame->changed_top = oh - rows_out;
  if (s->row >= h) frame->ready_rows = oh;
  if (result != IMG_DECODE_NEED_DATA) frame->flags |= PIX_FLAG_COMPLETE;
  Img_UnlockRecord(s->image);
  return result;
}

int BmpStep(BmpState* s) {
  const int lacking = s->all_present ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
  const uint8_t* d = s->data;
  switch (s->parse) {
    case kFileHeader:
      if (s->end < 14) return lacking;
      if (d[0] != 'B' || d[1] != 'M') return IMG_DECODE_ERROR;
      s->data_offset = Le32(d + 10);
      s->parse = kSize;
      return 0;
    case kSize: {
      if (s->end < 26) return lacking;
      if (!ReadSize(d, &s->width, &s->height, &s->header_size)) return IMG_DECODE_ERROR;
      // Top-down files (negative height) are not read.
      if (s->width <= 0 || s->height <= 0) return IMG_DECODE_ERROR;
      s->out_width = s->width;
      s->out_height = s->height;
      Img_FitSize(&s->out_width, &s->out_height, s->max_width, s->max_height);
      if (!MakeFrame(s->image, s->out_width, s->out_height)) return IMG_DECODE_ERROR;
      s->parse = kInfo;
      return 0;
    }
    case kInfo: {
      bool core = s->header_size == kCoreHeader;
      if (s->end < 14 + (core ? kCoreHeader : kInfoHeader)) return lacking;
      s->bits = Le16(d + (core ? 24 : 28));
      uint32_t compression = core ? 0 : Le32(d + 30);
      uint32_t used = core ? 0 : Le32(d + 46);
      if (compression != 0) return IMG_DECODE_ERROR;
      bool palette = s->bits == 1 || s->bits == 2 || s->bits == 4 || s->bits == 8;
      if (!palette && s->bits != 16 && s->bits != 24 && s->bits != 32) return IMG_DECODE_ERROR;
      if (palette) {
        if (used == 0) used = 1u << s->bits;
        if (used > 256) return IMG_DECODE_ERROR;
        s->entries = static_cast<int32_t>(used);
      }
      s->parse = palette ? kPalette : kRowsStart;
      return 0;
    }
    case kPalette: {
      int32_t entry = s->header_size == kCoreHeader ? 3 : 4;
      int64_t from = 14 + static_cast<int64_t>(s->header_size);
      if (s->end < from + static_cast<int64_t>(entry) * s->entries) return lacking;
      for (int32_t i = 0; i < s->entries; ++i) {
        const uint8_t* p = d + from + i * entry;
        s->palette[i] = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
      }
      s->parse = kRowsStart;
      return 0;
    }
    case kRowsStart:
      if (s->bits != 1 && s->bits != 4 && s->bits != 8 && s->bits != 24) return IMG_DECODE_ERROR;
      s->parse = kRows;
      return 0;
    case kRows:
      return DecodeRows(s);
    default:
      return IMG_DECODE_FINISHED;
  }
}

// ---------------------------------------------------------------------------
// WBMP

struct WbmpState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  int32_t width;                   // source size; 0 until the header is read
  int32_t height;
  int32_t max_width;  // limits; -2 until a decode call gives them
  int32_t max_height;
  int32_t out_width;  // size fitted to the limits
  int32_t out_height;
  int32_t header_length;  // bytes before the first row
  int32_t row_bytes;      // ceil(width / 8)
  int32_t rows_written;   // output rows done, from the top
};

// 1 the header is read; 0 more data may complete it; 3 bad.
int ParseWbmpHeader(const uint8_t* data, int32_t length, int32_t total, WbmpState* out) {
  bool all = total >= 0 && length >= total;
  if (length < 4) return all ? 3 : 0;
  if (data[0] != 0 || data[1] != 0) return 3;
  // An integer cut off by the end of the data is taken as absent; one that
  // never ends is refused once all the data is here.
  uint32_t width = 0, height = 0;
  int32_t n1 = Num_ReadUintvar(data + 2, length - 2, &width);
  int32_t n2 = n1 > 0 ? Num_ReadUintvar(data + 2 + n1, length - 2 - n1, &height) : -1;
  if (n1 < 0 || n2 < 0) return all ? 3 : 0;
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return 3;
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(height);
  out->header_length = 2 + n1 + n2;
  out->row_bytes = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  return 1;
}

}  // namespace

void Img_BmpInitFuncs(ImageDecoderFuncs* table) {
  *table = {Img_BmpSniff,  Img_BmpCreate,    Img_BmpDestroy,
            Img_BmpDecode, Img_BmpDirtyRect, Img_BmpReleaseFrame};
}

void Img_BmpTermFuncs(ImageDecoderFuncs* table) {
  table->sniff = nullptr;
  table->create = nullptr;
  table->destroy = nullptr;
  table->decode = nullptr;
  table->dirty_rect = nullptr;
}

int Img_BmpSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height) {
  if (available < 26) return Img_SniffShort(available, total);
  if (data[0] != 'B' || data[1] != 'M') return IMG_SNIFF_NOT_MINE;
  int32_t width, height, header_size;
  if (!ReadSize(data, &width, &height, &header_size)) return IMG_SNIFF_NOT_MINE;
  // A top-down file (negative height) is not read, so it is not recognised.
  return Img_SniffSize(width, height, max_width, max_height, out_width, out_height);
}

MemHandle Img_BmpCreate(const ImageDecoderFuncs* funcs) {
  MemHandle state = Mem_NewHandleZeroed(sizeof(BmpState));
  if (state == nullptr) return nullptr;
  auto* s = static_cast<BmpState*>(Mem_LockHandle(state));
  s->funcs = funcs;
  s->width = s->height = -1;
  s->max_width = s->max_height = -2;
  s->bits = 8;
  s->entries = 256;
  Mem_UnlockHandle(state);
  return state;
}

void Img_BmpDestroy(MemHandle state) {
  if (state) Mem_FreeHandle(state);
}

int Img_BmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height) {
  auto* s = static_cast<BmpState*>(Mem_LockHandle(state));
  int result = IMG_DECODE_FINISHED;
  if (s->parse != kBmpDone) {
    s->image = image;
    s->data = data;
    s->end = available;
    s->all_present = Img_AllPresent(available, total);
    Img_TakeLimits(&s->max_width, &s->max_height, max_width, max_height);
    result = 0;
    while (result == 0) result = BmpStep(s);
    if (result & IMG_DECODE_FINISHED) {
      s->parse = kBmpDone;
      // Every ending carries the frame-ready bit, a refusal too (7). A frame
      // refused before its rows is left incomplete, so that an all-black
      // frame is never shown for a file that could not be read.
      result |= IMG_DECODE_FRAME_READY;
    }
    s->data = nullptr;
  }
  Mem_UnlockHandle(state);
  return result;
}

int Img_BmpDirtyRect(MemHandle, Rect*) {
  return -1;
}

void Img_BmpReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}

void Img_WbmpInitFuncs(ImageDecoderFuncs* table) {
  *table = {Img_WbmpSniff,  Img_WbmpCreate,    Img_WbmpDestroy,
            Img_WbmpDecode, Img_WbmpDirtyRect, Img_WbmpReleaseFrame};
}

void Img_WbmpTermFuncs(ImageDecoderFuncs*) {}

int Img_WbmpSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                  int32_t max_height, int32_t* out_width, int32_t* out_height) {
  WbmpState header = {};
  int result = ParseWbmpHeader(data, available, total, &header);
  if (result != 1) return result == 0 ? IMG_SNIFF_NEED_DATA : IMG_SNIFF_NOT_MINE;
  return Img_SniffSize(header.width, header.height, max_width, max_height, out_width, out_height);
}

MemHandle Img_WbmpCreate(const ImageDecoderFuncs* funcs) {
  MemHandle state = Mem_NewHandleZeroed(sizeof(WbmpState));
  if (state == nullptr) return nullptr;
  auto* s = static_cast<WbmpState*>(Mem_LockHandle(state));
  s->funcs = funcs;
  s->max_width = s->max_height = -2;
  Mem_UnlockHandle(state);
  return state;
}

void Img_WbmpDestroy(MemHandle state) {
  if (state) Mem_FreeHandle(state);
}

int Img_WbmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height) {
  auto* s = static_cast<WbmpState*>(Mem_LockHandle(state));
  bool all = Img_AllPresent(available, total);
  int result = IMG_DECODE_PROGRESS;
  if (s->width == 0) {
    int header = ParseWbmpHeader(data, available, total, s);
    if (header == 1) {
      Img_TakeLimits(&s->max_width, &s->max_height, max_width, max_height);
      s->out_width = s->width;
      s->out_height = s->height;
      Img_FitSize(&s->out_width, &s->out_height, s->max_width, s->max_height);
      if (!MakeFrame(image, s->out_width, s->out_height)) header = 3;
    }
    if (header != 1) {
      s->width = 0;
      Mem_UnlockHandle(state);
      return header == 0 ? IMG_DECODE_PROGRESS : IMG_DECODE_ERROR;
    }
  }
  if (s->rows_written < s->out_height) {
    const int32_t w = s->width, h = s->height, ow = s->out_width, oh = s->out_height;
    int64_t rows = (static_cast<int64_t>(available) - s->header_length) / s->row_bytes;
    if (rows > h) rows = h;
    DecodedImage* record = Img_LockRecord(image);
    PixelSurface* frame = &record->frame0;
    auto* pixels = reinterpret_cast<uint32_t*>(Pix_Lock(frame, nullptr, nullptr));
    const int32_t first = s->rows_written;
    while (pixels && s->rows_written < oh) {
      int32_t o = s->rows_written;
      int64_t source = ow == w && oh == h ? o : Scale(o, h, oh);
      if (source >= rows) break;
      const uint8_t* in = data + s->header_length + source * s->row_bytes;
      uint32_t* line = pixels + static_cast<int64_t>(o) * (frame->stride / 4);
      for (int32_t c = 0; c < ow; ++c) {
        int64_t x = ow == w ? c : Scale(c, w, ow);
        line[c] = (in[x >> 3] >> (7 - (x & 7))) & 1 ? 0x00FFFFFFu : 0;
      }
      ++s->rows_written;
    }
    Pix_Unlock(frame);
    if (s->rows_written > first) {
      if (frame->changed_rows == 0) frame->changed_top = first;
      frame->changed_rows += s->rows_written - first;
    }
    frame->ready_rows = s->rows_written;
    result = s->rows_written == oh ? IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY
             : all                 ? IMG_DECODE_ERROR
                                   : IMG_DECODE_PROGRESS;
    if (pixels == nullptr) result = IMG_DECODE_ERROR;
    if (result & IMG_DECODE_FINISHED) frame->flags |= PIX_FLAG_COMPLETE;
    Img_UnlockRecord(image);
  } else {
    result = IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY;
  }
  Mem_UnlockHandle(state);
  return result;
}

int Img_WbmpDirtyRect(MemHandle, Rect*) {
  return -1;
}

void Img_WbmpReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}
