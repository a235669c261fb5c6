// Debugging aids for tests and tools (never linked into the program): reads
// any surface's pixel back as a colour, and writes a surface as a PNG file so
// that a failing test's picture can be looked at.
//
// Does not: know a palette's entry width (indexed pixels come back as the
// grey of their index), or write anything but 8-bit RGBA PNG files.
#pragma once

#include <cstdint>

#include "imaging/pixel_surface.h"

// The pixel at (x, y) as a 32-bit word: transparency byte (0 opaque, 255
// transparent; from the plane in plane formats) and red, green, blue widened
// to 8 bits by repeating their top bits. 0 outside the surface or without
// storage.
uint32_t PixDebug_ReadPixel(PixelSurface* surface, int32_t x, int32_t y);

// Writes the surface (its ready rows and the rest alike) as an RGBA PNG file
// whose alpha is 255 minus the transparency. 1 done, 0 failed.
int PixDebug_WritePng(PixelSurface* surface, const char* path);
