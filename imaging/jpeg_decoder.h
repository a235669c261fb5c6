// JPEG decoder: baseline and progressive JPEG files, arriving piece by
// piece, into one format-1 frame (32-bit words, transparency byte 0) of a
// DecodedImage, through libjpeg's decompressor.
//
// Does not: block or use threads (libjpeg reads through a source manager
// that suspends when the data runs dry), read CMYK files, apply colour
// profiles, or reduce by any factor but the DCT scales 1/2, 1/4 and 1/8
// (the largest reduction whose result still covers the caller's limits).
//
// A progressive file that is still arriving is shown scan by scan
// (buffered-image mode); one that is complete when decoding starts is
// decoded in one pass, and decoded again scan by scan when that pass fails.
// The MNG decoder uses the same table for the JPEG data of JNG images.
#pragma once

#include <cstdint>

#include "imaging/decoded_image.h"

void Img_JpegInitFuncs(ImageDecoderFuncs* table);
void Img_JpegTermFuncs(ImageDecoderFuncs* table);
int Img_JpegSniff(const uint8_t* data, int32_t available, int32_t total, int32_t max_width,
                  int32_t max_height, int32_t* out_width, int32_t* out_height);
MemHandle Img_JpegCreate(const ImageDecoderFuncs* funcs);
void Img_JpegDestroy(MemHandle state);
int Img_JpegDecode(MemHandle state, MemHandle image, const uint8_t* data, int32_t available,
                   int32_t total, int32_t max_width, int32_t max_height);
int Img_JpegDirtyRect(MemHandle state, Rect* out);  // -1: the whole image
void Img_JpegReleaseFrame(MemHandle state, MemHandle image, int32_t frame);

// The DCT scale denominator (1, 2, 4 or 8) for a width x height file and the
// limits (negative: none).
int32_t Img_JpegScaleDenominator(int32_t max_width, int32_t max_height, int32_t width,
                                 int32_t height);
