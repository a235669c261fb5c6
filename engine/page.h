// The page controller embedded in every frame: one cell store for the
// page's own records, the load records of its sub-resources (images,
// plug-in data, style sheets, scripts, media, callback loads) with their
// sharing and the host's approval, the page's part of the frame tick, the
// refresh timer and the page module's slot.
//
// Does not: decode images, run plug-in streams, queue page events, run page
// timers or keep forms, element records and style sheets: those lists are
// made and released here and filled by the parts that own them (until they
// land the lists stay empty). The content processor (a host's filter over
// the page's sub-resource loads) is built here.
//
// Records live in the page's TreeStore and are named by cell: their
// addresses move with every allocation, so none is kept across a call that
// may allocate.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/posters.h"
#include "net/load_jobs.h"

struct EngineInstance;
struct FrameRecord;
struct PageServices;
struct PageModule;
struct FormStore;  // the page's form records (the forms above the engine)

// Page flags.
enum : uint32_t {
  PAGE_LISTS = 1,                   // the page takes records, loads and events
  PAGE_REFRESH_ARMED = 2,           // the refresh timer runs
  PAGE_STOPPED = 4,                 // no page loads are served
  PAGE_SELF_IMAGES = 16,            // the document's own URL may be fetched as one of its images
  PAGE_FROZEN = 32,                 // scripts and the refresh timer do not run
  PAGE_NO_LOADING_ICON = 128,       // an image still on its way shows no placeholder at all
  PAGE_HAS_IMAGES = 0x200,          // has image loads
  PAGE_HAS_SHEETS = 0x400,          // has style-sheet loads
  PAGE_HAS_SCRIPTS = 0x800,         // has script loads
  PAGE_HAS_PLUGIN_DATA = 0x1000,    // has plug-in data loads
  PAGE_NOT_FOCUSABLE = 0x2000,      // element records made now are not focusable
  PAGE_HAS_CAPTURE = 0x8000,        // a capturing event handler record was linked
  PAGE_REFRESH_KIND = 0x10000,      // the refresh load carries load kind 0x8000000
  PAGE_LOAD_COMPLETE = 0x100000,    // the document's load is complete (load_complete_tick)
  PAGE_KEPT = 0x200000,             // the lists were kept over a restart of the document
  PAGE_FINISHED = 0x400000,         // the document is finished
  PAGE_DROP_SCRIPTS = 0x1000000,    // drop consumed script loads at the document's end
  PAGE_SHEETS_NO_WAIT = 0x2000000,  // style sheets are neither processed nor waited for
  PAGE_LAYOUT_BEGUN = 0x4000000,    // layout has begun
  PAGE_ORDERS_STALE = 0x8000000,    // the focus orders must be rebuilt
  PAGE_FOCUS_MODE = 0x10000000,     // the page is browsed item by item (Eng_SetFrameFocusMode)
  PAGE_HAS_DETACHED = 0x20000000,   // an element record was made for a node outside the document
};
// A page flag: a sheet's server is out of reach, so the page's sheets no
// longer hold its layout (they still load, and apply when they come).
enum : uint32_t { PAGE_SHEETS_UNHELD = 0x40000000 };

// What a load record is used for now.
enum : int16_t {
  LOAD_TYPE_RELEASED = -1,  // kept for the next document on the same URL
  LOAD_TYPE_IMAGE = 0,
  LOAD_TYPE_PLUGIN_DATA = 1,
  LOAD_TYPE_STYLE_SHEET = 2,
  LOAD_TYPE_SCRIPT = 3,
  LOAD_TYPE_MEDIA = 4,
  LOAD_TYPE_CALLBACK = 5,
};

// Load record flags.
enum : uint32_t {
  LOAD_RECORD_COUNTED_OUT = 1,  // counted out of the view's pending loads
  LOAD_RECORD_NOT_WAITED = 4,   // the load event does not wait for it
  LOAD_RECORD_APPROVAL = 8,     // waits for the host's approval
  LOAD_RECORD_SHARED_WAIT = 16,  // waits on another record's approval
  LOAD_RECORD_CONSUMED = 32,    // its data was consumed (scripts)
};

// Processor word of a load record.
enum : uint32_t {
  LOAD_PROCESSOR_KIND = 0xF,        // the kind the processor gave the record
  LOAD_PROCESSOR_REREQUESTED = 16,  // restarted after the host's answer
  LOAD_PROCESSOR_ANSWERED = 32,     // handed to the host
};

enum : int32_t {
  PAGE_LOAD_KINDS = 7,        // size classes 0-6; 6 cannot be made
  PAGE_MODULE_BYTES = 512,    // the module's own bytes in a page slot (holds the script host's
                              // page environment, which checks the size)
  PAGE_EVENT_BUDGET_MS = 100,
  PAGE_IDLE = 0x7FFFFFFF,
};

// The head every load record starts with; the words behind it belong to
// the user of the type (a callback load keeps its argument and release
// function in tail words 0 and 1).
struct LoadRecord {
  uint16_t kind;             // size class it was made with, 0-5
  int16_t type;              // LOAD_TYPE_*
  StrAtom url;               // one reference; an empty atom when none was given
  LoadHandle load;           // 0 while none
  uint32_t flags;            // LOAD_RECORD_* bits
  uint32_t processor;        // LOAD_PROCESSOR_* bits
  uint32_t request_flags;    // the load flags kept for the processor
  intptr_t tail[1];          // kind-sized; see Page_LoadRecordSize
};

// Searches of the load list.
enum : int32_t {
  LOAD_SEARCH_EXACT = 0,     // type and URL
  LOAD_SEARCH_ANY_STATE = 1,  // URL, and the type or a released record of a fitting kind
  LOAD_SEARCH_IMAGE = 2,     // an image record of the URL, by acceptance words
  LOAD_SEARCH_WAITING = 3,   // like 1, records waiting on another: each gets a clone
};
struct LoadSearch {
  int32_t mode;
  StrAtom url;
  intptr_t wanted;  // type (mode 2: first acceptance word)
  intptr_t load;    // mode 3: the load to clone (mode 2: second acceptance word)
};

// Page_StartLoad modes.
enum : int32_t {
  PAGE_START_EXISTING = 0,  // an existing live record is answered as it is
  PAGE_START_SHARE = 1,     // a live record is shared through a clone
  PAGE_START_NEW = 2,       // always a new record
};

// Processor flags.
enum : uint32_t {
  PROCESSOR_ALL_ANSWERED = 1,
  PROCESSOR_TOOK_LOAD = 2,
  PROCESSOR_ANSWER_WAITING = 4,
  PROCESSOR_RESULT_TAKEN = 8,
  PROCESSOR_DONE = 16,
  PROCESSOR_FAILED = 32,
  PROCESSOR_COUNTED = 64,
};
enum : int32_t { PROCESSOR_ANSWER_ALL = 11 };

// The host's content processor: a filter of kind 1 over a page's
// sub-resource URLs, made by the factory the host installs on the instance.
struct ContentProcessorFactory {
  void* context;
  // A processor for the frame's page, 0 on failure (*error set).
  intptr_t (*create)(void* context, FrameRecord* frame, int32_t kind, int32_t* error);
  void (*destroy)(void* context, intptr_t processor);
  // The processor's kind for a URL: 0 not taken, positive taken, negative
  // failure.
  int32_t (*check)(void* context, intptr_t processor, StrAtom url, int32_t charset);
  // Its result once done: 0 and the result, or a negative error.
  int32_t (*take_result)(void* context, intptr_t processor, intptr_t* out);
  void (*free_result)(void* context, intptr_t result);
  // Optional, for content handed over whole (Eng_ProcessContent): feeds the
  // bytes of a content type in a charset in one piece; 0 or a negative
  // error.
  int32_t (*feed)(void* context, intptr_t processor, const void* bytes, int32_t length,
                  int32_t content_type, int32_t charset);
};

struct PageModuleSlot {
  PageModule* module;
  intptr_t environment;  // 0 until made
  uint8_t bytes[PAGE_MODULE_BYTES];
};

// The focus a reloaded or revisited page gives back, and the ends of the
// element records' focus orders.
struct PageElementState {
  int32_t restore_position;   // sequence number of the element focused before, -1 none
  CellRef restore_candidate;  // element record nearest to it so far, 0 none
  CellRef order_ends[4];      // primary first, last; secondary first, last (0 none)
};

struct PageObject {
  TreeStore store;             // every record and list root of the page
  PageServices* services;      // the engine's shared record
  uint32_t flags;              // PAGE_* bits
  FrameRecord* frame;          // the owner
  CellRef value_list;          // typed values released with the page
  CellRef font_list;           // fonts the page opened
  CellRef load_list;           // load records; kept over a restart
  CellRef page_records;        // element and use records
  CellRef image_maps;
  CellRef forms;
  CellRef objects;
  CellRef embeds;
  CellRef sheets;
  CellRef uses;
  CellRef focused_use;         // 0 none
  CellRef events;              // queued page events
  CellRef more_lists[4];       // the third: marquees and animations; the fourth: boxes followed
  intptr_t style_parser;       // 0 until the style part lands
  intptr_t style_resolver;
  int32_t refresh_start;       // engine tick when armed, -1
  int32_t refresh_delay;       // ms, -1 none
  StrAtom refresh_url;         // one reference, 0 none
  int32_t load_complete_tick;  // engine tick when the document's load was marked complete, -1
  int32_t tab_index_count;     // elements of the document with a positive tab index
  intptr_t words[4];           // cleared with the page
  int32_t tick_flag;           // cleared by each page tick
  CellRef page_level;          // 64-byte root of per-node records of the document and window
  intptr_t reserved;
  CellRef builtin_images[3];
  PageModuleSlot module;
  intptr_t extra[3];           // the document load's extra record
  uint32_t processor_flags;    // PROCESSOR_* bits
  intptr_t processor;          // 0 none
  CellRef processor_cursor;    // the last load record handed to the host
  PageElementState elements;   // focus restore and order ends
  FormStore* form_store;       // made with the lists by the installed forms, null without
  ActionOrigin initiator;      // the script whose changes are being made now, kind 0 none
};

// The page's form store: made with the page's lists and freed (native
// controls destroyed) before they go, by the forms once they install
// these. Without them a page keeps no forms.
struct PageFormStoreHooks {
  FormStore* (*create)(PageObject* page);  // null: out of memory
  void (*destroy)(PageObject* page, FormStore* store);
};
void Page_SetFormStoreHooks(const PageFormStoreHooks* hooks);  // kept; null: none

// Life of a page.
void Page_Init(PageObject* page, PageServices* services, FrameRecord* frame);
int Page_InitLists(PageObject* page, int keep_load_list);
void Page_Reset(PageObject* page, int keep);
void Page_Term(PageObject* page);
// The script whose changes are made now: the loads the page asks the host
// to approve meanwhile carry it. Null clears it.
void Page_SetInitiator(PageObject* page, const ActionOrigin* initiator);

// Load records. The record pointers answered are valid until the next
// allocation.
int32_t Page_LoadRecordSize(int32_t kind);  // 0: no record of that kind
int32_t Page_NewLoadRecord(PageObject* page, int32_t kind, StrAtom url, LoadHandle load,
                           uint32_t flags, CellRef* out);
LoadRecord* Page_Record(const PageObject* page, CellRef record);
int Page_SetLoadRecordType(PageObject* page, CellRef record, int16_t type);
CellRef Page_FindLoadRecord(PageObject* page, int16_t type, StrAtom url, int any_state);
CellRef Page_FindLoadRecordByCallback(PageObject* page, CellRef start,
                                      int (*callback)(const LoadRecord* record, void* context),
                                      void* context);
CellRef Page_SearchLoadRecords(PageObject* page, CellRef start, const LoadSearch* query);
int32_t Page_StartLoad(PageObject* page, LoadRequest* request, int16_t type, int32_t mime_kind,
                       int32_t mode, CellRef* out);
int32_t Page_LoadSubresource(PageObject* page, StrAtom url, int32_t mime_kind, CellRef* out);
// A media load (type 4) of a URL attribute resolved against the base.
int32_t Page_LoadMediaResource(PageObject* page, StrAtom base, const char* text, int32_t length,
                               CellRef* out);
// The same for a plug-in's data stream (type 1).
int32_t Page_LoadPluginData(PageObject* page, StrAtom base, const char* text, int32_t length,
                            CellRef* out);
int Page_ShareApprovedLoad(PageObject* page, CellRef record);
// The host's answer to a record's load-request message: the load (0 when
// refused or failed) is stored, the waiting bits cleared and the records
// that waited on it get clones.
void Page_ResourceDecided(PageObject* page, CellRef record, LoadHandle load);
int Page_IsLoadRecordDone(const PageObject* page, CellRef record);
StrAtom Page_GetLoadRecordUrl(const PageObject* page, CellRef record);
void Page_StopLoadRecord(PageObject* page, CellRef record);
void Page_AbortLoadsOfKinds(PageObject* page, uint32_t mask);
void Page_StopLoads(PageObject* page, uint32_t stop_flags);
void Page_DropConsumedScripts(PageObject* page);
int32_t Page_ServiceLoads(PageObject* page, int images_only);
// The document's load is complete (its handler has built all of it): sets
// PAGE_LOAD_COMPLETE and stamps the tick; the next document starts without.
void Page_MarkLoadComplete(PageObject* page);
void Page_ArmRefresh(PageObject* page);
void Page_Refresh(PageObject* page);
// A refresh that loads the page's own address again waits at least this
// long, whatever delay the page asked for: "0" would otherwise reload it as
// fast as its server answers.
inline constexpr int32_t kPageSelfRefreshFloorMs = 1000;
// The delay the armed refresh waits: the page's, or the floor above for
// its own address.
int32_t Page_RefreshDelay(const PageObject* page);
// 1 while the page has work that goes on by itself, which Stop ends: an
// armed refresh, a script timer, or a script that has not ended.
int Page_HasOwnWork(PageObject* page);
int32_t Page_LoadRecordCount(const PageObject* page);
// A GET request of the URL made by the page's document: its URL as referer,
// its character set (UTF-8 for the Unicode sets) and its load as parent.
// 0, or a loader failure.
int32_t Page_InitDocumentRequest(PageObject* page, LoadRequest* request, uint32_t flags,
                                 StrAtom url);

// Modules and the content processor.
PageModuleSlot* Page_GetModule(PageObject* page, int32_t module_id, int create);
// 1 when scripts run in the frame: the engine's script module is attached
// and enabled, and the frame's scripts-off bit is clear.
int Page_ScriptsOn(const FrameRecord* frame);
int32_t Page_RunModules(PageObject* page, intptr_t word);
void Page_ReleaseModuleSlots(PageObject* page);
void Page_SetExtraRecord(PageObject* page, const intptr_t* record);
void Page_InitProcessor(PageObject* page, int keep);
void Page_ResetProcessor(PageObject* page, int keep);
int32_t Page_ProcessorCheckRequest(PageObject* page, const LoadRequest* request);
int Page_ProcessorStep(PageObject* page);
void Page_ProcessorAnswer(PageObject* page, StrAtom url, intptr_t kind);
int Page_ProcessorResult(PageObject* page);
int32_t Page_RestartProcessedLoad(PageObject* page, CellRef record);

// Installs the host's content-processor factory (null: none).
void Eng_SetContentProcessor(EngineInstance* instance, const ContentProcessorFactory* factory);
