// Render records, their constructors and readers, and the render tree's
// set-up, dirty marking, finders and inserters.
#include "markup/render/render_tree.h"

#include <cstdlib>

#include <array>
#include <atomic>
#include <initializer_list>
#include <utility>

#include "base/bytes.h"
#include "base/cell_table.h"
#include "base/mem.h"
#include "markup/render/box_place.h"
#include "markup/render/inline_changes.h"
#include "markup/render/layout_hooks.h"
#include "markup/render/style_records.h"
#include "markup/render/window_items.h"
#include "style/css_keywords.names.h"
#include "style/decl_block.h"

namespace {

// Payload words of each kind, the kind pointer included.
constexpr int8_t kKindWords[BOX_KIND_COUNT] = {
    1,  6,  2, 23, 4,  9,  12, 11, 10, 1,   // 0-9
    6,  17, 44, 39, 2, 1,  17, 6,  7,  7,   // 10-19
    8,  4,  7,  12, 11, 11, 6, 5,  2,  3,   // 20-29
    8,  7,  2,  4,  13, 8,  9, 1,  7,  9};  // 30-39

// One kind record per kind/subkind pair: kinds 0-21 (subkind 0), 21.1, 21.2,
// then kinds 22-39.
constexpr RenderBoxType MakeType(int index) {
  // Subkinds of kind 21 take two extra slots, which shifts the kinds behind it by two. Index 21 is
  // 21.0, 22 is 21.1, 23 is 21.2, 24 is kind 22 and the last, 41, is kind 39. Box_TypeOf applies
  // the same shift in the other direction, so both must change together.
  if (index <= 21) return RenderBoxType{static_cast<uint32_t>(index), 0};
  if (index <= 23) return RenderBoxType{21, static_cast<uint32_t>(index - 21)};
  return RenderBoxType{static_cast<uint32_t>(index - 2), 0};
}
template <int... I>
constexpr auto MakeTypes(std::integer_sequence<int, I...>) {
  return std::array<RenderBoxType, sizeof...(I)>{MakeType(I)...};
}
// Records store the address of an entry here as their word 0, and readers follow it to learn the
// kind. The table is static and constant, so the pointer stays valid as long as a record can exist
// and nothing has to free it.
constexpr auto kTypes = MakeTypes(std::make_integer_sequence<int, 42>());
static_assert(sizeof(RenderBoxType) == 8);

inline TreeLinks* Links(const RenderTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}
inline CellRef ParentOf(const RenderTree* tree, CellRef node) {
  return Links(tree, node)->parent;
}
inline uint32_t KindOf(const RenderTree* tree, CellRef node) {
  return Box_Kind(tree, node);
}

// The payload is allocated zeroed and sized from the kind's word count, then word 0 gets the kind
// pointer. Window kinds are also counted and noted at this point, before the record is linked
// anywhere, so a record dropped later has to go through ReleaseRecord to be forgotten again.
CellRef NewRecord(RenderTree* tree, uint32_t kind, uint32_t subkind = 0) {
  CellRef node = Coll_TreeNewNodeZeroed(&tree->store, Box_PayloadBytes(Box_KindWords(kind)));
  if (node) Box_SetWord(tree, node, 0, reinterpret_cast<BoxWord>(Box_TypeOf(kind, subkind)));
  if (node && Box_IsWindowKind(kind)) {
    tree->windowItems++;
    Box_NoteWindowItem(tree, node);
  }
  return node;
}

// A new record with the listed words set.
struct WordValue {
  int word;
  BoxWord value;
};
// Words not listed stay zero from the allocation, so a constructor names just its non-zero
// defaults and arguments. Word 0 must not be listed, as it already holds the kind pointer. A
// failed allocation passes through as 0.
CellRef NewSet(RenderTree* tree, uint32_t kind, std::initializer_list<WordValue> words,
               uint32_t subkind = 0) {
  CellRef node = NewRecord(tree, kind, subkind);
  if (node) {
    for (const WordValue& set : words) Box_SetWord(tree, node, set.word, set.value);
  }
  return node;
}

// Packs two 16-bit values into one word: list type 5 with second value 2 gives 0x00020005. The
// cast before the shift keeps a second value of 0x8000 or more out of the sign bit of a promoted
// int.
inline BoxWord MarkerStyle(uint16_t list_type, uint16_t second) {
  return static_cast<BoxWord>(list_type | (static_cast<uint32_t>(second) << 16));
}

// The template has the layout of a whole payload, so it needs as many words as the kind has, but
// word 0 is skipped: the new record keeps its own kind pointer. A null template leaves the zeroed
// record.
CellRef NewFromTemplate(RenderTree* tree, uint32_t kind, const BoxWord* words) {
  CellRef node = NewRecord(tree, kind);
  if (node && words) {
    const int count = Box_KindWords(kind);
    for (int w = 1; w < count; ++w) Box_SetWord(tree, node, w, words[w]);
  }
  return node;
}

// Changes that a line format kept between slices cannot see: a record put
// before another (not at the end), an inline item freed, an element changed.
std::atomic<uint64_t> g_inline_epoch{0};

// Links a new record as a child of parent before ref, marking the parent's
// layer first when the tree asks for it; frees the record when it cannot be
// linked.
CellRef Place(RenderTree* tree, CellRef parent, CellRef ref, CellRef node, bool marks) {
  // Accepts a failed constructor's 0, so the inserters can pass the constructor's result straight
  // in. From here on the record belongs to this function: it ends up either linked or freed, and a
  // caller that gets 0 has nothing left to clean up.
  if (!node) return 0;
  // Only an insertion in front of another record counts as a change here, because appending leaves
  // the items a line format has already passed as they were.
  if (ref) g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
  if (marks && (tree->flags & RT_MARK_INSERTS)) Box_MarkDirty(tree, parent);
  if (!Coll_TreeInsertBefore(&tree->store, parent, ref, node)) {
    // Freed through Box_FreeSubtree, not the plain store call, so that whatever the record already
    // owns, such as a container's list or an element's style references, is given back too.
    Box_FreeSubtree(tree, node);
    return 0;
  }
  return node;
}

CellRef InsertTextRun(RenderTree* tree, CellRef parent, CellRef ref, uint32_t subkind,
                      int32_t position, int32_t offset, int32_t length) {
  // The text data record is made before the run and becomes its child, so a run is not put into
  // the tree without its data. If the run cannot be made, the data is still unlinked and is freed
  // directly; it owns nothing outside its subtree.
  CellRef data = Box_NewKind22(tree, offset, length);
  if (!data) return 0;
  CellRef run = subkind == 0   ? Box_NewKind21_0(tree, position, offset, length)
                : subkind == 1 ? Box_NewKind21_1(tree, position, offset, length)
                               : Box_NewKind21_2(tree, position, offset, length);
  if (!run) {
    Coll_TreeFreeSubtree(&tree->store, data);
    return 0;
  }
  Coll_TreeInsertBefore(&tree->store, run, 0, data);
  return Place(tree, parent, ref, run, true);
}

// Moves on when an element changes and also when one is freed, unlike g_owner_epoch, which frees
// leave alone. The epoch counters use relaxed ordering because their values are compared for
// change and publish no other data.
std::atomic<uint64_t> g_element_epoch{0};

// Answers of Box_FindSelfOrAncestorLinkedToBlock for records that are not
// linked to a block themselves (inline elements), so that deep inline
// nesting costs one step per element: kept while the record keeps its
// parent, the answer is still linked to a block and no element moved or
// changed its declarations. One entry per record (a chain of 50,000 inline
// elements keeps 50,000 answers; a table of fixed size would lose the
// answers near the bottom to those near the top and climb again). A freed
// record drops only its own entry: a free takes the whole subtree below the
// record, so no record left can have its answer through it.
struct KeptOwner {
  // The parent at the time of the answer serves as a check: if the record hangs from another
  // parent now, the answer is not used.
  CellRef parent = 0;
  CellRef owner = 0;
};
// The tree whose answers the thread keeps. Trivially destroyed, so that a
// tree freed at the program's exit, after the thread's table is gone, finds
// nothing to forget.
thread_local const RenderTree* g_kept_tree = nullptr;
struct KeptOwners {
  // The table belongs to one tree and one value of g_owner_epoch at a time. KeptOwnersOf empties
  // it when either differs, so alternating between two trees on one thread loses the answers at
  // each switch.
  const RenderTree* tree = nullptr;
  uint64_t epoch = 0;
  CellTable<KeptOwner> answers;  // 12 bytes an answer, no node each
  // The last two records answered, looked at before the table: a build
  // asks about the element it opened last, its parent or its child again
  // and again (opening, adding text, closing), and the table's slots lie far
  // apart. Answers found here are not written to the table.
  CellRef recent_record[2] = {};
  KeptOwner recent[2];
  ~KeptOwners() { g_kept_tree = nullptr; }

  // Slot 0 is the newest. Asking again about the record in slot 0 just refreshes it; otherwise
  // slot 0 moves to slot 1 first. Asking for a, b, a therefore ends with a in front and b behind,
  // without a duplicate.
  void Remember(CellRef record, const KeptOwner& answer) {
    if (record != recent_record[0]) {
      recent_record[1] = recent_record[0];
      recent[1] = recent[0];
      recent_record[0] = record;
    }
    recent[0] = answer;
  }
  // Handles can be used again for new records, so an answer left behind for a freed one could be
  // taken for the new record's. Record 0 marks an empty slot.
  void Forget(CellRef record) {
    for (int i = 0; i < 2; ++i) {
      if (recent_record[i] == record) recent_record[i] = 0;
    }
    answers.Erase(record);
  }
  void Clear() {
    recent_record[0] = recent_record[1] = 0;
    answers.Clear();
  }
};
thread_local KeptOwners g_kept_owners;
// Changes that can move an answer; frees are not among them.
std::atomic<uint64_t> g_owner_epoch{0};
thread_local int64_t g_owner_steps = 0;

void ForgetOwner(const RenderTree* tree, CellRef record) {
  // The plain pointer is compared before g_kept_owners is touched, so a tree whose answers this
  // thread does not keep costs nothing, and neither does a free after the table's destructor has
  // reset the pointer.
  if (g_kept_tree == tree && tree != nullptr) g_kept_owners.Forget(record);
}

// Releases what a record holds outside its subtree before it is freed.
void ReleaseRecord(TreeStore*, CellRef node, void* context) {
  auto* tree = static_cast<RenderTree*>(context);
  switch (KindOf(tree, node)) {
    case BOX_KIND_ELEMENT:
      // What was kept of this record's ancestors goes; the answers of the
      // block search stay, as nothing left can reach them through it.
      g_element_epoch.fetch_add(1, std::memory_order_relaxed);
      ForgetOwner(tree, node);
      // Style references are counted in the page's declaration store, so there is nothing to give
      // back without one. Box_NewKind1 refuses styles in that case, which keeps the two sides
      // balanced.
      if (tree->declarations) {
        for (int word : {ELEM_STYLE_FIRST, ELEM_STYLE_SECOND}) {
          CellRef block = Box_GetRef(tree, node, word);
          Css_ReleaseBlock(&block, tree->declarations);
          Box_SetRef(tree, node, word, 0);
        }
      }
      break;
    case BOX_KIND_SUBFRAME:
    case BOX_KIND_CONTROL:
    case BOX_KIND_PLUGIN:
      // Undoes the noting done in NewRecord. These kinds are also items of a line, so the inline
      // epoch moves as for the other inline kinds below.
      Box_ForgetWindowItem(tree, node);
      g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
      break;
    case BOX_KIND_TEXT_RUN:
    case BOX_KIND_INLINE_OBJECT:
    case BOX_KIND_FLOAT_MARK:
    case BOX_KIND_POSITIONED_MARK:
    case BOX_KIND_LINE_BREAK:
    case BOX_KIND_INLINE_BOX:
    case BOX_KIND_INLINE_END:
    case BOX_KIND_MARKER:
    case BOX_KIND_IMAGE_MARKER:
    case 34:  // inline block
      g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
      break;
    case BOX_KIND_GROUP:
      // The band list hangs from a word of the group and not from its child links, so freeing the
      // group's subtree would not reach it. A group that never held a float has none.
      if (CellRef bands = Box_GetRef(tree, node, GROUP_BANDS)) {
        Box_SetRef(tree, node, GROUP_BANDS, 0);
        Coll_TreeFreeSubtree(&tree->store, bands);
      }
      break;
    case BOX_KIND_CONTAINER:
      g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
      // Like a group's bands, the list is reachable only through this word. It is freed with the
      // releasing call, so records inside it give back what they own as well.
      if (CellRef list = Box_GetRef(tree, node, CONT_LIST)) {
        Box_SetRef(tree, node, CONT_LIST, 0);
        Box_FreeSubtree(tree, list);
      }
      break;
    case BOX_KIND_BLOCK:
    case BOX_KIND_CELL:
      Lay_ReleaseStyleGroup(tree, node, BLOCK_STYLE0);
      Lay_ReleaseStyleGroup(tree, node, BLOCK_STYLE1);
      // Cells share the two style group words with blocks but have no extents record, so the word
      // is read for blocks alone.
      if (KindOf(tree, node) == BOX_KIND_BLOCK) {
        if (CellRef extents = Box_GetRef(tree, node, BLOCK_EXTENTS)) {
          Box_SetRef(tree, node, BLOCK_EXTENTS, 0);
          Coll_TreeFreeSubtree(&tree->store, extents);
        }
      }
      break;
    case BOX_KIND_FLOW:
      g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
      Lay_ReleaseStyleGroup(tree, node, FLOW_STYLE2);
      Lay_ReleaseStyleGroup(tree, node, FLOW_STYLE3);
      break;
    case BOX_KIND_TABLE:
      // Table layout's record: one block of the process heap.
      if (void* record = reinterpret_cast<void*>(Box_GetWord(tree, node, 1))) {
        Box_SetWord(tree, node, 1, 0);
        std::free(record);
      }
      break;
    default:
      break;
  }
}

}  // namespace

// An unknown kind gives 0 words, which is less than the kind pointer needs, so callers must pass a
// kind below BOX_KIND_COUNT.
int32_t Box_KindWords(uint32_t kind) {
  return kind < BOX_KIND_COUNT ? kKindWords[kind] : 0;
}

// Subkinds matter for text runs only; for other kinds the argument is ignored. Kind 20 is entry
// 20, text run 21.2 is entry 23 and kind 22 is entry 24. A text run with a subkind above 2 falls
// through both range tests to the shifted lookup, so subkinds must stay within 0 to 2.
const RenderBoxType* Box_TypeOf(uint32_t kind, uint32_t subkind) {
  if (kind == BOX_KIND_TEXT_RUN && subkind <= 2) return &kTypes[21 + subkind];
  if (kind < BOX_KIND_TEXT_RUN) return &kTypes[kind];
  if (kind < BOX_KIND_COUNT) return &kTypes[kind + 2];
  return nullptr;
}

uint64_t Box_ElementEpoch() {
  return g_element_epoch.load(std::memory_order_relaxed);
}

// Moves all three counters, because an element change can alter what is kept about ancestors,
// about the owning block and about inline items. A narrower change should use its own counter,
// since this one makes each thread drop its kept owners at the next search.
void Box_NoteElementChange() {
  g_element_epoch.fetch_add(1, std::memory_order_relaxed);
  g_owner_epoch.fetch_add(1, std::memory_order_relaxed);
  g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
}

void Box_NoteTextChange() { g_inline_epoch.fetch_add(1, std::memory_order_relaxed); }

uint64_t Box_InlineEpoch() {
  return g_inline_epoch.load(std::memory_order_relaxed);
}

// The way to free records that may own something: ReleaseRecord runs for each record of the
// subtree. The bare Coll_TreeFreeSubtree is used here just for records that hold nothing outside
// their subtree, such as text data, bands or a fresh empty list.
void Box_FreeSubtree(RenderTree* tree, CellRef node) {
  if (node) Coll_TreeFreeSubtreeWith(&tree->store, node, ReleaseRecord, tree);
}

// Field readers.
uint32_t Doc_NodeKindAny(const TreeStore* store, CellRef record) {
  // Word 0 of a payload is the pointer to the kind record, so the kind takes two reads. It needs
  // only the store and so works without a RenderTree.
  return (*static_cast<const RenderBoxType* const*>(Coll_TreePayload(store, record)))->kind;
}

BoxWord Doc_NodeWord1(const TreeStore* store, CellRef record) {
  return static_cast<const BoxWord*>(Coll_TreePayload(store, record))[1];
}

// Word 1 is taken as a record reference without a test, so the caller must know that the record's
// kind keeps one there and that it is set.
uint32_t Doc_LinkedNodeKind(const TreeStore* store, CellRef record) {
  return Doc_NodeKindAny(store, static_cast<CellRef>(Doc_NodeWord1(store, record)));
}

uint8_t Doc_NodeByte8(const TreeStore* store, CellRef record) {
  // Reads the first byte of word 2, not a whole word; for elements this byte is the layout class
  // that Box_IsInLayout and Box_RestyleRecord test.
  return static_cast<const uint8_t*>(Coll_TreePayload(store, record))[Box_WordOffset(2)];
}

// The caller must keep count within the record's word count, as nothing here checks it. Word 0,
// the kind pointer, is copied too, which makes the result usable as a template for the
// constructors that skip that word.
void Box_ReadWords(const RenderTree* tree, CellRef record, BoxWord* out, int count) {
  for (int w = 0; w < count; ++w) out[w] = Box_GetWord(tree, record, w);
}

// Constructors: each names the words it sets beside the kind pointer.
CellRef Box_NewKind0(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_ROOT, {});
}

CellRef Box_NewKind1(RenderTree* tree, CellRef first_style, CellRef second_style) {
  if ((first_style || second_style) && !tree->declarations) {
    // A block reference without the page's declaration store cannot be
    // counted: nothing is made rather than a record naming uncounted blocks.
    return 0;
  }
  CellRef node = NewSet(tree, BOX_KIND_ELEMENT, {});
  if (!node) return 0;
  const CellRef styles[2] = {first_style, second_style};
  for (int i = 0; i < 2; ++i) {
    if (!styles[i]) continue;
    // The block is taken through Css_AssignBlock into an empty reference, so that the record holds
    // a counted reference of its own. ReleaseRecord gives back one for each style word, which is
    // why a handle must not be stored there directly.
    CellRef held = 0;
    Css_AssignBlock(&held, styles[i], tree->declarations);
    Box_SetRef(tree, node, ELEM_STYLE_FIRST + i, held);
  }
  return node;
}

CellRef Box_NewKind2(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_TEXT_RECORD, {});
}
CellRef Box_NewKind3(RenderTree* tree, int32_t level, CellRef key) {
  return NewSet(tree, BOX_KIND_LAYER, {{LAYER_LEVEL, level}, {LAYER_KEY, key}});
}
CellRef Box_NewKind4(RenderTree* tree, CellRef key) {
  return NewSet(tree, BOX_KIND_FLOAT_LAYER, {{LAYER_KEY, key}});
}
CellRef Box_NewKind5(RenderTree* tree, const BoxWord* template_words) {
  return NewFromTemplate(tree, 5, template_words);
}
CellRef Box_NewKind6(RenderTree* tree, const BoxWord* template_words) {
  return NewFromTemplate(tree, 6, template_words);
}
CellRef Box_NewKind7(RenderTree* tree, BoxWord a, BoxWord b) {
  return NewSet(tree, 7, {{OBJ_FLOW, a}, {10, b}});
}
CellRef Box_NewKind8(RenderTree* tree, CellRef bands) {
  return NewSet(tree, BOX_KIND_GROUP, {{GROUP_BANDS, bands}});
}
CellRef Box_NewKind9(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_BAND_LIST, {});
}
CellRef Box_NewKind10(RenderTree* tree) {
  // The side limits of a new band are the widest possible, and its top is the lowest value, so it
  // narrows nothing until a float changes it.
  return NewSet(tree, BOX_KIND_BAND, {{BAND_LEFT, BOX_LOWEST}, {BAND_RIGHT, BOX_HIGHEST},
                                      {BAND_TOP, BOX_LOWEST}, {BAND_HEIGHT, -1}});
}
CellRef Box_NewKind11(RenderTree* tree, int32_t box_code) {
  return NewSet(tree, BOX_KIND_BLOCK, {{BLOCK_CODE, box_code}});
}
CellRef Box_NewKind12(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_TABLE, {});
}
CellRef Box_NewKind13(RenderTree* tree) {
  return NewSet(tree, 13, {});
}
CellRef Box_NewKind14(RenderTree* tree) {
  return NewSet(tree, 14, {{1, 3}});
}
CellRef Box_NewKind15(RenderTree* tree) {
  return NewSet(tree, 15, {});
}
CellRef Box_NewKind16(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_CELL, {{1, 1}, {2, 1}});  // row and column spans
}
CellRef Box_NewKind17(RenderTree* tree, const BoxWord* template_words) {
  return NewFromTemplate(tree, 17, template_words);
}
CellRef Box_NewKind18(RenderTree* tree, const BoxWord* template_words) {
  // Word 1 is set after the copy, so it is 1 whatever the template holds there.
  CellRef node = NewFromTemplate(tree, 18, template_words);
  if (node) Box_SetI32(tree, node, 1, 1);
  return node;
}
CellRef Box_NewKind19(RenderTree* tree, CellRef list) {
  return NewSet(tree, BOX_KIND_CONTAINER, {{CONT_LIST, list}});
}
CellRef Box_NewKind20(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_FLOW, {});
}
CellRef Box_NewKind21_0(RenderTree* tree, int32_t position, int32_t offset, int32_t length) {
  return NewSet(tree, BOX_KIND_TEXT_RUN, {{1, position}, {2, offset}, {3, length}}, 0);
}
CellRef Box_NewKind21_1(RenderTree* tree, int32_t position, int32_t offset, int32_t length) {
  return NewSet(tree, BOX_KIND_TEXT_RUN, {{1, position}, {2, offset}, {3, length}}, 1);
}
CellRef Box_NewKind21_2(RenderTree* tree, int32_t position, int32_t offset, int32_t length) {
  return NewSet(tree, BOX_KIND_TEXT_RUN, {{1, position}, {2, offset}, {3, length}}, 2);
}
CellRef Box_NewKind22(RenderTree* tree, int32_t offset, int32_t length) {
  return NewSet(tree, BOX_KIND_TEXT_DATA, {{1, offset}, {2, length}, {4, BOX_LOWEST}});
}
CellRef Box_NewKind23(RenderTree* tree, BoxWord a, BoxWord b) {
  return NewSet(tree, BOX_KIND_INLINE_OBJECT, {{OBJ_FLOW, a}, {OBJ_Y, BOX_LOWEST}, {11, b}});
}
CellRef Box_NewKind24(RenderTree* tree, BoxWord a, BoxWord b) {
  return NewSet(tree, 24, {{OBJ_FLOW, a}, {OBJ_Y, BOX_LOWEST}, {10, b}});
}
CellRef Box_NewKind25(RenderTree* tree, BoxWord a, BoxWord b) {
  return NewSet(tree, 25, {{OBJ_FLOW, a}, {OBJ_Y, BOX_LOWEST}, {10, b}});
}
CellRef Box_NewKind26(RenderTree* tree, int32_t side) {
  return NewSet(tree, BOX_KIND_FLOAT_MARK, {{3, side}});
}
CellRef Box_NewKind27(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_POSITIONED_MARK, {});
}
CellRef Box_NewKind28(RenderTree* tree, CellRef layer) {
  return NewSet(tree, BOX_KIND_LAYER_REF, {{1, layer}});
}
CellRef Box_NewKind29(RenderTree* tree, int32_t position, uint16_t clear) {
  return NewSet(tree, BOX_KIND_LINE_BREAK, {{1, position}, {2, clear}});
}
CellRef Box_NewKind30(RenderTree* tree, CellRef flow) {
  return NewSet(tree, BOX_KIND_INLINE_BOX, {{INLINE_FLOW, flow}, {7, BOX_LOWEST}});
}
CellRef Box_NewKind31(RenderTree* tree, BoxWord argument) {
  return NewSet(tree, BOX_KIND_INLINE_END, {{1, argument}, {6, BOX_HIGHEST}});
}
CellRef Box_NewKind32(RenderTree* tree, BoxWord argument) {
  return NewSet(tree, 32, {{1, argument}});
}
CellRef Box_NewKind33(RenderTree* tree, BoxWord argument) {
  return NewSet(tree, 33, {{1, argument}});
}
CellRef Box_NewKind34(RenderTree* tree) {
  return NewSet(tree, 34, {});
}
// List markers keep the list-style type in the low half of word 6 and the
// second value (the position) in the high half.
CellRef Box_NewKind35(RenderTree* tree, int32_t position, uint16_t list_type, uint16_t second,
                      BoxWord d) {
  return NewSet(tree, BOX_KIND_MARKER, {{1, position}, {6, MarkerStyle(list_type, second)}, {7, d}});
}
CellRef Box_NewKind36(RenderTree* tree, int32_t position, uint16_t list_type, uint16_t second,
                      BoxWord d, CellRef image) {
  return NewSet(tree, BOX_KIND_IMAGE_MARKER,
                {{1, position}, {6, MarkerStyle(list_type, second)}, {7, d}, {8, image}});
}
CellRef Box_NewKind37(RenderTree* tree) {
  return NewSet(tree, BOX_KIND_CONTAINER_LIST, {});
}
CellRef Box_NewKind38(RenderTree* tree, const BoxWord* template_words) {
  return NewFromTemplate(tree, 38, template_words);
}
CellRef Box_NewKind39(RenderTree* tree, const BoxWord* template_words) {
  CellRef node = NewFromTemplate(tree, BOX_KIND_39, template_words);
  // The default in word 5 applies only without a template; with one, the template's own value
  // stands, even if it is zero.
  if (node && !template_words) Box_SetI32(tree, node, 5, 6);
  return node;
}

// Set-up and tear-down.
namespace {
// Installed as the settings' position reader. The switch that turns positioning off is asked first
// and wins over any declaration; without hooks the answer is static, the CSS initial value, so
// boxes stay in normal flow.
int32_t DefaultPosition(RenderTree* tree, CellRef declarations, const LayoutSettings*) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (hooks && hooks->positioningOff && hooks->positioningOff(tree)) return CSS_KW_STATIC;
  if (hooks && hooks->computedPosition) return hooks->computedPosition(tree, declarations);
  return CSS_KW_STATIC;
}

int32_t DefaultVisibility(RenderTree* tree, CellRef declarations, const LayoutSettings*) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (hooks && hooks->positioningOff && hooks->positioningOff(tree)) return CSS_KW_VISIBLE;
  if (hooks && hooks->computedVisibility) return hooks->computedVisibility(tree, declarations);
  return CSS_KW_VISIBLE;
}
}  // namespace

// A negative argument leaves that budget as it is, so (250, -1) changes the foreground budget
// alone. Zero is a value like any other and is stored.
void Lay_SetSliceBudgets(LayoutSettings* settings, int32_t foreground, int32_t background) {
  if (foreground >= 0) settings->sliceBudgets[0] = foreground;
  if (background >= 0) settings->sliceBudgets[1] = background;
}

// The whole structure is cleared first, so the default style groups and the readers must be set
// after that. A caller that wants other values, for example through Lay_SetSliceBudgets, must set
// them after this call or they are lost.
void Box_InitLayoutSettings(LayoutSettings* settings) {
  Mem_Set(settings, 0, sizeof(*settings));
  Lay_SetDefaultStyleGroups(settings);
  settings->positionReader = DefaultPosition;
  settings->visibilityReader = DefaultVisibility;
  settings->sliceBudgets[0] = settings->sliceBudgets[1] = 100;
  settings->replacedWidth = 300;
  settings->replacedHeight = 150;
  settings->resolution[0] = settings->resolution[1] = 192;
}

// Clears the entire structure, the record store included, without freeing anything. It therefore
// comes before Box_InitRenderTree and must not be run on a tree that still holds records. The
// settings are kept by pointer and have to outlive the tree, while the frame's fields are copied
// and a null frame leaves them null.
int32_t Box_SetupRenderTree(RenderTree* tree, const LayoutSettings* settings,
                            const RenderFrame* frame) {
  Mem_Set(tree, 0, sizeof(*tree));
  tree->settings = settings;
  if (frame) {
    tree->frame = frame->frame;
    tree->drawTarget = frame->drawTarget;
    tree->ui = frame->ui;
    tree->viewport = frame->viewport;
    tree->page = frame->page;
  }
  tree->wakeUp = RENDER_IDLE;
  return RENDER_IDLE;
}

// Builds the store, the style group table and the root record in that order, and each failure
// undoes the steps before it, so a result of 0 leaves nothing to tear down. Fields set by
// Box_SetupRenderTree, such as settings and frame, are not touched.
int Box_InitRenderTree(RenderTree* tree) {
  // A new tree may take the place of an old one: nothing kept from that one
  // may be taken for its own.
  Box_NoteElementChange();
  if (!Coll_TreeInit(&tree->store)) return 0;
  tree->windowItems = 0;
  // The address may have belonged to an earlier tree, so window items still noted under it are
  // dropped before new records are made.
  Box_DropWindowItems(tree);
  if (!Lay_InitStyleGroupTable(tree)) {
    Coll_CellPoolFree(&tree->store.pool);
    return 0;
  }
  CellRef root = Box_NewKind0(tree);
  if (!root) {
    Lay_TermStyleGroupTable(tree);
    Coll_CellPoolFree(&tree->store.pool);
    return 0;
  }
  Coll_TreeSetRoot(&tree->store, root);
  tree->flags = 0;
  tree->layoutWord = 0;
  tree->rootBox = tree->rootElement = 0;
  tree->dirtyCount = tree->pendingCount = 0;
  tree->layoutState = nullptr;
  tree->inlineResume = InlineResume{};
  tree->imageRatio = kImageRatioUnset;
  tree->walkedFrom = 0;
  tree->walkedFromEdge = 0;
  tree->walkedWhole = 1;
  tree->selection = SelectionRange{};
  tree->document = nullptr;
  tree->wakeUp = RENDER_IDLE;
  return 1;
}

// Formatting is aborted first, while the boxes still exist; then outside references are given
// back, then the pages are freed, and the fields return to their starting values. After this the
// tree can be initialised again.
void Box_TermRenderTree(RenderTree* tree) {
  Box_NoteElementChange();
  if (tree->rootBox) Lay_AbortFormatting(tree, tree->rootBox);
  // Element records hold counted references on the page's declaration
  // blocks, tables their layout records: give them back before the pages go.
  if (tree->store.root) {
    TreeWalker walker;
    Coll_TreeWalkInit(&walker, tree->store.root, 1);
    CellRef node;
    int edge;
    // The walk reports steps with an edge value, and only edge 1 is acted on, so a record is
    // handled once. It ends when the root comes back with edge 0. Elements without a declaration
    // store are passed over, as they hold no counted styles; other kinds go with the pages.
    for (;;) {
      Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
      if (node == 0 || (node == tree->store.root && edge == 0)) break;
      if (edge != 1) continue;
      uint32_t kind = KindOf(tree, node);
      if ((kind == BOX_KIND_ELEMENT && tree->declarations) || kind == BOX_KIND_TABLE)
        ReleaseRecord(nullptr, node, tree);
    }
  }
  // The boxes hang from a root of their own (the root layer), apart from the
  // element records: their tables' layout records, style groups and lists
  // go with them, or every page taken down would keep its tables' records.
  if (tree->rootBox && Coll_TreeLinks(&tree->store, tree->rootBox)->parent == 0)
    Box_FreeSubtree(tree, tree->rootBox);
  // The pool goes after the boxes: releasing a block or cell reads its words from these pages. The
  // style group table is taken down later still, since blocks, cells and flow records hand their
  // groups back while they are freed.
  Coll_CellPoolFree(&tree->store.pool);
  tree->store.root = 0;
  Box_DropWindowItems(tree);
  Lay_TermStyleGroupTable(tree);
  tree->rootBox = tree->rootElement = 0;
  tree->layoutWord = 0;
  tree->dirtyCount = tree->pendingCount = 0;
  tree->layoutState = nullptr;
  tree->inlineResume = InlineResume{};
  tree->imageRatio = kImageRatioUnset;
  tree->walkedFrom = 0;
  tree->walkedFromEdge = 0;
  tree->walkedWhole = 1;
  tree->selection = SelectionRange{};
  tree->document = nullptr;
  tree->wakeUp = RENDER_IDLE;
}

void Box_ClearRenderTree(RenderTree*) {}

// Dirty marking and relayout.
void Box_MarkDirty(RenderTree* tree, CellRef parent) {
  // The search for a layer starts above the given record. Without inserted layers, or with no
  // parent given, the root box is the layer to mark, which spares the climb in simple pages.
  CellRef layer = (tree->flags & RT_HAS_LAYERS) && parent
                      ? Box_FindAncestorOfKind(tree, parent, BOX_KIND_LAYER)
                      : tree->rootBox;
  // The flag makes sure a layer is counted once however many changes it gets, so dirtyCount stays
  // the number of layers marked and not the number of marks. With no root box yet there is nothing
  // to mark.
  if (layer && !(Box_GetI32(tree, layer, LAYER_FLAGS) & LAYER_DIRTY)) {
    Box_SetI32(tree, layer, LAYER_FLAGS, Box_GetI32(tree, layer, LAYER_FLAGS) | LAYER_DIRTY);
    tree->dirtyCount++;
  }
  // The request to mark on insertion is used up by the first mark. A run of insertions therefore
  // pays for one climb, until something sets the flag again.
  tree->flags &= ~RT_MARK_INSERTS;
}

void Box_RequestRelayout(RenderTree* tree) {
  tree->flags |= RT_RELAYOUT;
  // A reformat is requested only while no layer is dirty or pending. With either count above zero
  // just the flag is set, but the pending scroll is applied on every call.
  if (tree->pendingCount == 0 && tree->dirtyCount < 1) Lay_RequestReformat(tree);
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (hooks && hooks->applyPendingScroll) hooks->applyPendingScroll(tree);
}

// Finding boxes.
CellRef Box_FindAncestorOfKind(const RenderTree* tree, CellRef record, uint32_t kind) {
  // Strict ancestors only: a record that is of the wanted kind itself does not count. Use the
  // OrSelf variant to include it.
  return record ? Box_FindAncestorOfKindOrSelf(tree, ParentOf(tree, record), kind) : 0;
}

CellRef Box_FindAncestorOfKindOrSelf(const RenderTree* tree, CellRef record, uint32_t kind) {
  for (CellRef at = record; at; at = ParentOf(tree, at)) {
    if (KindOf(tree, at) == kind) return at;
  }
  return 0;
}

CellRef Box_FindAncestorLinkedToBlock(const RenderTree* tree, CellRef record) {
  return record ? Box_FindSelfOrAncestorLinkedToBlock(tree, ParentOf(tree, record)) : 0;
}

namespace {

// Word 1 is read only of an element: the root and other small records have
// no such word (a climb from an unlinked chain reaches the root).
bool LinkedToBlock(const RenderTree* tree, CellRef record) {
  if (KindOf(tree, record) != BOX_KIND_ELEMENT) return false;
  CellRef linked = Box_GetRef(tree, record, 1);
  return linked && KindOf(tree, linked) == BOX_KIND_BLOCK;
}

// The owner of `at` (not linked to a block, its parent `up`) from the
// recent answers, or 0: its own answer, its parent's, or its child's (the
// chain between a child and its owner passes through the parent). Each is
// trusted as a table entry is: the child keeps the parent it had and the
// owner is still linked to a block.
CellRef RecentAnswer(const RenderTree* tree, const KeptOwners& kept, CellRef at, CellRef up) {
  for (int i = 0; i < 2; ++i) {
    const CellRef child = kept.recent_record[i];
    if (!child) continue;
    const KeptOwner& answer = kept.recent[i];
    const bool fits = child == at   ? answer.parent == up
                      : child == up ? answer.parent == ParentOf(tree, up)
                                    : answer.parent == at && ParentOf(tree, child) == at;
    if (fits && LinkedToBlock(tree, answer.owner)) return answer.owner;
  }
  return 0;
}

// The answers kept for `tree`, emptied when they were kept for another tree
// or before a change.
KeptOwners& KeptOwnersOf(const RenderTree* tree) {
  // This runs at the start of each search, so an epoch change made by another thread is noticed
  // here too, even though the table is the thread's own. The tree pointer is published for
  // ForgetOwner once the table is ready.
  KeptOwners& kept = g_kept_owners;
  const uint64_t epoch = g_owner_epoch.load(std::memory_order_relaxed);
  if (kept.tree != tree || kept.epoch != epoch) {
    kept.Clear();
    kept.tree = tree;
    kept.epoch = epoch;
    g_kept_tree = tree;
  }
  return kept;
}

}  // namespace

int64_t Box_OwnerSearchSteps() {
  return g_owner_steps;
}

namespace {

// The climb: through the records above until one is linked to a block or
// has an answer kept; the records climbed through keep the answer.
[[gnu::noinline]] CellRef ClimbToOwner(const RenderTree* tree, KeptOwners& kept, CellRef record) {
  // On exit `at` is the record where the climb stopped: the owner itself or a record with a usable
  // answer. It stays 0 when the chain ended without one, and then nothing is kept, because a block
  // may be linked above later.
  CellRef owner = 0;
  CellRef at = record;
  for (; at; at = ParentOf(tree, at)) {
    ++g_owner_steps;
    if (LinkedToBlock(tree, at)) {
      owner = at;
      break;
    }
    const CellRef up = ParentOf(tree, at);
    if (CellRef answer = RecentAnswer(tree, kept, at, up)) {
      owner = answer;
      break;
    }
    const KeptOwner* found = kept.answers.Find(at);
    // An entry counts only if the record has the same parent as when it was stored and the owner
    // is still linked to a block. Otherwise the climb simply goes on past it, and the entry is
    // overwritten below if an owner is found.
    if (found && found->parent == up && LinkedToBlock(tree, found->owner)) {
      owner = found->owner;
      break;
    }
  }
  if (!owner) return 0;
  // Each element passed gets the answer, so a chain of 1000 inline elements costs about 1000 steps
  // for the first search from its bottom and very few for the next one. Records that are no
  // elements are skipped, since their release does not forget an entry.
  for (CellRef climbed = record; climbed && climbed != at; climbed = ParentOf(tree, climbed)) {
    if (KindOf(tree, climbed) != BOX_KIND_ELEMENT) continue;
    kept.answers.Set(climbed, KeptOwner{ParentOf(tree, climbed), owner});
  }
  // A record that is its own owner is not kept, as testing its link directly is just as quick.
  if (owner != record && KindOf(tree, record) == BOX_KIND_ELEMENT)
    kept.Remember(record, KeptOwner{ParentOf(tree, record), owner});
  return owner;
}

}  // namespace

// The result is an element, not a box; callers read the block from its principal word. A null
// record gives 0. The two early exits save the table lookup, and what they find is put in the
// recent slots without entering the table.
CellRef Box_FindSelfOrAncestorLinkedToBlock(const RenderTree* tree, CellRef record) {
  KeptOwners& kept = KeptOwnersOf(tree);
  // Most searches of a build end at the first record: linked itself, or
  // answered by a recent answer (which it keeps at the front).
  if (record) {
    if (LinkedToBlock(tree, record)) {
      ++g_owner_steps;
      return record;
    }
    const CellRef up = ParentOf(tree, record);
    if (CellRef owner = RecentAnswer(tree, kept, record, up)) {
      ++g_owner_steps;
      if (KindOf(tree, record) == BOX_KIND_ELEMENT) kept.Remember(record, KeptOwner{up, owner});
      return owner;
    }
  }
  return ClimbToOwner(tree, kept, record);
}

// Starts above the box, so a group is not asked about itself. The nearest group with a layer
// decides, and the result may be a float layer; Box_FindLayerAndContainer goes on to the real
// layer in that case.
CellRef Box_FindEnclosingLayer(const RenderTree* tree, CellRef box) {
  for (CellRef at = box ? ParentOf(tree, box) : 0; at; at = ParentOf(tree, at)) {
    if (KindOf(tree, at) == BOX_KIND_GROUP && Box_GetRef(tree, at, GROUP_LAYER))
      return Box_GetRef(tree, at, GROUP_LAYER);
  }
  return 0;
}

// One climb answers two questions: the layer the box belongs to, and the box that positioned
// content is placed against. The container is the nearest candidate below or at the layer's group
// and is fixed once found, while the climb continues for the layer.
CellRef Box_FindLayerAndContainer(const RenderTree* tree, CellRef box, CellRef* out_container) {
  CellRef container = 0;
  CellRef layer = 0;
  for (CellRef at = box ? ParentOf(tree, box) : 0; at && !layer; at = ParentOf(tree, at)) {
    uint32_t kind = KindOf(tree, at);
    if (!container) {
      // For a group of type 2 or 3 the container is its first child, not the group. If such a
      // group is still empty, the container stays unset and groups or blocks further up may supply
      // it.
      if (kind == BOX_KIND_GROUP) {
        int32_t type = Box_GetI32(tree, at, GROUP_TYPE);
        if (type == 2 || type == 3) container = Links(tree, at)->first_child;
      } else if (kind == BOX_KIND_BLOCK && (Box_GetI32(tree, at, BLOCK_FLAGS) & BLOCK_RELATIVE)) {
        container = at;
      }
    }
    if (kind == BOX_KIND_GROUP && Box_GetRef(tree, at, GROUP_LAYER)) {
      layer = Box_GetRef(tree, at, GROUP_LAYER);
      // Float layers do not count as the answer, so the search continues from the float layer
      // through its own ancestors. If no layer is above it, the value is 0 again and the outer
      // climb carries on.
      if (KindOf(tree, layer) == BOX_KIND_FLOAT_LAYER)
        layer = Box_FindAncestorOfKind(tree, layer, BOX_KIND_LAYER);
    }
  }
  // No positioned ancestor lay below the layer, so the first child of the layer's own group serves
  // as container. This can still be 0 if the layer has no group or the group is empty.
  if (layer && !container) {
    CellRef group = Box_GetRef(tree, layer, LAYER_GROUP);
    container = group ? Links(tree, group)->first_child : 0;
  }
  // The container is reported only together with a layer, so a caller never gets one without the
  // other's context.
  if (out_container) *out_container = layer ? container : 0;
  return layer;
}

// Climbs the elements until one has a block as principal box. An element without any box ends the
// search with 0, even if a block lies further up. At an element with no parent its box is returned
// whatever its kind, so a caller that needs a block must check.
CellRef Box_FindRecordBlockBox(const RenderTree* tree, CellRef element) {
  for (CellRef at = element;;) {
    CellRef box = Box_GetRef(tree, at, ELEM_PRINCIPAL);
    if (!box) return 0;
    if (KindOf(tree, box) == BOX_KIND_BLOCK) return box;
    CellRef parent = ParentOf(tree, at);
    if (!parent) return box;
    if (KindOf(tree, parent) != BOX_KIND_ELEMENT) return 0;
    at = parent;
  }
}

// Gives the parent only if the box comes first in its flow. Earlier siblings of other kinds, such
// as groups, are ignored, but one block, container or layer reference in front of the box makes
// the answer 0.
CellRef Box_FirstFlowParent(const RenderTree* tree, CellRef box) {
  for (CellRef at = Coll_TreePrevSibling(&tree->store, box); at;
       at = Coll_TreePrevSibling(&tree->store, at)) {
    uint32_t kind = KindOf(tree, at);
    if (kind == BOX_KIND_BLOCK || kind == BOX_KIND_CONTAINER || kind == BOX_KIND_LAYER_REF)
      return 0;
  }
  return ParentOf(tree, box);
}

// A record counts as its own descendant, so the answer for two equal handles is 1.
int Box_IsDescendantOf(const RenderTree* tree, CellRef ancestor, CellRef node) {
  for (CellRef at = node; at; at = ParentOf(tree, at)) {
    if (at == ancestor) return 1;
  }
  return 0;
}

// A non-zero layout class answers at once. An element without a class still counts when it is the
// root element or lies below it; before the root exists only the class can say yes.
int Box_IsInLayout(const RenderTree* tree, CellRef element) {
  if (Doc_NodeByte8(&tree->store, element) != 0) return 1;
  return tree->rootElement && Box_IsDescendantOf(tree, tree->rootElement, element);
}

// Creating and inserting.
CellRef Box_InsertKind3(RenderTree* tree, CellRef parent, int32_t level, CellRef key, int exact) {
  CellRef node = Box_NewKind3(tree, level, key);
  if (!node || !parent) return node;
  // Once set here, the flag makes Box_MarkDirty search for the nearest layer instead of marking
  // the root box. A layer made without a parent does not set it, which is how Box_BuildRoot makes
  // the root layer without turning the search on.
  tree->flags |= RT_HAS_LAYERS;
  if (!Box_InsertSorted(tree, parent, node, BOX_KIND_LAYER, level, key, exact)) {
    Box_FreeSubtree(tree, node);
    return 0;
  }
  return node;
}

CellRef Box_InsertKind4(RenderTree* tree, CellRef parent, CellRef key, int exact) {
  CellRef node = Box_NewKind4(tree, key);
  if (!node || !parent) return node;
  if (!Box_InsertSorted(tree, parent, node, BOX_KIND_FLOAT_LAYER, 0, key, exact)) {
    Box_FreeSubtree(tree, node);
    return 0;
  }
  return node;
}

namespace {
// A group without a band list: its first band, which covers everything,
// is made with its first float (Box_AddFloatBand). Every flow of a page
// (each table cell's) is a group, and most never hold a float.
CellRef NewGroup(RenderTree* tree) {
  return Box_NewKind8(tree, 0);
}
}  // namespace

// Below a layer or float layer the two are tied both ways: the layer finds its content through
// LAYER_GROUP, and climbs from the content find the layer through GROUP_LAYER.
// Box_InsertKind8Group makes no such link, so climbs pass through its groups to the next one with
// a layer.
CellRef Box_AddKind8Group(RenderTree* tree, CellRef parent) {
  CellRef group = Place(tree, parent, 0, NewGroup(tree), false);
  if (group) {
    uint32_t kind = KindOf(tree, parent);
    if (kind == BOX_KIND_LAYER || kind == BOX_KIND_FLOAT_LAYER) {
      Box_SetRef(tree, parent, LAYER_GROUP, group);
      Box_SetRef(tree, group, GROUP_LAYER, parent);
    }
  }
  return group;
}

CellRef Box_InsertKind8Group(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, NewGroup(tree), false);
}

CellRef Box_InsertKind11(RenderTree* tree, CellRef parent, CellRef ref, int32_t box_code) {
  CellRef node = Place(tree, parent, ref, Box_NewKind11(tree, box_code), true);
  if (node) {
    // The container in front of the new block is told that a block follows it. The neighbour is
    // known only after the insertion, and just the direct previous sibling is looked at.
    CellRef before = Coll_TreePrevSibling(&tree->store, node);
    if (before && KindOf(tree, before) == BOX_KIND_CONTAINER)
      Box_SetI32(tree, before, CONT_FLAGS,
                 Box_GetI32(tree, before, CONT_FLAGS) | static_cast<int32_t>(CONT_BLOCK_FOLLOWS));
  }
  return node;
}

CellRef Box_InsertKind12(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind12(tree), true);
}
CellRef Box_InsertKind13(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind13(tree), true);
}
CellRef Box_InsertKind14(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind14(tree), true);
}
CellRef Box_InsertKind15(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind15(tree), true);
}
CellRef Box_InsertKind16(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind16(tree), true);
}
CellRef Box_InsertKind17(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl) {
  return Place(tree, parent, ref, Box_NewKind17(tree, tmpl), true);
}
CellRef Box_InsertKind18(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl) {
  return Place(tree, parent, ref, Box_NewKind18(tree, tmpl), true);
}

// A container comes with its own list. Until the container exists the list belongs to nobody and
// must be freed here; afterwards ReleaseRecord frees it with the container, so a failure in Place
// loses neither.
CellRef Box_InsertKind19(RenderTree* tree, CellRef parent, CellRef ref) {
  CellRef list = Box_NewKind37(tree);
  if (!list) return 0;
  CellRef node = Box_NewKind19(tree, list);
  if (!node) {
    Coll_TreeFreeSubtree(&tree->store, list);
    return 0;
  }
  return Place(tree, parent, ref, node, true);
}

CellRef Box_InsertKind20(RenderTree* tree, CellRef parent, CellRef ref) {
  CellRef node = Box_NewKind20(tree);
  // With no parent the flow record stays unlinked and the caller keeps it. Box_BuildRoot uses
  // this, as the root's flow is reached from its block's BLOCK_FLOW word and not by child links.
  return parent ? Place(tree, parent, ref, node, false) : node;
}

CellRef Box_InsertKind21_0(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length) {
  return InsertTextRun(tree, parent, ref, 0, position, offset, length);
}
CellRef Box_InsertKind21_1(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length) {
  return InsertTextRun(tree, parent, ref, 1, position, offset, length);
}
CellRef Box_InsertKind21_2(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                           int32_t offset, int32_t length) {
  return InsertTextRun(tree, parent, ref, 2, position, offset, length);
}

CellRef Box_InsertKind2(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind2(tree), false);
}
CellRef Box_InsertKind23(RenderTree* tree, CellRef parent, CellRef ref, BoxWord a, BoxWord b) {
  return Place(tree, parent, ref, Box_NewKind23(tree, a, b), true);
}
CellRef Box_InsertKind26(RenderTree* tree, CellRef parent, CellRef ref, int32_t side) {
  return Place(tree, parent, ref, Box_NewKind26(tree, side), true);
}
CellRef Box_InsertKind27(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind27(tree), true);
}
CellRef Box_InsertKind29(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t clear) {
  return Place(tree, parent, ref, Box_NewKind29(tree, position, clear), true);
}
CellRef Box_InsertKind30(RenderTree* tree, CellRef parent, CellRef ref, CellRef flow) {
  return Place(tree, parent, ref, Box_NewKind30(tree, flow), true);
}

CellRef Box_InsertKind31(RenderTree* tree, CellRef parent, CellRef ref, CellRef flow) {
  CellRef marker = Place(tree, parent, ref, Box_NewKind31(tree, flow), true);
  // The inline box that the flow currently shows gets a reference to its end record. The inline
  // box must therefore be inserted and set as FLOW_SHOWN before its end is.
  if (marker && flow) {
    CellRef inline_box = Box_GetRef(tree, flow, FLOW_SHOWN);
    if (inline_box) Box_SetRef(tree, inline_box, INLINE_END, marker);
  }
  return marker;
}

CellRef Box_InsertKind34(RenderTree* tree, CellRef parent, CellRef ref) {
  return Place(tree, parent, ref, Box_NewKind34(tree), true);
}
CellRef Box_InsertKind35(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t list_type, uint16_t second, BoxWord d) {
  return Place(tree, parent, ref, Box_NewKind35(tree, position, list_type, second, d), false);
}
CellRef Box_InsertKind36(RenderTree* tree, CellRef parent, CellRef ref, int32_t position,
                         uint16_t list_type, uint16_t second, BoxWord d, CellRef image) {
  return Place(tree, parent, ref, Box_NewKind36(tree, position, list_type, second, d, image),
               false);
}
CellRef Box_InsertKind39(RenderTree* tree, CellRef parent, CellRef ref, const BoxWord* tmpl) {
  return Place(tree, parent, ref, Box_NewKind39(tree, tmpl), false);
}

// With *record 0 a new element is made; otherwise the existing one gets the given styles and is
// moved to before ref. A style passed as 0 leaves the present one in place, so this call cannot
// remove a style.
int Box_InsertElementRecord(RenderTree* tree, CellRef parent, CellRef ref, CellRef first_style,
                            CellRef second_style, CellRef* record) {
  if (*record == 0) {
    CellRef node = Place(tree, parent, ref, Box_NewKind1(tree, first_style, second_style), false);
    if (!node) return 0;
    *record = node;
    return 1;
  }
  if ((first_style || second_style) && !tree->declarations) return 0;
  const CellRef styles[2] = {first_style, second_style};
  for (int i = 0; i < 2; ++i) {
    if (!styles[i]) continue;
    // The present reference is loaded first, so that the assignment replaces it and the count of
    // the old block is not lost.
    CellRef held = Box_GetRef(tree, *record, ELEM_STYLE_FIRST + i);
    Css_AssignBlock(&held, styles[i], tree->declarations);
    Box_SetRef(tree, *record, ELEM_STYLE_FIRST + i, held);
  }
  // An element cannot be put before itself; it is already where it should be. Any other position
  // counts as a move, and the kept answers are made invalid before the links change.
  if (ref == *record) return 1;
  Box_NoteElementChange();
  return Coll_TreeInsertBefore(&tree->store, parent, ref, *record);
}

// Splits a container in two: with items a, b, c and box b, the old container keeps a and the new
// one behind it holds b and c. The new container is returned, so a block can be put between them
// by inserting before it.
CellRef Box_InsertAnonymousContainer(RenderTree* tree, CellRef container, CellRef box) {
  CellRef parent = ParentOf(tree, container);
  if (!parent) return 0;
  if (tree->flags & RT_MARK_INSERTS) Box_MarkDirty(tree, parent);
  CellRef fresh = Box_InsertKind19(tree, parent, Links(tree, container)->next);
  if (!fresh) return 0;
  // If the items cannot be moved, as when no layout hook is installed, the new container is
  // removed again and the caller gets 0.
  if (!Lay_MoveInlineRun(tree, container, box, fresh)) {
    Box_FreeSubtree(tree, fresh);
    return 0;
  }
  return fresh;
}

namespace {
inline int32_t LevelOf(const RenderTree* tree, CellRef layer) {
  // Float layers have no level of their own and sort as level 0, so their word must not be read as
  // one.
  return KindOf(tree, layer) == BOX_KIND_LAYER ? Box_GetI32(tree, layer, LAYER_LEVEL) : 0;
}
inline bool IsLayerKind(uint32_t kind) {
  return kind == BOX_KIND_LAYER || kind == BOX_KIND_FLOAT_LAYER;
}
}  // namespace

// Keeps the children of a group's parent in painting order: negative levels rising, then the
// group, then float layers, then levels from 0 up. Layers of the same kind and level follow the
// order of their keys in the document; with exact set, the new one goes behind all its equals
// without comparing keys.
int Box_InsertSorted(RenderTree* tree, CellRef parent, CellRef node, uint32_t kind, int32_t level,
                     CellRef key, int exact) {
  TreeStore* store = &tree->store;
  if (level >= 0) {
    CellRef at = Coll_TreeLastChild(store, parent);
    // Searches backwards for the record to insert after. With children L-2, group, L0, L3 and
    // level 1, L3 is passed and L0 stops the search, giving L0, new, L3. The group stops it at the
    // latest, so a level of 0 or more cannot end up in front of the content.
    for (; at; at = Coll_TreePrevSibling(store, at)) {
      uint32_t k = KindOf(tree, at);
      if (!IsLayerKind(k)) break;  // the group, or anything that is no layer
      int32_t l = LevelOf(tree, at);
      if (l < level) break;
      // A float layer counts as level 0 but belongs before the real layers of level 0, so a layer
      // stops directly behind it. In the other direction a new float layer passes over layers of
      // level 0, because neither test below matches a different kind.
      if (kind == BOX_KIND_LAYER && k == BOX_KIND_FLOAT_LAYER) break;
      if (l == level && k == kind) {
        if (exact) break;
        if (Coll_TreeComparePositions(store, Box_GetRef(tree, at, LAYER_KEY), 1, key, 1) ==
            COLL_TREE_BEFORE)
          break;
      }
    }
    if (at) return Coll_TreeInsertAfter(store, parent, at, node);
    return Coll_TreeInsertBefore(store, parent, Links(tree, parent)->first_child, node);
  }
  // Negative levels are searched from the front for the record to insert before. With L-2, group
  // and level -1, L-2 is passed and the group stops the search, giving L-2, new, group. If nothing
  // stops it, `at` is 0 and the layer is appended.
  CellRef at = Links(tree, parent)->first_child;
  for (; at; at = Links(tree, at)->next) {
    uint32_t k = KindOf(tree, at);
    if (!IsLayerKind(k)) break;
    int32_t l = LevelOf(tree, at);
    if (l > level) break;
    if (l == level && k == kind && !exact &&
        Coll_TreeComparePositions(store, Box_GetRef(tree, at, LAYER_KEY), 1, key, 1) ==
            COLL_TREE_AFTER)
      break;
  }
  return Coll_TreeInsertBefore(store, parent, at, node);
}

// Linking and insertion points.
namespace {

// Records below an element that gets another principal box may have kept a
// block above it that is no longer theirs.
void NoteLinkedBox(RenderTree* tree, CellRef element, CellRef box) {
  if (Links(tree, element)->first_child && Box_GetRef(tree, element, ELEM_PRINCIPAL) != box) {
    g_owner_epoch.fetch_add(1, std::memory_order_relaxed);
    g_inline_epoch.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

// Ties element and box both ways: the element names the box as its principal, and word 1 of the
// box names the element. The box must be of a kind that keeps its element in word 1.
void Box_LinkElement(RenderTree* tree, CellRef element, uint8_t layout_class, CellRef box) {
  NoteLinkedBox(tree, element, box);
  Box_SetRef(tree, element, ELEM_PRINCIPAL, box);
  Box_SetLowByte(tree, element, ELEM_CLASS, layout_class);
  Box_SetRef(tree, box, 1, element);
}

// For a block with a flow record of its own, both of them point back to the element, while the
// element names only the block. The flow is then reached through the block, as
// Box_FindInsertionPoint does.
void Box_LinkElementWithEnd(RenderTree* tree, CellRef element, uint8_t layout_class, CellRef block,
                            CellRef flow) {
  NoteLinkedBox(tree, element, block);
  Box_SetRef(tree, element, ELEM_PRINCIPAL, block);
  Box_SetLowByte(tree, element, ELEM_CLASS, layout_class);
  Box_SetRef(tree, block, BLOCK_ELEMENT, element);
  Box_SetRef(tree, block, BLOCK_FLOW, flow);
  if (flow) Box_SetRef(tree, flow, FLOW_ELEMENT, element);
}

// Finds where inline content of an element goes: the container, the item to insert before (0 to
// append) and the flow that styles it. A block element uses its own block and flow; an inline one
// has its flow as principal box and takes the block from the nearest linked ancestor. On failure
// only *out_zero has been written.
int Box_FindInsertionPoint(RenderTree* tree, CellRef element, const LayoutCursor* cursor,
                           CellRef* out_container, CellRef* out_flow, int32_t* out_zero,
                           CellRef* out_ref) {
  *out_zero = 0;
  CellRef principal = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!principal) return 0;
  CellRef block, flow;
  if (KindOf(tree, principal) == BOX_KIND_BLOCK) {
    block = principal;
    flow = Box_GetRef(tree, block, BLOCK_FLOW);
  } else {
    CellRef owner = Box_FindAncestorLinkedToBlock(tree, element);
    if (!owner) return 0;
    block = Box_GetRef(tree, owner, ELEM_PRINCIPAL);
    flow = principal;
  }
  // The cursor's position counts only if it refers to the same block; a cursor for another block
  // is treated as no cursor, and the content is appended.
  CellRef next = cursor && static_cast<CellRef>(cursor->block) == block
                     ? static_cast<CellRef>(cursor->next)
                     : 0;
  CellRef container = 0, ref = 0;
  if (!next) {
    // Appending goes on in the block's last child if that is no block. Text after a nested block,
    // or in an empty block, starts a new container at the end.
    CellRef last = Coll_TreeLastChild(&tree->store, block);
    container = last && KindOf(tree, last) != BOX_KIND_BLOCK ? last
                                                             : Box_InsertKind19(tree, block, 0);
  } else if (KindOf(tree, next) != BOX_KIND_BLOCK) {
    // The next record is an inline item, so its parent is the container and the new content goes
    // directly in front of it.
    container = ParentOf(tree, next);
    ref = next;
  } else {
    // The next record is a block, so the content belongs at the end of the container before it. If
    // another block or nothing is there, a new container is put between them.
    CellRef before = Coll_TreePrevSibling(&tree->store, next);
    container = before && KindOf(tree, before) != BOX_KIND_BLOCK
                    ? before
                    : Box_InsertKind19(tree, ParentOf(tree, next), next);
  }
  if (!container) return 0;
  // The caller is about to add an item, so the container stops counting as empty here. A caller
  // that then inserts nothing leaves the mark cleared.
  Box_SetI32(tree, container, CONT_FLAGS,
             Box_GetI32(tree, container, CONT_FLAGS) & ~static_cast<int32_t>(CONT_EMPTY));
  *out_container = container;
  *out_flow = flow;
  *out_ref = ref;
  return 1;
}

// Finds the place for a block-level child. Unlike the inline variant it starts at the element
// itself, so an element that is linked to a block receives the child in that block.
int Box_FindBlockInsertionPoint(RenderTree* tree, CellRef element, const LayoutCursor* cursor,
                                CellRef* out_parent, CellRef* out_ref) {
  CellRef owner = Box_FindSelfOrAncestorLinkedToBlock(tree, element);
  if (!owner) return 0;
  CellRef block = Box_GetRef(tree, owner, ELEM_PRINCIPAL);
  CellRef ref = 0;
  CellRef next = cursor && static_cast<CellRef>(cursor->block) == block
                     ? static_cast<CellRef>(cursor->next)
                     : 0;
  if (next) {
    if (KindOf(tree, next) == BOX_KIND_BLOCK) {
      ref = next;
    } else {
      CellRef container = ParentOf(tree, next);
      // A block cannot stand among inline items, so a container is split when the next item is not
      // its first. With items a, b and next b, the container keeps a, b moves to a new one, and
      // the block goes between. If next is the first item, the whole container simply comes after
      // the block.
      if (Links(tree, container)->first_child != next) {
        container = Box_InsertAnonymousContainer(tree, container, next);
        if (!container) return 0;
      }
      // Groups directly in front of the container stay with it, so the insertion point moves ahead
      // of all of them. With block, group, group, container the new block goes right after the
      // first block.
      ref = container;
      for (CellRef before = Coll_TreePrevSibling(&tree->store, ref);
           before && KindOf(tree, before) == BOX_KIND_GROUP;
           before = Coll_TreePrevSibling(&tree->store, before)) {
        ref = before;
      }
    }
  }
  *out_parent = block;
  *out_ref = ref;
  return 1;
}

// Root.
CellRef Box_BuildRoot(RenderTree* tree, CellRef style) {
  // Each part is made only if it is missing, so the call can be repeated to restyle an existing
  // root or to continue after a failure. What was finished before a failure stays in the tree, and
  // RT_ROOT_BUILT is set only when everything worked.
  CellRef record = tree->rootElement;
  if (!Box_InsertElementRecord(tree, tree->store.root, 0, style, 0, &record)) return 0;
  tree->rootElement = record;
  if (!tree->rootBox) {
    CellRef layer = Box_NewKind3(tree, 0, record);
    if (!layer) return 0;
    // The group goes into the layer before tree->rootBox is set, so a root box is not seen without
    // the group that the block is then inserted into.
    if (!Box_AddKind8Group(tree, layer)) {
      Box_FreeSubtree(tree, layer);
      return 0;
    }
    tree->rootBox = layer;
  }
  CellRef block = Box_GetRef(tree, record, ELEM_PRINCIPAL);
  if (!block) {
    CellRef group = Box_GetRef(tree, tree->rootBox, LAYER_GROUP);
    block = Box_InsertKind11(tree, group, 0, BLOCK_CODE_ROOT);
    if (!block) return 0;
    CellRef flow = Box_InsertKind20(tree, 0, 0);
    if (!flow) {
      Box_FreeSubtree(tree, block);
      return 0;
    }
    Box_LinkElementWithEnd(tree, record, 1, block, flow);
  }
  // Needs layout's hooks: without them these calls give 0 and the build fails here. The
  // declarations come first because the block and its text are styled from them, and the
  // background can be moved only after the block has its style group.
  if (!Lay_ComputeRootStyle(tree, record)) return 0;
  if (!Lay_StyleRootBlock(tree, block) || !Lay_StyleBlockText(tree, block)) return 0;
  Box_ComputeInnerSize(tree, block);
  if (!Box_MoveRootBackground(tree, block)) return 0;
  tree->flags |= RT_ROOT_BUILT;
  return record;
}

int Box_BuildRootAndBody(RenderTree* tree, CellRef root_style, CellRef body_style, CellRef* body) {
  if (!Box_BuildRoot(tree, root_style)) return 0;
  if (!Box_InsertElementRecord(tree, tree->rootElement, 0, body_style, 0, body)) return 0;
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (!hooks || !hooks->computeElementStyle || !hooks->computeElementStyle(tree, *body)) return 0;
  // The placement code depends on computed style, so it is read after the hook has run. A body
  // that gets no box, with PLACE_NOTHING, is still a success; for other codes a missing box is a
  // failure, though the body's record stays in the tree and in *body.
  int32_t code = Box_PlacementFlags(tree, *body);
  if (code != PLACE_NOTHING) {
    CellRef box = hooks->openElementBox ? hooks->openElementBox(tree, *body, code) : 0;
    if (!box) return 0;
    const uint32_t flags = static_cast<uint32_t>(Box_GetI32(tree, box, BLOCK_FLAGS));
    // The body bits are a field inside the flags word, so the old value is masked out before the
    // new one is set and the other flags keep their state.
    Box_SetI32(tree, box, BLOCK_FLAGS, static_cast<int32_t>((flags & ~BLOCK_BODY_BITS) | 0x200000));
  }
  return Box_EnsureMarqueeRecord(tree, tree->rootElement);
}

// The root's background is drawn by the canvas, so it is handed over and then taken out of the
// block's own style. With no hook to take it, it stays with the block, and that counts as success.
int Box_MoveRootBackground(RenderTree* tree, CellRef box) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (!hooks || !hooks->setCanvasBackground) return 1;
  StyleRecord group;
  Lay_GetStyleGroup(tree, box, BLOCK_STYLE1, 1, &group);
  // Whether the block has a group of its own is noted before the write, since Lay_SetStyleGroup
  // may give it one. The image is cleared only for such a group, while the colour is always reset.
  bool own = Box_GetRef(tree, box, BLOCK_STYLE1) != 0;
  hooks->setCanvasBackground(tree, group.value[SB_COLOR], Box_GetRef(tree, box, BLOCK_STYLE1));
  group.value[SB_COLOR] = STYLE_COLOR_NONE;
  if (own) group.value[SB_IMAGE] = 0;
  return Lay_SetStyleGroup(tree, box, BLOCK_STYLE1, &group);
}

// Restyling.
int Box_EnsureMarqueeRecord(RenderTree* tree, CellRef element) {
  // An element without a box or flow, or whose flow lacks the decoration bit, needs no record, and
  // the answer is 1. With the bit set, the result is 1 only if the hook exists and makes the
  // record.
  CellRef principal = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (!principal) return 1;
  CellRef flow = KindOf(tree, principal) == BOX_KIND_BLOCK
                     ? Box_GetRef(tree, principal, BLOCK_FLOW)
                     : (KindOf(tree, principal) == BOX_KIND_FLOW ? principal : 0);
  if (!flow || !(Box_GetI32(tree, flow, FLOW_DECORATION) & 8)) return 1;
  const LayoutHooks* hooks = Box_LayoutHooks();
  return hooks && hooks->ensureAnimatedBox && hooks->ensureAnimatedBox(tree, element) ? 1 : 0;
}

namespace {
// Tells how to get from an element's principal box to the group of its layer: by a fixed number of
// parents, or from the place its flow is shown. The two NO_LAYER values differ only in whether the
// elements below are still visited.
enum RestyleWhere { NO_LAYER_GO_ON, NO_LAYER_STOP, GROUP_ABOVE_SHOWN, UP_ONE, UP_TWO, UP_FOUR };

RestyleWhere WhereLayerIs(int32_t layout_class) {
  switch (layout_class) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 12: case 13:
    case 15: case 16: case 17: case 18: case 37:
      return NO_LAYER_GO_ON;
    case 10: case 23: case 27: case 31: case 35:
      return GROUP_ABOVE_SHOWN;
    case 5:
      return UP_ONE;
    case 14:
      return UP_TWO;
    case 38:
      return UP_FOUR;
    default:
      return NO_LAYER_STOP;
  }
}
}  // namespace

// Gives the layer of an element a new level and moves it among its siblings. The result is 1 only
// when it was moved; *out_stop is set in every case and tells the walk whether to leave out the
// elements below.
int Box_RestyleRecord(RenderTree* tree, CellRef element, int32_t z_index, int* out_stop) {
  RestyleWhere where = WhereLayerIs(Doc_NodeByte8(&tree->store, element));
  *out_stop = where == NO_LAYER_GO_ON || where == UP_ONE || where == UP_TWO || where == UP_FOUR
                  ? 0
                  : 1;
  CellRef principal = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  if (where == NO_LAYER_GO_ON || where == NO_LAYER_STOP || !principal) return 0;
  CellRef group = 0;
  if (where == GROUP_ABOVE_SHOWN) {
    CellRef shown = Box_GetRef(tree, principal, FLOW_SHOWN);
    group = shown ? Box_FindAncestorOfKind(tree, shown, BOX_KIND_GROUP) : 0;
  } else {
    int steps = where == UP_ONE ? 1 : where == UP_TWO ? 2 : 4;
    group = principal;
    while (group && steps-- > 0) group = ParentOf(tree, group);
  }
  // The class only says where the group should be, so the kind is checked before the layer word is
  // read. A float layer is left alone, as it has no level.
  if (!group || KindOf(tree, group) != BOX_KIND_GROUP) return 0;
  CellRef layer = Box_GetRef(tree, group, GROUP_LAYER);
  if (!layer || KindOf(tree, layer) != BOX_KIND_LAYER) return 0;
  int32_t old_level = Box_GetI32(tree, layer, LAYER_LEVEL);
  Box_SetI32(tree, layer, LAYER_LEVEL, z_index);
  if (old_level == z_index) return 0;
  CellRef parent = ParentOf(tree, layer);
  if (!parent) return 0;
  // The layer is taken out first, so that the search for its new place does not meet the layer
  // itself. A change from 2 to -1, for example, moves it from behind the group to in front of it.
  Coll_TreeDetach(&tree->store, layer);
  Box_InsertSorted(tree, parent, layer, BOX_KIND_LAYER, z_index, element, 0);
  return 1;
}

// Walks the elements in document order without recursion, so deep nesting does not use up the
// stack. The result tells whether a layer below the starting element moved; a move of that
// element's own layer is not reported.
int Box_RestyleSubtree(RenderTree* tree, CellRef element, int force) {
  const LayoutHooks* hooks = Box_LayoutHooks();
  if (!hooks || !hooks->zIndex) return 0;
  int moved = 0;
  CellRef at = element;
  while (at) {
    bool descend = false;
    if (KindOf(tree, at) == BOX_KIND_ELEMENT) {
      int inherit = 0;
      int32_t z = hooks->zIndex(tree, Box_GetRef(tree, at, ELEM_STYLE_SECOND), &inherit);
      int stop = 0;
      if (Box_RestyleRecord(tree, at, z, &stop) && at != element) moved = 1;
      descend = !stop;
      // Below the starting element the walk goes deeper only where the element's first style sets
      // z-index to inherit, as other levels do not depend on the ancestors. With force set, the
      // walk descends wherever the layout class allows it. The flag is reset first, as the call
      // above used it for the second style.
      if (descend && !force && at != element) {
        inherit = 0;
        hooks->zIndex(tree, Box_GetRef(tree, at, ELEM_STYLE_FIRST), &inherit);
        descend = inherit != 0;
      }
    }
    CellRef child = descend ? Links(tree, at)->first_child : 0;
    if (child) {
      at = child;
      continue;
    }
    while (at && at != element && !Links(tree, at)->next) at = ParentOf(tree, at);
    // With no child to visit, the walk climbs until a record has a next sibling. It ends at the
    // starting element and never goes on to that element's own siblings.
    at = at && at != element ? Links(tree, at)->next : 0;
  }
  return moved;
}
