// The parse driver: the document records of a frame, their pool, the chain
// of documents a frame shows, and the service that feeds each document's
// load to its document-type handler; the content-processor hooks and the
// mutation observer.
//
// Does not: pick the document type (the engine core looks the load's MIME
// type up and hands in a DocTypePair), lay anything out (the document
// class's begin binds a layout handler), reach frames itself (the engine
// installs DocFrameHooks on the pool), run script-written text, fragments
// or node ranges (script_text.h: those paths use the record's fields 11-21
// and join the service where marked), or set a time budget: each service step is one
// pump of the document's content reader and the handler bounds its own work.
//
// Results: 1 / 0 for the set-up and chain operations; record service and
// stop answer DOC_STEP_* bits.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "markup/doc_handler.h"
#include "markup/dom_tree.h"
#include "net/load_jobs.h"

struct DocumentRecord;
struct DocumentChain;
struct DocumentClass;
struct LayoutBinding;
struct DocScriptHooks;

// What a document type supplies beside its handler.
struct DocumentClass {
  // After the parser instance began: binds the layout handler to the frame
  // or chains a follow-up document; nonzero on success.
  int (*begin)(DocumentRecord* record, const DocumentClass* document_class);
  DomSizeFn nodeSize;  // the tree's size callback, null for the defaults
};

struct DocTypePair {
  DocTypeHandler* handler;          // the builder of the type
  const DocumentClass* docClass;    // its document class
};

// What the driver asks of the engine core about frames (installed on the
// pool; null slots leave the step out). Frames are opaque here.
struct DocFrameHooks {
  void* context;
  // Sets the frame's documents-ended flag.
  void (*documents_ended)(void* context, void* frame);
  // Frm_LoadWrittenText: loads written text as the frame's new document.
  int (*load_written_text)(void* context, void* frame, StrAtom url, int32_t type, StrBuf text,
                           int32_t charset, uint32_t handle_flags);
  // The frame's layout binding, or null.
  LayoutBinding* (*layout_binding)(void* context, void* frame);
  // Fills the binding's frame words (viewport, drawing target, platform
  // table, render tree) and records the document in the render tree.
  void (*bind_layout)(void* context, void* frame, LayoutBinding* binding);
  // Nonzero while the render tree may not be stepped (its flag 0x400).
  int (*render_tree_blocked)(void* context, void* render_tree);
  // The flag word of the frame's engine (bit 8 guards layout steps), or
  // null.
  uint32_t* (*engine_flags)(void* context, void* frame);
  // A text node's text is about to move to the span offset/length (change:
  // the new offset less the old; the node still names its old span): the
  // run that shows the node takes the new span and its lines are formatted
  // again. 1 done; 0 when no single run shows the node's whole text (the
  // node is then built again).
  int (*text_changed)(void* context, LayoutBinding* binding, CellRef node, int32_t offset,
                      int32_t length, int32_t change);
  // The frame's options a document builder reads when its parse begins (for
  // the HTML builder, the SINK_FRAME_* bits of html_sink.h: table markup,
  // plug-ins, frames and inline frames off, NOSCRIPT hidden, namespaces).
  uint32_t (*parse_options)(void* context, void* frame);
};

// Mutation observer: (record, code, node) -> nonzero to go on.
using DocObserverFn = int (*)(DocumentRecord* record, int32_t code, CellRef node);
enum : int32_t {
  DOC_OBSERVE_BEGIN = 0,
  DOC_OBSERVE_END = 1,
  DOC_OBSERVE_ELEMENT_OPENED = 2,
  DOC_OBSERVE_ELEMENT_INSERTED = 3,
  DOC_OBSERVE_ELEMENT_REMOVED = 4,
  DOC_OBSERVE_TEXT_INSERTED = 6,
  DOC_OBSERVE_TEXT_REMOVED = 7,
  DOC_OBSERVE_TEXT_CHANGED = 8,
  DOC_OBSERVE_ATTR_SET = 9,
  DOC_OBSERVE_ATTR_REMOVED = 10,
};

// DocumentRecord flags.
enum : uint32_t {
  DOC_ENDED = 1,
  DOC_FAILED = 2,
  DOC_IN_USE = 4,
  DOC_FROM_HEAP = 8,
  DOC_WRITE_LEVELS = 16,
  DOC_WRITE_OPEN = 32,
  DOC_WRITTEN_WAITING = 64,
  DOC_FRAGMENT_PENDING = 0x100,
  DOC_FRAGMENT_OUTER = 0x200,
  DOC_CLOSED = 0x400,
  // The markup waits for an external script whose load has not come: the
  // parse has nothing to do until the load moves on.
  DOC_SCRIPT_LOAD_WAITING = 0x800,
  DOC_KEEP_ON_SETUP = DOC_IN_USE | DOC_FROM_HEAP,
};

// processorState bits.
enum : uint32_t {
  DOC_PROC_ANSWER = 1,
  DOC_PROC_DECLINED = 2,
  DOC_PROC_AWAITED = 4,
  DOC_PROC_TAKEN = 8,
  DOC_PROC_FINISHED = 16,
  DOC_PROC_CHARSET_GIVEN = 32,
};

enum : int32_t {
  DOC_POOL_RECORDS = 5,      // preallocated records of an engine
  DOC_WRITE_LEVEL_MAX = 4,   // script write levels of a record
  DOC_ANSWER_DECLINED = 11,  // the host declined a processor's answer
};

struct DocWriteLevel {
  intptr_t script;  // script context of the level
  StrBuf pending;   // text written and not yet parsed, or null
};

struct DocumentRecord {
  struct DocumentRecordPool* pool;  // the engine's pool
  DocumentChain* chain;             // null until started in a chain
  uint32_t flags;                   // DOC_*
  LoadHandle load;                  // the load parsed, not owned; null none
  const DocTypePair* pair;          // what it was started with
  StrAtom url;                      // one reference while parsed
  StrAtom aux;                      // released when closed
  ParserInstanceRoom parser;        // the type's parser instance
  DomTree tree;                     // the document's tree
  DocumentRecord* next;             // chain links
  DocumentRecord* previous;
  void* writeModule;                // the page's script module, or null
  int32_t levelCount;               // active write levels, 0-4
  DocWriteLevel levels[DOC_WRITE_LEVEL_MAX];  // level 0 outermost
  StrBuf writtenText;               // written after the document ended, or null
  int32_t writtenCharset;           // charset id of writtenText
  uint32_t writtenDeadline;         // engine clock ms when writtenText becomes a document
  StrAtom writtenUrl;               // or null (url is used)
  int32_t writtenType;              // MIME type id of that document; 10 after set-up
  StrBuf fragmentText;              // markup being parsed as a fragment, or null
  CellRef fragmentTarget;           // element whose markup is replaced
  intptr_t fragmentScript;          // the script context that assigned it
  uint32_t observerData;            // the observer's word
  DocObserverFn observer;           // mutation observer, or null
  uint32_t processorState;          // DOC_PROC_*
  void* processor;                  // content processor, or null (none is ever installed)
};

struct DocumentRecordPool {
  int32_t count;                         // preallocated records
  DocumentRecord* slots;                 // `count` records inside the engine instance
  void* engine;                          // the engine instance
  void* (*allocate)(int32_t size);       // null: the engine heap
  void (*release)(void* block);          // null: the engine heap
  const DomSettings* domSettings;        // attached to every record's tree
  LoaderContext* loader;                 // the engine's loader
  ResolverCallbacks* resolverCallbacks;  // the engine's resolver callbacks
  const DocFrameHooks* frames;           // installed by the engine core, or null
  const DocScriptHooks* scripts;         // the page's script modules (script_text.h), or null
};

// Embedded in every frame record.
struct DocumentChain {
  DocumentRecordPool** poolRef;  // the engine's pointer to its pool
  DocumentRecord first;          // the first document's record
  DocumentRecord* current;       // the document shown; null when empty
  void* frame;                   // the frame that embeds the chain
};

inline ParserInstance* Doc_RecordParser(DocumentRecord* record) { return &record->parser.base; }

// Pool and chain.
void Doc_InitRecordPool(DocumentRecordPool* pool, DocumentRecord* slots, int32_t count,
                        void* engine, const DomSettings* dom_settings, LoaderContext* loader,
                        ResolverCallbacks* resolver_callbacks);
void Doc_TermRecordPool(DocumentRecordPool* pool);
void Doc_SetRecordPool(DocumentRecordPool** engine_word, DocumentRecordPool* pool);
void Doc_InitChain(DocumentChain* chain, DocumentRecordPool** pool_ref);
int Doc_ChainBegin(DocumentChain* chain, LoadHandle load, const DocTypePair* pair);
int Doc_ChainService(DocumentChain* chain, int32_t* wake);
// Nonzero when the chain's parse stands still until an external script's
// load moves on (a record waits for it and none has script text or a
// written text of its own to go on with).
int Doc_ChainWaitsForLoad(const DocumentChain* chain);
void Doc_ChainStop(DocumentChain* chain);
void Doc_ChainClear(DocumentChain* chain);
void Doc_ChainResetToFirst(DocumentChain* chain);
int Doc_ChainReparse(DocumentChain* chain);
void Doc_ChainSetCharset(DocumentChain* chain, int32_t* script_context, int32_t declared,
                         int32_t charset_and_group);

// Records.
DocumentRecord* Doc_NewRecord(DocumentRecordPool* pool, DocumentRecord* previous);
DomTree* Doc_InitRecord(DocumentRecord* record, DocumentRecordPool* pool,
                        DocumentRecord* previous);
void Doc_FreeRecord(DocumentRecord* record);
void Doc_ResetRecord(DocumentRecord* record);
void Doc_CloseRecord(DocumentRecord* record);
void Doc_DiscardRecord(DocumentRecord* record);
void Doc_StopRecord(DocumentRecord* record);
uint32_t Doc_ServiceRecord(DocumentRecord* record, int32_t* wake);
int Doc_BeginParse(DocumentRecord* record, LoadHandle load, const DocTypePair* pair);
int Doc_RestartParse(DocumentRecord* record);

// Content processor (no processor is ever installed: these keep the
// no-processor paths).
void Doc_AttachProcessor(DocumentRecord* record);
void Doc_DetachProcessor(DocumentRecord* record);
int32_t Doc_ProcessorStep(DocumentRecord* record);
int Doc_TakeProcessorResult(DocumentRecord* record);
void Doc_ProcessorAnswered(DocumentRecord* record, int32_t answer);

// Observer.
int Doc_MutationBegin(DocumentRecord* record);
void Doc_MutationEnd(DocumentRecord* record);
int Doc_NotifyMutation(DocumentRecord* record, CellRef node, int32_t element_code,
                       int32_t text_code);

// The frame's layout binding of a record, or null.
LayoutBinding* Doc_RecordLayoutBinding(DocumentRecord* record);
