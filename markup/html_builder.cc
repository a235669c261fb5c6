#include "markup/html_builder.h"

#include <cstring>

#include "base/charset.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/doc_driver.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/script_text.h"
#include "markup/text_references.h"
#include "net/load_jobs.h"
#include "net/mime.h"
#include "net/mime_flags.h"
#include "net/url.h"

namespace {

HtmlBuilderInstance* Self(ParserInstance* instance) {
  return reinterpret_cast<HtmlBuilderInstance*>(instance);
}
HtmlSinkHandler* HandlerOf(ParserInstance* instance) {
  return reinterpret_cast<HtmlSinkHandler*>(instance->handler);
}
HtmlBuilderInstance* Context(void* context) {
  return static_cast<HtmlBuilderInstance*>(context);
}
const HtmlSinkServices& Page(void* context) {
  return HandlerOf(&Context(context)->base)->page;
}

// ---- The sink's view of the page: the handler's page services, the
// parse's charset switch and the document's mutation observer ----

int ContentStart(void* context, int frameset) {
  const HtmlSinkServices& page = Page(context);
  return page.contentStart ? page.contentStart(page.context, frameset) : 1;
}
int HasTitle(void* context) {
  const HtmlSinkServices& page = Page(context);
  return page.hasTitle ? page.hasTitle(page.context) : 0;
}
void SetTitle(void* context, const char* text, int32_t n, int32_t charset) {
  const HtmlSinkServices& page = Page(context);
  if (page.setTitle) page.setTitle(page.context, text, n, charset);
}
int AddStyleSheet(void* context, CellRef node, StrAtom url, uint32_t media, uint32_t flags) {
  const HtmlSinkServices& page = Page(context);
  return page.addStyleSheet ? page.addStyleSheet(page.context, node, url, media, flags) : 1;
}
void BaseChanged(void* context, StrAtom url) {
  const HtmlSinkServices& page = Page(context);
  if (page.baseChanged) page.baseChanged(page.context, url);
}
int32_t ResolveUrl(void* context, StrAtom base, const char* text, int32_t n, int32_t charset,
                   StrAtom* out) {
  const HtmlSinkServices& page = Page(context);
  if (page.resolveUrl) return page.resolveUrl(page.context, base, text, n, charset, out);
  ParserInstance* instance = &Context(context)->base;
  // Non-ASCII characters of the URL go in the document's charset.
  int32_t document =
      instance->charset.charset >= 0 ? int32_t(instance->charset.charset) : int32_t(CS_UTF8);
  return Url_ResolveAndEncode(base, text, n, charset, document, instance->handler->schemes, out);
}
int SwitchCharset(void* context, int32_t charset) {
  HtmlBuilderInstance* self = Context(context);
  if (self->restarted) return 0;  // a document is read again once
  // A tree the layout builds from is read anew only by its frame, as a new
  // document; without one the document goes on in the charset it began in.
  const DomTree* tree = self->base.tree;
  const DocumentRecord* record = self->base.document;
  if (tree != nullptr && (tree->flags & DOM_TREE_LAID_OUT) &&
      (record == nullptr || record->chain == nullptr || record->chain->frame == nullptr))
    return 0;
  if (!Doc_SessionSwitchCharset(&self->base, charset)) return 0;
  self->restartCharset = charset;
  return 1;
}
int Mutation(void* context, int32_t code, CellRef node) {
  DocumentRecord* record = Context(context)->base.document;
  if (record == nullptr || record->observer == nullptr) return 1;
  return record->observer(record, code, node) ? 1 : 0;
}

// ---- The sink's view of the record's write levels ----

DocumentRecord* RecordOf(void* context) { return Context(context)->base.document; }

void DropPendingScript(HtmlBuilderInstance* self) {
  if (self->pendingScript != nullptr) Mem_FreeBuffer(self->pendingScript);
  self->pendingScript = nullptr;
  if (DocumentRecord* record = self->base.document) record->flags &= ~DOC_SCRIPT_LOAD_WAITING;
}

// Asks the page for the pending external script once more: true while its
// load is not there yet.
bool ExternalWaits(HtmlBuilderInstance* self) {
  constexpr int32_t kInProgress = -2, kNotReady = -3;
  DocumentRecord* record = self->base.document;
  if (self->pendingScript == nullptr) return false;
  if (record == nullptr) {
    DropPendingScript(self);
    return false;
  }
  const char* src = static_cast<const char*>(Mem_LockBuffer(self->pendingScript));
  const int32_t r = Doc_RunExternalScript(record, src, Str_BufLength(self->pendingScript),
                                          self->pendingCharset);
  Mem_UnlockBuffer(self->pendingScript);
  if (r == kInProgress || r == kNotReady) {
    record->flags |= DOC_SCRIPT_LOAD_WAITING;
    return true;
  }
  DropPendingScript(self);
  return false;
}

// Text fed from outside the innermost write level waits for that level's
// text (a fragment's text goes on: it belongs to the script that runs); the
// markup after an external script waits for its load.
int InputWaits(void* context) {
  DocumentRecord* record = RecordOf(context);
  if (ExternalWaits(Context(context))) return 1;
  return record != nullptr && (record->flags & DOC_WRITE_LEVELS) &&
         !(record->flags & DOC_FRAGMENT_PENDING) &&
         Context(context)->base.nestedDepth < record->levelCount;
}
int Nested(void* context) { return Context(context)->base.nestedDepth > 0; }
int LevelsFull(void* context) {
  DocumentRecord* record = RecordOf(context);
  return record != nullptr && record->levelCount >= DOC_WRITE_LEVEL_MAX;
}
int RunScript(void* context, CellRef, const char* text, int32_t n, int32_t line, int32_t charset) {
  DocumentRecord* record = RecordOf(context);
  if (record != nullptr)
    Doc_PushScriptLevel(record, text, n, line, charset, DOC_SCRIPT_DEFAULT_MODULE, 0);
  return 1;
}

// The charset a SCRIPT's "charset" attribute names (spaces around it
// allowed), -1 when it names none this engine knows: the script's text is
// then read in the document's.
int32_t DeclaredCharset(const DomTree* tree, CellRef script) {
  constexpr int32_t kLongestLabel = 64;
  int32_t offset = 0, length = 0;
  if (tree == nullptr ||
      !Doc_GetAttribute(const_cast<DomTree*>(tree), script, nullptr, HTML_ATTR_CHARSET, VOCAB_HTML,
                        &offset, &length) ||
      offset < 0 || length < 1)
    return -1;
  const char* label = Doc_TextBase(tree) + offset;
  while (length > 0 && (*label == ' ' || *label == '\t' || *label == '\n' || *label == '\r')) {
    ++label;
    --length;
  }
  while (length > 0 && (label[length - 1] == ' ' || label[length - 1] == '\t' ||
                        label[length - 1] == '\n' || label[length - 1] == '\r'))
    --length;
  if (length < 1 || length > kLongestLabel) return -1;
  const CharsetInfo* info = Cs_FindCharset(label, length);
  return info != nullptr && Cs_CharsetAvailable(info->id) ? int32_t(info->id) : -1;
}

int ExternalScript(void* context, CellRef script, const char* src, int32_t n) {
  HtmlBuilderInstance* self = Context(context);
  DropPendingScript(self);
  self->pendingScript = Str_BufFromBytes(src, n);
  if (self->pendingScript == nullptr) return 0;
  self->pendingCharset = DeclaredCharset(self->base.tree, script);
  ExternalWaits(self);
  return 1;
}
int DeferredScript(void* context, CellRef, const char* text, int32_t n, int32_t line) {
  DocumentRecord* record = RecordOf(context);
  if (record != nullptr) Doc_QueueDeferredScript(record, text, n, line);
  return 1;
}

// Nonzero while the record's write levels hold the document open.
bool WriteLevelsActive(ParserInstance* instance) {
  return instance->document != nullptr && (instance->document->flags & DOC_WRITE_LEVELS);
}

void ReleaseSink(HtmlBuilderInstance* self) {
  DropPendingScript(self);
  if (self->sink == nullptr) return;
  Doc_HtmlSinkRelease(self->sink);
  Mem_Free(self->sink);
  self->sink = nullptr;
}

void EndDocument(ParserInstance* instance) {
  HtmlBuilderInstance* self = Self(instance);
  if (self->sink == nullptr || self->sink->ended) return;
  Doc_HtmlEndDocument(self->sink);
  instance->tree->flags |= DOM_TREE_COMPLETE;
}

// The reader decodes in the instance's charset, which the switch has set.
void OpenReader(ParserInstance* instance) {
  Load_InitTextReader(&instance->reader, instance->load, Doc_HtmlReaderConsumer,
                      reinterpret_cast<intptr_t>(instance), &instance->charset,
                      &instance->resolver);
}

// The document is read again from its first byte in the declared charset.
uint32_t Restart(ParserInstance* instance) {
  HtmlBuilderInstance* self = Self(instance);
  int32_t charset = self->restartCharset;
  self->restartCharset = -1;
  self->restarted = 1;
  // Once the layout builds from the tree (the page arrived in pieces, or the
  // parse waited for a script's load, and the page began to show before the
  // declaration came), its walks and boxes keep nodes of it: the tree stays
  // as it is and the frame reads the document anew as a new one.
  const DomTree* tree = instance->tree;
  if (tree != nullptr && (tree->flags & DOM_TREE_LAID_OUT)) {
    self->newDocumentCharset = charset;
    return 0;
  }
  Load_CloseReader(&instance->reader);
  if (instance->document != nullptr) Doc_MutationEnd(instance->document);
  self->sink->options.sourceCharset = charset;
  if (!Doc_HtmlSinkRestart(self->sink, CS_UTF8)) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  OpenReader(instance);
  return 0;
}

}  // namespace

int Doc_HtmlBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                  DocumentRecord* record, DomTree* tree, int restart) {
  HtmlBuilderInstance* self = Self(instance);
  auto* h = reinterpret_cast<HtmlSinkHandler*>(handler);
  if (!restart) self->restarted = 0;
  if (!restart) {
    self->pendingScript = nullptr;
    self->pendingCharset = -1;
  }
  self->restartCharset = -1;
  self->newDocumentCharset = -1;
  self->sink = static_cast<HtmlSinkInstance*>(Mem_Alloc(sizeof(HtmlSinkInstance)));
  if (self->sink == nullptr) return 0;
  self->services = HtmlSinkServices{self,          ContentStart, HasTitle,      SetTitle,
                                    AddStyleSheet, ResolveUrl,   SwitchCharset, Mutation,
                                    BaseChanged};
  HtmlSinkOptions options{};
  // The options are the frame's where the engine tells them.
  options.frameOptions = h->frameOptions;
  const DocFrameHooks* frames =
      record != nullptr && record->pool != nullptr ? record->pool->frames : nullptr;
  if (frames != nullptr && frames->parse_options != nullptr && record->chain != nullptr)
    options.frameOptions = frames->parse_options(frames->context, record->chain->frame);
  options.namespaces = (h->sinkOptions & HTML_BUILDER_NAMESPACES) != 0;
  options.flatten = h->flatten;
  options.charset = CS_UTF8;  // the reader hands text on in the storage charset
  options.sourceCharset = instance->charset.charset >= 0 ? instance->charset.charset : -1;
  options.xhtml = (h->sinkOptions & HTML_BUILDER_XHTML) && handler->mimeTypes != nullptr &&
                  Mime_TestTypeFlags(handler->mimeTypes, instance->mimeType, MIME_CLASS_XML);
  options.defaultMedia = h->defaultMedia;
  options.documentUrl = load != nullptr && load->job != nullptr ? load->job->url : nullptr;
  options.presetCharset =
      instance->resolver.preset_charset != -1 || instance->resolver.preset_group != -1;
  options.hooks = &h->hooks;
  options.session = instance;
  if ((record != nullptr && !Doc_MutationBegin(record)) ||
      !Doc_HtmlSinkBegin(self->sink, tree, &self->services, &options)) {
    Mem_Free(self->sink);
    self->sink = nullptr;
    return 0;
  }
  self->scripts = HtmlSinkScripts{self,      InputWaits,     Nested,        LevelsFull,
                                  RunScript, ExternalScript, DeferredScript};
  self->sink->scripts = &self->scripts;
  instance->reader.consumer = Doc_HtmlReaderConsumer;
  return 1;
}

int32_t Doc_HtmlWrite(ParserInstance* instance, const char* bytes, int32_t n, int32_t, int final) {
  HtmlBuilderInstance* self = Self(instance);
  if (self->sink == nullptr) return -1;
  return Doc_HtmlSinkWrite(self->sink, reinterpret_cast<const uint8_t*>(bytes), n, final);
}

uint32_t Doc_HtmlReaderConsumer(LoadHandle, const char* data, int32_t* length, int32_t,
                                int32_t charset, int final, intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  HtmlBuilderInstance* self = Self(instance);
  HtmlSinkInstance* sink = self->sink;
  if (sink == nullptr || sink->failed) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  if (sink->ended) return READER_FINISHED;
  if (Mem_BelowReserve()) {
    // The document ends here: what was built is laid out and drawn in the
    // part of the heap kept for that, and the engine says memory ran short
    // (a build that filled the heap would fail and leave nothing to show).
    instance->tree->flags |= DOM_TREE_CUT;
    EndDocument(instance);
    Mem_CallLowMemoryCallbacks(kMemReserveKept);
    *length = 0;
    return READER_FINISHED;
  }
  int32_t n = *length;
  int32_t r = Doc_SessionWrite(instance, data, n, data, charset, final);
  if (r < 0) {
    EndDocument(instance);
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  if (sink->flags & SINK_RESTART) {
    *length = 0;
    return READER_FINISHED;  // the step reads the document again
  }
  *length = r < n ? r : n;
  if (final && r >= n && instance->nestedDepth == 0 && !WriteLevelsActive(instance)) {
    EndDocument(instance);
    return READER_FINISHED;
  }
  return 0;
}

uint32_t Doc_HtmlStep(ParserInstance* instance) {
  HtmlBuilderInstance* self = Self(instance);
  if (self->sink == nullptr) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  if (self->newDocumentCharset >= 0) return 0;  // the frame reads it anew
  uint32_t bits = Load_PumpReader(&instance->reader);
  if ((self->sink->flags & SINK_RESTART) && self->restartCharset >= 0) return Restart(instance);
  if (bits & READER_FAILED) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  if (bits & READER_FINISHED) {
    // A script that ran at the very end may still write.
    if (WriteLevelsActive(instance)) return 0;
    EndDocument(instance);
    return DOC_STEP_ENDED;
  }
  return 0;
}

int32_t Doc_HtmlNewDocumentCharset(ParserInstance* instance) {
  return Self(instance)->newDocumentCharset;
}

int Doc_HtmlHandOnHeldText(ParserInstance* instance) {
  HtmlSinkInstance* sink = Self(instance)->sink;
  ContentReader* reader = &instance->reader;
  const int32_t held = reader->text_length;
  if (sink == nullptr || sink->failed || sink->ended || held == 0 ||
      (reader->status & (READER_FINISHED | READER_FAILED)))
    return 0;
  sink->handOn = 1;
  Load_PumpReader(reader);
  sink->handOn = 0;
  return reader->text_length < held ? 1 : 0;
}

void Doc_HtmlFinish(ParserInstance* instance) {
  EndDocument(instance);
}

void Doc_HtmlEnd(ParserInstance* instance) {
  ReleaseSink(Self(instance));
}

void Doc_HtmlStop(ParserInstance* instance) {
  ReleaseSink(Self(instance));
}

void Doc_HtmlPrepareConverter(ParserInstance* instance) {
  instance->converter.lookup = Doc_EntityLookupHook;
  for (uint32_t& flags : instance->converter.flags) flags |= CS_TEXT_C1_AS_1252;
}

const NamespaceBinding* Doc_HtmlBindingFor(ParserInstance* instance, int32_t vocabulary, int32_t) {
  const VocabularyRegistry* registry = instance->handler->vocabularies;
  if (registry == nullptr) return nullptr;
  if (vocabulary >= VOCAB_GENERIC && vocabulary <= VOCAB_XHTML)
    return Doc_FindNamespaceBinding(registry, nullptr, DOC_NS_HTML, DOC_FIND_BY_ID);
  const Vocabulary* v = Doc_FindVocabulary(registry, vocabulary);
  return v != nullptr ? v->binding : nullptr;
}

// ---- A script's edits ----

int32_t Doc_HtmlBeginFragmentOp(ParserInstance* instance, CellRef context, int32_t plain_text) {
  HtmlBuilderInstance* self = Self(instance);
  if (self->sink == nullptr) return -8;
  return Doc_HtmlBeginFragment(self->sink, context, plain_text);
}

void Doc_HtmlEndFragmentOp(ParserInstance* instance, int32_t, CellRef* out_node) {
  HtmlBuilderInstance* self = Self(instance);
  CellRef holder = self->sink != nullptr ? Doc_HtmlEndFragment(self->sink) : 0;
  if (out_node) *out_node = holder;
}

int32_t Doc_HtmlCreateElement(ParserInstance* instance, const char* name, int32_t length, int32_t,
                              CellRef* out_node) {
  *out_node = 0;
  DomTree* tree = instance->tree;
  const HtmlElementInfo* info = Doc_LookupHtmlTag(name, length);
  if (tree == nullptr || info == nullptr) return -8;
  CellRef node = Doc_NewHtmlElement(tree, info, 0, -1);
  if (node == 0) return -6;
  Doc_AppendChild(tree, tree->holder, node);
  *out_node = node;
  return 0;
}

int32_t Doc_HtmlSetAttribute(ParserInstance* instance, CellRef element, const NameRef* name,
                             const char* value, int32_t length) {
  DomTree* tree = instance->tree;
  if (tree == nullptr || element == 0 || name == nullptr) return -8;
  const auto* payload = static_cast<const DomElementPayload*>(Doc_NodePayload(tree, element));
  const HtmlElementInfo* info = Doc_HtmlElementInfo(payload, nullptr);
  const HtmlAttrRecord* attr = Doc_HtmlAttrInfoOfName(name);
  if (!Doc_IsBuilderSettableAttribute(tree, element, info, attr)) return -10;
  // A control's kind cannot change under the box that shows it.
  int32_t tag = Doc_NameId(info);
  if (Doc_NameId(attr) == HTML_ATTR_TYPE && (tag == HTML_TAG_BUTTON || tag == HTML_TAG_INPUT) &&
      payload->renderRecord != 0)
    return -10;
  return Doc_SetAttribute(tree, element, name, value, length, 0) ? 0 : -6;
}

int32_t Doc_HtmlRemoveAttribute(ParserInstance* instance, CellRef element, int32_t vocabulary,
                                const void* attr_info) {
  DomTree* tree = instance->tree;
  if (tree == nullptr || element == 0 || attr_info == nullptr) return -8;
  const auto* attr = static_cast<const HtmlAttrRecord*>(attr_info);
  const HtmlElementInfo* info = Doc_HtmlNodeInfo(tree, element);
  if (!Doc_IsBuilderRemovableAttribute(tree, element, info, attr)) return -10;
  Doc_RemoveElementAttribute(tree, element, nullptr, Doc_NameId(attr), vocabulary);
  return 0;
}

namespace {

// The moved or removed nodes never include the document node or the
// document's top elements (HTML, HEAD, BODY).
bool MovableRange(DomTree* tree, CellRef first, CellRef last) {
  return first != 0 && last != 0 && Doc_CanRelocateRange(tree, first, last);
}

// A fragment being parsed into the document holds its nodes.
bool EditBusy(const DocumentRecord* record) {
  return (record->flags & DOC_FRAGMENT_PENDING) != 0;
}

// The checks every edit of a range makes: -8 without a document, a parent
// or a movable range, -2 while a fragment is parsed into the document, 0 ok.
int32_t RangeCheck(const ParserInstance* instance, CellRef parent, CellRef first, CellRef last) {
  if (instance->document == nullptr || instance->tree == nullptr || parent == 0 ||
      !MovableRange(instance->tree, first, last))
    return -8;
  return EditBusy(instance->document) ? -2 : 0;
}

// Moving, replacing and removing nodes, and placing a parsed fragment, in a
// document no layout shows: 0 done, -2 while a fragment is parsed into the
// document, -8 a range holding the document node, HTML, HEAD or BODY, or
// nodes in the wrong place, -6 out of memory.

int32_t Doc_HtmlInsertNodes(ParserInstance* instance, CellRef parent, CellRef ref, CellRef first,
                            CellRef last) {
  if (const int32_t r = RangeCheck(instance, parent, first, last)) return r;
  DomTree* tree = instance->tree;
  // Nodes appended to a FORM go before its end marker, under the marker's
  // parent, so that they stay inside the form.
  if (ref == 0 && Doc_HtmlTagOf(tree, parent) == HTML_TAG_FORM) {
    if (const CellRef end = Doc_FormEndOf(tree, parent)) {
      parent = Coll_TreeLinks(&tree->store, end)->parent;
      ref = end;
    }
  }
  if (!Doc_CanMoveRange(tree, parent, ref, first, last)) return -8;
  return Doc_InsertRange(instance->document, parent, ref, first, last);
}

int32_t Doc_HtmlReplaceNodes(ParserInstance* instance, intptr_t parent_word, intptr_t new_word,
                             intptr_t old_word) {
  const auto parent = static_cast<CellRef>(parent_word);
  const auto node = static_cast<CellRef>(new_word);
  const auto old = static_cast<CellRef>(old_word);
  if (instance->tree != nullptr && !MovableRange(instance->tree, node, node)) return -8;
  if (const int32_t r = RangeCheck(instance, parent, old, old)) return r;
  if (!Doc_IsValidInsertRef(instance->tree, parent, node, old)) return -8;
  const int32_t r = Doc_InsertRange(instance->document, parent, old, node, node);
  return r != 0 ? r : Doc_RemoveRange(instance->document, old, old, 0);
}

int32_t Doc_HtmlRemoveNodes(ParserInstance* instance, CellRef parent, CellRef first,
                            CellRef last) {
  if (const int32_t r = RangeCheck(instance, parent, first, last)) return r;
  if (!Doc_SameParent(instance->tree, parent, first, last)) return -8;
  return Doc_RemoveRange(instance->document, first, last, 0);
}

int32_t Doc_HtmlPlaceFragment(ParserInstance* instance, CellRef target, int outer,
                              CellRef fragment, intptr_t) {
  if (instance->document == nullptr) return -8;
  return Doc_PlaceFragmentNodes(instance->document, target, outer, fragment);
}

}  // namespace

int Doc_InitHtmlBuilder(HtmlSinkHandler* handler, SchemeRegistry* schemes,
                        const TextOptions* text_options,
                        ResolverCallbacks* resolver_callbacks,
                        const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  std::memset(handler, 0, sizeof *handler);
  Doc_InitHandlerBase(&handler->base, schemes, text_options, resolver_callbacks, vocabularies,
                      settings);
  handler->base.begin = Doc_HtmlBegin;
  handler->base.write = Doc_HtmlWrite;
  handler->base.end = Doc_HtmlEnd;
  handler->base.step = Doc_HtmlStep;
  handler->base.finish = Doc_HtmlFinish;
  handler->base.stop = Doc_HtmlStop;
  handler->base.prepareConverter = Doc_HtmlPrepareConverter;
  handler->base.bindingFor = Doc_HtmlBindingFor;
  handler->base.beginFragment = Doc_HtmlBeginFragmentOp;
  handler->base.endFragment = Doc_HtmlEndFragmentOp;
  handler->base.createElement = Doc_HtmlCreateElement;
  handler->base.insertNodes = Doc_HtmlInsertNodes;
  handler->base.replaceNodes = Doc_HtmlReplaceNodes;
  handler->base.removeNodes = Doc_HtmlRemoveNodes;
  handler->base.placeFragment = Doc_HtmlPlaceFragment;
  handler->base.setAttribute = Doc_HtmlSetAttribute;
  handler->base.removeAttribute = Doc_HtmlRemoveAttribute;
  return 1;
}

void Doc_TermHtmlBuilder(HtmlSinkHandler* handler) {
  Doc_HandlerBaseRelease(&handler->base);
}

// ---- Single-object documents ----

namespace {

int ObjectBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                DocumentRecord* record, DomTree* tree, int restart) {
  if (!Doc_HtmlBegin(instance, handler, load, record, tree, restart)) return 0;
  auto* h = reinterpret_cast<HtmlSinkHandler*>(handler);
  int image = h->imageDecoderFor != nullptr && h->imageDecoderFor(instance->mimeType);
  const char* type =
      handler->mimeTypes != nullptr ? Mime_GetTypeName(handler->mimeTypes, instance->mimeType) : "";
  StrAtom url = load != nullptr && load->job != nullptr ? load->job->url : nullptr;
  if (!Doc_HtmlSinkObjectDocument(Self(instance)->sink, image, url, type)) {
    ReleaseSink(Self(instance));
    return 0;
  }
  tree->flags |= DOM_TREE_COMPLETE;
  return 1;
}

uint32_t ObjectStep(ParserInstance*) {
  return DOC_STEP_ENDED;
}

}  // namespace

int Doc_InitHtmlBuilderVariant(HtmlSinkHandler* handler, SchemeRegistry* schemes,
                               const TextOptions* text_options,
                               ResolverCallbacks* resolver_callbacks,
                               const VocabularyRegistry* vocabularies, const intptr_t* settings) {
  if (!Doc_InitHtmlBuilder(handler, schemes, text_options, resolver_callbacks, vocabularies,
                           settings))
    return 0;
  handler->base.begin = ObjectBegin;
  handler->base.step = ObjectStep;
  handler->base.createElement = nullptr;
  handler->base.insertNodes = nullptr;
  handler->base.replaceNodes = nullptr;
  handler->base.removeNodes = nullptr;
  handler->base.placeFragment = nullptr;
  handler->base.setAttribute = nullptr;
  handler->base.removeAttribute = nullptr;
  return 1;
}
