#include "imaging/gif_decoder.h"

#include <cstring>

#include "imaging/decoder_util.h"

namespace {

// Parse states.
enum : int32_t {
  kHeader = 0,
  kScreen = 1,
  kGlobalTable = 2,
  kIntroducer = 3,
  kLabel = 4,
  kDescriptor = 5,
  kGraphicControl = 6,
  kApplication = 7,
  kLocalTable = 8,
  kDataStart = 9,
  kData = 10,
  kSkipBlocks = 11,
  kTrailer = 12,
  kDone = 13,
};

constexpr int32_t kCodes = 4096;                // 12-bit codes
constexpr uint32_t kTransparent = 0xFF000000u;  // the transparent pixel of formats 1 and 2

// Saved-frame index values besides a frame number.
constexpr int32_t kSavedInRecord = -1;
constexpr int32_t kSavedNone = -2;

// Results of the LZW reader.
enum : int {
  kLzwPixels = 0,    // pixels are on the output stack
  kLzwEnd = 1,       // the end code (or an empty sub-block) ended the data
  kLzwNeedData = 2,  // a sub-block has not fully arrived
  kLzwError = -1,    // a code beyond the table, or data ended inside the stream
};

struct GifLzw {
  int16_t prefix[kCodes];   // code of the string minus its last pixel; -1 for a root
  uint16_t suffix[kCodes];  // last pixel of the code's string
  int32_t next_free;        // next code to define; stays at 4096 once the table is full
  int32_t block_left;       // bytes of the current sub-block not yet read
  int32_t min_code_size;    // bits per pixel of the data, 0-11
  int32_t code_size;        // bits of the next code, up to 12
  int32_t mask;             // 2^code_size - 1
  uint32_t bits;            // bit buffer, least significant bit first
  int32_t bit_count;        // bits in the buffer
  int32_t clear;            // clear code: 2^min_code_size
  int32_t end;              // end code: clear + 1
  int32_t previous;         // previous code, -1 none
  int32_t stack_count;      // pixels on the output stack; 0 between calls
};

struct GifState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  MemHandle image;                 // target image, set on every decode call
  int32_t parse;                   // parse state, 0-13
  int32_t column;                  // next source column of the block (screen coordinates)
  int32_t row;                     // next source row of the block (screen coordinates)
  int32_t frames;                  // frames started
  int32_t pass;                    // interlace pass, 0-3 (4: all rows done)
  int32_t max_width;               // size limits; -2 until a decode call gives them
  int32_t max_height;
  Rect area;             // area the decoder paints; (0, 0, -1, -1) before a frame
  const uint8_t* data;   // caller's buffer, valid during one call
  int32_t at;            // read position, from the start of the buffer
  int32_t end;           // bytes available
  int32_t all_present;   // 1: no more data will come
  PixelSurface saved;    // restore-to-previous pixels the player released
  int32_t saved_index;   // frame to restore from, or kSavedInRecord / kSavedNone
  Rect saved_clear;      // block of the saved frame to clear when restoring from it
  int32_t screen_width;  // logical screen, pixels
  int32_t screen_height;
  int32_t out_width;  // screen size fitted to the limits
  int32_t out_height;
  int32_t disposal;           // graphic control for the next block: 0-7
  int32_t transparency;       // 1 when the transparent index applies
  int32_t transparent_index;  // 0-255
  int32_t delay;              // hundredths of a second
  int32_t left;               // image descriptor of the current block
  int32_t top;
  int32_t width;
  int32_t height;
  int32_t table_size;            // local colour table entries
  int32_t interlace;             // 1 when rows come in four passes
  int32_t use_local;             // 1 when the block has a local colour table
  int32_t loop_count;            // from the application extension; -1 not seen
  uint32_t saved_entry;          // palette word replaced by the transparent pixel
  uint32_t global_palette[256];  // 0x00RRGGBB; cleared at creation
  uint32_t local_palette[256];
  GifLzw lzw;
};

GifState* Lock(MemHandle state) {
  return static_cast<GifState*>(Mem_LockHandle(state));
}

const GifDecoderFuncs* TableOf(const GifState* s) {
  return reinterpret_cast<const GifDecoderFuncs*>(s->funcs);
}

uint32_t* ActivePalette(GifState* s) {
  return s->use_local ? s->local_palette : s->global_palette;
}

int32_t Le16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}

bool Have(const GifState* s, int32_t bytes) {
  return s->end - s->at >= bytes;
}

// What a state that lacks bytes answers.
int Short(const GifState* s) {
  return s->all_present ? IMG_DECODE_ERROR : IMG_DECODE_NEED_DATA;
}

// Scales a screen coordinate to the output size (identity when equal).
int32_t ScaleX(const GifState* s, int32_t x) {
  if (s->out_width == s->screen_width) return x;
  return static_cast<int32_t>(static_cast<int64_t>(x) * s->out_width / s->screen_width);
}
int32_t ScaleY(const GifState* s, int32_t y) {
  if (s->out_height == s->screen_height) return y;
  return static_cast<int32_t>(static_cast<int64_t>(y) * s->out_height / s->screen_height);
}

void ReadPalette(const uint8_t* p, int32_t entries, uint32_t* palette) {
  for (int32_t i = 0; i < entries; ++i, p += 3) {
    palette[i] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
}

int LzwInit(GifLzw* z, int32_t min_code_size) {
  if (min_code_size > 11) return 0;
  z->min_code_size = min_code_size;
  z->clear = 1 << min_code_size;
  z->end = z->clear + 1;
  z->code_size = min_code_size + 1;
  z->mask = (1 << z->code_size) - 1;
  z->next_free = z->end + 1;
  z->previous = -1;
  for (int32_t i = 0; i < kCodes; ++i) {
    z->prefix[i] = -1;
    z->suffix[i] = static_cast<uint16_t>(i);
  }
  z->bits = 0;
  z->bit_count = 0;
  z->block_left = 0;
  z->stack_count = 0;
  return 1;
}

// Decodes codes until at least one pixel is on the stack.
int LzwNext(GifState* s, uint8_t* stack) {
  GifLzw* z = &s->lzw;
  for (;;) {
    while (z->bit_count < z->code_size) {
      if (z->block_left == 0) {
        if (s->at >= s->end) return s->all_present ? kLzwError : kLzwNeedData;
        int32_t length = s->data[s->at];
        // The chain's terminator ends the data; state 11 consumes it.
        if (length == 0) return kLzwEnd;
        if (s->end - s->at - 1 < length) {
          if (!s->all_present) return kLzwNeedData;
          // The last sub-block of a cut-off file is used as far as it goes.
          if (s->end - s->at < 2) return kLzwError;
          length = s->end - s->at - 1;
        }
        z->block_left = length;
        ++s->at;
      }
      z->bits |= static_cast<uint32_t>(s->data[s->at++]) << z->bit_count;
      z->bit_count += 8;
      --z->block_left;
    }
    int32_t code = static_cast<int32_t>(z->bits & static_cast<uint32_t>(z->mask));
    z->bits >>= z->code_size;
    z->bit_count -= z->code_size;

    if (code == z->clear) {
      z->code_size = z->min_code_size + 1;
      z->mask = (1 << z->code_size) - 1;
      z->next_free = z->end + 1;
      z->previous = -1;
      continue;
    }
    if (code == z->end) return kLzwEnd;
    if (code > z->next_free) return kLzwError;

    int32_t n = 0;
    int32_t c = code;
    if (code == z->next_free) {
      // Not in the table yet: the previous string plus its own first pixel.
      if (z->previous < 0) return kLzwError;
      n = 1;  // filled below, once the first pixel is known
      c = z->previous;
    }
    for (;;) {
      if (n >= kGifLzwStackBytes) return kLzwError;
      stack[n++] = static_cast<uint8_t>(z->suffix[c]);
      if (z->prefix[c] < 0) break;
      c = z->prefix[c];
    }
    uint8_t first = stack[n - 1];
    if (code == z->next_free) stack[0] = first;
    // A full table stays as it is until a clear code.
    if (z->previous >= 0 && z->next_free < kCodes) {
      z->prefix[z->next_free] = static_cast<int16_t>(z->previous);
      z->suffix[z->next_free] = first;
      if (z->next_free == z->mask && z->code_size < 12) {
        ++z->code_size;
        z->mask = (1 << z->code_size) - 1;
      }
      ++z->next_free;
    }
    z->previous = code;
    z->stack_count = n;
    return kLzwPixels;
  }
}

// Clears a block's rectangle (screen coordinates) of a frame to transparent.
void ClearBlock(const GifState* s, PixelSurface* frame, const Rect& block) {
  Rect cleared = block;
  if (s->out_width != s->screen_width || s->out_height != s->screen_height) {
    int32_t x0 = ScaleX(s, block.x), y0 = ScaleY(s, block.y);
    int32_t x1 = block.width > 0 ? ScaleX(s, block.x + block.width - 1) + 1 : x0;
    int32_t y1 = block.height > 0 ? ScaleY(s, block.y + block.height - 1) + 1 : y0;
    cleared = {x0, y0, x1 - x0, y1 - y0};
  }
  cleared.x += s->area.x;
  cleared.y += s->area.y;
  Rect whole = {0, 0, s->out_width, s->out_height};
  if (Rect_Intersect(&cleared, &whole, &cleared)) Pix_ClearRect(frame, &cleared);
}

// Starts a frame as a copy of another; a source the player has already
// released leaves it transparent rather than holding old heap bytes.
void CopyOrClear(PixelSurface* source, PixelSurface* frame) {
  if (source && (source->flags & PIX_STORAGE_MASK) && source->pixels) {
    Pix_CopyPixels(source, frame);
  } else {
    Rect whole = {0, 0, frame->width, frame->height};
    Pix_ClearRect(frame, &whole);
  }
}

// Sets up the frame of a new image block. 0 when it cannot be allocated.
int SetupFrame(GifState* s) {
  const GifDecoderFuncs* table = TableOf(s);
  int32_t ow = s->screen_width, oh = s->screen_height;
  Img_FitSize(&ow, &oh, s->max_width, s->max_height);
  s->out_width = ow;
  s->out_height = oh;
  Rect whole = {0, 0, ow, oh};
  if (s->area.width < 0) {
    s->area = whole;
  } else {
    Rect_Intersect(&s->area, &whole, &s->area);
  }
  bool covers =
      s->left == 0 && s->top == 0 && s->width >= s->screen_width && s->height >= s->screen_height;
  int32_t purpose = !s->transparency && covers ? IMG_PURPOSE_GIF_FULL : IMG_PURPOSE_GIF_OTHER;
  int32_t n = s->frames;
  int32_t top_rows = ScaleY(s, s->top);
  if (top_rows > oh) top_rows = oh;
  if (n == 0) {
    if (!Img_SetFirstFrame(s->image, purpose, ow, oh)) return 0;
    PixelSurface* frame = Img_LockFrame(s->image, 0);
    if (s->transparency) frame->flags |= PIX_FLAG_TRANSPARENT_COLOUR;
    // Rows the data never reaches show transparent (or black), never old heap bytes.
    Img_FillWords(frame, covers ? 0 : kTransparent);
    frame->ready_rows = top_rows;
    frame->changed_top = 0;
    frame->changed_rows = top_rows;
    Img_UnlockFrame(s->image, 0);
    s->saved_index = 0;
    s->saved_clear = {0, 0, 0, 0};
    if (s->disposal == 2) s->saved_clear = {s->left, s->top, s->width, s->height};
  } else {
    if (!Img_AddFrame(s->image, purpose, n)) return 0;
    PixelSurface* frame = Img_LockFrame(s->image, n);
    // The saved frame is the previous one unless that one restores to
    // previous: then it is the one before the block that did. Either way the
    // new frame starts as what the screen showed after the saved frame: its
    // pixels with its own restore-to-background applied.
    if (s->saved_index == kSavedInRecord) {
      CopyOrClear(&s->saved, frame);
    } else {
      int32_t from = s->saved_index >= 0 ? s->saved_index : n - 1;
      PixelSurface* source = Img_LockFrame(s->image, from);
      CopyOrClear(source, frame);
      if (source) Img_UnlockFrame(s->image, from);
    }
    ClearBlock(s, frame, s->saved_clear);
    frame->ready_rows = oh;
    frame->changed_top = 0;
    frame->changed_rows = top_rows;
    if (s->transparency) frame->flags |= PIX_FLAG_TRANSPARENT_COLOUR;
    Img_UnlockFrame(s->image, n);
    if (s->disposal != 3) {
      if (s->saved_index == kSavedInRecord) Pix_FreePixels(&s->saved);
      s->saved_index = n;
      s->saved_clear = {0, 0, 0, 0};
      if (s->disposal == 2) s->saved_clear = {s->left, s->top, s->width, s->height};
    }
    DecodedImage* record = Img_LockRecord(s->image);
    int32_t loops = s->loop_count >= 0 ? s->loop_count : 1;
    int32_t limit = record->owner->max_loops;
    if (limit != -1 && (loops == 0 || loops > limit)) loops = limit;
    record->loop_count = loops;
    Img_UnlockRecord(s->image);
  }
  PixelSurface* frame = Img_LockFrame(s->image, n);
  frame->duration = s->delay ? s->delay * table->delay_unit_ms : table->zero_delay_ms;
  Img_UnlockFrame(s->image, n);

  s->column = s->left;
  s->row = s->top;
  s->pass = 0;
  ++s->frames;
  if (s->transparency) {
    uint32_t* palette = ActivePalette(s);
    s->saved_entry = palette[s->transparent_index];
    palette[s->transparent_index] = kTransparent;
  }
  return 1;
}

constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};
constexpr int32_t kPassBlock[4] = {8, 4, 2, 1};

// Moves to the next source row of the block; pass 4 and row = bottom when
// every row is done.
void NextRow(GifState* s) {
  int32_t bottom = s->top + s->height;
  if (!s->interlace) {
    ++s->row;
    if (s->row >= bottom) s->pass = 4;
    return;
  }
  int32_t r = s->row - s->top + kPassStep[s->pass];
  while (r >= s->height) {
    if (++s->pass == 4) {
      s->row = bottom;
      return;
    }
    r = kPassStart[s->pass];
  }
  s->row = s->top + r;
}

// Decodes pixels of the current block into its frame. Answers the LZW
// result that stopped it, or kLzwEnd when every row is done.
int DecodePixels(GifState* s, uint8_t* stack) {
  int32_t n = s->frames - 1;
  PixelSurface* frame = Img_LockFrame(s->image, n);
  auto* pixels = reinterpret_cast<uint32_t*>(Pix_Lock(frame, nullptr, nullptr));
  if (pixels == nullptr) {
    Pix_Unlock(frame);
    Img_UnlockFrame(s->image, n);
    return kLzwError;
  }
  const int32_t stride = frame->stride / 4;
  const int32_t ow = s->out_width, oh = s->out_height;
  const bool scaled_x = ow != s->screen_width;
  const bool first = n == 0;
  const bool repeat = s->interlace && (first || !s->transparency);
  const uint32_t* palette = ActivePalette(s);
  const int32_t right = s->left + s->width, bottom = s->top + s->height;
  const int32_t start_pass = s->pass;
  int32_t low = INT32_MAX, high = -1;  // output rows written in this call
  int result = kLzwEnd;

  while (s->pass < 4 && s->row < bottom && s->width > 0) {
    int32_t oy = ScaleY(s, s->row) - s->area.y;
    uint32_t* line = oy >= 0 && oy < oh ? pixels + static_cast<int64_t>(oy) * stride : nullptr;
    while (s->column < right) {
      GifLzw* z = &s->lzw;
      if (z->stack_count == 0) {
        result = LzwNext(s, stack);
        if (result != kLzwPixels) goto stopped;
      }
      int32_t take = z->stack_count < right - s->column ? z->stack_count : right - s->column;
      if (line && !scaled_x && s->area.x == 0) {
        // Unscaled: the run lands at its own columns, clipped to the frame.
        const uint8_t* top = stack + z->stack_count - 1;
        uint32_t* out = line + s->column;
        int32_t count = s->column + take <= ow ? take : ow - s->column;
        if (first) {
          for (int32_t i = 0; i < count; ++i) out[i] = palette[top[-i]];
        } else {
          for (int32_t i = 0; i < count; ++i) {
            uint32_t colour = palette[top[-i]];
            if (colour != kTransparent) out[i] = colour;
          }
        }
      } else if (line) {
        for (int32_t i = 0; i < take; ++i) {
          int32_t x = s->column + i;
          int32_t ox = (scaled_x ? ScaleX(s, x) : x) - s->area.x;
          uint32_t colour = palette[stack[z->stack_count - 1 - i]];
          if (ox >= 0 && ox < ow && (first || colour != kTransparent)) line[ox] = colour;
        }
      }
      z->stack_count -= take;
      s->column += take;
    }
    if (line) {
      if (oy < low) low = oy;
      if (oy > high) high = oy;
      if (repeat) {
        // Progressive display: the row also stands in for the rest of its pass block.
        int32_t x0 = ScaleX(s, s->left) - s->area.x;
        int32_t x1 = (right > s->left ? ScaleX(s, right - 1) + 1 : x0) - s->area.x;
        if (x0 < 0) x0 = 0;
        if (x1 > ow) x1 = ow;
        int32_t r = s->row - s->top;
        int32_t last = r + kPassBlock[s->pass];
        if (last > s->height) last = s->height;
        for (int32_t r2 = r + 1; x1 > x0 && r2 < last; ++r2) {
          int32_t oy2 = ScaleY(s, s->top + r2) - s->area.y;
          if (oy2 == oy || oy2 < 0 || oy2 >= oh) continue;
          std::memcpy(pixels + static_cast<int64_t>(oy2) * stride + x0, line + x0,
                      static_cast<size_t>(x1 - x0) * 4);
          if (oy2 > high) high = oy2;
        }
      }
    }
    s->column = s->left;
    NextRow(s);
  }
  s->lzw.stack_count = 0;

stopped:
  // The band and the ready rows grow to the rows reached.
  if (s->interlace && s->pass > start_pass) {
    low = 0;
    high = oh - 1;
  }
  if (high >= low) {
    int32_t top = frame->changed_top < 0 ? 0 : frame->changed_top;
    int32_t band_end = frame->changed_rows > 0 ? top + frame->changed_rows : low;
    if (frame->changed_rows <= 0) top = low;
    if (low < top) top = low;
    if (high + 1 > band_end) band_end = high + 1;
    frame->changed_top = top;
    frame->changed_rows = band_end - top;
  }
  int32_t reached = s->interlace && s->pass >= 1 ? oh : ScaleY(s, s->row) - s->area.y;
  if (s->pass == 4) reached = oh;
  if (reached > oh) reached = oh;
  if (reached > frame->ready_rows) frame->ready_rows = reached;
  if (result != kLzwNeedData) frame->flags |= PIX_FLAG_COMPLETE;
  Pix_Unlock(frame);
  Img_UnlockFrame(s->image, n);
  return result;
}

// Runs one parse state: 0 to go on with the next, or a decode result.
int Step(GifState* s, uint8_t* stack) {
  const uint8_t* p = s->data + s->at;
  switch (s->parse) {
    case kHeader:
      if (!Have(s, 6)) return Short(s);
      if (std::memcmp(p, "GIF87a", 6) != 0 && std::memcmp(p, "GIF89a", 6) != 0) {
        return IMG_DECODE_ERROR;
      }
      s->at += 6;
      s->parse = kScreen;
      return 0;
    case kScreen:
      if (!Have(s, 7)) return Short(s);
      s->screen_width = Le16(p);
      s->screen_height = Le16(p + 2);
      if (s->screen_width == 0 || s->screen_height == 0) return IMG_DECODE_ERROR;
      s->table_size = (p[4] & 0x80) ? 2 << (p[4] & 7) : 0;
      s->at += 7;
      s->parse = s->table_size ? kGlobalTable : kIntroducer;
      return 0;
    case kGlobalTable:
    case kLocalTable: {
      if (!Have(s, 3 * s->table_size)) return Short(s);
      ReadPalette(p, s->table_size,
                  s->parse == kGlobalTable ? s->global_palette : s->local_palette);
      s->at += 3 * s->table_size;
      s->parse = s->parse == kGlobalTable ? kIntroducer : kDataStart;
      return 0;
    }
    case kIntroducer:
      if (!Have(s, 1)) return Short(s);
      s->at += 1;
      if (p[0] == 0x21) {
        s->parse = kLabel;
      } else if (p[0] == 0x2C) {
        s->parse = kDescriptor;
      } else {
        // The trailer, or bytes that start no block (junk after the last
        // image): the stream ends normally with the frames it has.
        s->parse = kTrailer;
      }
      return 0;
    case kLabel:
      if (!Have(s, 1)) return Short(s);
      s->at += 1;
      s->parse = p[0] == 0xF9 ? kGraphicControl : p[0] == 0xFF ? kApplication : kSkipBlocks;
      return 0;
    case kDescriptor: {
      if (!Have(s, 9)) return Short(s);
      s->left = Le16(p);
      s->top = Le16(p + 2);
      s->width = Le16(p + 4);
      s->height = Le16(p + 6);
      s->use_local = (p[8] & 0x80) != 0;
      s->interlace = (p[8] & 0x40) != 0;
      s->table_size = s->use_local ? 2 << (p[8] & 7) : 0;
      s->at += 9;
      s->parse = s->use_local ? kLocalTable : kDataStart;
      return 0;
    }
    case kGraphicControl:
      if (!Have(s, 6)) return Short(s);
      s->disposal = (p[1] >> 2) & 7;
      s->transparency = p[1] & 1;
      s->delay = Le16(p + 2);
      s->transparent_index = p[4];
      s->at += 6;
      s->parse = kIntroducer;
      return 0;
    case kApplication: {
      if (!Have(s, 1) || !Have(s, 1 + p[0])) return Short(s);
      int32_t length = p[0];
      int32_t next = 1 + length;
      if (length >= 11 && std::memcmp(p + 1, "NETSCAPE2.0", 11) == 0) {
        if (!Have(s, next + 1) || !Have(s, next + 1 + p[next])) return Short(s);
        const uint8_t* block = p + next;
        if (block[0] >= 3 && s->loop_count == -1) {
          int32_t loop = Le16(block + 2);
          s->loop_count = loop > 0 ? loop + 1 : 0;
        }
        next += 1 + block[0];
      }
      s->at += next;
      s->parse = kSkipBlocks;
      return 0;
    }
    case kDataStart:
      if (!Have(s, 1)) return Short(s);
      if (!LzwInit(&s->lzw, p[0])) return IMG_DECODE_ERROR;
      s->at += 1;
      if (!SetupFrame(s)) return IMG_DECODE_ERROR;
      s->parse = kData;
      return 0;
    case kData: {
      int result = DecodePixels(s, stack);
      if (result == kLzwNeedData) return IMG_DECODE_NEED_DATA;
      if (result == kLzwError) return IMG_DECODE_ERROR;
      // The frame is done: the graphic control applied to this block only.
      if (s->transparency) ActivePalette(s)[s->transparent_index] = s->saved_entry;
      s->disposal = s->transparency = s->delay = 0;
      s->at += s->lzw.block_left;
      s->lzw.block_left = 0;
      s->parse = kSkipBlocks;
      return IMG_DECODE_FRAME_READY;
    }
    case kSkipBlocks:
      // Whole sub-blocks are passed as they arrive, up to the terminator.
      while (Have(s, 1)) {
        int32_t length = s->data[s->at];
        if (length == 0) {
          s->at += 1;
          s->parse = kIntroducer;
          return 0;
        }
        if (!Have(s, 1 + length)) break;
        s->at += 1 + length;
      }
      return Short(s);
    case kTrailer:
      return IMG_DECODE_FINISHED;
    default:
      return IMG_DECODE_FINISHED;
  }
}

}  // namespace

void Img_GifInitFuncs(GifDecoderFuncs* table) {
  table->funcs = {Img_GifSniff,  Img_GifCreate,    Img_GifDestroy,
                  Img_GifDecode, Img_GifDirtyRect, Img_GifReleaseFrame};
  table->delay_unit_ms = 10;
  table->zero_delay_ms = 100;
}

void Img_GifTermFuncs(GifDecoderFuncs*) {}

int Img_GifSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height) {
  if (available < 13) return Img_SniffShort(available, total);
  if (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0) {
    return IMG_SNIFF_NOT_MINE;
  }
  return Img_SniffSize(Le16(data + 6), Le16(data + 8), max_width, max_height, out_width,
                       out_height);
}

MemHandle Img_GifCreate(const ImageDecoderFuncs* funcs) {
  // Zeroed: the palettes start black, never heap garbage.
  MemHandle state = Mem_NewHandleZeroed(sizeof(GifState));
  if (state == nullptr) return nullptr;
  GifState* s = Lock(state);
  s->funcs = funcs;
  s->parse = kHeader;
  s->max_width = s->max_height = -2;
  s->area = {0, 0, -1, -1};
  s->saved_index = kSavedNone;
  s->loop_count = -1;
  Pix_InitSurface(&s->saved, nullptr);
  Mem_UnlockHandle(state);
  return state;
}

void Img_GifDestroy(MemHandle state) {
  if (state == nullptr) return;
  GifState* s = Lock(state);
  if (s->saved_index == kSavedInRecord) Pix_FreePixels(&s->saved);
  Mem_UnlockHandle(state);
  Mem_FreeHandle(state);
}

int Img_GifDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height) {
  GifState* s = Lock(state);
  if (s->parse == kDone) {
    Mem_UnlockHandle(state);
    return IMG_DECODE_FINISHED;
  }
  s->image = image;
  s->data = data;
  s->end = available;
  s->all_present = Img_AllPresent(available, total);
  Img_TakeLimits(&s->max_width, &s->max_height, max_width, max_height);
  uint8_t* stack = const_cast<GifDecoderFuncs*>(TableOf(s))->lzw_stack;
  int result = 0;
  while (result == 0) result = Step(s, stack);
  if (result & IMG_DECODE_FINISHED) {
    s->parse = kDone;
    DecodedImage* record = Img_LockRecord(image);
    if (s->frames > 0 && record->loop_count == IMG_LOOPS_UNSET) {
      record->loop_count = IMG_LOOPS_SINGLE;
    }
    Img_UnlockRecord(image);
  }
  s->data = nullptr;
  Mem_UnlockHandle(state);
  return result;
}

int Img_GifDirtyRect(MemHandle state, Rect* out) {
  GifState* s = Lock(state);
  *out = s->area;
  Mem_UnlockHandle(state);
  return 0;
}

void Img_GifReleaseFrame(MemHandle state, MemHandle image, int32_t frame) {
  GifState* s = Lock(state);
  if (frame == s->saved_index) {
    PixelSurface* surface = Img_LockFrame(image, frame);
    if (surface) {
      s->saved = *surface;
      Pix_InitSurface(surface, surface->registry);
      Img_UnlockFrame(image, frame);
      s->saved_index = kSavedInRecord;
    }
  } else {
    Img_FreeFrame(image, frame);
  }
  Mem_UnlockHandle(state);
}
