/*
 * Finds the HTML info behind the nodes of a document tree, searches the tree by it, and writes
 * ranges of the tree back as markup. A node's payload leads through its name to an info record,
 * and that record's id drives the form searches, the tests on a script's edits and the
 * serialiser's choice of tags. A form and its end marker are separate nodes paired by document
 * order, so form questions are answered by walking in that order rather than by looking at
 * ancestors. The writers append through a string builder that Doc_SerializeRange opens before its
 * walk and closes after it. The handler slot table at the end shares nothing with the tree.
 */
#include "markup/html_dom.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/dom_builder.h"

const char kHtmlFallbackName[] = ">UNKNOWN<";

namespace {

// Counts the bytes of kHtmlFallbackName without its terminator; the two must change together,
// since the name is handed out as text plus length.
constexpr int32_t kFallbackNameLength = 9;

const TreeLinks* Links(const DomTree* tree, CellRef node) {
  return Coll_TreeLinks(&tree->store, node);
}

// Generic names count as HTML too, because their words are looked up in the HTML tables. An
// element with no vocabulary does not count.
bool IsHtmlVocabulary(const Vocabulary* vocabulary) {
  return vocabulary != nullptr && (vocabulary->id == VOCAB_HTML || vocabulary->id == VOCAB_GENERIC);
}

uint32_t KindOf(const DomTree* tree, CellRef node) {
  return Doc_NodeType(tree, node)->kind;
}

// The next node in document order below `top` (0 past its last node).
CellRef NextInOrder(const DomTree* tree, CellRef node, CellRef top) {
  // Children come first, even for top itself, so a walk started at top covers its whole subtree.
  if (CellRef child = Links(tree, node)->first_child) return child;
  // Climbs until an ancestor has a next sibling. Stopping at top before its sibling is looked at
  // keeps the walk inside the subtree.
  while (node != 0 && node != top) {
    if (CellRef next = Links(tree, node)->next) return next;
    node = Links(tree, node)->parent;
  }
  return 0;
}

// The previous node in document order, not going above `top`.
CellRef PreviousInOrder(const DomTree* tree, CellRef node, CellRef top) {
  if (node == top) return 0;
  CellRef previous = Coll_TreePrevSibling(&tree->store, node);
  // A first child is preceded by its parent. Otherwise the predecessor is the deepest last
  // descendant of the previous sibling: before C in A(B), C comes B, then A.
  if (previous == 0) return Links(tree, node)->parent;
  while (CellRef last = Coll_TreeLastChild(&tree->store, previous)) previous = last;
  return previous;
}

bool Append(StrBuf buf, StrBuilder* b, const char* bytes, int32_t n) {
  return Str_BuilderAppendBytes(buf, b, bytes, n) != 0;
}
bool AppendCStr(StrBuf buf, StrBuilder* b, const char* text) {
  return Str_BuilderAppendCStr(buf, b, text) != 0;
}

// Appends bytes with each byte of `marked` written as its entity.
bool AppendEscaped(StrBuf buf, StrBuilder* b, const char* p, int32_t n, const char* marked) {
  // Start of the bytes not yet written. For "a<b" with '<' marked, i = 1 writes "a" and the entity
  // and sets run to 2, and the final append writes "b".
  int32_t run = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char* entity = nullptr;
    for (const char* s = marked; *s; ++s) {
      if (p[i] != *s) continue;
      switch (*s) {
        case '<':
          entity = "&lt;";
          break;
        case '>':
          entity = "&gt;";
          break;
        case '&':
          entity = "&amp;";
          break;
        case '"':
          entity = "&quot;";
          break;
        // Any marked byte other than the four above comes out as an apostrophe, so a new character
        // in a caller's marked set needs its own case here.
        default:
          entity = "&apos;";
          break;
      }
    }
    if (entity == nullptr) continue;
    if (!Append(buf, b, p + run, i - run) || !AppendCStr(buf, b, entity)) return false;
    run = i + 1;
  }
  return Append(buf, b, p + run, n - run);
}

}  // namespace

// ---- Descriptors ----

const HtmlElementInfo* Doc_HtmlElementInfoOfName(const NameRef* name, NameText* out) {
  const void* info = Doc_InfoOfNameIn(VOCAB_HTML, name ? name->vocabulary : nullptr,
                                      name ? name->word : nullptr, 1, out);
  return info ? static_cast<const HtmlElementInfo*>(info) : &kHtmlUnknownElement;
}

// The type is tested before the name is touched, since only an element payload has a name. Every
// path returns a record, so callers need no null test.
const HtmlElementInfo* Doc_HtmlElementInfo(const void* payload, NameText* out) {
  const auto* element = static_cast<const DomElementPayload*>(payload);
  if (element != nullptr && element->type->kind == DOM_KIND_ELEMENT &&
      IsHtmlVocabulary(element->name.vocabulary)) {
    // The record carried in the payload comes without its printed name, so this shortcut serves
    // only callers that do not ask for the text.
    if (out == nullptr) {
      if (const HtmlElementInfo* info = Doc_HtmlPayloadWordRecord(element)) return info;
    }
    return Doc_HtmlElementInfoOfName(&element->name, out);
  }
  if (out) *out = NameText{kHtmlFallbackName, kFallbackNameLength};
  return &kHtmlUnknownElement;
}

const HtmlAttrRecord* Doc_HtmlAttrInfoOfName(const NameRef* name) {
  const void* info = Doc_InfoOfNameIn(VOCAB_HTML, name ? name->vocabulary : nullptr,
                                      name ? name->word : nullptr, 0, nullptr);
  return info ? static_cast<const HtmlAttrRecord*>(info) : &kHtmlUnknownAttr;
}

const Vocabulary* Doc_HtmlVocabularyOf(const DomTree* tree) {
  if (tree->settings == nullptr || tree->settings->registry == nullptr) return nullptr;
  return Doc_FindVocabulary(tree->settings->registry, VOCAB_HTML);
}

CellRef Doc_NewHtmlElement(DomTree* tree, const HtmlElementInfo* info, CellRef attrs,
                           int32_t builder_word) {
  // The info record itself is the name's word, which lets later lookups read it straight from the
  // payload.
  NameRef name{Doc_HtmlVocabularyOf(tree), info};
  return Doc_NewElement(tree, &name, attrs, builder_word);
}

int Doc_AppendHtmlAttribute(AttrList* list, DomTree* tree, const HtmlAttrRecord* info,
                            const char* value, int32_t length) {
  NameRef name{Doc_HtmlVocabularyOf(tree), info};
  return Doc_AttrListPut(list, tree, &name, value, length, 0, -1);
}

// ---- Document structure ----

CellRef Doc_RootElement(const DomTree* tree) {
  // These three accessors go by position alone and check neither kind nor tag; a missing node at
  // any step gives 0.
  CellRef root = tree->store.root;
  return root ? Links(tree, root)->first_child : 0;
}

CellRef Doc_RootFirstChild(const DomTree* tree) {
  CellRef root = Doc_RootElement(tree);
  return root ? Links(tree, root)->first_child : 0;
}

CellRef Doc_RootSecondChild(const DomTree* tree) {
  CellRef first = Doc_RootFirstChild(tree);
  return first ? Links(tree, first)->next : 0;
}

CellRef Doc_OwnerRoot(const DomTree* tree, CellRef node) {
  if (node == 0) return 0;
  // Trails one step behind node during the climb. When the climb ends at the holder, below is the
  // child of the holder that tops the detached subtree; it stays 0 if node was the holder itself.
  CellRef below = 0;
  while (CellRef parent = Links(tree, node)->parent) {
    below = node;
    node = parent;
  }
  if (node == tree->holder && below != 0) return below;
  return node;
}

CellRef Doc_FindEnclosingForm(const DomTree* tree, CellRef node) {
  CellRef top = Doc_OwnerRoot(tree, node);
  // The walk begins with node itself, so a form is its own enclosing form and an end marker
  // belongs to none. Bounding it by the owner root keeps a detached node from finding a form
  // outside its subtree.
  for (CellRef n = node; n != 0; n = PreviousInOrder(tree, n, top)) {
    int32_t tag = Doc_HtmlTagOf(tree, n);
    if (tag == HTML_TAG_FORM) return n;
    if (tag == HTML_TAG_END_FORM) return 0;
  }
  return 0;
}

CellRef Doc_FindFormEnd(const DomTree* tree, CellRef node) {
  if (node == 0) return 0;
  CellRef top = Doc_OwnerRoot(tree, node);
  // Starts after node, so the form passed in does not end its own search. A second form met before
  // any marker means this one has no end.
  for (CellRef n = NextInOrder(tree, node, top); n != 0; n = NextInOrder(tree, n, top)) {
    int32_t tag = Doc_HtmlTagOf(tree, n);
    if (tag == HTML_TAG_END_FORM) return n;
    if (tag == HTML_TAG_FORM) return 0;
  }
  return 0;
}

CellRef Doc_FormEndOf(const DomTree* tree, CellRef node) {
  return Doc_HtmlTagOf(tree, node) == HTML_TAG_FORM ? Doc_FindFormEnd(tree, node) : 0;
}

// ---- Builder tests ----

int Doc_CanRelocateRange(const DomTree* tree, CellRef first, CellRef last) {
  // An empty range holds nothing that must stay in place.
  if (first == 0 || last == 0) return 1;
  // Only the siblings are tested, not their descendants. If last does not follow first, the loop
  // runs to the end of the sibling list.
  for (CellRef n = first; n != 0; n = Links(tree, n)->next) {
    if (KindOf(tree, n) == DOM_KIND_DOCUMENT) return 0;
    int32_t tag = Doc_HtmlTagOf(tree, n);
    if (tag == HTML_TAG_HTML || tag == HTML_TAG_HEAD || tag == HTML_TAG_BODY) return 0;
    if (n == last) break;
  }
  return 1;
}

int Doc_IsBuilderSettableAttribute(const DomTree*, CellRef, const HtmlElementInfo* element,
                                   const HtmlAttrRecord* attr) {
  int32_t tag = element ? Doc_NameId(element) : -1;
  // A null attribute becomes -1 and falls to the default, so it is refused.
  switch (attr ? Doc_NameId(attr) : -1) {
    case HTML_ATTR_CHECKED:
    case HTML_ATTR_CLASS:
    case HTML_ATTR_COORDS:
    case HTML_ATTR_ENCTYPE:
    case HTML_ATTR_HEIGHT:
    case HTML_ATTR_ID:
    case HTML_ATTR_ONBLUR:
    case HTML_ATTR_ONCHANGE:
    case HTML_ATTR_ONCLICK:
    case HTML_ATTR_ONDBLCLICK:
    case HTML_ATTR_ONERROR:
    case HTML_ATTR_ONFOCUS:
    case HTML_ATTR_ONKEYDOWN:
    case HTML_ATTR_ONKEYPRESS:
    case HTML_ATTR_ONKEYUP:
    case HTML_ATTR_ONLOAD:
    case HTML_ATTR_ONMOUSEDOWN:
    case HTML_ATTR_ONMOUSEMOVE:
    case HTML_ATTR_ONMOUSEOUT:
    case HTML_ATTR_ONMOUSEOVER:
    case HTML_ATTR_ONMOUSEUP:
    case HTML_ATTR_ONRESET:
    case HTML_ATTR_ONSELECT:
    case HTML_ATTR_ONSUBMIT:
    case HTML_ATTR_ONUNLOAD:
    case HTML_ATTR_SELECTED:
    case HTML_ATTR_SHAPE:
    case HTML_ATTR_STYLE:
    case HTML_ATTR_USEMAP:
    case HTML_ATTR_WIDTH:
      return 1;
    // From here on the answer depends on the element as well: "type" is settable on an input but
    // not on a script, while "src" is settable on a script only.
    case HTML_ATTR_NAME:
      return tag != HTML_TAG_FRAME && tag != HTML_TAG_IFRAME && tag != HTML_TAG_OBJECT;
    case HTML_ATTR_HREF:
      return tag == HTML_TAG_A || tag == HTML_TAG_AREA;
    case HTML_ATTR_SRC:
      return tag == HTML_TAG_SCRIPT;
    case HTML_ATTR_TYPE:
      return tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT;
    case HTML_ATTR_VALUE:
      return tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT || tag == HTML_TAG_OPTION;
    default:
      return 0;
  }
}

int Doc_IsBuilderRemovableAttribute(const DomTree*, CellRef, const HtmlElementInfo*,
                                    const HtmlAttrRecord* attr) {
  int32_t id = attr ? Doc_NameId(attr) : -1;
  // Far narrower than the settable set: "class" may be changed in place but not removed. The
  // element plays no part.
  return id == HTML_ATTR_CHECKED || id == HTML_ATTR_SELECTED;
}

// ---- Escaping and serialising ----

int Doc_WriteEscapedText(const DomTree* tree, CellRef node, StrBuf buf, StrBuilder* b) {
  const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(tree, node));
  int32_t offset = text->offset, length = text->length;
  // Leaves before the text store is locked, so an empty text needs no unlock.
  if (length < 1) return 1;
  // The text store is locked: the builder's growth may move blocks.
  const char* base = static_cast<const char*>(Mem_LockBuffer(tree->textBuffer));
  // Markup characters are ASCII, and no charset the engine stores text in
  // uses ASCII bytes inside a multi-byte character for < > & " '.
  bool ok = AppendEscaped(buf, b, base + offset, length, "<>&\"'");
  // The result is kept in ok so that the unlock also runs when an append failed.
  Mem_UnlockBuffer(tree->textBuffer);
  return ok ? 1 : 0;
}

int Doc_WriteAttributes(const DomTree* tree, CellRef list, StrBuf buf, StrBuilder* b) {
  if (list == 0) return 1;
  AttrIterator it;
  // A list that cannot be iterated is treated as having no attributes, not as a failure.
  if (!Doc_AttrIterBegin(&it, const_cast<DomTree*>(tree), list)) return 1;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  bool ok = true;
  while (ok && Doc_AttrIterNext(&it, &entry, &value, &length)) {
    // Entries without a name or from another vocabulary are left out, and the rest of the list is
    // still written.
    if (!Doc_NameRefIsSet(&entry->name) || !IsHtmlVocabulary(entry->name.vocabulary)) continue;
    NameText name{nullptr, 0};
    if (!Doc_NameRefGetText(&entry->name, 0, &name)) continue;
    ok = AppendCStr(buf, b, " ") && Append(buf, b, name.text, name.length);
    // Released before ok is tested, so a failed append does not leave the name text held.
    Doc_NameRefReleaseText(&entry->name, 0);
    if (!ok) break;
    if (length < 1) {
      ok = AppendCStr(buf, b, "=\"\"");
      continue;
    }
    // The value goes out as stored; only the quote that delimits it is
    // written as a reference where the value holds one, so the value cannot
    // end early (its readers decode references).
    bool apostrophes = Mem_FindByte(value, '"', length) != nullptr;
    // With a double quote inside, the value a"b'c goes out as 'a"b&apos;c'; without one, it's goes
    // out as "it's", its apostrophe untouched.
    ok = AppendCStr(buf, b, apostrophes ? "='" : "=\"") &&
         AppendEscaped(buf, b, value, length, apostrophes ? "'" : "\"") &&
         AppendCStr(buf, b, apostrophes ? "'" : "\"");
  }
  Doc_AttrIterEnd(&it);
  return ok ? 1 : 0;
}

// Decided by the element's class, not its tag, so a new element without an end tag needs one of
// these classes.
int Doc_HtmlHasEndTag(const HtmlElementInfo* info) {
  switch (info->element_class) {
    case HTML_CLASS_EMPTY:
    case HTML_CLASS_BASE:
    case HTML_CLASS_COL:
    case HTML_CLASS_FRAME:
    case HTML_CLASS_INPUT:
    case HTML_CLASS_AREA:
    case HTML_CLASS_META:
    case HTML_CLASS_LINK:
      return 0;
    default:
      return 1;
  }
}

int Doc_WriteElementTag(const DomTree* tree, CellRef element, StrBuf buf, StrBuilder* b, int edge,
                        int has_end_tag, int self_close) {
  if (edge == 0 && !has_end_tag) return 1;
  const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, element));
  // Name and attribute list are copied out before the first append; the payload pointer is not
  // used once the buffer may have grown.
  NameRef name = payload->name;
  CellRef attrs = payload->attrs;
  NameText text{nullptr, 0};
  if (!Doc_NameRefGetText(&name, 1, &text)) text = NameText{kHtmlFallbackName, kFallbackNameLength};
  bool ok = AppendCStr(buf, b, edge ? "<" : "</") && Append(buf, b, text.text, text.length);
  Doc_NameRefReleaseText(&name, 1);
  if (ok && edge) ok = Doc_WriteAttributes(tree, attrs, buf, b) != 0;
  // The short form needs all three conditions: a start tag, no end tag to follow, and the caller's
  // wish for it.
  if (ok) ok = AppendCStr(buf, b, edge && !has_end_tag && self_close ? " />" : ">");
  return ok ? 1 : 0;
}

namespace {

// What the serialiser writes for an element: its tags, nothing, its start
// tag only (a form), "</form>" on leaving (the form's end marker), or
// nothing with its content skipped.
enum class TagRule { kTags, kNone, kStartOnly, kFormEnd, kSkip };

TagRule RuleOf(int32_t tag) {
  switch (tag) {
    case HTML_TAG_X_CAPTION:
    case HTML_TAG_X_TD:
    case HTML_TAG_X_TR:
    case HTML_PSEUDO_IGNORED:
    case HTML_PSEUDO_VIEWER_ROOT:
    case HTML_PSEUDO_VIEWER_SYSTEM:
    case HTML_PSEUDO_VIEWER_USER:
      return TagRule::kNone;
    case HTML_PSEUDO_REMOVED:
      return TagRule::kSkip;
    case HTML_TAG_FORM:
      return TagRule::kStartOnly;
    case HTML_TAG_END_FORM:
      return TagRule::kFormEnd;
    // Elements the HTML tables do not know also land here and are written with tags.
    default:
      return TagRule::kTags;
  }
}

struct Serializer {
  const DomTree* tree;
  uint32_t flags;
  StrBuf buf;
  StrBuilder b;

  // Writes the enter (edge 1) or leave (0) event of a node; *skip when its
  // content is to be passed over.
  bool Event(CellRef node, int edge, bool write, bool* skip) {
    *skip = false;
    // The cast holds only for the type field until the kind is known to be an element; text nodes
    // pass through here too.
    const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node));
    uint32_t kind = payload->type->kind;
    if (kind == DOM_KIND_TEXT) return !write || !edge || Doc_WriteEscapedText(tree, node, buf, &b);
    if (kind != DOM_KIND_ELEMENT || (flags & DOC_SERIALIZE_TEXT_ONLY)) return true;
    // Returning true without setting skip makes the walk go on into the children, so the content
    // is written without the tags around it.
    if (!IsHtmlVocabulary(payload->name.vocabulary)) return true;
    const HtmlElementInfo* info = Doc_HtmlElementInfo(payload, nullptr);
    switch (RuleOf(Doc_NameId(info))) {
      case TagRule::kNone:
        return true;
      case TagRule::kSkip:
        *skip = true;
        return true;
      case TagRule::kStartOnly:
        // The end tag argument is 1 so that a form never closes with " />". Its "</form>" comes
        // from the end marker, which may lie elsewhere in the tree.
        return !write || !edge || Doc_WriteElementTag(tree, node, buf, &b, 1, 1, 0);
      case TagRule::kFormEnd:
        return !write || edge || Str_BuilderAppendCStr(buf, &b, "</form>");
      case TagRule::kTags:
        break;
    }
    // Tested only after the rule, so a start node whose own tags are not wanted still reports that
    // its content is to be skipped.
    if (!write) return true;
    return Doc_WriteElementTag(tree, node, buf, &b, edge, Doc_HtmlHasEndTag(info),
                               (flags & DOC_SERIALIZE_SELF_CLOSE) != 0) != 0;
  }
};

}  // namespace

int32_t Doc_SerializeRange(const DomTree* tree, CellRef start, CellRef end, uint32_t flags,
                           StrBuf* out) {
  *out = nullptr;
  // Made before the start is tested, so that a start of 0 yields an empty buffer rather than null.
  StrBuf buf = Str_BufFromCStr("");
  if (buf == nullptr) return -6;
  if (start == 0) {
    *out = buf;
    return 0;
  }
  if (end == 0) {
    // A form's controls may follow it as siblings up to the end marker, so a form alone would be
    // too short a range.
    end = Doc_FormEndOf(tree, start);
    if (end == 0) end = start;
  }
  Serializer s{tree, flags, buf, {}};
  Str_BuilderBegin(buf, &s.b);
  bool outer = (flags & DOC_SERIALIZE_OUTER) != 0;
  bool ok = true;
  CellRef node = start;
  bool entering = true;
  // Each pass enters a node and goes down, or leaves it and goes on to its sibling or parent. For
  // p holding text a and b: enter p, enter a, leave a, enter b, leave b, leave p.
  while (ok) {
    bool skip = false;
    if (entering) {
      ok = s.Event(node, 1, node != start || outer, &skip);
      CellRef child = skip ? 0 : Links(tree, node)->first_child;
      if (child != 0) {
        node = child;
        continue;
      }
      // A node without children, or with its content skipped, is left in the same pass.
      entering = false;
    }
    if (!ok) break;
    // Without the outer flag the start's enter event and the end's leave event write nothing. For
    // a form range this drops both the form tag and "</form>" and keeps what lies between.
    ok = s.Event(node, 0, node != end || outer, &skip);
    // Tested on leaving, so the end node's content is included, and before any move, so nothing
    // after it is reached.
    if (node == end) break;
    if (CellRef next = Links(tree, node)->next) {
      node = next;
      entering = true;
    } else {
      // Entering stays false, so the next pass writes the parent's end tag instead of going
      // through its children again.
      node = Links(tree, node)->parent;
      if (node == 0) break;  // the end was not after the start
    }
  }
  // The builder is closed on failure too, before the buffer it writes to is freed.
  Str_BuilderEnd(buf, &s.b);
  if (!ok) {
    Mem_FreeBuffer(buf);
    return -6;
  }
  *out = buf;
  return 0;
}

// ---- Handler slots ----

void Doc_InitHandlerSlots(DocHandlerSlots* record) {
  record->largest_instance = 0;
  for (auto& slot : record->slots) slot = {-1, nullptr};
}

void* Doc_MultiDocFindHandler(const DocHandlerSlots* record, int32_t mime_type, int32_t* slot) {
  int32_t free_slot = -1;
  for (int32_t i = 0; i < DOC_HANDLER_SLOTS; ++i) {
    int32_t type = record->slots[i].mime_type;
    if (type == -1) {
      // Remembers only the first free slot and goes on looking, since the type may be bound in a
      // later one.
      if (free_slot < 0) free_slot = i;
      continue;
    }
    if (mime_type != -1 && type == mime_type) {
      if (slot) *slot = i;
      return record->slots[i].handler;
    }
  }
  if (slot) *slot = free_slot;
  return nullptr;
}

int Doc_MultiDocBindHandler(DocHandlerSlots* record, int32_t mime_type, void* handler,
                            int32_t instance_size, void** previous) {
  int32_t slot = -1;
  void* old = Doc_MultiDocFindHandler(record, mime_type, &slot);
  // Type -1 is refused explicitly: the search hands it a free slot, and binding there would store
  // a handler in a slot still marked free. On refusal previous is not written.
  if (slot < 0 || mime_type == -1) return 0;
  // A type already bound gets its own slot back, so rebinding replaces the handler and uses no
  // second slot.
  record->slots[slot] = {mime_type, handler};
  // Only ever grows: binding sizes 100 and then 60 leaves 100, even when the second replaces the
  // first.
  if (instance_size > record->largest_instance) record->largest_instance = instance_size;
  if (previous) *previous = old;
  return 1;
}
