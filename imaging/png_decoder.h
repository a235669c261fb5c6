// PNG decoder: PNG streams, arriving piece by piece, into one 32-bit
// format-2 frame of a DecodedImage, through libpng's progressive reader.
//
// Does not: apply gamma, colour profiles or the background chunk, keep more
// than 8 bits per sample (16-bit samples keep their high byte), show
// animation chunks, or smooth when it reduces: rows and columns are
// point-sampled to the caller's limits (the first source row of each output
// row wins).
//
// Every colour type and bit depth becomes words of transparency (0 opaque,
// 255 transparent), red, green and blue. Interlaced files show each pass as
// it arrives. The MNG decoder drives the same decoder for embedded images,
// with three settings of its own: a stream without signature, a global
// palette, and a palette-index mode.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

void Img_PngInitFuncs(ImageDecoderFuncs* table);
void Img_PngTermFuncs(ImageDecoderFuncs* table);
int Img_PngSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_PngCreate(const ImageDecoderFuncs* funcs);
void Img_PngDestroy(MemHandle state);
int Img_PngDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height);
int Img_PngDirtyRect(MemHandle state, Rect* out);  // -1: the whole image
void Img_PngReleaseFrame(MemHandle state, MemHandle image, int32_t frame);

// Settings for embedded streams. A global palette is given as engine words
// 0xTTRRGGBB (null frees it); it stands in for an empty palette chunk.
// 1 done, 0 out of memory.
int Img_PngSetGlobalPalette(MemHandle state, const uint32_t* palette, int32_t count);
void Img_PngSetNoSignature(MemHandle state);
void Img_PngSetClutMode(MemHandle state);
