/*
 * Stores what SMIL-style animations need and keeps the state of the attributes they drive.
 * Animation records and per-element lists of attribute records live in one tree store, while the
 * parsed values of the animations share one growing array that each record addresses by first
 * index and count. Attribute records hold base, animated and pushed copies in a layout chosen by
 * their kind. A pass resets animated to base, lets contributions change it, asks whether it
 * differs from pushed, and marks it pushed once delivered. Path-like data sits in a GeoPath passed
 * in by the caller, with the records holding ranges into it.
 */
#include "svg/animation.h"

#include <initializer_list>

#include "base/bytes.h"
#include "svg/attr_types.h"
#include "svg/grammar.h"
#include "svg/names.h"
#include "svg/raster/results.h"
#include "svg/value_math.h"

namespace {

// Must stay equal to sizeof(SvgValue): entries are appended from an SvgValue and
// Svg_AnimValuesLock indexes the buffer as an array of them.
constexpr int32_t kValueEntry = 8;
// List nodes serve only through their tree links; nothing here reads this payload.
constexpr int32_t kListPayload = 8;

// Unchecked cast: the caller must know from the header kind, or from where the ref came from, that
// the payload really is a T.
template <typename T>
T* At(const TreeStore* store, CellRef ref) {
  return static_cast<T*>(Coll_TreePayload(store, ref));
}

// The kind fixes the payload size for the life of the record, so a record can't be switched to
// another kind in place. A kind without a layout of its own gets just the header.
int32_t RecordSize(uint32_t kind) {
  switch (kind) {
    case SVG_ANIMATTR_VALUE:
      return sizeof(SvgAnimValueAttr);
    case SVG_ANIMATTR_BOX:
      return sizeof(SvgAnimBoxAttr);
    case SVG_ANIMATTR_VIEWBOX:
      return sizeof(SvgAnimViewBoxAttr);
    case SVG_ANIMATTR_TRANSFORM:
      return sizeof(SvgAnimTransformAttr);
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR:
      return sizeof(SvgAnimShapeAttr);
    case SVG_ANIMATTR_PATH:
      return sizeof(SvgAnimPathAttr);
    case SVG_ANIMATTR_POSITIONS:
      return sizeof(SvgAnimPositionsAttr);
    case SVG_ANIMATTR_MOTION:
      return sizeof(SvgAnimMotionAttr);
    case SVG_ANIMATTR_TEXT:
      return sizeof(SvgAnimTextAttr);
    default:
      return sizeof(SvgAnimAttrHeader);
  }
}

// Relies on the enum order: whatever lies from RECT to PATH counts as a shape. PATH is included
// although Svg_AnimShapeSlots gives it no length slots.
bool IsShapeKind(uint32_t kind) {
  return kind >= SVG_ANIMATTR_RECT && kind <= SVG_ANIMATTR_PATH;
}

bool IsOneOf(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t i : ids)
    if (i == id) return true;
  return false;
}

// Values each transform kind takes.
bool TransformCountFits(int32_t type, int32_t count) {
  switch (type) {
    case GEO_MATRIX:
      return count == 6;
    case GEO_TRANSLATE:
    case GEO_SCALE:
      return count == 1 || count == 2;
    // An angle alone, or an angle with a centre point. Two numbers fit neither form, so "45 10"
    // for a rotation ends as SVG_MALFORMED.
    case GEO_ROTATE:
      return count == 1 || count == 3;
    case GEO_SKEW_X:
    case GEO_SKEW_Y:
      return count == 1;
    default:
      return false;
  }
}

// Turns one value of a transform list into a single path command plus its numbers, and adds the
// resulting range to the record. With transform_type GEO_TRANSLATE, "10 5" becomes one
// GEO_TRANSLATE command carrying two values. The record's transform_type must be set beforehand,
// since it decides how many numbers are accepted.
int AddTransformPiece(SvgAnimationContext* context, CellRef record, GeoPath* path,
                      const char* text, int32_t length) {
  GrowArray numbers;
  if (!Coll_GrowArrayInit(&numbers, sizeof(Fx8), 32)) return SVG_NO_MEMORY;
  int result = Svg_ParseNumberList(text, length, &numbers, nullptr);
  int32_t type = Svg_AnimationAt(context, record)->transform_type;
  // Checked before anything is written, so a piece with the wrong count leaves the path untouched.
  if (result == 0 && !TransformCountFits(type, numbers.count)) result = SVG_MALFORMED;
  GeoPathRange range = kGeoRangeNone;
  if (result == 0) {
    GeoPathWriter writer;
    Geo_WriterBegin(&writer, path, &range);
    Geo_WriterAddCommand(&writer, type, 0);
    for (int32_t i = 0; i < numbers.count; ++i) {
      Fx8 value;
      Coll_GrowArrayGet(&numbers, i, &value);
      Geo_WriterAddValue(&writer, value);
    }
    Geo_WriterEnd(&writer);
    // The single writer calls aren't checked; a failure among them shows up as a negative count
    // once the writer has ended.
    if (range.count < 0) result = SVG_NO_MEMORY;
  }
  // Reached on success and on failure alike, so the number array is freed before the early return
  // below.
  Coll_GrowArrayFree(&numbers);
  if (result != 0) return result;
  SvgValue entry;
  entry.range = range;
  return Svg_AnimValuesAdd(context, record, &entry) ? 0 : SVG_NO_MEMORY;
}

// Atoms are counted references held outside the tree store, so freeing the nodes would not give
// them back. This must run while the tree links can still be followed, that is before
// Coll_TreeTerm.
void ReleaseAtoms(SvgAnimationContext* context) {
  if (context->lists == 0) return;
  TreeStore* store = &context->store;
  for (CellRef list = Coll_TreeLinks(store, context->lists)->first_child; list != 0;
       list = Coll_TreeLinks(store, list)->next) {
    for (CellRef r = Coll_TreeLinks(store, list)->first_child; r != 0;
         r = Coll_TreeLinks(store, r)->next) {
      // The cast is made before the kind is known. That works because the header comes first in
      // the record; the atom field is read only after the kind has matched, as other records may
      // be too short to have one.
      auto* text = At<SvgAnimTextAttr>(store, r);
      if (text->header.kind == SVG_ANIMATTR_TEXT && text->atom != nullptr) {
        Str_AtomRelease(text->atom);
        text->atom = nullptr;
      }
    }
  }
}

// Exact comparison of the bytes with no tolerance, so the smallest difference in a matrix counts
// as a change.
bool MatricesEqual(const GeoMatrix& a, const GeoMatrix& b) {
  return Mem_Compare(&a, &b, sizeof a) == 0;
}

bool LengthsEqual(const SvgLength* a, const SvgLength* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (!Svg_LengthEquals(&a[i], &b[i])) return false;
  return true;
}

}  // namespace

// Number of lengths in use for a shape kind, matching the attributes Svg_AnimValueTypeOf maps to
// it: six for a rect (x, y, width, height, rx, ry), three for a circle (cx, cy, r). Kinds that
// don't keep their geometry as lengths give 0.
int32_t Svg_AnimShapeSlots(uint32_t kind) {
  switch (kind) {
    case SVG_ANIMATTR_RECT:
      return 6;
    case SVG_ANIMATTR_CIRCLE:
      return 3;
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR:
      return 4;
    default:
      return 0;
  }
}

// Returns 1 on success and 0 when out of memory. If the value array can't be created, the store
// made just before is taken down again, so the caller must not call Svg_AnimContextTerm after a
// failure.
int Svg_AnimContextInit(SvgAnimationContext* context) {
  Mem_Set(context, 0, sizeof(*context));
  if (!Coll_TreeInit(&context->store)) return 0;
  if (!Coll_GrowArrayInit(&context->values, kValueEntry, 256)) {
    Coll_TreeTerm(&context->store);
    Coll_CellPoolFree(&context->store.pool);
    return 0;
  }
  context->flatten = {512, 6};
  return 1;
}

void Svg_AnimContextTerm(SvgAnimationContext* context) {
  // Has to come first: it walks the lists in the store that the following calls tear down.
  ReleaseAtoms(context);
  Coll_GrowArrayFree(&context->values);
  Coll_TreeTerm(&context->store);
  Coll_CellPoolFree(&context->store.pool);
  Mem_Set(context, 0, sizeof(*context));
}

// Returns 0 when out of memory. The new record isn't linked into any list here.
CellRef Svg_AnimationNew(SvgAnimationContext* context) {
  CellRef record = Coll_TreeNewNodeZeroed(&context->store, sizeof(SvgAnimationRecord));
  if (record == 0) return 0;
  SvgAnimationRecord* r = Svg_AnimationAt(context, record);
  // Index 0 is a valid position in the value array, so zeroed memory can't stand for "no values";
  // -1 does.
  r->values_first = r->key_times_first = r->key_points_first = -1;
  return record;
}

SvgAnimationRecord* Svg_AnimationAt(SvgAnimationContext* context, CellRef record) {
  return At<SvgAnimationRecord>(&context->store, record);
}

// Opens the record's run at the current end of the shared array. The run is described by first
// index and count alone, so the values of one record must be added without adding to another in
// between. If the array holds 12 entries, the run starts at 12, and three additions make it 12 to
// 14.
void Svg_AnimValuesBegin(SvgAnimationContext* context, CellRef record) {
  SvgAnimationRecord* r = Svg_AnimationAt(context, record);
  r->values_first = context->values.count;
  r->values_count = 0;
}
// There is nothing to close, because Svg_AnimValuesAdd keeps the count current after each entry.
void Svg_AnimValuesEnd(SvgAnimationContext*, CellRef) {}

// Returns 1, or 0 when out of memory. The count rises only after the append has worked, so a
// failure leaves the record's run as it was.
int Svg_AnimValuesAdd(SvgAnimationContext* context, CellRef record, const SvgValue* entry) {
  if (Coll_GrowArrayAppend(&context->values, entry, 1) < 0) return 0;
  Svg_AnimationAt(context, record)->values_count++;
  return 1;
}

// Keeps the text as offset and length, so the entry means something only together with the text
// the offset counts from. Returns 0 on success, unlike Svg_AnimValuesAdd.
int Svg_AnimValuesAddText(SvgAnimationContext* context, CellRef record, int32_t offset,
                          int32_t length) {
  SvgValue entry;
  entry.words[0] = offset;
  entry.words[1] = length;
  return Svg_AnimValuesAdd(context, record, &entry) ? 0 : SVG_NO_MEMORY;
}

// Splits the text at semicolons, trims each piece and skips empty ones. "0 0; 10 5 ;" gives the
// pieces "0 0" and "10 5"; the empty rest after the last semicolon adds nothing. Returns 1 on
// success and 0 on failure, without telling malformed text from lack of memory. Pieces added
// before the failing one stay in the record.
int Svg_AnimValuesAddTransforms(SvgAnimationContext* context, CellRef record, GeoPath* path,
                                const char* text, int32_t length) {
  // The test is <= so that the last piece, which has no semicolon after it, goes through the same
  // steps; with length 0 the loop runs once and finds an empty piece.
  for (int32_t pos = 0; pos <= length;) {
    int32_t semi = pos;
    while (semi < length && text[semi] != ';') ++semi;
    int32_t start = pos, end = semi;
    while (start < end && static_cast<uint8_t>(text[start]) <= 0x20) ++start;
    while (end > start && static_cast<uint8_t>(text[end - 1]) <= 0x20) --end;
    if (end > start && AddTransformPiece(context, record, path, text + start, end - start) != 0)
      return 0;
    pos = semi + 1;
  }
  return 1;
}

// Pair with Svg_AnimValuesUnlock, and add no values in between: Unlock decides by the current
// count, so an entry added to an array that was empty at Lock would make it release a lock that
// was never taken. Check the record's count first, as a record without values may have -1 as its
// first index.
SvgValue* Svg_AnimValuesLock(SvgAnimationContext* context, int32_t first) {
  void* base = nullptr;
  Coll_GrowArrayLock(&context->values, 0, &base);
  return static_cast<SvgValue*>(base) + first;
}
void Svg_AnimValuesUnlock(SvgAnimationContext* context) {
  // An empty array was not locked (Coll_GrowArrayLock).
  if (context->values.count > 0) Mem_UnlockBuffer(context->values.buffer);
}

// Motion and transform animations count as additive whatever their value_type says; for the others
// the value type decides.
int Svg_AnimIsAdditive(const SvgAnimationRecord* record) {
  if (record->element_kind == SVG_ANIM_MOTION || record->element_kind == SVG_ANIM_TRANSFORM)
    return 1;
  return Svg_ValueTypeIsAdditive(record->value_type);
}

// Picks the record layout that holds an attribute, which depends on the element as well: x is part
// of RECT on a rect, of BOX on an image and of POSITIONS on text. Attributes without a grouped
// layout leave the switch and are settled by the last line.
uint32_t Svg_AnimValueTypeOf(int32_t element_id, int32_t attr_id) {
  if (attr_id == SVG_AT_TRANSFORM) return SVG_ANIMATTR_TRANSFORM;
  int32_t type = Svg_AttrValueType(element_id, attr_id);
  // Settled ahead of the switch, so paints and colours get a VALUE record on every element.
  if (type == SVG_TYPE_PAINT || type == SVG_TYPE_COLOR) return SVG_ANIMATTR_VALUE;
  const int32_t box[] = {SVG_AT_X, SVG_AT_Y, SVG_AT_WIDTH, SVG_AT_HEIGHT};
  switch (element_id) {
    case SVG_EL_RECT:
      if (IsOneOf(attr_id, {SVG_AT_X, SVG_AT_Y, SVG_AT_WIDTH, SVG_AT_HEIGHT, SVG_AT_RX, SVG_AT_RY}))
        return SVG_ANIMATTR_RECT;
      break;
    case SVG_EL_A:
      if (IsOneOf(attr_id, {SVG_AT_HREF, SVG_AT_TARGET, SVG_AT_XLINK_HREF}))
        return SVG_ANIMATTR_TEXT;
      break;
    case SVG_EL_SVG:
      if (IsOneOf(attr_id, {box[0], box[1], box[2], box[3]})) return SVG_ANIMATTR_BOX;
      if (attr_id == SVG_AT_VIEWBOX) return SVG_ANIMATTR_VIEWBOX;
      break;
    case SVG_EL_IMAGE:
    case SVG_EL_USE:
      if (IsOneOf(attr_id, {box[0], box[1], box[2], box[3]})) return SVG_ANIMATTR_BOX;
      if (IsOneOf(attr_id, {SVG_AT_HREF, SVG_AT_XLINK_HREF})) return SVG_ANIMATTR_TEXT;
      break;
    case SVG_EL_TEXT:
      if (attr_id == SVG_AT_TEXT) return SVG_ANIMATTR_TEXT;
      if (IsOneOf(attr_id, {SVG_AT_X, SVG_AT_Y, SVG_AT_DX, SVG_AT_DY, SVG_AT_ROTATE}))
        return SVG_ANIMATTR_POSITIONS;
      break;
    case SVG_EL_PATH:
      if (attr_id == SVG_AT_D) return SVG_ANIMATTR_PATH;
      break;
    case SVG_EL_POLYLINE:
    case SVG_EL_POLYGON:
      if (attr_id == SVG_AT_POINTS) return SVG_ANIMATTR_PATH;
      break;
    case SVG_EL_CIRCLE:
      if (IsOneOf(attr_id, {SVG_AT_CX, SVG_AT_CY, SVG_AT_R})) return SVG_ANIMATTR_CIRCLE;
      break;
    case SVG_EL_LINE:
      if (IsOneOf(attr_id, {SVG_AT_X1, SVG_AT_Y1, SVG_AT_X2, SVG_AT_Y2})) return SVG_ANIMATTR_LINE;
      break;
    case SVG_EL_ELLIPSE:
      if (IsOneOf(attr_id, {SVG_AT_CX, SVG_AT_CY, SVG_AT_RX, SVG_AT_RY}))
        return SVG_ANIMATTR_ELLIPSE;
      break;
    case SVG_EL_STAR:
      if (IsOneOf(attr_id, {SVG_AT_CX, SVG_AT_CY, SVG_AT_OR, SVG_AT_IR})) return SVG_ANIMATTR_STAR;
      break;
    default:
      break;
  }
  // An attribute outside its element's groups gets a record of its own if it can be animated,
  // otherwise NONE.
  return Svg_AttrIsAnimatable(element_id, attr_id) ? SVG_ANIMATTR_VALUE : SVG_ANIMATTR_NONE;
}

// Returns either an attribute kind or SVG_MALFORMED when the animation element can't drive the
// attribute. For animate and set, SVG_ANIMATTR_NONE can come back too, so callers have to tell it
// from an error.
int32_t Svg_AnimKindFor(int32_t element_kind, int32_t element_id, int32_t attr_id) {
  int32_t type = Svg_AttrValueType(element_id, attr_id);
  switch (element_kind) {
    case SVG_ANIM_ANIMATE:
    case SVG_ANIM_SET:
      // The transform attribute is left to the SVG_ANIM_TRANSFORM case below.
      if (attr_id == SVG_AT_TRANSFORM) return SVG_MALFORMED;
      return static_cast<int32_t>(Svg_AnimValueTypeOf(element_id, attr_id));
    case SVG_ANIM_COLOR:
      if (type == SVG_TYPE_PAINT || type == SVG_TYPE_COLOR) return SVG_ANIMATTR_VALUE;
      return SVG_MALFORMED;
    case SVG_ANIM_MOTION:
      // Motion isn't tied to an attribute, so attr_id plays no part.
      return SVG_ANIMATTR_MOTION;
    case SVG_ANIM_TRANSFORM:
      if (attr_id == SVG_AT_TRANSFORM) return SVG_ANIMATTR_TRANSFORM;
      return SVG_MALFORMED;
    default:
      return SVG_MALFORMED;
  }
}

// Creates the common root and the element's list on first use, then adds a zeroed record. The
// zeroed pushed flag makes the first Svg_AnimAttrChanged report a change. Returns 0 when out of
// memory; a list made by then stays in *list_word and is used by the next call.
CellRef Svg_AnimAttrCreate(SvgAnimationContext* context, CellRef* list_word, uint32_t kind,
                           int32_t attr_id) {
  TreeStore* store = &context->store;
  if (context->lists == 0) {
    context->lists = Coll_TreeNewNodeZeroed(store, kListPayload);
    if (context->lists == 0) return 0;
  }
  if (*list_word == 0) {
    CellRef list = Coll_TreeNewNodeZeroed(store, kListPayload);
    if (list == 0) return 0;
    // Hanging each list below the common root is what lets ReleaseAtoms reach its text records.
    Coll_TreeInsertBefore(store, context->lists, 0, list);
    *list_word = list;
  }
  CellRef record = Coll_TreeNewNodeZeroed(store, RecordSize(kind));
  if (record == 0) return 0;
  auto* header = At<SvgAnimAttrHeader>(store, record);
  header->kind = kind;
  header->attr_id = attr_id;
  Coll_TreeInsertBefore(store, *list_word, 0, record);
  return record;
}

// The atom is released before its record goes, as the record holds the reference. The list node
// stays even when it becomes empty, so the element's list word remains valid and isn't changed.
void Svg_AnimAttrFree(SvgAnimationContext* context, CellRef*, CellRef record) {
  auto* text = At<SvgAnimTextAttr>(&context->store, record);
  if (text->header.kind == SVG_ANIMATTR_TEXT && text->atom != nullptr) Str_AtomRelease(text->atom);
  Coll_TreeDetach(&context->store, record);
  Coll_TreeFreeSubtree(&context->store, record);
}

CellRef Svg_AnimAttrFirst(SvgAnimationContext* context, CellRef list_word) {
  return list_word == 0 ? 0 : Coll_TreeLinks(&context->store, list_word)->first_child;
}
CellRef Svg_AnimAttrNext(SvgAnimationContext* context, CellRef record) {
  return Coll_TreeLinks(&context->store, record)->next;
}
void* Svg_AnimAttrAt(SvgAnimationContext* context, CellRef record) {
  return Coll_TreePayload(&context->store, record);
}

// SVG_ANIMATTR_SHAPE works as a wildcard for the shape kinds; the first match in list order is
// returned.
CellRef Svg_AnimAttrFindKind(SvgAnimationContext* context, CellRef list_word, uint32_t kind) {
  for (CellRef r = Svg_AnimAttrFirst(context, list_word); r != 0; r = Svg_AnimAttrNext(context, r)) {
    uint32_t k = At<SvgAnimAttrHeader>(&context->store, r)->kind;
    if (k == kind || (kind == SVG_ANIMATTR_SHAPE && IsShapeKind(k))) return r;
  }
  return 0;
}

CellRef Svg_AnimAttrFind(SvgAnimationContext* context, CellRef list_word, uint32_t kind,
                         int32_t attr_id) {
  for (CellRef r = Svg_AnimAttrFirst(context, list_word); r != 0; r = Svg_AnimAttrNext(context, r)) {
    const auto* header = At<SvgAnimAttrHeader>(&context->store, r);
    // Kinds in this enum range keep their related attributes together in one record, so attr_id is
    // ignored for them: a search for height with kind BOX finds the record created for x. Outside
    // the range the attribute must match too. Reordering the enum would change which rule applies.
    bool kind_alone = kind >= SVG_ANIMATTR_BOX && kind <= SVG_ANIMATTR_MOTION;
    bool kind_matches = header->kind == kind || (kind == SVG_ANIMATTR_SHAPE && IsShapeKind(header->kind));
    if (kind_matches && (kind_alone || header->attr_id == attr_id)) return r;
  }
  return 0;
}

// Starts a new computation, so that contributions build on the base and not on the previous
// result. Returns 0, the result of a failed copy, or SVG_MALFORMED for an unknown kind.
int Svg_AnimAttrResetToBase(SvgAnimationContext* context, GeoPath* path, CellRef record) {
  void* p = Svg_AnimAttrAt(context, record);
  switch (static_cast<const SvgAnimAttrHeader*>(p)->kind) {
    case SVG_ANIMATTR_NONE:
      return 0;
    case SVG_ANIMATTR_VALUE: {
      auto* a = static_cast<SvgAnimValueAttr*>(p);
      a->animated = a->base;
      // The count goes back with the value, since it describes only what has been applied on top
      // of the base.
      a->contributions = 0;
      return 0;
    }
    case SVG_ANIMATTR_BOX: {
      auto* a = static_cast<SvgAnimBoxAttr*>(p);
      Mem_Copy(a->animated, a->base, sizeof a->base);
      return 0;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      // Works on a local copy, so the record's ranges themselves don't change; only the values
      // behind the animated range are overwritten. The same holds for paths and positions below.
      auto a = *static_cast<SvgAnimViewBoxAttr*>(p);
      return Geo_PathCopyValues(path, &a.base, path, &a.animated);
    }
    case SVG_ANIMATTR_TRANSFORM: {
      auto* a = static_cast<SvgAnimTransformAttr*>(p);
      a->animated = a->base;
      return 0;
    }
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR: {
      auto* a = static_cast<SvgAnimShapeAttr*>(p);
      Mem_Copy(a->animated, a->base, sizeof a->base);
      return 0;
    }
    case SVG_ANIMATTR_PATH: {
      auto a = *static_cast<SvgAnimPathAttr*>(p);
      return Geo_PathCopyValues(path, &a.base, path, &a.animated);
    }
    case SVG_ANIMATTR_POSITIONS: {
      auto a = *static_cast<SvgAnimPositionsAttr*>(p);
      return Svg_TextPositionsCopyValues(&a.base, path, &a.animated, path);
    }
    case SVG_ANIMATTR_MOTION: {
      auto* a = static_cast<SvgAnimMotionAttr*>(p);
      a->animated = a->base;
      return 0;
    }
    case SVG_ANIMATTR_TEXT: {
      auto* a = static_cast<SvgAnimTextAttr*>(p);
      a->animated[0] = a->base[0];
      a->animated[1] = a->base[1];
      return 0;
    }
    default:
      return SVG_MALFORMED;
  }
}

// Compares the animated value with the one last pushed. The value_type matters only for VALUE
// records, and must be the one used in Svg_AnimAttrMarkPushed for the two values to be comparable.
int Svg_AnimAttrChanged(SvgAnimationContext* context, GeoPath* path, CellRef record,
                        int32_t value_type) {
  void* p = Svg_AnimAttrAt(context, record);
  const auto* header = static_cast<const SvgAnimAttrHeader*>(p);
  // Before the first push there is no pushed value to compare with, so the record counts as
  // changed even if animated equals base.
  if (!header->pushed) return 1;
  switch (header->kind) {
    case SVG_ANIMATTR_VALUE: {
      auto a = *static_cast<SvgAnimValueAttr*>(p);
      return !Svg_ValueEquals(path, value_type, &a.animated, &a.pushed);
    }
    case SVG_ANIMATTR_BOX: {
      auto* a = static_cast<SvgAnimBoxAttr*>(p);
      return Mem_Compare(a->animated, a->pushed, sizeof a->pushed) != 0;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      auto a = *static_cast<SvgAnimViewBoxAttr*>(p);
      return !Geo_PathRangesEqual(path, &a.animated, path, &a.pushed, 1);
    }
    case SVG_ANIMATTR_TRANSFORM: {
      auto* a = static_cast<SvgAnimTransformAttr*>(p);
      return !MatricesEqual(a->animated, a->pushed);
    }
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR: {
      auto* a = static_cast<SvgAnimShapeAttr*>(p);
      // Compares just the slots the shape uses, for instance three for a circle.
      return !LengthsEqual(a->animated, a->pushed, Svg_AnimShapeSlots(header->kind));
    }
    case SVG_ANIMATTR_PATH: {
      auto a = *static_cast<SvgAnimPathAttr*>(p);
      return !Geo_PathRangesEqual(path, &a.animated, path, &a.pushed, 1);
    }
    case SVG_ANIMATTR_POSITIONS: {
      auto a = *static_cast<SvgAnimPositionsAttr*>(p);
      return !Svg_TextPositionsEqual(&a.animated, path, &a.pushed, path);
    }
    case SVG_ANIMATTR_MOTION: {
      auto* a = static_cast<SvgAnimMotionAttr*>(p);
      return !MatricesEqual(a->animated, a->pushed);
    }
    case SVG_ANIMATTR_TEXT:
      return static_cast<SvgAnimTextAttr*>(p)->changed;
    default:
      return 0;
  }
}

// Makes the current animated value the reference for the next Svg_AnimAttrChanged. Call it before
// the next reset, which overwrites animated.
int Svg_AnimAttrMarkPushed(SvgAnimationContext* context, GeoPath* path, CellRef record,
                           int32_t value_type) {
  void* p = Svg_AnimAttrAt(context, record);
  // Set ahead of the copy, so the flag stays set even when the copy below fails.
  static_cast<SvgAnimAttrHeader*>(p)->pushed = 1;
  switch (static_cast<const SvgAnimAttrHeader*>(p)->kind) {
    case SVG_ANIMATTR_VALUE: {
      auto a = *static_cast<SvgAnimValueAttr*>(p);
      SvgValue pushed = a.pushed;
      int result = Svg_ValueCopy(path, value_type, &a.animated, &pushed);
      // The record is looked up again after Svg_ValueCopy instead of using p, so no payload
      // pointer is kept across that call. The value is stored whether or not the copy succeeded.
      static_cast<SvgAnimValueAttr*>(Svg_AnimAttrAt(context, record))->pushed = pushed;
      return result;
    }
    case SVG_ANIMATTR_BOX: {
      auto* a = static_cast<SvgAnimBoxAttr*>(p);
      Mem_Copy(a->pushed, a->animated, sizeof a->pushed);
      return 0;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      auto a = *static_cast<SvgAnimViewBoxAttr*>(p);
      return Geo_PathCopyValues(path, &a.animated, path, &a.pushed);
    }
    case SVG_ANIMATTR_TRANSFORM: {
      auto* a = static_cast<SvgAnimTransformAttr*>(p);
      a->pushed = a->animated;
      return 0;
    }
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR: {
      auto* a = static_cast<SvgAnimShapeAttr*>(p);
      Mem_Copy(a->pushed, a->animated, sizeof a->pushed);
      return 0;
    }
    case SVG_ANIMATTR_PATH: {
      auto a = *static_cast<SvgAnimPathAttr*>(p);
      return Geo_PathCopyValues(path, &a.animated, path, &a.pushed);
    }
    case SVG_ANIMATTR_POSITIONS: {
      auto a = *static_cast<SvgAnimPositionsAttr*>(p);
      return Svg_TextPositionsCopyValues(&a.animated, path, &a.pushed, path);
    }
    case SVG_ANIMATTR_MOTION: {
      auto* a = static_cast<SvgAnimMotionAttr*>(p);
      a->pushed = a->animated;
      return 0;
    }
    case SVG_ANIMATTR_TEXT: {
      auto* a = static_cast<SvgAnimTextAttr*>(p);
      a->pushed[0] = a->animated[0];
      a->pushed[1] = a->animated[1];
      return 0;
    }
    default:
      return 0;
  }
}

int Svg_AnimAttrSetText(SvgAnimationContext* context, CellRef record, const char* text,
                        int32_t length) {
  // The new atom is made before the old one is released, so running out of memory leaves the
  // record with its former text. The record must be of kind TEXT, which isn't checked here.
  StrAtom atom = Str_AtomFromBytes(text, length);
  if (atom == nullptr) return SVG_NO_MEMORY;
  auto* a = static_cast<SvgAnimTextAttr*>(Svg_AnimAttrAt(context, record));
  if (a->atom != nullptr) Str_AtomRelease(a->atom);
  a->atom = atom;
  a->changed = 1;
  return 0;
}
