#include "imaging/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/decoder_util.h"

// libjpeg writes blue, green, red and a filler byte per pixel; in memory
// that is the word 0xXXRRGGBB, whose filler byte is then cleared.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are little-endian");

namespace {

// Parse states.
enum : int32_t {
  kCreate = 0,
  kHeader = 1,
  kStart = 2,
  kRows = 3,
  kFinish = 4,
  kFinished = 5,
  kStartOutput = 6,
  kOutputRows = 7,
  kFinishOutput = 8,
};

// Flags.
enum : int32_t {
  kEndReached = 2,  // the source met the end of all data
  kOnePass = 4,     // a multi-scan file decoded in one pass
  kBuffered = 8,    // buffered-image mode: shown scan by scan
};

struct JpegState;

// Bound on libjpeg's own memory for one file, bytes.
constexpr long kMaxLibraryMemory = 256L << 20;

// One fixed block: libjpeg's structure, its error manager and the jump
// buffer its error exit returns to.
struct JpegObject {
  jpeg_decompress_struct cinfo;  // the decompressor
  jpeg_error_mgr error;          // libjpeg's error manager, error_exit replaced
  jmp_buf jump;                  // armed during a decode call
};

// The source manager: hands libjpeg the caller's bytes in place; the
// buffer may move between calls, so its position is rebased on every call.
struct JpegSource {
  jpeg_source_mgr pub;  // libjpeg's seven words
  JpegState* state;     // the locked state, refreshed on every call
};

struct JpegState {
  const ImageDecoderFuncs* funcs;  // the table it was created from
  MemHandle image;                 // target image, set on every decode call
  int32_t parse;                   // parse state
  int32_t flags;                   // kEndReached | kOnePass | kBuffered
  const uint8_t* data;             // caller's buffer, valid during one call
  int32_t total;                   // resource length, -1 unknown
  int32_t available;               // bytes received
  int32_t handed;                  // bytes already given to libjpeg
  int64_t skip;                    // bytes libjpeg skips that have not arrived
  JpegObject* object;              // the decompressor (Mem_Alloc) or null
  PixelSurface* locked_frame;      // frame 0 while its pixels are locked, else null
  int32_t rows_written;            // rows of frame 0 written at least once, from the top
  uint8_t* scratch;                // kScratchRows output rows in libjpeg's image pool
  int32_t scratch_stride;          // bytes per scratch row
};

bool AllPresent(const JpegState* s) {
  return Img_AllPresent(s->available, s->total);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<JpegObject*>(cinfo)->jump, 1);
}

void Silent(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

JpegSource* SourceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<JpegSource*>(cinfo->src);
}

boolean FillInput(j_decompress_ptr cinfo) {
  JpegState* s = SourceOf(cinfo)->state;
  if (s->handed >= s->available && AllPresent(s)) s->flags |= kEndReached;
  return FALSE;  // suspend until more data arrives
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  JpegSource* src = SourceOf(cinfo);
  auto n = static_cast<size_t>(count);
  if (n <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    return;
  }
  // Everything received was handed over: the rest lies ahead.
  src->state->skip += static_cast<int64_t>(n - src->pub.bytes_in_buffer);
  src->pub.next_input_byte += src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
}

// After a failure the rows never written show black, not old heap bytes.
void ClearUnwrittenRows(JpegState* s) {
  DecodedImage* record = Img_LockRecord(s->image);
  PixelSurface* frame = &record->frame0;
  if (record->frame_count > 0 && s->rows_written < frame->height) {
    uint8_t* pixels = Pix_Lock(frame, nullptr, nullptr);
    if (pixels) {
      std::memset(pixels + static_cast<int64_t>(frame->stride) * s->rows_written, 0,
                  static_cast<size_t>(frame->stride) * (frame->height - s->rows_written));
    }
    Pix_Unlock(frame);
    s->rows_written = frame->height;
  }
  Img_UnlockRecord(s->image);
}

void DestroyObject(JpegState* s) {
  if (s->locked_frame) {
    Pix_Unlock(s->locked_frame);
    Img_UnlockFrame(s->image, 0);
    s->locked_frame = nullptr;
  }
  if (s->object) {
    jpeg_destroy_decompress(&s->object->cinfo);
    Mem_Free(s->object);
    s->object = nullptr;
  }
}

// Hands libjpeg the bytes that arrived. 1 go on, 0 wait, 3 the data ended.
int Feed(JpegState* s) {
  if (s->flags & kEndReached) return IMG_DECODE_ERROR;
  JpegSource* src = SourceOf(&s->object->cinfo);
  if (s->skip > 0) {
    int64_t reach = s->handed + s->skip;
    if (reach >= s->available) {
      if (AllPresent(s)) return IMG_DECODE_ERROR;
      s->skip = reach - s->available;
      s->handed = s->available;
      src->pub.next_input_byte = s->data + s->handed;
      src->pub.bytes_in_buffer = 0;
      return 0;
    }
    s->handed = static_cast<int32_t>(reach);
    s->skip = 0;
  }
  int32_t unread = static_cast<int32_t>(src->pub.bytes_in_buffer);
  int32_t from = s->handed - unread;
  bool fresh = s->available > s->handed;
  src->pub.next_input_byte = s->data + from;
  src->pub.bytes_in_buffer = static_cast<size_t>(s->available - from);
  s->handed = s->available;
  if (!fresh) return AllPresent(s) ? 1 : 0;
  return 1;
}

int CreateObject(JpegState* s) {
  auto* object = static_cast<JpegObject*>(Mem_Alloc(sizeof(JpegObject)));
  if (object == nullptr) return 0;
  std::memset(object, 0, sizeof *object);
  object->cinfo.err = jpeg_std_error(&object->error);
  object->error.error_exit = ErrorExit;
  object->error.output_message = Silent;
  if (setjmp(object->jump)) {
    jpeg_destroy_decompress(&object->cinfo);
    Mem_Free(object);
    return 0;
  }
  jpeg_CreateDecompress(&object->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  // A header may claim any size, and embedded JNG images reach here without
  // a caller's size check: libjpeg's whole-image buffers (progressive files)
  // fail with an error past this bound instead of exhausting memory.
  object->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  auto* src = static_cast<JpegSource*>((*object->cinfo.mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(&object->cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->state = s;
  object->cinfo.src = &src->pub;
  s->object = object;
  return 1;
}

// Frame 0 in the output size: the one already there after a restart, or a
// new cleared one.
int PrepareFrame(JpegState* s, int32_t width, int32_t height) {
  DecodedImage* record = Img_LockRecord(s->image);
  bool reuse = record->frame_count > 0 && record->frame0.width == width &&
               record->frame0.height == height && (record->frame0.flags & PIX_STORAGE_MASK);
  Img_UnlockRecord(s->image);
  if (!reuse && !Img_SetFirstFrame(s->image, IMG_PURPOSE_OPAQUE, width, height)) return 0;
  record = Img_LockRecord(s->image);
  record->loop_count = IMG_LOOPS_SINGLE;
  PixelSurface* frame = &record->frame0;
  if (!reuse) {
    frame->ready_rows = frame->changed_top = frame->changed_rows = 0;
    s->rows_written = 0;
  }
  Img_UnlockRecord(s->image);
  return 1;
}

// Rows libjpeg writes at a time into the scratch rows.
constexpr int32_t kScratchRows = 4;

// Copies a row of words into the frame with the filler byte cleared. The
// frame is not read again until it is drawn, and is far larger than the
// caches: whole 16-byte blocks of it are written with stores that bypass the
// cache (no read of the old bytes first), as libjpeg writes aligned rows.
void CopyRow(const uint8_t* from, uint8_t* to, int32_t width) {
  const int64_t bytes = static_cast<int64_t>(width) * 4;
  int64_t i = 0;
  auto word = [&] {
    uint32_t one;
    std::memcpy(&one, from + i, 4);
    one &= 0x00FFFFFFu;
    std::memcpy(to + i, &one, 4);
    i += 4;
  };
#if defined(__SSE2__)
  while (i < bytes && (reinterpret_cast<uintptr_t>(to + i) & 15) != 0) word();
  if ((reinterpret_cast<uintptr_t>(to + i) & 15) == 0) {
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    for (; bytes - i >= 16; i += 16) {
      __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_and_si128(four, keep));
    }
  }
#endif
  while (i < bytes) word();
}

// Scratch rows for libjpeg's output, from its image pool. They start 4 bytes
// past a 16-byte boundary on purpose: libjpeg's vector colour converters
// write aligned rows with stores that bypass the cache, and the copy into
// the frame would then read every row back from memory.
int AllocScratch(JpegState* s) {
  j_decompress_ptr cinfo = &s->object->cinfo;
  size_t row = (static_cast<size_t>(cinfo->output_width) * 4 + 15) & ~static_cast<size_t>(15);
  auto* block = static_cast<uint8_t*>((*cinfo->mem->alloc_large)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, row * kScratchRows + 32));
  auto base = (reinterpret_cast<uintptr_t>(block) + 15) & ~static_cast<uintptr_t>(15);
  s->scratch = reinterpret_cast<uint8_t*>(base) + 4;
  s->scratch_stride = static_cast<int32_t>(row);
  return 1;
}

// Reads rows into frame 0 until the pass ends (1) or the data runs dry (0).
int ReadRows(JpegState* s, bool buffered) {
  j_decompress_ptr cinfo = &s->object->cinfo;
  PixelSurface* frame = Img_LockFrame(s->image, 0);
  uint8_t* pixels = Pix_Lock(frame, nullptr, nullptr);
  s->locked_frame = frame;
  const int32_t first = static_cast<int32_t>(cinfo->output_scanline);
  const int32_t height = static_cast<int32_t>(cinfo->output_height);
  const int32_t width = static_cast<int32_t>(cinfo->output_width);
  int done = 1;
  while (pixels && cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows[kScratchRows];
    int32_t line = static_cast<int32_t>(cinfo->output_scanline);
    int32_t n = height - line < kScratchRows ? height - line : kScratchRows;
    for (int32_t i = 0; i < n; ++i)
      rows[i] = s->scratch + static_cast<int64_t>(s->scratch_stride) * i;
    JDIMENSION got = jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(n));
    for (JDIMENSION i = 0; i < got; ++i) {
      CopyRow(rows[i], pixels + static_cast<int64_t>(frame->stride) * (line + i), width);
    }
    if (got == 0) {
      done = 0;
      break;
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // the rows' streamed stores are done before anyone reads them
#endif
  int32_t reached = static_cast<int32_t>(cinfo->output_scanline);
  if (reached > s->rows_written) s->rows_written = reached;
  if (reached > first) {
    int32_t top = frame->changed_rows > 0 ? frame->changed_top : first;
    int32_t end = frame->changed_rows > 0 ? frame->changed_top + frame->changed_rows : reached;
    if (first < top) top = first;
    if (reached > end) end = reached;
    frame->changed_top = top;
    frame->changed_rows = end - top;
  }
  if (!buffered || reached > frame->ready_rows) frame->ready_rows = reached;
  s->locked_frame = nullptr;
  Pix_Unlock(frame);
  Img_UnlockFrame(s->image, 0);
  return done;
}

// Runs the states with the jump buffer armed by the caller.
int RunStates(JpegState* s, int32_t max_width, int32_t max_height) {
  j_decompress_ptr cinfo = &s->object->cinfo;
  for (;;) {
    switch (s->parse) {
      case kHeader: {
        int read = jpeg_read_header(cinfo, TRUE);
        if (read == JPEG_SUSPENDED) return IMG_DECODE_PROGRESS;
        if (read != JPEG_HEADER_OK) ERREXIT(cinfo, JERR_NO_IMAGE);
        cinfo->out_color_space = JCS_EXT_BGRX;
        if (jpeg_has_multiple_scans(cinfo)) {
          if ((s->flags & (kOnePass | kBuffered)) || !AllPresent(s)) {
            s->flags |= kBuffered;
          } else {
            s->flags |= kOnePass;
          }
        }
        cinfo->buffered_image = (s->flags & kBuffered) ? TRUE : FALSE;
        s->parse = kStart;
        break;
      }
      case kStart: {
        cinfo->scale_num = 1;
        cinfo->scale_denom = static_cast<unsigned>(Img_JpegScaleDenominator(
            max_width, max_height, static_cast<int32_t>(cinfo->image_width),
            static_cast<int32_t>(cinfo->image_height)));
        if (!jpeg_start_decompress(cinfo)) return IMG_DECODE_PROGRESS;
        if (!PrepareFrame(s, static_cast<int32_t>(cinfo->output_width),
                          static_cast<int32_t>(cinfo->output_height))) {
          return IMG_DECODE_ERROR;
        }
        AllocScratch(s);
        s->parse = (s->flags & kBuffered) ? kStartOutput : kRows;
        break;
      }
      case kRows:
        if (!ReadRows(s, false)) return IMG_DECODE_PROGRESS;
        s->parse = kFinish;
        break;
      case kFinish:
        if (!jpeg_finish_decompress(cinfo)) return IMG_DECODE_PROGRESS;
        DestroyObject(s);
        s->parse = kFinished;
        return IMG_DECODE_FINISHED | IMG_DECODE_FRAME_READY;
      case kStartOutput:
        if (!jpeg_start_output(cinfo, cinfo->input_scan_number)) return IMG_DECODE_PROGRESS;
        s->parse = kOutputRows;
        break;
      case kOutputRows:
        if (!ReadRows(s, true)) return IMG_DECODE_PROGRESS;
        s->parse = kFinishOutput;
        break;
      case kFinishOutput:
        if (!jpeg_finish_output(cinfo)) return IMG_DECODE_PROGRESS;
        s->parse = jpeg_input_complete(cinfo) ? kFinish : kStartOutput;
        break;
      default:
        return IMG_DECODE_ERROR;
    }
  }
}

// A one-pass decode of a multi-scan file that failed starts again from the
// first byte, scan by scan, to show the scans that are there. 1 restarted.
int Restart(JpegState* s) {
  if ((s->flags & (kOnePass | kBuffered)) != kOnePass) return 0;
  DestroyObject(s);
  s->parse = kCreate;
  s->flags = kOnePass | kBuffered;
  s->handed = 0;
  s->skip = 0;
  return 1;
}

int Run(JpegState* s, int32_t max_width, int32_t max_height) {
  for (;;) {
    if (s->parse == kCreate) {
      if (!CreateObject(s)) return IMG_DECODE_ERROR;
      s->parse = kHeader;
    }
    int fed = Feed(s);
    if (fed == 0) return IMG_DECODE_PROGRESS;
    if (fed == IMG_DECODE_ERROR) {
      if (Restart(s)) continue;
      DestroyObject(s);
      return IMG_DECODE_ERROR;
    }
    if (setjmp(s->object->jump)) {
      int code = s->object->error.msg_code;
      if (code != JERR_OUT_OF_MEMORY && Restart(s)) continue;
      DestroyObject(s);
      return IMG_DECODE_ERROR;
    }
    int result = RunStates(s, max_width, max_height);
    if (result == IMG_DECODE_ERROR) DestroyObject(s);
    return result;
  }
}

// The marker scan: 0 more data, 1 the size is known, 3 bad.
int ScanMarkers(const uint8_t* data, int32_t length, int32_t* width, int32_t* height) {
  *width = *height = 0;
  int32_t at = 0;
  for (;;) {
    while (at < length && data[at] != 0xFF) ++at;
    while (at < length && data[at] == 0xFF) ++at;
    if (at >= length) return 0;
    uint8_t marker = data[at++];
    if ((marker >= 0xD0 && marker <= 0xD8) || marker == 0x01) continue;
    if (marker == 0xD9 || marker == 0xDA) break;
    if (length - at < 2) return 0;
    int32_t size = data[at] << 8 | data[at + 1];
    if (size < 2) return 3;
    if (length - at < size) return 0;
    const uint8_t* p = data + at;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
      if (size < 8) return 3;
      *height = p[3] << 8 | p[4];
      *width = p[5] << 8 | p[6];
    } else if (marker == 0xDC) {
      if (size < 4) return 3;
      *height = p[2] << 8 | p[3];
    }
    at += size;
  }
  return *width < 1 || *height < 1 ? 3 : 1;
}

}  // namespace

void Img_JpegInitFuncs(ImageDecoderFuncs* table) {
  *table = {Img_JpegSniff,  Img_JpegCreate,    Img_JpegDestroy,
            Img_JpegDecode, Img_JpegDirtyRect, Img_JpegReleaseFrame};
}

void Img_JpegTermFuncs(ImageDecoderFuncs*) {}

int32_t Img_JpegScaleDenominator(int32_t max_width, int32_t max_height, int32_t width,
                                 int32_t height) {
  if (max_width < 0 && max_height < 0) return 1;
  int64_t w = width, h = height, mw = max_width, mh = max_height;
  if (w + 7 >= 8 * mw && h + 7 >= 8 * mh) return 8;
  if (w + 3 >= 4 * mw && h + 3 >= 4 * mh) return 4;
  if (w + 1 < 2 * mw || h + 1 < 2 * mh) return 1;
  return 2;
}

int Img_JpegSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                  int32_t max_height, int32_t* out_width, int32_t* out_height) {
  int32_t width, height;
  int scan = ScanMarkers(data, available, &width, &height);
  if (scan == 0) {
    return Img_SniffShort(available, total);
  }
  if (scan == 3) return IMG_SNIFF_NOT_MINE;
  int32_t d = Img_JpegScaleDenominator(max_width, max_height, width, height);
  *out_width = (width + d - 1) / d;
  *out_height = (height + d - 1) / d;
  return IMG_SNIFF_RECOGNISED;
}

MemHandle Img_JpegCreate(const ImageDecoderFuncs* funcs) {
  MemHandle state = Mem_NewHandleZeroed(sizeof(JpegState));
  if (state == nullptr) return nullptr;
  auto* s = static_cast<JpegState*>(Mem_LockHandle(state));
  s->funcs = funcs;
  s->parse = kCreate;
  Mem_UnlockHandle(state);
  return state;
}

void Img_JpegDestroy(MemHandle state) {
  if (state == nullptr) return;
  auto* s = static_cast<JpegState*>(Mem_LockHandle(state));
  DestroyObject(s);
  Mem_UnlockHandle(state);
  Mem_FreeHandle(state);
}

int Img_JpegDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height) {
  auto* s = static_cast<JpegState*>(Mem_LockHandle(state));
  s->image = image;
  s->data = data;
  s->total = total;
  s->available = available;
  if (s->object) SourceOf(&s->object->cinfo)->state = s;
  int result;
  if (s->parse == kFinished) {
    result = IMG_DECODE_FINISHED;
  } else if (s->parse != kCreate && s->object == nullptr) {
    result = IMG_DECODE_ERROR;
  } else {
    result = Run(s, max_width, max_height);
  }
  if (result == IMG_DECODE_ERROR) ClearUnwrittenRows(s);
  if ((result & IMG_DECODE_FINISHED) && Img_FrameCount(image) == 1) {
    DecodedImage* record = Img_LockRecord(image);
    record->frame0.flags |= PIX_FLAG_COMPLETE;
    Img_UnlockRecord(image);
  }
  s->data = nullptr;
  Mem_UnlockHandle(state);
  return result;
}

int Img_JpegDirtyRect(MemHandle, Rect*) {
  return -1;
}

void Img_JpegReleaseFrame(MemHandle, MemHandle image, int32_t frame) {
  Img_FreeFrame(image, frame);
}
