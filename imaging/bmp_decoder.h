// BMP and WBMP decoders: uncompressed Windows bitmaps and WAP wireless
// bitmaps, arriving piece by piece, into one format-1 frame (32-bit words,
// transparency byte 0) of a DecodedImage.
//
// Does not: read compressed bitmaps (RLE, bit fields, embedded JPEG or PNG),
// top-down bitmaps (a negative height), 2-, 16- or 32-bit pixels, or WBMP
// types other than 0. Images larger than the caller's limits are reduced by
// point sampling, never smoothed.
//
// BMP: the file header, an info header read by its own size (the 12-byte
// core header with 3-byte palette entries, or the 40-byte header and its
// larger successors), the palette and bottom-up rows of 1, 4, 8 or 24 bits
// padded to 4 bytes. WBMP: type 0, fixed header 0, width and height as
// variable-length integers, then top-down rows of one bit per pixel
// (1 = white), each padded to a byte.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

void Img_BmpInitFuncs(ImageDecoderFuncs* table);
// Zeroes the first five words of the table.
void Img_BmpTermFuncs(ImageDecoderFuncs* table);
int Img_BmpSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                 int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_BmpCreate(const ImageDecoderFuncs* funcs);
void Img_BmpDestroy(MemHandle state);
int Img_BmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                  int32_t total, int32_t max_width, int32_t max_height);
int Img_BmpDirtyRect(MemHandle state, Rect* out);  // -1: the whole image
void Img_BmpReleaseFrame(MemHandle state, MemHandle image, int32_t frame);

void Img_WbmpInitFuncs(ImageDecoderFuncs* table);
void Img_WbmpTermFuncs(ImageDecoderFuncs* table);
int Img_WbmpSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                  int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_WbmpCreate(const ImageDecoderFuncs* funcs);
void Img_WbmpDestroy(MemHandle state);
int Img_WbmpDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height);
int Img_WbmpDirtyRect(MemHandle state, Rect* out);  // -1: the whole image
void Img_WbmpReleaseFrame(MemHandle state, MemHandle image, int32_t frame);
