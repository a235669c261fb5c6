// Animation records and animated attributes. A document's animation context
// keeps one animation record per animation element (what it animates, its
// value run in the shared value array, its modes) and, per target element, a
// list of animated-attribute records that hold an attribute's base value,
// its animated value of the current tick and the value last pushed into the
// render tree.
//
// Does not: read animation elements (the set-up fills the records), compute
// animated values (svg/anim_compute.h), or push values (the tick). The
// animated value means something only between the reset at the start of a
// tick and the push at its end.
//
// Records are cells of the context's tree store; an element's list node is
// named by the element's `animated` word. Values are 8 bytes each: an
// SvgLength for geometry, an SvgValue for kind 1, a GeoPathRange of the
// document's geometry store for lists and paths, {offset, length} of the
// text store for texts. Results: creators answer a CellRef or 0, the rest 0,
// -6 out of memory, -8 malformed or refused.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "svg/raster/flatten.h"
#include "svg/raster/geometry.h"
#include "svg/raster/path.h"
#include "svg/values.h"

enum SvgAnimElementKind : int32_t {
  SVG_ANIM_ANIMATE = 0,
  SVG_ANIM_SET = 1,
  SVG_ANIM_COLOR = 2,
  SVG_ANIM_MOTION = 3,
  SVG_ANIM_TRANSFORM = 4,
};
enum SvgAnimValueMode : int32_t {
  SVG_MODE_FROM_TO = 0,
  SVG_MODE_FROM_BY = 1,
  SVG_MODE_TO = 2,
  SVG_MODE_BY = 3,
  SVG_MODE_VALUES = 4,
  SVG_MODE_PATH = 6,  // animateMotion only
};
enum SvgCalcMode : int32_t {
  SVG_CALC_LINEAR = 0,
  SVG_CALC_DISCRETE = 1,
  SVG_CALC_PACED = 2,
  SVG_CALC_SPLINE = 3,
};
enum SvgRotateKind : int32_t { SVG_ROTATE_NONE = 0, SVG_ROTATE_KEYWORD = 1, SVG_ROTATE_ANGLE = 2 };
enum : int32_t { SVG_ROTATE_AUTO = 32, SVG_ROTATE_AUTO_REVERSE = 33 };

struct SvgAnimationRecord {
  int32_t value_type;      // SvgValueType of the target; motion: 10 from a path, else 8
  CellRef target;          // target element in the document tree
  CellRef element;         // the animation element
  int32_t attr_id;         // attributeName
  int32_t transform_type;  // animateTransform's command kind, 11 translate .. 15 skewY
  int32_t rotate_value;    // animateMotion: SVG_ROTATE_AUTO*, or an Fx8 angle in degrees
  int32_t rotate_kind;     // SvgRotateKind
  int32_t values_first;    // first entry of the value array, -1 = none
  int32_t values_count;
  int32_t key_times_first;  // entries whose first word is an Fx8 fraction
  int32_t key_times_count;
  int32_t key_points_first;
  int32_t key_points_count;
  int32_t element_kind;  // SvgAnimElementKind
  int32_t value_mode;    // SvgAnimValueMode
  int32_t additive;      // 0 replace, 1 sum
  int32_t accumulate;    // 0 none, 1 sum
  int32_t calc_mode;     // SvgCalcMode
  CellRef animated;      // the target's animated attribute
};

struct SvgAnimationContext {
  TreeStore store;        // animation records, attribute lists and attributes
  GrowArray values;       // 8-byte entries; each animation owns a run
  FlattenParams flatten;  // for motion paths: {512, 6}
  CellRef lists;          // list head of the elements' attribute lists, 0 until used
};

// Kinds of animated attributes.
enum SvgAnimAttrKind : uint32_t {
  SVG_ANIMATTR_NONE = 0,       // not animatable
  SVG_ANIMATTR_VALUE = 1,      // one attribute value
  SVG_ANIMATTR_BOX = 2,        // x, y, width, height of svg, image, use
  SVG_ANIMATTR_VIEWBOX = 3,
  SVG_ANIMATTR_TRANSFORM = 4,
  SVG_ANIMATTR_SHAPE = 5,      // search key only: any of 6-11
  SVG_ANIMATTR_RECT = 6,
  SVG_ANIMATTR_LINE = 7,
  SVG_ANIMATTR_CIRCLE = 8,
  SVG_ANIMATTR_ELLIPSE = 9,
  SVG_ANIMATTR_STAR = 10,
  SVG_ANIMATTR_PATH = 11,
  SVG_ANIMATTR_POSITIONS = 12,
  SVG_ANIMATTR_MOTION = 13,
  SVG_ANIMATTR_TEXT = 14,
};

struct SvgAnimAttrHeader {
  uint32_t kind;    // SvgAnimAttrKind
  int32_t attr_id;  // the attribute served (kinds 1, 14) or that made the record
  int32_t pushed;   // 1 once pushed into the render tree
};
struct SvgAnimValueAttr {  // kind 1
  SvgAnimAttrHeader header;
  int32_t base_specified;  // 1 when the element has the attribute
  int32_t contributions;   // animations applied in this tick
  SvgValue base, animated, pushed;
};
struct SvgAnimBoxAttr {  // kind 2: x, y, width, height
  SvgAnimAttrHeader header;
  SvgLength base[4], animated[4], pushed[4];
};
struct SvgAnimViewBoxAttr {  // kind 3: one four-value command each
  SvgAnimAttrHeader header;
  GeoPathRange base, animated, pushed;
};
struct SvgAnimTransformAttr {  // kind 4
  SvgAnimAttrHeader header;
  GeoMatrix animated, base, pushed;
};
// Kinds 6-10; the lengths in the geometry record's order (rect x, y, rx, ry,
// width, height; line x1, y1, x2, y2; circle r, cx, cy; ellipse rx, ry, cx,
// cy; star cx, cy, or, ir), unused slots unset.
struct SvgAnimShapeAttr {
  SvgAnimAttrHeader header;
  GeoPathRange outline;  // the outline built from the animated geometry
  SvgLength base[6], animated[6], pushed[6];
};
struct SvgAnimPathAttr {  // kind 11
  SvgAnimAttrHeader header;
  GeoPathRange outline;  // the same range as animated
  GeoPathRange base, animated, pushed;
};
struct SvgAnimPositionsAttr {  // kind 12
  SvgAnimAttrHeader header;
  SvgTextPositions base, animated, pushed;
};
struct SvgAnimMotionAttr {  // kind 13
  SvgAnimAttrHeader header;
  GeoMatrix base, animated, pushed;
  GeoMatrix own;  // the element's transform attribute
};
struct SvgAnimTextAttr {  // kind 14
  SvgAnimAttrHeader header;
  int32_t base[2];  // {offset, length} in the text store; {-1, -1} absent
  int32_t animated[2];
  int32_t pushed[2];
  StrAtom atom;     // the current text, null when none
  int32_t changed;  // 1 when the atom changed since the last push
};

// Lengths per shape kind (6-10).
int32_t Svg_AnimShapeSlots(uint32_t kind);

int Svg_AnimContextInit(SvgAnimationContext* context);  // 1, or 0 with nothing kept
void Svg_AnimContextTerm(SvgAnimationContext* context);

CellRef Svg_AnimationNew(SvgAnimationContext* context);
SvgAnimationRecord* Svg_AnimationAt(SvgAnimationContext* context, CellRef record);

void Svg_AnimValuesBegin(SvgAnimationContext* context, CellRef record);
void Svg_AnimValuesEnd(SvgAnimationContext* context, CellRef record);
int Svg_AnimValuesAdd(SvgAnimationContext* context, CellRef record, const SvgValue* entry);
int Svg_AnimValuesAddText(SvgAnimationContext* context, CellRef record, int32_t offset,
                          int32_t length);
// Each ";"-piece a transform value of the record's type into a new range.
int Svg_AnimValuesAddTransforms(SvgAnimationContext* context, CellRef record, GeoPath* path,
                                const char* text, int32_t length);
// Entries from `first` on, valid until unlocked.
SvgValue* Svg_AnimValuesLock(SvgAnimationContext* context, int32_t first);
void Svg_AnimValuesUnlock(SvgAnimationContext* context);

int Svg_AnimIsAdditive(const SvgAnimationRecord* record);
uint32_t Svg_AnimValueTypeOf(int32_t element_id, int32_t attr_id);
// The attribute kind for an animation element of that kind, or -8.
int32_t Svg_AnimKindFor(int32_t element_kind, int32_t element_id, int32_t attr_id);

// Attribute records of an element (list word: the element's `animated`).
CellRef Svg_AnimAttrCreate(SvgAnimationContext* context, CellRef* list_word, uint32_t kind,
                           int32_t attr_id);
void Svg_AnimAttrFree(SvgAnimationContext* context, CellRef* list_word, CellRef record);
CellRef Svg_AnimAttrFindKind(SvgAnimationContext* context, CellRef list_word, uint32_t kind);
CellRef Svg_AnimAttrFind(SvgAnimationContext* context, CellRef list_word, uint32_t kind,
                         int32_t attr_id);
// Unlocked address of a record (valid until the next allocation).
void* Svg_AnimAttrAt(SvgAnimationContext* context, CellRef record);
CellRef Svg_AnimAttrFirst(SvgAnimationContext* context, CellRef list_word);
CellRef Svg_AnimAttrNext(SvgAnimationContext* context, CellRef record);

int Svg_AnimAttrResetToBase(SvgAnimationContext* context, GeoPath* path, CellRef record);
// 1 changed (or never pushed), 0 not; value type for kind 1 from `value_type`.
int Svg_AnimAttrChanged(SvgAnimationContext* context, GeoPath* path, CellRef record,
                        int32_t value_type);
int Svg_AnimAttrMarkPushed(SvgAnimationContext* context, GeoPath* path, CellRef record,
                           int32_t value_type);
int Svg_AnimAttrSetText(SvgAnimationContext* context, CellRef record, const char* text,
                        int32_t length);
