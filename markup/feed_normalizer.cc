// Feed normalisation (see feed_normalizer.h).
#include "markup/feed_normalizer.h"

#include <cstring>

#include "base/mem.h"
#include "net/http_codec.h"
#include "net/load_jobs.h"
#include "net/mime.h"
#include "markup/attr_decode.h"
#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "port/clock.h"

namespace {

// The MIME ids this code hands to WriteContent itself: AtomContent maps the Atom type words to
// them, and Description marks its text as kTextHtml.
constexpr int32_t kTextHtml = 10, kXhtml = 11, kTextPlain = 12;

// The mode says what kind of view item is open, and the leave rules test it to decide whether an
// element's text belongs there. MODE_NONE goes with item 0, so the data writers must not run in
// it.
enum : int32_t { MODE_NONE = 0, MODE_HEADER = 1, MODE_ENTRY = 2, MODE_IMAGE = 3, MODE_INPUT = 4 };

// Kinds of the data nodes.
enum : uint32_t {
  TEXT_TITLE = 1, TEXT_SUMMARY = 2, TEXT_RIGHTS = 3, TEXT_LANGUAGE = 5, TEXT_ID = 6,
  // Link kinds and relations travel in separate arguments of WriteLink, so LINK_IMAGE and
  // REL_IMAGE can share the value 4 without clashing.
  LINK_ORDINARY = 0, LINK_IMAGE = 4, LINK_ENCLOSURE = 8,
  REL_ALTERNATE = 1, REL_IMAGE = 4, REL_ENCLOSURE = 9, REL_PREVIOUS = 11, REL_NEXT = 12,
  REL_START = 13,
  CONTENT_FULL = 1, CONTENT_DESCRIPTION = 3,
  DATE_MODIFIED = 1, DATE_ISSUED = 2, DATE_CREATED = 3,
  INTEGER_LENGTH = 1, INTEGER_MIME = 4,
};

// The walk's whole state between two steps. Block names a source element while item names a view
// node; the pair is set together on opening and cleared together on finishing. Base has to stay
// the first member, because Self reaches the rest by a cast.
struct NormInstance {
  ParserInstance base;
  uint32_t flags;      // FEED_NORM_*
  TreeWalker walker;   // over the source tree
  CellRef pool;        // the text pool of the view tree
  // Stays set after the feed element closes, so a second feed or channel in the same document
  // opens no header.
  CellRef feed;        // the source feed or channel, 0 until entered
  CellRef block;       // the source element of the open header or item
  // Keeps its value after FinishHeader, since every later entry is created as its child.
  CellRef header;      // the view's header ITEM
  CellRef item;        // the ITEM that receives data nodes
  int32_t mode;        // MODE_*
};
// The instance is laid over room of a fixed size, so a new field that outgrows it has to fail the
// build here.
static_assert(sizeof(NormInstance) <= DOC_PARSER_ROOM, "parser room");

NormInstance* Self(ParserInstance* instance) { return reinterpret_cast<NormInstance*>(instance); }
// The cast relies on the handler base being the first member of FeedNormalizer.
FeedNormalizer* NormalizerOf(NormInstance* self) {
  return reinterpret_cast<FeedNormalizer*>(self->base.handler);
}
// The source feed is the previous record of the chain and the view is this record's own tree. Null
// means there is no source to walk.
DocumentRecord* SourceOf(NormInstance* self) {
  DocumentRecord* record = self->base.document;
  return record != nullptr ? record->previous : nullptr;
}
// Does not test for a missing source: Step has done so before the rules run.
DomTree* SourceTree(NormInstance* self) { return &SourceOf(self)->tree; }
DomTreeAccess View(NormInstance* self) { return Doc_TreeAccess(self->base.tree); }

// The element's vocabulary and name id (-1 for other nodes).
bool ElementName(DomTree* tree, CellRef node, int32_t* vocabulary, int32_t* id) {
  // The outputs are left untouched on false, which is why Rules presets the id to -1.
  if (Doc_NodeType(tree, node)->kind != DOM_KIND_ELEMENT) return false;
  const auto* e = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, node));
  // A vocabulary flagged VOCAB_ATOM_NAMES passes this test but yields the id -1, which Rules skips
  // just like a failure.
  if (e->name.vocabulary == nullptr || e->name.word == nullptr) return false;
  *vocabulary = e->name.vocabulary->id;
  *id = (e->name.vocabulary->flags & VOCAB_ATOM_NAMES) ? -1 : Doc_NameId(e->name.word);
  return true;
}

// ---- Texts of the source ----

// The element's collected text: 1 with *out, 0 when it has none, -1 out of
// memory.
int Collect(NormInstance* self, CellRef element, StrBuf* out) {
  const int32_t r = Doc_CollectText(SourceTree(self), element, out, 0);
  // Of the failing results just -6 counts as out of memory. The others are treated as an element
  // without text, so one odd element does not end the walk. After a result of 1 the caller has to
  // free the buffer.
  if (r == -6) return -1;
  return r == 0 && *out != nullptr ? 1 : 0;
}

// An attribute's value span as text (false when absent).
bool Attribute(NormInstance* self, CellRef element, int32_t id, int32_t vocabulary,
               const char** text, int32_t* length) {
  DomTree* tree = SourceTree(self);
  int32_t offset = 0;
  // The result is a pointer into the source tree's text, not a copy: there is nothing to free, and
  // its end is known by the length alone.
  if (!Doc_GetAttribute(tree, element, nullptr, id, vocabulary, &offset, length) || offset < 0)
    return false;
  *text = Doc_TextBase(tree) + offset;
  return true;
}

// Narrows the caller's span in place without touching the bytes; a text of white space alone ends
// with length 0.
void Trim(const char** text, int32_t* length) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (*length > 0 && white(**text)) ++*text, --*length;
  while (*length > 0 && white((*text)[*length - 1])) --*length;
}

// The word must be given in lower case, because just the text is folded. Setting bit 0x20 turns
// 'T' (0x54) into 't' (0x74) and leaves digits as they are, so "Base64" matches "base64".
bool EqualsNoCase(const char* text, int32_t length, const char* word) {
  const auto n = int32_t(std::strlen(word));
  if (n != length) return false;
  for (int32_t i = 0; i < n; ++i)
    if ((text[i] | 0x20) != word[i]) return false;
  return true;
}

// ---- Writing data nodes ----

using Writer = int (*)(NormInstance* self, const char* text, int32_t length, uint32_t kind,
                       uint32_t extra);

// Has the Writer signature so that WriteCollected can call it; the last argument is ignored. The
// node goes under whichever item is open at the time.
int WriteText(NormInstance* self, const char* text, int32_t length, uint32_t kind, uint32_t) {
  DomTreeAccess view = View(self);
  return Doc_FeedViewNewText(&view, self->item, text, length, 0, kind, self->pool, nullptr);
}

int WriteDate(NormInstance* self, const char* text, int32_t length, uint32_t kind, uint32_t) {
  DomTreeAccess view = View(self);
  return Doc_FeedViewNewDate(&view, self->item, text, length, 0, kind, self->pool, nullptr);
}

int WriteContent(NormInstance* self, const char* text, int32_t length, uint32_t kind,
                 uint32_t mime) {
  // The MIME id arrives as the writer's unsigned extra word and is cast back here, so an unknown
  // type of -1 survives the trip.
  DomTreeAccess view = View(self);
  return Doc_FeedViewNewContent(&view, self->item, text, length, int32_t(mime), 0, kind,
                                self->pool, nullptr);
}

// The element's collected text through a writer: 1 (also when it has
// none), 0 out of memory.
int WriteCollected(NormInstance* self, CellRef element, Writer write, uint32_t kind,
                   uint32_t extra = 0) {
  StrBuf text = nullptr;
  const int got = Collect(self, element, &text);
  // No text is a success that writes nothing; a failure to collect becomes the 0 that stops the
  // walk.
  if (got <= 0) return got < 0 ? 0 : 1;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int ok = write(self, bytes, Str_BufLength(text), kind, extra);
  // The buffer is released whether or not the write worked, and unlocked first because bytes
  // points into it.
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return ok;
}

// A URL text resolved against the document's base: 1 with *out (null when
// it does not resolve), 0 out of memory.
int Resolve(NormInstance* self, const char* text, int32_t length, StrAtom* out) {
  *out = nullptr;
  // Feeds often put line breaks around a URL, so the span is trimmed first. An empty one then
  // returns 1 with a null URL, and the caller writes no link.
  Trim(&text, &length);
  if (length <= 0) return 1;
  DocumentRecord* record = self->base.document;
  // A negative charset means the view does not know it yet; UTF-8 stands in until it does.
  const int32_t charset = self->base.tree->textCharset >= 0 ? self->base.tree->textCharset : CS_UTF8;
  int32_t url_charset = -1;
  const int32_t r = Doc_ResolveUrlText(record->url, text, length, charset, charset,
                                       self->base.handler->schemes, out, &url_charset);
  if (r == -6) return 0;
  // A failed resolution can still have handed over an atom. Releasing it here keeps the rule for
  // callers simple: *out is either null or an atom they must release.
  if (r != 0 && *out != nullptr) {
    Str_AtomRelease(*out);
    *out = nullptr;
  }
  return 1;
}

// A LINK of the resolved URL (nothing when it does not resolve); *out the
// node (0 when none). 1, or 0 out of memory.
int WriteLink(NormInstance* self, const char* text, int32_t length, uint32_t kind,
              uint32_t relation, CellRef* out = nullptr) {
  // Cleared before the first return, so that Enclosure can tell a link that was not written from
  // one that was.
  if (out != nullptr) *out = 0;
  StrAtom url = nullptr;
  if (!Resolve(self, text, length, &url)) return 0;
  if (url == nullptr) return 1;
  DomTreeAccess view = View(self);
  const int ok = Doc_FeedViewNewLink(&view, self->item, Str_AtomText(url), Str_AtomLength(url),
                                     kind, relation, self->pool, out);
  // This reference came from Resolve and is given back even when the node could not be made.
  Str_AtomRelease(url);
  return ok;
}

// Fits WriteLink, with its additional out parameter, to the Writer signature; the relation travels
// in the extra word.
int WriteLinkText(NormInstance* self, const char* text, int32_t length, uint32_t kind,
                  uint32_t relation) {
  return WriteLink(self, text, length, kind, relation);
}

// ---- Items ----

int NewItem(NormInstance* self, uint32_t kind, CellRef parent, CellRef* out) {
  DomTreeAccess view = View(self);
  return Doc_FeedViewNewItem(&view, parent, kind, out);
}

// Runs at most once with effect: the first item to open, the end of the feed element and Close all
// call it, and the flag turns later calls into a plain success. From then on elements directly
// under the feed meet MODE_NONE and write nothing.
int FinishHeader(NormInstance* self) {
  if (self->flags & FEED_NORM_HEADER_DONE) return 1;
  if (self->header != 0) {
    DomTreeAccess view = View(self);
    StrBuf title = nullptr;
    if (!Doc_FeedViewFinishItem(&view, self->header, &title)) return 0;
    const FeedNormalizerHooks& hooks = NormalizerOf(self)->hooks;
    DocumentRecord* record = self->base.document;
    if (title != nullptr) {
      // The title is passed on if there is a hook for it and the document is not reported to have
      // one already. A missing has_title hook counts as no title.
      if (hooks.set_title != nullptr &&
          (hooks.has_title == nullptr || !hooks.has_title(hooks.context, record))) {
        const char* text = static_cast<const char*>(Mem_LockBuffer(title));
        const int32_t charset =
            self->base.tree->textCharset >= 0 ? self->base.tree->textCharset : CS_UTF8;
        // The text is locked just for this call and freed right after, so the hook has to copy
        // what it wants to keep.
        hooks.set_title(hooks.context, record, text, Str_BufLength(title), charset);
        Mem_UnlockBuffer(title);
      }
      Mem_FreeBuffer(title);
    }
    Doc_FeedViewSetInsertion(&view, self->header);
  }
  // Clearing the block lets OpenItem accept the next item. The header node itself is kept as the
  // parent of the entries.
  self->block = 0;
  self->item = 0;
  self->mode = MODE_NONE;
  self->flags |= FEED_NORM_HEADER_DONE;
  return 1;
}

// Counterpart of OpenItem. Entries have no use for their title here, so none is asked for.
int FinishItem(NormInstance* self) {
  if (self->item != 0) {
    DomTreeAccess view = View(self);
    if (!Doc_FeedViewFinishItem(&view, self->item, nullptr)) return 0;
    Doc_FeedViewSetInsertion(&view, self->item);
  }
  self->block = 0;
  self->item = 0;
  self->mode = MODE_NONE;
  return 1;
}

// An entry, item, image or text input opens inside a known feed.
int OpenItem(NormInstance* self, CellRef node, uint32_t kind, int32_t mode) {
  // An item is accepted when no other is open: block is the feed while the header is open and 0
  // between items. An entry nested in another is ignored with a success, and its end does not
  // close the outer one because the leave rules compare the node with block.
  if (self->feed == 0 || (self->block != 0 && self->block != self->feed)) return 1;
  // Must come before the new item is recorded, since FinishHeader clears item, block and mode.
  if (!FinishHeader(self)) return 0;
  if (!NewItem(self, kind, self->header, &self->item)) return 0;
  self->block = node;
  self->mode = mode;
  return 1;
}

int OpenHeader(NormInstance* self, CellRef node) {
  // The first feed or channel wins; later ones are passed over without an error.
  if (self->feed != 0) return 1;
  if (!NewItem(self, FEED_ITEM_HEADER, 0, &self->header)) return 0;
  // Until the first entry opens, the header is the item that receives data, so the same writers
  // serve both.
  self->item = self->header;
  self->feed = node;
  self->block = node;
  self->mode = MODE_HEADER;
  return 1;
}

// The RDF identifier of a channel, item, image or text input.
int WriteIdentifier(NormInstance* self, CellRef node) {
  // OpenItem also returns 1 for an item it ignored. Comparing block with the node keeps the
  // identifier of such an item from landing in the outer one.
  if (self->item == 0 || self->block != node) return 1;
  const char* text = nullptr;
  int32_t length = 0;
  if (!Attribute(self, node, RDF_ABOUT, VOCAB_RDF, &text, &length)) return 1;
  Trim(&text, &length);
  return length > 0 ? WriteText(self, text, length, TEXT_ID, 0) : 1;
}

// ---- Atom ----

int AtomContent(NormInstance* self, CellRef node) {
  const char* type = nullptr;
  int32_t type_length = 0;
  // Content without a type attribute is plain text.
  int32_t mime = kTextPlain;
  if (Attribute(self, node, ATOM_ATTR_TYPE, VOCAB_ATOM, &type, &type_length)) {
    Trim(&type, &type_length);
    // Atom 1.0 names its three text kinds by a word, not a content type.
    if (EqualsNoCase(type, type_length, "text")) mime = kTextPlain;
    else if (EqualsNoCase(type, type_length, "html")) mime = kTextHtml;
    else if (EqualsNoCase(type, type_length, "xhtml")) mime = kXhtml;
    else mime = Mime_LookupType(self->base.handler->mimeTypes, type, type_length, MIME_BY_NAME);
    // A type the table does not know is still written, marked with -1.
    if (mime < 0) mime = -1;
  }
  const char* mode = nullptr;
  int32_t mode_length = 0;
  const bool base64 = Attribute(self, node, ATOM_ATTR_MODE, VOCAB_ATOM, &mode, &mode_length) &&
                      EqualsNoCase(mode, mode_length, "base64");
  // The usual case: the text goes into the view as collected. The rest of the method handles
  // content whose mode is base64.
  if (!base64) return WriteCollected(self, node, WriteContent, CONTENT_FULL, uint32_t(mime));
  StrBuf text = nullptr;
  const int got = Collect(self, node, &text);
  if (got <= 0) return got < 0 ? 0 : 1;
  const char* encoded = static_cast<const char*>(Mem_LockBuffer(text));
  const int32_t length = Str_BufLength(text);
  // Line breaks and spaces inside the encoding are dropped first.
  StrBuf packed = Str_BufFromBytes(nullptr, length);
  int ok = packed != nullptr;
  if (ok) {
    char* p = static_cast<char*>(Mem_LockBuffer(packed));
    int32_t n = 0;
    // Packed is as long as the input, which is the most that can remain. For example "SGVs", a
    // line break, a space and "bG8=" are 10 bytes, of which n = 8 are kept, and they decode to the
    // 5 bytes "Hello".
    for (int32_t i = 0; i < length; ++i)
      if (encoded[i] != ' ' && encoded[i] != '\n' && encoded[i] != '\r' && encoded[i] != '\t')
        p[n++] = encoded[i];
    // The first call has no output and just measures; the second one decodes into a buffer of that
    // size.
    const int32_t size = Http_Base64Decode(p, n, nullptr, 0, nullptr, nullptr);
    // A size of zero or less gives an empty buffer, and the content node is then written with
    // length 0 rather than failing the walk.
    StrBuf decoded = Str_BufFromBytes(nullptr, size > 0 ? size : 0);
    ok = decoded != nullptr;
    if (ok) {
      auto* out = static_cast<uint8_t*>(Mem_LockBuffer(decoded));
      const int32_t made = size > 0 ? Http_Base64Decode(p, n, out, size, nullptr, nullptr) : 0;
      ok = WriteContent(self, reinterpret_cast<const char*>(out), made, CONTENT_FULL,
                        uint32_t(mime));
      Mem_UnlockBuffer(decoded);
      Mem_FreeBuffer(decoded);
    }
    // Each buffer is released on the level that made it, so a failure further in still frees the
    // outer ones.
    Mem_UnlockBuffer(packed);
    Mem_FreeBuffer(packed);
  }
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return ok;
}

int AtomLink(NormInstance* self, CellRef node) {
  const char* href = nullptr;
  int32_t href_length = 0;
  // A link without href has nothing to show and is skipped as a success.
  if (!Attribute(self, node, ATOM_ATTR_HREF, VOCAB_ATOM, &href, &href_length)) return 1;
  // Stays in force when rel is absent or is none of the three words tested below.
  uint32_t relation = REL_ALTERNATE;
  const char* rel = nullptr;
  int32_t rel_length = 0;
  if (Attribute(self, node, ATOM_ATTR_REL, VOCAB_ATOM, &rel, &rel_length)) {
    if (EqualsNoCase(rel, rel_length, "start")) relation = REL_START;
    if (EqualsNoCase(rel, rel_length, "next")) relation = REL_NEXT;
    if (EqualsNoCase(rel, rel_length, "prev")) relation = REL_PREVIOUS;
  }
  return WriteLink(self, href, href_length, LINK_ORDINARY, relation);
}

// Just the containers act on entering. The data elements wait for AtomLeave, because their text is
// complete only once the element has closed.
int AtomEnter(NormInstance* self, CellRef node, int32_t id) {
  if (id == ATOM_EL_FEED) return OpenHeader(self, node);
  if (id == ATOM_EL_ENTRY) return OpenItem(self, node, FEED_ITEM_ENTRY, MODE_ENTRY);
  return 1;
}

int AtomLeave(NormInstance* self, CellRef node, int32_t id) {
  const int32_t mode = self->mode;
  const bool any = mode == MODE_HEADER || mode == MODE_ENTRY;
  switch (id) {
    case ATOM_EL_CONTENT:
      return mode == MODE_ENTRY ? AtomContent(self, node) : 1;
    case ATOM_EL_COPYRIGHT:
      return mode == MODE_HEADER ? WriteCollected(self, node, WriteText, TEXT_RIGHTS) : 1;
    case ATOM_EL_ID:
      return any ? WriteCollected(self, node, WriteText, TEXT_ID) : 1;
    case ATOM_EL_CREATED:
      return any ? WriteCollected(self, node, WriteDate, DATE_CREATED) : 1;
    case ATOM_EL_ISSUED:
      return any ? WriteCollected(self, node, WriteDate, DATE_ISSUED) : 1;
    case ATOM_EL_MODIFIED:
      return any ? WriteCollected(self, node, WriteDate, DATE_MODIFIED) : 1;
    case ATOM_EL_ENTRY:
      // False for an entry that OpenItem ignored, so a nested entry does not close the one around
      // it.
      return node == self->block ? FinishItem(self) : 1;
    case ATOM_EL_FEED:
      return node == self->feed ? FinishHeader(self) : 1;
    case ATOM_EL_LINK:
      return any ? AtomLink(self, node) : 1;
    case ATOM_EL_SUMMARY:
      return mode == MODE_ENTRY ? WriteCollected(self, node, WriteText, TEXT_SUMMARY) : 1;
    case ATOM_EL_TAGLINE:
      // The feed's tagline takes the same text kind as an entry's summary.
      return mode == MODE_HEADER ? WriteCollected(self, node, WriteText, TEXT_SUMMARY) : 1;
    case ATOM_EL_TITLE:
      return any ? WriteCollected(self, node, WriteText, TEXT_TITLE) : 1;
    default:
      return 1;
  }
}

// ---- RSS and RDF ----

int Enclosure(NormInstance* self, CellRef node) {
  // Called on entering, unlike the text elements, because all it needs stands in attributes.
  const char* url = nullptr;
  int32_t url_length = 0;
  if (!Attribute(self, node, RSS_ATTR_URL, VOCAB_RSS, &url, &url_length)) return 1;
  CellRef link = 0;
  if (!WriteLink(self, url, url_length, LINK_ENCLOSURE, REL_ENCLOSURE, &link)) return 0;
  // Type and length are children of the link node, so without a link there is nothing to hang them
  // on.
  if (link == 0) return 1;
  DomTreeAccess view = View(self);
  const char* type = nullptr;
  int32_t type_length = 0;
  if (Attribute(self, node, RSS_ATTR_TYPE, VOCAB_RSS, &type, &type_length)) {
    Trim(&type, &type_length);
    int32_t mime = Mime_LookupType(self->base.handler->mimeTypes, type, type_length, MIME_BY_NAME);
    if (mime < 0) mime = -1;
    if (!Doc_FeedViewNewInteger(&view, link, mime, 0, INTEGER_MIME, nullptr)) return 0;
  }
  const char* length_text = nullptr;
  int32_t length_length = 0;
  if (Attribute(self, node, RSS_ATTR_LENGTH, VOCAB_RSS, &length_text, &length_length)) {
    Trim(&length_text, &length_length);
    // Leading digits (none: -1), held below 2^31.
    int64_t value = -1;
    // "12ab" gives 12, and "abc" leaves -1 and writes no node. Ten nines exceed 0x7FFFFFFF at the
    // last digit and are held there; holding after each digit also keeps the 64-bit product from
    // overflowing, however many digits follow.
    for (int32_t i = 0; i < length_length && length_text[i] >= '0' && length_text[i] <= '9'; ++i) {
      value = (value < 0 ? 0 : value) * 10 + (length_text[i] - '0');
      if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    }
    // Zero is a stated length and is written; just -1 means there was none.
    if (value >= 0 && !Doc_FeedViewNewInteger(&view, link, int32_t(value), 0, INTEGER_LENGTH, nullptr))
      return 0;
  }
  return 1;
}

int Description(NormInstance* self, CellRef node) {
  StrBuf text = nullptr;
  const int got = Collect(self, node, &text);
  if (got <= 0) return got < 0 ? 0 : 1;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(text));
  const int32_t length = Str_BufLength(text);
  // Guesses whether the text is markup by counting angle brackets. "<b>x</b>" has 2 and 2 and
  // becomes HTML content; "a < b" has 1 and 0 and becomes a plain summary. The order of the
  // brackets is not looked at.
  int32_t opens = 0, closes = 0;
  for (int32_t i = 0; i < length; ++i) {
    opens += bytes[i] == '<';
    closes += bytes[i] == '>';
  }
  const int ok = opens >= 1 && opens == closes
                     ? WriteContent(self, bytes, length, CONTENT_DESCRIPTION, kTextHtml)
                     : WriteText(self, bytes, length, TEXT_SUMMARY, 0);
  Mem_UnlockBuffer(text);
  Mem_FreeBuffer(text);
  return ok;
}

// The containers open here and take their identifier at once, since it is an attribute and needs
// no collected text.
int RssEnter(NormInstance* self, CellRef node, int32_t id) {
  switch (id) {
    case RSS_EL_CHANNEL:
    case RSS_EL_CHANNEL_CAPITAL:
      if (self->feed != 0) return 1;
      return OpenHeader(self, node) && WriteIdentifier(self, node);
    case RSS_EL_ITEM:
      return OpenItem(self, node, FEED_ITEM_ENTRY, MODE_ENTRY) && WriteIdentifier(self, node);
    case RSS_EL_IMAGE:
      // Images and text inputs get hidden items with modes of their own, so that their titles and
      // links do not end up in the header.
      return OpenItem(self, node, FEED_ITEM_HIDDEN, MODE_IMAGE) && WriteIdentifier(self, node);
    case RSS_EL_TEXTINPUT:
      return OpenItem(self, node, FEED_ITEM_HIDDEN, MODE_INPUT) && WriteIdentifier(self, node);
    case RSS_EL_ENCLOSURE:
      return self->mode == MODE_ENTRY ? Enclosure(self, node) : 1;
    default:
      return 1;
  }
}

int RssLeave(NormInstance* self, CellRef node, int32_t id) {
  // Unlike in Atom, any open item will do for the shared elements, so titles, descriptions and
  // publication dates of images and text inputs are kept too.
  const int32_t mode = self->mode;
  const bool any = mode != MODE_NONE;
  switch (id) {
    case RSS_EL_CHANNEL:
    case RSS_EL_CHANNEL_CAPITAL:
      return node == self->feed ? FinishHeader(self) : 1;
    case RSS_EL_COPYRIGHT:
      return mode == MODE_HEADER ? WriteCollected(self, node, WriteText, TEXT_RIGHTS) : 1;
    case RSS_EL_LANGUAGE:
      return mode == MODE_HEADER ? WriteCollected(self, node, WriteText, TEXT_LANGUAGE) : 1;
    case RSS_EL_DESCRIPTION:
      return any ? Description(self, node) : 1;
    case RSS_EL_GUID:
      return mode == MODE_ENTRY ? WriteCollected(self, node, WriteText, TEXT_ID) : 1;
    case RSS_EL_ITEM:
      return node == self->block ? FinishItem(self) : 1;
    case RSS_EL_IMAGE:
    case RSS_EL_TEXTINPUT:
      return (self->flags & FEED_NORM_HEADER_DONE) && node == self->block ? FinishItem(self) : 1;
    case RSS_EL_LASTBUILDDATE:
      // Entries are left out: this date is taken for the header, an image or a text input.
      return mode == MODE_HEADER || mode == MODE_IMAGE || mode == MODE_INPUT
                 ? WriteCollected(self, node, WriteDate, DATE_MODIFIED)
                 : 1;
    case RSS_EL_PUBDATE:
      return any ? WriteCollected(self, node, WriteDate, DATE_ISSUED) : 1;
    case RSS_EL_LINK:
      return mode == MODE_HEADER || mode == MODE_ENTRY || mode == MODE_IMAGE
                 ? WriteCollected(self, node, WriteLinkText, LINK_ORDINARY, REL_ALTERNATE)
                 : 1;
    case RSS_EL_TITLE:
      return any ? WriteCollected(self, node, WriteText, TEXT_TITLE) : 1;
    case RSS_EL_URL:
      // The address of the picture itself, kept apart by link kind from the page that the image's
      // link element names.
      return mode == MODE_IMAGE ? WriteCollected(self, node, WriteLinkText, LINK_IMAGE, REL_IMAGE)
                                : 1;
    default:
      return 1;
  }
}

// Handles the extension vocabularies of RSS and RDF feeds. They write to whatever item is open,
// header included, with the same kinds as the native elements: a Dublin Core date is stored as an
// issued date, like pubDate.
int ModuleLeave(NormInstance* self, CellRef node, int32_t vocabulary, int32_t id) {
  if (self->mode == MODE_NONE) return 1;
  if (vocabulary == VOCAB_CONTENT && id == CONTENT_ENCODED)
    return WriteCollected(self, node, WriteContent, CONTENT_FULL, kTextHtml);
  if (vocabulary != VOCAB_DC) return 1;
  switch (id) {
    case DC_DATE:
      return WriteCollected(self, node, WriteDate, DATE_ISSUED);
    case DC_LANGUAGE:
      return WriteCollected(self, node, WriteText, TEXT_LANGUAGE);
    case DC_RIGHTS:
      return WriteCollected(self, node, WriteText, TEXT_RIGHTS);
    default:
      return 1;
  }
}

// An element's rules on one of its edges: 1 go on, 0 out of memory.
int Rules(NormInstance* self, CellRef node, int edge) {
  int32_t vocabulary = 0, id = -1;
  if (!ElementName(SourceTree(self), node, &vocabulary, &id) || id < 0) return 1;
  // An Atom feed obeys the Atom vocabulary alone, so module elements inside it are passed over. In
  // the other feeds they act on leaving, when their text is there.
  if (NormalizerOf(self)->atom) {
    if (vocabulary != VOCAB_ATOM) return 1;
    return edge ? AtomEnter(self, node, id) : AtomLeave(self, node, id);
  }
  if (vocabulary == VOCAB_RSS) return edge ? RssEnter(self, node, id) : RssLeave(self, node, id);
  return edge ? 1 : ModuleLeave(self, node, vocabulary, id);
}

// ---- Handler operations ----

// The walk is over: the header and an open item are finished, and the view
// is complete.
void Close(NormInstance* self) {
  if (!(self->flags & FEED_NORM_HEADER_DONE) && self->header != 0) {
    // FinishHeader clears the open item, so one that is not the header is saved across the call
    // and put back to be finished below.
    const CellRef item = self->item, block = self->block;
    const int32_t mode = self->mode;
    const bool header_open = item == self->header;
    if (!FinishHeader(self)) self->flags |= FEED_NORM_FAILED;
    if (!header_open) {
      self->item = item;
      self->block = block;
      self->mode = mode;
    }
  }
  // Finishes an entry whose end the walk did not reach, as in a feed cut off in the middle.
  if (self->item != 0 && !FinishItem(self)) self->flags |= FEED_NORM_FAILED;
  // Moves the view's parse position to the closing edge of its root, the same mark by which Step
  // recognises a finished source.
  if (self->base.tree != nullptr)
    Doc_SetParseEvent(self->base.tree, self->base.tree->store.root, 0);
}

// Walks the source tree while it may still be growing. Each call goes on from where the walker
// stopped, up to the source's parse position, and applies Rules to the elements it meets. It
// returns 0 while there is more to come; once ended, it repeats the same answer.
uint32_t Step(ParserInstance* instance) {
  NormInstance* self = Self(instance);
  DocumentRecord* source = SourceOf(self);
  if (source == nullptr || (self->flags & FEED_NORM_DONE))
    return (self->flags & FEED_NORM_FAILED) ? DOC_STEP_ENDED | DOC_STEP_FAILED : DOC_STEP_ENDED;
  DomTree* view = instance->tree;
  DomTree* tree = &source->tree;
  // Tried on each step, because the source may learn its charsets only after the view has started.
  if (view->textCharset < 0) view->textCharset = tree->textCharset;
  if (view->sourceCharset < 0) view->sourceCharset = tree->sourceCharset;
  if (tree->textCharset >= 0) view->flags |= DOM_TREE_TEXT_CHARSET;
  CellRef limit = 0;
  int32_t limit_edge = 0;
  Doc_ParsePositionForward(tree, &limit, &limit_edge);
  const int32_t budget = Doc_HandlerBudget(instance->handler);
  const uint32_t started = Port_GetEngineTicks();
  for (;;) {
    // The walk has caught up with the parser. At the closing edge of the root the source is
    // finished; anywhere else the step ends and a later one goes on from here.
    if (Coll_TreeWalkIsAt(&self->walker, limit, limit_edge)) {
      if (limit == tree->store.root && limit_edge == 0) self->flags |= FEED_NORM_DONE;
      break;
    }
    CellRef node = 0;
    int edge = 0;
    Coll_TreeWalkNext(&self->walker, &tree->store, &node, &edge);
    if (node == 0) {
      self->flags |= FEED_NORM_DONE;
      break;
    }
    if (Doc_NodeType(tree, node)->kind == DOM_KIND_ELEMENT && !Rules(self, node, edge)) {
      // Out of memory ends the walk for good, but Close below still finishes what was open.
      self->flags |= FEED_NORM_DONE | FEED_NORM_FAILED;
      break;
    }
    // Tested after a node has been handled, so even a budget of 0 makes progress. A negative
    // budget means no limit, and the unsigned difference stays right when the tick counter wraps.
    if (budget >= 0 && Port_GetEngineTicks() - started >= uint32_t(budget)) break;
  }
  if (!(self->flags & FEED_NORM_DONE)) return 0;
  // Has to run before the result is read, since it can set the failed flag itself.
  Close(self);
  view->flags |= DOM_TREE_COMPLETE;
  return (self->flags & FEED_NORM_FAILED) ? DOC_STEP_ENDED | DOC_STEP_FAILED : DOC_STEP_ENDED;
}

int Begin(ParserInstance* instance, DocTypeHandler*, LoadHandle, DocumentRecord* record,
          DomTree* tree, int) {
  NormInstance* self = Self(instance);
  // The fields are reset before the first failing return, so that End finds a pool of 0 when none
  // was made.
  self->flags = 0;
  self->pool = 0;
  self->feed = self->block = self->header = self->item = 0;
  self->mode = MODE_NONE;
  DocumentRecord* source = record != nullptr ? record->previous : nullptr;
  // The normaliser works on the previous document of the chain and cannot begin without one.
  if (source == nullptr) return 0;
  if (Doc_SetMimeType(tree, source->tree.mimeType) == 0) return 0;
  DomTreeAccess view = Doc_TreeAccess(tree);
  // A record one pointer wide that holds the text pool shared by all data nodes of the view; End
  // frees the pool through it.
  self->pool = view.ops->newRecord(tree, int32_t(sizeof(uintptr_t)));
  if (self->pool == 0) return 0;
  Doc_SetParseEvent(tree, tree->store.root, 1);
  // Starts on the entering edge of the source root, so the walk covers the tree from its
  // beginning, however much of it has been built by now.
  Coll_TreeWalkInit(&self->walker, source->tree.store.root, 1);
  return 1;
}

// Serves as both the end and the stop operation. Setting the pool to 0 makes a second call
// harmless.
void End(ParserInstance* instance) {
  NormInstance* self = Self(instance);
  if (self->pool != 0 && instance->tree != nullptr) {
    DomTreeAccess view = Doc_TreeAccess(instance->tree);
    Doc_FeedViewFreeTextPool(&view, self->pool);
  }
  self->pool = 0;
  self->feed = self->block = self->header = self->item = 0;
}

// The next Step sees the flag and returns ended without walking further.
void Finish(ParserInstance* instance) { Self(instance)->flags |= FEED_NORM_DONE; }

}  // namespace

void Doc_InitFeedNormalizer(FeedNormalizer* normalizer, int atom, SchemeRegistry* schemes,
                            const TextOptions* text_options, ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  // The base is set up first and the operations are filled in after it, so that they are not
  // overwritten.
  Doc_InitHandlerBase(&normalizer->base, schemes, text_options, resolver_callbacks, vocabularies,
                      settings);
  normalizer->atom = atom ? 1 : 0;
  normalizer->hooks = FeedNormalizerHooks{};
  normalizer->base.begin = Begin;
  normalizer->base.step = Step;
  normalizer->base.end = End;
  normalizer->base.stop = End;
  normalizer->base.finish = Finish;
}

int Doc_FeedNormalizerWaits(const ParserInstance* instance) {
  // The step function identifies the instance as one of this normaliser's; the cast below would be
  // wrong for any other.
  if (instance == nullptr || instance->handler == nullptr || instance->handler->step != Step)
    return 0;
  auto* self = const_cast<NormInstance*>(reinterpret_cast<const NormInstance*>(instance));
  DocumentRecord* source = SourceOf(self);
  // A source that is complete has no more bytes to wait for, so whatever remains is work for Step.
  if (source == nullptr || (self->flags & FEED_NORM_DONE) ||
      (source->tree.flags & DOM_TREE_COMPLETE))
    return 0;
  CellRef limit = 0;
  int32_t limit_edge = 0;
  Doc_ParsePositionForward(&source->tree, &limit, &limit_edge);
  if (limit == source->tree.store.root && limit_edge == 0) return 0;  // the next step closes
  // Waiting means the walker stands exactly at the parse position of an unfinished source. If it
  // is behind, Step still has nodes to handle.
  return Coll_TreeWalkIsAt(&self->walker, limit, limit_edge);
}

void Doc_TermFeedNormalizer(FeedNormalizer* normalizer) {
  Doc_HandlerBaseRelease(&normalizer->base);
}

void Doc_SetFeedNormalizerHooks(FeedNormalizer* normalizer, const FeedNormalizerHooks* hooks) {
  // The hooks are copied, so the caller's struct may go away, but the context it points to must
  // stay valid while hooks can be called. Null removes them all.
  normalizer->hooks = hooks != nullptr ? *hooks : FeedNormalizerHooks{};
}

int Doc_FeedSourceBegin(DocumentRecord* record, const DocumentClass* document_class) {
  // The view document has already been started, so a repeated call is a success that does nothing.
  if (record->next != nullptr) return 1;
  if (record->chain == nullptr || record->load == nullptr || document_class == nullptr) return 0;
  // The class passed in must be the one embedded at the start of a FeedSourceClass; the cast reads
  // the view class stored beside it.
  const auto* own = reinterpret_cast<const FeedSourceClass*>(document_class);
  return Doc_ChainBegin(record->chain, record->load, &own->view);
}

// View nodes carry extra pointer-sized words behind the usual payload. A link, for instance, has
// 3, which is 24 bytes more than DomElementPayload where pointers take 8.
int32_t Doc_FeedViewNodeSize(uint32_t kind, const NameRef* name, int32_t default_size) {
  constexpr auto kWord = int32_t(sizeof(uintptr_t));
  if (kind == DOM_KIND_TEXT) return default_size + kWord;
  if (kind != DOM_KIND_ELEMENT || name == nullptr || name->vocabulary == nullptr ||
      name->vocabulary->id != VOCAB_FEED_VIEW || name->word == nullptr)
    return default_size;
  int32_t words = 0;
  switch (Doc_NameId(name->word)) {
    case FEED_VIEW_ITEM: case FEED_VIEW_CATEGORY: case FEED_VIEW_ANCHOR:
      words = 2;
      break;
    case FEED_VIEW_TEXT: case FEED_VIEW_LINK: case FEED_VIEW_PERSON: case FEED_VIEW_DATE:
    case FEED_VIEW_INTEGER:
      words = 3;
      break;
    case FEED_VIEW_CONTENT: case FEED_VIEW_IFRAME:
      words = 4;
      break;
    case FEED_VIEW_HEADER: case FEED_VIEW_BODY: case FEED_VIEW_FOOTER: case FEED_VIEW_BLOCK:
      words = 1;
      break;
    default:
      break;
  }
  const int32_t size = int32_t(sizeof(DomElementPayload)) + words * kWord;
  // The result does not drop below the caller's default, even for names without extra words.
  return size > default_size ? size : default_size;
}
