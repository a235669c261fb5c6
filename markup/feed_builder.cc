// The feed tree builders (see feed_builder.h).
#include "markup/feed_builder.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/text_build.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/vocabulary.h"
#include "net/content_reader.h"
#include "net/load_jobs.h"

namespace {

constexpr int32_t kTypeRdf = 29, kTypeRss = 30, kTypeAtom = 31;
constexpr uint32_t kConverterStrict = CS_TEXT_STRICT;  // every context of the converter
constexpr uint32_t kCdataStore = DOM_STORE_KEEP | DOM_STORE_EXPAND_TABS | DOM_STORE_ROOM_FOR_TABS;
constexpr uint32_t kCaptureStore = DOM_STORE_KEEP;
constexpr uint32_t kStopped = FEED_BUILD_FINISHED | FEED_BUILD_ERROR_REPORTED |
                              FEED_BUILD_NO_MEMORY | FEED_BUILD_PARSE_FAILED;

// What the parse of one document needs beyond the instance's words: the
// parser, its input over every byte handed in so far, and the handler
// references the parser calls back through.
struct FeedParse {
  SaxParser parser{};
  SaxInputSource input{};
  HandlerRef content{}, error{}, lexical{};
  SaxCallbacks callbacks{};
  std::string bytes;         // the document's text so far (storage charset)
  bool parser_made = false;
  bool input_made = false;
  bool final_seen = false;   // the last piece came
  bool stalled = false;      // the last parse made no progress: more input is needed
  bool waiting = false;      // the last step took all it can: only new bytes give it work
  uint32_t writes = 0;       // pieces handed in so far
  std::string start_tag;     // the captured element's rewritten start tag
};

// The builder's fields behind the parser instance.
struct FeedInstance {
  ParserInstance base;
  uint32_t flags;              // FEED_BUILD_*
  uint32_t entityMode;         // FEED_ENTITY_*
  FeedParse* parse;            // new'd at begin, null once ended
  CellRef current;             // the element that receives new children
  int32_t depth;               // elements open, the document node counted
  const MarkupToken* token;    // the token being dispatched, or null
  uint32_t lastEntity;         // the code point of the reference delivered last
  int32_t captureStart;        // source offset just behind the captured start tag
  int32_t captureDepth;        // the depth at which the capture began
  CellRef lastText;            // the plain text node text goes on in, or 0
  int32_t pendingSpace;        // white space ended the last text and waits
};
static_assert(sizeof(FeedInstance) <= DOC_PARSER_ROOM, "parser room");

FeedInstance* Self(ParserInstance* instance) { return reinterpret_cast<FeedInstance*>(instance); }
FeedInstance* Self(HandlerRef* ref) { return static_cast<FeedInstance*>(ref->context); }
FeedBuilder* BuilderOf(FeedInstance* self) {
  return reinterpret_cast<FeedBuilder*>(self->base.handler);
}
DomTree* TreeOf(FeedInstance* self) { return self->base.tree; }
const VocabularyRegistry* Registry(FeedInstance* self) {
  return self->base.handler->vocabularies;
}

const char* C(const uint8_t* bytes) { return reinterpret_cast<const char*>(bytes); }
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The offset of a position of the input in the document's text.
int32_t OffsetOf(FeedInstance* self, const uint8_t* position) {
  return int32_t(C(position) - self->parse->bytes.data());
}

// ---- Bindings ----

const NamespaceBinding* BindingOfNamespace(const VocabularyRegistry* registry, int32_t id) {
  return Doc_FindNamespaceBinding(registry, nullptr, id, DOC_FIND_BY_ID);
}

// What each feed type makes of a vocabulary; `resolved` is the binding a
// namespace name found (null when the vocabulary is asked for itself).
const NamespaceBinding* FeedBindingFor(FeedInstance* self, int32_t vocabulary,
                                       const NamespaceBinding* resolved) {
  const VocabularyRegistry* registry = Registry(self);
  if (registry == nullptr) return nullptr;
  const int32_t type = BuilderOf(self)->mimeType;
  const int32_t own = BuilderOf(self)->ownNamespace;
  const int32_t own_vocabulary =
      type == kTypeAtom ? VOCAB_ATOM : type == kTypeRss ? VOCAB_RSS : VOCAB_RDF;
  if (vocabulary == VOCAB_GENERIC || vocabulary == own_vocabulary)
    return BindingOfNamespace(registry, own);
  if (type != kTypeAtom) {
    switch (vocabulary) {
      case VOCAB_RSS: {
        // RDF documents carry RSS 1.0 names, or the RSS 0.91 module's.
        const NamespaceBinding* module = BindingOfNamespace(registry, DOC_NS_RSS_MODULE);
        if (resolved != nullptr && resolved == module) return module;
        return BindingOfNamespace(registry, DOC_NS_RSS);
      }
      case VOCAB_DC:
        return BindingOfNamespace(registry, DOC_NS_DC);
      case VOCAB_SYNDICATION:
        return BindingOfNamespace(registry, DOC_NS_SYNDICATION);
      case VOCAB_CONTENT:
        return BindingOfNamespace(registry, DOC_NS_CONTENT);
      default:
        break;
    }
  }
  const Vocabulary* v = Doc_FindVocabulary(registry, vocabulary);
  return v != nullptr ? v->binding : nullptr;
}

const NamespaceBinding* BindingFor(ParserInstance* instance, int32_t vocabulary, int32_t) {
  return FeedBindingFor(Self(instance), vocabulary, nullptr);
}

// The binding of a namespace name: the registered one that accepts it, as
// the feed type maps it; else the default binding.
const NamespaceBinding* ChooseBinding(FeedInstance* self, const char* uri, int32_t length) {
  const NamespaceBinding* fallback = self->base.defaultBinding;
  const VocabularyRegistry* registry = Registry(self);
  if (length <= 0 || registry == nullptr) return fallback;
  const NamespaceBinding* found = Doc_FindNamespaceBinding(registry, uri, length, DOC_FIND_BY_NAME);
  if (found == nullptr) return fallback;
  const NamespaceBinding* mapped = FeedBindingFor(self, found->vocabularyId, found);
  return mapped != nullptr ? mapped : fallback;
}

// ---- Tree building ----

void SetParseEvent(FeedInstance* self, CellRef node, int32_t edge) {
  Doc_SetParseEvent(TreeOf(self), node, edge);
}

// The attributes the bindings know, as a list of the tree (0 when none is
// known); false out of memory.
bool BuildAttributes(FeedInstance* self, SaxAttributes* attributes,
                     const NamespaceBinding* element_binding, const void* element_info,
                     CellRef* out) {
  *out = 0;
  const int32_t count = Xml_AttrCount(attributes);
  if (count <= 0) return true;
  DomTree* tree = TreeOf(self);
  const VocabularyRegistry* registry = Registry(self);
  if (!Xml_AttrLock(attributes)) return true;
  bool ok = true;
  for (int32_t i = 0; i < count && ok; ++i) {
    const std::string* uri = Xml_AttrNamespace(attributes, i);
    const NamespaceBinding* binding =
        uri != nullptr && !uri->empty() ? ChooseBinding(self, uri->data(), int32_t(uri->size()))
                                        : element_binding;
    if (binding == nullptr || binding->attrLookup == nullptr) continue;
    const uint8_t* local = nullptr;
    const uint8_t* value = nullptr;
    int32_t local_length = 0, value_length = 0;
    if (!Xml_AttrGet(attributes, i, &local, &local_length, SAX_ATTR_LOCAL) ||
        !Xml_AttrGet(attributes, i, &value, &value_length, SAX_ATTR_VALUE))
      continue;
    const void* info = binding->attrLookup(reinterpret_cast<intptr_t>(element_info), 0, C(local),
                                           local_length);
    const Vocabulary* vocabulary = Doc_FindVocabulary(registry, binding->vocabularyId);
    if (info == nullptr || vocabulary == nullptr) continue;
    if (*out == 0) {
      *out = Doc_NewAttrList(tree, count);
      if (*out == 0) {
        ok = false;
        break;
      }
    }
    NameRef name{};
    Doc_NameRefInitIndexed(&name, vocabulary, info);
    ok = Doc_AttrListPut(Doc_AttrListAt(tree, *out), tree, &name, C(value), value_length, 0, -1) != 0;
  }
  Xml_AttrUnlock(attributes);
  if (!ok && *out != 0) {
    Doc_AttrListReleaseNames(Doc_AttrListAt(tree, *out));
    Doc_FreeAttrListRecord(tree, *out);
    *out = 0;
  }
  return ok;
}

// The rewritten start tag of a captured element: its name as written, its
// attributes but the namespace declarations, every binding in force, and
// the tag's end.
bool RewriteStartTag(FeedInstance* self, std::string* out) {
  const MarkupToken* token = self->token;
  const uint8_t* start = token->head.data;
  const uint8_t* end = start + token->head.length;
  out->assign(C(start), size_t(token->name.data + token->name.length - start));
  XmlAttrScan scan{{C(token->data.data), token->data.length, nullptr, 0}, nullptr, 0};
  for (;;) {
    while (scan.scan.rest_length > 0 && IsWhite(scan.scan.rest[0])) {
      ++scan.scan.rest;
      --scan.scan.rest_length;
    }
    if (scan.scan.rest_length <= 0) break;
    const char* from = scan.scan.rest;
    uint32_t flags = XML_TOK_XML_SYNTAX | XML_TOK_STRICT;
    int32_t code = 0;
    if (Xml_ScanAttribute(&scan, 1, flags, &flags, &code) != XML_STEP_TOKEN ||
        scan.name_length <= 0)
      break;
    const bool declaration =
        (scan.name_length == 5 && std::memcmp(scan.name, "xmlns", 5) == 0) ||
        (scan.name_length > 5 && std::memcmp(scan.name, "xmlns:", 6) == 0);
    if (declaration) continue;
    const char* to = scan.scan.rest;
    while (to > from && IsWhite(to[-1])) --to;
    out->push_back(' ');
    out->append(from, size_t(to - from));
  }
  const SaxParser& parser = self->parse->parser;
  std::vector<const std::string*> seen;  // prefixes written: an inner binding shadows outer ones
  for (auto scope = parser.scopes.rbegin(); scope != parser.scopes.rend(); ++scope) {
    for (const SaxBinding& binding : scope->bindings) {
      bool shadowed = false;
      for (const std::string* prefix : seen) shadowed = shadowed || *prefix == binding.prefix;
      if (shadowed) continue;
      seen.push_back(&binding.prefix);
      *out += " xmlns";
      if (!binding.prefix.empty()) *out += ':' + binding.prefix;
      *out += "=\"" + binding.uri + '"';
    }
  }
  const uint8_t* tail = token->data.data + token->data.length;
  if (tail < start || tail > end) tail = end;
  out->append(C(tail), size_t(end - tail));
  return true;
}

// A captured element starts: nothing while one is captured or without a
// token; else its rewritten start tag is kept until its end tag comes.
int StartCapture(FeedInstance* self) {
  if ((self->flags & FEED_BUILD_CAPTURE) || self->token == nullptr) return SAX_GO_ON;
  try {
    RewriteStartTag(self, &self->parse->start_tag);
  } catch (const std::bad_alloc&) {
    return SAX_HANDLER_NO_MEMORY;
  }
  self->flags |= FEED_BUILD_CAPTURE;
  self->captureStart = OffsetOf(self, self->token->head.data + self->token->head.length);
  self->captureDepth = self->depth;
  return SAX_GO_ON;
}

// The captured element ended with the current token: one text node of its
// rewritten start tag and its source up to the end tag.
int EndCapture(FeedInstance* self) {
  self->flags &= ~uint32_t{FEED_BUILD_CAPTURE};
  FeedParse* parse = self->parse;
  int32_t end = self->token != nullptr
                    ? OffsetOf(self, self->token->head.data + self->token->head.length)
                    : self->captureStart;
  if (end < self->captureStart) end = self->captureStart;
  try {
    parse->start_tag.append(parse->bytes, size_t(self->captureStart),
                            size_t(end - self->captureStart));
  } catch (const std::bad_alloc&) {
    return SAX_HANDLER_NO_MEMORY;
  }
  CellRef node = Doc_AppendText(TreeOf(self), self->current, parse->start_tag.data(),
                                int32_t(parse->start_tag.size()), kCaptureStore);
  parse->start_tag.clear();
  parse->start_tag.shrink_to_fit();
  if (node == 0) return SAX_HANDLER_NO_MEMORY;
  SetParseEvent(self, node, 1);
  return SAX_GO_ON;
}

// ---- Content handler ----

int StartElement(HandlerRef* ref, const SaxText* uri, const SaxText* local, const SaxText*,
                 SaxAttributes* attributes) {
  FeedInstance* self = Self(ref);
  self->lastText = 0;
  if (self->flags & FEED_BUILD_CAPTURE) {
    ++self->depth;
    return SAX_GO_ON;
  }
  DomTree* tree = TreeOf(self);
  const VocabularyRegistry* registry = Registry(self);
  const NamespaceBinding* binding = ChooseBinding(self, C(uri->bytes), int32_t(uri->length));
  const void* info = binding != nullptr && binding->elementLookup != nullptr
                         ? binding->elementLookup(C(local->bytes), local->length)
                         : nullptr;
  const Vocabulary* vocabulary =
      info != nullptr ? Doc_FindVocabulary(registry, binding->vocabularyId) : nullptr;
  if (vocabulary == nullptr) {
    vocabulary = &registry->unknown;
    info = vocabulary->elementInfo(vocabulary, nullptr, nullptr);
  }
  // Markup of the page vocabularies inside a feed is captured, not built.
  switch (vocabulary->id) {
    case VOCAB_HTML:
    case VOCAB_XHTML:
    case VOCAB_SMIL:
    case VOCAB_SVG:
      ++self->depth;
      return StartCapture(self);
    default:
      break;
  }
  CellRef attrs = 0;
  if (vocabulary->id != VOCAB_UNKNOWN &&
      !BuildAttributes(self, attributes, binding, info, &attrs))
    return SAX_HANDLER_NO_MEMORY;
  const int32_t offset = self->token != nullptr ? OffsetOf(self, self->token->head.data) : -1;
  NameRef name{};
  Doc_NameRefInitIndexed(&name, vocabulary, info);
  CellRef node = Doc_NewElement(tree, &name, attrs, offset);
  if (node == 0) {
    if (attrs != 0) {
      Doc_AttrListReleaseNames(Doc_AttrListAt(tree, attrs));
      Doc_FreeAttrListRecord(tree, attrs);
    }
    return SAX_HANDLER_NO_MEMORY;
  }
  Doc_AppendChild(tree, self->current, node);
  self->current = node;
  ++self->depth;
  SetParseEvent(self, node, 1);
  return SAX_GO_ON;
}

int EndElement(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*) {
  FeedInstance* self = Self(ref);
  self->lastText = 0;
  if (self->flags & FEED_BUILD_CAPTURE) {
    int answer = SAX_GO_ON;
    if (self->depth == self->captureDepth) answer = EndCapture(self);
    --self->depth;
    return answer;
  }
  DomTree* tree = TreeOf(self);
  const CellRef closed = self->current;
  const CellRef parent = Coll_TreeLinks(&tree->store, closed)->parent;
  if (parent != 0) self->current = parent;
  --self->depth;
  SetParseEvent(self, closed, 0);
  return SAX_GO_ON;
}

bool IsStoreSpace(char c) { return uint8_t(c) <= 0x20 || c == 0x7F; }

// Stores plain text behind the last text node (its span grows: the store
// appends while a document is built) or as a new one.
int StorePlain(FeedInstance* self, const char* bytes, int32_t length) {
  DomTree* tree = TreeOf(self);
  int32_t offset = 0, stored = 0;
  if (!Doc_StoreText(tree, bytes, length, DOM_STORE_COLLAPSE, &offset, &stored))
    return SAX_HANDLER_NO_MEMORY;
  if (self->lastText != 0) {
    auto* last = static_cast<DomTextPayload*>(Doc_NodePayload(tree, self->lastText));
    if (offset == last->offset + last->length) {
      last->length += stored;
      return SAX_GO_ON;
    }
  }
  CellRef node = Doc_NewTextNode(tree, offset, stored);
  if (node == 0) {
    Doc_FreeText(tree, offset, stored);
    return SAX_HANDLER_NO_MEMORY;
  }
  Doc_AppendChild(tree, self->current, node);
  self->lastText = node;
  SetParseEvent(self, node, 1);
  return SAX_GO_ON;
}

// Plain text comes in pieces wherever the parser's input was cut; it is
// kept as one node per run, its white space collapsed across the cuts, and
// white space at a run's end waits: an end tag drops it (as the parser
// drops white space it sees before an end tag), anything else stores it.
// So the tree is the same for every cut of the input.
int AppendPlain(FeedInstance* self, const char* bytes, int32_t length) {
  int32_t lead = 0;
  while (lead < length && IsStoreSpace(bytes[lead])) ++lead;
  if (lead == length) {
    self->pendingSpace = 1;
    return SAX_GO_ON;
  }
  int32_t end = length;
  while (end > lead && IsStoreSpace(bytes[end - 1])) --end;
  if ((self->pendingSpace || lead > 0) && StorePlain(self, " ", 1) != SAX_GO_ON)
    return SAX_HANDLER_NO_MEMORY;
  self->pendingSpace = end < length;
  return StorePlain(self, bytes + lead, end - lead);
}

int FlushSpace(FeedInstance* self) {
  if (!self->pendingSpace) return SAX_GO_ON;
  self->pendingSpace = 0;
  return StorePlain(self, " ", 1);
}

int Characters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  FeedInstance* self = Self(ref);
  if ((self->flags & FEED_BUILD_CAPTURE) || length <= 0) return SAX_GO_ON;
  DomTree* tree = TreeOf(self);
  const char* bytes = C(text) + start;
  CellRef node = 0;
  if (self->flags & FEED_BUILD_ENTITY) {
    if (self->lastEntity == 0xA0) {
      node = Doc_AppendNbsp(tree, self->current, " ", 1);
    } else if (self->lastEntity == 0xAD) {
      node = Doc_AppendSoftHyphen(tree, self->current, "-", 1);
    } else {
      node = Doc_AppendText(tree, self->current, bytes, length, DOM_STORE_COLLAPSE);
    }
  } else if (self->flags & FEED_BUILD_CDATA) {
    node = Doc_AppendText(tree, self->current, bytes, length, kCdataStore);
  } else {
    return AppendPlain(self, bytes, length);
  }
  if (node == 0) return SAX_HANDLER_NO_MEMORY;
  if (node != self->lastText) self->lastText = 0;
  SetParseEvent(self, node, 1);
  return SAX_GO_ON;
}

void FinishTree(FeedInstance* self) {
  DomTree* tree = TreeOf(self);
  if (tree != nullptr) SetParseEvent(self, tree->store.root, 0);
  self->flags |= FEED_BUILD_FINISHED;
}

int EndDocument(HandlerRef* ref) {
  FinishTree(Self(ref));
  return SAX_GO_ON;
}

// ---- Lexical handler ----

int StartCdata(HandlerRef* ref) {
  Self(ref)->flags |= FEED_BUILD_CDATA;
  Self(ref)->lastText = 0;
  return SAX_GO_ON;
}

int EndCdata(HandlerRef* ref) {
  Self(ref)->flags &= ~uint32_t{FEED_BUILD_CDATA};
  return SAX_GO_ON;
}

int StartDtd(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
             const SaxText* system_id) {
  DomTree* tree = TreeOf(Self(ref));
  const int32_t r = Doc_SetDoctype(tree, C(name->bytes), int32_t(name->length),
                                   C(public_id->bytes), int32_t(public_id->length),
                                   C(system_id->bytes), int32_t(system_id->length));
  return r == -6 ? SAX_HANDLER_NO_MEMORY : SAX_GO_ON;
}

// ---- Error handler ----

void Finish(ParserInstance* instance);

int FatalError(HandlerRef* ref, const SaxException* exception) {
  FeedInstance* self = Self(ref);
  Finish(&self->base);
  self->flags |= FEED_BUILD_ERROR_REPORTED;
  const FeedBuilderHooks& hooks = BuilderOf(self)->hooks;
  if (hooks.post_xml_error != nullptr &&
      !hooks.post_xml_error(hooks.context, self->base.document, exception))
    return SAX_HANDLER_NO_MEMORY;
  return SAX_GO_ON;
}

const ContentHandler kContent = [] {
  ContentHandler t{};
  t.endDocument = EndDocument;
  t.startElement = StartElement;
  t.endElement = EndElement;
  t.characters = Characters;
  return t;
}();

const LexicalHandler kLexical = [] {
  LexicalHandler t{};
  t.startCDATA = StartCdata;
  t.endCDATA = EndCdata;
  t.startDTD = StartDtd;
  return t;
}();

const ErrorHandler kError = [] {
  ErrorHandler t{};
  t.fatalError = FatalError;
  return t;
}();

// ---- References ----

// The first code point of UTF-8 text (0 for none).
uint32_t FirstCodePoint(const uint8_t* text) {
  const uint8_t b = text[0];
  if (b < 0x80) return b;
  if ((b & 0xE0) == 0xC0) return (uint32_t(b & 0x1F) << 6) | (text[1] & 0x3F);
  if ((b & 0xF0) == 0xE0)
    return (uint32_t(b & 0x0F) << 12) | (uint32_t(text[1] & 0x3F) << 6) | (text[2] & 0x3F);
  if ((b & 0xF8) == 0xF0)
    return (uint32_t(b & 0x07) << 18) | (uint32_t(text[1] & 0x3F) << 12) |
           (uint32_t(text[2] & 0x3F) << 6) | (text[3] & 0x3F);
  return 0;
}

// A reference's expansion (NUL-terminated) is delivered as an entity's
// character: no-break space and soft hyphen become nodes of their own.
int OnEntity(SaxCallbacks* callbacks, uint8_t* expansion, const uint8_t*, int32_t, int32_t,
             int32_t) {
  auto* self = static_cast<FeedInstance*>(callbacks->context);
  const auto length = int32_t(std::strlen(C(expansion)));
  if (length == 0) return SAX_GO_ON;
  self->lastEntity = FirstCodePoint(expansion);
  self->lastText = 0;
  self->flags |= FEED_BUILD_ENTITY;
  HandlerRef* ref = &self->parse->content;
  const int answer = Characters(ref, expansion, 0, length);
  self->flags &= ~uint32_t{FEED_BUILD_ENTITY};
  return answer;
}

// The converter's entity-name lookup: the HTML entity table (entity mode
// bit 0), else "nbsp" and "shy" as the mode lets them.
int LookupEntity(TextConverter* converter, const char* name, int32_t n, int semicolon,
                 uint32_t* out_code, uint32_t) {
  auto* self = static_cast<FeedInstance*>(converter->owner);
  *out_code = 0;
  if (n <= 0 || name[0] == '#') return 0;
  if (self->entityMode & FEED_ENTITY_TABLE)
    return Doc_ResolveNamedCharacter(name, n, semicolon, out_code);
  if ((self->entityMode & FEED_ENTITY_NBSP) && n == 4 && std::memcmp(name, "nbsp", 4) == 0) {
    *out_code = 0xA0;
    return 1;
  }
  if ((self->entityMode & FEED_ENTITY_SHY) && n == 3 && std::memcmp(name, "shy", 3) == 0) {
    *out_code = 0xAD;
    return 1;
  }
  return 0;
}

// ---- Parsing ----

// The token callback of the builder's parser: the token is kept while it
// is dispatched (its bytes give the captured text and source offsets).
int OnToken(SaxParser* parser, FilterToken* token, PipeSource* input) {
  auto* self = static_cast<FeedInstance*>(parser->owner);
  // White space that ended the text before: an end tag drops it, any other
  // token but more text keeps it.
  if (token->kind == XML_TOKEN_END_TAG) {
    self->pendingSpace = 0;
  } else if (token->kind != XML_TOKEN_TEXT && !(self->flags & FEED_BUILD_CAPTURE) &&
             FlushSpace(self) != SAX_GO_ON) {
    return SAX_NO_MEMORY;
  }
  self->token = reinterpret_cast<const MarkupToken*>(token);
  const int answer = Xml_DispatchToken(parser, token, input);
  self->token = nullptr;
  return answer;
}

int FeedStep(SaxParser* parser, PipeSource* input) {
  try {
    return Xml_StepParser(parser, input, OnToken, Xml_ReportTokenError);
  } catch (const std::bad_alloc&) {
    return SAX_NO_MEMORY;
  }
}

// Parses what the input holds within the budget: -1 failed (flags set),
// else 1 when the parse moved on, 0 when it needs more input.
int32_t Parse(FeedInstance* self) {
  FeedParse* parse = self->parse;
  ByteWindow* window = Strm_SourceWindow(&parse->input.pipe);
  const int32_t read_before = window->read;
  const uint32_t state_before = parse->parser.state;
  const int result =
      Xml_Parse(&parse->parser, &parse->input, Doc_HandlerBudget(self->base.handler));
  switch (result) {
    case SAX_AGAIN:
      parse->stalled = window->read == read_before && parse->parser.state == state_before;
      return parse->stalled ? 0 : 1;
    case SAX_FINISHED:
      FinishTree(self);
      return 1;
    case SAX_NO_MEMORY:
      self->flags |= FEED_BUILD_NO_MEMORY;
      return -1;
    default:
      self->flags |= FEED_BUILD_PARSE_FAILED;
      return -1;
  }
}

// ---- Handler operations ----

uint32_t Consume(LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset,
                 int final, intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  FeedInstance* self = Self(instance);
  if (self->flags & (kStopped & ~uint32_t{FEED_BUILD_FINISHED})) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  if (self->flags & FEED_BUILD_FINISHED) {
    TreeOf(self)->flags |= DOM_TREE_COMPLETE;
    return READER_FINISHED;
  }
  const int32_t taken = Doc_SessionWrite(instance, data, *length, data, charset, final);
  if (taken < 0 || (self->flags & (kStopped & ~uint32_t{FEED_BUILD_FINISHED}))) {
    *length = 0;
    TreeOf(self)->flags |= DOM_TREE_COMPLETE;
    return READER_FINISHED | READER_FAILED;
  }
  *length = taken;
  if (self->flags & FEED_BUILD_FINISHED) {
    TreeOf(self)->flags |= DOM_TREE_COMPLETE;
    return READER_FINISHED;
  }
  return 0;
}

void PrepareConverter(ParserInstance* instance) {
  TextConverter* converter = &instance->converter;
  converter->lookup = LookupEntity;
  converter->owner = instance;
  for (uint32_t& word : converter->flags) word |= kConverterStrict;
}

void ReleaseParse(FeedInstance* self) {
  FeedParse* parse = self->parse;
  if (parse == nullptr) return;
  if (parse->parser_made) Xml_TermParser(&parse->parser);
  if (parse->input_made) Xml_TermInputSource(&parse->input);
  delete parse;
  self->parse = nullptr;
}

int Begin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load, DocumentRecord*,
          DomTree* tree, int) {
  FeedInstance* self = Self(instance);
  auto* builder = reinterpret_cast<FeedBuilder*>(handler);
  self->flags = 0;
  self->entityMode = FEED_ENTITY_TABLE;
  self->current = 0;
  self->depth = 0;
  self->token = nullptr;
  self->lastEntity = 0;
  self->captureStart = 0;
  self->captureDepth = 0;
  self->lastText = 0;
  self->pendingSpace = 0;
  self->parse = new (std::nothrow) FeedParse;
  if (self->parse == nullptr) return 0;
  FeedParse* parse = self->parse;
  if (handler->vocabularies != nullptr)
    instance->defaultBinding = BindingOfNamespace(handler->vocabularies, builder->ownNamespace);
  Xml_SetContentHandler(&parse->content, &kContent, self);
  Xml_SetErrorHandler(&parse->error, &kError, self);
  Xml_SetLexicalHandler(&parse->lexical, &kLexical, self);
  parse->callbacks = SaxCallbacks{self, nullptr, nullptr, OnEntity};
  if (builder->source.step == nullptr || !Xml_InitParser(&parse->parser, &builder->source, self)) {
    ReleaseParse(self);
    return 0;
  }
  parse->parser_made = true;
  parse->parser.content_handler = &parse->content;
  parse->parser.error_handler = &parse->error;
  parse->parser.lexical_handler = &parse->lexical;
  parse->parser.callbacks = &parse->callbacks;
  parse->parser.cdata_formatter = &instance->converter;
  Xml_InitInputSource(&parse->input, nullptr, 0, CS_UTF8, 0);
  parse->input_made = true;
  const StrAtom url = load != nullptr && load->job != nullptr ? load->job->url : nullptr;
  if (url != nullptr &&
      !Xml_SetInputSystemId(&parse->input, reinterpret_cast<const uint8_t*>(Str_AtomText(url)),
                            Str_AtomLength(url))) {
    ReleaseParse(self);
    return 0;
  }
  Load_SetReaderConsumer(&instance->reader, Consume, reinterpret_cast<intptr_t>(instance));
  // The document node, of the feed's type, receives the feed.
  if (Doc_SetMimeType(tree, builder->mimeType) == 0) {
    ReleaseParse(self);
    return 0;
  }
  self->current = tree->store.root;
  self->depth = 1;
  SetParseEvent(self, self->current, 1);
  return 1;
}

int32_t Write(ParserInstance* instance, const char* bytes, int32_t n, int32_t, int final) {
  FeedInstance* self = Self(instance);
  FeedParse* parse = self->parse;
  if (parse == nullptr || (self->flags & kStopped)) return -1;
  try {
    if (n > 0) parse->bytes.append(bytes, size_t(n));
  } catch (const std::bad_alloc&) {
    self->flags |= FEED_BUILD_NO_MEMORY;
    return -1;
  }
  if (final) parse->final_seen = true;
  ++parse->writes;
  Xml_SetInputData(&parse->input, reinterpret_cast<uint8_t*>(parse->bytes.data()),
                   int32_t(parse->bytes.size()), parse->final_seen ? 1 : 0);
  // The text is the document's mark of its charset, as HTML content is.
  Doc_SessionMarkStarted(instance);
  return Parse(self) < 0 ? -1 : n;
}

void Finish(ParserInstance* instance) {
  FeedInstance* self = Self(instance);
  FinishTree(self);
  self->depth = 0;
  self->flags &= ~uint32_t{FEED_BUILD_CDATA | FEED_BUILD_CAPTURE};
}

uint32_t Step(ParserInstance* instance) {
  FeedInstance* self = Self(instance);
  if (self->parse == nullptr) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  const uint32_t failed = kStopped & ~uint32_t{FEED_BUILD_FINISHED};
  if (!(self->flags & kStopped)) {
    // Text already handed in and not yet parsed goes first (a budget cut it).
    FeedParse* parse = self->parse;
    parse->waiting = false;
    ByteWindow* window = Strm_SourceWindow(&parse->input.pipe);
    const bool pending = window->data != nullptr && !parse->stalled &&
                         (window->read < window->end || parse->final_seen);
    if (pending) {
      if (Parse(self) < 0) return DOC_STEP_ENDED | DOC_STEP_FAILED;
      if (!(self->flags & kStopped) && !parse->stalled) return 0;
    }
    if (!(self->flags & kStopped)) {
      parse->stalled = false;
      const uint32_t writes = parse->writes;
      const uint32_t bits = Load_PumpReader(&instance->reader);
      // All that came is parsed, up to a token still arriving, and the
      // reader handed in nothing new.
      parse->waiting = parse->writes == writes && !parse->final_seen;
      // A reader that ended without handing on a final piece (an empty
      // body, a failed load) ends the input here.
      if ((bits & (READER_FINISHED | READER_FAILED)) && !parse->final_seen &&
          !(self->flags & kStopped) && Write(instance, nullptr, 0, CS_UTF8, 1) < 0)
        return DOC_STEP_ENDED | DOC_STEP_FAILED;
    }
  }
  if (self->flags & failed) {
    TreeOf(self)->flags |= DOM_TREE_COMPLETE;
    return DOC_STEP_ENDED | DOC_STEP_FAILED;
  }
  if (self->flags & FEED_BUILD_FINISHED) {
    TreeOf(self)->flags |= DOM_TREE_COMPLETE;
    return DOC_STEP_ENDED;
  }
  return 0;
}

void End(ParserInstance* instance) { ReleaseParse(Self(instance)); }

}  // namespace

int Doc_InitFeedBuilder(FeedBuilder* builder, int32_t mime_type, SchemeRegistry* schemes,
                        const TextOptions* text_options, ResolverCallbacks* resolver_callbacks,
                        const VocabularyRegistry* vocabularies, const intptr_t* settings,
                        const SaxTokenSource* xml_source) {
  int32_t own = -1;
  switch (mime_type) {
    case kTypeRdf: own = DOC_NS_RDF; break;
    case kTypeRss: own = DOC_NS_RSS_MODULE; break;
    case kTypeAtom: own = DOC_NS_ATOM; break;
    default: return 0;
  }
  Doc_InitHandlerBase(&builder->base, schemes, text_options, resolver_callbacks, vocabularies,
                      settings);
  builder->mimeType = mime_type;
  builder->ownNamespace = own;
  builder->hooks = FeedBuilderHooks{};
  builder->source = xml_source != nullptr ? *xml_source : SaxTokenSource{};
  if (xml_source != nullptr) builder->source.step = FeedStep;
  builder->base.begin = Begin;
  builder->base.write = Write;
  builder->base.end = End;
  builder->base.stop = End;
  builder->base.step = Step;
  builder->base.finish = Finish;
  builder->base.prepareConverter = PrepareConverter;
  builder->base.bindingFor = BindingFor;
  return 1;
}

void Doc_TermFeedBuilder(FeedBuilder* builder) { Doc_HandlerBaseRelease(&builder->base); }

void Doc_SetFeedBuilderHooks(FeedBuilder* builder, const FeedBuilderHooks* hooks) {
  builder->hooks = hooks != nullptr ? *hooks : FeedBuilderHooks{};
}

int Doc_FeedBuildWaitsForBytes(const ParserInstance* instance) {
  if (instance == nullptr || instance->handler == nullptr || instance->handler->begin != Begin ||
      (Doc_FeedBuildFlags(instance) & kStopped))
    return 0;
  const FeedParse* parse = reinterpret_cast<const FeedInstance*>(instance)->parse;
  if (parse == nullptr || !parse->waiting) return 0;
  return Load_ReaderWaitsForBytes(&instance->reader);
}

uint32_t Doc_FeedBuildFlags(const ParserInstance* instance) {
  if (instance == nullptr || instance->handler == nullptr ||
      instance->handler->begin != Begin)
    return 0;
  return reinterpret_cast<const FeedInstance*>(instance)->flags;
}

int32_t Doc_FeedSourceNodeSize(uint32_t, const NameRef*, int32_t default_size) {
  return default_size;
}

const void* Doc_LookupSmilElement(const char* name, int32_t length) {
  return Str_FindName(kSmilElementTable, name, length);
}
const void* Doc_LookupSmilAttr(const char* name, int32_t length) {
  return Str_FindName(kSmilAttrTable, name, length);
}
const void* Doc_LookupAtomElement(const char* name, int32_t length) {
  return Str_FindName(kAtomElementTable, name, length);
}
const void* Doc_LookupAtomAttr(const char* name, int32_t length) {
  return Str_FindName(kAtomAttrTable, name, length);
}
const void* Doc_LookupRssElement(const char* name, int32_t length) {
  return Str_FindName(kRssElementTable, name, length);
}
const void* Doc_LookupRssAttr(const char* name, int32_t length) {
  return Str_FindName(kRssAttrTable, name, length);
}
const void* Doc_LookupRdfName(const char* name, int32_t length) {
  return Str_FindName(kRdfNameTable, name, length);
}
