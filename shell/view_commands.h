// The View menu's tables: the text-size level, character set, zoom,
// display mode, browsing mode and virtual canvas size of each command, and
// the zoom steps of "+25%" and "-25%".
#pragma once

#include <cstdint>

inline constexpr int kZoomMin = 25;
inline constexpr int kZoomMax = 500;
inline constexpr int kZoomStep = 25;

// The text-size level (0 Smallest .. 4 Largest) of a command, -1 for
// another command.
int Shell_TextSizeLevelOfCommand(uint32_t command);
// The character-set id of an Encoding command (-1: detect); 0 for another
// command, 1 for one of the Encoding menu.
int Shell_CharsetOfCommand(uint32_t command, int32_t* charset);
// The Encoding item that carries the check mark for a page read in a
// character set: "Auto-detect" for one the menu does not list (-1 too).
uint32_t Shell_EncodingCommandOfCharset(int32_t charset);
// The zoom percent of a zoom command, 0 for another command.
int Shell_ZoomOfCommand(uint32_t command);
// The zoom "+25%" (step > 0) or "-25%" gives from the current one: held
// within 25..500 (the current one again at an end).
int Shell_SteppedZoom(int current, int step);
// The display mode (0 Normal, 1 Just-Fit, 2 Smart-Fit), browsing mode (0
// Full, 1 Text, 2 Rapid-Render, 3 Simple) of a command; -1 for another.
int Shell_DisplayModeOfCommand(uint32_t command);
int Shell_BrowsingModeOfCommand(uint32_t command);
// The virtual canvas of a command (-1 x -1: none); 0 for another command.
int Shell_CanvasOfCommand(uint32_t command, int32_t* width, int32_t* height);
