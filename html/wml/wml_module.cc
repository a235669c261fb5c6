/*
 * Makes a WML deck loadable: both deck types are dispatched to one document handler, which parses
 * the bytes into the document's tree and leaves cards to the layout handler bound here. A load
 * passes through the dispatch callback to the begin operation. After that, each step pumps the
 * reader, whose consumer hands the bytes to the parse session. The deck's state bits, not the
 * write result alone, carry the outcome back from the write to the consumer and the step. Beside
 * this stands one variable context per window, made on first use and shared by the deck parser and
 * the frame's controls.
 */
#include "html/wml/wml_module.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/cert_lists.h"
#include "engine/content_dispatch.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "html/frame_documents.h"
#include "html/wml/wml_deck.h"
#include "html/wml/wml_layout.h"
#include "html/wml/wml_substitute.h"
#include "html/wml/wml_vocab.h"
#include "markup/doc_driver.h"
#include "net/content_reader.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"
#include "style/layout/wml_controls.h"

namespace {

constexpr int32_t kTypeWml = 36;
constexpr int32_t kTypeWmlc = 41;
constexpr uint32_t kContextKey = 10000;
constexpr intptr_t kXmlErrorCode = 8;
constexpr uint32_t kGoForAbandon = 4;

struct WmlModule {
  DocTypeHandler base;        // first: the handler the dispatch entries name
  EngineInstance* engine;     // owner
  CellRef entry;              // the deck builder's document entry
  CellRef dispatch;           // the entry both types are bound to (DispatchDeck)
};

// The deck builder's fields behind the parser instance.
struct WmlDeckInstance {
  // Must stay the first member: Self turns a ParserInstance pointer into this struct by a cast.
  ParserInstance base;
  WmlDeck* deck;     // new'd at begin, null after end
  int32_t binary;    // 1 WBXML
  int32_t abandoned; // the history was stepped for this deck
  int32_t declared;  // the charset the deck declared in place of the one assumed (-1 none)
};
// The struct lives in a room of fixed size that the parser instance offers, so a new field that
// does not fit stops the build here.
static_assert(sizeof(WmlDeckInstance) <= DOC_PARSER_ROOM, "parser room");

WmlDeckInstance* Self(ParserInstance* instance) {
  return reinterpret_cast<WmlDeckInstance*>(instance);
}
// The handler pointer and the module have the same address only because base is the module's first
// member.
WmlModule* ModuleOf(ParserInstance* instance) {
  return reinterpret_cast<WmlModule*>(instance->handler);
}
// Null while the parse has no document, or its document has no chain. Callers either test for that
// or pass it on to functions that accept it.
FrameRecord* FrameOf(ParserInstance* instance) {
  DocumentRecord* record = instance->document;
  return record != nullptr && record->chain != nullptr
             ? static_cast<FrameRecord*>(record->chain->frame)
             : nullptr;
}

// ---- The window's context ----

struct ContextRecord {
  // Has to come first, since the release callback and the lookups cast between the record and its
  // header.
  KeyedRecord head;
  WmlContext* context;
};

void ReleaseContext(KeyedRecord* record) {
  Wml_FreeContext(reinterpret_cast<ContextRecord*>(record)->context);
}

// The site of a URL: scheme, host and port as written ("" when it has none).
std::string OriginOf(const char* url) {
  UrlParts parts{};
  // A null or unparsable URL gives the empty string, so all such decks count as one and the same
  // site.
  if (url == nullptr || Url_Parse(url, int32_t(std::strlen(url)), &parts) < 0) return "";
  std::string origin(parts.scheme.text, size_t(parts.scheme.length));
  origin += "//";
  origin.append(parts.host.text, size_t(parts.host.length));
  if (parts.port.length > 0) origin += ":" + std::string(parts.port.text, size_t(parts.port.length));
  return origin;
}

// ---- Hooks of the deck ----

int CharsetDeclared(void* context, int32_t charset) {
  // The charset is noted only when the session accepts the switch. Consume later hands the noted
  // value to the frame if the deck has to be read again as a new document.
  auto* instance = static_cast<ParserInstance*>(context);
  if (!Doc_SessionSwitchCharset(instance, charset)) return 0;
  Self(instance)->declared = charset;
  return 1;
}

int PostXmlError(void* context, const SaxException* exception) {
  return Eng_PostXmlError(ModuleOf(static_cast<ParserInstance*>(context))->engine, kXmlErrorCode,
                          exception);
}

int PostAccessDenied(void* context, const std::string& url, const std::string& referrer,
                     const std::string& domain, const std::string& path) {
  auto* instance = static_cast<ParserInstance*>(context);
  const std::string_view texts[4] = {url, referrer, domain, path};
  return Eng_PostWmlAccessDenied(ModuleOf(instance)->engine, FrameOf(instance), texts);
}

// Steps the window's history away from the failed deck, once per deck:
// forward again after a backward navigation, else back (dropping the
// failed entry unless it was reached going forward).
void Abandon(void* context) {
  auto* instance = static_cast<ParserInstance*>(context);
  WmlDeckInstance* self = Self(instance);
  FrameRecord* frame = FrameOf(instance);
  // Several errors in one deck may each call this hook, and the flag keeps the history from being
  // stepped more than once. Without a frame or view there is no history to step.
  if (self->abandoned || frame == nullptr || frame->view == nullptr) return;
  self->abandoned = 1;
  EngineView* view = frame->view;
  if (WmlContext* wml = Wml_GetWindowContext(ModuleOf(instance)->engine, view)) {
    wml->flags |= WML_CTX_ABANDONED;
    wml->navigation_kind = WML_NAV_ABANDONED;
  }
  // A parse without a load counts as a new navigation: the flags are 0, so the current entry is
  // marked to be dropped and the request goes one back. A deck reached going back asks for +1 and
  // drops nothing, and one reached going forward asks for -1 and keeps its entry.
  const uint32_t flags = instance->load != nullptr ? instance->load->flags : 0;
  SessionHistory* history = &view->history;
  if (flags & HIST_LOAD_BACK) {
    Hist_RequestGo(history, +1, kGoForAbandon, 0);
    return;
  }
  if (!(flags & HIST_LOAD_FORWARD)) history->flags |= HIST_DROP_CURRENT;
  Hist_RequestGo(history, -1, kGoForAbandon, 0);
}

// ---- Handler operations ----

uint32_t Consume(LoadHandle, const char* data, int32_t* length, int32_t, int32_t charset, int final,
                 intptr_t user) {
  auto* instance = reinterpret_cast<ParserInstance*>(user);
  WmlDeckInstance* self = Self(instance);
  // Once Release has run or Begin has failed there is no deck, and late bytes are refused as a
  // failed read.
  if (self->deck == nullptr) {
    *length = 0;
    return READER_FINISHED | READER_FAILED;
  }
  const int32_t n = *length;
  int32_t r = Doc_SessionWrite(instance, data, n, data, charset, final);
  // The order of the tests matters. A restart wins over a negative write result, so a deck asking
  // for another charset is not reported as failed, and a failure wins over the complete bit.
  int32_t answer = self->deck->state & WML_DECK_RESTART ? WML_FEED_RESTART
                   : r < 0                               ? WML_FEED_FAILED
                   : self->deck->state & WML_DECK_COMPLETE ? WML_FEED_DONE
                                                           : WML_FEED_MORE;
  switch (answer) {
    case WML_FEED_RESTART:
      *length = 0;
      // A binary deck is not read a second time in another charset; the request ends it as failed.
      if (self->binary) return READER_FINISHED | READER_FAILED;
      // A deck shown in a frame is read again as a new document in the
      // charset it declared: what was built in the charset assumed goes.
      if (Wml_RequestNewDocument(FrameOf(instance), self->declared)) return READER_FINISHED;
      // With no card view to start the new document, the same parse is reset and the reader is
      // asked to begin again.
      if (!Wml_DeckRestart(self->deck)) return READER_FINISHED | READER_FAILED;
      return READER_RESTART;
    case WML_FEED_FAILED:
      *length = 0;
      // Step returns early on a failed read and does not set this bit itself, so a broken deck's
      // tree is marked complete here.
      instance->tree->flags |= DOM_TREE_COMPLETE;
      return READER_FINISHED | READER_FAILED;
    case WML_FEED_DONE:
      return READER_FINISHED;
    default:
      return 0;
  }
}

int Begin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load, DocumentRecord*,
          DomTree* tree, int restart) {
  WmlDeckInstance* self = Self(instance);
  auto* module = reinterpret_cast<WmlModule*>(handler);
  // A restart reads the same deck again, so a history step already requested for it still counts
  // and must not be repeated.
  if (!restart) self->abandoned = 0;
  self->declared = -1;
  self->binary = instance->mimeType == kTypeWmlc ? 1 : 0;
  // Owned by the instance from here until Release. Each later failure in this function deletes it
  // and clears the pointer, which makes Write, Step and Consume answer failure and Release do
  // nothing.
  self->deck = new (std::nothrow) WmlDeck;
  if (self->deck == nullptr) return 0;
  if (self->binary) {
    // WBXML is bytes, not text in a charset, so the reader already in place is closed and opened
    // anew as a byte reader. A text deck keeps its reader and only gets another consumer.
    Load_CloseReader(&instance->reader);
    if (!Load_InitByteReader(&instance->reader, load, Consume,
                             reinterpret_cast<intptr_t>(instance))) {
      delete self->deck;
      self->deck = nullptr;
      return 0;
    }
  } else {
    Load_SetReaderConsumer(&instance->reader, Consume, reinterpret_cast<intptr_t>(instance));
  }
  const char* url = load != nullptr && load->job != nullptr && load->job->url != nullptr
                        ? Str_AtomText(load->job->url)
                        : "";
  const char* referrer =
      load != nullptr && load->referer != nullptr ? Str_AtomText(load->referer) : "";
  // Entering a deck of another site drops the passwords typed elsewhere.
  FrameRecord* frame = FrameOf(instance);
  // Skipped on a restart, because the site was already entered when the deck was first begun. If
  // no context can be made, the deck is still read.
  if (frame != nullptr && !restart) {
    if (WmlContext* wml = Wml_GetWindowContext(module->engine, frame->view)) {
      const std::string origin = OriginOf(url);
      Wml_EnterDeckOrigin(wml, origin.data(), int32_t(origin.size()));
    }
  }
  // The instance is the context of the hooks, and each of them casts it back to reach the deck,
  // the module and the frame.
  const WmlDeckHooks hooks = {instance, CharsetDeclared, PostXmlError, PostAccessDenied, Abandon};
  EngineInstance* e = module->engine;
  if (!Wml_DeckBegin(self->deck, tree, Wml_Vocabulary(handler->vocabularies),
                     self->binary ? &e->wbxml_source : &e->xml_source, self->binary, 0, &hooks,
                     url, referrer)) {
    delete self->deck;
    self->deck = nullptr;
    return 0;
  }
  return 1;
}

// Answers that all bytes were taken unless the feed failed. A restart is not a failure here: n is
// returned and Consume finds the request in the deck's state.
int32_t Write(ParserInstance* instance, const char* bytes, int32_t n, int32_t, int final) {
  WmlDeckInstance* self = Self(instance);
  if (self->deck == nullptr) return -1;
  int32_t r = Wml_DeckFeed(self->deck, bytes, n, final);
  if (r == WML_FEED_FAILED) return -1;
  // Card and template starts settle the text charset as the HTML builder's content does.
  if (r == WML_FEED_DONE || (self->deck->open & (WML_OPEN_CARD | WML_OPEN_TEMPLATE)))
    Doc_SessionMarkStarted(instance);
  return n;
}

uint32_t Step(ParserInstance* instance) {
  WmlDeckInstance* self = Self(instance);
  if (self->deck == nullptr) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  // Pumping runs Consume, so the deck's state may change during this call and is read only
  // afterwards.
  uint32_t bits = Load_PumpReader(&instance->reader);
  if (bits & READER_FAILED) return DOC_STEP_ENDED | DOC_STEP_FAILED;
  // The frame starts the deck again as a new document: this one ends unbuilt.
  if (self->deck->state & WML_DECK_RESTART) return DOC_STEP_ENDED;
  // Either sign is enough: the reader may run out of input, or the deck may be complete before the
  // reader says so.
  if ((bits & READER_FINISHED) || (self->deck->state & WML_DECK_COMPLETE)) {
    instance->tree->flags |= DOM_TREE_COMPLETE;
    return DOC_STEP_ENDED;
  }
  return 0;
}

// Nothing is left to do: Step and Consume mark the tree complete, and Release frees the deck.
void Finish(ParserInstance*) {}

// The deck's parse takes all it is handed at once: with its reader waiting
// for bytes, it has nothing to do until the load moves on.
int WaitsForBytes(const ParserInstance* instance) {
  const WmlDeck* deck = reinterpret_cast<const WmlDeckInstance*>(instance)->deck;
  // A complete or restarting deck does not wait, even with no bytes at hand, because its next step
  // has an end to report.
  if (deck == nullptr || (deck->state & (WML_DECK_COMPLETE | WML_DECK_RESTART))) return 0;
  return Load_ReaderWaitsForBytes(&instance->reader);
}

// Serves as both the end and the stop operation, so it may run twice for one instance; the cleared
// pointer makes the second call harmless.
void Release(ParserInstance* instance) {
  WmlDeckInstance* self = Self(instance);
  if (self->deck == nullptr) return;
  Wml_DeckEnd(self->deck);
  delete self->deck;
  self->deck = nullptr;
}

const NamespaceBinding* BindingFor(ParserInstance* instance, int32_t vocabulary, int32_t) {
  const VocabularyRegistry* registry = instance->handler->vocabularies;
  if (registry == nullptr) return nullptr;
  // Names of the WML and the generic vocabulary both get the WML namespace binding. Another
  // vocabulary gets its own, or null when it is not registered.
  if (vocabulary == VOCAB_WML || vocabulary == VOCAB_GENERIC)
    return Doc_FindNamespaceBinding(registry, nullptr, DOC_NS_WML, DOC_FIND_BY_ID);
  const Vocabulary* v = Doc_FindVocabulary(registry, vocabulary);
  return v != nullptr ? v->binding : nullptr;
}

// A deck's document: its text nodes keep room for their text as written,
// and its frame binds the WML layout handler.
const DocumentClass kDeckDocumentClass = {Html_BeginFrameDocument, Wml_NodeSize};

// A load of another type starting in a frame of the window ends what a
// task started: the next deck is entered as one reached anew.
void WatchFrameLoad(DocTypeHandlerTable* table, int32_t type, FrameRecord* frame) {
  EngineView* view = frame->view;
  // Another deck keeps the context, since variables live on from deck to deck. A view whose key is
  // 0 has no keyed records to look up.
  if (type == kTypeWml || type == kTypeWmlc || view == nullptr || view->keyed == 0) return;
  // A window that never showed a deck has no context to reset.
  if (CellRef cell = Eng_KeyedRecordFind(table->engine, kContextKey, view->keyed)) {
    auto* record = static_cast<ContextRecord*>(Coll_TreePayload(&table->engine->cells, cell));
    Wml_ResetContext(record->context);
  }
}

void ReleaseModule(EngineInstance* e) {
  auto* module = static_cast<WmlModule*>(e->wml_module);
  if (module == nullptr) return;
  // The watch is cleared only while it is still this module's, so one installed by somebody else
  // since then stays in place.
  if (e->doc_types.frame_load_watch == WatchFrameLoad) e->doc_types.frame_load_watch = nullptr;
  Html_SetDocumentClass(&module->base, nullptr);
  Html_SetDocumentLayout(&module->base, nullptr);
  Html_SetDocumentWaits(&module->base, nullptr);
  // The layout handler may be freed only after the document settings above have stopped naming it.
  Wml_FreeLayoutHandler(e);
  Doc_HandlerBaseRelease(&module->base);
  delete module;
}

// Decks show only in a view's top frame: in any other frame a deck is a
// load of unknown type, dispatched as such.
int32_t DispatchDeck(DocTypeHandlerTable* table, CellRef entry, LoadHandle load,
                     FrameRecord* frame) {
  ContentHandlerEntry own = {};
  if (!DocType_ReadEntry(table, entry, &own)) return CONTENT_REFUSED;
  // The entry's word is the module pointer that Install stored when it made the callback entry.
  const auto* module = reinterpret_cast<const WmlModule*>(own.word);
  if (frame != nullptr && frame->parent != nullptr) {
    Load_SetContentType(load, CONTENT_DEFAULT_TYPE, 1);
    // The load is the inner dispatch's now, refused or not.
    const int32_t r = DocType_Dispatch(table, CONTENT_DEFAULT_TYPE, load, frame);
    // The caller must not take a plain refusal to mean that the load is still its own, so a
    // refusal by the inner dispatch is reported as a load error.
    return r == CONTENT_REFUSED ? int32_t{CONTENT_LOAD_ERROR} : r;
  }
  // Only the load the frame is still waiting for is committed. One that has been replaced
  // meanwhile, or that comes without a frame, is aborted and its handle released here.
  if (frame != nullptr && frame->pending_load == reinterpret_cast<intptr_t>(load))
    return Frm_CommitPendingLoad(frame, reinterpret_cast<intptr_t>(&module->base), 0);
  Load_Abort(load);
  Load_ReleaseHandle(load);
  return CONTENT_NOT_PENDING;
}

int Install(void*, EngineInstance* e, const void*) {
  // Installing twice is harmless: the second call reports success and keeps the first module.
  if (e->wml_module != nullptr) return 1;
  auto* module = new (std::nothrow) WmlModule{};
  if (module == nullptr) return 0;
  module->engine = e;
  Doc_InitHandlerBase(&module->base, &e->schemes, &e->derived.text_options, &e->document_resolver,
                      &e->vocabularies, e->applied);
  module->base.begin = Begin;
  module->base.write = Write;
  module->base.end = Release;
  module->base.step = Step;
  module->base.finish = Finish;
  module->base.stop = Release;
  module->base.bindingFor = BindingFor;
  // Registered only when the engine lacks it. The failure paths further down do not take it back,
  // so a later attempt finds it here.
  if (Doc_FindVocabulary(&e->vocabularies, VOCAB_WML) == nullptr &&
      !Wml_RegisterVocabulary(&e->vocabularies)) {
    delete module;
    return 0;
  }
  DocTypeHandlerTable* table = &e->doc_types;
  module->entry = DocType_GetDocEntry(table, reinterpret_cast<intptr_t>(&module->base), 0);
  // The callback entry is made only when the document entry exists, so the single test for 0 below
  // covers the failure of either.
  module->dispatch = module->entry != 0 ? DocType_NewCallbackEntry(table, DispatchDeck, nullptr,
                                                                    reinterpret_cast<intptr_t>(module))
                                        : 0;
  CellRef previous[2] = {};
  if (module->dispatch == 0 ||
      !Frm_SetContentHandler(table, kTypeWml, module->dispatch, &previous[0]) ||
      !Frm_SetContentHandler(table, kTypeWmlc, module->dispatch, &previous[1])) {
    if (module->dispatch != 0) DocType_RemoveEntry(table, module->dispatch);
    if (module->entry != 0) DocType_RemoveEntry(table, module->entry);
    delete module;
    return 0;
  }
  LayoutHandler* layout = Wml_LayoutHandler(e);
  // If one of these settings fails, all are cleared before the layout handler and the module are
  // freed, so that none is left naming freed memory.
  if (layout == nullptr || !Html_SetDocumentLayout(&module->base, layout) ||
      !Html_SetDocumentClass(&module->base, &kDeckDocumentClass) ||
      !Html_SetDocumentWaits(&module->base, WaitsForBytes)) {
    Html_SetDocumentLayout(&module->base, nullptr);
    Html_SetDocumentClass(&module->base, nullptr);
    Wml_FreeLayoutHandler(e);
    DocType_RemoveEntry(table, module->dispatch);
    DocType_RemoveEntry(table, module->entry);
    delete module;
    return 0;
  }
  // The engine learns of the module only after everything that can fail has succeeded. After a
  // failed attempt wml_module is still null and the installation can be tried again.
  table->frame_load_watch = WatchFrameLoad;
  e->wml_module = module;
  e->wml_release = ReleaseModule;
  e->wml_modes = 3;  // the set-up sets both mode bits
  return 1;
}

const WmlProfileInstaller kInstaller = {nullptr, Install};

}  // namespace

const WmlProfileInstaller* Wml_ProfileInstaller() { return &kInstaller; }

WmlContext* Wml_GetWindowContext(EngineInstance* e, EngineView* view) {
  if (e == nullptr || view == nullptr || view->keyed == 0) return nullptr;
  if (CellRef cell = Eng_KeyedRecordFind(e, kContextKey, view->keyed)) {
    return static_cast<ContextRecord*>(Coll_TreePayload(&e->cells, cell))->context;
  }
  // The record is filled on the stack and handed over by size. Once it is stored, its release
  // callback frees the context; if storing fails, the context has to be freed here.
  ContextRecord record{};
  if (!Eng_InitKeyedRecordHeader(&record.head, kContextKey, ReleaseContext, int32_t(sizeof record),
                                 nullptr))
    return nullptr;
  record.context = Wml_NewContext(nullptr);
  if (record.context == nullptr) return nullptr;
  if (Eng_KeyedRecordPut(e, &record.head, int32_t(sizeof record), view->keyed) == 0) {
    Wml_FreeContext(record.context);
    return nullptr;
  }
  return record.context;
}

StrBuf Wml_GetVarForFrame(FrameRecord* frame, const char* name, int32_t length) {
  if (frame == nullptr) return nullptr;
  WmlContext* context = Wml_GetWindowContext(frame->frame_class->engine, frame->view);
  StrBuf value = context != nullptr ? Wml_GetVar(context, name, length) : nullptr;
  // A variable holding an empty text and one never set look the same to callers: both give null. A
  // buffer that is returned belongs to the caller, who must free it.
  if (value != nullptr && Str_BufLength(value) == 0) {
    Mem_FreeBuffer(value);
    return nullptr;
  }
  return value;
}

int Wml_SetVarForFrame(FrameRecord* frame, const char* name, int32_t name_length,
                       const char* value, int32_t value_length) {
  if (frame == nullptr) return 0;
  WmlContext* context = Wml_GetWindowContext(frame->frame_class->engine, frame->view);
  return context != nullptr ? Wml_SetVar(context, name, name_length, value, value_length, 0) : 0;
}

namespace {

StrBuf LayGetVar(void* context, const char* name, int32_t length) {
  return Wml_GetVarForFrame(static_cast<FrameRecord*>(context), name, length);
}
int LaySetVar(void* context, const char* name, int32_t name_length, const char* value,
              int32_t value_length) {
  return Wml_SetVarForFrame(static_cast<FrameRecord*>(context), name, name_length, value,
                            value_length);
}
int LaySetPasswordVar(void* context, const char* name, int32_t name_length, const char* value,
                      int32_t value_length) {
  // Passwords go in as origin variables, tied to the site Begin entered, so they are dropped when
  // a deck of another site is entered.
  auto* frame = static_cast<FrameRecord*>(context);
  WmlContext* wml = frame != nullptr
                        ? Wml_GetWindowContext(frame->frame_class->engine, frame->view)
                        : nullptr;
  return wml != nullptr ? Wml_SetOriginVar(wml, name, name_length, value, value_length) : 0;
}

}  // namespace

void Wml_FillLayServices(LayWmlServices* services, FrameRecord* frame) {
  // The frame is kept as a plain pointer that the callbacks cast back, so the services must not be
  // used after the frame has gone.
  services->context = frame;
  services->get_var = LayGetVar;
  services->set_var = LaySetVar;
  services->set_password_var = LaySetPasswordVar;
}
