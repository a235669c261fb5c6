// SVG documents: one parsed SVG resource as a document tree whose element
// records carry SVG words after the tree's own, the geometry store every
// path, transform and number list of the document lives in, the outer
// viewport, and the operations the loader, view and render-tree
// construction read and change them through.
//
// Does not: parse (the loader and svg/setup.h fill the records), draw, run
// animations (svg/timing.h and svg/animation.h own the timing graph and the
// animation context the document holds), post requests (a document's
// error is reported by its request queue's owner), or keep payload
// addresses across an allocation: every reader peeks again after anything
// that may allocate.
//
// Words that hold addresses are pointer-sized; the order of the words is
// fixed, and the loader, the render tree and the animation code read them
// by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/arrays.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "markup/dom_tree.h"
#include "svg/animation.h"
#include "svg/names.h"
#include "svg/raster/path.h"
#include "svg/timing.h"
#include "svg/values.h"

// Categories of tree nodes: what each record holds after the tree's words.
enum SvgCategory : int32_t {
  SVG_CATEGORY_NONE = -1,       // no SVG words
  SVG_CATEGORY_OTHER = 0,       // every element not below, and unlisted names
  SVG_CATEGORY_CONTAINER = 1,   // svg, g, switch, a, symbol
  SVG_CATEGORY_DOCUMENT = 2,    // the document node
  SVG_CATEGORY_SHAPE = 3,       // path, rect, circle, line, ellipse, polyline, polygon, glyph,
                                // missing-glyph, star
  SVG_CATEGORY_TEXT = 4,        // text, tspan
  SVG_CATEGORY_REFERENCE = 5,   // use, image
  SVG_CATEGORY_CHARACTERS = 6,  // character data
  SVG_CATEGORY_ANIMATION = 7,   // animate, set, animateMotion, animateColor, animateTransform
};

// Words 0-9 of every SVG element.
struct SvgElement {
  DomElementPayload dom;  // words 0-5; for gradients word 5 (renderRecord) is the
                          // CellRef of the gradient's render node
  CellRef animated;       // word 6: holder of the animated attribute records, 0 = none
  int32_t condition;      // word 7: 1 when every conditional attribute passes
  CellRef links;          // word 8: the link holder, 0 = none
  int32_t reserved;       // word 9: zero
};
// Containers and the document node (words 10-11).
struct SvgRenderableElement {
  SvgElement element;
  GeoPathRange transform;  // a command count below 1 means identity
};
struct SvgShapeElement {
  SvgRenderableElement renderable;
  GeoPathRange outline;  // words 12-13
};
struct SvgTextElement {
  SvgRenderableElement renderable;
  SvgTextPositions positions;  // words 12-21: x, y, dx, dy, rotate; {0, -1} none
};
struct SvgReferenceElement {
  SvgRenderableElement renderable;
  int32_t state;   // word 12: the reference's state, 0-3
  int32_t word13;  // kept by the render-tree construction
  int32_t word14;
  void* content;  // word 15: the SvgDocument or image holder shown
};
struct SvgAnimationElement {
  SvgElement element;
  int32_t setup;  // word 10: the animation set-up's
};

// The payload size of each category (character data: the tree's own).
int32_t Svg_CategorySize(int32_t category);

// The link records of word 8.
enum : int32_t { SVG_LINK_SHOWN = 0, SVG_LINK_REFERENCED = 2 };
struct SvgDocument;
struct SvgLinkRecord {
  int32_t kind;           // SVG_LINK_*
  SvgDocument* document;  // the element's document
  CellRef element;        // the element
  int32_t resource_id;    // the document's resource id (shown links)
};

struct SvgDocument {
  SvgVocabularySet* owner;        // the vocabulary set; its first word is the DomSettings
  int32_t resource_id;            // cell of the resource that produced the document
  DomTree tree;                   // records sized by Svg_RecordSize; the text store holds values
  GeoPath geometry;               // every path, transform and list of the document
  SvgTimingGraph timing;          // the animation elements' timing; names in the text store
  SvgAnimationContext animation;  // animation records and animated attributes
  void* view;                     // the presentation showing the document, or null
  int32_t attached;               // 1 once a view attached it
  SvgLength outer_x, outer_y, outer_width, outer_height;  // the outer viewport
  SvgAspectRatio outer_aspect;
  int32_t zoom_and_pan;  // 0 not computed, 1 disable, 2 magnify
  int32_t error;         // set once an error was reported
  int32_t scripted;      // 1 once script, handler or event-attribute content was met
  uint32_t setup_done;   // steps of the set-up table done (bit per row)
};

struct SvgNodeRef {
  SvgDocument* document;
  CellRef element;
};
void Svg_MakeNodeRef(SvgNodeRef* ref, SvgDocument* document, CellRef element);

// Elements changed by one step. Add skips a repeat of the element added
// last; Unique then leaves each element once (in CellRef order), in one
// sort, so that a step adding n elements stays O(n log n).
struct SvgChangeSet {
  SvgDocument* document;
  GrowArray elements;  // CellRefs
  int32_t next_time;   // 0x7FFFFFFF at first
};

// Document life: 1, or 0 with everything undone in reverse order.
int Svg_DocumentInit(SvgDocument* document, SvgVocabularySet* owner, int32_t resource_id);
void Svg_DocumentTerm(SvgDocument* document);
void Svg_DocumentAttachView(SvgDocument* document, void* presentation);

// The size callback of SVG trees.
int32_t Svg_RecordSize(uint32_t kind, const NameRef* name, int32_t default_size);
// Element id of a name reference: -1 without one or outside the SVG table.
int32_t Svg_NameRefElementId(const NameRef* name);
int32_t Svg_ElementCategory(uint32_t kind, const NameRef* name);
int Svg_IsRenderable(const SvgElement* element);
uint32_t Svg_NodeKind(SvgDocument* document, CellRef node);
int32_t Svg_NodeElementId(SvgDocument* document, CellRef node);  // -1 for non-elements
int32_t Svg_NodeCategory(SvgDocument* document, CellRef node);
uintptr_t Svg_ElementIdWord(SvgDocument* document, CellRef node);
void* Svg_ReferencedDocument(const SvgElement* element);
// The element payload, or null for other nodes (unlocked).
SvgElement* Svg_ElementAt(SvgDocument* document, CellRef node);

// Attributes by id: the first entry of that id (offset and length in the
// text store); 1 found, 0 not.
int Svg_FindAttr(SvgDocument* document, CellRef element, int32_t attr_id, int32_t* out_offset,
                 int32_t* out_length);

CellRef Svg_FindRootElement(SvgDocument* document);
// 0, or -5 without a root element; absent or malformed sizes are 100 %.
int Svg_GetDocumentSize(SvgDocument* document, SvgLength* out_width, SvgLength* out_height);
int32_t Svg_GetZoomAndPan(SvgDocument* document);
void Svg_SetZoomAndPan(SvgDocument* document, int32_t value);
CellRef Svg_FindElementById(SvgDocument* document, const char* text, int32_t length);
CellRef Svg_FindElementByIdInTree(DomTree* tree, const char* text, int32_t length);
// Continues the walk up to end_node (0: the whole tree) and answers the next
// element of that name, 0 when none.
CellRef Svg_FindElementByName(SvgDocument* document, const char* name, int32_t length,
                              TreeWalker* walker, CellRef end_node);
// 0 with a new buffer; -5 no root or title; -6 out of memory (the partial
// buffer is still the caller's).
int Svg_GetDocumentTitle(SvgDocument* document, StrBuf* out);
// An unlinked new element, set up; -8 for a name outside the table.
int Svg_CreateElement(SvgDocument* document, const char* name, int32_t length, CellRef* out);

// Character data under node: 0 collapse by default, 1 preserve, 2 raw, 3 drop.
enum : int32_t {
  SVG_SPACE_DEFAULT = 0,
  SVG_SPACE_PRESERVE = 1,
  SVG_SPACE_RAW = 2,
  SVG_SPACE_DROP = 3
};
int32_t Svg_XmlSpaceMode(SvgDocument* document, CellRef node);
int Svg_ExternalResourcesRequired(SvgDocument* document, CellRef node);

int Svg_SubtreeIsDrawable(SvgDocument* document, CellRef node);
CellRef Svg_AsElementOrDocument(SvgDocument* document, CellRef node);

int32_t Svg_StopCount(SvgDocument* document, CellRef element);
// 0 with the index; -8 without a parent; -5 when stop is not among its children.
int Svg_StopIndex(SvgDocument* document, CellRef stop, int32_t* out_index);

// Links (records in a caller's store). Add answers the record or 0.
CellRef Svg_LinkAdd(TreeStore* store, SvgDocument* document, CellRef element);
CellRef Svg_LinkAddShown(TreeStore* store, SvgDocument* document, CellRef element);
CellRef Svg_LinkAddReferenced(TreeStore* store, SvgDocument* document, CellRef element);
CellRef Svg_LinkFind(TreeStore* store, CellRef holder, int32_t kind);
int Svg_LinkEnsureReferenced(TreeStore* store, SvgDocument* document, CellRef element);
int Svg_LinkEnsureShown(TreeStore* store, SvgDocument* document, CellRef element);
using SvgLinkFn = void (*)(TreeStore* store, CellRef record, SvgLinkRecord* payload, void* context);
void Svg_LinkRelease(SvgDocument* document, TreeStore* store, SvgLinkFn fn, CellRef element,
                     void* context);
CellRef Svg_GetLinkHolder(SvgDocument* document, CellRef element);
void Svg_SetLinkHolder(SvgDocument* document, CellRef element, CellRef holder);

// Removes every animated attribute record of the element (a text record
// first drops its atom) and frees its holder; the element then has none.
// Animation records that still name one of them must be gone first.
void Svg_ReleaseAnimatedAttributes(SvgDocument* document, CellRef element);

void Svg_ChangeSetInit(SvgChangeSet* set, SvgDocument* document);
void Svg_ChangeSetTerm(SvgChangeSet* set);
int Svg_ChangeSetAdd(SvgChangeSet* set, CellRef element);
void Svg_ChangeSetUnique(SvgChangeSet* set);
