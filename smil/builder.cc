/*
 * Builds a SMIL document tree from XML text that arrives in blocks. Begin prepares the session,
 * vocabulary and parser, Write parses one block in place, Feed wraps Write with a buffer for
 * unread bytes, and End drops the parser. The parser's callbacks keep b->current at the open
 * element: a start tag appends a child and steps into it, an end tag steps back out, and
 * skip_depth mutes subtrees that are not built. Failure and completion collect in b->flags, which
 * Write tests first, so a failed builder stays failed until the next Begin.
 */
#include "smil/builder.h"

#include <algorithm>
#include <cstring>

#include "base/cs_names.h"
#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "smil/node.h"
#include "smil/regions.h"

namespace {

constexpr int kGoOn = SAX_GO_ON;
constexpr int kNoMemory = SAX_HANDLER_NO_MEMORY;
constexpr int kInvalid = SAX_HANDLER_FATAL;
constexpr int32_t kEntered = 1;
constexpr int32_t kSmilMimeType = 23;  // application/smil

SmilBuilder* BuilderOf(HandlerRef* ref) { return static_cast<SmilBuilder*>(ref->context); }

// Looks the tag up by local name alone; its prefix and namespace play no part. Null means the name
// is unknown.
const SmilElementRecord* LookupElement(const SmilBuilder* b, const SaxText* local) {
  if (local == nullptr) return nullptr;
  return static_cast<const SmilElementRecord*>(Doc_SessionElementInfo(
      b->session, nullptr, reinterpret_cast<const char*>(local->bytes), local->length));
}

int32_t KindOf(const SmilBuilder* b, CellRef node) { return Smil_NodeKind(b->tree, node); }

// A list cell of 0 means the tag has no attributes.
bool HasAttr(const SmilBuilder* b, CellRef attrs, int32_t id) {
  return attrs != 0 && Doc_FindAttrIndex(Doc_AttrListAt(b->tree, attrs), nullptr, id, VOCAB_SMIL) >= 0;
}


// What a built element needs of its attributes and its parent.
bool RequirementsMet(const SmilBuilder* b, int32_t kind, CellRef attrs) {
  // The new element is not in the tree yet, so the element still open is its parent.
  const int32_t parent = KindOf(b, b->current);
  switch (kind) {
    case SMIL_EL_A:
      return HasAttr(b, attrs, SMIL_ATTR_HREF);
    case SMIL_EL_ANIMATE:
    case SMIL_EL_ANIMATECOLOR:
      // An animate directly in the body fails here even with both attributes, because its parent
      // is not a media element.
      return Smil_IsMediaKind(parent) && HasAttr(b, attrs, SMIL_ATTR_ATTRIBUTENAME) &&
             HasAttr(b, attrs, SMIL_ATTR_TO);
    case SMIL_EL_TRANSITION:
      return HasAttr(b, attrs, SMIL_ATTR_TYPE);
    case SMIL_EL_BODY:
    case SMIL_EL_HEAD:
      return parent == SMIL_EL_SMIL;
    case SMIL_EL_LAYOUT:
    case SMIL_EL_META:
      return parent == SMIL_EL_HEAD;
    case SMIL_EL_REGION:
    case SMIL_EL_ROOT_LAYOUT:
      return parent == SMIL_EL_LAYOUT;
    default:
      // Media elements need a src; the kinds not named above pass without conditions.
      return !Smil_IsMediaKind(kind) || HasAttr(b, attrs, SMIL_ATTR_SRC);
  }
}

// Reports the error through the parser and gives the answer that stops the parse, so callbacks can
// return it directly.
int Raise(SmilBuilder* b) {
  Xml_RaiseError(&b->parser, SAX_ERROR_VC, "element");
  return kInvalid;
}

// The record of an attribute in the vocabulary its namespace names (a
// namespace no binding accepts, or none, names SMIL's), or null.
const void* LookupAttr(SmilBuilder* b, const std::string* uri, const uint8_t* local,
                       int32_t length, const Vocabulary** vocabulary) {
  *vocabulary = b->vocabulary;
  const Vocabulary* named = nullptr;
  if (uri != nullptr && !uri->empty() &&
      Doc_SessionVocabularyForNamespace(b->session, uri->data(), int32_t(uri->size()), 1,
                                        &named) &&
      named != nullptr && named->id != VOCAB_SMIL)
    *vocabulary = named;
  // The builder's own vocabulary is passed as null, the same way LookupElement asks.
  return Doc_SessionAttrInfo(b->session, *vocabulary == b->vocabulary ? nullptr : *vocabulary,
                             reinterpret_cast<const char*>(local), length, 0, 0);
}

// The tag's attributes the vocabularies know, in order; others are dropped.
// 1 with *out (0 when there are none), 0 out of memory.
int BuildAttrList(SmilBuilder* b, SaxAttributes* attributes, CellRef* out) {
  *out = 0;
  const int32_t count = Xml_AttrCount(attributes);
  if (count <= 0) return 1;
  // Sized for all the tag's attributes, though unknown ones are dropped later; a tag with only
  // unknown ones still gets an empty list.
  CellRef attrs = Doc_NewAttrList(b->tree, count);
  if (attrs == 0) return 0;
  // The name and value pointers are read under this lock, so both ways out of the loop have to
  // unlock.
  Xml_AttrLock(attributes);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* local = nullptr;
    const uint8_t* value = nullptr;
    int32_t local_length = 0, value_length = 0;
    Xml_AttrGet(attributes, i, &local, &local_length, SAX_ATTR_LOCAL);
    Xml_AttrGet(attributes, i, &value, &value_length, SAX_ATTR_VALUE);
    const Vocabulary* vocabulary;
    const void* record =
        LookupAttr(b, Xml_AttrNamespace(attributes, i), local, local_length, &vocabulary);
    if (record == nullptr) continue;
    const NameRef name = {vocabulary, record};
    if (!Doc_AttrListPut(Doc_AttrListAt(b->tree, attrs), b->tree, &name,
                         reinterpret_cast<const char*>(value), value_length, 0, -1)) {
      Xml_AttrUnlock(attributes);
      // The half-filled list was not handed out yet, so it is freed here.
      Doc_FreeAttrListRecord(b->tree, attrs);
      return 0;
    }
  }
  Xml_AttrUnlock(attributes);
  *out = attrs;
  return 1;
}

// The offset of the current tag in the document's bytes, -1 without one.
int32_t SourceOffset(const SmilBuilder* b) {
  // b->used counts the bytes read in earlier blocks and the window is the current block: with 1000
  // used and a tag 24 bytes into the block, the offset is 1024. A token whose bytes lie outside
  // the block gives -1.
  if (b->token == nullptr || b->window == nullptr) return -1;
  const char* at = reinterpret_cast<const char*>(b->token->head.data);
  if (at < b->window || at > b->window + b->window_length) return -1;
  return b->used + int32_t(at - b->window);
}

// The order limits what must be undone: attributes are built and checked before the element
// exists, and a failure up to its creation frees the list alone. Once the element holds the list,
// a failed append frees just the node.
int OnStartElement(HandlerRef* ref, const SaxText*, const SaxText* local, const SaxText*,
                   SaxAttributes* attributes) {
  SmilBuilder* b = BuilderOf(ref);
  const SmilElementRecord* record = LookupElement(b, local);
  if (b->skip_depth > 0) {
    // Only known elements without player_flag change the depth, and OnEndElement counts by the
    // same test. Inside a skipped element, a nested skipped one takes the depth from 1 to 2 and
    // back, while unknown or buildable ones leave it at 1. Changing one side alone would end the
    // skipping too early or never.
    if (record != nullptr && !record->player_flag) ++b->skip_depth;
    return kGoOn;
  }
  // An unknown element is an error here, yet is ignored inside a skipped subtree.
  if (record == nullptr) return Raise(b);
  if (!record->player_flag) {
    b->skip_depth = 1;
    return kGoOn;
  }
  CellRef attrs = 0;
  if (!BuildAttrList(b, attributes, &attrs)) return kNoMemory;
  const int32_t kind = record->id;
  if (!RequirementsMet(b, kind, attrs)) {
    if (attrs != 0) Doc_FreeAttrListRecord(b->tree, attrs);
    return Raise(b);
  }
  const NameRef name = {b->vocabulary, record};
  CellRef element = Doc_NewElement(b->tree, &name, attrs, SourceOffset(b));
  if (element == 0) {
    if (attrs != 0) Doc_FreeAttrListRecord(b->tree, attrs);
    return kNoMemory;
  }
  if (!Doc_AppendChild(b->tree, b->current, element)) {
    Doc_FreeNode(b->tree, element);
    return kNoMemory;
  }
  b->current = element;
  return kGoOn;
}

bool IsCssLayout(SmilBuilder* b, CellRef node) { return Smil_IsCssLayout(b->tree, node) != 0; }

int OnEndElement(HandlerRef* ref, const SaxText*, const SaxText* local, const SaxText*) {
  SmilBuilder* b = BuilderOf(ref);
  if (b->skip_depth > 0) {
    const SmilElementRecord* record = LookupElement(b, local);
    if (record != nullptr && !record->player_flag) --b->skip_depth;
    return kGoOn;
  }
  CellRef node = b->current;
  // At the root there is no open element to close.
  if (node == 0 || node == b->tree->store.root) return kGoOn;
  // Text can arrive in several pieces; they are joined before the hook below is called for the
  // finished sheet.
  Doc_MergeAdjacentText(b->tree, node);
  // The hook is optional; when it answers 0 the parse stops as out of memory.
  if (IsCssLayout(b, node) && b->hooks.sheet_ended != nullptr &&
      !b->hooks.sheet_ended(b->hooks.context, node))
    return kNoMemory;
  CellRef parent = Coll_TreeLinks(&b->tree->store, node)->parent;
  // Falls back to the root, so that current is never left at 0.
  b->current = parent != 0 ? parent : b->tree->store.root;
  return kGoOn;
}

int OnCharacters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  SmilBuilder* b = BuilderOf(ref);
  // Only text directly inside a layout element is kept, since that may be a style sheet; white
  // space between other tags is dropped.
  if (b->skip_depth > 0 || length <= 0 || KindOf(b, b->current) != SMIL_EL_LAYOUT) return kGoOn;
  CellRef node = Doc_AppendText(b->tree, b->current, reinterpret_cast<const char*>(text + start),
                                length, 0);
  if (node == 0) return kNoMemory;
  Doc_SetParseEvent(b->tree, node, kEntered);
  return kGoOn;
}

int OnEndDocument(HandlerRef* ref) {
  // Write reads this flag after the parse and also at its next call.
  BuilderOf(ref)->flags |= SMIL_BUILD_FINISHED;
  return kGoOn;
}

// The section's marks need no action, because its text comes through OnCharacters like other text.
int OnCdata(HandlerRef*) { return kGoOn; }

int OnStartDtd(HandlerRef* ref, const SaxText* name, const SaxText* public_id,
               const SaxText* system_id) {
  SmilBuilder* b = BuilderOf(ref);
  // These two turn an absent name or id into a null pointer with length 0.
  auto c = [](const SaxText* t) {
    return t != nullptr ? reinterpret_cast<const char*>(t->bytes) : nullptr;
  };
  auto n = [](const SaxText* t) { return t != nullptr ? int32_t(t->length) : 0; };
  // Only -6 stops the parse; it is answered as lack of memory.
  return Doc_SetDoctype(b->tree, c(name), n(name), c(public_id), n(public_id), c(system_id),
                        n(system_id)) == -6
             ? kNoMemory
             : kGoOn;
}

int OnFatalError(HandlerRef* ref, const SaxException* exception) {
  SmilBuilder* b = BuilderOf(ref);
  // Only the first fatal error is posted; later ones return at once, so the hooks run a single
  // time.
  if (b->flags & SMIL_BUILD_FATAL) return kGoOn;
  b->flags |= SMIL_BUILD_FATAL;
  // Without a hook the error counts as posted. Abandon is called even when posting failed, and
  // that failure is then answered as lack of memory.
  int posted = b->hooks.post_xml_error != nullptr
                   ? b->hooks.post_xml_error(b->hooks.context, exception)
                   : 1;
  if (b->hooks.abandon != nullptr) b->hooks.abandon(b->hooks.context);
  return posted ? kGoOn : kNoMemory;
}

// The table is cleared first, so that events not set below hold no stray pointers.
ContentHandler MakeContent() {
  ContentHandler t;
  Xml_ClearContentFuncs(&t);
  t.endDocument = OnEndDocument;
  t.startElement = OnStartElement;
  t.endElement = OnEndElement;
  t.characters = OnCharacters;
  return t;
}
LexicalHandler MakeLexical() {
  LexicalHandler t;
  Xml_ClearLexicalFuncs(&t);
  t.startCDATA = OnCdata;
  t.endCDATA = OnCdata;
  t.startDTD = OnStartDtd;
  return t;
}
ErrorHandler MakeError() {
  ErrorHandler t;
  Xml_ClearErrorFuncs(&t);
  t.fatalError = OnFatalError;
  return t;
}
// The three tables are shared by all builders; what belongs to one builder comes through the
// context in its handler references.
const ContentHandler kContent = MakeContent();
const LexicalHandler kLexical = MakeLexical();
const ErrorHandler kError = MakeError();

// The token callback of the builder's parser: the token is kept while it is
// dispatched, so that a new element can note where its tag stands.
int OnToken(SaxParser* parser, FilterToken* token, PipeSource* input) {
  // Relies on Begin having given the builder to Xml_InitParser as the owner.
  auto* b = static_cast<SmilBuilder*>(parser->owner);
  b->token = reinterpret_cast<const MarkupToken*>(token);
  const int answer = Xml_DispatchToken(parser, token, input);
  // Cleared again, so that SourceOffset answers -1 outside a dispatch.
  b->token = nullptr;
  return answer;
}

int SmilStep(SaxParser* parser, PipeSource* input) {
  return Xml_StepParser(parser, input, OnToken, Xml_ReportTokenError);
}

void DropParser(SmilBuilder* b) {
  // Makes a second call, or one after a failed Begin, do nothing.
  if (!b->parser_made) return;
  Xml_TermParser(&b->parser);
  Xml_TermInputSource(&b->input);
  b->parser_made = 0;
}

}  // namespace

const NamespaceBinding* Smil_BindingFor(ParserInstance* instance, int32_t vocabulary, int32_t) {
  const VocabularyRegistry* registry =
      instance->handler != nullptr ? instance->handler->vocabularies : nullptr;
  if (registry == nullptr) return nullptr;
  // -1 asks for the default, which is SMIL's binding. Other vocabularies answer with their own, or
  // null when the registry does not know them.
  if (vocabulary == -1 || vocabulary == VOCAB_SMIL)
    return Doc_FindNamespaceBinding(registry, nullptr, DOC_NS_SMIL, DOC_FIND_BY_ID);
  const Vocabulary* v = Doc_FindVocabulary(registry, vocabulary);
  return v != nullptr ? v->binding : nullptr;
}

int Smil_BuilderBegin(SmilBuilder* b, DomTree* tree, const VocabularyRegistry* registry,
                      const SaxTokenSource* source, const SmilBuilderHooks* hooks,
                      const char* url, ParserInstance* session) {
  b->flags = 0;
  b->tree = tree;
  if (session == nullptr) {
    // A parse of its own (no document record): a handler with only the
    // vocabularies and the SMIL bindings.
    std::memset(static_cast<void*>(&b->own_session), 0, sizeof b->own_session);
    Doc_InitHandlerBase(&b->own_handler, nullptr, nullptr, nullptr, registry, nullptr);
    b->own_handler.bindingFor = Smil_BindingFor;
    // Must be set before Smil_BindingFor is called below, which finds the registry through the
    // session's handler.
    b->own_session.handler = &b->own_handler;
    b->own_session.tree = tree;
    b->own_session.defaultBinding = Smil_BindingFor(&b->own_session, -1, 0);
    session = &b->own_session;
  }
  b->session = session;
  // A session without a default binding leaves the vocabulary null, and Begin then fails at its
  // check further down.
  b->vocabulary = session->defaultBinding != nullptr ? Doc_SessionVocabulary(session, VOCAB_SMIL)
                                                     : nullptr;
  b->current = tree != nullptr ? tree->store.root : 0;
  b->skip_depth = 0;
  b->parser_made = 0;
  b->window = nullptr;
  b->window_length = 0;
  b->used = 0;
  b->pending.clear();
  b->token = nullptr;
  // A copy, so that the step function can be replaced without changing the caller's source.
  b->source = source != nullptr ? *source : SaxTokenSource{};
  if (source != nullptr) b->source.step = SmilStep;
  b->hooks = hooks != nullptr ? *hooks : SmilBuilderHooks{};
  b->url = url != nullptr ? url : "";
  // Tested only after the fields have their starting values: after a failed Begin, Write answers
  // -1 and End does nothing.
  if (b->current == 0 || b->vocabulary == nullptr || source == nullptr) return 0;
  // Every element record carries the player's fields.
  if (tree->sizeCallback == nullptr) tree->sizeCallback = Smil_NodeRecordSize;
  Doc_SetMimeType(tree, kSmilMimeType);
  Xml_SetContentHandler(&b->content_ref, &kContent, b);
  Xml_SetErrorHandler(&b->error_ref, &kError, b);
  Xml_SetLexicalHandler(&b->lexical_ref, &kLexical, b);
  if (!Xml_InitParser(&b->parser, &b->source, b)) return 0;
  b->parser_made = 1;
  b->parser.content_handler = &b->content_ref;
  b->parser.error_handler = &b->error_ref;
  b->parser.lexical_handler = &b->lexical_ref;
  // Starts with no data; Write supplies each block.
  Xml_InitInputSource(&b->input, nullptr, 0, CS_UTF8, 0);
  Xml_SetInputSystemId(&b->input, reinterpret_cast<const uint8_t*>(b->url.data()),
                       int32_t(b->url.size()));
  Doc_SetParseEvent(tree, b->current, kEntered);
  return 1;
}

int32_t Smil_BuilderWrite(SmilBuilder* b, const char* data, int32_t length, int final,
                          int32_t budget) {
  if (b->flags & SMIL_BUILD_FAILURE) return -1;
  if (!b->parser_made) return -1;
  // The rest of the input counts as read, so that a caller can drop whatever follows the
  // document's end.
  if (b->flags & SMIL_BUILD_FINISHED) return length;
  if (length < 0) length = 0;
  // The parser reads the caller's block in place: a token still arriving
  // is left unread, for the caller to hand in again with what follows.
  static char empty[1] = {0};
  // An empty block still gets a real address instead of null.
  b->window = length > 0 ? data : empty;
  b->window_length = length;
  Xml_SetInputData(&b->input, reinterpret_cast<uint8_t*>(const_cast<char*>(b->window)), length,
                   final ? 1 : 0);
  ByteWindow* window = Strm_SourceWindow(&b->input.pipe);
  window->read = 0;  // each block is new: none of it was read yet
  const int32_t read_before = 0;
  // Kept to tell, after a final block, whether the parser moved at all.
  const uint32_t state_before = b->parser.state;
  const int result = Xml_Parse(&b->parser, &b->input, budget);
  // Held within the block, so that b->used cannot run past the bytes given.
  const int32_t read = std::clamp(window->read, 0, length);
  // The block is the caller's memory and must not be referred to after the return.
  b->window = nullptr;
  b->window_length = 0;
  // A callback may have set a failure flag during the parse; the parser's result must not replace
  // that more exact reason.
  if (!(b->flags & SMIL_BUILD_FAILURE)) {
    if (result == SAX_FINISHED) {
      b->flags |= SMIL_BUILD_FINISHED;
    } else if (result == SAX_NO_MEMORY) {
      b->flags |= SMIL_BUILD_NO_MEMORY;
    } else if (result != SAX_AGAIN) {
      b->flags |= SMIL_BUILD_PARSE_FAILED;
    } else if (final && read == read_before && b->parser.state == state_before) {
      // A final block that no longer moves the parser is a truncated file:
      // the parser has reported it.
      b->flags |= SMIL_BUILD_PARSE_FAILED;
    }
  }
  if (b->flags & SMIL_BUILD_FAILURE) return -1;
  // Advanced after the parse, because SourceOffset needs the count of earlier blocks while this
  // one is read.
  b->used += read;
  if (b->flags & SMIL_BUILD_FINISHED) {
    // The finished tree is left at its root, whichever element was open last.
    b->current = b->tree->store.root;
    b->tree->flags |= DOM_TREE_COMPLETE;
  }
  return read;
}

// Unread bytes stay in b->pending and go first next time. If the parser reads 5 of 9 bytes, the
// other 4 are tried once more; when none of them is read, the answer is SMIL_FEED_MORE, or
// SMIL_FEED_FAILED if the block was final.
int32_t Smil_BuilderFeed(SmilBuilder* b, const char* data, int32_t length, int final) {
  if (length > 0) b->pending.append(data, size_t(length));
  for (;;) {
    const int32_t used = Smil_BuilderWrite(b, b->pending.data(), int32_t(b->pending.size()),
                                           final, -1);
    if (used < 0) return SMIL_FEED_FAILED;
    b->pending.erase(0, size_t(used));
    if (b->flags & SMIL_BUILD_FINISHED) {
      b->pending.clear();
      return SMIL_FEED_DONE;
    }
    if (used == 0) return final ? SMIL_FEED_FAILED : SMIL_FEED_MORE;
  }
}

// Takes down the parser and its input only; the tree stays with the caller.
void Smil_BuilderEnd(SmilBuilder* b) { DropParser(b); }
