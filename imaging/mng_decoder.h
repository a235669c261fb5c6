// MNG decoder: MNG animations (and plain PNG files under the MNG content
// type), arriving piece by piece, into full-size 32-bit frames of a
// DecodedImage.
//
// Does not: decode images itself (embedded PNG images go to the PNG decoder
// without signature, the first JDAT chunk of a JNG image to the JPEG decoder
// as a complete stream), read JNG alpha data, or act on the chunks that
// loop, save, seek, clone, move, clip or show objects: they are skipped. The
// caller's size limits are not applied.
//
// Each decoded layer is composed into the output frames by the framing mode,
// the object position and the clipping boxes; frame times come from the
// frame chunk's delay and the header's tick rate, the loop count and what is
// shown after the last loop from the termination chunk.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

// The MNG table: the six operations and the two decoders it hands embedded
// images to.
struct MngDecoderFuncs {
  ImageDecoderFuncs funcs;        // the six operations
  const ImageDecoderFuncs* png;   // embedded PNG images
  const ImageDecoderFuncs* jpeg;  // the JPEG data of JNG images
};

void Img_MngInitFuncs(MngDecoderFuncs* table, const ImageDecoderFuncs* png,
                      const ImageDecoderFuncs* jpeg);
void Img_MngTermFuncs(MngDecoderFuncs* table);
int Img_MngSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_MngCreate(const ImageDecoderFuncs* funcs);
void Img_MngDestroy(MemHandle state);
int Img_MngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height);
int Img_MngDirtyRect(MemHandle state, Rect* out);  // -1: the whole image
void Img_MngReleaseFrame(MemHandle state, MemHandle image, int32_t frame);

// An external palette (engine words 0xTTRRGGBB; null frees it) for embedded
// images, and palette-index mode. 1 done, 0 out of memory.
int Img_MngSetPalette(MemHandle state, const uint32_t* palette, int32_t count);
void Img_MngSetClutMode(MemHandle state);
