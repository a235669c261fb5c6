/*
 * Parses a WML deck, textual or binary, into a DOM tree while its bytes arrive in pieces, and
 * decides from the referrer whether the deck may be shown. Wml_DeckBegin ties the deck to a tree
 * and a parser; Wml_DeckFeed runs that parser, whose callbacks append nodes below `current` and
 * move it down and up again. The `open` bits record which containers enclose that position, and
 * the content model reads them to accept an element, refuse it or close earlier ones first. A
 * charset declaration can pause the parse: the caller then calls Wml_DeckRestart and feeds the
 * deck again from its first byte. Wml_DeckEnd releases the parser and the buffer but leaves the
 * tree.
 */
#include "html/wml/wml_deck.h"

#include <strings.h>

#include <cstring>

#include "html/wml/wml_substitute.h"
#include "html/wml/wml_tokens.h"
#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"
#include "net/url.h"

namespace {

// The code points U+00A0 and U+00AD; OnEntity stores these two as nodes of their own instead of
// text.
constexpr uint32_t kNbsp = 160;
constexpr uint32_t kShy = 173;

// Callback answers.
constexpr int kGoOn = SAX_GO_ON;
constexpr int kNoMemory = SAX_HANDLER_NO_MEMORY;
constexpr int kInvalid = SAX_HANDLER_FATAL;

// Content-model answers.
constexpr int kAccepted = 0;
constexpr int kRefused = -1;
// OnStartElement singles out kRefused alone, so this answer lets the element in just as kAccepted
// does; it records that an open element was closed to make room.
constexpr int kAcceptedAfterEnd = -8;

WmlDeck* DeckOf(HandlerRef* ref) { return static_cast<WmlDeck*>(ref->context); }
TreeStore* Store(WmlDeck* d) { return &d->tree->store; }
TreeLinks* Links(WmlDeck* d, CellRef node) { return Coll_TreeLinks(Store(d), node); }

int32_t KindOf(WmlDeck* d, CellRef node) { return Wml_NodeKind(d->tree, node); }

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// True for an empty run as well.
bool AllSpace(const uint8_t* text, int32_t length) {
  for (int32_t i = 0; i < length; ++i)
    if (!IsSpace(text[i])) return false;
  return true;
}

// The open flag an element kind sets.
uint32_t OpenFlagOf(int32_t kind) {
  // Kinds that share a bit cannot nest in one another: an open do, for instance, shuts out an
  // anchor, and an open go shuts out a prev. One bit per group is enough because CheckContentModel
  // refuses or ends the outer element before a second one opens.
  switch (kind) {
    case WML_EL_WML: return WML_OPEN_WML;
    case WML_EL_HEAD: return WML_OPEN_HEAD;
    case WML_EL_TEMPLATE: return WML_OPEN_TEMPLATE;
    case WML_EL_CARD: return WML_OPEN_CARD;
    case WML_EL_P: return WML_OPEN_P;
    case WML_EL_PRE: return WML_OPEN_PRE;
    case WML_EL_ANCHOR: case WML_EL_DO: case WML_EL_ONEVENT: return WML_OPEN_EVENT;
    case WML_EL_GO: case WML_EL_NOOP: case WML_EL_PREV: case WML_EL_REFRESH: return WML_OPEN_TASK;
    case WML_EL_TIMER: return WML_OPEN_TIMER;
    default: return 0;
  }
}
// What the end of an element kind clears.
uint32_t CloseFlagsOf(int32_t kind) {
  // A timer's bit outlives its end tag and falls with the card, which is how a second timer in the
  // same card gets refused.
  return kind == WML_EL_CARD ? WML_OPEN_CARD | WML_OPEN_TIMER
                             : kind == WML_EL_TIMER ? 0 : OpenFlagOf(kind);
}

bool IsTask(int32_t kind) {
  return kind == WML_EL_GO || kind == WML_EL_NOOP || kind == WML_EL_PREV || kind == WML_EL_REFRESH;
}

// The children a container allows; true when the container is not listed.
bool ChildAllowed(int32_t parent, int32_t child) {
  // Looks at the direct parent alone; conditions on farther ancestors are tested through the open
  // bits in CheckContentModel. Text goes through the same table as WML_EL_TEXT_NODE, so select,
  // table and tr hold none.
  switch (parent) {
    case WML_EL_CARD:
      return child == WML_EL_P || child == WML_EL_PRE || child == WML_EL_TIMER ||
             child == WML_EL_DO || child == WML_EL_ONEVENT;
    case WML_EL_DO:
    case WML_EL_ONEVENT:
      return IsTask(child);
    case WML_EL_GO:
      return child == WML_EL_POSTFIELD || child == WML_EL_SETVAR;
    case WML_EL_SELECT:
    case WML_EL_OPTGROUP:
      return child == WML_EL_OPTGROUP || child == WML_EL_OPTION;
    case WML_EL_PREV:
    case WML_EL_REFRESH:
      return child == WML_EL_SETVAR;
    case WML_EL_TABLE:
      return child == WML_EL_TR;
    case WML_EL_TR:
      return child == WML_EL_TD;
    default:
      return true;
  }
}

// A child of `parent` whose kind satisfies `test`.
template <typename Test>
bool HasChild(WmlDeck* d, CellRef parent, Test test) {
  for (CellRef c = Links(d, parent)->first_child; c != 0; c = Links(d, c)->next)
    if (test(c)) return true;
  return false;
}

// Strips plain spaces only, not the tabs and line ends IsSpace accepts; a value of nothing but
// spaces becomes empty.
std::string Trimmed(const char* text, int32_t length) {
  int32_t a = 0, b = length;
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  return std::string(text + a, size_t(b - a));
}

// Returns a copy, empty both for an absent attribute and for an empty value; `present` tells the
// two apart.
std::string AttrText(WmlDeck* d, CellRef node, int32_t kind, bool* present = nullptr) {
  const char* v = nullptr;
  int32_t n = 0;
  bool has = Wml_GetAttr(d->tree, node, kind, &v, &n) != 0;
  if (present) *present = has;
  return has ? std::string(v, size_t(n)) : std::string();
}

// Ends the current element: adjacent text merged, the parent current.
bool EndCurrent(WmlDeck* d) {
  CellRef node = d->current;
  // A node without a parent, such as the root, cannot be ended: false comes back and `current`
  // stays where it is.
  CellRef parent = node != 0 ? Links(d, node)->parent : 0;
  if (parent == 0) return false;
  // Text arrives in pieces cut wherever the input was cut, so neighbouring text nodes are joined
  // once the element can get no more.
  Doc_MergeAdjacentText(d->tree, node);
  d->open &= ~CloseFlagsOf(KindOf(d, node));
  d->current = parent;
  return true;
}

// The implied end of the nearest open element of `kind` and all inside it.
void ImpliedEnd(WmlDeck* d, int32_t kind) {
  // Searches upward before closing anything, so a kind that is not open leaves the position
  // untouched.
  CellRef target = d->current;
  while (target != 0 && KindOf(d, target) != kind) target = Links(d, target)->parent;
  if (target == 0) return;
  // Closes from the inside out, so each inner element gets its text merged and its bits cleared.
  // With p > b > i open and a new p arriving, i and b end here and the p right after.
  while (d->current != target && EndCurrent(d)) {
  }
  EndCurrent(d);
  d->open &= ~OpenFlagOf(kind);
}

// Decides whether `element`, made but not yet attached, may go below `current`. It needs the
// finished element because onevent and table are judged by their attributes. In a tolerant parse
// it may move `current` upward, so the caller must read the parent after this call.
int CheckContentModel(WmlDeck* d, CellRef element, int32_t kind, bool tolerant) {
  // Tested before any implied end: a p directly inside a table is refused even in a tolerant
  // parse, although closing the enclosing p would have made room for it.
  if (!ChildAllowed(KindOf(d, d->current), kind)) return kRefused;
  // A snapshot from before any implied end. Tests that follow a call of `end` must read d->open,
  // since closing one element may also have cleared the bits of others inside it.
  const uint32_t open = d->open;
  bool implied = false;
  // In a strict parse it closes nothing and answers false, which turns the overlap into a refusal.
  auto end = [&](int32_t k) {
    if (!tolerant) return false;
    ImpliedEnd(d, k);
    implied = true;
    return true;
  };
  switch (kind) {
    case WML_EL_ACCESS:
      // Needs an open head and no earlier access beside it.
      if (!(open & WML_OPEN_HEAD) ||
          HasChild(d, d->current, [&](CellRef c) { return KindOf(d, c) == WML_EL_ACCESS; }))
        return kRefused;
      break;
    case WML_EL_ANCHOR:
    case WML_EL_DO:
      if (!(open & (WML_OPEN_CARD | WML_OPEN_TEMPLATE)) || (open & WML_OPEN_EVENT))
        return kRefused;
      break;
    case WML_EL_CARD:
      // A card may arrive while head, template or the previous card is still open; a tolerant
      // parse ends them in that order, a strict one refuses.
      if (!(open & WML_OPEN_WML)) return kRefused;
      if ((open & WML_OPEN_HEAD) && !end(WML_EL_HEAD)) return kRefused;
      if ((d->open & WML_OPEN_TEMPLATE) && !end(WML_EL_TEMPLATE)) return kRefused;
      if (d->open & WML_OPEN_CARD) {
        if (!end(WML_EL_CARD)) return kRefused;
        d->open &= ~uint32_t(0x1F8);
      }
      break;
    case WML_EL_GO:
    case WML_EL_NOOP:
    case WML_EL_PREV:
    case WML_EL_REFRESH:
      // The bits cover tasks still open, the sibling search those already closed, so a do, anchor
      // or onevent gets one task at most.
      if (!(open & WML_OPEN_EVENT) || (open & WML_OPEN_TASK) ||
          HasChild(d, d->current, [&](CellRef c) { return IsTask(KindOf(d, c)); }))
        return kRefused;
      break;
    case WML_EL_HEAD:
      if (!(open & WML_OPEN_WML) || (open & WML_OPEN_HEAD)) return kRefused;
      break;
    case WML_EL_META:
      if (!(open & WML_OPEN_HEAD)) return kRefused;
      break;
    case WML_EL_ONEVENT: {
      if (!(open & (WML_OPEN_CARD | WML_OPEN_TEMPLATE)) || (open & WML_OPEN_EVENT))
        return kRefused;
      const char* v = nullptr;
      int32_t n = 0;
      // Types are compared trimmed, so "timer" and " timer " clash. A sibling without a type
      // attribute is passed over, so two onevents lacking one do not clash.
      std::string type = Wml_GetAttr(d->tree, element, WML_ATTR_TYPE, &v, &n) ? Trimmed(v, n) : "";
      if (HasChild(d, d->current, [&](CellRef c) {
            const char* cv = nullptr;
            int32_t cn = 0;
            return KindOf(d, c) == WML_EL_ONEVENT &&
                   Wml_GetAttr(d->tree, c, WML_ATTR_TYPE, &cv, &cn) && Trimmed(cv, cn) == type;
          }))
        return kRefused;
      break;
    }
    case WML_EL_P:
    case WML_EL_PRE:
      if (!(open & WML_OPEN_CARD)) return kRefused;
      // p and pre cannot contain each other: the newcomer closes whichever is open. The second
      // test rereads d->open because ending the p may have closed a pre inside it.
      if ((open & WML_OPEN_P) && !end(WML_EL_P)) return kRefused;
      if ((d->open & WML_OPEN_PRE) && !end(WML_EL_PRE)) return kRefused;
      break;
    case WML_EL_POSTFIELD:
    case WML_EL_SETVAR:
      if (!(open & WML_OPEN_TASK)) return kRefused;
      break;
    case WML_EL_TABLE: {
      const char* v = nullptr;
      int32_t n = 0;
      // The column count is needed to shape the rows later, so a table without a number of at
      // least 1 is refused in tolerant parses too.
      if (!Wml_GetAttr(d->tree, element, WML_ATTR_COLUMNS, &v, &n) || Wml_ParseColumns(v, n) < 1)
        return kRefused;
      break;
    }
    case WML_EL_TEMPLATE:
      if (!(open & WML_OPEN_WML) || (open & (WML_OPEN_TEMPLATE | WML_OPEN_CARD))) return kRefused;
      if ((open & WML_OPEN_HEAD) && !end(WML_EL_HEAD)) return kRefused;
      break;
    case WML_EL_TIMER:
      // Refused inside an open p, and after an earlier timer of the same card even if that one has
      // ended.
      if (!(open & WML_OPEN_CARD) || (open & (WML_OPEN_P | WML_OPEN_TIMER))) return kRefused;
      break;
    case WML_EL_WML:
      if (open & WML_OPEN_WML) return kRefused;
      break;
    default:
      break;
  }
  // An implied end has changed the parent, so the container test is repeated against the new one.
  if (implied && !ChildAllowed(KindOf(d, d->current), kind)) return kRefused;
  return implied ? kAcceptedAfterEnd : kAccepted;
}

// Reports a validity error through the parser and returns the answer that stops it, so a callback
// can write `return Raise(...)`.
int Raise(WmlDeck* d, const char* word) {
  Xml_RaiseError(&d->parser, SAX_ERROR_VC, word);
  return kInvalid;
}

// Text validated as character data under the current element.
bool TextAllowed(WmlDeck* d) { return ChildAllowed(KindOf(d, d->current), WML_EL_TEXT_NODE); }

// ---- The access check ----

bool AccessAllowed(WmlDeck* d, CellRef access) {
  // An absent domain or path reads as empty, which Wml_CheckAccess takes as no restriction.
  std::string domain = AttrText(d, access, WML_ATTR_DOMAIN);
  std::string path = AttrText(d, access, WML_ATTR_PATH);
  if (Wml_CheckAccess(d->referrer, domain.data(), int32_t(domain.size()), path.data(),
                      int32_t(path.size())))
    return true;
  // The state is set before the hooks run, so a hook that looks at the deck already finds it
  // denied.
  d->state |= WML_DECK_DENIED;
  if (d->hooks.post_access_denied)
    d->hooks.post_access_denied(d->hooks.context, d->url, d->referrer, domain, path);
  if (d->hooks.abandon) d->hooks.abandon(d->hooks.context);
  return false;
}

// ---- SAX callbacks ----

int OnEndDocument(HandlerRef* ref) {
  DeckOf(ref)->state |= WML_DECK_COMPLETE;
  return kGoOn;
}

// Takes a start tag in a fixed order: look up the element, collect its attributes, make the node,
// check the content model, attach it, then move `current` and set its bit. Until the node is
// attached, every failure has to free what was made so far.
int OnStartElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText* qname,
                   SaxAttributes* attributes) {
  WmlDeck* d = DeckOf(ref);
  // The tree is about to be thrown away for the new charset, so nothing more is added to it.
  if (d->state & WML_DECK_RESTART) return SAX_PAUSE;
  const bool tolerant = (d->options & WML_DECK_TOLERANT) != 0;
  const WmlElementRecord* desc =
      Wml_LookupElement(reinterpret_cast<const char*>(qname->bytes), int32_t(qname->length));
  // An ignored element leaves no node, and its content lands in the element around it;
  // OnEndElement skips its end tag by the same lookup.
  if (desc == nullptr) return (d->options & WML_DECK_IGNORE_UNKNOWN) ? kGoOn : Raise(d, "element");
  const int32_t kind = Wml_KindOf(desc);
  CellRef attrs = 0;
  const int32_t count = Xml_AttrCount(attributes);
  if (count > 0) {
    // The list belongs to no node until Wml_NewElementOfKind succeeds, so the exits before that
    // free it themselves; afterwards Doc_FreeNode on the element is enough.
    attrs = Doc_NewAttrList(d->tree, count);
    if (attrs == 0) return kNoMemory;
    bool stopped = false;
    Xml_AttrLock(attributes);
    for (int32_t i = 0; i < count && !stopped; ++i) {
      const uint8_t* name = nullptr;
      const uint8_t* value = nullptr;
      int32_t name_length = 0, value_length = 0;
      Xml_AttrGet(attributes, i, &name, &name_length, SAX_ATTR_QNAME);
      Xml_AttrGet(attributes, i, &value, &value_length, SAX_ATTR_VALUE);
      const WmlAttrRecord* attr =
          Wml_LookupAttr(reinterpret_cast<const char*>(name), name_length);
      if (attr == nullptr) {
        if (d->options & WML_DECK_IGNORE_UNKNOWN) continue;
        // Ends the reading of attributes. A strict parse then refuses the element; a tolerant one
        // keeps it with those read so far: of id, foo and title, with foo unknown, id alone is
        // stored.
        stopped = true;
        break;
      }
      if (!Wml_PutAttribute(Doc_AttrListAt(d->tree, attrs), d->tree, d->vocabulary, attr,
                            reinterpret_cast<const char*>(value), value_length)) {
        Xml_AttrUnlock(attributes);
        Doc_FreeAttrListRecord(d->tree, attrs);
        return kNoMemory;
      }
    }
    Xml_AttrUnlock(attributes);
    if (stopped && !tolerant) {
      Doc_FreeAttrListRecord(d->tree, attrs);
      return Raise(d, "attribute");
    }
  }
  CellRef element = Wml_NewElementOfKind(d->tree, d->vocabulary, desc, attrs, -1);
  if (element == 0) {
    if (attrs != 0) Doc_FreeAttrListRecord(d->tree, attrs);
    return kNoMemory;
  }
  if (CheckContentModel(d, element, kind, tolerant) == kRefused) {
    Doc_FreeNode(d->tree, element);
    return Raise(d, "element");
  }
  // Uses `current` as the content check left it, possibly several levels above where the tag was
  // met.
  if (!Doc_AppendChild(d->tree, d->current, element)) {
    Doc_FreeNode(d->tree, element);
    return kNoMemory;
  }
  d->current = element;
  d->open |= OpenFlagOf(kind);
  // Runs at the start tag, so a denied deck stops before the cards that follow its head are built.
  if (kind == WML_EL_ACCESS && !AccessAllowed(d, element)) return SAX_PAUSE;
  if (kind == WML_EL_META) {
    // A Content-Type meta names the deck's charset as a declaration does.
    const std::string written = AttrText(d, element, WML_ATTR_HTTP_EQUIV);
    const std::string equiv = Trimmed(written.data(), int32_t(written.size()));
    // The length test makes the prefix comparison cover the whole word, so "Content-Type-X" does
    // not pass.
    if (equiv.size() == 12 && strncasecmp(equiv.c_str(), "Content-Type", 12) == 0) {
      std::string content = AttrText(d, element, WML_ATTR_CONTENT);
      const char* at = strcasestr(content.c_str(), "charset=");
      if (at != nullptr && d->callbacks.encodingDeclared) {
        // Skips the 8 characters of "charset=" and cuts at the first delimiter: "text/vnd.wap.wml;
        // charset=utf-8; x" gives "utf-8". A name the exact lookup does not know is ignored.
        std::string name(at + 8);
        size_t end = name.find_first_of("; \"'");
        if (end != std::string::npos) name.resize(end);
        const CharsetInfo* info = Cs_FindCharsetExact(name.c_str(), int32_t(name.size()));
        // Takes the same way as an XML declaration and may set the restart bit. This callback
        // still answers kGoOn; the next start tag, end tag or text pauses the parse.
        if (info != nullptr) d->callbacks.encodingDeclared(&d->callbacks, int32_t(info->id));
      }
    }
  }
  return kGoOn;
}

int OnEndElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText* qname) {
  WmlDeck* d = DeckOf(ref);
  if (d->state & WML_DECK_RESTART) return SAX_PAUSE;
  const WmlElementRecord* desc =
      Wml_LookupElement(reinterpret_cast<const char*>(qname->bytes), int32_t(qname->length));
  if (desc == nullptr) return (d->options & WML_DECK_IGNORE_UNKNOWN) ? kGoOn : Raise(d, "element");
  CellRef node = d->current;
  const int32_t kind = KindOf(d, node);
  // An end tag of another element than the current one closes an element
  // an implied end already closed (only tolerant parses imply ends).
  if (kind != Wml_KindOf(desc)) return kGoOn;
  // Strict parses want an option as a direct child; one inside a nested optgroup does not count.
  if (kind == WML_EL_OPTGROUP && !(d->options & WML_DECK_TOLERANT) &&
      !HasChild(d, node, [&](CellRef c) { return KindOf(d, c) == WML_EL_OPTION; }))
    return Raise(d, "element");
  // Moves `current` to the parent before the node may be freed below, so `current` is not left on
  // a freed node.
  if (!EndCurrent(d)) return kNoMemory;
  bool remove = false;
  if (kind == WML_EL_INPUT) {
    bool present = false;
    std::string name = AttrText(d, node, WML_ATTR_NAME, &present);
    // An input with a missing or blank name is dropped, as is a select that ended up without
    // children.
    remove = Trimmed(name.data(), int32_t(name.size())).empty();
  } else if (kind == WML_EL_SELECT) {
    remove = Links(d, node)->first_child == 0;
  }
  if (remove) {
    Coll_TreeDetach(Store(d), node);
    Doc_FreeNode(d->tree, node);
  }
  return kGoOn;
}

// Character data at the current position.
int AddText(WmlDeck* d, const uint8_t* text, int32_t length) {
  if (length <= 0) return kGoOn;
  const bool space = AllSpace(text, length);
  // Outside p and pre, white space is dropped without complaint; other text is dropped in a
  // tolerant parse and an error in a strict one.
  if (!(d->open & (WML_OPEN_P | WML_OPEN_PRE))) {
    if (space || (d->options & WML_DECK_TOLERANT)) return kGoOn;
    return Raise(d, "element");
  }
  // Here a p or pre is open but the direct parent, a tr for example, holds no text. White space
  // between cells is dropped; other text is an error even in a tolerant parse.
  if (!TextAllowed(d)) return space ? kGoOn : Raise(d, "element");
  // Text is kept as it came (the presentation collapses white space outside
  // pre): a collapse per delivered piece would depend on where the input
  // was cut.
  if (Doc_AppendText(d->tree, d->current, reinterpret_cast<const char*>(text), length,
                     DOM_STORE_KEEP) == 0)
    return kNoMemory;
  return kGoOn;
}

int OnCharacters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  WmlDeck* d = DeckOf(ref);
  if (d->state & WML_DECK_RESTART) return SAX_PAUSE;
  return AddText(d, text + start, length);
}

int OnIgnorableWhitespace(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  WmlDeck* d = DeckOf(ref);
  // White space the parser calls ignorable matters inside pre alone; elsewhere it is dropped.
  if (!(d->open & WML_OPEN_PRE) || length <= 0 || !TextAllowed(d)) return kGoOn;
  return Doc_AppendText(d->tree, d->current, reinterpret_cast<const char*>(text + start), length,
                        DOM_STORE_KEEP) != 0
             ? kGoOn
             : kNoMemory;
}

// The section becomes an element and the current position, so the text that follows lands in it
// until OnEndCdata steps out again.
int OnStartCdata(HandlerRef* ref) {
  WmlDeck* d = DeckOf(ref);
  CellRef element =
      Wml_NewElementOfKind(d->tree, d->vocabulary, Wml_ElementDescriptor(WML_EL_CDATA), 0, -1);
  if (element == 0) return kNoMemory;
  if (!Doc_AppendChild(d->tree, d->current, element)) {
    Doc_FreeNode(d->tree, element);
    return kNoMemory;
  }
  d->current = element;
  return kGoOn;
}

int OnEndCdata(HandlerRef* ref) {
  WmlDeck* d = DeckOf(ref);
  // The test keeps a stray end from closing an ordinary element.
  if (KindOf(d, d->current) == WML_EL_CDATA) EndCurrent(d);
  return kGoOn;
}

int OnStartDtd(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
               const SaxText* system_id) {
  WmlDeck* d = DeckOf(ref);
  auto c = [](const SaxText* t) {
    return t != nullptr ? reinterpret_cast<const char*>(t->bytes) : nullptr;
  };
  auto n = [](const SaxText* t) { return t != nullptr ? int32_t(t->length) : 0; };
  int32_t r = Doc_SetDoctype(d->tree, c(name), n(name), c(public_id), n(public_id),
                             c(system_id), n(system_id));
  // Running out of memory stops the parse; other answers are ignored, so a doctype that cannot be
  // stored does not cost the deck.
  return r == -6 ? kNoMemory : kGoOn;
}

int OnFatalError(HandlerRef* ref, const SaxException* exception) {
  WmlDeck* d = DeckOf(ref);
  d->state |= WML_DECK_FATAL;
  // Without a hook the error counts as posted, and the fatal bit alone reports the failure.
  int posted = d->hooks.post_xml_error ? d->hooks.post_xml_error(d->hooks.context, exception) : 1;
  if (d->hooks.abandon) d->hooks.abandon(d->hooks.context);
  return posted ? kGoOn : kNoMemory;
}

// In a textual deck the hook decides: a nonzero answer asks for a restart. The hook is called
// again on the second pass, but WML_DECK_RESTARTED then blocks another restart, so a deck cannot
// loop.
void OnEncodingDeclared(SaxCallbacks* callbacks, int32_t charset) {
  auto* d = static_cast<WmlDeck*>(callbacks->context);
  if (d->binary) {
    // Binary decks hand their texts on in the storage charset.
    Xml_SetWbxmlTargetCharset(&d->parser, CS_UTF8);
    return;
  }
  if (d->hooks.charset_declared && d->hooks.charset_declared(d->hooks.context, charset) &&
      !(d->state & WML_DECK_RESTARTED))
    d->state |= WML_DECK_RESTART;
}

int OnIsEmpty(SaxCallbacks*, const SaxText*, const SaxText*, const SaxText* qname) {
  return Wml_IsEmptyElementName(reinterpret_cast<const char*>(qname->bytes),
                                int32_t(qname->length));
}

// For entities other than nbsp and shy the zero-terminated text in `out` goes through AddText. The
// two special ones follow the same placement rules, except that they are not white space: directly
// in a tr they are an error.
int OnEntity(SaxCallbacks* callbacks, uint8_t* out, const uint8_t* name, int32_t name_length,
             int32_t, int32_t) {
  auto* d = static_cast<WmlDeck*>(callbacks->context);
  uint32_t code = Wml_ResolveEntityName(reinterpret_cast<const char*>(name), name_length);
  d->open |= WML_OPEN_ENTITY;
  int answer = kGoOn;
  if (code != kNbsp && code != kShy) {
    answer = AddText(d, out, int32_t(std::strlen(reinterpret_cast<const char*>(out))));
  } else if (!(d->open & (WML_OPEN_P | WML_OPEN_PRE))) {
    if (!(d->options & WML_DECK_TOLERANT)) answer = Raise(d, "element");
  } else if (!TextAllowed(d)) {
    answer = Raise(d, "element");
  } else {
    CellRef node = code == kNbsp ? Doc_AppendNbsp(d->tree, d->current, " ", 1)
                                 : Doc_AppendSoftHyphen(d->tree, d->current, "-", 1);
    if (node == 0) answer = kNoMemory;
  }
  // The entity bit covers the handling of one reference and is cleared on failure too.
  d->open &= ~WML_OPEN_ENTITY;
  return answer;
}

int ResolveHook(TextConverter*, const char* name, int32_t n, int, uint32_t* code, uint32_t) {
  *code = Wml_ResolveEntityName(name, n);
  return *code != 0;
}

ContentHandler MakeContent() {
  ContentHandler t;
  Xml_ClearContentFuncs(&t);
  t.endDocument = OnEndDocument;
  t.startElement = OnStartElement;
  t.endElement = OnEndElement;
  t.characters = OnCharacters;
  t.ignorableWhitespace = OnIgnorableWhitespace;
  return t;
}
LexicalHandler MakeLexical() {
  LexicalHandler t;
  Xml_ClearLexicalFuncs(&t);
  t.startCDATA = OnStartCdata;
  t.endCDATA = OnEndCdata;
  t.startDTD = OnStartDtd;
  return t;
}
ErrorHandler MakeError() {
  ErrorHandler t;
  Xml_ClearErrorFuncs(&t);
  t.fatalError = OnFatalError;
  return t;
}
// One set of tables serves all decks: they hold functions only, and the deck travels as the
// context of its handler references.
const ContentHandler kContent = MakeContent();
const LexicalHandler kLexical = MakeLexical();
const ErrorHandler kError = MakeError();

int SetOwn(SaxParser* parser, const char* prefix, const char* name, intptr_t value, bool feature) {
  std::string path = std::string(prefix) + name;
  int r = feature ? Xml_SetFeature(parser, path.data(), int32_t(path.size()), value)
                  : Xml_SetProperty(parser, path.data(), int32_t(path.size()), value);
  return r == SAX_FEATURE_DONE;
}

// Makes the parser of the deck's kind with its handlers and properties.
int MakeParser(WmlDeck* d) {
  int made = d->binary ? Xml_InitWbxmlParser(&d->parser, d->source, &d->tokens, d)
                       : Xml_InitParser(&d->parser, d->source, d);
  if (!made) return 0;
  // Set as soon as the parser exists, because DropParser goes by this flag.
  d->parser_made = 1;
  // The parser keeps addresses of members of the deck from here on, so the deck must not be moved
  // or copied while its parser exists.
  d->parser.content_handler = &d->content_ref;
  d->parser.error_handler = &d->error_ref;
  d->parser.lexical_handler = &d->lexical_ref;
  SetOwn(&d->parser, kSaxOwnPropertyPrefix, "callbacks", reinterpret_cast<intptr_t>(&d->callbacks),
         false);
  SetOwn(&d->parser, kSaxOwnPropertyPrefix, "cdata-formatter",
         reinterpret_cast<intptr_t>(&d->converter), false);
  if (d->options & WML_DECK_IGNORE_GRAMMAR)
    SetOwn(&d->parser, kSaxOwnFeaturePrefix, "ignore-grammer-error", 1, true);
  if (d->options & WML_DECK_PERMIT_BAD_REF)
    SetOwn(&d->parser, kSaxOwnFeaturePrefix, "permit-invalid-reference", 1, true);
  if (d->binary) Xml_SetWbxmlTargetCharset(&d->parser, CS_UTF8);
  // Textual input is set up as UTF-8 whatever the deck declares; the declared charset goes to the
  // charset_declared hook instead.
  Xml_InitInputSource(&d->input, nullptr, 0, d->binary ? -1 : CS_UTF8, 0);
  Xml_SetInputSystemId(&d->input, reinterpret_cast<const uint8_t*>(d->url.data()),
                       int32_t(d->url.size()));
  return 1;
}

void DropParser(WmlDeck* d) {
  // The flag makes a second call harmless, for example Wml_DeckEnd after a Wml_DeckBegin that
  // failed.
  if (!d->parser_made) return;
  Xml_TermParser(&d->parser);
  Xml_TermInputSource(&d->input);
  d->parser_made = 0;
}

}  // namespace

// Returns 1 when the deck can be fed, 0 when the tree has no root or the parser could not be made.
// Handler references, callbacks and converter are filled before MakeParser, which hands their
// addresses to the parser.
int Wml_DeckBegin(WmlDeck* deck, DomTree* tree, const Vocabulary* vocabulary,
                  const SaxTokenSource* source, int binary, uint32_t options,
                  const WmlDeckHooks* hooks, const char* url, const char* referrer) {
  WmlDeck* d = deck;
  d->options = options;
  d->state = 0;
  d->binary = binary ? 1 : 0;
  d->open = 0;
  d->tree = tree;
  d->vocabulary = vocabulary != nullptr ? vocabulary : Wml_Vocabulary(nullptr);
  d->parser_made = 0;
  d->bytes.clear();
  d->fed_final = 0;
  // Kept as a pointer and used again by Wml_DeckRestart, so the source must outlive the deck's
  // last restart. The hooks, in contrast, are copied.
  d->source = source;
  d->hooks = hooks != nullptr ? *hooks : WmlDeckHooks{};
  d->url = url != nullptr ? url : "";
  d->referrer = referrer != nullptr ? referrer : "";
  Xml_SetContentHandler(&d->content_ref, &kContent, d);
  Xml_SetErrorHandler(&d->error_ref, &kError, d);
  Xml_SetLexicalHandler(&d->lexical_ref, &kLexical, d);
  d->callbacks = SaxCallbacks{d, OnEncodingDeclared, OnIsEmpty, OnEntity};
  std::memset(&d->converter, 0, sizeof d->converter);
  d->converter.lookup = ResolveHook;
  d->converter.owner = d;
  Xml_SetWbxmlTokenFuncs(&d->tokens, Wml_TokenFuncs(), d);
  // Text nodes keep room for their text as written, for substitution.
  if (tree->sizeCallback == nullptr) tree->sizeCallback = Wml_NodeSize;
  d->current = tree->store.root;
  if (d->current == 0 || !MakeParser(d)) {
    DropParser(d);
    return 0;
  }
  return 1;
}

int32_t Wml_DeckFeed(WmlDeck* d, const char* data, int32_t length, int final) {
  // Both outcomes are final: later pieces are ignored after completion and refused after a
  // failure.
  if (d->state & WML_DECK_COMPLETE) return WML_FEED_DONE;
  if ((d->state & WML_DECK_FAILURE) || !d->parser_made) return WML_FEED_FAILED;
  // The whole deck so far stays in one buffer. Appending may move that buffer, so the input gets
  // its address and size anew on each feed.
  if (length > 0) d->bytes.append(data, size_t(length));
  d->fed_final = final ? 1 : 0;
  Xml_SetInputData(&d->input, reinterpret_cast<uint8_t*>(d->bytes.data()),
                   int32_t(d->bytes.size()), final ? 1 : 0);
  for (;;) {
    ByteWindow* window = Strm_SourceWindow(&d->input.pipe);
    int32_t read_before = window->read;
    uint32_t state_before = d->parser.state;
    int result = Xml_Parse(&d->parser, &d->input, -1);
    // Looked at before the result, so that a parse paused for a restart is not recorded as a
    // failure.
    if (d->state & WML_DECK_RESTART) return WML_FEED_RESTART;
    if (d->state & WML_DECK_FAILURE) break;
    if (result == SAX_FINISHED) {
      d->state |= WML_DECK_COMPLETE;
      break;
    }
    if (result == SAX_FATAL) {
      d->state |= WML_DECK_PARSE_FAILED;
      break;
    }
    if (result != SAX_AGAIN) {
      d->state |= WML_DECK_DENIED;
      break;
    }
    // A round that neither read a byte nor changed the parser's state needs more input, so a piece
    // that is not the last stops here. With the last piece the loop runs on until the parser
    // finishes or fails.
    if (!final && window->read == read_before && d->parser.state == state_before) break;
  }
  if (d->state & WML_DECK_FAILURE) {
    // `current` may still point deep into the tree; both endings put it back on the root. After a
    // failure the nodes built so far stay.
    d->current = d->tree->store.root;
    return WML_FEED_FAILED;
  }
  if (d->state & WML_DECK_COMPLETE) {
    d->current = d->tree->store.root;
    d->tree->flags |= DOM_TREE_COMPLETE;
    return WML_FEED_DONE;
  }
  return WML_FEED_MORE;
}

// Discards what was parsed and makes a new parser on the same tree. The buffer is emptied as well,
// so the caller must feed from the first byte. Returns 0 when there is no root or no parser could
// be made.
int Wml_DeckRestart(WmlDeck* d) {
  DropParser(d);
  d->state = (d->state & ~uint32_t(WML_DECK_RESTART)) | WML_DECK_RESTARTED;
  d->open = 0;
  d->bytes.clear();
  d->fed_final = 0;
  CellRef root = d->tree->store.root;
  for (CellRef c = root != 0 ? Links(d, root)->first_child : 0; c != 0;) {
    // The next sibling is read first, since detaching and freeing the node ends its links.
    CellRef next = Links(d, c)->next;
    Coll_TreeDetach(Store(d), c);
    Doc_FreeNode(d->tree, c);
    c = next;
  }
  d->current = root;
  return root != 0 && MakeParser(d);
}

void Wml_DeckEnd(WmlDeck* d) {
  DropParser(d);
  d->bytes.clear();
  d->bytes.shrink_to_fit();
}

// The parser asks this through OnIsEmpty. Names match exactly and in lower case, so "BR" is not
// empty; the length is compared first, which keeps "b" from matching "br".
int Wml_IsEmptyElementName(const char* name, int32_t length) {
  static const char* const kEmpty[] = {"access", "br",        "img",    "input", "meta",
                                       "noop",   "postfield", "setvar", "timer"};
  for (const char* e : kEmpty)
    if (int32_t(std::strlen(e)) == length && std::memcmp(e, name, size_t(length)) == 0) return 1;
  return 0;
}

// Returns 0 for other names, on which ResolveHook reports the entity as not found.
uint32_t Wml_ResolveEntityName(const char* name, int32_t length) {
  if (length == 4 && std::memcmp(name, "nbsp", 4) == 0) return kNbsp;
  if (length == 3 && std::memcmp(name, "shy", 3) == 0) return kShy;
  return 0;
}

namespace {

// Splits at `sep` into parts (empty parts kept).
std::vector<std::string> Parts(const std::string& text, char sep) {
  // There is at least one part: "/a/b" gives "", "a", "b", and an empty text gives one empty part.
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t next = text.find(sep, at);
    out.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

bool PartMatches(const std::string& attribute, const std::string& part, bool from_end) {
  if (attribute.empty()) return true;
  // Needed because the loop stops at the shorter list: without the length test "/a/b" would match
  // the shorter path "/a".
  if (part.empty() || attribute.size() > part.size()) return false;
  std::string a = Trimmed(attribute.data(), int32_t(attribute.size()));
  if (a.empty()) return true;
  std::string u = Trimmed(part.data(), int32_t(part.size()));
  std::vector<std::string> pa = Parts(a, from_end ? '.' : '/');
  std::vector<std::string> pu = Parts(u, from_end ? '.' : '/');
  size_t n = pa.size() < pu.size() ? pa.size() : pu.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = from_end ? pa[pa.size() - 1 - i] : pa[i];
    const std::string& y = from_end ? pu[pu.size() - 1 - i] : pu[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Returns 1 when the referrer lies within both the domain and the path. An empty or unparsable
// referrer leaves host and path empty, so it passes only where the deck restricts neither.
int Wml_CheckAccess(const std::string& referrer, const char* domain, int32_t domain_length,
                    const char* path, int32_t path_length) {
  std::string host, url_path;
  UrlParts parts{};
  if (!referrer.empty() && Url_Parse(referrer.data(), int32_t(referrer.size()), &parts) >= 0) {
    host.assign(parts.host.text, size_t(parts.host.length));
    url_path.assign(parts.path.text, size_t(parts.path.length));
  }
  std::string d(domain != nullptr ? domain : "", domain != nullptr ? size_t(domain_length) : 0);
  std::string p(path != nullptr ? path : "", path != nullptr ? size_t(path_length) : 0);
  return PartMatches(d, host, true) && PartMatches(p, url_path, false) ? 1 : 0;
}
