// What painting, hit testing and positions at a point share about lines:
// the items of a line in line order, each item's rectangle and element
// mark, the content rectangle of replaced items, and text measured in the
// fonts line formatting measured with.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "markup/render/render_tree.h"
#include "style/layout/inline_format.h"
#include "style/paint/paint.h"

struct CQZ3Font;

namespace paint {

// Item kinds met on lines beside the render tree's named ones.
enum : uint32_t {
  KIND_SUBFRAME = 7,
  KIND_FRAGMENT = 22,
  KIND_IMAGE = 23,
  KIND_CONTROL = 24,
  KIND_PLUGIN = 25,
  KIND_SPAN_END = 32,
  KIND_SPAN = 33,
  KIND_INLINE_BLOCK = 34,
  KIND_LINE = 38,
};

// Item words.
enum : int {
  ITEM_RECORD = 10,       // form control, plug-in object, inline frame: its record
  IMAGE_USE = 11,         // image: its use
  INLINE_EDGE_WIDTH = 4,  // inline start and end: margin + border + padding of that side
  INLINE_HEIGHT = 5,
  INLINE_END_BOX = 6,     // inline start: its end box
  INLINE_RIGHT = 7,       // inline start: right outer edge on its line, INT_MIN unset
  END_START_X = 6,        // inline end: left outer edge on its line, INT_MAX none later
  SPAN_TARGET = 1,        // span: the mark; span end: the inline end box
  SPAN_LINE = 2,
  SPAN_Y = 3,             // span: y relative to its line
  MARKER_STYLE = 6,       // list markers: type in the low half
  MARKER_ORDINAL = 7,
  MARKER_USE = 8,         // image marker: its use
};

constexpr int32_t kMarkerCharset = 4;  // marker texts are plain ASCII
// A focused link's text is drawn white on blue.
constexpr uint32_t kHighlightFill = 0x0000FF;
constexpr uint32_t kHighlightText = 0xFFFFFF;

// Decoration word bits of an element mark.
enum : uint32_t {
  DECO_BLINK = 8,
  DECO_FOCUSED_LINK = 16,
  DECO_BLINK_SHOWN = 32,  // the blink phase in which the element shows
  DECO_FOCUS_RING = 64,
};
inline uint32_t Decoration(const RenderTree* tree, CellRef mark) {
  return static_cast<uint32_t>(Box_GetI32(tree, mark, FLOW_DECORATION));
}
// Whether a blinking element is in the page's off phase (not drawn); a view
// that holds its drawing keeps every element shown.
bool BlinkedOff(const RenderTree* tree, CellRef mark);
// The host font an element's text is drawn in (its text style's page
// font), null none.
CQZ3Font* DrawFont(RenderTree* tree, CellRef mark);
// The drawing direction flags of an element's text (its text style's
// direction and unicode-bidi), 0 without a mark.
uint32_t BidiFlags(RenderTree* tree, CellRef mark);
// Text of the context's element through the host's text slot in the
// item's rectangle.
void DrawText(PaintContext* pc, CQZ3Font* font, const uint8_t* text, int32_t length,
              int32_t charset, const Rect& r, uint32_t colour);

inline bool IsReplaced(uint32_t kind) {
  return kind == KIND_SUBFRAME || kind == KIND_IMAGE || kind == KIND_CONTROL ||
         kind == KIND_PLUGIN;
}

// What an item is for the walks.
enum ItemShape : uint8_t {
  ITEM_NOTHING = 0,  // nothing drawn (line breaks, inline ends, unknown)
  ITEM_LAYER = 1,    // painted as its own layer (float and positioned marks, inline blocks)
  ITEM_DRAWN = 2,    // *rect and *mark are set
};
// The item's rectangle relative to its line container and its element mark.
ItemShape ItemRect(RenderTree* tree, CellRef line, CellRef item, Rect* rect, CellRef* mark);
// A replaced item's content rectangle: its position plus its content
// offset, its content size.
Rect ContentRect(const RenderTree* tree, CellRef item, const Rect& item_rect);
// The rectangle a line item answers a point by, moved by the container's
// origin (lx, ly): text fragments by their own, replaced items by their
// content rectangle; false for the other items and for items of invisible
// elements.
bool ItemHitRect(RenderTree* tree, CellRef line, CellRef item, int32_t lx, int32_t ly, Rect* out);
// Whether an element mark lets its items show (no inline paint group of its
// own, or one whose visibility shows them).
bool MarkVisible(RenderTree* tree, CellRef mark);
// The text run of a fragment and the mark of that run.
inline CellRef RunOf(const RenderTree* tree, CellRef fragment) {
  return Coll_TreeLinks(&tree->store, fragment)->parent;
}

// Width of text of `run` in the font line formatting measured it with.
int32_t MeasureRun(RenderTree* tree, CellRef run, const uint8_t* text, int32_t length,
                   int32_t charset);

// The part of a text drawn from x that can show between the clip's left and
// right edges: [*from, *to) of its bytes, the first drawn at *at. Text wholly
// left of the clip is passed over in chunks of characters, keeping a margin
// for glyphs that reach past their advance; the text ends after the chunk
// that reaches `margin` past the right edge. A text of a few hundred bytes,
// or one that fits, is drawn whole (a word of megabytes draws what the
// screen shows, not the whole word).
struct TextWidthFn {
  int32_t (*measure)(void* context, const uint8_t* text, int32_t length, int32_t charset);
  void* context;
};
void ShownText(const uint8_t* text, int32_t length, int32_t charset, int32_t x, int32_t left,
               int32_t right, int32_t margin, const TextWidthFn& width, int32_t* from,
               int32_t* to, int32_t* at);
// Text of `run` as DrawText draws it, less what cannot show in the clip.
void DrawRunText(PaintContext* pc, CellRef run, CQZ3Font* font, const uint8_t* text,
                 int32_t length, const Rect& r, uint32_t colour);

// The document text store as the walks read it.
struct TextView {
  const uint8_t* bytes = nullptr;
  int32_t length = 0;
  int32_t charset = 0;
  bool locked = false;
};
// Locks the text store through the installed text source: false without one.
bool LockText(RenderTree* tree, TextView* view);
void UnlockText(RenderTree* tree, TextView* view);
// The bytes of a fragment inside the store, false when they are not there.
bool FragmentText(const RenderTree* tree, const TextView& view, CellRef fragment,
                  const uint8_t** text, int32_t* length);

// Distance from a point to a rectangle: horizontal plus vertical, 0 inside.
int64_t PointDistance(const Rect& r, int32_t x, int32_t y);
int64_t HorizontalDistance(const Rect& r, int32_t x);

}  // namespace paint
