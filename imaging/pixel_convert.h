// The in-place format converters (slot 10 of each target format's record)
// and the red-blue exchange they share. Reached through Pix_ConvertFormat;
// declared here for the format table.
//
// Does not: convert between two formats that the target does not list as a
// source (such a call answers 0 and changes nothing), or read a palette entry
// past the end of the palette (such an index gives colour 0).
//
// A conversion to a narrower pixel rewrites the pixels from the start of the
// buffer (every row again 4-byte aligned), shrinks the buffer and rebinds the
// format; one that needs a wider pixel builds a new surface and takes it over,
// keeping the progress band. Every failure leaves the surface as it was.
#pragma once

#include <cstdint>

struct PixelSurface;

// Slot 10 of every format record but 21's: converts the surface into the
// format of code (a code without a record of its own as format 2 does).
int Pix_ConvertTo(PixelSurface* surface, int32_t code);

// Rewrites rows of 32-bit words of format 1 or 2 in place: red and blue
// exchanged and the transparency byte 0; for source 2 the transparency byte
// also goes to the plane when one is given (width bytes per row). For target
// 27 or 28 the rows are packed to 16 bits instead (Ras_PackPixels32To16).
void Pix_SwapRedBlue(int32_t source_code, int32_t width, int32_t height, uint8_t* pixels,
                     uint8_t* plane, int32_t target_code);
