// Page element records and their node records: creation, linking, lookup,
// release and removal, and the focus restore position.
#include "engine/page_elements.h"

#include <cstddef>
#include <cstring>

#include "base/mem.h"
#include "engine/instance.h"
#include "engine/object_records.h"
#include "engine/page_fonts.h"
#include "engine/page_sheets.h"
#include "engine/settings.h"
#include "engine/views.h"
#include "markup/render/render_tree.h"

namespace {

// Keeps a two-level tree under the page's page_records list: element records, and under each the
// node records that say what the element links to, names or handles. A New function makes a loose
// node record, Page_LinkRecord hangs it under its element and carries its flags up, and the Set
// functions change a record already there or make one. Node records hold atoms, text buffers and
// script references in plain words, so ReleaseHeld has to run over them before their cells are
// freed. Removing an element also clears the focus orders, the frame's focus words and the restore
// candidate that name its cell.
PageNodeSequenceFn g_sequence = nullptr;
// Shared by every page, like the sequence hook. While it is null, script references are dropped
// from records without a call.
PageScriptRelease g_script_release = nullptr;

constexpr uint32_t kTabOrderSecondary = 4;  // FOCUS_BITS: the secondary order is kept

TreeStore* Store(PageObject* p) {
  return &p->store;
}

EngineInstance* Engine(const PageObject* p) {
  return p->frame->frame_class->engine;
}

// Decides both how large a cell is made and whether the second word may be touched. A kind that
// starts to use that word must be added here, or its cells end before it.
bool HasSecond(int16_t kind) {
  return kind == PNR_LINK || kind == PNR_MAP_NAME || kind == PNR_LABEL ||
         kind == PNR_ATTR_HANDLER || kind == PNR_SCRIPT_HANDLER || kind == PNR_MODULE;
}

int32_t NodeBytes(int16_t kind) {
  return HasSecond(kind) ? int32_t(sizeof(PageNodeRecord))
                         : int32_t(offsetof(PageNodeRecord, second));
}

// Makes a zeroed record that is not linked anywhere yet. On 0 nothing was taken over: the caller
// still owns what it passed in value and second and has to release it.
CellRef NewNode(PageObject* p, int16_t kind, uint16_t flags, int32_t event, intptr_t value,
                intptr_t second, int32_t size = 0) {
  if (!(p->flags & PAGE_LISTS)) return 0;
  const CellRef r = Coll_TreeNewNodeZeroed(Store(p), size > 0 ? size : NodeBytes(kind));
  if (r == 0) return 0;
  // The address is taken after the allocation, which may have moved every record.
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  n->kind = kind;
  n->record_flags = flags;
  n->event = event;
  n->value = value;
  // Cells of the other kinds end before this word, so an unconditional write would run past them.
  if (HasSecond(kind)) n->second = second;
  return r;
}

intptr_t AtomWord(StrAtom atom) {
  return reinterpret_cast<intptr_t>(atom);
}
StrAtom WordAtom(intptr_t word) {
  return reinterpret_cast<StrAtom>(word);
}
// Null passes through, so an absent URL or target is stored as 0 and Drop later skips it.
StrAtom Ref(StrAtom atom) {
  return atom != nullptr ? Str_AtomAddRef(atom) : nullptr;
}
// Clearing the word makes a second release of the same record harmless.
void Drop(intptr_t* word) {
  if (*word != 0) Str_AtomRelease(WordAtom(*word));
  *word = 0;
}

CellRef FirstChild(const PageObject* p, CellRef r) {
  return r != 0 ? Coll_TreeLinks(&p->store, r)->first_child : 0;
}
CellRef NextSibling(const PageObject* p, CellRef r) {
  return Coll_TreeLinks(&p->store, r)->next;
}

// The focus restore candidate follows the element records in document
// order until one at or past the position turns up.
void FollowRestore(PageObject* p, CellRef r, intptr_t node, uint32_t flags) {
  PageElementState& s = p->elements;
  // A negative position means there is nothing to restore or the search has ended. Records made
  // after that return here at once.
  if (s.restore_position < 0 || (flags & PEL_AREA_COPY) || g_sequence == nullptr) return;
  const int32_t number = g_sequence(p, node);
  // A node without a sequence number cannot be compared, so the candidate stays as it was.
  if (number < 0) return;
  if (number > s.restore_position) {
    bool nearer = s.restore_candidate == 0;
    if (!nearer) {
      const int32_t old = g_sequence(p, Page_ElementAt(p, s.restore_candidate)->node);
      // The nearer side wins and a tie keeps the earlier record. With position 10 and a candidate
      // at 7, a record at 12 replaces it (3 > 2), while one at 13 does not (3 > 3 fails). A
      // candidate whose node no longer has a number always gives way.
      nearer = old < 0 || s.restore_position - old > number - s.restore_position;
    }
    if (nearer) s.restore_candidate = r;
    // Ends the search: later records in document order could only be farther away.
    s.restore_position = -1;
    return;
  }
  // Still at or before the position, so this record is at least as near as the ones before it.
  // This relies on records being made in document order.
  s.restore_candidate = r;
  if (number == s.restore_position) s.restore_position = -1;
}

// Gives up what a record owns, by its kind, and leaves the cell linked. Kinds that fall to the
// default hold plain values or cells and own nothing.
void ReleaseHeld(PageObject* p, CellRef r) {
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  switch (n->kind) {
    case PNR_LINK:
      Drop(&n->value);
      Drop(&n->second);
      break;
    case PNR_MAP_NAME:
    case PNR_LABEL:
      // The second word of these kinds is the resolved target, not an atom, so only the name is
      // released.
      Drop(&n->value);
      break;
    case PNR_ATTR_HANDLER:
    case PNR_SCRIPT_HANDLER: {
      if (n->value != 0) Mem_FreeBuffer(reinterpret_cast<StrBuf>(n->value));
      n->value = 0;
      if (n->record_flags & PNR_SCRIPT_REF) {
        const intptr_t script = n->second;
        // The word and its flag are cleared before the hook is called, so a call back into this
        // record finds no script to release again.
        n->second = 0;
        n->record_flags &= uint16_t(~PNR_SCRIPT_REF);
        if (script != 0 && g_script_release != nullptr) g_script_release(p, script);
      }
      break;
    }
    case PNR_MODULE: {
      // Module records keep their release function in the second word and the callback in value.
      auto release = reinterpret_cast<PageRecordRelease>(n->second);
      if (release != nullptr) release(p, Page_NodeRecordAt(p, r));
      break;
    }
    default:
      break;
  }
}

// Releases only what the children hold. The cells stay linked, and freeing them is left to the
// caller.
void ReleaseChildren(PageObject* p, CellRef element) {
  for (CellRef c = FirstChild(p, element); c != 0; c = NextSibling(p, c)) {
    // The children of a MAP record are area shapes, not node records.
    if (Page_NodeRecordAt(p, c)->kind == PAGE_RECORD_ELEMENT) continue;
    ReleaseHeld(p, c);
  }
}

// Unlinks a record from one focus order (links a and a + 1).
void UnlinkOrder(PageObject* p, CellRef r, int prev_link, int end_first) {
  // prev_link is the index of the previous link and the next link follows it. end_first picks the
  // matching pair of ends: 0 for the primary order, 2 for the secondary.
  PageElementRecord* e = Page_ElementAt(p, r);
  const CellRef prev = e->order[prev_link];
  const CellRef next = e->order[prev_link + 1];
  e->order[prev_link] = e->order[prev_link + 1] = 0;
  if (prev != 0) Page_ElementAt(p, prev)->order[prev_link + 1] = next;
  if (next != 0) Page_ElementAt(p, next)->order[prev_link] = prev;
  CellRef* ends = &p->elements.order_ends[end_first];
  for (int i = 0; i < 2; ++i) {
    // An end is cleared, not moved to the neighbour, and the stale flag asks for a rebuild.
    // Removing C from A, B, C leaves B without a next and the last end 0; removing B only joins A
    // and C and needs no rebuild.
    if (ends[i] == r) {
      ends[i] = 0;
      p->flags |= PAGE_ORDERS_STALE;
    }
  }
}

// The search includes start itself, and a start of 0 means the first child. Records marked removed
// are passed over although they are still linked.
CellRef FindChild(PageObject* p, CellRef parent, CellRef start, int16_t kind, bool by_value,
                  intptr_t value) {
  if (parent == 0) return 0;
  for (CellRef c = start != 0 ? start : FirstChild(p, parent); c != 0; c = NextSibling(p, c)) {
    const PageNodeRecord* n = Page_NodeRecordAt(p, c);
    if (n->kind != kind || (n->record_flags & PNR_REMOVED)) continue;
    if (by_value && n->value != value) continue;
    return c;
  }
  return 0;
}

// The next record of a kind after `c` (a start of 0 would mean the first).
CellRef FindAfter(PageObject* p, CellRef parent, CellRef c, int16_t kind) {
  const CellRef next = NextSibling(p, c);
  // Handing on a 0 here would begin again at the first child, and a loop over the matches would
  // never end.
  return next != 0 ? FindChild(p, parent, next, kind, false, 0) : 0;
}

}  // namespace

void Page_SetNodeSequenceHook(PageNodeSequenceFn hook) {
  g_sequence = hook;
}

int32_t Page_NodeSequence(PageObject* page, intptr_t node) {
  return g_sequence != nullptr && node != 0 ? g_sequence(page, node) : -1;
}

void Page_SetScriptReleaseHook(PageScriptRelease hook) {
  g_script_release = hook;
}

// The cast is not checked: the caller must know that the cell holds an element record, and must
// fetch the address again after anything that may allocate.
PageElementRecord* Page_ElementAt(const PageObject* p, CellRef r) {
  return static_cast<PageElementRecord*>(Coll_TreePayload(&p->store, r));
}

PageNodeRecord* Page_NodeRecordAt(const PageObject* p, CellRef r) {
  return static_cast<PageNodeRecord*>(Coll_TreePayload(&p->store, r));
}

int Page_IsFocusable(const PageElementRecord* e) {
  return (e->flags & PEL_LINK) && !(e->flags & (PEL_NO_RECT | PEL_UNFOCUSABLE | PEL_PENDING));
}

int Page_IsTabFocusable(const PageElementRecord* e) {
  return Page_IsFocusable(e) && !(e->flags & PEL_SKIP_TAB);
}

// An element that is itself a link does not count as a map user, even when it names a map.
int Page_HasUsableMap(const PageElementRecord* e) {
  return (e->flags & PEL_USES_MAP) && !(e->flags & (PEL_LINK | PEL_MAP_UNUSED));
}

// Appends the record to the page's list, so list order is the order of creation. Answers 0 when
// the page takes no records or memory runs out.
CellRef Page_NewElementRecord(PageObject* p, CellRef box, intptr_t node, uint32_t flags) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0) return 0;
  const CellRef r = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(PageElementRecord)));
  if (r == 0) return 0;
  PageElementRecord* e = Page_ElementAt(p, r);
  e->kind = PAGE_RECORD_ELEMENT;
  e->node = node;
  e->flags = flags;
  e->box = box;
  Coll_TreeInsertBefore(Store(p), p->page_records, 0, r);
  // The element keeps its first record, so that finding it costs one look.
  RenderTree* tree = p->frame != nullptr ? &p->frame->viewport.tree : nullptr;
  // Only a box of the element kind has this slot, and a slot already filled is left alone. Area
  // copies never claim it.
  if (!(flags & PEL_AREA_COPY) && tree != nullptr && tree->store.root != 0 && box != 0 &&
      Box_Kind(tree, box) == BOX_KIND_ELEMENT && Box_GetRef(tree, box, ELEM_PAGE_RECORD) == 0)
    Box_SetRef(tree, box, ELEM_PAGE_RECORD, r);
  FollowRestore(p, r, node, flags);
  return r;
}

// Appends the child and raises the element and page flags that follow from it. A node record
// linked by other means does not get this, so its URL would not make the element a link.
int Page_LinkRecord(PageObject* p, CellRef parent, CellRef child) {
  if (parent == 0 || child == 0) return 0;
  if (!Coll_TreeInsertBefore(Store(p), parent, 0, child)) return 0;
  PageElementRecord* e = Page_ElementAt(p, parent);
  const uint16_t child_flags = Page_NodeRecordAt(p, child)->record_flags;
  e = Page_ElementAt(p, parent);
  // The page flag is read at the moment of linking, so it marks elements that gain a record while
  // it is set, even ones made earlier.
  if (p->flags & PAGE_NOT_FOCUSABLE) e->flags |= PEL_UNFOCUSABLE;
  if (!(e->flags & PEL_LINK) && (child_flags & PNR_HAS_URL)) e->flags |= PEL_LINK;
  if (child_flags & PNR_CAPTURE) p->flags |= PAGE_HAS_CAPTURE;
  return 1;
}

CellRef Page_FindChildRecord(PageObject* p, CellRef parent, CellRef start, int16_t kind) {
  return FindChild(p, parent, start, kind, false, 0);
}

CellRef Page_FindChildRecordByValue(PageObject* p, CellRef parent, int16_t kind, intptr_t value) {
  return FindChild(p, parent, 0, kind, true, value);
}

// Takes its own references, and only once the cell exists, so a failure leaves the caller's counts
// untouched. Without a URL the record is still made, but answers no event.
CellRef Page_NewLinkRecord(PageObject* p, StrAtom url, StrAtom target) {
  const bool has_url = url != nullptr;
  const CellRef r = NewNode(p, PNR_LINK, has_url ? PNR_HAS_URL : 0,
                            has_url ? PNR_EVENT_ACTIVATE : PNR_EVENT_NONE, 0, 0);
  if (r == 0) return 0;
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  n->value = AtomWord(Ref(url));
  n->second = AtomWord(Ref(target));
  return r;
}

// Stores the link record's cell, not its address, so the value stays good when the store moves its
// records. It is not owned and ReleaseHeld leaves it alone.
CellRef Page_NewKind1Record(PageObject* p, CellRef link_record) {
  return NewNode(p, PNR_SERVER_MAP, 0, PNR_EVENT_ACTIVATE, intptr_t(link_record), 0);
}

CellRef Page_NewMapNameRecord(PageObject* p, const char* bytes, int32_t length) {
  StrAtom name = Str_AtomFromBytes(bytes, length);
  if (name == nullptr) return 0;
  const CellRef r = NewNode(p, PNR_MAP_NAME, 0, PNR_EVENT_NONE, AtomWord(name), 0);
  // The atom's reference passes to the record; without a record it has to be given back here.
  if (r == 0) Str_AtomRelease(name);
  return r;
}

CellRef Page_NewIndexRecord(PageObject* p, intptr_t value) {
  return NewNode(p, PNR_RADIO, 0, PNR_EVENT_CLICK, value, 0);
}

CellRef Page_NewKind4Record(PageObject* p, intptr_t value) {
  return NewNode(p, PNR_CHECKBOX, 0, PNR_EVENT_CLICK, value, 0);
}

CellRef Page_NewTextRecord(PageObject* p, const char* bytes, int32_t length) {
  StrAtom target = nullptr;
  // Null bytes are allowed and give a label without a target. Only a failed atom answers 0.
  if (bytes != nullptr && (target = Str_AtomFromBytes(bytes, length)) == nullptr) return 0;
  const CellRef r = NewNode(p, PNR_LABEL, 0, PNR_EVENT_NONE, AtomWord(target), 0);
  if (r == 0 && target != nullptr) Str_AtomRelease(target);
  return r;
}

CellRef Page_NewPairRecord(PageObject* p, intptr_t value, intptr_t second) {
  // A label's pair: the "for" name (an atom, given a reference) and the
  // target once resolved.
  const CellRef r = NewNode(p, PNR_LABEL, 0, PNR_EVENT_NONE, 0, second);
  if (r != 0) Page_NodeRecordAt(p, r)->value = AtomWord(Ref(WordAtom(value)));
  return r;
}

CellRef Page_NewAttrTextRecord(PageObject* p, int32_t key, const char* text, int32_t length,
                               uint16_t record_flags) {
  StrBuf copy = Str_BufFromBytes(text, length);
  if (copy == nullptr) return 0;
  // The script bit is masked out because this record holds source text only. With the bit set,
  // Page_SetAttrTextRecord would take the handler as compiled and never replace the text.
  const CellRef r = NewNode(p, PNR_ATTR_HANDLER, uint16_t(record_flags & ~PNR_SCRIPT_REF), key,
                            reinterpret_cast<intptr_t>(copy), 0);
  if (r == 0) Mem_FreeBuffer(copy);
  return r;
}

// The record takes over the caller's script reference without adding one, and gives it up through
// the release hook. When 0 is answered the reference is still the caller's.
CellRef Page_NewHandlerRecord(PageObject* p, int32_t key, intptr_t script, uint16_t record_flags) {
  return NewNode(p, PNR_SCRIPT_HANDLER, uint16_t(record_flags | PNR_SCRIPT_REF), key, 0, script);
}

CellRef Page_NewCallbackRecord(PageObject* p, int32_t event, uint16_t subkind_flags,
                               intptr_t callback, PageRecordRelease release, int32_t size) {
  // size counts from the value word on, so it includes the callback and the release function; a
  // module's own data starts behind those two.
  const int32_t bytes = int32_t(offsetof(PageNodeRecord, value)) +
                        (size < PAGE_NODE_RECORD_MIN_MODULE ? PAGE_NODE_RECORD_MIN_MODULE : size);
  // The cell is never smaller than a whole node record, since NewNode writes both value and
  // second.
  const int32_t total = bytes < int32_t(sizeof(PageNodeRecord)) ? int32_t(sizeof(PageNodeRecord))
                                                                   : bytes;
  return NewNode(p, PNR_MODULE, subkind_flags, event, callback, reinterpret_cast<intptr_t>(release),
                 total);
}

CellRef Page_NewKind10Record(PageObject* p, intptr_t value) {
  return NewNode(p, PNR_MARQUEE, PNR_MARQUEE_MARK, PNR_EVENT_MOUSEDOWN, value, 0);
}

// The event word holds a set of events here, as the flag says. Page_FirstChildOfEvent compares the
// whole word, so it finds such a record only by its exact mask.
CellRef Page_NewPseudoRecord(PageObject* p, int32_t event_mask, intptr_t style) {
  return NewNode(p, PNR_PSEUDO, PNR_EVENT_MASK, event_mask, style, 0);
}

// Changes the element's first link record in place, or makes and links one. The record takes its
// own references to both atoms.
CellRef Page_SetLinkRecord(PageObject* p, CellRef element, StrAtom url, StrAtom target) {
  CellRef r = Page_FindChildRecord(p, element, 0, PNR_LINK);
  if (r == 0) {
    r = Page_NewLinkRecord(p, url, target);
    if (r == 0) return 0;
    Page_LinkRecord(p, element, r);
    return r;
  }
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  // The old words are saved and released only after the new references are taken. If the same atom
  // is set again, its count cannot reach zero in between.
  const intptr_t old_url = n->value, old_target = n->second;
  n->value = AtomWord(Ref(url));
  n->second = AtomWord(Ref(target));
  // The event and the URL flag change together with the URL, as in a newly made link record.
  n->event = url != nullptr ? PNR_EVENT_ACTIVATE : PNR_EVENT_NONE;
  n->record_flags = uint16_t(url != nullptr ? (n->record_flags | PNR_HAS_URL)
                                            : (n->record_flags & ~PNR_HAS_URL));
  if (old_url != 0) Str_AtomRelease(WordAtom(old_url));
  if (old_target != 0) Str_AtomRelease(WordAtom(old_target));
  if (url != nullptr) Page_ElementAt(p, element)->flags |= PEL_LINK;
  return r;
}

CellRef Page_SetMapName(PageObject* p, CellRef element, const char* bytes, int32_t length) {
  CellRef r = Page_FindChildRecord(p, element, 0, PNR_MAP_NAME);
  if (r != 0) {
    StrAtom name = Str_AtomFromBytes(bytes, length);
    // On failure the old name and its resolved target are still in place.
    if (name == nullptr) return 0;
    PageNodeRecord* n = Page_NodeRecordAt(p, r);
    const intptr_t old = n->value;
    n->value = AtomWord(name);
    n->second = 0;  // resolved again against the new name
    if (old != 0) Str_AtomRelease(WordAtom(old));
  } else {
    r = Page_NewMapNameRecord(p, bytes, length);
    if (r == 0) return 0;
    const CellRef server = Page_FindChildRecord(p, element, 0, PNR_SERVER_MAP);
    if (server != 0) {
      // The map name goes ahead of a server map record, so a walk over the children meets it
      // first.
      Coll_TreeInsertBefore(Store(p), element, server, r);
    } else {
      Page_LinkRecord(p, element, r);
    }
  }
  // Looked up only now, because making the map name record may have moved the element.
  PageElementRecord* e = Page_ElementAt(p, element);
  // The mark belonged to the old name; the new one has yet to be resolved.
  e->flags = (e->flags | PEL_USES_MAP) & ~uint32_t(PEL_MAP_UNUSED);
  // The rings of the map's areas may reach beyond the image: their reach
  // is followed after each layout. Without the record the image still
  // works; only its reach goes unmeasured.
  if (e->box != 0) Page_FollowGeometry(p, e->box);
  return r;
}

// Replaces name and target together, so a target found for the old name does not stay with the new
// one. The new atom is referenced before the old one is released, as they may be the same.
CellRef Page_SetPairRecord(PageObject* p, CellRef element, intptr_t value, intptr_t second) {
  CellRef r = Page_FindChildRecord(p, element, 0, PNR_LABEL);
  if (r == 0) {
    r = Page_NewPairRecord(p, value, second);
    if (r != 0) Page_LinkRecord(p, element, r);
    return r;
  }
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  const intptr_t old = n->value;
  n->value = AtomWord(Ref(WordAtom(value)));
  n->second = second;
  if (old != 0) Str_AtomRelease(WordAtom(old));
  return r;
}

CellRef Page_SetAttrTextRecord(PageObject* p, CellRef element, int32_t key, const char* bytes,
                               int32_t length) {
  // With element 0 a new record is made and answered unlinked, and the caller has to link it.
  CellRef r = element != 0 ? Page_FirstChildOfEvent(p, element, PNR_ATTR_HANDLER, key) : 0;
  if (r == 0) {
    r = Page_NewAttrTextRecord(p, key, bytes, length, 0);
    if (r != 0) Page_LinkRecord(p, element, r);
    return r;
  }
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  if (n->record_flags & PNR_SCRIPT_REF) return r;  // the compiled handler stays
  StrBuf text = reinterpret_cast<StrBuf>(n->value);
  // An existing buffer is reused. The assignment may answer another buffer, so the result is
  // stored back into the record.
  StrBuf copy = text != nullptr ? Str_BufAssignBytes(text, bytes, length)
                                : Str_BufFromBytes(bytes, length);
  if (copy == nullptr) return 0;
  Page_NodeRecordAt(p, r)->value = reinterpret_cast<intptr_t>(copy);
  return r;
}

CellRef Page_FirstChildOfEvent(PageObject* p, CellRef element, int16_t kind, int32_t event) {
  for (CellRef c = Page_FindChildRecord(p, element, 0, kind); c != 0;
       c = FindAfter(p, element, c, kind)) {
    if (Page_NodeRecordAt(p, c)->event == event) return c;
  }
  return 0;
}

void Page_SetScriptRef(PageObject* p, CellRef r, intptr_t script) {
  PageNodeRecord* n = Page_NodeRecordAt(p, r);
  if (!HasSecond(n->kind)) return;
  // Setting the script the record already holds skips the release, which could otherwise free the
  // very script being stored.
  if ((n->record_flags & PNR_SCRIPT_REF) && n->second != 0 && n->second != script &&
      g_script_release != nullptr) {
    const intptr_t old = n->second;
    n->second = 0;
    g_script_release(p, old);
    // The hook runs code outside this file that may allocate in the page's store, so the record's
    // address is fetched again.
    n = Page_NodeRecordAt(p, r);
  }
  n->second = script;
  n->record_flags |= PNR_SCRIPT_REF;
}

// A handler is identified by event, script and phase together: the same script may be linked once
// capturing and once not, as two records.
CellRef Page_FindHandlerRecord(PageObject* p, CellRef element, int32_t key, intptr_t script,
                               int capture) {
  for (CellRef c = Page_FindChildRecord(p, element, 0, PNR_SCRIPT_HANDLER); c != 0;
       c = FindAfter(p, element, c, PNR_SCRIPT_HANDLER)) {
    const PageNodeRecord* n = Page_NodeRecordAt(p, c);
    const bool captures = (n->record_flags & PNR_CAPTURE) != 0;
    if (n->event == key && n->second == script && captures == (capture != 0)) return c;
  }
  return 0;
}

void Page_ReleaseRecord(PageObject* p, CellRef r) {
  if (r != 0) ReleaseHeld(p, r);
}

// Releases what the node records of all elements hold, but leaves every cell in the list. Other
// kinds of record in the list are passed over.
void Page_ReleaseRecords(PageObject* p) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0) return;
  for (CellRef e = FirstChild(p, p->page_records); e != 0; e = NextSibling(p, e)) {
    if (Page_ElementAt(p, e)->kind == PAGE_RECORD_ELEMENT) ReleaseChildren(p, e);
  }
}

// The cell is freed at the end, so everything here that names it is cleared first. A record of 0
// is accepted and ignored.
void Page_RemoveElementRecord(PageObject* p, CellRef r) {
  if (r == 0) return;
  UnlinkOrder(p, r, PEL_PRIMARY_PREV, 0);
  const uint32_t focus_bits = uint32_t(Engine(p)->applied[ENG_SET_FOCUS_BITS]);
  // The secondary links are kept only under this setting, so they are unlinked only then.
  if (focus_bits & kTabOrderSecondary) UnlinkOrder(p, r, PEL_SECONDARY_PREV, 2);
  FrameRecord* f = p->frame;
  if (f != nullptr) {
    if (f->focused_record == intptr_t(r)) f->focused_record = 0;
    if (f->previous_focused_record == intptr_t(r)) f->previous_focused_record = 0;
  }
  if (p->elements.restore_candidate == r) p->elements.restore_candidate = 0;
  // Has to come before the subtree is freed, while the children can still be reached to release
  // their atoms, buffers and scripts.
  ReleaseChildren(p, r);
  Coll_TreeDetach(Store(p), r);
  Coll_TreeFreeSubtree(Store(p), r);
}

// Records of nodes outside the document lead the page's list, so that a
// look for one passes those only; a box that adopts one moves it to the
// end, where the records made for boxes go.
CellRef Page_DetachedNodeRecord(PageObject* p, intptr_t node, int create) {
  if (!(p->flags & PAGE_LISTS) || p->page_records == 0 || node == 0) return 0;
  // The flag spares pages that never had such a record the look through the list.
  if (p->flags & PAGE_HAS_DETACHED) {
    CellRef e = FirstChild(p, p->page_records);
    for (; e != 0; e = NextSibling(p, e)) {
      const PageElementRecord* r = Page_ElementAt(p, e);
      // The first record that is not detached ends the search. In D1, D2, B1, B2 an unknown node
      // is given up at B1.
      if (r->kind != PAGE_RECORD_ELEMENT || !(r->flags & PEL_DETACHED)) break;
      if (r->node == node) return e;
    }
    // The walk stopped at the very first record, or the list is empty, so no detached record is
    // left and later lookups can skip the walk.
    if (e == FirstChild(p, p->page_records)) p->flags &= ~uint32_t(PAGE_HAS_DETACHED);
  }
  if (!create) return 0;
  // Not focusable, no candidate for the focus a reload gives back, and
  // never a stop for the document's events: it has no place in the
  // document until a box adopts it.
  const CellRef r = Coll_TreeNewNodeZeroed(Store(p), int32_t(sizeof(PageElementRecord)));
  if (r == 0) return 0;
  PageElementRecord* e = Page_ElementAt(p, r);
  e->kind = PAGE_RECORD_ELEMENT;
  e->node = node;
  e->flags = PEL_DETACHED | PEL_NO_RECT | PEL_SKIP_TAB;
  // Put in front of the first record; in an empty list that is 0, which appends.
  if (!Coll_TreeInsertBefore(Store(p), p->page_records, FirstChild(p, p->page_records), r)) {
    Coll_TreeFreeSubtree(Store(p), r);
    return 0;
  }
  p->flags |= PAGE_HAS_DETACHED;
  return r;
}

CellRef Page_AdoptDetachedRecord(PageObject* p, CellRef box, intptr_t node, uint32_t flags) {
  const CellRef r = Page_DetachedNodeRecord(p, node, 0);
  if (r == 0) return 0;
  PageElementRecord* e = Page_ElementAt(p, r);
  e->box = box;
  // The link bit was earned by a URL record linked while the element was detached, and that child
  // stays. The detached, no-rectangle and skip-tab bits fall away unless the caller passes them.
  e->flags = flags | (e->flags & PEL_LINK);
  e->record_flags = 0;  // its rectangle is found afresh for the new box
  // Left in front without its detached bit, the record would end every lookup early and hide the
  // detached records behind it. The cell stays the same, so references to it hold.
  Coll_TreeDetach(Store(p), r);
  Coll_TreeInsertBefore(Store(p), p->page_records, 0, r);
  return r;
}

void Page_ForgetDetachedNode(PageObject* p, intptr_t node) {
  if (!(p->flags & PAGE_HAS_DETACHED)) return;
  // A node without a detached record gives 0, which the removal ignores.
  Page_RemoveElementRecord(p, Page_DetachedNodeRecord(p, node, 0));
}

void Page_RemoveAreaRecords(PageObject* p, CellRef r) {
  if (r == 0 || !(Page_ElementAt(p, r)->flags & PEL_USES_MAP)) return;
  // The area copies stand directly before their image's record, so the walk goes backwards and
  // stops at the first record that is not a copy. In A, c1, c2, image it removes c2, then c1, and
  // stops at A.
  CellRef c = Coll_TreePrevSibling(Store(p), r);
  while (c != 0 && c != r && (Page_ElementAt(p, c)->flags & PEL_AREA_COPY)) {
    // Read before the removal, which frees the cell that holds the link.
    const CellRef before = Coll_TreePrevSibling(Store(p), c);
    Page_RemoveElementRecord(p, c);
    c = before;
  }
}

// Counts every record in the list, detached ones too, so a number holds only until the list
// changes. Page_ElementRecordAt counts the same way and turns the number back into the record.
int32_t Page_ElementRecordNumber(PageObject* p, CellRef record) {
  if (record == 0 || p->page_records == 0) return -1;
  int32_t n = 0;
  for (CellRef e = FirstChild(p, p->page_records); e != 0; e = NextSibling(p, e), ++n) {
    if (e == record) return n;
  }
  return -1;
}

// Answers -1 both when nothing is focused and when the focused record is not in this page's list.
int32_t Page_FocusNumber(PageObject* p) {
  const FrameRecord* f = p->frame;
  if (f == nullptr || f->focused_record == 0) return -1;
  return Page_ElementRecordNumber(p, CellRef(f->focused_record));
}

CellRef Page_ElementRecordAt(PageObject* p, int32_t n) {
  if (n < 0 || !(p->flags & PAGE_LISTS) || p->page_records == 0) return 0;
  for (CellRef e = FirstChild(p, p->page_records); e != 0; e = NextSibling(p, e)) {
    // The count is tested before it is lowered: for n = 2 the third record is the one answered. A
    // record of another kind at that place gives 0, not the next element.
    if (n-- == 0) return Page_ElementAt(p, e)->kind == PAGE_RECORD_ELEMENT ? e : 0;
  }
  return 0;
}

// Releases what the page's records, sheets, fonts and values hold. The element cells are not freed
// here.
void Page_ReleaseRecordContents(PageObject* p) {
  if (!(p->flags & (PAGE_LISTS | PAGE_KEPT))) return;
  if (p->page_records != 0) Page_ReleaseRecords(p);
  Page_ReleaseSheets(p);
  Page_ReleaseFonts(p);
  Page_ReleaseValues(p);
  // The candidate and the order ends are bare cell names that own nothing, so they are simply
  // forgotten.
  p->elements.restore_candidate = 0;
  for (CellRef& end : p->elements.order_ends) end = 0;
}
