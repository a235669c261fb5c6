// SVG text drawn the way the engine draws it: the test builder makes the
// document, the build jobs its render tree, then the update and paint
// passes fill a white format-27 surface of the given size (the drawing's
// own size and viewBox fitted into it as an outer viewport of that size).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/pixel_surface.h"

// 0 drawn; otherwise the failing step's result (or 1: the text is no document).
// The surface is the caller's, initialised; it is given its format and size.
int SvgTest_RenderText(const std::string& text, int32_t width, int32_t height,
                       PixelSurface* out);
PixelFormatRegistry* SvgTest_Registry();

// The same drawing made the way the plug-in makes it: the file's bytes
// (under a file: URL of its path) through the engine's loader into a
// presentation, its root fitted to the size, stepped by a player until
// nothing is left to do; the player's surface is copied to out. text_funcs
// (a FontServiceFuncs table, or null) draws device-font text. 0 drawn;
// otherwise the failing step's result (1: the file cannot be read).
int SvgTest_RenderFile(const std::string& path, int32_t width, int32_t height,
                       PixelSurface* out, void* text_funcs = nullptr);
