// Values of the SMIL layout: region lengths and colours, the fit of an
// image in its region, text sizes of text media parameters.
//
// Does not: make boxes or style rules; these are the numbers they are made
// from. Lengths are integers (no fractions) in px, pt or percent.
#pragma once

#include <cstdint>

// Length units, as the style code numbers them.
enum : int32_t { kSmilUnitPx = 0, kSmilUnitPt = 3, kSmilUnitPercent = 4 };

// Fit values of a region.
enum : int32_t { kSmilFitNone = 0, kSmilFitFill = 1, kSmilFitMeet = 2, kSmilFitSlice = 3 };

struct SmilLength {
  int32_t value;
  int32_t unit;  // kSmilUnit*
};

// "+12", "-3", "50%", "10pt", "240px" (any other suffix counts as px): 1
// with the length, 0 when the text does not start with a digit or sign.
int Smil_ParseLength(const char* text, int32_t length, SmilLength* out);

// A colour attribute: "inherit" (1 with *inherit set), "transparent"
// (0xFF000000) or a colour value; 0 when it is none of these.
int Smil_ParseColorAttr(const char* text, int32_t length, uint32_t* color, int* inherit);

// kSmilFit* of a fit attribute (null: absent).
int32_t Smil_FitOf(const char* text, int32_t length);

// A region length as its rule gets it: a percentage of the root-layout's
// dimension (`base`, null when the root-layout or the dimension is
// missing) in the root-layout's unit; anything else as it is.
SmilLength Smil_ResolveRegionLength(SmilLength value, const SmilLength* base);

// The size an image of intrinsic size w x h gets in a region of W x H (-1
// for an absent side) under `fit`: each side a length, or unit -1 when
// the fit leaves it alone.
struct SmilFitSize {
  SmilLength width;
  SmilLength height;
};
SmilFitSize Smil_FitImage(int32_t fit, int32_t W, int32_t H, int32_t w, int32_t h);

// The font size a textsize or font-size parameter gives: 1 with *size (a
// length in px or pt for numbers; unit -1 and -2 .. -8 for the keywords
// xx-large .. xx-small), 0 when the value is not understood.
int Smil_TextSizeOf(const char* text, int32_t length, SmilLength* size);
