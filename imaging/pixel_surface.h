// Pixel surfaces: the engine's one kind of bitmap (decoded image frames,
// offscreen drawing targets, plug-in bitmaps).
//
// Does not: allocate the surface record (it is embedded in its owner), take
// locks for threads (locks are lock counts on movable buffers), or keep an
// address to its pixels between calls: every use of pixel memory goes through
// a Pix_Lock / Pix_Unlock pair, so buffers may move between uses.
//
// A surface names a pixel format (pixel_format.h), a size, a row stride and up
// to three memory blocks: the pixels, an optional 8-bit transparency plane
// (0 opaque, 255 transparent) and an extra block (the palette of indexed
// formats). Where the memory lives is the storage kind: engine buffers the
// surface owns, memory owned by the caller, or a callback that yields it.
// Results: 1 done, 0 failed (out of memory, empty slot, bad size).
#pragma once

#include <cstdint>

#include "base/region.h"
#include "imaging/pixel_format.h"

enum : uint32_t {
  PIX_STORAGE_NONE = 0,              // no pixel memory
  PIX_STORAGE_BUFFERS = 1,           // movable engine buffers, owned by the surface
  PIX_STORAGE_CALLER = 2,            // addresses of memory the caller owns
  PIX_STORAGE_CALLBACK = 3,          // a lock callback yields the memory
  PIX_STORAGE_MASK = 3,              // flags bits 0-1
  PIX_FLAG_COMPLETE = 4,             // every row of the frame has been delivered
  PIX_FLAG_CONVERTED = 8,            // pixels are in their display format; never converted again
  PIX_FLAG_TRANSPARENCY = 16,        // the format carries transparency (changes what draw skips)
  PIX_FLAG_TRANSPARENT_COLOUR = 64,  // the frame uses a transparent colour
};

// Lock callback of storage kind 3: mode 1 locks, fills the two out-words and
// answers the pixel address; mode 0 (both out pointers null) unlocks.
using PixLockFn = uint8_t* (*)(void* context, uint8_t** out_plane, uint8_t** out_extra,
                               int32_t mode);

struct PixelSurface {
  PixelFormatRegistry* registry;  // set at init; kept by every reset
  const PixelFormatDesc* format;  // bound operation record
  int32_t format_code;            // PIX_FMT_* code; 0 after init
  int32_t plane_format;           // indexed surfaces: format whose plane converters carry over
  uint32_t flags;                 // storage kind (bits 0-1) | PIX_FLAG_*
  int32_t width;                  // pixels
  int32_t height;                 // rows
  int32_t stride;                 // bytes per pixel row, a multiple of 4; -1 when too large
  int32_t plane_stride;           // bytes per plane row: width (not aligned)
  int32_t ready_rows;             // rows from the top that hold decoded data
  int32_t changed_top;            // first row of the band changed by the last decode step
  int32_t changed_rows;           // rows in that band
  int32_t duration;               // animation frame display time, ms; -1 none
  void* pixels;  // kind 1: MemHandle of the pixels; 2: their address; 3: callback context
  void* plane;   // kind 1: MemHandle of the plane or null; 2: address or null; 3: PixLockFn
  void* extra;   // kind 1: MemHandle of the palette or null; 2: address or null
};

// Setup and storage.
void Pix_InitSurface(PixelSurface* surface, PixelFormatRegistry* registry);
void Pix_SetFormat(PixelSurface* surface, int32_t code);
void Pix_SetPlaneFormat(PixelSurface* surface, int32_t code);
void Pix_RebindFormat(PixelSurface* surface, int32_t code);
void Pix_SetSize(PixelSurface* surface, int32_t width, int32_t height);
int32_t Pix_StrideFor(int32_t bytes_per_pixel, int32_t width);  // -1 when too large
int Pix_AllocPixels(PixelSurface* surface);
void Pix_FreePixels(PixelSurface* surface);
void Pix_TermSurface(PixelSurface* surface);
void Pix_AttachPixels(PixelSurface* surface, void* pixels, void* plane, void* extra);
void Pix_AttachCallback(PixelSurface* surface, void* context, PixLockFn callback);
uint8_t* Pix_Lock(PixelSurface* surface, uint8_t** out_plane, uint8_t** out_extra);
void Pix_Unlock(PixelSurface* surface);
int Pix_HasTransparency(const PixelSurface* surface);

// Pixel operations: each forwards to a slot of the format record and does
// nothing (Pix_ConvertFormat: answers 0) when that slot is empty.
void Pix_ClearRect(PixelSurface* surface, const Rect* rect);
void Pix_FillRect(PixelSurface* surface, const Rect* rect, uint32_t colour);
void Pix_DrawInto(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination,
                  const Rect* clip);
void Pix_StretchInto(PixelSurface* source, PixelSurface* destination, const Rect* placement,
                     const Rect* clip);
void Pix_MoveRect(PixelSurface* surface, const Rect* rect, int32_t dx, int32_t dy);
int Pix_ConvertFormat(PixelSurface* surface, int32_t code);

// Scaled copies into an initialised destination, whose storage is replaced.
// The progress band (ready_rows, changed_top, changed_rows) is carried over,
// scaled to the new size.
int Pix_ScaleTo(PixelSurface* source, int32_t width, int32_t height, PixelSurface* destination);
int Pix_Resample(PixelSurface* source, int32_t width, int32_t height, const Rect* rect,
                 PixelSurface* destination);

// Copies. Pix_CopyPixels needs two surfaces of the same size and stride (and
// does nothing otherwise); Pix_CopyArea copies the destination's size from
// (x, y) of the source, clipped to the source.
void Pix_CopyPixels(PixelSurface* source, PixelSurface* destination);
void Pix_CopyArea(PixelSurface* source, int32_t x, int32_t y, PixelSurface* destination);
int Pix_MakeCopy(PixelSurface* destination, int32_t code, int32_t width, int32_t height,
                 PixelSurface* source);
int Pix_MakeCopyOfArea(PixelSurface* destination, int32_t code, int32_t width, int32_t height,
                       const Rect* rect, PixelSurface* source);
