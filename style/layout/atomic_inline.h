// Sizes of atomic inline content: the content size of an image from its
// intrinsic size and declared width and height, the default sizes of inline
// frames and plug-in objects, the outer size of an atomic item and the gap
// of a list marker. Plug-in objects are resized through a hook the plug-in
// host installs; until it does, resizing does nothing.
//
// Does not: load images, or move and resize native windows.
#pragma once

#include <cstdint>

#include "markup/render/render_tree.h"

namespace lay {

// A declared width or height.
enum DimKind : uint8_t { DIM_AUTO = 0, DIM_PX, DIM_PERCENT };
struct Dim {
  uint8_t kind;   // DimKind
  int32_t value;  // pixels or percent
};

struct ImageSizeIn {
  int32_t intrinsicWidth;   // iw
  int32_t intrinsicHeight;  // ih
  uint8_t known;            // 1 the intrinsic size is known
  uint8_t loading;          // 1 still loading and declared sizes not used while loading
  Dim width, height;
  int32_t baseWidth;        // W: the containing width, < 1 unknown
  int32_t baseHeight;       // H: the containing height, -1 unknown
};
// Content size of an image in layout mode.
void Lay_ImageContentSize(const ImageSizeIn& in, int32_t* width, int32_t* height);
// In measure mode: percentages count as the intrinsic value.
void Lay_MeasureImageContentSize(const ImageSizeIn& in, int32_t* width, int32_t* height);

// Default content sizes of content without an intrinsic size.
enum : int32_t {
  SUBFRAME_DEFAULT_WIDTH = 300, SUBFRAME_DEFAULT_HEIGHT = 150,
  PLUGIN_DEFAULT_SIZE = 192,
};

// Outer extent from content size and the edges (margins + borders + paddings).
struct BoxEdges {
  int32_t left, right, top, bottom;
};
void Lay_AtomicOuterSize(int32_t contentWidth, int32_t contentHeight, const BoxEdges& edges,
                         int32_t* outerWidth, int32_t* outerHeight);

// The gap between a list marker and its text: the setting clamped to 0-10
// pixels, scaled by the text zoom (percent) when the frame scales text.
int32_t Lay_MarkerGap(int32_t setting, bool scaleText, int32_t zoomPercent);

// The plug-in host gives an object's instance (and its window) the size
// its box is laid out at.
struct PluginSizeHooks {
  void (*setObjectSize)(RenderTree* tree, CellRef object, int32_t width, int32_t height);
};
void Lay_InstallPluginSizeHooks(const PluginSizeHooks* hooks);
const PluginSizeHooks* Lay_PluginSizeHooks();  // the installed hooks, null none
// Passes the size on when a plug-in host is installed; does nothing otherwise.
void Lay_SetPluginObjectSize(RenderTree* tree, CellRef object, int32_t width, int32_t height);

// Sizes an atomic inline box (image 23, form control 24, plug-in object 25,
// inline frame 7) for line formatting: its content size from the width and
// height its element declares (percentages of the containing block; while
// measuring, an image's count as its intrinsic size and other content keeps
// its default), a size fixed in the text style of its mark, else the image's
// intrinsic size (or its placeholder's), the control's own size or the
// defaults. An image given one side keeps its proportions when its size is
// known. Then the outer size with margins, borders and paddings. With a
// room to fit (fit-to-width mode: the line's width, else -1), content wider
// than the room narrows to it, an image or plug-in keeping its proportions.
// A plug-in object is told its size (when laying out, not measuring).
void Lay_SizeAtomicInline(RenderTree* tree, CellRef object, int32_t fitRoom = -1,
                          bool measure = false);

}  // namespace lay
