// Page element records: one record per element the page controller has to
// know about outside the document tree (links, form controls, labels, images
// with client-side maps and their areas, elements with event handlers or
// state-dependent style), with its rectangle after layout and its place in
// the focus orders, and below it small typed node records holding the
// per-element data of the modules that need it.
//
// Does not: build or walk the focus orders (the focus code links them; this
// file only unlinks a removed record), lay out, dispatch events, or know what
// the shortcut word, the kind-10 value or the pseudo-class state bits mean:
// their writers do. Records live in the page's TreeStore under
// `page_records` and are named by CellRef; a payload address is valid only
// until the next allocation in the store.
//
// Results: constructors answer the new record or 0 on lack of memory, with
// nothing changed.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "engine/page.h"

// Element record flags.
enum : uint32_t {
  PEL_LINK = 1,                // link-like and focusable (a child record with a URL is linked)
  PEL_NO_RECT = 2,             // no rectangle of its own: not laid out, empty or pending
  PEL_OWN_BOX = 4,             // geometry includes the element's own box
  PEL_FORM_CONTROL = 8,
  PEL_RING_INSIDE = 16,        // focus ring inside the border
  PEL_PRESSABLE = 32,
  PEL_USES_MAP = 64,           // image that uses a client-side image map
  PEL_AREA_COPY = 128,         // generated image-map area record
  PEL_AREA = 0x100,            // the element is an AREA of a client-side map
  PEL_FRAME = 0x200,           // frame container
  PEL_STATE_LINK = 0x400,
  PEL_STATE_VISITED = 0x800,
  PEL_STATE_HOVER = 0x1000,
  PEL_STATE_ACTIVE = 0x2000,
  PEL_STATE_FOCUS = 0x4000,
  PEL_SKIP_TAB = 0x8000,       // skipped by tab navigation, initial focus and page events
  PEL_PLUGIN = 0x10000,
  PEL_UNFOCUSABLE = 0x20000,   // made while the page had PAGE_NOT_FOCUSABLE
  PEL_VIEWPORT_FIXED = 0x40000,
  PEL_GEOMETRY_1 = 0x80000,
  PEL_HAS_CONTROL = 0x100000,  // the link contains a form control
  PEL_HAS_FRAME = 0x200000,
  PEL_HAS_OBJECT = 0x400000,
  PEL_PRESSED = 0x800000,
  PEL_PENDING = 0x1000000,     // not focusable; page events stop at it
  PEL_BLOCK = 0x2000000,
  PEL_MAP_UNUSED = 0x4000000,  // cleared when a map name is set
  PEL_DETACHED = 0x8000000,    // made for a node outside the document (no box yet)
};

enum : int16_t { PAGE_RECORD_ELEMENT = 2 };

// The record_flags word of an element record: its rectangle is the one the
// last after-layout update found (Page_AfterLayout sets and reads it; a
// change of what its geometry covers clears it).
enum : uint16_t { PEL_RECORD_RECT_CURRENT = 0x8000 };

// The focus order links of an element record.
enum : int {
  PEL_SECONDARY_PREV = 0,
  PEL_SECONDARY_NEXT = 1,
  PEL_PRIMARY_PREV = 2,
  PEL_PRIMARY_NEXT = 3,
};

struct PageElementRecord {
  int16_t kind;            // PAGE_RECORD_ELEMENT
  uint16_t record_flags;   // PEL_RECORD_RECT_CURRENT or 0
  intptr_t node;           // the element's document node
  uint32_t flags;          // PEL_* bits
  CellRef box;             // the element's render box, 0 none
  intptr_t shortcut;       // shortcut key word, the HTML element code's
  int32_t tab_index;       // positive tab index, 0 or less when none
  Rect rect;               // document coordinates after layout
  int32_t start_x;         // start point the geometry reported
  int32_t start_y;
  CellRef order[4];        // PEL_SECONDARY_PREV .. PEL_PRIMARY_NEXT, 0 none
};

// Node record kinds.
enum : int16_t {
  PNR_LINK = 0,
  PNR_SERVER_MAP = 1,
  PNR_MAP_NAME = 2,
  PNR_RADIO = 3,
  PNR_CHECKBOX = 4,
  PNR_LABEL = 5,
  PNR_PSEUDO = 6,
  PNR_ATTR_HANDLER = 7,
  PNR_SCRIPT_HANDLER = 8,
  PNR_MODULE = 9,
  PNR_MARQUEE = 10,
};

// Node record flags.
enum : uint16_t {
  PNR_HAS_URL = 1,       // link with a URL
  PNR_REMOVED = 2,       // skipped by every lookup
  PNR_SCRIPT_REF = 4,    // the second value holds a script reference
  PNR_CAPTURE = 8,       // capturing handler
  PNR_EVENT_MASK = 0x400,  // the event word is a mask of event types
  PNR_MARQUEE_MARK = 0x200,
  // A handler the BODY element registered on the document's list, which it
  // shares with the document and the window: it runs with BODY's object as
  // its this object, not the document's.
  PNR_FOR_BODY = 0x800,
};

// Event words of node records.
enum : int32_t {
  PNR_EVENT_NONE = -1,
  PNR_EVENT_ACTIVATE = 2,  // DOMActivate
  PNR_EVENT_CLICK = 3,
  PNR_EVENT_MOUSEDOWN = 4,
  PNR_PSEUDO_EVENTS = 0x600,  // focus and blur
};

// A node record's head; kinds 0, 2, 5, 7, 8 and 9 add `second`, kind 9
// keeps its creator's data after it.
struct PageNodeRecord {
  int16_t kind;           // PNR_*
  uint16_t record_flags;  // PNR_HAS_URL ...
  int32_t event;          // page event type id, or a mask with PNR_EVENT_MASK; -1 none
  intptr_t value;
  intptr_t second;        // only in the kinds that have it
};

// Release callback of a module record: called with the record's payload.
using PageRecordRelease = void (*)(PageObject* page, PageNodeRecord* record);
// The script page module's release of a compiled script reference.
using PageScriptRelease = void (*)(PageObject* page, intptr_t script);

enum : int32_t {
  PAGE_NODE_RECORD_MIN_MODULE = 16,  // smallest size a module record may ask for
};

// The document layer's reader of an element node's sequence number (its
// position counter in the page's document): -1 when the node is not an
// element or has none. Installed at start-up; without it no focus is
// restored by the number.
using PageNodeSequenceFn = int32_t (*)(PageObject* page, intptr_t node);
void Page_SetNodeSequenceHook(PageNodeSequenceFn hook);
// The node's sequence number through the hook; -1 without one.
int32_t Page_NodeSequence(PageObject* page, intptr_t node);
// The script module's release of compiled script references (null: none
// are released, which leaves them to the module's own teardown).
void Page_SetScriptReleaseHook(PageScriptRelease hook);

// Payloads (unlocked).
PageElementRecord* Page_ElementAt(const PageObject* page, CellRef record);
PageNodeRecord* Page_NodeRecordAt(const PageObject* page, CellRef record);
int Page_IsFocusable(const PageElementRecord* record);     // bits 1 set, 2/0x20000/0x1000000 clear
int Page_IsTabFocusable(const PageElementRecord* record);  // and 0x8000 clear
int Page_HasUsableMap(const PageElementRecord* record);

// Element records.
CellRef Page_NewElementRecord(PageObject* page, CellRef box, intptr_t node, uint32_t flags);
int Page_LinkRecord(PageObject* page, CellRef parent, CellRef child);
CellRef Page_FindChildRecord(PageObject* page, CellRef parent, CellRef start, int16_t kind);
CellRef Page_FindChildRecordByValue(PageObject* page, CellRef parent, int16_t kind, intptr_t value);
void Page_RemoveElementRecord(PageObject* page, CellRef record);
// The record of an element node that has no render record yet (a script
// made it and has not put it in the document): its listeners wait on it
// until the node's first render record adopts it. Made when `create` is
// set; 0 none or out of memory.
CellRef Page_DetachedNodeRecord(PageObject* page, intptr_t node, int create);
// Hands a waiting record of the node to its render element: the record
// becomes the element's own (box, flags). 0 when the node had none.
CellRef Page_AdoptDetachedRecord(PageObject* page, CellRef box, intptr_t node, uint32_t flags);
// The node leaves the store: a waiting record of it goes with its
// listeners, so a later node in the same cell inherits nothing.
void Page_ForgetDetachedNode(PageObject* page, intptr_t node);
void Page_RemoveAreaRecords(PageObject* page, CellRef record);
int32_t Page_FocusNumber(PageObject* page);
CellRef Page_ElementRecordAt(PageObject* page, int32_t n);
// The record's place among the page's element records (what
// Page_ElementRecordAt takes), -1 none.
int32_t Page_ElementRecordNumber(PageObject* page, CellRef record);

// Node record constructors (not linked). String arguments get new
// references; texts are copied.
CellRef Page_NewLinkRecord(PageObject* page, StrAtom url, StrAtom target);
CellRef Page_NewKind1Record(PageObject* page, CellRef link_record);
CellRef Page_NewMapNameRecord(PageObject* page, const char* bytes, int32_t length);
CellRef Page_NewIndexRecord(PageObject* page, intptr_t value);
CellRef Page_NewKind4Record(PageObject* page, intptr_t value);
CellRef Page_NewTextRecord(PageObject* page, const char* bytes, int32_t length);
CellRef Page_NewPairRecord(PageObject* page, intptr_t value, intptr_t second);
CellRef Page_NewAttrTextRecord(PageObject* page, int32_t key, const char* text, int32_t length,
                               uint16_t record_flags);
CellRef Page_NewHandlerRecord(PageObject* page, int32_t key, intptr_t script,
                              uint16_t record_flags);
CellRef Page_NewCallbackRecord(PageObject* page, int32_t event, uint16_t subkind_flags,
                               intptr_t callback, PageRecordRelease release, int32_t size);
CellRef Page_NewKind10Record(PageObject* page, intptr_t value);
CellRef Page_NewPseudoRecord(PageObject* page, int32_t event_mask, intptr_t style);

// Find-or-create setters on an element record: the node record, or 0 on
// lack of memory with an existing record unchanged.
CellRef Page_SetLinkRecord(PageObject* page, CellRef element, StrAtom url, StrAtom target);
CellRef Page_SetMapName(PageObject* page, CellRef element, const char* bytes, int32_t length);
CellRef Page_SetPairRecord(PageObject* page, CellRef element, intptr_t value, intptr_t second);
CellRef Page_SetAttrTextRecord(PageObject* page, CellRef element, int32_t key, const char* bytes,
                               int32_t length);
// The first kind-`kind` record of an element listening to one event id.
CellRef Page_FirstChildOfEvent(PageObject* page, CellRef element, int16_t kind, int32_t event);
void Page_SetScriptRef(PageObject* page, CellRef record, intptr_t script);
CellRef Page_FindHandlerRecord(PageObject* page, CellRef element, int32_t key, intptr_t script,
                               int capture);

// Releases what a node record holds (the record stays).
void Page_ReleaseRecord(PageObject* page, CellRef record);
// Releases the node records of every element record.
void Page_ReleaseRecords(PageObject* page);

// Everything the page's element, sheet, font and value records hold outside
// the store (atoms, buffers, host fonts, callbacks), before a reset frees
// the lists.
void Page_ReleaseRecordContents(PageObject* page);
