/*
 * Carries one document's text from its load to the document-type handler and manages the parser
 * instance that joins the two. Begin and restart open a text reader over the load. The reader
 * hands bytes to WriteConsumer, which passes them through Doc_SessionWrite to the handler's write
 * callback, and whatever the handler leaves is offered again. The instance owns the state these
 * steps share: reader, charset, converter and resolver, with the source position kept in the tree.
 * A session starts with begin, may be stopped early, and still needs its end call afterwards to
 * release the charset and converter. The remaining functions forward to optional handler
 * callbacks, answering with a fixed value when one is absent, or look up entities, charsets and
 * vocabularies.
 */
#include "markup/doc_handler.h"

#include <cstring>

#include "base/cs_names.h"
#include "markup/doc_driver.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// The reader's default consumer: everything offered goes through the
// handler's write; what it leaves is offered again.
uint32_t WriteConsumer(LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset,
                       int final, intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  int32_t n = *length;
  // The data pointer is passed twice, as the bytes to parse and as the chunk start, so source
  // offsets count from the beginning of what the reader offered.
  int32_t r = Doc_SessionWrite(instance, data, n, data, charset, final);
  // A negative answer is a failure: no bytes count as taken and the reader gets READER_FAILED.
  if (r < 0) {
    *length = 0;
    return READER_FAILED;
  }
  *length = r > n ? n : r;
  // Finished needs both the last chunk and all of it taken. If the handler takes 60 of a final 100
  // bytes, the answer is 0 and the other 40 come round again.
  return final && *length == n ? static_cast<uint32_t>(READER_FINISHED) : 0u;
}

// The reader is given the instance itself and the addresses of its charset and resolver, so the
// instance must stay where it is while the reader is open.
int OpenReader(ParserInstance* instance) {
  return Load_InitTextReader(&instance->reader, instance->load, WriteConsumer,
                             reinterpret_cast<intptr_t>(instance), &instance->charset,
                             &instance->resolver);
}

// Shared by begin and restart. Assigning the flags outright also drops a stopped mark left by an
// earlier session. Charset, converter and resolver are not touched here, which is what lets a
// restart keep them.
void SetUpInstance(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                   DocumentRecord* record, DomTree* tree) {
  instance->handler = handler;
  instance->load = load;
  instance->flags = DOC_SESSION_OPEN;
  instance->mimeType = load != nullptr ? Load_GetContentType(load) : -1;
  instance->document = record;
  instance->tree = tree;
  instance->defaultBinding = nullptr;
  instance->nestedDepth = 0;
  instance->chunkStart = nullptr;
}

// Sets the resolver up again with no callbacks and no load, so that it no longer refers to the
// session's load.
void ClearResolver(ParserInstance* instance) {
  Load_InitTypeResolver(&instance->resolver, nullptr, nullptr, nullptr);
}

// Sets the resolver up over the load with the handler's callbacks and the
// given preset (null: none).
void InitResolver(ParserInstance* instance, DocTypeHandler* handler, const ResolverPreset* preset) {
  Load_InitTypeResolver(&instance->resolver, handler->resolverCallbacks, instance->load, preset);
}

}  // namespace

void Doc_InitHandlerBase(DocTypeHandler* handler, SchemeRegistry* schemes,
                         const TextOptions* text_options,
                         ResolverCallbacks* resolver_callbacks,
                         const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  // Clears every callback slot, so a document type must install its own callbacks after this call,
  // not before.
  std::memset(handler, 0, sizeof *handler);
  handler->charsetContext =
      resolver_callbacks != nullptr ? resolver_callbacks->script_context : nullptr;
  handler->mimeTypes = resolver_callbacks != nullptr ? resolver_callbacks->mime_registry : nullptr;
  handler->schemes = schemes;
  handler->settings = settings;
  handler->textOptions = text_options;
  handler->resolverCallbacks = resolver_callbacks;
  handler->vocabularies = vocabularies;
}

// The base holds only pointers that were handed to it, so there is nothing to free.
void Doc_HandlerBaseRelease(DocTypeHandler*) {}

// Reads the first settings word on every call, so a changed setting counts from the next call. -1
// means the handler has no settings.
int32_t Doc_HandlerBudget(const DocTypeHandler* handler) {
  if (handler->settings == nullptr) return -1;
  return static_cast<int32_t>(handler->settings[0]);
}

// Returns 1 with the session open, or 0 with everything undone and the handler null, which turns
// later session calls into no-ops. The final 0 passed to the handler's begin marks a first start;
// a restart passes 1.
int Doc_SessionBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                     DocumentRecord* record, DomTree* tree) {
  SetUpInstance(instance, handler, load, record, tree);
  InitResolver(instance, handler, nullptr);
  Cs_InitTextCharset(handler->charsetContext, &instance->charset);
  Cs_InitTextConverter(&instance->converter, handler->textOptions, instance);
  // Has to follow the converter's initialisation, because the hook adjusts a converter that is
  // already set up.
  if (handler->prepareConverter != nullptr) handler->prepareConverter(instance);
  // The id -1 names no vocabulary: the answer is the binding that lookups fall back on.
  if (handler->bindingFor != nullptr) instance->defaultBinding = handler->bindingFor(instance, -1, 0);
  const int reader = OpenReader(instance);
  // The begin callback is required; a handler without one fails here just as a refusing one does.
  if (!reader || handler->begin == nullptr ||
      !handler->begin(instance, handler, load, record, tree, 0)) {
    // The reader is closed only if it opened. The handler's end is not called for a begin that
    // failed.
    if (reader) Load_CloseReader(&instance->reader);
    Cs_TermTextCharset(&instance->charset);
    Cs_TermTextConverter(&instance->converter);
    ClearResolver(instance);
    instance->flags = 0;
    instance->handler = nullptr;
    return 0;
  }
  return 1;
}

// Relies on the charset and converter set up by an earlier successful Doc_SessionBegin, since it
// initialises neither; after Doc_SessionEnd a new begin is needed instead.
int Doc_SessionRestart(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                       DocumentRecord* record, DomTree* tree) {
  // The charset state, the converter and the resolver's presets stay: the
  // engine may have chosen a charset for this parse.
  const ResolverPreset kept{instance->resolver.preset_charset, instance->resolver.preset_group};
  SetUpInstance(instance, handler, load, record, tree);
  // Initialising the resolver replaces its contents, so the presets copied out above go back in
  // here.
  InitResolver(instance, handler, &kept);
  if (handler->bindingFor != nullptr) instance->defaultBinding = handler->bindingFor(instance, -1, 0);
  const int reader = OpenReader(instance);
  if (!reader || handler->begin == nullptr ||
      !handler->begin(instance, handler, load, record, tree, 1)) {
    if (reader) Load_CloseReader(&instance->reader);
    ClearResolver(instance);
    instance->flags = 0;
    instance->handler = nullptr;
    return 0;
  }
  return 1;
}

// A second call does nothing, because the first clears the handler.
void Doc_SessionEnd(ParserInstance* instance) {
  DocTypeHandler* handler = instance->handler;
  if (handler == nullptr) return;
  // The handler's end runs first, while the converter and charset are still usable.
  if (handler->end != nullptr) handler->end(instance);
  // Doc_SessionStop has already closed the reader and cleared the resolver, so a stopped session
  // skips both here and releases only the rest.
  bool stopped = (instance->flags & DOC_SESSION_STOPPED) != 0;
  if (!stopped) Load_CloseReader(&instance->reader);
  Cs_TermTextCharset(&instance->charset);
  Cs_TermTextConverter(&instance->converter);
  if (!stopped) ClearResolver(instance);
  instance->handler = nullptr;
  instance->flags &= ~DOC_SESSION_OPEN;
}

// Ends input early but keeps the handler, charset and converter, so Doc_SessionEnd must still
// follow. Clearing the open flag makes a repeated stop harmless.
void Doc_SessionStop(ParserInstance* instance) {
  if (instance->handler == nullptr || !(instance->flags & DOC_SESSION_OPEN)) return;
  Load_CloseReader(&instance->reader);
  ClearResolver(instance);
  if (instance->handler->stop != nullptr) instance->handler->stop(instance);
  instance->flags = (instance->flags & ~DOC_SESSION_OPEN) | DOC_SESSION_STOPPED;
}

uint32_t Doc_SessionStep(ParserInstance* instance) {
  if (instance->handler == nullptr || instance->handler->step == nullptr) return 0;
  return instance->handler->step(instance);
}

void Doc_SessionFinish(ParserInstance* instance) {
  if (instance->handler != nullptr && instance->handler->finish != nullptr)
    instance->handler->finish(instance);
}

// Returns how many bytes the handler took, or a negative value on failure; 0 without a write
// callback. The bytes may begin later than chunk_start when part of the chunk was consumed before.
int32_t Doc_SessionWrite(ParserInstance* instance, const char* bytes, int32_t length,
                         const char* chunk_start, int32_t charset, int final) {
  DocTypeHandler* handler = instance->handler;
  if (handler == nullptr || handler->write == nullptr) return 0;
  instance->chunkStart = chunk_start;
  // Until the tree is marked started, the charsets are recorded afresh on each write, since the
  // reader may settle them only once text arrives.
  if (instance->tree != nullptr && !(instance->tree->flags & DOM_TREE_TEXT_CHARSET))
    Doc_SessionRecordCharsets(instance);
  int32_t r = handler->write(instance, bytes, length, charset, final);
  if (r > 0 && instance->nestedDepth == 0 && instance->tree != nullptr) {
    // Measured from the chunk start, not from the bytes: if the bytes begin 10 into the chunk and
    // 50 are taken, the base moves by 60. Nested text is not part of the load's source and moves
    // nothing.
    int64_t moved = (bytes + r) - chunk_start;
    if (moved > 0) instance->tree->sourceOffsetBase += static_cast<int32_t>(moved);
  }
  return r;
}

// With a base of 4096, a position 20 bytes into the chunk gives 4116. This holds only during the
// write that set the chunk start, because the base moves on once that write returns. -1 means the
// position has no place in the source, as with nested text.
int32_t Doc_SessionSourceOffset(ParserInstance* instance, const char* position) {
  if (instance->nestedDepth > 0 || instance->chunkStart == nullptr ||
      position < instance->chunkStart || instance->tree == nullptr)
    return -1;
  return static_cast<int32_t>(position - instance->chunkStart) + instance->tree->sourceOffsetBase;
}

void Doc_SessionRecordCharsets(ParserInstance* instance) {
  // The text reader fills the charset in effect once its resolver settles
  // it; it stays until the document declares another.
  if (instance->tree == nullptr) return;
  instance->tree->sourceCharset = instance->charset.charset;  // 16-bit, sign-extended
  // The reader hands text on in the storage charset of every script group.
  instance->tree->textCharset = CS_UTF8;
}

// Setting the flag freezes the recorded charsets: later writes no longer refresh them, and further
// calls return at once.
void Doc_SessionMarkStarted(ParserInstance* instance) {
  if (instance->tree == nullptr || (instance->tree->flags & DOM_TREE_TEXT_CHARSET)) return;
  Doc_SessionRecordCharsets(instance);
  instance->tree->flags |= DOM_TREE_TEXT_CHARSET;
}

void Doc_SessionSetTextCharset(ParserInstance* instance, int32_t* context, int32_t declared,
                               int32_t charset_and_group) {
  instance->charset.default_group = context;
  instance->charset.declared = declared;
  // The low half is the charset and the high half the group, both signed: 0x00030005 gives charset
  // 5 and group 3, while a half of 0xFFFF becomes -1.
  instance->charset.charset = static_cast<int16_t>(charset_and_group & 0xFFFF);
  instance->charset.group = static_cast<int16_t>((charset_and_group >> 16) & 0xFFFF);
}

// Returns 1 only when the charset in effect was changed to the declared id.
int Doc_SessionSwitchCharset(ParserInstance* instance, int32_t id) {
  if (id == -1) return 0;
  // Nothing is settled yet, so the declaration is taken without asking the resolver.
  if (instance->charset.charset < 0) {
    Cs_SetTextCharset(&instance->charset, id);
    return 1;
  }
  // A preset charset or group was chosen for this parse and outranks what the document declares.
  if (instance->resolver.preset_charset != -1 || instance->resolver.preset_group != -1) return 0;
  if (id == instance->charset.charset) return 0;
  if (Cs_Group(id) == Cs_Group(instance->charset.charset)) return 0;
  // A fresh final decision over the load with this declaration as the
  // document's own: a charset the user forces still wins.
  LoadHandle load = instance->load;
  if (load == nullptr) return 0;
  ResolverCallbacks* callbacks =
      instance->handler != nullptr ? instance->handler->resolverCallbacks : nullptr;
  // A separate resolver leaves the instance's own, which the open reader uses, undisturbed.
  ContentTypeResolver fresh;
  Load_InitTypeResolver(&fresh, callbacks, load, nullptr);
  fresh.type = Load_GetContentType(load);
  fresh.custom_charset = id;
  fresh.status |= RESOLVER_STATUS_DECLARATION_ASKED;
  fresh.state = RESOLVER_DECIDE_CHARSET_FINAL;
  int32_t done = Load_RunTypeResolver(&fresh);
  // Read before the reset below. An unfinished run counts as -1, which never equals the id and so
  // refuses the switch.
  int32_t decided = done == RESOLVE_DONE ? fresh.charset : -1;
  Load_ResetTypeResolver(&fresh);
  if (decided != id) return 0;
  Cs_SetTextCharset(&instance->charset, id);
  return 1;
}

int Doc_SessionLookupEntity(ParserInstance* instance, const char* name, int32_t length,
                            int terminated, uint32_t* out_code_point, int32_t mode) {
  // The mode indexes the converter's flag table, so it is range-checked before use.
  if (mode < 0 || mode >= CS_TEXT_CONTEXTS) return 0;
  return Cs_LookupEntity(&instance->converter, name, length, terminated, out_code_point,
                         instance->converter.flags[mode]);
}

int32_t Doc_SessionPutEntity(ParserInstance* instance, uint8_t* destination, const char* name,
                             int32_t length, int terminated, int32_t charset, int32_t mode) {
  if (mode < 0 || mode >= CS_TEXT_CONTEXTS) return -1;
  return Cs_PutEntity(&instance->converter, destination, name, length, terminated, charset,
                      instance->converter.flags[mode]);
}

int32_t Doc_DecodeText(ParserInstance* instance, uint8_t* destination, const uint8_t* text,
                       int32_t length, int32_t from, int32_t to, int32_t mode) {
  if (mode < 0 || mode >= CS_TEXT_CONTEXTS) return CS_TEXT_FAILED;
  if (instance != nullptr) {
    // Cs_ExpandText takes the target charset before the source one, the reverse of this function's
    // own parameters.
    return Cs_ExpandText(&instance->converter, destination, text, length, to, from,
                         instance->converter.flags[mode]);
  }
  // Without an instance, default options and a temporary converter serve for this one call. The
  // converter is given the options' address, so it is ended before them.
  TextOptions options;
  TextConverter converter;
  Cs_InitTextOptions(&options, nullptr);
  Cs_InitTextConverter(&converter, &options, nullptr);
  int32_t n = Cs_ExpandText(&converter, destination, text, length, to, from, converter.flags[mode]);
  Cs_TermTextConverter(&converter);
  Cs_TermTextOptions(&options);
  return n;
}

namespace {

// A handler with bindingFor decides alone: if it answers null, the vocabulary's own binding is not
// tried and the instance's default is used. The result can still be null.
const NamespaceBinding* BindingOf(ParserInstance* instance, const Vocabulary* vocabulary) {
  const NamespaceBinding* binding = nullptr;
  if (vocabulary != nullptr) {
    binding = instance->handler != nullptr && instance->handler->bindingFor != nullptr
                  ? instance->handler->bindingFor(instance, vocabulary->id, 0)
                  : vocabulary->binding;
  }
  return binding != nullptr ? binding : instance->defaultBinding;
}

}  // namespace

const void* Doc_SessionElementInfo(ParserInstance* instance, const Vocabulary* vocabulary,
                                   const char* name, intptr_t length_or_index) {
  const NamespaceBinding* binding = BindingOf(instance, vocabulary);
  if (binding == nullptr || binding->elementLookup == nullptr) return nullptr;
  return binding->elementLookup(name, length_or_index);
}

const void* Doc_SessionAttrInfo(ParserInstance* instance, const Vocabulary* vocabulary,
                                const char* name, intptr_t length_or_index, intptr_t a,
                                intptr_t b) {
  const NamespaceBinding* binding = BindingOf(instance, vocabulary);
  if (binding == nullptr || binding->attrLookup == nullptr) return nullptr;
  // The lookup callback takes a and b ahead of the name, unlike this function.
  return binding->attrLookup(a, b, name, length_or_index);
}

const Vocabulary* Doc_SessionVocabulary(ParserInstance* instance, int32_t id) {
  if (instance->handler == nullptr || instance->handler->vocabularies == nullptr) return nullptr;
  return Doc_FindVocabulary(instance->handler->vocabularies, id);
}

// The output is set to the unknown vocabulary first, so it is defined even when 0 is returned; it
// is null if the handler has no registry. The first matching binding wins, so the registry's order
// matters.
int Doc_SessionVocabularyForNamespace(ParserInstance* instance, const char* text, int32_t length,
                                      int by_namespace_name, const Vocabulary** out_vocabulary) {
  *out_vocabulary = Doc_SessionVocabulary(instance, VOCAB_UNKNOWN);
  if (instance->handler == nullptr || instance->handler->vocabularies == nullptr) return 0;
  const VocabularyRegistry* registry = instance->handler->vocabularies;
  for (const NamespaceBinding& b : registry->bindings) {
    // A binding with namespace id -1 is passed over even if it has a test function.
    if (b.namespaceId == -1) continue;
    NsTestFn test = by_namespace_name ? b.namespaceTest : b.secondTest;
    if (test != nullptr && test(text, length)) {
      *out_vocabulary = Doc_FindVocabulary(registry, b.vocabularyId);
      return 1;
    }
  }
  return 0;
}

int32_t Doc_SessionBeginFragment(ParserInstance* instance, CellRef context, int32_t option) {
  if (instance->handler == nullptr || instance->handler->beginFragment == nullptr) return -1;
  return instance->handler->beginFragment(instance, context, option);
}

// Without the callback, out_node is left as the caller set it.
void Doc_SessionEndFragment(ParserInstance* instance, int32_t status, CellRef* out_node) {
  if (instance->handler != nullptr && instance->handler->endFragment != nullptr)
    instance->handler->endFragment(instance, status, out_node);
}

int32_t Doc_SessionCreateElement(ParserInstance* instance, const char* name, int32_t length,
                                 int32_t flags, CellRef* out_node) {
  if (instance->handler == nullptr || instance->handler->createElement == nullptr) return -8;
  return instance->handler->createElement(instance, name, length, flags, out_node);
}

int32_t Doc_SessionInsertText(ParserInstance* instance, const char* text, int32_t length) {
  ContentReader* reader = &instance->reader;
  // Empty text, or a reader with no write function, counts as success and leaves the reader's
  // status alone.
  if (length <= 0 || reader->write == nullptr) return 1;
  int ok = Load_ReaderWrite(reader, text, length);
  // A reader that handed on the whole load before a script's leftover text
  // came back hands that text on too, as the new end of the input.
  if (ok && !(reader->status & READER_FAILED)) reader->status &= ~READER_FINISHED;
  return ok;
}
