#include "markup/dom_tree.h"

#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "markup/byte_words.h"

const DomNodeType kDomDocumentType = {DOM_KIND_DOCUMENT, 0};
const DomNodeType kDomNamedType = {DOM_KIND_NAMED, 0};
const DomNodeType kDomElementType = {DOM_KIND_ELEMENT, 0};
const DomNodeType kDomTextType = {DOM_KIND_TEXT, DOM_TEXT_PLAIN};
const DomNodeType kDomNbspType = {DOM_KIND_TEXT, DOM_TEXT_NBSP};
const DomNodeType kDomSoftHyphenType = {DOM_KIND_TEXT, DOM_TEXT_SOFT_HYPHEN};

namespace {

constexpr int32_t kTextStep = 4096;  // the text store grows in these steps
constexpr int32_t kSpanAlign = 8;    // span alignment in reuse mode
constexpr int32_t kNoSpan = -1;

// A free span of the text store in reuse mode, at its own offset.
struct FreeSpan {
  int32_t next;  // offset of the next free span, -1 at the end
  int32_t size;  // bytes
};

int32_t Align8(int32_t n) { return (n + kSpanAlign - 1) & ~(kSpanAlign - 1); }

bool IsAtomVocabulary(const Vocabulary* v) { return v != nullptr && (v->flags & VOCAB_ATOM_NAMES); }

bool IsNamedKind(uint32_t kind) { return kind == DOM_KIND_NAMED || kind == DOM_KIND_ELEMENT; }

FreeSpan* SpanAt(DomTree* tree, int32_t offset) {
  return reinterpret_cast<FreeSpan*>(static_cast<uint8_t*>(*tree->textBuffer) + offset);
}

int32_t PayloadSize(DomTree* tree, uint32_t kind, const NameRef* name, int32_t default_size) {
  if (tree->sizeCallback == nullptr) return default_size;
  int32_t size = tree->sizeCallback(kind, name, default_size);
  if (size < default_size) return default_size;
  return size > DOM_RECORD_PAYLOAD_MAX ? -1 : size;
}

// A zero-filled node of the given kind record, unlinked.
CellRef NewNode(DomTree* tree, const DomNodeType* type, const NameRef* name, int32_t default_size) {
  int32_t size = PayloadSize(tree, type->kind, name, default_size);
  if (size < 0) return 0;
  CellRef node = Coll_TreeNewNodeZeroed(&tree->store, size);
  if (node == 0) return 0;
  *static_cast<const DomNodeType**>(Doc_NodePayload(tree, node)) = type;
  return node;
}

CellRef NewCharacterData(DomTree* tree, const DomNodeType* type, int32_t offset, int32_t length) {
  CellRef node = NewNode(tree, type, nullptr, DOM_TEXT_SIZE);
  if (node == 0) return 0;
  auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
  p->offset = offset;
  p->length = length;
  return node;
}

// Releases the names of a list's entries and frees its spilled entries.
void ReleaseListNames(DomTree* tree, CellRef list) {
  AttrList* l = Doc_AttrListAt(tree, list);
  AttrEntry* entries = Doc_AttrEntries(l);
  for (int32_t i = 0; i < l->count; i++) Doc_NameRefRelease(&entries[i].name);
}

// Tear-down of one node's resources outside the store's pages.
void ReleaseNodeResources(TreeStore* store, CellRef node, void* context) {
  auto* tree = static_cast<DomTree*>(context);
  (void)store;
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (type == nullptr || !IsNamedKind(type->kind)) return;
  auto* p = static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node));
  CellRef list = p->attrs;
  if (tree->flags & DOM_TREE_ATOM_NAMES) {
    Doc_NameRefRelease(&p->name);
    if (list != 0) ReleaseListNames(tree, list);
  }
  if (list != 0) {
    p->attrs = 0;
    Doc_FreeAttrListRecord(tree, list);
  }
}

// Frees the spilled entry block of a named node's list.
void FreeSpilledEntries(TreeStore*, CellRef node, void* context) {
  auto* tree = static_cast<DomTree*>(context);
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (type == nullptr || !IsNamedKind(type->kind)) return;
  CellRef list = static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node))->attrs;
  if (list == 0) return;
  AttrList* l = Doc_AttrListAt(tree, list);
  if (l->spill != nullptr) Mem_FreeHandle(l->spill);
  l->spill = nullptr;
}

using byte_words::kEveryByte;
using byte_words::kHighBits;
using byte_words::kWordBytes;

// The bytes of a word that are white space or a control (0x20 or below, or
// DEL), each marked by its top bit: the bit tests for a byte below 0x21
// (bytes of 0x80 and more masked out) and for a byte equal to 0x7F. A word
// with a marked byte answers nonzero, and its lowest mark is exact (a mark
// above one may be spurious).
uint64_t BlankOrControlMarks(uint64_t word) {
  uint64_t below = (word - kEveryByte * 0x21) & ~word & kHighBits;
  uint64_t del = word ^ (kEveryByte * 0x7F);
  return below | ((del - kEveryByte) & ~del & kHighBits);
}

// One byte of a collapsed copy: white space and controls give one space
// for their whole run.
inline void CollapseByte(uint8_t c, uint8_t* dst, int32_t* w, bool* in_space) {
  if (c <= 0x20 || c == 0x7F) {
    if (!*in_space) dst[(*w)++] = ' ';
    *in_space = true;
  } else {
    dst[(*w)++] = c;
    *in_space = false;
  }
}

// A collapsed copy of a text of at least one word, eight bytes at a time:
// the bytes before the first white space or control of the next eight are
// copied as one word (a word's store may write up to eight bytes past what
// is kept, never past the copy's own end, as at least eight bytes remain to
// read), then that byte goes as one space for its run. Answers bytes
// written. Kept out of line so that the short copy, the common one, stays
// small where it is inlined.
[[gnu::noinline]] int32_t CopyCollapsedWords(uint8_t* dst, const uint8_t* src, int32_t n) {
  int32_t w = 0;
  bool in_space = false;
  int32_t i = 0;
  while (n - i >= kWordBytes) {
    uint64_t word;
    std::memcpy(&word, src + i, kWordBytes);
    uint64_t marks = BlankOrControlMarks(word);
    int32_t run = marks == 0 ? kWordBytes : std::countr_zero(marks) / 8;
    if (run > 0) {
      std::memcpy(dst + w, &word, kWordBytes);
      w += run;
      i += run;
      in_space = false;
      if (run == kWordBytes) continue;
    }
    if (!in_space) dst[w++] = ' ';
    in_space = true;
    ++i;
  }
  for (; i < n; ++i) CollapseByte(src[i], dst, &w, &in_space);
  return w;
}

// Copy with white-space runs collapsed to one space; answers bytes written.
// A short text (most text between two tags) goes byte by byte.
int32_t CopyCollapsed(uint8_t* dst, const uint8_t* src, int32_t n) {
  if (n >= 2 * kWordBytes) return CopyCollapsedWords(dst, src, n);
  int32_t w = 0;
  bool in_space = false;
  for (int32_t i = 0; i < n; ++i) CollapseByte(src[i], dst, &w, &in_space);
  return w;
}

// Copy with line ends normalised and, with `width` > 0, TABs expanded.
// Runs without a line end or an expanded TAB go a block at a time: a
// block's store may write up to a block past what is kept, never past the
// copy's room (at least a block remains to read, and each byte read has
// room for `width` written).
int32_t CopyLines(uint8_t* dst, const uint8_t* src, int32_t n, int32_t width) {
  constexpr int32_t kBlock = byte_words::kBlockBytes;
  int32_t w = 0;
  int32_t column = 0;
  const uint8_t tab = width > 0 ? '\t' : '\n';  // a TAB kept as it is needs no stop
  for (int32_t i = 0; i < n; i++) {
    if (n - i >= kBlock) {
      int32_t run = byte_words::FirstOfFour(src + i, '\n', '\r', tab, '\n');
      if (run > 0) {
        std::memcpy(dst + w, src + i, kBlock);
        w += run;
        column += run;
        i += run - 1;
        continue;
      }
    }
    uint8_t c = src[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < n && src[i + 1] == '\n') i++;
      dst[w++] = '\n';
      column = 0;
    } else if (c == '\t' && width > 0) {
      int32_t next = (column + width) & ~(width - 1);
      while (column < next) {
        dst[w++] = ' ';
        column++;
      }
    } else {
      dst[w++] = c;
      column++;
    }
  }
  return w;
}

// Links a free span {offset, size} after `previous` (-1: at the head).
void LinkFreeSpan(DomTree* tree, int32_t previous, int32_t offset, int32_t size, int32_t next) {
  FreeSpan* span = SpanAt(tree, offset);
  span->next = next;
  span->size = size;
  if (previous < 0) {
    tree->freeHead = offset;
  } else {
    SpanAt(tree, previous)->next = offset;
  }
}

}  // namespace

void Doc_InitDomSettings(DomSettings* settings, const VocabularyRegistry* registry) {
  settings->registry = registry;
  settings->tabWidth = 1;
}

void Doc_TermDomSettings(DomSettings*) {}

void Doc_SetDomSettings(DomTree* tree, const DomSettings* settings) { tree->settings = settings; }

void Doc_ClearDomSettings(DomTree*) {}

int Doc_InitTree(DomTree* tree, DomSizeFn size_callback) {
  const DomSettings* settings = tree->settings;
  std::memset(tree, 0, sizeof *tree);
  tree->settings = settings;
  tree->sizeCallback = size_callback;
  tree->textBuffer = Mem_NewBuffer(kTextStep);
  if (tree->textBuffer == nullptr) return 0;
  tree->sourceOffsetBase = 0;
  tree->textCharset = -1;
  tree->sourceCharset = -1;
  tree->textEnd = 0;
  tree->freeHead = kNoSpan;
  if (!Coll_TreeInit(&tree->store)) {
    Mem_FreeBuffer(tree->textBuffer);
    tree->textBuffer = nullptr;
    return 0;
  }
  CellRef root = Doc_NewDocumentNode(tree);
  CellRef holder = root ? Doc_NewDocumentNode(tree) : 0;
  if (holder == 0) {
    Coll_CellPoolFree(&tree->store.pool);
    Mem_FreeBuffer(tree->textBuffer);
    std::memset(tree, 0, sizeof *tree);
    tree->settings = settings;
    tree->sizeCallback = size_callback;
    return 0;
  }
  Coll_TreeSetRoot(&tree->store, root);
  tree->holder = holder;
  return 1;
}

void Doc_TermTree(DomTree* tree) {
  if (tree->textBuffer == nullptr && tree->store.pool.store.pages == nullptr) return;
  // Names and spilled entry blocks live outside the pages: walk both
  // subtrees for them only when some exist.
  if (tree->flags & (DOM_TREE_ATOM_NAMES | DOM_TREE_SPILLED)) {
    CellRef tops[2] = {tree->store.root, tree->holder};
    for (CellRef top : tops) {
      if (top == 0) continue;
      TreeWalker walker;
      Coll_TreeWalkInit(&walker, top, 1);
      CellRef node;
      int edge;
      while (true) {
        Coll_TreeWalkNext(&walker, &tree->store, &node, &edge);
        if (node == 0) break;
        if (edge == 1) ReleaseNodeResources(&tree->store, node, tree);
        if (node == top && edge == 0) break;
      }
    }
  }
  Coll_CellPoolFree(&tree->store.pool);
  tree->store.root = 0;
  if (tree->textBuffer != nullptr) Mem_FreeBuffer(tree->textBuffer);
  tree->textBuffer = nullptr;
  StrAtom* atoms[3] = {&tree->doctypeName, &tree->doctypePublicId, &tree->doctypeSystemId};
  for (StrAtom* atom : atoms) {
    if (*atom != nullptr) Str_AtomRelease(*atom);
    *atom = nullptr;
  }
  const DomSettings* settings = tree->settings;
  DomSizeFn size_callback = tree->sizeCallback;
  std::memset(tree, 0, sizeof *tree);
  tree->settings = settings;
  tree->sizeCallback = size_callback;
}

int Doc_ResetTree(DomTree* tree) {
  DomSizeFn size_callback = tree->sizeCallback;
  Doc_TermTree(tree);
  return Doc_InitTree(tree, size_callback);
}

CellRef Doc_SetMimeType(DomTree* tree, int32_t mime_type) {
  tree->mimeType = mime_type;
  return tree->store.root;
}

int32_t Doc_SetDoctype(DomTree* tree, const char* name, int32_t name_length, const char* public_id,
                       int32_t public_length, const char* system_id, int32_t system_length) {
  if (tree->flags & DOM_TREE_DOCTYPE) return -1;
  const char* bytes[3] = {name, public_id, system_id};
  int32_t lengths[3] = {name_length, public_length, system_length};
  StrAtom atoms[3] = {nullptr, nullptr, nullptr};
  for (int i = 0; i < 3; i++) {
    if (bytes[i] == nullptr || lengths[i] <= 0) continue;
    atoms[i] = Str_AtomFromBytes(bytes[i], lengths[i]);
    if (atoms[i] == nullptr) {
      for (int j = 0; j < i; j++)
        if (atoms[j] != nullptr) Str_AtomRelease(atoms[j]);
      return -6;
    }
  }
  tree->doctypeName = atoms[0];
  tree->doctypePublicId = atoms[1];
  tree->doctypeSystemId = atoms[2];
  tree->flags |= DOM_TREE_DOCTYPE;
  return 0;
}

CellRef Doc_NewDocumentNode(DomTree* tree) {
  return NewNode(tree, &kDomDocumentType, nullptr, DOM_DOCUMENT_SIZE);
}

CellRef Doc_NewNamedNode(DomTree* tree, const NameRef* name, CellRef attrs) {
  CellRef node = NewNode(tree, &kDomNamedType, name, DOM_NAMED_SIZE);
  if (node == 0) return 0;
  auto* p = static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node));
  NameRef copy;
  if (!Doc_NameRefCopy(&copy, name)) {
    Coll_CellFree(&tree->store.pool, node);
    return 0;
  }
  p = static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node));
  p->name = copy;
  p->attrs = attrs;
  if (IsAtomVocabulary(copy.vocabulary) && copy.word != nullptr) tree->flags |= DOM_TREE_ATOM_NAMES;
  return node;
}

CellRef Doc_NewElement(DomTree* tree, const NameRef* name, CellRef attrs, int32_t builder_word) {
  CellRef node = NewNode(tree, &kDomElementType, name, DOM_ELEMENT_SIZE);
  if (node == 0) return 0;
  NameRef copy;
  if (!Doc_NameRefCopy(&copy, name)) {
    Coll_CellFree(&tree->store.pool, node);
    return 0;
  }
  auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, node));
  p->name = copy;
  p->attrs = attrs;
  p->builderWord = builder_word;
  if (IsAtomVocabulary(copy.vocabulary) && copy.word != nullptr) tree->flags |= DOM_TREE_ATOM_NAMES;
  return node;
}

CellRef Doc_NewAttrList(DomTree* tree, int32_t capacity) {
  if (capacity < 1) capacity = 1;
  if (capacity > DOM_ATTR_LIST_MAX) capacity = DOM_ATTR_LIST_MAX;
  bool inline_entries = capacity <= DOM_ATTR_INLINE_MAX;
  MemHandle spill = nullptr;
  if (!inline_entries) {
    spill = Mem_NewHandle(capacity * static_cast<int32_t>(sizeof(AttrEntry)));
    if (spill == nullptr) return 0;
  }
  int32_t size = inline_entries ? Doc_AttrListSize(capacity) : static_cast<int32_t>(sizeof(AttrList));
  CellRef list = Coll_TreeNewNodeZeroed(&tree->store, size);
  if (list == 0) {
    if (spill != nullptr) Mem_FreeHandle(spill);
    return 0;
  }
  AttrList* l = Doc_AttrListAt(tree, list);
  l->count = 0;
  l->capacity = capacity;
  l->spill = spill;
  if (spill != nullptr) tree->flags |= DOM_TREE_SPILLED;
  return list;
}

int32_t Doc_AttrListSize(int32_t capacity) {
  return static_cast<int32_t>(sizeof(AttrList)) + capacity * static_cast<int32_t>(sizeof(AttrEntry));
}

void Doc_FreeAttrListRecord(DomTree* tree, CellRef list) {
  if (list == 0) return;
  AttrList* l = Doc_AttrListAt(tree, list);
  if (l->spill != nullptr) Mem_FreeHandle(l->spill);
  l->spill = nullptr;
  Coll_CellFree(&tree->store.pool, list);
}

CellRef Doc_NewTextNode(DomTree* tree, int32_t offset, int32_t length) {
  return NewCharacterData(tree, &kDomTextType, offset, length);
}
CellRef Doc_NewNbspNode(DomTree* tree, int32_t offset, int32_t length) {
  return NewCharacterData(tree, &kDomNbspType, offset, length);
}
CellRef Doc_NewSoftHyphenNode(DomTree* tree, int32_t offset, int32_t length) {
  return NewCharacterData(tree, &kDomSoftHyphenType, offset, length);
}

void Doc_FreeNode(DomTree* tree, CellRef node) {
  if (node == 0) return;
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (type != nullptr && IsNamedKind(type->kind)) {
    auto* p = static_cast<DomNamedPayload*>(Doc_NodePayload(tree, node));
    Doc_NameRefRelease(&p->name);
    CellRef list = p->attrs;
    p->attrs = 0;
    if (list != 0) {
      AttrList* l = Doc_AttrListAt(tree, list);
      for (int32_t i = 0; i < l->count; i++) {
        AttrEntry* e = &Doc_AttrEntries(l)[i];
        Doc_NameRefRelease(&e->name);
        Doc_FreeText(tree, e->valueOffset, e->valueLength);
      }
      Doc_FreeAttrListRecord(tree, list);
    }
  } else if (type != nullptr && type->kind == DOM_KIND_TEXT) {
    auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
    Doc_FreeText(tree, p->offset, p->length);
  }
  // Descendants keep their names and spans for tear-down, but a spilled
  // entry block would outlive its record: those go now.
  Coll_TreeFreeSubtreeWith(&tree->store, node,
                           (tree->flags & DOM_TREE_SPILLED) ? FreeSpilledEntries : nullptr, tree);
}

int Doc_StoreText(DomTree* tree, const char* bytes, int32_t n, uint32_t store_flags,
                  int32_t* out_offset, int32_t* out_length) {
  if (out_offset != nullptr) *out_offset = tree->textEnd;
  if (out_length != nullptr) *out_length = 0;
  if (n <= 0 || bytes == nullptr) return n >= 0 ? 1 : 0;
  bool keep = (store_flags & DOM_STORE_KEEP) != 0;
  bool tabs = keep && (store_flags & DOM_STORE_EXPAND_TABS) != 0;
  int32_t width = tree->settings != nullptr && tree->settings->tabWidth > 0 ? tree->settings->tabWidth : 1;
  int64_t need64 = tabs ? static_cast<int64_t>(n) * width : n;
  if (need64 > 0x7FFFFFF0 - static_cast<int64_t>(tree->textEnd)) return 0;
  int32_t need = static_cast<int32_t>(need64);
  bool reuse = (tree->flags & DOM_TREE_TEXT_REUSE) != 0;

  int32_t offset = -1;
  int32_t previous = kNoSpan;  // free span before the one taken
  int32_t taken_size = 0;
  if (reuse) {
    int32_t need8 = Align8(need);
    for (int32_t at = tree->freeHead, before = kNoSpan; at >= 0; before = at, at = SpanAt(tree, at)->next) {
      if (SpanAt(tree, at)->size >= need8) {
        offset = at;
        previous = before;
        taken_size = SpanAt(tree, at)->size;
        break;
      }
    }
  }
  bool appended = offset < 0;
  if (appended) {
    offset = tree->textEnd;
    int32_t wanted = tree->textEnd + (reuse ? Align8(need) : need);
    int32_t capacity = Mem_BufferSize(tree->textBuffer);
    if (capacity < wanted) {
      // Whole 4096-byte steps, at least a quarter more each time, so that a
      // document arriving in many pieces is not copied over and over.
      int64_t grown = static_cast<int64_t>(capacity) + capacity / 4;
      int64_t target = grown > wanted ? grown : wanted;
      if (target > 0x7FFFF000) target = wanted;
      auto size = static_cast<int32_t>((target + kTextStep - 1) / kTextStep * kTextStep);
      if (!Mem_ResizeBuffer(tree->textBuffer, size)) return 0;
    }
  }
  // The source may not lie in the text store itself: a resize moves it.
  uint8_t* dst = static_cast<uint8_t*>(*tree->textBuffer) + offset;
  int32_t next_free = taken_size > 0 ? SpanAt(tree, offset)->next : kNoSpan;
  const auto* src = reinterpret_cast<const uint8_t*>(bytes);
  int32_t w;
  if (!keep) {
    w = CopyCollapsed(dst, src, n);
  } else {
    int32_t expand = tabs && !(store_flags & DOM_STORE_ROOM_FOR_TABS) ? width : 0;
    w = CopyLines(dst, src, n, expand);
  }
  if (out_offset != nullptr) *out_offset = offset;
  if (out_length != nullptr) *out_length = w;
  if (!reuse) {
    tree->textEnd += w;
    return 1;
  }
  int32_t w8 = Align8(w);
  if (!appended) {
    if (taken_size == w8) {
      if (previous < 0) {
        tree->freeHead = next_free;
      } else {
        SpanAt(tree, previous)->next = next_free;
      }
    } else {
      LinkFreeSpan(tree, previous, offset + w8, taken_size - w8, next_free);
    }
    return 1;
  }
  int32_t end = Mem_BufferSize(tree->textBuffer) & ~(kSpanAlign - 1);
  tree->textEnd = end;
  if (end > offset + w8) {
    int32_t last = kNoSpan;
    for (int32_t at = tree->freeHead; at >= 0; at = SpanAt(tree, at)->next) last = at;
    LinkFreeSpan(tree, last, offset + w8, end - (offset + w8), kNoSpan);
  } else if (end < offset + w8) {
    tree->textEnd = offset + w8;  // cannot happen: the buffer holds the span
  }
  return 1;
}

void Doc_FreeText(DomTree* tree, int32_t offset, int32_t length) {
  if (!(tree->flags & DOM_TREE_TEXT_REUSE) || offset < tree->reuseFloor || length <= 0) return;
  if (offset + length > tree->textEnd) return;  // not a span of this store
  int32_t size8 = Align8(length);
  int32_t predecessor = kNoSpan;
  int32_t successor = tree->freeHead;
  while (successor >= 0 && successor <= offset) {
    if (successor == offset) return;  // already free
    predecessor = successor;
    successor = SpanAt(tree, successor)->next;
  }
  if (predecessor >= 0) {
    FreeSpan* p = SpanAt(tree, predecessor);
    if (predecessor + p->size > offset) return;  // inside a free span already
    if (predecessor + p->size == offset) {
      p->size += size8;
      if (successor >= 0 && successor == offset + size8) {
        FreeSpan* s = SpanAt(tree, successor);
        p->size += s->size;
        p->next = s->next;
      }
      return;
    }
  }
  if (successor >= 0 && successor == offset + size8) {
    FreeSpan* s = SpanAt(tree, successor);
    LinkFreeSpan(tree, predecessor, offset, size8 + s->size, s->next);
  } else {
    LinkFreeSpan(tree, predecessor, offset, size8, successor);
  }
}

void Doc_EnableTextReuse(DomTree* tree) {
  if (tree->textBuffer == nullptr) return;
  tree->flags |= DOM_TREE_TEXT_REUSE;
  tree->textEnd = Align8(tree->textEnd);
  tree->reuseFloor = tree->textEnd;
  tree->freeHead = kNoSpan;
  // Shrinking to fit: a failure keeps the larger buffer, which is harmless.
  Mem_ResizeBuffer(tree->textBuffer, tree->textEnd > 0 ? tree->textEnd : kSpanAlign);
}

int Doc_NameRefInitIndexed(NameRef* ref, const Vocabulary* vocabulary, const void* info) {
  ref->vocabulary = vocabulary;
  ref->word = nullptr;
  if (IsAtomVocabulary(vocabulary)) return 0;
  ref->word = info;
  return 1;
}

int Doc_NameRefInitText(NameRef* ref, const Vocabulary* vocabulary, const char* bytes, int32_t n) {
  ref->vocabulary = vocabulary;
  ref->word = nullptr;
  if (!IsAtomVocabulary(vocabulary) || n < 0) return 0;
  StrAtom atom = Str_AtomFromBytes(bytes, n);
  if (atom == nullptr) return 0;
  ref->word = atom;
  return 1;
}

int Doc_NameRefCopy(NameRef* destination, const NameRef* source) {
  *destination = *source;
  if (IsAtomVocabulary(source->vocabulary) && source->word != nullptr) {
    if (Str_AtomAddRef(static_cast<StrAtom>(const_cast<void*>(source->word))) ==
        nullptr) {
      destination->word = nullptr;
      return 0;
    }
  }
  return 1;
}

void Doc_NameRefRelease(NameRef* ref) {
  if (IsAtomVocabulary(ref->vocabulary) && ref->word != nullptr)
    Str_AtomRelease(static_cast<StrAtom>(const_cast<void*>(ref->word)));
  ref->word = nullptr;
}

int Doc_NameRefIsSet(const NameRef* ref) { return ref->word != nullptr; }

int Doc_NameRefGetText(const NameRef* ref, int which, NameText* out) {
  out->text = nullptr;
  out->length = 0;
  const Vocabulary* v = ref->vocabulary;
  if (v == nullptr || ref->word == nullptr) return 0;
  VocabNameFn name = which ? v->elementName : v->attrName;
  if (name == nullptr) return 0;
  return name(v, &ref->word, out) ? 1 : 0;
}

void Doc_NameRefReleaseText(const NameRef* ref, int which) {
  const Vocabulary* v = ref->vocabulary;
  if (v == nullptr) return;
  VocabReleaseFn release = which ? v->elementNameRelease : v->attrNameRelease;
  if (release != nullptr) release(v, &ref->word);
}

namespace {

bool TextsEqual(const char* a, int32_t an, const char* b, int32_t bn, bool no_case) {
  if (an != bn) return false;
  if (an == 0) return true;
  return no_case ? Str_SpanEqualsNoCase(a, an, b, bn) : std::memcmp(a, b, an) == 0;
}

}  // namespace

int Doc_NameRefMatches(const NameRef* ref, const char* name, int32_t length_or_id,
                       int32_t vocabulary_id, int which) {
  const Vocabulary* v = ref->vocabulary;
  if (v == nullptr) return 0;
  if (name != nullptr) {
    if (v->id != vocabulary_id && v->id != VOCAB_GENERIC && vocabulary_id != VOCAB_GENERIC)
      return 0;
    // An HTML attribute's printed name is its table's name for its id: one
    // of another length is passed over without printing it.
    if (which == 0 && v->id == VOCAB_HTML && ref->word != nullptr) {
      const void* record = Doc_HtmlAttrInfoAt(0, 0, nullptr, Doc_NameId(ref->word));
      if (record && static_cast<const NameRecord*>(record)->length != length_or_id) return 0;
    }
    NameText text;
    if (!Doc_NameRefGetText(ref, which, &text)) return 0;
    bool equal = TextsEqual(text.text, text.length, name, length_or_id, (v->flags & VOCAB_NO_CASE) != 0);
    Doc_NameRefReleaseText(ref, which);
    return equal ? 1 : 0;
  }
  if (IsAtomVocabulary(v) || v->id != vocabulary_id || ref->word == nullptr) return 0;
  return Doc_NameId(ref->word) == length_or_id ? 1 : 0;
}

int Doc_NameRefEquals(const NameRef* a, const NameRef* b, int which) {
  const Vocabulary* va = a->vocabulary;
  const Vocabulary* vb = b->vocabulary;
  if (va == nullptr || vb == nullptr) return 0;
  if (va->id != vb->id && va->id != VOCAB_GENERIC && vb->id != VOCAB_GENERIC) return 0;
  if (a->word == nullptr || b->word == nullptr) return 0;
  bool atom_a = IsAtomVocabulary(va);
  bool atom_b = IsAtomVocabulary(vb);
  if (atom_a != atom_b) {
    NameText ta, tb;
    if (!Doc_NameRefGetText(a, which, &ta)) return 0;
    int equal = 0;
    if (Doc_NameRefGetText(b, which, &tb)) {
      equal = TextsEqual(ta.text, ta.length, tb.text, tb.length, (va->flags & VOCAB_NO_CASE) != 0);
      Doc_NameRefReleaseText(b, which);
    }
    Doc_NameRefReleaseText(a, which);
    return equal;
  }
  if (atom_a) return a->word == b->word ? 1 : 0;
  return static_cast<const NameRecord*>(a->word)->id == static_cast<const NameRecord*>(b->word)->id
             ? 1
             : 0;
}
