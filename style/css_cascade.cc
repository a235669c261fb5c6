/*
 * Finds the declarations that apply to an element and packs them into a sorted, shared list, which
 * a cursor later walks for a given state. Css_MatchElement gathers the element's id, class and
 * ancestor bits once, filters two selector buckets with them, and checks the surviving selectors
 * from right to left. Matching rules and then the style attribute feed one scratch list, which
 * Css_StoreCascadeList turns into a stored list or an equal one found there. Scratch entries point
 * at parsed declarations, so the arena holding those may be cleared only after storing. The script
 * functions at the end run the same attribute steps on a short-lived parser of their own.
 */
#include "style/css_cascade.h"

#include <cstring>

#include "base/bytes.h"
#include "markup/vocabulary.h"
#include "style/css_chars.h"

namespace {

constexpr uint32_t kAfterBit = CSS_STATE_AFTER;
constexpr uint32_t kBeforeBit = CSS_STATE_BEFORE;
constexpr int32_t kAnchorIndex = 0;  // the index of "a" among the HTML element names


// Borrowed text with a counted length and no terminator; it is valid only as long as the attribute
// value it points into.
struct Span {
  const char* text;
  int32_t length;
};

// Narrows the span without copying: " a b " of length 5 becomes "a b" of length 3, and text made
// of spaces alone ends with length 0.
Span Trim(const char* text, int32_t length) {
  while (length > 0 && Css_IsSpaceByte(static_cast<uint8_t>(*text))) ++text, --length;
  while (length > 0 && Css_IsSpaceByte(static_cast<uint8_t>(text[length - 1]))) --length;
  return {text, length};
}

bool HasSpace(Span s) {
  for (int32_t i = 0; i < s.length; ++i) {
    if (Css_IsSpaceByte(static_cast<uint8_t>(s.text[i]))) return true;
  }
  return false;
}

// Per element: what the subject's checks need.
struct MatchState {
  const CssDocument* doc;
  CssNode subject;
  // class_words is set when the trimmed class still holds a space, that is, when it lists more
  // than one word.
  bool has_id, has_class, class_words;
  // Both are trimmed and carry meaning only when has_id or has_class is set.
  Span id, cls;
  // One bit per ancestor name, by name index modulo 32; stays 0 when the store has no selector
  // with an ancestor mask.
  uint32_t ancestor_mask;
};

// The root reports no parent, even when the tree goes on above it. Non-element nodes on the way up
// are skipped, and a root that is itself such a node ends the climb too.
CssNode ParentElement(const CssDocument* doc, CssNode node) {
  if (node == doc->root) return nullptr;
  CssNode parent = doc->access->parent(doc->tree, node);
  while (parent && !doc->access->is_element(doc->tree, parent)) {
    if (parent == doc->root) return nullptr;
    parent = doc->access->parent(doc->tree, parent);
  }
  return parent;
}

// Skips text and other non-element nodes, so text between two elements neither breaks adjacency
// nor stops an element from being a first child.
CssNode PreviousElement(const CssDocument* doc, CssNode node) {
  CssNode sibling = doc->access->previous_sibling(doc->tree, node);
  while (sibling && !doc->access->is_element(doc->tree, sibling)) {
    sibling = doc->access->previous_sibling(doc->tree, sibling);
  }
  return sibling;
}

// With `several` false the whole list is taken as one word, which holds only if it contains no
// space. Otherwise it is split: looking for "red" in "big red" compares 0-3, then 4-7, and
// matches.
bool WordIn(Span list, const char* word, int32_t length, bool several) {
  if (!several) return Str_SpanEqualsNoCase(list.text, list.length, word, length) != 0;
  int32_t i = 0;
  while (i < list.length) {
    while (i < list.length && Css_IsSpaceByte(static_cast<uint8_t>(list.text[i]))) ++i;
    int32_t s = i;
    while (i < list.length && !Css_IsSpaceByte(static_cast<uint8_t>(list.text[i]))) ++i;
    // Trailing spaces leave an empty word at the end (i == s), which must not be compared.
    if (i > s && Str_SpanEqualsNoCase(list.text + s, i - s, word, length)) return true;
  }
  return false;
}

// The subject's class and id come from the trimmed copies in MatchState; other lookups go to the
// tree and give raw text. On success out->text is not null, since a missing value becomes "".
// Callers must not use *out after false.
bool AttributeOf(const MatchState* m, CssNode element, const char* name, int32_t length,
                 Span* out) {
  if (element == m->subject) {
    if (length == 5 && Str_SpanEqualsNoCase(name, 5, "class", 5)) {
      *out = m->cls;
      return m->has_class;
    }
    if (length == 2 && Str_SpanEqualsNoCase(name, 2, "id", 2)) {
      *out = m->id;
      return m->has_id;
    }
  }
  const char* value = nullptr;
  int32_t value_length = 0;
  if (!m->doc->access->Doc_FindAttribute(m->doc->tree, element, name, length, &value,
                                         &value_length)) {
    return false;
  }
  *out = {value ? value : "", value ? value_length : 0};
  return true;
}

// The parts are joined by "and": the first one that fails ends the test, and a compound without
// parts matches.
bool MatchParts(const MatchState* m, const CssCompound* compound, CssNode element) {
  for (const CssSimpleSelector* s = compound->parts; s; s = s->next) {
    Span value;
    switch (s->kind) {
      case CSS_SEL_ID:
        if (!AttributeOf(m, element, "id", 2, &value)) return false;
        // The subject's id was trimmed in Css_MatchElement, while another element's id arrives
        // raw.
        if (element != m->subject) value = Trim(value.text, value.length);
        if (!Str_SpanEqualsNoCase(value.text, value.length, s->value, s->value_length)) return false;
        break;
      case CSS_SEL_ATTR_PRESENT:
        if (!AttributeOf(m, element, s->name, s->name_length, &value)) return false;
        break;
      case CSS_SEL_ATTR_EQUALS:
        if (!AttributeOf(m, element, s->name, s->name_length, &value) ||
            !Str_SpanEqualsNoCase(value.text, value.length, s->value, s->value_length)) {
          return false;
        }
        break;
      case CSS_SEL_ATTR_WORD:
        if (!AttributeOf(m, element, s->name, s->name_length, &value) ||
            !WordIn(value, s->value, s->value_length, HasSpace(value))) {
          return false;
        }
        break;
      case CSS_SEL_ATTR_DASH: {
        if (!AttributeOf(m, element, s->name, s->name_length, &value)) return false;
        int32_t head = 0;
        while (head < value.length && value.text[head] != '-') ++head;
        if (!Str_SpanEqualsNoCase(value.text, head, s->value, s->value_length)) return false;
        break;
      }
      case CSS_SEL_PSEUDO: {
        int id = s->pseudo->id;
        if (s->pseudo->kind == CSS_PSEUDO_PAGE) return false;
        if (id == CSS_PSEUDO_FIRST_CHILD) {
          if (PreviousElement(m->doc, element)) return false;
        } else if (id == CSS_PSEUDO_LINK || id == CSS_PSEUDO_VISITED) {
          const void* name = m->doc->access->element_name(m->doc->tree, element);
          // Link and visited both require an "a" element here; which of the two holds is settled
          // later, when the cursor compares pseudo masks with its state.
          if (!name || Doc_NameId(name) != kAnchorIndex) return false;
        }
        break;  // dynamic states and pseudo-elements are the cursor's
      }
      default:  // lang() never matches
        return false;
    }
  }
  return true;
}

// Names are compared by address, not spelling, so the tree must return the same name record that
// the selector holds. A null compound element accepts any name.
bool MatchCompound(const MatchState* m, const CssCompound* compound, CssNode element) {
  if (compound->element &&
      m->doc->access->element_name(m->doc->tree, element) != compound->element) {
    return false;
  }
  return MatchParts(m, compound, element);
}

// The chain from the subject leftwards; each compound takes the nearest
// element that matches it.
bool MatchChain(const MatchState* m, const CssCompound* compound, CssNode element) {
  // `exact` means that this very element has to match. It starts true because the rightmost
  // compound describes the subject itself.
  bool exact = true;
  for (;;) {
    if (!element) return false;
    if (MatchCompound(m, compound, element)) {
      const CssCompound* left = compound->left;
      if (!left) return true;
      // The combinator is stored on the left compound and tells how that one relates to the
      // compound just matched.
      switch (left->combinator) {
        case CSS_COMB_CHILD:
          element = ParentElement(m->doc, element);
          exact = true;
          break;
        case CSS_COMB_ADJACENT:
          element = PreviousElement(m->doc, element);
          exact = true;
          break;
        // Descendant: a failed match may now climb further. For "div p" on a p inside a span
        // inside a div, p matches, the span fails, the climb reaches the div, and with nothing
        // left of it the chain succeeds.
        default:
          element = ParentElement(m->doc, element);
          exact = false;
          break;
      }
      compound = left;
      continue;
    }
    if (exact) return false;
    element = ParentElement(m->doc, element);
  }
}

// Runs the cheap tests on precomputed bits first, so that the tree is walked only for selectors
// that could still match. The tests can reject but not accept; MatchChain has the last word.
void MatchBucket(const MatchState* m, const CssBucket* bucket, CssParser* p,
                 CssListScratch* scratch) {
  if (!bucket) return;
  for (const CssSelector* sel = bucket->first; sel; sel = sel->next_in_bucket) {
    if ((sel->needs & CSS_SELF_NEEDS_ID) && !m->has_id) continue;
    if (sel->needs & CSS_SELF_NEEDS_CLASS) {
      if (!m->has_class) continue;
      // The hash covers the whole class text, so it can stand for a word only when there is just
      // one. With several words the test is skipped and MatchChain compares them.
      if (!m->class_words) {
        // class_key has to be built with this same hash and modulo 31, or matching selectors would
        // be rejected. Different words may share a bit, which merely costs a chain walk.
        uint32_t bit = 1u << (Str_HashSpanNoCase(m->cls.text, m->cls.length) % 31);
        if (!(sel->class_key & bit)) continue;
      }
    }
    // One shared bit is enough to go on; without any, no ancestor can have the name the selector
    // asks for.
    if (sel->ancestor_mask && !(sel->ancestor_mask & m->ancestor_mask)) continue;
    if (!MatchChain(m, sel->chain, m->subject)) continue;
    // Several rules may hang on one selector; their declarations enter with the selector's order
    // and pseudo bits.
    for (const CssRuleEntry* rule = sel->rules; rule; rule = rule->next_of_selector) {
      Css_AddToCascadeList(scratch, p, rule->declarations->first, sel->pseudo_mask, sel->order);
    }
  }
}

uint32_t SharedListHash(const CssCascadeList* list) { return list->hash; }
using ListIndex = CssShareIndex<CssCascadeList, &CssCascadeList::link, SharedListHash>;

// Hashes raw bytes, including the value pointers, so lists are equal only if they refer to the
// same value records. It also means that no byte of an entry may be left unset, `reserved`
// included.
uint32_t ListHash(const CssCascadeEntry* entries, int32_t count) {
  return Str_HashSpan(reinterpret_cast<const char*>(entries),
                      count * static_cast<int32_t>(sizeof(CssCascadeEntry)));
}

}  // namespace

// Keeps the scratch list sorted by order, then sequence, with at most one entry per pair of
// property and pseudo mask. A negative `order` means that the declarations bring their own.
int Css_AddToCascadeList(CssListScratch* scratch, CssParser* p, const CssDeclaration* chain,
                         uint32_t pseudo_mask, int64_t order) {
  for (const CssDeclaration* d = chain; d; d = d->next) {
    // The selector supplies the order, the declaration adds its bits 28-30: 0x02000105 with
    // 0x10000000 gives 0x12000105. Those bits lie above the origin in bits 24-27, so they outweigh
    // both origin and the lower bits.
    uint32_t o = order < 0 ? d->order
                           : static_cast<uint32_t>(order) | (d->order & 0x70000000);
    if (p->env->cascade_filter && !p->env->cascade_filter(d)) continue;
    int32_t count = scratch->count;
    int32_t i = 0;
    bool keep_old = false;
    for (; i < count; ++i) {
      auto& e = scratch->entries[i];
      // The pseudo mask is part of the key because a hover value and a plain value of one property
      // must coexist until the cursor knows the state.
      if (e.pseudo_mask != pseudo_mask || e.declaration->property != d->property) continue;
      // The stronger entry stays; at equal order the later sequence is stronger, and a declaration
      // added twice keeps its first entry. A weaker entry is removed, and the new one is inserted
      // below at its own sorted place.
      if (e.order > o || (e.order == o && e.sequence >= d->sequence)) {
        keep_old = true;
      } else {
        std::memmove(&scratch->entries[i], &scratch->entries[i + 1],
                     static_cast<size_t>(count - i - 1) * sizeof(scratch->entries[0]));
        --scratch->count;
      }
      break;
    }
    if (keep_old) continue;
    // Read again because a removal may have shrunk the list; a full list can therefore still
    // replace an entry.
    count = scratch->count;
    if (count >= CSS_LIST_MAX_ENTRIES) return 1;  // the rest of the chain is dropped
    // Searches from the end for the sorted place. With orders 10, 20, 30 and a later declaration
    // of order 20, `at` goes from 3 to 2 and the new entry lands before 30.
    int32_t at = count;
    while (at > 0) {
      auto& e = scratch->entries[at - 1];
      if (e.order > o || (e.order == o && e.sequence > d->sequence)) {
        --at;
      } else {
        break;
      }
    }
    std::memmove(&scratch->entries[at + 1], &scratch->entries[at],
                 static_cast<size_t>(count - at) * sizeof(scratch->entries[0]));
    scratch->entries[at] = {d, pseudo_mask, o, d->sequence};
    ++scratch->count;
    scratch->pseudo_bits |= pseudo_mask;
  }
  return 1;
}

// Returns an existing list when one has the same bytes, so equal results share one record. Success
// with a null *out means that nothing applies.
int Css_StoreCascadeList(CssParser* p, CssListScratch* scratch, const CssCascadeList** out) {
  *out = nullptr;
  CssCascadeEntry entries[CSS_LIST_MAX_ENTRIES];
  int32_t n = 0;
  uint32_t bits = 0;
  for (int32_t i = 0; i < scratch->count; ++i) {
    const auto& e = scratch->entries[i];
    // Dropped only now, after it has competed: a declaration without a value has already displaced
    // weaker ones of its key, and they do not come back.
    if (!e.declaration->value) continue;
    entries[n++] = {e.declaration->value, e.pseudo_mask, e.order, e.sequence, 0};
    // Computed afresh, since scratch->pseudo_bits still includes the dropped entries.
    bits |= e.pseudo_mask;
  }
  if (n == 0) return 1;
  const size_t bytes = static_cast<size_t>(n) * sizeof(entries[0]);
  // A repeat of the previous result is found here without hashing.
  const CssCascadeList* last = p->store.last_list;
  if (last && last->count == n && std::memcmp(last->entries, entries, bytes) == 0) {
    *out = last;
    return 1;
  }
  uint32_t hash = ListHash(entries, n);
  for (CssCascadeList* list = ListIndex::Chain(&p->store.lists, hash); list; list = list->link) {
    if (list->hash == hash && list->count == n && std::memcmp(list->entries, entries, bytes) == 0) {
      *out = p->store.last_list = list;
      return 1;
    }
  }
  // The struct already contains one entry, so a list of 3 needs room for 2 more.
  int32_t size = static_cast<int32_t>(sizeof(CssCascadeList) + (n - 1) * sizeof(CssCascadeEntry));
  auto* list = static_cast<CssCascadeList*>(Css_ArenaAlloc(&p->store.arena, size));
  if (!list) return 0;
  list->hash = hash;
  list->count = n;
  list->pseudo_bits = bits;
  std::memcpy(list->entries, entries, static_cast<size_t>(n) * sizeof(entries[0]));
  // last_list is set only after this succeeds, so it does not point at a list missing from the
  // index.
  if (!ListIndex::Add(&p->store.lists, list, CSS_LIST_BUCKETS)) return 0;
  *out = p->store.last_list = list;
  return 1;
}

int Css_MatchElement(CssParser* p, const CssDocument* doc, StrAtom base_url, CssNode element,
                     const CssCascadeList** out) {
  *out = nullptr;
  // Allocated on first use and kept by the parser, so two matches on one parser must not overlap.
  if (!p->list_scratch) {
    p->list_scratch = static_cast<CssListScratch*>(Mem_Alloc(sizeof(CssListScratch)));
    if (!p->list_scratch) return 0;
  }
  CssListScratch* scratch = p->list_scratch;
  scratch->count = 0;
  scratch->pseudo_bits = 0;
  const void* name = doc->access->element_name(doc->tree, element);
  const CssBucket* unnamed = p->store.unnamed;
  const CssBucket* named = nullptr;
  if (name) {
    // The low three address bits are dropped before the modulo. Whatever fills the buckets must
    // compute the slot in the same way, or named selectors are not found.
    uint32_t slot =
        static_cast<uint32_t>((reinterpret_cast<uintptr_t>(name) >> 3) % CSS_ELEMENT_BUCKETS);
    for (const CssBucket* b = p->store.buckets[slot]; b; b = b->next) {
      if (b->element == name) named = b;
    }
  }
  if (unnamed || named) {
    MatchState m = {};
    m.doc = doc;
    m.subject = element;
    const char* value;
    int32_t length;
    // value and length are set only when the attribute is found. A present but null value counts
    // as an empty id, not as a missing one.
    if (doc->access->Doc_FindAttribute(doc->tree, element, "id", 2, &value, &length)) {
      m.has_id = true;
      m.id = Trim(value ? value : "", value ? length : 0);
    }
    if (doc->access->Doc_FindAttribute(doc->tree, element, "class", 5, &value, &length)) {
      m.has_class = true;
      m.cls = Trim(value ? value : "", value ? length : 0);
      m.class_words = HasSpace(m.cls);
    }
    if (p->store.any_ancestor_mask) {
      for (CssNode a = ParentElement(doc, element); a; a = ParentElement(doc, a)) {
        const void* n = doc->access->element_name(doc->tree, a);
        int32_t index = n ? Doc_NameId(n) : -1;
        // Indexes wrap at 32, so 33 lands on bit 1. Elements without a usable index also take bit
        // 1 (2u), and selector masks have to follow the same mapping.
        m.ancestor_mask |= index >= 0 ? 1u << (index & 31) : 2u;
      }
    }
    MatchBucket(&m, unnamed, p, scratch);
    MatchBucket(&m, named, p, scratch);
  }
  uint32_t flags = p->owner ? p->owner->css_flags : 0;
  if (!(flags & CSS_VIEW_NO_STYLE_ATTRIBUTES)) {
    CssDeclList declarations = {nullptr, nullptr};
    // If the attribute cannot be decoded, matching goes on with the rule declarations alone.
    if (Css_ParseStyleAttributeText(p, base_url, doc, element, &p->attribute_arena,
                                    &declarations) &&
        declarations.first) {
      // -1 keeps the order given during parsing, including what pseudo groups added to it.
      Css_AddToCascadeList(scratch, p, declarations.first, 0, -1);
    }
  }
  // Must come before the arena is cleared: the scratch entries still point at the attribute's
  // declarations, whereas the stored list keeps only their value pointers.
  int ok = Css_StoreCascadeList(p, scratch, out);
  Css_ArenaClear(&p->attribute_arena);  // the attribute's declarations are done with
  return ok;
}

// ---- Cursor ----

int Css_CascadeCursorOpen(CssParser* p, const CssCascadeList* list, uint32_t state,
                          CssCascadeCursor* cursor) {
  // Zeroed `best` entries let the first declaration of a property through, whatever its order.
  std::memset(cursor, 0, sizeof(*cursor));
  cursor->parser = p;
  cursor->list = list;
  cursor->state = state | CSS_STATE_BASE;
  // Css_NextWinningDeclaration advances before it reads.
  cursor->index = -1;
  return 1;
}

// The list belongs to the store and is not freed; with a null list the cursor yields nothing more.
void Css_CascadeCursorClose(CssCascadeCursor* cursor) {
  cursor->list = nullptr;
}

// Walks the list upwards, so one property can be yielded more than once and the caller must let
// the later record override. With color at order 5 and a hover color at order 9, a hover state
// gets both in that sequence, other states just the first.
const DeclarationRecord* Css_NextWinningDeclaration(CssCascadeCursor* cursor, int lock,
                                                    int32_t origin_filter) {
  (void)lock;  // the store's records never move
  const CssCascadeList* list = cursor->list;
  if (!list) return nullptr;
  uint32_t state = cursor->state;
  // Before takes precedence if both bits are set; 0 stands for the element itself.
  uint32_t element_bits = state & kBeforeBit ? kBeforeBit : state & kAfterBit ? kAfterBit : 0;
  while (++cursor->index < list->count) {
    const CssCascadeEntry& e = list->entries[cursor->index];
    // Each pseudo bit the entry asks for must be present in the state.
    if ((e.pseudo_mask & ~state) != 0) continue;
    // Pseudo-element bits must agree exactly, so a cursor for before skips the element's own
    // entries, and the reverse.
    if ((e.pseudo_mask & (kAfterBit | kBeforeBit)) != element_bits) continue;
    // The origin sits in bits 24-27: an order of 0x13000105 yields 3.
    if (origin_filter >= 0 && static_cast<int32_t>((e.order >> 24) & 15) != origin_filter) {
      continue;
    }
    uint8_t id = e.value->value.record.property;
    // The id indexes `best`, so the range test has to come first.
    if (id >= CSS_PROPERTY_NONE || e.order < cursor->best[id]) continue;
    cursor->best[id] = e.order;
    cursor->current = e.value;
    cursor->current_order = e.order;
    return &e.value->value.record;
  }
  return nullptr;
}

void Css_CascadeCursorRelease(CssCascadeCursor* cursor) {
  (void)cursor;
}

void Css_DeclarationApplied(CssCascadeCursor* cursor) {
  (void)cursor;
}

// Wants a single entry that holds the whole mask. With entry masks 2 and 4, asking for 6 gives 0
// here, while Css_ListPseudoBits gives 1.
int Css_ListHasPseudo(const CssParser*, const CssCascadeList* list, uint32_t mask) {
  if (!list) return 0;
  for (int32_t i = 0; i < list->count; ++i) {
    if ((list->entries[i].pseudo_mask & mask) == mask) return 1;
  }
  return 0;
}

// Bits outside 0-31 answer 0, as shifting by them would be undefined.
int Css_TestRecordFlag(const CssParser*, const CssCascadeList* list, int32_t bit) {
  if (!list || bit < 0 || bit >= 32) return 0;
  return (list->pseudo_bits >> bit) & 1;
}

int Css_ListPseudoBits(const CssParser*, const CssCascadeList* list, uint32_t mask) {
  return list && (list->pseudo_bits & mask) != 0;
}

// ---- Style attributes ----

// Points the parser at style-attribute text: origin 3 under its order, no
// pseudo bits, declarations into `arena`.
static void BeginAttributeText(CssParser* p, StrAtom base_url, CssArena* arena, const char* text,
                               int32_t length) {
  // The text is not copied, so it has to stay in place until parsing ends. The parser's previous
  // position is overwritten; callers that need it must save it first.
  p->origin = CSS_ORIGIN_STYLE_ATTRIBUTE;
  p->order = CSS_ORDER_STYLE_ATTRIBUTE;
  p->pseudo_mask = 0;
  p->base_url = base_url;
  p->decl_arena = arena;
  p->start = p->pos = text;
  p->end = text + length;
}

int Css_ParseStyleAttributeText(CssParser* p, StrAtom base_url, const CssDocument* doc,
                                CssNode element, CssArena* scratch, CssDeclList* out) {
  out->first = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  if (!doc->access->Doc_FindAttribute(doc->tree, element, "style", 5, &value, &length) || !value ||
      length <= 0) {
    return 1;
  }
  StrBuf decoded = nullptr;
  if (doc->access->Doc_DecodeAttrToStrBuf) {
    decoded = doc->access->Doc_DecodeAttrToStrBuf(doc->tree, value, length);
    // Nothing in the parser has changed yet, so there is nothing to restore.
    if (!decoded) return 0;
    value = static_cast<const char*>(Mem_LockBuffer(decoded));
    length = Str_BufLength(decoded);
  }
  // Keep the parser's position: a style attribute may be met while a sheet
  // is being read by the same parser.
  const char* saved_start = p->start;
  const char* saved_pos = p->pos;
  const char* saved_end = p->end;
  uint32_t saved_origin = p->origin;
  uint32_t saved_order = p->order;
  int32_t saved_charset = p->charset;
  StrAtom saved_base = p->base_url;
  CssArena* saved_arena = p->decl_arena;
  p->charset = doc->charset;
  // Moves the attribute's declarations later in source order for ties at equal order. The same
  // amount is subtracted at the end, so steps made by parsing itself remain.
  p->sequence += 10000;
  BeginAttributeText(p, base_url, scratch, value, length);
  for (;;) {
    Css_SkipSpace(p);
    // A double quote ends the text just as its end does.
    if (p->pos >= p->end || *p->pos == '"') break;
    const char* before = p->pos;
    char c = *p->pos;
    if (c == ';' || c == '}') {
      ++p->pos;
    } else if (c == '{') {
      Css_ParseDeclarationBlock(p, out);
      // The pseudo words before a block apply to that block alone.
      p->order = CSS_ORDER_STYLE_ATTRIBUTE;
      p->pseudo_mask = 0;
    } else if (c == ':') {
      ++p->pos;
      const auto* pseudo =
          static_cast<const CssPseudoRecord*>(Css_ReadDictionaryWord(p, CSS_DICT_PSEUDOS));
      if (pseudo) {
        // Each known pseudo word adds 256, so two words before a block raise its order by 512.
        // Unknown words change nothing.
        p->order += 1u << 8;
        p->pseudo_mask |= 1u << pseudo->id;
      }
    } else {
      Css_ParseDeclaration(p, out);
    }
    // Guarantees progress: if no branch consumed a byte, the loop would otherwise spin forever on
    // the same one.
    if (p->pos == before) ++p->pos;
  }
  p->sequence -= 10000;
  p->pseudo_mask = 0;
  p->start = saved_start;
  p->pos = saved_pos;
  p->end = saved_end;
  p->origin = saved_origin;
  p->order = saved_order;
  p->charset = saved_charset;
  p->base_url = saved_base;
  p->decl_arena = saved_arena;
  if (decoded) {
    Mem_UnlockBuffer(decoded);
    Mem_FreeBuffer(decoded);
  }
  return 1;
}

namespace {

// A parser for one script style access: the page's owner without its
// default and user sheets, whose rules a style attribute never reads.
struct ScriptParser {
  // The parser is opened with a pointer to this copy, so the struct must stay at its address until
  // the parser is closed.
  CssOwner owner;
  CssParser parser;
  CssArena scratch;
  CssListScratch list;
  bool open;
};

// The struct comes from raw allocated memory, so the fields CloseScriptParser reads are set here,
// even when opening fails. The caller's owner is copied and its flags stay untouched.
bool OpenScriptParser(ScriptParser* s, CssEnvironment* env, const CssOwner* owner) {
  s->owner = owner ? *owner : CssOwner{};
  if (!owner) s->owner.media_mask = 1, s->owner.media_groups = CSS_GROUP_ALL;
  s->owner.css_flags |= CSS_VIEW_NO_DEFAULT_SHEET | CSS_VIEW_NO_USER_SHEET;
  s->scratch = {};
  s->list.count = 0;
  s->list.pseudo_bits = 0;
  s->open = Css_OpenParser(&s->parser, env, &s->owner) != 0;
  return s->open;
}

// Also correct after a failed open: the parser is skipped and the arena still freed.
void CloseScriptParser(ScriptParser* s) {
  if (s->open) Css_CloseParser(&s->parser);
  Css_ArenaFree(&s->scratch);
}

}  // namespace

// Reads the style attribute alone, without matching rules. -6 also stands for text that cannot be
// decoded.
int Css_GetStyleProperty(CssEnvironment* env, const CssOwner* owner, const CssDocument* doc,
                         CssNode element, int32_t index, StrBuf* out) {
  *out = nullptr;
  auto* s = static_cast<ScriptParser*>(Mem_Alloc(sizeof(ScriptParser)));
  if (!s) return -6;
  int result = -6;
  if (OpenScriptParser(s, env, owner)) {
    CssDeclList declarations = {nullptr, nullptr};
    StrAtom base = nullptr;
    const CssCascadeList* list = nullptr;
    if (Css_ParseStyleAttributeText(&s->parser, base, doc, element, &s->scratch, &declarations)) {
      Css_AddToCascadeList(&s->list, &s->parser, declarations.first, 0, -1);
      if (Css_StoreCascadeList(&s->parser, &s->list, &list)) {
        *out = Css_PropertyText(&s->parser.store, list, index);
        if (*out) result = 0;
      }
    }
  }
  // Comes after the property text is built, because that reads the list from this parser's store.
  CloseScriptParser(s);
  Mem_Free(s);
  return result;
}

// Reads the whole attribute, merges in the new value and writes back the text of the merged list,
// so the attribute is replaced rather than patched.
int Css_ParseStyleAttribute(CssEnvironment* env, const CssOwner* owner, const CssDocument* doc,
                            CssNode element, const CssPropertyRecord* property, const char* value,
                            int32_t length, int32_t charset, StrAtom base_url) {
  if (!doc || !doc->access || !doc->access->Doc_LayoutSetAttribute) return -10;
  auto* s = static_cast<ScriptParser*>(Mem_Alloc(sizeof(ScriptParser)));
  if (!s) return -6;
  int result = -6;
  StrBuf text = nullptr;
  if (OpenScriptParser(s, env, owner)) {
    CssParser* p = &s->parser;
    CssDeclList declarations = {nullptr, nullptr};
    const CssCascadeList* list = nullptr;
    if (Css_ParseStyleAttributeText(p, base_url, doc, element, &s->scratch, &declarations)) {
      Css_AddToCascadeList(&s->list, p, declarations.first, 0, -1);
      // The new value wins over the attribute's own declaration of it.
      CssDeclList added = {nullptr, nullptr};
      // The existing declarations were parsed at 10000 above the base, so 20000 makes the new one
      // later and it replaces the old entry at equal order. It is not undone because the parser is
      // closed below.
      p->sequence += 20000;
      p->charset = charset;
      BeginAttributeText(p, base_url, &s->scratch, value ? value : "",
                         value && length > 0 ? length : 0);
      CssPropertyParseFn parse = env->parsers[property->id];
      Css_SkipSpace(p);
      // A property with its own parse function gets the text even when it is empty; the
      // empty-value case applies to the others.
      if (parse) {
        parse(p, property->id, &added);
      } else if (p->pos >= p->end) {
        Css_StoreEmptyValue(p, property->id, &added);
      } else {
        Css_ParseSingleValue(p, property->id, &added);
      }
      // Lets go of the caller's value text once it has been parsed.
      p->start = p->pos = p->end = nullptr;
      Css_AddToCascadeList(&s->list, p, added.first, 0, -1);
      if (Css_StoreCascadeList(p, &s->list, &list)) {
        text = Css_DeclarationsText(&p->store, list);
      }
    }
  }
  CloseScriptParser(s);
  Mem_Free(s);
  if (!text) return -6;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  // The script parser is already gone here, so the document's handler runs with nothing but the
  // finished text still held. The buffer stays locked during the call because `bytes` points into
  // it.
  result = doc->access->Doc_LayoutSetAttribute(doc->tree, element, "style", 5, bytes,
                                               Str_BufLength(text));
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return result;
}
