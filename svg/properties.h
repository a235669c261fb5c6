// Presentation property groups: the paint, stroke and font properties of a
// render node, each group a record of the render-node store that a node
// owns only once it sets something in it (else it shares its parent's), a
// flags word per group with one bit per property set on the node, the edit
// through which attribute changes reach a node, and the inheritance step
// that refreshes the properties a node does not set from its parent before
// it is painted.
//
// Does not: inherit display (a node with display none stops painting of its
// subtree elsewhere), parse values, or keep record addresses across an
// allocation outside a lock.
//
// Results: 1 done, 0 out of memory; Svg_PropertyOfAttr 0 or -5.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "svg/raster/fixed.h"
#include "svg/raster/path.h"
#include "svg/values.h"

enum : uint32_t {
  SVG_GROUP_PAINT = 1,
  SVG_GROUP_STROKE = 2,
  SVG_GROUP_FONT = 4,
  SVG_GROUPS_ALL = 7,
  SVG_GROUP_DISPLAY = 4096,  // not a record: the set's display word
};

struct SvgPropertySet {
  uint16_t own;      // groups whose record the node owns
  uint16_t changed;  // groups written or inherited as changed since the last paint
  CellRef paint;     // group records, owned or the parent's
  CellRef stroke;
  CellRef font;
  int32_t display;    // 1 display none
  int32_t focusable;  // 1 focusable true
};

// Paint group bits.
enum : uint32_t {
  SVG_PAINT_FILL = 1,
  SVG_PAINT_STROKE = 2,
  SVG_PAINT_COLOR_BIT = 4,
  SVG_PAINT_FILL_OPACITY = 8,
  SVG_PAINT_STROKE_OPACITY = 16,
  SVG_PAINT_FILL_RULE = 32,
  SVG_PAINT_COLOR_RENDERING = 64,
  SVG_PAINT_VISIBILITY = 128,
};
struct SvgPaintProps {
  uint32_t flags;           // 255 at first
  SvgPaint fill;            // black
  SvgPaint stroke;          // none
  SvgColor color;           // black
  int32_t fill_opacity;     // 0-256, 256 opaque
  int32_t stroke_opacity;   // 0-256
  uint8_t fill_rule;        // 1 nonzero, 0 evenodd
  uint8_t color_rendering;  // 1 optimizeQuality, 0 optimizeSpeed
  uint8_t visibility;       // 1 visible
};

enum : uint32_t {
  SVG_STROKE_WIDTH = 1,
  SVG_STROKE_MITERLIMIT = 2,
  SVG_STROKE_DASHOFFSET = 4,
  SVG_STROKE_DASHARRAY = 8,
  SVG_STROKE_LINECAP = 16,
  SVG_STROKE_LINEJOIN = 32,
};
struct SvgStrokeProps {
  uint32_t flags;          // 63 at first
  SvgLength width;         // 1
  Fx8 miterlimit;          // 4
  SvgLength dashoffset;    // 0
  GeoPathRange dasharray;  // {0, -1} none
  uint8_t linecap;         // 0 butt, 1 square, 2 round
  uint8_t linejoin;        // 0 miter, 1 bevel, 2 round
};

enum : uint32_t {
  SVG_FONT_FAMILY = 1,
  SVG_FONT_SIZE = 2,
  SVG_FONT_SIZE_ADJUST = 4,
  SVG_FONT_STRETCH = 8,
  SVG_FONT_STYLE = 16,
  SVG_FONT_VARIANT = 32,
  SVG_FONT_WEIGHT = 64,
  SVG_FONT_TEXT_ANCHOR = 128,
};
struct SvgFontProps {
  uint32_t flags;       // 255 at first
  CellRef family;       // interned family string, 0 none
  Fx8 size;             // 12
  Fx8 size_adjust;      // 0
  uint8_t stretch;      // 4 normal
  uint8_t style;        // 0 normal
  uint8_t variant;      // 0 normal
  uint8_t weight;       // 3 (400)
  uint8_t text_anchor;  // 0 start, 1 end, 2 middle
};

struct SvgPropertyEdit {
  TreeStore* store;
  SvgPropertySet* set;  // the node's set: an address the caller keeps valid (locked page)
  uint32_t loaded;      // groups whose buffer holds the record
  SvgPaintProps paint;
  SvgStrokeProps stroke;
  SvgFontProps font;
};

struct SvgPropertyView {
  TreeStore* store;
  const SvgPropertySet* set;
  uint32_t locked;
  MemHandle pages[3];
  SvgPaintProps* paint;  // null for a group not locked
  SvgStrokeProps* stroke;
  SvgFontProps* font;
};

int Svg_PropertiesInitDefaults(SvgPropertySet* set, TreeStore* store);
void Svg_PropertiesShare(SvgPropertySet* set, TreeStore* store, const SvgPropertySet* parent);
void Svg_PropertiesFree(SvgPropertySet* set, TreeStore* store);
int Svg_PropertyGroupAlloc(SvgPropertySet* set, TreeStore* store, uint32_t group);
void Svg_PropertyGroupFree(SvgPropertySet* set, TreeStore* store, uint32_t group);
CellRef Svg_PropertyGroupRef(const SvgPropertySet* set, uint32_t group);
void Svg_PropertyGroupRead(const SvgPropertySet* set, TreeStore* store, uint32_t group, void* out);
int Svg_PropertyGroupWrite(SvgPropertySet* set, TreeStore* store, uint32_t group,
                           const void* buffer);
// 0 with group and bit, -5 for an attribute that is no grouped property.
int Svg_PropertyOfAttr(int32_t attr_id, uint32_t* out_group, uint32_t* out_bit);

void Svg_PropertyEditBegin(SvgPropertyEdit* edit, TreeStore* store, SvgPropertySet* set);
void* Svg_PropertyEditGroup(SvgPropertyEdit* edit, uint32_t group);
void Svg_PropertyEditSetFlags(SvgPropertyEdit* edit, uint32_t group, uint32_t bits);
void Svg_PropertyEditClearFlags(SvgPropertyEdit* edit, uint32_t group, uint32_t bits);
void Svg_PropertyEditClearGroup(SvgPropertyEdit* edit, uint32_t group);
void Svg_PropertyEditClearAll(SvgPropertyEdit* edit);
int Svg_PropertyEditCommit(SvgPropertyEdit* edit);

void Svg_PropertiesLock(SvgPropertyView* view, TreeStore* store, const SvgPropertySet* set,
                        uint32_t groups);
void Svg_PropertiesUnlock(SvgPropertyView* view);

// The child's clear bits take the parent's values; see the file comment.
void Svg_PropertiesInherit(SvgPropertySet* parent, SvgPropertySet* child, TreeStore* store);
void Svg_PropertiesClearChanged(SvgPropertySet* set);
