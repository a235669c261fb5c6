/*
 * Keeps the small state a presentation needs between calls: queued records, shared references, the
 * view transform, parser text and document timing. Handle lists and the time list both hang their
 * cells under one unlinked tree node and walk its child links; the other types are plain structs
 * or a growing array. Handle-list calls accept a list whose node is 0, while the time-list walks
 * need a successful Init first. Text goes through a measuring pass and then a writing pass, and
 * the charset for it can come from the XML declaration reader. Time entries stay sorted on
 * insertion, so the questions about what is due look at the first entry alone.
 */
#include "svg/containers.h"

#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "markup/tokenizer.h"
#include "svg/current_values.h"
#include "svg/document.h"
#include "svg/raster/results.h"

// ---- Handle lists ----

int Svg_HandleListInit(const SvgRecordClass* klass, SvgHandleList* list, TreeStore* store) {
  // Class and store are set even when the node cannot be made; the node of 0 then makes the list
  // read as empty, refuse inserts and free as a no-op.
  list->klass = klass;
  list->store = store;
  list->node = Coll_TreeNewNode(store, 0);
  return list->node != 0 ? 1 : 0;
}

void Svg_HandleListFree(SvgHandleList* list) {
  if (list->node == 0) return;
  TreeStore* store = list->store;
  for (CellRef cell = Coll_TreeLinks(store, list->node)->first_child; cell != 0;) {
    // The next link is read before the release callback runs. The cells themselves stay until the
    // whole subtree is freed below, so the callback releases what the record holds, not its cell.
    CellRef next = Coll_TreeLinks(store, cell)->next;
    if (list->klass->release) list->klass->release(list, Coll_TreePayload(store, cell));
    cell = next;
  }
  Coll_TreeFreeSubtree(store, list->node);
  // Clearing the node makes a second free harmless and later inserts answer 0.
  list->node = 0;
}

int32_t Svg_HandleListCount(const SvgHandleList* list) {
  if (list->node == 0) return 0;
  int32_t count = 0;
  for (CellRef cell = Coll_TreeLinks(list->store, list->node)->first_child; cell != 0;
       cell = Coll_TreeLinks(list->store, cell)->next) {
    ++count;
  }
  return count;
}

namespace {

// Shared by append and prepend. The record should lie outside the store, because making the new
// cell may move the cells already there before the copy is taken.
int Insert(SvgHandleList* list, const void* record, int first) {
  if (list->node == 0) return 0;
  CellRef cell = Coll_TreeNewNode(list->store, list->klass->size);
  if (cell == 0) return 0;
  std::memcpy(Coll_TreePayload(list->store, cell), record, size_t(list->klass->size));
  // A reference cell of 0 stands for the end of the child list on the side in question: after 0 is
  // the front, before 0 is the back.
  int linked = first ? Coll_TreeInsertAfter(list->store, list->node, 0, cell)
                     : Coll_TreeInsertBefore(list->store, list->node, 0, cell);
  if (!linked) {
    // The cell was never linked, so freeing the list later would not reach it; it has to be given
    // back here.
    Coll_CellFree(&list->store->pool, cell);
    return 0;
  }
  return 1;
}

CellRef First(const SvgHandleList* list) {
  return list->node ? Coll_TreeLinks(list->store, list->node)->first_child : 0;
}

}  // namespace

int Svg_HandleListAppend(SvgHandleList* list, const void* record) {
  return Insert(list, record, 0);
}

int Svg_HandleListPrepend(SvgHandleList* list, const void* record) {
  return Insert(list, record, 1);
}

int Svg_HandleListPeek(const SvgHandleList* list, void* out) {
  CellRef cell = First(list);
  if (cell == 0) return 0;
  std::memcpy(out, Coll_TreePayload(list->store, cell), size_t(list->klass->size));
  return 1;
}

int Svg_HandleListPop(SvgHandleList* list, void* out) {
  CellRef cell = First(list);
  if (cell == 0) return 0;
  std::memcpy(out, Coll_TreePayload(list->store, cell), size_t(list->klass->size));
  Coll_TreeFreeSubtree(list->store, cell);
  return 1;
}

void Svg_HandleListFilter(SvgHandleList* list, SvgHandleFilterFn function, void* argument) {
  int32_t index = 0;
  for (CellRef cell = First(list); cell != 0; ++index) {
    // Taken before the callback because the cell may be freed right after it. The index counts
    // visited records, so removing one does not shift the numbers of those that follow.
    CellRef next = Coll_TreeLinks(list->store, cell)->next;
    if (function(list, Coll_TreePayload(list->store, cell), argument, index)) {
      Coll_TreeFreeSubtree(list->store, cell);
    }
    cell = next;
  }
}

// ---- Key table ----

void Svg_KeyTableInit(SvgDecoderTable* table) { *table = SvgDecoderTable{}; }

int Svg_KeyTableAdd(SvgDecoderTable* table, int32_t key, const void* value) {
  if (table->count >= kSvgKeyTableSlots) return SVG_NO_MEMORY;
  // Keys are not checked for duplicates: a second pair with the same key uses up a slot but is not
  // found, since the search stops at the first match.
  table->keys[table->count] = key;
  table->values[table->count] = value;
  ++table->count;
  return 0;
}

const void* Svg_KeyTableFind(const SvgDecoderTable* table, int32_t key) {
  for (int32_t i = 0; i < table->count && i < kSvgKeyTableSlots; ++i) {
    if (table->keys[i] == key) return table->values[i];
  }
  return nullptr;
}

// ---- Notify values ----

void Svg_NotifyValueInit(SvgNotifyValue* value) { *value = SvgNotifyValue{}; }

void Svg_NotifyValueSetCode(SvgNotifyValue* value, int32_t code) { value->code = code; }

void Svg_NotifyValueSetString(SvgNotifyValue* value, const char* text, int32_t length, int32_t a,
                              int32_t b) {
  // Must come before the code is changed, because the free looks at the old code to decide whether
  // there is a text to release. The new text therefore must not point into the value's old buffer.
  Svg_NotifyValueFree(value);
  value->code = SVG_NOTIFY_PARSE_ERROR;
  value->text = Str_BufFromBytes(text, length < 0 ? 0 : length);
  value->a = a;
  value->b = b;
}

int Svg_NotifyValueCopy(SvgNotifyValue* out, const SvgNotifyValue* in) {
  *out = SvgNotifyValue{};
  // The destination is overwritten without being freed, so it must not own a text on entry.
  out->code = in->code;
  // A parse error without a text counts as a successful copy, but its two words are left at 0.
  if (in->code != SVG_NOTIFY_PARSE_ERROR || in->text == nullptr) return 1;
  out->a = in->a;
  out->b = in->b;
  out->text = Str_BufDuplicate(in->text);
  return out->text != nullptr ? 1 : 0;
}

void Svg_NotifyValueFree(SvgNotifyValue* value) {
  if (value->code == SVG_NOTIFY_PARSE_ERROR && value->text) Mem_FreeBuffer(value->text);
  // The code is kept and only the text is dropped, so freeing twice does nothing the second time.
  value->text = nullptr;
}

// ---- Element references ----

SvgElementRef* Svg_ElementRefNew(SvgDocument* document, CellRef element) {
  StrAtom href = nullptr, target = nullptr;
  // Element 0 refers to the document as a whole and skips both lookups, leaving the atoms null.
  // The document pointer is stored without taking a reference on it.
  if (element != 0) {
    if (Svg_GetHrefAtom(document, element, &href) != 0 || href == nullptr) return nullptr;
    int result = Svg_GetTargetAtom(document, element, &target);
    // A missing target is normal; any other failure gives up the whole reference and must first
    // return the href atom already held.
    if (result == SVG_ABSENT) {
      target = nullptr;
    } else if (result != 0) {
      Str_AtomRelease(href);
      return nullptr;
    }
  }
  auto* ref = static_cast<SvgElementRef*>(Mem_AllocZeroed(int32_t(sizeof(SvgElementRef))));
  if (ref == nullptr) {
    if (href) Str_AtomRelease(href);
    if (target) Str_AtomRelease(target);
    return nullptr;
  }
  *ref = SvgElementRef{1, document, element, href, target};
  return ref;
}

void Svg_ElementRefAddRef(SvgElementRef* ref) {
  if (ref) ++ref->count;
}

void Svg_ElementRefRelease(SvgElementRef* ref) {
  // The caller that brings the count to 0 frees the atoms and the record; earlier releases just
  // lower the count.
  if (ref == nullptr || --ref->count > 0) return;
  if (ref->href) Str_AtomRelease(ref->href);
  if (ref->target) Str_AtomRelease(ref->target);
  Mem_Free(ref);
}

SvgDocument* Svg_ElementRefDocument(const SvgElementRef* ref) {
  return ref ? ref->document : nullptr;
}

void Svg_ElementRefGet(const SvgElementRef* ref, SvgDocument** out_document, CellRef* out_element) {
  *out_document = ref ? ref->document : nullptr;
  *out_element = ref ? ref->element : 0;
}

int Svg_ElementRefHasDocument(const SvgElementRef* ref) {
  return ref && ref->document ? 1 : 0;
}

int32_t Svg_ElementRefResourceId(const SvgElementRef* ref) {
  return ref && ref->document ? ref->document->resource_id : 0;
}

StrAtom Svg_ElementRefHrefAtom(const SvgElementRef* ref) {
  // The added reference belongs to the caller, who must release it even after the element
  // reference itself is gone.
  return ref && ref->href ? Str_AtomAddRef(ref->href) : nullptr;
}

StrAtom Svg_ElementRefTargetAtom(const SvgElementRef* ref) {
  return ref && ref->target ? Str_AtomAddRef(ref->target) : nullptr;
}

// ---- User transform ----

void Svg_UserTransformInit(SvgUserTransform* t) {
  // Reset reads the kind and preserves it, so it must be cleared before that call.
  std::memset(t, 0, sizeof(*t));
  t->kind = 0;
  Svg_UserTransformReset(t);
}

void Svg_UserTransformReset(SvgUserTransform* t) {
  int32_t kind = t->kind;
  std::memset(&t->matrix, 0, sizeof(t->matrix));
  t->kind = kind;
  t->parameters.rotation = 0;
  t->parameters.scale = 256;
  t->parameters.pan = GeoPoint{0, 0};
}

void Svg_UserTransformPan(SvgUserTransform* t, const GeoPoint* v) {
  // The sum is done unsigned so that an overflow wraps instead of being undefined. Pan shares its
  // storage with the explicit matrix, so this applies to kind 0.
  t->parameters.pan.x = Fx8(uint32_t(t->parameters.pan.x) + uint32_t(v->x));
  t->parameters.pan.y = Fx8(uint32_t(t->parameters.pan.y) + uint32_t(v->y));
}

void Svg_UserTransformRotateAbout(SvgUserTransform* t, const GeoPoint* c, int32_t degrees) {
  GeoMatrix rotate;
  // Whole degrees become 8-bit fixed point: 90 turns into 23040.
  Geo_MatrixRotate(&rotate, Fx8(uint32_t(degrees) << 8));
  // A drawing point p shows at p - pan, so pan + c is the point now under c. Transforming that
  // point and subtracting c again gives the pan that keeps it under c.
  GeoPoint p{Fx8(uint32_t(t->parameters.pan.x) + uint32_t(c->x)),
             Fx8(uint32_t(t->parameters.pan.y) + uint32_t(c->y))};
  Geo_TransformPoints(&rotate, &p, &p, 1, 1);
  t->parameters.pan = GeoPoint{Fx8(uint32_t(p.x) - uint32_t(c->x)),
                               Fx8(uint32_t(p.y) - uint32_t(c->y))};
  // Reducing the step first keeps the sum from overflowing. From 350, a step of 20 gives 370 and
  // then 10; from 10, a step of -30 gives -20, which the next line lifts to 340.
  int32_t rotation = (t->parameters.rotation + degrees % 360) % 360;
  if (rotation < 0) rotation += 360;
  t->parameters.rotation = rotation;
}

void Svg_UserTransformScaleAbout(SvgUserTransform* t, const GeoPoint* c, Fx8 k) {
  // The same fixed-point rule as for rotation: with pan 10, c 20 and a factor of 2.0, the new pan
  // is (10 + 20) * 2 - 20 = 40.
  GeoPoint p{Fx8(uint32_t(t->parameters.pan.x) + uint32_t(c->x)),
             Fx8(uint32_t(t->parameters.pan.y) + uint32_t(c->y))};
  Geo_PointScale(&p, &p, k);
  t->parameters.pan = GeoPoint{Fx8(uint32_t(p.x) - uint32_t(c->x)),
                               Fx8(uint32_t(p.y) - uint32_t(c->y))};
  // The product is formed in 64 bits because both factors carry 8 fraction bits: 384 (1.5) times
  // 128 (0.5) is 49152, and dividing by 256 gives 192 (0.75).
  t->parameters.scale = Fx8((int64_t(t->parameters.scale) * k) / 256);
}

void Svg_UserTransformSetMatrix(SvgUserTransform* t, const GeoMatrix* m) {
  t->kind = 1;
  t->matrix = *m;
}

void Svg_UserTransformMatrix(const SvgUserTransform* t, GeoMatrix* out) {
  // With an explicit matrix the parameters are not valid to read, since they occupy the same
  // memory.
  if (t->kind == 1) {
    *out = t->matrix;
    return;
  }
  GeoMatrix rotate, scale;
  Geo_MatrixRotate(&rotate, Fx8(uint32_t(t->parameters.rotation) << 8));
  Geo_MatrixScale(&scale, t->parameters.scale, t->parameters.scale);
  Geo_MatrixMultiply(out, &rotate, &scale);
}

// Division rather than a shift makes negative pans round toward zero: -300 gives -1, where a shift
// would give -2.
void Svg_UserTransformPanPixels(const SvgUserTransform* t, int32_t* out_x, int32_t* out_y) {
  if (t->kind == 1) {
    *out_x = *out_y = 0;
    return;
  }
  *out_x = t->parameters.pan.x / 256;
  *out_y = t->parameters.pan.y / 256;
}

void Svg_UserTransformToSurface(const SvgUserTransform* t, GeoRect* rect) {
  int32_t x, y;
  Svg_UserTransformPanPixels(t, &x, &y);
  // The rectangle is in whole pixels, as the pan is here; its size is untouched. Both directions
  // use the same truncated pan, so one undoes the other exactly.
  rect->x = Fx8(uint32_t(rect->x) - uint32_t(x));
  rect->y = Fx8(uint32_t(rect->y) - uint32_t(y));
}

void Svg_UserTransformFromSurface(const SvgUserTransform* t, GeoRect* rect) {
  int32_t x, y;
  Svg_UserTransformPanPixels(t, &x, &y);
  rect->x = Fx8(uint32_t(rect->x) + uint32_t(x));
  rect->y = Fx8(uint32_t(rect->y) + uint32_t(y));
}

// ---- Text buffer ----

int Svg_TextBufferInit(GrowArray* array) {
  if (!Coll_GrowArrayInit(array, 1, 64)) return 0;
  const uint8_t nul = 0;
  // From here on the array's count includes the NUL, so an empty text has count 1. Appending
  // relies on that byte being present.
  if (Coll_GrowArrayAppend(array, &nul, 1) < 0) {
    Coll_GrowArrayFree(array);
    return 0;
  }
  return 1;
}

int32_t Svg_TextBufferLength(const GrowArray* array) {
  return array->count > 0 ? array->count - 1 : 0;
}

int Svg_TextBufferAppend(GrowArray* array, int32_t from, int32_t to, const uint8_t** bytes,
                         int32_t* length) {
  if (*length <= 0) return 0;
  // The first pass converts into nothing to learn the output size. It works on its own copy of the
  // span, so a conversion error returns with both the buffer and the caller's span unchanged.
  CsText measure{*bytes, *length};
  int32_t room = Cs_Convert(nullptr, &measure, to, from);
  if (room < 0) return SVG_MALFORMED;
  int32_t old_count = array->count;  // includes the NUL
  // Rejects sizes whose sum with the old count would overflow the 32-bit count.
  if (room > INT32_MAX - old_count - 1) return SVG_NO_MEMORY;
  // The buffer grows by doubling: a document arriving in small pieces is
  // not copied once per piece.
  if (old_count + room > array->high_water) {
    // With 100 bytes held and 30 more needed, the array is first taken to 200 and then set back to
    // 130, leaving room for later pieces. The result of this larger request is ignored because the
    // exact request below decides success.
    int32_t doubled = old_count < INT32_MAX / 2 ? old_count * 2 : INT32_MAX;
    if (doubled > old_count + room) Coll_GrowArraySetCount(array, doubled);
  }
  if (!Coll_GrowArraySetCount(array, old_count + room)) return SVG_NO_MEMORY;
  void* base = nullptr;
  // The address is taken after growing, since growing may move the buffer.
  Coll_GrowArrayLock(array, 0, &base);
  // Writing starts on the old NUL, so the new text joins the old without a gap.
  uint8_t* start = static_cast<uint8_t*>(base) + old_count - 1;
  CsText text{*bytes, *length};
  int32_t written = Cs_Convert(start, &text, to, from);
  // Even if the second pass fails, the NUL is put back and the count returns to its old value, so
  // the buffer stays terminated.
  if (written < 0) written = 0;
  if (written > room) written = room;  // never past what was reserved
  start[written] = 0;
  Mem_UnlockBuffer(array->buffer);
  Coll_GrowArraySetCount(array, old_count + written);
  // The converter leaves the number of source bytes it used in the span's length; it is clamped so
  // the caller's span cannot move backwards or past its end.
  int32_t consumed = text.length < 0 ? 0 : (text.length > *length ? *length : text.length);
  *bytes += consumed;
  *length -= consumed;
  return 0;
}

int Svg_TextBufferAppendChunked(GrowArray* array, int32_t from, int32_t to, const uint8_t** bytes,
                                int32_t* length) {
  while (*length > 0) {
    // A span of 2500 bytes goes in as 1024, 1024 and 452 when every piece is used up. If a piece
    // stops at 1022, the next one starts there, so its last two bytes are read again.
    int32_t piece = *length < 1024 ? *length : 1024;
    const uint8_t* cursor = *bytes;
    int32_t left = piece;
    int result = Svg_TextBufferAppend(array, from, to, &cursor, &left);
    // Pieces appended before the error stay in the buffer, and the caller's span already stands
    // after them.
    if (result != 0) return result;
    int32_t consumed = piece - left;
    // Without this the loop would spin on a tail that cannot be converted yet. The answer is still
    // 0, so the caller must look at the remaining length.
    if (consumed == 0) break;
    *bytes += consumed;
    *length -= consumed;
  }
  return 0;
}

// ---- XML declaration ----

namespace {

int32_t Find(const uint8_t* text, int32_t length, const char* pattern, int32_t from) {
  int32_t n = int32_t(std::strlen(pattern));
  // The bound keeps the whole pattern inside the text; a text shorter than the pattern, or a start
  // too near the end, gives -1.
  for (int32_t i = from; i + n <= length; ++i) {
    if (text[i] == uint8_t(pattern[0]) && std::memcmp(text + i, pattern, size_t(n)) == 0) return i;
  }
  return -1;
}

}  // namespace

int32_t Svg_SniffXmlCharset(const uint8_t* text, int32_t length) {
  if (text == nullptr || length <= 0) return SVG_OUT_OF_TIME;
  int32_t open = Find(text, length, "<?xml", 0);
  if (open < 0) return SVG_OUT_OF_TIME;
  // Steps over the five characters of the opening mark, so the closing mark is searched for after
  // it.
  int32_t start = open + 5;
  int32_t close = Find(text, length, "?>", start);
  if (close < 0) return SVG_OUT_OF_TIME;
  while (start < close && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' ||
                           text[start] == '\n')) {
    ++start;
  }
  // Passes just what lies between the marks, without leading white space or the closing mark.
  return Svg_XmlDeclCharset(text + start, close - start);
}

int32_t Svg_XmlDeclCharset(const uint8_t* text, int32_t length) {
  MarkupSpan version{}, encoding{};
  int32_t standalone = 0;
  if (!Xml_ParseXmlDeclaration(text, length, 31, &version, &encoding, &standalone)) return -1;
  if (encoding.data == nullptr || encoding.length <= 0) return -1;
  const CharsetInfo* info =
      Cs_FindCharset(reinterpret_cast<const char*>(encoding.data), encoding.length);
  // The lookup can answer with a shared "unknown" entry as well as null; both count as no charset.
  if (info == nullptr || info == &kUnknownCharsetInfo) return -1;
  return info->id;
}

// ---- Pending counts ----

void Svg_PendingInit(SvgPendingCounts* counts) { *counts = SvgPendingCounts{2, 0, 0, 0, 0}; }

void Svg_PendingAddBuilding(SvgPendingCounts* counts, int32_t delta) {
  counts->building += delta;
  // A surplus decrement stops at 0. A negative count would fail the test for 0 in the readiness
  // check and keep the view waiting.
  if (counts->building < 0) counts->building = 0;
}

void Svg_PendingAddFetching(SvgPendingCounts* counts, int32_t delta) {
  counts->fetching += delta;
  if (counts->fetching < 0) counts->fetching = 0;
}

int Svg_PendingReady(const SvgPendingCounts* counts) {
  // With nothing outstanding, mode 0 still waits for the flag and the other modes are ready; with
  // work outstanding, mode 1 alone is ready.
  if (counts->building == 0 && counts->fetching == 0) {
    return counts->mode == 0 ? (counts->flag != 0 ? 1 : 0) : 1;
  }
  return counts->mode == 1 ? 1 : 0;
}

// ---- Time list ----

int Svg_TimeListInit(SvgTimeList* list, TreeStore* store) {
  list->store = store;
  list->node = Coll_TreeNewNode(store, 0);
  return list->node != 0 ? 1 : 0;
}

void Svg_TimeListFree(SvgTimeList* list) {
  if (list->node) Coll_TreeFreeSubtree(list->store, list->node);
  list->node = 0;
}

SvgTimeEntry* Svg_TimeEntryAt(const SvgTimeList* list, CellRef entry) {
  // The address points into the cell, so fetch it again after anything that may allocate from the
  // store.
  return static_cast<SvgTimeEntry*>(Coll_TreePayload(list->store, entry));
}

CellRef Svg_TimeEntryNew(SvgTimeList* list, SvgDocument* document, int32_t time) {
  CellRef entry = Coll_TreeNewNode(list->store, int32_t(sizeof(SvgTimeEntry)));
  if (entry) *Svg_TimeEntryAt(list, entry) = SvgTimeEntry{document, 1, 0, time};
  return entry;
}

int Svg_TimeListInsert(SvgTimeList* list, CellRef entry, CellRef stop) {
  // The entry must not be linked yet, or the walk could meet it and compare it with itself.
  const SvgTimeEntry n = *Svg_TimeEntryAt(list, entry);
  CellRef before = 0;
  for (CellRef e = Coll_TreeLinks(list->store, list->node)->first_child; e != 0;
       e = Coll_TreeLinks(list->store, e)->next) {
    // Tested before the comparison, so a place directly in front of the stop entry is refused too.
    // A stop of 0 matches nothing.
    if (e == stop) return SVG_MALFORMED;
    const SvgTimeEntry* other = Svg_TimeEntryAt(list, e);
    // The wrapped difference keeps the order when the clock passes the 32-bit limit: 0x80000010
    // minus 0x7FFFFFF0 is 32, so the latter goes first. This holds for times less than 2^31 ms
    // apart. The strict comparison puts an entry behind others of equal time.
    bool goes_first = n.active ? (!other->active ||
                                  int32_t(uint32_t(other->due) - uint32_t(n.due)) > 0)
                               : !other->active;
    if (goes_first) {
      before = e;
      break;
    }
  }
  // If no entry has to follow it, the place is still 0 and the entry goes to the end.
  return Coll_TreeInsertBefore(list->store, list->node, before, entry) ? 0 : SVG_MALFORMED;
}

CellRef Svg_TimeListAdd(SvgTimeList* list, SvgDocument* document, int32_t time) {
  CellRef entry = Svg_TimeEntryNew(list, document, time);
  if (entry == 0) return 0;
  if (Svg_TimeListInsert(list, entry, 0) != 0) {
    // The entry is unlinked after a failed insert, so it is freed here on its own.
    Coll_CellFree(&list->store->pool, entry);
    return 0;
  }
  return entry;
}

void Svg_TimeEntryDetach(SvgTimeList* list, CellRef entry) {
  Coll_TreeDetach(list->store, entry);
}

void Svg_TimeEntryFree(SvgTimeList* list, CellRef entry) {
  Coll_TreeFreeSubtree(list->store, entry);
}

int Svg_TimeListFirstActive(const SvgTimeList* list) {
  CellRef first = Coll_TreeLinks(list->store, list->node)->first_child;
  // Active entries sort ahead of inactive ones, so the first entry answers for the list.
  return first && Svg_TimeEntryAt(list, first)->active ? 1 : 0;
}

int32_t Svg_TimeListFirstTime(const SvgTimeList* list) {
  CellRef first = Coll_TreeLinks(list->store, list->node)->first_child;
  // An inactive first entry also gives its time, so check that it is active before relying on the
  // value.
  return first ? Svg_TimeEntryAt(list, first)->due : 0x7FFFFFFF;
}

int Svg_TimeListFirstDue(const SvgTimeList* list, int32_t now) {
  CellRef first = Coll_TreeLinks(list->store, list->node)->first_child;
  if (first == 0) return 0;
  const SvgTimeEntry* e = Svg_TimeEntryAt(list, first);
  if (!e->active) return 0;
  // The difference wraps like the one used for sorting. An entry due at 1000 and not done is due
  // at 1000; once done, it counts again from 1001.
  int32_t late = int32_t(uint32_t(now) - uint32_t(e->due));
  return late > 0 || (late == 0 && !e->done) ? 1 : 0;
}

CellRef Svg_TimeListFind(const SvgTimeList* list, const SvgDocument* document) {
  for (CellRef e = Coll_TreeLinks(list->store, list->node)->first_child; e != 0;
       e = Coll_TreeLinks(list->store, e)->next) {
    if (Svg_TimeEntryAt(list, e)->document == document) return e;
  }
  return 0;
}

void Svg_TimeEntrySet(SvgTimeList* list, CellRef entry, int32_t time) {
  SvgTimeEntry* e = Svg_TimeEntryAt(list, entry);
  // Changes the sort key without moving the entry; a linked entry must then be detached and
  // inserted again to keep the list in order.
  e->due = time;
  e->done = 0;
  e->active = 1;
}

int Svg_TimeListReschedule(SvgTimeList* list, const SvgDocument* document, int32_t time) {
  CellRef entry = Svg_TimeListFind(list, document);
  if (entry == 0) return SVG_ABSENT;
  Svg_TimeEntrySet(list, entry, time);
  // Detaching first keeps the insertion walk from meeting the entry itself. The cell is reused, so
  // references to the entry stay valid.
  Svg_TimeEntryDetach(list, entry);
  return Svg_TimeListInsert(list, entry, 0);
}
