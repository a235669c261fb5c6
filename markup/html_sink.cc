/*
 * Builds a DOM tree from HTML while it is being tokenized. A write pumps the bytes through a
 * tokenizer, and the tokens reach Doc_HtmlDispatchToken, where a hook may answer them before the
 * built-in handling does. Tag handling goes by the element's class and content flags: it drops the
 * tag, supplies implied elements, and opens or closes nodes at the insertion point s->current.
 * Flags and depth counters in the instance mirror what is open, and Doc_HtmlCloseElements undoes
 * them. Begin comes first, then writes, then Doc_HtmlEndDocument and Release; a charset switch
 * goes through Restart, and a fragment is bracketed by its two calls.
 */
#include "markup/html_sink.h"

#include "markup/doc_handler.h"

#include <algorithm>
#include <cstring>

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/attr_decode.h"
#include "markup/attr_values.h"
#include "markup/byte_words.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/text_references.h"

namespace {

// The pieces of the tree a rule names, by tag id.
const HtmlElementInfo* Tag(int32_t id) {
  return Doc_HtmlElementInfoAt(nullptr, id);
}
// A null element gives -1, so callers can compare the result of a failed search with a tag id
// without a null check of their own.
int32_t IdOf(const HtmlElementInfo* info) {
  return info ? Doc_NameId(info) : -1;
}
bool Has(const HtmlElementInfo* info, uint32_t flag) {
  return info != nullptr && (info->content_flags & flag) != 0;
}

// The three white-space states are dropped together whenever a token adds to the tree; a start or
// end tag then sets anew those its element asks for.
constexpr uint32_t kSkipBits = SINK_SKIP_SPACE_START | SINK_SKIP_SPACE_END | SINK_DROP_NEWLINE;
constexpr uint32_t kMimeTextHtml = 10;
constexpr int32_t kMaxReferenceBytes = 32;  // a reference expands into at most this much
constexpr uint32_t kTreeParsePoint = DOM_TREE_PARSE_POINT;
constexpr int64_t kTextStoreSlack = 4096;      // beyond the chunk: references, fixed texts
constexpr int64_t kTextStoreMax = 0x7FFFF000;  // the store's own limit, page-aligned

// Results of the rules: done (also "ignored"), or out of memory.
constexpr int kOk = 1;
constexpr int kFailed = 0;

// Stands in when the caller passes no services. s->services is therefore never null after Begin,
// and the code tests just the individual callbacks.
const HtmlSinkServices kNoServices = {};

// The slot of a name (at least one byte) in a table of `slots` (a power
// of 2) that remembers names: picked by its length and end bytes.
int32_t NameSlot(const char* name, int32_t n, int32_t slots) {
  // Bytes are taken as written, so "td" and "TD" use different slots. In a table of 64 slots "td"
  // gives 2*7 + 116 + 100*3 = 430, and 430 & 63 = 46. Names that share a slot replace one another,
  // so users must compare the stored name as well.
  return int32_t((uint32_t(n) * 7 + uint8_t(name[0]) + uint8_t(name[n - 1]) * 3) &
                 uint32_t(slots - 1));
}

DomTree* TreeOf(HtmlSinkInstance* s) {
  return s->tree;
}

uint32_t RawBits(const HtmlSinkInstance* s) {
  return s->tokenizer.base.flags & XML_TOK_RAW_MASK;
}
// Replaces the raw-text mode and leaves the tokenizer's other flags alone. `element` is the tag id
// whose end tag ends the mode; EndTag passes other end tags on as text. Bits 0 with element -1
// returns to normal markup.
void SetRaw(HtmlSinkInstance* s, uint32_t bits, int32_t element) {
  s->tokenizer.base.flags = (s->tokenizer.base.flags & ~XML_TOK_RAW_MASK) | bits;
  s->rawElement = element;
}

const HtmlElementInfo* InfoOf(HtmlSinkInstance* s, CellRef node) {
  return Doc_HtmlNodeInfo(s->tree, node);
}
bool IsElement(HtmlSinkInstance* s, CellRef node) {
  return node != 0 && Doc_NodeType(s->tree, node)->kind == DOM_KIND_ELEMENT;
}
bool CurrentIs(HtmlSinkInstance* s, int32_t tag) {
  // Only an element has a tag id of 0 or more.
  int32_t id = Doc_HtmlTagOf(s->tree, s->current);
  return id == tag && (id >= 0 || IsElement(s, s->current));
}

void SetParsePoint(HtmlSinkInstance* s, CellRef node, int32_t edge) {
  if (s->flags & SINK_FRAGMENT) return;  // the document's parse position stays
  s->tree->parseNode = node;
  s->tree->parseEdge = edge;
  s->tree->flags |= kTreeParsePoint;
}

// A mutation callback that returns 0 makes the caller fail, which aborts the parse. Fragments and
// instances without the callback report success, so callers need no test of their own.
bool Notify(HtmlSinkInstance* s, int32_t code, CellRef node) {
  return (s->flags & SINK_FRAGMENT) || s->services->mutation == nullptr ||
         s->services->mutation(s->services->context, code, node) != 0;
}

uint32_t SheetInBody(const HtmlSinkInstance* s) {
  return (s->flags & SINK_IN_BODY) ? uint32_t(SINK_SHEET_IN_BODY) : 0u;
}

bool Flattening(const HtmlSinkInstance* s) {
  return (s->options.flatten & SINK_FLATTEN) != 0;
}
bool FlatteningFrameset(const HtmlSinkInstance* s) {
  return Flattening(s) && (s->flags & SINK_FRAMESET);
}
bool FramesOff(const HtmlSinkInstance* s) {
  return (s->options.frameOptions & SINK_FRAME_NO_FRAMES) != 0;
}

// The source bytes of a node's attribute, copied out of the text store into
// `out` (at most `room` bytes): its length, -1 when absent (0 for a value-less one).
int32_t CopyAttr(HtmlSinkInstance* s, CellRef node, int32_t id, char* out, int32_t room) {
  // The bytes are neither decoded nor terminated, and a value longer than `room` is cut without
  // notice. Callers use it for short keywords and media lists; a value that needs its references
  // expanded goes through DecodedAttr.
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(s->tree, node, nullptr, id, VOCAB_HTML, &offset, &length)) return -1;
  if (offset < 0 || length < 1) return 0;
  if (length > room) length = room;
  std::memcpy(out, Doc_TextBase(s->tree) + offset, size_t(length));
  return length;
}

// An attribute value of a node as a new StrBuf with references expanded (null
// when absent or out of memory; *absent tells which).
StrBuf DecodedAttr(HtmlSinkInstance* s, CellRef node, int32_t id, bool* absent) {
  *absent = true;
  // The caller owns the returned buffer and frees it with Mem_FreeBuffer. Null with *absent false
  // means out of memory, so *absent has to be tested before the null result is taken for a
  // failure.
  int32_t offset = 0, length = 0;
  if (!Doc_GetAttribute(s->tree, node, nullptr, id, VOCAB_HTML, &offset, &length)) return nullptr;
  *absent = false;
  if (offset < 0) length = 0;
  // Copied first, with the text store locked: it is a movable block.
  const char* base = static_cast<const char*>(Mem_LockBuffer(s->tree->textBuffer));
  // An absent offset was turned into length 0 above, so a value-less attribute gives an empty
  // buffer and not a null one.
  StrBuf raw = Str_BufFromBytes(length > 0 ? base + offset : "", length);
  Mem_UnlockBuffer(s->tree->textBuffer);
  if (raw == nullptr) return nullptr;
  const char* text = static_cast<const char*>(Mem_LockBuffer(raw));
  int32_t cs = s->options.charset;
  StrBuf out = Doc_DecodeAttrToStrBuf(text, length, nullptr, cs, cs, DOC_DECODE_TARGET);
  Mem_UnlockBuffer(raw);
  Mem_FreeBuffer(raw);
  return out;
}

// Resolves a URL attribute against the base: 1 with *url (null when there is
// none or it does not resolve), 0 out of memory.
int ResolveAttr(HtmlSinkInstance* s, CellRef node, int32_t id, StrAtom* url) {
  *url = nullptr;
  // On success the caller holds a reference in *url and must release it or store it. An empty
  // value is not sent to the resolver and leaves *url null.
  if (s->services->resolveUrl == nullptr) return kOk;
  bool absent = true;
  StrBuf value = DecodedAttr(s, node, id, &absent);
  if (absent) return kOk;
  if (value == nullptr) return kFailed;
  int32_t result = kOk;
  if (Str_BufLength(value) > 0) {
    const char* text = static_cast<const char*>(Mem_LockBuffer(value));
    int32_t r = s->services->resolveUrl(s->services->context, s->baseUrl, text,
                                        Str_BufLength(value), s->options.charset, url);
    Mem_UnlockBuffer(value);
    // Only -6, out of memory, is a failure. Any other nonzero answer means the address does not
    // resolve, and the element simply goes without a URL.
    if (r == -6) result = kFailed;
    if (r != 0) *url = nullptr;
  }
  Mem_FreeBuffer(value);
  return result;
}

}  // namespace

// ---- Attribute collection ----

void Doc_AttrCollectorInit(AttrCollector* c, const Vocabulary* html, const Vocabulary* generic) {
  // The vocabularies are kept as pointers, and `html` is also compared with entry names later to
  // tell HTML names from generic ones.
  c->html = html;
  c->generic = generic;
  c->count = 0;
  std::memset(c->seen, 0, sizeof c->seen);
}

// With a null `name`, `id_or_length` is an HTML attribute id; otherwise it is the length of
// `name`. Returns the entry's index, -1 when the entry is refused (table full, unknown id, id
// already present) or -6 when the name could not be made. The value is kept as a pointer, so its
// bytes must stay in place until Doc_AttrCollectorBuild has copied them.
int32_t Doc_AttrCollectorAdd(AttrCollector* c, const char* name, int32_t id_or_length,
                             const char* value, int32_t length) {
  if (c->count >= kSinkMaxAttributes) return -1;
  SinkAttrEntry* e = &c->entries[c->count];
  if (name == nullptr) {
    const HtmlAttrRecord* info = Doc_HtmlAttrInfoAt(0, 0, nullptr, id_or_length);
    if (info == nullptr || id_or_length < 0 || id_or_length > 255) return -1;
    // `seen` is a bitmap over ids 0 to 255. Id 70 is word 70 >> 5 = 2, bit 70 & 31 = 6. The first
    // of two equal attributes wins, because the second finds its bit set. Names given as text are
    // not checked for repeats.
    uint32_t bit = 1u << (id_or_length & 31);
    if (c->seen[id_or_length >> 5] & bit) return -1;
    c->seen[id_or_length >> 5] |= bit;
    e->name = NameRef{c->html, info};
  } else if (!Doc_NameRefInitText(&e->name, c->generic, name, id_or_length)) {
    return -6;
  }
  e->value = value;
  e->length = value ? length : 0;
  // The count goes up last, so a refused or failed entry is not part of the collection.
  return c->count++;
}

// Finds HTML attributes by id; removed entries and generic names are passed over. Returns the
// entry's index or -2, and leaves the outputs untouched when nothing is found, so callers set them
// beforehand.
int32_t Doc_AttrCollectorFind(const AttrCollector* c, int32_t id, const char** value,
                              int32_t* length) {
  for (int32_t i = 0; i < c->count; ++i) {
    const SinkAttrEntry& e = c->entries[i];
    if (e.name.word == nullptr || e.name.vocabulary != c->html) continue;
    if (Doc_NameId(e.name.word) != id) continue;
    if (value) *value = e.value;
    if (length) *length = e.length;
    return i;
  }
  return -2;
}

// The entry stays in the array as a hole without a name, which keeps the indexes of the others
// valid. Find and Build pass over such holes.
void Doc_AttrCollectorRemove(AttrCollector* c, int32_t index) {
  if (index < 0 || index >= c->count) return;
  SinkAttrEntry* e = &c->entries[index];
  if (e->name.vocabulary == c->html && e->name.word != nullptr) {
    int32_t id = Doc_NameId(e->name.word);
    // Clearing the bit lets the same id be added again, for example by a hook that replaces a
    // value.
    if (id >= 0 && id < 256) c->seen[id >> 5] &= ~(1u << (id & 31));
    e->name.word = nullptr;
  } else {
    Doc_NameRefRelease(&e->name);
  }
}

// Generic names are released one by one; HTML names point at table records and need no release.
void Doc_AttrCollectorClear(AttrCollector* c) {
  for (int32_t i = 0; i < c->count; ++i)
    if (c->entries[i].name.vocabulary != c->html) Doc_NameRefRelease(&c->entries[i].name);
  c->count = 0;
  std::memset(c->seen, 0, sizeof c->seen);
}

// Scans a tag's attribute text and asks `lookup` for the record of each name. A lookup that
// returns 0 hides the attribute; one that returns 1 with a null record calls it unknown. Returns
// the number of entries, or -1 when out of memory, in which case the entries made so far are still
// there for the caller to clear.
int32_t Doc_AttrCollectorParseWith(AttrCollector* c, const HtmlElementInfo* element,
                                   const char* text, int32_t length, SinkAttrLookupFn lookup,
                                   void* context) {
  Doc_AttrCollectorClear(c);
  int32_t tag = IdOf(element);
  // On these three elements unknown names are kept under the generic vocabulary; on other elements
  // they are dropped.
  bool keeps_unknown = tag == HTML_TAG_APPLET || tag == HTML_TAG_EMBED || tag == HTML_TAG_OBJECT;
  AttrScan scan;
  Doc_AttrScanInit(text, length, &scan);
  while (Doc_AttrScanNext(&scan)) {
    // Attributes without a name are passed over here, which also guarantees the lookup at least
    // one byte: NameSlot reads the first and last byte.
    if (scan.name_length < 1) continue;
    const HtmlAttrRecord* info = nullptr;
    if (!lookup(context, element, scan.name, scan.name_length, &info)) continue;
    int32_t r = 0;
    if (info != nullptr)
      r = Doc_AttrCollectorAdd(c, nullptr, Doc_NameId(info), scan.value, scan.value_length);
    else if (keeps_unknown)
      r = Doc_AttrCollectorAdd(c, scan.name, scan.name_length, scan.value, scan.value_length);
    // A refusal of -1, for a repeated attribute or a full table, just drops that attribute and the
    // scan goes on.
    if (r == -6) return -1;
  }
  return c->count;
}

// The lookup without a namespace binding: names come from HTML's attribute table whatever the
// element is, and none is hidden.
int32_t Doc_AttrCollectorParse(AttrCollector* c, const HtmlElementInfo* element, const char* text,
                               int32_t length) {
  SinkAttrLookupFn html = [](void*, const HtmlElementInfo*, const char* name, int32_t n,
                             const HtmlAttrRecord** info) {
    *info = Doc_LookupHtmlAttr(name, n);
    return 1;
  };
  return Doc_AttrCollectorParseWith(c, element, text, length, html, nullptr);
}

int Doc_AttrCollectorBuild(AttrCollector* c, DomTree* tree, CellRef* list) {
  *list = 0;
  // Holes left by removal are not counted, so the list gets exactly as many places as there are
  // names. When nothing is left, the result is success with *list 0 and no record is made.
  int32_t named = 0;
  for (int32_t i = 0; i < c->count; ++i)
    if (c->entries[i].name.word != nullptr) ++named;
  if (named == 0) return 1;
  CellRef made = Doc_NewAttrList(tree, named);
  if (made == 0) return 0;
  for (int32_t i = 0; i < c->count; ++i) {
    const SinkAttrEntry& e = c->entries[i];
    if (e.name.word == nullptr) continue;
    // Values are copied into the text store as written: no decoding. The
    // list is found again for every entry: storing may move records.
    if (!Doc_AttrListPut(Doc_AttrListAt(tree, made), tree, &e.name, e.value, e.length, 0, -1)) {
      // A half-filled list is undone completely: its names are released before the record that
      // holds them is freed.
      Doc_AttrListReleaseNames(Doc_AttrListAt(tree, made));
      Doc_FreeAttrListRecord(tree, made);
      return 0;
    }
  }
  *list = made;
  return 1;
}

// ---- Building primitives ----

namespace {

// Fixed attributes of the elements that stand in for flattened frames.
struct FixedAttr {
  int32_t id;
  const char* value;
};
// These are added through AddFixed after the tag's own attributes, so a frame's own value for the
// same id takes precedence.
const FixedAttr kFlatTable[] = {{HTML_ATTR_WIDTH, "100%"},
                                {HTML_ATTR_BORDER, "1"},
                                {HTML_ATTR_FRAME, "void"},
                                {HTML_ATTR_RULES, "all"},
                                {HTML_ATTR_CELLSPACING, "0"}};
const FixedAttr kFlatIframe[] = {{HTML_ATTR_WIDTH, "100%"}, {HTML_ATTR_HEIGHT, "50%"}};
const FixedAttr kFlatCell[] = {
    {HTML_ATTR_STYLE, "background-color: #ccf0ff; border-width: 1; border-color: white;"}};

// Add refuses an id the tag already gave with -1, which is ignored here; only -6 is passed on as a
// failure.
int AddFixed(AttrCollector* c, const FixedAttr* attrs, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Doc_AttrCollectorAdd(c, nullptr, attrs[i].id, attrs[i].value,
                             int32_t(std::strlen(attrs[i].value))) == -6)
      return kFailed;
  return kOk;
}

// Chosen by the element that stands in, not by the frame tag that was read. Runs between parsing
// and the attribute hook, so the hook sees these entries as well.
int AddFlattenedAttrs(HtmlSinkInstance* s, const HtmlElementInfo* info) {
  AttrCollector* c = &s->attrs;
  switch (IdOf(info)) {
    case HTML_TAG_A: {
      // The link to the frame's document: the frame's src is repeated as href, sharing the same
      // value bytes. If the tag also has an href of its own, Add refuses the second one and the
      // tag's stays.
      const char* src = nullptr;
      int32_t length = 0;
      if (Doc_AttrCollectorFind(c, HTML_ATTR_SRC, &src, &length) >= 0 &&
          Doc_AttrCollectorAdd(c, nullptr, HTML_ATTR_HREF, src, length) == -6)
        return kFailed;
      return kOk;
    }
    case HTML_TAG_IFRAME:
      return AddFixed(c, kFlatIframe, sizeof kFlatIframe / sizeof kFlatIframe[0]);
    case HTML_TAG_TABLE:
      return AddFixed(c, kFlatTable, sizeof kFlatTable / sizeof kFlatTable[0]);
    case HTML_TAG_TD:
      if (s->options.flatten & SINK_FLATTEN_IFRAMES) return kOk;
      return AddFixed(c, kFlatCell, sizeof kFlatCell / sizeof kFlatCell[0]);
    default:
      return kOk;
  }
}

// Whether a tag's attributes give no list without being looked at: no
// attribute text, and neither flattening nor a hook that may add some (most
// tags have none).
bool CollectsNothing(const HtmlSinkInstance* s, int32_t length) {
  // Lets Doc_HtmlOpenElement skip the whole collection step for the many tags written without
  // attributes.
  const HtmlSinkHooks* hooks = s->options.hooks;
  return length <= 0 && s->attrs.count == 0 && !FlatteningFrameset(s) &&
         (hooks == nullptr || hooks->attributes == nullptr);
}

// The record the HTML binding gives a name on an element, remembered in
// the slot the name picks (a page repeats a few attributes on a few tags).
const HtmlAttrRecord* BoundAttr(HtmlSinkInstance* s, const HtmlElementInfo* element,
                                const char* name, int32_t n) {
  // The element is part of the key, because the binding may answer differently for the same name
  // on another element. The length is compared before the bytes, so memcmp does not read past
  // either name. Slots start zeroed with length 0, which no name of one byte or more can match.
  SinkAttrSlot* slot = &s->attrCache[NameSlot(name, n, kSinkAttrCacheSlots)];
  if (slot->element == element && slot->length == n &&
      std::memcmp(name, slot->name, size_t(n)) == 0)
    return slot->record;
  const auto* record = static_cast<const HtmlAttrRecord*>(
      s->htmlBinding->attrLookup(reinterpret_cast<intptr_t>(element), 0, name, n));
  // A null record is remembered too, so a name the binding does not give is asked for once. Names
  // longer than the slot's buffer are looked up each time.
  if (n <= kSinkTagNameCache) {
    std::memcpy(slot->name, name, size_t(n));
    slot->length = n;
    slot->element = element;
    slot->record = record;
  }
  return record;
}

// Collects the tag's attributes of `node` into a new list (0 when none).
int CollectAttrs(HtmlSinkInstance* s, const HtmlElementInfo* info, CellRef node, const char* attrs,
                 int32_t length, CellRef* list) {
  *list = 0;
  // Names go through the registered HTML binding when there is one: it
  // knows the element and may hide an attribute on it.
  SinkAttrLookupFn bound = [](void* context, const HtmlElementInfo* element, const char* name,
                              int32_t n, const HtmlAttrRecord** record) {
    *record = BoundAttr(static_cast<HtmlSinkInstance*>(context), element, name, n);
    return 1;
  };
  // Namespace handling takes precedence, then the registered binding, then the plain table. All
  // three fill s->attrs, which is cleared on every way out of this function so that nothing
  // carries over to the next tag.
  int32_t collected = (s->flags & SINK_NAMESPACES)
                          ? Doc_HtmlCollectNsAttributes(&s->attrs, info, attrs, length, s)
                      : s->htmlBinding != nullptr && s->htmlBinding->attrLookup != nullptr
                          ? Doc_AttrCollectorParseWith(&s->attrs, info, attrs, length, bound, s)
                          : Doc_AttrCollectorParse(&s->attrs, info, attrs, length);
  if (collected < 0 || (FlatteningFrameset(s) && !AddFlattenedAttrs(s, info))) {
    Doc_AttrCollectorClear(&s->attrs);
    return kFailed;
  }
  const HtmlSinkHooks* hooks = s->options.hooks;
  // A hook answer below 1 means the element gets no attributes. That is not a failure: *list stays
  // 0 and the element remains in the tree.
  if (hooks != nullptr && hooks->attributes != nullptr &&
      hooks->attributes(&s->attrs, info, node) < 1) {
    Doc_AttrCollectorClear(&s->attrs);
    return kOk;
  }
  int ok = Doc_AttrCollectorBuild(&s->attrs, s->tree, list);
  Doc_AttrCollectorClear(&s->attrs);
  return ok;
}

// While one of these is open, SINK_HEAD_ELEMENT holds the parse point on it; Doc_HtmlOpenElement
// uses this test to set the flag.
bool IsHeadElement(int32_t tag) {
  return tag == HTML_TAG_TITLE || tag == HTML_TAG_SCRIPT || tag == HTML_TAG_STYLE ||
         tag == HTML_TAG_META || tag == HTML_TAG_LINK;
}

}  // namespace

// Creates the node, appends it under s->current and makes it current. It does no checks on nesting
// and keeps none of the per-class state (table depth, cell, raw mode): the start-tag handling does
// that, and Doc_HtmlCloseElements undoes it. A `source_offset` of -1 marks an element that no
// source text stands for.
int Doc_HtmlOpenElement(HtmlSinkInstance* s, const HtmlElementInfo* info, const char* attrs,
                        int32_t length, int32_t source_offset) {
  DomTree* tree = TreeOf(s);
  // The collector holds the tree's HTML vocabulary: no registry lookup.
  NameRef name{s->attrs.html, info};
  CellRef node = Doc_NewElement(tree, &name, 0, source_offset);
  if (node == 0) return kFailed;
  // Appended before its attributes are read, so when collecting them fails the node stays in the
  // tree while s->current is still its parent.
  Doc_AppendChild(tree, s->current, node);
  if (!CollectsNothing(s, length)) {
    CellRef list = 0;
    if (!CollectAttrs(s, info, node, attrs, length, &list)) return kFailed;
    // The payload is looked up after the attributes were collected, since storing them may move
    // records and a pointer taken earlier could be stale.
    static_cast<DomElementPayload*>(Doc_NodePayload(tree, node))->attrs = list;
  }
  s->current = node;
  // StartTagToken reads this afterwards to learn which element the tag made, for the scope of its
  // namespace declarations.
  s->lastOpened = node;
  // Inside a head element the parse point does not move, so it stays on the outer element with
  // edge 1 until Doc_HtmlCloseElements clears the flag.
  if (!(s->flags & SINK_HEAD_ELEMENT)) {
    if (IsHeadElement(IdOf(info))) {
      SetParsePoint(s, node, 1);
      s->flags |= SINK_HEAD_ELEMENT;
    } else {
      SetParsePoint(s, node, 0);
    }
  }
  // Tells StartTag and EndTag that the tag changed the tree. They clear it before handling a tag,
  // and leave the white-space states alone if it is still clear afterwards.
  s->flags |= SINK_NODE_ADDED;
  return Notify(s, SINK_MUTATION_ELEMENT, node) ? kOk : kFailed;
}

// Only moves the insertion point up. The state kept per element class is not touched here, so code
// that closes elements calls Doc_HtmlCloseElements instead.
void Doc_HtmlCloseCurrent(HtmlSinkInstance* s) {
  CellRef parent = Coll_TreeLinks(&s->tree->store, s->current)->parent;
  if (parent == 0) return;  // the document node stays
  s->current = parent;
  if (!(s->flags & SINK_HEAD_ELEMENT)) SetParsePoint(s, parent, 0);
  s->flags |= SINK_NODE_ADDED;
  // The parent is current again, which is the moment when declarations scoped to it by
  // ScopeNamespaces come to an end.
  if (s->flags & SINK_NAMESPACES) Doc_HtmlDropNamespaceDecls(s, parent);
}

// Closes `count` elements from the current one outwards and undoes the state each class set when
// it was opened. The count is what Doc_HtmlFindOpen returns; 0 closes nothing, and a count that is
// too large stops at the first node that is not an element.
void Doc_HtmlCloseElements(HtmlSinkInstance* s, int32_t count) {
  for (int32_t i = 0; i < count && IsElement(s, s->current); ++i) {
    const HtmlElementInfo* info = InfoOf(s, s->current);
    switch (info->element_class) {
      case HTML_CLASS_TITLE:
      case HTML_CLASS_SCRIPT:
      case HTML_CLASS_STYLE:
        SetRaw(s, 0, -1);
        break;
      case HTML_CLASS_TABLE:
        // A nested table sits in a cell of the outer one, so going from depth 2 to 1 puts the
        // parser back inside a cell, while going from 1 to 0 leaves tables altogether.
        if (s->tableDepth > 0) --s->tableDepth;
        if (s->tableDepth > 0)
          s->flags |= SINK_IN_CELL;
        else
          s->flags &= ~SINK_IN_CELL;
        break;
      case HTML_CLASS_CAPTION:
      case HTML_CLASS_COLGROUP:
      case HTML_CLASS_SECTION:
      case HTML_CLASS_ROW:
      case HTML_CLASS_CELL:
        s->flags &= ~SINK_IN_CELL;
        break;
      case HTML_CLASS_IFRAME:
        s->flags &= ~SINK_IN_IFRAME;
        break;
      case HTML_CLASS_SELECT:
        s->flags &= ~SINK_IN_SELECT;
        break;
      case HTML_CLASS_PRE:
        // Counted and not a flag, because PRE elements can nest and the outer one must stay in
        // force when the inner one closes.
        if (s->preDepth > 0) --s->preDepth;
        break;
      case HTML_CLASS_APPLET:
        s->flags &= ~SINK_IN_APPLET;
        break;
      case HTML_CLASS_MAP:
        s->flags &= ~SINK_IN_MAP;
        break;
      default:
        break;
    }
    Doc_HtmlCloseCurrent(s);
    // Cleared after the close, not before: Doc_HtmlCloseCurrent still sees the flag and leaves the
    // parse point on the head element that was just completed.
    s->flags &= ~SINK_HEAD_ELEMENT;
  }
}

// For elements without content. The element is opened and closed at once, so s->current is
// afterwards what it was before. Returns the node, or 0 on failure.
CellRef Doc_HtmlAddEmptyElementNode(HtmlSinkInstance* s, const HtmlElementInfo* info,
                                    const char* attrs, int32_t length, int32_t source_offset) {
  if (!Doc_HtmlOpenElement(s, info, attrs, length, source_offset)) return 0;
  CellRef node = s->current;
  Doc_HtmlCloseElements(s, 1);
  return node;
}

int Doc_HtmlAddEmptyElement(HtmlSinkInstance* s, const HtmlElementInfo* info, const char* attrs,
                            int32_t length, int32_t source_offset) {
  return Doc_HtmlAddEmptyElementNode(s, info, attrs, length, source_offset) != 0 ? kOk : kFailed;
}

// Walks from the current element outwards and returns how many elements must be closed to close
// the match: with TD current in TR, TBODY and TABLE, a search for TABLE gives 4. `key` is an
// element record, or a mask of content flags under SINK_FIND_FLAGS. Returns 0 with *out null when
// nothing matches.
int32_t Doc_HtmlFindOpen(HtmlSinkInstance* s, uintptr_t key, const HtmlElementInfo** out,
                         int mode) {
  int32_t count = 0;
  for (CellRef node = s->current; IsElement(s, node);
       node = Coll_TreeLinks(&s->tree->store, node)->parent) {
    const HtmlElementInfo* info = InfoOf(s, node);
    ++count;
    bool match = (mode & SINK_FIND_FLAGS) ? (info->content_flags & uint32_t(key)) != 0
                                          : info == reinterpret_cast<const HtmlElementInfo*>(key);
    int32_t tag = IdOf(info);
    // A stop element also ends the walk with a positive count and itself in *out. A caller that
    // passes a stop mode has to look at *out before closing, or it would close the table or select
    // that was meant as the boundary.
    if (match || ((mode & SINK_FIND_STOP_TABLE) && tag == HTML_TAG_TABLE) ||
        ((mode & SINK_FIND_STOP_SELECT) && tag == HTML_TAG_SELECT)) {
      if (out) *out = info;
      return count;
    }
  }
  if (out) *out = nullptr;
  return 0;
}

const HtmlElementInfo* Doc_HtmlCurrentInfo(HtmlSinkInstance* s) {
  return InfoOf(s, s->current);
}

namespace {

int32_t FindTag(HtmlSinkInstance* s, int32_t tag, int mode, const HtmlElementInfo** out) {
  return Doc_HtmlFindOpen(s, reinterpret_cast<uintptr_t>(Tag(tag)), out, mode);
}
int32_t FindFlags(HtmlSinkInstance* s, uint32_t flags, int mode, const HtmlElementInfo** out) {
  return Doc_HtmlFindOpen(s, flags, out, mode | SINK_FIND_FLAGS);
}

// Closes up to and including the nearest element `info` when the walk (with
// `mode`'s stops) finds it.
void CloseNearest(HtmlSinkInstance* s, const HtmlElementInfo* info, int mode) {
  // The comparison with `info` separates a real match from a walk that ended at a stop element; in
  // the second case nothing is closed.
  const HtmlElementInfo* found = nullptr;
  int32_t count = Doc_HtmlFindOpen(s, reinterpret_cast<uintptr_t>(info), &found, mode);
  if (count > 0 && found == info) Doc_HtmlCloseElements(s, count);
}
void CloseNearestTag(HtmlSinkInstance* s, int32_t tag, int mode) {
  CloseNearest(s, Tag(tag), mode);
}

// A PRE outside the innermost table does not reach into its cells: with a table open, the walk
// must meet the PRE before the TABLE.
bool InPre(HtmlSinkInstance* s) {
  if (s->preDepth < 1) return false;
  // Without a table the depth count alone is enough, which spares the walk for ordinary
  // preformatted text.
  if (s->tableDepth < 1) return true;
  const HtmlElementInfo* found = nullptr;
  FindTag(s, HTML_TAG_PRE, SINK_FIND_STOP_TABLE, &found);
  return IdOf(found) == HTML_TAG_PRE;
}

// Opens an implied element: no attributes and no source position.
int Open(HtmlSinkInstance* s, int32_t tag) {
  return Doc_HtmlOpenElement(s, Tag(tag), nullptr, 0, -1);
}

// Tells the frame, the first time, that its document has content (0) or is
// a frameset (1).
int NotifyContentStart(HtmlSinkInstance* s, int frameset) {
  if (s->flags & SINK_LAYOUT_NOTIFIED) return kOk;
  // Set before the callback runs, so the frame is told at most once even if the callback fails or
  // leads back here.
  s->flags |= SINK_LAYOUT_NOTIFIED;
  if (s->services->contentStart != nullptr &&
      !s->services->contentStart(s->services->context, frameset))
    return kFailed;
  return kOk;
}

// From here on a FRAMESET tag that would start a frameset document is ignored, since the body has
// visible content.
int MarkContentStarted(HtmlSinkInstance* s) {
  s->flags |= SINK_CONTENT_STARTED;
  return NotifyContentStart(s, 0);
}

// Records the source and text charsets in the tree, once.
void MarkStarted(HtmlSinkInstance* s) {
  DomTree* tree = s->tree;
  // The flag set below marks the charset as settled: META and XML declarations no longer change
  // it, and attributes of later HTML and HEAD tags are no longer merged.
  if (tree->flags & DOM_TREE_TEXT_CHARSET) return;
  // A source charset already recorded in the tree is kept; otherwise the option for the source is
  // used, and the text charset when that option is negative.
  if (tree->sourceCharset < 0)
    tree->sourceCharset =
        s->options.sourceCharset >= 0 ? s->options.sourceCharset : s->options.charset;
  tree->textCharset = s->options.charset;
  tree->flags |= DOM_TREE_TEXT_CHARSET;
}

// Merges the tag's attributes into an existing element (existing names win).
int MergeInto(HtmlSinkInstance* s, CellRef element, const HtmlElementInfo* info, const char* attrs,
              int32_t length) {
  // No element to merge into is not a failure; the attributes are simply dropped.
  if (element == 0) return kOk;
  CellRef list = 0;
  if (!CollectAttrs(s, info, element, attrs, length, &list)) return kFailed;
  // After a successful merge the list is no longer this function's concern. Only when the merge
  // fails are its names released and its record freed here.
  if (list != 0 && !Doc_MergeAttributes(s->tree, element, list)) {
    Doc_AttrListReleaseNames(Doc_AttrListAt(s->tree, list));
    Doc_FreeAttrListRecord(s->tree, list);
    return kFailed;
  }
  return Notify(s, SINK_MUTATION_ATTRS, element) ? kOk : kFailed;
}

int OpenBody(HtmlSinkInstance* s, const char* attrs, int32_t length, int32_t offset) {
  // Only one BODY is made. A later tag, or a BODY tag after content that already implied one, adds
  // the attributes the element does not have yet.
  if (s->flags & SINK_IN_BODY) {
    s->tree->flags |= kDomTreeBodyMerged;
    return MergeInto(s, Doc_RootSecondChild(s->tree), Tag(HTML_TAG_BODY), attrs, length);
  }
  s->flags |= SINK_IN_BODY;
  // Closes HEAD and whatever is open inside it, so that BODY becomes its sibling. With no HEAD
  // open the count is 0 and nothing is closed.
  int32_t count = FindTag(s, HTML_TAG_HEAD, 0, nullptr);
  Doc_HtmlCloseElements(s, count);
  MarkStarted(s);
  return Doc_HtmlOpenElement(s, Tag(HTML_TAG_BODY), attrs, length, offset);
}

// Stray content inside a table but outside a cell goes into an implicit
// cell, row or caption.
int WrapTableContent(HtmlSinkInstance* s) {
  // The nearest table part decides the wrapper. In `<table><tr>abc` the walk meets the row, and
  // the text goes into an X_TD under it. The wrappers are the sink's own tag ids, which lets the
  // cell, row and table handling tell them from cells the document wrote.
  const HtmlElementInfo* found = nullptr;
  int32_t count =
      FindFlags(s, HTML_EL_TABLE_GROUP | HTML_EL_TABLE_ROW, SINK_FIND_STOP_TABLE, &found);
  int ok = kOk;
  if (count > 0) {
    if (Has(found, HTML_EL_TABLE_ROW)) {
      ok = Open(s, HTML_TAG_X_TD);
    } else if (Has(found, HTML_EL_TABLE_SECTION)) {
      ok = Open(s, HTML_TAG_X_TR);
    } else if (IdOf(found) == HTML_TAG_TABLE) {
      ok = Open(s, HTML_TAG_X_CAPTION);
    } else {  // a caption or column group
      Doc_HtmlCloseElements(s, count);
      ok = Open(s, HTML_TAG_X_CAPTION);
    }
  }
  // Set even when no wrapper was needed, so that the content that follows joins the same place and
  // is not wrapped a second time.
  s->flags |= SINK_IN_CELL;
  return ok;
}

// The text context: false when the text is dropped (*ok tells a failure).
bool PrepareTextContext(HtmlSinkInstance* s, bool white_only, int* ok) {
  *ok = kOk;
  // The tests run in order, and some of them change the tree. A false result with *ok still 1
  // means the text is dropped on purpose; with *ok 0 an implied element or a callback failed.
  if (s->flags & SINK_FRAMESET) return false;
  bool raw = RawBits(s) != 0;
  if (!(s->flags & SINK_CONTENT_STARTED)) {
    if (s->flags & SINK_IN_BODY) {
      // White space before the first visible content is dropped, except in raw or preformatted
      // text, and does not count as the start of content.
      if (white_only && !raw && !InPre(s)) return false;
      if (!(*ok = MarkContentStarted(s))) return false;
    } else if (!raw) {
      // Raw text outside the body, such as a title's or a script's, passes without starting the
      // body. Other text outside the body, unless it is just white space, ends the head and opens
      // BODY.
      if (white_only) return false;
      if (!(*ok = OpenBody(s, nullptr, 0, -1)) || !(*ok = MarkContentStarted(s))) return false;
    }
  }
  // Must precede the store, because the wrapper it opens becomes the new s->current under which
  // the text is placed.
  if (s->tableDepth > 0 && !(s->flags & SINK_IN_CELL) && !(*ok = WrapTableContent(s))) return false;
  // Directly inside SELECT text has no place: only the text of an OPTION, or of a SCRIPT found
  // there, is kept.
  if ((s->flags & SINK_IN_SELECT) && !CurrentIs(s, HTML_TAG_OPTION) &&
      !CurrentIs(s, HTML_TAG_SCRIPT))
    return false;
  // What stands between the IFRAME tags is for browsers without inline frames, so it is not
  // stored.
  if (s->flags & SINK_IN_IFRAME) return false;
  return true;
}

// A style sheet's text mode. In XHTML a style element holds parsed
// character data, so its references ("&gt;" in a child selector) are
// expanded like a title's; in HTML it is raw text.
uint32_t StyleRawMode(const HtmlSinkInstance* s, uint32_t element_class) {
  if (element_class == HTML_CLASS_STYLE && (s->flags & SINK_XHTML)) return XML_TOK_RAW_RCDATA;
  return XML_TOK_RAW_CDATA;
}

// Chooses how text is stored from the raw mode first and the open elements second. The usual case,
// no raw mode and no PRE, is answered at once without a look at the tree.
uint32_t StoreFlags(HtmlSinkInstance* s) {
  uint32_t raw = RawBits(s);
  // Outside raw and preformatted text white space collapses (in a title too).
  if (raw == 0 && s->preDepth < 1) return DOM_STORE_COLLAPSE;
  if (CurrentIs(s, HTML_TAG_TITLE))
    return raw == XML_TOK_RAW_RCDATA ? uint32_t(DOM_STORE_ROOM_FOR_TABS) : 0u;
  // A style sheet keeps its text as written, expanded references or not.
  if (raw == XML_TOK_RAW_CDATA || CurrentIs(s, HTML_TAG_STYLE)) return DOM_STORE_KEEP;
  if (raw == XML_TOK_RAW_RCDATA)
    return DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS | DOM_STORE_ROOM_FOR_TABS;
  if (raw == XML_TOK_RAW_PLAIN || InPre(s)) return DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS;
  // Reached when a PRE is open but lies outside the innermost table, so its rule does not apply to
  // this text.
  return DOM_STORE_COLLAPSE;
}

// The text node the last text token made when that token ended a line,
// if it is still the current node's last child and ends the text store:
// the tokenizer cuts text at line ends when the input comes in pieces, so
// the next line's text continues it, and the tree does not depend on how
// the input was cut.
CellRef ContinuedText(HtmlSinkInstance* s) {
  CellRef node = s->lineText;
  // An element or other node added since the last line means the text is no longer at the end of
  // its parent, and it gets a node of its own.
  if (node == 0 || Coll_TreeLastChild(&s->tree->store, s->current) != node) return 0;
  const DomNodeType* type = Doc_NodeType(s->tree, node);
  if (type->kind != DOM_KIND_TEXT || type->subkind != DOM_TEXT_PLAIN) return 0;
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(s->tree, node));
  // Text is added to a node by raising its length, so its bytes must be the last in the store. A
  // node at offset 100 with length 20 can grow while textEnd is 120; once anything else was stored
  // after it, a new node is made.
  return text->offset + text->length == s->tree->textEnd ? node : 0;
}

// Text stored under the current node, past the context checks.
int StoreText(HtmlSinkInstance* s, const char* bytes, int32_t n) {
  // Does not ask whether text is allowed here; callers have run PrepareTextContext or must bypass
  // it. The text either lengthens the node of the previous line or becomes a new last child of
  // s->current.
  uint32_t store = StoreFlags(s);
  if (CellRef node = ContinuedText(s)) {
    auto* text = static_cast<DomTextPayload*>(Doc_NodePayload(s->tree, node));
    // With "foo " stored, the next piece "  bar" loses its blanks and the node reads "foo bar", as
    // it would had the text come uncut.
    if (!(store & DOM_STORE_KEEP) && text->length > 0 &&
        Doc_TextBase(s->tree)[text->offset + text->length - 1] == ' ') {
      // One white-space run across the cut collapses to the one space stored.
      while (n > 0 && Str_IsControlOrBlank(uint8_t(*bytes))) {
        ++bytes;
        --n;
      }
    }
    int32_t length = 0;
    if (n > 0 && !Doc_StoreText(s->tree, bytes, n, store, nullptr, &length)) return kFailed;
    // Looked up again after the store, since storing may move records. `length` is what was really
    // stored, which collapsing can make smaller than n; it stays 0 when the whole piece was
    // dropped.
    static_cast<DomTextPayload*>(Doc_NodePayload(s->tree, node))->length += length;
    s->lastText = node;
    return kOk;
  }
  CellRef node = Doc_AppendText(s->tree, s->current, bytes, n, store);
  if (node == 0) return kFailed;
  s->lastText = node;
  if (!(s->flags & SINK_HEAD_ELEMENT)) SetParsePoint(s, node, 0);
  return Notify(s, SINK_MUTATION_TEXT, node) ? kOk : kFailed;
}

}  // namespace

int Doc_HtmlAddText(HtmlSinkInstance* s, const char* bytes, int32_t n, int white_only) {
  int ok = kOk;
  // Remembered before PrepareTextContext, which is what sets the flag. Comparing before and after
  // shows whether this very text began the content.
  bool begins_content = !(s->flags & SINK_CONTENT_STARTED);
  // `ok` separates text that was dropped, which is success, from a failure on the way.
  if (!PrepareTextContext(s, white_only != 0, &ok)) return ok;
  // The text that begins the visible content loses its leading white space
  // where white space collapses: white space before it is dropped too, so
  // the tree is the same however the input was cut.
  if (begins_content && (s->flags & SINK_CONTENT_STARTED) && StoreFlags(s) == DOM_STORE_COLLAPSE) {
    while (n > 0 && Str_IsSpace(uint8_t(*bytes))) {
      ++bytes;
      --n;
    }
    if (n < 1) return kOk;
  }
  return StoreText(s, bytes, n);
}

// ---- Element handling ----

namespace {

bool SpanIs(const char* p, int32_t n, const char* text) {
  return Str_SpanEqualsCStrNoCase(p, n, text) != 0;
}

int LinkElement(HtmlSinkInstance* s, CellRef link) {
  char value[256];
  int32_t n = CopyAttr(s, link, HTML_ATTR_TYPE, value, sizeof value);
  // A missing type counts as a style sheet. A type that is present but empty gives n = 0 and does
  // not match, so such a link is not loaded.
  bool type_ok = n < 0 || SpanIs(value, n, "text/css");
  bool stylesheet = false, alternate = false;
  n = CopyAttr(s, link, HTML_ATTR_REL, value, sizeof value);
  // REL is a list of words in any order: "alternate stylesheet" sets both flags and is then handed
  // over as an alternate sheet. An absent REL gives n = -1 and the loop does not run.
  for (int32_t i = 0; i < n;) {
    while (i < n && Str_IsControlOrBlank(uint8_t(value[i]))) ++i;
    int32_t start = i;
    while (i < n && !Str_IsControlOrBlank(uint8_t(value[i]))) ++i;
    if (SpanIs(value + start, i - start, "stylesheet")) stylesheet = true;
    if (SpanIs(value + start, i - start, "alternate")) alternate = true;
  }
  uint32_t media = s->options.defaultMedia;
  n = CopyAttr(s, link, HTML_ATTR_MEDIA, value, sizeof value);
  // An absent or empty MEDIA keeps the default given in the options.
  if (n > 0) media = Doc_MediaListMatches(value, n);
  StrAtom url = nullptr;
  if (!ResolveAttr(s, link, HTML_ATTR_HREF, &url)) return kFailed;
  int ok = kOk;
  if (url != nullptr && stylesheet && type_ok && s->services->addStyleSheet != nullptr) {
    uint32_t flags = (alternate ? SINK_SHEET_ALTERNATE : SINK_SHEET_LINKED) | SheetInBody(s);
    ok = s->services->addStyleSheet(s->services->context, link, url, media, flags);
  }
  // The reference from ResolveAttr is this function's own and is released whether or not the link
  // was a style sheet.
  if (url) Str_AtomRelease(url);
  return ok ? kOk : kFailed;
}

int StyleEnd(HtmlSinkInstance* s, CellRef style) {
  // The text may have arrived in several tokens; it is joined before the sheet's owner gets the
  // element.
  Doc_MergeAdjacentText(s->tree, style);
  char value[256];
  uint32_t media = s->options.defaultMedia;
  int32_t n = CopyAttr(s, style, HTML_ATTR_MEDIA, value, sizeof value);
  if (n > 0) media = Doc_MediaListMatches(value, n);
  n = CopyAttr(s, style, HTML_ATTR_TYPE, value, sizeof value);
  if ((n < 0 || SpanIs(value, n, "text/css")) && s->services->addStyleSheet != nullptr) {
    // An inline sheet is handed over by its element with a null URL. A sheet found inside the body
    // is marked so.
    uint32_t flags = SINK_SHEET_INLINE | SheetInBody(s);
    if (!s->services->addStyleSheet(s->services->context, style, nullptr, media, flags))
      return kFailed;
  }
  return kOk;
}

// A charset declared by the document: acted upon once.
void DeclareCharset(HtmlSinkInstance* s, const char* name, int32_t n) {
  Str_SpanTrimSpace(&name, &n);
  if (n < 1) return;
  const CharsetInfo* info = Cs_FindCharset(name, n);
  if (info == nullptr || info->id == kNameIdUnknown) return;
  // Tested after the name was looked up, so an empty or unknown charset name does not use up the
  // one decision.
  if (s->flags & SINK_CHARSET_DECIDED) return;
  // Restart keeps this flag, so when the document is read again from its beginning, the same
  // declaration does not ask for another switch.
  s->flags |= SINK_CHARSET_DECIDED;
  // When the switch is accepted, SINK_STOP makes the token's handling answer with a refusal.
  // SINK_RESTART stays set until Doc_HtmlSinkRestart clears it.
  if (s->services->switchCharset != nullptr &&
      s->services->switchCharset(s->services->context, int32_t(info->id)))
    s->flags |= SINK_RESTART | SINK_STOP;
}

// The charset parameter of a Content-Type value.
bool ContentTypeCharset(const char* p, int32_t n, const char** name, int32_t* length) {
  // For "text/html; charset=utf-8" the walk stops at the ";" at index 9, trims the next part to
  // "charset=utf-8", steps over the 7 letters of the name, then over the "=", and returns "utf-8".
  // The result points into the given text, so it lives as long as that does.
  int32_t i = 0;
  while (i < n && p[i] != ';') ++i;
  while (i < n) {
    ++i;  // past ";"
    int32_t start = i;
    while (i < n && p[i] != ';') ++i;
    const char* param = p + start;
    int32_t len = i - start;
    Str_SpanTrimSpace(&param, &len);
    if (!Str_SpanStartsWithCStrNoCase(param, len, "charset")) continue;
    TextScan scan = {param + 7, len - 7, nullptr, 0};
    // A parameter that merely begins with "charset" and has no "=" there is passed over, and the
    // search goes on after the next ";".
    if (!Xml_ScanEquals(&scan)) continue;
    const char* v = scan.rest;
    int32_t vn = scan.rest_length;
    Str_SpanTrimSpace(&v, &vn);
    Doc_SpanUnquote(&v, &vn);
    *name = v;
    *length = vn;
    // The first charset parameter decides; if its value is empty, later ones are not tried.
    return vn > 0;
  }
  return false;
}

int MetaElement(HtmlSinkInstance* s, CellRef meta) {
  // Once the head has ended, or when the charset was preset by the options, a META can no longer
  // change it.
  if ((s->tree->flags & DOM_TREE_TEXT_CHARSET) || s->options.presetCharset) return kOk;
  // Longer values are cut to these sizes. `name` below points into `content`, which is why the
  // charset is declared before this function returns.
  char equiv[64], content[512];
  int32_t n = CopyAttr(s, meta, HTML_ATTR_HTTP_EQUIV, equiv, sizeof equiv);
  if (n < 0) return kOk;
  const char* e = equiv;
  Str_SpanTrimSpace(&e, &n);
  if (!SpanIs(e, n, "content-type")) return kOk;
  n = CopyAttr(s, meta, HTML_ATTR_CONTENT, content, sizeof content);
  const char* name = nullptr;
  int32_t length = 0;
  if (n > 0 && ContentTypeCharset(content, n, &name, &length)) DeclareCharset(s, name, length);
  return kOk;
}

int BaseElement(HtmlSinkInstance* s, CellRef base) {
  // The first BASE whose href resolves sets the base for the rest of the document. One that does
  // not resolve leaves the place open for a later BASE.
  if (!(s->flags & SINK_BASE_SET)) {
    StrAtom url = nullptr;
    if (!ResolveAttr(s, base, HTML_ATTR_HREF, &url)) return kFailed;
    if (url != nullptr) {
      if (s->baseUrl) Str_AtomRelease(s->baseUrl);
      // The reference from ResolveAttr passes to the instance, which releases it when the base is
      // replaced or the sink is released.
      s->baseUrl = url;
      s->flags |= SINK_BASE_SET;
      if (s->services->baseChanged) s->services->baseChanged(s->services->context, url);
    }
  }
  // Unlike the href, a later target replaces an earlier one. It is read with references expanded
  // and kept as an atom, and the instance owns that reference.
  bool absent = true;
  StrBuf target = DecodedAttr(s, base, HTML_ATTR_TARGET, &absent);
  if (absent) return kOk;
  if (target == nullptr) return kFailed;
  StrAtom atom = Str_AtomFromBuf(target);
  Mem_FreeBuffer(target);
  if (atom == nullptr) return kFailed;
  if (s->defaultTarget) Str_AtomRelease(s->defaultTarget);
  s->defaultTarget = atom;
  return kOk;
}

int TitleEnd(HtmlSinkInstance* s, CellRef title) {
  const HtmlSinkServices* sv = s->services;
  // With a hasTitle callback that says a title is already set, a second TITLE element leaves it
  // unchanged.
  if (sv->setTitle == nullptr || (sv->hasTitle != nullptr && sv->hasTitle(sv->context))) return kOk;
  Doc_MergeAdjacentText(s->tree, title);
  StrBuf text = nullptr;
  int32_t r = Doc_CollectText(s->tree, title, &text, DOC_COLLECT_TRIM | DOC_COLLECT_COLLAPSE);
  if (r == -6) return kFailed;
  // Any other nonzero answer gives no text to show, and the title is set to an empty one.
  if (r != 0) {
    sv->setTitle(sv->context, "", 0, s->options.charset);
    return kOk;
  }
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  sv->setTitle(sv->context, bytes, Str_BufLength(text), s->options.charset);
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return kOk;
}

// Whether the SCRIPT's type or language names a script language.
bool IsScriptElement(HtmlSinkInstance* s, CellRef script) {
  // TYPE decides whenever it is present, even if it is empty or unknown; LANGUAGE is looked at
  // only without it. A SCRIPT with neither is taken as a script.
  char value[128];
  int32_t n = CopyAttr(s, script, HTML_ATTR_TYPE, value, sizeof value);
  if (n >= 0) return Doc_IsScriptType(value, n, 1) != 0;
  n = CopyAttr(s, script, HTML_ATTR_LANGUAGE, value, sizeof value);
  if (n >= 0) return Doc_IsScriptType(value, n, 0) != 0;
  return true;
}

// True while the input being parsed was written by a script and is not the document's own source.
// Source offsets and line counts are then left alone.
bool NestedInput(const HtmlSinkInstance* s) {
  return s->scripts != nullptr && s->scripts->nested != nullptr &&
         s->scripts->nested(s->scripts->context);
}

bool ScriptLevelsFull(HtmlSinkInstance* s) {
  return s->scripts != nullptr && s->scripts->levelsFull != nullptr &&
         s->scripts->levelsFull(s->scripts->context);
}

// An inline script is remembered (line) until its end tag, where its text
// goes to the handler's scripts; an external one goes to the handler at its
// start tag (the tokens after it wait while the handler asks).
int ScriptStart(HtmlSinkInstance* s, int32_t source_offset) {
  CellRef script = s->current;
  // Returning before SINK_SCRIPT_PENDING is set is what keeps a script from running: ScriptEnd
  // does nothing without that flag. Its text is still parsed as raw text.
  if ((s->flags & SINK_FRAGMENT) || !IsScriptElement(s, script) || ScriptLevelsFull(s)) return kOk;
  int32_t offset = 0, length = 0;
  if (Doc_GetAttribute(s->tree, script, nullptr, HTML_ATTR_SRC, VOCAB_HTML, &offset, &length) &&
      length > 0) {
    if (s->scripts == nullptr || s->scripts->external == nullptr) return kOk;
    bool absent = true;
    StrBuf src = DecodedAttr(s, script, HTML_ATTR_SRC, &absent);
    // `absent` separates a missing attribute from a decode that ran out of memory.
    if (src == nullptr) return absent ? kOk : kFailed;
    const char* text = static_cast<const char*>(Mem_LockBuffer(src));
    int ok = s->scripts->external(s->scripts->context, script, text, Str_BufLength(src));
    Mem_UnlockBuffer(src);
    Mem_FreeBuffer(src);
    return ok ? kOk : kFailed;
  }
  // Cleared first, because the flag may still be set from an earlier script.
  s->flags &= ~SINK_SCRIPT_DEFERRED;
  if (Doc_GetAttribute(s->tree, script, nullptr, HTML_ATTR_DEFER, VOCAB_HTML, &offset, &length))
    s->flags |= SINK_SCRIPT_DEFERRED;
  // Lines are counted after each write: add those of this write before the
  // tag (written text has no source position and counts no lines).
  int32_t line = s->lineCount + 1;
  // Turns the document offset into an index into the current chunk: with 1000 bytes taken by
  // earlier writes, offset 1020 is index 20. An offset of -1, given for nested input, yields 0, so
  // nothing is counted.
  int64_t at = source_offset >= 0 ? int64_t(source_offset) - s->sourceBase : 0;
  for (int64_t i = 0; s->chunk != nullptr && i < at; ++i) {
    uint8_t c = s->chunk[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= at || s->chunk[i + 1] != '\n'))) ++line;
  }
  s->scriptLine = line;
  s->flags |= SINK_SCRIPT_PENDING;
  return kOk;
}

int ScriptEnd(HtmlSinkInstance* s, CellRef script) {
  if (!(s->flags & SINK_SCRIPT_PENDING)) return kOk;
  // Cleared before the script runs, so that a script start tag handled during the run is not taken
  // for one inside this script.
  s->flags &= ~SINK_SCRIPT_PENDING;
  Doc_MergeAdjacentText(s->tree, script);
  if (s->scripts == nullptr || s->scripts->run == nullptr) return kOk;
  DomTree* tree = s->tree;
  // The first child is enough, because the pieces were merged above. A script without text has no
  // child and nothing is run.
  CellRef child = Coll_TreeLinks(&tree->store, script)->first_child;
  if (child == 0 || Doc_NodeType(tree, child)->kind != DOM_KIND_TEXT) return kOk;
  const auto* span = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, child));
  int32_t offset = span->offset, length = span->length;
  // The text store stays put while the script is compiled from it.
  const char* base = static_cast<const char*>(Mem_LockBuffer(tree->textBuffer));
  const char* text = base + offset;
  Doc_TrimScriptText(&text, &length);
  int32_t charset = tree->textCharset >= 0 ? tree->textCharset : s->options.charset;
  int ok;
  // A deferred script goes to its own callback; without such a callback it is neither run nor
  // treated as a failure.
  if (s->flags & SINK_SCRIPT_DEFERRED)
    ok = s->scripts->deferred == nullptr ||
         s->scripts->deferred(s->scripts->context, script, text, length, s->scriptLine);
  else
    ok = s->scripts->run(s->scripts->context, script, text, length, s->scriptLine, charset);
  Mem_UnlockBuffer(tree->textBuffer);
  return ok ? kOk : kFailed;
}

int NotifyFrameset(HtmlSinkInstance* s) {
  // The flag makes the text and tag handling drop what does not belong in a frameset, and it
  // ensures the notice is given for the outermost FRAMESET only.
  if (s->flags & SINK_FRAMESET) return kOk;
  s->flags |= SINK_FRAMESET;
  return NotifyContentStart(s, 1);
}

int OpenFrameset(HtmlSinkInstance* s, const char* attrs, int32_t length, int32_t offset) {
  if (!NotifyFrameset(s)) return kFailed;
  if (!(s->flags & SINK_IN_BODY)) {
    // The normal case: the head ends, with everything open in it, and FRAMESET takes the place
    // BODY would have had.
    Doc_HtmlCloseElements(s, FindTag(s, HTML_TAG_HEAD, 0, nullptr));
    MarkStarted(s);
    return Doc_HtmlOpenElement(s, Tag(HTML_TAG_FRAMESET), attrs, length, offset);
  }
  // A BODY with no content yet becomes the FRAMESET.
  CellRef body = Doc_RootSecondChild(s->tree);
  if (body == 0 || Doc_HtmlTagOf(s->tree, body) != HTML_TAG_BODY) return kOk;
  // The element is renamed in place, which keeps the node and its position under the root. The
  // FRAMESET tag's attributes are then merged, and those of the earlier BODY win where names
  // coincide.
  NameRef name{Doc_HtmlVocabularyOf(s->tree), Tag(HTML_TAG_FRAMESET)};
  static_cast<DomElementPayload*>(Doc_NodePayload(s->tree, body))->name = name;
  if (!MergeInto(s, body, Tag(HTML_TAG_FRAMESET), attrs, length)) return kFailed;
  // Searched after the renaming, so the walk finds the converted element. With P and DIV open
  // inside it the count is 3, and closing 2 leaves the FRAMESET itself current.
  int32_t above = FindTag(s, HTML_TAG_FRAMESET, 0, nullptr);
  if (above > 1) Doc_HtmlCloseElements(s, above - 1);
  s->flags &= ~SINK_IN_BODY;
  return kOk;
}

// Frames flattened into a table: every frame a cell holding a link to the
// frame's document (or an inline frame).
int FlattenFrame(HtmlSinkInstance* s, const HtmlElementInfo* info, const char* attrs,
                 int32_t length, int32_t offset) {
  bool frameset = IdOf(info) == HTML_TAG_FRAMESET;
  // A table is open, so this frame or nested frameset becomes a cell of it. The outermost frameset
  // skips this part and starts the table.
  if (s->tableDepth > 0) {
    if (s->flags & SINK_IN_CELL) {
      int32_t count = FindFlags(s, HTML_EL_TABLE_CELL, SINK_FIND_STOP_TABLE, nullptr);
      if (CurrentIs(s, HTML_TAG_TD) || count > 0) Doc_HtmlCloseElements(s, count);
      s->flags &= ~SINK_IN_CELL;
    }
    // Counts the place the new cell would take: one more than the cells already in the row. With
    // two cells present it is 3, which still shares the row when there are 3 columns; the next
    // frame is number 4 and starts a new row.
    int32_t cells = 1;
    for (CellRef c = Coll_TreeLinks(&s->tree->store, s->current)->first_child; c != 0;
         c = Coll_TreeLinks(&s->tree->store, c)->next)
      if (Has(InfoOf(s, c), HTML_EL_TABLE_CELL)) ++cells;
    int32_t columns = 1;
    CellRef table = 0;
    if (Doc_FindNamedElement(s->tree, s->current, nullptr, HTML_TAG_TABLE, VOCAB_HTML, &table, 1)) {
      char cols[256];
      int32_t n = CopyAttr(s, table, HTML_ATTR_COLS, cols, sizeof cols);
      if (n > 0) columns = Doc_ParseLengthList(cols, n, nullptr, nullptr);
    }
    // A row that has cells already is closed for the next frame, unless
    // frames share a row up to the column count.
    bool share = (s->options.flatten & SINK_FLATTEN_SHARE_ROW) && cells <= columns;
    if (cells > 1 && !share && CurrentIs(s, HTML_TAG_TR)) {
      // Closes the TR alone, so the new row opens beside it in the same section.
      Doc_HtmlCloseElements(s, 1);
      if (!Open(s, HTML_TAG_TR)) return kFailed;
    }
    if (!Open(s, HTML_TAG_TD)) return kFailed;
    s->flags |= SINK_IN_CELL;
  }
  if (frameset) {
    // Must be set before the table is opened: attributes for flattened frames are added only while
    // both flattening and SINK_FRAMESET are on.
    s->flags |= SINK_FRAMESET;
    if (!Doc_HtmlOpenElement(s, Tag(HTML_TAG_TABLE), attrs, length, offset) ||
        !Open(s, HTML_TAG_TBODY) || !Open(s, HTML_TAG_TR))
      return kFailed;
    // Doc_HtmlOpenElement does not keep table state, so the depth is raised by hand, as for a real
    // TABLE tag; closing the table lowers it again.
    ++s->tableDepth;
    s->flags &= ~SINK_IN_CELL;
    s->flags |= SINK_SKIP_SPACE_START;
    return kOk;
  }
  if (s->options.flatten & SINK_FLATTEN_IFRAMES) {
    if (!Doc_HtmlOpenElement(s, Tag(HTML_TAG_IFRAME), attrs, length, offset)) return kFailed;
  } else {
    if (!Doc_HtmlOpenElement(s, Tag(HTML_TAG_A), attrs, length, offset)) return kFailed;
    // The link's text is the frame's name, or its src when the name is missing or empty. StoreText
    // is called directly, because PrepareTextContext refuses text once SINK_FRAMESET is set.
    const char* text = nullptr;
    int32_t n = 0;
    if (!Doc_FindAttrInText(attrs, length, "name", &text, &n) || text == nullptr || n < 1)
      Doc_FindAttrInText(attrs, length, "src", &text, &n);
    if (text != nullptr && n > 0 && !StoreText(s, text, n)) return kFailed;
  }
  // Closes the link or inline frame and the TD around it, which leaves the row current for the
  // next frame.
  Doc_HtmlCloseElements(s, 2);
  s->flags &= ~SINK_IN_CELL;
  s->flags |= SINK_FRAMESET | SINK_SKIP_SPACE_END;
  return kOk;
}

// True when the browser handles the feature itself, so the alternative content is kept as unparsed
// text. Start tags, end tags and fragments ask the same question, which keeps entering and leaving
// the raw mode in step.
bool NoembedIsRaw(const HtmlSinkInstance* s, uint32_t element_class) {
  switch (element_class) {
    case HTML_CLASS_NOEMBED:
      return !(s->options.frameOptions & SINK_FRAME_NO_PLUGINS);
    case HTML_CLASS_NOFRAMES:
      return !(s->options.frameOptions & SINK_FRAME_NO_FRAMES);
    default:  // NOSCRIPT: its markup is for browsers that run no scripts
      return (s->options.frameOptions & (SINK_FRAME_HIDE_NOSCRIPT | SINK_FRAME_SCRIPTING)) != 0;
  }
}

// ---- Start tags ----

int StartElement(HtmlSinkInstance* s, const HtmlElementInfo* e, const char* attrs, int32_t length,
                 int32_t offset) {
  // Runs a series of context checks, then handles the tag by class. A tag that has no place here
  // is ignored with success; 0 means out of memory or a refusing callback. The order counts:
  // implied BODY and table wrappers must exist before the class handling looks at s->current.
  int32_t tag = IdOf(e);
  if ((s->flags & SINK_FRAMESET) && !Has(e, HTML_EL_FRAMESET_PART)) return kOk;
  // The first tag that cannot stand in the head ends it, as an explicit BODY tag would.
  if (!(s->flags & SINK_IN_BODY) && !Has(e, HTML_EL_HEAD_OK) && !OpenBody(s, nullptr, 0, -1))
    return kFailed;
  // A tag that is no table part, met between cells, gets a wrapper as text does. SCRIPT is named
  // because it is wrapped even when it carries the table-part flag.
  if (!FlatteningFrameset(s) && s->tableDepth > 0 && !(s->flags & SINK_IN_CELL) &&
      (!Has(e, HTML_EL_TABLE_PART) || tag == HTML_TAG_SCRIPT) && !WrapTableContent(s))
    return kFailed;
  // Inside SELECT other tags are ignored, with two exceptions: TABLE, which closes the select
  // below, and table parts while a table is open, so a forgotten end tag does not swallow the rest
  // of the table.
  if ((s->flags & SINK_IN_SELECT) && !Has(e, HTML_EL_SELECT_OK) && tag != HTML_TAG_TABLE &&
      !(Has(e, HTML_EL_TABLE_PART) && s->tableDepth > 0))
    return kOk;
  if ((s->flags & SINK_IN_IFRAME) && tag != HTML_TAG_IFRAME) return kOk;
  if (Has(e, HTML_EL_STARTS_CONTENT) && !MarkContentStarted(s)) return kFailed;
  // Only a P that is itself current is closed: in `<p><b><div>` the B is current and the P stays
  // open around the new element.
  if (Has(e, HTML_EL_CLOSES_P) && CurrentIs(s, HTML_TAG_P)) Doc_HtmlCloseElements(s, 1);

  const HtmlElementInfo* found = nullptr;
  int32_t count = 0;
  switch (e->element_class) {
    case HTML_CLASS_EMPTY:
      // IMAGE is built as IMG, so the tree holds one kind of image element.
      return Doc_HtmlAddEmptyElement(s, tag == HTML_TAG_IMAGE ? Tag(HTML_TAG_IMG) : e, attrs,
                                     length, offset);
    case HTML_CLASS_PHRASE:
    case HTML_CLASS_BLOCK:
    case HTML_CLASS_LIST:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      // The opening quotation mark is stored as text inside the Q. EndElement adds the closing one
      // before it closes the element.
      return tag == HTML_TAG_Q ? StoreText(s, "\"", 1) : kOk;
    case HTML_CLASS_TITLE:
    case HTML_CLASS_TEXTAREA:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      SetRaw(s, XML_TOK_RAW_RCDATA, tag);
      return kOk;
    case HTML_CLASS_SCRIPT:
      // While an inline script is pending, a further SCRIPT start tag makes no element and keeps
      // the pending script's line; only the raw mode is set again.
      if (!(s->flags & SINK_SCRIPT_PENDING) &&
          (!Doc_HtmlOpenElement(s, e, attrs, length, offset) || !ScriptStart(s, offset)))
        return kFailed;
      // After ScriptStart, and also for scripts that will not run, so their text is not parsed as
      // markup.
      SetRaw(s, XML_TOK_RAW_CDATA, tag);
      return kOk;
    case HTML_CLASS_STYLE:
    case HTML_CLASS_XMP:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      SetRaw(s, StyleRawMode(s, e->element_class), tag);
      return kOk;
    case HTML_CLASS_HTML:
    case HTML_CLASS_HEAD: {
      // HTML and HEAD already exist, made by StartElements before the first token. Their tags only
      // contribute attributes, and only until the charset is settled when the head ends.
      if (s->tree->flags & DOM_TREE_TEXT_CHARSET) return kOk;
      CellRef target = e->element_class == HTML_CLASS_HTML ? Doc_RootElement(s->tree)
                                                           : Doc_RootFirstChild(s->tree);
      if (target == 0) return kOk;
      auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(s->tree, target));
      // Those elements were opened without a source position. The tag's offset fills it in while
      // it is still negative, so a repeated tag does not change it.
      if (payload->builderWord < 0) payload->builderWord = offset;
      return MergeInto(s, target, e, attrs, length);
    }
    case HTML_CLASS_BASE: {
      CellRef base = Doc_HtmlAddEmptyElementNode(s, e, attrs, length, offset);
      return base != 0 && BaseElement(s, base) ? kOk : kFailed;
    }
    case HTML_CLASS_BODY:
      return OpenBody(s, attrs, length, offset);
    case HTML_CLASS_ANCHOR:
      // Links do not nest: in `<a><b><a>` the walk finds the open A at count 2 and closes B and A.
      // An element with the block flag in between ends the walk, and the outer link then stays
      // open.
      count = 0;
      for (CellRef n = s->current; IsElement(s, n);
           n = Coll_TreeLinks(&s->tree->store, n)->parent) {
        const HtmlElementInfo* info = InfoOf(s, n);
        ++count;
        if (info == e) {
          Doc_HtmlCloseElements(s, count);
          break;
        }
        if (Has(info, HTML_EL_BLOCK)) break;
      }
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_TABLE:
      // A TABLE inside a SELECT means the select was never closed, so it is closed here.
      if (s->flags & SINK_IN_SELECT) {
        CloseNearestTag(s, HTML_TAG_SELECT, 0);
      } else if (s->tableDepth > 0) {
        // A table may nest inside a real cell or caption. Directly inside another table, or in one
        // of the sink's own wrappers, it replaces the open table: `<table><table>` gives two
        // tables side by side.
        bool close = true;
        if (s->flags & SINK_IN_CELL) {
          FindFlags(s, HTML_EL_TABLE_CELL | HTML_EL_TABLE_ROW | HTML_EL_TABLE_GROUP,
                    SINK_FIND_STOP_TABLE, &found);
          int32_t id = IdOf(found);
          close = id == HTML_TAG_X_CAPTION || id == HTML_TAG_X_TR || id == HTML_TAG_X_TD;
        }
        if (close) CloseNearestTag(s, HTML_TAG_TABLE, 0);
      }
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      // Counted after the element was opened, so a failure leaves the depth as it was. The new
      // table starts outside a cell.
      ++s->tableDepth;
      s->flags &= ~SINK_IN_CELL;
      return kOk;
    case HTML_CLASS_CAPTION:
    case HTML_CLASS_COLGROUP:
    case HTML_CLASS_SECTION:
      // Table parts without an open table are ignored; the row, column and cell classes below
      // follow the same rule.
      if (s->tableDepth < 1) return kOk;
      count = FindFlags(s, HTML_EL_TABLE_GROUP, SINK_FIND_STOP_TABLE, &found);
      // An open caption, column group or section ends with everything in it. When the walk reached
      // the TABLE itself, that is the parent wanted and nothing is closed.
      if (count > 0 && IdOf(found) != HTML_TAG_TABLE) Doc_HtmlCloseElements(s, count);
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      // A caption takes content directly and so counts as a cell. In a section or column group,
      // content still needs a row, a cell or a wrapper.
      if (e->element_class == HTML_CLASS_CAPTION)
        s->flags |= SINK_IN_CELL;
      else
        s->flags &= ~SINK_IN_CELL;
      return kOk;
    case HTML_CLASS_COL:
      if (s->tableDepth < 1) return kOk;
      count = FindFlags(s, HTML_EL_TABLE_GROUP, SINK_FIND_STOP_TABLE, &found);
      // A COL belongs in a column group. If the nearest part is another one, it is closed and a
      // COLGROUP is opened; later COL tags then find that group and join it.
      if (IdOf(found) != HTML_TAG_COLGROUP) {
        if (count > 0 && IdOf(found) != HTML_TAG_TABLE) Doc_HtmlCloseElements(s, count);
        if (!Open(s, HTML_TAG_COLGROUP)) return kFailed;
      }
      s->flags &= ~SINK_IN_CELL;
      return Doc_HtmlAddEmptyElement(s, e, attrs, length, offset);
    case HTML_CLASS_ROW:
      if (s->tableDepth < 1) return kOk;
      count = FindFlags(s, HTML_EL_TABLE_ROW | HTML_EL_TABLE_GROUP, SINK_FIND_STOP_TABLE, &found);
      // The nearest part decides: an open row is ended, a caption or column group is ended and a
      // TBODY supplied, a bare table gets a TBODY, and an open section takes the row as it is.
      if (Has(found, HTML_EL_TABLE_ROW)) {
        Doc_HtmlCloseElements(s, count);
      } else if (found && (found->element_class == HTML_CLASS_CAPTION ||
                           found->element_class == HTML_CLASS_COLGROUP)) {
        Doc_HtmlCloseElements(s, count);
        if (!Open(s, HTML_TAG_TBODY)) return kFailed;
      } else if (IdOf(found) == HTML_TAG_TABLE) {
        if (!Open(s, HTML_TAG_TBODY)) return kFailed;
      }
      s->flags &= ~SINK_IN_CELL;
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_CELL:
      if (s->tableDepth < 1) return kOk;
      count = FindFlags(s, HTML_EL_TABLE_CELL | HTML_EL_TABLE_ROW | HTML_EL_TABLE_GROUP,
                        SINK_FIND_STOP_TABLE, &found);
      // Supplies whatever lies between the nearest table part and the cell. `<table><td>` gets
      // TBODY and TR, a section gets a TR, an open cell is ended and its row reused, and an open
      // row needs nothing.
      if (Has(found, HTML_EL_TABLE_CELL)) {
        Doc_HtmlCloseElements(s, count);
      } else if (IdOf(found) == HTML_TAG_TABLE) {
        if (!Open(s, HTML_TAG_TBODY) || !Open(s, HTML_TAG_TR)) return kFailed;
      } else if (Has(found, HTML_EL_TABLE_SECTION)) {
        if (!Open(s, HTML_TAG_TR)) return kFailed;
      } else if (found && (found->element_class == HTML_CLASS_CAPTION ||
                           found->element_class == HTML_CLASS_COLGROUP)) {
        Doc_HtmlCloseElements(s, count);
        if (!Open(s, HTML_TAG_TBODY) || !Open(s, HTML_TAG_TR)) return kFailed;
      } else if (IdOf(found) == HTML_TAG_X_TR) {
        // The row wrapper made for stray content is not a place for real cells, so it is ended and
        // a true TR opened.
        Doc_HtmlCloseElements(s, count);
        if (!Open(s, HTML_TAG_TR)) return kFailed;
      }
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      s->flags |= SINK_IN_CELL;
      return kOk;
    case HTML_CLASS_FRAMESET:
      if (FramesOff(s)) return kOk;
      if (Flattening(s)) {
        // A flattened frameset becomes a table, so it needs a BODY around it, which a FRAMESET tag
        // does not start by itself.
        if (!(s->flags & SINK_IN_BODY) && !OpenBody(s, nullptr, 0, -1)) return kFailed;
        return FlattenFrame(s, e, attrs, length, offset);
      }
      // A nested FRAMESET is accepted only directly inside another one.
      if (s->flags & SINK_FRAMESET)
        return CurrentIs(s, HTML_TAG_FRAMESET) ? Doc_HtmlOpenElement(s, e, attrs, length, offset)
                                               : kOk;
      // A document whose body already shows content stays a body document; the tag is ignored.
      if (s->flags & SINK_CONTENT_STARTED) return kOk;
      return OpenFrameset(s, attrs, length, offset);
    case HTML_CLASS_FRAME:
      if (FramesOff(s)) return kOk;
      // When flattening, a FRAME has a place only in the table its FRAMESET became.
      if (Flattening(s)) return s->tableDepth > 0 ? FlattenFrame(s, e, attrs, length, offset) : kOk;
      if ((s->flags & SINK_FRAMESET) && CurrentIs(s, HTML_TAG_FRAMESET))
        return Doc_HtmlAddEmptyElement(s, e, attrs, length, offset);
      return kOk;
    case HTML_CLASS_IFRAME:
      if (s->options.frameOptions & SINK_FRAME_NO_IFRAMES) return kOk;
      // Has to come before the flag is set, because closing an open IFRAME clears SINK_IN_IFRAME.
      // APPLET and MAP below depend on the same order.
      CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      s->flags |= SINK_IN_IFRAME;
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_LI:
    case HTML_CLASS_DEF: {
      // The nearest element with the scope flag decides. If it is of the tag's own class it is
      // closed, so an item ends the one before it; any other holder of the flag ends the search,
      // and the new item nests inside it. Comparing classes, not elements, lets different tags of
      // one class end each other.
      uint32_t scope = e->element_class == HTML_CLASS_LI ? HTML_EL_LIST_SCOPE : HTML_EL_DEF_SCOPE;
      count = FindFlags(s, scope, SINK_FIND_STOP_TABLE, &found);
      if (count > 0 && found && found->element_class == e->element_class)
        Doc_HtmlCloseElements(s, count);
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    }
    case HTML_CLASS_FORM: {
      // One form at a time: until the end tag clears openForm, further FORM tags are ignored.
      if (s->openForm != 0 || tag != HTML_TAG_FORM) return kOk;
      // Between table parts a form cannot enclose anything, so an empty FORM node marks where it
      // starts. It still counts as the open form.
      if (s->tableDepth > 0 && !(s->flags & SINK_IN_CELL)) {
        s->openForm = Doc_HtmlAddEmptyElementNode(s, e, attrs, length, offset);
        return s->openForm != 0 ? kOk : kFailed;
      }
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      s->openForm = s->current;
      return kOk;
    }
    case HTML_CLASS_INPUT:
      return Doc_HtmlAddEmptyElement(s, e, attrs, length, offset);
    case HTML_CLASS_BUTTON:
      CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_LEGEND:
      count = FindFlags(s, HTML_EL_FIELDSET_SCOPE, SINK_FIND_STOP_TABLE, &found);
      // Outside its scope a LEGEND is ignored. An open LEGEND found first is ended, so two in a
      // row become siblings.
      if (count < 1 || !Has(found, HTML_EL_FIELDSET_SCOPE)) return kOk;
      if (found == e) Doc_HtmlCloseElements(s, count);
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_OPTGROUP:
      if (!(s->flags & SINK_IN_SELECT)) return kOk;
      count = FindTag(s, HTML_TAG_SELECT, 0, nullptr);
      // Closes everything inside the SELECT but not the SELECT itself: with OPTION and OPTGROUP
      // open the count is 3 and two are closed.
      if (count > 1) Doc_HtmlCloseElements(s, count - 1);
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_OPTION:
      if (!(s->flags & SINK_IN_SELECT)) return kOk;
      count = FindFlags(s, HTML_EL_SELECT_OK, SINK_FIND_STOP_SELECT, &found);
      if (count < 1) return kOk;
      // A preceding OPTION is ended; found under an OPTGROUP or the SELECT, the new one simply
      // nests there.
      if (found == e) Doc_HtmlCloseElements(s, count);
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_SELECT:
      if (s->flags & SINK_IN_SELECT) return kOk;
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      s->flags |= SINK_IN_SELECT;
      return kOk;
    case HTML_CLASS_PLAINTEXT:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      // With element -1 no end tag matches, so the rest of the document is text.
      SetRaw(s, XML_TOK_RAW_PLAIN, -1);
      return kOk;
    case HTML_CLASS_PRE:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      ++s->preDepth;
      return kOk;
    case HTML_CLASS_APPLET:
      CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      s->flags |= SINK_IN_APPLET;
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_MAP:
      CloseNearest(s, e, 0);
      s->flags |= SINK_IN_MAP;
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
    case HTML_CLASS_AREA:
      // An AREA has meaning only within a MAP and is ignored elsewhere.
      return (s->flags & SINK_IN_MAP) ? Doc_HtmlAddEmptyElement(s, e, attrs, length, offset) : kOk;
    case HTML_CLASS_META: {
      CellRef meta = Doc_HtmlAddEmptyElementNode(s, e, attrs, length, offset);
      return meta != 0 && MetaElement(s, meta) ? kOk : kFailed;
    }
    case HTML_CLASS_LINK: {
      CellRef link = Doc_HtmlAddEmptyElementNode(s, e, attrs, length, offset);
      return link != 0 && LinkElement(s, link) ? kOk : kFailed;
    }
    case HTML_CLASS_NOEMBED:
    case HTML_CLASS_NOFRAMES:
    case HTML_CLASS_NOSCRIPT:
      if (!Doc_HtmlOpenElement(s, e, attrs, length, offset)) return kFailed;
      // The element is made either way; only whether its content is parsed as markup depends on
      // the options.
      if (NoembedIsRaw(s, e->element_class)) SetRaw(s, XML_TOK_RAW_CDATA, tag);
      return kOk;
    default:
      return Doc_HtmlOpenElement(s, e, attrs, length, offset);
  }
}

// ---- End tags ----

int EndElement(HtmlSinkInstance* s, const HtmlElementInfo* e) {
  // Mirrors the context checks of StartElement, but implies no elements for the tag's sake. A tag
  // that closes nothing is ignored with success.
  int32_t tag = IdOf(e);
  uint32_t raw = RawBits(s);
  if ((s->flags & SINK_FRAMESET) && !Has(e, HTML_EL_FRAMESET_PART)) return kOk;
  // `</form>` passes between table parts, because a form may have been started there as an empty
  // node.
  if (!FlatteningFrameset(s) && s->tableDepth > 0 && !(s->flags & SINK_IN_CELL) &&
      !Has(e, HTML_EL_TABLE_PART) && tag != HTML_TAG_FORM)
    return kOk;
  if ((s->flags & SINK_IN_SELECT) && !Has(e, HTML_EL_SELECT_OK) &&
      !(Has(e, HTML_EL_TABLE_PART) && s->tableDepth > 0))
    return kOk;
  if ((s->flags & SINK_IN_IFRAME) && tag != HTML_TAG_IFRAME) return kOk;

  const HtmlElementInfo* found = nullptr;
  int32_t count = 0;
  // Ends raw mode only if `mode` was in force when the tag arrived, then closes the element when
  // it is current. The current element can differ, as when a start tag was ignored.
  auto leave_raw = [&](uint32_t mode) {
    if (raw != mode) return;
    SetRaw(s, 0, -1);
    if (CurrentIs(s, tag)) Doc_HtmlCloseElements(s, 1);
  };
  switch (e->element_class) {
    case HTML_CLASS_PHRASE:
    case HTML_CLASS_BLOCK:
    case HTML_CLASS_ANCHOR:
    case HTML_CLASS_LIST:
    case HTML_CLASS_BUTTON:
    case HTML_CLASS_PRE:
      // Added before the close, so the mark lands inside the Q. It goes through Doc_HtmlAddText
      // and its context checks, and may therefore be dropped.
      if (tag == HTML_TAG_Q && !Doc_HtmlAddText(s, "\"", 1, 0)) return kFailed;
      // The table stop keeps an end tag inside a cell from closing an element that was opened
      // outside the table.
      CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return kOk;
    case HTML_CLASS_TITLE:
      if (raw != XML_TOK_RAW_RCDATA) return kOk;
      // The title is read before the element is closed, while its text is complete and s->current
      // still points at it.
      if (CurrentIs(s, tag) && !TitleEnd(s, s->current)) return kFailed;
      leave_raw(XML_TOK_RAW_RCDATA);
      return kOk;
    case HTML_CLASS_SCRIPT:
      if (raw != XML_TOK_RAW_CDATA) {
        s->flags &= ~SINK_SCRIPT_PENDING;
        return kOk;
      }
      {
        // The script runs while its element is still open. The result is held back until the raw
        // mode is left and the element closed, so a failing script leaves no half-finished state.
        int ran = CurrentIs(s, tag) ? ScriptEnd(s, s->current) : kOk;
        s->flags &= ~SINK_SCRIPT_PENDING;
        leave_raw(XML_TOK_RAW_CDATA);
        return ran;
      }
    case HTML_CLASS_STYLE: {
      // Asked through the same function as the start tag, since the mode differs between HTML and
      // XHTML.
      const uint32_t mode = StyleRawMode(s, HTML_CLASS_STYLE);
      if (raw != mode) return kOk;
      if (CurrentIs(s, tag) && !StyleEnd(s, s->current)) return kFailed;
      leave_raw(mode);
      return kOk;
    }
    case HTML_CLASS_TABLE:
      if (s->tableDepth < 1) return kOk;
      // No stop is needed: the walk looks for TABLE itself and finds the innermost one.
      CloseNearest(s, e, 0);
      return kOk;
    case HTML_CLASS_CAPTION:
    case HTML_CLASS_COLGROUP:
    case HTML_CLASS_SECTION:
    case HTML_CLASS_ROW:
    case HTML_CLASS_CELL:
      if (s->tableDepth < 1) return kOk;
      CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return kOk;
    case HTML_CLASS_FRAMESET:
      if (FramesOff(s)) return kOk;
      if (Flattening(s)) {
        if (s->tableDepth > 0) CloseNearestTag(s, HTML_TAG_TABLE, 0);
        return kOk;
      }
      if ((s->flags & SINK_FRAMESET) && CurrentIs(s, HTML_TAG_FRAMESET))
        Doc_HtmlCloseElements(s, 1);
      return kOk;
    case HTML_CLASS_IFRAME:
      if ((s->options.frameOptions & SINK_FRAME_NO_IFRAMES) || !(s->flags & SINK_IN_IFRAME))
        return kOk;
      CloseNearest(s, e, 0);
      return kOk;
    case HTML_CLASS_LI:
    case HTML_CLASS_DEF:
    case HTML_CLASS_LEGEND: {
      uint32_t scope = e->element_class == HTML_CLASS_LI    ? HTML_EL_LIST_SCOPE
                       : e->element_class == HTML_CLASS_DEF ? HTML_EL_DEF_SCOPE
                                                            : HTML_EL_FIELDSET_SCOPE;
      // Closes only if the nearest element in scope is the very one the tag names; a different one
      // there makes the tag ineffective.
      count = FindFlags(s, scope, 0, &found);
      if (count > 0 && found == e) Doc_HtmlCloseElements(s, count);
      return kOk;
    }
    case HTML_CLASS_FORM:
      if (tag != HTML_TAG_FORM) return kOk;
      s->openForm = 0;
      // An end-of-form marker goes into the tree even when no FORM element can be closed at this
      // point, as with a form started between table parts.
      if (!Doc_HtmlAddEmptyElement(s, Tag(HTML_TAG_END_FORM), nullptr, 0, -1)) return kFailed;
      // Between table parts the FORM was made empty and is closed already; a walk from here could
      // not close it.
      if (!(s->tableDepth > 0 && !(s->flags & SINK_IN_CELL)))
        CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return kOk;
    case HTML_CLASS_OPTGROUP:
    case HTML_CLASS_OPTION:
      if (s->flags & SINK_IN_SELECT) CloseNearest(s, e, SINK_FIND_STOP_SELECT);
      return kOk;
    case HTML_CLASS_SELECT:
      if (s->flags & SINK_IN_SELECT) CloseNearest(s, e, 0);
      return kOk;
    case HTML_CLASS_TEXTAREA:
      leave_raw(XML_TOK_RAW_RCDATA);
      return kOk;
    case HTML_CLASS_XMP:
      leave_raw(XML_TOK_RAW_CDATA);
      return kOk;
    case HTML_CLASS_APPLET:
      if (s->flags & SINK_IN_APPLET) CloseNearest(s, e, 0);
      return kOk;
    case HTML_CLASS_MAP:
      if (s->flags & SINK_IN_MAP) CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return kOk;
    case HTML_CLASS_NOEMBED:
    case HTML_CLASS_NOFRAMES:
    case HTML_CLASS_NOSCRIPT:
      if (NoembedIsRaw(s, e->element_class))
        leave_raw(XML_TOK_RAW_CDATA);
      else
        CloseNearest(s, e, SINK_FIND_STOP_TABLE);
      return kOk;
    default:
      return kOk;  // html, head and body close at the end of the document
  }
}

// ---- Tokens ----

// Tag ids the sink makes itself; a document cannot name them.
bool IsSinkOwnTag(int32_t tag) {
  return tag == HTML_TAG_X_CAPTION || tag == HTML_TAG_X_TD || tag == HTML_TAG_X_TR ||
         tag == HTML_TAG_END_FORM;
}

// The element a tag names: its local name looked up in HTML's table, or
// null (not in the table, or, with namespaces, in another vocabulary).
const HtmlElementInfo* LookupTag(HtmlSinkInstance* s, const MarkupToken* t) {
  const char* name = reinterpret_cast<const char*>(t->name.data);
  int32_t n = t->name.length;
  if (s->flags & SINK_NAMESPACES) {
    const NamespaceBinding* binding = Doc_HtmlResolvePrefix(s, name, n, 0, &name, &n);
    if (!Doc_HtmlIsHtmlBinding(s, binding)) return nullptr;
  }
  if (n < 1) return nullptr;
  const HtmlElementInfo* info = nullptr;
  SinkTagSlot* slot = &s->tagCache[NameSlot(name, n, kSinkTagCacheSlots)];
  // The length is compared first, so memcmp stays within the stored name. The slot may hold null
  // for a name that is not in the table, which saves looking up unknown tags again.
  if (n == slot->length && std::memcmp(name, slot->name, size_t(n)) == 0) {
    info = slot->info;
  } else {
    info = Doc_LookupHtmlTag(name, n);
    if (n <= kSinkTagNameCache) {
      std::memcpy(slot->name, name, size_t(n));
      slot->length = n;
      slot->info = info;
    }
  }
  // The sink's own tags are filtered after the cache, so the slot holds the table's answer
  // unchanged.
  return info && !IsSinkOwnTag(IdOf(info)) ? info : nullptr;
}

// The scope of a start tag's declarations, once the tag was handled: they
// end when the element the tag made is closed (its parent becomes current
// again). HEAD and BODY merge into the elements that exist: their
// declarations last with the root, HTML's with the document. A tag that made
// no element ends them at once.
void ScopeNamespaces(HtmlSinkInstance* s, const MarkupToken* t, CellRef made) {
  CellRef scope = s->current;
  if (made != 0) scope = Coll_TreeLinks(&s->tree->store, made)->parent;
  int32_t tag = IdOf(LookupTag(s, t));
  CellRef root = Doc_RootElement(s->tree);
  if (root != 0 && tag == HTML_TAG_HTML) scope = Coll_TreeLinks(&s->tree->store, root)->parent;
  if (root != 0 && (tag == HTML_TAG_HEAD || tag == HTML_TAG_BODY)) scope = root;
  Doc_HtmlScopeNamespaceDecls(s, scope);
}

int32_t SourceOffset(const HtmlSinkInstance* s, const MarkupToken* t) {
  // Text written by a script has no place in the source, so its nodes get -1.
  if (NestedInput(s)) return -1;
  // The token points into the chunk of this write, and sourceBase is what earlier writes consumed.
  // Offsets past the 32-bit range stay at the largest value and do not wrap to a negative one.
  int64_t offset = s->sourceBase + (t->head.data - s->chunk);
  return offset > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(offset);
}

int TextToken(HtmlSinkInstance* s, const char* p, int32_t n);

int StartTag(HtmlSinkInstance* s, const MarkupToken* t, const HtmlElementInfo* as = nullptr) {
  const HtmlElementInfo* e = as != nullptr ? as : LookupTag(s, t);
  if (e == nullptr) return kOk;
  // With tables switched off, their tags vanish and the content flows on. SCRIPT is exempt, since
  // it may carry the table-part flag too.
  if ((s->options.frameOptions & SINK_FRAME_NO_TABLES) && Has(e, HTML_EL_TABLE_PART) &&
      IdOf(e) != HTML_TAG_SCRIPT)
    return kOk;
  // Cleared so that the test below sees this tag's effect alone. A tag that was ignored leaves the
  // white-space states as they were, and white space on both sides of it is treated as one run.
  s->flags &= ~SINK_NODE_ADDED;
  if (!StartElement(s, e, reinterpret_cast<const char*>(t->data.data), t->data.length,
                    SourceOffset(s, t)))
    return kFailed;
  if (s->flags & SINK_NODE_ADDED) {
    s->flags &= ~kSkipBits;
    if (Has(e, HTML_EL_SKIP_SPACE_AFTER_START)) s->flags |= SINK_SKIP_SPACE_START;
    if (Has(e, HTML_EL_DROP_FIRST_NEWLINE)) s->flags |= SINK_DROP_NEWLINE;
  }
  return kOk;
}

int EndTag(HtmlSinkInstance* s, const MarkupToken* t) {
  const HtmlElementInfo* e = LookupTag(s, t);
  // In raw mode only the end tag of the element that started it is markup. In a TEXTAREA, `</b>`
  // is stored as the four characters written.
  if (RawBits(s) != 0 && (e == nullptr || IdOf(e) != s->rawElement))
    return TextToken(s, reinterpret_cast<const char*>(t->head.data), t->head.length);
  if (e == nullptr) return kOk;
  s->flags &= ~SINK_NODE_ADDED;
  if (!EndElement(s, e)) return kFailed;
  if (s->flags & SINK_NODE_ADDED) {
    s->flags &= ~kSkipBits;
    if (Has(e, HTML_EL_SKIP_SPACE_AFTER_END)) s->flags |= SINK_SKIP_SPACE_END;
  }
  return kOk;
}

bool IsWhite(uint8_t b) {
  return Str_IsSpace(b) != 0;
}

int TextToken(HtmlSinkInstance* s, const char* p, int32_t n) {
  if (n < 1) return kOk;
  // The leading run is measured before anything is removed: it decides both whether the token is
  // white space only and how much a skip state takes off.
  int32_t lead = 0;
  while (lead < n && IsWhite(uint8_t(p[lead]))) ++lead;
  bool white_only = lead == n;
  if (s->flags & (SINK_SKIP_SPACE_START | SINK_SKIP_SPACE_END)) {
    // White space only: dropped, and the skip bits stay, also where white
    // space is significant (nothing is left once the leading run goes), so
    // the text after a cut at a line end loses its leading run as well.
    if (white_only) return kOk;
    p += lead;
    n -= lead;
    s->flags &= ~(SINK_SKIP_SPACE_START | SINK_SKIP_SPACE_END);
  } else if (s->flags & SINK_DROP_NEWLINE) {
    // Drops one line end in any of its forms, and nothing more: "\r\nabc" becomes "abc", while
    // "\n\nabc" keeps its second line end.
    if (n > 0 && p[0] == '\r') {
      ++p;
      --n;
      if (n > 0 && p[0] == '\n') {
        ++p;
        --n;
      }
    } else if (n > 0 && p[0] == '\n') {
      ++p;
      --n;
    }
    s->flags &= ~SINK_DROP_NEWLINE;
  }
  if (n < 1) return kOk;
  return Doc_HtmlAddText(s, p, n, white_only);
}

int Reference(HtmlSinkInstance* s, const MarkupToken* t) {
  // A reference is content even if it stands for a blank, so it ends a pending skip, and what it
  // expands to is not dropped as leading white space.
  s->flags &= ~kSkipBits;
  const char* name = reinterpret_cast<const char*>(t->name.data);
  // The token covers "&", the name and perhaps ";". "&amp;" is 5 long with a name of 3, and 5 > 4
  // says there was one; "&amp" is 4 long and there was none.
  int semicolon = t->head.length > t->name.length + 1;
  uint32_t code = 0;
  int ok = kOk;
  const int found =
      s->options.session != nullptr
          ? Doc_SessionLookupEntity(s->options.session, name, t->name.length, semicolon, &code, 0)
          : Cs_LookupEntity(&s->converter, name, t->name.length, semicolon, &code, 0);
  if (found) {
    // The no-break space and the soft hyphen become nodes of their own and not characters of the
    // text. They bypass TextToken, so the context check and the notice are done here.
    if (code == 160 || code == 173) {
      if (!PrepareTextContext(s, false, &ok)) return ok;
      CellRef node = code == 160 ? Doc_AppendNbsp(s->tree, s->current, " ", 1)
                                 : Doc_AppendSoftHyphen(s->tree, s->current, nullptr, 0);
      if (node == 0) return kFailed;
      if (!(s->flags & SINK_HEAD_ELEMENT)) SetParsePoint(s, node, 0);
      return Notify(s, SINK_MUTATION_TEXT, node) ? kOk : kFailed;
    }
    uint8_t out[kMaxReferenceBytes];
    int32_t cs = s->options.charset;
    // First asked for the size only. A result that fits is written out; one that does not, or a
    // character the charset cannot give, leaves the reference in the text as it was written, as
    // does an unknown name.
    int32_t need = Cs_PutCodePoint(&s->converter, nullptr, code, cs, CS_TEXT_C1_AS_1252);
    if (need > 0 && need <= kMaxReferenceBytes) {
      int32_t written = Cs_PutCodePoint(&s->converter, out, code, cs, CS_TEXT_C1_AS_1252);
      if (written > 0) return TextToken(s, reinterpret_cast<const char*>(out), written);
    }
  }
  return TextToken(s, reinterpret_cast<const char*>(t->head.data), t->head.length);
}

int ProcessingInstruction(HtmlSinkInstance* s, const MarkupToken* t) {
  s->flags &= ~kSkipBits;
  const char* target = reinterpret_cast<const char*>(t->name.data);
  int32_t n = t->name.length;
  if (!Str_SpanStartsWithCStrNoCase(target, n, "xml")) return kOk;
  if (Str_SpanEqualsCStr(target, n, "xml")) {
    MarkupSpan encoding{nullptr, 0};
    if (Xml_ParseXmlDeclaration(t->data.data, t->data.length, s->options.charset, nullptr,
                                &encoding, nullptr) &&
        !(s->tree->flags & DOM_TREE_TEXT_CHARSET) && !s->options.presetCharset)
      DeclareCharset(s, reinterpret_cast<const char*>(encoding.data), encoding.length);
    return kOk;
  }
  if (!Str_SpanEqualsCStr(target, n, "xml-stylesheet")) return kOk;
  // Pseudo-attributes: href, media, type, alternate, title; one given twice,
  // or anything malformed, makes the instruction ignored.
  const char* href = nullptr;
  int32_t href_length = 0;
  uint32_t seen = 0, media = s->options.defaultMedia;
  bool type_ok = true, alternate = false;
  TextScan scan = {reinterpret_cast<const char*>(t->data.data), t->data.length, nullptr, 0};
  static const char* const kNames[] = {"href", "media", "type", "alternate", "title"};
  // Reads one name="value" pair per turn, in either kind of quote. Unknown names are passed over
  // but must be well formed too.
  for (;;) {
    Str_SpanSkipSpace(&scan.rest, &scan.rest_length);
    if (scan.rest_length < 1) break;
    int32_t i = 0;
    while (i < scan.rest_length && !IsWhite(uint8_t(scan.rest[i])) && scan.rest[i] != '=') ++i;
    const char* name = scan.rest;
    int32_t name_length = i;
    scan.rest += i;
    scan.rest_length -= i;
    if (name_length < 1 || !Xml_ScanEquals(&scan) || scan.rest_length < 1) return kOk;
    char quote = scan.rest[0];
    if (quote != '"' && quote != '\'') return kOk;
    int32_t close = 1;
    while (close < scan.rest_length && scan.rest[close] != quote) ++close;
    // A value whose quote does not close makes the whole instruction void.
    if (close >= scan.rest_length) return kOk;
    const char* value = scan.rest + 1;
    int32_t value_length = close - 1;
    scan.rest += close + 1;
    scan.rest_length -= close + 1;
    for (uint32_t k = 0; k < sizeof kNames / sizeof kNames[0]; ++k) {
      if (!Str_SpanEqualsCStr(name, name_length, kNames[k])) continue;
      // One bit per known name, in the order of kNames, finds repeats. The title is listed for
      // this check alone; its value is not used.
      if (seen & (1u << k)) return kOk;
      seen |= 1u << k;
      if (k == 0) {
        href = value;
        href_length = value_length;
      } else if (k == 1 && value_length > 0) {
        media = Doc_MediaListMatches(value, value_length);
      } else if (k == 2) {
        type_ok = SpanIs(value, value_length, "text/css");
      } else if (k == 3) {
        alternate = SpanIs(value, value_length, "yes");
      }
    }
  }
  if (href == nullptr || !type_ok || s->services->resolveUrl == nullptr ||
      s->services->addStyleSheet == nullptr)
    return kOk;
  StrAtom url = nullptr;
  int32_t r = s->services->resolveUrl(s->services->context, s->baseUrl, href, href_length,
                                      s->options.charset, &url);
  if (r == -6) return kFailed;
  if (r != 0 || url == nullptr) return kOk;
  uint32_t flags = (alternate ? SINK_SHEET_ALTERNATE : SINK_SHEET_LINKED) | SheetInBody(s);
  // There is no element behind such a sheet, so the node is 0.
  int ok = s->services->addStyleSheet(s->services->context, 0, url, media, flags);
  Str_AtomRelease(url);
  return ok ? kOk : kFailed;
}

int Doctype(HtmlSinkInstance* s, const MarkupToken* t) {
  s->flags &= ~kSkipBits;
  int32_t r = Doc_SetDoctype(s->tree, reinterpret_cast<const char*>(t->name.data), t->name.length,
                             reinterpret_cast<const char*>(t->data.data), t->data.length,
                             reinterpret_cast<const char*>(t->system_id.data), t->system_id.length);
  // Only running out of memory counts; a document type that is not accepted does not stop the
  // parse.
  return r == -6 ? kFailed : kOk;
}

void StartDocument(HtmlSinkInstance* s) {
  // Marking the notice as given keeps the frame from being told about framesets or content when
  // frames are off or flattened into the body.
  if (FramesOff(s) || Flattening(s)) s->flags |= SINK_LAYOUT_NOTIFIED;
  s->current = Doc_SetMimeType(s->tree, kMimeTextHtml);
  SetParsePoint(s, s->current, 0);
  // Positions start again from zero, which matches a restart, where the document is written again
  // from its first byte.
  s->lineCount = 0;
  s->sourceBase = 0;
}

int StartElements(HtmlSinkInstance* s) {
  // These two exist before any token arrives, so HTML and HEAD tags merge into them and code that
  // looks for the root's children can rely on them.
  return Open(s, HTML_TAG_HTML) && Open(s, HTML_TAG_HEAD) ? kOk : kFailed;
}

// `keep` is a mask of flags that survive. Begin passes 0; Restart keeps those that come from the
// options or were decided by the part already read.
void ResetBuilder(HtmlSinkInstance* s, uint32_t keep) {
  s->flags &= keep;
  s->current = 0;
  s->rawElement = -1;
  s->tableDepth = 0;
  s->preDepth = 0;
  s->openForm = 0;
  s->scriptLine = 0;
}

void InitTokenizer(HtmlSinkInstance* s) {
  Strm_InitFilter(&s->tokenizer.base.base, &s->tokenizerClass.base);
  // Takes the syntax from s->flags, so SINK_XHTML must be set, or kept by ResetBuilder, before
  // this is called.
  if (s->flags & SINK_XHTML) s->tokenizer.base.flags |= XML_TOK_XML_SYNTAX;
}

void CountLines(HtmlSinkInstance* s, const uint8_t* p, int32_t n) {
  if (n < 1) return;
  // Without a CR every line end is one LF: counted a block at a time.
  if (std::memchr(p, '\r', size_t(n)) == nullptr) {
    s->lineCount += int32_t(byte_words::CountByte(p, n, '\n'));
    return;
  }
  // CR LF counts at its LF and a lone CR by itself: "a\r\nb\rc\n" has three line ends.
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n'))) ++s->lineCount;
  }
}

}  // namespace

// ---- The instance ----

namespace {

// A start or empty-element tag, built as `as` when given (else as the
// element its name looks up).
int StartTagToken(HtmlSinkInstance* s, const MarkupToken* t, const HtmlElementInfo* as) {
  // Reset so that, after the tag is handled, 0 says it made no element.
  s->lastOpened = 0;
  // Read before the tag is looked up, because a tag may declare the very prefix its own name uses.
  if ((s->flags & SINK_NAMESPACES) &&
      Doc_HtmlReadNamespaceDecls(s, reinterpret_cast<const char*>(t->data.data), t->data.length) !=
          SINK_TOKEN_CONSUMED)
    return kFailed;
  int ok = StartTag(s, t, as);
  if (s->flags & SINK_NAMESPACES) ScopeNamespaces(s, t, s->lastOpened);
  // The slash of an empty-element tag closes the element only in XHTML. In HTML it has no effect,
  // and the element waits for its end tag.
  if (ok && t->head.kind == XML_TOKEN_EMPTY_TAG && (s->flags & SINK_XHTML)) ok = EndTag(s, t);
  // Declarations made on an element that is closed already end here.
  if (s->flags & SINK_NAMESPACES) Doc_HtmlDropNamespaceDecls(s, s->current);
  return ok;
}

// The hook slot of a token kind.
int HookOf(int32_t kind) {
  switch (kind) {
    case XML_TOKEN_START_TAG:
    case XML_TOKEN_EMPTY_TAG:
      return SINK_HOOK_START_TAG;
    case XML_TOKEN_END_TAG:
      return SINK_HOOK_END_TAG;
    case XML_TOKEN_REFERENCE:
      return SINK_HOOK_REFERENCE;
    case XML_TOKEN_PI:
      return SINK_HOOK_PI;
    case XML_TOKEN_COMMENT:
      return SINK_HOOK_COMMENT;
    case XML_TOKEN_CDATA:
      return SINK_HOOK_CDATA;
    case XML_TOKEN_DOCTYPE:
      return SINK_HOOK_DOCTYPE;
    default:
      return SINK_HOOK_TEXT;
  }
}

}  // namespace

// For hooks that want the normal handling, possibly with another element in place of the one
// named. A failure is recorded in s->failed, after which every further token and write is turned
// away.
int Doc_HtmlBuiltinStartTag(HtmlSinkInstance* s, const MarkupToken* t, const HtmlElementInfo* as) {
  s->lineText = 0;
  if (!StartTagToken(s, t, as)) {
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  return SINK_TOKEN_CONSUMED;
}

int Doc_HtmlBuiltinEndTag(HtmlSinkInstance* s, const MarkupToken* t) {
  s->lineText = 0;
  int ok = EndTag(s, t);
  if (s->flags & SINK_NAMESPACES) Doc_HtmlDropNamespaceDecls(s, s->current);
  if (!ok) {
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  return SINK_TOKEN_CONSUMED;
}

namespace {

// A text token of a held write that ends neither a line nor before markup or
// a reference: the part of a line handed on while the input stalls (short
// of a half character or a CR, when those came last).
bool HeldPiece(HtmlSinkInstance* s, const MarkupToken* t) {
  // Only writes made through Doc_HtmlSinkWriteHeld set handOn; in other writes a piece of text is
  // never treated as held.
  if (!s->handOn || t->head.kind != XML_TOKEN_TEXT || t->head.length < 1) return false;
  const uint8_t last = t->head.data[t->head.length - 1];
  if (last == '\n' || last == '\r') return false;
  const ByteWindow* window = Strm_SourceWindow(&s->source);
  const uint8_t* end = t->head.data + t->head.length;
  return window->data != nullptr &&
         (end >= window->data + window->end || (*end != '<' && *end != '&'));
}

// Text that may continue the held part of a line: what a whole input would
// have given as the same text token (not a reference, not markup read as
// text).
bool ContinuesHeldText(const MarkupToken* t) {
  return t->head.kind == XML_TOKEN_TEXT && t->head.length > 0 && t->head.data[0] != '<' &&
         t->head.data[0] != '&';
}

int DispatchToken(HtmlSinkInstance* s, const MarkupToken* t) {
  if (const HtmlSinkHooks* hooks = s->options.hooks) {
    int hook = HookOf(t->head.kind);
    if (hooks->token[hook] != nullptr) {
      // A text hook hands text on to the built-in handling, which keeps
      // the line a cut text continues.
      if (hook != SINK_HOOK_TEXT) {
        s->lastText = 0;
        s->lineText = 0;
      }
      int answer = hooks->token[hook](s, t);
      if (answer == SINK_TOKEN_ABORT) s->failed = 1;
      // A hook may have called handling that asked for a stop. The request is turned into a
      // refusal here, as Doc_HtmlBuiltinToken does for tokens it handles itself.
      if (answer == SINK_TOKEN_CONSUMED && (s->flags & SINK_STOP)) {
        s->flags &= ~SINK_STOP;
        return SINK_TOKEN_REFUSED;
      }
      return answer;
    }
  }
  return Doc_HtmlBuiltinToken(s, t);
}

}  // namespace

int Doc_HtmlDispatchToken(PipeSink*, const FilterToken* token, void* instance) {
  auto* s = static_cast<HtmlSinkInstance*>(instance);
  // Once something failed, the tree may be incomplete, so no token is handled any more.
  if (s->failed) return SINK_TOKEN_ABORT;
  // Asked before any state is touched, so a token refused while a script is awaited has left no
  // trace in the tree.
  if (s->scripts != nullptr && s->scripts->inputWaits != nullptr &&
      s->scripts->inputWaits(s->scripts->context))
    return SINK_TOKEN_REFUSED;
  const auto* t = reinterpret_cast<const MarkupToken*>(token);
  const bool held = HeldPiece(s, t);
  // Preformatted text expands its TABs by their column in the piece stored:
  // a line stored in two pieces would be laid out otherwise.
  if (held && (StoreFlags(s) & DOM_STORE_EXPAND_TABS)) return SINK_TOKEN_REFUSED;
  // A held piece can be continued only by the very next token, so the note is used or discarded
  // here. Moving it to lineText lets ContinuedText join the two as it does for lines.
  if (s->heldText != 0) {
    if (ContinuesHeldText(t)) s->lineText = s->heldText;
    s->heldText = 0;
  }
  const int answer = DispatchToken(s, t);
  // Taken from lastText, which is 0 if the text was dropped. In that case there is nothing to
  // continue.
  if (held && answer == SINK_TOKEN_CONSUMED) s->heldText = s->lastText;
  return answer;
}

int Doc_HtmlBuiltinToken(HtmlSinkInstance* s, const MarkupToken* t) {
  int ok = kOk;
  switch (t->head.kind) {
    case XML_TOKEN_START_TAG:
    case XML_TOKEN_EMPTY_TAG:
      ok = StartTagToken(s, t, nullptr);
      break;
    case XML_TOKEN_END_TAG:
      ok = EndTag(s, t);
      if (s->flags & SINK_NAMESPACES) Doc_HtmlDropNamespaceDecls(s, s->current);
      break;
    case XML_TOKEN_REFERENCE:
      ok = Reference(s, t);
      break;
    case XML_TOKEN_PI:
      ok = ProcessingInstruction(s, t);
      break;
    case XML_TOKEN_COMMENT:
      // In raw text a comment is part of the content, as in a style sheet wrapped in `<!-- -->`.
      // Elsewhere comments add nothing to the tree.
      if (RawBits(s) == XML_TOK_RAW_CDATA)
        ok = Doc_HtmlAddText(s, reinterpret_cast<const char*>(t->head.data), t->head.length, 0);
      break;
    case XML_TOKEN_CDATA:
      // A CDATA section is content in itself, so its text goes to Doc_HtmlAddText directly and
      // keeps its leading white space from the skip states.
      s->flags &= ~kSkipBits;
      if (t->name.length > 0)
        ok = Doc_HtmlAddText(s, reinterpret_cast<const char*>(t->name.data), t->name.length, 0);
      break;
    case XML_TOKEN_DOCTYPE:
      ok = Doctype(s, t);
      break;
    default:  // text, and anything else: its first span
      // Cleared so that text dropped by the context checks does not leave an older node to be
      // continued.
      s->lastText = 0;
      ok = TextToken(s, reinterpret_cast<const char*>(t->name.data), t->name.length);
      break;
  }
  // A text token that ended a line may be continued by the next one.
  s->lineText = 0;
  if (t->head.kind == XML_TOKEN_TEXT && t->name.length > 0) {
    uint8_t last = t->name.data[t->name.length - 1];
    if (last == '\n' || last == '\r') s->lineText = s->lastText;
  }
  if (!ok) {
    s->failed = 1;
    return SINK_TOKEN_ABORT;
  }
  // A declared charset led to a switch. The flag is used up here, while SINK_RESTART remains for
  // the writer to see.
  if (s->flags & SINK_STOP) {
    s->flags &= ~SINK_STOP;
    return SINK_TOKEN_REFUSED;
  }
  return SINK_TOKEN_CONSUMED;
}

int Doc_HtmlSinkBegin(HtmlSinkInstance* s, DomTree* tree, const HtmlSinkServices* services,
                      const HtmlSinkOptions* options) {
  // Clears the caches, counters and callbacks as well. The script callbacks therefore have to be
  // attached after this call.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  s->tree = tree;
  // The services and the tree are kept as pointers and must outlive the instance's use. The
  // options are copied, but what they point to, such as hooks and session, is not.
  s->services = services ? services : &kNoServices;
  s->options = *options;
  s->baseUrl = options->documentUrl ? Str_AtomAddRef(options->documentUrl) : nullptr;
  ResetBuilder(s, 0);
  if (options->xhtml) s->flags |= SINK_XHTML;
  if (options->namespaces || (options->frameOptions & SINK_FRAME_NAMESPACES))
    s->flags |= SINK_NAMESPACES;
  Xml_TokenizerInitHtml(&s->tokenizerClass);
  InitTokenizer(s);
  // Wires the chain: the pump draws from the source through the tokenizer and hands tokens to
  // Doc_HtmlDispatchToken with `s` as instance. The source is empty until the first write.
  Strm_InitWriter(&s->writer, Doc_HtmlDispatchToken);
  Strm_InitSink(&s->sink, &s->writer);
  Strm_InitPump(&s->pump, &s->tokenizer.base.base, &s->sink, s);
  Strm_InitSource(&s->source, nullptr, 0, -1, 0);
  Cs_InitTextOptions(&s->textOptions, s);
  for (uint32_t& f : s->textOptions.flags) f |= CS_TEXT_C1_AS_1252;
  Cs_InitTextConverter(&s->converter, &s->textOptions, s);
  s->converter.lookup = Doc_EntityLookupHook;
  const VocabularyRegistry* registry = tree->settings ? tree->settings->registry : nullptr;
  // The session's default binding is preferred over a search of the registry. With neither,
  // attributes are looked up in the plain HTML table.
  s->htmlBinding = options->session != nullptr && options->session->defaultBinding != nullptr
                      ? options->session->defaultBinding
                  : registry ? Doc_FindNamespaceBinding(registry, nullptr, DOC_NS_HTML, DOC_FIND_BY_ID)
                             : nullptr;
  // Has to precede StartElements: Doc_HtmlOpenElement takes the HTML vocabulary for its element
  // names from the collector.
  Doc_AttrCollectorInit(&s->attrs, Doc_HtmlVocabularyOf(tree),
                        registry ? Doc_FindVocabulary(registry, VOCAB_GENERIC) : nullptr);
  StartDocument(s);
  if (!StartElements(s)) {
    Doc_HtmlSinkRelease(s);
    return 0;
  }
  return 1;
}

// Returns how many bytes were consumed, or -1 after a failure. A pause can make that less than n;
// positions advance by the consumed part alone, so the next write must begin at the first byte not
// consumed.
int32_t Doc_HtmlSinkWrite(HtmlSinkInstance* s, const uint8_t* bytes, int32_t n, int final) {
  if (s->failed) return -1;
  if (n < 0) n = 0;
  // The text store is grown ahead of the chunk, at least doubling, so that
  // appending text does not move the store for every token.
  if (MemHandle text = s->tree->textBuffer) {
    int64_t size = Mem_BufferSize(text);
    // With a store of 8192 bytes, 7000 used and a chunk of 2000, 7000 + 2000 + 4096 = 13096 is
    // wanted, and doubling to 16384 covers it. The cap keeps the size within 32 bits.
    int64_t wanted = int64_t(s->tree->textEnd) + n + kTextStoreSlack;
    if (size < wanted && !(s->tree->flags & DOM_TREE_TEXT_REUSE)) {
      int64_t grown = size * 2 > wanted ? size * 2 : wanted;
      if (grown > kTextStoreMax) grown = kTextStoreMax;
      if (grown > size)
        Mem_ResizeBuffer(text, int32_t(grown));  // on failure the store grows itself
    }
  }
  // Source offsets and script lines are worked out against this pointer, so the bytes must stay in
  // place until the write returns.
  s->chunk = bytes;
  Strm_InitSource(&s->source, const_cast<uint8_t*>(bytes), n, s->options.charset, final);
  if (s->handOn) s->tokenizer.base.flags |= XML_TOK_HAND_ON_TEXT;
  int result = Strm_RunPump(&s->pump, &s->source, -1);
  // Taken off again at once, so the next ordinary write waits for complete text.
  s->tokenizer.base.flags &= ~uint32_t{XML_TOK_HAND_ON_TEXT};
  int32_t consumed;
  if (result == STRM_PUMP_PAUSED) {
    // A pause, from a waiting script or a charset switch, stops part way through the chunk; the
    // window's read position says how far.
    consumed = Strm_SourceWindow(&s->source)->read;
  } else if (result == STRM_PUMP_DONE) {
    consumed = n;
  } else {
    s->failed = 1;
    return -1;
  }
  // Text written by a script is not part of the source, so it moves neither the line count nor the
  // offset.
  if (!NestedInput(s)) {
    CountLines(s, bytes, consumed);
    s->sourceBase += consumed;
  }
  return consumed;
}

// For input that stalls in the middle of a line: the text so far is put into the tree now, and the
// next write may lengthen the same node. The chunk is not treated as the end of the input.
int32_t Doc_HtmlSinkWriteHeld(HtmlSinkInstance* s, const uint8_t* bytes, int32_t n) {
  s->handOn = 1;
  const int32_t consumed = Doc_HtmlSinkWrite(s, bytes, n, 0);
  s->handOn = 0;
  return consumed;
}

void Doc_HtmlEndDocument(HtmlSinkInstance* s) {
  if (s->tree == nullptr || s->ended) return;
  // Set first, so that a second call does nothing.
  s->ended = 1;
  // An empty document, or one with only a head, still gets its BODY, so a finished tree has either
  // a body or a frameset.
  if (!(s->flags & (SINK_IN_BODY | SINK_FRAMESET)) && !OpenBody(s, nullptr, 0, -1)) s->failed = 1;
  MarkStarted(s);
  // Closing through HTML leaves the document node current and brings the depth counters and
  // element flags back to rest.
  Doc_HtmlCloseElements(s, FindTag(s, HTML_TAG_HTML, 0, nullptr));
  SetRaw(s, 0, -1);
  Doc_EnableTextReuse(s->tree);
  SetParsePoint(s, 0, 0);
  s->tree->flags |= DOM_TREE_COMPLETE;
  // A document without visible content has not told the frame anything yet; this makes sure the
  // notice is given once in any case.
  NotifyContentStart(s, 0);
}

void Doc_HtmlSinkRelease(HtmlSinkInstance* s) {
  // Releases what the instance owns: names, namespace declarations, tokenizer, converter and the
  // two atoms. The tree belongs to the caller and is only forgotten; the null pointer makes
  // Doc_HtmlEndDocument and Doc_HtmlBeginFragment do nothing afterwards.
  Doc_AttrCollectorClear(&s->attrs);
  Doc_HtmlFreeNamespaceDecls(s);
  Strm_TermFilter(&s->tokenizer.base.base);
  Cs_TermTextConverter(&s->converter);
  Cs_TermTextOptions(&s->textOptions);
  if (s->baseUrl) Str_AtomRelease(s->baseUrl);
  if (s->defaultTarget) Str_AtomRelease(s->defaultTarget);
  s->baseUrl = nullptr;
  s->defaultTarget = nullptr;
  s->tree = nullptr;
}

int Doc_HtmlSinkRestart(HtmlSinkInstance* s, int32_t charset) {
  s->flags &= ~(SINK_RESTART | SINK_STOP);
  // Both refer to nodes of the tree that is about to be emptied.
  s->lineText = s->heldText = 0;
  if (!Doc_ResetTree(s->tree)) {
    s->failed = 1;
    return 0;
  }
  Doc_HtmlFreeNamespaceDecls(s);
  // The base URL and the charset decision were reached from the same document and stay valid for
  // its second reading. The syntax flags come from the options, and InitTokenizer needs them next.
  ResetBuilder(s, SINK_CHARSET_DECIDED | SINK_BASE_SET | SINK_XHTML | SINK_NAMESPACES);
  s->ended = 0;
  // Takes effect for text stored and decoded from here on; the tree has been emptied, so no text
  // in the old charset remains in it.
  s->options.charset = charset;
  InitTokenizer(s);
  Doc_AttrCollectorClear(&s->attrs);
  StartDocument(s);
  if (!StartElements(s)) {
    s->failed = 1;
    return 0;
  }
  return 1;
}

void Doc_TrimScriptText(const char** text, int32_t* length) {
  // Removes a closing "-->" line that hides a script from old browsers: "run();\n-->" is 10 bytes
  // long and is cut to 7, just after the line end. *text does not move, and without such a line
  // *length is left alone, trailing blanks included.
  const char* p = *text;
  int32_t n = *length;
  while (n > 0 && Str_IsControlOrBlank(uint8_t(p[n - 1]))) --n;
  if (n < 3 || std::memcmp(p + n - 3, "-->", 3) != 0) return;
  int32_t line_start = n - 3;
  while (line_start > 0 && p[line_start - 1] != '\n' && p[line_start - 1] != '\r') --line_start;
  // If the line already comments the marker out, as "//-->" does, the text is valid script and
  // stays whole.
  for (int32_t i = line_start; i + 1 < n - 3; ++i)
    if (p[i] == '/' && p[i + 1] == '/') return;
  // Everything on the marker's line goes, also what stands before the marker. In a script of a
  // single line, nothing is left.
  if (line_start > 0) {
    *length = line_start;  // cut after the last line end before "-->"
  } else {
    *length = 0;
  }
}

int32_t Doc_HtmlBeginFragment(HtmlSinkInstance* s, CellRef context, int plain_text) {
  // Returns 0, -2 when the sink was released or a fragment is open already, -8 for an unsuitable
  // context, or -6 when out of memory. There is one place for saved state, so fragments do not
  // nest.
  if (s->tree == nullptr || s->fragment != 0) return -2;
  DomTree* tree = s->tree;
  if (context == 0 || Doc_NodeType(tree, context)->kind == DOM_KIND_DOCUMENT ||
      Doc_HtmlTagOf(tree, context) == HTML_TAG_HTML)
    return -8;
  // The fragment is built under a document node of its own, hung on the tree's holder. It shares
  // the tree's stores but does not appear in the document.
  CellRef holder = Doc_NewDocumentNode(tree);
  if (holder == 0) return -6;
  Doc_AppendChild(tree, tree->holder, holder);
  // The values are listed in the order of the struct's fields, so a new field must be added in the
  // same place in both. This is taken before anything below changes.
  s->saved = HtmlSinkSaved{s->flags,
                           s->current,
                           RawBits(s),
                           s->rawElement,
                           s->tableDepth,
                           s->preDepth,
                           s->openForm,
                           s->scriptLine,
                           tree->parseNode,
                           tree->parseEdge,
                           tree->flags & kTreeParsePoint,
                           s->sourceBase,
                           s->lineText,
                           s->chunk,
                           s->heldText};
  s->fragment = holder;
  // SINK_IN_BODY keeps the content from implying a BODY. SINK_FRAGMENT holds back parse points,
  // mutation notices and scripts. The layout notice is carried over so the frame is not told a
  // second time.
  s->flags = SINK_FRAGMENT | SINK_IN_BODY | (s->flags & SINK_LAYOUT_NOTIFIED);
  // The context element's raw-text mode; its end tag does not end it here.
  uint32_t raw = 0;
  switch (Doc_HtmlNodeInfo(tree, context)->element_class) {
    case HTML_CLASS_TITLE:
    case HTML_CLASS_TEXTAREA:
      raw = XML_TOK_RAW_RCDATA;
      break;
    case HTML_CLASS_SCRIPT:
    case HTML_CLASS_XMP:
      raw = XML_TOK_RAW_CDATA;
      break;
    case HTML_CLASS_STYLE:
      raw = StyleRawMode(s, HTML_CLASS_STYLE);
      break;
    case HTML_CLASS_PLAINTEXT:
      raw = XML_TOK_RAW_PLAIN;
      break;
    case HTML_CLASS_NOEMBED:
    case HTML_CLASS_NOFRAMES:
    case HTML_CLASS_NOSCRIPT:
      if (NoembedIsRaw(s, Doc_HtmlNodeInfo(tree, context)->element_class)) raw = XML_TOK_RAW_CDATA;
      break;
    default:
      break;
  }
  // A request for plain text overrides whatever mode the context element would give.
  if (plain_text) raw = XML_TOK_RAW_PLAIN;
  SetRaw(s, raw, -1);
  s->tableDepth = 0;
  s->preDepth = 0;
  s->openForm = 0;
  s->scriptLine = 0;
  s->lineText = 0;
  s->heldText = 0;
  // Doc_HtmlCloseElements stops at this node, because it is not an element, so end tags in the
  // fragment cannot close anything outside it.
  s->current = holder;
  return 0;
}

CellRef Doc_HtmlEndFragment(HtmlSinkInstance* s) {
  CellRef holder = s->fragment;
  if (holder == 0) return 0;
  while (s->current != holder && IsElement(s, s->current)) Doc_HtmlCloseElements(s, 1);
  const HtmlSinkSaved& v = s->saved;
  s->flags = v.flags;
  s->current = v.current;
  SetRaw(s, v.rawBits, v.rawElement);
  s->tableDepth = v.tableDepth;
  s->preDepth = v.preDepth;
  s->openForm = v.openForm;
  s->scriptLine = v.scriptLine;
  s->tree->parseNode = v.parseNode;
  s->tree->parseEdge = v.parseEdge;
  // Only the parse-point bit is put back. Other tree flags changed during the fragment remain.
  s->tree->flags = (s->tree->flags & ~kTreeParsePoint) | v.parsePoint;
  s->sourceBase = v.sourceBase;
  s->lineText = v.lineText;
  s->chunk = v.chunk;
  s->heldText = v.heldText;
  s->fragment = 0;
  // The caller receives the holder with the finished nodes below it; 0 means no fragment was open.
  return holder;
}

namespace {

int SetHtmlAttribute(HtmlSinkInstance* s, CellRef node, int32_t id, const char* value) {
  // The value is taken as plain text of the given length, not scanned as markup, so quotes or
  // blanks in an address do no harm.
  NameRef name{Doc_HtmlVocabularyOf(s->tree), Doc_HtmlAttrInfoAt(0, 0, nullptr, id)};
  return Doc_SetAttribute(s->tree, node, &name, value, int32_t(std::strlen(value)), 0);
}

}  // namespace

int Doc_HtmlSinkObjectDocument(HtmlSinkInstance* s, int image, StrAtom url, const char* type) {
  // Builds the page shown for a bare image or embedded object, with no input parsed. The frame
  // gets no content notice, because the flag says it was given.
  s->flags |= SINK_LAYOUT_NOTIFIED;
  static const char kObjectBody[] = "scroll=no marginwidth=0 marginheight=0";
  // The attributes are passed as a tag's text and scanned like one; sizeof - 1 leaves out the
  // terminating zero. An image page keeps a plain BODY.
  if (!OpenBody(s, image ? nullptr : kObjectBody, image ? 0 : int32_t(sizeof kObjectBody - 1), -1))
    return 0;
  CellRef node =
      Doc_HtmlAddEmptyElementNode(s, Tag(image ? HTML_TAG_IMG : HTML_TAG_OBJECT), nullptr, 0, -1);
  if (node == 0) return 0;
  const char* address = Str_AtomText(url);
  bool ok = image ? SetHtmlAttribute(s, node, HTML_ATTR_SRC, address)
                  : SetHtmlAttribute(s, node, HTML_ATTR_WIDTH, "100%") &&
                        SetHtmlAttribute(s, node, HTML_ATTR_HEIGHT, "100%") &&
                        SetHtmlAttribute(s, node, HTML_ATTR_TYPE, type ? type : "") &&
                        SetHtmlAttribute(s, node, HTML_ATTR_DATA, address);
  // The document is ended even if an attribute could not be set, so the tree is complete either
  // way and the return value alone reports the failure.
  Doc_HtmlEndDocument(s);
  return ok ? 1 : 0;
}
