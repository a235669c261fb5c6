// Document-type handlers and parser instances: the base record every
// document type's builder fills (HTML, plain text, feeds, SMIL ...), and the
// state of one parse, kept inside the document record, with the operations
// every handler shares: beginning, restarting, stepping, stopping and ending
// a parse, writing bytes, charset switches, source positions, text
// conversion and name lookups through the document's vocabularies.
//
// Does not: parse anything itself (the derived handler's write does), own
// the load (the document record holds it), or decide the document type.
// Operations a handler leaves null give fixed defaults: -1 for the DOM and
// fragment fallbacks, -10 for the attribute fallbacks, -8 for element
// creation; `step` and `finish` must be set in every handler that can be
// bound to a document.
//
// The content reader decodes the load's body into the storage charset
// (UTF-8) and hands it to the handler's consumer; the charset of the source
// is settled by the loader's charset resolution with the document sniffers
// of the resolver callbacks.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/text_build.h"
#include "markup/dom_tree.h"
#include "net/content_reader.h"
#include "net/content_type.h"
#include "net/load_jobs.h"

struct DocumentRecord;
struct DocTypeHandler;
struct ParserInstance;
struct MimeRegistry;
struct SchemeRegistry;

// ParserInstance flags.
enum : uint32_t {
  DOC_SESSION_OPEN = 1,
  DOC_SESSION_STOPPED = 2,
};

// Step status bits (Doc_SessionStep, handler step, record service).
enum : uint32_t {
  DOC_STEP_ENDED = 1,
  DOC_STEP_FAILED = 2,
};

// The state of one parse, inside the document record; a handler's own
// fields follow these in its derived record (at most DOC_PARSER_ROOM bytes).
struct ParserInstance {
  DocTypeHandler* handler;         // null when no parse is set up
  uint32_t flags;                  // DOC_SESSION_*
  LoadHandle load;                 // the load parsed, not owned
  int32_t mimeType;                // the load's type at begin
  DocumentRecord* document;        // the record that holds this instance
  DomTree* tree;                   // the record's tree
  TextCharset charset;             // declared and effective charset
  TextConverter converter;         // over the handler's text options
  ContentTypeResolver resolver;    // the load's charset resolution; its presets stay on restart
  const NamespaceBinding* defaultBinding;  // bindingFor(-1)
  int32_t nestedDepth;             // write levels while written text is fed
  const char* chunkStart;          // start of the chunk being written
  ContentReader reader;            // the load's body, decoded
};

enum : int32_t { DOC_PARSER_ROOM = 1024 };  // bytes of a parser instance with its handler's fields

// The room a document record keeps for its parser instance.
struct ParserInstanceRoom {
  ParserInstance base;
  alignas(16) uint8_t own[DOC_PARSER_ROOM - sizeof(ParserInstance)];  // the handler's fields
};

// Operations (the instance first).
using DocBeginFn = int (*)(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                           DocumentRecord* record, DomTree* tree, int restart);
using DocWriteFn = int32_t (*)(ParserInstance* instance, const char* bytes, int32_t length,
                               int32_t charset, int final);
using DocVoidFn = void (*)(ParserInstance* instance);
using DocStepFn = uint32_t (*)(ParserInstance* instance);
using DocBindingForFn = const NamespaceBinding* (*)(ParserInstance* instance, int32_t vocabulary,
                                                    int32_t unused);
using DocBeginFragmentFn = int32_t (*)(ParserInstance* instance, CellRef context, int32_t option);
using DocEndFragmentFn = void (*)(ParserInstance* instance, int32_t status, CellRef* out_node);
using DocCreateElementFn = int32_t (*)(ParserInstance* instance, const char* name, int32_t length,
                                       int32_t flags, CellRef* out_node);
using DocInsertNodesFn = int32_t (*)(ParserInstance* instance, CellRef parent, CellRef ref,
                                     CellRef first, CellRef last);
using DocReplaceNodesFn = int32_t (*)(ParserInstance* instance, intptr_t a, intptr_t b,
                                      intptr_t c);
using DocRemoveNodesFn = int32_t (*)(ParserInstance* instance, CellRef parent, CellRef first,
                                     CellRef last);
using DocPlaceFragmentFn = int32_t (*)(ParserInstance* instance, CellRef target, int outer,
                                       CellRef fragment, intptr_t script);
using DocSetAttributeFn = int32_t (*)(ParserInstance* instance, CellRef element,
                                      const NameRef* name, const char* value, int32_t length);
using DocRemoveAttributeFn = int32_t (*)(ParserInstance* instance, CellRef element,
                                         int32_t vocabulary, const void* attr_info);

// The base record of every document-type handler; a derived handler's own
// fields follow it.
struct DocTypeHandler {
  uint32_t reserved;                        // 0
  int32_t* charsetContext;                  // the engine's default script-group word
  MimeRegistry* mimeTypes;                  // the engine's MIME registry
  SchemeRegistry* schemes;                  // the engine's scheme registry
  const intptr_t* settings;                 // the engine's applied settings; [0] = parse budget ms
  DocBeginFn begin;
  DocWriteFn write;
  DocVoidFn end;
  DocStepFn step;                           // required
  DocVoidFn finish;                         // required
  DocVoidFn stop;
  const TextOptions* textOptions;           // the engine's text options
  DocVoidFn prepareConverter;
  ResolverCallbacks* resolverCallbacks;     // the engine's, with the document sniffers
  const VocabularyRegistry* vocabularies;   // the engine's vocabularies
  DocBindingForFn bindingFor;
  DocBeginFragmentFn beginFragment;
  DocEndFragmentFn endFragment;
  DocCreateElementFn createElement;
  DocInsertNodesFn insertNodes;
  DocReplaceNodesFn replaceNodes;
  DocRemoveNodesFn removeNodes;
  DocPlaceFragmentFn placeFragment;
  DocSetAttributeFn setAttribute;
  DocRemoveAttributeFn removeAttribute;
};

void Doc_InitHandlerBase(DocTypeHandler* handler, SchemeRegistry* schemes,
                         const TextOptions* text_options,
                         ResolverCallbacks* resolver_callbacks,
                         const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_HandlerBaseRelease(DocTypeHandler* handler);
// The parse budget of the engine settings in ms (negative: no limit).
int32_t Doc_HandlerBudget(const DocTypeHandler* handler);

// Sessions.
int Doc_SessionBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                     DocumentRecord* record, DomTree* tree);
int Doc_SessionRestart(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                       DocumentRecord* record, DomTree* tree);
void Doc_SessionEnd(ParserInstance* instance);
void Doc_SessionStop(ParserInstance* instance);
uint32_t Doc_SessionStep(ParserInstance* instance);
void Doc_SessionFinish(ParserInstance* instance);
int32_t Doc_SessionWrite(ParserInstance* instance, const char* bytes, int32_t length,
                         const char* chunk_start, int32_t charset, int final);
int32_t Doc_SessionSourceOffset(ParserInstance* instance, const char* position);
void Doc_SessionRecordCharsets(ParserInstance* instance);
void Doc_SessionMarkStarted(ParserInstance* instance);
void Doc_SessionSetTextCharset(ParserInstance* instance, int32_t* context, int32_t declared,
                               int32_t charset_and_group);
int Doc_SessionSwitchCharset(ParserInstance* instance, int32_t charset);

// Text.
int Doc_SessionLookupEntity(ParserInstance* instance, const char* name, int32_t length,
                            int terminated, uint32_t* out_code_point, int32_t mode);
int32_t Doc_SessionPutEntity(ParserInstance* instance, uint8_t* destination, const char* name,
                             int32_t length, int terminated, int32_t charset, int32_t mode);
int32_t Doc_DecodeText(ParserInstance* instance, uint8_t* destination, const uint8_t* text,
                       int32_t length, int32_t from, int32_t to, int32_t mode);

// Names.
const void* Doc_SessionElementInfo(ParserInstance* instance, const Vocabulary* vocabulary,
                                   const char* name, intptr_t length_or_index);
const void* Doc_SessionAttrInfo(ParserInstance* instance, const Vocabulary* vocabulary,
                                const char* name, intptr_t length_or_index, intptr_t a,
                                intptr_t b);
const Vocabulary* Doc_SessionVocabulary(ParserInstance* instance, int32_t id);
int Doc_SessionVocabularyForNamespace(ParserInstance* instance, const char* text, int32_t length,
                                      int by_namespace_name, const Vocabulary** out_vocabulary);

// Handler fallbacks.
int32_t Doc_SessionBeginFragment(ParserInstance* instance, CellRef context, int32_t option);
void Doc_SessionEndFragment(ParserInstance* instance, int32_t status, CellRef* out_node);
int32_t Doc_SessionCreateElement(ParserInstance* instance, const char* name, int32_t length,
                                 int32_t flags, CellRef* out_node);
int32_t Doc_SessionInsertText(ParserInstance* instance, const char* text, int32_t length);
