/*
 * Keeps the paint, stroke and font values of render nodes as copy-on-write records in a tree
 * store. A node starts with its parent's record references and gets its own record at the first
 * write to a group. Attribute changes go through an edit, which loads a group into a buffer on
 * first use and writes the loaded buffers back at commit. The own mask decides who frees a record,
 * and the changed mask carries writes down the tree, so inheritance has to run parent before
 * child.
 */
#include "svg/properties.h"

#include <cstring>

#include "svg/names.h"
#include "svg/raster/results.h"

namespace {

// Any value but paint or stroke counts as font, here and in RefOf, so callers must pass exactly
// one record group bit.
int32_t SizeOf(uint32_t group) {
  switch (group) {
    case SVG_GROUP_PAINT:
      return int32_t(sizeof(SvgPaintProps));
    case SVG_GROUP_STROKE:
      return int32_t(sizeof(SvgStrokeProps));
    default:
      return int32_t(sizeof(SvgFontProps));
  }
}

CellRef* RefOf(SvgPropertySet* set, uint32_t group) {
  return group == SVG_GROUP_PAINT    ? &set->paint
         : group == SVG_GROUP_STROKE ? &set->stroke
                                     : &set->font;
}

// The buffers, addresses and pages arrays below are indexed in this same order.
const uint32_t kGroups[3] = {SVG_GROUP_PAINT, SVG_GROUP_STROKE, SVG_GROUP_FONT};

void DefaultPaint(SvgPaintProps* p) {
  std::memset(p, 0, sizeof *p);
  // With all eight bits set, InheritPaint would copy nothing into this record.
  p->flags = 255;
  Svg_PaintSetColor(&p->fill, 0);
  Svg_PaintSetNone(&p->stroke);
  p->color = 0;
  p->fill_opacity = 256;
  p->stroke_opacity = 256;
  p->fill_rule = 1;
  p->color_rendering = 1;
  p->visibility = 1;
}

void DefaultStroke(SvgStrokeProps* s) {
  std::memset(s, 0, sizeof *s);
  s->flags = 63;
  Svg_LengthSetInt(&s->width, 1, SVG_UNIT_NONE);
  // Fx8 has eight fraction bits, so 4 is stored as 1024. The zero fill already gave butt caps and
  // miter joins.
  s->miterlimit = 4 * 256;
  Svg_LengthSetInt(&s->dashoffset, 0, SVG_UNIT_NONE);
  s->dasharray = kGeoRangeFailed;
}

void DefaultFont(SvgFontProps* f) {
  std::memset(f, 0, sizeof *f);
  f->flags = 255;
  f->size = 12 * 256;
  f->stretch = 4;
  f->weight = 3;
}

// Copies every property whose bit is clear in the child from the parent.
void InheritPaint(const SvgPaintProps* parent, SvgPaintProps* child) {
  // The flags are not touched, so an inherited value stays marked as inherited and is refreshed
  // next time. With flags 1 the child keeps its fill and takes the other seven values.
  uint32_t own = child->flags;
  if (!(own & SVG_PAINT_FILL)) child->fill = parent->fill;
  if (!(own & SVG_PAINT_STROKE)) child->stroke = parent->stroke;
  if (!(own & SVG_PAINT_COLOR_BIT)) child->color = parent->color;
  if (!(own & SVG_PAINT_FILL_OPACITY)) child->fill_opacity = parent->fill_opacity;
  if (!(own & SVG_PAINT_STROKE_OPACITY)) child->stroke_opacity = parent->stroke_opacity;
  if (!(own & SVG_PAINT_FILL_RULE)) child->fill_rule = parent->fill_rule;
  if (!(own & SVG_PAINT_COLOR_RENDERING)) child->color_rendering = parent->color_rendering;
  if (!(own & SVG_PAINT_VISIBILITY)) child->visibility = parent->visibility;
}

void InheritStroke(const SvgStrokeProps* parent, SvgStrokeProps* child) {
  uint32_t own = child->flags;
  if (!(own & SVG_STROKE_WIDTH)) child->width = parent->width;
  if (!(own & SVG_STROKE_MITERLIMIT)) child->miterlimit = parent->miterlimit;
  if (!(own & SVG_STROKE_DASHOFFSET)) child->dashoffset = parent->dashoffset;
  if (!(own & SVG_STROKE_DASHARRAY)) child->dasharray = parent->dasharray;
  if (!(own & SVG_STROKE_LINECAP)) child->linecap = parent->linecap;
  if (!(own & SVG_STROKE_LINEJOIN)) child->linejoin = parent->linejoin;
}

void InheritFont(const SvgFontProps* parent, SvgFontProps* child) {
  uint32_t own = child->flags;
  if (!(own & SVG_FONT_FAMILY)) child->family = parent->family;
  if (!(own & SVG_FONT_SIZE)) child->size = parent->size;
  if (!(own & SVG_FONT_SIZE_ADJUST)) child->size_adjust = parent->size_adjust;
  if (!(own & SVG_FONT_STRETCH)) child->stretch = parent->stretch;
  if (!(own & SVG_FONT_STYLE)) child->style = parent->style;
  if (!(own & SVG_FONT_VARIANT)) child->variant = parent->variant;
  if (!(own & SVG_FONT_WEIGHT)) child->weight = parent->weight;
  if (!(own & SVG_FONT_TEXT_ANCHOR)) child->text_anchor = parent->text_anchor;
}

}  // namespace

// Expects a group the node does not own yet: the old reference is overwritten without a free,
// which suits a parent's record but would lose an owned one. On failure the set is unchanged.
int Svg_PropertyGroupAlloc(SvgPropertySet* set, TreeStore* store, uint32_t group) {
  CellRef ref = Coll_CellNewZeroed(&store->pool, SizeOf(group));
  if (ref == 0) return 0;
  *RefOf(set, group) = ref;
  set->own = uint16_t(set->own | group);
  return 1;
}

// Leaves a shared record to its owner. After an owned one is freed the reference is 0 until
// Svg_PropertiesInherit takes the parent's again.
void Svg_PropertyGroupFree(SvgPropertySet* set, TreeStore* store, uint32_t group) {
  if (!(set->own & group)) return;
  CellRef* ref = RefOf(set, group);
  if (*ref != 0) Coll_CellFree(&store->pool, *ref);
  *ref = 0;
  set->own = uint16_t(set->own & ~group);
}

CellRef Svg_PropertyGroupRef(const SvgPropertySet* set, uint32_t group) {
  return *RefOf(const_cast<SvgPropertySet*>(set), group);
}

void Svg_PropertyGroupRead(const SvgPropertySet* set, TreeStore* store, uint32_t group, void* out) {
  Coll_CellRead(&store->pool, Svg_PropertyGroupRef(set, group), 0, SizeOf(group), out);
}

// The first write to a shared group allocates a new record, so the parent's values are not
// overwritten. The whole record is replaced, flags included, and counts as changed even when the
// bytes are equal.
int Svg_PropertyGroupWrite(SvgPropertySet* set, TreeStore* store, uint32_t group,
                           const void* buffer) {
  if (!(set->own & group) && !Svg_PropertyGroupAlloc(set, store, group)) return 0;
  Coll_CellWrite(&store->pool, *RefOf(set, group), 0, SizeOf(group), buffer);
  set->changed = uint16_t(set->changed | group);
  return 1;
}

// The set is wiped without freeing anything, so it must not own records on entry. If a write
// fails, the groups already made stay marked in own and Svg_PropertiesFree can release them.
int Svg_PropertiesInitDefaults(SvgPropertySet* set, TreeStore* store) {
  std::memset(set, 0, sizeof *set);
  SvgPaintProps paint;
  SvgStrokeProps stroke;
  SvgFontProps font;
  DefaultPaint(&paint);
  DefaultStroke(&stroke);
  DefaultFont(&font);
  const void* buffers[3] = {&paint, &stroke, &font};
  for (int i = 0; i < 3; ++i) {
    if (!Svg_PropertyGroupWrite(set, store, kGroups[i], buffers[i])) return 0;
  }
  set->changed = SVG_GROUPS_ALL;
  return 1;
}

// Takes references but no ownership: own stays 0, so freeing this set leaves the parent's records
// alone. Display and focusable start at 0 instead of being copied.
void Svg_PropertiesShare(SvgPropertySet* set, TreeStore*, const SvgPropertySet* parent) {
  std::memset(set, 0, sizeof *set);
  if (parent == nullptr) return;
  set->paint = parent->paint;
  set->stroke = parent->stroke;
  set->font = parent->font;
}

void Svg_PropertiesFree(SvgPropertySet* set, TreeStore* store) {
  for (uint32_t group : kGroups) Svg_PropertyGroupFree(set, store, group);
  std::memset(set, 0, sizeof *set);
}

// Leaves both outputs untouched when the attribute is not in the table. The group given for
// display has no record, so it must not go to the group or edit functions.
int Svg_PropertyOfAttr(int32_t attr_id, uint32_t* out_group, uint32_t* out_bit) {
  struct Row {
    int32_t attr;
    uint32_t group, bit;
  };
  static const Row kRows[] = {
      {SVG_AT_COLOR, SVG_GROUP_PAINT, SVG_PAINT_COLOR_BIT},
      {SVG_AT_COLOR_RENDERING, SVG_GROUP_PAINT, SVG_PAINT_COLOR_RENDERING},
      {SVG_AT_FILL, SVG_GROUP_PAINT, SVG_PAINT_FILL},
      {SVG_AT_FILL_OPACITY, SVG_GROUP_PAINT, SVG_PAINT_FILL_OPACITY},
      {SVG_AT_FILL_RULE, SVG_GROUP_PAINT, SVG_PAINT_FILL_RULE},
      {SVG_AT_STROKE, SVG_GROUP_PAINT, SVG_PAINT_STROKE},
      {SVG_AT_STROKE_OPACITY, SVG_GROUP_PAINT, SVG_PAINT_STROKE_OPACITY},
      {SVG_AT_VISIBILITY, SVG_GROUP_PAINT, SVG_PAINT_VISIBILITY},
      {SVG_AT_STROKE_WIDTH, SVG_GROUP_STROKE, SVG_STROKE_WIDTH},
      {SVG_AT_STROKE_MITERLIMIT, SVG_GROUP_STROKE, SVG_STROKE_MITERLIMIT},
      {SVG_AT_STROKE_DASHOFFSET, SVG_GROUP_STROKE, SVG_STROKE_DASHOFFSET},
      {SVG_AT_STROKE_DASHARRAY, SVG_GROUP_STROKE, SVG_STROKE_DASHARRAY},
      {SVG_AT_STROKE_LINECAP, SVG_GROUP_STROKE, SVG_STROKE_LINECAP},
      {SVG_AT_STROKE_LINEJOIN, SVG_GROUP_STROKE, SVG_STROKE_LINEJOIN},
      {SVG_AT_FONT_FAMILY, SVG_GROUP_FONT, SVG_FONT_FAMILY},
      {SVG_AT_FONT_SIZE, SVG_GROUP_FONT, SVG_FONT_SIZE},
      {SVG_AT_FONT_SIZE_ADJUST, SVG_GROUP_FONT, SVG_FONT_SIZE_ADJUST},
      {SVG_AT_FONT_STRETCH, SVG_GROUP_FONT, SVG_FONT_STRETCH},
      {SVG_AT_FONT_STYLE, SVG_GROUP_FONT, SVG_FONT_STYLE},
      {SVG_AT_FONT_VARIANT, SVG_GROUP_FONT, SVG_FONT_VARIANT},
      {SVG_AT_FONT_WEIGHT, SVG_GROUP_FONT, SVG_FONT_WEIGHT},
      {SVG_AT_TEXT_ANCHOR, SVG_GROUP_FONT, SVG_FONT_TEXT_ANCHOR},
      {SVG_AT_DISPLAY, SVG_GROUP_DISPLAY, 1},
  };
  for (const Row& row : kRows) {
    if (row.attr == attr_id) {
      *out_group = row.group;
      *out_bit = row.bit;
      return 0;
    }
  }
  return SVG_ABSENT;
}

void Svg_PropertyEditBegin(SvgPropertyEdit* edit, TreeStore* store, SvgPropertySet* set) {
  edit->store = store;
  edit->set = set;
  edit->loaded = 0;
}

// The pointer leads into the edit itself, and values written through it reach the node only at
// commit. Reading the flags through a uint32_t pointer works for all three records because flags
// is their first member.
void* Svg_PropertyEditGroup(SvgPropertyEdit* edit, uint32_t group) {
  void* buffer = group == SVG_GROUP_PAINT    ? static_cast<void*>(&edit->paint)
                 : group == SVG_GROUP_STROKE ? static_cast<void*>(&edit->stroke)
                                             : static_cast<void*>(&edit->font);
  // A node sharing a record with flags 255 gets the parent's values with flags 0. Setting the fill
  // bit makes them 1, and commit then gives the node its own record.
  if (!(edit->loaded & group)) {
    Svg_PropertyGroupRead(edit->set, edit->store, group, buffer);
    // Values inherited so far stay, but none counts as set on this node.
    if (!(edit->set->own & group)) *static_cast<uint32_t*>(buffer) = 0;
    edit->loaded |= group;
  }
  return buffer;
}

void Svg_PropertyEditSetFlags(SvgPropertyEdit* edit, uint32_t group, uint32_t bits) {
  *static_cast<uint32_t*>(Svg_PropertyEditGroup(edit, group)) |= bits;
}

// The old value stays in the record until Svg_PropertiesInherit replaces it with the parent's.
void Svg_PropertyEditClearFlags(SvgPropertyEdit* edit, uint32_t group, uint32_t bits) {
  *static_cast<uint32_t*>(Svg_PropertyEditGroup(edit, group)) &= ~bits;
}

void Svg_PropertyEditClearGroup(SvgPropertyEdit* edit, uint32_t group) {
  *static_cast<uint32_t*>(Svg_PropertyEditGroup(edit, group)) = 0;
}

// Loads all three groups as a side effect, so a following commit gives the node its own record
// even for groups it shared before.
void Svg_PropertyEditClearAll(SvgPropertyEdit* edit) {
  for (uint32_t group : kGroups) Svg_PropertyEditClearGroup(edit, group);
}

// Stops at the first failed allocation; groups written before it stay written.
int Svg_PropertyEditCommit(SvgPropertyEdit* edit) {
  const void* buffers[3] = {&edit->paint, &edit->stroke, &edit->font};
  for (int i = 0; i < 3; ++i) {
    if (!(edit->loaded & kGroups[i])) continue;
    if (!Svg_PropertyGroupWrite(edit->set, edit->store, kGroups[i], buffers[i])) return 0;
  }
  return 1;
}

// Holds the page of each requested record until Svg_PropertiesUnlock, which has to follow. Shared
// records are locked too, so write only through pointers to owned groups.
void Svg_PropertiesLock(SvgPropertyView* view, TreeStore* store, const SvgPropertySet* set,
                        uint32_t groups) {
  view->store = store;
  view->set = set;
  view->locked = 0;
  void* addresses[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; ++i) {
    view->pages[i] = nullptr;
    CellRef ref = Svg_PropertyGroupRef(set, kGroups[i]);
    if (!(groups & kGroups[i]) || ref == 0) continue;
    uint8_t* cell = static_cast<uint8_t*>(
        Coll_PagedStoreLock(&store->pool.store, Coll_CellPos(ref), &view->pages[i]));
    addresses[i] = cell + store->pool.header_size;
    view->locked |= kGroups[i];
  }
  view->paint = static_cast<SvgPaintProps*>(addresses[0]);
  view->stroke = static_cast<SvgStrokeProps*>(addresses[1]);
  view->font = static_cast<SvgFontProps*>(addresses[2]);
}

void Svg_PropertiesUnlock(SvgPropertyView* view) {
  for (MemHandle& page : view->pages) {
    if (page != nullptr) Mem_UnlockHandle(page);
    page = nullptr;
  }
  view->locked = 0;
  view->paint = nullptr;
  view->stroke = nullptr;
  view->font = nullptr;
}

void Svg_PropertiesInherit(SvgPropertySet* parent, SvgPropertySet* child, TreeStore* store) {
  // With parent changed 5, child own 3 and child changed 2, (5 & 3) | 2 gives 3, so paint and
  // stroke are refreshed. The child's changed then becomes 7, and its font reference is the
  // parent's.
  uint32_t groups = (uint32_t(parent->changed) & child->own) | child->changed;
  groups &= child->own;  // a shared record is the parent's own: nothing to copy
  if (groups != 0) {
    SvgPropertyView from, to;
    Svg_PropertiesLock(&from, store, parent, groups);
    Svg_PropertiesLock(&to, store, child, groups);
    if (to.paint && from.paint && to.paint != from.paint) InheritPaint(from.paint, to.paint);
    if (to.stroke && from.stroke && to.stroke != from.stroke) {
      InheritStroke(from.stroke, to.stroke);
    }
    if (to.font && from.font && to.font != from.font) InheritFont(from.font, to.font);
    Svg_PropertiesUnlock(&to);
    Svg_PropertiesUnlock(&from);
  }
  // Passed on so that the child's own children see the change, even through a node that owns none
  // of these groups.
  child->changed = uint16_t(child->changed | parent->changed);
  // The parent may have gained or dropped a record since the last pass, so shared references are
  // taken again.
  for (uint32_t group : kGroups) {
    if (!(child->own & group)) *RefOf(child, group) = Svg_PropertyGroupRef(parent, group);
  }
}

// Call this only after the children have inherited, or descendants that own a record miss the
// change.
void Svg_PropertiesClearChanged(SvgPropertySet* set) {
  set->changed = 0;
}
