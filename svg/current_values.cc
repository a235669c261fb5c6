/*
 * Answers what an element's attribute is worth now, from its document data or from a record in the
 * animation context. The payload's animated word leads to the element's records; the current-value
 * readers search there first and turn to the matching base reader when nothing is found.
 * Svg_GetAnimatedAttribute is the creating side: it finds or allocates a record, stores the
 * changed list word in the payload and has Svg_InitAnimatedAttribute seed it from the base
 * readers. Element ranges and record ranges share document->geometry, so a copied range means
 * separate values within one path, while text values are spans of the document's text buffer.
 */
#include "svg/current_values.h"

#include "base/bytes.h"
#include "svg/attr_types.h"
#include "svg/raster/results.h"
#include "svg/setup.h"
#include "svg/shapes.h"

namespace {

// An element without a payload gives 0, so the record searches need no null check of their own.
CellRef ListWord(SvgDocument* document, CellRef element) {
  SvgElement* payload = Svg_ElementAt(document, element);
  return payload != nullptr ? payload->animated : 0;
}

// The text element's five position ranges, or null.
const SvgTextPositions* Positions(SvgDocument* document, CellRef element) {
  // The category test is what makes the cast below valid: other elements' payloads are not laid
  // out as SvgTextElement.
  if (Svg_NodeCategory(document, element) != SVG_CATEGORY_TEXT) return nullptr;
  return &reinterpret_cast<SvgTextElement*>(Svg_ElementAt(document, element))->positions;
}

// Fixes the order of the five lists as x, y, dx, dy, rotate. Code that fills or walks
// SvgTextPositions by index has to keep the same order.
GeoPathRange PositionRange(const SvgTextPositions& lists, int32_t attr_id) {
  switch (attr_id) {
    case SVG_AT_X:
      return lists.lists[0];
    case SVG_AT_Y:
      return lists.lists[1];
    case SVG_AT_DX:
      return lists.lists[2];
    case SVG_AT_DY:
      return lists.lists[3];
    case SVG_AT_ROTATE:
      return lists.lists[4];
    default:
      return kGeoRangeFailed;
  }
}

// The cast is unchecked, so T must match the record's kind; SvgAnimAttrHeader is used to read the
// kind or attribute first. The address points into the context's storage, which is why callers
// look it up again after work that may allocate.
template <typename T>
T* Record(SvgDocument* document, CellRef record) {
  return static_cast<T*>(Svg_AnimAttrAt(&document->animation, record));
}

// Copies of a range in the document path; {0, -1} when the copy failed.
GeoPathRange CopyOf(SvgDocument* document, const GeoPathRange& range) {
  // Source and destination are the same path, so the copy is a second run of values there and the
  // source range stays usable.
  GeoPathRange out = kGeoRangeFailed;
  if (Geo_PathCopyRange(&document->geometry, &range, &document->geometry, &out, 1) != 0)
    return kGeoRangeFailed;
  return out;
}
// Tells which value types keep their data in SvgValue's range member. It relies on the numbering:
// a type numbered from SVG_TYPE_COORDS upwards counts as a range type and gets its range copied
// when a record is initialised.
bool IsRangeType(int32_t type) {
  return type == SVG_TYPE_TRANSFORM || type >= SVG_TYPE_COORDS;
}

// Reads one shape's lengths and converts them to an outline in the document path in the same pass.
// The lengths land in out in the member order of the geometry struct, and Svg_AnimGeometrySlot has
// to number them in that order: for a rect, slot 4 is the width.
int ReadShape(SvgDocument* document, CellRef element, uint32_t kind, SvgLength out[6],
              GeoPathRange* outline) {
  // A geometry struct shorter than six lengths covers just the front of out, so the tail must
  // already be unset.
  for (int i = 0; i < 6; ++i) Svg_LengthSetUnset(&out[i]);
  GeoPathWriter writer;
  // The writer is opened before the read so that every branch, failed or not, reaches the one
  // Geo_WriterEnd below.
  Geo_WriterBegin(&writer, &document->geometry, outline);
  int result;
  switch (kind) {
    case SVG_ANIMATTR_RECT: {
      SvgRectGeom g;
      result = Svg_ReadRectGeom(document, element, &g, nullptr);
      if (result == 0) result = Svg_RectToPath(&g, &writer);
      Mem_Copy(out, &g, sizeof g);
      break;
    }
    case SVG_ANIMATTR_LINE: {
      SvgLineGeom g;
      result = Svg_ReadLineGeom(document, element, &g, nullptr);
      if (result == 0) result = Svg_LineToPath(&g, &writer);
      Mem_Copy(out, &g, sizeof g);
      break;
    }
    case SVG_ANIMATTR_CIRCLE: {
      SvgCircleGeom g;
      result = Svg_ReadCircleGeom(document, element, &g, nullptr);
      if (result == 0) result = Svg_CircleToPath(&g, &writer);
      Mem_Copy(out, &g, sizeof g);
      break;
    }
    case SVG_ANIMATTR_ELLIPSE: {
      SvgEllipseGeom g;
      result = Svg_ReadEllipseGeom(document, element, &g, nullptr);
      if (result == 0) result = Svg_EllipseToPath(&g, &writer);
      Mem_Copy(out, &g, sizeof g);
      break;
    }
    // Any kind not named above is read as a star, so the caller has to filter kinds first;
    // Svg_InitAnimatedAttribute passes just the five shape kinds.
    default: {
      SvgStarGeom g;
      result = Svg_ReadStarGeom(document, element, &g, nullptr);
      if (result == 0) result = Svg_StarToPath(&g, &writer);
      Mem_Copy(out, &g, sizeof g);
      break;
    }
  }
  Geo_WriterEnd(&writer);
  // A negative count after the writer is closed means the outline could not be stored. It is
  // reported only when nothing failed earlier, so a read error keeps its own code.
  if (result == 0 && outline->count < 0) result = SVG_NO_MEMORY;
  return result;
}

// Seeds a text record with the span and atom of the element's base text. The element decides which
// attribute is read: use and image read href whatever the record's attribute is, and a link reads
// target just for a target record.
int InitText(SvgDocument* document, CellRef element, CellRef record) {
  int32_t element_id = Svg_NodeElementId(document, element);
  int32_t attr = Record<SvgAnimAttrHeader>(document, record)->attr_id;
  int32_t source;
  switch (element_id) {
    case SVG_EL_USE:
    case SVG_EL_IMAGE:
      source = SVG_AT_HREF;
      break;
    case SVG_EL_A:
      source = attr == SVG_AT_TARGET ? SVG_AT_TARGET : SVG_AT_HREF;
      break;
    case SVG_EL_TEXT:
      // A text element has no base text to seed from, so its record starts with the span {-1, -1}
      // and no atom.
      source = -1;
      break;
    default:
      return SVG_MALFORMED;
  }
  int32_t offset = -1, length = -1;
  if (source >= 0 && !Svg_FindAttr(document, element, source, &offset, &length))
    offset = length = -1;
  auto* a = Record<SvgAnimTextAttr>(document, record);
  // All three spans start equal, which is why the record can begin as already pushed and
  // unchanged.
  a->base[0] = a->animated[0] = a->pushed[0] = offset;
  a->base[1] = a->animated[1] = a->pushed[1] = length;
  a->header.pushed = 1;
  a->atom = nullptr;
  a->changed = 0;
  // With no base text the record is still valid: its null atom and negative offset make the
  // current-value readers answer SVG_ABSENT.
  if (offset < 0) return 0;
  MemHandle text = document->tree.textBuffer;
  // The handle is dereferenced after the lock, and the lock is held for the whole call because
  // Svg_AnimAttrSetText receives a raw address inside the buffer.
  Mem_LockBuffer(text);
  int result = Svg_AnimAttrSetText(&document->animation, record,
                                   static_cast<const char*>(*text) + offset, length);
  Mem_UnlockBuffer(text);
  // Seeding with the base text must not count as an animated change, so the flag is cleared once
  // more after the call. The record is looked up anew instead of reusing a.
  if (result == 0) Record<SvgAnimTextAttr>(document, record)->changed = 0;
  return result;
}

}  // namespace

// The kind is part of the key because one attribute sits at different places in different shapes:
// cx is slot 1 in a circle, 2 in an ellipse and 0 in a star. The slot indexes both the base and
// animated arrays of a record, so an entry must follow the member order of the geometry struct
// copied into them.
int32_t Svg_AnimGeometrySlot(uint32_t kind, int32_t attr_id) {
  struct Slot {
    uint32_t kind;
    int32_t attr;
    int32_t slot;
  };
  static constexpr Slot kSlots[] = {
      {SVG_ANIMATTR_BOX, SVG_AT_X, 0},         {SVG_ANIMATTR_BOX, SVG_AT_Y, 1},
      {SVG_ANIMATTR_BOX, SVG_AT_WIDTH, 2},     {SVG_ANIMATTR_BOX, SVG_AT_HEIGHT, 3},
      {SVG_ANIMATTR_RECT, SVG_AT_X, 0},        {SVG_ANIMATTR_RECT, SVG_AT_Y, 1},
      {SVG_ANIMATTR_RECT, SVG_AT_RX, 2},       {SVG_ANIMATTR_RECT, SVG_AT_RY, 3},
      {SVG_ANIMATTR_RECT, SVG_AT_WIDTH, 4},    {SVG_ANIMATTR_RECT, SVG_AT_HEIGHT, 5},
      {SVG_ANIMATTR_LINE, SVG_AT_X1, 0},       {SVG_ANIMATTR_LINE, SVG_AT_Y1, 1},
      {SVG_ANIMATTR_LINE, SVG_AT_X2, 2},       {SVG_ANIMATTR_LINE, SVG_AT_Y2, 3},
      {SVG_ANIMATTR_CIRCLE, SVG_AT_R, 0},      {SVG_ANIMATTR_CIRCLE, SVG_AT_CX, 1},
      {SVG_ANIMATTR_CIRCLE, SVG_AT_CY, 2},     {SVG_ANIMATTR_ELLIPSE, SVG_AT_RX, 0},
      {SVG_ANIMATTR_ELLIPSE, SVG_AT_RY, 1},    {SVG_ANIMATTR_ELLIPSE, SVG_AT_CX, 2},
      {SVG_ANIMATTR_ELLIPSE, SVG_AT_CY, 3},    {SVG_ANIMATTR_STAR, SVG_AT_CX, 0},
      {SVG_ANIMATTR_STAR, SVG_AT_CY, 1},       {SVG_ANIMATTR_STAR, SVG_AT_OR, 2},
      {SVG_ANIMATTR_STAR, SVG_AT_IR, 3},
  };
  for (const Slot& s : kSlots)
    if (s.kind == kind && s.attr == attr_id) return s.slot;
  return -1;
}

// The attribute's flags choose the source: position lists and outlines come from ranges already
// held by the element, the rest is parsed from text on each call or falls back to the initial
// value.
int Svg_GetBaseValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out,
                     int32_t* specified) {
  int32_t element_id = Svg_NodeElementId(document, element);
  SvgAttrInfo info;
  Svg_GetAttrInfo(element_id, attr_id, &info);
  // The range returned is the element's own, not a copy, so changing its values would change the
  // base. An element without position lists yields a failed range with result 0; callers must look
  // at the count.
  if (info.flags & SVG_ATTR_IN_POSITIONS) {
    const SvgTextPositions* lists = Positions(document, element);
    out->range = lists != nullptr ? PositionRange(*lists, attr_id) : kGeoRangeFailed;
    return 0;
  }
  if (info.flags & SVG_ATTR_IN_OUTLINE) {
    out->range = Svg_ElementOutline(document, element);
    return 0;
  }
  int32_t offset, length;
  if (Svg_FindAttr(document, element, attr_id, &offset, &length)) {
    if (specified != nullptr) *specified = 1;
    return Svg_ParseAttrTextAt(document, attr_id, element_id, offset, length, out, nullptr);
  }
  // An absent attribute is not an error: the caller gets the initial value and can tell it from
  // written text by specified being 0.
  if (specified != nullptr) *specified = 0;
  *out = info.initial;
  return 0;
}

// Matches on the attribute alone, whatever the record's kind, and returns the first hit in list
// order. Svg_HasAnimatedValue also demands the kind that belongs to the element and attribute.
CellRef Svg_FindAnimatedAttribute(SvgDocument* document, CellRef element, int32_t attr_id) {
  SvgAnimationContext* context = &document->animation;
  for (CellRef r = Svg_AnimAttrFirst(context, ListWord(document, element)); r != 0;
       r = Svg_AnimAttrNext(context, r)) {
    if (Record<SvgAnimAttrHeader>(document, r)->attr_id == attr_id) return r;
  }
  return 0;
}

int Svg_HasAnimatedValue(SvgDocument* document, CellRef element, int32_t attr_id) {
  uint32_t kind = Svg_AnimValueTypeOf(Svg_NodeElementId(document, element), attr_id);
  return Svg_AnimAttrFind(&document->animation, ListWord(document, element), kind, attr_id) != 0;
}

// Covers single values and the lengths of boxes and shapes. Transforms, paths, positions and texts
// have no geometry slot, so they end in SVG_ABSENT here and are read through their own functions.
int Svg_GetAnimatedValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out) {
  int32_t element_id = Svg_NodeElementId(document, element);
  uint32_t kind = Svg_AnimValueTypeOf(element_id, attr_id);
  CellRef record =
      Svg_AnimAttrFind(&document->animation, ListWord(document, element), kind, attr_id);
  if (record == 0) return SVG_ABSENT;
  if (kind == SVG_ANIMATTR_VALUE) {
    *out = Record<SvgAnimValueAttr>(document, record)->animated;
    return 0;
  }
  int32_t slot = Svg_AnimGeometrySlot(kind, attr_id);
  bool listed = element_id == SVG_EL_LINE || element_id == SVG_EL_ELLIPSE ||
                element_id == SVG_EL_STAR || element_id == SVG_EL_IMAGE ||
                element_id == SVG_EL_RECT || element_id == SVG_EL_CIRCLE;
  // Both tests must pass: a box record on an element outside the six listed is refused even though
  // x, y, width and height have slots.
  if (slot < 0 || !listed) return SVG_ABSENT;
  // Boxes and shapes are different record types, so the kind picks the cast before the slot is
  // applied. For example, ry of a rect reads animated[3] of the shape record.
  out->length = kind == SVG_ANIMATTR_BOX ? Record<SvgAnimBoxAttr>(document, record)->animated[slot]
                                         : Record<SvgAnimShapeAttr>(document, record)->animated[slot];
  return 0;
}

// Once a record exists its answer stands. If Svg_GetAnimatedValue does not cover the kind, the
// caller gets SVG_ABSENT and not the base value.
int Svg_GetCurrentValue(SvgDocument* document, CellRef element, int32_t attr_id, SvgValue* out) {
  if (Svg_HasAnimatedValue(document, element, attr_id))
    return Svg_GetAnimatedValue(document, element, attr_id, out);
  return Svg_GetBaseValue(document, element, attr_id, out, nullptr);
}

int Svg_GetBaseBox(SvgDocument* document, CellRef element, SvgBoxGeom* out) {
  return Svg_ReadBoxGeom(document, element, out, nullptr);
}

// The animated array has the layout of SvgBoxGeom, because initialisation copied such a struct
// into it; that is what allows the whole box to be copied back at once.
int Svg_GetCurrentBox(SvgDocument* document, CellRef element, SvgBoxGeom* out) {
  CellRef record =
      Svg_AnimAttrFindKind(&document->animation, ListWord(document, element), SVG_ANIMATTR_BOX);
  if (record == 0) return Svg_GetBaseBox(document, element, out);
  Mem_Copy(out, Record<SvgAnimBoxAttr>(document, record)->animated, sizeof(*out));
  return 0;
}

GeoPathRange Svg_GetBaseOutline(SvgDocument* document, CellRef element) {
  return Svg_ElementOutline(document, element);
}

// The result is a range owned by the record or the element, so the caller must not edit its
// values.
GeoPathRange Svg_GetCurrentOutline(SvgDocument* document, CellRef element) {
  CellRef record =
      Svg_AnimAttrFindKind(&document->animation, ListWord(document, element), SVG_ANIMATTR_SHAPE);
  if (record == 0) return Svg_GetBaseOutline(document, element);
  // A search for SVG_ANIMATTR_SHAPE can also return a path record, whose outline member belongs to
  // another struct; the kind has to be tested before casting.
  if (Record<SvgAnimAttrHeader>(document, record)->kind == SVG_ANIMATTR_PATH)
    return Record<SvgAnimPathAttr>(document, record)->outline;
  return Record<SvgAnimShapeAttr>(document, record)->outline;
}

int Svg_GetBaseTransform(SvgDocument* document, CellRef element, GeoMatrix* out) {
  GeoPathRange range = Svg_ElementTransform(document, element);
  // An empty list (count 0) and a missing or failed one (count -1) both mean no transform, which
  // is the identity and a success.
  if (range.count < 1) {
    Geo_MatrixIdentity(out);
    return 0;
  }
  return Geo_MatrixFromTransformList(&document->geometry, &range, out);
}

int Svg_GetCurrentTransform(SvgDocument* document, CellRef element, GeoMatrix* out) {
  CellRef record = Svg_AnimAttrFindKind(&document->animation, ListWord(document, element),
                                        SVG_ANIMATTR_TRANSFORM);
  if (record == 0) return Svg_GetBaseTransform(document, element, out);
  *out = Record<SvgAnimTransformAttr>(document, record)->animated;
  return 0;
}

// A missing or malformed viewBox leaves out unset and still returns 0, so callers tell whether
// there is one by looking at the rectangle.
int Svg_GetBaseViewBox(SvgDocument* document, CellRef element, GeoRect* out,
                       SvgParseTally* tally) {
  Geo_RectSetUnset(out);
  int32_t offset, length;
  if (!Svg_FindAttr(document, element, SVG_AT_VIEWBOX, &offset, &length)) return 0;
  Fx8 values[4];
  int32_t clamps = 0;
  int result = Svg_ParseViewBox(Doc_TextBase(&document->tree) + offset, length, values, &clamps);
  // The tally sees the parser's result and clamp count first, and the result it hands back decides
  // whether the four numbers are stored.
  if (tally != nullptr) result = Svg_TallyResult(tally, result, clamps);
  if (result == 0) *out = {values[0], values[1], values[2], values[3]};
  // Malformed text is swallowed while other negative results pass through: SVG_MALFORMED becomes
  // 0, SVG_NO_MEMORY stays as it is, and a positive result also becomes 0.
  return result < 0 && result != SVG_MALFORMED ? result : 0;
}

int Svg_GetCurrentViewBox(SvgDocument* document, CellRef element, GeoRect* out) {
  CellRef record =
      Svg_AnimAttrFindKind(&document->animation, ListWord(document, element), SVG_ANIMATTR_VIEWBOX);
  if (record == 0) return Svg_GetBaseViewBox(document, element, out, nullptr);
  // The animated viewBox is kept as four values of a path range, in the order x, y, width, height
  // that Svg_InitAnimatedAttribute wrote, so the index i maps straight to the rectangle's members.
  GeoPathRange range = Record<SvgAnimViewBoxAttr>(document, record)->animated;
  Fx8 v[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < 4; ++i) Geo_PathGetValue(&document->geometry, &range, 0, i, &v[i]);
  *out = {v[0], v[1], v[2], v[3]};
  return 0;
}

// Starts from the base attributes and then lays animated parts over them. The tally takes part in
// the base read alone, since animated values are not parsed from the element's text here.
int Svg_GetCurrentViewport(SvgDocument* document, CellRef element, SvgViewportAttrs* out,
                           SvgParseTally* tally) {
  int result = Svg_ReadViewportAttrs(document, element, out, tally);
  if (result != 0) return result;
  SvgBoxGeom box;
  result = Svg_GetCurrentBox(document, element, &box);
  if (result != 0) return result;
  // The box members are replaced one by one so that the other viewport attributes read above
  // survive.
  out->x = box.x;
  out->y = box.y;
  out->width = box.width;
  out->height = box.height;
  // Without a viewBox record the view_box from the base read is already right, so it is neither
  // replaced nor parsed again.
  if (Svg_AnimAttrFindKind(&document->animation, ListWord(document, element),
                           SVG_ANIMATTR_VIEWBOX) != 0)
    return Svg_GetCurrentViewBox(document, element, &out->view_box);
  return 0;
}

// Copies the range descriptors, not the values behind them: the result still refers to the
// element's own lists. Elements other than text get freshly initialised lists.
void Svg_GetBaseTextPositions(SvgDocument* document, CellRef element, SvgTextPositions* out) {
  const SvgTextPositions* own = Positions(document, element);
  if (own != nullptr) {
    *out = *own;
  } else {
    Svg_TextPositionsInit(out);
  }
}

void Svg_GetCurrentTextPositions(SvgDocument* document, CellRef element, SvgTextPositions* out) {
  CellRef record = Svg_AnimAttrFindKind(&document->animation, ListWord(document, element),
                                        SVG_ANIMATTR_POSITIONS);
  if (record == 0) {
    Svg_GetBaseTextPositions(document, element, out);
    return;
  }
  *out = Record<SvgAnimPositionsAttr>(document, record)->animated;
}

namespace {

int BaseSpan(SvgDocument* document, CellRef element, int32_t attr, int32_t out[2]) {
  if (!Svg_FindAttr(document, element, attr, &out[0], &out[1])) return SVG_ABSENT;
  return 0;
}

// The animated text of the element's record for the first attribute that
// has one, else the base span of `base_attr`.
int CurrentSpan(SvgDocument* document, CellRef element, const int32_t* attrs, int32_t count,
                int32_t base_attr, int32_t out[2], CellRef* out_record) {
  *out_record = 0;
  // The order of attrs is the priority: the first attribute with a record ends the search.
  for (int32_t i = 0; i < count; ++i) {
    CellRef record = Svg_AnimAttrFind(&document->animation, ListWord(document, element),
                                      SVG_ANIMATTR_TEXT, attrs[i]);
    if (record == 0) continue;
    auto* a = Record<SvgAnimTextAttr>(document, record);
    out[0] = a->animated[0];
    out[1] = a->animated[1];
    *out_record = record;
    // A record without text hides everything behind it. If the href record holds {-1, -1}, the
    // answer is SVG_ABSENT even when an xlink:href record or a base href exists.
    return out[0] >= 0 ? 0 : SVG_ABSENT;
  }
  return BaseSpan(document, element, base_attr, out);
}

// Both routes leave the caller with one reference to release: an animated atom gets an extra
// reference, while base text is turned into an atom here.
int AtomOf(SvgDocument* document, CellRef element, const int32_t* attrs, int32_t count,
           int32_t base_attr, StrAtom* out) {
  int32_t span[2];
  CellRef record;
  int result = CurrentSpan(document, element, attrs, count, base_attr, span, &record);
  // With a record present its atom decides and the span result is ignored; from here on, result
  // concerns the base text.
  if (record != 0) {
    StrAtom atom = Record<SvgAnimTextAttr>(document, record)->atom;
    if (atom == nullptr) return SVG_ABSENT;
    *out = Str_AtomAddRef(atom);
    return 0;
  }
  if (result != 0) return result;
  *out = Str_AtomFromBytes(Doc_TextBase(&document->tree) + span[0], span[1]);
  return *out != nullptr ? 0 : SVG_NO_MEMORY;
}

// A plain href record takes precedence over an xlink:href one. The base lookup uses SVG_AT_HREF in
// both cases.
constexpr int32_t kHrefs[] = {SVG_AT_HREF, SVG_AT_XLINK_HREF};
constexpr int32_t kTargets[] = {SVG_AT_TARGET};

}  // namespace

int Svg_GetHrefSpan(SvgDocument* document, CellRef element, int32_t out[2]) {
  return BaseSpan(document, element, SVG_AT_HREF, out);
}
int Svg_GetTargetSpan(SvgDocument* document, CellRef element, int32_t out[2]) {
  return BaseSpan(document, element, SVG_AT_TARGET, out);
}
int Svg_GetCurrentHrefSpan(SvgDocument* document, CellRef element, int32_t out[2]) {
  CellRef record;
  return CurrentSpan(document, element, kHrefs, 2, SVG_AT_HREF, out, &record);
}
int Svg_GetCurrentTargetSpan(SvgDocument* document, CellRef element, int32_t out[2]) {
  CellRef record;
  return CurrentSpan(document, element, kTargets, 1, SVG_AT_TARGET, out, &record);
}
int Svg_GetHrefAtom(SvgDocument* document, CellRef element, StrAtom* out) {
  return AtomOf(document, element, kHrefs, 2, SVG_AT_HREF, out);
}
int Svg_GetTargetAtom(SvgDocument* document, CellRef element, StrAtom* out) {
  return AtomOf(document, element, kTargets, 1, SVG_AT_TARGET, out);
}

// Asking twice for the same kind and attribute gives the same record, and an existing one is
// returned without being seeded again, so its animated state is kept.
int Svg_GetAnimatedAttribute(SvgDocument* document, CellRef element, uint32_t kind,
                             int32_t attr_id, CellRef* out) {
  SvgAnimationContext* context = &document->animation;
  CellRef list = ListWord(document, element);
  CellRef record = Svg_AnimAttrFind(context, list, kind, attr_id);
  if (record != 0) {
    *out = record;
    return 0;
  }
  // Checked before anything is allocated, because the write of the list word below dereferences
  // the payload without a test.
  if (Svg_ElementAt(document, element) == nullptr) return SVG_MALFORMED;
  // The element's word is written back after the allocation: its page may move.
  record = Svg_AnimAttrCreate(context, &list, kind, attr_id);
  Svg_ElementAt(document, element)->animated = list;
  if (record == 0) return SVG_NO_MEMORY;
  int result = Svg_InitAnimatedAttribute(document, element, record);
  if (result != 0) {
    Svg_AnimAttrFree(context, &list, record);
    return result;
  }
  *out = record;
  return 0;
}

// Uses the same kind mapping as Svg_HasAnimatedValue and Svg_GetAnimatedValue, so a record made
// here is one they will find.
int Svg_GetAnimatedAttributeOf(SvgDocument* document, CellRef element, int32_t attr_id,
                               CellRef* out) {
  uint32_t kind = Svg_AnimValueTypeOf(Svg_NodeElementId(document, element), attr_id);
  return Svg_GetAnimatedAttribute(document, element, kind, attr_id, out);
}

// The kind also depends on the animation element, so one attribute can lead to different records.
int Svg_GetAnimatedAttributeForAnimation(SvgDocument* document, CellRef element,
                                         const SvgAnimationRecord* animation, CellRef* out) {
  int32_t kind = Svg_AnimKindFor(animation->element_kind, Svg_NodeElementId(document, element),
                                 animation->attr_id);
  // A negative kind is an error code and must be returned before the cast to unsigned, which would
  // turn it into a large kind number.
  if (kind < 0) return kind;
  return Svg_GetAnimatedAttribute(document, element, static_cast<uint32_t>(kind),
                                  animation->attr_id, out);
}

// Expects a record whose header already holds its kind and attribute. Most branches gather the
// base, make their copies in the document path and look the record up last, because an address
// taken earlier could be stale by then.
int Svg_InitAnimatedAttribute(SvgDocument* document, CellRef element, CellRef record) {
  // The header is copied by value so that kind and attr_id stay readable after later allocations.
  const SvgAnimAttrHeader header = *Record<SvgAnimAttrHeader>(document, record);
  GeoPath* path = &document->geometry;
  switch (header.kind) {
    case SVG_ANIMATTR_VALUE: {
      int32_t element_id = Svg_NodeElementId(document, element);
      int32_t type = Svg_AttrValueType(element_id, header.attr_id);
      SvgValue base;
      // Preset because Svg_GetBaseValue leaves specified alone for values it takes from ranges.
      int32_t specified = 0;
      int result = Svg_GetBaseValue(document, element, header.attr_id, &base, &specified);
      if (result != 0) return result;
      // A list value gets ranges of its own to animate and push, so that the
      // element's own range keeps the base.
      SvgValue animated = base, pushed = base;
      // A negative count means there is no range to copy, so all three values keep that same
      // marker; an empty range with count 0 is still copied.
      if (IsRangeType(type) && base.range.count >= 0) {
        animated.range = CopyOf(document, base.range);
        pushed.range = CopyOf(document, base.range);
        if (animated.range.count < 0 || pushed.range.count < 0) return SVG_NO_MEMORY;
      }
      auto* a = Record<SvgAnimValueAttr>(document, record);
      a->base_specified = specified;
      a->base = base;
      a->animated = animated;
      a->pushed = pushed;
      return 0;
    }
    case SVG_ANIMATTR_BOX: {
      SvgBoxGeom box;
      int result = Svg_ReadBoxGeom(document, element, &box, nullptr);
      auto* a = Record<SvgAnimBoxAttr>(document, record);
      // A box consists of plain lengths, so copying the struct twice separates base from animated
      // with no ranges in the path.
      Mem_Copy(a->base, &box, sizeof box);
      Mem_Copy(a->animated, &box, sizeof box);
      return result;
    }
    case SVG_ANIMATTR_VIEWBOX: {
      SvgViewportAttrs attrs;
      int result = Svg_ReadViewportAttrs(document, element, &attrs, nullptr);
      if (result != 0) return result;
      Fx8 values[4] = {attrs.view_box.x, attrs.view_box.y, attrs.view_box.width,
                       attrs.view_box.height};
      // The viewBox exists as text and not as a range of the element, so the base needs a range
      // written for it before it can be copied twice.
      GeoPathRange base = kGeoRangeNone;
      GeoPathWriter writer;
      Geo_WriterBegin(&writer, path, &base);
      Svg_WriteViewBox(values, &writer);
      Geo_WriterEnd(&writer);
      if (base.count < 0) return SVG_NO_MEMORY;
      GeoPathRange animated = CopyOf(document, base), pushed = CopyOf(document, base);
      if (animated.count < 0 || pushed.count < 0) return SVG_NO_MEMORY;
      auto* a = Record<SvgAnimViewBoxAttr>(document, record);
      a->base = base;
      a->animated = animated;
      a->pushed = pushed;
      return 0;
    }
    case SVG_ANIMATTR_TRANSFORM: {
      GeoMatrix m;
      Svg_GetBaseTransform(document, element, &m);
      auto* a = Record<SvgAnimTransformAttr>(document, record);
      // The matrix is stored by value, so base and animated are independent without any range
      // copies.
      a->base = a->animated = m;
      return 0;
    }
    case SVG_ANIMATTR_RECT:
    case SVG_ANIMATTR_LINE:
    case SVG_ANIMATTR_CIRCLE:
    case SVG_ANIMATTR_ELLIPSE:
    case SVG_ANIMATTR_STAR: {
      SvgLength lengths[6];
      GeoPathRange outline = kGeoRangeNone;
      // Runs before the record is looked up, since it appends the outline to the document path; on
      // failure the record is left untouched.
      int result = ReadShape(document, element, header.kind, lengths, &outline);
      if (result != 0) return result;
      auto* a = Record<SvgAnimShapeAttr>(document, record);
      Mem_Copy(a->base, lengths, sizeof lengths);
      Mem_Copy(a->animated, lengths, sizeof lengths);
      a->outline = outline;
      return 0;
    }
    case SVG_ANIMATTR_PATH: {
      GeoPathRange base = Svg_ElementOutline(document, element);
      GeoPathRange animated = CopyOf(document, base), pushed = CopyOf(document, base);
      if (animated.count < 0 || pushed.count < 0) return SVG_NO_MEMORY;
      auto* a = Record<SvgAnimPathAttr>(document, record);
      // The base stays the element's own outline range, with no copy; just animated and pushed get
      // values of their own.
      a->base = base;
      // outline and animated are the same range, so values animated in place show up in
      // Svg_GetCurrentOutline without another copy.
      a->animated = a->outline = animated;
      a->pushed = pushed;
      return 0;
    }
    case SVG_ANIMATTR_POSITIONS: {
      const SvgTextPositions* own = Positions(document, element);
      if (own == nullptr) return SVG_MALFORMED;
      // The lists are first copied out of the payload, as own points into it and the copies below
      // may allocate. Unlike a path, the base gets its own ranges here too.
      SvgTextPositions own_lists = *own, base, animated, pushed;
      int result = Svg_TextPositionsCopy(&own_lists, path, &base, path);
      if (result == 0) result = Svg_TextPositionsCopy(&own_lists, path, &animated, path);
      if (result == 0) result = Svg_TextPositionsCopy(&own_lists, path, &pushed, path);
      if (result != 0) return result;
      auto* a = Record<SvgAnimPositionsAttr>(document, record);
      a->base = base;
      a->animated = animated;
      a->pushed = pushed;
      return 0;
    }
    case SVG_ANIMATTR_MOTION: {
      GeoMatrix own;
      Svg_GetBaseTransform(document, element, &own);
      auto* a = Record<SvgAnimMotionAttr>(document, record);
      // The element's own transform is kept apart from the motion, which starts as the identity
      // and so adds no movement until it is animated.
      a->own = own;
      Geo_MatrixIdentity(&a->base);
      Geo_MatrixIdentity(&a->animated);
      return 0;
    }
    case SVG_ANIMATTR_TEXT:
      return InitText(document, element, record);
    default:
      // Kinds without a branch succeed with the record left as it was created.
      return 0;
  }
}
