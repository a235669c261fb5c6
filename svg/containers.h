// Small records of an SVG presentation: FIFO lists of fixed-size records in
// the presentation's cell store, the 8-slot key table, the value carried by
// notify requests, reference-counted element references, the user's view
// transform, the parser's NUL-terminated text buffer and the reading of an
// XML declaration's encoding.
//
// Does not: lock records across calls (cells move when the heap compacts:
// records are copied in and out by value), or check that a reference or a
// list belongs to the caller.
//
// Words that hold addresses, atoms or handles are pointer-sized.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "svg/raster/geometry.h"

struct SvgDocument;
struct SvgHandleList;

// ---- Handle lists: records are children of one unlinked list node. ----

struct SvgRecordClass {
  int32_t size;                                          // bytes per record
  void (*release)(SvgHandleList* list, void* record);  // releases a record's payload
};

struct SvgHandleList {
  const SvgRecordClass* klass;
  TreeStore* store;
  CellRef node;  // the list node, 0 before Init
};

// 1, or 0 when out of memory.
int Svg_HandleListInit(const SvgRecordClass* klass, SvgHandleList* list, TreeStore* store);
// Releases every record through the class, in order, then the list node.
void Svg_HandleListFree(SvgHandleList* list);
int32_t Svg_HandleListCount(const SvgHandleList* list);
// Copies the record in: 1, or 0 when out of memory (nothing linked).
int Svg_HandleListAppend(SvgHandleList* list, const void* record);
int Svg_HandleListPrepend(SvgHandleList* list, const void* record);
// Copies the first record out: 1, or 0 when the list is empty. Pop also
// frees its cell: the payload is then the caller's, released through the
// class.
int Svg_HandleListPeek(const SvgHandleList* list, void* out);
int Svg_HandleListPop(SvgHandleList* list, void* out);
// Calls function for every record in order (index from 0); a record for
// which it answers non-zero is freed after the call (its payload is the
// function's to release). The function must not allocate from the heap:
// the record address is the cell's own.
using SvgHandleFilterFn = int (*)(SvgHandleList* list, void* record, void* argument,
                                  int32_t index);
void Svg_HandleListFilter(SvgHandleList* list, SvgHandleFilterFn function, void* argument);

// ---- The 8-slot key table (image decoders by MIME type id). ----

inline constexpr int32_t kSvgKeyTableSlots = 8;
struct SvgDecoderTable {
  const void* values[kSvgKeyTableSlots];
  int32_t keys[kSvgKeyTableSlots];
  int32_t count;  // 0-8
};
void Svg_KeyTableInit(SvgDecoderTable* table);
// 0, or -6 when eight pairs are stored (the table unchanged).
int Svg_KeyTableAdd(SvgDecoderTable* table, int32_t key, const void* value);
// The value of the first pair with that key in insertion order, or null.
const void* Svg_KeyTableFind(const SvgDecoderTable* table, int32_t key);

// ---- Notify values. ----

// Codes: 1 a parser error with its text and two words (line, column); 3
// malformed values or a failed fetch; 4 values out of range; 5-8 resource
// errors; 10 a required external resource is missing.
enum : int32_t {
  SVG_NOTIFY_PARSE_ERROR = 1,
  SVG_NOTIFY_MALFORMED = 3,
  SVG_NOTIFY_OUT_OF_RANGE = 4,
  SVG_NOTIFY_FETCH_ERROR = 5,
  SVG_NOTIFY_TYPE_REFUSED = 6,
  SVG_NOTIFY_DECODE_ERROR = 7,
  SVG_NOTIFY_CORRUPT_STREAM = 8,
  SVG_NOTIFY_REQUIRED_MISSING = 10,
};
struct SvgNotifyValue {
  int32_t code;
  StrBuf text;  // code 1 only; owned
  int32_t a;
  int32_t b;
};
void Svg_NotifyValueInit(SvgNotifyValue* value);
void Svg_NotifyValueSetCode(SvgNotifyValue* value, int32_t code);
// Code 1 with a copy of the text (the text null when the copy fails) and
// the two words; an earlier text is freed.
void Svg_NotifyValueSetString(SvgNotifyValue* value, const char* text, int32_t length, int32_t a,
                              int32_t b);
// A code-1 value with a text gets a new copy (0 when that fails, the copy
// then a bare code 1); other values copy only the code. 1 ok.
int Svg_NotifyValueCopy(SvgNotifyValue* out, const SvgNotifyValue* in);
void Svg_NotifyValueFree(SvgNotifyValue* value);

// ---- Element references (shared by requests, resources and the view). ----

struct SvgElementRef {
  int32_t count;          // references held
  SvgDocument* document;  // the element's document
  CellRef element;        // 0 = the document itself
  StrAtom href;           // one reference held, null = none
  StrAtom target;         // one reference held, null = none
};
// Count 1. With an element, its href (required) and target (optional)
// atoms; null when out of memory or the element has no href.
SvgElementRef* Svg_ElementRefNew(SvgDocument* document, CellRef element);
void Svg_ElementRefAddRef(SvgElementRef* ref);
void Svg_ElementRefRelease(SvgElementRef* ref);  // null is ignored
SvgDocument* Svg_ElementRefDocument(const SvgElementRef* ref);
void Svg_ElementRefGet(const SvgElementRef* ref, SvgDocument** out_document, CellRef* out_element);
int Svg_ElementRefHasDocument(const SvgElementRef* ref);
int32_t Svg_ElementRefResourceId(const SvgElementRef* ref);  // 0 without a document
// Each with one added reference, null when none.
StrAtom Svg_ElementRefHrefAtom(const SvgElementRef* ref);
StrAtom Svg_ElementRefTargetAtom(const SvgElementRef* ref);

// ---- The user's view transform. ----

struct SvgUserTransform {
  int32_t kind;  // 0 parameters, 1 an explicit matrix
  union {
    struct {
      int32_t rotation;  // whole degrees, 0-359
      Fx8 scale;         // 256 = 1.0
      GeoPoint pan;      // Fx8
    } parameters;
    GeoMatrix matrix;
  };
};
// The identity; an entry already set keeps its kind and only has the
// parameters reset.
void Svg_UserTransformReset(SvgUserTransform* t);
void Svg_UserTransformInit(SvgUserTransform* t);  // kind 0 and the identity
void Svg_UserTransformPan(SvgUserTransform* t, const GeoPoint* v);
// pan = R(a)(pan + c) - c; rotation = (rotation + a) mod 360 in 0-359.
void Svg_UserTransformRotateAbout(SvgUserTransform* t, const GeoPoint* c, int32_t degrees);
// pan = (pan + c) k - c; scale = scale k / 256, truncated toward zero.
void Svg_UserTransformScaleAbout(SvgUserTransform* t, const GeoPoint* c, Fx8 k);
void Svg_UserTransformSetMatrix(SvgUserTransform* t, const GeoMatrix* m);
// Rotation after scale (the pan is not part of it), or the explicit matrix.
void Svg_UserTransformMatrix(const SvgUserTransform* t, GeoMatrix* out);
// The pan in whole pixels, truncated toward zero (0, 0 for kind 1).
void Svg_UserTransformPanPixels(const SvgUserTransform* t, int32_t* out_x, int32_t* out_y);
// A point p of the transformed drawing lies at p - pan on the surface.
void Svg_UserTransformToSurface(const SvgUserTransform* t, GeoRect* rect);
void Svg_UserTransformFromSurface(const SvgUserTransform* t, GeoRect* rect);

// ---- Text buffer: bytes that always end with one NUL. ----

// 1, or 0 when out of memory.
int Svg_TextBufferInit(GrowArray* array);
// Converts the source span from one charset to another onto the end (in
// place of the NUL, with a new NUL after), advancing the span by the source
// bytes consumed. 0, -6 when the array cannot grow, -8 when the bytes do
// not convert.
int Svg_TextBufferAppend(GrowArray* array, int32_t from, int32_t to, const uint8_t** bytes,
                         int32_t* length);
// The same in pieces of at most 1024 source bytes, until the span is empty
// or a piece consumes nothing; the first error is answered.
int Svg_TextBufferAppendChunked(GrowArray* array, int32_t from, int32_t to, const uint8_t** bytes,
                                int32_t* length);
// Bytes before the NUL.
int32_t Svg_TextBufferLength(const GrowArray* array);

// ---- The encoding of an XML declaration. ----

// The first "<?xml" anywhere in the text and the first "?>" after it: -2
// when either is missing yet; else the charset of its encoding, or -1 when
// the declaration is malformed, has no encoding or names none known.
int32_t Svg_SniffXmlCharset(const uint8_t* text, int32_t length);
int32_t Svg_XmlDeclCharset(const uint8_t* text, int32_t length);

// ---- Pending counts: documents being built and fetches in flight. ----

struct SvgPendingCounts {
  int32_t mode;      // 0 ready only with the flag, 1 always, 2 when both counts are 0
  int32_t time;      // the view's document time, ms
  int32_t flag;
  int32_t building;  // documents being built
  int32_t fetching;  // fetches in flight
};
void Svg_PendingInit(SvgPendingCounts* counts);  // {2, 0, 0, 0, 0}
void Svg_PendingAddBuilding(SvgPendingCounts* counts, int32_t delta);
void Svg_PendingAddFetching(SvgPendingCounts* counts, int32_t delta);  // never below 0
int Svg_PendingReady(const SvgPendingCounts* counts);

// ---- The view's time list: documents by the time they are next due. ----

struct SvgTimeEntry {
  SvgDocument* document;
  int32_t active;  // 0/1
  int32_t done;    // 0/1
  int32_t due;     // document ms
};
struct SvgTimeList {
  TreeStore* store;
  CellRef node;  // the list node
};
int Svg_TimeListInit(SvgTimeList* list, TreeStore* store);  // 1, or 0
void Svg_TimeListFree(SvgTimeList* list);
// An unlinked entry {document, active, not done, time}, or 0.
CellRef Svg_TimeEntryNew(SvgTimeList* list, SvgDocument* document, int32_t time);
// A new entry put in its place; 0 when out of memory.
CellRef Svg_TimeListAdd(SvgTimeList* list, SvgDocument* document, int32_t time);
// Active entries in due order (after earlier entries of the same time),
// then inactive ones, the newest first. -8 (nothing inserted) when the walk
// meets `stop` before the place; 0.
int Svg_TimeListInsert(SvgTimeList* list, CellRef entry, CellRef stop);
void Svg_TimeEntryDetach(SvgTimeList* list, CellRef entry);
void Svg_TimeEntryFree(SvgTimeList* list, CellRef entry);
SvgTimeEntry* Svg_TimeEntryAt(const SvgTimeList* list, CellRef entry);  // unlocked
int Svg_TimeListFirstActive(const SvgTimeList* list);
int32_t Svg_TimeListFirstTime(const SvgTimeList* list);  // 0x7FFFFFFF when empty
// Active, and past due, or due now and not done.
int Svg_TimeListFirstDue(const SvgTimeList* list, int32_t now);
CellRef Svg_TimeListFind(const SvgTimeList* list, const SvgDocument* document);
void Svg_TimeEntrySet(SvgTimeList* list, CellRef entry, int32_t time);  // active, not done
// Finds the document's entry, sets it and moves it to its new place; -5.
int Svg_TimeListReschedule(SvgTimeList* list, const SvgDocument* document, int32_t time);
