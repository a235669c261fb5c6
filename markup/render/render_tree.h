// The render tree of a frame: a tree store of render records (element and
// text records that mirror the document, and render boxes of 40 kinds) plus
// the pool of shared style records, and the functions that create boxes and
// insert them where layout wants them.
//
// Does not: compute styles, build boxes for elements or format anything
// (layout does, through the hooks of markup/render/layout_hooks.h); check
// that a CellRef names a live record of the right kind; lock pages (payload
// addresses are valid until the engine heap next allocates).
//
// Records: the store's 16-byte link header, then payload words. Words 0 and 1
// are pointer-sized (BoxWord): word 0 points to the record's kind record, word
// 1 holds an address in the frameset, frame, subframe and table records, and
// the readers shared with the document tree read it whole. Every later word is
// 32 bits: links are CellRefs, values i32. Read and write words through the
// accessors below (Box_WordOffset says where a word lies). The words a kind
// has and the ones its constructor sets are listed in render_tree.cc
// (kKindWords and the constructors). Results: 1 done, 0 failed (out of
// memory), unless a function says otherwise; constructors and inserters
// answer the new record or 0.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "base/cell_pool.h"
#include "base/hash_index.h"
#include "base/tree_store.h"

struct DeclStore;
struct RenderTree;

using BoxWord = intptr_t;

// The static kind record word 0 of every render record points to. The same
// layout as the document tree's kind records, so that the kind readers below
// work on both stores.
struct RenderBoxType {
  uint32_t kind;     // 0-39
  uint32_t subkind;  // text runs (kind 21): 0 text, 1 no-break space, 2 soft hyphen
};

enum : uint32_t {
  BOX_KIND_ROOT = 0,
  BOX_KIND_ELEMENT = 1,      // element record
  BOX_KIND_TEXT_RECORD = 2,  // text record of a character-data node
  BOX_KIND_LAYER = 3,
  BOX_KIND_FLOAT_LAYER = 4,
  BOX_KIND_SUBFRAME = 7,    // inline frame: a native window
  BOX_KIND_GROUP = 8,       // formatting-context group
  BOX_KIND_BAND_LIST = 9,   // float bands of a group
  BOX_KIND_BAND = 10,       // one float band
  BOX_KIND_BLOCK = 11,      // block box
  BOX_KIND_TABLE = 12,      // table record
  BOX_KIND_CELL = 16,       // table cell
  BOX_KIND_CONTAINER = 19,  // anonymous inline container
  BOX_KIND_FLOW = 20,       // flow record of an element
  BOX_KIND_TEXT_RUN = 21,
  BOX_KIND_TEXT_DATA = 22,
  BOX_KIND_INLINE_OBJECT = 23,
  BOX_KIND_CONTROL = 24,       // form control: a native window
  BOX_KIND_PLUGIN = 25,        // plug-in object: a native window
  BOX_KIND_FLOAT_MARK = 26,    // placeholder of a float
  BOX_KIND_POSITIONED_MARK = 27,
  BOX_KIND_LAYER_REF = 28,
  BOX_KIND_LINE_BREAK = 29,
  BOX_KIND_INLINE_BOX = 30,
  BOX_KIND_INLINE_END = 31,
  BOX_KIND_MARKER = 35,        // list marker drawn from its type
  BOX_KIND_IMAGE_MARKER = 36,  // list marker drawn from an image
  BOX_KIND_CONTAINER_LIST = 37,
  BOX_KIND_39 = 39,
  BOX_KIND_COUNT = 40,
};

// Payload word numbers (word 0 is the kind pointer in every record).
enum : int {
  // element record (kind 1)
  ELEM_PRINCIPAL = 1,  // block box, or an inline element's flow record
  ELEM_CLASS = 2,      // layout class in the low byte, flags above
  ELEM_PAGE_RECORD = 3,  // the element's page record (the page controller's), 0 none
  ELEM_STYLE_FIRST = 4,
  ELEM_STYLE_SECOND = 5,  // the declarations the style readers read
  // layers (kinds 3, 4)
  LAYER_GROUP = 1,
  LAYER_LEVEL = 2,
  LAYER_KEY = 3,
  LAYER_FLAGS = 4,  // LAYER_DIRTY
  // group (kind 8)
  GROUP_TYPE = 1,  // 0 root, 1 float, 2 absolute, 3 fixed
  GROUP_LAYER = 2,
  GROUP_BANDS = 3,
  GROUP_CONTAINING = 6,
  GROUP_PLACEHOLDER = 9,
  // float band (kind 10)
  BAND_FLAGS = 1,
  BAND_LEFT = 2,
  BAND_RIGHT = 3,
  BAND_TOP = 4,
  BAND_HEIGHT = 5,
  // block box (kind 11)
  BLOCK_CODE = 1,
  BLOCK_FLAGS = 2,
  BLOCK_ELEMENT = 3,
  BLOCK_X = 4,
  BLOCK_Y = 5,
  BLOCK_WIDTH = 6,
  BLOCK_HEIGHT = 7,
  BLOCK_FLOW = 8,
  BLOCK_GIVEN_WIDTH = 9,
  BLOCK_MARGIN_TOP = 10,
  BLOCK_MARGIN_RIGHT = 11,
  BLOCK_MARGIN_BOTTOM = 12,
  BLOCK_MARGIN_LEFT = 13,
  BLOCK_STYLE0 = 14,
  BLOCK_STYLE1 = 15,
  BLOCK_EXTENTS = 16,
  // anonymous container (kind 19)
  CONT_FLAGS = 1,
  CONT_X = 2,
  CONT_Y = 3,
  CONT_LINE_WIDTH = 4,
  CONT_HEIGHT = 5,
  CONT_LIST = 6,  // its kind 37 record
  // flow record (kind 20)
  FLOW_ELEMENT = 1,
  FLOW_STYLE2 = 2,
  FLOW_COLOR = 3,
  FLOW_UNDERLINE = 4,
  FLOW_DECORATION = 5,
  FLOW_STYLE3 = 6,
  FLOW_SHOWN = 7,
  // inline objects (kinds 7, 23, 24, 25)
  OBJ_FLOW = 1,
  OBJ_X = 2,
  OBJ_Y = 3,
  OBJ_WIDTH = 4,
  OBJ_HEIGHT = 5,
  OBJ_CONTENT_LEFT = 6,
  OBJ_CONTENT_TOP = 7,
  OBJ_CONTENT_WIDTH = 8,
  OBJ_CONTENT_HEIGHT = 9,
  // inline box (kind 30)
  INLINE_FLOW = 1,
  INLINE_END = 6,
};

// Block box codes (word 1 of kind 11).
enum : int32_t {
  BLOCK_CODE_BLOCK = 16,
  BLOCK_CODE_FLOAT_LEFT = 17,
  BLOCK_CODE_FLOAT_RIGHT = 18,
  BLOCK_CODE_POSITIONED = 24,
  BLOCK_CODE_ROOT = 64,
  BLOCK_CODE_TABLE = 96,
  BLOCK_CODE_CELL = 112,
  BLOCK_CODE_TABLE_CONTENT = 128,
  BLOCK_CODE_MARQUEE = 160,
  BLOCK_CODE_POSITIONED_MARQUEE = 168,
};

// Flag bits of a block box's word 2.
enum : uint32_t {
  BLOCK_SHRINK_WRAP = 0x1,       // width follows the content
  BLOCK_CLEARED = 0x20,          // moved below floats
  BLOCK_RELATIVE = 0x200,        // relatively positioned
  BLOCK_HEIGHT_LIMITED = 0x800,  // automatic height set by its limits: bottom is an edge
  BLOCK_OWN_MARGINS = 0x1000,    // margins kept out of collapsing (see placement)
  BLOCK_SHRANK = 0x8000,         // height shrank during a re-measure
  BLOCK_KEEP_TOP = 0x20000,
  BLOCK_KEEP_BOTTOM = 0x40000,
  BLOCK_CLEAR_BOTH = 0x80000,    // always clears both sides
  BLOCK_BODY_BITS = 0x300000,
};

enum : uint32_t {
  LAYER_DIRTY = 8,             // word 4 of a layer: needs formatting
  CONT_EMPTY = 1,              // word 1 of a container: nothing went in yet
  CONT_BLOCK_FOLLOWS = 2,      // word 1 of a container: a block box was inserted after it
  CONT_MARKER_ONLY = 16,       // word 1 of a container: its one line shows only an outside list marker
  BAND_LEFT_FLOAT = 1,
  BAND_RIGHT_FLOAT = 2,
  BAND_ABOVE_FLOAT = 4,
};

// The values that stand for "not known yet" in i32 words.
enum : int32_t { BOX_LOWEST = INT32_MIN, BOX_HIGHEST = INT32_MAX };

// Render tree flags.
enum : uint32_t {
  RT_HAS_LAYERS = 2,        // a layer was inserted below the root: dirtiness per layer
  RT_RELAYOUT = 32,         // relayout requested
  RT_REFORMAT = 64,         // reformat pending (layout scheduled a slice)
  RT_REMEASURE = 0x400,     // box sizing marks boxes that shrank
  RT_MARK_INSERTS = 0x800,  // the next insert marks its layer dirty
  RT_ROOT_BUILT = 0x2000,
  RT_PAINTING = 0x8000,     // a paint of the tree is running
};

// Position and visibility readers of the layout settings: the value code of
// an element from its computed declarations.
using LayoutStyleReader = int32_t (*)(RenderTree* tree, CellRef declarations,
                                      const struct LayoutSettings* settings);

struct StyleRecord;

// Engine-wide layout settings; every render tree points to one.
struct LayoutSettings {
  int32_t reserved0;                  // 0
  uint32_t flags;                     // LAYOUT_*
  int32_t reserved2;                  // 0
  const StyleRecord* defaults[6];     // default style record of each type
  int32_t reserved9[3];               // 0
  LayoutStyleReader positionReader;   // position value code of an element
  LayoutStyleReader visibilityReader; // visibility value code of an element
  int32_t sliceBudgets[2];            // layout slices in ms: foreground, background (100, 100)
  int32_t reserved16[2];              // 0
  int32_t replacedWidth;              // replaced element without intrinsic size: 300
  int32_t replacedHeight;             // 150
  int32_t resolution[2];              // 192, 192
};

enum : uint32_t {
  LAYOUT_BOTTOM_FIRST_CHILD = 32,  // content bottom skips leading layer refs, stops at a bottom
  LAYOUT_NO_OUTSIDE_MARKERS = 64,  // a container never counts as holding only an outside marker
};

// What the frame lends the render tree (owned by the engine core).
struct RenderFrame {
  void* frame;         // the frame record
  void* drawTarget;    // its host drawing target
  const void* ui;      // the frame view's UI platform table
  void* viewport;      // drawing and scroll state
  void* page;          // the page object
};

enum : int32_t { STYLE_BUCKETS = 23, RENDER_IDLE = 0x7FFFFFFF };

// The one line container whose last line line formatting left open for
// text still to come (all 0: none).
struct InlineResume {
  CellRef container;  // the container, 0 none
  CellRef item;       // the first item of the open line (a text run's fragment or an item box)
  int32_t top;        // the container's y when it was left open (a moved container starts over)
  int32_t width;      // its line width then (likewise)
  int32_t right;      // rightmost line end of the committed lines
  int32_t left;       // leftmost item x of the committed lines (at most 0)
  int32_t wrapped;    // 1: the last committed line ended because something did not fit
  // A long open line (one long word, unclosed inline elements) is broken
  // again only once what came after it is as large as it was: the last item
  // box counted, its text length then, the line's size when it was broken
  // (items plus text bytes; 0: broken again each time) and what came since.
  CellRef lastItem;
  int32_t lastLength;
  int32_t openSize;
  int32_t grown;
  // 1: the long open line holds no break opportunity (letters and digits
  // within elements without edges, breaking as by default), so that while
  // only such items come it stays one line and is not broken again at all.
  int32_t unbreakable;
};

// A point of the text selection: a render record (an element record, or a
// text record whose word 1 is its text run) with an edge (1 before the
// record's content, 0 after it) and, for a text record, a byte offset into
// the document's text store (0 for elements). Record 0: no point.
struct SelectionBoundary {
  CellRef record;
  int32_t edge;
  int32_t offset;
};
// The selection range: start may lie after end (dragged backwards). A start
// record 0 is the empty range; equal ends are a collapsed one.
struct SelectionRange {
  SelectionBoundary start;
  SelectionBoundary end;
};

// Wide images narrowed into the fit-to-width room may share one proportion:
// while `active`, the first image of a pass that narrows with an outer
// width of at least `threshold` while IMAGE_RATIO_RECORD is set records its
// new and old content widths here and clears the flag. Each formatting
// pass starts with the pair unset (-1, -1) and the flag clear.
enum : uint32_t { IMAGE_RATIO_RECORD = 1 };
struct ImageRatioState {
  int32_t active;
  uint32_t flags;  // IMAGE_RATIO_RECORD
  int32_t threshold;
  int32_t newWidth, oldWidth;
};
constexpr ImageRatioState kImageRatioUnset = {0, 0, 0, -1, -1};

struct RenderTree {
  TreeStore store;                  // render records; root is the kind 0 record
  const LayoutSettings* settings;   // engine-wide
  uint32_t flags;                   // RT_*
  int32_t layoutWord;               // layout's, 0 after set-up
  void* frame;                      // the frame record
  void* drawTarget;                 // the frame's host drawing target
  const void* ui;                   // the view's UI platform table
  CellRef rootBox;                  // root layer (kind 3), 0 until built
  CellRef rootElement;              // root element record (kind 1), 0 until built
  void* viewport;                   // the frame's drawing and scroll state
  void* page;                       // the page object
  struct DomTree* document;         // the document shown (its text store), null none; set by
                                    // the module that builds the boxes
  DeclStore* declarations;          // the page's declaration blocks that element records
                                    // count references on; set by the layout handler
  // Layout's working words (0 after set-up).
  int32_t dirtyCount;               // layers whose LAYER_DIRTY is set
  int32_t pendingCount;             // work queued for the next pass
  void* layoutState;                // layout's own
  int32_t wakeUp;                   // ms until the next slice; RENDER_IDLE
  InlineResume inlineResume;        // line formatting's open last line (layout's)
  ImageRatioState imageRatio;       // kImageRatioUnset after set-up
  // Where formatting walked since the page last brought its element records
  // up to date (the driver notes, the page takes and clears): the earliest
  // place in document order a walk of the root layer began at (0 none) and
  // its edge, or walkedWhole (1 after set-up) when no such place tells what
  // moved.
  CellRef walkedFrom;
  int32_t walkedFromEdge;
  int32_t walkedWhole;
  CellPool stylePool;               // shared style records, no cell header
  HashIndex styleIndex;             // over stylePool, keyed by the records' hash word
  HashRef styleBuckets[STYLE_BUCKETS];
  // Input state the page controller keeps (0 after set-up).
  CellRef pressedElement;           // element of the last mousedown, 0 none
  int32_t windowItems;              // records of the native-window kinds ever made: while 0
                                    // no host window follows the page
  struct WindowItemIndex* windowIndex;  // those records that live (window_items.h), null
                                        // before the first
  CellRef hoveredElement;           // element under the pen, 0 none
  int32_t pressX, pressY;           // view point of the last pen press
  SelectionRange selection;         // the frame's text selection (layout's), empty after set-up
};

// Word layout: words 0 and 1 pointer-sized, the rest 32 bits.
enum : int { BOX_WIDE_WORDS = 2 };
constexpr int32_t Box_WordOffset(int word) {
  return word < BOX_WIDE_WORDS ? word * int32_t(sizeof(BoxWord))
                               : BOX_WIDE_WORDS * int32_t(sizeof(BoxWord)) +
                                     (word - BOX_WIDE_WORDS) * 4;
}
// Payload bytes of a record of `words` words (the kind pointer included).
constexpr int32_t Box_PayloadBytes(int words) { return Box_WordOffset(words); }

// Word access (unlocked: valid until the heap next allocates). A 32-bit
// word reads as an i32; a pointer-sized word's low 32 bits do. Writing an
// i32 sign-extends it into a pointer-sized word, a CellRef zero-extends.
inline uint8_t* Box_Payload(const RenderTree* tree, CellRef record) {
  return static_cast<uint8_t*>(Coll_TreePayload(&tree->store, record));
}
inline int32_t Box_GetI32(const RenderTree* tree, CellRef record, int word) {
  int32_t value;  // the low half of a wide word on this little-endian build
  std::memcpy(&value, Box_Payload(tree, record) + Box_WordOffset(word), sizeof value);
  return value;
}
// A whole word: a pointer-sized word as stored, a 32-bit one sign-extended.
inline BoxWord Box_GetWord(const RenderTree* tree, CellRef record, int word) {
  if (word >= BOX_WIDE_WORDS) return Box_GetI32(tree, record, word);
  BoxWord value;
  std::memcpy(&value, Box_Payload(tree, record) + Box_WordOffset(word), sizeof value);
  return value;
}
// Stores a whole word into a record's payload; a 32-bit word keeps the
// value's low 32 bits (addresses go in word 1 only).
inline void Box_StoreWord(uint8_t* payload, int word, BoxWord value) {
  uint8_t* at = payload + Box_WordOffset(word);
  if (word < BOX_WIDE_WORDS) {
    std::memcpy(at, &value, sizeof value);
  } else {
    const int32_t low = static_cast<int32_t>(value);
    std::memcpy(at, &low, sizeof low);
  }
}
inline void Box_SetWord(RenderTree* tree, CellRef record, int word, BoxWord value) {
  Box_StoreWord(Box_Payload(tree, record), word, value);
}
inline void Box_SetI32(RenderTree* tree, CellRef record, int word, int32_t value) {
  Box_SetWord(tree, record, word, value);
}
// Sets words first, first + 1, ... as Box_SetI32 sets each, finding the
// record's cell once (a long line places tens of thousands of fragments).
inline void Box_SetI32Words(RenderTree* tree, CellRef record, int first,
                            std::initializer_list<int32_t> values) {
  uint8_t* payload = Box_Payload(tree, record);
  for (const int32_t value : values) Box_StoreWord(payload, first++, value);
}
inline CellRef Box_GetRef(const RenderTree* tree, CellRef record, int word) {
  return static_cast<CellRef>(Box_GetI32(tree, record, word));
}
inline void Box_SetRef(RenderTree* tree, CellRef record, int word, CellRef value) {
  Box_SetWord(tree, record, word, static_cast<BoxWord>(value));
}
// The low byte of a word (an element record's layout class in word 2).
inline void Box_SetLowByte(RenderTree* tree, CellRef record, int word, uint8_t value) {
  Box_Payload(tree, record)[Box_WordOffset(word)] = value;
}
// Words 0 .. count - 1 widened into out (word 0 the kind pointer): the
// caller-side form of a record that templates and the frame builders use.
void Box_ReadWords(const RenderTree* tree, CellRef record, BoxWord* out, int count);
inline const RenderBoxType* Box_Type(const RenderTree* tree, CellRef record) {
  return reinterpret_cast<const RenderBoxType*>(Box_GetWord(tree, record, 0));
}
inline uint32_t Box_Kind(const RenderTree* tree, CellRef record) {
  return Box_Type(tree, record)->kind;
}
// Payload words of a kind (subkinds of 21 share one size).
int32_t Box_KindWords(uint32_t kind);
const RenderBoxType* Box_TypeOf(uint32_t kind, uint32_t subkind);

// Field readers for any store whose records start with a kind pointer (the
// render tree and the document tree).
uint32_t Doc_NodeKindAny(const TreeStore* store, CellRef record);
uint32_t Doc_LinkedNodeKind(const TreeStore* store, CellRef record);
BoxWord Doc_NodeWord1(const TreeStore* store, CellRef record);
uint8_t Doc_NodeByte8(const TreeStore* store, CellRef record);

// Constructors: the record zero-filled with its kind's words, the kind
// pointer and the listed words set, unlinked; 0 when out of memory. A
// template is caller memory (never inside the render tree's store) holding
// the kind's words; they are copied and the kind pointer replaced.
CellRef Box_NewKind0(RenderTree* tree);
CellRef Box_NewKind1(RenderTree* tree, CellRef first_style, CellRef second_style);
CellRef Box_NewKind2(RenderTree* tree);
CellRef Box_NewKind3(RenderTree* tree, int32_t level, CellRef key);
CellRef Box_NewKind4(RenderTree* tree, CellRef key);
CellRef Box_NewKind5(RenderTree* tree, const BoxWord* template_words);
CellRef Box_NewKind6(RenderTree* tree, const BoxWord* template_words);
CellRef Box_NewKind7(RenderTree* tree, BoxWord a, BoxWord b);
CellRef Box_NewKind8(RenderTree* tree, CellRef bands);
CellRef Box_NewKind9(RenderTree* tree);
CellRef Box_NewKind10(RenderTree* tree);
CellRef Box_NewKind11(RenderTree* tree, int32_t box_code);
CellRef Box_NewKind12(RenderTree* tree);
CellRef Box_NewKind13(RenderTree* tree);
CellRef Box_NewKind14(RenderTree* tree);
CellRef Box_NewKind15(RenderTree* tree);
CellRef Box_NewKind16(RenderTree* tree);
CellRef Box_NewKind17(RenderTree* tree, const BoxWord* template_words);
CellRef Box_NewKind18(RenderTree* tree, const BoxWord* template_words);
CellRef Box_NewKind19(RenderTree* tree, CellRef list);
CellRef Box_NewKind20(RenderTree* tree);
CellRef Box_NewKind21_0(RenderTree* tree, int32_t position, int32_t offset, int32_t length);
CellRef Box_NewKind21_1(RenderTree* tree, int32_t position, int32_t offset, int32_t length);
CellRef Box_NewKind21_2(RenderTree* tree, int32_t position, int32_t offset, int32_t length);
CellRef Box_NewKind22(RenderTree* tree, int32_t offset, int32_t length);
CellRef Box_NewKind23(RenderTree* tree, BoxWord a, BoxWord b);
CellRef Box_NewKind24(RenderTree* tree, BoxWord a, BoxWord b);
CellRef Box_NewKind25(RenderTree* tree, BoxWord a, BoxWord b);
CellRef Box_NewKind26(RenderTree* tree, int32_t side);
CellRef Box_NewKind27(RenderTree* tree);
CellRef Box_NewKind28(RenderTree* tree, CellRef layer);
CellRef Box_NewKind29(RenderTree* tree, int32_t position, uint16_t clear);
CellRef Box_NewKind30(RenderTree* tree, CellRef flow);
CellRef Box_NewKind31(RenderTree* tree, BoxWord argument);
CellRef Box_NewKind32(RenderTree* tree, BoxWord argument);
CellRef Box_NewKind33(RenderTree* tree, BoxWord argument);
CellRef Box_NewKind34(RenderTree* tree);
CellRef Box_NewKind35(RenderTree* tree, int32_t position, uint16_t list_type, uint16_t second,
                      BoxWord d);
CellRef Box_NewKind36(RenderTree* tree, int32_t position, uint16_t list_type, uint16_t second,
                      BoxWord d, CellRef image);
CellRef Box_NewKind37(RenderTree* tree);
CellRef Box_NewKind38(RenderTree* tree, const BoxWord* template_words);
CellRef Box_NewKind39(RenderTree* tree, const BoxWord* template_words);

// Frees a record and its subtree with what they hold outside it (band
// lists, container lists, extents, style and declaration references).
// Detaches it first.
void Box_FreeSubtree(RenderTree* tree, CellRef node);

// A count that changes whenever an element record that already had
// computed declarations gets other ones, moves, or is freed: what was
// derived from an element's ancestors stays right while it is unchanged.
uint64_t Box_ElementEpoch();
void Box_NoteElementChange();
// A text run's text moved to another span of the text store: what a line
// format kept between slices (Box_InlineEpoch) is read again.
void Box_NoteTextChange();

// Set-up and tear-down.
void Box_InitLayoutSettings(LayoutSettings* settings);
// The foreground and background budgets of the layout settings, in ms; a
// negative value leaves a budget as it is, 0 is kept. Layout reads them; the
// engine sets its settings' from its applied values.
void Lay_SetSliceBudgets(LayoutSettings* settings, int32_t foreground, int32_t background);
int32_t Box_SetupRenderTree(RenderTree* tree, const LayoutSettings* settings,
                            const RenderFrame* frame);
int Box_InitRenderTree(RenderTree* tree);
void Box_TermRenderTree(RenderTree* tree);
void Box_ClearRenderTree(RenderTree* tree);

// Dirty marking and relayout.
void Box_MarkDirty(RenderTree* tree, CellRef parent);
void Box_RequestRelayout(RenderTree* tree);

// Finding boxes.
CellRef Box_FindAncestorOfKind(const RenderTree* tree, CellRef record, uint32_t kind);
CellRef Box_FindAncestorOfKindOrSelf(const RenderTree* tree, CellRef record, uint32_t kind);
CellRef Box_FindAncestorLinkedToBlock(const RenderTree* tree, CellRef record);
CellRef Box_FindSelfOrAncestorLinkedToBlock(const RenderTree* tree, CellRef record);
// Records climbed by the two searches above since the start (this thread):
// a deep inline chain costs one step per record, not one per level.
int64_t Box_OwnerSearchSteps();
CellRef Box_FindEnclosingLayer(const RenderTree* tree, CellRef box);
CellRef Box_FindLayerAndContainer(const RenderTree* tree, CellRef box, CellRef* out_container);
CellRef Box_FindRecordBlockBox(const RenderTree* tree, CellRef element);
CellRef Box_FirstFlowParent(const RenderTree* tree, CellRef box);
int Box_IsDescendantOf(const RenderTree* tree, CellRef ancestor, CellRef node);
int Box_IsInLayout(const RenderTree* tree, CellRef element);

// Creating and inserting ("parent, ref": a child of parent right before ref,
// ref 0 = last).
CellRef Box_InsertKind3(RenderTree* tree, CellRef parent, int32_t level, CellRef key, int exact);
CellRef Box_InsertKind4(RenderTree* tree, CellRef parent, CellRef key, int exact);
CellRef Box_AddKind8Group(RenderTree* tree, CellRef parent);
CellRef Box_InsertKind8Group(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind11(RenderTree* tree, CellRef parent, CellRef ref, int32_t box_code);
CellRef Box_InsertKind12(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind13(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind14(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind15(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind16(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind17(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl);
CellRef Box_InsertKind18(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl);
CellRef Box_InsertKind19(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind20(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind21_0(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length);
CellRef Box_InsertKind21_1(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length);
CellRef Box_InsertKind21_2(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length);
CellRef Box_InsertKind2(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind23(RenderTree* tree, CellRef parent, CellRef ref, BoxWord a, BoxWord b);
CellRef Box_InsertKind26(RenderTree* tree, CellRef parent, CellRef ref, int32_t side);
CellRef Box_InsertKind27(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind29(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t clear);
CellRef Box_InsertKind30(RenderTree* tree, CellRef parent, CellRef ref, CellRef flow);
CellRef Box_InsertKind31(RenderTree* tree, CellRef parent, CellRef ref, CellRef flow);
CellRef Box_InsertKind34(RenderTree* tree, CellRef parent, CellRef ref);
CellRef Box_InsertKind35(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t list_type, uint16_t second, BoxWord d);
CellRef Box_InsertKind36(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t list_type, uint16_t second, BoxWord d, CellRef image);
CellRef Box_InsertKind39(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl);
int Box_InsertElementRecord(RenderTree* tree, CellRef parent, CellRef ref, CellRef first_style,
                            CellRef second_style, CellRef* record);
CellRef Box_InsertAnonymousContainer(RenderTree* tree, CellRef container, CellRef box);
int Box_InsertSorted(RenderTree* tree, CellRef parent, CellRef node, uint32_t kind, int32_t level,
                     CellRef key, int exact);

// Linking and insertion points. The layout cursor: word 1 the block being
// filled, word 2 the box before which the next content goes (0 = at the end).
struct LayoutCursor {
  BoxWord reserved;
  BoxWord block;
  BoxWord next;
};
void Box_LinkElement(RenderTree* tree, CellRef element, uint8_t layout_class, CellRef box);
void Box_LinkElementWithEnd(RenderTree* tree, CellRef element, uint8_t layout_class, CellRef block,
                            CellRef flow);
int Box_FindInsertionPoint(RenderTree* tree, CellRef element, const LayoutCursor* cursor,
                           CellRef* out_container, CellRef* out_flow, int32_t* out_zero,
                           CellRef* out_ref);
int Box_FindBlockInsertionPoint(RenderTree* tree, CellRef element, const LayoutCursor* cursor,
                                CellRef* out_parent, CellRef* out_ref);

// Root.
CellRef Box_BuildRoot(RenderTree* tree, CellRef style);
int Box_BuildRootAndBody(RenderTree* tree, CellRef root_style, CellRef body_style, CellRef* body);
int Box_MoveRootBackground(RenderTree* tree, CellRef box);  // 0: no memory

// Restyling.
int Box_EnsureMarqueeRecord(RenderTree* tree, CellRef element);
int Box_RestyleSubtree(RenderTree* tree, CellRef element, int force);
int Box_RestyleRecord(RenderTree* tree, CellRef element, int32_t z_index, int* out_stop);
