// GIF decoder: GIF87a and GIF89a streams, arriving piece by piece, into a
// DecodedImage with one full-size 32-bit frame per image block.
//
// Does not: play the animation (the player reads the frames, their durations
// and the loop count), honour the user-input flag, the background colour
// index or the pixel aspect ratio, or keep LZW output between calls.
//
// Frames are composited the way animated GIFs are shown: each starts as a
// copy of the one before (or of an older one, by the disposal method), the
// new image block is drawn into it and its transparent pixels leave the old
// content visible. The loop count comes from the "NETSCAPE2.0" application
// extension. Images larger than the caller's limits are point-sampled down.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

// Longest string a 4096-code LZW table can produce.
inline constexpr int32_t kGifLzwStackBytes = 4096;

// The GIF table: the six operations, two parameters and the LZW output stack
// that every GIF decoder state uses during a call (nothing stays there
// between calls; the decoders run on one thread).
struct GifDecoderFuncs {
  ImageDecoderFuncs funcs;               // the six operations
  int32_t delay_unit_ms;                 // milliseconds per delay unit: 10
  int32_t zero_delay_ms;                 // frame time when the delay is 0: 100
  uint8_t lzw_stack[kGifLzwStackBytes];  // LZW output, last pixel of a string first
};

void Img_GifInitFuncs(GifDecoderFuncs* table);
void Img_GifTermFuncs(GifDecoderFuncs* table);

int Img_GifSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_GifCreate(const ImageDecoderFuncs* funcs);
void Img_GifDestroy(MemHandle state);
int Img_GifDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height);
// The area the decoder paints; always 0.
int Img_GifDirtyRect(MemHandle state, Rect* out);
// Keeps the pixels of a frame that a later restore-to-previous block needs.
void Img_GifReleaseFrame(MemHandle state, MemHandle image, int32_t frame);
