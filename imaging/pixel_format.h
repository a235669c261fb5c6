// Pixel formats: the operation record of each of the engine's 21 pixel
// formats, kept in one registry per engine.
//
// Does not: blend. A pixel is either drawn or skipped; transparency is a
// per-pixel value (0 opaque, 255 fully transparent), never an alpha. Does not
// check that the two surfaces of a draw share a format: it checks only that
// they share a pixel width, and does nothing otherwise.
//
// Every surface names its format by a small code; `Pix_FindFormat` gives the
// operation record of that code (codes without a record of their own get the
// format-2 record). The operations are plain loops over locked pixel memory,
// reached through the surface operations of pixel_surface.h. The in-place
// converters (slot `convert`) and the smoothing resamplers of formats 5 and 9
// live in pixel_convert.cc.
#pragma once

#include <cstdint>

#include "base/region.h"

struct PixelSurface;
struct PixelFormatRegistry;

// Format codes. "T" is the transparency byte in bits 24-31 of a 32-bit pixel
// word (0 opaque, 255 fully transparent); "plane" formats keep transparency in
// a separate 8-bit plane instead and their pixels carry colour only.
enum : int32_t {
  PIX_FMT_TRGB32 = 1,                // T, red 16-23, green 8-15, blue 0-7; drawn as is
  PIX_FMT_TRGB32_KEYED = 2,          // as 1; draw skips T = 255
  PIX_FMT_TRGB32_PLANE = 3,          // as 1 (T kept in the word) plus a plane
  PIX_FMT_RGB565 = 4,                // red 11-15, green 5-10, blue 0-4
  PIX_FMT_RGB565_SWAPPED = 5,        // format 4 stored high byte first
  PIX_FMT_TRGB1555 = 6,              // bit 15 transparent, red 10-14, green 5-9, blue 0-4
  PIX_FMT_TRGB1555_SWAPPED = 7,      // format 6 high byte first; decoding only, no record
  PIX_FMT_RGB565_PLANE = 8,          // format 4 plus a plane
  PIX_FMT_RGB565_SWAPPED_PLANE = 9,  // format 5 plus a plane
  PIX_FMT_RGB565_GKEY = 10,          // RGB565, green bit 5 set on every opaque pixel
  PIX_FMT_RGB444 = 11,               // red 8-11, green 4-7, blue 0-3
  PIX_FMT_RGB444_PLANE = 13,         // format 11 plus a plane
  PIX_FMT_RGB332 = 14,               // red 5-7, green 2-4, blue 0-1
  PIX_FMT_RGB332_PLANE = 16,         // format 14 plus a plane
  PIX_FMT_PLANE_19 = 19,             // gets a plane, no record of its own
  PIX_FMT_BYTE_KEY8 = 20,            // one byte per pixel, 8 = transparent
  PIX_FMT_INDEX8 = 21,               // 8-bit palette index; palette in the extra block
  PIX_FMT_INDEX4 = 22,               // 4-bit indexes, high bits first; no record
  PIX_FMT_INDEX2 = 23,               // 2-bit indexes; no record
  PIX_FMT_INDEX1 = 24,               // 1-bit indexes; no record
  PIX_FMT_TBGR32 = 25,               // format 1 with red and blue exchanged
  PIX_FMT_TBGR32_PLANE = 26,         // format 25 plus a plane
  PIX_FMT_ARGB1555 = 27,             // bit 15 set when not fully opaque, red 10-14 ...
  PIX_FMT_ARGB1555_PLANE = 28,       // format 27 plus a plane
  PIX_FMT_RGB332_ALT = 29,           // 8-bit pixel of the 14 family
  PIX_FMT_RGB332_ALT_PLANE = 30,     // 8-bit pixel of the 16 family, plus a plane
  PIX_FMT_CODE_LIMIT = 31,           // codes 0..30 are known
  PIX_FORMAT_RECORDS = 21,           // records in a registry
};

// The operations of one format; an empty slot is null and the surface
// operation that would call it does nothing.
using PixClearFn = void (*)(PixelSurface* surface, const Rect* rect);
using PixFillFn = void (*)(PixelSurface* surface, const Rect* rect, uint32_t colour);
using PixResampleFn = int (*)(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                              PixelSurface* destination);
using PixDrawFn = void (*)(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination,
                           const Rect* clip);
using PixConvertFn = int (*)(PixelSurface* surface, int32_t code);
using PixStretchFn = void (*)(PixelSurface* source, PixelSurface* destination,
                              const Rect* placement, const Rect* clip);
using PixMoveFn = void (*)(PixelSurface* surface, const Rect* rect, int32_t dx, int32_t dy);

// One format's record; the slot numbers in the comments are those the surface
// operations are described by.
struct PixelFormatDesc {
  int32_t code;             // 0: format code
  int32_t bytes_per_pixel;  // 1: 1, 2 or 4; the stride rule uses it
  intptr_t reserved2[2];    // 2, 3: 0
  PixClearFn clear;         // 4: make a rectangle transparent
  PixFillFn fill;           // 5: fill a rectangle with a pixel of this format
  intptr_t reserved6[2];    // 6, 7: 0
  PixResampleFn resample;   // 8: size, allocate and fill a scaled copy
  PixDrawFn draw;           // 9: copy an area, skipping transparent pixels
  PixConvertFn convert;     // 10: rewrite a surface of another format into this one
  PixStretchFn stretch;     // 11: nearest-neighbour scaled draw
  PixMoveFn move;           // 12: move a rectangle inside the surface
};

struct PixelFormatRegistry {
  int32_t smoothing;  // 0: resampling is nearest-neighbour; else formats 5 and 9 average
  PixelFormatDesc formats[PIX_FORMAT_RECORDS];  // in the order 2, 1, 3, 8, 9, 6, 4, 5, ...
};

// Fills the registry (smoothing 0). Term does nothing.
void Pix_InitFormatRegistry(PixelFormatRegistry* registry);
void Pix_TermFormatRegistry(PixelFormatRegistry* registry);

// The record of `code`; the format-2 record for a code without one.
const PixelFormatDesc* Pix_FindFormat(const PixelFormatRegistry* registry, int32_t code);

// Properties of a code, from the one format table.
int Pix_IsPlaneFormat(int32_t code);           // 1 when Pix_AllocPixels gives it a plane
int Pix_FormatSetsTransparency(int32_t code);  // 1 when Pix_SetFormat sets flag 16

// Gives an initialised destination the source's format, the size
// width x height and fresh engine buffers (its old storage is freed); 0 when
// they cannot be had or the size is negative.
int Pix_BeginResample(PixelSurface* source, int32_t width, int32_t height,
                      PixelSurface* destination);

// Resamplers shared between the format table and the converters' file.
int Pix_ResampleNearest(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                        PixelSurface* destination);
int Pix_ResampleSmooth565(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                          PixelSurface* destination);
