// Decoded images and the decoder table.
//
// Does not: decode any format itself (the decoders fill an ImageDecoderFuncs
// record each), keep the table of registered decoders (the engine's page
// services do), play animations (it only keeps what the player reads), or
// keep pointers to frames across calls (the record and its frame array are
// movable: lock a frame, use it, unlock it).
//
// Every image format is an incremental decoder behind six operations. The
// caller sniffs the first bytes for the size, creates a decoder state, feeds
// it all the bytes received so far after every arrival until it reports that
// it is finished, destroys the state and converts the finished frames once to
// the display format. Decoders write into a DecodedImage: a movable record
// with the image size, a loop count and one PixelSurface per frame. The
// ImageFormatTable chooses the pixel format a decoder uses for a frame and
// the display format a finished frame is converted to.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/region.h"
#include "imaging/pixel_surface.h"

// Sniff results.
enum : int {
  IMG_SNIFF_NEED_DATA = 0,   // more bytes are needed
  IMG_SNIFF_RECOGNISED = 1,  // this format; the size is known (already fitted)
  IMG_SNIFF_NOT_MINE = 3,    // not this format, or unusable
};

// Decode-step result bits and the values in use.
enum : int {
  IMG_DECODE_PROGRESS = 0,     // call again
  IMG_DECODE_FINISHED = 1,     // bit 0: finished; never feed again
  IMG_DECODE_NEED_DATA = 2,    // bit 1 alone: nothing changed until more data comes
  IMG_DECODE_ERROR = 3,        // bits 0 and 1: bad data, decoding stopped
  IMG_DECODE_FRAME_READY = 4,  // bit 2: a frame is complete or new rows are displayable
};

// Content-type ids under which the engine registers the decoders.
enum : int32_t {
  IMG_TYPE_GIF = 14,
  IMG_TYPE_JPEG = 15,
  IMG_TYPE_PNG = 17,
  IMG_TYPE_BMP = 18,
  IMG_TYPE_MNG = 19,
  IMG_TYPE_WBMP = 37,
};

struct ImageDecoderFuncs;

// data: every byte received so far, from the first byte of the resource; the
// buffer may move between calls. total: the resource's full length when known
// (available = total means no more data will come). Limits of 0 or below mean
// none; -1 at sniff time.
using ImgSniffFn = int (*)(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                           int32_t max_height, int32_t* out_width, int32_t* out_height);
// A decoder state: a MemHandle whose record begins with the pointer to the
// ImageDecoderFuncs it was created from; null when out of memory.
using ImgCreateFn = MemHandle (*)(const ImageDecoderFuncs* funcs);
using ImgDestroyFn = void (*)(MemHandle state);
using ImgDecodeFn = int (*)(MemHandle state, MemHandle image, const uint8_t* data,
                            int32_t available, int32_t total, int32_t max_width,
                            int32_t max_height);
// -1: no rectangle (the whole image); 0: out is filled.
using ImgDirtyRectFn = int (*)(MemHandle state, Rect* out);
using ImgReleaseFrameFn = void (*)(MemHandle state, MemHandle image, int32_t frame);

// The six operations of one format. Formats with parameters (GIF, MNG)
// embed this record first in a larger one of their own.
struct ImageDecoderFuncs {
  ImgSniffFn sniff;                 // 0
  ImgCreateFn create;               // 1
  ImgDestroyFn destroy;             // 2
  ImgDecodeFn decode;               // 3
  ImgDirtyRectFn dirty_rect;        // 4
  ImgReleaseFrameFn release_frame;  // 5: the frame's pixels are no longer needed
};

// Purposes: which decoding format a decoder asks the table for.
enum : int32_t {
  IMG_PURPOSE_OPAQUE = 0,         // BMP, WBMP, JPEG (format 1)
  IMG_PURPOSE_TRANSPARENT = 1,    // PNG, composed MNG frames, other drawing code (format 2)
  IMG_PURPOSE_2 = 2,              // no user (format 6)
  IMG_PURPOSE_GIF_FULL = 3,       // GIF frame covering the screen without transparency (1)
  IMG_PURPOSE_GIF_OTHER = 4,      // any other GIF frame (format 2)
  IMG_PURPOSE_5 = 5,              // no user (format 2)
  IMG_PURPOSE_PALETTE_INDEX = 6,  // palette-index mode of PNG and MNG (format 20)
  IMG_PURPOSES = 7,
};

struct ImageFormatTable {
  int32_t decode_format[IMG_PURPOSES];         // words 0-6: decoding format by purpose
  int32_t display_format[PIX_FMT_CODE_LIMIT];  // words 7-37: display format of format f
  int32_t max_loops;                           // word 38: loop-count limit, -1 none
  PixelFormatRegistry* registry;               // word 39
  MemHandle spare_pixels;                      // word 40: a freed large frame's pixel buffer,
                                               // kept for the next frame (null: none)
};

// End actions: what the player shows after the last loop.
enum : int32_t {
  IMG_END_LAST_FRAME = 0,
  IMG_END_NOTHING = 1,
  IMG_END_FIRST_FRAME = 2,
};

// Loop counts besides a number of plays (0 = for ever).
enum : int32_t {
  IMG_LOOPS_UNSET = -1,
  IMG_LOOPS_SINGLE = -2,  // single image, or finished without a loop count
};

struct DecodedImage {
  ImageFormatTable* owner;  // chooses the pixel formats
  int32_t end_action;       // IMG_END_* in bits 0-1
  int32_t frame_count;      // allocated frames
  int32_t loop_count;       // plays (0 for ever) or IMG_LOOPS_*
  int32_t width;            // pixels, after fitting to the limits
  int32_t height;           // rows
  int32_t current_frame;    // chosen by the player; -1 at creation
  uint32_t created;         // engine clock at creation, ms
  int32_t loops_played;     // completed loops, kept by the player
  PixelSurface frame0;      // frame 0, inline
  MemHandle frame_array;    // surfaces of frames 1.. (frame k at k - 1); null below 2 frames
};

// The format table.
void Img_InitFormatTable(ImageFormatTable* table, PixelFormatRegistry* registry);
void Img_TermFormatTable(ImageFormatTable* table);  // frees the spare frame buffer
// Frees the spare frame buffer, for a low-memory handler: 1 when there was one.
int Img_ReleaseSpareFrame(ImageFormatTable* table);
void Img_SetTableEntry(ImageFormatTable* table, int32_t format, int32_t display_format);

// Fits a size to the limits (0 or below: none). A height limit alone keeps
// the aspect ratio, a width limit alone too; both clamp each side on its own.
// A side never becomes 0 from a larger value.
void Img_FitSize(int32_t* width, int32_t* height, int32_t max_width, int32_t max_height);

// Images. Handles are null on failure; results 1 done, 0 failed.
MemHandle Img_Create(ImageFormatTable* table);
void Img_Destroy(MemHandle image);
void Img_Clear(MemHandle image);
int32_t Img_FrameCount(MemHandle image);
int32_t Img_LoopCount(MemHandle image);
int32_t Img_Width(MemHandle image);
int32_t Img_Height(MemHandle image);
uint32_t Img_Created(MemHandle image);
int32_t Img_EndAction(MemHandle image);
DecodedImage* Img_LockRecord(MemHandle image);
void Img_UnlockRecord(MemHandle image);

int Img_SetFirstFrame(MemHandle image, int32_t purpose, int32_t width, int32_t height);
int Img_SetFrameFormat(MemHandle image, int32_t format, int32_t width, int32_t height);
int Img_AddFrame(MemHandle image, int32_t purpose, int32_t frame);

// The frame's surface, locked with the record (and the frame array); null for
// a frame that does not exist. Frame 0 for frame < 1 or a one-frame image.
PixelSurface* Img_LockFrame(MemHandle image, int32_t frame);
void Img_UnlockFrame(MemHandle image, int32_t frame);

void Img_CopyFrame(MemHandle image, int32_t from, int32_t to);
void Img_FreeFrame(MemHandle image, int32_t frame);
int Img_ConvertFrames(MemHandle image);
int32_t Img_CountDisplayFrames(MemHandle image);
MemHandle Img_MakeTiled(MemHandle image, int32_t width, int32_t height);

// Dispatch for callers that hold a table or a decoder state.
int Img_CallSniff(const ImageDecoderFuncs* funcs, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height, int32_t* out_width,
                  int32_t* out_height);
MemHandle Img_CallCreate(const ImageDecoderFuncs* funcs);
int Img_CallDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height);
void Img_CallDestroy(MemHandle state);
int Img_CallDirtyRect(MemHandle state, Rect* out);
void Img_CallReleaseFrame(MemHandle state, MemHandle image, int32_t frame);
