// The in-place format converters (slot 10 of each target format's record)
// and the red-blue exchange they share. Reached through Pix_ConvertFormat;
// declared here for the format table.
//
// Does not: convert between two formats that the target does not list as a
// source (such a call succeeds and changes nothing), or read a palette entry
// past the end of the palette (such an index gives colour 0).
//
// A conversion to a narrower pixel rewrites the pixels from the start of the
// buffer (every row again 4-byte aligned), shrinks the buffer and rebinds the
// format; one that needs a wider pixel builds a new surface and takes it over,
// keeping the progress band. Every failure leaves the surface as it was.
#pragma once

#include <cstdint>

struct PixelSurface;

int Pix_ConvertTo32(PixelSurface* surface, int32_t code);                  // targets 1, 2
int Pix_ConvertTo32Plane(PixelSurface* surface, int32_t code);             // 3
int Pix_ConvertToRgb565(PixelSurface* surface, int32_t code);              // 4
int Pix_ConvertToRgb565Swapped(PixelSurface* surface, int32_t code);       // 5
int Pix_ConvertTo1555(PixelSurface* surface, int32_t code);                // 6
int Pix_ConvertToRgb565Plane(PixelSurface* surface, int32_t code);         // 8
int Pix_ConvertToRgb565SwappedPlane(PixelSurface* surface, int32_t code);  // 9
int Pix_ConvertToRgb565GKey(PixelSurface* surface, int32_t code);          // 10
int Pix_ConvertToRgb444(PixelSurface* surface, int32_t code);              // 11
int Pix_ConvertToRgb444Plane(PixelSurface* surface, int32_t code);         // 13
int Pix_ConvertToRgb332(PixelSurface* surface, int32_t code);              // 14
int Pix_ConvertToRgb332Plane(PixelSurface* surface, int32_t code);         // 16
int Pix_ConvertKeep(PixelSurface* surface, int32_t code);                  // 20: nothing to do
int Pix_ConvertToBgr32(PixelSurface* surface, int32_t code);               // 25
int Pix_ConvertToBgr32Plane(PixelSurface* surface, int32_t code);          // 26
int Pix_ConvertToArgb1555(PixelSurface* surface, int32_t code);            // 27
int Pix_ConvertToArgb1555Plane(PixelSurface* surface, int32_t code);       // 28
int Pix_ConvertToRgb332Alt(PixelSurface* surface, int32_t code);           // 29
int Pix_ConvertToRgb332AltPlane(PixelSurface* surface, int32_t code);      // 30

// Rewrites rows of 32-bit words of format 1 or 2 in place: red and blue
// exchanged and the transparency byte 0; for source 2 the transparency byte
// also goes to the plane when one is given (width bytes per row). For target
// 27 or 28 the rows are packed to 16 bits instead (Ras_PackPixels32To16).
void Pix_SwapRedBlue(int32_t source_code, int32_t width, int32_t height, uint8_t* pixels,
                     uint8_t* plane, int32_t target_code);
